// For tests: the code that a service raised.
#pragma once

#include <functional>

#include "services/error_code.h"

namespace querno {

// The code that `body` raised, or 0 when it returned.
inline ErrorCode code_raised_by(const std::function<void()>& body) {
  try {
    body();
  } catch (const Failure& failure) {
    return failure.code;
  }
  return 0;
}

}  // namespace querno
