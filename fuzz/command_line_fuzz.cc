// Fuzzes parse_command_line. What must hold: a refused line carries nothing
// but its reason; an accepted line gives no more characters than it had, a
// redirection name is never empty and, outside double quotes, no word or name
// holds a blank, a TAB or an operator; and writing the parsed line back out,
// every word and name quoted, parses to the same line.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tools/cmdshell/command_line.h"

namespace querno::cmdshell {
namespace {

void check(bool condition) {
  if (!condition) __builtin_trap();
}

bool holds_separator(std::string_view text) {
  return text.find_first_of(" \t<>|&") != std::string_view::npos;
}

std::string quoted(std::string_view text) { return '"' + std::string(text) + '"'; }

// The line written out again, with every word and name quoted.
std::string written_out(const CommandLine& line) {
  std::string text;
  for (const std::string& word : line.words) text += quoted(word) + ' ';
  if (line.input) text += '<' + quoted(line.input->name) + ' ';
  if (line.output) text += (line.output->append ? ">>" : ">") + quoted(line.output->name);
  return text;
}

bool same_redirection(const std::optional<Redirection>& a, const std::optional<Redirection>& b) {
  if (!a || !b) return !a && !b;
  return a->name == b->name && a->append == b->append;
}

// The characters of the words and names, checked on the way.
std::size_t check_names(const CommandLine& line, bool unquoted) {
  std::size_t characters = 0;
  for (const std::string& word : line.words) {
    check(word.find('"') == std::string::npos);
    check(!unquoted || !holds_separator(word));
    characters += word.size();
  }
  for (const std::optional<Redirection>* redirection : {&line.input, &line.output}) {
    if (!*redirection) continue;
    const std::string& name = (*redirection)->name;
    check(name.find('"') == std::string::npos);
    check(!unquoted || (!name.empty() && !holds_separator(name)));
    characters += name.size();
  }
  check(!line.input || !line.input->append);
  return characters;
}

void check_parse(std::string_view text) {
  const ParsedCommandLine parsed = parse_command_line(text);
  if (!parsed.error.empty()) {
    check(parsed.line.words.empty() && !parsed.line.input && !parsed.line.output);
    return;
  }
  const CommandLine& line = parsed.line;
  check(line.words.size() <= text.size());
  check(check_names(line, text.find('"') == std::string_view::npos) <= text.size());
  const ParsedCommandLine again = parse_command_line(written_out(line));
  check(again.error.empty());
  check(again.line.words == line.words);
  check(same_redirection(again.line.input, line.input));
  check(same_redirection(again.line.output, line.output));
}

}  // namespace
}  // namespace querno::cmdshell

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  querno::cmdshell::check_parse(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
