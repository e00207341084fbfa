// querno as it is built, with an operator new of its own that fails from a
// chosen call on, for allocation_failure_e2e_test.cc:
//   QUERNO_FAIL_ALLOCATION_FROM=N   the Nth allocation since main began (1 is
//                                   the first), and every later one, fail as
//                                   exhausted memory does: the new-handler
//                                   is called while there is one, else
//                                   std::bad_alloc is thrown
//   QUERNO_COUNT_ALLOCATIONS=FILE   at a normal exit, FILE gets the number of
//                                   allocations that the run made
// The memory comes from malloc, which this leaves alone, as does the
// allocation of exceptions.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <new>

#include "batch/driver.h"
#include "tools/builtin/builtin_interpreter.h"

namespace {

unsigned long allocations = 0;
unsigned long failing_from = 0;  // 0: none fails

void* allocate(std::size_t size) {
  for (;;) {
    ++allocations;
    void* memory =
        failing_from != 0 && allocations >= failing_from ? nullptr : std::malloc(size ? size : 1);
    if (memory != nullptr) return memory;
    const std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
  }
}

const char* count_file = nullptr;

void write_count() {
  char text[32];
  const int length = std::snprintf(text, sizeof text, "%lu\n", allocations);
  const int fd = open(count_file, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return;
  if (write(fd, text, static_cast<std::size_t>(length)) != length) std::perror(count_file);
  close(fd);
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return allocate(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
  return operator new(size, tag);
}
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }

int main(int argc, char** argv) {
  if (const char* from = std::getenv("QUERNO_FAIL_ALLOCATION_FROM")) {
    failing_from = std::strtoul(from, nullptr, 10);
  }
  count_file = std::getenv("QUERNO_COUNT_ALLOCATIONS");
  if (count_file != nullptr) std::atexit(write_count);
  querno::builtin::BuiltinInterpreter interpreter;
  allocations = 0;
  return querno::run_querno(argc, argv, &interpreter);
}
