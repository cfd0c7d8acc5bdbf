// One task of "Reschedule all tasks": it lands on its first occurrence after the moment as its own
// rules put it there (exception rules, skip mark, advance warning), over a store in memory.
#include "scheduler/reschedule.h"

#include <gtest/gtest.h>

#include <string>

#include "scheduler/exceptions.h"
#include "scheduler/planned_runs.h"
#include "scheduler/tests/memory_store.h"
#include "scheduler/tests/midnight_warnings.h"
#include "scheduler/tests/test_tasks.h"

using namespace ov;
using namespace ov::scheduler;
using namespace ov::scheduler::testing;

namespace {

// Wednesday 10 January 2024, noon; every task is rescheduled to Friday 12 January 20:00.
const int32_t kNow = ymd(2024, 1, 10);
// Friday evening lies after the 09:00 run that the daily tasks below would have that day, so their
// first occurrence after the moment is Saturday 13 January.
const int32_t kMomentDate = ymd(2024, 1, 12), kMomentTime = at(20, 0);

// The task stored under ID 1 in `store` (as the pass finds it), rescheduled; the store keeps the
// task as it was, since the pass writes it back only afterwards.
ScheduleRecord rescheduled(ScheduleRecord t, MemoryStore& store, RescheduleResult* result = nullptr,
                           int32_t date = kMomentDate, int32_t time = kMomentTime) {
  // The task needs its ID before it goes into the store, because the copy in the store and the one
  // being rescheduled must be known as the same task.
  t.ID = t.OriginalID = 1;
  store.tasks[1] = t;
  // Changes `t` in place and may add or remove shifted copies in the store. The caller gets the
  // changed task back, while the entry under ID 1 keeps the old date.
  const RescheduleResult r = RescheduleTask(t, date, time, store);
  if (result) *result = r;
  return t;
}

// Sets only where an excluded run goes. Which days or hours are excluded is up to the caller,
// through the Except fields.
ScheduleRecord excluding(ScheduleRecord t, const char* shift) {
  t.ShiftType = shift;
  return t;
}

}  // namespace

// An excluded occurrence does not move the task itself: it stands on the excluded day with
// SkipNextTime set, and a "Once" copy makes the run on the shifted day. Excluded hours work
// differently: there the task steps on to a time outside them and has no mark.
TEST(RescheduleTask, LandsWhereTheExceptionRulesPutTheNewOccurrence) {
  ClockAt clock(kNow, at(12, 0));
  ScheduleRecord weekends = excluding(custom(1, "day(s)", ymd(2024, 2, 1), at(9, 0)), "Skip (to next valid day)");
  weekends.ExceptWeekends = 1;
  ScheduleRecord holidays = excluding(custom(1, "day(s)", ymd(2024, 2, 1), at(9, 0)), "Next day");
  holidays.ExceptHolidays = 1;
  ScheduleRecord saturdays = excluding(custom(1, "day(s)", ymd(2024, 2, 1), at(9, 0)), "Previous day");
  // One place for each weekday, Sunday first, so the seventh is Saturday.
  saturdays.ExceptOther = "------Y";
  ScheduleRecord weeklyNext = excluding(custom(1, "week(s)", ymd(2024, 2, 5), at(9, 0)), "Next day");
  weeklyNext.ExceptHolidays = 1;
  // Takes over the holiday rule from weeklyNext; only the direction of the shift differs.
  ScheduleRecord weeklyPrevious = excluding(weeklyNext, "Previous day");
  // The begin is later than the end, so the excluded hours run across midnight. The first run
  // after Friday 20:00 would be 22:00, and steps of two hours through 00:00, 02:00 and 04:00 lead
  // to 06:00 on Saturday.
  ScheduleRecord nights = custom(2, "hour(s)", ymd(2024, 2, 1), at(8, 0));
  nights.ExceptTime = 1;
  nights.ExceptTimeBegin = at(21, 0);
  nights.ExceptTimeEnd = at(6, 0);
  struct Row {
    const char* name;
    ScheduleRecord task;
    int32_t wantDate, wantTime;
    uint8_t wantSkip;
    int32_t wantCopyDate;  // 0: no copy
  };
  // Saturday the 13th and Monday the 15th are holidays. The daily tasks would shift to the 14th or
  // the 12th, days on which they run anyway, so a copy would double that run. The weekly task has
  // no run on the 14th or 16th and therefore needs one.
  const Row rows[] = {
      {"daily, weekends excluded: the Saturday is skipped", weekends, ymd(2024, 1, 13), at(9, 0), 1, 0},
      {"daily, holidays excluded: the holiday is skipped; the next day has its own run, so no copy", holidays,
       ymd(2024, 1, 13), at(9, 0), 1, 0},
      {"daily, Saturdays excluded by weekday: skipped; Friday has its own run, so no copy", saturdays,
       ymd(2024, 1, 13), at(9, 0), 1, 0},
      {"weekly on Mondays, holiday, \"Next day\": skipped, the copy on Tuesday", weeklyNext, ymd(2024, 1, 15),
       at(9, 0), 1, ymd(2024, 1, 16)},
      {"weekly on Mondays, holiday, \"Previous day\": skipped, the copy on Sunday", weeklyPrevious, ymd(2024, 1, 15),
       at(9, 0), 1, ymd(2024, 1, 14)},
      {"every two hours, nights excluded: stepped out of the night to 06:00", nights, ymd(2024, 1, 13), at(6, 0), 0,
       0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    MemoryStore store;
    // Holidays count only for tasks with ExceptHolidays set. The night task lands on the 13th too
    // and is not skipped.
    store.holidays = {ymd(2024, 1, 13), ymd(2024, 1, 15)};
    RescheduleResult result{};
    const ScheduleRecord t = rescheduled(row.task, store, &result);
    EXPECT_EQ(result, RescheduleResult::Changed);
    EXPECT_EQ(moment(t.Date, t.Time), moment(row.wantDate, row.wantTime));
    EXPECT_EQ(t.SkipNextTime, row.wantSkip);
    const auto copies = store.onceCopies();
    ASSERT_EQ(copies.size(), row.wantCopyDate ? 1u : 0u);
    if (!row.wantCopyDate) {
      EXPECT_EQ(t.ExceptionLink, 0);
      continue;
    }
    EXPECT_EQ(moment(copies[0]->Date, copies[0]->Time), moment(row.wantCopyDate, at(9, 0)));
    // The link is how the task finds its copy again; with no copy it must be 0.
    EXPECT_EQ(t.ExceptionLink, copies[0]->ID);
  }
}

TEST(RescheduleTask, ItsFirstRunIsOnADayItsRulesAllow) {
  // What the runner then performs: a daily task excluding weekends moved to a Friday evening runs
  // next on Monday, not on the Saturday.
  ClockAt clock(kNow, at(12, 0));
  // The same rule as the weekend row above, but followed through to the run that really takes
  // place.
  ScheduleRecord daily = excluding(custom(1, "day(s)", ymd(2024, 2, 1), at(9, 0)), "Skip (to next valid day)");
  daily.ExceptWeekends = 1;
  MemoryStore store;
  const ScheduleRecord t = rescheduled(daily, store);
  ScheduleRecord first;
  bool found = false;
  // Returning false stops at the first planned run; otherwise `first` would be overwritten by
  // later ones. Saturday the 13th carries the skip mark and Sunday the 14th is excluded as well,
  // which leaves Monday the 15th.
  followPlannedRuns(t, ymd(2024, 2, 1), store, 10, [&](const ScheduleRecord& run) {
    first = run;
    found = true;
    return false;
  });
  ASSERT_TRUE(found);
  EXPECT_EQ(moment(first.Date, first.Time), moment(ymd(2024, 1, 15), at(9, 0)));
}

// The warning keeps its distance from the occurrence, taken from the old pair of moments and
// applied to the new one, and its warned mark is cleared so that it is given for the new date.
TEST(RescheduleTask, MovesTheAdvanceWarningWithTheOccurrence) {
  ClockAt clock(kNow, at(12, 0));
  ScheduleRecord weekly = custom(1, "week(s)", ymd(2024, 2, 5), at(10, 0));  // Mondays
  weekly.AdvanceWarnDate = ymd(2024, 2, 4);
  weekly.AdvanceWarnTime = at(10, 0);
  // Due at 09:00 while the clock stands at noon. Its warning came 1 day and 15 hours ahead, so the
  // occurrence of 10 February 09:00 is warned on 8 February at 18:00.
  ScheduleRecord monthly = task("Monthly", ymd(2024, 1, 10), at(9, 0));  // overdue, warned already
  monthly.MonthRepeat = "Once";
  monthly.AdvanceWarnDate = ymd(2024, 1, 8);
  monthly.AdvanceWarnTime = at(18, 0);
  monthly.AdvanceWarned = 1;
  ScheduleRecord semiMonthly = task("Monthly", ymd(2024, 1, 31), at(7, 30));  // 15th and last day
  semiMonthly.MonthRepeat = "Twice - 15th, Last";
  semiMonthly.AdvanceWarnDate = ymd(2024, 1, 24);
  semiMonthly.AdvanceWarnTime = at(12, 0);
  ScheduleRecord unwarned = custom(1, "week(s)", ymd(2024, 2, 5), at(10, 0));
  struct Row {
    const char* name;
    ScheduleRecord task;
    int32_t wantDate, wantTime, wantWarnDate, wantWarnTime;
    uint8_t wantWarned;
  };
  // The semi-monthly warning lands on 8 January, two days before the test clock, and still stands
  // as not given. The row without a warning keeps 0 for date and time; no distance is worked out
  // from those zeros.
  const Row rows[] = {
      {"weekly, the day before, moved three weeks earlier", weekly, ymd(2024, 1, 15), at(10, 0), ymd(2024, 1, 14),
       at(10, 0), 0},
      {"monthly, two days before at 18:00, moved on a month; due to be given again", monthly, ymd(2024, 2, 10),
       at(9, 0), ymd(2024, 2, 8), at(18, 0), 0},
      {"semi-monthly, a week before at noon, moved back to the 15th", semiMonthly, ymd(2024, 1, 15), at(7, 30),
       ymd(2024, 1, 8), at(12, 0), 0},
      // Marked as the tick's warning pass marks it (with no notice), so that the pass leaves no
      // task for the ticks after it to write again.
      {"weekly without a warning: none is made, and it stands as warned", unwarned, ymd(2024, 1, 15), at(10, 0), 0, 0,
       1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    MemoryStore store;
    const ScheduleRecord t = rescheduled(row.task, store);
    EXPECT_EQ(moment(t.Date, t.Time), moment(row.wantDate, row.wantTime));
    EXPECT_EQ(t.AdvanceWarnDate, row.wantWarnDate);
    EXPECT_EQ(t.AdvanceWarnTime, row.wantWarnTime);
    EXPECT_EQ(t.AdvanceWarned, row.wantWarned);
  }
}

// A skip mark and a copy belong to one occurrence. Once the task leaves it, both must go, or the
// new occurrence would be skipped and the copy would run for a date the task no longer has.
TEST(RescheduleTask, ClearsTheSkipOfTheOccurrenceItLeavesAndItsShiftedCopy) {
  // A weekly Monday task whose occurrence on Monday 5 February, a holiday, was skipped when it was
  // saved (with a copy where the shift makes one), or skipped by the user.
  ClockAt clock(kNow, at(12, 0));
  struct Row {
    const char* name;
    const char* shift;  // nullptr: no exceptions, the user's own skip mark
    int32_t momentDate, momentTime;
    int32_t wantDate;
    uint8_t wantSkip;
    size_t wantCopies;
  };
  // From Friday 12 January the next Monday is the 15th, from Wednesday 7 February it is the 12th;
  // neither is a holiday here. From Friday 2 February it is the 5th, where the task already
  // stands, so mark and copy stay.
  const Row rows[] = {
      {"\"Skip\", moved earlier", "Skip (to next valid day)", kMomentDate, kMomentTime, ymd(2024, 1, 15), 0, 0},
      {"\"Next day\", moved earlier", "Next day", kMomentDate, kMomentTime, ymd(2024, 1, 15), 0, 0},
      {"\"Previous day\", moved earlier", "Previous day", kMomentDate, kMomentTime, ymd(2024, 1, 15), 0, 0},
      {"\"Next day\", moved past the holiday and its copy", "Next day", ymd(2024, 2, 7), at(12, 0), ymd(2024, 2, 12),
       0, 0},
      {"the user's skip mark, moved earlier", nullptr, kMomentDate, kMomentTime, ymd(2024, 1, 15), 0, 0},
      {"\"Next day\", already on its first occurrence after the moment: kept", "Next day", ymd(2024, 2, 2),
       at(12, 0), ymd(2024, 2, 5), 1, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    MemoryStore store;
    store.holidays = {ymd(2024, 2, 5)};
    ScheduleRecord t = custom(1, "week(s)", ymd(2024, 2, 5), at(9, 0));
    t.ID = t.OriginalID = 1;
    if (row.shift) {
      t.ExceptHolidays = 1;
      t.ShiftType = row.shift;
      // Stored before the exceptions are applied, so that the store already knows the task its
      // copy belongs to.
      store.tasks[1] = t;
      ApplyExceptions(t, store, ExceptionPass::SameOccurrence);  // as the form saved it
    } else {
      // A mark set by hand: no rule is behind it and no copy goes with it, but it is cleared in
      // the same way.
      t.SkipNextTime = 1;
    }
    ASSERT_EQ(t.SkipNextTime, 1);
    // The shift that begins with "S" is "Skip", which makes no copy; "Next day" and "Previous day"
    // both do.
    const bool shifted = row.shift && row.shift[0] != 'S';
    ASSERT_EQ(store.onceCopies().size(), shifted ? 1u : 0u);
    // Drops what saving the task may have logged, so the checks below see only what rescheduling
    // writes.
    store.log.clear();
    const ScheduleRecord after = rescheduled(t, store, nullptr, row.momentDate, row.momentTime);
    EXPECT_EQ(moment(after.Date, after.Time), moment(row.wantDate, at(9, 0)));
    EXPECT_EQ(after.SkipNextTime, row.wantSkip);
    EXPECT_EQ(store.onceCopies().size(), shifted ? row.wantCopies : 0u);
    if (shifted && row.wantCopies == 0) {
      EXPECT_EQ(after.ExceptionLink, 0);
      // Removing the copy is logged exactly once, and a task that had none must log nothing.
      ASSERT_EQ(store.log.size(), 1u);
      EXPECT_EQ(store.log[0].first, "Shifted copy removed");
    } else {
      EXPECT_EQ(after.ExceptionLink, t.ExceptionLink);
      EXPECT_TRUE(store.log.empty());
    }
  }
}

// The first Monday after Friday 12 January 20:00 is the 15th, where the task already stands. The
// result is Unchanged, and the skip and the warning already given are kept, or the user would be
// warned twice and a cancelled run would take place.
TEST(RescheduleTask, LeavesATaskOnItsOccurrenceAsItIs) {
  ClockAt clock(kNow, at(12, 0));
  ScheduleRecord t = custom(1, "week(s)", ymd(2024, 1, 15), at(9, 0));
  t.SkipNextTime = 1;
  t.AdvanceWarnDate = ymd(2024, 1, 14);
  t.AdvanceWarnTime = at(9, 0);
  t.AdvanceWarned = 1;
  MemoryStore store;
  RescheduleResult result{};
  const ScheduleRecord after = rescheduled(t, store, &result);
  EXPECT_EQ(result, RescheduleResult::Unchanged);
  EXPECT_EQ(after.SkipNextTime, 1) << "the skip is for this very occurrence";
  EXPECT_EQ(after.AdvanceWarned, 1);
  EXPECT_EQ(after.AdvanceWarnDate, ymd(2024, 1, 14));
}

// The distance has to be applied after the exception rules have settled the time of the run. Taken
// from the plain next step, the night task's warning would come at 21:30 for a run at 06:00.
TEST(RescheduleTask, TheWarningKeepsItsDistanceFromTheRunTheRulesMoveTheTaskTo) {
  // Every two hours with the nights 21:00-06:00 excluded, warned half an hour ahead; and a weekly
  // Tuesday task warned the evening before whose holiday goes to a copy on the next day.
  ClockAt clock(ymd(2027, 1, 1), at(12, 0));
  ScheduleRecord nightly = custom(2, "hour(s)", ymd(2027, 1, 12), at(20, 0));
  nightly.ExceptTime = 1;
  nightly.ExceptTimeBegin = at(21, 0);
  nightly.ExceptTimeEnd = at(6, 0);
  nightly.AdvanceWarnDate = ymd(2027, 1, 12);
  nightly.AdvanceWarnTime = at(19, 30);
  ScheduleRecord allDay = custom(1, "minute(s)", ymd(2027, 1, 12), at(8, 0));  // 200 steps don't leave 09:00-17:00
  allDay.ExceptTime = 1;
  allDay.ExceptTimeBegin = at(9, 0);
  allDay.ExceptTimeEnd = at(17, 0);
  allDay.AdvanceWarnDate = ymd(2027, 1, 12);
  allDay.AdvanceWarnTime = at(7, 45);
  ScheduleRecord weekly = excluding(custom(1, "week(s)", ymd(2027, 1, 12), at(9, 0)), "Next day");
  weekly.ExceptHolidays = 1;
  weekly.AdvanceWarnDate = ymd(2027, 1, 11);
  weekly.AdvanceWarnTime = at(18, 0);
  struct Row {
    const char* name;
    ScheduleRecord task;
    int32_t momentDate, momentTime;
    int32_t wantDate, wantTime, wantWarnDate, wantWarnTime;
    // The copy has a warning of its own, at the same distance from its own run; the time is 18:00
    // whenever there is one.
    int32_t wantCopyWarnDate;  // 0: no copy
  };
  // The night task keeps its 30 minutes: 06:00 gives 05:30. The minute task would land on 09:00
  // and is put one hundredth past 17:00, so 15 minutes before is 16:45 and one hundredth. The
  // weekly warning is 15 hours ahead: 18 January 18:00 for the skipped run on the 19th, 19 January
  // 18:00 for the copy on the 20th.
  const Row rows[] = {
      {"every two hours, moved into the night: runs at 06:00, warned at 05:30", nightly, ymd(2027, 1, 12),
       at(20, 30), ymd(2027, 1, 13), at(6, 0), ymd(2027, 1, 13), at(5, 30), 0},
      {"every minute, moved into a window it can't step out of: runs at its end, warned 15 minutes before", allDay,
       ymd(2027, 1, 13), at(8, 59, 30), ymd(2027, 1, 13), at(17, 0, 0, 1), ymd(2027, 1, 13), at(16, 45, 0, 1), 0},
      {"weekly, moved onto a holiday, \"Next day\": the copy is warned the evening before it runs", weekly,
       ymd(2027, 1, 13), at(12, 0), ymd(2027, 1, 19), at(9, 0), ymd(2027, 1, 18), at(18, 0), ymd(2027, 1, 19)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    MemoryStore store;
    store.holidays = {ymd(2027, 1, 19)};
    const ScheduleRecord t = rescheduled(row.task, store, nullptr, row.momentDate, row.momentTime);
    EXPECT_EQ(moment(t.Date, t.Time), moment(row.wantDate, row.wantTime));
    EXPECT_EQ(moment(t.AdvanceWarnDate, t.AdvanceWarnTime), moment(row.wantWarnDate, row.wantWarnTime));
    EXPECT_EQ(t.AdvanceWarned, 0);
    const auto copies = store.onceCopies();
    ASSERT_EQ(copies.size(), row.wantCopyWarnDate ? 1u : 0u);
    if (row.wantCopyWarnDate) {
      EXPECT_EQ(moment(copies[0]->AdvanceWarnDate, copies[0]->AdvanceWarnTime), moment(row.wantCopyWarnDate, at(18, 0)));
    }
  }
}

// Moved on from an occurrence to the next, the warning keeps its distance across midnight and is
// stored as a date and a time of its day, whichever way it crosses.
TEST(RescheduleTask, AWarningAcrossMidnightIsStoredAsATimeOfItsDay) {
  ClockAt clock(ymd(2027, 2, 1), at(12, 0));
  for (const MidnightWarning& c : midnightWarnings()) {
    SCOPED_TRACE(c.name);
    MemoryStore store;
    // The moment is 20 seconds after the task's present occurrence, just enough to make it move on
    // to the next one.
    const ScheduleRecord t = rescheduled(warnedTask(c), store, nullptr, c.task.Date, c.task.Time + 2000);
    EXPECT_EQ(moment(t.Date, t.Time), moment(c.wantDate, c.wantTime));
    // The expected warning is counted back from the new occurrence, not from the old warning, and
    // gives both a date and a time, since the day may change on the way.
    const auto [warnDate, warnTime] = momentBefore(c.wantDate, c.wantTime, c.distance);
    EXPECT_EQ(moment(t.AdvanceWarnDate, t.AdvanceWarnTime), moment(warnDate, warnTime));
  }
}

// Leaving the skipped occurrence does not always end its copy. If the holiday has passed but the
// shifted run is still to come, removing the copy would lose that run altogether.
TEST(RescheduleTask, APendingShiftedCopyAfterTheMomentStillRuns) {
  // A weekly Saturday task due 27 February 2027 09:00, a holiday: skipped, its copy on the valid
  // day ("Next day": Sunday 28 February, or Monday 1 March with Sundays excluded too; "Previous
  // day": Friday 26 February).
  ClockAt clock(ymd(2027, 2, 1), at(12, 0));
  struct Row {
    const char* name;
    const char* shift;
    bool sundays;
    int32_t momentDate, momentTime;
    int32_t wantDate;  // the task's, at 09:00
    bool copyKept;
  };
  // A copy stays only when the moment lies past the holiday's own run and before the copy's. With
  // the copy on Sunday 09:00, Saturday 10:00 keeps it, while Sunday 09:00 itself already removes
  // it. A moment before the holiday removes it as well, because the task will come to that
  // Saturday again.
  const Row rows[] = {
      {"\"Next day\", moment after the holiday's run, before its copy: kept", "Next day", false, ymd(2027, 2, 27),
       at(10, 0), ymd(2027, 3, 6), true},
      {"\"Next day\" with Sundays excluded too, moment on the Sunday: the Monday copy kept", "Next day", true,
       ymd(2027, 2, 28), at(12, 0), ymd(2027, 3, 6), true},
      {"\"Next day\", moment past the copy: removed", "Next day", false, ymd(2027, 2, 28), at(10, 0),
       ymd(2027, 3, 6), false},
      {"\"Next day\", moment on the copy's very minute: removed", "Next day", false, ymd(2027, 2, 28), at(9, 0),
       ymd(2027, 3, 6), false},
      {"\"Next day\", moved back before the holiday: removed (made again when the task comes to it)", "Next day",
       false, ymd(2027, 2, 13), at(10, 0), ymd(2027, 2, 20), false},
      {"\"Previous day\", moment past the copy on the Friday: removed", "Previous day", false, ymd(2027, 2, 27),
       at(10, 0), ymd(2027, 3, 6), false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    MemoryStore store;
    store.holidays = {ymd(2027, 2, 27)};
    ScheduleRecord t = excluding(custom(1, "week(s)", ymd(2027, 2, 27), at(9, 0)), row.shift);
    t.ExceptHolidays = 1;
    // The first place is Sunday, which pushes the "Next day" copy from 28 February on to Monday 1
    // March.
    if (row.sundays) t.ExceptOther = "Y------";
    t.ID = t.OriginalID = 1;
    store.tasks[1] = t;
    ApplyExceptions(t, store, ExceptionPass::SameOccurrence);  // as the form saved it
    ASSERT_EQ(t.SkipNextTime, 1);
    ASSERT_EQ(store.onceCopies().size(), 1u);
    const int32_t copyId = t.ExceptionLink;
    // Taken by value before rescheduling, which may remove the entry, so the kept copy can be
    // compared with what it was.
    const ScheduleRecord copy = store.tasks[copyId];
    store.log.clear();
    const ScheduleRecord after = rescheduled(t, store, nullptr, row.momentDate, row.momentTime);
    EXPECT_EQ(moment(after.Date, after.Time), moment(row.wantDate, at(9, 0)));
    // The new Saturdays, 20 February and 6 March, are not excluded, so the old mark must not carry
    // over to them.
    EXPECT_EQ(after.SkipNextTime, 0) << "its new occurrence is no holiday";
    if (row.copyKept) {
      ASSERT_EQ(store.onceCopies().size(), 1u);
      EXPECT_EQ(moment(store.onceCopies()[0]->Date, store.onceCopies()[0]->Time), moment(copy.Date, copy.Time));
      // The link must survive together with the copy, even though the task now stands a week
      // later, so that the copy still belongs to it.
      EXPECT_EQ(after.ExceptionLink, copyId) << "still the task's own copy";
      EXPECT_TRUE(store.log.empty());
    } else {
      EXPECT_TRUE(store.onceCopies().empty());
      EXPECT_EQ(after.ExceptionLink, 0);
      ASSERT_EQ(store.log.size(), 1u);
      EXPECT_EQ(store.log[0].first, "Shifted copy removed");
    }
  }
}
