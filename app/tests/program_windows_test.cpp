// The assembled program: every window registered as ov98 registers it, opened through the frame's
// own menus, toolbar and tray popup on a data folder made by a first start, then closed again
// without a prompt and without leaving a window behind; each list's New button opens its form and
// the form cancels back to the list.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <set>
#include <string>
#include <vector>

#include "app/assembly.h"
#include "datalib/config.h"
#include "datalib/files.h"
#include "datalib/globals.h"
#include "datalib/qv_registry_class.h"
#include "datalib/requests.h"
#include "datalib/startup.h"
#include "platform/rt/command_line.h"
#include "platform/rt/date_time.h"
#include "platform/rt/picture.h"
#include "platform/files/error_class.h"
#include "platform/ui/error_messages.h"
#include "platform/ui/event.h"
#include "platform/ui/testing/list_driver.h"
#include "platform/ui/toolbar_class.h"
#include "platform/ui/window.h"
#include "platform/ui/window_proc.h"
#include "scheduler/globals.h"
#include "scheduler/program_body.h"
#include "scheduler/program_windows.h"
#include "scheduler/script_queue.h"
#include "scheduler/runner.h"
#include "scheduler/services.h"
#include "scheduler/tick.h"
#include "scheduler/tests/frame_fixture.h"
#include "winclasses/qv_mouse_wheel_class.h"

namespace ov::scheduler {
namespace {

using testing::FrameFixture;
using ui::test::Driver;
using ui::test::WindowDriver;

enum class Via { Menu, Toolbar, Tray };

// A frame command, the window procedure it starts and the title that window sets.
struct Command {
  Via via;
  const char* control;    // the menu item or toolbar button; the tray popup's item text
  const char* procedure;
  std::string title;
  const char* fileDialog = nullptr;  // the file the window asks for as it opens: the data folder's event log
};

std::string emailWizardTitle() { return "E-mail Wizard  (E-mail " + rt::FORMAT(rt::TODAY(), "@d17") + ")"; }

// Built once the program has started: the About box names the product.
std::vector<Command> commands() {
  const std::string about = "About " + files::PRODUCTNAME.str();
  return {
      {Via::Menu, "?NewTask", "UpdateSchedule", "New Task"},
      {Via::Menu, "?NewMessageTask", "UpdateSchedule", "Display Message Wizard"},
      {Via::Menu, "?NewProgramTask", "UpdateSchedule", "Start Program Wizard"},
      {Via::Menu, "?NewScriptTask", "UpdateSchedule", "Script Wizard"},
      {Via::Menu, "?NewEmailTask", "UpdateSchedule", emailWizardTitle()},
      {Via::Menu, "?NewContact", "UpdateContacts", "New Contact"},
      {Via::Menu, "?NewHotKey", "UpdateHotKeys", "New Hot Key"},
      {Via::Menu, "?NewTrigger", "UpdateTriggers", "Add Trigger"},
      {Via::Menu, "?BirthdayWizard", "Wizard:NewBirthdays", "Birthday/Anniversary Wizard"},
      {Via::Menu, "?Options", "Setup", "Options"},
      {Via::Menu, "?Schedule", "BrowseSchedule", "Scheduled Tasks"},
      {Via::Menu, "?Explorer", "ExploreSchedule", "Schedule Explorer"},
      {Via::Menu, "?ToDo", "BrowseToDoList", "To Do List"},
      {Via::Menu, "?Contacts", "BrowseContacts", "Contacts"},
      {Via::Menu, "?Messages", "BrowseMessages", "E-mail Messages"},
      {Via::Menu, "?Clipboard", "BrowseClipboard", "Clipboard Manager"},
      {Via::Menu, "?HotKeys", "BrowseHotKeys", "Hot Keys"},
      {Via::Menu, "?Triggers", "BrowseTriggers", "Triggers"},
      {Via::Menu, "?Users", "BrowseUsers", "Users"},
      {Via::Menu, "?EventLog", "ViewAscii:Log", "Event Log", "Select LOG file"},
      {Via::Menu, "?ScriptQueue", "ViewQueue:Script", "Current Script"},
      {Via::Menu, "?TaskCategories", "BrowseTaskCategories", "Task Categories"},
      {Via::Menu, "?ContactCategories", "BrowseContactCategories2Pane", "Contact Categories"},
      {Via::Menu, "?ClipboardCategories", "BrowseClipboardCategories", "Clipboard Categories"},
      {Via::Menu, "?Holidays", "BrowseHolidays", "Holidays"},
      {Via::Menu, "?ScriptTemplates", "BrowseScriptTemplates", "Script Templates"},
      {Via::Menu, "?BugReport", "BugReport", "Bug Reporting"},
      {Via::Menu, "?About", "About", about},
      {Via::Toolbar, "?TbProgramWizard", "UpdateSchedule", "Start Program Wizard"},
      {Via::Toolbar, "?TbMessageWizard", "UpdateSchedule", "Display Message Wizard"},
      {Via::Toolbar, "?TbScriptWizard", "UpdateSchedule", "Script Wizard"},
      {Via::Toolbar, "?TbEmailWizard", "UpdateSchedule", emailWizardTitle()},
      {Via::Toolbar, "?TbHotKey", "UpdateHotKeys", "New Hot Key"},
      {Via::Toolbar, "?TbSchedule", "BrowseSchedule", "Scheduled Tasks"},
      {Via::Toolbar, "?TbToDo", "BrowseToDoList", "To Do List"},
      {Via::Toolbar, "?TbContacts", "BrowseContacts", "Contacts"},
      {Via::Toolbar, "?TbClipboard", "BrowseClipboard", "Clipboard Manager"},
      {Via::Toolbar, "?TbMessages", "BrowseMessages", "E-mail Messages"},
      {Via::Toolbar, "?TbHotKeys", "BrowseHotKeys", "Hot Keys"},
      {Via::Toolbar, "?TbOptions", "Setup", "Options"},
      {Via::Tray, "Program Wizard", "UpdateSchedule", "Start Program Wizard"},
      {Via::Tray, "Message Wizard", "UpdateSchedule", "Display Message Wizard"},
      {Via::Tray, "Scripting Wizard", "UpdateSchedule", "Script Wizard"},
      {Via::Tray, "New Hot Key", "UpdateHotKeys", "New Hot Key"},
      {Via::Tray, "Options", "Setup", "Options"},
      {Via::Tray, "About", "About", about},
  };
}

// A list, the form its New button calls and the title of that form; a list that edits its new
// row in place names the editor instead.
struct ListForm {
  const char* menu;
  const char* list;
  const char* form;
  const char* title;
  const char* inPlace = nullptr;
};
constexpr ListForm kListForms[] = {
    {"?ToDo", "BrowseToDoList", "UpdateTodo", "New To Do Item"},
    {"?Contacts", "BrowseContacts", "UpdateContacts", "New Contact"},
    {"?Messages", "BrowseMessages", "UpdateMessages", "New E-mail Message"},
    {"?Clipboard", "BrowseClipboard", "UpdateClipboard", "New clipboard entry"},
    {"?HotKeys", "BrowseHotKeys", "UpdateHotKeys", "New Hot Key"},
    {"?Triggers", "BrowseTriggers", "UpdateTriggers", "Add Trigger"},
    {"?TaskCategories", "BrowseTaskCategories", "UpdateCategories", "New Category"},
    {"?ContactCategories", "BrowseContactCategories2Pane", "UpdateContactCategories", "New Contact Category"},
    {"?ClipboardCategories", "BrowseClipboardCategories", "UpdateClipboardCategories", "Add Clipboard Category"},
    {"?Holidays", "BrowseHolidays", "UpdateHolidays", "New Holiday"},
    {"?ScriptTemplates", "BrowseScriptTemplates", nullptr, nullptr, "?EIP:OVT:Description"},
    {"?Schedule", "BrowseSchedule", "UpdateSchedule", "New Task"},
    {"?Explorer", "ExploreSchedule", "UpdateSchedule", "New Task"},
    {"?Users", "BrowseUsers", "UpdateUsers", "New User"},
};

constexpr uint32_t kTrayCallback = 1088;
constexpr ui::LPARAM kRightButtonUp = 517;

// The forms whose lists, combos and text boxes move with the mouse wheel.
const std::set<std::string> kWheelForms = {"UpdateContacts", "UpdateHotKeys", "UpdateTriggers", "Setup", "UpdateMessages"};

bool wheelHooked(WindowDriver& w) {
  bool hooked = false;
  w.with([&](ui::Window& win) {
    hooked = win.propInt(0, ui::Prop::WndProc) == ui::windowProcNumber(&winclasses::QVMouseWheelClass::WheelWindowProc);
  });
  return hooked;
}

std::string describe(const Command& c) {
  const char* via = c.via == Via::Menu ? "menu " : c.via == Via::Toolbar ? "toolbar " : "tray ";
  return via + std::string(c.control) + " -> " + c.procedure;
}

class ProgramWindows : public FrameFixture {
 protected:
  // Stored message 5: "Minutes", a plain-text e-mail to ann@example.org.
  static void addMinutesMessage() {
    ASSERT_EQ(files::Access_MESSAGES.Open(), rt::Err::None);
    files::MESSAGES.clear();
    files::M_.EmailID = 5;
    files::M_.MailType = "E-mail";
    files::M_.MailFormat = "Text";
    files::M_.EmailTo = "ann@example.org";
    files::M_.Subject = "Minutes";
    ASSERT_EQ(files::MESSAGES.add(), rt::Err::None);
    (void)files::Access_MESSAGES.Close();
  }

  void SetUp() override {
    FrameFixture::SetUp();
    // A first start naming an empty folder: the data library asks before making the data there.
    rt::setCommandLine("ov98 PATH=" + dir().string());
    files::detail::resetStartupForTest();
    prompts.expectMessage("holds no Orvane data yet", ui::BUTTON::Yes);
    files::OV_FILES_LOAD();
    ASSERT_FALSE(prompts.pending());
    ASSERT_EQ(std::filesystem::canonical(files::GLO.DATAPATH.str()), std::filesystem::canonical(dir()));
    app::AssembleProgram();  // as ov98 does
  }

  void TearDown() override {
    files::OV_FILES_UNLOAD();
    files::detail::resetStartupForTest();
    rt::setCommandLine("ov98");
    FrameFixture::TearDown();
  }

  // Starts the frame and closes the windows it opens at start (the splash, the task list), so
  // that only the frame (and the scheduler's tick behind it) is left.
  WindowDriver startProgram(Driver& d) {
    WindowDriver frame = startFrame(d);
    d.settle();
    for (const std::string& name : openProcedures(d)) {
      if (name == "Main" || name == "Ticker") continue;
      WindowDriver w = d.waitWindow(name);
      w.close();
      d.waitClosed(w);
    }
    EXPECT_EQ(openProcedures(d), (std::multiset<std::string>{"Main", "Ticker"}));
    return frame;
  }

  static std::multiset<std::string> openProcedures(Driver& d) {
    std::multiset<std::string> out;
    d.gui([&] {
      for (ui::Window* w : ui::openWindows()) out.insert(w->manager() ? w->manager()->procedureName() : "?");
    });
    return out;
  }

  // The frame starts with the scheduler off, as the settings' "active at start" cleared asks.
  static void startsInactive() { files::PUTCONFIG("StartupActive", "1"); }

  static int schedulerActive(Driver& d) {
    int active = -1;
    d.gui([&] { active = SchedulerActive; });
    return active;
  }

  // The reminders shown so far (collected on the GUI thread).
  static size_t shownCount(Driver& d, const std::vector<std::string>& shown) {
    size_t n = 0;
    d.gui([&] { n = shown.size(); });
    return n;
  }

  // Closes the window as a user would: Cancel, else Close, else the title bar's close button.
  static void dismiss(Driver& d, WindowDriver& w) {
    std::string button;
    w.with([&](ui::Window& win) {
      for (const char* name : {"?Cancel", "?Close"})
        if (button.empty() && win.control(name) != nullptr) button = name;
    });
    if (button.empty())
      w.close();
    else
      w.press(button);
    d.waitClosed(w);
  }

  // Runs the command through the frame; false when the command is not offered.
  bool run(Driver& d, WindowDriver& frame, const Command& c, bool offered) {
    if (c.via != Via::Tray) {
      EXPECT_EQ(frame.enabled(c.control), offered) << describe(c);
      if (offered) frame.press(c.control);
      return offered;
    }
    prompts.expectPopup(offered ? c.control : "");
    d.gui([&] { (void)ui::SendMessage(frame.handle(), kTrayCallback, 99, kRightButtonUp); });
    d.settle();
    const std::vector<ui::PopupRequest> shown = prompts.popups();
    bool enabled = false;
    if (!shown.empty())
      for (const ui::PopupItem& item : shown.back().items)
        if (item.text == c.control) enabled = item.enabled;
    EXPECT_EQ(enabled, offered) << describe(c);
    return offered;
  }
};

// Every window procedure that the program's sources call, start or look up by a literal name, with
// the place of its first use ("editors/task_form.cpp:1408"). Tests are left out: they may register
// windows of their own.
std::map<std::string, std::string> windowsCalledByName() {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> out;
  const fs::path root = OV_SOURCE_DIR;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const fs::path& p = it->path();
    const std::string name = p.filename().string();
    if (it->is_directory()) {
      if (name == "tests" || name == "e2e" || name == "bench" || name == "fuzz" || name.starts_with("build") || name.starts_with("."))
        it.disable_recursion_pending();
      continue;
    }
    if (p.extension() != ".cpp" && p.extension() != ".h") continue;
    std::ifstream in(p);
    std::stringstream buffer;
    buffer << in.rdbuf();
    const std::string text = buffer.str();
    for (const std::string_view fn : {"callProgramWindow(", "startProgramWindow(", "programWindowRegistered("}) {
      for (size_t at = text.find(fn); at != std::string::npos; at = text.find(fn, at + 1)) {
        // The argument list up to its closing parenthesis; every string literal in it is a name
        // (a choice between two literals names both).
        size_t end = at + fn.size();
        for (int depth = 1; end < text.size() && depth > 0; ++end) depth += text[end] == '(' ? 1 : text[end] == ')' ? -1 : 0;
        const std::string args = text.substr(at + fn.size(), end - at - fn.size());
        for (size_t q = args.find('"'); q != std::string::npos; q = args.find('"', q + 1)) {
          const size_t close = args.find('"', q + 1);
          if (close == std::string::npos) break;
          const std::string line = std::to_string(1 + std::count(text.begin(), text.begin() + long(at), '\n'));
          out.emplace(args.substr(q + 1, close - q - 1), fs::relative(p, root).string() + ":" + line);
          q = close;
        }
      }
    }
  }
  return out;
}

TEST_F(ProgramWindows, EveryWindowTheProgramCallsByNameIsRegistered) {
  const std::map<std::string, std::string> called = windowsCalledByName();
  // The scan finds the calls it is meant to find.
  for (const char* name : {"UpdateSchedule", "BrowseScripting", "SelectContactCategories", "UpdateMessages", "Splash"})
    EXPECT_TRUE(called.contains(name)) << name;
  for (const auto& [name, where] : called) EXPECT_TRUE(programWindowRegistered(name)) << name << " called at " << where;
}

// The windows other windows call: the task form's contact category picker, and the message form
// of a "Send Email" script item.
TEST_F(ProgramWindows, TaskFormPicksAContactCategoryAndASendEmailItemEditsItsMessage) {
  ASSERT_EQ(files::Access_CONTACTCATEGORIES.Open(), rt::Err::None);
  for (const char* name : {"Family", "Friends"}) {
    files::CONTACTCATEGORIES.clear();
    files::CC.ContactCategory = name;
    ASSERT_EQ(files::CONTACTCATEGORIES.add(), rt::Err::None);
  }
  (void)files::Access_CONTACTCATEGORIES.Close();
  // A task with one "Send Email" item and its message.
  ASSERT_NO_FATAL_FAILURE(addMinutesMessage());
  ASSERT_EQ(files::Access_SCHEDULE.Open(), rt::Err::None);
  files::SCHEDULE.clear();
  files::SCH.ID = 90;
  files::SCH.TaskType = "Run Program";
  files::SCH.Command = "N/A";
  files::SCH.Description = "Send the minutes";
  ASSERT_EQ(files::SCHEDULE.add(), rt::Err::None);
  (void)files::Access_SCHEDULE.Close();
  ASSERT_EQ(files::Access_SCRIPTING.Open(), rt::Err::None);
  files::SCRIPTING.clear();
  files::SCR.ID = 90;
  files::SCR.Sequence = 1;
  files::SCR.Action = "Send Email";
  files::SCR.EmailID = 5;
  ASSERT_EQ(files::SCRIPTING.add(), rt::Err::None);
  (void)files::Access_SCRIPTING.Close();

  ui::test::runScript([&](Driver& d) {
    WindowDriver frame = startProgram(d);
    frame.press("?NewEmailTask");
    WindowDriver form = d.waitWindow("UpdateSchedule");
    d.settle();
    form.press("?Next");
    form.choose("?M_:MailType", "Mass Mailing");
    form.press("?SelectCategory");
    WindowDriver picker = d.waitWindow("SelectContactCategories");
    ASSERT_TRUE(picker.valid());
    EXPECT_EQ(picker.title(), "Select a Category");
    ui::test::ListDriver rows(d, picker, "?Browse:1");
    EXPECT_EQ(rows.texts(1), (std::vector<std::string>{"Family", "Friends"}));
    rows.select(2);
    picker.press("?Select");
    d.waitClosed(picker);
    EXPECT_EQ(form.text("?M_:EmailToGroup"), "Friends");
    dismiss(d, form);

    d.later([] {
      ASSERT_EQ(files::Access_SCRIPTING.Open(), rt::Err::None);
      files::SCRIPTING.clear();
      files::SCR.ID = 90;
      files::SCR.Sequence = 1;
      ASSERT_EQ(files::SCRIPTING.get(files::SCR_KeyID), rt::Err::None);
      files::GLOBALREQUEST = ui::ChangeRecord;
      (void)callProgramWindow("UpdateScripting");
      (void)files::Access_SCRIPTING.Close();
    });
    // Opening the item edits its message; the item form completes by itself after.
    WindowDriver message = d.waitWindow("UpdateMessages");
    ASSERT_TRUE(message.valid());
    EXPECT_EQ(message.text("?M_:Subject"), "Minutes");
    message.enter("?M_:Subject", "Minutes of Monday");
    message.press("?OK");
    d.waitClosed(message);
    EXPECT_TRUE(d.waitUntil([] { return ui::openWindows().size() == 2; })) << "only the frame and its tick are left";
    d.gui([] { ui::closeAllWindows(); });
  }, std::chrono::seconds(60));
  EXPECT_FALSE(prompts.pending());

  ASSERT_EQ(files::Access_SCRIPTING.Open(), rt::Err::None);
  files::SCRIPTING.clear();
  files::SCR.ID = 90;
  files::SCR.Sequence = 1;
  ASSERT_EQ(files::SCRIPTING.get(files::SCR_KeyID), rt::Err::None);
  (void)files::Access_SCRIPTING.Close();
  EXPECT_EQ(files::SCR.EmailID, 5);
  ASSERT_EQ(files::Access_MESSAGES.Open(), rt::Err::None);
  files::MESSAGES.clear();
  files::M_.EmailID = 5;
  ASSERT_EQ(files::MESSAGES.get(files::M_KeyEmailID), rt::Err::None);
  (void)files::Access_MESSAGES.Close();
  EXPECT_EQ(files::M_.Subject.str(), "Minutes of Monday");
}

// A message queued for sending while the scheduler is off, looked at in View > Script Queue:
// "&Details" shows the step's message read-only in the real forms; Cancel and OK both close them,
// write nothing but the queue entry (no record error for a step that is no stored item), and
// leave the viewer answering, with its Details again, and closing.
TEST_F(ProgramWindows, QueueViewersDetailsOfASendEmailStepLeaveTheViewerUsable) {
  ASSERT_NO_FATAL_FAILURE(addMinutesMessage());
  // The message as the message list's Send E-mail queues it, between two steps of a script.
  ActiveScriptQueue.FREE();
  auto comment = [](int32_t sequence, const char* command) {
    ActiveScriptQueue.buf = ScriptEntry{};
    ActiveScriptQueue.buf.RECORD = testing::Step("Comment").command(command).r;
    ActiveScriptQueue.buf.RECORD.ID = 7;
    ActiveScriptQueue.buf.RECORD.Sequence = sequence;
    ActiveScriptQueue.buf.DATE = rt::TODAY();
    ActiveScriptQueue.ADD();
  };
  ScriptEntry queued;
  auto queueSteps = [&] {
    comment(1, "first");
    ActiveScriptQueue.buf = ScriptEntry{};
    ActiveScriptQueue.buf.RECORD.Action = "Send Email";
    ActiveScriptQueue.buf.RECORD.EmailID = 5;
    ActiveScriptQueue.buf.BYHAND = 1;
    ActiveScriptQueue.buf.DATE = rt::TODAY();
    ActiveScriptQueue.buf.TIME = rt::CLOCK();
    ActiveScriptQueue.ADD();
    queued = ActiveScriptQueue.at(2);
    comment(2, "third");
  };

  ui::test::runScript([&](Driver& d) {
    WindowDriver frame = startProgram(d);
    // The frame's start-up reads the settings, which turn the scheduler on: it is turned off
    // after that, between two of its ticks, and only then are the steps queued. Queued before,
    // the tick ran them as soon as the start-up was over.
    d.gui([&] {
      SchedulerActive = 0;
      queueSteps();
    });
    frame.press("?ScriptQueue");
    WindowDriver viewer = d.waitWindow("ViewQueue:Script");
    ASSERT_TRUE(viewer.valid());
    ui::test::ListDriver rows(d, viewer, "?List");
    for (const char* button : {"?Cancel", "?OK"}) {
      SCOPED_TRACE(button);
      viewer.tick();
      rows.select(2);
      ASSERT_TRUE(viewer.enabled("?Details"));
      viewer.press("?Details");
      WindowDriver message = d.waitWindow("UpdateMessages");
      ASSERT_TRUE(message.valid());
      EXPECT_EQ(message.title(), "View E-mail Message");
      EXPECT_EQ(message.text("?M_:Subject"), "Minutes");
      if (button == std::string("?OK")) {
        // Meanwhile the tick takes the head step: the one shown is written back, wherever it is.
        d.gui([] {
          (void)ActiveScriptQueue.GET(1);
          (void)ActiveScriptQueue.DELETE();
        });
      }
      message.press(button);
      d.waitClosed(message);
      EXPECT_TRUE(d.waitUntil([] {
        for (ui::Window* w : ui::openWindows())
          if (w->manager() && w->manager()->procedureName() == "UpdateScripting") return false;
        return true;
      })) << "no hidden item form is left open";
      // The viewer's clock goes on. What it shows is read before the clock moves: the viewer's own
      // timer may show the new time before the step below does.
      const std::string before = viewer.text("?CurrentTime");
      d.gui([] { rt::advanceTestClock(100); });
      viewer.tick();
      EXPECT_NE(viewer.text("?CurrentTime"), before);
    }
    viewer.press("?Close");
    d.waitClosed(viewer);
    EXPECT_TRUE(d.waitUntil([] { return ui::openWindows().size() == 2; })) << "only the frame and its tick are left";
    d.gui([] { ui::closeAllWindows(); });
  }, std::chrono::seconds(60));
  SchedulerActive = 1;
  EXPECT_FALSE(prompts.pending());

  ASSERT_EQ(ActiveScriptQueue.RECORDS(), 2) << "the step is still queued";
  EXPECT_EQ(ActiveScriptQueue.at(2).RECORD.Command.str(), "third") << "the step behind it is left as it was";
  EXPECT_EQ(ActiveScriptQueue.at(2).RECORD.Action.str(), "Comment");
  const ScriptEntry after = ActiveScriptQueue.at(1);
  EXPECT_EQ(after.RECORD.ID, 0) << "the step keeps its identity";
  EXPECT_EQ(after.RECORD.EmailID, 5);
  EXPECT_EQ(after.RECORD.Action.str(), queued.RECORD.Action.str());
  EXPECT_EQ(after.DATE, queued.DATE);
  EXPECT_EQ(after.TIME, queued.TIME);
  ActiveScriptQueue.FREE();
  ASSERT_EQ(files::Access_SCRIPTING.Open(), rt::Err::None);
  EXPECT_EQ(files::SCRIPTING.records(), 0) << "no script item was written";
  (void)files::Access_SCRIPTING.Close();
  ASSERT_EQ(files::Access_MESSAGES.Open(), rt::Err::None);
  files::MESSAGES.clear();
  files::M_.EmailID = 5;
  ASSERT_EQ(files::MESSAGES.get(files::M_KeyEmailID), rt::Err::None);
  (void)files::Access_MESSAGES.Close();
  EXPECT_EQ(files::M_.Subject.str(), "Minutes");
}

// "Execute/Test" in the day list runs a finished one-time script task at once, and its script
// runs through the frame's ticks even while the scheduler is inactive.
TEST_F(ProgramWindows, ExecuteRunsAFinishedOneTimeScriptTaskWhileTheSchedulerIsInactive) {
  files::ScheduleRec t{};
  t.TaskType = "Run Program";
  t.Command = "N/A";
  t.Category = "General";
  t.Description = "Tidy up";
  t.ScheduleType = "Once";
  t.Date = rt::TODAY() - 1;
  t.Time = rt::CLOCK();
  t.Completed = 1;
  t.Disabled = 1;
  const int32_t id = addTask(t);
  ASSERT_EQ(files::Access_SCRIPTING.Open(), rt::Err::None);
  files::SCRIPTING.clear();
  files::SCR = testing::setValue("TIDIED", "ran").r;
  files::SCR.ID = id;
  files::SCR.Sequence = 1;
  ASSERT_EQ(files::SCRIPTING.add(), rt::Err::None);
  (void)files::Access_SCRIPTING.Close();
  startsInactive();

  ui::test::runScript([&](Driver& d) {
    WindowDriver frame = startProgram(d);
    EXPECT_EQ(schedulerActive(d), 0) << "the frame started with the scheduler off";
    frame.press("?Schedule");
    WindowDriver list = d.waitWindow("BrowseSchedule");
    d.settle();
    list.selectTab("All by Date");
    d.settle();
    ui::test::ListDriver rows(d, list, "?Browse:1");
    ASSERT_EQ(rows.texts(6), (std::vector<std::string>{"Tidy up"}));
    rows.select(1);
    list.press("?Execute");
    EXPECT_TRUE(tickUntil(d, frame, [&] { return !var("TIDIED").empty(); })) << "the script ran";
    EXPECT_EQ(var("TIDIED"), "ran");
    d.gui([] { ui::closeAllWindows(); });
  }, std::chrono::seconds(60));
  SchedulerActive = 1;
  EXPECT_FALSE(prompts.pending());
}

// A task stored in the task form the frame opened shows in the open day list after the next
// ticks, whether the scheduler is active or not.
TEST_F(ProgramWindows, DayListShowsATaskSavedInTheTaskForm) {
  rt::setTestClock(testing::kToday + 1, testing::kNoon);  // a Monday: a new task's weekdays include today
  struct Case {
    const char* description;
    bool active;  // the scheduler as the frame starts
  };
  const Case cases[] = {{"Water the plants", true}, {"Feed the cat", false}};
  std::vector<std::string> stored;  // the tasks stored so far, as the list shows them
  auto sorted = [](std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    if (!c.active) startsInactive();
    ui::test::runScript([&](Driver& d) {
      WindowDriver frame = startProgram(d);
      EXPECT_EQ(schedulerActive(d), c.active ? 1 : 0) << c.description;
      frame.press("?Schedule");
      WindowDriver list = d.waitWindow("BrowseSchedule");
      d.settle();
      ui::test::ListDriver rows(d, list, "?Browse:1");
      EXPECT_EQ(sorted(rows.texts(6)), sorted(stored)) << c.description;
      frame.press("?NewTask");
      WindowDriver form = d.waitWindow("UpdateSchedule");
      d.settle();
      form.selectTab("Task Basics");
      form.enter("?SCH:Description", c.description);
      form.press("?OK");
      d.waitClosed(form);
      stored.push_back(c.description);
      EXPECT_TRUE(tickUntil(d, frame, [&] { return rows.texts(6).size() >= stored.size(); }))
          << c.description << ": the list shows the new task";
      EXPECT_EQ(sorted(rows.texts(6)), sorted(stored)) << c.description;
      d.gui([] { ui::closeAllWindows(); });
    }, std::chrono::seconds(60));
  }
  SchedulerActive = 1;
  EXPECT_FALSE(prompts.pending());
}

// The configuration load at start-up fills the e-mail settings left empty in the settings store
// from the registry's default mail account, before anyone opens the settings; what the store holds
// is kept.
TEST_F(ProgramWindows, StartUpFillsEmptyEmailSettingsFromTheRegistry) {
  struct Case {
    const char* name;
    const char* storedHost;
    const char* storedSender;
    const char* replyTo;  // the account's reply-to address; "" when it has none
    const char* wantHost, *wantSender, *wantSenderName, *wantNewsSender;
  };
  const Case cases[] = {
      {"nothing stored: the account's server, reply-to and owner", "", "", "reply@example.org", "smtp.example.org",
       "reply@example.org", "Ann Owner", "reply@example.org"},
      {"no reply-to: the account's own address", "", "", "", "smtp.example.org", "ann@example.org", "Ann Owner",
       "ann@example.org"},
      {"stored settings are kept; a stored sender keeps the owner's name out", "mail.own.example", "me@own.example",
       "reply@example.org", "mail.own.example", "me@own.example", "", "me@own.example"},
  };
  const std::string manager = "Software\\Microsoft\\Internet Account Manager";
  const std::string account = manager + "\\Accounts\\00000002";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    files::QVRegistryClass registry;
    registry.Init(1);
    registry.Update(files::HKEY_CURRENT_USER, manager, "Default Mail Account", "00000002");
    registry.Update(files::HKEY_CURRENT_USER, account, "SMTP Server", "smtp.example.org");
    registry.Update(files::HKEY_CURRENT_USER, account, "SMTP Email Address", "ann@example.org");
    registry.Update(files::HKEY_CURRENT_USER, account, "SMTP Reply To Email Address", c.replyTo);
    registry.Update(files::HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion", "RegisteredOwner",
                    "Ann Owner");
    registry.Kill();
    files::PUTCONFIG("Host", c.storedHost);
    files::PUTCONFIG("Sender", c.storedSender);
    files::PUTCONFIG("SenderName", "");
    files::PUTCONFIG("NSender", "");
    LoadConfiguration();
    EXPECT_EQ(files::EMAIL.HOST.str(), c.wantHost);
    EXPECT_EQ(files::EMAIL.SENDER.str(), c.wantSender);
    EXPECT_EQ(files::EMAIL.SENDERNAME.str(), c.wantSenderName);
    EXPECT_EQ(files::NEWS.SENDER.str(), c.wantNewsSender);
  }
}

TEST_F(ProgramWindows, EveryCommandOpensItsWindowWhichClosesWithoutLeavingAnythingBehind) {
  std::vector<std::string> skipped;
  ui::test::runScript([&](Driver& d) {
    WindowDriver frame = startProgram(d);
    const std::multiset<std::string> atStart = openProcedures(d);
    for (const Command& c : commands()) {
      SCOPED_TRACE(describe(c));
      const bool registered = programWindowRegistered(c.procedure);
      if (c.fileDialog) prompts.expectFile(c.fileDialog, {(dir() / "OV_EVENT.LOG").string()});
      if (!run(d, frame, c, registered)) {
        skipped.push_back(describe(c));
        continue;
      }
      WindowDriver w = d.waitWindow(c.procedure);
      if (!w.valid()) continue;
      d.settle();
      EXPECT_EQ(w.title(), c.title);
      if (kWheelForms.contains(c.procedure)) {
        EXPECT_TRUE(wheelHooked(w)) << "mouse wheel";
      }
      dismiss(d, w);
      d.settle();
      EXPECT_EQ(openProcedures(d), atStart) << "left behind";
      EXPECT_TRUE(frame.isOpen());
    }
    d.gui([] { ui::closeAllWindows(); });
  }, std::chrono::seconds(120));
  EXPECT_FALSE(prompts.pending());
  for (const std::string& s : skipped) std::printf("not registered yet: %s\n", s.c_str());
}

TEST_F(ProgramWindows, EachListsNewButtonOpensItsFormWhichCancelsBackToTheList) {
  ui::test::runScript([&](Driver& d) {
    WindowDriver frame = startProgram(d);
    const std::multiset<std::string> atStart = openProcedures(d);
    for (const ListForm& c : kListForms) {
      SCOPED_TRACE(c.list);
      ASSERT_TRUE(programWindowRegistered(c.list));
      frame.press(c.menu);
      WindowDriver list = d.waitWindow(c.list);
      if (!list.valid()) continue;
      d.settle();
      const int rows = c.inPlace ? ui::test::ListDriver(d, list, "?Browse:1").items() : 0;
      list.press("?Insert");
      if (c.inPlace) {
        // Esc leaves the new row unsaved.
        d.settle();
        EXPECT_TRUE(list.shown(c.inPlace));
        list.key(c.inPlace, ui::Key::Esc);
        d.settle();
        EXPECT_FALSE(list.shown(c.inPlace));
        EXPECT_EQ(ui::test::ListDriver(d, list, "?Browse:1").items(), rows);
      }
      WindowDriver form = c.form ? d.waitWindow(c.form) : WindowDriver();
      if (form.valid()) {
        d.settle();
        EXPECT_EQ(form.title(), c.title);
        if (kWheelForms.contains(c.form)) {
          EXPECT_TRUE(wheelHooked(form)) << "mouse wheel";
        }
        dismiss(d, form);
        d.settle();
      }
      EXPECT_TRUE(list.isOpen()) << "the list stays";
      std::multiset<std::string> withList = atStart;
      withList.insert(c.list);
      EXPECT_EQ(openProcedures(d), withList) << "left behind";
      dismiss(d, list);
      d.settle();
      EXPECT_EQ(openProcedures(d), atStart) << "left behind";
    }
    d.gui([] { ui::closeAllWindows(); });
  }, std::chrono::seconds(120));
  EXPECT_FALSE(prompts.pending());
}

TEST_F(ProgramWindows, ListsOpenedOneAfterAnotherStayOpenTogetherWithTheNewestActive) {
  ui::test::runScript([&](Driver& d) {
    WindowDriver frame = startProgram(d);
    std::multiset<std::string> expected = openProcedures(d);
    for (const auto& [button, list] : {std::pair{"?TbToDo", "BrowseToDoList"}, {"?TbContacts", "BrowseContacts"},
                                       {"?TbClipboard", "BrowseClipboard"}, {"?TbMessages", "BrowseMessages"},
                                       {"?TbHotKeys", "BrowseHotKeys"}}) {
      SCOPED_TRACE(list);
      frame.press(button);
      WindowDriver w = d.waitWindow(list);
      d.settle();
      expected.insert(list);
      EXPECT_EQ(openProcedures(d), expected);
      int thread = 0;
      w.with([&](ui::Window& win) { thread = win.thread(); });
      EXPECT_TRUE(d.waitUntil([&] { return ui::activeMdiThread() == thread; })) << "the newest list is the active one";
    }
    // The frame's Exit closes them all, without a prompt.
    frame.press("?Exit");
    d.waitClosed(frame);
    EXPECT_TRUE(d.waitUntil([] { return ui::openWindows().empty(); }));
  }, std::chrono::seconds(120));
  EXPECT_FALSE(prompts.pending());
}

// The task form edits its own task while the frame's runner performs three due tasks (each read
// into the runner's record, rescheduled and copied to the history) and two refreshes reach the
// list behind the form: OK stores exactly what was typed, on the task the form was opened on.
TEST_F(ProgramWindows, ATaskFormKeepsItsOwnTaskWhileTheRunnerPerformsDueTasksAndTheListRefreshes) {
  auto at = [](int h, int m) { return (h * 60 + m) * 6000 + 1; };
  const int32_t day = rt::DATE(3, 10, 2026);
  rt::setTestClock(day, at(9, 0));
  std::vector<std::string> shown;
  auto task = [&](const char* description, int32_t time) {
    files::ScheduleRec t;
    t.TaskType = "Display Message";
    t.Description = description;
    t.Message = description;
    t.Category = "General";
    t.ScheduleType = "Monthly";
    t.Date = day;
    t.Time = time;
    t.AdvanceWarned = 1;  // no advance warning: the runner leaves the task alone until it is due
    return addTask(t);
  };
  const int32_t edited = task("Task A", at(19, 0));
  const int32_t pending = task("Task B", at(18, 30));  // the next one pending
  std::vector<int32_t> due;
  for (int i = 1; i <= 3; ++i) due.push_back(task(("Due " + std::to_string(i)).c_str(), at(9, 5)));
  // Errors are shown as the program shows them: a question about a changed record would be an
  // unexpected prompt.
  db::globalErrors().setSink(ui::messageBoxSink());
  ui::test::runScript([&](Driver& d) {
    WindowDriver frame = startProgram(d);
    d.gui([&] { services().showReminder = [&](const ReminderText& r) { shown.push_back(r.title); }; });
    frame.press("?Schedule");
    WindowDriver list = d.waitWindow("BrowseSchedule");
    d.settle();
    ui::test::ListDriver rows(d, list, "?Browse:1");
    int row = 0;
    for (int column = 1; column <= 8 && row == 0; ++column) {
      const std::vector<std::string> texts = rows.texts(column);
      for (size_t i = 0; i < texts.size(); ++i)
        if (texts[i] == "Task A") row = static_cast<int>(i) + 1;
    }
    ASSERT_NE(row, 0) << "Task A is listed";
    rows.select(row);
    list.press("?Change");
    WindowDriver form = d.waitWindow("UpdateSchedule");
    d.settle();
    form.selectTab("Task Basics");
    form.enter("?SCH:Description", "Task A at six");
    form.selectTab("Scheduling");
    form.enter("?SCH:Time", "18:00");
    const std::string typedTime = form.text("?SCH:Time");

    // The due tasks come; the runner performs them one tick after another.
    d.gui([] { rt::setTestClock(rt::TODAY(), (9 * 60 + 6) * 6000 + 1); });
    EXPECT_TRUE(tickUntil(d, frame, [&] { return shownCount(d, shown) >= 3; }));
    EXPECT_EQ(shownCount(d, shown), 3u) << "the runner performed the three due tasks";
    int listThread = 0;
    list.with([&](ui::Window& w) { listThread = w.thread(); });
    for (int n = 0; n < 2; ++n) {
      d.gui([&] {
        ui::POST(kEventRefreshAll, 0, listThread);
        ui::POST(kEventRefreshAll, 0, kFrameThread);
      });
      tickTaken(d, frame);
    }
    d.settle();

    // Back on the first page: what was typed is there.
    form.selectTab("Task Basics");
    EXPECT_EQ(form.text("?SCH:Description"), "Task A at six");
    form.selectTab("Scheduling");
    EXPECT_EQ(form.text("?SCH:Time"), typedTime);
    form.press("?OK");
    d.waitClosed(form);
    d.settle();
    d.gui([] { ui::closeAllWindows(); });
  }, std::chrono::seconds(120));
  db::globalErrors().setSink({});
  EXPECT_FALSE(prompts.pending());

  const files::ScheduleRec a = storedTask(edited);
  EXPECT_EQ(a.Description.str(), "Task A at six");
  EXPECT_EQ(a.Time, at(18, 0));
  EXPECT_EQ(a.Date, day);
  const files::ScheduleRec b = storedTask(pending);
  EXPECT_EQ(b.Description.str(), "Task B");
  EXPECT_EQ(b.Time, at(18, 30)) << "the edit did not land on the next pending task";
  for (size_t i = 0; i < due.size(); ++i) {
    const files::ScheduleRec t = storedTask(due[i]);
    EXPECT_EQ(t.Description.str(), "Due " + std::to_string(i + 1));
    EXPECT_EQ(t.Date, rt::DATE(4, 10, 2026)) << "moved on a month by the runner";
  }
}

// A copy of the data file written over it in place while the program runs (a backup restored by
// hand with cp). The program asks once, naming the file, and says in the status bar that tasks
// are held; the settings dialog (opening it, and its OK) then says once that the settings were
// not stored (not once per setting); the tasks and an advance warning falling due meanwhile wait,
// without a box. Answered "Start Again", the frame closes to start anew, and on the file now there
// every task due runs once and the warning is shown once; a task of the old contents only runs
// never.
TEST_F(ProgramWindows, ADataFileWrittenOverWhileRunningAsksOnceAndGoesOnWithTheFileNowThere) {
  namespace fs = std::filesystem;
  auto at = [](int h, int m) { return (h * 60 + m) * 6000 + 1; };
  const int32_t day = rt::DATE(3, 10, 2026);
  rt::setTestClock(day, at(9, 0));
  auto task = [&](const char* description, int32_t time, int32_t warnAt = 0) {
    files::ScheduleRec t;
    t.TaskType = "Display Message";
    t.Description = description;
    t.Message = description;
    t.ScheduleType = "Monthly";
    t.Date = day;
    t.Time = time;
    t.AdvanceWarnDate = warnAt ? day : 0;
    t.AdvanceWarnTime = warnAt;
    t.AdvanceWarned = warnAt ? 0 : 1;
    return addTask(t);
  };
  const int32_t tea = task("Tea", at(9, 5));
  const int32_t standup = task("Standup", at(9, 6));
  (void)task("Meeting", at(10, 0), at(9, 3));
  // The user's copy, whole (what the journal beside the file holds is in it).
  const fs::path data = dir() / "RO97.ZEZ", copy = dir() / "copy of RO97.ZEZ";
  std::string detail;
  const std::string owner = files::CONFIGURATION.decl().owner ? files::CONFIGURATION.decl().owner() : "";
  ASSERT_EQ(db::copyStorageFile(data.string(), owner, copy.string(), detail), db::StorageCopy::Made) << detail;
  (void)task("Only in the old file", at(9, 5));

  db::globalErrors().setSink(ui::messageBoxSink());
  std::vector<std::string> shown;
  bool startsAgain = false;
  auto start = [&](Driver& d) {
    d.later([&] {
      Main frame(FrameOptions{false});
      (void)frame.Run();
      startsAgain = frame.startsAgain();
    });
    WindowDriver w = d.waitWindow("Main");
    ticker = std::make_unique<WindowDriver>(d.waitWindow("Ticker"));
    d.settle();
    for (const std::string& name : openProcedures(d))
      if (name != "Main" && name != "Ticker") {
        WindowDriver other = d.waitWindow(name);
        other.close();
        d.waitClosed(other);
      }
    d.gui([&] { services().showReminder = [&](const ReminderText& r) { shown.push_back(r.title); }; });
    return w;
  };
  auto zone2 = [](WindowDriver& frame) {
    std::string text;
    frame.with([&](ui::Window& w) { text = w.statusText(2); });
    return text;
  };
  ui::test::runScript([&](Driver& d) {
    WindowDriver frame = start(d);
    for (int n = 0; n < 3; ++n) tickTaken(d, frame);
    {
      std::ifstream in(copy, std::ios::binary);
      std::ofstream out(data, std::ios::binary | std::ios::trunc);  // the same file, new contents
      out << in.rdbuf();
    }
    prompts.expectMessageLeftOpen("Data File Replaced");
    EXPECT_TRUE(tickUntil(d, frame, [&] { return !prompts.openBoxes().empty(); })) << "the question comes";
    ASSERT_EQ(prompts.openBoxes(), std::vector<std::string>{"Data File Replaced"});
    const std::string asked = prompts.messages().back().text;
    EXPECT_NE(asked.find("The data file " + data.string() + " was overwritten by another program"), std::string::npos)
        << asked;
    EXPECT_EQ(zone2(frame), "Tasks held: RO97.ZEZ was overwritten by another program");

    // File > Options, OK with nothing changed: one message, in the user's words: the cause, and the
    // question's Start Again as the way on.
    const size_t before = prompts.messages().size();
    prompts.expectMessage("The settings were not saved", ui::BUTTON::Ok);
    frame.press("?Options");
    WindowDriver options = d.waitWindow("Setup");
    d.settle();
    options.press("?OK");
    d.waitClosed(options);
    d.settle();
    ASSERT_EQ(prompts.messages().size(), before + 1) << "one message for the whole save";
    const std::string told = prompts.messages().back().text;
    EXPECT_EQ(told.find("SysLock"), std::string::npos) << "no key names: " << told;
    EXPECT_NE(told.find("overwritten by another program"), std::string::npos) << told;
    EXPECT_NE(told.find("Start Again"), std::string::npos) << told;

    // 09:03, the meeting's warning falls due; 09:05 and 09:06 pass. Held, the tick reads nothing
    // from the file it can no longer store into: no box about it (an unexpected one fails here).
    d.gui([&] { rt::setTestClock(day, at(9, 3)); });
    for (int n = 0; n < 300; ++n) tickTaken(d, frame);  // five minutes, a tick a second
    EXPECT_EQ(prompts.openBoxes(), std::vector<std::string>{"Data File Replaced"}) << "asked once, nothing else";
    EXPECT_TRUE(shown.empty()) << "no task runs while held";
    EXPECT_EQ(zone2(frame), "Tasks held: RO97.ZEZ was overwritten by another program");

    // Answered while the Options are open over the frame: they are the user's to close, and the
    // frame waits for them, saying so; once they are cancelled, it closes.
    frame.press("?Options");
    options = d.waitWindow("Setup");
    d.settle();
    d.gui([&] { prompts.answerOpen("Data File Replaced", 1); });
    const std::string waiting = "Tasks held: starts again once the open dialogs are closed";
    EXPECT_TRUE(tickUntil(d, frame, [&] { return zone2(frame) == waiting; })) << zone2(frame);
    EXPECT_TRUE(options.isOpen()) << "the Options stay open";
    options.press("?Cancel");
    d.waitClosed(options);
    d.waitClosed(frame);
    d.settle();
    EXPECT_TRUE(startsAgain);
  }, std::chrono::seconds(120));
  EXPECT_FALSE(prompts.pending());

  // The program body starts the program anew: its data files closed, its state as a new process
  // has it.
  for (db::FileManager* m : files::fileManagers())
    while (m->openCount() > 0) (void)m->Close();
  for (db::File* f : files::dataFiles()) (void)f->close();
  tickState() = TickState{};
  runnerState() = RunnerState{};
  ui::test::runScript([&](Driver& d) {
    // The warning that fell due meanwhile comes once, from the file now there.
    prompts.expectMessageLeftOpen("Advanced Warning: Meeting");
    WindowDriver frame = start(d);
    EXPECT_TRUE(tickUntil(d, frame, [&] { return shownCount(d, shown) >= 2 && !prompts.openBoxes().empty(); }))
        << "the tasks due run and the warning comes";
    // A minute more: nothing runs or is asked twice.
    for (int n = 0; n < 60; ++n) tickTaken(d, frame);
    std::sort(shown.begin(), shown.end());
    EXPECT_EQ(shown, (std::vector<std::string>{"Standup", "Tea"})) << "each task of the file now there runs once";
    EXPECT_EQ(prompts.openBoxes(), std::vector<std::string>{"Advanced Warning: Meeting"}) << "nothing asked again";
    d.gui([] { ui::closeAllWindows(); });
  }, std::chrono::seconds(120));
  db::globalErrors().setSink({});
  EXPECT_FALSE(prompts.pending());
  EXPECT_EQ(storedTask(tea).Date, rt::DATE(4, 10, 2026));
  EXPECT_EQ(storedTask(standup).Date, rt::DATE(4, 10, 2026));
  for (const files::ScheduleRec& t : storedTasks())
    EXPECT_EQ(t.Description.str().find("Only in the old file"), std::string::npos) << "the old contents are gone";
}

}  // namespace
}  // namespace ov::scheduler
