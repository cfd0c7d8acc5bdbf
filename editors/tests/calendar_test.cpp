// The date picker: the month grid (month ends, leap years, a month that needs six rows, the
// restricted days), the steps that wrap between 1801 and 2099, and the window driven offscreen.
#include <gtest/gtest.h>

#include <string>

#include "datalib/globals.h"
#include "datalib/records.h"
#include "editors/calendar.h"
#include "platform/rt/date_time.h"
#include "platform/rt/picture.h"
#include "platform/ui/event.h"
#include "platform/ui/host.h"
#include "platform/ui/testing/scripted_host.h"
#include "dialogs/tests/window_tests.h"

using namespace ov;
using editors::monthGrid;
using editors::monthHeading;
using editors::stepMonth;
using editors::stepYear;
using rt::DATE;

namespace {

// Buttons are counted 1..42 from the top left, Sunday first. First weekdays checked with Python's
// datetime.date(y, m, 1).weekday().
TEST(MonthGrid, PlacesTheDaysAndHidesTheRest) {
  // firstButton is the button that carries the 1st, so it equals the weekday of the 1st plus one,
  // with Sunday as 0. rowsShown counts the rows of seven buttons needed to reach the last day.
  struct Case { const char* name; int month, year, firstButton, days, rowsShown; };
  const Case kCases[] = {
      {"leap February, starts Thursday", 2, 2024, 5, 29, 5},
      {"plain February, starts Wednesday", 2, 2023, 4, 28, 5},
      {"February 1900 is no leap month", 2, 1900, 5, 28, 5},
      {"February from Sunday fills four rows", 2, 2015, 1, 28, 4},
      {"31 days from Saturday need six rows", 3, 2025, 7, 31, 6},
      {"first month of the range", 1, 1801, 5, 31, 5},
      {"last month of the range", 12, 2099, 3, 31, 5},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const auto cells = monthGrid(c.month, c.year);
    // The button of the last day. March 2025 starts on button 7 and has 31 days, so 7 + 31 - 1 =
    // 37, which lies in the sixth row.
    const int last = c.firstButton + c.days - 1;
    for (int b = 1; b <= editors::kCalendarButtons; ++b) {
      const auto& cell = cells[static_cast<size_t>(b - 1)];
      // A button outside the month must carry day 0 as well as being hidden, since day 0 is how
      // the next test recognises such a cell.
      if (b < c.firstButton || b > last) {
        EXPECT_EQ(cell.day, 0) << "button " << b;
        EXPECT_FALSE(cell.shown) << "button " << b;
      } else {
        EXPECT_EQ(cell.day, b - c.firstButton + 1) << "button " << b;
        EXPECT_EQ(cell.date, DATE(c.month, cell.day, c.year));
        EXPECT_TRUE(cell.shown && cell.enabled) << "button " << b;
      }
    }
    // Division rounded up to whole rows: (37 + 6) / 7 = 6 for March 2025, (28 + 6) / 7 = 4 for
    // February 2015. It compares the table's own columns, so a mistyped case fails here.
    EXPECT_EQ((last + 6) / 7, c.rowsShown);
    // Ties the table to rt::weekday: March 2025 starts on button 7, and its 1st must give 6,
    // Saturday.
    EXPECT_EQ(rt::weekday(cells[static_cast<size_t>(c.firstButton - 1)].date), c.firstButton - 1);
  }
}

TEST(MonthGrid, RestrictedDaysAreShownDisabled) {
  // The filter gets each day as a date number. It decides only whether the day is enabled; a
  // refused day still has to be shown.
  const auto cells = monthGrid(3, 2026, [](int32_t d) { return rt::weekday(d) == 1; });  // Mondays
  int enabled = 0;
  for (const auto& c : cells) {
    // Cells outside the month are hidden and would fail the check for shown days below.
    if (!c.day) continue;
    EXPECT_TRUE(c.shown);
    EXPECT_EQ(c.enabled, rt::weekday(c.date) == 1) << c.day;
    enabled += c.enabled;
  }
  EXPECT_EQ(enabled, 5);  // 2, 9, 16, 23, 30 March 2026
}

TEST(CalendarSteps, WrapBetween1801And2099) {
  // A delta of 0 skips that step, so each row exercises either stepYear or stepMonth alone.
  struct Case { const char* name; int month, year, deltaMonths, deltaYears, wantMonth, wantYear; };
  const Case kCases[] = {
      {"year back from 1801", 6, 1801, 0, -1, 6, 2099},
      {"year on from 2099", 6, 2099, 0, 1, 6, 1801},
      {"month back from January 1801", 1, 1801, -1, 0, 12, 2099},
      {"month on from December 2099", 12, 2099, 1, 0, 1, 1801},
      {"month on across a year's end", 12, 2025, 1, 0, 1, 2026},
      {"month back across a year's start", 1, 2026, -1, 0, 12, 2025},
      {"plain year", 3, 2024, 0, 1, 3, 2025},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    int m = c.month, y = c.year;
    // Both steps change their arguments in place. stepYear gets no month and so cannot alter it;
    // stepMonth gets both because it may carry: December 2025 plus one is January 2026, December
    // 2099 plus one is January 1801.
    if (c.deltaYears) stepYear(y, c.deltaYears);
    if (c.deltaMonths) stepMonth(m, y, c.deltaMonths);
    EXPECT_EQ(m, c.wantMonth);
    EXPECT_EQ(y, c.wantYear);
  }
}

TEST(CalendarSteps, HeadingReadsMonthAndYear) {
  EXPECT_EQ(monthHeading(3, 2026), "March 2026");
  EXPECT_EQ(monthHeading(12, 2099), "December 2099");
}

// Pins what the picker reads from outside its arguments: the user's date picture, the schedule
// buffer and today's date. Without that the tips, the title and the question about earlier days
// would vary from run to run.
class CalendarWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::test::application();
    files::FORMAT.DATE = "d2";
    // With a blank schedule record there is no schedule type and no chosen weekday; a test that
    // wants a restriction fills the buffer itself before opening the window.
    files::SCH = files::ScheduleRec{};
    // Today is 15 March 2026 for these tests, so 10 March 2026 and any day in 1802 count as
    // earlier and make the picker ask.
    rt::setTestClock(DATE(3, 15, 2026), 1000000);
  }
  void TearDown() override {
    // The test clock is global, so it is removed here before a test outside this fixture can read
    // it.
    rt::clearTestClock();
    files::SCH = files::ScheduleRec{};
  }
};

TEST_F(CalendarWindow, NoDateOpensOnTodayAndCancelGivesItBack) {
  ScriptedHost host;
  // Starts at -1 because Cancel must give back 0; a start value of 0 would pass even if nothing
  // had been returned.
  int32_t result = -1;
  runScript([&](Driver& d) {
    d.later([&] { result = editors::Calendar(0, "None", ""); });
    WindowDriver w = d.waitWindow("Calendar");
    EXPECT_EQ(w.title(), "Select Date");
    EXPECT_EQ(w.text("?Heading"), "March 2026");
    EXPECT_EQ(w.text("?Day1"), "1") << "1 March 2026 is a Sunday";
    EXPECT_EQ(w.tip("?Day15"), " 3/15/2026") << "FMTDATE in the user's picture (d2: month blank-padded)";
    EXPECT_FALSE(w.shown("?Day36")) << "31 March ends on button 31";
    closeWith(d, w, "?Cancel");
  });
  EXPECT_EQ(result, 0);
}

TEST_F(CalendarWindow, RestrictingWithoutATaskOffersEveryDay) {
  ScriptedHost host;
  runScript([&](Driver& d) {
    // The second argument is blank here and "None" in the tests without a restriction. Blank asks
    // for the task's own days, and the empty buffer names none, so no day may be disabled.
    d.later([&] { (void)editors::Calendar(DATE(2, 10, 2027), "", ""); });
    WindowDriver w = d.waitWindow("Calendar");
    EXPECT_EQ(w.title(), "Select Date") << "no schedule type in the buffer";
    // February 2027 has 28 days and starts on button 2, so its days fill buttons 2 to 29.
    for (int b = 2; b <= 29; ++b) EXPECT_TRUE(w.enabled("?Day" + std::to_string(b))) << b;  // 1 Feb 2027: Monday
    closeWith(d, w, "?Cancel");
  });
}

TEST_F(CalendarWindow, AnEarlierDayAsksFirst) {
  ScriptedHost host;
  int32_t result = -1;
  runScript([&](Driver& d) {
    d.later([&] { result = editors::Calendar(DATE(3, 20, 2026), "None", "Pick"); });
    WindowDriver w = d.waitWindow("Calendar");
    EXPECT_EQ(w.title(), "Pick");
    // The answer has to be lined up before the press that brings up the box.
    host.expectMessage("You have selected a date earlier than today.  Do you wish to use this date?", ui::BUTTON::No);
    w.press("?Day10");
    d.settle();
    ASSERT_TRUE(w.isOpen()) << "No keeps the picker open";
    host.expectMessage("earlier than today", ui::BUTTON::Yes);
    // March 2026 starts on button 1, so button and day number agree. The same day is chosen a
    // second time, now answered with Yes, and that closes the picker.
    closeWith(d, w, "?Day10");
  });
  EXPECT_EQ(result, DATE(3, 10, 2026));
}

TEST_F(CalendarWindow, RestrictedToTheTasksDaysAndWrapsAtTheRangeEnds) {
  // Schedule type and weekday flag together restrict the picker to Mondays.
  files::SCH.ScheduleType = "Day of Week";
  files::SCH.Monday = 1;
  ScriptedHost host;
  int32_t result = -1;
  runScript([&](Driver& d) {
    // Opening in the first month of the range puts both wraps within a few presses: back to
    // December 2099, a year on to December 1801, then a month on to January 1802.
    d.later([&] { result = editors::Calendar(DATE(1, 20, 1801), "", ""); });
    WindowDriver w = d.waitWindow("Calendar");
    EXPECT_EQ(w.title(), "Day of Week") << "the task's schedule type";
    EXPECT_EQ(w.text("?Heading"), "January 1801");
    // 1 January 1801 was a Thursday: button 5; the first Monday is 5 January on button 9.
    EXPECT_EQ(w.text("?Day5"), "1");
    EXPECT_FALSE(w.enabled("?Day5"));
    EXPECT_TRUE(w.enabled("?Day9"));
    w.press("?PrevMonth");
    EXPECT_EQ(w.text("?Heading"), "December 2099");
    w.press("?NextYear");
    EXPECT_EQ(w.text("?Heading"), "December 1801");
    w.press("?NextMonth");
    EXPECT_EQ(w.text("?Heading"), "January 1802");
    // 1 January 1802 was a Friday; Monday 4 January sits on button 9. Choosing it (in the past) asks.
    EXPECT_EQ(w.text("?Day9"), "4");
    host.expectMessage("earlier than today", ui::BUTTON::Yes);
    closeWith(d, w, "?Day9");
  });
  EXPECT_EQ(result, DATE(1, 4, 1802));
}

}  // namespace
