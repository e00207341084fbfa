// The whole program on input that is bad or a disk that fails: a disk that
// fills up, comment files that cannot serve, archives that are no archives.
// Each ends as the program's rules say or with a clear message, the run goes
// on, and no archive loses anything.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/e2e/e2e_support.h"

namespace querno::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// A comment of `lines` numbered lines, each ending in CR LF.
std::string numbered_comment(int lines) {
  std::string text;
  for (int line = 1; line <= lines; ++line) {
    text += "Line " + std::to_string(line) + " of the comment\r\n";
  }
  return text;
}

// An archive made by Python's zipfile with `comment` already set.
void make_zip_with_comment(const std::string& path, const std::string& comment) {
  write_file(path + ".comment", comment);
  shell("/",
        "python3 -c 'import sys, zipfile\n"
        "with zipfile.ZipFile(sys.argv[1], \"w\") as z:\n"
        "    z.writestr(\"inside.txt\", \"made by python\\n\")\n"
        "    z.comment = open(sys.argv[2], \"rb\").read()' '" +
            path + "' '" + path + ".comment'");
  fs::remove(path + ".comment");
}

// An interpreter that hands every command to the real one and notes, for
// each archiver command, cmdshell's exit status (which is pkzip's) and the
// command in "statuses" in `dir`.
std::string write_status_interpreter(const TempDir& dir) {
  std::string script = dir.file("status.sh");
  write_file(script, "#!/bin/sh\n'" + program_path("cmdshell") +
                         "' \"$@\"\n"
                         "status=$?\n"
                         "case \"$2\" in pkzip*) echo \"$status $2\" >> '" +
                         dir.file("statuses") +
                         "' ;; esac\n"
                         "exit $status\n");
  shell(dir.path(), "chmod +x status.sh");
  return script;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// A small disk that is full but for the room the listing file takes: the
// growing comment of the first archive does not fit, so pkzip refuses it and
// leaves the archive as it was; the second archive's comment shrinks, so it
// fits, and the run ends as usual. The checksums are taken on that disk,
// inside the mount namespace, before querno starts and after it has ended.
TEST(DiskFullTest, AGrowingCommentFailsCleanlyAndTheRunGoesOn) {
  TempDir dir;
  if (!private_mounts_permitted(dir)) GTEST_SKIP() << "needs root and mount namespaces";
  const std::string comment = numbered_comment(400);  // about 10 KiB: more pages
  write_file(dir.file("CMT.TXT"), comment);
  make_zip_with_python(dir.path(), "a.zip");
  make_zip_with_comment(dir.file("b.zip"), numbered_comment(900));
  shell(dir.path(), "mkdir disk out");
  const std::string disk = dir.file("disk");
  const std::string out = dir.file("out");
  const std::string script = "sha256sum a.zip b.zip > '" + out + "/before' && '" +
                             program_path("querno") + "' CMT.TXT; echo $? > '" + out +
                             "/status'; sha256sum a.zip b.zip > '" + out + "/after'; ls > '" + out +
                             "/left'; cp a.zip b.zip '" + out + "'";
  PtySession session;
  start_on_full_disk(session, {disk, "256k", "a.zip b.zip CMT.TXT", 8192}, script,
                     {"COMSPEC=" + write_status_interpreter(dir)});
  ASSERT_TRUE(session.wait_for_exit()) << session.screen_text();

  EXPECT_EQ(read_file(out + "/status"), "1\n") << session.screen_text();
  std::vector<std::string> before = lines_of(read_file(out + "/before"));
  std::vector<std::string> after = lines_of(read_file(out + "/after"));
  ASSERT_EQ(before.size(), 2u);
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(after[0], before[0]) << "a.zip must be byte-identical";
  EXPECT_NE(after[1], before[1]) << "b.zip must have the new comment";
  EXPECT_THAT(session.raw_output(),
              HasSubstr("pkzip: a.zip: cannot extend the file: No space left on device; "
                        "the archive is unchanged"));
  EXPECT_THAT(session.raw_output(), HasSubstr("querno: \"a.zip\" was not changed"));
  EXPECT_THAT(session.screen_text(), HasSubstr("Adding Comments to: b.zip"));
  EXPECT_THAT(session.screen_text(), HasSubstr("Querno Processed  2 ZIP files"));
  EXPECT_THAT(
      lines_of(read_file(dir.file("statuses"))),
      ElementsAre("1 pkzip -k -z a.zip <CMT.TXT >nul", "0 pkzip -k -z b.zip <CMT.TXT >nul"));
  EXPECT_THAT(lines_of(read_file(out + "/left")),
              ElementsAre("CMT.TXT", "a.zip", "b.zip", "filler"));
  std::vector<ArchiveState> states = archive_states({out + "/a.zip", out + "/b.zip"});
  ASSERT_EQ(states.size(), 2u);
  EXPECT_EQ(states[0].comment, "");
  EXPECT_TRUE(states[0].sound);
  EXPECT_EQ(states[1].comment, comment);
  EXPECT_TRUE(states[1].sound);
}

// Comment files that the probe accepts but that cannot serve as they are.
struct CommentCase {
  const char* name;
  std::function<void(const TempDir& dir)> make;  // makes CMT.TXT
  // The comment each archive has afterwards; "unchanged" for none.
  std::string resulting_comment;
  std::string message;  // shown on the screen; "" for none
  int status;           // 1 when the archives were not changed
};

void PrintTo(const CommentCase& c, std::ostream* out) { *out << c.name; }

const std::string kUnchanged = "unchanged";
// Every byte but Ctrl-Z, with sequences that would hide the cursor, set a
// scroll region and a colour on the terminal, then a Ctrl-Z and bytes after
// it, which the comment leaves out.
std::string binary_comment() {
  std::string text = "\x1b[?25l\x1b[3;5r\x1b[35m";
  for (int byte = 0; byte < 256; ++byte) {
    if (byte != 26) text += static_cast<char>(byte);
  }
  return text;
}

class BadCommentFileTest : public ::testing::TestWithParam<CommentCase> {};

TEST_P(BadCommentFileTest, EveryArchiveKeepsItsBytesOrGetsWhatTheFileHolds) {
  const CommentCase& c = GetParam();
  TempDir dir;
  c.make(dir);
  make_zip_with_python(dir.path(), "a.zip");
  make_zip_with_comment(dir.file("b.zip"), "The old comment");
  std::string a_before = read_file(dir.file("a.zip"));
  std::string b_before = read_file(dir.file("b.zip"));
  PtySession session;
  start_querno(session, dir.path(), {"CMT.TXT"});
  ASSERT_TRUE(session.wait_for_exit()) << session.screen_text();
  EXPECT_EQ(session.exit_status(), c.status) << session.screen_text();
  EXPECT_THAT(session.screen_text(), HasSubstr("Querno Processed  2 ZIP files"));
  EXPECT_THAT(session.screen_text(), HasSubstr(c.message));
  EXPECT_FALSE(file_exists(dir.file("dir.dat")));
  // Whatever the comment did to the terminal, the program hands it back.
  EXPECT_TRUE(session.cursor().visible);
  EXPECT_TRUE(session.scroll_region_is_full());
  if (c.resulting_comment == kUnchanged) {
    EXPECT_EQ(read_file(dir.file("a.zip")), a_before);
    EXPECT_EQ(read_file(dir.file("b.zip")), b_before);
    return;
  }
  std::vector<ArchiveState> states = archive_states({dir.file("a.zip"), dir.file("b.zip")});
  ASSERT_EQ(states.size(), 2u);
  for (const ArchiveState& state : states) {
    EXPECT_EQ(state.comment, c.resulting_comment);
    EXPECT_TRUE(state.sound);
  }
}

INSTANTIATE_TEST_SUITE_P(
    CommentFiles, BadCommentFileTest,
    ::testing::Values(
        CommentCase{"Directory",
                    [](const TempDir& dir) { fs::create_directory(dir.file("CMT.TXT")); },
                    kUnchanged, "the input file CMT.TXT is a directory", 1},
        CommentCase{"Empty", [](const TempDir& dir) { write_file(dir.file("CMT.TXT"), ""); }, "",
                    "", 0},
        CommentCase{"Binary",
                    [](const TempDir& dir) {
                      write_file(dir.file("CMT.TXT"), binary_comment() + "\x1a after the end");
                    },
                    binary_comment(), "", 0},
        CommentCase{
            "LongestThatFits",
            [](const TempDir& dir) { write_file(dir.file("CMT.TXT"), std::string(65535, 'c')); },
            std::string(65535, 'c'), "", 0},
        CommentCase{
            "OneByteTooLong",
            [](const TempDir& dir) { write_file(dir.file("CMT.TXT"), std::string(65536, 'c')); },
            kUnchanged, "pkzip: b.zip: the comment is longer than 65,535 bytes", 1}),
    [](const ::testing::TestParamInfo<CommentCase>& param_info) { return param_info.param.name; });

// Each pass whose archiver command fails leaves its archive unchanged, is
// named on standard error and makes the status 1; the count and the screen's
// texts stay as for any run, and the other archives get the comment.
struct PassCase {
  const char* name;
  // The bytes of bad.zip beside good.zip, made from those of good.zip; none
  // when null.
  std::function<std::string(const std::string& good)> bad_archive;
  // "missing": no pkzip beside cmdshell; "fails": an interpreter whose
  // archiver commands end with status 3; "" for the real programs.
  std::string archiver;
  int status;
  std::vector<std::string> notices;
};

void PrintTo(const PassCase& c, std::ostream* out) { *out << c.name; }

std::string notice(const std::string& archive, int status) {
  return "querno: \"" + archive + "\" was not changed: the archiver command ended with status " +
         std::to_string(status);
}

class PassStatusTest : public ::testing::TestWithParam<PassCase> {};

TEST_P(PassStatusTest, AFailedPassMakesTheStatusOneAndIsNamed) {
  const PassCase& c = GetParam();
  TempDir dir;
  write_file(dir.file("CMT.TXT"), "The comment\r\n");
  make_zip_with_python(dir.path(), "good.zip");
  const std::string bad = c.bad_archive ? c.bad_archive(read_file(dir.file("good.zip"))) : "";
  if (c.bad_archive) write_file(dir.file("bad.zip"), bad);
  std::string querno = program_path("querno");
  std::string environment;
  if (c.archiver == "missing") {
    querno = copy_programs_for_everyone(dir.file("bin"));
    fs::remove(dir.file("bin/pkzip"));
  } else if (c.archiver == "fails") {
    environment =
        "COMSPEC=" + write_interpreter_before_cmdshell(dir, "fails.sh", "pkzip*) exit 3 ;;") + " ";
  }
  shell(dir.path(), environment + "'" + querno +
                        "' CMT.TXT </dev/null >out.txt 2>err.txt; echo $? >status.txt");

  EXPECT_EQ(read_file(dir.file("status.txt")), std::to_string(c.status) + "\n")
      << read_file(dir.file("err.txt"));
  std::vector<std::string> notices;
  for (const std::string& line : lines_of(read_file(dir.file("err.txt")))) {
    if (line.rfind("querno: ", 0) == 0) notices.push_back(line);
  }
  EXPECT_EQ(notices, c.notices);
  const std::string passes = c.bad_archive ? "2" : "1";
  // The count keeps every pass; the closing line counts those not changed.
  const std::string closing = c.notices.empty() ? "All done!"
                                                : std::to_string(c.notices.size()) +
                                                      " of them not changed: see the lines above";
  EXPECT_THAT(read_file(dir.file("out.txt")),
              HasSubstr("Querno Processed  " + passes + " ZIP files\r\n" + closing + "\r\n"));
  EXPECT_EQ(zip_comment(dir.file("good.zip")), c.archiver.empty() ? "The comment\r\n" : "");
  if (c.bad_archive) {
    EXPECT_EQ(read_file(dir.file("bad.zip")), bad);
  }
  EXPECT_FALSE(file_exists(dir.file("dir.dat")));
}

INSTANTIATE_TEST_SUITE_P(
    Passes, PassStatusTest,
    ::testing::Values(PassCase{"AllChanged", nullptr, "", 0, {}},
                      PassCase{"NotAZip",
                               [](const std::string&) { return std::string("just some text\r\n"); },
                               "",
                               1,
                               {notice("bad.zip", 1)}},
                      PassCase{
                          "Truncated",
                          [](const std::string& good) { return good.substr(0, good.size() / 2); },
                          "",
                          1,
                          {notice("bad.zip", 1)}},
                      PassCase{"DataAfterTheEnd",
                               [](const std::string& good) { return good + "trailing"; },
                               "",
                               1,
                               {notice("bad.zip", 1)}},
                      PassCase{"ArchiverMissing", nullptr, "missing", 1, {notice("good.zip", 127)}},
                      PassCase{"ArchiverFails",
                               [](const std::string& good) { return good; },
                               "fails",
                               1,
                               {notice("bad.zip", 3), notice("good.zip", 3)}}),
    [](const ::testing::TestParamInfo<PassCase>& param_info) { return param_info.param.name; });

// Makes `dir` one that a normal user can reach, with the programs copied
// into `dir`/bin and a directory `dir`/work that every user may write; the
// copied querno's path.
std::string prepare_for_normal_user(const TempDir& dir) {
  fs::permissions(dir.path(),
                  fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
  const std::string querno = copy_programs_for_everyone(dir.file("bin"));
  fs::create_directory(dir.file("work"));
  fs::permissions(dir.file("work"), fs::perms::all);
  return querno;
}

// A comment file that the user may not read ends the run before anything is
// listed, with a notice and status 75, instead of a run of empty passes; the
// same file readable for that user goes through. As a normal user, with the
// programs and the files where that user can reach them.
struct ReadRightCase {
  const char* name;
  fs::perms comment_mode;
  int status;
  std::string comment;  // what a.zip holds afterwards
  std::string notice;
};

void PrintTo(const ReadRightCase& c, std::ostream* out) { *out << c.name; }

class CommentFileRightsTest : public ::testing::TestWithParam<ReadRightCase> {};

TEST_P(CommentFileRightsTest, AnUnreadableCommentFileEndsTheRunBeforeTheListing) {
  const ReadRightCase& c = GetParam();
  TempDir dir;
  const std::string querno = prepare_for_normal_user(dir);
  const std::string work = dir.file("work");
  write_file(work + "/CMT.TXT", "The comment\r\n");
  make_zip_with_python(work, "a.zip");
  if (geteuid() == 0) {
    for (const char* name : {"CMT.TXT", "a.zip"}) {
      ASSERT_EQ(chown((work + "/" + name).c_str(), 65534, 65534), 0);
    }
  }
  fs::permissions(work + "/CMT.TXT", c.comment_mode);
  const std::string before = read_file(work + "/a.zip");
  shell(work, as_normal_user("'" + querno +
                             "' CMT.TXT </dev/null >out.txt 2>err.txt; echo $? >status.txt"));
  EXPECT_EQ(read_file(work + "/status.txt"), std::to_string(c.status) + "\n")
      << read_file(work + "/out.txt") << read_file(work + "/err.txt");
  EXPECT_EQ(read_file(work + "/err.txt"), c.notice);
  EXPECT_EQ(zip_comment(work + "/a.zip"), c.comment);
  if (c.comment.empty()) {
    EXPECT_EQ(read_file(work + "/a.zip"), before);
  }
  EXPECT_FALSE(file_exists(work + "/dir.dat"));
  EXPECT_EQ(read_file(work + "/out.txt").find("Adding Comments to:") == std::string::npos,
            c.comment.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Rights, CommentFileRightsTest,
    ::testing::Values(ReadRightCase{"Unreadable", fs::perms::none, 75, "",
                                    "querno: cannot read the comment file CMT.TXT: Permission "
                                    "denied\n"
                                    "querno: CMT.TXT: Path/File access error (75)\n"},
                      ReadRightCase{"Readable", fs::perms::owner_read, 0, "The comment\r\n", ""}),
    [](const ::testing::TestParamInfo<ReadRightCase>& param_info) {
      return param_info.param.name;
    });

// A listing that leaves an archive out (a directory that the user may not
// open, a name that no listing line can carry) still serves every archive it
// names, and the run ends with status 1, the left-out one named on standard
// error. As a normal user, since root opens every directory.
struct LeftOutCase {
  const char* name;
  std::string archive;  // the archive that the listing cannot reach
  bool locked;          // its directory is made unreadable (mode 000)
  std::string reason;   // cmdshell's line on standard error
};

void PrintTo(const LeftOutCase& c, std::ostream* out) { *out << c.name; }

class LeftOutArchiveTest : public ::testing::TestWithParam<LeftOutCase> {};

TEST_P(LeftOutArchiveTest, TheOthersGetTheCommentAndTheStatusIsOne) {
  const LeftOutCase& c = GetParam();
  TempDir dir;
  const std::string querno = prepare_for_normal_user(dir);
  const std::string work = dir.file("work");
  fs::create_directory(work + "/sub");
  write_file(work + "/CMT.TXT", "The comment\r\n");
  make_zip_with_python(work, "a.zip");
  make_zip_with_python(work, "sub/b.zip");
  const fs::path left_out = work + "/" + c.archive;
  fs::create_directories(left_out.parent_path());
  fs::copy_file(work + "/a.zip", left_out);
  const std::string before = read_file(left_out);
  if (geteuid() == 0) shell(work, "chown -R nobody .");
  if (c.locked) fs::permissions(left_out.parent_path(), fs::perms::none);

  shell(work, as_normal_user("'" + querno +
                             "' CMT.TXT /S </dev/null >out.txt 2>err.txt; echo $? >status.txt"));
  fs::permissions(left_out.parent_path(), fs::perms::owner_all);

  const std::string err = read_file(work + "/err.txt");
  EXPECT_EQ(read_file(work + "/status.txt"), "1\n") << err;
  EXPECT_THAT(lines_of(err),
              ElementsAre("cmdshell: " + c.reason,
                          "querno: the listing of the archives is incomplete: what the command "
                          "interpreter said it left out gets no comment"));
  EXPECT_THAT(read_file(work + "/out.txt"), HasSubstr("Querno Processed  2 ZIP files"));
  EXPECT_EQ(zip_comment(work + "/a.zip"), "The comment\r\n");
  EXPECT_EQ(zip_comment(work + "/sub/b.zip"), "The comment\r\n");
  EXPECT_EQ(read_file(left_out), before);
  EXPECT_FALSE(file_exists(work + "/dir.dat"));
}

INSTANTIATE_TEST_SUITE_P(
    Listings, LeftOutArchiveTest,
    ::testing::Values(
        LeftOutCase{"UnreadableDirectory", "locked/c.zip", true,
                    "dir: cannot open the directory locked: Permission denied"},
        LeftOutCase{"UnreadableDirectoryBelow", "sub/locked/c.zip", true,
                    "dir: cannot open the directory sub\\locked: Permission denied"},
        LeftOutCase{"NameWithAQuote", "sub/q\"uote.zip", false,
                    "dir: left out a name that a listing cannot hold: sub\\q\"uote.zip"},
        LeftOutCase{"DirectoryWithALineFeed", "new\nline/c.zip", false,
                    "dir: left out a directory that a listing cannot name, with all below it: "
                    "new\\x0Aline"}),
    [](const ::testing::TestParamInfo<LeftOutCase>& param_info) { return param_info.param.name; });

// Files named like archives that are none: pkzip refuses each with a message
// and leaves it as it was; the real archive beside them gets the comment.
TEST(NotAnArchiveTest, IsRefusedUnchangedAndTheRunGoesOn) {
  TempDir dir;
  write_file(dir.file("CMT.TXT"), "The comment\r\n");
  make_zip_with_python(dir.path(), "real.zip");
  std::string real = read_file(dir.file("real.zip"));
  const std::vector<std::pair<std::string, std::string>> fakes = {
      {"empty.zip", ""},
      {"text.zip", "just some text\r\n"},
      {"truncated.zip", real.substr(0, real.size() / 2)},
      {"record_only.zip", std::string("PK\x05\x06", 4) + std::string(10, '\xff')},
  };
  for (const auto& [name, bytes] : fakes) write_file(dir.file(name), bytes);
  TreeSnapshot before = tree_snapshot(dir.path());
  PtySession session;
  start_querno(session, dir.path(), {"CMT.TXT"});
  ASSERT_TRUE(session.wait_for_exit()) << session.screen_text();
  EXPECT_EQ(session.exit_status(), 1) << session.screen_text();
  EXPECT_THAT(session.screen_text(), HasSubstr("Querno Processed  5 ZIP files"));
  for (const auto& [name, bytes] : fakes) {
    EXPECT_THAT(session.screen_text(), HasSubstr("pkzip: " + name + ": ")) << name;
    EXPECT_THAT(session.raw_output(), HasSubstr("querno: \"" + name + "\" was not changed"))
        << name;
  }
  EXPECT_EQ(zip_comment(dir.file("real.zip")), "The comment\r\n");
  TreeSnapshot after = tree_snapshot(dir.path());
  before.erase("real.zip");
  after.erase("real.zip");
  EXPECT_THAT(snapshot_differences(before, after), IsEmpty());
}

}  // namespace
}  // namespace querno::testing
