#include "scheduler/tick.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "datalib/date_string_functions.h"
#include "datalib/files.h"
#include "datalib/globals.h"
#include "datalib/script_status.h"
#include "datalib/startup.h"
#include "platform/files/file.h"
#include "platform/files/write_ahead.h"
#include "platform/rt/date_time.h"
#include "platform/rt/picture.h"
#include "platform/rt/text.h"
#include "platform/ui/host.h"
#include "platform/ui/runtime.h"
#include "scheduler/clipboard_capture.h"
#include "scheduler/event_log.h"
#include "scheduler/globals.h"
#include "scheduler/housekeeping.h"
#include "scheduler/runner.h"
#include "scheduler/runs_kept.h"
#include "scheduler/script_queue.h"
#include "scheduler/task_items.h"
#include "scheduler/temp_script_execution.h"

namespace ov::scheduler {

namespace {

constexpr std::string_view kWeekdays = "Sunday   Monday   Tuesday  WednesdayThursday Friday   Saturday ";
static_assert(kWeekdays.size() == 63);

template <class F, class... A>
void call(const F& f, A&&... a) {
  if (f) f(std::forward<A>(a)...);
}

std::string clip(std::string_view s) {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return std::string(s);
}

std::string productTitle() {
  const TickState& t = tickState();
  if (t.pathParameter.empty()) return files::PRODUCTNAME.str();
  return files::PRODUCTNAME.str() + " " + files::VERSIONNUMBER.str() + " (" + t.pathParameter + ")";
}

void UpdateTitle(std::string title) {
  TickState& t = tickState();
  if (tickFrame().isHidden && tickFrame().isHidden()) t.unlocked = false;
  if (t.unlocked) title += " (Unlocked)";
  call(tickFrame().setTitle, title);
}

// The status bar's first zone marks a running script.
constexpr int kScriptMarkerZone = 1;

int queuedScripts() { return tickFrame().queuedScripts ? tickFrame().queuedScripts() : 0; }

void UpdateScriptState() {
  TickState& t = tickState();
  // A task run by hand from a list runs its script even while the scheduler is inactive.
  t.ScriptRunning = queuedScripts() > 0 && (SchedulerActive || TempScriptExecution() != 0);
  if (t.ScriptRunning != t.previousScriptRunning) {
    call(tickFrame().setStatus, kScriptMarkerZone, t.ScriptRunning ? "*" : "");
    call(tickFrame().scriptsRunning, t.ScriptRunning);
  }
  if (!t.ScriptRunning) TempScriptExecution() = 0;
}

void UpdateWorkingIcon() {
  const TickState& t = tickState();
  call(tickFrame().setWorkingIcon, workingIcon(t.animationPhase, t.ScriptRunning, SchedulerActive != 0));
}

// A note left by another window takes the next task's place for one tick.
bool ShowStatusBarNote() {
  if (StatusBarNote.isBlank()) return false;
  call(tickFrame().setStatus, 2, StatusBarNote.str());
  StatusBarNote.clear();
  tickState().shownNextTask.clear();  // the next task's text comes back at the next tick
  return true;
}

void UpdateStatusLine() {
  TickState& t = tickState();
  if (!t.tasksHeld.empty()) {
    if (t.shownNextTask != t.tasksHeld) {
      t.shownNextTask = t.tasksHeld;
      call(tickFrame().setStatus, 2, t.tasksHeld);
      call(runnerFrame().setTrayTip, files::PRODUCTNAME.str() + " - " + t.tasksHeld);
    }
    return;
  }
  if (queuedScripts() == 0) {
    if (SchedulerActive) {
      const std::string& next = runnerState().nextTaskText;
      if (next != t.shownNextTask) {
        t.shownNextTask = next;
        call(tickFrame().setStatus, 2, next);
        call(runnerFrame().setTrayTip, files::PRODUCTNAME.str() + " - " + next);
      }
    } else if (t.shownNextTask != "Inactive") {
      t.shownNextTask = "Inactive";
      call(tickFrame().setStatus, 2, "Inactive");
    }
  } else if (tickFrame().shownScriptStep) {
    t.shownNextTask.clear();
    call(tickFrame().setStatus, 2, tickFrame().shownScriptStep());
  }
}

// The current folder is the data folder; a program or dialog that moved it is put right.
void GuardCurrentFolder() {
  std::error_code ec;
  const std::string dataPath = files::GLO.DATAPATH.str();
  if (dataPath.empty()) return;
  const std::filesystem::path current = std::filesystem::current_path(ec);
  if (ec) return;
  const std::string cur = current.string();
  if (cur == dataPath || cur + "/" == dataPath) return;
  WriteLog(cur, "Data path changed");
  if (::chdir(dataPath.c_str()) != 0) return;  // logged above; looked at again next tick
}

// The data layer's word on a replaced file: "<path>: the file <what> while this program had it
// open; ...". Another wording leaves the path empty and the whole text as what happened.
struct Replacement {
  std::string path, what;
};
Replacement readFinding(const std::string& found) {
  constexpr std::string_view kMark = ": the file ";
  const size_t at = found.find(kMark);
  if (at == std::string::npos) return {{}, found};
  std::string what = found.substr(at + kMark.size());
  what = what.substr(0, std::min(what.find(" while "), what.find(';')));
  return {found.substr(0, at), what};
}

// The large data file read through beside the work since the start.
void CheckDataFileDamage() {
  if (const std::string damage = files::DataFileCheckFinding(); !damage.empty()) {
    WriteLog("The data file is damaged", "Data file");
    call(tickFrame().warn, damage, "Data file");
  }
}

}  // namespace

std::string heldStatus(const std::string& found) {
  const Replacement r = readFinding(found);
  if (r.path.empty()) return "Tasks held: a data file was replaced by another program";
  return "Tasks held: " + std::filesystem::path(r.path).filename().string() + " " + r.what;
}

void HoldTasksForReplacedFiles(const std::vector<std::string>& found) {
  TickState& t = tickState();
  if (found.empty() || !t.tasksHeld.empty()) return;
  t.tasksHeld = heldStatus(found.front());
  t.shownNextTask.clear();  // zone 2 says so at once
  std::string text;
  bool gone = false;
  for (const std::string& f : found) {
    WriteLog(f, "Data file");
    const Replacement r = readFinding(f);
    t.warningsHeld |= r.path.empty() || rt::UPPER(std::filesystem::path(r.path).filename().string()) == files::kMainStorage;
    if (r.path.empty()) {
      text += f + "\n\n";
      continue;
    }
    std::error_code ec;
    gone |= !std::filesystem::exists(r.path, ec);
    text += "The data file " + r.path + " " + r.what + " while " + files::PRODUCTNAME.str() + " had it open.\n\n";
  }
  text += "Nothing more is saved into it, and tasks are held: none runs until the program starts again.\n\n"
          "Start again on the file now there? Tasks that fell due meanwhile then run, or are skipped, as missed "
          "tasks are.";
  // What ran is kept beside the data file: an older file cannot bring those runs back.
  if (const std::vector<std::string> ran = runsOfThisStart(); !ran.empty()) {
    constexpr size_t kNamed = 5;
    std::string named;
    for (size_t i = ran.size() > kNamed ? ran.size() - kNamed : 0; i < ran.size(); ++i)
      named += (named.empty() ? "" : ", ") + ran[i];
    if (ran.size() > kNamed) named = "the last " + std::to_string(kNamed) + " of " + std::to_string(ran.size()) + ": " + named;
    text += " Tasks run already are not run again, whatever that file holds (" + named + ").";
  }
  if (gone) text += " No data file is there now: the program starts with a new, empty one.";
  text += "\n\nOr quit the program.";
  ui::MessageRequest question;
  question.text = text;
  question.title = "Data File Replaced";
  question.icon = ui::Icon::Exclamation;
  question.custom = {"&Start Again", "&Quit"};
  question.defaultButton = 1;
  question.topmost = true;
  // Not a reminder: nothing goes on until it is answered, so it stays in front of the user's
  // boxes and dialogs open as it comes, and of the windows opened after it.
  question.inFrontUntilAnswered = true;
  // The question holds nothing: the tick goes on, and the frame's windows stay usable, while it
  // waits. Closed by its title bar, it quits.
  ui::host().messageLater(question, [](int answer) {
    if (answer == 1)
      call(tickFrame().startAgain);
    else
      call(tickFrame().quit);
  });
}

TickFrame& tickFrame() {
  static TickFrame frame;
  return frame;
}

TickState& tickState() {
  static TickState state;
  return state;
}

std::string workingIcon(int animationPhase, bool scriptRunning, bool schedulerActive) {
  if (!scriptRunning && !schedulerActive) return "~blank.ico";
  const int phase = animationPhase >= 1 && animationPhase <= 7 ? animationPhase : 1;
  return std::string("~wrk") + char('a' + phase - 1) + (scriptRunning ? "s" : "") + ".ico";
}

// The weekday in the language the date is written in (the system's forms), English without one.
std::string statusDate(int32_t today) {
  const int day = int(((today % 7) + 7) % 7);
  const std::vector<std::string> names = rt::systemFormats().dayNames;
  const std::string weekday = names.size() >= 7 && !names[size_t(day)].empty()
                                  ? names[size_t(day)]
                                  : clip(kWeekdays.substr(size_t(day) * 9, 9));
  return weekday + ", " + clip(rt::FORMAT(double(today), "@d17"));
}

std::string scriptStepStatus(const ScriptEntry& head) {
  std::string text = rt::CLIP(head.RECORD.Action.str());
  if (const std::string status = files::SCRIPTSTATUS(head.RECORD); !status.empty()) text += " " + status;
  return text + " " + statusTime(head.TIME);
}

std::string statusTime(int32_t now) {
  const std::string code = clip(files::FORMAT.TIME.view());
  std::string picture = "@t7";
  if (!code.empty() && (code[0] == 't' || code[0] == 'T')) {
    if (code == "tb8") {
      picture = "@t8b";
    } else if (code == "t1b" || code == "t3b" || code == "t03b" || code == "t4b" || code == "t6b" || code == "t06b" ||
               code == "t7b") {
      picture = "@" + code;
    } else {
      return {};  // zone 4 is left as it is
    }
  }
  return clip(rt::FORMAT(double(now), picture));
}

void CheckDueTasks() {
  TickState& t = tickState();
  RunnerState& r = runnerState();
  const bool hasWatch = tickFrame().hasChangeNotification && tickFrame().hasChangeNotification();
  if (t.noWatchDir) {
    call(tickFrame().closeChangeNotification);
  } else if (hasWatch && tickFrame().dataFolderChanged && tickFrame().dataFolderChanged()) {
    r.NextCheckDate = rt::TODAY();
    r.NextCheckTime = rt::CLOCK() + 100;
    files::FIXDATE(r.NextCheckDate, r.NextCheckTime);
    r.RefreshPending += 1;
  }
  const bool watching = !t.noWatchDir && tickFrame().hasChangeNotification && tickFrame().hasChangeNotification();
  // The next advance warning's minute opens the gate as the next task's does: a warning comes on
  // its minute, not at the next look of the cycle.
  int32_t warnDate = 0, warnTime = 0;
  nextAdvanceWarning(warnDate, warnTime);
  const bool warningDue = warnDate != 0 && files::COMPAREDATEMINUTE(rt::TODAY(), rt::CLOCK(), warnDate, warnTime) >= 0;
  if ((watching || t.TickCounter % 3 != 0) && t.TickCounter != 1 && !warningDue &&
      files::COMPAREDATEMINUTE(rt::TODAY(), rt::CLOCK(), r.NextCheckDate, r.NextCheckTime) < 0)
    return;
  // Held: the warnings of another file's tasks are still looked for (see HoldTasksForReplacedFiles).
  if (t.tasksHeld.empty()) FindNextTask();
  if (!t.warningsHeld) CheckAdvanceWarnings();
}

void ClockForwardCheck() {
  call(tickFrame().reapPrograms);
  TickState& t = tickState();
  const int32_t today = rt::TODAY();
  // The last date seen moves on with every tick, so only a jump of the clock warns (not a program
  // that has simply run for days), and only a jump forward.
  if (t.LastSeenDate != 0 && today - t.LastSeenDate >= 4) {
    call(tickFrame().startBackup);
    const std::string text = "Warning!\r\rYou have set the system date forward more than 3 days.\r\rTasks scheduled prior to " +
                             clip(rt::FORMAT(double(today), "@d17")) + " " + clip(rt::FORMAT(double(rt::CLOCK()), "@t7")) +
                             " will be executed immediately.  We recommend that you make a backup or change the date back to " +
                             clip(rt::FORMAT(double(t.LastSeenDate), "@d17")) + " before pressing OK (on this warning message).";
    call(tickFrame().warn, text, "Warning");
  }
  t.LastSeenDate = today;
}

bool TickNoticeStep() {
  ui::AboveUserWork unasked;
  ui::BoxesHoldNothing unheld;
  return ShowNextAdvanceNotice();
}

void MainTimerTick() {
  // What the tick does (a task that fell due, a script's step, a warning) the user did not ask
  // for: its boxes come up over the user's work without taking the keys typed there. And none
  // holds the tick: a warning left open overnight must not keep the tasks due meanwhile from
  // running on time (a question waits for its answer only where it is asked, see the runner).
  ui::AboveUserWork unasked;
  ui::BoxesHoldNothing unheld;
  // The advance warnings of the last tick that are still to show come before anything this one
  // shows.
  ShowWaitingAdvanceNotices();
  TickState& t = tickState();
  RunnerState& r = runnerState();
  t.animationPhase = t.animationPhase % 7 + 1;
  t.previousScriptRunning = t.ScriptRunning;
  t.ScriptRunning = false;
  if (files::CLIP.MONITOR && !files::CLIP.USEEXTERNAL) CaptureClipboard();

  if (++t.TickCounter > 60) {
    t.TickCounter = 1;
    // The tray setting may have changed since the frame opened: minimising follows it.
    if (files::GLO.NOTRAY == 0)
      call(tickFrame().disallowMinimize);
    else if (files::GLO.NOTRAY == 1)
      call(tickFrame().allowMinimize);
    // One day-change broadcast per change of date.
    if (rt::TODAY() != t.startupDay) {
      t.startupDay = rt::TODAY();
      call(tickFrame().broadcastDayChange);
    }
  }
  std::string title = productTitle();
  call(tickFrame().setStatus, 3, statusDate(rt::TODAY()));
  if (std::string time = statusTime(rt::CLOCK()); !time.empty()) call(tickFrame().setStatus, 4, time);

  // A window whose change of many records runs in slices (Reschedule All) holds its transaction
  // from one slice to the next: the data work of the tick waits for its end, rather than write
  // into that change (and be undone with it).
  const bool dataBusy = db::isLoggedOut();
  // A list sorted anew, a pass over the tasks: the pages they read stay in the data files' caches
  // (sized to the file) until given back. Those that read little since the last tick give them
  // back. Each tick: looked at every five, the cache held the pages of five seconds of tasks
  // falling due (one or two megabytes at a million tasks) at any moment. Looked at before the
  // tasks due are run: looked at after them, a running program kept its pages.
  if (!dataBusy) (void)db::releaseQuietCaches();
  // A data file replaced from outside is looked for before the runner looks: a task found due
  // now must not run when its run cannot be stored. Like the data work, the look waits while a
  // change of many records is at work: the keys it builds at its end hold the data layer for
  // seconds.
  if (!dataBusy) HoldTasksForReplacedFiles(db::lostStorageFiles());
  const bool held = !t.tasksHeld.empty();
  if (SchedulerActive) {
    UpdateTitle(title);
    if (!dataBusy) {
      // The clock set forward is told before the runner looks, so that the warning comes before
      // the boxes of the tasks it names; like every box of the tick it holds no task.
      ClockForwardCheck();
      CheckDueTasks();
      // Held, nothing is removed or fired: it could not be stored, and a trigger runs its task.
      if (!held && t.TickCounter == 1 && RemoveExpiredHistory()) r.RefreshPending += 1;
      if (!held && t.TickCounter % 3 == 0) call(tickFrame().pollTriggers);
    }
  } else {
    UpdateTitle(title + " (Inactive)");
    call(tickFrame().closeChangeNotification);
  }
  UpdateScriptState();
  UpdateWorkingIcon();
  const bool noted = ShowStatusBarNote();
  if (!noted) UpdateStatusLine();
  if (t.ScriptRunning && !dataBusy) {
    call(tickFrame().scriptStep);
    if (!noted) UpdateStatusLine();
  }
  GuardCurrentFolder();
  if (!dataBusy) CheckDataFileDamage();
  if (t.ScriptRunning) {
    t.busyPhase = t.busyPhase % 4 + 1;
    call(tickFrame().setTrayIcon, t.busyPhase % 2 == 1 ? "traybusy_ico" : "traybus2_ico");
  } else {
    // Idle: the clock, or while the scheduler is off its inactive picture, so that the tray tells
    // at a glance whether tasks will run.
    call(tickFrame().setTrayIcon, SchedulerActive ? "tray_ico" : "trayoff");
  }
  if (t.TickCounter % 2 == 0 && r.RefreshPending != 0) {
    r.RefreshPending = 0;
    call(tickFrame().broadcastRefresh);
  }
}

}  // namespace ov::scheduler
