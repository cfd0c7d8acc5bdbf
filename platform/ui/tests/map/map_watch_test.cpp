// A window whose map the window manager let drop: on a display of this test program's own, with a
// window manager of the test's that drops the first map request of every window, as openbox does
// when it finds an unmap queued for the window it is about to frame.
#include <gtest/gtest.h>

#include <QDialog>
#include <QTest>
#include <QWindow>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "platform/ui/detail/map_watch.h"
#include "platform/ui/detail/runtime_impl.h"
#include "platform/ui/testing/driver.h"

namespace {

// Xvfb on a display of its own, named in DISPLAY before the application connects.
class OwnDisplay : public ::testing::Environment {
 public:
  void SetUp() override {
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    m_pid = ::fork();
    ASSERT_GE(m_pid, 0);
    if (m_pid == 0) {
      ::dup2(out[1], 1);
      if (int quiet = ::open("/dev/null", O_WRONLY); quiet >= 0) ::dup2(quiet, 2);  // its notes on busy displays
      ::close(out[0]);
      ::close(out[1]);
      ::setpgid(0, 0);
      ::execlp("Xvfb", "Xvfb", "-displayfd", "1", "-screen", "0", "800x600x24", "-nolisten", "tcp", nullptr);
      ::_exit(127);
    }
    ::close(out[1]);
    std::string number;
    // A minute: on a busy machine, with other suites' servers starting beside it, a start took
    // past ten seconds.
    for (char ch = 0; number.empty() || ch != '\n';) {
      pollfd p{out[0], POLLIN, 0};
      ASSERT_GT(::poll(&p, 1, 60000), 0) << "Xvfb did not start";
      ASSERT_EQ(::read(out[0], &ch, 1), 1) << "Xvfb did not start";
      if (ch != '\n') number += ch;
    }
    ::close(out[0]);
    ::setenv("DISPLAY", (":" + number).c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
  }
  void TearDown() override {
    if (m_pid > 0) {
      ::kill(m_pid, SIGTERM);
      ::waitpid(m_pid, nullptr, 0);
    }
  }

 private:
  pid_t m_pid = -1;
};

const auto* const kDisplay = ::testing::AddGlobalTestEnvironment(new OwnDisplay);

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
  xcb_intern_atom_reply_t* r =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
  const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
  std::free(r);
  return a;
}

// A window manager that lets the first `drops` map requests of each window drop and takes the
// others (WM_STATE and the map, no frame); it answers requests for frame extents, as it says.
class DroppingManager {
 public:
  explicit DroppingManager(int drops) : m_drops(drops) {
    m_c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(m_c)) return;
    m_root = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data->root;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    if (xcb_generic_error_t* e =
            xcb_request_check(m_c, xcb_change_window_attributes_checked(m_c, m_root, XCB_CW_EVENT_MASK, &mask))) {
      std::free(e);
      return;
    }
    m_wmState = atom(m_c, "WM_STATE");
    m_extents = atom(m_c, "_NET_FRAME_EXTENTS");
    m_request = atom(m_c, "_NET_REQUEST_FRAME_EXTENTS");
    const xcb_window_t check = xcb_generate_id(m_c);
    xcb_create_window(m_c, 0, check, m_root, -1, -1, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0,
                      nullptr);
    xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, m_root, atom(m_c, "_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW,
                        32, 1, &check);
    xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, m_root, atom(m_c, "_NET_SUPPORTED"), XCB_ATOM_ATOM, 32, 1,
                        &m_request);
    xcb_flush(m_c);
    m_ready = true;
    m_thread = std::thread([this] { run(); });
  }
  ~DroppingManager() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
    xcb_disconnect(m_c);  // the root's redirect goes with it
  }
  bool ready() const { return m_ready; }
  int mapRequests(xcb_window_t w) {
    std::lock_guard lock(m_mutex);
    return m_requests[w];
  }

 private:
  void run() {
    while (!m_stop) {
      pollfd p{xcb_get_file_descriptor(m_c), POLLIN, 0};
      ::poll(&p, 1, 50);
      while (xcb_generic_event_t* e = xcb_poll_for_event(m_c)) {
        handle(e);
        std::free(e);
      }
      xcb_flush(m_c);
      if (xcb_connection_has_error(m_c)) return;
    }
  }
  void handle(xcb_generic_event_t* e) {
    switch (e->response_type & 0x7f) {
      case XCB_MAP_REQUEST: {
        const xcb_window_t w = reinterpret_cast<xcb_map_request_event_t*>(e)->window;
        int n;
        {
          std::lock_guard lock(m_mutex);
          n = ++m_requests[w];
        }
        if (n <= m_drops) return;
        const uint32_t normal[] = {1, 0};
        xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, w, m_wmState, m_wmState, 32, 2, normal);
        xcb_map_window(m_c, w);
        return;
      }
      case XCB_CONFIGURE_REQUEST: {
        auto* r = reinterpret_cast<xcb_configure_request_event_t*>(e);
        uint32_t values[7];
        int n = 0;
        const uint16_t m = r->value_mask;
        if (m & XCB_CONFIG_WINDOW_X) values[n++] = static_cast<uint32_t>(r->x);
        if (m & XCB_CONFIG_WINDOW_Y) values[n++] = static_cast<uint32_t>(r->y);
        if (m & XCB_CONFIG_WINDOW_WIDTH) values[n++] = r->width;
        if (m & XCB_CONFIG_WINDOW_HEIGHT) values[n++] = r->height;
        if (m & XCB_CONFIG_WINDOW_BORDER_WIDTH) values[n++] = r->border_width;
        if (m & XCB_CONFIG_WINDOW_SIBLING) values[n++] = r->sibling;
        if (m & XCB_CONFIG_WINDOW_STACK_MODE) values[n++] = r->stack_mode;
        xcb_configure_window(m_c, r->window, m, values);
        return;
      }
      case XCB_CLIENT_MESSAGE: {
        auto* m = reinterpret_cast<xcb_client_message_event_t*>(e);
        if (m->type != m_request) return;
        const uint32_t none[] = {0, 0, 0, 0};
        xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, m->window, m_extents, XCB_ATOM_CARDINAL, 32, 4, none);
        return;
      }
      default:
        return;
    }
  }

  const int m_drops;
  xcb_connection_t* m_c = nullptr;
  xcb_window_t m_root = 0;
  xcb_atom_t m_wmState = 0, m_extents = 0, m_request = 0;
  bool m_ready = false;
  std::atomic<bool> m_stop{false};
  std::mutex m_mutex;
  std::map<xcb_window_t, int> m_requests;
  std::thread m_thread;
};

TEST(MapWatch, DialogWhoseMapWasDroppedIsMappedAgain) {
  DroppingManager manager(1);
  ASSERT_TRUE(manager.ready()) << "the test's window manager could not take the display";
  ov::ui::test::application();
  ov::ui::detail::installInputFilter();
  ov::ui::detail::setMapLookDelayForTest(200);

  QDialog dialog;
  dialog.setWindowTitle("Select data directory");
  dialog.resize(300, 200);
  dialog.show();
  EXPECT_TRUE(QTest::qWaitFor([&] { return dialog.windowHandle()->isExposed(); }, 30000))
      << "the dialog reached the screen; map requests seen: " << manager.mapRequests(dialog.winId());
  EXPECT_EQ(manager.mapRequests(dialog.winId()), 2) << "asked once more, once the first was dropped";
}

}  // namespace
