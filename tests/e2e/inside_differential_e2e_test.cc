// querno runs its commands in the interpreter linked into it, and its
// archiver commands in the archiver linked in; with COMSPEC= naming the
// cmdshell program, in those programs. Each situation of the table runs both
// ways on the same tree, in the same place, on a pseudo-terminal: the
// screen (every cell and its colours, the cursor, the scrollback), what
// went to redirected output and error, the exit status, and every file of
// the tree with its bytes and times, dir.dat and the archives among them,
// must be the same.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "platform/testing/shell_quote.h"
#include "tests/e2e/e2e_support.h"

namespace querno::testing {
namespace {

// One situation. The scripts run with /bin/sh in the tree "work" of a
// directory whose other entries stay outside the comparison: "$Q" is querno
// (and cmdshell and pkzip stand beside it), "$OUT" that directory.
struct Situation {
  const char* name;
  // Makes the tree (and anything else in "$OUT").
  std::string setup;
  // Runs querno; its status is the script's.
  std::string run;
  int rows = 25;
  // Needs a private mount namespace (root): the script runs under unshare,
  // and copies what the mount held into "$OUT/after" before it ends.
  bool mounts = false;
  // Runs as a normal user (nobody when the tests run as root).
  bool normal_user = false;
};

void PrintTo(const Situation& s, std::ostream* out) { *out << s.name; }

const std::string kComment = "Checked by the archive desk.\r\nKeep this comment.\r\n";

// Makes archives with Python's zipfile: `names`, relative to the current
// directory, each holding one small entry.
std::string make_archives(const std::string& names) {
  return "python3 -c 'import sys, zipfile\nfor n in sys.argv[1:]:\n"
         " z = zipfile.ZipFile(n, \"w\"); z.writestr(\"entry.txt\", \"data\"); z.close()' " +
         names + "; ";
}

const std::string kCommentFile =
    "printf 'Checked by the archive desk.\\r\\nKeep this comment.\\r\\n' > CMT.TXT; ";

// The setup of a situation on a disk of its own: the comment file and the
// archives `names` in "src", which the run copies onto the disk.
std::string for_disk(const std::string& names) {
  return "mkdir src && cd src && " + kCommentFile + make_archives(names);
}

// A tmpfs of `size` on "disk" with what "src" holds, then `prepare` there;
// afterwards `run` in it, and what it holds then (without the files named
// filler*) is copied to "$OUT/after".
std::string on_disk(const std::string& size, const std::string& prepare, const std::string& run) {
  return "mkdir disk && mount -t tmpfs -o size=" + size + " tmpfs disk && cp -a src/. disk && " +
         "cd disk && " + prepare + "; " + run +
         "; s=$?; rm -f filler*; cp -a . \"$OUT/after\"; exit $s";
}

const std::vector<Situation>& situations() {
  static const std::vector<Situation> all = {
      {"TwoArchives", kCommentFile + make_archives("alpha.zip BETA.ZIP"), "exec \"$Q\" CMT.TXT"},
      {"ATreeWithS",
       kCommentFile + "mkdir -p Sub/deeper; " +
           make_archives("top.zip Sub/middle.zip Sub/deeper/low.zip"),
       "exec \"$Q\" cmt.txt /s"},
      {"NoArchives", kCommentFile, "exec \"$Q\" CMT.TXT"},
      {"RefusedArchives",
       kCommentFile + make_archives("good.zip cut.zip tail.zip") +
           "printf 'not a zip' > plain.zip; head -c 60 cut.zip > c && mv c cut.zip; "
           "printf 'extra' >> tail.zip; " +
           make_archives("locked.zip") + "chmod 444 locked.zip; ",
       "exec \"$Q\" CMT.TXT"},
      {"HostileNames",
       kCommentFile + "mkdir -- '-dash' 'a b;c&d'; " +
           make_archives("' lead.zip' -- '-leading.zip' 'amp&x.zip' 'c:name.zip' 'comma,name.zip' "
                         "'semi;x.zip' 'with blank.zip' \"$(printf '\\351t\\351.zip')\" "
                         "'-dash/inner.zip' 'a b;c&d/inner.zip' 'quote\"name.zip' "
                         "\"$(printf 'tab\\tin.zip')\" \"$(printf 'new\\nline.zip')\""),
       "exec \"$Q\" CMT.TXT /S"},
      {"ACommentWithControlsAndGlyphs",
       make_archives("one.zip") +
           "printf 'tab\\there\\r\\nbell\\007 back\\010x esc\\033[31m \\351\\374\\r\\n"
           "no line end' > CMT.TXT; ",
       "exec \"$Q\" CMT.TXT"},
      {"TheScreenScrolls",
       kCommentFile + "seq 1 30 | sed 's/$/\\r/' >> CMT.TXT; " +
           make_archives("$(seq -f 'a%02g.zip' 1 40)"),
       "exec \"$Q\" CMT.TXT"},
      {"ASmallWindow", kCommentFile + make_archives("$(seq -f 'a%02g.zip' 1 12)"),
       "exec \"$Q\" CMT.TXT", 8},
      {"OutputRedirected", kCommentFile + make_archives("one.zip two.zip") + "printf x > bad.zip; ",
       "\"$Q\" CMT.TXT >\"$OUT/out.txt\" 2>\"$OUT/err.txt\""},
      {"ErrorsRedirected", kCommentFile + make_archives("one.zip") + "printf x > bad.zip; ",
       "\"$Q\" CMT.TXT 2>\"$OUT/err.txt\""},
      {"StreamsClosed", kCommentFile + make_archives("one.zip two.zip"),
       "\"$Q\" CMT.TXT <&- >&- 2>&-"},
      {"OutputToAPipeThatCloses",
       kCommentFile + "seq 1 40000 >> CMT.TXT; " + make_archives("one.zip two.zip"),
       "{ \"$Q\" CMT.TXT 2>\"$OUT/err.txt\"; echo $? >\"$OUT/status\"; } | "
       "head -c 100 >\"$OUT/out.txt\"; exit $(cat \"$OUT/status\")"},
      {"AFileSizeLimit",
       kCommentFile + "mkdir d; " + make_archives("$(seq -f 'd/a-long-name-%03g.zip' 1 40)"),
       "ulimit -f 1; exec \"$Q\" CMT.TXT /S"},
      {"ACommentTooLong",
       make_archives("one.zip") + "head -c 70000 /dev/zero | tr '\\0' x > CMT.TXT; ",
       "exec \"$Q\" CMT.TXT >/dev/null"},
      {"AFileSizeLimitOnTheArchives", make_archives("one.zip two.zip") + "seq 1 300 > CMT.TXT; ",
       "ulimit -f 1; exec \"$Q\" CMT.TXT >/dev/null"},
      {"TheArchiverMissing", kCommentFile + make_archives("one.zip") + "rm \"$OUT/bin/pkzip\"; ",
       "exec \"$Q\" CMT.TXT"},
      {"StoppedWhileAnArchiveIsLocked", kCommentFile + make_archives("a.zip b.zip c.zip"),
       // The shell's own word on the jobs that end stays off the screen.
       "exec 2>/dev/null; "
       "flock b.zip -c 'touch \"$OUT/locked\"; while [ ! -e \"$OUT/release\" ]; do sleep 0.01; "
       "done' & while [ ! -e \"$OUT/locked\" ]; do sleep 0.01; done; "
       "\"$Q\" CMT.TXT >\"$OUT/out.txt\" 2>\"$OUT/err.txt\" & q=$!; "
       "until grep -q waiting \"$OUT/err.txt\" 2>/dev/null; do sleep 0.01; done; "
       "kill -TERM $q; touch \"$OUT/release\"; wait $q"},
      {"AFullDisk", for_disk("one.zip two.zip"),
       on_disk("96k", "dd if=/dev/zero of=filler bs=1024 2>/dev/null; true", "\"$Q\" CMT.TXT"), 25,
       true},
      {"AReadOnlyDisk", for_disk("one.zip"),
       on_disk("256k", "mount -o remount,ro \"$PWD\"", "\"$Q\" CMT.TXT </dev/null"), 25, true},
      {"ANormalUserMeetsAnotherOwnersArchiveAndDirectory",
       kCommentFile + make_archives("mine.zip theirs.zip") +
           "mkdir closed; chmod 777 . ; chmod 666 theirs.zip; chmod 700 closed; "
           "chown nobody mine.zip CMT.TXT 2>/dev/null; true",
       "exec \"$Q\" CMT.TXT /S", 25, false, true},
  };
  return all;
}

// The screen as one line per row: its text, then each cell's colours and
// attributes; then the cursor and the scrollback.
std::vector<std::string> screen_of(const PtySession& session) {
  std::vector<std::string> lines;
  for (int row = 1; row <= session.screen().rows(); ++row) {
    std::string line = session.full_row_text(row) + " |";
    for (int column = 1; column <= session.screen().columns(); ++column) {
      const Cell cell = session.cell(row, column);
      line += " " + std::to_string(cell.foreground) + "/" + std::to_string(cell.background);
      if (cell.bold) line += "b";
      if (cell.blink) line += "k";
      if (cell.reverse) line += "r";
      if (cell.underline) line += "u";
    }
    lines.push_back(line);
  }
  const Cursor cursor = session.cursor();
  lines.push_back("cursor " + std::to_string(cursor.row) + "," + std::to_string(cursor.column) +
                  (cursor.visible ? " shown" : " hidden"));
  for (const std::string& row : session.scrollback()) lines.push_back("scrolled off: " + row);
  return lines;
}

// Every entry below `root` with its bytes and, for the files that
// `pristine` holds too (not those that the run made), its times and mode;
// the record of an unfinished change under a name without the inode, which
// differs between two copies of a tree.
std::map<std::string, std::string> files_of(const std::string& root, const std::string& pristine) {
  std::map<std::string, std::string> files;
  if (!file_exists(root)) return files;
  static const std::regex kRecord(R"(\.pkzip-unfinished-\d+-\d+-)");
  for (const auto& [path, what] : tree_snapshot(root)) {
    std::string entry = what;
    struct stat info {};
    if (file_exists(pristine + "/" + path) && lstat((root + "/" + path).c_str(), &info) == 0 &&
        S_ISREG(info.st_mode)) {
      entry += " mtime " + std::to_string(info.st_mtim.tv_sec) + "." +
               std::to_string(info.st_mtim.tv_nsec) + " mode " + std::to_string(info.st_mode);
    }
    files[std::regex_replace(path, kRecord, ".pkzip-unfinished-D-I-")] = entry;
  }
  return files;
}

struct Outcome {
  int status = -1;
  std::vector<std::string> screen;
  std::string out;
  std::string err;
  std::map<std::string, std::string> files;
};

// What the run wrote into the file `path`; the free space of the disk, which
// the probe writes and other programs change meanwhile, left out.
std::string written_into(const std::string& path) {
  if (!file_exists(path)) return "(none)";
  static const std::regex kFreeSpace(R"( \d+ Bytes free)");
  return std::regex_replace(read_file(path), kFreeSpace, " N Bytes free");
}

class InsideDifferentialTest : public ::testing::TestWithParam<Situation> {
 protected:
  void SetUp() override {
    const Situation& s = GetParam();
    if (s.mounts && !private_mounts_permitted(root_)) {
      GTEST_SKIP() << "needs root to mount a file system of its own";
    }
    shell(root_.path(), "chmod 755 . && mkdir work");
    querno_ = copy_programs_for_everyone(root_.file("bin"));
    shell(root_.file("work"), "OUT=" + shell_quoted(root_.path()) + "; " + s.setup);
    shell(root_.path(), "cp -a work pristine");
  }

  // Runs the situation on the pristine tree, with `environment` added.
  Outcome run(const std::vector<std::string>& environment) {
    const Situation& s = GetParam();
    shell(root_.path(),
          "rm -rf work after out.txt err.txt status locked release && cp -a pristine work");
    std::string script =
        "export Q=" + shell_quoted(querno_) + " OUT=" + shell_quoted(root_.path()) + "; " + s.run;
    std::vector<std::string> argv = {"sh", "-c", script};
    if (s.mounts) argv = {"unshare", "-m", "--propagation", "private", "sh", "-c", script};
    if (s.normal_user) argv = {"sh", "-c", as_normal_user(script)};
    PtySession session;
    PtyOptions options;
    options.argv = argv;
    options.working_directory = root_.file("work");
    options.environment = environment;
    options.rows = s.rows;
    session.start(options);
    Outcome outcome;
    EXPECT_TRUE(session.wait_for_exit(std::chrono::seconds(30))) << session.screen_text();
    outcome.status = session.exit_status();
    outcome.screen = screen_of(session);
    outcome.out = written_into(root_.file("out.txt"));
    outcome.err = written_into(root_.file("err.txt"));
    outcome.files = s.mounts ? files_of(root_.file("after"), root_.file("pristine/src"))
                             : files_of(root_.file("work"), root_.file("pristine"));
    return outcome;
  }

  TempDir root_;
  std::string querno_;
};

TEST_P(InsideDifferentialTest, TheInterpreterInsideDoesWhatTheProgramsDo) {
  const Outcome inside = run({"COMSPEC"});
  const Outcome programs = run({"COMSPEC=" + root_.file("bin/cmdshell")});
  EXPECT_EQ(inside.status, programs.status);
  EXPECT_THAT(inside.screen, ::testing::ElementsAreArray(programs.screen));
  EXPECT_EQ(inside.out, programs.out);
  EXPECT_EQ(inside.err, programs.err);
  EXPECT_THAT(inside.files, ::testing::ContainerEq(programs.files));
}

INSTANTIATE_TEST_SUITE_P(Situations, InsideDifferentialTest, ::testing::ValuesIn(situations()),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace querno::testing
