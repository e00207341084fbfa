// run_command: a command line through the command interpreter.
#include "services/run_command.h"

#include <sys/wait.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/interpreter_status.h"
#include "platform/process.h"
#include "platform/signals.h"
#include "services/console.h"
#include "services/error_code.h"
#include "services/files.h"
#include "services/files_state.h"
#include "services/host_errors.h"

extern char** environ;

namespace querno {
namespace {

constexpr std::size_t kMaxCommand = 124;
constexpr std::string_view kComspec = "COMSPEC=";

struct Interpreter {
  std::string path;  // "" when the program's own directory cannot be read
  bool from_comspec = false;
};

// The value of the first entry that begins with exactly "COMSPEC=", taken
// unchanged; otherwise the interpreter installed with the running program
// (never through PATH or the current directory).
Interpreter find_interpreter(char* const* environment) {
  for (char* const* entry = environment; *entry != nullptr; ++entry) {
    std::string_view text = *entry;
    if (text.substr(0, kComspec.size()) == kComspec)
      return {std::string(text.substr(kComspec.size())), true};
  }
  // The running program does not move: its interpreter is looked up once.
  static const std::string installed = installed_interpreter(
      platform::executable_directory(), QUERNO_HELPER_DIRECTORY, platform::is_program_file);
  if (installed.empty()) return {};
  return {installed};
}

// The notice for an interpreter that could not be started: which program,
// where it was looked for, and why.
std::string not_started_notice(const Interpreter& interpreter, int error) {
  if (!interpreter.from_comspec && interpreter.path.empty()) {
    return "cannot find the command interpreter cmdshell: the directory of querno cannot be "
           "read (COMSPEC= can name the interpreter)";
  }
  const char* where = interpreter.from_comspec ? "named by COMSPEC="
                                               : "looked for in " QUERNO_HELPER_DIRECTORY
                                                 " and beside querno";
  return "cannot start the command interpreter " + interpreter.path + " (" + where +
         "): " + std::strerror(error);
}

// A null-terminated array over `entries`, which must outlive it.
std::vector<char*> environment_array(std::vector<std::string>& entries) {
  std::vector<char*> array;
  for (std::string& entry : entries) array.push_back(entry.data());
  array.push_back(nullptr);
  return array;
}

// The shell's convention for a wait status: the exit status, or 128 + the
// signal that ended the program.
int command_status(int wait_status) {
  if (WIFSIGNALED(wait_status)) return 128 + WTERMSIG(wait_status);
  return WEXITSTATUS(wait_status);
}

}  // namespace

bool require_whole_listing(int status) {
  namespace status_of = platform::interpreter_status;
  switch (status) {
    case status_of::kDone:
    case status_of::kNothingFound:
      return true;
    case status_of::kIncomplete:
      return false;
    case status_of::kOutputFull:
      raise_error(codes::kDiskFull);
    case status_of::kOutputProtected:
      raise_error(codes::kPermissionDenied);
    case status_of::kOutputFault:
      raise_error(codes::kDeviceFault);
    default:
      raise_error(codes::kPathFileAccessError);
  }
}

void FileServices::set_stop_routine(std::function<void(int)> stop) {
  state_->stop = std::move(stop);
}

void FileServices::stop_if_signalled() {
  const int signal = platform::take_deferred_signal();
  if (signal == 0) return;
  if (state_->stop) state_->stop(signal);
  platform::end_as_signal(signal);
}

std::string installed_interpreter(const std::string& program_directory,
                                  std::string_view helper_directory,
                                  const std::function<bool(const std::string&)>& is_program) {
  if (program_directory.empty()) return "";
  const std::filesystem::path directory(program_directory);
  const std::string helper = (directory / helper_directory / "cmdshell").lexically_normal();
  if (is_program(helper)) return helper;
  return (directory / "cmdshell").string();
}

int FileServices::run_command(const Text& command) {
  if (command.length() > kMaxCommand) {
    state_->console.write_notice(
        "the command is " + std::to_string(command.length()) + " characters long, more than the " +
        std::to_string(kMaxCommand) +
        " that the command interpreter takes, and was not run: " + command.bytes());
    raise_error(codes::kIllegalFunctionCall);
  }
  std::vector<std::string> entries;
  std::vector<char*> array;
  char* const* environment = environ;
  if (state_->environment.has_value()) {
    entries = *state_->environment;
    array = environment_array(entries);
    environment = array.data();
  }
  const Interpreter interpreter = find_interpreter(environment);
  const std::string& path = interpreter.path;
  // No command starts once the program has been asked to end.
  stop_if_signalled();
  state_->console.begin_outside_command();
  platform::SpawnOutcome outcome;
  {
    // The command takes the terminal's signals itself; the run stops after it.
    platform::DeferredEnding deferred;
    outcome = platform::spawn_and_wait(path, {path, "/C", command.bytes()}, environment);
  }
  state_->console.end_outside_command();
  stop_if_signalled();
  if (!outcome.started) {
    state_->console.write_notice(not_started_notice(interpreter, outcome.error));
    raise_error(spawn_error_code(outcome.error));
  }
  return command_status(outcome.wait_status);
}

}  // namespace querno
