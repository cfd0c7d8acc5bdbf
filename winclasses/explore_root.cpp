/*
 * Gives a list control columns that the user can sort, move, hide, fit and save. GetQFields
 * decodes packed descriptions into FQ, the fields on offer, and SQ, the columns shown in order.
 * ReformatListBox writes SQ to the list as a format string and GetColumnInfo reads it back, so
 * changes to SQ sit between the two. ExploreListProc feeds mouse messages to one shared
 * HeaderMouse, which posts events that the button and move methods handle later. GetBBSize matches
 * saved formats against FQ, so the fields must be loaded first, and RestoreSavedSort uses the sort
 * that GetBBSize read.
 */
#include "winclasses/explore_root.h"

#include <QApplication>
#include <QFont>
#include <QFontMetrics>
#include <QStyle>
#include <algorithm>
#include <cassert>
#include <cctype>
#include <cstdlib>
#include <map>

#include "platform/rt/fixed_string.h"
#include "platform/rt/ini.h"
#include "platform/rt/text.h"
#include "platform/ui/host.h"
#include "platform/ui/runtime.h"
#include "platform/ui/window.h"

namespace ov::winclasses {

namespace {

std::string clip(std::string_view s) { return std::string(rt::clipView(s)); }

// Bounded reading of packed descriptions: past the end every byte is 0.
class Reader {
 public:
  // Keeps a view, not a copy, so the packed text must outlive the reader.
  explicit Reader(std::string_view s) : m_s(s) {}
  int byte() {
    if (m_at >= m_s.size()) return 0;
    return static_cast<uint8_t>(m_s[m_at++]);
  }
  int u16() {
    // The low byte comes first: bytes 0x2C and 0x01 give 300. Two statements fix the order of the
    // reads, which a single expression would not.
    int lo = byte();
    int hi = byte();
    return lo | hi << 8;
  }
  // Reads a length byte and then that many bytes. The length is cut to what remains, so a
  // truncated description gives a shorter text and leaves the reader at the end.
  std::string text() {
    size_t n = static_cast<size_t>(byte());
    n = std::min(n, m_s.size() - std::min(m_at, m_s.size()));
    std::string out(m_s.substr(std::min(m_at, m_s.size()), n));
    m_at += n;
    return clip(out);
  }
  void skip(size_t n) { m_at = std::min(m_s.size(), m_at + n); }
  bool done() const { return m_at >= m_s.size(); }

 private:
  std::string_view m_s;
  size_t m_at = 0;
};

// Any other letter, and the 0 read past the end, becomes left justification.
char justOf(int c) {
  c = std::toupper(c);
  return c == 'R' || c == 'C' || c == 'D' ? static_cast<char>(c) : 'L';
}

// Each entry is a name, a direction byte and a picture. The loop also stops at the end of the
// data, so a count that is too large adds no run of empty entries.
std::vector<SortSubField> readSubFields(Reader& r, int count) {
  std::vector<SortSubField> out;
  for (int j = 0; j < count && !r.done(); ++j) {
    SortSubField f;
    f.Seq = j + 1;
    f.FieldName = r.text();
    f.AscDesc = r.byte() ? 1 : 0;
    f.Picture = r.text();
    out.push_back(std::move(f));
  }
  return out;
}

bool isStringPicture(std::string_view picture) {
  // The letter after the "@" decides: "@S20" is a string picture and "@n4" is not.
  return picture.size() > 1 && std::toupper(static_cast<unsigned char>(picture[1])) == 'S';
}

bool sameName(std::string_view a, std::string_view b) { return rt::compareText(a, b, true) == 0; }

// At most `n` bytes of a text, never splitting a character.
std::string cutText(std::string_view s, size_t n) {
  if (s.size() <= n) return std::string(s);
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  // If the cut would fall inside a character, n has stepped back to its first byte. With a limit
  // of 25 and a two-byte character at bytes 24 and 25, the result is 24 bytes long.
  return std::string(s.substr(0, n));
}

// The window procedure each list had before SetSubclassFunc replaced it. ExploreListProc forwards
// to it and Kill puts it back.
std::map<ui::Handle, ui::ProcNumber>& savedProcs() {
  static std::map<ui::Handle, ui::ProcNumber> procs;
  return procs;
}

// The explorer of each subclassed list, so a press can measure its header cell at once.
std::map<ui::Handle, ExploreRootClass*>& explorers() {
  static std::map<ui::Handle, ExploreRootClass*> e;
  return e;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Packed descriptions

std::vector<XPGQ> decodePackedColumns(std::string_view packed, int count) {
  Reader r(packed);
  std::vector<XPGQ> out;
  // Runs the full count even when the data ends early; the remaining columns then have empty texts
  // and zero numbers. Reads must stay in this order, since the layout has no markers between
  // fields.
  for (int i = 0; i < count; ++i) {
    XPGQ c;
    c.Field = r.text();
    c.WidthDLU = r.u16();
    c.Header = r.text();
    c.Picture = r.text();
    c.Description = r.text();
    // One byte sets the justification of both header and data.
    c.HJust = c.FJust = justOf(r.byte());
    c.Display = r.byte() != 0;
    c.Colors = r.byte() != 0;
    c.IconX = r.byte();
    c.ViewField = r.byte() != 0;
    c.TabControl = r.u16();
    // Two bytes of each description are passed over here; without the skip all later fields would
    // be read from the wrong place.
    r.skip(2);
    c.TotalOK = r.byte() != 0;
    c.GraphOK = r.byte() != 0;
    c.GraphType = r.byte();
    c.SortField = r.byte();
    int loc = r.byte();
    c.LocatorType = loc ? static_cast<char>(loc) : ' ';
    out.push_back(std::move(c));
  }
  return out;
}

std::vector<PackedSubFields> decodePackedSubFields(std::string_view packed, int count) {
  Reader r(packed);
  std::vector<PackedSubFields> out;
  for (int i = 0; i < count && !r.done(); ++i) {
    PackedSubFields p;
    // Each group is a column name, a 16-bit count and that many sort fields. GetQFields later
    // finds the column by this name.
    p.column = r.text();
    int n = r.u16();
    p.fields = readSubFields(r, n);
    out.push_back(std::move(p));
  }
  return out;
}

std::vector<SortSubField> decodePackedApplyAll(std::string_view packed, int& applyAll) {
  Reader r(packed);
  // The flag byte comes before the 16-bit count and goes back through applyAll; the fields are the
  // return value.
  applyAll = r.byte() ? 1 : 0;
  int n = r.u16();
  return readSubFields(r, n);
}

// Builds the sort terms of one column for one direction. The column's own sort fields replace its
// field when there are some, and the fields meant for all columns follow.
std::vector<std::string> columnOrderElements(const XPGQ& column, const std::vector<SortSubField>& subFields,
                                             const std::vector<SortSubField>& applyAllFields, bool applyAll,
                                             int direction, bool upper) {
  std::vector<std::string> out;
  auto add = [&](const std::string& name, int ownDirection, std::string_view picture) {
    // A field without a name adds no term, so the result can be empty.
    if (name.empty()) return;
    // UPPER is wrapped around string fields alone, judged by their picture, and the minus sign
    // goes outside it: "-UPPER(Name)".
    std::string e = upper && isStringPicture(picture) ? "UPPER(" + name + ")" : name;
    // A term is descending when the wanted direction differs from the field's own. With Name at 0
    // and Date at 1, direction 0 gives "Name" and "-Date", and direction 1 gives "-Name" and
    // "Date".
    out.push_back(direction != ownDirection ? "-" + e : e);
  };
  if (subFields.empty()) {
    add(column.Field, column.AscDesc, column.Picture);
  } else {
    for (const SortSubField& f : subFields) add(f.FieldName, f.AscDesc, f.Picture);
  }
  // A column with sort fields of its own gets the common ones just when applyAll is set; a column
  // without them gets them in either case.
  if (subFields.empty() || applyAll)
    for (const SortSubField& f : applyAllFields) add(f.FieldName, f.AscDesc, f.Picture);
  return out;
}

// ---------------------------------------------------------------------------------------------
// Formats

std::string exploreFormatString(const std::vector<XPGQ>& columns) {
  std::vector<ui::ListColumn> out;
  for (const XPGQ& c : columns) {
    ui::ListColumn l;
    l.width = c.WidthDLU;
    l.just = c.FJust;
    l.offset = c.FOffset;
    l.colors = c.Colors;
    // Icon kinds other than 1 and 2 are written as no icon.
    l.icon = c.IconX == 1 ? 1 : c.IconX == 2 ? 2 : 0;
    l.fixed = c.Fixed;
    l.underline = c.ULine;
    l.resize = c.Resize;
    l.rightBorder = c.Border;
    l.hasHeader = true;
    // The limit of 25 bytes includes a sort mark in the header, and cutText keeps the last
    // character whole.
    l.header = cutText(clip(c.Header), 25);
    l.headerJust = c.HJust;
    l.headerOffset = c.HOffset;
    l.picture = c.Picture.empty() ? "@S20" : c.Picture;
    // The field number is what ties a list column to its field; columnsFromFormat uses it to find
    // the entry again.
    l.field = c.QNos;
    l.color[0] = c.NFG;
    l.color[1] = c.NBG;
    l.color[2] = c.SFG;
    l.color[3] = c.SBG;
    out.push_back(std::move(l));
  }
  return ui::listFormatString(out);
}

namespace {
// Copies what a format string can express. Names, field number, sort number and direction stay as
// the field entry had them.
void takeAttributes(XPGQ& x, const ui::ListColumn& l) {
  x.WidthDLU = l.width;
  x.FJust = l.just;
  x.FOffset = l.offset;
  x.Fixed = l.fixed;
  x.ULine = l.underline;
  x.Resize = l.resize;
  x.Border = l.rightBorder;
  x.Header = l.header;
  // A column without a header takes the justification of its data.
  x.HJust = l.hasHeader ? l.headerJust : l.just;
  x.HOffset = l.headerOffset;
  x.Picture = l.picture;
  x.NFG = l.color[0];
  x.NBG = l.color[1];
  x.SFG = l.color[2];
  x.SBG = l.color[3];
}
}  // namespace

// Turns a format string back into columns, in the order of the format. Returns false and leaves
// out unchanged when the format cannot be parsed.
bool columnsFromFormat(std::string_view format, const std::vector<XPGQ>& fields, std::vector<XPGQ>& out) {
  std::vector<ui::ListColumn> cols;
  if (!ui::parseListFormat(format, cols)) return false;
  std::vector<XPGQ> result;
  for (const ui::ListColumn& l : cols) {
    auto it = std::find_if(fields.begin(), fields.end(), [&](const XPGQ& f) { return f.QNos == l.field; });
    // A column whose number matches no field is dropped, so the result may be shorter than the
    // format, or empty.
    if (it == fields.end()) continue;
    XPGQ x = *it;
    takeAttributes(x, l);
    x.Display = true;
    // Numbered by the columns kept so far, so dropped ones leave no gap.
    x.Seq = x.Col = static_cast<int>(result.size()) + 1;
    result.push_back(std::move(x));
  }
  out = std::move(result);
  return true;
}

// Sets pixel positions from left to right and cuts widths to the room. With 200 pixels and
// bordered columns of 120 and 50, the first takes 121, the second starts at 121 and takes 51, and
// the 28 left over widen the second to 78.
void layoutColumns(std::vector<XPGQ>& columns, int roomPx) {
  int edge = 0;
  int room = std::max(roomPx, 0);
  XPGQ* last = nullptr;
  for (XPGQ& c : columns) {
    c.XPosPix = edge;
    // Columns scrolled out have width 0. They get the current edge as position, take no room and
    // cannot become the last column.
    if (c.WidthPix <= 0) {
      c.WidthPix = 0;
      continue;
    }
    // Once the room is used up, the columns that follow are cut to width 0.
    c.WidthPix = std::min(c.WidthPix, room);
    int step = c.WidthPix + (c.Border ? 1 : 0);
    room = std::max(room - step, 0);
    edge += step;
    last = &c;
  }
  if (last && room > 0) last->WidthPix += room;
}

// ---------------------------------------------------------------------------------------------
// Header mouse

void HeaderMouse::message(uint32_t msg, int x, int y) {
  // Counts each message passed in, also those the switch below ignores.
  ++messages;
  auto send = [&](int e) {
    if (post) post(e);
  };
  switch (msg) {
    case ui::WM::LButtonDown:
      // pressX stays fixed until the next press, so drag distances are measured from here rather
      // than from the last move.
      pressX = lastX = x;
      pressed = true;
      send(ExploreEvent::LeftDown);
      break;
    case ui::WM::LButtonUp:
      pressed = false;
      lastX = x;
      send(ExploreEvent::LeftUp);
      break;
    case ui::WM::RButtonDown: send(ExploreEvent::RightDown); break;
    case ui::WM::RButtonUp: send(ExploreEvent::RightUp); break;
    case ui::WM::MouseMove: {
      // A move with no button held is no drag.
      if (!pressed) break;
      int dx = std::abs(x - pressX);
      if (buttonShown) {
        // The pointer has left the pressed cell. This may be sent repeatedly; MouseOffButton
        // ignores it once the button is gone.
        if (y < 0 || y > headerHeight || x < cellLeft || x > cellLeft + cellWidth) send(ExploreEvent::OffButton);
        // Two distances matter. With a header 20 pixels high, more than 10 sideways starts the
        // drag box, and more than 20 reports a drag, as long as y lies between -20 and 40.
        if (dx > headerHeight / 2) {
          if (!dragBoxShown) {
            dragBoxShown = true;
            if (showDragBox) showDragBox(true);
          }
          send(ExploreEvent::OffButton);
        }
      }
      if (dx > headerHeight && y > -headerHeight && y < 2 * headerHeight) {
        // lastX is stored before the event is posted, because MouseMoved reads it later to place
        // the box.
        lastX = x;
        send(ExploreEvent::DragMoved);
      }
      break;
    }
    default: break;
  }
}

HeaderMouse& headerMouse() {
  // One state serves all lists and lasts for the whole run. The control member tells which list
  // the latest press was in.
  static HeaderMouse state;
  return state;
}

ui::LRESULT ExploreListProc(ui::Handle hwnd, uint32_t msg, ui::WPARAM wParam, ui::LPARAM lParam) {
  auto it = savedProcs().find(hwnd);
  // The former procedure runs first and its result is what we return, so the list has dealt with
  // the message before our events are posted. A window without a saved entry gives 0.
  ui::LRESULT r = it == savedProcs().end() ? 0 : ui::CallWindowProc(it->second, hwnd, msg, wParam, lParam);
  HeaderMouse& hm = headerMouse();
  // Installed here if nobody has set a post function yet; one that is already there is kept.
  if (!hm.post) hm.post = [](int e) { ui::POST(e); };
  int x = ui::GET_X_LPARAM(lParam), y = ui::GET_Y_LPARAM(lParam);
  auto e = explorers().find(hwnd);
  if (msg == ui::WM::LButtonDown || msg == ui::WM::RButtonDown)  // the release and moves follow the press
    hm.control = e != explorers().end() ? e->second->LB : 0;
  if (msg == ui::WM::LButtonDown) {
    // The cell is measured now, not when the posted press is handled, so the moves that follow
    // at once already see it.
    if (e != explorers().end()) e->second->armHeaderPress(x, y);
  }
  hm.message(msg, x, y);
  return r;
}

// ---------------------------------------------------------------------------------------------
// ExploreRootClass

ExploreRootClass::ExploreRootClass() = default;
// Removes the entries that point at this object. Otherwise a mouse press arriving later would make
// ExploreListProc call into a destroyed explorer.
ExploreRootClass::~ExploreRootClass() {
  for (auto it = explorers().begin(); it != explorers().end();)
    it = it->second == this ? explorers().erase(it) : std::next(it);
}

// The methods below are ordinary virtuals instead of pure ones: a class that does not override one
// still builds, and a call shows a message naming the method.
void ExploreRootClass::abstractMethod(std::string_view name) const {
  ui::MESSAGE("This should not be executed - the VIRTUAL in the Procedure should be executed instead",
              "Explore." + std::string(name) + " Base Method");
}

void ExploreRootClass::AddColumnSortOrder(int) { abstractMethod("AddColumnSortOrder"); }
void ExploreRootClass::ListBoxData() { abstractMethod("ListBoxData"); }
void ExploreRootClass::SetFilters() { abstractMethod("SetFilters"); }
void ExploreRootClass::SetNewOrderFields() { abstractMethod("SetNewOrderFields"); }

// Looks the control up on each call, so WM and LB must be set and the control must exist in the
// window.
ui::ListControl& ExploreRootClass::list() const {
  auto* l = WM->window().as<ui::ListControl>(LB);
  assert(l && "the explorer's list control");
  return *l;
}

// Positions count from 1, and anything else gives null. The pointer is into SQ and goes stale when
// SQ is replaced or shortened, as GetColumnInfo and HideColumn do.
XPGQ* ExploreRootClass::columnAt(int position) {
  if (position < 1 || position > static_cast<int>(SQ.size())) return nullptr;
  return &SQ[static_cast<size_t>(position - 1)];
}

std::string ExploreRootClass::HeaderText(int position) {
  const XPGQ* c = columnAt(position);
  if (!c) return {};
  // The mark is removed from a copy, and just for the sorted column in the ">Header" style: with
  // the mark ">" the header ">Name" comes back as "Name". A ">" typed into another column's header
  // stays.
  std::string h = c->Header;
  if (Visual == ">Header" && position == sequence() && !HdrToken.empty() && h.rfind(HdrToken, 0) == 0)
    h.erase(0, HdrToken.size());
  return h;
}

XPGQ* ExploreRootClass::fieldEntry(int qnos) {
  for (XPGQ& f : FQ)
    if (f.QNos == qnos) return &f;
  return nullptr;
}

std::string ExploreRootClass::currentValue(int qnos, std::string_view picture) const {
  ui::ListQueue* q = dataQueue();
  if (!q) return {};
  // With no selected row, or one beyond the last record, the value comes from the queue's buffer.
  const void* e = list().selected() > 0 && list().selected() <= q->records() ? q->entry(list().selected()) : q->buffer();
  std::string v = ui::formatListField(e, q->field(qnos), std::string(picture));
  // Leading blanks from the picture would show up in the popup texts. A value of blanks alone
  // gives an empty text.
  size_t b = v.find_first_not_of(' ');
  return b == std::string::npos ? std::string() : clip(v.substr(b));
}

void ExploreRootClass::InitAux(ui::WindowManager& manager, int listFeq, std::string_view visual,
                               std::string_view iniFile, bool allowResize, const ExploreWindowVars& v) {
  WM = &manager;
  LB = listFeq;
  Visual = std::string(visual);
  IniFileName = std::string(iniFile);
  Def.AllowBBResize = allowResize;
  vars = v;
  // The queues are emptied before ListBoxData is called, so whatever it loads survives.
  SQ.clear();
  FQ.clear();
  SOQ.clear();
  AOQ.clear();
  ForQ.clear();
  QSel.clear();
  AscToken = ">";
  DescToken = "<";
  // The mark must match the direction a newly sorted column would start with.
  HdrToken = AscDesc ? DescToken : AscToken;
  ListBoxData();
  // These defaults come after ListBoxData and therefore replace any values it gave these members.
  MaxFontSize = 14;
  MinFontSize = 6;
  PaperType = 1;
  AllPreview = true;
  PagePreview = false;
  HeaderStyle = 400;
  AsciiFileName = "XPort.CSV";
  HtmlFileName = "XPort.HTM";
  Symbol = "EQ";
}

void ExploreRootClass::Init(ui::WindowManager& manager, ui::BrowseClass& browse, ui::QueryClass& query, int listFeq,
                            std::string_view visual, std::string_view iniFile, bool allowResize,
                            const ExploreWindowVars& v) {
  // ListType selects the source of the rows throughout the class: 1 is a browse, 2 the file class
  // and 3 the list class.
  ListType = 1;
  BC = &browse;
  QC = &query;
  // The query must be ready before InitAux, because GetQFields adds an item to it for each field.
  QC->Init();
  BC->Query = QC;
  InitAux(manager, listFeq, visual, iniFile, allowResize, v);
}

void ExploreRootClass::Init(ui::WindowManager& manager, ExploreFileClass& files, int listFeq, std::string_view visual,
                            std::string_view iniFile, bool allowResize, const ExploreWindowVars& v) {
  ListType = 2;
  FC = &files;
  // A caller's popup is kept; without one the explorer lends its own, which then has to live as
  // long as files uses it.
  if (!FC->Popup) FC->Popup = &m_ownPopup;
  InitAux(manager, listFeq, visual, iniFile, allowResize, v);
}

void ExploreRootClass::Init(ui::WindowManager& manager, ExploreListClass& items, int listFeq, std::string_view visual,
                            std::string_view iniFile, bool allowResize, const ExploreWindowVars& v) {
  ListType = 3;
  LC = &items;
  if (!LC->Popup) LC->Popup = &m_ownPopup;
  InitAux(manager, listFeq, visual, iniFile, allowResize, v);
}

// Empties the queues, shuts down the query or popup, and unhooks the list. WM is still needed for
// the last step, so the window manager must exist until then.
void ExploreRootClass::Kill() {
  pairs.clear();
  SQ.clear();
  FQ.clear();
  SOQ.clear();
  AOQ.clear();
  ForQ.clear();
  QSel.clear();
  LSQ.clear();
  if (ListType == 1 && QC) QC->Kill();
  if (ListType != 1 && RPU) RPU->Kill();
  if (LB && WM) {
    ui::Control* c = WM->window().control(LB);
    // The old procedure is put back just when ours is the one installed. If another has been
    // placed on top, ours can still be called through it and needs its saved entry to forward
    // messages.
    if (c && c->wndProc() == ui::windowProcNumber(&ExploreListProc)) {
      auto it = savedProcs().find(c->handle());
      if (it != savedProcs().end()) {
        c->setProp(ui::Prop::WndProc, std::to_string(it->second));
        savedProcs().erase(it);
      }
    }
    if (c) {
      // Done even when the procedure stays installed, so the list no longer leads to this object.
      auto e = explorers().find(c->handle());
      if (e != explorers().end() && e->second == this) explorers().erase(e);
    }
  }
}

// Adds a slot with an empty format. EquateColToQField uses the list's own format for an empty
// slot, and GetBBSize fills it.
void ExploreRootClass::CreateFormatQ(int control) { ForQ.push_back({control, {}}); }

void ExploreRootClass::GetQFields() {
  FQ.clear();
  SQ.clear();
  SOQ.clear();
  AOQ.clear();
  m_addFieldAt = 0;
  std::vector<ui::ListColumn> design;
  if (WM && LB) design = list().columns();
  int fieldNo = 0;
  std::vector<XPGQ> recs = decodePackedColumns(GrLBF, QDim);
  for (size_t i = 0; i < recs.size(); ++i) {
    XPGQ c = std::move(recs[i]);
    // Counts queue fields, not columns, and must advance for skipped columns too. FQ, SQ and the
    // format string all refer to a field by this number.
    ++fieldNo;
    c.FJust = c.HJust;
    if (c.IconX != 0) {
      // A transparent icon in the list's own format makes it 2.
      for (const ui::ListColumn& l : design)
        if (l.field == fieldNo && l.icon == 2) c.IconX += 1;
    }
    // Colours take four queue fields after the value and an icon takes one. If the first column
    // has both, it is field 1, its extras are 2 to 6, and the next column is field 7.
    int extra = (c.Colors ? 4 : 0) + (c.IconX ? 1 : 0);
    // Such a column is not offered to the user, but its queue fields still exist and have to be
    // counted.
    if (c.LocatorType == 'X' && !c.Display) {
      fieldNo += extra;
      continue;
    }
    c.QNos = fieldNo;
    c.Seq = static_cast<int>(i) + 1;
    c.AscDesc = 0;
    c.HOffset = c.FOffset = 1;
    c.ULine = c.Fixed = false;
    c.Border = c.Resize = true;
    c.NFG = c.NBG = c.SFG = c.SBG = -1;
    // Remembers whether the design shows the field. Display changes as the user hides and adds
    // columns, while ResetToDefault goes by this one.
    c.ControlField = c.Display;
    c.Format.clear();
    if (c.ControlField) {
      c.Col = static_cast<int>(i) + 1;
      // SQ holds copies, not references, so a later change to FQ has to be repeated there, as
      // AddAllColumnSortOrders does for SortField.
      XPGQ s = c;
      s.Seq = s.Col = static_cast<int>(SQ.size()) + 1;
      SQ.push_back(std::move(s));
    } else {
      c.Col = 0;
    }
    c.Icon = c.Display ? 1 : 0;
    fieldNo += extra;
    FQ.push_back(std::move(c));
  }
  for (const PackedSubFields& p : decodePackedSubFields(GrSSF, QDimS)) {
    // Field numbers start at 1, so sort fields whose column name matches nothing keep 0 and belong
    // to no column.
    int q = 0;
    for (const XPGQ& f : FQ)
      if (sameName(f.Field, p.column)) {
        q = f.QNos;
        break;
      }
    for (SortSubField s : p.fields) {
      s.QNos = q;
      SOQ.push_back(std::move(s));
    }
  }
  // Groups the sort fields by column and keeps their rank within it, so that code picking out one
  // column's entries gets them in sorting order.
  std::stable_sort(SOQ.begin(), SOQ.end(),
                   [](const SortSubField& a, const SortSubField& b) { return a.QNos != b.QNos ? a.QNos < b.QNos : a.Seq < b.Seq; });
  int all = 0;
  AOQ = decodePackedApplyAll(GrASF, all);
  ApplyAll = all != 0;
  if (ListType == 1 && QC)
    for (const XPGQ& f : FQ) {
      std::string name = rt::UPPER(clip(f.Field));
      QC->AddItem(name, name, f.Picture);
    }
}

void ExploreRootClass::AddField(std::string_view viewField, std::string_view queueField) {
  pairs.emplace_back(std::string(viewField), std::string(queueField));
  // A column that is no field of the file (an icon, a text made per row) is the row code's to fill.
  if (ListType == 1 && BC && BC->HasFileField(viewField)) BC->AddField(viewField, queueField);
  ++m_addFieldAt;
}

// Adds the sort terms of the field at m_sortColumn to the browse, so AddAllColumnSortOrders sets
// that index first. With firstSets the first term replaces the order and the rest are appended;
// without it all are appended.
void ExploreRootClass::FindAnySubFields(bool firstSets, std::string_view direction) {
  if (!BC || m_sortColumn >= FQ.size()) return;
  const XPGQ& col = FQ[m_sortColumn];
  std::vector<SortSubField> subs;
  // The check for 0 keeps sort fields without a column from being taken up by a field numbered 0.
  for (const SortSubField& s : SOQ)
    if (s.QNos == col.QNos && col.QNos != 0) subs.push_back(s);
  int dir = direction == "1" ? 1 : 0;
  std::vector<std::string> e = columnOrderElements(col, subs, AOQ, ApplyAll, dir, Upper);
  for (size_t i = 0; i < e.size(); ++i) {
    if (i == 0 && firstSets)
      BC->SetOrder(e[i]);
    else
      BC->AppendOrder(e[i]);
  }
}

// Picks the popup, hooks the list, fills the popup and then registers an ascending and a
// descending order for each sortable field.
void ExploreRootClass::AddAllColumnSortOrders(bool firstSets) {
  if (ListType == 1) {
    // A browse's popup is used as it stands; for the other two sources it is initialised here
    // before items are added.
    RPU = BC ? &BC->Popup : nullptr;
  } else {
    ui::PopupClass* p = ListType == 2 ? FC->Popup : LC->Popup;
    RPU = p;
    if (RPU) RPU->Init();
  }
  SetSubclassFunc();
  AddItemsToPopup();
  if (ListType != 1) LSQ.clear();
  int k = 0;
  for (size_t i = 0; i < FQ.size(); ++i) {
    XPGQ& f = FQ[i];
    if (f.SortField == 0) continue;
    ++k;
    if (ListType == 1) {
      // FindAnySubFields reads this index. Each direction needs its own AddColumnSortOrder call
      // before the terms are added.
      m_sortColumn = i;
      AddColumnSortOrder(k);
      FindAnySubFields(firstSets, "0");
      AddColumnSortOrder(k);
      FindAnySubFields(firstSets, "1");
    } else {
      std::vector<SortSubField> subs;
      for (const SortSubField& s : SOQ)
        if (s.QNos == f.QNos) subs.push_back(s);
      // For lists sorted in memory SortField becomes the number of the ascending entry in LSQ. The
      // first sortable field gets 1, the second 3, the third 5, and the descending entry is one
      // higher.
      f.SortField = static_cast<int>(LSQ.size()) + 1;
      for (int dir = 0; dir < 2; ++dir) {
        std::vector<std::string> e = columnOrderElements(f, subs, AOQ, ApplyAll, dir, false);
        std::string joined;
        // The terms become one string separated by commas, such as "Name,-Date", which
        // sortInMemory hands to the queue.
        for (const std::string& s : e) joined += (joined.empty() ? "" : ",") + s;
        LSQ.push_back({static_cast<int>(LSQ.size()) + 1, joined});
      }
    }
    // The shown columns are copies, so a new sort number must be passed on to them.
    for (XPGQ& s : SQ)
      if (s.QNos == f.QNos) s.SortField = f.SortField;
  }
}

// ---------------------------------------------------------------------------------------------
// Column layout

void ExploreRootClass::ReformatListBox() {
  // Renumbers the columns by their place in SQ, so callers can move, add or erase entries first
  // and leave Seq and Col to this method.
  for (size_t i = 0; i < SQ.size(); ++i) SQ[i].Seq = SQ[i].Col = static_cast<int>(i) + 1;
  (void)list().setFormat(exploreFormatString(SQ));  // built from our own columns: always readable
}

// Rebuilds SQ from the current slot's format, or from the list's own if that slot is empty. A
// format that cannot be read leaves SQ alone.
void ExploreRootClass::EquateColToQField() {
  std::string format = currentSlot < ForQ.size() ? ForQ[currentSlot].Format : std::string();
  if (clip(format).empty()) format = list().formatString();
  std::vector<XPGQ> cols;
  if (!columnsFromFormat(format, FQ, cols)) return;
  // The sort direction is not part of a format string, so it is carried over from the old columns
  // by field number.
  for (XPGQ& c : cols)
    for (const XPGQ& old : SQ)
      if (old.QNos == c.QNos) c.AscDesc = old.AscDesc;
  SQ = std::move(cols);
}

// Reads the list's present format into SQ and recomputes pixel widths and positions. SQ is
// replaced, so pointers obtained from columnAt before this call must not be used after it.
void ExploreRootClass::GetColumnInfo(bool, bool keepCurrent) {
  std::vector<XPGQ> cols;
  if (columnsFromFormat(list().formatString(), FQ, cols)) {
    // A format string holds neither the direction nor MaxWidth, so both come from the old entry of
    // the same field.
    for (XPGQ& c : cols)
      for (const XPGQ& old : SQ)
        if (old.QNos == c.QNos) {
          c.AscDesc = old.AscDesc;
          c.MaxWidth = old.MaxWidth;
        }
    SQ = std::move(cols);
  }
  for (XPGQ& c : SQ) c.WidthPix = WM->window().dluToPxX(c.WidthDLU);
  // With keepCurrent false, QNos is taken anew from the column at sequence(). With true it stays,
  // and CalcColumnWidths moves the sequence to wherever that field is now.
  if (!keepCurrent) {
    XPGQ* c = columnAt(sequence());
    QNos = c ? c->QNos : 0;
  }
  HPos = list().hscrollPos();
  m_lastHPos = HPos;
  // HPos counts scrolled columns, and fixed ones do not scroll. At HPos 2 the first two columns
  // that are not fixed get width 0, so layoutColumns gives them no room.
  if (HPos > 0) {
    int skipped = 0;
    for (XPGQ& c : SQ) {
      if (c.Fixed) continue;
      if (skipped >= HPos) break;
      c.WidthPix = 0;
      ++skipped;
    }
  }
  // Comes last, since it needs the zero widths set above and the final QNos.
  CalcColumnWidths();
}

int ExploreRootClass::scrollBarPx() const {
  // Without a Qt application there is no style to ask, so 16 pixels are assumed.
  if (qApp) return QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  return 16;
}

int ExploreRootClass::textWidthPx(std::string_view text) const {
  QFont font = qApp ? QApplication::font() : QFont();
  const ui::ListControl& l = list();
  // The list's own font name and size override the application font where they are set; measuring
  // with another font would give columns that do not fit.
  std::string face = l.prop(ui::Prop::FontName);
  if (!face.empty()) font.setFamily(QString::fromStdString(face));
  int size = std::atoi(l.prop(ui::Prop::FontSize).c_str());
  if (size > 0) font.setPointSize(size);
  return QFontMetrics(font).horizontalAdvance(QString::fromUtf8(text.data(), static_cast<int>(text.size())));
}

void ExploreRootClass::CalcColumnWidths() {
  int room = WM->window().dluToPxX(list().rect().w);
  // The vertical scroll bar covers part of the list, so its width is not available to the columns.
  if (list().prop(ui::Prop::VScroll) == "1") room -= scrollBarPx();
  layoutColumns(SQ, room);
  // Keeps the sort position on the same field after columns were moved, added or hidden. QNos 0
  // means there is no such field, and the sequence is left as it is.
  if (QNos != 0) {
    for (size_t i = 0; i < SQ.size(); ++i)
      if (SQ[i].QNos == QNos) setSequence(static_cast<int>(i) + 1);
  }
}

int ExploreRootClass::GetWidestString(int fieldNumber, std::string_view picture, std::string_view header) {
  int widest = 0;
  std::string pic = picture.empty() ? "@S20" : std::string(picture);
  if (ui::ListQueue* q = dataQueue()) {
    const rt::FieldDesc* f = q->field(fieldNumber);
    // Each record is formatted and measured, so the time grows with the length of the queue.
    for (int i = 1; i <= q->records(); ++i)
      widest = std::max(widest, textWidthPx(ui::formatListField(q->entry(i), f, pic)));
  }
  if (IncludeHeader) widest = std::max(widest, textWidthPx(header));
  return widest;
}

// Adds allowances to the measured width. For a left-justified column of 50 with offset 1 and an
// icon, that is 50 + 1 + 11 + 1 = 63. Centred columns get no allowance for the offset.
void ExploreRootClass::FineTuneWidth(int column, int& width) {
  XPGQ* c = columnAt(column);
  if (!c) return;
  if (c->FJust == 'L' || c->FJust == 'R') width += c->FOffset;
  if (c->FJust == 'D') width += 1;
  if (list().propList(ui::PROPLIST::Icon, column) == "1") width += 11;
  width += 1;
}

void ExploreRootClass::AdjustAllColumns() {
  ui::BusyCursor busy;
  // Picks up the list's present order and attributes first, because ReformatListBox below writes
  // the whole format from SQ.
  GetColumnInfo(false, true);
  for (size_t i = 0; i < SQ.size(); ++i) {
    XPGQ& c = SQ[i];
    int w = GetWidestString(c.QNos, c.Picture, c.Header);
    FineTuneWidth(static_cast<int>(i) + 1, w);
    c.MaxWidth = w;
    // An empty column still gets one dialog unit.
    c.WidthDLU = std::max(1, WM->window().pxToDluX(w));
  }
  ReformatListBox();
  GetColumnInfo(false, true);
}

// Translates a position into a field number; 0 means there is no such column.
int ExploreRootClass::XlateCol2Q(int column) const {
  if (column < 1 || column > static_cast<int>(SQ.size())) return 0;
  return SQ[static_cast<size_t>(column - 1)].QNos;
}

void ExploreRootClass::MoveColLeft() {
  int pos = CurrentCol;
  // LHCol4Moving is the leftmost place a column may move to. If it is 2, column 3 can go to place
  // 2, but column 2 cannot go to place 1.
  if (pos < 2 || pos > static_cast<int>(SQ.size()) || pos <= LHCol4Moving) {
    ui::BEEP();
    return;
  }
  std::swap(SQ[static_cast<size_t>(pos - 1)], SQ[static_cast<size_t>(pos - 2)]);
  for (size_t i = 0; i < SQ.size(); ++i) SQ[i].Seq = SQ[i].Col = static_cast<int>(i) + 1;
  // The moved column stays current. The list control is not touched here, so the caller has to
  // call ReformatListBox to show the new order.
  CurrentCol = pos - 1;
  setSequence(CurrentCol);
}

void ExploreRootClass::MoveColRight() {
  int pos = CurrentCol;
  // The counterpart of the limit in MoveColLeft: with LHCol4Moving 2, column 1 stays where it is
  // and column 2 may move right.
  if (pos < 1 || pos >= static_cast<int>(SQ.size()) || pos < LHCol4Moving) {
    ui::BEEP();
    return;
  }
  std::swap(SQ[static_cast<size_t>(pos - 1)], SQ[static_cast<size_t>(pos)]);
  for (size_t i = 0; i < SQ.size(); ++i) SQ[i].Seq = SQ[i].Col = static_cast<int>(i) + 1;
  CurrentCol = pos + 1;
  setSequence(CurrentCol);
}

void ExploreRootClass::HideColumn() {
  // The last column stays, so the list cannot become empty.
  if (SQ.size() <= 1) return;
  XPGQ* c = columnAt(CurrentCol);
  if (!c) return;
  // The column's present attributes are saved in its FQ entry before it is erased, so adding it
  // again brings back its width, header and justification.
  if (XPGQ* f = fieldEntry(c->QNos)) {
    int q = f->QNos;
    *f = *c;
    f->QNos = q;
    f->Display = false;
    f->Icon = 0;
    f->Col = 0;
  }
  // c points into SQ and is stale from here on.
  SQ.erase(SQ.begin() + (CurrentCol - 1));
  // If the last column was hidden, the one before it becomes current.
  if (CurrentCol > static_cast<int>(SQ.size())) CurrentCol = static_cast<int>(SQ.size());
  ReformatListBox();
  GetColumnInfo(false, true);
}

void ExploreRootClass::ResetToDefault() {
  ui::ListControl& l = list();
  (void)l.setFormat(Def.OrigFormatString);
  // The place is restored when it was changed in List Properties and GetBBSize has recorded a
  // default; a height of 0 means it has not.
  if (Def.Height != 0 && PlaceChanged) {
    PlaceChanged = false;
    l.setProp(ui::Prop::Xpos, std::to_string(Def.XPos));
    l.setProp(ui::Prop::Ypos, std::to_string(Def.YPos));
    l.setProp(ui::Prop::Width, std::to_string(Def.Width));
    l.setProp(ui::Prop::Height, std::to_string(Def.Height));
  }
  l.setProp(ui::Prop::LineHeight, std::to_string(Def.LineHeight));
  if (!Def.Font.empty()) l.setProp(ui::Prop::FontName, Def.Font);
  if (Def.Point) l.setProp(ui::Prop::FontSize, std::to_string(Def.Point));
  // Pars must match the values just given to the list, since the property window edits Pars.
  Pars = Def;
  SQ.clear();
  // The shown columns are rebuilt in the order of FQ from the design's choice, whatever the user
  // has hidden or added.
  for (XPGQ& f : FQ) {
    f.Icon = f.ControlField ? 1 : 0;
    f.Display = f.ControlField;
    if (!f.ControlField) continue;
    XPGQ s = f;
    s.Seq = s.Col = static_cast<int>(SQ.size()) + 1;
    SQ.push_back(std::move(s));
  }
  if (vars.restoreHeader) *vars.restoreHeader = 1;
  // Has to come before the sequence is cleared, because it finds the marked column through
  // sequence().
  EraseVisual();
  setSequence(0);
  // Cleared together with the sequence; otherwise CalcColumnWidths would find the field again and
  // restore the sort position.
  QNos = 0;
  if (vars.viewOrder) *vars.viewOrder = 0;
  if (vars.fileSeqOn) *vars.fileSeqOn = 0;
  WM->Reset(true);
  GetColumnInfo(false, true);
}

// Copies what the list shows now into Pars, which the property window binds its controls to, and
// refreshes Icon, which tells whether a field is among the shown columns.
void ExploreRootClass::PrepareVars() {
  ui::ListControl& l = list();
  Pars.OrigFormatString = l.formatString();
  Pars.XPos = std::atoi(l.prop(ui::Prop::Xpos).c_str());
  Pars.YPos = std::atoi(l.prop(ui::Prop::Ypos).c_str());
  Pars.Width = std::atoi(l.prop(ui::Prop::Width).c_str());
  Pars.Height = std::atoi(l.prop(ui::Prop::Height).c_str());
  Pars.LineHeight = l.lineHeight();  // the rows' height as they are, also while the font sets it
  Pars.HScroll = l.prop(ui::Prop::HScroll) == "1";
  Pars.VScroll = l.prop(ui::Prop::VScroll) == "1";
  Pars.Font = l.prop(ui::Prop::FontName);
  Pars.Point = std::atoi(l.prop(ui::Prop::FontSize).c_str());
  Pars.Column = l.columnCursor();
  for (XPGQ& f : FQ) {
    f.Icon = 0;
    for (const XPGQ& s : SQ)
      if (s.QNos == f.QNos) f.Icon = 1;
  }
}

void ExploreRootClass::ReorganizePairs() {
  // The slot gets the list's format first, because EquateColToQField reads the slot before it
  // looks at the list.
  if (currentSlot < ForQ.size()) ForQ[currentSlot].Format = list().formatString();
  EquateColToQField();
  // The browse's pairs follow the fields, not the columns; nothing to re-pair here.
}

// ---------------------------------------------------------------------------------------------
// Sorting and the sort mark

void ExploreRootClass::ShowNewSort() {
  XPGQ* c = columnAt(CurrentCol);
  if (!c || c->SortField == 0) return;
  // Removes the mark from the old column, so it must run while sequence() and HdrToken still
  // belong to that column.
  EraseVisual();
  // EraseVisual may clear this flag, and SetVisual marks a header just when it is set, so it is
  // set after the erasing.
  if (vars.restoreHeader) *vars.restoreHeader = 1;
  c = columnAt(CurrentCol);
  // Another click on the sorted column reverses it. A different column starts with the default
  // direction, which is then set to 0 so that later columns start ascending.
  if (CurrentCol == sequence()) {
    c->AscDesc ^= 1;
  } else {
    c->AscDesc = AscDesc;
    AscDesc = 0;
    setSequence(CurrentCol);
  }
  // Chosen once the direction is final, since SetVisual puts this text in front of the header.
  HdrToken = c->AscDesc ? DescToken : AscToken;
  SetNewOrderFields();
  QNos = c->QNos;
  // A browse gets its view-order flag and the window reads the rows again; the other lists are
  // sorted and marked right here through SetupOrder.
  if (ListType == 1) {
    if (vars.viewOrder) *vars.viewOrder = 1;
  } else {
    if (vars.viewOrder) *vars.viewOrder = 0;
    int n = 0;
    SetupOrder(n);
  }
  list().display();
}

void ExploreRootClass::SetupOrder(int& orderNumber) {
  orderNumber = 0;
  XPGQ* c = columnAt(sequence());
  if (!c || c->SortField == 0) return;
  // The descending order follows the ascending one: SortField 3 gives order 3 ascending and 4
  // descending. A result of 0 means no column is sorted.
  orderNumber = c->SortField + (c->AscDesc ? 1 : 0);
  sortInMemory();
  SetVisual();
}

void ExploreRootClass::sortInMemory() {
  XPGQ* c = columnAt(sequence());
  if (!c || c->SortField == 0) return;
  int n = c->SortField + (c->AscDesc ? 1 : 0);
  // LSQ is filled for the lists sorted in memory, so for a browse it is empty and the method ends
  // here.
  if (n < 1 || n > static_cast<int>(LSQ.size())) return;
  if (ui::ListQueue* q = dataQueue()) (void)q->sort(LSQ[static_cast<size_t>(n - 1)].SortString);  // an unknown name leaves the order
  list().display();
}

// Shows the sort in the style named by Visual: in the window title, as an underlined column or as
// a mark in the header. Any other text shows nothing.
void ExploreRootClass::SetVisual() {
  XPGQ* c = columnAt(sequence());
  if (!c) return;
  std::string header = clip(c->Header);
  if (Visual == "Text Bar") {
    std::string word = c->AscDesc ? "(Descending)" : "(Ascending)";
    std::string tmpl = vars.titleText ? *vars.titleText : std::string();
    std::string title;
    // The first quote mark and the character after it are the place for the header. The template
    // Customers by "" and the header Name give "Customers by Name (Ascending)". Without a quote
    // mark the header is put at the end.
    size_t q = tmpl.find('"');
    if (clip(tmpl).empty())
      title = header + " " + word;
    else if (q == std::string::npos)
      title = clip(tmpl) + " " + header + " " + word;
    else
      title = tmpl.substr(0, q) + header + " " + word + tmpl.substr(std::min(tmpl.size(), q + 2));
    WM->window().setTitle(clip(title));
  } else if (Visual == "Underline") {
    c->ULine = true;
    (void)list().setPropList(ui::PROPLIST::Underline, sequence(), "1");
  } else if (Visual == ">Header") {
    // Works as a one-time permission: it is cleared once the mark is written, so a repeated call
    // does not add a second mark. Without this variable no header is marked.
    if (vars.restoreHeader && *vars.restoreHeader) {
      *vars.restoreHeader = 0;
      c->Header = HdrToken + header;
      (void)list().setPropList(ui::PROPLIST::Header, sequence(), c->Header);
    }
  }
}

// Undoes SetVisual for the column at sequence(). Callers use it before changing the sequence or
// HdrToken.
void ExploreRootClass::EraseVisual() {
  if (Visual == "Text Bar") {
    std::string tmpl = vars.titleText ? *vars.titleText : std::string();
    size_t q = tmpl.find('"');
    std::string title;
    if (clip(tmpl).empty())
      title = "Key Sequence";
    else if (q == std::string::npos)
      title = clip(tmpl);
    else
      title = tmpl.substr(0, q) + "key sequence" + tmpl.substr(std::min(tmpl.size(), q + 2));
    WM->window().setTitle(clip(title));
    // The title belongs to no single column, so this style is done before the column is looked up.
    return;
  }
  XPGQ* c = columnAt(sequence());
  if (!c) return;
  if (Visual == "Underline") {
    c->ULine = false;
    (void)list().setPropList(ui::PROPLIST::Underline, sequence(), "0");
  } else if (Visual == ">Header") {
    std::string h = list().propList(ui::PROPLIST::Header, sequence());
    // Reads the header from the list, not from SQ, and removes the mark if the text begins with
    // it. With a changed HdrToken the old mark would not be recognised.
    if (!HdrToken.empty() && h.rfind(HdrToken, 0) == 0) h.erase(0, HdrToken.size());
    c->Header = h;
    (void)list().setPropList(ui::PROPLIST::Header, sequence(), h);
    if (vars.restoreHeader) *vars.restoreHeader = 0;
  }
}

// ---------------------------------------------------------------------------------------------
// Saved layout

namespace {
// The order must match the values array in PutIniX, where the two are paired by index; height
// comes before width in both.
const char* const kPrefix[] = {"ExploreXpos-",      "ExploreYpos-",       "ExploreHeight-", "ExploreWidth-",
                               "ExploreHscroll-",   "ExploreVscroll-",    "ExploreLineHeight-",
                               "ExploreFont-",      "ExplorePoint-",      "ExploreColor-",  "ExploreStyle-"};
}

// Records the design's layout in Def, then applies the saved one from the ini file over it. Def is
// read first because it serves both as the default for missing entries and as the target of
// ResetToDefault.
void ExploreRootClass::GetBBSize(std::string_view section, std::string_view suffix) {
  SavedSortColumn = SavedSortDirection = 0;
  ui::ListControl& l = list();
  std::string sfx(suffix);
  // InitAux set this permission, and the next line clears all of Def, so it is carried across.
  bool allow = Def.AllowBBResize;
  Def = ListLayout();
  Def.AllowBBResize = allow;
  Def.OrigFormatString = l.formatString();
  Def.LineHeight = std::atoi(l.prop(ui::Prop::LineHeight).c_str());
  Def.Font = l.prop(ui::Prop::FontName);
  Def.Point = std::atoi(l.prop(ui::Prop::FontSize).c_str());
  Def.Color = static_cast<int32_t>(std::atoll(l.prop(ui::Prop::FontColor).c_str()));
  Def.Style = std::atoi(l.prop(ui::Prop::FontStyle).c_str());
  Def.HScroll = l.prop(ui::Prop::HScroll) == "1";
  Def.VScroll = l.prop(ui::Prop::VScroll) == "1";
  Def.XPos = std::atoi(l.prop(ui::Prop::Xpos).c_str());
  Def.YPos = std::atoi(l.prop(ui::Prop::Ypos).c_str());
  Def.Width = std::atoi(l.prop(ui::Prop::Width).c_str());
  Def.Height = std::atoi(l.prop(ui::Prop::Height).c_str());
  Pars = Def;
  if (ForQ.empty()) CreateFormatQ(LB);
  auto get = [&](std::string_view prefix, std::string_view def) {
    return rt::GETINI(section, std::string(prefix) + sfx, def, IniFileName);
  };
  std::string stored = get("ExploreOrigFormatString-", "");
  // The saved layout was made for another design format, so its columns are discarded and the
  // slots start from the present design. If no design format was saved, the other branch runs with
  // defaults.
  if (!clip(stored).empty() && stored != Def.OrigFormatString) {
    for (FormatSlot& s : ForQ) s.Format = Def.OrigFormatString;
    setSequence(1);
  } else {
    for (size_t i = 0; i < ForQ.size(); ++i) {
      // Slot numbers in the keys count from 1, so slot 0 is stored under the suffix followed by
      // "1".
      ForQ[i].Format = rt::GETINI(section, "ExploreFormatString-" + sfx + std::to_string(i + 1), Def.OrigFormatString,
                                  IniFileName);
      if (clip(ForQ[i].Format).empty()) ForQ[i].Format = Def.OrigFormatString;
    }
    currentSlot = 0;
    const std::string& first = ForQ[0].Format;
    std::vector<XPGQ> cols;
    // Applied just when the format can be parsed, names at least one known field and is accepted
    // by the list; the tests run in that order, so setFormat comes last.
    if (!clip(first).empty() && columnsFromFormat(first, FQ, cols) && !cols.empty() && l.setFormat(first)) {
      EquateColToQField();
    } else {
      ForQ[0].Format = Def.OrigFormatString;  // a stored format we cannot read is not applied
    }
    l.setProp(ui::Prop::HScroll, get("ExploreHscroll-", Def.HScroll ? "1" : "0"));
    l.setProp(ui::Prop::VScroll, get("ExploreVscroll-", Def.VScroll ? "1" : "0"));
    l.setProp(ui::Prop::LineHeight, get("ExploreLineHeight-", std::to_string(Def.LineHeight)));
    std::string font = get("ExploreFont-", Def.Font);
    if (!font.empty()) l.setProp(ui::Prop::FontName, font);
    std::string point = get("ExplorePoint-", std::to_string(Def.Point));
    // A missing or zero size leaves the font as it is. The colour below must not be negative, and
    // the style must be above zero.
    if (std::atoi(point.c_str()) > 0) l.setProp(ui::Prop::FontSize, point);
    std::string color = get("ExploreColor-", std::to_string(Def.Color));
    if (std::atoll(color.c_str()) >= 0) l.setProp(ui::Prop::FontColor, color);
    std::string style = get("ExploreStyle-", std::to_string(Def.Style));
    if (std::atoi(style.c_str()) > 0) l.setProp(ui::Prop::FontStyle, style);
    // The list's saved place and size are not applied: the window lays its list out for the size
    // it is given (restored after this, as the window first shows), and a place saved from a window
    // of another size would be stretched a second time. A place set in List Properties holds for
    // the window's session.
    const std::string saved = get("ExplorePrevCol-", "");
    // With nothing saved the first column is used. A saved number outside the present columns, as
    // after fields were removed, becomes 0, which means no sorting.
    int prev = clip(saved).empty() ? 1 : std::atoi(saved.c_str());
    setSequence(prev >= 0 && prev <= static_cast<int>(SQ.size()) ? prev : 0);
    AscDesc = std::atoi(get("ExploreAscDesc-", "0").c_str()) ? 1 : 0;
    // Separates a saved sort from the default of column 1. If these stay 0, RestoreSavedSort finds
    // no column and returns false.
    if (!clip(saved).empty() && sequence() > 0) {
      SavedSortColumn = sequence();
      SavedSortDirection = AscDesc;
    }
  }
  SetupButton();
}

bool ExploreRootClass::RestoreSavedSort() {
  // Position 0 gives null, so without a saved sort nothing changes. On success the steps follow
  // ShowNewSort: erase the old mark, set direction and sequence, then allow the new mark.
  XPGQ* c = columnAt(SavedSortColumn);
  if (!c || c->SortField == 0) return false;
  EraseVisual();
  c->AscDesc = SavedSortDirection;
  AscDesc = 0;  // the saved direction is the column's: another column starts ascending
  HdrToken = c->AscDesc ? DescToken : AscToken;
  setSequence(SavedSortColumn);
  if (vars.restoreHeader) *vars.restoreHeader = 1;
  SetNewOrderFields();
  QNos = c->QNos;
  // A browse just gets its mark here, while the other lists are also sorted at once through
  // SetupOrder.
  if (ListType == 1) {
    SetVisual();  // the window reads its view in the column's order at its first reset
  } else {
    int n = 0;
    SetupOrder(n);
  }
  return true;
}

void ExploreRootClass::PutIniX(std::string_view section, std::string_view suffix, int previousColumn, int direction) {
  // Must come before the format is read below, or the sort mark would be saved as part of the
  // header text.
  if (ListType == 3) EraseVisual();
  ui::ListControl& l = list();
  std::string sfx(suffix);
  if (ForQ.empty()) CreateFormatQ(LB);
  if (currentSlot >= ForQ.size()) currentSlot = 0;
  // The list's format goes into the current slot first, so the loop below saves what is on the
  // screen.
  ForQ[currentSlot].Format = l.formatString();
  std::vector<std::pair<std::string, std::string>> v;
  for (size_t i = 0; i < ForQ.size(); ++i)
    v.emplace_back("ExploreFormatString-" + sfx + std::to_string(i + 1), ForQ[i].Format);
  v.emplace_back("ExploreOrigFormatString-" + sfx, Def.OrigFormatString);
  // Listed in the order of kPrefix; an entry added to one array has to be added at the same index
  // in the other.
  const std::string values[] = {l.prop(ui::Prop::Xpos),       l.prop(ui::Prop::Ypos),
                                l.prop(ui::Prop::Height),     l.prop(ui::Prop::Width),
                                l.prop(ui::Prop::HScroll) == "1" ? "1" : "0",
                                l.prop(ui::Prop::VScroll) == "1" ? "1" : "0",
                                l.prop(ui::Prop::LineHeight), l.prop(ui::Prop::FontName),
                                l.prop(ui::Prop::FontSize),   l.prop(ui::Prop::FontColor),
                                l.prop(ui::Prop::FontStyle)};
  for (size_t i = 0; i < std::size(kPrefix); ++i) v.emplace_back(kPrefix[i] + sfx, values[i]);
  v.emplace_back("ExplorePrevCol-" + sfx, std::to_string(previousColumn));
  v.emplace_back("ExploreAscDesc-" + sfx, std::to_string(direction));
  (void)rt::putIniValues(section, v, IniFileName);  // a layout that cannot be saved is only lost
}

// ---------------------------------------------------------------------------------------------
// Header mouse: what the window does with the posted events

void ExploreRootClass::SetSubclassFunc() {
  ui::Control* c = WM->window().control(LB);
  if (!c || c->handle() == 0) return;  // the window is not open: nothing to watch yet
  ui::ProcNumber mine = ui::windowProcNumber(&ExploreListProc);
  // Hooking twice would save our own procedure as the former one, and ExploreListProc would then
  // call itself without end.
  if (c->wndProc() == mine) return;
  // Both entries are stored before the procedure is installed, so the first message that reaches
  // it already finds them.
  savedProcs()[c->handle()] = c->wndProc();
  explorers()[c->handle()] = this;
  c->setProp(ui::Prop::WndProc, std::to_string(mine));
  HeaderMouse& hm = headerMouse();
  // An empty callback: the box is shown by MouseMoved once the posted drag event arrives, not from
  // inside the window procedure.
  hm.showDragBox = [](bool) {};
}

void ExploreRootClass::SetupButton() {
  // The state is reset on each call, while the two controls are created once and just in an open
  // window.
  headerButton = HeaderButtonState();
  headerButton.created = true;
  ui::Window& w = WM->window();
  if (!w.isOpen() || m_buttonFeq) return;
  // A button laid over the pressed header cell, and a grey box with the header's text that
  // follows a drag; both hidden until a press.
  m_buttonFeq = w.button("?ExploreHeaderButton:" + std::to_string(LB), "").feq();
  m_boxFeq = w.string("?ExploreHeaderBox:" + std::to_string(LB), "").feq();
  w.setProp(m_buttonFeq, ui::Prop::Hide, 1);
  w.setProp(m_boxFeq, ui::Prop::Hide, 1);
  // 8421504 is 0x808080, the same value for red, green and blue.
  w.setProp(m_boxFeq, ui::Prop::Color, 8421504);
}

void ExploreRootClass::showHeaderControls() {
  ui::Window& w = WM->window();
  if (!m_buttonFeq || !w.isOpen()) return;
  ui::Rect r = list().rect();
  // headerButton holds pixels measured from the list's corner. They are converted to dialog units
  // and moved by the list's own place in the window.
  auto place = [&](int feq, int xPx) {
    w.setProp(feq, ui::Prop::Xpos, r.x + w.pxToDluX(xPx));
    w.setProp(feq, ui::Prop::Ypos, r.y + w.pxToDluY(headerButton.y));
    // A narrow cell can round to 0 units, so at least 1 is kept.
    w.setProp(feq, ui::Prop::Width, std::max(1, w.pxToDluX(headerButton.width)));
    w.setProp(feq, ui::Prop::Height, std::max(1, w.pxToDluY(headerButton.height)));
  };
  place(m_buttonFeq, headerButton.x);
  w.setProp(m_buttonFeq, ui::Prop::Text, headerButton.boxText);
  // Hide is the opposite of shown, so true becomes 0.
  w.setProp(m_buttonFeq, ui::Prop::Hide, headerButton.buttonShown ? 0 : 1);
  place(m_boxFeq, headerButton.boxX);
  w.setProp(m_boxFeq, ui::Prop::Text, headerButton.boxText);
  w.setProp(m_boxFeq, ui::Prop::Hide, headerButton.boxShown ? 0 : 1);
}

void ExploreRootClass::ShowButtonDown(int column) {
  XPGQ* c = columnAt(column);
  if (!c) return;
  ui::ListControl& l = list();
  int left = 0, width = 0;
  // A column without a span on the screen gets no button, and m_pressedColumn stays 0 as
  // LeftButtonDown left it.
  if (!l.columnSpanPx(column, left, width)) return;
  int hh = l.headerHeightPx();
  // Inset by one pixel on each side: a cell at 100 that is 80 wide gets a button at 101 that is 78
  // wide.
  headerButton.x = left + 1;
  headerButton.y = 1;
  headerButton.width = std::max(0, width - 2);
  headerButton.height = std::max(0, hh - 2);
  headerButton.boxText = clip(c->Header);
  headerButton.boxShown = false;
  HeaderMouse& hm = headerMouse();
  if (hm.headerHeight == 0 || hm.cellLeft != left || hm.cellWidth != width) {
    // Not measured at the press (a press fed in by other means): measure it here.
    hm.cellLeft = left;
    hm.cellWidth = width;
    hm.headerHeight = hh;
    hm.buttonShown = c->SortField != 0;
  }
  // The moves since the press may have taken the pointer off the button already.
  headerButton.buttonShown = hm.buttonShown;
  headerButton.boxX = headerButton.x;
  // Marks a header press in progress. MouseMoved and LeftButtonUp go by this until the release
  // sets it to 0.
  m_pressedColumn = column;
  showHeaderControls();
}

// Called from the window procedure at the moment of the press. It measures the cell into the
// shared state but touches no controls; ShowButtonDown does that when the posted event is handled.
void ExploreRootClass::armHeaderPress(int x, int y) {
  ui::ListControl& l = list();
  ui::ListHit hit = l.hitTest(x, y);
  HeaderMouse& hm = headerMouse();
  // Cleared before the early returns, so a press outside the header does not keep the button or
  // drag state of an earlier one.
  hm.buttonShown = hm.dragBoxShown = false;
  if (!hit.header || hit.field < 1 || hit.zone == ui::ListZone::RightBorder) return;
  int left = 0, width = 0;
  if (!l.columnSpanPx(hit.field, left, width)) return;
  hm.cellLeft = left;
  hm.cellWidth = width;
  hm.headerHeight = l.headerHeightPx();
  XPGQ* c = columnAt(hit.field);
  // Just a sortable column gets a button.
  hm.buttonShown = c && c->SortField != 0;
}

void ExploreRootClass::LeftButtonDown() {
  ui::ListControl& l = list();
  int row = std::atoi(l.propList(ui::PROPLIST::MouseDownRow, 0).c_str());
  int field = std::atoi(l.propList(ui::PROPLIST::MouseDownField, 0).c_str());
  int zone = std::atoi(l.propList(ui::PROPLIST::MouseDownZone, 0).c_str());
  m_pressedColumn = 0;
  // Row 0 is the header. A press on the right border is the start of a resize and does not count
  // as a press on the column.
  if (row == 0 && field > 0 && zone != ui::ListZone::RightBorder) {
    CurrentCol = field;
    ShowButtonDown(field);
  }
}

void ExploreRootClass::MouseOffButton() {
  if (headerButton.buttonShown) {
    headerButton.buttonShown = false;
    // The flag exists in both states and must be cleared in both: message would go on sending the
    // event, and ShowButtonDown would show the button again.
    headerMouse().buttonShown = false;
    showHeaderControls();
  }
}

void ExploreRootClass::MouseMoved() {
  HeaderMouse& hm = headerMouse();
  // Posted moves can arrive after the release or without a press on a header cell; they are
  // ignored.
  if (m_pressedColumn == 0) return;
  XPGQ* c = columnAt(m_pressedColumn);
  headerButton.boxShown = true;
  hm.dragBoxShown = true;
  headerButton.boxText = c ? clip(c->Header) : std::string();
  // The box keeps its distance from the pointer. With the cell at 100, the press at 120 and the
  // pointer at 150, it stands at 131.
  headerButton.boxX = hm.cellLeft + 1 + hm.lastX - hm.pressX;  // list pixels
  MouseOffButton();
  showHeaderControls();
}

// Decides what the finished press was: a resize or a press elsewhere, a click that sorts, or a
// drag that moves the column. All press state is cleared afterwards.
void ExploreRootClass::LeftButtonUp(int warn) {
  ui::ListControl& l = list();
  HeaderMouse& hm = headerMouse();
  int downRow = std::atoi(l.propList(ui::PROPLIST::MouseDownRow, 0).c_str());
  int downZone = std::atoi(l.propList(ui::PROPLIST::MouseDownZone, 0).c_str());
  int upField = std::atoi(l.propList(ui::PROPLIST::MouseUpField, 0).c_str());
  int upZone = std::atoi(l.propList(ui::PROPLIST::MouseUpZone, 0).c_str());
  bool pressedHeader = m_pressedColumn != 0;
  if (!headerButton.boxShown && !hm.dragBoxShown) {
    if (!pressedHeader || downZone == ui::ListZone::RightBorder || upZone == ui::ListZone::Nowhere || downRow > 0) {
      // The user may have dragged a column border, so widths are read back from the list.
      GetColumnInfo(false, false);
    } else if (headerButton.buttonShown) {
      // The column under the release counts; if none is reported, the pressed one is used.
      CurrentCol = upField > 0 ? upField : m_pressedColumn;
      XPGQ* c = columnAt(CurrentCol);
      if (c && c->SortField != 0) {
        ShowNewSort();
        ui::POST(ExploreEvent::NewSort);
      } else if (c && warn == 1) {
        ui::MESSAGE("Data cannot be ordered on column: " + clip(c->Header) + "(" + clip(c->Field) + ")",
                    "Re-Order Option", ui::Icon::Exclamation);
      }
    }
  } else {
    headerButton.boxShown = false;
    // With a cell from 100 to 180, a release at 90 moves the column left and one at 200 moves it
    // right; inside the cell nothing moves. The column itself is CurrentCol, set at the press.
    if (hm.lastX < hm.cellLeft)
      ui::POST(ExploreEvent::MoveLeft);
    else if (hm.lastX > hm.cellLeft + hm.cellWidth)
      ui::POST(ExploreEvent::MoveRight);
  }
  // Both the object's state and the shared one are cleared, whichever branch ran, so the next
  // press starts fresh.
  headerButton.buttonShown = false;
  headerButton.boxShown = false;
  hm.buttonShown = false;
  hm.dragBoxShown = false;
  m_pressedColumn = 0;
  showHeaderControls();
}

// Fits one column to its widest text when the right border of its header was pressed. Returns 1 if
// it did so and 0 if the press was elsewhere, which leaves the event to the caller.
uint8_t ExploreRootClass::LeftButton2() {
  ui::ListControl& l = list();
  int row = std::atoi(l.propList(ui::PROPLIST::MouseDownRow, 0).c_str());
  int field = std::atoi(l.propList(ui::PROPLIST::MouseDownField, 0).c_str());
  int zone = std::atoi(l.propList(ui::PROPLIST::MouseDownZone, 0).c_str());
  if (row != 0 || field < 1 || zone != ui::ListZone::RightBorder) return 0;
  // Must come before columnAt, because it replaces SQ and would leave the pointer stale.
  GetColumnInfo(false, true);
  XPGQ* c = columnAt(field);
  if (!c) return 0;
  int w = GetWidestString(c->QNos, c->Picture, c->Header);
  FineTuneWidth(field, w);
  c->MaxWidth = w;
  c->WidthDLU = std::max(1, WM->window().pxToDluX(w));
  ReformatListBox();
  GetColumnInfo(false, true);
  return 1;
}

void ExploreRootClass::RightButtonDown() {
  ui::ListControl& l = list();
  // If the list was scrolled since the last reading, the widths and positions in SQ are out of
  // date.
  if (l.hscrollPos() != m_lastHPos) GetColumnInfo(false, true);
  int row = std::atoi(l.propList(ui::PROPLIST::MouseDownRow, 0).c_str());
  int field = std::atoi(l.propList(ui::PROPLIST::MouseDownField, 0).c_str());
  int zone = std::atoi(l.propList(ui::PROPLIST::MouseDownZone, 0).c_str());
  if (zone == ui::ListZone::RightBorder) return;
  if (row == 0 && field > 0) return;  // a header cell: the sort popup on release
  if (field > 0) {
    CurrentCol = field;
    // The popup's texts and ticks describe one column, so they are set for the column under the
    // pointer before the menu appears on release.
    PreparePopup();
  }
}

void ExploreRootClass::RightButtonUp() {
  ui::ListControl& l = list();
  int row = std::atoi(l.propList(ui::PROPLIST::MouseUpRow, 0).c_str());
  int field = std::atoi(l.propList(ui::PROPLIST::MouseUpField, 0).c_str());
  int downRow = std::atoi(l.propList(ui::PROPLIST::MouseDownRow, 0).c_str());
  // Both press and release must be in the header; a press on a row released over the header does
  // not open the sort menu.
  if (row == 0 && downRow == 0 && field > 0) {
    int choice = ui::POPUP("Cancel this menu|Sort by default key|Do not sort");
    IgnoreEvent = true;
    // Choices count from 1, so 2 is the default key and 3 is no sorting. Cancel changes no order,
    // although IgnoreEvent is set by then.
    if (choice == 2 || choice == 3) {
      // The mark is removed while sequence() still names the sorted column; the lines after it
      // then clear the sort.
      EraseVisual();
      setSequence(0);
      QNos = 0;
      if (vars.viewOrder) *vars.viewOrder = 0;
      if (vars.fileSeqOn) *vars.fileSeqOn = choice == 3 ? 1 : 0;
      WM->Reset(true);
    }
  } else if (ListType != 1 && RPU) {
    (void)RPU->Ask();
  }
}

// ---------------------------------------------------------------------------------------------
// Popup

void ExploreRootClass::AddItemsToPopup() {
  if (!RPU) return;
  ui::PopupClass& p = *RPU;
  const int64_t m = mask();
  // Name of the item added last. Each new item is placed after it, so the order of the calls below
  // is the order of the menu.
  std::string after;
  // Adds an item after the one added before it; a leading "+" makes it carry a tick.
  auto add = [&](std::string_view name, std::string_view text, int event, int level) {
    bool tick = !text.empty() && text[0] == '+';
    std::string t(tick ? text.substr(1) : text);
    p.AddItem(t, name, after, level);
    // Setting the tick to false makes it a tick item that is off for now; PreparePopup sets the
    // real state.
    if (tick) p.SetItemCheck(name, false);
    // Headings and separators pass event 0 and post nothing.
    if (event) p.AddItemEvent(name, event);
    after = std::string(name);
  };
  auto sep = [&](std::string_view name, int level, bool when) {
    if (when) add(name, "-", 0, level);
  };
  std::vector<std::string> existing = p.ItemNames();
  // Continues after items the popup already has, so a browse's own entries stay on top.
  if (!existing.empty()) after = existing.back();
  bool hasRequests = BC && (BC->SelectControl || BC->DeleteControl || BC->ChangeControl || BC->InsertControl);
  sep("S11", 1, ListType == 1 && hasRequests);

  add("Output", "&Output", 0, 1);
  add("PVW", "Print All", ExploreEvent::PrintAll, 2);
  add("PPG", "Print Page", ExploreEvent::PrintPage, 2);
  add("ASC", "Export to ASCII (" + clip(AsciiFileName) + ")", ExploreEvent::ExportAscii, 2);
  add("HTM", "Export to HTML (" + clip(HtmlFileName) + ")", ExploreEvent::ExportHtml, 2);
  add("GBR", "Graph on", ExploreEvent::Graph, 2);

  add("List", "&List", 0, 1);
  add("DEF", "Reset to Default", ExploreEvent::Reset, 2);
  add("ADJ", "Best-fit Column Widths", ExploreEvent::BestFit, 2);
  if (m & ExploreMask::ListProperties) add("PRP", "List Properties", ExploreEvent::ListProperties, 2);
  add("SRT", "Sort on", ExploreEvent::SortOn, 2);

  if (ListType == 1) {
    add("Filter", "&Filter", 0, 1);
    // This text and those of the three other filter items are unfinished on purpose: PreparePopup
    // completes them with the column's description and value.
    add("ADDF1", "Add Filter of", ExploreEvent::FilterEqual, 2);
    add("ADDF4", "Add Filter of", ExploreEvent::FilterNotEqual, 2);
    sep("S31", 2, true);
    add("ADDF2", "Add Filter of", ExploreEvent::FilterLess, 2);
    add("ADDF3", "Add Filter of", ExploreEvent::FilterGreater, 2);
    add("EQL", "+Add = to Filter", ExploreEvent::AddEqualToFilter, 2);
    sep("S32", 2, true);
    add("USERF", "User Filter", ExploreEvent::UserFilter, 2);
    sep("S33", 2, true);
    add("VOID", "Cancel Filter", ExploreEvent::CancelFilter, 2);
  }

  // The whole submenu is left out if the mask holds none of these bits, which avoids a heading
  // with nothing below it.
  if (m & 0xEDEFEFFF) {
    add("Explore", "&Explore", 0, 1);
    if (m & ExploreMask::Moving) {
      add("MCL", "Move Left", ExploreEvent::MoveLeft, 2);
      add("MCR", "Move Right", ExploreEvent::MoveRight, 2);
      sep("S21", 2, true);
    }
    if (m & ExploreMask::HeaderOffset) add("HOS", "Header offset", ExploreEvent::HeaderOffset, 2);
    if (m & ExploreMask::DataOffset) add("DOS", "Data offset", ExploreEvent::DataOffset, 2);
    if (m & ExploreMask::Width) add("WID", "Width", ExploreEvent::Width, 2);
    if (m & ExploreMask::HeaderText) add("HDR", "Header Text", ExploreEvent::HeaderText, 2);
    sep("S22", 2, m & 0xE10);
    if (m & ExploreMask::DataJustLeft) add("FJL", "+Data Just left", ExploreEvent::DataJustLeft, 2);
    if (m & ExploreMask::DataJustCenter) add("FJC", "+Data Just Center", ExploreEvent::DataJustCenter, 2);
    if (m & ExploreMask::DataJustRight) add("FJR", "+Data Just Right", ExploreEvent::DataJustRight, 2);
    if (m & ExploreMask::DataJustDecimal) add("FJD", "+Data Just Decimal", ExploreEvent::DataJustDecimal, 2);
    // The separator appears just when the group above it has an item: 0xF covers the four data
    // justification bits 1, 2, 4 and 8, and 0x1E0 below covers the header's four.
    sep("S23", 2, m & 0xF);
    if (m & ExploreMask::HdrJustLeft) add("HJL", "+Hdr Just left", ExploreEvent::HdrJustLeft, 2);
    if (m & ExploreMask::HdrJustCenter) add("HJC", "+Hdr Just Center", ExploreEvent::HdrJustCenter, 2);
    if (m & ExploreMask::HdrJustRight) add("HJR", "+Hdr Just Right", ExploreEvent::HdrJustRight, 2);
    if (m & ExploreMask::HdrJustDecimal) add("HJD", "+Hdr Just Decimal", ExploreEvent::HdrJustDecimal, 2);
    sep("S24", 2, m & 0x1E0);
    if (m & ExploreMask::Resize) add("RSZ", "+Resize", ExploreEvent::Resize, 2);
    if (m & ExploreMask::Border) add("BDR", "+Border", ExploreEvent::Border, 2);
    if (m & ExploreMask::Underline) add("ULI", "+Underline", ExploreEvent::Underline, 2);
    if (m & ExploreMask::Fixed) add("FXD", "+Fixed", ExploreEvent::Fixed, 2);
    sep("S25", 2, m & 0xF0000);
    if (m & ExploreMask::Colors) add("CLR", "Colors", ExploreEvent::Colors, 2);
    if (m & 0x1FE00000) {
      sep("S26", 2, true);
      add("ListBox", "&ListBox", 0, 2);
      if (m & ExploreMask::ListX) add("XPS", "X Pos", ExploreEvent::ListX, 3);
      if (m & ExploreMask::ListY) add("YPS", "Y Pos", ExploreEvent::ListY, 3);
      if (m & ExploreMask::ListWidth) add("BWI", "Width", ExploreEvent::ListWidth, 3);
      if (m & ExploreMask::ListHeight) add("BHI", "Height", ExploreEvent::ListHeight, 3);
      sep("S34", 3, m & 0x1E00000);
      if (m & ExploreMask::LineHeight) add("LHI", "Line Height", ExploreEvent::LineHeight, 3);
      if (m & ExploreMask::HScroll) add("HSC", "+H Scroll", ExploreEvent::HScroll, 3);
      if (m & ExploreMask::VScroll) add("VSC", "+V Scroll", ExploreEvent::VScroll, 3);
      sep("S35", 3, m & 0x1C000000);
      if (m & ExploreMask::Font) add("FNT", "Font", ExploreEvent::Font, 3);
    }
  }
}

void ExploreRootClass::PreparePopup() {
  if (!RPU) return;
  ui::PopupClass& p = *RPU;
  XPGQ* c = columnAt(CurrentCol);
  if (!c) return;
  // These helpers skip items that are not in the menu, since the mask and the list type decide
  // which were added. New items can therefore be set here without repeating those conditions.
  auto check = [&](std::string_view name, bool on) {
    if (p.HasItem(name)) p.SetItemCheck(name, on);
  };
  auto enable = [&](std::string_view name, bool on) {
    if (p.HasItem(name)) p.SetItemEnable(name, on);
  };
  auto text = [&](std::string_view name, std::string_view t) {
    if (p.HasItem(name)) p.SetText(name, t);
  };
  ui::ListControl& l = list();
  check("FXD", c->Fixed);
  check("ULI", c->ULine);
  check("BDR", c->Border);
  check("RSZ", c->Resize);
  check("HSC", l.prop(ui::Prop::HScroll) == "1");
  check("VSC", l.prop(ui::Prop::VScroll) == "1");
  check("HJL", c->HJust == 'L');
  check("HJC", c->HJust == 'C');
  check("HJR", c->HJust == 'R');
  check("HJD", c->HJust == 'D');
  check("FJL", c->FJust == 'L');
  check("FJC", c->FJust == 'C');
  check("FJR", c->FJust == 'R');
  check("FJD", c->FJust == 'D');
  std::string desc = clip(c->Description);
  std::string value = currentValue(c->QNos, c->Picture);
  // With FilterEqual on, a value of 5 in the column Age gives "Add Filter of (Age<=5)", and with
  // it off "Add Filter of (Age<5)". The items for = and ~= do not depend on it.
  std::string eq = FilterEqual ? "=" : "";
  text("ADDF1", "Add Filter of (" + desc + "=" + value + ")");
  text("ADDF4", "Add Filter of (" + desc + "~=" + value + ")");
  text("ADDF2", "Add Filter of (" + desc + "<" + eq + value + ")");
  text("ADDF3", "Add Filter of (" + desc + ">" + eq + value + ")");
  check("EQL", FilterEqual);
  // Filters are offered just for columns marked as view fields; for other columns the items stay
  // visible but disabled.
  for (const char* n : {"ADDF1", "ADDF2", "ADDF3", "ADDF4"}) enable(n, c->ViewField);
  text("SRT", "Sort on " + desc);
  enable("SRT", c->SortField != 0);
  text("GBR", "Graph on " + desc);
  // Needs both the explorer's general switch and the column's own permission.
  enable("GBR", Graph && c->GraphOK);
  enable("PVW", PrintView);
  enable("ASC", PrintView);
  enable("HTM", PrintView);
  enable("PPG", PrintPage);
}

}  // namespace ov::winclasses
