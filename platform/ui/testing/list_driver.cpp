/*
 * Plays mouse, wheel and keyboard input on a list control and reads its contents, for scripts that
 * run off the GUI thread. Cell and header positions are worked out from the list's own geometry on
 * the GUI thread, turned into a Point, and sent to the list's viewport as Qt mouse events. A Point
 * that is not ok has been reported where it was made, and mouse ignores it, so gestures can run on
 * without checks. Each gesture ends by settling the driver, while reads return copies taken on the
 * GUI thread.
 */
#include "platform/ui/testing/list_driver.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include "platform/ui/detail/runtime_impl.h"
#include "platform/ui/event.h"
#include "platform/ui/popup_class.h"
#include "platform/ui/window.h"

namespace ov::ui::test {
namespace {

// Looks the window up by handle every time, so a closed window gives null and not a stale pointer.
Window* windowOf(Handle h) {
  Window* w = nullptr;
  int feq = 0;
  if (!detail::Runtime::get().resolveHandle(h, w, feq) || feq != 0) return nullptr;
  return w;
}

// A scroll area takes mouse and wheel input on its viewport, so events and coordinates refer to
// that and not to the outer widget. Null comes back for a null list, a missing view or a view that
// is no scroll area.
QWidget* viewportOf(ListControl* l) {
  auto* area = l ? qobject_cast<QAbstractScrollArea*>(l->view()) : nullptr;
  return area ? area->viewport() : nullptr;
}

// Splits off the modifier bits and maps the remaining code. Letters and digits are mapped by
// offset: 67 with Ctrl gives Key_A + 2, which is Key_C, with ControlModifier. F1 to F12 work the
// same way. An unknown code gives key 0, which the caller reports as a failure.
std::pair<int, Qt::KeyboardModifiers> qtKey(int code) {
  Qt::KeyboardModifiers mods;
  if (code & Key::Shift) mods |= Qt::ShiftModifier;
  if (code & Key::Ctrl) mods |= Qt::ControlModifier;
  if (code & Key::Alt) mods |= Qt::AltModifier;
  int vk = code & ~Key::ModifierMask;
  if (vk >= 65 && vk <= 90) return {Qt::Key_A + (vk - 65), mods};
  if (vk >= 48 && vk <= 57) return {Qt::Key_0 + (vk - 48), mods};
  if (vk >= Key::F1 && vk <= Key::F1 + 11) return {Qt::Key_F1 + (vk - Key::F1), mods};
  switch (vk) {
    case Key::Enter: return {Qt::Key_Return, mods};
    case Key::Esc: return {Qt::Key_Escape, mods};
    case Key::Tab: return {Qt::Key_Tab, mods};
    case Key::Backspace: return {Qt::Key_Backspace, mods};
    case Key::Space: return {Qt::Key_Space, mods};
    case Key::PgUp: return {Qt::Key_PageUp, mods};
    case Key::PgDn: return {Qt::Key_PageDown, mods};
    case Key::End: return {Qt::Key_End, mods};
    case Key::Home: return {Qt::Key_Home, mods};
    case Key::Left: return {Qt::Key_Left, mods};
    case Key::Up: return {Qt::Key_Up, mods};
    case Key::Right: return {Qt::Key_Right, mods};
    case Key::Down: return {Qt::Key_Down, mods};
    case Key::Insert: return {Qt::Key_Insert, mods};
    case Key::Delete: return {Qt::Key_Delete, mods};
    default: return {0, mods};
  }
}

}  // namespace

ListDriver::ListDriver(Driver& d, const WindowDriver& w, std::string list)
    : m_driver(&d), m_window(w), m_name(std::move(list)) {}

// Call only on the GUI thread, inside a gui closure. It finds the list by its declared name alone,
// not by a caption, and reports a missing window or list itself, so callers need only test for
// null.
ListControl* ListDriver::list() const {
  Window* w = windowOf(m_window.handle());
  if (!w) {
    ADD_FAILURE() << "the window of list " << m_name << " is not open";
    return nullptr;
  }
  auto* l = dynamic_cast<ListControl*>(w->control(m_name));
  if (!l) ADD_FAILURE() << "no list " << m_name << " on \"" << w->title() << "\"";
  return l;
}

// Walks every queue record by its position from 1, including records that are not among the shown
// rows; texts covers just the shown ones. A list without a queue gives an empty result.
std::vector<std::vector<ListCell>> ListDriver::rows() const {
  std::vector<std::vector<ListCell>> out;
  m_driver->gui([&] {
    ListControl* l = list();
    if (!l || !l->queue()) return;
    for (int pos = 1; pos <= l->queue()->records(); ++pos) {
      std::vector<ListCell> row;
      for (int c = 1; c <= l->columnCount(); ++c) row.push_back(l->cell(pos, c));
      out.push_back(std::move(row));
    }
  });
  return out;
}

std::vector<std::string> ListDriver::texts(int column) const {
  std::vector<std::string> out;
  m_driver->gui([&] {
    ListControl* l = list();
    if (!l) return;
    // shownRows yields queue positions, which is what cell expects, so the result follows the
    // order of the rows on screen.
    for (int pos : l->shownRows()) out.push_back(l->cell(pos, column).text);
  });
  return out;
}

int ListDriver::selected() const {
  int s = 0;
  m_driver->gui([&] {
    if (ListControl* l = list()) s = l->selected();
  });
  return s;
}

int ListDriver::items() const {
  int n = 0;
  m_driver->gui([&] {
    if (ListControl* l = list()) n = l->items();
  });
  return n;
}

std::string ListDriver::prop(int p) const {
  std::string v;
  m_driver->gui([&] {
    if (ListControl* l = list()) v = l->prop(p);
  });
  return v;
}

std::string ListDriver::propList(int p, int column) const {
  std::string v;
  m_driver->gui([&] {
    if (ListControl* l = list()) v = l->propList(p, column);
  });
  return v;
}

// Gives the middle of a cell: a rectangle at x 10 with width 50 gives x 35. Column 0 means no
// particular column: the search starts there and takes the first one that has a rectangle. A given
// column is tried alone.
ListDriver::Point ListDriver::cellPoint(int row, int column, bool scroll) const {
  Point pt;
  m_driver->gui([&] {
    ListControl* l = list();
    if (!l) return;
    if (scroll) {
      l->scrollToRow(row);
      // The list is brought up to date after scrolling so that the rectangle below belongs to the
      // new position.
      l->display();
    }
    for (int c = column; c <= std::max(column, l->columnCount()); ++c) {
      Rect r;
      if (l->cellRectPx(row, c, r)) {
        pt = Point{r.x + r.w / 2, r.y + r.h / 2, true};
        return;
      }
      if (column > 0) break;
    }
  });
  if (!pt.ok) ADD_FAILURE() << "row " << row << " of " << m_name << " is not in sight";
  return pt;
}

ListDriver::Point ListDriver::headerPoint(int column, bool border) const {
  Point pt;
  m_driver->gui([&] {
    ListControl* l = list();
    if (!l) return;
    int left = 0, width = 0;
    int hh = l->headerHeightPx();
    if (hh <= 0 || !l->columnSpanPx(column, left, width)) return;
    // The border is grabbed at the last pixel inside the column. For left 40 and width 100 that is
    // x 139, while the middle is x 90.
    pt = Point{border ? left + width - 1 : left + width / 2, hh / 2, true};
  });
  if (!pt.ok) ADD_FAILURE() << "the header of column " << column << " of " << m_name << " is not in sight";
  return pt;
}

// Here button is the one that caused the event and buttons are those held down afterwards. A press
// has the same value in both, a release has none held, and a drag move has no causing button but
// the left one held.
void ListDriver::mouse(int type, Point at, int button, int buttons) const {
  if (!at.ok) return;
  m_driver->gui([&] {
    QWidget* vp = viewportOf(list());
    if (!vp) {
      ADD_FAILURE() << m_name << " has no view";
      return;
    }
    QPointF local(at.x, at.y);
    QMouseEvent ev(static_cast<QEvent::Type>(type), local, vp->mapToGlobal(local), static_cast<Qt::MouseButton>(button),
                   static_cast<Qt::MouseButtons>(buttons), Qt::NoModifier);
    // sendEvent delivers at once and does not take ownership, so the event can live on the stack.
    QApplication::sendEvent(vp, &ev);
  });
}

void ListDriver::select(int row) { clickCell(row, 0); }

void ListDriver::clickCell(int row, int column) {
  Point pt = cellPoint(row, column, true);
  mouse(QEvent::MouseButtonPress, pt, Qt::LeftButton, Qt::LeftButton);
  mouse(QEvent::MouseButtonRelease, pt, Qt::LeftButton, Qt::NoButton);
  m_driver->settle();
}

// Aims at the last pixel inside the cell's right edge and does not scroll, so the cell must
// already be in sight.
void ListDriver::rightClickCellEdge(int row, int column) {
  Point pt;
  m_driver->gui([&] {
    ListControl* l = list();
    Rect r;
    if (l && l->cellRectPx(row, column, r)) pt = Point{r.x + r.w - 1, r.y + r.h / 2, true};
  });
  if (!pt.ok) {
    ADD_FAILURE() << "cell " << row << "," << column << " of " << m_name << " is not in sight";
    return;
  }
  mouse(QEvent::MouseButtonPress, pt, Qt::RightButton, Qt::RightButton);
  mouse(QEvent::MouseButtonRelease, pt, Qt::RightButton, Qt::NoButton);
  m_driver->settle();
}

// Follows the sequence Qt delivers for a real double click: press, release, double click in place
// of the second press, release.
void ListDriver::doubleClick(int row) {
  Point pt = cellPoint(row, 0, true);
  mouse(QEvent::MouseButtonPress, pt, Qt::LeftButton, Qt::LeftButton);
  mouse(QEvent::MouseButtonRelease, pt, Qt::LeftButton, Qt::NoButton);
  mouse(QEvent::MouseButtonDblClick, pt, Qt::LeftButton, Qt::LeftButton);
  mouse(QEvent::MouseButtonRelease, pt, Qt::LeftButton, Qt::NoButton);
  m_driver->settle();
}

void ListDriver::rightClick(int row) {
  Point pt = cellPoint(row, 0, true);
  mouse(QEvent::MouseButtonPress, pt, Qt::RightButton, Qt::RightButton);
  mouse(QEvent::MouseButtonRelease, pt, Qt::RightButton, Qt::NoButton);
  m_driver->settle();
}

void ListDriver::clickBelowRows() {
  Point pt;
  m_driver->gui([&] {
    ListControl* l = list();
    QWidget* vp = viewportOf(l);
    if (!l || !vp) return;
    // The height taken up is the header plus the rows from the top one on. With a header of 20, 5
    // shown rows, top index 0 and a row height of 18 it is 110, so the click goes to y 112 if the
    // viewport is taller than that.
    int used = l->headerHeightPx() + static_cast<int>(l->shownRows().size() - l->topIndex()) * l->rowHeightPx();
    if (used + 2 < vp->height()) pt = Point{2, used + 2, true};
  });
  if (!pt.ok) ADD_FAILURE() << m_name << " has no room below its rows";
  mouse(QEvent::MouseButtonPress, pt, Qt::LeftButton, Qt::LeftButton);
  mouse(QEvent::MouseButtonRelease, pt, Qt::LeftButton, Qt::NoButton);
  m_driver->settle();
}

void ListDriver::clickHeader(int column) {
  Point pt = headerPoint(column, false);
  mouse(QEvent::MouseButtonPress, pt, Qt::LeftButton, Qt::LeftButton);
  mouse(QEvent::MouseButtonRelease, pt, Qt::LeftButton, Qt::NoButton);
  m_driver->settle();
}

void ListDriver::rightClickHeader(int column) {
  Point pt = headerPoint(column, false);
  mouse(QEvent::MouseButtonPress, pt, Qt::RightButton, Qt::RightButton);
  mouse(QEvent::MouseButtonRelease, pt, Qt::RightButton, Qt::NoButton);
  m_driver->settle();
}

void ListDriver::dragHeader(int column, int toColumn) {
  Point from = headerPoint(column, false);
  Point to = headerPoint(toColumn, false);
  // Either header may be out of sight. Leaving before the press avoids a drag that starts and
  // never gets its release.
  if (!from.ok || !to.ok) return;
  mouse(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
  // Moves in quarters with the button held, at the height of the start point: from x 50 to x 250
  // it passes 100, 150, 200 and 250. The last move already reaches the target, so the release
  // happens where the pointer is.
  for (int i = 1; i <= 4; ++i) {
    Point step{from.x + (to.x - from.x) * i / 4, from.y, true};
    mouse(QEvent::MouseMove, step, Qt::NoButton, Qt::LeftButton);
  }
  mouse(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
  m_driver->settle();
}

// dx is in pixels and negative to the left. One move covers the whole distance.
void ListDriver::dragBorder(int column, int dx) {
  Point from = headerPoint(column, true);
  if (!from.ok) return;
  mouse(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
  Point to{from.x + dx, from.y, true};
  mouse(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
  mouse(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
  m_driver->settle();
}

void ListDriver::dragRow(int row, int toRow) {
  Point from = cellPoint(row, 0, true);
  // The target is measured without scrolling, because scrolling to it could shift the source row
  // away from the point just taken. So toRow must be in sight once row has been scrolled to.
  Point to = cellPoint(toRow, 0, false);
  if (!from.ok || !to.ok) return;
  mouse(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
  for (int i = 1; i <= 4; ++i) {
    Point step{from.x, from.y + (to.y - from.y) * i / 4, true};
    mouse(QEvent::MouseMove, step, Qt::NoButton, Qt::LeftButton);
  }
  mouse(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
  m_driver->settle();
}

// Does not scroll, so the row must be in sight. Only a column marked as tree has a box to click.
void ListDriver::clickExpandBox(int row) {
  Point pt;
  m_driver->gui([&] {
    ListControl* l = list();
    if (!l) return;
    for (int c = 1; c <= l->columnCount(); ++c) {
      // Columns are numbered from 1 in the list's calls but stored from 0.
      if (!l->columns()[static_cast<size_t>(c - 1)].tree) continue;
      Rect r;
      if (!l->cellRectPx(row, c, r)) return;
      // The sign of the level does not affect the indent, so only its size counts, and level 0 is
      // placed like level 1.
      int level = std::max(1, std::abs(l->cell(row, c).level));
      // Each level below the first moves the box 12 pixels to the right: at level 3 the click
      // lands 2 + 24 + 4 = 30 pixels from the cell's left edge. These distances must agree with
      // how the list draws its tree.
      pt = Point{r.x + 2 + (level - 1) * 12 + 4, r.y + r.h / 2, true};
    }
  });
  if (!pt.ok) ADD_FAILURE() << "row " << row << " of " << m_name << " has no tree box in sight";
  mouse(QEvent::MouseButtonPress, pt, Qt::LeftButton, Qt::LeftButton);
  mouse(QEvent::MouseButtonRelease, pt, Qt::LeftButton, Qt::NoButton);
  m_driver->settle();
}

void ListDriver::key(int keycode) {
  m_driver->gui([&] {
    ListControl* l = list();
    if (!l || !l->view()) return;
    auto [k, mods] = qtKey(keycode);
    if (!k) {
      ADD_FAILURE() << "key code " << keycode << " cannot be pressed";
      return;
    }
    // Keys go to the list's view itself, whereas mouse events go to its viewport.
    QTest::keyClick(l->view(), static_cast<Qt::Key>(k), mods);
  });
  m_driver->settle();
}

// Sends one char at a time and lets its events finish before the next, so a handler sees each key
// with the list already up to date. A character of several UTF-8 bytes would be split, so the text
// has to be ASCII.
void ListDriver::type(std::string_view text) {
  for (char c : text) {
    m_driver->gui([&] {
      ListControl* l = list();
      if (l && l->view()) QTest::keyClick(l->view(), c);
    });
    m_driver->settle();
  }
}

void ListDriver::wheel(int notches) {
  m_driver->gui([&] {
    QWidget* vp = viewportOf(list());
    if (!vp) return;
    QPointF at(vp->width() / 2.0, vp->height() / 2.0);
    // Qt measures the wheel in eighths of a degree, and a usual notch of 15 degrees is 120. Two
    // notches give 240; positive values turn the wheel away from the user, which scrolls up.
    QWheelEvent ev(at, vp->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton, Qt::NoModifier,
                   Qt::NoScrollPhase, false);
    QApplication::sendEvent(vp, &ev);
  });
  m_driver->settle();
}

std::vector<PopupItem> ListDriver::popup() const {
  std::vector<PopupItem> items;
  m_driver->gui([&] {
    ListControl* l = list();
    if (!l) return;
    if (!l->popup()) {
      ADD_FAILURE() << m_name << " has no popup";
      return;
    }
    // The items are copied on the GUI thread, so the script can examine them after the popup has
    // changed.
    items = l->popup()->Items();
  });
  return items;
}

}  // namespace ov::ui::test
