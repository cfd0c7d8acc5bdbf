/*
 * Lets the user move one table's records to or from a CSV file: a window to choose or match
 * fields, then a run in small steps behind a progress window. ImpExDispatch picks the direction
 * and the table from the command line, and ExportTable or ImportTable opens the table, shows the
 * window and closes the table afterwards. Each window changes a model (the field chooser or the
 * import layout) on user input and redraws its lists and buttons from it in refresh(). The import
 * window also starts checking the file while fields are still being assigned, and runImport takes
 * that check over if the assignment has not changed since. Dates that read either way round are
 * settled with the user after the check and before any record is stored.
 */
#include "impex/windows.h"

#include <QEvent>
#include <QKeyEvent>
#include <QListWidget>
#include <QMouseEvent>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <utility>
#include <filesystem>
#include <fstream>
#include <functional>

#include "impex/export_run.h"
#include "platform/files/file.h"
#include "platform/files/write_ahead.h"
#include "platform/rt/command_line.h"
#include "platform/rt/date_time.h"
#include "platform/rt/err.h"
#include "platform/rt/fixed_string.h"
#include "platform/rt/ini.h"
#include "platform/rt/picture.h"
#include "platform/rt/record.h"
#include "platform/ui/event.h"
#include "platform/ui/host.h"
#include "platform/ui/list_control.h"
#include "platform/ui/progress_window.h"
#include "platform/ui/runtime.h"
#include "platform/ui/text_list.h"
#include "platform/ui/window.h"

namespace ov::impex {

using ui::Icon;
using ui::MESSAGE;

namespace {

// The count handed to each step() of an export or import. The progress window gets control back
// between steps, so a larger value makes it redraw and notice Cancel less often.
constexpr int kPerTick = 25;
constexpr int kCheckedPerTick = 500;  // checking a record costs far less than storing one

// Bits to be or-ed onto a key or mouse code: Ctrl+Shift+click gives MouseLeft with both bits set.
// Alt is not carried over.
int modifierBits(Qt::KeyboardModifiers m) {
  return ((m & Qt::ShiftModifier) ? ui::Key::Shift : 0) | ((m & Qt::ControlModifier) ? ui::Key::Ctrl : 0);
}

// Takes the mouse and the keys of a field list's view before the view acts on them: the list's
// marks follow their own rules (click, Ctrl and Shift with the anchor, Space), so the view only
// shows them. Each click or key is reported with the entry it reached.
class MarkListInput : public QObject {
 public:
  using Report = std::function<void(int index, int keycode)>;
  // The view becomes the QObject parent and so deletes this filter with itself; the caller creates
  // it with new and keeps no pointer. The callbacks must stay callable as long as the view can
  // receive input.
  MarkListInput(QListWidget* view, std::function<int()> current, Report report)
      : QObject(view), m_view(view), m_viewport(view->viewport()), m_current(std::move(current)),
        m_report(std::move(report)) {
    // Both objects are watched because a Qt item view gets its key events itself while mouse
    // events arrive at its viewport.
    view->installEventFilter(this);
    view->viewport()->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* o, QEvent* e) override {
    // Compared with the viewport taken at the start: the view still sends events to its filters
    // while it is being destroyed, when it can no longer be asked for its viewport.
    if (o == m_viewport) {
      if (e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseButtonDblClick) {
        auto* me = static_cast<QMouseEvent*>(e);
        // Returning true ends the event here, so the other mouse buttons have no effect on the
        // list either.
        if (me->button() != Qt::LeftButton) return true;
        m_view->setFocus(Qt::MouseFocusReason);
        // Below the last entry indexAt gives an invalid index, whose row is -1. Such a click is
        // still swallowed, but nothing is reported.
        const int row = m_view->indexAt(me->position().toPoint()).row();
        if (row >= 0) m_report(row, ui::Key::MouseLeft | modifierBits(me->modifiers()));
        return true;
      }
      // No selecting by dragging: the view's own selection never moves.
      return e->type() == QEvent::MouseMove && (static_cast<QMouseEvent*>(e)->buttons() & Qt::LeftButton);
    }
    if (o == m_view && e->type() == QEvent::KeyPress) return key(*static_cast<QKeyEvent*>(e));
    return false;
  }

 private:
  // Works out the entry a key leads to and reports it instead of letting the view move. With 10
  // entries, entry 8 current and a page of 5, PgDn aims at 13 and is clamped to 9. The handled
  // keys are swallowed even when the list is empty.
  bool key(const QKeyEvent& e) {
    const int n = m_view->count();
    // With no current entry the chooser gives a negative index; it counts as entry 0 here, so Down
    // then reaches entry 1.
    const int cur = std::max(0, m_current());
    // An empty list has a size hint of -1, so the lower bound of 1 keeps the division below valid.
    const int rowHeight = std::max(1, m_view->sizeHintForRow(0));
    // One entry less than fits, so that a page step leaves one entry of the old page in sight: a
    // height of 120 with rows of 15 gives 8 - 1 = 7. A very low list still moves by one.
    const int page = std::max(1, m_view->viewport()->height() / rowHeight - 1);
    int code = 0, to = cur;
    switch (e.key()) {
      case Qt::Key_Up: code = ui::Key::Up; to = cur - 1; break;
      case Qt::Key_Down: code = ui::Key::Down; to = cur + 1; break;
      case Qt::Key_PageUp: code = ui::Key::PgUp; to = cur - page; break;
      case Qt::Key_PageDown: code = ui::Key::PgDn; to = cur + page; break;
      case Qt::Key_Home: code = ui::Key::Home; to = 0; break;
      case Qt::Key_End: code = ui::Key::End; to = n - 1; break;
      // Space leaves the target at the current entry; the report carries the key, and the chooser
      // decides what it does to the mark.
      case Qt::Key_Space: code = ui::Key::Space; break;
      default:
        // Typed letters would move the view's own selection: taken and dropped. Keys with Ctrl
        // or Alt go on to the window.
        return !(e.modifiers() & (Qt::ControlModifier | Qt::AltModifier)) && !e.text().isEmpty() &&
               e.text().at(0).isPrint();
    }
    if (n > 0) m_report(std::clamp(to, 0, n - 1), code | modifierBits(e.modifiers()));
    return true;
  }

  QListWidget* m_view;
  QObject* m_viewport;
  std::function<int()> m_current;
  Report m_report;
};

}  // namespace

namespace {

// After a write of the export file failed: asks Retry or Abort until the write succeeds (true)
// or the user aborts (false: the run is dropped, the old file stays, and a box says so).
bool askRetryWrite(ExportRun& run, const std::string& path) {
  // A failure of another kind cannot be retried here: the answer is false, with no question asked
  // and the run not abandoned.
  if (!run.writeFailed()) return false;
  for (;;) {
    // The error text is fetched again on each pass, so after a retry that failed the box shows the
    // run's present error.
    const int answer = MESSAGE(run.error(), "Cannot ADD to " + path, Icon::Hand, ui::BUTTON::Retry | ui::BUTTON::Abort,
                               ui::BUTTON::Abort);
    if (answer != ui::BUTTON::Retry) break;
    if (run.retryWrite()) return true;
  }
  run.abandon();
  MESSAGE("The export was aborted.|Nothing was exported; " + path + " is as it was.", "Export Failed", Icon::Hand);
  return false;
}

}  // namespace

// True means the table is open on return. The error cases are tried in order, and the ones that
// can be mended (locked, missing, keys to rebuild) are mended and opened again; the rest end in a
// box and false.
bool openImpexTable(const ImpexTable& table) {
  db::File& f = *table.file;
  if (f.isOpen()) return true;
  rt::Err err = f.open();
  if (err == rt::Err::IsLocked) {
    (void)f.send("Recover=10");
    // The second result replaces the first, so a file that now turns out to be missing or to need
    // its keys rebuilt is dealt with by the cases below. One that is still locked ends in the
    // general message.
    err = f.open();
  }
  if (err == rt::Err::NoFile) {
    // Creating does not count as opening: both have to succeed, and open() is not tried after a
    // failed create().
    if (f.create() != rt::Err::None || f.open() != rt::Err::None) {
      MESSAGE("File Creation Error", "", Icon::Hand);
      return false;
    }
    return true;
  }
  if (err == rt::Err::RebuildKey) {
    if (MESSAGE("Invalid Key", "", Icon::Question, ui::BUTTON::Yes | ui::BUTTON::No) != ui::BUTTON::Yes) return false;
    // The rebuild may leave the file open or closed; open() is called only in the second case.
    return f.build() == rt::Err::None && (f.isOpen() || f.open() == rt::Err::None);
  }
  if (err == rt::Err::BadRecordDecl) {
    MESSAGE("Invalid File!", "", Icon::Hand);
    return false;
  }
  if (err != rt::Err::None) {
    MESSAGE("File (" + f.path() + ") could not be opened.  Error: " + rt::ERROR() + ".", "File Access Error", Icon::Hand);
    return false;
  }
  return true;
}

// Each pair holds the line shown in the list, picture and example together, and then the bare
// picture. AskPicture uses the first to recognise a chosen line and returns the second.
std::vector<std::pair<std::string, std::string>> offeredPictures() {
  // Day 31 cannot be a month, so each numeric example shows which part is the day and which the
  // month.
  const int32_t day = rt::DATE(12, 31, 2026);
  // Times count hundredths of a second from midnight, starting at 1: 17:30 is 6120000 + 180000 + 1
  // = 6300001.
  const int32_t time = 17 * 360000 + 30 * 6000 + 1;
  std::vector<std::pair<std::string, std::string>> out;
  auto offer = [&](const char* picture, const std::string& example) {
    out.emplace_back(std::string(picture) + "  " + example, picture);
  };
  offer("@d10-", rt::FORMAT(day, "@d10-") + " (ISO 8601)");
  offer("@d17", rt::FORMAT(day, "@d17") + " (this system's short date)");
  offer("@d6.", rt::FORMAT(day, "@d6."));
  offer("@d6", rt::FORMAT(day, "@d6"));
  offer("@d2", rt::FORMAT(day, "@d2"));
  offer("@d3", rt::FORMAT(day, "@d3"));
  offer("@t1", rt::FORMAT(time, "@t1"));
  offer("@t7", rt::FORMAT(time, "@t7") + " (this system's short time)");
  offer("@t3", rt::FORMAT(time, "@t3"));
  offer(kTextColumnPicture, "(text)");
  offer(kNumberColumnPicture, "(number)");
  return out;
}

// Asks until the answer is usable. An empty result means that the user cancelled or left the field
// empty; any other result is a picture from the list or a typed text that begins with "@" and fits
// kPictureWidth.
std::string AskPicture(std::string_view current) {
  const auto offered = offeredPictures();
  std::vector<std::string> shown;
  for (const auto& o : offered) shown.push_back(o.first);
  for (;;) {
    std::optional<std::string> text =
        ui::host().askTextOffering("&Enter format of value...", "Value format:", current, shown);
    if (!text || text->empty()) return "";
    // A choice from the list comes back as its whole line, example included, and must match
    // exactly to be turned into the bare picture. Anything else is treated as a typed picture and
    // goes through the checks below.
    for (const auto& [label, picture] : offered)
      if (*text == label) return picture;
    std::string p(rt::clipView(*text));
    if (!p.empty() && p[0] == '@' && p.size() <= kPictureWidth) return p;
    if (!p.empty() && p[0] == '@')  // a cut picture would be another picture
      MESSAGE("A picture holds " + std::to_string(kPictureWidth) + " characters; this one has " +
                  std::to_string(p.size()) + ".",
              "Invalid Picture!", Icon::Information);
    else
      MESSAGE("Pictures must begin with \"@\"", "Invalid Picture!", Icon::Information);
  }
}

namespace {
constexpr const char* kFolderIni = ".\\POSITION.INI";
}  // namespace

// Empty when no folder was stored or the stored one is no longer there. The error_code overload
// makes a folder that cannot be examined count as missing instead of throwing.
std::string lastCsvFolder() {
  std::string folder = rt::GETINI("Import/Export", "Folder", "", kFolderIni);
  std::error_code ec;
  return !folder.empty() && std::filesystem::is_directory(folder, ec) ? folder : std::string();
}

void rememberCsvFolder(const std::string& file) {
  std::error_code ec;
  const std::filesystem::path folder = std::filesystem::absolute(file, ec).parent_path();
  // Nothing is written when the folder is the stored one already. If the stored folder has since
  // vanished, lastCsvFolder() gives an empty string, the comparison fails and the new folder
  // replaces it.
  if (ec || folder.empty() || folder.string() == lastCsvFolder()) return;
  (void)rt::PUTINI("Import/Export", "Folder", folder.string(), kFolderIni);  // a start folder only: best effort
}

namespace {

// The file dialog's starting point: the folder of the last import or export.
std::string startInLastFolder() {
  const std::string folder = lastCsvFolder();
  // The trailing slash marks the text as a folder; without it the last part of the path could be
  // taken for a file name.
  return folder.empty() ? std::string() : folder + "/";
}

}  // namespace

// ---- export ------------------------------------------------------------------------------------

ExportWindow::ExportWindow(const ImpexTable& table)
    : WindowManager("Export" + std::string(table.label)), m_table(table), m_chooser(table) {}

ui::Level ExportWindow::Init() {
  ui::Window& w = window();
  w.setTitle("Choose Fields for Export...");
  w.string("?AllPrompt", "All Fields").at(4, 2, 100, 10);
  m_all = w.add<ui::TextList>(0, "?AllFields").at(4, 14, 110, 120).feq();
  m_add = w.button("?Add", "&Add ->").at(120, 20, 56, 14).feq();
  m_remove = w.button("?Remove", "&Remove").at(120, 38, 56, 14).feq();
  m_up = w.button("?ShiftUp", "Shift &Up").at(120, 56, 56, 14).feq();
  m_down = w.button("?ShiftDown", "Shift &Down").at(120, 74, 56, 14).feq();
  m_picture = w.button("?Picture", "&Picture").at(120, 92, 56, 14).feq();
  w.string("?ExportPrompt", "Export Fields").at(182, 2, 100, 10);
  m_chosen = w.add<ui::TextList>(0, "?ExportFields").at(182, 14, 110, 120).feq();
  m_display = w.string("?PictureDisplay", "").at(182, 138, 110, 10).feq();
  w.check("?Header", "Include &header record with field names").at(4, 152, 200, 10).use(m_header);
  OkControl = w.button("?OK", "&OK").setDefault().at(180, 168, 50, 14).feq();
  CancelControl = w.button("?Cancel", "Cancel").at(240, 168, 50, 14).feq();
  Open();
  for (FieldChooser::List l : {FieldChooser::All, FieldChooser::Chosen}) {
    // A view that is not a QListWidget gets no filter; its selection changes then reach
    // TakeNewSelection with nothing queued and are handled as plain clicks. The list id is
    // captured by value because the loop variable is gone when the callbacks run.
    if (auto* view = qobject_cast<QListWidget*>(w.control(l == FieldChooser::All ? m_all : m_chosen)->view()))
      new MarkListInput(view, [this, l] { return m_chooser.current(l); },
                        [this, l](int index, int keycode) { listInput(l, index, keycode); });
  }
  refresh();
  ui::SELECT(m_all);
  return ui::Level::Benign;
}

// The posted event carries the control and the key code but not the entry, so the entry waits in a
// queue kept per list. Clicks on 3 and then 7 before the first event is handled leave 3, 7 in the
// queue, and each event takes one from the front. Pushing and posting must stay paired.
void ExportWindow::listInput(FieldChooser::List l, int index, int keycode) {
  m_reached[l].push_back(index);
  window().post(ui::EVENT::NewSelection, l == FieldChooser::All ? m_all : m_chosen, keycode);
}

// Redraws both lists, the picture line and the buttons from m_chooser, which alone holds the
// state. Whatever changes the chooser has to call this afterwards.
void ExportWindow::refresh() {
  for (FieldChooser::List l : {FieldChooser::All, FieldChooser::Chosen}) {
    std::vector<std::string> lines;
    for (const ChooserEntry& e : m_chooser.entries(l)) lines.push_back((e.marked ? "> " : "  ") + e.field);
    const int feq = l == FieldChooser::All ? m_all : m_chosen;
    window().as<ui::TextList>(feq)->setLines(lines);
    // The chooser counts entries from 0 and the control from 1. The selection is set after the
    // lines, since it refers to the new ones; with no current entry it is left alone.
    if (m_chooser.current(l) >= 0) window().setProp(feq, ui::Prop::Selected, static_cast<int>(m_chooser.current(l) + 1));
  }
  window().setProp(m_display, ui::Prop::Text, m_chooser.pictureDisplay());
  // A button that would change nothing is greyed.
  const std::pair<int, bool> able[] = {{m_add, m_chooser.canAdd()},
                                       {m_remove, m_chooser.canRemove()},
                                       {m_up, m_chooser.canShiftUp()},
                                       {m_down, m_chooser.canShiftDown()},
                                       {m_picture, m_chooser.current(FieldChooser::Chosen) >= 0}};
  for (const auto& [feq, on] : able) window().setProp(feq, ui::Prop::Disable, on ? 0 : 1);
}

ui::Level ExportWindow::TakeNewSelection() {
  if (ui::FIELD() == m_all || ui::FIELD() == m_chosen) {
    const FieldChooser::List l = ui::FIELD() == m_all ? FieldChooser::All : FieldChooser::Chosen;
    if (!m_reached[l].empty()) {
      // The key code belongs to the event being handled now, and the front of the queue is the
      // entry recorded with it, so the two have to be taken together.
      m_chooser.select(l, m_reached[l].front(), ui::KEYCODE());
      m_reached[l].pop_front();
    } else {  // the view moved by other means
      m_chooser.click(l, window().choice(ui::FIELD()) - 1);
    }
    refresh();
  }
  return WindowManager::TakeNewSelection();
}

// The field buttons change the chooser and then fall through to the common refresh() at the end.
// OK and anything handed to the base class return before it.
ui::Level ExportWindow::TakeAccepted() {
  const int f = ui::ACCEPTED();
  if (f == m_add) m_chooser.addMarked();
  else if (f == m_remove) m_chooser.removeMarked();
  else if (f == m_up) m_chooser.shiftUp();
  else if (f == m_down) m_chooser.shiftDown();
  else if (f == m_picture) {
    // Without a current export field the index would be negative, and the cast to size_t below
    // would turn it into a huge one.
    if (m_chooser.current(FieldChooser::Chosen) < 0) {
      ui::SELECT(m_all);
      return ui::Level::Benign;
    }
    m_chooser.setPicture(AskPicture(m_chooser.entries(FieldChooser::Chosen)[static_cast<size_t>(m_chooser.current(FieldChooser::Chosen))].picture));
  } else if (f == OkControl) {
    if (m_chooser.chosen().empty()) {
      MESSAGE("You must select one or more fields to export.", "No Fields Selected for Export!", Icon::Information);
      ui::SELECT(m_all);
      return ui::Level::Benign;
    }
    // Update() has to come before the run, because runExport reads m_header, the variable bound to
    // the header check box.
    Update();
    runExport();
    // The window closes however the export went, also when the file dialog was cancelled;
    // runExport has shown its own messages by then.
    ui::POST(ui::EVENT::CloseWindow);
    return ui::Level::Benign;
  } else {
    return WindowManager::TakeAccepted();
  }
  refresh();
  return ui::Level::Benign;
}

// Writes the chosen fields to a file the user names. The ExportRun outlives the individual
// progress windows, which is what lets a failed write be retried and continued.
void ExportWindow::runExport() {
  std::string path = startInLastFolder();
  // The path goes in as the folder to start from and comes back as the chosen file.
  if (!ui::FILEDIALOG("Export File", path, "Export Files|*.CSV|All Files|*.*", ui::FILE_::Save)) return;
  rememberCsvFolder(path);
  ExportRun run(m_table, m_chooser.chosen(), m_header != 0);
  if (!run.begin(path)) {
    MESSAGE(run.error(), "Cannot CREATE " + path, Icon::Hand);
    return;
  }
  bool cancelled = false;
  // Each pass shows one progress window. Another pass follows only when a write failed and its
  // retry succeeded; completion, Cancel and a read failure leave the loop.
  for (;;) {
    bool failed = false;
    ui::ProgressWindow progress("Exporting Records", [&](ui::ProgressWindow& w) {
      ExportRun::Step s = run.step(kPerTick);
      w.setProgress(run.done(), run.total());
      // A failed step closes the progress window in the same way as a completed one, so this flag
      // is what tells them apart afterwards.
      if (s == ExportRun::Step::Failed) failed = true;
      return s == ExportRun::Step::More ? ui::ProgressWindow::Step::More : ui::ProgressWindow::Step::Done;
    });
    // Cancel does not abandon the run: it leaves the loop and goes on to finish() with the records
    // written so far.
    cancelled = progress.Run() == ui::RequestCancelled;
    if (!failed) break;
    if (run.readFailed()) {  // the table ends there; what was written is kept
      MESSAGE(run.error(), "Record Retrieval Error", Icon::Hand);
      break;
    }
    if (!askRetryWrite(run, path)) return;  // a new progress window goes on from the same line
  }
  // Finishing can fail on a write as well. It gets the same Retry or Abort question, and after a
  // successful retry finish() is called again; any other failure is reported and ends the export.
  while (!run.finish()) {
    if (run.writeFailed() && askRetryWrite(run, path)) continue;
    if (!run.writeFailed()) MESSAGE(run.error(), "Cannot CLOSE " + path, Icon::Hand);
    return;
  }
  // A read failure has been reported already and a cancel needs no report, so the closing message
  // appears only for a complete export.
  if (run.readFailed() || cancelled) return;
  MESSAGE("Process Completed|" + std::to_string(run.done()) + (run.done() == 1 ? " record" : " records") +
              " written to " + path + ".",
          "Export", Icon::Information);
}

// ---- import ------------------------------------------------------------------------------------

namespace {

using SourceRow = ImportWindow::SourceRow;
using TargetRow = ImportWindow::TargetRow;
// Each entry gives the name, type, width, offset in the record and offset in the C++ struct. The
// record offsets are running sums of the widths (50, then 50 + 30 = 80), and 80 + 255 = 335 is the
// record length below. A changed width must be carried into the later offsets, the length and the
// list format in Init.
const rt::FieldDesc kSourceRowFields[] = {
    {"IFQ:Field", rt::FieldType::String, 50, 0, offsetof(SourceRow, Field)},
    {"IFQ:DisplayPicture", rt::FieldType::String, 30, 50, offsetof(SourceRow, Picture)},
    {"IFQ:Value", rt::FieldType::String, 255, 80, offsetof(SourceRow, Value)},
};
const rt::RecordDesc kSourceRow{"IFQ", kSourceRowFields, 335};
const rt::FieldDesc kTargetRowFields[] = {
    {"TFQ:Field", rt::FieldType::String, 50, 0, offsetof(TargetRow, Field)},
    {"TFQ:Equals", rt::FieldType::String, 1, 50, offsetof(TargetRow, Equals)},
    {"TFQ:SourceField", rt::FieldType::String, 50, 51, offsetof(TargetRow, Source)},
};
// 101 is 50 + 1 + 50, the widths of the three fields above.
const rt::RecordDesc kTargetRow{"TFQ", kTargetRowFields, 101};

}  // namespace

// m_sample reads from the stream of m_sampleIn, so m_sampleIn has to be declared first in the
// class: members are initialised in declaration order, whatever order is written here.
ImportWindow::ImportWindow(const ImpexTable& table, std::string path, ImportLayout layout)
    : WindowManager("Import" + std::string(table.label)), m_table(table), m_path(std::move(path)),
      m_layout(std::move(layout)), m_sampleIn(m_path), m_sample(m_sampleIn.stream()) {
  // The layout passed in was built from the file's first line. Reading that line here moves the
  // sample reader past it, so the first press of Next shows the second line.
  CsvRecord first;
  (void)m_sample.next(first);  // the sample line shown first
  m_separatorHint = separatorHint(first);
}

ui::Level ImportWindow::Init() {
  ui::Window& w = window();
  w.setTitle("Assign fields for Import...");
  m_columns = w.add<ui::ListControl>(0, "?ImportFields")
                  .from(m_sourceRows, kSourceRow)
                  .format("56L(2)|M~Import Field~@s50@44L(2)|M~Picture~@s30@160L(2)|M~Value~@s255@")
                  .at(4, 4, 180, 120)
                  .feq();
  m_targets = w.add<ui::ListControl>(0, "?TargetFields")
                  .from(m_targetRows, kTargetRow)
                  .format("96L(2)|M~Target Field~@s50@10C|~=~C@s1@56L(2)|M~Import Field~@s50@")
                  .at(190, 4, 180, 120)
                  .feq();
  m_next = w.button("?Next", "&Next").at(4, 128, 40, 14).feq();
  m_rec = w.string("?RecNo", "").at(50, 130, 60, 10).feq();
  m_picture = w.button("?Picture", "&Picture").at(120, 128, 50, 14).feq();
  m_assign = w.button("?Assign", "A&ssign").at(190, 128, 50, 14).feq();
  m_auto = w.button("?Auto", "A&uto").at(246, 128, 50, 14).feq();
  m_unassign = w.button("?Unassign", "&Unassign").at(302, 128, 50, 14).feq();
  m_stripBox = w.check("?Strip", "Strip &header record (field names)").at(4, 148, 200, 10).use(m_strip).feq();
  OkControl = w.button("?OK", "&OK").setDefault().at(260, 164, 50, 14).feq();
  CancelControl = w.button("?Cancel", "Cancel").at(316, 164, 50, 14).feq();
  if (!m_separatorHint.empty()) w.string("?SeparatorHint", m_separatorHint).at(4, 184, 362, 40);
  Open();
  m_layout.autoAssign(m_table);
  // From here on the check box variable m_strip is the one that counts; runLayout and runImport
  // copy it back into the layout.
  m_strip = m_layout.stripHeader ? 1 : 0;
  refresh();
  return ui::Level::Benign;
}

// Rebuilds both lists from m_layout, then the buttons, and then lets checkAhead() see whether the
// file check still fits. The selections are read first and put back after the rows have been
// replaced.
void ImportWindow::refresh() {
  const int colSel = window().choice(m_columns), tgtSel = window().choice(m_targets);
  m_sourceRows.FREE();
  for (const ImportColumn& c : m_layout.columns) {
    // The buffer is cleared for each row so that nothing of the previous row stays in it. For the
    // target rows below this is what leaves "=" and the import field blank where no column is
    // assigned.
    m_sourceRows.buf = SourceRow{};
    m_sourceRows.buf.Field = c.field;
    m_sourceRows.buf.Picture = displayPicture(c.picture);
    m_sourceRows.buf.Value = c.value;
    m_sourceRows.ADD();
  }
  m_targetRows.FREE();
  for (size_t t = 0; t < m_table.fields.size(); ++t) {
    // source runs parallel to the table's fields: source[t] is the index of the column that fills
    // field t, or -1 for none. With source[2] = 0, the third field takes the first column.
    const int s = m_layout.source[t];
    m_targetRows.buf = TargetRow{};
    m_targetRows.buf.Field = m_table.fields[t].name;
    if (s >= 0) {
      m_targetRows.buf.Equals = "=";
      m_targetRows.buf.Source = m_layout.columns[static_cast<size_t>(s)].field;
    }
    m_targetRows.ADD();
  }
  window().display(m_columns);
  window().display(m_targets);
  if (colSel > 0) window().setProp(m_columns, ui::Prop::Selected, static_cast<int>(colSel));
  if (tgtSel > 0) window().setProp(m_targets, ui::Prop::Selected, static_cast<int>(tgtSel));
  window().setProp(m_rec, ui::Prop::Text, "Rec# " + std::to_string(m_sampleNumber));
  ui::DISPLAY();
  // Comes after the selections are restored, because the buttons are judged by the selected rows.
  offerButtons();
  checkAhead();
}

namespace {

// Whether a run with layout `a` reads and checks the file as one with `b` does (the sample
// values shown do not count).
bool sameRun(const ImportLayout& a, const ImportLayout& b) {
  // The column counts are compared here first, so the loop below may index both lists with the
  // same number.
  if (a.source != b.source || a.stripHeader != b.stripHeader || a.columns.size() != b.columns.size()) return false;
  for (size_t c = 0; c < a.columns.size(); ++c)
    if (a.columns[c].picture != b.columns[c].picture) return false;
  return true;
}

bool askAutoNumberRetry(const std::string& question) {
  return MESSAGE(question, "Auto Increment Error", Icon::Question, ui::BUTTON::Retry | ui::BUTTON::Cancel,
                 ui::BUTTON::Cancel) == ui::BUTTON::Retry;
}

}  // namespace

// m_layout does not follow the header box while the window is open; this copy joins the two, so
// that a change of the box alone also counts as a different run.
ImportLayout ImportWindow::runLayout() const {
  ImportLayout l = m_layout;
  l.stripHeader = m_strip != 0;
  return l;
}

// Keeps the check already started while it still fits the layout, and otherwise drops it and
// starts another. With no field assigned there is no check at all. m_aheadLayout describes m_ahead
// and means something only while m_ahead is set.
void ImportWindow::checkAhead() {
  ImportLayout l = runLayout();
  if (m_ahead && sameRun(l, m_aheadLayout)) return;
  m_ahead.reset();
  if (!l.hasAssignment()) return;
  m_ahead = std::make_unique<ImportRun>(m_table, CsvFile{m_path}, l, askAutoNumberRetry);
  m_ahead->checkAhead();
  m_aheadLayout = std::move(l);
}

// A button that would change nothing is greyed: Picture without a chosen column, Assign without a
// column and a field (or with the field taking that column already), Unassign without a field
// that takes a column. Auto compares the first line's values with the fields' names until Next
// shows another line: it is offered while it would assign a field or tick the header box.
void ImportWindow::offerButtons() {
  const int col = window().choice(m_columns) - 1, tgt = window().choice(m_targets) - 1;
  const int source = tgt >= 0 && tgt < static_cast<int>(m_layout.source.size()) ? m_layout.source[static_cast<size_t>(tgt)] : -1;
  // autoAssign changes the layout it is called on, so both trials work on copies and only their
  // counts are used.
  ImportLayout again = m_layout;
  const bool assigns = again.autoAssign(m_table) > 0;
  // With the assignments cleared, the count tells whether the line names any field at all. If all
  // fields are assigned but the user has cleared the header box, the first trial finds nothing to
  // do while this one does, and Auto stays available to tick the box again.
  ImportLayout fresh = m_layout;
  fresh.source.assign(fresh.source.size(), -1);
  const bool namesFields = fresh.autoAssign(m_table) > 0;
  const std::pair<int, bool> able[] = {{m_picture, col >= 0},
                                       {m_assign, col >= 0 && tgt >= 0 && source != col},
                                       {m_unassign, source >= 0},
                                       {m_auto, !m_autoDisabled && (assigns || (namesFields && m_strip == 0))}};
  for (const auto& [feq, on] : able) window().setProp(feq, ui::Prop::Disable, on ? 0 : 1);
}

ui::Level ImportWindow::TakeNewSelection() {
  const int col = window().choice(m_columns) - 1, tgt = window().choice(m_targets) - 1;
  if (ui::FIELD() == m_columns && col >= 0) {
    // Selecting a column also selects the first field that takes it; a column may feed several
    // fields. When no field takes it, the selection in the other list stays where it was.
    for (size_t t = 0; t < m_layout.source.size(); ++t)
      if (m_layout.source[t] == col) {
        window().setProp(m_targets, ui::Prop::Selected, static_cast<int>(t + 1));
        break;
      }
  } else if (ui::FIELD() == m_targets && tgt >= 0 && m_layout.source[static_cast<size_t>(tgt)] >= 0) {
    window().setProp(m_columns, ui::Prop::Selected, static_cast<int>(m_layout.source[static_cast<size_t>(tgt)] + 1));
  }
  // Called after the other list's selection has moved, since the buttons depend on both.
  offerButtons();
  return WindowManager::TakeNewSelection();
}

ui::Level ImportWindow::TakeAccepted() {
  const int f = ui::ACCEPTED();
  const int col = window().choice(m_columns) - 1, tgt = window().choice(m_targets) - 1;
  if (f == m_assign) {
    // Replaces the column the field had before. The same column may already be assigned to other
    // fields, and those keep it.
    if (col >= 0 && tgt >= 0) m_layout.source[static_cast<size_t>(tgt)] = col;
  } else if (f == m_unassign) {
    if (tgt >= 0) m_layout.source[static_cast<size_t>(tgt)] = -1;
  } else if (f == m_auto) {
    // The first line names fields: it is a header, not a record. A line that names none leaves
    // the box as the user set it.
    ImportLayout fresh = m_layout;
    fresh.source.assign(fresh.source.size(), -1);
    m_layout.autoAssign(m_table);
    if (fresh.autoAssign(m_table) > 0) m_strip = 1;
  } else if (f == m_stripBox) {
    // The box changes no row, so the lists need no rebuilding, but it affects whether Auto is
    // offered and how the file is to be checked.
    offerButtons();
    checkAhead();
    return ui::Level::Benign;
  } else if (f == m_picture) {
    if (col >= 0) {
      std::string p = AskPicture(m_layout.columns[static_cast<size_t>(col)].picture);
      // AskPicture returns an empty string on Cancel, and the column then keeps the picture it
      // has.
      if (!p.empty()) m_layout.columns[static_cast<size_t>(col)].picture = p;
    }
  } else if (f == m_next) {
    CsvRecord rec;
    if (m_sample.next(rec) != CsvReader::Result::Record || rec.emptyLine) {  // an empty line ends the file
      // Next stays grey from here on: offerButtons(), which the refresh() below calls, does not
      // touch this button.
      window().setProp(m_next, ui::Prop::Disable, 1);
    } else {
      ++m_sampleNumber;
      m_layout.showSample(rec);
      m_autoDisabled = true;
    }
  } else if (f == OkControl) {
    if (!m_layout.hasAssignment()) {
      MESSAGE("You must select one or more fields to import.", "No Fields Selected for Import!", Icon::Information);
      ui::SELECT(m_columns);
      return ui::Level::Benign;
    }
    // runImport reads m_strip, which is bound to the header box, so the controls are taken over
    // first.
    Update();
    runImport();
    ui::POST(ui::EVENT::CloseWindow);
    return ui::Level::Benign;
  } else {
    return WindowManager::TakeAccepted();
  }
  refresh();
  return ui::Level::Benign;
}

namespace {

// What the closing message says of the dates and times the run could not read.
std::string unreadText(const ImportRun& run) {
  const int64_t n = run.unreadCount();
  std::string text = std::to_string(n) + (n == 1 ? " date or time could not be read and was" :
                                                   " dates or times could not be read and were") +
                     " stored empty: ";
  const auto& first = run.firstUnread();
  // The run keeps details of the first unread values only, while n counts them all: with 12 unread
  // and 5 kept, five are listed and "; and 7 more" follows.
  for (size_t i = 0; i < first.size(); ++i)
    text += (i ? "; " : "") + std::string("line ") + std::to_string(first[i].line) + ", column " +
            std::to_string(first[i].column) + " \"" + first[i].text + "\"";
  if (n > static_cast<int64_t>(first.size())) text += "; and " + std::to_string(n - static_cast<int64_t>(first.size())) + " more";
  const int32_t day = rt::DATE(12, 31, 2026);
  for (size_t column : run.otherOrderColumns())
    text += ". Column " + std::to_string(column) +
            " holds dates that read only with day and month the other way round: the dates read from it may have "
            "their day and month swapped. Give the column the picture of its order (@d6 for day/month/year, @d2 for "
            "month/day/year) and import the file again";
  return text + ". Dates are read as ISO 8601 (" + rt::FORMAT(day, "@d10-") + "), as day.month.year (" +
         rt::FORMAT(day, "@d6.") + "), with the month named (" + rt::FORMAT(day, "@d8") +
         "), or in the order of the column's picture (" + rt::FORMAT(day, "@d17") + " for @d17).";
}

// Asks, for each date column whose own dates leave the order of day and month in doubt, which
// order to read it in, offering the order the file's dates prove. False: the user cancelled.
bool askDateOrders(ImportRun& run) {
  for (const ImportRun::DateOrderDoubt& d : run.dateOrderDoubts()) {
    auto count = [](int64_t n) { return std::to_string(n) + (n == 1 ? " date" : " dates"); };
    std::vector<std::string> how;
    // For example, 12/31 reads only month first, 31/12 only day first, and 03/04 either way.
    // Groups without dates are left out of the sentence.
    if (d.monthFirstOnly) how.push_back(count(d.monthFirstOnly) + " read only month first (" + d.monthFirstSample + ")");
    if (d.dayFirstOnly) how.push_back(count(d.dayFirstOnly) + " read only day first (" + d.dayFirstSample + ")");
    if (d.either) how.push_back(count(d.either) + " read either way (" + d.eitherSample + ")");
    std::string text = "Column " + std::to_string(d.column) + (d.target.empty() ? "" : " (" + d.target + ")") +
                       " holds dates whose day and month can be taken either way round: ";
    // Joins the parts as a sentence would: two give "a and b", three give "a, b and c".
    for (size_t i = 0; i < how.size(); ++i) text += (i == 0 ? "" : i + 1 == how.size() ? " and " : ", ") + how[i];
    text += ".|";
    // Positive means that the column's month comes first, negative that the day does, and 0 that
    // the file does not settle it.
    const int proven = d.proven();
    if (proven > 0) text += "The file's own dates show month/day/year.";
    else if (proven < 0) text += "The file's own dates show day/month/year.";
    else if (d.monthFirstOnly && d.dayFirstOnly) text += "The file's own dates are written both ways.";
    else text += "Nothing in the file shows which comes first; this system reads them " +
                 std::string(d.pictureMonthFirst ? "month first." : "day first.");
    text += "|Read the column's dates as month/day/year or as day/month/year? Cancel imports nothing.";
    // Sets the default button: the proven order if there is one, otherwise the order of the
    // column's picture.
    const bool monthFirst = proven != 0 ? proven > 0 : d.pictureMonthFirst;
    const int answer = MESSAGE(text, "Import", Icon::Question, "&Month/Day/Year|&Day/Month/Year|Cancel",
                               monthFirst ? 1 : 2);
    // Cancel, or any other answer, stops the whole import, even if earlier columns were already
    // answered; the caller then abandons the run.
    if (answer != 1 && answer != 2) return false;
    run.readDatesInOrder(d.column, answer == 1);
  }
  return true;
}

}  // namespace

// Checks the whole file, settles doubtful dates, stores the records and sums up the result.
// Checking and storing share one progress window and one ImportRun.
void ImportWindow::runImport() {
  m_layout.stripHeader = m_strip != 0;
  // The file checked ahead with this very assignment is taken as far as it has come.
  std::unique_ptr<ImportRun> ahead = std::move(m_ahead);
  if (!ahead || !sameRun(m_layout, m_aheadLayout))
    ahead = std::make_unique<ImportRun>(m_table, CsvFile{m_path}, m_layout, askAutoNumberRetry);
  ImportRun& run = *ahead;
  // The window shows from the start: first the check of the whole file (a large file takes
  // seconds; Cancel there stores nothing), then the storing.
  bool failed = false, declined = false, asking = false;
  ui::ProgressWindow progress("Importing Records", [&](ui::ProgressWindow& w) {
    // A message box handles events while it is open, so this callback may be entered again during
    // the question. It then does nothing, and the run is not advanced underneath the question.
    if (asking) return ui::ProgressWindow::Step::Idle;
    if (!run.checked()) {
      w.setText("Checking the file");
      const ImportRun::Step s = run.check(kCheckedPerTick);
      w.setProgress(run.bytesDone(), run.bytesTotal());
      if (s == ImportRun::Step::Failed) failed = true;
      // Nothing is stored before the user has said how to read dates that read either way; the
      // window's timer waits meanwhile.
      if (s == ImportRun::Step::Done && !run.dateOrderDoubts().empty()) {
        asking = true;
        w.window().setProp(0, ui::Prop::Timer, 0);
        const bool answered = askDateOrders(run);
        w.window().setProp(0, ui::Prop::Timer, 1);
        asking = false;
        if (!answered) {
          declined = true;
          return ui::ProgressWindow::Step::Done;
        }
      }
      if (s == ImportRun::Step::Done) w.setText("Storing the records");
      // Done from the check means only that the first phase is over, so the window is told to go
      // on; the next ticks find checked() true and store records.
      return s == ImportRun::Step::More || s == ImportRun::Step::Done ? ui::ProgressWindow::Step::More
                                                                      : ui::ProgressWindow::Step::Done;
    }
    ImportRun::Step s = run.step(kPerTick);
    w.setProgress(run.bytesDone(), run.bytesTotal());
    if (s == ImportRun::Step::Failed) failed = true;
    return s == ImportRun::Step::More ? ui::ProgressWindow::Step::More : ui::ProgressWindow::Step::Done;
  });
  const bool cancelled = progress.Run() == ui::RequestCancelled;
  // The order of these tests matters: a failure also ends the progress window, possibly before the
  // check is complete, and would otherwise be reported as a cancelled import.
  if (failed) {
    MESSAGE(run.error(), run.errorCaption(), Icon::Hand);
    return;
  }
  if (!run.checked()) {
    run.abandon();
    MESSAGE("Import cancelled while the file was checked: nothing was imported.", "Import", Icon::Information);
    return;
  }
  // By now the check is complete, so checked() cannot show that the user refused the date
  // question; the separate flag does.
  if (declined) {
    run.abandon();
    MESSAGE("Import cancelled: nothing was imported.", "Import", Icon::Information);
    return;
  }
  // Also reached when Cancel came while records were being stored: the run is finished rather than
  // abandoned, and the summary says how many records were imported.
  if (!run.finish()) {
    MESSAGE(run.error(), run.errorCaption(), Icon::Hand);
    return;
  }
  // The import read and wrote the whole table, and its keys' sorts left freed memory behind: given
  // back while the summary waits for the user, rather than held until the program ends, whose
  // end then only has to unmap it.
  db::releaseCache(*m_table.file);
  // The program ends after this window: the WAL the import left is emptied beside the box too,
  // once its copy into the data file is done, rather than by the close that ends the program.
  db::emptyJournalOnceCopied(*m_table.file);
  std::string summary = std::to_string(run.done()) + (run.done() == 1 ? " record" : " records") + " imported into " +
                        m_table.label + ".";
  // total() does not include the rows left out, so they are added to get the number in the file.
  // With 90 to store, 10 left out and a cancel after 40, the message says that 60 of the file's
  // 100 were not imported.
  const int64_t inFile = run.total() + run.leftOutCount();
  if (cancelled) summary += "|Cancelled: " + std::to_string(inFile - run.done()) + " of the file's " +
                            std::to_string(inFile) + " were not imported.";
  if (const int64_t n = run.shortLines(); n > 0)
    summary += "|" + std::to_string(n) + (n == 1 ? " line holds" : " lines hold") +
               " fewer fields than the first line: the fields missing from " + (n == 1 ? "it" : "them") +
               " were left empty.";
  if (const int64_t n = run.leftOutCount(); n > 0) {
    const ImportRun::LeftOut& c = run.firstLeftOut();
    summary += "|" + std::to_string(n) +
               (n == 1 ? " row was left out: a value was longer than its field: "
                       : " rows were left out: a value in each was longer than its field, the first at ") +
               "line " + std::to_string(c.line) + ", " + c.field + " (" + c.how + ").";
  }
  if (const int64_t n = run.unreadCount(); n > 0) summary += "|" + unreadText(run);
  // An empty line at the very end leaves no lines behind it and is not mentioned.
  if (run.stoppedAt() > 0 && run.linesLeft() > 0)
    summary += "|Reading stopped at line " + std::to_string(run.stoppedAt()) + ", which is empty: the " +
               (run.linesLeft() == 1 ? std::string("line") : std::to_string(run.linesLeft()) + " lines") +
               " after it " + (run.linesLeft() == 1 ? "was" : "were") + " not imported.";
  MESSAGE((cancelled ? "" : "Process Completed|") + summary, "Import", Icon::Information);
}

// ---- procedures ----------------------------------------------------------------------------------

void ExportTable(const ImpexTable& table) {
  if (!openImpexTable(table)) return;
  {
    // The inner block destroys the window before the table it refers to is closed.
    ExportWindow w(table);
    w.Run();
  }
  (void)table.file->close();
}

// Asks for a file, looks at its first lines and opens the assignment window on it. Only an empty
// file leads back to the file dialog; every other outcome leaves the loop, so that the table is
// closed at the end.
void ImportTable(const ImpexTable& table) {
  if (!openImpexTable(table)) return;
  for (;;) {
    std::string path = startInLastFolder();
    if (!ui::FILEDIALOG("Import File", path, "Import Files|*.CSV|All Files|*.*")) break;
    rememberCsvFolder(path);
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    // If the size cannot be read, nothing is said here; the attempt to open the file below
    // decides.
    if (!ec && size > kCsvFileMax) {
      MESSAGE("The file holds " + std::to_string(size) + " bytes; an import file may hold at most " +
                  std::to_string(kCsvFileMax) + ".",
              "Cannot OPEN " + path, Icon::Hand);
      break;
    }
    // Cleared so that a value left by an earlier call is not mistaken for the reason this open
    // failed.
    errno = 0;
    CsvFileInput in(path);
    if (!in.isOpen()) {
      MESSAGE(openFailureText(path), "Cannot OPEN " + path, Icon::Hand);
      break;
    }
    // Only the first lines are read here: the window reads more as samples, the run the rest.
    CsvReader r(in.stream());
    CsvRecord first, second;
    const CsvReader::Result got = r.next(first);
    if (got == CsvReader::Result::End) {
      MESSAGE("That file is empty!  Please pick another file.", "Attention!", Icon::Information);
      continue;
    }
    if (got == CsvReader::Result::Malformed) {
      // Malformed covers two cases: the file could not be read, or its text is not valid CSV.
      // inputFailed() tells them apart for the message.
      if (r.inputFailed()) MESSAGE(r.error(), "Cannot OPEN " + path, Icon::Hand);
      else MESSAGE(r.error() + ".  Nothing was imported.", "Invalid Import File!", Icon::Hand);
      break;
    }
    if (first.emptyLine) {
      MESSAGE("The first line of " + path + " is empty.  Reading ends at an empty line, so nothing can be imported "
              "from this file.",
              "Attention!", Icon::Information);
      break;
    }
    if (!first.fields.empty()) {
      // The second line is optional: if there is none or it cannot be parsed, the layout is made
      // from the first alone and no error is shown at this point.
      const bool hasSecond = r.next(second) == CsvReader::Result::Record;
      ImportLayout layout = ImportLayout::fromSample(table, first, hasSecond ? &second : nullptr);
      // The window gets the path and opens the file for itself, so it reads independently of the
      // reader used here. path is empty or unspecified after the move and must not be used again.
      ImportWindow w(table, std::move(path), std::move(layout));
      w.Run();
    }
    break;
  }
  (void)table.file->close();
}

// False means that the command line asks for neither an export nor an import of a known table, and
// nothing was done. True means only that the request was handled, even if the user cancelled or it
// failed. The verb must be a capital E or I.
bool ImpExDispatch() {
  const std::string verb(rt::clipView(rt::COMMAND("1")));
  if (verb != "E" && verb != "I") return false;
  const ImpexTable* table = findImpexTable(rt::COMMAND("2"));
  if (table == nullptr) return false;
  if (verb == "E") ExportTable(*table);
  else ImportTable(*table);
  return true;
}

}  // namespace ov::impex
