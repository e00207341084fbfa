// The terminfo reader against the database's own tools: entries compiled by
// tic, and every entry of the system database as infocmp prints it.
#include "platform/terminal_description.h"
#include "platform/testing/key_presses.h"
#include "platform/testing/shell_quote.h"
#include "platform/testing/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <ostream>
#include <string>

namespace querno::platform {

// Runs the reader and the traits code on real entries and checks the results against a second
// account of the same data. For the system database that account is infocmp's text, which helpers
// split into lines, strip of escapes and filter by the names of every_name, so that both sides
// compare as equal maps. Made-up entries go through tic into a temporary database, are found
// through TERMINFO or TERMINFO_DIRS, then parsed and handed to describe_terminal. The remaining
// tests cover unknown terminals, refused names and truncated entries. Some need a particular entry
// to be installed and are skipped without it.
void PrintTo(const KeySequence& sequence, std::ostream* out) {
  for (unsigned char c : sequence.bytes) {
    *out << (c >= 32 && c < 127 ? std::string(1, static_cast<char>(c)) : "\\x" + std::to_string(c));
  }
}

namespace {

using ::testing::Contains;
using ::testing::Not;
using testing::TempDir;

// Runs `command` through the shell, so callers quote what they insert. The exit status is not
// looked at: a command that fails without printing gives an empty string, just as one with nothing
// to say.
std::string command_output(const std::string& command) {
  std::string output;
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  if (!pipe) return output;
  char buffer[4096];
  for (std::size_t count; (count = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0;) {
    output.append(buffer, count);
  }
  return output;
}

// The value of a string capability as infocmp writes it, with its escapes
// undone.
std::string unescaped(std::string_view text) {
  std::string bytes;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // A caret takes the low five bits of the next character: in "^[" the '[' is 0x5B, and 0x5B &
    // 0x1F is 0x1B, ESC. "^?" is DEL and needs its own case, since the mask would make 0x1F of it.
    if (c == '^' && i + 1 < text.size()) {
      const char next = text[++i];
      bytes.push_back(next == '?' ? '\x7f' : static_cast<char>(next & 0x1f));
      continue;
    }
    if (c != '\\' || i + 1 == text.size()) {
      bytes.push_back(c);
      continue;
    }
    const char next = text[++i];
    // Pairs of characters: the escape letter at an even place, the byte it stands for right behind
    // it.
    const std::string_view simple =
        "E\x1b"
        "e\x1b"
        "n\n"
        "r\r"
        "t\t"
        "b\b"
        "f\f"
        "s "
        "l\n";
    // An odd place means that `next` matched a value and not a letter. A backslash before a space
    // finds the space at place 15 and so falls through to the last branch, which keeps it as it
    // is.
    if (const std::size_t at = simple.find(next); at != std::string_view::npos && at % 2 == 0) {
      bytes.push_back(simple[at + 1]);
    } else if (next >= '0' && next <= '7') {
      int value = 0;
      // `i` already stands on the first digit. "\033" runs 0, 3, 3 * 8 + 3 = 27, which is ESC; a
      // fourth digit would be an ordinary character.
      for (int digits = 0; digits < 3 && i < text.size() && text[i] >= '0' && text[i] <= '7';
           ++digits) {
        value = value * 8 + (text[i++] - '0');
      }
      // The digit loop stops one past the last digit, and the outer loop steps on again; without
      // this the character after the number would be lost.
      --i;
      // A capability string ends at its first NUL, so terminfo stores a written zero as byte 0x80,
      // and the reader returns that stored byte.
      bytes.push_back(value == 0 ? '\x80' : static_cast<char>(value));
    } else {
      bytes.push_back(next);  // \\ \^ \, \:
    }
  }
  return bytes;
}

// The string capabilities of `term` that the reader looks at, as infocmp
// prints them (one a line with -1).
std::map<std::string, std::string> infocmp_strings(
    const std::string& term, const std::map<std::string, std::string, std::less<>>& wanted_names) {
  std::map<std::string, std::string> strings;
  // -x adds the extended names, such as kLFT5 and Ss, which the reader picks up too; without it
  // the two maps would differ.
  std::string text = command_output("infocmp -x -1 -q " + testing::shell_quoted(term));
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + start, end - start);
    start = end + 1;
    while (!line.empty() && (line.front() == '\t' || line.front() == ' ')) line.remove_prefix(1);
    if (line.empty() || line.back() != ',') continue;
    // Only the separator goes. A comma within the value is written with a backslash and is left to
    // unescaped.
    line.remove_suffix(1);
    // The first '=' ends the name; later ones belong to the value. Booleans, numbers and the line
    // of terminal names normally have none and are passed over.
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string name(line.substr(0, equals));
    if (wanted_names.contains(name)) strings[name] = unescaped(line.substr(equals + 1));
  }
  return strings;
}

// The number of colours of `term` as infocmp prints it; -1 without one.
int infocmp_colours(const std::string& term) {
  const std::string text = command_output("infocmp -1 -q " + testing::shell_quoted(term));
  const std::size_t at = text.find("colors#");
  if (at == std::string::npos) return -1;
  // Base 0 accepts both decimal and 0x notation, so "0x100" and "256" give the same number. The 7
  // is the length of "colors#", and the conversion stops at the comma.
  return static_cast<int>(std::stol(text.substr(at + 7), nullptr, 0));
}

// Every name the reader knows, from a made-up entry that holds them all.
std::map<std::string, std::string, std::less<>> every_name() {
  // The names serve as a filter and their values are not used. The list is written out here
  // instead of being taken from the reader: a name that the reader misses still shows up on
  // infocmp's side and fails the comparison.
  std::map<std::string, std::string, std::less<>> names{{"cup", ""}, {"Ss", ""}, {"Se", ""}};
  for (const char* plain : {"kcuu1", "kcud1", "kcub1", "kcuf1", "khome", "kend", "kich1", "kdch1",
                            "kpp", "knp", "kcbt"}) {
    names[plain] = "";
  }
  for (const char* base : {"UP", "DN", "LFT", "RIT", "HOM", "END", "IC", "DC", "PRV", "NXT"}) {
    names[std::string("k") + base] = "";
    // Shift, modifier 2, has no digit: kLFT is Shift-Left and kLFT3 is Alt-Left. That makes seven
    // names for each base.
    for (int modifier = 3; modifier <= 8; ++modifier) {
      names[std::string("k") + base + std::to_string(modifier)] = "";
    }
  }
  for (int number = 1; number <= 63; ++number) names["kf" + std::to_string(number)] = "";
  return names;
}

TEST(TerminfoTest, EveryEntryOfTheSystemDatabaseReadsAsInfocmpPrintsIt) {
  const auto names = every_name();
  int entries = 0;
  for (const char* folder : {"/lib/terminfo", "/usr/share/terminfo"}) {
    if (!std::filesystem::is_directory(folder)) continue;
    for (const auto& file : std::filesystem::recursive_directory_iterator(folder)) {
      if (!file.is_regular_file()) continue;
      const std::string term = file.path().filename().string();
      // Both sides look the entry up by name, not by this path, so the comparison holds for
      // whichever folder the search reaches first.
      std::optional<std::string> compiled = read_terminfo_entry(term);
      ASSERT_TRUE(compiled) << term;
      std::optional<TerminfoEntry> entry = parse_terminfo(*compiled);
      ASSERT_TRUE(entry) << term;
      std::map<std::string, std::string> read;
      for (const auto& [name, value] : entry->strings) {
        // The reader keeps all extended strings that have a value, also those that are neither
        // keys nor cursor shapes; they are dropped here because infocmp_strings drops them as
        // well.
        if (names.contains(name)) read[name] = value;
      }
      EXPECT_EQ(read, infocmp_strings(term, names)) << term;
      EXPECT_EQ(entry->colours, infocmp_colours(term)) << term;
      ++entries;
    }
  }
  // The ncurses-base package alone holds these.
  EXPECT_GT(entries, 3);
}

// Compiles terminfo source into a database folder of its own, with tic.
class CompiledEntryTest : public ::testing::Test {
 protected:
  // A failed assertion leaves only this method, so callers wrap it in ASSERT_NO_FATAL_FAILURE to
  // stop the test itself. It has to run before entry_of, which reads the folder that tic fills.
  void compile(const std::string& source) {
    const std::string file = dir_.file("entry.src");
    testing::write_file(file, source);
    const std::string command =
        "tic -x -o " + testing::shell_quoted(dir_.file("db")) + " " + testing::shell_quoted(file);
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }
  // TERMINFO is set for the one lookup and unset right after, so that later lookups in the process
  // do not see this database. nullopt stands both for an entry not found and for one that does not
  // parse.
  std::optional<TerminfoEntry> entry_of(const std::string& term) {
    ::setenv("TERMINFO", dir_.file("db").c_str(), 1);
    std::optional<std::string> compiled = read_terminfo_entry(term);
    ::unsetenv("TERMINFO");
    if (!compiled) return std::nullopt;
    return parse_terminfo(*compiled);
  }

  TempDir dir_;
};

TEST_F(CompiledEntryTest, TheTraitsOfAnEntry) {
  // "printer" and "generic" do have cup, so only their hc and gn flags can turn cursor addressing
  // off; "nocup" fails for want of the string alone.
  ASSERT_NO_FATAL_FAILURE(
      compile("addressed|with a cursor, cup=\\E[%i%p1%d;%p2%dH, kLFT5=\\E[99z, kf1=\\EOP,\n"
              "nocup|no cursor address, am, cols#80,\n"
              "printer|hard copy, hc, cup=\\E[%i%p1%d;%p2%dH,\n"
              "generic|generic type, gn, cup=\\E[%i%p1%d;%p2%dH,\n"));
  struct Case {
    const char* term;
    bool addresses_cursor;
  } cases[] = {{"addressed", true}, {"nocup", false}, {"printer", false}, {"generic", false}};
  for (const Case& c : cases) {
    std::optional<TerminfoEntry> entry = entry_of(c.term);
    ASSERT_TRUE(entry) << c.term;
    EXPECT_EQ(describe_terminal(c.term, entry, "").addresses_cursor, c.addresses_cursor) << c.term;
  }
  const TerminalTraits traits = describe_terminal("addressed", entry_of("addressed"), "");
  // The 5 in kLFT5 is the modifier: 5 - 1 = 4 is the Ctrl bit. decode_key has no meaning for ESC [
  // 99 z and calls it kOther, but that still counts as a key, so key_sequences keeps it.
  EXPECT_THAT(traits.keys, Contains(KeySequence{"\x1b[99z", named(KeyName::kLeft, "c")}));
  EXPECT_THAT(traits.keys, Contains(KeySequence{"\x1bOP", fn(1)}));
}

TEST_F(CompiledEntryTest, TheColoursAndCursorShapesOfAnEntry) {
  // 8 and 16 are the exact limits for colour and bright colours. "mono" has no count, which leaves
  // -1, and its Se has no effect because a reset is taken only along with an accepted Ss.
  ASSERT_NO_FATAL_FAILURE(compile(
      "sixteen|16 colours and shapes, cup=\\E[%i%p1%d;%p2%dH, colors#16, Ss=\\E[%p1%d q, "
      "Se=\\E[2 q,\n"
      "eight|8 colours and shapes without a reset, cup=\\E[%i%p1%d;%p2%dH, colors#8, "
      "Ss=\\E[%p1%d q,\n"
      "mono|no colours, cup=\\E[%i%p1%d;%p2%dH, Se=\\E[2 q,\n"
      "odd|shapes in another form, cup=\\E[%i%p1%d;%p2%dH, colors#256, Ss=\\E]50;%p1%d\\007,\n"));
  struct Case {
    const char* term;
    bool colour, bright_colours, cursor_shapes;
    std::optional<std::string> cursor_reset;
  } cases[] = {
      {"sixteen", true, true, true, "\x1b[2 q"},
      {"eight", true, false, true, std::nullopt},
      {"mono", false, false, false, std::nullopt},
      {"odd", true, true, false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.term);
    const TerminalTraits traits = describe_terminal(c.term, entry_of(c.term), "");
    EXPECT_EQ(traits.colour, c.colour);
    EXPECT_EQ(traits.bright_colours, c.bright_colours);
    EXPECT_EQ(traits.cursor_shapes, c.cursor_shapes);
    EXPECT_EQ(traits.cursor_reset, c.cursor_reset);
  }
  EXPECT_FALSE(describe_terminal("sixteen", entry_of("sixteen"), "1").colour);
}

TEST(TerminalTraitsTest, DumbNamelessAndUnknownTerminals) {
  EXPECT_FALSE(describe_terminal("dumb", std::nullopt, "").addresses_cursor);
  EXPECT_FALSE(describe_terminal("", std::nullopt, "").addresses_cursor);
  // A terminal that the database does not know keeps the xterm sequences.
  const TerminalTraits unknown = describe_terminal("no-such-terminal", std::nullopt, "");
  // Without an entry describe_terminal returns early, so these are the defaults of TerminalTraits;
  // only `colour` depends on NO_COLOR.
  EXPECT_TRUE(unknown.addresses_cursor);
  EXPECT_TRUE(unknown.keys.empty());
  EXPECT_TRUE(unknown.colour);
  EXPECT_TRUE(unknown.bright_colours);
  EXPECT_TRUE(unknown.cursor_shapes);
  EXPECT_EQ(unknown.cursor_reset, std::nullopt);
  EXPECT_FALSE(describe_terminal("xterm", std::nullopt, "1").colour);
  EXPECT_TRUE(describe_terminal("xterm", std::nullopt, "").colour);
}

TEST(TerminalTraitsTest, TheKeysOfAnRxvtTerminalComeFromItsEntry) {
  std::optional<std::string> compiled = read_terminfo_entry("rxvt-unicode");
  if (!compiled) GTEST_SKIP() << "no rxvt-unicode entry";
  const TerminalTraits traits = describe_terminal("rxvt-unicode", parse_terminfo(*compiled), "");
  EXPECT_TRUE(traits.addresses_cursor);
  // In the last of these, Ctrl-Shift is modifier 6: 6 - 1 = 5, the Shift bit 1 and the Ctrl bit 4.
  for (const KeySequence& expected : {
           KeySequence{"\x1bOd", named(KeyName::kLeft, "c")},
           KeySequence{"\x1bOc", named(KeyName::kRight, "c")},
           KeySequence{"\x1b[7^", named(KeyName::kHome, "c")},
           KeySequence{"\x1b[8^", named(KeyName::kEnd, "c")},
           KeySequence{"\x1b[7$", named(KeyName::kHome, "s")},
           KeySequence{"\x1b[d", named(KeyName::kLeft, "s")},
           KeySequence{"\x1b[3@", named(KeyName::kDelete, "sc")},
       }) {
    EXPECT_THAT(traits.keys, Contains(expected));
  }
}

TEST(TerminalTraitsTest, ASequenceThatLooksLikeACursorReportIsNoKey) {
  std::optional<std::string> compiled = read_terminfo_entry("xterm-256color");
  if (!compiled) GTEST_SKIP() << "no xterm-256color entry";
  std::optional<TerminfoEntry> entry = parse_terminfo(*compiled);
  ASSERT_TRUE(entry);
  // Makes sure that the entry really holds the clashing sequence, without which the loop below
  // would prove nothing. kf15 falls in the second group of twelve, Shift, and 14 % 12 + 1 gives
  // F3. The final R marks a reply for decode_key, so key_sequences leaves it out.
  ASSERT_EQ(entry->strings["kf15"], "\x1b[1;2R");  // F3 with Shift
  for (const KeySequence& sequence : key_sequences(*entry)) {
    EXPECT_NE(sequence.bytes, "\x1b[1;2R");
  }
}

TEST(TerminfoFilesTest, NamesThatCouldLeaveTheDatabaseAreNotLookedUp) {
  for (const char* term : {"", ".", "..", "../x", "x/../../etc/passwd", "/etc/passwd"}) {
    EXPECT_FALSE(usable_terminal_name(term)) << term;
    EXPECT_EQ(read_terminfo_entry(term), std::nullopt) << term;
  }
  // One byte over the limit of 128.
  EXPECT_FALSE(usable_terminal_name(std::string(129, 'x')));
  EXPECT_TRUE(usable_terminal_name("xterm-256color"));
}

TEST_F(CompiledEntryTest, TheSearchPathAndTheHexFolders) {
  ASSERT_NO_FATAL_FAILURE(compile("found|the one to find, cup=\\E[%i%p1%d;%p2%dH,\n"));
  const std::string db = dir_.file("db");
  ::setenv("TERMINFO_DIRS", ("/nonexistent::" + db).c_str(), 1);
  // The list has three items: a folder that does not exist, an empty one for the system folders,
  // and the test's own. A hit shows that the search goes on past the first two.
  EXPECT_TRUE(read_terminfo_entry("found"));
  ::unsetenv("TERMINFO_DIRS");
  // Shows that the hit above came through TERMINFO_DIRS and not from a system folder.
  EXPECT_FALSE(read_terminfo_entry("found"));
  // A database whose folders are named by the letter's code in hex.
  std::filesystem::rename(db + "/f", db + "/66");
  // The code of 'f' is 0x66.
  EXPECT_TRUE(entry_of("found"));
  // Something other than a regular file is passed over, never opened for a read.
  std::filesystem::remove(db + "/66/found");
  // Opening a FIFO for reading normally blocks until a writer comes, so a lookup that did so would
  // hang here instead of failing.
  ASSERT_EQ(::mkfifo((db + "/66/found").c_str(), 0600), 0);
  EXPECT_FALSE(entry_of("found"));
}

TEST(TerminfoParseTest, EveryCutOfAnEntryIsRefusedOrRead) {
  std::optional<std::string> compiled = read_terminfo_entry("xterm-256color");
  if (!compiled) GTEST_SKIP() << "no xterm-256color entry";
  // The results are not compared, since a shorter entry can be valid: one cut right behind the
  // standard strings reads as an entry without an extended section.
  for (std::size_t length = 0; length < compiled->size(); ++length) {
    const std::string cut = compiled->substr(0, length);
    (void)parse_terminfo(cut);  // must neither crash nor read past the end
  }
  EXPECT_EQ(parse_terminfo(""), std::nullopt);
  // Long enough for the six header values, none of them negative, so it is the magic number that
  // refuses it: 'n' and 'o' read as 0x6F6E, which is neither format.
  EXPECT_EQ(parse_terminfo("not an entry at all"), std::nullopt);
  EXPECT_TRUE(parse_terminfo(*compiled));
}

}  // namespace
}  // namespace querno::platform
