#include "tools/cmdshell/dir_options.h"

#include "platform/ascii_case.h"

#include <string_view>

namespace querno::cmdshell {
namespace {

using platform::equal_ignoring_case;

// Sets the switch `name` (without its "/"); false when there is no such switch.
bool set_switch(std::string_view name, DirOptions& options) {
  if (equal_ignoring_case(name, "A-D") || equal_ignoring_case(name, "A:-D")) {
    options.files_only = true;
  } else if (equal_ignoring_case(name, "B")) {
    options.bare = true;
  } else if (equal_ignoring_case(name, "S")) {
    options.recursive = true;
  } else {
    return false;
  }
  return true;
}

// Reads one argument word: an optional pattern, then switches. "" or an error.
std::string read_argument(std::string_view word, bool& have_pattern, DirOptions& options) {
  const std::size_t slash = word.find('/');
  // Without a "/" the position is npos and the whole word is the pattern; a word that begins with
  // "/" gives an empty one.
  const std::string_view pattern = word.substr(0, slash);
  if (!pattern.empty()) {
    if (have_pattern) return "too many parameters - " + std::string(pattern);
    if (pattern.find('\\') != std::string_view::npos) {
      return "a pattern with a directory is not supported - " + std::string(pattern);
    }
    options.pattern = pattern;
    have_pattern = true;
  }
  std::string_view rest = slash == std::string_view::npos ? "" : word.substr(slash);
  while (!rest.empty()) {
    const std::size_t next = rest.find('/', 1);
    // For "/b/s" next is 2, the name is "b" and "/s" remains. A trailing "/" leaves an empty name,
    // which set_switch refuses.
    const std::string_view name = rest.substr(1, next == std::string_view::npos ? next : next - 1);
    if (!set_switch(name, options)) return "invalid switch - /" + std::string(name);
    rest = next == std::string_view::npos ? "" : rest.substr(next);
  }
  return "";
}

}  // namespace

ParsedDirOptions parse_dir_options(const std::vector<std::string>& arguments) {
  ParsedDirOptions result;
  bool have_pattern = false;
  for (const std::string& word : arguments) {
    result.error = read_argument(word, have_pattern, result.options);
    if (!result.error.empty()) return result;
  }
  return result;
}

}  // namespace querno::cmdshell
