#include "platform/visible_text.h"

#include <cstddef>

namespace querno::platform {
namespace {

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The length of the well-formed UTF-8 sequence that starts at `text[at]`
// with a byte of 0xC2 or above, or 0 when there is none (a bad lead byte, a
// missing or wrong continuation, an overlong form, a surrogate, or a value
// past U+10FFFF).
std::size_t sequence_length(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  std::size_t length = 0;
  if (lead >= 0xC2 && lead <= 0xDF) length = 2;
  if (lead >= 0xE0 && lead <= 0xEF) length = 3;
  if (lead >= 0xF0 && lead <= 0xF4) length = 4;
  if (length == 0 || at + length > text.size()) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if (!is_continuation(static_cast<unsigned char>(text[at + i]))) return 0;
  }
  const auto second = static_cast<unsigned char>(text[at + 1]);
  if (lead == 0xE0 && second < 0xA0) return 0;  // overlong
  if (lead == 0xED && second > 0x9F) return 0;  // a surrogate
  if (lead == 0xF0 && second < 0x90) return 0;  // overlong
  if (lead == 0xF4 && second > 0x8F) return 0;  // past U+10FFFF
  return length;
}

void append_shown(std::string& visible, unsigned char byte) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  visible += "\\x";
  visible += kHex[byte >> 4];
  visible += kHex[byte & 15];
}

}  // namespace

std::string visible_text(std::string_view text) {
  std::string visible;
  visible.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte < 0x80) {
      if (byte >= 32 && byte != 127) {
        visible += text[at];
      } else {
        append_shown(visible, byte);
      }
      ++at;
      continue;
    }
    const std::size_t length = sequence_length(text, at);
    if (length == 0) {
      // A byte of no sequence: kept, unless a terminal of 8-bit controls
      // would act on it.
      if (byte <= 0x9F) {
        append_shown(visible, byte);
      } else {
        visible += text[at];
      }
      ++at;
      continue;
    }
    const bool c1_control = byte == 0xC2 && static_cast<unsigned char>(text[at + 1]) <= 0x9F;
    for (std::size_t i = 0; i < length; ++i) {
      const auto part = static_cast<unsigned char>(text[at + i]);
      if (c1_control) {
        append_shown(visible, part);
      } else {
        visible += text[at + i];
      }
    }
    at += length;
  }
  return visible;
}

}  // namespace querno::platform
