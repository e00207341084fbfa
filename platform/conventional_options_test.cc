/*
 * Runs the option answers against a scripted write call that interrupts, shortens or fails the
 * writes, and compares the status and the bytes that reached each descriptor. The script reads its
 * settings from variables at namespace scope, which answer_for sets before each run; the tests go
 * through answer_for alone.
 */
#include "platform/conventional_options.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <string>
#include <vector>

#include "platform/system_calls.h"
#include "platform/testing/fault_injector.h"

namespace querno::platform {
namespace {

constexpr ProgramAbout kAbout{"sample", "Usage: sample FILE\n"};

// What the program wrote, by file descriptor, through a write that takes at
// most `piece` bytes at a time, fails with EINTR before every piece (every
// odd call), and fails with `failure` on standard output when that is not 0.
std::map<int, std::string> written;
std::size_t piece = 0;
int failure = 0;

ssize_t scripted_write(FaultInjector& faults, int fd, const void* buffer, std::size_t count) {
  if (faults.calls<&SystemCalls::write>() % 2 == 1) {
    errno = EINTR;
    return -1;
  }
  // Standard output alone fails, so the message about that failure can still be collected from
  // standard error.
  if (fd == STDOUT_FILENO && failure != 0) {
    errno = failure;
    return -1;
  }
  // With a piece of 3, the 19 bytes of the help text take seven accepted writes, the last of one
  // byte, so a writer that did not loop would leave the output short.
  const std::size_t taken = std::min(count, piece);
  written[fd].append(static_cast<const char*>(buffer), taken);
  return static_cast<ssize_t>(taken);
}

struct Answer {
  std::optional<int> status;
  std::string output;
  std::string error;
};

Answer answer_for(std::vector<std::string_view> arguments, std::size_t piece_size = 3,
                  int write_failure = 0) {
  FaultInjector faults;
  faults.replace<&SystemCalls::write>([&](int fd, const void* buffer, std::size_t count) {
    return scripted_write(faults, fd, buffer, count);
  });
  // These outlive a single call, so what an earlier run wrote or set must be cleared before the
  // program code runs.
  written.clear();
  piece = piece_size;
  failure = write_failure;
  Answer result;
  result.status = answer_conventional_option(arguments, kAbout);
  // Indexing the map gives an empty string for a descriptor that got no bytes.
  result.output = written[STDOUT_FILENO];
  result.error = written[STDERR_FILENO];
  return result;
}

TEST(ConventionalOptionsTest, HelpAndVersionAloneAreAnsweredOnStandardOutput) {
  const Answer help = answer_for({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.output, "Usage: sample FILE\n");
  EXPECT_EQ(help.error, "");

  const Answer version = answer_for({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.output, version_text("sample"));
  // The first line is also checked against the name and version directly, since the comparison
  // above takes its expected text from version_text itself.
  EXPECT_EQ(version.output.substr(0, version.output.find('\n')),
            "sample " + std::string(program_version()));
  EXPECT_EQ(version.error, "");
}

TEST(ConventionalOptionsTest, EveryOtherCommandLineRunsTheProgramAndWritesNothing) {
  // Near misses of the two options: other case, a second argument before or after, a longer word,
  // a single dash, and a blank at either end.
  const std::vector<std::vector<std::string_view>> others = {
      {},
      {"--HELP"},
      {"--Version"},
      {"--help", "--help"},
      {"--version", "/S"},
      {"CMT.TXT", "--help"},
      {"--helpme"},
      {"--"},
      {"-h"},
      {" --help"},
      {"--help "},
      {"-help"},
  };
  for (const std::vector<std::string_view>& arguments : others) {
    const Answer other = answer_for(arguments);
    std::string shown;
    // The brackets make blanks and the bounds of each argument visible in a failure message, as in
    // "[ --help]".
    for (std::string_view argument : arguments) shown.append("[").append(argument).append("]");
    EXPECT_EQ(other.status, std::nullopt) << shown;
    EXPECT_EQ(other.output + other.error, "") << shown;
  }
}

TEST(ConventionalOptionsTest, AFailedWriteIsReportedAndEndsWithStatusOne) {
  const Answer full = answer_for({"--help"}, 3, ENOSPC);
  EXPECT_EQ(full.status, 1);
  EXPECT_EQ(full.error, "sample: cannot write to standard output: No space left on device\n");
}

}  // namespace
}  // namespace querno::platform
