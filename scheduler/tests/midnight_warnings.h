// Advance warnings whose distance from the occurrence crosses midnight, one way or the other, as a
// task moves on to its next occurrence: shared by the runner's and Reschedule All's tests, which
// must both store the warning as a date and a time of that day.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "scheduler/schedule_record.h"
#include "scheduler/tests/test_tasks.h"

namespace ov::scheduler::testing {

constexpr int64_t kMinute = 6000, kHour = 360000;

// The moment `distance` centiseconds before (date, time), as a date and a time of its day: plain
// arithmetic on the moments, apart from the code under test.
inline std::pair<int32_t, int32_t> momentBefore(int32_t date, int32_t time, int64_t distance) {
  const int64_t day = rt::kCentisecondsPerDay;
  const int64_t cs = int64_t(date) * day + (time - 1) - distance;
  return {int32_t(cs / day), int32_t(cs % day + 1)};
}

struct MidnightWarning {
  std::string name;
  ScheduleRecord task;       // on the occurrence that runs (or that Reschedule All moves from)
  int64_t distance;          // the warning's distance before the occurrence
  int32_t wantDate, wantTime;  // the occurrence after it
};

// The day of the cases: Wednesday 10 March 2027 (no weekend or holiday near it).
inline std::vector<MidnightWarning> midnightWarnings() {
  const int32_t d = ymd(2027, 3, 10);
  auto nights = [](ScheduleRecord t) {
    t.ExceptTime = 1;
    t.ExceptTimeBegin = at(21, 0);
    t.ExceptTimeEnd = at(6, 0);
    return t;
  };
  ScheduleRecord semiMonthly = task("Monthly", ymd(2027, 3, 1), at(0, 30));
  semiMonthly.MonthRepeat = "Twice - 1st, 15th";
  return {
      {"every 12 hours, warned an hour ahead: from 00:30 (warned the day before) to 12:30",
       custom(12, "hour(s)", d, at(0, 30)), kHour, d, at(12, 30)},
      {"every 12 hours, warned an hour ahead: from 12:30 to 00:30 the next day (warned the day before it)",
       custom(12, "hour(s)", d, at(12, 30)), kHour, d + 1, at(0, 30)},
      {"every 30 minutes, warned 40 minutes ahead: over midnight to 00:20, warned at 23:40",
       custom(30, "minute(s)", d, at(23, 50)), 40 * kMinute, d + 1, at(0, 20)},
      {"every 30 minutes, warned 40 minutes ahead: from 00:10 to 00:40, warned at midnight itself",
       custom(30, "minute(s)", d + 1, at(0, 10)), 40 * kMinute, d + 1, at(0, 40)},
      {"every 2 hours, nights excluded, warned 8 hours ahead: stepped out to 06:00, warned the evening before",
       nights(custom(2, "hour(s)", d, at(20, 0))), 8 * kHour, d + 1, at(6, 0)},
      {"every 2 hours, nights excluded, warned 7 hours ahead: from 06:00 (warned the day before) to 08:00",
       nights(custom(2, "hour(s)", d, at(6, 0))), 7 * kHour, d, at(8, 0)},
      {"1st and 15th at 00:30, warned an hour ahead: the 15th, warned the evening of the 14th", semiMonthly, kHour,
       ymd(2027, 3, 15), at(0, 30)},
  };
}

// The task of a case with its warning set at the case's distance before its occurrence.
inline ScheduleRecord warnedTask(const MidnightWarning& c) {
  ScheduleRecord t = c.task;
  const auto [date, time] = momentBefore(t.Date, t.Time, c.distance);
  t.AdvanceWarnDate = date;
  t.AdvanceWarnTime = time;
  return t;
}

}  // namespace ov::scheduler::testing
