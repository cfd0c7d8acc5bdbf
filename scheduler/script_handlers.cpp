// The script action handlers: what each step does when it reaches the head of the queue.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "datalib/date_string_functions.h"
#include "datalib/globals.h"
#include "datalib/records.h"
#include "datalib/script_actions.h"
#include "datalib/script_status.h"
#include "platform/os/window_list.h"
#include "platform/rt/date_time.h"
#include "platform/rt/ini.h"
#include "platform/rt/paths.h"
#include "platform/rt/picture.h"
#include "platform/rt/process.h"
#include "platform/rt/secret_file.h"
#include "platform/rt/text.h"
#include "platform/ui/host.h"
#include "platform/ui/runtime.h"
#include "scheduler/companion_failure.h"
#include "scheduler/conditions.h"
#include "scheduler/detail/handlers.h"
#include "scheduler/detail/script_util.h"
#include "scheduler/event_log.h"
#include "scheduler/file_actions.h"
#include "scheduler/keystrokes.h"
#include "scheduler/message_sending.h"
#include "scheduler/program_runner.h"
#include "scheduler/script_queue.h"
#include "scheduler/script_services.h"
#include "scheduler/services.h"
#include "scheduler/start_script.h"
#include "scheduler/variables.h"

namespace ov::scheduler {

// The files of the current "Files" loop, in descending order of their full names: the next is
// the last.
rt::Queue<detail::LoopFileEntry> LoopFileQueue;

namespace detail {
namespace {

namespace a = files::action;

ScriptState& st() { return scriptState(); }

void setStatus(std::string_view text) { st().status = text; }

bool windowFound(os::WindowId w) { return w > 32; }

std::string nowText() {
  return rt::FORMAT(double(rt::TODAY()), "@d17") + " " + rt::FORMAT(double(rt::CLOCK()), "@t7");
}

// Gives `w` the keyboard focus, with the debug lines of Set Focus.
void focusWindow(os::WindowId w, std::string_view childText) {
  const bool ok = os::bringToFront(w);
  if (ok) debugLog(std::to_string(w), "Foreground Window");
  debugLog(std::string(ok ? "Switched to window:" : "Failed to switched to window:") + "\r" +
               std::string(rt::clipView(childText)),
           "Debug");
}

// --- If tests ---------------------------------------------------------------------------------

// Completes the If step at the head and every step up to the "...End If" of its block, nested
// blocks included. That "...End If" is completed too when `includeEnd`, else it stays at the head.
// False when the queue ran empty first.
bool skipIfBlock(bool includeEnd) {
  CompleteScriptStep();
  for (;;) {
    if (ActiveScriptQueue.RECORDS() == 0) return false;
    const std::string action = rt::LOWER(actionOf(ActiveScriptQueue.at(1)));
    if (action.find("end if") != std::string::npos) {
      if (includeEnd) CompleteScriptStep();
      return true;
    }
    if (action.starts_with("if ")) {
      if (!skipIfBlock(true)) return false;
      continue;
    }
    CompleteScriptStep();
  }
}

void SkipFailedIf() {
  debugLog("Removing task items.", "Test failed");
  if (!skipIfBlock(false)) st().keep = true;
}

void testResult(bool passed, std::string_view failureSuffix = {}) {
  const ScriptEntry h = readHead();
  if (passed) {
    debugLog("Next item will be processed.  " + statusOf(h), "Test Passed");
    return;
  }
  WriteLog(statusOf(h) + std::string(failureSuffix), "Script:  " + actionOf(h));
  SkipFailedIf();
}

// --- loops ------------------------------------------------------------------------------------

// The full name of a file a listing gave, exactly that file (":" and "\" are letters of its name).
std::string fullName(const std::string& name) {
  std::error_code ec;
  const std::filesystem::path full = std::filesystem::canonical(name, ec);
  return ec ? name : full.string();
}

}  // namespace

// The list is made in one pass, sorted once, and kept last first, so that taking a file takes it
// off the end: a loop over a folder of many files costs what the folder holds, not its square.
void ListLoopFiles(std::string_view pattern) {
  LoopFileQueue.FREE();
  static const rt::QueueOrder<LoopFileEntry> byName{rt::ascending(&LoopFileEntry::name)};
  const std::string spec = ExpandVariables(pattern);
  std::vector<LoopFileEntry> found;
  for (const FileListEntry& f : ListDirectoryTree(spec, false))
    found.push_back({fullName(f.name), f.date, f.time, double(f.size)});
  // In name order (names that differ only in trailing blanks by their exact bytes); a name found
  // again (a link beside its file) stays one entry, with what was found last. A name ending in
  // blanks is a file of its own: the runtime's text order takes it for the name without them.
  std::stable_sort(found.begin(), found.end(), [](const LoopFileEntry& a, const LoopFileEntry& b) {
    const int c = byName.compare(a, b);
    return c != 0 ? c < 0 : a.name < b.name;
  });
  std::vector<LoopFileEntry> files;
  for (size_t i = 0; i < found.size();) {
    size_t last = i;
    while (last + 1 < found.size() && found[i].name == found[last + 1].name) ++last;
    files.push_back({std::move(found[i].name), found[last].date, found[last].time, found[last].size});
    i = last + 1;
  }
  for (auto it = files.rbegin(); it != files.rend(); ++it) {
    LoopFileQueue.buf = std::move(*it);
    LoopFileQueue.ADD();
  }
}

bool TakeLoopFile(LoopFileEntry& file) {
  if (LoopFileQueue.GET(LoopFileQueue.RECORDS()) != rt::Err::None) return false;
  file = LoopFileQueue.buf;
  (void)LoopFileQueue.DELETE();
  return true;
}

namespace {

// The position in ScriptLoopStack of the innermost open loop's "Start Loop", 0 when none.
int findLoopStart() {
  int count = 0;
  for (int i = ScriptLoopStack.RECORDS(); i >= 1; --i) {
    const std::string action = actionOf(ScriptLoopStack.at(i));
    if (action == a::kEndLoop) {
      ++count;
    } else if (action == a::kStartLoop) {
      if (count == 0) return i;
      --count;
    }
  }
  return 0;
}

// Tests the loop whose "Start Loop" stands at `position` of ScriptLoopStack; when it is done the
// loop is left. Returns whether it is done.
bool TestLoop(int position) {
  (void)ScriptLoopStack.GET(position);
  ScriptEntry loop = ScriptLoopStack.buf;
  files::ScriptingRec& r = loop.RECORD;
  const std::string kind(r.DDEType.clipped());
  int32_t counter = r.NextTaskID;
  bool done = false;
  if (kind == "Forever") {
    ++counter;
  } else if (kind == "While") {
    ++counter;
    done = EvaluateCondition(r.Command.view(), r.WindowTitleToCheckFor.view(), r.WaitForWindow.view()) == 0;
  } else if (kind == "Until") {
    ++counter;
    done = EvaluateCondition(r.Command.view(), r.WindowTitleToCheckFor.view(), r.WaitForWindow.view()) != 0;
  } else if (kind == "Files") {
    if (LoopFileEntry f; TakeLoopFile(f)) {
      SetVariable(VariableLiteral(f.name), "FILENAME");
      SetVariable(VariableLiteral(fullName(f.name)), "LONGFILENAME");
      SetVariable(files::FMTYYYYMMDD(f.date), "FILEDATE");
      SetVariable(std::to_string(f.date), "FILEDATERAW");
      SetVariable(rt::numberToText(f.size), "FILESIZE");
      SetVariable(rt::FORMAT(double(f.time), "@t7"), "FILETIMERAW");
    } else {
      done = true;
    }
  } else if (kind == "Count") {
    --counter;
    done = counter <= 0;
  } else {
    done = true;  // an unknown kind never repeats
  }
  r.NextTaskID = counter;
  ScriptLoopStack.buf = loop;
  (void)ScriptLoopStack.PUT();  // the entry just read
  SetVariable(std::to_string(counter), "OVLoopCount");
  std::string text = done ? "Done" : "Not Done";
  if (kind == "Count" && !done)
    text += ", " + std::to_string(counter) + " loop(s) left";
  else
    text += ", " + actionOf(loop) + " " + statusOf(loop);
  WriteLog(text, "Script:  Test Loop End");
  if (done) {
    WriteLog(statusOf(loop), "Script:  " + actionOf(loop));
    LeaveLoop();
  }
  return done;
}

// --- Start Program --------------------------------------------------------------------------

// Prepares the command of a "Start Program" step into the script state and into `e`, a copy of the
// step: the queued step keeps its command as written, so a loop that repeats it expands its
// variables afresh on each pass (and a run-as step is not wrapped twice). A run-as step's password
// is handed to the run-as program in a private file (platform/rt/secret_file.h) that PASSWORDFILE
// names (`passwordFile`), never on its command line, where every local user can read it; the
// program deletes the file once read. False, with `refusal` saying why, when that file cannot be
// written: the step is then not run.
bool PrepareProgramCommand(ScriptEntry& e, std::string& passwordFile, std::string& refusal) {
  ScriptState& s = st();
  s.status.clear();
  passwordFile.clear();
  files::ScriptingRec& r = e.RECORD;
  // The five option characters stand at fixed places; a blank one is that option's default.
  const std::string options(r.DDEApplicationName.view().substr(0, 5));
  s.wait = options[0] == '1';
  s.priority = options[1] == '1' ? 1 : options[1] == '3' ? 3 : 2;
  switch (options[2]) {
    case 'H': s.showMode = 0; setStatus("(hidden)"); break;
    case '2': s.showMode = 2; setStatus("(min/focus)"); break;
    case '3': s.showMode = 3; setStatus("(maximized)"); break;
    case '7': s.showMode = 7; setStatus("(minimized)"); break;
    case '8': s.showMode = 8; break;
    default: s.showMode = 1; break;
  }
  const bool expand = options[3] == '1', runAs = options[4] == '1';
  // The prepared command is taken whole, however long the run-as words or the expanded names
  // make it.
  // A companion step's command line, prepared as it was queued, is kept whole beside the record.
  std::string command(e.COMMAND.empty() ? r.Command.clipped() : std::string_view(e.COMMAND));
  std::string folder(r.Path.clipped());
  if (expand) {
    command = ExpandCommandLine(command);
    folder = ExpandVariables(folder);
    debugLog(command, "Translated");
  }
  if (runAs) {
    const std::string_view credentials = r.DDECommand.view();
    const std::string user = rt::CLIP(credentials.substr(0, 64)), domain = rt::CLIP(credentials.substr(128, 64));
    std::string error;  // the password is kept scrambled when it came from a script file
    passwordFile = rt::writeSecretFile(files::plainPassword(credentials.substr(64, 64)), &error);
    if (passwordFile.empty()) {
      refusal = "the password could not be handed over: " + error;
      return false;
    }
    // The helper of the current folder by its name; else the one of the program's folder by its
    // path, whose folders' names may hold blanks and double quotes.
    int lookup = 0;
    const bool inProgramFolder = rt::findProgram(".\\EXECUTEAS.EXE", &lookup).empty() &&
                                 !rt::findProgram(ProgramFolder() + "EXECUTEAS.EXE", &lookup, rt::NameOrigin::Own).empty();
    std::string line = (inProgramFolder ? rt::programArgument(ProgramFolder() + "ExecuteAs") : std::string("ExecuteAs")) +
                       " u=" + rt::commandArgument(user) + " PASSWORDFILE=" + rt::commandArgument(passwordFile) +
                       " d=" + rt::commandArgument(domain) + " ";
    if (s.showMode != 1) line += "show=" + std::to_string(s.showMode) + " ";
    command = line + command;
    setStatus("*User=" + user + "*");
  }
  s.timeoutSeconds = r.TimeElapsed;
  if (files::SCRIPT.TRANSLATEFILENAMES) {
    folder = ExpandVariables(folder);
    command = ExpandCommandLine(command);
  }
  r.Command = command;  // what the queue viewer shows: its first 255 bytes
  r.Path = folder;      // the same
  e.COMMAND = command;
  e.FOLDER = folder;
  s.command = command;
  return true;
}

void finishProgramWait(ScriptEntry& e, bool withExitCode, int code) {
  const rt::ProcessHandle h = e.RECORD.ID;
  if (withExitCode) {
    SetVariable(std::to_string(code), "ExitCode" + files::EXTRACTFILENAME(preparedCommand(e)));
    SetVariable(std::to_string(code), "ExitCode");
    debugLog("[EXITCODE] = " + std::to_string(code), "Set Value");
    // A companion that failed says so: its own message in the log, whole, and its task's run
    // marked. One that worked may have something to tell (the settings a restore replaced).
    const std::string command(preparedCommand(e));
    if (const std::string step = companionStep(command); !step.empty()) {
      const int pid = h > 32 ? rt::programPid(h) : 0;
      if (code != 0) {
        WriteLogWhole(companionFailureText(command, preparedFolder(e), code, pid), "Script:  " + step);
        (void)MarkTaskRunFailed(e.TASKID, e.QUEUEDDATE, e.QUEUEDTIME, "(" + step + " failed!) ");
      } else if (const std::string note = companionNote(command, pid); !note.empty()) {
        WriteLogWhole(step + ": " + note, "Script:  " + step);
      }
    }
  }
  if (files::LOG.ALLEXITCODES || h <= 32) return;
  for (int i = 1; i <= ProgramExitQueue.RECORDS(); ++i) {
    if (ProgramExitQueue.at(i).HPROCESS != h) continue;
    (void)ProgramExitQueue.GET(i);
    (void)ProgramExitQueue.DELETE();
    rt::closeProgram(h);
    return;
  }
}

// --- Send Keys ---------------------------------------------------------------------------------

// Waits SCRIPT.DELAYLEN centiseconds in ten slices, the program's windows answering meanwhile;
// ends early when the clock went back past the start of the wait (midnight) or the scripts were
// stopped. False when they were stopped.
bool pace(unsigned stops) {
  const int32_t start = rt::CLOCK();
  const int sliceMs = files::SCRIPT.DELAYLEN;  // a tenth of DELAYLEN × 10 ms
  for (int i = 0; i < 10; ++i) {
    ui::pauseFor(sliceMs);
    if (ScriptStops() != stops) return false;
    if (rt::CLOCK() < start) return true;
  }
  return true;
}

// A box of the step `head`: shown once, it holds its script (the step stays at the head) until
// answered, and nothing else: the tick, the other tasks and the program's windows go on. The
// answer once given, 0 while the box waits.
int scriptBox(const ScriptEntry& head, const std::function<void(std::function<void(int)>)>& show) {
  ScriptState& s = st();
  const bool same = s.boxAnswer && s.boxStops == ScriptStops() && s.boxTask == head.RECORD.ID &&
                    s.boxSequence == head.RECORD.Sequence && s.boxDate == head.DATE && s.boxTime == head.TIME;
  if (!same) {
    // A box left by a step that is gone (the scripts were stopped) holds nothing any more.
    auto answer = std::make_shared<int>(0);
    s.boxAnswer = answer;
    s.boxTask = head.RECORD.ID;
    s.boxSequence = head.RECORD.Sequence;
    s.boxDate = head.DATE;
    s.boxTime = head.TIME;
    s.boxStops = ScriptStops();
    show([answer](int a) { *answer = a != 0 ? a : -1; });
  }
  const int answer = *s.boxAnswer;
  if (answer == 0) {
    s.keep = true;
    return 0;
  }
  s.boxAnswer.reset();
  return answer < 0 ? 0 : answer;
}

void stepTrayIcon() {
  static constexpr const char* kIcons[] = {"busykey.ico",  "busykey2.ico", "busykey3.ico", "busykey4.ico",
                                           "busykey2.ico", "busykey4.ico", "busykey.ico",  "busykey3.ico"};
  static size_t next = 0;
  if (scriptServices().changeTrayIcon) scriptServices().changeTrayIcon(kIcons[next]);
  next = (next + 1) % std::size(kIcons);
}

}  // namespace

// --- the handlers ---------------------------------------------------------------------------

void DisplayMessageItem() {
  const ScriptEntry e = readHead();
  const files::ScriptingRec& r = e.RECORD;
  const std::string text = ExpandVariables(r.DDEApplicationName.view());
  const std::string title = ExpandVariables(r.DDEApplicationTopic.view());
  if (r.SecondsToWait == 0) {
    // Shown as a task's reminder is, whole: a window holds any length, so neither the title nor
    // the text goes through the task record's 40 and 4,096 bytes. No alarm sounds.
    ReminderText reminder;
    reminder.title = title;
    reminder.message = text;
    reminder.modal = files::MSG.USEMODAL != 0;
    if (services().showReminder)
      services().showReminder(reminder);  // a message box when no reminder window is free
    else
      (void)ui::MESSAGE(reminder.message, reminder.title);
    return;
  }
  if (!r.FocusOnWindow.isBlank()) {
    const std::string buttons(r.FocusOnWindow.clipped());
    const int answer = scriptBox(e, [&](std::function<void(int)> answered) {
      ui::MESSAGELATER(text, title, ui::Icon::Question, buttons, 0, std::move(answered));
    });
    if (answer == 0) return;
    st().response = answer;
    SetVariable(std::to_string(answer), "RESPONSE");
    WriteLog(std::to_string(answer), "User Response");
    return;
  }
  (void)scriptBox(e, [&](std::function<void(int)> answered) {
    ui::MESSAGELATER(text, title, ui::Icon::None, ui::BUTTON::Ok, 0, std::move(answered));
  });
}

void ExitScriptItem() {
  do {
    CompleteScriptStep();
  } while (ActiveScriptQueue.RECORDS() > 0 && actionOf(ActiveScriptQueue.at(1)) != kEndMarker);
  if (ActiveScriptQueue.RECORDS() == 0) {
    st().keep = true;
    return;
  }
  ScriptLoopStack.FREE();  // the end marker's own work; it is logged and completed next
  ReleaseScriptPrograms();
}

void StartProgramItem() {
  ScriptState& s = st();
  const ScriptEntry written = readHead();
  ScriptEntry e = written;
  std::string passwordFile, refusal;
  if (!PrepareProgramCommand(e, passwordFile, refusal)) {
    WriteLog("Not run: " + refusal, "Run As");
    return;
  }
  const files::ScriptingRec& r = e.RECORD;
  RunOptions o;
  rt::ProcessHandle handle = 0;
  o.handle = &handle;
  o.folder = preparedFolder(e);
  if (!s.wait && s.priority == 2 && s.showMode == 1 && r.DDEApplicationTopic.isBlank()) {
    debugLog(commandShownName(s.command), "Debug - Simple Run");
  } else {
    o.normalWindow = false;
    o.show = s.showMode;
    o.normalPriority = false;
    o.priority = s.priority;
    if (r.DDEApplicationTopic.isBlank() || s.wait) {
      debugLog(commandShownName(s.command), "Debug - No Operation Sent");
    } else {
      o.openVerb = false;
      o.verb = r.DDEApplicationTopic.str();
      debugLog(commandShownName(s.command), "Debug - Full Command Sent");
    }
  }
  (void)RunTaskProgram(s.command, o);  // a failed start is reported there and in ExitCode
  if (!passwordFile.empty() && handle == 0) {
    std::error_code ignored;  // the run-as program did not start, so nobody reads it
    std::filesystem::remove(passwordFile, ignored);
  }
  // The last program of an earlier script is let go; this script's own stay known to Close Program
  // until it ends.
  bool ownedByScript = false;
  for (const StartedProgram& p : s.started) ownedByScript = ownedByScript || p.handle == s.processHandle;
  if (s.processHandle != 0 && s.processHandle != handle && !ownedByScript) rt::closeProgram(s.processHandle);
  s.processHandle = handle;
  NoteStartedProgram(handle, s.command);
  if (!s.wait) return;

  // Wait for the program: the step is saved as if completed (as written, for the next pass of a
  // loop), then becomes "Wait for Program End", which names the command that ran.
  if (ActiveScriptQueue.RECORDS() == 0) return;  // the scripts were stopped while it started
  if (ScriptLoopStack.RECORDS() > 0) {
    ScriptLoopStack.buf = written;
    ScriptLoopStack.ADD();
  }
  if (s.timeoutSeconds > 0) {
    int32_t date = rt::TODAY(), time = rt::CLOCK() + s.timeoutSeconds * 100;
    files::FIXDATE(date, time);
    e.RECORD.NextTaskID = date;
    e.RECORD.TimeElapsed = time;
  } else {
    e.RECORD.NextTaskID = 0;
    e.RECORD.TimeElapsed = 0;
  }
  e.RECORD.Action = a::kWaitForProgramEnd;
  e.RECORD.ID = handle;
  writeHead(e);
  s.keep = true;
}

void WaitForProgramEndItem() {
  ScriptEntry e = readHead();
  const rt::ProcessHandle h = e.RECORD.ID;
  if (h == 0) {
    WriteLog("No process ID", "Get Exit Code Failed");
    return;
  }
  int code = 0;
  if (!rt::programExitCode(h, code)) {
    SetVariable("-1 Process " + std::to_string(h) + " not found",
                "ExitCode" + files::EXTRACTFILENAME(preparedCommand(e)));
    WriteLog("Process information no longer available from operating system.", "Get Exit Code Failed");
    finishProgramWait(e, false, 0);
    return;
  }
  if (code != rt::winerr::StillActive) {
    finishProgramWait(e, true, code);
    return;
  }
  const bool hasDeadline = e.RECORD.TimeElapsed != 0;
  if (!hasDeadline ||
      files::COMPAREDATE(rt::TODAY(), rt::CLOCK(), e.RECORD.NextTaskID, e.RECORD.TimeElapsed) != 1) {
    st().keep = true;
    return;
  }
  // Timed out: the program runs on; Close Program can still end it.
  if (h != st().processHandle) finishProgramWait(e, false, 0);
}

void SendKeystrokesItem() { SendKeystrokes(readHead().RECORD.Keystrokes.clipped()); }

void SendKeystrokes(std::string_view keys) {
  std::string text(keys);
  const size_t perSend = files::KEYS.MAXCHARSPERSEND > 0 ? files::KEYS.MAXCHARSPERSEND : 7;
  const unsigned stops = ScriptStops();
  BeginTyping();
  struct End {
    ~End() { EndTyping(); }
  } end;
  while (!text.empty()) {
    if (!pace(stops)) return;  // Stop Active Scripts while it typed: the rest is not typed
    if (TypingStopped()) return;  // another program took the focus: logged where it was seen
    stepTrayIcon();
    const size_t open = text.find('[');
    if (open == std::string::npos) {
      SendText(text);
      break;
    }
    if (open == 0) {
      text.erase(0, 1);
      const size_t close = text.find(']');
      if (close == std::string::npos) continue;
      PositionMouseTarget(std::string_view(text).substr(0, close));
      text.erase(0, close + 1);
      continue;
    }
    const size_t n = rt::utf8CutLength(text, std::min(open, perSend));
    SendText(std::string_view(text).substr(0, n == 0 ? open : n));
    text.erase(0, n == 0 ? open : n);
  }
}

void DDEItem() {
  const files::ScriptingRec& r = readHead().RECORD;
  WriteLog("Not available on this system: " + r.DDEApplicationName.str() + " " + r.DDEApplicationTopic.str(), "DDE");
}

void SelectDesktop(std::string_view name) {
  if (name.empty()) {
    if (!os::showDesktop(true)) WriteLog("The window manager cannot show the desktop", "Desktop failed");
    return;
  }
  const std::vector<std::string> names = os::desktopNames();
  if (names.empty()) {
    WriteLog("The window manager keeps no workspaces: " + std::string(name), "Desktop failed");
    return;
  }
  std::string why;
  const int index = WorkspaceNamed(names, name, why);
  if (index < 0)
    WriteLog(why, "Desktop failed");
  else if (!os::switchDesktop(index))
    WriteLog("The window manager did not show " + std::string(name), "Desktop failed");
}

int WorkspaceNamed(const std::vector<std::string>& names, std::string_view name, std::string& why) {
  for (size_t i = 0; i < names.size(); ++i)
    if (names[i] == name) return int(i);
  // The name in another case: only where it leaves no doubt which workspace is meant.
  const std::string folded = rt::UPPER(name);
  std::vector<size_t> alike;
  for (size_t i = 0; i < names.size(); ++i)
    if (rt::UPPER(names[i]) == folded) alike.push_back(i);
  if (alike.size() == 1) return int(alike.front());
  if (alike.size() > 1) {
    why = "No workspace is named " + std::string(name) + "; the names of several differ from it in case alone:";
    for (size_t i : alike) why += " " + names[i];
    return -1;
  }
  if (!name.empty() && name.find_first_not_of("0123456789") == std::string_view::npos && name.size() <= 4) {
    const int number = std::stoi(std::string(name));
    if (number >= 1 && number <= int(names.size())) return number - 1;
  }
  why = "No workspace is named " + std::string(name);
  return -1;
}

void SystemActionItem() {
  const files::ScriptingRec r = readHead().RECORD;
  const std::string kind(r.DDEType.clipped());
  if (kind == "Reboot") {
    if (!systemRequest(SystemAction::Reboot)) WriteLog("Check privileges", "Reboot failed");
  } else if (kind == "Logoff") {
    if (!systemRequest(SystemAction::LogOff)) WriteLog("Check privileges", "Logoff failed");
  } else if (kind == "Shutdown") {
    if (!systemRequest(SystemAction::ShutDown)) WriteLog("Check privileges", "Shutdown failed");
  } else if (kind == "Desktop") {
    SelectDesktop(r.Command.clipped());
  } else if (kind == "Reboot as" || kind == "Logon as") {
    // Logging on as another user is the display manager's, set up by root; rebooting without
    // the change of user would not do what the step asks.
    WriteLog("Not available on this system", kind);
  } else if (kind == "Stop Service" || kind == "Start Service") {
    const std::string line = std::string("systemctl --no-ask-password ") + (kind == "Stop Service" ? "stop " : "start ") +
                             std::string(r.Command.clipped());
    if (services().runNoWait)
      (void)services().runNoWait(line);
    else
      rt::RUN(line);
  }
}

void SetFocusItem() {
  const files::ScriptingRec& r = readHead().RECORD;
  const os::WindowId w = FindWindowByPattern(r.FocusOnWindow.clipped(), r.WaitForWindow.clipped(), false);
  if (windowFound(w))
    focusWindow(w, r.WaitForWindow.view());
  else
    debugLog(r.FocusOnWindow.str() + " Failed Set Focus", "Debug");
}

void FileActionsItem() {
  const files::ScriptingRec r = readHead().RECORD;
  st().lastResult = FileActions(r.DDEType.view(), r.Command.view(), r.Path.view(), r.DDEApplicationName.view(),
                                r.DDEApplicationTopic.view());
  setStatus("; " + std::to_string(st().lastResult));
}

void SendEmailItem() {
  const ScriptEntry head = readHead();
  std::optional<AttendedSend> watched;
  if (head.BYHAND) watched.emplace();
  const int32_t result = sendMessageRecord(head.RECORD.EmailID);
  st().lastResult = result;
  SetVariable(std::to_string(result), "EmailExitCode");
  setStatus("; " + std::to_string(result));
}

void SetValueItem() {
  ScriptEntry e = readHead();
  files::ScriptingRec& r = e.RECORD;
  std::string kind(r.DDEType.clipped());
  if (kind != "Set value" && kind != "Set reserved value" && kind != "Set value from INI" && kind != "Set INI from value") {
    kind = "Set value";
    r.DDEType = kind;
    r.DDEApplicationName.clear();
    r.DDEApplicationTopic.clear();
    writeHead(e);
  }
  if (kind == "Set value" || kind == "Set reserved value") {
    SetVariable(r.Command.clipped(), r.Path.clipped());
    return;
  }
  const std::string section = ExpandVariables(r.DDEApplicationTopic.view());
  const std::string key = ExpandVariables(r.Command.view());
  const std::string file = ExpandVariables(r.DDEApplicationName.view());
  // The file the user named is taken exactly as named: one whose name differs only in case is
  // another file, neither read nor written.
  if (kind == "Set value from INI") {
    SetVariable(rt::GETINI(section, key, "", file, rt::NameOrigin::Given), r.Path.clipped());
  } else if (rt::Err err = rt::PUTINI(section, key, ExpandVariables(r.Path.view()), file, rt::NameOrigin::Given);
             err != rt::Err::None) {
    WriteLog(file + " [" + section + "] " + key + ": " + std::string(rt::errorText(err)), "Set Value");
  }
}

void IfValueItem() {
  const files::ScriptingRec& r = readHead().RECORD;
  const bool passed = EvaluateCondition(r.Command.view(), r.WindowTitleToCheckFor.view(), r.WaitForWindow.view()) != 0;
  setStatus(passed ? "*TRUE*" : "*FALSE*");
  testResult(passed, " *FALSE*");
}

void IfWindowItem() {
  const files::ScriptingRec& r = readHead().RECORD;
  const bool expected = rt::LOWER(r.WindowExistance.clipped()).find("exists") != std::string::npos;
  const bool found = FindWindowByPattern(r.WindowTitleToCheckFor.clipped(), r.FocusOnWindow.clipped(), false) > 0;
  testResult(found == expected);
}

void IfFileExistsItem() {
  const files::ScriptingRec r = readHead().RECORD;
  const bool expected = rt::LOWER(r.WindowExistance.clipped()).find("exists") != std::string::npos;
  const bool found = FileActions("If File Exists", r.Command.view(), r.Path.view(), r.DDEApplicationName.view(),
                                 r.DDEApplicationTopic.view()) != 0;
  testResult(found == expected);
}

void IfTimeItem() {
  const files::ScriptingRec& r = readHead().RECORD;
  const int32_t today = rt::TODAY();
  const bool before = r.SecondsToWait > today || (r.SecondsToWait == today && r.TimeElapsed > rt::CLOCK());
  const bool greater = rt::LOWER(r.IfTimeElapsed.clipped()).find("greater") != std::string::npos;
  testResult(greater ? before : !before);
}

void StartScriptItem() {
  const files::ScriptingRec r = readHead().RECORD;
  const char mode = char(rt::UPPER(rt::LEFT(r.Path.view(), 1))[0]);
  if (mode == 'I' || mode == 'A') {
    (void)StartScript(r.Command.clipped(), mode);  // a file that can't be read is reported there
    return;
  }
  // "J" replaces the queue, this step included. Any other letter replaces it too, and the first
  // loaded step then stands where this one stood: it is logged and removed unexecuted.
  if (!StartScript(r.Command.clipped(), mode)) return;
  if (mode == 'J') {
    st().keep = true;
    ScriptLoopStack.FREE();
  }
}

void WaitItem() {
  ScriptState& s = st();
  s.keep = false;
  ScriptEntry e = readHead();
  files::ScriptingRec& r = e.RECORD;
  if (r.TimeElapsed == 0) {
    int32_t date = rt::TODAY(), time = rt::CLOCK() + r.SecondsToWait * 100 - files::SCRIPT.DELAYLEN;
    files::FIXDATE(date, time);
    r.NextTaskID = date;
    r.TimeElapsed = time;
    writeHead(e);
  }
  const std::string mode = rt::LOWER(r.DDEApplicationName.clipped());
  const int cmp = files::COMPAREDATE(rt::TODAY(), rt::CLOCK(), r.NextTaskID, r.TimeElapsed);
  bool finished = false;
  if (mode == "or" || mode == "either") {
    finished = cmp == 1;
  } else if (r.SecondsToWait != 0 && cmp == -1) {
    s.keep = true;
    return;
  }
  if (!finished && !r.WaitForWindow.isBlank()) {
    const std::string pattern(r.WaitForWindow.clipped());
    const os::WindowId w = FindWindowByPattern(pattern, r.FocusOnWindow.clipped(), false);
    if (pattern.starts_with('~')) {
      if (windowFound(w)) {
        s.keep = true;
        return;
      }
    } else {
      if (!windowFound(w)) {
        s.keep = true;
        return;
      }
      focusWindow(w, r.WaitForWindow.view());
    }
  }
  debugLog("Completed wait at " + nowText(), "Debug");
}

void StartLoopItem() {
  ScriptState& s = st();
  s.keep = true;
  ScriptEntry loop = readHead();
  const std::string kind(loop.RECORD.DDEType.clipped());
  const int32_t counter = kind == "Count" ? loop.RECORD.SecondsToWait : 1;
  if (kind == "Files") ListLoopFiles(loop.RECORD.Command.view());
  loop.RECORD.NextTaskID = counter;
  SetVariable(std::to_string(counter), "OVLoopCount");
  ScriptLoopStack.buf = loop;
  ScriptLoopStack.ADD();
  WriteLog(statusOf(loop) + " " + std::string(rt::clipView(s.status)), "Script:  " + actionOf(loop));
  (void)ActiveScriptQueue.GET(1);
  (void)ActiveScriptQueue.DELETE();
  if (kind == "While" || kind == "Files") (void)TestLoop(ScriptLoopStack.RECORDS());
}

void EndLoopItem() {
  const int start = findLoopStart();
  if (start == 0) return;  // no open loop: logged and completed
  if (TestLoop(start)) return;
  // Not done: the body goes back to the head, in its former order, before this "...End Loop".
  for (int i = ScriptLoopStack.RECORDS(); i > start; --i) {
    (void)ScriptLoopStack.GET(i);
    ScriptEntry e = ScriptLoopStack.buf;
    (void)ScriptLoopStack.DELETE();
    if (actionOf(e) == a::kWait) e.RECORD.TimeElapsed = 0;  // a fresh deadline on its next look
    debugLog(statusOf(e), "Restore Script:  " + actionOf(e));
    ActiveScriptQueue.buf = e;
    ActiveScriptQueue.ADD(1);
  }
  st().keep = true;
}

void LeaveLoop() {
  if (ScriptLoopStack.RECORDS() == 0) return;
  if (findLoopStart() == 1) ScriptLoopStack.FREE();
  st().keep = true;
  // Up to and including this loop's "...End Loop"; loops nested in what is skipped count.
  int depth = 0;
  while (ActiveScriptQueue.RECORDS() > 0) {
    const std::string action = actionOf(ActiveScriptQueue.at(1));
    if (action == a::kStartLoop) ++depth;
    CompleteScriptStep();
    if (action == kEndMarker) {
      ScriptLoopStack.FREE();
      break;
    }
    if (action == a::kEndLoop && depth-- == 0) break;
  }
}

void CommentItem() {
  const files::ScriptingRec& r = readHead().RECORD;
  if (r.Command.clipped().find('[') != std::string_view::npos) setStatus("*" + ExpandVariables(r.Command.view()) + "*");
}

}  // namespace detail
}  // namespace ov::scheduler
