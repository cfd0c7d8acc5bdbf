#include "scheduler/schedule_data.h"

#include <algorithm>
#include <climits>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

#include "datalib/date_string_functions.h"
#include "datalib/files.h"
#include "datalib/records.h"
#include "platform/files/view_manager.h"
#include "scheduler/detail/keep_place.h"
#include "scheduler/event_log.h"
#include "scheduler/occurrence.h"
#include "scheduler/prepare_task.h"
#include "scheduler/services.h"

namespace ov::scheduler {

using files::SCH;
using rt::Err;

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

void DataFileExceptionStore::deleteTask(int32_t id) {
  if (files::Relate_SCHEDULE.Open() != Err::None) return;
  {
    detail::KeepPlace keep(files::SCHEDULE);
    SCH.ID = id;
    // With its script items; a failure is reported by the relation manager.
    if (files::SCHEDULE.get(files::SCH_KeyID) == Err::None) (void)files::Relate_SCHEDULE.Delete();
  }
  (void)files::Relate_SCHEDULE.Close();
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
  std::vector<int32_t> days;
  for (int32_t d : dates)
    if (d != 0) days.push_back(d);
  std::sort(days.begin(), days.end());
  days.erase(std::unique(days.begin(), days.end()), days.end());
  if (days.empty() || files::Access_SCHEDULE.Open() != Err::None) return 0;
  auto isPending = [] {
    return SCH.ExceptHolidays && !SCH.Disabled && !SCH.Completed && SCH.ScheduleType != "Once";
  };
  // Whether one of the days lies in [low, high] other than on `own`.
  auto dayBetween = [&](int32_t low, int32_t high, int32_t own) {
    for (auto it = std::lower_bound(days.begin(), days.end(), low); it != days.end() && *it <= high; ++it)
      if (*it != own) return true;
    return false;
  };
  int changed = 0;
  {
    detail::KeepPlace keep(files::SCHEDULE);
    // Every change is one transaction (unless the caller's is open): thousands of tasks on a
    // new holiday are then one commit, and a failure leaves none of them half done.
    const bool ownTransaction = db::LOGOUT(1, {&files::SCHEDULE}) == Err::None;
    std::vector<int32_t> ids;
    std::unordered_set<int32_t> listed;
    for (int32_t date : days) {
      files::SCHEDULE.clear();
      SCH.Date = date;
      SCH.Time = INT32_MIN;
      Err err = files::SCHEDULE.setFrom(files::SCH_KeyDate);
      while (err == Err::None && (err = files::SCHEDULE.next()) == Err::None && SCH.Date == date)
        if (isPending() && listed.insert(SCH.ID).second) ids.push_back(SCH.ID);
    }
    const std::unordered_set<int32_t> onDay = listed;  // the tasks whose own day is one of the days
    DataFileExceptionStore store;
    // Tasks whose shifted copy for that occurrence stands across one of the days: on it (the
    // copy's day has become a holiday) or between the two (a day passed over is one no longer).
    // Their copy is made again on the nearest valid day. One pass over the file finds them for
    // every day at once.
    struct Linked {
      int32_t id, date, link, originalId;
    };
    std::vector<Linked> linked;
    // Only tasks that skip their next occurrence have a shifted copy. They come first in this
    // order, which the file sorts on the one column: the records of the others are not read.
    {
      db::ViewManager skipping(files::Access_SCHEDULE);
      skipping.SetPaged(true);
      if (skipping.SetOrder("-SCH:SkipNextTime") == Err::None && skipping.Open() == Err::None) {
        while (skipping.Next() == Err::None && SCH.SkipNextTime)
          if (SCH.ExceptionLink != 0 && isPending()) linked.push_back({SCH.ID, SCH.Date, SCH.ExceptionLink, SCH.OriginalID});
      }
      rt::clearError();
    }
    std::unordered_set<int32_t> reshifted;
    for (const Linked& l : linked) {
      ScheduleRecord copy;
      if (store.fetchTask(l.link, copy) && copy.ScheduleType == "Once" && !copy.Completed &&
          copy.OriginalID == l.originalId &&
          dayBetween(std::min(l.date, copy.Date), std::max(l.date, copy.Date), l.date)) {
        reshifted.insert(l.id);
        if (listed.insert(l.id).second) ids.push_back(l.id);
      }
    }
    for (int32_t id : ids) {
      SCH.ID = id;
      if (files::SCHEDULE.get(files::SCH_KeyID) != Err::None) continue;
      const ScheduleRecord before = SCH;
      ScheduleRecord task = SCH;
      ScheduleRecord probe = SCH, copy;
      const bool excluded = (exceptionTest(probe, store) & 2) != 0;
      bool copyMoved = false;
      const bool reshift = reshifted.contains(id);
      // Its own day no longer shifts: not this holiday's doing, unless that day is one of the
      // days (its holiday went), which the usual rules below look after.
      if (reshift && !excluded && !onDay.contains(id)) continue;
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
        changed += copyMoved ? 1 : 0;  // the new copy took the old one's number
        continue;
      }
      SCH = task;
      if (files::Access_SCHEDULE.TryUpdate() == Err::None)
        ++changed;
      else
        WriteLog("Error updating schedule " + std::to_string(id) + " : " + rt::ERROR() + " " + task.Description.str(),
                 "Scheduling");
    }
    if (ownTransaction && db::COMMIT() != Err::None) {
      (void)db::ROLLBACK();  // nothing half done; the next change of a holiday tries again
      WriteLog("Error updating schedule : " + rt::ERROR(), "Scheduling");
      changed = 0;
    }
  }
  (void)files::Access_SCHEDULE.Close();
  if (changed > 0 && services().post) services().post(kEventRefreshAll, kFrameThread);
  return changed;
}

Err deleteScriptItems(int32_t task) {
  if (Err err = files::Access_SCRIPTING.UseFile(); err != Err::None) return err;
  detail::KeepPlace keep(files::SCRIPTING);
  // Inside the caller's transaction the writes are part of it. Without one of its own (another
  // program writing) nothing is changed: a failure part-way would leave half a script.
  const bool ownTransaction = !db::isLoggedOut();
  if (ownTransaction)
    if (Err err = db::LOGOUT(1, {&files::SCRIPTING}); err != Err::None) return err;
  Err result = Err::None;
  files::SCR.ID = task;
  files::SCR.Sequence = INT32_MIN;
  Err err = files::SCRIPTING.setFrom(files::SCR_KeyID);
  while (err == Err::None && (err = files::SCRIPTING.next()) == Err::None && files::SCR.ID == task) {
    if (Err d = files::SCRIPTING.deleteRecord(); d != Err::None) {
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
