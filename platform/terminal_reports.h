// When the program asks the terminal where its cursor is, and how long it
// waits for the answer. A terminal may answer late (over a slow link), or
// never (one that does not know the request, or a pager that took the answer
// first). One request is out at a time, and no other goes out until its
// answer has come: a late answer can never be taken for the answer to a
// later request, which would put the output where the cursor stood before.
#pragma once

#include <chrono>
#include <optional>

namespace querno::platform {

class CursorReportSchedule {
 public:
  using Clock = std::chrono::steady_clock;
  // The longest wait for an answer while the program writes.
  static constexpr std::chrono::milliseconds kLongestWait{2000};
  // How long after its request an answer is still waited for before the
  // terminal echoes again (before an outside command, at the end, on a
  // signal that ends the program): a later one is taken as lost.
  static constexpr std::chrono::milliseconds kLatestAnswer{5000};

  // True when a request may go out: none is out.
  bool may_request() const { return !sent_.has_value(); }
  // A request goes out at `now`. Gives how long to wait for its answer:
  // `wait`, or twice as long as the last answer took when that is longer, up
  // to kLongestWait.
  std::chrono::milliseconds request(Clock::time_point now, std::chrono::milliseconds wait);
  // A report came in at `now`. True when it answers the request that is out
  // (which is then answered), false for a report that nobody asked for.
  bool answered(Clock::time_point now);
  // True while a request is out.
  bool outstanding() const { return sent_.has_value(); }
  // While a request is out: until when its answer is waited for before the
  // terminal echoes again (kLatestAnswer after it went out).
  std::optional<Clock::time_point> settle_deadline() const;

 private:
  std::optional<Clock::time_point> sent_;
  Clock::duration last_answer_{};
};

}  // namespace querno::platform
