/*
 * Runs copy, move, rename and delete on lists of names and returns the shell layer's result code.
 * The four operations meet in run, which applies the defaults if Init was never called, splits the
 * texts into SOURCE and TARGET and waits for the work to end. FFLAGS carries over from call to
 * call. The folder picker uses none of this state.
 */
#include "datalib/sys_sh_file_op_class.h"

#include <QCoreApplication>

#include <algorithm>

#include "platform/os/shell_file_op.h"
#include "platform/rt/fixed_string.h"
#include "platform/rt/paths.h"
#include "platform/rt/text.h"
#include "platform/ui/host.h"
#include "platform/ui/prop.h"
#include "platform/ui/runtime.h"
#include "platform/ui/window.h"

namespace ov::files {

void SysShFileOpClass::Init(uint8_t renameOnCollision) {
  INITIALIZED = 1;
  SOURCE = {"*.*"};
  TARGET = {"*.*"};
  ui::Window* w = ui::currentWindow();
  HWND = w ? static_cast<int32_t>(w->handle()) : 0;
  WFUNC = FO_COPY;
  FFLAGS = kDefaultFlags;
  if (renameOnCollision == 1) FFLAGS |= os::fof::kRenameOnCollision;
}

std::vector<std::string> SysShFileOpClass::ConvertMulti(std::string_view list) {
  std::string text(rt::clipView(list));
  // The length 3 makes the NUL part of the set. The separator is looked for in the text because
  // the split names no longer show it: "a.txt|" stays as written, while plain "a.txt" gets its
  // full path.
  const bool several = text.find_first_of(std::string_view(";|\0", 3)) != std::string::npos;
  std::replace(text.begin(), text.end(), '\0', '|');  // a NUL separates names as "|" does
  std::vector<std::string> names = os::splitNameList(text);
  if (several || names.size() != 1) return names;
  std::string& one = names.front();
  if (one.find_first_of("*?\\/\"") == std::string::npos) {
    // An empty result keeps the name as given.
    std::string full = rt::LONGPATH(one);
    if (!full.empty()) one = full;
  }
  return names;
}

void SysShFileOpClass::Assign(std::string_view source, std::string_view target) {
  SOURCE = ConvertMulti(source);
  TARGET = ConvertMulti(target);
}

int SysShFileOpClass::run(uint32_t op, std::string_view source, std::string_view target) {
  if (INITIALIZED == 0) Init(0);
  Assign(source, target);
  WFUNC = op;
  // The work uses its own copies, since other windows' events can run meanwhile and change the
  // members. The lambda refers to these locals, so run may not return before it has finished.
  std::vector<std::string> from = SOURCE, to = TARGET;
  unsigned flags = FFLAGS;
  int result = 0;
  auto work = [&] { result = os::shellFileOperation(static_cast<os::ShellOp>(op), from, to, flags); };
  // Other windows go on while the files are copied; without an event loop it simply runs here.
  if (QCoreApplication::instance())
    ui::waitForWorker(work);
  else
    work();
  return result;
}

int SysShFileOpClass::Copy(std::string_view source, std::string_view target) { return run(FO_COPY, source, target); }
int SysShFileOpClass::Move(std::string_view source, std::string_view target) { return run(FO_MOVE, source, target); }
int SysShFileOpClass::Rename(std::string_view source, std::string_view newName) {
  return run(FO_RENAME, source, newName);
}

int SysShFileOpClass::Delete(std::string_view list, uint8_t useRecycleBin) {
  // Comes before the flag change; otherwise the Init in run would put FFLAGS back to the defaults.
  if (INITIALIZED == 0) Init(0);
  FFLAGS |= os::fof::kAllowUndo;
  if (useRecycleBin == 0) FFLAGS &= ~os::fof::kAllowUndo;
  return run(FO_DELETE, list, list);
}

std::string SysShFileOpClass::GetFolder(std::string_view title, std::string_view start, int32_t /*flags*/) {
  std::string folder(rt::clipView(start));
  std::string t(rt::clipView(title));
  t = t.substr(0, rt::utf8CutLength(t, 259));
  if (folder.empty()) folder = rt::PATH();
  if (!ui::FILEDIALOG(t, folder, {}, ui::FILE_::Directory)) return {};
  return folder;
}

std::string SysShFileOpClass::GetFolder(std::string_view title) { return GetFolder(title, rt::SHORTPATH(rt::PATH()), 1); }

void SysShFileOpClass::FolderDialog(std::string_view title, std::string& folder, int32_t flags) {
  // Cancelling gives an empty text, which leaves folder as it was.
  std::string chosen = GetFolder(title, folder, flags);
  if (!chosen.empty()) folder = chosen;
}

}  // namespace ov::files
