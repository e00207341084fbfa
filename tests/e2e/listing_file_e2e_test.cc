// The listing file and the standard streams on real files: each program
// started with a standard stream closed; names that look like the listing
// file; a listing file that is not this run's own; and a listing cut short by
// a full disk. Nothing but the archives and the program's own listing
// changes, and a listing that cannot be written in full ends the run with a
// failure.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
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
using ::testing::AnyOf;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

const std::string kComment = "The comment\r\n";
// What a listing file planted by someone else says: an archive outside.
const std::string kPlantedListing = "..\\outside\\victim.zip\r\n";

std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

// --- Closed standard streams ---------------------------------------------

// A directory with the comment file, an archive that takes the comment, one
// that pkzip must refuse (data behind its end record) and a text file named
// like an archive.
class ArchiveSetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(dir.file("CMT.TXT"), kComment);
    make_zip_with_infozip(dir.path(), "good.zip");
    make_zip_with_infozip(dir.path(), "refused.zip");
    write_file(dir.file("refused.zip"), read_file(dir.file("refused.zip")) + "trailing bytes");
    write_file(dir.file("fake.zip"), "no archive at all\r\n");
    refused_bytes = read_file(dir.file("refused.zip"));
    fake_bytes = read_file(dir.file("fake.zip"));
  }

  // The exit status of `command` run by /bin/sh in the directory, with $0 the
  // path of `program`.
  int run(const std::string& program, const std::string& command) {
    std::string line = "cd '" + dir.path() + "' && sh -c '" + command + "' '" +
                       program_path(program) + "' </dev/null >/dev/null 2>&1";
    int status = std::system(line.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // The refused archive and the text file keep every byte.
  void expect_refused_ones_unchanged(const std::string& context) {
    EXPECT_EQ(read_file(dir.file("refused.zip")), refused_bytes) << context;
    EXPECT_EQ(read_file(dir.file("fake.zip")), fake_bytes) << context;
  }

  TempDir dir;
  std::string refused_bytes;
  std::string fake_bytes;
};

struct ClosedCase {
  const char* name;
  const char* program;
  int closed;  // the standard descriptor closed at the program's start
};

void PrintTo(const ClosedCase& c, std::ostream* out) { *out << c.name; }

class ClosedStreamTest : public ArchiveSetTest, public ::testing::WithParamInterface<ClosedCase> {
 protected:
  // " 1>&-" for descriptor 1.
  std::string closing() const { return " " + std::to_string(GetParam().closed) + ">&-"; }
};

// Each program, with one standard stream closed at its start, still names
// each file by its own descriptor: the archive gets the comment and nothing
// else, the listing goes into the listing file, and pkzip without input sets
// no comment at all.
TEST_P(ClosedStreamTest, NoFileTakesTheClosedStreamsPlace) {
  const ClosedCase& c = GetParam();
  const std::string program = c.program;
  const bool good_changes = !(program == "pkzip" && c.closed == 0);
  if (program == "pkzip") {
    // With standard input closed the comment file is no redirection either.
    const std::string input = c.closed == 0 ? "" : " <CMT.TXT";
    for (const char* archive : {"good.zip", "refused.zip", "fake.zip"}) {
      const int status =
          run("pkzip", "exec \"$0\" -k -z " + std::string(archive) + input + closing());
      const bool good = std::string(archive) == "good.zip";
      EXPECT_EQ(status, good && good_changes ? 0 : 1) << archive;
    }
  } else if (program == "cmdshell") {
    EXPECT_EQ(run("cmdshell", "exec \"$0\" /C \"dir *.zip /a-d /b >dir.dat\"" + closing()), 0);
    EXPECT_EQ(read_file(dir.file("dir.dat")), "fake.zip\r\ngood.zip\r\nrefused.zip\r\n");
    for (const char* archive : {"good.zip", "refused.zip", "fake.zip"}) {
      run("cmdshell",
          "exec \"$0\" /C \"pkzip -k -z " + std::string(archive) + " <CMT.TXT >nul\"" + closing());
    }
  } else {
    PtySession session;
    PtyOptions options;
    options.argv = {"sh", "-c", "exec \"$0\" CMT.TXT" + closing(), program_path("querno")};
    options.working_directory = dir.path();
    session.start(options);
    ASSERT_TRUE(session.wait_for_exit()) << session.screen_text();
    // 1 says that some archives were not changed: the refused ones.
    EXPECT_THAT(session.exit_status(), AnyOf(0, 1)) << session.screen_text();
    EXPECT_FALSE(file_exists(dir.file("dir.dat")));
  }
  std::vector<ArchiveState> states = archive_states({dir.file("good.zip")});
  ASSERT_EQ(states.size(), 1u);
  EXPECT_EQ(states[0].comment, good_changes ? kComment : "");
  EXPECT_TRUE(states[0].sound);
  expect_refused_ones_unchanged(c.name);
}

INSTANTIATE_TEST_SUITE_P(EachProgramEachStream, ClosedStreamTest,
                         ::testing::Values(ClosedCase{"QuernoInput", "querno", 0},
                                           ClosedCase{"QuernoOutput", "querno", 1},
                                           ClosedCase{"QuernoError", "querno", 2},
                                           ClosedCase{"CmdshellInput", "cmdshell", 0},
                                           ClosedCase{"CmdshellOutput", "cmdshell", 1},
                                           ClosedCase{"CmdshellError", "cmdshell", 2},
                                           ClosedCase{"PkzipInput", "pkzip", 0},
                                           ClosedCase{"PkzipOutput", "pkzip", 1},
                                           ClosedCase{"PkzipError", "pkzip", 2}),
                         [](const ::testing::TestParamInfo<ClosedCase>& param_info) {
                           return param_info.param.name;
                         });

// The interpreter hands a program the standard input it was given: closed,
// so that pkzip sets no comment rather than an empty one from /dev/null.
TEST_F(ArchiveSetTest, TheInterpreterPassesAClosedInputOnClosed) {
  const std::string before = read_file(dir.file("good.zip"));
  EXPECT_EQ(run("cmdshell", "exec \"$0\" /C \"pkzip -k -z good.zip\" <&-"), 1);
  EXPECT_EQ(read_file(dir.file("good.zip")), before);
}

// --- Names that look like the listing file -------------------------------

// Host names whose 8.3 form is DIR.DAT. Each holds a listing that would send
// the comment outside, so that reading one would show.
const std::vector<std::string> kLookAlikes = {"dir .dat", "dir.dat ", "DIR.DATA", "dir.dat-2025",
                                              "dir.data", "dir.dat~", "Dir.Datum"};

class ListingNameTest : public ::testing::Test {
 public:
  void SetUp() override {
    shell(root.path(), "mkdir tree outside");
    make_zip_with_infozip(root.path(), "outside/victim.zip");
    write_file(tree("CMT.TXT"), kComment);
    make_zip_with_infozip(tree(""), "a.zip");
    make_zip_with_python(tree(""), "b.zip");
  }

  std::string tree(const std::string& name) const { return root.file("tree/" + name); }

  void run_querno() {
    start_querno(session, tree(""), {"CMT.TXT"});
    ASSERT_TRUE(session.wait_for_exit()) << session.screen_text();
  }

  TempDir root;
  PtySession session;
};

// The listing is written into, read from and deleted as the file of the
// whole name dir.dat only: every look-alike keeps its bytes, the archives
// get the comment and the run ends as usual.
void expect_look_alikes_kept(ListingNameTest& test, bool dir_data_is_a_directory) {
  for (const std::string& name : kLookAlikes) write_file(test.tree(name), kPlantedListing);
  if (dir_data_is_a_directory) {
    fs::remove(test.tree("dir.data"));
    fs::create_directory(test.tree("dir.data"));
    write_file(test.tree("dir.data/inside"), kPlantedListing);
  }
  TreeSnapshot before = tree_snapshot(test.root.path());
  test.run_querno();
  EXPECT_EQ(test.session.exit_status(), 0) << test.session.screen_text();
  EXPECT_THAT(test.session.screen_text(), HasSubstr("Querno Processed  2 ZIP files"));
  std::vector<ArchiveState> states = archive_states({test.tree("a.zip"), test.tree("b.zip")});
  ASSERT_EQ(states.size(), 2u);
  for (const ArchiveState& state : states) EXPECT_EQ(state.comment, kComment);
  TreeSnapshot after = tree_snapshot(test.root.path());
  for (TreeSnapshot* snapshot : {&before, &after}) {
    snapshot->erase("tree/a.zip");
    snapshot->erase("tree/b.zip");
  }
  EXPECT_THAT(snapshot_differences(before, after), IsEmpty());
}

TEST_F(ListingNameTest, EveryLookAlikeKeepsItsBytes) { expect_look_alikes_kept(*this, false); }

TEST_F(ListingNameTest, EveryLookAlikeKeepsItsBytesBesideADirectoryDirData) {
  expect_look_alikes_kept(*this, true);
}

// Two files named dir.dat in different letter cases: either could be meant,
// so neither is written or read. One message, and the end: no question that
// an answer could not mend.
TEST_F(ListingNameTest, TwoListingNamesInDifferentCaseEndTheRunWithOneMessage) {
  write_file(tree("DIR.DAT"), kPlantedListing);
  write_file(tree("Dir.dat"), kPlantedListing);
  TreeSnapshot before = tree_snapshot(root.path());
  run_querno();
  EXPECT_EQ(session.exit_status(), 75) << session.screen_text();
  EXPECT_EQ(count_of(session.screen_text(), "the output file dir.dat is ambiguous"), 1u)
      << session.screen_text();
  EXPECT_EQ(count_of(session.screen_text(), "Error code: 75"), 1u);
  EXPECT_THAT(session.screen_text(), Not(HasSubstr("Enter a path")));
  EXPECT_THAT(snapshot_differences(before, tree_snapshot(root.path())), IsEmpty());
}

// --- A listing file that is not this run's own ---------------------------

// The programs copied where another user can run them, and a run of querno
// as the user nobody in root/work, where dir.dat holds a planted listing.
// Needs root to set it up.
class OtherUserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run as another user";
    for (const char* program : {"querno", "cmdshell", "pkzip"}) {
      fs::copy_file(program_path(program), bin.file(program));
    }
    shell(bin.path(), "chmod 0755 .");
    shell(root.path(), "chmod 0755 . && mkdir outside work && chmod 0755 outside work");
    make_zip_with_infozip(root.path(), "outside/victim.zip");
    write_file(root.file("work/CMT.TXT"), kComment);
    write_file(root.file("work/dir.dat"), kPlantedListing);
    make_zip_with_infozip(root.file("work"), "a.zip");
    // Both archives are nobody's, so that a listing that named the outside
    // one would get it changed.
    shell(root.path(), "chown nobody outside/victim.zip work/a.zip && chmod 0644 work/*");
  }

  void run_as_nobody() {
    PtyOptions options;
    options.argv = {"setpriv",        "--reuid=nobody",   "--regid=nogroup",
                    "--clear-groups", bin.file("querno"), "CMT.TXT"};
    options.working_directory = root.file("work");
    session.start(options);
    ASSERT_TRUE(session.wait_for_exit()) << session.screen_text();
  }

  TempDir bin;
  TempDir root;
  PtySession session;
};

struct NotOursCase {
  const char* name;
  // Shell commands run as root in root/ that make work/ and its dir.dat
  // what the case needs.
  std::string setup;
  int exit_status;
  std::string message;  // what the interpreter says; "" for nothing
};

void PrintTo(const NotOursCase& c, std::ostream* out) { *out << c.name; }

class NotOursTest : public OtherUserTest, public ::testing::WithParamInterface<NotOursCase> {};

// A dir.dat that the run cannot replace ends it with a message and status
// 75, and is never read as the listing; one that is a second name of another
// file is replaced, so that the other file keeps its bytes. Either way the
// file outside is not touched.
TEST_P(NotOursTest, IsNeverWrittenThroughNorReadAsTheListing) {
  const NotOursCase& c = GetParam();
  shell(root.path(), c.setup);
  TreeSnapshot before = tree_snapshot(root.path());
  run_as_nobody();
  EXPECT_EQ(session.exit_status(), c.exit_status) << session.screen_text();
  EXPECT_THAT(session.screen_text(), HasSubstr(c.message));
  const bool done = c.exit_status == 0;
  EXPECT_EQ(zip_comment(root.file("work/a.zip")), done ? kComment : "");
  TreeSnapshot after = tree_snapshot(root.path());
  for (TreeSnapshot* snapshot : {&before, &after}) {
    snapshot->erase("work/a.zip");
    // The second name is gone with the listing that replaced it.
    if (done) snapshot->erase("work/dir.dat");
  }
  EXPECT_THAT(snapshot_differences(before, after), IsEmpty()) << session.screen_text();
}

INSTANTIATE_TEST_SUITE_P(
    Listings, NotOursTest,
    ::testing::Values(
        NotOursCase{"AnotherUsersInAStickyDirectory", "chmod 1777 work", 75,
                    "the output file dir.dat is read-only"},
        NotOursCase{"AnotherUsersWritableOneInAStickyDirectory",
                    "chmod 1777 work && chmod 0666 work/dir.dat", 75,
                    "cannot replace the output file dir.dat: Operation not permitted"},
        NotOursCase{"TheUsersOwnReadOnlyOne", "chown -R nobody work && chmod 0444 work/dir.dat", 75,
                    "the output file dir.dat is read-only"},
        NotOursCase{"AHardLinkToAFileTheUserMayWrite",
                    "mv work/dir.dat other.txt && chmod 0666 other.txt && "
                    "chown nobody work && ln other.txt work/dir.dat",
                    0, ""}),
    [](const ::testing::TestParamInfo<NotOursCase>& param_info) { return param_info.param.name; });

// --- A listing cut short -------------------------------------------------

// A small disk that has one page left when querno starts: the listing of 120
// archives does not fit. The listing step fails with "Disk full" through the
// error layer, no archive is changed and the status says so. The checksums
// are taken on that disk, inside the mount namespace.
TEST(ListingCutShortTest, AFullDiskFailsTheListingStepWithDiskFull) {
  TempDir dir;
  if (!private_mounts_permitted(dir)) GTEST_SKIP() << "needs root and mount namespaces";
  write_file(dir.file("CMT.TXT"), kComment);
  shell(dir.path(), "mkdir disk out archives");
  make_zip_with_infozip(dir.path(), "archives/model.zip");
  const std::string padding(60, 'n');
  shell(dir.path(), "for i in $(seq 100 219); do cp archives/model.zip archives/" + padding +
                        "$i.zip; done && rm archives/model.zip");
  const std::string disk = dir.file("disk");
  const std::string out = dir.file("out");
  const std::string script = "sha256sum *.zip > '" + out + "/before' && '" +
                             program_path("querno") + "' CMT.TXT; echo $? > '" + out +
                             "/status'; sha256sum *.zip > '" + out + "/after'";
  PtySession session;
  start_on_full_disk(session, {disk, "1m", "archives/*.zip CMT.TXT", 4096}, script);
  ASSERT_TRUE(session.wait_for_exit()) << session.screen_text();

  EXPECT_EQ(read_file(out + "/status"), "61\n") << session.screen_text();
  EXPECT_THAT(session.raw_output(),
              HasSubstr("dir: cannot write the listing: No space left on device"));
  EXPECT_THAT(session.screen_text(), HasSubstr("Error code: 61"));
  EXPECT_THAT(session.screen_text(), Not(HasSubstr("Adding Comments to:")));
  EXPECT_TRUE(read_file(out + "/after") == read_file(out + "/before")) << "an archive changed";
  EXPECT_EQ(count_of(read_file(out + "/before"), ".zip\n"), 120u);
}

}  // namespace
}  // namespace querno::testing
