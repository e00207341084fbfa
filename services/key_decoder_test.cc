/*
 * Checks how terminal keys and redirected input bytes are decoded, both into editor actions and
 * into plain characters. Keys are built with the ch and named helpers and passed straight to the
 * decoder, whose results depend on the argument alone, so the tests need no set-up and can run in
 * any order. The values 0 and 253 recur because the three decoding functions treat them
 * differently.
 */
#include "services/key_decoder.h"
#include "platform/testing/key_presses.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace querno {
namespace {

using platform::ch;
using platform::KeyName;
using platform::KeyPress;
using platform::named;

// One row of the key table; name only labels a failed row, since the key itself would not show
// which one it was.
struct KeyCase {
  KeyPress key;
  EditAction action;
  std::string name;
};

TEST(EditKeyTest, FollowsTheKeyTable) {
  // Rows are grouped by expected action, and one action is often reached by separate routes: Left
  // comes from the cursor key, from the same key with Shift, and from character 29 through the
  // control character table. A changed binding therefore has to be changed in each route that
  // shares it.
  const std::vector<KeyCase> cases = {
      {ch(13), EditAction::kEnter, "Enter"},
      {ch(3), EditAction::kBreak, "Ctrl-C"},
      {named(KeyName::kLeft), EditAction::kLeft, "Left"},
      {named(KeyName::kLeft, "s"), EditAction::kLeft, "Shift-Left"},
      {ch(29), EditAction::kLeft, "Ctrl-]"},
      {named(KeyName::kRight), EditAction::kRight, "Right"},
      {ch(28), EditAction::kRight, "Ctrl-\\"},
      {named(KeyName::kHome), EditAction::kHome, "Home"},
      {ch(11), EditAction::kHome, "Ctrl-K"},
      {named(KeyName::kEnd), EditAction::kEnd, "End"},
      {ch(14), EditAction::kEnd, "Ctrl-N"},
      {ch(27), EditAction::kEraseLine, "Esc"},
      {ch(21), EditAction::kEraseLine, "Ctrl-U"},
      {named(KeyName::kEnd, "c"), EditAction::kEraseToEnd, "Ctrl-End"},
      {ch(5), EditAction::kEraseToEnd, "Ctrl-E"},
      {ch(10), EditAction::kInsertOff, "Ctrl-J"},
      {named(KeyName::kLeft, "c"), EditAction::kWordLeft, "Ctrl-Left"},
      {ch(2), EditAction::kWordLeft, "Ctrl-B"},
      {named(KeyName::kRight, "c"), EditAction::kWordRight, "Ctrl-Right"},
      {ch(6), EditAction::kWordRight, "Ctrl-F"},
      {ch(8), EditAction::kBackspace, "Backspace"},
      {named(KeyName::kDelete), EditAction::kDelete, "Del"},
      {ch(9), EditAction::kTab, "Tab"},
      {named(KeyName::kInsert), EditAction::kToggleInsert, "Ins"},
      {ch(18), EditAction::kToggleInsert, "Ctrl-R"},
      {ch(20), EditAction::kToggleFunctionKeyLine, "Ctrl-T"},
      {named(KeyName::kFunction, "", 1), EditAction::kNone, "F1"},
      {named(KeyName::kFunction, "", 12), EditAction::kNone, "F12"},
      {ch(7), EditAction::kBeep, "Ctrl-G"},
      {ch(12), EditAction::kBeep, "Ctrl-L"},
      {ch(30), EditAction::kBeep, "Ctrl-^"},
      {ch(31), EditAction::kBeep, "Ctrl-_"},
      {ch(0), EditAction::kBeep, "Ctrl-2"},
      {named(KeyName::kUp), EditAction::kBeep, "Up"},
      {named(KeyName::kDown), EditAction::kBeep, "Down"},
      {named(KeyName::kHome, "c"), EditAction::kBeep, "Ctrl-Home"},
      {named(KeyName::kPageUp), EditAction::kBeep, "PgUp"},
      {named(KeyName::kPageDown, "c"), EditAction::kBeep, "Ctrl-PgDn"},
      {named(KeyName::kBackTab), EditAction::kBeep, "Shift-Tab"},
      {ch('x', true), EditAction::kBeep, "Alt-X"},
      {ch('7', true), EditAction::kBeep, "Alt-7"},
      {ch('-', true), EditAction::kBeep, "Alt--"},
      {ch('=', true), EditAction::kBeep, "Alt-="},
      {named(KeyName::kFunction, "s", 3), EditAction::kBeep, "Shift-F3"},
      {named(KeyName::kFunction, "a", 11), EditAction::kBeep, "Alt-F11"},
      {named(KeyName::kFunction, "c", 12), EditAction::kBeep, "Ctrl-F12"},
      {ch('[', true), EditAction::kNone, "Alt-["},
      {ch(8, true), EditAction::kNone, "Alt-Backspace"},
      {named(KeyName::kLeft, "a"), EditAction::kNone, "Alt-Left"},
      {named(KeyName::kUp, "c"), EditAction::kNone, "Ctrl-Up"},
      {named(KeyName::kDelete, "c"), EditAction::kNone, "Ctrl-Del"},
      {named(KeyName::kOther), EditAction::kNone, "unknown key"},
      {ch(253), EditAction::kNone, "253"},
  };
  // Compares the action alone; the character that goes with kType is checked in the next test.
  for (const KeyCase& c : cases) EXPECT_EQ(edit_key(c.key).action, c.action) << c.name;
}

TEST(EditKeyTest, CharacterKeysAreTyped) {
  // The codes below 32 are exactly those the control table marks kType. 32 is the first code past
  // that table, and 254 and 255 stand on the far side of 253, which edit_key ignores.
  for (int code : {1, 4, 15, 16, 17, 19, 22, 23, 24, 25, 26, 32, 65, 126, 127, 128, 254, 255}) {
    const EditKey key = edit_key(ch(static_cast<std::uint8_t>(code)));
    // Compares the whole EditKey, so a lost character fails too. The parentheses around the braced
    // value keep the macro from splitting it at its comma.
    EXPECT_EQ(key, (EditKey{EditAction::kType, static_cast<std::uint8_t>(code)})) << code;
  }
}

TEST(EditKeyTest, TheFirstElevenRowsSwitchInsertModeOff) {
  int switching = 0;
  // Walks the enumerators by number, which relies on their running from 0 without gaps and on
  // kNone being the last. An action added after kNone would not be visited.
  for (int action = 0; action <= static_cast<int>(EditAction::kNone); ++action) {
    if (switches_insert_off(static_cast<EditAction>(action))) ++switching;
  }
  // kEnter to kWordRight are eleven enumerators. switches_insert_off compares by position, so an
  // action inserted among them changes this count and silently joins the group.
  EXPECT_EQ(switching, 11);
  EXPECT_TRUE(switches_insert_off(EditAction::kInsertOff));
  // kWordRight and kBackspace are the two sides of the boundary; together with the count they pin
  // where the group ends.
  EXPECT_TRUE(switches_insert_off(EditAction::kWordRight));
  EXPECT_FALSE(switches_insert_off(EditAction::kBackspace));
  EXPECT_FALSE(switches_insert_off(EditAction::kTab));
  EXPECT_FALSE(switches_insert_off(EditAction::kType));
}

TEST(EditKeyOfInputByteTest, BytesActAsTheKeysOfTheirCharacters) {
  EXPECT_EQ(edit_key_of_input_byte(13).action, EditAction::kEnter);
  EXPECT_EQ(edit_key_of_input_byte(10).action, EditAction::kInsertOff);
  EXPECT_EQ(edit_key_of_input_byte(8).action, EditAction::kBackspace);
  EXPECT_EQ(edit_key_of_input_byte(9).action, EditAction::kTab);
  EXPECT_EQ(edit_key_of_input_byte(27).action, EditAction::kEraseLine);
  EXPECT_EQ(edit_key_of_input_byte(3).action, EditAction::kBreak);
  EXPECT_EQ(edit_key_of_input_byte(2).action, EditAction::kWordLeft);
  // The byte 0 is replaced before the control table is consulted; through the table it would beep,
  // as Ctrl-2 does on the terminal.
  EXPECT_EQ(edit_key_of_input_byte(0), (EditKey{EditAction::kType, 254}));
  // The filter for 253 sits in edit_key, which bytes do not pass through, so here 253 is typed
  // like other characters from 32 up.
  EXPECT_EQ(edit_key_of_input_byte(253), (EditKey{EditAction::kType, 253}));
  EXPECT_EQ(edit_key_of_input_byte(127), (EditKey{EditAction::kType, 127}));
  EXPECT_EQ(edit_key_of_input_byte('a'), (EditKey{EditAction::kType, 'a'}));
}

TEST(KeyCharacterTest, GivesTheCharacterOrZero) {
  // Control characters come back as they are, without the editor's table: 3 stays 3 and is no
  // kBreak.
  EXPECT_EQ(key_character(ch(13)), 13);
  EXPECT_EQ(key_character(ch(3)), 3);
  EXPECT_EQ(key_character(ch(27)), 27);
  EXPECT_EQ(key_character(ch(128)), 128);
  EXPECT_EQ(key_character(ch(254)), 254);
  // This 0 is the key's own character, while the ones below stand for keys that have none; the
  // result does not tell the two apart.
  EXPECT_EQ(key_character(ch(0)), 0);
  EXPECT_EQ(key_character(ch('q', true)), 0);
  EXPECT_EQ(key_character(named(KeyName::kUp)), 0);
  EXPECT_EQ(key_character(named(KeyName::kFunction, "", 5)), 0);
  EXPECT_EQ(key_character(named(KeyName::kOther)), 0);
  // An empty optional is not equal to 0, so a key to pass over stays distinct from a key without a
  // character.
  EXPECT_EQ(key_character(ch(253)), std::nullopt);
}

}  // namespace
}  // namespace querno
