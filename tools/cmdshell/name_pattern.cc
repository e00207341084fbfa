#include "tools/cmdshell/name_pattern.h"

#include <cstddef>

#include "platform/ascii_case.h"

namespace querno::cmdshell {
namespace {

bool same_byte(char pattern_char, char name_char) {
  return pattern_char == '?' ||
         platform::ascii_upper(pattern_char) == platform::ascii_upper(name_char);
}

// Plain wildcard matching: on a mismatch, the last "*" takes one more byte.
bool wildcard_match(std::string_view pattern, std::string_view name) {
  std::size_t p = 0;
  std::size_t n = 0;
  std::size_t star = std::string_view::npos;
  std::size_t star_name = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      star_name = n;
    } else if (p < pattern.size() && same_byte(pattern[p], name[n])) {
      ++p;
      ++n;
    } else if (star != std::string_view::npos) {
      // For "a*b*c" and "aXbYbZc" the second star first takes nothing at index 3, then grows over
      // "YbZ" until "c" matches at index 6.
      p = star + 1;
      n = ++star_name;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // Pattern bytes left over mean failure: "a?c" against "ac" ends with its "c" unused.
  return p == pattern.size();
}

}  // namespace

bool matches_pattern(std::string_view pattern, std::string_view name) {
  if (wildcard_match(pattern, name)) return true;
  if (!pattern.ends_with(".*") || name.find('.') != std::string_view::npos) return false;
  return wildcard_match(pattern.substr(0, pattern.size() - 2), name);
}

}  // namespace querno::cmdshell
