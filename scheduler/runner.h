// The due-task runner: one look-up of the earliest enabled task per call, and the performing of
// a task whose moment has come (skip rules, message, program, alarm, next occurrence, history copy).
//
// It works on the process's SCH buffer and the SCHEDULE file, on the frame's logical thread (1),
// inside the tick. What it needs of the frame it reaches through RunnerFrame; the message display,
// the program runner and sounds through services().
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace ov::scheduler {

// The frame's side of the runner. A member that is not installed does nothing (0 scripts queued).
struct RunnerFrame {
  std::function<void()> restore;                       // out of the tray, shown
  std::function<void()> raise;                         // to the front before a question, keys left alone
  std::function<void(std::string_view)> showNextTask;  // status zone 2
  std::function<void(std::string_view)> setTrayTip;
  std::function<int()> queuedScripts;                  // entries of the active script queue
};

// A question about a task's occurrence ("... Run it now?") left open: the task waits at that
// occurrence for the answer, the runner reading past it meanwhile; the next look performs it as
// answered.
struct AskedRun {
  int32_t id = 0, date = 0, time = 0;  // the task and its occurrence asked about
  int64_t row = 0;                      // the task's record (0: not known): its number may be given anew
  std::string skipLabel;                // the log label of a No
  int answer = 0;                       // 0 while the question is open
};

// A task's occurrence that was performed but could not be stored as performed (the data file
// replaced under the program, a write refused): it is never performed again while the program
// runs, unless the task is found standing at another moment.
struct UnstoredRun {
  int32_t id = 0, date = 0, time = 0;
  int64_t row = 0;  // the task's record (0: not known): its number may be given anew
};

// The runner's and the tick's shared moments and counters (one set per process).
struct RunnerState {
  int32_t NextCheckDate = 0;  // the runner may look from this moment; (0, 0) = at once
  int32_t NextCheckTime = 0;
  int RefreshPending = 0;     // reasons to broadcast a refresh
  std::string nextTaskText;   // "Next: ..." or "No tasks pending"
  std::string trayTip;
  int32_t OverrideSkipTimeout = 0;  // centiseconds; above 500 shortens the late-start limit
  bool suppressExternalLog = false;  // one-shot: no log line for the next outside-program reminder
  std::vector<AskedRun> asked;       // questions about due tasks, open or answered and not yet acted on
  std::vector<UnstoredRun> unstored; // occurrences performed whose store failed
  // Advance warnings shown whose mark could not be stored: each task (its number and record) at the
  // warning moment (date, time) the file still holds. Shown once: the passes read past them
  // (task_items.cpp).
  std::vector<UnstoredRun> warnedUnmarked;
};

RunnerFrame& runnerFrame();
RunnerState& runnerState();

// One look-up: performs the earliest enabled task when it is due and sets the next look-up moment.
void FindNextTask();
// Performs the task in SCH (as FindNextTask found it).
void RunDueTask();
// Shows the message of the task in SCH (outside program, message box, or the reminder display).
void DisplayTaskMessage();

// A task's description without the marks its runs put in front of it ("(Skipped) ", "(File not
// found!) ", "(E-mail not sent!) ", "(Error 5!) "; every one of them, where older runs stacked them).
std::string_view DescriptionWithoutRunMarks(std::string_view description);
// The description with one run mark in front, in place of any it had. When the mark and the
// user's text do not fit the field's `width` bytes together, the text stays whole and unmarked:
// the row's status (a skipped or failed run) and the event log tell of the run instead.
std::string MarkedDescription(std::string_view mark, std::string_view description, size_t width);

// The file name the outside message program would have; absent on this system unless installed.
inline constexpr std::string_view kOutsideMessageProgram = "OVMSG";

// Hands a reminder or notice to the outside message program through a MSGLINK row. False, with
// nothing written, when the program is not installed (beside the data or the program) or the
// runner has no way to start programs; false, with the row taken back, when it did not start. The
// caller then shows the message itself.
bool ShowThroughOutsideMessageProgram(const std::string& title, const std::string& message, const std::string& sound);

}  // namespace ov::scheduler
