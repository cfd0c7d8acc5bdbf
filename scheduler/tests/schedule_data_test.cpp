// The exception rules and rescheduling on the data files.
#include "scheduler/schedule_data.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/files/detail/storage.h"
#include "platform/files/detail/txn.h"
#include "platform/files/tests/process.h"
#include "platform/rt/thread_data.h"
#include "scheduler/occurrence.h"
#include "scheduler/tests/memory_store.h"
#include "scheduler/reschedule.h"
#include "scheduler/tests/data_fixture.h"
#include "scheduler/tests/test_tasks.h"

using namespace ov;
using namespace ov::scheduler;
using namespace ov::scheduler::testing;
using files::SCH;

namespace {

class ScheduleData : public DataFixture {
 protected:
  // A monthly task at 9:00 on `day` that a holiday moves on to the next day (and a weekend too,
  // with `weekends`), stored as the task form stores it; its ID.
  int32_t addMovedByHolidays(int32_t day, bool weekends = false) {
    ScheduleRecord monthly = task("Monthly", day, at(9, 0));
    monthly.ID = 0;
    monthly.ExceptHolidays = 1;
    monthly.ExceptWeekends = weekends ? 1 : 0;
    monthly.ShiftType = "Next day";
    const int32_t id = addTask(monthly);
    SCH = storedTask(id);
    PrepareTaskRecord();
    updateTask(SCH);
    return id;
  }
};

const int32_t kXmas = ymd(2023, 12, 25), kNewYear = ymd(2024, 1, 1);

}  // namespace

TEST_F(ScheduleData, RunnerPassKeepsBothShiftedCopiesOfAWeeklyMondayTask) {
  // The runner's steps on the SCHEDULE buffer: read the task, move it on, apply the exceptions
  // and store it. Holidays on Monday 25 December and Monday 1 January; "Next day".
  addHoliday(kXmas);
  addHoliday(kNewYear);
  ScheduleRecord weekly = custom(1, "week(s)", ymd(2023, 12, 18), at(9, 0));
  weekly.ID = 0;
  weekly.ExceptHolidays = 1;
  weekly.ShiftType = "Next day";
  weekly.TaskType = "Run Program";
  const int32_t id = addTask(weekly);
  addScriptItems(id, 2);

  ASSERT_EQ(files::Access_SCHEDULE.Open(), rt::Err::None);
  for (int32_t runAt : {ymd(2023, 12, 18), kXmas}) {
    rt::setTestClock(runAt, at(9, 0));
    SCH.ID = id;
    ASSERT_EQ(files::Access_SCHEDULE.Fetch(files::SCH_KeyID), rt::Err::None);
    ASSERT_EQ(SCH.Date, runAt);
    NextOccurrence(runAt, at(9, 0));
    SCH.SkipNextTime = 0;
    ApplyExceptions();
    ASSERT_EQ(files::Access_SCHEDULE.Update(), rt::Err::None) << "the task itself is updated, not a copy";
  }
  (void)files::Access_SCHEDULE.Close();

  const std::vector<files::ScheduleRec> tasks = storedTasks();
  ASSERT_EQ(tasks.size(), 3u);
  EXPECT_EQ(tasks[0].Date, kNewYear);
  EXPECT_EQ(tasks[0].SkipNextTime, 1);
  EXPECT_EQ(tasks[0].ExceptionLink, tasks[2].ID);
  for (size_t i : {1u, 2u}) {
    EXPECT_EQ(tasks[i].ScheduleType.str(), "Once");
    EXPECT_EQ(tasks[i].Time, at(9, 0));
    EXPECT_EQ(scriptItemCount(tasks[i].ID), 2) << "a copy runs its task's script";
  }
  EXPECT_EQ(tasks[1].Date, ymd(2023, 12, 26));
  EXPECT_EQ(tasks[2].Date, ymd(2024, 1, 2));
}

TEST_F(ScheduleData, OneTimeRunLookupReadsOnlyTheTasksOwnRecords) {
  // A busy moment: many other tasks (each its own origin) at the same date and time, among them
  // one-time runs of other origins. The look-up finds the task's own pending one-time run there,
  // and reads the task's own records to do it, not the moment's or the day's.
  const int32_t day = ymd(2024, 3, 4), nine = at(9, 0);
  ScheduleRecord weekly = custom(1, "week(s)", day - 7, nine);
  weekly.ID = 0;
  const int32_t id = addTask(weekly);
  ScheduleRecord own = storedTask(id);
  own.OriginalID = id;
  updateTask(own);
  ASSERT_EQ(files::Access_SCHEDULE.Open(), rt::Err::None);
  ASSERT_EQ(db::LOGOUT(5, {&files::SCHEDULE}), rt::Err::None);
  for (int i = 0; i < 600; ++i) {
    files::SCHEDULE.clear();
    SCH.ID = 100000 + i;
    SCH.ScheduleType = "Once";
    SCH.Date = i % 3 == 0 ? day : day + 1;
    SCH.Time = nine;
    SCH.OriginalID = 100000 + i;
    ASSERT_EQ(files::SCHEDULE.add(), rt::Err::None);
  }
  ASSERT_EQ(db::COMMIT(), rt::Err::None);
  (void)files::Access_SCHEDULE.Close();
  ScheduleRecord special = task("Once", day, nine);
  special.ID = 0;
  special.OriginalID = id;
  const int32_t specialId = addTask(special);

  struct Case {
    const char* what;
    int32_t date, time;
    bool skipped, found;
  } cases[] = {
      {"its special event at the moment", day, nine, false, true},
      {"none at another time of the day", day, at(9, 1), false, false},
      {"none on the next day, busy with other origins' runs", day + 1, nine, false, false},
      {"a special event marked to be skipped is not pending", day, nine, true, false},
  };
  ASSERT_EQ(files::Access_SCHEDULE.Open(), rt::Err::None);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScheduleRecord s = storedTask(specialId);
    s.SkipNextTime = c.skipped ? 1 : 0;
    updateTask(s);
    DataFileExceptionStore store;
    const int64_t before = files::SCHEDULE.recordsRead();
    EXPECT_EQ(store.hasOneTimeRunAt(own, c.date, c.time), c.found);
    // The task and its special event, one read past them and the file's place put back: a
    // handful, not the 200 tasks of the moment or the 600 of the two days.
    EXPECT_LE(files::SCHEDULE.recordsRead() - before, 8);
  }
  (void)files::Access_SCHEDULE.Close();
}

TEST_F(ScheduleData, PrepareTaskRecordReplacesThePendingCopyWithItsScript) {
  addHoliday(kXmas);
  ScheduleRecord weekly = custom(1, "week(s)", kXmas, at(9, 0));
  weekly.ID = 0;
  weekly.ExceptHolidays = 1;
  weekly.ShiftType = "Next day";
  const int32_t id = addTask(weekly);
  addScriptItems(id, 3);
  rt::setTestClock(ymd(2023, 12, 20), at(12, 0));
  SCH = storedTask(id);
  PrepareTaskRecord();
  const int32_t firstCopy = SCH.ExceptionLink;
  ASSERT_NE(firstCopy, 0);
  updateTask(SCH);
  PrepareTaskRecord();  // stored again from the form
  EXPECT_EQ(scriptItemCount(id), 3);
  EXPECT_EQ(storedTasks().size(), 2u);
  EXPECT_EQ(scriptItemCount(SCH.ExceptionLink), 3);
  EXPECT_EQ(SCH.OriginalID, id);
}

TEST_F(ScheduleData, DeleteAndCopyScriptItems) {
  addScriptItems(1, 3);
  addScriptItems(2, 2);
  addScriptItems(3, 1);
  EXPECT_EQ(copyScriptItems(1, 2), rt::Err::None);
  EXPECT_EQ(scriptItemCount(2), 3) << "the target's own items are replaced";
  EXPECT_EQ(scriptItemCount(1), 3);
  EXPECT_EQ(copyScriptItems(3, 3), rt::Err::None);
  EXPECT_EQ(scriptItemCount(3), 0) << "a task copied onto itself is left without items";
  EXPECT_EQ(deleteScriptItems(1), rt::Err::None);
  EXPECT_EQ(scriptItemCount(1), 0);
  EXPECT_EQ(scriptItemCount(2), 3);
}

// Warnings stored by earlier versions with their times outside their day are stored again as a
// date and a time of that day at start; every other warning is left as it is.
TEST_F(ScheduleData, AdvanceWarningsOutsideTheirDayArePutRight) {
  const int32_t d = ymd(2024, 3, 10), day = rt::kCentisecondsPerDay;
  struct Row {
    const char* name;
    int32_t warnDate, warnTime;
    uint8_t warned;
    int32_t wantDate, wantTime;
  };
  const Row rows[] = {
      {"past 24:00 of the day before", d - 1, at(11, 30) + day, 0, d, at(11, 30)},
      {"below 0 of the day after", d + 1, at(23, 30) - day, 0, d, at(23, 30)},
      {"given already, past 24:00 (a history copy)", d - 1, at(8, 0) + day, 1, d, at(8, 0)},
      {"given already, below 0", d, at(22, 0) - day, 1, d - 1, at(22, 0)},
      {"midnight exactly, stored as 24:00 of the day before", d - 1, day + 1, 0, d, 1},
      {"a time of its day", d, at(4, 54), 0, d, at(4, 54)},
      {"a warning without a time (shown blank)", d, 0, 0, d, 0},
      {"no warning", 0, 0, 0, 0, 0},
      {"the last moment of a day", d, day, 0, d, day},
  };
  for (const Row& row : rows) {
    ScheduleRecord t = custom(1, "day(s)", d + 3, at(9, 0));
    t.ID = 0;
    t.AdvanceWarnDate = row.warnDate;
    t.AdvanceWarnTime = row.warnTime;
    t.AdvanceWarned = row.warned;
    addTask(t);
  }
  EXPECT_EQ(PutAdvanceWarningsRight(), 5);
  const std::vector<files::ScheduleRec> stored = storedTasks();
  ASSERT_EQ(stored.size(), std::size(rows));
  for (size_t i = 0; i < stored.size(); ++i) {
    SCOPED_TRACE(rows[i].name);
    EXPECT_EQ(moment(stored[i].AdvanceWarnDate, stored[i].AdvanceWarnTime), moment(rows[i].wantDate, rows[i].wantTime));
    EXPECT_EQ(stored[i].AdvanceWarned, rows[i].warned);
  }
  EXPECT_EQ(PutAdvanceWarningsRight(), 0) << "once put right, nothing is left to do";
}

TEST_F(ScheduleData, RescheduleAllTasks) {
  // Wednesday 10 January 2024; the moment is Thursday 11 January 09:00.
  rt::setTestClock(ymd(2024, 1, 10), at(12, 0));
  struct Row {
    const char* name;
    ScheduleRecord task;
    int32_t wantDate, wantTime;
  };
  ScheduleRecord hotKey = custom(1, "day(s)", ymd(2024, 2, 1), at(10, 0));
  hotKey.TaskType = "Hot Key";
  ScheduleRecord completed = custom(1, "day(s)", ymd(2024, 2, 1), at(10, 0));
  completed.Completed = 1;
  const Row rows[] = {
      {"weekly task due in three weeks", dayOfWeek("-M-----", ymd(2024, 1, 29), at(10, 0)), ymd(2024, 1, 15), at(10, 0)},
      {"daily task overdue by a month", custom(1, "day(s)", ymd(2023, 12, 10), at(10, 0)), ymd(2024, 1, 11), at(10, 0)},
      {"a hot-key task is not touched", hotKey, ymd(2024, 2, 1), at(10, 0)},
      {"a completed task is not touched", completed, ymd(2024, 2, 1), at(10, 0)},
      {"a task without a time is not touched", custom(1, "day(s)", ymd(2024, 2, 1), 0), ymd(2024, 2, 1), 0},
      {"a pending one-time task stays pending", task("Once", ymd(2024, 3, 1), at(10, 0)), ymd(2024, 3, 1), at(10, 0)},
      {"too many backward steps: left as it was", custom(1, "minute(s)", ymd(2025, 1, 1), at(9, 0)), ymd(2025, 1, 1),
       at(9, 0)},
      {"the pass goes on after it", custom(2, "day(s)", ymd(2024, 1, 21), at(8, 0)), ymd(2024, 1, 13), at(8, 0)},
  };
  for (const Row& row : rows) {
    ScheduleRecord t = row.task;
    t.ID = 0;
    addTask(t);
  }
  std::vector<int> percents;
  ASSERT_EQ(RescheduleAllTasks(ymd(2024, 1, 11), at(9, 0), [&](int p) { percents.push_back(p); }), rt::Err::None);
  const std::vector<files::ScheduleRec> stored = storedTasks();
  ASSERT_EQ(stored.size(), std::size(rows));
  for (size_t i = 0; i < stored.size(); ++i) {
    SCOPED_TRACE(rows[i].name);
    EXPECT_EQ(moment(stored[i].Date, stored[i].Time), moment(rows[i].wantDate, rows[i].wantTime));
    EXPECT_EQ(stored[i].Completed, rows[i].task.Completed);
  }
  ASSERT_FALSE(percents.empty());
  EXPECT_EQ(percents.front(), 0);
  EXPECT_EQ(percents.back(), 100);
  const auto lines = logLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].first, "Debug Previous");
  EXPECT_EQ(lines[0].second.rfind("Failed on Custom(minute(s),", 0), 0u);
}

// The pass over the data file: a weekly Saturday task due 27 February 2027 09:00, a holiday, saved
// with its copy on Sunday 28 February 09:00 ("Next day"). Rescheduled to Saturday 10:00 it moves on
// to 6 March and the copy, after the moment, still runs; rescheduled past the copy, the copy goes.
TEST_F(ScheduleData, RescheduleAllTasksKeepsAPendingCopyDatedAfterTheMoment) {
  rt::setTestClock(ymd(2027, 2, 1), at(12, 0));
  addHoliday(ymd(2027, 2, 27));
  const std::pair<int32_t, size_t> moments[] = {{at(10, 0), 2}, {0, 1}};
  for (const auto& [momentTime, wantTasks] : moments) {
    SCOPED_TRACE(momentTime ? "Saturday 10:00" : "Sunday 10:00");
    for (const files::ScheduleRec& old : storedTasks()) {
      ASSERT_EQ(files::Access_SCHEDULE.Open(), rt::Err::None);
      SCH.ID = old.ID;
      if (files::SCHEDULE.get(files::SCH_KeyID) == rt::Err::None) (void)files::SCHEDULE.deleteRecord();
      (void)files::Access_SCHEDULE.Close();
    }
    ScheduleRecord weekly = custom(1, "week(s)", ymd(2027, 2, 27), at(9, 0));
    weekly.ID = 0;
    weekly.ExceptHolidays = 1;
    weekly.ShiftType = "Next day";
    const int32_t id = addTask(weekly);
    SCH = storedTask(id);
    PrepareTaskRecord();
    updateTask(SCH);
    const int32_t copyId = storedTask(id).ExceptionLink;
    ASSERT_NE(copyId, 0);
    ASSERT_EQ(storedTask(copyId).Date, ymd(2027, 2, 28));

    const int32_t date = momentTime ? ymd(2027, 2, 27) : ymd(2027, 2, 28);
    ASSERT_EQ(RescheduleAllTasks(date, momentTime ? momentTime : at(10, 0)), rt::Err::None);
    const files::ScheduleRec moved = storedTask(id);
    EXPECT_EQ(moment(moved.Date, moved.Time), moment(ymd(2027, 3, 6), at(9, 0)));
    EXPECT_EQ(moved.SkipNextTime, 0);
    EXPECT_EQ(storedTasks().size(), wantTasks);
    EXPECT_EQ(moved.ExceptionLink, wantTasks == 2 ? copyId : 0);
    if (wantTasks == 2) {
      EXPECT_EQ(moment(storedTask(copyId).Date, storedTask(copyId).Time), moment(ymd(2027, 2, 28), at(9, 0)));
    }
  }
}

TEST_F(ScheduleData, RescheduleMomentOfTheWindow) {
  forgetRescheduleMoment();
  rt::setTestClock(ymd(2024, 1, 10), at(23, 59));
  int32_t date = 0, time = 0;
  rescheduleMomentOffered(date, time);
  EXPECT_EQ(moment(date, time), moment(ymd(2024, 1, 11), at(0, 1))) << "now plus two minutes, into the next day";
  EXPECT_FALSE(acceptRescheduleMoment(ymd(2024, 1, 10), at(23, 59))) << "now itself is not ahead";
  EXPECT_FALSE(acceptRescheduleMoment(ymd(2024, 1, 9), at(23, 0)));
  EXPECT_TRUE(acceptRescheduleMoment(ymd(2024, 1, 11), at(0, 0, 30)));
  rescheduleMomentOffered(date, time);
  EXPECT_EQ(moment(date, time), moment(ymd(2024, 1, 11), at(0, 1))) << "a chosen moment too soon gives way";
  EXPECT_TRUE(acceptRescheduleMoment(ymd(2024, 2, 1), at(8, 0)));
  rescheduleMomentOffered(date, time);
  EXPECT_EQ(moment(date, time), moment(ymd(2024, 2, 1), at(8, 0))) << "the chosen moment is offered again";
}

TEST_F(ScheduleData, RescheduleWindowAcceptsItsOwnOfferAMinuteLater) {
  // The window shows the time to the minute and reads back what it shows; the user takes a
  // minute to press OK.
  struct Row {
    const char* name;
    int32_t now;
    int32_t wantDate, wantTime;
  };
  const int32_t day = ymd(2024, 1, 10);
  const Row rows[] = {
      {"on a whole minute", at(9, 0), day, at(9, 2)},
      {"a second past it", at(9, 0, 1), day, at(9, 3)},
      {"half a minute past it", at(9, 0, 30), day, at(9, 3)},
      {"the last centisecond of a minute", at(9, 0, 59, 99), day, at(9, 3)},
      {"past 23:58: the next day", at(23, 58, 30), day + 1, at(0, 1)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    forgetRescheduleMoment();
    rt::setTestClock(day, row.now);
    int32_t date = 0, time = 0;
    rescheduleMomentOffered(date, time);
    EXPECT_EQ(moment(date, time), moment(row.wantDate, row.wantTime));
    const int32_t shown = (time - 1) / 6000 * 6000 + 1;  // to the minute
    rt::advanceTestClock(6000);
    EXPECT_TRUE(acceptRescheduleMoment(date, shown)) << "a minute after the window opened";
  }
}

TEST_F(ScheduleData, AHolidayOnOrBeforeTheDayOfAShiftedCopyMakesTheCopyAgain) {
  // A monthly task on Saturday 11 December 2027 excluding weekends and holidays, "Next day": its
  // copy stands on Monday the 13th. That Monday made a holiday, the copy goes on to Tuesday; the
  // holiday removed again, it comes back to Monday. The task itself stays skipped on its Saturday.
  rt::setTestClock(ymd(2027, 12, 1), at(9, 0));
  const int32_t saturday = ymd(2027, 12, 11), monday = saturday + 2;
  const int32_t id = addMovedByHolidays(saturday, true);

  auto pending = [&] {
    std::vector<std::tuple<std::string, int32_t, int>> out;
    int32_t link = 0, linkedDate = 0;
    for (const files::ScheduleRec& t : storedTasks()) {
      out.emplace_back(t.ScheduleType.str(), t.Date, t.SkipNextTime);
      if (t.ID == id) link = t.ExceptionLink;
    }
    for (const files::ScheduleRec& t : storedTasks())
      if (t.ID == link) linkedDate = t.Date;
    std::sort(out.begin(), out.end());
    return std::pair(out, linkedDate);
  };
  using Rows = std::vector<std::tuple<std::string, int32_t, int>>;
  const Rows onMonday{{"Monthly", saturday, 1}, {"Once", monday, 0}};
  const Rows onTuesday{{"Monthly", saturday, 1}, {"Once", monday + 1, 0}};
  ASSERT_EQ(pending(), std::pair(onMonday, monday));

  addHoliday(monday);
  EXPECT_EQ(ReapplyHolidayRules(monday), 1);
  EXPECT_EQ(pending(), std::pair(onTuesday, monday + 1)) << "the copy left the holiday, linked";

  ASSERT_EQ(files::Access_HOLIDAYS.Open(), rt::Err::None);
  files::HOL.HolidayDate = monday;
  ASSERT_EQ(files::HOLIDAYS.get(files::HOL_KeyHolidayDate), rt::Err::None);
  ASSERT_EQ(files::HOLIDAYS.deleteRecord(), rt::Err::None);
  (void)files::Access_HOLIDAYS.Close();
  EXPECT_EQ(ReapplyHolidayRules(monday), 1);
  EXPECT_EQ(pending(), std::pair(onMonday, monday)) << "back on the day that is no holiday now";
  EXPECT_EQ(ReapplyHolidayRules(monday), 0) << "nothing left to change";

  int removed = 0;
  for (const auto& [label, text] : logLines()) removed += label == "Shifted copy removed";
  EXPECT_EQ(removed, 2);
}

TEST_F(ScheduleData, RescheduleAllTasksKeepsEachTasksRules) {
  // Wednesday 10 January 2024; the moment is Friday 12 January 20:00. A weekly Monday task with a
  // warning the day before, excluding holidays with "Next day", was saved on its occurrence of
  // Monday 5 February, a holiday: skipped, with a copy on Tuesday 6 February that has its script.
  // Monday 15 January is a holiday too. A daily task excludes weekends.
  rt::setTestClock(ymd(2024, 1, 10), at(12, 0));
  addHoliday(ymd(2024, 2, 5));
  addHoliday(ymd(2024, 1, 15));
  ScheduleRecord weekly = custom(1, "week(s)", ymd(2024, 2, 5), at(9, 0));
  weekly.ID = 0;
  weekly.ExceptHolidays = 1;
  weekly.ShiftType = "Next day";
  weekly.AdvanceWarnDate = ymd(2024, 2, 4);
  weekly.AdvanceWarnTime = at(9, 0);
  weekly.Description = "Standup";
  const int32_t id = addTask(weekly);
  addScriptItems(id, 2);
  SCH = storedTask(id);
  PrepareTaskRecord();
  updateTask(SCH);
  const int32_t oldCopy = SCH.ExceptionLink;
  ASSERT_NE(oldCopy, 0);
  ASSERT_EQ(storedTask(oldCopy).Date, ymd(2024, 2, 6));
  ScheduleRecord daily = custom(1, "day(s)", ymd(2024, 2, 1), at(9, 0));
  daily.ID = 0;
  daily.ExceptWeekends = 1;
  const int32_t dailyId = addTask(daily);

  ASSERT_EQ(RescheduleAllTasks(ymd(2024, 1, 12), at(20, 0)), rt::Err::None);

  const files::ScheduleRec moved = storedTask(id);
  EXPECT_EQ(moment(moved.Date, moved.Time), moment(ymd(2024, 1, 15), at(9, 0)));
  EXPECT_EQ(moved.AdvanceWarnDate, ymd(2024, 1, 14)) << "the warning moves with the occurrence";
  EXPECT_EQ(moved.SkipNextTime, 1) << "the new occurrence is a holiday";
  EXPECT_EQ(storedTask(oldCopy).ID, 0) << "the copy for 5 February is gone";
  EXPECT_EQ(scriptItemCount(oldCopy), 0);
  const files::ScheduleRec copy = storedTask(moved.ExceptionLink);
  EXPECT_EQ(copy.ScheduleType.str(), "Once");
  EXPECT_EQ(moment(copy.Date, copy.Time), moment(ymd(2024, 1, 16), at(9, 0)));
  EXPECT_EQ(scriptItemCount(copy.ID), 2);
  EXPECT_EQ(storedTasks().size(), 3u);

  const files::ScheduleRec dailyMoved = storedTask(dailyId);
  EXPECT_EQ(dailyMoved.Date, ymd(2024, 1, 13));
  EXPECT_EQ(dailyMoved.SkipNextTime, 1) << "Saturday is skipped";
  const auto lines = logLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].first, "Shifted copy removed");
}

// Holidays that arrive together (the defaults of a new folder) are looked at in one pass: every
// task waiting for one of the days is shifted, each once, and blank or repeated days change nothing.
TEST_F(ScheduleData, SeveralNewHolidaysAreAppliedInOnePass) {
  rt::setTestClock(ymd(2027, 12, 1), at(9, 0));
  const int32_t monday = ymd(2027, 12, 13), wednesday = monday + 2;
  for (int32_t day : {monday, wednesday}) (void)addMovedByHolidays(day);
  addHoliday(monday);
  addHoliday(wednesday);
  const int32_t days[] = {wednesday, 0, monday, monday};
  EXPECT_EQ(ReapplyHolidayRules(days), 2);
  EXPECT_FALSE(db::isLoggedOut()) << "the pass's transaction is over";
  auto rows = [&] {
    std::vector<std::tuple<std::string, int32_t, int>> out;
    for (const files::ScheduleRec& t : storedTasks()) out.emplace_back(t.ScheduleType.str(), t.Date, t.SkipNextTime);
    std::sort(out.begin(), out.end());
    return out;
  };
  const std::vector<std::tuple<std::string, int32_t, int>> want{
      {"Monthly", monday, 1}, {"Monthly", wednesday, 1}, {"Once", monday + 1, 0}, {"Once", wednesday + 1, 0}};
  EXPECT_EQ(rows(), want);
  (void)ReapplyHolidayRules(days);
  EXPECT_EQ(rows(), want) << "applied again: the same copies";
}

// Another program writing the file (an import holds it for a minute): the pass's steps wait for
// a tick after it, doing nothing meanwhile, instead of each write waiting for the file on the
// window's thread, failing, and leaving the task without the holiday's effect.
TEST_F(ScheduleData, HolidayPassWaitsWhileAnotherProgramWritesTheFile) {
  rt::setTestClock(ymd(2027, 12, 1), at(9, 0));
  const int32_t monday = ymd(2027, 12, 13);
  (void)addMovedByHolidays(monday);
  addHoliday(monday);
  // Nothing of the file open here: a child would share this process's descriptors and locks.
  for (db::FileManager* m : files::fileManagers())
    while (m->openCount() > 0) (void)m->Close();
  for (db::File* f : files::dataFiles()) (void)f->close();
  db::testing::Child writer(holdScheduleForWriting);
  ASSERT_EQ(writer.awaitChild(), '.');
  const int32_t days[] = {monday};
  const auto started = std::chrono::steady_clock::now();
  ReapplyHolidayRulesInSlices(days);
  EXPECT_TRUE(StepHolidayPasses(std::chrono::milliseconds(25)));
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1)) << "no wait for the file";
  EXPECT_TRUE(HolidayPassesPending());
  ASSERT_EQ(storedTasks().size(), 1u);
  EXPECT_EQ(storedTasks()[0].SkipNextTime, 0) << "nothing done while the file is the other program's";

  writer.answer();
  ASSERT_EQ(writer.wait(), 0);
  while (StepHolidayPasses(std::chrono::milliseconds(25))) {
  }
  EXPECT_FALSE(HolidayPassesPending());
  std::vector<std::tuple<std::string, int32_t, int>> rows;
  for (const files::ScheduleRec& t : storedTasks()) rows.emplace_back(t.ScheduleType.str(), t.Date, t.SkipNextTime);
  std::sort(rows.begin(), rows.end());
  const std::vector<std::tuple<std::string, int32_t, int>> want{{"Monthly", monday, 1}, {"Once", monday + 1, 0}};
  EXPECT_EQ(rows, want) << "the holiday's effect once the file is free";
}

// The same pass in slices (the defaults of a new folder, behind the tick): one task a step, each
// step its own transaction, none open between two, and the same copies as the pass in one go.
// A task the user moves off the holiday between two steps is taken as it is stored then.
TEST_F(ScheduleData, HolidayPassInSlicesEndsAsTheWholePass) {
  rt::setTestClock(ymd(2027, 12, 1), at(9, 0));
  const int32_t monday = ymd(2027, 12, 13), wednesday = monday + 2;
  std::vector<int32_t> ids;
  for (int32_t day : {monday, monday, wednesday}) ids.push_back(addMovedByHolidays(day));
  addHoliday(monday);
  addHoliday(wednesday);
  const int32_t days[] = {wednesday, monday};
  HolidayPass pass(days);
  int steps = 0;
  while (pass.step(std::chrono::milliseconds(0))) {
    ++steps;
    EXPECT_FALSE(db::isLoggedOut()) << "no transaction open between two steps";
    if (steps == 3) {  // the two days gathered, the tasks found; moved on by the user now
      ScheduleRecord moved = storedTask(ids[2]);
      moved.Date = wednesday + 7;
      updateTask(moved);
    }
  }
  EXPECT_GE(steps, 4);
  EXPECT_EQ(pass.changed(), 2);
  std::vector<std::tuple<std::string, int32_t, int>> rows;
  for (const files::ScheduleRec& t : storedTasks()) rows.emplace_back(t.ScheduleType.str(), t.Date, t.SkipNextTime);
  std::sort(rows.begin(), rows.end());
  const std::vector<std::tuple<std::string, int32_t, int>> want{{"Monthly", monday, 1},
                                                                {"Monthly", monday, 1},
                                                                {"Monthly", wednesday + 7, 0},
                                                                {"Once", monday + 1, 0},
                                                                {"Once", monday + 1, 0}};
  EXPECT_EQ(rows, want);

  // Queued: the first slice at once, the rest by the tick's steps until none is left.
  removeHoliday(monday);
  ReapplyHolidayRulesInSlices(days);
  while (StepHolidayPasses(std::chrono::milliseconds(1))) {
  }
  EXPECT_FALSE(HolidayPassesPending());
  rows.clear();
  for (const files::ScheduleRec& t : storedTasks()) rows.emplace_back(t.ScheduleType.str(), t.Date, t.SkipNextTime);
  std::sort(rows.begin(), rows.end());
  const std::vector<std::tuple<std::string, int32_t, int>> after{
      {"Monthly", monday, 0}, {"Monthly", monday, 0}, {"Monthly", wednesday + 7, 0}};
  EXPECT_EQ(rows, after) << "the holiday gone: the copies and skips go";
}

// Reschedule All in slices moves the tasks as the pass in one go does, and stays one change: the
// transaction is open from the first slice to the last, and a pass left unfinished is undone.
TEST_F(ScheduleData, ReschedulePassInSlicesIsOneChange) {
  rt::setTestClock(ymd(2024, 1, 10), at(12, 0));
  for (int i = 0; i < 3; ++i) {
    ScheduleRecord daily = custom(1, "day(s)", ymd(2023, 12, 10) + i, at(10, 0));
    daily.ID = 0;
    addTask(daily);
  }
  {
    ReschedulePass unfinished(ymd(2024, 1, 11), at(9, 0));
    ASSERT_TRUE(unfinished.step(std::chrono::milliseconds(0)));
    EXPECT_TRUE(db::isLoggedOut());
  }
  EXPECT_FALSE(db::isLoggedOut());
  for (const files::ScheduleRec& t : storedTasks()) EXPECT_LT(t.Date, ymd(2024, 1, 1)) << "undone";

  // The COMMIT runs beside the window: held up (as one that goes over the whole journal is), the
  // steps that wait for it still answer at once, and so do the switches between the windows'
  // logical threads that the events of other windows make.
  static std::atomic<bool> commitHeld{false}, commitLetGo{false};
  db::detail::setBeforeCommitSeam([](const std::string&) {
    commitHeld.store(true);
    for (int i = 0; i < 5000 && !commitLetGo.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  struct Restore {
    ~Restore() { db::detail::setBeforeCommitSeam(nullptr); }
  } restore;
  std::vector<int> percents;
  ReschedulePass pass(ymd(2024, 1, 11), at(9, 0), [&](int p) { percents.push_back(p); });
  int slices = 0, afterCommit = 0, whileHeld = 0;
  for (;;) {
    const auto before = std::chrono::steady_clock::now();
    const bool more = pass.step(std::chrono::milliseconds(0));
    if (commitHeld.load() && !commitLetGo.load()) {
      rt::makeResident(2);
      rt::makeResident(1);
      EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(1000))
          << "a step or a switch waited for the COMMIT";
      EXPECT_TRUE(more);
      EXPECT_TRUE(db::isLoggedOut()) << "not committed yet";
      if (++whileHeld == 3) commitLetGo.store(true);
    }
    if (!more) break;
    ++slices;
    if (!db::isLoggedOut())
      ++afterCommit;
    else
      EXPECT_EQ(afterCommit, 0) << "every step up to the COMMIT's is in the one transaction";
  }
  EXPECT_EQ(whileHeld, 3);
  EXPECT_GE(afterCommit, 1) << "a step of its own after the COMMIT's gives the memory back";
  EXPECT_EQ(pass.result(), rt::Err::None);
  EXPECT_GE(slices, 6) << "a task a slice when a slice has no time, then the writing (a page or two a slice), "
                          "the journal's sync, then the COMMIT";
  EXPECT_FALSE(db::isLoggedOut());
  for (const files::ScheduleRec& t : storedTasks())
    EXPECT_EQ(moment(t.Date, t.Time), moment(ymd(2024, 1, 11), at(10, 0)));
  EXPECT_EQ(percents, (std::vector<int>{0, 33, 66, 100}));
}

// A pass in slices past the shifted copies of several tasks: each copy goes with its script items,
// whichever slice deletes it; the files opened for the deletions are closed with the pass, and a
// pass left unfinished brings the copies deleted so far back.
TEST_F(ScheduleData, ReschedulePassInSlicesDeletesEveryPassedCopyWithItsScript) {
  rt::setTestClock(ymd(2027, 2, 1), at(12, 0));
  addHoliday(ymd(2027, 2, 27));
  std::vector<std::pair<int32_t, int32_t>> tasks;  // task, copy
  for (int i = 0; i < 3; ++i) {
    ScheduleRecord weekly = custom(1, "week(s)", ymd(2027, 2, 27), at(9, i));
    weekly.ID = 0;
    weekly.ExceptHolidays = 1;
    weekly.ShiftType = "Next day";
    const int32_t id = addTask(weekly);
    SCH = storedTask(id);
    PrepareTaskRecord();
    updateTask(SCH);
    const int32_t copyId = storedTask(id).ExceptionLink;
    ASSERT_NE(copyId, 0);
    addScriptItems(copyId, 2);
    tasks.emplace_back(id, copyId);
  }
  ASSERT_EQ(storedTasks().size(), 6u);
  // What the files' users hold open before the pass (the exception rules keep SCHEDULE open).
  const int scheduleOpen = files::Access_SCHEDULE.openCount(), scriptOpen = files::Access_SCRIPTING.openCount();
  for (bool finished : {false, true}) {
    SCOPED_TRACE(finished ? "finished" : "left unfinished");
    {
      ReschedulePass pass(ymd(2027, 2, 28), at(10, 0));
      int slices = 0;
      while (pass.step(std::chrono::milliseconds(0)) && (finished || slices < 3)) ++slices;
      if (finished) {
        EXPECT_EQ(pass.result(), rt::Err::None);
      }
    }
    EXPECT_FALSE(db::isLoggedOut());
    EXPECT_EQ(files::Access_SCHEDULE.openCount(), scheduleOpen);
    EXPECT_EQ(files::Access_SCRIPTING.openCount(), scriptOpen);
    EXPECT_EQ(storedTasks().size(), finished ? 3u : 6u);
    for (const auto& [id, copyId] : tasks) {
      EXPECT_EQ(scriptItemCount(copyId), finished ? 0 : 2);
      const files::ScheduleRec moved = storedTask(id);
      EXPECT_EQ(moved.ExceptionLink, finished ? 0 : copyId);
      if (finished) {
        EXPECT_EQ(moved.Date, ymd(2027, 3, 6));
      }
    }
  }
}

// A large file where most tasks move: the keys that hold a task's moment are dropped and built
// once at the end of the pass, on a thread of their own that the slices wait for. The tasks land
// where the pass task by task puts them, every key is there again and in order, and a pass left
// with its keys dropped gets them back with the rollback.
TEST_F(ScheduleData, ALargePassBuildsTheKeysOfTheMomentOnceAtTheEnd) {
  rt::setTestClock(ymd(2024, 1, 10), at(12, 0));
  constexpr int kTasks = 6500;
  std::vector<ScheduleRecord> before;
  ASSERT_EQ(files::Access_SCHEDULE.Open(), rt::Err::None);
  ASSERT_EQ(db::LOGOUT(10, {&files::SCHEDULE}), rt::Err::None);
  for (int i = 0; i < kTasks; ++i) {
    ScheduleRecord t = i % 10 == 9 ? task("Once", ymd(2024, 2, 1), at(9, 0))
                                   : custom(1 + i % 7, "day(s)", ymd(2023, 12, 1) + i % 40, at(i % 24, i % 60));
    t.ID = i + 1;
    t.Category = i % 3 ? "Work" : "Home";
    t.AdvanceWarned = i % 2;
    SCH = t;
    ASSERT_EQ(files::SCHEDULE.add(), rt::Err::None);
    before.push_back(t);
  }
  ASSERT_EQ(db::COMMIT(), rt::Err::None);
  (void)files::Access_SCHEDULE.Close();

  const std::vector<std::string> momentKeys = {"ix_s_KeyDate", "ix_s_KeyCategoryDate", "ix_s_KeyTaskDate",
                                               "ix_s_KeyDateEnabled", "ix_s_KeyAdvanced"};
  // Whether SCHEDULE's storage has the index: dropping it in a nested change that is undone.
  auto hasIndex = [](const std::string& name) {
    std::shared_ptr<db::detail::Storage> s = db::detail::storageOf(files::SCHEDULE);
    if (!s || s->begin(1000) != rt::Err::None) return false;
    const bool present = s->exec("DROP INDEX \"" + name + "\"") == rt::Err::None;
    (void)s->end(false);
    return present;
  };
  ASSERT_EQ(files::Access_SCHEDULE.Open(), rt::Err::None);  // kept open: its storage stays found
  {
    ReschedulePass unfinished(ymd(2024, 1, 11), at(9, 0));
    // The keys are dropped beside the window, one a step or more.
    for (int i = 0; i < 1200 || unfinished.droppingKeys(); ++i) ASSERT_TRUE(unfinished.step(std::chrono::milliseconds(0)));
    for (const std::string& ix : momentKeys) EXPECT_FALSE(hasIndex(ix)) << ix << " dropped for the pass";
    EXPECT_TRUE(hasIndex("ix_s_KeyID"));
    EXPECT_TRUE(hasIndex("ix_s_KeyTaskName"));
  }
  for (const std::string& ix : momentKeys) EXPECT_TRUE(hasIndex(ix)) << ix << " back with the rollback";
  EXPECT_EQ(storedTasks().front().Date, before.front().Date);

  ReschedulePass pass(ymd(2024, 1, 11), at(9, 0));
  while (pass.step(std::chrono::milliseconds(0))) {
  }
  EXPECT_EQ(pass.result(), rt::Err::None);
  for (const std::string& ix : momentKeys) EXPECT_TRUE(hasIndex(ix)) << ix << " built again";

  MemoryStore memory;
  const std::vector<files::ScheduleRec> after = storedTasks();
  ASSERT_EQ(after.size(), before.size());
  int moved = 0;
  for (size_t i = 0; i < before.size(); ++i) {
    ScheduleRecord expected = before[i];
    if (RescheduleTask(expected, ymd(2024, 1, 11), at(9, 0), memory) == RescheduleResult::Changed) ++moved;
    ASSERT_EQ(moment(after[i].Date, after[i].Time), moment(expected.Date, expected.Time)) << "task " << after[i].ID;
    ASSERT_EQ(after[i].AdvanceWarned, expected.AdvanceWarned) << "task " << after[i].ID;
  }
  EXPECT_GT(moved, kTasks / 2);
  // Each key of the moment reads every task in its order.
  for (const db::Key& key : {files::SCH_KeyDate, files::SCH_KeyCategoryDate, files::SCH_KeyAdvanced}) {
    std::vector<std::string> read, sorted;
    rt::Err err = files::SCHEDULE.set(key);
    while (err == rt::Err::None && (err = files::SCHEDULE.next()) == rt::Err::None) {
      const std::string at = moment(SCH.Date, SCH.Time);
      read.push_back(key == files::SCH_KeyCategoryDate ? SCH.Category.str() + " " + at
                     : key == files::SCH_KeyAdvanced   ? std::to_string(SCH.AdvanceWarned) + " " +
                                                             moment(SCH.AdvanceWarnDate, SCH.AdvanceWarnTime)
                                                       : at);
    }
    sorted = read;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(read.size(), size_t{kTasks});
    EXPECT_TRUE(read == sorted) << "key " << key.index();
  }
  (void)files::Access_SCHEDULE.Close();
}

// The runs Reschedule All's window says will not happen, task by task (each row adds one task and
// the runs it loses): at 12:00 on 10 Jan, rescheduled to after 10:00 on 12 Jan.
TEST_F(ScheduleData, RunsDueBeforeTheMomentAreCountedAsTheRunnerWouldMakeThem) {
  rt::setTestClock(ymd(2024, 1, 10), at(12, 0));
  struct Case {
    const char* what;
    ScheduleRecord task;
    int64_t lost;
  };
  ScheduleRecord disabled = custom(1, "day(s)", ymd(2024, 1, 11), at(9, 0));
  disabled.Disabled = 1;
  ScheduleRecord hotKey = custom(1, "day(s)", ymd(2024, 1, 11), at(9, 0));
  hotKey.TaskType = "Hot Key";
  const Case cases[] = {
      {"daily from the 11th at 09:00: the 11th and the 12th", custom(1, "day(s)", ymd(2024, 1, 11), at(9, 0)), 2},
      {"daily overdue since the 1st: one late run, then the 11th and the 12th",
       custom(1, "day(s)", ymd(2024, 1, 1), at(9, 0)), 3},
      {"hourly from 08:00 on the 12th: 08:00, 09:00 and 10:00, which is not past the moment",
       custom(1, "hour(s)", ymd(2024, 1, 12), at(8, 0)), 3},
      {"every minute from 09:58 on the 12th: 09:58, 09:59 and 10:00", custom(1, "minute(s)", ymd(2024, 1, 12), at(9, 58)), 3},
      {"daily at 10:01 from the 12th: not more than a minute past the moment, it goes to the 13th",
       custom(1, "day(s)", ymd(2024, 1, 12), at(10, 1)), 1},
      {"daily at 10:02 from the 12th: past the moment, it keeps its run", custom(1, "day(s)", ymd(2024, 1, 12), at(10, 2)), 0},
      {"daily from the 13th: none", custom(1, "day(s)", ymd(2024, 1, 13), at(9, 0)), 0},
      {"disabled: none", disabled, 0},
      {"a hot key: not moved", hotKey, 0},
      {"a one-time task: it keeps its moment", task("Once", ymd(2024, 1, 11), at(9, 0)), 0},
  };
  int64_t total = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScheduleRecord t = c.task;
    t.ID = 0;
    addTask(t);
    total += c.lost;
    const RunsBefore runs = RunsDueBefore(ymd(2024, 1, 12), at(10, 0), std::chrono::seconds(10));
    EXPECT_EQ(runs.runs, total);
    EXPECT_FALSE(runs.atLeast);
  }
  const RunsBefore none = RunsDueBefore(ymd(2024, 1, 12), at(10, 0), std::chrono::milliseconds(0));
  EXPECT_TRUE(none.atLeast) << "no time to count: there may be more";
}

// A task's runs are followed up to a step limit (200,000) when they are counted: a task every
// minute standing 150 days before the moment has more. The count stopped there and said "N runs"
// as if that were all; now it says "at least", and the tasks after it are counted still.
TEST_F(ScheduleData, RunsCountedToTheStepLimitAreSaidToBeAtLeastThat) {
  rt::setTestClock(ymd(2024, 1, 10), at(12, 0));
  ScheduleRecord everyMinute = custom(1, "minute(s)", ymd(2024, 1, 10), at(12, 1));
  everyMinute.ID = 0;
  addTask(everyMinute);
  const RunsBefore alone = RunsDueBefore(ymd(2024, 6, 8), at(10, 0), std::chrono::hours(1));
  EXPECT_TRUE(alone.atLeast);
  EXPECT_GE(alone.runs, 199999);
  ScheduleRecord daily = custom(1, "day(s)", ymd(2024, 1, 11), at(9, 0));
  daily.ID = 0;
  addTask(daily);
  const RunsBefore both = RunsDueBefore(ymd(2024, 6, 8), at(10, 0), std::chrono::hours(1));
  EXPECT_TRUE(both.atLeast);
  EXPECT_EQ(both.runs - alone.runs, 150) << "the daily task's runs from 11 January to 8 June";
}

// Reschedule All chosen a minute or two ahead, at various seconds of the minute: the next whole
// minute is ahead and accepted, the current one is not; the window's count is the number of runs
// the pass takes away. Four tasks on 10 Jan: every minute from 12:01, and daily at 12:01, 12:02 and
// 12:03. The pass puts the minute task on its first minute after the moment, the daily ones on
// their first time more than a minute after it.
TEST_F(ScheduleData, RescheduleAllToTheNextMinutesTakesAwayTheRunsItSaid) {
  const int32_t day = ymd(2024, 1, 10);
  struct Case {
    const char* what;
    int32_t now, moment;
    bool accepted;
    int64_t lost;
    int32_t everyMinuteAt;  // where the pass puts the minute task
    bool dailyMoved[3];     // the daily tasks at 12:01, 12:02, 12:03 go to the next day
  };
  const Case cases[] = {
      {"12:00:00, the current minute", at(12, 0), at(12, 0), false, 0, 0, {}},
      {"12:00:10, the current minute", at(12, 0, 10), at(12, 0), false, 0, 0, {}},
      {"12:00:00, the next minute", at(12, 0), at(12, 1), true, 3, at(12, 2), {true, true, false}},
      {"12:00:10, the next minute", at(12, 0, 10), at(12, 1), true, 3, at(12, 2), {true, true, false}},
      {"12:00:59.99, the next minute", at(12, 0, 59, 99), at(12, 1), true, 3, at(12, 2), {true, true, false}},
      {"12:00:10, two minutes on", at(12, 0, 10), at(12, 2), true, 5, at(12, 3), {true, true, true}},
      {"12:01:30, the 12:01 runs overdue: one late run each", at(12, 1, 30), at(12, 2), true, 5, at(12, 3),
       {true, true, true}},
      {"12:00:10, three minutes on", at(12, 0, 10), at(12, 3), true, 6, at(12, 4), {true, true, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const files::ScheduleRec& t : storedTasks()) {
      SCH = t;
      ASSERT_EQ(files::Access_SCHEDULE.Open(), rt::Err::None);
      ASSERT_EQ(files::SCHEDULE.get(files::SCH_KeyID), rt::Err::None);
      ASSERT_EQ(files::Access_SCHEDULE.Delete(), rt::Err::None);
      (void)files::Access_SCHEDULE.Close();
    }
    std::vector<int32_t> ids;
    for (ScheduleRecord t : {custom(1, "minute(s)", day, at(12, 1)), custom(1, "day(s)", day, at(12, 1)),
                             custom(1, "day(s)", day, at(12, 2)), custom(1, "day(s)", day, at(12, 3))}) {
      t.ID = 0;
      ids.push_back(addTask(t));
    }
    forgetRescheduleMoment();
    rt::setTestClock(day, c.now);
    EXPECT_EQ(acceptRescheduleMoment(day, c.moment), c.accepted);
    if (!c.accepted) continue;
    const RunsBefore said = RunsDueBefore(day, c.moment, std::chrono::seconds(10));
    EXPECT_EQ(said.runs, c.lost);
    EXPECT_FALSE(said.atLeast);
    ASSERT_EQ(RescheduleAllTasks(day, c.moment), rt::Err::None);
    EXPECT_EQ(moment(storedTask(ids[0]).Date, storedTask(ids[0]).Time), moment(day, c.everyMinuteAt));
    for (int i = 0; i < 3; ++i) {
      const files::ScheduleRec daily = storedTask(ids[1 + i]);
      EXPECT_EQ(moment(daily.Date, daily.Time), moment(c.dailyMoved[i] ? day + 1 : day, at(12, 1 + i))) << "daily " << i;
    }
  }
}
