// The listing file's round trip: what cmdshell's bare listing writes for a
// name (tools/cmdshell/listing_form.h) and what querno's reader
// (services/items.h, through the listing file) gives back for it. Every name
// that the writer lets through must come back exactly.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/testing/listing_reader.h"
#include "tools/cmdshell/listing_form.h"

namespace querno {
namespace {

// The listing of `paths` as the bare listing writes it: one item a line.
std::string listing_of(const std::vector<std::string>& paths) {
  std::string listing;
  for (const std::string& path : paths) listing += cmdshell::listing_item(path) + "\r\n";
  return listing;
}

TEST(ListingRoundTripTest, EveryListableNameReadsBackExactly) {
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
  EXPECT_EQ(read_listing_items(listing_of(paths)), paths);
}

// Each byte that a name may hold, alone, at either edge of a name and inside
// one: the reader's rules and the writer's agree on every byte.
TEST(ListingRoundTripTest, EveryByteThatANameMayHoldReadsBackInEveryPlace) {
  std::vector<std::string> paths;
  for (int byte = 1; byte < 256; ++byte) {
    const std::string c(1, static_cast<char>(byte));
    if (!cmdshell::can_be_listed(c)) continue;
    for (const std::string& path : {c, c + "x.zip", "x.zip" + c, "x" + c + "y.zip"}) {
      paths.push_back(path);
    }
  }
  ASSERT_GT(paths.size(), 4u * 200);
  EXPECT_EQ(read_listing_items(listing_of(paths)), paths);
}

}  // namespace
}  // namespace querno
