// querno when memory runs out, at any allocation of a run: the driver
// (allocation_failure_driver.cc) is querno with an allocator that fails from
// a chosen call on. Wherever that is, from the very start to the last
// allocation, the run ends with the report "Out of memory", its line on
// standard error and status 255, never with an abort, and no archive is left
// but with its old comment or the new one.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "tests/e2e/e2e_support.h"

namespace querno::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::EndsWith;
using ::testing::HasSubstr;

const std::string kComment = "The comment\r\n";
const std::string kReport = "\r\nOut of memory\r\n";
const std::string kLine = "querno: no memory is left for the run: Out of memory (0x9802)\n";

// A run that goes through the recovery (the named file is missing, the
// typed one is there) and then through both archives.
const std::vector<std::string> kArguments = {"NOPE.TXT"};
const std::string kAnswer = "CMT.TXT\r";

class AllocationFailureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(dir.file("CMT.TXT"), kComment);
    make_zip_with_infozip(dir.path(), "a.zip");
    make_zip_with_python(dir.path(), "b.zip");
  }

  std::vector<std::string> environment(const std::string& fail_from) const {
    return {"COMSPEC=" + program_path("cmdshell"), "QUERNO_FAIL_ALLOCATION_FROM=" + fail_from,
            "QUERNO_COUNT_ALLOCATIONS=" + counted.file("count")};
  }

  std::vector<std::string> argv() const {
    std::vector<std::string> words = {QUERNO_ALLOCATION_FAILURE_DRIVER};
    words.insert(words.end(), kArguments.begin(), kArguments.end());
    return words;
  }

  // The allocations of a whole run, which the driver counts.
  unsigned long allocations_of_a_run() {
    const ProgramRun run = run_program(dir.path(), argv(), kAnswer, environment("0"));
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    return std::stoul(read_file(counted.file("count")));
  }

  // Nothing stands in the directory but what was there and the run's own
  // listing: no record of an unfinished change of the archiver.
  void expect_nothing_left(unsigned long from) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
      names.insert(entry.path().filename().string());
    }
    names.erase("dir.dat");
    EXPECT_EQ(names, (std::set<std::string>{"CMT.TXT", "a.zip", "b.zip"})) << "from " << from;
  }

  // Each archive has the old comment or the new one and opens in the
  // readers: a run that spoilt one would leave it so for the runs after it.
  void expect_archives_whole() {
    for (const ArchiveState& state : archive_states({dir.file("a.zip"), dir.file("b.zip")})) {
      EXPECT_TRUE(state.comment.empty() || state.comment == kComment);
      EXPECT_TRUE(state.sound);
    }
  }

  TempDir dir;
  TempDir counted;
};

TEST_F(AllocationFailureTest, EveryMomentEndsWithTheReportOfExhaustedMemory) {
  // How much a run allocates varies a little from run to run: with the
  // entries that the probe lists (a listing that an earlier run left) and
  // the text of the free space. So the points go on past the counted run
  // until one run goes through, then back from there, one at a time, to the
  // last allocation that ends a run.
  const unsigned long step = allocations_of_a_run() / 40;
  ASSERT_GT(step, 1u);
  // The status of the run whose allocations fail from `from` on, checked.
  auto run_failing_from = [&](unsigned long from) {
    const ProgramRun run =
        run_program(dir.path(), argv(), kAnswer, environment(std::to_string(from)));
    if (run.status != 0) {
      EXPECT_EQ(run.status, 255) << "from " << from << ": " << run.err;
      EXPECT_THAT(run.out, EndsWith(kReport)) << "from " << from;
      EXPECT_EQ(run.err, kLine) << "from " << from;
    }
    expect_nothing_left(from);
    return run.status;
  };
  unsigned long from = 1;
  for (; run_failing_from(from) != 0; from += from < 8 ? 1 : step) {
    ASSERT_LT(from, 100 * step) << "no run goes through";
  }
  while (--from > 0 && run_failing_from(from) == 0) {
  }
  EXPECT_GT(from, 0u);
  expect_archives_whole();
}

// On the terminal, the end without memory hands it back as it found it,
// wherever in the run it comes.
TEST_F(AllocationFailureTest, TheTerminalIsHandedBack) {
  PtyOptions options;
  options.argv = {QUERNO_ALLOCATION_FAILURE_DRIVER, "CMT.TXT"};
  options.working_directory = dir.path();
  options.environment = environment("0");
  PtySession counting;
  counting.start(options);
  ASSERT_TRUE(counting.wait_for_exit()) << counting.screen_text();
  ASSERT_EQ(counting.exit_status(), 0) << counting.screen_text();
  const unsigned long total = std::stoul(read_file(counted.file("count")));
  // Inside the run: how much it allocates varies a little with when the
  // terminal answers.
  for (unsigned long from : {1ul, total / 4, total / 2, total * 3 / 4}) {
    options.environment = environment(std::to_string(from));
    PtySession session;
    session.start(options);
    ASSERT_TRUE(session.wait_for_exit()) << session.screen_text();
    EXPECT_EQ(session.exit_status(), 255) << "from " << from << session.screen_text();
    EXPECT_THAT(session.raw_output(), HasSubstr("Out of memory")) << "from " << from;
    expect_terminal_handed_back(session);
  }
}

}  // namespace
}  // namespace querno::testing
