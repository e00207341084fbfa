#include "platform/terminal_reports.h"

#include <gtest/gtest.h>

namespace querno::platform {
namespace {

using std::chrono::milliseconds;
using Clock = CursorReportSchedule::Clock;

const Clock::time_point kStart = Clock::time_point() + std::chrono::hours(1);

TEST(CursorReportScheduleTest, ALateAnswerLengthensTheLaterWaits) {
  CursorReportSchedule schedule;
  ASSERT_TRUE(schedule.may_request());
  EXPECT_EQ(schedule.request(kStart, milliseconds(2000)), milliseconds(2000));
  // The first answer took 400 ms: later requests wait twice as long as that.
  EXPECT_TRUE(schedule.answered(kStart + milliseconds(400)));
  EXPECT_FALSE(schedule.outstanding());
  const Clock::time_point later = kStart + milliseconds(1000);
  ASSERT_TRUE(schedule.may_request());
  EXPECT_EQ(schedule.request(later, milliseconds(300)), milliseconds(800));
  // A slower answer still, and the wait is bounded.
  EXPECT_TRUE(schedule.answered(later + milliseconds(1900)));
  EXPECT_EQ(schedule.request(later + milliseconds(2000), milliseconds(300)),
            CursorReportSchedule::kLongestWait);
}

// However late its answer, no second request goes out before it: the answer
// to one request is never taken for the answer to the next.
TEST(CursorReportScheduleTest, OneRequestIsOutUntilItsAnswerComes) {
  CursorReportSchedule schedule;
  schedule.request(kStart, milliseconds(300));
  EXPECT_TRUE(schedule.outstanding());
  EXPECT_FALSE(schedule.may_request());
  // An answer later than any wait still answers that request, and only it.
  EXPECT_TRUE(schedule.answered(kStart + std::chrono::minutes(5)));
  EXPECT_TRUE(schedule.may_request());
  EXPECT_FALSE(schedule.answered(kStart + std::chrono::minutes(6)));
}

TEST(CursorReportScheduleTest, AnAnswerOwedIsWaitedForBeforeTheTerminalEchoes) {
  CursorReportSchedule schedule;
  EXPECT_EQ(schedule.settle_deadline(), std::nullopt);
  schedule.request(kStart, milliseconds(2000));
  EXPECT_EQ(schedule.settle_deadline(), kStart + CursorReportSchedule::kLatestAnswer);
  schedule.answered(kStart + milliseconds(2500));
  EXPECT_EQ(schedule.settle_deadline(), std::nullopt);
}

}  // namespace
}  // namespace querno::platform
