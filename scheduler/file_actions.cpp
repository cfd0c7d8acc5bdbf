#include "scheduler/file_actions.h"

#include <QCoreApplication>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "datalib/date_string_functions.h"
#include "datalib/globals.h"
#include "platform/os/shell_file_op.h"
#include "platform/os/win_msg.h"
#include "platform/rt/err.h"
#include "platform/rt/file_replacement.h"
#include "platform/rt/ini.h"
#include "platform/rt/partial_file.h"
#include "platform/rt/paths.h"
#include "platform/rt/picture.h"
#include "platform/rt/text.h"
#include "platform/ui/event.h"
#include "platform/ui/host.h"
#include "platform/ui/runtime.h"
#include "platform/ui/text_list.h"
#include "platform/ui/window.h"
#include "platform/ui/window_manager.h"
#include "platform/ui/window_proc.h"
#include "scheduler/detail/script_util.h"
#include "scheduler/event_log.h"
#include "scheduler/keystrokes.h"
#include "scheduler/script_services.h"
#include "scheduler/variables.h"

namespace ov::scheduler {
namespace {

namespace fs = std::filesystem;
using detail::cut;

constexpr int64_t kShellCopySize = 999999;  // larger files go through the shell copy
constexpr unsigned kDefaultFlags = os::fof::kNoConfirmation | os::fof::kAllowUndo | os::fof::kFilesOnly |
                                   os::fof::kNoConfirmMkdir | os::fof::kNoErrorUi;
static_assert(kDefaultFlags == 1744);

struct Options {
  bool subfolders = false;  // "/S"
  bool newerOnly = false;   // "/D"
  bool rename = false;      // "/R"
};

Options optionsOf(std::string_view o1, std::string_view o2) {
  Options o;
  for (std::string_view v : {o1, o2}) {
    const std::string u = detail::upperClip(v);
    if (u == "/S") o.subfolders = true;
    if (u == "/D") o.newerOnly = true;
    if (u == "/R") o.rename = true;
  }
  return o;
}

constexpr int kRunWork = ui::EVENT::User + 1;

// Set when the user closes the status window while the action works: a copy ends after the file
// it is copying.
std::atomic<bool> g_stopRequested{false};

// The small window that shows the status lines of one file action while it works, and closes
// when the work is done.
class FileActionsWindow : public ui::WindowManager {
 public:
  explicit FileActionsWindow(std::function<int64_t()> work) : WindowManager("FileActions"), m_work(std::move(work)) {}

  ui::Level Init() override {
    ui::Window& w = window();
    w.setTitle("File Actions");
    w.at(-1, -1, 260, 90);
    m_list = w.add<ui::TextList>(0, "?Status").at(4, 4, 252, 82).feq();
    Open();
    // The close request reaches the window at once, while the work still holds its events.
    m_formerProc = static_cast<ui::ProcNumber>(w.propInt(0, ui::Prop::WndProc));
    m_closeProc = ui::registerWindowProc([this](ui::Handle h, uint32_t msg, ui::WPARAM wp, ui::LPARAM lp) {
      if (msg == ui::WM::Close) g_stopRequested = true;
      return ui::CallWindowProc(m_formerProc, h, msg, wp, lp);
    });
    w.setProp(0, ui::Prop::WndProc, m_closeProc);
    w.post(kRunWork);
    return ui::Level::Benign;
  }
  ui::Level Kill() override {
    if (m_closeProc) {
      window().setProp(0, ui::Prop::WndProc, m_formerProc);
      ui::unregisterWindowProc(std::exchange(m_closeProc, 0));
    }
    return WindowManager::Kill();
  }
  ui::Level TakeWindowEvent() override {
    if (ui::EVENT() != kRunWork) return WindowManager::TakeWindowEvent();
    ui::BusyCursor busy;
    m_result = m_work();
    SetResponse(ui::RequestCompleted);
    return ui::Level::Notify;
  }
  // A copy of many files adds a line per file: the list is given the new line only, so that
  // each line costs the same however many came before it.
  void addLine(std::string_view line) {
    if (auto* list = window().as<ui::TextList>(m_list)) {
      list->appendLines({std::string(line)});
      list->scrollTo(int(list->lines().size()));
    }
  }
  int64_t result() const { return m_result; }

 private:
  std::function<int64_t()> m_work;
  int m_list = 0;
  int64_t m_result = 0;
  ui::ProcNumber m_formerProc = 0, m_closeProc = 0;
};

FileActionsWindow* statusWindow = nullptr;  // the window of the action in progress

// ShowFileActionStatus: a status line in the window, and to the installed listener.
void status(std::string_view line) {
  if (statusWindow) statusWindow->addLine(line);
  if (scriptServices().fileActionStatus) scriptServices().fileActionStatus(line);
}

// Runs one file action behind its status window (directly where the program has no windows).
int64_t withStatusWindow(const std::function<int64_t()>& work) {
  g_stopRequested = false;
  if (!QCoreApplication::instance()) return work();
  FileActionsWindow window(work);
  FileActionsWindow* outer = std::exchange(statusWindow, &window);
  window.Run();
  statusWindow = outer;
  return window.result();
}

// Runs blocking file work on a worker thread while the GUI goes on, when there is a GUI.
void runWork(const std::function<void()>& work) {
  if (QCoreApplication::instance())
    ui::waitForWorker(work);
  else
    work();
}

// The names a step gives are its user's, Linux paths taken exactly as written, case kept ("Delete
// Report.txt" never touches report.txt; ":" and "\" are letters of a name); a pattern the user
// typed matches as rt::nameMatch matches names, case counting ("*.log" leaves KEEP.LOG).
std::string exactPath(std::string_view name) { return rt::CLIP(name); }

// The folder part of a path, with its closing "/" (empty when the path names no folder).
std::string folderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

bool existsExactly(std::string_view name) {
  std::error_code ec;
  const std::string path = exactPath(name);
  return !path.empty() && fs::exists(path, ec);
}

// A name that is not a list (a destination, a tree to copy): clipped, without the double quotes
// around it unless the file is named so.
std::string oneName(std::string_view text) {
  std::string name = rt::CLIP(rt::LEFT(text));
  if (name.size() >= 2 && name.front() == '"' && name.back() == '"' && !existsExactly(name))
    name = name.substr(1, name.size() - 2);
  return name;
}

// Says in the event log which of `names` matched nothing: such a step does nothing with them.
void logUnmatched(std::string_view kind, const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    status("Nothing matches " + name);
    WriteLog(std::string(kind) + ": no file or folder matches " + name, "File Actions");
  }
}

int shellOperation(std::string_view kind, os::ShellOp op, std::string_view from, std::string_view to, unsigned flags) {
  int result = 0;
  const std::vector<std::string> sources = os::splitNameList(from, flags);
  std::vector<std::string> targets;
  if (op != os::ShellOp::Delete) targets.push_back(oneName(to));
  std::vector<std::string> unmatched;
  runWork([&] {
    unmatched = os::namesMatchingNothing(sources, flags);
    result = os::shellFileOperation(op, sources, targets, flags, &g_stopRequested);
  });
  logUnmatched(kind, sources.empty() ? std::vector<std::string>{rt::CLIP(from)} : unmatched);
  return result;
}

unsigned flagsOf(const Options& o) {
  unsigned flags = kDefaultFlags | os::fof::kExactNames;
  if (o.subfolders) flags &= ~os::fof::kFilesOnly;
  if (o.rename) flags |= os::fof::kRenameOnCollision;
  return flags;
}

std::string withSlash(std::string folder) {
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

bool isFolder(const std::string& path) {
  std::error_code ec;
  return !path.empty() && fs::is_directory(exactPath(path), ec);
}

// `listed` holds the names in `out`, each once: a tree of many files is looked up in it, not in
// the list.
void listInto(const std::string& folder, const std::string& mask, bool withSubfolders, std::vector<FileListEntry>& out,
              std::unordered_set<std::string>& listed, int depth) {
  std::vector<rt::DirEntry> entries;
  const std::string base = withSlash(folder);
  if (rt::DIRECTORY(entries, base + mask, rt::ffHidden | rt::ffSystem, true) == rt::Err::None) {
    for (const rt::DirEntry& e : entries) {
      if (e.attrib & rt::ffDirectory) continue;
      std::string name = base + e.name;
      if (!listed.insert(name).second) continue;
      out.push_back({std::move(name), e.date, e.time, e.size, e.attrib});
    }
  }
  if (!withSubfolders || depth > 64) return;
  entries.clear();
  if (rt::DIRECTORY(entries, base + "*.*", rt::ffDirectory | rt::ffHidden, true) != rt::Err::None) return;
  for (const rt::DirEntry& e : entries) {
    if (!(e.attrib & rt::ffDirectory)) continue;
    std::error_code ec;
    if (fs::is_symlink(exactPath(base + e.name), ec)) continue;  // a link may lead back up the tree
    listInto(base + e.name, mask, true, out, listed, depth + 1);
  }
}

// The runtime's file copy (keeping the modification time), with the error code of a failure.
int copyOne(const std::string& from, const std::string& to, unsigned flags, int64_t size) {
  if (size > kShellCopySize) {
    int result = 0;
    runWork([&] {
      result = os::shellFileOperation(os::ShellOp::Copy, {from}, {to}, flags | os::fof::kMultiDestFiles, &g_stopRequested);
    });
    return result;
  }
  std::error_code ec;
  const fs::path target = exactPath(to);
  if (!fs::is_directory(target.parent_path(), ec)) {
    rt::setError(rt::Err::NoPath, to);
    return os::winerr::kPathNotFound;
  }
  // Copied beside the target (beside the file a link leads to) and put in its place once whole:
  // a copy that does not fit leaves the file it would have replaced as it was, and no part of itself.
  fs::path place = target;
  if (fs::is_symlink(fs::symlink_status(target, ec)) && fs::exists(target, ec))
    if (fs::path leadsTo = fs::canonical(target, ec); !ec) place = leadsTo;
  ec.clear();
  std::string temp;
  const int fd = rt::makePartial(place.string(), temp);
  if (fd >= 0) ::close(fd);
  if (fd >= 0 && fs::copy_file(exactPath(from), temp, fs::copy_options::overwrite_existing, ec)) {
    const auto when = fs::last_write_time(exactPath(from), ec);
    if (!ec) fs::last_write_time(temp, when, ec);
    ec.clear();
    if (::rename(temp.c_str(), place.c_str()) == 0) return 0;
    ec.assign(errno, std::generic_category());
  } else if (fd < 0) {
    ec.assign(errno, std::generic_category());
  }
  if (fd >= 0) (void)::unlink(temp.c_str());
  rt::setError(rt::Err::NoAccess, to);
  return os::winErrorFromErrno(ec.value());
}

void debugIni(std::string_view key, std::string_view value) {
  if (files::DEBUG.ACTIVE) (void)rt::PUTINI("Settings", key, value, ".\\DEBUG.INI");  // a debugging aid only
}

int32_t CopyMoveFiles(const std::string& sourceIn, const std::string& destinationIn, const Options& o) {
  const std::string source = oneName(sourceIn), destination = oneName(destinationIn);
  const unsigned flags = flagsOf(o);
  debugIni("Subfolders", o.subfolders ? "1" : "0");
  debugIni("Date", o.newerOnly ? "1" : "0");
  debugIni("RenameOnCollision", o.rename ? "1" : "0");
  debugIni("CopyMove", "Copy");
  status("Searching " + source);
  const std::vector<FileListEntry> sources = ListDirectoryTree(source, o.subfolders);
  debugIni("Source", std::to_string(sources.size()));
  if (sources.empty()) {
    logUnmatched("Copy", {source});
    debugIni("ReturnValue", "-1");
    return -1;
  }
  status("Searching " + destination);
  std::vector<FileListEntry> targets = ListDirectoryTree(destination, o.subfolders);
  if (targets.empty()) {
    const int result = shellOperation("Copy", os::ShellOp::Copy, source, destination, flags);
    if (!o.subfolders || g_stopRequested) {
      debugIni("ReturnValue", std::to_string(result));
      return result;
    }
    targets = ListDirectoryTree(destination, o.subfolders);
  }
  debugIni("Destination", std::to_string(targets.size()));

  // The part of the source names that the targets replace by the destination folder.
  const std::string& first = sources.front().name;
  const std::string& last = sources.back().name;
  size_t common = 0;
  while (common < first.size() && common < last.size() && first[common] == last[common]) ++common;
  std::string base1 = first.substr(0, common);
  const size_t slash = base1.rfind('/');
  base1 = slash == std::string::npos ? exactPath(source) : base1.substr(0, slash + 1);
  const std::string base2 = withSlash(isFolder(destination) || targets.empty()
                                          ? exactPath(destination)
                                          : folderOf(exactPath(destination)));
  debugIni("Base1", base1);
  debugIni("Base2", base2);

  // /D compares each source with the destination's file of its name: looked up by name, the
  // first of the listing where a name came twice.
  std::unordered_map<std::string_view, const FileListEntry*> targetByName;
  if (o.newerOnly) {
    targetByName.reserve(targets.size());
    for (const FileListEntry& t : targets) targetByName.emplace(t.name, &t);
  }

  int32_t result = 0;
  for (const FileListEntry& f : sources) {
    const std::string target = base2 + (f.name.size() > base1.size() ? f.name.substr(base1.size()) : std::string());
    if (o.newerOnly) {
      const auto found = targetByName.find(target);
      const FileListEntry* existing = found == targetByName.end() ? nullptr : found->second;
      const bool newer = !existing || f.date > existing->date || (f.date == existing->date && f.time > existing->time);
      if (!newer) {
        status("Skipping " + f.name);
        debugIni("Skipped", f.name);
        continue;
      }
    }
    status(f.name + "->" + target);
    int code = copyOne(f.name, target, flags, f.size);
    if ((code == os::winerr::kCancelled && !g_stopRequested) || code == os::winerr::kPathNotFound) {
      (void)CreateDirectoryPath(folderOf(target));
      code = copyOne(f.name, target, flags, f.size);
    }
    if (code != 0 && result == 0) result = code;
    if (code == 0) debugIni("Copied", f.name);
    if (QCoreApplication::instance()) ui::processEvents();
    // Closing the window ends the copy here; a copy that did not finish does not answer success.
    if (g_stopRequested) {
      if (result == 0) result = os::winerr::kCancelled;
      break;
    }
  }
  debugIni("ReturnValue", std::to_string(result));
  return result;
}

int32_t RunFileOperation(const std::string& kind, const std::string& source, const std::string& destination,
                         const Options& o) {
  const unsigned flags = flagsOf(o);
  if (kind == "Copy") {
    if (o.newerOnly || (o.subfolders && source.find("*.*") == std::string::npos))
      return CopyMoveFiles(source, destination, o);
    return shellOperation(kind, os::ShellOp::Copy, source, destination, flags);
  }
  if (kind == "Move") return shellOperation(kind, os::ShellOp::Move, source, destination, flags);
  if (kind == "Rename") return shellOperation(kind, os::ShellOp::Rename, source, destination, flags);
  if (kind == "Delete") return shellOperation(kind, os::ShellOp::Delete, source, {}, flags & ~os::fof::kAllowUndo);
  return shellOperation(kind, os::ShellOp::Delete, source, {}, flags | os::fof::kAllowUndo);  // Recycle
}

const FileListEntry* firstMatch(std::string_view path, std::vector<FileListEntry>& list) {
  list = ListDirectoryTree(path, false);
  return list.empty() ? nullptr : &list.front();
}


}  // namespace

std::vector<FileListEntry> ListDirectoryTree(std::string_view specIn, bool withSubfolders) {
  const std::string spec = exactPath(rt::LEFT(specIn));
  std::string folder, mask;
  if (spec.empty()) {
    folder = ".";
    mask = "*.*";
  } else if (isFolder(spec)) {
    folder = spec;
    mask = "*.*";
  } else {
    const size_t slash = spec.rfind('/');
    folder = slash == std::string::npos ? "." : spec.substr(0, slash == 0 ? 1 : slash);
    mask = slash == std::string::npos ? spec : spec.substr(slash + 1);
  }
  std::vector<FileListEntry> out;
  std::unordered_set<std::string> listed;
  listInto(folder == "." ? std::string() : folder, mask, withSubfolders, out, listed, 0);
  // Case-blind, and names equal so (a.txt and A.txt, or "a.txt" and "a.txt ") by their bytes: the
  // same folder always lists in the same order, so "the first match" of a pattern is always the same file.
  std::sort(out.begin(), out.end(), [](const FileListEntry& a, const FileListEntry& b) {
    const int c = rt::compareText(a.name, b.name, true);
    return c != 0 ? c < 0 : a.name < b.name;
  });
  return out;
}

int32_t CreateDirectoryPath(std::string_view pathIn) {
  const std::string path = exactPath(pathIn);
  if (path.empty()) return 0;
  std::error_code ec;
  fs::create_directories(path, ec);  // the answer is whether the folder is there afterwards
  return isFolder(path) ? 1 : 0;
}

int32_t RemoveDirectoryPath(std::string_view pathIn) {
  const std::string path = exactPath(pathIn);
  if (path.empty()) return 0;
  std::error_code ec;
  if (fs::is_directory(fs::symlink_status(path, ec))) fs::remove(path, ec);  // an empty folder only
  return existsExactly(path) ? 0 : 1;
}

int32_t GetFileDate(std::string_view path) {
  std::vector<FileListEntry> list;
  const FileListEntry* f = firstMatch(path, list);
  return f ? f->date : 0;
}

int32_t GetFileTime(std::string_view path) {
  std::vector<FileListEntry> list;
  const FileListEntry* f = firstMatch(path, list);
  return f ? f->time : 0;
}

int64_t GetFileSize(std::string_view path) {
  std::vector<FileListEntry> list;
  const FileListEntry* f = firstMatch(path, list);
  return f ? f->size : 0;
}

int32_t ListWindowsForLog(std::string_view fileName) {
  ListTopWindows();
  // The list replaces the file whole, once it is all written: the old list stays when it fails.
  rt::FileReplacement file(exactPath(fileName));
  if (!file.open()) {
    rt::setError(rt::Err::NoAccess, fileName, file.error());
    return 0;
  }
  // One fixed-width line per window: title (40), handle (12), child text (40), child class (20),
  // child handle (12). A title or class name longer than its column widens that column for the
  // whole list: each name is listed whole, and the columns stay aligned.
  using Row = std::array<std::string, 5>;
  std::vector<Row> rows;
  // Children of a window class named "...Win..." join the list as windows of their own.
  for (size_t i = 0; i < TopWindowList.size(); ++i) {
    const WindowEntry parent = TopWindowList[i];
    rows.push_back({parent.title, std::to_string(parent.handle), "", "", ""});
    ListChildWindows(parent.handle);
    for (const WindowEntry& child : ChildWindowList) {
      if (child.title == "<>") continue;
      rows.push_back({"", "", child.title, child.className, std::to_string(child.handle)});
      if (child.className.find("Win") != std::string::npos)
        TopWindowList.push_back({child.handle, child.title + " (Child of " + parent.title + ")", child.className});
    }
  }
  std::array<size_t, 5> width{40, 12, 40, 20, 12};
  for (const Row& r : rows)
    for (size_t c = 0; c < width.size(); ++c) width[c] = std::max(width[c], r[c].size());
  std::ostringstream out;
  for (const Row& r : rows) {
    for (size_t c = 0; c < width.size(); ++c) out << r[c] << std::string(width[c] - r[c].size(), ' ');
    out << "\n";
  }
  const std::string text = out.str();
  if (!file.write(text.data(), text.size()) || !file.commit()) {
    rt::setError(rt::Err::FileSystem, fileName, file.error());
    return 0;
  }
  return int32_t(TopWindowList.size());
}

namespace {
int64_t perform(const std::string& kind, const std::string& source, const std::string& destination, const Options& o);
}  // namespace

int64_t FileActions(std::string_view kindIn, std::string_view sourceIn, std::string_view destinationIn,
                    std::string_view option1, std::string_view option2) {
  closeEventLog();  // so that the log itself can be copied or moved; the next line reopens it
  rt::clearError();
  const std::string source = ExpandVariables(sourceIn);
  const std::string destination = ExpandVariables(destinationIn);
  const std::string kind(rt::clipView(kindIn));
  const Options o = optionsOf(option1, option2);
  const int64_t result = withStatusWindow([&] { return perform(kind, source, destination, o); });
  SetVariable(std::to_string(rt::ERRORCODE()), "Errorcode");
  return result;
}

namespace {

int64_t perform(const std::string& kind, const std::string& source, const std::string& destination, const Options& o) {
  int64_t result = 0;
  auto publish = [&](std::string_view name) { SetVariable(std::to_string(result), name); };

  if (kind == "Copy") {
    result = RunFileOperation(kind, source, destination, o);
    publish("FileCopy");
  } else if (kind == "Rename") {
    result = RunFileOperation(kind, source, destination, o);
    publish("FileCopy");
    publish("FileRename");
  } else if (kind == "Move") {
    result = RunFileOperation(kind, source, destination, o);
    publish("FileMove");
  } else if (kind == "Delete" || kind == "Recycle") {
    result = RunFileOperation(kind, source, destination, o);
    publish("FileDelete");
  } else if (kind == "Make Directory") {
    result = CreateDirectoryPath(source);
    publish("DirCreate");
  } else if (kind == "Remove Directory") {
    result = RemoveDirectoryPath(source);
    publish("DirRemove");
  } else if (kind == "Get File Date") {
    result = GetFileDate(source);
    SetVariable(files::FMTYYYYMMDD(result), "FileDate");
  } else if (kind == "Get File Time") {
    result = GetFileTime(source);
    SetVariable(rt::FORMAT(double(result), "@t05"), "FileTime");
  } else if (kind == "Get File Size") {
    result = GetFileSize(source);
    SetVariable(std::to_string(result), "FileSize");
  } else if (kind == "Log Windows") {
    result = ListWindowsForLog(source);
  } else if (kind == "File Exists" || kind == "If File Exists") {
    result = (existsExactly(source) || !ListDirectoryTree(source, false).empty()) ? 1 : 0;
    publish("FileExists");
  }
  return result;
}

}  // namespace

}  // namespace ov::scheduler
