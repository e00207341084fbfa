#include "platform/signals.h"

#include <cerrno>
#include <csignal>

#include "platform/system_calls.h"
#include "platform/xterm.h"

namespace querno::platform {
namespace {

// Written before the handlers are installed (or while they cannot run for
// this terminal), read by the handlers.
int terminal_fd = -1;
termios normal_terminal_mode{};
termios raw_terminal_mode{};
volatile std::sig_atomic_t raw_active = 0;
// Set once the program has had the terminal in raw mode: from then on the
// terminal may show the program's colours and cursor, also while an outside
// command has it in its normal mode.
volatile std::sig_atomic_t terminal_taken = 0;
volatile std::sig_atomic_t resume_requested = 0;
bool installed = false;

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Sends the restoring sequence and the mode found at start, when `needed`.
void restore_terminal(bool needed) {
  if (!needed || terminal_fd < 0) return;
  std::string_view restore = xterm::kRestoreTerminal;
  (void)system_calls().write(terminal_fd, restore.data(), restore.size());
  system_calls().tcsetattr(terminal_fd, TCSANOW, &normal_terminal_mode);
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

void on_ending_signal(int number) {
  int saved_errno = errno;
  restore_terminal(terminal_taken);
  raise_with_default_action(number);
  errno = saved_errno;
}

void on_stop_signal(int number);

// Raw mode again, and a redraw to come, when the program had the terminal.
void take_terminal_again() {
  if (!raw_active || terminal_fd < 0) return;
  system_calls().tcsetattr(terminal_fd, TCSANOW, &raw_terminal_mode);
  resume_requested = 1;
}

void on_continue_signal(int) {
  int saved_errno = errno;
  take_terminal_again();
  errno = saved_errno;
}

void on_stop_signal(int number) {
  int saved_errno = errno;
  restore_terminal(raw_active);
  raise_with_default_action(number);
  // Going on here after SIGCONT, or at once when the stop was discarded (a
  // process group without a shell to continue it does not stop).
  set_action(number, on_stop_signal, SA_RESTART);
  take_terminal_again();
  errno = saved_errno;
}

// Installs `handler` for `number` unless the signal is ignored.
void install(int number, void (*handler)(int), int flags) {
  struct sigaction old_action {};
  if (system_calls().sigaction(number, nullptr, &old_action) != 0) return;
  if (old_action.sa_handler == SIG_IGN) return;
  set_action(number, handler, flags);
}

}  // namespace

void install_terminal_signal_handlers(int fd, const termios& normal_mode, const termios& raw_mode) {
  raw_active = 0;
  terminal_taken = 0;
  terminal_fd = fd;
  normal_terminal_mode = normal_mode;
  raw_terminal_mode = raw_mode;
  if (installed) return;
  installed = true;
  for (int number : kEndingSignals) install(number, on_ending_signal, SA_RESTART);
  install(SIGTSTP, on_stop_signal, SA_RESTART);
  install(SIGCONT, on_continue_signal, SA_RESTART);
}

void set_signal_raw_mode(bool raw) {
  raw_active = raw ? 1 : 0;
  if (raw) terminal_taken = 1;
}

bool take_resume_request() {
  if (!resume_requested) return false;
  resume_requested = 0;
  return true;
}

}  // namespace querno::platform
