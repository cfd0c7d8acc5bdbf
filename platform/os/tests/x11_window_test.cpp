// The window list, focus and window requests against probe windows, with xdotool, xprop and
// xwininfo as independent readers of the display.
#include "platform/os/input.h"
#include "platform/os/window_list.h"

#include "platform/os/tests/support.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <sstream>

namespace ov::os {
namespace {

using test::Probe;
using test::run;
using test::waitUntil;

// The place in the list, 0 being the topmost window, or -1 when absent. Check for -1 before using
// the result as an index.
int indexOf(const std::vector<TopWindow>& list, WindowId id) {
  auto it = std::find_if(list.begin(), list.end(), [&](const TopWindow& w) { return w.id == id; });
  return it == list.end() ? -1 : static_cast<int>(it - list.begin());
}

// Takes a fresh list on each call, so it can be polled with waitUntil().
bool listed(WindowId id) { return indexOf(listTopWindows(), id) >= 0; }

// "WM_CLASS(STRING) = "os_test_helper", "os_test_helper"" -> the class part.
std::string xpropClass(WindowId id) {
  // Searching back from the end finds the closing quote and then the opening quote of the last
  // string: `"a", "B"` gives B, the class, and not the instance name a.
  std::string out = run({"xprop", "-id", std::to_string(id), "WM_CLASS"});
  auto last = out.rfind('"');
  auto first = out.rfind('"', last - 1);
  return out.substr(first + 1, last - first - 1);
}

std::string xpropName(WindowId id) {
  // Takes all between the first and the last quote. A window without the property gives output
  // with no quotes, and so an empty name.
  std::string out = run({"xprop", "-id", std::to_string(id), "-notype", "_NET_WM_NAME"});
  auto first = out.find('"');
  auto last = out.rfind('"');
  return first == std::string::npos ? "" : out.substr(first + 1, last - first - 1);
}

int xwininfoField(const std::string& info, const std::string& field) {
  // stoi skips the blanks after the label and stops at the first character that is no digit:
  // "Width: 320" gives 320. A missing label gives a number no real window has, so the comparison
  // fails.
  auto at = info.find(field);
  return at == std::string::npos ? -99999 : std::stoi(info.substr(at + field.size()));
}

TEST(X11Windows, ListsWindowsTopmostFirstWithTitleAndClass) {
  ASSERT_TRUE(haveDisplay());
  Probe a("Probe Alpha Ω"), b("Probe Beta");
  ASSERT_TRUE(a.ready() && b.ready());
  ASSERT_TRUE(waitUntil([&] { return listed(a.id()) && listed(b.id()); }));

  // xdotool finds the same windows by name.
  EXPECT_EQ(run({"xdotool", "search", "--name", "^Probe Beta$"}), std::to_string(b.id()) + "\n");

  ASSERT_TRUE(bringToFront(a.id(), test::kFrontWaitMs));
  ASSERT_TRUE(waitUntil([&] {
    auto list = listTopWindows();
    // The first test is needed because a window missing from the list has index -1, which would
    // otherwise count as in front.
    return indexOf(list, a.id()) >= 0 && indexOf(list, a.id()) < indexOf(list, b.id());
  })) << "the active window comes first";
  // Raising the other window as well shows that the order follows activation, not the order in
  // which the windows were made.
  ASSERT_TRUE(bringToFront(b.id(), test::kFrontWaitMs));
  ASSERT_TRUE(waitUntil([&] {
    auto list = listTopWindows();
    return indexOf(list, b.id()) >= 0 && indexOf(list, b.id()) < indexOf(list, a.id());
  }));

  for (const Probe* p : {&a, &b}) {
    auto list = listTopWindows();
    const TopWindow& w = list[indexOf(list, p->id())];
    EXPECT_EQ(w.title, xpropName(p->id()));
    EXPECT_EQ(w.className, xpropClass(p->id()));
    EXPECT_EQ(windowTitle(p->id()), w.title);
  }
  EXPECT_EQ(windowTitle(a.id()), "Probe Alpha Ω");
  EXPECT_EQ(windowClass(a.id()), "os_test_helper");
}

// xmessage sets its title only in WM_NAME, as compound text where it holds letters beyond
// Latin-1 (under a UTF-8 locale); the list reads it as the user typed it, and so does its name
// read alone.
TEST(X11Windows, OlderProgramsTitlesInCompoundTextReadAsTyped) {
  ASSERT_TRUE(haveDisplay());
  const std::string title = "Привет мир — Ärger";
  test::Child xmessage({"xmessage", "-title", title, "-name", "ov_compound_probe", "Hello"},
                       {"LC_ALL=de_DE.UTF-8", "LANG=de_DE.UTF-8"});
  ASSERT_TRUE(xmessage.started());
  WindowId id = 0;
  ASSERT_TRUE(waitUntil([&] {
    // Found by class and not by title, so a title decoded wrongly fails the checks below rather
    // than this search.
    for (const TopWindow& w : listTopWindows())
      if (w.className == "Xmessage") id = w.id;
    return id != 0;
  })) << "xmessage shows no window";
  const std::string props = run({"xprop", "-id", std::to_string(id), "WM_NAME", "_NET_WM_NAME"});
  // Both checks guard the premise: with a _NET_WM_NAME present, the title could be read without
  // any decoding of compound text.
  ASSERT_NE(props.find("WM_NAME(COMPOUND_TEXT)"), std::string::npos) << "the title is not compound text: " << props;
  ASSERT_NE(props.find("_NET_WM_NAME:  not found"), std::string::npos) << "xmessage set the newer title: " << props;
  auto list = listTopWindows();
  ASSERT_GE(indexOf(list, id), 0);
  EXPECT_EQ(list[indexOf(list, id)].title, title);
  EXPECT_EQ(windowTitle(id), title);
}

TEST(X11Windows, FocusMinimiseRestoreAndClose) {
  Probe p("Probe Focus");
  ASSERT_TRUE(p.ready());
  ASSERT_TRUE(waitUntil([&] { return listed(p.id()); }));
  ASSERT_TRUE(bringToFront(p.id(), test::kFrontWaitMs));
  std::string line;
  EXPECT_TRUE(p.next("focus in", line));
  EXPECT_EQ(foregroundWindow(), p.id());
  EXPECT_EQ(run({"xdotool", "getactivewindow"}), std::to_string(p.id()) + "\n");
  EXPECT_TRUE(waitUntil([&] { return hasFocus(p.id()); }));
  EXPECT_TRUE(isWindowVisible(p.id()));
  EXPECT_FALSE(isWindowMinimized(p.id()));

  run({"xdotool", "windowminimize", "--sync", std::to_string(p.id())});
  ASSERT_TRUE(waitUntil([&] { return isWindowMinimized(p.id()); }));
  EXPECT_TRUE(isWindowVisible(p.id())) << "a minimised window still counts as visible";
  EXPECT_TRUE(listed(p.id()));
  EXPECT_TRUE(waitUntil([&] { return !hasFocus(p.id()); })) << "the focus leaves a minimised window";

  // The window manager updates the state properties after it has mapped the window again.
  ASSERT_TRUE(bringToFront(p.id(), test::kFrontWaitMs));  // restores it, then activates it
  EXPECT_TRUE(waitUntil([&] { return !isWindowMinimized(p.id()); }));
  EXPECT_TRUE(waitUntil([&] { return hasFocus(p.id()); }));
  EXPECT_TRUE(waitUntil([&] {
    return run({"xwininfo", "-id", std::to_string(p.id())}).find("IsViewable") != std::string::npos;
  }));

  ASSERT_TRUE(closeWindow(p.id()));
  // The program itself reports the request and then exits with 0, so the window was asked to close
  // and its process was not killed.
  EXPECT_TRUE(p.next("close", line));
  EXPECT_EQ(p.child().wait(5000), 0);
  EXPECT_TRUE(waitUntil([&] { return !windowExists(p.id()); }));
  EXPECT_FALSE(closeWindow(p.id())) << "a window that is gone";
  // The time limit is short because failure is the expected answer.
  EXPECT_FALSE(bringToFront(p.id(), 100));
}

TEST(X11Windows, RectanglePointerAndChildren) {
  Probe p("Probe Geometry", 200, 150, 320, 240);
  ASSERT_TRUE(p.ready());
  ASSERT_TRUE(waitUntil([&] { return listed(p.id()); }));
  ASSERT_TRUE(bringToFront(p.id(), test::kFrontWaitMs));

  // The window manager may still be placing the window: compare once xwininfo reads the same
  // before and after our own reading.
  WindowRect r;
  std::string info;
  ASSERT_TRUE(waitUntil([&] {
    info = run({"xwininfo", "-id", std::to_string(p.id())});
    bool ok = windowRect(p.id(), r);
    return ok && run({"xwininfo", "-id", std::to_string(p.id())}) == info;
  }));
  // The four numbers come as left, right, top, bottom. "= 1, 1, 20, 5" loses its commas and is
  // read as left 1, right 1, top 20, bottom 5. If the property is missing all stay 0, and the
  // check on top fails.
  std::string extents = run({"xprop", "-id", std::to_string(p.id()), "_NET_FRAME_EXTENTS"});
  int left = 0, right = 0, top = 0, bottom = 0;
  if (auto eq = extents.find('='); eq != std::string::npos) {
    std::string nums = extents.substr(eq + 1);
    std::replace(nums.begin(), nums.end(), ',', ' ');
    std::istringstream(nums) >> left >> right >> top >> bottom;
  }
  EXPECT_GT(top, 0) << "openbox draws a title bar";
  // xwininfo measures the inside of the window, while windowRect() includes the frame. With
  // borders of 1 left and right, an inside at X 201 and 320 wide means a rectangle at 200, 322
  // wide.
  EXPECT_EQ(r.x, xwininfoField(info, "Absolute upper-left X:") - left);
  EXPECT_EQ(r.y, xwininfoField(info, "Absolute upper-left Y:") - top);
  EXPECT_EQ(r.width, xwininfoField(info, "Width:") + left + right);
  EXPECT_EQ(r.height, xwininfoField(info, "Height:") + top + bottom);

  ASSERT_TRUE(moveMouseTo(r.x + r.width / 2, r.y + r.height / 2));
  EXPECT_TRUE(waitUntil([&] { return windowUnderPointer() == p.id(); }));
  ASSERT_TRUE(moveMouseTo(r.x + r.width + 300, r.y + r.height + 300));
  // Only asks that the pointer has left the window; what lies under it there does not matter.
  EXPECT_TRUE(waitUntil([&] { return windowUnderPointer() != p.id(); }));

  auto kids = listChildWindows(p.id());
  ASSERT_EQ(kids.size(), 1u);
  EXPECT_EQ(kids[0].title, "Probe Child");
}

// A window shown here by a program of another machine (ssh -X) names a process of that machine.
TEST(X11Windows, AWindowOfAnotherMachineNamesNoProcessOfThisOne) {
  Probe probe("Machine Probe");
  ASSERT_TRUE(probe.ready());
  const std::string id = std::to_string(probe.id());
  // The starting point: the process is known before the machine name is changed, so a 0 below is
  // due to the name alone.
  ASSERT_EQ(windowProcess(probe.id()), long(probe.child().pid()));
  char host[256] = {};
  // One byte is held back so that the text stays terminated even if a long name is cut off.
  ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
  std::string upper = host;
  // The cast matters because toupper is undefined for negative values, which a plain char can
  // hold.
  for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
  struct Case {
    std::string machine;
    bool here;
  };
  // For a host called "box", "boxx" is another machine, so a matching beginning is not enough.
  // "BOX" and "box.example.org" are this one: case does not count, nor does a domain after the
  // name.
  const Case cases[] = {
      {"far-away.invalid", false},
      {std::string(host) + "x", false},
      {upper, true},
      {std::string(host) + ".example.org", true},
      {"localhost", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.machine);
    // Each pass overwrites the property on the same window; "8s" tells xprop to store it as a
    // string.
    run({"xprop", "-id", id, "-f", "WM_CLIENT_MACHINE", "8s", "-set", "WM_CLIENT_MACHINE", c.machine});
    EXPECT_EQ(windowProcess(probe.id()), c.here ? long(probe.child().pid()) : 0L);
  }
}

TEST(X11Windows, UnknownWindowsAnswerSoftly) {
  // The X server answers requests on such an id with an error, which by default ends the program.
  // These calls must give false or an empty result instead, since a window can vanish at any
  // moment.
  const WindowId none = 0x7ffffff0;  // no such window
  EXPECT_FALSE(windowExists(none));
  EXPECT_EQ(windowTitle(none), "");
  EXPECT_FALSE(isWindowVisible(none));
  EXPECT_FALSE(restoreWindow(none));
  EXPECT_FALSE(closeWindow(none));
  WindowRect r;
  EXPECT_FALSE(windowRect(none, r));
  EXPECT_TRUE(listChildWindows(none).empty());
}

}  // namespace
}  // namespace ov::os
