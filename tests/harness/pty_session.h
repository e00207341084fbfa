// Runs one program on a pseudo-terminal and feeds everything it writes into a
// TerminalScreen, so end-to-end tests can type keys and read the screen.
//
//   PtySession session;
//   TempDir dir;
//   session.start({.argv = {QUERNO_BIN_DIR "/querno", "CMT.TXT"},
//                  .working_directory = dir.path()});
//   ASSERT_TRUE(session.wait_for_text("All done!")) << session.screen_text();
//   EXPECT_EQ(session.cell(3, 1).foreground, 1);  // written after SGR 31
//   ASSERT_TRUE(session.wait_for_exit());
//   EXPECT_EQ(session.exit_status(), 0);
//
// The program runs in a session of its own with the pty as its controlling
// terminal (so it can open /dev/tty), in its own process group. Nothing here
// touches the test process's own terminal or standard input, so the harness
// works when the tests run without either. Every wait has a timeout; nothing
// blocks for ever. Not thread-safe: use one session from one thread.
#ifndef QUERNO_TESTS_HARNESS_PTY_SESSION_H_
#define QUERNO_TESTS_HARNESS_PTY_SESSION_H_

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/harness/terminal_screen.h"

namespace querno::testing {

// Long enough for a sanitizer build on a busy machine; a passing test never
// waits for it.
inline constexpr std::chrono::milliseconds kDefaultTimeout{10000};

struct PtyOptions {
  // The program and its arguments; argv[0] is the program's path. A name
  // without '/' is looked up in PATH.
  std::vector<std::string> argv{};
  // The child's working directory; empty keeps the test's.
  std::string working_directory{};
  // Changes to the child's environment, applied in order on top of the test
  // process's environment and the defaults TERM=xterm-256color,
  // LANG=C.UTF-8 and no NO_COLOR: "NAME=value" sets NAME, a bare "NAME"
  // removes it.
  std::vector<std::string> environment{};
  int rows = 25;
  int columns = 80;
  // True: the terminal's replies (cursor position reports for ESC[6n, device
  // attributes) are written back to the program, as a real terminal does.
  // False: every reply is dropped, like a terminal that never answers.
  bool answer_cursor_reports = true;
  // How long each reply takes to come back, as over a slow link; and how
  // many of the first replies are lost on the way.
  std::chrono::milliseconds reply_delay{0};
  int replies_dropped = 0;
  // Bytes interpreted by the screen before the program starts, e.g. to put
  // text on the screen and place the cursor ("\x1b[25;1H" for the last row).
  std::string preload{};
  // Non-empty: the child's standard input is read from this file instead of
  // the pty. Throws from start() if it cannot be opened.
  std::string stdin_file{};
  // Non-empty: the child's standard output goes to this file (created or
  // truncated, mode 0644) instead of the pty. Standard error stays on the
  // pty, and the pty stays the controlling terminal (/dev/tty) either way.
  // Relative redirection paths are taken from the test's working directory.
  std::string stdout_file{};
};

// The exit status of a program that has not ended (or was never started).
inline constexpr int kStillRunning = -1;

class PtySession {
 public:
  PtySession();
  // Kills the program's process group with SIGKILL if it still runs, and
  // reaps it.
  ~PtySession();
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  // Opens the pty, sets its size, feeds options.preload to the screen and
  // starts the program. Once per session. Throws std::runtime_error (with the
  // reason) when the pty cannot be set up, a redirection file cannot be
  // opened, the working directory is missing or the program cannot be
  // executed; nothing runs then.
  void start(const PtyOptions& options);

  // Queues `bytes` as typed keys (e.g. "\x1b[D" for Left, "\r" for Enter)
  // and writes as much as the pty takes now; pump() and every wait write the
  // rest.
  void send(std::string_view bytes);

  // Reads the program's output into the screen for `duration` (also after
  // the program ended, in case something is still buffered).
  void pump(std::chrono::milliseconds duration);

  // Pumps until `predicate` holds (checked after every chunk of output) or
  // `timeout` passes; returns the predicate's last value. Returns early, with
  // false, when the program has ended and all its output has been read, as
  // nothing can change any more.
  bool wait_until(const std::function<bool()>& predicate,
                  std::chrono::milliseconds timeout = kDefaultTimeout);
  // wait_until the screen's screen_text() contains `text` (UTF-8; a match
  // across rows must include the '\n' between them).
  bool wait_for_text(std::string_view text, std::chrono::milliseconds timeout = kDefaultTimeout);
  // Pumps until the program has ended and its output has been read; false
  // if it still runs after `timeout`.
  bool wait_for_exit(std::chrono::milliseconds timeout = kDefaultTimeout);

  bool running() const;
  // The process id of the program; -1 before start().
  pid_t pid() const { return pid_; }
  // True while typed keys or the terminal's replies have not all reached the
  // program's side of the pty yet (a reply held back by reply_delay).
  bool input_on_the_way() const { return !replies_on_the_way_.empty() || !pending_input_.empty(); }
  // The exit code, 128 + the signal number for a program killed by a
  // signal, or kStillRunning.
  int exit_status() const { return exit_status_; }

  // Sends signal `number` to the program's process group; does nothing once
  // the program has been reaped.
  void signal(int number);

  // Changes the window's size, as a user dragging its corner does: the
  // emulator's screen takes the new size and the pty's foreground process
  // group gets SIGWINCH.
  void resize(int rows, int columns);

  // The screen; the shortcuts below forward to it (rows and columns are
  // 1-based).
  const TerminalScreen& screen() const { return *screen_; }
  Cell cell(int row, int column) const { return screen_->cell(row, column); }
  // Trailing blanks removed; full_row_text keeps them.
  std::string row_text(int row) const { return screen_->row_text(row); }
  std::string full_row_text(int row) const { return screen_->full_row_text(row); }
  std::string screen_text() const { return screen_->screen_text(); }
  Cursor cursor() const { return screen_->cursor(); }
  int bell_count() const { return screen_->bell_count(); }
  const std::vector<std::string>& scrollback() const { return screen_->scrollback(); }
  // See TerminalScreen::scroll_region: tracked from the program's output
  // (preload included).
  bool scroll_region_is_full() const { return screen_->scroll_region_is_full(); }
  ScrollRegion scroll_region() const { return screen_->scroll_region(); }

  // Every byte the program wrote to the pty so far (not the preload).
  const std::string& raw_output() const { return raw_output_; }

  // The pty's terminal modes when start() created it, before the program ran.
  const termios& initial_terminal_mode() const { return initial_mode_; }
  // The pty's terminal modes now; after the program ended, the modes it left
  // behind (the harness keeps the pty open for this). Throws
  // std::runtime_error before start().
  termios terminal_mode() const;

 private:
  void open_pty(const PtyOptions& options);
  void spawn(const PtyOptions& options);
  // Waits up to `timeout` for output, reads it all and writes pending input;
  // returns true if any output arrived.
  bool step(std::chrono::milliseconds timeout);
  bool read_output();
  void flush_input();
  // Moves the replies that have arrived into the input.
  void deliver_replies();
  void reap(bool block);
  bool finished() const { return pid_ < 0 || (!running() && drained_); }

  std::unique_ptr<TerminalScreen> screen_;
  int master_fd_ = -1;
  int slave_fd_ = -1;
  std::string slave_path_;
  pid_t pid_ = -1;
  int exit_status_ = kStillRunning;
  bool drained_ = false;
  bool answer_replies_ = true;
  std::chrono::milliseconds reply_delay_{0};
  int replies_to_drop_ = 0;
  // Replies on their way back, with the time they arrive.
  std::vector<std::pair<std::chrono::steady_clock::time_point, std::string>> replies_on_the_way_;
  std::string raw_output_;
  std::string pending_input_;
  termios initial_mode_{};
};

}  // namespace querno::testing

#endif  // QUERNO_TESTS_HARNESS_PTY_SESSION_H_
