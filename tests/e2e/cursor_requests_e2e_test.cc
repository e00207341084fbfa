// How often querno asks the terminal where its cursor is, and which of the
// keys typed meanwhile it reads: once at the start, where it takes the
// terminal (not at all when its output goes elsewhere, or keys are waiting);
// after that the commands inside it write through the console, which knows
// where they leave the cursor. An interpreter program (COMSPEC=) is asked
// about after each command. No key typed during a run is read but at a
// prompt: the shell after querno gets them whole.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/testing/shell_quote.h"
#include "tests/e2e/e2e_support.h"

namespace querno::testing {
namespace {

using ::testing::HasSubstr;

constexpr std::string_view kRequest = "\x1b[6n";

int requests_in(const std::string& output) {
  int count = 0;
  for (std::size_t at = output.find(kRequest); at != std::string::npos;
       at = output.find(kRequest, at + 1)) {
    ++count;
  }
  return count;
}

class CursorRequestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(dir.file("CMT.TXT"), "The comment\r\nof two lines\r\n");
    make_zip_with_python(dir.path(), "a0.zip");
    for (int i = 1; i < 30; ++i) {
      std::filesystem::copy_file(dir.file("a0.zip"), dir.file("a" + std::to_string(i) + ".zip"));
    }
    // Refused, with a line from the archiver and one from querno.
    write_file(dir.file("bad.zip"), "not a zip");
  }

  // Runs `script` with /bin/sh on the pseudo-terminal ($Q is querno).
  void run(const std::string& script, const std::vector<std::string>& environment = {}) {
    PtyOptions options;
    options.argv = {"sh", "-c", "Q=" + shell_quoted(program_path("querno")) + "; " + script};
    options.working_directory = dir.path();
    options.environment = environment;
    session.start(options);
  }

  TempDir dir;
  PtySession session;
};

TEST_F(CursorRequestTest, ARunAsksOnceAtTheStartAndAnInterpreterProgramAfterEachCommand) {
  run("exec \"$Q\" CMT.TXT");
  ASSERT_TRUE(session.wait_for_exit()) << session.screen_text();
  EXPECT_EQ(session.exit_status(), 1);
  EXPECT_THAT(session.screen_text(), HasSubstr("pkzip: bad.zip:"));
  EXPECT_EQ(requests_in(session.raw_output()), 1);
  EXPECT_EQ(session.raw_output().find(kRequest), 0u) << "before anything is written";

  PtySession outside;
  PtyOptions options;
  options.argv = {program_path("querno"), "CMT.TXT"};
  options.working_directory = dir.path();
  options.environment = {"COMSPEC=" + program_path("cmdshell")};
  outside.start(options);
  ASSERT_TRUE(outside.wait_for_exit()) << outside.screen_text();
  EXPECT_GT(requests_in(outside.raw_output()), 30);
}

TEST_F(CursorRequestTest, NoneWhenTheOutputGoesElsewhereOrKeysAreWaiting) {
  run("exec \"$Q\" CMT.TXT >out.txt");
  ASSERT_TRUE(session.wait_for_exit()) << session.screen_text();
  EXPECT_EQ(requests_in(session.raw_output()), 0);

  PtySession typed_ahead;
  PtyOptions options;
  options.argv = {
      "sh", "-c",
      "until [ -e go ]; do sleep 0.01; done; " + shell_quoted(program_path("querno")) +
          " CMT.TXT; echo status=$?; IFS= read -r line; printf 'left=[%s]\\n' \"$line\""};
  options.working_directory = dir.path();
  typed_ahead.start(options);
  typed_ahead.send("cd x && rm -rf build");
  ASSERT_TRUE(typed_ahead.wait_until([&] { return !typed_ahead.input_on_the_way(); }));
  write_file(dir.file("go"), "");
  ASSERT_TRUE(typed_ahead.wait_for_text("status=")) << typed_ahead.screen_text();
  typed_ahead.send("\r");
  ASSERT_TRUE(typed_ahead.wait_for_exit()) << typed_ahead.screen_text();
  EXPECT_EQ(requests_in(typed_ahead.raw_output()), 0);
  EXPECT_THAT(typed_ahead.screen_text(), HasSubstr("left=[cd x && rm -rf build]"));
  EXPECT_THAT(typed_ahead.screen_text(), HasSubstr("Querno Processed  31 ZIP files"));
}

// Keys typed while the run waits (for an archive that another process
// holds) are neither read nor echoed: the shell reads them after querno.
TEST_F(CursorRequestTest, KeysTypedDuringTheRunReachTheShellWhole) {
  const int holder = open(dir.file("a5.zip").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(flock(holder, LOCK_EX), 0);
  run("\"$Q\" CMT.TXT; echo status=$?; IFS= read -r line; printf 'left=[%s]\\n' \"$line\"");
  ASSERT_TRUE(session.wait_for_text("waiting for another run")) << session.screen_text();
  const std::string before = session.raw_output();
  session.send("cd x && rm -rf build");
  ASSERT_TRUE(session.wait_until([&] { return !session.input_on_the_way(); }));
  session.pump(std::chrono::milliseconds(100));
  EXPECT_EQ(session.raw_output(), before) << "nothing echoed";
  close(holder);
  ASSERT_TRUE(session.wait_for_text("status=1")) << session.screen_text();
  session.send("\r");
  ASSERT_TRUE(session.wait_for_exit()) << session.screen_text();
  EXPECT_THAT(session.screen_text(), HasSubstr("left=[cd x && rm -rf build]"));
  EXPECT_EQ(requests_in(session.raw_output()), 1);
  EXPECT_EQ(zip_comment(dir.file("a5.zip")), "The comment\r\nof two lines\r\n");
}

}  // namespace
}  // namespace querno::testing
