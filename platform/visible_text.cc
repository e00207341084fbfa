#include "platform/visible_text.h"

namespace querno::platform {

std::string visible_text(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string visible;
  visible.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 32 && byte != 127) {
      visible += c;
      continue;
    }
    visible += "\\x";
    visible += kHex[byte >> 4];
    visible += kHex[byte & 15];
  }
  return visible;
}

}  // namespace querno::platform
