#include "scheduler/reschedule.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <string>

#include "datalib/date_string_functions.h"
#include "datalib/files.h"
#include "datalib/records.h"
#include "platform/rt/date_time.h"
#include "platform/rt/picture.h"
#include "scheduler/event_log.h"
#include "scheduler/occurrence.h"
#include "scheduler/schedule_data.h"

namespace ov::scheduler {

using files::SCH;
using rt::Err;

namespace {

constexpr int32_t kOfferAhead = 12000;   // two minutes
constexpr int32_t kAcceptAhead = 6000;   // one minute

struct ChosenMoment {
  std::mutex mutex;
  int32_t date = 0, time = 0;
};
ChosenMoment& chosen() {
  static ChosenMoment c;
  return c;
}

bool isLeftAlone(const ScheduleRecord& t) {
  return t.Time == 0 || t.Date == 0 || t.Completed || t.TaskType == "Hot Key" ||
         scheduleKind(t) == ScheduleKind::Once;
}

void logGivenUp(const ScheduleRecord& t, ExceptionStore& store) {
  store.writeLog("Failed on " + t.ScheduleType.str() + "(" + t.EveryType.str() + "," + rt::FORMAT(double(t.Date), "@d17") +
                     "," + rt::FORMAT(double(t.Time), "@t7") + ") " + t.Description.str(),
                 "Debug Previous");
}

// Exception rules or a shifted copy to see to; a task with neither has nothing to apply, and the
// pass reads nothing more for it.
bool hasExceptions(const ScheduleRecord& t) {
  return t.ExceptTime || t.ExceptHolidays || t.ExceptWeekdays || t.ExceptWeekends || !t.ExceptOther.isBlank() ||
         t.ExceptionLink != 0;
}

// What the pass may change of a task.
bool sameAsBefore(const ScheduleRecord& a, const ScheduleRecord& b) {
  return a.Date == b.Date && a.Time == b.Time && a.Every == b.Every && a.Completed == b.Completed &&
         a.SkipNextTime == b.SkipNextTime && a.ExceptionLink == b.ExceptionLink &&
         a.AdvanceWarnDate == b.AdvanceWarnDate && a.AdvanceWarnTime == b.AdvanceWarnTime &&
         a.AdvanceWarned == b.AdvanceWarned && a.ExceptTimeEnd == b.ExceptTimeEnd &&
         a.ExceptWeekdays == b.ExceptWeekdays;
}

}  // namespace

RescheduleResult RescheduleTask(ScheduleRecord& task, int32_t date, int32_t time, ExceptionStore& store) {
  if (isLeftAlone(task)) return RescheduleResult::LeftAlone;
  const ScheduleRecord before = task;
  const WarningDistance warning(task);
  CalculationScope calculation;  // one "Invalid Units" message per task
  if (!ReschedulePreviousOccurrence(task, date, time)) {
    logGivenUp(task, store);
    return RescheduleResult::GivenUp;
  }
  NextOccurrence(task, date, time);
  if (!task.Completed && (task.Date != before.Date || task.Time != before.Time)) {
    task.SkipNextTime = 0;
    warning.moveWith(task);
    task.AdvanceWarned = 0;
    if (hasExceptions(task)) {
      // The copy made for an occurrence before still runs when it lies after the moment; the
      // rules then see to the new occurrence as the runner's do (its warning moving with it).
      settleShiftedCopy(task, before, date, time, store);
      ApplyExceptions(task, store, ExceptionPass::NewOccurrence);
    }
  }
  return sameAsBefore(task, before) ? RescheduleResult::Unchanged : RescheduleResult::Changed;
}

Err RescheduleAllTasks(int32_t date, int32_t time, const std::function<void(int percent)>& progress) {
  ReschedulePass pass(date, time, progress);
  while (pass.step(std::chrono::hours(1))) {
  }
  return pass.result();
}

ReschedulePass::ReschedulePass(int32_t date, int32_t time, std::function<void(int percent)> progress)
    : m_date(date), m_time(time), m_progress(std::move(progress)) {}

ReschedulePass::~ReschedulePass() {
  if (!m_ended) end(false);
}

bool ReschedulePass::step(std::chrono::milliseconds budget) {
  if (m_ended) return false;
  db::File& file = files::SCHEDULE;
  Err& err = m_err;
  if (m_finishing) {
    // Every task has been moved: the pages not yet written go to the journal in a step of their
    // own, and the COMMIT comes in the next, so that neither adds to the last slice's work.
    if (m_slicesUnwritten > 0) {
      m_slicesUnwritten = 0;
      (void)file.writeAhead();
      return true;
    }
    end(true);
    return false;
  }
  if (!m_begun) {
    m_begun = true;
    if ((err = files::Access_SCHEDULE.Open()) != Err::None) {
      m_ended = true;
      return false;
    }
    m_opened = true;
    m_inTransaction = db::LOGOUT(1, {&file}) == Err::None;
    if (m_progress) m_progress(0);
    // The tasks in SCH:KeyID order, each written back as soon as it has moved. A write leaves
    // the task's place in that order as it was, so the records read ahead stay valid and the
    // file is read in batches.
    m_total = file.records();
    err = file.set(files::SCH_KeyID);
    // The slices write their pages to the journal as the pass goes (writeAhead), every few
    // slices: a page many tasks of the pass change is then written a few times, not once a
    // slice. The keys' pages are spread over the file, and most of them are changed again
    // within a few slices: each writing writes nearly all of them whatever the slices between,
    // so the fewer writings the less work. Each stays within a pause that grows with the file:
    // two slices' time, and six more at a million tasks.
    const auto perTasks = budget * 6 * std::clamp<int64_t>(m_total, 0, 1000000) / 1000000;
    m_writeTarget = budget * 2 + perTasks;
    // The first writing is the slowest (the journal grows): the first slice leaves it half.
    m_lastWrite = budget / 2;
  }
  const int32_t date = m_date, time = m_time;
  // A slice that writes the pages does so within its budget: its tasks get what the last
  // writing left of it.
  const bool writes = m_inTransaction && m_slicesUnwritten + 1 >= m_slicesPerWrite;
  const auto started = std::chrono::steady_clock::now();
  const auto until =
      started + (writes ? std::max<std::chrono::steady_clock::duration>(budget - m_lastWrite, budget / 4) : budget);
  DataFileExceptionStore store;
  while (err == Err::None && (err = file.next()) == Err::None) {
    ++m_visited;
    // The store reads and writes SCHEDULE through SCH, keeping it: the task is worked on apart.
    ScheduleRecord task = SCH;
    if (RescheduleTask(task, date, time, store) == RescheduleResult::Changed) {
      SCH = task;
      if ((err = files::Access_SCHEDULE.Update()) != Err::None) break;  // reported by the error manager
    }
    const int percent = m_total > 0 ? int(std::min(m_visited, m_total) * 100 / m_total) : 100;
    if (m_progress && percent != m_percent) m_progress(m_percent = percent);
    if (std::chrono::steady_clock::now() >= until) {
      if (!writes) {
        ++m_slicesUnwritten;
        return true;
      }
      const auto writing = std::chrono::steady_clock::now();
      // A failed writing (a full disk) fails the next write or the COMMIT, which report it.
      (void)file.writeAhead();
      m_lastWrite = std::chrono::steady_clock::now() - writing;
      m_slicesUnwritten = 0;
      // Written in well under the pause allowed: twice as many slices before the next time.
      if (m_lastWrite < m_writeTarget / 2)
        m_slicesPerWrite = std::min(m_slicesPerWrite * 2, 64);
      else if (m_lastWrite > m_writeTarget)
        m_slicesPerWrite = std::max(m_slicesPerWrite / 2, 1);
      // A writing that takes longer than the pause allowed however few slices lie before it
      // (the key pages it writes are there whatever the slices between) is still no more than a
      // quarter of the pass's work: more slices before the next, not fewer.
      const auto slice = std::max<std::chrono::steady_clock::duration>(budget, std::chrono::milliseconds(1));
      const int64_t quarter = 4 * m_lastWrite / slice + 1;
      m_slicesPerWrite = int(std::max<int64_t>(m_slicesPerWrite, std::min<int64_t>(quarter, 256)));
      return true;
    }
  }
  if (err == Err::NotAvailable) err = Err::None;  // the end of the file
  if (err == Err::None && m_inTransaction) {
    m_finishing = true;
    ++m_slicesUnwritten;
    return true;
  }
  end(true);
  return false;
}

void ReschedulePass::end(bool finished) {
  m_ended = true;
  if (m_inTransaction) {
    if (finished && m_err == Err::None)
      m_err = db::COMMIT();
    else
      (void)db::ROLLBACK();  // a failed write (or a pass left unfinished) undoes the whole pass
  }
  if (m_opened) (void)files::Access_SCHEDULE.Close();
}

void rescheduleMomentOffered(int32_t& date, int32_t& time) {
  ChosenMoment& c = chosen();
  std::lock_guard lock(c.mutex);
  // The window shows the time to the minute and reads back what it shows: the offer is a whole
  // minute at least two minutes ahead, so that it stays more than a minute ahead for a while.
  int32_t soonDate = rt::TODAY(), soonTime = rt::CLOCK() + kOfferAhead;
  constexpr int32_t kMinute = 6000;
  soonTime = ((soonTime - 1 + kMinute - 1) / kMinute) * kMinute + 1;
  files::FIXDATE(soonDate, soonTime);
  if (files::COMPAREDATE(c.date, c.time, soonDate, soonTime) < 0) {
    c.date = soonDate;
    c.time = soonTime;
  }
  date = c.date;
  time = c.time;
}

bool acceptRescheduleMoment(int32_t date, int32_t time) {
  const int32_t today = rt::TODAY();
  if (!(date > today || (date == today && time >= int64_t(rt::CLOCK()) + kAcceptAhead))) return false;
  ChosenMoment& c = chosen();
  std::lock_guard lock(c.mutex);
  c.date = date;
  c.time = time;
  return true;
}

void forgetRescheduleMoment() {
  ChosenMoment& c = chosen();
  std::lock_guard lock(c.mutex);
  c.date = 0;
  c.time = 0;
}

}  // namespace ov::scheduler
