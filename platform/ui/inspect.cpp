// The inspection channel: a read-only view of a program's windows for the end-to-end tests.
//
// Off unless the environment variable OV_INSPECT names a folder. Then, as soon as the program's
// application object exists, the program listens on the local socket "<program>-<pid>.sock" in
// that folder (so the companions a program starts, which inherit the variable, have their own);
// a client that writes one line "windows" gets one JSON document back and the connection closes:
//
//   {"pid": 123, "windows": [ {window}, ... ]}
//
// After "windows" the line may name, in words separated by tabs, the windows the client reads:
// "visible" (shown ones only), "procedure=NAME" (its procedure, case ignored as in the names of
// procedures), "title=TEXT" (a title that starts with TEXT), "class=NAME" (its Qt class). Only the
// windows that match every word are described: a client waiting for one window does not have every
// other window of the program described on each look.
//   window:  title, procedure ("" for a Qt dialog or menu of the host), thread, class, mdi,
//            x y w h (the client area in screen pixels), fx fy fw fh (with the frame),
//            vx vy vw vh (the part that can be seen: an MDI child only within its MDI area),
//            ax ay aw ah (an MDI child: all of its MDI area that the area's scroll bars reach),
//            front (an MDI child: it is its area's active child and lies above the others),
//            gx gy (an MDI child not in front: a point of its title bar that no child above it
//            covers, where a click brings it forward; absent where there is none),
//            scroll: [ {the frame's MDI area's scroll bars: orientation, x y w h, shown, value,
//                       min, max} ]
//            visible, minimized, exposed, modal, active, controls: [ {control}, ... ]
//            bars: [ {the menu bar's menus and the toolbars' buttons (kind QToolButton; another widget
//            on a toolbar, a picture, has its Qt class): kind, text (a button's caption),
//            captionShown (false while a bar short of room shows its icon only), x y w h, ...} ]
//            zones: [ the texts of the status bar's zones, in order ] (a window with a status bar)
//   control: kind (the runtime's kind, or the Qt class for a host dialog's widgets), feq, name,
//            text, x y w h (screen pixels), enabled, visible, checked (check boxes and radios),
//            need, have, fits, focused; an entry that could not take what was typed its note
//            under it (hint); a list also
//            rows: [ {position, selected, cells: [text, ...], icons: [icon name or "", ...],
//            colours: [text colour or -1, ...], backs: [background colour or -1, ...], x y w h,
//            cx cy: where a click reaches the row (its centre, or in an MDI child a point that no
//            child above covers; absent where none is left)} ]
//            for the rows in sight (a text list: one cell a line, no icons or colours); headers
//            and header_cells: [ {x y w h,
//            header_need, cells_need} ] per column: its place and the widths its header and its
//            widest cell in sight take;
//            a tab the place of its caption and whether it is the chosen one
//
// A popup menu is listed as a window whose controls are its items (kind "QAction", with their
// place and whether they open a submenu).
//
// `need` is the width the control's text takes in the control's font (QFontMetrics, with the
// indicator and margins the control draws around it) and `have` the width the control gives it;
// `fits` is need <= have. A control whose text is not measured (an entry, a list) has need 0.
//
// Nothing here changes a window or runs a window procedure: the channel reads the views and the
// layer's own bookkeeping on the GUI thread, between events.
#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QCheckBox>
#include <QAbstractItemView>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSocketNotifier>
#include <QStatusBar>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QToolBar>
#include <QWindow>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/ui/detail/view_util.h"
#include "platform/ui/list_control.h"
#include "platform/ui/text_list.h"
#include "platform/ui/runtime.h"
#include "platform/ui/window.h"

namespace ov::ui {
namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

// The description is written as JSON text as it is made: a value is written out when it is put in
// its object or list (a copy, as Qt's JSON classes take one), and an object keeps its members'
// texts in order, a name put in again replacing its value. (Qt's JSON classes spent most of a
// look's time on their own bookkeeping; a look comes ten times a second while a test waits.)
class JsonObject;
class JsonArray;

class JsonValue {
 public:
  JsonValue(bool b) : m_text(b ? "true" : "false") {}
  template <typename T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>, int> = 0>
  JsonValue(T n) : m_text(std::to_string(n)) {}
  JsonValue(const QString& s);
  JsonValue(const char* s) : JsonValue(QString::fromUtf8(s)) {}
  JsonValue(const JsonObject& o);
  JsonValue(const JsonArray& a);
  const std::string& text() const { return m_text; }

 private:
  std::string m_text;
};

JsonValue::JsonValue(const QString& s) {
  const QByteArray utf8 = s.toUtf8();
  m_text.reserve(static_cast<size_t>(utf8.size()) + 2);
  m_text += '"';
  for (const char c : utf8) {
    switch (c) {
      case '"': m_text += "\\\""; break;
      case '\\': m_text += "\\\\"; break;
      case '\b': m_text += "\\b"; break;
      case '\f': m_text += "\\f"; break;
      case '\n': m_text += "\\n"; break;
      case '\r': m_text += "\\r"; break;
      case '\t': m_text += "\\t"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
          m_text += escaped;
        } else {
          m_text += c;
        }
    }
  }
  m_text += '"';
}

class JsonObject {
 public:
  JsonObject() = default;
  JsonObject(std::initializer_list<std::pair<const char*, JsonValue>> members) {
    for (const auto& [name, value] : members) insert(name, value);
  }
  // Names are the program's own words: written as they are.
  void insert(const char* name, const JsonValue& value) { put(name, value.text()); }
  // Every member of `from`, each replacing a member of that name.
  void merge(const JsonObject& from) {
    for (const auto& [name, text] : from.m_members) put(name, text);
  }
  std::string text() const {
    std::string out = "{";
    for (const auto& [name, value] : m_members) {
      if (out.size() > 1) out += ',';
      out += '"';
      out += name;
      out += "\":";
      out += value;
    }
    return out + '}';
  }

 private:
  void put(const std::string& name, const std::string& text) {
    for (auto& member : m_members)
      if (member.first == name) {
        member.second = text;
        return;
      }
    m_members.emplace_back(name, text);
  }

  std::vector<std::pair<std::string, std::string>> m_members;
};

class JsonArray {
 public:
  JsonArray() = default;
  JsonArray(std::initializer_list<JsonValue> items) {
    for (const JsonValue& item : items) append(item);
  }
  void append(const JsonValue& item) {
    if (!m_items.empty()) m_items += ',';
    m_items += item.text();
  }
  std::string text() const { return '[' + m_items + ']'; }

 private:
  std::string m_items;
};

JsonValue::JsonValue(const JsonObject& o) : m_text(o.text()) {}
JsonValue::JsonValue(const JsonArray& a) : m_text(a.text()) {}

QString plain(QString text) {
  // "&&" shows one "&"; a single "&" marks the access key and is not drawn.
  text.replace(QLatin1String("&&"), QChar(0x1));
  text.remove(QLatin1Char('&'));
  text.replace(QChar(0x1), QLatin1Char('&'));
  return text;
}

int widest(const QFontMetrics& fm, const QString& text) {
  int w = 0;
  for (const QString& line : text.split(QLatin1Char('\n'))) w = std::max(w, fm.horizontalAdvance(line));
  return w;
}

struct Fit {
  int need = 0;
  int have = 0;
};

// How wide the text of a view needs to be drawn whole, against the room the view has.
Fit measure(QWidget* v) {
  Fit f;
  if (auto* b = qobject_cast<QCheckBox*>(v)) {
    f.need = b->text().isEmpty() ? 0 : b->sizeHint().width();
    f.have = b->width();
  } else if (auto* r = qobject_cast<QRadioButton*>(v)) {
    f.need = r->text().isEmpty() ? 0 : r->sizeHint().width();
    f.have = r->width();
  } else if (auto* p = qobject_cast<QPushButton*>(v)) {
    if (!p->text().isEmpty()) {
      const int icon = p->icon().isNull() ? 0 : p->iconSize().width() + 4;
      f.need = widest(p->fontMetrics(), plain(p->text())) + icon + 4;
    }
    f.have = p->width();
  } else if (auto* l = qobject_cast<QLabel*>(v)) {
    if (!l->text().isEmpty() && l->pixmap().isNull()) {
      // A label with a buddy draws its "&" as the access key's underline.
      const QString text = l->textFormat() == Qt::PlainText && !l->buddy() ? l->text() : plain(l->text());
      if (l->wordWrap()) {  // a wrapped label must fit in height
        f.need = l->heightForWidth(l->contentsRect().width());
        f.have = l->contentsRect().height();
      } else {
        f.need = widest(l->fontMetrics(), text) + 2 * l->margin() + std::max(0, l->indent());
        f.have = l->contentsRect().width();
      }
    }
  } else if (auto* g = qobject_cast<QGroupBox*>(v)) {
    if (!g->title().isEmpty()) {
      const int box = g->isCheckable() ? g->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, g) + 4 : 0;
      f.need = widest(g->fontMetrics(), plain(g->title())) + box + 12;
    }
    f.have = g->width();
  } else if (auto* t = qobject_cast<QTabWidget*>(v)) {
    if (t->tabBar()->isVisible()) {
      // Tabs that do not fit get scroll arrows or elided captions: the sum of the captions'
      // own widths against the bar's room.
      QTabBar* bar = t->tabBar();
      for (int i = 0; i < bar->count(); ++i)
        if (bar->isTabVisible(i)) f.need += bar->fontMetrics().horizontalAdvance(plain(bar->tabText(i))) + 16;
      f.have = t->width();
    }
  }
  return f;
}

JsonObject place(QWidget* v) {
  const QPoint at = v->mapToGlobal(QPoint(0, 0));
  return {{"x", at.x()}, {"y", at.y()}, {"w", v->width()}, {"h", v->height()}};
}

void merge(JsonObject& into, const JsonObject& from) { into.merge(from); }

QString shownText(QWidget* v) {
  if (auto* b = qobject_cast<QAbstractButton*>(v)) return plain(b->text());
  if (auto* l = qobject_cast<QLabel*>(v)) return l->text();
  if (auto* g = qobject_cast<QGroupBox*>(v)) return plain(g->title());
  if (auto* box = qobject_cast<QComboBox*>(v)) return box->currentText();
  return {};
}

JsonObject describeView(QWidget* v) {
  JsonObject c{{"text", shownText(v)}, {"enabled", v->isEnabled()}, {"visible", v->isVisible()}};
  if (auto* b = qobject_cast<QAbstractButton*>(v); b != nullptr && b->isCheckable()) c.insert("checked", b->isChecked());
  // The control that keys typed into its window go to (a combo's or spin's inner entry counts).
  QWidget* focus = v->window()->focusWidget();
  c.insert("focused", focus != nullptr && (focus == v || v->isAncestorOf(focus)));
  // The note an entry shows under itself when what was typed could not be taken.
  if (auto* hint = v->findChild<QLabel*>(QStringLiteral("ovHint"), Qt::FindDirectChildrenOnly); hint && hint->isVisible())
    c.insert("hint", hint->text());
  // What a drop list or combo offers.
  auto* box = qobject_cast<QComboBox*>(v);
  if (box == nullptr) box = v->findChild<QComboBox*>(QString(), Qt::FindDirectChildrenOnly);
  if (box != nullptr) {
    JsonArray items;
    for (int i = 0; i < box->count(); ++i) items.append(box->itemText(i));
    c.insert("items", items);
  }
  merge(c, place(v));
  const Fit f = measure(v);
  c.insert("need", f.need);
  c.insert("have", f.have);
  c.insert("fits", f.need <= f.have);
  return c;
}

JsonObject describeTop(QWidget* top) {
  JsonObject o{{"class", QString::fromLatin1(top->metaObject()->className())},
                {"title", top->windowTitle()},
                {"visible", top->isVisible()},
                {"minimized", top->isMinimized()},
                {"modal", top->isModal()},
                {"active", top->isActiveWindow()},
                {"exposed", top->windowHandle() != nullptr && top->windowHandle()->isExposed()},
                // When it was last shown among the program's windows (a count): the newest of
                // the windows that need the user stands on top.
                {"shown", QString::number(top->property("ovShownAt").toULongLong())},
                // The X window that holds it: its own, or its frame's for an MDI child. Only read:
                // asking for winId() would make a native window of one that has none yet.
                {"winid", QString::number(top->window()->internalWinId())}};
  merge(o, place(top));
  // The frame's size is read only once the window manager has framed the window: asked before,
  // the toolkit works the frame out from the bare window and keeps that wrong answer.
  const bool framed = !top->isWindow() || (top->windowHandle() != nullptr && top->windowHandle()->isExposed());
  const QRect frame = framed ? top->frameGeometry() : top->geometry();
  const QPoint frameAt = top->isWindow() ? frame.topLeft() : top->mapToGlobal(QPoint(0, 0));
  o.insert("fx", frameAt.x());
  o.insert("fy", frameAt.y());
  o.insert("fw", frame.width());
  o.insert("fh", frame.height());
  // Where the window can be seen: an MDI child only inside its frame's MDI area.
  QRect seen(frameAt, frame.size());
  if (auto* sub = qobject_cast<QMdiSubWindow*>(top); sub != nullptr && sub->mdiArea() != nullptr) {
    QWidget* area = sub->mdiArea()->viewport();
    const QRect view(area->mapToGlobal(QPoint(0, 0)), area->size());
    seen &= view;
    // What scrolling the area brings into view: the viewport widened by each shown bar's range.
    QRect reach = view;
    if (QScrollBar* h = sub->mdiArea()->horizontalScrollBar(); h->isVisibleTo(sub->mdiArea()))
      reach.adjust(-(h->value() - h->minimum()), 0, h->maximum() - h->value(), 0);
    if (QScrollBar* v = sub->mdiArea()->verticalScrollBar(); v->isVisibleTo(sub->mdiArea()))
      reach.adjust(0, -(v->value() - v->minimum()), 0, v->maximum() - v->value());
    o.insert("ax", reach.x());
    o.insert("ay", reach.y());
    o.insert("aw", reach.width());
    o.insert("ah", reach.height());
    const QList<QMdiSubWindow*> order = sub->mdiArea()->subWindowList(QMdiArea::StackingOrder);
    const bool front = sub->mdiArea()->activeSubWindow() == sub && !order.isEmpty() && order.last() == sub;
    o.insert("front", front);
    if (QWidget* inside = sub->widget(); inside != nullptr && !front) {
      const int bar = inside->mapTo(sub, QPoint(0, 0)).y();
      const qsizetype at = order.indexOf(sub);
      const int y = sub->geometry().top() + bar / 2;
      // Left of the title's buttons, in steps from the left.
      for (int x = sub->geometry().left() + 30; bar > 0 && x < sub->geometry().right() - 80; x += 16) {
        const QPoint point(x, y);
        bool covered = !sub->mdiArea()->viewport()->rect().contains(point);
        for (qsizetype i = at + 1; i < order.size() && !covered; ++i)
          covered = order[i]->isVisible() && order[i]->geometry().contains(point);
        if (covered) continue;
        const QPoint global = sub->mdiArea()->viewport()->mapToGlobal(point);
        o.insert("gx", global.x());
        o.insert("gy", global.y());
        break;
      }
    }
  }
  o.insert("vx", seen.x());
  o.insert("vy", seen.y());
  o.insert("vw", seen.width());
  o.insert("vh", seen.height());
  return o;
}

// A menu's item or a bar's command: where it lies, so that it can be clicked.
JsonObject describeAction(QAction* a, QWidget* owner, const QRect& r, bool submenu) {
  const QPoint at = owner->mapToGlobal(r.topLeft());
  return {{"kind", "QAction"}, {"text", plain(a->text())}, {"enabled", a->isEnabled()},
          {"visible", a->isVisible() && !r.isEmpty()}, {"submenu", submenu}, {"fits", true}, {"need", 0},
          {"have", 0}, {"x", at.x()}, {"y", at.y()}, {"w", r.width()}, {"h", r.height()}};
}

// The menu bar's menus and the toolbars' buttons of a window, in screen pixels.
JsonArray describeBars(QWidget* top) {
  JsonArray bars;
  auto* main = qobject_cast<QMainWindow*>(top);
  if (main == nullptr) return bars;
  // menuWidget(), not menuBar(): asking for the bar would make one.
  if (auto* bar = qobject_cast<QMenuBar*>(main->menuWidget()); bar != nullptr && bar->isVisible())
    for (QAction* a : bar->actions())
      if (!a->isSeparator()) bars.append(describeAction(a, bar, bar->actionGeometry(a), true));
  for (QToolBar* tb : main->findChildren<QToolBar*>()) {
    if (!tb->isVisible()) continue;
    for (QAction* a : tb->actions()) {
      QWidget* button = tb->widgetForAction(a);
      if (a->isSeparator() || button == nullptr) continue;
      JsonObject d = describeAction(a, button, button->rect(), false);
      d.insert("visible", a->isVisible() && button->isVisible());
      d.insert("hidden", !a->isVisible());  // hidden by the program, not for want of room
      // A control on the bar is its own widget: its state and text are the widget's.
      d.insert("enabled", a->isEnabled() && button->isEnabled());
      // A button's caption, also while a bar short of room shows its icon only.
      if (auto* b = qobject_cast<QAbstractButton*>(button); b != nullptr && a->text().isEmpty()) {
        const QString caption = b->property(detail::kCaption).toString();
        d.insert("text", plain(caption.isEmpty() ? b->text() : caption));
        d.insert("captionShown", !b->text().isEmpty());
      }
      // A picture on the bar (the frame's working icon) is no command.
      d.insert("kind", qobject_cast<QAbstractButton*>(button) ? QStringLiteral("QToolButton")
                                                              : QString::fromLatin1(button->metaObject()->className()));
      d.insert("tip", a->text().isEmpty() ? button->toolTip() : a->toolTip());
      bars.append(d);
    }
  }
  return bars;
}

// The scroll bars of a frame's MDI area, in screen pixels.
JsonArray describeScrollBars(QWidget* top) {
  JsonArray bars;
  auto* main = qobject_cast<QMainWindow*>(top);
  auto* area = main ? qobject_cast<QMdiArea*>(main->centralWidget()) : nullptr;
  if (area == nullptr) return bars;
  for (QScrollBar* b : {area->horizontalScrollBar(), area->verticalScrollBar()}) {
    const QPoint at = b->mapToGlobal(QPoint(0, 0));
    bars.append(JsonObject{{"orientation", b->orientation() == Qt::Horizontal ? "h" : "v"},
                            {"x", at.x()}, {"y", at.y()}, {"w", b->width()}, {"h", b->height()},
                            {"shown", b->isVisible()}, {"value", b->value()}, {"min", b->minimum()},
                            {"max", b->maximum()}});
  }
  return bars;
}

// A tab's caption on its sheet's bar, where a user clicks to choose it.
JsonObject describeTab(Window& w, Control& tab) {
  Control* sheet = w.control(tab.parentFeq());
  auto* t = sheet ? qobject_cast<QTabWidget*>(sheet->view()) : nullptr;
  if (t == nullptr) return {};
  for (int i = 0; i < t->count(); ++i) {
    if (t->widget(i)->property("ovFeq").toInt() != tab.feq()) continue;
    QTabBar* bar = t->tabBar();
    const QRect r = bar->tabRect(i);
    const QPoint at = bar->mapToGlobal(r.topLeft());
    const int need = bar->fontMetrics().horizontalAdvance(plain(bar->tabText(i)));
    return {{"x", at.x()}, {"y", at.y()}, {"w", r.width()}, {"h", r.height()},
            {"visible", bar->isVisible() && t->isTabVisible(i) && !r.isEmpty()}, {"chosen", t->currentIndex() == i},
            {"need", need}, {"have", r.width()}, {"fits", need <= r.width()}};
  }
  return {};
}

// Where a click on the screen row `row` reaches the list `view`: on the row's middle line, the
// row's centre unless another MDI child above the list's covers it, else the middle of the widest
// stretch that none covers, within the MDI area. None where every point of the line is covered.
std::optional<QPoint> clickablePoint(QWidget* view, const QRect& row) {
  QMdiSubWindow* sub = nullptr;
  for (QWidget* p = view; p != nullptr && sub == nullptr; p = p->parentWidget()) sub = qobject_cast<QMdiSubWindow*>(p);
  if (sub == nullptr || sub->mdiArea() == nullptr) return row.center();
  QWidget* area = sub->mdiArea()->viewport();
  const int y = row.center().y();
  auto onScreen = [area](const QRect& r) { return QRect(area->mapToGlobal(r.topLeft()), r.size()); };
  // The stretches of the line left uncovered, narrowed by each cover in turn.
  std::vector<std::pair<int, int>> bare;  // [left, right)
  const QRect seen = onScreen(area->rect()) & onScreen(sub->geometry());
  if (y >= seen.top() && y <= seen.bottom())
    bare.emplace_back(std::max(row.left(), seen.left()), std::min(row.right(), seen.right()) + 1);
  const QList<QMdiSubWindow*> order = sub->mdiArea()->subWindowList(QMdiArea::StackingOrder);
  for (qsizetype i = order.indexOf(sub) + 1; i < order.size(); ++i) {
    if (!order[i]->isVisible()) continue;
    const QRect cover = onScreen(order[i]->geometry());
    if (y < cover.top() || y > cover.bottom()) continue;
    std::vector<std::pair<int, int>> left;
    for (auto [a, b] : bare) {
      if (a < cover.left()) left.emplace_back(a, std::min(b, cover.left()));
      if (b > cover.right() + 1) left.emplace_back(std::max(a, cover.right() + 1), b);
    }
    bare = std::move(left);
  }
  const int centre = row.center().x();
  std::pair<int, int> widest{0, 0};
  for (auto [a, b] : bare) {
    if (a <= centre && centre < b) return row.center();
    if (b - a > widest.second - widest.first) widest = {a, b};
  }
  // A stretch of a few pixels is a border's gap, not a place a user aims at.
  if (widest.second - widest.first < 8) return std::nullopt;
  return QPoint((widest.first + widest.second) / 2, y);
}

// The lines a text list shows, as rows of one cell each.
JsonArray describeLines(const TextList& list) {
  JsonArray rows;
  auto* v = qobject_cast<QListWidget*>(list.view());
  if (v == nullptr) return rows;
  for (int i = 0; i < v->count(); ++i) {
    const QRect r = v->visualItemRect(v->item(i));
    if (!r.intersects(v->viewport()->rect())) continue;  // out of sight
    const QPoint at = v->viewport()->mapToGlobal(r.topLeft());
    JsonObject row{{"position", i + 1}, {"selected", i + 1 == list.selected()},
                    {"cells", JsonArray{v->item(i)->text()}}, {"x", at.x()}, {"y", at.y()},
                    {"w", r.width()}, {"h", r.height()}};
    if (const auto point = clickablePoint(v, QRect(at, r.size()))) {
      row.insert("cx", point->x());
      row.insert("cy", point->y());
    }
    rows.append(row);
  }
  return rows;
}

// The rows a list shows: each row's cells as shown and where the row lies on the screen.
JsonArray describeRows(const ListControl& list) {
  JsonArray rows;
  QWidget* v = list.view();
  if (v == nullptr) return rows;
  const QPoint origin = v->mapToGlobal(QPoint(0, 0));
  const std::vector<int>& shown = list.shownRows();
  const int end = std::min<int>(static_cast<int>(shown.size()), list.topIndex() + list.items());
  for (int i = std::max(0, list.topIndex()); i < end; ++i) {
    const int position = shown[static_cast<size_t>(i)];
    JsonArray cells, icons, colours, backs;
    for (int column = 1; column <= list.columnCount(); ++column) {
      const ListCell cell = list.cell(position, column);
      cells.append(q(cell.text));
      icons.append(q(cell.iconName));
      colours.append(cell.fg);
      backs.append(cell.bg);
    }
    const int y = list.headerHeightPx() + (i - list.topIndex()) * list.rowHeightPx();
    JsonObject row{{"position", position}, {"selected", position == list.selected()}, {"cells", cells},
                    {"icons", icons}, {"colours", colours}, {"backs", backs}, {"x", origin.x()}, {"y", origin.y() + y},
                    {"w", v->width()}, {"h", list.rowHeightPx()}};
    if (const auto at = clickablePoint(v, QRect(origin.x(), origin.y() + y, v->width(), list.rowHeightPx()))) {
      row.insert("cx", at->x());
      row.insert("cy", at->y());
    }
    rows.append(row);
  }
  return rows;
}

JsonObject describeWindow(Window& w) {
  QWidget* top = w.view();
  JsonObject o = describeTop(top);
  o.insert("title", q(w.title()));
  o.insert("procedure", w.manager() ? q(w.manager()->procedureName()) : QString());
  o.insert("thread", w.thread());
  o.insert("mdi", w.windowKind() == WindowKind::Mdi);
  if (QWidget* client = w.clientView()) merge(o, place(client));
  JsonArray controls;
  for (int feq : w.allControls()) {
    Control* c = w.control(feq);
    if (c == nullptr) continue;
    JsonObject d;
    if (c->view() != nullptr) {
      d = describeView(c->view());
    } else {  // a tab, a menu or a toolbar item: no widget of its own
      d = {{"enabled", w.isEnabled(feq)}, {"visible", w.isShown(feq)}, {"need", 0}, {"have", 0}, {"fits", true}};
      if (c->kind() == Kind::Tab) merge(d, describeTab(w, *c));
    }
    d.insert("kind", static_cast<int>(c->kind()));
    d.insert("feq", feq);
    d.insert("name", q(c->name()));
    d.insert("text", q(c->screenText()));
    if (auto* list = dynamic_cast<ListControl*>(c)) {
      d.insert("rows", describeRows(*list));
      JsonArray headers, spans;
      const QPoint origin = list->view() ? list->view()->mapToGlobal(QPoint(0, 0)) : QPoint();
      // What the header and the widest cell in view need, in pixels with a few for the margins,
      // so that a cut text shows as need above w.
      const QFontMetrics fm = list->view() ? list->view()->fontMetrics() : QFontMetrics(QFont());
      constexpr int kMargins = 8;
      const std::vector<int>& shown = list->shownRows();
      const int end = std::min<int>(static_cast<int>(shown.size()), list->topIndex() + list->items());
      for (int column = 1; column <= list->columnCount(); ++column) {
        const QString header = q(list->propList(PROPLIST::Header, column));
        headers.append(header);
        // Where the column's header lies on the screen (its width 0 when hidden).
        int left = 0, width = 0;
        if (!list->columnSpanPx(column, left, width)) left = width = 0;
        int cells = 0;
        for (int i = std::max(0, list->topIndex()); i < end; ++i)
          cells = std::max(cells, fm.horizontalAdvance(q(list->cell(shown[static_cast<size_t>(i)], column).text).trimmed()));
        spans.append(JsonObject{{"x", origin.x() + left}, {"y", origin.y()}, {"w", width}, {"h", list->headerHeightPx()},
                                 {"header_need", fm.horizontalAdvance(header.trimmed()) + kMargins},
                                 {"cells_need", cells > 0 ? cells + kMargins : 0}});
      }
      d.insert("headers", headers);
      d.insert("header_cells", spans);
      // Whether a scroll bar brings the columns beyond the right edge into view.
      auto* area = qobject_cast<QAbstractScrollArea*>(list->view());
      d.insert("hbar", area != nullptr && area->horizontalScrollBar()->isVisible() &&
                           area->horizontalScrollBar()->maximum() > 0);
      if (area != nullptr) d.insert("view_w", area->viewport()->width());
    } else if (auto* lines = dynamic_cast<TextList*>(c)) {
      d.insert("rows", describeLines(*lines));
    }
    controls.append(d);
  }
  o.insert("controls", controls);
  o.insert("bars", describeBars(top));
  o.insert("scroll", describeScrollBars(top));
  if (auto* main = qobject_cast<QMainWindow*>(top); main && main->findChild<QStatusBar*>()) {
    JsonArray zones;
    for (QLabel* zone : main->statusBar()->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly))
      zones.append(zone->text());
    o.insert("zones", zones);
  }
  return o;
}

// A top-level widget that is no window of the layer: a message box, a file dialog, a popup menu.
JsonObject describeOther(QWidget* top) {
  JsonObject o = describeTop(top);
  o.insert("procedure", QString());
  o.insert("thread", 0);
  o.insert("mdi", false);
  JsonArray controls;
  if (auto* menu = qobject_cast<QMenu*>(top)) {
    for (QAction* a : menu->actions())
      if (!a->isSeparator()) controls.append(describeAction(a, menu, menu->actionGeometry(a), a->menu() != nullptr));
  }
  const auto children = top->findChildren<QWidget*>();
  for (QWidget* v : children) {
    auto* view = qobject_cast<QAbstractItemView*>(v);
    if (!qobject_cast<QAbstractButton*>(v) && !qobject_cast<QLabel*>(v) && !qobject_cast<QGroupBox*>(v) &&
        !qobject_cast<QComboBox*>(v) && !view)
      continue;
    JsonObject d = describeView(v);
    if (view && view->model()) {  // a file dialog's list of files: the names it shows
      JsonArray items;
      const QModelIndex root = view->rootIndex();
      for (int r = 0; r < view->model()->rowCount(root); ++r) items.append(view->model()->index(r, 0, root).data().toString());
      d.insert("items", items);
    }
    d.insert("kind", QString::fromLatin1(v->metaObject()->className()));
    d.insert("name", v->objectName());
    controls.append(d);
  }
  o.insert("controls", controls);
  return o;
}

// Which windows a request asks for (all of them where it names none).
struct Wanted {
  bool visibleOnly = false;
  std::optional<QString> procedure, titlePrefix, cls;

  // The words after "windows"; false for a word that is none of these.
  bool parse(const QByteArray& line) {
    const QList<QByteArray> words = line.split('\t');
    for (qsizetype i = 1; i < words.size(); ++i) {
      const QString word = QString::fromUtf8(words[i]);
      const qsizetype eq = word.indexOf(QLatin1Char('='));
      const QString key = word.left(eq), value = eq < 0 ? QString() : word.mid(eq + 1);
      if (eq < 0 && key == QLatin1String("visible")) visibleOnly = true;
      else if (eq > 0 && key == QLatin1String("procedure")) procedure = value;
      else if (eq > 0 && key == QLatin1String("title")) titlePrefix = value;
      else if (eq > 0 && key == QLatin1String("class")) cls = value;
      else return false;
    }
    return true;
  }

  // The same fields as the description gives them: "title" (the layer's title for its windows),
  // "procedure", "class" and "visible".
  bool matches(QWidget* top, const QString& title, const QString& procedureName) const {
    if (visibleOnly && !top->isVisible()) return false;
    if (procedure && procedureName.compare(*procedure, Qt::CaseInsensitive) != 0) return false;
    if (titlePrefix && !title.startsWith(*titlePrefix)) return false;
    return !cls || QLatin1String(top->metaObject()->className()) == *cls;
  }
};

QByteArray snapshot(const Wanted& wanted) {
  JsonArray windows;
  std::set<QWidget*> seen;
  for (Window* w : openWindows()) {
    if (w->view() == nullptr) continue;
    seen.insert(w->view()->window());
    seen.insert(w->view());
    const QString procedure = w->manager() ? q(w->manager()->procedureName()) : QString();
    if (wanted.matches(w->view(), q(w->title()), procedure)) windows.append(describeWindow(*w));
  }
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (seen.count(top) || !top->isVisible()) continue;
    if (top->windowType() == Qt::ToolTip || top->windowType() == Qt::Desktop) continue;
    if (wanted.matches(top, top->windowTitle(), QString())) windows.append(describeOther(top));
  }
  const JsonObject doc{{"pid", static_cast<qint64>(QCoreApplication::applicationPid())}, {"windows", windows}};
  return QByteArray::fromStdString(doc.text() + '\n');
}

// The channel's listening socket (a plain Unix stream socket, without Qt's network module, which
// every program would otherwise load at its start): closed, and its name removed, with the
// application object.
class InspectionServer : public QObject {
 public:
  InspectionServer(int fd, std::string path, QObject* parent) : QObject(parent), m_fd(fd), m_path(std::move(path)) {}
  ~InspectionServer() override {
    ::close(m_fd);
    ::unlink(m_path.c_str());
  }

 private:
  int m_fd;
  std::string m_path;
};

// One client: its request line, read as it comes on the GUI thread, then the answer and the end.
void serve(int peer, QObject* server) {
  auto* notifier = new QSocketNotifier(peer, QSocketNotifier::Read, server);
  auto request = std::make_shared<QByteArray>();
  QObject::connect(notifier, &QSocketNotifier::activated, notifier, [peer, notifier, request] {
    char buf[512];
    const ssize_t n = ::recv(peer, buf, sizeof buf, MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
    if (n > 0) request->append(buf, static_cast<qsizetype>(n));
    const qsizetype end = request->indexOf('\n');
    if (n > 0 && end < 0 && request->size() < 4096) return;
    if (end >= 0) {
      const QByteArray line = request->left(end).trimmed();
      Wanted wanted;
      const bool known = (line == "windows" || line.startsWith("windows\t")) && wanted.parse(line);
      const QByteArray answer = known ? snapshot(wanted) : QByteArray("{\"error\":\"unknown request\"}\n");
      for (qsizetype at = 0; at < answer.size();) {
        const ssize_t w = ::send(peer, answer.constData() + at, static_cast<size_t>(answer.size() - at), MSG_NOSIGNAL);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) break;  // the client went
        at += w;
      }
    }
    notifier->setEnabled(false);
    ::close(peer);
    notifier->deleteLater();
  });
}

void startInspection() {
  const char* folder = std::getenv("OV_INSPECT");
  QCoreApplication* app = QCoreApplication::instance();
  if (folder == nullptr || *folder == '\0') return;
  const std::string path = QStringLiteral("%1/%2-%3.sock")
                               .arg(QString::fromLocal8Bit(folder), QCoreApplication::applicationName())
                               .arg(QCoreApplication::applicationPid())
                               .toLocal8Bit()
                               .toStdString();
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) {
    qWarning("inspection channel: the name %s is too long for a socket", path.c_str());
    return;
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  // A socket of this name is left by this process before it started itself anew on other data
  // (or by an ended one of the same number): it answers nobody.
  ::unlink(path.c_str());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 16) != 0) {
    qWarning("inspection channel: cannot listen on %s: %s", path.c_str(), std::strerror(errno));
    if (fd >= 0) ::close(fd);
    return;
  }
  auto* server = new InspectionServer(fd, path, app);
  auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, server);
  QObject::connect(notifier, &QSocketNotifier::activated, server, [fd, server] {
    for (int peer; (peer = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;) serve(peer, server);
  });
}

Q_COREAPP_STARTUP_FUNCTION(startInspection)

}  // namespace
}  // namespace ov::ui

// Referenced by the link options of ov_ui (CMakeLists.txt), so every program that links the layer
// loads it, with this file's start-up hook.
extern "C" {
int ov_ui_inspection_anchor = 0;
}
