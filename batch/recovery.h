// The recovery routine that answers every recoverable failure of the batch.
#pragma once

#include <cstdint>
#include <string>

#include "batch/program.h"
#include "services/runtime.h"

namespace querno {

// Tells the user what went wrong, then either ends the program or, once the
// user has acted, checks the comment file again and retries the failed step.
// Never returns to the error layer.
[[noreturn]] void recover_from_error(Program& program, Runtime& runtime);

// What step `step` of the recovery concerns, for the line on standard error
// of a failure with `code` there ("" for a step that names nothing): the
// answer to its prompt, or the key waited for.
std::string recovery_subject(std::uint16_t step, ErrorCode code);

}  // namespace querno
