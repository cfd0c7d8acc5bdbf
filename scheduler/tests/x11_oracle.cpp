// Answers of the X server itself for the X11 script tests, kept apart from the headers of the
// program (Xlib's macros clash with their names).
#include <X11/XKBlib.h>
#include <X11/Xlib.h>

#include <chrono>
#include <thread>

namespace ov::scheduler {

// Caps Lock as the keyboard's indicators show it.
bool capsLockLit() {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return false;
  unsigned state = 0;
  XkbGetIndicatorState(d, XkbUseCoreKbd, &state);
  XCloseDisplay(d);
  return (state & 1) != 0;
}

// Waits until the window manager has handled every event the X server gave it before this call:
// it answers a request for a window's frame extents in turn, after those. False when it gave no
// answer within ten seconds (no window manager, or one that does not answer such requests).
bool windowManagerCaughtUp() {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return false;
  const Window root = DefaultRootWindow(d);
  const Window probe = XCreateSimpleWindow(d, root, -10, -10, 1, 1, 0, 0, 0);
  XSelectInput(d, probe, PropertyChangeMask);
  const Atom extents = XInternAtom(d, "_NET_FRAME_EXTENTS", False);
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.display = d;
  e.xclient.window = probe;
  e.xclient.message_type = XInternAtom(d, "_NET_REQUEST_FRAME_EXTENTS", False);
  e.xclient.format = 32;
  XSendEvent(d, root, False, SubstructureNotifyMask | SubstructureRedirectMask, &e);
  XSync(d, False);
  bool answered = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!answered && std::chrono::steady_clock::now() < deadline) {
    while (!answered && XCheckWindowEvent(d, probe, PropertyChangeMask, &e))
      answered = e.xproperty.atom == extents;
    if (!answered) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  XDestroyWindow(d, probe);
  XCloseDisplay(d);
  return answered;
}

}  // namespace ov::scheduler
