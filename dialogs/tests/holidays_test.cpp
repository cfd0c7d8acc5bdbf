// The holiday list and form driven as a user would: a new holiday needing its date, the date
// picker behind "...", the Easter rule on switching the type, the read-only view and delete
// forms, and the list opened only once.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "dialogs/holidays.h"
#include "dialogs/tests/fixture.h"
#include "dialogs/tests/records.h"
#include "platform/ui/event.h"
#include "platform/ui/host.h"
#include "platform/ui/runtime.h"
#include "platform/ui/testing/list_driver.h"
#include "scheduler/services.h"

using namespace ov;
using ov::dialogs::testing::addHoliday;
using ov::dialogs::testing::storedHolidays;
using rt::DATE;

namespace {

// Fixes the clock, since both the date that Today gives and the Easter rule start from the current
// day. With the real date the expected days below would change from year to year.
class Holidays : public dialogs::testing::DataFolder {
 protected:
  void SetUp() override {
    DataFolder::SetUp();
    rt::setTestClock(DATE(1, 10, 2025), 1000000);  // Easter 2025 is 20 April
  }
};

// Follows one new holiday from a refused OK through the date picker and the Easter rule to the
// stored record, then opens a second form to try the history key.
TEST_F(Holidays, NewHolidayNeedsItsDateAndFollowsEaster) {
  ScriptedHost host;
  runScript([&](Driver& d) {
    WindowDriver list = startWindow(d, dialogs::makeBrowseHolidays, "BrowseHolidays");
    EXPECT_EQ(list.title(), "Holidays");
    list.press("?Insert");
    WindowDriver form = d.waitWindow("UpdateHolidays");
    EXPECT_EQ(form.title(), "New Holiday");

    form.with([](ui::Window&) { EXPECT_EQ(files::HOL.HolidayType.str(), "Annual") << "primed by the data library"; });
    form.enter("?HOL:Holiday", "Good Friday");
    // Blanked by hand, so that OK has a missing date to refuse whatever the new record was primed
    // with.
    form.enter("?HOL:HolidayDate", "");
    // Queued before the press, because the message comes up while OK is being handled.
    host.expectMessage("Holiday Date must be entered.", ui::BUTTON::Ok);
    form.press("?OK");
    d.settle();
    ASSERT_TRUE(form.isOpen()) << "OK refused without a date";
    // Taking the last element of an empty list is undefined, so the test stops here if no message
    // was shown.
    ASSERT_FALSE(host.messages().empty());
    EXPECT_EQ(host.messages().back().title, "Missing Information");

    // "..." shows the date picker on every day; "&Today" takes today.
    form.press("?CallLookup");
    WindowDriver picker = d.waitWindow("Calendar");
    EXPECT_EQ(picker.title(), "Select Date");
    closeWith(d, picker, "?Today");
    form.with([](ui::Window&) { EXPECT_EQ(files::HOL.HolidayDate, DATE(1, 10, 2025)); });

    // Today lies more than 30 days before Easter: Good Friday moves to two days before it.
    form.choose("?HOL:HolidayType", "Easter");
    form.with([](ui::Window&) { EXPECT_EQ(files::HOL.HolidayDate, DATE(4, 18, 2025)); });
    closeWith(d, form, "?OK");
    // The form leaves its outcome in this global; completed means that the record was written, not
    // that the form was merely closed.
    d.gui([] { EXPECT_EQ(files::GLOBALRESPONSE, ui::RequestCompleted); });

    // The history key brings back the field of the holiday written last.
    list.press("?Insert");
    form = d.waitWindow("UpdateHolidays");
    form.key("?HOL:Holiday", 734);
    EXPECT_EQ(form.text("?HOL:Holiday"), "Good Friday");
    closeWith(d, form, "?Cancel");
    closeWindow(d, list);
  });
  const auto stored = storedHolidays();
  // One record: neither the refused OK nor the cancelled second form has stored anything.
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].HolidayDate, DATE(4, 18, 2025));
  EXPECT_EQ(stored[0].Holiday.str(), "Good Friday");
  EXPECT_EQ(stored[0].HolidayType.str(), "Easter");
}

// A day holds one holiday: a new one on a day taken (here by Easter, where the Easter type puts a
// holiday called "Easter") or a holiday moved onto one is refused with the holiday that has the
// day, the form left open; a holiday changed on its own day is stored.
TEST_F(Holidays, ADayTakenNamesItsHolidayAndKeepsTheForm) {
  addHoliday(DATE(4, 20, 2025), "Easter", "Easter");
  addHoliday(DATE(12, 25, 2025), "Christmas Day", "Annual");
  ScriptedHost host;
  runScript([&](Driver& d) {
    WindowDriver list = startWindow(d, dialogs::makeBrowseHolidays, "BrowseHolidays");
    list.press("?Insert");
    WindowDriver form = d.waitWindow("UpdateHolidays");
    // The name and the type together put the new holiday on Easter Sunday itself, 20 April, the
    // day the first stored holiday already has.
    form.enter("?HOL:Holiday", "Easter");
    form.choose("?HOL:HolidayType", "Easter");
    form.with([](ui::Window&) { EXPECT_EQ(files::HOL.HolidayDate, DATE(4, 20, 2025)); });
    host.expectMessage("The holiday Easter falls on APR 20,2025 already: a day holds one holiday.", ui::BUTTON::Ok);
    form.press("?OK");
    d.settle();
    ASSERT_TRUE(form.isOpen()) << "refused, and the form is still there to choose another day";
    EXPECT_FALSE(host.pending());
    EXPECT_EQ(host.messages().back().title, "Holiday");
    // The next day is free, so the form that was refused can be corrected and stored without being
    // opened again.
    form.enter("?HOL:HolidayDate", "4/21/2025");
    form.enter("?HOL:Holiday", "Easter Monday");
    closeWith(d, form, "?OK");

    // Moved onto Christmas: refused; on its own day: stored.
    list.press("?Change");
    form = d.waitWindow("UpdateHolidays");
    // The day is read from the form, so that it can be put back later without the test having to
    // know which holiday the list had selected.
    const std::string own = form.text("?HOL:HolidayDate");
    form.enter("?HOL:HolidayDate", "12/25/2025");
    host.expectMessage("The holiday Christmas Day falls on DEC 25,2025 already", ui::BUTTON::Ok);
    form.press("?OK");
    d.settle();
    ASSERT_TRUE(form.isOpen());
    // Back on its own day the record meets only itself there, and that must not count as a day
    // taken.
    form.enter("?HOL:HolidayDate", own);
    form.enter("?HOL:Holiday", "Renamed");
    closeWith(d, form, "?OK");
    closeWindow(d, list);
  });
  EXPECT_FALSE(host.pending());
  std::vector<std::string> names;
  for (const auto& h : storedHolidays()) names.push_back(h.Holiday.str());
  std::sort(names.begin(), names.end());
  // The two holidays added at the start and the one inserted. Neither refusal has added a record
  // or lost one.
  EXPECT_EQ(names.size(), 3u);
  EXPECT_TRUE(std::find(names.begin(), names.end(), "Christmas Day") != names.end()) << "the day it was refused";
  EXPECT_TRUE(std::find(names.begin(), names.end(), "Renamed") != names.end());
}

TEST_F(Holidays, TypeThatWasEasterAlreadyKeepsTheDate) {
  // 1 March 2024 is not the day the Easter rule would give, since Good Friday fell on 29 March
  // that year. If the date were worked out again, the checks below would see it.
  addHoliday(DATE(3, 1, 2024), "Good Friday", "Easter");
  ScriptedHost host;
  runScript([&](Driver& d) {
    WindowDriver list = startWindow(d, dialogs::makeBrowseHolidays, "BrowseHolidays");
    list.press("?Change");
    WindowDriver form = d.waitWindow("UpdateHolidays");
    EXPECT_EQ(form.title(), "Edit Holiday");
    // Away from Easter and back again: choosing the type a second time must not count as a new
    // Easter holiday, or a date set by hand would be lost.
    form.choose("?HOL:HolidayType", "Annual");
    form.choose("?HOL:HolidayType", "Easter");
    form.with([](ui::Window&) { EXPECT_EQ(files::HOL.HolidayDate, DATE(3, 1, 2024)); });
    closeWith(d, form, "?OK");
    closeWindow(d, list);
  });
  const auto stored = storedHolidays();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].HolidayDate, DATE(3, 1, 2024));
}

TEST_F(Holidays, ViewShowsTheRecordReadOnly) {
  ScriptedHost host;
  int response = 0;
  runScript([&](Driver& d) {
    // Opens the form without the list, so the test does what a caller has to do: fill the record
    // buffer and set the request first, then call. The call comes back when the form has closed,
    // and its result is read after the script.
    d.later([&] {
      files::HOL.HolidayDate = DATE(12, 25, 2025);
      files::HOL.Holiday = "Christmas Day";
      files::HOL.HolidayType = "Annual";
      files::GLOBALREQUEST = ui::ViewRecord;
      response = dialogs::UpdateHolidays();
    });
    WindowDriver form = d.waitWindow("UpdateHolidays");
    EXPECT_EQ(form.title(), "View Holiday");
    EXPECT_FALSE(form.enabled("?HOL:HolidayDate"));
    EXPECT_FALSE(form.enabled("?HOL:Holiday"));
    EXPECT_FALSE(form.enabled("?CallLookup"));
    EXPECT_EQ(form.prop("?HOL:HolidayDate:Prompt", ui::Prop::Text), "Date:");
    EXPECT_EQ(form.prop("?HOL:Holiday:Prompt", ui::Prop::Text), "Description:");
    EXPECT_EQ(form.prop("?HOL:HolidayType", ui::Prop::Text), "Holiday Type");
    // The chosen type stays readable; the others cannot be chosen.
    EXPECT_TRUE(form.enabled("?HOL:HolidayType:Radio1"));
    EXPECT_EQ(form.prop("?HOL:HolidayType:Radio1", ui::Prop::ReadOnly), "1");
    EXPECT_FALSE(form.enabled("?HOL:HolidayType:Radio3"));
    // Pressing the chosen button again must leave the choice where it is, although the button
    // still looks enabled.
    form.press("?HOL:HolidayType:Radio1");
    EXPECT_EQ(form.choice("?HOL:HolidayType"), 1);
    EXPECT_EQ(form.prop("?Cancel", ui::Prop::Text), "Cl&ose");
    closeWith(d, form, "?Cancel");
  });
  EXPECT_EQ(response, ui::RequestCancelled);
  // The holiday was put in the buffer and not in the file, so a view that wrote anything would
  // leave a record here.
  EXPECT_TRUE(storedHolidays().empty());
}

TEST_F(Holidays, DeleteConfirmsThroughTheReadOnlyForm) {
  addHoliday(DATE(1, 1, 2025), "New Year's Day", "Annual");
  addHoliday(DATE(12, 25, 2025), "Christmas Day", "Annual");
  ScriptedHost host;
  runScript([&](Driver& d) {
    WindowDriver list = startWindow(d, dialogs::makeBrowseHolidays, "BrowseHolidays");
    // The list is in date order with its first row selected, so the button acts on New Year's Day;
    // the form's text confirms it below.
    list.press("?Delete");
    WindowDriver form = d.waitWindow("UpdateHolidays");
    EXPECT_EQ(form.title(), "Delete Holiday") << "the form says that OK deletes";
    EXPECT_EQ(form.text("?HOL:Holiday"), "New Year's Day");
    EXPECT_FALSE(form.enabled("?HOL:Holiday"));
    EXPECT_TRUE(form.enabled("?OK"));
    int cancel = 0;
    // The focus is reported as a control number, so the name of the button is first turned into
    // its number. Focus starts on Cancel, the choice that keeps the record.
    form.with([&](ui::Window& w) { cancel = w.feq("?Cancel"); });
    EXPECT_EQ(form.focus(), cancel);
    closeWith(d, form, "?OK");
    closeWindow(d, list);
  });
  const auto stored = storedHolidays();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].Holiday.str(), "Christmas Day");
}

// The stored tasks, their date, skip mark and type, in date order.
struct TaskRow {
  std::string description, type;
  int32_t date;
  int skip;
  // Compares all four fields, which lets whole lists of rows be checked with one EXPECT_EQ.
  bool operator==(const TaskRow&) const = default;
  // Found by GoogleTest when a comparison fails, so that the rows are printed as text and not as
  // raw bytes.
  friend std::ostream& operator<<(std::ostream& os, const TaskRow& r) {
    return os << r.description << " " << r.type << " day " << r.date << " skip " << r.skip;
  }
};
// Opens and closes the task file itself, so it can be called between two edits of a holiday.
// Reading goes through the shared task buffer, whose content is replaced.
std::vector<TaskRow> storedTaskRows() {
  std::vector<TaskRow> out;
  EXPECT_EQ(files::Access_SCHEDULE.Open(), rt::Err::None);
  rt::Err err = files::SCHEDULE.set(files::SCH_KeyDate);
  // The first test of the error skips the loop if the key could not be set. After that each read
  // fills the buffer, and the loop ends with the first read that gives no record.
  while (err == rt::Err::None && (err = files::SCHEDULE.next()) == rt::Err::None)
    out.push_back({files::SCH.Description.str(), files::SCH.ScheduleType.str(), files::SCH.Date, files::SCH.SkipNextTime});
  (void)files::Access_SCHEDULE.Close();
  // Tasks on the same day are put in order of their description, so the expected lists don't
  // depend on the order in which the file returns them.
  std::sort(out.begin(), out.end(), [](const TaskRow& a, const TaskRow& b) {
    return std::tie(a.date, a.description) < std::tie(b.date, b.description);
  });
  return out;
}

TEST_F(Holidays, TasksWaitingForTheDayFollowAHolidayAddedMovedOrRemoved) {
  // A weekly task excluding holidays, moved to the next day, waits for Wednesday 15 January; one
  // that doesn't exclude them waits for the same day.
  const int32_t wednesday = DATE(1, 15, 2025);
  ASSERT_EQ(files::Access_SCHEDULE.Open(), rt::Err::None);
  for (const char* name : {"Standup", "Backup"}) {
    // Priming fills the record with its defaults, so it must come before the fields are set.
    ASSERT_EQ(files::Access_SCHEDULE.PrimeRecord(), rt::Err::None);
    files::SCH.Description = name;
    files::SCH.TaskType = "Display Message";
    files::SCH.ScheduleType = "Custom";
    files::SCH.Every = 1;
    files::SCH.EveryType = "week(s)";
    files::SCH.Date = wednesday;
    files::SCH.Time = 9 * 360000 + 1;
    // The two tasks differ in this alone besides the name. The backup is the control: its row must
    // stay the same through all the edits.
    files::SCH.ExceptHolidays = std::string_view(name) == "Standup";
    files::SCH.ShiftType = "Next day";
    files::SCH.Disabled = 0;  // primed disabled
    ASSERT_EQ(files::Access_SCHEDULE.Insert(), rt::Err::None);
  }
  (void)files::Access_SCHEDULE.Close();
  const std::vector<TaskRow> waiting{{"Backup", "Custom", wednesday, 0}, {"Standup", "Custom", wednesday, 0}};
  // With a holiday on the Wednesday the weekly task keeps its date but is marked to be skipped,
  // and a copy of type "Once" stands on the day after.
  const std::vector<TaskRow> skipped{
      {"Backup", "Custom", wednesday, 0}, {"Standup", "Custom", wednesday, 1}, {"Standup", "Once", wednesday + 1, 0}};

  ScriptedHost host;
  int posted = 0;
  // Counts the refresh events and lets others pass uncounted: the comparison adds 1 or 0.
  ov::scheduler::services().post = [&posted](int event, int) { posted += event == ov::scheduler::kEventRefreshAll; };
  runScript([&](Driver& d) {
    WindowDriver list = startWindow(d, dialogs::makeBrowseHolidays, "BrowseHolidays");
    list.press("?Insert");
    WindowDriver form = d.waitWindow("UpdateHolidays");
    form.enter("?HOL:HolidayDate", "01/15/25");
    form.enter("?HOL:Holiday", "Works outing");
    form.choose("?HOL:HolidayType", "Once");
    closeWith(d, form, "?OK");
    d.gui([&] { EXPECT_EQ(storedTaskRows(), skipped) << "skipped on the holiday, its copy the next day"; });

    // Moved to the Thursday, back to the Wednesday, then removed.
    auto change = [&](const char* button, const char* date) {
      list.press(button);
      WindowDriver f = d.waitWindow("UpdateHolidays");
      if (date) f.enter("?HOL:HolidayDate", date);
      closeWith(d, f, "?OK");
    };
    // A holiday on the 16th doesn't touch a task waiting for the 15th. The mark must be cleared
    // and the copy on the 16th removed, which brings back the rows from before the holiday.
    change("?Change", "01/16/25");
    d.gui([&] { EXPECT_EQ(storedTaskRows(), waiting) << "the holiday moved off the day"; });
    change("?Change", "01/15/25");
    d.gui([&] { EXPECT_EQ(storedTaskRows(), skipped) << "the holiday moved back"; });
    change("?Delete", nullptr);
    d.gui([&] { EXPECT_EQ(storedTaskRows(), waiting) << "the holiday removed"; });
    closeWindow(d, list);
  });
  // One event for each of the four edits: insert, two changes and delete. An edit affects two
  // rows, the marked task and its copy, but is announced once.
  EXPECT_EQ(posted, 4) << "the scheduler is told when a task changed";
  EXPECT_TRUE(storedHolidays().empty());
}

TEST_F(Holidays, SecondStartBringsTheFirstListForward) {
  ScriptedHost host;
  runScript([&](Driver& d) {
    const int first = d.start(dialogs::makeBrowseHolidays);
    WindowDriver list = d.waitWindow("BrowseHolidays");
    // Made an icon first, so that bringing the window forward leaves something to check: the
    // property must be blank again afterwards.
    list.with([](ui::Window& w) { w.setProp(0, ui::Prop::Iconize, 1); });
    d.start(dialogs::makeBrowseHolidays);
    d.settle();
    d.gui([&] {
      EXPECT_EQ(openCount("BrowseHolidays"), 1);
      ASSERT_EQ(scheduler::OpenWindowList().size(), 1u);
      // The entry must still carry the thread of the first start, which shows that the first list
      // was kept and not replaced by a new one.
      EXPECT_EQ(scheduler::OpenWindowList()[0].thread, first);
    });
    EXPECT_EQ(list.prop("", ui::Prop::Iconize), "") << "restored on EVENT:GainFocus";
    closeWindow(d, list);
    d.gui([] { EXPECT_TRUE(scheduler::OpenWindowList().empty()); });
  });
}

TEST_F(Holidays, ListSortsFromTheHeaderAndBackByDate) {
  // By name these three come in exactly the opposite order to their dates, so each change of
  // sorting is visible in the whole list.
  addHoliday(DATE(1, 1, 2025), "New Year's Day", "Annual");
  addHoliday(DATE(4, 18, 2025), "Good Friday", "Easter");
  addHoliday(DATE(12, 25, 2025), "Christmas Day", "Annual");
  ScriptedHost host;
  runScript([&](Driver& d) {
    WindowDriver list = startWindow(d, dialogs::makeBrowseHolidays, "BrowseHolidays");
    ListDriver rows(d, list, "?Browse:1");
    using Names = std::vector<std::string>;
    EXPECT_EQ(rows.texts(2), (Names{"New Year's Day", "Good Friday", "Christmas Day"}));
    rows.clickHeader(2);
    d.settle();
    EXPECT_EQ(rows.texts(2), (Names{"Christmas Day", "Good Friday", "New Year's Day"}));
    EXPECT_EQ(rows.propList(ui::PROPLIST::Underline, 2), "1") << "the sorted column is underlined";
    // The menu entry is chosen in advance, since the popup opens while the right click is being
    // handled. That nothing is pending at the end shows that the menu was offered.
    host.expectPopup("Sort by default key");
    rows.rightClickHeader(2);
    d.settle();
    EXPECT_EQ(rows.texts(2), (Names{"New Year's Day", "Good Friday", "Christmas Day"})) << "by date again";
    closeWindow(d, list);
  });
  EXPECT_FALSE(host.pending());
}

}  // namespace
