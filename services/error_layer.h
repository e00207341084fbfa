// The error layer: delivers failures to the recovery routine, runs a failed
// step again, and owns every way in which the program ends.
//
// The batch logic runs each numbered step through run_step(). A Failure thrown
// by raise_error inside the step is caught there (the layer's one other catch
// is catch_parse_failure, whose caller asks for the typed line again):
//  - a recoverable code (1..255) with a recovery routine installed and idle is
//    delivered: the routine runs on top of the failed step, whose subroutine
//    calls stay open. When it calls retry_failed_step(), run_step() runs the
//    same step again from its start and returns as if it had succeeded;
//  - any other failure gives the fatal report and the end of the program.
// Every end with a failure also says on standard error, in a line that begins
// "querno: ", what failed: what the step concerns, the code's text and the
// code. An allocation that fails anywhere ends the program at once, from the
// allocator itself (end_out_of_memory_through).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "services/error_code.h"

namespace querno {

// One numbered step: the routine it belongs to and its number there. The
// fatal report shows it as the address "RRRR:SSSS".
struct StepId {
  std::uint16_t routine = 0;
  std::uint16_t step = 0;
};

// Routine numbers for StepId.
namespace routines {
inline constexpr std::uint16_t kBatch = 1;
inline constexpr std::uint16_t kCheck = 2;
inline constexpr std::uint16_t kRecovery = 3;
}  // namespace routines

// What the layer needs from the other services to end the program. The runtime
// wires it to the files, the console and the keyboard; tests use a fake.
class EndServices {
 public:
  virtual ~EndServices() = default;
  // Closes every open file, writing out its data. May raise; the layer ignores
  // a failure here.
  virtual void close_all_files() = 0;
  // Writes `bytes` to standard output one character at a time, without the fit
  // rule, in colours that can be read: the fatal report, "*Break*" and the end
  // pause's texts.
  virtual void write_report(std::string_view bytes) = 0;
  // True when standard input or standard output is not the console.
  virtual bool input_or_output_redirected() = 0;
  // Waits briefly without taking keys, discards every key typed so far, then
  // waits for one key without echo.
  virtual void wait_for_key_after_pause() = 0;
  // Hands the console back (cursor, colours, scroll region, input mode).
  virtual void hand_back_console() = 0;
  // Ends the process as signal `number` does at its default action, once the
  // common end is done.
  virtual void end_as_signal(int number) = 0;
  // The stop request that waits to be acted on: the signal (SIGHUP, SIGINT,
  // SIGQUIT or SIGTERM) that asked the program to end, or 0. Taking it
  // clears it.
  virtual int take_stop_request() = 0;
  // Writes "querno: ", `line` and a line end to standard error, below what
  // the console shows.
  virtual void write_notice(std::string_view line) = 0;
  // Closes every open file, writes out what the console holds for the
  // terminal and standard output and gives the terminal back as a signal
  // that ends the program leaves it, allocating nothing: memory is exhausted
  // and the program ends right after. The default holds nothing to release.
  virtual void release_without_memory() {}
};

// Thrown once the program has finished its common end; only run_program()
// catches it, and main returns its status.
struct ProgramExit {
  int status;
};

// The text of a code: the fixed table, "Unprintable error" for a recoverable
// code without a row.
std::string error_text(ErrorCode code);

// The fatal report's line for `code` raised in `step`, with the leading and
// trailing CR LF.
std::string fatal_report_text(ErrorCode code, StepId step);

// The line on standard error for a failure with `code` that concerns
// `subject` (a file, a command, a directory; "" for none), without
// "querno: ": "NOPE.TXT: File not found (53)". A code above 255 is written in
// hexadecimal ("0x9000").
std::string failure_notice(std::string_view subject, ErrorCode code);

// From now on an allocation that fails ends the program at once, from the
// allocator (the new-handler), before any destructor runs and without
// allocating: `services`, when not null, release what they hold
// (EndServices::release_without_memory); then "Out of memory" on standard
// output as the report of an environment failure, a line on standard error,
// and exit status 255. For the very start of the program (null), and for the
// services of the run while they live; null again when they go.
void end_out_of_memory_through(EndServices* services);

class ErrorLayer {
 public:
  using RecoveryRoutine = std::function<void()>;
  // What the step `step` concerns, for the line on standard error of a
  // failure with `code` that ends the program there: a file, a command or a
  // directory in words; "" when the step has nothing to name.
  using SubjectRoutine = std::function<std::string(StepId step, ErrorCode code)>;

  // Exit statuses (the program reports failure honestly).
  static constexpr int kStatusArchivesUnchanged = 1;
  static constexpr int kStatusBreak = 130;
  static constexpr int kStatusInternal = 255;

  explicit ErrorLayer(EndServices& end) : end_(end) {}
  ErrorLayer(const ErrorLayer&) = delete;
  ErrorLayer& operator=(const ErrorLayer&) = delete;

  // Makes `routine` the receiver of every later recoverable failure. The
  // routine must leave by retry_failed_step() or one of the ends.
  void install_recovery(RecoveryRoutine routine) { recovery_ = std::move(routine); }
  // Makes `routine` name what a failed step concerns. Without one, the line
  // names the step by its address in the fatal report ("step 0001:0013").
  void install_subjects(SubjectRoutine routine) { subjects_ = std::move(routine); }

  // The code of the failure being handled; 0 before the first and after a retry.
  ErrorCode error_code() const { return current_code_; }
  bool recovery_active() const { return recovery_active_; }
  // The step of the delivered failure, for tests and the report.
  StepId failed_step() const { return failed_step_; }

  // Runs `body` as step `id` and gives its result. See the file comment.
  template <class Body>
  auto run_step(StepId id, Body&& body) -> decltype(body());

  // Ends the recovery and runs the failed step again. Raises 20 when no
  // failure is being handled (from inside a step, so that it is delivered).
  [[noreturn]] void retry_failed_step();

  // The normal end, also the recovery's way out: status 0, no pause.
  [[noreturn]] void end_program();
  // The normal end of a run in which some archives were not changed: as
  // end_program, with status kStatusArchivesUnchanged.
  [[noreturn]] void end_with_archives_unchanged();
  // The end after the recovery gave up on a failure ("Unknown Error --
  // Aborting"): no pause, status = the code being handled.
  [[noreturn]] void end_after_unhandled_failure();
  // The break key at a prompt: "*Break*", the end pause, status 130.
  [[noreturn]] void end_by_break();
  // A signal `number` that asked the program to end while a command ran: the
  // common end without the pause, then the end that the signal gives by
  // default (status 128 + number).
  [[noreturn]] void end_by_signal(int number);
  // Stops the run for signal `number`: "stopped by signal N (NAME) before
  // the end of the run" on standard error, then end_by_signal.
  [[noreturn]] void stop_by_signal(int number);
  // Stops the run (stop_by_signal) when a stop request waits; does nothing
  // otherwise, and nothing once the program is ending (a request that comes
  // then ends it as the signal once the common end is done). The one place
  // where a stop request is acted on: run_step asks before every step, the
  // keyboard and the command runner when they have waited.
  void stop_if_requested();

  // Runs `parse` (prompt_line taking a typed line apart). A failure raised in
  // it is not delivered: its code is returned so that the caller can say its
  // text and ask again. nullopt when `parse` succeeded.
  template <class Body>
  std::optional<ErrorCode> catch_parse_failure(Body&& parse);

  // Runs the whole program and gives its exit status. A failure outside any
  // step is fatal; std::bad_alloc that reaches it ends the program as an
  // exhausted memory does (end_out_of_memory_through).
  int run_program(const std::function<void()>& main_routine);

 private:
  struct RetryRequest {};
  static constexpr ErrorCode kBreakCode = 0xFFFF;

  // Delivers or reports the failure of step `id`. Returns only when the
  // recovery asked for a retry.
  void handle_failure(StepId id, ErrorCode code);
  [[noreturn]] void fatal_end(StepId id);
  [[noreturn]] void environment_end(StepId id);
  // The line on standard error for `code` raised in step `id`.
  std::string failure_line(StepId id, ErrorCode code);
  [[noreturn]] void common_end(int status);

  EndServices& end_;
  RecoveryRoutine recovery_;
  SubjectRoutine subjects_;
  bool recovery_active_ = false;
  bool ending_ = false;
  int ending_signal_ = 0;
  ErrorCode current_code_ = 0;
  // The line on standard error for the failure that the recovery handles.
  std::string delivered_notice_;
  StepId failed_step_;
  // The lines for standard error that the common end writes last.
  std::vector<std::string> end_notices_;
};

template <class Body>
auto ErrorLayer::run_step(StepId id, Body&& body) -> decltype(body()) {
  for (;;) {
    stop_if_requested();
    ErrorCode code = 0;
    try {
      return body();
    } catch (const Failure& failure) {
      code = failure.code;
    }
    handle_failure(id, code);
  }
}

template <class Body>
std::optional<ErrorCode> ErrorLayer::catch_parse_failure(Body&& parse) {
  try {
    parse();
    return std::nullopt;
  } catch (const Failure& failure) {
    return failure.code;
  }
}

}  // namespace querno
