// The scheduler core on the data files: the process's SCHEDULE record buffer (SCH), the HOLIDAYS
// file for the exception rules, and the script items of tasks.
//
// The functions without a record argument work on SCH, as the forms, the runner and the task
// lists call them. They keep the SCHEDULE file's current record and SCH as they found them apart
// from what they are meant to change, so a caller may update the task afterwards.
#pragma once

#include <chrono>
#include <climits>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <unordered_set>
#include <vector>

#include "platform/rt/err.h"
#include "scheduler/exceptions.h"

namespace ov::scheduler {

// The exception rules' view of the data files: holidays by HOL:KeyHolidayDate, tasks by SCH:KeyID,
// copies numbered by the SCHEDULE file and given the script items of their task.
class DataFileExceptionStore final : public ExceptionStore {
 public:
  // With `holdRelations`, SCHEDULE's related files, once a task's deletion has opened them, stay
  // open until the store goes: a pass deleting many copies opens them once.
  explicit DataFileExceptionStore(bool holdRelations = false) : m_holdRelations(holdRelations) {}
  ~DataFileExceptionStore() override;
  DataFileExceptionStore(const DataFileExceptionStore&) = delete;
  DataFileExceptionStore& operator=(const DataFileExceptionStore&) = delete;

  bool isHoliday(int32_t date) override;
  bool fetchTask(int32_t id, ScheduleRecord& out) override;
  void deleteTask(int32_t id) override;
  int32_t insertCopy(const ScheduleRecord& copy, int32_t sourceId) override;
  void writeLog(std::string_view text, std::string_view label) override;
  bool hasOneTimeRunAt(const ScheduleRecord& task, int32_t date, int32_t time) override;

 private:
  bool m_holdRelations = false, m_relationsHeld = false;
};

// On SCH (occurrence.h, exceptions.h, prepare_task.h for what they do).
void NextOccurrence(int32_t referenceDate, int32_t referenceTime);
bool IsValidScheduleDate(int32_t date, bool useTaskDate);
void ApplyExceptions();  // after NextOccurrence: the task has moved on to a new occurrence
void PrepareTaskRecord();

// A holiday added, moved or removed counts at once for the occurrence a task already waits for:
// every pending recurring task excluding holidays whose next occurrence lies on `date` has the
// exception rules applied again as when it is stored (skipped, with its shifted copy), or, when
// the day is no longer excluded, loses the copy its shift made and the skip it set. A task on
// another day whose pending shifted copy stands on `date`, or beyond it (`date` lies between the
// task's day and its copy's), has its copy made again on the nearest valid day. The
// scheduler is told when one changed. Keeps SCH and the SCHEDULE file's place.
// Returns the number of tasks changed.
int ReapplyHolidayRules(int32_t date);
// The same for several days at once (0s ignored), in one pass over the file and one transaction:
// what many holidays arriving together (the defaults of a new folder) cost is that of one.
int ReapplyHolidayRules(std::span<const int32_t> dates);

// The same pass in slices: each step() works for about `budget` in a transaction of its own and
// answers whether there is more. Each task's change (its skip, its shifted copy and the copy's
// script) is made within one step, so a pass ended part-way leaves every task whole. The tasks are
// taken in date order, the nearest holiday first. Threading: the logical thread that made it.
class HolidayPass {
 public:
  explicit HolidayPass(std::span<const int32_t> dates);
  bool step(std::chrono::milliseconds budget);
  int changed() const { return m_changed; }
  bool done() const { return m_phase == Phase::Done; }
  // The last step did nothing: another program was writing the file. A later step goes on.
  bool waiting() const { return m_waiting; }
  const std::vector<int32_t>& days() const { return m_days; }
  // Queued behind the tick: the last step takes the days from those kept with the folder's
  // settings (see RememberHolidayDays), in its transaction. A kept day that has passed is judged
  // as it was when kept.
  void keepDaysUntilDone() { m_remembered = true; }

 private:
  enum class Phase { Days, Linked, Tasks, Done };
  bool gatherDay(int32_t date);  // true once the day is read
  bool gatherLinked();  // true once the whole file is read
  void applyTo(int32_t id);
  bool dayBetween(int32_t low, int32_t high, int32_t own) const;

  std::vector<int32_t> m_days;
  std::vector<int32_t> m_ids;            // the tasks to look at, in order
  std::unordered_set<int32_t> m_listed;  // m_ids as a set
  std::unordered_set<int32_t> m_onDay;   // the tasks whose own day is one of the days
  std::unordered_set<int32_t> m_reshifted;
  struct Linked {
    int32_t id, date, link, originalId;
  };
  std::vector<Linked> m_linked;  // tasks with a shifted copy, while the file is read
  int32_t m_linkedFrom = INT32_MIN;
  Phase m_phase = Phase::Days;
  size_t m_nextDay = 0, m_nextId = 0;
  int32_t m_dayFrom = INT32_MIN;  // the moment of the day the next run starts at
  int m_changed = 0;
  bool m_waiting = false;
  bool m_remembered = false;
  void readKeptDays();
  bool m_keptRead = false;
  std::map<int32_t, bool> m_keptAs;  // kept days: a holiday when kept
};

// Holidays that arrive while the program runs (the defaults of a new folder, the daily upkeep
// moving them on): their pass is queued and worked off in slices by StepHolidayPasses, which the
// scheduler's tick calls until it answers false, so the windows answer meanwhile. The first slice
// is the tick's next: the caller's transaction (the holidays' move) is over by then.
void ReapplyHolidayRulesInSlices(std::span<const int32_t> dates);
// The days of the queued passes are kept with the folder's settings from the transaction that
// made them holidays (or took them away) to the one that ends their pass: a pass the program did
// not finish is queued again at its next start. RememberHolidayDays adds days, inside the caller's
// transaction, each with whether it is a holiday then (a day kept already keeps what it was); the
// pass of a kept day that has passed meanwhile judges it so. UnfinishedHolidayDays answers the
// kept days that no queued pass holds.
void RememberHolidayDays(std::span<const int32_t> dates);
std::vector<int32_t> UnfinishedHolidayDays();
// The queued passes dropped unfinished, as when the program ends.
void forgetHolidayPassesForTest();
// Works on the queued passes for about `budget`; answers whether work is left.
bool StepHolidayPasses(std::chrono::milliseconds budget);
bool HolidayPassesPending();

// Advance warnings stored with a time outside their day (as earlier versions stored a warning
// counted back across midnight: a time of 0 or less, or past 8640000) are stored again as a date
// and a time of that day, in one transaction. Only the warnings' dates are looked at, two
// look-ups in the warnings' key each, not every task. Keeps SCH and the SCHEDULE file's place.
// Returns the number of tasks put right.
int PutAdvanceWarningsRight();

// Every script item of the task, deleted in a transaction of its own when none is active.
rt::Err deleteScriptItems(int32_t task);
// Every per-user schedule of the task, the same way.
rt::Err deleteTaskUsers(int32_t task);
// The target task's script items replaced by copies of the source task's (at most 10000).
rt::Err copyScriptItems(int32_t sourceTask, int32_t targetTask);

// A change of many records that a window holds open from one slice to the next (Reschedule All,
// an import of script items) takes every write of the program into its transaction until it ends,
// and undoes them with it when it fails or is left. Code that waited in a nested loop (for a mail
// server, a program, a box) while such a change began, and stores something of its own next,
// calls this first: it waits, the windows answering and the change's slices going on, until the
// change has ended. `openBefore`: a transaction was open already before the wait; that one is the
// caller's own (or its caller's), which cannot end while it waits, and nothing is waited for.
// Without an application no slice can run: it returns at once. GUI thread.
void waitForOthersChange(bool openBefore);

}  // namespace ov::scheduler
