/*
 * Tests the run that the reports share, through small classes derived from ReportRun that list
 * categories. The derived class supplies the file, key, filter and bands; Run() goes through the
 * optional query step, the preview question, the reading of the records in cycles and the final
 * preview or printing. Its result, also left in GLOBALRESPONSE, is 1 when the pages were printed
 * and 2 otherwise. The message boxes are scripted in the order in which the run asks them, so the
 * scripts also fix that order.
 */
#include "reports/report_run.h"

#include <gtest/gtest.h>

#include "datalib/files.h"
#include "platform/report/output.h"
#include "platform/rt/ini.h"
#include "reports/tests/fixture.h"
#include "reports/tests/output_recorder.h"
#include "scheduler/frame_commands.h"

namespace ov::reports {
namespace {

using testing::at;
using testing::OutputRecorder;
using ui::BUTTON::Ignore;
using ui::BUTTON::No;
using ui::BUTTON::Ok;
using ui::BUTTON::Yes;

// Lists the categories one per line; at the `cancelAt`-th record the user presses Cancel.
class CategoryRun : public ReportRun {
 public:
  // With the default of 0 the run is not cancelled, since the count compared with it is already 1
  // at the first record.
  explicit CategoryRun(int cancelAt = 0) : ReportRun("CategoryRun"), m_cancelAt(cancelAt) {
    report().setHeader({300, [](report::Canvas& c) { c.text(0, 0, 4000, 200, "Heading"); }});
    // The page number is asked of the canvas when the footer is drawn, so each page gets its own.
    report().setFooter({200, [](report::Canvas& c) { c.text(0, 0, 2000, 200, "Foot " + std::to_string(c.pageNumber())); }});
  }
  // Has to be set before Run(). Left empty, it selects every category.
  std::string filterText;
  int printed = 0;

 protected:
  db::FileManager& mainFile() override { return files::Access_CATEGORIES; }
  std::string fileLabel() const override { return "Categories"; }
  db::Key key() override { return files::CAT_KeyCategory; }
  std::string filter() override { return filterText; }
  // Fewer than the six records of the fixture, so a run takes more than one cycle, and a cancel at
  // the second record falls in the middle of one.
  int recordsPerCycle() const override { return 3; }
  // These labels turn a filter into words for filterDescription(): CAT:Category is shown as
  // Category.
  std::vector<std::span<const FieldLabel>> labelTables() const override { return {categoryFieldLabels()}; }
  std::string title() const override { return "Categories"; }
  void printRecord() override {
    ++printed;
    // The name is copied out of the record buffer and into the drawing function. The buffer
    // changes with the next record, so the row must not read it when it is drawn.
    const std::string name = files::CAT.Category.str();
    report().print({200, [name](report::Canvas& c) { c.text(0, 0, 4000, 200, "Row " + name); }});
    // The cancel comes after the row is added, so a run cancelled at record 2 has two rows to
    // show. The count equals m_cancelAt only once, so a run that goes on is not cancelled again.
    if (printed == m_cancelAt) cancelPressed();
  }

 private:
  int m_cancelAt;
};

// Gives each test six categories, A1 to A6. The row counts in the tests start from these.
class ReportRunTest : public testing::DataFolder {
 protected:
  void SetUp() override {
    DataFolder::SetUp();
    for (const char* c : {"A1", "A2", "A3", "A4", "A5", "A6"}) addCategory(c);
  }
};

// Cancels at the second of six records and goes through the answers the user can give. Each case
// has its own recorder and script, so the counts start at zero.
TEST_F(ReportRunTest, CancellingDuringTheRun) {
  struct Case {
    const char* name;
    int previewAnswer;            // Yes preview, No print
    int confirm;                  // the "Are you sure" answer
    int partial;                  // the "Preview what was generated" answer, 0 when not asked
    // It is 2 in every case, also where all six rows are shown, because the recorder's preview
    // closes without printing.
    int wantResponse;
    int wantPreviews, wantPrinted;
    int wantRows;                 // rows in what was shown
  };
  // Yes to the last question shows the two rows made so far, No shows nothing, and Ignore resumes
  // the run up to all six. A cancel that is not confirmed also goes on to six, without that
  // question. When printing, a confirmed cancel drops the pages and asks nothing more.
  const Case cases[] = {
      {"preview, confirm, show the part made", Yes, Yes, Yes, 2, 1, 0, 2},
      {"preview, confirm, show nothing", Yes, Yes, No, 2, 0, 0, 0},
      {"preview, confirm, ignore and go on", Yes, Yes, Ignore, 2, 1, 0, 6},
      {"preview, not confirmed", Yes, No, 0, 2, 1, 0, 6},
      {"printing, confirmed: nothing printed, no note", No, Yes, 0, 2, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OutputRecorder out(dir());
    ui::test::ScriptedHost host;
    host.expectMessage("Do you wish to PREVIEW this Report?", c.previewAnswer);
    host.expectMessage("Are you sure you want to CANCEL this Report?", c.confirm);
    if (c.partial) host.expectMessage("Preview Report generated so far?", c.partial);
    CategoryRun run(2);
    EXPECT_EQ(run.Run(), c.wantResponse);
    EXPECT_EQ(files::GLOBALRESPONSE, c.wantResponse);
    ASSERT_EQ(static_cast<int>(out.previews.size()), c.wantPreviews);
    EXPECT_EQ(static_cast<int>(out.printed.size()), c.wantPrinted);
    // With no preview expected there is no first entry to look into.
    if (c.wantPreviews) {
      EXPECT_EQ(static_cast<int>(testing::linesWith(out.previews[0].text, "Row A").size()), c.wantRows)
          << out.previews[0].text;
    }
    // Fails when a scripted box was not shown, such as a question about the partial report that
    // the run left out.
    EXPECT_FALSE(host.pending());
  }
}

// Lists many categories one per timer event, so the user has time to press keys.
class SlowRun : public CategoryRun {
 protected:
  int recordsPerCycle() const override { return 1; }
  // Zero milliseconds: the cycles follow each other without a set pause, and the number of records
  // alone makes the run long enough.
  std::chrono::milliseconds cycleTime() const override { return {}; }
};

// Cancels twice during one run, first with Esc and then with the button. The two scripted answers,
// No and then Yes, show that both lead to the same question.
TEST_F(ReportRunTest, EscAsksTheSameConfirmationAsCancel) {
  for (int i = 0; i < 200; ++i) addCategory(("B" + std::to_string(1000 + i)).c_str());
  OutputRecorder out(dir());
  ui::test::ScriptedHost host;
  // No means printing directly, which is why the progress window is titled "Printing Report" and
  // why the recorder's printed list is the one checked at the end.
  host.expectMessage("Do you wish to PREVIEW this Report?", No);
  host.expectMessage("Are you sure you want to CANCEL this Report?", No);
  host.expectMessage("Are you sure you want to CANCEL this Report?", Yes);
  int response = 0;
  ui::test::runScript([&](ui::test::Driver& d) {
    // Run() returns only when the report has ended, so it is started through later() and the
    // script is free to work the progress window meanwhile.
    d.later([&] { response = SlowRun().Run(); });
    ui::test::WindowDriver w = d.waitWindow("CategoryRun:Progress");
    EXPECT_EQ(w.title(), "Printing Report");
    const std::string pct = w.text("?Progress:PctText");
    // The number is padded to three places, so the text has the same length at any percentage.
    EXPECT_EQ(pct.size(), std::string("  0% Completed").size()) << "a number in three places: " << pct;
    // The first digit must stand directly before the percent sign. That holds for one digit only,
    // so the text has to be read while the run is still below 10 percent.
    EXPECT_TRUE(pct.ends_with("% Completed") && pct.find_first_of("0123456789") == pct.find('%') - 1) << pct;
    w.key("", ui::Key::Esc);     // No: the run goes on
    w.press("?Progress:Cancel");  // Yes: it stops
    d.waitClosed(w);
  });
  EXPECT_EQ(response, 2);
  EXPECT_TRUE(out.printed.empty());
}

// The preview question comes before the view is opened, so the error follows it. The report then
// goes on without the filter and lists all six records.
TEST_F(ReportRunTest, AFilterTheViewRejectsIsReportedAndIgnored) {
  OutputRecorder out(dir());
  ui::test::ScriptedHost host;
  host.expectMessage("Do you wish to PREVIEW this Report?", Yes);
  host.expectMessage("View Open Error", Ok);
  CategoryRun run;
  run.filterText = "CAT:NoSuchField = 1";
  run.Run();
  ASSERT_EQ(out.previews.size(), 1u);
  EXPECT_EQ(testing::linesWith(out.previews[0].text, "Row A").size(), 6u);
}

// The records are selected as the report reads them, not all at the start: the first record is
// printed before the view has read the file through (a file of a million tasks held the window
// for tens of seconds before the progress window showed). Every selected record is printed.
TEST_F(ReportRunTest, TheRecordsAreSelectedAsTheReportReadsThem) {
  // The names run from B1000 to B1399. The four-digit numbers keep alphabetical and numerical
  // order the same, which the filter below depends on.
  for (int i = 0; i < 400; ++i) addCategory(("B" + std::to_string(1000 + i)).c_str());
  struct Watching : CategoryRun {
    // Still -1 until the first record is printed, so the value is taken only once.
    int64_t knownAtFirst = -1;
    void printRecord() override {
      if (knownAtFirst < 0) knownAtFirst = view()->known();
      CategoryRun::printRecord();
    }
  };
  OutputRecorder out(dir());
  ui::test::ScriptedHost host;
  host.expectMessage("Do you wish to PREVIEW this Report?", Yes);
  Watching run;
  run.filterText = "CAT:Category >= 'B1200'";  // 200 of the 406 records
  run.Run();
  // Above 0 also shows that the value was taken at all, since it starts at -1.
  EXPECT_GT(run.knownAtFirst, 0);
  EXPECT_LT(run.knownAtFirst, 200) << "the view read every record at the start";
  EXPECT_EQ(run.printed, 200);
  ASSERT_EQ(out.previews.size(), 1u);
  EXPECT_EQ(testing::linesWith(out.previews[0].text, "Row B").size(), 200u);
}

TEST_F(ReportRunTest, AnEmptySelectionGivesOnePageAndThePreviewPrintsOnRequest) {
  OutputRecorder out(dir());
  // The recorder's preview answers that the user wants to print, so Run() returns 1 and the same
  // pages appear in both lists.
  out.previewAnswer = 1;
  ui::test::ScriptedHost host;
  host.expectMessage("Do you wish to PREVIEW this Report?", Yes);
  CategoryRun run;
  run.filterText = "CAT:Category = 'none'";
  EXPECT_EQ(run.Run(), 1);
  ASSERT_EQ(out.previews.size(), 1u);
  // With no record selected there is still one page, with the heading and the footer but no row.
  EXPECT_EQ(out.previews[0].pdfPages, 1);
  EXPECT_NE(at(out.previews[0].text, "Heading"), std::string::npos);
  EXPECT_NE(at(out.previews[0].text, "Foot 1"), std::string::npos);
  ASSERT_EQ(out.printed.size(), 1u);  // printed from the preview
  EXPECT_EQ(run.filterDescription(), "Category = 'none'");
}

// The recorder refuses the pages, and the run has to say so and return 2, as for a report that was
// not printed.
TEST_F(ReportRunTest, APrinterFailureIsReportedNotTakenAsPrinted) {
  OutputRecorder out(dir());
  out.printFails = true;
  ui::test::ScriptedHost host;
  host.expectMessage("Do you wish to PREVIEW this Report?", No);
  host.expectMessage("The report was not printed.", Ok);
  CategoryRun run;
  EXPECT_EQ(run.Run(), 2);
}

// The categories with a query step over `fields`.
class QueriedRun : public CategoryRun {
 public:
  // Public and changeable, so that a test can spoil an entry before the run.
  std::vector<QueryField> fields{{"Category", "CAT:Category", "@s20", 20, 1, 1, ""}};

 protected:
  bool hasQueryStep() const override { return true; }
  std::span<const QueryField> queryFields() const override { return fields; }
  std::string queryTable() const override { return "CATEGORIES"; }
  // Leaves out A1, so five rows in a preview show that this query was in force and six that it was
  // not.
  std::string defaultQuery() const override { return "CAT:Category <> 'A1'"; }
  // The query step changes the selection only through this: the filter is whatever text that step
  // left behind.
  std::string filter() override { return queryText(); }
};

TEST_F(ReportRunTest, AFieldListTheWizardCannotReadIsReportedAndTheDefaultQueryKept) {
  OutputRecorder out(dir());
  ui::test::ScriptedHost host;
  host.expectMessage("Query Wizard Error# 4", Ok);  // no query question follows
  host.expectMessage("Do you wish to PREVIEW this Report?", Yes);
  QueriedRun run;
  // A field of length 0 makes the whole list unreadable for the wizard. The run reports it, skips
  // the query step and goes on with the default query.
  run.fields[0].length = 0;
  run.Run();
  EXPECT_EQ(run.queryText(), "CAT:Category <> 'A1'");
  ASSERT_EQ(out.previews.size(), 1u);
  EXPECT_EQ(testing::linesWith(out.previews[0].text, "Row A").size(), 5u);
}

TEST_F(ReportRunTest, TheWizardRefusesNamesTheRecordLacksAndCancelKeepsTheQuery) {
  OutputRecorder out(dir());
  ui::test::ScriptedHost host;
  host.expectMessage("Would you like to apply a query to this report?", Yes);
  host.expectMessage("Invalid Query", Ok);
  host.expectMessage("Do you wish to PREVIEW this Report?", Yes);
  QueriedRun run;
  // Finish with an unknown name brings the "Invalid Query" box and leaves the wizard open, so
  // Cancel can still be pressed. What was typed is then dropped.
  testing::runWithQueryWizard([&] { run.Run(); }, [](ui::test::WindowDriver& q) {
    q.press("?Manual");
    q.type("?Expression", "CAT:NoSuchField = 1");
    q.press("?Finish");  // refused: the wizard stays open
    q.press("?Cancel");
  });
  EXPECT_EQ(run.queryText(), "CAT:Category <> 'A1'");
  ASSERT_EQ(out.previews.size(), 1u);
  EXPECT_EQ(testing::linesWith(out.previews[0].text, "Row A").size(), 5u);
}

TEST_F(ReportRunTest, DisplayStringsComeFromTheIniFile) {
  // Written before the run, since the run takes its texts from this file. The changed question is
  // the one the script expects.
  ASSERT_EQ(rt::PUTINI("DISPLAY STRINGS 2.0", "AskPrvwDialogText", "Look first?", "CPCSRPTS.INI"), rt::Err::None);
  ASSERT_EQ(rt::PUTINI("DISPLAY STRINGS 2.0", "NothingToPrntText", "Empty!", "CPCSRPTS.INI"), rt::Err::None);
  OutputRecorder out(dir());
  ui::test::ScriptedHost host;
  host.expectMessage("Look first?", No);
  CategoryRun run;
  // Selects no record, yet the text "Empty!" is not expected as a box, because a page is still
  // made and printed.
  run.filterText = "CAT:Category = 'none'";
  run.Run();
  EXPECT_EQ(out.printed.size(), 1u);  // the closing band makes a page
  const DisplayStrings s = LoadReportDisplayStrings("Ask", "Title", "User", "");
  EXPECT_EQ(s.AskPrvwDialogText, "Ask");  // WIN.INI holds none of them
  EXPECT_EQ(s.ProgWinUsrText, "User");
  EXPECT_EQ(s.NothingToPrvwText, "Nothing to Preview.");

  // A text longer than the widths it was once cut to (64, 128 and 255 bytes) comes whole; cut, the
  // "é" across the cut was split and the question lost its end.
  const std::string title = std::string(63, 'T') + "\xC3\xA9 end";
  // The "é" takes two bytes in UTF-8. Behind 63, 127 and 254 single bytes its two bytes are
  // numbers 64 and 65, 128 and 129, and 255 and 256, so each old width would fall between them.
  const std::string partial = std::string(127, 'P') + "\xC3\xA9 generated so far?";
  const std::string printer = std::string(254, 'D') + "\xC3\xA9 continue anyway?";
  ASSERT_EQ(rt::PUTINI("DISPLAY STRINGS 2.0", "ProgWinTitlePrvw", title, "CPCSRPTS.INI"), rt::Err::None);
  ASSERT_EQ(rt::PUTINI("DISPLAY STRINGS 2.0", "CancelPrvwPartialText", partial, "CPCSRPTS.INI"), rt::Err::None);
  ASSERT_EQ(rt::PUTINI("DISPLAY STRINGS 2.0", "NoDfltPrtrText", printer, "CPCSRPTS.INI"), rt::Err::None);
  // The texts found in the file have to win over the ones passed in the call.
  const DisplayStrings whole = LoadReportDisplayStrings("Ask", "Title", "User", "CPCSRPTS.INI");
  EXPECT_EQ(whole.ProgWinTitlePrvw, title);
  EXPECT_EQ(whole.CancelPrvwPartialText, partial);
  EXPECT_EQ(whole.NoDfltPrtrText, printer);
}

// Works without data files, so it is a plain TEST and not part of the fixture.
TEST(ReportProgram, TheMainProgramsReportCommandsFindTheProgram) {
  // The main program offers its Reports menu once ov_rpts lies beside it.
  EXPECT_TRUE(scheduler::CommandAvailable(-63));
  EXPECT_TRUE(scheduler::CommandAvailable(-80));
}

}  // namespace
}  // namespace ov::reports
