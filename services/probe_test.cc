/*
 * Runs probe_files on a fake host, reads back what the console holds and compares it, blanks and
 * line ends included, with the expected rows. A test first fills the host with entries, a current
 * directory and free space, then builds a Screen and probes through it. Screen turns a raised
 * Failure into its code, so that the rows written before a failure can still be checked. Two
 * parameterized suites cover the wrapping of cells and the error codes. The last fixture repeats
 * the listing over a real directory.
 */
#include "services/probe.h"

#include "platform/testing/host_files_fake.h"
#include "platform/testing/temp_dir.h"
#include "platform/testing/terminal_fake.h"
#include "services/console.h"
#include "services/error_code.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace querno {
namespace {

using platform::FakeHostFiles;
using Operation = platform::FakeHostFiles::Operation;

// Screen remembers an absolute start row, so a listing has to fit below it without scrolling; the
// longest one here takes five lines.
constexpr int kRows = 25;

// A console over fake terminal and streams, and what a probe wrote on it.
class Screen {
 public:
  // The size and the redirection are set before the console is built over the fakes. The start row
  // is read after that and before any output, so rows count from the probe's first line.
  explicit Screen(int columns = 80, bool redirected = false) {
    terminal_.set_size({columns, kRows});
    streams_.set_output_is_console(!redirected);
    console_ = std::make_unique<Console>(terminal_, streams_);
    start_row_ = console_->position().row;
  }

  Console& console() { return *console_; }
  platform::FakeStandardStreams& streams() { return streams_; }

  // Runs the probe; the code it raised, or 0.
  ErrorCode probe(const Text& spec, platform::HostFiles& host) {
    // Only Failure is turned into a code; another exception leaves the function and fails the
    // test. What was written before the throw stays on the console for lines() to read.
    try {
      probe_files(spec, host, *console_);
    } catch (const Failure& failure) {
      return failure.code;
    }
    return codes::kNone;
  }

  // The rows written since the start, without their trailing blanks: every
  // row above the output position, and its own row when it holds output.
  std::vector<std::string> lines() const {
    platform::CursorPosition position = console_->position();
    // Column 1 means the last line was ended, so the row of the position holds nothing yet. After
    // four ended lines the position is at start + 4 and the last row read is start + 3. With no
    // output at all, the last row lies before the start and the result is empty.
    int last = position.column > 1 ? position.row : position.row - 1;
    std::vector<std::string> result;
    for (int row = start_row_; row <= last; ++row)
      result.push_back(trimmed(console_->row_text(row)));
    return result;
  }
  // Counts line ends, so a blank line adds one here too.
  int lines_down() const { return console_->position().row - start_row_; }

  static std::string trimmed(std::string text) {
    // For a text of blanks only, the search gives npos, and npos + 1 wraps to 0, so the whole text
    // is erased.
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
  }

 private:
  platform::FakeTerminal terminal_;
  platform::FakeStandardStreams streams_;
  // Declared after the two fakes it is built over, so that it is destroyed before them.
  std::unique_ptr<Console> console_;
  int start_row_ = 1;
};

// The host starts with the current directory C:\WORK, empty; tests add what
// they list.
class ProbeTest : public ::testing::Test {
 protected:
  void SetUp() override { host_.set_current_directory("C:\\WORK"); }

  FakeHostFiles host_;
};

// One entry of each shape: with an extension, a directory, without an extension, and with a
// one-letter name. With "." and ".." they make six cells, enough to wrap once at 80 columns.
void add_example_entries(FakeHostFiles& host) {
  host.add_file("C:\\WORK\\COMMENT.TXT");
  host.add_directory("C:\\WORK\\SUBDIR");
  host.add_file("C:\\WORK\\README");
  host.add_file("C:\\WORK\\X.ZIP");
  host.set_free_space(1457664);
}

TEST_F(ProbeTest, ListsEntriesInHostOrderInCellsOfEighteen) {
  add_example_entries(host_);
  Screen screen;

  ASSERT_EQ(screen.probe("*.*", host_), codes::kNone);

  // After the third cell 54 + 18 = 72 is below 80 and the row goes on; after the fourth 72 + 18 =
  // 90 ends it. The names "." and ".." start with the dot, so their name field is eight blanks and
  // the dots stand in the extension field.
  EXPECT_EQ(screen.lines(),
            (std::vector<std::string>{
                "C:\\WORK",
                "        .   <DIR>         ..  <DIR> COMMENT .TXT      SUBDIR      <DIR>",
                "README            X       .ZIP",
                " 1457664 Bytes free",
            }));
  EXPECT_EQ(screen.console().position().column, 1);
}

TEST_F(ProbeTest, RedirectedOutputIsThePlainTextWithCrLf) {
  add_example_entries(host_);
  Screen screen(80, /*redirected=*/true);

  ASSERT_EQ(screen.probe("*.*", host_), codes::kNone);
  screen.console().flush();

  // Nothing is trimmed here, unlike in lines(): the blank after "<DIR>" and the six blanks of an
  // empty tag are part of the output.
  EXPECT_EQ(screen.streams().output(),
            "C:\\WORK\r\n"
            "        .   <DIR>         ..  <DIR> COMMENT .TXT      SUBDIR      <DIR> \r\n"
            "README            X       .ZIP      \r\n"
            " 1457664 Bytes free\r\n");
}

TEST_F(ProbeTest, BlackOnBlackStillMovesDownThreeLinesForOneMatch) {
  host_.add_file("C:\\WORK\\CMT.TXT");
  Screen screen;
  screen.console().set_colour(0, 0);

  ASSERT_EQ(screen.probe("CMT.TXT", host_), codes::kNone);

  // One line end each after the heading, the single cell and the free space. The cell's row is
  // therefore two above the final position.
  EXPECT_EQ(screen.lines_down(), 3);
  EXPECT_EQ(screen.console().cell(screen.console().position().row - 2, 1).attribute, 0);
  EXPECT_EQ(screen.console().attribute(), 0) << "the colours stay as they were";
}

// The tag goes to a directory with no other attribute only: on the host, a
// directory the user may not write is read-only and gets none.
TEST_F(ProbeTest, TagsPlainDirectoriesOnly) {
  host_.add_directory("C:\\WORK\\OPEN");
  host_.add_directory("C:\\WORK\\LOCKED", {.read_only = true});
  host_.add_file("C:\\WORK\\FIXED.TXT", "", {.read_only = true});
  Screen screen;

  ASSERT_EQ(screen.probe("*.*", host_), codes::kNone);

  const std::vector<std::string> lines = screen.lines();
  ASSERT_EQ(lines.size(), 4u);
  // The dots, OPEN and LOCKED fill the first row, so FIXED.TXT starts the second. LOCKED's blank
  // tag is gone because lines() trims the row.
  EXPECT_EQ(lines[1], "        .   <DIR>         ..  <DIR> OPEN        <DIR> LOCKED");
  EXPECT_EQ(lines[2], "FIXED   .TXT");
}

TEST_F(ProbeTest, HeadingNamesTheCurrentDirectoryNotThePatterns) {
  host_.add_file("C:\\ZIP\\COMMENT.TXT");
  Screen screen;

  // The search goes to C:\ZIP, while write_heading asks the host for the drive's current
  // directory.
  ASSERT_EQ(screen.probe("C:\\ZIP\\COMMENT.TXT", host_), codes::kNone);

  EXPECT_EQ(screen.lines().front(), "C:\\WORK");
}

TEST_F(ProbeTest, HeadingOfTheRootIsTheDriveAlone) {
  host_.set_current_directory("C:\\");
  host_.add_file("C:\\X.TXT");
  Screen screen;

  // A drive alone leaves the name part empty, which becomes "*.*" in the current directory. WORK
  // is listed because SetUp made it the current directory, and so it exists in the fake.
  ASSERT_EQ(screen.probe("c:", host_), codes::kNone);

  EXPECT_EQ(screen.lines(),
            (std::vector<std::string>{"C:\\", "WORK        <DIR> X       .TXT", " 0 Bytes free"}));
}

// Uses a host without the fixture's SetUp, so that no WORK directory shows up in the root.
TEST(ProbeHostTest, EntriesWithoutAShortNameAreNotListed) {
  FakeHostFiles host;
  host.add_file("C:\\my archive.zip");
  host.add_file("C:\\X.TXT");
  Screen screen;

  ASSERT_EQ(screen.probe("*.*", host), codes::kNone);

  EXPECT_EQ(screen.lines(), (std::vector<std::string>{"C:\\", "X       .TXT", " 0 Bytes free"}));
}

TEST_F(ProbeTest, FreeSpaceAboveTwoGigabytesIsWrittenWhole) {
  host_.add_file("C:\\WORK\\CMT.TXT");
  // More than 32 bits can hold. The single-precision form of number_text would give 5E+09, so the
  // row also shows that the count is written as an integer.
  host_.set_free_space(std::uint64_t{5'000'000'000});
  Screen screen;

  ASSERT_EQ(screen.probe("CMT.TXT", host_), codes::kNone);

  EXPECT_EQ(screen.lines().back(), " 5000000000 Bytes free");
}

// A directory's name finds its own entry; with a separator after it, its
// contents, "." and ".." at least.
TEST_F(ProbeTest, DirectoryNameWithAndWithoutSeparator) {
  host_.add_directory("C:\\WORK\\EMPTY");
  struct Case {
    const char* spec;
    const char* row;
  };
  for (const Case& c :
       {Case{"EMPTY", "EMPTY       <DIR>"}, Case{"EMPTY\\", "        .   <DIR>         ..  <DIR>"},
        Case{"empty/", "        .   <DIR>         ..  <DIR>"}}) {
    // A new screen for each case, so that index 1 is the row below this case's heading.
    Screen screen;
    ASSERT_EQ(screen.probe(c.spec, host_), codes::kNone) << c.spec;
    EXPECT_EQ(screen.lines()[1], c.row) << c.spec;
  }
}

// n files in the root (which lists no "." or ".."): the rows hold
// `cells_per_row` cells each, and a full last row is followed by an empty
// line.
struct RowCase {
  int files;
  int columns;
  // A count of 0 stands for the empty line. The counts must add up to `files`, since the test
  // takes that many cells in turn.
  std::vector<int> cells_per_row;
};

class ProbeRowTest : public ProbeTest, public ::testing::WithParamInterface<RowCase> {};

TEST_P(ProbeRowTest, FillsRowsToTheLineWidth) {
  const RowCase& row_case = GetParam();
  host_.set_current_directory("C:\\");
  host_.set_free_space(100);
  std::vector<std::string> cells;
  for (int i = 1; i <= row_case.files; ++i) {
    std::string name = "F" + std::to_string(i);
    host_.add_file("C:\\" + name + ".TXT");
    // Eight characters of name, four of extension and six blanks for the missing tag: 18 in all.
    cells.push_back(name + std::string(8 - name.size(), ' ') + ".TXT      ");
  }
  Screen screen(row_case.columns);

  // The pattern keeps out the WORK directory that SetUp left in the root.
  ASSERT_EQ(screen.probe("F*.TXT", host_), codes::kNone);

  std::vector<std::string> expected = {"C:\\"};
  std::size_t next = 0;
  for (int count : row_case.cells_per_row) {
    std::string row;
    for (int i = 0; i < count; ++i) row += cells[next++];
    expected.push_back(Screen::trimmed(row));
  }
  expected.push_back(" 100 Bytes free");
  EXPECT_EQ(screen.lines(), expected);
  // Each expected row, an empty one included, was closed by one line end.
  EXPECT_EQ(screen.lines_down(), static_cast<int>(expected.size()));
}

// A row ends once the columns used plus 18 reach the width. At 40 columns, one cell gives 36 and
// the row goes on; two give 54 and end it. When the last cell has ended its row, the line end that
// probe_files writes after the entries makes the empty line.
INSTANTIATE_TEST_SUITE_P(Widths, ProbeRowTest,
                         ::testing::Values(RowCase{1, 80, {1}}, RowCase{4, 80, {4, 0}},
                                           RowCase{5, 80, {4, 1}}, RowCase{3, 40, {2, 1}},
                                           RowCase{4, 40, {2, 2, 0}},
                                           // 3 cells and one more would fill 72 columns
                                           // exactly: the line ends after 3.
                                           RowCase{4, 72, {3, 1}}));

// "C:\" and 13 directories of 8 letters, each with its separator: 120
// characters.
std::string deep_path(std::string_view last_directory) {
  // The separator at the end leaves the name part empty, so "*.*" adds three characters: 120 + 5 +
  // 1 + 3 = 129 for five letters, 128 for four.
  std::string path = "C:\\";
  for (int i = 0; i < 13; ++i) path += "AAAAAAAA\\";
  return path + std::string(last_directory) + "\\";
}

// What a failure leaves on the console: nothing, or the heading alone.
struct FailureCase {
  std::string spec;
  ErrorCode code;
  bool heading_written;
};

class ProbeFailureTest : public ProbeTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(ProbeFailureTest, RaisesItsCodeAfterWhatItWrote) {
  // Both names match "*.TXT", but is_listed skips hidden and system entries, so that pattern still
  // ends in 53.
  host_.add_file("C:\\WORK\\SECRET.TXT", "", {.hidden = true});
  host_.add_file("C:\\WORK\\DEVICE.TXT", "", {.system = true});
  Screen screen;

  EXPECT_EQ(screen.probe(Text(GetParam().spec), host_), GetParam().code);

  std::vector<std::string> expected;
  if (GetParam().heading_written) expected.push_back("C:\\WORK");
  EXPECT_EQ(screen.lines(), expected);
}

// A directory that does not exist counts as no match, not as a drive failure: the heading is
// written and the code is 53.
INSTANTIATE_TEST_SUITE_P(
    Codes, ProbeFailureTest,
    ::testing::Values(FailureCase{"A+B", codes::kBadFileName, false},
                      FailureCase{"ABCDEFGHIJ.TXT", codes::kBadFileName, false},
                      // 129 characters with "*.*"; 128 is still searched.
                      FailureCase{deep_path("BBBBB"), codes::kBadFileName, false},
                      FailureCase{deep_path("BBBB"), codes::kFileNotFound, true},
                      FailureCase{"D:X.TXT", codes::kDeviceUnavailable, false},
                      FailureCase{"MISSING.TXT", codes::kFileNotFound, true},
                      FailureCase{"\\NODIR\\X.TXT", codes::kFileNotFound, true},
                      FailureCase{"*.TXT", codes::kFileNotFound, true}));

// A drive that cannot be read fails the probe at whichever read meets it,
// keeping what was written before.
TEST_F(ProbeTest, UnreadableDriveGivesItsDriveCode) {
  struct Case {
    Operation operation;
    const char* path;  // "" for an operation on the drive
    int error;
    std::size_t after;  // entries delivered before a failed listing
    ErrorCode code;
    std::vector<std::string> written;
  };
  const std::string heading = "C:\\WORK";
  const std::string dots = "        .   <DIR>         ..  <DIR>";
  // ENOMEDIUM gives the not-ready code and EIO the I/O error, whichever read meets them. With one
  // entry delivered, the cell of "." is already on the screen when the code is raised. A failed
  // free-space read comes after the whole listing.
  const std::vector<Case> cases = {
      {Operation::kCurrentDirectory, "", ENOMEDIUM, 0, codes::kDiskNotReady, {}},
      {Operation::kList, "C:\\WORK", ENOMEDIUM, 0, codes::kDiskNotReady, {heading}},
      {Operation::kList, "C:\\WORK", EIO, 0, codes::kDeviceIoError, {heading}},
      {Operation::kList, "C:\\WORK", EIO, 1, codes::kDeviceIoError, {heading, "        .   <DIR>"}},
      {Operation::kFreeSpace, "", ENOMEDIUM, 0, codes::kDiskNotReady, {heading, dots}},
  };
  for (const Case& c : cases) {
    // A fresh host for each case, so that no failure set for one case reaches the next.
    FakeHostFiles host;
    host.set_current_directory("C:\\WORK");
    host.fail(c.operation, c.path, c.error, c.after);
    Screen screen;
    EXPECT_EQ(screen.probe("C:\\WORK\\", host), c.code) << c.error << " after " << c.after;
    EXPECT_EQ(screen.lines(), c.written) << c.error << " after " << c.after;
  }
}

TEST_F(ProbeTest, SearchEndingForAnotherReasonAfterAMatchEndsTheListing) {
  host_.add_file("C:\\WORK\\A.TXT");
  host_.add_file("C:\\WORK\\B.TXT");
  // The three entries delivered are ".", ".." and A.TXT, so B.TXT is never seen. ENOENT is no
  // drive failure, and with A.TXT found the probe goes on to the free space.
  host_.fail(Operation::kList, "C:\\WORK", ENOENT, 3);
  host_.set_free_space(7);
  Screen screen;

  ASSERT_EQ(screen.probe("*.TXT", host_), codes::kNone);

  EXPECT_EQ(screen.lines(),
            (std::vector<std::string>{"C:\\WORK", "A       .TXT", " 7 Bytes free"}));
}

// Patterns matched against the 8.3 names; nullptr where nothing matches.
TEST_F(ProbeTest, MatchesShortNamesByTheEightThreeRule) {
  host_.add_file("C:\\WORK\\README.TXT");
  host_.add_file("C:\\WORK\\X.TEX");
  host_.add_file("C:\\WORK\\X.TXT");
  host_.add_file("C:\\WORK\\ABCDEFGH.IJ");
  struct Case {
    const char* spec;
    const char* row;
  };
  // An extension is cut to three characters, so X.TEXT finds X.TEX and not X.TXT. A name without a
  // dot runs on into the extension after eight characters: ABCDEFGHIJ finds ABCDEFGH.IJ. Letter
  // case and a blank at the end do not matter.
  for (const Case& c : {Case{"readme.txt", "README  .TXT"}, Case{"X.TEXT", "X       .TEX"},
                        Case{"X.TXT ", "X       .TXT"}, Case{"ABCDEFGHIJ", "ABCDEFGH.IJ"},
                        Case{"*.ZIP", nullptr}}) {
    Screen screen;
    if (c.row == nullptr) {
      EXPECT_EQ(screen.probe(c.spec, host_), codes::kFileNotFound) << c.spec;
      continue;
    }
    ASSERT_EQ(screen.probe(c.spec, host_), codes::kNone) << c.spec;
    EXPECT_EQ(screen.lines(), (std::vector<std::string>{"C:\\WORK", c.row, " 0 Bytes free"}))
        << c.spec;
  }
}

// The probe over the host's own files, in a fresh working directory.
class PosixProbeTest : public ::testing::Test {
 protected:
  static void touch(const char* name) { testing::write_file(name, "x"); }

  testing::TempDir directory_;
  // Needs directory_ already constructed, as its path is used here; members are destroyed in
  // reverse, so this one goes first.
  testing::WorkingDirectory inside_{directory_.path()};
};

TEST_F(PosixProbeTest, ListsTheWorkingDirectoryByShortNames) {
  touch("b.txt");
  touch("A.TXT");
  touch(".secret");        // hidden
  touch("long name.txt");  // no 8.3 form
  std::filesystem::create_directory("sub");
  std::unique_ptr<platform::HostFiles> host = platform::make_posix_host_files();
  Screen screen;

  // An empty pattern lists the whole current directory, as "*.*" does.
  ASSERT_EQ(screen.probe("", *host), codes::kNone);

  std::string heading = "C:" + std::filesystem::current_path().string();
  std::replace(heading.begin(), heading.end(), '/', '\\');
  const std::vector<std::string> lines = screen.lines();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], heading);
  // Short names are in capitals, and A.TXT comes before B.TXT although b.txt was created first.
  EXPECT_EQ(lines[1], "        .   <DIR>         ..  <DIR> A       .TXT      B       .TXT");
  EXPECT_EQ(lines[2], "SUB         <DIR>");
  // The amount of free space is not known here, so only the shape is checked: a blank, digits,
  // then the 11 characters of " Bytes free". The length is asserted first because size() - 11
  // would wrap on a shorter line.
  const std::string_view free_line = lines[3];
  ASSERT_GE(free_line.size(), std::string_view(" 0 Bytes free").size()) << free_line;
  EXPECT_EQ(free_line.substr(free_line.size() - 11), " Bytes free");
  EXPECT_EQ(free_line.substr(0, 1), " ");
  EXPECT_EQ(free_line.find_first_not_of("0123456789", 1), free_line.size() - 11) << free_line;
  // The directory exists but holds no match, so the real host too gives 53 and not a path error.
  EXPECT_EQ(screen.probe("sub\\nothing.*", *host), codes::kFileNotFound);
}

}  // namespace
}  // namespace querno
