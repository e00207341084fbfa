#include "tools/cmdshell/listing_form.h"

#include "tools/cmdshell/testing/item_reader.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace querno::cmdshell {
namespace {

using testing::read_listing_items;

TEST(ListingFormTest, QuotesOnlyWhatAPlainItemWouldChange) {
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
  for (const std::string& name :
       std::vector<std::string>{"plain.zip", "a,b.zip", " edge ", "tab\tin.zip", "\xff\xfe.zip",
                                "semi;colon.zip", "x >victim.zip"}) {
    EXPECT_TRUE(can_be_listed(name)) << name;
  }
}

TEST(ListingFormTest, EveryListableNameReadsBackExactly) {
  const std::vector<std::string> paths = {
      "foo.zip",
      "a,b.zip",
      " lead.zip",
      "trail.zip ",
      "\tlead.zip",
      "trail.zip\t",
      "  ,  ",
      "in ner.zip",
      "caf\xe9.zip",
      "\xff\xfe.zip",
      "x >victim.zip",
      "y >>victim.zip",
      "a|b.zip",
      "a&b.zip",
      "semi;c.zip",
      "-dash.zip",
      "sub\\,x\\y.zip",
      " sp\\tr \\z.zip",
      std::string(255, 'n'),
  };
  std::string listing;
  for (const std::string& path : paths) listing += listing_item(path) + "\r\n";
  EXPECT_EQ(read_listing_items(listing), paths);
}

}  // namespace
}  // namespace querno::cmdshell
