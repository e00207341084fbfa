// cmdshell /C TEXT: runs one command line, as the DOS command interpreter
// would, and exits with the command's status.
#include "platform/interpreter_status.h"
#include "platform/process_streams.h"
#include "tools/cmdshell/interpreter.h"
#include "tools/cmdshell/output.h"

#include <optional>
#include <string>

int main(int argc, char** argv) {
  // Before anything is opened, so that no file takes a closed standard
  // descriptor's number.
  const querno::platform::ClosedStreams at_start = querno::platform::open_closed_standard_streams();
  if (!at_start.secured) {
    querno::cmdshell::report("cannot open /dev/null onto a closed standard stream");
    return querno::platform::interpreter_status::kFailed;
  }
  const std::optional<std::string> text = querno::cmdshell::command_text(argc, argv);
  if (!text) {
    querno::cmdshell::report("usage: cmdshell /C COMMAND");
    return querno::platform::interpreter_status::kFailed;
  }
  return querno::cmdshell::run_command_text(*text, at_start);
}
