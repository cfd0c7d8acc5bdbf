// The to-do list and form: the reminder text of a transfer, marking done, the form's defaults and
// checks, the list's orders, the transfer to the task form, and the frame's command.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "dialogs/register_windows.h"
#include "dialogs/tests/fixture.h"
#include "dialogs/tests/records.h"
#include "dialogs/todo.h"
#include "editors/explore_binding.h"
#include "editors/task_form.h"
#include "platform/report/output.h"
#include "platform/rt/date_time.h"
#include "platform/rt/text.h"
#include "platform/ui/event.h"
#include "platform/ui/print_job.h"
#include "platform/ui/prop.h"
#include "platform/ui/runtime.h"
#include "platform/ui/testing/list_driver.h"
#include "scheduler/frame_commands.h"
#include "scheduler/open_window_list.h"
#include "scheduler/program_body.h"
#include "scheduler/program_windows.h"

using namespace ov;
using dialogs::testing::addCategory;

namespace {

// Checks the to-do list, its form and the transfer to a task at two levels. The plain tests call
// the message and done functions on records made here; the fixture tests store items, drive the
// windows by script and read the file back afterwards. The windows and the tests share global
// state: the TDO, CAT and SCH buffers, GLOBALREQUEST, the test clock and the table of registered
// windows. That state must be set before the window or call that reads it, and the fixture puts
// back what would carry over to the next test.
files::TodoRec item(const char* notes, uint8_t priority, int32_t completed, const std::string& resolution) {
  files::TodoRec r;
  r.Notes = notes;
  r.Priority = priority;
  r.CompletionDate = completed;
  r.Resolution = resolution;
  return r;
}

// The message is the notes without trailing blanks, a line break, then one line with the
// completion date or, when there is none, the priority. A resolution block follows if the
// resolution is not blank.
TEST(ToDoTransfer, MessageFromNotesCompletionOrPriorityAndResolution) {
  // The completion line uses the system's short date, so the formats are fixed here; otherwise
  // "03/14/26" would depend on the machine.
  rt::setSystemFormats({"MM/dd/yy", "dddd, MMMM d, yyyy", "HH:mm", "HH:mm:ss"});
  struct Case {
    const char* name;
    files::TodoRec item;
    std::string want;
  };
  // The first case has priority 3 and a completion date, and the date wins: no priority line
  // appears. In the last case the first 1000 characters of the resolution are 999 letters and one
  // blank; the blank is then clipped, which leaves 999, and "tail" is never reached.
  const Case cases[] = {
      {"completed: the short date", item("Buy milk   ", 3, rt::DATE(3, 14, 2026), ""),
       "Buy milk\r\nCompleted 03/14/26\r\n"},
      {"no completion: the priority; empty notes start with a line break", item("", 7, 0, ""), "\r\nPriority 7\r\n"},
      {"a blank resolution adds nothing", item("n", 10, 0, "    "), "n\r\nPriority 10\r\n"},
      {"a resolution block", item("Call the bank", 2, 0, "Done by phone  "),
       "Call the bank\r\nPriority 2\r\nResolution:\r\nDone by phone\r\n"},
      {"only the resolution's first 1000 characters", item("", 1, 0, std::string(999, 'r') + "  tail"),
       "\r\nPriority 1\r\nResolution:\r\n" + std::string(999, 'r') + "\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(dialogs::toDoTransferMessage(c.item), c.want);
  }
  // Long notes stay whole: what a task keeps of them is the transfer's to say.
  const std::string notes = std::string(4095, 'a') + "\xc3\xa9" + "tail";
  // The two-byte letter takes bytes 4096 and 4097, right across the room of a task's Message. The
  // expected text holds it and the tail unbroken, so nothing may be cut at this stage.
  EXPECT_EQ(dialogs::toDoTransferMessage(item(notes.c_str(), 1, 0, "")), notes + "\r\nPriority 1\r\n");
}

// The function takes the record, a date and a time. Turning done on writes both over whatever was
// there; turning it off changes Done and ignores the date and time passed.
TEST(ToDoTransfer, DoneStampsTheCompletionAndNotDoneKeepsIt) {
  files::TodoRec r;
  dialogs::toggleToDoDone(r, 100, 500);
  EXPECT_EQ(r.Done, 1);
  EXPECT_EQ(r.CompletionDate, 100);
  EXPECT_EQ(r.CompletionTime, 500);
  // Day 101 and time 600 must leave no trace, since this call goes from done to not done.
  dialogs::toggleToDoDone(r, 101, 600);
  EXPECT_EQ(r.Done, 0);
  EXPECT_EQ(r.CompletionDate, 100) << "turned back, the item keeps its completion";
  dialogs::toggleToDoDone(r, 102, 700);
  EXPECT_EQ(r.CompletionDate, 102);
  EXPECT_EQ(r.CompletionTime, 700);
}

class ToDo : public dialogs::testing::DataFolder {
 protected:
  // Makes the call inside d.gui, which suits a transfer that opens no window. Where a form or a
  // box is expected the tests queue the call with later, so that the script can go on while it
  // runs.
  static void TransferFromHere() {
    runScript([](Driver& d) { d.gui([] { dialogs::TransferToDoToSchedule(); }); });
  }
  // The base prepares the data folder first. The clock is then fixed at Saturday, March 14, 2026,
  // which the completion stamps and the suggested task dates below rely on, and the user name is
  // the one a saved item must carry.
  void SetUp() override {
    DataFolder::SetUp();
    rt::setTestClock(rt::DATE(3, 14, 2026), 4500001);
    files::CATEGORIES.clear();
    files::TODO.clear();
    files::APP.USERID = "anna";
  }
  // Window registrations and the multi-user setting belong to the whole process, so they are
  // undone here; a task form left registered would change what a transfer does in the next test.
  // The base is torn down last, in reverse of SetUp.
  void TearDown() override {
    for (const char* name : {"UpdateSchedule", "BrowseToDoList", "BrowseClipboardCategories"})
      scheduler::registerProgramWindow(name, {});
    scheduler::startupSettings().multiUser = false;
    DataFolder::TearDown();
  }
};

// Stores one item straight into the file, past the form and its checks. The buffer is cleared
// first so that fields not set here, such as LastChangeDate, start empty. A failed ASSERT leaves
// this helper but not the calling test. The TDO buffer still holds the item afterwards.
void addItem(const char* text, uint8_t priority, const char* category, uint8_t done = 0, int32_t completed = 0,
             const char* notes = "") {
  ASSERT_EQ(files::Access_TODO.Open(), rt::Err::None);
  files::TODO.clear();
  files::TDO.ToDo = text;
  files::TDO.Priority = priority;
  files::TDO.Category = category;
  files::TDO.Done = done;
  files::TDO.CompletionDate = completed;
  // A completion time is given only along with a date; without a date both stay 0.
  files::TDO.CompletionTime = completed ? 360001 : 0;
  files::TDO.Notes = notes;
  ASSERT_EQ(files::TODO.add(), rt::Err::None);
  (void)files::Access_TODO.Close();
}

// Returns the items in the order they were added, which the tests rely on when they index the
// result. It reads through the shared TDO buffer and so overwrites it.
std::vector<files::TodoRec> storedItems() {
  std::vector<files::TodoRec> out;
  EXPECT_EQ(files::Access_TODO.Open(), rt::Err::None);
  // The error of set() starts the loop's condition: if positioning fails nothing is read and the
  // result is empty, and otherwise next() runs until it reports an error, such as the end of the
  // file.
  rt::Err err = files::TODO.set();
  while (err == rt::Err::None && (err = files::TODO.next()) == rt::Err::None) out.push_back(files::TDO);
  (void)files::Access_TODO.Close();
  return out;
}

// Takes a new item through its defaults, each refused value and the stamps it is stored with.
TEST_F(ToDo, NewItemDefaultsChecksAndStamps) {
  addCategory("Home");
  // With no current category the form falls back to General; a current category would be offered
  // instead, as the test of inserting from the list shows.
  files::CAT.Category = "";
  ScriptedHost host;
  runScript([&](Driver& d) {
    // UpdateTodo() returns when its form closes, so it is queued and the script goes on to fill
    // the form in.
    d.later([] {
      files::GLOBALREQUEST = ui::InsertRecord;
      (void)dialogs::UpdateTodo();
    });
    WindowDriver form = d.waitWindow("UpdateTodo");
    EXPECT_EQ(form.title(), "New To Do Item");
    EXPECT_EQ(form.text("?TDO:Priority"), " 5");
    EXPECT_EQ(form.text("?TDO:Category"), "General") << "a blank current category";

    host.expectMessage("To Do must be entered.", ui::BUTTON::Ok);
    form.press("?OK");
    d.settle();
    EXPECT_FALSE(host.pending());
    form.type("?TDO:ToDo", "Water the plants");

    // The two values lie one step outside either end of the range 1 to 10. The check runs on
    // leaving the field, before OK is pressed.
    for (const char* bad : {"0", "11"}) {
      host.expectMessage("The value of Priority must be between 1 and 10.", ui::BUTTON::Ok);
      form.enter("?TDO:Priority", bad);
      d.settle();
      EXPECT_FALSE(host.pending()) << bad;
    }
    // Still out of range at OK: nothing is stored.
    host.expectMessage("must be between 1 and 10", ui::BUTTON::Ok);
    // The field still holds 11 from the loop, so OK repeats the range check and the form stays
    // open. A part of the message is enough for the host to match it.
    form.press("?OK");
    d.settle();
    EXPECT_FALSE(host.pending());
    EXPECT_TRUE(form.isOpen());

    form.enter("?TDO:Priority", "10");
    form.choose("?TDO:Category", "Home");
    // The clock moves on a day while the form is open. A completion of March 15 rather than 14
    // then shows that the stamp is taken when Done is ticked, not when the form opened.
    rt::setTestClock(rt::DATE(3, 15, 2026), 3600001);
    form.check("?TDO:Done", true);
    d.settle();
    EXPECT_EQ(form.text("?TDO:CompletionDate"), " 3/15/2026");
    closeWith(d, form, "?OK");
  });
  const auto items = storedItems();
  // An ASSERT, because the next line indexes the vector and would read past its end if nothing had
  // been stored.
  ASSERT_EQ(items.size(), 1u);
  const files::TodoRec& r = items[0];
  EXPECT_EQ(rt::CLIP(r.ToDo.str()), "Water the plants");
  EXPECT_EQ(r.Priority, 10);
  EXPECT_EQ(rt::CLIP(r.Category.str()), "Home");
  EXPECT_EQ(r.Done, 1);
  EXPECT_EQ(r.CompletionDate, rt::DATE(3, 15, 2026));
  EXPECT_EQ(r.CompletionTime, 3600001);
  EXPECT_EQ(rt::CLIP(r.NetworkUser.str()), "anna");
  EXPECT_EQ(r.LastChangeDate, rt::DATE(3, 15, 2026));
  EXPECT_EQ(r.OriginalID, 0) << "the file held no records when it was saved";
}

// OriginalID takes the number of records in the file at the time of saving: 2 here, against 0 for
// the first item added to an empty file.
TEST_F(ToDo, ChangedItemTakesTheRecordCountAndADoneItemKeepsItsDate) {
  addItem("first", 1, "General");
  addItem("second", 2, "General", 1, rt::DATE(1, 2, 2026));
  ScriptedHost host;
  runScript([&](Driver& d) {
    d.later([] {
      ASSERT_EQ(files::Access_TODO.Open(), rt::Err::None);
      files::TODO.clear();
      // The form edits the record that is current in the buffer, so the key field is filled in and
      // the record fetched before the request is set.
      files::TDO.ToDo = "second";
      ASSERT_EQ(files::TODO.get(files::TDO_KeyToDo), rt::Err::None);  // the current record, as the list leaves it
      files::GLOBALREQUEST = ui::ChangeRecord;
      (void)dialogs::UpdateTodo();
    });
    WindowDriver form = d.waitWindow("UpdateTodo");
    EXPECT_EQ(form.title(), "Edit To Do Item");
    // Unticking and ticking again in one form would normally stamp March 14. The item was already
    // done when the form opened, so its January 2 completion is kept.
    form.check("?TDO:Done", false);
    form.check("?TDO:Done", true);
    d.settle();
    closeWith(d, form, "?OK");
  });
  const auto items = storedItems();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[1].Done, 1);
  EXPECT_EQ(items[1].CompletionDate, rt::DATE(1, 2, 2026)) << "done when the form opened";
  EXPECT_EQ(items[1].OriginalID, 2);
}

TEST_F(ToDo, ViewChangesNothing) {
  addItem("look only", 4, "General");
  ScriptedHost host;
  runScript([&](Driver& d) {
    d.later([] {
      ASSERT_EQ(files::Access_TODO.Open(), rt::Err::None);
      // set() and next() make the single stored record the current one, which is what the form
      // displays.
      ASSERT_EQ(files::TODO.set(), rt::Err::None);
      ASSERT_EQ(files::TODO.next(), rt::Err::None);
      files::GLOBALREQUEST = ui::ViewRecord;
      (void)dialogs::UpdateTodo();
    });
    WindowDriver form = d.waitWindow("UpdateTodo");
    EXPECT_EQ(form.title(), "View To Do Item");
    for (const char* c : {"?TDO:ToDo", "?TDO:Priority", "?TDO:Category", "?TDO:Done", "?CallCalendar"})
      EXPECT_FALSE(form.enabled(c)) << c;
    EXPECT_EQ(form.prop("?Cancel", ui::Prop::Text), "Cl&ose");
    closeWith(d, form, "?Cancel");
  });
  const auto items = storedItems();
  ASSERT_EQ(items.size(), 1u);
  // addItem left this at 0 and a saved form would have stamped it, so 0 shows that no save took
  // place.
  EXPECT_EQ(items[0].LastChangeDate, 0);
  // Leaving a view counts as cancelled, so a caller does not take it for a change.
  EXPECT_EQ(files::GLOBALRESPONSE, ui::RequestCancelled);
}

// Follows three items through the tab orders, the done button and the transfer, then checks the
// file. "home" is stored in lower case on purpose, to show that the category tab ignores case.
TEST_F(ToDo, ListOrdersMarksDoneAndTransfersToANewTask) {
  addCategory("Home");
  addCategory("Work");
  addItem("pay rent", 2, "Home", 1, rt::DATE(3, 1, 2026), "by transfer");
  addItem("write report", 5, "Work");
  addItem("call plumber", 1, "home");
  // The transfer finds the task form by this registered name; without the registration it would
  // open nothing.
  scheduler::registerProgramWindow("UpdateSchedule", editors::makeUpdateSchedule);
  files::CAT.Category = "Home";
  ScriptedHost host;
  runScript([&](Driver& d) {
    WindowDriver w = startWindow(d, dialogs::makeBrowseToDoList, "BrowseToDoList");
    EXPECT_EQ(w.title(), "To Do List");
    ListDriver list(d, w, "?Browse:1");
    // Open items first, then by priority.
    EXPECT_EQ(list.texts(3), (std::vector<std::string>{"call plumber", "write report", "pay rent"}));
    w.selectTab("By Priority");
    // Priorities 1, 2 and 5. Done plays no part in this order, so pay rent moves up from the last
    // place it had among the open-first rows.
    EXPECT_EQ(list.texts(3), (std::vector<std::string>{"call plumber", "pay rent", "write report"}));
    w.selectTab("By To Do");
    EXPECT_EQ(list.texts(3), (std::vector<std::string>{"call plumber", "pay rent", "write report"}));
    w.selectTab("By Category");
    EXPECT_EQ(list.texts(3), (std::vector<std::string>{"call plumber", "pay rent"})) << "the current category, any case";

    // Pay rent back to not done (its completion stays), call plumber done.
    list.select(2);
    w.press("?MarkDone");
    d.settle();
    list.select(1);
    w.press("?MarkDone");
    d.settle();
    // The category tab does not sort by Done, so both rows keep their places after the two changes
    // and row 2 is still pay rent.
    EXPECT_EQ(list.texts(3), (std::vector<std::string>{"call plumber", "pay rent"}));

    // The popup ends with the mark-done mirror and the transfer.
    list.select(2);
    // The host picks this entry when the popup appears, so it has to be named before the right
    // click.
    host.expectPopup("Transfer to Schedule");
    list.rightClick(2);
    // The task form opens as a new reminder holding what the to-do says (its date and time below).
    WindowDriver form = d.waitWindow("UpdateSchedule");
    // rfind with position 0 tests for a prefix; the title may go on after these words.
    EXPECT_EQ(form.title().rfind("Display Message Wizard", 0), 0u) << form.title();
    EXPECT_EQ(rt::CLIP(form.text("?SCH:Description")), "pay rent");
    EXPECT_EQ(rt::CLIP(form.text("?SCH:Category")), "Home");
    // Pay rent is no longer done, yet the message still says Completed: the text goes by the kept
    // completion date, not by the Done flag.
    EXPECT_EQ(form.text("?SCH:Message:Basics"), "by transfer\r\nCompleted 03/01/26\r\n");
    form.press("?Cancel");
    d.waitClosed(form);
    const auto popups = host.popups();
    ASSERT_FALSE(popups.empty());
    std::vector<std::string> texts;
    // Separators become "-" and the accelerator ampersands are dropped, so that the entries
    // compare as plain words.
    for (const ui::PopupItem& i : popups.back().items) {
      std::string text = i.separator ? "-" : i.text;
      std::erase(text, '&');
      texts.push_back(text);
    }
    // Guards the next line, which steps back four entries from the end.
    ASSERT_GE(texts.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(texts.end() - 4, texts.end()),
              (std::vector<std::string>{"-", "Done/Not Done", "-", "Transfer to Schedule"}));
    closeWindow(d, w);
  });
  // Stored order is the order of adding, not that of the list: pay rent is item 0 and call plumber
  // item 2.
  const auto items = storedItems();
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].Done, 0) << "pay rent";
  EXPECT_EQ(items[0].CompletionDate, rt::DATE(3, 1, 2026));
  EXPECT_EQ(items[2].Done, 1) << "call plumber";
  EXPECT_EQ(items[2].CompletionDate, rt::DATE(3, 14, 2026));
  EXPECT_EQ(items[2].CompletionTime, 4500001);
}

// A preview that keeps the pages it was shown and answers as the user would.
class KeptPreview : public report::PreviewHost {
 public:
  // Stores the pages in shown so that the test can examine them after the preview has returned and
  // the window is closed.
  int preview(const report::PageSource& pages, std::string_view title, int) override {
    shown.push_back(report::allPages(pages));
    titles.emplace_back(title);
    return 1;  // Print
  }
  std::vector<std::vector<report::Page>> shown;
  std::vector<std::string> titles;
};

// Print All goes through the preview host and Print Page does not, so one preview and two spooled
// files are expected.
TEST_F(ToDo, OutputPrintAllShowsThePreviewAndPrintsFromIt) {
  addItem("pay rent", 2, "Home");
  addItem("write report", 5, "Work");
  KeptPreview preview;
  // The host is registered by its address and is a local of this test, so it must be taken out
  // again before the test returns.
  report::setPreviewHost(&preview);
  std::vector<std::string> spooled;
  // Stands in for the printer: it notes the file name and reports success only if the file is
  // really there. It refers to the local vector, which is why it too is removed at the end.
  ui::setPrintSpooler([&](const std::string& file) {
    spooled.push_back(file);
    return std::filesystem::exists(file);
  });
  ScriptedHost host;
  runScript([&](Driver& d) {
    WindowDriver w = startWindow(d, dialogs::makeBrowseToDoList, "BrowseToDoList");
    ListDriver list(d, w, "?Browse:1");
    // The output commands are offered: a disabled one would fail the choice.
    host.expectPopup("Print All");
    list.rightClick(1);
    // The file may reach the spooler some time after the popup choice, so the script waits for the
    // count before it asks for the next printout.
    EXPECT_TRUE(d.waitUntil([&] { return spooled.size() == 1; }));
    host.expectPopup("Print Page");
    list.rightClick(1);
    EXPECT_TRUE(d.waitUntil([&] { return spooled.size() == 2; }));
    closeWindow(d, w);
  });
  report::setPreviewHost(nullptr);
  ui::setPrintSpooler({});
  ASSERT_EQ(preview.shown.size(), 1u) << "Print All previews first; Print Page prints at once";
  std::string texts;
  for (const report::Page& page : preview.shown[0]) {
    // Each text ends with a line break, so a search below cannot match across two neighbouring
    // texts.
    for (const std::string& t : report::pageTexts(page)) texts += t + "\n";
    EXPECT_EQ(report::overlappingTexts(page), std::vector<std::string>{}) << "the list's printout keeps its texts apart";
  }
  for (const char* want : {"To Do List", "pay rent", "write report", "2 Records"})
    EXPECT_NE(texts.find(want), std::string::npos) << want << "\n" << texts;
  EXPECT_NE(texts.find("Order: TDO:KeyDone"), std::string::npos) << "the heading names the list's order\n" << texts;
  EXPECT_EQ(spooled.size(), 2u) << "printed from the preview, then the page";
}

// Sorts by column header, on the opening tab and within the category tab, then moves a column and
// checks that order and sort survive a reopening.
TEST_F(ToDo, ColumnsSortWithinTheCategoryTabAndTheLayoutIsKept) {
  addCategory("Home");
  addCategory("Work");
  addItem("pay rent", 2, "Home");
  addItem("write report", 5, "Work");
  addItem("call plumber", 1, "home");
  addItem("buy paint", 3, "Home");
  files::CAT.Category = "Home";
  using Texts = std::vector<std::string>;
  auto headers = [](const ListDriver& list) { return headerTexts(list, 6); };
  const Texts designed{"", "Priority", "To Do", "Category", "Completion Date", "Completion Time"};
  Texts moved;
  ScriptedHost host;
  runScript([&](Driver& d) {
    WindowDriver w = startWindow(d, dialogs::makeBrowseToDoList, "BrowseToDoList");
    ListDriver list(d, w, "?Browse:1");
    ASSERT_EQ(headers(list), designed);
    // Column 3 is To Do, so the four items come in alphabetical order in place of the tab's own.
    list.clickHeader(3);
    d.settle();
    EXPECT_EQ(list.texts(3), (Texts{"buy paint", "call plumber", "pay rent", "write report"}));
    host.expectPopup("Sort by default key");
    list.rightClickHeader(3);
    d.settle();
    // None of the four is done, so the default order falls to the priority: 1, 2, 3, 5.
    EXPECT_EQ(list.texts(3), (Texts{"call plumber", "pay rent", "buy paint", "write report"})) << "by done again";

    // On the category tab a column sort keeps to the current category, both ways.
    w.selectTab("By Category");
    // Write report is filed under Work and drops out; the other three stand by priority 1, 2, 3.
    EXPECT_EQ(list.texts(3), (Texts{"call plumber", "pay rent", "buy paint"}));
    list.clickHeader(3);
    d.settle();
    EXPECT_EQ(list.texts(3), (Texts{"buy paint", "call plumber", "pay rent"}));
    // A second click on the same header turns the order round.
    list.clickHeader(3);
    d.settle();
    EXPECT_EQ(list.texts(3), (Texts{"pay rent", "call plumber", "buy paint"}));
    // Another tab drops the column sort and its mark.
    w.selectTab("By Priority");
    EXPECT_EQ(list.texts(3), (Texts{"call plumber", "pay rent", "buy paint", "write report"}));
    // A sorted column has a mark in front of its header text, so the bare "To Do" shows that the
    // mark is gone.
    EXPECT_EQ(list.propList(ui::PROPLIST::Header, 3), "To Do");

    list.dragHeader(3, 5);
    d.settle();
    // The new order is read from the list rather than spelled out, and the check that follows
    // makes sure the drag really changed it.
    moved = headers(list);
    EXPECT_NE(moved, designed);
    list.clickHeader(2);  // sorted as it closes
    d.settle();
    closeWindow(d, w);
  });
  Texts sorted = moved;  // and the sort it was closed with
  // Index 1 is column 2, the header clicked just before closing; a sorted header is shown with ">"
  // in front.
  sorted[1] = ">" + sorted[1];
  // Opens the list anew and compares its six headers with the saved ones. The function passed in
  // then presses the default layout key, which must bring back the designed order without the sort
  // mark.
  expectLayoutKept(starting(dialogs::makeBrowseToDoList, "BrowseToDoList"), "?Browse:1", 6, sorted,
                   "the layout came back from POSITION.INI, sorted as it was closed",
                   [&](Driver& d, WindowDriver&, ListDriver& list) {
                     list.select(1);
                     list.key(editors::ExploreBinding::kDefaultLayout);  // Alt+F12
                     d.settle();
                     EXPECT_EQ(headers(list), designed);
                   });
  EXPECT_FALSE(host.pending());
}

// Adds two items through the form, the second partly from recalled values, and deletes one of
// them.
TEST_F(ToDo, TheListAddsAndDeletesThroughTheFormAndTheHistoryKeyRecallsTheLastItem) {
  addCategory("Home");
  files::CAT.Category = "Home";
  ScriptedHost host;
  runScript([&](Driver& d) {
    WindowDriver w = startWindow(d, dialogs::makeBrowseToDoList, "BrowseToDoList");
    ListDriver list(d, w, "?Browse:1");
    w.press("?Insert");
    WindowDriver form = d.waitWindow("UpdateTodo");
    EXPECT_EQ(form.text("?TDO:Category"), "Home") << "the current category";
    form.type("?TDO:ToDo", "sweep the yard");
    form.selectTab("Notes");
    form.enter("?TDO:Notes", "before Sunday");
    closeWith(d, form, "?OK");
    EXPECT_EQ(list.texts(3), std::vector<std::string>{"sweep the yard"});

    w.press("?Insert");
    form = d.waitWindow("UpdateTodo");
    // The key is sent to each field separately and brings back that field's value from the item
    // saved before. Notes is on another tab, which has to be selected first.
    form.key("?TDO:ToDo", 734);
    form.selectTab("Notes");
    form.key("?TDO:Notes", 734);
    EXPECT_EQ(form.text("?TDO:ToDo"), "sweep the yard");
    EXPECT_EQ(form.text("?TDO:Notes"), "before Sunday");
    form.selectTab("General");
    // Replaces the recalled text so that the two items differ, while the recalled notes stay.
    form.type("?TDO:ToDo", "sweep the porch");
    closeWith(d, form, "?OK");

    list.select(2);
    w.press("?Delete");
    form = d.waitWindow("UpdateTodo");
    EXPECT_FALSE(form.enabled("?TDO:ToDo"));
    EXPECT_TRUE(form.enabled("?OK")) << "OK confirms the deletion";
    closeWith(d, form, "?OK");
    EXPECT_EQ(list.texts(3).size(), 1u);
    closeWindow(d, w);
  });
  const auto items = storedItems();
  ASSERT_EQ(items.size(), 1u);
  // Both items had these notes, the category Home and the default priority 5, so these checks hold
  // whichever of the two was deleted.
  EXPECT_EQ(items[0].Notes, "before Sunday");
  EXPECT_EQ(rt::CLIP(items[0].Category.str()), "Home");
  EXPECT_EQ(items[0].Priority, 5);
}

// Runs the same transfer three times: without a task form, answered No, and answered Yes. The item
// stays in the TDO buffer throughout and must come out whole.
TEST_F(ToDo, TransferAsksBeforeATaskKeepsTheFirstFortyCharactersAndNeedsTheTaskForm) {
  ScriptedHost host;
  // The two-byte letter takes bytes 40 and 41. A cut at 40 would split it, so 39 characters are
  // kept.
  files::TDO.ToDo = std::string(39, 'x') + "\xc3\xa9" + std::string(39, 'y');  // 80 bytes, a character across 40
  files::TDO.Category = "Work";
  files::TDO.Priority = 4;
  files::TDO.Notes = "";
  files::TDO.CompletionDate = 0;
  TransferFromHere();  // no task form registered: nothing opens, nothing is asked
  EXPECT_TRUE(host.messages().empty());

  scheduler::registerProgramWindow("UpdateSchedule", editors::makeUpdateSchedule);
  // Answered No: no form opens, and the task buffer is not touched.
  host.expectMessage("The to-do's text has 80 characters; a task's Description holds 40 and would keep the first 39.",
                     ui::BUTTON::No);
  // A marker in the task buffer: if the transfer filled the task in before asking, this text would
  // be gone after the answer No.
  files::SCH.Description = "untouched";
  bool returned = false;
  runScript([&](Driver& d) {
    // The flag is set after the call returns, so waiting for it shows that the transfer ended by
    // itself, with no form left to close.
    d.later([&] {
      dialogs::TransferToDoToSchedule();
      returned = true;
    });
    EXPECT_TRUE(d.waitUntil([&] { return returned; })) << "No opens no task form";
  });
  EXPECT_EQ(rt::CLIP(files::SCH.Description.str()), "untouched");
  ASSERT_EQ(host.messages().size(), 1u);
  EXPECT_EQ(host.messages()[0].title, "Transfer to Schedule");
  EXPECT_EQ(host.messages()[0].defaultButton, ui::BUTTON::No);
  EXPECT_NE(host.messages()[0].text.find("The to-do keeps its whole text."), std::string::npos)
      << host.messages()[0].text;
  // With empty notes the message is just the priority line, so the box must speak of the
  // Description alone.
  EXPECT_EQ(host.messages()[0].text.find("Message"), std::string::npos) << "the message fits: not named";

  host.expectMessage("a task's Description holds 40", ui::BUTTON::Yes);
  files::GLOBALREQUEST = ui::ChangeRecord;  // left over from elsewhere: the form must get none
  // Today is the 14th, but the form below starts on the 15th or 16th: the transfer must not take
  // over the day a task list left here.
  editors::TaskFormStartDate() = std::to_string(rt::TODAY());  // the day a task list shows
  runScript([](Driver& d) {
    d.later([] { dialogs::TransferToDoToSchedule(); });
    WindowDriver form = d.waitWindow("UpdateSchedule");
    EXPECT_EQ(form.title().rfind("Display Message Wizard", 0), 0u) << form.title();
    files::ScheduleRec shown;
    // The form works on the shared task buffer, so it is copied inside d.gui and the copy is
    // examined outside.
    d.gui([&] { shown = files::SCH; });
    EXPECT_EQ(rt::CLIP(shown.Description.str()), std::string(39, 'x')) << "cut before the character that would not fit";
    EXPECT_EQ(rt::CLIP(shown.Category.str()), "Work");
    EXPECT_EQ(shown.Message.str(), "\r\nPriority 4\r\n");
    // Tomorrow is a Sunday: the suggested weekday schedule starts on the Monday, and a reminder
    // made to run once starts on the Sunday asked for.
    EXPECT_EQ(shown.Date, rt::DATE(3, 16, 2026));
    form.press("?Next");
    d.settle();
    // Choosing Once works the date out again: it goes back from Monday the 16th to the 15th, the
    // day after the test clock's date.
    form.press("?SCH:ScheduleType:Once");
    d.settle();
    d.gui([&] { shown = files::SCH; });
    EXPECT_EQ(shown.Date, rt::DATE(3, 15, 2026)) << "tomorrow";
    EXPECT_EQ(shown.Time, 4500001) << "at this time of day";
    form.press("?Cancel");
    d.waitClosed(form);
  });
  EXPECT_FALSE(host.pending());
  EXPECT_EQ(rt::CLIP(files::TDO.ToDo.str()).size(), 80u) << "the item is not changed";
}

// What the transfer asks, by what is past a task's room: nothing when both fit at their very
// room, each text that does not fit named with its bytes (Cyrillic takes two per letter).
TEST_F(ToDo, TransferNamesEachTextPastATasksRoom) {
  scheduler::registerProgramWindow("UpdateSchedule", editors::makeUpdateSchedule);
  editors::TaskFormStartDate() = std::to_string(rt::TODAY());
  // The first three words take 28 bytes and their three spaces 3, which makes 31. Four more
  // letters reach 39, and the fifth would end at byte 41, past the 40 of a Description; hence "the
  // first 39" in the messages below.
  const std::string cyrillic = "Позвонить в банк насчёт кредита";  // 31 letters, 58 bytes
  struct Case {
    const char* name;
    std::string todo, notes;
    std::vector<std::string> says;  // the lines of the box; none = no box
  };
  // With priority 5 the message adds 14 bytes to the notes: two line breaks of 2 and "Priority 5"
  // with 10. Notes of 4082 therefore make exactly 4096 and fit, while 4083 make 4097 and are
  // named. The remark on letters appears only in the cases with Cyrillic text.
  const Case kCases[] = {
      {"both at their room: no box", std::string(40, 'd'), std::string(4096 - 14, 'n'), {}},
      {"Cyrillic text past the description",
       cyrillic,
       "",
       {"The to-do's text has 58 characters; a task's Description holds 40 and would keep the first 39.",
        "(A letter beyond A to Z counts as two or more.)"}},
      {"notes one byte past the message, text fits",
       "short",
       std::string(4096 - 13, 'n'),
       {"The message made of its notes has 4097 characters; a task's Message holds 4096 and would keep the first "
        "4096."}},
      {"both past: one line each, the note once",
       cyrillic,
       std::string(4096 - 13, 'n'),
       {"The to-do's text has 58 characters; a task's Description holds 40 and would keep the first 39.",
        "The message made of its notes has 4097 characters; a task's Message holds 4096 and would keep the first "
        "4096.",
        "(A letter beyond A to Z counts as two or more.)"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // A new host for each case, so that the message counts below start from zero.
    ScriptedHost host;
    files::TDO.ToDo = c.todo;
    files::TDO.Notes = c.notes;
    files::TDO.Priority = 5;
    files::TDO.CompletionDate = 0;
    // The first line is enough to match the box and answer it Yes; the whole text is compared
    // after the script.
    if (!c.says.empty()) host.expectMessage(c.says[0], ui::BUTTON::Yes);
    runScript([](Driver& d) {
      // The form opens in each case, since either nothing is asked or the answer is Yes, so the
      // script can cancel it without telling the cases apart.
      d.later([] { dialogs::TransferToDoToSchedule(); });
      WindowDriver form = d.waitWindow("UpdateSchedule");
      form.press("?Cancel");
      d.waitClosed(form);
    });
    EXPECT_FALSE(host.pending());
    if (c.says.empty()) {
      EXPECT_TRUE(host.messages().empty());
      continue;
    }
    ASSERT_EQ(host.messages().size(), 1u);
    std::string lines;
    for (const std::string& l : c.says) lines += l + "\n";
    EXPECT_EQ(host.messages()[0].text, lines + "\nThe to-do keeps its whole text.  Go on with the first part?");
  }
}

// The category tab filters by the shared CAT buffer. Choosing Work in the picker must change that
// and refresh the list behind it, with no change of tab.
TEST_F(ToDo, TheCategoriesButtonChoosesTheCurrentCategory) {
  addCategory("Home");
  addCategory("Work");
  addItem("pay rent", 2, "Home");
  addItem("write report", 5, "Work");
  files::CAT.Category = "Home";
  ScriptedHost host;
  runScript([&](Driver& d) {
    WindowDriver w = startWindow(d, dialogs::makeBrowseToDoList, "BrowseToDoList");
    ListDriver list(d, w, "?Browse:1");
    w.selectTab("By Category");
    EXPECT_EQ(list.texts(3), std::vector<std::string>{"pay rent"});
    w.press("?Categories");
    WindowDriver picker = d.waitWindow("BrowseTaskCategories");
    ListDriver categories(d, picker, "?Browse:1");
    // Row 2 of Home and Work is Work.
    categories.select(2);
    closeWith(d, picker, "?Select");
    d.settle();
    EXPECT_EQ(list.texts(3), std::vector<std::string>{"write report"});
    closeWindow(d, w);
  });
}

TEST_F(ToDo, OneListPerProgramAndTheUserInTheTitle) {
  // With several users the title carries the user name from SetUp; TearDown switches the setting
  // off again.
  scheduler::startupSettings().multiUser = true;
  ScriptedHost host;
  runScript([&](Driver& d) {
    WindowDriver w = startWindow(d, dialogs::makeBrowseToDoList, "BrowseToDoList");
    EXPECT_EQ(w.title(), "To Do List - anna");
    // Starts the same list a second time. No window is waited for, because none should come;
    // settle gives the second start time to finish before the entries are counted.
    d.start(dialogs::makeBrowseToDoList);
    d.settle();
    int lists = 0;
    d.gui([&] {
      // The comparison adds 1 for an entry with the list's name and 0 for another.
      for (const auto& e : scheduler::OpenWindowList()) lists += e.name == "BrowseToDoList";
    });
    EXPECT_EQ(lists, 1);
    closeWindow(d, w);
  });
}

TEST_F(ToDo, FrameCommandAvailableOnceRegistered) {
  using scheduler::Command::ToDo;
  // An empty maker hides any registration made earlier in the process, so the command starts out
  // unavailable.
  scheduler::registerProgramWindow("BrowseToDoList", {});
  EXPECT_FALSE(scheduler::CommandAvailable(ToDo));
  dialogs::registerWindows();
  EXPECT_TRUE(scheduler::CommandAvailable(ToDo));
  ScriptedHost host;
  runScript([&](Driver& d) {
    // Being available is not enough: the command is also run, and the list has to open from it.
    d.gui([] { EXPECT_TRUE(scheduler::RunCommand(ToDo, {})); });
    WindowDriver list = d.waitWindow("BrowseToDoList");
    closeWindow(d, list);
  });
}

}  // namespace
