#include "tools/pkzip/change_record.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace querno::pkzip {
namespace {

std::string length_field(unsigned length) {
  return {static_cast<char>(length & 0xFF), static_cast<char>(length >> 8)};
}

// The record of a change from the old comment "old text" (then 4 bytes of
// earlier unfinished work) to a new comment of 300 bytes vouches for every
// tail that those writes and the restore after them can leave, and for no
// other.
TEST(ChangeRecord, VouchesOnlyForWhatItsChangeCanHaveLeft) {
  const std::string old_bytes = "old text" + std::string("more");
  const std::string old_tail = length_field(8) + old_bytes;
  const std::string comment(300, 'n');
  const std::string contents = change_record_contents({1000, old_tail, comment});
  // The length field of the new comment, 300 = 0x012C, with each of its
  // bytes beside one of the old length, 8 = 0x0008.
  const std::string mixed = {0x2C, 0x00};
  struct Case {
    const char* name;
    std::string tail;
    bool vouched;
  };
  const std::vector<Case> cases = {
      {"the old tail", old_tail, true},
      {"the old bytes after an empty comment", length_field(0) + old_bytes, true},
      {"a part of the old bytes", length_field(0) + "old t", true},
      {"the new comment after an empty one", length_field(0) + comment, true},
      {"a part of the new comment", length_field(0) + comment.substr(0, 77), true},
      {"the new comment cut short", length_field(300) + comment.substr(0, 200), true},
      {"a length field of two lengths", mixed + comment, true},
      {"a byte of neither", length_field(0) + "old tExt", false},
      {"more than the new comment", length_field(300) + comment + "x", false},
      {"a length of neither", length_field(9) + old_bytes, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(record_vouches_for(contents, 1000, c.tail), c.vouched) << c.name;
  }
  EXPECT_FALSE(record_vouches_for(contents, 1001, old_tail)) << "another end record";
  for (std::size_t cut : {std::size_t{1}, contents.size() / 2, contents.size()}) {
    EXPECT_FALSE(record_vouches_for(contents.substr(0, contents.size() - cut), 1000, old_tail))
        << "cut by " << cut;
  }
  std::string damaged = contents;
  damaged[damaged.find("old text")] = 'O';
  EXPECT_FALSE(record_vouches_for(damaged, 1000, old_tail)) << "damaged";
}

}  // namespace
}  // namespace querno::pkzip
