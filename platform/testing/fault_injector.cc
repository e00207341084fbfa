/*
 * Swaps the process-wide system-call table for the life of one injector and picks the fault that a
 * counted call meets. The constructor saves the table, the header's templates redirect entries as
 * a test names them, and the destructor puts the saved table back.
 */
#include "platform/testing/fault_injector.h"

#include <cstdio>
#include <cstdlib>

namespace querno::platform {
namespace {

// Taken before main: the table holds the real calls from the program's start
// (it is constant-initialized), and no test has run yet.
const SystemCalls kAtStart = system_calls();

bool injecting = false;

}  // namespace

const SystemCalls& real_system_calls() { return kAtStart; }

namespace fault_injection {

const Fault* Series::fault_for(int number) const {
  for (const Planned& planned : plans) {
    // Plans are tried in the order they were made, so where two cover the same call the earlier
    // one wins.
    if (number >= planned.first && number <= planned.last) return &planned.fault;
  }
  return nullptr;
}

void write_part(ssize_t (*write)(int, const void*, std::size_t), std::size_t part, int fd,
                const void* bytes, std::size_t count) {
  if (part > 0) write(fd, bytes, std::min(part, count));
}

void write_part(ssize_t (*pwrite)(int, const void*, std::size_t, off_t), std::size_t part, int fd,
                const void* bytes, std::size_t count, off_t offset) {
  if (part > 0) pwrite(fd, bytes, std::min(part, count), offset);
}

}  // namespace fault_injection

FaultInjector::FaultInjector() : saved_(system_calls()) {
  if (injecting) {
    std::fputs("FaultInjector: one injector at a time\n", stderr);
    std::abort();
  }
  injecting = true;
}

FaultInjector::~FaultInjector() {
  // The table goes back first: an entry still set to Injected::call would dereference the state
  // that the undo functions null.
  system_calls() = saved_;
  for (void (*undo)() : undo_) undo();
  injecting = false;
}

FaultInjector::Series& FaultInjector::new_series() {
  series_.push_back(std::make_unique<Series>());
  return *series_.back();
}

}  // namespace querno::platform
