#include "tools/cmdshell/command_line.h"

#include <cstddef>

namespace querno::cmdshell {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_operator(char c) { return c == '<' || c == '>' || c == '|' || c == '&'; }

// Reads `text` from left to right.
class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

  bool done() const { return position_ >= text_.size(); }
  char peek() const { return text_[position_]; }
  void skip_blanks() {
    while (!done() && is_blank(peek())) ++position_;
  }
  // Consumes `c` when it comes next.
  bool take(char c) {
    if (done() || peek() != c) return false;
    ++position_;
    return true;
  }
  // The word that starts here, up to a blank, TAB or operator outside quotes,
  // with its quotes removed; nullopt when there is no word (not even "").
  std::optional<std::string> read_word();

 private:
  std::string_view text_;
  std::size_t position_ = 0;
};

std::optional<std::string> Scanner::read_word() {
  std::string word;
  bool quoted = false;
  bool in_quotes = false;
  for (; !done(); ++position_) {
    const char c = peek();
    if (c == '"') {
      in_quotes = !in_quotes;
      quoted = true;
      continue;
    }
    if (!in_quotes && (is_blank(c) || is_operator(c))) break;
    word += c;
  }
  if (word.empty() && !quoted) return std::nullopt;
  return word;
}

// Reads one redirection, its operator next in `scanner`, into `line`; false
// when it has no name.
bool read_redirection(Scanner& scanner, CommandLine& line) {
  const bool input = scanner.take('<');
  if (!input) scanner.take('>');
  const bool append = !input && scanner.take('>');
  scanner.skip_blanks();
  std::optional<std::string> name = scanner.read_word();
  if (!name) return false;
  (input ? line.input : line.output) = Redirection{std::move(*name), append};
  return true;
}

ParsedCommandLine refused(std::string error) { return {CommandLine{}, std::move(error)}; }

}  // namespace

ParsedCommandLine parse_command_line(std::string_view text) {
  ParsedCommandLine result;
  Scanner scanner(text);
  for (;;) {
    scanner.skip_blanks();
    if (scanner.done()) return result;
    const char c = scanner.peek();
    if (c == '|' || c == '&') {
      return refused(std::string("the operator ") + c + " is not supported; nothing was run");
    }
    if (c == '<' || c == '>') {
      if (!read_redirection(scanner, result.line)) return refused("a redirection has no file name");
      continue;
    }
    result.line.words.push_back(*scanner.read_word());
  }
}

}  // namespace querno::cmdshell
