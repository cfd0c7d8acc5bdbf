// The text file viewer and the progress window.
#include <gtest/gtest.h>

#include <QLabel>
#include <QProgressBar>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/rt/err.h"
#include "platform/ui/ascii_viewer.h"
#include "platform/ui/event.h"
#include "platform/ui/progress_window.h"
#include "platform/ui/runtime.h"
#include "platform/ui/testing/driver.h"
#include "platform/ui/testing/scripted_host.h"
#include "platform/ui/text_list.h"
#include "platform/ui/window_manager.h"

using namespace ov::ui;
using ov::ui::test::Driver;
using ov::ui::test::runScript;
using ov::ui::test::ScriptedHost;
using ov::ui::test::WindowDriver;
namespace fs = std::filesystem;

namespace {

// Runs the viewer on files under a directory of the test's own, and progress windows whose step
// function is called until it returns Done or Cancel is pressed. The viewer's window opens first
// and then loads its file into the list, keeping the result and the reported error for the tests
// to read. Scripts start a window, wait for it by procedure name and look inside it through the
// driver, while dialogs are answered by replies given to the host beforehand.
class Viewer : public WindowManager {
 public:
  explicit Viewer(std::string file) : WindowManager("ViewAscii"), m_file(std::move(file)) {}
  Level Init() override {
    window().setTitle("Event Log");
    list = window().add<TextList>(1, "?List").at(4, 4, 200, 100).feq();
    Open();
    loaded = viewer.Init(*this, list, m_file, 255, [this](ov::rt::Err e, const std::string& f) {
      reported = std::to_string(static_cast<int>(e)) + " " + f;
    });
    AddItem(viewer);
    return Level::Benign;
  }
  AsciiViewerClass viewer;
  int list = 0;
  bool loaded = false;
  std::string reported;

 private:
  std::string m_file;
};

class Viewers : public ::testing::Test {
 protected:
  void SetUp() override {
    ov::ui::test::application();
    // The process id keeps test processes running side by side out of each other's directory,
    // which TearDown deletes whole.
    m_dir = fs::path(::testing::TempDir()) / ("viewer_" + std::to_string(::getpid()));
    fs::create_directories(m_dir);
  }
  void TearDown() override { fs::remove_all(m_dir); }
  fs::path m_dir;
};

TEST_F(Viewers, TheViewerShowsLinesCutToTheirLengthAndSearchesWithoutCase) {
  fs::path file = m_dir / "OV_EVENT.LOG";
  std::string longLine(254, 'x');
  // The 254 x's put the character at bytes 255 and 256, so a plain cut at 255 would keep half of
  // it; the viewer must fall back to 254. The escape ends at the "t" because that is no hex digit.
  longLine += "\xC3\xA9tail";  // a two-byte character across the 255-byte mark
  {
    // Binary mode writes the line ends exactly as given: two lines end in CR LF, the last in LF
    // alone.
    std::ofstream out(file, std::ios::binary);
    out << "03/17/26    09:00:00  Started\r\n"
        << "03/17/26    09:01:00  Task ran      Findme here\r\n"
        << longLine << "\n";
  }
  ScriptedHost host;
  // The replies are used up in order: the first Search gets FINDME, the second gets "absent" and
  // then shows the message.
  host.expectAsk("Find what", std::string("FINDME"));
  host.expectAsk("Find what", std::string("absent"));
  host.expectMessage("\"absent\" was not found.", BUTTON::Ok);
  Viewer* v = nullptr;
  runScript([&](Driver& d) {
    d.start([&] {
      auto p = std::make_unique<Viewer>(file.string());
      v = p.get();
      return p;
    });
    WindowDriver w = d.waitWindow("ViewAscii");
    d.gui([&] {
      ASSERT_TRUE(v->loaded);
      const auto& lines = v->viewer.lines();
      // The LF at the end of the file does not start a fourth, empty line.
      ASSERT_EQ(lines.size(), 3u);
      EXPECT_EQ(lines[0], "03/17/26    09:00:00  Started") << "the CR before the LF is dropped";
      EXPECT_EQ(lines[2], std::string(254, 'x')) << "cut at 255 bytes without splitting a character";
      EXPECT_EQ(v->viewer.Find("findme", 1), 2);
      EXPECT_EQ(v->viewer.Find("findme", 3), 0);
      // With the third argument true the case must match, and the file has "Findme".
      EXPECT_EQ(v->viewer.Find("findme", 1, true), 0);
      EXPECT_TRUE(v->viewer.Search(1));
      EXPECT_EQ(v->viewer.SelectedLine(), 2);
      // A search without a match leaves the selection where it was.
      EXPECT_FALSE(v->viewer.Search(1));
      EXPECT_EQ(v->viewer.SelectedLine(), 2);
    });
    EXPECT_EQ(w.text("?List"), "03/17/26    09:01:00  Task ran      Findme here");
  });
}

TEST_F(Viewers, AMissingFileIsReportedAndLeavesTheListEmpty) {
  ScriptedHost host;
  Viewer* v = nullptr;
  std::string missing = (m_dir / "nothing.log").string();
  runScript([&](Driver& d) {
    d.start([&] {
      auto p = std::make_unique<Viewer>(missing);
      v = p.get();
      return p;
    });
    // The window appears even though the load fails, since Init calls Open before it loads.
    d.waitWindow("ViewAscii");
    d.gui([&] {
      EXPECT_FALSE(v->loaded);
      EXPECT_EQ(v->reported, "2 " + missing);
      EXPECT_EQ(ov::rt::ERRORCODE(), 2);
      EXPECT_TRUE(v->viewer.lines().empty());
    });
  });
}

TEST_F(Viewers, TheProgressWindowRunsStepsToTheEndOrUntilCancelled) {
  ScriptedHost host;
  int done = 0;
  int response = -1;
  runScript([&](Driver& d) {
    // Run returns only when the window has closed, so it is handed to later and the script waits
    // until response is no longer -1.
    d.later([&] {
      ProgressWindow p("Copying", [&](ProgressWindow& w) {
        ++done;
        w.setProgress(done, 200);
        w.setText("Item " + std::to_string(done));
        // The 200th call returns Done; a further call after that would make the count below 201.
        return done < 200 ? ProgressWindow::Step::More : ProgressWindow::Step::Done;
      });
      response = p.Run();
    });
    EXPECT_TRUE(d.waitUntil([&] { return response != -1; }));
  });
  EXPECT_EQ(response, RequestCompleted);
  EXPECT_EQ(done, 200);

  int steps = 0;
  response = -1;
  runScript([&](Driver& d) {
    d.later([&] {
      ProgressWindow p("Deleting", [&](ProgressWindow& w) {
        ++steps;
        // The remainder stays within 0 to 99 and the step always asks for more, so only Cancel can
        // end this window.
        w.setProgress(steps % 100, 100);
        return ProgressWindow::Step::More;
      });
      response = p.Run();
    });
    // The wait goes by the procedure name, not by the title "Deleting".
    WindowDriver w = d.waitWindow("ProgressWindow");
    // Cancel pressed before the first step would leave steps at 0 and fail the last check.
    EXPECT_TRUE(d.waitUntil([&] { return steps > 0; }));
    w.press("Cancel");
    d.waitClosed(w);
  });
  EXPECT_EQ(response, RequestCancelled);
  EXPECT_GT(steps, 0) << "what was done before Cancel stays done";
}

// Work that moves the bar at every step shows it a few times a second, not at each step: each
// drawing of the bar is made at once, and a fast import spent a tenth of its time on them.
TEST_F(Viewers, TheProgressWindowShowsTheStepsProgressAtMostEveryTenthOfASecond) {
  ScriptedHost host;
  std::vector<std::pair<std::chrono::steady_clock::time_point, int>> shown;  // each value the bar took
  int steps = 0, response = -1;
  const auto started = std::chrono::steady_clock::now();
  runScript([&](Driver& d) {
    d.later([&] {
      ProgressWindow p("Counting", [&](ProgressWindow& w) {
        // The bar can be reached only through the running window, so the first step connects to
        // it, before any progress is set and only once.
        if (steps == 0) {
          auto* bar = qobject_cast<QProgressBar*>(w.window().control(w.barControl())->view());
          if (bar == nullptr) return ProgressWindow::Step::Done;
          QObject::connect(bar, &QProgressBar::valueChanged,
                           [&](int value) { shown.emplace_back(std::chrono::steady_clock::now(), value); });
        }
        ++steps;
        w.setProgress(steps, 400);
        // 400 steps of at least 1 ms make the work last 0.4 s or more, long enough for several
        // changes 100 ms apart.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return steps < 400 ? ProgressWindow::Step::More : ProgressWindow::Step::Done;
      });
      response = p.Run();
      // The bar holds a percentage, so 400 of 400 steps reads as 100.
      EXPECT_EQ(p.window().propInt(p.barControl(), Prop::Progress), 100) << "the end is shown";
    });
    EXPECT_TRUE(d.waitUntil([&] { return response != -1; }));
  });
  EXPECT_EQ(response, RequestCompleted);
  // This also keeps the size() - 1 below from wrapping round on an empty list.
  ASSERT_GE(shown.size(), 3u) << "the bar moved while the work went on";
  // The last change (the end) is shown at once; each one before it 100 ms after the one before.
  EXPECT_EQ(shown.back().second, 100);
  for (size_t i = 1; i < shown.size() - 1; ++i)
    EXPECT_GE(shown[i].first - shown[i - 1].first, std::chrono::milliseconds(100)) << "change " << i;
  const auto took = std::chrono::steady_clock::now() - started;
  // One change for each full 100 ms, plus one for the first and one for the end: 450 ms would
  // allow 4 + 2 = 6.
  EXPECT_LE(shown.size(), static_cast<size_t>(took / std::chrono::milliseconds(100)) + 2);
}

TEST_F(Viewers, TheProgressWindowShowsItsPercentRightAlignedInTheMiddle) {
  ScriptedHost host;
  struct Case { int done; const char* want; };
  // The number is padded to three places, so 7 gets two spaces before it and 100 none.
  for (const Case& c : {Case{7, "  7% Completed"}, Case{42, " 42% Completed"}, Case{100, "100% Completed"}}) {
    SCOPED_TRACE(c.want);
    int response = -1;
    bool shown = false;
    runScript([&](Driver& d) {
      d.later([&] {
        ProgressWindow p("Counting", [&](ProgressWindow& w) {
          w.setProgress(c.done, 100);
          shown = true;
          // Idle keeps the window open without finishing the work, so its text can be read until
          // Cancel closes it.
          return ProgressWindow::Step::Idle;
        });
        response = p.Run();
      });
      WindowDriver w = d.waitWindow("ProgressWindow");
      EXPECT_TRUE(d.waitUntil([&] { return shown; }));
      d.settle();
      EXPECT_EQ(w.text("?Progress:PctText"), c.want);
      // Both lines stand in the middle of the window, under and over the bar.
      w.with([](Window& win) {
        for (const char* line : {"?Progress:PctText", "?Progress:UserString"}) {
          auto* label = qobject_cast<QLabel*>(win.control(line)->view());
          ASSERT_NE(label, nullptr) << line;
          // The alignment is a set of flags; testing the one bit leaves the vertical alignment
          // free.
          EXPECT_TRUE(label->alignment() & Qt::AlignHCenter) << line;
        }
      });
      w.press("Cancel");
      d.waitClosed(w);
    });
    EXPECT_EQ(response, RequestCancelled);
  }
}

}  // namespace
