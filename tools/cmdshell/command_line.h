// The command line of the interpreter taken apart into words and
// redirections.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace querno::cmdshell {

// Standard input or output taken from, or sent to, a named file.
struct Redirection {
  std::string name;     // as written, with its double quotes removed
  bool append = false;  // ">>": add to the end of the file instead of replacing it
};

struct CommandLine {
  std::vector<std::string> words;     // the command and its arguments, quotes removed
  std::optional<Redirection> input;   // the last "<name" of the line
  std::optional<Redirection> output;  // the last ">name" or ">>name" of the line
};

struct ParsedCommandLine {
  CommandLine line;
  std::string error;  // why the line is refused; "" when it is not
};

// Takes `text` apart. Outside double quotes, blanks and TABs separate words,
// and "<", ">" and ">>" start a redirection whose name follows, after optional
// blanks, up to the next blank, TAB or operator ("/S>dir.dat" is the word /S
// and a redirection). Only the last redirection of each direction is kept; the
// earlier names are dropped unopened. A double quote starts or ends a quoted
// run, in which every character is literal; the quotes themselves are removed
// ("" is an empty word), and an unclosed run lasts to the end of the text.
// Refused, with `error` set: a "|" or "&" outside quotes, and a redirection
// without a name.
ParsedCommandLine parse_command_line(std::string_view text);

}  // namespace querno::cmdshell
