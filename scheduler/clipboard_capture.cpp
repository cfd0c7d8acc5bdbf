#include "scheduler/clipboard_capture.h"

#include <algorithm>

#include "datalib/date_string_functions.h"
#include "datalib/files.h"
#include "datalib/globals.h"
#include "datalib/records.h"
#include "platform/os/window_list.h"
#include "platform/rt/date_time.h"
#include "platform/rt/fixed_string.h"
#include "platform/rt/text.h"
#include "platform/ui/host.h"
#include "scheduler/event_log.h"

namespace ov::scheduler {

namespace {

using files::CLI;
using files::CLIPBOARD;

struct CaptureState {
  std::string lastText;  // the last clipboard text seen, whole
};

CaptureState& state() {
  static CaptureState s;
  return s;
}

// Whether an entry holds the text whole: a longer copy is not stored at all, as the part of it
// that fits would stand for every copy that begins alike.
bool fitsAnEntry(std::string_view text) { return text.size() <= kClipContentsWidth; }

bool isPlain(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The letters of a UTF-8 text (its bytes other than continuation bytes).
size_t letters(std::string_view text) {
  return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

std::string tooLongForAnEntry(std::string_view text) {
  std::string line = "A copy of " + std::to_string(letters(text)) + " characters was not kept: an entry holds " +
                     std::to_string(kClipContentsWidth) + " characters";
  if (!isPlain(text)) line += " of A to Z; a letter beyond them takes two or more";
  return line + ".";
}

// The text as copied, trailing blanks included: "total " copied after "total" is a text of its own.
bool sameText(std::string_view a, std::string_view b) { return a == b; }

// Greater than a single blank: after any leading blanks comes a character above the blank, so an
// empty text, blanks only, or a tab or line break first are not taken.
bool isTakeable(std::string_view text) {
  for (char c : text) {
    if (c == ' ') continue;
    return static_cast<unsigned char>(c) > ' ';
  }
  return false;
}

// The history file stays open for the program's life from the first capture on; reopened when
// something closed it under us.
bool historyOpen() {
  if (files::Access_CLIPBOARD.openCount() > 0 && CLIPBOARD.isOpen()) return true;
  return files::Access_CLIPBOARD.Open() == rt::Err::None;
}

// Gives the shared record buffer back as it was, whatever happened in between.
class BufferGuard {
 public:
  BufferGuard() : m_saved(files::Access_CLIPBOARD.SaveBuffer()) {}
  ~BufferGuard() { files::Access_CLIPBOARD.RestoreBuffer(m_saved); }
  BufferGuard(const BufferGuard&) = delete;
  BufferGuard& operator=(const BufferGuard&) = delete;

 private:
  db::RecordImage m_saved;
};

void trim(std::string_view current) {
  const int32_t limit = files::CLIP.MAXENTRIES;
  if (limit <= 0 || CLIPBOARD.records() <= limit) return;
  CLIPBOARD.clear();
  if (CLIPBOARD.set(files::CLI_K_Save) != rt::Err::None) return;
  for (int32_t visited = 0; visited < limit; ++visited) {
    if (files::Access_CLIPBOARD.TryNext() != rt::Err::None) return;
    if (CLI.ClipKeep) return;  // the kept entries come last in this order
    if (!sameText(CLI.ClipContents, current)) (void)CLIPBOARD.deleteRecord();  // looked at by the count below
    if (CLIPBOARD.records() <= limit) return;
  }
}

}  // namespace

std::function<std::string()>& clipboardForegroundTitle() {
  static std::function<std::string()> title = [] {
    const os::WindowId window = os::foregroundWindow();
    return window ? os::windowTitle(window) : std::string();
  };
  return title;
}

void resetClipboardCapture() { state() = CaptureState{}; }

void TrimClipboardHistory() {
  if (!historyOpen()) return;
  BufferGuard guard;
  trim(ui::CLIPBOARD());
}

void CaptureClipboard() {
  CaptureState& s = state();
  const std::string text = ui::CLIPBOARD();
  if (sameText(text, s.lastText)) return;
  if (!isTakeable(text)) return;  // looked at again on the next tick
  if (!fitsAnEntry(text)) {
    // Nobody is asked at a copy: the event log says it once, and the copy counts as seen.
    WriteLog(tooLongForAnEntry(text), "Clipboard History");
    s.lastText = text;
    return;
  }
  if (!historyOpen()) return;
  {
    BufferGuard guard;
    const std::string hash = files::GETHASH(text);
    CLIPBOARD.clear();
    CLI.ClipHashKey = hash;
    // A text stored already would be refused by the unique key: then nothing is trimmed either.
    if (CLIPBOARD.get(files::CLI_K_Hash) != rt::Err::None) {
      trim(text);
      CLIPBOARD.clear();
      CLI.ClipContents = text;
      CLI.ClipHashKey = hash;
      CLI.ClipDate = rt::TODAY();
      CLI.ClipTime = rt::CLOCK();
      const std::string title = clipboardForegroundTitle() ? clipboardForegroundTitle()() : std::string();
      CLI.Category = title.empty() ? std::string_view("General") : std::string_view(title);
      CLI.MRUDate = rt::TODAY() - 7;
      CLI.MRUTime = rt::CLOCK();
      (void)files::Access_CLIPBOARD.TryInsert();
    }
  }
  s.lastText = text;
}

void PrimeClipboardFromHistory() {
  if (!historyOpen()) return;
  if (!rt::clipView(ui::CLIPBOARD()).empty()) return;  // the first tick looks at it
  BufferGuard guard;
  CLIPBOARD.clear();
  if (CLIPBOARD.set(files::CLI_K_Date) != rt::Err::None || files::Access_CLIPBOARD.TryNext() != rt::Err::None) return;
  const std::string newest = CLI.ClipContents;  // as it was copied, trailing blanks and all
  ui::SETCLIPBOARD(newest);
  state().lastText = newest;
}

}  // namespace ov::scheduler
