// querno in a directory that others use too: another program that acts on
// the directory while a run goes on, and another user of the machine, who
// may plant files beside the user's archives, make a directory of the same
// name in another letter case, or hold an archive's lock. Nothing but the
// archives asked for and the run's own files changes, another user never
// steers what the run does, and a run that did not do its whole job never
// ends with status 0.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/testing/shell_quote.h"
#include "tests/e2e/e2e_support.h"
#include "tools/pkzip/change_record.h"

namespace querno::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

const std::string kComment = "The comment\r\n";
constexpr std::chrono::seconds kLongestRun{30};

// What each run leaves that differs from the tree before it: the lines of
// snapshot_differences.
using Differences = std::vector<std::string>;

// --- Another program in the directory during the run --------------------

struct DuringCase {
  const char* name;
  // A shell `case` branch that the interpreter runs on its command, before
  // cmdshell runs it: what another program does meanwhile, in work/.
  std::string branch;
  int status;
  std::string said;  // a part of what the run wrote; "" for nothing more
  Differences differences;
};

void PrintTo(const DuringCase& c, std::ostream* out) { *out << c.name; }

class DuringTheRunTest : public ::testing::TestWithParam<DuringCase> {};

// The run reads and deletes only the listing that its own command wrote,
// and pkzip writes only the archive of the whole name that it was given: a
// listing that is gone or replaced fails the run's listing step with its own
// message, not with the question for a comment file; a file beside the
// listing in another letter case stays; an archive renamed meanwhile keeps
// its bytes, and the run ends with status 1.
TEST_P(DuringTheRunTest, TakesOnlyWhatItsOwnCommandsWrote) {
  const DuringCase& c = GetParam();
  TempDir tools;
  TempDir root;
  shell(root.path(), "mkdir work");
  const std::string work = root.file("work");
  write_file(work + "/CMT.TXT", kComment);
  make_zip_with_infozip(work, "a.zip");
  make_zip_with_infozip(work, "zz.zip");
  const TreeSnapshot before = tree_snapshot(root.path());
  const std::string interpreter = write_interpreter_before_cmdshell(tools, "during.sh", c.branch);
  PtySession session;
  start_querno(session, work, {"CMT.TXT"}, {"COMSPEC=" + interpreter});
  ASSERT_TRUE(session.wait_for_exit()) << session.screen_text();

  EXPECT_EQ(session.exit_status(), c.status) << session.screen_text();
  EXPECT_THAT(session.raw_output(), HasSubstr(c.said));
  EXPECT_THAT(session.raw_output(), Not(HasSubstr("comment file was not found")));
  EXPECT_EQ(snapshot_differences(before, tree_snapshot(root.path())), c.differences);
  EXPECT_EQ(zip_comment(work + "/a.zip"), kComment);
}

const char kListingLost[] =
    "the listing dir.dat that the listing command wrote was removed, replaced or changed by "
    "another program";

INSTANTIATE_TEST_SUITE_P(
    Programs, DuringTheRunTest,
    ::testing::Values(
        DuringCase{
            "NothingElse", "", 0, "All done!", {"changed: work/a.zip", "changed: work/zz.zip"}},
        DuringCase{"TheListingIsRemoved",
                   "pkzip*zz.zip*) rm dir.dat ;;",
                   75,
                   kListingLost,
                   {"changed: work/a.zip", "changed: work/zz.zip"}},
        DuringCase{"TheListingIsReplaced",
                   "pkzip*zz.zip*) rm dir.dat && printf 'x.zip\\r\\n' > dir.dat ;;",
                   75,
                   kListingLost,
                   {"changed: work/a.zip", "changed: work/zz.zip", "new: work/dir.dat"}},
        DuringCase{"AListingInAnotherLetterCaseIsMade",
                   "pkzip*zz.zip*) printf 'mine\\r\\n' > DIR.DAT ;;",
                   0,
                   "All done!",
                   {"changed: work/a.zip", "changed: work/zz.zip", "new: work/DIR.DAT"}},
        DuringCase{"AnArchiveIsRenamed",
                   "pkzip*zz.zip*) mv zz.zip zz.zip-20270102 ;;",
                   1,
                   "pkzip: zz.zip: No such file or directory",
                   {"changed: work/a.zip", "gone: work/zz.zip", "new: work/zz.zip-20270102"}}),
    [](const ::testing::TestParamInfo<DuringCase>& param_info) { return param_info.param.name; });

// --- Another user ----------------------------------------------------------

// Each case: root/ (0755) holds work/, where the user nobody runs querno on
// nobody's archive a.zip with the comment file CMT.TXT, and whatever the
// case's setup makes there as root, the other user here. The programs and
// the interpreter are copied where nobody can run them.
struct SecondUserCase {
  const char* name;
  // Shell commands run as root in root/ after work/ is made.
  std::string setup;
  // After them, root plants beside a.zip the record of an unfinished change
  // whose name and contents match what a.zip now holds.
  bool plant_record;
  std::vector<std::string> arguments;
  // Shell commands run as root in root/ while the run's first archiver
  // command waits for them; "" for none.
  std::string meanwhile;
  bool hold_lock;  // root holds the lock of work/a.zip during the run
  int status;
  std::string said;
  Differences differences;
  mode_t archive_mode;  // what work/a.zip's mode is afterwards
};

void PrintTo(const SecondUserCase& c, std::ostream* out) { *out << c.name; }

class SecondUserTest : public ::testing::TestWithParam<SecondUserCase> {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run as another user";
    shell(bin.path(), "chmod 0755 .");
    copy_programs_for_everyone(bin.file("programs"));
    shell(tools.path(), "chmod 0755 . && mkdir markers && chmod 0777 markers");
    shell(root.path(), "chmod 0755 . && mkdir work");
    write_file(work("CMT.TXT"), kComment);
    make_zip_with_infozip(work(""), "a.zip");
    shell(root.path(), "chown -R nobody:nogroup work && chmod 0644 work/CMT.TXT work/a.zip");
  }

  std::string work(const std::string& name) { return root.file("work/" + name); }

  // An interpreter that, at the run's first archiver command, says so in
  // markers/waiting and waits for markers/go, then runs cmdshell.
  std::string waiting_interpreter() {
    const std::string markers = tools.file("markers");
    const std::string script = tools.file("waiting.sh");
    write_file(script, "#!/bin/sh\ncase \"$2\" in pkzip*) touch " + shell_quoted(markers) +
                           "/waiting; while [ ! -e " + shell_quoted(markers) +
                           "/go ]; do sleep 0.01; done ;; esac\nexec " +
                           shell_quoted(bin.file("programs/cmdshell")) + " \"$@\"\n");
    shell(tools.path(), "chmod 0755 waiting.sh");
    return script;
  }

  // Root's record of an unfinished change beside a.zip, which vouches for
  // exactly the bytes that a.zip holds after its end record.
  void plant_record() {
    const std::string bytes = read_file(work("a.zip"));
    const std::uint64_t record = bytes.rfind(std::string("PK\5\6", 4));
    struct stat info {};
    ASSERT_EQ(stat(work("a.zip").c_str(), &info), 0);
    write_file(work(pkzip::change_record_name(info.st_dev, info.st_ino, record)),
               pkzip::change_record_contents({record, bytes.substr(record + 20), kComment, 4096}));
  }

  // Waits until the run of `session` waits in its archiver command, runs
  // `commands` as root in root/, and lets the run go on.
  void act_meanwhile(PtySession& session, const std::string& commands) {
    ASSERT_TRUE(
        session.wait_until([&] { return file_exists(tools.file("markers/waiting")); }, kLongestRun))
        << session.screen_text();
    shell(root.path(), commands);
    write_file(tools.file("markers/go"), "");
  }

  TempDir bin;
  TempDir tools;
  TempDir root;
};

// What another user does never steers the run, nor is it undone: a record
// of an unfinished change that another user planted beside the archive in a
// directory with the sticky bit, where the user cannot remove it, does not
// let pkzip cut the data that a tool appended after the end record, however
// well the record matches: the archive stays byte for byte as it was; another user's directory
// NOTES beside the user's notes makes the comment file's name ambiguous; another user's DIR.DAT
// made during the run stays and fails nothing; a lock that another user holds is waited for some
// seconds, then the archive is refused; and the set-user-ID bits of the user's own archive stay
// set.
TEST_P(SecondUserTest, NeverSteersTheRun) {
  const SecondUserCase& c = GetParam();
  shell(root.path(), c.setup);
  if (c.plant_record) plant_record();
  const TreeSnapshot before = tree_snapshot(root.path());
  const int holder = open(work("a.zip").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  if (c.hold_lock) {
    ASSERT_EQ(flock(holder, LOCK_EX), 0);
  }
  PtyOptions options;
  options.argv = {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups",
                  bin.file("programs/querno")};
  options.argv.insert(options.argv.end(), c.arguments.begin(), c.arguments.end());
  options.working_directory = work("");
  if (!c.meanwhile.empty()) options.environment = {"COMSPEC=" + waiting_interpreter()};
  PtySession session;
  session.start(options);
  if (!c.meanwhile.empty()) act_meanwhile(session, c.meanwhile);
  ASSERT_TRUE(session.wait_for_exit(kLongestRun)) << session.screen_text();
  close(holder);

  EXPECT_EQ(session.exit_status(), c.status) << session.screen_text();
  EXPECT_THAT(session.raw_output(), HasSubstr(c.said));
  TreeSnapshot after = tree_snapshot(root.path());
  EXPECT_EQ(snapshot_differences(before, after), c.differences) << session.screen_text();
  const bool changed = !c.differences.empty() && c.differences.front() == "changed: work/a.zip";
  EXPECT_EQ(zip_comment(work("a.zip")), changed ? kComment : "");
  struct stat info {};
  ASSERT_EQ(stat(work("a.zip").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, c.archive_mode);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SecondUserTest,
    ::testing::Values(
        SecondUserCase{"NobodyElse",
                       "true",
                       false,
                       {"CMT.TXT"},
                       "",
                       false,
                       0,
                       "All done!",
                       {"changed: work/a.zip"},
                       0644},
        SecondUserCase{"ARecordThatAnotherUserPlanted",
                       "chmod 1777 work && printf 'appended by a tool' >> work/a.zip",
                       true,
                       {"CMT.TXT"},
                       "",
                       false,
                       1,
                       "18 bytes of unknown data follow the archive comment",
                       {},
                       0644},
        SecondUserCase{"ADirectoryInAnotherLetterCase",
                       "mkdir notes NOTES && printf 'by root\\r\\n' > NOTES/CMT.TXT && "
                       "cp work/CMT.TXT notes/CMT.TXT && chown -R nobody notes",
                       false,
                       {"../notes/cmt.txt"},
                       "",
                       false,
                       75,
                       "NOTES and notes stand on its path",
                       {},
                       0644},
        SecondUserCase{"AListingInAnotherLetterCaseMadeDuringTheRun",
                       "chmod 1777 work",
                       false,
                       {"CMT.TXT"},
                       "printf 'by root\\r\\n' > work/DIR.DAT",
                       false,
                       0,
                       "All done!",
                       {"changed: work/a.zip", "new: work/DIR.DAT"},
                       0644},
        SecondUserCase{"ALockHeldByAnotherUser",
                       "true",
                       false,
                       {"CMT.TXT"},
                       "",
                       true,
                       1,
                       "another process still holds the archive's lock after 5 seconds",
                       {},
                       0644},
        SecondUserCase{"SetUserAndGroupIdBits",
                       "chmod 06755 work/a.zip",
                       false,
                       {"CMT.TXT"},
                       "",
                       false,
                       0,
                       "All done!",
                       {"changed: work/a.zip"},
                       06755}),
    [](const ::testing::TestParamInfo<SecondUserCase>& param_info) {
      return param_info.param.name;
    });

}  // namespace
}  // namespace querno::testing
