/*
 * Carries out the commands given on a browse list: changing its columns, quick filters, band
 * labels, export to HTML or CSV, and printing. HandleMyEvents takes the event, refreshes
 * CurrentValue and CaseMarker for the current column and calls the method for the command. Exports
 * and Print All share one path: GetColumnInfo runs before SQ is read, a row source reads the
 * records on the GUI thread, and runInSlices then lets a worker make the output from the kept
 * rows. Reading moves the view and the queue's buffer, so the browse is reset afterwards.
 */
#include "winclasses/explore_class.h"

#include <QCoreApplication>
#include <QPoint>
#include <QWidget>
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include <unistd.h>

#include "platform/report/render.h"
#include "platform/rt/fixed_string.h"
#include "platform/rt/date_time.h"
#include "platform/rt/picture.h"
#include "platform/rt/process.h"
#include "platform/rt/record.h"
#include "platform/rt/text.h"
#include "platform/ui/host.h"
#include "platform/ui/print_job.h"
#include "platform/ui/progress_window.h"
#include "platform/ui/runtime.h"
#include "platform/ui/window.h"
#include "winclasses/explore_export.h"
#include "winclasses/explore_print.h"

namespace ov::winclasses {

// The values hold red in the lowest byte and blue in the third: Red is 255, Blue 255 * 65536 =
// 16711680. ColorStringToLong compares the names exactly, so their spelling and case are part of
// the lookup.
const ColorName kExploreColors[17] = {
    {"None", -1},          {"Black", 0},           {"Maroon", 128},     {"Green", 32768},
    {"Olive", 32896},      {"Navy", 8388608},      {"Purple", 8388736}, {"Teal", 8421376},
    {"Gray", 8421504},     {"Silver", 12632256},   {"Red", 255},        {"Lime", 65280},
    {"Yellow", 65535},     {"Blue", 16711680},     {"Fuschia", 16711935}, {"Aqua", 16776960},
    {"White", 16777215},
};

namespace {

std::string clip(std::string_view s) { return std::string(rt::clipView(s)); }

bool isTextField(const rt::FieldDesc& f) {
  return f.type == rt::FieldType::String || f.type == rt::FieldType::CString || f.type == rt::FieldType::Memo;
}

// The label written over a string passed by reference: padded to the string's length.
void putLabel(std::string& text, std::string_view label) {
  // The string is never shortened: a label longer than the text makes it grow. In a text of 20
  // characters " 3 =Tuesday" takes 11 and is followed by 9 blanks.
  size_t n = std::max(text.size(), label.size());
  text.assign(label);
  text.resize(n, ' ');
}

// The band of a two-digit hour "00".."23" (the string holding nothing else), or -1.
int hourOf(std::string_view text) {
  std::string_view t = rt::clipView(text);
  if (t.size() != 2 || t[0] < '0' || t[0] > '9' || t[1] < '0' || t[1] > '9') return -1;
  int h = (t[0] - '0') * 10 + (t[1] - '0');
  return h <= 23 ? h : -1;
}

void hourBand(std::string& text, int hours) {
  // A text that is not an hour stays as it is, so a string that already holds a band label is not
  // changed by a second call.
  int h = hourOf(text);
  if (h < 0) return;
  // Integer division goes down to the start of the band: hour 14 in bands of 6 gives 12 and
  // "12:00-17:59", in bands of 4 it gives 12 and "12:00-15:59".
  int from = h / hours * hours;
  char label[16];
  std::snprintf(label, sizeof label, "%02d:00-%02d:59", from, from + hours - 1);
  putLabel(text, label);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Abstract operations and the parts that belong to other windows

long ExploreClass::GetRecordsInKey() {
  // exportTotal falls back on this count when the browse reports no records. The 0 returned here
  // leaves the progress window without a total, which does not keep the rows from being read.
  abstractMethod("GetRecordsInKey");
  return 0;
}

void ExploreClass::GetStringForGraph(int, std::string_view) { abstractMethod("GetStringForGraph"); }

bool ExploreClass::MyPreviewer() {
  // PrintBrowse asks this when the preview is switched on and prints only on true, so a class that
  // turns the preview on has to override it to get a printout.
  abstractMethod("MyPreview");
  return false;
}

// PrintBrowse calls this with the order and filter texts of the report already filled; an override
// may change them, and this default leaves them alone.
void ExploreClass::SetReportValues(std::string&, std::string&) {}

// ---------------------------------------------------------------------------------------------
// Events

void ExploreClass::HandleMyEvents() { HandleMyEvents(static_cast<int>(ui::EVENT())); }

void ExploreClass::HandleMyEvents(int event) {
  // Done for every event before the dispatch, because the quick filters read both members. Without
  // a current column both are emptied, so no value of an earlier column is left over.
  if (XPGQ* c = columnAt(CurrentCol)) {
    CurrentValue = currentValue(c->QNos, {});  // the stored value, not its display form
    CaseMarker = !rt::NUMERIC(CurrentValue) && Upper ? "^" : "";
  } else {
    CurrentValue.clear();
    CaseMarker.clear();
  }
  namespace E = ExploreEvent;
  switch (event) {
    case E::LeftDown: LeftButtonDown(); break;
    case E::OffButton: MouseOffButton(); break;
    case E::RightDown: RightButtonDown(); break;
    case E::DragMoved: MouseMoved(); break;
    case E::MoveLeft:
    case E::MoveRight:
      if (mask() & ExploreMask::Moving) {
        // The column data is taken before the move and again after the list has been reformatted,
        // since the columns then stand in another order.
        GetColumnInfo(false, false);
        if (event == E::MoveLeft)
          MoveColLeft();
        else
          MoveColRight();
        ReformatListBox();
        GetColumnInfo(false, true);
      }
      break;
    case E::Reset: ResetToDefault(); break;
    case E::HdrJustLeft: ModColAttribute("HJL"); break;
    case E::HdrJustRight: ModColAttribute("HJR"); break;
    case E::HdrJustCenter: ModColAttribute("HJC"); break;
    case E::HdrJustDecimal: ModColAttribute("HJD"); break;
    case E::DataJustLeft: ModColAttribute("FJL"); break;
    case E::DataJustRight: ModColAttribute("FJR"); break;
    case E::DataJustCenter: ModColAttribute("FJC"); break;
    case E::DataJustDecimal: ModColAttribute("FJD"); break;
    case E::ListProperties:
      GetColumnInfo(false, false);
      ProcReformat();
      setSequence(0);
      GetColumnInfo(false, true);
      SetVisual();
      break;
    case E::Width: SpinColAttribute("WID"); break;
    case E::HeaderOffset: SpinColAttribute("HOS"); break;
    case E::DataOffset: SpinColAttribute("DOS"); break;
    case E::HeaderText: EntryColAttribute("HDR"); break;
    case E::Fixed: ModColAttribute("FXD"); break;
    case E::Underline: ModColAttribute("ULI"); break;
    case E::Border: ModColAttribute("BDR"); break;
    case E::Resize: ModColAttribute("RSZ"); break;
    case E::ListX: SpinColAttribute("XPS"); break;
    case E::ListY: SpinColAttribute("YPS"); break;
    case E::ListWidth: SpinColAttribute("BWI"); break;
    case E::ListHeight: SpinColAttribute("BHI"); break;
    case E::Font: {
      PrepareVars();
      // The dialog works on copies of the font settings, so cancelling it leaves both Pars and the
      // list as they were.
      std::string face = Pars.Font;
      int size = Pars.Point, style = Pars.Style;
      int32_t color = Pars.Color;
      if (ui::FONTDIALOG("Font", face, size, color, style)) {
        Pars.Font = face;
        Pars.Point = size;
        Pars.Color = color;
        Pars.Style = style;
        ui::ListControl& l = list();
        l.setProp(ui::Prop::FontName, face);
        l.setProp(ui::Prop::FontSize, std::to_string(size));
        l.setProp(ui::Prop::FontColor, std::to_string(color));
        l.setProp(ui::Prop::FontStyle, std::to_string(style));
      }
      break;
    }
    case E::LineHeight: SpinColAttribute("LHI"); break;
    case E::HScroll: ModColAttribute("HSC"); break;
    case E::VScroll: ModColAttribute("VSC"); break;
    case E::Colors: ColorColAttribute(); break;
    case E::HideColumn: HideColumn(); break;
    case E::BestFit: AdjustAllColumns(); break;
    case E::SortOn:
      ShowNewSort();
      // The new sort is posted and not called, so it is handled as an event of its own after this
      // one.
      ui::POST(E::NewSort);
      break;
    case E::PrintPage: PrintBrowse("Page"); break;
    case E::PrintAll: PrintBrowse("View"); break;
    case E::Graph: ShowBarGraph(); break;
    case E::ExportAscii: ExportASCII(); break;
    case E::ExportHtml: ExportHTML(); break;
    case E::FilterEqual: quickFilter(ui::QueryClass::Op::Equal); break;
    case E::FilterNotEqual: quickFilter(ui::QueryClass::Op::NotEqual); break;
    case E::FilterLess:
      // FilterEqual, toggled by the "EQL" code, lets the current value itself through: with 10 in
      // the cell, Less keeps what is below 10 and LessEqual keeps 10 as well.
      quickFilter(FilterEqual ? ui::QueryClass::Op::LessEqual : ui::QueryClass::Op::Less);
      break;
    case E::FilterGreater:
      quickFilter(FilterEqual ? ui::QueryClass::Op::GreaterEqual : ui::QueryClass::Op::Greater);
      break;
    case E::UserFilter: UserFilter(); break;
    case E::CancelFilter:
      if (ListType == 1 && QC && BC) {
        QC->Reset();
        BC->ResetSort(true);
      }
      break;
    case E::AddEqualToFilter: ModColAttribute("EQL"); break;
    default: break;  // 1027, 1066 and anything else
  }
}

void ExploreClass::quickFilter(ui::QueryClass::Op op) {
  // Quick filters work only on a list of type 1 that has both a query and a browse object; for
  // other lists the command does nothing.
  if (ListType != 1 || !QC || !BC) return;
  XPGQ* c = columnAt(CurrentCol);
  if (!c) return;
  // The field name is passed trimmed and in upper case. The browse is sorted anew only if SetLimit
  // accepts the condition, so a refused one leaves the list untouched.
  std::string name = rt::UPPER(clip(c->Field));
  // The value goes in as a value: a leading "^", "=", "~" or "*" in it is data, not a mark.
  if (QC->SetLimit(name, op, CurrentValue, CaseMarker == "^")) BC->ResetSort(true);
}

// ---------------------------------------------------------------------------------------------
// Keyboard helpers, format slots

bool ExploreClass::popupPoint(int& x, int& y) const {
  ExploreClass& self = const_cast<ExploreClass&>(*this);
  int pos = self.list().columnCursor();
  if (pos < 1 || pos > static_cast<int>(SQ.size())) return false;
  // The point lies under the middle of the column: with widths of 80, 60 and 100 pixels, column 3
  // gives 80 + 60 + 50 = 190.
  double offset = 0;
  for (int i = 1; i < pos; ++i) offset += SQ[static_cast<size_t>(i - 1)].WidthPix;
  offset += SQ[static_cast<size_t>(pos - 1)].WidthPix / 2.0;
  int dx = static_cast<int>(offset);
  if (QWidget* v = self.list().view()) {
    QPoint p = v->mapToGlobal(QPoint(dx, v->height()));
    x = p.x();
    y = p.y();
    return true;
  }
  // Without a widget the point is worked out from the list's rectangle, whose dialog units are
  // first converted to pixels.
  ui::Window& w = self.window();
  ui::Rect r = self.list().rect();
  x = w.dluToPxX(r.x) + dx;
  y = w.dluToPxY(r.y) + w.dluToPxY(r.h);
  return true;
}

void ExploreClass::InvokePopup() {
  int pos = list().columnCursor();
  // A column cursor of 0 means that no column is marked, so there is nothing the popup's commands
  // could apply to.
  if (pos == 0) return;
  // Set before PreparePopup and before the menu opens, because the event the chosen item posts is
  // handled for CurrentCol.
  CurrentCol = pos;
  int x = 0, y = 0;
  if (!popupPoint(x, y)) return;
  PreparePopup();
  if (RPU) (void)RPU->Ask(x, y);  // the chosen item posts its own event
}

void ExploreClass::ChangeFormatString(int control) {
  ui::ListControl& l = list();
  if (l.isHidden()) return;
  // The list's present format goes back into the slot being left, so changes the user made to the
  // columns are there again when that slot returns. This must come before currentSlot changes, or
  // they would land in the wrong slot.
  if (currentSlot < ForQ.size()) ForQ[currentSlot].Format = l.formatString();
  for (size_t i = 0; i < ForQ.size(); ++i)
    if (ForQ[i].Control == control) {
      currentSlot = i;
      break;
    }
  // A control without a slot leaves currentSlot where it was, and the format just saved is set
  // again.
  if (currentSlot >= ForQ.size()) return;
  const std::string& f = ForQ[currentSlot].Format;
  // A blank format keeps the list as it is. The columns are matched to the queue's fields again
  // only after the list has taken the new format, since a column may then show another field.
  if (!rt::clipView(f).empty() && l.setFormat(f)) EquateColToQField();
}

void ExploreClass::ToggleBar() {
  ui::ListControl& l = list();
  // Switching on starts at the first column; the column marked before switching off is not
  // remembered.
  l.setProp(ui::Prop::Column, l.columnCursor() == 0 ? "1" : "0");
}

// ---------------------------------------------------------------------------------------------
// Labels

void ExploreClass::GetDayName(int day, std::string& text) {
  static const char* const kDays[] = {" 1 =Sunday",   " 2 =Monday", " 3 =Tuesday",  " 4 =Wednesday",
                                      " 5 =Thursday", " 6 =Friday", " 7 =Saturday"};
  // Day 1 is Sunday. A number outside 1 to 7 leaves the text unchanged.
  if (day >= 1 && day <= 7) putLabel(text, kDays[day - 1]);
}

void ExploreClass::GetMonthName(int month, std::string& text) {
  // Each number takes two places, so the labels sort as text in the order of the year: " 9
  // =September" comes before "10 =October".
  static const char* const kMonths[] = {" 1 =January",   " 2 =February", " 3 =March",    " 4 =April",
                                        " 5 =May",       " 6 =June",     " 7 =July",     " 8 =August",
                                        " 9 =September", "10 =October",  "11 =November", "12 =December"};
  if (month >= 1 && month <= 12) putLabel(text, kMonths[month - 1]);
}

void ExploreClass::Get6HrString(std::string& text) { hourBand(text, 6); }
void ExploreClass::Get4HrString(std::string& text) { hourBand(text, 4); }

// ---------------------------------------------------------------------------------------------
// Column attributes

bool ExploreClass::ColorStringToLong(std::string_view name, int32_t& colour) {
  // An unknown name answers false and leaves the colour untouched, so the caller's own value
  // survives.
  for (const ColorName& c : kExploreColors)
    if (name == c.name) {
      colour = c.value;
      return true;
    }
  return false;
}

void ExploreClass::NewColumnHJ() {
  XPGQ* c = columnAt(CurrentCol);
  if (!c) return;
  ui::ListControl& l = list();
  using namespace ui::PROPLIST;
  // Each justification has an offset property of its own, so the column's offset has to be written
  // again whenever the justification changes. A letter other than L, R, C or D returns before the
  // list is touched.
  int prop = 0, offsetProp = 0;
  switch (c->HJust) {
    case 'L': prop = HeaderLeft; offsetProp = HeaderLeftOffset; break;
    case 'R': prop = HeaderRight; offsetProp = HeaderRightOffset; break;
    case 'C': prop = HeaderCenter; offsetProp = HeaderCenterOffset; break;
    case 'D': prop = HeaderDecimal; offsetProp = HeaderDecimalOffset; break;
    default: return;
  }
  (void)l.setPropList(prop, CurrentCol, "1");
  (void)l.setPropList(offsetProp, CurrentCol, std::to_string(c->HOffset));
}

void ExploreClass::NewColumnFJ() {
  XPGQ* c = columnAt(CurrentCol);
  if (!c) return;
  ui::ListControl& l = list();
  using namespace ui::PROPLIST;
  // Works like NewColumnHJ, but on the data cells, with FJust and FOffset.
  int prop = 0, offsetProp = 0;
  switch (c->FJust) {
    case 'L': prop = Left; offsetProp = LeftOffset; break;
    case 'R': prop = Right; offsetProp = RightOffset; break;
    case 'C': prop = Center; offsetProp = CenterOffset; break;
    case 'D': prop = Decimal; offsetProp = DecimalOffset; break;
    default: return;
  }
  (void)l.setPropList(prop, CurrentCol, "1");
  (void)l.setPropList(offsetProp, CurrentCol, std::to_string(c->FOffset));
}

void ExploreClass::ModColAttribute(std::string_view code) {
  ui::ListControl& l = list();
  // A marked column takes precedence over CurrentCol; with no column marked, the last one used
  // stays current.
  if (l.columnCursor() > 0) CurrentCol = l.columnCursor();
  XPGQ* c = columnAt(CurrentCol);
  auto flag = [&](bool& field, int prop) {
    if (!c) return;
    // The flag kept in SQ is flipped first and the list is then set from it, so the two agree.
    field = !field;
    (void)l.setPropList(prop, CurrentCol, field ? "1" : "0");
  };
  if (code.size() == 3 && (code[0] == 'H' || code[0] == 'F') && code[1] == 'J' &&
      std::string_view("LRCD").find(code[2]) != std::string_view::npos) {
    if (!c) return;
    if (code[0] == 'H') {
      c->HJust = code[2];
      NewColumnHJ();
    } else {
      c->FJust = code[2];
      NewColumnFJ();
    }
  } else if (code == "FXD") {
    flag(c->Fixed, ui::PROPLIST::Fixed);
  } else if (code == "ULI") {
    flag(c->ULine, ui::PROPLIST::Underline);
  } else if (code == "BDR") {
    flag(c->Border, ui::PROPLIST::RightBorder);
  } else if (code == "RSZ") {
    flag(c->Resize, ui::PROPLIST::Resize);
  } else if (code == "HSC") {
    // The new state comes from the list and not from Def, so the toggle is right even if the
    // scroll bar was changed elsewhere.
    Def.HScroll = l.prop(ui::Prop::HScroll) != "1";
    l.setProp(ui::Prop::HScroll, Def.HScroll ? "1" : "0");
  } else if (code == "VSC") {
    Def.VScroll = l.prop(ui::Prop::VScroll) != "1";
    l.setProp(ui::Prop::VScroll, Def.VScroll ? "1" : "0");
  } else if (code == "CLR") {
    ColorColAttribute();
  } else if (code == "EQL") {
    FilterEqual = !FilterEqual;
  } else {
    // An unknown code leaves here with the key code still set; every code handled above clears it
    // below.
    return;
  }
  ui::SETKEYCODE(0);
}

// ---------------------------------------------------------------------------------------------
// Export

long ExploreClass::exportTotal() {
  // The number only scales the progress display. Reading ends when the row source has no more
  // rows, so a wrong total cannot cut an export short.
  if (ListType == 1 && BC) {
    long n = static_cast<long>(BC->Records());
    return n >= 1 ? n : GetRecordsInKey();
  }
  ui::ListQueue* q = dataQueue();
  return q ? q->records() : 0;
}

ExportRows ExploreClass::exportRows() {
  ui::ListQueue* q = dataQueue();
  // The columns are copied into the row source, which outlives this call, so a later change to SQ
  // does not affect rows still being read.
  std::vector<XPGQ> cols = SQ;
  auto cells = [q, cols](const void* entry, std::vector<std::string>& out) {
    out.clear();
    for (const XPGQ& c : cols) {
      const rt::FieldDesc* f = q ? q->field(c.QNos) : nullptr;
      std::string pic = c.Picture.empty() ? "@S20" : c.Picture;
      // A column's string picture sets how much of a text the list shows; the file gets it whole.
      if (f && isTextField(*f) && rt::pictureKind(pic) == rt::PictureKind::String) pic.clear();
      out.push_back(q ? ui::formatListField(entry, f, pic) : std::string());
    }
  };
  if (ListType == 1 && BC && q) {
    db::ViewManager& view = BC->view();
    // The view goes to its start here, not at the first row. Between this call and the last row
    // nothing else may move the view, or rows would be skipped or repeated.
    view.Reset();
    return [this, q, cells, &view](std::vector<std::string>& out) {
      if (view.Next() != rt::Err::None) return false;  // the end, or a read that failed: finish
      // The record read from the view is first put into the queue's buffer, since the cells are
      // formatted from the queue's fields.
      BC->SetQueueRecord();
      cells(q->buffer(), out);
      return true;
    };
  }
  // The position is shared because a std::function can be copied: all copies then go on from the
  // same row. It is raised before use, as queue positions start at 1.
  auto row = std::make_shared<int>(0);
  return [q, cells, row](std::vector<std::string>& out) {
    if (!q || *row >= q->records()) return false;
    ++*row;
    cells(q->entry(*row), out);
    return true;
  };
}

void ExploreClass::afterExport(const std::string& file) {
  if (ListType == 1 && BC) BC->Reset(true);  // the view and the buffers were moved by the export
  ui::SETKEYCODE(0);
  if (!ShellExecute) return;
  int result = 0;
  if (shellOpen) {
    result = shellOpen(file);
  } else {
    rt::Started s = rt::shellOpen(file);
    // A result above 32 means success to the check below, and 42 serves as such a value; otherwise
    // the error number is kept for the message.
    result = s.ok() ? 42 : s.error;
    // The started program is not waited for, so its handle can be closed at once.
    if (s.ok()) rt::closeProgram(s.handle);
  }
  if (result <= 32) ui::MESSAGE(shellFailureText(result, file), "Explore");
}

std::string shellFailureText(int result, const std::string& file) {
  // A desktop with no program for the file's type says so in words; its number means nothing here.
  std::string text;
  if (result == rt::winerr::NoAssociation || result == rt::winerr::AssociationIncomplete) {
    std::string extension = std::filesystem::path(file).extension().string();
    // tolower is defined only for values of an unsigned char; a byte of a UTF-8 name could be
    // negative as a plain char, hence the cast.
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    text += extension.empty() ? std::string("No program is set to open files without an extension (xdg-mime).")
                              : "No program is set to open " + extension + " files (xdg-mime).";
    text += "|The export is saved as " + file + ".";
  } else {
    text = "Shell launching error:" + std::to_string(result) + "|";
    text += "The export is saved as " + file + ", but it could not be opened.";
  }
  return text;
}

namespace {
// How the worker of runInSlices stands: what it has done of what, and whether to stop.
struct WorkerState {
  // The GUI thread sets `stop` and the worker reads it; `done` and `total` go the other way. All
  // three are atomic because both threads use them during the work. While `total` is 0 the display
  // is not moved.
  std::atomic<bool> stop{false};
  std::atomic<long> done{0}, total{0};
};

// Long list work behind the progress window, in two parts. `readRow` reads and keeps one row; it
// runs on this thread (the records belong to it) at the window's timer, a slice at a time, so the
// program's windows answer and Cancel acts between rows. `afterReading` runs here once every row
// is read. `write` then makes the output from what was read on a worker thread (it touches no
// window, record or runtime global) while the window shows how far it is and answers; Cancel
// sets `stop`, which the worker checks between its pieces. The window's line says which part runs
// (`writing` names the second). Answers the write's error, or `cancelled` true when the user
// cancelled (whatever was made is then left unused).
rt::Err runInSlices(long total, const std::function<bool()>& readRow, const std::function<void()>& afterReading,
                    std::string_view writing, const std::function<rt::Err(WorkerState&)>& write, bool& cancelled) {
  cancelled = false;
  WorkerState state;
  // A plain variable is enough: the worker stores it before it sets `written`, and this thread
  // reads it only after the join.
  rt::Err err = rt::Err::None;
  std::atomic<bool> written{false};
  std::thread worker;
  long rows = 0;
  bool reading = true, stepped = false;
  // The window calls this step again and again. More asks for the next row, Idle merely looks in
  // on the worker again, and Done ends the window.
  ui::ProgressWindow progress("Progress...", [&](ui::ProgressWindow& w) {
    if (!stepped) w.setText("Reading the records");
    stepped = true;
    if (reading) {
      if (readRow()) {
        ++rows;
        if (total > 0) w.setProgress(rows, total);
        return ui::ProgressWindow::Step::More;
      }
      // Cleared before afterReading, so that the rows are closed and the totals added just once.
      reading = false;
      if (afterReading) afterReading();
      w.setText(writing);
      w.setProgress(0, 1);
      // The worker starts only when the last row is in, so the rows it uses are no longer changed
      // by this thread and need no lock. It refers to locals of this function, which is why the
      // join below must come before any return.
      worker = std::thread([&] {
        // An exception that leaves a thread's function ends the whole program, so it is turned
        // into an error code here. `written` is set in either case, otherwise the window would
        // wait for ever.
        try {
          err = write(state);
        } catch (...) {
          err = rt::Err::NoMemory;
        }
        written = true;
      });
      return ui::ProgressWindow::Step::Idle;
    }
    if (written) return ui::ProgressWindow::Step::Done;
    if (state.total > 0) w.setProgress(state.done, state.total);
    return ui::ProgressWindow::Step::Idle;
  });
  (void)progress.Run();
  // A worker that has finished is still joinable and must be joined before its thread object is
  // destroyed; `stop` then comes too late to matter.
  if (worker.joinable()) {
    state.stop = true;  // cancelled, or the window closed under the work: the worker ends between pieces
    worker.join();
  }
  // Once a worker has been joined `written` is true, so the second condition stands for a window
  // that closed while rows were still being read.
  if (progress.isCancelled() || (stepped && !written)) {
    cancelled = true;
    return rt::Err::None;
  }
  if (!stepped) {  // the progress window did not run its steps: the work is done here
    // The same three parts in the same order, but all on this thread and without a way to cancel.
    while (readRow()) {
    }
    if (afterReading) afterReading();
    err = write(state);
  }
  return err;
}

// The rows of an export, read by runInSlices and written by the worker.
struct ReadRows {
  std::vector<std::vector<std::string>> rows;
  size_t next = 0;
  // The export's progress: the rows written so far, and whether to go on.
  ExportProgress progress(WorkerState& state) {
    // The number of rows stays right while the file is written, because source() empties the rows
    // but does not remove them from the vector.
    state.total = static_cast<long>(rows.size());
    return [&state](int written) {
      state.done = written;
      return !state.stop;
    };
  }
  ExportRows source() {
    return [this](std::vector<std::string>& out) {
      if (next >= rows.size()) return false;
      // The row is moved out, so the source can be read through only once, and large exports are
      // not held twice.
      out = std::move(rows[next++]);
      return true;
    };
  }
};

// Exports the list's rows with `write`, the rows read in slices and the file written on a worker.
rt::Err exportInSlices(long total, const ExportRows& rows, bool& cancelled,
                       const std::function<rt::Err(const ExportRows&, const ExportProgress&)>& write) {
  // Both locals are used by reference from the steps and the worker; that holds because
  // runInSlices does not return before the worker has ended.
  ReadRows read;
  std::vector<std::string> cells;
  return runInSlices(
      total,
      [&] {
        // The vector was moved from in the round before, which leaves its content unspecified, so
        // it is cleared before it is filled again.
        cells.clear();
        if (!rows || !rows(cells)) return false;
        read.rows.push_back(std::move(cells));
        return true;
      },
      {}, "Writing the file", [&](WorkerState& state) { return write(read.source(), read.progress(state)); },
      cancelled);
}
}  // namespace

void ExploreClass::ExportHTML() {
  std::string file = clip(HtmlFileName);
  if (!ui::FILEDIALOG("Select HTML Export File", file, "HTML Files|*.htm*|All Files|*.*", ui::FILE_::Save)) return;
  // Remembered only after the dialog was confirmed, so a cancelled one keeps the earlier name as
  // the next suggestion.
  HtmlFileName = file;
  long total = exportTotal();
  // The columns are read from the list before the headers and the row source are made, since both
  // are built from SQ.
  GetColumnInfo(false, false);
  std::vector<std::string> headers;
  for (size_t i = 0; i < SQ.size(); ++i) headers.push_back(HeaderText(static_cast<int>(i) + 1));
  ExportRows rows = exportRows();
  // Fetched here because the worker, which writes the title into the file, must not touch the
  // window.
  std::string title = window().title();
  int written = 0;
  bool cancelled = false;
  std::string why;
  rt::Err err = exportInSlices(total, rows, cancelled, [&](const ExportRows& read, const ExportProgress& p) {
    return writeHtmlExport(file, title, headers, BrowseHeader, read, written, p, &why);
  });
  if (cancelled) {
    // Reading has moved the view even though no export is kept, so the browse is reset here too;
    // the file is not opened.
    if (ListType == 1 && BC) BC->Reset(true);
    return;
  }
  if (err != rt::Err::None) {
    ui::MESSAGE("The file " + file + " could not be written." + (why.empty() ? "" : "|" + why), "Explore",
                ui::Icon::Exclamation);
    return;
  }
  afterExport(file);
}

void ExploreClass::ExportASCII() {
  std::string file = clip(AsciiFileName);
  if (!ui::FILEDIALOG("Select ASCII Export File", file, "CSV Files|*.csv|All Files|*.*", ui::FILE_::Save)) return;
  AsciiFileName = file;
  long total = exportTotal();
  GetColumnInfo(false, false);
  std::vector<std::string> headers;
  for (size_t i = 0; i < SQ.size(); ++i) headers.push_back(HeaderText(static_cast<int>(i) + 1));
  // Made last, after the total and the headers, because making it already puts the view at its
  // start.
  ExportRows rows = exportRows();
  // The separator is one character: the first of the setting, whole (a UTF-8 one is several bytes).
  size_t sepLength = Separator.empty() ? 0 : 1;
  while (sepLength < Separator.size() && (static_cast<unsigned char>(Separator[sepLength]) & 0xC0) == 0x80) ++sepLength;
  // An empty setting gives a comma. For "§;" the second byte is a continuation byte (top bits 10)
  // and the third is not, so the length becomes 2 and the whole "§" is taken.
  std::string sep = Separator.empty() ? std::string(",") : Separator.substr(0, sepLength);
  int written = 0;
  bool cancelled = false;
  std::string why;
  rt::Err err = exportInSlices(total, rows, cancelled, [&](const ExportRows& read, const ExportProgress& p) {
    return writeCsvExport(file, sep, headers, BrowseHeader, read, written, p, &why);
  });
  if (cancelled) {
    if (ListType == 1 && BC) BC->Reset(true);
    return;
  }
  if (err != rt::Err::None) {
    ui::MESSAGE("The file " + file + " could not be written." + (why.empty() ? "" : "|" + why), "Explore",
                ui::Icon::Exclamation);
    return;
  }
  afterExport(file);
}

}  // namespace ov::winclasses

namespace ov::winclasses {

// ---------------------------------------------------------------------------------------------
// Printing

void ExploreClass::PrintPrepared() {
  std::string why;
  // The paper the pages were really laid out for is read from the first page; with no pages the
  // report's own paper stands in.
  const rt::Paper laidFor = printedPages.empty() ? printedReport.paper : report::paperOf(printedPages.front());
  // Handed to spoolFile for the case that another paper is wanted: it lays out a copy of the
  // report for that paper and writes the PDF over the same file. The stored rows are used again,
  // so the records are not read a second time.
  auto relayout = [this](const rt::Paper& paper, std::string& reason) {
    PrintReport onPaper = printedReport;
    onPaper.paper = paper;
    bool ok = false;
    auto work = [&] {
      printedPages = layoutListReport(onPaper);
      ok = report::writePdf(report::PageList(printedPages), printedFile, onPaper.title, &reason);
    };
    // Waiting for a worker while the windows answer needs an application object; without one the
    // layout runs directly.
    if (QCoreApplication::instance())
      ui::waitForWorker(work);  // the windows answer however many pages there are
    else
      work();
    return ok;
  };
  if (!ui::spoolFile(printedFile, &why, printedTitle, laidFor, relayout))
    ui::MESSAGE("The printout of " + printedTitle + " could not be handed to the printer." + (why.empty() ? "" : "|" + why),
                "Explore", ui::Icon::Exclamation);
}

void ExploreClass::PrintBrowse(std::string_view mode) {
  ui::SETKEYCODE(0);
  const bool all = mode == "View";
  // Only "Page" and "View" are known; another mode ends here, with the key code already cleared.
  if (!all && mode != "Page") return;
  ui::ListQueue* q = dataQueue();
  if (!q) return;
  GetColumnInfo(false, false);

  // Every displayed column as wide as its widest cell or its header, whichever is more.
  std::vector<int> widths;
  std::vector<bool> borders;
  for (size_t i = 0; i < SQ.size(); ++i) {
    XPGQ& c = SQ[i];
    int widest = GetWidestString(c.QNos, c.Picture, "");
    FineTuneWidth(static_cast<int>(i) + 1, widest);
    // With a header 60 pixels wide and a widest cell of 45, the column gets 60, so neither is cut
    // off.
    c.MaxWidth = std::max(textWidthPx(HeaderText(static_cast<int>(i) + 1)), widest);
    widths.push_back(c.MaxWidth);
    borders.push_back(c.Border);
  }
  MaxFontSize = kPrintLargestFont;
  const PrintFit fit = fitPrintColumns(widths, borders, MinFontSize);
  // MaxFontSize starts at the largest size and drops to the smallest allowed when the columns had
  // to be reduced to fit.
  if (fit.reduced) MaxFontSize = MinFontSize;

  PrintReport report;
  report.title = window().title();
  report.line1 = RptLine1;
  report.line3 = RptLine3;
  report.date = rt::FORMAT(rt::TODAY(), "@d17");
  report.time = rt::FORMAT(rt::CLOCK(), "@t7");
  report.font = list().prop(ui::Prop::FontName);
  // "MS Sans Serif" is a bitmap screen font, so a font with outlines replaces it in the PDF; an
  // empty name gets the same one.
  if (report.font.empty() || report.font == "MS Sans Serif") report.font = "Arial";
  report.fontSize = fit.fontSize;
  const bool fromView = ListType == 1 && BC;
  if (fromView) {
    report.order = BC->view().order();
    report.filter = BC->view().filter();
  }
  // Called after the view's own texts are in, so an override sees them and can reword them for the
  // page.
  SetReportValues(report.order, report.filter);
  std::vector<XPGQ> cols;
  // `fit.kept` holds indexes into SQ. From here on cols, the report's columns, the cells and the
  // sums share one numbering, which may differ from that of SQ when a column is left out.
  for (size_t i : fit.kept) {
    const XPGQ& c = SQ[i];
    cols.push_back(c);
    report.columns.push_back({HeaderText(static_cast<int>(i) + 1), c.HJust, c.FJust, c.MaxWidth, c.Border});
  }
  std::vector<double> sums(cols.size(), 0.0);
  auto addRow = [&](const void* entry) {
    std::vector<std::string> cells;
    for (size_t i = 0; i < cols.size(); ++i) {
      const std::string pic = cols[i].Picture.empty() ? "@S20" : cols[i].Picture;
      const std::string text = ui::formatListField(entry, q->field(cols[i].QNos), pic);
      // The stored number is added, not the displayed one. Two values of 1.004 shown with two
      // decimals read 1.00 each, but their sum is 2.008 and prints as 2.01.
      if (cols[i].TotalOK)
        if (const rt::FieldDesc* f = q->field(cols[i].QNos)) sums[i] += rt::fieldNumber(entry, *f);
      // Blanks on both sides are dropped, since the column's justification places the text on the
      // page and padding from the picture would shift it.
      cells.push_back(clip(rt::LEFT(text)));
    }
    report.rows.push_back(std::move(cells));
  };

  // Each printed column gets an entry, an empty one if it has no total, so the totals stay in line
  // with the columns. Print All runs this between the last row and the layout.
  auto addTotals = [&] {
    for (size_t i = 0; i < cols.size(); ++i) {
      const std::string pic = cols[i].Picture.empty() ? "@S20" : cols[i].Picture;
      report.totals.push_back(cols[i].TotalOK ? clip(rt::LEFT(rt::FORMAT(sums[i], pic))) : std::string());
    }
  };

  static int serial = 0;
  std::error_code ec;
  // The process id keeps two running programs apart and the serial number two printouts of one
  // program, so no printout overwrites another's file.
  printedFile = (std::filesystem::temp_directory_path(ec) /
                 ("ov-list-" + std::to_string(::getpid()) + "-" + std::to_string(++serial) + ".pdf"))
                    .string();
  printedTitle = report.title;
  // The pages and their PDF; on the worker for Print All (nothing here touches the list).
  std::string failure;
  // `state` is null when this runs directly for a single page; then there is no progress to report
  // and nothing that could stop it.
  auto makePages = [&](WorkerState* state) {
    printedPages = layoutListReport(report);
    if (state) state->total = static_cast<long>(printedPages.size());
    std::string why;
    const bool ok = report::writePdf(report::PageList(printedPages), printedFile, report.title, &why, [state](size_t drawn) {
      if (!state) return true;
      state->done = static_cast<long>(drawn);
      // Answering false makes writePdf stop between pages, which is how Cancel reaches the
      // drawing.
      return !state->stop;
    });
    // Kept apart from the error code because the message needs the words. It is set on the worker
    // and read only after runInSlices has joined it.
    if (!ok) failure = why.empty() ? std::string("the pages could not be written") : why;
    return ok ? rt::Err::None : rt::Err::NoAccess;
  };

  bool cancelled = false;
  if (all) {
    // Every row of the view, read a slice at a time behind the progress window; a failed read
    // ends the rows, and the rows read so far are printed.
    const long total = exportTotal();
    bool atStart = true;
    int entry = 0;
    auto readRow = [&] {
      if (fromView) {
        db::ViewManager& view = BC->view();
        // The view is put at its start with the first row and not before, so that counting the
        // total cannot disturb the position.
        if (atStart) view.Reset();
        atStart = false;
        if (view.Next() != rt::Err::None) return false;
        BC->SetQueueRecord();
        addRow(q->buffer());
        return true;
      }
      if (entry >= q->records()) return false;
      addRow(q->entry(++entry));
      return true;
    };
    const rt::Err made = runInSlices(total, readRow, addTotals, "Making the pages",
                                     [&](WorkerState& state) { return makePages(&state); }, cancelled);
    // An exception in the worker comes back as an error code without a text, so a general one is
    // given here; otherwise the printout would pass for a success.
    if (made != rt::Err::None && failure.empty()) failure = "the pages could not be made";
  } else {
    if (fromView) {
      for (int i = 1; i <= q->records(); ++i) addRow(q->entry(i));  // the rows loaded in the list
    } else {
      // `shown` translates rows on the screen into queue positions. With 30 shown rows, a top
      // index of 20 and room for 15, the loop stops at the end of `shown` and prints indexes 20 to
      // 29.
      const std::vector<int>& shown = list().shownRows();
      const int first = list().topIndex();
      const int count = list().items();
      for (int i = first; i < static_cast<int>(shown.size()) && i < first + count; ++i)
        addRow(q->entry(shown[static_cast<size_t>(i)]));
    }
    (void)makePages(nullptr);
  }

  // Moved only now, because makePages works on `report` itself; PrintPrepared and its new layout
  // read the stored one.
  printedReport = std::move(report);
  // Tested before the failure, since a PDF stopped by the user also leaves a failure text and
  // would otherwise bring up an error message.
  if (cancelled) {
    // The user stopped the printout: nothing is shown or printed.
  } else if (!failure.empty()) {
    rt::setError(rt::Err::NoAccess, printedFile, failure);
    ui::MESSAGE("The printout of " + printedReport.title + " could not be prepared in " + printedFile + ".|" + failure,
                "Explore", ui::Icon::Exclamation);
  } else if (!(all ? AllPreview : PagePreview) || MyPreviewer()) {
    // Reached with the preview off or after MyPreviewer answered true; a previewer that answers
    // false ends the printout without printing.
    PrintPrepared();
  }
  // The file goes away as soon as the printout has been handed over, so spoolFile must be done
  // with it when it returns. The error code keeps a file that was never made from raising an
  // exception.
  std::filesystem::remove(printedFile, ec);
  printedFile.clear();
  // The pages and the report hold every printed row, so they are released here and do not stay in
  // memory with the list.
  printedPages.clear();
  printedReport = PrintReport{};
  // Runs after every outcome, a cancelled or failed one included, because reading the rows has
  // moved the view and the buffers.
  if (fromView) BC->Reset(true);
}

}  // namespace ov::winclasses
