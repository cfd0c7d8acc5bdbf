// The task form driven as a user would, over a temporary data folder: a new task with its
// defaults, the wizards, e-mail tasks and their messages, change, view and delete, the date
// checks, rescheduling and copying with script items, the script page's item positions, a
// cancelled new task, the program chooser, and the frame's commands once the form is registered.
#include "editors/task_form.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "datalib/config.h"
#include "datalib/date_string_functions.h"
#include "dialogs/tests/fixture.h"
#include "editors/register_windows.h"
#include "editors/script_items.h"
#include "editors/user_schedule_form.h"
#include "platform/files/tests/process.h"
#include "platform/rt/ini.h"
#include "platform/rt/paths.h"
#include "platform/rt/picture.h"
#include "platform/rt/text.h"
#include "platform/ui/host.h"
#include "platform/ui/list_control.h"
#include "platform/ui/testing/list_driver.h"
#include "platform/ui/prop.h"
#include "platform/ui/runtime.h"
#include "scheduler/frame_commands.h"
#include "scheduler/program_windows.h"
#include "scheduler/task_items.h"
#include "scheduler/tests/pass_window.h"

using namespace ov;
using files::M_;
using files::SCH;
using files::SCR;
using rt::Err;

namespace {

const int32_t kToday = rt::DATE(3, 16, 2026);  // a Monday
const int32_t kTenAm = 10 * 360000 + 1;

class TaskForm : public dialogs::testing::DataFolder {
 protected:
  void SetUp() override {
    DataFolder::SetUp();
    rt::setTestClock(kToday, kTenAm);
    scheduler::services().post = [this](int event, int thread) { posted.push_back({event, thread}); };
    scheduler::PresetTaskType() = "";
    editors::TaskFormStartDate() = "";
    editors::TaskFormSourceID() = 0;
    SCH = files::ScheduleRec{};
    M_ = files::MessageRec{};
  }
  void TearDown() override {
    for (const char* name : {"UpdateScripting", "UpdateSchedule", "UpdateOVUSD"})
      scheduler::registerProgramWindow(name, {});
    for (const char* name : {"ConfirmClearScript", "PrintCurrentScript", "ExportScript", "ImportScript"})
      editors::registerScriptCommand(name, {});
    DataFolder::TearDown();
  }
  bool wasPosted(int event) const {
    return std::find(posted.begin(), posted.end(), std::make_pair(event, 1)) != posted.end();
  }
  std::vector<std::pair<int, int>> posted;
};

std::vector<files::ScheduleRec> storedTasks() { return storedFrom(files::Access_SCHEDULE, files::SCH_KeyID, SCH); }

std::vector<files::MessageRec> storedMessages() { return storedFrom(files::Access_MESSAGES, files::M_KeyEmailID, M_); }

// Reads task `id` into SCH, as a list leaves it for the form.
void loadTask(int32_t id) {
  EXPECT_EQ(files::Access_SCHEDULE.Open(), Err::None);
  SCH.ID = id;
  EXPECT_EQ(files::SCHEDULE.get(files::SCH_KeyID), Err::None);
  (void)files::Access_SCHEDULE.Close();
}

// The keystroke texts of a task's items in sequence order, with their sequences.
std::vector<std::string> itemsOf(int32_t task) {
  std::vector<std::string> out;
  EXPECT_EQ(files::Access_SCRIPTING.Open(), Err::None);
  const files::ScriptingRec kept = SCR;
  files::SCRIPTING.clear();
  SCR.ID = task;
  SCR.Sequence = INT32_MIN;
  Err err = files::SCRIPTING.setFrom(files::SCR_KeyID);
  while (err == Err::None && (err = files::SCRIPTING.next()) == Err::None && SCR.ID == task)
    out.push_back(std::to_string(SCR.Sequence) + ":" + SCR.Keystrokes.str());
  SCR = kept;
  (void)files::Access_SCRIPTING.Close();
  return out;
}

void addItems(int32_t task, const std::vector<std::string>& keys) {
  EXPECT_EQ(files::Access_SCRIPTING.Open(), Err::None);
  int32_t sequence = 0;
  for (const std::string& k : keys) {
    files::SCRIPTING.clear();
    SCR.ID = task;
    SCR.Sequence = ++sequence;
    SCR.Action = "Keystrokes";
    SCR.Keystrokes = k;
    EXPECT_EQ(files::SCRIPTING.add(), Err::None);
  }
  (void)files::Access_SCRIPTING.Close();
}

// A stored "Display Message" task on weekdays at 10:00, changed by `edit`; its record stays in SCH.
int32_t seedTask(const char* description, int32_t id, const std::function<void()>& edit = {}) {
  EXPECT_EQ(files::Access_SCHEDULE.Open(), Err::None);
  SCH = files::ScheduleRec{};
  SCH.ID = id;
  SCH.TaskType = "Display Message";
  SCH.Description = description;
  SCH.Message = description;
  SCH.Category = "General";
  SCH.ScheduleType = "Day of Week";
  SCH.Monday = SCH.Tuesday = SCH.Wednesday = SCH.Thursday = SCH.Friday = 1;
  SCH.Date = kToday;
  SCH.Time = kTenAm;
  SCH.OriginalID = id;
  if (edit) edit();
  EXPECT_EQ(files::SCHEDULE.add(), Err::None);
  (void)files::Access_SCHEDULE.Close();
  return id;
}

WindowDriver openForm(Driver& d, int request, int& response) {
  d.later([&response, request] {
    files::GLOBALREQUEST = static_cast<uint8_t>(request);
    response = editors::UpdateSchedule();
  });
  return d.waitWindow("UpdateSchedule");
}

// The form on stored task `id`, as the task list opens it: the task read into the buffer first.
WindowDriver openStoredTask(Driver& d, int32_t id, int& response) {
  d.later([&response, id] {
    EXPECT_EQ(files::Access_SCHEDULE.Open(), Err::None);
    SCH.ID = id;
    EXPECT_EQ(files::SCHEDULE.get(files::SCH_KeyID), Err::None);
    files::GLOBALREQUEST = ui::ChangeRecord;
    response = editors::UpdateSchedule();
    (void)files::Access_SCHEDULE.Close();
  });
  return d.waitWindow("UpdateSchedule");
}

// On a Saturday the suggested weekday schedule starts on the Monday after; made Once, the task
// starts that Saturday again, and made weekly once more, on the Monday. A start the user typed
// stays as typed whatever the schedule.
TEST_F(TaskForm, SuggestedStartFollowsTheChosenScheduleUntilTyped) {
  const int32_t saturday = kToday - 2;
  rt::setTestClock(saturday, kTenAm);
  ScriptedHost host;
  int response = 0;
  runScript([&](Driver& d) {
    WindowDriver form = openForm(d, ui::InsertRecord, response);
    form.selectTab("Scheduling");
    form.with([&](ui::Window&) { EXPECT_EQ(SCH.Date, kToday) << "the weekday rule's first day"; });
    form.choose("?SCH:ScheduleType", "Once");
    form.with([&](ui::Window&) { EXPECT_EQ(SCH.Date, saturday) << "a task made Once starts today"; });
    form.choose("?SCH:ScheduleType", "Day of Week");
    form.with([&](ui::Window&) { EXPECT_EQ(SCH.Date, kToday); });
    form.choose("?SCH:ScheduleType", "Once");
    form.enter("?SCH:Date", "03/21/2026");
    form.choose("?SCH:ScheduleType", "Day of Month");
    form.with([&](ui::Window&) { EXPECT_EQ(SCH.Date, rt::DATE(3, 21, 2026)) << "a typed start stays"; });
    closeWith(d, form, "?Cancel");
  });
  EXPECT_FALSE(host.pending());
}

// A task list that shows another day leaves it as the start: the first page says which day the
// task starts on (as the schedule moves it), and says nothing once the start is today.
TEST_F(TaskForm, FirstPageNamesAStartOnAnotherDay) {
  const int32_t saturday = kToday + 5, monday = kToday + 7;
  ScriptedHost host;
  int response = 0;
  editors::TaskFormStartDate() = std::to_string(saturday);
  runScript([&](Driver& d) {
    WindowDriver form = openForm(d, ui::InsertRecord, response);
    EXPECT_TRUE(form.shown("?StartsOn"));
    EXPECT_EQ(form.text("?StartsOn"), "This task starts on Monday, " + files::FMTDATE(monday) +
                                          ": change the day on the Scheduling page.")
        << "the weekday rule's first day";
    form.selectTab("Scheduling");
    form.choose("?SCH:ScheduleType", "Once");
    EXPECT_NE(form.text("?StartsOn").find("Saturday, " + files::FMTDATE(saturday)), std::string::npos)
        << form.text("?StartsOn");
    form.enter("?SCH:Date", files::FMTDATE(kToday));
    EXPECT_FALSE(form.shown("?StartsOn")) << "a start today needs no word";
    closeWith(d, form, "?Cancel");
    EXPECT_EQ(rt::CLIP(editors::TaskFormStartDate().str()), std::to_string(saturday))
        << "the list's day stays for its next new task";

    d.gui([] {
      editors::TaskFormStartDate() = "";
      SCH = files::ScheduleRec{};
    });
    WindowDriver today = openForm(d, ui::InsertRecord, response);
    EXPECT_FALSE(today.shown("?StartsOn"));
    closeWith(d, today, "?Cancel");
  });
  EXPECT_FALSE(host.pending());
}

// Day of Month: the suggested start moves with each change of the days ticked (from Monday 16
// March 2026), until the user types one.
TEST_F(TaskForm, SuggestedStartFollowsTheTickedDaysOfTheMonth) {
  ScriptedHost host;
  int response = 0;
  runScript([&](Driver& d) {
    WindowDriver form = openForm(d, ui::InsertRecord, response);
    form.selectTab("Scheduling");
    form.choose("?SCH:ScheduleType", "Day of Month");
    for (const char* ordinal : {"?SCH:Every1st", "?SCH:Every2nd", "?SCH:Every3rd", "?SCH:Every4th", "?SCH:EveryLast"})
      form.check(ordinal, false);
    for (const char* day : {"?SCH:Sunday", "?SCH:Monday", "?SCH:Tuesday", "?SCH:Wednesday", "?SCH:Thursday",
                            "?SCH:Friday", "?SCH:Saturday"})
      form.check(day, false);
    // Last Monday to Friday: the last Wednesday, 25 March, comes first.
    form.check("?SCH:EveryLast", true);
    for (const char* day : {"?SCH:Monday", "?SCH:Tuesday", "?SCH:Wednesday", "?SCH:Thursday", "?SCH:Friday"})
      form.check(day, true);
    form.with([&](ui::Window&) { EXPECT_EQ(SCH.Date, rt::DATE(3, 25, 2026)) << "last Mon-Fri"; });
    // The 2nd Tuesday: March's (the 10th) is past, April's is the 14th.
    form.check("?SCH:EveryLast", false);
    form.check("?SCH:Every2nd", true);
    for (const char* day : {"?SCH:Monday", "?SCH:Wednesday", "?SCH:Thursday", "?SCH:Friday"}) form.check(day, false);
    form.with([&](ui::Window&) { EXPECT_EQ(SCH.Date, rt::DATE(4, 14, 2026)) << "2nd Tuesday"; });
    // Month End: the 31st of March.
    form.check("?SCH:LastDayOfMonth", true);
    form.with([&](ui::Window&) { EXPECT_EQ(SCH.Date, rt::DATE(3, 31, 2026)) << "month end"; });
    form.check("?SCH:LastDayOfMonth", false);
    // A typed start stays whatever is ticked.
    form.check("?SCH:Every1st", true);
    form.check("?SCH:Tuesday", true);
    form.enter("?SCH:Date", "06/02/2026");
    form.check("?SCH:Every3rd", true);
    form.with([&](ui::Window&) { EXPECT_EQ(SCH.Date, rt::DATE(6, 2, 2026)) << "a typed start stays"; });
    closeWith(d, form, "?Cancel");
  });
  EXPECT_FALSE(host.pending());
}

TEST_F(TaskForm, NewTaskOpenedAt2358IsStoredForTheNextDayWithItsDefaults) {
  rt::setTestClock(kToday, 23 * 360000 + 58 * 6000 + 1);
  { std::ofstream service(dir() / "OVNT.EXE"); }  // the service program is present
  ScriptedHost host;
  int response = 0;
  const editors::NewTaskNote before = editors::lastNewTask();
  runScript([&](Driver& d) {
    WindowDriver form = openForm(d, ui::InsertRecord, response);
    EXPECT_EQ(form.title(), "New Task");
    EXPECT_EQ(form.text("?SCH:Category"), "General") << "no categories yet: the one the task is stored under";
    EXPECT_EQ(form.tabs("?CurrentTab"),
              (std::vector<std::string>{"Task Basics", "Program", "Script", "Message", "Scheduling", "Users",
                                        "Options / Alarm"}));
    EXPECT_EQ(form.choice("?SCH:TaskType"), 3) << "a plain new task is \"Both\"";
    // "Both" needs a message.
    host.expectMessage("Message must be entered.", ui::BUTTON::Ok);
    form.press("?OK");
    d.settle();
    EXPECT_TRUE(form.isOpen());
    EXPECT_EQ(host.messages().back().title, "Missing Information");
    // The description becomes the message.
    form.selectTab("Task Basics");
    form.enter("?SCH:Description", "Water the plants");
    form.selectTab("Message");
    EXPECT_EQ(form.text("?SCH:Message"), "Water the plants");
    // Every page can be left again.
    for (const char* page : {"Script", "Users", "Scheduling", "Options / Alarm", "Program", "Message"}) {
      form.selectTab(page);
      EXPECT_EQ(form.tabs("?CurrentTab").size(), 7u);
      form.with([page](ui::Window& w) {
        const auto* sheet = w.as<ui::Sheet>(w.feq("?CurrentTab"));
        const int chosen = static_cast<int>(w.propInt(w.feq("?CurrentTab"), ui::Prop::Selected));
        EXPECT_EQ(w.prop(sheet->tabs().at(static_cast<size_t>(chosen - 1)), ui::Prop::Text), page);
      });
    }
    closeWith(d, form, "?OK");
  });
  EXPECT_EQ(response, ui::RequestCompleted);
  EXPECT_FALSE(host.pending());
  const auto tasks = storedTasks();
  ASSERT_EQ(tasks.size(), 1u);
  const files::ScheduleRec& t = tasks[0];
  EXPECT_EQ(t.TaskType.str(), "Both");
  EXPECT_EQ(t.Date, kToday + 1);
  EXPECT_EQ(t.Time, 3 * 6000 + 1) << "00:03";
  EXPECT_EQ(t.ScheduleType.str(), "Day of Week");
  EXPECT_EQ(t.Command.str(), "N/A");
  EXPECT_EQ(t.Category.str(), "General");
  EXPECT_EQ(editors::lastNewTask().count, before.count + 1) << "the lists learn of the new task";
  EXPECT_EQ(editors::lastNewTask().id, t.ID);
  EXPECT_EQ(t.Category.str(), "General");
  EXPECT_EQ(t.Message.str(), "Water the plants");
  EXPECT_EQ(t.OriginalID, t.ID);
  EXPECT_EQ(t.LastChangeDate, kToday);
  EXPECT_TRUE(wasPosted(scheduler::kEventRefreshAll));
  EXPECT_FALSE(wasPosted(editors::kEventTaskFormCancelled));
  EXPECT_EQ(files::GETCONFIG("OVCATBoth"), "General") << "the next task of the type starts in this category";
  EXPECT_EQ(rt::GETINI("Main", "Last Update", "", "./OVNT.INI").substr(0, 9), "03/16/26 ");
}

// The category a task type used last, from a settings file edited by hand past the field's 20
// bytes, was offered cut: "Customers-Europe-202", another category.
TEST_F(TaskForm, ARememberedCategoryTheFieldCannotHoldIsNotOffered) {
  files::PUTCONFIG("OVCATBoth", "Customers-Europe-2026-old");
  ScriptedHost host;
  int response = 0;
  runScript([&](Driver& d) {
    WindowDriver form = openForm(d, ui::InsertRecord, response);
    EXPECT_EQ(form.text("?SCH:Category"), "General") << "as where none is remembered";
    closeWith(d, form, "?Cancel");
  });
  EXPECT_TRUE(storedTasks().empty());
}

TEST_F(TaskForm, StartedFromTheFrameItIsANewTaskWhateverTheBufferHolds) {
  seedTask("Another window's task", 1);  // left in SCH
  editors::registerWindows();
  ScriptedHost host;
  runScript([&](Driver& d) {
    d.gui([] {
      files::GLOBALREQUEST = ui::ChangeRecord;  // left by another window
      EXPECT_TRUE(scheduler::RunCommand(scheduler::Command::NewMessageTask, {}));
    });
    WindowDriver form = d.waitWindow("UpdateSchedule");
    EXPECT_EQ(form.title().substr(0, 22), "Display Message Wizard");
    form.with([](ui::Window&) {
      EXPECT_EQ(SCH.ID, 2);
      EXPECT_EQ(SCH.TaskType.str(), "Display Message");
      EXPECT_TRUE(SCH.Description.isBlank());
    });
    // The wizard's message is on its first page, and required before Next.
    EXPECT_TRUE(form.shown("?SCH:Message:Basics"));
    host.expectMessage("Message must be entered.", ui::BUTTON::Ok);
    form.press("?Next");
    d.settle();
    EXPECT_TRUE(form.shown("?SCH:Message:Basics"));
    form.type("?SCH:Message:Basics", "Stretch");
    form.press("?Next");
    EXPECT_TRUE(form.shown("?SCH:Date"));
    closeWith(d, form, "?Cancel");
  });
  EXPECT_FALSE(host.pending());
  EXPECT_EQ(storedTasks().size(), 1u);
}

TEST_F(TaskForm, AlarmTakesTheLastWavFile) {
  ASSERT_EQ(rt::PUTINI("Settings", "LastWAVFile", "/snd/bell.wav", files::INI.FILENAME.str()), Err::None);
  ScriptedHost host;
  int response = 0;
  runScript([&](Driver& d) {
    WindowDriver form = openForm(d, ui::InsertRecord, response);
    form.selectTab("Options / Alarm");
    EXPECT_FALSE(form.enabled("?SCH:AlarmFile"));
    form.check("?SCH:Alarm", true);
    EXPECT_TRUE(form.enabled("?SCH:AlarmFile"));
    EXPECT_EQ(form.text("?SCH:AlarmFile"), "/snd/bell.wav");
    form.enter("?SCH:AlarmFile", "/snd/gong.wav");
    // Play: a file that is not there sends the user to Browse.
    form.press("?PlayWav");
    form.with([](ui::Window& w) { EXPECT_EQ(w.focus(), w.feq("?BrowseWav")); });
    closeWith(d, form, "?Cancel");
  });
  EXPECT_EQ(files::GETCONFIG("LastWAVFile"), "/snd/gong.wav");
}

// The last sound file is offered whole or not at all: one past the 254 bytes the alarm's field
// holds (a settings file edited by hand) was offered cut, naming another file.
TEST_F(TaskForm, ALastWavFileLongerThanTheAlarmFieldIsNotOfferedCut) {
  struct Case {
    const char* name;
    std::string last;
    bool offered;
  };
  const Case kCases[] = {
      {"at the room", "/snd/" + std::string(243, 'b') + "ä.wav", true},
      {"one past", "/snd/" + std::string(244, 'b') + "ä.wav", false},
      {"a letter across the room", "/snd/" + std::string(242, 'b') + ".wav" + "\xF0\x9F\x98\x80", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(c.last.size(), c.offered ? 254u : 255u);
    ASSERT_EQ(rt::PUTINI("Settings", "LastWAVFile", c.last, files::INI.FILENAME.str()), Err::None);
    SCH = files::ScheduleRec{};  // a new task, not a copy of the one before
    ScriptedHost host;
    int response = 0;
    runScript([&](Driver& d) {
      WindowDriver form = openForm(d, ui::InsertRecord, response);
      form.selectTab("Options / Alarm");
      form.check("?SCH:Alarm", true);
      EXPECT_EQ(form.text("?SCH:AlarmFile"), c.offered ? c.last : "");
      closeWith(d, form, "?Cancel");
    });
  }
}

TEST_F(TaskForm, CancelledNewTaskTakesTheItemsWrittenUnderItsNumberWithIt) {
  seedTask("Kept", 1);
  addItems(1, {"kept"});
  SCH = files::ScheduleRec{};  // a new task, not a copy
  ScriptedHost host;
  int response = 0;
  int32_t reserved = 0;
  runScript([&](Driver& d) {
    WindowDriver form = openForm(d, ui::InsertRecord, response);
    form.with([&](ui::Window&) { reserved = SCH.ID; });
    EXPECT_EQ(reserved, 2);
    // Items written by the item form while the task is open.
    d.gui([&] { addItems(reserved, {"a", "b"}); });
    closeWith(d, form, "?Cancel");
  });
  EXPECT_EQ(response, ui::RequestCancelled);
  const auto tasks = storedTasks();
  ASSERT_EQ(tasks.size(), 1u);
  EXPECT_EQ(tasks[0].ID, 1);
  EXPECT_TRUE(itemsOf(reserved).empty()) << "a later task numbered 2 must not inherit them";
  EXPECT_EQ(itemsOf(1), std::vector<std::string>{"1:kept"});
  EXPECT_TRUE(wasPosted(editors::kEventTaskFormCancelled));
  EXPECT_FALSE(wasPosted(scheduler::kEventRefreshAll));
}

TEST_F(TaskForm, CancelLeavesTheItemsOfATaskWhoseNumberTheBufferCarried) {
  seedTask("Stored", 1);
  addItems(1, {"kept"});
  SCH.ScheduleType = "";  // a buffer with a stored task's number but no schedule: not a copy
  ScriptedHost host;
  int response = 0;
  runScript([&](Driver& d) {
    WindowDriver form = openForm(d, ui::InsertRecord, response);
    closeWith(d, form, "?Cancel");
  });
  EXPECT_EQ(itemsOf(1), std::vector<std::string>{"1:kept"});
  EXPECT_EQ(storedTasks().size(), 1u);
}

TEST_F(TaskForm, ScriptWizardStoresARunProgramTaskWithoutProgram) {
  scheduler::PresetTaskType() = "Script";
  ScriptedHost host;
  int response = 0;
  runScript([&](Driver& d) {
    WindowDriver form = openForm(d, 0, response);
    EXPECT_EQ(form.title().substr(0, 13), "Script Wizard");
    EXPECT_FALSE(form.shown("?SCH:TaskType")) << "a wizard knows its type";
    EXPECT_TRUE(form.shown("?Next"));
    EXPECT_FALSE(form.enabled("?Back"));
    form.press("?Next");
    EXPECT_TRUE(form.shown("?ST:Browse:1")) << "the script page follows the basics";
    form.with([](ui::Window&) {
      EXPECT_EQ(SCH.Command.str(), "N/A");
      EXPECT_EQ(SCH.Description.str(), "Script  3/16/2026");
    });
    form.press("?Next");
    EXPECT_TRUE(form.shown("?SCH:Date"));
    form.press("?Back");
    EXPECT_TRUE(form.shown("?ST:Browse:1"));
    closeWith(d, form, "?OK");
  });
  EXPECT_EQ(response, ui::RequestCompleted);
  EXPECT_EQ(scheduler::PresetTaskType().str(), "") << "the input is used once";
  const auto tasks = storedTasks();
  ASSERT_EQ(tasks.size(), 1u);
  EXPECT_EQ(tasks[0].TaskType.str(), "Run Program");
  EXPECT_EQ(tasks[0].Command.str(), "N/A");
  EXPECT_EQ(tasks[0].Description.str(), "Script  3/16/2026");
}

TEST_F(TaskForm, EmailWizardStoresTheMessageAndNamesItInTheCommand) {
  scheduler::PresetTaskType() = "E-mail";
  ScriptedHost host;
  int response = 0;
  runScript([&](Driver& d) {
    WindowDriver form = openForm(d, 0, response);
    EXPECT_EQ(form.title().substr(0, 13), "E-mail Wizard");
    form.with([](ui::Window&) { EXPECT_EQ(SCH.Description.str(), "E-mail 03/16/26"); });
    form.press("?Next");
    EXPECT_TRUE(form.shown("?M_:EmailTo"));
    EXPECT_EQ(form.text("?M_:EmailTo:Prompt"), "*&To:");
    EXPECT_FALSE(form.shown("?M_:MergeFile"));
    form.enter("?M_:EmailTo", "ann@example.com");
    // No subject yet: the user may go back.
    host.expectMessage("This e-mail message has no subject.", ui::BUTTON::No);
    form.press("?OK");
    d.settle();
    EXPECT_TRUE(form.isOpen());
    form.enter("?M_:Subject", "Report");
    form.with([](ui::Window&) { EXPECT_EQ(SCH.Description.str(), "E-mail Report 03/16/26"); });
    form.press("?Next");
    form.type("?M_:Message", "Figures attached.");
    closeWith(d, form, "?OK");
  });
  EXPECT_EQ(response, ui::RequestCompleted);
  EXPECT_FALSE(host.pending());
  const auto messages = storedMessages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].EmailTo.str(), "ann@example.com");
  EXPECT_EQ(messages[0].Subject.str(), "Report");
  EXPECT_EQ(messages[0].MailType.str(), "E-mail");
  EXPECT_EQ(messages[0].MailFormat.str(), "Text");
  EXPECT_EQ(messages[0].Message, "Figures attached.");
  const auto tasks = storedTasks();
  ASSERT_EQ(tasks.size(), 1u);
  EXPECT_EQ(tasks[0].TaskType.str(), "Run Program");
  EXPECT_EQ(tasks[0].Command.str(), "OVEMAIL " + std::to_string(messages[0].EmailID));
  EXPECT_EQ(files::GETCONFIG("LastEmail"), "ann@example.com");
}

// An address typed in To names the contact that has it whole: one longer than a contact's
// e-mail holds (80 bytes) is nobody's, though its first 80 bytes are a contact's address.
TEST_F(TaskForm, EmailToNamesOnlyTheContactWithTheWholeAddress) {
  const std::string address = std::string(68, 'a') + "@example.com";  // 80 bytes, the field's room
  ASSERT_EQ(files::Access_CONTACT.Open(), rt::Err::None);
  files::CONTACT.clear();
  files::C_.FirstName = "Ann";
  files::C_.LastName = "Long";
  files::C_.Email = address;
  ASSERT_EQ(files::CONTACT.add(), rt::Err::None);
  (void)files::Access_CONTACT.Close();
  struct Case {
    const char* name;
    std::string typed;
    std::string named;
  };
  const Case kCases[] = {
      {"the whole address", address, "Ann Long"},
      {"a longer address beginning with it", address + ".au", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    scheduler::PresetTaskType() = "E-mail";
    ScriptedHost host;
    int response = 0;
    runScript([&](Driver& d) {
      WindowDriver form = openForm(d, 0, response);
      form.press("?Next");
      form.enter("?M_:EmailTo", c.typed);
      d.settle();
      EXPECT_EQ(form.text("?M_:EmailToName"), c.named);
      closeWith(d, form, "?Cancel");
    });
  }
}

TEST_F(TaskForm, ChangedEmailTaskUpdatesItsMessage) {
  EXPECT_EQ(files::Access_MESSAGES.Open(), Err::None);
  files::MESSAGES.clear();
  M_.EmailID = 3;
  M_.MailType = "E-mail";
  M_.MailFormat = "Text";
  M_.EmailTo = "ann@example.com";
  M_.Subject = "Old";
  EXPECT_EQ(files::MESSAGES.add(), Err::None);
  (void)files::Access_MESSAGES.Close();
  M_ = files::MessageRec{};
  seedTask("Mail", 1, [] {
    SCH.TaskType = "Run Program";
    SCH.Command = "OVEMAIL 3";
  });
  ScriptedHost host;
  int response = 0;
  runScript([&](Driver& d) {
    WindowDriver form = openForm(d, ui::ChangeRecord, response);
    form.selectTab("E-mail");
    EXPECT_EQ(form.text("?M_:Subject"), "Old");
    form.enter("?M_:Subject", "New");
    closeWith(d, form, "?OK");
  });
  EXPECT_EQ(response, ui::RequestCompleted);
  const auto messages = storedMessages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].EmailID, 3);
  EXPECT_EQ(messages[0].Subject.str(), "New");
  EXPECT_EQ(storedTasks().at(0).Command.str(), "OVEMAIL 3");
}

TEST_F(TaskForm, EmailTaskWhoseMessageIsGoneGetsANewOne) {
  files::PUTCONFIG("LastMassMailing", "Customers-Europe-2026-old");
  seedTask("Old mail", 1, [] {
    SCH.TaskType = "Run Program";
    SCH.Command = "OVEMAIL 7";
  });
  ScriptedHost host;
  int response = 0;
  runScript([&](Driver& d) {
    WindowDriver form = openForm(d, ui::ChangeRecord, response);
    EXPECT_EQ(form.title().substr(0, 9), "Edit Task");
    EXPECT_TRUE(form.tabs("?CurrentTab").front() == "Task Basics");
    form.selectTab("E-mail");
    form.choose("?M_:MailType", "Mass Mailing");
    EXPECT_FALSE(form.shown("?M_:EmailTo"));
    EXPECT_TRUE(form.shown("?M_:EmailToGroup"));
    // The category remembered is past the field's 20 bytes: not offered cut, as another category.
    EXPECT_EQ(form.text("?M_:EmailToGroup"), "");
    form.choose("?M_:MailType", "E-mail");
    form.enter("?M_:EmailTo", "bob@example.com");
    form.enter("?M_:Subject", "Again");
    closeWith(d, form, "?OK");
  });
  EXPECT_EQ(response, ui::RequestCompleted);
  const auto messages = storedMessages();
  ASSERT_EQ(messages.size(), 1u);
  const auto tasks = storedTasks();
  ASSERT_EQ(tasks.size(), 1u);
  EXPECT_EQ(tasks[0].Command.str(), "OVEMAIL " + std::to_string(messages[0].EmailID));
  EXPECT_NE(messages[0].EmailID, 7);
}

TEST_F(TaskForm, FailedTaskWriteLeavesNoMessageBehind) {
  seedTask("Taken", 1);
  ScriptedHost host;
  host.expectMessage("", ui::BUTTON::Ok);  // the data layer's report of the duplicate number
  runScript([&](Driver& d) {
    d.gui([&] {
      ASSERT_EQ(files::Relate_SCHEDULE.Open(), Err::None);
      ASSERT_EQ(files::Relate_MESSAGES.Open(), Err::None);
      SCH.TaskType = "Run Program";
      SCH.Command = "OVEMAIL";
      M_ = files::MessageRec{};
      M_.EmailTo = "ann@example.com";
      std::string failure;
      const uint64_t noted = editors::lastNewTask().count;
      EXPECT_NE(editors::storeTask({ui::InsertRecord, true, false, 0, {}}, failure), Err::None) << "task 1 exists";
      EXPECT_EQ(editors::lastNewTask().count, noted) << "a failed write makes no new task for the lists";
      (void)files::Relate_MESSAGES.Close();
      (void)files::Relate_SCHEDULE.Close();
    });
  });
  EXPECT_TRUE(storedMessages().empty());
  const auto tasks = storedTasks();
  ASSERT_EQ(tasks.size(), 1u);
  EXPECT_EQ(tasks[0].Description.str(), "Taken");
}

TEST_F(TaskForm, ChangedCompletedTask) {
  struct Case {
    const char* name;
    uint8_t disabled;
    bool warned;
    uint8_t completedAfter;
    const char* descriptionAfter;  // its failed runs' marks come off as it is made active again
  };
  const char* failed = "(File not found!) (File not found!) Done";
  const Case cases[] = {{"completed and disabled: warned, kept", 1, true, 1, failed},
                        {"completed, enabled again: no longer completed", 0, false, 0, "Done"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    seedTask(failed, 1, [&] {
      SCH.Completed = 1;
      SCH.Skipped = 1;
      SCH.Disabled = c.disabled;
    });
    ScriptedHost host;
    if (c.warned) host.expectMessage("already been executed and marked as disabled", ui::BUTTON::Ok);
    int response = 0;
    runScript([&](Driver& d) {
      WindowDriver form = openForm(d, ui::ChangeRecord, response);
      closeWith(d, form, "?OK");
    });
    EXPECT_EQ(response, ui::RequestCompleted);
    EXPECT_FALSE(host.pending());
    const auto tasks = storedTasks();
    ASSERT_EQ(tasks.size(), 1u);
    EXPECT_EQ(tasks[0].Completed, c.completedAfter);
    EXPECT_EQ(tasks[0].Description.str(), c.descriptionAfter);
    EXPECT_EQ(tasks[0].Skipped, c.completedAfter);
    // Start again from an empty task file.
    EXPECT_EQ(files::Relate_SCHEDULE.Open(), Err::None);
    SCH.ID = 1;
    EXPECT_EQ(files::SCHEDULE.get(files::SCH_KeyID), Err::None);
    EXPECT_EQ(files::Relate_SCHEDULE.Delete(), Err::None);
    (void)files::Relate_SCHEDULE.Close();
  }
}

// At 12:07 on a Monday a weekday task at 09:30 starting today: its first run has gone by, and the
// scheduler would perform it the moment it is stored. OK asks: No starts it at its next run, the
// next day at 09:30, its advance warning with it; Yes keeps today's run; Cancel goes back to the
// form, where a time ahead is stored without a question. A task changed without touching its
// start is not asked about; one whose start is moved into the past is.
TEST_F(TaskForm, ARecurringTaskWhoseFirstRunHasGoneByIsAskedAboutOnOk) {
  const int32_t nineThirty = 9 * 360000 + 30 * 6000 + 1, nine = 9 * 360000 + 1;
  rt::setTestClock(kToday, 12 * 360000 + 7 * 6000 + 1);
  struct Case {
    const char* what;
    int answer;
    int32_t wantDate, wantTime;
  };
  const Case cases[] = {
      {"No: the next day at 09:30", ui::BUTTON::No, kToday + 1, nineThirty},
      {"Yes: today at 09:30, performed at once", ui::BUTTON::Yes, kToday, nineThirty},
      {"Cancel, then 13:00: today at 13:00", ui::BUTTON::Cancel, kToday, 13 * 360000 + 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SCH = files::ScheduleRec{};  // a new task each time, not a copy of the last one
    ScriptedHost host;
    host.expectMessage("has gone by already", c.answer);
    int response = 0;
    runScript([&](Driver& d) {
      WindowDriver form = openForm(d, ui::InsertRecord, response);
      form.with([&](ui::Window& w) {
        SCH.Description = c.what;
        SCH.Message = "Stand-up";
        SCH.Time = nineThirty;
        SCH.AdvanceWarnDate = kToday;
        SCH.AdvanceWarnTime = nine;
        w.display();
      });
      if (c.answer == ui::BUTTON::Cancel) {
        form.press("?OK");
        d.settle();
        EXPECT_TRUE(form.isOpen()) << "back to the form";
        form.with([&](ui::Window& w) {
          SCH.Time = c.wantTime;
          SCH.AdvanceWarnDate = 0;
          SCH.AdvanceWarnTime = 0;
          w.display();
        });
      }
      closeWith(d, form, "?OK");
    });
    EXPECT_EQ(response, ui::RequestCompleted);
    EXPECT_FALSE(host.pending());
    ASSERT_FALSE(host.messages().empty());
    EXPECT_EQ(host.messages()[0].title, "Start Time Passed");
    EXPECT_NE(host.messages()[0].text.find("The first run of this task, 3/16/2026 09:30, has gone by already."),
              std::string::npos)
        << host.messages()[0].text;
    EXPECT_NE(host.messages()[0].text.find("No starts it at its next run, 3/17/2026 09:30."), std::string::npos);
    const auto tasks = storedTasks();
    const auto it = std::find_if(tasks.begin(), tasks.end(), [&](const files::ScheduleRec& t) {
      return t.Description.str() == c.what;
    });
    ASSERT_NE(it, tasks.end());
    EXPECT_EQ(it->Date, c.wantDate);
    EXPECT_EQ(it->Time, c.wantTime);
    if (c.answer == ui::BUTTON::No) {
      EXPECT_EQ(it->AdvanceWarnDate, kToday + 1) << "the warning moves with the start";
      EXPECT_EQ(it->AdvanceWarnTime, nine);
    }
  }

  // Changed: the description alone, then the start moved into the past.
  const int32_t id = seedTask("Changed", 90);
  for (const bool moveStart : {false, true}) {
    SCOPED_TRACE(moveStart ? "start moved" : "description changed");
    loadTask(id);
    ScriptedHost host;
    if (moveStart) host.expectMessage("has gone by already", ui::BUTTON::No);
    int response = 0;
    runScript([&](Driver& d) {
      WindowDriver form = openForm(d, ui::ChangeRecord, response);
      form.with([&](ui::Window& w) {
        SCH.Description = "Changed again";
        if (moveStart) SCH.Time = nine;
        w.display();
      });
      closeWith(d, form, "?OK");
    });
    EXPECT_EQ(response, ui::RequestCompleted);
    EXPECT_FALSE(host.pending());
    loadTask(id);
    EXPECT_EQ(SCH.Date, moveStart ? kToday + 1 : kToday);
    EXPECT_EQ(SCH.Time, moveStart ? nine : kTenAm);
  }
}

TEST_F(TaskForm, ChangedTaskOpensOnItsFirstShownPageWithWhenItWasLastPerformed) {
  files::FORMAT.TIME = "t7b";  // the configuration's default time picture, already blank when zero
  const int32_t lastTime = 4 * 360000 + 47 * 6000 + 1;
  seedTask("Water the plants", 1, [&] {
    SCH.LastRunDate = kToday - 7;
    SCH.LastRunTime = lastTime;
  });
  ScriptedHost host;
  int response = 0;
  runScript([&](Driver& d) {
    WindowDriver form = openForm(d, ui::ChangeRecord, response);
    EXPECT_FALSE(form.shown("?Tab:Event"));
    EXPECT_TRUE(form.shown("?SCH:Description")) << "a page is shown";
    form.selectTab("Scheduling");
    EXPECT_EQ(form.text("?SCH:LastRunDate"), rt::CLIP(rt::FORMAT(kToday - 7, "@d2")));
    EXPECT_EQ(form.text("?SCH:LastRunTime"), rt::CLIP(rt::FORMAT(lastTime, "@t7")));
    EXPECT_NE(form.text("?SCH:LastRunTime").find(':'), std::string::npos);
    closeWith(d, form, "?Cancel");
  });
  EXPECT_FALSE(host.pending());
}

// Another program changes the task after the form read it: OK asks whether to keep what was
// typed; No reloads the task and shows it, Yes stores what was typed over the change.
TEST_F(TaskForm, AChangeByAnotherProgramWhileTheFormIsOpenIsAskedAboutOnOk) {
  struct Case {
    int answer;
    const char* stored;
  };
  const Case cases[] = {{ui::BUTTON::No, "Renamed elsewhere"}, {ui::BUTTON::Yes, "Typed here"}};
  int32_t id = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    seedTask("Old name", ++id);
    db::testing::Child other([id](db::testing::Child& ch) {
      ch.await();
      if (files::Access_SCHEDULE.Open() != Err::None) return 1;
      SCH.ID = id;
      if (files::SCHEDULE.get(files::SCH_KeyID) != Err::None) return 2;
      SCH.Description = "Renamed elsewhere";
      if (files::SCHEDULE.put() != Err::None) return 3;
      ch.tell();
      return 0;
    });
    ScriptedHost host;
    host.expectMessage("was changed by another window or program after you opened it", c.answer);
    int response = 0;
    runScript([&](Driver& d) {
      WindowDriver form = openStoredTask(d, id, response);
      form.selectTab("Task Basics");
      form.enter("?SCH:Description", "Typed here");
      other.answer();
      EXPECT_EQ(other.awaitChild(), '.');
      EXPECT_EQ(other.wait(), 0);
      form.press("?OK");
      d.settle();
      if (c.answer == ui::BUTTON::No) {
        ASSERT_TRUE(form.isOpen()) << "the form stays with the reloaded task";
        form.selectTab("Task Basics");
        EXPECT_EQ(form.text("?SCH:Description"), "Renamed elsewhere");
        form.press("?OK");
      }
      d.waitClosed(form);
    });
    EXPECT_EQ(response, ui::RequestCompleted);
    EXPECT_FALSE(host.pending());
    std::string stored;
    for (const files::ScheduleRec& t : storedTasks())
      if (t.ID == id) stored = t.Description.str();
    EXPECT_EQ(stored, c.stored);
  }
}

// Reschedule All, run in slices by its window, holds its transaction while the user presses OK on
// a task's form in another window; the pass is then left before its end, which undoes it. The
// form stores nothing into the pass: it says why and stays open with what was typed, and OK once
// the pass has ended stores the edit for good.
TEST_F(TaskForm, AnEditSavedWhileReschedulingAllIsNotUndoneWithThePass) {
  const int32_t id = seedTask("Old name", 1);
  scheduler::testing::ReschedulePassWindow pass;
  ScriptedHost host;
  host.expectMessage("Nothing was saved", ui::BUTTON::Ok);
  int response = 0;
  runScript([&](Driver& d) {
    WindowDriver form = openStoredTask(d, id, response);
    form.selectTab("Task Basics");
    form.enter("?SCH:Description", "Typed here");
    bool held = false;
    d.gui([&] { held = pass.begin(kToday + 7, kTenAm); });
    ASSERT_TRUE(held) << "the pass holds its transaction between its slices";
    form.press("?OK");
    d.settle();
    EXPECT_TRUE(form.isOpen()) << "nothing stored while the pass is open";
    d.gui([&] { pass.leave(); });
    if (form.isOpen()) {
      form.selectTab("Task Basics");
      EXPECT_EQ(form.text("?SCH:Description"), "Typed here");
      form.press("?OK");
    }
    d.waitClosed(form);
  });
  EXPECT_EQ(response, ui::RequestCompleted);
  EXPECT_FALSE(host.pending());
  const std::vector<files::ScheduleRec> tasks = storedTasks();
  ASSERT_EQ(tasks.size(), 1u);
  EXPECT_EQ(tasks[0].Description.str(), "Typed here");
  EXPECT_EQ(tasks[0].Date, kToday) << "the pass was undone";
}

// A new task's Cancel takes back its number with the items written under it. Pressed while
// Reschedule All held its change open, those removals went into the pass, and the pass left brought
// back a blank task and its items, for the next task given the number. Now the box says why and
// the form stays, to be cancelled once the pass has ended.
TEST_F(TaskForm, ANewTaskCancelledWhileReschedulingAllLeavesNothingBehindTheUndonePass) {
  seedTask("Kept", 1);
  SCH = files::ScheduleRec{};  // a new task, not a copy
  scheduler::testing::ReschedulePassWindow pass;
  ScriptedHost host;
  int response = 0;
  int32_t reserved = 0;
  runScript([&](Driver& d) {
    WindowDriver form = openForm(d, ui::InsertRecord, response);
    form.with([&](ui::Window&) { reserved = SCH.ID; });
    ASSERT_EQ(reserved, 2);
    d.gui([&] { addItems(reserved, {"a"}); });  // written by the item form while the task is open
    bool held = false;
    d.gui([&] { held = pass.begin(kToday + 7, kTenAm); });
    ASSERT_TRUE(held) << "the pass holds its transaction between its slices";
    host.expectMessage("Nothing was saved", ui::BUTTON::Ok);
    form.press("?Cancel");
    d.settle();
    EXPECT_TRUE(form.isOpen()) << "nothing taken back while the pass is open";
    d.gui([&] { pass.leave(); });
    if (form.isOpen()) closeWith(d, form, "?Cancel");
  });
  EXPECT_EQ(response, ui::RequestCancelled);
  EXPECT_FALSE(host.pending());
  const std::vector<files::ScheduleRec> tasks = storedTasks();
  ASSERT_EQ(tasks.size(), 1u) << "no blank task came back";
  EXPECT_EQ(tasks[0].ID, 1);
  EXPECT_TRUE(itemsOf(reserved).empty()) << "a later task numbered 2 must not inherit them";
}

TEST_F(TaskForm, ViewShowsReadOnlyAndDeleteTakesTheItems) {
  seedTask("Old", 1);
  addItems(1, {"x", "y"});
  ScriptedHost host;
  int response = 0;
  runScript([&](Driver& d) {
    WindowDriver form = openForm(d, ui::ViewRecord, response);
    EXPECT_EQ(form.title().substr(0, 9), "View Task");
    EXPECT_EQ(form.text("?Cancel"), "Cl&ose");
    EXPECT_FALSE(form.enabled("?OK"));
    EXPECT_FALSE(form.enabled("?SCH:Description"));
    closeWith(d, form, "?Cancel");
  });
  EXPECT_EQ(response, ui::RequestCancelled);
  EXPECT_EQ(storedTasks().size(), 1u);

  runScript([&](Driver& d) {
    d.gui([] { loadTask(1); });
    WindowDriver form = openForm(d, ui::DeleteRecord, response);
    EXPECT_EQ(form.title().substr(0, 11), "Delete Task");
    EXPECT_TRUE(form.enabled("?OK")) << "OK confirms the delete";
    EXPECT_FALSE(form.enabled("?SCH:Description"));
    closeWith(d, form, "?OK");
  });
  EXPECT_EQ(response, ui::RequestCompleted);
  EXPECT_TRUE(storedTasks().empty());
  EXPECT_TRUE(itemsOf(1).empty());
}

TEST_F(TaskForm, DateChecksOnTheSchedulingPage) {
  ScriptedHost host;
  int response = 0;
  runScript([&](Driver& d) {
    WindowDriver form = openForm(d, ui::InsertRecord, response);
    form.selectTab("Scheduling");
    // A Saturday for a weekday task: warned, kept.
    host.expectMessage("Date entered (03/14/26) does not match schedule type.  The next valid date would be 03/16/26.",
                       ui::BUTTON::Ok);
    form.enter("?SCH:Date", "03/14/2026");
    form.with([](ui::Window&) { EXPECT_EQ(SCH.Date, rt::DATE(3, 14, 2026)); });
    // A warning after the task is taken back.
    host.expectMessage("Advanced Warning cannot be after scheduled task.", ui::BUTTON::Ok);
    form.enter("?SCH:AdvanceWarnDate", "03/20/2026");
    form.with([](ui::Window&) { EXPECT_EQ(SCH.AdvanceWarnDate, 0); });
    form.enter("?SCH:AdvanceWarnDate", "03/13/2026");
    form.with([](ui::Window&) { EXPECT_EQ(SCH.AdvanceWarnDate, rt::DATE(3, 13, 2026)); });
    // An end before the start is taken back.
    host.expectMessage("End date and time must be after the start date and time.", ui::BUTTON::Ok);
    form.enter("?SCH:ExpiryDate", "03/01/2026");
    form.with([](ui::Window&) { EXPECT_EQ(SCH.ExpiryDate, 0); });
    form.enter("?SCH:ExpiryDate", "12/31/2026");
    // "Once" keeps no end.
    form.choose("?SCH:ScheduleType", "Once");
    form.with([](ui::Window&) { EXPECT_EQ(SCH.ExpiryDate, 0); });
    EXPECT_FALSE(form.shown("?SCH:Monday"));
    // Month End leaves only itself.
    form.choose("?SCH:ScheduleType", "Day of Month");
    EXPECT_TRUE(form.shown("?SCH:Every1st"));
    form.check("?SCH:Every1st", true);
    form.check("?SCH:LastDayOfMonth", true);
    EXPECT_FALSE(form.enabled("?SCH:Every1st"));
    EXPECT_FALSE(form.enabled("?SCH:Monday"));
    form.with([](ui::Window&) {
      EXPECT_EQ(SCH.Every1st, 0);
      EXPECT_EQ(SCH.Monday, 0);
    });
    form.check("?SCH:LastDayOfMonth", false);
    EXPECT_TRUE(form.enabled("?SCH:Every1st"));
    // Custom hourly repeats keep no history.
    form.choose("?SCH:ScheduleType", "Every...");
    EXPECT_TRUE(form.shown("?SCH:Every"));
    form.enter("?SCH:Every", "2");
    form.with([](ui::Window&) { EXPECT_EQ(SCH.NoHistory, 1); });
    closeWith(d, form, "?Cancel");
  });
  EXPECT_FALSE(host.pending());
  EXPECT_TRUE(storedTasks().empty());
}

TEST_F(TaskForm, TaskOnAnExcludedDayIsStoredWithItsShiftedCopy) {
  ScriptedHost host;
  int response = 0;
  runScript([&](Driver& d) {
    WindowDriver form = openForm(d, ui::InsertRecord, response);
    form.with([](ui::Window& w) {
      SCH.Description = "Weekly report";
      SCH.Message = "Weekly report";
      SCH.ScheduleType = "Custom";
      SCH.Every = 1;
      SCH.EveryType = "week(s)";  // a daily task runs on the Monday anyway: no copy for it
      SCH.Date = rt::DATE(3, 14, 2026);  // a Saturday
      SCH.ExceptWeekends = 1;
      SCH.ShiftType = "Next day";
      w.display();
    });
    closeWith(d, form, "?OK");
  });
  EXPECT_EQ(response, ui::RequestCompleted);
  const auto tasks = storedTasks();
  ASSERT_EQ(tasks.size(), 2u);
  const files::ScheduleRec& task = tasks[0].ScheduleType == "Custom" ? tasks[0] : tasks[1];
  const files::ScheduleRec& shifted = tasks[0].ScheduleType == "Custom" ? tasks[1] : tasks[0];
  EXPECT_EQ(task.SkipNextTime, 1) << "the Saturday itself is skipped";
  EXPECT_EQ(task.ExceptionLink, shifted.ID);
  EXPECT_EQ(shifted.ScheduleType.str(), "Once");
  EXPECT_EQ(shifted.Date, rt::DATE(3, 16, 2026)) << "the next weekday";
}

TEST_F(TaskForm, StartDateSetsTheConfiguredAdvanceWarning) {
  const std::string ini = files::INI.FILENAME.str();
  ASSERT_EQ(rt::PUTINI("Warning", "Active", "1", ini), Err::None);
  ASSERT_EQ(rt::PUTINI("Warning", "Date", "1", ini), Err::None);
  ASSERT_EQ(rt::PUTINI("Warning", "Time", "360000", ini), Err::None);  // a day and an hour before
  rt::setTestClock(kToday, 30 * 6000 + 1);                              // 00:30: the task at 00:35
  ScriptedHost host;
  int response = 0;
  runScript([&](Driver& d) {
    WindowDriver form = openForm(d, ui::InsertRecord, response);
    form.selectTab("Scheduling");
    form.enter("?SCH:Date", "03/18/2026");
    form.with([](ui::Window&) {
      EXPECT_EQ(SCH.AdvanceWarnDate, rt::DATE(3, 16, 2026)) << "an hour before 00:35 lies the day before";
      EXPECT_EQ(SCH.AdvanceWarnTime, 23 * 360000 + 35 * 6000 + 1);
      EXPECT_EQ(SCH.AdvanceWarned, 0);
    });
    closeWith(d, form, "?Cancel");
  });
}

namespace {

void addHoliday(int32_t date) {
  ASSERT_EQ(files::Access_HOLIDAYS.Open(), Err::None);
  files::HOLIDAYS.clear();
  files::HOL.HolidayDate = date;
  files::HOL.Holiday = "Holiday";
  ASSERT_EQ(files::HOLIDAYS.add(), Err::None);
  (void)files::Access_HOLIDAYS.Close();
}

// A special event made from the task `source` in reschedule mode, with the event date (and, when
// given, the event's warning date) entered; the new task as stored.
files::ScheduleRec rescheduledEvent(int32_t source, const char* date, const char* warnDate = nullptr,
                                    size_t added = 1, const char* time = nullptr) {
  scheduler::PresetTaskType() = "Reschedule";
  editors::TaskFormSourceID() = source;
  SCH.ID = source;  // the caller leaves the source in the buffer
  EXPECT_EQ(files::Access_SCHEDULE.Open(), Err::None);
  EXPECT_EQ(files::SCHEDULE.get(files::SCH_KeyID), Err::None);
  (void)files::Access_SCHEDULE.Close();
  const size_t before = storedTasks().size();
  ScriptedHost host;
  int response = 0;
  runScript([&](Driver& d) {
    WindowDriver form = openForm(d, ui::InsertRecord, response);
    form.enter("?SCH:Date:Event", date);
    if (time) form.enter("?SCH:Time:Event", time);
    if (warnDate) form.enter("?SCH:AdvanceWarnDate:Event", warnDate);
    closeWith(d, form, "?OK");
  });
  EXPECT_EQ(response, ui::RequestCompleted);
  const auto tasks = storedTasks();
  EXPECT_EQ(tasks.size(), before + added) << "the event alone is added: no shifted copy of it";
  return tasks.back();
}

// A stored task every one `unit` at 10:00 that excludes weekends (or else holidays) with the shift
// `shift`, changed further by `edit`; its record stays in SCH.
int32_t seedRepeating(int32_t id, const char* unit, const char* shift, bool weekends,
                      const std::function<void()>& edit = {}) {
  return seedTask("Standup", id, [&] {
    SCH.ScheduleType = "Custom";
    SCH.Every = 1;
    SCH.EveryType = unit;
    SCH.ShiftType = shift;
    SCH.ExceptWeekends = weekends;
    SCH.ExceptHolidays = !weekends;
    if (edit) edit();
  });
}

}  // namespace

TEST_F(TaskForm, RescheduleMakesAOneTimeCopyAndMarksTheSourceSkipped) {
  const int32_t source = seedTask("Standup", 5);
  addItems(source, {"one", "two"});
  scheduler::PresetTaskType() = "Reschedule";
  editors::TaskFormSourceID() = source;
  ScriptedHost host;
  int response = 0;
  runScript([&](Driver& d) {
    WindowDriver form = openForm(d, ui::InsertRecord, response);
    EXPECT_EQ(form.title().substr(0, 22), "Display Message Wizard");
    const std::vector<std::string> tabs = form.tabs("?CurrentTab");
    ASSERT_FALSE(tabs.empty());
    EXPECT_EQ(tabs.front(), "Event");
    EXPECT_EQ(std::count(tabs.begin(), tabs.end(), "Scheduling"), 0);
    d.gui([] {
      const auto reserved = storedTasks();
      ASSERT_EQ(reserved.size(), 2u);
      EXPECT_EQ(reserved[1].Date, 0) << "the number is held by a record the scheduler passes over";
    });
    form.enter("?SCH:Date:Event", "03/18/2026");
    form.check("?SCH:SkipNextTime:Event", true);
    closeWith(d, form, "?OK");
  });
  EXPECT_EQ(response, ui::RequestCompleted);
  const auto tasks = storedTasks();
  ASSERT_EQ(tasks.size(), 2u);
  EXPECT_EQ(tasks[0].ID, source);
  EXPECT_EQ(tasks[0].SkipNextTime, 1);
  EXPECT_EQ(tasks[0].ScheduleType.str(), "Day of Week");
  const files::ScheduleRec& copy = tasks[1];
  EXPECT_EQ(copy.ScheduleType.str(), "Once");
  EXPECT_EQ(copy.SkipNextTime, 0);
  EXPECT_EQ(copy.Date, rt::DATE(3, 18, 2026));
  EXPECT_EQ(copy.Description.str(), "Standup");
  EXPECT_EQ(itemsOf(copy.ID), (std::vector<std::string>{"1:one", "2:two"}));
  EXPECT_EQ(itemsOf(source), (std::vector<std::string>{"1:one", "2:two"}));
}

TEST_F(TaskForm, RescheduleLeavesTheSourcesPendingShiftedCopyAlone) {
  // The source's link names its pending copy (6); the new task starts from the source's record.
  seedTask("Standup", 6, [] {
    SCH.ScheduleType = "Once";
    SCH.Date = rt::DATE(3, 17, 2026);
    SCH.OriginalID = 5;
  });
  const int32_t source = seedTask("Standup", 5, [] { SCH.ExceptionLink = 6; });
  rescheduledEvent(source, "03/18/2026");
  const auto tasks = storedTasks();
  ASSERT_EQ(tasks.size(), 3u);
  EXPECT_EQ(tasks[0].ExceptionLink, 6);
  EXPECT_EQ(tasks[1].ID, 6) << "the source's copy is still there";
  EXPECT_EQ(tasks[1].Date, rt::DATE(3, 17, 2026));
  EXPECT_EQ(tasks[2].Date, rt::DATE(3, 18, 2026));
  EXPECT_EQ(tasks[2].ExceptionLink, 0) << "the new task has no copy of its own";
}

TEST_F(TaskForm, RescheduledEventLandsWhereTheTasksExceptionRulesPutIt) {
  // Wednesday 18 March is a holiday. Each source runs at 10:00 and is not skipped.
  addHoliday(rt::DATE(3, 18, 2026));
  struct Row {
    const char* name;
    const char* unit;
    const char* shift;
    bool weekends;  // else holidays
    const char* entered;
    int32_t want;
  };
  const Row rows[] = {
      {"daily, weekends excluded, \"Skip\": a Saturday event runs on Monday", "day(s)", "Skip (to next valid day)",
       true, "03/21/2026", rt::DATE(3, 23, 2026)},
      {"daily, holidays excluded, \"Next day\": the holiday's event runs the day after", "day(s)", "Next day", false,
       "03/18/2026", rt::DATE(3, 19, 2026)},
      {"weekly, holidays excluded, \"Next day\": on the shifted day", "week(s)", "Next day", false, "03/18/2026",
       rt::DATE(3, 19, 2026)},
      {"weekly, holidays excluded, \"Previous day\": on the shifted day", "week(s)", "Previous day", false,
       "03/18/2026", rt::DATE(3, 17, 2026)},
      {"weekly, holidays excluded, \"Skip\": on the next occurrence performed", "week(s)", "Skip (to next valid day)",
       false, "03/18/2026", rt::DATE(3, 25, 2026)},
      {"weekly, holidays excluded: a day that is no holiday stays", "week(s)", "Next day", false, "03/20/2026",
       rt::DATE(3, 20, 2026)},
  };
  int32_t id = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const int32_t source = seedRepeating(id += 100, row.unit, row.shift, row.weekends);
    const files::ScheduleRec event = rescheduledEvent(source, row.entered);
    EXPECT_EQ(event.ScheduleType.str(), "Once");
    EXPECT_EQ(event.Date, row.want);
    EXPECT_EQ(event.Time, kTenAm);
    EXPECT_EQ(event.SkipNextTime, 0);
    EXPECT_EQ(event.ExceptionLink, 0);
    const auto tasks = storedTasks();
    const auto it = std::find_if(tasks.begin(), tasks.end(), [&](const files::ScheduleRec& t) { return t.ID == source; });
    ASSERT_NE(it, tasks.end());
    EXPECT_EQ(it->SkipNextTime, 0) << "the source's next occurrence is skipped only when the user asks";
  }
}

namespace {

files::ScheduleRec storedTask(int32_t id) {
  for (const files::ScheduleRec& t : storedTasks())
    if (t.ID == id) return t;
  ADD_FAILURE() << "no task " << id;
  return {};
}

}  // namespace

// Every minute from Monday 16 March 10:00 with a long span excluded: the event finds the first run
// however many occurrences lie before it, and the skip the rules would set on the event at the
// chosen moment is neither the event's nor the source's.
TEST_F(TaskForm, RescheduledEventFindsItsRunPastALongExcludedSpan) {
  addHoliday(rt::DATE(3, 18, 2026));
  addHoliday(rt::DATE(3, 19, 2026));
  struct Row {
    const char* name;
    const char* shift;
    bool weekends;  // else holidays
    const char* entered;
    int32_t want;  // at 00:00
  };
  const Row rows[] = {
      {"holidays Wednesday and Thursday, \"Skip\": Friday's first minute, 2,280 occurrences on",
       "Skip (to next valid day)", false, "03/18/2026", rt::DATE(3, 20, 2026)},
      {"holidays, \"Next day\": no copy where the task runs anyway, Friday's first minute", "Next day", false,
       "03/18/2026", rt::DATE(3, 20, 2026)},
      {"weekends, \"Skip\", from Saturday 10:00: Monday's first minute", "Skip (to next valid day)", true,
       "03/21/2026", rt::DATE(3, 23, 2026)},
  };
  int32_t id = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const int32_t source = seedRepeating(id += 100, "minute(s)", row.shift, row.weekends);
    const files::ScheduleRec event = rescheduledEvent(source, row.entered);
    EXPECT_EQ(event.ScheduleType.str(), "Once");
    EXPECT_EQ(event.Date, row.want);
    EXPECT_EQ(event.Time, 1) << "00:00";
    EXPECT_EQ(event.SkipNextTime, 0);
    EXPECT_EQ(storedTask(source).SkipNextTime, 0) << "the box was not ticked";
  }
}

// Where the rules skip the chosen day without a copy, the event lands on the first occurrence the
// task performs after it: when that is the source's own next run, the event takes its place and
// the moment runs once. A moment the user chose (one the rules leave alone) keeps the source's
// run unless the box is ticked.
TEST_F(TaskForm, AnEventTheRulesMoveOntoTheSourcesNextRunTakesItsPlace) {
  addHoliday(rt::DATE(3, 18, 2026));  // a Wednesday
  struct Row {
    const char* name;
    bool weekends;                   // else holidays
    int32_t sourceDate;              // the source daily at 10:00, standing there
    uint8_t sourceSkip;              // as the rules saved it
    const char* entered;
    int32_t want;                    // the event's day, at 10:00
    int32_t wantSourceDate;
    uint8_t wantSourceSkip;
  };
  const Row rows[] = {
      {"weekends, the source on its skipped Saturday: the event on Monday, the source skips Monday", true,
       rt::DATE(3, 21, 2026), 1, "03/21/2026", rt::DATE(3, 23, 2026), rt::DATE(3, 23, 2026), 1},
      {"holiday, the source on its skipped holiday: the event on Thursday, the source skips Thursday", false,
       rt::DATE(3, 18, 2026), 1, "03/18/2026", rt::DATE(3, 19, 2026), rt::DATE(3, 19, 2026), 1},
      {"weekends, the source already on Monday: it skips Monday", true, rt::DATE(3, 23, 2026), 0, "03/21/2026",
       rt::DATE(3, 23, 2026), rt::DATE(3, 23, 2026), 1},
      {"the user chose the source's own next run: both run unless the box is ticked", false,
       rt::DATE(3, 20, 2026), 0, "03/20/2026", rt::DATE(3, 20, 2026), rt::DATE(3, 20, 2026), 0},
  };
  int32_t id = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const int32_t source = seedRepeating(id += 100, "day(s)", "Skip (to next valid day)", row.weekends, [&] {
      SCH.Date = row.sourceDate;
      SCH.SkipNextTime = row.sourceSkip;
      SCH.AdvanceWarnDate = row.sourceDate - 1;
      SCH.AdvanceWarnTime = kTenAm;
    });
    const files::ScheduleRec event = rescheduledEvent(source, row.entered);
    EXPECT_EQ(event.Date, row.want);
    EXPECT_EQ(event.Time, kTenAm);
    const files::ScheduleRec after = storedTask(source);
    EXPECT_EQ(after.Date, row.wantSourceDate);
    EXPECT_EQ(after.Time, kTenAm);
    EXPECT_EQ(after.SkipNextTime, row.wantSourceSkip);
    EXPECT_EQ(after.AdvanceWarnDate, row.wantSourceDate - 1) << "the source's warning moves with it";
  }
  // Weekly on Wednesdays, "Next day": the source on its holiday, skipped, its copy on Thursday. The
  // event for the holiday lands on the copy's moment and takes it over.
  const int32_t copy = seedTask("Standup", 901, [] {
    SCH.ScheduleType = "Once";
    SCH.Date = rt::DATE(3, 19, 2026);
    SCH.OriginalID = 902;
  });
  const int32_t source = seedRepeating(902, "week(s)", "Next day", false, [&] {
    SCH.Date = rt::DATE(3, 18, 2026);
    SCH.SkipNextTime = 1;
    SCH.ExceptionLink = copy;
  });
  const files::ScheduleRec event = rescheduledEvent(source, "03/18/2026", nullptr, 0);
  EXPECT_EQ(event.Date, rt::DATE(3, 19, 2026));
  const files::ScheduleRec after = storedTask(source);
  EXPECT_EQ(after.Date, rt::DATE(3, 18, 2026));
  EXPECT_EQ(after.SkipNextTime, 1);
  EXPECT_EQ(after.ExceptionLink, 0);
  for (const files::ScheduleRec& t : storedTasks()) EXPECT_NE(t.ID, copy) << "the copy gave way to the event";
}

TEST_F(TaskForm, RescheduledEventTakesTheAdvanceWarningWithIt) {
  struct Row {
    const char* name;
    const char* type;
    int32_t warnDate, warnTime;
    const char* entered;
    const char* enteredWarning;
    int32_t wantDate, wantTime;
  };
  const Row rows[] = {
      {"weekly, the day before", "Custom", rt::DATE(3, 15, 2026), kTenAm, "03/18/2026", nullptr,
       rt::DATE(3, 17, 2026), kTenAm},
      {"monthly, two days before at 18:00", "Monthly", rt::DATE(3, 14, 2026), 18 * 360000 + 1, "04/02/2026", nullptr,
       rt::DATE(3, 31, 2026), 18 * 360000 + 1},
      {"a warning the user sets for the event stays", "Custom", rt::DATE(3, 15, 2026), kTenAm, "03/18/2026",
       "03/10/2026", rt::DATE(3, 10, 2026), kTenAm},
  };
  int32_t id = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const int32_t source = seedTask("Standup", id += 100, [&] {
      SCH.ScheduleType = row.type;
      SCH.MonthRepeat = "Once";
      SCH.Every = 1;
      SCH.EveryType = "week(s)";
      SCH.AdvanceWarnDate = row.warnDate;
      SCH.AdvanceWarnTime = row.warnTime;
      SCH.AdvanceWarned = 1;  // given for the task's own occurrence
    });
    const files::ScheduleRec event = rescheduledEvent(source, row.entered, row.enteredWarning);
    EXPECT_EQ(event.AdvanceWarnDate, row.wantDate);
    EXPECT_EQ(event.AdvanceWarnTime, row.wantTime);
    EXPECT_EQ(event.AdvanceWarned, 0) << "the event's warning is still to be given";
  }
}

// The rules move the event out of the excluded hours to the next morning: its warning keeps the
// task's distance from it across midnight, stored as a date and a time of that day.
TEST_F(TaskForm, EventMovedPastMidnightTakesItsWarningAsATimeOfItsDay) {
  const int32_t source = seedTask("Meter reading", 100, [] {
    SCH.ScheduleType = "Custom";
    SCH.Every = 2;
    SCH.EveryType = "hour(s)";
    SCH.ExceptTime = 1;
    SCH.ExceptTimeBegin = 21 * 360000 + 1;
    SCH.ExceptTimeEnd = 6 * 360000 + 1;
    SCH.AdvanceWarnDate = kToday;
    SCH.AdvanceWarnTime = 2 * 360000 + 1;  // eight hours ahead
  });
  const files::ScheduleRec event = rescheduledEvent(source, "03/18/2026", nullptr, 1, "10:00 pm");
  EXPECT_EQ(event.Date, rt::DATE(3, 19, 2026));
  EXPECT_EQ(event.Time, 6 * 360000 + 1) << "out of the night's excluded hours";
  EXPECT_EQ(event.AdvanceWarnDate, rt::DATE(3, 18, 2026));
  EXPECT_EQ(event.AdvanceWarnTime, 22 * 360000 + 1);
}

TEST_F(TaskForm, RescheduledEventOfASkippedOccurrenceIsNotSkipped) {
  // A weekly task whose occurrence on Wednesday 18 March, a holiday, is skipped (with its copy
  // where the shift makes one); the event for it is made on Friday 20 March.
  addHoliday(rt::DATE(3, 18, 2026));
  struct Row {
    const char* shift;
    int32_t copyDate;  // 0: the shift makes none
  };
  const Row rows[] = {{"Skip (to next valid day)", 0},
                      {"Next day", rt::DATE(3, 19, 2026)},
                      {"Previous day", rt::DATE(3, 17, 2026)}};
  int32_t id = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.shift);
    id += 100;
    const int32_t copy = row.copyDate ? id + 1 : 0;
    const int32_t source = id + 2;
    if (copy)
      seedTask("Standup", copy, [&] {
        SCH.ScheduleType = "Once";
        SCH.Date = row.copyDate;
        SCH.OriginalID = source;
      });
    seedTask("Standup", source, [&] {
      SCH.ScheduleType = "Custom";
      SCH.Every = 1;
      SCH.EveryType = "week(s)";
      SCH.Date = rt::DATE(3, 18, 2026);
      SCH.ExceptHolidays = 1;
      SCH.ShiftType = row.shift;
      SCH.SkipNextTime = 1;
      SCH.ExceptionLink = copy;
    });
    const files::ScheduleRec event = rescheduledEvent(source, "03/20/2026");
    EXPECT_EQ(event.Date, rt::DATE(3, 20, 2026)) << "the source's skip is not the event's";
    EXPECT_EQ(event.SkipNextTime, 0);
    EXPECT_EQ(event.ExceptionLink, 0);
    const auto tasks = storedTasks();
    for (const files::ScheduleRec& t : tasks) {
      if (t.ID == source) {
        EXPECT_EQ(t.SkipNextTime, 1);
        EXPECT_EQ(t.ExceptionLink, copy);
      } else if (t.ID == copy) {
        EXPECT_EQ(t.Date, row.copyDate) << "the source's copy stays";
      }
    }
  }
}

TEST_F(TaskForm, OkMovesAStartDateOffTheScheduleOntoItAndSaysSo) {
  rt::setTestClock(rt::DATE(3, 20, 2026), kTenAm);  // a Friday
  ScriptedHost host;
  int response = 0;
  runScript([&](Driver& d) {
    WindowDriver form = openForm(d, ui::InsertRecord, response);
    form.with([](ui::Window& w) {
      EXPECT_EQ(SCH.Date, rt::DATE(3, 20, 2026)) << "a new task starts today";
      SCH.Description = "Committee";
      SCH.Message = "Committee";
      SCH.ScheduleType = "Day of Month";  // the second Tuesday
      SCH.Monday = SCH.Wednesday = SCH.Thursday = SCH.Friday = 0;
      SCH.Tuesday = 1;
      SCH.Every2nd = 1;
      SCH.EveryLast = 0;
      SCH.AdvanceWarnDate = rt::DATE(3, 19, 2026);
      SCH.AdvanceWarnTime = kTenAm;
      w.display();
    });
    host.expectMessage("Date entered (03/20/26) does not match schedule type.  The next valid date would be 04/14/26.",
                       ui::BUTTON::Ok);
    closeWith(d, form, "?OK");
  });
  EXPECT_FALSE(host.pending());
  EXPECT_EQ(response, ui::RequestCompleted);
  const auto tasks = storedTasks();
  ASSERT_EQ(tasks.size(), 1u);
  EXPECT_EQ(tasks[0].Date, rt::DATE(4, 14, 2026)) << "not the Friday it was left on";
  EXPECT_EQ(tasks[0].AdvanceWarnDate, rt::DATE(4, 13, 2026)) << "the warning keeps its day before";
}

TEST_F(TaskForm, CopyGetsTheSourcesItemsUnderItsOwnNumber) {
  const int32_t source = seedTask("Backup", 3, [] {
    SCH.LastRunDate = kToday - 1;
    SCH.LastRunTime = kTenAm;
  });
  addItems(source, {"zip"});
  editors::TaskFormSourceID() = source;
  ScriptedHost host;
  int response = 0;
  runScript([&](Driver& d) {
    WindowDriver form = openForm(d, ui::InsertRecord, response);  // SCH still holds the source
    EXPECT_EQ(form.title().substr(0, 8), "New Task");
    closeWith(d, form, "?OK");
  });
  EXPECT_EQ(response, ui::RequestCompleted);
  const auto tasks = storedTasks();
  ASSERT_EQ(tasks.size(), 2u);
  EXPECT_EQ(tasks[1].ID, 4);
  EXPECT_EQ(tasks[1].Description.str(), "Backup");
  EXPECT_EQ(itemsOf(4), std::vector<std::string>{"1:zip"});
  EXPECT_EQ(tasks[1].LastRunDate, 0) << "the copy has not been performed yet";
  EXPECT_EQ(tasks[1].LastRunTime, 0);
  EXPECT_EQ(tasks[0].LastRunDate, kToday - 1) << "the source keeps its own";
}

// The script item form as a stand-in: an insert adds the buffer's item (or "new") after the last
// item of the task, a delete deletes the current item.
class StandInItemForm : public ui::WindowManager {
 public:
  StandInItemForm() : ui::WindowManager("UpdateScripting") {}
  static int32_t lastOwner;
  ui::Level Init() override {
    const int request = files::GLOBALREQUEST;
    files::GLOBALREQUEST = 0;
    lastOwner = editors::NewScriptItemOwner;
    if (request == ui::InsertRecord) {
      const files::ScriptingRec item = SCR;
      int32_t last = 0;
      SCR.ID = SCH.ID;
      SCR.Sequence = INT32_MIN;
      Err err = files::SCRIPTING.setFrom(files::SCR_KeyID);
      while (err == Err::None && (err = files::SCRIPTING.next()) == Err::None && SCR.ID == SCH.ID) last = SCR.Sequence;
      SCR = item;
      SCR.ID = SCH.ID;
      SCR.Sequence = last + 1;
      SCR.Action = "Keystrokes";
      if (SCR.Keystrokes.isBlank()) SCR.Keystrokes = "new";
      EXPECT_EQ(files::SCRIPTING.add(), Err::None);
    } else if (request == ui::DeleteRecord) {
      EXPECT_EQ(files::SCRIPTING.deleteRecord(), Err::None);
    }
    Response = ui::RequestCompleted;
    files::GLOBALRESPONSE = ui::RequestCompleted;
    return ui::Level::Notify;
  }
};
int32_t StandInItemForm::lastOwner = 0;

TEST_F(TaskForm, ScriptPageKeepsNewItemsAfterTheHighlightedOneAndClosesGaps) {
  auto program = [] {
    SCH.TaskType = "Run Program";
    SCH.Command = "N/A";
  };
  seedTask("Scripted", 1, program);
  addItems(1, {"a", "b", "c", "d", "e"});
  seedTask("Empty", 2, program);
  scheduler::registerProgramWindow("UpdateScripting", [] { return std::make_unique<StandInItemForm>(); });
  int32_t clearedTask = 0;
  editors::registerScriptCommand("ConfirmClearScript", [&clearedTask] { clearedTask = SCH.ID; });
  ScriptedHost host;
  int response = 0;
  auto highlight = [](WindowDriver& form, int row) {
    form.with([row](ui::Window& w) { w.as<ui::ListControl>(w.feq("?ST:Browse:1"))->setSelected(row); });
  };
  runScript([&](Driver& d) {
    d.gui([] { loadTask(1); });
    WindowDriver form = openForm(d, ui::ChangeRecord, response);
    form.selectTab("Script");
    EXPECT_TRUE(form.enabled("?CopyItem"));
    highlight(form, 3);
    form.press("?NewItem");
    EXPECT_EQ(StandInItemForm::lastOwner, 1);
    form.with([](ui::Window& w) { EXPECT_EQ(w.as<ui::ListControl>(w.feq("?ST:Browse:1"))->selected(), 4); });
    highlight(form, 1);
    form.press("?DeleteItem");
    form.with([](ui::Window& w) { EXPECT_EQ(w.as<ui::ListControl>(w.feq("?ST:Browse:1"))->selected(), 1); });
    highlight(form, 2);
    form.press("?NewQuick");
    EXPECT_EQ(StandInItemForm::lastOwner, -1) << "the drop button asks for the action first";
    d.gui([] { EXPECT_EQ(itemsOf(1), (std::vector<std::string>{"1:b", "2:c", "3:new", "4:new", "5:d", "6:e"})); });
    // The last item dragged onto the first row goes to the top.
    ui::test::ListDriver list(d, form, "?ST:Browse:1");
    list.dragRow(6, 1);
    d.gui([] { EXPECT_EQ(itemsOf(1), (std::vector<std::string>{"1:e", "2:b", "3:c", "4:new", "5:new", "6:d"})); });
    // The list's menu copies the highlighted item behind it.
    host.expectPopup("Copy");
    list.rightClick(2);
    d.settle();
    {
      // The form's items come first, the explorer list's own (output, layout) after them.
      ASSERT_FALSE(host.popups().empty());
      const std::vector<ui::PopupItem> items = host.popups().back().items;
      std::vector<std::string> top;
      for (const ui::PopupItem& i : items) top.push_back(i.separator ? "-" : i.text);
      ASSERT_GE(top.size(), 12u);
      EXPECT_EQ(std::vector<std::string>(top.begin(), top.begin() + 11),
                (std::vector<std::string>{"&New", "&Edit", "&Delete", "-", "&Template", "Edit as Te&xt", "-", "&Print", "-",
                                          "Clear", "Cop&y"}));
      auto output = std::find_if(items.begin(), items.end(), [](const ui::PopupItem& i) { return i.text == "&Output"; });
      ASSERT_NE(output, items.end()) << "the explorer's Output menu";
      std::vector<std::string> outputs;
      for (const ui::PopupItem& i : output->children) outputs.push_back(i.text);
      EXPECT_NE(std::find(outputs.begin(), outputs.end(), "Print All"), outputs.end());
    }
    // A whole-script command runs on the task shown.
    form.press("?ClearScript");
    EXPECT_EQ(clearedTask, 1);
    closeWith(d, form, "?Cancel");
  });
  EXPECT_FALSE(host.pending());
  EXPECT_EQ(itemsOf(1), (std::vector<std::string>{"1:e", "2:b", "3:b", "4:c", "5:new", "6:new", "7:d"}));

  runScript([&](Driver& d) {
    d.gui([] { loadTask(2); });
    WindowDriver form = openForm(d, ui::ChangeRecord, response);
    form.selectTab("Script");
    EXPECT_FALSE(form.enabled("?CopyItem")) << "nothing to copy";
    EXPECT_FALSE(form.enabled("?EditItem"));
    EXPECT_FALSE(form.enabled("?ClearScript"));
    EXPECT_FALSE(form.enabled("?ExportScript")) << "not installed";
    closeWith(d, form, "?Cancel");
  });
}

// The script page is an explorer list: a header click sorts it by that column, and the column
// widths the user set come back the next time the form opens.
TEST_F(TaskForm, ScriptPageSortsByColumnAndKeepsItsLayout) {
  seedTask("Scripted", 1, [] {
    SCH.TaskType = "Run Program";
    SCH.Command = "N/A";
  });
  ASSERT_EQ(files::Access_SCRIPTING.Open(), Err::None);
  int32_t sequence = 0;
  for (const char* action : {"Wait", "Beep", "Keystrokes"}) {
    files::SCRIPTING.clear();
    SCR.ID = 1;
    SCR.Sequence = ++sequence;
    SCR.Action = action;
    ASSERT_EQ(files::SCRIPTING.add(), Err::None);
  }
  (void)files::Access_SCRIPTING.Close();
  ScriptedHost host;
  int response = 0;
  auto open = [&](Driver& d) {
    d.gui([] { loadTask(1); });
    WindowDriver form = openForm(d, ui::ChangeRecord, response);
    form.selectTab("Script");
    return form;
  };
  std::string widened;
  runScript([&](Driver& d) {
    WindowDriver form = open(d);
    ui::test::ListDriver list(d, form, "?ST:Browse:1");
    EXPECT_EQ(list.texts(1), (std::vector<std::string>{"Wait", "Beep", "Keystrokes"})) << "in sequence";
    list.clickHeader(1);
    d.settle();
    EXPECT_EQ(list.texts(1), (std::vector<std::string>{"Beep", "Keystrokes", "Wait"}));
    list.clickHeader(1);
    d.settle();
    EXPECT_EQ(list.texts(1), (std::vector<std::string>{"Wait", "Keystrokes", "Beep"})) << "a second click turns it";
    const std::string before = list.propList(ui::PROPLIST::Width, 1);
    list.dragBorder(1, 40);
    d.settle();
    widened = list.propList(ui::PROPLIST::Width, 1);
    EXPECT_NE(widened, before);
    closeWith(d, form, "?Cancel");
  });
  runScript([&](Driver& d) {
    WindowDriver form = open(d);
    ui::test::ListDriver list(d, form, "?ST:Browse:1");
    d.settle();
    EXPECT_EQ(list.propList(ui::PROPLIST::Width, 1), widened);
    closeWith(d, form, "?Cancel");
  });
  EXPECT_FALSE(host.pending());
}

TEST_F(TaskForm, ProgramChooserFillsCommandAndFolder) {
  ScriptedHost host;
  const std::string folder = rt::PATH();
  runScript([&](Driver& d) {
    d.gui([&] {
      SCH = files::ScheduleRec{};
      host.expectFile("Choose a Program to Start", {"/opt/tools/run.sh"});
      EXPECT_TRUE(editors::ChooseProgramToStart());
      EXPECT_EQ(SCH.Command.str(), "/opt/tools/run.sh");
      EXPECT_EQ(SCH.Path.str(), "/opt/tools");

      SCH.Path = "/srv";
      host.expectFile("Choose a Program to Start", {"/usr/bin/env"});
      EXPECT_TRUE(editors::ChooseProgramToStart());
      EXPECT_EQ(SCH.Command.str(), "/usr/bin/env");
      EXPECT_EQ(SCH.Path.str(), "/srv") << "a start folder is kept";

      host.expectFile("Choose a Program to Start", {});
      EXPECT_FALSE(editors::ChooseProgramToStart());
      EXPECT_EQ(SCH.Command.str(), "/usr/bin/env");
      EXPECT_EQ(SCH.Path.str(), "/srv");
    });
  });
  EXPECT_EQ(rt::PATH(), folder) << "the current folder is as it was";
  EXPECT_FALSE(host.pending());
}

TEST_F(TaskForm, FrameCommandsBecomeAvailableOnceRegistered) {
  using namespace scheduler::Command;
  scheduler::registerProgramWindow("UpdateSchedule", {});
  for (int feq : {NewTask, NewMessageTask, NewProgramTask, NewScriptTask, NewEmailTask})
    EXPECT_FALSE(scheduler::CommandAvailable(feq)) << feq;
  editors::registerWindows();
  for (int feq : {NewTask, NewMessageTask, NewProgramTask, NewScriptTask, NewEmailTask})
    EXPECT_TRUE(scheduler::CommandAvailable(feq)) << feq;
}

}  // namespace

namespace {

// What the user sets on the Scheduling page is what is stored: a time in the 12-hour form, and
// "No History", which goes with an hourly repeat whatever order the fields are filled in.
// A new task's form, the task described "Stretch", on its Scheduling page with "Every..." chosen.
WindowDriver openRepeatForm(Driver& d, int& response) {
  WindowDriver form = openForm(d, ui::InsertRecord, response);
  form.selectTab("Task Basics");
  form.enter("?SCH:Description", "Stretch");
  form.selectTab("Scheduling");
  form.choose("?SCH:ScheduleType", "Every...");
  return form;
}

TEST_F(TaskForm, SchedulingPageStoresWhatTheUserSet) {
  struct Case {
    const char* name;
    std::function<void(WindowDriver&)> fill;  // on the Scheduling page, "Every..." chosen
    int32_t every;
    const char* unit;
    const char* scheduleType;
    uint8_t noHistory;
  };
  const Case cases[] = {
      {"a count typed while the unit is still hours, then days: history kept",
       [](WindowDriver& f) {
         f.enter("?SCH:Every", "2");
         f.choose("?SCH:EveryType", "day(s)");
       },
       2, "day(s)", "Custom", 0},
      {"days chosen first, then the count", [](WindowDriver& f) {
         f.choose("?SCH:EveryType", "day(s)");
         f.enter("?SCH:Every", "2");
       }, 2, "day(s)", "Custom", 0},
      {"every 3 hours: no history", [](WindowDriver& f) { f.enter("?SCH:Every", "3"); }, 3, "hour(s)", "Custom", 1},
      {"hourly, then another kind of schedule: history kept", [](WindowDriver& f) {
         f.enter("?SCH:Every", "3");
         f.choose("?SCH:ScheduleType", "Monthly");
       }, 3, "hour(s)", "Monthly", 0},
      {"ticked by the user on a daily repeat: kept through hours and back", [](WindowDriver& f) {
         f.choose("?SCH:EveryType", "day(s)");
         f.selectTab("Options / Alarm");
         f.check("?SCH:NoHistory", true);
         f.selectTab("Scheduling");
         f.choose("?SCH:EveryType", "hour(s)");
         f.choose("?SCH:EveryType", "day(s)");
       }, 1, "day(s)", "Custom", 1},
      {"cleared by the user, then an hourly count typed again: on again", [](WindowDriver& f) {
         f.enter("?SCH:Every", "3");
         f.selectTab("Options / Alarm");
         f.check("?SCH:NoHistory", false);
         f.selectTab("Scheduling");
         f.enter("?SCH:Every", "4");
       }, 4, "hour(s)", "Custom", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    ScriptedHost host;
    int response = 0;
    runScript([&](Driver& d) {
      WindowDriver form = openRepeatForm(d, response);
      form.enter("?SCH:Time", "9:05 pm");
      c.fill(form);
      closeWith(d, form, "?OK");
    });
    EXPECT_FALSE(host.pending());
    const auto tasks = storedTasks();
    ASSERT_EQ(tasks.size(), 1u);
    EXPECT_EQ(tasks[0].Time, 21 * 360000 + 5 * 6000 + 1) << "9:05 pm";
    EXPECT_EQ(tasks[0].ScheduleType.str(), c.scheduleType);
    EXPECT_EQ(tasks[0].Every, c.every);
    EXPECT_EQ(tasks[0].EveryType.str(), c.unit);
    EXPECT_EQ(tasks[0].NoHistory, c.noHistory);
  }
}

// An advance warning time typed with its date left empty: OK stores the warning on the day of that
// time before the task (the task's own day, or the day before for a time after the task's), and
// the warnings' pass gives it on its minute; stored as no date it never came.
TEST_F(TaskForm, AWarningTimeWithoutADateIsWarnedOnTheDayBeforeTheRun) {
  struct Case {
    const char* name;
    const char* date;
    const char* time;
    const char* warnTime;
    int32_t wantDate;
    int32_t wantTime;
  };
  const Case cases[] = {
      {"earlier the same day", "03/16/2026", "9:05 pm", "8:50 pm", kToday, 20 * 360000 + 50 * 6000 + 1},
      {"late the evening before", "03/17/2026", "12:30 am", "11:45 pm", kToday, 23 * 360000 + 45 * 6000 + 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    {
      ScriptedHost host;
      int response = 0;
      runScript([&](Driver& d) {
        WindowDriver form = openRepeatForm(d, response);
        form.choose("?SCH:EveryType", "day(s)");
        form.enter("?SCH:Date", c.date);
        form.enter("?SCH:Time", c.time);
        form.enter("?SCH:AdvanceWarnTime", c.warnTime);
        closeWith(d, form, "?OK");
      });
      EXPECT_FALSE(host.pending());
    }
    const auto tasks = storedTasks();
    ASSERT_EQ(tasks.size(), 1u);
    EXPECT_EQ(tasks[0].AdvanceWarnDate, c.wantDate);
    EXPECT_EQ(tasks[0].AdvanceWarnTime, c.wantTime);
    ScriptedHost host;
    host.expectMessage("Advanced Warning: Stretch", ui::BUTTON::Ok);
    rt::setTestClock(c.wantDate, c.wantTime);
    scheduler::CheckAdvanceWarnings();
    EXPECT_FALSE(host.pending()) << "the warning comes on its minute";
  }
}

TEST_F(TaskForm, RepeatEveryZeroIsRefused) {
  ScriptedHost host;
  int response = 0;
  runScript([&](Driver& d) {
    WindowDriver form = openRepeatForm(d, response);
    form.enter("?SCH:Every", "0");
    host.expectMessage("Every must be entered.", ui::BUTTON::Ok);
    form.press("?OK");
    d.settle();
    EXPECT_TRUE(form.isOpen());
    form.enter("?SCH:Every", "1");
    closeWith(d, form, "?OK");
  });
  EXPECT_FALSE(host.pending());
  const auto tasks = storedTasks();
  ASSERT_EQ(tasks.size(), 1u);
  EXPECT_EQ(tasks[0].Every, 1);
}

}  // namespace

// The Users page: ">>" and a double click on "All Users" give the task to the highlighted user,
// starting from the task's own next run; a user who has it already is not added twice; "<<"
// takes it from the highlighted user of "Users for this Task", whatever that user's date.
namespace {

// The per-user schedules of task `task` (all tasks when 0) as "ID user date time disabled".
std::vector<std::string> usersOfTask(int32_t task = 0) {
  std::vector<std::string> out;
  EXPECT_EQ(files::Access_OVUSD.Open(), Err::None);
  files::OVUSD.clear();
  Err err = files::OVUSD.setFrom(files::US_KeyID);
  while (err == Err::None && (err = files::OVUSD.next()) == Err::None)
    if (task == 0 || files::US.ID == task)
      out.push_back(std::to_string(files::US.ID) + " " + files::US.User.str() + " " + std::to_string(files::US.Date) +
                    " " + std::to_string(files::US.Time) + (files::US.Disabled ? " disabled" : ""));
  (void)files::Access_OVUSD.Close();
  return out;
}

void addUsers(std::initializer_list<const char*> names) {
  EXPECT_EQ(files::Access_USERS.Open(), Err::None);
  for (const char* name : names) {
    files::USERS.clear();
    files::U_.User = name;
    EXPECT_EQ(files::USERS.add(), Err::None);
  }
  (void)files::Access_USERS.Close();
}

void addTaskUser(int32_t task, const char* user, int32_t date, int32_t time) {
  EXPECT_EQ(files::Access_OVUSD.Open(), Err::None);
  files::OVUSD.clear();
  files::US.ID = task;
  files::US.User = user;
  files::US.Date = date;
  files::US.Time = time;
  EXPECT_EQ(files::OVUSD.add(), Err::None);
  (void)files::Access_OVUSD.Close();
}

}  // namespace

// On the Users page of a stored task: ">>" (or a double click in "All Users") gives the task to a
// user from its next run, "<<" takes it away, "Edit" changes the user's own schedule; each is
// written at once. Cancel puts the task's per-user schedules back as they were; OK keeps them.
TEST_F(TaskForm, UsersPageGivesAndTakesTheTask) {
  addUsers({"Anna", "Bert", "Carl"});
  seedTask("Water the plants", 7);
  scheduler::registerProgramWindow("UpdateOVUSD", [] { return editors::makeUpdateOVUSD(); });
  files::FORMAT.TIME = "t1";  // hh:mm
  const int32_t morning = 8 * 360000 + 1, evening = 18 * 360000 + 30 * 6000 + 1;
  addTaskUser(7, "Anna", kToday + 1, morning);
  addTaskUser(8, "Bert", kToday, morning);  // another task's
  const std::string when = " " + std::to_string(kToday) + " " + std::to_string(kTenAm);
  const std::vector<std::string> before{"7 Anna " + std::to_string(kToday + 1) + " " + std::to_string(morning)};
  ScriptedHost host;
  int response = 0;
  auto changeUsers = [&](Driver& d, WindowDriver& form) {
    form.selectTab("Users");
    ui::test::ListDriver all(d, form, "?AllUsers");
    ui::test::ListDriver mine(d, form, "?TaskUsers");
    EXPECT_EQ(all.texts(1), (std::vector<std::string>{"Anna", "Bert", "Carl"}));
    EXPECT_EQ(mine.texts(1), (std::vector<std::string>{"Anna"}));
    EXPECT_EQ(form.tip("?AddUser"), "Give this task to the highlighted user");

    all.select(2);
    form.press("?AddUser");
    EXPECT_EQ(mine.texts(1), (std::vector<std::string>{"Anna", "Bert"}));
    all.doubleClick(3);
    EXPECT_EQ(mine.texts(1), (std::vector<std::string>{"Anna", "Bert", "Carl"}));
    EXPECT_EQ(mine.selected(), 3) << "the user just given the task is highlighted";
    all.doubleClick(2);
    EXPECT_EQ(mine.texts(1), (std::vector<std::string>{"Anna", "Bert", "Carl"})) << "each user once";
    EXPECT_EQ(mine.selected(), 2);

    mine.select(1);
    form.press("?RemoveUser");
    EXPECT_EQ(mine.texts(1), (std::vector<std::string>{"Bert", "Carl"}));
    // Carl's own schedule: disabled, at 18:30.
    mine.select(2);
    form.press("?EditUser");
    WindowDriver own = d.waitWindow("UpdateOVUSD");
    own.enter("?US:Time", "18:30");
    own.check("?US:Disabled", true);
    closeWith(d, own, "?OK");
    EXPECT_EQ(usersOfTask(7), (std::vector<std::string>{"7 Bert" + when, "7 Carl" + when.substr(0, when.rfind(' ')) +
                                                                           " " + std::to_string(evening) + " disabled"}))
        << "written at once, from the task's next run";
  };
  runScript([&](Driver& d) {
    WindowDriver form = openForm(d, ui::ChangeRecord, response);
    changeUsers(d, form);
    closeWith(d, form, "?Cancel");
  });
  EXPECT_EQ(response, ui::RequestCancelled);
  EXPECT_EQ(usersOfTask(7), before) << "Cancel puts back what the page changed";
  EXPECT_EQ(usersOfTask(8).size(), 1u);

  loadTask(7);
  runScript([&](Driver& d) {
    WindowDriver form = openForm(d, ui::ChangeRecord, response);
    changeUsers(d, form);
    closeWith(d, form, "?OK");
  });
  EXPECT_EQ(response, ui::RequestCompleted);
  EXPECT_EQ(usersOfTask(7), (std::vector<std::string>{"7 Bert" + when, "7 Carl " + std::to_string(kToday) + " " +
                                                                           std::to_string(evening) + " disabled"}));
  EXPECT_FALSE(host.pending());
}

// A new task given a user's own schedule (disabled, 18:30) and then cancelled takes the row with
// it: the next new task, which gets the same number, has no user and is disabled for nobody.
TEST_F(TaskForm, CancelledNewTaskTakesItsPerUserSchedulesWithIt) {
  addUsers({"Anna", "Bert"});
  seedTask("Kept", 1);
  addTaskUser(1, "Anna", kToday, kTenAm);
  scheduler::registerProgramWindow("UpdateOVUSD", [] { return editors::makeUpdateOVUSD(); });
  files::FORMAT.TIME = "t1";
  const std::vector<std::string> kept = usersOfTask();
  ScriptedHost host;
  int response = 0;
  int32_t reserved = 0;
  SCH = files::ScheduleRec{};
  runScript([&](Driver& d) {
    WindowDriver form = openForm(d, ui::InsertRecord, response);
    form.with([&](ui::Window&) { reserved = SCH.ID; });
    EXPECT_EQ(reserved, 2);
    form.selectTab("Users");
    ui::test::ListDriver all(d, form, "?AllUsers");
    ui::test::ListDriver mine(d, form, "?TaskUsers");
    all.select(2);
    form.press("?AddUser");
    mine.select(1);
    form.press("?EditUser");
    WindowDriver own = d.waitWindow("UpdateOVUSD");
    own.enter("?US:Time", "18:30");
    own.check("?US:Disabled", true);
    closeWith(d, own, "?OK");
    EXPECT_EQ(usersOfTask(reserved).size(), 1u);
    closeWith(d, form, "?Cancel");
  });
  EXPECT_EQ(response, ui::RequestCancelled);
  EXPECT_EQ(usersOfTask(), kept) << "no row of the cancelled task is left";
  EXPECT_EQ(storedTasks().size(), 1u);

  SCH = files::ScheduleRec{};
  runScript([&](Driver& d) {
    WindowDriver form = openForm(d, ui::InsertRecord, response);
    form.with([&](ui::Window&) { EXPECT_EQ(SCH.ID, reserved) << "the number is given out again"; });
    form.selectTab("Users");
    ui::test::ListDriver mine(d, form, "?TaskUsers");
    EXPECT_TRUE(mine.texts(1).empty());
    closeWith(d, form, "?Cancel");
  });
  EXPECT_EQ(usersOfTask(), kept);
  EXPECT_FALSE(host.pending());
}
