/*
 * Shows the records of a queue as rows and columns, and turns mouse, wheel, key and scroll bar
 * input into selection changes and posted events. ListControl holds the state, and ListView, a Qt
 * scroll area, reads it to paint and hands input back through the user... methods. refreshRows
 * must run when the queue or the tree levels change, because it fills m_rows, the 1-based queue
 * positions not hidden by a closed branch, and m_top is an index into that vector. Layout changes
 * end in syncView, which sets the bars and repaints. An immediate list leaves paging to the
 * program and posts events; other lists scroll themselves.
 */
#include "platform/ui/list_control.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionHeader>
#include <QWheelEvent>

#include <algorithm>
#include <cassert>
#include <climits>
#include <cstdlib>

#include "platform/rt/fixed_string.h"
#include "platform/rt/picture.h"
#include "platform/ui/detail/runtime_impl.h"
#include "platform/ui/detail/view_util.h"
#include "platform/ui/event.h"
#include "platform/ui/window.h"

namespace ov::ui {

using detail::q;

namespace {

constexpr int kGrip = 3;         // pixels either side of a column's right edge
constexpr int kTreeIndent = 12;  // pixels per tree level
// Side of the square that opens and closes a branch. Painting and hitTest both use it, so the box
// drawn and the box clicked stay the same.
constexpr int kTreeBox = 9;
constexpr int kIconSize = 16;

// Splits the field types in two: these are read with fieldText when a picture applies, the others
// with fieldNumber.
bool isText(rt::FieldType t) {
  return t == rt::FieldType::String || t == rt::FieldType::CString || t == rt::FieldType::Memo ||
         t == rt::FieldType::Blob;
}

// Returns a copy, so the result does not depend on the buffer the view points into. Leading blanks
// go only on request, since in a text field they may be part of the content.
std::string trimmed(std::string_view s, bool leading) {
  s = rt::clipView(s);
  if (leading)
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  return std::string(s);
}

// A field shown through a picture, without the padding of the field or of the picture's width.
std::string formatField(const void* entry, const rt::FieldDesc* f, const std::string& picture) {
  // A column may name a field the queue does not have; its cells are then blank.
  if (!f) return {};
  // Without a picture the field's type decides: numbers lose their leading blanks, text keeps
  // them.
  if (picture.empty()) return trimmed(rt::fieldText(entry, *f), !isText(f->type));
  rt::PictureKind kind = rt::pictureKind(picture);
  std::string t = isText(f->type) ? rt::FORMAT(rt::fieldText(entry, *f), picture)
                                  : rt::FORMAT(rt::fieldNumber(entry, *f), picture);
  // With a picture its kind decides, not the field's type: a number shown through any other kind
  // of picture keeps the leading blanks the picture gives it.
  bool numeric = kind == rt::PictureKind::Number || kind == rt::PictureKind::Date || kind == rt::PictureKind::Time;
  return trimmed(t, numeric);
}

// Red is in the low byte and blue in the third: 0x0000FF is red, 0xFF0000 blue. Negative values
// mean "no colour" and must be sorted out by the caller, since here they would turn into a real
// colour.
QColor colorOf(int32_t ref) { return QColor(ref & 0xFF, (ref >> 8) & 0xFF, (ref >> 16) & 0xFF); }

// Decimal justification is drawn as right justification; the column's offset then moves the text
// in from the right edge.
int alignOf(char just) {
  switch (just) {
    case 'R':
    case 'D': return Qt::AlignRight;
    case 'C': return Qt::AlignHCenter;
    default: return Qt::AlignLeft;
  }
}

// Runtime key code of the keys a list handles itself; 0 for the others.
int listKeycode(const QKeyEvent& e) {
  int k = e.key();
  int vk = 0;
  switch (k) {
    case Qt::Key_Up: vk = Key::Up; break;
    case Qt::Key_Down: vk = Key::Down; break;
    case Qt::Key_Left: vk = Key::Left; break;
    case Qt::Key_Right: vk = Key::Right; break;
    case Qt::Key_PageUp: vk = Key::PgUp; break;
    case Qt::Key_PageDown: vk = Key::PgDn; break;
    case Qt::Key_Home: vk = Key::Home; break;
    case Qt::Key_End: vk = Key::End; break;
    case Qt::Key_Return:
    case Qt::Key_Enter: vk = Key::Enter; break;
    case Qt::Key_Backspace: vk = Key::Backspace; break;
    case Qt::Key_Space: vk = Key::Space; break;
    default:
      // Letters and digits get their ASCII codes whatever the shift state: C gives 65 + 2 = 67,
      // and Shift is added below as a modifier bit.
      if (k >= Qt::Key_A && k <= Qt::Key_Z) vk = 65 + (k - Qt::Key_A);
      else if (k >= Qt::Key_0 && k <= Qt::Key_9) vk = 48 + (k - Qt::Key_0);
      break;
  }
  if (!vk && !e.text().isEmpty() && e.text().at(0).isPrint()) vk = 255;  // a character without a key of its own
  // Must come before the modifiers are added, or a lone Shift or Ctrl would give a code other than
  // 0 and count as handled.
  if (!vk) return 0;
  Qt::KeyboardModifiers m = e.modifiers();
  if (m & Qt::ShiftModifier) vk |= Key::Shift;
  if (m & Qt::ControlModifier) vk |= Key::Ctrl;
  if (m & Qt::AltModifier) vk |= Key::Alt;
  return vk;
}

}  // namespace

// Gives callers elsewhere the same text that cell() puts into a cell.
std::string formatListField(const void* entry, const rt::FieldDesc* field, const std::string& picture) {
  return formatField(entry, field, picture);
}

// ---- the view ----------------------------------------------------------------------------------

class ListView : public QAbstractScrollArea {
 public:
  // Mouse tracking reports moves with no button held, which keeps the MouseMove properties
  // current. The bars' signals are wired here: an immediate list answers with events, other lists
  // move their rows directly.
  ListView(QWidget* parent, ListControl* list) : QAbstractScrollArea(parent), m_list(list) {
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setMouseTracking(true);
    connect(verticalScrollBar(), &QScrollBar::actionTriggered, this, [this](int action) { verticalAction(action); });
    // An immediate list hears of a thumb drag once, on release, and the bar's value is then a
    // percentage because syncBars gives it the range 0 to 100.
    connect(verticalScrollBar(), &QScrollBar::sliderReleased, this, [this] {
      if (m_list->isImmediate()) m_list->userScrollAction(EVENT::ScrollDrag, verticalScrollBar()->value());
    });
    // For a list that scrolls itself the bar's value is the index of the top row. Changes made by
    // syncBars are skipped, since they only repeat what the list already holds.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int v) {
      if (m_syncing || m_list->isImmediate()) return;
      m_list->m_top = std::clamp(v, 0, std::max(0, static_cast<int>(m_list->m_rows.size()) - 1));
      viewport()->update();
    });
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, [this](int v) {
      if (!m_syncing) m_list->userHScroll(v);
    });
  }

  void syncBars() {
    // setRange and setValue emit valueChanged; the flag keeps the handlers from writing those
    // values back into the list while the bars are half set.
    m_syncing = true;
    QScrollBar* v = verticalScrollBar();
    int n = static_cast<int>(m_list->m_rows.size());
    int items = m_list->items();
    if (m_list->isImmediate()) {
      setVerticalScrollBarPolicy(m_list->m_vscroll ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
      // The rows of an immediate list are just the page its program loaded, so their number says
      // nothing about the position in the whole; the thumb shows the percentage the program set.
      v->setRange(0, 100);
      v->setPageStep(10);
      v->setValue(m_list->m_vpos);
    } else {
      setVerticalScrollBarPolicy(m_list->m_vscroll ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
      // The last top row is the one that fills the list to its end: 100 rows with 10 in view give
      // a range of 0 to 90. The range goes before the value, because Qt clamps a value to the
      // current range.
      v->setRange(0, std::max(0, n - items));
      v->setPageStep(std::max(1, items));
      v->setValue(m_list->m_top);
    }
    QScrollBar* h = horizontalScrollBar();
    // The bar scrolls by columns, and only as far as the last column needs to come into view:
    // a list whose columns all fit shows none.
    const int limit = m_list->m_hscroll ? std::max(hiddenToShowAll(), m_list->m_hpos) : 0;
    // The limit also covers m_hpos, so a list already scrolled to the side keeps a bar to get back
    // with, even after it grew wide enough for its columns.
    setHorizontalScrollBarPolicy(limit > 0 ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    h->setRange(0, limit);
    h->setPageStep(1);
    h->setValue(m_list->m_hpos);
    m_syncing = false;
  }

  // How many of the movable columns must be scrolled out at the left for the rest to fit the
  // list's width (at most all but the last).
  int hiddenToShowAll() const {
    // Reads the vertical bar's policy and range, so syncBars has to set that bar before it calls
    // this.
    const QScrollBar* v = verticalScrollBar();
    const bool vbar = verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOn ||
                      (verticalScrollBarPolicy() == Qt::ScrollBarAsNeeded && v->maximum() > v->minimum());
    const int room = width() - 2 * frameWidth() - (vbar ? style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this) : 0);
    int total = 0;
    std::vector<int> movable;
    for (const ListColumn& c : m_list->m_columns) {
      const int w = m_list->pxX(c.width);
      total += w;
      // Fixed columns take up room but cannot be scrolled out, so they count in the total only.
      if (!c.fixed) movable.push_back(w);
    }
    // Columns are dropped from the left until the rest fits. With movable widths 100, 80 and 60
    // and room for 150, the total 240 falls to 140 after the first, so the result is 1.
    int skip = 0;
    while (skip + 1 < static_cast<int>(movable.size()) && total > room) total -= movable[static_cast<size_t>(skip++)];
    return skip;
  }

 protected:
  // Scrolling goes by whole rows and columns, not by the pixel distances Qt passes, so the picture
  // cannot be shifted and is painted anew.
  void scrollContentsBy(int, int) override { viewport()->update(); }

  void paintEvent(QPaintEvent*) override {
    QPainter p(viewport());
    const QPalette& pal = palette();
    p.fillRect(viewport()->rect(), pal.brush(QPalette::Base));
    ListControl& l = *m_list;
    // A queue changed without DISPLAY still shows what it holds.
    if (l.m_queue && l.m_queue->records() != l.m_records) l.refreshRows();
    int hh = l.headerHeightPx();
    int rowH = l.rowHeightPx();
    // Column indexes from left to right, fixed ones first. Header and rows walk the same list,
    // which keeps them aligned.
    std::vector<int> cols = l.shownColumns();
    QFontMetrics fm(font());
    // Header.
    if (hh > 0) {
      int x = 0;
      for (int ci : cols) {
        const ListColumn& c = l.m_columns[static_cast<size_t>(ci)];
        int w = l.pxX(c.width);
        QStyleOptionHeader opt;
        opt.initFrom(this);
        opt.rect = QRect(x, 0, w, hh);
        opt.section = ci;
        opt.state |= QStyle::State_Raised;
        style()->drawControl(QStyle::CE_HeaderSection, &opt, &p, this);
        QRect tr = opt.rect.adjusted(3, 0, -3, 0);
        // The offset moves the text away from the edge it is aligned to; centred text ignores it.
        int off = l.pxX(c.headerOffset);
        if (c.headerJust == 'R' || c.headerJust == 'D') tr.adjust(0, 0, -off, 0);
        else if (c.headerJust != 'C') tr.adjust(off, 0, 0, 0);
        p.setPen(pal.color(QPalette::ButtonText));
        // The clip is for one header cell; without the restore it would cut off the cells after
        // it.
        p.save();
        p.setClipRect(opt.rect);
        p.drawText(tr, alignOf(c.headerJust) | Qt::AlignVCenter | Qt::TextSingleLine, q(c.header));
        p.restore();
        x += w;
      }
    }
    // Rows.
    int n = static_cast<int>(l.m_rows.size());
    // Rounds up so that a partly visible last row is painted too. With a height of 105, a header
    // of 20 and rows of 16 this gives 6, while items() counts only the 5 whole ones.
    int shown = (viewport()->height() - hh + rowH - 1) / std::max(1, rowH);
    for (int i = l.m_top; i < n && i < l.m_top + shown; ++i) {
      // i counts visible rows from 0, pos is the 1-based position in the queue. Selection and cell
      // contents go by pos, the place on the screen by i.
      int pos = l.m_rows[static_cast<size_t>(i)];
      int y = hh + (i - l.m_top) * rowH;
      bool rowSelected = pos == l.m_selected;
      int x = 0;
      for (int ci : cols) {
        const ListColumn& c = l.m_columns[static_cast<size_t>(ci)];
        int w = l.pxX(c.width);
        QRect cellRect(x, y, w, rowH);
        x += w;
        // Read from the queue at every paint; no cell text is kept, so a changed entry shows as
        // soon as its row is repainted.
        ListCell cell = l.cell(pos, ci + 1);
        // With m_column at 0 the whole row is highlighted, otherwise only the cell in that column.
        bool sel = rowSelected && (l.m_column == 0 || l.m_column == ci + 1);
        // A default QColor is invalid, and back stays so when the cell has no background of its
        // own; the base colour filled at the start then shows through.
        QColor back, fore = pal.color(QPalette::Text);
        if (sel) {
          back = cell.selBg >= 0 ? colorOf(cell.selBg) : pal.color(QPalette::Highlight);
          fore = cell.selFg >= 0 ? colorOf(cell.selFg) : pal.color(QPalette::HighlightedText);
        } else {
          if (cell.bg >= 0) back = colorOf(cell.bg);
          if (cell.fg >= 0) fore = colorOf(cell.fg);
        }
        if (back.isValid()) p.fillRect(cellRect, back);
        p.save();
        p.setClipRect(cellRect);
        QRect tr = cellRect.adjusted(2, 0, -2, 0);
        if (c.tree) {
          // The sign only tells open from closed, so the depth is the absolute value. Level 0 is
          // drawn like level 1, and level 3 is indented by 2 * 12 = 24 pixels.
          int level = std::max(1, std::abs(cell.level));
          int indent = (level - 1) * kTreeIndent;
          QRect box(tr.left() + indent, y + (rowH - kTreeBox) / 2, kTreeBox, kTreeBox);
          if (cell.hasChildren) {
            p.setPen(fore);
            p.drawRect(box.adjusted(0, 0, -1, -1));
            p.drawLine(box.left() + 2, box.center().y(), box.right() - 2, box.center().y());
            // A negative level is a closed branch: the extra upright line turns the minus into a
            // plus.
            if (cell.level < 0) p.drawLine(box.center().x(), box.top() + 2, box.center().x(), box.bottom() - 2);
          }
          // The room for the box is left free in rows without children too, so texts of the same
          // level line up.
          tr.setLeft(box.right() + 4);
        }
        if (c.icon && !cell.iconName.empty()) {
          QIcon icon = detail::loadIcon(cell.iconName);
          if (!icon.isNull()) icon.paint(&p, QRect(tr.left(), y + (rowH - kIconSize) / 2, kIconSize, kIconSize));
          // The text moves over even when the icon could not be loaded; a cell without an icon
          // name gives up no room.
          tr.setLeft(tr.left() + kIconSize + 2);
        }
        int off = l.pxX(c.offset);
        if (c.just == 'R' || c.just == 'D') tr.adjust(0, 0, -off, 0);
        else if (c.just != 'C') tr.adjust(off, 0, 0, 0);
        QFont f = font();
        if (c.underline) f.setUnderline(true);
        p.setFont(f);
        p.setPen(fore);
        // One line a row: a line break in the text (a clipboard entry copied with its newline) is
        // drawn as a blank, never as a second line that pushes the first out of the row.
        p.drawText(tr, alignOf(c.just) | Qt::AlignVCenter | Qt::TextSingleLine, q(cell.text));
        p.restore();
        if (c.rightBorder) {
          p.setPen(pal.color(QPalette::Mid));
          p.drawLine(cellRect.right(), cellRect.top(), cellRect.right(), cellRect.bottom());
        }
      }
      // The dotted frame marks the row that gets the keys. After the cell loop x is the sum of the
      // column widths, so the frame ends with the last column.
      if (rowSelected && hasFocus() && l.m_column == 0) {
        p.setPen(QPen(pal.color(QPalette::HighlightedText), 1, Qt::DotLine));
        p.drawRect(QRect(0, y, x - 1, rowH - 1));
      }
    }
  }

  void mousePressEvent(QMouseEvent* e) override {
    QPoint pt = e->position().toPoint();
    // Buttons become 1 for left and 2 for right; 0 stands for the others, which the list does not
    // act on.
    int b = e->button() == Qt::RightButton ? 2 : e->button() == Qt::LeftButton ? 1 : 0;
    if (b) m_list->userMousePress(pt.x(), pt.y(), b, false);
  }
  // Qt sends this in place of the second press, so a double click reaches the list as a press, a
  // release and then this call.
  void mouseDoubleClickEvent(QMouseEvent* e) override {
    QPoint pt = e->position().toPoint();
    int b = e->button() == Qt::RightButton ? 2 : e->button() == Qt::LeftButton ? 1 : 0;
    if (b) m_list->userMousePress(pt.x(), pt.y(), b, true);
  }
  void mouseMoveEvent(QMouseEvent* e) override {
    QPoint pt = e->position().toPoint();
    // A move event carries no button of its own, so the held ones are asked for with buttons().
    m_list->userMouseMove(pt.x(), pt.y(), e->buttons() & Qt::LeftButton);
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    QPoint pt = e->position().toPoint();
    int b = e->button() == Qt::RightButton ? 2 : e->button() == Qt::LeftButton ? 1 : 0;
    if (b) m_list->userMouseRelease(pt.x(), pt.y(), b);
  }
  void wheelEvent(QWheelEvent* e) override {
    // A usual wheel step is 120, but fine wheels and touchpads send less. The parts are summed:
    // four deltas of 30 make one notch at the fourth. Division truncates towards zero, so -150
    // gives one notch down and leaves -30.
    m_wheel += e->angleDelta().y();
    int notches = m_wheel / 120;
    m_wheel -= notches * 120;
    if (notches) m_list->userWheel(notches);
    e->accept();
  }
  void keyPressEvent(QKeyEvent* e) override {
    int code = listKeycode(*e);
    // An ignored key goes on to the parent widget; without this, keys the list has no use for
    // would end here.
    if (!code) {
      e->ignore();
      return;
    }
    m_list->userKey(code, e->text().toUtf8().toStdString());
  }
  void resizeEvent(QResizeEvent* e) override {
    QAbstractScrollArea::resizeEvent(e);
    // The new height changes how many rows fit, and with it the bar's range and page step; the
    // width decides whether the horizontal bar is needed.
    syncBars();
    // A list its program fills a page at a time, grown to hold more rows than it was given (its
    // window maximised): the window hears of its size again once the list has it, and its
    // program fills the new height then. Told as the window grew, the list was still as high as
    // before.
    Window* w = m_list->m_window;
    if (m_list->isImmediate() && e->size().height() > e->oldSize().height() && w && w->isOpen() &&
        m_list->items() > static_cast<int>(m_list->m_rows.size()))
      w->post(EVENT::Sized);
  }
  void focusInEvent(QFocusEvent* e) override {
    QAbstractScrollArea::focusInEvent(e);
    // The frame around the selected row depends on the focus, so gaining or losing it needs a
    // repaint.
    viewport()->update();
  }
  void focusOutEvent(QFocusEvent* e) override {
    QAbstractScrollArea::focusOutEvent(e);
    viewport()->update();
  }

 private:
  // Turns clicks on the bar into events for an immediate list. Qt emits actionTriggered after
  // moving the slider position but before taking it over as the value, so putting the position
  // back here cancels the move. Other lists return at once and follow valueChanged.
  void verticalAction(int action) {
    if (!m_list->isImmediate()) return;
    int event = 0;
    switch (action) {
      case QAbstractSlider::SliderSingleStepAdd: event = EVENT::ScrollDown; break;
      case QAbstractSlider::SliderSingleStepSub: event = EVENT::ScrollUp; break;
      case QAbstractSlider::SliderPageStepAdd: event = EVENT::PageDown; break;
      case QAbstractSlider::SliderPageStepSub: event = EVENT::PageUp; break;
      case QAbstractSlider::SliderToMinimum: event = EVENT::ScrollTop; break;
      case QAbstractSlider::SliderToMaximum: event = EVENT::ScrollBottom; break;
      default: return;  // the thumb: ScrollDrag when it is let go
    }
    // The program moves the rows; the thumb stays where the program put it.
    verticalScrollBar()->setSliderPosition(m_list->m_vpos);
    m_list->userScrollAction(event);
  }

  ListControl* m_list;
  // Set while syncBars writes to the bars. It is separate from the control's own m_syncing, which
  // guards syncView.
  bool m_syncing = false;
  // Wheel angle left over from earlier events, less than one notch in either direction.
  int m_wheel = 0;
};

// ---- the control -------------------------------------------------------------------------------

ListControl::ListControl(std::string name) : Control(Kind::List, std::move(name)) {}
ListControl::~ListControl() = default;

// Takes ownership of the queue. Selection and top row go back to 0, as the old values refer to
// entries of the previous queue.
void ListControl::setQueue(std::unique_ptr<ListQueue> q) {
  m_queue = std::move(q);
  m_selected = 0;
  m_top = 0;
  display();
}

// For formats written in the source: a malformed one stops a build with asserts on. With NDEBUG
// defined it is passed over and the columns stay as they were.
ListControl& ListControl::format(std::string_view text) {
  [[maybe_unused]] bool ok = setFormat(text);
  assert(ok && "malformed list format in a declaration");
  return *this;
}

// Parses into a local vector, so a malformed text returns false with the old columns untouched.
bool ListControl::setFormat(std::string_view text, ListFormatError* error) {
  std::vector<ListColumn> cols;
  if (!parseListFormat(text, cols, error)) return false;
  m_columns = std::move(cols);
  // The new format may have fewer columns; the selected column and the horizontal position are
  // pulled back into range before anything is drawn. At least the last movable column stays in
  // view.
  m_column = std::min(m_column, columnCount());
  int movable = 0;
  for (const ListColumn& c : m_columns)
    if (!c.fixed) ++movable;
  m_hpos = std::clamp(m_hpos, 0, std::max(0, movable - 1));
  refreshRows();
  changedLayout();
  return true;
}

// Called after every change that may alter what is seen. It does nothing before the view exists or
// while syncView is running, which keeps the two from calling each other without end.
void ListControl::changedLayout() {
  if (m_view && !m_syncing) syncView();
}

// Builds m_rows in one pass over the queue, leaving out entries below a closed branch, and then
// brings selection and top row back into range.
void ListControl::refreshRows() {
  m_rows.clear();
  int n = m_queue ? m_queue->records() : 0;
  // The count at the time of reading. Painting and syncView compare it with the queue to notice
  // added or removed entries; a level changed in place leaves the count alone and needs display().
  m_records = n;
  const ListColumn* tree = nullptr;
  for (const ListColumn& c : m_columns)
    if (c.tree) {
      tree = &c;
      break;
    }
  m_rows.reserve(static_cast<size_t>(n));
  const rt::FieldDesc* levelField = tree ? m_queue->field(tree->treeField()) : nullptr;
  // Depth of the closed branch being passed, or INT_MAX when none is. Levels 1, -2, 3, 4, 2 give
  // rows 1, 2 and 5: the -2 sets the limit to 2, which hides 3 and 4, and the next entry at depth
  // 2 is shown and lifts the limit.
  int hideDeeperThan = INT_MAX;
  for (int pos = 1; pos <= n; ++pos) {
    if (levelField) {
      int level = static_cast<int>(rt::fieldNumber(m_queue->entry(pos), *levelField));
      int depth = std::abs(level);
      if (depth > hideDeeperThan) continue;
      hideDeeperThan = level < 0 ? depth : INT_MAX;
    }
    m_rows.push_back(pos);
  }
  // When entries were removed the selection falls back to the last one, or to 0 in an empty queue.
  // A selected entry hidden in a closed branch stays selected, although it is missing from m_rows.
  if (m_selected > n) m_selected = n;
  if (m_selected < 0) m_selected = 0;
  int maxTop = std::max(0, static_cast<int>(m_rows.size()) - 1);
  m_top = std::clamp(m_top, 0, maxTop);
}

// Reads the queue again and redraws. The bars come after the rows because their range is taken
// from m_rows.
void ListControl::display() {
  refreshRows();
  if (m_view) {
    static_cast<ListView*>(m_view)->syncBars();
    static_cast<ListView*>(m_view)->viewport()->update();
  }
}

// Icon numbers start at 1. 0 or a number past the list gives an empty name, for which no icon is
// drawn.
std::string ListControl::iconName(int number) const {
  return number >= 1 && number <= static_cast<int>(m_icons.size()) ? m_icons[static_cast<size_t>(number - 1)]
                                                                    : std::string();
}

// An entry has children when the next one in the queue lies deeper. The queue is asked rather than
// m_rows, so a closed branch whose children are hidden still gets its box. The last entry has no
// next one and so no children.
bool ListControl::rowHasChildren(int position) const {
  const ListColumn* tree = nullptr;
  for (const ListColumn& c : m_columns)
    if (c.tree) tree = &c;
  if (!tree || !m_queue || position < 1 || position >= m_queue->records()) return false;
  const rt::FieldDesc* f = m_queue->field(tree->treeField());
  if (!f) return false;
  int here = std::abs(static_cast<int>(rt::fieldNumber(m_queue->entry(position), *f)));
  int next = std::abs(static_cast<int>(rt::fieldNumber(m_queue->entry(position + 1), *f)));
  return next > here;
}

// Collects all that is needed to draw one cell. row is a queue position and column a column
// number, both from 1; outside the range an untouched ListCell comes back.
ListCell ListControl::cell(int row, int column) const {
  ListCell cell;
  if (!m_queue || column < 1 || column > columnCount() || row < 1 || row > m_queue->records()) return cell;
  const ListColumn& c = m_columns[static_cast<size_t>(column - 1)];
  const void* e = m_queue->entry(row);
  cell.text = formatField(e, m_queue->field(c.field), c.picture);
  // The order must match both c.color and the queue, where the four colours lie in consecutive
  // fields: with colorField() at 3 they are fields 3 to 6.
  int32_t* colorSlot[4] = {&cell.fg, &cell.bg, &cell.selFg, &cell.selBg};
  for (int k = 0; k < 4; ++k) {
    // -1 stands for "not set". An entry's own colour wins over the column's, and an entry holding
    // -1 falls back to it, colour by colour.
    int32_t v = -1;
    if (c.colors)
      if (const rt::FieldDesc* f = m_queue->field(c.colorField() + k)) v = static_cast<int32_t>(rt::fieldNumber(e, *f));
    *colorSlot[k] = v != -1 ? v : c.color[k];
  }
  if (c.icon)
    if (const rt::FieldDesc* f = m_queue->field(c.iconField())) {
      cell.icon = static_cast<int>(rt::fieldNumber(e, *f));
      cell.iconName = iconName(cell.icon);
    }
  if (c.tree)
    if (const rt::FieldDesc* f = m_queue->field(c.treeField())) {
      cell.level = static_cast<int>(rt::fieldNumber(e, *f));
      cell.hasChildren = rowHasChildren(row);
    }
  return cell;
}

// ---- properties --------------------------------------------------------------------------------

std::string ListControl::propList(int p, int column) const {
  using detail::flag;
  // The mouse properties belong to the whole list and are answered before the column number is
  // checked, so any number will do for them.
  switch (p) {
    case PROPLIST::MouseDownRow: return std::to_string(m_down.row);
    case PROPLIST::MouseDownField: return std::to_string(m_down.field);
    case PROPLIST::MouseDownZone: return std::to_string(m_down.zone);
    case PROPLIST::MouseUpRow: return std::to_string(m_up.row);
    case PROPLIST::MouseUpField: return std::to_string(m_up.field);
    case PROPLIST::MouseUpZone: return std::to_string(m_up.zone);
    case PROPLIST::MouseMoveRow: return std::to_string(m_move.row);
    case PROPLIST::MouseMoveField: return std::to_string(m_move.field);
    default: break;
  }
  if (column < 1 || column > columnCount()) return {};
  const ListColumn& c = m_columns[static_cast<size_t>(column - 1)];
  bool pixels = m_window && detail::isTrue(m_window->prop(0, Prop::Pixels));
  switch (p) {
    // Reached only with a valid column number; others have already returned an empty string, which
    // is how a caller finds the end of the columns.
    case PROPLIST::Exists: return "1";
    case PROPLIST::Width: return std::to_string(pixels ? pxX(c.width) : c.width);
    case PROPLIST::Header: return c.header;
    case PROPLIST::Picture: return c.picture;
    case PROPLIST::FieldNo: return std::to_string(c.field);
    case PROPLIST::Left: return flag(c.just == 'L');
    case PROPLIST::Right: return flag(c.just == 'R');
    case PROPLIST::Center: return flag(c.just == 'C');
    case PROPLIST::Decimal: return flag(c.just == 'D');
    // A column has one justification and one offset, so the four names read the same value
    // whichever justification is in force.
    case PROPLIST::LeftOffset:
    case PROPLIST::RightOffset:
    case PROPLIST::CenterOffset:
    case PROPLIST::DecimalOffset: return std::to_string(c.offset);
    case PROPLIST::HeaderLeft: return flag(c.headerJust == 'L');
    case PROPLIST::HeaderRight: return flag(c.headerJust == 'R');
    case PROPLIST::HeaderCenter: return flag(c.headerJust == 'C');
    case PROPLIST::HeaderDecimal: return flag(c.headerJust == 'D');
    case PROPLIST::HeaderLeftOffset:
    case PROPLIST::HeaderRightOffset:
    case PROPLIST::HeaderCenterOffset:
    case PROPLIST::HeaderDecimalOffset: return std::to_string(c.headerOffset);
    case PROPLIST::Fixed: return flag(c.fixed);
    case PROPLIST::RightBorder: return flag(c.rightBorder);
    case PROPLIST::Resize: return flag(c.resize);
    case PROPLIST::Underline: return flag(c.underline);
    case PROPLIST::TextColor: return std::to_string(c.color[0]);
    case PROPLIST::BackColor: return std::to_string(c.color[1]);
    case PROPLIST::TextSelected: return std::to_string(c.color[2]);
    case PROPLIST::BackSelected: return std::to_string(c.color[3]);
    case PROPLIST::Color: return flag(c.colors);
    case PROPLIST::Tree: return flag(c.tree);
    case PROPLIST::Icon: return flag(c.icon != 0);
    // c.icon is 0 without icons, 1 with plain ones and 2 with the IconTrn kind, so a column with
    // IconTrn also reports Icon.
    case PROPLIST::IconTrn: return flag(c.icon == 2);
    default: return {};
  }
}

// Changes one column. An unknown column, an unknown property or a field number below 1 returns
// false and leaves the columns as they were.
bool ListControl::setPropList(int p, int column, std::string_view v) {
  if (column < 1 || column > columnCount()) return false;
  ListColumn& c = m_columns[static_cast<size_t>(column - 1)];
  bool on = detail::isTrue(v);
  int n = static_cast<int>(detail::toInt(v));
  // Switching a justification on replaces the one before it. Switching it off does nothing,
  // because a column must have one.
  auto just = [&](char& slot, char letter) {
    if (on) slot = letter;
  };
  switch (p) {
    case PROPLIST::Width: {
      bool pixels = m_window && detail::isTrue(m_window->prop(0, Prop::Pixels));
      // Kept in dialog units whatever the window uses, so a value given in pixels is converted
      // first. 0 is allowed and makes the column invisible.
      c.width = std::max(0, pixels ? dluX(n) : n);
      break;
    }
    case PROPLIST::Header:
      c.header = v;
      // Even an empty text counts as a header, and one column with a header is enough to make room
      // for the header line.
      c.hasHeader = true;
      break;
    case PROPLIST::Picture: {
      std::string pic;
      // Takes the picture with or without its @ signs and stores it with a single one in front:
      // n10, @n10 and @n10@ all become @n10. Nothing left means no picture.
      for (char ch : v)
        if (ch != '@') pic += ch;
      pic = std::string(rt::clipView(pic));
      c.picture = pic.empty() ? std::string() : "@" + pic;
      break;
    }
    case PROPLIST::FieldNo:
      if (n < 1) return false;
      c.field = n;
      break;
    case PROPLIST::Left: just(c.just, 'L'); break;
    case PROPLIST::Right: just(c.just, 'R'); break;
    case PROPLIST::Center: just(c.just, 'C'); break;
    case PROPLIST::Decimal: just(c.just, 'D'); break;
    case PROPLIST::LeftOffset:
    case PROPLIST::RightOffset:
    case PROPLIST::CenterOffset:
    case PROPLIST::DecimalOffset: c.offset = std::max(0, n); break;
    case PROPLIST::HeaderLeft: just(c.headerJust, 'L'); break;
    case PROPLIST::HeaderRight: just(c.headerJust, 'R'); break;
    case PROPLIST::HeaderCenter: just(c.headerJust, 'C'); break;
    case PROPLIST::HeaderDecimal: just(c.headerJust, 'D'); break;
    case PROPLIST::HeaderLeftOffset:
    case PROPLIST::HeaderRightOffset:
    case PROPLIST::HeaderCenterOffset:
    case PROPLIST::HeaderDecimalOffset: c.headerOffset = std::max(0, n); break;
    case PROPLIST::Fixed: c.fixed = on; break;
    case PROPLIST::RightBorder: c.rightBorder = on; break;
    case PROPLIST::Resize: c.resize = on; break;
    case PROPLIST::Underline: c.underline = on; break;
    // A negative colour means none: the cell is then drawn with the palette's colour.
    case PROPLIST::TextColor: c.color[0] = static_cast<int32_t>(detail::toInt(v, -1)); break;
    case PROPLIST::BackColor: c.color[1] = static_cast<int32_t>(detail::toInt(v, -1)); break;
    case PROPLIST::TextSelected: c.color[2] = static_cast<int32_t>(detail::toInt(v, -1)); break;
    case PROPLIST::BackSelected: c.color[3] = static_cast<int32_t>(detail::toInt(v, -1)); break;
    case PROPLIST::Color: c.colors = on; break;
    case PROPLIST::Tree: c.tree = on; break;
    // Switching Icon on keeps a 2 that is already there. Switching IconTrn off goes back to plain
    // icons if the column had any, and not to none.
    case PROPLIST::Icon: c.icon = on ? std::max(c.icon, 1) : 0; break;
    case PROPLIST::IconTrn: c.icon = on ? 2 : (c.icon ? 1 : 0); break;
    default: return false;
  }
  // The tree flag or another field number can change which entries are visible, so the rows are
  // built again before the layout.
  refreshRows();
  changedLayout();
  return true;
}

std::string ListControl::prop(int p) const {
  switch (p) {
    case Prop::Format: return formatString();
    case Prop::Selected: return std::to_string(m_selected);
    case Prop::Column: return std::to_string(m_column);
    case Prop::Items: return std::to_string(items());
    case Prop::LineHeight: return std::to_string(m_lineHeight);
    case Prop::HScroll: return detail::flag(m_hscroll);
    case Prop::VScroll: return detail::flag(m_vscroll);
    case Prop::HScrollPos: return std::to_string(m_hpos);
    case Prop::VScrollPos: return std::to_string(m_vpos);
    case Prop::HeaderHeight: return std::to_string(headerHeightPx());
    case Prop::DragId: return m_dragId;
    // Asks the queue itself, so the number is right even when the rows have not been refreshed
    // yet.
    case Prop::Records: return std::to_string(m_queue ? m_queue->records() : 0);
    case Prop::IconList: {
      std::string s;
      for (size_t i = 0; i < m_icons.size(); ++i) s += (i ? "|" : "") + m_icons[i];
      return s;
    }
    default: return Control::prop(p);
  }
}

bool ListControl::setProp(int p, std::string_view v) {
  int n = static_cast<int>(detail::toInt(v));
  switch (p) {
    case Prop::Format:
      (void)setFormat(v);  // a malformed format leaves the list as it was
      return true;
    // These cases return at once because the methods they call update the view themselves; the
    // ones that break share the changedLayout() at the end.
    case Prop::Selected: setSelected(n); return true;
    case Prop::Column: m_column = std::clamp(n, 0, columnCount()); break;
    case Prop::LineHeight: m_lineHeight = std::max(0, n); break;
    case Prop::HScroll: m_hscroll = detail::isTrue(v); break;
    case Prop::VScroll: m_vscroll = detail::isTrue(v); break;
    case Prop::HScrollPos: userHScroll(n); return true;
    case Prop::VScrollPos: setVScrollPos(n); return true;
    case Prop::DragId: m_dragId = v; return true;
    // Splits at the bars and keeps empty names between them, so that numbers stay put:
    // a.ico||b.ico gives three entries, and b.ico is icon 3. A bar at the very end adds none.
    case Prop::IconList: {
      m_icons.clear();
      std::string_view rest = v;
      while (!rest.empty()) {
        size_t bar = rest.find('|');
        m_icons.emplace_back(rest.substr(0, bar));
        rest = bar == std::string_view::npos ? std::string_view() : rest.substr(bar + 1);
      }
      break;
    }
    // Reported as handled, so that a program may assign them without an error, but the value is
    // dropped.
    case Prop::Items:
    case Prop::HeaderHeight:
    case Prop::Records: return true;  // read only
    // Switching Immediate changes what the vertical bar measures, rows or percent, so the bars
    // have to be set anew.
    default: {
      bool ok = Control::setProp(p, v);
      if (ok && p == Prop::Immediate) display();
      return ok;
    }
  }
  changedLayout();
  return true;
}

// Selection made by the program: unlike moveSelection it posts no NewSelection. 0 selects nothing,
// and positions past the end select the last entry.
void ListControl::setSelected(int position) {
  int n = m_queue ? m_queue->records() : 0;
  m_selected = std::clamp(position, 0, n);
  if (m_selected) scrollToRow(m_selected);
  if (m_view) m_view->update();
  changedLayout();
}

// Moves the thumb of an immediate list only; no row is scrolled.
void ListControl::setVScrollPos(int percent) {
  m_vpos = std::clamp(percent, 0, 100);
  changedLayout();
}

// Scrolls just far enough to bring the row into view, and not at all if it is hidden in a closed
// branch. With 10 rows shown from index 0, index 12 makes the top 12 - 10 + 1 = 3, so the row
// becomes the last one shown.
void ListControl::scrollToRow(int position) {
  auto it = std::find(m_rows.begin(), m_rows.end(), position);
  if (it == m_rows.end()) return;
  int index = static_cast<int>(it - m_rows.begin());
  int shown = items();
  if (index < m_top) m_top = index;
  else if (index >= m_top + shown) m_top = index - shown + 1;
}

// ---- layout ------------------------------------------------------------------------------------

int ListControl::pxX(int dlu) const { return m_window ? m_window->dluToPxX(dlu) : dlu * 3 / 2; }
// Without a window a ratio of 3 pixels to 2 units serves in both directions: 30 pixels are 20
// units.
int ListControl::dluX(int px) const { return m_window ? m_window->pxToDluX(px) : px * 2 / 3; }

namespace {
// Before the view exists the height is estimated as 8 dialog units. That needs a window, so
// callers check m_window first.
int fontHeightPx(const ListControl& l, const QWidget* view) {
  if (view) return QFontMetrics(view->font()).height();
  return l.window().dluToPxY(8);
}
}  // namespace

// 0 when no column has a header, so the rows start at the very top. Otherwise the font's height
// plus 6 pixels of padding.
int ListControl::headerHeightPx() const {
  bool any = std::any_of(m_columns.begin(), m_columns.end(), [](const ListColumn& c) { return c.hasHeader; });
  if (!any || !m_window) return 0;
  return fontHeightPx(*this, m_view) + 6;
}

// A line height set by the program is returned as it is; otherwise the pixel height is turned back
// into dialog units.
int ListControl::lineHeight() const {
  if (m_lineHeight > 0 || !m_window) return m_lineHeight;
  // The dialog units nearest to the rows' pixels.
  const int px = rowHeightPx();
  // Rounding in the conversion can miss by one, so the neighbouring values are tried as well and
  // the one whose pixels come closest to the real row height is taken.
  int best = std::max(1, m_window->pxToDluY(px));
  for (int dlu = std::max(1, best - 1); dlu <= best + 1; ++dlu)
    if (std::abs(m_window->dluToPxY(dlu) - px) < std::abs(m_window->dluToPxY(best) - px)) best = dlu;
  return best;
}

// A set line height wins over the font's height. The results are at least 1 for a set height, so
// that a tiny value cannot bring the rows to nothing.
int ListControl::rowHeightPx() const {
  if (!m_window) return 16;
  if (m_lineHeight > 0) return std::max(1, m_window->dluToPxY(m_lineHeight));
  return fontHeightPx(*this, m_view) + 2;
}

// Number of whole rows that fit, at least 1 so that paging moves on even in a very low list. A
// height of 105 with a header of 20 and rows of 16 gives 85 / 16 = 5.
int ListControl::items() const {
  if (!m_window) return 1;
  int height = 0;
  if (m_view) {
    // The view's own height is set at once; its viewport follows only once it is shown.
    auto* v = static_cast<const ListView*>(m_view);
    height = v->height() - 2 * v->frameWidth();
    // The horizontal bar takes its height from the rows. With AsNeeded it counts only when there
    // is something to scroll.
    if (v->horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOn ||
        (v->horizontalScrollBarPolicy() == Qt::ScrollBarAsNeeded && v->horizontalScrollBar()->maximum() > 0))
      height -= v->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, v);
  } else {
    height = m_window->dluToPxY(m_rect.h);
  }
  return std::max(1, (height - headerHeightPx()) / std::max(1, rowHeightPx()));
}

// Gives 0-based indexes, fixed columns first and then the movable ones after the first m_hpos. Of
// four columns with index 1 fixed and m_hpos at 1, the result is 1, 2, 3. Painting, hitTest and
// columnSpanPx all use it, so what is seen and what is clicked agree.
std::vector<int> ListControl::shownColumns() const {
  std::vector<int> out;
  for (size_t i = 0; i < m_columns.size(); ++i)
    if (m_columns[i].fixed) out.push_back(static_cast<int>(i));
  int skipped = 0;
  for (size_t i = 0; i < m_columns.size(); ++i) {
    if (m_columns[i].fixed) continue;
    if (skipped++ < m_hpos) continue;
    out.push_back(static_cast<int>(i));
  }
  return out;
}

// Adds up the widths of the columns before the wanted one. column counts from 1, and one that is
// scrolled out at the left gives false with left and width at 0.
bool ListControl::columnSpanPx(int column, int& left, int& width) const {
  left = 0;
  width = 0;
  int x = 0;
  for (int ci : shownColumns()) {
    int w = pxX(m_columns[static_cast<size_t>(ci)].width);
    if (ci + 1 == column) {
      left = x;
      width = w;
      return true;
    }
    x += w;
  }
  return false;
}

// Gives the cell's place in the viewport. It fails for rows hidden in a closed branch, scrolled
// out or only partly visible at the bottom, and for columns scrolled out.
bool ListControl::cellRectPx(int row, int column, Rect& out) const {
  auto it = std::find(m_rows.begin(), m_rows.end(), row);
  if (it == m_rows.end()) return false;
  int index = static_cast<int>(it - m_rows.begin());
  if (index < m_top || index >= m_top + items()) return false;
  int left = 0, width = 0;
  if (!columnSpanPx(column, left, width)) return false;
  out = Rect{left, headerHeightPx() + (index - m_top) * rowHeightPx(), width, rowHeightPx()};
  return true;
}

ListHit ListControl::hitTest(int x, int y) const {
  ListHit hit;
  int hh = headerHeightPx();
  int rowH = std::max(1, rowHeightPx());
  if (y < hh) {
    hit.header = true;
  } else {
    // The inverse of the row placement in painting. Below the last row the index has no entry, and
    // hit.row keeps its initial value.
    int index = m_top + (y - hh) / rowH;
    if (index >= 0 && index < static_cast<int>(m_rows.size())) hit.row = m_rows[static_cast<size_t>(index)];
  }
  int left = 0;
  std::vector<int> cols = shownColumns();
  // A column's right edge has a grip in the header only, where a column is sized: in a row a
  // press is on the column under the mouse however near its edge (a row's popup acts on it). The
  // grip reaches at most a third into the columns on either side, so that a narrow column keeps
  // its middle.
  auto grip = [](int width) { return std::min(kGrip, std::max(0, width / 3)); };
  for (size_t i = 0; i < cols.size(); ++i) {
    const int ci = cols[i];
    int w = pxX(m_columns[static_cast<size_t>(ci)].width);
    int edge = left + w;
    const int next = i + 1 < cols.size() ? pxX(m_columns[static_cast<size_t>(cols[i + 1])].width) : kGrip * 3;
    // Tested before the column itself, so in the header the first pixels of the next column still
    // belong to this edge. It also lets a column of width 0 be caught just right of its edge.
    if (hit.header && x >= edge - grip(w) && x <= edge + grip(next)) {
      hit.field = ci + 1;
      hit.zone = ListZone::RightBorder;
      break;
    }
    if (x >= left && x < edge) {
      hit.field = ci + 1;
      hit.zone = ListZone::Field;
      break;
    }
    left = edge;
  }
  if (!hit.header && hit.row == 0) hit.zone = ListZone::Nowhere;
  if (hit.row > 0 && hit.zone == ListZone::Field) {
    const ListColumn& c = m_columns[static_cast<size_t>(hit.field - 1)];
    if (c.tree) {
      ListCell cell = this->cell(hit.row, hit.field);
      int colLeft = 0, colWidth = 0;
      columnSpanPx(hit.field, colLeft, colWidth);
      // Must match the box drawn in paintEvent: 2 pixels of margin, then 12 for each level past
      // the first. At level 3 in a column starting at 100 the box covers 126 to 134.
      int boxLeft = colLeft + 2 + (std::max(1, std::abs(cell.level)) - 1) * kTreeIndent;
      if (cell.hasChildren && x >= boxLeft && x < boxLeft + kTreeBox) hit.zone = ListZone::ExpandBox;
    }
  }
  return hit;
}

// ---- input -------------------------------------------------------------------------------------

void ListControl::moveSelection(int index, int keycode) {
  if (m_rows.empty()) return;
  // Callers may pass an index out of range. With nothing selected, Up arrives as -2 and Down as 0,
  // and both end on the first row.
  index = std::clamp(index, 0, static_cast<int>(m_rows.size()) - 1);
  m_selected = m_rows[static_cast<size_t>(index)];
  scrollToRow(m_selected);
  if (m_view) {
    static_cast<ListView*>(m_view)->syncBars();
    m_view->update();
    static_cast<ListView*>(m_view)->viewport()->update();
  }
  // Posted last, when selection, top row and bars already agree, and also when the clamped index
  // leaves the selection where it was.
  post(EVENT::NewSelection, keycode);
}

// Opens or closes a branch by changing the sign of the level in the queue entry itself, 3 to -3
// and back, so the state is kept with the data. The event goes out after display() has rebuilt the
// rows; a level that was positive means the branch has just closed.
void ListControl::toggleTree(int position) {
  for (const ListColumn& c : m_columns) {
    if (!c.tree) continue;
    const rt::FieldDesc* f = m_queue->field(c.treeField());
    if (!f) return;
    int level = static_cast<int>(rt::fieldNumber(m_queue->entry(position), *f));
    m_queue->setEntryField(position, c.treeField(), std::to_string(-level));
    display();
    post(level > 0 ? EVENT::Contracted : EVENT::Expanded);
    return;
  }
}

void ListControl::userMousePress(int x, int y, int button, bool doubleClick) {
  // Named so that it lives until the method returns and covers every post below; an unnamed
  // temporary would end at this line.
  detail::ThreadScope onThread(m_window ? m_window->thread() : kFrameThread);
  m_lastUserInput = std::chrono::steady_clock::now();
  ListHit hit = hitTest(x, y);
  // Kept for the MouseDown properties, and for userMouseMove, which starts a drag only if the
  // press was on a row.
  m_down = hit;
  m_move = hit;
  m_pressX = x;
  m_pressY = y;
  if (button == 1) {
    // The second press of a double click does not arm a drag.
    m_pressed = !doubleClick;
    if (doubleClick) {
      if (hit.row > 0 || hit.header) post(EVENT::Accepted, Key::MouseLeft2);
      return;
    }
    if (hit.header) {
      // Only a column marked as resizable can be sized; a press anywhere else in the header
      // changes nothing.
      if (hit.zone == ListZone::RightBorder && m_columns[static_cast<size_t>(hit.field - 1)].resize)
        m_resizing = hit.field;
      return;
    }
    // A click on the box opens or closes the branch and leaves the selection alone.
    if (hit.zone == ListZone::ExpandBox) {
      toggleTree(hit.row);
      return;
    }
    if (hit.row > 0) {
      auto it = std::find(m_rows.begin(), m_rows.end(), hit.row);
      // NewSelection is posted before Accepted, so the selection is in place when the click is
      // reported. The row is sure to be found, since hitTest took it from m_rows.
      moveSelection(static_cast<int>(it - m_rows.begin()), Key::MouseLeft);
      post(EVENT::Accepted, Key::MouseLeft);
    }
    return;
  }
  if (button == 2 && !hit.header) {
    if (hit.row > 0) {
      auto it = std::find(m_rows.begin(), m_rows.end(), hit.row);
      moveSelection(static_cast<int>(it - m_rows.begin()), Key::MouseRight);
    } else {
      // A right click below the rows leaves the selection as it is but still posts the same two
      // events, so a program can answer there too.
      post(EVENT::NewSelection, Key::MouseRight);
    }
    post(EVENT::AlertKey, Key::MouseRight);
  }
}

void ListControl::userMouseMove(int x, int y, bool leftHeld) {
  detail::ThreadScope onThread(m_window ? m_window->thread() : kFrameThread);
  // Updated on every move, with or without a button held, for the MouseMove properties.
  m_move = hitTest(x, y);
  if (m_resizing && leftHeld) {
    int left = 0, width = 0;
    if (columnSpanPx(m_resizing, left, width)) {
      // The width runs from the column's left edge to the mouse. It stops at 1, so dragging cannot
      // make a column vanish.
      m_columns[static_cast<size_t>(m_resizing - 1)].width = std::max(1, dluX(x - left));
      changedLayout();
    }
    return;
  }
  // A drag needs a held left button, a drag id and a press that began on a row; m_dragging keeps
  // Dragging from being posted again with each further move.
  if (!m_pressed || !leftHeld || m_dragId.empty() || m_down.row <= 0 || m_dragging) return;
  // Small shakes of the hand during a click stay below the platform's drag distance and do not
  // start a drag.
  if (std::abs(y - m_pressY) + std::abs(x - m_pressX) < QApplication::startDragDistance()) return;
  m_dragging = true;
  post(EVENT::Dragging);
}

void ListControl::userMouseRelease(int x, int y, int button) {
  detail::ThreadScope onThread(m_window ? m_window->thread() : kFrameThread);
  // Noted for any button, before the left button's own work, because Drag and Drop below depend on
  // the row under the mouse.
  m_up = hitTest(x, y);
  if (button != 1) return;
  m_pressed = false;
  if (m_resizing) {
    m_resizing = 0;
    return;
  }
  // Drag and Drop follow only if the button was let go over a row of this list; elsewhere the drag
  // ends without an event.
  if (m_dragging) {
    m_dragging = false;
    if (m_up.row > 0) {
      post(EVENT::Drag);
      post(EVENT::Drop);
    }
  }
}

void ListControl::userKey(int keycode, std::string_view text) {
  detail::ThreadScope onThread(m_window ? m_window->thread() : kFrameThread);
  m_lastUserInput = std::chrono::steady_clock::now();
  int key = keycode & ~Key::ModifierMask;
  bool ctrl = keycode & Key::Ctrl;
  int n = static_cast<int>(m_rows.size());
  auto found = std::find(m_rows.begin(), m_rows.end(), m_selected);
  // Index of the selection among the visible rows, or -1 when nothing is selected or the entry
  // lies in a closed branch.
  int cur = found == m_rows.end() ? -1 : static_cast<int>(found - m_rows.begin());
  int page = items();
  switch (key) {
    case Key::Up:
      // Within the loaded page an immediate list moves its own highlight; at the edge it asks the
      // program for another row. The paging keys, Home and End go to the program in any case.
      if (m_immediate && cur <= 0) post(EVENT::ScrollUp, keycode);
      else moveSelection(cur - 1, keycode);
      return;
    case Key::Down:
      if (m_immediate && cur >= n - 1) post(EVENT::ScrollDown, keycode);
      else moveSelection(cur + 1, keycode);
      return;
    case Key::PgUp:
      if (m_immediate) post(EVENT::PageUp, keycode);
      else moveSelection(std::max(0, cur - page), keycode);
      return;
    case Key::PgDn:
      // Running past the end is allowed here, because moveSelection clamps the index.
      if (m_immediate) post(EVENT::PageDown, keycode);
      else moveSelection(cur + page, keycode);
      return;
    case Key::Home:
      if (m_immediate) post(EVENT::ScrollTop, keycode);
      else moveSelection(0, keycode);
      return;
    case Key::End:
      if (m_immediate) post(EVENT::ScrollBottom, keycode);
      else moveSelection(n - 1, keycode);
      return;
    case Key::Left:
    case Key::Right: {
      int step = key == Key::Left ? -1 : 1;
      // When single cells are selected the arrows move between columns and post only if the column
      // changed. With whole rows selected they scroll sideways instead.
      if (m_column > 0) {
        int next = std::clamp(m_column + step, 1, std::max(1, columnCount()));
        if (next != m_column) {
          m_column = next;
          changedLayout();
          post(EVENT::NewSelection, keycode);
        }
      } else if (m_hscroll) {
        userHScroll(m_hpos + step);
      }
      return;
    }
    case Key::Enter: post(EVENT::Accepted, keycode); return;
    default: break;
  }
  (void)ctrl;
  // The cast matters: the first byte of a non-ASCII character is above 127 and would be negative
  // as a signed char. 127 is the delete character.
  bool printable = !text.empty() && static_cast<unsigned char>(text.front()) >= 32 && text.front() != 127;
  if (m_typeAhead && !(keycode & (Key::Ctrl | Key::Alt)) && (printable || key == Key::Backspace)) {
    // Backspace leaves the character empty, which lets a program tell it from typed text when
    // AlertKey arrives.
    m_lastChar = printable ? std::string(text) : std::string();
    post(EVENT::AlertKey, keycode);
  }
}

void ListControl::userWheel(int notches) {
  detail::ThreadScope onThread(m_window ? m_window->thread() : kFrameThread);
  if (m_immediate) {
    // One event for each notch, so that a fast turn of the wheel moves an immediate list by as
    // many steps.
    for (int i = 0; i < std::abs(notches); ++i) post(notches > 0 ? EVENT::ScrollUp : EVENT::ScrollDown);
    return;
  }
  // Stops with the last page full. Each notch moves three rows, and a positive one moves up: from
  // top 10, one notch gives 7.
  int maxTop = std::max(0, static_cast<int>(m_rows.size()) - items());
  m_top = std::clamp(m_top - 3 * notches, 0, maxTop);
  display();
}

void ListControl::userScrollAction(int event, int percent) {
  detail::ThreadScope onThread(m_window ? m_window->thread() : kFrameThread);
  // Only a drag carries a position; for the other events the thumb waits until the program sets
  // it.
  if (event == EVENT::ScrollDrag) m_vpos = std::clamp(percent, 0, 100);
  post(event);
}

// pos is the number of movable columns scrolled out at the left. With three movable columns it
// stops at 2, so one stays in view.
void ListControl::userHScroll(int pos) {
  detail::ThreadScope onThread(m_window ? m_window->thread() : kFrameThread);
  int movable = 0;
  for (const ListColumn& c : m_columns)
    if (!c.fixed) ++movable;
  m_hpos = std::clamp(pos, 0, std::max(0, movable - 1));
  changedLayout();
}

// ---- view --------------------------------------------------------------------------------------

QWidget* ListControl::createView(QWidget* parent) {
  // The view belongs to its Qt parent; the list keeps a plain pointer to it.
  auto* v = new ListView(parent, this);
  m_view = v;
  return v;
}

// Brings the view in line with the control. m_syncing turns calls that come back here through
// changedLayout() into no-ops.
void ListControl::syncView() {
  if (!m_view || m_syncing) return;
  m_syncing = true;
  Control::syncView();
  auto* v = static_cast<ListView*>(m_view);
  // Comes before syncBars, which takes the bar's range from m_rows.
  if (m_records != (m_queue ? m_queue->records() : 0)) refreshRows();
  v->syncBars();
  v->viewport()->update();
  m_syncing = false;
}

}  // namespace ov::ui
