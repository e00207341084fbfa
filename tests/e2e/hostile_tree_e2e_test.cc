// querno /S over a tree that someone else could have filled: names that a
// command line could take apart, names that a listing cannot hold, symbolic
// links that loop or lead out of the tree, planted programs, and a listing
// file that is not what it seems. Every archive that can be named gets the
// comment; nothing else is created, emptied or changed; no program but pkzip
// runs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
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
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

const std::string kComment = "The comment\r\n";

// One archive of the tree: its host path below the tree, and the operand that
// the archiver command must name it by; "" for an archive that no listing
// can hold, which is never named.
struct Archive {
  std::string path;
  std::string operand;
};

// In the order of the listing: the files of the tree in byte order, then each
// directory in byte order.
const std::vector<Archive> kArchives = {
    {" lead.zip", "\" lead.zip\""},
    {"-leading.zip", ".\\-leading.zip"},
    {"UPPER.ZIP", "UPPER.ZIP"},
    {"amp&trap2.zip", "\"amp&trap2.zip\""},
    {"c:name.zip", ".\\c:name.zip"},
    {"comma,name.zip", "\"comma,name.zip\""},
    {"dollar$HOME.zip", "dollar$HOME.zip"},
    {"eq=name.zip", "\"eq=name.zip\""},
    {"gt>name.zip", "\"gt>name.zip\""},
    {"it's.zip", "it's.zip"},
    {"lt<name.zip", "\"lt<name.zip\""},
    {"pct%PATH%.zip", "pct%PATH%.zip"},
    {"pipe|trap1.zip", "\"pipe|trap1.zip\""},
    {"semi;trap3.zip", "\"semi;trap3.zip\""},
    {"star*.zip", "star*.zip"},
    {"tab\tin.zip", "\"tab\tin.zip\""},
    {"with blank.zip", "\"with blank.zip\""},
    {"x:colon.zip", ".\\x:colon.zip"},
    {"\xff\xfe.zip", "\xff\xfe.zip"},
    {"-dash/inner.zip", ".\\-dash\\inner.zip"},
    {"a b;c&d/inner.zip", "\"a b;c&d\\inner.zip\""},
    {"\xe9t\xe9/inner.zip", "\xe9t\xe9\\inner.zip"},
    // Names that no listing can hold: the listing command leaves them out.
    {"quote\"name.zip", ""},
    {"new\nline.zip", ""},
    {"cr\rx.zip", ""},
    {"back\\slash.zip", ""},
    {"q\"dir/inner.zip", ""},
};

// The words that a command line taken apart at "|", "&" or ";" would run.
const std::vector<std::string> kTrapNames = {"trap1.zip", "trap2.zip", "trap3.zip", "c", "d"};

class HostileTreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    shell(root.path(), "mkdir tree outside traps");
    make_zip_with_python(root.path(), "outside/victim.zip");
    write_file(root.file("outside/secret.txt"), "..\\outside\\victim.zip\r\n");
    archive_bytes = read_file(root.file("outside/victim.zip"));
    write_file(tree("CMT.TXT"), kComment);
    for (const Archive& archive : kArchives) {
      fs::create_directories(fs::path(tree(archive.path)).parent_path());
      write_file(tree(archive.path), archive_bytes);
    }
    // Links that loop, that lead up and out of the tree, and a broken one.
    fs::create_symlink(".", tree("loop"));
    fs::create_symlink("loop2", tree("loop1"));
    fs::create_symlink("loop1", tree("loop2"));
    fs::create_symlink("..", tree("-dash/up"));
    fs::create_symlink("../outside", tree("outlink"));
    fs::create_symlink("../outside/gone.zip", tree("broken.zip"));
    // Programs planted where a careless search would find them.
    write_trap_program(tree("pkzip"), root.file("ran-tree-pkzip"));
    write_trap_program(tree("a b;c&d/pkzip"), root.file("ran-sub-pkzip"));
    for (const std::string& name : kTrapNames) {
      write_trap_program(root.file("traps/" + name), root.file("ran-" + name));
    }
  }

  std::string tree(const std::string& relative) const { return root.file("tree/" + relative); }

  // Runs querno in the tree with `arguments`, its commands logged, the traps
  // first on the PATH.
  void start(const std::vector<std::string>& arguments) {
    start_querno(session, tree(""), arguments,
                 {"COMSPEC=" + write_logging_interpreter(log),
                  "PATH=" + root.file("traps") + ":" + std::getenv("PATH")});
  }

  // No trap program ran.
  void expect_no_trap_ran() {
    for (const fs::directory_entry& entry : fs::directory_iterator(root.path())) {
      EXPECT_THAT(entry.path().filename().string(), Not(::testing::StartsWith("ran-")));
    }
  }

  TempDir root;
  TempDir log;  // the logging interpreter and its log, outside the tree
  std::string archive_bytes;
  PtySession session;
};

TEST_F(HostileTreeTest, EveryNameableArchiveGetsTheCommentAndNothingElseChanges) {
  TreeSnapshot before = tree_snapshot(root.path());
  start({"cmt.txt", "/s"});
  ASSERT_TRUE(session.wait_for_exit()) << session.screen_text();
  // The archives that the listing left out got no comment: the run says so.
  EXPECT_EQ(session.exit_status(), 1) << session.screen_text();

  std::vector<std::string> expected = {"dir *.zip /a-d /b /S>dir.dat", "type CMT.TXT "};
  std::vector<std::string> named;
  for (const Archive& archive : kArchives) {
    if (archive.operand.empty()) continue;
    expected.push_back("pkzip -k -z " + archive.operand + " <CMT.TXT  >nul");
    named.push_back(tree(archive.path));
  }
  std::vector<ArchiveState> states = archive_states(named);
  ASSERT_EQ(states.size(), named.size());
  for (std::size_t i = 0; i < named.size(); ++i) {
    EXPECT_EQ(states[i].comment, kComment) << named[i];
    EXPECT_TRUE(states[i].sound) << named[i];
  }
  EXPECT_THAT(logged_commands(log), ElementsAreArray(expected));
  EXPECT_THAT(session.screen_text(), HasSubstr("Querno Processed  22 ZIP files"));
  // The names left out were reported.
  EXPECT_THAT(session.raw_output(), HasSubstr("listing cannot hold: new\\x0Aline.zip"));
  EXPECT_THAT(session.raw_output(), HasSubstr("listing cannot name, with all below it: q\"dir"));
  EXPECT_THAT(session.raw_output(), HasSubstr("querno: the listing of the archives is incomplete"));

  TreeSnapshot after = tree_snapshot(root.path());
  for (const Archive& archive : kArchives) {
    if (archive.operand.empty()) continue;
    before.erase("tree/" + archive.path);
    after.erase("tree/" + archive.path);
  }
  // The listing file is gone again; nothing else came, went or changed.
  EXPECT_THAT(snapshot_differences(before, after), IsEmpty());
  expect_no_trap_ran();
}

// A link named like an archive, planted in the tree, leads to an archive
// elsewhere: the archiver refuses to write through it, and that archive keeps
// its bytes while the others get the comment.
TEST_F(HostileTreeTest, AnArchiveLinkedFromTheTreeIsNotWrittenThroughTheLink) {
  TempDir dir;
  write_file(dir.file("CMT.TXT"), kComment);
  write_file(dir.file("a.zip"), archive_bytes);
  fs::create_symlink(root.file("outside/victim.zip"), dir.file("link.zip"));
  start_querno(session, dir.path(), {"CMT.TXT"});
  ASSERT_TRUE(session.wait_for_exit()) << session.screen_text();
  EXPECT_EQ(session.exit_status(), 1) << session.screen_text();
  EXPECT_THAT(session.screen_text(), HasSubstr("symbolic link"));
  EXPECT_THAT(session.screen_text(), HasSubstr("querno: \"link.zip\" was not changed"));
  EXPECT_EQ(read_file(root.file("outside/victim.zip")), archive_bytes);
  EXPECT_EQ(zip_comment(dir.file("a.zip")), kComment);
}

// A name that holds a terminal's control in UTF-8 (C2 9B is CSI) or as one
// 8-bit byte reaches the terminal only as text: the archiver's line and
// querno's own line about the archive show its bytes as \xNN, so that "2J"
// behind it clears nothing.
TEST_F(HostileTreeTest, AControlInANameNeverReachesTheTerminal) {
  TempDir dir;
  write_file(dir.file("CMT.TXT"), kComment);
  write_file(dir.file("x\xc2\x9b"
                      "2J.zip"),
             "not an archive");
  write_file(dir.file("y\x9b"
                      "31m.zip"),
             "not an archive");
  start_querno(session, dir.path(), {"CMT.TXT"});
  ASSERT_TRUE(session.wait_for_exit()) << session.screen_text();
  EXPECT_EQ(session.exit_status(), 1) << session.screen_text();
  const std::string output = session.raw_output();
  EXPECT_THAT(output, Not(HasSubstr("\xc2\x9b")));
  EXPECT_THAT(output, HasSubstr("pkzip: x\\xC2\\x9B2J.zip: "));
  EXPECT_THAT(output, HasSubstr("querno: \"x\\xC2\\x9B2J.zip\" was not changed"));
  EXPECT_THAT(output, HasSubstr("pkzip: y\\x9B31m.zip: "));
  EXPECT_THAT(output, HasSubstr("querno: \"y\\x9B31m.zip\" was not changed"));
  EXPECT_THAT(session.screen_text(), HasSubstr("Querno Processed  2 ZIP files"));
}

// A name of 255 bytes makes an archiver command longer than the interpreter
// takes: that pass fails with code 5 and the program ends with the usage
// text, after the archives before it got the comment; standard error names
// the command and the limit. Nothing is lost.
TEST_F(HostileTreeTest, AnArchiveNameOf255BytesEndsTheRunWithCode5) {
  TempDir dir;
  write_file(dir.file("CMT.TXT"), kComment);
  const std::string long_name = std::string(251, 'L') + ".zip";
  write_file(dir.file(long_name), archive_bytes);
  write_file(dir.file("A.ZIP"), archive_bytes);
  start_querno(session, dir.path(), {"CMT.TXT"});
  ASSERT_TRUE(session.wait_for_exit()) << session.screen_text();
  EXPECT_EQ(session.exit_status(), 5);
  EXPECT_THAT(session.screen_text(), HasSubstr("Unknown Error -- Aborting"));
  EXPECT_THAT(session.screen_text(), HasSubstr("Error code: 5"));
  EXPECT_THAT(session.raw_output(),
              HasSubstr("querno: the command is 281 characters long, more than the 124 that the "
                        "command interpreter takes, and was not run: pkzip -k -z " +
                        long_name + " <CMT.TXT >nul\r\n"));
  EXPECT_EQ(zip_comment(dir.file("A.ZIP")), kComment);
  EXPECT_EQ(read_file(dir.file(long_name)), archive_bytes);
  EXPECT_TRUE(file_exists(dir.file("dir.dat")));
}

// A listing file that is not a plain file of that name: the listing command
// refuses to write it, so the listing step fails with code 75 and the usage
// text (never the question for a comment file, which no answer could mend);
// querno never reads the file and deletes nothing.
struct ListingCase {
  const char* name;
  std::function<void(const std::string& tree, const std::string& outside)> plant;
  std::string cmdshell_message;
};

void PrintTo(const ListingCase& c, std::ostream* out) { *out << c.name; }

class PlantedListingTest : public HostileTreeTest,
                           public ::testing::WithParamInterface<ListingCase> {};

TEST_P(PlantedListingTest, IsNeverReadNorWrittenThrough) {
  const ListingCase& c = GetParam();
  c.plant(tree(""), root.file("outside"));
  TreeSnapshot before = tree_snapshot(root.path());
  start({"CMT.TXT", "/S"});
  ASSERT_TRUE(session.wait_for_exit()) << session.screen_text();
  EXPECT_EQ(session.exit_status(), 75) << session.screen_text();
  EXPECT_THAT(session.screen_text(), HasSubstr(c.cmdshell_message));
  EXPECT_THAT(session.screen_text(), HasSubstr("Error code: 75"));
  EXPECT_THAT(session.screen_text(), Not(HasSubstr("Enter a path")));

  EXPECT_THAT(logged_commands(log), ElementsAreArray({"dir *.zip /a-d /b /S>dir.dat"}));
  EXPECT_THAT(session.screen_text(), Not(HasSubstr("Adding Comments to:")));
  EXPECT_EQ(zip_comment(root.file("outside/victim.zip")), "");
  EXPECT_THAT(snapshot_differences(before, tree_snapshot(root.path())), IsEmpty());
  expect_no_trap_ran();
}

INSTANTIATE_TEST_SUITE_P(
    Plants, PlantedListingTest,
    ::testing::Values(ListingCase{"LinkToAFileElsewhere",
                                  [](const std::string& tree, const std::string& outside) {
                                    fs::create_symlink(outside + "/secret.txt", tree + "dir.dat");
                                  },
                                  "will not write through the symbolic link dir.dat"},
                      ListingCase{"LinkToNothing",
                                  [](const std::string& tree, const std::string& outside) {
                                    fs::create_symlink(outside + "/created.txt", tree + "dir.dat");
                                  },
                                  "will not write through the symbolic link dir.dat"},
                      ListingCase{"Fifo",
                                  [](const std::string& tree, const std::string&) {
                                    ASSERT_EQ(::mkfifo((tree + "dir.dat").c_str(), 0600), 0);
                                  },
                                  "the output file dir.dat is not a regular file"},
                      ListingCase{"UpperCaseTwin",
                                  [](const std::string& tree, const std::string&) {
                                    write_file(tree + "dir.dat", "");
                                    write_file(tree + "DIR.DAT", "..\\outside\\victim.zip\r\n");
                                  },
                                  "the output file dir.dat is ambiguous"},
                      ListingCase{"Directory",
                                  [](const std::string& tree, const std::string&) {
                                    fs::create_directory(tree + "dir.dat");
                                  },
                                  "the output file dir.dat is not a regular file"}),
    [](const ::testing::TestParamInfo<ListingCase>& param_info) { return param_info.param.name; });

}  // namespace
}  // namespace querno::testing
