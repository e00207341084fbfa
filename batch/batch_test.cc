// The batch over fake host files: the recovery's branches, the nested check and
// the retry of exactly the failed step.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "batch/driver.h"
#include "platform/testing/host_files_fake.h"
#include "platform/testing/temp_dir.h"
#include "platform/testing/terminal_fake.h"

namespace querno {
namespace {

using platform::FakeHostFiles;
using Operation = FakeHostFiles::Operation;
using ::testing::HasSubstr;

class BatchTest : public ::testing::Test {
 protected:
  BatchTest() { build(false); }

  // The runtime over fresh fakes: the keys from the terminal, or from
  // redirected standard input, whose keys may act on the world when read.
  void build(bool keys_from_terminal) {
    auto host = std::make_unique<FakeHostFiles>();
    auto terminal = std::make_unique<platform::FakeTerminal>();
    auto streams = std::make_unique<platform::FakeStandardStreams>();
    streams->set_input_is_console(keys_from_terminal);
    host_ = host.get();
    terminal_ = terminal.get();
    streams_ = streams.get();
    host_->set_current_directory("C:\\WORK");
    host_->add_file("C:\\WORK\\CMT.TXT", "comment\r\n");
    host_->add_file("C:\\WORK\\DIR.DAT", "A.ZIP\r\n");
    host_->set_free_space(1000);
    runtime_ = std::make_unique<Runtime>(std::move(terminal), std::move(streams), std::move(host));
    write_interpreter();
  }

  // An interpreter that records its command lines and does nothing else;
  // its listing command ends with `listing_status`.
  void write_interpreter(int listing_status = 0) {
    std::string script = dir_.file("interpreter.sh");
    testing::write_file(script, "#!/bin/sh\nprintf '%s\\n' \"$2\" >> '" +
                                    dir_.file("commands.log") + "'\ncase \"$2\" in dir*) exit " +
                                    std::to_string(listing_status) + " ;; esac\n");
    chmod(script.c_str(), 0755);
    runtime_->commands().set_environment({"COMSPEC=" + script});
  }

  // run_batch does not return; run_program turns the end of the program into the status given
  // here. The program state is a member because the installed recovery refers to it.
  int run(std::vector<std::string> arguments) {
    program_.arguments = std::move(arguments);
    return runtime_->errors().run_program([&] { run_batch(program_, *runtime_); });
  }

  std::string screen() const {
    std::string text;
    for (int row = 1; row <= runtime_->console().rows(); ++row) {
      text += runtime_->console().row_text(row) + "\n";
    }
    return text;
  }

  // Counts rows, not occurrences: a text that stands twice in one row counts once. Rows are
  // numbered from 1.
  int rows_with(const std::string& text) const {
    int count = 0;
    for (int row = 1; row <= runtime_->console().rows(); ++row) {
      if (runtime_->console().row_text(row).find(text) != std::string::npos) ++count;
    }
    return count;
  }

  // The log does not exist until a first command has run, so a failed read means that there were
  // no commands.
  std::string commands() const {
    try {
      return testing::read_file(dir_.file("commands.log"));
    } catch (const std::runtime_error&) {
      return "";
    }
  }

  testing::TempDir dir_;
  FakeHostFiles* host_;
  platform::FakeTerminal* terminal_;
  platform::FakeStandardStreams* streams_;
  std::unique_ptr<Runtime> runtime_;
  Program program_;
};

TEST_F(BatchTest, WriteProtectedDeletionIsWaitedOnAndRetriedUntilTheProtectionGoes) {
  host_->fail(Operation::kRemove, "C:\\WORK\\DIR.DAT", EROFS);
  streams_->add_input('x');
  streams_->add_input('y', [&] { host_->clear_failures(); });

  EXPECT_EQ(run({"CMT.TXT"}), 0) << screen();
  EXPECT_EQ(rows_with("disk is write Protected! remove write protection."), 2) << screen();
  EXPECT_EQ(rows_with("Press any key to Continue"), 2);
  EXPECT_EQ(rows_with("Querno Processed  1 ZIP files"), 1) << screen();
  EXPECT_FALSE(host_->exists("C:\\WORK\\DIR.DAT"));
  EXPECT_EQ(streams_->input_left(), 0u);
  // The listing, display and archiver commands ran once each: only the
  // deletion was retried.
  EXPECT_EQ(commands(),
            "dir *.zip /a-d /b >dir.dat\ntype CMT.TXT\npkzip -k -z A.ZIP <CMT.TXT >nul\n");
  EXPECT_EQ(std::count(terminal_->output().begin(), terminal_->output().end(), '\a'), 0)
      << "the write-protected branch gives no beep";
}

TEST_F(BatchTest, DriveNotReadyAtTheListingIsWaitedOnWithABeepAndRetried) {
  host_->fail(Operation::kOpen, "C:\\WORK\\DIR.DAT", ENOMEDIUM);
  streams_->add_input('k', [&] { host_->clear_failures(); });

  EXPECT_EQ(run({"CMT.TXT"}), 0) << screen();
  EXPECT_EQ(rows_with("Querno Processed  1 ZIP files"), 1) << screen();
  EXPECT_EQ(commands(),
            "dir *.zip /a-d /b >dir.dat\ntype CMT.TXT\npkzip -k -z A.ZIP <CMT.TXT >nul\n");
  EXPECT_EQ(std::count(terminal_->output().begin(), terminal_->output().end(), '\a'), 1);
}

TEST_F(BatchTest, DriveStillNotReadyAfterTheKeyEndsWithTheFatalReport) {
  host_->fail(Operation::kList, "C:\\WORK", ENOMEDIUM);
  streams_->add_input('k');

  EXPECT_EQ(run({"CMT.TXT"}), codes::kDiskNotReady);
  EXPECT_EQ(rows_with("Drive not Ready: Press any key to retry"), 1) << screen();
  EXPECT_EQ(rows_with("Disk not ready in line 0 of module QUERNO   at address 0002:0009"), 1)
      << screen();
  EXPECT_EQ(commands(), "") << "nothing ran before the comment file was found";
}

// The break key at the wait of the not-ready and the write-protected branch
// ends the run as it does at a prompt: no user is kept waiting for a
// condition that only the system can end. Standard error names what failed
// and the break.
struct BreakAtTheWaitCase {
  const char* name;
  Operation operation;
  int error;
  const char* question;
  const char* notice;
};

void PrintTo(const BreakAtTheWaitCase& c, std::ostream* out) { *out << c.name; }

class BreakAtTheWaitTest : public BatchTest,
                           public ::testing::WithParamInterface<BreakAtTheWaitCase> {};

TEST_P(BreakAtTheWaitTest, EndsTheRunAsTheBreakAtAPrompt) {
  const BreakAtTheWaitCase& c = GetParam();
  build(true);
  host_->fail(c.operation, "C:\\WORK\\DIR.DAT", c.error);
  terminal_->add_input("\x03");
  EXPECT_EQ(run({"CMT.TXT"}), ErrorLayer::kStatusBreak) << screen();
  EXPECT_EQ(rows_with(c.question), 1) << screen();
  EXPECT_EQ(rows_with("*Break*"), 1) << screen();
  EXPECT_EQ(rows_with("Querno Processed"), 0) << screen();
  EXPECT_EQ(streams_->error_output(), c.notice);
}

INSTANTIATE_TEST_SUITE_P(
    Branches, BreakAtTheWaitTest,
    ::testing::Values(
        BreakAtTheWaitCase{"WriteProtected", Operation::kRemove, EROFS, "Press any key to Continue",
                           "querno: cannot delete C:\\WORK\\DIR.DAT: Read-only file system\n"
                           "querno: the listing dir.dat in C:\\WORK: Permission denied (70)\n"
                           "querno: stopped by the break key (Ctrl-C)\n"},
        BreakAtTheWaitCase{"NotReady", Operation::kOpen, ENOMEDIUM,
                           "Drive not Ready: Press any key to retry",
                           "querno: cannot open C:\\WORK\\DIR.DAT: No medium found\n"
                           "querno: the listing dir.dat in C:\\WORK: Disk not ready (71)\n"
                           "querno: stopped by the break key (Ctrl-C)\n"}),
    [](const ::testing::TestParamInfo<BreakAtTheWaitCase>& param_info) {
      return param_info.param.name;
    });

// Standard input that ends where a branch waits for its key ends the run as
// a prompt does when its input runs out.
struct KeyWaitCase {
  const char* name;
  Operation operation;
  int error;
  const char* question;
};

void PrintTo(const KeyWaitCase& c, std::ostream* out) { *out << c.name; }

class InputEndAtKeyTest : public BatchTest, public ::testing::WithParamInterface<KeyWaitCase> {};

TEST_P(InputEndAtKeyTest, EndsWithTheFatalReportFor62) {
  const KeyWaitCase& c = GetParam();
  host_->fail(c.operation, "C:\\WORK\\DIR.DAT", c.error);
  EXPECT_EQ(run({"CMT.TXT"}), codes::kInputPastEnd) << screen();
  EXPECT_EQ(rows_with(c.question), 1) << screen();
  EXPECT_EQ(rows_with("Input past end of file in line 0 of module QUERNO"), 1) << screen();
  EXPECT_EQ(rows_with("All done!"), 0);
}

INSTANTIATE_TEST_SUITE_P(Branches, InputEndAtKeyTest,
                         ::testing::Values(KeyWaitCase{"NotReady", Operation::kOpen, ENOMEDIUM,
                                                       "Drive not Ready: Press any key to retry"},
                                           KeyWaitCase{"WriteProtected", Operation::kRemove, EROFS,
                                                       "Press any key to Continue"}),
                         [](const ::testing::TestParamInfo<KeyWaitCase>& param_info) {
                           return param_info.param.name;
                         });

// A comment file that the probe finds but the user may not read fails the
// probe's step with 75 before any command runs, named on standard error: as
// the command line's name, the usage and the code; as a name typed at the
// recovery's question, the fatal report. The end's lines follow the reason.
struct UnreadableCase {
  const char* name;
  std::vector<std::string> arguments;
  std::string typed;
  const char* screen_text;
  std::string end_lines;
};

void PrintTo(const UnreadableCase& c, std::ostream* out) { *out << c.name; }

class UnreadableCommentTest : public BatchTest,
                              public ::testing::WithParamInterface<UnreadableCase> {};

TEST_P(UnreadableCommentTest, FailsWith75BeforeAnyCommand) {
  const UnreadableCase& c = GetParam();
  host_->fail(Operation::kOpen, "C:\\WORK\\CMT.TXT", EACCES);
  streams_->add_input(c.typed);
  EXPECT_EQ(run(c.arguments), codes::kPathFileAccessError) << screen();
  EXPECT_EQ(rows_with(c.screen_text), 1) << screen();
  EXPECT_EQ(commands(), "");
  EXPECT_EQ(streams_->error_output(),
            "querno: cannot read the comment file CMT.TXT: Permission denied\n" + c.end_lines);
}

INSTANTIATE_TEST_SUITE_P(
    Names, UnreadableCommentTest,
    ::testing::Values(UnreadableCase{"OnTheCommandLine",
                                     {"cmt.txt"},
                                     "",
                                     "Error code: 75",
                                     "querno: CMT.TXT: Path/File access error (75)\n"},
                      UnreadableCase{"TypedAtTheQuestion",
                                     {"MISSING.TXT"},
                                     "CMT.TXT\r",
                                     "Path/File access error in line 0 of module QUERNO   at "
                                     "address 0002:0009",
                                     "querno: MISSING.TXT: File not found (53)\n"
                                     "querno: CMT.TXT: Path/File access error (75)\n"}),
    [](const ::testing::TestParamInfo<UnreadableCase>& param_info) {
      return param_info.param.name;
    });

// A comment-file name that stands in its directory in more than one letter
// case could give the commands any of those files: the probe's step fails
// with 75 before any command runs, and standard error names each spelling.
// A name that stands there once is found in any letter case.
struct SpellingCase {
  const char* name;
  std::vector<const char*> files;  // added beside CMT.TXT
  const char* argument;
  int status;
  std::string notice;
};

void PrintTo(const SpellingCase& c, std::ostream* out) { *out << c.name; }

class CommentSpellingTest : public BatchTest, public ::testing::WithParamInterface<SpellingCase> {};

TEST_P(CommentSpellingTest, MoreThanOneSpellingFailsWith75BeforeAnyCommand) {
  const SpellingCase& c = GetParam();
  for (const char* file : c.files) host_->add_file(file, "other comment\r\n");
  EXPECT_EQ(run({c.argument}), c.status) << screen();
  EXPECT_EQ(streams_->error_output(), c.notice);
  EXPECT_EQ(commands().empty(), c.status != 0) << commands();
  if (c.status != 0) {
    EXPECT_EQ(rows_with("Error code: 75"), 1) << screen();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Names, CommentSpellingTest,
    ::testing::Values(
        SpellingCase{"TwoSpellings",
                     {"C:\\WORK\\cmt.txt"},
                     "cmt.txt",
                     codes::kPathFileAccessError,
                     "querno: the comment file CMT.TXT is ambiguous: CMT.TXT and cmt.txt stand in "
                     "its directory, differing only in letter case\n"
                     "querno: CMT.TXT: Path/File access error (75)\n"},
        SpellingCase{"ThreeSpellingsOfAnEightThreeForm",
                     {"C:\\WORK\\x.tex", "C:\\WORK\\X.TEX", "C:\\WORK\\X.tex"},
                     "x.text",
                     codes::kPathFileAccessError,
                     "querno: the comment file X.TEXT is ambiguous: x.tex, X.TEX and X.tex stand "
                     "in its directory, differing only in letter case\n"
                     "querno: X.TEXT: Path/File access error (75)\n"},
        SpellingCase{"InASubdirectory",
                     {"C:\\WORK\\SUB\\N.TXT", "C:\\WORK\\SUB\\n.txt"},
                     "sub\\n.txt",
                     codes::kPathFileAccessError,
                     "querno: the comment file SUB\\N.TXT is ambiguous: N.TXT and n.txt stand in "
                     "its directory, differing only in letter case\n"
                     "querno: SUB\\N.TXT: Path/File access error (75)\n"},
        SpellingCase{"OneSpellingInLowerCase", {"C:\\WORK\\low.txt"}, "LOW.TXT", 0, ""},
        SpellingCase{"OnlyALongerNameOfThat83Form",
                     {"C:\\WORK\\notes.txt~"},
                     "notes.txt",
                     0,
                     "querno: no file is named NOTES.TXT: the comment file is notes.txt~, whose "
                     "8.3 form that name is\n"},
        SpellingCase{
            "OtherNamesBeside", {"C:\\WORK\\cmt.txt.bak", "C:\\WORK\\cmt"}, "CMT.TXT", 0, ""}),
    [](const ::testing::TestParamInfo<SpellingCase>& param_info) { return param_info.param.name; });

// A comment file that the commands cannot take as it is shown: the probe's
// step fails with 75 before any command runs, standard error says why, and
// every file stays as it was.
struct UnusableCase {
  const char* name;
  std::function<void(FakeHostFiles&)> make;
  const char* argument;
  std::string notice;
};

void PrintTo(const UnusableCase& c, std::ostream* out) { *out << c.name; }

class UnusableCommentTest : public BatchTest, public ::testing::WithParamInterface<UnusableCase> {};

TEST_P(UnusableCommentTest, FailsWith75BeforeAnyCommand) {
  const UnusableCase& c = GetParam();
  c.make(*host_);
  EXPECT_EQ(run({c.argument}), codes::kPathFileAccessError) << screen();
  EXPECT_EQ(streams_->error_output(), c.notice);
  EXPECT_EQ(commands(), "");
  EXPECT_EQ(rows_with("Error code: 75"), 1) << screen();
  EXPECT_EQ(host_->contents("C:\\WORK\\DIR.DAT"), "A.ZIP\r\n");
  EXPECT_TRUE(host_->removed().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Files, UnusableCommentTest,
    ::testing::Values(
        // The interpreter's "<nul" reads the null device, whatever "type nul"
        // shows: every archive would get an empty comment.
        UnusableCase{"AFileNamedNul",
                     [](FakeHostFiles& host) { host.add_file("C:\\WORK\\nul", "a comment"); },
                     "nul",
                     "querno: the comment file NUL is the null device for the command "
                     "interpreter's redirection, which would give every archive an empty comment; "
                     "a file of that name is named .\\NUL\n"
                     "querno: NUL: Path/File access error (75)\n"},
        UnusableCase{"TheListingFile", [](FakeHostFiles&) {}, "dir.dat",
                     "querno: the comment file DIR.DAT is the listing dir.dat of the current "
                     "directory, which the run writes anew and deletes\n"
                     "querno: DIR.DAT: Path/File access error (75)\n"},
        // The command line is upper-cased: NOTES could be either directory.
        UnusableCase{"ADirectoryInTwoSpellings",
                     [](FakeHostFiles& host) {
                       host.add_file("C:\\WORK\\NOTES\\N.TXT", "one comment");
                       host.add_directory("C:\\WORK\\notes");
                       host.add_file("C:\\WORK\\notes\\N.TXT", "another comment");
                     },
                     "notes\\n.txt",
                     "querno: the comment file NOTES\\N.TXT is ambiguous: NOTES and notes stand "
                     "on its path, differing only in letter case\n"
                     "querno: NOTES\\N.TXT: Path/File access error (75)\n"}),
    [](const ::testing::TestParamInfo<UnusableCase>& param_info) { return param_info.param.name; });

// A listing that the interpreter wrote in full but for what it left out
// serves the archives it names, and the run ends with status 1 and a notice;
// an empty listing because nothing matched is a whole one.
struct ListingStatusCase {
  const char* name;
  int listing_status;
  const char* listing;
  int status;
  const char* summary;
  std::string notice;
};

void PrintTo(const ListingStatusCase& c, std::ostream* out) { *out << c.name; }

class ListingStatusTest : public BatchTest,
                          public ::testing::WithParamInterface<ListingStatusCase> {};

TEST_P(ListingStatusTest, AListingThatLeftArchivesOutEndsWithStatusOne) {
  const ListingStatusCase& c = GetParam();
  write_interpreter(c.listing_status);
  host_->add_file("C:\\WORK\\DIR.DAT", c.listing);
  EXPECT_EQ(run({"CMT.TXT"}), c.status) << screen();
  EXPECT_EQ(rows_with(c.summary), 1) << screen();
  // The closing line says what was not done, in place of "All done!".
  const char* closing = c.status == 0 ? "All done!" : "Archives were left out: see the lines above";
  EXPECT_EQ(rows_with(closing), 1) << screen();
  EXPECT_EQ(streams_->error_output(), c.notice);
  EXPECT_FALSE(host_->exists("C:\\WORK\\DIR.DAT"));
}

const std::string kIncompleteNotice =
    "querno: the listing of the archives is incomplete: what the command interpreter said it left "
    "out gets no comment\n";

INSTANTIATE_TEST_SUITE_P(
    Statuses, ListingStatusTest,
    ::testing::Values(
        ListingStatusCase{"Whole", 0, "A.ZIP\r\n", 0, "Querno Processed  1 ZIP files", ""},
        ListingStatusCase{"NothingFound", 3, "", 0, "Querno Processed  0 ZIP files", ""},
        ListingStatusCase{"LeftSomeOut", 8, "A.ZIP\r\n", 1, "Querno Processed  1 ZIP files",
                          kIncompleteNotice},
        ListingStatusCase{"LeftAllOut", 8, "", 1, "Querno Processed  0 ZIP files",
                          kIncompleteNotice}),
    [](const ::testing::TestParamInfo<ListingStatusCase>& param_info) {
      return param_info.param.name;
    });

// A listing that the listing command did not write at all.
TEST_F(BatchTest, MissingListingAsksForAFileAndRetriesTheOpen) {
  ASSERT_EQ(host_->remove("C:\\WORK\\DIR.DAT"), 0);
  streams_->add_input("CMT.TXT");
  streams_->add_input('\r', [&] { host_->add_file("C:\\WORK\\DIR.DAT", "A.ZIP\r\n"); });

  EXPECT_EQ(run({"CMT.TXT"}), 0) << screen();
  // The screen has been cleared since; the terminal saw the question.
  EXPECT_THAT(terminal_->output(), HasSubstr("Your specified comment file was not found"));
  EXPECT_EQ(rows_with("Querno Processed  1 ZIP files"), 1) << screen();
}

TEST_F(BatchTest, UnknownFailureShowsTheUsageAndEndsWithItsCode) {
  // The blanks after A.ZIP keep the listing from being at its end, so a second pass begins and its
  // read finds no item. No branch of the recovery handles that code, which leaves the usage text.
  host_->add_file("C:\\WORK\\DIR.DAT", "A.ZIP\r\n   ");
  EXPECT_EQ(run({"CMT.TXT"}), codes::kInputPastEnd);
  EXPECT_EQ(rows_with("Unknown Error -- Aborting"), 1) << screen();
  EXPECT_EQ(rows_with("used with OR without a filename."), 1);
  EXPECT_EQ(rows_with("Error code: 62"), 1);
  // The failure ends the batch inside the loop, before the deletion in step 23.
  EXPECT_TRUE(host_->exists("C:\\WORK\\DIR.DAT")) << "the listing stays on the disk";
}

TEST_F(BatchTest, RecoveryColoursAndTexts) {
  host_->fail(Operation::kRemove, "C:\\WORK\\DIR.DAT", EROFS);
  streams_->add_input('x', [&] { host_->clear_failures(); });
  run({"CMT.TXT"});
  const Console& console = runtime_->console();
  bool question_shown = false;
  bool summary_shown = false;
  for (int row = 1; row <= console.rows(); ++row) {
    if (console.row_text(row).rfind("disk is write Protected!", 0) == 0) {
      question_shown = true;
      EXPECT_EQ(console.cell(row, 1).attribute, 11);
      EXPECT_EQ(console.cell(row + 1, 1).attribute, 11);
    }
    if (console.row_text(row).rfind("Querno Processed", 0) == 0) {
      summary_shown = true;
      EXPECT_EQ(console.cell(row, 1).attribute, 12);
    }
  }
  EXPECT_TRUE(question_shown) << "no row begins with the write-protected question";
  EXPECT_TRUE(summary_shown) << "no row begins with the summary";
  EXPECT_EQ(console.foreground(), 7);
}

}  // namespace
}  // namespace querno
