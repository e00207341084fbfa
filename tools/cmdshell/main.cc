// cmdshell /C TEXT: runs one command line, as the DOS command interpreter
// would, and exits with the command's status.
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/conventional_options.h"
#include "platform/interpreter_status.h"
#include "platform/process.h"
#include "platform/process_streams.h"
#include "platform/system_calls.h"
#include "tools/cmdshell/interpreter.h"
#include "tools/cmdshell/output.h"
#include "tools/cmdshell/program_exec.h"

namespace {

constexpr std::string_view kHelp =
    "Usage: cmdshell /C COMMAND-LINE\n"
    "       cmdshell --help | --version\n"
    "\n"
    "The command interpreter of querno: runs one command line and exits with\n"
    "the command's status.\n"
    "\n"
    "  dir [PATTERN] [/A-D] [/B] [/S]   list the names in the current directory\n"
    "  type FILE                        show a file on the screen\n"
    "  <FILE  >FILE  >>FILE  >nul       redirect standard input or output\n"
    "\n"
    "Any other command names a program: a path, or a name looked up beside\n"
    "cmdshell and then in the absolute directories of PATH, never in the\n"
    "current directory. \"|\" and \"&\" outside double quotes are refused.\n"
    "\n"
    "Exit status: a program's own; for the internal commands 0 when done, 1\n"
    "when the command failed (a line on standard error says why), 3 when dir\n"
    "found nothing, 4 to 7 when the output could not be written in full, 8\n"
    "when dir left out a name or a directory that it could not list (each is\n"
    "named on standard error); 126 for a program that cannot run, 127 for one\n"
    "that is not found; 2 for a command line without /C. The lines on\n"
    "standard error begin with \"cmdshell: \".\n"
    "\n"
    "See cmdshell(1).\n";

}  // namespace

int main(int argc, char** argv) {
  // Answered before anything else: a closed standard output makes them fail.
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  if (const std::optional<int> status =
          querno::platform::answer_conventional_option(args, {"cmdshell", kHelp})) {
    return *status;
  }
  // Before anything is opened, so that no file takes a closed standard
  // descriptor's number.
  const querno::platform::ClosedStreams at_start = querno::platform::open_closed_standard_streams();
  const querno::platform::CommandStreams streams;
  if (!at_start.secured) {
    querno::cmdshell::report(streams, "cannot open /dev/null onto a closed standard stream");
    return querno::platform::interpreter_status::kFailed;
  }
  const std::optional<std::string> text = querno::cmdshell::command_text(argc, argv);
  if (!text) {
    querno::cmdshell::report(
        streams, argc < 2 ? std::string("no command line")
                          : "the command line must follow /C, not " + std::string(argv[1]));
    querno::platform::write_all(STDERR_FILENO,
                                "usage: cmdshell /C COMMAND-LINE\n"
                                "Try 'cmdshell --help' for more information.\n");
    return querno::platform::interpreter_status::kUsageError;
  }
  querno::cmdshell::ProgramExec exec(at_start);
  // The environment is the process's own memory: no system call, nothing
  // for the system-call table to stand in for.
  const char* path = std::getenv("PATH");
  const querno::cmdshell::Session session{querno::platform::executable_directory(),
                                          path == nullptr ? "" : path, streams, &exec};
  return querno::cmdshell::run_command_text(*text, session);
}
