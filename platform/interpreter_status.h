// The exit statuses with which the command interpreter (tools/cmdshell) says
// how a command of its own ended, so that its caller can tell a listing that
// was written in full from one that was not. A program that the interpreter
// runs exits with its own status instead, which may be any number.
#pragma once

namespace querno::platform::interpreter_status {

// The command did its work.
inline constexpr int kDone = 0;
// The command failed; the interpreter said why on standard error.
inline constexpr int kFailed = 1;
// The interpreter's own command line is refused (no /C): the convention's
// status of a usage error, as pkzip's.
inline constexpr int kUsageError = 2;
// "dir" matched nothing: its listing is empty, and whole. (pkzip uses 0 to 2
// for its own ends, so the interpreter's own start at 3.)
inline constexpr int kNothingFound = 3;
// The command's output could not be written in full, because:
inline constexpr int kOutputFull = 4;       // the disk or the quota is full, or the file too large
inline constexpr int kOutputProtected = 5;  // the file system is read-only
inline constexpr int kOutputRefused = 6;    // the output file could not be made or replaced
inline constexpr int kOutputFault = 7;      // a write failed for another reason
// "dir" wrote its listing in full but left something out: a name that no
// listing line can carry, or a directory that it could not open or read. It
// named each on standard error.
inline constexpr int kIncomplete = 8;
// A program was found but could not be started; no program was found.
inline constexpr int kCannotRun = 126;
inline constexpr int kNotFound = 127;

}  // namespace querno::platform::interpreter_status
