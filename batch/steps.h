// Runs the numbered steps of one routine through the error layer.
#pragma once

#include <cstdint>
#include <utility>

#include "services/error_layer.h"

namespace querno {

class Steps {
 public:
  Steps(ErrorLayer& errors, std::uint16_t routine) : errors_(errors), routine_(routine) {}

  // Runs `body` as step `number` of this routine and gives its result.
  template <class Body>
  auto operator()(std::uint16_t number, Body&& body) -> decltype(body()) {
    return errors_.run_step(StepId{routine_, number}, std::forward<Body>(body));
  }

  // Runs `body` as step `number` of this routine, the last one: `body` ends
  // the program or retries the failed step, and so never returns; run_step
  // comes back only when its body does.
  template <class Body>
  [[noreturn]] void last(std::uint16_t number, Body&& body) {
    errors_.run_step(StepId{routine_, number}, std::forward<Body>(body));
    __builtin_unreachable();
  }

 private:
  ErrorLayer& errors_;
  std::uint16_t routine_;
};

}  // namespace querno
