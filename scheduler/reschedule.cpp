#include "scheduler/reschedule.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <system_error>

#include "datalib/date_string_functions.h"
#include "datalib/files.h"
#include "datalib/records.h"
#include "platform/files/error_class.h"
#include "platform/files/transaction_owner.h"
#include "platform/files/write_ahead.h"
#include "platform/rt/date_time.h"
#include "platform/rt/picture.h"
#include "platform/rt/text.h"
#include "scheduler/event_log.h"
#include "scheduler/occurrence.h"
#include "scheduler/planned_runs.h"
#include "scheduler/schedule_data.h"

namespace ov::scheduler {

using files::SCH;
using rt::Err;

namespace {

constexpr int32_t kOfferAhead = 12000;   // two minutes

// Keeping a key up costs a moved task two searches of the key's tree; building it again costs a
// share of one sort of the whole file. The keys are built once at the end when a quarter of the
// first tasks move and many tasks are left to do.
constexpr int64_t kDeferSample = 1000;
constexpr int64_t kDeferFrom = 5000;

// The steps a task's runs before the chosen moment are followed at most (RunsDueBefore): a task
// every minute overdue for a month takes 43,200.
constexpr int64_t kCountedSteps = 200000;

// The keys a moved task changes: those that hold its moment or its advance warning.
std::vector<db::Key> keysOfTheMoment() {
  return {files::SCH_KeyDate, files::SCH_KeyCategoryDate, files::SCH_KeyTaskDate, files::SCH_KeyDateEnabled,
          files::SCH_KeyAdvanced};
}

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
    // A task with no warning is marked as warned, as the tick's warning pass would mark it (with
    // no notice): left to that pass, every task rescheduled was written once more by the ticks
    // that followed, and each of their commits had the open lists read the tasks again.
    task.AdvanceWarned = warning.held() ? 0 : 1;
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
  const auto until = std::chrono::steady_clock::now() + budget;
  if (m_building.valid()) {
    // The keys are built on their own thread: the window answers meanwhile.
    // (A build that found no thread of its own runs here, at get().)
    if (m_building.wait_until(until) == std::future_status::timeout) return true;
    const Outcome built = m_building.get();
    if ((err = built.err) != Err::None) {
      // Reported here as a failed write of the file: the whole pass is undone.
      rt::setError(err, file.name(), built.detail);
      files::Access_SCHEDULE.Throw(db::Msg::PutFailed);
      end(true);
      return false;
    }
    m_finishing = true;
    return true;
  }
  if (m_finishing) {
    // Every task has been moved: the pages the pass changed go to the journal a slice's worth
    // at a time, then the journal is synced beside the window, and the COMMIT, with a few pages
    // left to write and sync, comes in a step of its own.
    bool left = false;
    // A failed writing (a full disk) fails the COMMIT, which reports it.
    const bool written = db::writeAheadUntil(file, until, left) == Err::None;
    if (written && left) return true;
    m_finishing = false;
    (written ? m_syncing : m_committing) = true;
    return true;
  }
  if (m_syncing) {
    bool left = false;
    if (db::syncWrittenAheadUntil(file, until, left) == Err::None && left) return true;
    m_syncing = false;
    m_committing = true;
    return true;
  }
  if (m_committing) {
    if (!m_commit.valid()) {
      // Nothing else reads or writes the file meanwhile (the tick and the lists wait for the
      // pass); a failed COMMIT leaves nothing of the pass.
      m_inTransaction = false;
      const auto commit = [] {
        const Err committed = db::commitBeside();
        return Outcome{committed, committed == Err::None ? std::string() : rt::FILEERROR()};
      };
      try {
        m_commit = std::async(std::launch::async, commit);
      } catch (const std::system_error&) {
        m_commit = std::async(std::launch::deferred, commit);  // no thread to be had: committed here
      }
    }
    if (m_commit.wait_until(until) == std::future_status::timeout) return true;
    m_committing = false;
    const Outcome committed = m_commit.get();
    if ((m_err = committed.err) != Err::None) {
      rt::setError(committed.err, {}, committed.detail);  // as the COMMIT reports it on the window's thread
      end(false);
      return false;
    }
    m_releasing = true;
    return true;
  }
  if (m_releasing) {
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
    // file is read in batches. The changed pages stay in the cache (sized to the file) up to
    // the last task: a page written to the journal and changed again by a later task would be
    // written twice, and a page written over in the journal makes the COMMIT go through every
    // page written after it again.
    if (m_inTransaction) (void)db::keepChangesCached(file);
    m_total = file.records();
    err = file.set(files::SCH_KeyID);
  }
  if (m_dropping.valid()) {
    // The window answers while the key is dropped (nothing else reads the file meanwhile: the
    // tick and the lists wait for the pass).
    if (m_dropping.wait_until(until) == std::future_status::timeout) return true;
    if (m_dropping.get()) {
      m_deferred = true;
    } else {
      m_toDefer.clear();  // the rest is kept up task by task
      rt::clearError();
    }
    return true;
  }
  if (!m_toDefer.empty()) {
    // A key at a time: dropping one gives each of its pages back, a third of a second or more in
    // a file of a million tasks, on a thread beside the window.
    const db::Key key = m_toDefer.back();
    m_toDefer.pop_back();
    const auto drop = [key] {
      const bool dropped = files::SCHEDULE.deferKeys(std::span(&key, 1)) == Err::None;
      if (!dropped) rt::clearError();
      return dropped;
    };
    try {
      m_dropping = std::async(std::launch::async, drop);
    } catch (const std::system_error&) {
      m_dropping = std::async(std::launch::deferred, drop);  // no thread to be had: dropped at the next step
    }
    return true;
  }
  const int32_t date = m_date, time = m_time;
  if (!m_store) m_store = std::make_unique<DataFileExceptionStore>(true);
  DataFileExceptionStore& store = *m_store;
  while (err == Err::None && (err = file.next()) == Err::None) {
    ++m_visited;
    // The store reads and writes SCHEDULE through SCH, keeping it: the task is worked on apart.
    ScheduleRecord task = SCH;
    const RescheduleResult result = RescheduleTask(task, date, time, store);
    if (result == RescheduleResult::GivenUp && m_givenUp++ < int64_t(kGivenUpNamed))
      m_givenUpNames.push_back(rt::CLIP(task.Description.str()));
    if (result == RescheduleResult::Changed) {
      ++m_changed;
      SCH = task;
      if ((err = files::Access_SCHEDULE.Update()) != Err::None) break;  // reported by the error manager
    }
    const int percent = m_total > 0 ? int(std::min(m_visited, m_total) * 100 / m_total) : 100;
    if (m_progress && percent != m_percent) m_progress(m_percent = percent);
    if (!m_deferDecided && m_visited >= kDeferSample) {
      m_deferDecided = true;
      if (m_inTransaction && m_total - m_visited >= kDeferFrom && m_changed * 4 >= m_visited) {
        m_toDefer = keysOfTheMoment();
        return true;
      }
    }
    if (std::chrono::steady_clock::now() >= until) return true;
  }
  if (err == Err::NotAvailable) err = Err::None;  // the end of the file
  if (err == Err::None && m_inTransaction) {
    m_toDefer.clear();
    if (m_deferred) {
      // Any reader of the file waits for the data layer meanwhile; the tick and the lists wait
      // for the pass in any case.
      const auto build = [] {
        const Err built = files::SCHEDULE.buildDeferredKeys();
        return Outcome{built, built == Err::None ? std::string() : rt::FILEERROR()};
      };
      try {
        m_building = std::async(std::launch::async, build);
        return true;
      } catch (const std::system_error&) {
        m_building = std::async(std::launch::deferred, build);  // no thread to be had: built at the next step
        return true;
      }
    }
    m_finishing = true;
    return true;
  }
  end(true);
  return false;
}

void ReschedulePass::end(bool finished) {
  m_ended = true;
  // A COMMIT under way cannot be taken back: the pass is what it comes to.
  if (m_commit.valid()) {
    const Outcome committed = m_commit.get();
    if ((m_err = committed.err) != Err::None) rt::setError(committed.err, {}, committed.detail);
  }
  // A key still being dropped: its drop ends before the pass is committed or undone.
  if (m_dropping.valid() && m_dropping.get()) m_deferred = true;
  if (m_building.valid()) {
    // A pass left while its keys are built: the build ends before the pass is undone.
    if (m_building.get().err != Err::None) finished = false;
  }
  if (m_inTransaction) {
    if (finished && m_err == Err::None)
      m_err = db::COMMIT();
    else
      (void)db::ROLLBACK();  // a failed write (or a pass left unfinished) undoes the whole pass
    m_inTransaction = false;
  }
  // A COMMIT that failed beside the window undid the pass there: what was to be made again then
  // (a setting stored meanwhile, a new record given up) is made here, on the window's thread.
  db::runRedosDue();
  m_store.reset();
  // The pass read and wrote every task: the cache, sized to the file, would keep every page of
  // it, and the keys' sorts and the journal's writing leave freed memory behind. Given back (a
  // finished pass in a step after the COMMIT's); whatever reads the tasks next reads what it needs.
  if (m_opened) {
    db::releaseCache(files::SCHEDULE);
    (void)files::Access_SCHEDULE.Close();
  }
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
  // The window shows whole minutes: the next one is already ahead, whatever second it is now.
  if (files::COMPAREDATE(date, time, today, rt::CLOCK()) <= 0) return false;
  ChosenMoment& c = chosen();
  std::lock_guard lock(c.mutex);
  c.date = date;
  c.time = time;
  return true;
}

RunsBefore RunsDueBefore(int32_t date, int32_t time, std::chrono::milliseconds budget) {
  RunsBefore out;
  const auto until = std::chrono::steady_clock::now() + budget;
  const int32_t today = rt::TODAY(), now = rt::CLOCK();
  const auto before = [](int32_t d, int32_t t, int32_t atDate, int32_t atTime) {
    return files::COMPAREDATE(d, t, atDate, atTime) < 0;
  };
  // The pass puts a task on its first occurrence past the moment, and for most rules "past" means
  // more than a minute after it: a task standing up to a minute after the moment can lose its run.
  int32_t reachDate = date, reachTime = time + kPastMargin + 1;
  files::FIXDATE(reachDate, reachTime);
  if (files::Access_SCHEDULE.Open() != Err::None) return out;
  {
    DataFileExceptionStore store;
    // The enabled tasks in the order of their moment, up to the last the pass can move past a run.
    files::SCHEDULE.clear();
    SCH.Date = 1;
    SCH.Time = 1;
    Err err = files::SCHEDULE.setFrom(files::SCH_KeyDateEnabled);
    while (err == Err::None && (err = files::SCHEDULE.next()) == Err::None && !SCH.Disabled &&
           before(SCH.Date, SCH.Time, reachDate, reachTime)) {
      if (std::chrono::steady_clock::now() >= until) {
        out.atLeast = true;
        break;
      }
      const ScheduleRecord task = SCH;
      if (isLeftAlone(task)) continue;  // a one-time task keeps its moment, and runs
      // Where the pass puts the task: the runs it would make before that are the ones lost. A task
      // the rules end before then loses every run left; one the pass gives up on stays as it is.
      ScheduleRecord moved = task;
      int32_t lastDate = INT32_MAX, endDate = 0, endTime = 0;
      {
        CalculationScope calculation;
        if (!ReschedulePreviousOccurrence(moved, date, time)) continue;
        NextOccurrence(moved, date, time);
      }
      if (!moved.Completed) {
        lastDate = endDate = moved.Date;
        endTime = moved.Time;
      }
      const auto lost = [&](const ScheduleRecord& run) {
        return moved.Completed || before(run.Date, run.Time, endDate, endTime);
      };
      // The copy a shift made for the skipped occurrence goes with the task unless it lies after
      // the moment.
      ScheduleRecord copy;
      if (task.SkipNextTime && task.ExceptionLink != 0 && store.fetchTask(task.ExceptionLink, copy) &&
          !copy.Completed && !before(date, time, copy.Date, copy.Time))
        ++out.runs;
      // A task overdue runs once at the next look, then from now on: its runs missed meanwhile
      // are one run.
      bool overdue = false, outOfTime = false;
      // A walk stopped at its step limit with runs left before the task's new place counts some.
      const bool stopped = followPlannedRuns(task, lastDate, store, kCountedSteps, [&](const ScheduleRecord& run) {
        if (!lost(run)) return run.ScheduleType == "Once";  // a copy; the task goes on
        if (before(run.Date, run.Time, today, now))
          overdue = true;
        else
          ++out.runs;
        if (std::chrono::steady_clock::now() < until) return true;
        outOfTime = true;
        return false;
      });
      if (overdue) ++out.runs;
      if (stopped || outOfTime) out.atLeast = true;
      if (outOfTime) break;
    }
    rt::clearError();
  }
  (void)files::Access_SCHEDULE.Close();
  return out;
}

void forgetRescheduleMoment() {
  ChosenMoment& c = chosen();
  std::lock_guard lock(c.mutex);
  c.date = 0;
  c.time = 0;
}

}  // namespace ov::scheduler
