// The tick: when the runner looks at the schedule, and the clock-forward warning.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "datalib/date_string_functions.h"
#include "datalib/globals.h"
#include "datalib/runs_kept.h"
#include "platform/files/error_class.h"
#include "platform/files/file.h"
#include "platform/rt/picture.h"
#include "platform/ui/error_messages.h"
#include "platform/ui/host.h"
#include "platform/ui/testing/scripted_host.h"
#include "scheduler/globals.h"
#include "scheduler/program_runner.h"
#include "scheduler/runner.h"
#include "scheduler/runs_kept.h"
#include "scheduler/script_queue.h"
#include "scheduler/services.h"
#include "scheduler/task_items.h"
#include "scheduler/temp_script_execution.h"
#include "scheduler/tests/data_fixture.h"
#include "scheduler/tests/test_tasks.h"
#include "scheduler/tick.h"

namespace ov::scheduler::testing {
namespace {

class Tick : public DataFixture {
 protected:
  void SetUp() override {
    DataFixture::SetUp();
    files::PRODUCTNAME = "Orvane 2003";
    files::TASK.HISTORYEXPIRES = 0;
    tickState() = TickState{};
    runnerState() = RunnerState{};
    tickFrame() = TickFrame{};
    runnerFrame() = RunnerFrame{};
    // An empty schedule: every look-up of the runner sets the tray tip to the bare product name.
    runnerFrame().setTrayTip = [this](std::string_view tip) { lookUps += tip == "Orvane 2003"; };
    tickFrame().warn = [this](std::string_view text, std::string_view) { warnings.emplace_back(text); };
    tickFrame().startBackup = [this] { ++backups; };
  }
  void TearDown() override {
    tickFrame() = TickFrame{};
    runnerFrame() = RunnerFrame{};
    DataFixture::TearDown();
  }
  int lookUps = 0, backups = 0;
  std::vector<std::string> warnings;
};

TEST_F(Tick, RunnerLooksOnEveryThirdTickWithoutAWatchOnlyWhenDueWithOne) {
  struct Case {
    const char* name;
    bool watching;
    std::vector<int> lookedOn;  // ticks 1..9 on which the runner looked
  };
  const Case cases[] = {
      {"no change notification: first tick and every third", false, {1, 3, 6, 9}},
      {"a change notification: first tick and when due", true, {1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tickState() = TickState{};
    runnerState() = RunnerState{};
    rt::setTestClock(ymd(2024, 3, 10), at(10, 0));
    tickState().LastSeenDate = rt::TODAY();
    tickFrame().hasChangeNotification = [&] { return c.watching; };
    tickFrame().dataFolderChanged = [] { return false; };
    std::vector<int> looked;
    for (int tick = 1; tick <= 9; ++tick) {
      const int before = lookUps;
      MainTimerTick();
      if (lookUps != before) looked.push_back(tick);
      rt::advanceTestClock(100);
    }
    EXPECT_EQ(looked, c.lookedOn);
  }
  // The empty schedule set the next look one minute after the first; then the runner looks again.
  const int before = lookUps;
  rt::advanceTestClock(6000);
  tickFrame().hasChangeNotification = [] { return true; };
  MainTimerTick();
  EXPECT_EQ(lookUps, before + 1);
}

TEST_F(Tick, ChangeInTheDataFolderBringsTheLookForward) {
  rt::setTestClock(ymd(2024, 3, 10), at(10, 0));
  tickState().LastSeenDate = rt::TODAY();
  bool changed = false;
  tickFrame().hasChangeNotification = [] { return true; };
  tickFrame().dataFolderChanged = [&] { return std::exchange(changed, false); };
  MainTimerTick();  // first tick: looks
  MainTimerTick();
  EXPECT_EQ(lookUps, 1);
  changed = true;
  MainTimerTick();  // the change moves the look to one second ahead: within this minute
  EXPECT_EQ(lookUps, 2);
  MainTimerTick();
  EXPECT_EQ(lookUps, 2);
}

TEST_F(Tick, ClockMovedForwardFourDaysWarnsOnceButDaysOfRunningDoNot) {
  struct Case {
    const char* name;
    std::vector<int> days;  // the dates of successive ticks, as days after the start
    int warnings;
  };
  const Case cases[] = {
      {"forward by exactly 3 days: nothing", {3, 3}, 0},
      {"forward by 4 days: warned once", {4, 4, 5}, 1},
      {"running for five days, a tick each day: nothing", {1, 2, 3, 4, 5}, 0},
      {"set back a week: nothing", {-7}, 0},
  };
  const int32_t start = ymd(2024, 3, 10);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    warnings.clear();
    backups = 0;
    tickState().LastSeenDate = start;
    for (int day : c.days) {
      rt::setTestClock(start + day, at(12, 0));
      ClockForwardCheck();
    }
    EXPECT_EQ(int(warnings.size()), c.warnings);
    EXPECT_EQ(backups, c.warnings);
  }
}

// The scheduler's own loop, tick by tick, while the local clock moves on with time (a tick every
// 30 seconds) and is set to another reading now and then: forward across a suspend or by hand,
// back by hand, or by the time zone's own change. Each row lists, in order, the warnings, the
// day-change broadcasts and the reminders shown with the clock's reading, and then the history
// kept of the runs and the event log's lines.
TEST_F(Tick, TheRunnerFollowsAClockThatJumps) {
  struct Jump {
    int32_t date, time;  // the reading at which the clock is set
    int64_t seconds;     // by how much
  };
  struct Row {
    const char* name;
    const char* tz;
    std::vector<ScheduleRecord> tasks;
    int32_t fromDate, fromTime, toDate, toTime;  // the readings watched
    std::vector<Jump> jumps;
    int32_t skipIfDaysPassed;
    std::vector<std::string> events;
    std::vector<std::string> history;  // descriptions of the history copies
    std::vector<std::string> log{};    // event-log lines, "label: text"
  };
  auto named = [](ScheduleRecord t, const char* name) {
    t.ID = 0;
    t.Description = name;
    t.TaskType = "Display Message";
    t.Message = "Due";
    return t;
  };
  const int32_t jun1 = ymd(2027, 6, 1), jun2 = jun1 + 1, jun6 = jun1 + 5;
  const std::vector<ScheduleRecord> daysOff = {named(custom(1, "day(s)", jun2, at(10, 0)), "Daily"),
                                               named(custom(1, "hour(s)", jun1, at(11, 0)), "Hourly"),
                                               named(task("Once", jun2, at(12, 0)), "Once")};
  std::vector<ScheduleRecord> daysOffSkippedLate = daysOff;
  for (ScheduleRecord& t : daysOffSkippedLate) t.SkipIfMissed = 1;
  const Row rows[] = {
      // Five days forward: the warning comes before any task runs (it offers the user the chance to
      // set the date back first). Within the days allowed each missed task runs once, not once per
      // occurrence missed, and goes on from now.
      {"forward five days, a week allowed", "UTC", daysOff, jun1, at(10, 5), jun6, at(12, 1),
       {{jun1, at(10, 10), 5 * 86400}}, 7,
       {"warning", "Hourly 06-06 10:10", "Daily 06-06 10:10", "Once 06-06 10:11", "day change", "Hourly 06-06 11:00",
        "Hourly 06-06 12:00"},
       {"Daily", "Hourly", "Hourly", "Hourly", "Once"}},
      // Beyond the day allowed a missed task is passed over without a word, its history marked.
      {"forward five days, a day allowed", "UTC", daysOff, jun1, at(10, 5), jun6, at(12, 1),
       {{jun1, at(10, 10), 5 * 86400}}, 0, {"warning", "day change", "Hourly 06-06 11:00", "Hourly 06-06 12:00"},
       {"(Skipped) Daily", "(Skipped) Hourly", "(Skipped) Once", "Hourly", "Hourly"}},
      // Tasks that skip late starts say so in the log. A recurring one comes back to today's first
      // occurrence (so that one due a moment ago still runs), here skipped too, being long gone.
      {"forward five days, late starts skipped", "UTC", daysOffSkippedLate, jun1, at(10, 5), jun6, at(12, 1),
       {{jun1, at(10, 10), 5 * 86400}}, 7, {"warning", "day change", "Hourly 06-06 11:00", "Hourly 06-06 12:00"},
       {"(Skipped) Daily", "(Skipped) Daily", "(Skipped) Hourly", "(Skipped) Hourly", "(Skipped) Once", "Hourly",
        "Hourly"},
       {"Overdue task skipped: Hourly", "Overdue task skipped: Daily", "Overdue task skipped: Once",
        "Overdue task skipped: Hourly", "Overdue task skipped: Daily"}},
      // Set back a day after it ran: the occurrence it ran for does not come again, the next one is
      // not lost.
      {"daily, set back a day after its run", "UTC", {named(custom(1, "day(s)", jun2, at(10, 0)), "Daily")}, jun2,
       at(9, 58), jun2 + 1, at(10, 1), {{jun2, at(10, 30), -86400}}, 0,
       {"Daily 06-02 10:00", "day change", "day change", "day change", "Daily 06-03 10:00"}, {"Daily", "Daily"}},
      // Asleep over midnight: the day changes, and the morning's task missed by an hour runs at once.
      {"asleep from 22:00 to 07:00", "UTC", {named(custom(1, "day(s)", jun2, at(6, 0)), "Morning")}, jun1, at(21, 55),
       jun2, at(7, 35), {{jun1, at(22, 0), 9 * 3600}}, 0, {"Morning 06-02 07:00", "day change"}, {"Morning"}},
      // The time zone's own changes while it runs: an hour shown twice runs nothing twice; a time of
      // the hour skipped runs when the clock shows the next.
      {"autumn change while running", "Europe/Berlin",
       {named(custom(1, "hour(s)", ymd(2027, 10, 31), at(1, 0)), "Hourly"),
        named(custom(1, "day(s)", ymd(2027, 10, 31), at(2, 30)), "Daily")},
       ymd(2027, 10, 31), at(0, 55), ymd(2027, 10, 31), at(4, 1), {}, 0,
       {"Hourly 10-31 01:00", "Hourly 10-31 02:00", "Daily 10-31 02:30", "Hourly 10-31 03:00", "Hourly 10-31 04:00"},
       {"Daily", "Hourly", "Hourly", "Hourly", "Hourly"}},
      {"spring change while running", "Europe/Berlin", {named(custom(1, "day(s)", ymd(2027, 3, 28), at(2, 30)), "Daily")},
       ymd(2027, 3, 28), at(1, 55), ymd(2027, 3, 28), at(3, 5), {}, 0, {"Daily 03-28 03:00"}, {"Daily"}},
  };

  std::optional<std::string> savedTz;
  if (const char* tz = std::getenv("TZ")) savedTz = tz;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TearDown();
    SetUp();
    setenv("TZ", row.tz, 1);
    tzset();
    files::TASK.SKIPIFDAYSPASSED = row.skipIfDaysPassed;
    std::vector<std::string> events;
    auto reading = [] {
      char buf[16];
      const int32_t t = rt::CLOCK() - 1;
      std::snprintf(buf, sizeof buf, "%02d-%02d %02d:%02d", rt::MONTH(rt::TODAY()), rt::DAY(rt::TODAY()), t / 360000,
                    t / 6000 % 60);
      return std::string(buf);
    };
    services().showReminder = [&](const ReminderText& r) { events.push_back(r.title + " " + reading()); };
    tickFrame().warn = [&](std::string_view, std::string_view) { events.emplace_back("warning"); };
    tickFrame().broadcastDayChange = [&] { events.emplace_back("day change"); };
    tickFrame().hasChangeNotification = [] { return true; };
    tickFrame().dataFolderChanged = [] { return false; };
    for (const ScheduleRecord& t : row.tasks) addTask(t);

    int64_t s = rt::toUnixTime(row.fromDate, row.fromTime);
    const int64_t end = rt::toUnixTime(row.toDate, row.toTime);
    std::vector<Jump> jumps = row.jumps;
    int32_t date = 0, time = 0;
    rt::fromUnixTime(s, date, time);
    rt::setTestClock(date, time);
    tickState().LastSeenDate = tickState().startupDay = date;
    for (int guard = 0; guard < 20000 && s <= end; ++guard) {
      MainTimerTick();
      s += 30;
      rt::fromUnixTime(s, date, time);
      if (!jumps.empty() && files::COMPAREDATE(date, time, jumps.front().date, jumps.front().time) >= 0) {
        s += jumps.front().seconds;
        jumps.erase(jumps.begin());
        rt::fromUnixTime(s, date, time);
      }
      rt::setTestClock(date, time);
    }
    EXPECT_EQ(events, row.events);
    std::vector<std::string> history;
    for (const files::ScheduleRec& t : storedTasks())
      if (t.Completed) history.push_back(t.Description.str());
    std::sort(history.begin(), history.end());
    EXPECT_EQ(history, row.history);
    std::vector<std::string> log;
    for (const auto& [label, text] : logLines()) log.push_back(label + ": " + text);
    EXPECT_EQ(log, row.log);
  }
  if (savedTz)
    setenv("TZ", savedTz->c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
  files::TASK.SKIPIFDAYSPASSED = 0;
}

TEST_F(Tick, RefreshIsBroadcastOnEvenTicksWhenPending) {
  rt::setTestClock(ymd(2024, 3, 10), at(10, 0));
  tickState().LastSeenDate = rt::TODAY();
  int broadcasts = 0;
  tickFrame().broadcastRefresh = [&] { ++broadcasts; };
  MainTimerTick();
  runnerState().RefreshPending = 2;
  MainTimerTick();
  MainTimerTick();
  MainTimerTick();
  EXPECT_EQ(broadcasts, 1);
  EXPECT_EQ(runnerState().RefreshPending, 0);
}

TEST_F(Tick, MinimisingFollowsTheTraySettingOnceEverySixtyTicks) {
  rt::setTestClock(ymd(2024, 3, 10), at(10, 0));
  tickState().LastSeenDate = rt::TODAY();
  std::vector<std::string> calls;
  tickFrame().allowMinimize = [&] { calls.emplace_back("allow"); };
  tickFrame().disallowMinimize = [&] { calls.emplace_back("disallow"); };
  files::GLO.NOTRAY = 1;
  for (int i = 0; i < 60; ++i) MainTimerTick();
  EXPECT_TRUE(calls.empty()) << "set-up applied the setting already";
  MainTimerTick();
  EXPECT_EQ(calls, (std::vector<std::string>{"allow"}));
  files::GLO.NOTRAY = 0;  // changed in Options: no restart needed
  for (int i = 0; i < 60; ++i) MainTimerTick();
  EXPECT_EQ(calls, (std::vector<std::string>{"allow", "disallow"}));
  files::GLO.NOTRAY = 2;  // neither: nothing changes
  for (int i = 0; i < 60; ++i) MainTimerTick();
  EXPECT_EQ(calls.size(), 2u);
  files::GLO.NOTRAY = 0;
}

// While a script runs, zone 2 names the first waiting step: its action, what it does, and when.
TEST_F(Tick, ZoneTwoShowsTheWaitingStepWithItsStatusText) {
  files::FORMAT.TIME = "t1b";
  struct Case { const char* name; const char* action; const char* command; int32_t time; const char* want; };
  const Case cases[] = {
      {"a step with a description", "Comment", "check the backup", at(17, 30), "Comment check the backup 17:30"},
      {"a step without one", "**End**", "", at(9, 5), "**End**  9:05"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptEntry head{};
    head.RECORD.Action = c.action;
    head.RECORD.Command = c.command;
    head.TIME = c.time;
    EXPECT_EQ(scriptStepStatus(head), c.want);
  }
  files::FORMAT.TIME = "";
}

// The status bar's weekday is in the language its date is written in.
TEST_F(Tick, TheStatusDateNamesTheWeekdayInTheDatesLanguage) {
  const rt::SystemFormats saved = rt::systemFormats();
  const int32_t tuesday = ymd(2026, 12, 15);
  rt::setSystemFormats(rt::systemFormatsFromLocale("C"));
  EXPECT_EQ(statusDate(tuesday).rfind("Tuesday, ", 0), 0u) << statusDate(tuesday);
  rt::setSystemFormats(rt::systemFormatsFromLocale("de_DE.UTF-8"));
  EXPECT_EQ(statusDate(tuesday), "Dienstag, 15.12.2026") << "de_DE.UTF-8 is generated by the set-up";
  rt::setSystemFormats(saved);
}

TEST_F(Tick, AStatusBarNoteShowsForOneTickEvenWhileAScriptRuns) {
  rt::setTestClock(ymd(2024, 3, 10), at(10, 0));
  tickState().LastSeenDate = rt::TODAY();
  std::vector<std::string> shown;  // what status zone 2 showed, tick by tick
  tickFrame().setStatus = [&](int zone, std::string_view text) {
    if (zone == 2) shown.emplace_back(text);
  };
  tickFrame().queuedScripts = [] { return 1; };
  tickFrame().shownScriptStep = [] { return std::string("Send Email"); };
  StatusBarNote = "Sending Email...";
  MainTimerTick();
  EXPECT_EQ(shown, std::vector<std::string>{"Sending Email..."});
  EXPECT_TRUE(StatusBarNote.isBlank());
  shown.clear();
  rt::advanceTestClock(100);
  MainTimerTick();
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown.back(), "Send Email");
}

// The working icon: its idle frames turn one a tick while the scheduler runs, the script frames
// take over while a script runs, and nothing shows while the scheduler is off with no script.
TEST_F(Tick, TheWorkingIconFollowsTheSchedulerAndTheScriptQueue) {
  rt::setTestClock(ymd(2024, 3, 10), at(10, 0));
  tickState().LastSeenDate = rt::TODAY();
  SchedulerActive = 1;
  int queued = 0;
  std::vector<std::string> icons;
  tickFrame().queuedScripts = [&] { return queued; };
  tickFrame().setWorkingIcon = [&](std::string_view icon) { icons.emplace_back(icon); };
  for (int i = 0; i < 8; ++i) MainTimerTick();
  EXPECT_EQ(icons, (std::vector<std::string>{"~wrka.ico", "~wrkb.ico", "~wrkc.ico", "~wrkd.ico", "~wrke.ico",
                                             "~wrkf.ico", "~wrkg.ico", "~wrka.ico"}));

  const struct {
    bool active;
    int queued;
    uint8_t runByHand;
    const char* icon;
  } cases[] = {
      {true, 1, 0, "~wrkbs.ico"},   // a queued script runs
      {true, 0, 0, "~wrkc.ico"},    // back to idle once the queue is empty
      {false, 0, 0, "~blank.ico"},  // off, nothing queued
      {false, 1, 0, "~blank.ico"},  // off: a scheduled script waits
      {false, 1, 1, "~wrkfs.ico"},  // off, but run by hand from a list
  };
  for (const auto& c : cases) {
    SchedulerActive = c.active ? 1 : 0;
    queued = c.queued;
    TempScriptExecution() = c.runByHand;
    icons.clear();
    MainTimerTick();
    ASSERT_EQ(icons.size(), 1u);
    EXPECT_EQ(icons.back(), c.icon) << "active " << c.active << ", queued " << c.queued << ", by hand "
                                    << int(c.runByHand);
  }
  TempScriptExecution() = 0;
  SchedulerActive = 1;
}

TEST_F(Tick, WhileInactiveOnlyAScriptRunByHandTakesItsSteps) {
  rt::setTestClock(ymd(2024, 3, 10), at(10, 0));
  tickState().LastSeenDate = rt::TODAY();
  SchedulerActive = 0;
  int queued = 2, steps = 0;
  std::string marker = "?";
  tickFrame().setStatus = [&](int zone, std::string_view text) {
    if (zone == 1) marker = text;
  };
  tickFrame().queuedScripts = [&] { return queued; };
  tickFrame().scriptStep = [&] { ++steps, --queued; };

  std::string tray;
  tickFrame().setTrayIcon = [&](std::string_view icon) { tray = icon; };
  std::vector<bool> stopCommand;
  tickFrame().scriptsRunning = [&](bool running) { stopCommand.push_back(running); };

  TempScriptExecution() = 0;
  MainTimerTick();
  EXPECT_EQ(steps, 0) << "a script the schedule queued waits while inactive";
  EXPECT_EQ(tray, "trayoff");

  TempScriptExecution() = 1;  // the task lists' Execute
  MainTimerTick();
  EXPECT_EQ(marker, "*") << "the status bar marks the running script";
  EXPECT_EQ(tray, "traybusy_ico");
  MainTimerTick();
  EXPECT_EQ(steps, 2);
  EXPECT_EQ(tray, "traybus2_ico") << "the busy picture alternates";
  MainTimerTick();
  EXPECT_EQ(TempScriptExecution(), 0) << "cleared once the queue is empty";
  EXPECT_EQ(marker, "");
  EXPECT_EQ(tray, "trayoff");
  EXPECT_EQ(stopCommand, (std::vector<bool>{true, false})) << "stop-scripts is offered only while one runs";
  queued = 1;
  MainTimerTick();
  EXPECT_EQ(steps, 2) << "the next script waits again";
  SchedulerActive = 1;
  MainTimerTick();
  EXPECT_EQ(tray, "traybusy_ico");
  queued = 0;
  MainTimerTick();
  EXPECT_EQ(tray, "tray_ico");
}

// The program as a new process has it after Start Again or a new start: its data files closed,
// its state and what it held in memory of the runs gone; the ticks go on from the clock as it is.
void startAnew() {
  for (db::FileManager* m : files::fileManagers())
    while (m->openCount() > 0) (void)m->Close();
  for (db::File* f : files::dataFiles()) (void)f->close();
  tickState() = TickState{};
  runnerState() = RunnerState{};
  forgetRunsKept();
  tickState().LastSeenDate = rt::TODAY();
  tickState().startupDay = rt::TODAY();
}

// A copy of the data file taken whole (what the journal beside it holds is in it).
void copyDataFile(const std::filesystem::path& data, const std::filesystem::path& copy) {
  std::string detail;
  const std::string owner = files::CONFIGURATION.decl().owner ? files::CONFIGURATION.decl().owner() : "";
  ASSERT_EQ(db::copyStorageFile(data.string(), owner, copy.string(), detail), db::StorageCopy::Made) << detail;
}

// The copy's bytes written over the data file, as `cp` does.
void writeOver(const std::filesystem::path& copy, const std::filesystem::path& data) {
  std::ifstream in(copy, std::ios::binary);
  std::ofstream out(data, std::ios::binary | std::ios::trunc);
  out << in.rdbuf();
}

// A task due every minute and a one-time reminder run at 21:03:00; a second later the user writes
// an older copy of the data file (taken before those runs) over the live one and answers Start
// Again. The copy has both tasks standing at 21:03 as if nothing had run: neither runs again, then
// or after a new start on the copy written over once more with the program ended; the recurring
// task runs at 21:04 as it should. The question names the runs made. A task the user set back to
// 21:03 in the copy after the runs runs as set.
TEST_F(Tick, AnOccurrenceRunsOnceWhateverBecomesOfTheDataFile) {
  const int32_t day = ymd(2026, 12, 16);
  const std::filesystem::path data = dir() / "RO97.ZEZ", copy = dir() / "older RO97.ZEZ";
  std::vector<std::string> runs;
  auto reading = [] {
    char buf[16];
    const int32_t t = rt::CLOCK() - 1;
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", t / 360000, t / 6000 % 60, t / 100 % 60);
    return std::string(buf);
  };
  services().showReminder = [&](const ReminderText& r) { runs.push_back(r.title + " " + reading()); };
  services().runTaskProgram = [&](int32_t, std::string_view command, std::string_view) {
    runs.push_back(std::string(command) + " " + reading());
    return 0;
  };
  rt::setTestClock(day, at(21, 0));
  ScheduleRecord backup = custom(1, "minute(s)", day, at(21, 3));
  backup.ID = 0;
  backup.Description = "Backup";
  backup.TaskType = "Run Program";
  backup.Command = "backup.sh";
  backup.LastChangeDate = day;
  backup.LastChangeTime = at(21, 0);
  const int32_t backupId = addTask(backup);
  ScheduleRecord tea = task("Once", day, at(21, 3));
  tea.ID = 0;
  tea.Description = "Tea";
  tea.TaskType = "Display Message";
  tea.LastChangeDate = day;
  tea.LastChangeTime = at(21, 0);
  const int32_t teaId = addTask(tea);
  copyDataFile(data, copy);

  auto ticksTo = [](int32_t time) {  // a tick a second
    while (rt::CLOCK() <= time) {
      MainTimerTick();
      rt::advanceTestClock(100);
    }
  };
  rt::setTestClock(day, at(21, 2, 55));
  tickState().LastSeenDate = day;
  tickState().startupDay = day;
  ASSERT_EQ(files::Access_SCHEDULE.Open(), rt::Err::None);  // the frame's files stay open
  ticksTo(at(21, 3, 5));
  EXPECT_EQ(runs, (std::vector<std::string>{"backup.sh 21:03:00", "Tea 21:03:01"}));
  writeOver(copy, data);
  {
    ui::test::ScriptedHost host;
    host.expectMessageLeftOpen("Data File Replaced");
    ticksTo(at(21, 3, 8));
    ASSERT_EQ(host.messages().size(), 1u);
    const std::string asked = host.messages()[0].text;
    EXPECT_NE(asked.find("Tasks run already are not run again, whatever that file holds (Backup 21:03, Tea 21:03)"),
              std::string::npos)
        << asked;
  }

  // Start Again: the ticks to 21:04:10.
  startAnew();
  ticksTo(at(21, 4, 10));
  EXPECT_EQ(runs, (std::vector<std::string>{"backup.sh 21:03:00", "Tea 21:03:01", "backup.sh 21:04:00"}));
  EXPECT_EQ(storedTask(backupId).Date, day);
  EXPECT_EQ(storedTask(backupId).Time, at(21, 5));
  EXPECT_TRUE(storedTask(teaId).Completed);
  EXPECT_EQ(storedTask(teaId).LastRunTime, at(21, 3, 1)) << "the task knows when it ran";

  // The program ended, the copy written over again, a new start at 21:04:30. The user sets Tea back
  // to 21:03 in it: that one runs, as set.
  startAnew();
  for (const char* journal : {"-wal", "-shm"}) std::filesystem::remove(data.string() + journal);
  writeOver(copy, data);
  rt::setTestClock(day, at(21, 4, 30));
  ScheduleRecord setBack = storedTask(teaId);
  setBack.Description = "Tea again";
  setBack.LastChangeDate = day;
  setBack.LastChangeTime = at(21, 4, 30);
  updateTask(setBack);
  ticksTo(at(21, 4, 40));
  EXPECT_EQ(runs, (std::vector<std::string>{"backup.sh 21:03:00", "Tea 21:03:01", "backup.sh 21:04:00",
                                            "Tea again 21:04:31"}));
  EXPECT_EQ(storedTask(backupId).Time, at(21, 5)) << "moved on without running";
  int notAgain = 0;
  for (const auto& [label, text] : logLines()) notAgain += label == "Not run again";
  EXPECT_EQ(notAgain, 3) << "Backup and Tea after Start Again, Backup after the new start";
}

// An advance warning falling due while the tasks are held for a replaced data file waits with
// them; after Start Again it comes once, and not again when its task runs.
TEST_F(Tick, AWarningHeldForAReplacedFileComesOnceAfterStartAgain) {
  const int32_t day = ymd(2026, 12, 16);
  const std::filesystem::path data = dir() / "RO97.ZEZ", copy = dir() / "older RO97.ZEZ";
  std::vector<std::string> runs;
  services().showReminder = [&](const ReminderText& r) { runs.push_back(r.title); };
  rt::setTestClock(day, at(9, 0));
  ScheduleRecord meeting = custom(1, "day(s)", day, at(9, 10));
  meeting.ID = 0;
  meeting.Description = "Meeting";
  meeting.TaskType = "Display Message";
  meeting.Message = "Room 4";
  meeting.AdvanceWarnDate = day;
  meeting.AdvanceWarnTime = at(9, 3);
  addTask(meeting);
  copyDataFile(data, copy);
  tickState().LastSeenDate = day;
  tickState().startupDay = day;
  ASSERT_EQ(files::Access_SCHEDULE.Open(), rt::Err::None);
  MainTimerTick();
  writeOver(copy, data);
  {
    ui::test::ScriptedHost host;
    host.expectMessageLeftOpen("Data File Replaced");
    for (int n = 0; n < 60; ++n) {  // 09:00 to 09:05, the warning's minute among them
      MainTimerTick();
      rt::advanceTestClock(500);
    }
    EXPECT_EQ(host.openBoxes(), std::vector<std::string>{"Data File Replaced"}) << "the warning waits";
  }
  startAnew();
  ui::test::ScriptedHost host;
  host.expectMessageLeftOpen("Advanced Warning: Meeting");
  AdvanceNoticesInSlices sliced;
  for (int n = 0; n < 120; ++n) {  // 09:05 to 09:15, the notices shown a slice after each tick
    MainTimerTick();
    while (TickNoticeStep()) {
    }
    rt::advanceTestClock(500);
  }
  EXPECT_EQ(runs, std::vector<std::string>{"Meeting"});
  EXPECT_EQ(host.openBoxes(), std::vector<std::string>{"Advanced Warning: Meeting"});
  EXPECT_EQ(host.messages().size(), 1u) << "the warning came once";
}

// The data file replaced under the running program by a file of another kind, then again and
// again (a folder kept in step by a sync tool): one question, naming the file, left open across
// the ticks; zone 2 says that tasks are held and why, and the task falling due meanwhile does not
// run. The answer goes to the frame: start again, or quit (as the title bar's close does).
TEST_F(Tick, ADataFileReplacedWhileOpenAsksOnceAndHoldsTasks) {
  struct Case {
    const char* name;
    int answer;
    const char* chosen;
  };
  const Case kCases[] = {{"Start Again", 1, "start again"}, {"Quit", 2, "quit"}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    const int32_t day = ymd(2024, 3, 10);
    std::vector<std::string> performed, chosen;
    services().showReminder = [&](const ReminderText& r) { performed.push_back(r.title); };
    ScheduleRecord tea = task("Once", day, at(10, 1));
    tea.ID = 0;
    tea.Description = "Tea";
    tea.TaskType = "Display Message";
    addTask(tea);
    std::string zone2;
    tickFrame().setStatus = [&](int zone, std::string_view text) {
      if (zone == 2) zone2 = text;
    };
    tickFrame().startAgain = [&] { chosen.emplace_back("start again"); };
    tickFrame().quit = [&] { chosen.emplace_back("quit"); };
    rt::setTestClock(day, at(10, 0));
    tickState().LastSeenDate = day;
    tickState().startupDay = day;
    ASSERT_EQ(files::Access_SCHEDULE.Open(), rt::Err::None);
    MainTimerTick();
    EXPECT_EQ(zone2, "Next: Tea");

    ui::test::ScriptedHost host;
    host.expectMessageLeftOpen("Data File Replaced");
    const std::string file = (dir() / "RO97.ZEZ").string();
    for (int n = 0; n < 5; ++n) {  // replaced every second, the tick looking each time
      { std::ofstream(dir() / "other") << "a file from somewhere else, copy " << n << "\n"; }
      ASSERT_EQ(std::rename((dir() / "other").c_str(), file.c_str()), 0);
      MainTimerTick();
      rt::advanceTestClock(100);
    }
    rt::advanceTestClock(6000);  // Tea's minute passes
    for (int n = 0; n < 5; ++n) MainTimerTick();
    ASSERT_EQ(host.messages().size(), 1u) << "one question";
    const std::string asked = host.messages()[0].text;
    EXPECT_NE(asked.find("The data file " + file + " was replaced by another file"), std::string::npos) << asked;
    EXPECT_EQ(host.messages()[0].custom, (std::vector<std::string>{"&Start Again", "&Quit"}));
    EXPECT_EQ(zone2, "Tasks held: RO97.ZEZ was replaced by another file");
    EXPECT_TRUE(performed.empty()) << "no task runs while held";
    EXPECT_TRUE(chosen.empty());
    host.answerOpen("Data File Replaced", c.answer);
    EXPECT_EQ(chosen, std::vector<std::string>{c.chosen});
    std::ifstream in(file);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "a file from somewhere else, copy 4\n");
  }
}

// An advance warning falling due on a data file replaced by a copy of itself while the tick's file
// stays open and readable: the warning waits with the tasks, whose file it is (shown now, with no
// mark stored, it would come again from the file the program starts again on). No error box
// comes about a mark (the error manager shows its boxes here, so one would be an unexpected
// prompt), and nothing is logged about one.
TEST_F(Tick, AWarningOfTheReplacedFileWaitsWithItsTasks) {
  const int32_t day = ymd(2026, 12, 15);
  ScheduleRecord meeting = custom(1, "day(s)", day, at(12, 45));
  meeting.ID = 0;
  meeting.Description = "Meeting";
  meeting.TaskType = "Display Message";
  meeting.Message = "Room 4";
  meeting.AdvanceWarnDate = day;
  meeting.AdvanceWarnTime = at(12, 42);
  addTask(meeting);
  db::globalErrors().setSink(ui::messageBoxSink());
  struct SinkBack {
    ~SinkBack() { db::globalErrors().setSink({}); }
  } sinkBack;
  rt::setTestClock(day, at(12, 40));
  tickState().LastSeenDate = day;
  tickState().startupDay = day;
  ASSERT_EQ(files::Access_SCHEDULE.Open(), rt::Err::None);
  MainTimerTick();
  const std::string file = (dir() / "RO97.ZEZ").string();
  std::filesystem::copy_file(file, dir() / "x");
  ASSERT_EQ(std::rename((dir() / "x").c_str(), file.c_str()), 0);
  ui::test::ScriptedHost boxes;
  boxes.expectMessageLeftOpen("Data File Replaced");
  for (int n = 0; n < 60; ++n) {  // a tick every 5 seconds from 12:40 to 12:45
    MainTimerTick();
    rt::advanceTestClock(500);
  }
  EXPECT_EQ(boxes.openBoxes(), (std::vector<std::string>{"Data File Replaced"}));
  EXPECT_EQ(boxes.messages().size(), 1u);
  for (const auto& [label, text] : logLines())
    EXPECT_FALSE(text.starts_with("Error marking the advance warning")) << text;
}

// In the frame the notices of a tick's pass are shown one a slice after the tick. A tick that
// comes before the last slice shows those still waiting first, before its own reminder and
// notices; a task edited between the slices gets the notice it was marked with; each warning is
// given once and its mark stored by the pass, in the event log once.
TEST_F(Tick, AdvanceWarningsShownInSlicesKeepTheirOrderAndComeOnce) {
  const int32_t day = ymd(2026, 12, 15);
  auto warned = [&](const char* name, int32_t warnTime) {
    ScheduleRecord t = custom(1, "day(s)", day, at(13, 0));
    t.ID = 0;
    t.Description = name;
    t.TaskType = "Display Message";
    t.Message = "Room 4";
    t.AdvanceWarnDate = day;
    t.AdvanceWarnTime = warnTime;
    return addTask(t);
  };
  warned("First", at(12, 0));
  const int32_t second = warned("Second", at(12, 5));
  warned("Third", at(12, 10));
  rt::setTestClock(day, at(12, 30));
  tickState().LastSeenDate = day;
  tickState().startupDay = day;
  ui::test::ScriptedHost boxes;
  for (const char* title : {"First", "Second", "Third", "Due now", "Fourth"})
    boxes.expectMessageLeftOpen(std::string(title) == "Due now" ? "Due now" : std::string("Advanced Warning: ") + title);
  AdvanceNoticesInSlices sliced;

  MainTimerTick();
  EXPECT_TRUE(boxes.messages().empty()) << "the pass only marks them";
  for (const files::ScheduleRec& t : storedTasks()) EXPECT_EQ(t.AdvanceWarned, 1) << t.Description.str();
  EXPECT_TRUE(TickNoticeStep()) << "two more wait";
  EXPECT_EQ(boxes.messages().size(), 1u);

  // Between the slices: the second task edited, a reminder falling due and another warning passed.
  ScheduleRecord edited = storedTask(second);
  edited.Description = "Second, edited";
  updateTask(edited);
  ScheduleRecord due = custom(1, "day(s)", day, at(12, 30, 30));
  due.ID = 0;
  due.Description = "Due now";
  due.TaskType = "Display Message";
  due.Message = "Due now";
  due.AdvanceWarned = 1;
  addTask(due);
  warned("Fourth", at(12, 20));
  bool changed = true;  // the data folder's change notification of those writes
  tickFrame().hasChangeNotification = [] { return true; };
  tickFrame().dataFolderChanged = [&] { return std::exchange(changed, false); };
  rt::advanceTestClock(6000);
  MainTimerTick();
  EXPECT_EQ(boxes.messages().size(), 4u) << "those waiting, then the reminder; the new notice waits";
  EXPECT_FALSE(TickNoticeStep());
  EXPECT_FALSE(TickNoticeStep()) << "none left";
  for (int n = 0; n < 3; ++n) {
    rt::advanceTestClock(100);
    MainTimerTick();
  }
  EXPECT_FALSE(AdvanceNoticesWaiting());
  std::vector<std::string> titles;
  for (const ui::MessageRequest& m : boxes.messages()) titles.push_back(m.title);
  EXPECT_EQ(titles, (std::vector<std::string>{"Advanced Warning: First", "Advanced Warning: Second",
                                              "Advanced Warning: Third", "Due now", "Advanced Warning: Fourth"}));
  EXPECT_FALSE(boxes.pending());
  int logged = 0;
  for (const auto& [label, text] : logLines()) logged += label == "Advanced Warning";
  EXPECT_EQ(logged, 4);
  for (const files::ScheduleRec& t : storedTasks()) EXPECT_EQ(t.AdvanceWarned, 1) << t.Description.str();
}

// Rows that are no task of their own (a hot key's, a trigger's, the number a task form holds for
// its new task) sort first in the warnings' order, having no warning: they hold back none. The
// warned task gets its notice on its minute, through the tick, and the rows are left as they are.
TEST_F(Tick, HotKeysAndTriggersHoldBackNoAdvanceWarning) {
  const int32_t day = ymd(2026, 12, 15);
  auto other = [&](const char* taskType, const char* description) {
    ScheduleRecord r;
    r.TaskType = taskType;
    r.Description = description;
    r.Command = "N/A";
    return addTask(r);
  };
  const int32_t hotKey = other("Hot Key", "Hot Key Ctrl+Alt+K");
  const int32_t trigger = other("Trigger", "Trigger Window opens");
  const int32_t reserved = other("", "");
  ScheduleRecord meeting = custom(1, "day(s)", day, at(12, 45));
  meeting.ID = 0;
  meeting.Description = "Meeting";
  meeting.TaskType = "Display Message";
  meeting.Message = "Room 4";
  meeting.AdvanceWarnDate = day;
  meeting.AdvanceWarnTime = at(12, 42);
  addTask(meeting);

  ui::test::ScriptedHost boxes;
  boxes.expectMessageLeftOpen("Room 4");
  services().showReminder = [](const ReminderText&) {};
  rt::setTestClock(day, at(12, 40));
  tickState().LastSeenDate = day;
  tickState().startupDay = day;
  std::string noticeAt;
  for (int n = 0; n < 8 && noticeAt.empty(); ++n) {  // a tick every 30 seconds from 12:40
    MainTimerTick();
    if (!boxes.messages().empty()) noticeAt = moment(rt::TODAY(), rt::CLOCK());
    rt::advanceTestClock(3000);
  }
  EXPECT_EQ(noticeAt, moment(day, at(12, 42))) << "the notice comes on its minute";
  ASSERT_EQ(boxes.openBoxes(), std::vector<std::string>{"Advanced Warning: Meeting"});
  for (int32_t id : {hotKey, trigger, reserved}) EXPECT_EQ(storedTask(id).AdvanceWarned, 0) << "left as it is";
}

// The data file replaced under the running program by a copy of itself (a sync tool, a restore by
// hand) while a task runs: that task is performed once, though its run cannot be stored, and the
// tasks due at the same minute are held from the next look on (one question asks about the file),
// rather than performed with nothing stored.
TEST_F(Tick, ATaskWhoseRunCannotBeStoredRunsOnceAndTheRestAreHeld) {
  const int32_t day = ymd(2026, 12, 15);
  const std::string file = (dir() / "RO97.ZEZ").string();
  std::vector<std::string> performed;
  services().showReminder = [&](const ReminderText& r) { performed.push_back(r.title); };
  services().runTaskProgram = [&](int32_t, std::string_view command, std::string_view) {
    performed.emplace_back(command);
    std::filesystem::copy_file(file, dir() / "x");
    EXPECT_EQ(std::rename((dir() / "x").c_str(), file.c_str()), 0);
    return 0;
  };
  ScheduleRecord backup = custom(1, "day(s)", day, at(10, 2));
  backup.ID = 0;
  backup.Description = "Backup";
  backup.TaskType = "Run Program";
  backup.Command = "backup.sh";
  addTask(backup);
  for (const char* name : {"Tea", "Plants"}) {
    ScheduleRecord once = task("Once", day, at(10, 2));
    once.ID = 0;
    once.Description = name;
    once.TaskType = "Display Message";
    once.NoHistory = std::string_view(name) == "Tea";
    addTask(once);
  }
  rt::setTestClock(day, at(10, 0));
  tickState().LastSeenDate = day;
  tickState().startupDay = day;
  ASSERT_EQ(files::Access_SCHEDULE.Open(), rt::Err::None);
  ui::test::ScriptedHost host;
  host.expectMessageLeftOpen("Data File Replaced");
  for (int n = 0; n < 40; ++n) {  // a tick every 5 seconds from 10:00 to 10:03:20
    MainTimerTick();
    rt::advanceTestClock(500);
  }
  EXPECT_EQ(performed, std::vector<std::string>{"backup.sh"}) << "performed once; the others held";
  EXPECT_EQ(host.messages().size(), 1u) << "the replaced file is asked about once";
  EXPECT_EQ(tickState().tasksHeld, "Tasks held: RO97.ZEZ was replaced by another file");
  int failedStores = 0;
  for (const auto& [label, text] : logLines()) failedStores += text.starts_with("Error updating schedule");
  EXPECT_EQ(failedStores, 1) << "the failed store logged once";
}

// A task's question ("Run it now?") left open across the minutes of the others, the tick looking
// every second: each of them runs once, on its minute (a program warned beforehand, a reminder),
// none early and none again, whatever the looks after the question pick up.
TEST_F(Tick, AnOpenQuestionMakesNoOtherTaskRunEarlyOrTwice) {
  for (const char* askedType : {"Display Message", "Both"}) {
    SCOPED_TRACE(askedType);
    TearDown();
    SetUp();
    const int32_t day = ymd(2026, 12, 15);
    std::vector<std::string> events;
    auto reading = [] {
      char buf[16];
      const int32_t t = rt::CLOCK() - 1;
      std::snprintf(buf, sizeof buf, "%02d:%02d", t / 360000, t / 6000 % 60);
      return std::string(buf);
    };
    services().showReminder = [&](const ReminderText& r) { events.push_back(r.title + " " + reading()); };
    services().runTaskProgram = [&](int32_t, std::string_view command, std::string_view) {
      events.push_back("start " + std::string(command) + " " + reading());
      return 0;
    };
    auto once = [](const char* name, int32_t date, int32_t time, const char* type) {
      ScheduleRecord t = task("Once", date, time);
      t.ID = 0;
      t.Description = name;
      t.TaskType = type;
      t.Message = "Due";
      return t;
    };
    ScheduleRecord asked = once("Ask first", day, at(12, 41), askedType);
    asked.UserSkip = 1;
    asked.Command = "asked.sh";
    addTask(asked);
    ScheduleRecord backup = once("Backup", day, at(12, 45), "Run Program");
    backup.Command = "backup.sh";
    backup.AdvanceWarnDate = day;
    backup.AdvanceWarnTime = at(12, 42);
    addTask(backup);
    ScheduleRecord tea = custom(1, "day(s)", day, at(12, 43));
    tea.ID = 0;
    tea.Description = "Tea";
    tea.TaskType = "Display Message";
    addTask(tea);

    ui::test::ScriptedHost boxes;
    boxes.expectMessageLeftOpen("Ask first is due to run.  Run it now?").expectMessageLeftOpen("Command:  backup.sh");
    rt::setTestClock(day, at(12, 40, 50));
    tickState().LastSeenDate = day;
    tickState().startupDay = day;
    for (int n = 0; n < 330; ++n) {  // a tick a second to 12:46:20
      MainTimerTick();
      rt::advanceTestClock(100);
    }
    EXPECT_EQ(events, (std::vector<std::string>{"Tea 12:43", "start backup.sh 12:45"}));
    EXPECT_EQ(boxes.openBoxes(), (std::vector<std::string>{"Confirm Task", "Advanced Warning: Backup"}));
  }
}

// A box that the tick shows holds no task: an advance warning, a program that cannot start, the
// clock set forward and a question about a due task are all left open, by a user away from the
// desk, across the minutes of the other tasks, and each of those runs on its minute. The task asked
// about waits for its answer alone, and then runs or is skipped as answered, however late.
TEST_F(Tick, BoxesLeftOpenHoldNoOtherTask) {
  for (const int answer : {ui::BUTTON::Yes, ui::BUTTON::No}) {
    SCOPED_TRACE(answer == ui::BUTTON::Yes ? "answered Yes" : "answered No");
    TearDown();
    SetUp();
    files::LOG.ACTIVE = 0;  // without the log, a program that cannot start says so in a box
    std::vector<std::string> events;
    auto reading = [] {
      char buf[16];
      const int32_t t = rt::CLOCK() - 1;
      std::snprintf(buf, sizeof buf, "%02d:%02d", t / 360000, t / 6000 % 60);
      return std::string(buf);
    };
    services().showReminder = [&](const ReminderText& r) { events.push_back(r.title + " " + reading()); };
    services().runTaskProgram = [&](int32_t task, std::string_view command, std::string_view path) {
      events.push_back("start " + std::string(command) + " " + reading());
      RunOptions options;
      options.task = task;
      options.folder = std::string(path);
      return int(RunTaskProgram(command, options));
    };
    // As the frame warns: a box.
    tickFrame().warn = [](std::string_view text, std::string_view title) {
      (void)ui::MESSAGE(text, title, ui::Icon::Exclamation);
    };
    tickFrame().startBackup = [] {};
    auto daily = [](const char* name, int32_t date, int32_t time, const char* type) {
      ScheduleRecord t = custom(1, "day(s)", date, time);
      t.ID = 0;
      t.Description = name;
      t.TaskType = type;
      t.Message = "Due";
      return t;
    };
    const int32_t day = ymd(2026, 12, 15);
    ScheduleRecord meeting = daily("Meeting", day, at(5, 45), "Display Message");
    meeting.AdvanceWarnDate = day;
    meeting.AdvanceWarnTime = at(5, 18);
    addTask(meeting);
    ScheduleRecord backup = daily("Backup", day, at(5, 19), "Run Program");
    backup.Command = "no-such-backup-4711";
    addTask(backup);
    ScheduleRecord asked = daily("Ask first", day, at(5, 20), "Display Message");
    asked.UserSkip = 1;
    addTask(asked);

    ui::test::ScriptedHost host;
    host.expectMessageLeftOpen("You have set the system date forward more than 3 days.")
        .expectMessageLeftOpen("Advanced Warning: Meeting")
        .expectMessageLeftOpen("Could not start no-such-backup-4711.")
        .expectMessageLeftOpen("Ask first is due to run.  Run it now?");
    // The clock was set forward four days at 05:17, and the user has gone home.
    rt::setTestClock(day, at(5, 17));
    tickState().LastSeenDate = day - 4;
    tickState().startupDay = day;
    for (int n = 0; n < 80; ++n) {  // a tick every 30 seconds from 05:17 to 05:56
      if (reading() == "05:50" && host.openBoxes().size() == 4) host.answerOpen("Confirm Task", answer);
      MainTimerTick();
      rt::advanceTestClock(3000);
    }
    std::vector<std::string> expected = {"start no-such-backup-4711 05:19", "Meeting 05:45"};
    if (answer == ui::BUTTON::Yes) expected.push_back("Ask first 05:50");
    EXPECT_EQ(events, expected);
    EXPECT_EQ(host.openBoxes(), (std::vector<std::string>{
                                    "Warning", "Advanced Warning: Meeting",
                                    "Error Code 2 FILE NOT FOUND.  CHECK THE TASK/SCRIPT PARAMETERS OR NETWORK CONNECTIONS."}))
        << "the other boxes still wait";
    bool skipped = false;
    for (const files::ScheduleRec& t : storedTasks())
      skipped |= t.Completed && t.Description.str() == "(Skipped) Ask first";
    EXPECT_EQ(skipped, answer == ui::BUTTON::No);
  }
}

}  // namespace
}  // namespace ov::scheduler::testing
