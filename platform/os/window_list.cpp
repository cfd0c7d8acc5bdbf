/*
 * Finds, describes and steers other programs' X windows through Xlib calls and the properties that
 * clients and window managers publish. The public functions that need X fetch the shared
 * XConnection first and give an empty, zero, -1 or false answer without one. With a window manager
 * they read its root properties and send it requests; listing, foreground and focus handling also
 * have a path that works without one. Requests are answered asynchronously, so functions with
 * waitMs poll the resulting state. Windows can vanish between two calls, which is why many queries
 * run inside an XErrorTrap.
 */
#include "platform/os/window_list.h"

#include "platform/os/detail/x_connection.h"
#include "platform/os/detail/x_text.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <deque>
#include <functional>
#include <thread>

namespace ov::os {

using detail::readLongProperty;
using detail::XConnection;
using detail::XErrorTrap;

namespace {

constexpr long kIconicState = 3;

// A text property as UTF-8, decoded by its type (x_text.h).
bool readText(XConnection& x, Window w, Atom property, std::string& out) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  XErrorTrap trap(x);
  // The length is counted in 32-bit units, so at most 65536 bytes are read and a longer text is
  // cut there.
  int rc = XGetWindowProperty(x.dpy(), w, property, 0, 16384, False, AnyPropertyType, &type, &format,
                              &count, &after, &data);
  bool found = false;
  // Text has format 8; with another format count would not be a number of bytes. An existing but
  // empty property still counts as found, with out empty.
  if (rc == Success && data && format == 8 && type != None) {
    detail::XTextType kind = detail::XTextType::Other;
    if (type == XA_STRING) kind = detail::XTextType::Latin1;
    else if (type == x.atom("UTF8_STRING")) kind = detail::XTextType::Utf8;
    else if (type == x.atom("COMPOUND_TEXT")) kind = detail::XTextType::CompoundText;
    out = detail::xTextToUtf8(std::string_view(reinterpret_cast<char*>(data), count), kind);
    found = true;
  }
  if (data) XFree(data);
  (void)trap.sync();  // the window may have gone meanwhile
  return found;
}

// The older WM_NAME is read only when _NET_WM_NAME is missing or not text; an empty _NET_WM_NAME
// wins and gives an empty title.
std::string title(XConnection& x, Window w) {
  std::string t;
  if (readText(x, w, x.atom("_NET_WM_NAME"), t)) return t;
  t.clear();
  readText(x, w, XA_WM_NAME, t);
  return t;
}

std::string className(XConnection& x, Window w) {
  std::string raw;
  if (!readText(x, w, XA_WM_CLASS, raw)) return {};
  // "instance\0class\0"
  size_t nul = raw.find('\0');
  // Without a separator the whole text serves as the class. Otherwise "xterm\0XTerm\0" has nul =
  // 5, the rest is "XTerm\0", and the cut at its zero leaves "XTerm".
  if (nul == std::string::npos) return raw;
  std::string cls = raw.substr(nul + 1);
  if (size_t end = cls.find('\0'); end != std::string::npos) cls.resize(end);
  return cls;
}

// The state is the first number of WM_STATE. -1 means the property is missing; 0 is a real value
// (withdrawn), so callers that look for the property's presence test for >= 0.
long wmState(XConnection& x, Window w) {
  Atom wmStateAtom = x.atom("WM_STATE");
  auto v = readLongProperty(x, w, wmStateAtom, wmStateAtom);
  return v.empty() ? -1 : static_cast<long>(v[0]);
}

std::vector<Window> children(XConnection& x, Window w) {
  Window root = 0, parent = 0;
  Window* kids = nullptr;
  unsigned n = 0;
  std::vector<Window> out;
  XErrorTrap trap(x);
  if (XQueryTree(x.dpy(), w, &root, &parent, &kids, &n) && kids) out.assign(kids, kids + n);
  if (kids) XFree(kids);
  (void)trap.sync();
  return out;  // bottom to top
}

// Returns 0 when the window is gone, and also for the root, which has no parent. Loops that climb
// the tree rely on this to end.
Window parentOf(XConnection& x, Window w) {
  Window root = 0, parent = 0;
  Window* kids = nullptr;
  unsigned n = 0;
  XErrorTrap trap(x);
  Status ok = XQueryTree(x.dpy(), w, &root, &parent, &kids, &n);
  if (kids) XFree(kids);
  if (trap.sync() != 0 || !ok) return 0;
  return parent;
}

// The client window inside a frame: the frame itself or the first descendant with WM_STATE.
Window clientOf(XConnection& x, Window frame) {
  // The search goes level by level, so the client nearest the frame wins over a deeper window that
  // also carries WM_STATE. If there is none, the whole subtree is visited before the frame itself
  // is returned.
  if (wmState(x, frame) >= 0) return frame;
  std::deque<Window> queue{frame};
  while (!queue.empty()) {
    Window w = queue.front();
    queue.pop_front();
    for (Window c : children(x, w)) {
      if (wmState(x, c) >= 0) return c;
      queue.push_back(c);
    }
  }
  return frame;
}

// The root's child that holds `w`, or 0.
Window topAncestor(XConnection& x, Window w) {
  // With root > frame > client > input field, starting at the field climbs twice and returns the
  // frame. The root itself gives 0.
  while (w != 0 && w != x.root()) {
    Window parent = parentOf(x, w);
    if (parent == 0) return 0;
    if (parent == x.root()) return w;
    w = parent;
  }
  return 0;
}

bool netSupported(XConnection& x, const char* name) {
  auto list = readLongProperty(x, x.root(), x.atom("_NET_SUPPORTED"), XA_ATOM);
  Atom wanted = x.atom(name);
  for (unsigned long a : list)
    if (a == wanted) return true;
  return false;
}

// Sends a request in the form window managers expect: w is the window it concerns, while the event
// goes to the root, where the manager listens with these masks. Nothing is flushed here; the
// caller must do that, or the request may stay in Xlib's buffer.
void sendToRoot(XConnection& x, Window w, Atom type, long l0, long l1 = 0, long l2 = 0) {
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = w;
  ev.xclient.message_type = type;
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = l0;
  ev.xclient.data.l[1] = l1;
  ev.xclient.data.l[2] = l2;
  XSendEvent(x.dpy(), x.root(), False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
}

bool viewable(XConnection& x, Window w) {
  XWindowAttributes attrs;
  XErrorTrap trap(x);
  Status ok = XGetWindowAttributes(x.dpy(), w, &attrs);
  if (trap.sync() != 0 || !ok) return false;
  // IsViewable requires all ancestors to be mapped too, so a mapped client inside an unmapped
  // frame does not pass.
  return attrs.map_state == IsViewable;
}

}  // namespace

bool haveDisplay() { return XConnection::get() != nullptr; }

std::vector<TopWindow> listTopWindows() {
  std::vector<TopWindow> out;
  XConnection* x = XConnection::get();
  if (!x) return out;
  std::vector<Window> ids;  // topmost first
  if (x->hasWindowManager()) {
    auto stacking = readLongProperty(*x, x->root(), x->atom("_NET_CLIENT_LIST_STACKING"), XA_WINDOW);
    // This list is in mapping order, not stacking order, so after the reversal below the newest
    // window comes first instead of the topmost.
    if (stacking.empty())
      stacking = readLongProperty(*x, x->root(), x->atom("_NET_CLIENT_LIST"), XA_WINDOW);
    ids.assign(stacking.rbegin(), stacking.rend());
  } else {
    auto kids = children(*x, x->root());
    for (auto it = kids.rbegin(); it != kids.rend(); ++it) {
      XWindowAttributes attrs;
      XErrorTrap trap(*x);
      Status ok = XGetWindowAttributes(x->dpy(), *it, &attrs);
      if (trap.sync() != 0 || !ok) continue;
      if (attrs.override_redirect || attrs.c_class == InputOnly) continue;  // menus, tips, helpers
      // The child of the root may be only a frame; title and class sit on the client inside it.
      ids.push_back(clientOf(*x, *it));
    }
  }
  for (Window w : ids) {
    // The manager's list can still name a window that has just closed.
    if (!windowExists(w)) continue;
    out.push_back({w, title(*x, w), className(*x, w)});
  }
  return out;
}

// Walks the subtree depth first, parents before children and lower siblings first. For children A
// and B, where A holds A1, the stack is B, A; A is popped and A1 pushed, giving A, A1, B. The
// reversed pushes keep this order. Untitled windows are left out of the result, but their
// descendants are still searched.
std::vector<TopWindow> listChildWindows(WindowId window) {
  std::vector<TopWindow> out;
  XConnection* x = XConnection::get();
  if (!x || window == 0) return out;
  std::vector<Window> stack;
  auto kids = children(*x, window);
  stack.assign(kids.rbegin(), kids.rend());
  while (!stack.empty()) {
    Window w = stack.back();
    stack.pop_back();
    std::string t = title(*x, w);
    if (!t.empty()) out.push_back({w, t, className(*x, w)});
    auto grandKids = children(*x, w);
    stack.insert(stack.end(), grandKids.rbegin(), grandKids.rend());
  }
  return out;
}

bool windowExists(WindowId window) {
  XConnection* x = XConnection::get();
  if (!x || window == 0) return false;
  XWindowAttributes attrs;
  XErrorTrap trap(*x);
  Status ok = XGetWindowAttributes(x->dpy(), window, &attrs);
  return trap.sync() == 0 && ok;
}

std::string windowTitle(WindowId window) {
  XConnection* x = XConnection::get();
  return x && window ? title(*x, window) : std::string();
}

std::string windowClass(WindowId window) {
  XConnection* x = XConnection::get();
  return x && window ? className(*x, window) : std::string();
}

// Either sign is enough: the iconic WM_STATE or the _NET_WM_STATE_HIDDEN entry that the manager
// sets.
bool isWindowMinimized(WindowId window) {
  XConnection* x = XConnection::get();
  if (!x || window == 0) return false;
  if (wmState(*x, window) == kIconicState) return true;
  auto states = readLongProperty(*x, window, x->atom("_NET_WM_STATE"), XA_ATOM);
  for (unsigned long s : states)
    if (s == x->atom("_NET_WM_STATE_HIDDEN")) return true;
  return false;
}

// A minimized window counts as visible although it is usually unmapped; a withdrawn one does not.
bool isWindowVisible(WindowId window) {
  XConnection* x = XConnection::get();
  if (!x || window == 0) return false;
  if (viewable(*x, window)) return true;
  long state = wmState(*x, window);
  return state == kIconicState;
}

WindowId foregroundWindow() {
  XConnection* x = XConnection::get();
  if (!x) return 0;
  if (x->hasWindowManager()) {
    auto active = readLongProperty(*x, x->root(), x->atom("_NET_ACTIVE_WINDOW"), XA_WINDOW);
    return active.empty() ? 0 : active[0];
  }
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(x->dpy(), &focus, &revert);
  // Neither value is a window: None means no focus at all, PointerRoot that the focus follows the
  // pointer.
  if (focus == None || focus == PointerRoot) return 0;
  // The focus often sits on an inner input window, so the path goes up to the root's child and
  // then down again to the client. This way the id is of the same kind as those from
  // listTopWindows.
  Window top = topAncestor(*x, focus);
  return top ? clientOf(*x, top) : 0;
}

bool hasFocus(WindowId window) {
  XConnection* x = XConnection::get();
  if (!x || window == 0) return false;
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(x->dpy(), &focus, &revert);
  // Climbing from the focus window makes focus on any descendant count as focus on the window
  // itself.
  for (Window w = focus; w != 0 && w != PointerRoot && w != x->root(); w = parentOf(*x, w))
    if (w == window) return true;
  return false;
}

// True means that the window existed and any needed request was sent, not that it is already back
// on the screen. A window that is not minimized is left as it is.
bool restoreWindow(WindowId window) {
  XConnection* x = XConnection::get();
  if (!x || !windowExists(window)) return false;
  if (isWindowMinimized(window)) {
    // ICCCM: mapping an iconic client asks for the normal state.
    XMapWindow(x->dpy(), window);
    if (x->hasWindowManager()) {
      Atom state = x->atom("_NET_WM_STATE");
      sendToRoot(*x, window, state, 0 /* remove */, static_cast<long>(x->atom("_NET_WM_STATE_HIDDEN")));
    }
  }
  XFlush(x->dpy());
  return true;
}

// Polls about every 5 ms until the window is in front or waitMs has passed. Success is tested
// before the deadline, so with waitMs = 0 a window already in front still gives true; for another
// one only restoreWindow is done and the result is false.
bool bringToFront(WindowId window, int waitMs) {
  XConnection* x = XConnection::get();
  if (!x || !windowExists(window)) return false;
  restoreWindow(window);
  bool managed = x->hasWindowManager();
  auto start = std::chrono::steady_clock::now();
  auto deadline = start + std::chrono::milliseconds(waitMs);
  // Starting at the present time makes the first round ask at once; later requests are 100 ms
  // apart.
  auto nextAsk = start;
  bool forced = false;
  while (true) {
    // In front means shown and focused (an iconic window may keep the focus for a moment), and
    // with a window manager named active by it: what a script's next step reads as the active
    // window ([FOCUS], a window condition). The manager names it once it has seen the focus
    // come, on a busy machine a while after; where it ignored us and the focus was set here, the
    // focus alone counts.
    if (hasFocus(window) && viewable(*x, window) && !isWindowMinimized(window) &&
        (!managed || forced || foregroundWindow() == window))
      return true;
    auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return false;
    if (now >= nextAsk) {
      // Asked again now and then: a window manager ignores a window it does not manage yet.
      if (managed) {
        // Source 2 (a pager): the request comes from the user's side, so no focus-stealing guard.
        WindowId current = foregroundWindow();
        sendToRoot(*x, window, x->atom("_NET_ACTIVE_WINDOW"), 2, CurrentTime, static_cast<long>(current));
      } else {
        XMapRaised(x->dpy(), window);
      }
      XFlush(x->dpy());
      nextAsk = now + std::chrono::milliseconds(100);
    }
    // No window manager, or one that ignores the request: set the focus ourselves once the
    // window is on the screen.
    if (!forced && (!managed || now - start > std::chrono::milliseconds(waitMs / 2)) && viewable(*x, window)) {
      // With waitMs = 1000 a manager has 500 ms to react before this step; without one it runs as
      // soon as the window is viewable. XSetInputFocus fails with an error on a window that is not
      // viewable, and it may have been unmapped since the check, hence the trap.
      XErrorTrap trap(*x);
      XRaiseWindow(x->dpy(), window);
      XSetInputFocus(x->dpy(), window, RevertToParent, CurrentTime);
      // Only a focus change that the server accepted ends the attempts; after an error the next
      // round tries again.
      forced = trap.sync() == 0;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// Asks the window to close and does not wait. True means the request was sent; the program may
// still show a question or stay open. A client that lists WM_DELETE_WINDOW is asked directly,
// otherwise the manager is asked if it supports that. When neither way exists the result is false
// and the client is not killed.
bool closeWindow(WindowId window) {
  XConnection* x = XConnection::get();
  if (!x || !windowExists(window)) return false;
  Atom* protocols = nullptr;
  int count = 0;
  bool takesDelete = false;
  Atom deleteAtom = x->atom("WM_DELETE_WINDOW");
  {
    XErrorTrap trap(*x);
    if (XGetWMProtocols(x->dpy(), window, &protocols, &count)) {
      for (int i = 0; i < count; ++i)
        if (protocols[i] == deleteAtom) takesDelete = true;
    }
    if (protocols) XFree(protocols);
    (void)trap.sync();
  }
  if (takesDelete) {
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = window;
    ev.xclient.message_type = x->atom("WM_PROTOCOLS");
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(deleteAtom);
    ev.xclient.data.l[1] = CurrentTime;
    XErrorTrap trap(*x);
    XSendEvent(x->dpy(), window, False, NoEventMask, &ev);
    // The error check comes after the send, so a window that vanished in between gives false.
    return trap.sync() == 0;
  }
  if (x->hasWindowManager() && netSupported(*x, "_NET_CLOSE_WINDOW")) {
    sendToRoot(*x, window, x->atom("_NET_CLOSE_WINDOW"), CurrentTime, 2);
    XFlush(x->dpy());
    return true;
  }
  return false;
}

WindowId windowUnderPointer() {
  XConnection* x = XConnection::get();
  if (!x) return 0;
  Window root = 0, child = 0;
  int rx = 0, ry = 0, wx = 0, wy = 0;
  unsigned mask = 0;
  // child is the root's direct child under the pointer, usually a frame; it is 0 over the bare
  // desktop or when the pointer is on another screen.
  if (!XQueryPointer(x->dpy(), x->root(), &root, &child, &rx, &ry, &wx, &wy, &mask) || child == 0)
    return 0;
  return clientOf(*x, child);
}

// Gives the outer rectangle in root coordinates, with the manager's frame included when its size
// is published. On false, rect is left unchanged.
bool windowRect(WindowId window, WindowRect& rect) {
  XConnection* x = XConnection::get();
  if (!x || window == 0) return false;
  XWindowAttributes attrs;
  Window child = 0;
  int rx = 0, ry = 0;
  {
    XErrorTrap trap(*x);
    Status ok = XGetWindowAttributes(x->dpy(), window, &attrs);
    // The x and y in attrs are relative to the parent, often a frame, so the window's own corner
    // 0,0 is translated to the root instead.
    if (ok) XTranslateCoordinates(x->dpy(), window, x->root(), 0, 0, &rx, &ry, &child);
    if (trap.sync() != 0 || !ok) return false;
  }
  rect = {rx, ry, attrs.width, attrs.height};
  auto extents = readLongProperty(*x, window, x->atom("_NET_FRAME_EXTENTS"), XA_CARDINAL);
  // A client of 800 x 600 at 104,130 with extents 4, 4, 30, 4 becomes 808 x 634 at 100,100.
  if (extents.size() == 4) {  // left, right, top, bottom
    rect.x -= static_cast<int>(extents[0]);
    rect.y -= static_cast<int>(extents[2]);
    rect.width += static_cast<int>(extents[0] + extents[1]);
    rect.height += static_cast<int>(extents[2] + extents[3]);
  }
  return true;
}

namespace {

// Polls `done` until it holds or `waitMs` passed; the window manager answers asynchronously.
bool waitUntil(const std::function<bool()>& done, int waitMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  // The condition is tested before the deadline, so it is checked at least once even with waitMs =
  // 0.
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace

bool isThisMachine(std::string_view machine) {
  char buf[256] = {};
  // A name that is too long may come back without a terminator; the last byte, held back here,
  // stays zero and ends it.
  if (::gethostname(buf, sizeof buf - 1) != 0) return false;
  const std::string_view here(buf);
  // Host names compare without regard to case; a program may name the machine by its full name
  // ("box.example.org") where gethostname gives the short one ("box"), or the other way round.
  auto lower = [](std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
  };
  const std::string a = lower(machine), b = lower(here);
  if (a.empty() || b.empty()) return false;
  if (a == b || a == "localhost") return true;
  const std::string& shorter = a.size() < b.size() ? a : b;
  const std::string& longer = a.size() < b.size() ? b : a;
  // The dot keeps "box" from matching "boxer". The index is within range: two different names of
  // equal length fail starts_with, so longer really is longer when this is read.
  return longer.starts_with(shorter) && longer[shorter.size()] == '.';
}

long windowProcess(WindowId window) {
  XConnection* x = XConnection::get();
  if (!x || window == 0) return 0;
  const auto v = readLongProperty(*x, window, x->atom("_NET_WM_PID"), XA_CARDINAL);
  if (v.empty()) return 0;
  // The number is a process of the machine the program runs on (WM_CLIENT_MACHINE): the program
  // of a window shown here from another machine (ssh -X) is no process of this one, and the
  // process here that has its number is another program.
  std::string machine;
  // A window that does not name its machine passes, and its number is taken as one of this
  // machine.
  if (readText(*x, window, XA_WM_CLIENT_MACHINE, machine) && !isThisMachine(machine)) return 0;
  return static_cast<long>(v[0]);
}

// The count sets the size of the result and the names only fill it. With 4 desktops and
// "Web\0Mail\0" the result is "Web", "Mail", "", "". Names beyond the count are ignored.
std::vector<std::string> desktopNames() {
  XConnection* x = XConnection::get();
  if (!x || !x->hasWindowManager()) return {};
  const auto number = readLongProperty(*x, x->root(), x->atom("_NET_NUMBER_OF_DESKTOPS"), XA_CARDINAL);
  if (number.empty() || number[0] == 0) return {};
  std::vector<std::string> names(number[0]);
  std::string raw;
  if (readText(*x, x->root(), x->atom("_NET_DESKTOP_NAMES"), raw)) {
    // Zero-terminated UTF-8 names, in the workspaces' order.
    size_t i = 0, start = 0;
    while (i < names.size() && start < raw.size()) {
      size_t end = raw.find('\0', start);
      // The last name may come without its terminator.
      if (end == std::string::npos) end = raw.size();
      names[i++] = raw.substr(start, end - start);
      start = end + 1;
    }
  }
  return names;
}

int currentDesktop() {
  XConnection* x = XConnection::get();
  if (!x || !x->hasWindowManager()) return -1;
  const auto v = readLongProperty(*x, x->root(), x->atom("_NET_CURRENT_DESKTOP"), XA_CARDINAL);
  return v.empty() ? -1 : static_cast<int>(v[0]);
}

bool switchDesktop(int index, int waitMs) {
  XConnection* x = XConnection::get();
  // desktopNames is empty without a window manager, so every index is refused then. Unnamed
  // desktops still count, because its size comes from the number of desktops.
  if (!x || index < 0 || index >= static_cast<int>(desktopNames().size())) return false;
  if (currentDesktop() == index) return true;
  sendToRoot(*x, x->root(), x->atom("_NET_CURRENT_DESKTOP"), index, CurrentTime);
  XFlush(x->dpy());
  // False after the wait means only that the change was not seen in time; it may still follow.
  return waitUntil([&] { return currentDesktop() == index; }, waitMs);
}

bool showingDesktop() {
  XConnection* x = XConnection::get();
  if (!x || !x->hasWindowManager()) return false;
  const auto v = readLongProperty(*x, x->root(), x->atom("_NET_SHOWING_DESKTOP"), XA_CARDINAL);
  return !v.empty() && v[0] != 0;
}

bool showDesktop(bool show, int waitMs) {
  XConnection* x = XConnection::get();
  // A manager that does not announce this property would not be expected to answer, and the call
  // would only use up waitMs.
  if (!x || !x->hasWindowManager() || !netSupported(*x, "_NET_SHOWING_DESKTOP")) return false;
  if (showingDesktop() == show) return true;
  sendToRoot(*x, x->root(), x->atom("_NET_SHOWING_DESKTOP"), show ? 1 : 0);
  XFlush(x->dpy());
  return waitUntil([&] { return showingDesktop() == show; }, waitMs);
}

}  // namespace ov::os
