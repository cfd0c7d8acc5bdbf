// frame_ping WINDOW: asks a top-level window's program, again and again, whether its event loop
// answers, as a window manager does: a _NET_WM_PING client message sent to the window, which the
// program's toolkit answers by sending it back to the root window from its GUI thread once that
// thread takes its X events. One ping is out at a time; each answer prints the monotonic time it
// came (seconds, CLOCK_MONOTONIC, as Python's time.monotonic()) on a line of its own, and the
// next ping goes 5 ms later. Ends when stdout closes, or with exit code 2 when the display or the
// window is gone. bench/frame_gaps.py reads the lines.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace {

double monotonic() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

bool g_windowGone = false;
int onXError(Display*, XErrorEvent* e) {
  if (e->error_code == BadWindow) g_windowGone = true;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: frame_ping WINDOW (an X window id, decimal or 0x...)\n");
    return 2;
  }
  const Window target = std::strtoul(argv[1], nullptr, 0);
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) {
    std::fprintf(stderr, "frame_ping: no display\n");
    return 2;
  }
  XSetErrorHandler(onXError);
  const Window root = DefaultRootWindow(dpy);
  const Atom protocols = XInternAtom(dpy, "WM_PROTOCOLS", False);
  const Atom ping = XInternAtom(dpy, "_NET_WM_PING", False);
  // The toolkit sends the answer to the root window for the clients that watch its structure (and
  // for the window manager, which redirects its children's).
  XSelectInput(dpy, root, StructureNotifyMask);
  const int fd = ConnectionNumber(dpy);
  for (unsigned long stamp = 1;; ++stamp) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = target;
    e.xclient.message_type = protocols;
    e.xclient.format = 32;
    e.xclient.data.l[0] = long(ping);
    e.xclient.data.l[1] = long(stamp);  // a timestamp for the protocol; here the ping's number
    e.xclient.data.l[2] = long(target);
    XSendEvent(dpy, target, False, NoEventMask, &e);
    XSync(dpy, False);
    if (g_windowGone) return 2;
    for (bool answered = false; !answered;) {
      while (!answered && XPending(dpy)) {
        XEvent r;
        XNextEvent(dpy, &r);
        answered = r.type == ClientMessage && r.xclient.message_type == protocols &&
                   Atom(r.xclient.data.l[0]) == ping && static_cast<unsigned long>(r.xclient.data.l[1]) == stamp;
      }
      if (answered) break;
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 1000) < 0 && errno != EINTR) return 2;
      if (p.revents & (POLLHUP | POLLERR)) return 2;
    }
    if (std::printf("%.6f\n", monotonic()) < 0 || std::fflush(stdout) != 0) return 0;
    ::usleep(5000);
  }
}
