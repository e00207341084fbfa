#include "platform/terminate_handler.h"

#include <errno.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <exception>

namespace querno::platform {
namespace {

void write_text(const char* text) noexcept {
  std::size_t left = std::strlen(text);
  while (left > 0) {
    const ssize_t written = ::write(2, text, left);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    text += written;
    left -= static_cast<std::size_t>(written);
  }
}

}  // namespace

void end_on_uncaught_exception() noexcept {
  write_text(program_invocation_short_name);
  write_text(": internal failure: an exception was not caught");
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
