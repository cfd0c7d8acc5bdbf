// The logic under the script item windows: action labels and the quick menu, help texts, the texts
// the item form builds, Start Program options, and the whole-script operations over a temporary
// data folder (clear, copy, the saved copy Cancel puts back, export, import, printed pages).
#include "editors/script_items.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "datalib/files.h"
#include "datalib/script_exchange.h"
#include "editors/script_text.h"
#include "platform/files/detail/storage.h"
#include "platform/files/file.h"
#include "platform/files/tests/process.h"
#include "platform/report/page.h"
#include "platform/ui/testing/driver.h"
#include "scheduler/schedule_data.h"
#include "scheduler/tests/data_fixture.h"

namespace ov::editors {
namespace {

using files::SCR;
using files::ScriptingRec;
using rt::Err;

// Fills just the action and its kind and leaves the other fields as a new ScriptingRec has them.
// Tests that need a path, keystrokes or a command set them on the returned copy.
ScriptingRec item(const char* action, const char* kind = "") {
  ScriptingRec r;
  r.Action = action;
  r.DDEType = kind;
  return r;
}

// The picked label goes into Action and the kind the item had before into DDEType;
// ConvertPickedAction rewrites both in place. The earlier kind matters for the general labels:
// "Other..." over "Rename" stays Rename, and over a blank kind becomes Recycle. A specific label
// overrides it, so "Move Files" over "Zip" gives Move. An unknown label passes through with its
// kind untouched.
TEST(ScriptActions, PickedLabelsBecomeStoredActions) {
  struct Case {
    const char* label;
    const char* kindBefore;
    const char* action;
    const char* kind;
  };
  const Case cases[] = {
      {"Copy Files", "", "File Actions", "Copy"},
      {"Move Files", "Zip", "File Actions", "Move"},
      {"Delete Files", "", "File Actions", "Delete"},
      {"Unzip Files", "", "File Actions", "Unzip"},
      {"Get Date", "", "File Actions", "Get File Date"},
      {"Get Size", "", "File Actions", "Get File Size"},
      {"Log Windows", "", "File Actions", "Log Windows"},
      {"Download web page", "", "File Actions", "HTTP Download"},
      {"FTP Download", "", "File Actions", "FTP Download"},
      {"Other...", "Rename", "File Actions", "Rename"},
      {"Other...", "", "File Actions", "Recycle"},
      {"System Command", "Reboot", "System", "Reboot"},
      {"Send Email", "", "Send Email", ""},
      {"...End If", "", "...End If", ""},
      {"Whatever", "x", "Whatever", "x"},
  };
  for (const Case& c : cases) {
    // The rows share the same two checks, so the trace is what tells which label failed.
    SCOPED_TRACE(c.label);
    ScriptingRec r = item(c.label, c.kindBefore);
    ConvertPickedAction(r);
    EXPECT_EQ(r.Action.str(), c.action);
    EXPECT_EQ(r.DDEType.str(), c.kind);
  }
}

// Runs the opposite way to the test above, then back again. Several kinds fold into one label:
// both Rename and Get File Size show as "Other...", although the picker also accepts "Get Size"
// for the latter.
TEST(ScriptActions, StoredItemsShowTheirPickerLabel) {
  struct Case {
    const char* action;
    const char* kind;
    const char* label;
  };
  const Case cases[] = {
      {"File Actions", "Copy", "Copy Files"},         {"File Actions", "Zip", "Zip Files"},
      {"File Actions", "HTTP Download", "Download web page"}, {"File Actions", "FTP Upload", "FTP Upload"},
      {"File Actions", "Rename", "Other..."},         {"File Actions", "Get File Size", "Other..."},
      {"System", "Logoff", "System Command"},        {"Wait", "", "Wait"},
      {"Exit Script", "", "Exit Script"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.action) + "/" + c.kind);
    EXPECT_EQ(PickerLabelFor(item(c.action, c.kind)), c.label);
    // The label taken back gives the same item.
    ScriptingRec r = item(c.action, c.kind);
    // DDEType is left alone here on purpose of the round trip: "Other..." and "System Command" do
    // not name a kind, so Rename or Logoff survives only because the record still holds it when
    // the label is converted.
    r.Action = PickerLabelFor(r);
    ConvertPickedAction(r);
    EXPECT_EQ(r.Action.str(), c.action);
    EXPECT_EQ(r.DDEType.str(), c.kind);
  }
}

// The menu's items counted as POPUP counts them: leaves in order, submenu titles not counted.
std::vector<std::string> menuLeaves(std::string_view menu) {
  std::vector<std::string> out;
  std::string word;
  for (char ch : menu) {
    // The word gathered up to a brace is a submenu title, so it is dropped. For "A{B|C}|D" the
    // result is B, C, D: A goes at the brace, B is taken at the bar and C at the closing brace.
    if (ch == '{') {
      word.clear();
    } else if (ch == '|' || ch == '}') {
      // A bar straight after a closing brace finds an empty word. Counting it as an item would
      // shift the number of each later leaf by one.
      if (!word.empty()) out.push_back(word);
      word.clear();
    } else {
      word += ch;
    }
  }
  // The last leaf of a menu that does not end in a brace has no separator after it, so it is taken
  // here.
  if (!word.empty()) out.push_back(word);
  return out;
}

// The menu text and QuickActionLabel are tied together by position alone. A leaf added to the menu
// moves the numbers of those after it, and the label lookup has to move with them; the rows
// sampled along the menu catch a shift.
TEST(ScriptActions, QuickMenuItemsGiveTheirStoredAction) {
  const std::vector<std::string> leaves = menuLeaves(QuickActionMenu());
  // Must stop the test on failure, since the rows below index up to the 37th leaf.
  ASSERT_EQ(leaves.size(), 37u);
  struct Case {
    int n;
    const char* leaf;
    const char* action;
    const char* kind;
  };
  const Case cases[] = {
      {1, "Send Keys", "Send Keys", ""},           {5, "If Window", "If Window...", ""},
      {9, "End If", "...End If", ""},              {10, "Set Value", "Set Value", ""},
      {16, "Rename", "File Actions", "Rename"},    {20, "Get Date", "File Actions", "Get File Date"},
      {23, "Log Windows", "File Actions", "Log Windows"}, {24, "Download web page", "File Actions", "HTTP Download"},
      {27, "Send E-mail", "Send Email", ""},       {31, "System Command", "System", ""},
      {33, "End Loop", "...End Loop", ""},         {35, "Exit Script", "Exit Script", ""},
      {37, "Comment", "Comment", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    // Menu numbers start at 1 and the vector at 0. The leaf and the stored action may differ in
    // wording: item 5 reads "If Window" but is stored as "If Window...", and item 27 reads "Send
    // E-mail" but is stored as "Send Email".
    EXPECT_EQ(leaves[c.n - 1], c.leaf);
    // A new record each time, so the kind is blank before the conversion. That is why item 31,
    // System Command, ends with no kind here, while the first test keeps "Reboot".
    ScriptingRec r;
    r.Action = QuickActionLabel(c.n);
    ConvertPickedAction(r);
    EXPECT_EQ(r.Action.str(), c.action);
    EXPECT_EQ(r.DDEType.str(), c.kind);
  }
  // Zero and one past the last item are the two nearest numbers out of range; both give an empty
  // label.
  EXPECT_EQ(QuickActionLabel(0), "");
  EXPECT_EQ(QuickActionLabel(38), "");
}

// An action without a help text gives an empty string, as does a name that is not an action label.
// Some actions go by two names and must share one text.
TEST(ScriptActions, HelpTexts) {
  EXPECT_EQ(ActionHelpText("...End If"), "");
  EXPECT_EQ(ActionHelpText("Rename Files"), "");
  EXPECT_EQ(ActionHelpText("Send Email"), "Send a message via the Internet.");
  EXPECT_EQ(ActionHelpText("Send Keystrokes"), ActionHelpText("Send Keys"));
  EXPECT_EQ(ActionHelpText("DDE (Dynamic Data Exchange)"), ActionHelpText("DDE"));
  EXPECT_EQ(ActionHelpText("Exit Loop  "), "Stop repeating actions in the loop.") << "the stored name is blank-padded";
  // The second argument is the greatest length of the text: nine characters of it end at the "c".
  EXPECT_EQ(ActionHelpText("Comment", 9), "Enter a c");
  // Without a length the text comes whole, even when it is longer than 255 bytes.
  EXPECT_GT(ActionHelpText("Display Message").size(), 255u);
}

// A key code is put in square brackets, with a dash between modifier and key when there is a
// modifier. Blanks at the end of the existing text are dropped before the bracket, so "hello  "
// and ENTER give "hello[ENTER]".
TEST(ScriptItemTexts, KeyCodesValueNamesAndPreview) {
  EXPECT_EQ(AppendKeyCode("", "Ctrl", "a"), "[Ctrl-a]");
  EXPECT_EQ(AppendKeyCode("", "", "a"), "[a]");
  EXPECT_EQ(AppendKeyCode("hello  ", "", "ENTER"), "hello[ENTER]");
  EXPECT_EQ(AppendKeyCode("x", "CtrlShift", "F5"), "x[CtrlShift-F5]");
  EXPECT_EQ(AppendValueName("Today is ", "TODAY"), "Today is[TODAY]") << "the text is clipped first";

  // The same four fields serve all three previews and the kind picks the layout. The file and
  // section are filled from the start, so the first check also shows that a plain "Set value"
  // ignores them.
  ScriptingRec r = item("Set Value", "Set value");
  r.Path = "DAY";
  r.Command = "MONDAY";
  r.DDEApplicationName = "/etc/app.ini";
  r.DDEApplicationTopic = "Main";
  EXPECT_EQ(SetValuePreview(r), "[DAY] =MONDAY");
  r.DDEType = "Set value from INI";
  EXPECT_EQ(SetValuePreview(r), "[DAY] =MONDAY under [Main] in /etc/app.ini");
  r.DDEType = "Set INI from value";
  EXPECT_EQ(SetValuePreview(r), "MONDAY under [Main] in /etc/app.ini = [DAY]");

  // Both kinds of slash end a folder, whatever the platform. A bare program name has no folder to
  // cut off and comes back unchanged.
  EXPECT_EQ(ProgramStartFolder("C:\\Tools\\App.exe"), "C:\\Tools");
  EXPECT_EQ(ProgramStartFolder("/usr/local/bin/tool"), "/usr/local/bin");
  EXPECT_EQ(ProgramStartFolder("tool"), "tool");
}

// Each row is read into StartOptions and written back to the same record, so a blank or unknown
// character must come back as the code of the default that was read for it.
TEST(StartProgramOptions, ReadAndWrittenBack) {
  struct Case {
    const char* name;
    const char* stored;  // DDEApplicationName
    const char* mode;
    const char* priority;
    bool wait, translate, asUser;
    const char* writtenBack;
  };
  // The five characters are, in order, wait, priority, window mode, translate and run as user. In
  // "13H11" the 1 is wait, 3 is High, H is hidden, and the last two are set flags. In "0981 " the
  // priority 9 is unknown and reads as Normal, so it is written back as 2, and the blank last flag
  // as 0: "02810".
  const Case cases[] = {
      {"hidden, high, waits", "13H11", "Start hidden", "High", true, true, true, "13H11"},
      {"blank mode and priority", "0    ", "Start and give focus", "Normal", false, false, false, "02100"},
      {"odd priority", "0981 ", "Start without focus", "Normal", false, true, false, "02810"},
      {"minimised without focus", "01700", "Start minimized without focus", "Low", false, false, false, "01700"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptingRec r = item("Start Program");
    r.DDEApplicationName = c.stored;
    r.TimeElapsed = 30;
    const StartOptions o = ReadStartOptions(r);
    EXPECT_EQ(o.windowMode, c.mode);
    EXPECT_EQ(o.priority, c.priority);
    EXPECT_EQ(o.wait, c.wait);
    EXPECT_EQ(o.translate, c.translate);
    EXPECT_EQ(o.asUser, c.asUser);
    EXPECT_EQ(o.startType, "Open") << "an empty verb is Open";
    // The waiting limit is kept outside the five characters, in TimeElapsed.
    EXPECT_EQ(o.stopWaitingAfter, 30);
    WriteStartOptions(o, r);
    EXPECT_EQ(r.DDEApplicationName.str(), c.writtenBack);
    // The start type lives in DDEApplicationTopic. The record began with it empty, and writing
    // stores the default by name.
    EXPECT_EQ(r.DDEApplicationTopic.str(), "Open");
  }

  // The run-as values are written back as they stand, with the check off too.
  ScriptingRec r = item("Start Program");
  StartOptions o;
  o.user = "anne";
  o.password = "secret";
  o.domain = "HOME";
  o.startType = "Print";
  WriteStartOptions(o, r);
  // DDECommand packs the three run-as values at fixed places: user at 0, password at 64, domain at
  // 128. Moving a start would make records already stored read back wrongly.
  EXPECT_EQ(r.DDECommand.view().substr(0, 4), "anne");
  EXPECT_EQ(r.DDECommand.view().substr(64, 6), "secret");
  EXPECT_EQ(r.DDECommand.view().substr(128, 4), "HOME");
  const StartOptions back = ReadStartOptions(r);
  EXPECT_EQ(back.user, "anne");
  EXPECT_EQ(back.password, "secret");
  EXPECT_EQ(back.domain, "HOME");
  EXPECT_EQ(back.startType, "Print");
  // Run as user follows its own flag and is not inferred from a stored user name.
  EXPECT_FALSE(back.asUser);
}

// The templates are reached by index further down, so their order matters as well as their number.
TEST(ScriptCommandTemplates, EveryTemplateReadsBackAsItsAction) {
  ASSERT_EQ(ScriptCommandTemplates().size(), 30u);
  for (std::string_view line : ScriptCommandTemplates()) {
    SCOPED_TRACE(std::string(line));
    // The record and the message start afresh for each template, so nothing left by one line can
    // make the next one pass.
    ScriptingRec r;
    std::string problem;
    EXPECT_TRUE(ParseScriptLine(line, r, &problem)) << problem;
  }
  // The two WAIT templates keep the window title in its field, and DISPLAY's flag is read.
  ScriptingRec r;
  // The message pointer may be null when the caller does not want the reason. From here one record
  // is reused, so each parse must overwrite what the last one set: SecondsToWait goes from 999 to
  // 1.
  ASSERT_TRUE(ParseScriptLine(ScriptCommandTemplates()[2], r, nullptr));
  EXPECT_EQ(r.WaitForWindow.str(), "window_title");
  EXPECT_EQ(r.SecondsToWait, 999);
  EXPECT_EQ(r.DDEApplicationName.str(), "Either");
  ASSERT_TRUE(ParseScriptLine(ScriptCommandTemplates()[3], r, nullptr));
  EXPECT_EQ(r.WaitForWindow.str(), "window_title");
  EXPECT_EQ(r.DDEApplicationName.str(), "Both");
  ASSERT_TRUE(ParseScriptLine(ScriptCommandTemplates()[4], r, nullptr));
  EXPECT_EQ(r.Action.str(), "Display Message");
  EXPECT_EQ(r.SecondsToWait, 1);
}

TEST(ScriptPrint, ReportPagesWithHeaderLinesAndPageNumbers) {
  ui::test::application();
  std::vector<ScriptingRec> items;
  ScriptingRec r = item("Send Keys");
  r.Keystrokes = "hello";
  items.push_back(r);
  items.push_back(item("Exit Script"));
  r = item("Comment");
  r.Command = "done";
  items.push_back(r);
  const std::vector<ScriptPrintLine> lines = ScriptPrintLines(items);
  // One printed line for each item, in the items' order; the indexing below relies on the count.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].action, "Send Keys");
  EXPECT_NE(lines[0].details.find("hello"), std::string::npos);

  // Enough lines for a second page.
  std::vector<ScriptPrintLine> many;
  // The lines are numbered so that the checks can tell the first and the last one printed from
  // their neighbours.
  for (int i = 1; i <= 60; ++i) many.push_back({"Comment", "line " + std::to_string(i)});
  // Fifty characters, ten more than the header shows, so the cut is visible in the page texts.
  report::Report rep = ScriptReport(std::string(50, 'D'));
  rep.open();
  for (const ScriptPrintLine& l : many) rep.print(ScriptLineBand(l));
  // The pages are read after the report is closed, when the last page has its footer too.
  rep.close();
  const std::vector<report::Page> pages = report::allPages(rep.pages());
  ASSERT_EQ(pages.size(), 2u);
  for (const report::Page& page : pages) {
    SCOPED_TRACE(page.number);
    const std::vector<std::string> texts = report::pageTexts(page);
    // Guards the fixed places checked next: title first, description second, page number last.
    ASSERT_GE(texts.size(), 3u);
    EXPECT_EQ(texts[0], "Script");
    EXPECT_EQ(texts[1], std::string(40, 'D')) << "the description is cut to 40";
    EXPECT_EQ(texts.back(), "Page " + std::to_string(page.number));
    EXPECT_TRUE(report::overlappingTexts(page).empty());
  }
  const std::vector<std::string> first = report::pageTexts(pages[0]);
  // The header takes the first two texts, so the first line's action is at index 2 and its details
  // at index 3.
  EXPECT_EQ(first[2], "Comment");
  EXPECT_EQ(first[3], "line 1") << "the details stand beside their action";
  const std::vector<std::string> second = report::pageTexts(pages[1]);
  EXPECT_EQ(second[second.size() - 2], "line 60");
}

// The extension is looked for in the file name, not the whole path: the dot in "my.dir" does not
// count. A lone dot at the end counts as no extension and is not doubled. An extension already
// there is kept in its own letter case.
TEST(ScriptExportName, OnlyANameWithoutExtensionGetsOvs) {
  EXPECT_EQ(ScriptExportName("/tmp/backup"), "/tmp/backup.ovs");
  EXPECT_EQ(ScriptExportName("/tmp/backup."), "/tmp/backup.ovs");
  EXPECT_EQ(ScriptExportName("/tmp/backup.OVS"), "/tmp/backup.OVS");
  EXPECT_EQ(ScriptExportName("/tmp/script.txt"), "/tmp/script.txt") << "a chosen .txt name is kept";
  EXPECT_EQ(ScriptExportName("/tmp/my.dir/backup"), "/tmp/my.dir/backup.ovs");
}

// ---- over a data folder ----------------------------------------------------------------------

class ScriptItemStore : public scheduler::testing::DataFixture {
 protected:
  // The base fixture must come first, as it prepares the data folder the file is opened in.
  // TearDown goes in reverse, closing the file before the folder's fixture ends.
  void SetUp() override {
    DataFixture::SetUp();
    ASSERT_EQ(files::Access_SCRIPTING.Open(), Err::None);
  }
  void TearDown() override {
    (void)files::Access_SCRIPTING.Close();
    DataFixture::TearDown();
  }

  // Adds one item through the shared SCR record. Clearing it first keeps fields of an earlier item
  // out of this one. A failed ASSERT leaves this helper but not the test that called it.
  void add(int32_t task, int32_t sequence, const std::string& keys) {
    files::SCRIPTING.clear();
    SCR.ID = task;
    SCR.Sequence = sequence;
    SCR.Action = "Send Keys";
    SCR.Keystrokes = keys;
    ASSERT_EQ(files::SCRIPTING.add(), Err::None);
  }

  // "sequence:keys" of the task's items in order.
  std::vector<std::string> items(int32_t task) {
    // Reads through ReadScriptItems, so the order seen is the one the editor code gets. The keys
    // are clipped of their padding, which lets "1:a" be compared as a plain string.
    std::vector<ScriptingRec> v;
    EXPECT_EQ(ReadScriptItems(task, v), Err::None);
    std::vector<std::string> out;
    for (const ScriptingRec& r : v)
      out.push_back(std::to_string(r.Sequence) + ":" + std::string(rt::clipView(r.Keystrokes.view())));
    return out;
  }
  using Items = std::vector<std::string>;
};

TEST_F(ScriptItemStore, DeleteAndCopyTouchOnlyTheirTasks) {
  add(1, 1, "a");
  add(1, 2, "b");
  add(2, 1, "x");
  // A bystander: its item must outlast each operation on the other tasks, until it is deleted by
  // name at the end.
  add(3, 5, "keep");
  EXPECT_EQ(CopyScriptItems(1, 2), Err::None);
  EXPECT_EQ(items(2), (Items{"1:a", "2:b"})) << "the target's old items go";
  EXPECT_EQ(items(1), (Items{"1:a", "2:b"}));
  // Copying replaces the target's items. With source and target the same, deleting first would
  // leave nothing to copy.
  EXPECT_EQ(CopyScriptItems(2, 2), Err::None);
  EXPECT_EQ(items(2), (Items{"1:a", "2:b"})) << "a copy onto itself keeps the items";
  EXPECT_EQ(CopyScriptItems(9, 2), Err::None);
  EXPECT_TRUE(items(2).empty()) << "a copy from a task without items leaves none";

  // A script past ten thousand steps is copied whole (the copy once ended at the ten thousandth).
  std::vector<ScriptingRec> longScript(10001);
  for (size_t i = 0; i < longScript.size(); ++i) {
    longScript[i].ID = 4;
    longScript[i].Sequence = static_cast<int32_t>(i + 1);
    longScript[i].Action = "Send Keys";
    longScript[i].Keystrokes = "k" + std::to_string(i + 1);
  }
  // Puts the long script in with one call; the copy that follows is what is being tested.
  ASSERT_EQ(RestoreScriptItems(4, longScript), Err::None);
  EXPECT_EQ(CopyScriptItems(4, 2), Err::None);
  const Items copied = items(2);
  ASSERT_EQ(copied.size(), 10001u);
  EXPECT_EQ(copied.back(), "10001:k10001");
  files::SCH.ID = 1;
  // The task passed is 0, yet the items of task 1 must go: with the flag true the task comes from
  // the SCH record set just above. With false, as in the last call, the passed number counts.
  EXPECT_EQ(DeleteScriptItems(0, true), Err::None);
  EXPECT_TRUE(items(1).empty());
  EXPECT_EQ(items(3), (Items{"5:keep"}));
  EXPECT_EQ(DeleteScriptItems(3, false), Err::None);
  EXPECT_TRUE(items(3).empty());
}

TEST_F(ScriptItemStore, DeleteRefusesWhenItsTransactionCannotBegin) {
  for (int i = 1; i <= 3; ++i) add(4, i, "k" + std::to_string(i));
  (void)files::Access_SCRIPTING.Close();  // no data file open across the fork
  // Another program holds a write transaction on the script items.
  db::testing::Child writer([](db::testing::Child& c) {
    // The child opens the file for itself after the fork and then begins its transaction. Its exit
    // code tells the failures apart: 1 when it could not open or begin, 2 when the rollback
    // failed.
    if (files::Access_SCRIPTING.Open() != Err::None || db::LOGOUT(1, {&files::SCRIPTING}) != Err::None) return 1;
    // Tells the parent that the lock is held, then waits, so that the transaction stays open
    // during the parent's delete.
    c.tell();
    c.await();
    return db::ROLLBACK() == Err::None ? 0 : 2;
  });
  // Without this wait the delete could run before the child has its lock and succeed.
  ASSERT_EQ(writer.awaitChild(), '.');
  ASSERT_EQ(files::Access_SCRIPTING.Open(), Err::None);
  EXPECT_EQ(DeleteScriptItems(4, false), Err::IsLocked);
  // Lets the child roll back. Waiting for it to end before the items are read keeps its lock out
  // of the checks that follow.
  writer.answer();
  EXPECT_EQ(writer.wait(), 0);
  EXPECT_EQ(items(4), (Items{"1:k1", "2:k2", "3:k3"})) << "nothing was deleted";
  // Inside a caller's transaction the deletes join it.
  ASSERT_EQ(db::LOGOUT(1, {&files::SCRIPTING}), Err::None);
  EXPECT_EQ(DeleteScriptItems(4, false), Err::None);
  ASSERT_EQ(db::ROLLBACK(), Err::None);
  EXPECT_EQ(items(4).size(), 3u) << "rolled back with the caller's transaction";
  // With no transaction around it the delete commits its own, so this time the items stay gone.
  EXPECT_EQ(DeleteScriptItems(4, false), Err::None);
  EXPECT_TRUE(items(4).empty());
}

// Cancel of a hot-key or trigger script puts the old one back; the scheduler copies scripts. When
// no transaction can begin (another program writing), each refuses and changes nothing: written
// item by item, a failure part-way would leave half a script.
TEST_F(ScriptItemStore, RestoreAndCopyRefuseWhenTheirTransactionCannotBegin) {
  for (int i = 1; i <= 3; ++i) add(6, i, "old" + std::to_string(i));
  add(8, 1, "other");
  // The records carry no task number; RestoreScriptItems gets it as an argument, and the last
  // check finds them under task 6.
  std::vector<ScriptingRec> replacement(2);
  for (int i = 0; i < 2; ++i) {
    replacement[static_cast<size_t>(i)].Sequence = i + 1;
    replacement[static_cast<size_t>(i)].Action = "Send Keys";
    replacement[static_cast<size_t>(i)].Keystrokes = "new";
  }
  // Resets the simulated lock when the test ends, also when an ASSERT leaves it early, so that
  // later tests can begin their transactions.
  struct Calm {
    ~Calm() { db::detail::setBusyBegins(0); }
  } calm;
  // Makes the next begin fail as if another program were writing. One refusal uses it up, so it is
  // set again before the second call, and the LOGOUT further down succeeds.
  db::detail::setBusyBegins(1);
  EXPECT_EQ(RestoreScriptItems(6, replacement), Err::IsLocked);
  EXPECT_EQ(items(6), (Items{"1:old1", "2:old2", "3:old3"})) << "the old script is not whole";
  db::detail::setBusyBegins(1);
  EXPECT_EQ(scheduler::copyScriptItems(8, 6), Err::IsLocked);
  EXPECT_EQ(items(6), (Items{"1:old1", "2:old2", "3:old3"})) << "the scheduler's copy changed the script";
  // Inside a caller's transaction they join it.
  ASSERT_EQ(db::LOGOUT(1, {&files::SCRIPTING}), Err::None);
  EXPECT_EQ(RestoreScriptItems(6, replacement), Err::None);
  // The caller's commit is what makes the new script final. Three old items become two, so the old
  // ones were deleted and not merely overwritten by sequence.
  ASSERT_EQ(db::COMMIT(), Err::None);
  EXPECT_EQ(items(6), (Items{"1:new", "2:new"}));
}

TEST_F(ScriptItemStore, RestorePutsBackTheWholeScriptOfAnySize) {
  for (int i = 1; i <= 120; ++i) add(7, i, "k" + std::to_string(i));
  std::vector<ScriptingRec> saved;
  ASSERT_EQ(ReadScriptItems(7, saved), Err::None);
  ASSERT_EQ(saved.size(), 120u);
  // Items changed, deleted and added while the list was open.
  files::SCH.ID = 7;
  ASSERT_EQ(DeleteScriptItems(7, false), Err::None);
  // Takes a sequence number that the saved copy also has, while 500 lies past its end. A restore
  // that only added or overwrote saved items would leave the 500 behind.
  add(7, 3, "new");
  add(7, 500, "late");
  ASSERT_EQ(RestoreScriptItems(7, saved), Err::None);
  const Items now = items(7);
  ASSERT_EQ(now.size(), 120u);
  EXPECT_EQ(now.front(), "1:k1");
  EXPECT_EQ(now.back(), "120:k120");
  // The count alone would not show an item 3 with the wrong keys, so its absence is checked too.
  EXPECT_EQ(std::count(now.begin(), now.end(), "3:new"), 0);
}

TEST_F(ScriptItemStore, ExportThenImportAppendsAfterTheLastItem) {
  for (int i = 1; i <= 3; ++i) add(1, i, "src" + std::to_string(i));
  for (int i = 1; i <= 5; ++i) add(2, i, "old" + std::to_string(i));
  const std::string path = (std::filesystem::current_path() / "script.ovs").string();
  {
    // Four lines, one more than the export writes. If the file were appended to or overwritten in
    // place, the count of 3 below would not hold.
    std::ofstream stale(path);
    stale << "\"Bogus\"\r\n\"Bogus\"\r\n\"Bogus\"\r\n\"Bogus\"\r\n";
  }
  int written = 0;
  ASSERT_EQ(ExportScriptItems(1, path, &written), Err::None);
  EXPECT_EQ(written, 3);
  std::vector<files::ExportRec> lines;
  ASSERT_EQ(files::readExchangeFile(path, lines), Err::None);
  EXPECT_EQ(lines.size(), 3u) << "an export replaces the file";

  std::vector<ImportNote> notes;
  int added = 0;
  ASSERT_EQ(ImportScriptItems(2, path, notes, &added), Err::None);
  EXPECT_TRUE(notes.empty());
  EXPECT_EQ(added, 3);
  // Imported items are numbered on from the target's last sequence, not by their old numbers: 1 to
  // 3 of the source become 6 to 8 after 5.
  EXPECT_EQ(items(2), (Items{"1:old1", "2:old2", "3:old3", "4:old4", "5:old5", "6:src1", "7:src2", "8:src3"}));
  ASSERT_EQ(ImportScriptItems(9, path, notes, &added), Err::None);
  EXPECT_EQ(items(9), (Items{"1:src1", "2:src2", "3:src3"})) << "a task without items starts at 1";
}

TEST_F(ScriptItemStore, ImportSkipsUnknownActionsAndAddsNothingFromABadFile) {
  add(4, 1, "first");
  const std::string path = (std::filesystem::current_path() / "mixed.ovs").string();
  {
    // Binary mode keeps the line ends exactly as written here.
    std::ofstream out(path, std::ios::binary);
    out << "\"Send Keys\",\"typed\"\r\n"
        << "\"Bogus Action\",\"x\"\r\n"
        << "\"\",\"\"\r\n"
        << "\"Send Keys\",\"more\"\r\n";
  }
  std::vector<ImportNote> notes;
  int added = 0;
  ASSERT_EQ(ImportScriptItems(4, path, notes, &added), Err::None);
  EXPECT_EQ(added, 2);
  ASSERT_EQ(notes.size(), 1u) << "a blank action is skipped without a word";
  EXPECT_EQ(notes[0].text, "Unrecognized script action: Bogus Action");
  EXPECT_EQ(notes[0].title, "Import Error");
  // Skipped lines use up no sequence number: "more" is the fourth line of the file but becomes
  // item 3, straight after "typed".
  EXPECT_EQ(items(4), (Items{"1:first", "2:typed", "3:more"}));

  {
    std::ofstream out(path, std::ios::binary);
    // The first line is good and the second lacks its closing quote. A fault late in the file must
    // hold back the good lines before it as well.
    out << "\"Send Keys\",\"ok\"\r\n\"Send Keys\",\"unclosed\r\n";
  }
  std::string problem;
  // Emptied so that the note from the first import is not carried into this one.
  notes.clear();
  EXPECT_NE(ImportScriptItems(4, path, notes, &added, &problem), Err::None);
  EXPECT_FALSE(problem.empty());
  EXPECT_EQ(items(4), (Items{"1:first", "2:typed", "3:more"})) << "nothing of a malformed file is added";
  EXPECT_NE(ImportScriptItems(4, "/nonexistent/none.ovs", notes, &added, &problem), Err::None);
}

TEST_F(ScriptItemStore, AnExportThatCannotBeWrittenLeavesTheOldFile) {
  add(1, 1, "a");
  std::string problem;
  // The count pointer may be null; the reason still arrives through the last argument.
  EXPECT_NE(ExportScriptItems(1, "/nonexistent-folder/x.ovs", nullptr, &problem), Err::None);
  EXPECT_FALSE(problem.empty());

  // Keys whose line breaks, written as escapes, take them past the file's column: the export is
  // refused naming the step, and the old file stays (the keys were once written cut).
  add(1, 2, std::string(240, 'k') + "\n\n\n\n\n");
  const std::string path = (std::filesystem::current_path() / "kept.ovs").string();
  // The stream is a temporary, so the file is written and closed at the end of this statement,
  // before the export looks at it.
  std::ofstream(path) << "\"Exit Loop\"\r\n";
  problem.clear();
  EXPECT_NE(ExportScriptItems(1, path, nullptr, &problem), Err::None);
  // The text is 240 letters and 5 line breaks, 245 bytes, which would fit in 255. Each break takes
  // four bytes as an escape, so the written form is 240 + 20 = 260 and does not. Step 1 would fit,
  // yet it is not exported alone.
  EXPECT_EQ(problem, "step 2 (Send Keys) holds a text of 245 bytes that takes 260 in a script file, whose columns "
                     "hold 255: nothing was exported");
  std::ifstream in(path, std::ios::binary);
  // Compared byte for byte, so a file that was emptied or partly written before the refusal would
  // fail here.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "\"Exit Loop\"\r\n");
}

}  // namespace
}  // namespace ov::editors
