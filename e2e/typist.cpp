// e2e_typist: another program the user works in, for the journeys that try what the programs do
// while the user types and clicks elsewhere.
//
//   e2e_typist TITLE WIDTHxHEIGHT+X+Y
//
// A plain X window of class "typist" that writes every character typed into it to its standard
// output at once, and "<click>" for each button press. As a toolkit's window does, it tells the
// window manager the time of the user's last key or click in it (_NET_WM_USER_TIME), which is
// what a window manager's focus-stealing prevention weighs a new window against. Ends when the
// window manager closes it.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: e2e_typist TITLE WIDTHxHEIGHT+X+Y\n");
    return 2;
  }
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    std::fprintf(stderr, "e2e_typist: cannot open the display\n");
    return 1;
  }
  int x = 0, y = 0;
  unsigned int width = 400, height = 300;
  XParseGeometry(argv[2], &x, &y, &width, &height);
  const int screen = DefaultScreen(d);
  Window w = XCreateSimpleWindow(d, RootWindow(d, screen), x, y, width, height, 0, BlackPixel(d, screen),
                                 WhitePixel(d, screen));
  XStoreName(d, w, argv[1]);
  XClassHint cls{const_cast<char*>("typist"), const_cast<char*>("Typist")};
  XSizeHints size{};
  size.flags = USPosition | USSize;
  size.x = x;
  size.y = y;
  size.width = static_cast<int>(width);
  size.height = static_cast<int>(height);
  XWMHints hints{};
  hints.flags = InputHint | StateHint;
  hints.input = True;
  hints.initial_state = NormalState;
  XSetWMProperties(d, w, nullptr, nullptr, argv, argc, &size, &hints, &cls);
  Atom del = XInternAtom(d, "WM_DELETE_WINDOW", False);
  XSetWMProtocols(d, w, &del, 1);
  const long pid = getpid();
  XChangeProperty(d, w, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&pid), 1);
  const Atom userTime = XInternAtom(d, "_NET_WM_USER_TIME", False);
  XSelectInput(d, w, KeyPressMask | ButtonPressMask | ExposureMask | StructureNotifyMask);
  XMapWindow(d, w);
  XFlush(d);

  auto note = [&](Time t) {
    const long at = static_cast<long>(t);
    XChangeProperty(d, w, userTime, XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&at), 1);
  };
  for (;;) {
    XEvent e;
    XNextEvent(d, &e);
    if (e.type == KeyPress) {
      note(e.xkey.time);
      char buf[32];
      KeySym sym = 0;
      const int n = XLookupString(&e.xkey, buf, sizeof buf, &sym, nullptr);
      if (n > 0) {
        std::fwrite(buf, 1, static_cast<size_t>(n), stdout);
        std::fflush(stdout);
      }
    } else if (e.type == ButtonPress) {
      note(e.xbutton.time);
      std::fputs("<click>", stdout);
      std::fflush(stdout);
    } else if (e.type == ClientMessage && static_cast<Atom>(e.xclient.data.l[0]) == del) {
      break;
    } else if (e.type == DestroyNotify) {
      break;
    }
  }
  XCloseDisplay(d);
  return 0;
}
