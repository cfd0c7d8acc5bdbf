/*
 * Drives queued scripts one step at a time through two shared queues and one shared state.
 * ScriptStep checks whether the head is due, ExecuteScriptItem finds its handler in kActions and
 * runs it, and CompleteScriptStep removes it, first copying most steps to ScriptLoopStack while
 * that holds entries. Handlers take no arguments: they find their step at the head of
 * ActiveScriptQueue and answer through scriptState(), where keep leaves the head in place and
 * status goes into the log line. A stop during a handler shows as a changed counter.
 */
#include "scheduler/script_queue.h"

#include <functional>
#include <string_view>
#include <utility>

#include "datalib/date_string_functions.h"
#include "datalib/script_actions.h"
#include "datalib/script_status.h"
#include "platform/rt/date_time.h"
#include "platform/rt/err.h"
#include "platform/rt/process.h"
#include "platform/rt/text.h"
#include "platform/ui/host.h"
#include "scheduler/detail/handlers.h"
#include "scheduler/detail/script_util.h"
#include "scheduler/event_log.h"
#include "scheduler/script_services.h"

namespace ov::scheduler {

rt::Queue<ScriptEntry> ActiveScriptQueue;
rt::Queue<ScriptEntry> ScriptLoopStack;

ScriptState& scriptState() {
  static ScriptState s;
  return s;
}

namespace detail {

ScriptEntry readHead() {
  (void)ActiveScriptQueue.GET(1);  // callers run only while the queue holds entries
  return ActiveScriptQueue.buf;
}

void writeHead(const ScriptEntry& entry) {
  if (ActiveScriptQueue.GET(1) != rt::Err::None) return;
  // Assigned after GET, which loads the stored entry into buf and would overwrite the new values;
  // PUT then stores buf over that same entry.
  ActiveScriptQueue.buf = entry;
  (void)ActiveScriptQueue.PUT();  // the entry was just read
}

std::string statusOf(const ScriptEntry& entry) { return rt::CLIP(files::SCRIPTSTATUS(entry.RECORD)); }

}  // namespace detail

namespace {

namespace a = files::action;
using Handler = void (*)();

void nothing() {}

// The end of one task's script: its loops are over, and the program the runner started for it is
// no longer needed by any step.
void endMarkerItem() {
  // With the stack emptied here, CompleteScriptStep finds no open loop and removes the marker
  // without copying it.
  ScriptLoopStack.FREE();
  ReleaseScriptPrograms();
  if (const uint32_t handle = ActiveScriptQueue.at(1).WINDOWHANDLE; handle != 0)
    rt::closeProgram(rt::ProcessHandle(handle));
}

void invalidItem() {
  const std::string name = actionOf(detail::readHead());
  (void)ui::MESSAGE("Invalid script option:  \"" + name + "\".", "Script Error");
}

// The actions by name, in the order they are tried.
const std::pair<std::string_view, Handler> kActions[] = {
    {a::kDisplayMessage, detail::DisplayMessageItem},
    {a::kDisplay, detail::DisplayMessageItem},
    {a::kMessage, detail::DisplayMessageItem},
    {a::kExitScript, detail::ExitScriptItem},
    {a::kCloseProgram, detail::CloseProgramItem},
    {a::kStartProgram, detail::StartProgramItem},
    {a::kSendKeystrokes, detail::SendKeystrokesItem},
    {a::kSendKeys, detail::SendKeystrokesItem},
    {a::kDDELong, detail::DDEItem},
    {a::kDDE, detail::DDEItem},
    {a::kSystem, detail::SystemActionItem},
    {a::kSetFocus, detail::SetFocusItem},
    {a::kFileActions, detail::FileActionsItem},
    {a::kSendEmail, detail::SendEmailItem},
    {a::kSendEMail, detail::SendEmailItem},
    {a::kSetValue, detail::SetValueItem},
    {a::kIfValue, detail::IfValueItem},
    {a::kStartScript, detail::StartScriptItem},
    {a::kWait, detail::WaitItem},
    {a::kWaitForProgramEnd, detail::WaitForProgramEndItem},
    {a::kIfWindow, detail::IfWindowItem},
    {a::kIfFileExists, detail::IfFileExistsItem},
    {a::kIfTimeElapsed, detail::IfTimeItem},
    {"If Time...", detail::IfTimeItem},
    {a::kEndIf, nothing},
    {a::kStartLoop, detail::StartLoopItem},
    {a::kEndLoop, detail::EndLoopItem},
    {a::kExitLoop, detail::LeaveLoop},
    {"...Exit Loop", detail::LeaveLoop},
    {kEndMarker, endMarkerItem},
    {a::kComment, detail::CommentItem},
};

Handler handlerFor(const files::ScriptingRec& record) {
  for (const auto& [name, handler] : kActions)
    if (rt::compareText(record.Action.view(), name) == 0) return handler;
  // Both results leave keep false, so a blank or unknown action is still logged and removed, and
  // the script moves on.
  return record.Action.isBlank() ? nothing : invalidItem;
}

}  // namespace

void ScriptStep() {
  if (ActiveScriptQueue.GET(1) != rt::Err::None) {
    // Tested first because calling an empty std::function throws.
    if (scriptServices().raiseFrame) scriptServices().raiseFrame();
    (void)ui::MESSAGE(rt::ERROR(), "Script Error");
    return;
  }
  const ScriptEntry& head = ActiveScriptQueue.buf;
  if (files::COMPAREDATE(rt::TODAY(), rt::CLOCK(), head.DATE, head.TIME) == 1) ExecuteScriptItem();
}

void ExecuteScriptItem() {
  ScriptState& st = scriptState();
  st.status.clear();
  st.keep = false;
  if (ActiveScriptQueue.RECORDS() == 0) return;
  // Read before the handler runs: if this gives 4 and StopScripts raises the count to 5 meanwhile,
  // the comparison below returns before anything is logged or removed.
  const unsigned stops = ScriptStops();
  handlerFor(ActiveScriptQueue.at(1).RECORD)();
  // Stopped while the step waited: the queue's head, if any, is another script's step by now.
  if (ScriptStops() != stops) {
    st.keep = false;
    return;
  }
  if (st.keep) {
    st.keep = false;
    return;
  }
  if (ActiveScriptQueue.RECORDS() == 0) return;
  const ScriptEntry& head = ActiveScriptQueue.at(1);
  // Logged before completion, which removes the entry, but after the handler, so the line reflects
  // fields it rewrote.
  WriteLog(detail::statusOf(head) + " " + std::string(rt::clipView(st.status)), "Script:  " + actionOf(head));
  CompleteScriptStep();
}

void CompleteScriptStep() {
  if (ActiveScriptQueue.GET(1) != rt::Err::None) return;
  const ScriptEntry head = ActiveScriptQueue.buf;
  const std::string action = actionOf(head);
  // An entry on the stack means a loop is open. Completing a message step with only the loop's
  // start there grows the stack from 1 to 2; a wait for program end leaves it at 1.
  if (ScriptLoopStack.RECORDS() > 0 && action != files::action::kWaitForProgramEnd) {
    ScriptLoopStack.buf = head;
    ScriptLoopStack.ADD();
    detail::debugLog(detail::statusOf(head) + " " + std::string(rt::clipView(scriptState().status)), "Add Stack: " + action);
  }
  (void)ActiveScriptQueue.DELETE();  // the entry just read
}

namespace {
unsigned g_scriptStops = 0;
}

void StopScripts() {
  // Callers compare for inequality only, so wrapping from the largest unsigned value to 0 still
  // signals a stop.
  ++g_scriptStops;
  ActiveScriptQueue.FREE();
  ScriptLoopStack.FREE();
  ReleaseScriptPrograms();
}

unsigned ScriptStops() { return g_scriptStops; }

}  // namespace ov::scheduler
