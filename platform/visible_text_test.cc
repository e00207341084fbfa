#include "platform/visible_text.h"

#include <gtest/gtest.h>

#include <string>

namespace querno::platform {
namespace {

TEST(VisibleTextTest, ControlCharactersAreShownAndEveryOtherByteKept) {
  EXPECT_EQ(visible_text("plain name.zip"), "plain name.zip");
  EXPECT_EQ(visible_text("nl\nx"), "nl\\x0Ax");
  EXPECT_EQ(visible_text("esc\x1b[2J"), "esc\\x1B[2J");
  EXPECT_EQ(visible_text(std::string("\0\x1f\x7f", 3)), "\\x00\\x1F\\x7F");
  EXPECT_EQ(visible_text("caf\xc3\xa9 \xff"), "caf\xc3\xa9 \xff");
  EXPECT_EQ(visible_text(""), "");
}

}  // namespace
}  // namespace querno::platform
