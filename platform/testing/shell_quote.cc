/*
 * Builds the quoted word byte by byte: it's becomes 'it'\''s', and empty text becomes ''.
 */
#include "platform/testing/shell_quote.h"

namespace querno::testing {

std::string shell_quoted(std::string_view text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
      continue;
    }
    quoted += c;
  }
  return quoted + "'";
}

}  // namespace querno::testing
