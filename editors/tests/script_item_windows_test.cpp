// The script item windows driven as a user would, over a temporary data folder: the list adding
// items through the picker and the quick menu, copying, deleting, reordering and clearing; the
// form's tabs and rules; the Start Program options and program file; Cancel of a hot-key task's
// list; sorting from the header and the kept column layout; the template list; the text windows;
// export and import through the list; and the frame's and trigger form's ways in.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMouseEvent>
#include <QWidget>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <vector>

#include "datalib/files.h"
#include "dialogs/tests/fixture.h"
#include "editors/register_windows.h"
#include "editors/script_item_form.h"
#include "editors/script_item_list.h"
#include "editors/script_items.h"
#include "editors/script_templates.h"
#include "editors/script_text_windows.h"
#include "editors/triggers.h"
#include "platform/report/output.h"
#include "platform/rt/date_time.h"
#include "platform/rt/text.h"
#include "platform/ui/event.h"
#include "platform/ui/host.h"
#include "platform/ui/list_control.h"
#include "platform/ui/prop.h"
#include "platform/ui/runtime.h"
#include "platform/ui/testing/list_driver.h"
#include "scheduler/frame_commands.h"
#include "scheduler/program_windows.h"

using namespace ov;
using files::OVD;
using files::OVT;
using files::SCH;
using files::SCR;
using rt::Err;

namespace {

using Items = std::vector<std::string>;

// Takes the place of the preview window and the printer: keeps the pages and prints when asked.
class PrintRecorder : public report::PreviewHost, public report::PrintSink {
 public:
  // Both places take the recorder by address, so it has to live until the last print of its test
  // is over. The destructor puts null there and not what stood there before, so two recorders must
  // not overlap.
  PrintRecorder() {
    report::setPreviewHost(this);
    report::setPrintSink(this);
  }
  ~PrintRecorder() override {
    report::setPreviewHost(nullptr);
    report::setPrintSink(nullptr);
  }
  // The pages are copied out during the call because the source is the caller's. Answering 1 lets
  // the same report go on to print(), which is how one press of Print fills both previewed and
  // printed.
  int preview(const report::PageSource& pages, std::string_view title, int) override {
    previewed = report::allPages(pages);
    previewTitle = std::string(title);
    return 1;  // print
  }
  bool supportsCopies() override { return true; }
  bool print(const report::PageSource& pages, int, std::string_view, std::string&) override {
    printed = report::allPages(pages);
    return true;
  }
  std::vector<report::Page> previewed, printed;
  std::string previewTitle;
};

// Base of the tests below, which run over the temporary folder of the parent class. Its helpers
// write records straight through the file layer, open the windows through the driver, and read
// back what was stored. SCH and SCR are global record buffers shared with the windows, so the
// order in which a test seeds and loads decides what a window finds there.
class ScriptItemWindows : public dialogs::testing::DataFolder {
 protected:
  // The parent prepares its folder first. The two globals are put back to 0 because an earlier
  // test that stopped halfway could have left them set. Commands given to runNoWait are noted in
  // started and answered with 0, so nothing is launched that way; the function holds this and is
  // good no longer than the fixture lives.
  void SetUp() override {
    DataFolder::SetUp();
    editors::NewScriptItemOwner = 0;
    editors::ScriptTemplateMode = 0;
    scheduler::services().runNoWait = [this](std::string_view command) {
      started.push_back(std::string(command));
      return 0;
    };
  }
  // The hook may hold references to a test's local variables, as the failing-delete test's does,
  // so it is dropped before the parent takes its data away.
  void TearDown() override {
    editors::templateDetailBeforeDelete = {};
    DataFolder::TearDown();
  }

  // A task in SCHEDULE, loaded into the SCH buffer.
  void seedTask(int32_t id, const char* type = "Run Program") {
    // A failed ASSERT in a void helper leaves just the helper; the test that called it goes on and
    // fails at its later checks.
    ASSERT_EQ(files::Access_SCHEDULE.Open(), Err::None);
    files::SCHEDULE.clear();
    // SCH keeps this record after the file is closed, and a list opened next takes its task from
    // there. When a test seeds two tasks, the one seeded last is therefore the one the list shows.
    SCH.ID = id;
    SCH.TaskType = type;
    SCH.Category = "General";
    SCH.Description = "Backup";
    SCH.Command = "N/A";
    ASSERT_EQ(files::SCHEDULE.add(), Err::None);
    (void)files::Access_SCHEDULE.Close();
  }

  // The sequence is given by the caller and not counted, so a test can leave a gap in a script.
  // The action is stored as it stands, which lets tests seed names the catalogue does not have,
  // such as "Mystery Step".
  void seedItem(int32_t task, int32_t sequence, const char* action, const char* keys = "", const char* kind = "") {
    ASSERT_EQ(files::Access_SCRIPTING.Open(), Err::None);
    files::SCRIPTING.clear();
    SCR.ID = task;
    SCR.Sequence = sequence;
    SCR.Action = action;
    SCR.Keystrokes = keys;
    SCR.DDEType = kind;
    ASSERT_EQ(files::SCRIPTING.add(), Err::None);
    (void)files::Access_SCRIPTING.Close();
  }

  // Loads an item into the SCR buffer.
  void loadItem(int32_t task, int32_t sequence) {
    // The item form works on whatever SCR holds when it opens, so this has to come right before
    // the form. While a script is running the tests wrap the call in d.gui, since the buffer is
    // shared with the window code.
    ASSERT_EQ(files::Access_SCRIPTING.Open(), Err::None);
    files::SCRIPTING.clear();
    SCR.ID = task;
    SCR.Sequence = sequence;
    ASSERT_EQ(files::SCRIPTING.get(files::SCR_KeyID), Err::None);
    (void)files::Access_SCRIPTING.Close();
  }

  std::vector<files::ScriptingRec> stored(int32_t task) {
    std::vector<files::ScriptingRec> v;
    // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value. The
    // read goes to the file and not to a window's rows, so it tells what was really saved.
    EXPECT_EQ(files::Access_SCRIPTING.Open(), Err::None);
    EXPECT_EQ(editors::ReadScriptItems(task, v), Err::None);
    (void)files::Access_SCRIPTING.Close();
    return v;
  }

  // "sequence:action:keys" of the task's stored items.
  Items items(int32_t task) {
    Items out;
    for (const files::ScriptingRec& r : stored(task)) {
      std::string s = std::to_string(r.Sequence) + ":" + std::string(rt::clipView(r.Action.view()));
      // Blank keys leave out the colon as well: an item without keys reads "1:Exit Script", one
      // with keys "2:Send Keys:b".
      if (!r.Keystrokes.isBlank()) s += ":" + std::string(rt::clipView(r.Keystrokes.view()));
      out.push_back(s);
    }
    return out;
  }

  // BrowseScripting returns when its window closes, so the call is queued with later and the
  // driver waits for the window meanwhile. The response is filled after the close, through a
  // reference: the caller's variable must outlive the script and means nothing before the list is
  // closed.
  WindowDriver openList(Driver& d, int& response) {
    d.later([&response] {
      files::GLOBALREQUEST = ui::ChangeRecord;
      response = editors::BrowseScripting();
    });
    return d.waitWindow("BrowseScripting");
  }

  // Opens the item form on the item in the record buffer, to change it.
  static WindowDriver openItemForm(Driver& d) {
    d.later([] {
      // The request travels in a global, so it is set in the same queued step as the call that
      // reads it. Set earlier, another window could take it.
      files::GLOBALREQUEST = ui::ChangeRecord;
      (void)editors::UpdateScripting();
    });
    return d.waitWindow("UpdateScripting");
  }

  // Commands handed to runNoWait, in order. A test that expects no program to be started checks
  // that this is empty.
  std::vector<std::string> started;
};

// One script grows by four ways of adding: an action from the picker, the picker's default, the
// quick menu, and a copy. It stands at Exit Script, File Actions, Send Keys, Send Keys before the
// first row is deleted, so the final three items prove both the places they were put in and the
// renumbering.
TEST_F(ScriptItemWindows, ListAddsCopiesPlacesAndDeletesItems) {
  seedTask(5);
  ScriptedHost host;
  int response = 0;
  runScript([&](Driver& d) {
    WindowDriver list = openList(d, response);
    ListDriver rows(d, list, "?Browse:1");
    EXPECT_EQ(list.title(), "Scripting - General: Backup N/A");
    EXPECT_FALSE(list.enabled("?Copy")) << "nothing to copy in an empty script";
    EXPECT_TRUE(list.shown("?Close"));
    EXPECT_FALSE(list.shown("?OK"));

    // "&New": the picker first; an item that needs no values is stored at once.
    list.press("?Insert");
    WindowDriver picker = d.waitWindow("UpdateScripting:GetAction");
    EXPECT_EQ(picker.title(), "Select Script Action");
    // Linux has no DDE: the action is offered greyed, its label saying why.
    EXPECT_FALSE(picker.enabled("?Radio:DDE"));
    EXPECT_EQ(picker.text("?Radio:DDE"), "DDE (not on Linux)");
    EXPECT_TRUE(picker.enabled("?Radio:Start Program"));
    picker.choose("?SCR:Action", "Exit Script");
    closeWith(d, picker, "?OK");
    d.settle();
    EXPECT_EQ(rows.texts(1), (Items{"Exit Script"}));
    EXPECT_TRUE(list.enabled("?Copy"));

    // A keys item: the picker's default, then the form's Keys tab.
    list.press("?Insert");
    picker = d.waitWindow("UpdateScripting:GetAction");
    picker.press("?OK");
    WindowDriver form = d.waitWindow("UpdateScripting");
    EXPECT_EQ(form.title(), "New Script Action");
    EXPECT_EQ(form.tabs("?Sheet"), (std::vector<std::string>{"Keys"}));
    EXPECT_NE(form.text("?HelpText").find("Enter the keys you wish to send"), std::string::npos);
    // One press appends one code. Modifier and key together give "[Ctrl-a]"; with the modifier
    // blanked the key alone gives "[ENTER]". The modifier has to be cleared by hand, because the
    // choice stays as it was after a press.
    form.choose("?Modifier", "Ctrl");
    form.choose("?Key", "a");
    form.press("?AppendKey");
    form.choose("?Modifier", "");
    form.choose("?Key", "ENTER");
    form.press("?AppendKey");
    EXPECT_EQ(form.text("?SCR:Keystrokes"), "[Ctrl-a][ENTER]");
    closeWith(d, form, "?OK");
    d.settle();
    EXPECT_EQ(rows.texts(1), (Items{"Exit Script", "Send Keys"}));

    // A new item goes right after the highlighted row.
    rows.select(1);
    // Answers are queued before the press that needs them. "Log Windows" is a kind of File Actions
    // and not an action of its own, which is why the form opens on the File tab and the new row
    // reads "File Actions".
    host.expectPopup("Log Windows");
    list.press("?InsertMenu");
    form = d.waitWindow("UpdateScripting");
    EXPECT_EQ(form.tabs("?Sheet"), (std::vector<std::string>{"File"}));
    EXPECT_EQ(form.text("?File:Action"), "Log Windows");
    EXPECT_EQ(form.text("?File:Row1:Prompt"), "Log to &File:");
    EXPECT_FALSE(form.shown("?File:Row2"));
    form.enter("?File:Row1", "/tmp/windows.log");
    closeWith(d, form, "?OK");
    d.settle();
    EXPECT_EQ(rows.texts(1), (Items{"Exit Script", "File Actions", "Send Keys"}));

    // Copy starts from the highlighted item without asking for an action.
    rows.select(3);
    list.press("?Copy");
    form = d.waitWindow("UpdateScripting");
    EXPECT_EQ(form.text("?SCR:Keystrokes"), "[Ctrl-a][ENTER]");
    form.type("?SCR:Keystrokes", "[Ctrl-a][ENTER]x");
    closeWith(d, form, "?OK");
    d.settle();

    // Delete asks first; No keeps the item, Yes deletes it and closes the gap.
    rows.select(1);
    host.expectMessage("Are you sure", ui::BUTTON::No);
    list.press("?Delete");
    d.settle();
    // Still four rows after the No. The same press is then repeated with Yes, so the answer is the
    // one thing that differs between keeping and deleting.
    EXPECT_EQ(rows.texts(1).size(), 4u);
    host.expectMessage("Are you sure", ui::BUTTON::Yes);
    list.press("?Delete");
    d.settle();
    closeWith(d, list, "?Close");
  });
  // Answers still queued at the end mean that a box, menu or dialog the test expected did not
  // come, so this check closes most tests here.
  EXPECT_FALSE(host.pending());
  EXPECT_EQ(response, ui::RequestCancelled) << "Close answers cancelled; the changes are stored";
  // The sequences run from 1 to 3 again: deleting the first item through the list moved the others
  // down by one.
  EXPECT_EQ(items(5), (Items{"1:File Actions", "2:Send Keys:[Ctrl-a][ENTER]", "3:Send Keys:[Ctrl-a][ENTER]x"}));
  const auto v = stored(5);
  ASSERT_EQ(v.size(), 3u);
  EXPECT_EQ(v[0].DDEType.str(), "Log Windows");
  EXPECT_EQ(v[0].Command.str(), "/tmp/windows.log");
  EXPECT_EQ(v[1].ID, 5);
  EXPECT_EQ(v[1].OriginalID, 5) << "the first save stamps the owner";
  EXPECT_EQ(v[1].LastChangeDate, rt::TODAY());
}

// An action is asked for in three ways and given up each time: the picker's Cancel, the quick menu
// from its button, and the quick menu from the Insert key. An item put in the file before the
// choice was made would show up in the final read.
TEST_F(ScriptItemWindows, CancelledActionChoiceStoresNothing) {
  seedTask(6);
  ScriptedHost host;
  int response = 0;
  runScript([&](Driver& d) {
    WindowDriver list = openList(d, response);
    list.press("?Insert");
    WindowDriver picker = d.waitWindow("UpdateScripting:GetAction");
    closeWith(d, picker, "?Cancel");
    d.settle();
    // An empty answer stands for a menu closed without a choice.
    host.expectPopup("");
    list.press("?InsertMenu");
    d.settle();
    // The Insert key on the list asks through the quick menu too.
    host.expectPopup("");
    ListDriver(d, list, "?Browse:1").key(ui::Key::Insert);
    d.settle();
    closeWith(d, list, "?Close");
  });
  EXPECT_FALSE(host.pending());
  EXPECT_TRUE(items(6).empty()) << "no reserved item is left behind";
}

// Moving items hands the existing sequence numbers round and does not renumber the script: it
// starts with 1, 2 and 4 and ends with 1, 2 and 4, the gap still in place. A drop target must
// therefore be taken from the sequence a row shows and not from the row's position, since row 3 is
// sequence 4 here.
TEST_F(ScriptItemWindows, MoveButtonsAndDragReorder) {
  seedTask(7);
  seedItem(7, 1, "Send Keys", "a");
  seedItem(7, 2, "Send Keys", "b");
  seedItem(7, 4, "Send Keys", "c");  // a gap, as a blank line of the text form leaves
  ScriptedHost host;
  int response = 0;
  runScript([&](Driver& d) {
    WindowDriver list = openList(d, response);
    ListDriver rows(d, list, "?Browse:1");
    rows.select(1);
    list.press("?MoveDown");
    d.settle();
    rows.select(3);
    list.press("?MoveTop");
    d.settle();
    // Dragging the last row onto the first: rows are read as the sequences they show.
    rows.dragRow(3, 1);
    d.settle();
    closeWith(d, list, "?Close");
  });
  EXPECT_FALSE(host.pending());
  // b a c -> c b a (top) -> a c b (drag a, at row 3, onto row 1)
  EXPECT_EQ(items(7), (Items{"1:Send Keys:a", "2:Send Keys:c", "4:Send Keys:b"}));
}

TEST_F(ScriptItemWindows, ListSortsItsTasksItemsFromTheHeaderAndKeepsItsLayout) {
  seedTask(8);
  seedTask(7);  // the task the list shows
  seedItem(7, 1, "Wait");
  seedItem(7, 2, "Comment");
  seedItem(7, 3, "Send Keys", "x");
  seedItem(8, 1, "Beep");  // another task's item stays out of every order
  const Items bySequence{"Wait", "Comment", "Send Keys"}, byAction{"Comment", "Send Keys", "Wait"};
  // Reads the headings of the two columns in the order they are shown, so a moved column shows up
  // as a changed order.
  auto headers = [](const ListDriver& rows) { return headerTexts(rows, 2); };
  ScriptedHost host;
  int response = 0;
  Items moved;
  runScript([&](Driver& d) {
    WindowDriver list = openList(d, response);
    ListDriver rows(d, list, "?Browse:1");
    EXPECT_EQ(rows.texts(1), bySequence);
    rows.clickHeader(1);
    d.settle();
    EXPECT_EQ(rows.texts(1), byAction) << "by action, still this task's items only";
    // The details are made per row; the view makes them too, so they sort, case ignored.
    Items details = rows.texts(2);
    // The expected order is worked out from the texts the list itself shows, compared in upper
    // case. The test thus holds the sorting to its rule without depending on how the details are
    // worded.
    std::sort(details.begin(), details.end(), [](const std::string& a, const std::string& b) {
      return rt::UPPER(a) < rt::UPPER(b);
    });
    rows.clickHeader(2);
    d.settle();
    EXPECT_EQ(rows.texts(2), details);
    std::reverse(details.begin(), details.end());
    // A second click on the same heading turns the order round, so the expected texts are simply
    // reversed.
    rows.clickHeader(2);
    d.settle();
    EXPECT_EQ(rows.texts(2), details);
    host.expectPopup("Sort by default key");
    rows.rightClickHeader(1);
    d.settle();
    EXPECT_EQ(rows.texts(1), bySequence);
    rows.dragHeader(1, 2);
    d.settle();
    moved = headers(rows);
    EXPECT_EQ(moved[0], "Details");
    closeWith(d, list, "?Close");
  });
  // The first list is gone by now. A new one can show the moved columns just by reading a layout
  // that was kept when the other closed.
  runScript([&](Driver& d) {
    WindowDriver list = openList(d, response);
    ListDriver rows(d, list, "?Browse:1");
    EXPECT_EQ(headers(rows), moved) << "the layout came back from POSITION.INI";
    closeWith(d, list, "?Close");
  });
  EXPECT_FALSE(host.pending());
}

// Run order is what a script is carried out in, so moving rows makes sense only while the rows
// show it. Sorted by action, the move buttons are greyed and a drop is ignored; back in run order
// both work again. The sort itself is not kept from one opening to the next, unlike the column
// layout.
TEST_F(ScriptItemWindows, ListOpensInRunOrderAndMovesOnlyWhatItShows) {
  seedTask(7);
  seedItem(7, 1, "Wait");
  seedItem(7, 2, "Comment");
  seedItem(7, 3, "Send Keys", "x");
  const Items bySequence{"Wait", "Comment", "Send Keys"}, byAction{"Comment", "Send Keys", "Wait"};
  // Compared with the file while the list is sorted, to tell a change of view from a change of the
  // script.
  const Items stored{"1:Wait", "2:Comment", "3:Send Keys:x"};
  ScriptedHost host;
  int response = 0;
  runScript([&](Driver& d) {
    WindowDriver list = openList(d, response);
    ListDriver rows(d, list, "?Browse:1");
    rows.clickHeader(1);
    d.settle();
    ASSERT_EQ(rows.texts(1), byAction);
    // Row 2 or row 3 of the sorted view has a neighbour that is not its neighbour in the script,
    // so "up" and "down" would have no clear meaning there.
    for (const char* move : {"?MoveUp", "?MoveTop", "?MoveDown", "?MoveBottom"})
      EXPECT_FALSE(list.enabled(move)) << move << " is greyed while the rows are not in run order";
    // A drop in the sorted rows (Wait, the first in run order, onto the first row shown)
    // changes nothing.
    rows.dragRow(3, 1);
    d.settle();
    EXPECT_EQ(items(7), stored);
    EXPECT_EQ(rows.texts(1), byAction);
    host.expectPopup("Sort by default key");
    rows.rightClickHeader(1);
    d.settle();
    EXPECT_EQ(rows.texts(1), bySequence);
    EXPECT_TRUE(list.enabled("?MoveUp")) << "back in run order, the moves work again";
    rows.clickHeader(1);  // closed while sorted
    d.settle();
    EXPECT_EQ(rows.texts(1), byAction);
    closeWith(d, list, "?Close");
  });
  runScript([&](Driver& d) {
    WindowDriver list = openList(d, response);
    ListDriver rows(d, list, "?Browse:1");
    EXPECT_EQ(rows.texts(1), bySequence) << "the list opens in run order, whatever it was sorted by";
    // A sorted column carries a mark in front of its heading, as "<Description" does in the
    // template list. The bare word "Action" therefore means no sort is on.
    EXPECT_EQ(rows.propList(ui::PROPLIST::Header, 1), "Action") << "no column is marked as sorted";
    EXPECT_TRUE(list.enabled("?MoveDown"));
    rows.select(1);
    list.press("?MoveDown");
    d.settle();
    EXPECT_EQ(rows.texts(1), (Items{"Comment", "Wait", "Send Keys"}));
    closeWith(d, list, "?Close");
  });
  EXPECT_FALSE(host.pending());
}

// The list of a hot-key task has OK and Cancel in place of Close, and Cancel must undo the whole
// session. The test clears the script and adds another item first, so both a deletion and an
// addition have to be taken back.
TEST_F(ScriptItemWindows, HotKeyTaskListCancelPutsTheScriptBack) {
  seedTask(8, "Hot Key");
  seedItem(8, 1, "Send Keys", "one");
  seedItem(8, 2, "Send Keys", "two");
  // For a hot-key task the title is built from the HOT buffer's description and not from the
  // task's category and description.
  files::HOT.Description = "Ctrl+Alt+X";
  SCH.TaskType = "Hot Key";
  ScriptedHost host;
  int response = 0;
  runScript([&](Driver& d) {
    WindowDriver list = openList(d, response);
    EXPECT_EQ(list.title(), "Hot Key Scripting - Ctrl+Alt+X");
    EXPECT_FALSE(list.shown("?Close"));
    EXPECT_TRUE(list.shown("?OK"));
    EXPECT_TRUE(list.shown("?Cancel"));
    host.expectMessage("Delete all script items", ui::BUTTON::Yes);
    list.press("?Clear");
    d.settle();
    host.expectPopup("Exit Script");
    list.press("?InsertMenu");
    d.settle();
    // The clearing and the new item are in the file already while the list is still open. Cancel
    // thus cannot just drop unsaved edits: it has to put back the items the script had when the
    // list opened.
    EXPECT_EQ(items(8), (Items{"1:Exit Script"}));
    closeWith(d, list, "?Cancel");
  });
  EXPECT_FALSE(host.pending());
  EXPECT_EQ(response, ui::RequestCancelled);
  EXPECT_EQ(items(8), (Items{"1:Send Keys:one", "2:Send Keys:two"}));
}

TEST_F(ScriptItemWindows, ListOpensOnceAndWarnsOfAMissingTask) {
  seedTask(9);
  // Wiped after the seeding, so the file has a task but the buffer the list reads names none.
  SCH.ID = 0;
  ScriptedHost host;
  runScript([&](Driver& d) {
    host.expectMessage("Invalid Schedule ID #0", ui::BUTTON::Ok);
    // Started from its factory and not by the call that returns when the window closes, so a
    // second start can be tried while the first window is still open. The number that comes back
    // must not be 0.
    const int first = d.start(editors::makeBrowseScripting);
    WindowDriver list = d.waitWindow("BrowseScripting");
    EXPECT_NE(first, 0);
    d.start(editors::makeBrowseScripting);
    d.settle();
    int open = 0;
    d.gui([&] {
      // Counted over the open windows by the start of their title, because waiting for a window by
      // name would succeed with one as well as with two.
      for (ui::Window* w : ui::openWindows()) open += w->isOpen() && w->title().starts_with("Scripting") ? 1 : 0;
    });
    EXPECT_EQ(open, 1) << "the second start brings the first forward";
    closeWindow(d, list);
  });
  EXPECT_FALSE(host.pending());
  EXPECT_EQ(host.messages().front().title, "Internal Error");
}

// ---- the form -----------------------------------------------------------------------------------

TEST_F(ScriptItemWindows, FormDeleteRequestDeletesWithoutOpening) {
  // Two items of the same action are seeded and the first is loaded, so the remaining sequence
  // tells which record was deleted.
  seedTask(10);
  seedItem(10, 1, "Comment");
  seedItem(10, 2, "Comment");
  loadItem(10, 1);
  ScriptedHost host;
  int response = 0;
  runScript([&](Driver& d) {
    // With a delete request the form does its work and returns without a window, so it can be
    // called directly in gui. Were a window to open, nothing in this script would answer it.
    d.gui([&] {
      files::GLOBALREQUEST = ui::DeleteRecord;
      response = editors::UpdateScripting();
    });
  });
  EXPECT_EQ(response, ui::RequestCompleted);
  // The other item keeps its sequence 2. The form deletes the one record and leaves the gap;
  // closing it is done by the list's Delete button.
  EXPECT_EQ(items(10), (Items{"2:Comment"}));
}

// Five stored items open in turn, each for one rule of the form. The checks at the end read the
// file again, because what a form shows and what it stores can differ: the loop of kind "Bogus" is
// shown as "Count" yet stays "Bogus" in the file.
TEST_F(ScriptItemWindows, FormTabsFollowTheActionAndItsRules) {
  seedTask(11);
  seedItem(11, 1, "Mystery Step");
  seedItem(11, 2, "Wait");
  seedItem(11, 3, "File Actions", "", "Copy");
  seedItem(11, 4, "Set Value", "", "Set value from INI");
  seedItem(11, 5, "Start Loop", "", "Bogus");
  ScriptedHost host;
  runScript([&](Driver& d) {
    // Loading and opening are two steps. gui has finished the load before later queues the form,
    // so SCR holds the item asked for when the form reads it. The request defaults to a change;
    // the loop item below passes a view request.
    auto open = [&](int32_t sequence, int request = ui::ChangeRecord) {
      d.gui([&] { loadItem(11, sequence); });
      d.later([request] {
        files::GLOBALREQUEST = static_cast<uint8_t>(request);
        (void)editors::UpdateScripting();
      });
      return d.waitWindow("UpdateScripting");
    };
    // A name outside the catalogue shows "Other" and is stored back under its own name.
    WindowDriver form = open(1);
    EXPECT_EQ(form.title(), "Edit Script Action");
    EXPECT_EQ(form.tabs("?Sheet"), (std::vector<std::string>{"Other"}));
    EXPECT_EQ(form.text("?HelpText"), "");
    closeWith(d, form, "?OK");

    // Wait: the combination only with seconds and a window, then "Both".
    form = open(2);
    EXPECT_FALSE(form.enabled("?WaitCombination"));
    form.enter("?SCR:SecondsToWait", "5");
    EXPECT_FALSE(form.enabled("?WaitCombination"));
    form.enter("?SCR:WaitForWindow", "*Editor");
    EXPECT_TRUE(form.enabled("?WaitCombination"));
    EXPECT_EQ(form.text("?WaitCombination"), "Both");
    closeWith(d, form, "?OK");

    // File Actions: the two switches exclude each other; a required row must be filled.
    form = open(3);
    EXPECT_EQ(form.text("?File:Row1:Prompt"), "&From:");
    EXPECT_TRUE(form.shown("?File:Newer"));
    EXPECT_FALSE(form.shown("?File:Row3"));
    form.check("?File:Newer", true);
    form.check("?File:Rename", true);
    // Checking Rename has taken the check off Newer. A property that is off reads as an empty
    // text.
    form.with([](ui::Window& w) { EXPECT_EQ(w.prop(w.feq("?File:Newer"), ui::Prop::Checked), ""); });
    form.enter("?File:Row2", "/tmp/to");
    // Row 2 is filled and row 1 is not, so OK is refused with a box and the form stays open with
    // what was typed. The path given for row 1 afterwards lets the same form go on.
    host.expectMessage("must be entered", ui::BUTTON::Ok);
    form.press("?OK");
    d.settle();
    EXPECT_TRUE(form.isOpen());
    EXPECT_EQ(host.messages().back().title, "Missing Information");
    form.enter("?File:Row1", "/tmp/from");
    // Changing the kind keeps the From path typed above but gives the form a third row, now the
    // FTP host, and a password. The stored item is later checked for both the path and the host.
    form.choose("?File:Action", "FTP Upload");
    EXPECT_EQ(form.text("?File:Row3:Prompt"), "FTP &Host:");
    EXPECT_TRUE(form.shown("?File:Password"));
    form.enter("?File:Row3", "ftp.example.org");
    form.enter("?File:User", "anonymous");
    form.press("?OK");  // an empty password is accepted for anonymous servers
    d.waitClosed(form);

    // Set Value from INI shows the INI group and the preview.
    form = open(4);
    EXPECT_TRUE(form.shown("?IniGroup"));
    form.enter("?SetVar:SCR:Path", "COLOUR");
    form.enter("?SetVar:SCR:DDEApplicationTopic", "Main");
    form.enter("?SetVar:SCR:DDEApplicationName", "app.ini");
    // The line is put together from the fields as they are entered: the value's name from Path,
    // the section from DDEApplicationTopic and the file from DDEApplicationName.
    EXPECT_EQ(form.text("?SetVarPreview"), "[COLOUR] = under [Main] in app.ini");
    form.choose("?SetVar:Type", "Set value");
    EXPECT_FALSE(form.shown("?IniGroup"));
    closeWith(d, form, "?Cancel");

    // An unknown loop type opens as Count with one repetition; view mode is read-only.
    form = open(5, ui::ViewRecord);
    EXPECT_EQ(form.title(), "View Script Action");
    EXPECT_EQ(form.text("?Loop:Type"), "Count");
    // The number's text has blanks in front, so it is taken from its first other character on and
    // clipped at the end before it is compared.
    EXPECT_EQ(std::string(rt::clipView(form.text("?Loop:SCR:SecondsToWait").substr(form.text("?Loop:SCR:SecondsToWait").find_first_not_of(' ')))), "1");
    EXPECT_TRUE(form.shown("?Loop:CountRow"));
    EXPECT_FALSE(form.shown("?Loop:ConditionRow"));
    EXPECT_FALSE(form.enabled("?Loop:Type"));
    closeWith(d, form, "?Cancel");
  });
  EXPECT_FALSE(host.pending());
  const auto v = stored(11);
  ASSERT_EQ(v.size(), 5u);
  EXPECT_EQ(v[0].Action.str(), "Mystery Step");
  EXPECT_EQ(v[1].DDEApplicationName.str(), "Both");
  EXPECT_EQ(v[1].SecondsToWait, 5);
  EXPECT_EQ(v[2].DDEType.str(), "FTP Upload");
  EXPECT_EQ(v[2].Command.str(), "/tmp/from");
  EXPECT_EQ(v[2].DDEApplicationName.str(), "ftp.example.org");
  // The user stands at the start of the topic field, so its first nine characters are compared and
  // not the whole field.
  EXPECT_EQ(v[2].DDEApplicationTopic.view().substr(0, 9), "anonymous");
  EXPECT_EQ(v[3].DDEType.str(), "Set value from INI") << "a cancelled form changes nothing";
  EXPECT_EQ(v[4].DDEType.str(), "Bogus") << "a viewed item is not stored";
}

// The form is opened twice on the same stored item, with a PATH that leads to a systemctl and with
// one that does not. The stored kind "Stop Service" keeps its group on show in both rounds; what
// changes is whether the two service choices can be picked.
TEST_F(ScriptItemWindows, ServiceActionsAreOfferedWhereSystemctlIsInstalled) {
  seedTask(12);
  seedItem(12, 1, "System", "", "Stop Service");
  // A PATH with a systemctl in it, and one without.
  const std::filesystem::path with = dir() / "with", without = dir() / "without";
  std::filesystem::create_directories(with);
  std::filesystem::create_directories(without);
  { std::ofstream(with / "systemctl") << "#!/bin/sh\n"; }
  // A program is found on PATH when it can be run, so the file needs its execute permission; its
  // content does not matter, as nothing here starts it.
  std::filesystem::permissions(with / "systemctl", std::filesystem::perms::owner_all);
  const char* saved = std::getenv("PATH");
  // Copied at once: the pointer getenv gave may no longer hold the old text after setenv. PATH
  // belongs to the whole process, so the copy is put back at the end for the tests that follow.
  const std::string savedPath = saved ? saved : "";
  ScriptedHost host;
  for (const auto& [path, offered] : {std::pair{with, true}, {without, false}}) {
    SCOPED_TRACE(path.string());
    ::setenv("PATH", path.c_str(), 1);
    runScript([&](Driver& d) {
      d.gui([&] { loadItem(12, 1); });
      WindowDriver form = openItemForm(d);
      EXPECT_TRUE(form.shown("?Sys:Service"));
      EXPECT_EQ(form.enabled("?Sys:Stop Service"), offered);
      EXPECT_EQ(form.enabled("?Sys:Start Service"), offered);
      // Reboot and Desktop do not hang on systemctl and stay open to choice in both rounds.
      EXPECT_TRUE(form.enabled("?Sys:Reboot"));
      EXPECT_TRUE(form.enabled("?Sys:Desktop"));
      // Logging on as another user cannot be done by a program here: greyed, saying why.
      for (const char* name : {"?Sys:Reboot as", "?Sys:Logon as"}) {
        EXPECT_FALSE(form.enabled(name)) << name;
        EXPECT_NE(form.text(name).find("not on Linux"), std::string::npos) << name;
        EXPECT_NE(form.tip(name).find("log on as another user"), std::string::npos) << name;
      }
      closeWith(d, form, "?Cancel");
    });
  }
  ::setenv("PATH", savedPath.c_str(), 1);
  EXPECT_FALSE(host.pending());
}

// "Other" is the form's word for a name it does not know, so an item whose stored action is that
// very word says nothing that could be run. OK refuses it until ?ChangeAction has given a real
// action. An unknown name like "Mystery Step" is different: it is stored back as it was.
TEST_F(ScriptItemWindows, AnItemWithoutARealActionIsNotStored) {
  seedTask(12);
  seedItem(12, 1, "Other");
  ScriptedHost host;
  runScript([&](Driver& d) {
    d.gui([&] { loadItem(12, 1); });
    WindowDriver form = openItemForm(d);
    host.expectMessage("\"Other\" script item not recorded correctly", ui::BUTTON::Ok);
    form.press("?OK");
    d.settle();
    EXPECT_TRUE(form.isOpen()) << "the user chooses an action first";
    form.press("?ChangeAction");
    WindowDriver picker = d.waitWindow("UpdateScripting:GetAction");
    picker.choose("?SCR:Action", "Comment");
    closeWith(d, picker, "?OK");
    // The tabs follow the new action at once, in the form that was already open.
    EXPECT_EQ(form.tabs("?Sheet"), (std::vector<std::string>{"Comment"}));
    form.enter("?Comment:SCR:Command", "was unknown");
    closeWith(d, form, "?OK");
  });
  EXPECT_FALSE(host.pending());
  const auto v = stored(12);
  ASSERT_EQ(v.size(), 1u);
  EXPECT_EQ(v[0].Action.str(), "Comment");
  EXPECT_EQ(v[0].Command.str(), "was unknown");
}

TEST_F(ScriptItemWindows, PickerShowsAStoredFileActionAsOtherAndKeepsIt) {
  ScriptedHost host;
  // The picker works on the SCR buffer alone, so no record is stored for this test. The buffer
  // keeps its values over the three runs below, and each run starts from what the one before left.
  files::SCRIPTING.clear();
  SCR.Action = "File Actions";
  SCR.DDEType = "Rename";
  // Starts at a value the runs do not expect, so the 1 for OK and the 0 for Cancel or the close
  // box must both come from the picker.
  int result = -1;
  runScript([&](Driver& d) {
    d.later([&] { result = editors::UpdateScripting_GetAction(); });
    WindowDriver picker = d.waitWindow("UpdateScripting:GetAction");
    EXPECT_EQ(picker.text("?SCR:Action"), "Other...");
    // The keyboard has to start at the choice that is shown, so that Enter or an arrow key works
    // from there.
    picker.with([](ui::Window& w) { EXPECT_EQ(w.focus(), w.feq("?Radio:Other...")); });
    closeWith(d, picker, "?OK");
  });
  EXPECT_EQ(result, 1);
  // "Other..." is just the label on the picker. Taking it with OK must not write the label over
  // the stored action, nor lose the kind.
  EXPECT_EQ(SCR.Action.str(), "File Actions");
  EXPECT_EQ(SCR.DDEType.str(), "Rename");

  // Cancel keeps an existing item's action.
  runScript([&](Driver& d) {
    d.later([&] { result = editors::UpdateScripting_GetAction(); });
    WindowDriver picker = d.waitWindow("UpdateScripting:GetAction");
    picker.choose("?SCR:Action", "Wait");
    closeWith(d, picker, "?Cancel");
  });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(SCR.Action.str(), "File Actions");

  // The close box too.
  runScript([&](Driver& d) {
    d.later([&] { result = editors::UpdateScripting_GetAction(); });
    WindowDriver picker = d.waitWindow("UpdateScripting:GetAction");
    picker.choose("?SCR:Action", "Comment");
    closeWindow(d, picker);
  });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(SCR.Action.str(), "File Actions");
  EXPECT_EQ(SCR.DDEType.str(), "Rename");
}

// A path chosen with a form's browse button goes into its field whole or not at all: at the
// field's 255 bytes it is taken, one byte past (a letter beyond A to Z takes two) or a name ending
// in a blank (which the stored field drops) the box says so and the field keeps what it held.
TEST_F(ScriptItemWindows, BrowsedPathsPastTheFieldAreRefusedNotCut) {
  // One browse button: the item that shows it, the dialog it opens, and the entry the chosen path
  // goes to.
  struct Case {
    const char* action;
    const char* kind;
    const char* button;
    const char* title;  // the dialog's; a folder dialog where `folder`
    bool folder;
    const char* entry;
    const char* field;  // as the box names it
  };
  const Case cases[] = {
      {"If File Exists...", "", "?IfFileBrowse", "Select file to check for", false, "?IfFile:SCR:Command", "File"},
      {"File Actions", "Copy", "?File:Row1Browse", "Select file", false, "?File:Row1", "From"},
      {"File Actions", "Copy", "?File:Row2Browse", "Select file", false, "?File:Row2", "To"},
      {"Start Script", "", "?ScriptBrowse", "Select file", false, "?Script:SCR:Command", "Script file"},
      {"Start Program", "", "?StartBrowse", "Select a Program", false, "?Start:SCR:Command", "Command"},
      {"Get Email", "", "?Pop:AttachBrowse", "Select Folder", true, "?Pop:Attach", "Attachments folder"},
      {"Get Email", "", "?Pop:FolderBrowse", "Select Folder", true, "?Pop:Folder", "Message folder"},
  };
  const std::string fits = "/" + std::string(254, 'q');                  // 255 bytes
  // "é" takes two bytes, so 1 + 253 + 2 makes 256 bytes while the letters number 255. A check that
  // counted letters would let this path through, and the field would then cut it in the middle of
  // a letter.
  const std::string past = "/" + std::string(253, 'p') + "\xc3\xa9";      // 256 bytes, 255 letters
  seedTask(40);
  int32_t sequence = 0;
  // One item per case, numbered in the order of the table. The loop in the script counts the
  // sequence again from 0 and so loads the item that belongs to its case; a change to one loop
  // needs the same change in the other.
  for (const Case& c : cases) seedItem(40, ++sequence, c.action, "", c.kind);
  ScriptedHost host;
  runScript([&](Driver& d) {
    sequence = 0;
    for (const Case& c : cases) {
      SCOPED_TRACE(c.button);
      d.gui([&] { loadItem(40, ++sequence); });
      WindowDriver form = openItemForm(d);
      // A value already in the entry makes a refusal visible: after a path is turned down the
      // entry must still read "/kept", neither emptied nor filled with part of the path.
      form.enter(c.entry, "/kept");
      // Folder dialogs and file dialogs are answered from separate expectations, so a button that
      // opened the wrong kind of dialog would not get this answer.
      auto answer = [&](const std::string& path) {
        if (c.folder)
          host.expectFolder(c.title, path);
        else
          host.expectFile(c.title, {path});
      };
      answer(past);
      host.expectMessage(std::string(c.field) + " holds 255 characters; the chosen " + (c.folder ? "folder" : "path") +
                             " has 256.  (A letter beyond A to Z counts as two or more.)",
                         ui::BUTTON::Ok);
      form.press(c.button);
      d.settle();
      // The last message is read only if there is one: back() on an empty list is undefined, and a
      // box that did not come should fail the check and not stop the program.
      EXPECT_EQ(host.messages().empty() ? std::string() : host.messages().back().title, "Too Long");
      EXPECT_EQ(form.text(c.entry), "/kept") << "nothing of the long path is kept";
      // A name ending in a blank would be stored as another (the field drops the blank).
      answer("/d/a.txt ");
      host.expectMessage(std::string(c.field) + " cannot keep the chosen " + (c.folder ? "folder" : "path") +
                             " \"/d/a.txt \": it ends with a blank, which the field does not store, so it would "
                             "name another file.",
                         ui::BUTTON::Ok);
      form.press(c.button);
      d.settle();
      EXPECT_EQ(host.messages().empty() ? std::string() : host.messages().back().title, "Blank at the End");
      EXPECT_EQ(form.text(c.entry), "/kept");
      // The path of exactly 255 bytes comes last, after two refusals, which shows that the button
      // still works and that the limit itself is allowed.
      answer(fits);
      form.press(c.button);
      d.settle();
      EXPECT_EQ(form.text(c.entry), fits);
      closeWith(d, form, "?Cancel");
    }
  });
  EXPECT_FALSE(host.pending());
}

// The options are spread over two windows that work on one record. The form holds the program, its
// folder and the wait check; the Advanced window holds the rest and shows the same wait check as
// the condition for its own Wait tab.
TEST_F(ScriptItemWindows, StartProgramOptionsAndProgramFile) {
  seedTask(13);
  seedItem(13, 1, "Start Program");
  ScriptedHost host;
  runScript([&](Driver& d) {
    d.gui([&] {
      loadItem(13, 1);
      // Set in the buffer after the load, so that the form opens with the option characters in a
      // known state.
      SCR.DDEApplicationName = "00 00";
    });
    WindowDriver form = openItemForm(d);
    host.expectFile("Select a Program", {"/opt/tools/app"});
    form.press("?StartBrowse");
    EXPECT_EQ(form.text("?Start:SCR:Command"), "/opt/tools/app");
    // Choosing a program fills its folder too: "/opt/tools/app" gives "/opt/tools".
    EXPECT_EQ(form.text("?Start:SCR:Path"), "/opt/tools");
    form.check("?Start:Wait", true);
    form.press("?StartAdvanced");
    WindowDriver options = d.waitWindow("UpdateScripting:StartProgram:Advanced");
    EXPECT_EQ(options.text("?WindowMode"), "Start and give focus");
    EXPECT_EQ(options.text("?Priority"), "Normal");
    options.selectTab("Wait");
    EXPECT_TRUE(options.enabled("?StopWaiting")) << "the form's wait check is the same character";
    EXPECT_FALSE(options.enabled("?StartType"));
    EXPECT_FALSE(options.enabled("?User"));
    options.enter("?StopWaiting", "45");
    options.selectTab("Start Settings");
    options.choose("?WindowMode", "Start hidden");
    options.choose("?Priority", "High");
    options.selectTab("Start as User");
    options.check("?AsUser", true);
    // The user entry was greyed until this check was set, so the order matters: a name cannot be
    // entered before it.
    EXPECT_TRUE(options.enabled("?User"));
    options.enter("?User", "anne");
    closeWith(d, options, "?Close");
    closeWith(d, form, "?OK");
  });
  EXPECT_FALSE(host.pending());
  const auto v = stored(13);
  ASSERT_EQ(v.size(), 1u);
  // "00 00" has become "13H01". The first character is the wait check and the fourth is unchanged,
  // since nothing here touched its option; the other three follow the window mode, the priority
  // and the user check. The minutes and the user name are kept in fields of their own.
  EXPECT_EQ(v[0].DDEApplicationName.str(), "13H01");
  EXPECT_EQ(v[0].TimeElapsed, 45);
  EXPECT_EQ(v[0].DDECommand.view().substr(0, 4), "anne");
  // No start type was chosen in the test, its list being greyed, yet the stored item names one:
  // the default is filled in along the way.
  EXPECT_EQ(v[0].DDEApplicationTopic.str(), "Open");
}

TEST_F(ScriptItemWindows, ContainingTextPickerListsTheTargetsChildren) {
  seedTask(14);
  seedItem(14, 1, "Set Focus");
  ScriptedHost host;
  runScript([&](Driver& d) {
    d.gui([&] { loadItem(14, 1); });
    WindowDriver form = openItemForm(d);
    // No window is meant to have this title, so the picker has no children to offer and the text
    // is typed by hand. It must still open and give the text back.
    form.enter("?SCR:FocusOnWindow", "No such window here");
    form.press("?FocusAdvanced");
    WindowDriver picker = d.waitWindow("UpdateScriptingGetChildFocus");
    EXPECT_EQ(picker.title(), "Advanced Settings");
    picker.type("?Text", std::string(50, 'x'));
    closeWith(d, picker, "?Close");
    EXPECT_EQ(form.text("?FocusContaining"), "Containing: " + std::string(50, 'x'));
    closeWith(d, form, "?OK");
  });
  EXPECT_FALSE(host.pending());
  EXPECT_EQ(stored(14)[0].WaitForWindow.str(), std::string(50, 'x'));

  // A containing text as long as its field (Edit as Text stores such) comes back whole from the
  // picker opened and closed: it once came back cut to 40 characters.
  const std::string whole = std::string(250, 'y') + "\xC3\xA9";
  // Written through the file layer, past the form's own entry: 250 letters and one of two bytes
  // make 252 bytes. The record is fetched before it is put back, so its other fields stay as the
  // first half of the test left them.
  ASSERT_EQ(files::Access_SCRIPTING.Open(), Err::None);
  files::SCRIPTING.clear();
  SCR.ID = 14;
  SCR.Sequence = 1;
  ASSERT_EQ(files::SCRIPTING.get(files::SCR_KeyID), Err::None);
  SCR.WaitForWindow = whole;
  ASSERT_EQ(files::SCRIPTING.put(), Err::None);
  (void)files::Access_SCRIPTING.Close();
  runScript([&](Driver& d) {
    d.gui([&] { loadItem(14, 1); });
    WindowDriver form = openItemForm(d);
    form.press("?FocusAdvanced");
    WindowDriver picker = d.waitWindow("UpdateScriptingGetChildFocus");
    EXPECT_EQ(picker.text("?Text"), whole);
    // Both windows are closed without a change. A difference in the stored text could then only
    // come from its way through the picker and back.
    closeWith(d, picker, "?Close");
    closeWith(d, form, "?OK");
  });
  EXPECT_FALSE(host.pending());
  EXPECT_EQ(stored(14)[0].WaitForWindow.str(), whole);
}

// The desktop as the form sees it: the pointer at (100, 200) over an editor's Save button.
class PointerScene {
 public:
  // pointerHost() gives a reference to one shared set of functions. The copy taken here is the
  // former set, and the destructor assigns it back, so the scene must be declared before the
  // script that needs it and live until that script is over.
  PointerScene() : m_saved(editors::pointerHost()) {
    editors::PointerHost& p = editors::pointerHost();
    p.position = [](int& x, int& y) {
      x = 100;
      y = 200;
      return true;
    };
    p.windowUnder = [] { return os::WindowId(7); };
    // Window 7 is the editor and 8 its button. For a different top window the answer is 0, no
    // control, so a mix-up of the two numbers would show in the texts.
    p.controlUnder = [](os::WindowId top, int, int) { return top == 7 ? os::WindowId(8) : os::WindowId(0); };
    p.text = [](os::WindowId id) { return std::string(id == 7 ? "notes.txt - Editor" : "Save"); };
    p.className = [](os::WindowId id) { return std::string(id == 7 ? "editor" : "button"); };
  }
  ~PointerScene() { editors::pointerHost() = m_saved; }

 private:
  editors::PointerHost m_saved;
};

// Sends the release alone, without a press, because a capture ends when the button comes up. The
// (3, 3) of the event just lies inside the view: the place that is recorded comes from the pointer
// host, as the X=100 and Y=200 in the keys show.
void releaseMouse(WindowDriver& w, Qt::MouseButton button) {
  w.with([button](ui::Window& win) {
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(3, 3), QPointF(3, 3), button, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(win.view(), &release);
  });
}

// The same scene is under the pointer for both items, so whether the panel appears depends on the
// action alone.
TEST_F(ScriptItemWindows, MousePanelFollowsThePointerOnFocusItems) {
  seedTask(16);
  seedItem(16, 1, "Set Focus");
  seedItem(16, 2, "Send Keys");
  PointerScene scene;
  ScriptedHost host;
  runScript([&](Driver& d) {
    d.gui([&] { loadItem(16, 1); });
    WindowDriver form = openItemForm(d);
    EXPECT_TRUE(form.shown("?MouseGroup"));
    // The panel is refreshed by the form's timer. Running one tick by hand spares the test a wait
    // of unknown length.
    form.tick();
    EXPECT_EQ(form.text("?MousePanel"), "The mouse (X=100, Y=200) is currently over...");
    EXPECT_EQ(form.text("?MouseWindowText"), "notes.txt - Editor");
    EXPECT_EQ(form.text("?MouseWindowClass"), "editor");
    EXPECT_EQ(form.text("?MouseControlText"), "Save");
    EXPECT_EQ(form.text("?MouseControlClass"), "button");
    closeWith(d, form, "?Cancel");

    d.gui([&] { loadItem(16, 2); });
    form = openItemForm(d);
    EXPECT_FALSE(form.shown("?MouseGroup")) << "only Set Focus and If Window show the panel";
    closeWith(d, form, "?Cancel");
  });
  EXPECT_FALSE(host.pending());
}

TEST_F(ScriptItemWindows, WatchMouseRecordsALeftClickAndAbandonsOnARightOne) {
  seedTask(17);
  seedItem(17, 1, "Send Keys", "go");
  std::vector<int> frameEvents;
  // Posts to other threads are left out, so the vector holds, in order, what the frame was told
  // about hiding and showing.
  scheduler::services().post = [&](int event, int thread) {
    if (thread == scheduler::kFrameThread) frameEvents.push_back(event);
  };
  PointerScene scene;
  ScriptedHost host;
  runScript([&](Driver& d) {
    d.gui([&] { loadItem(17, 1); });
    WindowDriver form = openItemForm(d);
    form.press("?WatchMouse");
    releaseMouse(form, Qt::RightButton);
    d.settle();
    EXPECT_EQ(form.text("?SCR:Keystrokes"), "go") << "a right click appends nothing";
    form.press("?WatchMouse");
    releaseMouse(form, Qt::LeftButton);
    d.settle();
    // A click is recorded as two codes, first the place and then the button, added behind the keys
    // that were there.
    EXPECT_EQ(form.text("?SCR:Keystrokes"), "go[MOUSE X=100 Y=200][MOUSELEFT]");
    EXPECT_EQ(form.text("?WatchMouse"), "Wa&tch");
    closeWith(d, form, "?OK");
  });
  EXPECT_FALSE(host.pending());
  EXPECT_EQ(stored(17)[0].Keystrokes.str(), "go[MOUSE X=100 Y=200][MOUSELEFT]");
  // Two captures took place, each with a hide and a show, which makes four events at the least.
  // The first capture was abandoned, and it too has to bring the windows back; a show left out
  // there would leave them hidden from the user.
  ASSERT_GE(frameEvents.size(), 4u);
  EXPECT_EQ(frameEvents[0], editors::kEventHideForCapture);
  EXPECT_EQ(frameEvents.back(), editors::kEventShowAfterCapture);
}

// A key code, a value's name or a mouse click added to keys that have no room left for it is
// refused with a box, and the keys stay as they were; one that fills them to the last byte goes in.
TEST_F(ScriptItemWindows, KeysAddedPastTheRoomAreRefusedNotCut) {
  seedTask(41);
  seedItem(41, 1, "Send Keys", "k");
  PointerScene scene;
  ScriptedHost host;
  const std::string full(250, 'k');
  runScript([&](Driver& d) {
    d.gui([&] { loadItem(41, 1); });
    WindowDriver form = openItemForm(d);
    form.enter("?SCR:Keystrokes", full);
    form.choose("?Modifier", "");
    form.choose("?Key", "ENTER");
    form.choose("?KeysReserved", "TODAY");
    // One way of adding to the keys. The size is worked out beforehand, so the box can be checked
    // for the length the keys would have had and not just for the limit.
    struct Case {
      const char* what;
      std::function<void()> add;
      int bytes;  // the keys with it added
    };
    // The starting text has 250 bytes. "[ENTER]" and "[TODAY]" add 7 and make 257; the click adds
    // 19 for "[MOUSE X=100 Y=200]" and 11 for "[MOUSELEFT]", which makes 280.
    const Case cases[] = {
        {"a key code", [&] { form.press("?AppendKey"); }, 257},
        {"a value's name", [&] { form.press("?AppendValue"); }, 257},
        {"a mouse click",
         [&] {
           form.press("?WatchMouse");
           releaseMouse(form, Qt::LeftButton);
         },
         280},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      host.expectMessage("Key(s) to press holds 255 characters; the keys with the one added has " +
                             std::to_string(c.bytes) + ".",
                         ui::BUTTON::Ok);
      c.add();
      d.settle();
      // Compared with the whole starting text in each round, so a case that added part of its code
      // would also be caught before the next one runs.
      EXPECT_EQ(form.text("?SCR:Keystrokes"), full);
    }
    // 248 and the 7 bytes of "[ENTER]" make exactly 255, the last length that is accepted.
    form.enter("?SCR:Keystrokes", std::string(248, 'k'));
    form.press("?AppendKey");
    EXPECT_EQ(form.text("?SCR:Keystrokes"), std::string(248, 'k') + "[ENTER]") << "255 bytes fit";
    closeWith(d, form, "?OK");
  });
  EXPECT_FALSE(host.pending());
  EXPECT_EQ(stored(41)[0].Keystrokes.str(), std::string(248, 'k') + "[ENTER]");
}

// A stand-in for the message list called to pick a message.
int g_messagePick = 0;
// The request that was set when the picker was called, noted so the test can see that the list
// asked for a selection and not for a change.
int g_messageRequest = 0;
// Does its whole work in Init: it fills the message buffer as a chosen row would, sets the
// response the test asked for, and returns Notify in place of going on to a window. The script
// therefore has nothing to wait for or to close.
class MessagePicker : public ui::WindowManager {
 public:
  MessagePicker() : ui::WindowManager("BrowseMessages") {}
  ui::Level Init() override {
    g_messageRequest = files::GLOBALREQUEST;
    // Takes the request, so that the next window to open does not find it and act on it.
    files::GLOBALREQUEST = 0;
    files::M_.EmailID = 77;
    files::M_.Subject = "Weekly report";
    files::M_.EmailTo = "boss@example.org";
    Response = g_messagePick;
    return ui::Level::Notify;
  }
};

TEST_F(ScriptItemWindows, SendEmailItemsTakeTheChosenMessage) {
  seedTask(15);
  scheduler::registerProgramWindow("BrowseMessages", [] { return std::make_unique<MessagePicker>(); });
  ScriptedHost host;
  int response = 0;
  runScript([&](Driver& d) {
    WindowDriver list = openList(d, response);
    // The cancelled pick comes first. The buffer is filled with message 77 then as well, so the
    // list must go by the response and not by what it finds in the buffer.
    g_messagePick = ui::RequestCancelled;
    host.expectPopup("Send E-mail");
    list.press("?InsertMenu");
    d.settle();
    EXPECT_EQ(g_messageRequest, ui::SelectRecord);
    g_messagePick = ui::RequestCompleted;
    host.expectPopup("Send E-mail");
    list.press("?InsertMenu");
    d.settle();
    closeWith(d, list, "?Close");
  });
  scheduler::registerProgramWindow("BrowseMessages", {});
  EXPECT_FALSE(host.pending());
  const auto v = stored(15);
  ASSERT_EQ(v.size(), 1u) << "a cancelled pick stores nothing";
  EXPECT_EQ(v[0].Action.str(), "Send Email");
  EXPECT_EQ(v[0].EmailID, 77);
  // The item keeps the message's number to find it by and a readable label made of its subject and
  // address.
  EXPECT_EQ(v[0].WindowTitleToCheckFor.str(), "Weekly report - boss@example.org");
}

// Answers as though the user had chosen contact 12, in the same way as the message picker: from
// Init, with no window.
class ContactPicker : public ui::WindowManager {
 public:
  ContactPicker() : ui::WindowManager("BrowseContacts") {}
  ui::Level Init() override {
    files::GLOBALREQUEST = 0;
    files::C_.ClientID = 12;
    Response = ui::RequestCompleted;
    return ui::Level::Notify;
  }
};

TEST_F(ScriptItemWindows, DisplayMessageNamesAChosenContact) {
  seedTask(18);
  seedItem(18, 1, "Display Message");
  scheduler::registerProgramWindow("BrowseContacts", [] { return std::make_unique<ContactPicker>(); });
  ScriptedHost host;
  runScript([&](Driver& d) {
    d.gui([&] { loadItem(18, 1); });
    WindowDriver form = openItemForm(d);
    form.type("?Msg:Text", "   Call back");
    form.press("?Msg:Contact");
    // Adding the contact drops the blanks in front of the typed text and puts a single blank
    // before the code.
    EXPECT_EQ(form.text("?Msg:Text"), "Call back [CONTACT 12]");
    form.enter("?Msg:Title", std::string(120, 't'));
    closeWith(d, form, "?OK");
  });
  scheduler::registerProgramWindow("BrowseContacts", {});
  EXPECT_FALSE(host.pending());
  const auto v = stored(18);
  EXPECT_EQ(v[0].DDEApplicationName.str(), "Call back [CONTACT 12]");
  EXPECT_EQ(v[0].DDEApplicationTopic.str(), std::string(120, 't')) << "titles are not cut to 80";
}

// The message box stops at what the step's field stores, counted in bytes (a letter beyond A to Z
// takes two), and says so; a contact that would not fit beside the message is refused with a
// word and the message stays as typed. What OK stores is what the box showed, never a cut.
// The reserved-value list shows the reserved name the step sets, matched whole: a step setting
// FILEDELETE_OLD (from a script file) showed FILEDELETE, its first 10 letters, as chosen.
TEST_F(ScriptItemWindows, ReservedValueListShowsOnlyTheNameTheStepSets) {
  seedTask(12);
  seedItem(12, 1, "Set Value", "", "Set reserved value");
  struct Case {
    const char* path;
    const char* shown;
  };
  const Case kCases[] = {{"FILEDELETE", "FILEDELETE"}, {"FILEDELETE_OLD", ""}, {"FILEEXISTS2", ""}, {"TODAY", "TODAY"}};
  ScriptedHost host;
  runScript([&](Driver& d) {
    for (const Case& c : kCases) {
      SCOPED_TRACE(c.path);
      // The name goes into the loaded buffer and not into the file, so one stored item serves the
      // four cases, and Cancel leaves it as it was seeded.
      d.gui([&] {
        loadItem(12, 1);
        SCR.Path = c.path;
      });
      WindowDriver form = openItemForm(d);
      EXPECT_EQ(form.text("?SetVar:Reserved"), c.shown);
      closeWith(d, form, "?Cancel");
    }
  });
}

TEST_F(ScriptItemWindows, DisplayMessageStoresNothingCut) {
  seedTask(19);
  seedItem(19, 1, "Display Message");
  scheduler::registerProgramWindow("BrowseContacts", [] { return std::make_unique<ContactPicker>(); });
  ScriptedHost host;
  // 200 letters are 400 bytes: fewer than 255 when letters are counted, far more when bytes are. A
  // box that counted letters would take them all and leave the cut to the field.
  const std::string cyrillic = [] {
    std::string s;
    for (int i = 0; i < 200; ++i) s += "\xd0\xb4";  // д, two bytes
    return s;
  }();
  runScript([&](Driver& d) {
    d.gui([&] { loadItem(19, 1); });
    WindowDriver form = openItemForm(d);
    form.type("?Msg:Text", std::string(300, 'm'));
    // 300 letters were typed, and the box stopped at the field's 255 by itself, with a beep for
    // what it did not take.
    EXPECT_EQ(form.text("?Msg:Text"), std::string(255, 'm'));
    EXPECT_GT(host.beeps(), 0) << "the full box says so";

    form.type("?Msg:Text", std::string(250, 'c'));
    // The contact adds a blank and the 12 characters of "[CONTACT 12]" to the 250, which gives the
    // 263 in the message.
    host.expectMessage("The message holds 255 characters. This one needs 263.", ui::BUTTON::Ok);
    form.press("?Msg:Contact");
    d.settle();
    EXPECT_EQ(form.text("?Msg:Text"), std::string(250, 'c')) << "the contact is not added in part";

    form.type("?Msg:Text", cyrillic);
    EXPECT_EQ(form.text("?Msg:Text"), cyrillic.substr(0, 254)) << "127 letters of two bytes fill 254 of 255";
    closeWith(d, form, "?OK");
  });
  scheduler::registerProgramWindow("BrowseContacts", {});
  EXPECT_FALSE(host.pending());
  const auto v = stored(19);
  ASSERT_EQ(v.size(), 1u);
  // The stored text equals what the box showed at OK, so nothing more was lost between the window
  // and the file.
  EXPECT_EQ(v[0].DDEApplicationName.str(), cyrillic.substr(0, 254));
}

// ---- templates ----------------------------------------------------------------------------------

class ScriptTemplateWindows : public ScriptItemWindows {
 protected:
  // From a task's script list: the template list, with its first template chosen.
  static WindowDriver chooseFirstTemplate(Driver& d, WindowDriver& list) {
    // Select starts the copy, and the copy asks its questions before the template list closes. The
    // driver is handed back so that a test can answer them first and then wait for the list to go.
    list.press("?Template");
    WindowDriver templates = d.waitWindow("BrowseScriptTemplates");
    ListDriver(d, templates, "?Browse:1").select(1);
    templates.press("?Select");
    return templates;
  }
  // Writes a template record and one "Send Keys" detail per text, numbered from 1 and tied to the
  // template by WIZ_ID. An empty list gives a template without items. The number that comes back
  // is what details() takes.
  int32_t seedTemplate(const char* description, std::vector<std::string> keys) {
    EXPECT_EQ(files::Access_SCRIPTTEMPLATES.Open(), Err::None);
    files::SCRIPTTEMPLATES.clear();
    OVT.WIZ_ID = ++m_lastTemplate;
    OVT.Description = description;
    EXPECT_EQ(files::SCRIPTTEMPLATES.add(), Err::None);
    EXPECT_EQ(files::Access_SCRIPTTEMPLATEDETAILS.Open(), Err::None);
    int seq = 0;
    for (const std::string& k : keys) {
      files::SCRIPTTEMPLATEDETAILS.clear();
      OVD.WIZ_ID = m_lastTemplate;
      OVD.Sequence = ++seq;
      OVD.Action = "Send Keys";
      OVD.Keystrokes = k;
      EXPECT_EQ(files::SCRIPTTEMPLATEDETAILS.add(), Err::None);
    }
    (void)files::Access_SCRIPTTEMPLATEDETAILS.Close();
    (void)files::Access_SCRIPTTEMPLATES.Close();
    return m_lastTemplate;
  }
  int details(int32_t id) {
    EXPECT_EQ(files::Access_SCRIPTTEMPLATEDETAILS.Open(), Err::None);
    int n = 0;
    files::SCRIPTTEMPLATEDETAILS.clear();
    OVD.WIZ_ID = id;
    // Positions by the WIZ_ID key with just the number set, then steps on. The key keeps a
    // template's details together, so a record with another number ends the count, as does the
    // error at the end of the file.
    Err err = files::SCRIPTTEMPLATEDETAILS.setFrom(files::OVD_K_WIZ_ID);
    while (err == Err::None && (err = files::SCRIPTTEMPLATEDETAILS.next()) == Err::None && OVD.WIZ_ID == id) ++n;
    (void)files::Access_SCRIPTTEMPLATEDETAILS.Close();
    return n;
  }
  // Starts at 0 for each test, because the test library builds a new fixture object for each one,
  // so the first template seeded is number 1.
  int32_t m_lastTemplate = 0;
};

// Template names are edited in the list's own rows, without a form. The test also starts the list
// a second time, and follows the mode that the list sets for other windows to see.
TEST_F(ScriptTemplateWindows, TemplateListEditsNamesInPlaceAndIsSingleInstance) {
  ScriptedHost host;
  runScript([&](Driver& d) {
    WindowDriver list = startWindow(d, editors::makeBrowseScriptTemplates, "BrowseScriptTemplates");
    // The mode is a global that decides whose items the script windows work on. It is 1 while this
    // list is open and must be 0 again once it has closed, which is checked at the end; left at 1
    // it could point later work at a template.
    d.gui([] { EXPECT_EQ(editors::ScriptTemplateMode, 1); });
    EXPECT_EQ(list.title(), "Script Templates");
    EXPECT_FALSE(list.enabled("?Copy"));
    EXPECT_FALSE(list.shown("?Select"));
    d.start(editors::makeBrowseScriptTemplates);
    d.settle();
    list.press("?Insert");
    // The new row is typed into an entry that lies over the list and is named after the field.
    // Enter is what stores it.
    list.type("?EIP:OVT:Description", "Log on to the mail");
    list.key("?EIP:OVT:Description", ui::Key::Enter);
    d.settle();
    ListDriver rows(d, list, "?Browse:1");
    EXPECT_EQ(rows.texts(1), (Items{"Log on to the mail"}));
    EXPECT_TRUE(list.enabled("?Copy"));
    closeWith(d, list, "?Close");
    d.gui([] { EXPECT_EQ(editors::ScriptTemplateMode, 0); });
  });
  EXPECT_FALSE(host.pending());
}

// A new template named as one there, in other letter case, is refused in words that name it (not
// the number key the new record was given); nothing is added.
TEST_F(ScriptTemplateWindows, ANameDifferingOnlyInCaseIsRefusedByName) {
  seedTemplate("Log on to the mail", {"x"});
  ScriptedHost host;
  runScript([&](Driver& d) {
    WindowDriver list = startWindow(d, editors::makeBrowseScriptTemplates, "BrowseScriptTemplates");
    list.press("?Insert");
    list.type("?EIP:OVT:Description", "LOG ON to the mail");
    host.expectMessage("There is already a template named \"LOG ON to the mail\" (names that differ only in letter "
                       "case are the same). Type another name.",
                       ui::BUTTON::Ok);
    list.key("?EIP:OVT:Description", ui::Key::Enter);
    d.settle();
    // Checked before the list is closed, so the box is known to have come from Enter and not from
    // the closing.
    EXPECT_FALSE(host.pending());
    closeWith(d, list, "?Close");
  });
  // The prefix "OVT:" belongs to field and key names of the record. In a box it would mean that
  // such a name had reached the user in place of the words expected above.
  for (const auto& m : host.messages()) EXPECT_EQ(m.text.find("OVT:"), std::string::npos) << m.text;
  ASSERT_EQ(files::Access_SCRIPTTEMPLATES.Open(), Err::None);
  std::vector<std::string> names;
  // Goes through the whole file by the description key. Finding exactly one name shows that the
  // refused row left no record, whether under its own name or a blank one.
  Err err = files::SCRIPTTEMPLATES.set(files::OVT_K_Description);
  while (err == Err::None && (err = files::SCRIPTTEMPLATES.next()) == Err::None) names.push_back(OVT.Description.str());
  (void)files::Access_SCRIPTTEMPLATES.Close();
  EXPECT_EQ(names, std::vector<std::string>{"Log on to the mail"});
}

TEST_F(ScriptTemplateWindows, TemplateListSortsFromTheHeaderAndKeepsItsColumnWidth) {
  seedTemplate("Zeta", {});
  seedTemplate("Alpha", {});
  seedTemplate("Mid", {});
  const Items ascending{"Alpha", "Mid", "Zeta"}, descending{"Zeta", "Mid", "Alpha"};
  ScriptedHost host;
  std::string width;
  runScript([&](Driver& d) {
    WindowDriver list = startWindow(d, editors::makeBrowseScriptTemplates, "BrowseScriptTemplates");
    ListDriver rows(d, list, "?Browse:1");
    EXPECT_EQ(rows.texts(1), ascending);
    // The list opens in the order of this column already, so the first click sorts ascending and
    // changes nothing to be seen; the second gives the descending order that proves the sort.
    rows.clickHeader(1);
    d.settle();
    rows.clickHeader(1);
    d.settle();
    EXPECT_EQ(rows.texts(1), descending) << "the second click turns the column's order round";
    EXPECT_EQ(rows.propList(ui::PROPLIST::Header, 1), "<Description") << "the heading marks the sort";
    host.expectPopup("Sort by default key");
    rows.rightClickHeader(1);
    d.settle();
    EXPECT_EQ(rows.texts(1), ascending);
    const std::string before = rows.propList(ui::PROPLIST::Width, 1);
    rows.dragBorder(1, 40);
    d.settle();
    width = rows.propList(ui::PROPLIST::Width, 1);
    // Makes sure that the drag did something. Otherwise the comparison after reopening would hold
    // with the width the list has anyway.
    EXPECT_NE(width, before);
    closeWith(d, list, "?Close");
  });
  runScript([&](Driver& d) {
    WindowDriver list = startWindow(d, editors::makeBrowseScriptTemplates, "BrowseScriptTemplates");
    ListDriver rows(d, list, "?Browse:1");
    EXPECT_EQ(rows.propList(ui::PROPLIST::Width, 1), width) << "the width came back from POSITION.INI";
    closeWith(d, list, "?Close");
  });
  EXPECT_FALSE(host.pending());
}

TEST_F(ScriptTemplateWindows, TemplateButtonAppendsAnsweredItems) {
  seedTask(20);
  seedItem(20, 1, "Send Keys", "first");
  // The first item asks for "Name" and says what kind of answer it wants; the second gives the
  // name alone. One question must serve both, so the script below answers a single window and
  // finds the answer in both items.
  seedTemplate("Greeting", {"Hello [?TEXT Name]", "Bye [?Name]"});
  seedTemplate("Other", {"x"});
  ScriptedHost host;
  int response = 0;
  runScript([&](Driver& d) {
    WindowDriver list = openList(d, response);
    list.press("?Template");
    WindowDriver templates = d.waitWindow("BrowseScriptTemplates");
    EXPECT_TRUE(templates.shown("?Select"));
    ListDriver rows(d, templates, "?Browse:1");
    EXPECT_EQ(rows.texts(1), (Items{"Greeting", "Other"}));
    rows.select(1);
    templates.press("?Select");
    WindowDriver ask = d.waitWindow("TemplateTokenAskText");
    EXPECT_EQ(ask.text("?PromptLine"), "Name:");
    // Key codes and value names append to the answer.
    ask.type("?Answer", "Anne");
    ask.choose("?Modifier", "Ctrl");
    ask.choose("?Key", "F5");
    ask.press("?AppendKey");
    ask.choose("?Reserved", "TODAY");
    ask.press("?AppendValue");
    EXPECT_EQ(ask.text("?Answer"), "Anne[Ctrl-F5][TODAY]");
    // Typing replaces the whole answer, so the codes appended above do not get into the items.
    ask.type("?Answer", "Anne");
    closeWith(d, ask, "?OK");
    d.waitClosed(templates);
    // The copy runs behind a progress window that closes in its own time. Waiting until no open
    // window has that title keeps the test from reading or closing the list too early.
    EXPECT_TRUE(d.waitUntil([] {
      for (ui::Window* w : ui::openWindows())
        if (w->title() == "Processing Records") return false;
      return true;
    })) << "the template's progress window closes by itself";
    d.settle();
    closeWith(d, list, "?Close");
  });
  EXPECT_FALSE(host.pending());
  // The template's items are added behind the one the task had, as 2 and 3; the existing item
  // keeps its place.
  EXPECT_EQ(items(20), (Items{"1:Send Keys:first", "2:Send Keys:Hello Anne", "3:Send Keys:Bye Anne"}));
}

TEST_F(ScriptTemplateWindows, FileAndWindowQuestionsHaveTheirWindowsAndCancelStopsTheCopy) {
  seedTask(22);
  // The second question has no prompt of its own, only the blank before the bracket, and its
  // window falls back to "Enter window title:". The first shows its own text with a colon added.
  seedTemplate("Log", {"open [?FILE Log file]", "then [?WINDOW ]"});
  ScriptedHost host;
  int response = 0;
  runScript([&](Driver& d) {
    WindowDriver list = openList(d, response);
    WindowDriver templates = chooseFirstTemplate(d, list);
    WindowDriver file = d.waitWindow("TemplateTokenAskFile");
    EXPECT_EQ(file.text("?PromptLine"), "Log file:");
    EXPECT_TRUE(file.shown("?SelectFile"));
    file.type("?Answer", "/tmp/x.log");
    closeWith(d, file, "?OK");
    WindowDriver window = d.waitWindow("TemplateTokenAskWindow");
    EXPECT_EQ(window.text("?PromptLine"), "Enter window title:");
    // The first question has its answer by now, so the first item could have been made. Since the
    // later Cancel must leave the script empty, items may not be stored until the last question is
    // answered.
    host.expectMessage("Cancelled: nothing was copied.", ui::BUTTON::Ok);
    closeWith(d, window, "?Cancel");
    d.waitClosed(templates);
    d.settle();
    closeWith(d, list, "?Close");
  });
  EXPECT_FALSE(host.pending());
  EXPECT_EQ(items(22), Items{}) << "a cancelled question stores nothing";
}

// A file picked for a question, longer than the answer box's 255 characters, is taken whole: the
// field it goes to cannot hold it, and the copy says so and stores nothing. Cut to the box, it fit
// the field and named another file.
TEST_F(ScriptTemplateWindows, AFilePickedPastTheAnswerBoxIsTakenWholeAndRefusedByItsField) {
  seedTask(23);
  seedTemplate("Deep", {"[?FILE Log file]"});
  // 4 bytes, 18 times 17 and the last 6 make 316, well past the 255. The file need not exist: the
  // scripted dialog hands over the text, and the copy is refused for its length.
  std::string deep = "/tmp";
  while (deep.size() < 300) deep += "/a-folder-of-logs";
  deep += "/x.log";
  ScriptedHost host;
  int response = 0;
  runScript([&](Driver& d) {
    WindowDriver list = openList(d, response);
    WindowDriver templates = chooseFirstTemplate(d, list);
    WindowDriver file = d.waitWindow("TemplateTokenAskFile");
    host.expectFile("Choose a File", {deep});
    file.press("?SelectFile");
    // The answer box shows the picked path whole although typing into it stops earlier, so the
    // length named in the refusal is that of the real path.
    EXPECT_EQ(file.text("?Answer"), deep);
    host.expectMessage("is " + std::to_string(deep.size()) + " bytes long; its field holds 255. Nothing was copied.",
                       ui::BUTTON::Ok);
    closeWith(d, file, "?OK");
    d.waitClosed(templates);
    d.settle();
    closeWith(d, list, "?Close");
  });
  EXPECT_FALSE(host.pending());
  EXPECT_EQ(items(23), Items{}) << "a cut name was stored";
}

TEST_F(ScriptTemplateWindows, ClearInTemplateModeDeletesTheTemplatesItemsOnly) {
  seedTask(21);
  seedItem(21, 1, "Send Keys", "task item");
  const int32_t id = seedTemplate("T", {"a", "b", "c"});
  ScriptedHost host;
  runScript([&](Driver& d) {
    host.expectMessage("Delete all script items for the current task?", ui::BUTTON::Yes);
    // The call waits for its confirmation box, so it is queued and not run in gui, and the mode is
    // put back in the same step once it returns.
    d.later([&] {
      // The mode counts together with the thread noted beside it. The test sets both, as an open
      // template list would have, and names the template in OVT.
      editors::ScriptTemplateMode = 1;
      editors::ScriptTemplateThread = ui::THREAD();
      OVT.WIZ_ID = id;
      editors::ConfirmClearScript();
      editors::ScriptTemplateMode = 0;
    });
    d.settle();
    // The work goes on in windows that close by themselves; the counts below are taken when the
    // last of them has gone.
    d.waitUntil([&] { return ui::openWindows().empty(); });
  });
  EXPECT_FALSE(host.pending());
  EXPECT_EQ(details(id), 0);
  // SCH still names task 21 from the seeding, so a clear that went by the task would have emptied
  // this script.
  EXPECT_EQ(items(21), (Items{"1:Send Keys:task item"}));
}

TEST_F(ScriptTemplateWindows, ATasksListClearsItsTaskWhileTheTemplateListIsOpenElsewhere) {
  seedTask(22);
  seedItem(22, 1, "Send Keys", "task item");
  const int32_t id = seedTemplate("T", {"a", "b"});
  ScriptedHost host;
  int response = 0;
  runScript([&](Driver& d) {
    WindowDriver templates = startWindow(d, editors::makeBrowseScriptTemplates, "BrowseScriptTemplates");
    // With the template list open the mode is 1, and OVT names a template that has items. A clear
    // that looked at the mode alone would delete these; the task's list runs on another thread and
    // has to clear its own task.
    d.gui([&] { OVT.WIZ_ID = id; });
    WindowDriver list = openList(d, response);
    host.expectMessage("Delete all script items for the current task?", ui::BUTTON::Yes);
    list.press("?Clear");
    d.settle();
    closeWith(d, list, "?Close");
    closeWith(d, templates, "?Close");
  });
  EXPECT_FALSE(host.pending());
  EXPECT_TRUE(items(22).empty());
  EXPECT_EQ(details(id), 2) << "the template's items are not the task's";
}

TEST_F(ScriptTemplateWindows, AFailedTemplateItemDeleteLeavesEveryItem) {
  const int32_t id = seedTemplate("T", {"a", "b", "c"});
  int deletes = 0;
  // Asked before each detail is deleted. Refusing at the third lets two deletions through first,
  // so there is something to bring back; refusing at the first would prove nothing about that.
  editors::templateDetailBeforeDelete = [&](const files::ScriptingRec&) {
    return ++deletes == 3 ? Err::NoAccess : Err::None;
  };
  ScriptedHost host;
  host.expectMessage("were not deleted", ui::BUTTON::Ok);
  runScript([&](Driver& d) {
    d.later([&] {
      OVT.WIZ_ID = id;
      editors::DeleteScriptTemplateDetails();
    });
    d.settle();
    d.waitUntil([&] { return ui::openWindows().empty(); });
  });
  EXPECT_FALSE(host.pending());
  EXPECT_EQ(details(id), 3) << "the two deleted before the failure are back";

  // Template id 0 does nothing.
  runScript([&](Driver& d) {
    // No box is queued for this run and the call is made directly in gui: with number 0 it has to
    // return without asking or reporting.
    d.gui([] {
      OVT.WIZ_ID = 0;
      editors::DeleteScriptTemplateDetails();
    });
  });
  EXPECT_EQ(details(id), 3);
}

// ---- text, export, import, print --------------------------------------------------------------

TEST_F(ScriptItemWindows, EditAsTextReplacesOnlyOnOk) {
  seedTask(30);
  seedItem(30, 1, "Send Keys", "abc");
  ScriptedHost host;
  int response = 0;
  runScript([&](Driver& d) {
    WindowDriver list = openList(d, response);
    list.press("?AsText");
    WindowDriver text = d.waitWindow("Script:EditAsText");
    EXPECT_EQ(text.title(), "Scripting:  Edit As Text");
    EXPECT_EQ(text.text("?Text"), "KEYS abc\r\n") << "an unedited box gives back the lines it was given";
    text.type("?Text", "EXIT\r\n");
    closeWith(d, text, "?Cancel");
    EXPECT_EQ(items(30), (Items{"1:Send Keys:abc"}));

    list.press("?AsText");
    text = d.waitWindow("Script:EditAsText");
    // A text of blanks counts as nothing to save. The window says so and closes, and the script
    // stays as it was; to empty a script the list has its Clear button.
    text.type("?Text", "   ");
    host.expectMessage("Nothing to save.", ui::BUTTON::Ok);
    closeWith(d, text, "?OK");
    EXPECT_EQ(items(30), (Items{"1:Send Keys:abc"}));

    list.press("?AsText");
    text = d.waitWindow("Script:EditAsText");
    // The first line is good and the second is not, so the number in the message has to be that of
    // the bad line and not simply 1.
    text.type("?Text", "KEYS one\r\nBOGUS line\r\n");
    host.expectMessage("Line 2", ui::BUTTON::Ok);
    text.press("?OK");
    d.settle();
    EXPECT_TRUE(text.isOpen()) << "a bad line keeps the text to be put right";
    EXPECT_EQ(host.messages().back().text, "Line 2: Unknown script action: BOGUS") << "the line is named once";
    text.type("?Text", "KEYS one\r\nEXIT\r\n");
    closeWith(d, text, "?OK");
    ListDriver rows(d, list, "?Browse:1");
    // OK puts the lines in place of the whole script: the old "abc" item is gone and the numbering
    // starts at 1 again.
    EXPECT_EQ(rows.texts(1), (Items{"Send Keys", "Exit Script"}));
    closeWith(d, list, "?Close");
  });
  EXPECT_FALSE(host.pending());
  EXPECT_EQ(items(30), (Items{"1:Send Keys:one", "2:Exit Script"}));
}

TEST_F(ScriptItemWindows, EditAsTextSaysWhichStepsItCannotShow) {
  seedTask(32);
  seedItem(32, 1, "Send Keys", "abc");
  seedItem(32, 2, "Beep");  // an action of no known kind, as an old import may have stored
  ScriptedHost host;
  int response = 0;
  runScript([&](Driver& d) {
    WindowDriver list = openList(d, response);
    // The box comes before the text window, which then shows the steps it can. It names the action
    // by its stored word, so the user can find the step in the list.
    host.expectMessage("1 step(s) of this script have an action the text cannot show (\"Beep\")", ui::BUTTON::Ok);
    list.press("?AsText");
    WindowDriver text = d.waitWindow("Script:EditAsText");
    EXPECT_EQ(text.text("?Text"), "KEYS abc\r\n");
    // Left with Cancel, so the script in the file still has the step that the text does not show.
    closeWith(d, text, "?Cancel");
    closeWith(d, list, "?Close");
  });
  EXPECT_FALSE(host.pending());
  EXPECT_EQ(items(32), (Items{"1:Send Keys:abc", "2:Beep"}));
}

TEST_F(ScriptItemWindows, EditAsTextGivesALongScriptBackWholeWithItsStamps) {
  // 420 Display Message steps whose messages fill their field (Cyrillic, two bytes a letter):
  // their text runs past 100,000 characters.
  seedTask(31);
  constexpr int kSteps = 420;
  auto message = [](int i) {
    // Fills a message to exactly 255 bytes: letters of two bytes while two still fit, then a dot
    // if one byte is left. Step 1 begins with 10 bytes, takes 122 letters to reach 254, and gets
    // the dot.
    std::string m = "Шаг " + std::to_string(i) + ": ";
    while (m.size() + 2 <= 255) m += "ю";
    if (m.size() < 255) m += ".";
    return m;
  };
  ASSERT_EQ(files::Access_SCRIPTING.Open(), Err::None);
  for (int i = 1; i <= kSteps; ++i) {
    files::SCRIPTING.clear();
    SCR.ID = 31;
    SCR.Sequence = i;
    SCR.Action = "Display Message";
    SCR.DDEApplicationName = message(i);
    SCR.DDEApplicationTopic = "Title " + std::to_string(i);
    SCR.NetworkUser = "anne";
    // Date and time differ from step to step, 80001 and 100 for the first, 80002 and 200 for the
    // second, so stamps given to the wrong step would show. OriginalID is 7 and not this task's
    // 31, to prove that it is carried over and not set anew.
    SCR.LastChangeDate = 80000 + i;
    SCR.LastChangeTime = 100 * i;
    SCR.OriginalID = 7;
    SCR.DDELinkItem = "kept";  // a field the text does not show
    ASSERT_EQ(files::SCRIPTING.add(), Err::None);
  }
  (void)files::Access_SCRIPTING.Close();
  // Taken from the file and not from the values above, so the later comparison is with what the
  // fields really hold.
  const std::vector<files::ScriptingRec> before = stored(31);
  ASSERT_EQ(before.size(), size_t(kSteps));
  ScriptedHost host;
  int response = 0;
  std::string shown;
  runScript([&](Driver& d) {
    WindowDriver list = openList(d, response);
    list.press("?AsText");
    WindowDriver text = d.waitWindow("Script:EditAsText");
    shown = text.text("?Text");
    closeWith(d, text, "?OK");  // nothing changed
    closeWith(d, list, "?Close");
  });
  EXPECT_GT(shown.size(), 100000u);
  EXPECT_NE(shown.find(std::string(rt::clipView(message(kSteps)))), std::string::npos) << "the last step shown whole";
  std::vector<files::ScriptingRec> after = stored(31);
  ASSERT_EQ(after.size(), size_t(kSteps)) << "every step comes back";
  for (int i = 0; i < kSteps; ++i) {
    SCOPED_TRACE(i + 1);
    EXPECT_EQ(after[i].Sequence, i + 1);
    EXPECT_EQ(after[i].DDEApplicationName.view(), before[i].DDEApplicationName.view());
    EXPECT_EQ(after[i].DDEApplicationTopic.view(), before[i].DDEApplicationTopic.view());
    EXPECT_EQ(after[i].NetworkUser.view(), before[i].NetworkUser.view());
    // The index starts at 0 and the steps at 1, hence 80001 and not 80000 as the base.
    EXPECT_EQ(after[i].LastChangeDate, 80001 + i);
    EXPECT_EQ(after[i].LastChangeTime, 100 * (i + 1));
    EXPECT_EQ(after[i].OriginalID, 7);
    EXPECT_EQ(after[i].DDELinkItem.str(), "kept");
  }

  // One line changed and one added at the top: the steps as they were keep their stamps and
  // follow the text's order; the changed and the new one are stamped now.
  rt::setTestClock(90000, 4200);
  // The new first line moves the old steps down by one: old step n is found at index n, with
  // sequence n + 1. So index 1 is the untouched first step, index 2 the one whose title changes,
  // and index 420 the last.
  std::string edited = "EXIT\r\n" + shown;
  // The quotes belong to the search, so that "Title 2" cannot match the beginning of "Title 20".
  const std::string title2 = "\"Title 2\"";
  edited.replace(edited.find(title2), title2.size(), "\"Title two\"");
  runScript([&](Driver& d) {
    WindowDriver list = openList(d, response);
    list.press("?AsText");
    WindowDriver text = d.waitWindow("Script:EditAsText");
    text.type("?Text", edited);
    closeWith(d, text, "?OK");
    closeWith(d, list, "?Close");
  });
  EXPECT_FALSE(host.pending());
  after = stored(31);
  ASSERT_EQ(after.size(), size_t(kSteps + 1));
  EXPECT_EQ(after[0].Action.str(), "Exit Script");
  EXPECT_EQ(after[0].LastChangeDate, 90000);
  EXPECT_EQ(after[0].OriginalID, 31) << "a new step's original task is this one";
  EXPECT_EQ(after[2].DDEApplicationTopic.str(), "Title two");
  EXPECT_EQ(after[2].LastChangeDate, 90000);
  EXPECT_EQ(after[2].LastChangeTime, 4200);
  // An unchanged step keeps its old date although the clock now says 90000. Steps are therefore
  // matched by what they say and not by their line, which has moved.
  EXPECT_EQ(after[1].LastChangeDate, 80001);
  EXPECT_EQ(after[kSteps].LastChangeDate, 80000 + kSteps);
  EXPECT_EQ(after[kSteps].Sequence, kSteps + 1);
  EXPECT_EQ(after[kSteps].DDELinkItem.str(), "kept");
}

TEST_F(ScriptItemWindows, ReferenceBuildsOnTheClipboard) {
  ScriptedHost host;
  host.setClipboardText("start ");
  runScript([&](Driver& d) {
    d.later([] { editors::Script_Text_Reference(); });
    WindowDriver ref = d.waitWindow("Script:Text:Reference");
    EXPECT_EQ(ref.title(), "Edit Script as Text: Reference");
    EXPECT_EQ(ref.text("?Clipboard"), "start ") << "the clipboard's text as it is";
    ref.choose("?Modifier", "Ctrl");
    ref.choose("?Key", "a");
    ref.press("?AppendKey");
    ref.choose("?Modifier", "");
    ref.choose("?Key", "ENTER");
    ref.press("?AppendKey");
    ref.choose("?Value", "TODAY");
    ref.press("?AppendValue");
    // Adding a code first drops the blank at the end of the field, so the codes follow "start"
    // directly, although the field showed the blank when it opened.
    EXPECT_EQ(ref.text("?Clipboard"), "start[Ctrl-a][ENTER][TODAY]");
    closeWith(d, ref, "?Close");
  });
  EXPECT_EQ(host.clipboardText(), "start[Ctrl-a][ENTER][TODAY]");

  runScript([&](Driver& d) {
    d.later([] { editors::Script_Text_Reference(); });
    WindowDriver ref = d.waitWindow("Script:Text:Reference");
    // Replace puts the chosen command in place of the whole field, where the two Append buttons
    // add behind what is there.
    ref.choose("?Command", "EXIT");
    ref.press("?Replace");
    EXPECT_EQ(ref.text("?Clipboard"), "EXIT");
    ref.type("?Clipboard", "");
    closeWith(d, ref, "?Close");
  });
  EXPECT_EQ(host.clipboardText(), "") << "an emptied field empties the clipboard";

  // A clipboard text longer than the field is neither shown cut nor put back cut.
  const std::string longText(1025, 'x');
  // One byte more than the field's 1024. The field opens empty, and closing it must not be taken
  // for the user having emptied it, as in the run before: there the text was cleared by typing,
  // here nothing was touched.
  host.setClipboardText(longText);
  runScript([&](Driver& d) {
    d.later([] { editors::Script_Text_Reference(); });
    WindowDriver ref = d.waitWindow("Script:Text:Reference");
    EXPECT_EQ(ref.text("?Clipboard"), "");
    closeWith(d, ref, "?Close");
  });
  EXPECT_EQ(host.clipboardText(), longText);

  // A value that would not fit is not added in part.
  const std::string nearlyFull(1020, 'y');
  // 1020 and the 7 bytes of "[TODAY]" make 1027, so the value is refused and the field and the
  // clipboard stay as they were.
  host.setClipboardText(nearlyFull);
  runScript([&](Driver& d) {
    d.later([] { editors::Script_Text_Reference(); });
    WindowDriver ref = d.waitWindow("Script:Text:Reference");
    ref.choose("?Value", "TODAY");
    host.expectMessage("The field is full: it holds 1024 bytes.", ui::BUTTON::Ok);
    ref.press("?AppendValue");
    d.settle();
    EXPECT_EQ(ref.text("?Clipboard"), nearlyFull);
    closeWith(d, ref, "?Close");
  });
  EXPECT_FALSE(host.pending());
  EXPECT_EQ(host.clipboardText(), nearlyFull);
}

TEST_F(ScriptItemWindows, ExportAndImportThroughTheList) {
  seedTask(31);
  seedItem(31, 1, "Send Keys", "x1");
  seedItem(31, 2, "Send Keys", "x2");
  // Given without an ending. The import below asks for the same name with ".ovs", which is what
  // the export must have added.
  const std::string base = (dir() / "saved").string();
  // Set up before the script starts, so that Print finds the recorder in place of a preview window
  // and a printer.
  PrintRecorder out;
  ScriptedHost host;
  int response = 0;
  runScript([&](Driver& d) {
    WindowDriver list = openList(d, response);
    host.expectFile("Export to File", {base});
    list.press("?Export");
    EXPECT_TRUE(d.waitUntil([] {
      for (ui::Window* w : ui::openWindows())
        if (w->title() == "Processing Records") return false;
      return true;
    })) << "the export's progress window closes by itself";
    d.settle();
    host.expectFile("Choose File to Import", {base + ".ovs"});
    list.press("?Import");
    EXPECT_TRUE(d.waitUntil([] {
      for (ui::Window* w : ui::openWindows())
        if (w->title() == "Processing Records") return false;
      return true;
    })) << "the import's progress window closes by itself";
    d.settle();
    // An empty answer stands for a dialog that was cancelled: no import runs and the script keeps
    // its four items.
    host.expectFile("Choose File to Import", {});
    list.press("?Import");
    d.settle();
    host.expectMessage("Delete all script items", ui::BUTTON::No);
    list.press("?Clear");
    d.settle();
    // Print lays the items out behind the progress window and shows them in the preview first.
    list.press("?Print");
    // Preview and print come after the press, in their own time, so the test waits for the printed
    // pages to arrive before it closes the list.
    EXPECT_TRUE(d.waitUntil([&] { return !out.printed.empty(); }));
    d.settle();
    closeWith(d, list, "?Close");
  });
  EXPECT_FALSE(host.pending());
  EXPECT_TRUE(std::filesystem::exists(base + ".ovs"));
  // An import adds behind what the script has and does not replace it: the two exported items come
  // back as 3 and 4.
  EXPECT_EQ(items(31), (Items{"1:Send Keys:x1", "2:Send Keys:x2", "3:Send Keys:x1", "4:Send Keys:x2"}));
  EXPECT_EQ(out.previewTitle, "Script");
  ASSERT_EQ(out.previewed.size(), 1u);
  const std::vector<std::string> texts = report::pageTexts(out.previewed[0]);
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "Send Keys"), 4) << "one line per item";
  EXPECT_EQ(texts.back(), "Page 1");
  EXPECT_EQ(out.printed.size(), 1u) << "printed as previewed";
  EXPECT_TRUE(started.empty()) << "no plain text is handed to lp";
}

// The last file exported or imported is remembered whole however long its path: the export is
// written at the path given and the next dialog starts there. A path Linux cannot open is refused
// with a word, and nothing is written or remembered in its place.
TEST_F(ScriptItemWindows, ExportPathsPastTheOldRoomAreKeptWhole) {
  seedTask(32);
  seedItem(32, 1, "Send Keys", "x1");
  // One folder name is 90 letters and 10 more bytes with a blank and two letters of two bytes, 100
  // in all, which a Linux folder name allows. The whole path passes 300 bytes, so a place with
  // room for 255 would cut it.
  std::filesystem::path deep = dir();
  while (deep.string().size() < 300) deep /= std::string(90, 'f') + " r\xc3\xa9sum\xc3\xa9s";
  std::filesystem::create_directories(deep);
  const std::string saved = (deep / "saved").string();
  // Longer than the system takes for a path, so it is never created, only handed over as the
  // dialog's answer.
  std::string tooLong = dir().string();
  while (tooLong.size() < files::kMaxPathBytes + 10) tooLong += "/" + std::string(200, 'z');
  ScriptedHost host;
  int response = 0;
  // True once no progress window is open; both the export and the import are waited for with it.
  auto progressClosed = [] {
    for (ui::Window* w : ui::openWindows())
      if (w->title() == "Processing Records") return false;
    return true;
  };
  runScript([&](Driver& d) {
    WindowDriver list = openList(d, response);
    host.expectFile("Export to File", {saved});
    list.press("?Export");
    EXPECT_TRUE(d.waitUntil(progressClosed));
    d.settle();
    struct Case {
      const char* button;
      const char* title;
    };
    // Both buttons get the path that is too long, between a good export and a good import. The
    // import after them shows that the refusals left the list working.
    for (const Case& c : {Case{"?Export", "Export to File"}, Case{"?Import", "Choose File to Import"}}) {
      host.expectFile(c.title, {tooLong});
      host.expectMessage("The path of the file is too long: Linux takes at most 4095 bytes", ui::BUTTON::Ok);
      list.press(c.button);
      d.settle();
    }
    host.expectFile("Choose File to Import", {saved + ".ovs"});
    list.press("?Import");
    EXPECT_TRUE(d.waitUntil(progressClosed));
    d.settle();
    closeWith(d, list, "?Close");
  });
  EXPECT_FALSE(host.pending());
  EXPECT_TRUE(std::filesystem::is_regular_file(saved + ".ovs")) << "written at the whole path";
  const std::vector<ui::FileRequest> asked = host.fileRequests();
  // Four dialogs were opened: the export, the two that were refused, and the import. The later
  // three must start at the exported file, which also shows that a refused path does not take the
  // place of the last good one.
  ASSERT_EQ(asked.size(), 4u);
  for (size_t i = 1; i < asked.size(); ++i)
    EXPECT_EQ(asked[i].file, saved + ".ovs") << "dialog " << i << " starts at the last file, whole";
  EXPECT_EQ(files::GLO.EXPORTNAME.str(), saved + ".ovs");
  EXPECT_EQ(items(32), (Items{"1:Send Keys:x1", "2:Send Keys:x1"})) << "the import read the whole path";
}

// ---- ways in ------------------------------------------------------------------------------------

TEST_F(ScriptItemWindows, FrameCommandAndTriggerFormOpenTheWindows) {
  using scheduler::Command::ScriptTemplates;
  // The registry outlives a test, so names that may be left from an earlier one are taken out
  // first. Otherwise the command could be available before registerWindows has run, and the check
  // after it would prove nothing.
  for (const char* name : {"BrowseScriptTemplates", "BrowseScripting", "UpdateScripting", "Script:EditAsText"})
    scheduler::registerProgramWindow(name, {});
  EXPECT_FALSE(scheduler::CommandAvailable(ScriptTemplates));
  editors::registerWindows();
  EXPECT_TRUE(scheduler::CommandAvailable(ScriptTemplates));
  EXPECT_TRUE(scheduler::programWindowRegistered("BrowseScripting"));
  EXPECT_TRUE(scheduler::programWindowRegistered("UpdateScripting"));

  // A stored trigger's task: the trigger form's Next opens the list on it, and the list's OK
  // completes the form.
  seedTask(40, "Trigger");
  seedItem(40, 1, "Send Keys", "from trigger");
  ASSERT_EQ(files::Access_TRIGGERS.Open(), Err::None);
  files::TRIGGERS.clear();
  files::TRI.TRI_ID = 1;
  files::TRI.ID = 40;
  files::TRI.TriggerType = "Startup";
  files::TRI.Description = "At start";
  files::TRI.Active = 1;
  ASSERT_EQ(files::TRIGGERS.add(), Err::None);
  (void)files::Access_TRIGGERS.Close();
  // The buffer no longer names the seeded task, so the list can find its task only through the
  // trigger, whose form has to load it.
  SCH.ID = 0;
  ScriptedHost host;
  int response = 0;
  runScript([&](Driver& d) {
    d.later([&] {
      // As the trigger list calls it: on the fetched record.
      ASSERT_EQ(files::Access_TRIGGERS.Open(), Err::None);
      files::TRI.TRI_ID = 1;
      ASSERT_EQ(files::TRIGGERS.get(files::TRI_K_TRI_ID), Err::None);
      // Set after the trigger has been fetched and right before the call, which takes it as its
      // request.
      files::GLOBALREQUEST = ui::ChangeRecord;
      response = editors::UpdateTriggers();
      (void)files::Access_TRIGGERS.Close();
    });
    WindowDriver form = d.waitWindow("UpdateTriggers");
    form.press("?Next");
    WindowDriver list = d.waitWindow("BrowseScripting");
    EXPECT_EQ(list.title(), "Startup Trigger Scripting - At start");
    ListDriver rows(d, list, "?Browse:1");
    EXPECT_EQ(rows.texts(1), (Items{"Send Keys"}));
    closeWith(d, list, "?OK");
    d.waitClosed(form);
  });
  EXPECT_EQ(response, ui::RequestCompleted);

  // A new trigger gets its task and its script in the same session; the list's Cancel goes back
  // to the form's first page, and a form cancelled then leaves no task behind.
  runScript([&](Driver& d) {
    // Two new triggers with the same values, one given up and one kept. In the first round the
    // list's Cancel leaves the form open, so it needs a Cancel of its own; in the second the
    // list's OK closes the form with it.
    for (const char* listButton : {"?Cancel", "?OK"}) {
      SCOPED_TRACE(listButton);
      d.later([&] {
        files::GLOBALREQUEST = ui::InsertRecord;
        response = editors::UpdateTriggers();
      });
      WindowDriver form = d.waitWindow("UpdateTriggers");
      form.choose("?TRI:TriggerType", "Startup");
      form.enter("?TRI:Description", "Morning");
      form.press("?Next");
      WindowDriver list = d.waitWindow("BrowseScripting");
      EXPECT_EQ(list.title(), "Startup Trigger Scripting - Morning");
      // The new task's script is empty, which also shows that the items of the task opened before
      // have not stayed in the list.
      EXPECT_EQ(ListDriver(d, list, "?Browse:1").texts(1), Items{});
      list.press(listButton);
      d.waitClosed(list);
      d.settle();
      if (std::string(listButton) == "?Cancel") {
        EXPECT_TRUE(form.isOpen());
        EXPECT_TRUE(form.shown("?TRI:Description")) << "back on the first page";
        form.press("?Cancel");
      }
      d.waitClosed(form);
    }
  });
  ASSERT_EQ(files::Access_TRIGGERS.Open(), Err::None);
  files::TRIGGERS.clear();
  // The seeded trigger has number 1, so the kept one is looked up as 2. Its ID names the task that
  // was made for it, whatever number that got.
  files::TRI.TRI_ID = 2;
  ASSERT_EQ(files::TRIGGERS.get(files::TRI_K_TRI_ID), Err::None);
  const int32_t newTask = files::TRI.ID;
  EXPECT_EQ(files::TRI.Description.str(), "Morning");
  (void)files::Access_TRIGGERS.Close();
  ASSERT_EQ(files::Access_SCHEDULE.Open(), Err::None);
  std::vector<int32_t> tasks;
  files::SCHEDULE.clear();
  // Collects the tasks in key order. There must be just two, the seeded one and the kept
  // trigger's; a third would be the task of the round that was cancelled.
  for (Err err = files::SCHEDULE.setFrom(files::SCH_KeyID); err == Err::None && (err = files::SCHEDULE.next()) == Err::None;)
    tasks.push_back(SCH.ID);
  (void)files::Access_SCHEDULE.Close();
  EXPECT_EQ(tasks, (std::vector<int32_t>{40, newTask})) << "the cancelled trigger's task was removed";
  EXPECT_FALSE(host.pending());
  // Empties the names again that registerWindows filled, so tests that run later do not find these
  // windows registered.
  scheduler::registerProgramWindow("BrowseScriptTemplates", {});
  scheduler::registerProgramWindow("BrowseScripting", {});
  scheduler::registerProgramWindow("UpdateScripting", {});
  scheduler::registerProgramWindow("Script:EditAsText", {});
}

}  // namespace
