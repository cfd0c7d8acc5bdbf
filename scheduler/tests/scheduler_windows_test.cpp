// The scheduler core's windows, driven as a user would (offscreen).
#include "scheduler/scheduler_windows.h"

#include <gtest/gtest.h>

#include <QLabel>

#include "platform/ui/testing/driver.h"
#include "platform/ui/testing/scripted_host.h"
#include "scheduler/reschedule.h"
#include "scheduler/tests/data_fixture.h"
#include "scheduler/tests/test_tasks.h"

using namespace ov;
using namespace ov::scheduler;
using namespace ov::scheduler::testing;
using ui::test::Driver;
using ui::test::ScriptedHost;
using ui::test::WindowDriver;

namespace {

// Pins the display formats and the clock so that the tests can compare exact window text. With
// these pictures 10 January shows as " 1/10/2024", where the one-digit month keeps a leading
// blank, and two minutes past noon as "12:02". Changing either format or the clock breaks the
// literals in the tests below.
struct SchedulerWindows : DataFixture {
  void SetUp() override {
    DataFixture::SetUp();
    ui::test::application();
    files::FORMAT.DATE = "d2";
    files::FORMAT.TIME = "t1";
    rt::setTestClock(ymd(2024, 1, 10), at(12, 0));  // Wednesday
  }
  void TearDown() override {
    // Windows are closed and their events processed before the base teardown, so that none is
    // still open when the fixture's data goes.
    ui::closeAllWindows();
    ui::processEvents();
    DataFixture::TearDown();
  }
};

}  // namespace

TEST_F(SchedulerWindows, RescheduleAcceptsOnlyAMomentAheadAndThenMovesTheTasks) {
  // The test checks the default offer, so a moment remembered from an earlier run must not stand
  // in for it.
  forgetRescheduleMoment();
  ScheduleRecord weekly = dayOfWeek("-M-----", ymd(2024, 1, 29), at(10, 0));
  weekly.ID = 0;
  const int32_t id = addTask(weekly);
  ScriptedHost scripted;
  scripted.expectMessage("must be in the future", ui::BUTTON::Ok);
  int response = 0;
  ui::test::runScript([&](Driver& d) {
    // Run returns its response only when the window is done, so it is queued with later and the
    // script goes on to drive the window. The captured response is read after runScript returns.
    d.later([&] { response = RescheduleAllTasks_GetDate().Run(); });
    WindowDriver w = d.waitWindow("RescheduleAllTasks:GetDate");
    EXPECT_EQ(w.text("?Date"), " 1/10/2024") << "now plus two minutes is offered";
    EXPECT_EQ(w.text("?Time"), "12:02");
    // 12:00 is exactly the test clock's time, so this covers the boundary: a moment equal to now
    // is refused just like a past one.
    w.type("?Time", "12:00");
    w.press("?OK");
    EXPECT_TRUE(w.isOpen()) << "a moment that is not ahead is refused";
    w.type("?Date", "1/11/2024");
    w.type("?Time", "09:00");
    w.press("?OK");
    d.waitClosed(w);
  });
  EXPECT_EQ(response, ui::RequestCompleted);
  EXPECT_FALSE(scripted.pending());
  const files::ScheduleRec moved = storedTask(id);
  // The task stood on Monday 29 January at 10:00 and the accepted moment is Thursday 11 January at
  // 09:00. Stepping back by weeks gives the 22nd, then the 15th; the 8th would fall before the
  // moment, so the 15th is the first occurrence after it.
  EXPECT_EQ(moment(moved.Date, moved.Time), moment(ymd(2024, 1, 15), at(10, 0)));
}

// A task standing further past the moment than the pass steps back through its occurrences is
// left where it stands, with a line in the event log only: the window closed as if every task had
// moved. Now a box names it; a pass that leaves none says nothing.
TEST_F(SchedulerWindows, RescheduleNamesTheTasksItLeftWhereTheyStood) {
  struct Case {
    const char* name;
    int32_t farDate;  // where the minute task stands
    bool told;
  };
  // OK is pressed on the offered moment, 10 January 12:02. The first task stands 1,258 one-minute
  // steps past it, the second 143,818, so the two cases lie on either side of the pass's limit
  // without fixing its exact value.
  const Case cases[] = {
      {"a minute task a day past the moment: moved, nothing said", ymd(2024, 1, 11), false},
      {"a minute task 100 days past the moment: left, and named", ymd(2024, 4, 19), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    forgetRescheduleMoment();
    ScheduleRecord far = custom(1, "minute(s)", c.farDate, at(9, 0));
    far.ID = 0;
    far.Description = "Poll the mailbox";
    // Nothing in the loop removes the first case's task, so the second pass meets both. The
    // earlier one already stands near the moment and is not counted, which is why the box still
    // speaks of 1 task.
    const int32_t id = addTask(far);
    ScriptedHost scripted;
    if (c.told) scripted.expectMessage("1 task was left where it stands", ui::BUTTON::Ok);
    ui::test::runScript([&](Driver& d) {
      d.later([&] { (void)RescheduleAllTasks_GetDate().Run(); });
      WindowDriver w = d.waitWindow("RescheduleAllTasks:GetDate");
      w.press("?OK");
      d.waitClosed(w);
    });
    EXPECT_FALSE(scripted.pending());
    const files::ScheduleRec stored = storedTask(id);
    // The date alone settles it: a moved task goes back from 11 to 10 January, while one left
    // behind keeps its date.
    EXPECT_EQ(stored.Date == c.farDate, c.told);
    const std::vector<ui::MessageRequest> shown = scripted.messages();
    // An assertion that stops the test, because shown[0] is read next and must exist.
    ASSERT_EQ(shown.size(), c.told ? 1u : 0u);
    if (c.told) {
      EXPECT_EQ(shown[0].title, "Tasks Not Rescheduled");
      // The leading line break checks that the description starts a line of its own in the box.
      EXPECT_NE(shown[0].text.find("\nPoll the mailbox"), std::string::npos) << shown[0].text;
    }
  }
}

// A date or time the pictures cannot read is said so under its box, which takes the focus; OK
// moves nothing on the last moment that could be read. Typed right, OK goes on.
TEST_F(SchedulerWindows, RescheduleRefusesADateOrTimeItCannotReadAndMovesNothing) {
  forgetRescheduleMoment();
  ScheduleRecord weekly = dayOfWeek("-M-----", ymd(2024, 1, 29), at(10, 0));
  weekly.ID = 0;
  const int32_t id = addTask(weekly);
  const files::ScheduleRec before = storedTask(id);
  struct Case {
    const char* field;
    const char* typed;
    const char* says;
  };
  const Case cases[] = {
      {"?Date", "2/31/2027", "2/31/2027 is not a date: type it as "},
      {"?Date", "13/45/26", "13/45/26 is not a date: type it as "},
      {"?Date", "next week", "next week is not a date: type it as "},
      {"?Time", "25:99", "25:99 is not a time: type it as "},
      {"?Time", "25:70", "25:70 is not a time: type it as "},
  };
  // Gives the hint's text only while it is visible; a missing or hidden label gives an empty
  // string, which fails the comparison below.
  auto note = [](ui::Window& win, const char* field) {
    auto* n = win.control(win.feq(field))->view()->findChild<QLabel*>(QStringLiteral("ovHint"));
    return n != nullptr && n->isVisible() ? n->text().toStdString() : std::string();
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " " + c.typed);
    ScriptedHost scripted;
    int response = 0;
    ui::test::runScript([&](Driver& d) {
      d.later([&] { response = RescheduleAllTasks_GetDate().Run(); });
      WindowDriver w = d.waitWindow("RescheduleAllTasks:GetDate");
      // A readable moment goes in first, then one field is spoiled. If OK fell back on that
      // moment, the task would move from 29 to 15 January, so an unchanged task proves that the
      // refusal held.
      w.type("?Date", "1/11/2024");
      w.type("?Time", "09:00");
      w.type(c.field, c.typed);
      w.press("?OK");
      EXPECT_TRUE(w.isOpen());
      const int focused = w.focus();
      w.with([&](ui::Window& win) {
        EXPECT_EQ(focused, win.feq(c.field));
        // Searching backwards from position 0 is a test for the prefix, so the format named after
        // "type it as" is left open.
        EXPECT_EQ(note(win, c.field).rfind(c.says, 0), 0u) << note(win, c.field);
      });
      w.press("?Cancel");
      d.waitClosed(w);
    });
    EXPECT_NE(response, ui::RequestCompleted);
    const files::ScheduleRec kept = storedTask(id);
    EXPECT_EQ(moment(kept.Date, kept.Time), moment(before.Date, before.Time)) << "no task moved";
  }
}

TEST_F(SchedulerWindows, RefusedPasswordOpensNeitherWindow) {
  ScriptedHost scripted;  // no prompt may come
  services().passwordValidation = [] { return false; };
  ui::test::runScript([&](Driver& d) {
    // Run is called directly, not queued, since a refused password must make it return without a
    // window to drive.
    d.gui([&] {
      RescheduleWithPassword();
      Housekeeping().Run();
    });
  });
  EXPECT_TRUE(ui::openWindows().empty());
}

TEST_F(SchedulerWindows, HousekeepingAsksActsConfirmsAndTellsTheOthers) {
  ScheduleRecord done = custom(1, "day(s)", ymd(2024, 1, 1), at(10, 0));
  done.ID = 0;
  done.Disabled = done.Completed = 1;
  addTask(done);
  // The copy stays disabled and differs only in Completed, so its survival shows that removal goes
  // by that flag and not by Disabled.
  ScheduleRecord open = done;
  open.Completed = 0;
  const int32_t openId = addTask(open);
  int refreshed = 0;
  services().broadcastRefresh = [&] { ++refreshed; };
  int cleared = 0;
  services().clearActiveScripts = [&] { ++cleared; };

  ScriptedHost scripted;
  // The boxes are answered in the order of the buttons pressed below: removal asks and then
  // confirms, the declined script question ends there, and the link check only reports.
  scripted.expectMessage("Remove completed tasks?", ui::BUTTON::Yes)
      .expectMessage("Completed tasks removed.", ui::BUTTON::Ok)
      .expectMessage("Remove active scripts?", ui::BUTTON::No)
      .expectMessage("Script links verified: every script item belongs to a task.", ui::BUTTON::Ok);
  ui::test::runScript([&](Driver& d) {
    d.later([&] { Housekeeping().Run(); });
    WindowDriver w = d.waitWindow("Housekeeping");
    EXPECT_EQ(w.prop("?Tab:Housekeeping", ui::Prop::Color), "10987431") << "the chosen tab is coloured";
    w.press("?RemoveCompleted");
    w.press("?RemoveScripts");
    w.press("?VerifyLinks");
    w.press("?Close");
    d.waitClosed(w);
  });
  EXPECT_FALSE(scripted.pending());
  const std::vector<files::ScheduleRec> left = storedTasks();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].ID, openId);
  EXPECT_EQ(cleared, 0) << "No does nothing";
  EXPECT_EQ(refreshed, 1);
}

TEST_F(SchedulerWindows, DateRangeOfOneDayGivesTheStartTwice) {
  // Both dates are passed in and overwritten. The picked 14 February lies after the old end, so an
  // end left untouched would show.
  int32_t start = ymd(2024, 1, 1), end = ymd(2024, 1, 31);
  bool chosen = false;
  services().calendar = [](int32_t, std::string_view mode, std::string_view title) {
    EXPECT_EQ(mode, "None");
    EXPECT_EQ(title, "Select Start Date");
    return ymd(2024, 2, 14);
  };
  ui::test::runScript([&](Driver& d) {
    d.later([&] { chosen = Function_SelectDateRange(start, end); });
    WindowDriver w = d.waitWindow("Function:SelectDateRange");
    w.press("?StartCalendar");
    EXPECT_EQ(w.text("?Start"), " 2/14/2024");
    w.check("?OneDay", true);
    EXPECT_FALSE(w.enabled("?End"));
    w.press("?OK");
    d.waitClosed(w);
  });
  EXPECT_TRUE(chosen);
  EXPECT_EQ(start, ymd(2024, 2, 14));
  EXPECT_EQ(end, ymd(2024, 2, 14));
}

TEST_F(SchedulerWindows, FindScheduleOnListGivesTheTextOrNothing) {
  std::vector<std::string> found;
  ui::test::runScript([&](Driver& d) {
    d.later([&] { found.push_back(FindScheduleOnList()); });
    WindowDriver w = d.waitWindow("FindScheduleOnList");
    w.type("?Find", "Backup");
    w.press("?OK");
    d.waitClosed(w);
    d.later([&] { found.push_back(FindScheduleOnList()); });
    WindowDriver again = d.waitWindow("FindScheduleOnList");
    // Text is typed before Cancel to show that cancelling discards it and gives an empty string.
    again.type("?Find", "ignored");
    again.press("?Cancel");
    d.waitClosed(again);
  });
  EXPECT_EQ(found, (std::vector<std::string>{"Backup", ""}));
}
