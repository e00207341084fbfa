#include "tools/pkzip/change_record.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "platform/testing/other_user.h"
#include "platform/testing/temp_dir.h"

namespace querno::pkzip {
namespace {

std::string length_field(unsigned length) {
  return {static_cast<char>(length & 0xFF), static_cast<char>(length >> 8)};
}

// The record of a change, at an end record whose comment starts 1,000 bytes
// before a page boundary, from an old comment of 1,500 bytes (then 4 bytes
// of earlier unfinished work) to a new comment of 6,000 bytes: it vouches
// for every tail that a kill during those writes and the restore after them
// can leave (a write cut short at a page boundary), and for no other.
TEST(ChangeRecord, VouchesOnlyForWhatItsChangeCanHaveLeft) {
  constexpr std::uint64_t kPosition = 4096 - 1000 - 22;
  const std::string old_bytes = std::string(1500, 'o') + "more";
  const std::string old_tail = length_field(1500) + old_bytes;
  const std::string comment(6000, 'n');
  const std::string contents = change_record_contents({kPosition, old_tail, comment, 4096});
  // Each byte of the new length, 6,000 = 0x1770, beside one of the old,
  // 1,500 = 0x05DC.
  const std::string mixed = {0x70, 0x05};
  std::string other_byte = length_field(0) + old_bytes;
  other_byte[500] = 'x';
  struct Case {
    const char* name;
    std::string tail;
    bool vouched;
  };
  const std::vector<Case> cases = {
      {"the old tail", old_tail, true},
      {"the old bytes after an empty comment", length_field(0) + old_bytes, true},
      {"the old bytes up to a page boundary", length_field(0) + old_bytes.substr(0, 1000), true},
      {"the new comment after an empty one", length_field(0) + comment, true},
      {"the new comment up to a page boundary", length_field(0) + comment.substr(0, 5096), true},
      {"the new comment up to the first page boundary",
       length_field(6000) + comment.substr(0, 1000), true},
      {"a length field of two lengths", mixed + comment, true},
      {"the new comment cut between page boundaries", length_field(0) + comment.substr(0, 2222),
       false},
      {"another byte", other_byte, false},
      {"more than the new comment", length_field(6000) + comment + "x", false},
      {"a length of neither", length_field(1501) + old_bytes, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(record_vouches_for(contents, kPosition, c.tail), c.vouched) << c.name;
  }
  EXPECT_FALSE(record_vouches_for(contents, kPosition + 1, old_tail)) << "another end record";
  for (std::size_t cut : {std::size_t{1}, contents.size() / 2, contents.size()}) {
    EXPECT_FALSE(record_vouches_for(contents.substr(0, contents.size() - cut), kPosition, old_tail))
        << "cut by " << cut;
  }
  std::string damaged = contents;
  damaged[damaged.find("old-length ") + 11] ^= 1;
  EXPECT_FALSE(record_vouches_for(damaged, kPosition, old_tail)) << "damaged";
}

// After a failed step the record notes what the archive holds, any part of
// a write: that tail is vouched for, with its length field or an empty one,
// as long as the note is whole.
TEST(ChangeRecord, VouchesForTheTailNotedAfterAFailedStep) {
  const std::string old_tail = length_field(5) + "hello";
  const std::string comment = "a longer comment";
  const std::string contents = change_record_contents({100, old_tail, comment, 4096});
  const std::string failed = length_field(16) + "a long";
  const std::string noted = contents + change_record_state(contents, failed);
  EXPECT_FALSE(record_vouches_for(contents, 100, failed));
  EXPECT_TRUE(record_vouches_for(noted, 100, failed));
  EXPECT_TRUE(record_vouches_for(noted, 100, length_field(0) + "a long"));
  EXPECT_FALSE(record_vouches_for(noted, 100, length_field(16) + "a lone"));
  EXPECT_TRUE(record_vouches_for(noted, 100, old_tail)) << "the change itself still counts";
  const std::string cut_note = noted.substr(0, noted.size() - 3);
  EXPECT_FALSE(record_vouches_for(cut_note, 100, failed));
  EXPECT_TRUE(record_vouches_for(cut_note, 100, old_tail)) << "the record before the note";
}

// The record takes its name only from a record that an earlier run of the
// user's left there: anyone else's file of that name, one that another user
// made in a shared directory or one with a second name, stays as it was and
// the record is not made.
TEST(ChangeRecord, TakesTheNameOnlyFromARecordOfTheUsersOwn) {
  struct Case {
    const char* name;
    std::function<void(const std::string& path)> make;  // what stands at the record's name
    int error;
    bool needs_root;  // to give a file to another user
  };
  const std::vector<Case> cases = {
      {"nothing", [](const std::string&) {}, 0, false},
      {"an earlier record of the user's",
       [](const std::string& path) { testing::write_file(path, "left"); }, 0, false},
      {"a file with a second name",
       [](const std::string& path) {
         testing::write_file(path, "kept");
         ASSERT_EQ(link(path.c_str(), (path + "-link").c_str()), 0);
       },
       EEXIST, false},
      {"another user's file",
       [](const std::string& path) {
         testing::write_file(path, "kept");
         ASSERT_EQ(chown(path.c_str(), testing::kNobodyId, testing::kNobodyId), 0);
       },
       EEXIST, true},
  };
  for (const Case& c : cases) {
    if (c.needs_root && geteuid() != 0) continue;
    testing::TempDir dir;
    const std::string path = dir.file(".pkzip-unfinished-1-2-3");
    c.make(path);
    const std::string before = c.error != 0 ? testing::read_file(path) : "";
    const int directory = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(directory, 0);
    ChangeRecord record(directory, ".pkzip-unfinished-1-2-3", "the record");
    EXPECT_EQ(record.create(), c.error) << c.name;
    EXPECT_EQ(testing::read_file(path), c.error != 0 ? before : "the record") << c.name;
    EXPECT_NE(access((path + ".part").c_str(), F_OK), 0) << c.name;
    close(directory);
  }
}

}  // namespace
}  // namespace querno::pkzip
