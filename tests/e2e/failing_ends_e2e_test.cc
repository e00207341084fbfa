// Every way in which querno ends with a failure, as a script meets it: with
// standard input and output redirected, standard error alone tells what
// failed, in lines that begin "querno: " and name what it concerns, the
// code's text and the code. As a normal user, with the programs where that
// user can run them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/e2e/e2e_support.h"

namespace querno::testing {
namespace {

namespace fs = std::filesystem;

// Where a case runs: `work`, a directory that the normal user may write,
// with CMT.TXT and one archive, and querno's copy beside its helpers.
struct Place {
  std::string querno;
  std::string work;
};

struct FailingEnd {
  const char* name;
  std::vector<std::string> arguments;
  std::string input;
  // Changes `work` before the run, and gives what the run's environment adds
  // (COMSPEC=).
  std::function<std::vector<std::string>(const Place&)> prepare;
  int status;
  // Standard error, whole, for the place.
  std::function<std::string(const Place&)> error;
};

void PrintTo(const FailingEnd& c, std::ostream* out) { *out << c.name; }

std::vector<std::string> nothing(const Place&) { return {}; }

// An interpreter that ends the listing command with `status` and writes
// `listing` into dir.dat; every other command goes to the real one.
std::function<std::vector<std::string>(const Place&)> listing_of(int status,
                                                                 const std::string& listing) {
  return [=](const Place& place) {
    const std::string script = fs::path(place.work).parent_path() / "interpreter.sh";
    write_file(script, "#!/bin/sh\ncase \"$2\" in dir*) printf '" + listing + "' > dir.dat; exit " +
                           std::to_string(status) + " ;; esac\nexec '" +
                           fs::path(place.querno).parent_path().string() + "/cmdshell' \"$@\"\n");
    fs::permissions(script, fs::perms::all & ~fs::perms::others_write & ~fs::perms::group_write);
    return std::vector<std::string>{"COMSPEC=" + script};
  };
}

const std::string kListingCommand = "the listing command \"dir *.zip /a-d /b >dir.dat\" in ";

class FailingEndTest : public ::testing::TestWithParam<FailingEnd> {
 protected:
  void SetUp() override {
    fs::permissions(dir.path(),
                    fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    place.querno = copy_programs_for_everyone(dir.file("bin"));
    place.work = dir.file("work");
    fs::create_directory(place.work);
    write_file(place.work + "/CMT.TXT", "The comment\r\n");
    make_zip_with_python(place.work, "a.zip");
    // The normal user's own: pkzip -k keeps the date only of the user's files.
    shell(place.work,
          "chmod 0777 . && if [ \"$(id -u)\" = 0 ]; then chown nobody: CMT.TXT a.zip; fi");
  }

  TempDir dir;
  Place place;
};

TEST_P(FailingEndTest, StandardErrorSaysWhatFailed) {
  const FailingEnd& c = GetParam();
  const std::vector<std::string> environment = c.prepare(place);
  std::vector<std::string> argv = {place.querno};
  argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
  const ProgramRun run = run_as_normal_user(place.work, argv, c.input, environment);
  fs::permissions(place.work, fs::perms::all);
  EXPECT_EQ(run.status, c.status) << run.out << run.err;
  EXPECT_EQ(run.err, c.error(place)) << run.out;
  // Only the end with archives not changed has served the others.
  EXPECT_EQ(zip_comment(place.work + "/a.zip"), c.status == 1 ? "The comment\r\n" : "");
}

INSTANTIATE_TEST_SUITE_P(
    Ends, FailingEndTest,
    ::testing::Values(
        FailingEnd{"NamedFileMissingAndNoAnswer",
                   {"NOPE.TXT"},
                   "",
                   nothing,
                   62,
                   [](const Place&) {
                     return "querno: NOPE.TXT: File not found (53)\n"
                            "querno: the answer ended without a carriage return: Input past end "
                            "of file (62)\n";
                   }},
        FailingEnd{"AnswerWithoutCarriageReturn",
                   {},
                   "CMT.TXT\n",
                   nothing,
                   62,
                   [](const Place&) {
                     return "querno: the answer ended without a carriage return: Input past end "
                            "of file (62)\n";
                   }},
        FailingEnd{"SwitchFirst",
                   {"/S COMMENT.FIL"},
                   "",
                   nothing,
                   64,
                   [](const Place&) { return "querno: /S COMMENT.FIL: Bad file name (64)\n"; }},
        FailingEnd{"TypedNameNotFoundEither",
                   {"NOPE.TXT"},
                   "ALSO.NOT\r",
                   nothing,
                   53,
                   [](const Place&) {
                     return "querno: NOPE.TXT: File not found (53)\n"
                            "querno: ALSO.NOT: File not found (53)\n";
                   }},
        FailingEnd{"DirectoryTheUserMayNotWrite",
                   {"CMT.TXT"},
                   "",
                   [](const Place& place) {
                     shell(place.work, "chmod 0555 .");
                     return std::vector<std::string>{};
                   },
                   75,
                   [](const Place& place) {
                     return "cmdshell: cannot create the output file dir.dat: Permission denied\n"
                            "querno: " +
                            kListingCommand + dos_path(place.work) +
                            ": Path/File access error (75)\n";
                   }},
        FailingEnd{"ListingOnDiskFull",
                   {"CMT.TXT"},
                   "",
                   listing_of(4, "A.ZIP\\r\\n"),
                   61,
                   [](const Place& place) {
                     return "querno: " + kListingCommand + dos_path(place.work) +
                            ": Disk full (61)\n";
                   }},
        FailingEnd{"ListingOfBlanksOnly",
                   {"CMT.TXT"},
                   "",
                   listing_of(0, "   "),
                   62,
                   [](const Place& place) {
                     return "querno: the listing dir.dat in " + dos_path(place.work) +
                            ": Input past end of file (62)\n";
                   }},
        FailingEnd{"CommandTooLong",
                   {"CMT.TXT"},
                   "",
                   listing_of(0, std::string(95, 'F') + ".ZIP\\r\\n"),
                   5,
                   [](const Place&) {
                     const std::string command =
                         "pkzip -k -z " + std::string(95, 'F') + ".ZIP <CMT.TXT >nul";
                     return "querno: the command is 125 characters long, more than the 124 that "
                            "the command interpreter takes, and was not run: " +
                            command +
                            "\n"
                            "querno: the command \"" +
                            command + "\": Illegal function call (5)\n";
                   }},
        FailingEnd{"ArchiveRefused",
                   {"CMT.TXT"},
                   "",
                   [](const Place& place) {
                     write_file(place.work + "/b.zip", "no archive");
                     shell(place.work, "chmod a+rw b.zip");
                     return std::vector<std::string>{};
                   },
                   1,
                   [](const Place&) {
                     return "pkzip: b.zip: no end of central directory record found at its "
                            "end: not a ZIP archive, or one whose end was cut off (truncated)\n"
                            "querno: \"b.zip\" was not changed: the archiver command ended with "
                            "status 1\n";
                   }}),
    [](const ::testing::TestParamInfo<FailingEnd>& param_info) { return param_info.param.name; });

}  // namespace
}  // namespace querno::testing
