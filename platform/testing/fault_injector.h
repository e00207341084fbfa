// Faults injected into the system-call table (platform/system_calls.h), and
// the calls counted, for tests. An entry that a FaultInjector is told about
// goes through it: the call is counted, fails with an errno when a fault is
// planned for it (or ends the process, as a kill in the middle of the work
// would), and otherwise goes on to a stand-in that the test gave or to the
// call that the entry held before. The entries that the injector is not told
// about stay as they were.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/system_calls.h"

namespace querno::platform {

// The table as it stood when the program started: the real system calls,
// for a stand-in that passes a call on.
const SystemCalls& real_system_calls();

// What an injected fault does to the call that meets it.
struct Fault {
  int error = 0;  // the errno with which the call fails
  // For write and pwrite: how much of the data goes out before the failure,
  // as a write that the kernel cut short.
  std::size_t written = 0;
  // When set, the process ends there with this status instead of failing
  // the call: a death in the middle of the work.
  std::optional<int> exit_status;
};

namespace fault_injection {

// The function type of the table entry `Entry`: ssize_t(int, const void*,
// std::size_t) for &SystemCalls::write.
template <auto Entry>
using Function =
    std::remove_pointer_t<std::remove_cvref_t<decltype(std::declval<SystemCalls&>().*Entry)>>;

// The calls counted in one series, and the faults planned on it.
struct Series {
  struct Planned {
    int first = 0;  // the numbers of the calls that meet `fault`, from 1
    int last = 0;
    Fault fault;
  };

  // The fault that counted call `number` meets, or null.
  const Fault* fault_for(int number) const;

  int calls = 0;
  int planned_until = 0;  // the last call that a plan of fail() covers
  std::vector<Planned> plans;
};

// The part of a write that a fault lets through first; nothing for any other
// call.
void write_part(ssize_t (*write)(int, const void*, std::size_t), std::size_t part, int fd,
                const void* bytes, std::size_t count);
void write_part(ssize_t (*pwrite)(int, const void*, std::size_t, off_t), std::size_t part, int fd,
                const void* bytes, std::size_t count, off_t offset);
template <class Call, class... Args>
void write_part(Call, std::size_t, Args...) {}

template <auto Entry, class F = Function<Entry>>
struct Injected;

// The function that stands in the table for `Entry`, and its state.
template <auto Entry, class R, class... Args>
struct Injected<Entry, R(Args...)> {
  struct State {
    Series* series = nullptr;
    std::function<bool(Args...)> counted;  // empty: every call counts
    std::function<R(Args...)> stand_in;    // empty: the call held before
    R (*before)(Args...) = nullptr;
  };

  static R call(Args... args) {
    const State& held = *state;
    if (!held.counted || held.counted(args...)) {
      if (const Fault* fault = held.series->fault_for(++held.series->calls)) {
        return meet(*fault, args...);
      }
    }
    if (held.stand_in) return held.stand_in(args...);
    return held.before(args...);
  }

  static R meet(const Fault& fault, Args... args) {
    write_part(state->before, fault.written, args...);
    if (fault.exit_status) _exit(*fault.exit_status);
    errno = fault.error;
    if constexpr (std::is_pointer_v<R>) {
      return nullptr;
    } else {
      return static_cast<R>(-1);
    }
  }

  static inline State* state = nullptr;
};

}  // namespace fault_injection

class FaultInjector {
 public:
  // For fail(): every call from then on.
  static constexpr int kEvery = -1;

  // Takes over the table in use, which comes back when the injector goes.
  // One injector at a time; a child process that a fork made keeps it.
  FaultInjector();
  ~FaultInjector();
  FaultInjector(const FaultInjector&) = delete;
  FaultInjector& operator=(const FaultInjector&) = delete;

  // Counts the calls of `Entry` from now on (fail, fault_at and replace
  // count them too).
  template <auto Entry>
  void count() {
    state<Entry>();
  }
  // The calls of `Entry` counted so far, failed or not; for entries counted
  // together, their common count.
  template <auto Entry>
  int calls() {
    return state<Entry>().series->calls;
  }
  // Counts the calls of all `Entries` in one series from now on, for
  // calls() and fault_at(): the calls that change a file, say.
  template <auto... Entries>
  void count_together() {
    Series& series = new_series();
    ((state<Entries>().series = &series), ...);
  }
  // Counts only the calls of `Entry` for which `counted` holds, and lets only
  // those meet a fault; the others go through uncounted.
  template <auto Entry, class Predicate>
  void count_only(Predicate counted) {
    state<Entry>().counted = std::move(counted);
  }

  // After `passed` more counted calls of `Entry` have gone through, the next
  // `times` (kEvery: all) fail with `error`. Each plan follows the one
  // before: fail(EINTR, 2) and then fail(EAGAIN, 2) fail four calls.
  template <auto Entry>
  void fail(int error, int times = 1, int passed = 0) {
    Series& series = *state<Entry>().series;
    const int first = std::max(series.calls, series.planned_until) + passed + 1;
    const int last = times == kEvery ? INT_MAX : first + times - 1;
    series.plans.push_back({first, last, Fault{error, 0, std::nullopt}});
    series.planned_until = last;
  }
  // Counted call `number` (from 1) of the series of `Entry` meets `fault`.
  template <auto Entry>
  void fault_at(int number, const Fault& fault) {
    state<Entry>().series->plans.push_back({number, number, fault});
  }

  // The calls of `Entry` that meet no fault go to `stand_in`, a function of
  // the entry's type or any callable that takes its arguments.
  template <auto Entry, class StandIn>
  void replace(StandIn stand_in) {
    state<Entry>().stand_in = std::move(stand_in);
  }

 private:
  using Series = fault_injection::Series;

  Series& new_series();

  // The state of `Entry`, which goes through the injector from the first
  // call of this on.
  template <auto Entry>
  typename fault_injection::Injected<Entry>::State& state() {
    using Injected = fault_injection::Injected<Entry>;
    if (Injected::state == nullptr) {
      auto owned = std::make_shared<typename Injected::State>();
      owned->series = &new_series();
      owned->before = saved_.*Entry;
      Injected::state = owned.get();
      states_.push_back(owned);
      undo_.push_back([] { Injected::state = nullptr; });
      system_calls().*Entry = &Injected::call;
    }
    return *Injected::state;
  }

  SystemCalls saved_;
  std::vector<std::unique_ptr<Series>> series_;
  std::vector<std::shared_ptr<void>> states_;
  std::vector<void (*)()> undo_;
};

}  // namespace querno::platform
