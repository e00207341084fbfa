// A listing of 100,000 archives: every item is one pass, the count is exact,
// and the listing file is deleted at the end.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/e2e/e2e_support.h"

namespace querno::testing {
namespace {

using ::testing::HasSubstr;

constexpr int kArchives = 100000;

std::string archive_name(int number) {
  char name[16];
  std::snprintf(name, sizeof name, "A%06d.ZIP", number);
  return name;
}

std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

// The interpreter carries out nothing, so the listing is the one written
// here beforehand, and each pass costs only the start of a program.
TEST(LongListingTest, HundredThousandArchivesAreHundredThousandPasses) {
  TempDir dir;
  write_file(dir.file("CMT.TXT"), "The comment\r\n");
  std::string listing;
  for (int number = 0; number < kArchives; ++number) listing += archive_name(number) + "\r\n";
  write_file(dir.file("dir.dat"), listing);
  PtySession session;
  PtyOptions options;
  options.argv = {program_path("querno"), "CMT.TXT"};
  options.working_directory = dir.path();
  options.environment = {std::string("COMSPEC=") + QUERNO_IDLE_INTERPRETER};
  options.stdout_file = dir.file("out.txt");
  session.start(options);
  ASSERT_TRUE(session.wait_for_exit(std::chrono::minutes(5)));
  EXPECT_EQ(session.exit_status(), 0);

  std::string out = read_file(dir.file("out.txt"));
  EXPECT_EQ(count_of(out, "\r\nAdding Comments to: "), static_cast<std::size_t>(kArchives));
  EXPECT_THAT(out, HasSubstr("\r\nAdding Comments to: " + archive_name(0) + "\r\n"));
  EXPECT_THAT(out, HasSubstr("\r\nAdding Comments to: " + archive_name(kArchives - 1) +
                             "\r\n\r\nQuerno Processed  100000 ZIP files\r\nAll done!\r\n"));
  EXPECT_FALSE(file_exists(dir.file("dir.dat")));
}

}  // namespace
}  // namespace querno::testing
