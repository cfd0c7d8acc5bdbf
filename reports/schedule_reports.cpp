/*
 * Prints the schedule as brief listings, full listings, a single category, a checklist and a memo.
 * Each report class gives ReportRun its layout, file, key, filter and title through hooks, and
 * Run() calls printRecord() for the record then in the shared SCH or SCW buffer. The brief,
 * checklist and memo reports take order and filter from the criteria globals, and can read a work
 * file of future occurrences instead of SCHEDULE. For these, runWithCriteria() asks the dialog
 * first and keeps the work file in place until the run has returned. The listings use the query
 * step of ReportRun, and the single category report asks for its category in prepare().
 */
#include "reports/schedule_reports.h"

#include "datalib/files.h"
#include "datalib/globals.h"
#include "datalib/requests.h"
#include "platform/rt/date_time.h"
#include "platform/rt/picture.h"
#include "platform/rt/text.h"
#include "platform/ui/host.h"
#include "reports/criteria.h"
#include "reports/report_common.h"
#include "reports/report_run.h"
#include "reports/schedule_texts.h"
#include "reports/work_file.h"

namespace ov::reports {

namespace {

using files::SCH;
using report::Align;
using report::Band;
using report::Canvas;
using report::Layout;

// Serves both as the query offered at the start and as the text viewOpened() compares with to
// print "(Active Tasks)". A change to the condition must still deserve that caption.
constexpr const char* kDefaultQuery = "NOT(SCH:Completed) AND NOT(SCH:Disabled)";

// "Done" when completed, else "Off" when disabled, else blank.
std::string statusWord(const files::ScheduleRec& t) {
  // Completed is tested first, so a task that is both completed and disabled shows "Done".
  if (t.Completed) return "Done";
  if (t.Disabled) return "Off";
  return {};
}

// The width is captured by value because the band outlives this call. The page number is read when
// the band is drawn, so one footer serves all pages. Callers pass the width of their own layout.
Band pageFooter(int width) {
  return {200, [width](Canvas& c) { c.text(0, 0, width, 200, "Page " + std::to_string(c.pageNumber())); }};
}

// Runs `body` with the criteria dialog's answers; answers false when the dialog was cancelled.
bool askCriteria() {
  // The dialog returns nothing here: cancelling is read from criteriaCancelled(), and the order,
  // filter, dates and future-occurrences choice are read afterwards from GLO, RANGE and
  // files::REPORT.
  criteriaDialogs().reportParameters();
  return !criteriaCancelled();
}

// ---- in brief ----------------------------------------------------------------------------------

Layout briefLayout() {
  Layout l;
  // The numbers read as left, top, width and height: 1000 + 490 = 1490 leaves 10 units before the
  // detail at 1500, and 1500 + 7875 = 9375 leaves 10 before the footer at 9385. The width 6500
  // recurs in the heading, the heading bar, the footer and the line under a record, and 490 in the
  // header band, so change them together.
  l.header = {729, 1000, 6500, 490};
  l.detail = {729, 1500, 6500, 7875};
  l.footer = {729, 9385, 6500, 0};
  l.font.points = 10;
  return l;
}

// A report over SCHEDULE (`workFile` false) or the work file of its future occurrences, in the
// order and with the filter the criteria dialogs chose.
class CriteriaScheduleRun : public ReportRun {
 public:
  // Derived classes fix the file at construction. The criteria are not read yet; that waits for
  // prepare().
  CriteriaScheduleRun(std::string name, Layout layout, bool workFile)
      : ReportRun(std::move(name), std::move(layout)), m_workFile(workFile) {}

 protected:
  // Takes this run's own copy of the criteria values before bindNames() binds them, so a later
  // dialog cannot alter the selection under a running report. It cannot refuse the run, because
  // cancelling is dealt with before Run() is called.
  bool prepare() override { m_values = currentCriteriaValues(); return true; }
  void bindNames(rt::Bindings& names) override { bindCriteria(names, m_values); }
  db::FileManager& mainFile() override {
    return m_workFile ? files::Access_SCHEDULEWORKFILE : files::Access_SCHEDULE;
  }
  std::string fileLabel() const override { return m_workFile ? "ScheduleWorkfile" : "Schedule"; }
  // The order is text from the dialogs; scheduleKeyOf() turns it into a key of whichever file this
  // run reads, so it needs the same flag as mainFile().
  db::Key key() override { return scheduleKeyOf(GLO.ReportOrder.view(), m_workFile); }
  // The dialogs' filter text is used unchanged for SCHEDULE and passes through workFileFilter()
  // for the work file. Values named in it are resolved through the names bindNames() has bound.
  std::string filter() override {
    return m_workFile ? workFileFilter(GLO.ReportFilter.view()) : GLO.ReportFilter.str();
  }
  std::vector<std::span<const FieldLabel>> labelTables() const override {
    return {m_workFile ? workFileFieldLabels() : scheduleFieldLabels()};
  }
  // The work file is read in cycles of 50 records, twice the default of ReportRun; a cycle may
  // still go on longer under cycleTime().
  int recordsPerCycle() const override { return m_workFile ? 50 : 25; }

  // Decides file, key, filter, labels and, in the derived classes, the record buffer. These must
  // agree: opening the work file but printing from SCH would print the wrong buffer.
  const bool m_workFile;

 private:
  CriteriaValues m_values;
};

// The brief listing over SCHEDULE (`workFile` false) or the work file.
class BriefReport : public CriteriaScheduleRun {
 public:
  explicit BriefReport(bool workFile)
      : CriteriaScheduleRun(workFile ? "CompleteScheduleBriefReport" : "ScheduleBriefReport", briefLayout(), workFile) {
    const std::string heading = workFile ? "Complete Schedule in Brief" : "Schedule in Brief";
    // The heading is captured by value, since the band is kept by the report after the
    // constructor's local is gone.
    report().setHeader({490, [heading](Canvas& c) {
                          c.text(0, 0, 6500, 200, heading, c.font(10, true), Align::Center);
                          headingBar(c, 250, 6500, 220,
                                     {{52, "Date"}, {938, "Time"}, {1563, "Category"}, {3021, "Description"},
                                      {6073, "Done"}},
                                     c.font());
                        }});
    report().setFooter(pageFooter(6500));
  }

 protected:
  std::string title() const override { return m_workFile ? "Complete Schedule in Brief" : "Schedule in Brief"; }

  void printRecord() override {
    // Both buffers have the type ScheduleRec, so one reference serves either file and the printing
    // below need not know which one is read.
    const files::ScheduleRec& t = m_workFile ? files::SCW : files::SCH;
    const std::string date = userDate(t.Date), time = userTime(t.Time), category = t.Category.str(),
                      description = t.Description.str(), status = statusWord(t);
    // The band captures finished strings and not the record reference, so what it draws does not
    // depend on the buffer, which the next read overwrites.
    report().print({292, [=](Canvas& c) {
                      c.text(52, 40, 833, 200, date);
                      c.text(938, 40, 604, 200, time);
                      c.text(1563, 40, 1396, 200, category);
                      c.text(3021, 40, 3000, 200, description);
                      c.box(6073, 20, 396, 220);
                      c.text(6073, 40, 396, 200, status, c.font(), Align::Center);
                      c.line(0, 280, 6500);
                    }});
  }

};

// The entry of a report with a complete variant: criteria, then the plain run or the work file
// with the complete run. `warnNoDate` adds the checklist's warning for an order without a date.
template <typename Plain, typename Complete>
int runWithCriteria(bool warnNoDate, bool cancelMessage) {
  if (!askCriteria()) {
    if (cancelMessage)
      ui::MESSAGE("You did not enter the report order and selection criteria.", "Report cancelled");
    // No run has started at this point, so the response that Run() would leave for a cancelled
    // report is set here by hand. Callers then see 2 both in the return value and in
    // GLOBALRESPONSE.
    files::GLOBALRESPONSE = 2;
    return 2;
  }
  // Looks for "DATE" anywhere in the order, whatever its case: "Category,Date" passes, while
  // "Category" brings up the warning. It is advice only, and the report goes on after it.
  if (warnNoDate && rt::UPPER(GLO.ReportOrder.view()).find("DATE") == std::string::npos)
    ui::MESSAGE("You have selected an order that does not contain a key by date.  Since a page break is issued "
                "when the date of a scheduled tasks changes, the report may be long.",
                "Warning");
  if (files::REPORT.IncludeFutureOccurances) {
    // The work file is created for the chosen date range and selected before the run opens it.
    ScheduleWorkFile work;
    (void)work.create(RANGE.Date.From, RANGE.Date.To, rt::TODAY());
    work.select();
    Complete run;
    // The response is kept in a local so that the work file can be removed before returning.
    // Removal has to wait for Run() to return, because the run reads its records from that file
    // and closes it on its way out.
    int response = run.Run();
    work.remove();
    return response;
  }
  Plain run;
  return run.Run();
}

// ---- by date and by category -----------------------------------------------------------------

Layout listingLayout() {
  Layout l;
  // The height 677 is repeated in the header band, and the width 7500 in the heading bar, the
  // footer and the record bands, whose last column ends at 4448 + 3050 = 7498.
  l.header = {500, 500, 7500, 677};
  l.detail = {500, 1240, 7500, 9281};
  l.footer = {500, 10500, 7500, 0};
  l.font.points = 9;
  return l;
}

// Full listing of SCHEDULE, with several bands for a record. The two variants differ in key, title
// and procedure name; the rest is shared.
class ListingReport : public ReportRun {
 public:
  explicit ListingReport(bool byCategory)
      : ReportRun(byCategory ? "ScheduleByCategoryReport" : "ScheduleByDateReport", listingLayout()),
        m_byCategory(byCategory) {
    // Captures this because title() and m_framed are wanted as they stand when the header is
    // drawn. m_framed is still empty here and is filled in viewOpened(), before any record is
    // printed. At most 255 characters of it are drawn, so a longer description loses its end,
    // closing bracket included.
    report().setHeader({677, [this](Canvas& c) {
                          c.text(0, 0, 7500, 180, title(), c.font(10, true));
                          c.text(0, 180, 7500, 160, m_framed.substr(0, std::min<size_t>(m_framed.size(), 255)));
                          headingBar(c, 450, 7500, 200,
                                     {{0, "Date"}, {875, "Time"}, {1604, "Task Type"}, {3135, "Category"},
                                      {4448, "Description"}},
                                     c.font());
                        }});
    report().setFooter(pageFooter(7500));
  }

 protected:
  // Turns on the query step, which starts from defaultQuery(). filter() is not overridden, so the
  // resulting query text is itself the view's filter.
  bool hasQueryStep() const override { return true; }
  std::span<const QueryField> queryFields() const override { return scheduleQueryFields(); }
  std::string queryTable() const override { return "SCHEDULE"; }
  std::string defaultQuery() const override { return kDefaultQuery; }
  void bindNames(rt::Bindings& names) override { names.bind("LOC:ScheduleType", m_scheduleType); }
  db::FileManager& mainFile() override { return files::Access_SCHEDULE; }
  std::string fileLabel() const override { return "Schedule"; }
  db::Key key() override { return m_byCategory ? files::SCH_KeyCategory : files::SCH_KeyDate; }
  std::vector<std::span<const FieldLabel>> labelTables() const override { return {scheduleFieldLabels()}; }
  // Without a closing band an empty selection makes no page, and the run ends in the note of
  // nothingToShow().
  bool hasClosingBand() const override { return false; }
  int previewOption() const override { return 8; }
  std::string title() const override { return m_byCategory ? "Schedule by Category" : "Schedule by Date"; }

  void viewOpened() override {
    // Waits for viewOpened() because the filter description is ready only then. The query is
    // compared as text, so an equivalent condition typed differently shows its description and not
    // "(Active Tasks)".
    m_framed = queryText() == kDefaultQuery ? std::string("(Active Tasks)")
                                            : "(" + rt::CLIP(filterDescription()) + ")";
  }

  void printRecord() override {
    // A full copy of the record, which the bands below capture in turn, so none of them refers to
    // the shared SCH buffer.
    const files::ScheduleRec t = SCH;
    m_scheduleType = ScheduleDescriptionText(t);
    const std::string scheduleType = m_scheduleType.str();
    // The main band, printed for each record. Its lowest row starts at 1460 and is 150 high,
    // ending at 1610 within the 1667 of the band; a further row needs a taller band.
    report().print({1667, [t, scheduleType](Canvas& c) {
                      const int h = 150;
                      c.text(0, 0, 875, h, userDate(t.Date));
                      c.text(875, 0, 583, h, userTime(t.Time));
                      c.text(1604, 0, 1500, h, t.TaskType.str());
                      c.text(3135, 0, 1300, h, t.Category.str());
                      c.text(4448, 0, 3050, h, t.Description.str());
                      c.text(1604, 160, 5896, h, scheduleType);
                      c.text(0, 320, 1000, h, "Ends:");
                      c.text(1000, 320, 875, h, userDate(t.ExpiryDate));
                      c.text(1900, 320, 700, h, userTime(t.ExpiryTime));
                      c.check(4448, 320, 3000, h, "Skip Next Time", t.SkipNextTime);
                      c.text(0, 480, 1000, h, "Advance Warning:");
                      c.text(1000, 480, 875, h, userDate(t.AdvanceWarnDate));
                      c.text(1900, 480, 700, h, userTime(t.AdvanceWarnTime));
                      c.check(4448, 480, 3000, h, "Issued", t.AdvanceWarned);
                      c.text(0, 640, 1000, h, "Last Run:");
                      c.text(1000, 640, 875, h, userDate(t.LastRunDate));
                      c.text(1900, 640, 700, h, userTime(t.LastRunTime));
                      c.check(0, 800, 900, h, "Alarm", t.Alarm);
                      c.text(1000, 800, 6500, h, std::string(t.AlarmFile.view()).substr(0, 254));
                      c.check(0, 980, 3600, h, "Warn if not run on specified date", t.Warn);
                      c.check(0, 1140, 3600, h, "Skip if not run at specified time", t.SkipIfMissed);
                      c.check(0, 1300, 3600, h, "Skip if a script is running", t.SkipIfScriptActive);
                      c.check(3800, 980, 3600, h, "No History", t.NoHistory);
                      c.check(3800, 1140, 3600, h, "Give option to skip before performing", t.UserSkip);
                      c.check(3800, 1300, 3600, h, "Disabled", t.Disabled);
                      c.check(3800, 1460, 3600, h, "Skipped", t.Skipped);
                    }});
    const std::string type = t.TaskType.str();
    // "Both" satisfies this test and the next, so such a task prints its command and then its
    // message. With the exceptions band and the closing rule, the stated heights add up to 1667 +
    // 344 + 167 + 667 + 167 = 3012.
    if (type == "Run Program" || type == "Both")
      report().print({344, [t](Canvas& c) {
                        c.text(0, 0, 1000, 150, "Command:");
                        c.text(1000, 0, 6500, 150, t.Command.str());
                        c.text(0, 170, 1000, 150, "Start in:");
                        c.text(1000, 170, 6500, 150, t.Path.str());
                      }});
    if (type == "Display Message" || type == "Both")
      report().print({167, [t](Canvas& c) {
                        c.text(0, 0, 1000, 150, "Message:");
                        c.textBlock(1000, 0, 5177, t.Message.str(), c.font());
                      }});
    // One exception is enough to print the whole band, with the boxes that do not apply left
    // unticked. A task without exceptions takes no space for it.
    if (!t.ExceptOther.isBlank() || t.ExceptTime || t.ExceptHolidays || t.ExceptWeekdays || t.ExceptWeekends)
      report().print({667, [t](Canvas& c) {
                        c.text(0, 0, 1500, 150, t.ShiftType.str());
                        c.check(1604, 0, 2000, 150, "Except Weekends", t.ExceptWeekends);
                        c.check(1604, 160, 2000, 150, "Except Weekdays", t.ExceptWeekdays);
                        c.check(1604, 320, 2000, 150, "Except Holidays", t.ExceptHolidays);
                        c.check(1604, 480, 2000, 150, "Except Time", t.ExceptTime);
                        c.text(3700, 480, 800, 150, userTime(t.ExceptTimeBegin));
                        c.text(4600, 480, 800, 150, userTime(t.ExceptTimeEnd));
                      }});
    report().print({167, [](Canvas& c) { c.line(0, 80, 7500); }});
  }

 private:
  bool m_byCategory;
  // Bound as LOC:ScheduleType for the run and refilled by printRecord() for each record.
  rt::String<255> m_scheduleType;
  std::string m_framed;
};

// ---- one category ------------------------------------------------------------------------------

Layout oneCategoryLayout() {
  Layout l;
  l.header = {1000, 1000, 6000, 594};
  l.detail = {1000, 1604, 6000, 7406};
  l.footer = {1000, 9000, 6000, 0};
  l.font.points = 10;
  return l;
}

// Lists the tasks of one category picked by the user. It has neither query step nor preview
// question: once a category is chosen the run goes straight to the preview.
class OneCategoryReport : public ReportRun {
 public:
  OneCategoryReport() : ReportRun("Print:SCH:OneCategory", oneCategoryLayout()) {
    // Captures this, since m_category is chosen in prepare(), long after the constructor has set
    // this header.
    report().setHeader({594, [this](Canvas& c) {
                          c.text(0, 0, 6000, 200, m_category, c.font(10, true));
                          headingBar(c, 300, 6000, 220, {{708, "Date"}, {1646, "Time"}, {2406, "Description"}},
                                     c.font());
                        }});
    report().setFooter(pageFooter(6000));
  }

 protected:
  bool prepare() override {
    // The request is set just before the dialog and the response read straight after it, because
    // both are globals shared with other procedures.
    files::GLOBALREQUEST = 4;
    criteriaDialogs().selectCategories();
    // Any response other than 1 ends the run with response 2, before a file is opened.
    if (files::GLOBALRESPONSE != 1) return false;
    // Copied out of the category buffer, so the header, range and title stay the same whatever is
    // later read into CAT.
    m_category = files::CAT.Category.str();
    return true;
  }
  bool asksPreview() const override { return false; }
  db::FileManager& mainFile() override { return files::Access_SCHEDULE; }
  std::string fileLabel() const override { return "Schedule"; }
  db::Key key() override { return files::SCH_KeyCategoryDate; }
  std::string filter() override { return {}; }
  // The range selects the records here, in place of a filter text. It relies on prepare() having
  // set m_category.
  void setRanges(db::ViewManager& view) override { view.AddRange("SCH:Category", m_category); }
  bool hasClosingBand() const override { return false; }
  void nothingToShow() override {
    ui::MESSAGE("There are no records available to process.", "No Records", ui::Icon::Exclamation);
  }
  std::string title() const override { return "Schedule for " + m_category; }
  std::string progressTitle(bool) const override { return "Report Progress..."; }

  void printRecord() override {
    // A date of 0 stands for no date and is printed blank instead of being formatted.
    const std::string date = SCH.Date ? rt::FORMAT(SCH.Date, "@d3") : std::string(), time = userTime(SCH.Time),
                      description = SCH.Description.str();
    report().print({302, [=](Canvas& c) {
                      c.text(708, 60, 900, 200, date);
                      c.text(1646, 60, 700, 200, time);
                      c.text(2406, 60, 3500, 200, description);
                    }});
  }

 private:
  std::string m_category;
};

// ---- checklist and memo ----------------------------------------------------------------------

Layout dailyLayout() {
  Layout l;
  // Landscape gives the width of 10000 that the checklist's seven columns or the memo's wide
  // message column need. The footer, heading bar and date line repeat that width.
  l.landscape = true;
  l.header = {500, 500, 10000, 300};
  l.detail = {500, 900, 10000, 7000};
  l.footer = {500, 8000, 10000, 0};
  l.font.points = 10;
  return l;
}

// Checklist or memo with a new page for each change of date. Both share the page breaks and the
// first three columns and differ in what stands from 5400 on. The breaks follow the order of the
// records, so an order not led by date can give the same date several pages.
class DailyReport : public CriteriaScheduleRun {
 public:
  DailyReport(bool memo, bool workFile)
      : CriteriaScheduleRun(std::string(workFile ? "CompleteSchedule" : "Schedule") + (memo ? "MemoReport" : "ChecklistReport"),
                            dailyLayout(), workFile),
        m_memo(memo) {
    const std::string heading = workFile ? "Complete Schedule" : "Schedule";
    report().setHeader({300, [heading](Canvas& c) {
                          c.text(0, 0, 10000, 220, heading, c.font(12, true), Align::Center);
                        }});
    report().setFooter(pageFooter(10000));
  }

 protected:
  std::string title() const override { return m_workFile ? "Complete Schedule" : "Schedule"; }

  void printRecord() override {
    // Takes the record from the buffer of the file this run reads, as a copy that stays fixed
    // while the bands are printed.
    const files::ScheduleRec t = m_workFile ? files::SCW : files::SCH;
    // A date heading is due on the first record and whenever the date differs from the one before.
    // For dates 5, 5, 6 headings come at the first and third records, and the page ends only
    // before the third; for 5, 6, 5 there are three pages.
    if (!m_started || t.Date != m_date) {
      if (m_started) report().endPage();  // each date on a page of its own
      m_started = true;
      m_date = t.Date;
      const std::string dateLine = weekdayName(t.Date) + " " + rt::FORMAT(t.Date, "@d4");
      const bool memo = m_memo;
      // Date line and column heads form a detail band and not part of the page header, because
      // they depend on the record. A date that runs over to another page therefore gets only the
      // general heading there.
      report().print({520, [dateLine, memo](Canvas& c) {
                        c.text(0, 0, 10000, 220, dateLine, c.font(11, true), Align::Center);
                        std::vector<std::pair<int, std::string>> heads{{0, "Time"}, {1000, "Category"},
                                                                       {2600, "Description"}};
                        // The positions must match those of the record bands below: the memo text
                        // starts at 5400 and is 4600 wide, filling the page to 10000, while the
                        // checklist divides the same space into four columns.
                        if (memo) {
                          heads.push_back({5400, "Message"});
                        } else {
                          heads.insert(heads.end(), {{5400, "Done"}, {6200, "Actual Start"}, {7500, "Actual End"},
                                                     {8800, "Initials"}});
                        }
                        headingBar(c, 280, 10000, 220, heads, c.font());
                      }});
    }
    const std::string time = userTime(t.Time), category = t.Category.str(), description = t.Description.str();
    if (m_memo) {
      const std::string message = t.Message.str();
      report().print({260, [=](Canvas& c) {
                        c.text(0, 40, 950, 200, time);
                        c.text(1000, 40, 1550, 200, category);
                        c.text(2600, 40, 2750, 200, description);
                        c.textBlock(5400, 40, 4600, message, c.font());
                      }});
    } else {
      const std::string status = statusWord(t);
      report().print({300, [=](Canvas& c) {
                        c.text(0, 60, 950, 200, time);
                        c.text(1000, 60, 1550, 200, category);
                        c.text(2600, 60, 2750, 200, description);
                        c.box(5400, 30, 500, 230);
                        c.text(5400, 60, 500, 200, status, c.font(), Align::Center);
                        // Empty lines for filling in by hand under Actual Start, Actual End and
                        // Initials. The first runs from 6200 to 7400, leaving a gap of 100 before
                        // the next column.
                        c.line(6200, 260, 1200);
                        c.line(7500, 260, 1200);
                        c.line(8800, 260, 1100);
                      }});
    }
  }

 private:
  bool m_memo;
  // Needed beside m_date, whose initial 0 is also the value of a blank date: without the flag, a
  // first record with no date would get no heading.
  bool m_started = false;
  int32_t m_date = 0;
};

// This and the structs below fix the constructor arguments, because runWithCriteria() creates its
// reports from the type alone, without arguments.
struct BriefPlain : BriefReport {
  BriefPlain() : BriefReport(false) {}
};
struct BriefComplete : BriefReport {
  BriefComplete() : BriefReport(true) {}
};
struct ChecklistPlain : DailyReport {
  ChecklistPlain() : DailyReport(false, false) {}
};
struct ChecklistComplete : DailyReport {
  ChecklistComplete() : DailyReport(false, true) {}
};
struct MemoPlain : DailyReport {
  MemoPlain() : DailyReport(true, false) {}
};
struct MemoComplete : DailyReport {
  MemoComplete() : DailyReport(true, true) {}
};

}  // namespace

// Cancelling the criteria dialog shows a message here; the checklist and memo entries cancel
// silently but warn about an order without a date, since they break pages by date.
int ScheduleBriefReport() { return runWithCriteria<BriefPlain, BriefComplete>(false, true); }
// Runs directly on the work file, without asking criteria or creating the file. The order and
// filter are those already in the globals, and the records those already in the work file. The
// other two Complete entries below work the same way.
int CompleteScheduleBriefReport() { return BriefComplete().Run(); }
int ScheduleByDateReport() { return ListingReport(false).Run(); }
int ScheduleByCategoryReport() { return ListingReport(true).Run(); }
int Print_SCH_OneCategory() { return OneCategoryReport().Run(); }
int ScheduleChecklistReport() { return runWithCriteria<ChecklistPlain, ChecklistComplete>(true, false); }
int ScheduleMemoReport() { return runWithCriteria<MemoPlain, MemoComplete>(true, false); }
int CompleteScheduleChecklistReport() { return ChecklistComplete().Run(); }
int CompleteScheduleMemoReport() { return MemoComplete().Run(); }
}  // namespace ov::reports
