// The event-log viewer: the tool tip's split of a line, the line written when logging is off,
// the file dialog, the lines shown, printing and searching.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "dialogs/log_viewer.h"
#include "dialogs/tests/fixture.h"
#include "platform/ui/runtime.h"
#include "platform/ui/text_list.h"

using namespace ov;
using ov::dialogs::logLineTip;

namespace {

// Cuts as well as fills: a value longer than its column loses its end, so the columns after it
// stay in place.
std::string pad(std::string s, size_t n) {
  s.resize(n, ' ');
  return s;
}

// One event-log line in its columns: date 12, time 10, label 32, text up to 128.
std::string logLine(const std::string& date, const std::string& time, const std::string& label, const std::string& text) {
  // The text is not padded. It starts after 12 + 10 + 32 = 54 characters, so an event with an
  // empty text gives a line of exactly 54.
  return pad(date, 12) + pad(time, 10) + pad(label, 32) + text;
}

TEST(LogLineTip, SplitsAtTheLogColumns) {
  struct Case { const char* name; std::string line; std::string want; };
  // Each tip has four parts and so three line breaks, even where the line ends early. "12/10/2026
  // 09:1" has 16 characters: 12 go to the date, 4 to the time, and label and text stay empty. The
  // blanks that fill a column do not appear in the tip.
  const Case kCases[] = {
      {"a full line", logLine("12/10/2026", "09:15", "Task Run", "Backup started"),
       "12/10/2026\r\n09:15\r\nTask Run\r\nBackup started"},
      {"shorter than 55: empty text", logLine("1/2/2026", "9:00", "Start", ""), "1/2/2026\r\n9:00\r\nStart\r\n"},
      {"ends inside the time", "12/10/2026  09:1", "12/10/2026\r\n09:1\r\n\r\n"},
      {"empty", "", "\r\n\r\n\r\n"},
      {"not a log line: cut at the same columns", "The quick brown fox jumps over the lazy dog and then some more text here",
       "The quick br\r\nown fox ju\r\nmps over the lazy dog and then s\r\nome more text here"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(logLineTip(c.line), c.want);
  }
}

class LogViewer : public dialogs::testing::DataFolder {};

TEST_F(LogViewer, ShowsTheChosenFileWithTheCurrentLineAsTip) {
  files::LOG.ACTIVE = 1;
  const std::string file = (dir() / "mine.log").string();
  {
    // The inner block closes the stream, so the whole file is written before the viewer reads it.
    // The first line ends in CR LF and the others in LF; neither ending may show up in the list or
    // the tip.
    std::ofstream out(file);
    out << logLine("12/10/2026", "09:15", "Task Run", "Backup started") << "\r\n"
        << logLine("12/10/2026", "09:16", "Task Done", "Backup finished") << "\n"
        << "short line\n"
        << std::string(5000, 'w') << "end\n";  // a line of another program's log, past 4,096 bytes
  }
  std::vector<std::string> printed;
  // Stands in for starting a program, so that printing only records its command line.
  scheduler::services().runNoWait = [&](std::string_view line) {
    printed.emplace_back(line);
    return 0;
  };
  ScriptedHost host;
  // Queued before the viewer starts, because the file dialog comes up as part of opening it.
  host.expectFile("Select LOG file", {file});
  runScript([&](Driver& d) {
    d.start(dialogs::makeViewAsciiLog);
    WindowDriver w = d.waitWindow("ViewAscii:Log");
    EXPECT_EQ(w.title(), "Event Log");
    w.with([](ui::Window& win) {
      auto* list = win.as<ui::TextList>(win.feq("?List"));
      ASSERT_NE(list, nullptr);
      ASSERT_EQ(list->lines().size(), 4u);
      EXPECT_EQ(list->lines()[2], "short line");
      EXPECT_EQ(list->lines()[3], std::string(5000, 'w') + "end") << "shown whole";
    });
    EXPECT_EQ(w.tip("?List"), "12/10/2026\r\n09:15\r\nTask Run\r\nBackup started") << "no row chosen: line 1";
    EXPECT_TRUE(w.enabled("?Print"));
    EXPECT_TRUE(w.enabled("?Search"));

    // Rows count from 1, so 3 is "short line". Its 10 characters all fit the date column, which
    // leaves the other three parts of the tip empty.
    w.with([](ui::Window& win) { win.setProp(win.feq("?List"), ui::Prop::Selected, 3); });
    w.post(ui::EVENT::NewSelection, "?List");
    d.settle();
    EXPECT_EQ(w.tip("?List"), "short line\r\n\r\n\r\n");

    // Searching from the current line finds the next line holding the text.
    w.with([](ui::Window& win) { win.setProp(win.feq("?List"), ui::Prop::Selected, 1); });
    host.expectAsk("Find what", std::string("finished"));
    w.press("?Search");
    d.settle();
    EXPECT_EQ(w.tip("?List"), "12/10/2026\r\n09:16\r\nTask Done\r\nBackup finished");

    w.press("?Print");
    d.settle();
    ASSERT_EQ(printed.size(), 1u);
    // The path is in quotes, so a folder name with a blank remains one argument.
    EXPECT_EQ(printed[0], "lp \"" + file + "\"");
    closeWindow(d, w);
  });
}

TEST_F(LogViewer, LoggingOffWritesOneLinePerOpeningAndCancelCloses) {
  files::LOG.ACTIVE = 0;
  ScriptedHost host;
  runScript([&](Driver& d) {
    for (int i = 0; i < 2; ++i) {
      // An empty list of files is the answer of a cancelled dialog; each opening needs its own.
      host.expectFile("Select LOG file", {});
      d.start(dialogs::makeViewAsciiLog);
      d.settle();
      d.gui([] { EXPECT_TRUE(ui::openWindows().empty()) << "closed with the dialog"; });
    }
  });
  EXPECT_EQ(files::LOG.ACTIVE, 0) << "switched back off";
  // Closes the log before it is read back, so that both lines are in the file.
  scheduler::closeEventLog();
  std::ifstream in(dir() / "OV_EVENT.LOG");
  int lines = 0;
  for (std::string line; std::getline(in, line);) {
    ++lines;
    EXPECT_NE(line.find("View Log - Logging disabled"), std::string::npos);
    EXPECT_NE(line.find("Logging is not enabled in configuration."), std::string::npos);
  }
  // Also catches an empty or absent log, for which the loop above would check nothing.
  EXPECT_EQ(lines, 2);
}

TEST_F(LogViewer, AFileThatCannotBeReadClosesTheWindow) {
  files::LOG.ACTIVE = 1;
  ScriptedHost host;
  // Unlike a cancelled dialog, this one returns a path, but to a file the test never creates; the
  // window must close all the same.
  host.expectFile("Select LOG file", {(dir() / "missing.log").string()});
  runScript([&](Driver& d) {
    d.start(dialogs::makeViewAsciiLog);
    d.settle();
    d.gui([] { EXPECT_TRUE(ui::openWindows().empty()); });
  });
}

}  // namespace
