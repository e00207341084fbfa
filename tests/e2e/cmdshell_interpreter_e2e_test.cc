// The interpreter end to end: redirections and outside programs, with a copy
// of the built cmdshell beside a fake program that records how it was run.
#include "platform/interpreter_status.h"
#include "tests/e2e/cmdshell_runs.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <filesystem>
#include <string>
#include <vector>

namespace querno::cmdshell {
namespace {

using ::testing::HasSubstr;
using testing::read_file;
using testing::run_record;
using testing::snapshot;
using testing::TempDir;
using testing::write_file;
using testing::write_program;
using testing::write_recording_program;
namespace fs = std::filesystem;
namespace status_of = platform::interpreter_status;

constexpr char kComment[] = "The comment\r\nsecond line\r\n";

// root/work: where the commands run, with cmt.txt;
// root/bin: cmdshell and a fake pkzip, which logs to root/log and exits 3;
// root/bare: cmdshell alone.
class InterpreterTest : public ::testing::Test {
 protected:
  // The fake program's status 3 differs from the 0, 1 and 127 that the tests expect of cmdshell
  // itself, so a 3 shows that the program ran and that its status was passed on.
  void SetUp() override {
    fs::create_directories(root_.file("work"));
    write_file(work("cmt.txt"), kComment);
    testing::copy_cmdshell(root_.file("bin"));
    testing::copy_cmdshell(root_.file("bare"));
    write_recording_program(root_.file("bin/pkzip"), log(), 3);
  }

  std::string work(const std::string& name) const { return root_.file("work/" + name); }
  std::string log() const { return root_.file("log"); }
  // Looks at the entry itself without following a link, so a dangling link counts as existing.
  bool exists(const std::string& path) const { return fs::exists(fs::symlink_status(path)); }

  // `shell` picks the copy to run: "bin" has pkzip beside it, while "bare" can reach a pkzip only
  // through PATH or a path in the command.
  testing::RunResult run(const std::string& text, const std::string& shell = "bin",
                         const std::string& path_variable = "/usr/bin:/bin") {
    testing::RunOptions options;
    options.program = root_.file(shell + "/cmdshell");
    options.directory = root_.file("work");
    options.environment = {"PATH=" + path_variable};
    return run_cmdshell(text, options);
  }

  TempDir root_;
};

TEST_F(InterpreterTest, ArchiverCommandRunsTheProgramBesideCmdshellOnTheCommentFile) {
  const testing::RunResult result = run("pkzip -k -z FOO.ZIP <CMT.TXT >nul");
  EXPECT_EQ(result.status, 3) << result.err;
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(read_file(log()), run_record({"-k", "-z", "FOO.ZIP"}, kComment));
  // On a file system that tells letter cases apart, a device name taken for a file could appear in
  // either spelling.
  EXPECT_FALSE(exists(work("nul")));
  EXPECT_FALSE(exists(work("NUL")));
}

TEST_F(InterpreterTest, OnlyTheLastRedirectionOfEachDirectionIsOpened) {
  write_file(work("keep.txt"), "precious");
  const auto before = snapshot(root_.path());
  // Each redirection that is passed over would leave a trace if opened: missing.txt would fail the
  // command, keep.txt would lose its content and new.txt would be created.
  const testing::RunResult result =
      run("pkzip -k -z A.ZIP <missing.txt <CMT.TXT >keep.txt >>new.txt >out.txt");
  EXPECT_EQ(result.status, 3) << result.err;
  EXPECT_EQ(read_file(work("out.txt")), "fake output\n");
  EXPECT_EQ(read_file(log()), run_record({"-k", "-z", "A.ZIP"}, kComment));
  auto after = snapshot(root_.path());
  // Only these two entries may differ from the earlier state; everything else, keep.txt included,
  // must compare equal.
  after.erase("/work/out.txt");
  after.erase("/log");
  EXPECT_EQ(after, before);
}

// The input file is opened by each name that an 8.3 search finds it by, as
// type opens its file; an output file is never looked up that way.
TEST_F(InterpreterTest, TheInputFileIsFoundThroughIts8Point3Form) {
  write_file(work("notes.tex"), kComment);
  // NOTES.TEXT reaches notes.tex because an 8.3 extension keeps three characters, TEX. The quoted
  // names end in blanks, which must not keep the file from being found.
  for (const char* command :
       {"pkzip -k -z A.ZIP <NOTES.TEXT >nul", "pkzip -k -z A.ZIP <\"notes.tex \" >nul",
        "pkzip -k -z A.ZIP <\"CMT.TXT  \" >nul"}) {
    // The log gathers the records of successive runs, so it is cleared for the comparison to see
    // this run alone.
    fs::remove(log());
    const testing::RunResult result = run(command);
    EXPECT_EQ(result.status, 3) << command << ": " << result.err;
    EXPECT_EQ(read_file(log()), run_record({"-k", "-z", "A.ZIP"}, kComment)) << command;
  }
  // Were the output name looked up in the same way, this would replace notes.tex, the file that
  // NOTES.TEXT found as input.
  EXPECT_EQ(run("pkzip -k -z A.ZIP <CMT.TXT >NOTES.TEXT").status, 3);
  EXPECT_EQ(read_file(work("notes.tex")), kComment);
}

TEST_F(InterpreterTest, NulInAnyCaseIsTheNullDevice) {
  EXPECT_EQ(run("pkzip -x <NuL >NUL").status, 3);
  // The empty input in the record shows that "<NuL" gave the program an immediate end of file.
  EXPECT_EQ(read_file(log()), run_record({"-x"}, ""));
  EXPECT_FALSE(exists(work("NuL")));
  EXPECT_FALSE(exists(work("NUL")));
}

TEST_F(InterpreterTest, ProgramsAreNeverTakenFromTheCurrentDirectory) {
  // Running either planted copy leaves a file behind, which the last check looks for; the status
  // alone would not tell where a program came from.
  const std::string planted = "#!/bin/sh\ntouch '" + root_.file("planted-ran") + "'\n";
  write_program(work("pkzip"), planted);
  fs::create_directories(root_.file("work/bin"));
  write_program(work("bin/pkzip"), planted);
  // An empty PATH entry traditionally means the current directory, whether it comes from a
  // leading, trailing or doubled colon. The others name it, or the bin below it, by relative
  // paths. The "bare" copy is used so that no pkzip stands beside cmdshell.
  for (const std::string path_variable : {"", ".", ":/usr/bin", "/usr/bin::", "bin:./bin"}) {
    const testing::RunResult result = run("pkzip -k -z A.ZIP <CMT.TXT >nul", "bare", path_variable);
    EXPECT_EQ(result.status, 127) << "PATH=" << path_variable;
    EXPECT_THAT(result.err, HasSubstr("Bad command or file name - pkzip"));
  }
  EXPECT_FALSE(exists(root_.file("planted-ran")));
}

TEST_F(InterpreterTest, SearchesItsOwnDirectoryThenAbsolutePathEntries) {
  fs::create_directories(root_.file("path1"));
  write_recording_program(root_.file("path1/pkzip"), root_.file("log1"), 4);
  // The first entry does not exist and the second is relative; the search must get past both to
  // reach path1.
  const std::string path_variable = "/nonexistent:relative:" + root_.file("path1");
  // Status 3 is the program beside cmdshell and 4 the one in path1, so the status tells which was
  // chosen.
  EXPECT_EQ(run("pkzip -a", "bin", path_variable).status, 3);
  EXPECT_FALSE(exists(root_.file("log1")));
  EXPECT_EQ(run("pkzip -b", "bare", path_variable).status, 4);
  EXPECT_EQ(read_file(root_.file("log1")), run_record({"-b"}, ""));
}

TEST_F(InterpreterTest, ProgramNamedByADosPathIsFoundWithoutSearch) {
  // Resolved from root/work, and without regard to case, this is root/bin/pkzip. The empty PATH
  // and the "bare" copy rule out that a search found it.
  EXPECT_EQ(run("..\\BIN\\PKZIP -k", "bare", "").status, 3);
  EXPECT_EQ(run(root_.file("bin/pkzip") + " -s", "bare", "").status, 3);
  // Both runs are in the log in order, so the DOS path and the host path led to the same program.
  EXPECT_EQ(read_file(log()), run_record({"-k"}, "") + run_record({"-s"}, ""));
  EXPECT_EQ(run("..\\bin\\nothing -k", "bare", "").status, 127);
}

TEST_F(InterpreterTest, FailuresBeforeTheCommandCreateNothingAndRunNothing) {
  // A file of this name exists, so the refusal of "a|b.zip" below cannot come from a missing
  // archive.
  write_file(work("a|b.zip"), "");
  const auto before = snapshot(root_.path());
  // An unknown program gives 127, the other failures 1. Most cases also name out.txt, which would
  // appear in the snapshot if the output were opened before the failure was found.
  const std::vector<std::pair<std::string, int>> cases = {
      {"nosuch -x >out.txt", 127},
      {"pkzip -k -z A.ZIP <MISSING.TXT >out.txt", 1},
      {"pkzip -k -z A.ZIP <. >out.txt", 1},
      {"pkzip -k -z a|b.zip <CMT.TXT >nul", 1},
      {"pkzip -k -z a&b.zip <CMT.TXT >out.txt", 1},
      {"dir *.zip /b >out.txt | pkzip", 1},
      {"pkzip >", 1},
  };
  for (const auto& [command, status] : cases) {
    const testing::RunResult result = run(command);
    EXPECT_EQ(result.status, status) << command;
    EXPECT_THAT(result.err, HasSubstr("cmdshell: ")) << command;
    EXPECT_EQ(result.out, "") << command;
  }
  // Equal snapshots also show that pkzip did not run, since it would have created the log.
  EXPECT_EQ(snapshot(root_.path()), before);
}

TEST_F(InterpreterTest, OutputIsNeverWrittenThroughASymbolicLink) {
  fs::create_directories(root_.file("outside"));
  write_file(root_.file("outside/target.txt"), "precious");
  fs::create_symlink("../outside/target.txt", work("dir.dat"));
  // The target does not exist, so writing through this link would create a file outside the
  // working directory.
  fs::create_symlink("../outside/new.txt", work("dangling.dat"));
  write_file(work("a.zip"), "");
  const auto before = snapshot(root_.path());
  // The commands cover replacing, appending, an outside program's output and a name in the other
  // letter case, DIR.DAT, which must still meet the link dir.dat.
  for (const char* command :
       {"dir *.zip /a-d /b >dir.dat", "dir *.zip /a-d /b /S>dir.dat", "dir *.zip /b >>dir.dat",
        "dir *.zip /b > DIR.DAT", "pkzip -k -z A.ZIP <CMT.TXT >dir.dat", "dir >dangling.dat"}) {
    const testing::RunResult result = run(command);
    EXPECT_EQ(result.status, status_of::kOutputRefused) << command;
    EXPECT_THAT(result.err, HasSubstr("symbolic link")) << command;
  }
  EXPECT_EQ(snapshot(root_.path()), before);
}

TEST_F(InterpreterTest, OutputToSomethingOtherThanARegularFileIsRefused) {
  // Opening a pipe for writing normally waits for a reader, and there is none here, so the refusal
  // must come without such a wait.
  ASSERT_EQ(mkfifo(work("fifo.dat").c_str(), 0600), 0);
  fs::create_directory(work("folder.dat"));
  for (const char* command : {"dir >fifo.dat", "dir >folder.dat", "pkzip >>folder.dat"}) {
    const testing::RunResult result = run(command);
    EXPECT_EQ(result.status, status_of::kOutputRefused) << command;
    EXPECT_THAT(result.err, HasSubstr("cmdshell: ")) << command;
  }
  // The refused output must stop the command before pkzip is started.
  EXPECT_FALSE(exists(log()));
}

// ">" makes a new file: an earlier one of that name is replaced, not
// written into, so that another name of it (a hard link) keeps its bytes; and
// a name that stands in two letter cases is refused, for either file could
// be the one meant.
TEST_F(InterpreterTest, OneArrowWritesANewFileNeverAnEarlierOneThroughAnotherName) {
  write_file(work("a.zip"), "");
  write_file(root_.file("outside.txt"), "precious");
  // Both names now share one file, so writing into dir.dat in place would change outside.txt as
  // well.
  fs::create_hard_link(root_.file("outside.txt"), work("dir.dat"));
  const testing::RunResult linked = run("dir *.zip /a-d /b >dir.dat");
  EXPECT_EQ(linked.status, status_of::kDone) << linked.err;
  EXPECT_EQ(read_file(work("dir.dat")), "a.zip\r\n");
  // A count of 1 shows that dir.dat is a file of its own now, no longer the one that outside.txt
  // names.
  EXPECT_EQ(fs::hard_link_count(work("dir.dat")), 1u);
  EXPECT_EQ(read_file(root_.file("outside.txt")), "precious");

  // From here dir.dat and DIR.DAT both exist, so even the exact spelling in the command is
  // refused, and the snapshot shows both files unchanged.
  write_file(work("DIR.DAT"), "the other one");
  const auto before = snapshot(root_.path());
  const testing::RunResult twins = run("dir *.zip /a-d /b >dir.dat");
  EXPECT_EQ(twins.status, status_of::kOutputRefused);
  EXPECT_THAT(twins.err, HasSubstr("the output file dir.dat is ambiguous"));
  EXPECT_EQ(snapshot(root_.path()), before);
}

}  // namespace
}  // namespace querno::cmdshell
