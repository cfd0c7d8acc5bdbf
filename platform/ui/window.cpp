#include "platform/ui/window.h"

#include <QAbstractNativeEventFilter>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMoveEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QLayout>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QWheelEvent>
#include <QWindow>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QScreen>
#include <QStyle>
#include <QCheckBox>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>

#include <xcb/xcb.h>
#include <xcb/xproto.h>

#include <cstdio>
#include <cstring>
#include <functional>

#include <algorithm>

#include "platform/rt/fixed_string.h"
#include "platform/rt/c_number.h"
#include "platform/ui/detail/map_watch.h"
#include "platform/ui/detail/owner_draw_menus.h"
#include "platform/ui/detail/runtime_impl.h"
#include "platform/ui/detail/view_util.h"
#include "platform/ui/event.h"
#include "platform/ui/help_key.h"
#include "platform/ui/icons.h"
#include "platform/ui/toolbar_class.h"
#include "platform/ui/window_manager.h"

namespace ov::ui {

using detail::q;
using detail::Runtime;
using detail::s8;

namespace detail {
void markRootReached();
LRESULT sendMessage(Handle hwnd, uint32_t msg, WPARAM wParam, LPARAM lParam, bool* reachedRoot);
// A top-level window shown or hidden: the program's windows stand anew around its work.
void topLevelShown(QWidget* top);
void topLevelHidden(QWidget* top);
}  // namespace detail

namespace {

// Marks the X window of `top` transient for that of `owner` (WM_TRANSIENT_FOR), so that the
// window manager keeps it above its owner and in front of it when the owner is clicked.
void markTransient(QWidget* top, QWidget* owner) {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  if (!x11 || !x11->connection() || !top->internalWinId() || !owner->window()->internalWinId()) return;
  const auto window = static_cast<xcb_window_t>(top->internalWinId());
  const auto parent = static_cast<xcb_window_t>(owner->window()->internalWinId());
  xcb_change_property(x11->connection(), XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW,
                      32, 1, &parent);
  xcb_flush(x11->connection());
}

// Where the user's input goes when it is meant for `top`: a message box or file dialog that holds
// it, else `top` itself.
QWidget* inputTarget(QWidget* top) {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible() && w->isModal() && qobject_cast<QDialog*>(w) && w->parentWidget() &&
        w->parentWidget()->window() == top)
      return inputTarget(w);
  return top;
}

// When the user last pressed a key or a mouse button in one of the program's windows.
QElapsedTimer& lastUserInput() {
  static QElapsedTimer at;
  return at;
}

// Whether the user pressed a key or a button in the program a moment ago: a window that opens
// now answers it (the form a password's Enter let through), however long its set-up took.
bool userJustActed() {
  constexpr qint64 kMoment = 3000;  // ms
  return lastUserInput().isValid() && lastUserInput().elapsed() < kMoment;
}

// The called window that holds the frame and its children, shown; nullptr when none does.
Window* frameHolder() {
  for (Window* w : openWindows())
    if (detail::WindowAccess::holdsFrame(*w) && w->isOpen() && w->view() && w->view()->isVisible()) return w;
  return nullptr;
}

// Brings a window's view (a top-level, or an MDI child's sub-window) to the front with the
// keyboard, or the box it asks with.
void bringToUser(QWidget* view) {
  view->raise();
  QWidget* target = inputTarget(view->window());
  if (target != view->window()) target->raise();
  target->activateWindow();
}

// The child of the frame a press went to while the frame was not the active window: the one the
// frame activates as it becomes active.
QPointer<QMdiSubWindow>& pressedChild() {
  static QPointer<QMdiSubWindow> sub;
  return sub;
}

// A click on a child of the frame just made active: the child that was active before gained the
// focus with the frame, and its window, taking that event after the click, would take the focus
// back and come in front of the child clicked. Its gaining is dropped.
void dropActivationOfOthers(QMdiArea& area, QMdiSubWindow* clicked) {
  for (QMdiSubWindow* other : area.subWindowList()) {
    Window* w = other != clicked && other->widget() ? detail::windowOfWidget(other->widget()) : nullptr;
    if (!w || !w->isOpen() || !w->manager()) continue;
    const uint64_t id = detail::WindowAccess::id(*w->manager());
    std::erase_if(Runtime::get().slot(w->thread()).queue, [id](const detail::Posted& p) {
      return p.event == EVENT::GainFocus && p.control == 0 && p.kind == detail::TargetKind::Manager && p.manager == id;
    });
  }
}

// The top-level widget of a window: turns Qt's window notifications into messages and events.
// A closed window lets go of its widget (detach()) before handing it to deleteLater(): events
// already posted to the widget still arrive after the Window itself may be gone.
class WindowWidget : public QMainWindow {
 public:
  explicit WindowWidget(Window* w) : m_window(w) {}
  Window* window() const { return m_window; }
  void detach() { m_window = nullptr; }
  bool suppressState = false;
  // The window this one stands over (its caller, else the frame): the window manager keeps this
  // one above it.
  void setOwner(QWidget* owner) { m_owner = owner; }
  // Marks the X window transient for its owner's. Qt marks only dialogs, and takes the mark off a
  // window of another kind each time it maps it: the mark is set again right after the window is
  // asked to map, so that it is there when the window manager reads the new window's hints (a
  // window manager lets a window related to the active one in front with the keyboard, and keeps
  // it above that one).
  void markOwned() {
    if (m_owner && isVisible()) markTransient(this, m_owner);
  }

 protected:
  void closeEvent(QCloseEvent* e) override {
    e->ignore();  // the window closes when its procedure ends its accept loop
    if (isOpen()) SendMessage(m_window->handle(), WM::Close, 0, 0);
  }
  void changeEvent(QEvent* e) override {
    QMainWindow::changeEvent(e);
    if (e->type() != QEvent::WindowStateChange || suppressState || !isOpen()) return;
    auto* se = static_cast<QWindowStateChangeEvent*>(e);
    bool wasMin = se->oldState() & Qt::WindowMinimized;
    bool isMin = windowState() & Qt::WindowMinimized;
    if (isMin && !wasMin) SendMessage(m_window->handle(), WM::SysCommand, SC::Minimize, 0);
    else if (!isMin && wasMin) SendMessage(m_window->handle(), WM::SysCommand, SC::Restore, 0);
    else if ((windowState() & Qt::WindowMaximized) && !(se->oldState() & Qt::WindowMaximized))
      SendMessage(m_window->handle(), WM::SysCommand, SC::Maximize, 0);
    // Restored from maximised by the window manager (its button, a double-click on the title):
    // the window is no longer maximised, and is stored and reopened at its own size.
    else if (!isMin && !(windowState() & Qt::WindowMaximized) && (se->oldState() & Qt::WindowMaximized))
      SendMessage(m_window->handle(), WM::SysCommand, SC::Restore, 0);
  }
  void moveEvent(QMoveEvent* e) override {
    QMainWindow::moveEvent(e);
    if (isOpen()) detail::WindowAccess::moved(*m_window);
    if (isOpen() && isVisible()) m_window->post(EVENT::Moved);
  }
  void resizeEvent(QResizeEvent* e) override {
    QMainWindow::resizeEvent(e);
    if (isOpen()) detail::WindowAccess::resized(*m_window);
    if (isOpen() && isVisible()) m_window->post(EVENT::Sized);
  }
  bool event(QEvent* e) override {
    // Shown other than by the layer (the window manager's restore): marked once Qt has mapped it.
    if (e->type() == QEvent::Show && m_owner)
      QMetaObject::invokeMethod(this, [this] { markOwned(); }, Qt::QueuedConnection);
    if (isOpen()) {
      if (e->type() == QEvent::WindowActivate && !child()) handOnActivation();
      // The frame, made active, passes the activation to every MDI child in it: only the child
      // that is the active one gains (or loses) the focus, as a window of its own does. The others,
      // a list that brings itself forward when it gains the focus, would cover the child the user
      // works in.
      if (e->type() == QEvent::WindowActivate && (!child() || (activeChild() && !passedOver())))
        m_window->post(EVENT::GainFocus);
      if (e->type() == QEvent::WindowDeactivate && (!child() || activeChild())) m_window->post(EVENT::LoseFocus);
      if (e->type() == QEvent::WindowActivate && !child()) {
        const bool done = QMainWindow::event(e);
        activatePressedChild();
        return done;
      }
    }
    return QMainWindow::event(e);
  }

 private:
  bool isOpen() const { return m_window && m_window->isOpen(); }
  QMdiSubWindow* child() const { return qobject_cast<QMdiSubWindow*>(parentWidget()); }
  // A window that has called another one, which waits for the user, hands the activation on to
  // it (or to the box that one asks with): a click on its title bar, or a window of its own made
  // active meanwhile, leaves the keys with the window that waits for them. Unless a box of this
  // window's own came up meanwhile and holds the keys. The frame does the same for a window
  // that holds it.
  void handOnActivation() {
    const std::vector<Window*>& stack = Runtime::get().slot(m_window->thread()).stack;
    auto at = std::find(stack.begin(), stack.end(), m_window);
    Window* waiting = at != stack.end() && at + 1 != stack.end() ? stack.back() : nullptr;
    if (!waiting && m_window->windowKind() == WindowKind::Frame) waiting = frameHolder();
    if (!waiting || waiting == m_window || !waiting->view() || !waiting->view()->isVisible()) return;
    QPointer<QWidget> called = waiting->view();
    QMetaObject::invokeMethod(
        this, [this, called] { if (called && called->isVisible() && QApplication::activeWindow() == this) bringToUser(called); },
        Qt::QueuedConnection);
  }
  // A child of this window pressed while the window was inactive: active now, it takes the focus
  // and comes in front, as a click on it in the active window does.
  void activatePressedChild() {
    QPointer<QMdiSubWindow> sub = pressedChild();
    pressedChild() = nullptr;
    if (!sub || sub->window() != this || !sub->isVisible() || !sub->mdiArea()) return;
    if (sub->mdiArea()->activeSubWindow() != sub) sub->mdiArea()->setActiveSubWindow(sub);
    if (Window* w = sub->widget() ? detail::windowOfWidget(sub->widget()) : nullptr; w && w->isOpen())
      w->post(EVENT::GainFocus);
  }
  // Another child of the frame was pressed as the frame became active: that one gains the focus.
  bool passedOver() const {
    QMdiSubWindow* pressed = pressedChild();
    return pressed && pressed != child() && child() && pressed->mdiArea() == child()->mdiArea();
  }
  // The frame's active child, or any child while none is active.
  bool activeChild() const {
    QMdiSubWindow* sub = child();
    QMdiArea* area = sub ? sub->mdiArea() : nullptr;
    return area && (area->activeSubWindow() == sub || area->activeSubWindow() == nullptr);
  }

  Window* m_window;
  QPointer<QWidget> m_owner;
};

// Windows virtual-key code of a Qt key, 0 when it has none.
int virtualKey(const QKeyEvent& e) {
  int k = e.key();
  bool keypad = e.modifiers() & Qt::KeypadModifier;
  if (keypad && k >= Qt::Key_0 && k <= Qt::Key_9) return 96 + (k - Qt::Key_0);
  if (k >= Qt::Key_A && k <= Qt::Key_Z) return 65 + (k - Qt::Key_A);
  if (k >= Qt::Key_0 && k <= Qt::Key_9) return 48 + (k - Qt::Key_0);
  if (k >= Qt::Key_F1 && k <= Qt::Key_F24) return Key::F1 + (k - Qt::Key_F1);
  switch (k) {
    case Qt::Key_Return:
    case Qt::Key_Enter: return Key::Enter;
    case Qt::Key_Escape: return Key::Esc;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return Key::Tab;
    case Qt::Key_Backspace: return Key::Backspace;
    case Qt::Key_Space: return Key::Space;
    case Qt::Key_PageUp: return Key::PgUp;
    case Qt::Key_PageDown: return Key::PgDn;
    case Qt::Key_End: return Key::End;
    case Qt::Key_Home: return Key::Home;
    case Qt::Key_Left: return Key::Left;
    case Qt::Key_Up: return Key::Up;
    case Qt::Key_Right: return Key::Right;
    case Qt::Key_Down: return Key::Down;
    case Qt::Key_Insert: return Key::Insert;
    case Qt::Key_Delete: return Key::Delete;
    case Qt::Key_Pause: return Key::Pause;
    case Qt::Key_CapsLock: return Key::CapsLock;
    case Qt::Key_Asterisk: return keypad ? 106 : 56;
    case Qt::Key_Plus: return keypad ? 107 : 187;
    case Qt::Key_Minus: return keypad ? 109 : 189;
    case Qt::Key_Period: return keypad ? 110 : 190;
    case Qt::Key_Slash: return keypad ? 111 : 191;
    case Qt::Key_Equal: return 187;
    case Qt::Key_Comma:
    case Qt::Key_Less: return 188;
    case Qt::Key_Greater: return 190;
    case Qt::Key_Question: return 191;
    case Qt::Key_Semicolon:
    case Qt::Key_Colon: return 186;
    case Qt::Key_QuoteLeft:
    case Qt::Key_AsciiTilde: return Key::Backquote;
    case Qt::Key_Apostrophe:
    case Qt::Key_QuoteDbl: return Key::Quote;
    case Qt::Key_BracketLeft:
    case Qt::Key_BraceLeft: return 219;
    case Qt::Key_Backslash:
    case Qt::Key_Bar: return 220;
    case Qt::Key_BracketRight:
    case Qt::Key_BraceRight: return 221;
    case Qt::Key_Underscore: return 189;
    case Qt::Key_Exclam: return 49;
    case Qt::Key_At: return 50;
    case Qt::Key_NumberSign: return 51;
    case Qt::Key_Dollar: return 52;
    case Qt::Key_Percent: return 53;
    case Qt::Key_AsciiCircum: return 54;
    case Qt::Key_Ampersand: return 55;
    case Qt::Key_ParenLeft: return 57;
    case Qt::Key_ParenRight: return 48;
    default: return 0;
  }
}

int runtimeKeycode(const QKeyEvent& e) {
  int vk = virtualKey(e);
  if (!vk) return 0;
  Qt::KeyboardModifiers m = e.modifiers();
  if (m & Qt::ShiftModifier) vk |= Key::Shift;
  if (m & Qt::ControlModifier) vk |= Key::Ctrl;
  if (m & Qt::AltModifier) vk |= Key::Alt;
  return vk;
}

// The character a key gives: its text, or the control character of the keys that have one.
int keychar(const QKeyEvent& e, int code) {
  if (code & (Key::Ctrl | Key::Alt)) return 0;
  switch (code & 0xFF) {
    case Key::Backspace:
    case Key::Tab:
    case Key::Enter:
    case Key::Esc: return code & 0xFF;
    default: break;
  }
  QString t = e.text();
  if (t.isEmpty() || t.at(0).unicode() < 32 || t.at(0).unicode() == 127) return 0;
  return static_cast<int>(t.at(0).unicode());
}

WPARAM mouseKeyState(Qt::MouseButtons b, Qt::KeyboardModifiers m) {
  WPARAM w = 0;
  if (b & Qt::LeftButton) w |= MK::LButton;
  if (b & Qt::RightButton) w |= MK::RButton;
  if (b & Qt::MiddleButton) w |= MK::MButton;
  if (m & Qt::ShiftModifier) w |= MK::Shift;
  if (m & Qt::ControlModifier) w |= MK::Control;
  return w;
}

std::function<void(const std::string&)>& helpHandler() {
  static std::function<void(const std::string&)> handler;
  return handler;
}

// Whether `modal` holds `w`: the window it was opened over and the windows under that, or every
// window not opened over it when it holds the whole program.
bool holds(QWindow* modal, QWindow* w) {
  for (QWindow* p = w; p; p = p->transientParent())
    if (p == modal) return false;
  if (modal->modality() == Qt::ApplicationModal) return true;
  for (QWindow* p = modal->transientParent(); p; p = p->transientParent())
    if (p == w) return true;
  return false;
}

// Asks the window manager to give `box` the focus while a window it holds has it.
void passFocusTo(const QPointer<QWindow>& box) {
  QWindow* focus = QGuiApplication::focusWindow();
  if (!box || !box->isVisible() || !focus || focus == box || !holds(box, focus)) return;
  box->raise();
  box->requestActivate();
}

// One filter for the whole application: input to windows whose thread has a called window open
// is refused, alert keys become EVENT:AlertKey, and input is offered to the message hooks.
class InputFilter : public QObject {
 public:
  bool eventFilter(QObject* obj, QEvent* ev) override {
    QEvent::Type t = ev->type();
    if ((t == QEvent::Show || t == QEvent::Hide) && obj->isWidgetType() && static_cast<QWidget*>(obj)->isWindow()) {
      if (t == QEvent::Show) detail::topLevelShown(static_cast<QWidget*>(obj));
      else detail::topLevelHidden(static_cast<QWidget*>(obj));
      return false;
    }
    if (t == QEvent::Expose) {
      checkFrame(obj);
      checkFocus(obj);
    }
    bool mouse = t == QEvent::MouseButtonPress || t == QEvent::MouseButtonRelease ||
                 t == QEvent::MouseButtonDblClick || t == QEvent::MouseMove;
    bool input = mouse || t == QEvent::Wheel || t == QEvent::KeyPress || t == QEvent::KeyRelease;
    if (!input || !obj->isWidgetType()) return false;
    if (t == QEvent::KeyPress || t == QEvent::MouseButtonPress || t == QEvent::MouseButtonDblClick)
      lastUserInput().start();
    // Qt offers an input event again to each parent it propagates to; it is handled once.
    auto* widget = static_cast<QWidget*>(obj);
    if (ev == m_last && t == m_lastType && m_lastWidget && widget != m_lastWidget &&
        widget->isAncestorOf(m_lastWidget))
      return false;
    m_last = ev;
    m_lastType = t;
    m_lastWidget = widget;
    bool taken = filter(widget, ev, t, mouse);
    if (!taken && t == QEvent::KeyPress) dialogKey(widget, *static_cast<QKeyEvent*>(ev));
    return taken;
  }

 private:
  // A window shown: the window manager frames it about then, and the toolkit may have taken its
  // frame's margins halfway through; they are read again now and twice more shortly after.
  static void checkFrame(QObject* obj) {
    auto* handle = qobject_cast<QWindow*>(obj);
    if (handle == nullptr || !handle->isExposed() || handle->parent() != nullptr) return;
    for (QWidget* top : QApplication::topLevelWidgets()) {
      if (top->windowHandle() != handle) continue;
      detail::frameRect(top);
      QPointer<QWidget> guard(top);
      for (int ms : {250, 1000})
        QTimer::singleShot(ms, top, [guard] { if (guard) detail::frameRect(guard); });
      return;
    }
  }

  // A box or dialog shown while the window it holds keeps the focus: the window manager may
  // not have seen that window take the focus yet and refuse it to the box; the box asks for it
  // now and twice more shortly after.
  // A topmost window (a modal reminder) is not given the keys as it shows: the user may be typing
  // into the window it holds, and a key meant for that one must not press one of its buttons.
  static void checkFocus(QObject* obj) {
    auto* handle = qobject_cast<QWindow*>(obj);
    if (handle == nullptr || !handle->isExposed() || handle->parent() != nullptr || !handle->isModal() ||
        (handle->flags() & Qt::WindowStaysOnTopHint))
      return;
    QPointer<QWindow> box(handle);
    for (int ms : {0, 250, 1000})
      QTimer::singleShot(ms, handle, [box] { passFocusTo(box); });
  }

  // True when the event is taken here and goes no further.
  bool filter(QWidget* widget, QEvent* ev, QEvent::Type t, bool mouse) {
    auto* ie = static_cast<QInputEvent*>(ev);

    int feq = 0;
    Window* w = detail::windowOfWidget(widget, &feq);
    if (!w || !w->isOpen()) return false;
    Runtime& r = Runtime::get();
    detail::ThreadSlot& slot = r.slot(w->thread());
    if (!slot.stack.empty() && slot.stack.back() != w && t != QEvent::MouseMove) {
      if (QWidget* top = slot.stack.back()->view()) bringToUser(top);
      return true;  // a called window of the same thread is open above this one
    }
    if ((w->windowKind() == WindowKind::Frame || w->windowKind() == WindowKind::Mdi) && t != QEvent::MouseMove) {
      if (Window* holder = frameHolder(); holder && holder != w) {
        bringToUser(holder->view());
        return true;  // a called window holds the frame
      }
    }
    // A press on a child of the frame brings that child forward, and the child that was active
    // before does not take the focus back: the frame, made active by this very click (the task
    // form had the keys), passed its gaining of the focus to that child, whose window takes the
    // event after the click and would come in front of the list the user clicked. A press that
    // comes before the frame is told it is active finds the area activating no child of an
    // inactive window: the frame activates the clicked child as it becomes active
    // (WindowWidget::event).
    if ((t == QEvent::MouseButtonPress || t == QEvent::MouseButtonDblClick) && w->windowKind() == WindowKind::Mdi)
      for (QWidget* p = widget; p; p = p->parentWidget())
        if (auto* sub = qobject_cast<QMdiSubWindow*>(p)) {
          QMdiArea* area = sub->mdiArea();
          if (area) dropActivationOfOthers(*area, sub);
          if (area && area->activeSubWindow() != sub) area->setActiveSubWindow(sub);
          // The area activates no child while its window is inactive: the frame does, once active.
          pressedChild() = area && area->activeSubWindow() != sub ? sub : nullptr;
          break;
        }
    Control* c = feq ? w->control(feq) : nullptr;

    if (mouse || t == QEvent::Wheel) {
      QWidget* client = w->clientView() ? w->clientView() : w->view();
      QPointF global = t == QEvent::Wheel ? static_cast<QWheelEvent*>(ev)->globalPosition()
                                          : static_cast<QMouseEvent*>(ev)->globalPosition();
      if (client) {
        QPoint p = client->mapFromGlobal(global.toPoint());
        detail::WindowAccess::setMouse(*w, p.x(), p.y());
      }
    }
    if (t == QEvent::KeyPress) {
      int code = runtimeKeycode(*static_cast<QKeyEvent*>(ev));
      if (code) {
        slot.lastKeycode = code;
        slot.lastKeychar = keychar(*static_cast<QKeyEvent*>(ev), code);
        const auto& wa = detail::WindowAccess::alerts(*w);
        bool alerted = std::find(wa.begin(), wa.end(), code) != wa.end();
        if (c) {
          const auto& ca = detail::WindowAccess::alerts(*c);
          alerted = alerted || std::find(ca.begin(), ca.end(), code) != ca.end();
        }
        if (alerted) {
          w->post(EVENT::AlertKey, feq ? feq : w->focus(), code);
          return true;
        }
        if (code == Key::F1 && helpHandler()) {
          helpHandler()(helpId(*w));
          return true;
        }
      }
    }

    bool controlHooked = c && c->wndProc() != detail::WindowAccess::rootProc(*c);
    bool windowHooked = w->wndProc() != detail::WindowAccess::rootProc(*w);
    if (!controlHooked && !windowHooked) return false;
    if (controlHooked && (mouse || t == QEvent::Wheel)) {
      if (!offer(*ie, t, c->handle(), c->view() ? c->view() : widget, widget)) return true;
    }
    if (windowHooked) {
      QWidget* client = w->clientView() ? w->clientView() : w->view();
      if (!offer(*ie, t, w->handle(), client, widget)) return true;
    }
    return false;
  }

  // A dialog's keys, once the focused control has had them (an entry takes its text first): Esc
  // presses the Cancel button; Enter presses the focused button, or else the default button
  // unless a text box, a list or an editor over a list's cell has the focus (they take Enter
  // themselves: Enter that ends a cell's edit must not also close the form). Enter never presses
  // the Cancel button while a default button is shown: on a focused Cancel (a delete form's focus
  // rests on Close) it presses the default button the window shows, as OK does there; Esc, Space
  // or a click press Cancel.
  static void dialogKey(QWidget* widget, const QKeyEvent& e) {
    const int code = runtimeKeycode(e);
    if (code != Key::Esc && code != Key::Enter) return;
    int feq = 0;
    Window* w = detail::windowOfWidget(widget, &feq);
    if (!w || !w->isOpen() || !w->manager()) return;
    // A message box or dialog of Qt's own over the window takes its keys itself.
    if (!w->view() || widget->window() != w->view()->window()) return;
    int target = 0;
    if (code == Key::Esc) {
      target = w->manager()->CancelControl;
      // A window of its own without a Cancel button (a reminder, a window with only Close) is
      // closed by Esc as by its close box; the frame and the windows inside it are not.
      if (!target && w->windowKind() == WindowKind::Normal) {
        QPointer<QWidget> top = w->view();
        QMetaObject::invokeMethod(
            qApp,
            [top] {
              Window* w = top ? detail::windowOfWidget(top) : nullptr;
              if (w && w->isOpen()) SendMessage(w->handle(), WM::Close, 0, 0);
            },
            Qt::QueuedConnection);
        return;
      }
    } else {
      // Enter presses the focused button, Cancel too (as on every desktop); elsewhere the default.
      Control* focused = feq ? w->control(feq) : nullptr;
      if (focused && focused->kind() == Kind::Button) {
        if (static_cast<Button*>(focused)->isDefault()) return;  // a default button takes Enter itself
        target = feq;
      } else if (!focused || (focused->kind() != Kind::Text && focused->kind() != Kind::List &&
                              !focused->isInPlaceEditor())) {
        for (int f : w->fields())
          if (auto* b = w->as<Button>(f); b && b->isDefault()) target = f;
      }
    }
    if (!target || !w->as<Button>(target) || !w->isShown(target) || !w->isEnabled(target)) return;
    // The window is found again from the widget the key went to: an MDI child's view is its
    // sub-window, which is not one of the window's own widgets.
    QPointer<QWidget> at = widget;
    QMetaObject::invokeMethod(
        qApp,
        [at, target] {
          Window* w = at ? detail::windowOfWidget(at) : nullptr;
          if (!w || !w->isOpen()) return;
          if (auto* b = w->as<Button>(target)) b->userPress(Key::Enter);
        },
        Qt::QueuedConnection);
  }

  // Sends the message for a Qt input event to a chain; false when a hook swallowed it.
  static bool offer(QInputEvent& ev, QEvent::Type t, Handle h, QWidget* origin, QWidget* widget) {
    uint32_t msg = 0;
    WPARAM wp = 0;
    LPARAM lp = 0;
    if (t == QEvent::Wheel) {
      auto& we = static_cast<QWheelEvent&>(ev);
      int delta = we.angleDelta().y();
      wp = (static_cast<WPARAM>(static_cast<uint16_t>(delta)) << 16) | mouseKeyState(we.buttons(), we.modifiers());
      QPoint g = we.globalPosition().toPoint();
      lp = MAKELPARAM(g.x(), g.y());
      msg = WM::MouseWheel;
    } else if (t == QEvent::KeyPress || t == QEvent::KeyRelease) {
      auto& ke = static_cast<QKeyEvent&>(ev);
      int vk = virtualKey(ke);
      if (!vk) return true;
      bool alt = ke.modifiers() & Qt::AltModifier;
      msg = t == QEvent::KeyPress ? (alt ? WM::SysKeyDown : WM::KeyDown) : (alt ? WM::SysKeyUp : WM::KeyUp);
      wp = static_cast<WPARAM>(vk);
      lp = 1 | (t == QEvent::KeyRelease ? (LPARAM(3) << 30) : 0);
    } else {
      auto& me = static_cast<QMouseEvent&>(ev);
      QPoint p = widget->mapTo(origin->window(), me.position().toPoint());
      p = origin->mapFrom(origin->window(), p);
      lp = MAKELPARAM(p.x(), p.y());
      wp = mouseKeyState(me.buttons(), me.modifiers());
      Qt::MouseButton b = me.button();
      switch (t) {
        case QEvent::MouseMove: msg = WM::MouseMove; break;
        case QEvent::MouseButtonPress:
          msg = b == Qt::RightButton ? WM::RButtonDown : b == Qt::MiddleButton ? WM::MButtonDown : WM::LButtonDown;
          break;
        case QEvent::MouseButtonRelease:
          msg = b == Qt::RightButton ? WM::RButtonUp : b == Qt::MiddleButton ? WM::MButtonUp : WM::LButtonUp;
          break;
        default:
          msg = b == Qt::RightButton   ? WM::RButtonDblClk
                : b == Qt::MiddleButton ? WM::MButtonDblClk
                                        : WM::LButtonDblClk;
          break;
      }
    }
    bool reached = true;
    detail::sendMessage(h, msg, wp, lp, &reached);
    return reached;
  }

  const QEvent* m_last = nullptr;
  QEvent::Type m_lastType = QEvent::None;
  QPointer<QWidget> m_lastWidget;
};

int64_t dluOrPx(const Window& w, bool pixels, int px, bool horizontal) {
  if (pixels) return px;
  return horizontal ? w.pxToDluX(px) : w.pxToDluY(px);
}

}  // namespace

bool bringFrameHolderToUser() {
  Window* holder = frameHolder();
  if (!holder) return false;
  bringToUser(holder->view());
  return true;
}

struct Window::View {
  WindowWidget* main = nullptr;
  QMdiSubWindow* sub = nullptr;
  QWidget* client = nullptr;
  QMdiArea* mdi = nullptr;
  QToolBar* toolBar = nullptr;
  std::vector<QLabel*> zones;
  QTimer* timer = nullptr;
  double cx = 1.5, cy = 1.625;  // pixels per dialog unit
  std::map<int, QMenu*> menus;
  // The automatic layout: each control's place at the reference size and how it follows.
  struct Anchor {
    Rect origin;
    bool right = false, stretchX = false, bottom = false, stretchY = false;
  };
  bool layoutOn = false;
  int programSizing = 0;      // while the program sets the size itself
  int refW = 0, refH = 0;     // the reference client size, dialog units
  int leastW = 0, leastH = 0; // the least client size at which the layout still holds, dialog units
  int laidW = 0, laidH = 0;   // the size the controls were last laid out for
  std::map<int, Anchor> anchors;
  // Shown first from the event loop, once Init has placed and sized the window: a window the
  // window manager has not framed yet would take a position for the inside of its frame.
  bool showPending = false;
  // Where the frame was last sent: the window manager moves it a moment later.
  QPoint sentFrame;
  QElapsedTimer sentAt;
  // The window was given the place of its frame before it was shown.
  bool framePlaced = false;

  // What the window adds around its client (menu, toolbar, status bar; an MDI child's frame),
  // measured when the view was built: a window not shown yet lays its client out only at showing.
  QSize extra;
  QSize decoration() const {
    QWidget* top = sub ? static_cast<QWidget*>(sub) : main;
    if (top->isVisible()) return top->size() - client->size();
    return extra;
  }

  // Sizes the window; one that cannot be resized keeps that size against the user, so the window
  // manager offers no resizing of it.
  void sizeTop(QSize size, bool fixed) {
    QWidget* top = sub ? static_cast<QWidget*>(sub) : main;
    if (fixed)
      top->setFixedSize(size);
    else
      top->resize(size);
  }

  QPoint framePos() const {
    QWidget* top = sub ? static_cast<QWidget*>(sub) : main;
    if (sentAt.isValid() && sentAt.elapsed() < 1000) return sentFrame;
    return top->pos();
  }
  void moveFrame(QPoint to) {
    QWidget* top = sub ? static_cast<QWidget*>(sub) : main;
    if (!sub && top->windowHandle() && top->isVisible()) {
      top->windowHandle()->setFramePosition(to);
      sentFrame = to;
      sentAt.start();
    } else if (!sub && top->windowHandle()) {
      // An X window not shown yet (one made early to stay above its owner): a move alone would
      // place its inside at the point, and the window manager would put the title bar above it.
      top->move(to);
      top->windowHandle()->setFramePosition(to);
      framePlaced = true;
    } else {
      top->move(to);
    }
  }
};

namespace detail {

// Set while a tab change shows and hides the controls of the tabs: Qt then moves the focus off
// each hidden control onto the next one in the chain, often one on the tab being left, and taking
// that as the user's selection would bring the old tab straight back.
bool g_changingTabs = false;

Window* windowOfWidget(const QWidget* widget, int* feq) {
  if (feq) *feq = 0;
  for (const QWidget* w = widget; w; w = w->parentWidget()) {
    if (feq && !*feq) {
      QVariant v = w->property("ovFeq");
      if (v.isValid() && !w->property("ovTabPage").isValid()) *feq = v.toInt();
    }
    if (auto* ww = dynamic_cast<const WindowWidget*>(w)) return ww->window();
  }
  return nullptr;
}

QRect frameRect(QWidget* top) {
  if (!top->isWindow()) return top->frameGeometry();
  QWindow* handle = top->windowHandle();
  if (handle == nullptr || !handle->isExposed()) return top->geometry();
  const QRect frame = top->geometry().marginsAdded(handle->frameMargins());
  if (top->frameGeometry() != frame) {
    // The toolkit's window takes its margins again on a move.
    QMoveEvent moved(handle->position(), handle->position());
    QCoreApplication::sendEvent(handle, &moved);
  }
  return frame;
}

QPoint clearOfButtons(const QRect& box, const QRect& screen, const std::vector<QRect>& buttons) {
  const auto covers = [&](const QRect& at) {
    return std::any_of(buttons.begin(), buttons.end(), [&](const QRect& b) { return at.intersects(b); });
  };
  if (!covers(box)) return box.topLeft();
  // The nearest free corner lies, on each axis, at its own place or at an edge of a button or of
  // the screen's area: those places, taken two by two, hold it.
  std::vector<int> xs{box.x(), screen.left(), screen.right() + 1 - box.width()};
  std::vector<int> ys{box.y(), screen.top(), screen.bottom() + 1 - box.height()};
  for (const QRect& b : buttons) {
    xs.insert(xs.end(), {b.left() - box.width(), b.right() + 1});
    ys.insert(ys.end(), {b.top() - box.height(), b.bottom() + 1});
  }
  QPoint best = box.topLeft();
  qint64 bestDistance = -1;
  for (int x : xs)
    for (int y : ys) {
      const QRect at(QPoint(x, y), box.size());
      if (!screen.contains(at) || covers(at)) continue;
      const qint64 dx = x - box.x(), dy = y - box.y(), distance = dx * dx + dy * dy;
      if (bestDistance < 0 || distance < bestDistance) {
        bestDistance = distance;
        best = at.topLeft();
      }
    }
  return best;
}

void showAboveWithoutKeys(QWidget* top) {
  top->setWindowFlag(Qt::WindowStaysOnTopHint, true);
  top->setAttribute(Qt::WA_ShowWithoutActivating, true);
  refuseKeysUntilShown(top);
}

namespace {

constexpr const char* kOverUserWork = "ovOverUserWork";
// The order in which the top-level windows were last shown, and whether a window of the user's
// is in the layer above the other programs' windows beside a window of the program's own work.
constexpr const char* kShownAt = "ovShownAt";
constexpr const char* kLifted = "ovLifted";
// A window over the user's work that stays in front of the program's windows until answered.
constexpr const char* kInFront = "ovInFrontUntilAnswered";
constexpr const char* kInFrontAbove = "ovInFrontAbove";  // and in the layer above the others now
// A window over the user's work that has been framed and raised in its layer.
constexpr const char* kFramedOverWork = "ovFramedOverWork";
quint64 g_shows = 0;

xcb_connection_t* xConnection() {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return x11 ? x11->connection() : nullptr;
}

xcb_atom_t internAtom(xcb_connection_t* c, const char* name) {
  xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(name), name), nullptr);
  const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
  free(r);
  return a;
}

// Asks the window manager to put the shown window `top` into the layer above the other windows,
// or to take it out of it. The toolkit names a second state beside the one asked for, and not
// every window manager takes that request; window managers that keep layers of their own (icewm)
// take the layer by its number too.
void askAboveLayer(QWidget* top, bool above) {
  xcb_connection_t* c = xConnection();
  if (!c || !top->internalWinId()) return;
  xcb_client_message_event_t ev{};
  ev.response_type = XCB_CLIENT_MESSAGE;
  ev.format = 32;
  ev.window = static_cast<xcb_window_t>(top->internalWinId());
  ev.type = internAtom(c, "_NET_WM_STATE");
  ev.data.data32[0] = above ? 1 : 0;  // add or remove
  ev.data.data32[1] = internAtom(c, "_NET_WM_STATE_ABOVE");
  ev.data.data32[2] = 0;
  ev.data.data32[3] = 1;  // asked by the application
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
  xcb_send_event(c, 0, screen->root, mask, reinterpret_cast<const char*>(&ev));
  ev.type = internAtom(c, "_WIN_LAYER");
  ev.data.data32[0] = above ? 6 : 4;  // the layer above the normal one, or the normal one
  ev.data.data32[1] = ev.data.data32[3] = 0;
  xcb_send_event(c, 0, screen->root, mask, reinterpret_cast<const char*>(&ev));
  xcb_flush(c);
}

// A hidden window leaves the state behind in its own property where a window manager does not
// clear it as the window goes; the toolkit keeps what it finds there when it shows the window
// again, which would then come back above the other programs' windows.
void dropAboveState(QWidget* top) {
  xcb_connection_t* c = xConnection();
  if (!c || !top->internalWinId()) return;
  const auto window = static_cast<xcb_window_t>(top->internalWinId());
  const xcb_atom_t state = internAtom(c, "_NET_WM_STATE");
  const xcb_atom_t above = internAtom(c, "_NET_WM_STATE_ABOVE");
  xcb_get_property_reply_t* r =
      xcb_get_property_reply(c, xcb_get_property(c, 0, window, state, XCB_ATOM_ATOM, 0, 1024), nullptr);
  if (!r) return;
  const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(r));
  std::vector<xcb_atom_t> kept;
  for (int i = 0, n = xcb_get_property_value_length(r) / 4; i < n; ++i)
    if (atoms[i] != above) kept.push_back(atoms[i]);
  const bool had = r->format == 32 && kept.size() != size_t(xcb_get_property_value_length(r) / 4);
  free(r);
  if (!had) return;
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, state, XCB_ATOM_ATOM, 32, uint32_t(kept.size()), kept.data());
  xcb_flush(c);
}

bool overUserWork(const QWidget* top) { return top->property(kOverUserWork).toBool(); }
bool inFrontUntilAnswered(const QWidget* top) { return top->property(kInFront).toBool(); }

// The windows of the program's own work shown now (reminders, the tick's boxes) that the user's
// windows come in front of; with `all`, those that stay in front of them too.
bool workShown(quint64* firstShown = nullptr, bool all = false, bool onlyInFront = false) {
  bool any = false;
  quint64 first = ~quint64(0);
  for (QWidget* top : QApplication::topLevelWidgets())
    if (overUserWork(top) && top->isVisible() && !top->isMinimized() &&
        (all || inFrontUntilAnswered(top) == onlyInFront)) {
      any = true;
      first = std::min(first, top->property(kShownAt).toULongLong());
    }
  if (firstShown) *firstShown = first;
  return any;
}

// The user's modal boxes that stand above the program's work.
std::vector<QWidget*> liftedBoxes() {
  std::vector<QWidget*> boxes;
  for (QWidget* top : QApplication::topLevelWidgets())
    if (top->property(kLifted).toBool() && top->isVisible() && top->isModal()) boxes.push_back(top);
  std::sort(boxes.begin(), boxes.end(), [](QWidget* a, QWidget* b) {
    return a->property(kShownAt).toULongLong() < b->property(kShownAt).toULongLong();
  });
  return boxes;
}

// A box or dialog of the user's (a message box, a file dialog), not a window of the program's work.
bool userBox(const QWidget* top) { return qobject_cast<const QDialog*>(top) && !overUserWork(top); }

// The windows that stay in front until answered come back to the top of their layer, above any
// window of the user's raised there. A box the user opened after them (one that answers what the
// user just did there, the save refused) comes in front of them, with the keys it has: they
// leave the layer above the others while it is open: a window manager may keep a box with the
// window it belongs to (openbox stacks it right above that window, whatever layer the box asks
// for), and the box could not be seen otherwise.
void raiseInFront() {
  quint64 first = 0;
  if (!workShown(&first, false, true)) return;
  bool boxAfter = false;
  for (QWidget* top : QApplication::topLevelWidgets())
    boxAfter |= userBox(top) && top->isVisible() && !top->isMinimized() &&
                top->property(kShownAt).toULongLong() > first;
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (!inFrontUntilAnswered(top) || !top->isVisible() || top->isMinimized()) continue;
    if (top->property(kInFrontAbove).toBool() == boxAfter) {
      top->setProperty(kInFrontAbove, !boxAfter);
      askAboveLayer(top, !boxAfter);
    }
    if (!boxAfter) top->raise();
  }
}

// Where the windows of the program's own work stand among the user's: a reminder stays above
// every other program's window until it is answered, in the layer above the normal one; the
// program's own windows that must come in front of it go into that layer too, while the user
// works in the program (the frame and the windows opened before it never do; it stays above
// them): the user's modal boxes, and the windows the user opened after it. Once the user works
// in another program, or no such window of the program's work is left, they come back to the
// normal layer, under the other programs' windows as any window. A window that stays in front
// until answered lifts only the boxes and dialogs the user opened after it: it stays above the rest.
void standUserWindows() {
  quint64 firstWork = 0, firstInFront = 0;
  const bool work = workShown(&firstWork);
  const bool inFront = workShown(&firstInFront, false, true);
  const bool inProgram = QGuiApplication::applicationState() == Qt::ApplicationActive;
  std::vector<QWidget*> lifted;
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (overUserWork(top) || (top->windowFlags() & Qt::WindowStaysOnTopHint)) continue;
    // Windows and dialogs (a box modal to its window is a sheet); never popups and tips.
    const Qt::WindowType type = top->windowType();
    if (type != Qt::Window && type != Qt::Dialog && type != Qt::Sheet) continue;
    const bool shown = top->isVisible() && !top->isMinimized() && top->internalWinId();
    Window* w = windowOfWidget(top);
    const bool frame = w && w->windowKind() == WindowKind::Frame;
    const quint64 shownAt = top->property(kShownAt).toULongLong();
    const bool want = inProgram && shown && !frame &&
                      ((work && (top->isModal() || shownAt > firstWork)) ||
                       (inFront && userBox(top) && shownAt > firstInFront));
    if (want == top->property(kLifted).toBool()) continue;
    top->setProperty(kLifted, want);
    if (shown) askAboveLayer(top, want);
    else dropAboveState(top);
    if (want) lifted.push_back(top);
  }
  // In the order they were shown, the window with the keys last: in front, as before.
  std::sort(lifted.begin(), lifted.end(), [](QWidget* a, QWidget* b) {
    const bool aActive = a->isActiveWindow(), bActive = b->isActiveWindow();
    if (aActive != bActive) return bActive;
    return a->property(kShownAt).toULongLong() < b->property(kShownAt).toULongLong();
  });
  for (QWidget* top : lifted) top->raise();
  raiseInFront();
}

// Runs standUserWindows once the event loop is back, once for a burst of changes.
void standUserWindowsSoon() {
  static QPointer<QTimer> timer;
  if (!qApp) return;
  if (!timer) {
    timer = new QTimer(qApp);
    timer->setSingleShot(true);
    timer->setInterval(0);
    QObject::connect(timer, &QTimer::timeout, qApp, [] { standUserWindows(); });
  }
  timer->start();
}

// The windows in the layer above the others shown after `top` (the program's work framed by now,
// the user's windows lifted there) go back in front of it, in the order they were shown, the
// window with the keys last: `top`, just raised, may have been framed after them (two boxes
// shown in one tick, the window manager framing both at once), and the newest stays on top.
void raiseShownAfter(const QWidget* top) {
  const quint64 after = top->property(kShownAt).toULongLong();
  std::vector<QWidget*> newer;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w != top && w->isVisible() && !w->isMinimized() && w->property(kShownAt).toULongLong() > after &&
        ((overUserWork(w) && w->property(kFramedOverWork).toBool()) || w->property(kLifted).toBool()))
      newer.push_back(w);
  std::sort(newer.begin(), newer.end(), [](QWidget* a, QWidget* b) {
    const bool aActive = a->isActiveWindow(), bActive = b->isActiveWindow();
    if (aActive != bActive) return bActive;
    return a->property(kShownAt).toULongLong() < b->property(kShownAt).toULongLong();
  });
  for (QWidget* w : newer) w->raise();
}

// A window come up over the user's work, framed and shown now, is raised to the top of its
// layer (a window manager may put a window that does not take the keys under the window in
// use), under the windows of that layer shown after it, unless a modal box of the user's is
// open: the box stays in front of it with the keys. A window that stays in front until answered
// stays in front of the box too.
void framedOverWork(QWidget* top) {
  if (!top->windowHandle() || !top->isVisible()) return;
  top->setProperty(kFramedOverWork, true);
  standUserWindows();
  const std::vector<QWidget*> boxes = liftedBoxes();
  if (boxes.empty() || inFrontUntilAnswered(top)) {
    top->raise();
    if (!inFrontUntilAnswered(top)) raiseShownAfter(top);
  } else {
    for (QWidget* box : boxes) box->raise();
  }
  raiseInFront();
}

bool pointerRestsOver(QWidget* top);
void keepRefusingUntilLeft(QWindow* handle);

// A window over the user's work or above every window (a reminder, a box of the program's own
// work), framed and shown now, moved where it covers no button of the window the user works in
// (in the frame, of its active child window), to the nearest place to its own where the screen
// leaves one: the user reaches the OK and Cancel of the form they have open.
void placeClearOfButtons(QWidget* top) {
  QWidget* active = QApplication::activeWindow();
  if (!active || active == top || overUserWork(active) || !top->screen()) return;
  QWidget* working = active;
  if (auto* area = active->findChild<QMdiArea*>(); area && area->activeSubWindow())
    working = area->activeSubWindow();
  std::vector<QRect> buttons;
  for (QPushButton* b : working->findChildren<QPushButton*>())
    if (b->isVisible() && b->window() == active)
      buttons.emplace_back(b->mapToGlobal(QPoint(0, 0)), b->size());
  if (buttons.empty()) return;
  const QRect frame = frameRect(top);
  const QPoint to = clearOfButtons(frame, top->screen()->availableGeometry(), buttons);
  if (to != frame.topLeft()) top->windowHandle()->setFramePosition(to);
}

// The keys refused until the window manager has framed and shown the window; then `shown`. A
// window shown under the resting pointer while the user works in another program (another data
// folder's ov98 among them) goes on refusing them until the pointer leaves it or the user clicks
// it: a window manager whose focus follows the pointer hands the keys to the window the pointer
// comes into, and a window shown or raised under it counts as one it came into, though the user
// typed on in the window they had clicked into, beneath it. While the user works in this program
// it takes them when the user brings it forward (Alt+Tab, the task bar), as any window does.
void refuseKeysUntilShown(QWidget* top, std::function<void(QWidget*)> shown) {
  // On the toolkit's window where it has one: setting the widget's flag would make it anew.
  if (QWindow* handle = top->windowHandle())
    handle->setFlag(Qt::WindowDoesNotAcceptFocus, true);
  else
    top->setWindowFlag(Qt::WindowDoesNotAcceptFocus, true);
  auto* mapped = new QTimer(top);
  mapped->setInterval(10);
  QObject::connect(mapped, &QTimer::timeout, top, [top, mapped, shown = std::move(shown), left = 200]() mutable {
    QWindow* handle = top->windowHandle();
    const bool framed = handle && handle->isExposed() && !handle->frameMargins().isNull();
    if (!framed && --left > 0) return;
    mapped->stop();
    mapped->deleteLater();
    if (handle && framed && (top->windowFlags() & Qt::WindowStaysOnTopHint)) placeClearOfButtons(top);
    if (handle && framed && !QApplication::activeWindow() && pointerRestsOver(top))
      keepRefusingUntilLeft(handle);
    else if (handle)
      handle->setFlag(Qt::WindowDoesNotAcceptFocus, false);
    else  // not shown yet: it maps taking the keys as any window
      top->setWindowFlag(Qt::WindowDoesNotAcceptFocus, false);
    if (shown) shown(top);
  });
  mapped->start();
}

// The window just below the root that holds `w`: the window manager's frame around it, or `w`.
xcb_window_t outermost(xcb_connection_t* c, xcb_window_t root, xcb_window_t w) {
  for (int depth = 0; w != XCB_WINDOW_NONE && w != root && depth < 32; ++depth) {
    xcb_query_tree_reply_t* t = xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr);
    if (!t) return XCB_WINDOW_NONE;
    const xcb_window_t parent = t->parent;
    free(t);
    if (parent == root) return w;
    w = parent;
  }
  return XCB_WINDOW_NONE;
}

// The window that had the keys as the first of the popups open now came up.
QPointer<QWidget> g_keysBeforePopup;

// The window just below the root that holds the window with the keys, where they are in one of
// the program's windows; none otherwise.
xcb_window_t focusedOutermost(xcb_connection_t* c, xcb_window_t root) {
  xcb_get_input_focus_reply_t* focus = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
  const xcb_window_t focused = focus ? focus->focus : xcb_window_t(XCB_WINDOW_NONE);
  free(focus);
  if (focused == XCB_WINDOW_NONE || focused == XCB_INPUT_FOCUS_POINTER_ROOT) return XCB_WINDOW_NONE;
  return outermost(c, root, focused);
}

xcb_window_t rootOf(xcb_connection_t* c) { return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root; }

// The keyboard held for the window that had the keys as a popup of it went (popupHidden), from
// then until the window manager has come to the window's request for the keys. A window manager
// whose focus follows the pointer hands the keys to the window under the resting pointer as the
// popup lets the pointer go, and gives them back only when it comes to the request: a key typed
// between the two went to that other window, a letter lost from the name typed into a file dialog
// (on a busy machine the window manager came to the request tens of milliseconds later, and a
// typist's next key came first). Held, every key comes to the window, whichever has the focus.
//
// The window manager takes its events in turn: once it has answered a question asked after the
// request (the frame a window never shown would get), it has done what the pointer's coming in
// made it do and then the request. The hold ends then; as the pointer leaves the place where it
// rested (the user goes to another window); as the window hides, or as another popup takes the
// keyboard; and, where the window manager answers no such question, after kLongestHoldMs.
class KeysHeldUntilGivenBack : public QObject, public QAbstractNativeEventFilter {
 public:
  // For a window manager that answers no such question (every one tried answers it at once): the
  // keys go where it put them from then on.
  static constexpr int kLongestHoldMs = 2000;

  KeysHeldUntilGivenBack(QWidget* owner, xcb_connection_t* c, xcb_window_t root)
      : QObject(owner), m_owner(owner), m_c(c), m_root(root) {
    // Before any answer is waited for: a key may come at any moment now.
    const xcb_grab_keyboard_cookie_t grab =
        xcb_grab_keyboard(c, 0, static_cast<xcb_window_t>(owner->internalWinId()), XCB_CURRENT_TIME,
                          XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    xcb_flush(c);
    xcb_grab_keyboard_reply_t* r = xcb_grab_keyboard_reply(c, grab, nullptr);
    m_held = r && r->status == XCB_GRAB_STATUS_SUCCESS;
    free(r);
    m_since.start();
  }
  ~KeysHeldUntilGivenBack() override {
    if (qApp) qApp->removeNativeEventFilter(this);
  }

  bool isHeld() const { return m_held; }
  QWidget* owner() const { return m_owner; }

  // The request for the keys is on its way; the pointer rests at `at`. Asks the window manager the
  // question whose answer says it has come to the request.
  void asked(QPoint at) {
    m_pointer = at;
    static const xcb_atom_t request = internAtom(m_c, "_NET_REQUEST_FRAME_EXTENTS");
    static const xcb_atom_t extents = internAtom(m_c, "_NET_FRAME_EXTENTS");
    m_extents = extents;
    m_asking = askingWindow();
    qApp->installNativeEventFilter(this);
    xcb_client_message_event_t ev{};
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = m_asking;
    ev.type = request;
    m_askSequence = xcb_send_event(m_c, 0, m_root,
                                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                                   reinterpret_cast<const char*>(&ev)).sequence;
    xcb_flush(m_c);
    m_tick.setInterval(10);
    connect(&m_tick, &QTimer::timeout, this, &KeysHeldUntilGivenBack::check);
    m_tick.start();
  }

  // Ends the hold: the keyboard goes back to the focus, unless a popup or a grab of the
  // toolkit's has taken it meanwhile (the toolkit lets it go as that ends).
  void release() {
    if (m_held && !QApplication::activePopupWidget() && !QWidget::keyboardGrabber()) {
      xcb_ungrab_keyboard(m_c, XCB_CURRENT_TIME);
      xcb_flush(m_c);
    }
    m_held = false;
    m_tick.stop();
    deleteLater();
  }

  bool nativeEventFilter(const QByteArray&, void* message, qintptr*) override {
    auto* ev = static_cast<xcb_generic_event_t*>(message);
    if ((ev->response_type & 0x7f) != XCB_PROPERTY_NOTIFY) return false;
    auto* p = reinterpret_cast<xcb_property_notify_event_t*>(ev);
    // An answer to this question, not to one asked for an earlier popup: events carry the low 16
    // bits of the number of our last request the X server had done as it made them.
    if (p->window == m_asking && p->atom == m_extents && uint16_t(p->sequence - uint16_t(m_askSequence)) < 0x8000)
      m_answered = true;
    return false;
  }

 private:
  // A window of the program's, never shown, that the question names; one for the process, its
  // property changes seen.
  xcb_window_t askingWindow() {
    static xcb_window_t w = XCB_WINDOW_NONE;
    if (w == XCB_WINDOW_NONE) {
      w = xcb_generate_id(m_c);
      const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
      xcb_create_window(m_c, XCB_COPY_FROM_PARENT, w, m_root, -10, -10, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                        XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
    }
    return w;
  }

  bool pointerMoved() {
    xcb_query_pointer_reply_t* p = xcb_query_pointer_reply(m_c, xcb_query_pointer(m_c, m_root), nullptr);
    const bool moved = p && QPoint(p->root_x, p->root_y) != m_pointer;
    free(p);
    return moved;
  }

  void check() {
    if (QApplication::activePopupWidget() || QWidget::keyboardGrabber()) {  // the toolkit holds it now
      m_held = false;
      release();
      return;
    }
    if (m_answered || !m_owner || !m_owner->isVisible() || m_since.elapsed() >= kLongestHoldMs || pointerMoved())
      release();
  }

  QPointer<QWidget> m_owner;
  xcb_connection_t* m_c;
  xcb_window_t m_root, m_asking = XCB_WINDOW_NONE;
  xcb_atom_t m_extents = XCB_ATOM_NONE;
  unsigned m_askSequence = 0;
  bool m_held = false, m_answered = false;
  QPoint m_pointer;
  QElapsedTimer m_since;
  QTimer m_tick;
};

QPointer<KeysHeldUntilGivenBack> g_keysHeld;

// A popup (a completer's list, a combo box's list, a menu) holds the pointer while it is open.
// As it closes, the X server tells the window under the pointer that the pointer came in, and
// when the popup leaves from under a pointer resting beyond its window, the window below it sees
// the pointer come in too. A window manager whose focus follows the pointer (jwm) takes either for
// the user moving there and hands that window the keys, though the pointer stood still: the next
// letters typed into a file dialog went to the window beside it. The window that had the keys
// when the popup came asks for them back as the popup goes, and holds the keyboard until the
// window manager has given them back (KeysHeldUntilGivenBack). Nothing is asked where the pointer
// rests over that window itself, or where that window no longer counts as the active one.
void popupShown(QWidget* popup) {
  for (QWidget* top : QApplication::topLevelWidgets())
    if (top != popup && top->windowType() == Qt::Popup && top->isVisible()) return;  // opened from another
  g_keysBeforePopup = nullptr;
  QWidget* active = QApplication::activeWindow();
  xcb_connection_t* c = xConnection();
  if (!c || !active || active->windowType() == Qt::Popup || !active->internalWinId()) return;
  // The keys held for it since the last popup went: they are its, whatever the window manager did.
  if (g_keysHeld && g_keysHeld->owner() == active) {
    g_keysBeforePopup = active;
    return;
  }
  const xcb_window_t root = rootOf(c);
  const xcb_window_t own = outermost(c, root, static_cast<xcb_window_t>(active->internalWinId()));
  if (own != XCB_WINDOW_NONE && focusedOutermost(c, root) == own) g_keysBeforePopup = active;
}

void popupHidden() {
  if (QApplication::activePopupWidget()) return;  // the pointer stays with the popup still open
  QPointer<QWidget> owner = g_keysBeforePopup;
  g_keysBeforePopup = nullptr;
  QWindow* handle = owner ? owner->windowHandle() : nullptr;
  xcb_connection_t* c = xConnection();
  if (!c || !handle || owner != QApplication::activeWindow() || !owner->isVisible() || !owner->internalWinId() ||
      (handle->flags() & Qt::WindowDoesNotAcceptFocus))
    return;
  const xcb_window_t root = rootOf(c);
  if (g_keysHeld) delete g_keysHeld.data();  // a popup came and went while they were held
  auto* held = new KeysHeldUntilGivenBack(owner, c, root);
  if (held->isHeld()) g_keysHeld = held;
  xcb_query_pointer_reply_t* pointer = xcb_query_pointer_reply(c, xcb_query_pointer(c, root), nullptr);
  const xcb_window_t under = pointer && pointer->same_screen ? pointer->child : xcb_window_t(XCB_WINDOW_NONE);
  const QPoint at = pointer ? QPoint(pointer->root_x, pointer->root_y) : QPoint();
  free(pointer);
  if (under == XCB_WINDOW_NONE || under == outermost(c, root, static_cast<xcb_window_t>(owner->internalWinId()))) {
    held->release();
    return;
  }
  // Not through the toolkit: while a popup had the keys, it sets the input focus itself, with
  // the time of the program's last event, which the focus given to the other window overtook.
  xcb_client_message_event_t ev{};
  ev.response_type = XCB_CLIENT_MESSAGE;
  ev.format = 32;
  ev.window = static_cast<xcb_window_t>(owner->internalWinId());
  static const xcb_atom_t activeWindow = internAtom(c, "_NET_ACTIVE_WINDOW");
  ev.type = activeWindow;
  ev.data.data32[0] = 1;  // asked by the application
  ev.data.data32[1] = XCB_CURRENT_TIME;
  ev.data.data32[2] = ev.window;  // the window active as the program sees it
  xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&ev));
  xcb_flush(c);
  if (held->isHeld())
    held->asked(at);
  else
    held->release();
}

// Gives a window raised without the keys its keys back once the pointer leaves it or the user
// clicks in it: from then on the window manager hands them over as to any window.
class KeysBackOnLeave : public QObject {
 public:
  explicit KeysBackOnLeave(QWindow* w) : QObject(w), m_window(w) {
    w->installEventFilter(this);
    // The user come back to the program by another of its windows (a click on the box it was
    // raised for): it takes the keys as any window again.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
      if (state == Qt::ApplicationActive) giveBack(false);
    });
  }
  bool eventFilter(QObject*, QEvent* ev) override {
    const QEvent::Type t = ev->type();
    if (t == QEvent::Leave || t == QEvent::MouseButtonPress) giveBack(t == QEvent::MouseButtonPress);
    return false;
  }

 private:
  void giveBack(bool clicked) {
    if (m_done) return;
    m_done = true;
    m_window->removeEventFilter(this);
    m_window->setFlag(Qt::WindowDoesNotAcceptFocus, false);
    if (clicked) m_window->requestActivate();
    deleteLater();
  }
  QWindow* m_window;
  bool m_done = false;
};

// Whether the pointer rests over the window manager's frame of the shown window `top`.
bool pointerRestsOver(QWidget* top) {
  xcb_connection_t* c = xConnection();
  if (!c || !top->internalWinId()) return false;
  const xcb_window_t root = rootOf(c);
  xcb_query_pointer_reply_t* pointer = xcb_query_pointer_reply(c, xcb_query_pointer(c, root), nullptr);
  const xcb_window_t under = pointer && pointer->same_screen ? pointer->child : xcb_window_t(XCB_WINDOW_NONE);
  free(pointer);
  return under != XCB_WINDOW_NONE && under == outermost(c, root, static_cast<xcb_window_t>(top->internalWinId()));
}

void keepRefusingUntilLeft(QWindow* handle) { new KeysBackOnLeave(handle); }

}  // namespace

void refuseKeysUntilShown(QWidget* top) { refuseKeysUntilShown(top, nullptr); }

void showOverUserWork(QWidget* top) {
  top->setWindowFlag(Qt::WindowStaysOnTopHint, true);
  top->setAttribute(Qt::WA_ShowWithoutActivating, true);
  top->setProperty(kOverUserWork, true);
  refuseKeysUntilShown(top, framedOverWork);
}

bool placeClearOfBar(const QRect& area, const QRect& frame, const QRect& bar, const QSize& size, QPoint* at) {
  if (bar.isEmpty() || size.isEmpty() || area.isEmpty()) return false;
  const auto across = [&](int x) {
    return std::clamp(x, area.left(), std::max(area.left(), area.right() + 1 - size.width()));
  };
  // Below the bar: over the middle of the frame's part under it, moved up or down as the screen needs.
  const int below = std::max(bar.bottom() + 1, area.top());
  const int lowest = area.bottom() + 1 - size.height();
  if (below <= lowest) {
    const int middle = (below + std::max(frame.bottom(), below)) / 2 - size.height() / 2;
    *at = QPoint(across(frame.center().x() - size.width() / 2), std::clamp(middle, below, lowest));
    return true;
  }
  // Beside the frame, as high as the screen holds it whole.
  const int y = std::clamp(frame.top(), area.top(), std::max(area.top(), lowest));
  if (frame.right() + 1 + size.width() <= area.right() + 1) {
    *at = QPoint(frame.right() + 1, y);
    return true;
  }
  if (frame.left() - size.width() >= area.left()) {
    *at = QPoint(frame.left() - size.width(), y);
    return true;
  }
  return false;
}

namespace {

// Puts `top`, about to show, where it leaves the frame's menu bar free (placeClearOfBar); a frame
// not shown, or one without a bar, leaves it to the window manager.
void placeClearOfFrameMenu(QWidget* top) {
  Window* frame = frameWindow();
  auto* main = frame && frame->view() ? qobject_cast<QMainWindow*>(frame->view()->window()) : nullptr;
  if (!main || !main->isVisible() || main->isMinimized()) return;
  // menuWidget(), not menuBar(): asking for the bar would make one.
  auto* bar = qobject_cast<QMenuBar*>(main->menuWidget());
  if (!bar || !bar->isVisible()) return;
  QScreen* screen = main->screen();
  if (!screen) return;
  // Its frame's size: the window manager frames it as it framed the program's frame.
  top->ensurePolished();
  if (top->layout()) top->layout()->activate();
  QSize size = top->sizeHint().expandedTo(top->minimumSize());
  if (QWindow* handle = main->windowHandle()) {
    const QMargins m = handle->frameMargins();
    size += QSize(m.left() + m.right(), m.top() + m.bottom());
  }
  QPoint at;
  if (!placeClearOfBar(screen->availableGeometry(), frameRect(main), QRect(bar->mapToGlobal(QPoint(0, 0)), bar->size()),
                       size, &at))
    return;
  top->move(at);  // a window's move places its frame
}

}  // namespace

void showInFrontUntilAnswered(QWidget* top) {
  top->setProperty(kInFront, true);
  top->setProperty(kInFrontAbove, true);  // in the layer above the others, as its flag asks
  // A window of its own rather than a dialog: a dialog owned by no window is told to the window
  // manager as one that serves every window of the program (transient for the program's group),
  // and some window managers (openbox) then keep it above each of them, the user's boxes opened
  // after it among them.
  top->setWindowFlags((top->windowFlags() & ~Qt::WindowType_Mask) | Qt::Window);
  placeClearOfFrameMenu(top);
  showOverUserWork(top);
}

void topLevelShown(QWidget* top) {
  if (top->windowType() == Qt::Popup) popupShown(top);
  top->setProperty(kShownAt, ++g_shows);
  watchMap(top);
  standUserWindowsSoon();
}

void topLevelHidden(QWidget* top) {
  if (top->windowType() == Qt::Popup) popupHidden();
  // A modal box of the user's answered while a window of the program's work is in front of the
  // window it held: the keys go back to that window, not to whatever the window manager picks
  // (the window on top, the reminder, whose text would take what the user types next).
  if (top->isModal() && !overUserWork(top) && userJustActed() && workShown(nullptr, true)) {
    QPointer<QWidget> owner = top->parentWidget() ? top->parentWidget()->window() : nullptr;
    for (int ms : {0, 150, 400})
      QTimer::singleShot(ms, qApp, [owner] {
        QWidget* now = QApplication::activeWindow();
        if (owner && owner->isVisible() && (now == nullptr || overUserWork(now))) owner->activateWindow();
      });
  }
  standUserWindowsSoon();
}

Window* frameWindow() {
  for (Window* w : openWindows())
    if (w->windowKind() == WindowKind::Frame) return w;
  return nullptr;
}

void installInputFilter() {
  static bool installed = false;
  if (installed || !qApp) return;
  installed = true;
  auto* filter = new InputFilter;
  filter->setParent(qApp);  // goes with the application
  qApp->installEventFilter(filter);
  // A window held by a box or dialog passes the focus on to it, as a click on the owner of a box
  // does. The window manager may give the focus to the window under a box instead of the box
  // itself: a box shown right after its window, before the manager has seen that window take
  // the focus, counts as a stranger taking the focus and is refused it; the user's keys would
  // then go to a window that ignores them. Asked for now, while its own window has the focus,
  // the box gets it.
  QObject::connect(qApp, &QGuiApplication::focusWindowChanged, qApp, [](QWindow* now) {
    QWindow* modal = QGuiApplication::modalWindow();
    if (!now || !modal || modal == now || !modal->isVisible() || !holds(modal, now)) return;
    QTimer::singleShot(0, modal, [box = QPointer<QWindow>(modal)] { passFocusTo(box); });
  });
  // The user's windows stand above the program's work while the user works in the program.
  QObject::connect(qApp, &QGuiApplication::applicationStateChanged, qApp, [] { standUserWindowsSoon(); });
  QObject::connect(qApp, &QGuiApplication::focusWindowChanged, qApp, [] { standUserWindowsSoon(); });
  QObject::connect(qApp, &QApplication::focusChanged, qApp, [](QWidget*, QWidget* now) {
    if (!now || g_changingTabs) return;
    int feq = 0;
    Window* w = windowOfWidget(now, &feq);
    if (!w || !w->isOpen() || !feq) return;
    Control* c = w->control(feq);
    if (!c || w->focus() == feq) return;
    detail::ThreadScope onThread(w->thread());
    w->select(feq);
    w->post(EVENT::Selected, feq);
  });
}

void WindowAccess::moved(Window& w) {
  if (w.m_view && w.m_view->sentAt.isValid() && w.m_view->main->pos() == w.m_view->sentFrame)
    w.m_view->sentAt.invalidate();
}

void WindowAccess::resized(Window& w) {
  if (!w.m_view || !w.m_view->layoutOn) return;
  // A maximised child has the area's size, never one the program gave, and its controls follow
  // it: the area maximises a child that opens while the child in front is maximised, inside the
  // program's showing it at its own size.
  const bool areaSized = w.m_view->sub && (w.m_view->sub->windowState() & Qt::WindowMaximized);
  if (w.m_view->programSizing && !areaSized) w.programResized();
  else w.layOut();
}

void WindowAccess::autoDisplay(Window& w) {
  if (!w.m_auto) return;
  for (int feq : w.allControls()) {
    Control* c = w.control(feq);
    if (c->binding().isBound() && !c->isTouched() && c->prop(Prop::Auto) != "") c->display();
  }
}

bool isTrue(std::string_view v) {
  std::string_view t = rt::clipView(v);
  while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
  if (t.empty()) return false;
  char* end = nullptr;
  std::string s(t);
  double d = rt::strtodC(s.c_str(), &end);
  if (end && *end == '\0') return d != 0;
  return true;
}

int64_t toInt(std::string_view v, int64_t fallback) {
  std::string s(rt::clipView(v));
  if (s.empty()) return fallback;
  char* end = nullptr;
  double d = rt::strtodC(s.c_str(), &end);
  if (end == s.c_str()) return fallback;
  return static_cast<int64_t>(d);
}

double toDouble(std::string_view v) {
  std::string s(rt::clipView(v));
  char* end = nullptr;
  double d = rt::strtodC(s.c_str(), &end);
  return end == s.c_str() ? 0 : d;
}

// "1.5" under any locale, as the runtime reads it.
std::string numberText(double v) {
  if (v == static_cast<double>(static_cast<int64_t>(v))) return std::to_string(static_cast<long long>(v));
  return rt::formatNumberC(v, 15);
}

int buttonTextNeed(QWidget& view);

void applyCommon(const Control& c, QWidget& view) {
  const Window& w = c.window();
  auto* toolbar = qobject_cast<QToolBar*>(view.parentWidget());
  if (toolbar) {
    // On a toolbar the toolbar lays the control out; its action shows and hides it.
    for (QAction* a : toolbar->actions())
      if (toolbar->widgetForAction(a) == &view) a->setVisible(w.isShown(c.feq()));
    // A button there is as wide as its icon and text, not the style's least width for buttons:
    // the frame's row of them then fits a small screen. Without a text it is square.
    if (auto* b = qobject_cast<QPushButton*>(&view))
      b->setMaximumWidth(std::max(buttonTextNeed(view) + 2, b->sizeHint().height()));
    // A button there takes no keyboard focus: a click leaves the keys where the user works (the
    // active child's list). Taking it, the button would lose its press when the window that the
    // click makes active hands the focus on to its child before the button is released.
    if (qobject_cast<QAbstractButton*>(&view)) view.setFocusPolicy(Qt::NoFocus);
  } else {
    Rect r = c.rect();
    QSize hint = view.sizeHint();
    int width = r.w > 0 ? w.dluToPxX(r.w) : hint.width();
    int height = r.h > 0 ? w.dluToPxY(r.h) : hint.height();
    // A text that does not fit its control in the window's font widens the control, as far as
    // the window leaves room: a text is never cut.
    const Kind k = c.kind();
    // A button needs its text's width: the style's size hint holds a least width of its own for
    // buttons, which would spread a row of small buttons over each other.
    const int need = k == Kind::Button ? buttonTextNeed(view) : hint.width();
    if (r.w > 0 && need > width &&
        (k == Kind::Check || k == Kind::Radio || k == Kind::Prompt || k == Kind::String || k == Kind::SString ||
         k == Kind::Button)) {
      QWidget* client = view.parentWidget();
      const int room = client ? client->width() - w.dluToPxX(r.x) - 2 : 0;
      if (room > width) width = std::min(need, room);
    }
    view.setGeometry(w.dluToPxX(r.x), w.dluToPxY(r.y), width, height);
    view.setVisible(w.isShown(c.feq()));
  }
  view.setToolTip(q(c.prop(Prop::Tip)));
  view.setEnabled(w.isEnabled(c.feq()));
  std::string face = c.prop(Prop::FontName);
  int64_t size = toInt(c.prop(Prop::FontSize));
  int64_t style = toInt(c.prop(Prop::FontStyle));
  if (!face.empty() || size || style) {
    QFont f = view.parentWidget() ? view.parentWidget()->font() : view.font();
    if (!face.empty()) f.setFamily(q(face));
    if (size > 0) f.setPointSize(static_cast<int>(size));
    if (style) {
      if (style % 4096) f.setWeight(static_cast<QFont::Weight>(std::clamp<int64_t>(style % 4096, 100, 900)));
      f.setItalic(style & 4096);
      f.setUnderline(style & 8192);
    }
    view.setFont(f);
  }
  int64_t color = toInt(c.prop(Prop::Color), -1);
  int64_t fontColor = toInt(c.prop(Prop::FontColor), -1);
  if (color >= 0 || fontColor >= 0) {
    QPalette pal = view.palette();
    auto qc = [](int64_t ref) { return QColor(ref & 0xFF, (ref >> 8) & 0xFF, (ref >> 16) & 0xFF); };
    if (color >= 0) {
      pal.setColor(QPalette::Window, qc(color));
      pal.setColor(QPalette::Base, qc(color));
      pal.setColor(QPalette::Button, qc(color));
      view.setAutoFillBackground(true);
    }
    if (fontColor >= 0) {
      pal.setColor(QPalette::WindowText, qc(fontColor));
      pal.setColor(QPalette::Text, qc(fontColor));
      pal.setColor(QPalette::ButtonText, qc(fontColor));
    }
    view.setPalette(pal);
  }
}

}  // namespace detail

int activeMdiThread() {
  Window* frame = detail::frameWindow();
  if (!frame) return kFrameThread;
  if (frame->m_view && frame->m_view->mdi) {
    if (QMdiSubWindow* sub = frame->m_view->mdi->currentSubWindow()) {
      auto* ww = dynamic_cast<WindowWidget*>(sub->widget());
      if (ww && ww->window()) return ww->window()->thread();
    }
  }
  return frame->thread();
}

void Window::tileChildren() {
  if (m_view && m_view->mdi) m_view->mdi->tileSubWindows();
}

void Window::cascadeChildren() {
  if (m_view && m_view->mdi) m_view->mdi->cascadeSubWindows();
}

int Window::childWindows(bool minimisedOnly) const {
  if (!m_view || !m_view->mdi) return 0;
  int n = 0;
  for (QMdiSubWindow* sub : m_view->mdi->subWindowList())
    if (sub->isVisible() || sub->isMinimized()) n += !minimisedOnly || sub->isMinimized();
  return n;
}

void Window::onMenuShow(int menuFeq, std::function<void()> update) {
  if (!m_view || !m_view->menus.count(menuFeq)) return;
  QMenu* menu = m_view->menus[menuFeq];
  QObject::connect(menu, &QMenu::aboutToShow, menu, std::move(update));
}

bool Window::focusTakesClipboard() {
  const QWidget* focus = QApplication::focusWidget();
  return focus && focus->metaObject()->indexOfMethod("paste()") >= 0;
}

void Window::arrangeIcons() {
  if (!m_view || !m_view->mdi) return;
  QMdiArea* area = m_view->mdi;
  int x = 0;
  int y = area->viewport()->height();
  for (QMdiSubWindow* sub : area->subWindowList(QMdiArea::CreationOrder)) {
    if (!sub->isMinimized()) continue;
    const QSize size = sub->size();
    if (x > 0 && x + size.width() > area->viewport()->width()) {
      x = 0;
      y -= size.height();
    }
    sub->move(x, y - size.height());
    x += size.width();
  }
}

// ---- declaring ---------------------------------------------------------------------------------

Window::Window(std::string title) : m_title(std::move(title)) {}

Window::~Window() {
  if (m_open) destroy();
}

Window& Window::at(int x, int y, int w, int h) {
  m_rect = Rect{x, y, w, h};
  return *this;
}
Window& Window::kind(WindowKind k) {
  m_kind = k;
  return *this;
}
Window& Window::resizable(bool on) {
  m_resizable = on;
  return *this;
}
Window& Window::timer(int hundredths) {
  setProp(0, Prop::Timer, hundredths);
  return *this;
}
Window& Window::alert(int keycode) {
  if (std::find(m_alerts.begin(), m_alerts.end(), keycode) == m_alerts.end()) m_alerts.push_back(keycode);
  return *this;
}
Window& Window::font(std::string_view face, int points) {
  m_fontName = face;
  m_fontSize = points;
  return *this;
}
Window& Window::statusZones(std::vector<int> widths) {
  m_zoneWidths = std::move(widths);
  m_zoneTexts.resize(m_zoneWidths.size());
  return *this;
}
Window& Window::minSize(int w, int h) {
  m_minW = w;
  m_minH = h;
  if (m_open) syncWindowView();
  return *this;
}
Window& Window::iconized(bool on) {
  m_iconized = on;
  return *this;
}
void setHelpId(Window& window, std::string_view id) { window.setProp(0, Prop::Help, id); }

std::string helpId(const Window& window) {
  std::string id = window.prop(0, Prop::Help);
  if (id.empty() && window.manager()) id = window.manager()->procedureName();
  return id;
}

void setHelpHandler(std::function<void(const std::string& helpId)> handler) { helpHandler() = std::move(handler); }

Window& Window::hiddenAtOpen(bool on) {
  m_hidden = on;
  return *this;
}

Window& Window::topmost(bool on) {
  m_topmost = on;
  return *this;
}

Window& Window::overUserWork(bool on) {
  m_overUserWork = on;
  return *this;
}

Window& Window::overFrame(bool on) {
  m_overFrame = on;
  return *this;
}

Window& Window::overCaller(bool on) {
  m_overCaller = on;
  return *this;
}

void Window::adopt(std::unique_ptr<Control> c, int feq) {
  if (feq == 0) {
    while (m_controls.count(m_nextFeq)) ++m_nextFeq;
    feq = m_nextFeq++;
  }
  c->m_feq = feq;
  c->m_window = this;
  m_order.erase(std::remove(m_order.begin(), m_order.end(), feq), m_order.end());
  m_order.push_back(feq);
  Control& ref = *c;
  m_controls[feq] = std::move(c);
  if (m_open) {
    Runtime& r = Runtime::get();
    ref.m_handle = r.newHandle(this, feq);
    ref.m_rootProc = r.registerProc([](Handle, uint32_t, WPARAM, LPARAM) -> LRESULT {
      detail::markRootReached();
      return 0;
    });
    ref.m_wndProc = ref.m_rootProc;
    placeControl(ref);
  }
}

void Window::destroyControl(int feq) {
  auto it = m_controls.find(feq);
  if (it == m_controls.end()) return;
  Control& c = *it->second;
  c.destroyView();
  if (auto* m = dynamic_cast<MenuControl*>(&c)) m->m_action = nullptr;
  if (c.m_handle) {
    Runtime& r = Runtime::get();
    r.releaseHandle(c.m_handle);
    r.unregisterProc(c.m_rootProc);
  }
  if (m_focus == feq) m_focus = 0;
  m_order.erase(std::remove(m_order.begin(), m_order.end(), feq), m_order.end());
  m_controls.erase(it);
}

Label& Window::string(std::string name, std::string_view text, int feq) {
  Label& l = add<Label>(feq, std::move(name), Kind::String);
  l.text(text);
  return l;
}
Label& Window::sstring(std::string name, std::string_view picture, int feq) {
  Label& l = add<Label>(feq, std::move(name), Kind::SString);
  l.picture(picture);
  return l;
}
Prompt& Window::prompt(std::string name, std::string_view text, int feq) {
  Prompt& p = add<Prompt>(feq, std::move(name));
  p.text(text);
  return p;
}
Entry& Window::entry(std::string name, std::string_view picture, int feq) {
  return add<Entry>(feq, std::move(name), std::string(picture));
}
Spin& Window::spin(std::string name, std::string_view picture, int feq) {
  return add<Spin>(feq, std::move(name), std::string(picture));
}
TextBox& Window::textBox(std::string name, int feq) { return add<TextBox>(feq, std::move(name)); }
Check& Window::check(std::string name, std::string_view text, int feq) {
  Check& c = add<Check>(feq, std::move(name));
  c.text(text);
  return c;
}
Option& Window::option(std::string name, std::string_view text, int feq) {
  Option& o = add<Option>(feq, std::move(name));
  o.text(text);
  return o;
}
Radio& Window::radio(std::string name, std::string_view text, int optionFeq, int feq) {
  Radio& r = add<Radio>(feq, std::move(name));
  r.text(text);
  r.on(optionFeq);
  return r;
}
ListChoice& Window::dropList(std::string name, std::string_view from, int feq) {
  return add<ListChoice>(feq, std::move(name), Kind::DropList).from(from);
}
ListChoice& Window::combo(std::string name, std::string_view from, int feq) {
  return add<ListChoice>(feq, std::move(name), Kind::Combo).from(from);
}
ListChoice& Window::dropCombo(std::string name, std::string_view from, int feq) {
  return add<ListChoice>(feq, std::move(name), Kind::DropCombo).from(from);
}
Sheet& Window::sheet(std::string name, int feq) { return add<Sheet>(feq, std::move(name)); }
Tab& Window::tab(std::string name, std::string_view text, int sheetFeq, int feq) {
  Tab& t = add<Tab>(feq, std::move(name));
  t.text(text);
  t.on(sheetFeq);
  return t;
}
Group& Window::group(std::string name, std::string_view text, int feq) {
  Group& g = add<Group>(feq, std::move(name));
  g.text(text);
  return g;
}
Button& Window::button(std::string name, std::string_view text, int feq) {
  Button& b = add<Button>(feq, std::move(name));
  b.text(text);
  return b;
}
Image& Window::image(std::string name, std::string_view file, int feq) {
  Image& i = add<Image>(feq, std::move(name));
  i.text(file);
  return i;
}
ProgressBar& Window::progress(std::string name, int feq) { return add<ProgressBar>(feq, std::move(name)); }
Region& Window::region(std::string name, int feq) { return add<Region>(feq, std::move(name)); }
MenuControl& Window::menu(std::string name, std::string_view text, int parentMenu, int feq) {
  MenuControl& m = add<MenuControl>(feq, std::move(name), Kind::Menu);
  m.text(text);
  m.on(parentMenu);
  return m;
}
MenuControl& Window::item(std::string name, std::string_view text, int menuFeq, int feq) {
  MenuControl& m = add<MenuControl>(feq, std::move(name), Kind::Item);
  m.text(text);
  m.on(menuFeq);
  return m;
}
MenuControl& Window::separator(int menuFeq) {
  int feq = -10000;  // separators take numbers of their own, below the program's
  while (m_controls.count(feq)) --feq;
  return item("", "-", menuFeq, feq);
}
MenuControl& Window::toolbar(std::string name, int feq) {
  return add<MenuControl>(feq ? feq : 128, std::move(name), Kind::Toolbar);
}

// ---- finding -----------------------------------------------------------------------------------

Control* Window::control(int feq) const {
  auto it = m_controls.find(feq);
  return it == m_controls.end() ? nullptr : it->second.get();
}

Control* Window::control(std::string_view name) const {
  for (int feq : m_order) {
    Control* c = m_controls.at(feq).get();
    if (!c->name().empty() && rt::compareText(c->name(), name, true) == 0) return c;
  }
  return nullptr;
}

int Window::feq(std::string_view name) const {
  Control* c = control(name);
  return c ? c->feq() : 0;
}

std::vector<int> Window::fields() const {
  std::vector<int> out;
  for (int feq : m_order)
    if (feq > 0 && m_controls.at(feq)->kind() != Kind::Toolbar) out.push_back(feq);
  return out;
}

std::vector<int> Window::allControls() const { return m_order; }

// ---- properties --------------------------------------------------------------------------------

std::string Window::prop(int feq, int p) const {
  using detail::flag;
  if (feq != 0) {
    Control* c = control(feq);
    if (!c) return {};
    switch (p) {
      case Prop::Xpos:
      case Prop::Ypos:
      case Prop::Width:
      case Prop::Height: {
        Rect r = c->rect();
        if (m_open && c->view()) {
          QRect g = c->view()->geometry();
          if (p == Prop::Xpos) return std::to_string(dluOrPx(*this, m_pixels, g.x(), true));
          if (p == Prop::Ypos) return std::to_string(dluOrPx(*this, m_pixels, g.y(), false));
          if (p == Prop::Width) return std::to_string(dluOrPx(*this, m_pixels, g.width(), true));
          return std::to_string(dluOrPx(*this, m_pixels, g.height(), false));
        }
        int v = p == Prop::Xpos ? r.x : p == Prop::Ypos ? r.y : p == Prop::Width ? r.w : r.h;
        if (m_pixels) v = (p == Prop::Xpos || p == Prop::Width) ? dluToPxX(v) : dluToPxY(v);
        return std::to_string(v);
      }
      case Prop::NextField: {
        std::vector<int> f = fields();
        auto it = std::find(f.begin(), f.end(), feq);
        return it == f.end() || it + 1 == f.end() ? "0" : std::to_string(*(it + 1));
      }
      default: return c->prop(p);
    }
  }
  switch (p) {
    case Prop::Text: return m_title;
    case Prop::Xpos:
    case Prop::Ypos:
    case Prop::Width:
    case Prop::Height: {
      if (m_open && m_view) {
        QWidget* top = view();
        const QSize client = top->size() - m_view->decoration();
        if (p == Prop::Xpos) return std::to_string(dluOrPx(*this, m_pixels, m_view->framePos().x(), true));
        if (p == Prop::Ypos) return std::to_string(dluOrPx(*this, m_pixels, m_view->framePos().y(), false));
        if (p == Prop::Width) return std::to_string(dluOrPx(*this, m_pixels, client.width(), true));
        return std::to_string(dluOrPx(*this, m_pixels, client.height(), false));
      }
      int v = p == Prop::Xpos ? m_rect.x : p == Prop::Ypos ? m_rect.y : p == Prop::Width ? m_rect.w : m_rect.h;
      return std::to_string(v);
    }
    case Prop::Hide: return flag(m_hidden);
    case Prop::Iconize: return flag(m_iconized);
    case Prop::Maximize: return flag(m_maximized);
    case Prop::Resize: return flag(m_resizable);
    case Prop::Handle: return std::to_string(m_handle);
    case Prop::WndProc: return std::to_string(m_wndProc);
    case Prop::Timer: return std::to_string(m_timer);
    case Prop::MinWidth: return std::to_string(m_minW);
    case Prop::MinHeight: return std::to_string(m_minH);
    case Prop::MaxWidth: return std::to_string(m_maxW);
    case Prop::MaxHeight: return std::to_string(m_maxH);
    case Prop::Pixels: return flag(m_pixels);
    case Prop::Auto: return flag(m_auto);
    case Prop::FontName: return m_fontName;
    case Prop::FontSize: return m_fontSize ? std::to_string(m_fontSize) : std::string();
    case Prop::Icon: return m_icon;
    case Prop::Mdi: return flag(m_kind == WindowKind::Mdi);
    case Prop::Active: return flag(m_open && view() && view()->isActiveWindow());
    case Prop::Visible: return flag(m_open && view() && view()->isVisible());
    case Prop::AcceptAll: return flag(m_manager && detail::WindowAccess::acceptAllRunning(*m_manager));
    case Prop::FirstField: {
      std::vector<int> f = fields();
      return f.empty() ? "0" : std::to_string(f.front());
    }
    case Prop::LastField: {
      std::vector<int> f = fields();
      return f.empty() ? "0" : std::to_string(f.back());
    }
    default:
      if (p > Prop::StatusText && p <= Prop::StatusText + 16) return statusText(p - Prop::StatusText);
      auto it = m_extraProps.find(p);
      return it == m_extraProps.end() ? std::string() : it->second;
  }
}

int64_t Window::propInt(int feq, int p) const { return detail::toInt(prop(feq, p)); }

void Window::setProp(int feq, int p, int64_t value) { setProp(feq, p, std::to_string(value)); }

void Window::setProp(int feq, int p, std::string_view v) {
  using detail::isTrue;
  using detail::toInt;
  if (feq != 0) {
    Control* c = control(feq);
    if (!c) return;
    switch (p) {
      case Prop::Xpos:
      case Prop::Ypos:
      case Prop::Width:
      case Prop::Height: {
        int n = static_cast<int>(toInt(v));
        if (m_pixels) n = (p == Prop::Xpos || p == Prop::Width) ? pxToDluX(n) : pxToDluY(n);
        Rect r = c->rect();
        (p == Prop::Xpos ? r.x : p == Prop::Ypos ? r.y : p == Prop::Width ? r.w : r.h) = n;
        c->at(r.x, r.y, r.w, r.h);
        return;
      }
      default:
        if (!c->setProp(p, v)) m_extraProps[(static_cast<int64_t>(feq) << 32) | static_cast<uint32_t>(p)] = v;
        return;
    }
  }
  switch (p) {
    case Prop::Text: setTitle(v); return;
    case Prop::Xpos:
    case Prop::Ypos:
    case Prop::Width:
    case Prop::Height: {
      int n = static_cast<int>(toInt(v));
      if (m_open && m_view) {
        QWidget* top = view();
        const QSize deco = m_view->decoration();
        bool horizontal = p == Prop::Xpos || p == Prop::Width;
        int px = m_pixels ? n : (horizontal ? dluToPxX(n) : dluToPxY(n));
        if (p == Prop::Xpos) m_view->moveFrame(QPoint(px, m_view->framePos().y()));
        if (p == Prop::Ypos) m_view->moveFrame(QPoint(m_view->framePos().x(), px));
        ++m_view->programSizing;
        if (p == Prop::Width) m_view->sizeTop(QSize(deco.width() + px, top->height()), !m_resizable);
        if (p == Prop::Height) m_view->sizeTop(QSize(top->width(), deco.height() + px), !m_resizable);
        --m_view->programSizing;
        if (!m_pixels) (p == Prop::Xpos ? m_rect.x : p == Prop::Ypos ? m_rect.y : p == Prop::Width ? m_rect.w : m_rect.h) = n;
        return;
      }
      (p == Prop::Xpos ? m_rect.x : p == Prop::Ypos ? m_rect.y : p == Prop::Width ? m_rect.w : m_rect.h) = n;
      return;
    }
    case Prop::Hide: m_hidden = isTrue(v); break;
    case Prop::Iconize:
      m_iconized = isTrue(v);
      if (m_iconized) m_maximized = false;
      break;
    case Prop::Maximize:
      m_maximized = isTrue(v);
      if (m_maximized) m_iconized = false;
      break;
    case Prop::Resize: m_resizable = isTrue(v); break;
    case Prop::Auto: m_auto = isTrue(v); return;
    case Prop::WndProc: m_wndProc = static_cast<ProcNumber>(toInt(v)); return;
    case Prop::Timer: {
      m_timer = static_cast<int>(toInt(v));
      if (m_view && m_view->timer) {
        if (m_timer > 0)
          m_view->timer->start(m_timer * 10);
        else
          m_view->timer->stop();
      }
      return;
    }
    case Prop::MinWidth: m_minW = static_cast<int>(toInt(v)); break;
    case Prop::MinHeight: m_minH = static_cast<int>(toInt(v)); break;
    case Prop::MaxWidth: m_maxW = static_cast<int>(toInt(v)); break;
    case Prop::MaxHeight: m_maxH = static_cast<int>(toInt(v)); break;
    case Prop::Pixels: m_pixels = isTrue(v); return;
    case Prop::Icon: m_icon = v; break;
    case Prop::Alrt: {
      int64_t code = toInt(v);
      if (code < 0)
        std::erase(m_alerts, static_cast<int>(-code));
      else if (code > 0)
        alert(static_cast<int>(code));
      else
        m_alerts.clear();
      return;
    }
    case Prop::Active:
      if (isTrue(v) && m_view) {
        view()->raise();
        // Asked in answer to the window's gaining the focus (a list brings itself forward then),
        // the window has the focus already, or has lost it again to a window opened since (a
        // form the user's command opened while the event waited): asking the window manager
        // for it would take it from that window.
        if (EVENT() != EVENT::GainFocus) view()->activateWindow();
      }
      return;
    default:
      if (p > Prop::StatusText && p <= Prop::StatusText + 16) {
        setStatusText(p - Prop::StatusText, v);
        return;
      }
      m_extraProps[p] = v;
      return;
  }
  if (m_open) syncWindowView();
}

void Window::setTitle(std::string_view t) {
  m_title = t;
  if (m_open && m_view) {
    m_view->main->setWindowTitle(q(m_title));
    if (m_view->sub) m_view->sub->setWindowTitle(q(m_title));
  }
}

// ---- statements --------------------------------------------------------------------------------

void Window::display(int feq) {
  if (feq) {
    if (Control* c = control(feq)) c->display();
    return;
  }
  for (int f : m_order) m_controls[f]->display();
}

bool Window::update(int feq) {
  if (feq) {
    Control* c = control(feq);
    return !c || c->update();
  }
  bool ok = true;
  for (int f : m_order) {
    Control* c = m_controls[f].get();
    if (c->takesInput() && !c->update()) ok = false;
  }
  return ok;
}

void Window::select(int feq) {
  Control* c = control(feq);
  if (!c) return;
  if (m_manager && detail::WindowAccess::acceptAllRunning(*m_manager))
    detail::WindowAccess::acceptAllStopped(*m_manager) = true;
  if (c->kind() == Kind::Tab) {
    if (auto* s = dynamic_cast<Sheet*>(control(c->parentFeq()))) {
      std::vector<int> tabs = s->tabs();
      auto it = std::find(tabs.begin(), tabs.end(), feq);
      if (it != tabs.end()) s->setProp(Prop::Selected, std::to_string(it - tabs.begin() + 1));
    }
    return;
  }
  // A control on a tab brings its tab forward.
  for (Control* p = control(c->parentFeq()); p; p = control(p->parentFeq())) {
    if (p->kind() == Kind::Tab) select(p->feq());
  }
  m_focus = feq;
  if (m_open && c->view()) c->view()->setFocus(Qt::OtherFocusReason);
}

int Window::focus() const { return m_focus; }

int Window::focusFirstOn(int tabFeq) {
  auto onTab = [&](int feq) {
    for (Control* p = control(control(feq)->parentFeq()); p; p = control(p->parentFeq()))
      if (p->feq() == tabFeq) return true;
    return false;
  };
  int field = 0, button = 0;
  for (int feq : m_order) {
    Control& c = *m_controls[feq];
    QWidget* view = c.view();
    if (!view || !(view->focusPolicy() & Qt::TabFocus) || !onTab(feq) || !isShown(feq) || !isEnabled(feq)) continue;
    if (c.kind() == Kind::Button) {
      if (!button) button = feq;
      continue;
    }
    field = feq;
    break;
  }
  int target = field ? field : button;
  if (!target) return 0;
  select(target);
  // What the field holds already (a message filled in for the user) is selected: typing replaces it.
  QWidget* view = control(target)->view();
  if (auto* line = qobject_cast<QLineEdit*>(view)) line->selectAll();
  else if (auto* text = qobject_cast<QPlainTextEdit*>(view)) text->selectAll();
  return target;
}

int Window::choice(int feq) const { return static_cast<int>(detail::toInt(prop(feq, Prop::Selected))); }

void Window::post(int event, int feq, int keycode) {
  if (!m_manager) return;
  int thread = m_thread ? m_thread : THREAD();
  Runtime::get().post(detail::Posted{event, feq, keycode, detail::TargetKind::Manager,
                                     detail::WindowAccess::id(*m_manager)},
                      thread);
}

void Window::setStatusText(int zone, std::string_view text) {
  if (zone < 1) return;
  if (static_cast<size_t>(zone) > m_zoneTexts.size()) m_zoneTexts.resize(static_cast<size_t>(zone));
  m_zoneTexts[static_cast<size_t>(zone) - 1] = text;
  if (m_view && static_cast<size_t>(zone) <= m_view->zones.size())
    m_view->zones[static_cast<size_t>(zone) - 1]->setText(q(text));
}

std::string Window::statusText(int zone) const {
  if (zone < 1 || static_cast<size_t>(zone) > m_zoneTexts.size()) return {};
  return m_zoneTexts[static_cast<size_t>(zone) - 1];
}

bool Window::isShown(int feq) const {
  for (Control* c = control(feq); c; c = control(c->parentFeq())) {
    if (c->isHidden()) return false;
    // Controls on a tab show while it is the chosen one; the tab itself shows in the tab row.
    if (c->kind() == Kind::Tab && c->feq() != feq) {
      auto* s = dynamic_cast<Sheet*>(control(c->parentFeq()));
      if (s && s->selectedTab() != c->feq()) return false;
    }
    if (c->parentFeq() == c->feq()) break;
  }
  return true;
}

bool Window::isEnabled(int feq) const {
  for (Control* c = control(feq); c; c = control(c->parentFeq())) {
    if (c->isDisabled()) return false;
    if (c->parentFeq() == c->feq()) break;
  }
  return true;
}

int Window::registerEventHandler(int event, std::function<int()> handler) {
  int id = m_nextHandler++;
  m_handlers[id] = {event, std::move(handler)};
  return id;
}

void Window::unregisterEventHandler(int id) { m_handlers.erase(id); }

int Window::callEventHandlers(int event) {
  std::vector<std::function<int()>> handlers;
  for (auto& [id, h] : m_handlers)
    if (h.first == event) handlers.push_back(h.second);
  for (auto& h : handlers)
    if (h() == 5) return 5;
  return 0;
}

QWidget* Window::view() const {
  if (!m_view) return nullptr;
  return m_view->sub ? static_cast<QWidget*>(m_view->sub) : m_view->main;
}

QWidget* Window::clientView() const { return m_view ? m_view->client : nullptr; }

int Window::dluToPxX(int dlu) const {
  double cx = m_view ? m_view->cx : 1.5;
  return static_cast<int>(dlu * cx + (dlu >= 0 ? 0.5 : -0.5));
}
int Window::dluToPxY(int dlu) const {
  double cy = m_view ? m_view->cy : 1.625;
  return static_cast<int>(dlu * cy + (dlu >= 0 ? 0.5 : -0.5));
}
int Window::pxToDluX(int px) const {
  double cx = m_view ? m_view->cx : 1.5;
  return static_cast<int>(px / cx + (px >= 0 ? 0.5 : -0.5));
}
int Window::pxToDluY(int px) const {
  double cy = m_view ? m_view->cy : 1.625;
  return static_cast<int>(px / cy + (px >= 0 ? 0.5 : -0.5));
}

// ---- opening and closing -----------------------------------------------------------------------

void Window::open(WindowManager* manager, int thread) {
  if (m_open) return;
  Runtime& r = Runtime::get();
  m_manager = manager;
  m_thread = thread;
  m_open = true;
  m_handle = r.newHandle(this, 0);
  m_rootProc = r.registerProc([this](Handle, uint32_t msg, WPARAM wParam, LPARAM) -> LRESULT {
    detail::markRootReached();
    if (msg == WM::Close) {
      post(EVENT::CloseWindow);
    } else if (msg == WM::SysCommand) {
      WPARAM cmd = wParam & 0xFFF0;
      auto* main = m_view ? m_view->main : nullptr;
      if (cmd == SC::Close) {
        post(EVENT::CloseWindow);
      } else if (cmd == SC::Minimize) {
        if (callEventHandlers(EVENT::Iconize) == 5) return 0;
        m_iconized = true;
        m_maximized = false;
        if (main && !(main->windowState() & Qt::WindowMinimized)) syncWindowView();
        post(EVENT::Iconize);
        if (callEventHandlers(EVENT::Iconized) != 5) post(EVENT::Iconized);
      } else if (cmd == SC::Restore) {
        if (callEventHandlers(EVENT::Restore) == 5) return 0;
        m_iconized = false;
        m_maximized = false;
        if (main && (main->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized))) syncWindowView();
        // A child that opened maximised comes back to a place of its own: whole inside the
        // frame's area, as any child opens.
        if (m_view && m_view->sub) {
          // The window may be gone before its widget (destroy() detaches the widget and deletes
          // it later): the widget is asked first, and only a window still its own is looked at.
          QPointer<WindowWidget> guard = m_view->main;
          QMetaObject::invokeMethod(
              m_view->main,
              [this, guard] {
                if (guard && guard->window() == this && m_open && m_view && !m_maximized && !m_iconized) fitInFrame();
              },
              Qt::QueuedConnection);
        }
        post(EVENT::Restored);
      } else if (cmd == SC::Maximize) {
        m_maximized = true;
        m_iconized = false;
        if (main && !(main->windowState() & Qt::WindowMaximized)) syncWindowView();
        post(EVENT::Maximized);
      }
    }
    return 0;
  });
  m_wndProc = m_rootProc;
  for (int feq : m_order) {
    Control& c = *m_controls[feq];
    c.m_handle = r.newHandle(this, feq);
    c.m_rootProc = r.registerProc([](Handle, uint32_t, WPARAM, LPARAM) -> LRESULT {
      detail::markRootReached();
      return 0;
    });
    c.m_wndProc = c.m_rootProc;
  }
  detail::installInputFilter();
  r.windowOpened(*this);
  // A child of the frame called by a window of its own on the same thread (a list opened by a
  // form's button) opens as a window of its own above that caller, as the runtime opens an MDI
  // window called from a non-MDI one: in the frame's area it would stand behind the form that
  // waits for it, out of the user's sight. It opens over the middle of its caller: a place it
  // names, or keeps under its name, is one in the frame's area.
  if (m_kind == WindowKind::Mdi) {
    const std::vector<Window*>& opened = r.slot(m_thread).stack;
    const Window* caller = opened.size() >= 2 && opened.back() == this ? opened[opened.size() - 2] : nullptr;
    if (caller && caller->m_kind == WindowKind::Normal) {
      m_kind = WindowKind::Normal;
      m_overCaller = true;
    }
  }
  buildView();
  post(EVENT::OpenWindow);
  display();
  for (int feq : m_order) m_controls[feq]->syncView();
  // A window of its own stays above the window it serves: a called window above the window that
  // called it (which it blocks; one called by an MDI child blocks only that child, and stays above
  // the frame), any other above the frame, as a window the frame owns. A called window whose
  // caller shows no window (a password asked before a form opens) serves the command given in
  // the frame: it holds the frame and its children. A topmost window stands above them all and
  // is owned by none: it must not go when the frame is minimised. A window over the user's work
  // comes up above them all too and stays above the other programs' windows, but under the
  // user's modal boxes and what the user opens after it.
  // A window of its own that names no place opens a step below and right of the last such one,
  // so that they do not cover each other.
  const std::vector<Window*>& stack = r.slot(m_thread).stack;
  Window* caller = stack.size() >= 2 && stack.back() == this ? stack[stack.size() - 2] : nullptr;
  if (!m_view->sub && m_kind != WindowKind::Frame) {
    QWidget* owner = nullptr;
    if (m_topmost) {
      detail::showAboveWithoutKeys(m_view->main);
    } else if (m_overUserWork) {
      // Owned by no window: as the frame's child, a box the frame waits on would hold it, and a
      // reminder could not be closed meanwhile.
      detail::showOverUserWork(m_view->main);
    } else if (caller && caller->view() && caller->view()->isVisible()) {
      owner = caller->view()->window();
    } else if (Window* frame = detail::frameWindow(); frame && frame != this && frame->view() &&
                                                      frame->view()->isVisible() && !frame->view()->isMinimized()) {
      owner = frame->view()->window();
      m_holdsFrame = !caller && m_manager && !m_manager->isStarted();
    }
    if (owner) {
      m_view->main->winId();
      if (QWindow* own = owner->windowHandle()) m_view->main->windowHandle()->setTransientParent(own);
      m_view->main->setOwner(owner);
    }
    if (m_overCaller || m_rect.x < 0 || m_rect.y < 0) placeUnplaced(caller);
  }
  if (m_resizable && m_kind != WindowKind::Frame) captureLayout();
  m_view->showPending = true;
  // The window may be gone before its widget (destroy() detaches the widget and deletes it
  // later): the widget is asked first, and only a window still its own is looked at.
  QPointer<WindowWidget> guard = m_view->main;
  QMetaObject::invokeMethod(
      m_view->main,
      [this, guard] { if (guard && guard->window() == this && m_open && m_view && m_view->showPending) firstShow(); },
      Qt::QueuedConnection);
}

namespace {
// Where an unplaced child of the frame was put as it opened.
constexpr const char* kCascadeSpot = "ovCascadeSpot";

// An MDI child opened without a place of its own is placed by the area, which leaves the
// children beside one another where it can; but children opened together (the start-up windows)
// are placed before any of them shows, all at the area's corner. One whose corner another
// child's corner is at goes to the first spot of a cascade (a step down and right at a time from
// the area's corner) that no other child's corner is at; false when it was not moved.
bool placeInCascade(QMdiSubWindow* sub) {
  QMdiArea* area = sub->mdiArea();
  if (!area) return false;
  const int step = std::max(24, sub->style()->pixelMetric(QStyle::PM_TitleBarHeight));
  auto taken = [&](QPoint at) {
    for (QMdiSubWindow* other : area->subWindowList())
      if (other != sub && (other->pos() - at).manhattanLength() < step / 2) return true;
    return false;
  };
  if (!taken(sub->pos())) return false;
  QPoint at(0, 0);
  for (int n = 0; n < 8; ++n) {
    at = QPoint(step * n, step * n);
    if (!taken(at)) break;
  }
  sub->move(at);
  return true;
}
}  // namespace

void Window::firstShow() {
  m_view->showPending = false;
  // An unplaced child still where the area put it as it opened: the children opened since (the
  // start-up windows, each at a place it keeps) may have taken that spot.
  if (QMdiSubWindow* sub = m_view->sub; sub && sub->property(kCascadeSpot).toPoint() == sub->pos() &&
                                         sub->property(kCascadeSpot).isValid()) {
    // Moved down the cascade past a child opened after it: it comes in front of that child once
    // that one has shown, so that both title bars show, as in any cascade.
    if (placeInCascade(sub))
      QTimer::singleShot(0, sub, [sub] {
        if (QMdiArea* area = sub->mdiArea(); area && sub->isVisible()) area->setActiveSubWindow(sub);
      });
  }
  // The size the program gave is the one the controls were laid out for; a window that opens
  // maximised is sized as a user sizes it, and its controls follow.
  const bool asGiven = !m_maximized;
  if (asGiven) ++m_view->programSizing;
  syncWindowView();
  if (asGiven) --m_view->programSizing;
  // Sized to the frame's area as a user sizes it: the controls follow.
  fitInFrame();
  // Once the window manager has framed it, the window is brought wholly onto its screen.
  if (!m_view->sub && !m_hidden && !m_iconized && !m_maximized) {
    auto* tries = new QTimer(m_view->main);
    tries->setInterval(40);
    WindowWidget* main = m_view->main;
    QObject::connect(tries, &QTimer::timeout, main, [main, tries, left = 25]() mutable {
      // A window closed meanwhile has let go of its widget.
      Window* w = main->window();
      QWindow* handle = w ? main->windowHandle() : nullptr;
      const bool framed = handle && handle->isExposed() && !handle->frameMargins().isNull();
      if (w && !framed && --left > 0) return;
      tries->stop();
      tries->deleteLater();
      if (w && w->isOpen() && handle && handle->isExposed()) w->fitOnScreen();
    });
    tries->start();
  }
  const std::vector<Window*>& stack = Runtime::get().slot(m_thread).stack;
  auto it = std::find(stack.begin(), stack.end(), this);
  const bool called = it != stack.end() && it != stack.begin();
  if (m_hidden || m_iconized) return;
  QWidget* top = view();
  if (m_topmost || m_overUserWork) {
    // Once the window manager has it, a window over the user's work that the user is not working
    // in asks for the user's attention.
    QPointer<QWidget> guard = top;
    QTimer::singleShot(300, top, [guard] {
      if (guard && guard->isVisible() && !guard->isActiveWindow()) QApplication::alert(guard, 0);
    });
    return;
  }
  // A called window, and a window opened in answer to what the user just did in the program,
  // comes in front with the keyboard.
  if (called || m_holdsFrame || (!m_view->sub && userJustActed())) {
    top->raise();
    top->activateWindow();
    if (called && !top->isVisible())
      std::fprintf(stderr, "ov98: the window \"%s\" (%s) could not be shown\n", m_title.c_str(),
                   m_manager ? m_manager->procedureName().c_str() : "");
  }
}

// A window opens wholly on its screen, inside the part that panels leave free: one larger than
// that area is made smaller where it can be resized (never below its least size), and it is then
// moved in, its title bar first where it still does not fit.
void Window::fitOnScreen() {
  View& v = *m_view;
  QWidget* top = v.main;
  if (v.sub || m_maximized || m_iconized || m_hidden || !top->isVisible() || (top->windowState() & Qt::WindowMaximized))
    return;
  QRect frame = detail::frameRect(top);
  QScreen* screen = QGuiApplication::screenAt(frame.center());
  if (!screen) screen = top->screen();
  if (!screen) return;
  const QRect area = screen->availableGeometry();
  const QSize margins = frame.size() - top->size();
  if (m_resizable && (frame.width() > area.width() || frame.height() > area.height())) {
    const QSize fit = (area.size() - margins).boundedTo(top->size()).expandedTo(top->minimumSize());
    if (fit != top->size()) {
      top->resize(fit);
      frame.setSize(fit + margins);
    }
  }
  const QPoint to(std::clamp(frame.x(), area.left(), std::max(area.left(), area.right() + 1 - frame.width())),
                  std::clamp(frame.y(), area.top(), std::max(area.top(), area.bottom() + 1 - frame.height())));
  if (to != frame.topLeft()) v.moveFrame(to);
}

// A child of the frame opens whole inside the frame's window area: it moves in, and a child
// still larger than the area that can be sized takes the area's size. One that cannot be made
// that small (it is not resizable, or its minimum is larger) opens at the area's top-left, and
// the area's scroll bars reach the rest. The frame keeps its own place and size: they are the
// user's.
void Window::fitInFrame() {
  View& v = *m_view;
  if (!v.sub || !v.sub->mdiArea() || m_maximized || m_iconized || m_hidden) return;
  // A few pixels kept free under a child that has to be moved up or made smaller to fit: its
  // bottom edge shows above the frame's status bar instead of running into it.
  constexpr int kBottomGap = 6;
  const QSize room = v.sub->mdiArea()->viewport()->size() - QSize(0, kBottomGap);
  QRect g = v.sub->geometry();
  if (m_resizable && (g.width() > room.width() || g.height() > room.height())) {
    // Never smaller than its controls' minimum: the rest is scrolled to.
    const QSize fit = g.size().boundedTo(room).expandedTo(v.sub->minimumSizeHint());
    if (fit != g.size()) {
      v.sub->resize(fit);
      g.setSize(v.sub->size());
    }
  }
  const QPoint at(std::clamp(g.x(), 0, std::max(0, room.width() - g.width())),
                  std::clamp(g.y(), 0, std::max(0, room.height() - g.height())));
  if (at != g.topLeft()) v.sub->move(at);
}


void Window::placeUnplaced(Window* owner) {
  QWidget* top = m_view->main;
  QScreen* screen = owner && owner->view() ? owner->view()->window()->screen() : QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect area = screen->availableGeometry();
  const QSize size = top->size();
  QPoint at;
  if (owner && owner->view()) {
    // Over the middle of the window that called it.
    const QRect below = detail::frameRect(owner->view()->window());
    at = below.center() - QPoint(size.width() / 2, size.height() / 2);
  } else if (Window* frame = detail::frameWindow(); m_overFrame && frame && frame != this && frame->view() &&
                                                    frame->view()->isVisible() && !frame->view()->isMinimized()) {
    at = detail::frameRect(frame->view()->window()).center() - QPoint(size.width() / 2, size.height() / 2);
  } else {
    // The middle of the screen, one step down and right for each window already shown there.
    const int step = std::max(24, top->style()->pixelMetric(QStyle::PM_TitleBarHeight));
    int n = 0;
    for (Window* w : openWindows())
      if (w != this && w->m_view && !w->m_view->sub && w->view()->isVisible()) ++n;
    n %= 8;
    at = area.center() - QPoint(size.width() / 2, size.height() / 2) + QPoint(step * n, step * n);
  }
  at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() + 1 - size.width())));
  at.setY(std::clamp(at.y(), area.top(), std::max(area.top(), area.bottom() + 1 - size.height())));
  top->move(at);
}

namespace {

// A label's text as drawn: in a prompt a single "&" marks the access key, "&&" shows one "&".
QString shownText(const QString& text, bool accessKey) {
  if (!accessKey) return text;
  QString t = text;
  t.replace(QLatin1String("&&"), QChar(0x1));
  t.remove(QLatin1Char('&'));
  t.replace(QChar(0x1), QLatin1Char('&'));
  return t;
}

int widestLine(const QFontMetrics& fm, const QString& text) {
  int w = 0;
  for (const QString& line : text.split(QLatin1Char('\n'))) w = std::max(w, fm.horizontalAdvance(line));
  return w;
}

// The pixels a control's text needs to be drawn whole on one line; 0 where nothing is measured.
int textNeed(const Control& c, QWidget* v) {
  if (auto* b = qobject_cast<QCheckBox*>(v)) return b->text().isEmpty() ? 0 : b->sizeHint().width();
  if (auto* r = qobject_cast<QRadioButton*>(v)) return r->text().isEmpty() ? 0 : r->sizeHint().width();
  if (qobject_cast<QPushButton*>(v)) return detail::buttonTextNeed(*v);
  if (auto* l = qobject_cast<QLabel*>(v)) {
    if (l->text().isEmpty() || !l->pixmap().isNull() || l->wordWrap()) return 0;
    return widestLine(l->fontMetrics(), shownText(l->text(), c.kind() == Kind::Prompt)) + 2 * l->margin() +
           std::max(0, l->indent()) + 2;
  }
  if (auto* g = qobject_cast<QGroupBox*>(v)) {
    if (g->title().isEmpty()) return 0;
    const int box = g->isCheckable() ? g->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, g) + 4 : 0;
    return widestLine(g->fontMetrics(), shownText(g->title(), true)) + box + 16;
  }
  if (auto* t = qobject_cast<QTabWidget*>(v)) {
    QTabBar* bar = t->tabBar();
    if (bar->isHidden()) return 0;
    int need = 0;
    for (int i = 0; i < bar->count(); ++i)
      if (bar->isTabVisible(i))
        need += bar->fontMetrics().horizontalAdvance(shownText(bar->tabText(i), true)) +
                std::max(16, bar->style()->pixelMetric(QStyle::PM_TabBarTabHSpace, nullptr, bar));
    return need + 4;
  }
  return 0;
}

}  // namespace

namespace detail {

// The pixels a button's text (and icon) needs to be drawn whole; 0 for a button without text.
int buttonTextNeed(QWidget& view) {
  auto* p = qobject_cast<QPushButton*>(&view);
  if (!p || p->text().isEmpty()) return 0;
  const int icon = p->icon().isNull() ? 0 : p->iconSize().width() + 4;
  return widestLine(p->fontMetrics(), shownText(p->text(), true)) + icon + 8;
}

bool onCompactToolbar(const QWidget& view) {
  const QWidget* bar = view.parentWidget();
  return qobject_cast<const QToolBar*>(bar) && bar->property("ovCompact").toBool();
}

void fitToolbar(QToolBar& bar) {
  // The width the bar asks for with every caption shown: its own wish, and while it shows icons
  // only, what each shown caption took on the bar before it went.
  auto onBar = [](const QPushButton& b) { return std::min(b.sizeHint().width(), b.maximumWidth()); };
  const bool compact = bar.property("ovCompact").toBool();
  std::vector<std::pair<QPushButton*, QString>> captioned;
  int need = bar.sizeHint().width();
  for (QAction* a : bar.actions()) {
    auto* b = qobject_cast<QPushButton*>(bar.widgetForAction(a));
    if (!b || b->icon().isNull()) continue;
    const QString caption = b->property(kCaption).toString();
    if (caption.isEmpty()) continue;
    captioned.emplace_back(b, caption);
    if (compact && a->isVisible()) need += b->property("ovCaptionWidth").toInt() - onBar(*b);
  }
  // Icons only once the captions lack a few pixels, so that a measure a pixel off cannot make the
  // bar swap back and forth.
  const bool wanted = compact ? need > bar.width() : need > bar.width() + 2;
  if (wanted == compact) return;
  bar.setProperty("ovCompact", wanted);
  for (auto& [b, caption] : captioned) {
    if (wanted) b->setProperty("ovCaptionWidth", onBar(*b));
    b->setText(wanted ? QString() : caption);
    b->setMaximumWidth(std::max(buttonTextNeed(*b) + 2, b->sizeHint().height()));
  }
}

namespace {
// Fits the frame's toolbar again whenever its width or its shown controls change.
class ToolbarFitter : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject* watched, QEvent* e) override {
    const QEvent::Type t = e->type();
    if (t == QEvent::Resize || t == QEvent::LayoutRequest || t == QEvent::Show || t == QEvent::ActionChanged ||
        t == QEvent::ActionAdded || t == QEvent::ActionRemoved)
      // Not before the bar shows: the frame takes its width from the bar with every caption.
      if (auto* bar = qobject_cast<QToolBar*>(watched); bar && bar->isVisible()) fitToolbar(*bar);
    return false;
  }
};
}  // namespace

}  // namespace detail

// How much wider the dialog units must be for every text of the window to show whole. A text
// that only needs the free room to its right takes it (applyCommon); one that would run into
// the next control or past its group, tab or window counts here, as do group titles and the
// captions of a sheet's tabs, which have no room to take.
double Window::widthForTexts() const {
  const double cx = m_view->cx;
  double scale = 1.0;
  for (int feq : m_order) {
    const Control& c = *m_controls.at(feq);
    QWidget* view = c.view();
    const Rect r = c.rect();
    if (!view || r.w <= 0 || qobject_cast<QToolBar*>(view->parentWidget())) continue;
    const int need = textNeed(c, view);
    if (need <= 0) continue;
    const Kind k = c.kind();
    int room = r.w;
    if (k == Kind::Check || k == Kind::Radio || k == Kind::Prompt || k == Kind::String || k == Kind::SString ||
        k == Kind::Button) {
      // Up to the next control on its right, or the inside edge of what holds it.
      int limit = m_rect.w > 0 ? m_rect.w - 2 : 1 << 20;
      if (const Control* holder = c.parentFeq() && c.parentFeq() != feq ? control(c.parentFeq()) : nullptr) {
        const Control* box = holder->kind() == Kind::Tab ? control(holder->parentFeq()) : holder;
        if (box && box->rect().w > 0) limit = std::min(limit, box->rect().x + box->rect().w - 3);
      }
      for (int other : m_order) {
        const Control& o = *m_controls.at(other);
        const Rect b = o.rect();
        if (other == feq || o.parentFeq() != c.parentFeq() || b.w <= 0 || b.h <= 0 || !o.view()) continue;
        if (b.x >= r.x + r.w - 1 && b.y < r.y + r.h && r.y < b.y + b.h) limit = std::min(limit, b.x - 1);
      }
      room = std::max(r.w, limit - r.x);
    }
    scale = std::max(scale, need / (room * cx));
  }
  if (scale <= 1.0) return 1.0;
  // Never wider than half as much again, nor wider than the screen.
  scale = std::min(scale, 1.5);
  if (QScreen* screen = QGuiApplication::primaryScreen(); screen && m_rect.w > 0)
    scale = std::max(1.0, std::min(scale, (screen->availableGeometry().width() - 40) / (m_rect.w * cx)));
  return scale;
}

// ---- automatic layout --------------------------------------------------------------------------

void Window::autoLayout(bool on) {
  if (!m_view) return;
  if (on && !m_view->layoutOn && m_resizable) captureLayout();
  m_view->layoutOn = on && m_resizable;
}

void Window::captureLayout() {
  View& v = *m_view;
  v.anchors.clear();
  v.refW = v.laidW = int(propInt(0, Prop::Width));
  v.refH = v.laidH = int(propInt(0, Prop::Height));
  if (m_pixels) {  // the sizes above came in pixels
    v.refW = v.laidW = pxToDluX(v.refW);
    v.refH = v.laidH = pxToDluY(v.refH);
  }
  auto stretches = [](Kind k) { return k == Kind::List || k == Kind::Text || k == Kind::Sheet; };
  auto isInside = [this](int feq, int container) {
    for (Control* c = control(feq); c && c->parentFeq() != c->feq(); c = control(c->parentFeq()))
      if (c->parentFeq() == container) return true;
    return false;
  };
  // Each control's extent in dialog units as it is shown (a size of 0 is the control's own).
  std::map<int, Rect> extent;
  for (int feq : fields()) {
    Control* c = control(feq);
    QWidget* view = c->view();
    if (!view || qobject_cast<QToolBar*>(view->parentWidget()) || c->kind() == Kind::Tab) continue;
    Rect r = c->rect();
    if (r.w <= 0) r.w = pxToDluX(view->width());
    if (r.h <= 0) r.h = pxToDluY(view->height());
    extent[feq] = r;
  }
  for (const auto& [feq, r] : extent) {
    Control* c = control(feq);
    View::Anchor a;
    a.origin = c->rect();
    const bool stretchy = stretches(c->kind());
    a.stretchX = a.stretchY = stretchy && a.origin.w > 0 && a.origin.h > 0;
    for (const auto& [other, o] : extent) {
      if (other == feq || !stretches(control(other)->kind()) || isInside(feq, other) || isInside(other, feq)) continue;
      // A list on another tab never shows beside this control: it does not move it.
      const int tab = tabOf(feq), otherTab = tabOf(other);
      if (tab && otherTab && tab != otherTab) continue;
      const bool overlapsY = r.y < o.y + o.h && o.y < r.y + r.h;
      const bool overlapsX = r.x < o.x + o.w && o.x < r.x + r.w;
      const bool rightOf = r.x >= o.x + o.w - 2, below = r.y >= o.y + o.h - 2;
      if ((overlapsY || below) && rightOf) a.right = true;
      if ((overlapsX || rightOf) && below) a.bottom = true;
      // Buttons under the right half of a stretching control keep to the right edge (OK, Cancel).
      if (overlapsX && below && c->kind() == Kind::Button && 2 * r.x + r.w > 2 * o.x + o.w) a.right = true;
      // An entry or list that ends where a stretching control below it ends grows with it.
      if (!stretchy && c->kind() != Kind::Button && c->kind() != Kind::Prompt && c->kind() != Kind::String &&
          a.origin.w > 0 && o.y >= r.y + r.h && std::abs((r.x + r.w) - (o.x + o.w)) <= 4)
        a.stretchX = true;
    }
    if (a.right) a.stretchX = false;
    if (a.bottom) a.stretchY = false;
    if (a.right || a.bottom || a.stretchX || a.stretchY) v.anchors[feq] = a;
  }
  leastLayoutSize(extent);
  v.layoutOn = true;
  applyLeastSize();
}

// The tab a control lies on, 0 for one that shows whatever tab is chosen.
int Window::tabOf(int feq) const {
  for (const Control* c = control(control(feq)->parentFeq()); c; c = control(c->parentFeq())) {
    if (c->kind() == Kind::Tab) return c->feq();
    if (c->parentFeq() == c->feq()) break;
  }
  return 0;
}

// How far the window can shrink from its reference size before the layout fails: a control
// that moves or stretches with an edge runs into a neighbour, out of what holds it (the window,
// a group, a sheet) or a list or text shrinks to nothing. Each such pair of edges gives a bound;
// the least size is the reference size less the smallest of them, never more than the reference.
void Window::leastLayoutSize(const std::map<int, Rect>& extent) {
  View& v = *m_view;
  auto anchor = [&v](int feq) {
    auto it = v.anchors.find(feq);
    return it == v.anchors.end() ? View::Anchor{} : it->second;
  };
  // The nearest control around `feq` that has a place of its own (a tab's controls lie in its sheet).
  auto holder = [this, &extent](int feq) {
    for (Control* c = control(control(feq)->parentFeq()); c; c = control(c->parentFeq())) {
      if (extent.count(c->feq())) return c->feq();
      if (c->parentFeq() == c->feq()) break;
    }
    return 0;
  };
  int shrinkW = 0, shrinkH = 0;  // how far it may shrink (>= 0)
  // An edge `gap` units from another that closes by `rate` units for each unit the window loses
  // may close until 2 units are left (or what there was, when less).
  auto bound = [](int& shrink, int gap, int rate, bool first) {
    if (rate <= 0 || gap < 0) return;
    const int room = (gap - std::min(gap, 2)) / rate;
    shrink = first ? room : std::min(shrink, room);
  };
  bool firstW = true, firstH = true;
  auto limitW = [&](int gap, int rate) { if (rate > 0 && gap >= 0) { bound(shrinkW, gap, rate, firstW); firstW = false; } };
  auto limitH = [&](int gap, int rate) { if (rate > 0 && gap >= 0) { bound(shrinkH, gap, rate, firstH); firstH = false; } };
  const int least = 24;  // a list, text or sheet keeps this much of itself
  for (const auto& [feq, r] : extent) {
    const View::Anchor a = anchor(feq);
    const int moveL = a.right, moveR = a.right + a.stretchX, moveT = a.bottom, moveB = a.bottom + a.stretchY;
    // Inside what holds it.
    const int h = holder(feq);
    Rect in{0, 0, v.refW, v.refH};
    int inMoveL = 0, inMoveR = 1, inMoveT = 0, inMoveB = 1;
    if (h) {
      const View::Anchor ha = anchor(h);
      in = extent.at(h);
      inMoveL = ha.right, inMoveR = ha.right + ha.stretchX, inMoveT = ha.bottom, inMoveB = ha.bottom + ha.stretchY;
    }
    limitW(r.x - in.x, moveL - inMoveL);
    limitW(in.x + in.w - (r.x + r.w), inMoveR - moveR);
    limitH(r.y - in.y, moveT - inMoveT);
    limitH(in.y + in.h - (r.y + r.h), inMoveB - moveB);
    if (a.stretchX) {
      // A sheet keeps the width its tab captions need.
      const Control* c = control(feq);
      const int need = c->view() ? pxToDluX(textNeed(*c, c->view())) + 1 : 0;
      limitW(r.w - std::min(r.w, std::max(least, need)), 1);
    }
    if (a.stretchY) limitH(r.h - std::min(r.h, least), 1);
    // Against its neighbours in the same holder (on the same tab).
    for (const auto& [other, o] : extent) {
      if (other == feq || holder(other) != h || tabOf(other) != tabOf(feq)) continue;
      const View::Anchor b = anchor(other);
      const bool overlapX = r.x < o.x + o.w && o.x < r.x + r.w;
      const bool overlapY = r.y < o.y + o.h && o.y < r.y + r.h;
      if (overlapX && overlapY) continue;
      // `other` to the right of this one, or below it.
      if (overlapY && o.x >= r.x + r.w) limitW(o.x - (r.x + r.w), b.right - moveR);
      if (overlapX && o.y >= r.y + r.h) limitH(o.y - (r.y + r.h), b.bottom - moveB);
    }
  }
  // Nothing that bounds it: the window may shrink as far as the window manager lets it.
  v.leastW = firstW ? 0 : v.refW - shrinkW;
  v.leastH = firstH ? 0 : v.refH - shrinkH;
}

// The window cannot be made smaller than its least size, nor than the program's own minimum.
void Window::applyLeastSize() {
  View& v = *m_view;
  const int w = std::max(m_minW, v.layoutOn ? v.leastW : 0), h = std::max(m_minH, v.layoutOn ? v.leastH : 0);
  if (w > 0 || h > 0) v.client->setMinimumSize(w > 0 ? dluToPxX(w) : 0, h > 0 ? dluToPxY(h) : 0);
}

void Window::followSize(int fromWidth, int fromHeight) {
  if (!m_view || !m_view->layoutOn) return;
  View& v = *m_view;
  v.refW -= v.laidW - fromWidth;
  v.refH -= v.laidH - fromHeight;
  v.laidW = fromWidth;
  v.laidH = fromHeight;
  layOut();
}

// The program sized the window itself: what it shows now is the layout for this size.
void Window::programResized() {
  View& v = *m_view;
  int w = int(propInt(0, Prop::Width)), h = int(propInt(0, Prop::Height));
  if (m_pixels) w = pxToDluX(w), h = pxToDluY(h);
  v.refW += w - v.laidW;
  v.refH += h - v.laidH;
  v.laidW = w;
  v.laidH = h;
  for (auto& [feq, a] : v.anchors) {
    Control* c = control(feq);
    if (!c) continue;
    // The control stays; its origin is where it would be at the reference size.
    Rect r = c->rect();
    const int dw = w - v.refW, dh = h - v.refH;
    a.origin = r;
    if (a.right) a.origin.x -= dw;
    if (a.stretchX) a.origin.w -= dw;
    if (a.bottom) a.origin.y -= dh;
    if (a.stretchY) a.origin.h -= dh;
  }
}

void Window::layOut() {
  if (!m_view || !m_view->layoutOn) return;
  View& v = *m_view;
  int w = int(propInt(0, Prop::Width)), h = int(propInt(0, Prop::Height));
  if (m_pixels) w = pxToDluX(w), h = pxToDluY(h);
  const int dw = w - v.refW, dh = h - v.refH;
  for (auto& [feq, a] : v.anchors) {
    Control* c = control(feq);
    if (!c) continue;
    // A control the program moved since the last layout keeps that place as its own.
    Rect now = c->rect();
    Rect laid = a.origin;
    const int ldw = v.laidW - v.refW, ldh = v.laidH - v.refH;
    if (a.right) laid.x += ldw;
    if (a.stretchX) laid.w = std::max(1, laid.w + ldw);
    if (a.bottom) laid.y += ldh;
    if (a.stretchY) laid.h = std::max(1, laid.h + ldh);
    if (now.x != laid.x || now.y != laid.y || now.w != laid.w || now.h != laid.h) {
      a.origin = now;
      if (a.right) a.origin.x -= ldw;
      if (a.stretchX) a.origin.w -= ldw;
      if (a.bottom) a.origin.y -= ldh;
      if (a.stretchY) a.origin.h -= ldh;
    }
    Rect r = a.origin;
    if (a.right) r.x += dw;
    if (a.stretchX) r.w = std::max(1, r.w + dw);
    if (a.bottom) r.y += dh;
    if (a.stretchY) r.h = std::max(1, r.h + dh);
    if (r.x != now.x || r.y != now.y || r.w != now.w || r.h != now.h) c->at(r.x, r.y, r.w, r.h);
  }
  v.laidW = w;
  v.laidH = h;
}

void Window::buildView() {
  m_view = std::make_unique<View>();
  View& v = *m_view;
  v.main = new WindowWidget(this);
  v.main->setAttribute(Qt::WA_DeleteOnClose, false);
  if (!m_fontName.empty() || m_fontSize) {
    QFont f = v.main->font();
    if (!m_fontName.empty()) f.setFamily(q(m_fontName));
    if (m_fontSize > 0) f.setPointSize(m_fontSize);
    v.main->setFont(f);
  }
  QFontMetricsF fm(v.main->font());
  v.cx = fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) / 52.0 / 4.0;
  v.cy = fm.height() / 8.0;
  v.main->setWindowTitle(q(m_title));
  if (m_kind == WindowKind::Frame) {
    v.mdi = new QMdiArea(v.main);
    // The frame's size is the user's: a child that does not fit in the area, or that the user
    // moved partly out of it, is reached by scrolling the area.
    v.mdi->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    v.mdi->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    v.main->setCentralWidget(v.mdi);
    v.client = v.mdi;
  } else {
    v.client = new QWidget(v.main);
    v.main->setCentralWidget(v.client);
  }
  // Menus, then the toolbar, then every other control in declaration order.
  if (std::any_of(m_order.begin(), m_order.end(), [this](int feq) {
        const Kind k = m_controls[feq]->kind();
        return k == Kind::Menu || k == Kind::Item;
      }))
    v.main->setMenuBar(detail::newOwnerDrawMenuBar(v.main));
  for (int feq : m_order) {
    Control& c = *m_controls[feq];
    if (c.kind() == Kind::Menu) {
      auto& m = static_cast<MenuControl&>(c);
      QMenu* parentMenu = v.menus.count(c.parentFeq()) ? v.menus[c.parentFeq()] : nullptr;
      QMenu* menu = detail::newOwnerDrawMenu(q(c.textProp()), parentMenu ? static_cast<QWidget*>(parentMenu) : v.main);
      if (parentMenu)
        parentMenu->addMenu(menu);
      else
        v.main->menuBar()->addMenu(menu);
      v.menus[feq] = menu;
      m.m_action = menu->menuAction();
    } else if (c.kind() == Kind::Item) {
      auto& m = static_cast<MenuControl&>(c);
      QMenu* menu = v.menus.count(c.parentFeq()) ? v.menus[c.parentFeq()] : nullptr;
      QAction* a = nullptr;
      if (c.textProp() == "-") {
        a = menu ? menu->addSeparator() : v.main->menuBar()->addSeparator();
      } else {
        a = menu ? menu->addAction(q(c.textProp())) : v.main->menuBar()->addAction(q(c.textProp()));
        QObject::connect(a, &QAction::triggered, a, [&m] { m.userChoose(); });
      }
      m.m_action = a;
    } else if (c.kind() == Kind::Toolbar) {
      v.toolBar = v.main->addToolBar(q(c.name()));
      v.toolBar->setMovable(false);
      v.toolBar->installEventFilter(new detail::ToolbarFitter(v.toolBar));
      static_cast<MenuControl&>(c).m_action = v.toolBar->toggleViewAction();
    }
  }
  for (int feq : m_order) {
    Control& c = *m_controls[feq];
    if (c.kind() == Kind::Menu || c.kind() == Kind::Item || c.kind() == Kind::Toolbar) continue;
    placeControl(c);
  }
  // Dialog units come from the window's font, but texts are not all of average letters: where a
  // text would still be cut, the units widen for the whole window, so nothing overlaps.
  if (const double scale = widthForTexts(); scale > 1.0) v.cx *= scale;
  // Sheets, groups and options lie under every other control, one above the other in the order
  // they were declared.
  auto isContainer = [](Kind k) { return k == Kind::Sheet || k == Kind::Group || k == Kind::Option; };
  for (bool containers : {true, false})
    for (int feq : m_order)
      if (QWidget* w = m_controls[feq]->view(); w && isContainer(m_controls[feq]->kind()) == containers) w->raise();
  if (!m_zoneWidths.empty()) {
    QStatusBar* bar = v.main->statusBar();
    for (size_t i = 0; i < m_zoneWidths.size(); ++i) {
      auto* label = new QLabel(q(i < m_zoneTexts.size() ? m_zoneTexts[i] : std::string()));
      if (m_zoneWidths[i] > 0) label->setMinimumWidth(dluToPxX(m_zoneWidths[i]));
      bar->addWidget(label, m_zoneWidths[i] < 0 ? 1 : 0);
      v.zones.push_back(label);
    }
  }
  v.timer = new QTimer(v.main);
  QObject::connect(v.timer, &QTimer::timeout, v.main, [this] {
    // Timer events do not pile up: one waits at most.
    auto& queue = Runtime::get().slot(m_thread).queue;
    uint64_t id = detail::WindowAccess::id(*m_manager);
    for (const detail::Posted& p : queue)
      if (p.event == EVENT::Timer && p.kind == detail::TargetKind::Manager && p.manager == id) return;
    post(EVENT::Timer);
  });
  if (m_timer > 0) v.timer->start(m_timer * 10);

  // Size: the declared one, or what the controls need.
  int w = m_rect.w, h = m_rect.h;
  if (w <= 0 || h <= 0) {
    int right = 0, bottom = 0;
    for (int feq : m_order) {
      Rect r = m_controls[feq]->rect();
      right = std::max(right, r.x + r.w);
      bottom = std::max(bottom, r.y + r.h);
    }
    if (w <= 0) w = std::max(right + 6, 60);
    if (h <= 0) h = std::max(bottom + 6, 30);
  }
  v.client->setMinimumSize(0, 0);
  v.main->resize(v.main->sizeHint());
  // Lays the menu, toolbar and status bar out now, so the client's size is the one they leave.
  if (QLayout* layout = v.main->layout()) layout->activate();
  QSize extra = v.main->size() - v.client->size();
  if (extra.width() < 0 || extra.height() < 0) extra = QSize(0, 0);
  v.extra = extra;
  int width = dluToPxX(w) + std::max(0, extra.width());
  if (m_kind == WindowKind::Frame && v.toolBar) {
    // The toolbar's buttons are sized by their font and icons, not in dialog units: a frame opens
    // wide enough to show them all, as far as its screen allows. A size the user gave it (a
    // stored place) still comes after this; a narrower frame puts the rest behind the toolbar's
    // extension mark.
    int wanted = v.toolBar->sizeHint().width();
    if (QScreen* screen = QGuiApplication::primaryScreen()) wanted = std::min(wanted, screen->availableGeometry().width());
    width = std::max(width, wanted);
  }
  v.main->resize(width, dluToPxY(h) + std::max(0, extra.height()));
  // The client takes its size now: controls whose text needs more room measure against it.
  if (QLayout* layout = v.main->layout()) layout->activate();

  Window* frame = detail::frameWindow();
  if (m_kind == WindowKind::Mdi && frame && frame != this && frame->m_view && frame->m_view->mdi) {
    v.sub = frame->m_view->mdi->addSubWindow(v.main);
    v.sub->setAttribute(Qt::WA_DeleteOnClose, false);
    // The sub-window's title bar and border come on top of the window's own size.
    v.sub->resize(v.main->size().grownBy(v.sub->contentsMargins()));
    v.extra = v.extra.grownBy(v.sub->contentsMargins());
    if (m_rect.x >= 0 && m_rect.y >= 0) {
      v.sub->move(dluToPxX(m_rect.x), dluToPxY(m_rect.y));
    } else {
      // Placed by the area; looked at again as it first shows (firstShow).
      v.sub->setProperty(kCascadeSpot, v.sub->pos());
    }
  } else if (m_rect.x >= 0 && m_rect.y >= 0) {
    v.main->move(dluToPxX(m_rect.x), dluToPxY(m_rect.y));
  }
}

void Window::placeControl(Control& c) {
  View& v = *m_view;
  QWidget* parent = v.client;
  Control* p = control(c.parentFeq());
  bool onToolbar = p && p->kind() == Kind::Toolbar && v.toolBar;
  if (onToolbar) parent = v.toolBar;
  QWidget* view = c.createView(parent);
  if (!view) return;
  view->setProperty("ovFeq", c.feq());
  if (onToolbar) v.toolBar->addWidget(view);
  c.syncView();
}

void Window::controlChanged(Control& c) {
  if (!m_open) return;
  c.syncView();
  Kind k = c.kind();
  if (k == Kind::Sheet || k == Kind::Tab || k == Kind::Group || k == Kind::Option || k == Kind::Toolbar ||
      k == Kind::Menu) {
    updateTabVisibility();
  }
}

void Window::updateTabVisibility() {
  const bool outer = !detail::g_changingTabs;
  detail::g_changingTabs = true;
  for (int feq : m_order) {
    Control& c = *m_controls[feq];
    if (QWidget* view = c.view()) {
      if (qobject_cast<QToolBar*>(view->parentWidget())) {
        c.syncView();
        continue;
      }
      bool shown = isShown(feq);
      if (view->isVisibleTo(view->parentWidget()) != shown) view->setVisible(shown);
      view->setEnabled(isEnabled(feq));
    } else if (c.kind() == Kind::Item || c.kind() == Kind::Menu) {
      c.syncView();
    }
  }
  if (!outer) return;
  detail::g_changingTabs = false;
  // The focused control went with its tab: the focus is where Qt put it.
  if (m_open && m_focus && !isShown(m_focus)) {
    int feq = 0;
    QWidget* now = QApplication::focusWidget();
    if (now && detail::windowOfWidget(now, &feq) == this && feq && isShown(feq)) m_focus = feq;
  }
}

void Window::syncWindowView() {
  if (!m_view) return;
  View& v = *m_view;
  QWidget* top = view();
  applyLeastSize();
  if (m_maxW > 0 || m_maxH > 0)
    v.client->setMaximumSize(m_maxW > 0 ? dluToPxX(m_maxW) : QWIDGETSIZE_MAX,
                             m_maxH > 0 ? dluToPxY(m_maxH) : QWIDGETSIZE_MAX);
  // A window that cannot be resized is shown at the size it has and kept there.
  if (!m_resizable && m_kind != WindowKind::Frame && !m_maximized && top->minimumSize() != top->maximumSize())
    v.sizeTop(top->size(), true);
  QIcon icon = m_icon.empty() ? QIcon() : detail::loadIcon(m_icon);
  v.main->setWindowIcon(icon.isNull() ? applicationIcon() : icon);
  if (v.showPending) return;
  // A window given the place of its frame and then a size before it was shown (a stored place
  // and size restored): the toolkit's window still has the old size, and showing would then
  // take the frame's place for the inside's, opening the window a title bar higher each time.
  if (QWindow* handle = v.sub ? nullptr : top->windowHandle(); handle && v.framePlaced && handle->size() != top->size()) {
    const QPoint at = handle->framePosition();
    handle->resize(top->size());
    handle->setFramePosition(at);
  }
  v.main->suppressState = true;
  if (m_hidden) {
    top->hide();
  } else {
    const bool mapping = !v.sub && !top->isVisible();
    // Shown by the program's own work (the frame back from the tray for a due task), it leaves
    // the keys with the program the user types in: the window manager would give them to it.
    if (mapping && top->isWindow() && AboveUserWork::active()) detail::refuseKeysUntilShown(top);
    if (m_iconized)
      top->showMinimized();
    else if (m_maximized)
      top->showMaximized();
    else if (top->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized))
      top->showNormal();
    else
      top->show();
    if (v.sub) v.main->show();
    if (mapping) v.main->markOwned();
  }
  v.main->suppressState = false;
}

void Window::destroy() {
  if (!m_open) return;
  Runtime& r = Runtime::get();
  m_open = false;
  r.windowClosed(*this);
  for (int feq : m_order) {
    Control& c = *m_controls[feq];
    c.destroyView();
    if (auto* m = dynamic_cast<MenuControl*>(&c)) m->m_action = nullptr;
    r.releaseHandle(c.m_handle);
    r.unregisterProc(c.m_rootProc);
    c.m_handle = 0;
    c.m_wndProc = c.m_rootProc = 0;
  }
  r.releaseHandle(m_handle);
  r.unregisterProc(m_rootProc);
  m_handle = 0;
  m_wndProc = m_rootProc = 0;
  if (m_view) {
    View& v = *m_view;
    if (v.timer) v.timer->stop();
    QWidget* top = v.sub ? static_cast<QWidget*>(v.sub) : v.main;
    top->hide();
    if (v.sub) {
      if (QMdiArea* area = v.sub->mdiArea()) area->removeSubWindow(v.sub);
    }
    v.main->detach();
    top->deleteLater();
    if (v.sub && v.sub != top) v.main->deleteLater();
    m_view.reset();
  }
}

void raiseLeavingKeys(QWidget* top) {
  QWindow* handle = top ? top->windowHandle() : nullptr;
  if (!handle) {
    if (top) top->raise();
    return;
  }
  if (QGuiApplication::applicationState() != Qt::ApplicationActive && handle->isVisible() &&
      !(handle->flags() & Qt::WindowDoesNotAcceptFocus)) {
    handle->setFlag(Qt::WindowDoesNotAcceptFocus, true);  // told to the window manager before the raise
    new detail::KeysBackOnLeave(handle);
  }
  top->raise();
}

}  // namespace ov::ui
