#include "tools/cmdshell/program_exec.h"

#include <cerrno>

#include "platform/interpreter_status.h"
#include "platform/process.h"
#include "platform/system_calls.h"
#include "tools/cmdshell/output.h"

namespace querno::cmdshell {
namespace {

namespace status_of = platform::interpreter_status;

using platform::system_calls;

// Makes the descriptor `target`, open across exec, a copy of `fd` (a file
// that a redirection opened, closed on exec), or `fd` itself when it got
// that number: it took the place of a closed standard descriptor.
bool copy_to(int fd, int target, const platform::CommandStreams& streams) {
  const int result =
      fd == target ? system_calls().fcntl(fd, F_SETFD, 0)
                   : platform::retry_on_eintr([&] { return system_calls().dup2(fd, target); });
  if (result >= 0) return true;
  report_errno(streams, "cannot redirect", errno);
  return false;
}

}  // namespace

int ProgramExec::run(const std::string& program, const CommandLine& line,
                     const platform::CommandStreams& streams) {
  // The input goes first: it may stand on 1, where the output goes, while
  // the output, opened after it, never stands on 0 when there is an input.
  if (line.input && !copy_to(streams.input, 0, streams)) return status_of::kFailed;
  if (line.output && !copy_to(streams.output, 1, streams)) return status_of::kFailed;
  if (at_start_.input && !line.input) system_calls().close(0);
  if (at_start_.output && !line.output) system_calls().close(1);
  if (at_start_.error) system_calls().close(2);
  const int error = platform::exec_program(program, line.words);
  report_errno(streams, "cannot run " + line.words.front(), error);
  return error == ENOENT ? status_of::kNotFound : status_of::kCannotRun;
}

}  // namespace querno::cmdshell
