#include "platform/terminal_reports.h"

#include <algorithm>

namespace querno::platform {
namespace {

constexpr int kLongestExpiryDoubling = 5;

}  // namespace

bool CursorReportSchedule::may_request(Clock::time_point now) {
  if (!sent_) return true;
  const int doublings = std::clamp(misses_ - 1, 0, kLongestExpiryDoubling);
  if (now - *sent_ < kFirstExpiry * (1 << doublings)) return false;
  sent_.reset();
  return true;
}

std::chrono::milliseconds CursorReportSchedule::request(Clock::time_point now,
                                                        std::chrono::milliseconds wait) {
  sent_ = now;
  const auto twice_the_last =
      std::chrono::duration_cast<std::chrono::milliseconds>(last_answer_ * 2);
  return std::max(wait, std::min(twice_the_last, kLongestWait));
}

void CursorReportSchedule::missed() { ++misses_; }

bool CursorReportSchedule::answered(Clock::time_point now) {
  if (!sent_) return false;
  last_answer_ = now - *sent_;
  sent_.reset();
  ever_answered_ = true;
  misses_ = 0;
  return true;
}

std::optional<CursorReportSchedule::Clock::time_point> CursorReportSchedule::settle_deadline()
    const {
  if (!sent_ || !ever_answered_) return std::nullopt;
  return *sent_ + kLongestWait;
}

}  // namespace querno::platform
