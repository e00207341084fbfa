#include "services/keyboard.h"

#include <chrono>
#include <string>
#include <thread>

#include "platform/cp437.h"
#include "platform/terminal_keys.h"
#include "services/console.h"
#include "services/error_layer.h"
#include "services/items.h"
#include "services/key_decoder.h"
#include "services/line_editor.h"

namespace querno {
namespace {

// The end pause waits this long, taking no key, before it listens.
constexpr std::chrono::milliseconds kPauseBeforeKey{500};
constexpr const char* kRedoText = "Redo from start";

Text one_character(std::uint8_t character) {
  return Text(std::string(1, static_cast<char>(character)));
}

// The editor's screen: the console, through one of its sinks.
class ConsoleScreen final : public EditorScreen {
 public:
  ConsoleScreen(Console& console, Sink sink) : console_(console), sink_(sink) {}

  void show_char(std::uint8_t character) override { console_.show_char(character, sink_); }
  void move_left() override { console_.move_left(sink_); }
  int column() const override { return console_.column(sink_); }
  int width() const override { return console_.width(); }
  void show_cursor(CursorShape shape) override { console_.show_cursor(shape); }
  void hide_cursor() override { console_.hide_cursor(); }
  void beep() override { console_.beep(); }
  void toggle_function_key_line() override {
    console_.set_function_key_line(!console_.function_key_line());
  }
  void flush() override { console_.flush(); }

 private:
  Console& console_;
  Sink sink_;
};

// Where the typing shows when neither standard input nor standard output is
// the console: nowhere, and the screen cursor stays where it is. The bell
// still goes to standard output.
class NoScreen final : public EditorScreen {
 public:
  explicit NoScreen(Console& console) : console_(console) {}

  void show_char(std::uint8_t) override {}
  void move_left() override {}
  int column() const override { return 1; }
  int width() const override { return console_.width(); }
  void show_cursor(CursorShape) override {}
  void hide_cursor() override {}
  void beep() override { console_.beep(); }
  void toggle_function_key_line() override {
    console_.set_function_key_line(!console_.function_key_line());
  }
  void flush() override { console_.flush(); }

 private:
  Console& console_;
};

// The keys of the terminal, by the editor's key table.
class TerminalKeySource final : public KeySource {
 public:
  explicit TerminalKeySource(platform::TerminalKeys& keys) : keys_(keys) {}

  std::optional<EditKey> next_key() override {
    std::optional<platform::KeyPress> key = keys_.read_key();
    if (!key) return std::nullopt;
    return edit_key(*key);
  }
  bool key_waiting() override { return keys_.key_waiting(); }

 private:
  platform::TerminalKeys& keys_;
};

// The bytes of redirected standard input as keys. As with a file, a byte
// counts as waiting until the input has ended; to tell, one byte is read
// ahead and kept for the next read.
class InputBytes final : public KeySource {
 public:
  explicit InputBytes(platform::StandardStreams& streams) : streams_(streams) {}

  // The next byte; nullopt at the end of the input.
  std::optional<std::uint8_t> read_byte() {
    if (!ahead_) return streams_.read_input_byte();
    const std::uint8_t byte = *ahead_;
    ahead_.reset();
    return byte;
  }

  std::optional<EditKey> next_key() override {
    const std::optional<std::uint8_t> byte = read_byte();
    if (!byte) return std::nullopt;
    return edit_key_of_input_byte(*byte);
  }
  bool key_waiting() override {
    if (!ahead_) ahead_ = streams_.read_input_byte();
    return ahead_.has_value();
  }

 private:
  platform::StandardStreams& streams_;
  std::optional<std::uint8_t> ahead_;
};

// The terminal lent to the reading of keys for the lifetime of the object
// (Console::begin_key_input), when the keys come from it: in raw mode, with
// Ctrl-C, Ctrl-\ and Ctrl-Z as keys; outside it they stop the program.
class KeyInput {
 public:
  KeyInput(Console& console, bool from_terminal) : console_(console), active_(from_terminal) {
    if (active_) console_.begin_key_input();
  }
  ~KeyInput() {
    if (active_) console_.end_key_input();
  }
  KeyInput(const KeyInput&) = delete;
  KeyInput& operator=(const KeyInput&) = delete;

 private:
  Console& console_;
  bool active_;
};

}  // namespace

struct Keyboard::State {
  State(Console& console_in, ErrorLayer& errors_in, platform::Terminal& terminal,
        platform::StandardStreams& streams)
      : console(console_in),
        errors(errors_in),
        input_is_console(streams.input_is_console()),
        echo_in_output(input_is_console && console_in.plain_terminal()),
        typed_in_utf8(input_is_console && terminal.utf8()),
        terminal_keys(terminal),
        terminal_source(terminal_keys),
        input_bytes(streams) {}

  bool output_redirected() const { return console.mode() == OutputMode::kRedirected; }
  EditedLine edit_line();
  // Writes the accepted line where the destinations want it, and the line end.
  void finish_line(const EditedLine& edited);
  // The value of the one item on `line`; nullopt when the line is refused.
  std::optional<Text> take_apart(const std::string& line);
  // read_key(), or with `break_ends` read_key_or_break().
  Text read_key(bool break_ends);
  [[noreturn]] void end_by_break();
  // No key came: the wait was cut short by a request to end the program,
  // which stops the run, or the input has ended (62).
  [[noreturn]] void input_ended();

  Console& console;
  ErrorLayer& errors;
  const bool input_is_console;
  // Standard output is the terminal, one of plain bytes: the typing shows
  // there, and the line typed is already on it at Enter.
  const bool echo_in_output;
  // The keys come from a terminal that sends UTF-8, which the line holds as
  // CP437 characters.
  const bool typed_in_utf8;
  platform::TerminalKeys terminal_keys;
  TerminalKeySource terminal_source;
  InputBytes input_bytes;
};

EditedLine Keyboard::State::edit_line() {
  ConsoleScreen screen(console, echo_in_output ? Sink::kOutput : Sink::kScreen);
  NoScreen nowhere(console);
  const bool echo_nowhere = !input_is_console && output_redirected();
  KeySource& keys = input_is_console ? static_cast<KeySource&>(terminal_source) : input_bytes;
  LineEditor editor(echo_nowhere ? static_cast<EditorScreen&>(nowhere) : screen, keys);
  return editor.edit();
}

void Keyboard::State::finish_line(const EditedLine& edited) {
  if (echo_in_output) return console.line_end();
  if (output_redirected()) {
    // The screen shows the line as typed; the output takes it at Enter, after
    // the part from the cursor on.
    console.write_text(Text(std::string_view(edited.line).substr(edited.cursor)));
    console.write_text(Text(edited.line));
  }
  console.line_end();
  if (output_redirected() && input_is_console) console.line_end(Sink::kScreen);
}

std::optional<Text> Keyboard::State::take_apart(const std::string& line) {
  std::optional<Text> value;
  bool single_item = false;
  const std::optional<ErrorCode> failure = errors.catch_parse_failure([&] {
    ItemValue item = value_rule(line);
    single_item = item.rest == line.size();
    value = Text(std::move(item.value));
  });
  if (!failure && single_item) return value;
  if (failure) {
    console.line_end();
    console.write_text(Text(error_text(*failure)));
  }
  console.line_end();
  console.write_text(kRedoText);
  console.line_end();
  return std::nullopt;
}

Text Keyboard::State::read_key(bool break_ends) {
  if (!input_is_console) {
    const std::optional<std::uint8_t> byte = input_bytes.read_byte();
    if (!byte) input_ended();
    return one_character(*byte);
  }
  KeyInput reading(console, true);
  console.hide_cursor();
  console.flush();
  for (;;) {
    const std::optional<platform::KeyPress> key = terminal_keys.read_key();
    // A terminal that has gone gives no more keys: the input has ended.
    if (!key) input_ended();
    const std::optional<std::uint8_t> character = key_character(*key);
    if (!character) continue;
    if (break_ends && edit_key(*key).action == EditAction::kBreak) end_by_break();
    return one_character(*character);
  }
}

void Keyboard::State::end_by_break() {
  if (input_is_console) terminal_keys.discard_input();
  console.flush();
  errors.end_by_break();
}

void Keyboard::State::input_ended() {
  errors.stop_if_requested();
  raise_error(codes::kInputPastEnd);
}

Keyboard::Keyboard(Console& console, ErrorLayer& errors, platform::Terminal& terminal,
                   platform::StandardStreams& streams)
    : state_(std::make_unique<State>(console, errors, terminal, streams)) {}

Keyboard::~Keyboard() = default;

Text Keyboard::prompt_line(const Text& prompt) {
  for (;;) {
    state_->console.write_text(prompt);
    EditedLine edited;
    {
      KeyInput reading(state_->console, state_->input_is_console);
      edited = state_->edit_line();
      if (edited.end == EditedLine::End::kBreak) state_->end_by_break();
      if (edited.end == EditedLine::End::kInputEnded) {
        state_->console.flush();
        state_->input_ended();
      }
      state_->finish_line(edited);
    }
    std::optional<Text> value = state_->take_apart(edited.line);
    if (!value) continue;
    // A name typed on a UTF-8 terminal names the file that the same name
    // given on the command line names: in the bytes that the terminal sent.
    if (state_->typed_in_utf8) return Text(platform::upper_half_to_utf8(value->view()));
    return *value;
  }
}

Text Keyboard::read_key() { return state_->read_key(false); }

Text Keyboard::read_key_or_break() { return state_->read_key(true); }

void Keyboard::wait_for_key_after_pause() {
  state_->console.hide_cursor();
  state_->console.flush();
  if (!state_->input_is_console) {
    state_->input_bytes.read_byte();
    return;
  }
  KeyInput reading(state_->console, true);
  std::this_thread::sleep_for(kPauseBeforeKey);
  state_->terminal_keys.discard_input();
  state_->terminal_keys.read_key();
}

}  // namespace querno
