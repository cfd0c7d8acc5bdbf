// Answers of the X server itself for the X11 script tests, kept apart from the headers of the
// program (Xlib's macros clash with their names).
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <string>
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

struct FarWindow {
  Display* display = nullptr;
  Window window = 0;
};

// A window as a program of another machine shows it here (ssh -X): titled `title`, its machine
// `machine` (WM_CLIENT_MACHINE) and its process `pid` there (_NET_WM_PID); it takes the close
// request of its close box (WM_DELETE_WINDOW). On a display connection of its own.
FarWindow* openFarWindow(const std::string& title, const std::string& machine, long pid) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return nullptr;
  const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 60, 400, 260, 120, 0, 0, 0xffffff);
  XStoreName(d, w, title.c_str());
  char* name = const_cast<char*>(machine.c_str());
  XTextProperty text{};
  if (XStringListToTextProperty(&name, 1, &text)) {
    XSetWMClientMachine(d, w, &text);
    XFree(text.value);
  }
  const unsigned long number = static_cast<unsigned long>(pid);
  XChangeProperty(d, w, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&number), 1);
  Atom del = XInternAtom(d, "WM_DELETE_WINDOW", False);
  XSetWMProtocols(d, w, &del, 1);
  XMapWindow(d, w);
  XSync(d, False);
  return new FarWindow{d, w};
}

// Whether a close request (WM_DELETE_WINDOW) has come to the window by now.
bool farWindowAskedToClose(FarWindow* far) {
  if (!far) return false;
  XSync(far->display, False);
  const Atom protocols = XInternAtom(far->display, "WM_PROTOCOLS", False);
  const Atom del = XInternAtom(far->display, "WM_DELETE_WINDOW", False);
  XEvent e{};
  bool asked = false;
  while (XCheckTypedWindowEvent(far->display, far->window, ClientMessage, &e))
    asked = asked || (e.xclient.message_type == protocols && static_cast<Atom>(e.xclient.data.l[0]) == del);
  return asked;
}

void closeFarWindow(FarWindow* far) {
  if (!far) return;
  XDestroyWindow(far->display, far->window);
  XCloseDisplay(far->display);
  delete far;
}

}  // namespace ov::scheduler
