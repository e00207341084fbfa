#include "platform/testing/fault_injector.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/testing/temp_dir.h"

namespace querno::platform {
namespace {

// The errno of each of `count` calls of close(-1) through the table, 0 for a
// call that the real close answered (EBADF).
std::vector<int> close_errors(int count) {
  std::vector<int> errors;
  for (int i = 0; i < count; ++i) {
    errno = 0;
    const int result = system_calls().close(-1);
    errors.push_back(result == -1 && errno != EBADF ? errno : 0);
  }
  return errors;
}

TEST(FaultInjectorTest, PlansFollowEachOtherAfterTheCallsTheyLetThrough) {
  FaultInjector faults;
  faults.fail<&SystemCalls::close>(EINTR, 2);
  faults.fail<&SystemCalls::close>(EIO, 1, 1);
  EXPECT_EQ(close_errors(5), (std::vector<int>{EINTR, EINTR, 0, EIO, 0}));
  // A plan made later starts from the calls made so far.
  faults.fail<&SystemCalls::close>(ENOSPC, FaultInjector::kEvery, 1);
  EXPECT_EQ(close_errors(3), (std::vector<int>{0, ENOSPC, ENOSPC}));
  EXPECT_EQ(faults.calls<&SystemCalls::close>(), 8);
}

TEST(FaultInjectorTest, TheTableComesBackWhenTheInjectorGoes) {
  const auto before = system_calls().close;
  {
    FaultInjector faults;
    faults.fail<&SystemCalls::close>(EIO, FaultInjector::kEvery);
    EXPECT_NE(system_calls().close, before);
    EXPECT_EQ(close_errors(1), std::vector<int>{EIO});
  }
  EXPECT_EQ(system_calls().close, before);
  EXPECT_EQ(close_errors(1), std::vector<int>{0});
}

// Entries counted together share their numbers; a call that count_only
// passes over gets none and meets no fault; a stand-in answers the rest.
TEST(FaultInjectorTest, EntriesCountedTogetherShareTheirNumbers) {
  FaultInjector faults;
  faults.count_together<&SystemCalls::close, &SystemCalls::dup2>();
  faults.count_only<&SystemCalls::dup2>([](int fd, int) { return fd != 99; });
  faults.replace<&SystemCalls::dup2>([](int, int target) { return target; });
  faults.fault_at<&SystemCalls::close>(3, Fault{ENOSPC, 0, std::nullopt});
  EXPECT_EQ(close_errors(1), std::vector<int>{0});  // 1
  EXPECT_EQ(system_calls().dup2(99, 7), 7);         // not counted
  EXPECT_EQ(system_calls().dup2(5, 8), 8);          // 2
  EXPECT_EQ(system_calls().dup2(5, 9), -1);         // 3
  EXPECT_EQ(errno, ENOSPC);
  EXPECT_EQ(close_errors(1), std::vector<int>{0});  // 4
  EXPECT_EQ(faults.calls<&SystemCalls::close>(), 4);
  EXPECT_EQ(faults.calls<&SystemCalls::dup2>(), 4);
}

// A fault may let a part of a write out first, then fail the call or end
// the process there, as a kill in the middle of the write would.
TEST(FaultInjectorTest, AFaultWritesItsPartThenFailsOrEndsTheProcess) {
  testing::TempDir dir;
  const std::string path = dir.file("written");
  for (const bool dies : {false, true}) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    const pid_t child = ::fork();
    if (child == 0) {
      FaultInjector faults;
      Fault fault{EFBIG, 4, std::nullopt};
      if (dies) fault.exit_status = 42;
      faults.fault_at<&SystemCalls::pwrite>(1, fault);
      const bool failed = system_calls().pwrite(fd, "abcdefgh", 8, 0) == -1 && errno == EFBIG;
      ::_exit(failed ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), dies ? 42 : 0);
    ::close(fd);
    EXPECT_EQ(testing::read_file(path), "abcd") << dies;
  }
}

}  // namespace
}  // namespace querno::platform
