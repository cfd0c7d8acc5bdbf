// The window list, focus and typing on a display without a window manager: a private Xvfb of
// this test program, so the fall-backs (the root's children, XSetInputFocus) are the ones used.
#include "platform/os/input.h"
#include "platform/os/window_list.h"

#include "platform/os/tests/support.h"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace ov::os {
namespace {

using test::Probe;
using test::waitUntil;

// Starts the private display before any test touches X, and stops it at the end.
class BareDisplay : public ::testing::Environment {
 public:
  void SetUp() override {
    // Without key auto-repeat: a release held up on a loaded machine would type the key again.
    m_server = std::make_unique<test::Child>(
        std::vector<std::string>{"Xvfb", "-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp", "-r"});
    std::string number;
    // A minute: on a busy machine, with the other suites' servers starting beside it, a start
    // took past ten seconds.
    ASSERT_TRUE(m_server->readLine(number, 60000)) << "Xvfb did not start";
    setenv("DISPLAY", (":" + number).c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);  // for the probe windows
  }
  void TearDown() override { m_server.reset(); }

 private:
  std::unique_ptr<test::Child> m_server;
};

const auto* const kDisplay = ::testing::AddGlobalTestEnvironment(new BareDisplay);

int indexOf(WindowId id) {
  auto list = listTopWindows();
  auto it = std::find_if(list.begin(), list.end(), [&](const TopWindow& w) { return w.id == id; });
  return it == list.end() ? -1 : static_cast<int>(it - list.begin());
}

TEST(BareX11, ListFocusTypeAndClose) {
  ASSERT_TRUE(haveDisplay());
  Probe a("Bare Alpha", 50, 50, 300, 200), b("Bare Beta", 400, 50, 300, 200);
  ASSERT_TRUE(a.ready() && b.ready());
  ASSERT_TRUE(waitUntil([&] { return isWindowVisible(a.id()) && isWindowVisible(b.id()); }));
  EXPECT_EQ(windowTitle(a.id()), "Bare Alpha");
  EXPECT_EQ(windowClass(b.id()), "os_test_helper");

  ASSERT_TRUE(bringToFront(a.id(), test::kFrontWaitMs));
  EXPECT_EQ(foregroundWindow(), a.id());
  EXPECT_LT(indexOf(a.id()), indexOf(b.id())) << "raised to the top";
  std::string line;
  ASSERT_TRUE(a.next("focus in", line));
  ASSERT_EQ(typeText("bare {x} é", a.id()), TypeResult::Typed);
  EXPECT_EQ(a.typedText("bare {x} é"), "bare {x} é");

  ASSERT_TRUE(bringToFront(b.id(), test::kFrontWaitMs));
  EXPECT_LT(indexOf(b.id()), indexOf(a.id()));
  EXPECT_EQ(typeText("no", a.id()), TypeResult::NotFocused);

  WindowRect r;
  ASSERT_TRUE(windowRect(b.id(), r));
  EXPECT_EQ(r.x, 400);  // no frame: the client's own place
  EXPECT_EQ(r.y, 50);
  EXPECT_EQ(r.width, 300);
  ASSERT_TRUE(moveMouseTo(r.x + 10, r.y + 10));
  EXPECT_EQ(windowUnderPointer(), b.id());

  ASSERT_TRUE(closeWindow(b.id()));
  EXPECT_TRUE(b.next("close", line));
  EXPECT_TRUE(waitUntil([&] { return indexOf(b.id()) < 0; }));
}

// A window manager that names the window it gave the keys a while after: asked to activate a
// window (_NET_ACTIVE_WINDOW), it moves the focus there at once and sets the root's
// _NET_ACTIVE_WINDOW `lag` later, as a busy one gets to the focus's coming only then. It leaves
// the display as it found it when it goes.
class SlowNamingManager {
 public:
  explicit SlowNamingManager(std::chrono::milliseconds lag) : m_lag(lag), m_dpy(XOpenDisplay(nullptr)) {
    if (!m_dpy) return;
    const Window root = DefaultRootWindow(m_dpy);
    m_check = XCreateSimpleWindow(m_dpy, root, -10, -10, 1, 1, 0, 0, 0);
    const Atom check = XInternAtom(m_dpy, "_NET_SUPPORTING_WM_CHECK", False);
    for (Window on : {root, m_check})
      XChangeProperty(m_dpy, on, check, XA_WINDOW, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&m_check), 1);
    XSelectInput(m_dpy, root, SubstructureNotifyMask);  // the activation requests sent to the root
    XSync(m_dpy, False);
    m_thread = std::thread([this] { serve(); });
  }
  ~SlowNamingManager() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
    if (!m_dpy) return;
    const Window root = DefaultRootWindow(m_dpy);
    XDeleteProperty(m_dpy, root, XInternAtom(m_dpy, "_NET_SUPPORTING_WM_CHECK", False));
    XDeleteProperty(m_dpy, root, XInternAtom(m_dpy, "_NET_ACTIVE_WINDOW", False));
    XDestroyWindow(m_dpy, m_check);
    XCloseDisplay(m_dpy);
  }
  SlowNamingManager(const SlowNamingManager&) = delete;
  SlowNamingManager& operator=(const SlowNamingManager&) = delete;
  bool ok() const { return m_dpy != nullptr; }

 private:
  void serve() {
    const Atom active = XInternAtom(m_dpy, "_NET_ACTIVE_WINDOW", False);
    while (!m_stop) {
      while (!m_stop && XPending(m_dpy) > 0) {
        XEvent ev;
        XNextEvent(m_dpy, &ev);
        if (ev.type != ClientMessage || ev.xclient.message_type != active) continue;
        Window w = ev.xclient.window;
        XSetInputFocus(m_dpy, w, RevertToParent, CurrentTime);
        XSync(m_dpy, False);
        for (auto until = std::chrono::steady_clock::now() + m_lag; !m_stop && std::chrono::steady_clock::now() < until;)
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        XChangeProperty(m_dpy, DefaultRootWindow(m_dpy), active, XA_WINDOW, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&w), 1);
        XSync(m_dpy, False);
      }
      pollfd in{ConnectionNumber(m_dpy), POLLIN, 0};
      (void)::poll(&in, 1, 50);
    }
  }

  std::chrono::milliseconds m_lag;
  Display* m_dpy;
  Window m_check = 0;
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
};

// Under a window manager, a window brought to the front is by then the one it names active: a
// script's Set Focus is followed at once by steps that read the active window ([FOCUS], a
// window condition), and on a busy machine the manager names it a while after the keys came.
TEST(BareX11, BroughtToFrontIsNamedActiveByASlowWindowManager) {
  ASSERT_TRUE(haveDisplay());
  Probe a("Bare Gamma", 50, 50, 300, 200);
  ASSERT_TRUE(a.ready());
  ASSERT_TRUE(waitUntil([&] { return isWindowVisible(a.id()); }));
  SlowNamingManager manager(std::chrono::milliseconds(500));
  ASSERT_TRUE(manager.ok());
  ASSERT_TRUE(bringToFront(a.id(), test::kFrontWaitMs));
  EXPECT_EQ(foregroundWindow(), a.id()) << "the window manager had not named it active yet";
  EXPECT_TRUE(hasFocus(a.id()));
}

}  // namespace
}  // namespace ov::os
