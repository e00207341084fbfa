/*
 * Uses inner scopes to end the helpers' lifetimes early, then checks that the directory is gone or
 * the old working directory is back.
 */
#include "platform/testing/temp_dir.h"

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
    // The explicit length keeps the NUL and what follows it; CR LF and 0xFF would show any text
    // conversion.
    const std::string bytes("a\0b\r\n\xff", 6);
    write_file(dir.file("sub/f.bin"), bytes);
    EXPECT_EQ(read_file(dir.file("sub/f.bin")), bytes);
    // A shorter write must leave nothing of the old six bytes.
    write_file(dir.file("sub/f.bin"), "");
    EXPECT_EQ(read_file(dir.file("sub/f.bin")), "");
    EXPECT_THROW(read_file(dir.file("missing")), std::runtime_error);
    EXPECT_THROW(write_file(dir.file("no/such/dir"), "x"), std::runtime_error);
  }
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(WorkingDirectoryTest, EntersThePathAndGoesBack) {
  const std::filesystem::path before = std::filesystem::current_path();
  TempDir dir;
  {
    WorkingDirectory inside(dir.path());
    EXPECT_EQ(std::filesystem::current_path(), std::filesystem::path(dir.path()));
  }
  EXPECT_EQ(std::filesystem::current_path(), before);
  // A constructor that throws runs no destructor, so the working directory must not have moved.
  EXPECT_THROW(WorkingDirectory(dir.file("missing")), std::runtime_error);
  EXPECT_EQ(std::filesystem::current_path(), before);
}

}  // namespace
}  // namespace querno::testing
