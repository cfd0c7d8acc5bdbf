// Keys under a window manager whose focus follows the pointer, the pointer resting over another
// program's window: a popup of the program's (a completer's list, a combo box's list, a context
// menu) opened and closed from the keyboard leaves the keys in the program's window, also in a
// file dialog the program asks before any window of its own has opened; a window of the program's
// raised over the other one while the user types there leaves them there.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QCompleter>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>

#include <atomic>
#include <csignal>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/ui/detail/runtime_impl.h"
#include "platform/ui/host.h"
#include "platform/ui/runtime.h"
#include "platform/ui/testing/driver.h"

// Xlib last: its macros (KeyPress, FocusIn, None...) clash with the toolkit's names.
#include <X11/Xlib.h>
#include <X11/Xatom.h>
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
// It counts the keys that reach its window. Made the display's only window manager (`manages`),
// it also maps and places the windows as asked and answers the question for a frame's size
// (_NET_REQUEST_FRAME_EXTENTS: no frame); its requests held (a window manager slow to come to
// them), it takes them in turn as they are let go.
class PointerFocusedWindow {
 public:
  PointerFocusedWindow(int x, int y, int w, int h, bool manages = false) {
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
    // The requests to make a window active, and where it manages, those to map and place one.
    XSelectInput(m_display, root, SubstructureNotifyMask | (manages ? SubstructureRedirectMask : 0));
    m_active = XInternAtom(m_display, "_NET_ACTIVE_WINDOW", False);
    m_frameAsked = XInternAtom(m_display, "_NET_REQUEST_FRAME_EXTENTS", False);
    m_frame = XInternAtom(m_display, "_NET_FRAME_EXTENTS", False);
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
  // The pointer coming into `w` hands it the keys too, as the window manager does: set on it
  // where it takes them itself, else offered to it (WM_TAKE_FOCUS).
  void follow(::Window w) { m_follow = w; }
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
  // The requests wait while held, and are done in turn as they are let go.
  void holdRequests(bool held) { m_holdRequests = held; }

 private:
  void run() {
    pollfd fd{ConnectionNumber(m_display), POLLIN, 0};
    while (!m_stop) {
      while (XPending(m_display)) {
        XEvent e;
        XNextEvent(m_display, &e);
        if (e.type == EnterNotify && e.xcrossing.window == m_window) {
          XSetInputFocus(m_display, m_window, RevertToParent, CurrentTime);
        } else if (e.type == EnterNotify && e.xcrossing.window == m_followed) {
          enter(m_followed, e.xcrossing.time);
        } else if (e.type == ClientMessage &&
                   (e.xclient.message_type == m_active || e.xclient.message_type == m_frameAsked)) {
          m_requests.push_back(e.xclient);
        } else if (e.type == MapRequest) {
          XMapWindow(m_display, e.xmaprequest.window);
        } else if (e.type == ConfigureRequest) {
          XWindowChanges c{};
          c.x = e.xconfigurerequest.x, c.y = e.xconfigurerequest.y;
          c.width = e.xconfigurerequest.width, c.height = e.xconfigurerequest.height;
          c.border_width = e.xconfigurerequest.border_width;
          c.sibling = e.xconfigurerequest.above, c.stack_mode = e.xconfigurerequest.detail;
          XConfigureWindow(m_display, e.xconfigurerequest.window, e.xconfigurerequest.value_mask, &c);
        } else if (e.type == ClientMessage && e.xclient.message_type == m_mark) {
          ++m_marks;
        } else if (e.type == KeyPress && e.xkey.window == m_window) {
          ++m_keys;
        }
      }
      if (!m_holdRequests) {
        for (const XClientMessageEvent& r : m_requests) {
          if (r.message_type == m_active) {
            XSetInputFocus(m_display, r.window, RevertToParent, CurrentTime);
          } else {
            const long none[4] = {0, 0, 0, 0};
            XChangeProperty(m_display, r.window, m_frame, XA_CARDINAL, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(none), 4);
          }
        }
        m_requests.clear();
      }
      if (const ::Window w = m_follow; w && w != m_followed) {
        XSelectInput(m_display, w, EnterWindowMask);
        m_followed = w;
      }
      XFlush(m_display);
      ::poll(&fd, 1, 10);
    }
  }

  void enter(::Window w, Time time) {
    XWMHints* hints = XGetWMHints(m_display, w);
    const bool takes = !hints || !(hints->flags & InputHint) || hints->input;
    if (hints) XFree(hints);
    if (takes) {
      XSetInputFocus(m_display, w, RevertToParent, CurrentTime);
      return;
    }
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(m_display, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(m_display, "WM_TAKE_FOCUS", False));
    e.xclient.data.l[1] = static_cast<long>(time);
    XSendEvent(m_display, w, False, 0, &e);
  }

  int (*m_old)(Display*, XErrorEvent*) = nullptr;
  Display* m_display = nullptr;
  ::Window m_window = 0, m_followed = 0;
  std::atomic<::Window> m_follow{0};
  std::atomic<bool> m_holdRequests{false};
  std::vector<XClientMessageEvent> m_requests;  // on its own thread
  Atom m_active = 0, m_mark = 0, m_frameAsked = 0, m_frame = 0;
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
  // Asks the window manager to bring `w` in front with the keys, as the user does by its taskbar.
  void activate(::Window w) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(m_display, "_NET_ACTIVE_WINDOW", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = 2;  // asked by the user
    XSendEvent(m_display, DefaultRootWindow(m_display), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    XSync(m_display, False);
  }
  ::Window focus() {
    ::Window w = 0;
    int revert = 0;
    XGetInputFocus(m_display, &w, &revert);
    return w;
  }
  // The top-level window (a window manager's frame, or a window it does not frame) under the pointer.
  ::Window pointerWindow() {
    ::Window root = 0, child = 0;
    int rx = 0, ry = 0, x = 0, y = 0;
    unsigned mask = 0;
    XQueryPointer(m_display, DefaultRootWindow(m_display), &root, &child, &rx, &ry, &x, &y, &mask);
    return child;
  }

 private:
  Display* m_display;
};

// Waits until `holds` has held for a fifth of a second on end: a window manager may hand the keys
// to a window and back as it brings it forward, and a key typed meanwhile goes astray.
bool waitSteady(Driver& d, const std::function<bool()>& holds) {
  auto since = std::chrono::steady_clock::now();
  bool was = false;
  return d.waitUntil([&] {
    const bool now = holds();
    if (now && !was) since = std::chrono::steady_clock::now();
    was = now;
    return now && std::chrono::steady_clock::now() - since >= 200ms;
  }, 5s);
}

struct PopupCase {
  const char* what;
  std::function<QWidget*()> takesKeys;       // the control typed into (on the GUI thread)
  std::function<void()> prepare;              // its text before (on the GUI thread)
  std::vector<KeySym> open, close;            // the keys that open the popup and close it
  std::function<QString()> text;              // what the control holds (on the GUI thread)
  QString expected;                           // after "yz" typed once the popup is gone
};

TEST(X11PointerFocus, KeysStayWithTheWindowAPopupClosedOverWhileThePointerRestsOnAnother) {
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
    // The window manager hands a new window the keys once it has framed it, on a busy machine a
    // while after the show: the pointer goes on only then, or that hand-over would come after the
    // other window took the keys and take them back.
    ASSERT_TRUE(d.waitUntil([&] { return top->isActiveWindow(); })) << "the form comes up with the keys";
    // The pointer left over the other program's window, which takes the keys as it comes; the
    // user then brings the form back to the front, the pointer where it was.
    keyboard.movePointer(other.middle(keyboard.display()));
    ASSERT_TRUE(waitSteady(d, [&] { return keyboard.focus() == other.window(); }))
        << "the other program's window takes the keys as the pointer comes";
    for (const PopupCase& c : cases) {
      SCOPED_TRACE(c.what);
      d.gui([&] {
        c.prepare();
        c.takesKeys()->setFocus();
        top->activateWindow();
      });
      ASSERT_TRUE(waitSteady(d, [&] {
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

// An X server of the test's own, its number in DISPLAY while it runs: a window manager of the
// test's own is the only one there.
class OwnDisplay {
 public:
  OwnDisplay() {
    int fds[2];
    if (::pipe(fds) != 0) return;
    m_pid = ::fork();
    if (m_pid == 0) {
      ::close(fds[0]);
      const std::string fd = std::to_string(fds[1]);
      ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-r",
               static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(fds[1]);
    std::string number;
    char c = 0;
    while (m_pid > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(fds[0]);
    if (number.empty()) return;
    const char* was = std::getenv("DISPLAY");
    m_was = was ? was : "";
    ::setenv("DISPLAY", (":" + number).c_str(), 1);
    m_ok = true;
  }
  ~OwnDisplay() {
    if (m_ok) ::setenv("DISPLAY", m_was.c_str(), 1);
    if (m_pid > 0) {
      ::kill(m_pid, SIGTERM);
      ::waitpid(m_pid, nullptr, 0);
    }
  }
  bool ok() const { return m_ok; }

 private:
  pid_t m_pid = -1;
  bool m_ok = false;
  std::string m_was;
};

// A window manager whose focus follows the pointer, slow to come to the program's request for the
// keys (jwm on a busy machine came to it tens of milliseconds after the completer's list went): a
// key typed while the keys are at the other program's window, the request not yet done, goes into
// the form all the same, and so do the keys after it. Once the window manager has come to the
// request, the form no longer keeps the keys: the pointer moved into the other window hands them
// to it. A suite of its own: its process opens its windows on a display of its own.
TEST(X11PointerFocusSlowWindowManager, AKeyTypedBeforeTheWindowManagerGivesTheKeysBackGoesIntoTheForm) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  ASSERT_TRUE(QCoreApplication::instance() == nullptr)
      << "the toolkit is on another display already: run the suite in a process of its own";
  OwnDisplay display;
  ASSERT_TRUE(display.ok()) << "Xvfb started";
  ::setenv("QT_QPA_PLATFORM", "xcb", 1);
  ov::ui::test::application();
  PointerFocusedWindow other(640, 300, 300, 300, true);
  Keyboard keyboard;
  ASSERT_TRUE(other.ok() && keyboard.ok());
  QWidget* top = nullptr;
  QLineEdit* name = nullptr;
  runScript([&](Driver& d) {
    d.gui([&] {
      ov::ui::detail::installInputFilter();
      top = new QWidget;
      top->setWindowTitle("Form");
      name = new QLineEdit(top);
      name->setCompleter(new QCompleter(QStringList{"alpha", "alpine"}, name));
      (new QVBoxLayout(top))->addWidget(name);
      top->setGeometry(60, 60, 320, 120);
      top->show();
    });
    const auto typed = [&] {
      QString t;
      d.gui([&] { t = name->text(); });
      return t.toStdString();
    };
    keyboard.movePointer(other.middle(keyboard.display()));
    ASSERT_TRUE(waitSteady(d, [&] { return keyboard.focus() == other.window(); }))
        << "the other program's window takes the keys as the pointer comes";
    d.gui([&] {
      name->setFocus();
      top->activateWindow();
    });
    const auto form = static_cast<::Window>(top->winId());
    ASSERT_TRUE(waitSteady(d, [&] { return top->isActiveWindow() && keyboard.focus() == form; }))
        << "the form has the keys";

    other.holdRequests(true);
    keyboard.press({XK_a, XK_l});
    ASSERT_TRUE(d.waitUntil([&] { return QApplication::activePopupWidget() != nullptr; }))
        << "the list of the names that begin with \"al\" comes";
    keyboard.press({XK_x});
    ASSERT_TRUE(d.waitUntil([&] { return QApplication::activePopupWidget() == nullptr; })) << "the list goes";
    ASSERT_TRUE(d.waitUntil([&] { return keyboard.focus() == other.window(); }))
        << "as the list let the pointer go, the window manager handed the keys to the window under it";
    keyboard.press({XK_y});
    EXPECT_TRUE(d.waitUntil([&] { return name->text() == "alxy" || other.keys() > 0; }));
    EXPECT_EQ(other.keys(), 0) << "the key typed before the window manager gave the keys back went to the other "
                                  "program's window; the form holds "
                               << typed();

    other.holdRequests(false);
    ASSERT_TRUE(d.waitUntil([&] { return keyboard.focus() == form; })) << "the window manager gives the keys back";
    keyboard.press({XK_z});
    EXPECT_TRUE(d.waitUntil([&] { return name->text() == "alxyz"; })) << "the form holds " << typed();
    EXPECT_EQ(other.keys(), 0) << "the other program's window got none of the keys";

    // The user goes to the other window: it gets the keys.
    keyboard.movePointer({1100, 900});
    keyboard.movePointer(other.middle(keyboard.display()));
    ASSERT_TRUE(waitSteady(d, [&] { return keyboard.focus() == other.window(); }))
        << "the other program's window takes the keys as the pointer comes";
    keyboard.press({XK_w});
    EXPECT_TRUE(d.waitUntil([&] { return other.keys() == 1; })) << "the key went into the other program's window";
    EXPECT_EQ(typed(), "alxyz") << "the form took no key typed into the other window";
    d.gui([&] { delete top; });
  });
}

// The program brings its window forward for a box of its own while the user types into another
// program's window, which the window comes over, under the pointer resting there: the keys stay
// with the other program. Once the pointer has left the window and come back, the window takes
// them as any window does.
TEST(X11PointerFocus, AWindowRaisedUnderThePointerLeavesTheKeysWhereTheUserTypes) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  ::setenv("QT_QPA_PLATFORM", "xcb", 1);
  ov::ui::test::application();
  Keyboard keyboard;
  ASSERT_TRUE(keyboard.ok());
  QWidget* top = nullptr;
  QLineEdit* entry = nullptr;
  runScript([&](Driver& d) {
    d.gui([&] {
      top = new QWidget;
      top->setWindowTitle("Frame");
      entry = new QLineEdit(top);
      (new QVBoxLayout(top))->addWidget(entry);
      top->setGeometry(60, 60, 500, 400);
      top->show();
    });
    ASSERT_TRUE(d.waitUntil([&] { return top->isActiveWindow(); })) << "the frame shows with the keys";
    // The other program's window opens over the frame's middle; the pointer rests in it.
    PointerFocusedWindow other(250, 200, 300, 300);
    ASSERT_TRUE(other.ok());
    other.follow(static_cast<::Window>(top->winId()));
    // Asked again where the window manager put it back under the frame (it may keep a window
    // that maps while another has the keys under that one).
    bool otherHasKeys = false;
    for (int attempt = 0; attempt < 3 && !otherHasKeys; ++attempt) {
      keyboard.activate(other.window());
      keyboard.movePointer(other.middle(keyboard.display()));
      otherHasKeys = waitSteady(d, [&] {
        return keyboard.focus() == other.window() && QGuiApplication::applicationState() != Qt::ApplicationActive;
      });
    }
    ASSERT_TRUE(otherHasKeys) << "the other program has the keys";
    d.gui([&] { ov::ui::raiseLeavingKeys(top); });
    const int marks = other.marks();
    keyboard.mark(other.window());
    ASSERT_TRUE(d.waitUntil([&] { return other.marks() > marks; }));
    keyboard.press({XK_y, XK_z});
    EXPECT_TRUE(d.waitUntil([&] { return other.keys() == 2; })) << "the keys went on into the other program";
    d.gui([&] { EXPECT_EQ(entry->text(), QString()) << "the frame took none"; });
    // Away and back: the frame, under the pointer again, takes the keys.
    keyboard.movePointer({1100, 900});
    ASSERT_TRUE(d.waitUntil([&] { return !(top->windowHandle()->flags() & Qt::WindowDoesNotAcceptFocus); }))
        << "the pointer gone, the frame takes the keys again when offered";
    // As the X server has it, which the window manager reads as the pointer comes in: the toolkit
    // sends the change at its next turn, and a pointer that came first met a frame that took no keys.
    const auto frame = static_cast<::Window>(top->winId());
    ASSERT_TRUE(d.waitUntil([&] {
      XWMHints* hints = XGetWMHints(keyboard.display(), frame);
      const bool takes = !hints || !(hints->flags & InputHint) || hints->input;
      if (hints) XFree(hints);
      return takes;
    })) << "the frame's hints say it takes the keys";
    keyboard.movePointer({100, 100});
    EXPECT_TRUE(d.waitUntil([&] { return keyboard.focus() == static_cast<::Window>(top->winId()); }))
        << "the frame takes the keys as the pointer comes into it";
    d.gui([&] { entry->setFocus(); });
    keyboard.press({XK_a, XK_b});
    EXPECT_TRUE(d.waitUntil([&] { return entry->text() == "ab"; })) << "typed into the frame";
    d.gui([&] { delete top; });
  });
}

// A program that asks for a file before any window of its own has opened (a companion's import
// asks for its file first): the dialog is a window of its own, not one that stands for windows the
// program never shows (the window manager would list it nowhere), and its list of matching names,
// gone with the pointer resting on another program's window, leaves the keys in the dialog.
// A suite of its own: it runs in a process where nothing has opened a window before.
TEST(X11PointerFocusFirstDialog, AFileDialogAskedBeforeAnyWindowKeepsTheKeysAndStandsAlone) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  ::setenv("QT_QPA_PLATFORM", "xcb", 1);
  ::unsetenv("OV_UNATTENDED");  // the dialog itself is what is tried
  ov::ui::test::application();
  PointerFocusedWindow other(760, 560, 300, 300);  // beside the dialog, which is put at the top left
  Keyboard keyboard;
  ASSERT_TRUE(other.ok() && keyboard.ok());
  char pattern[] = "/tmp/ov_dialog_keys_XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::filesystem::path folder(pattern);
  for (const char* name : {"alpha.csv", "alpine.csv"}) std::ofstream(folder / name) << "a\n";

  // Outside the script: a check that ends the script early leaves the dialog to be answered after
  // it, and the answer is written here.
  std::optional<std::vector<std::string>> chosen;
  bool answered = false;
  runScript([&](Driver& d) {
    d.later([&] {
      chosen = ov::ui::host().fileDialog({"Import File", (folder / "").string(), {{"Import Files", "*.csv"}}});
      answered = true;
    });
    QFileDialog* dialog = nullptr;
    QLineEdit* name = nullptr;
    ASSERT_TRUE(d.waitUntil([&] {
      for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* f = qobject_cast<QFileDialog*>(top); f && f->isVisible()) dialog = f;
      auto* list = dialog ? dialog->findChild<QAbstractItemView*>("listView") : nullptr;
      return list && list->model()->rowCount(list->rootIndex()) == 2;
    }, 10s)) << "the dialog shows the folder's two files";
    d.gui([&] {
      name = dialog->findChild<QLineEdit*>("fileNameEdit");
      dialog->setGeometry(40, 60, 560, 400);  // wherever it opened (it keeps the size it was left at)
    });
    // Answered whatever the checks find, so that the script ends.
    struct Cancel {
      Driver& d;
      QPointer<QFileDialog> dialog;
      ~Cancel() { d.gui([&] { if (dialog) dialog->reject(); }); }
    } cancel{d, dialog};
    ASSERT_NE(name, nullptr);
    const auto own = static_cast<::Window>(dialog->winId());
    ::Window owner = 0;
    EXPECT_FALSE(XGetTransientForHint(keyboard.display(), own, &owner))
        << "the dialog stands for no other window (transient for " << owner << ")";

    // The pointer rests on the other program's window, which takes the keys as it comes (from
    // beside both windows); the user brings the dialog back to the front, the pointer where it was.
    // The window manager hands the dialog the keys as it shows it, on a busy machine seconds late:
    // after the pointer came into the other window, which lost them then (the keys were seen with
    // the dialog, the pointer over the other window). Where so, the pointer leaves and comes again,
    // as the user's hand does.
    bool otherHasKeys = false;
    for (int attempt = 0; attempt < 3 && !otherHasKeys; ++attempt) {
      keyboard.movePointer({700, 20});
      keyboard.movePointer(other.middle(keyboard.display()));
      otherHasKeys = waitSteady(d, [&] { return keyboard.focus() == other.window(); });
    }
    ASSERT_TRUE(otherHasKeys)
        << "the other program's window takes the keys as the pointer comes: the keys are with " << keyboard.focus()
        << " (the other program's window " << other.window() << ", the dialog " << own << "), the pointer over "
        << keyboard.pointerWindow();
    keyboard.activate(own);
    ASSERT_TRUE(waitSteady(d, [&] { return keyboard.focus() == own && name->hasFocus(); }))
        << "the dialog's name has the keys";
    keyboard.press({XK_a, XK_l});
    ASSERT_TRUE(d.waitUntil([&] { return QApplication::activePopupWidget() != nullptr; }))
        << "the list of the names that begin with \"al\" comes";
    keyboard.press({XK_x});
    ASSERT_TRUE(d.waitUntil([&] { return QApplication::activePopupWidget() == nullptr; })) << "the list goes";
    const int marks = other.marks();
    keyboard.mark(other.window());
    ASSERT_TRUE(d.waitUntil([&] { return other.marks() > marks; }));
    keyboard.press({XK_y, XK_z});
    EXPECT_TRUE(d.waitUntil([&] { return name->text() == "alxyz"; }))
        << "typed after the list went, the keys went into the dialog: it holds "
        << [&] { QString t; d.gui([&] { t = name->text(); }); return t.toStdString(); }();
    EXPECT_EQ(other.keys(), 0) << "the other program's window got none of the keys";
    d.gui([&] { dialog->reject(); });
    ASSERT_TRUE(d.waitUntil([&] { return answered; }));
    EXPECT_FALSE(chosen.has_value()) << "cancelled, the dialog gives no file";
  });
  std::filesystem::remove_all(folder);
}

}  // namespace
