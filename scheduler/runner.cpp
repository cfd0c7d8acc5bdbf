#include "scheduler/runner.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "datalib/date_string_functions.h"
#include "datalib/files.h"
#include "platform/rt/process.h"
#include "datalib/globals.h"
#include "datalib/records.h"
#include "platform/files/file.h"
#include "platform/rt/date_time.h"
#include "platform/rt/err.h"
#include "platform/rt/picture.h"
#include "platform/rt/text.h"
#include "platform/ui/host.h"
#include "scheduler/detail/keep_place.h"
#include "scheduler/event_log.h"
#include "scheduler/program_runner.h"
#include "scheduler/occurrence.h"
#include "scheduler/planned_runs.h"
#include "scheduler/runs_kept.h"
#include "scheduler/schedule_data.h"
#include "scheduler/services.h"

namespace ov::scheduler {

using files::SCH;
using rt::Err;

namespace {

constexpr int32_t kLateLimit = 60000;      // ten minutes
constexpr int32_t kFirstLookDelay = 2000;  // twenty seconds
constexpr int32_t kEmptyLookDelay = 6000;  // one minute
constexpr int kMaxMessageThreads = 60;
constexpr size_t kDescriptionWidth = 40;
constexpr int kMaxSkippedLookedPast = 64;  // tasks marked to be skipped, read past to name the next run

bool isTaskType(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return std::toupper(uint8_t(x)) == std::toupper(uint8_t(y)); });
}
bool showsMessage() { return isTaskType(SCH.TaskType.clipped(), "Display Message") || isTaskType(SCH.TaskType.clipped(), "Both"); }
bool runsProgram() { return isTaskType(SCH.TaskType.clipped(), "Run Program") || isTaskType(SCH.TaskType.clipped(), "Both"); }

std::string expand(std::string_view text) {
  return services().expandVariables ? services().expandVariables(text) : std::string(text);
}

int queuedScripts() { return runnerFrame().queuedScripts ? runnerFrame().queuedScripts() : 0; }

void call(const std::function<void()>& f) {
  if (f) f();
}

void markDescription(std::string_view mark) {
  SCH.Description = MarkedDescription(mark, SCH.Description.clipped(), kDescriptionWidth);
}

// The mark of a failed run on the task's row: a file not found (a program, a mail's attachment),
// a mail not sent whatever else the mail library numbered (its reason is in the event log), or a
// program's exit code.
std::string programFailureMark(int code) {
  if (code == 2) return "(File not found!) ";
  if (isEmailPseudoCommand(SCH.Command.clipped())) return "(E-mail not sent!) ";
  return "(Error " + std::to_string(code) + "!) ";
}

// What became of a question about the task in SCH: run it, skip it, or wait for the answer.
enum class Asked { Run, Skip, Waiting };

// Whether a run remembered by the task's number and record is of the task at `row`: the data file
// gives a deleted task's number to the next task it adds, never its record. 0: not known.
bool sameRecord(int64_t kept, int64_t row) { return kept == 0 || row == 0 || kept == row; }

// The record of the task in SCH, as the runner read it last.
int64_t rowRead() { return files::SCHEDULE.position(); }

AskedRun* askedAbout(const files::ScheduleRec& task) {
  for (AskedRun& a : runnerState().asked)
    if (a.id == task.ID) return &a;
  return nullptr;
}

// True while a question about the task's occurrence waits for its answer. A question about an
// occurrence the task no longer stands at (edited or moved on meanwhile), or about a task deleted
// since whose number the task at `row` was given, is forgotten.
bool waitsForAnswer(const files::ScheduleRec& task, int64_t row) {
  AskedRun* a = askedAbout(task);
  if (a == nullptr) return false;
  if (a->date != task.Date || a->time != task.Time || !sameRecord(a->row, row)) {
    std::erase_if(runnerState().asked, [&](const AskedRun& x) { return x.id == task.ID; });
    return false;
  }
  return a->answer == 0;
}

// True when the task's occurrence as it stands was performed already and could not be stored: it
// is read past, never performed again. A task found at another moment (edited, or stored at last)
// is free again, and so is another task given the number of one deleted since (at `row`).
bool ranUnstored(const files::ScheduleRec& task, int64_t row) {
  auto& runs = runnerState().unstored;
  for (auto it = runs.begin(); it != runs.end(); ++it) {
    if (it->id != task.ID) continue;
    // As performed: a time beyond its day is normalised before the task runs.
    int32_t date = task.Date, time = task.Time;
    if (time > rt::kCentisecondsPerDay) files::FIXDATE(date, time);
    if (it->date == date && it->time == time && sameRecord(it->row, row)) return true;
    runs.erase(it);
    return false;
  }
  return false;
}

void rememberUnstored(int32_t id, int32_t date, int32_t time, int64_t row) {
  auto& runs = runnerState().unstored;
  std::erase_if(runs, [&](const UnstoredRun& r) { return r.id == id; });
  runs.push_back({id, date, time, row});
}

// The task in SCH read again by its number just before it is performed: only the task as the file
// holds it now, at the moment it was found due, is performed. A buffer that no longer holds the
// record read (the runner read past a task whose question is open, the place of the file moved
// meanwhile) or a task moved or disabled since it was read is left for the next look, which finds
// it where it stands. The task read here is watched: a store of it by another window or program
// while it runs is seen when the run is stored (storeRun). `readDate`/`readTime`: its moment as
// stored.
bool stillAsFound(int32_t& readDate, int32_t& readTime) {
  const files::ScheduleRec found = SCH;
  if (files::SCHEDULE.get(files::SCH_KeyID) != Err::None) {
    rt::clearError();
    SCH = found;
    return false;
  }
  (void)files::SCHEDULE.watch();  // without it the run is stored over the record as it is
  readDate = SCH.Date;
  readTime = SCH.Time;
  int32_t date = SCH.Date, time = SCH.Time;
  if (time > rt::kCentisecondsPerDay) files::FIXDATE(date, time);
  if (SCH.Disabled || date != found.Date || time != found.Time ||
      files::COMPAREDATEMINUTE(rt::TODAY(), rt::CLOCK(), date, time) < 0)
    return false;
  SCH = found;  // as found: a time beyond its day normalised
  return true;
}

// The answer given about the task's occurrence, taken (logged when it skips); Waiting when none.
Asked takeAnswer(const files::ScheduleRec& task, int64_t row) {
  AskedRun* a = askedAbout(task);
  if (a == nullptr || a->answer == 0 || a->date != task.Date || a->time != task.Time || !sameRecord(a->row, row))
    return Asked::Waiting;
  const bool run = a->answer == ui::BUTTON::Yes;
  if (!run) WriteLog(task.Description.str(), a->skipLabel);
  std::erase_if(runnerState().asked, [&](const AskedRun& x) { return x.id == task.ID; });
  return run ? Asked::Run : Asked::Skip;
}

// Asks whether the task in SCH runs at this occurrence. The question comes up over the user's work
// without taking the keys (a Return typed into another program would otherwise answer No, and the
// task be skipped unseen) and holds nothing: the tick and the other tasks go on while it is open.
Asked askRunNow(const std::string& text, const std::string& title, const std::string& skipLabel, int64_t row) {
  const int32_t id = SCH.ID, date = SCH.Date, time = SCH.Time;
  std::erase_if(runnerState().asked, [&](const AskedRun& x) { return x.id == id; });
  runnerState().asked.push_back({id, date, time, row, skipLabel, 0});
  call(runnerFrame().raise);
  ui::MessageRequest question;
  question.text = text;
  question.title = title;
  question.icon = ui::Icon::Exclamation;
  question.buttons = ui::BUTTON::Yes | ui::BUTTON::No;
  question.defaultButton = ui::BUTTON::No;
  question.topmost = true;
  ui::host().messageLater(question, [id, date, time, row](int answer) {
    for (AskedRun& a : runnerState().asked)
      if (a.id == id && a.date == date && a.time == time && a.row == row && a.answer == 0)
        a.answer = answer ? answer : ui::BUTTON::No;
    // The runner looks again at the next tick and performs the task as answered.
    runnerState().NextCheckDate = runnerState().NextCheckTime = 0;
  });
  return takeAnswer(SCH, row);  // a host that answers at once
}

// Asks whether a task that waited too long, or that asks each time, runs.
Asked AskMissedTask(int64_t row) {
  const int32_t today = rt::TODAY(), now = rt::CLOCK();
  const int32_t days = files::TASK.SKIPIFDAYSPASSED;
  const int32_t limit = SCH.Date + days + (days == 0 ? 1 : 0);
  const std::string description = SCH.Description.str();
  if (files::COMPAREDATEMINUTE(today, now, limit, SCH.Time) <= 0) {
    if (!SCH.UserSkip) return Asked::Run;
    return askRunNow(description + " is due to run.  Run it now?", "Confirm Task", "Task skipped", row);
  }
  if (!SCH.Warn || isTaskType(SCH.TaskType.clipped(), "Display Message")) return Asked::Skip;
  return askRunNow(description + " was not run.  Run it now?", "Missed Task", "Missed task skipped", row);
}

void RestoreForMessage() {
  const bool ownDisplay = (!files::MSG.USEMODAL && !files::MSG.USEEXTERNAL) || files::TASK.RESTOREONRUNPROGRAM;
  if (ownDisplay && (showsMessage() || files::TASK.RESTOREONRUNPROGRAM)) call(runnerFrame().restore);
}

// The seconds since the epoch at which the local clock shows (date, time): the earliest and the
// latest of them. A moment of the hour repeated when the clock goes back is shown twice; a moment
// of the hour skipped when it goes forward is never shown, and counts as reached at the jump.
struct Instants {
  int64_t earliest = 0, latest = 0;
};
Instants instantsOf(int32_t date, int32_t time) {
  const int32_t secs = time > 0 ? (time - 1) / 100 : 0;
  std::tm wall{};
  wall.tm_year = rt::YEAR(date) - 1900;
  wall.tm_mon = rt::MONTH(date) - 1;
  wall.tm_mday = rt::DAY(date);
  wall.tm_hour = secs / 3600;
  wall.tm_min = secs / 60 % 60;
  wall.tm_sec = secs % 60;
  auto shown = [](std::time_t s) {
    std::tm tm{};
    localtime_r(&s, &tm);
    return tm;
  };
  auto key = [](const std::tm& tm) {
    return ((((int64_t(tm.tm_year) * 12 + tm.tm_mon) * 32 + tm.tm_mday) * 24 + tm.tm_hour) * 60 + tm.tm_min) * 60 +
           tm.tm_sec;
  };
  const int64_t wanted = key(wall);
  std::vector<int64_t> found, tried;
  for (int dst : {0, 1}) {
    std::tm tm = wall;
    tm.tm_isdst = dst;
    const std::time_t s = std::mktime(&tm);
    tried.push_back(int64_t(s));
    if (key(shown(s)) == wanted) found.push_back(int64_t(s));
  }
  if (found.empty()) {
    // In the skipped hour: the first second at which the clock shows a later moment.
    int64_t lo = std::min(tried[0], tried[1]), hi = std::max(tried[0], tried[1]);
    while (lo < hi) {
      const int64_t mid = lo + (hi - lo) / 2;
      if (key(shown(std::time_t(mid))) >= wanted)
        hi = mid;
      else
        lo = mid + 1;
    }
    found.push_back(lo);
  }
  return {*std::min_element(found.begin(), found.end()), *std::max_element(found.begin(), found.end())};
}

// How long ago (centiseconds) the moment was, as time has passed, not as the local clock reads:
// on the nights the clock is put forward or back the two differ by the hour. Where the clock's
// reading is ambiguous, the moment counts as late as possible; now is the reading the system clock
// is at (the earlier one under a test clock, which has only the reading).
int64_t centisecondsSince(int32_t date, int32_t time, int32_t nowDate, int32_t nowTime) {
  const int64_t due = instantsOf(date, time).latest;
  const Instants nowAt = instantsOf(nowDate, nowTime);
  int64_t now = nowAt.earliest;
  if (!rt::hasTestClock()) {
    const int64_t real = int64_t(std::time(nullptr));
    if (std::llabs(real - nowAt.latest) < std::llabs(real - nowAt.earliest)) now = nowAt.latest;
  }
  const auto part = [](int32_t t) { return t > 0 ? (t - 1) % 100 : 0; };
  return (now - due) * 100 + part(nowTime) - part(time);
}

// True when the occurrence is late beyond the limits and the task skips late starts.
bool isOverdue() {
  if (!SCH.SkipIfMissed) return false;
  const int64_t late = centisecondsSince(SCH.Date, SCH.Time, rt::TODAY(), rt::CLOCK());
  if (late > kLateLimit) return true;
  const int32_t override = runnerState().OverrideSkipTimeout;
  return override > 500 && late > override;
}

void soundAlarm() {
  std::string file(SCH.AlarmFile.clipped());
  std::string upper = file;
  for (char& c : upper) c = char(std::toupper(uint8_t(c)));
  if (upper == "BEEP") {
    if (services().beep) services().beep();
  } else if (services().playSound) {
    services().playSound(file);
  }
}

// The outside message program, looked up in the current folder and then the program's folder;
// "" when it is not installed.
std::string outsideMessageProgram() {
  std::error_code ec;
  for (const std::string& dir : {std::string("."), files::EXEPATH.str()}) {
    if (dir.empty()) continue;
    for (std::string_view name : {kOutsideMessageProgram, std::string_view("ovmsg")}) {
      const std::filesystem::path path = std::filesystem::path(dir) / name;
      if (std::filesystem::is_regular_file(path, ec)) return path.string();
    }
  }
  return {};
}

// The run a task will really perform first, as it stands: its stored occurrence, or, when it is
// marked to skip that one, the occurrence it moves on to (a shifted copy's, where its exception
// rules make one). False when it performs none (a skipped one-time task).
struct PerformedRun {
  std::string description;
  int32_t date = 0, time = 0;
};
bool firstPerformedRun(const files::ScheduleRec& task, PerformedRun& run) {
  if (!task.SkipNextTime) {
    run = {task.Description.str(), task.Date, task.Time};
    return true;
  }
  DataFileExceptionStore store;
  bool found = false;
  followPlannedRuns(task, INT32_MAX, store, 1000, [&](const files::ScheduleRec& r) {
    run = {r.Description.str(), r.Date, r.Time};
    found = true;
    return false;
  });
  return found;
}

// What runs next, from the first enabled task in SCH (the SCHEDULE file placed on it by the
// date key). Only when that task is marked to skip its occurrence are further tasks read, up to
// the first that is not, each at the run it will perform; SCH and the file's place are kept.
bool nextPerformedRun(PerformedRun& next) {
  bool found = firstPerformedRun(SCH, next);
  if (!SCH.SkipNextTime) return found;
  detail::KeepPlace keep(files::SCHEDULE);
  for (int n = 0; n < kMaxSkippedLookedPast; ++n) {
    if (files::SCHEDULE.next() != Err::None || SCH.Disabled) break;
    // Tasks come by their stored moment: none from here on runs before the one found.
    if (found && files::COMPAREDATE(SCH.Date, SCH.Time, next.date, next.time) >= 0) break;
    PerformedRun run;
    if (firstPerformedRun(SCH, run) &&
        (!found || files::COMPAREDATE(run.date, run.time, next.date, next.time) < 0)) {
      next = run;
      found = true;
    }
    if (!SCH.SkipNextTime) break;
  }
  return found;
}

// Calls `each` with every enabled task standing at (date, time), in the date key's order, until it
// answers false; SCH and the file's place are kept.
void forEachTaskAt(int32_t date, int32_t time, const std::function<bool(const files::ScheduleRec&)>& each) {
  detail::KeepPlace keep(files::SCHEDULE);
  files::SCHEDULE.clear();
  SCH.Date = date;
  SCH.Time = time;
  if (files::SCHEDULE.setFrom(files::SCH_KeyDateEnabled) != Err::None) return;
  while (files::SCHEDULE.next() == Err::None && !SCH.Disabled && SCH.Date == date && SCH.Time == time)
    if (!each(SCH)) break;
  rt::clearError();
}

bool isOnce(const files::ScheduleRec& t) { return scheduleKind(t) == ScheduleKind::Once; }

// Task `once` is a one-time run made from task `task` (its special event or its shifted copy: they
// share the original's number) that will be performed, and `task` repeats.
bool isOneTimeRunOf(const files::ScheduleRec& once, const files::ScheduleRec& task) {
  return once.ID != task.ID && task.OriginalID != 0 && once.OriginalID == task.OriginalID && isOnce(once) &&
         !once.Completed && !once.SkipNextTime && !isOnce(task) && !task.Completed;
}

// A one-time run made from the task in SCH stands at the moment of its occurrence: it carries that
// moment, and the occurrence gives way to it, so that the moment runs once, with the one-time
// run's content.
bool occurrenceGivesWay() {
  if (isOnce(SCH) || SCH.OriginalID == 0) return false;
  const files::ScheduleRec task = SCH;
  bool carried = false;
  forEachTaskAt(task.Date, task.Time, [&](const files::ScheduleRec& r) {
    carried = isOneTimeRunOf(r, task);
    return !carried;
  });
  return carried;
}

// SCH is a one-time run, found first at a moment an occurrence of the task it was made from shares:
// that occurrence is taken first (it gives way, and the one-time run follows at the next look-up).
// Otherwise SCH stays the one found.
void takeOccurrenceFirst() {
  if (!isOnce(SCH) || SCH.OriginalID == 0) return;
  const files::ScheduleRec once = SCH;
  int32_t occurrence = 0;
  forEachTaskAt(once.Date, once.Time, [&](const files::ScheduleRec& r) {
    if (isOneTimeRunOf(once, r)) occurrence = r.ID;
    return occurrence == 0;
  });
  if (occurrence == 0) return;
  SCH.ID = occurrence;
  if (files::SCHEDULE.get(files::SCH_KeyID) == Err::None) return;
  // Gone meanwhile: the one-time run as found.
  SCH.ID = once.ID;
  if (files::SCHEDULE.get(files::SCH_KeyID) != Err::None) SCH = once;
  rt::clearError();
}

// The names of the task's fields, for a merge in which every field changed by another writer keeps
// its stored value.
const std::vector<std::string>& everyScheduleField() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> n;
    for (const rt::FieldDesc& f : files::SCHEDULE.record().fields) n.emplace_back(f.name);
    return n;
  }();
  return names;
}

// How the run was stored over the task.
enum class StoredRun {
  AsRun,           // as the run left it (with what another writer changed meanwhile kept)
  AsStoredThere,   // the task was moved meanwhile: it stands where it was moved to, knowing of the run
};

// Stores the task in SCH, as its run leaves it, over the record read before the run (watched by
// stillAsFound). Another window or program may have stored the task while it ran (its form saved
// while its mail went out, Reschedule All, another program on the same data): written over, its
// change would be lost, and a task disabled or moved meanwhile would run at the runner's moment.
// So what it changed stays:
// - moved to another moment: the task stands as stored there, and only the
//   run's own facts (LastRunDate/Time) are added, so that it runs where it was put and counts the
//   run as known;
// - changed otherwise: the run's changes go over the fields the other writer left alone.
// `remove` deletes the task (a completed task without history) unless it was moved meanwhile.
// SCH afterwards is as the run left it. `occurrenceDate`/`occurrenceTime`: the task's moment as
// read before the run.
Err storeRun(bool remove, int32_t occurrenceDate, int32_t occurrenceTime, StoredRun& how) {
  how = StoredRun::AsRun;
  const files::ScheduleRec asRun = SCH;
  // A delete sees no watch: the task's completed state is written first, so that a change meanwhile
  // shows as it does for an update.
  Err err = files::Access_SCHEDULE.TryUpdate();
  for (int tries = 0; err == Err::Changed && tries < 3; ++tries) {
    if (files::SCHEDULE.reget() != Err::None) break;  // gone meanwhile: the error stands
    const files::ScheduleRec stored = SCH;
    if (stored.Date != occurrenceDate || stored.Time != occurrenceTime) {
      // Moved by the other writer: its moment stands, and the run is known.
      how = StoredRun::AsStoredThere;
      SCH.LastRunDate = asRun.LastRunDate;
      SCH.LastRunTime = asRun.LastRunTime;
      (void)files::SCHEDULE.watchStored();
      err = files::Access_SCHEDULE.TryUpdate();
      continue;
    }
    how = StoredRun::AsRun;
    SCH = asRun;
    std::vector<std::string> clash;
    if (err = files::SCHEDULE.mergeWatched(everyScheduleField(), clash); err != Err::None) break;
    err = files::Access_SCHEDULE.TryUpdate();
  }
  if (err == Err::None && remove && how == StoredRun::AsRun) err = files::Access_SCHEDULE.TryDelete();
  SCH = asRun;
  return err;
}

}  // namespace

RunnerFrame& runnerFrame() {
  static RunnerFrame frame;
  return frame;
}

RunnerState& runnerState() {
  static RunnerState state;
  return state;
}

bool ShowThroughOutsideMessageProgram(const std::string& title, const std::string& message, const std::string& sound) {
  // Asked first: a row for a program that is not there would wait in MSGLINK for ever.
  const std::string program = outsideMessageProgram();
  if (program.empty() || !services().runNoWait) return false;
  if (files::Access_MSGLINK.Open() != Err::None) return false;
  bool started = false;
  {
    detail::KeepPlace keep(files::MSGLINK);
    files::MSGLINK.clear();
    int32_t id = 1;
    if (files::MSGLINK.set(files::ML_K_ID) == Err::None && files::MSGLINK.previous() == Err::None) id = files::ML.ID + 1;
    files::MSGLINK.clear();
    files::ML.ID = id;
    files::ML.Title = title;
    files::ML.Message = message;
    files::ML.AlarmFile = sound;
    if (files::Access_MSGLINK.TryInsert() == Err::None) {
      started = services().runNoWait(rt::programArgument(program) + " ID=" + std::to_string(id)) == 0;
      if (!started) {
        // Nobody will read it: the row goes again.
        files::MSGLINK.clear();
        files::ML.ID = id;
        if (files::Access_MSGLINK.TryFetch(files::ML_K_ID) == Err::None) (void)files::Access_MSGLINK.TryDelete();
      }
    }
  }
  (void)files::Access_MSGLINK.Close();
  return started;
}

void DisplayTaskMessage() {
  const std::string description = SCH.Description.str();
  if (files::MSG.USEEXTERNAL) {
    // The reminder is logged once: as handed to the outside program when that took it, else by
    // the window that shows it below.
    const bool logExternal = !runnerState().suppressExternalLog;
    runnerState().suppressExternalLog = false;
    // Linux has no outside message program; when one has not been installed beside the program, the
    // reminder is shown by the program's own window below rather than being lost.
    if (ShowThroughOutsideMessageProgram(expand(description), expand(SCH.Message.str()),
                                         SCH.Alarm ? expand(SCH.AlarmFile.clipped()) : std::string())) {
      if (logExternal) WriteLog(description + " " + std::string(SCH.AlarmFile.clipped()) + " /External", "Message");
      return;
    }
  }
  const int threads = services().threadCount ? services().threadCount() : 0;
  ReminderText reminder;
  // The reminder shows the task's description and message whole: a window holds any length.
  reminder.title = expand(description);
  reminder.message = expand(SCH.Message.str());
  reminder.sound = SCH.Alarm ? expand(SCH.AlarmFile.clipped()) : std::string();
  reminder.modal = !files::MSG.USEEXTERNAL && files::MSG.USEMODAL;
  if (threads >= kMaxMessageThreads || !services().showReminder) {
    call(runnerFrame().raise);
    (void)ui::TOPMOSTMESSAGE(reminder.message, reminder.title);
    return;
  }
  services().showReminder(reminder);
}

std::string_view DescriptionWithoutRunMarks(std::string_view description) {
  auto takeMark = [](std::string_view& d) {
    for (std::string_view fixed : {"(Skipped) ", "(File not found!) ", "(E-mail not sent!) "})
      if (d.starts_with(fixed)) {
        d.remove_prefix(fixed.size());
        return true;
      }
    // "(Error " and a number (a Windows error code, negative for some) and "!) ".
    constexpr std::string_view kError = "(Error ";
    if (!d.starts_with(kError)) return false;
    size_t i = kError.size();
    if (i < d.size() && d[i] == '-') ++i;
    const size_t digits = i;
    while (i < d.size() && d[i] >= '0' && d[i] <= '9') ++i;
    if (i == digits || d.substr(i, 3) != "!) ") return false;
    d.remove_prefix(i + 3);
    return true;
  };
  while (takeMark(description)) {
  }
  return description;
}

std::string MarkedDescription(std::string_view mark, std::string_view description, size_t width) {
  const std::string_view text = DescriptionWithoutRunMarks(description);
  if (mark.size() + text.size() <= width) return std::string(mark) + std::string(text);
  return std::string(text);
}

void RunDueTask() {
  // Its question is still open: the task waits for the answer, as it stands. An occurrence
  // performed already whose store failed is not performed again.
  if (waitsForAnswer(SCH, rowRead()) || ranUnstored(SCH, rowRead())) return;
  int32_t readDate = 0, readTime = 0;
  if (!stillAsFound(readDate, readTime)) {
    files::SCHEDULE.unwatch();
    return;
  }
  struct Unwatch {
    ~Unwatch() { files::SCHEDULE.unwatch(); }
  } unwatch;
  const int32_t idAsFound = SCH.ID;
  // The task's record: its number alone is another task's once the task is deleted and the number
  // given anew, but the record's row is never given again.
  const int64_t row = rowRead();
  // Whether a transaction held the data files before the run: the tick starts no run while
  // another window's change of many records holds one, so one found after the run's waits began
  // meanwhile.
  const bool changeOpenBefore = db::isLoggedOut();
  // The occurrence was performed already, and the data file now there does not know (an older
  // copy written over it, a restore): it moves on without being performed again.
  KeptRun ran;
  bool ranAlready = ranBefore(SCH, ran, row);
  bool skipNextTime = ranAlready || SCH.SkipNextTime != 0 || occurrenceGivesWay();
  bool skip = false;
  int programResult = 0;
  bool storeError = false;
  const std::string description = SCH.Description.str();
  auto logNotRunAgain = [&] {
    WriteLog(description + " (" + files::FMTDATE(SCH.Date) + " " + rt::FORMAT(double(SCH.Time), "@t7") + ")",
             "Not run again");
  };
  if (ranAlready) logNotRunAgain();

  if (!skipNextTime) {
    RestoreForMessage();
    // Asked about before: it runs or is skipped as answered, however late the answer came.
    Asked asked = takeAnswer(SCH, row);
    if (asked != Asked::Waiting) {
      skip = asked == Asked::Skip;
    } else if (isOverdue()) {
      WriteLog(description, "Overdue task skipped");
      skip = true;
    } else if (SCH.SkipIfScriptActive && queuedScripts() > 0) {
      WriteLog(description, "Task skipped during script");
      skip = true;
    } else {
      asked = AskMissedTask(row);
      if (asked == Asked::Waiting) return;
      skip = asked == Asked::Skip;
    }
  }
  if (ranAlready) {
    // The task takes back what it knew of that run.
    SCH.LastRunDate = ran.runDate;
    SCH.LastRunTime = ran.runTime;
  } else {
    const int32_t runDate = rt::TODAY(), runTime = rt::CLOCK();
    // Kept before anything of the run is done: whatever becomes of the data file, this occurrence
    // is not performed again. Unwritten, the failure is logged and the task still runs. Looked
    // at with the task as stored (the last run it knows of).
    if (keepRun(SCH, runDate, runTime, &ran, row) == KeptAs::RanElsewhere) {
      // Another program on the data folder performed it meanwhile: this one moves the task on.
      ranAlready = skipNextTime = true;
      SCH.LastRunDate = ran.runDate;
      SCH.LastRunTime = ran.runTime;
      logNotRunAgain();
    } else {
      SCH.LastRunDate = runDate;
      SCH.LastRunTime = runTime;
    }
  }

  if (!skip && !skipNextTime) {
    if (showsMessage()) DisplayTaskMessage();
    if (runsProgram() && services().runTaskProgram)
      programResult = services().runTaskProgram(SCH.ID, SCH.Command.clipped(), SCH.Path.clipped());
    if (SCH.Alarm) soundAlarm();
  }
  // A change another window began while the run waited (its mail, its program, the lock of the
  // runs kept; Reschedule All in slices) would take the run's store into its transaction and undo
  // it with it: the task's new moment and its history copy lost, the task standing at the
  // occurrence performed. The run is stored once that change has ended.
  waitForOthersChange(changeOpenBefore);

  const int32_t savedDate = SCH.Date, savedTime = SCH.Time;
  const int32_t savedWarnDate = SCH.AdvanceWarnDate, savedWarnTime = SCH.AdvanceWarnTime;
  const WarningDistance warning(SCH);
  const int32_t today = rt::TODAY();
  if (SCH.Date < today && SCH.SkipIfMissed)
    NextOccurrence(today, 0);
  else
    NextOccurrence(today, rt::CLOCK());

  auto makeHistory = [&] {
    SCH.Completed = 1;
    SCH.Disabled = 1;
    SCH.Date = savedDate;
    SCH.Time = savedTime;
    setAdvanceWarning(SCH, savedWarnDate, savedWarnTime);
    SCH.AdvanceWarned = 1;
    if (skip) {
      markDescription("(Skipped) ");
      SCH.Skipped = 1;
    }
    if (programResult != 0) {
      markDescription(programFailureMark(programResult));
      SCH.Skipped = 1;
    }
  };

  // The history copy of the occurrence, made from SCH.
  auto addHistory = [&] {
    SCH.ID = 0;  // numbered when it is added
    if (files::Access_SCHEDULE.TryInsert() != Err::None) {
      WriteLog("Error adding history record " + std::to_string(idAsFound) + " : " + rt::ERROR() + " " + description,
               "Scheduling");
      return;
    }
    if (SCH.ID != idAsFound && files::SCRIPT.SAVEONCOMPLETION && copyScriptItems(idAsFound, SCH.ID) != Err::None)
      WriteLog("Error copying the script of " + std::to_string(idAsFound) + " to history record " +
                   std::to_string(SCH.ID) + " : " + rt::ERROR() + " " + description,
               "Scheduling");
  };

  // The task has no further occurrence: removed, or kept as the record of its last one. Moved
  // meanwhile by another writer, it goes on where it was moved to, and the occurrence performed
  // gets a history copy of its own.
  auto retire = [&] {
    StoredRun how = StoredRun::AsRun;
    if (SCH.NoHistory) {
      if (storeRun(true, readDate, readTime, how) != Err::None) {
        storeError = true;
        WriteLog("Error deleting completed task " + std::to_string(idAsFound) + " : " + rt::ERROR() + " " + description,
                 "Scheduling " + std::to_string(files::SCHEDULE.position()));
      }
      if (how == StoredRun::AsRun) (void)deleteScriptItems(idAsFound);
    } else {
      // The task itself becomes the record of its last occurrence.
      makeHistory();
      if (storeRun(false, readDate, readTime, how) != Err::None) {
        storeError = true;
        WriteLog("Error updating schedule " + std::to_string(idAsFound) + " : " + rt::ERROR() + " " + description,
                 "Scheduling " + std::to_string(files::SCHEDULE.position()));
      } else if (how == StoredRun::AsStoredThere && !skipNextTime) {
        addHistory();
      }
    }
    if (!files::SCRIPT.SAVEONCOMPLETION && how == StoredRun::AsRun) (void)deleteScriptItems(idAsFound);
    if (storeError) rememberUnstored(idAsFound, savedDate, savedTime, row);
  };
  if (SCH.Completed) return retire();

  SCH.SkipNextTime = 0;
  warning.moveWith(SCH);
  SCH.AdvanceWarned = 0;
  ApplyExceptions();
  // Stepping out of the excluded hours can carry the task past its end: it ends here rather than
  // being performed once more after it.
  if (SCH.Completed) return retire();
  if (programResult != 0 && isTaskType(SCH.ScheduleType.clipped(), "Once")) {
    markDescription(programFailureMark(programResult));
    programResult = 0;
    SCH.Skipped = 1;
  }
  StoredRun how = StoredRun::AsRun;
  if (storeRun(false, readDate, readTime, how) != Err::None) {
    storeError = true;
    WriteLog("Error updating schedule " + std::to_string(idAsFound) + " : " + rt::ERROR() + " " + description, "Scheduling");
    rememberUnstored(idAsFound, savedDate, savedTime, row);
  }
  if (SCH.NoHistory || skipNextTime || storeError) return;

  makeHistory();
  addHistory();
}

void FindNextTask() {
  RunnerState& state = runnerState();
  const int32_t today = rt::TODAY(), now = rt::CLOCK();
  auto lookAgainInAMinute = [&] {
    state.NextCheckDate = today;
    state.NextCheckTime = now + kEmptyLookDelay;
    files::FIXDATE(state.NextCheckDate, state.NextCheckTime);
  };
  if (files::Access_SCHEDULE.Open() != Err::None) {
    lookAgainInAMinute();
    return;
  }
  struct Closer {
    ~Closer() { (void)files::Access_SCHEDULE.Close(); }
  } closer;

  files::SCHEDULE.clear();
  SCH.Date = 1;
  SCH.Time = 1;
  if (files::SCHEDULE.setFrom(files::SCH_KeyDateEnabled) != Err::None) return lookAgainInAMinute();
  // Tasks whose question waits for its answer stay where they stand; the runner reads past them.
  Err read = files::SCHEDULE.next();
  // So do tasks performed at the occurrence they stand at whose store failed.
  while (read == Err::None && !SCH.Disabled && (waitsForAnswer(SCH, rowRead()) || ranUnstored(SCH, rowRead())))
    read = files::SCHEDULE.next();
  if (read != Err::None || SCH.Disabled) {
    state.nextTaskText = "No tasks pending";
    state.trayTip = files::PRODUCTNAME.str();
    if (runnerFrame().setTrayTip) runnerFrame().setTrayTip(state.trayTip);
    return lookAgainInAMinute();
  }
  if (SCH.Time > 8640000) {
    files::FIXDATE(SCH.Date, SCH.Time);
    if (files::Access_SCHEDULE.TryUpdate() == Err::None) {
      state.NextCheckDate = today;
      state.NextCheckTime = now + kFirstLookDelay;
      files::FIXDATE(state.NextCheckDate, state.NextCheckTime);
      return;
    }
  }
  // The text names what will be performed next: a task marked to skip its occurrence is not it,
  // though the runner still comes back at that occurrence to move the task on.
  PerformedRun next;
  if (nextPerformedRun(next)) {
    state.nextTaskText = "Next: " + next.description;
    state.trayTip = files::PRODUCTNAME.str() + " - " + next.description + " " + files::FMTDATE(next.date) + " " +
                    rt::FORMAT(double(next.time), "@t7");
  } else {
    state.nextTaskText = "No tasks pending";
    state.trayTip = files::PRODUCTNAME.str();
  }
  if (queuedScripts() == 0 && runnerFrame().showNextTask) runnerFrame().showNextTask(state.nextTaskText);
  if (runnerFrame().setTrayTip) runnerFrame().setTrayTip(state.trayTip);

  if (files::COMPAREDATEMINUTE(today, now, SCH.Date, SCH.Time) < 0) {
    state.NextCheckDate = SCH.Date;
    state.NextCheckTime = SCH.Time;
    return;
  }
  takeOccurrenceFirst();
  RunDueTask();
  state.RefreshPending += 1;
  state.NextCheckDate = 0;
  state.NextCheckTime = 0;
}

}  // namespace ov::scheduler
