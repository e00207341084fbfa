#include "services/error_layer.h"

#include "platform/system_calls.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <utility>

namespace querno {
namespace {

struct CodeText {
  ErrorCode code;
  const char* text;
};

constexpr std::array kCodeTexts = {
    CodeText{2, "Syntax error"},
    CodeText{3, "RETURN without GOSUB"},
    CodeText{4, "Out of DATA"},
    CodeText{5, "Illegal function call"},
    CodeText{6, "Overflow"},
    CodeText{7, "Out of memory"},
    CodeText{9, "Subscript out of range"},
    CodeText{10, "Duplicate definition"},
    CodeText{11, "Division by zero"},
    CodeText{13, "Type mismatch"},
    CodeText{14, "Out of string space"},
    CodeText{16, "String formula too complex"},
    CodeText{19, "No RESUME"},
    CodeText{20, "RESUME without error"},
    CodeText{24, "Device timeout"},
    CodeText{25, "Device fault"},
    CodeText{27, "Out of paper"},
    CodeText{39, "CASE ELSE expected"},
    CodeText{40, "Variable required"},
    CodeText{50, "FIELD overflow"},
    CodeText{51, "Internal error"},
    CodeText{52, "Bad file name or number"},
    CodeText{53, "File not found"},
    CodeText{54, "Bad file mode"},
    CodeText{55, "File already open"},
    CodeText{56, "FIELD statement active"},
    CodeText{57, "Device I/O error"},
    CodeText{58, "File already exists"},
    CodeText{59, "Bad record length"},
    CodeText{61, "Disk full"},
    CodeText{62, "Input past end of file"},
    CodeText{63, "Bad record number"},
    CodeText{64, "Bad file name"},
    CodeText{67, "Too many files"},
    CodeText{68, "Device unavailable"},
    CodeText{69, "Communication-buffer overflow"},
    CodeText{70, "Permission denied"},
    CodeText{71, "Disk not ready"},
    CodeText{72, "Disk-media error"},
    CodeText{73, "Advanced feature unavailable"},
    CodeText{74, "Rename across disks"},
    CodeText{75, "Path/File access error"},
    CodeText{76, "Path not found"},
    CodeText{255, "Unprintable error"},
    CodeText{codes::kStringSpaceCorrupt, "String space corrupt"},
    CodeText{codes::kOutOfStackSpace, "Out of stack space"},
    CodeText{0x9800, "Requires DOS 2.10 or later"},
    CodeText{codes::kOutOfMemoryAtStart, "Out of memory"},
    CodeText{codes::kMemoryArenaError, "DOS memory-arena error"},
    CodeText{codes::kFarHeapCorrupt, "Far heap corrupt"},
};

constexpr const char* kCrLf = "\r\n";
constexpr const char* kPauseText = "Hit any key to return to system";

// The end of a run without memory: the report of the environment failure
// 0x9802 and its line on standard error, fixed texts that need no memory.
constexpr std::string_view kOutOfMemoryReport = "\r\nOut of memory\r\n";
constexpr std::string_view kOutOfMemoryNotice =
    "querno: no memory is left for the run: Out of memory (0x9802)\n";

// The services that release what they hold when memory is exhausted.
EndServices* services_without_memory = nullptr;
bool ending_without_memory = false;

// The mask keeps the result at four digits, which fit the buffer with its terminator: 0x1A gives
// "001A" and 0x12345 gives "2345".
std::string hex4(unsigned value) {
  char digits[5];
  std::snprintf(digits, sizeof digits, "%04X", value & 0xFFFFu);
  return digits;
}

// "signal 15 (Terminated)".
std::string signal_text(int number) {
  return "signal " + std::to_string(number) + " (" + strsignal(number) + ")";
}

// The new-handler: operator new calls it when an allocation fails, before
// anything unwinds. It never returns, so no allocation ever fails back into
// the program.
[[noreturn]] void end_without_memory() {
  // An allocation that fails again on the way (in the services' release)
  // comes back here, and the end goes on without them.
  if (!std::exchange(ending_without_memory, true) && services_without_memory != nullptr) {
    services_without_memory->release_without_memory();
  }
  platform::write_all(STDOUT_FILENO, kOutOfMemoryReport);
  platform::write_all(STDERR_FILENO, kOutOfMemoryNotice);
  // Nothing else is left to do, and no destructor may run: each could need
  // memory.
  std::_Exit(ErrorLayer::kStatusInternal);
}

}  // namespace

void raise_error(ErrorCode code) { throw Failure{code}; }

void end_out_of_memory_through(EndServices* services) {
  services_without_memory = services;
  std::set_new_handler(end_without_memory);
}

std::string failure_notice(std::string_view subject, ErrorCode code) {
  std::string line(subject);
  if (!line.empty()) line += ": ";
  line += error_text(code);
  line += is_recoverable(code) ? " (" + std::to_string(code) + ")" : " (0x" + hex4(code) + ")";
  return line;
}

std::string error_text(ErrorCode code) {
  for (const CodeText& row : kCodeTexts) {
    if (row.code == code) return row.text;
  }
  // Codes without a row get the same text as code 255.
  return "Unprintable error";
}

std::string fatal_report_text(ErrorCode code, StepId step) {
  std::string report = kCrLf + error_text(code);
  // Recoverable codes and internal ones such as 0x9000 get the line part; codes from 0x9400 up go
  // straight to the module.
  if (code < 0x9400) report += " in line 0 of";
  report += " module QUERNO   at address " + hex4(step.routine) + ":" + hex4(step.step);
  return report + kCrLf;
}

// Valid only while the recovery routine runs. The state is cleared before the throw, so if the
// step fails again, recovery can start afresh. handle_failure catches the request and returns to
// its caller.
void ErrorLayer::retry_failed_step() {
  if (!recovery_active_) raise_error(codes::kResumeWithoutError);
  current_code_ = 0;
  recovery_active_ = false;
  throw RetryRequest{};
}

void ErrorLayer::end_program() {
  current_code_ = 0;
  common_end(0);
}

void ErrorLayer::end_with_archives_unchanged() {
  current_code_ = 0;
  common_end(kStatusArchivesUnchanged);
}

void ErrorLayer::end_after_unhandled_failure() {
  end_notices_.push_back(delivered_notice_);
  int status = is_recoverable(current_code_) ? current_code_ : kStatusInternal;
  // The recovery has answered the failure itself: no pause follows.
  current_code_ = 0;
  common_end(status);
}

void ErrorLayer::end_by_break() {
  // At the wait of the recovery, the failure that it answered is told too.
  if (recovery_active_) end_notices_.push_back(delivered_notice_);
  current_code_ = kBreakCode;
  end_notices_.emplace_back("stopped by the break key (Ctrl-C)");
  end_.write_report("*Break*");
  common_end(kStatusBreak);
}

void ErrorLayer::end_by_signal(int number) {
  current_code_ = 0;
  ending_signal_ = number;
  common_end(128 + number);
}

void ErrorLayer::stop_by_signal(int number) {
  end_.write_notice("stopped by " + signal_text(number) + " before the end of the run");
  end_by_signal(number);
}

void ErrorLayer::stop_if_requested() {
  if (ending_) return;
  if (const int number = end_.take_stop_request()) stop_by_signal(number);
}

void ErrorLayer::handle_failure(StepId id, ErrorCode code) {
  current_code_ = code;
  if (is_environment_failure(code)) environment_end(id);
  if (!is_recoverable(code) || !recovery_ || recovery_active_ || ending_) fatal_end(id);
  failed_step_ = id;
  // Told as it stands now: the recovery may change what the step concerns.
  delivered_notice_ = failure_line(id, code);
  recovery_active_ = true;
  try {
    recovery_();
  } catch (const RetryRequest&) {
    return;
  }
  // A recovery routine that simply returns has nothing more to do.
  end_program();
}

std::string ErrorLayer::failure_line(StepId id, ErrorCode code) {
  std::string subject;
  if (subjects_) {
    try {
      subject = subjects_(id, code);
    } catch (const Failure&) {
      // What the step concerns cannot be told; its address names it.
    }
  }
  if (subject.empty() && (id.routine != 0 || id.step != 0)) {
    subject = "step " + hex4(id.routine) + ":" + hex4(id.step);
  }
  return failure_notice(subject, code);
}

void ErrorLayer::fatal_end(StepId id) {
  // A failure inside the recovery ends the run: the one that the recovery
  // answered is told first.
  if (recovery_active_) end_notices_.push_back(delivered_notice_);
  end_notices_.push_back(failure_line(id, current_code_));
  if (ending_) common_end(kStatusInternal);
  end_.write_report(fatal_report_text(current_code_, id));
  common_end(is_recoverable(current_code_) ? current_code_ : kStatusInternal);
}

void ErrorLayer::environment_end(StepId id) {
  end_notices_.push_back(failure_line(id, current_code_));
  end_.write_report(kCrLf + error_text(current_code_) + kCrLf);
  current_code_ = 0;  // no pause for the environment class
  common_end(kStatusInternal);
}

void ErrorLayer::common_end(int status) {
  if (!ending_) {
    ending_ = true;
    try {
      end_.close_all_files();
    } catch (const Failure&) {
      // A failure while closing files is not delivered anywhere.
    }
    if (current_code_ != 0 && !end_.input_or_output_redirected()) {
      end_.write_report(std::string(kCrLf) + kPauseText);
      end_.wait_for_key_after_pause();
      end_.write_report(kCrLf);
    }
  }
  end_.hand_back_console();
  // Last, below everything that the console shows, the end pause included.
  for (const std::string& line : std::exchange(end_notices_, {})) end_.write_notice(line);
  throw ProgramExit{status};
}

int ErrorLayer::run_program(const std::function<void()>& main_routine) {
  try {
    try {
      main_routine();
      end_program();
    } catch (const Failure& failure) {
      // Outside any step nothing can be retried.
      current_code_ = failure.code;
      if (is_environment_failure(failure.code)) environment_end(StepId{});
      fatal_end(StepId{});
    } catch (const std::bad_alloc&) {
      // Thrown by something else than the allocator, whose failure never
      // comes back (end_out_of_memory_through): memory may be short all the
      // same.
      end_without_memory();
    }
  } catch (const ProgramExit& exit) {
    // A request to end that came while the program was ending ends it too.
    if (ending_signal_ == 0) {
      ending_signal_ = end_.take_stop_request();
      if (ending_signal_ != 0) {
        end_.write_notice("stopped by " + signal_text(ending_signal_) + " at the end of the run");
      }
    }
    if (ending_signal_ != 0) end_.end_as_signal(ending_signal_);
    return exit.status;
  }
}

}  // namespace querno
