#include "platform/signals.h"

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <iterator>
#include <string_view>

#include "platform/system_calls.h"

namespace querno::platform {
namespace {

// Written before the handlers are installed (or while they cannot run for
// this terminal), read by the handlers.
int terminal_fd = -1;
termios normal_terminal_mode{};
termios raw_terminal_mode{};
// The bytes that put the terminal back.
char restore_bytes[64];
std::size_t restore_length = 0;
volatile std::sig_atomic_t raw_active = 0;
volatile std::sig_atomic_t reading_keys = 0;
// Set once the program has had the terminal in raw mode: from then on the
// terminal may show the program's colours and cursor, also while an outside
// command has it in its normal mode.
volatile std::sig_atomic_t terminal_taken = 0;
volatile std::sig_atomic_t resume_requested = 0;
volatile std::sig_atomic_t resize_requested = 0;
volatile std::sig_atomic_t window_changes = 0;
volatile std::sig_atomic_t continue_signals = 0;
// How many StopRequestHold objects live.
volatile std::sig_atomic_t holds = 0;
// The signal of the stop request noted, or 0.
volatile std::sig_atomic_t stop_request = 0;
// Set once a stop request has been taken: the program is stopping.
volatile std::sig_atomic_t stop_under_way = 0;
// Until when (milliseconds of CLOCK_MONOTONIC) the answer to a
// cursor-position request may still come; -1 when none is on its way.
std::atomic<long long> report_deadline_ms{-1};
static_assert(std::atomic<long long>::is_always_lock_free);
volatile std::sig_atomic_t child_starting = 0;
// Set while a write past the file-size limit is to fail with EFBIG only
// (FileSizeSignalIgnored).
volatile std::sig_atomic_t file_size_signal_passes = 0;
// True when the handler below has SIGXFSZ.
bool file_size_handled = false;
// The command that runs now, which each stop request reaches too; 0 for none.
volatile std::sig_atomic_t command_pid = 0;
static_assert(sizeof(std::sig_atomic_t) >= sizeof(pid_t));
bool installed = false;
// The name that the line of a signal that ends the program at once begins
// with; null for no line.
const char* ending_program = nullptr;

// The signals whose default action ends the program, besides SIGKILL, which
// cannot be caught, SIGPIPE, which the program does not end on, and the
// real-time signals.
constexpr int kEndingSignals[] = {SIGHUP,  SIGINT,  SIGQUIT,   SIGILL,  SIGTRAP, SIGABRT, SIGBUS,
                                  SIGFPE,  SIGUSR1, SIGSEGV,   SIGUSR2, SIGALRM, SIGTERM, SIGSTKFLT,
                                  SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSYS};

// The signals by which a user or the system asks the program to end: these
// are held as stop requests (StopRequestHold).
constexpr int kRequestsToEnd[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM};

bool asks_to_end(int number) {
  return std::find(std::begin(kRequestsToEnd), std::end(kRequestsToEnd), number) !=
         std::end(kRequestsToEnd);
}

// True unless the program is known to be in the background of its terminal,
// where changing the terminal's mode would stop it (SIGTTOU).
bool in_foreground() {
  const pid_t foreground = system_calls().tcgetpgrp(terminal_fd);
  return foreground < 0 || foreground == system_calls().getpgrp();
}

long long monotonic_milliseconds() {
  timespec now{};
  system_calls().clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// In raw mode, waits until the answer to the cursor-position request that is
// out has come, at most until its deadline, and drops what arrived meanwhile:
// the answer would otherwise wait in the terminal's input for the shell, and
// be echoed there. Keys typed meanwhile are dropped with it.
void drop_report_on_the_way() {
  const long long until = report_deadline_ms.exchange(-1);
  if (until < 0 || !raw_active) return;
  for (long long left = until - monotonic_milliseconds(); left > 0;
       left = until - monotonic_milliseconds()) {
    pollfd wanted{terminal_fd, POLLIN, 0};
    const int ready = system_calls().poll(&wanted, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0 || (wanted.revents & POLLIN) == 0) return;
    char bytes[64];
    const ssize_t count = system_calls().read(terminal_fd, bytes, sizeof bytes);
    if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
    if (count <= 0) return;
    // A report ends in 'R'.
    if (std::memchr(bytes, 'R', static_cast<std::size_t>(count)) != nullptr) return;
  }
}

// Sends the restoring sequence and the mode found at start, when `needed`.
// In the background the terminal is someone else's: nothing is sent then.
void restore_terminal(bool needed) {
  if (!needed || terminal_fd < 0 || !in_foreground()) return;
  drop_report_on_the_way();
  (void)system_calls().write(terminal_fd, restore_bytes, restore_length);
  system_calls().tcsetattr(terminal_fd, TCSANOW, &normal_terminal_mode);
}

// "PROGRAM: ended at once by signal N" on standard error, built without
// allocating.
void write_ending_line(int number) {
  if (ending_program == nullptr) return;
  char line[128];
  std::size_t length = 0;
  auto append = [&](std::string_view text) {
    const std::size_t count = std::min(text.size(), sizeof line - length);
    std::memcpy(line + length, text.data(), count);
    length += count;
  };
  char digits[12];
  char* first = std::end(digits);
  unsigned rest = static_cast<unsigned>(number);
  do {
    *--first = static_cast<char>('0' + rest % 10);
    rest /= 10;
  } while (rest != 0);
  append(ending_program);
  append(": ended at once by signal ");
  append(std::string_view(first, static_cast<std::size_t>(std::end(digits) - first)));
  append("\n");
  (void)system_calls().write(STDERR_FILENO, line, length);
}

void set_action(int number, void (*handler)(int), int flags) {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_flags = flags;
  sigemptyset(&action.sa_mask);
  system_calls().sigaction(number, &action, nullptr);
}

// Delivers `number` again with its default action, now.
void raise_with_default_action(int number) {
  set_action(number, SIG_DFL, 0);
  sigset_t unblock;
  sigemptyset(&unblock);
  sigaddset(&unblock, number);
  system_calls().sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
  system_calls().raise(number);
}

// In a child that is starting (ChildStarting), the signal's default action
// and true; false elsewhere.
bool acted_as_default(int number) {
  if (!child_starting) return false;
  const int saved_errno = errno;
  raise_with_default_action(number);
  errno = saved_errno;
  return true;
}

void on_ending_signal(int number) {
  if (acted_as_default(number)) return;
  if (number == SIGXFSZ && file_size_signal_passes) return;
  int saved_errno = errno;
  if (asks_to_end(number) && command_pid > 0) system_calls().kill(command_pid, number);
  if (holds > 0 && asks_to_end(number) && stop_request == 0 && !stop_under_way) {
    stop_request = number;
    errno = saved_errno;
    return;
  }
  restore_terminal(terminal_taken);
  write_ending_line(number);
  raise_with_default_action(number);
  errno = saved_errno;
}

// A write to a pipe that nobody reads fails with EPIPE. A handler rather than
// SIG_IGN, so that the programs started get SIGPIPE at its default action.
void on_broken_pipe(int number) { acted_as_default(number); }

void on_stop_signal(int number);

// Raw mode again, and a redraw to come, when the program had the terminal.
void take_terminal_again() {
  if (!raw_active || terminal_fd < 0 || !in_foreground()) return;
  termios mode = raw_terminal_mode;
  if (reading_keys) mode.c_lflag &= ~static_cast<tcflag_t>(ISIG);
  system_calls().tcsetattr(terminal_fd, TCSANOW, &mode);
  resume_requested = 1;
}

void on_continue_signal(int number) {
  if (acted_as_default(number)) return;
  int saved_errno = errno;
  continue_signals = continue_signals + 1;
  take_terminal_again();
  errno = saved_errno;
}

void on_stop_signal(int number) {
  if (acted_as_default(number)) return;
  int saved_errno = errno;
  restore_terminal(raw_active);
  raise_with_default_action(number);
  // Going on here after SIGCONT, or at once when the stop was discarded (a
  // process group without a shell to continue it does not stop).
  set_action(number, on_stop_signal, SA_RESTART);
  take_terminal_again();
  errno = saved_errno;
}

void on_window_change(int) {
  window_changes = window_changes + 1;
  resize_requested = 1;
}

// Installs `handler` for `number` when the signal is at its default action:
// one that is ignored stays ignored, and one that has a handler keeps it.
void install(int number, void (*handler)(int), int flags) {
  struct sigaction old_action {};
  if (system_calls().sigaction(number, nullptr, &old_action) != 0) return;
  if ((old_action.sa_flags & SA_SIGINFO) != 0 || old_action.sa_handler != SIG_DFL) return;
  set_action(number, handler, flags);
  if (number == SIGXFSZ) file_size_handled = true;
}

}  // namespace

void install_signal_handlers() {
  if (installed) return;
  installed = true;
  for (int number : kEndingSignals) install(number, on_ending_signal, SA_RESTART);
  for (int number = SIGRTMIN; number <= SIGRTMAX; ++number) {
    install(number, on_ending_signal, SA_RESTART);
  }
  install(SIGPIPE, on_broken_pipe, SA_RESTART);
  install(SIGTSTP, on_stop_signal, SA_RESTART);
  install(SIGCONT, on_continue_signal, SA_RESTART);
  install(SIGWINCH, on_window_change, SA_RESTART);
}

void name_ending_signals(const char* program) { ending_program = program; }

FileSizeSignalIgnored::FileSizeSignalIgnored() : by_handler_(file_size_handled) {
  if (!by_handler_) system_calls().sigaction(SIGXFSZ, nullptr, &saved_);
  resume();
}

FileSizeSignalIgnored::~FileSizeSignalIgnored() { pause(); }

void FileSizeSignalIgnored::pause() {
  if (by_handler_) {
    file_size_signal_passes = 0;
    return;
  }
  system_calls().sigaction(SIGXFSZ, &saved_, nullptr);
}

void FileSizeSignalIgnored::resume() {
  if (by_handler_) {
    file_size_signal_passes = 1;
    return;
  }
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  system_calls().sigaction(SIGXFSZ, &ignore, nullptr);
}

void install_terminal_signal_handlers(int fd, const termios& normal_mode, const termios& raw_mode,
                                      std::string_view restore) {
  restore_length = std::min(restore.size(), sizeof restore_bytes);
  std::memcpy(restore_bytes, restore.data(), restore_length);
  raw_active = 0;
  reading_keys = 0;
  terminal_taken = 0;
  terminal_fd = fd;
  normal_terminal_mode = normal_mode;
  raw_terminal_mode = raw_mode;
  install_signal_handlers();
}

void set_signal_raw_mode(bool raw) {
  raw_active = raw ? 1 : 0;
  if (raw) terminal_taken = 1;
}

void set_signal_reading_keys(bool reading) { reading_keys = reading ? 1 : 0; }

void update_signal_terminal_modes(const termios& normal_mode, const termios& raw_mode) {
  sigset_t all;
  sigset_t saved;
  sigfillset(&all);
  system_calls().sigprocmask(SIG_BLOCK, &all, &saved);
  normal_terminal_mode = normal_mode;
  raw_terminal_mode = raw_mode;
  system_calls().sigprocmask(SIG_SETMASK, &saved, nullptr);
}

bool take_resize_request() {
  if (!resize_requested) return false;
  resize_requested = 0;
  return true;
}

int continue_signal_count() { return continue_signals; }

int window_change_count() { return window_changes; }

bool take_resume_request() {
  if (!resume_requested) return false;
  resume_requested = 0;
  return true;
}

StopRequestHold::StopRequestHold() { holds = holds + 1; }

StopRequestHold::~StopRequestHold() { holds = holds - 1; }

void set_signal_command(pid_t pid) { command_pid = pid; }

ChildStarting::ChildStarting() { child_starting = 1; }

ChildStarting::~ChildStarting() { child_starting = 0; }

int take_stop_request() {
  const int number = stop_request;
  if (number == 0) return 0;
  stop_under_way = 1;
  stop_request = 0;
  return number;
}

bool stop_request_waiting() { return stop_request != 0; }

int waiting_stop_request() { return stop_request; }

int poll_unless_ending(pollfd* fds, nfds_t count, int timeout_ms) {
  sigset_t requests;
  sigemptyset(&requests);
  for (int number : kRequestsToEnd) sigaddset(&requests, number);
  for (int number : {SIGTSTP, SIGCONT, SIGWINCH}) sigaddset(&requests, number);
  sigset_t before;
  system_calls().sigprocmask(SIG_BLOCK, &requests, &before);
  // With the requests blocked, none can be noted between this test and the
  // wait, which lets them in again.
  int ready = -1;
  errno = EINTR;
  if (stop_request == 0 && !resume_requested && !resize_requested) {
    const timespec timeout{timeout_ms / 1000, (timeout_ms % 1000) * 1000000L};
    ready = system_calls().ppoll(fds, count, timeout_ms < 0 ? nullptr : &timeout, &before);
  }
  const int saved_errno = errno;
  system_calls().sigprocmask(SIG_SETMASK, &before, nullptr);
  errno = saved_errno;
  return ready;
}

void set_signal_report_deadline(std::optional<std::chrono::steady_clock::time_point> until) {
  if (!until) {
    report_deadline_ms = -1;
    return;
  }
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      *until - std::chrono::steady_clock::now());
  report_deadline_ms = monotonic_milliseconds() + std::max<long long>(left.count(), 0);
}

void restore_terminal_now() {
  restore_terminal(terminal_taken);
  // Put back once: a signal that ends the program after this leaves it be.
  terminal_taken = 0;
  raw_active = 0;
}

void end_as_signal(int number) {
  raise_with_default_action(number);
  // Only a signal whose default action does not end the program comes back.
  _exit(128 + number);
}

}  // namespace querno::platform
