// e2e_stack: the X server's own stacking of the screen's windows, as the user sees them.
//
//   e2e_stack
//
// Prints one JSON line per mapped child of the root window, lowest first (the order XQueryTree
// gives, which is the server's stacking order): the child ("frame", a window manager's frame or
// a window it does not frame), the client window it holds ("client", 0 when it holds none: the
// window manager's own windows, menus and tooltips), the client's window types ("types",
// _NET_WM_WINDOW_TYPE atom names), its states ("states", _NET_WM_STATE), its class and its title,
// and whether the window manager lists it among the clients it manages ("managed",
// _NET_CLIENT_LIST: a program's window, not a panel of the window manager's own).
// Needs DISPLAY; exit code 0 when the tree was read.
#include <cstdio>
#include <string>

#include "stack_list.h"

namespace {

int ignoreErrors(Display*, XErrorEvent*) { return 0; }

}  // namespace

int main() {
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    std::fprintf(stderr, "e2e_stack: cannot open the display\n");
    return 1;
  }
  XSetErrorHandler(ignoreErrors);  // a window may go while it is read
  std::string out;
  if (!e2e::stacking::records(d, out)) {
    std::fprintf(stderr, "e2e_stack: cannot read the root's children\n");
    XCloseDisplay(d);
    return 1;
  }
  std::fputs(out.c_str(), stdout);
  XCloseDisplay(d);
  return 0;
}
