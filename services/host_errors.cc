/*
 * Turns a host errno value into the code a service reports. drive_error_code holds the switch for
 * drive and device conditions, and the other mapping functions except spawn_error_code build on
 * it, each adding its own cases and fallback. Nothing here reads errno itself: the value is passed
 * in, and no state is kept.
 */
#include "services/host_errors.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "services/console.h"

namespace querno {

ErrorCode drive_error_code(int error, ErrorCode fallback) {
  switch (error) {
    case EROFS:
    case EBUSY:
    case ETXTBSY:
    case EDEADLK:
    case ENOLCK:
      return codes::kPermissionDenied;
    case EIO:
      return codes::kDeviceIoError;
    case ENOMEDIUM:
      return codes::kDiskNotReady;
    case EMEDIUMTYPE:
      return codes::kDiskMediaError;
    case ENODEV:
    case ENXIO:
      return codes::kDeviceUnavailable;
    default:
      // EAGAIN and EWOULDBLOCK may be one value, so they stand outside the
      // switch.
      return error == EAGAIN || error == EWOULDBLOCK ? codes::kPermissionDenied : fallback;
  }
}

// kNone serves as a sentinel fallback: EIO gives kDeviceIoError and so counts, while ENOENT comes
// back as kNone and does not. No case of the switch may therefore return kNone.
bool is_drive_failure(int error) { return drive_error_code(error, codes::kNone) != codes::kNone; }

void note_drive_failure(Console& console, int error, std::string_view what) {
  if (!is_drive_failure(error)) return;
  console.write_notice(std::string(what) + ": " + std::strerror(error));
}

bool is_access_denied(int error) { return error == EACCES || error == EPERM || error == EISDIR; }

ErrorCode host_error_code(int error, bool directory_missing, ErrorCode fallback) {
  if (is_drive_failure(error)) return drive_error_code(error, fallback);
  if (error == ENOENT || error == ENOTDIR) {
    return directory_missing ? codes::kPathNotFound : codes::kFileNotFound;
  }
  if (is_access_denied(error)) return codes::kPathFileAccessError;
  if (error == ENOMEM) return codes::kOutOfMemory;
  return fallback;
}

ErrorCode open_error_code(int error, bool directory_missing) {
  // Has to come before the common map, which would turn ENOMEM into kOutOfMemory.
  if (error == ENOMEM) return codes::kFileNotFound;
  return host_error_code(error, directory_missing, codes::kFileNotFound);
}

ErrorCode transfer_error_code(int error) {
  return drive_error_code(error, codes::kPathFileAccessError);
}

ErrorCode delete_error_code(int error) {
  // EACCES is not in the drive switch, so without this test it would end as kFileNotFound.
  if (is_access_denied(error)) return codes::kPathFileAccessError;
  return drive_error_code(error, codes::kFileNotFound);
}

ErrorCode spawn_error_code(int error) {
  return error == ENOMEM ? codes::kOutOfMemory : codes::kIllegalFunctionCall;
}

}  // namespace querno
