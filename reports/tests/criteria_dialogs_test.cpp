/*
 * Drives the criteria dialogs as open windows and checks what they leave behind. Each script
 * starts a dialog through d.later, waits for its window by name, works the controls and waits for
 * it to close. Only then are the globals read: the filter and order in GLO, the dates in RANGE,
 * the category in files::CAT and the answer in GLOBALRESPONSE, 1 for accepted and 2 for cancelled.
 * These globals outlast a dialog, and some tests open it a second time to see what remains.
 */
#include "reports/criteria_dialogs.h"

#include <gtest/gtest.h>

#include <QWidget>

#include "reports/calendar_report.h"
#include "reports/criteria.h"
#include "reports/tests/fixture.h"

namespace ov::reports {
namespace {

using ui::test::Driver;
using ui::test::runScript;
using ui::test::WindowDriver;
using CriteriaDialogsTest = testing::DataFolder;

TEST_F(CriteriaDialogsTest, ReportCriteriaStartsOnAllAndEnablesWhatIsSelected) {
  addCategory("Home");
  addCategory("Work");
  ui::test::ScriptedHost host;
  runScript([&](Driver& d) {
    d.later([] { ReportParameters(); });
    WindowDriver w = d.waitWindow("ReportParameters");
    EXPECT_EQ(w.title(), "Report Criteria");
    // Both selections start on "All", so the fields that narrow them are disabled until "Selected"
    // is chosen, each group by its own selection.
    EXPECT_FALSE(w.enabled("?TMP:DateFrom"));
    EXPECT_FALSE(w.enabled("?LookupTo"));
    EXPECT_FALSE(w.enabled("?REPORT:IncludeFutureOccurances"));
    EXPECT_FALSE(w.enabled("?TMP:CategorySelected"));
    EXPECT_EQ(w.text("?TMP:DateFrom"), " 3/10/2026");  // today, in the user's picture (d2)
    // March has 31 days, so 10 March plus 30 is 9 April.
    EXPECT_EQ(w.text("?TMP:DateTo"), " 4/09/2026");    // today + 30
    w.choose("?TMP:DateSelect", "Selected");
    EXPECT_TRUE(w.enabled("?TMP:DateFrom"));
    EXPECT_TRUE(w.enabled("?REPORT:IncludeFutureOccurances"));
    w.choose("?TMP:CategorySelect", "Selected");
    EXPECT_TRUE(w.enabled("?TMP:CategorySelected"));
    w.choose("?TMP:CategorySelected", "Work");
    w.choose("?TMP:OrderSelect", "Category/Date");
    w.press("?OK");
    d.waitClosed(w);
  });
  // The filter names variables, not values: a report evaluating it takes the category from
  // GLO.Category and the dates from RANGE, so these must be set along with it.
  EXPECT_EQ(GLO.ReportFilter.str(),
            "Sch:Category=Glo:Category AND Sch:Date>=RANGE:Date:From AND Sch:Date<=RANGE:Date:To");
  EXPECT_EQ(GLO.ReportOrder.str(), "Sch:KeyCategoryDate");
  EXPECT_EQ(GLO.Category.str(), "Work");
  EXPECT_EQ(RANGE.Date.From, today());
  EXPECT_EQ(RANGE.Date.To, today() + 30);

  // Nothing is cleared between the two runs, so the dialog opens with dates still on "Selected".
  // Cancelling must then cover up the results of the accepted run.
  runScript([&](Driver& d) {
    d.later([] { ReportParameters(); });
    WindowDriver w = d.waitWindow("ReportParameters");
    EXPECT_TRUE(w.enabled("?TMP:DateFrom"));  // the answers of the last run
    w.press("?Cancel");
    d.waitClosed(w);
  });
  EXPECT_TRUE(criteriaCancelled());
}

TEST_F(CriteriaDialogsTest, SelectCategoriesPicksOrCloses) {
  addCategory("Errands");
  addCategory("Home");
  ui::test::ScriptedHost host;
  runScript([&](Driver& d) {
    d.later([] { SelectCategories(); });
    WindowDriver w = d.waitWindow("SelectCategories");
    EXPECT_EQ(w.title(), "Select a Category");
    // Row 2 of the list is "Home", the second of the two categories added.
    w.with([](ui::Window& win) { win.setProp(win.feq("?Browse:1"), ui::Prop::Selected, 2); });
    w.press("?Select");
    d.waitClosed(w);
  });
  EXPECT_EQ(files::GLOBALRESPONSE, 1);
  EXPECT_EQ(files::CAT.Category.str(), "Home");
  runScript([&](Driver& d) {
    d.later([] { SelectCategories(); });
    WindowDriver w = d.waitWindow("SelectCategories");
    w.press("?Close");
    d.waitClosed(w);
  });
  EXPECT_EQ(files::GLOBALRESPONSE, 2);
}

TEST_F(CriteriaDialogsTest, SetReportTitleKeepsTheTextEvenWhenCancelled) {
  ui::test::ScriptedHost host;
  runScript([&](Driver& d) {
    d.later([] { SetReportTitle(); });
    WindowDriver w = d.waitWindow("SetReportTitle");
    w.type("?ReportTitle", "Jobs for May");
    w.press("?Cancel");
    d.waitClosed(w);
  });
  // The typed title is kept although the answer is 2, so a caller has to go by GLOBALRESPONSE and
  // not by whether the title changed.
  EXPECT_EQ(files::GLOBALRESPONSE, 2);
  EXPECT_EQ(ReportTitle.str(), "Jobs for May");
}

TEST_F(CriteriaDialogsTest, PrintCalendarCorrectsTheSpanAndSetsTheRange) {
  addCategory("Health");
  ui::test::ScriptedHost host;
  runScript([&](Driver& d) {
    d.later([] { SelectCalendarSettings(); });
    WindowDriver w = d.waitWindow("SelectCalendarSettings");
    EXPECT_EQ(w.title(), "Print Calendar");
    // A dialog of a few fixed rows is not sized by the user: the window manager draws no sizing
    // bar under it, and its lists cannot be pulled under its edge.
    w.with([](ui::Window& win) {
      QWidget* top = win.view();
      // Equal smallest and largest sizes are what fix a Qt window's size.
      EXPECT_EQ(top->minimumSize(), top->maximumSize()) << "the dialog can be resized";
    });
    EXPECT_EQ(w.text("?FromMonth"), "March");  // today's month and year on both sides
    EXPECT_EQ(w.text("?ToYear"), "2026");
    EXPECT_FALSE(w.enabled("?CAT:Category"));
    w.choose("?ToMonth", "January");  // before March in the same year: March moves back
    EXPECT_EQ(w.text("?FromMonth"), "January");
    // January 2026 to February 2027 runs forward, so neither of these choices moves the from side.
    w.choose("?ToYear", "2027");
    w.choose("?ToMonth", "February");
    w.check("?AllCategories", false);
    EXPECT_TRUE(w.enabled("?CAT:Category"));
    w.choose("?CAT:Category", "Health");
    w.press("?OK");
    d.waitClosed(w);
  });
  EXPECT_EQ(files::GLOBALRESPONSE, 1);
  EXPECT_EQ(RANGE.Date.From, rt::DATE(1, 1, 2026));
  // The range ends on the last day of the to-month, not on the day the dialog was opened.
  EXPECT_EQ(RANGE.Date.To, rt::DATE(2, 28, 2027));
  EXPECT_EQ(files::CAT.Category.str(), "Health");
  EXPECT_EQ(GLO.ReportOrder.str(), "Sch:KeyDate");
  runScript([&](Driver& d) {
    d.later([] { SelectCalendarSettings(); });
    WindowDriver w = d.waitWindow("SelectCalendarSettings");
    w.press("?Cancel");
    d.waitClosed(w);
  });
  // The order and range of the accepted run were still set when this dialog opened, so Cancel has
  // to undo them for the report to see it.
  EXPECT_TRUE(criteriaCancelled());
}

}  // namespace
}  // namespace ov::reports
