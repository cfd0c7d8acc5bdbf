#include "scheduler/task_items.h"

#include <chrono>
#include <climits>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "datalib/date_string_functions.h"
#include "datalib/files.h"
#include "datalib/globals.h"
#include "datalib/records.h"
#include "platform/files/transaction_owner.h"
#include "platform/rt/date_time.h"
#include "platform/rt/paths.h"
#include "platform/rt/picture.h"
#include "platform/rt/process.h"
#include "platform/rt/text.h"
#include "scheduler/detail/keep_place.h"
#include "scheduler/event_log.h"
#include "scheduler/occurrence.h"
#include "scheduler/runner.h"
#include "platform/ui/host.h"
#include "platform/ui/others_change.h"
#include "scheduler/schedule_data.h"
#include "scheduler/services.h"

namespace ov::scheduler {

using files::SCH;
using rt::Err;

namespace {

constexpr int kMaxAdvanceTasks = 10000;
// The share of a tick (one second) that one pass of the advance warnings may take: the commit of
// what it marked and the rest of the tick come on top of it.
constexpr std::chrono::milliseconds kAdvancePassBudget{50};
// The share of a tick that the notices of one pass may take. A notice costs a row for the outside
// message program and its start, or a message box: 10 to 20 ms each once many boxes are open, so
// that the notices of a pass over tasks imported with their warnings passed (a hundred or two in
// its share) held the window for seconds. A pass marks no more tasks with a notice than the cost
// of the last pass's notices lets it show in this share; the rest are warned at the next ticks.
constexpr std::chrono::milliseconds kNoticesBudget{50};

// What one notice took to show at the last pass that showed any; until then, as much as the
// slowest took here, so that the first pass shows a few.
std::chrono::steady_clock::duration& noticeCost() {
  static std::chrono::steady_clock::duration cost = std::chrono::milliseconds(10);
  return cost;
}
constexpr int kMaxMessageThreads = 60;

struct WarningMoment {
  std::mutex mutex;
  int32_t date = 0, time = 0;
};
WarningMoment& keptWarning() {
  static WarningMoment w;
  return w;
}

// The advance warnings shown whose mark could not be stored (a data file that takes no more
// writes, a commit refused), as the file still holds them: a pass reads past them rather than
// show them again, and tries to store the mark once more. A task found at another warning moment
// (edited, moved on) is warned there as any other. Each is kept with the task's record: a task
// deleted since, whose number the file gave to a task added later, is not that task.
using ShownUnmarked = UnstoredRun;

// `row`: the record of the task in `task`, as the pass read it.
bool wasShownUnmarked(const files::ScheduleRec& task, int64_t row) {
  auto& shown = runnerState().warnedUnmarked;
  for (auto it = shown.begin(); it != shown.end(); ++it) {
    if (it->id != task.ID) continue;
    if (it->date == task.AdvanceWarnDate && it->time == task.AdvanceWarnTime && it->row == row) return true;
    shown.erase(it);
    return false;
  }
  return false;
}

void rememberShownUnmarked(const ShownUnmarked& task) {
  auto& shown = runnerState().warnedUnmarked;
  std::erase_if(shown, [&](const ShownUnmarked& s) { return s.id == task.id; });
  shown.push_back(task);
}

void forgetShownUnmarked(int32_t id) {
  std::erase_if(runnerState().warnedUnmarked, [&](const ShownUnmarked& s) { return s.id == id; });
}

// A time outside the day it is stored with: a moment of the day before (0 and below) or after.
bool isOutOfDay(int32_t time) { return time < 0 || time > rt::kCentisecondsPerDay; }

std::string expand(std::string_view text) {
  return services().expandVariables ? services().expandVariables(text) : std::string(text);
}

void postRefresh() {
  if (services().post) services().post(kEventRefreshAll, kFrameThread);
}


// Reads the task whose ID stands in SCH, changes it and writes it back (the user's click: not
// while another window's change of many records would take it, and undo it with itself).
template <typename Change>
void changeTask(Change change) {
  if (ui::refuseStoreWhileOthersChangeOpen()) return;
  if (files::Access_SCHEDULE.Open() != Err::None) return;
  if (files::Access_SCHEDULE.Fetch(files::SCH_KeyID) == Err::None) {
    change();
    (void)files::Access_SCHEDULE.Update();  // a failure is reported by the error manager
  }
  (void)files::Access_SCHEDULE.Close();
  postRefresh();
}

std::string noticeText() {
  std::string text = rt::FORMAT(double(SCH.Date), "@d3") + " " + rt::FORMAT(double(SCH.Time), "@t3") + "\r\n\r\n";
  const std::string message = SCH.Message.str(), command = SCH.Command.str();
  if (SCH.TaskType == "Display Message") {
    text += message;
  } else if (SCH.TaskType == "Run Program") {
    text += "Command:  " + command;
  } else if (SCH.TaskType == "Both") {
    text += message + "\r\n\r\nCommand: " + command;
  } else {
    text += message;
    if (!command.empty()) text += "\r\n\r\nCommand: " + command;
  }
  return text;
}

}  // namespace

void ToggleTaskEnabled() {
  changeTask([] {
    SCH.Disabled = !SCH.Disabled;
    if (!SCH.Disabled && SCH.Completed) {
      SCH.Completed = 0;
      // The occurrence it stands on, when that has come already, is stale and skipped once; one
      // the user has moved ahead (a one-time task put right after a failed run) is its next run,
      // and a skip mark left from before belongs to an occurrence long gone.
      SCH.SkipNextTime = files::COMPAREDATEMINUTE(rt::TODAY(), rt::CLOCK(), SCH.Date, SCH.Time) >= 0;
      SCH.AdvanceWarned =
          files::COMPAREDATEMINUTE(rt::TODAY(), rt::CLOCK(), SCH.AdvanceWarnDate, SCH.AdvanceWarnTime) >= 0;
    }
  });
}

void ToggleSkipNextOccurrence() {
  changeTask([] { SCH.SkipNextTime = !SCH.SkipNextTime; });
}

int32_t SnoozeTask() {
  static constexpr int32_t kDelays[] = {30000, 60000, 180000, 360000, 720000, 1080000};
  const int choice = ui::POPUP("5 minutes|10 minutes|30 minutes|1 hour|2 hours|3 hours|-|Cancel");
  if (choice < 1 || choice > 6) return 0;
  if (ui::refuseStoreWhileOthersChangeOpen()) return 0;
  if (files::Access_SCHEDULE.Open() != Err::None) return 0;
  int32_t newId = 0;
  const int32_t taskId = SCH.ID;
  {
    detail::KeepPlace keep(files::SCHEDULE);
    int32_t date = rt::TODAY(), time = rt::CLOCK() + kDelays[choice - 1] + 100;
    files::FIXDATE(date, time);
    SCH.ID = 0;  // numbered when it is added
    SCH.Date = date;
    SCH.Time = time;
    SCH.ScheduleType = "Once";
    SCH.AdvanceWarnDate = SCH.AdvanceWarnTime = 0;
    SCH.Disabled = SCH.Completed = SCH.Skipped = 0;
    // The copy is a reminder of its own: it neither inherits a pending skip nor the task's shift.
    SCH.SkipNextTime = 0;
    SCH.ExceptionLink = 0;
    if (files::Access_SCHEDULE.Insert() == Err::None) newId = SCH.ID;
  }
  (void)files::Access_SCHEDULE.Close();
  if (newId != 0 && copyScriptItems(taskId, newId) != Err::None)
    ui::MESSAGE("The copy was made without the task's script, which could not be copied:\r\n" + rt::ERROR(), "Error!",
                ui::Icon::Exclamation);
  postRefresh();
  return newId;
}

namespace {

// Whether task `id` has any script items.
bool hasScriptItems(int32_t id) {
  if (files::Access_SCRIPTING.TryOpen() != rt::Err::None) return false;
  files::SCR = {};
  files::SCR.ID = id;
  const bool found = files::SCRIPTING.setFrom(files::SCR_KeyID) == rt::Err::None &&
                     files::SCRIPTING.next() == rt::Err::None && files::SCR.ID == id;
  (void)files::Access_SCRIPTING.Close();  // read only
  return found;
}

std::string scriptRemovedText(std::string_view consequence) {
  return "This task has already been executed, and its script was removed when it was completed, so " +
         std::string(consequence) +
         ".\r\n\r\nTo keep the scripts of completed tasks, check \"Save script information on completed "
         "tasks\" on the Scripting tab of the Options.";
}

}  // namespace

bool TellScriptRemoved(std::string_view title) {
  // Only a program task ("Run Program" or "Both") has a script to lose.
  const bool scripted = SCH.TaskType == "Run Program" || SCH.TaskType == "Both";
  if (!scripted || !SCH.Completed || hasScriptItems(SCH.ID)) return false;
  ui::MESSAGE(scriptRemovedText("there is no script left to edit"), std::string(title), ui::Icon::Exclamation);
  return true;
}

void RunTaskNow() {
  // A program task without a program runs only its script; with none left there is nothing to
  // do, and the user is told why instead of seeing nothing happen.
  if (SCH.TaskType == "Run Program" && rt::UPPER(SCH.Command.clipped()).starts_with("N/A") && !hasScriptItems(SCH.ID)) {
    ui::MESSAGE(SCH.Completed ? scriptRemovedText("there is nothing left to execute")
                              : "This task has no program to run and no script items, so there is nothing to execute.",
                "Execute", ui::Icon::Exclamation);
    return;
  }
  if (SCH.Alarm) {
    if (rt::UPPER(SCH.AlarmFile.clipped()) == "BEEP") {
      if (services().beep) services().beep();
    } else if (services().playSound) {
      services().playSound(SCH.AlarmFile.clipped());
    }
  }
  if (SCH.TaskType == "Display Message" || SCH.TaskType == "Both") ShowTaskMessage();
  if ((SCH.TaskType == "Run Program" || SCH.TaskType == "Both") && services().runTaskProgram)
    (void)services().runTaskProgram(SCH.ID, SCH.Command.clipped(), SCH.Path.clipped());
}

void ShowTaskMessage() {
  const std::string title = expand(SCH.Description.clipped());
  const std::string message = expand(SCH.Message.clipped());
  const std::string sound = SCH.Alarm ? expand(SCH.AlarmFile.clipped()) : std::string();
  // Logged once: here when the outside program took the reminder, else by the window showing it.
  if (files::MSG.USEEXTERNAL && ShowThroughOutsideMessageProgram(title, message, sound)) {
    WriteLog(SCH.Description.str() + " " + SCH.AlarmFile.str() + " /External", "Message");
    return;
  }
  const int threads = services().threadCount ? services().threadCount() : 0;
  if (threads >= kMaxMessageThreads || !services().showReminder) {
    ui::MESSAGE(message, title);
    return;
  }
  ReminderText reminder;
  // Shown whole, as a due reminder is: a window holds any length.
  reminder.title = title;
  reminder.message = message;
  reminder.sound = sound;  // a path: whole
  reminder.modal = !files::MSG.USEEXTERNAL && files::MSG.USEMODAL;
  services().showReminder(reminder);
}

bool CheckScheduleLink(std::string_view what, int32_t idPresent) {
  if (idPresent != 0) return true;
  ui::MESSAGE("Unable to attach " + std::string(what) + " to scheduled item.  Schedule ID is " +
                  std::to_string(SCH.ID) + ".",
              "Internal Error", ui::Icon::Hand);
  return false;
}

namespace {

struct Notice {
  std::string description, alarmFile, text;
  bool alarm = false;
};

void showNotice(const Notice& n) {
  const std::string expanded = expand(n.text);
  const std::string title = "Advanced Warning: " + expand(n.description);
  if (files::MSG.USEEXTERNAL && ShowThroughOutsideMessageProgram(title, expanded, n.alarm ? n.alarmFile : std::string()))
    return;
  ui::MESSAGE(expanded, title, ui::Icon::Exclamation);
}

// The notices of the last pass not shown yet (in slices, see AdvanceNoticesInSlices), in the
// order the pass marked their tasks, with what those that were shown took. GUI thread only.
struct WaitingNotices {
  std::deque<Notice> notices;
  std::chrono::steady_clock::duration spent{};
  int shown = 0;
};
WaitingNotices& waitingNotices() {
  static WaitingNotices w;
  return w;
}
int g_slicedNotices = 0;  // AdvanceNoticesInSlices in force

// Shows the first waiting notice and counts what it took into the cost of a notice.
void showFirstWaiting() {
  WaitingNotices& w = waitingNotices();
  const Notice n = std::move(w.notices.front());
  w.notices.pop_front();
  const auto showing = std::chrono::steady_clock::now();
  showNotice(n);
  w.spent += std::chrono::steady_clock::now() - showing;
  noticeCost() = w.spent / ++w.shown;
}

}  // namespace

AdvanceNoticesInSlices::AdvanceNoticesInSlices() { ++g_slicedNotices; }
AdvanceNoticesInSlices::~AdvanceNoticesInSlices() { --g_slicedNotices; }

bool AdvanceNoticesWaiting() { return !waitingNotices().notices.empty(); }

bool ShowNextAdvanceNotice() {
  if (!AdvanceNoticesWaiting()) return false;
  showFirstWaiting();
  return AdvanceNoticesWaiting();
}

void ShowWaitingAdvanceNotices() {
  while (AdvanceNoticesWaiting()) showFirstWaiting();
}

bool CheckAdvanceWarnings() {
  // Looked at every second or so: a file that cannot be opened (a data file replaced by another
  // program, which the tick asks about once) must not bring a box each time.
  if (files::Access_SCHEDULE.TryOpen() != Err::None) return false;
  // The notices are shown after the pass: a message box lets other windows use the SCHEDULE file.
  std::vector<Notice> notices;
  bool more = false;  // due tasks left for the next tick
  {
    detail::KeepPlace keep(files::SCHEDULE);
    const int32_t today = rt::TODAY(), now = rt::CLOCK();
    WarningMoment& kept = keptWarning();
    // The marks of one pass are one transaction (a commit per task costs more than the task),
    // and a pass stops after its share of the tick: thousands of tasks imported with their
    // warnings passed are marked over a few ticks while the window goes on answering.
    const Err begun = db::LOGOUT(0, {&files::SCHEDULE});
    const bool ownTransaction = begun == Err::None;
    const auto until = std::chrono::steady_clock::now() + kAdvancePassBudget;
    Err err = files::SCHEDULE.set(files::SCH_KeyAdvanced);
    // Another program is writing the file (an import holds it for seconds): each mark would wait
    // for it on the window's thread. The marks wait for the next tick instead. So they do while
    // another window holds its change of many records open (Reschedule All began while a task
    // of this tick ran): a mark made into it would be undone with it, and the warning shown again.
    if (begun == Err::IsLocked || (begun == Err::LogoutActive && db::loggedOutByOther())) {
      more = true;
      err = Err::NotAvailable;
    }
    // One task read in the warnings' order: false when the pass stops at it. `stoppedOn` is set
    // to the date of the warning still to come that the pass stopped at.
    int seen = 0;
    int32_t stoppedOn = 0;
    std::vector<ShownUnmarked> marked;  // the tasks this pass marked, as the file held them
    if (!more) {
      // The moment kept is the first this pass finds still to come (none once all are given): the
      // tick looks again at that minute.
      std::lock_guard lock(kept.mutex);
      kept.date = kept.time = 0;
    }
    auto take = [&]() -> bool {
      if (SCH.AdvanceWarned) return false;  // the rest are warned already
      // Rows that are no task of their own (a hot key's, a trigger's, a number a form holds for
      // its new task) have no schedule and no warning; they sort first and are passed over, never
      // marked.
      if (SCH.ScheduleType.isBlank()) return true;
      if (files::COMPAREDATEMINUTE(SCH.AdvanceWarnDate, SCH.AdvanceWarnTime, today, now) > 0) {
        int32_t date = SCH.AdvanceWarnDate, time = SCH.AdvanceWarnTime;
        files::FIXDATE(date, time);
        std::lock_guard lock(kept.mutex);
        if (kept.date == 0 || files::COMPAREDATE(kept.date, kept.time, date, time) > 0) {
          kept.date = date;
          kept.time = time;
        }
        // A warning whose time lies outside its day (stored so by an earlier version, or by
        // another program) stands in the key apart from its moment: the ones after it may be due.
        if (isOutOfDay(SCH.AdvanceWarnTime)) return true;
        // The key orders the tasks still to warn by their warning moment: every later one lies in
        // the future too, so the pass is over (a tick must not read thousands of records).
        stoppedOn = SCH.AdvanceWarnDate;
        return false;
      }
      // A pass takes one task at least, however long the file took to open and position on a
      // busy machine: otherwise every pass could stop before its first task, and none be warned.
      if (seen >= kMaxAdvanceTasks || (seen > 0 && std::chrono::steady_clock::now() > until) ||
          (!notices.empty() && noticeCost() * notices.size() >= kNoticesBudget)) {
        more = true;
        return false;
      }
      ++seen;
      const ShownUnmarked asRead{SCH.ID, SCH.AdvanceWarnDate, SCH.AdvanceWarnTime, files::SCHEDULE.position()};
      const bool shownBefore = wasShownUnmarked(SCH, asRead.row);
      SCH.AdvanceWarned = 1;
      setAdvanceWarning(SCH, SCH.AdvanceWarnDate, SCH.AdvanceWarnTime);  // put right as it is marked
      // A mark that cannot be stored costs neither the warning nor a box of its own: the warning
      // is shown all the same, once (the pass reads past it from now on, trying the mark again),
      // and the failure goes to the event log. A data file replaced by another program is told
      // by the tick's question.
      if (files::Access_SCHEDULE.TryUpdate() != Err::None) {
        if (shownBefore) return true;
        rememberShownUnmarked(asRead);
        WriteLog("Error marking the advance warning of " + std::to_string(asRead.id) + " : " + rt::ERROR() + " " +
                     SCH.Description.str(),
                 "Scheduling");
      } else {
        marked.push_back(asRead);
        if (shownBefore) {
          forgetShownUnmarked(asRead.id);
          return true;
        }
      }
      // A task without a warning date asked for no advance warning.
      if (SCH.Completed || SCH.Disabled || SCH.AdvanceWarnDate == 0) return true;
      if (SCH.SkipNextTime) {
        WriteLog("Skipped:  " + SCH.Description.str(), "Advanced Warning");
        return true;
      }
      WriteLog(SCH.Description.str(), "Advanced Warning");
      notices.push_back({SCH.Description.str(), std::string(SCH.AlarmFile.clipped()), noticeText(), SCH.Alarm != 0});
      return true;
    };
    while (err == Err::None && files::SCHEDULE.next() == Err::None && take()) {
    }
    // A warning of today stored as a time below 0 of tomorrow sorts after every warning of today:
    // when the pass stopped at one of today's still to come, those are read too.
    if (err == Err::None && !more && stoppedOn == today) {
      files::SCHEDULE.clear();
      SCH.AdvanceWarnDate = today + 1;
      SCH.AdvanceWarnTime = INT32_MIN;
      err = files::SCHEDULE.setFrom(files::SCH_KeyAdvanced);
      while (err == Err::None && files::SCHEDULE.next() == Err::None && !SCH.AdvanceWarned &&
             SCH.AdvanceWarnDate == today + 1 && SCH.AdvanceWarnTime < 0 && take()) {
      }
    }
    rt::clearError();
    if (ownTransaction && db::COMMIT() != Err::None) {
      // No task is marked: the warnings are shown all the same, and the passes that follow read
      // past them, trying their marks again.
      (void)db::ROLLBACK();
      WriteLog("Error marking advance warnings : " + rt::ERROR(), "Scheduling");
      for (const ShownUnmarked& task : marked) rememberShownUnmarked(task);
    }
  }
  (void)files::Access_SCHEDULE.Close();
  if (more) {
    // The runner looks again at the next tick, and the pass goes on there.
    RunnerState& r = runnerState();
    r.NextCheckDate = rt::TODAY();
    r.NextCheckTime = rt::CLOCK();
  }
  // A pass's notices come after those of the passes before it; the cost of a notice is what
  // those of this pass take.
  ShowWaitingAdvanceNotices();
  if (notices.empty()) return more;
  WaitingNotices& w = waitingNotices();
  w.spent = {};
  w.shown = 0;
  for (Notice& n : notices) w.notices.push_back(std::move(n));
  if (g_slicedNotices == 0) ShowWaitingAdvanceNotices();
  return more;
}

void ShowAdvanceWarning(std::string_view text) {
  showNotice({SCH.Description.str(), std::string(SCH.AlarmFile.clipped()), std::string(text), SCH.Alarm != 0});
}

void nextAdvanceWarning(int32_t& date, int32_t& time) {
  WarningMoment& kept = keptWarning();
  std::lock_guard lock(kept.mutex);
  date = kept.date;
  time = kept.time;
}

}  // namespace ov::scheduler
