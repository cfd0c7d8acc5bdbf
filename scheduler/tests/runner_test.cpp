// The due-task runner on a data folder: what runs, what is skipped, where the task moves on to,
// and the history copy each occurrence leaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "datalib/date_string_functions.h"
#include "platform/rt/picture.h"
#include "platform/rt/thread_data.h"
#include "platform/ui/testing/driver.h"
#include "platform/ui/testing/scripted_host.h"
#include "scheduler/runner.h"
#include "scheduler/runs_kept.h"
#include "scheduler/tests/data_fixture.h"
#include "scheduler/tests/midnight_warnings.h"
#include "scheduler/tests/pass_window.h"
#include "scheduler/tests/test_tasks.h"

namespace ov::scheduler::testing {
namespace {

class Runner : public DataFixture {
 protected:
  void SetUp() override {
    DataFixture::SetUp();
    reminders.clear();
    programs.clear();
    sounds.clear();
    programResult = beeps = 0;
    runnerState() = RunnerState{};
    runnerFrame() = RunnerFrame{};
    files::PRODUCTNAME = "Orvane 2003";
    services().showReminder = [this](const ReminderText& r) { reminders.push_back(r); };
    services().runTaskProgram = [this](int32_t, std::string_view command, std::string_view) {
      programs.emplace_back(command);
      return programResult;
    };
    services().beep = [this] { ++beeps; };
    services().playSound = [this](std::string_view f) { sounds.emplace_back(f); };
  }
  void TearDown() override {
    runnerState() = RunnerState{};
    runnerFrame() = RunnerFrame{};
    DataFixture::TearDown();
  }
  std::vector<ReminderText> reminders;
  std::vector<std::string> programs, sounds;
  int programResult = 0;
  int beeps = 0;
};

files::ScheduleRec reminderTask(const char* type, int32_t date, int32_t time) {
  files::ScheduleRec t;
  t.TaskType = "Display Message";
  t.Description = "Water the plants";
  t.Message = "The ferns too";
  t.ScheduleType = type;
  t.Date = date;
  t.Time = time;
  return t;
}

// A reminder every day at that moment.
files::ScheduleRec dailyTask(int32_t date, int32_t time) {
  files::ScheduleRec t = custom(1, "day(s)", date, time);
  t.ID = 0;
  t.TaskType = "Display Message";
  t.Description = "Water the plants";
  t.Message = "The ferns too";
  return t;
}

// A task that runs `command` every day at that moment.
files::ScheduleRec dailyProgram(int32_t date, int32_t time, const char* command) {
  files::ScheduleRec t = dailyTask(date, time);
  t.TaskType = "Run Program";
  t.Command = command;
  return t;
}

struct RunCase {
  const char* name;
  std::function<void(files::ScheduleRec&)> setup;
  int32_t now;
  int32_t overrideSkip;
  int programResult;
  bool shown;                  // the reminder was shown
  int32_t nextDate;            // where the task stands afterwards
  const char* history;         // the history copy's description; nullptr = no copy
  const char* logLabel;        // a log line expected with this label, or nullptr
};

TEST_F(Runner, PerformsOrSkipsTheDueTaskAndKeepsItsHistory) {
  const int32_t day = ymd(2024, 3, 10), nextMonth = ymd(2024, 4, 10);
  auto none = [](files::ScheduleRec&) {};
  auto skipIfMissed = [](files::ScheduleRec& t) { t.SkipIfMissed = 1; };
  const RunCase cases[] = {
      {"due now: shown, moved on a month", none, at(10, 0, 30), 0, 0, true, nextMonth, "Water the plants", nullptr},
      {"9 minutes late, skip-if-missed: still runs", skipIfMissed, at(10, 9), 0, 0, true, nextMonth, "Water the plants", nullptr},
      {"11 minutes late, skip-if-missed: skipped", skipIfMissed, at(10, 11), 0, 0, false, nextMonth,
       "(Skipped) Water the plants", "Overdue task skipped"},
      {"late 31 s with a 30 s override: skipped", skipIfMissed, at(10, 0, 31), 3000, 0, false, nextMonth,
       "(Skipped) Water the plants", "Overdue task skipped"},
      {"an override of 500 or less changes nothing", skipIfMissed, at(10, 5), 500, 0, true, nextMonth, "Water the plants", nullptr},
      {"skip next time: nothing shown, no copy", [](files::ScheduleRec& t) { t.SkipNextTime = 1; }, at(10, 0), 0, 0, false,
       nextMonth, nullptr, nullptr},
      {"no history asked for", [](files::ScheduleRec& t) { t.NoHistory = 1; }, at(10, 0), 0, 0, true, nextMonth, nullptr, nullptr},
      {"a failing program marks the copy", [](files::ScheduleRec& t) { t.TaskType = "Both"; }, at(10, 0), 0, 5, true, nextMonth,
       "(Error 5!) Water the plants", nullptr},
      {"an e-mail task whose mail failed says so, not the mail library's number",
       [](files::ScheduleRec& t) {
         t.TaskType = "Run Program";
         t.Command = "OVEMAIL 12";
       },
       at(10, 0), 0, 17, false, nextMonth, "(E-mail not sent!) Water the plants", nullptr},
      {"a mark that does not fit beside the text leaves the text whole",
       [](files::ScheduleRec& t) {
         t.Description = "1234567890123456789012345678901";
         t.SkipIfMissed = 1;
       },
       at(11, 0), 0, 0, false, nextMonth, "1234567890123456789012345678901", "Overdue task skipped"},
      {"a mark and a text of 40 bytes together",
       [](files::ScheduleRec& t) { t.Description = "Отчёт за май"; t.TaskType = "Both"; },
       at(10, 0), 0, 2, true, nextMonth, "(File not found!) Отчёт за май", nullptr},
      {"a Cyrillic text one byte too long for its mark stays whole",
       [](files::ScheduleRec& t) { t.Description = "Отчёт за май!"; t.TaskType = "Both"; },
       at(10, 0), 0, 2, true, nextMonth, "Отчёт за май!", nullptr},
      {"marks of earlier runs give way to this run's",
       [](files::ScheduleRec& t) {
         t.Description = "(File not found!) (Error 5!) Week";
         t.TaskType = "Both";
       },
       at(10, 0), 0, 2, true, nextMonth, "(File not found!) Week", nullptr},
  };
  for (const RunCase& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    rt::setTestClock(day, c.now);
    runnerState().OverrideSkipTimeout = c.overrideSkip;
    programResult = c.programResult;
    files::ScheduleRec t = reminderTask("Monthly", day, at(10, 0));
    c.setup(t);
    const int32_t id = addTask(t);

    FindNextTask();

    EXPECT_EQ(reminders.size(), c.shown ? 1u : 0u);
    const files::ScheduleRec stored = storedTask(id);
    EXPECT_EQ(moment(stored.Date, stored.Time), moment(c.nextDate, at(10, 0)));
    EXPECT_EQ(stored.SkipNextTime, 0) << "a skip covers one occurrence";
    EXPECT_EQ(stored.LastRunDate, day);
    std::vector<files::ScheduleRec> copies;
    for (const files::ScheduleRec& r : storedTasks())
      if (r.ID != id) copies.push_back(r);
    if (c.history == nullptr) {
      EXPECT_TRUE(copies.empty());
    } else if (copies.size() == 1) {
      EXPECT_EQ(copies[0].Description.str(), c.history);
      EXPECT_EQ(moment(copies[0].Date, copies[0].Time), moment(day, at(10, 0)));
      EXPECT_TRUE(copies[0].Completed && copies[0].Disabled);
      EXPECT_EQ(copies[0].Skipped, c.programResult != 0 || c.logLabel != nullptr ? 1 : 0);
    } else {
      ADD_FAILURE() << copies.size() << " history copies";
    }
    bool logged = false;
    for (const auto& [label, text] : logLines()) logged |= c.logLabel && label == c.logLabel;
    EXPECT_EQ(logged, c.logLabel != nullptr);
    EXPECT_EQ(runnerState().NextCheckDate, 0) << "after a task the next tick looks again";
    EXPECT_EQ(runnerState().RefreshPending, 1);
  }
}

TEST_F(Runner, OnceTaskWhoseProgramIsMissingEndsCompletedAndMarked) {
  rt::setTestClock(ymd(2024, 3, 10), at(10, 0));
  files::ScheduleRec t = reminderTask("Once", ymd(2024, 3, 10), at(10, 0));
  t.TaskType = "Run Program";
  t.Command = "nothere.exe";
  const int32_t id = addTask(t);
  programResult = 2;
  FindNextTask();
  EXPECT_EQ(programs, std::vector<std::string>{"nothere.exe"});
  const files::ScheduleRec stored = storedTask(id);
  EXPECT_TRUE(stored.Completed && stored.Disabled);
  EXPECT_EQ(stored.Description.str(), "(File not found!) Water the plants");
  EXPECT_EQ(storedTasks().size(), 1u) << "a completed task is its own history";

  // Made active again as it stands (its mark still on it) and failing again: one mark.
  files::ScheduleRec again = stored;
  again.Completed = again.Disabled = again.Skipped = 0;
  again.Date = ymd(2024, 3, 11);
  updateTask(again);
  rt::setTestClock(ymd(2024, 3, 11), at(10, 0));
  FindNextTask();
  EXPECT_EQ(storedTask(id).Description.str(), "(File not found!) Water the plants");
}

TEST(RunMarks, DescriptionWithoutRunMarks) {
  const std::pair<const char*, const char*> cases[] = {
      {"(Skipped) Backup", "Backup"},
      {"(File not found!) (File not found!) Week", "Week"},
      {"(E-mail not sent!) (Skipped) (Error 1326!) Mail", "Mail"},
      {"(Error -3!) Backup", "Backup"},
      {"(Error !) Backup", "(Error !) Backup"},       // no code: the user's own text
      {"(Error 5) Backup", "(Error 5) Backup"},
      {"(Skipped)Backup", "(Skipped)Backup"},
      {"Backup (Skipped) ", "Backup (Skipped) "},
      {"(Skipped) ", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(DescriptionWithoutRunMarks(in), out) << in;
  EXPECT_EQ(MarkedDescription("(Skipped) ", "(Error 5!) Backup", 40), "(Skipped) Backup");
  EXPECT_EQ(MarkedDescription("(Skipped) ", "123456789012345678901234567890", 40),
            "(Skipped) 123456789012345678901234567890");
  EXPECT_EQ(MarkedDescription("(Skipped) ", "1234567890123456789012345678901", 40), "1234567890123456789012345678901");
}

TEST_F(Runner, NotYetDueOrEmptyScheduleSetsTheNextLookUp) {
  rt::setTestClock(ymd(2024, 3, 10), at(9, 59));
  FindNextTask();
  EXPECT_EQ(runnerState().nextTaskText, "No tasks pending");
  EXPECT_EQ(moment(runnerState().NextCheckDate, runnerState().NextCheckTime), moment(ymd(2024, 3, 10), at(10, 0)));

  addTask(reminderTask("Monthly", ymd(2024, 3, 10), at(10, 30)));
  FindNextTask();
  EXPECT_TRUE(reminders.empty());
  EXPECT_EQ(runnerState().nextTaskText, "Next: Water the plants");
  EXPECT_EQ(moment(runnerState().NextCheckDate, runnerState().NextCheckTime), moment(ymd(2024, 3, 10), at(10, 30)));
  EXPECT_EQ(runnerState().RefreshPending, 0);
}

// The next-task text and the tray tip name what will really be performed next. A task marked to
// skip its occurrence is passed over for the run it moves on to (or for none), while the runner
// still comes back at the skipped moment to move it on.
TEST_F(Runner, NextTaskTextNamesWhatWillRunNotATaskMarkedToBeSkipped) {
  const int32_t day = ymd(2024, 3, 10);  // a Sunday
  struct Case {
    const char* name;
    std::function<files::ScheduleRec()> first;  // "Skipped task", due on `day` at 10:00
    int32_t otherDate;                           // "Other task" at 12:00; 0 = none
    const char* text;
    int32_t tipDate, tipTime;                    // the moment the tip names (when a task is named)
  };
  auto skipped = [&](const char* type) {
    return [=] {
      files::ScheduleRec t = reminderTask(type, day, at(10, 0));
      t.Description = "Skipped task";
      t.SkipNextTime = 1;
      return t;
    };
  };
  auto daily = [&] {
    files::ScheduleRec t = skipped("Custom")();
    t.Every = 1;
    t.EveryType = "day(s)";
    return t;
  };
  auto weekdaysOnlyFromSaturday = [&] {  // its next day would be a Sunday: moved on to Monday
    files::ScheduleRec t = daily();
    t.Date = day - 1;
    t.ExceptWeekends = 1;
    return t;
  };
  const Case cases[] = {
      {"monthly, marked: the other task two days on runs first", skipped("Monthly"), day + 2, "Next: Other task",
       day + 2, at(12, 0)},
      {"daily, marked: its own run the next day comes before the other", daily, day + 3, "Next: Skipped task", day + 1,
       at(10, 0)},
      {"one-time, marked: it never runs; the other does", skipped("Once"), day + 40, "Next: Other task", day + 40,
       at(12, 0)},
      {"one-time, marked, alone: nothing will run", skipped("Once"), 0, "No tasks pending", 0, 0},
      {"daily on weekdays, marked on Saturday: Monday's run, past the excluded Sunday", weekdaysOnlyFromSaturday,
       day + 5, "Next: Skipped task", day + 1, at(10, 0)},
      {"not marked: the first task is named", [&] {
         files::ScheduleRec t = skipped("Monthly")();
         t.SkipNextTime = 0;
         return t;
       }, day + 2, "Next: Skipped task", day, at(10, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    const files::ScheduleRec first = c.first();
    rt::setTestClock(first.Date, at(9, 0));
    const int32_t firstId = addTask(first);
    int32_t otherId = 0;
    if (c.otherDate != 0) {
      files::ScheduleRec other = reminderTask("Monthly", c.otherDate, at(12, 0));
      other.Description = "Other task";
      otherId = addTask(other);
    }
    std::string shown;
    runnerFrame().showNextTask = [&](std::string_view text) { shown = text; };

    FindNextTask();

    EXPECT_EQ(runnerState().nextTaskText, c.text);
    EXPECT_EQ(shown, c.text);
    const std::string tip = c.tipDate == 0 ? std::string("Orvane 2003")
                                           : "Orvane 2003 - " + std::string(c.text).substr(6) + " " +
                                                 files::FMTDATE(c.tipDate) + " " + rt::FORMAT(double(c.tipTime), "@t7");
    EXPECT_EQ(runnerState().trayTip, tip);
    EXPECT_EQ(moment(runnerState().NextCheckDate, runnerState().NextCheckTime), moment(first.Date, first.Time))
        << "the runner comes back at the skipped moment";

    // At that moment the marked task is passed over and moved on; the other task is left as it was.
    rt::setTestClock(first.Date, first.Time);
    FindNextTask();
    EXPECT_EQ(reminders.size(), first.SkipNextTime ? 0u : 1u);
    const files::ScheduleRec after = storedTask(firstId);
    EXPECT_TRUE(after.Date > first.Date || after.Completed);
    if (otherId != 0) {
      EXPECT_EQ(storedTask(otherId).Date, c.otherDate);
      EXPECT_EQ(storedTask(otherId).LastRunDate, 0);
    }
  }
}

TEST_F(Runner, AlarmBeepsOrPlaysItsFile) {
  rt::setTestClock(ymd(2024, 3, 10), at(10, 0));
  files::ScheduleRec t = reminderTask("Monthly", ymd(2024, 3, 10), at(10, 0));
  t.Alarm = 1;
  t.AlarmFile = "beep";
  addTask(t);
  t.AlarmFile = "/tmp/chime.wav";
  t.Date = ymd(2024, 3, 9);
  addTask(t);
  FindNextTask();
  FindNextTask();
  EXPECT_EQ(sounds, std::vector<std::string>{"/tmp/chime.wav"});
  EXPECT_EQ(beeps, 1);
  ASSERT_EQ(reminders.size(), 2u);
  EXPECT_EQ(reminders[0].sound, "/tmp/chime.wav");
  EXPECT_EQ(reminders[1].sound, "beep");
}

TEST_F(Runner, OutsideMessageProgramAbsentShowsTheReminderItself) {
  rt::setTestClock(ymd(2024, 3, 10), at(10, 0));
  files::MSG.USEEXTERNAL = 1;
  files::MSG.USEMODAL = 1;
  addTask(reminderTask("Monthly", ymd(2024, 3, 10), at(10, 0)));
  FindNextTask();
  ASSERT_EQ(reminders.size(), 1u);
  EXPECT_EQ(reminders[0].title, "Water the plants");
  EXPECT_FALSE(reminders[0].modal) << "the outside program's stand-in is a message thread";
}

// With as many reminders open as the program keeps threads for, the next one is a plain box on the
// frame's thread, the frame brought forward first; the box comes up over the user's work.
TEST_F(Runner, ReminderBeyondTheThreadsIsABoxAboveTheUsersWork) {
  rt::setTestClock(ymd(2024, 3, 10), at(10, 0));
  ui::test::ScriptedHost scripted;
  scripted.expectMessage("The ferns too", ui::BUTTON::Ok);
  int raised = 0;
  runnerFrame().raise = [&] { ++raised; };
  services().threadCount = [] { return 60; };
  addTask(reminderTask("Monthly", ymd(2024, 3, 10), at(10, 0)));
  FindNextTask();
  services().threadCount = nullptr;
  EXPECT_TRUE(reminders.empty()) << "no reminder thread started";
  EXPECT_EQ(raised, 1);
  ASSERT_EQ(scripted.messages().size(), 1u);
  EXPECT_EQ(scripted.messages()[0].title, "Water the plants");
  EXPECT_TRUE(scripted.messages()[0].topmost);
}

// The question about a task missed days ago is left open: the runner reads past the task to the
// next one due, which runs; the task asked about stays at its occurrence until answered, is then
// performed as answered at the next look, and a task edited meanwhile forgets the question.
TEST_F(Runner, AMissedTasksQuestionLeftOpenHoldsOnlyThatTask) {
  rt::setTestClock(ymd(2024, 3, 10), at(10, 0));
  ui::test::ScriptedHost scripted;
  scripted.expectMessageLeftOpen("Backup was not run.  Run it now?");
  files::ScheduleRec missed = reminderTask("Monthly", ymd(2024, 3, 6), at(9, 0));
  missed.Description = "Backup";
  missed.TaskType = "Run Program";
  missed.Command = "backup.sh";
  missed.Warn = 1;
  const int32_t backup = addTask(missed);
  addTask(reminderTask("Monthly", ymd(2024, 3, 10), at(10, 0)));
  FindNextTask();
  ASSERT_EQ(scripted.openBoxes(), std::vector<std::string>{"Missed Task"});
  EXPECT_TRUE(programs.empty());
  FindNextTask();
  FindNextTask();
  ASSERT_EQ(reminders.size(), 1u) << "the task after it ran, once";
  EXPECT_EQ(reminders[0].title, "Water the plants");
  EXPECT_EQ(storedTask(backup).Date, ymd(2024, 3, 6)) << "the task asked about waits at its occurrence";
  EXPECT_EQ(runnerState().nextTaskText, "Next: Water the plants");

  rt::advanceTestClock(6000 * 30);  // answered half an hour later
  scripted.answerOpen("Missed Task", ui::BUTTON::Yes);
  EXPECT_EQ(runnerState().NextCheckDate, 0) << "the runner looks again at once";
  FindNextTask();
  EXPECT_EQ(programs, std::vector<std::string>{"backup.sh"});
  EXPECT_EQ(storedTask(backup).Date, ymd(2024, 4, 6));
  EXPECT_TRUE(runnerState().asked.empty());

  // Asked again, then moved by the user: the old question's answer runs nothing.
  scripted.expectMessageLeftOpen("Backup was not run.").expectMessage("Backup was not run.", ui::BUTTON::No);
  rt::setTestClock(ymd(2024, 4, 12), at(10, 0));
  FindNextTask();
  files::ScheduleRec moved = storedTask(backup);
  moved.Time = at(9, 30);
  updateTask(moved);
  scripted.answerOpen("Missed Task", ui::BUTTON::Yes);
  FindNextTask();  // asked anew about the occurrence as it stands now: No
  EXPECT_EQ(programs.size(), 1u);
  bool skipped = false;
  for (const files::ScheduleRec& t : storedTasks()) skipped |= t.Completed && t.Description.str() == "(Skipped) Backup";
  EXPECT_TRUE(skipped);
}

// A task found late runs unasked up to its limit (its date plus the days allowed, one when none
// are, at its time, to the minute); past it, a reminder or a task that doesn't warn is skipped
// without a word, and one that warns asks first. A task that asks each time asks within the limit.
TEST_F(Runner, TheLimitForALateTaskAndTheQuestionsAboutIt) {
  struct Row {
    const char* name;
    int32_t daysAllowed;
    int32_t nowDate, nowTime;
    std::function<void(files::ScheduleRec&)> setup;
    const char* asked;     // the question's title, answered No; nullptr: none
    bool runs;
    const char* logLabel;  // nullptr: no line
  };
  const int32_t due = ymd(2024, 3, 9);
  auto none = [](files::ScheduleRec&) {};
  auto warnsProgram = [](files::ScheduleRec& t) {
    t.Warn = 1;
    t.TaskType = "Run Program";
    t.Command = "backup.sh";
  };
  const Row rows[] = {
      {"a day late, at the limit's minute: runs", 0, due + 1, at(10, 0), none, nullptr, true, nullptr},
      {"a day late and 59 s: the same minute, runs", 0, due + 1, at(10, 0, 59), none, nullptr, true, nullptr},
      {"a day and a minute late: skipped unasked", 0, due + 1, at(10, 1), none, nullptr, false, nullptr},
      {"a reminder that warns: skipped unasked", 0, due + 1, at(10, 1), [](files::ScheduleRec& t) { t.Warn = 1; },
       nullptr, false, nullptr},
      {"a program that warns: asked", 0, due + 1, at(10, 1), warnsProgram, "Missed Task", false, "Missed task skipped"},
      {"three days allowed, three days late: runs", 3, due + 3, at(10, 0), warnsProgram, nullptr, true, nullptr},
      {"three days allowed, a minute more: asked", 3, due + 3, at(10, 1), warnsProgram, "Missed Task", false,
       "Missed task skipped"},
      {"asks each time: asked within the limit", 0, due, at(10, 0), [](files::ScheduleRec& t) { t.UserSkip = 1; },
       "Confirm Task", false, "Task skipped"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TearDown();
    SetUp();
    ui::test::ScriptedHost scripted;
    if (row.asked) scripted.expectMessage(row.asked, ui::BUTTON::No);
    files::TASK.SKIPIFDAYSPASSED = row.daysAllowed;
    rt::setTestClock(row.nowDate, row.nowTime);
    files::ScheduleRec t = reminderTask("Monthly", due, at(10, 0));
    row.setup(t);
    const int32_t id = addTask(t);
    FindNextTask();
    files::TASK.SKIPIFDAYSPASSED = 0;
    EXPECT_FALSE(scripted.pending());
    EXPECT_EQ(scripted.messages().size(), row.asked ? 1u : 0u);
    EXPECT_EQ(reminders.size() + programs.size(), row.runs ? 1u : 0u);
    EXPECT_EQ(storedTask(id).Date, ymd(2024, 4, 9));
    std::vector<std::string> labels;
    for (const auto& [label, text] : logLines())
      if (label != "Message") labels.push_back(label);
    EXPECT_EQ(labels, row.logLabel ? std::vector<std::string>{row.logLabel} : std::vector<std::string>{});
  }
}

TEST_F(Runner, TaskSkippedWhileAScriptRuns) {
  rt::setTestClock(ymd(2024, 3, 10), at(10, 0));
  runnerFrame().queuedScripts = [] { return 3; };
  files::ScheduleRec t = reminderTask("Monthly", ymd(2024, 3, 10), at(10, 0));
  t.SkipIfScriptActive = 1;
  addTask(t);
  FindNextTask();
  EXPECT_TRUE(reminders.empty());
  bool logged = false;
  for (const auto& [label, text] : logLines()) logged |= label == "Task skipped during script" && text == "Water the plants";
  EXPECT_TRUE(logged);
}

// Another window or program stores the task while its run is under way (the form saved while the
// task's mail goes out, Reschedule All): what it stored stays, and the task knows of the run. A
// task moved meanwhile runs at the moment it was moved to; one changed otherwise moves on from the
// occurrence performed.
TEST_F(Runner, AnEditStoredWhileTheTaskRunsIsKept) {
  ui::test::ScriptedHost scripted;  // no box expected
  struct EditCase {
    const char* name;
    bool once;  // a one-time task, else a daily one
    bool noHistory;
    std::function<void(files::ScheduleRec&)> edit;  // what the other window stores meanwhile
    int32_t wantDays, wantTime;                      // where the task stands afterwards: days after its run
    const char* wantCommand;
    bool wantDisabled;
    size_t wantRecords;  // the task and the history copies
    bool runsAgain;      // it runs at the moment it stands at afterwards
  };
  const EditCase cases[] = {
      {"a new command", false, false, [](files::ScheduleRec& t) { t.Command = "second.sh"; }, 1, at(10, 0),
       "second.sh", false, 2, true},
      {"disabled", false, false, [](files::ScheduleRec& t) { t.Disabled = 1; }, 1, at(10, 0), "first.sh", true, 2,
       false},
      {"moved to later that day", false, false, [](files::ScheduleRec& t) { t.Time = at(18, 0); }, 0, at(18, 0),
       "first.sh", false, 2, true},
      {"a one-time task moved to the next day", true, false, [](files::ScheduleRec& t) { t.Date += 1; }, 1,
       at(10, 0), "first.sh", false, 2, true},
      {"a one-time task without history moved to the next day", true, true,
       [](files::ScheduleRec& t) { t.Date += 1; }, 1, at(10, 0), "first.sh", false, 1, true},
  };
  int32_t day = ymd(2024, 3, 10);
  for (const EditCase& c : cases) {
    SCOPED_TRACE(c.name);
    day += 10;  // each case on days of its own
    const size_t before = storedTasks().size();
    programs.clear();
    rt::setTestClock(day, at(10, 0));
    files::ScheduleRec t = c.once ? reminderTask("Once", day, at(10, 0)) : dailyTask(day, at(10, 0));
    t.TaskType = "Run Program";
    t.Command = "first.sh";
    t.NoHistory = c.noHistory;
    const int32_t id = addTask(t);
    bool edited = false;
    services().runTaskProgram = [&](int32_t, std::string_view command, std::string_view) {
      programs.emplace_back(command);
      // The task's form, on a thread of its own, stores the task while the program starts.
      rt::beginThread(2, 1);
      rt::makeResident(2);
      EXPECT_EQ(files::Access_SCHEDULE.Open(), rt::Err::None);
      files::SCH.ID = id;
      if (files::SCHEDULE.get(files::SCH_KeyID) == rt::Err::None) {
        c.edit(files::SCH);
        edited = files::Access_SCHEDULE.TryUpdate() == rt::Err::None;
      }
      (void)files::Access_SCHEDULE.Close();
      rt::makeResident(1);
      rt::endThread(2);
      return 0;
    };
    FindNextTask();
    ASSERT_EQ(programs, std::vector<std::string>{"first.sh"});
    ASSERT_TRUE(edited);
    const files::ScheduleRec stored = storedTask(id);
    ASSERT_EQ(stored.ID, id) << "the task is there";
    EXPECT_EQ(moment(stored.Date, stored.Time), moment(day + c.wantDays, c.wantTime));
    EXPECT_EQ(stored.Command.clipped(), c.wantCommand);
    EXPECT_EQ(stored.Disabled != 0, c.wantDisabled);
    EXPECT_EQ(stored.Completed, 0);
    EXPECT_EQ(moment(stored.LastRunDate, stored.LastRunTime), moment(day, at(10, 0))) << "it knows of the run";
    EXPECT_EQ(storedTasks().size() - before, c.wantRecords);
    services().runTaskProgram = [this](int32_t, std::string_view command, std::string_view) {
      programs.emplace_back(command);
      return 0;
    };
    rt::setTestClock(day + c.wantDays, c.wantTime);
    FindNextTask();
    EXPECT_EQ(programs.size(), c.runsAgain ? 2u : 1u);
    // Done with: out of the next cases' way.
    files::ScheduleRec off = storedTask(id);
    if (off.ID == id) {
      off.Disabled = 1;
      updateTask(off);
    }
  }
}

// Reschedule All, run in slices by its window, begins its pass while a task's program (its mail)
// is under way, and is left before its end, which undoes it: the run's store is no part of that
// change. The task stands at its next occurrence knowing of the run, keeps its history copy, and
// is not found due again at the occurrence performed.
TEST_F(Runner, ARunIsStoredApartFromAPassBegunWhileItRan) {
  (void)ui::test::application();  // the pass's slices run in the program's event loop
  ui::test::ScriptedHost scripted;  // no box expected
  const int32_t day = ymd(2024, 3, 10);
  rt::setTestClock(day, at(10, 0));
  const int32_t id = addTask(dailyProgram(day, at(10, 0), "mail.sh"));
  ReschedulePassWindow pass;
  bool heldWhileRunning = false;
  services().runTaskProgram = [&](int32_t, std::string_view command, std::string_view) {
    programs.emplace_back(command);
    // The pass's first slice: every task moved past the 15th, uncommitted.
    heldWhileRunning = pass.begin(day + 5, at(9, 0));
    // The window is closed at its next event, the pass undone.
    QMetaObject::invokeMethod(&pass, [&] { pass.leave(); }, Qt::QueuedConnection);
    return 0;
  };
  FindNextTask();
  pass.leave();  // the run was stored while the pass held its transaction
  ASSERT_TRUE(heldWhileRunning);
  ASSERT_EQ(programs, std::vector<std::string>{"mail.sh"});
  const files::ScheduleRec stored = storedTask(id);
  EXPECT_EQ(moment(stored.Date, stored.Time), moment(day + 1, at(10, 0)));
  EXPECT_EQ(moment(stored.LastRunDate, stored.LastRunTime), moment(day, at(10, 0)));
  const std::vector<files::ScheduleRec> all = storedTasks();
  ASSERT_EQ(all.size(), 2u) << "the task and its history copy";
  const files::ScheduleRec& copy = all[0].ID == id ? all[1] : all[0];
  EXPECT_EQ(copy.Completed, 1);
  EXPECT_EQ(moment(copy.Date, copy.Time), moment(day, at(10, 0)));

  rt::setTestClock(day, at(10, 1));
  FindNextTask();
  EXPECT_EQ(programs.size(), 1u);
  for (const auto& [label, text] : logLines()) EXPECT_NE(label, "Not run again") << text;
}

// A task deleted after its run gives its number back: the data file numbers the next task highest
// + 1. A task that an import or an older file brings in with older stamps gets it, standing at the
// occurrence the deleted task performed: it is another task, and runs. The task performed, set back
// in its own record to a state that knows nothing of the run (an older copy of the data file), is
// still not performed again.
TEST_F(Runner, ATaskGivenADeletedTasksNumberIsAnotherTask) {
  ui::test::ScriptedHost scripted;  // no box expected
  const int32_t day = ymd(2024, 3, 10);
  rt::setTestClock(day, at(10, 0));
  files::ScheduleRec backup = dailyProgram(day, at(10, 0), "backup.sh");
  backup.NoHistory = 1;
  backup.LastChangeDate = day - 40;
  backup.LastChangeTime = at(9, 0);
  const int32_t id = addTask(backup);
  FindNextTask();
  ASSERT_EQ(programs, std::vector<std::string>{"backup.sh"});

  backup.ID = id;
  updateTask(backup);  // its older state, in its own record
  rt::setTestClock(day, at(10, 1));
  FindNextTask();
  EXPECT_EQ(programs.size(), 1u) << "the occurrence performed again";
  ASSERT_EQ(moment(storedTask(id).Date, storedTask(id).Time), moment(day + 1, at(10, 0)));

  ASSERT_EQ(files::Access_SCHEDULE.Open(), rt::Err::None);
  files::SCH.ID = id;
  ASSERT_EQ(files::SCHEDULE.get(files::SCH_KeyID), rt::Err::None);
  ASSERT_EQ(files::SCHEDULE.deleteRecord(), rt::Err::None);
  (void)files::Access_SCHEDULE.Close();
  files::ScheduleRec mail = dailyProgram(day, at(10, 0), "mail.sh");
  mail.LastChangeDate = day - 30;
  mail.LastChangeTime = at(9, 0);
  ASSERT_EQ(addTask(mail), id) << "the number given anew";
  ASSERT_LT(storedTask(id).LastChangeDate, day) << "its stamps as it came";
  rt::setTestClock(day, at(10, 2));
  FindNextTask();
  EXPECT_EQ(programs, (std::vector<std::string>{"backup.sh", "mail.sh"}));
  EXPECT_EQ(moment(storedTask(id).LastRunDate, storedTask(id).LastRunTime), moment(day, at(10, 2)));
  std::vector<std::string> notRunAgain;
  for (const auto& [label, text] : logLines())
    if (label == "Not run again") notRunAgain.push_back(text);
  EXPECT_EQ(notRunAgain.size(), 1u) << "only the older state of the task performed";
}

// What the runner remembers of a task while the program runs goes with the task, not its number:
// the task deleted (while its program runs, so that its run cannot be stored; or while its
// question is left open) and made anew by the user at the same moment takes the number back, and
// runs at that moment. The old question, answered late, does nothing to it.
TEST_F(Runner, ATaskMadeAnewWithADeletedTasksNumberAndMomentRuns) {
  struct Case {
    const char* name;
    bool asks;  // the deleted task asks before it runs; else it is deleted while it runs
  };
  const Case cases[] = {{"deleted while it ran", false}, {"deleted while its question is open", true}};
  int32_t day = ymd(2024, 5, 10);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    day += 10;
    ui::test::ScriptedHost scripted;
    if (c.asks) scripted.expectMessageLeftOpen("Confirm Task");
    rt::setTestClock(day, at(10, 0));
    files::ScheduleRec first = dailyProgram(day, at(10, 0), "first.sh");
    first.UserSkip = c.asks;
    const int32_t id = addTask(first);
    auto remove = [&] {
      rt::beginThread(2, 1);  // the task list, on a thread of its own
      rt::makeResident(2);
      EXPECT_EQ(files::Access_SCHEDULE.Open(), rt::Err::None);
      files::SCH.ID = id;
      EXPECT_EQ(files::SCHEDULE.get(files::SCH_KeyID), rt::Err::None);
      EXPECT_EQ(files::SCHEDULE.deleteRecord(), rt::Err::None);
      (void)files::Access_SCHEDULE.Close();
      rt::makeResident(1);
      rt::endThread(2);
    };
    services().runTaskProgram = [&](int32_t, std::string_view command, std::string_view) {
      programs.emplace_back(command);
      if (command == "first.sh") remove();
      return 0;
    };
    FindNextTask();
    if (c.asks) {
      ASSERT_EQ(scripted.openBoxes().size(), 1u);
      remove();
    } else {
      ASSERT_EQ(programs, std::vector<std::string>{"first.sh"});
    }
    ASSERT_EQ(storedTask(id).ID, 0) << "deleted";
    files::ScheduleRec second = dailyProgram(day, at(10, 0), "second.sh");
    second.LastChangeDate = day;
    second.LastChangeTime = at(10, 0, 30);
    ASSERT_EQ(addTask(second), id) << "the number given anew";
    rt::setTestClock(day, at(10, 1));
    FindNextTask();
    EXPECT_EQ(std::count(programs.begin(), programs.end(), "second.sh"), 1);
    EXPECT_EQ(moment(storedTask(id).Date, storedTask(id).Time), moment(day + 1, at(10, 0)));
    if (c.asks) {
      scripted.answerOpen("Confirm Task", ui::BUTTON::No);
      rt::setTestClock(day, at(10, 2));
      FindNextTask();
      EXPECT_EQ(moment(storedTask(id).Date, storedTask(id).Time), moment(day + 1, at(10, 0)));
      for (const auto& [label, text] : logLines()) EXPECT_NE(label, "Task skipped") << text;
    }
    EXPECT_EQ(std::count(programs.begin(), programs.end(), "second.sh"), 1);
  }
}

// Another program on the data folder (a second start with /ForceRun) performed the occurrence and
// has not stored the task yet: this one moves the task on without performing it again.
TEST_F(Runner, AnOccurrenceAnotherProgramOnTheDataFolderPerformedIsNotPerformedAgain) {
  const int32_t day = ymd(2024, 3, 10);
  files::ScheduleRec t = dailyTask(day, at(10, 0));
  t.TaskType = "Run Program";
  t.Command = "backup.sh";
  const int32_t id = addTask(t);
  ui::test::ScriptedHost scripted;
  KeptRun kept;
  ASSERT_FALSE(ranBefore(storedTask(id), kept)) << "this program has read the runs kept";
  {
    db::testing::Child other([&](db::testing::Child&) { return keepRun(storedTask(id), day, at(10, 0, 1)) == KeptAs::Kept ? 0 : 1; });
    ASSERT_TRUE(other.started());
    ASSERT_EQ(other.wait(), 0);
  }
  rt::setTestClock(day, at(10, 0, 2));
  FindNextTask();
  EXPECT_TRUE(programs.empty()) << "performed twice";
  const files::ScheduleRec stored = storedTask(id);
  EXPECT_EQ(moment(stored.Date, stored.Time), moment(day + 1, at(10, 0)));
  EXPECT_EQ(moment(stored.LastRunDate, stored.LastRunTime), moment(day, at(10, 0, 1)));
  EXPECT_EQ(storedTasks().size(), 1u) << "the other program keeps the history copy";
  bool logged = false;
  for (const auto& [label, text] : logLines()) logged |= label == "Not run again";
  EXPECT_TRUE(logged);

  // The other program performs the next occurrence while this one asks whether to run it.
  files::ScheduleRec asks = storedTask(id);
  asks.UserSkip = 1;
  updateTask(asks);
  scripted.expectMessage("Water the plants is due to run.  Run it now?", ui::BUTTON::Yes);
  int others = 0;
  runnerFrame().raise = [&] {
    db::testing::Child other([&](db::testing::Child&) { return keepRun(storedTask(id), day + 1, at(10, 0, 1)) == KeptAs::Kept ? 0 : 1; });
    ASSERT_TRUE(other.started());
    EXPECT_EQ(other.wait(), 0);
    ++others;
  };
  rt::setTestClock(day + 1, at(10, 0, 2));
  FindNextTask();
  EXPECT_EQ(others, 1);
  EXPECT_TRUE(programs.empty()) << "performed twice";
  EXPECT_EQ(moment(storedTask(id).Date, storedTask(id).Time), moment(day + 2, at(10, 0)));
  EXPECT_EQ(moment(storedTask(id).LastRunDate, storedTask(id).LastRunTime), moment(day + 1, at(10, 0, 1)));
}

// A task every minute from 10:00 and a one-time run at 10:02, run minute by minute to 10:03: where
// the one-time run was made from the task (its special event or shifted copy: the same original
// number), 10:02 runs once, with the one-time run's content, though the task runs twice before it;
// in either order in the file. Otherwise both run.
TEST_F(Runner, AnOccurrenceGivesWayToAOneTimeRunOfItsTaskAtTheSameMoment) {
  const int32_t day = ymd(2027, 3, 10);
  struct Row {
    const char* name;
    std::function<void(files::ScheduleRec& task, files::ScheduleRec& once)> setup;
    bool onceStoredFirst;
    std::vector<std::string> runs;  // "HH:MM message", in order
  };
  auto none = [](files::ScheduleRec&, files::ScheduleRec&) {};
  const std::vector<std::string> once = {"10:00 Read the gas meter.", "10:01 Read the gas meter.",
                                         "10:02 Read both meters.", "10:03 Read the gas meter."};
  const std::vector<std::string> both = {"10:00 Read the gas meter.", "10:01 Read the gas meter.",
                                         "10:02 Read the gas meter.", "10:02 Read both meters.",
                                         "10:03 Read the gas meter."};
  const std::vector<std::string> bothOnceFirst = {"10:00 Read the gas meter.", "10:01 Read the gas meter.",
                                                  "10:02 Read both meters.", "10:02 Read the gas meter.",
                                                  "10:03 Read the gas meter."};
  const Row rows[] = {
      {"its special event, stored after it", none, false, once},
      {"its special event, stored before it", none, true, once},
      {"its shifted copy, linked", [](files::ScheduleRec& t, files::ScheduleRec& o) { t.ExceptionLink = o.ID; }, false,
       once},
      {"its one-time run marked to be skipped: the task runs",
       [](files::ScheduleRec&, files::ScheduleRec& o) {
         o.SkipNextTime = 1;
       },
       false, {"10:00 Read the gas meter.", "10:01 Read the gas meter.", "10:02 Read the gas meter.",
               "10:03 Read the gas meter."}},
      {"its one-time run disabled: the task runs",
       [](files::ScheduleRec&, files::ScheduleRec& o) { o.Disabled = 1; }, false,
       {"10:00 Read the gas meter.", "10:01 Read the gas meter.", "10:02 Read the gas meter.",
        "10:03 Read the gas meter."}},
      {"another task's one-time run", [](files::ScheduleRec&, files::ScheduleRec& o) { o.OriginalID = o.ID; }, false,
       both},
      {"another task's one-time run, stored first", [](files::ScheduleRec&, files::ScheduleRec& o) { o.OriginalID = o.ID; },
       true, bothOnceFirst},
      {"tasks stored without an original number are not taken for one another",
       [](files::ScheduleRec& t, files::ScheduleRec& o) { t.OriginalID = o.OriginalID = 0; }, false, both},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TearDown();
    SetUp();
    files::ScheduleRec task = reminderTask("Custom", day, at(10, 0));
    task.ID = 7;
    task.OriginalID = 7;
    task.Every = 1;
    task.EveryType = "minute(s)";
    task.Message = "Read the gas meter.";
    files::ScheduleRec event = reminderTask("Once", day, at(10, 2));
    event.ID = 9;
    event.OriginalID = 7;
    event.Message = "Read both meters.";
    row.setup(task, event);
    if (row.onceStoredFirst) addTask(event);
    addTask(task);
    if (!row.onceStoredFirst) addTask(event);
    std::vector<std::string> runs;
    services().showReminder = [&runs](const ReminderText& r) {
      const int32_t cs = rt::CLOCK() - 1;
      char hhmm[16];  // room for any clock value, not only a time of day
      std::snprintf(hhmm, sizeof hhmm, "%02d:%02d", cs / 360000, cs / 6000 % 60);
      runs.push_back(std::string(hhmm) + " " + r.message);
    };
    for (int minute = 0; minute <= 3; ++minute) {
      rt::setTestClock(day, at(10, minute, 5));
      for (int i = 0; i < 10; ++i) {  // a look-up after a performed task comes at once
        const int before = runnerState().RefreshPending;
        FindNextTask();
        if (runnerState().RefreshPending == before) break;
      }
    }
    EXPECT_EQ(runs, row.runs);
    // The task's history holds a record of 10:02 only where it ran then: none of an occurrence that gave way.
    int kept = 0;
    for (const files::ScheduleRec& r : storedTasks())
      kept += r.Completed && r.Time == at(10, 2) && r.Message.str() == task.Message.str() ? 1 : 0;
    EXPECT_EQ(kept, int(std::count(row.runs.begin(), row.runs.end(), "10:02 Read the gas meter.")));
    EXPECT_EQ(moment(storedTask(7).Date, storedTask(7).Time), moment(day, at(10, 4)));
  }
}

struct NightTask {
  std::string description;  // also what tells its runs apart
  const char* kind;         // "30 min", "daily", "once"
  int dayOffset, hour, minute;
  bool skipIfMissed;
  std::vector<std::string> runs;  // local clock readings of its runs, in order
  bool skippedOverdue = false;
};

TEST_F(Runner, DailyTaskBeforeAHolidayWithPreviousDayRunsOnceAndLogsTheShiftThatPassed) {
  // 25 December 2024 is a holiday; the copy for it would go on the 24th at 09:00, the moment of
  // the run that moves the task on: it would run a second time at once.
  const int32_t eve = ymd(2024, 12, 24);
  addHoliday(ymd(2024, 12, 25));
  rt::setTestClock(eve, at(9, 0, 20));
  files::ScheduleRec t = reminderTask("Custom", eve, at(9, 0));
  t.Every = 1;
  t.EveryType = "day(s)";
  t.ExceptHolidays = 1;
  t.ShiftType = "Previous day";
  t.NoHistory = 1;
  const int32_t id = addTask(t);
  FindNextTask();
  FindNextTask();
  EXPECT_EQ(reminders.size(), 1u);
  EXPECT_EQ(storedTasks().size(), 1u) << "no copy";
  const files::ScheduleRec stored = storedTask(id);
  EXPECT_EQ(stored.Date, ymd(2024, 12, 25));
  EXPECT_EQ(stored.SkipNextTime, 1);
  bool logged = false;
  for (const auto& [label, text] : logLines()) logged |= label == "Shifted task passed";
  EXPECT_TRUE(logged);
}

// A warning whose distance from the occurrence crosses midnight is stored as a date and a time of
// that day, whichever way it crosses: the warnings' key orders the tasks by the pair as stored.
TEST_F(Runner, AWarningAcrossMidnightIsStoredAsATimeOfItsDay) {
  for (const MidnightWarning& c : midnightWarnings()) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    files::ScheduleRec t = warnedTask(c);
    t.TaskType = "Display Message";
    t.Description = "Meter reading";
    t.NoHistory = 1;
    const int32_t id = addTask(t);
    rt::setTestClock(t.Date, t.Time + 2000);
    FindNextTask();
    ASSERT_EQ(reminders.size(), 1u);
    const files::ScheduleRec stored = storedTask(id);
    EXPECT_EQ(moment(stored.Date, stored.Time), moment(c.wantDate, c.wantTime));
    const auto [warnDate, warnTime] = momentBefore(c.wantDate, c.wantTime, c.distance);
    EXPECT_EQ(moment(stored.AdvanceWarnDate, stored.AdvanceWarnTime), moment(warnDate, warnTime));
    EXPECT_EQ(stored.AdvanceWarned, 0);
  }
}

// A weekly Saturday task, holidays excluded with "Next day", and 27 February 2027 a holiday; the
// user has made a special event of that occurrence, which the rules placed on Sunday 28 February
// 09:00. When the runner reaches the holiday it makes no copy of its own there: 28 February runs
// once, with the event.
TEST_F(Runner, NoShiftedCopyWhereASpecialEventOfTheOccurrenceStands) {
  const int32_t holiday = ymd(2027, 2, 27), sunday = ymd(2027, 2, 28);
  addHoliday(holiday);
  files::ScheduleRec weekly = reminderTask("Custom", ymd(2027, 2, 20), at(9, 0));
  weekly.Every = 1;
  weekly.EveryType = "week(s)";
  weekly.ExceptHolidays = 1;
  weekly.ShiftType = "Next day";
  weekly.Message = "Choir practice";
  weekly.ID = 5;
  weekly.OriginalID = 5;
  addTask(weekly);
  files::ScheduleRec event = weekly;
  event.ID = 8;
  event.ScheduleType = "Once";
  event.Date = sunday;
  event.Message = "Choir practice in the church hall";
  addTask(event);

  struct Step {
    int32_t date;
    size_t reminders;  // shown so far
  };
  for (const Step& step : {Step{ymd(2027, 2, 20), 1}, Step{holiday, 1}, Step{sunday, 2}, Step{ymd(2027, 3, 6), 3}}) {
    rt::setTestClock(step.date, at(9, 0, 20));
    for (int i = 0; i < 5; ++i) {  // a look-up after a performed task comes at once
      const int before = runnerState().RefreshPending;
      FindNextTask();
      if (runnerState().RefreshPending == before) break;
    }
    EXPECT_EQ(reminders.size(), step.reminders) << moment(step.date, at(9, 0));
  }
  ASSERT_EQ(reminders.size(), 3u);
  EXPECT_EQ(reminders[1].message, "Choir practice in the church hall");
  int pending = 0, sundayRuns = 0;
  for (const files::ScheduleRec& r : storedTasks()) {
    pending += r.ScheduleType == "Once" && !r.Completed ? 1 : 0;
    sundayRuns += r.Completed && r.Date == sunday ? 1 : 0;
  }
  EXPECT_EQ(pending, 0) << "no copy left to run";
  EXPECT_EQ(sundayRuns, 1);
  EXPECT_EQ(storedTask(5).ExceptionLink, 0);
}

// After a run the advance warning keeps its distance from the run the rules move the task to:
// out of the excluded hours, and for a copy on the valid day, from the copy's run.
TEST_F(Runner, TheWarningKeepsItsDistanceFromTheRunTheRulesMoveTheTaskTo) {
  addHoliday(ymd(2027, 1, 19));  // a Tuesday
  struct Row {
    const char* name;
    std::function<void(files::ScheduleRec&)> setup;
    int32_t wantDate, wantTime, wantWarnDate, wantWarnTime;
    int32_t wantCopyDate, wantCopyWarnDate;  // 0: no copy
  };
  const Row rows[] = {
      {"every two hours, nights 21:00-06:00 excluded, warned half an hour ahead: 06:00, warned 05:30",
       [](files::ScheduleRec& t) {
         t.Every = 2;
         t.EveryType = "hour(s)";
         t.ExceptTime = 1;
         t.ExceptTimeBegin = at(21, 0);
         t.ExceptTimeEnd = at(6, 0);
         t.AdvanceWarnDate = ymd(2027, 1, 12);
         t.AdvanceWarnTime = at(19, 30);
       },
       ymd(2027, 1, 13), at(6, 0), ymd(2027, 1, 13), at(5, 30), 0, 0},
      {"weekly, warned the evening before, next Tuesday a holiday, \"Next day\": the copy warned the evening before it",
       [](files::ScheduleRec& t) {
         t.Every = 1;
         t.EveryType = "week(s)";
         t.Time = at(9, 0);
         t.ExceptHolidays = 1;
         t.ShiftType = "Next day";
         t.AdvanceWarnDate = ymd(2027, 1, 11);
         t.AdvanceWarnTime = at(18, 0);
       },
       ymd(2027, 1, 19), at(9, 0), ymd(2027, 1, 18), at(18, 0), ymd(2027, 1, 20), ymd(2027, 1, 19)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    for (const files::ScheduleRec& old : storedTasks()) {
      EXPECT_EQ(files::Access_SCHEDULE.Open(), rt::Err::None);
      files::SCH.ID = old.ID;
      if (files::SCHEDULE.get(files::SCH_KeyID) == rt::Err::None) (void)files::SCHEDULE.deleteRecord();
      (void)files::Access_SCHEDULE.Close();
    }
    files::ScheduleRec t = reminderTask("Custom", ymd(2027, 1, 12), at(20, 0));
    t.NoHistory = 1;
    row.setup(t);
    const int32_t id = addTask(t);
    rt::setTestClock(ymd(2027, 1, 12), t.Time + 2000);
    FindNextTask();
    const files::ScheduleRec stored = storedTask(id);
    EXPECT_EQ(moment(stored.Date, stored.Time), moment(row.wantDate, row.wantTime));
    EXPECT_EQ(moment(stored.AdvanceWarnDate, stored.AdvanceWarnTime), moment(row.wantWarnDate, row.wantWarnTime));
    EXPECT_EQ(stored.AdvanceWarned, 0);
    const auto tasks = storedTasks();
    ASSERT_EQ(tasks.size(), row.wantCopyDate ? 2u : 1u);
    for (const files::ScheduleRec& copy : tasks) {
      if (copy.ID == id) continue;
      EXPECT_EQ(moment(copy.Date, copy.Time), moment(row.wantCopyDate, at(9, 0)));
      EXPECT_EQ(moment(copy.AdvanceWarnDate, copy.AdvanceWarnTime), moment(row.wantCopyWarnDate, at(18, 0)));
    }
  }
}

// The nights the local clock is put forward and back (Europe/Berlin, 2027): the test clock shows
// what the local clock shows, minute by minute of real time, and the runner looks on every tick.
class RunnerOverClockChange : public Runner {
 protected:
  void SetUp() override {
    if (const char* tz = std::getenv("TZ")) m_savedTz = tz;
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    Runner::SetUp();
  }
  void TearDown() override {
    Runner::TearDown();
    if (m_savedTz)
      setenv("TZ", m_savedTz->c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
  void runNight(int32_t day, int64_t fromUtc, int64_t toUtc, const std::vector<NightTask>& tasks);
  std::optional<std::string> m_savedTz;
};

// Runs the night from `fromUtc` to `toUtc` (seconds since the epoch) over the tasks of `day`.
void RunnerOverClockChange::runNight(int32_t day, int64_t fromUtc, int64_t toUtc, const std::vector<NightTask>& tasks) {
  for (const NightTask& n : tasks) {
    const std::string kind = n.kind;
    files::ScheduleRec t = reminderTask(kind == "once" ? "Once" : "Custom", day + n.dayOffset, at(n.hour, n.minute));
    t.Description = n.description;
    t.Every = kind == "30 min" ? 30 : 1;
    t.EveryType = kind == "30 min" ? "minute(s)" : "day(s)";
    t.SkipIfMissed = n.skipIfMissed;
    t.NoHistory = 1;
    EXPECT_NE(addTask(t), 0);
  }
  std::map<std::string, std::vector<std::string>> runs;
  services().showReminder = [&runs](const ReminderText& r) {
    const int32_t cs = rt::CLOCK() - 1;
    char hhmm[16];  // room for any clock value, not only a time of day
    std::snprintf(hhmm, sizeof hhmm, "%02d:%02d", cs / 360000, cs / 6000 % 60);
    runs[r.title].push_back(hhmm);
  };
  for (int64_t s = fromUtc; s <= toUtc; s += 60) {
    int32_t date = 0, time = 0;
    rt::fromUnixTime(s, date, time);
    rt::setTestClock(date, time);
    for (int i = 0; i < 50; ++i) {  // a tick after a performed task comes at once
      const int before = runnerState().RefreshPending;
      FindNextTask();
      if (runnerState().RefreshPending == before) break;
    }
  }
  std::vector<std::string> overdue;
  for (const auto& [label, text] : logLines())
    if (label == "Overdue task skipped") overdue.push_back(text);
  for (const NightTask& n : tasks) {
    SCOPED_TRACE(n.description);
    EXPECT_EQ(runs[n.description], n.runs);
    EXPECT_EQ(std::count(overdue.begin(), overdue.end(), n.description), n.skippedOverdue ? 1 : 0);
  }
}

int64_t utc(int y, int mo, int d, int h) {
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  return int64_t(timegm(&tm));
}

// Each task in both forms: without and with skip-if-missed, which must not see an hour's lateness
// in a jump of the clock.
std::vector<NightTask> bothWays(std::vector<NightTask> tasks) {
  std::vector<NightTask> out;
  for (NightTask t : tasks) {
    out.push_back(t);
    if (t.skippedOverdue) continue;
    t.skipIfMissed = true;
    t.description += " skip";
    out.push_back(t);
  }
  return out;
}

TEST_F(RunnerOverClockChange, SpringForwardRunsEachOccurrenceOnceAndSkipsNoneForTheJump) {
  // 28 March 2027: at 02:00 the clock shows 03:00 (01:00 UTC). From 00:00 to 05:00 local, both included.
  const int32_t day = ymd(2027, 3, 28);
  runNight(day, utc(2027, 3, 27, 23), utc(2027, 3, 28, 3),
           bothWays({
               {"daily 01:30", "daily", 0, 1, 30, false, {"01:30"}},
               {"daily 01:59", "daily", 0, 1, 59, false, {"01:59"}},
               {"daily 02:00 (missing)", "daily", 0, 2, 0, false, {"03:00"}},
               {"daily 02:30 (missing)", "daily", 0, 2, 30, false, {"03:00"}},
               {"daily 03:00", "daily", 0, 3, 0, false, {"03:00"}},
               {"daily 03:30", "daily", 0, 3, 30, false, {"03:30"}},
               {"once 02:30 (missing)", "once", 0, 2, 30, false, {"03:00"}},
               {"once 03:05", "once", 0, 3, 5, false, {"03:05"}},
               // 02:00 and 02:30 are not shown by the clock: their run is the one at 03:00.
               {"30 min from 01:00", "30 min", 0, 1, 0, false, {"01:00", "01:30", "03:00", "03:30", "04:00", "04:30", "05:00"}},
               {"30 min from 02:30", "30 min", 0, 2, 30, false, {"03:00", "03:30", "04:00", "04:30", "05:00"}},
               {"once the evening before", "once", -1, 23, 0, true, {}, true},
           }));
}

TEST_F(RunnerOverClockChange, FallBackRunsEachOccurrenceOnceNotAgainInTheRepeatedHour) {
  // 31 October 2027: at 03:00 the clock shows 02:00 again (01:00 UTC). From 00:00 to 05:00 local, both
  // included.
  const int32_t day = ymd(2027, 10, 31);
  runNight(day, utc(2027, 10, 30, 22), utc(2027, 10, 31, 4),
           bothWays({
               {"daily 01:30", "daily", 0, 1, 30, false, {"01:30"}},
               {"daily 02:00 (repeated)", "daily", 0, 2, 0, false, {"02:00"}},
               {"daily 02:30 (repeated)", "daily", 0, 2, 30, false, {"02:30"}},
               {"daily 02:59 (repeated)", "daily", 0, 2, 59, false, {"02:59"}},
               {"daily 03:00", "daily", 0, 3, 0, false, {"03:00"}},
               {"once 02:30 (repeated)", "once", 0, 2, 30, false, {"02:30"}},
               {"30 min from 01:00", "30 min", 0, 1, 0, false,
                {"01:00", "01:30", "02:00", "02:30", "03:00", "03:30", "04:00", "04:30", "05:00"}},
               {"30 min from 02:30", "30 min", 0, 2, 30, false, {"02:30", "03:00", "03:30", "04:00", "04:30", "05:00"}},
               {"once the evening before", "once", -1, 23, 0, true, {}, true},
           }));
}

}  // namespace
}  // namespace ov::scheduler::testing
