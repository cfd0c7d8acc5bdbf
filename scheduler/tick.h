// The frame's timer tick: the clipboard capture, title, status zones and tray icon, the clock-forward check, the gate
// in front of the due-task runner, history expiry, the trigger poll, one script step, the current
// folder guard, the look at the data files still being the ones opened, and the refresh broadcast.
//
// Runs on a logical thread of its own (the frame's Ticker), one tick per timer step, also while the
// frame waits for a dialog of its own; a tick never overlaps another.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace ov::scheduler {

struct ScriptEntry;

// What the tick needs of the frame; a member that is not installed does nothing.
struct TickFrame {
  std::function<void(std::string_view)> setTitle;
  std::function<void(int zone, std::string_view)> setStatus;
  std::function<bool()> isHidden;                      // hidden or iconised
  std::function<void(std::string_view icon)> setTrayIcon;
  std::function<void(bool running)> scriptsRunning;    // the stop-scripts commands follow the queue
  std::function<void(std::string_view icon)> setWorkingIcon;  // the frame's animated working icon
  std::function<void()> allowMinimize;                 // minimising goes to the task bar
  std::function<void()> disallowMinimize;              // minimising hides the frame into the tray
  std::function<bool()> dataFolderChanged;             // polls the change notification
  std::function<void()> closeChangeNotification;
  std::function<bool()> hasChangeNotification;
  std::function<void()> broadcastRefresh;
  std::function<void()> broadcastDayChange;
  std::function<void(std::string_view text, std::string_view title)> warn;
  std::function<void()> startBackup;                   // the backup runner on the data file
  std::function<void()> pollTriggers;                  // every third tick
  std::function<void()> reapPrograms;                  // programs started by tasks that ended
  std::function<void()> scriptStep;                    // at most one due script step
  std::function<int()> queuedScripts;
  std::function<std::string()> shownScriptStep;        // zone 2 text of the first queued step
  // The answers to the question about a data file replaced from outside: the program starts
  // anew on its data folder (as after a restore), or ends, without asking further.
  std::function<void()> startAgain;
  std::function<void()> quit;
};

struct TickState {
  int TickCounter = 0;      // 1..60; 1 on the first tick and after every wrap
  int animationPhase = 0;   // 1..7
  int busyPhase = 0;        // 1..4
  bool ScriptRunning = false;
  bool previousScriptRunning = false;
  int32_t LastSeenDate = 0;
  int32_t startupDay = 0;
  std::string pathParameter;
  std::string shownNextTask;  // what zone 2 last showed
  bool noWatchDir = false;    // "/NOWATCHDIR"
  bool unlocked = false;      // the system lock is open
  // A data file was replaced from outside (see heldStatus): zone 2's text while tasks are held,
  // "" while they run. Set once a run: the question about it is asked once.
  std::string tasksHeld;
  // The replaced file is the one that holds the tasks: their advance warnings wait with them.
  bool warningsHeld = false;
};

TickFrame& tickFrame();
TickState& tickState();

void MainTimerTick();
// One slice of the advance warnings a tick's pass left waiting (AdvanceNoticesInSlices in force
// around the tick): shows the first, as the tick shows its own boxes; true when more wait. Those
// still waiting when the next tick comes are shown first thing in it.
bool TickNoticeStep();
// The working icon's picture: none while the scheduler is off and no script runs; otherwise the
// animation's frame, the script frames while one runs.
std::string workingIcon(int animationPhase, bool scriptRunning, bool schedulerActive);
void CheckDueTasks();
void ClockForwardCheck();
// Zone 4: the time in the user's time picture (t7 unless FORMAT:TIME chooses another).
std::string statusTime(int32_t now);
// Zone 2 while a script runs: the first step's action, its one-line status when it has one, and
// its due time in the zone-4 picture.
std::string scriptStepStatus(const ScriptEntry& head);
// "Tuesday, " + the date in picture D17.
std::string statusDate(int32_t today);

// A data file replaced from outside while the program runs (another program wrote a copy over
// it, renamed one over it, or deleted it), as the data layer words it ("<path>: the file was
// overwritten by another program while ..."). Nothing more can be stored into the file the
// program has open, so no task runs: every run would run again after the next start. The tick
// asks once whether to start again on the file now there (the tasks that fell due meanwhile then
// follow the missed-task rules) or to quit, and zone 2 says why tasks are held until then. A
// replacement found later (the same file again, another data file, a folder kept in step by a
// sync tool) asks nothing more. The advance warnings of the tasks wait with them, whether or not
// the tick could still read the replaced file: shown now, with no mark stored, they would come
// again from the file the program starts again on. They come once the question is answered.
void HoldTasksForReplacedFiles(const std::vector<std::string>& found);
// Zone 2's text while tasks are held for the replaced file `found` names.
std::string heldStatus(const std::string& found);

}  // namespace ov::scheduler
