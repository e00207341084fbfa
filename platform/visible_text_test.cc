/*
 * Runs visible_text over a table of inputs and compares the whole result. Control bytes are
 * expected as \xNN with upper-case digits, while printable text and UTF-8 letters pass unchanged.
 * C1 bytes such as 0x9B are escaped when alone, after a cut sequence or as the UTF-8 pair C2 9B,
 * yet kept as continuation bytes of a letter.
 */
#include "platform/visible_text.h"

#include <gtest/gtest.h>

#include <string>

namespace querno::platform {
namespace {

struct VisibleCase {
  const char* what;
  // A std::string, since one row starts with a NUL, at which a C string would end.
  std::string text;
  std::string shown;
};

class VisibleTextTest : public testing::TestWithParam<VisibleCase> {};

TEST_P(VisibleTextTest, ShowsWhatATerminalWouldObeyAndKeepsTheRest) {
  EXPECT_EQ(visible_text(GetParam().text), GetParam().shown) << GetParam().what;
}

// Some literals are split because a \x escape takes all hex digits after it: unsplit, \x9b and 2J
// would read as \x9b2.
INSTANTIATE_TEST_SUITE_P(
    Bytes, VisibleTextTest,
    testing::Values(
        VisibleCase{"plain", "plain name.zip", "plain name.zip"},
        VisibleCase{"line feed", "nl\nx", "nl\\x0Ax"},
        VisibleCase{"escape sequence", "esc\x1b[2J", "esc\\x1B[2J"},
        VisibleCase{"NUL, unit separator, DEL", std::string("\0\x1f\x7f", 3), "\\x00\\x1F\\x7F"},
        VisibleCase{"UTF-8 letters and a lone high byte", "caf\xc3\xa9 \xff", "caf\xc3\xa9 \xff"},
        VisibleCase{"a CJK name and an emoji", "\xe6\x96\x87\xe4\xbb\xb6 \xf0\x9f\x93\xa6",
                    "\xe6\x96\x87\xe4\xbb\xb6 \xf0\x9f\x93\xa6"},
        VisibleCase{"continuation bytes below 0xA0 inside letters", "\xc3\x9b \xe2\x82\xac",
                    "\xc3\x9b \xe2\x82\xac"},
        VisibleCase{"CSI in UTF-8",
                    "x\xc2\x9b"
                    "2J.zip",
                    "x\\xC2\\x9B2J.zip"},
        VisibleCase{"OSC and ST in UTF-8",
                    "\xc2\x9d"
                    "0;t\xc2\x9c",
                    "\\xC2\\x9D0;t\\xC2\\x9C"},
        VisibleCase{"a lone 8-bit CSI",
                    "a\x9b"
                    "31m",
                    "a\\x9B31m"},
        VisibleCase{"a cut sequence before a C1 byte", "\xe2\x9b", "\xe2\\x9B"},
        VisibleCase{"an overlong form of ESC", "\xc0\x9b", "\xc0\\x9B"},
        VisibleCase{"empty", "", ""}));

}  // namespace
}  // namespace querno::platform
