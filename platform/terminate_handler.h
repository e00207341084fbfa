// What cmdshell and pkzip do when an exception is not caught: the library's
// own handler names the exception's type through the C++ demangler, some
// 50 KB of code that every start of a program would map in with the rest.
#pragma once

namespace querno::platform {

// What follows the program's name in the line about an exception that was
// not caught.
inline constexpr char kUncaughtException[] = ": internal failure: an exception was not caught";

// Writes "PROGRAM: internal failure: an exception was not caught" to
// standard error, with the exception's what() when it has one, and aborts.
[[noreturn]] void end_on_uncaught_exception() noexcept;

}  // namespace querno::platform
