// The pkzip program, and querno with the archiver inside it, killed at each
// of their write-like system calls in turn: strace runs the program once to
// list the calls, then once per call with SIGKILL injected as that call
// begins. Each state left opens in unzip, Python's zipfile and 7z as the
// archive did before, keeps every entry, holds the old comment, an empty one
// or the new one, and the next run leaves exactly the new comment and no
// record of an unfinished change.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "tests/e2e/e2e_support.h"
#include "tools/pkzip/comment_writer.h"
#include "tools/pkzip/testing/archives.h"

namespace querno::pkzip {
namespace {

using testing::read_file;
using testing::shell_quoted;
using testing::TempDir;
using testing::write_file;

// The calls that can change a file, as strace names them; an openat counts
// only when it creates one.
constexpr char kTraced[] = "pwrite64,ftruncate,utimensat,unlinkat,write,openat";

struct Scenario {
  const char* name;
  const char* kind;  // of testing::archive_kinds()
  std::string comment;
};

std::ostream& operator<<(std::ostream& out, const Scenario& s) { return out << s.name; }

const std::vector<Scenario>& scenarios() {
  static const std::vector<Scenario> all = {
      {"Growing", "python-comment", testing::text_comment(20000)},
      {"Shrinking", "zip-long-comment", "a short comment\r\n"},
      {"Empty", "zip-long-comment", ""},
      {"Largest", "python-comment", testing::text_comment(65535)},
      {"FromASignatureComment", "zip-signature-comment", testing::text_comment(5000)},
  };
  return all;
}

// One call to kill at: strace's name for it and its number among the calls
// of that name.
struct Call {
  std::string name;
  int ordinal = 0;
};

// The write-like calls in the strace log `log`, in order.
std::vector<Call> write_like_calls(const std::string& log) {
  std::vector<Call> calls;
  std::map<std::string, int> seen;
  std::istringstream lines(log);
  std::string line;
  while (std::getline(lines, line)) {
    const std::size_t paren = line.find('(');
    if (paren == std::string::npos || line.starts_with("---") || line.starts_with("+++")) continue;
    const std::string name = line.substr(0, paren);
    const int ordinal = ++seen[name];
    if (name == "openat" && line.find("O_CREAT") == std::string::npos) continue;
    calls.push_back({name, ordinal});
  }
  return calls;
}

// The program killed: pkzip itself, or querno, which runs it inside.
enum class Program { kPkzip, kQuerno };

class InterruptionTest : public ::testing::TestWithParam<std::tuple<Scenario, Program>> {
 protected:
  void SetUp() override { std::filesystem::create_directory(work_dir_); }

  // pkzip -k -z w.zip <comment in the work directory, or querno comment
  // there (whose only archive is w.zip), under `strace` options (none: not
  // traced); the shell's status.
  int run(const std::string& strace) {
    std::string command = "cd " + shell_quoted(work_dir_) + " && ";
    // LeakSanitizer, in a sanitizer build, cannot work under a tracer.
    if (!strace.empty()) {
      command +=
          "ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 strace -qq " + strace + " ";
    }
    if (std::get<Program>(GetParam()) == Program::kQuerno) {
      return testing::shell(command + shell_quoted(querno::testing::program_path("querno")) +
                            " comment </dev/null >/dev/null 2>&1");
    }
    return testing::shell(command + shell_quoted(querno::testing::program_path("pkzip")) +
                          " -k -z w.zip <comment");
  }

  TempDir dir_;
  const std::string work_dir_ = dir_.file("work");
};

TEST_P(InterruptionTest, EveryKillLeavesAnArchiveThatTheNextRunFinishes) {
  const Scenario& s = std::get<Scenario>(GetParam());
  const testing::ArchiveKind& kind = testing::archive_kind(s.kind);
  const std::string original = read_file(testing::make_archive(kind, dir_));
  const std::uint64_t record = testing::end_record_position(original);
  const std::string old_comment = testing::stated_comment(original, record).comment;
  const std::string work = work_dir_ + "/w.zip";
  write_file(work, original);
  const testing::ReaderVerdicts before = testing::judge(work, kind.password);
  write_file(work_dir_ + "/comment", s.comment);

  ASSERT_EQ(run("-o ../trace.log -e trace=" + std::string(kTraced)), 0)
      << "strace must be installed and allowed to trace (scripts/install-deps.sh)";
  const std::string finished = read_file(work);
  ASSERT_EQ(testing::stated_comment(finished, record).comment, s.comment);
  const std::vector<Call> calls = write_like_calls(read_file(dir_.file("trace.log")));
  ASSERT_GE(calls.size(), 3u);

  const bool field_split = (record + 21) % page_size() == 0;
  for (const Call& call : calls) {
    SCOPED_TRACE("killed at " + call.name + " #" + std::to_string(call.ordinal));
    write_file(work, original);
    EXPECT_EQ(run("-o /dev/null -e inject=" + call.name +
                  ":signal=SIGKILL:when=" + std::to_string(call.ordinal)),
              128 + 9);
    const std::string killed = read_file(work);
    const testing::ReaderVerdicts after = testing::judge(work, kind.password);
    EXPECT_TRUE(testing::no_reader_lost(before, after)) << describe(after);
    EXPECT_EQ(killed.compare(0, record + 20, original, 0, record + 20), 0) << "entries changed";
    const std::string comment = testing::stated_comment(killed, record).comment;
    if (!field_split) {
      EXPECT_TRUE(comment == old_comment || comment.empty() || comment == s.comment)
          << comment.size() << " bytes";
    }
    EXPECT_EQ(run(""), 0);
    EXPECT_TRUE(read_file(work) == finished) << "the next run did not finish the job";
    EXPECT_TRUE(testing::change_records(work_dir_).empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Comments, InterruptionTest,
                         ::testing::Combine(::testing::ValuesIn(scenarios()),
                                            ::testing::Values(Program::kPkzip, Program::kQuerno)),
                         [](const auto& test) {
                           return std::string(std::get<Scenario>(test.param).name) +
                                  (std::get<Program>(test.param) == Program::kQuerno ? "InQuerno"
                                                                                     : "");
                         });

}  // namespace
}  // namespace querno::pkzip
