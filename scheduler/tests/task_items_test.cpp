#include "scheduler/task_items.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/files/detail/storage.h"
#include "platform/files/tests/process.h"
#include "scheduler/reminder.h"
#include "scheduler/runner.h"
#include "scheduler/tests/data_fixture.h"
#include "scheduler/tests/pass_window.h"
#include "scheduler/tests/test_tasks.h"

using namespace ov;
using namespace ov::scheduler;
using namespace ov::scheduler::testing;
using files::SCH;

namespace {

struct TaskItems : DataFixture {
  void SetUp() override {
    DataFixture::SetUp();
    rt::setTestClock(ymd(2024, 3, 10), at(23, 30));
  }
  int32_t addReminder(int32_t date, int32_t time, const char* description) {
    ScheduleRecord t = custom(1, "day(s)", date, time);
    t.ID = 0;
    t.TaskType = "Display Message";
    t.Description = description;
    t.Message = "Water the plants";
    return addTask(t);
  }
};

}  // namespace

TEST_F(TaskItems, EnablingACompletedTaskSkipsItsStaleOccurrence) {
  ScheduleRecord t = custom(1, "day(s)", ymd(2024, 3, 1), at(10, 0));
  t.ID = 0;
  t.Disabled = 1;
  t.Completed = 1;
  t.AdvanceWarnDate = ymd(2024, 2, 28);
  t.AdvanceWarnTime = at(10, 0);
  const int32_t id = addTask(t);
  SCH.ID = id;
  ToggleTaskEnabled();
  files::ScheduleRec stored = storedTask(id);
  EXPECT_EQ(stored.Disabled, 0);
  EXPECT_EQ(stored.Completed, 0);
  EXPECT_EQ(stored.SkipNextTime, 1);
  EXPECT_EQ(stored.AdvanceWarned, 1) << "no stale advance warning";
  EXPECT_EQ(posted, (std::vector<std::pair<int, int>>{{3394, 1}}));

  SCH.ID = id;
  ToggleTaskEnabled();
  EXPECT_EQ(storedTask(id).Disabled, 1);
  SCH.ID = id;
  ToggleSkipNextOccurrence();
  EXPECT_EQ(storedTask(id).SkipNextTime, 0);
}

// A one-time program task fails; the user moves it three minutes ahead and then enables it
// again: at its new minute the runner performs it. Enabled without being moved, it is not
// performed again.
TEST_F(TaskItems, AOneTimeTaskMovedAheadAfterAFailedRunRunsWhenEnabled) {
  std::vector<std::string> ran;
  int result = 2;  // the first run: the program is not found
  services().runTaskProgram = [&](int32_t, std::string_view command, std::string_view) {
    ran.emplace_back(command);
    return result;
  };
  const int32_t day = ymd(2024, 3, 10);
  struct Case {
    const char* what;
    bool moved;
    size_t runs;  // runs after the failed one
  };
  const Case cases[] = {
      {"moved, then enabled", true, 1},
      {"not moved: the failed occurrence is not run again", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ran.clear();
    result = 2;
    runnerState() = RunnerState{};
    rt::setTestClock(day, at(12, 0, 5));
    ScheduleRecord t = task("Once", day, at(12, 0));
    t.ID = 0;
    t.TaskType = "Run Program";
    t.Description = "Send report";
    t.Command = "report.sh";
    const int32_t id = addTask(t);
    FindNextTask();
    ASSERT_EQ(ran.size(), 1u);
    files::ScheduleRec failed = storedTask(id);
    ASSERT_EQ(failed.Completed, 1);
    ASSERT_EQ(failed.Disabled, 1);

    result = 0;  // put right
    rt::setTestClock(day, at(12, 1, 20));
    if (c.moved) {
      failed.Date = day;
      failed.Time = at(12, 4, 20);
      updateTask(failed);
    }
    SCH.ID = id;
    ToggleTaskEnabled();
    EXPECT_EQ(storedTask(id).SkipNextTime, c.moved ? 0 : 1);
    for (int32_t second : {at(12, 2), at(12, 4, 20), at(12, 5)}) {
      rt::setTestClock(day, second);
      runnerState() = RunnerState{};
      FindNextTask();
    }
    EXPECT_EQ(ran.size(), 1 + c.runs);
    EXPECT_EQ(storedTask(id).Completed, 1) << "it ran, or was skipped, once";
  }
}

TEST_F(TaskItems, SnoozeAddsAOneTimeCopyWithTheScript) {
  const int32_t id = addReminder(ymd(2024, 3, 10), at(23, 0), "Plants");
  addScriptItems(id, 2);
  SCH = storedTask(id);
  SCH.SkipNextTime = 1;
  host.popupAnswers = {"1 hour"};
  const int32_t copy = SnoozeTask();
  ASSERT_NE(copy, 0);
  ASSERT_EQ(host.popups.size(), 1u);
  EXPECT_EQ(host.popups[0], (std::vector<std::string>{"5 minutes", "10 minutes", "30 minutes", "1 hour", "2 hours",
                                                      "3 hours", "-", "Cancel"}));
  const files::ScheduleRec c = storedTask(copy);
  EXPECT_EQ(moment(c.Date, c.Time), moment(ymd(2024, 3, 11), at(0, 30, 1)));
  EXPECT_EQ(c.ScheduleType.str(), "Once");
  EXPECT_EQ(c.SkipNextTime, 0) << "a snooze is never skipped";
  EXPECT_EQ(c.Description.str(), "Plants");
  EXPECT_EQ(scriptItemCount(copy), 2);
  EXPECT_EQ(storedTask(id).ScheduleType.str(), "Custom") << "the snoozed task is not changed";
  EXPECT_EQ(SCH.ID, id) << "the buffer still holds the task";

  host.popupAnswers = {"Cancel"};
  EXPECT_EQ(SnoozeTask(), 0);
  EXPECT_EQ(SnoozeTask(), 0) << "nothing chosen";
  EXPECT_EQ(storedTasks().size(), 2u);
}

// Reschedule All holds its transaction between its slices while the user clicks in other windows:
// a task's Skip or Disabled, a snooze of a task or of a reminder, a reminder filed as a To Do.
// Stored then, the click would go into the pass and be undone with it when the pass is left. It
// stores nothing and says so; the same click once the pass has ended is stored.
TEST_F(TaskItems, ClicksWhileReschedulingAllAreRefusedAndStoredOnceItEnds) {
  const int32_t id = addReminder(ymd(2024, 3, 11), at(10, 0), "Plants");
  const ReminderText reminder{"Call Ann", "About the plants", "", false};
  const auto toDos = [] {
    EXPECT_EQ(files::Access_TODO.Open(), rt::Err::None);
    const int64_t n = files::TODO.records();
    (void)files::Access_TODO.Close();
    return n;
  };
  struct Case {
    const char* what;
    std::function<std::optional<bool>()> act;  // whether it answers that it stored (where it answers)
    std::function<bool()> stored;  // its change is in the data file
  };
  size_t tasksBefore = 0;
  const auto oneMoreTask = [&] { return storedTasks().size() == tasksBefore + 1; };
  const Case cases[] = {
      {"skip",
       [&] {
         SCH.ID = id;
         ToggleSkipNextOccurrence();
         return std::optional<bool>();
       },
       [&] { return storedTask(id).SkipNextTime == 1; }},
      {"disable",
       [&] {
         SCH.ID = id;
         ToggleTaskEnabled();
         return std::optional<bool>();
       },
       [&] { return storedTask(id).Disabled == 1; }},
      {"snooze a task",
       [&] {
         SCH = storedTask(id);
         host.popupAnswers = {"1 hour"};
         return std::optional<bool>(SnoozeTask() != 0);
       },
       oneMoreTask},
      {"snooze a reminder", [&] { return std::optional<bool>(SnoozeMessage(reminder) != 0); }, oneMoreTask},
      {"file a reminder as a To Do", [&] { return std::optional<bool>(AddMessageToToDo(reminder)); },
       [&] { return toDos() == 1; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tasksBefore = storedTasks().size();
    ReschedulePassWindow pass;
    ASSERT_TRUE(pass.begin(ymd(2024, 3, 12), at(9, 0)));
    host.messages.clear();
    EXPECT_NE(c.act(), std::optional<bool>(true)) << "stored into the pass";
    EXPECT_EQ(host.titles(), std::vector<std::string>{"Not Saved Yet"});
    if (!host.messages.empty()) {
      EXPECT_NE(host.messages[0].text.find("Reschedule All"), std::string::npos);
    }
    pass.leave();
    EXPECT_FALSE(c.stored());
    host.messages.clear();
    EXPECT_NE(c.act(), std::optional<bool>(false));
    EXPECT_TRUE(c.stored()) << "the same click once the pass has ended";
    const std::vector<std::string> titles = host.titles();
    EXPECT_EQ(std::count(titles.begin(), titles.end(), "Not Saved Yet"), 0);
  }
}

TEST_F(TaskItems, RunNowSoundsShowsAndStarts) {
  std::vector<std::string> did;
  services().beep = [&] { did.push_back("beep"); };
  services().playSound = [&](std::string_view f) { did.push_back("play " + std::string(f)); };
  services().showReminder = [&](const ReminderText& r) { did.push_back("show " + r.title + ": " + r.message); };
  services().runTaskProgram = [&](int32_t task, std::string_view command, std::string_view path) {
    did.push_back("run " + std::to_string(task) + " " + std::string(command) + " in " + std::string(path));
    return 0;
  };
  services().expandVariables = [](std::string_view s) { return "<" + std::string(s) + ">"; };
  SCH = task("Day of Week", ymd(2024, 3, 10), at(10, 0));
  SCH.ID = 9;
  SCH.TaskType = "Both";
  SCH.Alarm = 1;
  SCH.AlarmFile = "beep";
  SCH.Description = "Backup";
  SCH.Message = "Starting";
  SCH.Command = "backup.sh";
  SCH.Path = "/srv";
  RunTaskNow();
  EXPECT_EQ(did, (std::vector<std::string>{"beep", "show <Backup>: <Starting>", "run 9 backup.sh in /srv"}));
  EXPECT_EQ(SCH.Date, ymd(2024, 3, 10));

  did.clear();
  SCH.TaskType = "Run Program";
  SCH.AlarmFile = "/sounds/ding.wav";
  RunTaskNow();
  EXPECT_EQ(did, (std::vector<std::string>{"play /sounds/ding.wav", "run 9 backup.sh in /srv"}));

  // A message past 1,024 bytes, and a title its names make longer than its field, show whole (they
  // were cut to 1,024 and 40 bytes).
  did.clear();
  SCH.TaskType = "Display Message";
  SCH.Alarm = 0;
  SCH.Description = std::string(40, 'd');
  SCH.Message = std::string(3000, 'm');
  RunTaskNow();
  EXPECT_EQ(did, (std::vector<std::string>{"show <" + std::string(40, 'd') + ">: <" + std::string(3000, 'm') + ">"}));
}

TEST_F(TaskItems, RunNowOfAScriptTaskWithoutItsScriptSaysWhy) {
  std::vector<int32_t> ran;
  services().runTaskProgram = [&](int32_t task, std::string_view, std::string_view) {
    ran.push_back(task);
    return 0;
  };
  struct Case {
    const char* name;
    uint8_t completed;
    int items;
    const char* says;  // nullptr: it runs, silently
  };
  const Case kCases[] = {
      {"finished one-time task, script removed", 1, 0, "its script was removed when it was completed"},
      {"finished one-time task, script kept", 1, 2, nullptr},
      {"never had a script", 0, 0, "no program to run and no script items"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ran.clear();
    host.messages.clear();
    ScheduleRecord t = task("Once", ymd(2024, 3, 1), at(10, 0));
    t.ID = 0;
    t.TaskType = "Run Program";
    t.Command = "N/A";
    t.Completed = c.completed;
    t.Disabled = c.completed;
    const int32_t id = addTask(t);
    if (c.items > 0) addScriptItems(id, c.items);
    SCH = storedTask(id);
    RunTaskNow();
    if (c.says) {
      EXPECT_TRUE(ran.empty());
      ASSERT_EQ(host.messages.size(), 1u);
      EXPECT_NE(host.messages[0].text.find(c.says), std::string::npos) << host.messages[0].text;
    } else {
      EXPECT_EQ(ran, std::vector<int32_t>{id});
      EXPECT_TRUE(host.messages.empty());
    }
  }
}

// A reminder or an advance warning goes to the outside message program through a MSGLINK row only
// when that program is there; a row it never reads would stay for ever.
TEST_F(TaskItems, OutsideMessageProgramGetsARowOnlyWhenItIsThereAndStarts) {
  struct Case {
    const char* name;
    bool installed;
    int startCode;      // what starting it gives
    bool wantRun;       // a start was tried
    int wantRows;       // MSGLINK rows afterwards
    int wantShownHere;  // shown by the program's own display
  };
  const Case kCases[] = {
      {"not installed: nothing written, shown here", false, 0, false, 0, 1},
      {"installed, but it does not start: the row goes again", true, 2, true, 0, 1},
      {"installed and started: the row waits for it", true, 0, true, 1, 0},  // last: the rows before are gone
  };
  files::MSG.USEEXTERNAL = 1;
  const std::filesystem::path programs = dir() / "programs";
  std::filesystem::create_directories(programs);
  files::EXEPATH = programs.string();
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(programs / "OVMSG");
    if (c.installed) std::ofstream(programs / "OVMSG") << "#!/bin/sh\n";
    int shown = 0;
    services().showReminder = [&](const ReminderText& r) {
      ++shown;
      EXPECT_FALSE(r.modal);
    };
    std::string line;
    services().runNoWait = [&](std::string_view l) {
      line = l;
      return c.startCode;
    };
    const size_t logged = logLines().size();
    SCH = task("Once", ymd(2024, 3, 10), at(10, 0));
    SCH.Description = "Call";
    SCH.Message = "Call the bank";
    ShowTaskMessage();
    EXPECT_EQ(shown, c.wantShownHere);
    EXPECT_EQ(line, c.wantRun ? (programs / "OVMSG").string() + " ID=1" : "");
    ASSERT_EQ(files::Access_MSGLINK.Open(), rt::Err::None);
    EXPECT_EQ(files::MSGLINK.records(), c.wantRows);
    (void)files::Access_MSGLINK.Close();
    // Logged once: by the window that shows it, or as handed to the outside program.
    EXPECT_EQ(logLines().size() - logged, c.wantShownHere ? 0u : 1u);
  }
}

TEST_F(TaskItems, CheckScheduleLink) {
  SCH.ID = 12;
  EXPECT_TRUE(CheckScheduleLink("contact", 5));
  EXPECT_TRUE(host.messages.empty());
  EXPECT_FALSE(CheckScheduleLink("contact", 0));
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0].text, "Unable to attach contact to scheduled item.  Schedule ID is 12.");
  EXPECT_EQ(host.messages[0].title, "Internal Error");
}

// The runner's looks at the advance warnings until a pass leaves nothing for the next: a pass
// keeps to its share of the tick, and how many tasks that holds depends on the machine's load.
namespace {
void passUntilDone() {
  for (int pass = 0; pass < 100 && CheckAdvanceWarnings(); ++pass) {
  }
}
}  // namespace

TEST_F(TaskItems, AdvanceWarnings) {
  // Now is 10 March 2024 23:30.
  struct Row {
    const char* name;
    int32_t warnDate, warnTime;
    bool disabled, completed, skip;
    bool wantNotice;
  };
  const Row rows[] = {
      {"due warning", ymd(2024, 3, 10), at(23, 0), false, false, false, true},
      {"no warning asked for", 0, 0, false, false, false, false},
      {"disabled task", ymd(2024, 3, 10), at(22, 0), true, false, false, false},
      {"completed task", ymd(2024, 3, 10), at(22, 0), false, true, false, false},
      {"skipping task", ymd(2024, 3, 10), at(22, 0), false, false, true, false},
      {"warning to come", ymd(2024, 3, 11), at(8, 0), false, false, false, false},
  };
  for (const Row& row : rows) {
    ScheduleRecord t = custom(1, "day(s)", ymd(2024, 3, 12), at(9, 0));
    t.ID = 0;
    t.TaskType = "Display Message";
    t.Description = row.name;
    t.Message = "Bring the slides";
    t.AdvanceWarnDate = row.warnDate;
    t.AdvanceWarnTime = row.warnTime;
    t.Disabled = row.disabled;
    t.Completed = row.completed;
    t.SkipNextTime = row.skip;
    addTask(t);
  }
  passUntilDone();
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0].title, "Advanced Warning: due warning");
  EXPECT_EQ(host.messages[0].text, "MAR 12,2024  9:00AM\r\n\r\nBring the slides");
  // In the order of the warning moments: 22:00 before 23:00.
  EXPECT_EQ(logLines(), (std::vector<std::pair<std::string, std::string>>{
                            {"Advanced Warning", "Skipped:  skipping task"}, {"Advanced Warning", "due warning"}}));
  const std::vector<files::ScheduleRec> stored = storedTasks();
  for (size_t i = 0; i < stored.size(); ++i) {
    SCOPED_TRACE(rows[i].name);
    EXPECT_EQ(stored[i].AdvanceWarned, i + 1 < stored.size() ? 1 : 0);
  }
  int32_t date = 0, time = 0;
  nextAdvanceWarning(date, time);
  EXPECT_EQ(moment(date, time), moment(ymd(2024, 3, 11), at(8, 0)));

  passUntilDone();
  EXPECT_EQ(host.messages.size(), 1u) << "each warning is given once";
}

TEST_F(TaskItems, NextAdvanceWarningIsTheEarliestToCome) {
  // Now is 10 March 2024 23:30. A warning that is due clears the kept moment; of the two to
  // come, the later one is stored first.
  for (int32_t warnDate : {ymd(2024, 3, 10), ymd(2024, 3, 13), ymd(2024, 3, 12)}) {
    ScheduleRecord t = custom(1, "day(s)", ymd(2024, 3, 14), at(9, 0));
    t.ID = 0;
    t.TaskType = "Display Message";
    t.Description = "warned on " + std::to_string(warnDate);
    t.AdvanceWarnDate = warnDate;
    t.AdvanceWarnTime = at(8, 0);
    addTask(t);
  }
  passUntilDone();
  EXPECT_EQ(host.messages.size(), 1u);
  int32_t date = 0, time = 0;
  nextAdvanceWarning(date, time);
  EXPECT_EQ(moment(date, time), moment(ymd(2024, 3, 12), at(8, 0)));
  const std::vector<files::ScheduleRec> stored = storedTasks();
  ASSERT_EQ(stored.size(), 3u);
  EXPECT_EQ(stored[0].AdvanceWarned, 1);
  EXPECT_EQ(stored[1].AdvanceWarned, 0);
  EXPECT_EQ(stored[2].AdvanceWarned, 0);
}

// Warnings stored by an earlier version as counted back from their occurrence, their times outside
// their day: one past 24:00 of the day before sorts ahead of today's, and one below 0 of tomorrow
// after them. Neither holds back a warning that is due, nor is left out when it is due itself.
TEST_F(TaskItems, AWarningStoredOutsideItsDayHoldsNoneBackAndIsGivenOnTime) {
  const int32_t today = ymd(2024, 3, 10), day = rt::kCentisecondsPerDay;
  rt::setTestClock(today, at(4, 55, 10));
  struct Row {
    const char* name;
    int32_t warnDate, warnTime;
    bool wantNotice;
  };
  const Row rows[] = {
      {"11:30 as yesterday 35:30", today - 1, at(11, 30) + day, false},
      {"due at 04:54", today, at(4, 54), true},
      {"today 12:00", today, at(12, 0), false},
      {"04:50 as tomorrow -19:10", today + 1, at(4, 50) - day, true},
  };
  for (const Row& row : rows) {
    ScheduleRecord t = custom(1, "day(s)", today + 2, at(9, 0));
    t.ID = 0;
    t.TaskType = "Display Message";
    t.Description = row.name;
    t.AdvanceWarnDate = row.warnDate;
    t.AdvanceWarnTime = row.warnTime;
    addTask(t);
  }
  passUntilDone();
  std::vector<std::string> titles;
  for (const auto& m : host.messages) titles.push_back(m.title);
  EXPECT_EQ(titles, (std::vector<std::string>{"Advanced Warning: due at 04:54",
                                              "Advanced Warning: 04:50 as tomorrow -19:10"}));
  const std::vector<files::ScheduleRec> stored = storedTasks();
  ASSERT_EQ(stored.size(), 4u);
  for (size_t i = 0; i < stored.size(); ++i) {
    SCOPED_TRACE(rows[i].name);
    EXPECT_EQ(stored[i].AdvanceWarned, rows[i].wantNotice ? 1 : 0);
  }
  EXPECT_EQ(moment(stored[3].AdvanceWarnDate, stored[3].AdvanceWarnTime), moment(today, at(4, 50)))
      << "put right as it is marked";
  int32_t date = 0, time = 0;
  nextAdvanceWarning(date, time);
  EXPECT_EQ(moment(date, time), moment(today, at(11, 30)));
}

// A warning pass that came while another window held its change of many records open (Reschedule
// All begun while a task of the same tick ran) marked its warnings into that change: the pass left,
// the marks went with it and the warnings were shown again at the next look. Now the warnings wait
// for the change's end, and are shown once.
TEST_F(TaskItems, WarningsDueWhileReschedulingAllRunsAreShownOnceAfterIt) {
  addTaskForThePass(ymd(2024, 3, 11), at(10, 0));
  ScheduleRecord t = task("Once", ymd(2024, 3, 12), at(9, 0));  // the pass leaves it where it is
  t.ID = 0;
  t.TaskType = "Display Message";
  t.Description = "Warned";
  t.AdvanceWarnDate = ymd(2024, 3, 10);
  t.AdvanceWarnTime = at(23, 0);
  const int32_t id = addTask(t);
  ReschedulePassWindow pass;
  ASSERT_TRUE(pass.begin(ymd(2024, 3, 14), at(9, 0))) << "the pass holds its transaction between its slices";
  CheckAdvanceWarnings();
  EXPECT_TRUE(host.messages.empty()) << "the warning waits for the pass";
  pass.leave();
  CheckAdvanceWarnings();
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0].title, "Advanced Warning: Warned");
  CheckAdvanceWarnings();
  EXPECT_EQ(host.messages.size(), 1u) << "shown once";
  EXPECT_EQ(storedTask(id).AdvanceWarned, 1);
}

// A warning whose mark could not be stored is shown once: the passes after it read past the task
// at that warning moment. The task deleted, the file gives its number to the next task added; that
// task, warned at the same moment, is another task, and its warning is shown.
TEST_F(TaskItems, AnUnmarkedWarningIsNotTakenForThatOfATaskGivenItsNumber) {
  const int32_t today = ymd(2024, 3, 10);
  // Every storage opened from here on writes through the seams' VFS, which can fail a write.
  db::detail::setWriteBudget(int64_t(1) << 40);
  db::detail::setWriteBudget(-1);
  struct NoFault {
    ~NoFault() { db::detail::setWriteFault(nullptr); }
  } noFault;
  const auto warned = [&](const char* name) {
    ScheduleRecord t = custom(1, "day(s)", ymd(2024, 3, 12), at(9, 0));
    t.ID = 0;
    t.TaskType = "Display Message";
    t.Description = name;
    t.AdvanceWarnDate = today;
    t.AdvanceWarnTime = at(23, 0);
    return addTask(t);
  };
  const int32_t first = warned("First");
  db::detail::setWriteFault([](bool wal, const void*, int) { return wal; });  // no mark is stored
  CheckAdvanceWarnings();
  ASSERT_EQ(host.messages.size(), 1u) << "shown though its mark was not stored";
  CheckAdvanceWarnings();
  EXPECT_EQ(host.messages.size(), 1u) << "shown once";
  db::detail::setWriteFault(nullptr);
  EXPECT_EQ(storedTask(first).AdvanceWarned, 0);

  ASSERT_EQ(files::Access_SCHEDULE.Open(), rt::Err::None);
  SCH.ID = first;
  ASSERT_EQ(files::SCHEDULE.get(files::SCH_KeyID), rt::Err::None);
  ASSERT_EQ(files::SCHEDULE.deleteRecord(), rt::Err::None);
  (void)files::Access_SCHEDULE.Close();
  ASSERT_EQ(warned("Second"), first) << "the number given anew";
  host.messages.clear();
  CheckAdvanceWarnings();
  ASSERT_EQ(host.messages.size(), 1u) << "the other task's warning is given";
  EXPECT_EQ(host.messages[0].title, "Advanced Warning: Second");
  EXPECT_EQ(storedTask(first).AdvanceWarned, 1);
}

// Notices that take long to show (many boxes open, the outside message program started for each)
// are spread over the ticks: a pass marks no more tasks than the last notices' cost lets it show
// in its share of the tick, looks again at the next tick, and in the end gives every warning once.
TEST_F(TaskItems, SlowNoticesAreSpreadOverTheTicksAndEachIsGivenOnce) {
  const int32_t today = ymd(2024, 3, 10);
  rt::setTestClock(today, at(23, 30));
  host.messageTakes = std::chrono::milliseconds(20);
  const auto addWarned = [&](const std::string& name) {
    ScheduleRecord t = custom(1, "day(s)", ymd(2024, 3, 12), at(9, 0));
    t.ID = 0;
    t.TaskType = "Display Message";
    t.Description = name;
    t.AdvanceWarnDate = today;
    t.AdvanceWarnTime = at(23, 0);
    addTask(t);
  };
  addWarned("first");
  CheckAdvanceWarnings();  // one notice: what a notice takes is known from here on
  ASSERT_EQ(host.messages.size(), 1u);
  constexpr int kWarned = 12;
  for (int i = 0; i < kWarned; ++i) addWarned("task " + std::to_string(i));
  RunnerState& r = runnerState();
  int passes = 0;
  size_t shown = host.messages.size();
  while (host.messages.size() < kWarned + 1u && passes < 3 * kWarned) {
    r.NextCheckDate = r.NextCheckTime = 0;
    CheckAdvanceWarnings();
    ++passes;
    const size_t now = host.messages.size();
    EXPECT_GE(now - shown, 1u) << "each pass gives one at least";
    EXPECT_LE(now - shown, 3u) << "at 20 ms a notice, a pass shows what fits in its 50 ms";
    if (now < kWarned + 1u) {
      EXPECT_EQ(moment(r.NextCheckDate, r.NextCheckTime), moment(today, at(23, 30))) << "looked at again next tick";
    }
    shown = now;
  }
  EXPECT_GE(passes, kWarned / 3);
  std::vector<std::string> titles = host.titles();
  std::sort(titles.begin(), titles.end());
  EXPECT_EQ(std::unique(titles.begin(), titles.end()), titles.end()) << "each warning is given once";
  EXPECT_EQ(titles.size(), kWarned + 1u);
  for (const files::ScheduleRec& t : storedTasks()) EXPECT_EQ(t.AdvanceWarned, 1) << t.Description.str();
  CheckAdvanceWarnings();
  EXPECT_EQ(host.messages.size(), kWarned + 1u);
}

// Another program writing the file (an import holds it for seconds): the marks wait for a tick
// after it, instead of each waiting for the file on the window's thread and failing.
TEST_F(TaskItems, AdvanceWarningsWaitWhileAnotherProgramWritesTheFile) {
  addReminder(ymd(2024, 3, 12), at(9, 0), "slides");
  ScheduleRecord t = storedTasks().at(0);
  t.AdvanceWarnDate = ymd(2024, 3, 10);
  t.AdvanceWarnTime = at(23, 0);
  updateTask(t);
  db::testing::Child writer(holdScheduleForWriting);
  ASSERT_EQ(writer.awaitChild(), '.');
  RunnerState& r = runnerState();
  r.NextCheckDate = r.NextCheckTime = 0;
  CheckAdvanceWarnings();
  EXPECT_TRUE(host.messages.empty()) << host.messages.front().title << ": " << host.messages.front().text;
  EXPECT_EQ(storedTasks().at(0).AdvanceWarned, 0);
  EXPECT_EQ(moment(r.NextCheckDate, r.NextCheckTime), moment(ymd(2024, 3, 10), at(23, 30))) << "looked at again next tick";

  writer.answer();
  ASSERT_EQ(writer.wait(), 0);
  CheckAdvanceWarnings();
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0].title, "Advanced Warning: slides");
  EXPECT_EQ(storedTasks().at(0).AdvanceWarned, 1);
}
