// "type" end to end, to a file and on a terminal.
#include "tests/e2e/cmdshell_runs.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>
#include <filesystem>
#include <string>
#include <vector>

namespace querno::cmdshell {
namespace {

using ::testing::HasSubstr;
using testing::TempDir;
using testing::write_file;

// CP437 text with a line end, a smiley control byte, the glyphs Ç ß ■, then a
// Ctrl-Z and bytes behind it that must never show.
const std::string kComment =
    "Hi\r\n\x01\x80\xe1\xfe!\x1b[2J\x1a"
    "after";
const std::string kUpToCtrlZ = "Hi\r\n\x01\x80\xe1\xfe!\x1b[2J";

// Runs cmdshell /C `text` in `directory` with a pseudo-terminal as standard
// output; what the terminal received.
std::string run_on_terminal(const std::string& text, const std::string& directory,
                            std::vector<std::string> environment) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return "no terminal";
  const int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  const std::string program = testing::cmdshell_path();
  const pid_t child = fork();
  if (child == 0) {
    if (chdir(directory.c_str()) != 0) _exit(250);
    dup2(slave, 1);
    const char* argv[] = {"cmdshell", "/C", text.c_str(), nullptr};
    execve(program.c_str(), const_cast<char**>(argv), envp.data());
    _exit(251);
  }
  waitpid(child, nullptr, 0);
  close(slave);
  std::string received;
  char buffer[4096];
  for (ssize_t count; (count = read(master, buffer, sizeof buffer)) > 0;) {
    received.append(buffer, static_cast<std::size_t>(count));
  }
  close(master);
  return received;
}

class TypeTest : public ::testing::Test {
 protected:
  void SetUp() override { write_file(tree_.file("cmt.txt"), kComment); }
  testing::RunResult run(const std::string& text) {
    testing::RunOptions options;
    options.directory = tree_.path();
    options.environment = {"LANG=C.UTF-8"};
    return run_cmdshell(text, options);
  }
  TempDir tree_;
};

TEST_F(TypeTest, WritesTheBytesUpToTheFirstCtrlZUnchangedToAFile) {
  for (const char* command : {"type CMT.TXT", "type cmt.txt ", "type \"Cmt.Txt\"", "type CMT.TXTS",
                              "type \"CMT.TXT \""}) {
    const testing::RunResult result = run(command);
    EXPECT_EQ(result.status, 0) << command << ": " << result.err;
    EXPECT_EQ(result.out, kUpToCtrlZ) << command;
  }
  EXPECT_EQ(run("type CMT.TXT >copy.txt").status, 0);
  EXPECT_EQ(testing::read_file(tree_.file("copy.txt")), kUpToCtrlZ);
}

TEST_F(TypeTest, MissingFileOrNoNameGivesStatusOne) {
  for (const char* command : {"type MISSING.TXT", "type", "type a b", "type ."}) {
    const testing::RunResult result = run(command);
    EXPECT_EQ(result.status, 1) << command;
    EXPECT_EQ(result.out, "") << command;
    EXPECT_THAT(result.err, HasSubstr("cmdshell: ")) << command;
  }
}

TEST_F(TypeTest, ShowsCp437GlyphsOnAUtf8Terminal) {
  // The terminal turns the line feed into CR LF.
  EXPECT_EQ(run_on_terminal("type CMT.TXT", tree_.path(), {"LANG=C.UTF-8"}),
            "Hi\r\r\n\xe2\x98\xba\xc3\x87\xc3\x9f\xe2\x96\xa0!\xe2\x86\x90[2J");
  // A terminal without UTF-8 gets the bytes, but no control it would act on.
  EXPECT_EQ(run_on_terminal("type CMT.TXT", tree_.path(), {"LC_ALL=de_DE.ISO-8859-1"}),
            "Hi\r\r\n??\xe1\xfe!?[2J");
}

}  // namespace
}  // namespace querno::cmdshell
