/*
 * Starts real programs, for the most part /bin/sh with a one-line script, and checks what comes
 * back: the status, a file that the script wrote, or the effect of a signal that it sent. Signal
 * handlers, the signal mask and the environment belong to the whole test process, so the tests
 * that change one undo it. The last tests look at the test process itself: its environment, a
 * failing exec and the directory of its executable.
 */
#include "platform/process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/testing/temp_dir.h"

namespace querno::platform {
namespace {

volatile sig_atomic_t interrupts_seen = 0;
void count_interrupt(int) { interrupts_seen = interrupts_seen + 1; }

// Installs `handler` for SIGINT for the test, then puts back what was there.
class SigintHandler {
 public:
  explicit SigintHandler(void (*handler)(int)) {
    struct sigaction action {};
    // The flags stay 0, without SA_RESTART, so a wait that this handler interrupts fails with
    // EINTR and has to be taken up again.
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &saved_);
  }
  ~SigintHandler() { sigaction(SIGINT, &saved_, nullptr); }

 private:
  struct sigaction saved_ {};
};

void (*current_sigint_handler())(int) {
  struct sigaction now {};
  sigaction(SIGINT, nullptr, &now);
  return now.sa_handler;
}

SpawnOutcome run_shell(const std::string& script) {
  return spawn_and_wait("/bin/sh", {"sh", "-c", script}, process_environment());
}

// The shell's convention: the exit status, or 128 + the signal that ended
// the program.
TEST(SpawnAndWaitTest, GivesTheExitStatusOr128PlusTheSignal) {
  struct Case {
    const char* script;
    int status;
  };
  // $$ is the shell's own pid, so the last two scripts end by a signal: SIGTERM (15) gives 143,
  // SIGKILL (9) gives 137.
  for (const Case& c :
       {Case{"exit 3", 3}, Case{"exit 0", 0}, Case{"exit 255", 255},
        Case{"kill -TERM $$", 128 + SIGTERM}, Case{"kill -KILL $$", 128 + SIGKILL}}) {
    SpawnOutcome outcome = run_shell(c.script);
    ASSERT_TRUE(outcome.started) << c.script;
    EXPECT_EQ(outcome.status, c.status) << c.script;
  }
}

TEST(SpawnAndWaitTest, PassesArgumentsAndEnvironmentUnchanged) {
  testing::TempDir dir;
  const std::string out = dir.file("out");
  // The word after the script becomes $0, so "/C" is $1 and the word with blanks, "*" and ">" is
  // $2.
  SpawnOutcome outcome =
      spawn_and_wait("/bin/sh",
                     {"sh", "-c", "printf '%s|%s|%s' \"$1\" \"$2\" \"$SPAWN_TEST\" >" + out, "sh",
                      "/C", "dir *.zip >x"},
                     {"SPAWN_TEST=a b"});
  ASSERT_TRUE(outcome.started);
  EXPECT_EQ(testing::read_file(out), "/C|dir *.zip >x|a b");
}

TEST(SpawnAndWaitTest, AProgramThatCannotStart) {
  SpawnOutcome outcome = spawn_and_wait("/nonexistent/program", {"program"}, {});
  EXPECT_FALSE(outcome.started);
  EXPECT_EQ(outcome.error, ENOENT);
  // No search along PATH.
  EXPECT_FALSE(spawn_and_wait("sh", {"sh", "-c", "exit 0"}, {"PATH=/bin:/usr/bin"}).started);
}

TEST(SpawnAndWaitTest, TheChildGetsInterruptsAtTheirDefault) {
  // An ignored signal stays ignored across an exec: unless the child resets SIGINT, the shell
  // survives its own kill and exits with 0 instead of 130.
  SigintHandler ignored(SIG_IGN);
  SpawnOutcome outcome = run_shell("kill -INT $$; exit 0");
  ASSERT_TRUE(outcome.started);
  EXPECT_EQ(outcome.status, 128 + SIGINT);
}

// The program gets the caller's signal mask, not the one the start needs.
TEST(SpawnAndWaitTest, TheChildGetsTheCallersSignalMask) {
  testing::TempDir dir;
  sigset_t usr1;
  sigemptyset(&usr1);
  sigaddset(&usr1, SIGUSR1);
  sigset_t saved;
  ASSERT_EQ(sigprocmask(SIG_BLOCK, &usr1, &saved), 0);
  SpawnOutcome outcome =
      run_shell("exec grep SigBlk /proc/self/status > '" + dir.file("mask") + "'");
  // Restored ahead of the assertion, which would leave the test with SIGUSR1 still blocked.
  sigprocmask(SIG_SETMASK, &saved, nullptr);
  ASSERT_TRUE(outcome.started);
  // Signal n is bit n - 1 of the mask: SIGUSR1, number 10 here, gives 0x200. Further bits would
  // mean that the block around the start had leaked into the child.
  EXPECT_EQ(testing::read_file(dir.file("mask")), "SigBlk:\t0000000000000200\n");
}

// What the caller's handlers make of a signal is the caller's business, also
// while it waits: the wait goes on after the handler has run.
TEST(SpawnAndWaitTest, TheCallersHandlerTakesAnInterruptWhileItWaits) {
  SigintHandler counting(count_interrupt);
  interrupts_seen = 0;
  // $PPID is the test process. The sleep keeps the shell alive while the handler runs, so status 4
  // shows that the wait was resumed.
  SpawnOutcome outcome = run_shell("kill -INT $PPID; sleep 0.05; exit 4");
  ASSERT_TRUE(outcome.started);
  EXPECT_EQ(interrupts_seen, 1);
  EXPECT_EQ(outcome.status, 4);
  EXPECT_EQ(current_sigint_handler(), &count_interrupt);
}

TEST(ProcessEnvironmentTest, IsTheEnvironmentOfTheProcessEntryByEntry) {
  const auto holds_entry = [](const std::vector<std::string>& entries) {
    return std::find(entries.begin(), entries.end(), "PROCESS_TEST=a=b c") != entries.end();
  };
  ASSERT_EQ(setenv("PROCESS_TEST", "a=b c", 1), 0);
  EXPECT_TRUE(holds_entry(process_environment()));
  unsetenv("PROCESS_TEST");
  EXPECT_FALSE(holds_entry(process_environment()));
}

TEST(ExecProgramTest, GivesTheErrnoWhenItCannotRun) {
  // Only the failure can be tested in this process: a successful exec would replace the test
  // program.
  EXPECT_EQ(exec_program("/nonexistent/program", {"program"}), ENOENT);
}

TEST(ExecutableDirectoryTest, IsTheDirectoryOfTheRunningProgram) {
  EXPECT_EQ(executable_directory(),
            std::filesystem::canonical("/proc/self/exe").parent_path().string());
}

}  // namespace
}  // namespace querno::platform
