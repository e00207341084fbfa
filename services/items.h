// The item rules: how a text item is cut out of a stream of characters, and
// the value rule that turns an item into its value.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace querno {

// A stream of characters that can be looked at before it is consumed.
class CharacterSource {
 public:
  static constexpr int kEnd = -1;

  virtual ~CharacterSource() = default;
  // The next character (0..255) without consuming it, kEnd at the end of the
  // data. May raise the source's failure.
  virtual int peek() = 0;
  // Consumes the character that peek() gave.
  virtual void take() = 0;
};

// Collects the next item: blanks passed over, then a quoted item (the
// opening quote kept, up to the closing quote, which is consumed with the
// blanks after it and one comma, or one CR with one LF behind it) or a plain
// item (up to a comma or a CR, which is consumed with one LF behind it, or
// the end of the data; LFs and a CR right after them dropped). NULs are
// dropped from both. Raises 62 when only blanks are left.
std::string collect_item(CharacterSource& source);

// The value rule: the value of the text item at the start of `text`, and the
// position of the first character after it that is not a blank, TAB or line
// feed (text.size() when none is left).
struct ItemValue {
  std::string value;
  std::size_t rest = 0;
};
ItemValue value_rule(std::string_view text);

}  // namespace querno
