// e2e_input: the user's keys and mouse, sent as X input events (XTest) by one process for a whole
// journey, in place of a process for each key, click and look.
//
//   e2e_input --serve
//
// Reads one command a line from stdin, its words separated by tabs, and answers each with one
// line on stdout: "ok[ WORDS]" once the X server has taken the events, or "no REASON" when the
// command could not be done; nothing was sent then (the harness does it another way).
//
//   key DELAY-MS COMBO...   each COMBO ("Return", "ctrl+a", "alt+F4") pressed and released in turn,
//                           modifiers first; names as X names keysyms, with ctrl, alt, shift,
//                           super and meta for the left-hand modifiers
//   type DELAY-MS HEX       the UTF-8 text whose bytes HEX spells, a key per character
//   move X Y [wm]           the pointer to X, Y, answered once it is there; with "wm" once the
//                           window manager has seen it go there (a step of a drag it follows)
//   down BUTTON / up BUTTON a mouse button pressed or released
//   click BUTTON COUNT GAP-MS  COUNT clicks GAP-MS apart
//                           (each answered once the window manager has handed the button on)
//   activate WINDOW READS PAUSE-MS TIMEOUT-MS
//                           asks the window manager to activate WINDOW (_NET_ACTIVE_WINDOW, as a
//                           pager does), waits until it names WINDOW active (TIMEOUT-MS at most),
//                           then until WINDOW holds the input focus for READS looks PAUSE-MS apart
//                           (e2e_focus); "ok 1" when it held within TIMEOUT-MS, "ok 0" when not
//   focus                   "ok WINDOW": the client window holding the input focus, 0 for none
//   active                  "ok WINDOW": the window the window manager names active
//                           (_NET_ACTIVE_WINDOW), 0 for none
//   viewable WINDOW         "ok 1" when WINDOW is mapped and all its parents too, else "ok 0"
//   size WINDOW             "ok WIDTH HEIGHT", "ok 0 0" when the window cannot be read
//   origin WINDOW           "ok X Y": where the window's top-left corner is on the screen (outside
//                           its border, as xwininfo's absolute upper-left), "ok" when it cannot be read
//   maximise WINDOW         asks the window manager to maximise WINDOW (_NET_WM_STATE, as a pager
//                           or a title bar's button does); "ok" once asked
//   stack                   the X server's stacking of the screen's windows, as e2e_stack prints
//                           it: "ok", then each window's JSON record after a tab (a record holds
//                           no tab: its texts escape them); "no ..." when the root cannot be read
//   wm                      "ok WINDOW": the window the root's _NET_SUPPORTING_WM_CHECK names (a
//                           window manager is running), 0 for none
//   named NAME              "ok WINDOW...": the windows whose WM_CLASS instance name is NAME, as
//                           xdotool search --classname finds them (the whole tree), none for none
//   shot PATH [WINDOW [X Y W H]]  a picture as e2e_shot takes it with the same words; "ok" once
//                           written, "no REASON" when it could not be
//
// Keys are sent as xdotool sends them: a key whose symbol needs Shift gets Shift pressed around
// it; a character the keyboard map has no key for is answered "no" (xdotool remaps a spare key).
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <strings.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "focused_client.h"
#include "shot_picture.h"
#include "stack_list.h"

namespace {

Display* g_display = nullptr;
bool g_xError = false;

int noteXError(Display*, XErrorEvent*) {  // a window that went away meanwhile
  g_xError = true;
  return 0;
}

void pause(long ms) {
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t end = s.find(sep, start);
    out.push_back(s.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return out;
    start = end + 1;
  }
}

struct Stroke {
  KeyCode code = 0;
  bool shift = false;
};

// The key and shift level that give `sym` in the keyboard's first group; code 0 when none does.
Stroke strokeFor(KeySym sym) {
  Stroke s;
  if (sym == NoSymbol) return s;
  KeyCode code = XKeysymToKeycode(g_display, sym);
  if (!code) return s;
  if (XkbKeycodeToKeysym(g_display, code, 0, 0) == sym) {
    s.code = code;
  } else if (XkbKeycodeToKeysym(g_display, code, 0, 1) == sym) {
    s.code = code;
    s.shift = true;
  }
  return s;
}

KeySym symbolNamed(const std::string& name) {
  static const struct {
    const char* alias;
    const char* sym;
  } aliases[] = {{"ctrl", "Control_L"}, {"control", "Control_L"}, {"alt", "Alt_L"},
                 {"shift", "Shift_L"},  {"super", "Super_L"},     {"meta", "Meta_L"}};
  for (const auto& a : aliases)
    if (strcasecmp(name.c_str(), a.alias) == 0) return XStringToKeysym(a.sym);
  return XStringToKeysym(name.c_str());
}

void sendKey(KeyCode code, bool press, long delayMs) {
  XTestFakeKeyEvent(g_display, code, press ? True : False, CurrentTime);
  XFlush(g_display);
  pause(delayMs);
}

// Presses the strokes in order (each with Shift where it needs it) and releases them the other way.
void pressAndRelease(const std::vector<Stroke>& strokes, long halfDelay) {
  static const KeyCode shiftCode = XKeysymToKeycode(g_display, XK_Shift_L);
  std::vector<KeyCode> down;
  for (const Stroke& s : strokes) {
    if (s.shift) {
      sendKey(shiftCode, true, 0);
      down.push_back(shiftCode);
    }
    sendKey(s.code, true, 0);
    down.push_back(s.code);
  }
  XSync(g_display, False);
  pause(halfDelay);
  for (auto it = down.rbegin(); it != down.rend(); ++it) sendKey(*it, false, 0);
  XSync(g_display, False);
  pause(halfDelay);
}

std::string key(const std::vector<std::string>& w) {
  if (w.size() < 3) return "no usage: key DELAY COMBO...";
  const long delay = std::atol(w[1].c_str());
  std::vector<std::vector<Stroke>> combos;
  for (size_t i = 2; i < w.size(); ++i) {
    std::vector<Stroke> combo;
    for (const std::string& name : split(w[i], '+')) {
      Stroke s = strokeFor(symbolNamed(name));
      if (!s.code) return "no key for " + name;
      combo.push_back(s);
    }
    combos.push_back(combo);
  }
  for (const auto& combo : combos) pressAndRelease(combo, delay / 2);
  return "ok";
}

// The UTF-8 text as code points; false on a malformed byte.
bool codePoints(const std::string& text, std::vector<unsigned long>& out) {
  for (size_t i = 0; i < text.size();) {
    unsigned char c = text[i];
    int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
    if (extra < 0) return false;
    unsigned long cp = extra == 0 ? c : c & (0x3f >> extra);
    for (int k = 1; k <= extra; ++k) {
      if (i + k >= text.size() || (static_cast<unsigned char>(text[i + k]) >> 6) != 2) return false;
      cp = (cp << 6) | (text[i + k] & 0x3f);
    }
    out.push_back(cp);
    i += extra + 1;
  }
  return true;
}

std::string type(const std::vector<std::string>& w) {
  if (w.size() != 3 || w[2].size() % 2) return "no usage: type DELAY HEX";
  const long delay = std::atol(w[1].c_str());
  std::string text;
  for (size_t i = 0; i < w[2].size(); i += 2) text += static_cast<char>(std::strtol(w[2].substr(i, 2).c_str(), nullptr, 16));
  std::vector<unsigned long> chars;
  if (!codePoints(text, chars)) return "no text that is not UTF-8";
  std::vector<Stroke> strokes;
  for (unsigned long c : chars) {
    KeySym sym = c == '\n' || c == '\r' ? XK_Return : c == '\t' ? XK_Tab
                 : (c >= 0x20 && c < 0x7f) || (c >= 0xa0 && c <= 0xff) ? c : 0x01000000 + c;
    Stroke s = strokeFor(sym);
    if (!s.code) return "no key for character " + std::to_string(c);
    strokes.push_back(s);
  }
  for (const Stroke& s : strokes) pressAndRelease({s}, delay / 2);
  return "ok";
}

void waitForWindowManager();

std::string moveTo(const std::vector<std::string>& w) {
  if (w.size() != 3 && (w.size() != 4 || w[3] != "wm")) return "no usage: move X Y [wm]";
  if (w.size() == 4) {
    XTestFakeMotionEvent(g_display, -1, std::atoi(w[1].c_str()), std::atoi(w[2].c_str()), CurrentTime);
    XSync(g_display, False);
    waitForWindowManager();
    return "ok";
  }
  const int x = std::atoi(w[1].c_str()), y = std::atoi(w[2].c_str());
  XTestFakeMotionEvent(g_display, -1, x, y, CurrentTime);
  XSync(g_display, False);
  for (int tries = 0; tries < 100; ++tries) {
    Window root = None, child = None;
    int rx = 0, ry = 0, cx = 0, cy = 0;
    unsigned int mask = 0;
    XQueryPointer(g_display, DefaultRootWindow(g_display), &root, &child, &rx, &ry, &cx, &cy, &mask);
    if (rx == x && ry == y) return "ok";
    pause(10);
  }
  return "ok";  // off the screen's edge: the pointer stops there, as it does for a hand
}

Window supportingWm();

// Whether a window manager runs that says it answers _NET_REQUEST_FRAME_EXTENTS: the window its
// _NET_SUPPORTING_WM_CHECK names is there, and the root's _NET_SUPPORTED lists the request.
bool windowManagerAnswersExtents(Atom request) {
  const Window wm = supportingWm();
  if (!wm) return false;
  XWindowAttributes attributes;
  g_xError = false;
  if (!XGetWindowAttributes(g_display, wm, &attributes) || g_xError) return false;
  static const Atom supported = XInternAtom(g_display, "_NET_SUPPORTED", False);
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  bool listed = false;
  if (XGetWindowProperty(g_display, DefaultRootWindow(g_display), supported, 0, 4096, False, XA_ATOM, &type, &format,
                         &count, &after, &data) == Success &&
      data && type == XA_ATOM && format == 32) {
    const Atom* atoms = reinterpret_cast<const Atom*>(data);
    for (unsigned long i = 0; i < count && !listed; ++i) listed = atoms[i] == request;
  }
  if (data) XFree(data);
  return listed;
}

// Waits until the window manager has handled every event the server gave it so far: a click on a
// window reaches the window manager first (its grab for click-to-focus), which hands it on to the
// program when it gets to it; keys sent meanwhile went straight to the window that had the focus,
// before the click that was to move it. The window manager is asked for the frame extents of a
// window of ours (_NET_REQUEST_FRAME_EXTENTS), which it answers after the events before the
// question. On a busy machine the answer takes as long as the window manager takes to get to it,
// seconds at times: it is waited for as long as the window manager runs and says it answers (20 s
// at most, against a hang; the harness gives a command 30 s and more). A pause stands in where no
// window manager runs or it does not answer such requests.
void waitForWindowManager() {
  static const Atom request = XInternAtom(g_display, "_NET_REQUEST_FRAME_EXTENTS", False);
  static const Atom extents = XInternAtom(g_display, "_NET_FRAME_EXTENTS", False);
  static Window probe = 0;
  if (!windowManagerAnswersExtents(request)) {
    pause(30);
    return;
  }
  const Window root = DefaultRootWindow(g_display);
  if (!probe) {
    probe = XCreateSimpleWindow(g_display, root, -10, -10, 1, 1, 0, 0, 0);
    XSelectInput(g_display, probe, PropertyChangeMask);
  }
  XEvent e{};
  while (XCheckWindowEvent(g_display, probe, PropertyChangeMask, &e)) {
  }
  e = XEvent{};
  e.xclient.type = ClientMessage;
  e.xclient.display = g_display;
  e.xclient.window = probe;
  e.xclient.message_type = request;
  e.xclient.format = 32;
  XSendEvent(g_display, root, False, SubstructureNotifyMask | SubstructureRedirectMask, &e);
  XSync(g_display, False);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < end) {
    while (XCheckWindowEvent(g_display, probe, PropertyChangeMask, &e))
      if (e.xproperty.atom == extents) return;
    pause(2);
  }
}

std::string button(const std::vector<std::string>& w, bool press) {
  if (w.size() != 2) return "no usage: down|up BUTTON";
  XTestFakeButtonEvent(g_display, std::atoi(w[1].c_str()), press ? True : False, CurrentTime);
  XSync(g_display, False);
  waitForWindowManager();
  return "ok";
}

std::string click(const std::vector<std::string>& w) {
  if (w.size() != 4) return "no usage: click BUTTON COUNT GAP";
  const unsigned int b = std::atoi(w[1].c_str());
  const int count = std::atoi(w[2].c_str());
  for (int i = 0; i < count; ++i) {
    if (i) pause(std::atol(w[3].c_str()));
    XTestFakeButtonEvent(g_display, b, True, CurrentTime);
    XTestFakeButtonEvent(g_display, b, False, CurrentTime);
    XSync(g_display, False);
    waitForWindowManager();
  }
  return "ok";
}

Window windowOf(const std::string& word) { return std::strtoul(word.c_str(), nullptr, 0); }

Window activeWindow() {
  static const Atom active = XInternAtom(g_display, "_NET_ACTIVE_WINDOW", False);
  Atom type = None;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  Window w = 0;
  if (XGetWindowProperty(g_display, DefaultRootWindow(g_display), active, 0, 1, False, XA_WINDOW, &type, &format,
                         &items, &after, &data) == Success &&
      data && items == 1 && format == 32)
    w = *reinterpret_cast<Window*>(data);
  if (data) XFree(data);
  return w;
}

std::string activate(const std::vector<std::string>& w) {
  if (w.size() != 5) return "no usage: activate WINDOW READS PAUSE TIMEOUT";
  const Window want = windowOf(w[1]);
  const int reads = std::atoi(w[2].c_str());
  const long pauseMs = std::atol(w[3].c_str());
  const auto timeout = std::chrono::milliseconds(std::atol(w[4].c_str()));
  auto end = std::chrono::steady_clock::now() + timeout;
  XWindowAttributes attributes;
  g_xError = false;
  if (!XGetWindowAttributes(g_display, want, &attributes) || g_xError) return "ok 0";
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.display = g_display;
  e.xclient.window = want;
  e.xclient.message_type = XInternAtom(g_display, "_NET_ACTIVE_WINDOW", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = 2;  // from a pager: the window manager does as it is asked
  e.xclient.data.l[1] = CurrentTime;
  auto ask = [&] {
    XSendEvent(g_display, attributes.root, False, SubstructureNotifyMask | SubstructureRedirectMask, &e);
    XSync(g_display, False);
  };
  ask();
  while (activeWindow() != want && std::chrono::steady_clock::now() < end) pause(20);
  end = std::chrono::steady_clock::now() + timeout;
  // A window that did not take the focus when asked (one just mapped may refuse it for a moment)
  // is asked again each second, as a user clicks a window again that did not come up.
  auto askedAt = std::chrono::steady_clock::now();
  int held = 0;
  for (;;) {
    held = e2e::focusedClient(g_display) == want ? held + 1 : 0;
    if (held >= reads) return "ok 1";
    const auto now = std::chrono::steady_clock::now();
    if (now > end) return "ok 0";
    if (held == 0 && now - askedAt >= std::chrono::seconds(1)) {
      ask();
      askedAt = now;
    }
    pause(pauseMs);
  }
}

std::string viewable(const std::vector<std::string>& w) {
  if (w.size() != 2) return "no usage: viewable WINDOW";
  XWindowAttributes a;
  g_xError = false;
  const Window window = windowOf(w[1]);
  const bool ok = window && XGetWindowAttributes(g_display, window, &a) && !g_xError;
  return ok && a.map_state == IsViewable ? "ok 1" : "ok 0";
}

std::string size(const std::vector<std::string>& w) {
  if (w.size() != 2) return "no usage: size WINDOW";
  XWindowAttributes a;
  g_xError = false;
  const Window window = windowOf(w[1]);
  if (!window || !XGetWindowAttributes(g_display, window, &a) || g_xError) return "ok 0 0";
  return "ok " + std::to_string(a.width) + " " + std::to_string(a.height);
}

std::string origin(const std::vector<std::string>& w) {
  if (w.size() != 2) return "no usage: origin WINDOW";
  XWindowAttributes a;
  g_xError = false;
  const Window window = windowOf(w[1]);
  if (!window || !XGetWindowAttributes(g_display, window, &a) || g_xError) return "ok";
  int x = 0, y = 0;
  Window child = 0;
  if (!XTranslateCoordinates(g_display, window, a.root, -a.border_width, -a.border_width, &x, &y, &child) || g_xError)
    return "ok";
  return "ok " + std::to_string(x) + " " + std::to_string(y);
}

std::string maximise(const std::vector<std::string>& w) {
  if (w.size() != 2) return "no usage: maximise WINDOW";
  XWindowAttributes a;
  g_xError = false;
  const Window window = windowOf(w[1]);
  if (!window || !XGetWindowAttributes(g_display, window, &a) || g_xError) return "no window " + w[1];
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.display = g_display;
  e.xclient.window = window;
  e.xclient.message_type = XInternAtom(g_display, "_NET_WM_STATE", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = 1;  // add
  e.xclient.data.l[1] = static_cast<long>(XInternAtom(g_display, "_NET_WM_STATE_MAXIMIZED_VERT", False));
  e.xclient.data.l[2] = static_cast<long>(XInternAtom(g_display, "_NET_WM_STATE_MAXIMIZED_HORZ", False));
  e.xclient.data.l[3] = 2;  // asked by the user
  XSendEvent(g_display, a.root, False, SubstructureNotifyMask | SubstructureRedirectMask, &e);
  XSync(g_display, False);
  return "ok";
}

// The stacking as e2e_stack reads it, on this process's connection: a look that polls it
// (which window the user sees on top) costs no process start and no new client of the server.
std::string stack() {
  std::string records;
  if (!e2e::stacking::records(g_display, records)) return "no root window";
  std::string reply = "ok";
  for (size_t at = 0; at < records.size();) {
    const size_t end = records.find('\n', at);
    reply += '\t';
    reply.append(records, at, end - at);
    at = end + 1;
  }
  return reply;
}

// The window the root's _NET_SUPPORTING_WM_CHECK names, 0 when the property is not there.
Window supportingWm() {
  const Window root = DefaultRootWindow(g_display);
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  Window found = 0;
  if (XGetWindowProperty(g_display, root, XInternAtom(g_display, "_NET_SUPPORTING_WM_CHECK", False), 0, 1, False,
                         XA_WINDOW, &type, &format, &count, &after, &data) == Success &&
      data && type == XA_WINDOW && format == 32 && count == 1)
    found = *reinterpret_cast<unsigned long*>(data);
  if (data) XFree(data);
  return found;
}

// The windows under `parent` (depth first, in the server's order) whose WM_CLASS instance name is
// `name`, added to `out`.
void findNamed(Window parent, const std::string& name, std::string& out, int depth = 0) {
  Window root = 0, up = 0, *children = nullptr;
  unsigned int count = 0;
  g_xError = false;
  if (!XQueryTree(g_display, parent, &root, &up, &children, &count) || g_xError) return;
  for (unsigned int i = 0; i < count; ++i) {
    XClassHint hint{};
    if (XGetClassHint(g_display, children[i], &hint)) {
      if (hint.res_name && name == hint.res_name) out += " " + std::to_string(children[i]);
      if (hint.res_name) XFree(hint.res_name);
      if (hint.res_class) XFree(hint.res_class);
    }
    if (depth < 16) findNamed(children[i], name, out, depth + 1);
  }
  if (children) XFree(children);
}

std::string named(const std::string& name) {
  std::string found = "ok";
  findNamed(DefaultRootWindow(g_display), name, found);
  return found;
}

// A picture as e2e_shot takes one, without a process and a connection to the server for each.
std::string shot(const std::vector<std::string>& w) {
  if (w.size() != 2 && w.size() != 3 && w.size() != 7) return "no words for a picture";
  const Window window = w.size() >= 3 ? std::strtoul(w[2].c_str(), nullptr, 0) : 0;
  int x = 0, y = 0, width = -1, height = -1;
  if (w.size() == 7) {
    x = std::atoi(w[3].c_str());
    y = std::atoi(w[4].c_str());
    width = std::atoi(w[5].c_str());
    height = std::atoi(w[6].c_str());
  }
  std::string error;
  g_xError = false;
  const bool written = e2e::shot::picture(g_display, w[1].c_str(), window, x, y, width, height, error);
  if (!written) return "no picture: " + error;
  return g_xError ? "no window " + w[2] : "ok";
}

std::string answer(const std::string& line) {
  std::vector<std::string> w = split(line, '\t');
  const std::string& c = w[0];
  if (c == "key") return key(w);
  if (c == "type") return type(w);
  if (c == "move") return moveTo(w);
  if (c == "down" || c == "up") return button(w, c == "down");
  if (c == "click") return click(w);
  if (c == "activate") return activate(w);
  if (c == "focus") return "ok " + std::to_string(e2e::focusedClient(g_display));
  if (c == "active") return "ok " + std::to_string(activeWindow());
  if (c == "viewable") return viewable(w);
  if (c == "size") return size(w);
  if (c == "origin") return origin(w);
  if (c == "maximise") return maximise(w);
  if (c == "stack") return stack();
  if (c == "shot") return shot(w);
  if (c == "wm") return "ok " + std::to_string(supportingWm());
  if (c == "named" && w.size() == 2) return named(w[1]);
  return "no command " + c;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 || std::strcmp(argv[1], "--serve") != 0) {
    std::fprintf(stderr, "usage: e2e_input --serve\n");
    return 2;
  }
  g_display = XOpenDisplay(nullptr);
  int event = 0, error = 0, major = 0, minor = 0;
  if (!g_display || !XTestQueryExtension(g_display, &event, &error, &major, &minor)) {
    std::fprintf(stderr, "e2e_input: %s\n", g_display ? "no XTest on the display" : "cannot open the display");
    return 2;
  }
  XSetErrorHandler(noteXError);
  std::string line;
  while (std::getline(std::cin, line)) {
    std::string reply = line.empty() ? "no command" : answer(line);
    std::fputs((reply + "\n").c_str(), stdout);
    std::fflush(stdout);
  }
  XCloseDisplay(g_display);
  return 0;
}
