#include "platform/ui/detail/map_watch.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>
#include <xcb/xproto.h>

#include <cstdlib>
#include <cstring>

namespace ov::ui::detail {
namespace {

// A window manager frames a new window within a fraction of a second on a quiet machine; on a
// loaded one it can take many seconds, and the question asked meanwhile waits for it in its turn:
// asking early costs a request, never a second map.
int g_lookDelayMs = 2000;
constexpr int kAnswerStepMs = 100;     // how often the window manager's answer is looked for
constexpr int kAnswerWaitMs = 120000;  // one that has not answered by then is left alone
constexpr int kMapsAgain = 3;          // nor asked for ever, where it drops the map each time

xcb_connection_t* connection() {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return x11 ? x11->connection() : nullptr;
}

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
  xcb_intern_atom_reply_t* r =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
  const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
  std::free(r);
  return a;
}

xcb_get_property_reply_t* property(xcb_connection_t* c, xcb_window_t w, const char* name, uint32_t longs) {
  return xcb_get_property_reply(c, xcb_get_property(c, 0, w, atom(c, name), XCB_GET_PROPERTY_TYPE_ANY, 0, longs),
                                nullptr);
}

bool hasProperty(xcb_connection_t* c, xcb_window_t w, const char* name) {
  xcb_get_property_reply_t* r = property(c, w, name, 1);
  const bool has = r && r->type != XCB_ATOM_NONE;
  std::free(r);
  return has;
}

// Whether the window is withdrawn: unmapped, a child of the root, without the WM_STATE that a
// window manager gives every window it has taken (a minimised one among them). `root` is its root.
bool withdrawn(xcb_connection_t* c, xcb_window_t w, xcb_window_t& root) {
  xcb_get_window_attributes_reply_t* a = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr);
  const bool unmapped = a && a->map_state == XCB_MAP_STATE_UNMAPPED && !a->override_redirect;
  std::free(a);
  if (!unmapped) return false;
  xcb_query_tree_reply_t* t = xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr);
  const bool underRoot = t && t->parent == t->root;
  if (t) root = t->root;
  std::free(t);
  return underRoot && !hasProperty(c, w, "WM_STATE");
}

// Whether a window manager runs that says it answers a request for a window's frame extents.
bool managerAnswers(xcb_connection_t* c, xcb_window_t root) {
  if (!hasProperty(c, root, "_NET_SUPPORTING_WM_CHECK")) return false;
  const xcb_atom_t wanted = atom(c, "_NET_REQUEST_FRAME_EXTENTS");
  xcb_get_property_reply_t* r = property(c, root, "_NET_SUPPORTED", 4096);
  bool found = false;
  if (r && r->format == 32) {
    const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(r));
    for (int i = 0, n = xcb_get_property_value_length(r) / 4; i < n && !found; ++i) found = atoms[i] == wanted;
  }
  std::free(r);
  return found;
}

class MapWatch : public QObject {
 public:
  static constexpr const char* kName = "ovMapWatch";

  explicit MapWatch(QWidget* top) : QObject(top), m_top(top) {
    setObjectName(kName);
    m_step.setSingleShot(true);
    QObject::connect(&m_step, &QTimer::timeout, this, [this] { m_asked ? lookForAnswer() : look(); });
  }

  ~MapWatch() override {
    if (xcb_connection_t* c = connection(); c && m_probe != XCB_WINDOW_NONE) {
      xcb_destroy_window(c, m_probe);
      xcb_flush(c);
    }
  }

  // From the start: the window was shown (again).
  void restart() {
    m_asked = false;
    m_maps = 0;
    m_step.start(g_lookDelayMs);
  }

 private:
  bool waitsForScreen() const {
    return m_top->isVisible() && m_top->windowHandle() && !m_top->windowHandle()->isExposed();
  }

  void look() {
    xcb_connection_t* c = connection();
    const auto w = static_cast<xcb_window_t>(m_top->internalWinId());
    xcb_window_t root = XCB_WINDOW_NONE;
    if (!c || !w || !waitsForScreen() || !withdrawn(c, w, root) || !managerAnswers(c, root)) return;
    if (m_probe == XCB_WINDOW_NONE) {
      m_probe = xcb_generate_id(c);
      xcb_create_window(c, XCB_COPY_FROM_PARENT, m_probe, root, -10, -10, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                        XCB_COPY_FROM_PARENT, 0, nullptr);
    }
    // The answer is the property set anew: one left from an earlier question would read as one.
    xcb_delete_property(c, m_probe, atom(c, "_NET_FRAME_EXTENTS"));
    xcb_client_message_event_t ev{};
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = m_probe;
    ev.type = atom(c, "_NET_REQUEST_FRAME_EXTENTS");
    xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&ev));
    xcb_flush(c);
    m_asked = true;
    m_since.start();
    m_step.start(kAnswerStepMs);
  }

  // The window manager handles its requests in the order they came: once it has answered, it has
  // seen the map sent before, and the window is framed by now unless it let the map drop.
  void lookForAnswer() {
    xcb_connection_t* c = connection();
    const auto w = static_cast<xcb_window_t>(m_top->internalWinId());
    if (!c || !w || !waitsForScreen()) return;
    if (!hasProperty(c, m_probe, "_NET_FRAME_EXTENTS")) {
      if (m_since.elapsed() < kAnswerWaitMs) m_step.start(kAnswerStepMs);
      return;
    }
    m_asked = false;
    xcb_window_t root = XCB_WINDOW_NONE;
    if (!withdrawn(c, w, root)) return;
    xcb_map_window(c, w);
    xcb_flush(c);
    if (++m_maps < kMapsAgain) m_step.start(g_lookDelayMs);
  }

  QWidget* m_top;  // its parent
  // A window of the watch's own, never shown, that the window manager is asked about: the window
  // watched is not, so that the extents the window manager sets on it as it frames it are never
  // taken away; nor is one shared, so that an answer is the answer to this watch's question.
  xcb_window_t m_probe = XCB_WINDOW_NONE;
  QTimer m_step;
  QElapsedTimer m_since;
  bool m_asked = false;
  int m_maps = 0;
};

}  // namespace

void watchMap(QWidget* top) {
  if (!top || !top->isWindow() || !connection()) return;
  const Qt::WindowType type = top->windowType();
  if ((type != Qt::Window && type != Qt::Dialog && type != Qt::Sheet && type != Qt::Tool) ||
      (top->windowFlags() & Qt::BypassWindowManagerHint))
    return;
  auto* watch = dynamic_cast<MapWatch*>(top->findChild<QObject*>(MapWatch::kName, Qt::FindDirectChildrenOnly));
  if (!watch) watch = new MapWatch(top);
  watch->restart();
}

void setMapLookDelayForTest(int ms) { g_lookDelayMs = ms; }

}  // namespace ov::ui::detail
