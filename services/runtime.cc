#include "services/runtime.h"

#include <string>

#include "platform/conventional_options.h"
#include "platform/process_streams.h"
#include "platform/signals.h"
#include "platform/system_calls.h"

namespace querno {

std::optional<int> answer_conventional_option(std::span<const std::string_view> arguments,
                                              std::string_view help) {
  return platform::answer_conventional_option(arguments, {"querno", help});
}

Runtime::Runtime(std::unique_ptr<platform::Terminal> terminal,
                 std::unique_ptr<platform::StandardStreams> streams,
                 std::unique_ptr<platform::HostFiles> host,
                 platform::CommandInterpreter* interpreter)
    : terminal_(std::move(terminal)), streams_(std::move(streams)), host_(std::move(host)) {
  // Before the console takes the terminal over, which then needs giving back.
  end_out_of_memory_through(this);
  console_ = std::make_unique<Console>(*terminal_, *streams_);
  files_ = std::make_unique<FileServices>(*host_, *console_, errors_);
  commands_ = std::make_unique<CommandRunner>(*console_, errors_, interpreter);
  keyboard_ = std::make_unique<Keyboard>(*console_, errors_, *terminal_, *streams_);
}

Runtime::~Runtime() { end_out_of_memory_through(nullptr); }

std::unique_ptr<Runtime> Runtime::make_posix(platform::CommandInterpreter* interpreter) {
  // Before the terminal or any file is opened, so that none of them takes the
  // number of a closed standard descriptor.
  if (!platform::open_closed_standard_streams().secured) {
    platform::write_all(STDERR_FILENO,
                        "querno: cannot open /dev/null onto a closed standard stream; nothing "
                        "was done\n");
    return nullptr;
  }
  platform::install_signal_handlers();
  platform::name_ending_signals("querno");
  // Before the terminal is taken over, whose first cursor report is waited for.
  auto held = std::make_unique<platform::StopRequestHold>();
  auto runtime = std::make_unique<Runtime>(platform::make_posix_terminal(),
                                           platform::make_posix_standard_streams(),
                                           platform::make_posix_host_files(), interpreter);
  runtime->stop_requests_ = std::move(held);
  return runtime;
}

std::string Runtime::current_directory_name() {
  const platform::HostPath current = host_->current_directory();
  if (!current.ok()) return "";
  return std::string{host_->current_drive()} + ":\\" + current.path;
}

void Runtime::close_all_files() { files_->close_all(); }

void Runtime::write_report(std::string_view bytes) {
  console_->make_colours_readable();
  // CR LF is one line end; every other byte goes out as the console writes it.
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') {
      console_->line_end();
      ++i;
      continue;
    }
    console_->write_char(static_cast<std::uint8_t>(bytes[i]));
  }
  console_->flush();
}

bool Runtime::input_or_output_redirected() {
  return !streams_->input_is_console() || !streams_->output_is_console();
}

void Runtime::wait_for_key_after_pause() { keyboard_->wait_for_key_after_pause(); }

void Runtime::hand_back_console() {
  console_->hand_back();
  stop_requests_.reset();
}

void Runtime::end_as_signal(int number) { platform::end_as_signal(number); }

int Runtime::take_stop_request() { return platform::take_stop_request(); }

void Runtime::write_notice(std::string_view line) { console_->write_notice(line); }

void Runtime::release_without_memory() {
  if (files_ != nullptr) {
    try {
      files_->close_all();
    } catch (const Failure&) {
      // As at any end: a failure while closing files goes nowhere.
    }
  }
  if (console_ != nullptr) console_->flush_as_queued();
  platform::restore_terminal_now();
}

}  // namespace querno
