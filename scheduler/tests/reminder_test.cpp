// The program's own reminder windows, driven as a user would (offscreen): each window acts on
// its own reminder, the alarm repeats and stops, Snooze brings the reminder back.
#include "scheduler/reminder.h"

#include <gtest/gtest.h>

#include <QWidget>

#include <algorithm>
#include <string>
#include <vector>

#include "datalib/globals.h"
#include "platform/ui/runtime.h"
#include "platform/ui/window.h"
#include "platform/ui/testing/driver.h"
#include "platform/ui/testing/scripted_host.h"
#include "scheduler/event_log.h"
#include "scheduler/runner.h"
#include "scheduler/tests/data_fixture.h"
#include "scheduler/tests/test_tasks.h"

using namespace ov;
using namespace ov::scheduler;
using namespace ov::scheduler::testing;
using ui::test::Driver;
using ui::test::ScriptedHost;
using ui::test::WindowDriver;

namespace {

// Each test runs at a fixed clock, noon on 10 January 2024, so snooze times and alarm steps come
// out as exact numbers. Windows are real but offscreen, and sounds end up as file names in
// `played`.
struct Reminders : DataFixture {
  void SetUp() override {
    DataFixture::SetUp();
    ui::test::application();
    rt::setTestClock(ymd(2024, 1, 10), at(12, 0));
    // The handler captures the fixture and copies each name into a string of its own, so the list
    // stays readable after the caller's buffer is gone.
    services().playSound = [this](std::string_view file) { played.emplace_back(file); };
  }
  void TearDown() override {
    // The windows are closed and their pending events run before the base fixture is torn down, so
    // no reminder window is left working while the data under it goes away.
    ui::closeAllWindows();
    ui::processEvents();
    DataFixture::TearDown();
  }

  // Reads the to-do file from start to end in key order. It goes through the shared record buffer
  // files::TDO, so whatever a caller had there is overwritten.
  std::vector<files::TodoRec> storedToDos() {
    std::vector<files::TodoRec> out;
    EXPECT_EQ(files::Access_TODO.Open(), rt::Err::None);
    // Positions at the start of the key, so the first next() yields the first record. An error
    // here leaves the list empty, and an error from next() ends it, whether that is the end of the
    // file or a failed read.
    rt::Err err = files::TODO.set(files::TDO_KeyToDo);
    while (err == rt::Err::None && (err = files::TODO.next()) == rt::Err::None) out.push_back(files::TDO);
    (void)files::Access_TODO.Close();
    return out;
  }

  std::vector<std::string> played;
};

}  // namespace

// Two reminders are open at once and are used crosswise, the newer one filed and the older one
// snoozed. If the windows shared one reminder, the stored task or to-do would carry the other's
// texts.
TEST_F(Reminders, EachWindowSnoozesOrFilesItsOwnReminder) {
  files::MSG.SNOOZEINTERVAL = 0;  // ten minutes
  const std::string longText(1500, 'x');
  ScriptedHost scripted;
  scripted.expectMessage("Call the garage", ui::BUTTON::Ok);  // "Added to To Do List:" + title, "Saved"; once
  ui::test::runScript([&](Driver& d) {
    // The last field picks the kind of window: false gives ShowMessageNormal, true gives
    // ShowModalMessage. The text is built again here because the lambda captures nothing.
    d.gui([] { ShowMessageThread({"Water the plants", std::string(1500, 'x'), "/tmp/chime.wav", false}); });
    WindowDriver first = d.waitWindow("ShowMessageNormal");
    d.gui([] { ShowMessageThread({"Call the garage", "Ask about the brakes", "", false}); });
    WindowDriver second = d.waitWindow("ShowMessageNormal");
    // Both windows have the same procedure name, so the handles prove that the second wait did not
    // find the first window again. A failed ASSERT in here leaves only the script lambda, and the
    // checks after runScript still run.
    ASSERT_NE(first.handle(), second.handle());
    EXPECT_EQ(first.title(), "Water the plants");
    EXPECT_EQ(first.text("?Message"), longText) << "the text is shown whole";
    EXPECT_EQ(second.text("?Message"), "Ask about the brakes");
    // The count goes up by one for each open reminder and must be back at 0 once both windows are
    // closed, however they were closed.
    d.gui([&] { EXPECT_EQ(THREADCOUNT(), 2); });

    second.press("?ToDo");
    EXPECT_TRUE(second.isOpen()) << "filing a reminder leaves its window open";
    first.press("?Snooze");
    d.waitClosed(first);
    second.press("?Close");
    d.waitClosed(second);
    d.gui([&] { EXPECT_EQ(THREADCOUNT(), 0); });
  });
  EXPECT_FALSE(scripted.pending());

  const std::vector<files::ScheduleRec> tasks = storedTasks();
  // Just one task: Snooze stores one, while filing the other reminder as a to-do leaves the
  // schedule alone.
  ASSERT_EQ(tasks.size(), 1u);
  const files::ScheduleRec& snooze = tasks[0];
  EXPECT_EQ(snooze.Description.str(), "Water the plants");
  EXPECT_EQ(snooze.Message.str(), longText) << "a snoozed reminder keeps its message whole";
  EXPECT_EQ(snooze.Category.str(), "Snooze");
  EXPECT_EQ(snooze.ScheduleType.str(), "Once");
  EXPECT_EQ(snooze.TaskType.str(), "Display Message");
  // Noon on the test clock plus the ten minute interval gives 12:10 on the same day.
  EXPECT_EQ(moment(snooze.Date, snooze.Time), moment(ymd(2024, 1, 10), at(12, 10)));
  EXPECT_EQ(snooze.SkipIfMissed, 1);
  // The alarm is on because the reminder came with a sound file; the file goes along, so the
  // snoozed reminder sounds again.
  EXPECT_EQ(snooze.Alarm, 1);
  EXPECT_EQ(snooze.AlarmFile.str(), "/tmp/chime.wav");

  const std::vector<files::TodoRec> todos = storedToDos();
  ASSERT_EQ(todos.size(), 1u);
  EXPECT_EQ(todos[0].ToDo.str(), "Call the garage");
  EXPECT_EQ(todos[0].Notes, "Ask about the brakes");
  EXPECT_EQ(todos[0].Category.str(), "General");
  EXPECT_EQ(todos[0].Priority, 5);
}

// A reminder's title or text longer than the record it is kept in holds: the user is asked
// first. No stores nothing and a snoozed window stays; Yes stores the first part, cut at a whole
// letter (Cyrillic takes two bytes a letter).
TEST_F(Reminders, TextsPastTheRoomOfWhereTheyAreKeptAreAskedFirst) {
  const std::string cyrillic = "Позвонить в банк насчёт кредита";  // 58 bytes
  struct Case {
    const char* name;
    const char* button;  // ?Snooze or ?ToDo
    ReminderText reminder;
    std::string says;  // "": no box
    int answer;
    std::string title, text;  // what is stored, when anything is
  };
  // Sizes are counted in bytes. The first title has 58: 31 bytes reach the blank after the third
  // word, four more letters make 39, and a fifth would need 41 of the 40. The doubled title has 58
  // + 1 + 58 = 117, and its first 80 end exactly after the second "в" (59 + 18 + 1 + 2), so
  // nothing less than 80 is kept there.
  const Case kCases[] = {
      {"snooze: a Cyrillic title past 40, No", "?Snooze", {cyrillic, "text", "", false},
       "The reminder's title has 58 characters; a task's Description holds 40 and would keep the first 39.",
       ui::BUTTON::No, "", ""},
      {"snooze: a text one byte past 4096, Yes", "?Snooze", {"Pay", std::string(4097, 'm'), "", false},
       "The reminder's text has 4097 characters; a task's Message holds 4096 and would keep the first 4096.",
       ui::BUTTON::Yes, "Pay", std::string(4096, 'm')},
      {"snooze: trailing blanks take no room of a fixed field: no box", "?Snooze",
       {std::string(40, 't') + "   ", std::string(4096, 'b') + "  ", "", false}, "", 0, std::string(40, 't'),
       std::string(4096, 'b')},
      {"to-do: a text past 4096, No", "?ToDo", {"Pay", std::string(5000, 'm'), "", false},
       "The reminder's text has 5000 characters; a to-do's Notes field holds 4096 and would keep the first 4096.",
       ui::BUTTON::No, "", ""},
      {"to-do: a Cyrillic title past 80, Yes", "?ToDo", {cyrillic + " " + cyrillic, "notes", "", false},
       "The reminder's title has 117 characters; a to-do's To Do field holds 80 and would keep the first 80.",
       ui::BUTTON::Yes, cyrillic + " Позвонить в", "notes"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const bool snooze = std::string(c.button) == "?Snooze";
    // Something is stored when no question is asked or when it is answered Yes. Every expectation
    // below follows from this and from which button was pressed.
    const bool stores = c.says.empty() || c.answer == ui::BUTTON::Yes;
    // The cases share one fixture, so records from earlier cases are still there; only the growth
    // of each file is checked.
    const size_t tasksBefore = storedTasks().size(), todosBefore = storedToDos().size();
    // A new host for each case, so that messages()[0] below is this case's own first box.
    ScriptedHost scripted;
    if (!c.says.empty()) scripted.expectMessage(c.says, c.answer);
    // Filing confirms with a box of its own, which comes after any question about the length.
    // Snooze has no such box.
    if (!snooze && stores) scripted.expectMessage("Added to To Do List", ui::BUTTON::Ok);
    ui::test::runScript([&](Driver& d) {
      d.gui([&] { ShowMessageThread(c.reminder); });
      WindowDriver w = d.waitWindow("ShowMessageNormal");
      w.press(c.button);
      // Lets the press take its full effect first. When the window is meant to stay there is no
      // closing to wait for, and one that closed late would pass the isOpen check.
      d.settle();
      // Only a snooze that was stored closes its window. A refused one stays so the user can still
      // act on the reminder, and filing leaves the window open either way.
      if (snooze && stores) {
        d.waitClosed(w);
      } else {
        EXPECT_TRUE(w.isOpen()) << "the reminder stays on the screen";
        w.press("?Close");
        d.waitClosed(w);
      }
    });
    EXPECT_FALSE(scripted.pending());
    if (!c.says.empty()) {
      EXPECT_EQ(scripted.messages()[0].title, snooze ? "Snooze" : "Add to To Do");
    }
    const std::vector<files::ScheduleRec> tasks = storedTasks();
    const std::vector<files::TodoRec> todos = storedToDos();
    EXPECT_EQ(tasks.size(), tasksBefore + (snooze && stores ? 1 : 0));
    EXPECT_EQ(todos.size(), todosBefore + (!snooze && stores ? 1 : 0));
    if (!stores) continue;
    if (snooze) {
      // Earlier cases left their tasks in the file, so the record is looked up by its title, which
      // differs between the snooze cases that store one.
      const auto kept = std::find_if(tasks.begin(), tasks.end(),
                                     [&](const files::ScheduleRec& t) { return t.Description.clipped() == c.title; });
      ASSERT_NE(kept, tasks.end());
      EXPECT_EQ(kept->Message.str(), c.text);
    } else {
      const auto kept = std::find_if(todos.begin(), todos.end(),
                                     [&](const files::TodoRec& t) { return t.ToDo.clipped() == c.title; });
      ASSERT_NE(kept, todos.end());
      EXPECT_EQ(kept->Notes, c.text);
    }
  }
}

TEST_F(Reminders, SnoozeLateInTheDayComesBackTomorrow) {
  files::MSG.SNOOZEINTERVAL = 30;
  rt::setTestClock(ymd(2024, 1, 10), at(23, 50));
  // Called directly, without a window; a result other than 0 goes with the task having been
  // stored.
  EXPECT_NE(SnoozeMessage({"Late", "Late text", "", false}), 0);
  const std::vector<files::ScheduleRec> tasks = storedTasks();
  ASSERT_EQ(tasks.size(), 1u);
  // 23:50 plus 30 minutes passes midnight, so the date must move on by a day and the time start
  // again at 00:20.
  EXPECT_EQ(moment(tasks[0].Date, tasks[0].Time), moment(ymd(2024, 1, 11), at(0, 20)));
  EXPECT_EQ(tasks[0].Alarm, 0) << "no sound, no alarm";
}

// With 30 seconds between sounds and a limit of 2 minutes, sounds fall at 30, 60, 90 and 120
// seconds. The one on the limit itself still counts, and the count stays at 4 at 150 and 240.
TEST_F(Reminders, AlarmRepeatsEveryIntervalUntilItsTimeIsUpWhileTheWindowStays) {
  files::MSG.REPEATALARMINTERVAL = 30;  // seconds
  files::MSG.MAXALARMTIME = 2;          // minutes
  // (seconds after the window opened, sounds heard by then)
  const std::vector<std::pair<int, size_t>> steps = {{10, 0}, {29, 0}, {30, 1}, {45, 1}, {60, 2},
                                                     {90, 3}, {120, 4}, {150, 4}, {240, 4}};
  ui::test::runScript([&](Driver& d) {
    d.gui([] { ShowMessageThread({"Stand up", "Stretch", "/tmp/chime.wav", true}); });
    WindowDriver w = d.waitWindow("ShowModalMessage");
    for (const auto& [seconds, heard] : steps) {
      // Clock times count hundredths of a second, hence s * 100. Each step is set from the opening
      // at 12:00, not from the step before, and the window notices the new time only at the tick
      // that follows.
      d.gui([s = seconds] { rt::setTestClock(ymd(2024, 1, 10), at(12, 0) + s * 100); });
      w.tick();
      d.gui([&, s = seconds, h = heard] { EXPECT_EQ(played.size(), h) << "after " << s << " seconds"; });
    }
    EXPECT_TRUE(w.isOpen()) << "the window stays after the alarm stopped";
    w.press("?Close");
    d.waitClosed(w);
  });
  for (const std::string& file : played) EXPECT_EQ(file, "/tmp/chime.wav");
}

// AlarmRepeat gets dates and times as arguments, so it needs neither fixture nor clock. An
// interval of 0 means no repeat, even a whole day after the start.
TEST(AlarmRepeat, WithoutAnIntervalNeverSoundsAndCrossesMidnight) {
  AlarmRepeat none;
  none.start(100, 100, 0, 5);
  EXPECT_FALSE(none.due(101, 100));

  AlarmRepeat late;  // 23:59:50 plus 30 seconds is 00:00:20 the next day
  // Midnight is time 1 and a day has 8640000 hundredths, so 23:59:50 is 8639001. Adding 3000 gives
  // 8642001, which is 2001 on the next day, the base of the times below.
  const int32_t nearMidnight = 8640000 - 1000 + 1;
  // A limit of 0 minutes does not end the alarm at once: it still sounds after 30 seconds and
  // again after a minute.
  late.start(100, nearMidnight, 30, 0);
  EXPECT_FALSE(late.due(100, nearMidnight + 500));
  EXPECT_TRUE(late.due(101, 2001 + 100));
  EXPECT_FALSE(late.due(101, 2001 + 200)) << "the next one is 30 seconds on";
  // This is 00:00:51, 30 seconds after the sound at 00:00:21.
  EXPECT_TRUE(late.due(101, 2001 + 3100));
}

// The plain-box setting shows the reminder as a message box on its own thread, with no reminder
// window; a modal reminder holds the whole program and stays above other windows.
TEST_F(Reminders, PlainBoxSettingAndModalReminder) {
  ScriptedHost scripted;
  scripted.expectMessage("Ask about the brakes", ui::BUTTON::Ok);
  // This setting wins over the modal flag: the reminder below asks for the modal window and still
  // gets the plain box.
  files::MSG.USEWIN = 1;
  ui::test::runScript([&](Driver& d) {
    d.gui([] { ShowMessageThread({"Call the garage", "Ask about the brakes", "", true}); });
    // The box comes up on another thread, so the script waits until the host has answered it, then
    // settles before it counts threads and windows.
    EXPECT_TRUE(d.waitUntil([&] { return !scripted.pending(); }));
    d.settle();
    d.gui([&] {
      EXPECT_EQ(THREADCOUNT(), 0);
      // A window may have no manager, so that is checked before its name is read. The prefix
      // "ShowM" covers both ShowMessageNormal and ShowModalMessage.
      for (ui::Window* w : ui::openWindows())
        EXPECT_FALSE(w->manager() && w->manager()->procedureName().starts_with("ShowM")) << "no reminder window";
    });
  });
  // Back to the program's own windows, or the second half would get a box in place of the modal
  // window it waits for.
  files::MSG.USEWIN = 0;
  ASSERT_EQ(scripted.messages().size(), 1u);
  EXPECT_EQ(scripted.messages()[0].title, "Call the garage");
  EXPECT_TRUE(scripted.messages()[0].topmost) << "the box comes up over the user's work";

  ui::test::runScript([&](Driver& d) {
    d.gui([] { ShowMessageThread({"Call the garage", "Ask about the brakes", "", true}); });
    WindowDriver modal = d.waitWindow("ShowModalMessage");
    modal.with([](ui::Window& w) {
      ASSERT_NE(w.view(), nullptr);
      EXPECT_EQ(w.view()->windowModality(), Qt::ApplicationModal);
      EXPECT_TRUE(w.view()->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    });
    modal.press("?Close");
    d.waitClosed(modal);
  });
}

// A reminder falling due is written to the event log once, whether the outside message program
// is set (as it is by default, and absent here, so the program's own window shows it) or not.
TEST_F(Reminders, DueReminderIsLoggedOnce) {
  services().showReminder = [](const ReminderText& r) { ShowMessageThread(r); };
  for (uint8_t external : {uint8_t(1), uint8_t(0)}) {
    SCOPED_TRACE(external ? "outside program set" : "own window");
    // Each round begins without a log file and with the log closed, so the count at the end takes
    // in only this round's lines.
    std::filesystem::remove(dir() / "OV_EVENT.LOG");
    closeEventLog();
    files::MSG.USEEXTERNAL = external;
    // The outside message program is looked for from this path; in the test's own directory there
    // is none, which makes the first round fall back to the window.
    files::EXEPATH = dir().string() + "/";
    // DisplayTaskMessage takes no arguments: it shows the task in the shared record files::SCH, so
    // that must be filled in first.
    files::SCH = task("Once", ymd(2024, 1, 10), at(12, 0));
    files::SCH.Description = "Stand up";
    files::SCH.Message = "Time for a walk";
    ui::test::runScript([&](Driver& d) {
      d.gui([] { DisplayTaskMessage(); });
      WindowDriver shown = d.waitWindow("ShowMessageNormal");
      EXPECT_EQ(shown.title(), "Stand up");
      shown.press("?Close");
      d.waitClosed(shown);
    });
    int lines = 0;
    for (const auto& [label, text] : logLines())
      if (label == "Message") {
        ++lines;
        EXPECT_EQ(text.find("/External"), std::string::npos) << "the outside program did not show it: " << text;
      }
    EXPECT_EQ(lines, 1);
  }
}
