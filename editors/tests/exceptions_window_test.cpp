// The exceptions window: the day checks packed into SCH:ExceptOther and read back, and the window
// over the task buffer: only Close writes the day checks, the weekend and weekday checks keep each
// other off, the time range follows its check, and the holiday list is opened by its name.
#include "editors/exceptions_window.h"

#include <gtest/gtest.h>

#include <QLabel>

#include <string>

#include "dialogs/tests/fixture.h"
#include "editors/register_windows.h"
#include "platform/ui/event.h"
#include "platform/ui/prop.h"
#include "platform/ui/runtime.h"
#include "scheduler/program_windows.h"

using namespace ov;

namespace {

// Each case is checked in both directions, so the packed text and the seven flags must convert
// into each other without loss.
TEST(ExceptOther, DayChecksPackSundayFirst) {
  struct Case {
    const char* name;
    // Seven flags with Sunday at index 0, matching the character positions of the text.
    editors::ExceptedDays days;
    const char* text;
  };
  const Case cases[] = {
      {"no day", {}, "       "},
      {"Monday and Friday", {false, true, false, false, false, true, false}, " Y   Y "},
      {"Sunday and Saturday", {true, false, false, false, false, false, true}, "Y     Y"},
      {"every day", {true, true, true, true, true, true, true}, "YYYYYYY"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(editors::exceptOtherText(c.days), c.text);
    EXPECT_EQ(editors::exceptedDays(c.text), c.days);
  }
  // Only "Y" excepts a day; a short or blank field excepts nothing past its end.
  EXPECT_EQ(editors::exceptedDays("yN Y"), (editors::ExceptedDays{false, false, false, true, false, false, false}));
  EXPECT_EQ(editors::exceptedDays(""), editors::ExceptedDays{});
}

// Runs the window over the global task buffer files::SCH. Each test sets the buffer before opening
// and reads the outcome from it after the script has ended.
class ExceptionsWindow : public dialogs::testing::DataFolder {
 protected:
  void SetUp() override {
    DataFolder::SetUp();
    files::SCH = files::ScheduleRec{};
    // A field shorter than seven characters: the six missing days have to read as not excepted.
    files::SCH.ExceptOther = "Y";  // Sunday, from before
  }
  void TearDown() override {
    // Takes back the holiday list a test may have registered. That maker refers to the test's
    // local variables and must not be called after the test has returned.
    scheduler::registerProgramWindow("BrowseHolidays", {});
    DataFolder::TearDown();
  }
  // A click on a tab takes the focus off the page it leaves; the driver only switches the page.
  static void toOverrides(WindowDriver& w) {
    // Selecting the button moves the focus to it without pressing it, so the window stays open.
    w.with([](ui::Window& win) { win.select(win.feq("?Close")); });
    w.selectTab("Overrides By Day");
  }
  // The response is written through the reference only when the window closes, so the caller's
  // variable has to outlive the script.
  static void open(Driver& d, int& response) {
    d.later([&response] { response = editors::UpdateSchedule_ExceptionsWindow(); });
  }
};

TEST_F(ExceptionsWindow, CloseWritesTheDayChecksAndABlankShiftBecomesSkip) {
  ScriptedHost host;
  int response = 0;
  runScript([&](Driver& d) {
    open(d, response);
    WindowDriver w = d.waitWindow("UpdateSchedule:ExceptionsWindow");
    EXPECT_EQ(w.title(), "Exceptions");
    EXPECT_EQ(w.tabs("?CurrentTab"), (std::vector<std::string>{"Standard", "Overrides By Day"}));
    EXPECT_EQ(w.choice("?SCH:ShiftType"), 1) << "Skip (to next valid day)";
    toOverrides(w);
    EXPECT_EQ(w.prop("?Day1", ui::Prop::Checked), "1") << "Sunday from the field";
    // Sunday goes off, Monday and Friday go on: the Y at position 1 disappears and positions 2 and
    // 6 get one.
    w.check("?Day1", false);
    w.check("?Day2", true);
    w.check("?Day6", true);
    closeWith(d, w, "?Close");
  });
  EXPECT_EQ(response, ui::RequestCompleted);
  // view() gives the field with its padding: six characters up to Friday's Y and 14 blanks make
  // 20.
  EXPECT_EQ(files::SCH.ExceptOther.view(), std::string(" Y   Y") + std::string(14, ' '));
  EXPECT_EQ(files::SCH.ShiftType.str(), "Skip (to next valid") << "as much as the field holds";
}

TEST_F(ExceptionsWindow, ClosedAnotherWayKeepsTheDayField) {
  // A stored rule must be found again among the choices; "Next day" is the third.
  files::SCH.ShiftType = "Next day";
  ScriptedHost host;
  int response = 0;
  runScript([&](Driver& d) {
    open(d, response);
    WindowDriver w = d.waitWindow("UpdateSchedule:ExceptionsWindow");
    EXPECT_EQ(w.choice("?SCH:ShiftType"), 3);
    w.choose("?SCH:ShiftType", "Previous day");
    toOverrides(w);
    w.check("?Day4", true);
    // Closes the window without its Close button. The Wednesday check just set is lost, while the
    // shift rule chosen before it stays in the buffer.
    closeWindow(d, w);
  });
  EXPECT_EQ(response, ui::RequestCancelled);
  EXPECT_EQ(files::SCH.ExceptOther.str(), "Y");
  EXPECT_EQ(files::SCH.ShiftType.str(), "Previous day") << "the other rules edit the buffer directly";
}

TEST_F(ExceptionsWindow, WeekendsAndWeekdaysExcludeEachOtherAndTheTimeRangeFollowsItsCheck) {
  // Set before the window opens, because the first checks are about the state it opens in, before
  // any click has had a chance to update the controls.
  files::SCH.ExceptWeekends = 1;
  ScriptedHost host;
  int response = 0;
  runScript([&](Driver& d) {
    open(d, response);
    WindowDriver w = d.waitWindow("UpdateSchedule:ExceptionsWindow");
    // Weekends already excepted: weekdays cannot be added to leave no day at all.
    EXPECT_FALSE(w.enabled("?SCH:ExceptWeekdays"));
    EXPECT_FALSE(w.enabled("?SCH:ExceptTimeBegin"));
    EXPECT_FALSE(w.enabled("?SCH:ExceptTimeEnd"));
    // Each of the two checks must free the other when it goes off and block it when it goes on, so
    // the pair is tried in both directions.
    w.check("?SCH:ExceptWeekends", false);
    EXPECT_TRUE(w.enabled("?SCH:ExceptWeekdays"));
    w.check("?SCH:ExceptWeekdays", true);
    EXPECT_FALSE(w.enabled("?SCH:ExceptWeekends"));
    w.check("?SCH:ExceptTime", true);
    EXPECT_TRUE(w.enabled("?SCH:ExceptTimeBegin"));
    EXPECT_TRUE(w.enabled("?SCH:ExceptTimeEnd"));
    w.enter("?SCH:ExceptTimeBegin", "12:00");
    w.enter("?SCH:ExceptTimeEnd", "13:30");
    w.check("?SCH:ExceptHolidays", true);
    closeWith(d, w, "?Close");
  });
  EXPECT_EQ(files::SCH.ExceptWeekends, 0);
  EXPECT_EQ(files::SCH.ExceptWeekdays, 1);
  EXPECT_EQ(files::SCH.ExceptHolidays, 1);
  EXPECT_EQ(files::SCH.ExceptTime, 1);
  // Times count hundredths of a second from midnight, plus one, so that 0 can mean no time. 12:00
  // is 4320001, and 13:30 is 4680000 + 180000 + 1 = 4860001.
  EXPECT_EQ(files::SCH.ExceptTimeBegin, 12 * 360000 + 1);
  EXPECT_EQ(files::SCH.ExceptTimeEnd, 13 * 360000 + 30 * 6000 + 1);
}

// A time of the range that no clock shows is said so under its box and Close stays: nothing is
// stored as midnight. Typed right, Close keeps it.
TEST_F(ExceptionsWindow, CloseRefusesATimeItCannotRead) {
  // Turns the time range on from the start, so both time boxes can be typed into.
  files::SCH.ExceptTime = 1;
  // Gives the text of the hint shown at a field, or an empty text if there is no hint label or it
  // is hidden. A leftover but hidden hint therefore does not count.
  auto note = [](ui::Window& win, const char* field) {
    auto* n = win.control(win.feq(field))->view()->findChild<QLabel*>(QStringLiteral("ovHint"));
    return n != nullptr && n->isVisible() ? n->text().toStdString() : std::string();
  };
  struct Case {
    const char* field;
    const char* typed;
  };
  const Case cases[] = {
      {"?SCH:ExceptTimeBegin", "25:99"}, {"?SCH:ExceptTimeEnd", "25:70"}, {"?SCH:ExceptTimeBegin", "nine"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " " + c.typed);
    // The case before left 08:00 and 17:00 in the buffer. Without the reset the last two checks
    // could pass on those old values.
    files::SCH.ExceptTimeBegin = files::SCH.ExceptTimeEnd = 0;
    ScriptedHost host;
    int response = 0;
    runScript([&](Driver& d) {
      open(d, response);
      WindowDriver w = d.waitWindow("UpdateSchedule:ExceptionsWindow");
      // Both boxes first get a good time, so the only reason for Close to refuse is the one box
      // the case then overwrites.
      w.type("?SCH:ExceptTimeBegin", "08:00");
      w.type("?SCH:ExceptTimeEnd", "17:00");
      w.type(c.field, c.typed);
      w.press("?Close");
      EXPECT_TRUE(w.isOpen());
      // A refused Close must leave the focus in the box it could not read, ready for typing again.
      const int focused = w.focus();
      w.with([&](ui::Window& win) {
        EXPECT_EQ(focused, win.feq(c.field));
        // rfind from position 0 with result 0 tests the start of the hint only; the example time
        // that follows is left open.
        EXPECT_EQ(note(win, c.field).rfind(std::string(c.typed) + " is not a time: type it as ", 0), 0u)
            << note(win, c.field);
      });
      // Puts back the good time belonging to this box, so every case ends with the same pair:
      // 2880001 for 08:00 and 6120001 for 17:00.
      w.type(c.field, std::string(c.field) == "?SCH:ExceptTimeBegin" ? "08:00" : "17:00");
      closeWith(d, w, "?Close");
    });
    EXPECT_EQ(response, ui::RequestCompleted);
    EXPECT_EQ(files::SCH.ExceptTimeBegin, 8 * 360000 + 1);
    EXPECT_EQ(files::SCH.ExceptTimeEnd, 17 * 360000 + 1);
  }
}

TEST_F(ExceptionsWindow, HolidaysButtonOpensTheHolidayListByName) {
  int calls = 0;
  // 99 stands for "never called"; the maker must overwrite it with the request it finds, which has
  // to be 0.
  uint8_t requestSeen = 99;
  // Stands in for the holiday list: it counts the call, notes the request and returns no window,
  // so the exceptions window has nothing to wait for and stays open.
  scheduler::registerProgramWindow("BrowseHolidays", [&]() -> std::unique_ptr<ui::WindowManager> {
    ++calls;
    requestSeen = files::GLOBALREQUEST;
    return nullptr;
  });
  ScriptedHost host;
  int response = 0;
  runScript([&](Driver& d) {
    open(d, response);
    WindowDriver w = d.waitWindow("UpdateSchedule:ExceptionsWindow");
    w.press("?Holidays");
    EXPECT_TRUE(w.isOpen());
    closeWith(d, w, "?Close");
  });
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(requestSeen, 0) << "the maintenance list, not a picker";
}

}  // namespace
