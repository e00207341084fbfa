// Two runs of querno in one directory: a second run that starts while the
// first one's listing command walks a tree of 40,000 directories waits for
// the first one to end, so that neither reads the other's listing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/e2e_support.h"

namespace querno::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

const std::string kComment = "The comment\r\n";

TEST(TwoRunsTest, TheSecondRunWaitsForTheFirstAndNeitherReadsTheOthersListing) {
  TempDir dir;
  write_file(dir.file("CMT.TXT"), kComment);
  shell(dir.path(), "seq 1 40000 | sed 's|^|tree/|' | xargs mkdir -p");
  make_zip_with_infozip(dir.path(), "top.zip");
  make_zip_with_infozip(dir.path(), "tree/40000/deep.zip");
  PtySession first;
  PtySession second;
  start_querno(first, dir.path(), {"CMT.TXT", "/S"});
  // The first run's listing command has made dir.dat and walks the tree.
  ASSERT_TRUE(first.wait_until([&] { return file_exists(dir.file("dir.dat")); }))
      << first.screen_text();
  start_querno(second, dir.path(), {"CMT.TXT"});
  for (int turn = 0; turn < 600 && (first.running() || second.running()); ++turn) {
    first.pump(std::chrono::milliseconds(50));
    second.pump(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(first.wait_for_exit()) << first.screen_text();
  ASSERT_TRUE(second.wait_for_exit()) << second.screen_text();

  EXPECT_EQ(first.exit_status(), 0) << first.screen_text();
  EXPECT_THAT(first.screen_text(), HasSubstr("Querno Processed  2 ZIP files"));
  EXPECT_EQ(second.exit_status(), 0) << second.screen_text();
  EXPECT_THAT(second.raw_output(),
              HasSubstr("querno: waiting for another run of querno in this directory to end"));
  EXPECT_THAT(second.screen_text(), HasSubstr("Querno Processed  1 ZIP files"));
  for (const PtySession* run : {&first, &second}) {
    EXPECT_THAT(run->raw_output(), Not(HasSubstr("comment file was not found")));
  }
  EXPECT_EQ(zip_comment(dir.file("top.zip")), kComment);
  EXPECT_EQ(zip_comment(dir.file("tree/40000/deep.zip")), kComment);
  EXPECT_FALSE(file_exists(dir.file("dir.dat")));
}

}  // namespace
}  // namespace querno::testing
