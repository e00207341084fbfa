/*
 * Checks a TempDir's whole life, with the inner scope ending it before the final existence test.
 */
#include "tests/harness/temp_dir.h"

#include <filesystem>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

namespace querno::testing {
namespace {

TEST(TempDirTest, HoldsFilesAndIsRemovedWithThem) {
  std::string path;
  {
    TempDir dir;
    path = dir.path();
    ASSERT_TRUE(std::filesystem::is_directory(path));
    std::filesystem::create_directory(dir.file("sub"));
    // The explicit length 6 keeps the bytes after the embedded NUL.
    const std::string bytes("a\0b\r\n\xff", 6);
    write_file(dir.file("sub/f.bin"), bytes);
    EXPECT_EQ(read_file(dir.file("sub/f.bin")), bytes);
    // Writing nothing must still truncate the six bytes already there.
    write_file(dir.file("sub/f.bin"), "");
    EXPECT_EQ(read_file(dir.file("sub/f.bin")), "");
    EXPECT_THROW(read_file(dir.file("missing")), std::runtime_error);
    EXPECT_THROW(write_file(dir.file("no/such/dir"), "x"), std::runtime_error);
  }
  EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
}  // namespace querno::testing
