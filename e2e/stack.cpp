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
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// A property that lists 32-bit values (atoms, windows).
std::vector<unsigned long> longs(Display* d, Window w, const char* property, Atom kind, long most = 64) {
  std::vector<unsigned long> found;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(d, w, XInternAtom(d, property, False), 0, most, False, kind, &type, &format, &count,
                         &after, &data) == Success &&
      data && format == 32) {
    auto* list = reinterpret_cast<unsigned long*>(data);
    found.assign(list, list + count);
  }
  if (data) XFree(data);
  return found;
}

std::vector<Atom> atoms(Display* d, Window w, const char* property) { return longs(d, w, property, XA_ATOM); }

std::string atomNames(Display* d, const std::vector<Atom>& list) {
  std::string out = "[";
  for (Atom a : list) {
    char* name = XGetAtomName(d, a);
    if (out.size() > 1) out += ",";
    out += quoted(name ? name : "");
    if (name) XFree(name);
  }
  return out + "]";
}

bool hasWmState(Display* d, Window w) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  const bool has = XGetWindowProperty(d, w, XInternAtom(d, "WM_STATE", False), 0, 2, False, AnyPropertyType, &type,
                                      &format, &count, &after, &data) == Success &&
                   type != None;
  if (data) XFree(data);
  return has;
}

// The client a root child holds: itself when it has WM_STATE, else the first descendant that has.
Window clientOf(Display* d, Window w, int depth = 0) {
  if (hasWmState(d, w)) return w;
  if (depth > 4) return 0;
  Window root = 0, parent = 0, *children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(d, w, &root, &parent, &children, &count)) return 0;
  Window found = 0;
  for (unsigned int i = 0; i < count && !found; ++i) found = clientOf(d, children[i], depth + 1);
  if (children) XFree(children);
  return found;
}

std::string text(Display* d, Window w) {
  XTextProperty prop{};
  std::string out;
  Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(d, w, XInternAtom(d, "_NET_WM_NAME", False), 0, 256, False, utf8, &type, &format, &count,
                         &after, &data) == Success &&
      data && count) {
    out.assign(reinterpret_cast<char*>(data), count);
  } else if (XGetWMName(d, w, &prop) && prop.value) {
    out.assign(reinterpret_cast<char*>(prop.value), prop.nitems);
  }
  if (data) XFree(data);
  if (prop.value) XFree(prop.value);
  return out;
}

int ignoreErrors(Display*, XErrorEvent*) { return 0; }

}  // namespace

int main() {
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    std::fprintf(stderr, "e2e_stack: cannot open the display\n");
    return 1;
  }
  XSetErrorHandler(ignoreErrors);  // a window may go while it is read
  XGrabServer(d);                  // one consistent picture
  Window root = 0, parent = 0, *children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count)) {
    XUngrabServer(d);
    std::fprintf(stderr, "e2e_stack: cannot read the root's children\n");
    return 1;
  }
  const std::vector<unsigned long> managed = longs(d, DefaultRootWindow(d), "_NET_CLIENT_LIST", XA_WINDOW, 4096);
  for (unsigned int i = 0; i < count; ++i) {
    XWindowAttributes a{};
    if (!XGetWindowAttributes(d, children[i], &a) || a.map_state != IsViewable) continue;
    const Window client = clientOf(d, children[i]);
    XClassHint hint{};
    std::string cls;
    if (client && XGetClassHint(d, client, &hint)) {
      cls = hint.res_class ? hint.res_class : "";
      if (hint.res_name) XFree(hint.res_name);
      if (hint.res_class) XFree(hint.res_class);
    }
    std::printf("{\"frame\": %lu, \"client\": %lu, \"override\": %s, \"x\": %d, \"y\": %d, \"w\": %d, \"h\": %d, "
                "\"managed\": %s, \"types\": %s, \"states\": %s, \"class\": %s, \"title\": %s}\n",
                children[i], client, a.override_redirect ? "true" : "false", a.x, a.y, a.width, a.height,
                client && std::find(managed.begin(), managed.end(), client) != managed.end() ? "true" : "false",
                client ? atomNames(d, atoms(d, client, "_NET_WM_WINDOW_TYPE")).c_str() : "[]",
                client ? atomNames(d, atoms(d, client, "_NET_WM_STATE")).c_str() : "[]", quoted(cls).c_str(),
                quoted(client ? text(d, client) : "").c_str());
  }
  if (children) XFree(children);
  XUngrabServer(d);
  XCloseDisplay(d);
  return 0;
}
