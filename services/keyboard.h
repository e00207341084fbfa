// Keyboard input: prompt_line with its line editor, and read_key. Both read
// the terminal's keys unless standard input is redirected; then they read
// bytes from standard input.
#pragma once

#include <memory>

#include "platform/terminal.h"
#include "services/text.h"

namespace querno {

class Console;
class ErrorLayer;

class Keyboard {
 public:
  // Keys come from `terminal` when standard input is the console, else from
  // `streams`; the typing shows through `console`.
  Keyboard(Console& console, ErrorLayer& errors, platform::Terminal& terminal,
           platform::StandardStreams& streams);
  ~Keyboard();
  Keyboard(const Keyboard&) = delete;
  Keyboard& operator=(const Keyboard&) = delete;

  // Writes `prompt` unchanged, edits one line until Enter, and gives the value
  // of the one item on it. A line of more than one item gives "Redo from
  // start" and the prompt again. Raises 62 when redirected standard input ends
  // first; Ctrl-C ends the program by the break. A stop request while it
  // waits stops the run (ErrorLayer::stop_if_requested).
  Text prompt_line(const Text& prompt);

  // Waits for one key and gives its character (code 0 for a key without one).
  // No echo. Raises 62 when redirected standard input has ended, or the
  // terminal has gone. A stop request while it waits stops the run.
  Text read_key();
  // As read_key(), for a wait that the user must be able to leave: the break
  // key from the terminal (Ctrl-C) ends the program as it does at a prompt.
  // From redirected input every byte is a key, as for read_key().
  Text read_key_or_break();

  // The end pause's wait: a short pause in which no key is taken, every key
  // typed so far discarded, then one key, not echoed.
  void wait_for_key_after_pause();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace querno
