// Text: the byte string of the batch logic, 0 to 32,767 bytes in the PC code
// page, compared byte for byte.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/ascii_case.h"

namespace querno {

class Text {
 public:
  static constexpr std::size_t kMaxLength = 32767;

  Text() = default;
  // Raises 5 when `bytes` is longer than kMaxLength.
  Text(const char* bytes);       // NOLINT(google-explicit-constructor): texts read like literals
  Text(std::string_view bytes);  // NOLINT(google-explicit-constructor)
  explicit Text(std::string&& bytes);

  std::size_t length() const { return bytes_.size(); }
  bool empty() const { return bytes_.empty(); }
  unsigned char at(std::size_t index) const { return static_cast<unsigned char>(bytes_[index]); }
  const std::string& bytes() const { return bytes_; }
  std::string_view view() const { return bytes_; }

  // The first `n` bytes, or all when the text is shorter. Raises 5 for n < 0.
  Text first(long n) const;
  // The last `n` bytes, or all when the text is shorter. Raises 5 for n < 0.
  Text last(long n) const;
  // Only a..z change, to A..Z.
  Text upper() const;

  // Raises 5 when the result would be longer than kMaxLength.
  friend Text operator+(const Text& left, const Text& right);
  friend bool operator==(const Text& left, const Text& right) = default;

 private:
  std::string bytes_;
};

// Upper-cases a..z only, leaving every other byte as it is.
using platform::ascii_upper;

}  // namespace querno
