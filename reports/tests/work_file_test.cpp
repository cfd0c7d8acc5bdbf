#include "reports/work_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <vector>

#include "reports/tests/fixture.h"

namespace ov::reports {
namespace {

using testing::kNine;
using WorkFile = testing::DataFolder;
using Task = files::ScheduleRec;

// The (date - today) offsets and ids of the work file's records in key order.
struct Row {
  int day;
  int id;
  std::string description;
  bool operator==(const Row&) const = default;
};
std::vector<Row> rows(const ScheduleWorkFile& wf, int32_t today) {
  wf.select();
  std::vector<Row> out;
  EXPECT_EQ(files::Access_SCHEDULEWORKFILE.Open(), rt::Err::None);
  (void)files::SCHEDULEWORKFILE.set(files::SCW_KeyID);
  while (files::SCHEDULEWORKFILE.next() == rt::Err::None)
    out.push_back({files::SCW.Date - today, files::SCW.ID, files::SCW.Description.str()});
  (void)files::Access_SCHEDULEWORKFILE.Close();
  return out;
}

void daily(Task& t) {
  t.ScheduleType = "Custom";
  t.Every = 1;
  t.EveryType = "day(s)";
}

TEST_F(WorkFile, ExpandsEachTaskIntoItsOccurrencesInTheRange) {
  struct Case {
    const char* name;
    std::function<void(Task&)> fill;
    int from, to;  // days from today
    std::vector<Row> want;
  };
  const int32_t t0 = today();
  const Case cases[] = {
      {"once in the range", [&](Task& t) { t.Date = t0 + 2; }, 0, 6, {{2, 1, "A"}}},
      {"once before the range", [&](Task& t) { t.Date = t0 - 1; }, 0, 6, {}},
      {"daily from today, a week", [&](Task& t) { daily(t); t.Date = t0; }, 0, 6,
       {{0, 1, "A"}, {1, 2, "A"}, {2, 3, "A"}, {3, 4, "A"}, {4, 5, "A"}, {5, 6, "A"}, {6, 7, "A"}}},
      {"disabled daily gives its stored date only", [&](Task& t) { daily(t); t.Date = t0 + 1; t.Disabled = 1; }, 0, 6,
       {{1, 1, "A"}}},
      {"next date before the range: only occurrences from the start",
       [&](Task& t) { daily(t); t.Date = t0 - 5; }, 2, 4, {{2, 1, "A"}, {3, 2, "A"}, {4, 3, "A"}}},
      {"more than 30 days overdue is not read", [&](Task& t) { daily(t); t.Date = t0 - 31; }, 0, 3, {}},
      {"a range that starts 60 days back reads the overdue task",
       [&](Task& t) { t.Date = t0 - 40; }, -60, 0, {{-40, 1, "A"}}},
      {"weekly on Tuesdays",
       [&](Task& t) { t.ScheduleType = "Day of Week"; t.Tuesday = 1; t.Date = t0; }, 0, 14,
       {{0, 1, "A"}, {7, 2, "A"}, {14, 3, "A"}}},
      {"stops at its expiry", [&](Task& t) { daily(t); t.Date = t0; t.ExpiryDate = t0 + 2; t.ExpiryTime = kNine; }, 0,
       6, {{0, 1, "A"}, {1, 2, "A"}, {2, 3, "A"}}},
      // Only what the scheduler performs: today is a Tuesday.
      {"daily, weekends moved to Monday, where it runs anyway", [&](Task& t) {
         daily(t);
         t.Date = t0;
         t.ExceptWeekends = 1;
         t.ShiftType = "Next day";
       }, 0, 6, {{0, 1, "A"}, {1, 2, "A"}, {2, 3, "A"}, {3, 4, "A"}, {6, 5, "A"}}},
      {"every 2 days, Saturday's run on Friday", [&](Task& t) {
         daily(t);
         t.Every = 2;
         t.Date = t0;
         t.ExceptWeekends = 1;
         t.ShiftType = "Previous day";
       }, 0, 6, {{0, 1, "A"}, {2, 2, "A"}, {3, 3, "A"}, {6, 4, "A"}}},
      {"the stored occurrence skipped", [&](Task& t) { daily(t); t.Date = t0; t.SkipNextTime = 1; }, 0, 2,
       {{1, 1, "A"}, {2, 2, "A"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(files::Access_SCHEDULE.Open(), rt::Err::None);
    (void)files::SCHEDULE.set();
    while (files::SCHEDULE.next() == rt::Err::None) (void)files::SCHEDULE.deleteRecord();
    (void)files::Access_SCHEDULE.Close();
    addTask([&](Task& t) {
      t.Description = "A";
      c.fill(t);
    });
    ui::test::ScriptedHost host;
    // Only a range without any task read brings the message.
    if (std::string(c.name).starts_with("more than 30"))
      host.expectMessage("There are no schedule records in the date range 03/10/26 to 03/13/26.", ui::BUTTON::Ok);
    ScheduleWorkFile wf;
    const int64_t made = wf.create(today() + c.from, today() + c.to, today(), false);
    EXPECT_EQ(made, static_cast<int64_t>(c.want.size()));
    EXPECT_EQ(rows(wf, today()), c.want);
    wf.remove();
  }
}

TEST_F(WorkFile, SeveralTasksInDateOrderAndTheStoredTasksUnchanged) {
  const int32_t t0 = today();
  addTask([&](Task& t) { t.Description = "Daily"; daily(t); t.Date = t0; });
  addTask([&](Task& t) { t.Description = "Once"; t.Date = t0 + 1; });
  ScheduleWorkFile wf;
  EXPECT_EQ(wf.create(t0, t0 + 2, t0, false), 4);
  EXPECT_EQ(rows(wf, t0), (std::vector<Row>{{0, 1, "Daily"}, {1, 2, "Daily"}, {2, 3, "Daily"}, {1, 4, "Once"}}));
  // The tasks keep their next date.
  ASSERT_EQ(files::Access_SCHEDULE.Open(), rt::Err::None);
  (void)files::SCHEDULE.set(files::SCH_KeyDate);
  ASSERT_EQ(files::SCHEDULE.next(), rt::Err::None);
  EXPECT_EQ(files::SCH.Date, t0);
  (void)files::Access_SCHEDULE.Close();
}

// A task followed as far as the step limit allows, with occurrences left before the range's end,
// is named with the date its list stops at: the list used to end there without a word (a task
// every minute reaches the real limit in under two years). One that ends with the limit's last
// step, or a "Once" task, is listed whole and not named.
TEST_F(WorkFile, ATaskStoppedAtTheStepLimitIsNamed) {
  const int32_t t0 = today();
  addTask([&](Task& t) { t.Description = "Daily"; daily(t); t.Date = t0; });
  addTask([&](Task& t) { t.Description = "Once"; t.Date = t0 + 1; });
  struct Case {
    const char* name;
    int to;  // days from today
    int64_t made;
    std::string message;  // "" for none
  };
  const Case cases[] = {
      {"the last step reaches the end", 5, 7, ""},
      {"one day more", 6, 7,
       "A report follows each task through at most 5 occurrences. These tasks have more up to 03/16/26, which this "
       "report leaves out: it lists them only to the date named.\nDaily (03/15/26)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ui::test::ScriptedHost host;
    if (!c.message.empty()) host.expectMessage("Report Shortened", ui::BUTTON::Ok);
    ScheduleWorkFile wf;
    EXPECT_EQ(wf.create(t0, t0 + c.to, t0, false, 5), c.made);
    std::vector<Row> want;  // in the order made: the stored day and five steps, then "Once"
    for (int day = 0; day <= 5; ++day) want.push_back({day, day + 1, "Daily"});
    want.push_back({1, 7, "Once"});
    EXPECT_EQ(rows(wf, t0), want);
    ASSERT_EQ(host.messages().size(), c.message.empty() ? 0u : 1u);
    if (!c.message.empty()) EXPECT_EQ(host.messages()[0].text, c.message);
  }
}

TEST_F(WorkFile, EachRunHasItsOwnFileAndRemovesIt) {
  addTask([&](Task& t) { t.Description = "A"; t.Date = today(); });
  std::string path1;
  {
    ScheduleWorkFile one;
    ScheduleWorkFile two;
    EXPECT_NE(one.name(), two.name());
    EXPECT_EQ(one.create(today(), today(), today(), false), 1);
    one.select();
    path1 = files::SCHEDULEWORKFILE.path();
    EXPECT_TRUE(std::filesystem::exists(path1)) << path1;
    // A second run building meanwhile does not touch the first one's records.
    EXPECT_EQ(two.create(today(), today(), today(), false), 1);
    EXPECT_EQ(rows(one, today()).size(), 1u);
  }
  EXPECT_FALSE(std::filesystem::exists(path1));
}

}  // namespace
}  // namespace ov::reports
