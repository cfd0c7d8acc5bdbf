/*
 * Drives the zip library for a backup and for a restore: it gathers archive name, patterns and
 * flags, passes them on, and turns a negative result into a message box or quiet log lines. The
 * order is Init, the setters, Run, Finish, Kill; Init wipes the names, patterns and flags, so
 * settings made before it are lost. Progress takes two steps through ProgressBinding: the
 * library's reports are only stored under a mutex, and show() later carries them to the window's
 * controls. Zip and unzip each have a binding of their own.
 */
#include "backup/backup_zip_class.h"

#include <iostream>
#include <unordered_set>

#include "backup/zip_error_text.h"
#include "platform/rt/paths.h"
#include "platform/rt/text.h"
#include "platform/ui/host.h"
#include "platform/ui/prop.h"
#include "platform/ui/text_list.h"
#include "platform/ui/window.h"

namespace ov::backup {
namespace {

void stderrLog(const std::string& line) { std::cerr << line << std::endl; }
void (*g_quietLog)(const std::string&) = stderrLog;

// An older library only brings a warning; Init carries on with it.
constexpr long kOldestLibrary = 2600;

// Cuts blanks at the end only, not tabs or leading blanks; a text of nothing but blanks becomes
// "".
std::string clip(std::string_view s) {
  size_t end = s.find_last_not_of(' ');
  return end == std::string_view::npos ? std::string() : std::string(s.substr(0, end + 1));
}

std::string trim(std::string_view s) {
  size_t start = s.find_first_not_of(' ');
  if (start == std::string_view::npos) return {};
  return clip(s.substr(start));
}

// Builds the readable form of a pattern list: *.TPS and then my file.txt give *.TPS "my file.txt".
// Run does not use this text; it hands the library the separate pattern vectors.
void appendSpec(std::string& list, std::string_view pattern) {
  std::string item = specItem(pattern);
  if (list.empty())
    list = item;
  else
    list += " " + item;
}

// The code's explanation goes to the log only; a box shows just the text, which therefore has to
// name the code itself.
void showOrLog(bool quiet, std::string_view text, std::string_view caption, ui::Icon icon, long code) {
  if (quiet) {
    quietLog(std::string(caption) + ": " + std::string(text) + " (" + ZipErrorText(code) + ")");
    return;
  }
  ui::MESSAGE(text, caption, icon);
}

}  // namespace

// Null brings back standard error, so g_quietLog can be called without a check.
void setQuietLog(void (*log)(const std::string& line)) { g_quietLog = log ? log : stderrLog; }
// "|" starts a new line in a message box; the quiet log gets one plain line per box line.
void quietLog(const std::string& text) {
  // "a|b" is logged as two lines, a text without a bar as one, and an empty text still as one
  // empty line.
  size_t start = 0;
  for (size_t bar = text.find('|'); bar != std::string::npos; bar = text.find('|', start)) {
    g_quietLog(text.substr(start, bar - start));
    start = bar + 1;
  }
  g_quietLog(text.substr(start));
}

// The quotes are decided after the blanks at the end are gone, so "a.txt " stays unquoted while
// "my file.txt" gets them.
std::string specItem(std::string_view pattern) {
  std::string item = clip(pattern);
  if (item.find(' ') != std::string::npos) item = "\"" + item + "\"";
  return item;
}

// ---- progress -----------------------------------------------------------------------------------

void ProgressBinding::bind(ui::Window* window, int progress1, int list, int fileText, int progress2,
                           std::vector<std::string>* fileQueue) {
  // Without a window the control numbers become 0, which show and reset take as "no such control".
  m_window = window;
  m_progress1 = window ? progress1 : 0;
  m_progress2 = window ? progress2 : 0;
  m_fileText = window ? fileText : 0;
  m_list = window ? list : 0;
  m_fileQueue = fileQueue;
  reset();
}

void ProgressBinding::unbind() {
  m_window = nullptr;
  m_progress1 = m_progress2 = m_fileText = m_list = 0;
  // The queue belongs to the caller and is emptied here, so it must live until Kill, and names
  // still wanted have to be copied before that.
  if (m_fileQueue) m_fileQueue->clear();
  m_fileQueue = nullptr;
}

void ProgressBinding::progress(long filePercent, long totalPercent) {
  std::lock_guard lock(m_mutex);
  // Only the latest percentages are kept; values that come between two looks are overwritten,
  // while file() queues each name.
  m_first = filePercent;
  m_second = totalPercent;
  m_changed = true;
}

void ProgressBinding::file(std::string_view name) {
  std::lock_guard lock(m_mutex);
  m_current = clip(name);
  m_newFiles.push_back(m_current);
  m_changed = true;
}

void ProgressBinding::show() {
  long first, second;
  std::string current;
  std::vector<std::string> added;
  {
    // The lock covers just the copying, so a thread reporting progress never waits for the
    // controls. The swap takes the new names and leaves an empty vector, so each name is delivered
    // once.
    std::lock_guard lock(m_mutex);
    if (!m_changed) return;
    m_changed = false;
    first = m_first;
    second = m_second;
    current = m_current;
    added.swap(m_newFiles);
  }
  if (!m_window) return;
  ui::Window& w = *m_window;
  if (m_progress1) w.setProp(m_progress1, ui::Prop::Progress, static_cast<int64_t>(first));
  if (m_progress2) w.setProp(m_progress2, ui::Prop::Progress, static_cast<int64_t>(second));
  // The list is filled only where there is a file text control as well.
  if (m_fileText && !added.empty()) {
    w.setProp(m_fileText, ui::Prop::Text, current);
    if (m_list && m_fileQueue) {
      // Only the new names go to the list: a job of many files must not copy the whole list at
      // every look.
      m_fileQueue->insert(m_fileQueue->end(), added.begin(), added.end());
      if (auto* list = w.as<ui::TextList>(m_list)) {
        // The queue already holds the new names here. With 3 lines shown, 2 added and 5 queued the
        // list is in step and gets the 2 appended; any other count means it has drifted, and it is
        // set anew from the queue.
        if (list->lines().size() + added.size() == m_fileQueue->size())
          list->appendLines(added);
        else
          list->setLines(*m_fileQueue);
        w.setProp(m_list, ui::Prop::Selected, static_cast<int64_t>(m_fileQueue->size()));
      }
    }
  }
}

// Drops names not yet shown, which is why Finish calls show first. The list and the file queue
// keep their contents.
void ProgressBinding::reset() {
  {
    std::lock_guard lock(m_mutex);
    m_first = m_second = 0;
    m_current.clear();
    m_newFiles.clear();
    m_changed = false;
  }
  if (!m_window) return;
  if (m_progress1) m_window->setProp(m_progress1, ui::Prop::Progress, static_cast<int64_t>(0));
  if (m_progress2) m_window->setProp(m_progress2, ui::Prop::Progress, static_cast<int64_t>(0));
  if (m_fileText) m_window->setProp(m_fileText, ui::Prop::Text, "");
}

// ---- zip ----------------------------------------------------------------------------------------

void BackupZipClass::Init(ui::Window* window, int progress1, int list, int fileText, int progress2,
                          std::vector<std::string>* fileQueue) {
  THISWINDOW = nullptr;
  LPROGRESSFEQ1 = LPROGRESSFEQ2 = LPROGRESSFEQ3 = LPROGRESSFEQ4 = 0;
  SZARCHIVENAME.clear();
  SZFILESPEC.clear();
  SZEXCFILESPEC.clear();
  m_include.clear();
  m_exclude.clear();
  LFLAG = 0;
  LCOMPRESSIONLEVEL = 0;
  LLASTERROR = 0;
  if (zip::LSZIP_VER() < kOldestLibrary)
    ui::MESSAGE("Warning: This application uses an outdated LSZip zip library. Please contact the vendor of this program.",
                "Warning", ui::Icon::Hand);
  THISWINDOW = window;
  if (window) {
    LPROGRESSFEQ1 = progress1;
    LPROGRESSFEQ2 = progress2;
    LPROGRESSFEQ3 = fileText;
    LPROGRESSFEQ4 = list;
  }
  m_binding.bind(window, progress1, list, fileText, progress2, fileQueue);
  // The binding is set up before the library learns of it, so a first report finds it ready. A
  // result of 0 means failure here, but only a message follows.
  if (zip::LSZIP_INIT(&m_binding) == 0)
    ui::MESSAGE("Error: LSZIP_INIT function failed. Message pump not available", "Error", ui::Icon::Hand);
  LCOMPRESSIONLEVEL = 6;
}

void BackupZipClass::Kill() {
  zip::LSZIP_INIT(nullptr);  // the library forgets this object's progress sink
  m_binding.unbind();
  THISWINDOW = nullptr;
  LPROGRESSFEQ1 = LPROGRESSFEQ2 = LPROGRESSFEQ3 = LPROGRESSFEQ4 = 0;
}

// Names are taken whole: a blank that ends one is a letter of it ("b.zip " is not b.zip).
void BackupZipClass::SetArchiveName(std::string_view name) { SZARCHIVENAME = name; }

// Starts the include list over; exclusions stay as they are.
void BackupZipClass::AddFirstSpec(std::string_view pattern) {
  SZFILESPEC.clear();
  m_include.clear();
  AddSpec(pattern);
}

void BackupZipClass::AddSpec(std::string_view pattern) {
  appendSpec(SZFILESPEC, pattern);
  m_include.push_back(clip(pattern));
}

void BackupZipClass::AddExclude(std::string_view pattern) {
  appendSpec(SZEXCFILESPEC, pattern);
  // An empty pattern after others leaves a blank at the end of the text, which this removes.
  SZEXCFILESPEC = trim(SZEXCFILESPEC);
  m_exclude.push_back(clip(pattern));
}

// Nonzero is success here, unlike Run: only then is the comment option switched on. Text beyond
// 1023 bytes is cut off.
long BackupZipClass::SetComment(std::string_view text) {
  std::string comment = clip(text);
  if (comment.size() > 1023) comment.resize(1023);
  long r = zip::LSZIP_SETARCHIVECMT(comment);
  if (r != 0) SetOption(zip::zipopt::ArchiveComment);
  return r;
}

// Bits add up over calls, and the top bit of 32 is masked out: 0x80000001 sets just 1. To take one
// option away, clear all with 0 and set the others again.
int BackupZipClass::SetOption(unsigned long bits) {
  if (bits == 0) {
    LFLAG = 0;
    return 1;
  }
  LFLAG |= bits & 0x7FFFFFFFul;
  return 1;
}

long BackupZipClass::Run(long action) {
  (void)zip::LSZIP_INCLUDEPATTERNS(m_include);  // an empty list is reported by the execute call
  (void)zip::LSZIP_EXCLUDEPATTERNS(m_exclude);
  return zip::LSZIP_EXECUTE(SZARCHIVENAME, action, LCOMPRESSIONLEVEL, LFLAG);
}

// Only negative results are failures: -5 gives 3, while 12 gives 0 yet is still kept in
// LLASTERROR. A result of 0 leaves the earlier LLASTERROR in place.
int BackupZipClass::Finish(long r) {
  if (r != 0) LLASTERROR = r;
  m_binding.show();
  if (r < 0)
    showOrLog(m_quiet,
              "An error prevented zipping files to " + SZARCHIVENAME + "|An internal errorcode of " +
                  std::to_string(r) + " was reported.|If the error persists, delete the zip file and run the process again.",
              "Zip Error", ui::Icon::Exclamation, r);
  m_binding.reset();
  return r < 0 ? 3 : 0;
}

// ---- unzip --------------------------------------------------------------------------------------

void BackupUnzipClass::Init(ui::Window* window, int progress1, int list, int fileText, int progress2,
                            std::vector<std::string>* fileQueue) {
  THISWINDOW = nullptr;
  LPROGRESSFEQ1 = LPROGRESSFEQ2 = LPROGRESSFEQ3 = LPROGRESSFEQ4 = 0;
  SZARCHIVENAME.clear();
  SZFILESPEC.clear();
  m_include.clear();
  LFLAG = 0;
  LLASTERROR = 0;
  if (zip::LSUZ_VER() < kOldestLibrary)
    ui::MESSAGE("Warning: This application uses an outdated LSZip zip library. Please contact the vendor of this program.",
                "Warning", ui::Icon::Hand);
  THISWINDOW = window;
  if (window) {
    LPROGRESSFEQ1 = progress1;
    LPROGRESSFEQ2 = progress2;
    LPROGRESSFEQ3 = fileText;
    LPROGRESSFEQ4 = list;
  }
  m_binding.bind(window, progress1, list, fileText, progress2, fileQueue);
  if (zip::LSUZ_INIT(&m_binding) == 0)
    ui::MESSAGE("Error: LSZIP_INIT function failed. Message pump not available", "Error", ui::Icon::Hand);
}

void BackupUnzipClass::Kill() {
  // The library lets go of the binding before it is cleared, as in the zip class.
  zip::LSUZ_INIT(nullptr);
  m_binding.unbind();
  THISWINDOW = nullptr;
  LPROGRESSFEQ1 = LPROGRESSFEQ2 = LPROGRESSFEQ3 = LPROGRESSFEQ4 = 0;
}

long BackupUnzipClass::SetArchiveName(std::string_view name) {
  // Patterns and flags are held in this object until Run, so resetting the library does not lose
  // them.
  zip::LSUZ_RESET();
  SZARCHIVENAME = name;
  return zip::LSUZ_ZIPNAME(SZARCHIVENAME);
}

void BackupUnzipClass::AddFirstSpec(std::string_view pattern) {
  SZFILESPEC.clear();
  m_include.clear();
  AddSpec(pattern);
}

void BackupUnzipClass::AddSpec(std::string_view pattern) {
  std::string p = clip(pattern);
  // A blank pattern is dropped, so the list can stay empty after this call; Run then answers
  // FileNotMatched without extracting.
  if (p.empty()) return;
  appendSpec(SZFILESPEC, p);
  m_include.push_back(std::move(p));
}

long BackupUnzipClass::ExtractTo(std::string_view folder) {
  return zip::LSUZ_EXTRACTTO(folder);  // whole, a blank at its end too: a cut folder would be another folder
}

// When one of the bits is already set, none is added and 0 comes back: with 1 set, SetOption(3)
// leaves 1. Passing 0 clears nothing here, unlike in the zip class.
int BackupUnzipClass::SetOption(unsigned long bits) {
  if (LFLAG & bits) return 0;
  LFLAG |= bits;
  return 1;
}

long BackupUnzipClass::Run(long action) {
  long r = zip::LSUZ_INCLUDEPATTERNS(m_include);
  if (r == 0) return zip::code::FileNotMatched;  // no pattern at all
  if (r < 0) return r;
  return zip::LSUZ_EXECUTE(action, LFLAG);
}

std::vector<std::string> BackupUnzipClass::NamesNotInArchive(const std::vector<std::string>& typed) {
  std::vector<std::string> missing;
  (void)zip::LSUZ_INCLUDE("");  // no list: every member
  // An archive that cannot be counted also gives an empty result, so empty does not prove that the
  // names are there. The include list changed above does no harm to a later Run, which sends its
  // own.
  if (zip::LSUZ_EXECUTE(zip::unzipaction::Count, 0) < 0) return missing;
  // A name is found as the extract finds it: exactly that member, folder and case included.
  std::unordered_set<std::string> members;
  for (zip::MemberRecord m; zip::LSUZ_GETNEXT(m) == 0;) members.insert(std::move(m.name));
  for (const std::string& t : typed) {
    // The comparison uses the normalized path, but the name is reported as typed, less blanks at
    // its end. Wildcard patterns are passed over, since they name no single member.
    const std::string name = rt::normalizePath(clip(t));
    if (!name.empty() && !rt::isNamePattern(name) && !members.count(name)) missing.push_back(clip(t));
  }
  return missing;
}

int BackupUnzipClass::Finish(long r) {
  if (r != 0) LLASTERROR = r;
  m_binding.show();
  if (r < 0) {
    // A member this program cannot read, or a link it refuses, is no fault of the zip file.
    const bool memberRefused = r == zip::code::NotSupported || r == zip::code::UnsafeLink;
    std::string text = "An error prevented unzipping files from " + SZARCHIVENAME + memberProblemLines() +
                       "|An internal errorcode of " + std::to_string(r) + " was reported." +
                       (memberRefused ? "" : "|If the error persists, fix the zip file and run the process again.");
    // Without the Quiet option, m_quiet chooses between box and log. With it no box appears: the
    // error is logged if m_quiet is set, and otherwise only the return value 3 and LLASTERROR tell
    // of it.
    if (!(LFLAG & zip::unzipopt::Quiet))
      showOrLog(m_quiet, text, "Unzip Error", ui::Icon::Exclamation, r);
    else if (m_quiet)
      showOrLog(true, text, "Unzip Error", ui::Icon::Exclamation, r);
  }
  m_binding.reset();
  return r < 0 ? 3 : 0;
}

}  // namespace ov::backup
