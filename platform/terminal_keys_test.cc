/*
 * Feeds scripted terminal input to the key decoder and compares the keys that come out.
 * ScriptedTerminal stands in for the terminal: add() queues bytes and pauses, and TerminalKeys
 * draws them through read_byte(), so time-outs are simulated without waiting. The parameterised
 * cases run a byte string through read_all() on a UTF-8 terminal that has no sequences of its own.
 * The single tests cover what such a table cannot express: terminal sequences, other character
 * sets, pauses, key_waiting() and discard_input(). Script order matters throughout, because a
 * pause decides whether the bytes around it may join into one sequence.
 */
#include "platform/terminal_keys.h"
#include "platform/testing/key_presses.h"

#include <gtest/gtest.h>

#include <deque>
#include <ostream>
#include <string>
#include <vector>

namespace querno::platform {

// Names a key in a failure message.
void PrintTo(const KeyPress& key, std::ostream* out) {
  *out << "{name " << static_cast<int>(key.name) << " char " << static_cast<int>(key.character)
       << " F" << key.function << (key.shift ? " shift" : "") << (key.alt ? " alt" : "")
       << (key.ctrl ? " ctrl" : "") << "}";
}

namespace {

// A terminal that replays a script of input bytes. '\xff' in a script given
// to add() is no byte but a pause longer than any wait for a further byte of
// a sequence; waits without a time limit pass over it.
class ScriptedTerminal : public Terminal {
 public:
  explicit ScriptedTerminal(bool utf8 = true) : utf8_(utf8) {}
  // The key sequences that the terminal's terminfo entry would name.
  void set_sequences(std::vector<KeySequence> sequences) { traits_.keys = std::move(sequences); }
  // Has to hand out the member itself: TerminalKeys keeps a reference to the `keys` vector inside
  // it for its whole life.
  const TerminalTraits& traits() const override { return traits_; }

  // The unsigned cast keeps bytes of 128 and above positive where char is signed, so none of them
  // can equal kPause. A script cannot contain the byte 0xff itself.
  void add(std::string_view script) {
    for (char c : script) events_.push_back(c == '\xff' ? kPause : static_cast<unsigned char>(c));
  }

  bool present() const override { return true; }
  bool utf8() const override { return utf8_; }
  TerminalSize size() override { return {}; }
  void write(std::string_view) override {}
  void flush() override {}
  void set_raw_mode(bool) override {}
  void set_reading_keys(bool) override {}
  // Takes nothing from the script. Cursor reports reach these tests as ordinary script bytes, such
  // as CSI 12;40R, through read_byte().
  std::optional<CursorPosition> query_cursor(std::chrono::milliseconds) override {
    return std::nullopt;
  }

  // The timeout selects how a pause at the front is treated: zero leaves it queued, a longer one
  // uses it up and reports a time-out, and none skips it and goes on to the byte behind it.
  std::optional<unsigned char> read_byte(
      std::optional<std::chrono::milliseconds> timeout) override {
    if (!events_.empty() && events_.front() == kPause) {
      // A poll takes no time, so the pause must still be there for the next read; otherwise
      // polling would join bytes that the script keeps apart.
      if (timeout && timeout->count() == 0) return std::nullopt;
      events_.pop_front();
      if (timeout) return std::nullopt;
    }
    // The end of the script looks like a time-out to a timed read and like a vanished terminal to
    // an untimed one. The first settles a trailing ESC as the Esc key, the second ends the loop in
    // read_all().
    if (events_.empty()) return std::nullopt;
    const int event = events_.front();
    events_.pop_front();
    return static_cast<unsigned char>(event);
  }

  // Stops at the next pause and keeps it: the bytes behind it count as not yet typed, so a discard
  // must not reach them.
  void discard_input() override {
    ++discards;
    while (!events_.empty() && events_.front() != kPause) events_.pop_front();
  }

  // Lets a test see that a discard was passed on to the terminal and not just applied to the bytes
  // already taken.
  int discards = 0;

 private:
  // Outside 0 to 255, which is why the queue holds int and not unsigned char.
  static constexpr int kPause = -1;
  bool utf8_;
  TerminalTraits traits_;
  std::deque<int> events_;
};

// Reads until read_key() gives nullopt, which here means that the script has run out. Sequences
// must be set before the call, as the decoding happens inside it.
std::vector<KeyPress> read_all(ScriptedTerminal& terminal) {
  TerminalKeys keys(terminal);
  std::vector<KeyPress> result;
  while (std::optional<KeyPress> key = keys.read_key()) result.push_back(*key);
  return result;
}

// The bytes are a std::string so that a case can hold a NUL. An empty `keys` means that the input
// is swallowed without giving any key.
struct DecodeCase {
  std::string bytes;
  std::vector<KeyPress> keys;
};

void PrintTo(const DecodeCase& decode_case, std::ostream* out) {
  for (unsigned char c : decode_case.bytes)
    *out << (c >= 32 && c < 127 ? std::string(1, c) : "\\x" + std::to_string(c));
}

class DecodeTest : public ::testing::TestWithParam<DecodeCase> {};

// Comparing the whole list also catches surplus keys, such as the tail of a sequence leaking out
// as typed characters.
TEST_P(DecodeTest, GivesTheKeys) {
  ScriptedTerminal terminal;
  terminal.add(GetParam().bytes);
  EXPECT_EQ(read_all(terminal), GetParam().keys);
}

// Expected where input is complete but has no character or name here. It still counts as a key,
// unlike a reply, which yields nothing.
const KeyPress kOther = named(KeyName::kOther);

// The NUL case is built with std::string(1, '\0') because a string made from the literal "\0"
// would end at the NUL and be empty.
INSTANTIATE_TEST_SUITE_P(
    Characters, DecodeTest,
    ::testing::Values(DecodeCase{"aZ5 ", {ch('a'), ch('Z'), ch('5'), ch(' ')}},
                      DecodeCase{"\r\t\x03\x08", {ch(13), ch(9), ch(3), ch(8)}},
                      DecodeCase{std::string(1, '\0'), {ch(0)}},
                      DecodeCase{"\x7f", {ch(8)}},  // DEL is Backspace
                      DecodeCase{"\x1c\x1d\x1e\x1f", {ch(28), ch(29), ch(30), ch(31)}}));

// Modifier parameters are one more than the sum of their bits: in CSI 1;8H, 8 - 1 = 7 = 1 + 2 + 4,
// so Shift, Alt and Ctrl; in CSI 1;9F, 9 - 1 = 8 is Meta, expected as Alt. SS3 may carry one too:
// ESC O 5 C is Ctrl-Right.
INSTANTIATE_TEST_SUITE_P(
    CursorKeys, DecodeTest,
    ::testing::Values(DecodeCase{"\x1b[A\x1b[B\x1b[C\x1b[D",
                                 {named(KeyName::kUp), named(KeyName::kDown),
                                  named(KeyName::kRight), named(KeyName::kLeft)}},
                      DecodeCase{"\x1bOA\x1bOD\x1bOH\x1bOF",
                                 {named(KeyName::kUp), named(KeyName::kLeft), named(KeyName::kHome),
                                  named(KeyName::kEnd)}},
                      DecodeCase{
                          "\x1b[H\x1b[F\x1b[1~\x1b[4~\x1b[7~\x1b[8~",
                          {named(KeyName::kHome), named(KeyName::kEnd), named(KeyName::kHome),
                           named(KeyName::kEnd), named(KeyName::kHome), named(KeyName::kEnd)}},
                      DecodeCase{"\x1b[2~\x1b[3~\x1b[5~\x1b[6~",
                                 {named(KeyName::kInsert), named(KeyName::kDelete),
                                  named(KeyName::kPageUp), named(KeyName::kPageDown)}},
                      DecodeCase{"\x1b[1;5D\x1b[1;5C\x1b[1;2A\x1b[1;3B",
                                 {named(KeyName::kLeft, "c"), named(KeyName::kRight, "c"),
                                  named(KeyName::kUp, "s"), named(KeyName::kDown, "a")}},
                      DecodeCase{"\x1b[1;8H\x1b[1;9F\x1b[5;5~\x1b[3;2~",
                                 {named(KeyName::kHome, "sac"), named(KeyName::kEnd, "a"),
                                  named(KeyName::kPageUp, "c"), named(KeyName::kDelete, "s")}},
                      DecodeCase{"\x1b[Z", {named(KeyName::kBackTab)}},
                      DecodeCase{"\x1bO5C", {named(KeyName::kRight, "c")}},
                      DecodeCase{"\x1bOM", {ch(13)}}));

// The numbers have gaps at 16 and 22, so no single offset fits: 15 is F5 but 17 is F6, and 21 is
// F10 but 23 is F11. Modified F3 appears just as CSI 13;3~, since the R form reads as a cursor
// report.
INSTANTIATE_TEST_SUITE_P(
    FunctionKeys, DecodeTest,
    ::testing::Values(DecodeCase{"\x1bOP\x1bOQ\x1bOR\x1bOS", {fn(1), fn(2), fn(3), fn(4)}},
                      DecodeCase{"\x1b[11~\x1b[12~\x1b[13~\x1b[14~\x1b[15~\x1b[17~",
                                 {fn(1), fn(2), fn(3), fn(4), fn(5), fn(6)}},
                      DecodeCase{"\x1b[18~\x1b[19~\x1b[20~\x1b[21~\x1b[23~\x1b[24~",
                                 {fn(7), fn(8), fn(9), fn(10), fn(11), fn(12)}},
                      DecodeCase{"\x1b[1;2P\x1b[1;5S\x1b[15;2~\x1b[24;5~\x1b[13;3~",
                                 {fn(1, "s"), fn(4, "c"), fn(5, "s"), fn(12, "c"), fn(3, "a")}},
                      DecodeCase{"\x1b[[A\x1b[[E", {fn(1), fn(5)}}));

// Only ESC [ and ESC O begin a sequence: before any other byte the ESC is
// the Esc key, and that byte a key of its own.
INSTANTIATE_TEST_SUITE_P(
    EscIsAKeyOfItsOwn, DecodeTest,
    ::testing::Values(
        DecodeCase{"\x1b"
                   "a\x1bZ\x1b"
                   "5\x1b-",
                   {ch(27), ch('a'), ch(27), ch('Z'), ch(27), ch('5'), ch(27), ch('-')}},
        DecodeCase{"abc\x1b"
                   "CMT",
                   {ch('a'), ch('b'), ch('c'), ch(27), ch('C'), ch('M'), ch('T')}},
        DecodeCase{"\x1b\r", {ch(27), ch('\r')}}, DecodeCase{"\x1b\x7f", {ch(27), ch(8)}},
        DecodeCase{"\x1b", {ch(27)}}, DecodeCase{"\x1b\x1b", {ch(27), ch(27)}},
        DecodeCase{"\x1b[", {ch(27), ch('[')}}, DecodeCase{"\x1bO", {ch(27), ch('O')}},
        DecodeCase{"\x1bO\x01", {ch(27), ch('O'), ch(1)}}));

// Keys around a reply must survive: "a", a report and "b" give two keys, and text between paste
// brackets is still typed. CSI 0n is dropped although it has no private marker. In CSI ?2004;1$y
// the "$" does not end the sequence, as it does in CSI 7$.
INSTANTIATE_TEST_SUITE_P(RepliesAreNoKeys, DecodeTest,
                         ::testing::Values(DecodeCase{"\x1b[12;40R", {}},
                                           // Also F3 with Shift on some terminals: dropped.
                                           DecodeCase{"\x1b[1;2R", {}},
                                           DecodeCase{"a\x1b[25;1Rb", {ch('a'), ch('b')}},
                                           DecodeCase{"\x1b[?1;2c\x1b[0n\x1b[I\x1b[O", {}},
                                           DecodeCase{"\x1b[200~x\x1b[201~", {ch('x')}},
                                           DecodeCase{"\x1b[?2004;1$y", {}}));

// Each sequence is consumed whole as one key, so CSI 97:1u does not leave "97:1u" behind as typed
// text.
INSTANTIATE_TEST_SUITE_P(UnknownSequences, DecodeTest,
                         ::testing::Values(DecodeCase{"\x1b[99~", {kOther}},
                                           DecodeCase{"\x1b[1;5E", {kOther}},
                                           DecodeCase{"\x1b[97:1u", {kOther}},
                                           DecodeCase{"\x1bOj", {kOther}}));

// Bytes C3 A9 are U+00E9, which code page 437 has at 130. In the last case 'a' cannot continue the
// lead byte C3, so the broken lead is a key alone and 'a' is kept. That literal is split because
// "\xc3a" would be read as one hex escape.
INSTANTIATE_TEST_SUITE_P(
    Utf8, DecodeTest,
    ::testing::Values(DecodeCase{"\xc3\xa9\xc3\x87", {ch(130), ch(128)}},      // é Ç
                      DecodeCase{"\xe2\x96\x91\xc2\xa0", {ch(176), ch(255)}},  // ░ no-break
                      DecodeCase{"\xe2\x82\xac", {kOther}},                    // € has no glyph
                      DecodeCase{"\xc3"
                                 "a\x80",
                                 {kOther, ch('a'), kOther}}));

// rxvt and urxvt: Shift in CSI a..d and in a "$" ending, Ctrl in SS3 a..d
// and a "^" ending, both in "@". Their Alt, an ESC before the sequence, is
// the Esc key and then the key.
INSTANTIATE_TEST_SUITE_P(
    RxvtFamily, DecodeTest,
    ::testing::Values(DecodeCase{"\x1bOd\x1bOc\x1bOa\x1bOb",
                                 {named(KeyName::kLeft, "c"), named(KeyName::kRight, "c"),
                                  named(KeyName::kUp, "c"), named(KeyName::kDown, "c")}},
                      DecodeCase{"\x1b[d\x1b[c\x1b[a\x1b[b",
                                 {named(KeyName::kLeft, "s"), named(KeyName::kRight, "s"),
                                  named(KeyName::kUp, "s"), named(KeyName::kDown, "s")}},
                      DecodeCase{"\x1b[7^\x1b[8^\x1b[7$\x1b[8$\x1b[7@\x1b[8@",
                                 {named(KeyName::kHome, "c"), named(KeyName::kEnd, "c"),
                                  named(KeyName::kHome, "s"), named(KeyName::kEnd, "s"),
                                  named(KeyName::kHome, "sc"), named(KeyName::kEnd, "sc")}},
                      DecodeCase{"\x1b[2^\x1b[3$\x1b[5^\x1b[6^",
                                 {named(KeyName::kInsert, "c"), named(KeyName::kDelete, "s"),
                                  named(KeyName::kPageUp, "c"), named(KeyName::kPageDown, "c")}},
                      DecodeCase{"\x1b[11^\x1b[24$\x1b[25~\x1b[34~\x1b[26^",
                                 {fn(1, "c"), fn(12, "s"), fn(3, "s"), fn(10, "s"), fn(4, "sc")}},
                      DecodeCase{"\x1b\x1b[D\x1b\x1bOd\x1b\x1b[7^",
                                 {ch(27), named(KeyName::kLeft), ch(27), named(KeyName::kLeft, "c"),
                                  ch(27), named(KeyName::kHome, "c")}},
                      DecodeCase{"\x1b\x1bx", {ch(27), ch(27), ch('x')}}));

// The Linux console, screen and tmux: F1..F5 as ESC [ [ A..E, Home and End
// as CSI 1 ~ and CSI 4 ~, Shift-F3 on as CSI 25 ~.
INSTANTIATE_TEST_SUITE_P(ConsoleFamily, DecodeTest,
                         ::testing::Values(DecodeCase{"\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E",
                                                      {fn(1), fn(2), fn(3), fn(4), fn(5)}},
                                           DecodeCase{
                                               "\x1b[1~\x1b[4~\x1b[2~\x1b[3~",
                                               {named(KeyName::kHome), named(KeyName::kEnd),
                                                named(KeyName::kInsert), named(KeyName::kDelete)}},
                                           DecodeCase{"\x1b[25~\x1b[28~\x1b[31~",
                                                      {fn(3, "s"), fn(5, "s"), fn(7, "s")}}));

TEST(DecodeKeyTest, TheTerminalsOwnSequencesComeFirst) {
  ScriptedTerminal terminal;
  // As a terminfo entry names them: a sequence of no family, one that a
  // family reads otherwise (F11 there), and one longer than a family's key.
  terminal.set_sequences({{"\x1b[99z", named(KeyName::kLeft, "c")},
                          {"\x1b[23~", fn(1, "s")},
                          {"\x1b[D\x1b[D", named(KeyName::kHome)}});
  // The third CSI D could begin the six-byte Home entry, so it is held until the pause rules that
  // out and leaves Left. Without the pause, the bytes of CSI 24~ would follow directly.
  terminal.add("a\x1b[99zb\x1b[23~\x1b[D\x1b[D\x1b[D\xff\x1b[24~");
  EXPECT_EQ(read_all(terminal),
            (std::vector<KeyPress>{ch('a'), named(KeyName::kLeft, "c"), ch('b'), fn(1, "s"),
                                   named(KeyName::kHome), named(KeyName::kLeft), fn(12)}));
}

// In UTF-8, 0xe9 would be a lead byte waiting for more; here it must come out at once as its own
// character.
TEST(DecodeKeyTest, BytesOfOtherTerminalsPassAsTheyAre) {
  ScriptedTerminal terminal(/*utf8=*/false);
  terminal.add("\xe9\x80");
  EXPECT_EQ(read_all(terminal), (std::vector<KeyPress>{ch(0xe9), ch(0x80)}));
}

TEST(DecodeKeyTest, UnfinishedSequencesWaitForMoreBytes) {
  for (std::string_view start :
       {"\x1b", "\x1b[", "\x1b[1;", "\x1bO", "\x1b[[", "\xe2\x96", "\x1b[7"}) {
    EXPECT_EQ(decode_key(start, true, true).kind, DecodedKey::Kind::kIncomplete) << start;
    // Checks merely that a decision is made. What it is differs by input: a lone ESC becomes the
    // Esc key, while CSI 1; is dropped.
    EXPECT_NE(decode_key(start, false, true).kind, DecodedKey::Kind::kIncomplete) << start;
  }
}

TEST(TerminalKeysTest, AnEscapeFollowedByAPauseIsTheEscKey) {
  ScriptedTerminal terminal;
  terminal.add(
      "\x1b\xff[A\x1b\xff"
      "b");
  EXPECT_EQ(read_all(terminal), (std::vector<KeyPress>{ch(27), ch('['), ch('A'), ch(27), ch('b')}));
}

// A sequence with a parameter is dropped once it times out, unlike a bare ESC [, which gives two
// keys. The late "5A" is then ordinary typing and does not complete Ctrl-Up.
TEST(TerminalKeysTest, ASequenceBrokenOffByAPauseIsDropped) {
  ScriptedTerminal terminal;
  terminal.add(
      "\x1b[1;\xff"
      "5A");
  EXPECT_EQ(read_all(terminal), (std::vector<KeyPress>{ch('5'), ch('A')}));
}

TEST(TerminalKeysTest, KeyWaitingTakesOnlyWhatHasArrived) {
  ScriptedTerminal terminal;
  terminal.add(
      "a\x1b[D\xff"
      "b\x1b[5;7R\x1b\xff");
  TerminalKeys keys(terminal);
  EXPECT_TRUE(keys.key_waiting());
  EXPECT_EQ(keys.read_key(), ch('a'));
  EXPECT_TRUE(keys.key_waiting());
  EXPECT_EQ(keys.read_key(), named(KeyName::kLeft));
  EXPECT_FALSE(keys.key_waiting());  // the pause
  // An untimed read passes over the pause, so this stands for a user typing 'b' later.
  EXPECT_EQ(keys.read_key(), ch('b'));
  EXPECT_FALSE(keys.key_waiting());  // a report and a lone ESC: no key yet
  // The earlier poll could not tell this ESC from the start of a sequence. read_key() waits for a
  // further byte, meets the pause and settles on Esc.
  EXPECT_EQ(keys.read_key(), ch(27));
  EXPECT_EQ(keys.read_key(), std::nullopt);
}

TEST(TerminalKeysTest, DiscardDropsWhatWasAlreadyTaken) {
  ScriptedTerminal terminal;
  terminal.add(
      "abc\xff"
      "d");
  TerminalKeys keys(terminal);
  // Needed for the setup: it moves at least 'a' out of the terminal, so the discard has bytes to
  // drop in both places.
  ASSERT_TRUE(keys.key_waiting());
  keys.discard_input();
  EXPECT_EQ(terminal.discards, 1);
  EXPECT_EQ(keys.read_key(), ch('d'));
}

}  // namespace
}  // namespace querno::platform
