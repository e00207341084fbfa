// The controlling terminal and the standard streams, as the console and the
// keyboard see them. The POSIX implementations speak termios and
// xterm-compatible sequences; the fakes record and replay bytes for tests.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/terminal_key_press.h"

namespace querno::platform {

// 1-based, as the screen counts.
struct CursorPosition {
  int row = 1;
  int column = 1;
  friend bool operator==(const CursorPosition&, const CursorPosition&) = default;
};

struct TerminalSize {
  int columns = 80;
  int rows = 25;
};

// What the terminal can do, as its name (TERM), the terminfo database and the
// environment tell.
struct TerminalTraits {
  // False when the terminal cannot be told where to write: TERM=dumb, no
  // TERM at all, or an entry that can address no cursor (or is a printing
  // terminal). Output goes there as plain bytes.
  bool addresses_cursor = true;
  // False when the environment asks for no colour (NO_COLOR, not empty), or
  // the terminfo entry has none.
  bool colour = true;
  // False for a terminal of 8 colours, which shows the bright ones as bold.
  bool bright_colours = true;
  // True when the terminal takes the shapes of the cursor (DECSCUSR; the
  // terminfo capability Ss).
  bool cursor_shapes = true;
  // What gives the terminal its own cursor shape back (terminfo Se); nullopt
  // for DECSCUSR 0, which asks xterm for its default.
  std::optional<std::string> cursor_reset;
  // The key sequences that the terminal's terminfo entry names, each with its
  // key; the decoding of keys tries these first.
  std::vector<KeySequence> keys;
};

class Terminal {
 public:
  virtual ~Terminal() = default;

  // False when the process has no controlling terminal; then output is
  // dropped, queries give nothing and reads give nothing.
  virtual bool present() const = 0;
  // True when the terminal takes UTF-8 (CP437 glyphs are sent as UTF-8).
  virtual bool utf8() const = 0;
  virtual TerminalSize size() = 0;
  // Found out once, when the terminal is opened.
  virtual const TerminalTraits& traits() const;

  // Queues `bytes`; nothing reaches the terminal before flush().
  virtual void write(std::string_view bytes) = 0;
  // Writes out what is queued, in one write where possible.
  virtual void flush() = 0;

  // Raw input (the program's own mode) or the mode found at start (while an
  // outside command runs, and at the end).
  virtual void set_raw_mode(bool raw) = 0;
  // In raw mode, Ctrl-C, Ctrl-\ and Ctrl-Z send their signals, as in the
  // normal mode, so that the user can stop the program while it writes;
  // while the program reads keys (`reading`), they are keys like any other.
  virtual void set_reading_keys(bool reading) = 0;

  // Flushes, sends a cursor-position request and waits at most `timeout` for
  // the report, reading no further than its end: bytes that arrive before
  // the report stay as input, and those after it in the terminal. nullopt
  // when no report came in time, and at once, without a request, while the
  // answer to an earlier one is still owed or input waits to be read (keys
  // typed ahead, which are left where they are).
  virtual std::optional<CursorPosition> query_cursor(std::chrono::milliseconds timeout) = 0;

  // One input byte, waiting at most `timeout` (for ever when nullopt).
  // nullopt on time-out, when the terminal has gone, and at once while a
  // request to end the program waits to be taken (platform/signals.h).
  virtual std::optional<unsigned char> read_byte(
      std::optional<std::chrono::milliseconds> timeout) = 0;
  // Drops every byte typed so far.
  virtual void discard_input() = 0;

  // `redraw` runs when the program goes on after it was stopped (job control)
  // and the terminal is back in raw mode: the screen must be drawn again. It
  // runs from an ordinary call of this terminal (a wait for input, a flush),
  // never from a signal handler. nullptr removes it.
  virtual void set_resume_handler(std::function<void()> redraw) { (void)redraw; }
};

class StandardStreams {
 public:
  virtual ~StandardStreams() = default;

  // True when standard output (input, error) is the controlling terminal.
  virtual bool output_is_console() = 0;
  virtual bool input_is_console() = 0;
  virtual bool error_is_console() = 0;

  // Queues bytes for standard output; flush_output() writes them. Bytes that
  // standard output does not take are lost without a message.
  virtual void write_output(std::string_view bytes) = 0;
  virtual void flush_output() = 0;
  // Writes `bytes` to standard error at once. Bytes it does not take are
  // lost without a message.
  virtual void write_error(std::string_view bytes) = 0;

  // One byte of standard input; nullopt at its end, and at once while a
  // request to end the program waits to be taken (platform/signals.h).
  virtual std::optional<unsigned char> read_input_byte() = 0;
};

// The process's own terminal (/dev/tty) and standard streams.
std::unique_ptr<Terminal> make_posix_terminal();
std::unique_ptr<StandardStreams> make_posix_standard_streams();

}  // namespace querno::platform
