// For tests: the ends of the error layer recorded instead of carried out.
#pragma once

#include <unistd.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/signals.h"
#include "platform/system_calls.h"
#include "services/error_code.h"
#include "services/error_layer.h"

namespace querno {

class RecordingEnd final : public EndServices {
 public:
  void close_all_files() override {
    ++closes;
    if (close_fails) raise_error(codes::kPermissionDenied);
  }
  void write_report(std::string_view bytes) override { output += bytes; }
  bool input_or_output_redirected() override { return redirected; }
  void wait_for_key_after_pause() override { ++pauses; }
  void hand_back_console() override { ++hand_backs; }
  void end_as_signal(int number) override { ended_as_signal = number; }
  int take_stop_request() override {
    if (signalled_stop_requests) return platform::take_stop_request();
    return std::exchange(stop_request, 0);
  }
  void write_notice(std::string_view line) override { notices.emplace_back(line); }
  // Says "released" on standard error: the end without memory ends the
  // process, so that a test sees it there alone.
  void release_without_memory() override { platform::write_all(STDERR_FILENO, "released"); }

  // What the layer wrote as its report, "*Break*" and the end pause's texts.
  std::string output;
  // What input_or_output_redirected() answers.
  bool redirected = false;
  // When set, close_all_files() raises 70.
  bool close_fails = false;
  int closes = 0;
  int pauses = 0;
  int hand_backs = 0;
  // The signal that the end was to end as; 0 for none.
  int ended_as_signal = 0;
  // The stop request that take_stop_request() gives once.
  int stop_request = 0;
  // When set, take_stop_request() gives the stop request that the program's
  // signals noted (platform/signals.h) instead.
  bool signalled_stop_requests = false;
  std::vector<std::string> notices;
};

}  // namespace querno
