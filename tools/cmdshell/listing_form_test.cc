#include "tools/cmdshell/listing_form.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace querno::cmdshell {
namespace {

TEST(ListingFormTest, QuotesOnlyWhatAPlainItemWouldChange) {
  // Only the edges of the whole path count for blanks: in the last case the blank stands before a
  // backslash, inside the path, so the item stays plain.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"foo.zip", "foo.zip"},
      {"sub\\deep\\foo.zip", "sub\\deep\\foo.zip"},
      {"my archive.zip", "my archive.zip"},
      {"a;b<c>d|e&f.zip", "a;b<c>d|e&f.zip"},
      {"-dash.zip", "-dash.zip"},
      {"a,b.zip", "\"a,b.zip\""},
      {" lead.zip", "\" lead.zip\""},
      {"\tlead.zip", "\"\tlead.zip\""},
      {"trail.zip ", "\"trail.zip \""},
      {"sp \\x.zip", "sp \\x.zip"},
  };
  for (const auto& [path, item] : cases) EXPECT_EQ(listing_item(path), item) << path;
}

TEST(ListingFormTest, RefusesNamesThatNoItemCanCarry) {
  for (const std::string& name : std::vector<std::string>{
           "q\"uote.zip", "back\\slash.zip", "nl\nx.zip", "cr\rx.zip", std::string("ctrl\x1az.zip"),
           std::string("esc\x1b[31m.zip"), std::string("del\x7f.zip")}) {
    EXPECT_FALSE(can_be_listed(name)) << name;
  }
  // Commas and edge blanks pass because quotes can carry them, and 0xff and 0xfe pass because they
  // lie above 127.
  for (const std::string& name :
       std::vector<std::string>{"plain.zip", "a,b.zip", " edge ", "tab\tin.zip", "\xff\xfe.zip",
                                "semi;colon.zip", "x >victim.zip"}) {
    EXPECT_TRUE(can_be_listed(name)) << name;
  }
}

}  // namespace
}  // namespace querno::cmdshell
