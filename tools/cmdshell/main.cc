// cmdshell /C TEXT: runs one command line, as the DOS command interpreter
// would, and exits with the command's status.
#include "tools/cmdshell/interpreter.h"
#include "tools/cmdshell/output.h"

#include <optional>
#include <string>

int main(int argc, char** argv) {
  const std::optional<std::string> text = querno::cmdshell::command_text(argc, argv);
  if (!text) {
    querno::cmdshell::report("usage: cmdshell /C COMMAND");
    return 1;
  }
  return querno::cmdshell::run_command_text(*text);
}
