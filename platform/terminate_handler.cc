#include "platform/terminate_handler.h"

#include "platform/system_calls.h"

#include <errno.h>

#include <cstdlib>
#include <exception>

namespace querno::platform {
namespace {

// A failed write is let go: the program aborts next either way.
void write_text(const char* text) noexcept { write_all(2, text); }

}  // namespace

void end_on_uncaught_exception() noexcept {
  write_text(program_invocation_short_name);
  write_text(kUncaughtException);
  if (const std::exception_ptr current = std::current_exception()) {
    try {
      std::rethrow_exception(current);
    } catch (const std::exception& exception) {
      write_text(": ");
      write_text(exception.what());
    } catch (...) {
    }
  }
  write_text("\n");
  std::abort();
}

}  // namespace querno::platform

// The handler that std::terminate calls until a program installs another.
// Defined here, it takes the place of the library's default, so that the
// link leaves out that handler and the demangler it needs.
namespace __cxxabiv1 {
std::terminate_handler __terminate_handler = querno::platform::end_on_uncaught_exception;
}  // namespace __cxxabiv1
