#include "scheduler/planned_runs.h"

#include <climits>
#include <map>

#include "scheduler/occurrence.h"

namespace ov::scheduler {

namespace {

// The exception rules' store while the runs are only worked out: holidays and the task's existing
// copies come from the real store; copies the rules make are kept here and handed over, nothing
// is deleted or logged.
class PlanningStore final : public ExceptionStore {
 public:
  explicit PlanningStore(ExceptionStore& real) : m_real(real) {}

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

  // The copies made since the last call, in the order they were made.
  std::vector<ScheduleRecord> takeMade() {
    std::vector<ScheduleRecord> out;
    for (int32_t id : m_made) out.push_back(m_copies[id]);
    m_made.clear();
    return out;
  }

 private:
  ExceptionStore& m_real;
  std::map<int32_t, ScheduleRecord> m_copies;
  std::vector<int32_t> m_made;
  int32_t m_nextId = -1;  // apart from every stored task's number
};

}  // namespace

void followPlannedRuns(const ScheduleRecord& stored, int32_t lastDate, ExceptionStore& real, int64_t maxSteps,
                       const std::function<bool(const ScheduleRecord& run)>& each) {
  CalculationScope calculation;
  PlanningStore store(real);
  ScheduleRecord t = stored;
  if (!t.SkipNextTime && !each(t)) return;
  if (t.Completed || scheduleKind(t) == ScheduleKind::Once) return;
  for (int64_t n = 0; n < maxSteps; ++n) {
    const int32_t runDate = t.Date, runTime = t.Time;
    // After a run the runner moves the task past the moment it ran at, clears the skip that held
    // for that occurrence, and applies the exception rules to the new one.
    NextOccurrence(t, runDate, runTime + 1);
    if (t.Completed) return;
    t.SkipNextTime = 0;
    ApplyExceptions(t, store, ExceptionPass::NewOccurrence);
    for (const ScheduleRecord& copy : store.takeMade())
      if (copy.Date <= lastDate && !each(copy)) return;
    if (t.Completed || t.Date > lastDate) return;
    if (t.Date < runDate || (t.Date == runDate && t.Time <= runTime + 1)) return;  // the rule stands still
    if (!t.SkipNextTime && !each(t)) return;
  }
}

bool firstRunFrom(const ScheduleRecord& placed, ExceptionStore& real, ScheduleRecord& run) {
  CalculationScope calculation;
  PlanningStore store(real);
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
  if (!t.Completed) followPlannedRuns(t, INT32_MAX, store, 1000, [&](const ScheduleRecord& r) {
      earliest(r);
      return false;
    });
  return found;
}

}  // namespace ov::scheduler
