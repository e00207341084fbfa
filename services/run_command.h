// Commands through the command interpreter: where it is found, how a command
// is run, and what its status says of a listing.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/command_interpreter.h"
#include "services/text.h"

namespace querno {

class Console;
class ErrorLayer;

// The interpreter installed with the program whose directory is
// `program_directory`: cmdshell in `helper_directory` (relative to the
// program's directory, as an installed tree has it) when `is_program` holds
// for that path, else cmdshell beside the program (as the build tree has it).
// "" when `program_directory` is "" (it could not be read).
std::string installed_interpreter(const std::string& program_directory,
                                  std::string_view helper_directory,
                                  const std::function<bool(const std::string&)>& is_program);

// Returns when `status`, what the interpreter's run of the listing command
// gave (platform/interpreter_status.h), says that the listing was written in
// full, also empty because nothing matched: true when it names every
// archive, false when the interpreter left some out (it named them on
// standard error) and listed the rest. Otherwise raises the nearest code: 61
// when the disk was full, 70 when it is write-protected, 25 for a write that
// failed, 75 when the listing file could not be made or replaced and for any
// other failure, a signal among them.
bool require_whole_listing(int status);

class CommandRunner {
 public:
  // The console makes way for each command and takes its notices; the error
  // layer stops the run on a stop request (ErrorLayer::stop_if_requested).
  // `inside`, when there is one, is the interpreter linked into the program,
  // which runs every command that no COMSPEC= entry sends elsewhere.
  CommandRunner(Console& console, ErrorLayer& errors,
                platform::CommandInterpreter* inside = nullptr);
  CommandRunner(const CommandRunner&) = delete;
  CommandRunner& operator=(const CommandRunner&) = delete;

  // Runs `command` through the command interpreter and waits: the program
  // that COMSPEC= names, with "/C" and the text; without that entry the
  // interpreter inside the program, given the text and the directory of the
  // installed interpreter, or when there is none inside, the installed
  // interpreter's program. Raises 5 for a text longer than 124 characters
  // (nothing runs; a notice on standard error names the command and the
  // limit) or an interpreter that cannot be started, 7 when memory does not
  // suffice. Returns the interpreter's status: its exit status, or 128 + the
  // signal that ended it. A stop request (SIGHUP, SIGINT, SIGQUIT or
  // SIGTERM) that comes while the command runs waits for its end, then stops
  // the run; one that came before stops it before the command starts.
  int run(const Text& command);

  // The environment that run() searches for "COMSPEC=" and hands to the
  // interpreter; without one, the process's own, taken at the first run.
  void set_environment(std::vector<std::string> environment);

 private:
  struct Interpreter {
    std::string path;  // "" when the program's own directory cannot be read
    bool from_comspec = false;
  };

  // The value of the first entry of `environment` that begins with exactly
  // "COMSPEC=", taken unchanged; otherwise the interpreter installed with
  // the running program (never through PATH or the current directory).
  Interpreter find_interpreter(const std::vector<std::string>& environment);
  // The environment of the commands: the one set, or the process's own.
  const std::vector<std::string>& environment();
  int run_inside(const Text& command, const std::string& interpreter_path);

  Console& console_;
  ErrorLayer& errors_;
  platform::CommandInterpreter* inside_;
  std::optional<std::vector<std::string>> environment_;
  // What the interpreter inside the program is given: the directory of the
  // installed interpreter and the environment, made once.
  std::optional<platform::InterpreterSetting> setting_;
  // The interpreter installed with the program, looked up once it is needed:
  // the running program does not move.
  std::optional<std::string> installed_;
};

}  // namespace querno
