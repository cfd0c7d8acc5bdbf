// The recurrence rules: one next occurrence per schedule type for a task 30 days overdue, the
// backward-then-forward step of rescheduling, and the first run of a special event placed where
// its task's rules skip many occurrences.
#include <benchmark/benchmark.h>

#include <set>
#include <string_view>
#include <vector>

#include "platform/rt/date_time.h"
#include "scheduler/occurrence.h"
#include "scheduler/planned_runs.h"

using namespace ov;
using namespace ov::scheduler;

namespace {

constexpr int32_t at(int h, int m) { return (h * 60 + m) * 6000 + 1; }

ScheduleRecord makeTask(int kind) {
  ScheduleRecord t;
  t.Date = rt::DATE(3, 1, 2024);
  t.Time = at(10, 0);
  switch (kind) {
    case 0: t.ScheduleType = "Custom"; t.Every = 1; t.EveryType = "minute(s)"; break;
    case 1: t.ScheduleType = "Custom"; t.Every = 1; t.EveryType = "hour(s)"; break;
    case 2: t.ScheduleType = "Custom"; t.Every = 1; t.EveryType = "day(s)"; break;
    case 3: t.ScheduleType = "Custom"; t.Every = 1; t.EveryType = "week(s)"; break;
    case 4: t.ScheduleType = "Custom"; t.Every = 1; t.EveryType = "month(s)"; break;
    case 5: t.ScheduleType = "Monthly"; t.MonthRepeat = "Twice - 15th, Last"; break;
    case 6: t.ScheduleType = "Monthly"; t.MonthRepeat = "Once"; break;
    case 7: t.ScheduleType = "Yearly"; break;
    case 8: t.ScheduleType = "Day of Week"; t.Monday = t.Wednesday = t.Friday = 1; break;
    case 9: t.ScheduleType = "Day of Month"; t.Tuesday = 1; t.Every2nd = 1; break;
    case 10: t.ScheduleType = "Day of Month"; t.LastDayOfMonth = 1; break;
    case 11: t.ScheduleType = "Day of Month"; t.Monday = t.Tuesday = t.Wednesday = t.Thursday = t.Friday = 1; break;
  }
  return t;
}

const char* const kNames[] = {"every minute", "every hour",       "every day",    "every week",
                              "every month",  "semi-monthly",     "monthly",      "yearly",
                              "day of week",  "second Tuesday",   "month end",    "every weekday"};

// A task 30 days overdue moves to its next occurrence past now.
void BM_NextOccurrence30DaysOverdue(benchmark::State& state) {
  ScheduleRecord t = makeTask(int(state.range(0)));
  const int32_t date = t.Date, time = t.Time;
  const int32_t now = date + 30, nowTime = at(12, 34) + 5678;
  for (auto _ : state) {
    t.Date = date;
    t.Time = time;
    NextOccurrence(t, now, nowTime);
    benchmark::DoNotOptimize(t.Date);
  }
  state.SetLabel(kNames[state.range(0)]);
}
BENCHMARK(BM_NextOccurrence30DaysOverdue)->DenseRange(0, 11);

// Rescheduling a task due in 30 days to tomorrow: back, then forward.
void BM_RescheduleOneTask(benchmark::State& state) {
  ScheduleRecord t = makeTask(int(state.range(0)));
  const int32_t date = t.Date + 30, time = t.Time;
  const int32_t moment = t.Date + 1, momentTime = at(9, 0);
  for (auto _ : state) {
    t.Date = date;
    t.Time = time;
    ReschedulePreviousOccurrence(t, moment, momentTime);
    NextOccurrence(t, moment, momentTime);
    benchmark::DoNotOptimize(t.Date);
  }
  state.SetLabel(kNames[state.range(0)]);
}
BENCHMARK(BM_RescheduleOneTask)->DenseRange(0, 11);

// Holidays in memory; nothing is stored.
class HolidayStore final : public ExceptionStore {
 public:
  std::set<int32_t> holidays;
  bool isHoliday(int32_t date) override { return holidays.count(date) != 0; }
  bool fetchTask(int32_t, ScheduleRecord&) override { return false; }
  void deleteTask(int32_t) override {}
  int32_t insertCopy(const ScheduleRecord&, int32_t) override { return 0; }
  void writeLog(std::string_view, std::string_view) override {}
  bool hasOneTimeRunAt(const ScheduleRecord&, int32_t, int32_t) override { return false; }
};

// A task every minute placed on 24 December 2027 07:00, a holiday, every day to 1 January and the
// weekends excluded: its first run, 3 January 00:00, lies 13,980 occurrences on (range 0, "Skip";
// range 1, "Next day"). Range 2: every day excluded, the search gives up.
void BM_FirstRunPastHolidays(benchmark::State& state) {
  HolidayStore store;
  for (int32_t d = rt::DATE(12, 24, 2027); d <= rt::DATE(1, 1, 2028); ++d) store.holidays.insert(d);
  ScheduleRecord t;
  t.ScheduleType = "Custom";
  t.Every = 1;
  t.EveryType = "minute(s)";
  t.Date = rt::DATE(12, 24, 2027);
  t.Time = at(7, 0);
  t.ExceptHolidays = t.ExceptWeekends = 1;
  t.ShiftType = state.range(0) == 1 ? "Next day" : "Skip (to next valid day)";
  if (state.range(0) == 2) t.ExceptOther = "YYYYYYY";
  rt::setTestClock(rt::DATE(12, 1, 2027), at(12, 0));
  for (auto _ : state) {
    ScheduleRecord run;
    benchmark::DoNotOptimize(firstRunFrom(t, store, run));
  }
  rt::clearTestClock();
}
BENCHMARK(BM_FirstRunPastHolidays)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

}  // namespace
