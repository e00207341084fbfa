// Commands through the command interpreter.
#include "services/run_command.h"

#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/interpreter_status.h"
#include "platform/process.h"
#include "platform/signals.h"
#include "platform/system_calls.h"
#include "services/console.h"
#include "services/error_code.h"
#include "services/error_layer.h"
#include "services/host_errors.h"

namespace querno {
namespace {

constexpr std::size_t kMaxCommand = 124;
constexpr std::string_view kComspec = "COMSPEC=";

void require_short_command(const Text& command, Console& console) {
  if (command.length() <= kMaxCommand) return;
  console.write_notice("the command is " + std::to_string(command.length()) +
                       " characters long, more than the " + std::to_string(kMaxCommand) +
                       " that the command interpreter takes, and was not run: " + command.bytes());
  raise_error(codes::kIllegalFunctionCall);
}

// The interpreter's run of `command`, the one place where the program waits
// for a command. The command takes the terminal's signals itself; a stop
// request that comes meanwhile is held for the run, which stops after it.
platform::SpawnOutcome run_interpreter(const std::string& path, const Text& command,
                                       const std::vector<std::string>& environment) {
  platform::StopRequestHold held;
  return platform::spawn_and_wait(path, {path, "/C", command.bytes()}, environment);
}

// The notice for an interpreter that could not be started: which program,
// where it was looked for, and why.
std::string not_started_notice(const std::string& path, bool from_comspec, int error) {
  if (!from_comspec && path.empty()) {
    return "cannot find the command interpreter cmdshell: the directory of querno cannot be "
           "read (COMSPEC= can name the interpreter)";
  }
  const char* where = from_comspec ? "named by COMSPEC="
                                   : "looked for in " QUERNO_HELPER_DIRECTORY " and beside querno";
  return "cannot start the command interpreter " + path + " (" + where +
         "): " + std::strerror(error);
}

// Where a command that runs inside the program writes on the process's own
// standard output and error: on the screen through the console where they
// show there, else on the descriptor, after what the console has queued.
class ConsoleStreams final : public platform::CommandConsole {
 public:
  explicit ConsoleStreams(Console& console) : console_(console) {}

  int write(int fd, std::string_view bytes) override {
    if ((fd == 1 || fd == 2) && console_.shows(fd)) {
      console_.write_command_output(bytes);
      return 0;
    }
    if (fd == 1 || fd == 2) console_.flush_for_command();
    return platform::write_all(fd, bytes);
  }

  void hand_over() override { console_.hand_over_to_program(); }

 private:
  Console& console_;
};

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

std::string installed_interpreter(const std::string& program_directory,
                                  std::string_view helper_directory,
                                  const std::function<bool(const std::string&)>& is_program) {
  if (program_directory.empty()) return "";
  const std::filesystem::path directory(program_directory);
  const std::string helper = (directory / helper_directory / "cmdshell").lexically_normal();
  if (is_program(helper)) return helper;
  return (directory / "cmdshell").string();
}

CommandRunner::CommandRunner(Console& console, ErrorLayer& errors,
                             platform::CommandInterpreter* inside)
    : console_(console), errors_(errors), inside_(inside) {}

void CommandRunner::set_environment(std::vector<std::string> environment) {
  environment_ = std::move(environment);
  setting_.reset();
}

const std::vector<std::string>& CommandRunner::environment() {
  if (!environment_) environment_ = platform::process_environment();
  return *environment_;
}

CommandRunner::Interpreter CommandRunner::find_interpreter(
    const std::vector<std::string>& environment) {
  for (std::string_view entry : environment) {
    if (entry.substr(0, kComspec.size()) == kComspec) {
      return {std::string(entry.substr(kComspec.size())), true};
    }
  }
  if (!installed_) {
    installed_ = installed_interpreter(platform::executable_directory(), QUERNO_HELPER_DIRECTORY,
                                       platform::is_program_file);
  }
  return {*installed_, false};
}

int CommandRunner::run_inside(const Text& command, const std::string& interpreter_path) {
  if (!setting_) {
    setting_ = platform::InterpreterSetting{
        std::filesystem::path(interpreter_path).parent_path().string(), environment()};
  }
  ConsoleStreams streams(console_);
  console_.begin_inside_command();
  int status = 0;
  {
    // The command runs to its end; a stop request meanwhile waits for it.
    platform::StopRequestHold held;
    status = inside_->run(command.view(), *setting_, streams);
  }
  console_.end_inside_command();
  errors_.stop_if_requested();
  return status;
}

int CommandRunner::run(const Text& command) {
  require_short_command(command, console_);
  const std::vector<std::string>& environment = this->environment();
  const Interpreter interpreter = find_interpreter(environment);
  // No command starts once the run has been asked to stop.
  errors_.stop_if_requested();
  if (inside_ != nullptr && !interpreter.from_comspec && !interpreter.path.empty()) {
    return run_inside(command, interpreter.path);
  }
  console_.begin_outside_command();
  const platform::SpawnOutcome outcome = run_interpreter(interpreter.path, command, environment);
  console_.end_outside_command();
  errors_.stop_if_requested();
  if (!outcome.started) {
    console_.write_notice(
        not_started_notice(interpreter.path, interpreter.from_comspec, outcome.error));
    raise_error(spawn_error_code(outcome.error));
  }
  return outcome.status;
}

}  // namespace querno
