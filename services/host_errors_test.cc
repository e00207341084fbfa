/*
 * Checks the errno map value by value. One table runs each errno through the open, transfer and
 * delete functions side by side, so a change to a shared condition shows in all three columns. The
 * later tests cover the missing directory flag, the fallbacks and spawning.
 */
#include "services/host_errors.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <vector>

namespace querno {
namespace {

struct MapCase {
  int error;
  ErrorCode open;      // open_error_code, no directory missing
  ErrorCode transfer;  // transfer_error_code
  ErrorCode removal;   // delete_error_code
};

// Columns differ where a function has its own fallback: EMFILE is 53 for opening and deleting, but
// 75 for a transfer.
TEST(HostErrorsTest, EachServiceTable) {
  const std::vector<MapCase> cases = {
      {ENOENT, 53, 75, 53},       {ENOTDIR, 53, 75, 53},     {EACCES, 75, 75, 75},
      {EPERM, 75, 75, 75},        {EISDIR, 75, 75, 75},      {EROFS, 70, 70, 70},
      {EBUSY, 70, 70, 70},        {ETXTBSY, 70, 70, 70},     {EAGAIN, 70, 70, 70},
      {EDEADLK, 70, 70, 70},      {ENOLCK, 70, 70, 70},      {EIO, 57, 57, 57},
      {ENOMEDIUM, 71, 71, 71},    {EMEDIUMTYPE, 72, 72, 72}, {ENODEV, 68, 68, 68},
      {ENXIO, 68, 68, 68},        {EMFILE, 53, 75, 53},      {ENOMEM, 53, 75, 53},
      {ENAMETOOLONG, 53, 75, 53},
  };
  for (const MapCase& c : cases) {
    EXPECT_EQ(open_error_code(c.error, false), c.open) << "errno " << c.error;
    EXPECT_EQ(transfer_error_code(c.error), c.transfer) << "errno " << c.error;
    EXPECT_EQ(delete_error_code(c.error), c.removal) << "errno " << c.error;
  }
}

// The flag affects ENOENT and ENOTDIR, while EIO keeps its device code even with the flag set.
// EINVAL is in no table, so the 5 passed in comes back.
TEST(HostErrorsTest, AMissingDirectoryIsPathNotFound) {
  EXPECT_EQ(open_error_code(ENOENT, true), codes::kPathNotFound);
  EXPECT_EQ(open_error_code(ENOTDIR, true), codes::kPathNotFound);
  EXPECT_EQ(open_error_code(EIO, true), codes::kDeviceIoError);
  EXPECT_EQ(host_error_code(ENOENT, true, 5), codes::kPathNotFound);
  EXPECT_EQ(host_error_code(ENOMEM, false, 5), codes::kOutOfMemory);
  EXPECT_EQ(host_error_code(EINVAL, false, 5), 5);
}

TEST(HostErrorsTest, DriveConditionsAndTheirFallback) {
  EXPECT_TRUE(is_drive_failure(ENOMEDIUM));
  EXPECT_FALSE(is_drive_failure(ENOENT));
  EXPECT_FALSE(is_drive_failure(EACCES));
  // ENOENT returns whatever fallback was passed, while EROFS below ignores its fallback.
  EXPECT_EQ(drive_error_code(ENOENT, codes::kDeviceUnavailable), codes::kDeviceUnavailable);
  EXPECT_EQ(drive_error_code(EROFS, codes::kFileNotFound), codes::kPermissionDenied);
  EXPECT_EQ(spawn_error_code(ENOMEM), codes::kOutOfMemory);
  EXPECT_EQ(spawn_error_code(ENOENT), codes::kIllegalFunctionCall);
  EXPECT_EQ(spawn_error_code(EACCES), codes::kIllegalFunctionCall);
}

}  // namespace
}  // namespace querno
