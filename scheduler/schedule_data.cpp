#include "scheduler/schedule_data.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <functional>
#include <map>
#include <set>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

#include <QCoreApplication>

#include "datalib/config.h"
#include "datalib/date_string_functions.h"
#include "datalib/files.h"
#include "datalib/records.h"
#include "platform/files/view_manager.h"
#include "platform/files/write_ahead.h"
#include "platform/rt/date_time.h"
#include "platform/ui/runtime.h"
#include "scheduler/detail/keep_place.h"
#include "scheduler/event_log.h"
#include "scheduler/occurrence.h"
#include "scheduler/prepare_task.h"
#include "scheduler/services.h"

namespace ov::scheduler {

using files::SCH;
using rt::Err;

// How often a wait for another window's change of many records looks whether it has ended: its
// slices are a twentieth of a second each.
constexpr int kOthersChangeLookMs = 20;

bool DataFileExceptionStore::isHoliday(int32_t date) {
  if (files::Access_HOLIDAYS.UseFile() != Err::None) return false;
  detail::KeepPlace keep(files::HOLIDAYS);
  files::HOL.HolidayDate = date;
  return files::HOLIDAYS.get(files::HOL_KeyHolidayDate) == Err::None;
}

bool DataFileExceptionStore::fetchTask(int32_t id, ScheduleRecord& out) {
  if (files::Access_SCHEDULE.UseFile() != Err::None) return false;
  detail::KeepPlace keep(files::SCHEDULE);
  SCH.ID = id;
  if (files::SCHEDULE.get(files::SCH_KeyID) != Err::None) return false;
  out = SCH;
  return true;
}

DataFileExceptionStore::~DataFileExceptionStore() {
  if (m_relationsHeld) (void)files::Relate_SCHEDULE.Close();
}

void DataFileExceptionStore::deleteTask(int32_t id) {
  if (!m_relationsHeld && files::Relate_SCHEDULE.Open() != Err::None) return;
  {
    detail::KeepPlace keep(files::SCHEDULE);
    SCH.ID = id;
    // With its script items; a failure is reported by the relation manager.
    if (files::SCHEDULE.get(files::SCH_KeyID) == Err::None) (void)files::Relate_SCHEDULE.Delete();
  }
  if (m_holdRelations) m_relationsHeld = true;
  else (void)files::Relate_SCHEDULE.Close();
}

int32_t DataFileExceptionStore::insertCopy(const ScheduleRecord& copy, int32_t sourceId) {
  if (files::Access_SCHEDULE.UseFile() != Err::None) return 0;
  int32_t newId = 0;
  {
    detail::KeepPlace keep(files::SCHEDULE);
    SCH = copy;
    SCH.ID = 0;  // numbered by SCH:KeyID
    // Apart from a new task that the form saving it has reserved a number for.
    if (files::Access_SCHEDULE.TryInsertApart() != Err::None) return 0;
    newId = SCH.ID;
  }
  // A copy without its script still reminds; the log says its script is missing.
  if (sourceId != 0 && copyScriptItems(sourceId, newId) != Err::None)
    WriteLog("Error copying the script of " + std::to_string(sourceId) + " to " + std::to_string(newId) + " : " +
                 rt::ERROR(),
             "Scheduling");
  return newId;
}

void DataFileExceptionStore::writeLog(std::string_view text, std::string_view label) { WriteLog(text, label); }

bool DataFileExceptionStore::hasOneTimeRunAt(const ScheduleRecord& task, int32_t date, int32_t time) {
  if (task.OriginalID == 0 || files::Access_SCHEDULE.UseFile() != Err::None) return false;
  detail::KeepPlace keep(files::SCHEDULE);
  // Read through a view: the file's own sequence is a pass's over the whole file (Reschedule All,
  // the holidays' pass), which a SET here would move. The task's own records (those of its
  // origin: itself, its copies and special events) are read by their origin, a handful, not the
  // tasks of the whole day (thousands in a large folder, for every copy a pass makes).
  db::ViewManager view(files::Access_SCHEDULE);
  view.SetOrder(files::SCH_KeyOriginalID);
  view.AddRange("SCH:OriginalID", std::to_string(task.OriginalID));
  view.AddRange("SCH:Date", std::to_string(date));
  view.AddRange("SCH:Time", std::to_string(time));
  view.SetPaged(true);
  bool found = false;
  if (view.Open() == Err::None)
    while (!found && view.Next() == Err::None) found = isPendingOneTimeRunOf(SCH, task);
  view.Close();
  rt::clearError();
  return found;
}

void NextOccurrence(int32_t referenceDate, int32_t referenceTime) {
  NextOccurrence(SCH, referenceDate, referenceTime);
}

bool IsValidScheduleDate(int32_t date, bool useTaskDate) { return IsValidScheduleDate(SCH, date, useTaskDate); }

void ApplyExceptions() {
  DataFileExceptionStore store;
  ScheduleRecord task = SCH;
  ApplyExceptions(task, store, ExceptionPass::NewOccurrence);
  SCH = task;
}

void PrepareTaskRecord() {
  DataFileExceptionStore store;
  ScheduleRecord task = SCH;
  PrepareTaskRecord(task, store);
  SCH = task;
}

int ReapplyHolidayRules(int32_t date) { return ReapplyHolidayRules(std::span<const int32_t>(&date, 1)); }

int ReapplyHolidayRules(std::span<const int32_t> dates) {
  HolidayPass pass(dates);
  while (pass.step(std::chrono::milliseconds::max())) {
  }
  return pass.changed();
}

int PutAdvanceWarningsRight() {
  if (files::Access_SCHEDULE.Open() != Err::None) return 0;
  int changed = 0;
  {
    detail::KeepPlace keep(files::SCHEDULE);
    constexpr int32_t kDay = rt::kCentisecondsPerDay;
    // The key orders by (warned, date, time): the warnings of a date with a time outside it stand
    // at the start (below 0) and at the end (past the day) of that date's run.
    std::vector<int32_t> ids;
    auto seek = [](uint8_t warned, int32_t date, int32_t time) {
      files::SCHEDULE.clear();
      SCH.AdvanceWarned = warned;
      SCH.AdvanceWarnDate = date;
      SCH.AdvanceWarnTime = time;
      return files::SCHEDULE.setFrom(files::SCH_KeyAdvanced) == Err::None && files::SCHEDULE.next() == Err::None;
    };
    bool found = seek(0, INT32_MIN, INT32_MIN);
    while (found) {
      const uint8_t warned = SCH.AdvanceWarned;
      const int32_t date = SCH.AdvanceWarnDate;
      for (; found && SCH.AdvanceWarned == warned && SCH.AdvanceWarnDate == date && SCH.AdvanceWarnTime < 0;
           found = files::SCHEDULE.next() == Err::None)
        if (date != 0) ids.push_back(SCH.ID);
      for (found = seek(warned, date, kDay + 1); found && SCH.AdvanceWarned == warned && SCH.AdvanceWarnDate == date;
           found = files::SCHEDULE.next() == Err::None)
        if (date != 0) ids.push_back(SCH.ID);
    }
    rt::clearError();
    if (!ids.empty()) {
      const bool own = db::LOGOUT(1, {&files::SCHEDULE}) == Err::None;
      for (int32_t id : ids) {
        SCH.ID = id;
        if (files::SCHEDULE.get(files::SCH_KeyID) != Err::None) continue;
        setAdvanceWarning(SCH, SCH.AdvanceWarnDate, SCH.AdvanceWarnTime);
        if (files::Access_SCHEDULE.TryUpdate() == Err::None) ++changed;
      }
      if (own && db::COMMIT() != Err::None) {
        (void)db::ROLLBACK();  // read as they are (the warning pass reads such times), put right next start
        changed = 0;
      }
    }
  }
  (void)files::Access_SCHEDULE.Close();
  return changed;
}

namespace {

bool isPendingHolidayTask() {
  return SCH.ExceptHolidays && !SCH.Disabled && !SCH.Completed && SCH.ScheduleType != "Once";
}

}  // namespace

namespace {

std::vector<std::unique_ptr<HolidayPass>>& queuedHolidayPasses() {
  static std::vector<std::unique_ptr<HolidayPass>> passes;
  return passes;
}

// The kept days, as day numbers apart by commas, in settings of their own: "HOLPASS1",
// "HOLPASS2"... as many as the days need, a blank one ending them. A day number may be followed
// by what the day was when it was kept: "H" a holiday, "N" none. A day without (kept by an
// earlier version) is judged as it is when its pass runs; a reader that knows no letter reads the
// number alone.
constexpr size_t kKeptDaysWidth = 255;

// Day -> 'H', 'N', or 0 when not said.
using KeptDays = std::map<int32_t, char>;

std::string keptDaysKey(size_t i) { return "HOLPASS" + std::to_string(i + 1); }

std::vector<std::string> keptDaysTexts() {
  std::vector<std::string> texts;
  for (std::string text; !(text = files::GETCONFIG(keptDaysKey(texts.size()))).empty();) texts.push_back(text);
  return texts;
}

KeptDays keptDays() {
  KeptDays days;
  for (const std::string& text : keptDaysTexts()) {
    for (size_t at = 0; at < text.size();) {
      size_t end = text.find(',', at);
      if (end == std::string::npos) end = text.size();
      const std::string entry = text.substr(at, end - at);
      char* rest = nullptr;
      const int32_t day = int32_t(std::strtol(entry.c_str(), &rest, 10));
      const char state = rest && (*rest == 'H' || *rest == 'N') ? *rest : 0;
      if (day > 0) days[day] = state;
      at = end + 1;
    }
  }
  return days;
}

void keepDays(const KeptDays& days) {
  std::vector<std::string> texts;
  for (const auto& [day, state] : days) {
    const std::string entry = std::to_string(day) + (state ? std::string(1, state) : std::string());
    if (texts.empty() || texts.back().size() + 1 + entry.size() > kKeptDaysWidth)
      texts.push_back(entry);
    else
      texts.back() += "," + entry;
  }
  const size_t before = keptDaysTexts().size();
  files::ConfigWrites batch;
  for (size_t i = 0; i < texts.size(); ++i) files::PUTCONFIG(keptDaysKey(i), texts[i]);
  for (size_t i = texts.size(); i < before; ++i) files::PUTCONFIG(keptDaysKey(i), "");
}

// A pass at its end: its days are no longer kept, unless another queued pass has them too.
void forgetDaysOf(const HolidayPass& ended) {
  const KeptDays kept = keptDays();
  KeptDays days = kept;
  for (int32_t day : ended.days()) days.erase(day);
  for (const auto& pass : queuedHolidayPasses())
    if (pass.get() != &ended && !pass->done())
      for (int32_t day : pass->days())
        if (auto it = kept.find(day); it != kept.end()) days.insert(*it);
  if (days != kept) keepDays(days);
}

// The exception rules' view of the holidays while a pass runs for days kept from an earlier
// change: a kept day that has passed since is judged as it was when kept (the daily upkeep has
// moved its holiday on meanwhile); every other day as the file has it now.
class KeptDayStore final : public ExceptionStore {
 public:
  explicit KeptDayStore(const std::map<int32_t, bool>& keptAs) : m_keptAs(keptAs) {}
  bool isHoliday(int32_t date) override {
    if (date < rt::TODAY())
      if (auto it = m_keptAs.find(date); it != m_keptAs.end()) return it->second;
    return m_file.isHoliday(date);
  }
  bool fetchTask(int32_t id, ScheduleRecord& out) override { return m_file.fetchTask(id, out); }
  void deleteTask(int32_t id) override { m_file.deleteTask(id); }
  int32_t insertCopy(const ScheduleRecord& copy, int32_t sourceId) override {
    return m_file.insertCopy(copy, sourceId);
  }
  void writeLog(std::string_view text, std::string_view label) override { m_file.writeLog(text, label); }
  bool hasOneTimeRunAt(const ScheduleRecord& task, int32_t date, int32_t time) override {
    return m_file.hasOneTimeRunAt(task, date, time);
  }

 private:
  const std::map<int32_t, bool>& m_keptAs;
  DataFileExceptionStore m_file;
};

}  // namespace

void RememberHolidayDays(std::span<const int32_t> dates) {
  KeptDays days = keptDays();
  const size_t before = days.size();
  DataFileExceptionStore file;
  // A day kept already keeps what it was then.
  for (int32_t d : dates)
    if (d > 0 && !days.contains(d)) days[d] = file.isHoliday(d) ? 'H' : 'N';
  if (days.size() != before) keepDays(days);
}

std::vector<int32_t> UnfinishedHolidayDays() {
  KeptDays days = keptDays();
  for (const auto& pass : queuedHolidayPasses())
    for (int32_t d : pass->days()) days.erase(d);
  std::vector<int32_t> out;
  for (const auto& entry : days) out.push_back(entry.first);
  return out;
}

void forgetHolidayPassesForTest() { queuedHolidayPasses().clear(); }

void HolidayPass::readKeptDays() {
  m_keptRead = true;
  const KeptDays kept = keptDays();
  for (int32_t day : m_days)
    if (auto it = kept.find(day); it != kept.end() && it->second != 0) m_keptAs[day] = it->second == 'H';
}

HolidayPass::HolidayPass(std::span<const int32_t> dates) {
  for (int32_t d : dates)
    if (d != 0) m_days.push_back(d);
  std::sort(m_days.begin(), m_days.end());
  m_days.erase(std::unique(m_days.begin(), m_days.end()), m_days.end());
  if (m_days.empty()) m_phase = Phase::Done;
}

// Whether one of the days lies in [low, high] other than on `own`.
bool HolidayPass::dayBetween(int32_t low, int32_t high, int32_t own) const {
  for (auto it = std::lower_bound(m_days.begin(), m_days.end(), low); it != m_days.end() && *it <= high; ++it)
    if (*it != own) return true;
  return false;
}

// A day's tasks in runs of a few hundred (a unit of a step each: a large folder has thousands on
// a day), each run ending between two moments so that the next starts at the moment it stopped
// at. True once the day is read.
bool HolidayPass::gatherDay(int32_t date) {
  constexpr int kRun = 250;
  files::SCHEDULE.clear();
  SCH.Date = date;
  SCH.Time = m_dayFrom;
  Err err = files::SCHEDULE.setFrom(files::SCH_KeyDate);
  int seen = 0;
  while (err == Err::None && (err = files::SCHEDULE.next()) == Err::None && SCH.Date == date) {
    if (seen >= kRun && SCH.Time != m_dayFrom) {
      m_dayFrom = SCH.Time;
      rt::clearError();
      return false;
    }
    ++seen;
    m_dayFrom = SCH.Time;
    if (isPendingHolidayTask() && m_listed.insert(SCH.ID).second) {
      m_ids.push_back(SCH.ID);
      m_onDay.insert(SCH.ID);
    }
  }
  rt::clearError();
  m_dayFrom = INT32_MIN;
  return true;
}

// Tasks whose shifted copy for that occurrence stands across one of the days: on it (the copy's
// day has become a holiday) or between the two (a day passed over is one no longer). Their copy
// is made again on the nearest valid day. One pass over the file finds them for every day at
// once, read in runs of the task number's order (a unit of a step each): no key leads with the
// skip mark, and a sort of the whole file would be one long piece of work.
bool HolidayPass::gatherLinked() {
  constexpr int kRun = 250;
  files::SCHEDULE.clear();
  SCH.ID = m_linkedFrom;
  Err err = files::SCHEDULE.setFrom(files::SCH_KeyID);
  int seen = 0;
  while (err == Err::None && seen < kRun && (err = files::SCHEDULE.next()) == Err::None) {
    ++seen;
    m_linkedFrom = SCH.ID + 1;
    if (SCH.SkipNextTime && SCH.ExceptionLink != 0 && isPendingHolidayTask())
      m_linked.push_back({SCH.ID, SCH.Date, SCH.ExceptionLink, SCH.OriginalID});
  }
  rt::clearError();
  if (err == Err::None && seen == kRun) return false;  // more to read
  KeptDayStore store(m_keptAs);
  for (const Linked& l : m_linked) {
    ScheduleRecord copy;
    if (store.fetchTask(l.link, copy) && copy.ScheduleType == "Once" && !copy.Completed &&
        copy.OriginalID == l.originalId && dayBetween(std::min(l.date, copy.Date), std::max(l.date, copy.Date), l.date)) {
      m_reshifted.insert(l.id);
      if (m_listed.insert(l.id).second) m_ids.push_back(l.id);
    }
  }
  m_linked.clear();
  return true;
}

void HolidayPass::applyTo(int32_t id) {
  KeptDayStore store(m_keptAs);
  SCH.ID = id;
  if (files::SCHEDULE.get(files::SCH_KeyID) != Err::None) return;
  const ScheduleRecord before = SCH;
  ScheduleRecord task = SCH;
  ScheduleRecord probe = SCH, copy;
  const bool excluded = (exceptionTest(probe, store) & 2) != 0;
  bool copyMoved = false;
  const bool reshift = m_reshifted.contains(id);
  // Its own day no longer shifts: not this holiday's doing, unless that day is one of the
  // days (its holiday went), which the usual rules below look after.
  if (reshift && !excluded && !m_onDay.contains(id)) return;
  if (reshift && excluded) {
    const bool known = store.fetchTask(task.ExceptionLink, copy);
    store.deleteTask(task.ExceptionLink);
    task.ExceptionLink = 0;
    ApplyExceptions(task, store, ExceptionPass::SameOccurrence);
    ScheduleRecord made;
    copyMoved = known && !(store.fetchTask(task.ExceptionLink, made) && made.Date == copy.Date && made.Time == copy.Time);
    if (copyMoved) WriteLog(task.Description.str() + " (" + files::FMTDATE(copy.Date) + ")", "Shifted copy removed");
  } else if (!excluded && task.SkipNextTime && task.ExceptionLink != 0) {
    // The day is no longer excluded: the copy that the shift put on another day for this
    // occurrence goes, and so does the skip the shift set. Only a shift links a copy.
    if (store.fetchTask(task.ExceptionLink, copy) && copy.ScheduleType == "Once" && !copy.Completed &&
        copy.OriginalID == task.OriginalID) {
      store.deleteTask(task.ExceptionLink);
      WriteLog(task.Description.str() + " (" + files::FMTDATE(copy.Date) + ")", "Shifted copy removed");
    }
    task.SkipNextTime = 0;
    task.ExceptionLink = 0;
  } else {
    ApplyExceptions(task, store, ExceptionPass::SameOccurrence);
  }
  if (task.Date == before.Date && task.Time == before.Time && task.SkipNextTime == before.SkipNextTime &&
      task.ExceptionLink == before.ExceptionLink && task.Completed == before.Completed) {
    m_changed += copyMoved ? 1 : 0;  // the new copy took the old one's number
    return;
  }
  SCH = task;
  if (files::Access_SCHEDULE.TryUpdate() == Err::None)
    ++m_changed;
  else
    WriteLog("Error updating schedule " + std::to_string(id) + " : " + rt::ERROR() + " " + task.Description.str(),
             "Scheduling");
}

bool HolidayPass::step(std::chrono::milliseconds budget) {
  if (m_phase == Phase::Done) return false;
  if (files::Access_SCHEDULE.Open() != Err::None) {
    m_phase = Phase::Done;
    return false;
  }
  const auto started = std::chrono::steady_clock::now();
  auto spent = [&] {
    return budget != std::chrono::milliseconds::max() && std::chrono::steady_clock::now() - started >= budget;
  };
  const int changedBefore = m_changed;
  m_waiting = false;
  {
    detail::KeepPlace keep(files::SCHEDULE);
    // A step is one transaction (unless the caller's is open): thousands of tasks on a new
    // holiday are then one commit, and a failure leaves none of the step's tasks half done.
    // While another program writes the file (an import holds it for a minute), the step waits
    // for a later tick: its writes would each wait for the file on the window's thread, and
    // fail, and leave their tasks without the holiday's effect.
    const Err begun = db::isLoggedOut() ? Err::LogoutActive : db::LOGOUT(0, {&files::SCHEDULE});
    if (begun == Err::IsLocked) {
      m_waiting = true;
      (void)files::Access_SCHEDULE.Close();
      return true;
    }
    const bool ownTransaction = begun == Err::None;
    // What the kept days were, read once the file is this program's (the settings lie in it).
    if (m_remembered && !m_keptRead) readKeptDays();
    // At least one unit of work a step, however small the budget: the pass always ends.
    for (bool first = true; m_phase != Phase::Done && (first || !spent()); first = false) {
      switch (m_phase) {
        case Phase::Days:
          if (gatherDay(m_days[m_nextDay]) && ++m_nextDay == m_days.size()) m_phase = Phase::Linked;
          break;
        case Phase::Linked:
          if (gatherLinked()) m_phase = m_ids.empty() ? Phase::Done : Phase::Tasks;
          break;
        case Phase::Tasks:
          applyTo(m_ids[m_nextId]);
          if (++m_nextId == m_ids.size()) m_phase = Phase::Done;
          break;
        case Phase::Done:
          break;
      }
    }
    // Its days are taken from those kept for a next start with its last tasks' changes.
    if (m_phase == Phase::Done && m_remembered) forgetDaysOf(*this);
    if (ownTransaction && db::COMMIT() != Err::None) {
      (void)db::ROLLBACK();  // nothing half done; the next change of a holiday tries again
      WriteLog("Error updating schedule : " + rt::ERROR(), "Scheduling");
      m_changed = changedBefore;
      m_phase = Phase::Done;
    }
  }
  (void)files::Access_SCHEDULE.Close();
  if (m_phase == Phase::Done && m_changed > 0 && services().post) services().post(kEventRefreshAll, kFrameThread);
  return m_phase != Phase::Done;
}

void ReapplyHolidayRulesInSlices(std::span<const int32_t> dates) {
  auto pass = std::make_unique<HolidayPass>(dates);
  if (pass->done()) return;
  pass->keepDaysUntilDone();
  queuedHolidayPasses().push_back(std::move(pass));
}

bool StepHolidayPasses(std::chrono::milliseconds budget) {
  auto& passes = queuedHolidayPasses();
  const auto until = std::chrono::steady_clock::now() + budget;
  // At least one step a call, however small the budget: the passes always end.
  for (bool first = true; !passes.empty(); first = false) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (!first && left.count() <= 0) break;
    if (!passes.front()->step(std::max(left, std::chrono::milliseconds(0)))) {
      passes.erase(passes.begin());
      if (passes.empty()) {
        // The passes read every task (a new folder's first start): the cache, sized to the
        // file, would keep it all. Given back; the tick and the lists read what they need.
        if (files::Access_SCHEDULE.Open() == Err::None) {
          db::releaseCache(files::SCHEDULE);
          (void)files::Access_SCHEDULE.Close();
        }
        return false;
      }
    } else if (passes.front()->waiting()) {
      break;  // the file is another program's for now
    }
  }
  return !passes.empty();
}

bool HolidayPassesPending() { return !queuedHolidayPasses().empty(); }

namespace {
// Deletes the records of `file` that `from` positions the reading on (in `key`'s order) for as
// long as `ours` says the record read is one of them. Inside the caller's transaction the writes
// are part of it; without one of its own (another program writing) nothing is changed: a failure
// part-way would leave half of them.
Err deleteRowsOf(db::FileManager& access, db::File& file, db::Key key, const std::function<void()>& from,
                 const std::function<bool()>& ours) {
  if (Err err = access.UseFile(); err != Err::None) return err;
  detail::KeepPlace keep(file);
  const bool ownTransaction = !db::isLoggedOut();
  if (ownTransaction)
    if (Err err = db::LOGOUT(1, {&file}); err != Err::None) return err;
  Err result = Err::None;
  file.clear();
  from();
  Err err = file.setFrom(key);
  while (err == Err::None && (err = file.next()) == Err::None && ours()) {
    if (Err d = file.deleteRecord(); d != Err::None) {
      result = d;
      break;
    }
  }
  if (ownTransaction) {
    if (result == Err::None)
      result = db::COMMIT();
    else
      (void)db::ROLLBACK();  // nothing half-deleted
  }
  return result;
}
}  // namespace

void waitForOthersChange(bool openBefore) {
  if (openBefore || QCoreApplication::instance() == nullptr) return;
  // The change ends at one of its slices, each an event of its own window: looked for between them.
  while (db::isLoggedOut()) ui::pauseFor(kOthersChangeLookMs);
}

Err deleteScriptItems(int32_t task) {
  return deleteRowsOf(
      files::Access_SCRIPTING, files::SCRIPTING, files::SCR_KeyID,
      [task] {
        files::SCR.ID = task;
        files::SCR.Sequence = INT32_MIN;
      },
      [task] { return files::SCR.ID == task; });
}

Err deleteTaskUsers(int32_t task) {
  return deleteRowsOf(
      files::Access_OVUSD, files::OVUSD, files::US_KeyID, [task] { files::US.ID = task; },
      [task] { return files::US.ID == task; });
}

Err copyScriptItems(int32_t sourceTask, int32_t targetTask) {
  if (Err err = files::Access_SCRIPTING.UseFile(); err != Err::None) return err;
  detail::KeepPlace keep(files::SCRIPTING);
  // Inside the caller's transaction the writes are part of it. Without one of its own (another
  // program writing) nothing is changed: a failure part-way would leave half a script.
  const bool ownTransaction = !db::isLoggedOut();
  if (ownTransaction)
    if (Err err = db::LOGOUT(1, {&files::SCRIPTING}); err != Err::None) return err;
  Err result = Err::None;
  // Delete the target's items and read the source's in one sequence: the copies are added after
  // the source items have been read, so they never come back into the reading.
  std::vector<files::ScriptingRec> items;
  for (int32_t id : {targetTask, sourceTask}) {
    files::SCR.ID = id;
    files::SCR.Sequence = INT32_MIN;
    Err err = files::SCRIPTING.setFrom(files::SCR_KeyID);
    while (err == Err::None && (err = files::SCRIPTING.next()) == Err::None && files::SCR.ID == id) {
      if (id == targetTask) {
        if (Err d = files::SCRIPTING.deleteRecord(); d != Err::None) result = d;
      } else if (items.size() < 10000) {
        items.push_back(files::SCR);
      }
    }
    if (result != Err::None) break;
  }
  if (sourceTask == targetTask) items.clear();  // a task copied onto itself is left without items
  for (size_t i = 0; result == Err::None && i < items.size(); ++i) {
    files::SCR = items[i];
    files::SCR.ID = targetTask;
    result = files::SCRIPTING.add();
  }
  if (ownTransaction) {
    if (result == Err::None)
      result = db::COMMIT();
    else
      (void)db::ROLLBACK();
  }
  return result;
}

}  // namespace ov::scheduler
