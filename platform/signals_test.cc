// The program's signal handlers in this test process: what they do with a
// signal that asks the program to end while stop requests are held, and with a
// pipe that nobody reads.
#include "platform/signals.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>

namespace querno::platform {
namespace {

// Runs `body` in a child process; how the child ended, as waitpid gives it.
int wait_status_of(const std::function<void()>& body) {
  const pid_t child = fork();
  if (child == 0) {
    body();
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return status;
}

// Runs `body` in a child process, which signal `number` must end.
void expect_ended_by(int number, const std::function<void()>& body) {
  const int status = wait_status_of(body);
  ASSERT_TRUE(WIFSIGNALED(status)) << number << ": exit " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), number);
}

TEST(SignalsTest, WhileHeldTheFirstRequestToEndIsNotedAndASecondEndsAtOnce) {
  install_signal_handlers();
  for (int number : {SIGHUP, SIGINT, SIGQUIT, SIGTERM}) {
    expect_ended_by(number, [number] {
      StopRequestHold held;
      raise(number);
      if (take_stop_request() != number || take_stop_request() != 0) _exit(1);
      raise(number);
      raise(number);
      _exit(2);
    });
  }
}

TEST(SignalsTest, OutsideAHoldASignalEndsTheProgramAsItsDefaultDoes) {
  install_signal_handlers();
  for (int number : {SIGTERM, SIGUSR1, SIGALRM, SIGRTMIN + 1}) {
    expect_ended_by(number, [number] {
      { StopRequestHold held; }
      raise(number);
      _exit(2);
    });
  }
  // A signal that was not a request to end is never held back.
  expect_ended_by(SIGUSR2, [] {
    StopRequestHold held;
    raise(SIGUSR2);
    _exit(2);
  });
}

// Holds nest; once the program has taken a request, it is stopping, and a
// further request ends it at once.
TEST(SignalsTest, NestedHoldsLastUntilTheLastAndARequestAfterATakenOneEndsAtOnce) {
  install_signal_handlers();
  expect_ended_by(SIGTERM, [] {
    StopRequestHold run;
    { StopRequestHold command; }
    raise(SIGINT);
    if (!stop_request_waiting() || take_stop_request() != SIGINT) _exit(1);
    raise(SIGTERM);
    _exit(2);
  });
}

// The wait for keys: cut short at once while a request waits to be taken, and
// as soon as one comes during the wait; otherwise it is poll().
TEST(SignalsTest, AWaitUnlessEndingEndsWithTheRequestToEnd) {
  install_signal_handlers();
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  pollfd wanted{ends[0], POLLIN, 0};
  EXPECT_EQ(poll_unless_ending(&wanted, 1, 10), 0);
  const int status = wait_status_of([&] {
    StopRequestHold held;
    const pid_t parent = getpid();
    if (fork() == 0) {
      usleep(100 * 1000);
      kill(parent, SIGHUP);
      _exit(0);
    }
    // A wait without a bound, which only the request ends.
    alarm(10);
    errno = 0;
    if (poll_unless_ending(&wanted, 1, -1) != -1 || errno != EINTR) _exit(1);
    if (poll_unless_ending(&wanted, 1, -1) != -1 || errno != EINTR) _exit(2);
    _exit(take_stop_request() == SIGHUP ? 0 : 3);
  });
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  close(ends[0]);
  close(ends[1]);
}

// A resize that came just before the wait is not slept through: the wait
// ends at once, so that the screen is drawn again, until the request has been
// taken. (A resume after a stop is noted the same way, when the program has
// the terminal.)
TEST(SignalsTest, AWaitUnlessEndingEndsAtOnceWhileARedrawIsDue) {
  install_signal_handlers();
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  pollfd wanted{ends[0], POLLIN, 0};
  const int status = wait_status_of([&] {
    raise(SIGWINCH);
    alarm(10);
    errno = 0;
    if (poll_unless_ending(&wanted, 1, 5000) != -1 || errno != EINTR) _exit(1);
    if (poll_unless_ending(&wanted, 1, 5000) != -1 || errno != EINTR) _exit(2);
    if (!take_resize_request()) _exit(3);
    _exit(poll_unless_ending(&wanted, 1, 10) == 0 ? 0 : 4);
  });
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  close(ends[0]);
  close(ends[1]);
}

// In a child that is starting, a handler does what the default action does:
// a request to end ends it although requests are held, a broken pipe ends it.
TEST(SignalsTest, WhileAChildStartsEverySignalTakesItsDefaultAction) {
  install_signal_handlers();
  for (int number : {SIGINT, SIGTERM, SIGPIPE, SIGUSR1}) {
    expect_ended_by(number, [number] {
      StopRequestHold held;
      ChildStarting starting;
      raise(number);
      _exit(2);
    });
  }
}

TEST(SignalsTest, AWriteToAPipeThatNobodyReadsFailsAndTheProgramGoesOn) {
  install_signal_handlers();
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  close(ends[0]);
  errno = 0;
  EXPECT_EQ(write(ends[1], "x", 1), -1);
  EXPECT_EQ(errno, EPIPE);
  close(ends[1]);
  // A program started from here gets SIGPIPE at its default action.
  const int status = wait_status_of(
      [] { execl("/bin/sh", "sh", "-c", "kill -PIPE $$; exit 3", static_cast<char*>(nullptr)); });
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGPIPE);
}

}  // namespace
}  // namespace querno::platform
