#include "platform/file_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/system_calls.h"
#include "platform/testing/fault_injector.h"
#include "platform/testing/temp_dir.h"

namespace querno::platform {
namespace {

bool never() { return false; }

struct FlockCase {
  const char* name;
  std::vector<int> errors;  // of the tries of flock in turn; 0 once they end
  int result;
  int waited_ms;  // the pauses that make up the wait, counted, not slept
};

// What each answer of flock makes of the wait: a lock that stays taken is
// waited for the whole bound and no longer, any other failure ends it at
// once, and an interrupted try is tried again without a pause.
TEST(LockWithinTest, WaitsOnlyForALockThatAnotherHolds) {
  const std::vector<FlockCase> cases = {
      {"TakenAllTheWait", std::vector<int>(100, EWOULDBLOCK), EWOULDBLOCK, 5000},
      {"FreedDuringTheWait", {EWOULDBLOCK, EWOULDBLOCK, EWOULDBLOCK, 0}, 0, 1 + 2 + 4},
      {"NoLocksHere", {ENOLCK}, ENOLCK, 0},
      {"Interrupted", {EINTR, 0}, 0, 0},
  };
  for (const FlockCase& c : cases) {
    std::size_t tries = 0;
    int waited_ms = 0;
    int result = 0;
    {
      FaultInjector faults;
      faults.replace<&SystemCalls::flock>([&](int, int) {
        const int error = tries < c.errors.size() ? c.errors[tries] : EWOULDBLOCK;
        ++tries;
        errno = error;
        return error == 0 ? 0 : -1;
      });
      faults.replace<&SystemCalls::poll>([&](pollfd*, nfds_t, int timeout_ms) {
        waited_ms += timeout_ms;
        return 0;
      });
      result = lock_within(3, 5000, never);
    }
    EXPECT_EQ(result, c.result) << c.name;
    EXPECT_EQ(waited_ms, c.waited_ms) << c.name;
  }
}

// A stop request ends the wait before the next pause.
TEST(LockWithinTest, StopsWaitingWhenAskedTo) {
  int asked = 0;
  int pauses = 0;
  int result = 0;
  {
    FaultInjector faults;
    faults.replace<&SystemCalls::flock>([](int, int) {
      errno = EWOULDBLOCK;
      return -1;
    });
    faults.replace<&SystemCalls::poll>([&](pollfd*, nfds_t, int) {
      ++pauses;
      return 0;
    });
    result = lock_within(3, 5000, [&] { return ++asked == 3; });
  }
  EXPECT_EQ(result, ECANCELED);
  EXPECT_EQ(pauses, 2);
}

// With the real calls: another process holds the lock, one try finds it
// taken, and a wait takes it once that process lets it go. The holder lets
// go when the waiting side first asks whether to stop, before its first
// pause: no clock decides the outcome.
TEST(LockWithinTest, TakesTheLockOnceAnotherProcessLetsItGo) {
  testing::TempDir dir;
  const std::string path = dir.file("locked");
  testing::write_file(path, "");
  int held[2];
  int release[2];
  ASSERT_EQ(pipe(held), 0);
  ASSERT_EQ(pipe(release), 0);
  const pid_t holder = fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0 || flock(fd, LOCK_EX) != 0 || write(held[1], "h", 1) != 1) _exit(1);
    char byte = 0;
    _exit(read(release[0], &byte, 1) == 1 ? 0 : 2);
  }
  char byte = 0;
  ASSERT_EQ(read(held[0], &byte, 1), 1);
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(lock_within(fd, 0, never), EWOULDBLOCK);
  bool told = false;
  EXPECT_EQ(lock_within(fd, 60000,
                        [&] {
                          if (!told) told = write(release[1], "r", 1) == 1;
                          return false;
                        }),
            0);
  EXPECT_TRUE(told);
  int status = 0;
  ASSERT_EQ(waitpid(holder, &status, 0), holder);
  EXPECT_EQ(status, 0);
  close(fd);
  for (int end : {held[0], held[1], release[0], release[1]}) close(end);
}

}  // namespace
}  // namespace querno::platform
