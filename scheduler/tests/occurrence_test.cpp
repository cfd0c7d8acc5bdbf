/*
 * Checks the recurrence rules through tables of cases. Each row gives a task, a reference moment
 * and the expected outcome, and a small runner copies the task, because the functions under test
 * change the record in place. The first half covers NextOccurrence by schedule type, then units,
 * expiry and the calendar's end. IsValidScheduleDate follows, tested alone and against the dates
 * that stepping reaches. The last part moves a task back with ReschedulePreviousOccurrence and
 * then forward with NextOccurrence, in that order and with the same moment.
 */
#include "scheduler/occurrence.h"

#include <gtest/gtest.h>

#include <vector>

#include "scheduler/tests/recording_host.h"
#include "scheduler/tests/test_tasks.h"

using namespace ov::scheduler;
using namespace ov::scheduler::testing;

namespace {

// One NextOccurrence case: the task as stored, the reference moment handed in, and the date and
// time it must hold afterwards. A row that leaves out wantCompleted also asserts that the task is
// still open, so an unexpected completion fails it.
struct Step {
  const char* name;
  ScheduleRecord task;
  int32_t refDate, refTime;
  int32_t wantDate, wantTime;
  bool wantCompleted = false;
};

// Runs each row on its own copy of the task, since NextOccurrence writes the result into the
// record. The moments are compared as text, so a failure shows a readable date and time, and the
// trace adds the row's name.
void runNext(const std::vector<Step>& rows) {
  for (const Step& row : rows) {
    SCOPED_TRACE(row.name);
    ScheduleRecord t = row.task;
    NextOccurrence(t, row.refDate, row.refTime);
    EXPECT_EQ(moment(t.Date, t.Time), moment(row.wantDate, row.wantTime));
    EXPECT_EQ(t.Completed, row.wantCompleted ? 1 : 0);
  }
}

}  // namespace

// A one-off task has no next occurrence, so the step only sets Completed. Date and Time must keep
// the moment it was due, both when the reference lies before it and when it lies after.
TEST(NextOccurrence, Once) {
  runNext({
      {"completed whatever the reference; date and time stay", task("Once", ymd(2024, 3, 10), at(10, 0)),
       ymd(2024, 3, 1), at(8, 0), ymd(2024, 3, 10), at(10, 0), true},
      {"also when overdue", task("Once", ymd(2024, 3, 10), at(10, 0)), ymd(2024, 5, 1), at(8, 0),
       ymd(2024, 3, 10), at(10, 0), true},
  });
}

// An occurrence counts as past the reference only when it is more than 60 seconds (6000
// centiseconds) after it. For a 10:00 task, a reference of 09:58:59 leaves 61 seconds and the date
// stays; 09:59:00 leaves exactly 60 and the task moves on a month. Without that margin a run
// started a little early would be handed the same occurrence again.
TEST(NextOccurrence, PastMeansMoreThanAMinuteAfterTheReference) {
  const ScheduleRecord monthly = task("Monthly", ymd(2024, 3, 10), at(10, 0));
  runNext({
      {"61 s ahead is past: left where it is", monthly, ymd(2024, 3, 10), at(9, 58, 59), ymd(2024, 3, 10),
       at(10, 0)},
      {"exactly 60 s ahead is not past", monthly, ymd(2024, 3, 10), at(9, 59), ymd(2024, 4, 10), at(10, 0)},
      {"a later day is past", monthly, ymd(2024, 3, 9), at(23, 59), ymd(2024, 3, 10), at(10, 0)},
      {"due 10:00:00, run at 10:00:30: computed past 10:01:30", dayOfWeek("SMTWTFS", ymd(2024, 3, 10), at(10, 0)),
       ymd(2024, 3, 10), at(10, 0, 30), ymd(2024, 3, 11), at(10, 0)},
      {"due 10:00, reference 08:00 the same day: stays", dayOfWeek("SMTWTFS", ymd(2024, 3, 10), at(10, 0)),
       ymd(2024, 3, 10), at(8, 0), ymd(2024, 3, 10), at(10, 0)},
  });
}

// The two days of the month alternate, and Offset shifts both: with 3, the 1st and 15th become the
// 4th and 18th; with -1, the 15th and 31 March become the 14th and 30 March. A step depends on the
// date it starts from, so 20 March, off the pattern, goes to 15 April and not to 1 April. The
// overdue row steps on from 1 January through 15 March, which is before the reference, and stops
// at 1 April.
TEST(NextOccurrence, SemiMonthly) {
  runNext({
      {"1st -> 15th", semiMonthly("Twice - 1st, 15th", 0, ymd(2024, 3, 1), at(10, 0)), ymd(2024, 3, 1), at(10, 0),
       ymd(2024, 3, 15), at(10, 0)},
      {"15th -> 1st of the next month", semiMonthly("Twice - 1st, 15th", 0, ymd(2024, 3, 15), at(10, 0)),
       ymd(2024, 3, 15), at(10, 0), ymd(2024, 4, 1), at(10, 0)},
      {"December 15th -> 1 January", semiMonthly("Twice - 1st, 15th", 0, ymd(2023, 12, 15), at(10, 0)),
       ymd(2023, 12, 15), at(10, 0), ymd(2024, 1, 1), at(10, 0)},
      {"15th -> last day (leap February)", semiMonthly("Twice - 15th, Last", 0, ymd(2024, 2, 15), at(10, 0)),
       ymd(2024, 2, 15), at(10, 0), ymd(2024, 2, 29), at(10, 0)},
      {"last day -> 15th of the next month", semiMonthly("Twice - 15th, Last", 0, ymd(2024, 2, 29), at(10, 0)),
       ymd(2024, 2, 29), at(10, 0), ymd(2024, 3, 15), at(10, 0)},
      {"a day after the 15th goes to the next 15th", semiMonthly("Twice - 1st, 15th", 0, ymd(2024, 3, 20), at(10, 0)),
       ymd(2024, 3, 20), at(10, 0), ymd(2024, 4, 15), at(10, 0)},
      {"offset 3: the 4th -> the 18th", semiMonthly("Twice - 1st, 15th", 3, ymd(2024, 3, 4), at(10, 0)),
       ymd(2024, 3, 4), at(10, 0), ymd(2024, 3, 18), at(10, 0)},
      {"offset 3: the 18th -> the 4th", semiMonthly("Twice - 1st, 15th", 3, ymd(2024, 3, 18), at(10, 0)),
       ymd(2024, 3, 18), at(10, 0), ymd(2024, 4, 4), at(10, 0)},
      {"offset -1: the 14th -> the day before the last", semiMonthly("Twice - 15th, Last", -1, ymd(2024, 3, 14), at(10, 0)),
       ymd(2024, 3, 14), at(10, 0), ymd(2024, 3, 30), at(10, 0)},
      {"offset -1: the day before the last -> the 14th", semiMonthly("Twice - 15th, Last", -1, ymd(2024, 3, 30), at(10, 0)),
       ymd(2024, 3, 30), at(10, 0), ymd(2024, 4, 14), at(10, 0)},
      {"lower case still counts", semiMonthly("twice - 15th, last", 0, ymd(2024, 4, 15), at(10, 0)),
       ymd(2024, 4, 15), at(10, 0), ymd(2024, 4, 30), at(10, 0)},
      {"overdue by months: steps to the first past", semiMonthly("Twice - 1st, 15th", 0, ymd(2024, 1, 1), at(10, 0)),
       ymd(2024, 3, 20), at(12, 0), ymd(2024, 4, 1), at(10, 0)},
  });
}

// A day the next month lacks is carried over, not cut back to the month's end: 31 January plus a
// month is "31 February", which is 3 March with 28 days in February and 2 March with 29. The
// following step starts from that new day, so the task does not return to the 31st. The last two
// rows differ only in the time of day: on 10 May at 12:00, a 09:00 task has missed that day and a
// 14:00 task has not.
TEST(NextOccurrence, Monthly) {
  runNext({
      {"31 January -> 3 March in a common year", task("Monthly", ymd(2023, 1, 31), at(9, 0)), ymd(2023, 1, 31),
       at(9, 0), ymd(2023, 3, 3), at(9, 0)},
      {"31 January -> 2 March in a leap year", task("Monthly", ymd(2024, 1, 31), at(9, 0)), ymd(2024, 1, 31),
       at(9, 0), ymd(2024, 3, 2), at(9, 0)},
      {"and keeps the 3rd from then on", task("Monthly", ymd(2023, 3, 3), at(9, 0)), ymd(2023, 3, 3), at(9, 0),
       ymd(2023, 4, 3), at(9, 0)},
      {"December -> January of the next year", task("Monthly", ymd(2023, 12, 15), at(9, 0)), ymd(2023, 12, 15),
       at(9, 0), ymd(2024, 1, 15), at(9, 0)},
      {"overdue by months", task("Monthly", ymd(2024, 1, 10), at(9, 0)), ymd(2024, 5, 10), at(12, 0),
       ymd(2024, 6, 10), at(9, 0)},
      {"overdue, today's occurrence still ahead", task("Monthly", ymd(2024, 1, 10), at(14, 0)), ymd(2024, 5, 10),
       at(12, 0), ymd(2024, 5, 10), at(14, 0)},
  });
}

// The same carrying as for months: 29 February 2025 does not exist and becomes 1 March, where the
// task then stays. In the overdue row 15 June 2024 is still before the reference of 1 July 2024,
// so the steps go on to 2025.
TEST(NextOccurrence, Yearly) {
  runNext({
      {"29 February -> 1 March", task("Yearly", ymd(2024, 2, 29), at(6, 0)), ymd(2024, 2, 29), at(6, 0),
       ymd(2025, 3, 1), at(6, 0)},
      {"and keeps 1 March", task("Yearly", ymd(2025, 3, 1), at(6, 0)), ymd(2025, 3, 1), at(6, 0), ymd(2026, 3, 1),
       at(6, 0)},
      {"same month and day a year on", task("Yearly", ymd(2023, 6, 15), at(6, 0)), ymd(2023, 6, 15), at(6, 0),
       ymd(2024, 6, 15), at(6, 0)},
      {"overdue by years", task("Yearly", ymd(2019, 6, 15), at(6, 0)), ymd(2024, 7, 1), at(6, 0), ymd(2025, 6, 15),
       at(6, 0)},
  });
}

// The weekday mask has seven places, Sunday first, and a dash means not chosen. With a blank mask
// the task moves on one day at a time, so the search always has a day to stop at. The one-minute
// margin applies on the reference day too: at 09:58 the 10:00 occurrence is 120 seconds off and is
// kept, at 09:59:30 it is 30 seconds off and the task goes on a week.
TEST(NextOccurrence, DayOfWeek) {
  // 1 January 2024 is a Monday.
  runNext({
      {"Monday -> Wednesday", dayOfWeek("-M-W-F-", ymd(2024, 1, 1), at(10, 0)), ymd(2024, 1, 1), at(10, 0),
       ymd(2024, 1, 3), at(10, 0)},
      {"Friday -> Monday", dayOfWeek("-M-W-F-", ymd(2024, 1, 5), at(10, 0)), ymd(2024, 1, 5), at(10, 0),
       ymd(2024, 1, 8), at(10, 0)},
      {"no weekday chosen: the next day", dayOfWeek("-------", ymd(2024, 1, 1), at(10, 0)), ymd(2024, 1, 1),
       at(10, 0), ymd(2024, 1, 2), at(10, 0)},
      {"overdue weeks: the first Monday past the reference", dayOfWeek("-M-----", ymd(2024, 1, 1), at(10, 0)),
       ymd(2024, 1, 25), at(12, 0), ymd(2024, 1, 29), at(10, 0)},
      {"overdue, the reference day's occurrence still ahead", dayOfWeek("-M-----", ymd(2024, 1, 1), at(10, 0)),
       ymd(2024, 1, 29), at(9, 58), ymd(2024, 1, 29), at(10, 0)},
      {"overdue, the reference day's occurrence within the minute", dayOfWeek("-M-----", ymd(2024, 1, 1), at(10, 0)),
       ymd(2024, 1, 29), at(9, 59, 30), ymd(2024, 2, 5), at(10, 0)},
      {"a date off the chosen days moves to the next chosen one", dayOfWeek("-M-----", ymd(2024, 1, 2), at(10, 0)),
       ymd(2024, 1, 2), at(10, 0), ymd(2024, 1, 8), at(10, 0)},
      {"Saturday -> Sunday across the week's end", dayOfWeek("S-----S", ymd(2024, 1, 6), at(10, 0)),
       ymd(2024, 1, 6), at(10, 0), ymd(2024, 1, 7), at(10, 0)},
  });
}

// The week mask has places for weeks 1 to 4 and L for the last. Week n covers days 7n-6 to 7n
// whatever weekday the month starts on, so the second Tuesday falls on days 8 to 14: 9 January, 13
// February, 12 March. L means no later such weekday in the month: 23 February 2024 qualifies
// because seven days on is 1 March. Unlike the monthly and weekly types, this one steps at least
// once, even if the stored date is already past the reference.
TEST(NextOccurrence, DayOfMonth) {
  runNext({
      // Tuesdays of January 2024: 2, 9, 16, 23, 30; of February: 6, 13, 20, 27.
      {"second Tuesday", dayOfMonth("--T----", "-2---", ymd(2024, 1, 9), at(10, 0)), ymd(2024, 1, 9), at(10, 0),
       ymd(2024, 2, 13), at(10, 0)},
      // Fridays of February 2024: 2, 9, 16, 23 (the 29th is a Thursday).
      {"last Friday", dayOfMonth("-----F-", "----L", ymd(2024, 1, 26), at(10, 0)), ymd(2024, 1, 26), at(10, 0),
       ymd(2024, 2, 23), at(10, 0)},
      {"last Friday on the 29th", dayOfMonth("-----F-", "----L", ymd(2024, 2, 23), at(10, 0)), ymd(2024, 2, 23),
       at(10, 0), ymd(2024, 3, 29), at(10, 0)},
      {"Monday with no week flag: every Monday", dayOfMonth("-M-----", "-----", ymd(2024, 1, 1), at(10, 0)),
       ymd(2024, 1, 1), at(10, 0), ymd(2024, 1, 8), at(10, 0)},
      {"no weekday, first week: every day of days 1-7", dayOfMonth("-------", "1----", ymd(2024, 1, 7), at(10, 0)),
       ymd(2024, 1, 7), at(10, 0), ymd(2024, 2, 1), at(10, 0)},
      {"first and third Monday", dayOfMonth("-M-----", "1-3--", ymd(2024, 1, 1), at(10, 0)), ymd(2024, 1, 1),
       at(10, 0), ymd(2024, 1, 15), at(10, 0)},
      {"steps at least once, even from a future date", dayOfMonth("--T----", "-2---", ymd(2024, 1, 9), at(10, 0)),
       ymd(2024, 1, 1), at(8, 0), ymd(2024, 2, 13), at(10, 0)},
      // Tuesdays of March 2024: 5, 12, 19, 26; of April: 2, 9.
      {"overdue: the first match after the reference date", dayOfMonth("--T----", "-2---", ymd(2024, 1, 9), at(10, 0)),
       ymd(2024, 3, 20), at(12, 0), ymd(2024, 4, 9), at(10, 0)},
  });
}

// When a matching day is the reference day itself, the time of day decides, with the usual margin
// of a minute. For a 09:00 task, 08:58:59 still gives that day and 08:59:00 gives the next month.
// Times count from 1, so a reference time of 0 comes before the whole day. The compulsory first
// step still holds: a task already on 12 March goes to 9 April even at 07:00.
TEST(NextOccurrence, DayOfMonthComparesDateAndTimeOnTheDueDay) {
  // The second Tuesday of March 2024 is the 12th, of April the 9th; the last Friday of March the 29th.
  const ScheduleRecord second = dayOfMonth("--T----", "-2---", ymd(2024, 2, 13), at(9, 0));
  // Starts on February's last Friday, so that a single step reaches the reference day, 29 March.
  const ScheduleRecord lastFriday = dayOfMonth("-----F-", "----L", ymd(2024, 2, 23), at(9, 0));
  runNext({
      {"reference 07:00 on the due day of a 09:00 task: that day", second, ymd(2024, 3, 12), at(7, 0),
       ymd(2024, 3, 12), at(9, 0)},
      {"catch-up from the day's start (time 0): that day", second, ymd(2024, 3, 12), 0, ymd(2024, 3, 12), at(9, 0)},
      {"61 s before the task is still before it", second, ymd(2024, 3, 12), at(8, 58, 59), ymd(2024, 3, 12),
       at(9, 0)},
      {"a minute before the task counts as the run itself: next month", second, ymd(2024, 3, 12), at(8, 59),
       ymd(2024, 4, 9), at(9, 0)},
      {"after the task's time: next month", second, ymd(2024, 3, 12), at(10, 0), ymd(2024, 4, 9), at(9, 0)},
      {"last Friday, reference that morning", lastFriday, ymd(2024, 3, 29), at(7, 0), ymd(2024, 3, 29), at(9, 0)},
      {"Mondays without a week, reference that morning", dayOfMonth("-M-----", "-----", ymd(2024, 3, 4), at(9, 0)),
       ymd(2024, 3, 11), at(7, 0), ymd(2024, 3, 11), at(9, 0)},
      {"a task on the due day itself still steps once", dayOfMonth("--T----", "-2---", ymd(2024, 3, 12), at(9, 0)),
       ymd(2024, 3, 12), at(7, 0), ymd(2024, 4, 9), at(9, 0)},
  });
}

// The month's end is worked out afresh for each month, so 30 April leads to 31 May and not to 30
// May. Month ends missed in between are passed over: from 31 October, a reference of 31 January
// 09:00 gives that same day, and one of 10:00:30 gives 29 February. Like the day-of-month type, it
// moves on even from a date in the future, here from 30 June to 31 July.
TEST(NextOccurrence, LastDayOfMonth) {
  runNext({
      {"31 October, reference 31 January: the reference day itself", lastDayOfMonthTask(ymd(2023, 10, 31), at(10, 0)),
       ymd(2024, 1, 31), at(9, 0), ymd(2024, 1, 31), at(10, 0)},
      {"missed month end whose time has passed: runs once, at the next month end",
       lastDayOfMonthTask(ymd(2023, 10, 31), at(10, 0)), ymd(2024, 1, 31), at(10, 0, 30), ymd(2024, 2, 29), at(10, 0)},
      {"reference with time 0 (skip if missed): today's month end", lastDayOfMonthTask(ymd(2023, 10, 31), at(10, 0)),
       ymd(2024, 1, 31), 0, ymd(2024, 1, 31), at(10, 0)},
      {"after a run: the end of the next month", lastDayOfMonthTask(ymd(2024, 1, 31), at(10, 0)), ymd(2024, 1, 31),
       at(10, 0), ymd(2024, 2, 29), at(10, 0)},
      {"30 April -> 31 May", lastDayOfMonthTask(ymd(2024, 4, 30), at(10, 0)), ymd(2024, 4, 30), at(10, 0),
       ymd(2024, 5, 31), at(10, 0)},
      {"December -> January", lastDayOfMonthTask(ymd(2023, 12, 31), at(10, 0)), ymd(2023, 12, 31), at(10, 0),
       ymd(2024, 1, 31), at(10, 0)},
      {"always recomputes, even from the future", lastDayOfMonthTask(ymd(2024, 6, 30), at(10, 0)), ymd(2024, 3, 5),
       at(8, 0), ymd(2024, 7, 31), at(10, 0)},
  });
}

// Minutes and hours carry into the date: 1500 minutes is 1 day and 60 minutes, and 999999 is 694
// days and 639 minutes. Minutes are compared with the exact reference, without the one-minute
// margin; with it, a task repeating each minute would skip 10:01 after a run at 10:00. An overdue
// task keeps its own grid, so 15 minutes from 10:07 gives 10:22, 10:37 and so on. Several months
// are added in one go: two months from 31 January is 31 March, with no detour through February.
TEST(NextOccurrence, CustomUnits) {
  runNext({
      {"every 90 minutes from 23:00: 00:30 the next day", custom(90, "minute(s)", ymd(2024, 3, 10), at(23, 0)),
       ymd(2024, 3, 10), at(23, 0), ymd(2024, 3, 11), at(0, 30)},
      {"every 1500 minutes: 1 day and 60 minutes", custom(1500, "minute(s)", ymd(2024, 3, 10), at(10, 0)),
       ymd(2024, 3, 10), at(10, 0), ymd(2024, 3, 11), at(11, 0)},
      {"minutes compare with the exact reference", custom(1, "minute(s)", ymd(2024, 3, 10), at(10, 0)),
       ymd(2024, 3, 10), at(10, 0), ymd(2024, 3, 10), at(10, 1)},
      {"every minute, 30 days overdue: the next minute of its grid",
       custom(1, "minute(s)", ymd(2024, 3, 1), at(10, 0)), ymd(2024, 3, 31), at(12, 34, 56, 78), ymd(2024, 3, 31),
       at(12, 35)},
      {"every 15 minutes, reference on the grid: the next one", custom(15, "minute(s)", ymd(2024, 3, 1), at(10, 7)),
       ymd(2024, 3, 2), at(10, 7), ymd(2024, 3, 2), at(10, 22)},
      {"minutes step at least once, even from the future", custom(30, "minute(s)", ymd(2024, 3, 12), at(10, 0)),
       ymd(2024, 3, 1), at(8, 0), ymd(2024, 3, 12), at(10, 30)},
      {"every 2 hours, reference on the grid", custom(2, "hour(s)", ymd(2024, 3, 10), at(8, 0)), ymd(2024, 3, 10),
       at(10, 0), ymd(2024, 3, 10), at(12, 0)},
      {"every 5 hours across midnight", custom(5, "Hours", ymd(2024, 3, 10), at(22, 0)), ymd(2024, 3, 10),
       at(22, 0), ymd(2024, 3, 11), at(3, 0)},
      {"every 25 hours: 1 day and 1 hour", custom(25, "hour(s)", ymd(2024, 3, 10), at(10, 0)), ymd(2024, 3, 10),
       at(10, 0), ymd(2024, 3, 11), at(11, 0)},
      {"every 999999 minutes", custom(999999, "minute(s)", ymd(2024, 3, 10), at(10, 0)), ymd(2024, 3, 10),
       at(10, 0), ymd(2024, 3, 10) + 694, at(10, 0) + 639 * 6000},
      {"every 3 days, overdue", custom(3, "day(s)", ymd(2024, 3, 1), at(10, 0)), ymd(2024, 3, 10), at(12, 0),
       ymd(2024, 3, 13), at(10, 0)},
      {"every 3 days, today's occurrence still ahead", custom(3, "day(s)", ymd(2024, 3, 1), at(10, 0)),
       ymd(2024, 3, 10), at(9, 0), ymd(2024, 3, 10), at(10, 0)},
      {"every 2 weeks", custom(2, "week(s)", ymd(2024, 1, 1), at(10, 0)), ymd(2024, 1, 1), at(10, 0),
       ymd(2024, 1, 15), at(10, 0)},
      {"every 2 months keeps the day", custom(2, "month(s)", ymd(2023, 1, 31), at(10, 0)), ymd(2023, 1, 31),
       at(10, 0), ymd(2023, 3, 31), at(10, 0)},
      {"every month carries 31 January to 3 March", custom(1, "month(s)", ymd(2023, 1, 31), at(10, 0)),
       ymd(2023, 1, 31), at(10, 0), ymd(2023, 3, 3), at(10, 0)},
      {"every 12 months across the year", custom(12, "Months", ymd(2023, 5, 5), at(10, 0)), ymd(2023, 5, 5),
       at(10, 0), ymd(2024, 5, 5), at(10, 0)},
      {"every year from 29 February", custom(1, "year(s)", ymd(2024, 2, 29), at(10, 0)), ymd(2024, 2, 29),
       at(10, 0), ymd(2025, 3, 1), at(10, 0)},
  });
}

// A step of zero or less would never get past the reference, so it is raised to 1. The corrected
// value must also be written back into the record, and the date then moves by a single day.
TEST(NextOccurrence, CustomEveryBelowOneIsStoredAsOne) {
  for (int every : {0, -5}) {
    ScheduleRecord t = custom(every, "day(s)", ymd(2024, 3, 1), at(10, 0));
    NextOccurrence(t, ymd(2024, 3, 1), at(10, 0));
    EXPECT_EQ(t.Every, 1);
    EXPECT_EQ(t.Date, ymd(2024, 3, 2));
  }
}

// With an unusable unit there is no step to add, so the task goes to the day after the reference
// date unless its own date is already later. Only dates are compared: a task on 5 March with a
// reference on 5 March moves to the 6th. The time of day is kept, and the user gets one message.
TEST(NextOccurrence, UnknownUnitShowsInvalidUnitsAndMovesPastTheReferenceDate) {
  struct Row {
    const char* name;
    const char* unit;
    int32_t date, refDate, wantDate;
  };
  const Row rows[] = {
      {"seconds are not a unit", "sec", ymd(2024, 3, 1), ymd(2024, 3, 5), ymd(2024, 3, 6)},
      {"blank unit", "", ymd(2024, 3, 1), ymd(2024, 3, 5), ymd(2024, 3, 6)},
      {"the reference day itself moves on", "x", ymd(2024, 3, 5), ymd(2024, 3, 5), ymd(2024, 3, 6)},
      {"a later date stays", "sec", ymd(2024, 3, 10), ymd(2024, 3, 5), ymd(2024, 3, 10)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The host receives the message without being passed to NextOccurrence, so it has to exist
    // before the call. A new one for each row starts the count from zero.
    RecordingHost messages;
    ScheduleRecord t = custom(1, row.unit, row.date, at(10, 0));
    NextOccurrence(t, row.refDate, at(12, 0));
    EXPECT_EQ(t.Date, row.wantDate);
    EXPECT_EQ(t.Time, at(10, 0));
    // ASSERT and not EXPECT, because the next lines read the first message and there would be none
    // to read if the list were empty.
    ASSERT_EQ(messages.messages.size(), 1u);
    EXPECT_EQ(messages.messages[0].title, "Invalid Units");
    EXPECT_EQ(messages.messages[0].text, "Custom repetition is not set up properly.  Select units.");
  }
}

// CalculationScope groups several calls into one calculation, within which the message appears
// once however many steps hit the bad unit. Its lifetime sets the limits: the inner block must
// close before the last call for that call to warn again.
TEST(NextOccurrence, InvalidUnitsShownOncePerCalculation) {
  RecordingHost messages;
  {
    CalculationScope calculation;
    ScheduleRecord t = custom(1, "sec", ymd(2024, 3, 1), at(10, 0));
    // Each call uses the task's current date as reference, so each moves it one day: five calls
    // take 1 March to 6 March. The extra centisecond in the time has no effect on that, as only
    // the dates count for an unknown unit.
    for (int i = 0; i < 5; ++i) NextOccurrence(t, t.Date, t.Time + 1);
    EXPECT_EQ(t.Date, ymd(2024, 3, 6));
  }
  EXPECT_EQ(messages.messages.size(), 1u);
  ScheduleRecord t = custom(1, "sec", ymd(2024, 3, 1), at(10, 0));
  NextOccurrence(t, t.Date, t.Time);  // a new calculation warns again
  EXPECT_EQ(messages.messages.size(), 2u);
}

// The new occurrence is compared with the expiry as a date and time, and the limit itself is still
// allowed. An expiry time of 0 stands for the end of the expiry day, not its start, and an expiry
// date of 0 means no expiry whatever the time says. A task that expires is marked completed but
// still shows the new date, so these rows expect 10 or 11 March together with Completed.
TEST(NextOccurrence, Expiry) {
  // A daily task on 9 March at 10:00, so that one step gives 10 March at 10:00, the moment the
  // expiry values are set around.
  auto daily = [](int32_t expiryDate, int32_t expiryTime) {
    ScheduleRecord t = custom(1, "day(s)", ymd(2024, 3, 9), at(10, 0));
    t.ExpiryDate = expiryDate;
    t.ExpiryTime = expiryTime;
    return t;
  };
  // Its expiry lies eight days before its own date. The row shows that this leaves the date alone,
  // and completion is expected for a one-off task in any case.
  auto once = task("Once", ymd(2024, 3, 9), at(10, 0));
  once.ExpiryDate = ymd(2024, 3, 1);
  once.ExpiryTime = at(8, 0);
  runNext({
      {"an occurrence exactly at the expiry moment is allowed", daily(ymd(2024, 3, 10), at(10, 0)), ymd(2024, 3, 9),
       at(10, 0), ymd(2024, 3, 10), at(10, 0)},
      {"a centisecond after it completes the task", daily(ymd(2024, 3, 10), at(9, 59, 59, 99)), ymd(2024, 3, 9),
       at(10, 0), ymd(2024, 3, 10), at(10, 0), true},
      {"a later date completes the task", daily(ymd(2024, 3, 9), at(23, 0)), ymd(2024, 3, 9), at(10, 0),
       ymd(2024, 3, 10), at(10, 0), true},
      {"expiry time 0 means the end of that day: still allowed", daily(ymd(2024, 3, 10), 0), ymd(2024, 3, 9),
       at(10, 0), ymd(2024, 3, 10), at(10, 0)},
      {"expiry time 0: the day after is beyond it", daily(ymd(2024, 3, 10), 0), ymd(2024, 3, 10), at(10, 0),
       ymd(2024, 3, 11), at(10, 0), true},
      {"no expiry date: never expires", daily(0, at(8, 0)), ymd(2024, 3, 9), at(10, 0), ymd(2024, 3, 10), at(10, 0)},
      {"Once skips the expiry test (and completes anyway)", once, ymd(2024, 3, 9), at(10, 0), ymd(2024, 3, 9),
       at(10, 0), true},
  });
}

// A year on from 1 June 9999 is beyond the last date the calendar can hold. The task is completed
// and keeps its last valid date, unlike an expired task, whose date does move on.
TEST(NextOccurrence, EndOfTheCalendarCompletesTheTask) {
  ScheduleRecord t = task("Yearly", ymd(9999, 6, 1), at(10, 0));
  NextOccurrence(t, ymd(9999, 6, 1), at(10, 0));
  EXPECT_EQ(t.Completed, 1);
  EXPECT_EQ(t.Date, ymd(9999, 6, 1));
}

// Only the rule decides here, so the tasks carry 0 as their own date and time and the day to test
// is passed in. Types without a day pattern accept any date, and so does a type the code does not
// know. A day-of-month rule needs both its weekday and its week to match. With no weekday chosen
// it accepts nothing, although NextOccurrence runs such a task on each day of the chosen week.
TEST(IsValidScheduleDate, FollowsEachScheduleType) {
  struct Row {
    const char* name;
    ScheduleRecord task;
    int32_t date;
    bool want;
  };
  // A Wednesday in mid-month, neither the 1st, the 15th nor the last day, so a rule that accepts
  // it is not doing so through a pattern.
  const int32_t any = ymd(2024, 3, 13);
  const Row rows[] = {
      {"Once accepts any day", task("Once", 0, 0), any, true},
      {"Yearly accepts any day", task("Yearly", 0, 0), any, true},
      {"Custom accepts any day", custom(1, "day(s)", 0, 0), any, true},
      {"an unknown type accepts any day", task("Fortnightly", 0, 0), any, true},
      {"Monthly accepts any day", task("Monthly", 0, 0), any, true},
      {"1st/15th: the 1st", semiMonthly("Twice - 1st, 15th", 0, 0, 0), ymd(2024, 3, 1), true},
      {"1st/15th: the 15th", semiMonthly("Twice - 1st, 15th", 0, 0, 0), ymd(2024, 3, 15), true},
      {"1st/15th: the last day", semiMonthly("Twice - 1st, 15th", 0, 0, 0), ymd(2024, 3, 31), false},
      {"1st/15th: the 10th", semiMonthly("Twice - 1st, 15th", 0, 0, 0), ymd(2024, 3, 10), false},
      {"15th/last: the 1st", semiMonthly("Twice - 15th, Last", 0, 0, 0), ymd(2024, 3, 1), false},
      {"15th/last: the last day", semiMonthly("Twice - 15th, Last", 0, 0, 0), ymd(2024, 2, 29), true},
      {"1st/15th offset 3: the 4th", semiMonthly("Twice - 1st, 15th", 3, 0, 0), ymd(2024, 3, 4), true},
      {"1st/15th offset 3: the 1st", semiMonthly("Twice - 1st, 15th", 3, 0, 0), ymd(2024, 3, 1), false},
      {"Day of Week: a chosen day", dayOfWeek("-M-----", 0, 0), ymd(2024, 1, 1), true},
      {"Day of Week: another day", dayOfWeek("-M-----", 0, 0), ymd(2024, 1, 2), false},
      {"last day of the month: 29 February 2024", lastDayOfMonthTask(0, 0), ymd(2024, 2, 29), true},
      {"last day of the month: 28 February 2024", lastDayOfMonthTask(0, 0), ymd(2024, 2, 28), false},
      {"second Tuesday: 9 January 2024", dayOfMonth("--T----", "-2---", 0, 0), ymd(2024, 1, 9), true},
      {"second Tuesday: 16 January 2024", dayOfMonth("--T----", "-2---", 0, 0), ymd(2024, 1, 16), false},
      {"second Tuesday: a Wednesday in the second week", dayOfMonth("--T----", "-2---", 0, 0), ymd(2024, 1, 10), false},
      {"last Friday: 26 January 2024", dayOfMonth("-----F-", "----L", 0, 0), ymd(2024, 1, 26), true},
      {"last Friday: 19 January 2024", dayOfMonth("-----F-", "----L", 0, 0), ymd(2024, 1, 19), false},
      {"no week flag: every chosen weekday", dayOfMonth("-M-----", "-----", 0, 0), ymd(2024, 1, 1), true},
      {"no week flag: not another weekday", dayOfMonth("-M-----", "-----", 0, 0), ymd(2024, 1, 2), false},
      {"no weekday chosen: false", dayOfMonth("-------", "1----", 0, 0), ymd(2024, 1, 1), false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(IsValidScheduleDate(row.task, row.date, false), row.want);
  }
}

// The days a task's calendar offers are the days it runs on: over two years, the dates the
// next-occurrence steps reach are exactly the dates the test accepts (for every rule with a
// weekday chosen where it takes one).
TEST(IsValidScheduleDate, AcceptsExactlyTheDatesTheTaskRunsOn) {
  // Each start date has to satisfy its own rule, such as Monday 4 January 2027 for the Monday task
  // or the 13th for the 15th with offset -2. It is listed as the first run, so a start off the
  // pattern would make the two lists differ at once.
  const ScheduleRecord tasks[] = {
      dayOfMonth("-M-----", "-----", ymd(2027, 1, 4), at(9, 0)),
      dayOfMonth("--T-T--", "-2-4-", ymd(2027, 1, 12), at(9, 0)),
      dayOfMonth("-----F-", "----L", ymd(2027, 1, 29), at(9, 0)),
      dayOfMonth("S-----S", "1-3-L", ymd(2027, 1, 2), at(9, 0)),
      lastDayOfMonthTask(ymd(2027, 1, 31), at(9, 0)),
      dayOfWeek("-M-W-F-", ymd(2027, 1, 1), at(9, 0)),
      semiMonthly("Twice - 1st, 15th", 0, ymd(2027, 1, 1), at(9, 0)),
      semiMonthly("Twice - 15th, Last", -2, ymd(2027, 1, 13), at(9, 0)),
  };
  for (const ScheduleRecord& start : tasks) {
    std::vector<int32_t> runs{start.Date};
    ScheduleRecord t = start;
    // Passing the task's own moment as the reference yields exactly the following occurrence, so
    // no run is skipped. The last one found may lie on or after 1 January 2029.
    while (t.Date < ymd(2029, 1, 1)) {
      NextOccurrence(t, t.Date, t.Time);
      runs.push_back(t.Date);
    }
    std::vector<int32_t> accepted;
    // Tests each day up to and including the last run found, not just up to 2029, so both lists
    // cover the same span. A date that stepping missed then shows up as an extra entry, and one
    // the test wrongly refuses as a gap.
    for (int32_t d = start.Date; d <= runs.back(); ++d)
      if (IsValidScheduleDate(start, d, false)) accepted.push_back(d);
    SCOPED_TRACE(moment(start.Date, start.Time) + " " + start.ScheduleType.str());
    EXPECT_EQ(accepted, runs);
  }
}

// The task is on Monday 1 January 2024. Date 0 falls back to that date, and so does the flag, even
// with a Tuesday passed in; without either, the Tuesday itself is tested and refused.
TEST(IsValidScheduleDate, UsesTheTaskDateOnRequestOrForDateZero) {
  ScheduleRecord t = dayOfWeek("-M-----", ymd(2024, 1, 1), at(10, 0));
  EXPECT_TRUE(IsValidScheduleDate(t, 0, false));
  EXPECT_TRUE(IsValidScheduleDate(t, ymd(2024, 1, 2), true));
  EXPECT_FALSE(IsValidScheduleDate(t, ymd(2024, 1, 2), false));
}

namespace {

// One case of moving a task to the first occurrence after a chosen moment. The task may start
// before that moment or after it.
struct Reschedule {
  const char* name;
  ScheduleRecord task;
  int32_t date, time;  // the chosen moment
  int32_t wantDate, wantTime;
};

// Goes back first and forward second, both with the same moment. The backward move puts the task
// before the moment where its rule allows, and the forward step then finds the first occurrence
// after it; forward alone could never bring a task nearer. A failed ASSERT leaves this helper, so
// the remaining rows of the table are not run.
void runReschedule(const std::vector<Reschedule>& rows) {
  for (const Reschedule& row : rows) {
    SCOPED_TRACE(row.name);
    ScheduleRecord t = row.task;
    ASSERT_TRUE(ReschedulePreviousOccurrence(t, row.date, row.time));
    NextOccurrence(t, row.date, row.time);
    EXPECT_EQ(moment(t.Date, t.Time), moment(row.wantDate, row.wantTime));
    // Moving a task about must not close it; one completed by the forward step would drop out of
    // the schedule.
    EXPECT_EQ(t.Completed, 0);
  }
}

}  // namespace

// The way back uses the task's own interval, so its rhythm survives. The weekly task goes from 29
// January to the 22nd, 15th and 8th, then forward to the 15th, the first Monday after the 11th.
// The two-week task passes 29 and 15 January to reach the 1st, so it returns to the 15th and never
// lands on the 8th. For three hours from 13 January 01:00 the grid holds 10:00 and 13:00 on the
// 11th, hence 13:00 for a moment of 12:30.
TEST(Reschedule, BackThenForwardLandsOnTheFirstOccurrenceAfterTheMoment) {
  runReschedule({
      // Wednesday 10 January 2024; the weekly task is due in three weeks, on Monday 29 January.
      {"weekly task due in three weeks, moment tomorrow 09:00", dayOfWeek("-M-----", ymd(2024, 1, 29), at(10, 0)),
       ymd(2024, 1, 11), at(9, 0), ymd(2024, 1, 15), at(10, 0)},
      {"daily task overdue by a month moves forward only", custom(1, "day(s)", ymd(2023, 12, 10), at(10, 0)),
       ymd(2024, 1, 11), at(9, 0), ymd(2024, 1, 11), at(10, 0)},
      {"every 15 minutes, due in ten days", custom(15, "minute(s)", ymd(2024, 1, 20), at(10, 7)), ymd(2024, 1, 11),
       at(9, 0), ymd(2024, 1, 11), at(9, 7)},
      {"every 15 minutes, moment on its grid", custom(15, "minute(s)", ymd(2024, 1, 20), at(10, 7)), ymd(2024, 1, 11),
       at(9, 7), ymd(2024, 1, 11), at(9, 22)},
      {"every 3 hours, due in two days", custom(3, "hour(s)", ymd(2024, 1, 13), at(1, 0)), ymd(2024, 1, 11),
       at(12, 30), ymd(2024, 1, 11), at(13, 0)},
      {"every 2 weeks keeps its fortnight", custom(2, "week(s)", ymd(2024, 2, 12), at(10, 0)), ymd(2024, 1, 10),
       at(9, 0), ymd(2024, 1, 15), at(10, 0)},
      {"15th/last from 31 March back to February", semiMonthly("Twice - 15th, Last", 0, ymd(2024, 3, 31), at(10, 0)),
       ymd(2024, 2, 20), at(12, 0), ymd(2024, 2, 29), at(10, 0)},
      {"1st/15th offset 3 from June back to March", semiMonthly("Twice - 1st, 15th", 3, ymd(2024, 6, 4), at(10, 0)),
       ymd(2024, 3, 10), at(12, 0), ymd(2024, 3, 18), at(10, 0)},
      {"monthly on the 31st keeps its day going back", task("Monthly", ymd(2024, 3, 31), at(10, 0)),
       ymd(2024, 1, 10), at(9, 0), ymd(2024, 1, 31), at(10, 0)},
      {"yearly, two years ahead", task("Yearly", ymd(2026, 6, 15), at(10, 0)), ymd(2024, 1, 1), at(9, 0),
       ymd(2024, 6, 15), at(10, 0)},
      // Tuesdays of February 2024: 6, 13, 20, 27; of March: 5, 12.
      {"second Tuesday, moment after February's", dayOfMonth("--T----", "-2---", ymd(2024, 5, 14), at(10, 0)),
       ymd(2024, 2, 20), at(9, 0), ymd(2024, 3, 12), at(10, 0)},
      {"last day of the month on the moment's day, later time", lastDayOfMonthTask(ymd(2024, 4, 30), at(10, 0)),
       ymd(2024, 3, 31), at(9, 0), ymd(2024, 3, 31), at(10, 0)},
      {"last day of the month on the moment's day, earlier time", lastDayOfMonthTask(ymd(2024, 4, 30), at(10, 0)),
       ymd(2024, 3, 31), at(11, 0), ymd(2024, 4, 30), at(10, 0)},
      {"a task already before the moment is only moved forward", task("Monthly", ymd(2024, 1, 5), at(10, 0)),
       ymd(2024, 3, 10), at(9, 0), ymd(2024, 4, 5), at(10, 0)},
      // April has no 31st: one month on from 31 March is 1 May. The task keeps its own occurrence
      // rather than coming forward to the 1st.
      {"monthly on 31 May, moment earlier in May", task("Monthly", ymd(2027, 5, 31), at(10, 0)), ymd(2027, 5, 20),
       at(9, 0), ymd(2027, 5, 31), at(10, 0)},
      {"monthly on 31 May, moment in April", task("Monthly", ymd(2027, 5, 31), at(10, 0)), ymd(2027, 4, 15),
       at(9, 0), ymd(2027, 5, 31), at(10, 0)},
      {"monthly on 31 May, moment within its minute: the next by the forward rule",
       task("Monthly", ymd(2027, 5, 31), at(10, 0)), ymd(2027, 5, 31), at(10, 0), ymd(2027, 7, 1), at(10, 0)},
      {"every month on 31 May, moment earlier in May", custom(1, "month(s)", ymd(2027, 5, 31), at(10, 0)),
       ymd(2027, 5, 20), at(9, 0), ymd(2027, 5, 31), at(10, 0)},
      {"every 2 months on 31 May goes back to 31 March", custom(2, "month(s)", ymd(2027, 5, 31), at(10, 0)),
       ymd(2027, 3, 20), at(9, 0), ymd(2027, 3, 31), at(10, 0)},
      {"yearly on 29 February, moment the year before", task("Yearly", ymd(2028, 2, 29), at(10, 0)),
       ymd(2027, 6, 1), at(9, 0), ymd(2028, 2, 29), at(10, 0)},
      {"every year on 29 February, moment the year before", custom(1, "year(s)", ymd(2028, 2, 29), at(10, 0)),
       ymd(2027, 6, 1), at(9, 0), ymd(2028, 2, 29), at(10, 0)},
      {"yearly on 29 February, moment in the leap year before", task("Yearly", ymd(2028, 2, 29), at(10, 0)),
       ymd(2024, 1, 10), at(9, 0), ymd(2024, 2, 29), at(10, 0)},
      // A semi-monthly task left off its pattern (its offset changed after it was placed) runs on
      // its date before it goes back to the pattern.
      {"1st/15th on the 20th, moment the 18th", semiMonthly("Twice - 1st, 15th", 0, ymd(2027, 3, 20), at(10, 0)),
       ymd(2027, 3, 18), at(9, 0), ymd(2027, 3, 20), at(10, 0)},
      {"15th/last on the 10th, moment the 5th", semiMonthly("Twice - 15th, Last", 0, ymd(2027, 3, 10), at(10, 0)),
       ymd(2027, 3, 5), at(9, 0), ymd(2027, 3, 10), at(10, 0)},
      {"1st/15th on the 20th, moment the 1st: back on its pattern", semiMonthly("Twice - 1st, 15th", 0, ymd(2027, 3, 20), at(10, 0)),
       ymd(2027, 3, 1), at(9, 0), ymd(2027, 3, 1), at(10, 0)},
  });
}

// A one-off task has no earlier occurrence, so the call reports success and changes nothing. It is
// tested without the forward step, which would mark the task completed.
TEST(Reschedule, OnceTaskIsLeftPending) {
  ScheduleRecord t = task("Once", ymd(2024, 5, 1), at(10, 0));
  EXPECT_TRUE(ReschedulePreviousOccurrence(t, ymd(2024, 3, 1), at(9, 0)));
  EXPECT_EQ(t.Date, ymd(2024, 5, 1));
  EXPECT_EQ(t.Time, at(10, 0));
  EXPECT_EQ(t.Completed, 0);
}

// The search backwards is bounded, and a task too far ahead must come back as false with its date
// and time as they were, not stranded halfway. The first row needs 100000 steps: 99999 minutes
// back is exactly 09:00, and one more is needed to be before it. The others need more: 527040
// minutes in the leap year 2024, about 109600 days in 300 years, and about 104400 weekdays in 400
// years.
TEST(Reschedule, TooManyBackwardStepsGivesUpAndLeavesTheTask) {
  struct Row {
    const char* name;
    ScheduleRecord task;
    bool wantDone;
  };
  // The moment is 1 January 2024 09:00.
  const Row rows[] = {
      {"every minute, 100000 steps ahead: within the limit", custom(1, "minute(s)", ymd(2024, 1, 1), at(9, 0) + 99999 * 6000), true},
      {"every minute, a year ahead", custom(1, "minute(s)", ymd(2025, 1, 1), at(9, 0)), false},
      {"every day, 300 years ahead", custom(1, "day(s)", ymd(2324, 1, 1), at(9, 0)), false},
      {"every weekday of 400 years ahead", dayOfWeek("-MTWTF-", ymd(2424, 1, 1), at(9, 0)), false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ScheduleRecord t = row.task;
    // Kept for comparison, since the call works on the record itself and a refusal must leave no
    // trace in it.
    ScheduleRecord before = t;
    // Normalise the day-spanning time of the first row the way FIXDATE would.
    EXPECT_EQ(ReschedulePreviousOccurrence(t, ymd(2024, 1, 1), at(9, 0)), row.wantDone);
    if (!row.wantDone) {
      EXPECT_EQ(t.Date, before.Date);
      EXPECT_EQ(t.Time, before.Time);
    } else {
      // Date and time are joined into one count of centiseconds, because the first row starts with
      // a time far longer than a day and the two fields cannot be compared separately. The product
      // is too large for 32 bits, hence the LL constants. The result must be strictly before the
      // moment, not equal to it.
      EXPECT_LT(t.Date * 8640000LL + t.Time, ymd(2024, 1, 1) * 8640000LL + at(9, 0));
    }
  }
}

// An unknown unit gives no interval to go back by, so the task is put on the day before the
// moment, 9 March. The forward step then moves it past the reference date, to 11 March and not the
// 10th.
TEST(Reschedule, UnknownUnitGoesToTheDayBeforeTheMomentWithOneMessage) {
  RecordingHost messages;
  ScheduleRecord t = custom(1, "sec", ymd(2024, 3, 20), at(10, 0));
  {
    // Both calls meet the bad unit, so the scope has to span the pair for the user to see one
    // message and not two.
    CalculationScope calculation;
    ASSERT_TRUE(ReschedulePreviousOccurrence(t, ymd(2024, 3, 10), at(9, 0)));
    EXPECT_EQ(t.Date, ymd(2024, 3, 9));
    NextOccurrence(t, ymd(2024, 3, 10), at(9, 0));
  }
  EXPECT_EQ(t.Date, ymd(2024, 3, 11));
  EXPECT_EQ(messages.messages.size(), 1u);
}
