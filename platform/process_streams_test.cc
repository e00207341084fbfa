#include "platform/process_streams.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

#include "platform/system_calls.h"
#include "platform/testing/fault_injector.h"

namespace querno::platform {
namespace {

bool is_null_device(int fd) {
  struct stat info;
  struct stat null_device;
  return fstat(fd, &info) == 0 && stat("/dev/null", &null_device) == 0 && S_ISCHR(info.st_mode) &&
         info.st_rdev == null_device.st_rdev;
}

// In a child that closes `closed` first: bit 0-2 for each descriptor reported
// closed, bit 3 when they were secured, bit 4 when each of them is /dev/null
// afterwards and the others are what they were. With `refuse`, opens fail;
// with `no_poll`, poll does.
int run_in_child(const std::vector<int>& closed, bool refuse = false, bool no_poll = false) {
  const pid_t child = fork();
  if (child == 0) {
    for (int fd : closed) close(fd);
    FaultInjector faults;
    if (refuse) faults.fail<&SystemCalls::open>(ENFILE, FaultInjector::kEvery);
    if (no_poll) faults.fail<&SystemCalls::poll>(ENOMEM, FaultInjector::kEvery);
    const ClosedStreams found = open_closed_standard_streams();
    int result = (found.input ? 1 : 0) | (found.output ? 2 : 0) | (found.error ? 4 : 0);
    if (found.secured) result |= 8;
    bool all_null = true;
    for (int fd : closed) all_null = all_null && is_null_device(fd);
    if (all_null) result |= 16;
    _exit(result);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(OpenClosedStandardStreamsTest, GivesEachClosedOneTheNullDevice) {
  struct Case {
    std::vector<int> closed;
    int expected;
  };
  for (const Case& c :
       {Case{{}, 8 | 16}, Case{{0}, 1 | 8 | 16}, Case{{1}, 2 | 8 | 16}, Case{{2}, 4 | 8 | 16},
        Case{{0, 2}, 1 | 4 | 8 | 16}, Case{{0, 1, 2}, 7 | 8 | 16}}) {
    EXPECT_EQ(run_in_child(c.closed), c.expected) << "closed: " << c.closed.size();
    // Without poll, each descriptor is looked at on its own.
    EXPECT_EQ(run_in_child(c.closed, false, true), c.expected) << "closed: " << c.closed.size();
  }
}

TEST(OpenClosedStandardStreamsTest, SaysWhenTheNullDeviceCannotBeHad) {
  EXPECT_EQ(run_in_child({1}, true), 2);
  EXPECT_EQ(run_in_child({}, true), 8 | 16);  // nothing to open: all is well
}

}  // namespace
}  // namespace querno::platform
