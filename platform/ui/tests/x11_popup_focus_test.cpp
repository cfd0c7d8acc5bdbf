// A popup of the program's (a completer's list, a combo box's list, a context menu) opened and
// closed from the keyboard, while the pointer rests over another program's window, under a window
// manager whose focus follows the pointer: the keys typed next still reach the program's window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QCompleter>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <poll.h>

#include "platform/ui/detail/runtime_impl.h"
#include "platform/ui/testing/driver.h"

// Xlib last: its macros (KeyPress, FocusIn, None...) clash with the toolkit's names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

using ov::ui::test::Driver;
using ov::ui::test::runScript;
using namespace std::chrono_literals;

int ignoreXErrors(Display*, XErrorEvent*) { return 0; }

// Another program's window, and the part of a window manager whose focus follows the pointer
// (as jwm's does), run beside the test's own window manager: whenever the X server says the
// pointer came into that window, in whatever way (also as a popup elsewhere lets the pointer go),
// the window takes the keys; a program asking for one of its windows to be made active gets it.
// It counts the keys that reach its window.
class PointerFocusedWindow {
 public:
  PointerFocusedWindow(int x, int y, int w, int h) {
    m_old = XSetErrorHandler(ignoreXErrors);  // a window asked for may be gone when it is focused
    m_display = XOpenDisplay(nullptr);
    if (!m_display) return;
    const ::Window root = DefaultRootWindow(m_display);
    m_window = XCreateSimpleWindow(m_display, root, x, y, w, h, 0, 0, 0xffffff);
    XSizeHints hints{};
    hints.flags = USPosition | USSize;
    hints.x = x, hints.y = y, hints.width = w, hints.height = h;
    XSetWMNormalHints(m_display, m_window, &hints);
    XStoreName(m_display, m_window, "Another program");
    XSelectInput(m_display, m_window, EnterWindowMask | KeyPressMask);
    XSelectInput(m_display, root, SubstructureNotifyMask);  // the requests to make a window active
    m_active = XInternAtom(m_display, "_NET_ACTIVE_WINDOW", False);
    m_mark = XInternAtom(m_display, "OV_TEST_MARK", False);
    XMapWindow(m_display, m_window);
    XSync(m_display, False);
    m_thread = std::thread([this] { run(); });
  }
  ~PointerFocusedWindow() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
    if (m_display) XCloseDisplay(m_display);
    XSetErrorHandler(m_old);
  }
  bool ok() const { return m_display != nullptr; }
  ::Window window() const { return m_window; }
  // Its middle on the screen, wherever the window manager put it.
  std::pair<int, int> middle(Display* d) const {
    XWindowAttributes a{};
    XGetWindowAttributes(d, m_window, &a);
    int x = 0, y = 0;
    ::Window child = 0;
    XTranslateCoordinates(d, m_window, DefaultRootWindow(d), a.width / 2, a.height / 2, &x, &y, &child);
    return {x, y};
  }
  int keys() const { return m_keys; }
  int marks() const { return m_marks; }

 private:
  void run() {
    pollfd fd{ConnectionNumber(m_display), POLLIN, 0};
    while (!m_stop) {
      while (XPending(m_display)) {
        XEvent e;
        XNextEvent(m_display, &e);
        if (e.type == EnterNotify && e.xcrossing.window == m_window) {
          XSetInputFocus(m_display, m_window, RevertToParent, CurrentTime);
        } else if (e.type == ClientMessage && e.xclient.message_type == m_active) {
          XSetInputFocus(m_display, e.xclient.window, RevertToParent, CurrentTime);
        } else if (e.type == ClientMessage && e.xclient.message_type == m_mark) {
          ++m_marks;
        } else if (e.type == KeyPress && e.xkey.window == m_window) {
          ++m_keys;
        }
      }
      XFlush(m_display);
      ::poll(&fd, 1, 10);
    }
  }

  int (*m_old)(Display*, XErrorEvent*) = nullptr;
  Display* m_display = nullptr;
  ::Window m_window = 0;
  Atom m_active = 0, m_mark = 0;
  std::thread m_thread;
  std::atomic<bool> m_stop{false};
  std::atomic<int> m_keys{0}, m_marks{0};
};

// Real key events, as the user's keyboard gives them.
class Keyboard {
 public:
  Keyboard() : m_display(XOpenDisplay(nullptr)) {}
  ~Keyboard() {
    if (m_display) XCloseDisplay(m_display);
  }
  bool ok() const { return m_display != nullptr; }
  // Presses the keys in turn; a key after a modifier is pressed with it ({XK_Alt_L, XK_Down}).
  void press(const std::vector<KeySym>& keys) {
    std::vector<KeyCode> held;
    for (KeySym k : keys) {
      const KeyCode code = XKeysymToKeycode(m_display, k);
      XTestFakeKeyEvent(m_display, code, True, CurrentTime);
      if (k == XK_Alt_L || k == XK_Control_L || k == XK_Shift_L) {
        held.push_back(code);
        continue;
      }
      XTestFakeKeyEvent(m_display, code, False, CurrentTime);
      for (auto it = held.rbegin(); it != held.rend(); ++it) XTestFakeKeyEvent(m_display, *it, False, CurrentTime);
      held.clear();
      XSync(m_display, False);
      std::this_thread::sleep_for(20ms);  // a typist's pace: each key handled before the next
    }
  }
  void movePointer(std::pair<int, int> to) {
    XTestFakeMotionEvent(m_display, -1, to.first, to.second, CurrentTime);
    XSync(m_display, False);
  }
  // Every event the X server made before now has reached `to`'s owner once it counts this mark.
  void mark(::Window to) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = to;
    e.xclient.message_type = XInternAtom(m_display, "OV_TEST_MARK", False);
    e.xclient.format = 32;
    XSendEvent(m_display, to, False, 0, &e);  // to the window's own program
    XSync(m_display, False);
  }
  Display* display() const { return m_display; }
  ::Window focus() {
    ::Window w = 0;
    int revert = 0;
    XGetInputFocus(m_display, &w, &revert);
    return w;
  }

 private:
  Display* m_display;
};

struct PopupCase {
  const char* what;
  std::function<QWidget*()> takesKeys;       // the control typed into (on the GUI thread)
  std::function<void()> prepare;              // its text before (on the GUI thread)
  std::vector<KeySym> open, close;            // the keys that open the popup and close it
  std::function<QString()> text;              // what the control holds (on the GUI thread)
  QString expected;                           // after "yz" typed once the popup is gone
};

TEST(X11PopupFocus, KeysStayWithTheWindowAPopupClosedOverWhileThePointerRestsOnAnother) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  ::setenv("QT_QPA_PLATFORM", "xcb", 1);
  ov::ui::test::application();
  PointerFocusedWindow other(640, 300, 300, 300);
  Keyboard keyboard;
  ASSERT_TRUE(other.ok() && keyboard.ok());

  QWidget* top = nullptr;
  QLineEdit* name = nullptr;
  QComboBox* combo = nullptr;
  const std::vector<PopupCase> cases = {
      {"a completer's list shown for the first letters and gone at one that matches nothing",
       [&] { return name; }, [&] { name->clear(); },
       {XK_a, XK_l}, {XK_x}, [&] { return name->text(); }, "alxyz"},
      {"a combo box's list opened by Alt+Down and closed by Esc",
       [&] { return combo; }, [&] { combo->setEditText(""); },
       {XK_Alt_L, XK_Down}, {XK_Escape}, [&] { return combo->currentText(); }, "yz"},
      {"the entry's context menu opened by the Menu key and closed by Esc",
       [&] { return name; }, [&] { name->setText("ab"); name->end(false); },
       {XK_Menu}, {XK_Escape}, [&] { return name->text(); }, "abyz"},
  };

  runScript([&](Driver& d) {
    d.gui([&] {
      ov::ui::detail::installInputFilter();
      top = new QWidget;
      top->setWindowTitle("Form");
      auto* layout = new QVBoxLayout(top);
      name = new QLineEdit(top);
      name->setCompleter(new QCompleter(QStringList{"alpha", "alpine"}, name));
      combo = new QComboBox(top);
      combo->setEditable(true);
      combo->addItems({"one", "two", "three"});
      layout->addWidget(name);
      layout->addWidget(combo);
      top->setGeometry(60, 60, 320, 120);
      top->show();
    });
    // The pointer left over the other program's window, which takes the keys as it comes; the
    // user then brings the form back to the front, the pointer where it was.
    keyboard.movePointer(other.middle(keyboard.display()));
    ASSERT_TRUE(d.waitUntil([&] { return keyboard.focus() == other.window(); }))
        << "the other program's window takes the keys as the pointer comes";
    for (const PopupCase& c : cases) {
      SCOPED_TRACE(c.what);
      d.gui([&] {
        c.prepare();
        c.takesKeys()->setFocus();
        top->activateWindow();
      });
      ASSERT_TRUE(d.waitUntil([&] {
        return top->isActiveWindow() && keyboard.focus() == static_cast<::Window>(top->winId());
      })) << "the form has the keys";
      keyboard.press(c.open);
      ASSERT_TRUE(d.waitUntil([&] { return QApplication::activePopupWidget() != nullptr; })) << "the popup opens";
      keyboard.press(c.close);
      ASSERT_TRUE(d.waitUntil([&] { return QApplication::activePopupWidget() == nullptr; })) << "the popup closes";
      // Whatever the popup's going made the window managers do is done once the other program
      // has seen a mark sent after it.
      const int marks = other.marks();
      keyboard.mark(other.window());
      ASSERT_TRUE(d.waitUntil([&] { return other.marks() > marks; }));
      keyboard.press({XK_y, XK_z});
      EXPECT_TRUE(d.waitUntil([&] { return c.text() == c.expected; }))
          << "typed after the popup closed, the keys went into the form: it holds "
          << [&] { QString t; d.gui([&] { t = c.text(); }); return t.toStdString(); }();
      EXPECT_EQ(other.keys(), 0) << "the other program's window got none of the keys";
    }
    d.gui([&] { delete top; });
  });
}

}  // namespace
