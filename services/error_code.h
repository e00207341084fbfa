// ErrorCode, the number that names a failure, and raise_error, the only way a
// service fails.
#pragma once

#include <cstdint>

namespace querno {

// 0 means no failure; 1..255 are recoverable failures (the only ones that reach
// the recovery routine); 0x9000..0x97FF are internal failures; 0x9800 and above
// are failures of the program's environment.
using ErrorCode = std::uint16_t;

namespace codes {
inline constexpr ErrorCode kNone = 0;
inline constexpr ErrorCode kIllegalFunctionCall = 5;
inline constexpr ErrorCode kOutOfMemory = 7;
inline constexpr ErrorCode kOutOfStringSpace = 14;
inline constexpr ErrorCode kResumeWithoutError = 20;
inline constexpr ErrorCode kDeviceTimeout = 24;
inline constexpr ErrorCode kDeviceFault = 25;
inline constexpr ErrorCode kOutOfPaper = 27;
inline constexpr ErrorCode kBadFileNameOrNumber = 52;
inline constexpr ErrorCode kFileNotFound = 53;
inline constexpr ErrorCode kFileAlreadyOpen = 55;
inline constexpr ErrorCode kDeviceIoError = 57;
inline constexpr ErrorCode kDiskFull = 61;
inline constexpr ErrorCode kInputPastEnd = 62;
inline constexpr ErrorCode kBadFileName = 64;
inline constexpr ErrorCode kDeviceUnavailable = 68;
inline constexpr ErrorCode kPermissionDenied = 70;
inline constexpr ErrorCode kDiskNotReady = 71;
inline constexpr ErrorCode kDiskMediaError = 72;
inline constexpr ErrorCode kPathFileAccessError = 75;
inline constexpr ErrorCode kPathNotFound = 76;
inline constexpr ErrorCode kStringSpaceCorrupt = 0x9000;
inline constexpr ErrorCode kOutOfStackSpace = 0x9007;
inline constexpr ErrorCode kEnvironmentFirst = 0x9800;
inline constexpr ErrorCode kOutOfMemoryAtStart = 0x9802;
inline constexpr ErrorCode kMemoryArenaError = 0x9803;
inline constexpr ErrorCode kFarHeapCorrupt = 0x9804;
}  // namespace codes

inline constexpr bool is_recoverable(ErrorCode code) { return code >= 1 && code <= 255; }
inline constexpr bool is_environment_failure(ErrorCode code) {
  return code >= codes::kEnvironmentFirst;
}

// What raise_error throws. Only the error layer catches it.
struct Failure {
  ErrorCode code;
};

// Fails the running service with `code`. Never returns to the caller: the error
// layer decides where the failure goes.
[[noreturn]] void raise_error(ErrorCode code);

}  // namespace querno
