/*
 * Answers a failed step of the batch by turning its error code into one of four dialogues with the
 * user. Three of them wait for an answer or a key and come back, after which the comment file is
 * checked and the failed step is retried; the fourth prints the usage and ends the program. Every
 * action runs as a numbered step through the error layer, and recovery_subject maps some of those
 * same numbers back to words, so the numbering here and there must change together.
 */
#include "batch/recovery.h"

#include <iterator>

#include "batch/check.h"
#include "batch/steps.h"

namespace querno {
namespace {

enum class Branch { kNotFound, kNotReady, kWriteProtected, kUsage };

// Branch numbers give the steps of each branch their own range: 31.., 41...
constexpr std::uint16_t kNotFoundSteps = 30;
constexpr std::uint16_t kNotReadySteps = 40;
constexpr std::uint16_t kWriteProtectedSteps = 50;
constexpr std::uint16_t kUsageSteps = 60;

// Codes without a case of their own fall to kUsage, the one branch that never leads to a retry.
Branch choose_branch(ErrorLayer& errors) {
  if (errors.error_code() == codes::kFileNotFound || errors.error_code() == codes::kPathNotFound) {
    return Branch::kNotFound;
  }
  if (errors.error_code() == codes::kDiskNotReady) return Branch::kNotReady;
  if (errors.error_code() == codes::kPermissionDenied) return Branch::kWriteProtected;
  return Branch::kUsage;
}

// Comes back only with a non-empty comment_spec, which replaces the old one before step 7 checks
// the file.
void ask_for_comment_file(Program& program, Runtime& runtime, Steps& step) {
  Console& console = runtime.console();
  step(kNotFoundSteps + 1, [&] { console.beep(); });
  step(kNotFoundSteps + 2, [&] { console.print_line(texts::kNotFound); });
  step(kNotFoundSteps + 3, [&] { console.print_line(texts::kEnterToExit); });
  step(kNotFoundSteps + 4,
       [&] { program.comment_spec = runtime.keyboard().prompt_line(texts::kPathPrompt); });
  // An empty answer is the exit that step 33 offered, so it ends the program here instead of
  // reaching the check.
  step(kNotFoundSteps + 5, [&] {
    if (program.comment_spec.empty()) runtime.errors().end_program();
  });
}

// The waits of the not-ready and write-protected branches retry after any
// key but the break key, which ends the run: on this system the user can
// seldom end the condition, and would be kept waiting for ever.
void wait_for_drive(Program& program, Runtime& runtime, Steps& step) {
  Console& console = runtime.console();
  step(kNotReadySteps + 1, [&] { console.beep(); });
  step(kNotReadySteps + 2, [&] { console.print_line(""); });
  step(kNotReadySteps + 3, [&] { console.print_line(texts::kNotReady); });
  step(kNotReadySteps + 4, [&] { program.key_text = runtime.keyboard().read_key_or_break(); });
}

void wait_for_write_protection(Program& program, Runtime& runtime, Steps& step) {
  Console& console = runtime.console();
  step(kWriteProtectedSteps + 1, [&] { console.print_line(texts::kWriteProtected); });
  step(kWriteProtectedSteps + 2, [&] { console.print_line(texts::kPressToContinue); });
  step(kWriteProtectedSteps + 3,
       [&] { program.key_text = runtime.keyboard().read_key_or_break(); });
}

[[noreturn]] void show_usage_and_end(Runtime& runtime, Steps& step) {
  Console& console = runtime.console();
  ErrorLayer& errors = runtime.errors();
  step(kUsageSteps + 1, [&] { console.print_line(texts::kAborting); });
  step(kUsageSteps + 2, [&] { console.set_colour(3, 0); });
  // The usage lines are steps 70 to 77, one step each, between steps 62 and 64.
  std::uint16_t usage_step = kUsageSteps + 10;
  // Usage lines are numbered from 60 + 10, so eight of them take 70 to 77; changing their count
  // stops the build until the numbering is looked at again.
  static_assert(std::size(texts::kUsage) == 8);
  for (const char* line : texts::kUsage) step(usage_step++, [&] { console.print_line(line); });
  step(kUsageSteps + 4,
       [&] { console.print_text(Text(texts::kErrorCodeHead) + number_text(errors.error_code())); });
  step(kUsageSteps + 5, [&] { console.set_colour(7, 0); });
  step(kUsageSteps + 6, [&] { console.print_line(""); });
  step.last(kUsageSteps + 7, [&] { errors.end_after_unhandled_failure(); });
}

}  // namespace

void recover_from_error(Program& program, Runtime& runtime) {
  Steps step(runtime.errors(), routines::kRecovery);
  step(1, [&] { runtime.console().set_colour(11, 0); });
  // The code is read inside step 2, and the branch passes out through the step as its result.
  switch (step(2, [&] { return choose_branch(runtime.errors()); })) {
    case Branch::kNotFound:
      ask_for_comment_file(program, runtime, step);
      break;
    case Branch::kNotReady:
      wait_for_drive(program, runtime, step);
      break;
    case Branch::kWriteProtected:
      wait_for_write_protection(program, runtime, step);
      break;
    case Branch::kUsage:
      // No break is needed, since this call never returns.
      show_usage_and_end(runtime, step);
  }
  // Shared by the three branches that come back; it must precede the retry, so that a newly typed
  // name is checked before the failed step runs again.
  step(7, [&] { check_comment_file(program, runtime); });
  step.last(8, [&] { runtime.errors().retry_failed_step(); });
}

// Works on the full step number: 34 is the path prompt, 44 and 53 are the two key waits. Moving
// one of those steps means changing its case here.
std::string recovery_subject(std::uint16_t step, ErrorCode code) {
  switch (step) {
    case kNotFoundSteps + 4:
      return answer_subject(texts::kPathPrompt, code);
    case kNotReadySteps + 4:
    case kWriteProtectedSteps + 3:
      // Input that ran out gets its own wording, because no key could arrive; other codes name
      // just the key.
      if (code == codes::kInputPastEnd) return "the input ended before the key waited for";
      return "the key waited for";
    default:
      return "";
  }
}

}  // namespace querno
