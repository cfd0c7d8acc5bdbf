// The top-level client window that holds X's input focus, as the journeys' tools read it.
#pragma once

#include <X11/Xlib.h>

namespace e2e {

inline bool hasWmState(Display* display, Window window) {
  const Atom wmState = XInternAtom(display, "WM_STATE", False);
  Atom type = None;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  const int status =
      XGetWindowProperty(display, window, wmState, 0, 0, False, AnyPropertyType, &type, &format, &items, &after, &data);
  if (data) XFree(data);
  return status == Success && type != None;
}

// The focused window or the nearest of its parents with WM_STATE; 0 when none does (the focus on
// the root or nowhere).
inline Window focusedClient(Display* display) {
  Window window = None;
  int revert = 0;
  XGetInputFocus(display, &window, &revert);
  const Window root = DefaultRootWindow(display);
  while (window != None && window != PointerRoot && window != root) {
    if (hasWmState(display, window)) return window;
    Window rootReturn = None, parent = None;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, window, &rootReturn, &parent, &children, &count)) return 0;
    if (children) XFree(children);
    window = parent;
  }
  return 0;
}

}  // namespace e2e
