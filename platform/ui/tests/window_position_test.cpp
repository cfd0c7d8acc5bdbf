// Windows reopen where they were left: the position store's rules against real (offscreen)
// windows.
#include <gtest/gtest.h>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "platform/rt/command_line.h"
#include "platform/rt/ini.h"
#include "platform/ui/detail/runtime_impl.h"
#include "platform/ui/prop.h"
#include "platform/ui/runtime.h"
#include "platform/ui/testing/driver.h"
#include "platform/ui/window_manager.h"
#include "platform/ui/window_position.h"

using namespace ov::ui;
using ov::ui::test::Driver;
using ov::ui::test::runScript;
using ov::ui::test::WindowDriver;

namespace {

// The tests open windows through a scripted GUI driver, save or fetch their place, and compare
// both the text of an INI file and the properties the window ends up with. One procedure leaves
// the calls to the store to the test body; the other hands them to a keeper it owns. Each fixture
// test has a temporary folder and one INI object that its windows share, so what one window saves
// is what the next one fetches. The last test needs no window: it checks the placing of a box by
// plain rectangle arithmetic.
class Placed : public WindowManager {
 public:
  Placed(std::string name, bool resizable) : WindowManager(std::move(name)), m_resizable(resizable) {}
  Level Init() override {
    Window& w = window();
    w.setTitle(procedureName());
    w.at(10, 10, 200, 120).resizable(m_resizable);
    w.setProp(0, Prop::Pixels, 1);
    Open();
    return Level::Benign;
  }

 private:
  bool m_resizable;
};

// A window procedure that keeps its place through the keeper.
class Kept : public WindowManager {
 public:
  // The INI object is held by reference and must outlive the window; here the fixture owns it.
  Kept(ov::rt::INIClass& ini, bool saveOnMove) : WindowManager("Kept"), m_ini(ini), m_saveOnMove(saveOnMove) {}
  Level Init() override {
    Window& w = window();
    w.setTitle("Kept");
    w.at(10, 10, 200, 120).resizable();
    w.setProp(0, Prop::Pixels, 1);
    Open();
    // The keeper is attached once the window is open, so the place it restores from the file
    // replaces the one given by at() above.
    m_position.Init(*this, m_ini, m_saveOnMove);
    return Level::Benign;
  }

 private:
  ov::rt::INIClass& m_ini;
  bool m_saveOnMove;
  WindowPositionKeeper m_position;
};

class WindowPosition : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp() writes the real name over the X's, so the template has to be a modifiable string,
    // and m_dir is taken from it only afterwards.
    std::string tmpl = (std::filesystem::temp_directory_path() / "ov-winpos-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    m_dir = tmpl;
    ini.Init((m_dir / "POSITION.INI").string());
    ov::rt::setCommandLine("ov98");
  }
  // The command line outlives a test, so the /NEGXY switch one test sets is taken back here. The
  // error_code overload keeps a failed removal from throwing.
  void TearDown() override {
    ov::rt::setCommandLine("ov98");
    std::error_code ec;
    std::filesystem::remove_all(m_dir, ec);
  }
  // Reads the file from disk at each call, so it shows what was really written and not what the
  // INI object holds. A file that does not exist reads as an empty string.
  std::string file() const {
    std::ifstream in(m_dir / "POSITION.INI");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Opens a window of `name`, runs `fn` on it on the GUI thread, and closes it.
  void withWindow(const std::string& name, bool resizable, const std::function<void(Window&)>& fn) {
    runScript([&](Driver& d) {
      d.start([&] { return std::make_unique<Placed>(name, resizable); });
      WindowDriver w = d.waitWindow(name);
      w.with(fn);
      w.close();
      // Waiting for the close keeps this window from still being there when a test opens a second
      // one of the same name.
      d.waitClosed(w);
    });
  }
  // The four properties are set one after another, so the window passes through mixed places on
  // the way, such as the new x with the old y.
  static void place(Window& w, int x, int y, int width, int height) {
    w.setProp(0, Prop::Xpos, x);
    w.setProp(0, Prop::Ypos, y);
    w.setProp(0, Prop::Width, width);
    w.setProp(0, Prop::Height, height);
  }
  // Gives for example "120,80 300x200", with " maximised" added when that is on; comparing with
  // the plain form therefore also checks that the window is not maximised.
  static std::string where(const Window& w) {
    return std::to_string(w.propInt(0, Prop::Xpos)) + "," + std::to_string(w.propInt(0, Prop::Ypos)) + " " +
           std::to_string(w.propInt(0, Prop::Width)) + "x" + std::to_string(w.propInt(0, Prop::Height)) +
           (w.propInt(0, Prop::Maximize) ? " maximised" : "");
  }

  ov::rt::INIClass ini;

 private:
  std::filesystem::path m_dir;
};

TEST_F(WindowPosition, ResizableWindowReopensWhereAndAsLargeAsItWasLeft) {
  withWindow("UpdateSchedule", true, [&](Window& w) {
    place(w, 120, 80, 300, 200);
    SaveWindowPosition(ini, w, "UpdateSchedule");
  });
  EXPECT_EQ(file(), "[UpdateSchedule]\nMaximize=No\nXPos=120\nYPos=80\nHeight=200\nWidth=300\n");
  // A new window starts from the place in Placed::Init(), so matching numbers can only have come
  // from the store.
  withWindow("UpdateSchedule", true, [&](Window& w) {
    EXPECT_TRUE(FetchWindowPosition(ini, "UpdateSchedule", w));
    EXPECT_EQ(where(w), "120,80 300x200");
  });
}

TEST_F(WindowPosition, FixedSizeWindowKeepsOnlyItsPosition) {
  withWindow("About", false, [&](Window& w) {
    place(w, 50, 60, 200, 120);
    SaveWindowPosition(ini, w, "About");
  });
  EXPECT_EQ(file(), "[About]\nMaximize=No\nXPos=50\nYPos=60\n");
  // Plants a width that the save left out, so that the fetch below has something to ignore.
  ASSERT_EQ(ini.Update("About", "Width", "999"), ov::rt::Err::None);
  withWindow("About", false, [&](Window& w) {
    // Taken before the fetch, so the last check compares against the size this window opened with
    // and not against a constant.
    const std::string size = std::to_string(w.propInt(0, Prop::Width)) + "x" + std::to_string(w.propInt(0, Prop::Height));
    ASSERT_NE(size, "999x120");
    EXPECT_TRUE(FetchWindowPosition(ini, "About", w));
    EXPECT_EQ(where(w), "50,60 " + size) << "the size is the window's own";
  });
}

TEST_F(WindowPosition, MaximisedWindowKeepsItsOlderPlaceForWhenItIsRestored) {
  withWindow("Main", true, [&](Window& w) {
    place(w, 30, 40, 250, 150);
    SaveWindowPosition(ini, w, "Main");
    // The second save may change only the Maximize line: the file must still hold 30,40 and
    // 250x150 from the first save.
    w.setProp(0, Prop::Maximize, 1);
    SaveWindowPosition(ini, w, "Main");
  });
  EXPECT_EQ(file(), "[Main]\nMaximize=Yes\nXPos=30\nYPos=40\nHeight=150\nWidth=250\n");
  withWindow("Main", true, [&](Window& w) {
    EXPECT_TRUE(FetchWindowPosition(ini, "Main", w));
    EXPECT_EQ(w.propInt(0, Prop::Maximize), 1);
    w.setProp(0, Prop::Maximize, 0);
    EXPECT_EQ(where(w), "30,40 250x150");
  });
}

TEST_F(WindowPosition, HiddenMinimisedOrOffScreenWindowsKeepThePreviousValues) {
  withWindow("Main", true, [&](Window& w) {
    place(w, 30, 40, 250, 150);
    SaveWindowPosition(ini, w, "Main");
    const std::string saved = file();
    // Moves and resizes the window away from the saved values, so that a save that should not
    // happen would change the file.
    place(w, 300, 400, 260, 160);
    w.setProp(0, Prop::Iconize, 1);
    SaveWindowPosition(ini, w, "Main");
    EXPECT_EQ(file(), saved) << "minimised";
    // Each state is undone before the next is set, so every check has a single reason for the file
    // to stay as it was.
    w.setProp(0, Prop::Iconize, 0);
    w.setProp(0, Prop::Hide, 1);
    SaveWindowPosition(ini, w, "Main");
    EXPECT_EQ(file(), saved) << "hidden";
    w.setProp(0, Prop::Hide, 0);
    // Here only x is negative, and in the next case only y: either one alone is enough to keep the
    // old values.
    place(w, -20, 400, 260, 160);
    SaveWindowPosition(ini, w, "Main");
    EXPECT_EQ(file(), saved) << "partly left of the screen";
    place(w, 20, -5, 260, 160);
    SaveWindowPosition(ini, w, "Main");
    EXPECT_EQ(file(), saved) << "partly above the screen";
  });
}

TEST_F(WindowPosition, NegativePositionIsPutRightUnlessTheCommandLineSaysNot) {
  withWindow("Main", true, [&](Window& w) {
    place(w, -20, -7, 250, 150);
    FixNegativePosition(w);
    EXPECT_EQ(where(w), "1,1 250x150");
    // Each coordinate is judged by itself: x goes from -20 to 1 while y stays 40, and the size is
    // untouched.
    place(w, -20, 40, 250, 150);
    FixNegativePosition(w);
    EXPECT_EQ(where(w), "1,40 250x150");
    // The switch takes effect on the next call within the same test, so it is looked up when a
    // position is corrected.
    ov::rt::setCommandLine("ov98 /NEGXY");
    place(w, -20, -7, 250, 150);
    FixNegativePosition(w);
    EXPECT_EQ(where(w), "-20,-7 250x150");
  });
}

TEST_F(WindowPosition, SectionWithoutAMaximizeKeyIsIgnored) {
  // A full place but no Maximize key: the fetch must answer false and leave all four values of the
  // window alone, just as for a section that does not exist.
  ASSERT_EQ(ov::rt::putIniValues("Main", {{"XPos", "300"}, {"YPos", "200"}, {"Width", "400"}, {"Height", "300"}},
                                 ini.fileName()),
            ov::rt::Err::None);
  withWindow("Main", true, [&](Window& w) {
    place(w, 30, 40, 250, 150);
    EXPECT_FALSE(FetchWindowPosition(ini, "Main", w));
    EXPECT_FALSE(FetchWindowPosition(ini, "NoSuchSection", w));
    EXPECT_EQ(where(w), "30,40 250x150");
  });
}

TEST_F(WindowPosition, KeeperRestoresOnOpenKeepsOnScreenAndSavesOnClose) {
  ASSERT_EQ(ov::rt::putIniValues("Kept", {{"Maximize", "No"}, {"XPos", "70"}, {"YPos", "90"}, {"Height", "140"}, {"Width", "260"}},
                                 ini.fileName()),
            ov::rt::Err::None);
  runScript([&](Driver& d) {
    d.start([&] { return std::make_unique<Kept>(ini, false); });
    WindowDriver w = d.waitWindow("Kept");
    w.with([&](Window& win) { EXPECT_EQ(where(win), "70,90 260x140"); });
    // Dragged partly off the top: the move puts it back on the screen.
    Window* kept = nullptr;
    w.with([&](Window& win) {
      // The wait below runs its condition on the GUI thread, where the window can be read directly
      // through this pointer.
      kept = &win;
      win.setProp(0, Prop::Ypos, -30);
    });
    EXPECT_TRUE(d.waitUntil([&] { return kept->propInt(0, Prop::Ypos) == 1; }));  // asked on the GUI thread
    w.with([&](Window& win) { win.setProp(0, Prop::Xpos, 75); });
    // Lets the move to 75 be handled before the close, so that the close finds the final place.
    d.settle();
    w.close();
    d.waitClosed(w);
  });
  // Each value shows its source: XPos from the last move, YPos from the correction of -30 to 1,
  // and the size from the section planted at the start.
  EXPECT_EQ(file(), "[Kept]\nMaximize=No\nXPos=75\nYPos=1\nHeight=140\nWidth=260\n");
}

TEST_F(WindowPosition, KeeperCanSaveOnEveryMove) {
  runScript([&](Driver& d) {
    d.start([&] { return std::make_unique<Kept>(ini, true); });
    WindowDriver w = d.waitWindow("Kept");
    w.with([&](Window& win) { place(win, 44, 55, 210, 130); });
    // Checked while the window is still open, so the save cannot be the one made on closing.
    EXPECT_TRUE(d.waitUntil([&] { return file().find("XPos=44\nYPos=55\n") != std::string::npos; })) << file();
    w.close();
    d.waitClosed(w);
  });
}

// A question over the frame leaves its menu bar free: below the bar over the middle of the frame's
// part under it, moved to stay on the screen; beside the frame where there is no room below; left to
// the window manager where the screen has room for neither.
TEST(ClearOfMenuBar, BelowTheBarBesideTheFrameOrLeftToTheWindowManager) {
  const QRect screen(0, 0, 1280, 1024);
  const QSize box(500, 300);
  const struct {
    const char* what;
    QRect frame, bar;
    // When false, the point is not compared.
    bool placed;
    // In the first case the frame's middle column is 639 and the part under the bar runs from 254
    // to 799, with its middle at 526; less half the box, 250 and 150, that gives 389,376. In the
    // short frame the same sum gives y 36, which is raised to 154, just under the bar. Low on the
    // screen, 854 + 300 passes 1024, so the box goes beside the frame, its top at 1024 - 300 =
    // 724.
    QPoint at;
  } kCases[] = {
      {"a frame in the middle: under the bar, over the middle of the rest", QRect(240, 200, 800, 600),
       QRect(244, 230, 792, 24), true, QPoint(389, 376)},
      {"a maximised frame", QRect(0, 0, 1280, 1024), QRect(0, 30, 1280, 24), true, QPoint(389, 388)},
      {"a short frame: the box goes lower than the frame, as far as needed", QRect(100, 100, 400, 120),
       QRect(104, 130, 392, 24), true, QPoint(49, 154)},
      {"a frame low on the screen: no room below, beside it on the right", QRect(100, 800, 600, 224),
       QRect(104, 830, 592, 24), true, QPoint(700, 724)},
      {"low and on the right: beside it on the left", QRect(600, 800, 680, 224), QRect(604, 830, 672, 24), true,
       QPoint(100, 724)},
      {"low and wide: neither", QRect(0, 800, 1280, 224), QRect(4, 830, 1272, 24), false, QPoint()},
  };
  for (const auto& c : kCases) {
    QPoint at;
    ASSERT_EQ(detail::placeClearOfBar(screen, c.frame, c.bar, box, &at), c.placed) << c.what;
    if (!c.placed) continue;
    EXPECT_EQ(at, c.at) << c.what;
    // Besides the exact point, two rules must hold for every placed box: it never touches the bar
    // and lies wholly on the screen.
    const QRect placed(at, box);
    EXPECT_FALSE(placed.intersects(c.bar)) << c.what;
    EXPECT_TRUE(screen.contains(placed)) << c.what;
  }
}

}  // namespace
