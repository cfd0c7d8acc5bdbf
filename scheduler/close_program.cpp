// The "Close Program" step: closes the window or program its step names, and nothing else.
//
// What the step names (its "Executable or window title") is looked for first among the programs
// its own script started, then among the windows of other programs: a program file (its whole
// path, or its file name when typed without a folder) before a window title. A step that names
// nothing closes the program its script started last. The scheduler's own windows are never
// closed, and a window is never taken because it is in front. A program of the user's is only ever
// asked to close its window; only a program the script started itself is ended when it has no
// window to close. When nothing is found the step fails: the log says so and the run is marked.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/os/window_list.h"
#include "platform/rt/process.h"
#include "platform/rt/text.h"
#include "scheduler/companion_failure.h"
#include "scheduler/detail/handlers.h"
#include "scheduler/detail/script_util.h"
#include "scheduler/event_log.h"
#include "scheduler/keystrokes.h"
#include "scheduler/program_runner.h"
#include "scheduler/script_queue.h"
#include "scheduler/script_services.h"

namespace ov::scheduler {
namespace detail {
namespace {

bool stillRuns(rt::ProcessHandle handle) {
  int code = 0;
  return handle != 0 && rt::programExitCode(handle, code) && code == rt::winerr::StillActive;
}

// The parent of process `pid`, 0 when it is gone or unknown.
long parentOf(long pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return 0;
  // "pid (name) state ppid ...": the name may hold blanks and parentheses.
  const size_t close = line.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream rest(line.substr(close + 1));
  char state = 0;
  long ppid = 0;
  rest >> state >> ppid;
  return ppid;
}

// Whether process `pid` is `root` or one that `root` started (at any depth).
bool descendsFrom(long pid, long root) {
  for (int depth = 0; pid > 1 && root > 1 && depth < 64; ++depth) {
    if (pid == root) return true;
    pid = parentOf(pid);
  }
  return false;
}

// The program file process `pid` runs, empty when it is gone or not ours to read.
std::string programFileOf(long pid) {
  if (pid <= 0) return {};
  std::error_code ec;
  std::string file = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec).string();
  if (ec) return {};
  if (file.ends_with(" (deleted)")) file.resize(file.size() - 10);
  return file;
}

// The program file a command line starts, as the program start looks it up; empty when none.
std::string commandProgramFile(std::string_view command) {
  const std::vector<std::string> args = rt::splitCommandLine(command);
  if (args.empty()) return {};
  std::error_code ec;
  const std::string found = rt::findProgram(args.front());
  if (found.empty()) return {};
  const std::filesystem::path canonical = std::filesystem::weakly_canonical(found, ec);
  return ec ? found : canonical.string();
}

// Whether `named` (as the step gives it) names program file `file`: typed with a folder, the
// whole path; without one, the file name. Case counts, and "*" and "?" make a pattern only where
// they were typed.
bool namesProgram(std::string_view named, const std::string& file) {
  if (file.empty() || named.empty()) return false;
  if (named.find('/') == std::string_view::npos) {
    const size_t slash = file.rfind('/');
    return rt::nameMatch(slash == std::string::npos ? std::string_view(file) : std::string_view(file).substr(slash + 1),
                         named);
  }
  if (rt::nameMatch(file, named)) return true;
  if (rt::isNamePattern(named)) return false;
  std::error_code ec;
  const std::filesystem::path canonical = std::filesystem::weakly_canonical(std::filesystem::path(named), ec);
  return !ec && canonical.string() == file;
}

// Whether window `w` holds a child window whose text holds `childText` (ignoring case); true for
// a blank `childText`.
bool holdsChildText(os::WindowId w, std::string_view childText) {
  const std::string child = upperClip(childText);
  if (child.empty()) return true;
  ListChildWindows(w);
  for (const WindowEntry& c : ChildWindowList)
    if (rt::UPPER(c.title).find(child) != std::string::npos) return true;
  return false;
}

// The scheduler's own windows: its frame and every window of this process.
bool isOwnWindow(os::WindowId w) {
  const os::WindowId frame = scriptServices().frameWindow ? scriptServices().frameWindow() : 0;
  return w == frame || os::windowProcess(w) == long(::getpid());
}

// A program the running script started (or the program its task started beside it).
struct Candidate {
  rt::ProcessHandle handle = 0;
  std::string command;  // as started, whole
  std::string file;     // its program file, as the start looked it up
};

std::vector<Candidate> scriptPrograms(const ScriptEntry& head) {
  std::vector<Candidate> out;
  // The program the runner started for the task whose script this is: the oldest.
  if (head.WINDOWHANDLE != 0) {
    const rt::ProcessHandle h = rt::ProcessHandle(head.WINDOWHANDLE);
    out.push_back({h, {}, programFileOf(rt::programPid(h))});
  }
  for (const StartedProgram& p : scriptState().started) out.push_back({p.handle, p.command, p.file});
  return out;
}

// The top-level windows of the program of `handle` (or of a program it started) that hold
// `childText`; `anyWindow` tells whether it has a window at all.
std::vector<os::WindowId> windowsOf(rt::ProcessHandle handle, std::string_view childText, bool& anyWindow) {
  std::vector<os::WindowId> out;
  anyWindow = false;
  const long pid = rt::programPid(handle);
  if (pid <= 0) return out;
  ListTopWindows();
  const std::vector<WindowEntry> windows = TopWindowList;
  for (const WindowEntry& w : windows) {
    if (isOwnWindow(w.handle) || !descendsFrom(os::windowProcess(w.handle), pid)) continue;
    anyWindow = true;
    if (holdsChildText(w.handle, childText)) out.push_back(w.handle);
  }
  return out;
}

// Closes the program the script started: its windows that hold `childText`, else, with no window
// at all, the program itself. False when it has windows, none of them holding that text.
bool closeStarted(const Candidate& p, std::string_view childText) {
  bool anyWindow = false;
  const std::vector<os::WindowId> windows = windowsOf(p.handle, childText, anyWindow);
  for (os::WindowId w : windows) (void)os::closeWindow(w);
  if (!windows.empty()) {
    debugLog(std::to_string(windows.size()) + " window(s) of " + commandShownName(p.command), "Close Program");
    return true;
  }
  if (anyWindow) return false;
  (void)rt::endProgram(p.handle);
  debugLog(commandShownName(p.command), "Close Program");
  return true;
}

void fail(const ScriptEntry& head, const std::string& why) {
  WriteLogWhole(why, "Close Program");
  (void)MarkTaskRunFailed(head.TASKID, head.QUEUEDDATE, head.QUEUEDTIME, "(Close Program failed!) ");
}

std::string shownName(const Candidate& p) {
  return p.command.empty() ? p.file : commandShownName(p.command);
}

}  // namespace

void NoteStartedProgram(int32_t handle, const std::string& command) {
  if (handle != 0) scriptState().started.push_back({handle, command, commandProgramFile(command)});
}

void CloseProgramItem() {
  const ScriptEntry e = readHead();
  const std::string named = rt::CLIP(e.RECORD.Command.view());
  const std::string childText(e.RECORD.Path.clipped());
  const std::vector<Candidate> own = scriptPrograms(e);

  if (named.empty()) {
    // The program this script started last, while it still runs.
    if (own.empty()) return fail(e, "Nothing to close: this script started no program");
    const Candidate& last = own.back();
    if (!stillRuns(last.handle) || !closeStarted(last, childText))
      return fail(e, "Nothing was left to close: " + shownName(last));
    return;
  }

  // A program this script started comes before any other: a script that started an editor and
  // closes it by name leaves the user's own editor alone, even when its own has ended already.
  bool namedOwn = false;
  for (auto p = own.rbegin(); p != own.rend(); ++p) {
    if (!namesProgram(named, p->file) && !namesProgram(named, programFileOf(rt::programPid(p->handle)))) continue;
    namedOwn = true;
    if (stillRuns(p->handle) && closeStarted(*p, childText)) return;
  }
  if (namedOwn) return fail(e, "Nothing was left to close: " + named);
  for (auto p = own.rbegin(); p != own.rend(); ++p) {
    if (!stillRuns(p->handle)) continue;
    bool anyWindow = false;
    // Its windows titled as the step writes the title, case and all; only where none is, those
    // whose titles differ from it in case alone.
    const std::vector<os::WindowId> windows = windowsOf(p->handle, childText, anyWindow);
    for (const bool caseCounts : {true, false}) {
      bool closed = false;
      for (os::WindowId w : windows) {
        const std::string title = os::windowTitle(w);
        if (caseCounts ? titleMatchesWithCase(named, title) : titleMatchesPattern(named, title))
          closed = os::closeWindow(w) || closed;
      }
      if (closed) return;
    }
  }

  // Another program's window: by its program file, else by its title as written (case
  // counting), else by its title in any case.
  ListTopWindows();
  const std::vector<WindowEntry> windows = TopWindowList;
  for (int pass = 0; pass <= 2; ++pass) {
    for (const WindowEntry& w : windows) {
      if (isOwnWindow(w.handle)) continue;
      const bool matches = pass == 0   ? namesProgram(named, programFileOf(os::windowProcess(w.handle)))
                           : pass == 1 ? titleMatchesWithCase(named, w.title)
                                       : titleMatchesPattern(named, w.title);
      if (!matches || !holdsChildText(w.handle, childText)) continue;
      (void)os::closeWindow(w.handle);
      debugLog(w.title, "Close Program");
      return;
    }
  }
  fail(e, childText.empty() ? "No window or program named \"" + named + "\" was found to close"
                            : "No window or program named \"" + named + "\" holding \"" + childText +
                                  "\" was found to close");
}

}  // namespace detail

void ReleaseScriptPrograms() {
  ScriptState& s = scriptState();
  for (const StartedProgram& p : s.started) {
    if (p.handle == s.processHandle) continue;  // kept for its exit code, as before
    bool reaped = false;  // one the tick reaps once it ends closes its handle itself
    for (const ProgramExitEntry& x : ProgramExitQueue) reaped = reaped || x.HPROCESS == p.handle;
    if (!reaped) rt::closeProgram(p.handle);
  }
  s.started.clear();
}

}  // namespace ov::scheduler
