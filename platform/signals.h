// The program's signals: the terminal is put back whenever a signal ends or
// stops the program, and taken again when the program goes on; a run is
// stopped between two commands, not inside one; a closed pipe does not end
// the program.
//
// Every signal whose default action ends the program (SIGKILL aside, which no
// program can catch): once the terminal has been in raw mode (also while an
// outside command has it in its normal mode, so that the colours and cursor
// shape the command was given do not outlast the program), the handler sends
// the terminal's restoring sequence and restores the terminal mode found at
// start, then
// the signal is raised again with its default action, so the program ends as
// the signal says. Before the terminal leaves raw mode there, an answer to a
// cursor-position request that is on its way is waited for (within bounds)
// and dropped, so that the terminal does not echo it in its normal mode.
// While stop requests are held (StopRequestHold), the first of SIGHUP,
// SIGINT, SIGQUIT and SIGTERM is only noted as a stop request instead; a
// second one ends the program at once, and so does one that comes after the
// first was taken. Each of them reaches the command that runs too
// (set_signal_command).
// SIGPIPE: a write to a pipe that nobody reads fails with EPIPE; the program
// goes on. The programs it starts get SIGPIPE at its default action.
// SIGTSTP: while the terminal is in raw mode, the same restoration, then the
// program stops. SIGCONT, and a stop that the system discards (a process
// group that no shell watches): while the terminal was in raw mode, raw mode
// comes back and a resume request is noted for take_resume_request(), so that
// the screen is drawn again from ordinary code. SIGWINCH notes a resize
// request for take_resize_request().
// In the background of the terminal (another process group in its
// foreground) the handlers leave the terminal alone: changing its mode there
// would stop the program.
// A signal that was ignored at start stays ignored, and one that already has
// a handler (a sanitizer's) keeps it. The handlers only write constants and
// digits, call tcsetattr, poll, read and raise: all async-signal-safe.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <optional>
#include <string_view>

namespace querno::platform {

// Installs the handlers, once; later calls do nothing.
void install_signal_handlers();

// From now on a signal that the handlers let end the program at once (not
// one that waits for the run to stop) first writes `program` (a text that
// lives as long as the program), ": ended at once by signal N" and a line end
// on standard error, once the terminal is back.
void name_ending_signals(const char* program);

// Installs the handlers when that has not happened yet, and makes terminal
// `fd`, with its mode at start and its raw mode, the one they put back, with
// `restore` (xterm::restoring_sequence; at most 64 bytes are kept).
void install_terminal_signal_handlers(int fd, const termios& normal_mode, const termios& raw_mode,
                                      std::string_view restore);

// Replaces the modes that the handlers put back and take again, with every
// signal blocked meanwhile, so that no handler sees half of them.
void update_signal_terminal_modes(const termios& normal_mode, const termios& raw_mode);

// Tells the handlers whether the terminal is in raw mode now.
void set_signal_raw_mode(bool raw);
// Tells the handlers whether the program reads keys now: its raw mode, when
// it comes back after a stop, then makes Ctrl-C, Ctrl-\ and Ctrl-Z bytes.
void set_signal_reading_keys(bool reading);

// Until when the terminal's answer to the cursor-position request that is out
// may still come; nullopt when no request is out. A handler that puts the
// terminal back waits for the answer until then.
void set_signal_report_deadline(std::optional<std::chrono::steady_clock::time_point> until);

// True once after the program went on (SIGCONT) while the terminal was in raw
// mode.
bool take_resume_request();

// True once after the terminal's window changed its size (SIGWINCH).
bool take_resize_request();

// How many times the program went on after a stop (SIGCONT) so far, and how
// many times the window changed its size (SIGWINCH).
int continue_signal_count();
int window_change_count();

// While an object lives, SIGHUP, SIGINT, SIGQUIT and SIGTERM do not end the
// program at once: the first of them is noted as a stop request for
// take_stop_request(). For a whole run, which stops in its own time, and for
// the wait for an outside command, so that the run stops once the command has
// ended. Objects may nest: requests are held until the last of them has gone.
class StopRequestHold {
 public:
  StopRequestHold();
  ~StopRequestHold();
  StopRequestHold(const StopRequestHold&) = delete;
  StopRequestHold& operator=(const StopRequestHold&) = delete;
};

// The signal of the stop request noted while requests were held, or 0.
// Taking one means that the program is stopping: from then on each of those
// signals ends it at once.
int take_stop_request();

// True while a noted stop request waits to be taken.
bool stop_request_waiting();
// The signal of the stop request that waits to be taken, or 0; it stays
// there for take_stop_request().
int waiting_stop_request();

// poll(), except that it gives -1 with errno EINTR without waiting while a
// stop request waits to be taken or a resume or resize request waits for its
// redraw, and as soon as one of them comes during the wait. For the waits
// that only the user ends (for a key), which a request to end the program
// must cut short, and during which the screen must be drawn again when the
// program comes back from a stop or the window changes.
int poll_unless_ending(pollfd* fds, nfds_t count, int timeout_ms);

// Makes the process `pid` the command that runs now (0: none): each stop
// request (SIGHUP, SIGINT, SIGQUIT or SIGTERM) that the program gets, held or
// not, is sent to it too, so that it stops with the run while the program
// waits for its end, and goes on writing nothing after the program has said
// that it stopped.
void set_signal_command(pid_t pid);

// While an object lives, the handlers do what each signal's default action
// does, and nothing else. For the start of a program with vfork: the child
// shares the program's memory until it has replaced itself, and a handler
// that runs there must touch none of it. Made while every signal is blocked
// in the program, so that no handler of the program itself sees it.
class ChildStarting {
 public:
  ChildStarting();
  ~ChildStarting();
  ChildStarting(const ChildStarting&) = delete;
  ChildStarting& operator=(const ChildStarting&) = delete;
};

// While an object lives, a write past the file-size limit (ulimit -f) fails
// with EFBIG instead of ending the program by SIGXFSZ: for the commands that
// run inside the program, which meet the limit as their own programs do.
// With the program's handlers installed this costs no system call: the
// handler lets the signal pass meanwhile. Otherwise SIGXFSZ is ignored
// meanwhile, and its action at the object's making comes back after it.
class FileSizeSignalIgnored {
 public:
  FileSizeSignalIgnored();
  ~FileSizeSignalIgnored();
  FileSizeSignalIgnored(const FileSizeSignalIgnored&) = delete;
  FileSizeSignalIgnored& operator=(const FileSizeSignalIgnored&) = delete;

  // SIGXFSZ as it was, for a program that is started meanwhile, which must
  // not inherit it ignored; and ignored again.
  void pause();
  void resume();

 private:
  bool by_handler_ = false;
  struct sigaction saved_ {};
};

// Ends the program now as signal `number` does at its default action.
[[noreturn]] void end_as_signal(int number);

// Puts the terminal back now as a signal that ends the program does (see
// above), for an end that cannot go through the console: memory is
// exhausted. Allocates nothing.
void restore_terminal_now();

}  // namespace querno::platform
