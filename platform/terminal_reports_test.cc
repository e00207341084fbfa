#include "platform/terminal_reports.h"

#include <gtest/gtest.h>

namespace querno::platform {
namespace {

using std::chrono::milliseconds;
using Clock = CursorReportSchedule::Clock;

const Clock::time_point kStart = Clock::time_point() + std::chrono::hours(1);

TEST(CursorReportScheduleTest, ALateAnswerLengthensTheLaterWaits) {
  CursorReportSchedule schedule;
  ASSERT_TRUE(schedule.may_request(kStart));
  EXPECT_EQ(schedule.request(kStart, milliseconds(2000)), milliseconds(2000));
  // The first answer took 400 ms: later requests wait twice as long as that.
  EXPECT_TRUE(schedule.answered(kStart + milliseconds(400)));
  EXPECT_FALSE(schedule.outstanding());
  const Clock::time_point later = kStart + milliseconds(1000);
  ASSERT_TRUE(schedule.may_request(later));
  EXPECT_EQ(schedule.request(later, milliseconds(300)), milliseconds(800));
  // A slower answer still, and the wait is bounded.
  EXPECT_TRUE(schedule.answered(later + milliseconds(1900)));
  EXPECT_EQ(schedule.request(later + milliseconds(2000), milliseconds(300)),
            CursorReportSchedule::kLongestWait);
}

TEST(CursorReportScheduleTest, OneRequestIsOutAtATimeUntilItsAnswerComesOrItExpires) {
  CursorReportSchedule schedule;
  schedule.request(kStart, milliseconds(300));
  schedule.missed();
  EXPECT_TRUE(schedule.outstanding());
  EXPECT_FALSE(schedule.may_request(kStart + milliseconds(1000)));
  // The late answer: the next request may go out at once.
  EXPECT_TRUE(schedule.answered(kStart + milliseconds(1200)));
  EXPECT_TRUE(schedule.may_request(kStart + milliseconds(1201)));
  // A report that nobody asked for answers nothing.
  EXPECT_FALSE(schedule.answered(kStart + milliseconds(1300)));
}

TEST(CursorReportScheduleTest, OnlyATerminalThatHasAnsweredIsWaitedForBeforeItEchoes) {
  CursorReportSchedule schedule;
  schedule.request(kStart, milliseconds(2000));
  schedule.missed();
  EXPECT_EQ(schedule.settle_deadline(), std::nullopt);
  ASSERT_TRUE(schedule.may_request(kStart + milliseconds(2000)));
  schedule.request(kStart + milliseconds(2000), milliseconds(300));
  EXPECT_TRUE(schedule.answered(kStart + milliseconds(2100)));
  EXPECT_EQ(schedule.settle_deadline(), std::nullopt);  // nothing is out
  const Clock::time_point third = kStart + milliseconds(3000);
  schedule.request(third, milliseconds(300));
  schedule.missed();
  EXPECT_EQ(schedule.settle_deadline(), third + CursorReportSchedule::kLongestWait);
}

TEST(CursorReportScheduleTest, ATerminalThatNeverAnswersIsAskedLessAndLessOften) {
  CursorReportSchedule schedule;
  Clock::time_point now = kStart;
  milliseconds expected_expiry = CursorReportSchedule::kFirstExpiry;
  for (int miss = 1; miss <= 8; ++miss) {
    SCOPED_TRACE(miss);
    ASSERT_TRUE(schedule.may_request(now));
    schedule.request(now, milliseconds(300));
    schedule.missed();
    EXPECT_FALSE(schedule.may_request(now + expected_expiry - milliseconds(1)));
    now += expected_expiry;
    if (miss < 6) expected_expiry *= 2;
  }
  EXPECT_EQ(expected_expiry, CursorReportSchedule::kFirstExpiry * 32);
}

}  // namespace
}  // namespace querno::platform
