// The recurrence rules of a task: its next occurrence after a moment, the occurrence before a
// moment (for rescheduling), and whether a date fits its schedule.
//
// Everything here works on a SCHEDULE record passed in and touches no file. The forms without a
// record argument work on the process's SCHEDULE buffer. A date is a day number, a time
// centiseconds plus one (platform/rt/date_time.h).
#pragma once

#include <cstdint>

#include "scheduler/schedule_record.h"

namespace ov::scheduler {

enum class ScheduleKind { Once, Monthly, SemiMonthly, Yearly, DayOfWeek, DayOfMonth, Custom };
enum class CustomUnit { Minute, Hour, Day, Week, Month, Year, Invalid };

// "Once", "Monthly" ("Twice..." in MonthRepeat makes it semi-monthly), "Yearly", "Day of Week",
// "Day of Month", compared exactly (blank-padded); anything else is Custom.
ScheduleKind scheduleKind(const ScheduleRecord& task);
// The first three letters of EveryType in lower case: "min", "hou", "day", "wee", "mon", "yea".
CustomUnit customUnit(const ScheduleRecord& task);

// "Past" a reference means more than this after it (one minute), except for custom minutes and
// hours, which compare with the exact reference.
constexpr int32_t kPastMargin = 6000;
// A task that needs more backward steps than this is given up by ReschedulePreviousOccurrence.
constexpr int64_t kMaxBackwardSteps = 100000;

// Moves task.Date (and for custom minutes and hours task.Time) to the task's next occurrence past
// the reference moment; sets Completed for a "Once" task and for a task whose next occurrence lies
// beyond its expiry moment (an expiry time of 0 means the end of the expiry date). Custom Every
// below 1 is stored as 1. An unknown custom unit shows "Invalid Units" (once per
// CalculationScope) and moves the date to the day after the reference when it isn't later.
void NextOccurrence(ScheduleRecord& task, int32_t referenceDate, int32_t referenceTime);

// Whether `date` (task.Date when useTaskDate is set or date is 0) fits the task's schedule.
bool IsValidScheduleDate(const ScheduleRecord& task, int32_t date, bool useTaskDate);

// Moves the task back to an occurrence of its own schedule before the moment (a minute before
// it; the exact moment for custom minutes and hours), so that NextOccurrence from the moment then
// finds the first occurrence after it. A monthly or yearly task goes back on its day of the month;
// where the last step back went over a month without that day (from 31 May to 31 March, from
// 29 February to the leap year before), or a semi-monthly task went back from a date off its
// pattern, the forward pass would not come back to the occurrence stepped from, and the task
// stays on that one instead: it is the first after the moment. A "Once" task is left as it is.
// Returns false, and leaves the task unchanged, when more than kMaxBackwardSteps steps would be
// needed.
bool ReschedulePreviousOccurrence(ScheduleRecord& task, int32_t date, int32_t time);

// Stores the task's advance warning at the moment (date, time) as a date and a time of that day
// (1 to 8640000): a moment counted back from an occurrence may come out as a time of 0 or less (a
// moment of the day before) or past the day's end (one of the day after). Every place that sets a
// warning stores it through here: the warnings' key orders tasks by the pair as stored, and the
// lists and the form show the pair as it is. A date of 0 (no warning) and a time of 0 (a warning
// without a time, shown blank) are kept as they are.
void setAdvanceWarning(ScheduleRecord& task, int32_t date, int32_t time);

// The advance warning's distance from the occurrence it announces, held while the task moves to
// another occurrence and put back at that distance from the new one. A warning date or time of 0
// holds no distance of its own (it reads as 0 days or 0 centiseconds from the new occurrence), and
// a task with neither is left without a warning.
class WarningDistance {
 public:
  explicit WarningDistance(const ScheduleRecord& task);
  // Sets task.AdvanceWarnDate and AdvanceWarnTime from task.Date and Time (setAdvanceWarning).
  void moveWith(ScheduleRecord& task) const;
  // Whether the task has an advance warning at all (a date or a time of it).
  bool held() const { return m_held; }

 private:
  bool m_held = false;
  int32_t m_days = 0, m_time = 0;
};

// One calculation: while the outermost scope is open, the "Invalid Units" message is shown at
// most once, however many steps run into the unknown unit. GUI thread only.
class CalculationScope {
 public:
  CalculationScope();
  ~CalculationScope();
  CalculationScope(const CalculationScope&) = delete;
  CalculationScope& operator=(const CalculationScope&) = delete;
};

}  // namespace ov::scheduler
