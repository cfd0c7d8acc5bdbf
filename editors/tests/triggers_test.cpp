// The trigger form and list driven as a user would, over a temporary data folder: file, window
// and event triggers made through the form and read back by the trigger engine's loader; the
// type's details group; the file list append rule; a copy with a task of its own; delete;
// Execute; and the frame's commands once the windows are registered.
#include "editors/triggers.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "dialogs/tests/fixture.h"
#include "editors/register_windows.h"
#include "platform/rt/date_time.h"
#include "platform/ui/event.h"
#include "platform/ui/host.h"
#include "platform/ui/list_control.h"
#include "platform/ui/prop.h"
#include "platform/ui/runtime.h"
#include "scheduler/frame_commands.h"
#include "scheduler/program_windows.h"
#include "scheduler/tests/pass_window.h"
#include "scheduler/triggers.h"

using namespace ov;
using files::SCH;
using files::SCR;
using files::TRI;
using rt::Err;

namespace {

// A plain TEST with no data folder: the three helpers are called on literals and on a local
// record, so neither a window nor a stored file is involved.
TEST(TriggerText, GroupsAppendRuleAndDetails) {
  // Both file types map to one group because the form shows them the same details. Startup has no
  // details and maps to None, which the form test below sees as three hidden groups.
  EXPECT_EQ(editors::triggerGroup("File creation"), editors::TriggerGroup::File);
  EXPECT_EQ(editors::triggerGroup("File change"), editors::TriggerGroup::File);
  EXPECT_EQ(editors::triggerGroup("File"), editors::TriggerGroup::File) << "an old stored type";
  EXPECT_EQ(editors::triggerGroup("Window"), editors::TriggerGroup::Window);
  EXPECT_EQ(editors::triggerGroup("Event"), editors::TriggerGroup::Event);
  EXPECT_EQ(editors::triggerGroup("Startup"), editors::TriggerGroup::None);

  // The join rule: names are separated by "; ", an empty list gets no leading separator, and no
  // new files leaves the list as it was. A list already ending in ";" takes just the blank, so
  // "/a;" with /b and /c gives "/a; /b; /c". A ";" inside the typed text is left as typed, so
  // "/a;/b" does not gain a blank.
  struct Case {
    const char* list;
    std::vector<std::string> files;
    const char* expected;
  };
  const Case cases[] = {
      {"", {}, ""},
      {"/a.txt", {}, "/a.txt"},
      {"", {"/d/a", "/d/b", "/d/c"}, "/d/a; /d/b; /d/c"},
      {"/a;/b", {"/c"}, "/a;/b; /c"},
      {"/a;", {"/b", "/c"}, "/a; /b; /c"},
      {"/a", {"/b"}, "/a; /b"},
  };
  for (const Case& c : cases) EXPECT_EQ(editors::appendFileSpec(c.list, c.files), c.expected) << c.list;

  files::TriggerRec t{};
  t.TriggerType = "Window";
  t.WindowSpec = "Untitled - Editor";
  // Without a child text the result still ends in a blank; the exact comparison makes that blank
  // part of the expected text.
  EXPECT_EQ(editors::TriggerDetailsText(t), "Untitled - Editor ");
  t.WindowChildSpec = "Save";
  EXPECT_EQ(editors::TriggerDetailsText(t), "Untitled - Editor containing Save");
  // WindowSpec and WindowChildSpec are still filled from the steps above, so the empty result
  // shows that the type decides what is described, not which fields hold text.
  t.TriggerType = "Startup";
  EXPECT_EQ(editors::TriggerDetailsText(t), "");
  t.TriggerType = "Event";
  t.EventSpec = "Standby";
  EXPECT_EQ(editors::TriggerDetailsText(t), "Standby");
  t.TriggerType = "File change";
  // Three hundred letters go in and 255 come out: a long file list is described cut to that
  // length.
  t.FileSpec = std::string(300, 'x');
  EXPECT_EQ(editors::TriggerDetailsText(t).size(), 255u);
}

class TriggerWindows : public dialogs::testing::DataFolder {
 protected:
  void SetUp() override {
    DataFolder::SetUp();
    // Notices are recorded here and not delivered, so a test can count how many times the form
    // told the frame of a change.
    scheduler::services().post = [this](int event, int thread) { posted.push_back({event, thread}); };
    // No window is ever found, so the outcome does not depend on what is open on the machine
    // running the test.
    scheduler::triggerFrame().findWindows = [](std::string_view, std::string_view) { return std::vector<os::WindowId>{}; };
    // Without the script list "&Next" stops on the task page (the script list's own tests go on).
    scheduler::registerProgramWindow("BrowseScripting", {});
  }
  // The frame hooks and the loaded trigger queue outlive the fixture object. They are reset here
  // so that the next test starts with neither this one's stub nor its queue.
  void TearDown() override {
    scheduler::triggerFrame() = {};
    scheduler::triggerState() = {};
    DataFolder::TearDown();
  }
  // Event number first, then thread number, in the order they were posted.
  std::vector<std::pair<int, int>> posted;
};

// Read by the trigger number key. The tests index the result by position, relying on later
// triggers having higher numbers: the third one made is at [2].
std::vector<files::TriggerRec> storedTriggers() { return storedFrom(files::Access_TRIGGERS, files::TRI_K_TRI_ID, TRI); }

std::vector<files::ScheduleRec> storedTasks() { return storedFrom(files::Access_SCHEDULE, files::SCH_KeyID, SCH); }

// Returns the keystrokes of one task's script items in key order, or an empty list when the task
// has none. It goes through the shared SCR buffer, so whatever that buffer held before the call is
// lost.
std::vector<std::string> itemsOf(int32_t task) {
  std::vector<std::string> out;
  EXPECT_EQ(files::Access_SCRIPTING.Open(), Err::None);
  // Cleared before the number is set, so that no key field left from an earlier read affects where
  // reading starts.
  files::SCRIPTING.clear();
  SCR.ID = task;
  Err err = files::SCRIPTING.setFrom(files::SCR_KeyID);
  // The order of the tests matters: next() has to fill SCR before SCR.ID is compared. The first
  // record of another task ends the loop, as does the error at the end of the file.
  while (err == Err::None && (err = files::SCRIPTING.next()) == Err::None && SCR.ID == task)
    out.push_back(std::string(rt::clipView(SCR.Keystrokes.view())));
  (void)files::Access_SCRIPTING.Close();
  return out;
}

// A stored trigger with its task and script items, as the form leaves them.
int32_t seedTrigger(const char* type, const char* description, bool active, std::vector<std::string> items) {
  // The task is written first because its number goes into both the script items and the trigger.
  // The file is opened twice in this block, and each Open has its own Close below.
  EXPECT_EQ(files::Access_SCHEDULE.Open(), Err::None);
  files::SCHEDULE.clear();
  int32_t task = 0;
  // The highest number in use; the increment below makes it the next free one. An empty file
  // leaves 0, so the first task gets 1.
  for (const files::ScheduleRec& s : storedTasks()) task = std::max(task, s.ID);
  EXPECT_EQ(files::Access_SCHEDULE.Open(), Err::None);
  // storedTasks() above reads through the same buffer, so it is cleared again; otherwise fields of
  // the last task read could end up in the new one.
  files::SCHEDULE.clear();
  SCH.ID = ++task;
  SCH.TaskType = "Trigger";
  SCH.Command = "N/A";
  SCH.Description = std::string("Trigger ") + description;
  EXPECT_EQ(files::SCHEDULE.add(), Err::None);
  (void)files::Access_SCHEDULE.Close();
  (void)files::Access_SCHEDULE.Close();
  EXPECT_EQ(files::Access_SCRIPTING.Open(), Err::None);
  // Items are numbered from 1: "one", "two", "three" get sequences 1, 2 and 3, which is the order
  // itemsOf() gives them back.
  int seq = 0;
  for (const std::string& k : items) {
    files::SCRIPTING.clear();
    SCR.ID = task;
    SCR.Sequence = ++seq;
    SCR.Action = "Keystrokes";
    SCR.Keystrokes = k;
    EXPECT_EQ(files::SCRIPTING.add(), Err::None);
  }
  (void)files::Access_SCRIPTING.Close();
  EXPECT_EQ(files::Access_TRIGGERS.Open(), Err::None);
  int32_t id = 0;
  for (const files::TriggerRec& t : storedTriggers()) id = std::max(id, t.TRI_ID);
  EXPECT_EQ(files::Access_TRIGGERS.Open(), Err::None);
  files::TRIGGERS.clear();
  TRI.TRI_ID = id + 1;
  // The link between the two records: TRI.ID holds the task's number, while TRI_ID is the
  // trigger's own.
  TRI.ID = task;
  TRI.TriggerType = type;
  TRI.Description = description;
  TRI.Active = active ? 1 : 0;
  // Other types keep an empty FileSpec. The list test expects exactly this pattern in the details
  // column, and nothing there for Startup.
  if (std::string(type) == "File creation") TRI.FileSpec = "/tmp/none/*.txt";
  EXPECT_EQ(files::TRIGGERS.add(), Err::None);
  (void)files::Access_TRIGGERS.Close();
  (void)files::Access_TRIGGERS.Close();
  // The task's number, not the trigger's: callers pass it to itemsOf() and compare it with the
  // task that Execute runs.
  return task;
}

// Opens a new trigger form on the GUI thread.
WindowDriver newForm(Driver& d, int& response) {
  // UpdateTriggers() returns only once the form is closed, so it is queued and the test goes on to
  // wait for the window. The response is stored through the reference at that point, so the
  // caller's variable must outlive the form and is worth reading only after closing.
  d.later([&response] {
    // Must be set before the call, which takes its request from this global; with 1 the form opens
    // as "Add Trigger".
    files::GLOBALREQUEST = 1;
    response = editors::UpdateTriggers();
  });
  return d.waitWindow("UpdateTriggers");
}

TEST_F(TriggerWindows, FormShowsTheTypesGroupAndAppendsChosenFiles) {
  ScriptedHost host;
  int response = 0;
  runScript([&](Driver& d) {
    WindowDriver form = newForm(d, response);
    EXPECT_EQ(form.title(), "Add Trigger");
    EXPECT_EQ(form.text("?TRI:TriggerType"), "File creation");
    // The form edits the shared TRI record, so its fields are checked inside with() while the form
    // is open.
    form.with([](ui::Window&) { EXPECT_EQ(TRI.Active, 1); });
    EXPECT_TRUE(form.shown("?FileGroup"));
    EXPECT_FALSE(form.shown("?WindowGroup"));
    EXPECT_FALSE(form.shown("?EventGroup"));
    EXPECT_FALSE(form.enabled("?OK")) << "a new trigger is completed through Next";

    // Every change of type must hide the previous group as well as show the new one, so both sides
    // are checked after each choice.
    form.choose("?TRI:TriggerType", "Startup");
    EXPECT_FALSE(form.shown("?FileGroup"));
    EXPECT_FALSE(form.shown("?WindowGroup"));
    EXPECT_FALSE(form.shown("?EventGroup"));
    form.choose("?TRI:TriggerType", "Window");
    EXPECT_TRUE(form.shown("?WindowGroup"));
    EXPECT_FALSE(form.shown("?FileGroup"));
    EXPECT_FALSE(form.shown("?EventGroup"));
    form.choose("?TRI:TriggerType", "Event");
    EXPECT_TRUE(form.shown("?EventGroup"));
    EXPECT_FALSE(form.shown("?WindowGroup"));

    // Three files on an empty list; a cancelled dialog changes nothing; one more after a ";".
    form.choose("?TRI:TriggerType", "File change");
    // The dialog's answer has to be scripted before the button is pressed, since the press opens
    // the dialog. An empty list of files stands for a cancelled dialog.
    host.expectFile("Select file", {"/data/a.txt", "/data/b.txt", "/data/c.txt"});
    form.press("?LookupFile");
    form.with([](ui::Window&) { EXPECT_EQ(TRI.FileSpec.str(), "/data/a.txt; /data/b.txt; /data/c.txt"); });
    host.expectFile("Select file", {});
    form.press("?LookupFile");
    form.with([](ui::Window&) { EXPECT_EQ(TRI.FileSpec.str(), "/data/a.txt; /data/b.txt; /data/c.txt"); });
    // Replaces the whole list by hand, without a blank after the ";". The next chosen file must be
    // added after "; " and leave the typed part alone, giving "/x;/y; /data/z.log".
    form.type("?TRI:FileSpec", "/x;/y");
    form.accept("?TRI:FileSpec");
    host.expectFile("Select file", {"/data/z.log"});
    form.press("?LookupFile");
    form.with([](ui::Window&) { EXPECT_EQ(TRI.FileSpec.str(), "/x;/y; /data/z.log"); });

    // A file trigger needs its names before Next goes on.
    form.type("?TRI:FileSpec", "");
    form.accept("?TRI:FileSpec");
    host.expectMessage("You have not entered a file name.", ui::BUTTON::Ok);
    form.press("?Next");
    d.settle();
    EXPECT_EQ(host.messages().back().title, "Trigger Incomplete");
    EXPECT_TRUE(form.shown("?FileGroup")) << "still on the first page";
    EXPECT_FALSE(form.enabled("?OK"));
    closeWith(d, form, "?Cancel");
  });
  EXPECT_EQ(response, ui::RequestCancelled);
  EXPECT_FALSE(host.pending());
  EXPECT_TRUE(storedTriggers().empty());
  EXPECT_TRUE(storedTasks().empty());
  // One notice for the whole session: neither the refused Next nor the changes of type posted
  // anything.
  ASSERT_EQ(posted.size(), 1u) << "a cancelled form tells the frame too";
  EXPECT_EQ(posted[0], std::make_pair(editors::kEventTriggersChanged, 1));
}

// The form's "&Next" makes the trigger's task, and Cancel takes that task back. While Reschedule
// All holds its change open, Next said "The trigger's task was not made: LOGOUT Already Active",
// and Cancel's delete went into the pass and came back when the pass was left. Now both say why
// in the box the other stores show and keep the form; a task given the made task's number after
// that task was deleted elsewhere is another task, which Cancel leaves.
TEST_F(TriggerWindows, NextAndCancelApartFromAnotherWindowsChangeTakeOnlyTheirOwnTask) {
  scheduler::registerProgramWindow("BrowseScripting", {});  // another test may have registered it
  const int32_t today = rt::DATE(6, 10, 2026);
  const scheduler::testing::TestClockAt clock(today, 1000000);
  // This is the task "Weekly" in the expected lists. It stays throughout, so one stored task means
  // that the form has made none.
  scheduler::testing::addTaskForThePass(today, 10 * 360000);
  scheduler::testing::ReschedulePassWindow pass;
  ScriptedHost host;
  // Runs one action while the pass has its transaction open and expects the refusal box. The pass
  // is left only after the windows have settled, so the refusal is complete before the same button
  // can succeed. A failed ASSERT here returns from this lambda only, not from the test.
  const auto underPass = [&](Driver& d, const std::function<void()>& act) {
    bool held = false;
    d.gui([&] { held = pass.begin(today + 7, 10 * 360000); });
    ASSERT_TRUE(held) << "the pass holds its transaction between its slices";
    host.expectMessage("Nothing was saved", ui::BUTTON::Ok);
    act();
    d.settle();
    d.gui([&] { pass.leave(); });
  };
  struct Case {
    const char* name;
    bool numberGivenAnew;  // else: Next and Cancel while the pass runs
    std::vector<std::string> left;  // the tasks once cancelled
  };
  const Case cases[] = {
      {"while Reschedule All runs", false, {"Weekly"}},
      {"its task deleted, and its number given to another", true, {"Weekly", "Another"}},
  };
  // Both cases use the same data folder, so the first must end with "Weekly" alone for the second
  // one's list to come out right.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int response = 0;
    runScript([&](Driver& d) {
      WindowDriver form = newForm(d, response);
      form.choose("?TRI:TriggerType", "Startup");
      form.enter("?TRI:Description", "At start");
      if (!c.numberGivenAnew) {
        underPass(d, [&] { form.press("?Next"); });
        EXPECT_FALSE(form.enabled("?OK")) << "still on the first page";
        // Still just "Weekly": the refused Next left no half-made task behind.
        EXPECT_EQ(storedTasks().size(), 1u);
      }
      form.press("?Next");
      int32_t made = 0;
      // Next puts the number of the task it made into TRI.ID; 0 would mean that none was made.
      form.with([&](ui::Window&) { made = TRI.ID; });
      ASSERT_NE(made, 0);
      if (c.numberGivenAnew) {
        d.gui([&] {
          // The delete and add below go through the SCH buffer the open form is using. It is saved
          // and put back so that the form still holds the task it made and does not see "Another"
          // as its own.
          const files::ScheduleRec keep = SCH;  // the form's buffer
          ASSERT_EQ(files::Access_SCHEDULE.Open(), Err::None);
          SCH.ID = made;
          ASSERT_EQ(files::SCHEDULE.get(files::SCH_KeyID), Err::None);
          ASSERT_EQ(files::SCHEDULE.deleteRecord(), Err::None);
          // Empties the fields of the deleted record, so that the new task shares nothing with it
          // but the number.
          files::SCHEDULE.clear();
          SCH.ID = made;
          SCH.Description = "Another";
          ASSERT_EQ(files::SCHEDULE.add(), Err::None);
          (void)files::Access_SCHEDULE.Close();
          SCH = keep;
        });
      } else {
        underPass(d, [&] { form.press("?Cancel"); });
        EXPECT_TRUE(form.isOpen()) << "nothing deleted while the pass is open";
      }
      // This Cancel runs with no pass open. In the first case it now deletes the made task; in the
      // second it finds a different task under that number and must leave it.
      closeWith(d, form, "?Cancel");
    });
    EXPECT_EQ(response, ui::RequestCancelled);
    EXPECT_FALSE(host.pending());
    std::vector<std::string> left;
    for (const files::ScheduleRec& t : storedTasks()) left.emplace_back(rt::clipView(t.Description.view()));
    EXPECT_EQ(left, c.left);
    EXPECT_TRUE(storedTriggers().empty());
  }
}

TEST_F(TriggerWindows, FormStoresFileWindowAndEventTriggersThatTheEngineLoads) {
  ScriptedHost host;
  runScript([&](Driver& d) {
    int response = 0;
    // A file trigger.
    WindowDriver form = newForm(d, response);
    EXPECT_FALSE(form.enabled("?Back")) << "nothing before the first page";
    form.enter("?TRI:Description", "New reports");
    form.enter("?TRI:FileSpec", "/srv/in/*.csv");  // a pattern is typed: the file dialog gives files
    form.press("?Next");
    EXPECT_TRUE(form.shown("?Tab:Task"));
    EXPECT_EQ(form.text("?TaskDescription"), "Trigger New reports");
    EXPECT_TRUE(form.enabled("?OK"));
    EXPECT_TRUE(form.enabled("?Back"));
    // Back and Next again: still one task to make.
    form.press("?Back");
    // Going back must not lose or duplicate the task: the count after the script expects one per
    // trigger although Next was pressed twice here.
    EXPECT_TRUE(form.shown("?FileGroup"));
    EXPECT_FALSE(form.enabled("?Back"));
    form.press("?Next");
    closeWith(d, form, "?OK");
    EXPECT_EQ(response, ui::RequestCompleted);

    // A window trigger.
    form = newForm(d, response);
    EXPECT_TRUE(form.shown("?TRI:Description"));
    form.choose("?TRI:TriggerType", "Window");
    // The description belongs to no details group, so it has to stay visible when the type
    // changes.
    EXPECT_TRUE(form.shown("?TRI:Description"));
    form.enter("?TRI:Description", "Editor opens");
    form.enter("?TRI:WindowSpec", "*Editor*");
    form.enter("?TRI:WindowChildSpec", "Save");
    form.press("?Next");
    closeWith(d, form, "?OK");
    EXPECT_EQ(response, ui::RequestCompleted);

    // An event trigger, left inactive; the description is required.
    form = newForm(d, response);
    form.choose("?TRI:TriggerType", "Event");
    form.choose("?TRI:EventSpec", "Standby");
    form.check("?TRI:Active", false);
    form.press("?Next");
    // Next went on without a description; it is OK that refuses. The box is expected before the
    // press, and the form must stay open so that the text can still be entered.
    host.expectMessage("must be entered", ui::BUTTON::Ok);
    form.press("?OK");
    d.settle();
    EXPECT_TRUE(form.isOpen());
    EXPECT_EQ(host.messages().back().title, "Missing Information");
    form.enter("?TRI:Description", "Going to sleep");
    closeWith(d, form, "?OK");
    EXPECT_EQ(response, ui::RequestCompleted);
  });
  EXPECT_FALSE(host.pending());
  // One notice for each form closed. The refused OK and the step back posted none.
  EXPECT_EQ(posted.size(), 3u);

  const std::vector<files::TriggerRec> triggers = storedTriggers();
  const std::vector<files::ScheduleRec> tasks = storedTasks();
  ASSERT_EQ(triggers.size(), 3u);
  ASSERT_EQ(tasks.size(), 3u) << "one task per trigger, none left over from Back and Next";
  const char* descriptions[] = {"Trigger New reports", "Trigger Editor opens", "Trigger Going to sleep"};
  const char* categories[] = {"File creation", "Window", "Event"};
  // Triggers come in the order they were made, so i also picks the expected description and
  // category. The task is looked up by its number, not its position.
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_NE(triggers[i].ID, 0);
    // The index wraps round, comparing 0 with 1, 1 with 2 and 2 with 0, so the three task numbers
    // are pairwise different.
    EXPECT_NE(triggers[i].ID, triggers[(i + 1) % 3].ID);
    const files::ScheduleRec* task = nullptr;
    for (const files::ScheduleRec& s : tasks)
      if (s.ID == triggers[i].ID) task = &s;
    ASSERT_NE(task, nullptr);
    EXPECT_EQ(task->TaskType.str(), "Trigger");
    EXPECT_EQ(task->Description.str(), descriptions[i]);
    EXPECT_EQ(task->Category.str(), categories[i]);
    EXPECT_EQ(task->Command.str(), "N/A");
    // The task carries no date or time of its own.
    EXPECT_EQ(task->Date, 0);
    EXPECT_EQ(task->Time, 0);
  }
  EXPECT_EQ(triggers[2].EventSpec.str(), "Standby");
  EXPECT_EQ(triggers[2].Active, 0);

  // The engine loads the active ones as the form stored them.
  scheduler::LoadTriggers();
  // A reference, not a copy, so the same name shows the new contents after the second load below.
  // The inactive event trigger is left out, which makes two.
  const auto& queue = scheduler::triggerState().queue;
  ASSERT_EQ(queue.size(), 2u);
  EXPECT_EQ(queue[0].kind, scheduler::TriggerKind::FileCreation);
  EXPECT_EQ(queue[0].spec, "/srv/in/*.csv");
  EXPECT_EQ(queue[0].task, triggers[0].ID);
  EXPECT_EQ(queue[1].kind, scheduler::TriggerKind::Window);
  EXPECT_EQ(queue[1].spec, "*Editor*");
  EXPECT_EQ(queue[1].childSpec, "Save");
  EXPECT_EQ(queue[1].task, triggers[1].ID);

  // Made active, the event trigger loads too.
  ASSERT_EQ(files::Access_TRIGGERS.Open(), Err::None);
  // The key is set and the whole record read before Active is changed, so put() writes the other
  // fields back as they were.
  TRI.TRI_ID = triggers[2].TRI_ID;
  ASSERT_EQ(files::TRIGGERS.get(files::TRI_K_TRI_ID), Err::None);
  TRI.Active = 1;
  ASSERT_EQ(files::TRIGGERS.put(), Err::None);
  (void)files::Access_TRIGGERS.Close();
  scheduler::LoadTriggers();
  // Three and not five: loading replaces the queue and does not add to the two entries already
  // there.
  ASSERT_EQ(queue.size(), 3u);
  bool event = false;
  // Searches the whole queue, so the test does not depend on where the event trigger is placed.
  for (const auto& t : queue) event |= t.kind == scheduler::TriggerKind::Event && t.spec == "Standby";
  EXPECT_TRUE(event);
}

TEST_F(TriggerWindows, ListShowsDetailsCopiesWithANewTaskDeletesAndExecutes) {
  const int32_t source = seedTrigger("File creation", "Incoming", true, {"one", "two", "three"});
  seedTrigger("Startup", "At start", false, {});
  std::vector<std::pair<int32_t, std::string>> ran;
  // Records the run and reports 0 without starting a program. It captures ran by reference, so ran
  // is declared outside the script.
  scheduler::services().runTaskProgram = [&](int32_t task, std::string_view command, std::string_view) {
    ran.push_back({task, std::string(command)});
    return 0;
  };
  ScriptedHost host;
  runScript([&](Driver& d) {
    WindowDriver list = startWindow(d, editors::makeBrowseTriggers, "BrowseTriggers");
    EXPECT_EQ(list.title(), "Triggers");
    // Started a second time while the first list is open. No second window may appear, and the
    // settle gives one time to show up before the count.
    d.start(editors::makeBrowseTriggers);
    d.settle();
    d.gui([] { EXPECT_EQ(openCount("BrowseTriggers"), 1) << "one list per program"; });

    list.with([](ui::Window& w) {
      auto* l = w.as<ui::ListControl>(w.feq("?Browse:1"));
      ASSERT_NE(l, nullptr);
      // Cells are given as row and column, both from 1: column 1 has the state icon, 2 the type, 3
      // the description and 4 the details.
      EXPECT_EQ(l->cell(1, 2).text, "File creation");
      EXPECT_EQ(l->cell(1, 4).text, "/tmp/none/*.txt");
      EXPECT_EQ(l->cell(1, 1).iconName, "~notdone.ico");
      EXPECT_EQ(l->cell(2, 2).text, "Startup");
      EXPECT_EQ(l->cell(2, 4).text, "");
      EXPECT_EQ(l->cell(2, 1).iconName, "~disabled.ico");
    });
    list.selectTab("Active Triggers Only");
    d.settle();
    list.with([](ui::Window& w) {
      auto* l = w.as<ui::ListControl>(w.feq("?Browse:1"));
      EXPECT_EQ(l->cell(1, 3).text, "Incoming");
      // With one active trigger the second row has no text.
      EXPECT_EQ(l->cell(2, 3).text, "") << "the inactive trigger is left out";
    });

    // Execute: no chain program here, so the task runs with its own script items.
    list.selectTab("Trigger Type");
    d.settle();
    // Acts on the highlighted row. By type "File creation" comes before "Startup", so this runs
    // the task of "Incoming", as checked after the script.
    list.press("?Execute");
    d.settle();

    // A cancelled copy stores nothing.
    list.press("?Copy");
    WindowDriver form = d.waitWindow("UpdateTriggers");
    // The copy form opens already filled from the source trigger.
    EXPECT_EQ(form.text("?TRI:Description"), "Incoming");
    closeWith(d, form, "?Cancel");
    // A completed one gets a task of its own with copies of the items.
    list.press("?Copy");
    form = d.waitWindow("UpdateTriggers");
    form.enter("?TRI:Description", "Incoming copy");
    form.press("?Next");
    EXPECT_EQ(form.text("?TaskDescription"), "Trigger Incoming copy");
    closeWith(d, form, "?OK");
    closeWindow(d, list);
  });
  ASSERT_EQ(ran.size(), 1u);
  EXPECT_EQ(ran[0], std::make_pair(source, std::string("N/A")));

  const std::vector<files::TriggerRec> triggers = storedTriggers();
  ASSERT_EQ(triggers.size(), 3u);
  // Two seeded tasks and one for the completed copy.
  ASSERT_EQ(storedTasks().size(), 3u) << "the cancelled copy left no task";
  const files::TriggerRec& copy = triggers[2];
  EXPECT_EQ(copy.Description.str(), "Incoming copy");
  EXPECT_EQ(copy.FileSpec.str(), "/tmp/none/*.txt");
  EXPECT_NE(copy.ID, source);
  EXPECT_NE(copy.ID, 0);
  EXPECT_EQ(itemsOf(copy.ID), (std::vector<std::string>{"one", "two", "three"}));
  // The source's items are read again to show that they were copied, not moved to the new task.
  EXPECT_EQ(itemsOf(source), (std::vector<std::string>{"one", "two", "three"}));

  // Deleting the copy takes its task and items; the source keeps its own.
  runScript([&](Driver& d) {
    WindowDriver list = startWindow(d, editors::makeBrowseTriggers, "BrowseTriggers");
    list.selectTab("Description");
    d.settle();
    list.with([](ui::Window& w) {
      auto* l = w.as<ui::ListControl>(w.feq("?Browse:1"));
      // By description the rows are "At start", "Incoming", "Incoming copy", so the copy is row 3.
      // It is checked before being selected, as Delete acts on the selected row.
      EXPECT_EQ(l->cell(3, 3).text, "Incoming copy");
      w.setProp(w.feq("?Browse:1"), ui::Prop::Selected, 3);
    });
    list.press("?Delete");
    WindowDriver form = d.waitWindow("UpdateTriggers");
    EXPECT_EQ(form.text("?TRI:Description"), "Incoming copy");
    closeWith(d, form, "?OK");
    closeWindow(d, list);
  });
  ASSERT_EQ(storedTriggers().size(), 2u);
  EXPECT_EQ(storedTasks().size(), 2u);
  // copy refers to the vector read before the delete, so its task number is still at hand after
  // the record is gone.
  EXPECT_TRUE(itemsOf(copy.ID).empty());
  EXPECT_EQ(itemsOf(source).size(), 3u);
}

// A list that opens with a row highlighted offers Copy at once, before any other event.
TEST_F(TriggerWindows, CopyIsOfferedAsTheListOpensOnARow) {
  seedTrigger("Startup", "At start", true, {});
  ScriptedHost host;
  runScript([&](Driver& d) {
    WindowDriver list = startWindow(d, editors::makeBrowseTriggers, "BrowseTriggers");
    // Checked with no settle or key press in between: an extra event could enable the button and
    // hide a list that opens with it disabled.
    EXPECT_TRUE(list.enabled("?Copy"));
    closeWindow(d, list);
  });
}

TEST_F(TriggerWindows, CopyIsDisabledOnAnEmptyList) {
  ScriptedHost host;
  runScript([&](Driver& d) {
    WindowDriver list = startWindow(d, editors::makeBrowseTriggers, "BrowseTriggers");
    // Nothing was seeded, so there is no row that Copy could act on.
    EXPECT_FALSE(list.enabled("?Copy"));
    closeWindow(d, list);
  });
}

TEST_F(TriggerWindows, FrameCommandsBecomeAvailableOnceRegistered) {
  constexpr int kList = scheduler::Command::Triggers, kNew = scheduler::Command::NewTrigger;
  // Registrations outlive a test, so another one may have filled these in. Empty entries make the
  // commands unavailable again, and the change made by registerWindows() becomes visible.
  for (const char* name : {"BrowseTriggers", "UpdateTriggers"}) scheduler::registerProgramWindow(name, {});
  EXPECT_FALSE(scheduler::CommandAvailable(kList));
  EXPECT_FALSE(scheduler::CommandAvailable(kNew));
  editors::registerWindows();
  EXPECT_TRUE(scheduler::CommandAvailable(kList));
  EXPECT_TRUE(scheduler::CommandAvailable(kNew));
}

}  // namespace
