// When the program asks the terminal where its cursor is, and how long it
// waits for the answer. A terminal may answer late (over a slow link), or
// never (one that does not know the request, or a pager that took the answer
// first). One request is out at a time, so that a late answer can never be
// taken for the answer to a later request.
#pragma once

#include <chrono>
#include <optional>

namespace querno::platform {

class CursorReportSchedule {
 public:
  using Clock = std::chrono::steady_clock;
  // The longest wait for an answer.
  static constexpr std::chrono::milliseconds kLongestWait{2000};
  // How long an unanswered request stays out before the terminal is taken to
  // have dropped it; doubled for each request in a row that got no answer,
  // up to 32 times.
  static constexpr std::chrono::milliseconds kFirstExpiry{2000};

  // True when a request may go out at `now`: none is out, or the one that is
  // out has expired.
  bool may_request(Clock::time_point now);
  // A request goes out at `now`. Gives how long to wait for its answer:
  // `wait`, or twice as long as the last answer took when that is longer, up
  // to kLongestWait.
  std::chrono::milliseconds request(Clock::time_point now, std::chrono::milliseconds wait);
  // The wait for the request that is out ended without its answer; the
  // request stays out, and its answer may still come.
  void missed();
  // A report came in at `now`. True when it answers the request that is out
  // (which is then answered), false for a report that nobody asked for.
  bool answered(Clock::time_point now);
  // True while a request is out.
  bool outstanding() const { return sent_.has_value(); }
  // While a request is out from a terminal that has answered an earlier one:
  // until when its answer is worth waiting for (kLongestWait after it went
  // out). nullopt otherwise: a terminal that never answered will not now.
  std::optional<Clock::time_point> settle_deadline() const;

 private:
  std::optional<Clock::time_point> sent_;
  bool ever_answered_ = false;
  Clock::duration last_answer_{};
  int misses_ = 0;
};

}  // namespace querno::platform
