// The letter case of names: ASCII only, a to z and A to Z. Every other byte,
// those above 127 among them, has no case.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace querno::platform {

// `c` upper-cased when it is a to z, else `c` itself.
constexpr char ascii_upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// `bytes` with a to z upper-cased, every other byte as it is.
inline std::string ascii_upper(std::string_view bytes) {
  std::string upper(bytes);
  for (char& c : upper) c = ascii_upper(c);
  return upper;
}

// True when `a` and `b` are equal ignoring the case of ASCII letters.
inline bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_upper(a[i]) != ascii_upper(b[i])) return false;
  }
  return true;
}

}  // namespace querno::platform
