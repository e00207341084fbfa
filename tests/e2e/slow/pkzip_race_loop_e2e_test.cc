// Two pkzip runs started at the same moment on one archive, 1,500
// times: both end with status 0, one waits for the other, and the archive
// ends with exactly one of the two comments.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "tests/e2e/e2e_support.h"
#include "tools/pkzip/testing/archives.h"

namespace querno::pkzip {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::write_file;

constexpr int kPairs = 1500;

int status_of(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(RaceLoop, TwoRunsAtOnceLeaveOneOfTheirComments) {
  TempDir dir;
  const std::string original =
      read_file(testing::make_archive(testing::archive_kind("zip-long-comment"), dir));
  const std::uint64_t record = testing::end_record_position(original);
  // One comment shrinks the old one, the other grows it over several pages.
  const std::vector<std::string> comments = {testing::text_comment(300),
                                             testing::text_comment(30000)};
  write_file(dir.file("first"), comments[0]);
  write_file(dir.file("second"), comments[1]);
  const std::string work = dir.file("work.zip");
  int first_won = 0;
  for (int pair = 0; pair < kPairs; ++pair) {
    SCOPED_TRACE("pair " + std::to_string(pair));
    write_file(work, original);
    const bool swap = pair % 2 == 1;
    const pid_t one =
        querno::testing::start_built_pkzip({"-z", work}, dir.file(swap ? "second" : "first"));
    const pid_t two =
        querno::testing::start_built_pkzip({"-z", work}, dir.file(swap ? "first" : "second"));
    EXPECT_EQ(status_of(one), 0);
    EXPECT_EQ(status_of(two), 0);
    const std::string bytes = read_file(work);
    const testing::StatedComment stated = testing::stated_comment(bytes, record);
    EXPECT_TRUE(stated.ends_file);
    EXPECT_TRUE(stated.comment == comments[0] || stated.comment == comments[1])
        << "a comment neither run asked for: " << stated.comment.size() << " bytes";
    EXPECT_EQ(bytes.compare(0, record + 20, original, 0, record + 20), 0) << "entries changed";
    first_won += stated.comment == comments[0];
  }
  EXPECT_TRUE(testing::change_records(dir.path()).empty());
  std::printf("%d pairs: the shorter comment stayed %d times\n", kPairs, first_won);
}

}  // namespace
}  // namespace querno::pkzip
