// The script action handlers that ExecuteScriptItem dispatches to. Each works on the head entry of
// ActiveScriptQueue and the frame's ScriptState. Internal to scheduler/.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "scheduler/script_queue.h"

namespace ov::scheduler::detail {

void DisplayMessageItem();
void ExitScriptItem();
void CloseProgramItem();
// Notes a program that a "Start Program" step of the running script started, for "Close Program".
void NoteStartedProgram(int32_t handle, const std::string& command);
void StartProgramItem();
void SendKeystrokesItem();
// What "Send Keystrokes" does with its text: typed in paced chunks, bracketed tokens pressed.
void SendKeystrokes(std::string_view keys);
void DDEItem();
void SystemActionItem();
// The "Desktop" system action: a workspace of the window manager named (in any case) or numbered
// (from 1) by `name` is shown; a blank name shows the bare desktop. A failure is logged.
void SelectDesktop(std::string_view name);
// The index of the workspace of `names` that `name` names: the one of exactly that name; else
// the only one whose name differs from it in case alone; else the number (from 1) it gives. -1
// when none, with `why` saying so (two or more that differ in case alone are not guessed between).
int WorkspaceNamed(const std::vector<std::string>& names, std::string_view name, std::string& why);
void SetFocusItem();
void FileActionsItem();
void SendEmailItem();
void SetValueItem();
void IfValueItem();
void StartScriptItem();
void WaitItem();
void WaitForProgramEndItem();
void IfWindowItem();
void IfFileExistsItem();
void IfTimeItem();
void StartLoopItem();
// A "Files" loop: the files its pattern names, each once under its full name (links resolved),
// taken one at a time in ascending order of that name.
struct LoopFileEntry {
  std::string name;  // the canonical full path, whole
  int32_t date = 0;
  int32_t time = 0;
  double size = 0;
};
// Lists the files of a "Files" loop (its pattern's variables expanded) in place of the last list.
void ListLoopFiles(std::string_view pattern);
// Takes the next file of the list; false when none is left.
bool TakeLoopFile(LoopFileEntry& file);
void EndLoopItem();
void LeaveLoop();
void CommentItem();

// A copy of the head entry, and writing one back over the head. The queue holds entries.
ScriptEntry readHead();
void writeHead(const ScriptEntry& entry);

// The log text of a step: its SCRIPTSTATUS, clipped.
std::string statusOf(const ScriptEntry& entry);

}  // namespace ov::scheduler::detail
