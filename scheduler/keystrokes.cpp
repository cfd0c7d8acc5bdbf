#include "scheduler/keystrokes.h"

#include <array>
#include <utility>
#include <vector>

#include "datalib/globals.h"
#include "platform/os/input.h"
#include "platform/rt/process.h"
#include "platform/rt/text.h"
#include "scheduler/detail/script_util.h"
#include "scheduler/event_log.h"
#include "scheduler/variables.h"

namespace ov::scheduler {

std::vector<WindowEntry> TopWindowList;
std::vector<WindowEntry> ChildWindowList;
std::string TargetWindowTitle;

namespace {

using detail::upperClip;

WindowEntry entryOf(const os::TopWindow& w) { return {w.id, w.title, w.className}; }

constexpr int kVkShift = 16, kVkCtrl = 17, kVkAlt = 18, kVkWin = 91;
constexpr std::array<std::pair<int, int>, 4> kModifiers{{{kShift, kVkShift}, {kCtrl, kVkCtrl}, {kAlt, kVkAlt}, {kWin, kVkWin}}};

bool isMouseCode(int vk) { return (vk >= 1 && vk <= 3) || (vk >= 5 && vk <= 7); }

// The typing of one "Send Keys" text (BeginTyping .. EndTyping).
struct Typing {
  bool active = false;
  os::WindowId window = 0;  // where the keys go; 0: the window that has the focus at the next key
  bool broughtBack = false;
  bool stopped = false;
};
Typing g_typing;

// The keys go elsewhere from now on, by the script's own doing (a click, a target window).
void typeInto(os::WindowId window) {
  if (g_typing.active) g_typing.window = window;
}

bool sameProgram(os::WindowId a, os::WindowId b) {
  const long pa = os::windowProcess(a);
  return pa != 0 && pa == os::windowProcess(b);
}

// Whether the next key may go out: outside a "Send Keys" text always; within one while the typing
// window has the focus, or has it back.
bool keepFocus() {
  Typing& t = g_typing;
  if (!t.active) return true;
  if (t.stopped) return false;
  const os::WindowId focused = os::foregroundWindow();
  if (t.window == 0) {
    t.window = focused;
    return true;
  }
  if (os::hasFocus(t.window)) return true;
  if (focused != 0 && sameProgram(focused, t.window)) {
    t.window = focused;  // a dialog of the program typed into
    return true;
  }
  const std::string title = os::windowTitle(t.window);
  if (!t.broughtBack) {
    t.broughtBack = true;
    if (os::bringToFront(t.window)) {
      WriteLog("Another window took the focus; it went back to " + title + " and the keys went on", "Send Keys");
      return true;
    }
  }
  t.stopped = true;
  WriteLog("The focus was lost to another window: the rest of the keys was not typed into " + title, "Send Keys");
  return false;
}

// The window `title` names, brought to the front when it lacks the focus; 0 when there is none.
os::WindowId focusTarget(std::string_view title) {
  const os::WindowId w = FindWindowByTitle(title);
  if (w == 0) {
    detail::debugLog(std::string(rt::clipView(title)) + " Failed Set Focus", "Debug");
    return 0;
  }
  if (!os::hasFocus(w)) (void)os::bringToFront(w);  // typing below checks the focus itself
  typeInto(w);
  return w;
}

// A key code with its modifier bits pressed, while `into` has the focus (anywhere when 0).
os::TypeResult pressInto(int code, os::WindowId into) {
  std::vector<int> keys;
  for (auto [bit, modifierVk] : kModifiers)
    if (code & bit) keys.push_back(modifierVk);
  if ((code & 0xFF) != 0) keys.push_back(code & 0xFF);
  return os::pressKeys(keys, into);
}

}  // namespace

void ListTopWindows() {
  TopWindowList.clear();
  for (const os::TopWindow& w : os::listTopWindows()) {
    if (w.title.empty()) continue;
    if (files::SCRIPT.EXCLUDEHIDDENWINDOWS && !os::isWindowVisible(w.id)) continue;
    TopWindowList.push_back(entryOf(w));
  }
}

void ListChildWindows(os::WindowId window) {
  ChildWindowList.clear();
  for (const os::TopWindow& w : os::listChildWindows(window))
    if (!w.title.empty()) ChildWindowList.push_back(entryOf(w));
}

bool titleMatchesPattern(std::string_view patternIn, std::string_view titleIn) {
  const std::string pattern = upperClip(patternIn), title = upperClip(titleIn);
  if (pattern == title) return true;
  // "*" and "?" as in file patterns, over the whole title: "*calc*" finds "my calc window",
  // "Ledger*2026" only a title that ends in 2026. Nothing looser: a pattern that does not match
  // the whole title finds no window.
  return pattern.find_first_of("*?") != std::string::npos && rt::wildcardMatch(title, pattern);
}

bool titleMatchesWithCase(std::string_view patternIn, std::string_view titleIn) {
  const std::string_view pattern = rt::clipView(patternIn), title = rt::clipView(titleIn);
  // nameMatch keeps case; titleMatchesPattern first, for "*.*" means a title with a dot here.
  return titleMatchesPattern(pattern, title) && rt::nameMatch(title, pattern);
}

namespace {

// Whether window `w` has a child window whose text contains `child` (upper-cased); any window
// does for a blank `child`.
bool holdsChild(os::WindowId w, const std::string& child) {
  if (child.empty()) return true;
  ListChildWindows(w);
  for (const WindowEntry& c : ChildWindowList)
    if (rt::UPPER(c.title).find(child) != std::string::npos) return true;
  return false;
}

}  // namespace

os::WindowId FindWindowByPattern(std::string_view pattern, std::string_view childText, bool keepList) {
  if (!keepList) ListTopWindows();
  if (pattern.starts_with('~')) pattern.remove_prefix(1);
  const std::string child = upperClip(childText);
  // The child list is refilled per candidate; walk a copy of the top-level list.
  const std::vector<WindowEntry> candidates = TopWindowList;
  // A title written as the user wrote it, case and all, comes first: "Notes" finds the window
  // "Notes" also where a window "NOTES" is listed above it. Only then does case not count.
  for (const bool caseCounts : {true, false}) {
    for (const WindowEntry& w : candidates) {
      if (!(caseCounts ? titleMatchesWithCase(pattern, w.title) : titleMatchesPattern(pattern, w.title))) continue;
      if (holdsChild(w.handle, child)) return w.handle;
    }
  }
  return 0;
}

std::vector<os::WindowId> FindWindowsByPattern(std::string_view pattern, std::string_view childText, bool keepList) {
  if (!keepList) ListTopWindows();
  if (pattern.starts_with('~')) pattern.remove_prefix(1);
  const std::string child = upperClip(childText);
  const std::vector<WindowEntry> candidates = TopWindowList;
  std::vector<os::WindowId> found;
  for (const WindowEntry& w : candidates)
    if (titleMatchesPattern(pattern, w.title) && holdsChild(w.handle, child)) found.push_back(w.handle);
  return found;
}

os::WindowId FindWindowByTitle(std::string_view pattern) { return FindWindowByPattern(pattern, {}, false); }

int KeyNameToCode(std::string_view nameIn) {
  const std::string name = upperClip(nameIn);
  if (name.size() == 1 && ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= '0' && name[0] <= '9')))
    return name[0];
  if (name.size() >= 2 && name.size() <= 3 && name[0] == 'F') {
    const int n = int(rt::textToNumber(name.substr(1)));
    if (n >= 1 && n <= 12 && name.substr(1) == std::to_string(n)) return 111 + n;
  }
  if (name.size() == 4 && name.starts_with("PAD") && name[3] >= '0' && name[3] <= '9') return 96 + (name[3] - '0');
  static constexpr std::pair<std::string_view, int> kNames[] = {
      {"BS", 8},          {"TAB", 9},          {"ENTER", 13},       {"PAUSE", 19},      {"CAPSLOCK", 20},
      {"CAPS", 20},       {"ESC", 27},         {"SPACE", 32},       {"PGUP", 33},       {"PGDN", 34},
      {"END", 35},        {"HOME", 36},        {"LEFT", 37},        {"UP", 38},         {"RIGHT", 39},
      {"DOWN", 40},       {"PRINT", 44},       {"INSERT", 45},      {"DELETE", 46},     {"AST", 106},
      {"PLUS", 107},      {"MINUS", 109},      {"DECIMAL", 110},    {"SLASH", 111},     {"MOUSE", 1},
      {"MOUSELEFT", 1},   {"MOUSERIGHT", 2},   {"MOUSECENTER", 3},  {"MOUSELEFT2", 5},  {"MOUSERIGHT2", 6},
      {"MOUSECENTER2", 7},
  };
  for (const auto& [n, code] : kNames)
    if (name == n) return code;
  return 0;
}

int ParseKeyToken(std::string_view token) {
  std::string t = rt::UPPER(token);
  int modifiers = 0;
  for (;;) {
    if (t.starts_with('+')) {
      modifiers |= kShift;
      t.erase(0, 1);
    } else if (t.starts_with('^')) {
      modifiers |= kCtrl;
      t.erase(0, 1);
    } else if (t.starts_with('%')) {
      modifiers |= kAlt;
      t.erase(0, 1);
    } else if (t.starts_with('-')) {
      t.erase(0, 1);
    } else if (t.starts_with("CTR")) {
      modifiers |= kCtrl;
      t.erase(0, std::min<size_t>(4, t.size()));
    } else if (t.starts_with("ALT")) {
      modifiers |= kAlt;
      t.erase(0, 3);
    } else if (t.starts_with("SHI")) {
      modifiers |= kShift;
      t.erase(0, std::min<size_t>(5, t.size()));
    } else {
      break;
    }
  }
  if (const size_t key = t.find("KEY"); key != std::string::npos) t.erase(key, 3);
  const int code = KeyNameToCode(t);
  return code == 0 ? 0 : code | modifiers;
}

void MouseClick(int code) {
  typeInto(0);  // a click of the script's may give another window the focus: keys follow it
  switch (code & 0xFF) {
    case kMouseLeft: (void)os::mouseClick(os::MouseButton::Left); break;
    case kMouseLeft2: (void)os::mouseDoubleClick(os::MouseButton::Left); break;
    case kMouseRight: (void)os::mouseClick(os::MouseButton::Right); break;
    case kMouseRight2: (void)os::mouseDoubleClick(os::MouseButton::Right); break;
    case kMouseMiddle: (void)os::mouseClick(os::MouseButton::Middle); break;
    case kMouseMiddle2: (void)os::mouseDoubleClick(os::MouseButton::Middle); break;
    default: break;
  }
}

void PressKey(int code) {
  const int vk = code & 0xFF;
  if (isMouseCode(vk)) {
    for (auto [bit, modifierVk] : kModifiers)
      if (code & bit) (void)os::keyEvent(modifierVk, true);
    MouseClick(vk);
    for (auto [bit, modifierVk] : kModifiers)
      if (code & bit) (void)os::keyEvent(modifierVk, false);
    os::flushInput();
    return;
  }
  // The focus is checked again as the key goes out: a click of the user's between keepFocus and
  // the key would otherwise send it to the window clicked.
  for (int tries = 0; tries < 3; ++tries) {
    if (!keepFocus()) return;
    if (pressInto(code, g_typing.active ? g_typing.window : 0) != os::TypeResult::NotFocused) break;
  }
  os::flushInput();
}

void TypeText(std::string_view text) {
  if (text.empty()) return;
  if (!g_typing.active) {
    (void)os::typeText(text);
    os::flushInput();
    return;
  }
  // Typed while the typing window has the focus; where another window took it, on from there once
  // the focus is back.
  for (int tries = 0; !text.empty() && tries < 3; ++tries) {
    if (!keepFocus()) return;
    size_t typed = 0;
    const os::TypeResult r = os::typeText(text, g_typing.window, &typed);
    if (r != os::TypeResult::FocusLost && r != os::TypeResult::NotFocused) break;
    text.remove_prefix(typed);
    if (typed > 0) tries = 0;
  }
  os::flushInput();
}

void BeginTyping() { g_typing = Typing{true, os::foregroundWindow(), false, false}; }
void EndTyping() { g_typing = Typing{}; }
bool TypingStopped() { return g_typing.stopped; }

void FocusWindowControl(std::string_view text, std::string_view title, int mode) {
  const os::WindowId previous = os::foregroundWindow();
  const os::WindowId w = focusTarget(title);
  if (w == 0) return;
  std::string plain;
  auto flushPlain = [&] {
    if (!plain.empty()) (void)os::typeText(plain, w);
    plain.clear();
  };
  for (size_t i = 0; i < text.size();) {
    if (text[i] == '[') {
      const size_t close = text.find(']', i + 1);
      if (close != std::string_view::npos && close - i <= 33) {
        std::string_view token = text.substr(i + 1, close - i - 1);
        int count = 1;
        if (const size_t blank = token.find(' '); blank != std::string_view::npos) {
          count = int(detail::leadingNumber(token.substr(blank + 1, 4)));
          if (count < 1) count = 1;
          token = token.substr(0, blank);
        }
        if (const int code = ParseKeyToken(token); code != 0) {
          flushPlain();
          for (int n = 0; n < count; ++n) {
            if (isMouseCode(code & 0xFF)) {
              if (os::hasFocus(w)) PressKey(code);
            } else if (pressInto(code, w) == os::TypeResult::NotFocused) {
              break;
            }
          }
          i = close + 1;
          continue;
        }
      }
    }
    plain += text[i++];
  }
  flushPlain();
  os::flushInput();
  if (mode == 2 && previous != 0 && previous != w) (void)os::bringToFront(previous);
}

void SendText(std::string_view text) {
  if (text.empty()) return;
  if (rt::clipView(TargetWindowTitle).empty()) {
    TypeText(text);
    return;
  }
  if (const os::WindowId w = focusTarget(rt::clipView(TargetWindowTitle)); w != 0) {
    (void)os::typeText(text, w);
    os::flushInput();
  }
}

void PositionMouseTarget(std::string_view token) {
  const std::string upper = rt::UPPER(token);
  if (upper.starts_with("TARGET")) {
    TargetWindowTitle = rt::CLIP(rt::LEFT(token.substr(6)));
    return;
  }
  if (upper.starts_with("MOUSE ")) {
    const std::string rest = upper.substr(6);
    auto numberAfter = [&](size_t at, size_t skip) { return int(detail::leadingNumber(std::string_view(rest).substr(at + skip, 5))); };
    const size_t xr = rest.find("X+="), yr = rest.find("Y+=");
    if (xr != std::string::npos && yr != std::string::npos) {
      (void)os::moveMouseBy(numberAfter(xr, 3), numberAfter(yr, 3));
      os::flushInput();
      return;
    }
    const size_t xa = rest.find("X="), ya = rest.find("Y=");
    if (xa != std::string::npos && ya != std::string::npos) {
      (void)os::moveMouseTo(numberAfter(xa, 2), numberAfter(ya, 2));
      os::flushInput();
      return;
    }
    if (const os::WindowId w = FindWindowByTitle(token.substr(6)); w != 0) {
      (void)os::bringToFront(w);
      typeInto(w);
      if (os::WindowRect r; os::windowRect(w, r)) (void)os::moveMouseTo(r.x, r.y);
      os::flushInput();
      return;
    }
  }
  if (!rt::clipView(TargetWindowTitle).empty()) {
    // In a target window a key token (with its repeat count) is pressed there, never typed as
    // its name.
    if (ParseKeyToken(token.substr(0, token.find(' '))) != 0) {
      FocusWindowControl("[" + std::string(token) + "]", rt::clipView(TargetWindowTitle), 1);
      return;
    }
  } else if (const int code = ParseKeyToken(token); code != 0) {
    PressKey(code);
    return;
  }
  const std::string value = TranslateVariable(token);
  SendText(!rt::clipView(value).empty() && value != token ? std::string_view(value) : token);
}

std::string ProgramFolder() { return rt::programFolder() + "/"; }

}  // namespace ov::scheduler
