/*
 * Checks the way from the dialog's answers to the query a report runs. Answers lie in TMP;
 * acceptCriteria turns them into an order name and a filter text in GLO and stores them for
 * loadPreservedCriteria. From there scheduleKeyOf picks the key, workFileFilter rewrites the
 * filter for the work file and describeFilter makes it readable. The last parts cover the query
 * fields, both as packed text and against stored tasks. The answers are globals, so tests that
 * reuse them clear them first.
 */
#include "reports/criteria.h"

#include <gtest/gtest.h>

#include "datalib/config.h"
#include "datalib/files.h"
#include "datalib/globals.h"
#include "reports/filter_text.h"
#include "reports/tests/fixture.h"
#include "editors/exceptions_window.h"
#include "editors/task_list_rules.h"
#include "datalib/records.h"
#include "platform/libs/query_wizard/query_wizard.h"
#include "platform/rt/expr.h"
#include "platform/rt/ini.h"

namespace ov::reports {
namespace {

using testing::DataFolder;
using Criteria = DataFolder;

TEST_F(Criteria, OkTurnsTheAnswersIntoOrderAndFilter) {
  struct Case {
    const char* name;
    const char* dateSelect;
    const char* categorySelect;
    const char* order;
    bool future;
    const char* wantFilter;
    const char* wantOrder;
    bool wantFuture;
  };
  // Each "Selected" adds its own condition, the category before the dates, and the order name
  // alone picks the key. An order not in the list falls back to the date key. Future occurrences
  // last only while dates are selected: the second row keeps the flag, while the "Adv. Warn" row
  // sets it and ends with it cleared.
  const Case cases[] = {
      {"both all", "All", "All", "Date", false, "", "Sch:KeyDate", false},
      {"dates selected", "Selected", "All", "Date", true,
       "Sch:Date>=RANGE:Date:From AND Sch:Date<=RANGE:Date:To", "Sch:KeyDate", true},
      {"both selected", "Selected", "Selected", "Category/Date", false,
       "Sch:Category=Glo:Category AND Sch:Date>=RANGE:Date:From AND Sch:Date<=RANGE:Date:To",
       "Sch:KeyCategoryDate", false},
      {"category only", "All", "Selected", "Description", false, "Sch:Category=Glo:Category", "Sch:KeyTaskName", false},
      {"all dates clear future occurrences", "All", "All", "Adv. Warn", true, "", "Sch:KeyAdvanced", false},
      {"task type", "All", "All", "Task Type", false, "", "Sch:KeyTaskType", false},
      {"unknown order", "All", "All", "Priority", false, "", "Sch:KeyDate", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clearCriteria();
    TMP.DateSelect = c.dateSelect;
    TMP.CategorySelect = c.categorySelect;
    // Set in every case, so the rows with "All" also show that a category left over in the dialog
    // does not reach the filter.
    TMP.CategorySelected = "Work";
    TMP.OrderSelect = c.order;
    TMP.DateFrom = today();
    TMP.DateTo = today() + 6;
    files::REPORT.IncludeFutureOccurances = c.future;
    acceptCriteria();
    EXPECT_EQ(GLO.ReportFilter.str(), c.wantFilter);
    EXPECT_EQ(GLO.ReportOrder.str(), c.wantOrder);
    EXPECT_EQ(files::REPORT.IncludeFutureOccurances != 0, c.wantFuture);
    // The box is stored as the user left it, whatever the run does with it.
    EXPECT_EQ(files::GETCONFIG("RIFO"), c.future ? "1" : "0");
    EXPECT_FALSE(criteriaCancelled());
    if (TMP.CategorySelect == "Selected") { EXPECT_EQ(GLO.Category.str(), "Work"); }
  }
}

TEST_F(Criteria, CancelLeavesBothResultsBlankAndDefaultsFillTheDialog) {
  // Both results are filled first, so that the check for a cancelled dialog can only pass if
  // cancelCriteria really empties them.
  GLO.ReportOrder = "Sch:KeyDate";
  GLO.ReportFilter = "x";
  cancelCriteria();
  EXPECT_TRUE(criteriaCancelled());
  applyCriteriaDefaults(today());
  EXPECT_EQ(TMP.DateFrom, today());
  EXPECT_EQ(TMP.DateTo, today() + 30);
  EXPECT_EQ(TMP.OrderSelect.str(), "Date");
  EXPECT_EQ(TMP.DateSelect.str(), "All");
  EXPECT_EQ(TMP.CategorySelect.str(), "All");
}

TEST_F(Criteria, PreservedCriteriaSurviveToTheNextStart) {
  TMP.DateSelect = "Selected";
  TMP.CategorySelect = "Selected";
  TMP.CategorySelected = "Home";
  // Neither date is a default (today and today + 30), so finding them again proves they were read
  // back.
  TMP.DateFrom = today() - 3;
  TMP.DateTo = today() + 9;
  TMP.OrderSelect = "Category";
  ReportTitle = "My tasks";
  files::REPORT.IncludeFutureOccurances = 1;
  acceptCriteria();
  // Stands in for a new start: the answers in memory are wiped, and only the stored ones can bring
  // them back.
  clearCriteria();
  files::REPORT.IncludeFutureOccurances = 0;
  loadPreservedCriteria();
  EXPECT_EQ(TMP.DateSelect.str(), "Selected");
  EXPECT_EQ(TMP.CategorySelected.str(), "Home");
  EXPECT_EQ(TMP.DateFrom, today() - 3);
  EXPECT_EQ(TMP.DateTo, today() + 9);
  EXPECT_EQ(TMP.OrderSelect.str(), "Category");
  EXPECT_EQ(ReportTitle.str(), "My tasks");
  EXPECT_EQ(files::REPORT.IncludeFutureOccurances, 1);
}

// The second argument picks the key of the work file (SCW) instead of the schedule's own (SCH). A
// blank or unmatched name gives the date key. Exact comparison matters because "Sch:KeyCategory"
// is also the beginning of "Sch:KeyCategoryDate".
TEST(ReportKeys, OrderNamesPickTheKeyExactly) {
  EXPECT_EQ(scheduleKeyOf("Sch:KeyCategory", false), files::SCH_KeyCategory);
  EXPECT_EQ(scheduleKeyOf("Sch:KeyCategory", true), files::SCW_KeyCategory);
  EXPECT_EQ(scheduleKeyOf("Sch:KeyTaskType", true), files::SCW_KeyTaskType);
  EXPECT_EQ(scheduleKeyOf("SCH:KEYCATEGORY", false), files::SCH_KeyDate);  // compared exactly
  EXPECT_EQ(scheduleKeyOf("", true), files::SCW_KeyDate);
}

// The "Sch:" prefix is recognised in any case and becomes "SCW:", while RANGE and Glo names are
// only upper-cased, as they are variables and not fields of the file.
TEST(ReportFilters, WorkFileFilterIsUpperCasedWithTheWorkFilePrefix) {
  EXPECT_EQ(workFileFilter("Sch:Date>=RANGE:Date:From AND Sch:Date<=RANGE:Date:To"),
            "SCW:DATE>=RANGE:DATE:FROM AND SCW:DATE<=RANGE:DATE:TO");
  EXPECT_EQ(workFileFilter("sch:Category=Glo:Category"), "SCW:CATEGORY=GLO:CATEGORY");
  EXPECT_EQ(workFileFilter(""), "");
}

TEST(ReportFilters, DescriptionReplacesWholeFieldNamesByLabels) {
  const std::span<const FieldLabel> tables[] = {scheduleFieldLabels()};
  struct Case {
    const char* filter;
    const char* want;
  };
  // SCH:Every is the beginning of SCH:Every1st and SCH:EveryType, so a replacement that stopped at
  // the shorter name would turn "SCH:Every1st" into "Every1st" instead of "1st". In UTF-8 three
  // "ɐ" take 6 bytes and their capitals 9, so a position found in an upper-cased copy would be 3
  // bytes off in the original; two "ı" go from 4 bytes to 2. Names without a label, such as
  // Glo:Category, stay.
  const Case cases[] = {
      {"NOT(SCH:Completed) AND NOT(SCH:Disabled)", "NOT(Completed) AND NOT(Disabled)"},
      {"SCH:Every1st = 1", "1st = 1"},
      {"SCH:Every = 2 AND SCH:EveryType = 'x'", "Every = 2 AND Every Type = 'x'"},
      {"Sch:Category=Glo:Category", "Category=Glo:Category"},
      {"UPPER(SCH:Description) = 'A:B'", "UPPER(Description) = 'A:B'"},
      // Values whose capitals are longer ("ɐ") or shorter ("ı") than they are move nothing.
      {"SCH:Description = '\u0250\u0250\u0250' AND SCH:Category = 'x'", "Description = '\u0250\u0250\u0250' AND Category = 'x'"},
      {"SCH:Description = '\u0131\u0131' AND SCH:Category = 'x'", "Description = '\u0131\u0131' AND Category = 'x'"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filter);
    EXPECT_EQ(describeFilter(c.filter, tables), c.want);
  }
}

TEST(ReportFilters, QueryFieldListsPackAndUnpack) {
  EXPECT_EQ(scheduleQueryFields().size(), 52u);
  EXPECT_EQ(contactQueryFields().size(), 18u);
  std::vector<QueryField> back;
  ASSERT_TRUE(unpackQueryFields(packQueryFields(scheduleQueryFields()), back));
  ASSERT_EQ(back.size(), 52u);
  EXPECT_EQ(back[6].name, "SCH:Sunday");
  EXPECT_EQ(back[6].choices, "Sunday");
  EXPECT_EQ(back[6].entryKind, 2);
  EXPECT_EQ(back.back().label, "Email Address");
  // A record with too few fields is refused.
  EXPECT_FALSE(unpackQueryFields("a\xA6" "b\xA6\xAB", back));
  // Text without any end mark is refused too, not taken as a last record. In the line above the
  // literal is in two pieces because a "b" straight after \xA6 would be read as another hex digit.
  EXPECT_FALSE(unpackQueryFields("no end", back));
}

// Every choice the reports' and the task lists' query fields offer selects a task as the task form
// and the exceptions window store it.
TEST(ReportFilters, EveryOfferedChoiceFindsAStoredTask) {
  // Each task has just one field set, so a choice is found only if its text equals the stored
  // value of that very field.
  std::vector<files::ScheduleRec> tasks;
  auto add = [&](auto set, std::initializer_list<const char*> values) {
    // emplace_back may move the earlier tasks, so the reference it returns is used at once and not
    // kept.
    for (const char* v : values) set(tasks.emplace_back(), v);
  };
  add([](files::ScheduleRec& t, const char* v) { t.TaskType = v; }, {"Run Program", "Display Message", "Both", "None"});
  add([](files::ScheduleRec& t, const char* v) { t.ScheduleType = v; },
      {"Once", "Day of Week", "Day of Month", "Monthly", "Yearly", "Custom"});
  add([](files::ScheduleRec& t, const char* v) { t.MonthRepeat = v; }, {"Once", "Twice - 1st, 15th", "Twice - 15th, Last"});
  add([](files::ScheduleRec& t, const char* v) { t.EveryType = v; },
      {"minute(s)", "hour(s)", "day(s)", "week(s)", "month(s)", "year(s)"});
  add([](files::ScheduleRec& t, const char* v) { t.ShiftType = v; }, {editors::kShiftSkip, "Previous day", "Next day"});

  const struct {
    const char* table;
    std::string packed;
  } tables[] = {{"reports", packQueryFields(scheduleQueryFields())}, {"task lists", editors::taskListQueryFields()}};
  for (const auto& table : tables) {
    qwizard::QueryFields fields;
    ASSERT_EQ(qwizard::loadFields(table.packed, "SCHEDULE", fields), qwizard::code::None) << table.table;
    int offered = 0;
    for (size_t i = 0; i < fields.fields.size(); ++i) {
      const qwizard::QueryField& f = fields.fields[i];
      if (f.entry != qwizard::EntryKind::Choice) continue;
      for (const std::string& value : f.choices) {
        ++offered;
        SCOPED_TRACE(std::string(table.table) + ": " + f.label + " = " + value);
        std::string query;
        // A query of one condition, field equals choice, built the way the query wizard builds its
        // own.
        ASSERT_TRUE(qwizard::buildQuery(fields, {{qwizard::Link::And, int(i), qwizard::Op::Equal, value}}, query));
        files::ScheduleRec rec{};
        rt::Bindings names;
        // The names are bound to the address of rec, so rec has to stay in place while the
        // expression is in use. The loop below copies each task into it instead of parsing the
        // query again for every task.
        names.bindRecord(files::Desc_SCHEDULE, &rec);
        rt::Expression e;
        ASSERT_TRUE(e.parse(query, names)) << query;
        int found = 0;
        for (const files::ScheduleRec& t : tasks) {
          rec = t;
          found += e.isTrue();
        }
        EXPECT_GE(found, 1) << query << " selects no task";
      }
    }
    // Without this count a table whose choice fields were not recognised would skip the whole
    // inner loop and pass.
    EXPECT_GE(offered, 16) << table.table << ": the choice fields were read";
  }
}

// The answers kept in POSITION.INI come back whole or not at all: a category past the 20 bytes of
// its field came back as its first 20, the name of another category whose tasks the report then
// printed; a title past 80 came back cut.
TEST_F(Criteria, PresetsLongerThanTheirFieldsAreNotTakenCut) {
  struct Case {
    const char* name;
    std::string category, title;
    const char* wantCategory;
    const char* wantTitle;
  };
  // Lengths are in bytes: 18 letters and a two-byte one make 20, 76 and a four-byte one make 80,
  // the most each field takes.
  const std::string atRoomCategory = std::string(18, 'c') + "\xC3\xA4";  // 20 bytes
  const std::string atRoomTitle = std::string(76, 't') + "\xF0\x9F\x98\x80";  // 80 bytes
  // The second category has 21 bytes; cut to 20 it would read "Work-Projects-Alpha-". In the third
  // case a letter lies across the limit (19 + 2 and 77 + 4 bytes), where a cut would also split
  // it. The expected value for both is blank.
  const Case kCases[] = {
      {"at their rooms", atRoomCategory, atRoomTitle, atRoomCategory.c_str(), atRoomTitle.c_str()},
      {"one byte past", "Work-Projects-Alpha-2", std::string(81, 't'), "", ""},
      {"a letter across the room", std::string(19, 'c') + "\xC3\xA4", std::string(77, 't') + "\xF0\x9F\x98\x80", "",
       ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Written straight to the file, because the fields in TMP could not hold the longer values for
    // acceptCriteria to store.
    ASSERT_EQ(rt::putIniValues("Preserved",
                               {{"TMP:CategorySelect", "Selected"},
                                {"TMP:CategorySelected", c.category},
                                {"TMP:OrderSelect", "Category"},
                                {"ReportTitle", c.title}},
                               ".\\POSITION.INI"),
              rt::Err::None);
    clearCriteria();
    loadPreservedCriteria();
    // Only the value that is too long is dropped; the other answers of the same section still
    // load.
    EXPECT_EQ(TMP.CategorySelect.str(), "Selected");
    EXPECT_EQ(TMP.OrderSelect.str(), "Category");
    EXPECT_EQ(TMP.CategorySelected.str(), c.wantCategory);
    EXPECT_EQ(ReportTitle.str(), c.wantTitle);
  }
}

}  // namespace
}  // namespace ov::reports
