// Hot keys: the key text built from the modifiers and the key and read back, checked against the
// data library's key codes; the form storing text and task hot keys over a temporary data folder
// and refusing keys it cannot store; the list deleting a hot key's own task with it, sorting from
// its header and keeping its column layout.
#include "editors/hot_keys.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "datalib/key_names.h"
#include "dialogs/tests/fixture.h"
#include "editors/hot_key_text.h"
#include "editors/register_windows.h"
#include "editors/tests/run_window.h"
#include "editors/script_item_list.h"
#include "platform/rt/date_time.h"
#include "platform/rt/text.h"
#include "platform/ui/event.h"
#include "platform/ui/host.h"
#include "platform/ui/runtime.h"
#include "platform/ui/testing/list_driver.h"
#include "scheduler/frame_commands.h"
#include "scheduler/program_windows.h"
#include "scheduler/services.h"
#include "scheduler/tests/pass_window.h"

using namespace ov;
using editors::HotKeyParts;

namespace {

// A translation table holding the data library's hot key block and nothing else. The tests use it
// as the second source of key codes, against which the editor's own code is compared.
files::KeyTranslations dataLibraryKeys() {
  files::KeyTranslations t;
  files::appendKeyBlock(t, files::hotKeyBlock());
  return t;
}

// Runs eight keys through all 16 sets of modifiers. For each text it checks building, splitting,
// the key code, the way back from the data library's spelling, and the length limit.
TEST(HotKeyText, EveryModifierCombinationRoundTrips) {
  const files::KeyTranslations trn = dataLibraryKeys();
  for (const char* key : {"A", "F5", "F12", "DELETE", "PGDN", "BS", "SPACE", "SLASH"}) {
    const int32_t vk = files::translateKeyName(trn, key);
    // The low byte holds the key itself. Zero there means the table does not know the name, and
    // the checks on the codes below would be worthless.
    ASSERT_NE(vk & 0xFF, 0) << key;
    // The bits of m are the modifiers: 1 Win, 2 Ctrl, 4 Alt, 8 Shift. With m = 6 and F5 the text
    // is "Ctrl-Alt-F5".
    for (int m = 0; m < 16; ++m) {
      const HotKeyParts parts{(m & 1) != 0, (m & 2) != 0, (m & 4) != 0, (m & 8) != 0, key};
      const std::string text = editors::buildHotKeyText(parts);
      const std::string where = text + " (" + std::to_string(m) + ")";
      // Spelled out here rather than taken from the editor, so that the order Win, Ctrl, Alt,
      // Shift is itself under test.
      std::string expected;
      if (parts.win) expected += "Win-";
      if (parts.ctrl) expected += "Ctrl-";
      if (parts.alt) expected += "Alt-";
      if (parts.shift) expected += "Shift-";
      EXPECT_EQ(text, expected + key) << where;
      EXPECT_EQ(editors::splitHotKeyText(text), parts) << where;
      // Modifiers are flags combined with the key's code by OR, so their order in the text has no
      // effect on the code.
      const int32_t mods = (parts.win ? files::kKeyWin : 0) | (parts.ctrl ? files::kKeyCtrl : 0) |
                           (parts.alt ? files::kKeyAlt : 0) | (parts.shift ? files::kKeyShift : 0);
      EXPECT_EQ(editors::hotKeyCode(text), mods | vk) << where;
      // The data library's own text of the code (its modifier order) names the same key.
      EXPECT_EQ(editors::hotKeyCode(files::translateVirtKey(trn, mods | vk)), mods | vk) << where;
      // All four modifiers take 19 characters, "Win-Ctrl-Alt-Shift-". With "A" the text is exactly
      // 20 and fits; with "F5" it is 21 and must be refused.
      if (text.size() <= editors::kHotKeyTextSize)
        EXPECT_EQ(editors::hotKeyTextProblem(text), "") << where;
      else
        EXPECT_NE(editors::hotKeyTextProblem(text).find("too long"), std::string::npos) << where;
    }
  }
  // One code written out as a number, independent of the table: 116 is the Windows virtual key
  // code of F5.
  EXPECT_EQ(editors::hotKeyCode("Ctrl-Alt-F5"), files::kKeyCtrl | files::kKeyAlt | 116);
}

TEST(HotKeyText, StoredTextsSplitAndAreChecked) {
  struct Case {
    const char* text;
    HotKeyParts parts;
    // True when hotKeyTextProblem finds nothing to object to, which it reports as an empty text.
    bool usable;
  };
  const Case cases[] = {
      {"Ctrl-Alt-F5", {false, true, true, false, "F5"}, true},
      {"F5", {false, false, false, false, "F5"}, true},
      {"Win-Ctrl-Alt-Shift-A", {true, true, true, true, "A"}, true},  // exactly 20
      {"Alt-Ctrl-F5", {false, true, true, false, "F5"}, true},         // written in another order
      {"Shift-PGUP  ", {false, false, false, true, "PGUP"}, true},      // as the fixed field pads it
      {"Ctrl--", {false, true, false, false, "-"}, false},              // "-" is no key of the table
      {"Ctrl-", {false, true, false, false, ""}, false},
      {"", {}, false},
      {"Ctrl-NOSUCHKEY", {false, true, false, false, "NOSUCHKEY"}, false},
      {"Win-Ctrl-Alt-Shift-D", {true, true, true, true, "D"}, true},
  };
  // Splitting and checking are separate: "Ctrl-NOSUCHKEY" still splits into its parts, so a form
  // can show them, and only the check turns it down.
  for (const Case& c : cases) {
    EXPECT_EQ(editors::splitHotKeyText(c.text), c.parts) << c.text;
    EXPECT_EQ(editors::hotKeyTextProblem(c.text).empty(), c.usable) << c.text;
  }
  // All four modifiers leave no room for DELETE: refused, not cut to another key.
  EXPECT_NE(editors::hotKeyTextProblem("Win-Ctrl-Alt-Shift-DELETE").find("too long"), std::string::npos);
  // Every key the form offers is a key of the data library.
  const auto& choices = editors::hotKeyChoices();
  // 56 names in all. The count notices a choice added or lost; the loop after it notices one that
  // has no key code.
  EXPECT_EQ(choices.size(), 26u + 6u + 12u + 12u);
  for (const std::string& name : choices) EXPECT_NE(editors::hotKeyCode(name), 0) << name;
}

// ---- the windows over a data folder --------------------------------------------------------------

struct StoredTask {
  // A copy of the task fields the tests compare. It is needed because each record read overwrites
  // the one global buffer files::SCH.
  int32_t id;
  std::string description, category;
  int32_t date;
};

// Gives each test the temporary data folder, helpers that write and read the files directly, and a
// record of the events posted. Stored results are thus checked without going through the windows
// under test.
class HotKeys : public dialogs::testing::DataFolder {
 protected:
  void SetUp() override {
    DataFolder::SetUp();
    // Replaces the program's event posting by a recorder, so a test can count what the form
    // announced.
    scheduler::services().post = [this](int event, int thread) { posted.push_back({event, thread}); };
  }

  // Stores a hot key straight through the file, past the form and its checks, and creates no task;
  // a task link must be the number of one made with addTask. A failing ASSERT leaves only this
  // helper, not the test that called it.
  static void addHotKey(const char* key, const char* description, const char* action, int32_t task = 0) {
    ASSERT_EQ(files::Access_SYSHOTKEYS.Open(), rt::Err::None);
    files::HOT = files::HotKeyRec{};
    files::HOT.ID = task;
    files::HOT.HotKey = key;
    files::HOT.Description = description;
    files::HOT.QuickText = description;
    files::HOT.Action = action;
    files::HOT.TextType = "Type";
    files::HOT.Active = 1;
    ASSERT_EQ(files::Access_SYSHOTKEYS.Insert(), rt::Err::None);
    (void)files::Access_SYSHOTKEYS.Close();
  }

  // Stores a task and returns its number, leaving the record in files::SCH. It uses EXPECT because
  // an ASSERT cannot be used in a function that returns a value.
  static int32_t addTask(const char* description, const char* category, int32_t date, bool withItem) {
    EXPECT_EQ(files::Access_SCHEDULE.Open(), rt::Err::None);
    // Sets up a new record before the fields are filled in; the fields assigned below must come
    // after it.
    EXPECT_EQ(files::Access_SCHEDULE.PrimeRecord(), rt::Err::None);
    files::SCH.Description = description;
    files::SCH.Category = category;
    files::SCH.TaskType = "Hot Key";
    files::SCH.Date = date;
    files::SCH.Time = 0;
    EXPECT_EQ(files::Access_SCHEDULE.Insert(), rt::Err::None);
    // Taken from the buffer while it still holds the inserted record; the script item below is
    // linked to the task by this number.
    const int32_t id = files::SCH.ID;
    (void)files::Access_SCHEDULE.Close();
    // One script item is enough to show whether a task's script is deleted or kept along with the
    // task.
    if (withItem) {
      EXPECT_EQ(files::Access_SCRIPTING.Open(), rt::Err::None);
      files::SCRIPTING.clear();
      files::SCR.ID = id;
      files::SCR.Sequence = 1;
      files::SCR.Action = "Display Message";
      EXPECT_EQ(files::SCRIPTING.add(), rt::Err::None);
      (void)files::Access_SCRIPTING.Close();
    }
    return id;
  }

  // Read in hot key order, not in order of insertion; the tests rely on that when they index the
  // result.
  static std::vector<files::HotKeyRec> storedHotKeys() {
    return storedRecords(files::Access_SYSHOTKEYS, files::HOT_K_HotKey, files::HOT);
  }

  // Reads the tasks in order of their number, with the padding of the texts clipped. It overwrites
  // files::SCH, so it must not run while an open form still needs that buffer.
  static std::vector<StoredTask> storedTasks() {
    std::vector<StoredTask> out;
    EXPECT_EQ(files::Access_SCHEDULE.Open(), rt::Err::None);
    // set() only takes up a position before the first record; next() does the reading. The loop
    // ends at the first error, which is also how the end of the file shows.
    rt::Err err = files::SCHEDULE.set(files::SCH_KeyID);
    while (err == rt::Err::None && (err = files::SCHEDULE.next()) == rt::Err::None)
      out.push_back({files::SCH.ID, rt::CLIP(files::SCH.Description.str()), rt::CLIP(files::SCH.Category.str()),
                     files::SCH.Date});
    (void)files::Access_SCHEDULE.Close();
    return out;
  }

  // Counts the items linked to a task by walking the whole file, so items left behind by a deleted
  // task are found too.
  static int scriptItems(int32_t task) {
    int n = 0;
    EXPECT_EQ(files::Access_SCRIPTING.Open(), rt::Err::None);
    rt::Err err = files::SCRIPTING.set();
    while (err == rt::Err::None && (err = files::SCRIPTING.next()) == rt::Err::None) n += files::SCR.ID == task;
    (void)files::Access_SCRIPTING.Close();
    return n;
  }

  // Opens the form on the current thread with `request` and the buffer as `prepare` leaves it;
  // its window once open.
  static WindowDriver openForm(Driver& d, int request, int& response, std::function<void()> prepare = {}) {
    // The call returns only when the form closes, long after this function has returned. The
    // request and prepare are therefore copied, while response is a reference that must live until
    // the script ends.
    d.later([request, &response, prepare] {
      // The request is set after prepare and right before the call, so nothing prepare does with
      // the files can change it.
      if (prepare) prepare();
      files::GLOBALREQUEST = static_cast<uint8_t>(request);
      response = editors::UpdateHotKeys();
    });
    return d.waitWindow("UpdateHotKeys");
  }
  // Runs `steps` on the form opened by a script with `request`; the form's response.
  static int runForm(int request, const editors::fixtures::WindowSteps& steps) {
    return editors::fixtures::runWindow([request](Driver& d, int& response) { return openForm(d, request, response); }, steps);
  }

  // Counts only the hot key change events among the recorded posts; other events a window may send
  // do not disturb the result.
  int hotKeysChangedPosts() const { return editors::fixtures::postsToFrame(posted, editors::kEventHotKeysChanged); }

  // Event and thread of each post, in the order they were made.
  std::vector<std::pair<int, int>> posted;
};

TEST_F(HotKeys, NewTextHotKeyIsBuiltFromModifiersAndKey) {
  // Request 0, without InsertRecord, must open the form for a new hot key as well, as the title
  // shows.
  const int response = runForm(0, [&](Driver& d, WindowDriver& form) {
    EXPECT_EQ(form.title(), "New Hot Key");
    // The Checked property reads as an empty text when off and as "1" when on.
    for (const char* flag : {"?Win", "?Control", "?Alt", "?Shift"}) EXPECT_EQ(form.prop(flag, ui::Prop::Checked), "") << flag;
    EXPECT_EQ(form.text("?Key"), "");
    EXPECT_EQ(form.prop("?HOT:Active", ui::Prop::Checked), "1");
    EXPECT_EQ(form.choice("?HOT:Action"), 1) << "Text";
    EXPECT_EQ(form.tabs("?CurrentTab"), (std::vector<std::string>{"Hot Key", "Text"}));

    form.check("?Control", true);
    form.check("?Alt", true);
    form.choose("?Key", "F5");
    // The shown key text is rebuilt from the checks and the key as they change, before anything is
    // saved.
    EXPECT_EQ(form.text("?KeyText"), "Ctrl-Alt-F5");
    form.press("?Next");
    EXPECT_EQ(form.choice("?CurrentTab"), 2);
    EXPECT_EQ(form.choice("?HOT:TextType"), 1) << "Typing";
    // The third radio button is the one stored as "Paste" below.
    form.press("?HOT:TextType:Radio3");
    form.type("?HOT:Text", "Kind regards from the whole team of the office");
    form.accept("?HOT:Text");
    closeWith(d, form, "?OK");
  });
  EXPECT_EQ(response, ui::RequestCompleted);
  const auto stored = storedHotKeys();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].HotKey.str(), "Ctrl-Alt-F5");
  EXPECT_EQ(rt::CLIP(stored[0].Description.str()), "Ctrl-Alt-F5") << "a blank description takes the key";
  // The quick text joins key, " : " and text, and is cut at 40 characters: 11 for "Ctrl-Alt-F5", 3
  // for the separator, which leaves 26 of the typed text.
  EXPECT_EQ(rt::CLIP(stored[0].QuickText.str()), "Ctrl-Alt-F5 : Kind regards from the whol");  // 40
  EXPECT_EQ(stored[0].Action.str(), "Text");
  EXPECT_EQ(rt::CLIP(stored[0].TextType.str()), "Paste");
  // A text hot key has no task, so its task link stays 0.
  EXPECT_EQ(stored[0].ID, 0);
  EXPECT_EQ(stored[0].Active, 1);
  EXPECT_EQ(hotKeysChangedPosts(), 1);
}

TEST_F(HotKeys, TaskHotKeyGetsATaskOfItsOwn) {
  // With no script list registered, Next stops at the form's own task page instead of opening the
  // list over it.
  scheduler::registerProgramWindow("BrowseScripting", {});  // another test may have registered it
  const int response = runForm(ui::InsertRecord, [&](Driver& d, WindowDriver& form) {
    form.check("?Control", true);
    form.choose("?Key", "T");
    form.enter("?HOT:Description", "Start the backup");
    form.choose("?HOT:Action", "Task - Start/control programs with advanced options");
    // Choosing the task action swaps the Text tab for the Task tab.
    EXPECT_EQ(form.tabs("?CurrentTab"), (std::vector<std::string>{"Hot Key", "Task"}));
    form.press("?Next");
    // The task page is number 3 although only two tabs are shown, since the hidden Text page keeps
    // its number.
    EXPECT_EQ(form.choice("?CurrentTab"), 3);
    EXPECT_EQ(form.text("?SCH:Description"), "Hot Key Ctrl-T");
    // Back and Next again find the task made the first time.
    form.press("?Back");
    form.press("?Next");
    closeWith(d, form, "?OK");
  });
  EXPECT_EQ(response, ui::RequestCompleted);
  const auto tasks = storedTasks();
  // Next was pressed twice, yet only one task may exist; a second one would be left without a hot
  // key.
  ASSERT_EQ(tasks.size(), 1u);
  EXPECT_EQ(tasks[0].description, "Hot Key Ctrl-T");
  EXPECT_EQ(tasks[0].category, "Hot Key");
  EXPECT_EQ(tasks[0].date, 0);
  const auto keys = storedHotKeys();
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0].ID, tasks[0].id);
  EXPECT_EQ(keys[0].Action.str(), "Task");
  // For a task the quick text is the description alone, without the " : " that a text hot key
  // gets.
  EXPECT_EQ(rt::CLIP(keys[0].QuickText.str()), "Start the backup");
}

// A description that OK took from a refused key, and the task named after the key, follow the
// key when the user changes it: neither keeps a "Win-" that was unticked.
TEST_F(HotKeys, DescriptionAndTaskTakenFromTheKeyFollowIt) {
  scheduler::registerProgramWindow("BrowseScripting", {});
  ScriptedHost host;
  int response = 0;
  runScript([&](Driver& d) {
    WindowDriver form = openForm(d, ui::InsertRecord, response);
    // Together with DELETE this makes 25 characters, over the limit of 20, so the first OK is
    // refused, but only after it has filled in the blank description.
    for (const char* flag : {"?Win", "?Control", "?Alt", "?Shift"}) form.check(flag, true);
    form.choose("?Key", "DELETE");
    host.expectMessage("too long", ui::BUTTON::Ok);
    form.press("?OK");
    d.settle();
    ASSERT_TRUE(form.isOpen());
    EXPECT_EQ(form.text("?HOT:Description"), "Win-Ctrl-Alt-Shift-DELETE");
    // "Ctrl-Alt-Shift-DELETE" still has 21 characters. Next goes on to the task page all the same,
    // because the length is judged at OK.
    form.check("?Win", false);
    EXPECT_EQ(form.text("?HOT:Description"), "Ctrl-Alt-Shift-DELETE");
    form.choose("?HOT:Action", "Task - Start/control programs with advanced options");
    form.press("?Next");
    EXPECT_EQ(form.text("?SCH:Description"), "Hot Key Ctrl-Alt-Shift-DELETE");
    form.press("?Back");
    // The task already exists by now. The second Next must rename it to the new key rather than
    // make another.
    form.check("?Shift", false);
    form.press("?Next");
    EXPECT_EQ(form.text("?SCH:Description"), "Hot Key Ctrl-Alt-DELETE");
    form.press("?Back");
    // The key changes on the first page and OK follows without another Next, so the renaming
    // cannot depend on the task page being visited.
    form.choose("?Key", "F7");
    closeWith(d, form, "?OK");
  });
  EXPECT_FALSE(host.pending());
  EXPECT_EQ(response, ui::RequestCompleted);
  const auto keys = storedHotKeys();
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(rt::CLIP(keys[0].HotKey.str()), "Ctrl-Alt-F7");
  EXPECT_EQ(rt::CLIP(keys[0].Description.str()), "Ctrl-Alt-F7");
  const auto tasks = storedTasks();
  ASSERT_EQ(tasks.size(), 1u);
  EXPECT_EQ(tasks[0].description, "Hot Key Ctrl-Alt-F7") << "renamed at OK too";
}

// Changing a stored hot key's key renames its task "Hot Key ..." but not a task the user named
// otherwise; a description the user wrote stays; one that was the old key text follows the key.
TEST_F(HotKeys, ChangedKeyRenamesOnlyTheTaskNamedAfterIt) {
  // Both tasks are in the same category and differ in name. Only the first follows the pattern
  // "Hot Key " plus its key, and only that one may be renamed.
  const int32_t named = addTask("Hot Key Ctrl-A", "Hot Key", 0, false);
  const int32_t renamed = addTask("Nightly backup", "Hot Key", 0, false);
  addHotKey("Ctrl-A", "Ctrl-A", "Task", named);
  addHotKey("Ctrl-B", "Backup", "Task", renamed);
  ScriptedHost host;
  // The list is opened anew for each key and Change acts on its first row. After the first round
  // Ctrl-A has become Ctrl-F1, which sorts after Ctrl-B, so the second round edits Ctrl-B.
  for (const char* key : {"F1", "F2"}) {  // the first by key: Ctrl-A, then Ctrl-B
    runScript([&](Driver& d) {
      WindowDriver list = startWindow(d, editors::makeBrowseHotKeys, "BrowseHotKeys");
      list.press("?Change");
      WindowDriver form = d.waitWindow("UpdateHotKeys");
      form.choose("?Key", key);
      form.press("?OK");
      d.waitClosed(form);
      closeWindow(d, list);
    });
  }
  // Neither change may bring up a question or a complaint.
  EXPECT_TRUE(host.messages().empty());
  const auto keys = storedHotKeys();
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(rt::CLIP(keys[0].HotKey.str()), "Ctrl-F1");
  EXPECT_EQ(rt::CLIP(keys[0].Description.str()), "Ctrl-F1");
  EXPECT_EQ(rt::CLIP(keys[1].HotKey.str()), "Ctrl-F2");
  EXPECT_EQ(rt::CLIP(keys[1].Description.str()), "Backup");
  const auto tasks = storedTasks();
  ASSERT_EQ(tasks.size(), 2u);
  EXPECT_EQ(tasks[0].description, "Hot Key Ctrl-F1");
  EXPECT_EQ(tasks[1].description, "Nightly backup");
}

TEST_F(HotKeys, NextOnTheTaskPageEditsTheScriptAndTheListsOkCompletesTheForm) {
  // With the real script list registered, Next opens it over the form, unlike in the tests that
  // leave the form on its task page.
  scheduler::registerProgramWindow("BrowseScripting", editors::makeBrowseScripting);
  const int response = runForm(ui::InsertRecord, [&](Driver& d, WindowDriver& form) {
    form.check("?Alt", true);
    form.choose("?Key", "B");
    form.enter("?HOT:Description", "Browser");
    form.choose("?HOT:Action", "Task - Start/control programs with advanced options");
    form.press("?Next");
    WindowDriver list = d.waitWindow("BrowseScripting");
    EXPECT_EQ(list.title(), "Hot Key Scripting - Browser");
    // Cancel goes back to the first page; Next again opens the list on the same task.
    closeWith(d, list, "?Cancel");
    d.settle();
    EXPECT_EQ(form.choice("?CurrentTab"), 1);
    form.press("?Next");
    // The first list window has closed, so the driver is pointed at the newly opened one.
    list = d.waitWindow("BrowseScripting");
    closeWith(d, list, "?OK");
    // The form closes by itself after OK in the list; its own OK is not pressed.
    d.waitClosed(form);
  });
  // The registration is global, so it is taken back for the tests that expect no script list.
  scheduler::registerProgramWindow("BrowseScripting", {});
  EXPECT_EQ(response, ui::RequestCompleted);
  const auto tasks = storedTasks();
  // Two visits to the script list, one cancelled, must still come to a single task.
  ASSERT_EQ(tasks.size(), 1u);
  EXPECT_EQ(tasks[0].description, "Hot Key Alt-B");
  const auto keys = storedHotKeys();
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0].ID, tasks[0].id);
}

TEST_F(HotKeys, CancelledFormLeavesNoTaskBehind) {
  const int response = runForm(ui::InsertRecord, [&](Driver& d, WindowDriver& form) {
    form.choose("?Key", "F9");
    form.choose("?HOT:Action", "Task - Start/control programs with advanced options");
    // The task record is created at this step, before the hot key itself is saved, so Cancel has
    // something to remove.
    form.press("?Next");
    EXPECT_EQ(form.text("?SCH:Description"), "Hot Key F9");
    closeWith(d, form, "?Cancel");
  });
  EXPECT_EQ(response, ui::RequestCancelled);
  EXPECT_TRUE(storedHotKeys().empty());
  EXPECT_TRUE(storedTasks().empty());
  EXPECT_EQ(hotKeysChangedPosts(), 1) << "posted on Cancel too";
}

// Cancel takes back the task the task step made, and only that task. Pressed while Reschedule All
// holds its change open, the delete went into the pass and came back when the pass was left: now
// the box says why and the wizard stays open, to be cancelled once the pass has ended. A task
// given the made task's number after that task was deleted elsewhere is another task and stays.
TEST_F(HotKeys, CancelTakesBackItsOwnTaskApartFromAnotherWindowsChange) {
  scheduler::registerProgramWindow("BrowseScripting", {});  // another test may have registered it
  const int32_t today = rt::DATE(6, 10, 2026);
  // Holds the clock at the chosen day until the end of the test. It is declared before the pass
  // window and therefore outlives it.
  const scheduler::testing::TestClockAt clock(today, 1000000);
  // Gives the pass a task to work on. It is the "Weekly" that has to survive in both cases.
  scheduler::testing::addTaskForThePass(today, 10 * 360000);
  scheduler::testing::ReschedulePassWindow pass;
  ScriptedHost host;
  struct Case {
    const char* name;
    // Runs after the task has been made and before Cancel is pressed, and gets the number of the
    // made task.
    std::function<void(Driver&, WindowDriver&, int32_t made)> meanwhile;  // with the task page shown
    std::vector<std::string> left;                                        // the tasks after Cancel
  };
  const Case cases[] = {
      {"cancelled while Reschedule All runs",
       [&](Driver& d, WindowDriver& form, int32_t) {
         bool held = false;
         // begin() reports whether the pass now holds its transaction open. If it does not, the
         // case would prove nothing, hence the ASSERT.
         d.gui([&] { held = pass.begin(today + 7, 10 * 360000); });
         ASSERT_TRUE(held) << "the pass holds its transaction between its slices";
         host.expectMessage("Nothing was saved", ui::BUTTON::Ok);
         form.press("?Cancel");
         d.settle();
         EXPECT_TRUE(form.isOpen()) << "nothing deleted while the pass is open";
         // With the pass ended, the Cancel pressed by the common part below can delete the task
         // and close the form.
         d.gui([&] { pass.leave(); });
       },
       {"Weekly"}},
      {"its task deleted, and its number given to another",
       [&](Driver& d, WindowDriver&, int32_t made) {
         d.gui([&] {
           // The lookup, the delete and addTask all overwrite files::SCH while the form is still
           // open on it. The record is saved first and put back at the end, so the form finds its
           // buffer unchanged.
           const files::ScheduleRec keep = files::SCH;  // the form's buffer
           ASSERT_EQ(files::Access_SCHEDULE.Open(), rt::Err::None);
           // The record is looked up by the number placed in the buffer; deleteRecord then removes
           // the record just read.
           files::SCH.ID = made;
           ASSERT_EQ(files::SCHEDULE.get(files::SCH_KeyID), rt::Err::None);
           ASSERT_EQ(files::SCHEDULE.deleteRecord(), rt::Err::None);
           (void)files::Access_SCHEDULE.Close();
           EXPECT_EQ(addTask("Another", "General", today, false), made) << "the number given anew";
           files::SCH = keep;
         });
       },
       {"Weekly", "Another"}},
  };
  // Both cases share one data folder and run in this order, so the tasks expected after the second
  // include what the first left behind.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int response = 0;
    runScript([&](Driver& d) {
      WindowDriver form = openForm(d, ui::InsertRecord, response);
      form.choose("?Key", "F9");
      form.choose("?HOT:Action", "Task - Start/control programs with advanced options");
      form.press("?Next");
      EXPECT_EQ(form.text("?SCH:Description"), "Hot Key F9");
      int32_t made = 0;
      // The number is read from the form's buffer while the task page is shown, since the form
      // does not report it in any other way.
      form.with([&](ui::Window&) { made = files::SCH.ID; });
      c.meanwhile(d, form, made);
      closeWith(d, form, "?Cancel");
    });
    EXPECT_EQ(response, ui::RequestCancelled);
    EXPECT_FALSE(host.pending());
    std::vector<std::string> left;
    // Compared by description in order of task number: "Weekly" was stored first, "Another" later.
    for (const StoredTask& t : storedTasks()) left.push_back(t.description);
    EXPECT_EQ(left, c.left);
    EXPECT_TRUE(storedHotKeys().empty());
  }
}

// Walks through the refusals in the order the form makes them: missing description, missing key,
// text too long, key already in use. Each time the form must stay open so that the entry can be
// corrected.
TEST_F(HotKeys, KeysThatCannotBeStoredAreRefused) {
  addHotKey("Ctrl-Alt-F5", "Signature", "Text");
  ScriptedHost host;
  int response = 0;
  runScript([&](Driver& d) {
    WindowDriver form = openForm(d, ui::InsertRecord, response);
    // No key and no description: the required description is asked for first.
    host.expectMessage("must be entered.", ui::BUTTON::Ok);
    form.press("?OK");
    // Lets the box appear and be answered before the form is examined.
    d.settle();
    ASSERT_TRUE(form.isOpen());
    form.enter("?HOT:Description", "Greeting");
    host.expectMessage("Choose the key", ui::BUTTON::Ok);
    form.press("?OK");
    d.settle();
    ASSERT_TRUE(form.isOpen());
    // All four modifiers leave no room for DELETE.
    for (const char* flag : {"?Win", "?Control", "?Alt", "?Shift"}) form.check(flag, true);
    // 19 characters of modifiers and 6 for DELETE make 25, over the limit of 20.
    form.choose("?Key", "DELETE");
    host.expectMessage("too long", ui::BUTTON::Ok);
    form.press("?OK");
    d.settle();
    ASSERT_TRUE(form.isOpen());
    // The same key as "Signature", whatever order its text was written in.
    form.check("?Win", false);
    // Ctrl and Alt remain ticked, so F5 now makes "Ctrl-Alt-F5", the key stored at the start of
    // the test.
    form.check("?Shift", false);
    form.choose("?Key", "F5");
    host.expectMessage("already used by the hot key \"Signature\"", ui::BUTTON::Ok);
    form.press("?OK");
    d.settle();
    ASSERT_TRUE(form.isOpen());
    // Confirms that all the boxes announced above really came up.
    EXPECT_FALSE(host.pending());
    closeWith(d, form, "?Cancel");
  });
  EXPECT_EQ(response, ui::RequestCancelled);
  const auto stored = storedHotKeys();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(rt::CLIP(stored[0].Description.str()), "Signature");
}

// Two text hot keys: neither has a task, so both carry the task link 0.
TEST_F(HotKeys, EditingKeepsItsOwnKeyAndReadsItBack) {
  addHotKey("Alt-Shift-PGDN", "Scroll", "Text");
  addHotKey("Ctrl-Alt-F5", "Signature", "Text");
  ScriptedHost host;
  runScript([&](Driver& d) {
    WindowDriver list = startWindow(d, editors::makeBrowseHotKeys, "BrowseHotKeys");
    EXPECT_EQ(list.title(), "Hot Keys");
    list.press("?Change");  // the first by key: Alt-Shift-PGDN
    WindowDriver form = d.waitWindow("UpdateHotKeys");
    EXPECT_EQ(form.title(), "Edit Hot Key");
    EXPECT_EQ(form.prop("?Alt", ui::Prop::Checked), "1");
    EXPECT_EQ(form.prop("?Shift", ui::Prop::Checked), "1");
    EXPECT_EQ(form.prop("?Control", ui::Prop::Checked), "");
    EXPECT_EQ(form.text("?Key"), "PGDN");
    form.enter("?HOT:Description", "Scroll down");
    form.press("?OK");  // its own key is no duplicate
    d.waitClosed(form);
    closeWindow(d, list);
  });
  EXPECT_TRUE(host.messages().empty());
  const auto stored = storedHotKeys();
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(rt::CLIP(stored[0].HotKey.str()), "Alt-Shift-PGDN");
  // The separator stays even though the hot key has no text; only the blank after it is clipped.
  EXPECT_EQ(rt::CLIP(stored[0].QuickText.str()), "Scroll down :");
  EXPECT_EQ(rt::CLIP(stored[1].Description.str()), "Signature");
}

TEST_F(HotKeys, ListDeletesAPureHotKeyTaskWithItsKey) {
  // The two tasks differ in description, category and date. The first was made for its key alone
  // and goes with it; the second is a task in its own right that a key merely starts.
  const int32_t pure = addTask("Hot Key Ctrl-A", "Hot Key", 0, true);
  const int32_t shared = addTask("Weekly report", "Work", 46000, true);
  addHotKey("Ctrl-A", "Pure", "Task", pure);
  addHotKey("Ctrl-B", "Shared", "Task", shared);
  addHotKey("Ctrl-C", "Text", "Text");
  ScriptedHost host;
  runScript([&](Driver& d) {
    WindowDriver list = startWindow(d, editors::makeBrowseHotKeys, "BrowseHotKeys");
    // A cancelled delete keeps the key and its task.
    list.press("?Delete");
    WindowDriver form = d.waitWindow("UpdateHotKeys");
    EXPECT_EQ(form.title(), "Delete Hot Key");
    EXPECT_FALSE(form.enabled("?HOT:Description"));
    closeWith(d, form, "?Cancel");
    // Reads the files on the window's thread, with the form closed and the list still open.
    d.gui([&] { EXPECT_EQ(storedTasks().size(), 2u); });
    // Ctrl-A, then Ctrl-B, then Ctrl-C.
    for (int i = 0; i < 3; ++i) {
      // Each delete removes the first row and the next key moves up, so pressing the same button
      // three times goes through all three.
      list.press("?Delete");
      form = d.waitWindow("UpdateHotKeys");
      closeWith(d, form, "?OK");
    }
    closeWindow(d, list);
  });
  EXPECT_TRUE(storedHotKeys().empty());
  const auto tasks = storedTasks();
  ASSERT_EQ(tasks.size(), 1u);
  // Deleting Ctrl-B removes only the hot key; the shared task stays, and so does its script item,
  // as checked below.
  EXPECT_EQ(tasks[0].id, shared);
  EXPECT_EQ(scriptItems(pure), 0);
  EXPECT_EQ(scriptItems(shared), 1);
}

TEST_F(HotKeys, ListSortsFromTheHeaderUntilATabIsChosenAndKeepsItsLayout) {
  // The descriptions sort differently from the keys: Alpha, Mike, Zulu is Ctrl-B, Ctrl-C, Ctrl-A.
  // The key column alone thus tells which order is in force.
  addHotKey("Ctrl-A", "Zulu", "Text");
  addHotKey("Ctrl-B", "Alpha", "Text");
  addHotKey("Ctrl-C", "Mike", "Text");
  using Names = std::vector<std::string>;
  const Names byKey{"Ctrl-A", "Ctrl-B", "Ctrl-C"}, byDescription{"Ctrl-B", "Ctrl-C", "Ctrl-A"};
  auto headers = [](const ListDriver& rows) { return headerTexts(rows, 3); };
  ScriptedHost host;
  Names moved;
  runScript([&](Driver& d) {
    WindowDriver list = startWindow(d, editors::makeBrowseHotKeys, "BrowseHotKeys");
    ListDriver rows(d, list, "?Browse:1");
    EXPECT_EQ(rows.texts(1), byKey);
    rows.clickHeader(3);
    d.settle();
    EXPECT_EQ(rows.texts(1), byDescription) << "the description column's order";
    // The rows look the same as before, but now the order comes from the tab and no longer from
    // the header click.
    list.selectTab("Description");
    d.settle();
    EXPECT_EQ(rows.texts(1), byDescription);
    rows.clickHeader(1);
    d.settle();
    EXPECT_EQ(rows.texts(1), byKey) << "the column sort comes before the tab's order";
    // The menu entry to pick is announced before the right click that opens the menu.
    host.expectPopup("Sort by default key");
    rows.rightClickHeader(1);
    d.settle();
    EXPECT_EQ(rows.texts(1), byDescription) << "back to the chosen tab's order";
    rows.clickHeader(1);
    d.settle();
    ASSERT_EQ(rows.texts(1), byKey);
    // Going to the other tab and back must drop the sort by key. If it survived, the rows would
    // still be in key order on the Description tab.
    list.selectTab("Hot Key");
    d.settle();
    list.selectTab("Description");
    d.settle();
    EXPECT_EQ(rows.texts(1), byDescription) << "choosing a tab ends the column sort";
    // Moves the key column to the third place; the headers read afterwards are what the reopened
    // list is compared with.
    rows.dragHeader(1, 3);
    d.settle();
    moved = headers(rows);
    EXPECT_NE(moved[0], "Key");
    closeWindow(d, list);
  });
  // Opens the list again after the script has closed it, since the layout has to survive from one
  // window to the next.
  expectLayoutKept(starting(editors::makeBrowseHotKeys, "BrowseHotKeys"), "?Browse:1", 3, moved);
  EXPECT_FALSE(host.pending());
}

TEST_F(HotKeys, FrameCommandsBecomeAvailableOnceRegistered) {
  using scheduler::Command::HotKeys;
  using scheduler::Command::NewHotKey;
  // Empty makers clear whatever other tests have registered, so that both commands start out
  // unavailable.
  for (const char* name : {"BrowseHotKeys", "UpdateHotKeys"}) scheduler::registerProgramWindow(name, {});
  EXPECT_FALSE(scheduler::CommandAvailable(HotKeys));
  EXPECT_FALSE(scheduler::CommandAvailable(NewHotKey));
  editors::registerWindows();
  EXPECT_TRUE(scheduler::CommandAvailable(HotKeys));
  EXPECT_TRUE(scheduler::CommandAvailable(NewHotKey));
}

}  // namespace
