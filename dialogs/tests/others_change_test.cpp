// What the program stores while Reschedule All, run in slices by its window, holds the data files'
// transaction from one slice to the next: a store made then would go into the pass and be undone
// with it when the pass is left.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "datalib/config.h"
#include "datalib/files.h"
#include "dialogs/default_holidays.h"
#include "dialogs/generate_email.h"
#include "dialogs/tests/window_tests.h"  // ahead of records.h, which uses it
#include "dialogs/tests/records.h"
#include "editors/script_items.h"
#include "scheduler/schedule_data.h"
#include "scheduler/tests/data_fixture.h"
#include "scheduler/tests/pass_window.h"
#include "scheduler/tests/test_tasks.h"

namespace ov::dialogs {
namespace {

using scheduler::testing::at;
using scheduler::testing::ymd;

class OthersChange : public scheduler::testing::DataFixture {
 protected:
  void SetUp() override {
    DataFixture::SetUp();
    rt::setTestClock(ymd(2024, 3, 10), at(23, 30));
  }
  void TearDown() override {
    scheduler::forgetHolidayPassesForTest();
    rt::clearTestClock();
    DataFixture::TearDown();
  }
  int32_t addDailyTask(const char* description) {
    auto t = scheduler::testing::custom(1, "day(s)", ymd(2024, 3, 11), at(10, 0));
    t.ID = 0;
    t.TaskType = "Display Message";
    t.Description = description;
    return addTask(t);
  }
};

// A message forwarded through the mail program, a task's script cleared or put back, the default
// holidays' upkeep. Made while the pass is open each stores nothing (and says so where the user
// asked for it); the same once the pass has ended is stored for good.
TEST_F(OthersChange, StoresWhileReschedulingAllWaitForItsEnd) {
  const int32_t cleared = addDailyTask("Cleared");
  addScriptItems(cleared, 2);
  const int32_t restored = addDailyTask("Restored");
  std::vector<files::ScriptingRec> script(3);
  for (int i = 0; i < 3; ++i) {
    script[i].ID = restored;
    script[i].Sequence = i + 1;
    script[i].Action = "Wait";
  }
  std::vector<std::string> started;
  scheduler::services().runNoWait = [&](std::string_view line) {
    started.emplace_back(line);
    return 0;
  };
  const auto messages = [] {
    return testing::storedRecords(files::Access_MESSAGES, files::M_KeyEmailID, files::M_).size();
  };
  struct Case {
    const char* what;
    std::function<std::optional<bool>()> act;  // whether it answers that it stored (where it answers)
    std::function<bool()> stored;               // its change is in the data files
    bool says;                                  // the user asked for it: a box says why nothing was stored
  };
  const Case cases[] = {
      {"forward a reminder through the mail program",
       [] { return std::optional<bool>(ForwardMessageByMapi("ann@example.com", "Ann", "Lunch", "At noon") != 0); },
       [&] { return messages() == 1; }, true},
      {"clear a task's script",
       [&] {
         EXPECT_EQ(files::Access_SCRIPTING.Open(), rt::Err::None);
         const rt::Err err = editors::DeleteScriptItems(cleared, false);
         (void)files::Access_SCRIPTING.Close();
         return std::optional<bool>(err == rt::Err::None);
       },
       [&] { return scriptItemCount(cleared) == 0; }, false},
      {"put a task's script back",
       [&] {
         EXPECT_EQ(files::Access_SCRIPTING.Open(), rt::Err::None);
         const rt::Err err = editors::RestoreScriptItems(restored, script);
         (void)files::Access_SCRIPTING.Close();
         return std::optional<bool>(err == rt::Err::None);
       },
       [&] { return scriptItemCount(restored) == 3; }, false},
      {"the default holidays",
       [] {
         InitDefaultHolidays();
         return std::optional<bool>();
       },
       [] { return !testing::storedHolidays().empty(); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    scheduler::testing::ReschedulePassWindow pass;
    ASSERT_TRUE(pass.begin(ymd(2024, 3, 12), at(9, 0)));
    host.messages.clear();
    EXPECT_NE(c.act(), std::optional<bool>(true)) << "stored into the pass";
    EXPECT_EQ(host.titles(), c.says ? std::vector<std::string>{"Not Saved Yet"} : std::vector<std::string>{});
    pass.leave();
    EXPECT_FALSE(c.stored());
    host.messages.clear();
    EXPECT_NE(c.act(), std::optional<bool>(false));
    EXPECT_TRUE(c.stored()) << "the same once the pass has ended";
    EXPECT_EQ(host.titles(), std::vector<std::string>{});
  }
  EXPECT_EQ(started.size(), 1u) << "the mail program is started on the stored message only";
}

// Settings stored while the pass is open go into it. The pass left, they went with it: a setting
// saved then was lost without a word, and where the settings' table was first made inside the pass,
// every setting read or saved afterwards said "no such table" in an error box. Now what was stored
// during the pass is stored again once it is undone (the table made again first), and the settings
// are read and saved as before.
TEST_F(OthersChange, SettingsStoredDuringAPassThatIsLeftAreKept) {
  addDailyTask("Moved by the pass");
  struct Case {
    const char* what;
    bool storedBefore;  // the table and the setting are there before the pass
  };
  const Case cases[] = {{"the settings' table first made in the pass", false}, {"a setting changed in the pass", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.storedBefore) files::PUTCONFIG("BirthdayCategory", "Family");
    scheduler::testing::ReschedulePassWindow pass;
    ASSERT_TRUE(pass.begin(ymd(2024, 3, 12), at(9, 0)));
    files::PUTCONFIG("BirthdayCategory", c.storedBefore ? "Friends" : "Family");
    files::PUTCONFIG("LastReport", "Due");
    pass.leave();
    host.messages.clear();
    EXPECT_EQ(files::GETCONFIG("BirthdayCategory"), c.storedBefore ? "Friends" : "Family");
    EXPECT_EQ(files::GETCONFIG("LastReport"), "Due");
    files::PUTCONFIG("BirthdayCategory", "Work");
    EXPECT_EQ(files::GETCONFIG("BirthdayCategory"), "Work");
    EXPECT_EQ(host.titles(), std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace ov::dialogs
