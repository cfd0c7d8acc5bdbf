// The contact form and list: the wizard with its reminder task, required fields, the details a new
// contact starts with, the category lookup, the read-only modes, the list's orders, texts, reports
// and single instance, and the frame's commands.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "datalib/config.h"
#include "dialogs/contact_categories.h"
#include "dialogs/contacts.h"
#include "editors/explore_binding.h"
#include "dialogs/register_windows.h"
#include "dialogs/tests/fixture.h"
#include "dialogs/tests/records.h"
#include "platform/rt/date_time.h"
#include "platform/ui/event.h"
#include "platform/ui/host.h"
#include "platform/ui/runtime.h"
#include "platform/ui/testing/list_driver.h"
#include "scheduler/frame_commands.h"
#include "scheduler/program_windows.h"
#include "scheduler/services.h"
#include "scheduler/tests/pass_window.h"

using namespace ov;
using Texts = std::vector<std::string>;
using dialogs::testing::addCategory;

namespace {

// The reminder's date is worked out from this day: ten days on is March 24.
const int32_t kToday = rt::DATE(3, 14, 2026);

// Runs the contact windows on a data folder with a fixed clock, and records the events posted and
// the command lines started, so the tests can compare both as plain lists.
class Contacts : public dialogs::testing::DataFolder {
 protected:
  void SetUp() override {
    DataFolder::SetUp();
    // The time is off the full hour on purpose: a reminder must come out at 4320001, which is
    // 12:00, and not at the clock's own time.
    rt::setTestClock(kToday, 4500001);  // 12:30
    scheduler::services().post = [this](int event, int thread) { posted.emplace_back(event, thread); };
    // The line is recorded before the result is returned, so a start that fails through failStart
    // still appears in started.
    scheduler::services().runNoWait = [this](std::string_view line) {
      started.emplace_back(line);
      return failStart;
    };
  }
  std::vector<std::pair<int, int>> posted;
  std::vector<std::string> started;
  // Returned as the result of a program start: 0 stands for success, and a test sets another value
  // to see the window's error message.
  int failStart = 0;
};

// Stores a contact through the same access object the form uses and returns its number, which the
// tests need for details and reminder texts. The checks are EXPECT since ASSERT cannot be used in
// a function that returns a value.
int32_t addContact(const char* first, const char* last, const char* company, const char* category = "",
                   const char* email = "") {
  int32_t id = 0;
  EXPECT_EQ(files::Access_CONTACT.Open(), rt::Err::None);
  EXPECT_EQ(files::Access_CONTACT.PrimeRecord(), rt::Err::None);
  files::C_.FirstName = first;
  files::C_.LastName = last;
  files::C_.Company = company;
  files::C_.ContactCategory = category;
  files::C_.Email = email;
  EXPECT_EQ(files::Access_CONTACT.Insert(), rt::Err::None);
  // The number is read from the record buffer after the insert and before another access can
  // change the buffer.
  id = files::C_.ClientID;
  (void)files::Access_CONTACT.Close();
  return id;
}

// Adds one detail at the end of the client's details: the sequence is not set here, and calls in a
// row give details in the order of the calls. The client's number goes into the contact buffer
// before priming and into the detail after it.
void addDetail(int32_t client, const char* label, const char* value) {
  ASSERT_EQ(files::Access_CONTACTDETAILS.Open(), rt::Err::None);
  files::C_.ClientID = client;
  ASSERT_EQ(files::Access_CONTACTDETAILS.PrimeRecord(), rt::Err::None);
  files::CDT.ClientID = client;
  files::CDT.DataLabel = label;
  files::CDT.DataValue = value;
  ASSERT_EQ(files::Access_CONTACTDETAILS.Insert(), rt::Err::None);
  (void)files::Access_CONTACTDETAILS.Close();
}

void addContactCategory(const char* name) {
  ASSERT_EQ(files::Access_CONTACTCATEGORIES.Open(), rt::Err::None);
  // The record is cleared and added to the file directly, so the name is the one field given a
  // value.
  files::CONTACTCATEGORIES.clear();
  files::CC.ContactCategory = name;
  ASSERT_EQ(files::CONTACTCATEGORIES.add(), rt::Err::None);
  (void)files::Access_CONTACTCATEGORIES.Close();
}

// The records come in order of client number, so with rising numbers the newest contact is the
// last element; tests index into the result on that ground.
std::vector<files::ContactRec> storedContacts() {
  return storedRecords(files::Access_CONTACT, files::C_KeyClientID, files::C_);
}

// (client, label, value) of every detail in key order.
std::vector<std::string> storedDetails() {
  // A detail reads like "12:Spouse=Joe", and one without a value ends at the equals sign, which
  // lets a test compare owner, label, value and order in one go.
  std::vector<std::string> out;
  EXPECT_EQ(files::Access_CONTACTDETAILS.Open(), rt::Err::None);
  rt::Err err = files::CONTACTDETAILS.set(files::CDT_K_Contact);
  // The result of set is tested first, so a failed set gives an empty list. After that the result
  // of next ends the loop, at the end of the file or on an error.
  while (err == rt::Err::None && (err = files::CONTACTDETAILS.next()) == rt::Err::None)
    out.push_back(std::to_string(files::CDT.ClientID) + ":" + files::CDT.DataLabel.str() + "=" +
                  files::CDT.DataValue.str());
  (void)files::Access_CONTACTDETAILS.Close();
  return out;
}

std::vector<files::ScheduleRec> storedTasks() {
  return storedRecords(files::Access_SCHEDULE, files::SCH_KeyID, files::SCH);
}

// Chooses a tab of a form whose focus lies on another tab: the focus goes to the buttons first,
// or the sheet would follow it back, as the window layer keeps the focused control in sight.
void chooseTab(WindowDriver& form, const char* tab) {
  form.with([](ui::Window& w) { w.select(w.feq("?Cancel")); });
  form.selectTab(tab);
}

// Opens the form the way a list does, with a request. The request is captured by value because the
// call runs after this function may have returned, and it is set right before the form is called,
// which reads it from the global. Starting makeUpdateContacts without a request gives the wizard
// instead.
void callForm(Driver& d, int request) {
  d.later([request] {
    files::GLOBALREQUEST = static_cast<uint8_t>(request);
    (void)dialogs::UpdateContacts();
  });
}

// Walks the wizard through its four pages and then checks the stored contact, the task made from
// it and the one event posted. The task's text, date, time and category come from different
// sources, so they are checked field by field.
TEST_F(Contacts, WizardFromTheFrameStoresTheContactAndItsReminderTask) {
  addCategory("Calls");
  // The key ends in the task type of the reminder. The remembered "Personal" must win over
  // "Calls", the one category on file.
  files::PUTCONFIG("OVCATDisplay Message", "Personal");
  ScriptedHost host;
  runScript([&](Driver& d) {
    d.start(dialogs::makeUpdateContacts);  // started without a request
    WindowDriver form = d.waitWindow("UpdateContacts");
    EXPECT_EQ(form.title(), "New Contact");
    EXPECT_EQ(form.tabs("?CurrentTab"), (Texts{"Basic", "Details", "Notes", "Schedule"}));
    EXPECT_TRUE(form.shown("?BasicHint"));
    // The wizard has the Schedule page from the start, so the button that would add it is hidden.
    EXPECT_FALSE(form.shown("?ScheduleReminder"));
    EXPECT_TRUE(form.shown("?Next"));
    EXPECT_EQ(form.text("?C_:DefaultContact"), "None");

    // Next refuses to leave the first page without a last name.
    host.expectMessage("must be entered", ui::BUTTON::Ok);
    // The message is expected before the press that brings it up; pending() is then false once it
    // has been shown and answered.
    form.press("?Next");
    EXPECT_FALSE(host.pending());
    // The Details page has not come up, so the form is still on the first page.
    EXPECT_FALSE(form.shown("?DetailsHint"));
    form.type("?C_:LastName", "Lee");
    form.type("?C_:FirstName", "Ann");
    form.type("?C_:Company", "Acme");
    form.type("?C_:WorkDayPhone", "555");
    form.type("?C_:HomeEveningPhone", "777");
    form.press("?Next");
    EXPECT_TRUE(form.shown("?DetailsHint"));
    form.press("?Next");
    // The second press leaves Details and this one leaves Notes, which brings up the Schedule
    // page.
    form.press("?Next");
    EXPECT_TRUE(form.shown("?LOC:Message"));
    // The month takes two places in this picture, so a month of one digit has a blank before it.
    EXPECT_EQ(form.text("?LOC:Date"), " 3/24/2026") << "today + 10 in the date picture d2";
    EXPECT_EQ(form.text("?LOC:Message"), "Contact:");
    form.type("?LOC:Message", "Contact: call about the offer");
    closeWith(d, form, "?OK");
  });
  const auto contacts = storedContacts();
  // ASSERT ends the test here when the count is wrong, since the lines below index into the
  // vector.
  ASSERT_EQ(contacts.size(), 1u);
  EXPECT_EQ(contacts[0].LastName.str(), "Lee");
  const auto tasks = storedTasks();
  ASSERT_EQ(tasks.size(), 1u);
  const files::ScheduleRec& t = tasks[0];
  // The default contact field was left at "None", so the description carries both phone numbers.
  EXPECT_EQ(t.Description.str(), "Ann Lee, Acme - Bus:555/Res:777");
  // The contact line holds the number given on insert, so the task can be made complete only once
  // the contact is stored.
  EXPECT_EQ(t.Message.str(), "Contact: call about the offer\r\n[CONTACT " + std::to_string(contacts[0].ClientID) + "]\r\n");
  EXPECT_EQ(t.Date, kToday + 10);
  // 12:00, the start of the clock's current hour 12:30.
  EXPECT_EQ(t.Time, 4320001);
  EXPECT_EQ(t.TaskType.str(), "Display Message");
  EXPECT_EQ(t.ScheduleType.str(), "Once");
  EXPECT_EQ(t.Category.str(), "Personal");
  EXPECT_EQ(t.Disabled, 0);
  EXPECT_EQ(t.Warn, 1);
  EXPECT_EQ(t.EveryType.str(), "hour(s)");
  // The whole list is compared, so a second refresh or one sent to another thread would fail as
  // well.
  EXPECT_EQ(posted, (std::vector<std::pair<int, int>>{{scheduler::kEventRefreshAll, scheduler::kFrameThread}}));
}

// The category reminders used last, from a settings file edited by hand past a task's 20 bytes,
// was stored cut into the reminder: "Customers-Europe-202", another category.
TEST_F(Contacts, ARememberedCategoryTheTaskCannotHoldIsNotUsed) {
  addCategory("Calls");
  // The name has 25 bytes and a task's category holds 20, so it could not be stored whole.
  files::PUTCONFIG("OVCATDisplay Message", "Customers-Europe-2026-old");
  ScriptedHost host;
  runScript([&](Driver& d) {
    d.start(dialogs::makeUpdateContacts);
    WindowDriver form = d.waitWindow("UpdateContacts");
    form.type("?C_:LastName", "Lee");
    // Three presses lead from Basic over Details and Notes to Schedule.
    for (int page = 0; page < 3; ++page) form.press("?Next");
    EXPECT_TRUE(form.shown("?LOC:Message"));
    closeWith(d, form, "?OK");
  });
  const auto tasks = storedTasks();
  ASSERT_EQ(tasks.size(), 1u);
  EXPECT_EQ(tasks[0].Category.str(), "Calls") << "the first category, as where none is remembered";
}

// With an insert request the form has no wizard pages or Next button, and the last name is checked
// on OK instead.
TEST_F(Contacts, APlainContactNeedsOnlyItsLastNameAndGetsNoTask) {
  ScriptedHost host;
  runScript([&](Driver& d) {
    callForm(d, ui::InsertRecord);
    WindowDriver form = d.waitWindow("UpdateContacts");
    EXPECT_EQ(form.tabs("?CurrentTab"), (Texts{"Basic", "Details", "Notes"}));
    EXPECT_FALSE(form.shown("?Next"));
    host.expectMessage("Last Name must be entered.", ui::BUTTON::Ok);
    form.press("?OK");
    EXPECT_FALSE(host.pending());
    // The refused OK must leave the form open, as the rest of the script types into it.
    ASSERT_TRUE(form.isOpen());
    form.type("?C_:LastName", "Lee");
    form.press("?OK");  // the hidden reminder date and time are not asked for
    d.waitClosed(form);
  });
  EXPECT_EQ(storedContacts().size(), 1u);
  EXPECT_TRUE(storedTasks().empty());
  // Without a reminder task nothing is posted to the frame.
  EXPECT_TRUE(posted.empty());
}

// The plain form can still make a reminder: the button adds the Schedule page and hides itself,
// and OK then stores a task even though nothing was typed on that page.
TEST_F(Contacts, TheReminderButtonAddsTheSchedulePage) {
  addCategory("First");
  ScriptedHost host;
  runScript([&](Driver& d) {
    callForm(d, ui::InsertRecord);
    WindowDriver form = d.waitWindow("UpdateContacts");
    form.type("?C_:LastName", "Lee");
    form.press("?ScheduleReminder");
    EXPECT_FALSE(form.shown("?ScheduleReminder"));
    EXPECT_EQ(form.tabs("?CurrentTab"), (Texts{"Basic", "Details", "Notes", "Schedule"}));
    chooseTab(form, "Schedule");
    // The page is the wizard's, but its hint is left out in the plain form.
    EXPECT_FALSE(form.shown("?ScheduleHint"));
    EXPECT_EQ(form.text("?LOC:Message"), "Contact:");
    closeWith(d, form, "?OK");
  });
  const auto tasks = storedTasks();
  ASSERT_EQ(tasks.size(), 1u);
  EXPECT_EQ(tasks[0].Category.str(), "First") << "no category kept for reminders: the first on file";
  // With no first name and no phone numbers the labels "Bus:" and "Res:" still stand.
  EXPECT_EQ(tasks[0].Description.str(), "Lee - Bus:/Res:");
}

// The labels are taken over from Bob, whose details come last in key order, and not from Ann. The
// values stay blank, and the rows exist in the file while the form is open, so Cancel has to
// remove them again.
TEST_F(Contacts, ANewContactStartsWithTheLabelsOfTheLastDetailsOwnerAndCancelLeavesNoDetails) {
  const int32_t ann = addContact("Ann", "Lee", "");
  const int32_t bob = addContact("Bob", "Ray", "");
  addDetail(ann, "Spouse", "Joe");
  addDetail(bob, "Birthday", "May 1");
  addDetail(bob, "Pager", "123");
  ScriptedHost host;
  runScript([&](Driver& d) {
    callForm(d, ui::InsertRecord);
    WindowDriver form = d.waitWindow("UpdateContacts");
    chooseTab(form, "Details");
    ListDriver details(d, form, "?List");
    // Only Bob's two labels appear, in his order; "Spouse" belongs to Ann.
    EXPECT_EQ(details.texts(1), (Texts{"Birthday", "Pager"}));
    EXPECT_EQ(details.texts(2), (Texts{"", ""}));
    closeWith(d, form, "?Cancel");
  });
  const Texts before{std::to_string(ann) + ":Spouse=Joe", std::to_string(bob) + ":Birthday=May 1",
                     std::to_string(bob) + ":Pager=123"};
  EXPECT_EQ(storedDetails(), before) << "the cancelled contact's blank details are gone";

  // The next contact takes the number the cancelled one had and starts with blank details only.
  runScript([&](Driver& d) {
    callForm(d, ui::InsertRecord);
    WindowDriver form = d.waitWindow("UpdateContacts");
    form.type("?C_:LastName", "Kim");
    closeWith(d, form, "?OK");
  });
  const auto contacts = storedContacts();
  ASSERT_EQ(contacts.size(), 3u);
  // Contacts come in number order, so the third is the one just made after Ann and Bob.
  const std::string kim = std::to_string(contacts[2].ClientID);
  // Three details from before and two blank ones for Kim. Leftovers of the cancelled contact under
  // the same number would make it seven.
  EXPECT_EQ(storedDetails().size(), 5u);
  // Indexes 0 to 2 are Ann's and Bob's, so 3 is Kim's first, with the label copied and the value
  // empty.
  EXPECT_EQ(storedDetails()[3], kim + ":Birthday=");
}

// Opened while Reschedule All held its change open, a new contact stored its blank details into
// that change, and its Cancel removed them into it: the pass left, the details were gone while
// the form still listed them, or came back to pass to the next contact given the number. Now the
// form stores no details as it opens then, and Cancel says why and keeps the form until the pass
// has ended.
TEST_F(Contacts, ANewContactOpenedWhileReschedulingAllPutsNoDetailsIntoThePass) {
  const int32_t ann = addContact("Ann", "Lee", "");
  addDetail(ann, "Spouse", "Joe");
  scheduler::testing::addTaskForThePass(kToday, 6000000);
  // Taken before the pass begins, so it shows the details as they stand outside the pass's
  // transaction.
  const Texts before = storedDetails();
  scheduler::testing::ReschedulePassWindow pass;
  ScriptedHost host;
  runScript([&](Driver& d) {
    bool held = false;
    // The transaction stays open after begin returns, which gives the form the state this test is
    // about.
    d.gui([&] { held = pass.begin(kToday + 7, 6000000); });
    ASSERT_TRUE(held) << "the pass holds its transaction between its slices";
    callForm(d, ui::InsertRecord);
    WindowDriver form = d.waitWindow("UpdateContacts");
    Texts whileOpen;
    d.gui([&] { whileOpen = storedDetails(); });
    EXPECT_EQ(whileOpen, before) << "no details stored into the pass";
    // The form cannot close while the pass is open, so the first Cancel is answered with this
    // message.
    host.expectMessage("Nothing was saved", ui::BUTTON::Ok);
    form.press("?Cancel");
    // Waits until the press has been worked through; a check made at once could find the form open
    // just because it had not closed yet.
    d.settle();
    EXPECT_TRUE(form.isOpen()) << "kept while the pass is open";
    // With the pass left, the same Cancel goes through.
    d.gui([&] { pass.leave(); });
    closeWith(d, form, "?Cancel");
  });
  EXPECT_FALSE(host.pending());
  EXPECT_EQ(storedDetails(), before);
  // Ann alone: the cancelled contact was not stored.
  EXPECT_EQ(storedContacts().size(), 1u);
}

// Covers the moves, the drag and the edit in place on one list. The file is checked at the end, so
// the rows shown and the stored sequences must agree after all the steps.
TEST_F(Contacts, DetailsAreWrittenAsEditedAndMoved) {
  const int32_t ann = addContact("Ann", "Lee", "");
  addDetail(ann, "Zero", "0");
  addDetail(ann, "One", "1");
  addDetail(ann, "Two", "2");
  addDetail(ann, "Three", "3");
  // The first goes: the rows no longer show their own numbers as sequences.
  ASSERT_EQ(files::Access_CONTACTDETAILS.Open(), rt::Err::None);
  files::CDT.ClientID = ann;
  files::CDT.Sequence = 0;
  // Positions at or after Ann's sequence 0, so next reads her first detail. The label is checked
  // before the delete to be sure that the right one goes.
  ASSERT_EQ(files::CONTACTDETAILS.setFrom(files::CDT_K_Contact), rt::Err::None);
  ASSERT_EQ(files::CONTACTDETAILS.next(), rt::Err::None);
  ASSERT_EQ(files::CDT.DataLabel.str(), "Zero");
  ASSERT_EQ(files::CONTACTDETAILS.deleteRecord(), rt::Err::None);
  (void)files::Access_CONTACTDETAILS.Close();
  ScriptedHost host;
  runScript([&](Driver& d) {
    d.later([ann] {
      // A change request works on the contact that is current, so it is read first, and the file
      // stays open until the form has returned.
      files::C_.ClientID = ann;
      (void)files::Access_CONTACT.Open();
      (void)files::CONTACT.get(files::C_KeyClientID);
      files::GLOBALREQUEST = ui::ChangeRecord;
      (void)dialogs::UpdateContacts();
      (void)files::Access_CONTACT.Close();
    });
    WindowDriver form = d.waitWindow("UpdateContacts");
    EXPECT_EQ(form.title(), "Edit Contact");
    chooseTab(form, "Details");
    ListDriver details(d, form, "?List");
    details.select(3);
    // Rows One, Two, Three become Three, One, Two, and the highlight goes along with the moved
    // row, so the next move acts on Three again.
    form.press("?MoveTop");
    EXPECT_EQ(details.texts(1), (Texts{"Three", "One", "Two"}));
    EXPECT_EQ(details.selected(), 1);
    form.press("?MoveDown");
    EXPECT_EQ(details.texts(1), (Texts{"One", "Three", "Two"}));
    details.dragRow(3, 1);  // a dragged row takes the place of the row it is dropped on
    EXPECT_EQ(details.texts(1), (Texts{"Two", "One", "Three"}));
    // Row 1, "Two", takes the place of row 3 and the rows between move up.
    details.dragRow(1, 3);
    EXPECT_EQ(details.texts(1), (Texts{"One", "Three", "Two"}));
    form.press("?Insert");
    form.type("?EIP:CDT:DataLabel", "Four");
    form.key("?EIP:CDT:DataLabel", ui::Key::Tab);
    form.type("?EIP:CDT:DataValue", "4");
    // Accepting the last column ends the edit in place and stores the new row, which comes last.
    form.accept("?EIP:CDT:DataValue");
    EXPECT_EQ(details.texts(1), (Texts{"One", "Three", "Two", "Four"}));
    form.press("?Cancel");  // the details stay as edited
    d.waitClosed(form);
  });
  const std::string a = std::to_string(ann);
  // Read in key order, so this compares the stored sequences with the order last shown.
  EXPECT_EQ(storedDetails(), (Texts{a + ":One=1", a + ":Three=3", a + ":Two=2", a + ":Four=4"}));
}

// A typed category that is not on file opens the picker. Cancel keeps the text, so it may be
// entered again and asks again; a pick replaces it, and a name on file passes without a picker.
TEST_F(Contacts, AnUnknownCategoryOpensThePicker) {
  addContactCategory("Family");
  addContactCategory("Work");
  ScriptedHost host;
  runScript([&](Driver& d) {
    callForm(d, ui::InsertRecord);
    WindowDriver form = d.waitWindow("UpdateContacts");
    form.type("?C_:LastName", "Lee");
    form.enter("?C_:ContactCategory", "Wrk");
    WindowDriver picker = d.waitWindow("SelectContactCategories");
    EXPECT_EQ(picker.title(), "Select a Category");
    closeWith(d, picker, "?Cancel");
    EXPECT_EQ(form.text("?C_:ContactCategory"), "Wrk") << "a cancelled pick keeps the typed text";
    form.enter("?C_:ContactCategory", "Wrk");
    picker = d.waitWindow("SelectContactCategories");
    ListDriver rows(d, picker, "?Browse:1");
    EXPECT_EQ(rows.texts(1), (Texts{"Family", "Work"}));
    rows.type("w");  // a step to the first name starting with it
    // "w" finds "Work", so case does not matter to the step.
    EXPECT_EQ(rows.selected(), 2);
    closeWith(d, picker, "?Select");
    EXPECT_EQ(form.text("?C_:ContactCategory"), "Work");
    form.enter("?C_:ContactCategory", "Family");  // on file: no picker
    // Gives a picker that should not come the time to open before OK is pressed.
    d.settle();
    closeWith(d, form, "?OK");
  });
  const auto contacts = storedContacts();
  ASSERT_EQ(contacts.size(), 1u);
  EXPECT_EQ(contacts[0].ContactCategory.str(), "Family");
}

// With no category on file the picker is empty; its New makes one through the category form,
// and the new category is the one chosen.
TEST_F(Contacts, ThePickerMakesACategoryThatIsNotThereYet) {
  ScriptedHost host;
  int response = 0;
  std::string chosen;
  runScript([&](Driver& d) {
    d.later([&] {
      files::GLOBALREQUEST = ui::SelectRecord;
      // The call returns when the picker closes, so the response and the chosen record are there
      // to be read only after that.
      response = dialogs::SelectContactCategories();
      chosen = files::CC.ContactCategory.str();
    });
    WindowDriver picker = d.waitWindow("SelectContactCategories");
    ListDriver rows(d, picker, "?Browse:1");
    EXPECT_TRUE(rows.texts(1).empty());
    picker.press("?Insert");
    WindowDriver form = d.waitWindow("UpdateContactCategories");
    EXPECT_EQ(form.title(), "New Contact Category");
    form.type("?CC:ContactCategory", "Garden club");
    closeWith(d, form, "?OK");
    // The list shows the new category without being opened again, and Select below takes it as the
    // highlighted row.
    EXPECT_EQ(rows.texts(1), (Texts{"Garden club"}));
    closeWith(d, picker, "?Select");
  });
  EXPECT_EQ(response, ui::RequestCompleted);
  EXPECT_EQ(chosen, "Garden club");
}

// Opens the same contact first for viewing and then for changing. A name of 40 characters must be
// shown and stored whole even though the change is made in another field.
TEST_F(Contacts, ViewIsReadOnlyAndAnEditKeepsValuesLongerThanTheOldEntries) {
  const std::string longName = "Featherstonehaugh-Cholmondeley-Marjoriba";  // 40 characters
  ASSERT_EQ(longName.size(), 40u);
  const int32_t id = addContact("Ann", longName.c_str(), "");
  // The record stays current while the form runs, as the list leaves it.
  auto fetch = [id] {
    files::C_.ClientID = id;
    (void)files::Access_CONTACT.Open();
    (void)files::CONTACT.get(files::C_KeyClientID);
  };
  ScriptedHost host;
  runScript([&](Driver& d) {
    d.later([&] {
      // Called inside the queued step, so the buffer holds this contact at the moment the form
      // opens.
      fetch();
      files::GLOBALREQUEST = ui::ViewRecord;
      (void)dialogs::UpdateContacts();
      (void)files::Access_CONTACT.Close();
    });
    WindowDriver form = d.waitWindow("UpdateContacts");
    EXPECT_EQ(form.title(), "View Contact");
    EXPECT_EQ(form.text("?Cancel"), "Cl&ose");
    EXPECT_FALSE(form.enabled("?C_:LastName"));
    // Insert, change, delete and move all write to the file, so they are off while viewing.
    for (const char* button : {"?Insert", "?Change", "?Delete", "?MoveUp"}) EXPECT_FALSE(form.enabled(button)) << button;
    closeWith(d, form, "?Cancel");

    d.later([&] {
      fetch();
      files::GLOBALREQUEST = ui::ChangeRecord;
      (void)dialogs::UpdateContacts();
      (void)files::Access_CONTACT.Close();
    });
    form = d.waitWindow("UpdateContacts");
    EXPECT_EQ(form.text("?C_:LastName"), longName);
    form.type("?C_:Company", "Acme");
    closeWith(d, form, "?OK");
  });
  const auto contacts = storedContacts();
  ASSERT_EQ(contacts.size(), 1u);
  // OK writes the whole record back, so a name cut short by its entry would be stored short.
  EXPECT_EQ(contacts[0].LastName.str(), longName);
  EXPECT_EQ(contacts[0].Company.str(), "Acme");
}

// Goes through the tabs of the list, the category pick, the locator, the clipboard and Copy. The
// three contacts are chosen so that the tabs do not all give the same order.
TEST_F(Contacts, ListColumnsOrdersAndCopy) {
  addContact("", "Lee", "Acme", "Work");
  addContact("Ann", "Kim", "", "Family");
  addContact("Bob", "Ray", "Zeta", "Work");
  addContactCategory("Family");
  addContactCategory("Work");
  ScriptedHost host;
  runScript([&](Driver& d) {
    WindowDriver list = startWindow(d, dialogs::makeBrowseContacts, "BrowseContacts");
    EXPECT_EQ(list.title(), "Contacts");
    // The list was started without a select request, so it offers nothing to pick.
    EXPECT_FALSE(list.shown("?Select"));
    ListDriver rows(d, list, "?Browse:1");
    EXPECT_EQ(rows.texts(1), (Texts{"Kim, Ann", "Lee (Acme)", "Ray, Bob (Zeta)"}));
    list.selectTab("First Name");
    // A blank first name sorts before "Ann", which puts Lee on top.
    EXPECT_EQ(rows.texts(1), (Texts{"Lee (Acme)", "Kim, Ann", "Ray, Bob (Zeta)"}));
    list.selectTab("Company");
    EXPECT_EQ(rows.texts(1), (Texts{"Kim, Ann", "Lee (Acme)", "Ray, Bob (Zeta)"}));
    EXPECT_FALSE(list.shown("?SelectCategory"));

    // Tab "Category": the contacts of the category picked.
    list.selectTab("Category");
    EXPECT_TRUE(list.shown("?SelectCategory"));
    list.press("?SelectCategory");
    WindowDriver picker = d.waitWindow("SelectContactCategories");
    ListDriver cats(d, picker, "?Browse:1");
    // The categories are listed by name, so row 2 is "Work", which leaves out Kim in "Family".
    cats.select(2);
    closeWith(d, picker, "?Select");
    EXPECT_EQ(rows.texts(1), (Texts{"Lee (Acme)", "Ray, Bob (Zeta)"}));

    // The locator entry.
    list.selectTab("Last Name");
    list.enter("?Locate", "L");
    // The rows are Kim, Lee, Ray by last name, and "L" leads to the second.
    EXPECT_EQ(rows.selected(), 2);

    rows.select(3);
    list.press("?CopyToClipboard");
    // The first two lines, "Ray" and "Bob" with their line breaks, are 5 + 5 = 10 characters.
    EXPECT_EQ(host.clipboardText().substr(0, 10), "Ray\r\nBob\r\n");

    // Copy: the form opens with the highlighted contact's fields as a new contact.
    rows.select(1);
    list.press("?Copy");
    WindowDriver form = d.waitWindow("UpdateContacts");
    EXPECT_EQ(form.title(), "New Contact");
    EXPECT_EQ(form.text("?C_:LastName"), "Kim");
    EXPECT_EQ(form.text("?C_:FirstName"), "Ann");
    closeWith(d, form, "?OK");
    // The copy has the same name and sorts beside the original.
    EXPECT_EQ(rows.texts(1), (Texts{"Kim, Ann", "Kim, Ann", "Lee (Acme)", "Ray, Bob (Zeta)"}));
    closeWindow(d, list);
  });
  const auto contacts = storedContacts();
  ASSERT_EQ(contacts.size(), 4u);
  // Element 1 is Kim, the second contact added, and element 3 is the copy, which must have a
  // number of its own.
  EXPECT_NE(contacts[3].ClientID, contacts[1].ClientID);
  EXPECT_EQ(contacts[3].ContactCategory.str(), "Family");
}

// "Name and Company" is made per row, and the view makes it too: a header click sorts by it both
// ways, and a filter on the column selects by it.
TEST_F(Contacts, NameAndCompanySortsAndFilters) {
  addContact("Ann", "Lee", "", "Work");
  addContact("", "Lee", "Acme", "Work");
  addContact("Bob", "Ray", "acme labs", "Work");
  addContact("Cy", "Abe", "", "Work");
  ScriptedHost host;
  runScript([&](Driver& d) {
    WindowDriver list = startWindow(d, dialogs::makeBrowseContacts, "BrowseContacts");
    ListDriver rows(d, list, "?Browse:1");
    rows.clickHeader(1);
    d.settle();
    // The order is that of the text made for the column, not of the last name alone: both Lees
    // begin alike, and the blank in "Lee (Acme)" sorts before the comma in "Lee, Ann".
    EXPECT_EQ(rows.texts(1), (Texts{"Abe, Cy", "Lee (Acme)", "Lee, Ann", "Ray, Bob (acme labs)"}));
    rows.clickHeader(1);
    d.settle();
    EXPECT_EQ(rows.texts(1), (Texts{"Ray, Bob (acme labs)", "Lee, Ann", "Lee (Acme)", "Abe, Cy"}));

    host.expectPopup("User Filter");
    rows.rightClickCellEdge(1, 1);  // the row's popup, for the cell's column
    WindowDriver filter = d.waitWindow("ExploreFilter");
    filter.choose("?Filter:Symbol", "Contains");
    filter.type("?Filter:Value", "ACME");
    filter.press("?Filter:Search");
    d.waitClosed(filter);
    d.settle();
    // The filter keeps "Acme" and "acme labs", and the descending order of the second click stays
    // in force.
    EXPECT_EQ(rows.texts(1), (Texts{"Ray, Bob (acme labs)", "Lee (Acme)"})) << "case ignored, in the column's order";
    closeWindow(d, list);
  });
}

// Checks three things in turn: a column sort on an ordinary tab, the same within a picked
// category, and the layout kept from one opening of the list to the next. The e-mail addresses run
// a to d in another order than the names, so a sort by them is easy to tell.
TEST_F(Contacts, ColumnsSortWithinTheCategoryTabAndTheLayoutIsKept) {
  addContact("", "Lee", "Acme", "Work", "c@x.org");
  addContact("Ann", "Kim", "", "Family", "b@x.org");
  addContact("Bob", "Ray", "Zeta", "Work", "a@x.org");
  addContact("Cy", "Abe", "", "Work", "d@x.org");
  addContactCategory("Family");
  addContactCategory("Work");
  auto headers = [](const ListDriver& rows) { return headerTexts(rows, 6); };
  const Texts designed{"Name and Company", "Category", "Business #", "Home #", "Fax #", "E-mail Address"};
  Texts moved;
  ScriptedHost host;
  runScript([&](Driver& d) {
    WindowDriver list = startWindow(d, dialogs::makeBrowseContacts, "BrowseContacts");
    ListDriver rows(d, list, "?Browse:1");
    ASSERT_EQ(headers(rows), designed);
    rows.clickHeader(6);
    d.settle();
    // By address: a is Ray, b Kim, c Lee and d Abe.
    EXPECT_EQ(rows.texts(1), (Texts{"Ray, Bob (Zeta)", "Kim, Ann", "Lee (Acme)", "Abe, Cy"}));
    host.expectPopup("Sort by default key");
    rows.rightClickHeader(6);
    d.settle();
    EXPECT_EQ(rows.texts(1), (Texts{"Abe, Cy", "Kim, Ann", "Lee (Acme)", "Ray, Bob (Zeta)"})) << "by last name again";

    // On tab "Category" a column sort keeps to the picked category, both ways.
    list.selectTab("Category");
    list.press("?SelectCategory");
    WindowDriver picker = d.waitWindow("SelectContactCategories");
    ListDriver cats(d, picker, "?Browse:1");
    cats.select(2);
    closeWith(d, picker, "?Select");
    rows.clickHeader(6);
    d.settle();
    // Kim's address b is left out, as she is in "Family"; a, c and d remain.
    EXPECT_EQ(rows.texts(1), (Texts{"Ray, Bob (Zeta)", "Lee (Acme)", "Abe, Cy"}));
    rows.clickHeader(6);
    d.settle();
    EXPECT_EQ(rows.texts(1), (Texts{"Abe, Cy", "Lee (Acme)", "Ray, Bob (Zeta)"}));
    // Another tab drops the column sort and its mark.
    list.selectTab("Company");
    // Abe and Kim have no company and come first. If the column sort had stayed, Ray or Abe would
    // lead by address.
    EXPECT_EQ(rows.texts(1), (Texts{"Abe, Cy", "Kim, Ann", "Lee (Acme)", "Ray, Bob (Zeta)"}));
    EXPECT_EQ(rows.propList(ui::PROPLIST::Header, 6), "E-mail Address");

    rows.dragHeader(6, 2);
    d.settle();
    // Kept outside the script, as the second opening of the list is compared with it.
    moved = headers(rows);
    EXPECT_NE(moved, designed);
    rows.clickHeader(2);  // sorted as it closes
    d.settle();
    closeWindow(d, list);
  });
  Texts sorted = moved;  // and the sort it was closed with
  // One click on the header marks the column with ">", and the moved column stands second, at
  // index 1.
  sorted[1] = ">" + sorted[1];
  expectLayoutKept(starting(dialogs::makeBrowseContacts, "BrowseContacts"), "?Browse:1", 6, sorted,
                   "the layout came back from POSITION.INI, sorted as it was closed",
                   [&](Driver& d, WindowDriver&, ListDriver& rows) {
                     rows.select(1);
                     rows.key(editors::ExploreBinding::kDefaultLayout);  // Alt+F12
                     d.settle();
                     // The default layout brings back the order of the columns and also takes away
                     // the sort mark.
                     EXPECT_EQ(headers(rows), designed);
                     // The row popup: the explorer's items, then the list's own.
                     host.expectPopup("");
                     rows.rightClick(1);
                     d.settle();
                     const std::vector<ui::PopupRequest> shown = host.popups();
                     ASSERT_FALSE(shown.empty());
                     Texts items;
                     for (const ui::PopupItem& i : shown.back().items) items.push_back(i.separator ? "-" : i.text);
                     // Needed before the last five items are taken; with fewer, the iterator would
                     // point before the start.
                     ASSERT_GE(items.size(), 5u);
                     EXPECT_EQ(Texts(items.end() - 5, items.end()),
                               (Texts{"-", "&Copy to Clipboard", "-", "Email...", "Cop&y"}));
                   });
  EXPECT_FALSE(host.pending());
}

TEST_F(Contacts, EmptyListDisablesCopyAndEmail) {
  ScriptedHost host;
  runScript([&](Driver& d) {
    WindowDriver list = startWindow(d, dialogs::makeBrowseContacts, "BrowseContacts");
    EXPECT_FALSE(list.enabled("?Copy"));
    ListDriver rows(d, list, "?Browse:1");
    // The popup's "Cop&y" follows the button; "Email..." is the list's own item.
    bool sawEmail = false;
    for (const ui::PopupItem& item : rows.popup()) {
      if (item.text != "Email...") continue;
      sawEmail = true;
      EXPECT_FALSE(item.enabled);
    }
    // Without this the loop would pass on a popup that has no such item.
    EXPECT_TRUE(sawEmail);
    closeWindow(d, list);
  });
}

// The report depends on the tab, and the program is started from the folder in EXEPATH. The failed
// start at the end uses the tab chosen last.
TEST_F(Contacts, PrintStartsTheReportOfTheTabFromTheProgramFolder) {
  addContact("Ann", "Lee", "");
  files::EXEPATH = "/opt/orvane";
  ScriptedHost host;
  runScript([&](Driver& d) {
    WindowDriver list = startWindow(d, dialogs::makeBrowseContacts, "BrowseContacts");
    for (const char* tab : {"Last Name", "First Name", "Company", "Email"}) {
      list.selectTab(tab);
      list.press("?Print");
    }
    // A result other than 0 counts as a failed start and brings up the message.
    failStart = 2;
    host.expectMessage("Unable to start the report program ov_rpts.", ui::BUTTON::Ok);
    list.press("?Print");
    EXPECT_FALSE(host.pending());
    closeWindow(d, list);
  });
  // Five lines for four tabs: the failed start is recorded too, so the report of the Email tab,
  // which is the one within category, appears twice.
  EXPECT_EQ(started, (Texts{"/opt/orvane/OV_RPTS.EXE ?ReportsContactsByName",
                            "/opt/orvane/OV_RPTS.EXE ?ReportsContactsByFirstName",
                            "/opt/orvane/OV_RPTS.EXE ?ReportsContactsByCompany",
                            "/opt/orvane/OV_RPTS.EXE ?ReportsContactsWithinCategory",
                            "/opt/orvane/OV_RPTS.EXE ?ReportsContactsWithinCategory"}));
}

// An ordinary start finds the open list and brings it back, while a call with a select request
// must open a window of its own, since its caller waits for a choice.
TEST_F(Contacts, ASecondListBringsTheFirstForwardAPickerAlwaysOpensAndEmailWritesToTheContact) {
  addContact("Ann", "Lee", "", "", "ann@example.org");
  ScriptedHost host;
  runScript([&](Driver& d) {
    WindowDriver first = startWindow(d, dialogs::makeBrowseContacts, "BrowseContacts");
    // Iconized first, so that bringing the list forward shows as a change that can be checked.
    first.with([](ui::Window& w) { w.setProp(0, ui::Prop::Iconize, 1); });
    d.start(dialogs::makeBrowseContacts);
    d.settle();
    first.with([](ui::Window& w) { EXPECT_EQ(w.propInt(0, ui::Prop::Iconize), 0) << "restored"; });
    int opened = 0;
    d.gui([&] { opened = static_cast<int>(scheduler::OpenWindowList().size()); });
    // One entry means that the second start opened no list beside the first.
    EXPECT_EQ(opened, 1);

    int response = 0;
    d.later([&] {
      files::GLOBALREQUEST = ui::SelectRecord;
      response = dialogs::BrowseContacts();
    });
    WindowDriver picker = d.waitWindow("BrowseContacts");
    EXPECT_NE(picker.handle(), first.handle());
    EXPECT_TRUE(picker.shown("?Select"));
    closeWith(d, picker, "?Select");
    EXPECT_EQ(response, ui::RequestCompleted);
    // The picked contact is left in the global record, which is where the caller of the picker
    // finds it.
    d.gui([] { EXPECT_EQ(files::C_.LastName.str(), "Lee"); });

    // "Email..." writes a new message to the highlighted contact.
    first.post(1545);
    WindowDriver message = d.waitWindow("UpdateMessages");
    EXPECT_EQ(message.title(), "New E-mail Message");
    EXPECT_EQ(message.text("?M_:EmailTo"), "ann@example.org");
    // The name goes first name first here, unlike in the list's own column.
    EXPECT_EQ(message.text("?M_:EmailToName"), "Ann Lee");
    closeWith(d, message, "?Cancel");
    closeWindow(d, first);
  });
}

// The commands depend on which windows are registered, so the test first takes four of them out
// and then lets registerWindows put them back.
TEST_F(Contacts, FrameCommandsAvailableOnceRegistered) {
  namespace C = scheduler::Command;
  const int commands[] = {C::Contacts, C::NewContact, C::Messages, C::ContactCategories};
  // Registering a name with an empty entry replaces what an earlier registration in the same
  // process may have left, so the result does not depend on the order of the tests.
  for (const char* name : {"BrowseContacts", "UpdateContacts", "BrowseMessages", "BrowseContactCategories2Pane"})
    scheduler::registerProgramWindow(name, {});
  for (int command : commands) EXPECT_FALSE(scheduler::CommandAvailable(command));
  dialogs::registerWindows();
  for (int command : commands) EXPECT_TRUE(scheduler::CommandAvailable(command));
  ScriptedHost host;
  runScript([&](Driver& d) {
    // Run without a request, which is what leads to the wizard checked below.
    d.gui([] { EXPECT_TRUE(scheduler::RunCommand(C::NewContact, {})); });
    WindowDriver form = d.waitWindow("UpdateContacts");
    EXPECT_TRUE(form.shown("?Next")) << "the frame opens the wizard";
    closeWith(d, form, "?Cancel");
  });
}

}  // namespace
