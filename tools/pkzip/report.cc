/*
 * Copies text byte by byte, replacing control characters with hex escapes.
 */
#include "tools/pkzip/report.h"

namespace querno::pkzip {

std::string printable(std::string_view text) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string shown;
  for (char c : text) {
    // Without the cast, bytes from 128 up could be negative and would be escaped.
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 32 && byte != 127) {
      shown.push_back(c);
      continue;
    }
    shown += "\\x";
    // Byte 27 splits into 1 and 11, shown as \x1B.
    shown.push_back(kDigits[byte >> 4]);
    shown.push_back(kDigits[byte & 15]);
  }
  return shown;
}

}  // namespace querno::pkzip
