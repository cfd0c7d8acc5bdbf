#include "reports/custom_report.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>
#include <ostream>

#include "platform/rt/testing/file_size_limit.h"
#include "platform/ui/runtime.h"
#include "platform/ui/window.h"
#include "reports/report_common.h"
#include "reports/tests/fixture.h"
#include "reports/tests/output_recorder.h"

namespace ov::reports {

void PrintTo(const GroupBreak& b, std::ostream* os) { *os << b.field << (b.newPage ? " (new page)" : ""); }

namespace {

using testing::at;
using testing::linesWith;
using testing::OutputRecorder;
using ui::BUTTON::No;
using ui::BUTTON::Yes;
using Task = files::ScheduleRec;

class CustomReport : public testing::DataFolder {
 protected:
  void SetUp() override {
    DataFolder::SetUp();
    m_saved = criteriaDialogs();
    criteriaDialogs().customReports = [this]() -> std::optional<CustomDefinition> { return m_design; };
  }
  void TearDown() override {
    criteriaDialogs() = m_saved;
    DataFolder::TearDown();
  }
  void addTasks() {
    addTask([&](Task& t) { t.Description = "beta"; t.Category = "work"; t.Date = today() + 1; t.Alarm = 1; });
    addTask([&](Task& t) { t.Description = "Alpha"; t.Category = "Work"; t.Date = today() + 3; t.Alarm = 1;
                           t.Completed = 1; });
    addTask([&](Task& t) { t.Description = "Gamma"; t.Category = "Home"; t.Date = today() + 2; t.Disabled = 1; });
  }
  std::optional<CustomDefinition> m_design;

 private:
  CriteriaDialogs m_saved;
};

TEST(CustomReportLists, FieldsAndSortOrdersAsOffered) {
  ASSERT_EQ(reportControlList().size(), 48u);
  EXPECT_EQ(reportControlList().front().control, 4);
  EXPECT_EQ(reportControlList().back().control, 51);
  for (const CustomField& f : reportControlList()) EXPECT_LE(std::string_view(f.desc).size(), 29u) << f.name;
  ASSERT_EQ(sortOrderList().size(), 9u);
  EXPECT_EQ(customSortExpression({"x", "", "Category", {}, false}), "UPPER(SCH:Category),UPPER(SCH:Description)");
  EXPECT_EQ(customSortExpression({"x", "", "", {}, false}), "");
  EXPECT_EQ(customSortExpression({"x", "", "Nonsense", {}, false}), "");
  // A design names the order by the key's description, whatever the list shows for it.
  EXPECT_EQ(customSortExpression({"x", "", "Only used to determine if task is waitin", {}, false}),
            "SCH:Disabled,SCH:Date,SCH:Time");
}

TEST_F(CustomReport, DesignsAreStoredRenamedAndRemoved) {
  EXPECT_TRUE(loadCustomDefinitions().empty());
  ASSERT_TRUE(saveCustomDefinition({"Weekly", "Week", "Date", {"SCH:Date", "SCH:Description"}, true}));
  ASSERT_TRUE(saveCustomDefinition({"All [tasks]", "", "", {"SCH:Category"}, false}));
  EXPECT_FALSE(saveCustomDefinition({"Weekly", "", "", {}, false}));  // taken
  EXPECT_FALSE(saveCustomDefinition({"weekly", "", "", {}, false}));  // taken in another case
  EXPECT_FALSE(saveCustomDefinition({"   ", "", "", {}, false}));
  std::vector<CustomDefinition> defs = loadCustomDefinitions();
  ASSERT_EQ(defs.size(), 2u);
  EXPECT_EQ(defs[0].name, "All [tasks]") << "a name comes back as the user gave it";
  EXPECT_EQ(defs[1].name, "Weekly");
  EXPECT_EQ(defs[1].fields, (std::vector<std::string>{"SCH:Date", "SCH:Description"}));
  EXPECT_TRUE(defs[1].totals);
  // Renaming replaces the old design.
  ASSERT_TRUE(saveCustomDefinition({"Monthly", "Month", "", {"SCH:Time"}, false}, "Weekly"));
  defs = loadCustomDefinitions();
  ASSERT_EQ(defs.size(), 2u);
  EXPECT_EQ(defs[1].name, "Monthly");
  removeCustomDefinition("Monthly");
  EXPECT_EQ(loadCustomDefinitions().size(), 1u);
}

// Names are matched as written, case and all: of "Sales" and "sales" (a file an older build wrote,
// or one edited by hand) removing, editing or renaming one leaves the other as it was.
TEST_F(CustomReport, ANameInAnotherCaseIsAnotherDesign) {
  struct Case {
    const char* name;
    std::function<void()> act;
    std::vector<std::string> names;  // what is left
  };
  const Case kCases[] = {
      {"remove", [] { removeCustomDefinition("Sales"); }, {"sales"}},
      {"remove a name no design has", [] { removeCustomDefinition("SALES"); }, {"Sales", "sales"}},
      {"edit", [] { ASSERT_TRUE(saveCustomDefinition({"sales", "Edited", "", {"SCH:Time"}, false}, "sales")); },
       {"Sales", "sales"}},
      {"rename", [] { ASSERT_TRUE(saveCustomDefinition({"Quarterly", "", "", {"SCH:Time"}, false}, "Sales")); },
       {"Quarterly", "sales"}},
      {"a new design in a third case is refused", [] { EXPECT_FALSE(saveCustomDefinition({"SALES", "", "", {}, false})); },
       {"Sales", "sales"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::ofstream("reports.tps", std::ios::trunc) << "[Sales]\nTitle=Upper\nFields=SCH:Date\n"
                                                  << "[sales]\nTitle=Lower\nFields=SCH:Description\n";
    c.act();
    std::vector<std::string> names;
    for (const CustomDefinition& d : loadCustomDefinitions()) {
      names.push_back(d.name);
      if (d.name == "Sales") {
        EXPECT_EQ(d.title, "Upper");
      }
      if (d.name == "sales") {
        EXPECT_EQ(d.title, std::string(c.name) == "edit" ? "Edited" : "Lower");
      }
    }
    std::vector<std::string> want = c.names;
    std::sort(names.begin(), names.end());  // names equal but for case have no order among them
    std::sort(want.begin(), want.end());
    EXPECT_EQ(names, want);
  }
}

// A design that cannot be stored whole (the file size limit stands in for a full disk) is
// refused, and the designs stored before stay as they were.
TEST_F(CustomReport, ADesignThatCannotBeStoredLeavesTheOthers) {
  for (int i = 0; i < 20; ++i)
    ASSERT_TRUE(saveCustomDefinition({"Design " + std::to_string(i), "Title", "Date", {"SCH:Date", "SCH:Description"}, true}));
  ov::testing::FileSizeLimit limit(512);
  ASSERT_TRUE(limit.set());
  const bool stored = saveCustomDefinition({"One more", "", "", {"SCH:Time"}, false});
  removeCustomDefinition("Design 3");
  limit.lift();
  EXPECT_FALSE(stored);
  EXPECT_NE(rt::FILEERROR().find("reports.tps"), std::string::npos) << rt::FILEERROR();
  EXPECT_EQ(loadCustomDefinitions().size(), 20u);
}

TEST_F(CustomReport, ListsTheChosenFieldsInTheChosenOrderWithTotals) {
  addTasks();
  m_design = CustomDefinition{"Weekly", "Weekly", "Category",
                              {"SCH:Category", "SCH:Description", "SCH:Date", "SCH:Alarm"}, true};
  OutputRecorder out(dir());
  {
    ui::test::ScriptedHost host;
    host.expectMessage("Would you like to apply a query to this report?", No);
    host.expectMessage("Do you wish to PREVIEW this Report?", Yes);
    CustomScheduleReport();
  }
  ASSERT_EQ(out.previews.size(), 1u);
  const std::string& text = out.previews[0].text;
  EXPECT_NE(at(text, "Schedule - Custom Report - Weekly"), std::string::npos) << text;
  // Category, then description, both without regard to case; completed and disabled ones too.
  ASSERT_NE(at(text, "Gamma"), std::string::npos) << text;
  EXPECT_LT(at(text, "Gamma"), at(text, "Alpha"));
  EXPECT_LT(at(text, "Alpha"), at(text, "beta"));
  EXPECT_NE(linesWith(text, "beta")[0].find("3/11/2026"), std::string::npos) << text;
  EXPECT_EQ(at(text, "Start in"), std::string::npos);  // fields not chosen are not printed
  EXPECT_NE(at(text, "Tasks: 3"), std::string::npos) << text;
  EXPECT_EQ(linesWith(text, "Tasks:").size(), 1u);
  // Under the count, the sum of the alarm flags: two tasks have one.
  EXPECT_EQ(linesWith(text.substr(at(text, "Tasks: 3")), "2").size(), 1u) << text;
}

TEST_F(CustomReport, GroupBreakOnCategoryPrintsHeaderSubtotalAndFooter) {
  addTasks();
  addTask([&](Task& t) { t.Description = "Delta"; t.Category = "Home"; t.Date = today() + 4; t.Alarm = 1; });
  ASSERT_TRUE(saveCustomDefinition({"Grouped", "", "", {"SCH:Description", "SCH:Alarm"}, true, {{"SCH:Category"}}}));
  m_design = loadCustomDefinitions().at(0);
  EXPECT_EQ(m_design->breaks, (std::vector<GroupBreak>{{"SCH:Category", false}})) << "the break is stored with the design";
  EXPECT_EQ(customSortExpression(*m_design), "UPPER(SCH:Category),SCH:Date,SCH:Time");
  OutputRecorder out(dir());
  {
    ui::test::ScriptedHost host;
    host.expectMessage("Would you like to apply a query to this report?", No);
    host.expectMessage("Do you wish to PREVIEW this Report?", Yes);
    CustomScheduleReport();
  }
  ASSERT_EQ(out.previews.size(), 1u);
  const std::string& text = out.previews[0].text;
  // Home first (case-blind), by date within the group; "work" and "Work" are one group.
  const size_t home = at(text, "Category: Home"), gamma = at(text, "Gamma"), delta = at(text, "Delta");
  const size_t homeTotal = at(text, "Subtotal Category Home: 2 tasks");
  const size_t work = at(text, "Category: work"), beta = at(text, "beta"), alpha = at(text, "Alpha");
  const size_t workTotal = at(text, "Subtotal Category work: 2 tasks"), total = at(text, "Tasks: 4");
  ASSERT_NE(home, std::string::npos) << text;
  ASSERT_NE(homeTotal, std::string::npos) << text;
  ASSERT_NE(workTotal, std::string::npos) << text;
  EXPECT_LT(home, gamma);
  EXPECT_LT(gamma, delta);
  EXPECT_LT(delta, homeTotal);
  EXPECT_LT(homeTotal, work);
  EXPECT_LT(work, beta);
  EXPECT_LT(beta, alpha);
  EXPECT_LT(alpha, workTotal);
  EXPECT_LT(workTotal, total) << "the report's totals come after the last group";
  EXPECT_EQ(linesWith(text, "Category:").size(), 2u) << "one header per group";
  // Under each subtotal the group's sum of alarms: one in Home, two in Work.
  const size_t homeNext = text.find('\n', homeTotal), workNext = text.find('\n', workTotal);
  const std::string homeSums = text.substr(homeNext, work - homeNext);
  const std::string workSums = text.substr(workNext, total - workNext);
  EXPECT_EQ(linesWith(homeSums, "1").size(), 1u) << homeSums;
  EXPECT_EQ(linesWith(workSums, "2").size(), 1u) << workSums;
}

// Groups within groups: each level has its header and subtotal, the outer groups' subtotals hold
// their inner ones, and the outer level's groups each begin a page.
TEST_F(CustomReport, NestedGroupBreaksWithANewPagePerOuterGroup) {
  addTasks();
  addTask([&](Task& t) { t.Description = "Delta"; t.Category = "Home"; t.Date = today() + 4; t.Alarm = 1; });
  ASSERT_TRUE(saveCustomDefinition({"Nested", "", "Description", {"SCH:Description", "SCH:Date"}, false,
                                    {{"SCH:Category", true}, {"SCH:Alarm", false}, {"", true}}}));
  m_design = loadCustomDefinitions().at(0);
  EXPECT_EQ(m_design->breaks, (std::vector<GroupBreak>{{"SCH:Category", true}, {"SCH:Alarm", false}}))
      << "both levels and the new page are stored; the empty third is left out";
  EXPECT_EQ(customSortExpression(*m_design), "UPPER(SCH:Category),SCH:Alarm,UPPER(SCH:Description),UPPER(SCH:Category)");
  OutputRecorder out(dir());
  {
    ui::test::ScriptedHost host;
    host.expectMessage("Would you like to apply a query to this report?", No);
    host.expectMessage("Do you wish to PREVIEW this Report?", Yes);
    CustomScheduleReport();
  }
  ASSERT_EQ(out.previews.size(), 1u);
  EXPECT_EQ(out.previews[0].pdfPages, 2) << "one page per category";
  const std::string& text = out.previews[0].items;
  const size_t pageEnd = text.find('\f');
  ASSERT_NE(pageEnd, std::string::npos) << text;
  const std::string home = text.substr(0, pageEnd), work = text.substr(pageEnd);
  // Home: Gamma (no alarm) and Delta (alarm), each in its alarm group; then Home's subtotal.
  // The alarm groups are headed by the flag's check box, as the lines show a flag, not by its
  // stored number.
  for (const char* line : {"Category: Home", "[ ] Alarm", "Gamma", "Subtotal Alarm not checked: 1 task", "[X] Alarm",
                           "Delta", "Subtotal Alarm checked: 1 task", "Subtotal Category Home: 2 tasks"})
    EXPECT_NE(at(home, line), std::string::npos) << line << "\n" << home;
  EXPECT_LT(at(home, "[ ] Alarm"), at(home, "Gamma"));
  EXPECT_LT(at(home, "Gamma"), at(home, "Subtotal Alarm not checked"));
  EXPECT_LT(at(home, "Subtotal Alarm not checked"), at(home, "[X] Alarm"));
  EXPECT_LT(at(home, "[X] Alarm"), at(home, "Delta"));
  EXPECT_LT(at(home, "Subtotal Alarm checked"), at(home, "Subtotal Category Home"));
  EXPECT_EQ(at(home, "Work"), std::string::npos) << home;
  // Work (as its first task spells it): Alpha and beta share one alarm group, by description.
  for (const char* line : {"Category: Work", "[X] Alarm", "Alpha", "beta", "Subtotal Alarm checked: 2 tasks",
                           "Subtotal Category Work: 2 tasks"})
    EXPECT_NE(at(work, line), std::string::npos) << line << "\n" << work;
  EXPECT_LT(at(work, "Alpha"), at(work, "beta"));
  EXPECT_EQ(linesWith(work, "Alarm").size(), 2u) << work;  // the group's header and its subtotal
  EXPECT_EQ(at(work, "Home"), std::string::npos) << work;
  EXPECT_EQ(at(out.previews[0].text, "Alarm: "), std::string::npos) << "no raw value in a header";
}

// Three levels, the most a design keeps: the third (done or not) is grouped within the second
// (alarm) within the first (category), each with its header and subtotal, in that nesting.
TEST_F(CustomReport, ThirdGroupLevelNestsInsideTheSecond) {
  addTasks();
  addTask([&](Task& t) { t.Description = "Delta"; t.Category = "Home"; t.Date = today() + 4; t.Alarm = 1; });
  ASSERT_TRUE(saveCustomDefinition({"Three", "", "Description", {"SCH:Description"}, false,
                                    {{"SCH:Category"}, {"SCH:Alarm"}, {"SCH:Completed"}}}));
  m_design = loadCustomDefinitions().at(0);
  EXPECT_EQ(m_design->breaks,
            (std::vector<GroupBreak>{{"SCH:Category", false}, {"SCH:Alarm", false}, {"SCH:Completed", false}}));
  OutputRecorder out(dir());
  {
    ui::test::ScriptedHost host;
    host.expectMessage("Would you like to apply a query to this report?", No);
    host.expectMessage("Do you wish to PREVIEW this Report?", Yes);
    CustomScheduleReport();
  }
  ASSERT_EQ(out.previews.size(), 1u);
  const std::string& text = out.previews[0].items;
  // Each line after the one before it: Home's two alarm groups each hold one "not done" group;
  // work's one alarm group holds beta (not done) and Alpha (done) in groups of their own.
  const char* const kInOrder[] = {
      "Category: Home", "[ ] Alarm", "[ ] Done", "Gamma", "Subtotal Completed not checked: 1 task",
      "Subtotal Alarm not checked: 1 task", "[X] Alarm", "[ ] Done", "Delta", "Subtotal Completed not checked: 1 task",
      "Subtotal Alarm checked: 1 task", "Subtotal Category Home: 2 tasks", "Category: work", "[X] Alarm", "[ ] Done",
      "beta", "Subtotal Completed not checked: 1 task", "[X] Done", "Alpha", "Subtotal Completed checked: 1 task",
      "Subtotal Alarm checked: 2 tasks", "Subtotal Category work: 2 tasks"};
  size_t from = 0;
  for (const char* line : kInOrder) {
    const size_t found = text.find(line, from);
    ASSERT_NE(found, std::string::npos) << line << " after offset " << from << "\n" << text;
    from = found + std::string_view(line).size();
  }
  EXPECT_EQ(linesWith(text, "Subtotal Completed").size(), 4u) << "one subtotal per third-level group\n" << text;
}

TEST_F(CustomReport, WithoutSortOrTitleByDateAndCancelledDesignsEndQuietly) {
  addTasks();
  m_design = CustomDefinition{"Plain", "", "", {"SCH:Description"}, true};
  OutputRecorder out(dir());
  {
    ui::test::ScriptedHost host;
    host.expectMessage("Would you like to apply a query to this report?", Yes);
    host.expectMessage("Do you wish to PREVIEW this Report?", Yes);
    host.expectMessage("Nothing to Preview.", ui::BUTTON::Ok);  // no task: no page, no totals
    testing::runWithQueryWizard([] { CustomScheduleReport(); }, [](ui::test::WindowDriver& q) {
      testing::addQueryCondition(q, "?And", "Basic - Task Category", "Is Equal To", "Nobody");
      q.press("?Finish");
    });
  }
  {
    ui::test::ScriptedHost host;
    host.expectMessage("Would you like to apply a query to this report?", No);
    host.expectMessage("Do you wish to PREVIEW this Report?", Yes);
    CustomScheduleReport();
  }
  ASSERT_EQ(out.previews.size(), 1u);
  const std::string& text = out.previews[0].text;
  EXPECT_NE(at(text, "Schedule - Custom Report"), std::string::npos);
  EXPECT_EQ(at(text, "Schedule - Custom Report -"), std::string::npos);
  ASSERT_NE(at(text, "beta"), std::string::npos) << text;
  EXPECT_LT(at(text, "beta"), at(text, "Gamma"));  // next date order
  EXPECT_LT(at(text, "Gamma"), at(text, "Alpha"));
  m_design.reset();
  {
    ui::test::ScriptedHost host;  // no query or preview question
    EXPECT_EQ(CustomScheduleReport(), 2);
  }
}

// A message is listed whole, past any room of the line it stands on: a long Cyrillic one is not
// cut after its first bytes, nor in the middle of a letter. The column shows what its width takes.
TEST_F(CustomReport, TheMessageColumnHoldsTheWholeMessage) {
  std::string message;
  for (int i = 0; i < 300; ++i) message += "\xd0\x96";  // Ж, two bytes each
  message += " end of the note";
  addTask([&](Task& t) { t.Description = "Long"; t.Message = message; t.Date = today() + 1; });
  m_design = CustomDefinition{"Notes", "", "", {"SCH:Description", "SCH:Message"}, false};
  OutputRecorder out(dir());
  {
    ui::test::ScriptedHost host;
    host.expectMessage("Would you like to apply a query to this report?", No);
    host.expectMessage("Do you wish to PREVIEW this Report?", Yes);
    CustomScheduleReport();
  }
  ASSERT_EQ(out.previews.size(), 1u);
  const std::vector<std::string> lines = linesWith(out.previews[0].items, "\xd0\x96");
  ASSERT_EQ(lines.size(), 1u) << out.previews[0].items;
  EXPECT_EQ(lines[0], message);
}

TEST_F(CustomReport, TheDesignWindowMakesAndPicksADesign) {
  ui::test::ScriptedHost host;
  std::optional<CustomDefinition> picked;
  ui::test::runScript([&](ui::test::Driver& d) {
    d.later([&] { picked = CustomReports(); });
    ui::test::WindowDriver list = d.waitWindow("CustomReports");
    // Without a design there is nothing to edit, delete or print.
    for (const char* button : {"?Edit", "?Delete", "?OK"}) EXPECT_FALSE(list.enabled(button)) << button;
    list.press("?New");
    ui::test::WindowDriver form = d.waitWindow("UpdateCustomReport");
    // Nothing chosen in either list: no button can act yet.
    for (const char* button : {"?Add", "?Remove", "?Up", "?Down"}) EXPECT_FALSE(form.enabled(button)) << button;
    form.type("?Name", "Mine");
    form.type("?Title", "For me");
    form.choose("?Sort", "Enabled/Date");  // the list reads what the order does, not the key's cut text
    EXPECT_EQ(form.text("?Sort"), "Enabled/Date");
    form.choose("?Sort", "Description");
    auto pick = [&](const char* list, int row) {
      form.with([&](ui::Window& w) { w.setProp(w.feq(list), ui::Prop::Selected, row); });
      form.post(ui::EVENT::NewSelection, list);
    };
    pick("?Available", 1);
    form.press("?Add");  // the first field by caption: "1st"
    pick("?Available", 1);
    form.press("?Add");  // then "2nd"
    pick("?Chosen", 2);
    EXPECT_FALSE(form.enabled("?Down")) << "the last one";
    form.press("?Up");
    EXPECT_FALSE(form.enabled("?Up")) << "now the first";
    EXPECT_TRUE(form.enabled("?Down"));
    form.press("?OK");
    d.waitClosed(form);
    EXPECT_TRUE(list.enabled("?OK"));
    list.press("?OK");
    d.waitClosed(list);
  });
  ASSERT_TRUE(picked.has_value());
  EXPECT_EQ(picked->name, "Mine");
  EXPECT_EQ(picked->title, "For me");
  EXPECT_EQ(picked->sort, "Description");
  EXPECT_EQ(picked->fields, (std::vector<std::string>{"SCH:Every2nd", "SCH:Every1st"}));
  EXPECT_EQ(loadCustomDefinitions().size(), 1u);
}

// A design grouped by four fields (its file edited by hand) is refused, to print or to edit, with
// a word naming it and the limit, and stays in the file as it was: the fourth break was dropped
// without a word, the report printed with three, and storing any design wrote it back without it.
TEST_F(CustomReport, ADesignGroupedPastTheLimitIsRefusedAndKept) {
  addTasks();
  std::ofstream(dir() / "reports.tps") << "[Deep]\nTitle=\nSort=\nFields=SCH:Description\nTotals=0\n"
                                          "Break=SCH:Category\nBreak2=SCH:TaskType\nBreak3=SCH:Alarm\n"
                                          "Break4=SCH:Disabled\nBreakPages=0,0,0,1\n";
  const std::vector<GroupBreak> four = {
      {"SCH:Category", false}, {"SCH:TaskType", false}, {"SCH:Alarm", false}, {"SCH:Disabled", true}};
  ASSERT_EQ(loadCustomDefinitions().size(), 1u);
  EXPECT_EQ(loadCustomDefinitions()[0].breaks, four);
  const std::string refusal = "The custom report \"Deep\" groups by 4 fields; a report groups by at most 3.";

  m_design = loadCustomDefinitions()[0];
  OutputRecorder out(dir());
  {
    ui::test::ScriptedHost host;
    host.expectMessage(refusal, ui::BUTTON::Ok);
    EXPECT_EQ(CustomScheduleReport(), 2);
  }
  EXPECT_TRUE(out.previews.empty());

  // The design window offers it, but neither edits nor picks it.
  std::optional<CustomDefinition> picked;
  {
    ui::test::ScriptedHost host;
    host.expectMessage(refusal, ui::BUTTON::Ok);
    host.expectMessage(refusal, ui::BUTTON::Ok);
    ui::test::runScript([&](ui::test::Driver& d) {
      d.later([&] { picked = CustomReports(); });
      ui::test::WindowDriver list = d.waitWindow("CustomReports");
      list.press("?Edit");
      list.press("?OK");
      d.settle();
      std::vector<std::string> open;
      d.gui([&] {
        for (ui::Window* w : ui::openWindows()) open.push_back(w->title());
      });
      EXPECT_EQ(open, std::vector<std::string>{"Custom Reports"}) << "no form, and the list stays";
      list.press("?Cancel");
      d.waitClosed(list);
    });
  }
  EXPECT_FALSE(picked.has_value());

  // Storing another design writes this one back whole.
  ASSERT_TRUE(saveCustomDefinition({"Other", "", "", {"SCH:Date"}, false}));
  const std::vector<CustomDefinition> defs = loadCustomDefinitions();
  ASSERT_EQ(defs.size(), 2u);
  EXPECT_EQ(defs[0].name, "Deep");
  EXPECT_EQ(defs[0].breaks, four);
}

// A design's name and title are stored and read whole, and a design changed in the form keeps
// them where the user left them: a title past 40 bytes was stored and read cut in the middle of a
// letter, and OK on a design named past 30 bytes (in a file from elsewhere) stored it under its
// first 30, another design's name.
TEST_F(CustomReport, ANameOrTitleLongerThanTheFormShowsIsKeptWhole) {
  const std::string emoji = "\xF0\x9F\x98\x80";
  struct Case {
    const char* name;
    std::string design, title;
  };
  const Case kCases[] = {
      {"at the room", std::string(28, 'n') + "ü", std::string(38, 't') + "ä"},
      {"one past, a two-byte letter across the room", std::string(29, 'n') + "ü", std::string(39, 't') + "ä"},
      {"one past, a 4-byte letter across the room", std::string(27, 'n') + emoji, std::string(37, 't') + emoji},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(dir() / "reports.tps");
    ASSERT_TRUE(saveCustomDefinition({c.design, c.title, "", {"SCH:Date"}, false}));
    std::vector<CustomDefinition> defs = loadCustomDefinitions();
    ASSERT_EQ(defs.size(), 1u);
    EXPECT_EQ(defs[0].name, c.design);
    EXPECT_EQ(defs[0].title, c.title);

    ui::test::ScriptedHost host;
    ui::test::runScript([&](ui::test::Driver& d) {
      d.later([] { (void)CustomReports(); });
      ui::test::WindowDriver list = d.waitWindow("CustomReports");
      list.press("?Edit");
      ui::test::WindowDriver form = d.waitWindow("UpdateCustomReport");
      form.check("?Totals", true);
      form.press("?OK");
      d.waitClosed(form);
      list.press("?Cancel");
      d.waitClosed(list);
    });
    defs = loadCustomDefinitions();
    ASSERT_EQ(defs.size(), 1u);
    EXPECT_TRUE(defs[0].totals) << "the change was stored";
    EXPECT_EQ(defs[0].name, c.design);
    EXPECT_EQ(defs[0].title, c.title);
  }
}

}  // namespace
}  // namespace ov::reports
