// Redirections put in place whatever numbers the opened files get: in a child
// process whose standard descriptors are closed, each file takes a closed
// one's number, and the program that the command runs finds them on 0 and 1.
#include "tools/cmdshell/redirection.h"

#include "platform/host_files.h"
#include "platform/system_calls.h"
#include "platform/testing/fault_injector.h"
#include "platform/testing/temp_dir.h"
#include "tools/cmdshell/command_line.h"
#include "tools/cmdshell/interpreter.h"
#include "tools/cmdshell/program_exec.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

namespace querno::cmdshell {
namespace {

using querno::testing::read_file;
using querno::testing::TempDir;
using querno::testing::write_file;

constexpr char kInput[] = "the input\n";

// In a child: closes `closed` and runs the command `text` in `directory`
// (cat or echo, which the interpreter runs in place of itself). The child's
// exit status: the program's, or 100 and more when it was not run.
int copy_through_redirections(const std::string& directory, const std::string& text,
                              const std::vector<int>& closed) {
  const pid_t child = fork();
  if (child == 0) {
    if (chdir(directory.c_str()) != 0) _exit(99);
    platform::ClosedStreams at_start;
    for (int fd : closed) close(fd);
    ProgramExec exec(at_start);
    _exit(100 + run_command_text(text, Session{"", "", {}, &exec}));
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct ClosedCase {
  std::vector<int> closed;
  std::string text;
};

TEST(RedirectionTest, WorksWhateverNumbersTheFilesGet) {
  const std::vector<ClosedCase> cases = {
      {{0}, "/bin/cat <in.txt >out.txt"},        // the input opens as 0
      {{1}, "/bin/cat <in.txt >out.txt"},        // the input opens as 1, where the output goes
      {{1}, "/bin/echo the input >out.txt"},     // the output opens as 1
      {{0, 1}, "/bin/cat <in.txt >out.txt"},     // each opens where it goes
      {{0, 1, 2}, "/bin/cat <in.txt >out.txt"},  // and so on
  };
  for (const ClosedCase& c : cases) {
    TempDir dir;
    write_file(dir.file("in.txt"), kInput);
    std::string described = c.text + " with closed";
    for (int fd : c.closed) described += " " + std::to_string(fd);
    EXPECT_EQ(copy_through_redirections(dir.path(), c.text, c.closed), 0) << described;
    EXPECT_EQ(read_file(dir.file("out.txt")), kInput) << described;
  }
}

// The file of ">>" is opened without blocking, so that a FIFO cannot hold the
// interpreter up, and handed to the program blocking again, through the
// system-call table. In a child.
TEST(RedirectionTest, TheAppendedFileBlocksAgainThroughTheTable) {
  TempDir dir;
  const pid_t child = fork();
  if (child == 0) {
    if (chdir(dir.path().c_str()) != 0) _exit(10);
    platform::FaultInjector faults;
    faults.count<&platform::SystemCalls::fcntl>();
    const std::unique_ptr<platform::HostFiles> host = platform::make_posix_host_files();
    const Redirected redirected =
        open_redirections(parse_command_line("x >>out.txt").line, *host, {});
    if (redirected.status() != 0) _exit(11);
    if ((::fcntl(redirected.applied_to({}).output, F_GETFL) & O_NONBLOCK) != 0) _exit(12);
    _exit(faults.calls<&platform::SystemCalls::fcntl>() > 0 ? 0 : 13);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "11: refused, 12: still non-blocking, 13: table not used";
}

}  // namespace
}  // namespace querno::cmdshell
