/*
 * Builds and slices length-limited byte strings: every constructor here ends in the same length
 * check, and the slices, upper-casing and joining return new texts through those constructors.
 */
#include "services/text.h"

#include "services/error_code.h"

#include <algorithm>

namespace querno {
namespace {

void require_fits(std::size_t length) {
  if (length > Text::kMaxLength) raise_error(codes::kIllegalFunctionCall);
}

}  // namespace

Text::Text(const char* bytes) : Text(std::string_view(bytes)) {}

Text::Text(std::string_view bytes) : bytes_(bytes) { require_fits(bytes_.size()); }

Text::Text(std::string&& bytes) : bytes_(std::move(bytes)) { require_fits(bytes_.size()); }

Text Text::first(long n) const {
  // Checked before the cast, which would turn -1 into a huge count.
  if (n < 0) raise_error(codes::kIllegalFunctionCall);
  return Text(view().substr(0, static_cast<std::size_t>(n)));
}

Text Text::last(long n) const {
  if (n < 0) raise_error(codes::kIllegalFunctionCall);
  // Without the minimum the subtraction below would wrap: "S".last(2) keeps 1, from offset 0.
  std::size_t keep = std::min(bytes_.size(), static_cast<std::size_t>(n));
  return Text(view().substr(bytes_.size() - keep));
}

Text Text::upper() const { return Text(ascii_upper(bytes_)); }

Text operator+(const Text& left, const Text& right) {
  require_fits(left.length() + right.length());
  return Text(left.bytes_ + right.bytes_);
}

}  // namespace querno
