// The X server's own stacking of the screen's windows, as e2e_stack prints it and as the input
// server (e2e_input's "stack") answers it: one JSON record per mapped child of the root window,
// lowest first (see stack.cpp).
#pragma once

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace e2e::stacking {

inline std::string quoted(const std::string& text) {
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
inline std::vector<unsigned long> longs(Display* d, Window w, const char* property, Atom kind, long most = 64) {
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

inline std::vector<Atom> atoms(Display* d, Window w, const char* property) { return longs(d, w, property, XA_ATOM); }

inline std::string atomNames(Display* d, const std::vector<Atom>& list) {
  std::string out = "[";
  for (Atom a : list) {
    char* name = XGetAtomName(d, a);
    if (out.size() > 1) out += ",";
    out += quoted(name ? name : "");
    if (name) XFree(name);
  }
  return out + "]";
}

inline bool hasWmState(Display* d, Window w) {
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
inline Window clientOf(Display* d, Window w, int depth = 0) {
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

inline std::string text(Display* d, Window w) {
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

// The records, each ended by a newline, read under a server grab (one consistent picture); false
// when the root's children cannot be read. A window that goes while it is read is left out or
// read in part: the caller's error handler must let X errors pass.
inline bool records(Display* d, std::string& out) {
  XGrabServer(d);
  Window root = 0, parent = 0, *children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count)) {
    XUngrabServer(d);
    XFlush(d);
    return false;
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
    char place[256];
    std::snprintf(place, sizeof place, "{\"frame\": %lu, \"client\": %lu, \"override\": %s, \"x\": %d, \"y\": %d, "
                  "\"w\": %d, \"h\": %d, \"managed\": %s, ", children[i], client,
                  a.override_redirect ? "true" : "false", a.x, a.y, a.width, a.height,
                  client && std::find(managed.begin(), managed.end(), client) != managed.end() ? "true" : "false");
    out += place;
    out += "\"types\": " + (client ? atomNames(d, atoms(d, client, "_NET_WM_WINDOW_TYPE")) : std::string("[]"));
    out += ", \"states\": " + (client ? atomNames(d, atoms(d, client, "_NET_WM_STATE")) : std::string("[]"));
    out += ", \"class\": " + quoted(cls) + ", \"title\": " + quoted(client ? text(d, client) : "") + "}\n";
  }
  if (children) XFree(children);
  XUngrabServer(d);
  XFlush(d);
  return true;
}

}  // namespace e2e::stacking
