// The services of one run, wired together. The batch logic reaches every
// service through a Runtime; tests build one over fakes.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/command_interpreter.h"
#include "platform/host_files.h"
#include "platform/signals.h"
#include "platform/terminal.h"
#include "services/console.h"
#include "services/error_layer.h"
#include "services/files.h"
#include "services/keyboard.h"
#include "services/probe.h"
#include "services/run_command.h"

namespace querno {

// querno's answer to --help (with `help` as the text) and --version as the
// only argument, on standard output before any service is set up
// (platform/conventional_options.h): the exit status, or nullopt for every
// other command line.
std::optional<int> answer_conventional_option(std::span<const std::string_view> arguments,
                                              std::string_view help);

class Runtime final : public EndServices {
 public:
  // Builds the services over the given host layer; the commands run in
  // `interpreter` when there is one (CommandRunner). While they live, an
  // allocation that fails ends the program through them
  // (end_out_of_memory_through).
  Runtime(std::unique_ptr<platform::Terminal> terminal,
          std::unique_ptr<platform::StandardStreams> streams,
          std::unique_ptr<platform::HostFiles> host,
          platform::CommandInterpreter* interpreter = nullptr);
  ~Runtime() override;

  // The services of this process: its terminal, standard streams and files,
  // with `interpreter`, the interpreter linked into the program, when there
  // is one. First gives every closed standard descriptor /dev/null; null
  // when that cannot be done (a line on standard error says so), and then
  // nothing has been opened.
  static std::unique_ptr<Runtime> make_posix(platform::CommandInterpreter* interpreter = nullptr);

  Console& console() { return *console_; }
  FileServices& files() { return *files_; }
  CommandRunner& commands() { return *commands_; }
  Keyboard& keyboard() { return *keyboard_; }
  ErrorLayer& errors() { return errors_; }

  void probe_files(const Text& spec) { querno::probe_files(spec, *host_, *console_); }
  // The current directory as the probe's heading names it ("C:\WORK"); ""
  // when the host cannot tell it.
  std::string current_directory_name();

  // EndServices
  void close_all_files() override;
  void write_report(std::string_view bytes) override;
  bool input_or_output_redirected() override;
  void wait_for_key_after_pause() override;
  // Hands the console back; from then on a request to end the program ends
  // it at once.
  void hand_back_console() override;
  void end_as_signal(int number) override;
  // The stop request that the program's signals noted (platform/signals.h).
  int take_stop_request() override;
  void write_notice(std::string_view line) override;
  void release_without_memory() override;

 private:
  std::unique_ptr<platform::Terminal> terminal_;
  std::unique_ptr<platform::StandardStreams> streams_;
  std::unique_ptr<platform::HostFiles> host_;
  ErrorLayer errors_{*this};
  std::unique_ptr<Console> console_;
  std::unique_ptr<FileServices> files_;
  std::unique_ptr<CommandRunner> commands_;
  std::unique_ptr<Keyboard> keyboard_;
  // In the process's own runtime: SIGHUP, SIGINT, SIGQUIT and SIGTERM are
  // held as stop requests, for the run to stop in its own time, until the
  // console is handed back.
  std::unique_ptr<platform::StopRequestHold> stop_requests_;
};

}  // namespace querno
