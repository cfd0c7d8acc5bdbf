// The first run a task performs from a moment it is placed at (a special event): where its
// exception rules put it, however many occurrences they skip first. Expected runs are worked by
// hand from the rules; weekdays checked against a calendar.
#include "scheduler/planned_runs.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "scheduler/tests/memory_store.h"
#include "scheduler/tests/test_tasks.h"

using namespace ov;
using namespace ov::scheduler;
using namespace ov::scheduler::testing;

namespace {

ScheduleRecord excluding(ScheduleRecord t, const char* shift, const std::function<void(ScheduleRecord&)>& rules) {
  t.ShiftType = shift;
  rules(t);
  return t;
}

void holidays(ScheduleRecord& t) { t.ExceptHolidays = 1; }
void weekends(ScheduleRecord& t) { t.ExceptWeekends = 1; }
void holidaysAndWeekends(ScheduleRecord& t) { t.ExceptHolidays = t.ExceptWeekends = 1; }
void nights(ScheduleRecord& t) {
  t.ExceptTime = 1;
  t.ExceptTimeBegin = at(21, 0);
  t.ExceptTimeEnd = at(6, 0);
}
void everyDay(ScheduleRecord& t) { t.ExceptOther = "YYYYYYY"; }

}  // namespace

TEST(FirstRunFrom, LandsWhereTheRulesPerformTheTaskHoweverManyOccurrencesTheySkip) {
  // Friday 24 December 2027 is a holiday (in one row every day to Saturday 1 January 2028 is);
  // 25 December is a Saturday.
  ClockAt clock(ymd(2027, 12, 1), at(12, 0));
  const int32_t eve = ymd(2027, 12, 24);
  const char* skip = "Skip (to next valid day)";
  struct Row {
    const char* name;
    ScheduleRecord placed;
    bool longHolidays;
    bool found;
    int32_t wantDate, wantTime;
    bool wantCopy;
  };
  const Row rows[] = {
      {"every minute, holiday, \"Skip\": the next day's first minute, 1,020 occurrences on",
       excluding(custom(1, "minute(s)", eve, at(7, 0)), skip, holidays), false, true, ymd(2027, 12, 25), at(0, 0),
       false},
      {"every minute, weekends, \"Skip\", from Saturday 10:00: Monday's first minute",
       excluding(custom(1, "minute(s)", ymd(2027, 12, 25), at(10, 0)), skip, weekends), false, true,
       ymd(2027, 12, 27), at(0, 0), false},
      {"every minute, holiday, \"Next day\": no copy where the task runs anyway",
       excluding(custom(1, "minute(s)", eve, at(7, 0)), "Next day", holidays), false, true, ymd(2027, 12, 25),
       at(0, 0), false},
      {"every minute, holiday, \"Previous day\": no copy where the task runs anyway",
       excluding(custom(1, "minute(s)", eve, at(7, 0)), "Previous day", holidays), false, true, ymd(2027, 12, 25),
       at(0, 0), false},
      {"every minute, holidays to 1 January and weekends: Monday 3 January, 13,980 occurrences on",
       excluding(custom(1, "minute(s)", eve, at(7, 0)), skip, holidaysAndWeekends), true, true, ymd(2028, 1, 3),
       at(0, 0), false},
      {"every hour, holidays to 1 January and weekends, \"Next day\": Monday 3 January",
       excluding(custom(1, "hour(s)", eve, at(7, 0)), "Next day", holidaysAndWeekends), true, true,
       ymd(2028, 1, 3), at(0, 0), false},
      {"every 7 minutes, holiday, \"Next day\": its own run at 00:02 comes before the copy at 07:00",
       excluding(custom(7, "minute(s)", eve, at(7, 0)), "Next day", holidays), false, true, ymd(2027, 12, 25),
       at(0, 2), false},
      {"weekly, holiday, \"Previous day\": the copy on the day before",
       excluding(custom(1, "week(s)", eve, at(9, 0)), "Previous day", holidays), false, true, ymd(2027, 12, 23),
       at(9, 0), true},
      {"daily, weekends, \"Skip\": a Saturday's event on Monday",
       excluding(custom(1, "day(s)", ymd(2027, 12, 25), at(10, 0)), skip, weekends), false, true, ymd(2027, 12, 27),
       at(10, 0), false},
      {"every two hours at 22:00 in excluded hours 21:00-06:00: out of the night at 06:00",
       excluding(custom(2, "hour(s)", ymd(2027, 12, 20), at(22, 0)), skip, nights), false, true, ymd(2027, 12, 21),
       at(6, 0), false},
      {"every minute, every day excluded: no run, and the search ends",
       excluding(custom(1, "minute(s)", eve, at(7, 0)), skip, everyDay), false, false, 0, 0, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    MemoryStore store;
    store.holidays = {eve};
    if (row.longHolidays)
      for (int32_t d = eve; d <= ymd(2028, 1, 1); ++d) store.holidays.insert(d);
    ScheduleRecord placed = row.placed;
    placed.ID = placed.OriginalID = 7;
    ScheduleRecord run;
    ASSERT_EQ(firstRunFrom(placed, store, run), row.found);
    EXPECT_TRUE(store.tasks.empty()) << "nothing is written";
    if (!row.found) continue;
    EXPECT_EQ(moment(run.Date, run.Time), moment(row.wantDate, row.wantTime));
    EXPECT_EQ(run.ScheduleType == "Once", row.wantCopy);
  }
}

// A task every minute whose rules skip a long span is followed across it as it is performed: the
// views list the first run after the span, not one before it.
TEST(FollowPlannedRuns, ASpanTheRulesSkipWholeIsCrossedToItsFirstRun) {
  ClockAt clock(ymd(2027, 12, 1), at(12, 0));
  MemoryStore store;
  for (int32_t d = ymd(2027, 12, 24); d <= ymd(2028, 1, 1); ++d) store.holidays.insert(d);
  ScheduleRecord t = excluding(custom(1, "minute(s)", ymd(2027, 12, 23), at(23, 58)), "Skip (to next valid day)",
                               holidaysAndWeekends);
  std::vector<std::string> runs;
  followPlannedRuns(t, ymd(2028, 1, 31), store, 100, [&](const ScheduleRecord& r) {
    runs.push_back(moment(r.Date, r.Time));
    return runs.size() < 4;
  });
  EXPECT_EQ(runs, (std::vector<std::string>{moment(ymd(2027, 12, 23), at(23, 58)),
                                            moment(ymd(2027, 12, 23), at(23, 59)),
                                            moment(ymd(2028, 1, 3), at(0, 0)), moment(ymd(2028, 1, 3), at(0, 1))}));
}

// A "Previous day" copy is made when the runner moves the task on to the excluded occurrence, at
// the moment of the run before it: the views list the copy only where that moment lies before it.
// Every 25 hours from Thursday 9 November 2028 23:59, Mondays and Tuesdays excluded: Monday 13th
// 02:59 goes to Sunday 12th 02:59 (made on Sunday at 01:59); Tuesday 14th 03:59 would go to Sunday
// 12th 03:59, passed when the runner comes to it on Monday at 02:59.
TEST(FollowPlannedRuns, APreviousDayCopyIsListedOnlyWhereTheRunnerMakesIt) {
  ClockAt clock(ymd(2028, 11, 9), at(23, 59));
  MemoryStore store;
  ScheduleRecord t = excluding(custom(25, "hour(s)", ymd(2028, 11, 9), at(23, 59)), "Previous day",
                               [](ScheduleRecord& r) { r.ExceptOther = "-YY----"; });
  t.ID = t.OriginalID = 3;
  std::vector<std::string> runs;
  followPlannedRuns(t, ymd(2028, 11, 16), store, 100, [&](const ScheduleRecord& r) {
    runs.push_back(moment(r.Date, r.Time));
    return true;
  });
  EXPECT_EQ(runs, (std::vector<std::string>{
                      moment(ymd(2028, 11, 9), at(23, 59)), moment(ymd(2028, 11, 11), at(0, 59)),
                      moment(ymd(2028, 11, 12), at(1, 59)), moment(ymd(2028, 11, 12), at(2, 59)),
                      moment(ymd(2028, 11, 15), at(4, 59)), moment(ymd(2028, 11, 16), at(5, 59))}));
}
