/*
 * Keeps the send time of the request that is out and the delay of the last answer, from which
 * later waits are derived.
 */
#include "platform/terminal_reports.h"

#include <algorithm>

namespace querno::platform {

std::chrono::milliseconds CursorReportSchedule::request(Clock::time_point now,
                                                        std::chrono::milliseconds wait) {
  sent_ = now;
  const auto twice_the_last =
      std::chrono::duration_cast<std::chrono::milliseconds>(last_answer_ * 2);
  // After a 400 ms answer, a `wait` of 300 becomes 800; the cap bounds the doubled time, not
  // `wait`.
  return std::max(wait, std::min(twice_the_last, kLongestWait));
}

bool CursorReportSchedule::answered(Clock::time_point now) {
  if (!sent_) return false;
  last_answer_ = now - *sent_;
  sent_.reset();
  return true;
}

std::optional<CursorReportSchedule::Clock::time_point> CursorReportSchedule::settle_deadline()
    const {
  if (!sent_) return std::nullopt;
  return *sent_ + kLatestAnswer;
}

}  // namespace querno::platform
