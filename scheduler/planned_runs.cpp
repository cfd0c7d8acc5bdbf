#include "scheduler/planned_runs.h"

#include <climits>
#include <map>
#include <vector>

#include "datalib/date_string_functions.h"
#include "platform/rt/date_time.h"
#include "scheduler/occurrence.h"

namespace ov::scheduler {

namespace {

// How many steps the search for a task's first run takes at most: each step is an occurrence, or
// a whole day the rules skip. A rule that never runs (every day excluded) ends there.
constexpr int64_t kFirstRunSteps = 10000;

// The exception rules' store while the runs are only worked out: holidays and the task's existing
// copies come from the real store; copies the rules make are kept here and handed over, nothing
// is deleted or logged.
class PlanningStore final : public ExceptionStore {
 public:
  // With `seesOneTimeRuns`, no copy is handed over where a one-time run of the task stands, as the
  // runner makes none there; without, the rules alone place the runs (a special event placed).
  PlanningStore(ExceptionStore& real, bool seesOneTimeRuns) : m_real(real), m_seesOneTimeRuns(seesOneTimeRuns) {}

  bool isHoliday(int32_t date) override { return m_real.isHoliday(date); }
  bool fetchTask(int32_t id, ScheduleRecord& out) override {
    if (auto it = m_copies.find(id); it != m_copies.end()) {
      out = it->second;
      return true;
    }
    return id > 0 && m_real.fetchTask(id, out);
  }
  void deleteTask(int32_t) override {}
  int32_t insertCopy(const ScheduleRecord& copy, int32_t) override {
    const int32_t id = m_nextId--;
    ScheduleRecord& made = m_copies[id];
    made = copy;
    made.ID = id;
    m_made.push_back(id);
    return id;
  }
  void writeLog(std::string_view, std::string_view) override {}
  bool hasOneTimeRunAt(const ScheduleRecord& task, int32_t date, int32_t time) override {
    return m_seesOneTimeRuns && m_real.hasOneTimeRunAt(task, date, time);
  }
  // The runner applies the rules to an occurrence when it moves the task on from the one before,
  // at that one's moment or later: a copy set before that moment is never made.
  void now(int32_t& date, int32_t& time) override {
    m_real.now(date, time);
    if (m_atDate != 0 && files::COMPAREDATE(m_atDate, m_atTime, date, time) > 0) {
      date = m_atDate;
      time = m_atTime;
    }
  }
  void appliedAt(int32_t date, int32_t time) {
    m_atDate = date;
    m_atTime = time;
  }

  // The copies made since the last call, in the order they were made.
  std::vector<ScheduleRecord> takeMade() {
    std::vector<ScheduleRecord> out;
    for (int32_t id : m_made) out.push_back(m_copies[id]);
    m_made.clear();
    return out;
  }

 private:
  ExceptionStore& m_real;
  bool m_seesOneTimeRuns;
  std::map<int32_t, ScheduleRecord> m_copies;
  std::vector<int32_t> m_made;
  int32_t m_nextId = -1;  // apart from every stored task's number
  int32_t m_atDate = 0, m_atTime = 0;  // the walk's moment; 0: the clock's
};

}  // namespace

bool followPlannedRuns(const ScheduleRecord& stored, int32_t lastDate, ExceptionStore& real, int64_t maxSteps,
                       const std::function<bool(const ScheduleRecord& run)>& each) {
  CalculationScope calculation;
  PlanningStore store(real, true);
  ScheduleRecord t = stored;
  if (!t.SkipNextTime && !each(t)) return false;
  if (t.Completed || scheduleKind(t) == ScheduleKind::Once) return false;
  // A day the rules skip whole (every occurrence on it skipped, no copy made) is passed over in
  // one step: a task every minute crosses a holiday in one step, not 1,440.
  bool restOfDaySkipped = false;
  for (int64_t n = 0;; ++n) {
    // The step past the budget is worked out only to tell whether the walk would go on.
    const bool pastBudget = n >= maxSteps;
    const int32_t runDate = t.Date, runTime = t.Time;
    // After a run the runner moves the task past the moment it ran at, clears the skip that held
    // for that occurrence, and applies the exception rules to the new one.
    if (restOfDaySkipped)
      NextOccurrence(t, runDate, int32_t(rt::kCentisecondsPerDay));  // the first occurrence of a later day
    else
      NextOccurrence(t, runDate, runTime + 1);
    if (t.Completed) return false;
    t.SkipNextTime = 0;
    store.appliedAt(runDate, runTime);
    ApplyExceptions(t, store, ExceptionPass::NewOccurrence);
    const std::vector<ScheduleRecord> made = store.takeMade();
    for (const ScheduleRecord& copy : made) {
      if (copy.Date > lastDate) continue;
      if (pastBudget) return true;
      if (!each(copy)) return false;
    }
    if (t.Completed || t.Date > lastDate) return false;
    if (t.Date < runDate || (t.Date == runDate && t.Time <= runTime + 1)) return false;  // the rule stands still
    if (pastBudget) return true;
    if (!t.SkipNextTime && !each(t)) return false;
    restOfDaySkipped = t.SkipNextTime && made.empty() && skipsRestOfDay(t, store);
  }
}

bool firstRunFrom(const ScheduleRecord& placed, ExceptionStore& real, ScheduleRecord& run) {
  CalculationScope calculation;
  PlanningStore store(real, false);
  ScheduleRecord t = placed;
  t.SkipNextTime = 0;
  t.ExceptionLink = 0;
  ApplyExceptions(t, store, ExceptionPass::NewOccurrence);
  bool found = false;
  const auto earliest = [&](const ScheduleRecord& r) {
    if (!found || r.Date < run.Date || (r.Date == run.Date && r.Time < run.Time)) run = r;
    found = true;
  };
  for (const ScheduleRecord& copy : store.takeMade()) earliest(copy);
  if (t.Completed) return found;
  // A copy "Next day" lies after its occurrence, so the task's first own run ends the search;
  // one "Previous day" may lie before it, though no earlier than the valid day before its
  // occurrence: the search ends with the task's own run on a day after the earliest run's.
  const bool copiesGoBack = (t.ShiftType.view()[0] | 0x20) == 'p';
  const bool once = scheduleKind(t) == ScheduleKind::Once;
  followPlannedRuns(t, INT32_MAX, store, kFirstRunSteps, [&](const ScheduleRecord& r) {
    const bool own = once || r.ScheduleType != "Once";
    const bool later = found && r.Date > run.Date;
    earliest(r);
    return !own || (copiesGoBack && !later);
  });
  return found;
}

bool giveWayTo(ScheduleRecord& task, int32_t date, int32_t time, ExceptionStore& store) {
  if (task.Completed) return false;
  // The copy its shift made for the occurrence stands on that moment: the one-time run takes it over.
  ScheduleRecord copy;
  if (task.ExceptionLink != 0 && store.fetchTask(task.ExceptionLink, copy) && copy.ScheduleType == "Once" &&
      !copy.Completed && copy.OriginalID == task.OriginalID && copy.Date == date && copy.Time == time) {
    store.deleteTask(task.ExceptionLink);
    task.ExceptionLink = 0;
    return true;
  }
  const bool once = scheduleKind(task) == ScheduleKind::Once;
  bool first = false;
  followPlannedRuns(task, date, store, kFirstRunSteps, [&](const ScheduleRecord& r) {
    if (!once && r.ScheduleType == "Once") return true;  // a shifted copy: not the task's own run
    first = r.Date == date && r.Time == time;
    return false;
  });
  if (!first) return false;
  if (task.Date != date || task.Time != time) {
    const WarningDistance warning(task);
    task.Date = date;
    task.Time = time;
    warning.moveWith(task);
    task.AdvanceWarned = 0;
  }
  task.SkipNextTime = 1;
  return true;
}

}  // namespace ov::scheduler
