/*
 * Checks how a task's exceptions (a time window and excluded days) are judged by exceptionTest and
 * carried out by ApplyExceptions. Each case builds a ScheduleRecord and a MemoryStore that holds
 * the holidays, the stored tasks and the log, makes the call, then reads the result from both the
 * record and the store. A task caught by its window is moved out of it. One caught on an excluded
 * day keeps its date, is marked to be skipped once, and may get a one-time copy on a nearby day,
 * linked through ExceptionLink. ApplyExceptions works on the record it is handed, so a test that
 * needs the stored task up to date writes it back itself. Where a copy's moment is weighed against
 * the present, ClockAt fixes the clock first.
 */
#include "scheduler/exceptions.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "scheduler/tests/recording_host.h"
#include "scheduler/occurrence.h"
#include "scheduler/tests/memory_store.h"
#include "scheduler/tests/test_tasks.h"

using namespace ov;
using namespace ov::scheduler;
using namespace ov::scheduler::testing;

namespace {

// Takes the record by value, so a base task can be wrapped in a window inside a table row. A begin
// later than the end means a window across midnight, and an end of 0 means the end of the day.
ScheduleRecord withWindow(ScheduleRecord t, int32_t begin, int32_t end) {
  t.ExceptTime = 1;
  t.ExceptTimeBegin = begin;
  t.ExceptTimeEnd = end;
  return t;
}

// 25 December 2023 and 1 January 2024 are Mondays; 23 and 24 December 2023 a weekend.
const int32_t kXmas = ymd(2023, 12, 25), kNewYear = ymd(2024, 1, 1);

}  // namespace

// The answer is a sum: 1 for the time window, 2 for an excluded day. Saturday 23 December at 10:00
// with weekends excluded and a 09:00-11:00 window gives 1 + 2 = 3, while the same Saturday without
// a window gives 2.
TEST(ExceptionTest, WindowsAndDays) {
  struct Row {
    const char* name;
    ScheduleRecord task;
    int want;
  };
  auto daily = [](int32_t date, int32_t time) { return custom(1, "day(s)", date, time); };
  // The day helpers set no window, so a hit from them can only add the 2.
  auto weekends = [&](int32_t date) {
    ScheduleRecord t = daily(date, at(10, 0));
    t.ExceptWeekends = 1;
    return t;
  };
  auto holidays = [&](int32_t date) {
    ScheduleRecord t = daily(date, at(10, 0));
    t.ExceptHolidays = 1;
    return t;
  };
  // The seven places of the text run from Sunday to Saturday, which makes the third one Tuesday.
  // The row with "-Y-Y---" marks Monday and Wednesday, the two neighbours, so a lookup that is off
  // by one place would show.
  auto other = [&](int32_t date, const char* days) {
    ScheduleRecord t = daily(date, at(10, 0));
    t.ExceptOther = days;
    return t;
  };
  // A plain working day that is not in the holiday list, so the window rows can score nothing but
  // the 1.
  const int32_t tuesday = ymd(2024, 1, 2);
  // The two kinds of window treat their ends differently. Across midnight both ends are outside
  // (22:00 and 06:00 give 0), within one day both are inside (09:00 and 17:00 give 1). A change to
  // the comparison has to keep both halves.
  const Row rows[] = {
      {"22:00-06:00: 23:00 is inside", withWindow(daily(tuesday, at(23, 0)), at(22, 0), at(6, 0)), 1},
      {"22:00-06:00: 05:00 is inside", withWindow(daily(tuesday, at(5, 0)), at(22, 0), at(6, 0)), 1},
      {"22:00-06:00: 12:00 is outside", withWindow(daily(tuesday, at(12, 0)), at(22, 0), at(6, 0)), 0},
      {"22:00-06:00: 22:00 itself is outside", withWindow(daily(tuesday, at(22, 0)), at(22, 0), at(6, 0)), 0},
      {"22:00-06:00: 06:00 itself is outside", withWindow(daily(tuesday, at(6, 0)), at(22, 0), at(6, 0)), 0},
      {"09:00-17:00: 09:00 is inside", withWindow(daily(tuesday, at(9, 0)), at(9, 0), at(17, 0)), 1},
      {"09:00-17:00: 17:00 is inside", withWindow(daily(tuesday, at(17, 0)), at(9, 0), at(17, 0)), 1},
      {"end 0 is the end of the day", withWindow(daily(tuesday, at(23, 59, 59, 99)), at(20, 0), 0), 1},
      {"weekend: Saturday", weekends(ymd(2023, 12, 23)), 2},
      {"weekend: Monday", weekends(kXmas), 0},
      {"holiday on the date", holidays(kXmas), 2},
      {"holiday elsewhere", holidays(tuesday), 0},
      {"Y at Tuesday's place (the third)", other(tuesday, "--Y----"), 2},
      {"Y elsewhere", other(tuesday, "-Y-Y---"), 0},
      {"time and day together", withWindow(weekends(ymd(2023, 12, 23)), at(9, 0), at(11, 0)), 3},
  };
  MemoryStore store;
  store.holidays = {kXmas};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The row is const and exceptionTest writes to the record it is given, so it gets a copy.
    ScheduleRecord t = row.task;
    EXPECT_EQ(exceptionTest(t, store), row.want);
  }
}

// exceptionTest is more than a query: it corrects contradictory or meaningless settings in the
// record itself, and callers see the corrected fields afterwards.
TEST(ExceptionTest, StoresWhatItNormalises) {
  MemoryStore store;
  // This Monday at 10:00 would hit both the window and the "Y" for its day, so a result of 0 can
  // come only from the rule for the schedule type.
  ScheduleRecord weekly = withWindow(dayOfWeek("-M-----", kXmas, at(10, 0)), at(9, 0), at(11, 0));
  weekly.ExceptWeekends = weekly.ExceptHolidays = 1;
  weekly.ExceptOther = "YYYYYYY";
  EXPECT_EQ(exceptionTest(weekly, store), 0) << "Day of Week tasks have no exceptions";
  EXPECT_FALSE(weekly.ExceptTime || weekly.ExceptWeekends || weekly.ExceptHolidays || weekly.ExceptTimeBegin ||
               weekly.ExceptTimeEnd || !weekly.ExceptOther.isBlank());

  ScheduleRecord endless = withWindow(custom(1, "day(s)", kXmas, at(10, 0)), at(20, 0), 0);
  exceptionTest(endless, store);
  // 24 x 60 x 60 x 100 = 8640000 centiseconds, the last moment of the day. With the end stored as
  // 0, a begin of 20:00 would look later than the end, like a window across midnight.
  EXPECT_EQ(endless.ExceptTimeEnd, 8640000);

  // Excluding weekends and weekdays together would leave no day to run on, so one of the two has
  // to give way.
  ScheduleRecord both = custom(1, "day(s)", kXmas, at(10, 0));
  both.ExceptWeekends = both.ExceptWeekdays = 1;
  EXPECT_EQ(exceptionTest(both, store), 0) << "weekends win: a Monday is no longer excluded";
  EXPECT_EQ(both.ExceptWeekdays, 0);
}

TEST(ApplyExceptions, TimeWindow) {
  struct Row {
    const char* name;
    ScheduleRecord task;
    int32_t wantDate, wantTime;
    bool wantSkip;
  };
  const int32_t d = ymd(2024, 1, 2);
  // In the first row 09:30 to 12:00 are all inside, the end included, so the seventh step, 12:30,
  // is the first free one. The second row does not expect 17:01, the next whole minute: there the
  // stepping is given up and the task is put right behind the window. In the row from 20:00 to the
  // end of the day, the daily task is one day on at d + 1, and one centisecond past 24:00 of that
  // day is time 1 of d + 2.
  const Row rows[] = {
      {"every 30 minutes steps out of 08:00-12:00", withWindow(custom(30, "minute(s)", d, at(9, 0)), at(8, 0), at(12, 0)),
       d, at(12, 30), false},
      {"every minute in 09:00-17:00: one centisecond after 17:00 (the end is inside)",
       withWindow(custom(1, "minute(s)", d, at(9, 0)), at(9, 0), at(17, 0)), d, at(17, 0) + 1, false},
      {"daily at 23:00 in 22:00-06:00: at 06:00 itself the next day (the end is outside)",
       withWindow(custom(1, "day(s)", d, at(23, 0)), at(22, 0), at(6, 0)), d + 1, at(6, 0), false},
      {"every minute in 22:00-06:00: at 06:00 itself the next day",
       withWindow(custom(1, "minute(s)", d, at(23, 0)), at(22, 0), at(6, 0)), d + 1, at(6, 0), false},
      {"window to the end of the day: carried to the next day",
       withWindow(custom(1, "day(s)", d, at(21, 0)), at(20, 0), 0), d + 2, 1, false},
      {"a window over the whole day: skipped, never left inside unmarked",
       withWindow(custom(1, "minute(s)", d, at(10, 0)), 0, 0), d + 1, 1, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    MemoryStore store;
    ScheduleRecord t = row.task;
    // A shift is set as well, so that the empty store checked below shows that a window alone
    // makes no copy, whatever the shift says.
    t.ShiftType = "Next day";
    t.ExceptWeekends = 1;  // no weekend in sight: the day rules don't hit
    ApplyExceptions(t, store);
    // Date and time are compared as one moment because leaving a window can carry the task over
    // midnight.
    EXPECT_EQ(moment(t.Date, t.Time), moment(row.wantDate, row.wantTime));
    EXPECT_EQ(t.SkipNextTime, row.wantSkip ? 1 : 0);
    EXPECT_TRUE(store.tasks.empty()) << "no copy for a time window";
  }
}

TEST(ApplyExceptions, AbandonedSteppingRestoresCompleted) {
  // Every day at 10:00 inside 09:00-11:00: the steps run past the expiry and are thrown away.
  MemoryStore store;
  // A daily step keeps the time at 10:00, so no number of steps leads out of the window. The steps
  // of 3 to 12 January still lie before the expiry, and the one of 13 January passes it.
  ScheduleRecord t = withWindow(custom(1, "day(s)", ymd(2024, 1, 2), at(10, 0)), at(9, 0), at(11, 0));
  t.ExpiryDate = ymd(2024, 1, 12);
  t.ExpiryTime = at(23, 0);
  ApplyExceptions(t, store);
  // The fallback starts again from the task as it was, not from where the stepping stopped: one
  // day on, just behind 11:00, and well before the expiry.
  EXPECT_EQ(moment(t.Date, t.Time), moment(ymd(2024, 1, 3), at(11, 0) + 1));
  // Were the mark from the abandoned steps kept, the task would count as finished although it
  // still has runs ahead.
  EXPECT_EQ(t.Completed, 0);
}

TEST(ApplyExceptions, InvalidUnitsShownOnceForTheWholeStepping) {
  MemoryStore store;
  RecordingHost host;
  // "sec" is not a unit the scheduler knows. Leaving the window takes repeated steps, and each of
  // them could raise the same message again; the user is to see it once.
  ScheduleRecord t = withWindow(custom(1, "sec", ymd(2024, 1, 2), at(10, 0)), at(9, 0), at(11, 0));
  ApplyExceptions(t, store);
  EXPECT_EQ(host.titles(), std::vector<std::string>{"Invalid Units"});
  // Even without a usable unit the task must end up outside its window or be marked to be skipped.
  EXPECT_FALSE(isInTimeWindow(t, t.Time) && !t.SkipNextTime);
}

TEST(ApplyExceptions, ExcludedDaysAndShiftedCopies) {
  // Earlier than every date in the table, so no copy is refused because its moment has passed.
  const ClockAt clock(ymd(2023, 12, 1), at(8, 0));
  struct Row {
    const char* name;
    const char* shift;
    int32_t date;
    bool weekends, holidays;
    const char* other;
    int32_t wantCopyDate;  // 0: no copy
    // Weekly by default: the task then has no run of its own on the days next to the excluded one,
    // and a copy is really needed. The last rows override both fields.
    const char* unit = "week(s)";
    int every = 1;
  };
  // A copy is made only where the task would not run anyway. From 25 December 10:00, every 8 hours
  // gives 18:00, 02:00 and 10:00 on the 26th, the copy's very moment, so none is made. Every 7
  // hours gives 17:00, 00:00, 07:00 and 14:00, which misses 10:00, so one is. Every 3 days leads
  // to the 28th, so the 26th needs a copy too.
  const Row rows[] = {
      {"holiday, next day: the next day", "Next day", kXmas, false, true, "", ymd(2023, 12, 26)},
      {"holiday, next day, past further holidays", "Next day", ymd(2023, 12, 31), false, true, "", ymd(2024, 1, 2)},
      {"Saturday, previous day: Friday", "Previous day", ymd(2023, 12, 23), true, false, "", ymd(2023, 12, 22)},
      {"Sunday, next day, holiday Monday: Tuesday", "Next day", ymd(2023, 12, 24), true, true, "", ymd(2023, 12, 26)},
      {"lower case shift letter", "next day", kXmas, false, true, "", ymd(2023, 12, 26)},
      {"skip: no copy", "Skip (to next valid day)", kXmas, false, true, "", 0},
      {"every weekday excluded, previous day: the excluded day itself", "Previous day", kXmas, false, false,
       "YYYYYYY", kXmas},
      // The task itself runs at the copy's moment: a copy would perform it twice at once.
      {"daily, next day: runs there anyway, no copy", "Next day", kXmas, false, true, "", 0, "day(s)"},
      {"daily, previous day: runs there anyway, no copy", "Previous day", ymd(2023, 12, 23), true, false, "", 0,
       "day(s)"},
      {"every 3 days, next day: not a day of its own, a copy", "Next day", kXmas, false, true, "", ymd(2023, 12, 26),
       "day(s)", 3},
      {"every 8 hours, next day: one of its own times there, no copy", "Next day", kXmas, false, true, "", 0,
       "hour(s)", 8},
      {"every 7 hours, next day: off its own times there, a copy", "Next day", kXmas, false, true, "",
       ymd(2023, 12, 26), "hour(s)", 7},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    MemoryStore store;
    // 31 December and 1 January follow each other, so a shift to the next day has to search on
    // past the second holiday to 2 January.
    store.holidays = {kXmas, ymd(2023, 12, 31), kNewYear};
    ScheduleRecord t = custom(row.every, row.unit, row.date, at(10, 0));
    t.ID = 7;
    t.OriginalID = 7;
    t.TaskType = "Display Message";
    t.Message = "Pay the rent";
    t.ShiftType = row.shift;
    t.ExceptWeekends = row.weekends;
    t.ExceptHolidays = row.holidays;
    t.ExceptOther = row.other;
    store.tasks[7] = t;
    // Script items are kept in the store under the task's number and not in the record, so copying
    // the record alone would leave the copy without its script.
    store.scriptItems[7] = 3;
    ApplyExceptions(t, store);
    EXPECT_EQ(t.Date, row.date) << "the task keeps its occurrence";
    EXPECT_EQ(t.SkipNextTime, 1) << "and skips it once";
    const auto copies = store.onceCopies();
    if (row.wantCopyDate == 0) {
      EXPECT_TRUE(copies.empty());
      EXPECT_EQ(t.ExceptionLink, 0);
      continue;
    }
    // Fatal on purpose, because the first element is read right below.
    ASSERT_EQ(copies.size(), 1u);
    const ScheduleRecord& c = *copies[0];
    EXPECT_EQ(c.Date, row.wantCopyDate);
    EXPECT_EQ(c.Time, at(10, 0));
    // The copy starts from the task's fields, but the skip mark and the link must not come along:
    // with the mark set, the copy would be passed over as well and the run lost.
    EXPECT_EQ(c.SkipNextTime, 0);
    EXPECT_EQ(c.ExceptionLink, 0);
    EXPECT_EQ(c.Message, "Pay the rent");
    EXPECT_EQ(t.ExceptionLink, c.ID);
    EXPECT_EQ(store.scriptItems[c.ID], 3) << "the copy runs the task's script";
  }
}

TEST(ApplyExceptions, FailedInsertLeavesNoLinkButStillSkips) {
  MemoryStore store;
  store.holidays = {kXmas};
  store.failInserts = true;
  ScheduleRecord t = custom(1, "day(s)", kXmas, at(10, 0));
  t.ExceptHolidays = 1;
  t.ShiftType = "Next day";
  ApplyExceptions(t, store);
  EXPECT_EQ(t.SkipNextTime, 1);
  EXPECT_EQ(t.ExceptionLink, 0);
}

TEST(ApplyExceptions, WeeklyMondayWithTwoHolidaysRunsOnBothNextDays) {
  const ClockAt clock(ymd(2023, 12, 1), at(8, 0));
  // The task runs on Monday 18 December; the runner moves it on and applies the exceptions after
  // each occurrence. The copy for 25 December must survive the shift for 1 January.
  MemoryStore store;
  store.holidays = {kXmas, kNewYear};
  ScheduleRecord t = custom(1, "week(s)", ymd(2023, 12, 18), at(9, 0));
  t.ID = t.OriginalID = 1;
  t.ExceptHolidays = 1;
  t.ShiftType = "Next day";
  store.tasks[1] = t;
  // The first round moves the task from 18 to 25 December and puts a copy on the 26th. The second
  // moves it on to 1 January and puts one on 2 January, while the first copy is still pending.
  for (int32_t runAt : {ymd(2023, 12, 18), kXmas}) {
    ASSERT_EQ(t.Date, runAt);
    NextOccurrence(t, runAt, at(9, 0));
    // The mark belongs to the occurrence just dealt with. Left set, it would also cover the next
    // one, even on a day that is not excluded.
    t.SkipNextTime = 0;
    ApplyExceptions(t, store);
    store.tasks[1] = t;
  }
  EXPECT_EQ(t.Date, kNewYear);
  EXPECT_EQ(t.SkipNextTime, 1);
  std::vector<int32_t> copyDates;
  for (const ScheduleRecord* c : store.onceCopies()) copyDates.push_back(c->Date);
  EXPECT_EQ(copyDates, (std::vector<int32_t>{ymd(2023, 12, 26), ymd(2024, 1, 2)}));
}

TEST(ApplyExceptions, SameOccurrenceStoredAgain) {
  const ClockAt clock(ymd(2023, 12, 1), at(8, 0));
  // Leaves the weekly task on the holiday with its shift applied: marked to be skipped, linked to
  // a copy on 26 December, and stored in that state. With copyHasRun the stored copy counts as
  // done.
  auto setUp = [](MemoryStore& store, bool copyHasRun) {
    store.holidays = {kXmas};
    ScheduleRecord t = custom(1, "week(s)", kXmas, at(9, 0));
    t.ID = t.OriginalID = 1;
    t.ExceptHolidays = 1;
    t.ShiftType = "Next day";
    store.tasks[1] = t;
    ApplyExceptions(t, store);
    store.tasks[1] = t;
    if (copyHasRun) store.tasks[t.ExceptionLink].Completed = 1;
    return t;
  };
  {
    SCOPED_TRACE("stored again on the holiday: the pending copy is replaced");
    MemoryStore store;
    ScheduleRecord t = setUp(store, false);
    // The text marks the first copy, so a replacement is recognised even if the store gives it the
    // same number.
    store.tasks[t.ExceptionLink].Description = "first copy";
    ApplyExceptions(t, store, ExceptionPass::SameOccurrence);
    const auto copies = store.onceCopies();
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_TRUE(copies[0]->Description.isBlank()) << "the first copy is gone";
    EXPECT_EQ(t.ExceptionLink, copies[0]->ID);
  }
  {
    SCOPED_TRACE("a copy that has run is history and stays");
    MemoryStore store;
    ScheduleRecord t = setUp(store, true);
    // Remembered before the call, which may change the link.
    const int32_t first = t.ExceptionLink;
    ApplyExceptions(t, store, ExceptionPass::SameOccurrence);
    EXPECT_EQ(store.tasks.count(first), 1u);
  }
  {
    SCOPED_TRACE("edited off the holiday: the skip and the pending copy go");
    MemoryStore store;
    ScheduleRecord t = setUp(store, false);
    const int32_t first = t.ExceptionLink;
    // A Monday that is no holiday. The skip mark came from the shift, so it must go together with
    // the copy; otherwise the task would miss a run that nothing excludes.
    t.Date = ymd(2024, 1, 8);
    ApplyExceptions(t, store, ExceptionPass::SameOccurrence);
    EXPECT_EQ(t.SkipNextTime, 0);
    EXPECT_EQ(t.ExceptionLink, 0);
    EXPECT_EQ(store.tasks.count(first), 0u);
  }
  {
    SCOPED_TRACE("a link to another task's record is never deleted");
    MemoryStore store;
    ScheduleRecord t = setUp(store, false);
    store.tasks[t.ExceptionLink].OriginalID = 99;  // the number now belongs to someone else
    const int32_t first = t.ExceptionLink;
    ApplyExceptions(t, store, ExceptionPass::SameOccurrence);
    EXPECT_EQ(store.tasks.count(first), 1u);
  }
  {
    SCOPED_TRACE("without a shift the user's own skip stays");
    MemoryStore store;
    // Here the link is 0, so the mark cannot stem from a shift and must be left alone.
    ScheduleRecord t = custom(1, "week(s)", ymd(2024, 1, 8), at(9, 0));
    t.ExceptHolidays = 1;
    t.SkipNextTime = 1;
    ApplyExceptions(t, store, ExceptionPass::SameOccurrence);
    EXPECT_EQ(t.SkipNextTime, 1);
  }
}

// Checks one invariant over 3000 random tasks: after ApplyExceptions a task lies outside its
// window or is marked to be skipped. The seed is fixed, so a failure comes back on the next run,
// and the message prints the task's number and settings.
TEST(ApplyExceptions, NeverLeavesATaskInsideItsWindowUnlessSkipped) {
  std::mt19937 rng(424242);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  const char* units[] = {"minute(s)", "hour(s)", "day(s)", "week(s)", "month(s)", "year(s)", "sec"};
  // "Custom" stands here three times to be drawn more often, since it is the type that uses Every
  // and the units.
  const char* types[] = {"Custom", "Custom", "Custom", "Monthly", "Yearly", "Day of Month", "Day of Week", "Once"};
  RecordingHost host;  // "Invalid Units" comes for the tasks with the unit "sec"
  for (int i = 0; i < 3000; ++i) {
    MemoryStore store;
    for (int h = 0; h < 20; ++h) store.holidays.insert(ymd(2024, 1, 1) + pick(0, 400));
    const int32_t date = ymd(2024, 1, 1) + pick(0, 365);
    // Times run from 1 to 8640000, in centiseconds.
    ScheduleRecord t = task(types[pick(0, 7)], date, pick(1, 8640000));
    // An interval of 0 can be drawn too, so a step that does not advance must not keep the
    // stepping going for ever.
    t.Every = pick(0, 3000);
    t.EveryType = units[pick(0, 6)];
    setWeekdays(t, pick(0, 1) ? "-MTWTF-" : "S-----S");
    setWeeks(t, pick(0, 1) ? "-2---" : "-----");
    t.LastDayOfMonth = pick(0, 4) == 0;
    t.ExceptTime = 1;
    t.ExceptTimeBegin = pick(0, 8640000);
    // Begin and end are drawn independently, so windows across midnight come up as well as those
    // within a day. About a quarter of the tasks get the end 0, the end of the day.
    t.ExceptTimeEnd = pick(0, 3) == 0 ? 0 : pick(0, 8640000);
    t.ExceptWeekends = pick(0, 1);
    t.ExceptHolidays = pick(0, 1);
    t.ShiftType = pick(0, 1) ? "Next day" : "Previous day";
    ApplyExceptions(t, store);
    // Asked after the call, when an end of 0 has already been replaced in the record.
    ASSERT_FALSE(isInTimeWindow(t, t.Time) && !t.SkipNextTime)
        << "task " << i << " " << t.ScheduleType.str() << " every " << t.Every << " " << t.EveryType.str()
        << " at " << moment(t.Date, t.Time) << " window " << t.ExceptTimeBegin << "-" << t.ExceptTimeEnd;
  }
}

namespace {

// A weekly Monday task at 09:00 with holidays excluded and "Next day", as the runner leaves it
// after 18 and 25 December 2023 (25 December a holiday): on 1 January, its copy for 26 December
// pending and linked.
ScheduleRecord weeklyMovedPastItsShift(MemoryStore& store) {
  // With 1 January left out, the second round finds nothing to shift, and the link still leads to
  // the copy for 26 December.
  store.holidays = {kXmas};
  ScheduleRecord t = custom(1, "week(s)", ymd(2023, 12, 18), at(9, 0));
  t.ID = t.OriginalID = 1;
  t.Description = "Standup";
  t.ExceptHolidays = 1;
  t.ShiftType = "Next day";
  store.tasks[1] = t;
  for (int32_t runAt : {ymd(2023, 12, 18), kXmas}) {
    // The clock stands at each run, so the copy for the 26th lies ahead when it is made.
    const ClockAt clock(runAt, at(9, 0));
    NextOccurrence(t, runAt, at(9, 0));
    t.SkipNextTime = 0;
    ApplyExceptions(t, store);
    store.tasks[1] = t;
  }
  return t;
}

}  // namespace

// The pending copy replaces the skipped run of 25 December. Saving keeps it as long as the edited
// schedule still has an occurrence on that day, whatever else was changed.
TEST(ApplyExceptions, SavingATaskKeepsTheCopyOfAnOccurrenceItHasMovedPast) {
  struct Row {
    const char* name;
    std::function<void(ScheduleRecord&)> edit;
    bool copyKept;
  };
  // Every two weeks counted back from 1 January gives 18 December and skips the 25th, so the copy
  // no longer stands for anything. A new time or message leaves the Monday an occurrence.
  const Row rows[] = {
      {"saved unchanged", [](ScheduleRecord&) {}, true},
      {"message edited", [](ScheduleRecord& t) { t.Message = "Room 4"; }, true},
      {"time changed", [](ScheduleRecord& t) { t.Time = at(10, 0); }, true},
      {"skip marked by the user", [](ScheduleRecord& t) { t.SkipNextTime = 1; }, true},
      {"holidays no longer excluded: the skipped Monday still gets its run", [](ScheduleRecord& t) { t.ExceptHolidays = 0; },
       true},
      {"every two weeks from 1 January: 25 December is no longer an occurrence",
       [](ScheduleRecord& t) { t.Every = 2; }, false},
      {"moved to Wednesday 3 January: Mondays are no longer occurrences",
       [](ScheduleRecord& t) { t.Date = ymd(2024, 1, 3); }, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    MemoryStore store;
    ScheduleRecord t = weeklyMovedPastItsShift(store);
    ASSERT_EQ(t.Date, kNewYear);
    // Kept apart from the record, because the link is set to 0 when the copy is removed.
    const int32_t copy = t.ExceptionLink;
    ASSERT_NE(copy, 0);
    ASSERT_EQ(store.tasks[copy].Date, ymd(2023, 12, 26));
    // The edit is tried on a scratch record first, since one row sets the mark itself; the
    // expected value is the mark after the edit and before the save.
    const bool skipBefore = [&] {
      ScheduleRecord edited = t;
      row.edit(edited);
      return edited.SkipNextTime != 0;
    }();

    const ClockAt clock(kXmas, at(12, 0));  // saved on Christmas Day, after the skipped 09:00
    row.edit(t);
    ApplyExceptions(t, store, ExceptionPass::SameOccurrence);

    EXPECT_EQ(store.tasks.count(copy), row.copyKept ? 1u : 0u);
    EXPECT_EQ(t.ExceptionLink, row.copyKept ? copy : 0);
    EXPECT_EQ(t.SkipNextTime != 0, skipBefore) << "the task's own skip mark is its user's";
    if (row.copyKept) {
      EXPECT_TRUE(store.log.empty());
    } else {
      // Removing a copy takes away a run the user may be counting on, so it leaves one line in the
      // log that names the task.
      ASSERT_EQ(store.log.size(), 1u);
      EXPECT_EQ(store.log[0].first, "Shifted copy removed");
      // Finding the text at position 0 makes this a test of how the line begins.
      EXPECT_EQ(store.log[0].second.rfind("Standup (", 0), 0u) << store.log[0].second;
    }
  }
}

TEST(ApplyExceptions, SavingKeepsTheSkipMarkUnlessAPendingCopyOfItsOccurrenceWentAway) {
  // The task stands on Monday 8 January 2024 (no holiday) with the user's skip mark and a link
  // left from an earlier shift; what the link leads to decides nothing about the mark.
  struct Row {
    const char* name;
    bool copyThere;
    std::function<void(ScheduleRecord&)> copyState;
    bool copyKept;
    int32_t wantLink;
  };
  // Only a pending copy that belongs to this task keeps its link. In the other rows the link is
  // cleared, yet a record that exists is never deleted.
  const Row rows[] = {
      {"link to a copy that is gone", false, [](ScheduleRecord&) {}, false, 0},
      {"link to a copy that has run", true, [](ScheduleRecord& c) { c.Completed = 1; }, true, 0},
      {"link to another task's record", true, [](ScheduleRecord& c) { c.OriginalID = 99; }, true, 0},
      {"link to a pending copy of an earlier occurrence", true, [](ScheduleRecord&) {}, true, 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const ClockAt clock(ymd(2024, 1, 3), at(12, 0));
    MemoryStore store;
    store.holidays = {kXmas};
    ScheduleRecord t = custom(1, "week(s)", ymd(2024, 1, 8), at(9, 0));
    t.ID = t.OriginalID = 1;
    t.ExceptHolidays = 1;
    t.ShiftType = "Next day";
    t.ExceptionLink = 2;
    t.SkipNextTime = 1;
    store.tasks[1] = t;
    if (row.copyThere) {
      // Starting from the task gives the copy the OriginalID 1 that marks it as this task's own;
      // the third row changes it to 99 to break that tie.
      ScheduleRecord c = t;
      c.ID = 2;
      c.ScheduleType = "Once";
      // The copy stands for Monday 25 December, an earlier occurrence of the same weekly series,
      // and not for 8 January, where the task is now.
      c.Date = ymd(2023, 12, 26);
      c.ExceptionLink = 0;
      c.SkipNextTime = 0;
      row.copyState(c);
      store.tasks[2] = c;
    }
    ApplyExceptions(t, store, ExceptionPass::SameOccurrence);
    EXPECT_EQ(t.SkipNextTime, 1);
    EXPECT_EQ(t.ExceptionLink, row.wantLink);
    EXPECT_EQ(store.tasks.count(2), row.copyKept ? 1u : 0u);
    EXPECT_TRUE(store.log.empty());
  }
}

TEST(ApplyExceptions, ANewTaskMadeFromAnotherNeverReachesThatOnesCopy) {
  // The reschedule wizard and a copy start from the source task's record, link included.
  const ClockAt clock(ymd(2023, 12, 20), at(12, 0));
  MemoryStore store;
  store.holidays = {kXmas};
  ScheduleRecord source = custom(1, "week(s)", kXmas, at(9, 0));
  source.ID = source.OriginalID = 1;
  source.ExceptHolidays = 1;
  source.ShiftType = "Next day";
  store.tasks[1] = source;
  ApplyExceptions(source, store, ExceptionPass::SameOccurrence);
  store.tasks[1] = source;
  const int32_t copy = source.ExceptionLink;
  ASSERT_NE(copy, 0);

  // The new record still carries OriginalID 1 and the link, just like its source, so these two
  // alone cannot show whose copy it is. Its own number, 50, is what differs.
  ScheduleRecord made = source;  // numbered 50, not stored yet
  made.ID = 50;
  // A Wednesday without a holiday: for the source itself such a move would remove the pending
  // copy.
  made.Date = ymd(2023, 12, 27);
  ApplyExceptions(made, store, ExceptionPass::SameOccurrence);
  EXPECT_EQ(store.tasks.count(copy), 1u) << "the source's pending copy stays";
  EXPECT_EQ(made.ExceptionLink, 0);
  EXPECT_EQ(made.SkipNextTime, source.SkipNextTime) << "nothing of the source's shift is undone on the new task";
}

TEST(ApplyExceptions, APreviousDayCopyWhoseMomentHasPassedIsNotMade) {
  // Monday 25 December 2023 at 09:00 is a holiday; "Previous day" puts the copy on Sunday 24th 09:00.
  struct Row {
    const char* name;
    int32_t nowDate, nowTime;
    bool made;
  };
  // The limit is the copy's moment itself: at 09:00 sharp it is still made, at 09:00:30 no longer.
  const Row rows[] = {
      {"the day before", ymd(2023, 12, 23), at(12, 0), true},
      {"that morning, before 09:00", ymd(2023, 12, 24), at(8, 59), true},
      {"at its moment", ymd(2023, 12, 24), at(9, 0), true},
      {"half a minute later", ymd(2023, 12, 24), at(9, 0, 30), false},
      {"on the holiday itself", kXmas, at(8, 0), false},
  };
  // The rule has to hold both when the runner moves a task on and when a user saves it.
  for (const ExceptionPass pass : {ExceptionPass::NewOccurrence, ExceptionPass::SameOccurrence}) {
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(row.name) + (pass == ExceptionPass::NewOccurrence ? " (runner)" : " (saved)"));
      const ClockAt clock(row.nowDate, row.nowTime);
      MemoryStore store;
      store.holidays = {kXmas};
      ScheduleRecord t = custom(1, "week(s)", kXmas, at(9, 0));
      t.ID = t.OriginalID = 1;
      t.Description = "Standup";
      t.ExceptHolidays = 1;
      t.ShiftType = "Previous day";
      store.tasks[1] = t;
      ApplyExceptions(t, store, pass);
      EXPECT_EQ(t.SkipNextTime, 1) << "the holiday is skipped either way";
      const auto copies = store.onceCopies();
      if (row.made) {
        ASSERT_EQ(copies.size(), 1u);
        EXPECT_EQ(moment(copies[0]->Date, copies[0]->Time), moment(ymd(2023, 12, 24), at(9, 0)));
        EXPECT_EQ(t.ExceptionLink, copies[0]->ID);
        EXPECT_TRUE(store.log.empty());
      } else {
        EXPECT_TRUE(copies.empty()) << "a copy already late would run at once";
        EXPECT_EQ(t.ExceptionLink, 0);
        ASSERT_EQ(store.log.size(), 1u) << "and the run doesn't vanish silently";
        EXPECT_EQ(store.log[0].first, "Shifted task passed");
        EXPECT_EQ(store.log[0].second.rfind("Standup (", 0), 0u);
      }
    }
  }
}

TEST(ApplyExceptions, NoShiftedCopyPastTheTasksEnd) {
  // A weekly task on Monday 25 December 2023 at 09:00, a holiday. "Next day" puts its copy on
  // Tuesday 26th 09:00, "Previous day" on Sunday 24th 09:00. The end is the last moment it may run.
  struct Row {
    const char* name;
    const char* shift;
    int32_t endDate, endTime;
    bool made;
  };
  // The end is inclusive, and an end date without a time covers the whole day. In the last row the
  // holiday's own 09:00 lies after the end at 08:00, but the copy on the 24th lies before it: the
  // copy's moment is what counts.
  const Row rows[] = {
      {"next day, ending on the holiday", "Next day", kXmas, at(23, 0), false},
      {"next day, ending a minute before the copy", "Next day", ymd(2023, 12, 26), at(8, 59), false},
      {"next day, ending at the copy's moment", "Next day", ymd(2023, 12, 26), at(9, 0), true},
      {"next day, ending that day without a time", "Next day", ymd(2023, 12, 26), 0, true},
      {"next day, no end", "Next day", 0, 0, true},
      {"previous day, ending on the holiday", "Previous day", kXmas, at(8, 0), true},
  };
  for (const ExceptionPass pass : {ExceptionPass::NewOccurrence, ExceptionPass::SameOccurrence}) {
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(row.name) + (pass == ExceptionPass::NewOccurrence ? " (runner)" : " (saved)"));
      // Before both possible copies, so that only the task's end can prevent one.
      const ClockAt clock(ymd(2023, 12, 18), at(9, 0));
      MemoryStore store;
      store.holidays = {kXmas};
      ScheduleRecord t = custom(1, "week(s)", kXmas, at(9, 0));
      t.ID = t.OriginalID = 1;
      t.Description = "Standup";
      t.ExceptHolidays = 1;
      t.ShiftType = row.shift;
      t.ExpiryDate = row.endDate;
      t.ExpiryTime = row.endTime;
      store.tasks[1] = t;
      ApplyExceptions(t, store, pass);
      EXPECT_EQ(t.SkipNextTime, 1) << "the holiday is skipped either way";
      const auto copies = store.onceCopies();
      if (row.made) {
        ASSERT_EQ(copies.size(), 1u);
        EXPECT_EQ(t.ExceptionLink, copies[0]->ID);
        EXPECT_TRUE(store.log.empty());
      } else {
        EXPECT_TRUE(copies.empty()) << "the copy would run after the task has ended";
        EXPECT_EQ(t.ExceptionLink, 0);
        ASSERT_EQ(store.log.size(), 1u) << "and the run doesn't vanish silently";
        EXPECT_EQ(store.log[0].first, "Shifted task past its end");
        EXPECT_EQ(store.log[0].second.rfind("Standup (", 0), 0u);
      }
    }
  }
}

// A one-time run of the task already stands where the shift would put its copy (the special event
// made for that occurrence): no copy is made beside it, so the moment runs once. Only a pending run
// of this task at that very moment counts.
TEST(ApplyExceptions, NoCopyWhereAOneTimeRunOfTheTaskStands) {
  const ClockAt clock(ymd(2023, 12, 1), at(8, 0));
  struct Row {
    const char* name;
    std::function<void(ScheduleRecord& event)> change;
    bool copyMade;
  };
  // The event in the first row matches the copy's moment, 26 December at 09:00. Every other row
  // breaks one condition, and then the event will not do the task's run there, so the copy is
  // needed.
  const Row rows[] = {
      {"its special event, pending", [](ScheduleRecord&) {}, false},
      {"its special event, run already", [](ScheduleRecord& e) { e.Completed = 1; }, true},
      {"its special event, disabled", [](ScheduleRecord& e) { e.Disabled = 1; }, true},
      {"its special event, marked to be skipped", [](ScheduleRecord& e) { e.SkipNextTime = 1; }, true},
      {"its special event at another time", [](ScheduleRecord& e) { e.Time = at(10, 0); }, true},
      {"another task's one-time run", [](ScheduleRecord& e) { e.OriginalID = 7; }, true},
  };
  for (const ExceptionPass pass : {ExceptionPass::NewOccurrence, ExceptionPass::SameOccurrence}) {
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(row.name) + (pass == ExceptionPass::NewOccurrence ? " (runner)" : " (saved)"));
      MemoryStore store;
      store.holidays = {kXmas};
      ScheduleRecord t = custom(1, "week(s)", kXmas, at(9, 0));
      t.ID = t.OriginalID = 1;
      t.ExceptHolidays = 1;
      t.ShiftType = "Next day";
      store.tasks[1] = t;
      // Copied from the task, the event shares its OriginalID and its 09:00.
      ScheduleRecord event = t;
      event.ID = 2;
      event.ScheduleType = "Once";
      event.Date = ymd(2023, 12, 26);
      row.change(event);
      store.tasks[2] = event;
      ApplyExceptions(t, store, pass);
      EXPECT_EQ(t.SkipNextTime, 1) << "the holiday's occurrence is skipped either way";
      // The event is itself a one-time task and is counted here: 1 means the event alone, 2 the
      // event and a new copy.
      EXPECT_EQ(store.onceCopies().size(), row.copyMade ? 2u : 1u);
      // The task is not linked to the event when that takes the copy's place, so a later save does
      // not treat the event as a shifted copy to replace or remove.
      EXPECT_EQ(t.ExceptionLink != 0, row.copyMade);
    }
  }
}
