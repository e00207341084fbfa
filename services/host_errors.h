// The one map from host errno values onto ErrorCodes. Every service turns a
// host failure into its code through these functions, each applying its own
// table on top of the common conditions.
//
// The conditions of a drive or device, which give the same code in every
// service:
//   EROFS (write-protected medium)                           70
//   EBUSY, ETXTBSY, EAGAIN, EDEADLK, ENOLCK (sharing, locks) 70
//   EIO                                                      57
//   ENOMEDIUM (not ready)                                    71
//   EMEDIUMTYPE                                              72
//   ENODEV, ENXIO (unit not recognised)                      68
#pragma once

#include <string_view>

#include "services/error_code.h"

namespace querno {

class Console;

// True when `error` is one of the drive and device conditions above.
bool is_drive_failure(int error);

// When `error` is a drive or device condition: "querno: ", `what`, ": " and
// the system's text for it on standard error, for the questions of the
// recovery ("Drive not Ready", "disk is write Protected!") do not say what
// they are about. Nothing otherwise.
void note_drive_failure(Console& console, int error, std::string_view what);

// The code of a drive or device condition, otherwise `fallback`.
ErrorCode drive_error_code(int error, ErrorCode fallback);

// True for a refusal of access that is no sharing violation: EACCES, EPERM,
// EISDIR.
bool is_access_denied(int error);

// The common map: a drive condition's code; ENOENT, ENOTDIR 53, or 76 when a
// directory of the path is missing; denied access 75; ENOMEM 7; anything
// else `fallback`.
ErrorCode host_error_code(int error, bool directory_missing, ErrorCode fallback);

// Opening an existing file: the common map, except that ENOMEM gives 53 as
// every other refusal does (too many open files, a name too long...).
ErrorCode open_error_code(int error, bool directory_missing);

// A refused read or close: a drive condition's code, otherwise 75.
ErrorCode transfer_error_code(int error);

// A refused deletion: a drive condition's code, denied access 75, otherwise
// 53.
ErrorCode delete_error_code(int error);

// A command interpreter that cannot be started: ENOMEM 7, otherwise 5.
ErrorCode spawn_error_code(int error);

}  // namespace querno
