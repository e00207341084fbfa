/*
 * Pins the glyph table at chosen bytes and by rules over its whole range, then checks each
 * conversion on short strings that mix text, controls and bytes from the upper half.
 */
#include "platform/cp437.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace querno::platform {
namespace {

TEST(Cp437Test, GlyphsOfTheControlRangeTheUpperHalfAndDel) {
  struct Case {
    unsigned char byte;
    const char* glyph;
  } cases[] = {
      {0, " "},   {1, "☺"},   {2, "☻"},   {7, "•"},   {10, "◙"},  {13, "♪"},  {27, "←"},
      {31, "▼"},  {32, " "},  {65, "A"},  {127, "⌂"}, {128, "Ç"}, {129, "ü"}, {155, "¢"},
      {158, "₧"}, {176, "░"}, {179, "│"}, {201, "╔"}, {219, "█"}, {224, "α"}, {225, "ß"},
      {227, "π"}, {230, "µ"}, {240, "≡"}, {249, "∙"}, {250, "·"}, {254, "■"}, {255, "\u00a0"},
  };
  for (const Case& c : cases) EXPECT_EQ(cp437_glyph(c.byte), c.glyph) << int{c.byte};
}

TEST(Cp437Test, EveryByteHasItsOwnGlyphExceptTheBlanks) {
  std::set<std::string_view> seen;
  // Starts at 1 because byte 0 shows the same blank as byte 32. Byte 255 may stay in, as its
  // no-break space is a different character.
  for (int byte = 1; byte < 256; ++byte) {
    std::string_view glyph = cp437_glyph(static_cast<unsigned char>(byte));
    EXPECT_FALSE(glyph.empty());
    EXPECT_TRUE(seen.insert(glyph).second) << "byte " << byte << " repeats " << glyph;
  }
  // Printable ASCII must map to itself; 127 is left out because it has a picture.
  for (int byte = 32; byte < 127; ++byte) {
    EXPECT_EQ(cp437_glyph(static_cast<unsigned char>(byte)),
              std::string(1, static_cast<char>(byte)));
  }
}

TEST(Cp437Test, ToUtf8ShowsOrPassesTheControls) {
  // The same 13 bytes go through both modes, so the two results differ just at CR, LF, BEL, BS and
  // TAB.
  std::string bytes("A\x01\r\n\x7f\x82\x1b[2J\a\b\t", 13);
  EXPECT_EQ(cp437_to_utf8(bytes, true), "A☺♪◙⌂é←[2J•◘○");
  EXPECT_EQ(cp437_to_utf8(bytes, false), "A☺\r\n⌂é←[2J\a\b\t");
  EXPECT_EQ(cp437_to_utf8("", false), "");
}

TEST(Cp437Test, TheUpperHalfAloneBecomesUtf8) {
  EXPECT_EQ(upper_half_to_utf8(std::string("\x82.TXT\x01\x1b\x9d\xff", 9)),
            std::string("é.TXT\x01\x1b¥\u00a0"));
  EXPECT_EQ(upper_half_to_utf8("plain"), "plain");
}

TEST(Cp437Test, PlainTerminalGetsNoControlItDoesNotActOn) {
  // The literal is split after \x9b because a hex escape takes in every hex digit that follows,
  // and the "1" would become part of it.
  std::string bytes(
      "A\x1b[2J\r\n\x9b"
      "1m\xe9\x7f\t",
      13);
  EXPECT_EQ(bytes_for_plain_terminal(bytes), "A?[2J\r\n?1m\xe9?\t");
}

}  // namespace
}  // namespace querno::platform
