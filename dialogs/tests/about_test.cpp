// The splash outline table, the splash window (shape, version line, closing by timer and click,
// a narrow picture), the about box, and the colour-depth levels.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QScreen>
#include <QRegion>
#include <QWidget>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>

#include "datalib/globals.h"
#include "dialogs/about.h"
#include "dialogs/register_windows.h"
#include "dialogs/tests/fixture.h"
#include "platform/rt/command_line.h"
#include "platform/rt/ini.h"
#include "platform/ui/event.h"
#include "platform/ui/prop.h"
#include "platform/ui/runtime.h"
#include "scheduler/frame_commands.h"
#include "scheduler/keystrokes.h"

using namespace ov;

namespace {

// The picture lies beside the program, which every test program shares: the tests that put one
// there or expect none take turns through a lock file in the same folder.
class Looks : public dialogs::testing::DataFolder {
 protected:
  void SetUp() override {
    // The lock file is created on first use and left in place afterwards. O_CLOEXEC keeps a
    // program started by a test from inheriting the descriptor; an inherited copy would hold the
    // lock even after TearDown closed this one.
    m_lock = ::open((scheduler::ProgramFolder() + "ovlogo.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(m_lock, 0);
    // LOCK_EX waits until the other holder lets go, so a test program is delayed rather than
    // failed. The lock comes before the base SetUp, so the whole fixture runs while the folder is
    // ours.
    ASSERT_EQ(::flock(m_lock, LOCK_EX), 0);
    DataFolder::SetUp();
    files::VERSIONNUMBER = "5.0";
    files::PRODUCTNAME = "Orvane";
  }
  // This runs even when SetUp stopped at an ASSERT, which is why the descriptor may still be -1.
  // The lock goes last, after the base class has finished its own teardown.
  void TearDown() override {
    DataFolder::TearDown();
    if (m_lock >= 0) ::close(m_lock);  // releases the lock
  }

 private:
  int m_lock = -1;
};

// Removes the picture beside the program however the test ends.
struct LogoFile {
  // Saves a plain picture of the given size under the name the windows look for. A constructor
  // cannot return a failure, so the result goes to ok, and tests assert it before they open a
  // window.
  explicit LogoFile(int width, int height) : path(scheduler::ProgramFolder() + "ovlogo.jpg") {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkBlue);
    ok = image.save(QString::fromStdString(path), "JPG");
  }
  // The error_code form does not throw, which a destructor must not do. As a local of the test
  // body the object dies before TearDown, so the picture is gone by the time the lock is released.
  ~LogoFile() {
    std::error_code ec;
    std::filesystem::remove(path, ec);
  }
  std::string path;
  bool ok = false;
};

TEST_F(Looks, SplashRegionTable) {
  const auto& data = dialogs::splashRegionData();
  const auto rects = dialogs::regionRects(data.data(), data.size());
  ASSERT_EQ(rects.size(), 253u);
  EXPECT_EQ(data[0], 32);
  // The low byte comes first. The value agrees with the count above: 253 rectangles of 16 bytes
  // make 4048.
  EXPECT_EQ(data[12] | (data[13] << 8), 4048);
  const dialogs::RegionRect first[] = {{79, 3, 93, 4}, {68, 4, 105, 5}, {62, 5, 111, 6}, {58, 6, 116, 7},
                                       {55, 7, 120, 8}, {53, 8, 124, 9}, {50, 9, 127, 10}, {183, 9, 248, 10}};
  const dialogs::RegionRect last[] = {
      {68, 276, 135, 277}, {72, 277, 132, 278}, {76, 278, 127, 279}, {82, 279, 122, 280}, {91, 280, 113, 281}};
  auto same = [](const dialogs::RegionRect& a, const dialogs::RegionRect& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
  };
  for (size_t i = 0; i < std::size(first); ++i) EXPECT_TRUE(same(rects[i], first[i])) << "row " << i;
  // The five last rows are indices 248 to 252, the end of the 253.
  for (size_t i = 0; i < std::size(last); ++i) EXPECT_TRUE(same(rects[248 + i], last[i])) << "row " << 248 + i;
  // Rows run top to bottom, each rectangle inside the bounding box, which they fill to its edges.
  int minL = 1000, minT = 1000, maxR = 0, maxB = 0;
  for (size_t i = 0; i < rects.size(); ++i) {
    const auto& r = rects[i];
    EXPECT_LT(r.left, r.right);
    EXPECT_LT(r.top, r.bottom);
    // Equal tops are allowed because one row can hold several rectangles: the row with top 9 has
    // 50 to 127 and 183 to 248.
    if (i > 0) { EXPECT_GE(r.top, rects[i - 1].top); }
    minL = std::min(minL, r.left), minT = std::min(minT, r.top);
    maxR = std::max(maxR, r.right), maxB = std::max(maxB, r.bottom);
  }
  EXPECT_EQ(minL, 8);
  EXPECT_EQ(minT, 3);
  EXPECT_EQ(maxR, 472);
  EXPECT_EQ(maxB, 281);
  // A damaged header gives no region, so the window stays rectangular.
  auto damaged = data;
  // 254 is one more than the 253 rectangles the table yields, so the header no longer agrees with
  // the data behind it.
  damaged[8] = 254;
  EXPECT_TRUE(dialogs::regionRects(damaged.data(), damaged.size()).empty());
}

TEST_F(Looks, SplashShowsTheShapeAndClosesByTimerOrClick) {
  ScriptedHost host;
  runScript([&](Driver& d) {
    WindowDriver w = startWindow(d, dialogs::makeSplash, "Splash");
    EXPECT_EQ(w.text("?Version1"), "Version 5.0");
    EXPECT_TRUE(w.shown("?Version1"));
    EXPECT_FALSE(w.shown("?Version2"));
    w.with([](ui::Window& win) {
      const QRegion mask = win.view()->mask();
      EXPECT_TRUE(mask.contains(QPoint(86, 3)));
      EXPECT_FALSE(mask.contains(QPoint(0, 0))) << "a corner outside the outline";
      // Row 9 is covered from 50 to 127 and from 183 to 248, and x = 150 falls between them.
      EXPECT_FALSE(mask.contains(QPoint(150, 9))) << "the gap between the two rectangles of a row";
      // QRect takes a width and a height, while the table holds edges: 472 - 8 = 464 and 281 - 3 =
      // 278.
      EXPECT_EQ(mask.boundingRect(), QRect(8, 3, 464, 278));
      // The version line lies wholly inside the outline, where it can be seen.
      const QRect version = win.control("?Version1")->view()->geometry();
      // Subtracting the mask leaves the part of the label that would be cut off, so an empty rest
      // means that the whole line shows.
      EXPECT_TRUE(QRegion(version).subtracted(mask).isEmpty()) << "version line at " << version.x() << "," << version.y();
      // Without a logo file the program's own splash picture fills the window.
      const auto* picture = qobject_cast<const QLabel*>(win.control("?Image1")->view());
      ASSERT_NE(picture, nullptr);
      EXPECT_FALSE(picture->pixmap().isNull());
    });
    // The timer event is sent by hand, so the test does not wait for the real interval.
    w.tick();
    d.waitClosed(w);

    w = startWindow(d, dialogs::makeSplash, "Splash");
    w.with([](ui::Window& win) { win.post(ui::EVENT::AlertKey, 0, ui::Key::MouseRight); });
    d.waitClosed(w);
  });
}

TEST_F(Looks, NarrowPictureMovesTheVersionLine) {
  // At 200 pixels the picture is narrower than the 464 of the outline, and the two version lines
  // change roles. The file must exist before the window is made, and it is declared outside the
  // script so that it outlasts the window.
  LogoFile logo(200, 120);
  ASSERT_TRUE(logo.ok);
  ScriptedHost host;
  runScript([&](Driver& d) {
    WindowDriver w = startWindow(d, dialogs::makeSplash, "Splash");
    EXPECT_FALSE(w.shown("?Version1"));
    EXPECT_TRUE(w.shown("?Version2"));
    EXPECT_EQ(w.text("?Version2"), "Version 5.0");
    w.with([](ui::Window& win) { win.post(ui::EVENT::AlertKey, 0, ui::Key::MouseLeft2); });
    d.waitClosed(w);
  });
}

TEST_F(Looks, AboutShowsVersionAndBuild) {
  ScriptedHost host;
  runScript([&](Driver& d) {
    // The call is queued, not made here, because the script has to go on and drive the box while
    // About is still running.
    d.later([] { dialogs::About(); });
    WindowDriver w = d.waitWindow("About");
    EXPECT_EQ(w.text("?Version"), "Version 5.0");
    EXPECT_EQ(w.text("?Build"), "597");
    EXPECT_EQ(w.text("?BuildDate"), "02/05/03");
    closeWith(d, w, "?ClickRegion");
    d.later([] { dialogs::About(); });
    w = d.waitWindow("About");
    closeWith(d, w, "?OK");
  });
  dialogs::registerWindows();
  EXPECT_TRUE(scheduler::CommandAvailable(scheduler::Command::About));
}

TEST_F(Looks, AboutFitsTheWindowToThePicture) {
  LogoFile logo(300, 200);
  ASSERT_TRUE(logo.ok);
  ScriptedHost host;
  runScript([&](Driver& d) {
    d.later([] { dialogs::About(); });
    WindowDriver w = d.waitWindow("About");
    w.with([](ui::Window& win) {
      // The picture is measured in pixels and the window in dialog units, so the expected size is
      // converted by the window itself.
      EXPECT_EQ(win.propInt(0, ui::Prop::Width), win.pxToDluX(300));
      EXPECT_EQ(win.propInt(0, ui::Prop::Height), win.pxToDluY(200));
    });
    closeWith(d, w, "?OK");
  });
}

TEST_F(Looks, ColorDepthLevels) {
  struct Case {
    const char* name;
    // The rows fix the limits: 4 bits give level 1, 5 and 8 give level 2, 16 and 32 give level 3.
    // Four planes of 1 bit rank with one plane of 4 bits, and an override other than 0 replaces
    // the result.
    int32_t planes, bits, override, level;
  };
  const Case kCases[] = {
      {"16 colours", 1, 4, 0, 1},   {"4 planes of 1 bit", 4, 1, 0, 1}, {"256 colours", 1, 8, 0, 2},
      {"5 bits", 1, 5, 0, 2},       {"16 bits", 1, 16, 0, 3},          {"true colour", 1, 32, 0, 3},
      {"no planes count as one", 0, 8, 0, 2}, {"override wins", 1, 32, 2, 2}, {"override 0 is none", 1, 4, 0, 1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(dialogs::colorDepthLevel(c.planes, c.bits, c.override), c.level);
  }
}

TEST_F(Looks, ColorDepthOverrideAndDiagnostic) {
  ScriptedHost host;
  ASSERT_EQ(rt::PUTINI("Makeover", "ColorDepth", "1"), rt::Err::None);
  // The test screen alone would give 3, as the check further down shows, so a 1 can only come from
  // the setting.
  EXPECT_EQ(dialogs::GetColorDepth(), 1);
  ASSERT_EQ(rt::PUTINI("Makeover", "ColorDepth", "none"), rt::Err::None);
  ASSERT_NE(QGuiApplication::primaryScreen(), nullptr);
  ASSERT_GE(QGuiApplication::primaryScreen()->depth(), 16) << "the test screen has many colours";
  EXPECT_EQ(dialogs::GetColorDepth(), 3) << "not a number counts as no override";
  rt::setCommandLine("ov98 /DebugMakeOver");
  ASSERT_EQ(rt::PUTINI("Makeover", "ColorDepth", "2"), rt::Err::None);
  // The expected text stops before the number of bits, which depends on the screen. It is queued
  // first because the message comes up inside GetColorDepth.
  host.expectMessage("M2.0 : 32 bit - Color Depth = 2 planes = 1 bits = ", ui::BUTTON::Ok);
  EXPECT_EQ(dialogs::GetColorDepth(), 2);
  EXPECT_FALSE(host.pending());
  // The command line is shared by the whole process; without this, later tests would still run
  // with the diagnostic switch on.
  rt::setCommandLine("ov98");
}

}  // namespace
