// The running scripts: one process-wide queue of pending steps, each with the moment it becomes
// due. The timer tick calls ScriptStep, which looks at the head only: once its moment has passed,
// ExecuteScriptItem performs it by its action name and, unless the action keeps it at the head
// (a wait, a program still running), logs it and removes it. So at most one step runs per tick and
// steps run strictly in queue order.
//
// Producers: QueueTaskScript (program_runner.h) appends a task's steps and an "**End**" marker;
// the "Start Script" step inserts, appends or replaces (start_script.h); loops put their body back
// at the head. The script-queue viewer reads the queue and may delete an entry; the frame's
// stop-scripts event empties it.
//
// Frame (GUI) thread only; nothing here is locked.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "datalib/records.h"
#include "platform/rt/fixed_string.h"
#include "platform/rt/queue.h"

namespace ov::scheduler {

// One queued step: a copy of a SCRIPTING record (S:RECORD), its due moment (S:DATE, S:TIME), the
// handle of the program its task started (S:WINDOWHANDLE; read by "Close Program") and one value
// carried along (S:TASKHANDLE). Execution rewrites some fields of the head entry (a wait's
// deadline, a started program's handle, a loop's counter); stored records never change.
struct ScriptEntry {
  files::ScriptingRec RECORD;
  int32_t DATE = 0;
  int32_t TIME = 0;
  uint32_t WINDOWHANDLE = 0;
  uint32_t TASKHANDLE = 0;
  // The task whose run queued the step, and when: a companion that fails marks that run.
  int32_t TASKID = 0;
  int32_t QUEUEDDATE = 0;
  int32_t QUEUEDTIME = 0;
  // Queued by the user's own command (the message list's Send E-mail): its send may ask the user.
  uint8_t BYHAND = 0;
  // The whole command a "Start Program" step prepared, kept by its "Wait for Program End", and the
  // whole command line a companion step was rewritten to as it was queued (the record's Command
  // holds 255 bytes; these may be longer). Empty for other steps.
  std::string COMMAND;
  // The whole start folder it prepared (its names translated): the record's Path holds 255 bytes.
  std::string FOLDER;
};

// The command of a "Wait for Program End" step: the whole prepared command.
inline std::string_view preparedCommand(const ScriptEntry& e) {
  return e.COMMAND.empty() ? e.RECORD.Command.clipped() : std::string_view(e.COMMAND);
}

// The start folder of a prepared "Start Program" step: the whole one.
inline std::string_view preparedFolder(const ScriptEntry& e) {
  return e.FOLDER.empty() ? e.RECORD.Path.clipped() : std::string_view(e.FOLDER);
}

// Entry 1 is the head.
extern rt::Queue<ScriptEntry> ActiveScriptQueue;
// While a loop is open: its "Start Loop" entry and every step completed since, so that
// "...End Loop" can put the body back at the head. "**End**" and "Start Script" "J" empty it.
extern rt::Queue<ScriptEntry> ScriptLoopStack;

// The end marker of one queued script.
inline constexpr std::string_view kEndMarker = "**End**";

// A program a "Start Program" step of the running script started.
struct StartedProgram {
  int32_t handle = 0;   // open until the script's "**End**"
  std::string command;  // the prepared command, whole
  std::string file;     // the program file the command named, as the start looked it up
};

// The frame's state of the step being executed and of the handlers across steps.
struct ScriptState {
  std::string status;  // appended to the step's log line, whole (a user name, an expanded command)
  bool keep = false;      // the head stays (still waiting, or the queue was rebuilt under it)
  int32_t response = 0;          // the last message box's answer
  // The box of the step at the head, while it waits for its answer (0 until answered): the step
  // stays at the head meanwhile, and the tick goes on. Which step showed it, and under which
  // stop count, tells it from a box left by a step that is gone.
  std::shared_ptr<int> boxAnswer;
  int32_t boxTask = 0, boxSequence = 0, boxDate = 0, boxTime = 0;
  unsigned boxStops = 0;
  int64_t lastResult = 0;        // the last "File Actions" or "Send Email" result
  // The most recent "Start Program": its prepared command and options.
  std::string command;           // whole; empty when none was prepared
  int32_t showMode = 1;
  int32_t priority = 2;
  bool wait = false;
  int32_t timeoutSeconds = 0;
  int32_t processHandle = 0;     // the program it started, while known
  // Every program the running script started, oldest first: "Close Program" closes only these,
  // or what its step names. Emptied when the script ends.
  std::vector<StartedProgram> started;
  // Loops.
  bool loopDone = false;
  int loopNesting = 0;
  int loopStart = 0;             // position of the loop's "Start Loop" in ScriptLoopStack
};
ScriptState& scriptState();

// One tick's look at the head of the queue. Call only while the queue holds entries.
void ScriptStep();
// Performs the head entry.
void ExecuteScriptItem();
// Completes the head step: copies it onto ScriptLoopStack while a loop is open (never a "Wait for
// Program End"), then removes it.
void CompleteScriptStep();

// Empties both queues (the frame's stop-scripts event).
void StopScripts();
// Forgets the programs the running script started (its end, or a stop): their handles are closed,
// except the last program's, which the exit-code bookkeeping still reads; the programs run on.
void ReleaseScriptPrograms();
// How many times the scripts were stopped: a step that waits with the windows answering (Send
// Keys between its keys) ends when this changes under it.
unsigned ScriptStops();

// The action of a step, clipped.
inline std::string actionOf(const ScriptEntry& e) { return e.RECORD.Action.str(); }

}  // namespace ov::scheduler
