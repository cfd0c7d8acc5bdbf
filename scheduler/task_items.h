// Operations on one task that the task lists offer, and the advance warnings.
//
// Each operation works on the task whose SCH:ID stands in SCH (the SCHEDULE record buffer) and
// tells the frame about a change with the refresh event.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ov::scheduler {

// Flips SCH:Disabled. A completed task that is enabled again is no longer completed, skips its
// stale occurrence once (one that has come already; one moved ahead is run) and gives no advance
// warning that has passed already.
void ToggleTaskEnabled();
// Flips SCH:SkipNextTime.
void ToggleSkipNextOccurrence();

// Asks for a delay ("5 minutes" .. "3 hours") and adds a one-time copy of the task due that much
// (and a second) after now, with the task's script items. The task itself is not changed. Returns
// the copy's SCH:ID, 0 when nothing was added.
int32_t SnoozeTask();

// Sounds the task's alarm, shows its message and starts its program at once, as the task's type
// asks; its date and time don't change.
void RunTaskNow();
// For the task in SCH, completed and with no script items left (they go with the task's last run
// unless the options keep them): says so, titled `title`, and returns true; else false, silently.
bool TellScriptRemoved(std::string_view title);
// Shows the task's message now: through the outside message program when MSG.USEEXTERNAL is set
// and it starts, else through the program's own reminder display.
void ShowTaskMessage();

// False, after an "Internal Error" message, when `idPresent` is 0.
bool CheckScheduleLink(std::string_view what, int32_t idPresent);

// Gives the advance warnings that are due: goes through SCHEDULE by SCH:KeyAdvanced (at most 10000
// tasks, up to the first one warned already), marks each due one warned and shows its notice.
// The marks of a pass are one transaction; a pass that reaches its time share (a twentieth of the
// tick), the share its notices would take to show, or the 10000 leaves the rest to the runner's
// look at the next tick.
// Completed and disabled tasks and tasks that ask for no advance warning (no warning date) get no
// notice; a task that skips its next occurrence gets only a line in the event log. A warning
// stored with its time outside its day (by an earlier version) neither ends the pass nor is left
// out when due, and is stored as a time of its day as it is marked. A pass takes one task at
// least. True when it left tasks for a pass to come.
bool CheckAdvanceWarnings();

// While one is in force (the frame's tick), the notices of a pass are not shown by
// CheckAdvanceWarnings but wait, in the order the pass marked their tasks, for the caller to show
// them one at a time (ShowNextAdvanceNotice), each in a slice of the event loop of its own: a box
// takes a few window-system round trips to come up, and a pass over tasks imported with their
// warnings passed shows a handful. The marks and the event log lines are the pass's as before.
// Notices still waiting when the next pass (or the next tick) comes are shown before anything it
// shows. GUI thread only.
class AdvanceNoticesInSlices {
 public:
  AdvanceNoticesInSlices();
  ~AdvanceNoticesInSlices();
  AdvanceNoticesInSlices(const AdvanceNoticesInSlices&) = delete;
  AdvanceNoticesInSlices& operator=(const AdvanceNoticesInSlices&) = delete;
};
bool AdvanceNoticesWaiting();
// Shows the first notice waiting; true when more wait.
bool ShowNextAdvanceNotice();
// Shows every notice waiting, in order.
void ShowWaitingAdvanceNotices();
// Shows one advance-warning notice for the task in SCH.
void ShowAdvanceWarning(std::string_view text);
// The earliest warning moment still to come that the last check saw (a date and a time of that
// day); 0, 0 when none. The tick looks again at its minute.
void nextAdvanceWarning(int32_t& date, int32_t& time);

}  // namespace ov::scheduler
