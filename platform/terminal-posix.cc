#include "platform/terminal.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <deque>
#include <string>
#include <utility>

#include "platform/signals.h"
#include "platform/system_calls.h"
#include "platform/terminal_description.h"
#include "platform/terminal_locale.h"
#include "platform/terminal_reports.h"
#include "platform/xterm.h"

namespace querno::platform {
namespace {

using Clock = std::chrono::steady_clock;

constexpr TerminalSize kFallbackSize{80, 25};
// How long the start of a cursor report may wait for its rest before its
// bytes count as keys.
constexpr int kHeldReportMilliseconds = 50;

// kTaken: poll() saw input, but another reader of the terminal took it first.
enum class WaitResult { kData, kTaken, kTimeOut, kInterrupted, kClosed };

// The program's own mode: keys arrive one by one, unechoed, with Ctrl-S and
// Ctrl-Q as bytes, and Enter as 13. Ctrl-C, Ctrl-\ and Ctrl-Z send their
// signals (key_mode_of makes them bytes). Output processing stays as it was.
termios raw_mode_of(const termios& normal) {
  termios raw = normal;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | IEXTEN);
  raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  return raw;
}

// The raw mode while keys are read: Ctrl-C, Ctrl-\ and Ctrl-Z are bytes too.
termios key_mode_of(const termios& raw) {
  termios keys = raw;
  keys.c_lflag &= ~static_cast<tcflag_t>(ISIG);
  return keys;
}

// Milliseconds left until `deadline` (never negative), or -1 for no deadline.
int milliseconds_left(const std::optional<Clock::time_point>& deadline) {
  if (!deadline) return -1;
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now());
  return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

std::optional<Clock::time_point> deadline_after(std::optional<std::chrono::milliseconds> timeout) {
  if (!timeout) return std::nullopt;
  return Clock::now() + *timeout;
}

class PosixTerminal final : public Terminal {
 public:
  PosixTerminal();
  ~PosixTerminal() override;
  PosixTerminal(const PosixTerminal&) = delete;
  PosixTerminal& operator=(const PosixTerminal&) = delete;

  bool present() const override { return fd_ >= 0; }
  bool utf8() const override { return utf8_; }
  TerminalSize size() override;
  const TerminalTraits& traits() const override { return traits_; }
  void write(std::string_view bytes) override;
  void flush() override;
  void set_raw_mode(bool raw) override;
  void set_reading_keys(bool reading) override;
  std::optional<CursorPosition> query_cursor(std::chrono::milliseconds timeout) override;
  std::optional<unsigned char> read_byte(std::optional<std::chrono::milliseconds> timeout) override;
  void discard_input() override;
  void set_resume_handler(std::function<void()> redraw) override { redraw_ = std::move(redraw); }

 private:
  bool in_foreground() const;
  // Puts the terminal into the mode the program wants (raw, raw for reading
  // keys, or the mode it had before raw mode was taken), when the program is
  // in the foreground.
  void apply_mode();
  // Before the terminal leaves raw mode: waits, within bounds
  // (CursorReportSchedule::kLatestAnswer), for the answer to a request that
  // is still out, so that it does not arrive while the terminal echoes, for
  // a command or for the shell after the program.
  void settle_reports();
  // Makes sure the program may read the terminal: in the background it stops
  // for terminal input, as a read would make it, until a shell brings it to
  // the foreground. False when that cannot happen (no shell to continue it).
  bool claim_for_input();
  // Waits up to `wait_ms` (-1: for ever) for input and appends what arrived
  // to `into`. Reads without blocking: another reader of the terminal may
  // have taken the bytes that poll() saw. A wait for keys
  // (`until_asked_to_end`) ends as interrupted, at once, while a request to
  // end the program waits to be taken.
  WaitResult wait_and_read(int wait_ms, std::string& into, bool until_asked_to_end = false,
                           std::size_t at_most = 256);
  // Waits up to `wait_ms` for the answer to the request that is out, one
  // byte at a time, so that what is typed after the answer stays in the
  // terminal's input for whoever reads it next (a prompt, the shell); what
  // came before it is kept as input. The last wait's result.
  WaitResult read_until_answered(int wait_ms);
  // True when input waits to be read.
  bool input_waiting();
  // Tells the signal handlers until when the answer to the request that is
  // out may come: until `wait_deadline` while it is waited for, and until the
  // end of the settling wait after that.
  void publish_report_deadline(std::optional<Clock::time_point> wait_deadline);
  // Takes arrived bytes in: cursor reports are picked out (one that answers
  // the request that is out becomes last_report_), everything else is input.
  void take_in(std::string_view bytes);
  void run_resume_handler();
  unsigned char take_pending();

  int fd_ = -1;
  bool utf8_ = true;
  TerminalTraits traits_;
  bool have_normal_mode_ = false;
  termios normal_mode_{};
  termios raw_mode_{};
  // What the program wants, and what it has put the terminal in.
  bool raw_wanted_ = false;
  bool reading_keys_ = false;
  bool raw_applied_ = false;
  bool reading_keys_applied_ = false;
  // The window's size as last asked, and the count of SIGWINCH then.
  std::optional<TerminalSize> size_;
  int size_changes_ = 0;
  CursorReportSchedule reports_;
  xterm::CursorReportReader report_reader_;
  std::optional<CursorPosition> last_report_;
  std::string queued_;
  std::deque<unsigned char> pending_input_;
  std::function<void()> redraw_;
};

PosixTerminal::PosixTerminal() : utf8_(environment_is_utf8()), traits_(describe_this_terminal()) {
  fd_ = retry_on_eintr([] {
    return system_calls().open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK, 0);
  });
  if (fd_ < 0) return;
  have_normal_mode_ = system_calls().tcgetattr(fd_, &normal_mode_) == 0;
  if (!have_normal_mode_) return;
  raw_mode_ = raw_mode_of(normal_mode_);
  install_terminal_signal_handlers(fd_, normal_mode_, raw_mode_,
                                   xterm::restoring_sequence(traits_));
}

PosixTerminal::~PosixTerminal() {
  if (fd_ < 0) return;
  flush();
  set_raw_mode(false);
  system_calls().close(fd_);
}

TerminalSize PosixTerminal::size() {
  // The size changes only with a SIGWINCH: asked again only after one.
  const int changes = window_change_count();
  if (size_ && size_changes_ == changes) return *size_;
  winsize window{};
  if (fd_ < 0 || system_calls().get_window_size(fd_, &window) != 0) return kFallbackSize;
  if (window.ws_col == 0 || window.ws_row == 0) return kFallbackSize;
  size_ = TerminalSize{window.ws_col, window.ws_row};
  size_changes_ = changes;
  return *size_;
}

void PosixTerminal::write(std::string_view bytes) {
  if (fd_ >= 0) queued_.append(bytes);
}

void PosixTerminal::flush() {
  if (fd_ < 0) return;
  run_resume_handler();
  std::string bytes;
  bytes.swap(queued_);
  write_all(fd_, bytes);
}

void PosixTerminal::set_raw_mode(bool raw) {
  if (fd_ < 0 || !have_normal_mode_ || raw == raw_wanted_) return;
  raw_wanted_ = raw;
  apply_mode();
}

void PosixTerminal::set_reading_keys(bool reading) {
  if (reading == reading_keys_) return;
  reading_keys_ = reading;
  set_signal_reading_keys(reading);
  if (fd_ < 0 || !have_normal_mode_) return;
  apply_mode();
}

bool PosixTerminal::in_foreground() const {
  const pid_t foreground = system_calls().tcgetpgrp(fd_);
  // A terminal that cannot tell (not the controlling one) counts as ours.
  return foreground < 0 || foreground == system_calls().getpgrp();
}

void PosixTerminal::apply_mode() {
  const bool keys_changed = raw_wanted_ && reading_keys_ != reading_keys_applied_;
  if ((raw_wanted_ == raw_applied_ && !keys_changed) || !in_foreground()) return;
  if (!raw_wanted_) {
    settle_reports();
    // The signal handlers must not touch the terminal any more.
    set_signal_raw_mode(false);
    retry_on_eintr([&] { return system_calls().tcsetattr(fd_, TCSANOW, &normal_mode_); });
    raw_applied_ = false;
    reading_keys_applied_ = false;
    return;
  }
  if (!raw_applied_) {
    // The mode to go back to is the one the terminal has now: a pager, or
    // the shell, may have changed it since the program started.
    termios current{};
    if (system_calls().tcgetattr(fd_, &current) != 0) return;
    if (std::memcmp(&current, &normal_mode_, sizeof current) != 0) {
      normal_mode_ = current;
      raw_mode_ = raw_mode_of(current);
      update_signal_terminal_modes(normal_mode_, raw_mode_);
    }
  }
  const termios mode = reading_keys_ ? key_mode_of(raw_mode_) : raw_mode_;
  // The modes differ only in their input flags, so nothing written before
  // needs to drain first; waiting for it would cost every outside command.
  retry_on_eintr([&] { return system_calls().tcsetattr(fd_, TCSANOW, &mode); });
  raw_applied_ = true;
  reading_keys_applied_ = reading_keys_;
  set_signal_raw_mode(true);
}

void PosixTerminal::settle_reports() {
  const std::optional<Clock::time_point> until = reports_.settle_deadline();
  if (!until) return;
  while (reports_.outstanding()) {
    const WaitResult result = read_until_answered(milliseconds_left(until));
    if (result == WaitResult::kTimeOut || result == WaitResult::kClosed) return;
  }
}

WaitResult PosixTerminal::read_until_answered(int wait_ms) {
  std::string arrived;
  const WaitResult result = wait_and_read(wait_ms, arrived, false, 1);
  take_in(arrived);
  return result;
}

bool PosixTerminal::input_waiting() {
  pollfd wanted{fd_, POLLIN, 0};
  return system_calls().poll(&wanted, 1, 0) > 0 && (wanted.revents & POLLIN) != 0;
}

bool PosixTerminal::claim_for_input() {
  for (;;) {
    if (in_foreground()) {
      apply_mode();
      return true;
    }
    const int continued = continue_signal_count();
    system_calls().kill(0, SIGTTIN);
    if (continue_signal_count() == continued) return false;
  }
}

std::optional<CursorPosition> PosixTerminal::query_cursor(std::chrono::milliseconds timeout) {
  // In the background the answer would go to the foreground's reader.
  if (fd_ < 0 || !in_foreground()) return std::nullopt;
  apply_mode();
  // Keys typed ahead are not read here: they wait for a prompt, or for the
  // shell after the program, whole. So no request goes out when any wait:
  // its answer would come after them.
  if (!reports_.may_request() || input_waiting()) return std::nullopt;
  const Clock::time_point now = Clock::now();
  const auto deadline = now + reports_.request(now, timeout);
  publish_report_deadline(deadline);
  write(xterm::kCursorReportRequest);
  flush();
  last_report_.reset();
  for (;;) {
    const WaitResult result = read_until_answered(milliseconds_left(deadline));
    if (last_report_) return std::exchange(last_report_, std::nullopt);
    if (result == WaitResult::kTimeOut || result == WaitResult::kClosed) break;
    if (milliseconds_left(deadline) == 0) break;
  }
  // The request stays out, and its answer may still come: it is dropped
  // when it does.
  publish_report_deadline(std::nullopt);
  return std::nullopt;
}

void PosixTerminal::publish_report_deadline(std::optional<Clock::time_point> wait_deadline) {
  std::optional<Clock::time_point> until = reports_.settle_deadline();
  if (wait_deadline && (!until || *wait_deadline > *until)) until = wait_deadline;
  if (!reports_.outstanding()) until.reset();
  set_signal_report_deadline(until);
}

std::optional<unsigned char> PosixTerminal::read_byte(
    std::optional<std::chrono::milliseconds> timeout) {
  if (!pending_input_.empty()) return take_pending();
  if (fd_ < 0 || !claim_for_input()) return std::nullopt;
  auto deadline = deadline_after(timeout);
  for (;;) {
    int wait = milliseconds_left(deadline);
    const bool holding = report_reader_.holding();
    if (holding && (wait < 0 || wait > kHeldReportMilliseconds)) wait = kHeldReportMilliseconds;
    std::string arrived;
    WaitResult result = wait_and_read(wait, arrived, true);
    take_in(arrived);
    if (!pending_input_.empty()) return take_pending();
    if (result == WaitResult::kInterrupted && stop_request_waiting()) return std::nullopt;
    if (result == WaitResult::kTimeOut && holding) {
      // No report after all: its bytes are keys.
      std::string held = report_reader_.release();
      pending_input_.insert(pending_input_.end(), held.begin(), held.end());
      return take_pending();
    }
    if (result == WaitResult::kClosed) return std::nullopt;
    if (result == WaitResult::kInterrupted) run_resume_handler();
    if (deadline && milliseconds_left(deadline) == 0) return std::nullopt;
  }
}

void PosixTerminal::discard_input() {
  pending_input_.clear();
  if (fd_ < 0 || !claim_for_input()) return;
  for (;;) {
    std::string dropped;
    WaitResult result = wait_and_read(0, dropped);
    take_in(dropped);
    if (result == WaitResult::kInterrupted) continue;
    if (result != WaitResult::kData) break;
  }
  report_reader_.release();
  pending_input_.clear();
}

WaitResult PosixTerminal::wait_and_read(int wait_ms, std::string& into, bool until_asked_to_end,
                                        std::size_t at_most) {
  pollfd wanted{fd_, POLLIN, 0};
  int ready = until_asked_to_end ? poll_unless_ending(&wanted, 1, wait_ms)
                                 : system_calls().poll(&wanted, 1, wait_ms);
  if (ready < 0) return errno == EINTR ? WaitResult::kInterrupted : WaitResult::kClosed;
  if (ready == 0) return WaitResult::kTimeOut;
  if ((wanted.revents & POLLIN) == 0) return WaitResult::kClosed;
  char buffer[256];
  ssize_t count = system_calls().read(fd_, buffer, std::min(at_most, sizeof buffer));
  if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return WaitResult::kTaken;
  if (count < 0) return errno == EINTR ? WaitResult::kInterrupted : WaitResult::kClosed;
  if (count == 0) return WaitResult::kClosed;
  into.append(buffer, static_cast<std::size_t>(count));
  return WaitResult::kData;
}

void PosixTerminal::take_in(std::string_view bytes) {
  std::string other_input;
  for (unsigned char byte : bytes) {
    std::optional<CursorPosition> report = report_reader_.take(byte, other_input);
    // A report that answers the request that is out; a late one, or one that
    // nobody asked for, is dropped.
    if (!report || !reports_.answered(Clock::now())) continue;
    last_report_ = report;
    publish_report_deadline(std::nullopt);
  }
  pending_input_.insert(pending_input_.end(), other_input.begin(), other_input.end());
}

void PosixTerminal::run_resume_handler() {
  const bool resumed = take_resume_request();
  const bool resized = take_resize_request();
  // In the background the terminal shows someone else's screen.
  if ((!resumed && !resized) || !in_foreground()) return;
  if (redraw_) redraw_();
}

unsigned char PosixTerminal::take_pending() {
  unsigned char byte = pending_input_.front();
  pending_input_.pop_front();
  return byte;
}

// Standard output and input over file descriptors 1 and 0.
class PosixStandardStreams final : public StandardStreams {
 public:
  bool output_is_console() override { return is_console(STDOUT_FILENO, output_console_); }
  bool input_is_console() override { return is_console(STDIN_FILENO, input_console_); }
  bool error_is_console() override { return is_console(STDERR_FILENO, error_console_); }
  void write_output(std::string_view bytes) override { queued_.append(bytes); }
  void flush_output() override;
  void write_error(std::string_view bytes) override { write_all(STDERR_FILENO, bytes); }
  std::optional<unsigned char> read_input_byte() override;

 private:
  // Whether `fd` is this process's controlling terminal, found out once.
  static bool is_console(int fd, std::optional<bool>& known);

  std::optional<bool> output_console_;
  std::optional<bool> input_console_;
  std::optional<bool> error_console_;
  std::string queued_;
};

bool PosixStandardStreams::is_console(int fd, std::optional<bool>& known) {
  if (known) return *known;
  known = system_calls().isatty(fd) == 1 && system_calls().tcgetsid(fd) == system_calls().getsid(0);
  return *known;
}

void PosixStandardStreams::flush_output() {
  std::string bytes;
  bytes.swap(queued_);
  write_all(STDOUT_FILENO, bytes);
}

std::optional<unsigned char> PosixStandardStreams::read_input_byte() {
  // A pipe may keep the program waiting: a request to end cuts the wait short.
  for (;;) {
    pollfd wanted{STDIN_FILENO, POLLIN, 0};
    if (poll_unless_ending(&wanted, 1, -1) >= 0 || errno != EINTR) break;
    if (stop_request_waiting()) return std::nullopt;
  }
  // One byte at a time: the descriptor is shared with the commands that the
  // program runs, which must find the rest of the input where it stands.
  unsigned char byte = 0;
  ssize_t count = retry_on_eintr([&] { return system_calls().read(STDIN_FILENO, &byte, 1); });
  if (count != 1) return std::nullopt;
  return byte;
}

}  // namespace

std::unique_ptr<Terminal> make_posix_terminal() { return std::make_unique<PosixTerminal>(); }

std::unique_ptr<StandardStreams> make_posix_standard_streams() {
  return std::make_unique<PosixStandardStreams>();
}

}  // namespace querno::platform
