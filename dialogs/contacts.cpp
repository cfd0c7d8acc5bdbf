/*
 * Runs the contact list and the form that adds, changes, shows or deletes one contact. The list
 * reads contacts in the order of its current tab or of a sorted column and opens the form through
 * CallForm; both work on the shared C_ buffer, and the request travels in GLOBALREQUEST. The
 * form's details live in a file of their own and are written as they are edited, so a new contact
 * needs its number before the form opens, and its details are removed again when it is not stored.
 * A reminder asked for in the form becomes a schedule task once the contact has been stored.
 * Several helpers borrow other shared record buffers and put them back afterwards.
 */
#include "dialogs/contacts.h"

#include <cstddef>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "datalib/config.h"
#include "datalib/files.h"
#include "datalib/globals.h"
#include "datalib/records.h"
#include "datalib/requests.h"
#include "datalib/startup.h"
#include "dialogs/contact_categories.h"
#include "dialogs/contact_text.h"
#include "dialogs/messages.h"
#include "editors/calendar.h"
#include "editors/explore_binding.h"
#include "editors/item_sequence.h"
#include "platform/files/view_manager.h"
#include "platform/rt/date_time.h"
#include "platform/rt/expr.h"
#include "platform/rt/process.h"
#include "datalib/prepare_script_record.h"
#include "platform/rt/queue.h"
#include "platform/rt/text.h"
#include "platform/ui/browse_class.h"
#include "platform/ui/event.h"
#include "platform/ui/host.h"
#include "platform/ui/list_control.h"
#include "platform/ui/locator_class.h"
#include "platform/files/transaction_owner.h"
#include "platform/ui/others_change.h"
#include "platform/ui/prop.h"
#include "platform/ui/query_class.h"
#include "platform/ui/runtime.h"
#include "scheduler/main_frame.h"
#include "scheduler/services.h"
#include "scheduler/window_utils.h"
#include "winclasses/qv_mouse_wheel_class.h"
#include "winclasses/entry_completion_class.h"
#include "winclasses/form_wizard_class.h"
#include "winclasses/record_window.h"

namespace ov::dialogs {

namespace {

using files::C_;
using files::CC;
using files::CDT;
using files::SCH;

constexpr int kReminderDays = 10;
constexpr const char* kReminderText = "Contact:";
constexpr const char* kReminderTaskType = "Display Message";
// The popup item "Email" posts this number and TakeWindowEvent answers it, so both must use the
// same one.
constexpr int kEmailEvent = 1545;

// The contact written last, which the history key brings back.
files::ContactRec lastContact;

// Posts EVENT:RefreshAll to the threads that show tasks and to the frame.
void refreshTaskViews() {
  scheduler::BroadcastRefresh();
  // An installed service does the posting when there is one; otherwise the runtime does. The event
  // goes to the frame's thread either way.
  if (scheduler::services().post)
    scheduler::services().post(scheduler::kEventRefreshAll, scheduler::kFrameThread);
  else
    ui::POST(scheduler::kEventRefreshAll, 0, scheduler::kFrameThread);
}

// ---- the form's details list --------------------------------------------------------------------

struct DetailRow {
  // The list shows the label and the value as its two columns. Sequence is carried along unseen,
  // so that dropDetail and showMoved can tell which stored detail a row stands for.
  rt::String<30> DataLabel;
  rt::String<90> DataValue;
  int32_t Sequence = 0;
  int32_t ClientID = 0;
};
// The names are those of the file's fields, which lets declareDetails pass each one as both the
// source and the target of AddField.
const winclasses::RowDesc<DetailRow> kDetailRow("ContactDetailRow", {
    {"CDT:DataLabel", &DetailRow::DataLabel},
    {"CDT:DataValue", &DetailRow::DataValue},
    {"CDT:Sequence", &DetailRow::Sequence},
    {"CDT:ClientID", &DetailRow::ClientID},
});

// The labels of the contact that owns the physically last detail record, in that contact's
// order; none when there are no details.
std::vector<std::string> seedLabels() {
  // Works in two passes: the first reads the file to its end and remembers the owner of the last
  // record met, the second reads that owner's details by key. The first pass touches every detail
  // on file, so its cost grows with the file.
  std::vector<std::string> labels;
  // Reading moves records through the shared CDT buffer, so its contents are kept here and given
  // back at the end.
  const files::ContactDetailRec keep = CDT;
  int32_t owner = 0;
  bool any = false;
  rt::Err err = files::CONTACTDETAILS.set();
  while (err == rt::Err::None && (err = files::CONTACTDETAILS.next()) == rt::Err::None) {
    owner = CDT.ClientID;
    any = true;
  }
  if (any) {
    // The number with sequence 0 places the keyed read ahead of the owner's first detail. The loop
    // then ends at the first record of another contact, at the end of the file or on an error.
    CDT.ClientID = owner;
    CDT.Sequence = 0;
    err = files::CONTACTDETAILS.setFrom(files::CDT_K_Contact);
    while (err == rt::Err::None && (err = files::CONTACTDETAILS.next()) == rt::Err::None && CDT.ClientID == owner)
      labels.push_back(CDT.DataLabel.str());
  }
  CDT = keep;
  return labels;
}

// Removes every detail of contact `client` (the details of a new contact that was not stored).
void deleteDetails(int32_t client) {
  const files::ContactDetailRec keep = CDT;
  // Each round positions afresh and takes the first detail still left, so nothing depends on
  // reading on from a record just deleted. A failed delete must end the loop, or the next round
  // would find the same record again without end.
  for (;;) {
    CDT.ClientID = client;
    CDT.Sequence = 0;
    if (files::CONTACTDETAILS.setFrom(files::CDT_K_Contact) != rt::Err::None) break;
    if (files::CONTACTDETAILS.next() != rt::Err::None || CDT.ClientID != client) break;
    if (files::Access_CONTACTDETAILS.Delete() != rt::Err::None) break;
  }
  CDT = keep;
}

// ---- the form -----------------------------------------------------------------------------------

class UpdateContactsForm : public winclasses::RecordForm {
 public:
  UpdateContactsForm() : RecordForm("UpdateContacts", files::Relate_CONTACT), m_detailView(files::Access_CONTACTDETAILS) {}

  // Settles the request and the record first, then declares the pages and buttons, opens the
  // window, and last attaches the helpers that work on those controls: the wizard steps, the
  // required fields, the completion and the tabs. A failure before the window is declared is
  // answered with Fatal.
  ui::Level Init() override {
    // Called with no request, the form is the new-contact wizard.
    m_wizard = files::GLOBALREQUEST == 0;
    // InsertRecord is what the form assumes when no request was given. The test for the wizard
    // stands before this call because it needs GLOBALREQUEST as the caller left it.
    TakeFormRequest(ui::InsertRecord);
    HistoryKey = winclasses::kHistoryKey;
    // Typed categories are looked up and completed from their file.
    if (!OpenRelations({&files::Relate_CONTACT, &files::Relate_CONTACTCATEGORIES})) return ui::Level::Fatal;
    if (Request == ui::InsertRecord) {
      // A number already reserved for the contact is kept and used; otherwise the record is primed
      // here. Either way C_.ClientID must be settled before the details below, which are stored
      // under it.
      if (!files::Access_CONTACT.hasReservation() && PrimeInsert() != rt::Err::None) return ui::Level::Fatal;
      // From here until TakeCompleted clears it, a nonzero m_newClient means that details may be
      // on file for a contact that is not stored yet. Cancelling and KillParts both go by it.
      m_newClient = C_.ClientID;
      // The blank details are stored as the form opens. While another window holds its change of
      // many records open they would go into it, and be gone when it is undone while the list
      // still showed them: the contact starts without them then.
      for (const std::string& label : db::loggedOutByOther() ? std::vector<std::string>{} : seedLabels()) {
        // A failure ends the copying without a message: the form still opens, with the labels
        // stored so far.
        if (files::Access_CONTACTDETAILS.PrimeRecord() != rt::Err::None) break;
        CDT.ClientID = m_newClient;
        // Just the label is taken over from the other contact; its value is not copied.
        CDT.DataLabel = label;
        if (files::Access_CONTACTDETAILS.Insert() != rt::Err::None) break;
      }
    }
    // Comes before the pages are declared and before showReminderPage, which reads the flag this
    // sets. The wizard therefore opens with its Schedule page present and filled in.
    if (m_wizard) requestReminder();

    ui::Window& w = Place(340, 200, 331, 180);
    m_sheet = w.sheet("?CurrentTab").at(4, 4, 332, 170).feq();
    declareBasic(w);
    declareDetails(w);
    declareNotes(w);
    declareSchedule(w);
    m_reminderButton = w.button("?ScheduleReminder", "").at(4, 180, 20, 14).icon("0msgwz2.ico")
                           .tip("Schedule a message for this contact.").feq();
    m_back = w.button("?Back", "&Back").at(146, 180, 45, 14).feq();
    m_next = w.button("?Next", "&Next").at(194, 180, 45, 14).feq();
    OkControl = w.button("?OK", "&OK").setDefault().at(242, 180, 45, 14).icon("OK.ICO").feq();
    CancelControl = w.button("?Cancel", "Cancel").at(290, 180, 45, 14).icon("CANCEL.ICO").feq();
    addHistoryFields();
    w.setTitle(FormTitle("Contact"));
    // Done before Open, so a form without a reminder does not come up with the Schedule page
    // showing.
    showReminderPage();
    Open();

    m_steps.Init(m_sheet, m_back, m_next, OkControl, CancelControl, true, false, false, m_wizard ? 1 : 2);
    if (m_wizard) {
      // The hints were declared hidden on their pages; the wizard is the one case that shows them.
      for (int feq : m_wizardLines) w.setProp(feq, ui::Prop::Hide, 0);
      w.setProp(m_insertDetail, ui::Prop::Text, "New");
      // "None" matches no field name in contactPhoneText, so such a contact's phone text gives
      // both the business and the home number. The display below brings the value to the screen.
      C_.DefaultContact = "None";
      // The wizard has asked for its reminder already. Pressing the button would run
      // requestReminder again and overwrite the date, time and text with the starting values.
      w.setProp(m_reminderButton, ui::Prop::Hide, 1);
      w.display();
    }
    FormOpened();
    // These fields are what Next checks through Required.Incomplete. The date and time are
    // registered even without a reminder; showReminderPage hides their controls until one is asked
    // for.
    Required.AddField(m_lastName, "C_:LastName", "Last Name", "", "Last Name", true);
    Required.AddField(m_date, "LOC:Date", "Next Date to Perform Task", "", "Next Date to Perform Task", true);
    Required.AddField(m_time, "LOC:Time", "Next Time to Perform Task", "", "Next Time to Perform Task", true);
    // Ties the category entry to the category file: what is typed in C_ is completed from
    // CC.ContactCategory, read through the file's key.
    m_completion.Init(C_.ContactCategory, m_category, CC.ContactCategory, false, files::Access_CONTACTCATEGORIES,
                      files::CC_KeyContactCategories);
    InitTabs();
    m_wheel.Init();
    return ui::Level::Benign;
  }

  ui::Level TakeEvent() override {
    if (window().isOpen()) m_completion.TakeEvent();
    return ui::WindowManager::TakeEvent();
  }

  ui::Level TakeFieldEvent() override {
    // The drop is acted on here and the event still goes on to the window manager.
    if (ui::FIELD() == m_detailList && ui::EVENT() == ui::EVENT::Drop) dropDetail();
    return ui::WindowManager::TakeFieldEvent();
  }

  ui::Level TakeNewSelection() override {
    if (ui::FIELD() == m_sheet) {
      // The details list is shown just on its own page, so this gives it the focus when that page
      // has been chosen.
      if (window().isShown(m_detailList)) ui::SELECT(m_detailList);
      Tabs.ColourTabs();
      // Stands last so that it wins over the list: a read-only form keeps the focus on Cancel
      // whichever page is chosen.
      if (ReadOnly()) ui::SELECT(CancelControl);
    }
    return ui::WindowManager::TakeNewSelection();
  }

  // The order of the tests matters. Cancel is held back first, while another window's change is
  // open. A typed category is checked when its entry is accepted by itself, not in the pass that
  // accepts all the controls. That pass then goes straight to the window manager, so none of the
  // button actions below can run in the middle of it.
  ui::Level TakeAccepted() override {
    const int feq = ui::ACCEPTED();
    if (feq == CancelControl && keepsDetailsForOthersChange()) return ui::Level::Notify;
    if (feq == m_category && !isAcceptAllPass() && Editing()) {
      // A category that is not on file and was not replaced through the picker puts the focus back
      // on the entry.
      if (!acceptCategory()) {
        ui::SELECT(m_category);
        return ui::Level::Notify;
      }
      // The picker may have replaced the typed category, so the entry has to be drawn again.
      window().display();
      return ui::Level::Notify;
    }
    if (isAcceptAllPass()) return ui::WindowManager::TakeAccepted();
    if (feq == m_categoryLookup) {
      // Takes what stands on the screen into the record first; pickCategory starts from
      // C_.ContactCategory and would otherwise work from an older value.
      Update();
      pickCategory();
      return ui::Level::Notify;
    }
    if (feq == m_reminderButton) {
      Update();
      // Fills in the starting date, time and text before the page is shown, so that the display
      // below draws them. The button is then hidden, since a second press would put the starting
      // values back over what was entered.
      requestReminder();
      showReminderPage();
      window().setProp(m_reminderLine, ui::Prop::Hide, 1);
      window().setProp(m_reminderButton, ui::Prop::Hide, 1);
      window().display();
      if (ReadOnly()) StyleReadOnly();
      return ui::Level::Notify;
    }
    if (feq == m_dateLookup) {
      Update();
      m_dateValue = editors::Calendar(m_dateValue, "None", "Select Starting Date");
      window().display(m_date);
      return ui::Level::Notify;
    }
    if (feq == m_back) {
      // Back moves without checking the page being left, so a half-filled page does not hold the
      // user there. Next below does check.
      m_steps.TakeAccepted();
      showWizardPage();
      return ui::Level::Notify;
    }
    if (feq == m_next) {
      if (!UpdateOrExplain()) return ui::Level::Notify;
      if (Required.Incomplete(true)) {
        // The page showing the incomplete field need not be the one the wizard last counted. Its
        // number is read back from the sheet, so that the steps go on from the page in view.
        m_steps.CURTABNUM = static_cast<int32_t>(window().propInt(m_sheet, ui::Prop::Selected));
        m_steps.TakeNewSelection();
        return ui::Level::Notify;
      }
      m_steps.TakeAccepted();
      showWizardPage();
      return ui::Level::Notify;
    }
    if (feq == m_up || feq == m_top || feq == m_down || feq == m_bottom) {
      moveDetail(feq);
      return ui::Level::Notify;
    }
    return RecordForm::TakeAccepted();
  }

  // The base class finishes the record first. What depends on the contact being stored follows,
  // and only on a completed answer; a delete skips all of it. After a cancel m_newClient stays
  // set, which is how KillParts knows that details must go.
  ui::Level TakeCompleted() override {
    const ui::Level rv = ui::WindowManager::TakeCompleted();
    if (Response == ui::RequestCompleted && !Deleting()) {
      m_newClient = 0;  // the details now belong to the stored contact
      lastContact = C_;
      // Written after the store because the task's message carries the contact's number, which
      // should belong to a contact that exists.
      if (m_reminder) writeReminderTask();
    }
    return rv;
  }

  // Esc and the close box cancel as the Cancel button does (the program closing down is not asked).
  ui::Level TakeCloseEvent() override {
    // A form that already has its answer is past cancelling, so the question is put only while
    // Response is still 0.
    if (ui::EVENT() == ui::EVENT::CloseWindow && Response == 0 && keepsDetailsForOthersChange())
      return ui::Level::Notify;
    return RecordForm::TakeCloseEvent();
  }

  // m_newClient is set by an insert alone and cleared once the contact is stored, so closing a
  // form opened to change, view or delete a contact does not reach deleteDetails.
  void KillParts() override {
    // The details given to a new contact that was not stored would pass to the next contact
    // that is given its number.
    if (m_newClient != 0 && Response != ui::RequestCompleted) deleteDetails(m_newClient);
    m_wheel.Kill();
    m_steps.Kill();
    m_completion.Kill();
  }

 private:
  // Cancelling a new contact removes its details. Into another window's change of many records
  // (Reschedule All) the removal would be undone with that change, and the details left to the
  // next contact given the number: the box says so and the form stays open, to be cancelled once
  // that change has ended.
  bool keepsDetailsForOthersChange() { return m_newClient != 0 && ui::refuseStoreWhileOthersChangeOpen(); }

  // Viewing or deleting: the form shows the contact read-only, its details included.
  void StyleReadOnly() override {
    // This is the visible half of the rule. declareDetails also leaves New, Edit and Delete
    // unconnected to the list, and moveDetail and dropDetail turn back by themselves when the form
    // is read-only.
    RecordForm::StyleReadOnly();
    for (int feq : {m_insertDetail, m_changeDetail, m_deleteDetail, m_up, m_top, m_down, m_bottom})
      window().setProp(feq, ui::Prop::Disable, 1);
  }

  // The order of the pushes into m_history is part of the code: addHistoryFields finds the entries
  // by index. 0 is the first name, 1 the company, 2 to 4 the address lines, 5 the postal code, 6
  // to 9 the phone numbers, 10 the category, 11 the default contact, 12 the e-mail address and 13
  // the web site. The last name is kept apart in m_lastName.
  void declareBasic(ui::Window& w) {
    const int tab = w.tab("?Tab:Basic", "Basic", m_sheet).feq();
    m_wizardLines.push_back(
        w.string("?BasicHint", "Enter basic information for this contact.").at(10, 20, 300, 10).hidden().on(tab).feq());
    // The entries take the whole width of their fields, so a longer value stored by another
    // program is shown whole and kept when the form writes the record back.
    w.prompt("?C_:LastName:Prompt", "&Last Name:").at(10, 32, 50, 10).on(tab);
    m_lastName = w.entry("?C_:LastName", "@s40").at(64, 30, 100, 12).tip("Last Name").required().use(C_.LastName).on(tab).feq();
    w.prompt("?C_:FirstName:Prompt", "First &Name:").at(170, 32, 44, 10).on(tab);
    m_history.push_back(w.entry("?C_:FirstName", "@s20").at(216, 30, 110, 12).tip("First Name").use(C_.FirstName).on(tab).feq());
    w.prompt("?C_:Company:Prompt", "&Company:").at(10, 46, 50, 10).on(tab);
    m_history.push_back(w.entry("?C_:Company", "@s40").at(64, 44, 262, 12).tip("Company").use(C_.Company).on(tab).feq());
    w.prompt("?C_:AddressLine1:Prompt", "Addres&s:").at(10, 60, 50, 10).on(tab);
    m_history.push_back(w.entry("?C_:AddressLine1", "@s40").at(64, 58, 150, 12).tip("Enter up to 40 characters").use(C_.AddressLine1).on(tab).feq());
    m_history.push_back(w.entry("?C_:AddressLine2", "@s40").at(64, 72, 150, 12).tip("Enter up to 40 characters").use(C_.AddressLine2).on(tab).feq());
    m_history.push_back(w.entry("?C_:AddressLine3", "@s40").at(64, 86, 150, 12).tip("Enter up to 40 characters").use(C_.AddressLine3).on(tab).feq());
    w.prompt("?C_:PostalCode:Prompt", "&Postal Code:").at(10, 102, 50, 10).on(tab);
    m_history.push_back(w.entry("?C_:PostalCode", "@s10").at(64, 100, 60, 12).tip("Postal Code").use(C_.PostalCode).on(tab).feq());
    w.group("?PhoneGroup", "Phone Numbers").at(220, 56, 108, 66).on(tab);
    // A phone number's entry at `y` in the group, its prompt to the left of it.
    const auto phone = [&](const std::string& name, std::string_view prompt, int y, std::string_view tip,
                           ui::Binding value) {
      w.prompt(name + ":Prompt", prompt).at(224, y + 2, 30, 10).on(tab);
      m_history.push_back(w.entry(name, "@s20").at(256, y, 68, 12).tip(tip).use(value).on(tab).feq());
    };
    // The four calls also fix places 6 to 9 of m_history, so their order may not be changed on its
    // own.
    phone("?C_:WorkDayPhone", "&Business:", 64, "Business Phone", C_.WorkDayPhone);
    phone("?C_:HomeEveningPhone", "&Home:", 78, "Home Phone", C_.HomeEveningPhone);
    phone("?C_:OtherPhone", "O&ther:", 92, "Other Phone Number", C_.OtherPhone);
    phone("?C_:Fax", "&Fax:", 106, "Fax Number", C_.Fax);
    w.prompt("?C_:ContactCategory:Prompt", "Cate&gory:").at(10, 118, 50, 10).on(tab);
    m_category = w.entry("?C_:ContactCategory", "@s20").at(64, 116, 80, 12).tip("Contact Category").use(C_.ContactCategory).on(tab).feq();
    m_history.push_back(m_category);
    // A lookup button without a tip of its own is named after the entry it serves.
    m_categoryLookup = w.button("?CallLookup", "...").at(146, 116, 14, 12).tip("Select Contact Category").on(tab).feq();
    w.prompt("?C_:DefaultContact:Prompt", "&Default #:").at(224, 126, 30, 10).on(tab);
    // The choices are stored as they are written here and compared letter for letter in
    // contactPhoneText; a word changed in one place has to be changed in the other.
    m_history.push_back(w.dropList("?C_:DefaultContact", "None|Business|Home|Fax|E-mail|Other").at(256, 124, 68, 12)
                            .tip("Default contact field").use(C_.DefaultContact).on(tab).feq());
    w.group("?InternetGroup", "Internet").at(6, 134, 322, 34).on(tab);
    w.prompt("?C_:Email:Prompt", "&E-mail:").at(10, 144, 50, 10).on(tab);
    m_history.push_back(w.entry("?C_:Email", "@s80").at(64, 142, 260, 12).tip("E-mail Address").use(C_.Email).on(tab).feq());
    w.prompt("?C_:WebSite:Prompt", "&Web Site:").at(10, 156, 50, 10).on(tab);
    m_history.push_back(w.entry("?C_:WebSite", "@s90").at(64, 154, 260, 12).tip("Web Site (URL)").use(C_.WebSite).on(tab).feq());
  }

  void declareDetails(ui::Window& w) {
    const int tab = w.tab("?Tab:Details", "Details", m_sheet).feq();
    m_wizardLines.push_back(w.string("?DetailsHint", "Enter any custom information for this contact.")
                                .at(10, 20, 300, 10).hidden().on(tab).feq());
    w.string("?DetailsCaption", "Custom Information:").at(10, 32, 100, 10).on(tab);
    m_detailList = w.add<ui::ListControl>(0, "?List")
                       .from(m_detailQueue, kDetailRow)
                       .format("120L(2)|M~Label~@s30@200L(2)|M~Value~@s90@")
                       .at(10, 44, 290, 104)
                       .on(tab)
                       .feq();
    // Rows are dragged within this one list; TakeFieldEvent hands the drop to dropDetail.
    w.setProp(m_detailList, ui::Prop::DragId, "ContactDetail");
    m_details.Init(m_detailList, m_detailView, *this, &files::Relate_CONTACTDETAILS);
    m_details.AddSortOrder(&m_detailStep, files::CDT_K_Contact);
    // The range follows C_.ClientID, which Init has settled by now even for a new contact. Without
    // it the list would show the details of all contacts.
    m_details.AddRange("CDT:ClientID", C_.ClientID);
    const rt::RecordDesc& detailRow = kDetailRow;
    for (const rt::FieldDesc& f : detailRow.fields) m_details.AddField(f.name, f.name);
    // Columns 1 and 2 are the label and the value, in the order of the format string above; both
    // are edited in the list itself.
    m_details.AddEditControl(1);
    m_details.AddEditControl(2);
    m_up = w.button("?MoveUp", "").at(304, 44, 20, 14).icon("QVMOVEUP.ICO").tip("Move record up one").on(tab).feq();
    m_top = w.button("?MoveTop", "").at(304, 60, 20, 14).icon("QVMOVEBG.ICO").tip("Move record to the top").on(tab).feq();
    m_down = w.button("?MoveDown", "").at(304, 76, 20, 14).icon("QVMOVEDN.ICO").tip("Move record down one").on(tab).feq();
    m_bottom = w.button("?MoveBottom", "").at(304, 92, 20, 14).icon("QVMOVEND.ICO").tip("Move record to the bottom").on(tab).feq();
    m_insertDetail = w.button("?Insert", "&New").at(160, 152, 45, 14).on(tab).feq();
    m_changeDetail = w.button("?Change", "&Edit").at(208, 152, 45, 14).on(tab).feq();
    m_deleteDetail = w.button("?Delete", "&Delete").at(256, 152, 45, 14).on(tab).feq();
    // Details are written as they are edited, so a form that only shows the contact leaves them
    // alone: their buttons and keys do nothing there.
    if (Editing()) {
      m_details.InsertControl = m_insertDetail;
      m_details.ChangeControl = m_changeDetail;
      m_details.DeleteControl = m_deleteDetail;
    }
    AddItem(m_details);
  }

  void declareNotes(ui::Window& w) {
    const int tab = w.tab("?Tab:Notes", "Notes", m_sheet).feq();
    m_wizardLines.push_back(
        w.string("?NotesHint", "Enter any notes for this contact.").at(10, 20, 300, 10).hidden().on(tab).feq());
    // The limit comes from the file's own description of the field, so the box follows if the
    // width of Notes changes there.
    m_notes = w.textBox("?C_:Notes").at(10, 32, 316, 134).use({C_.Notes, files::Desc_CONTACT.find("Notes")->width}).on(tab).feq();
  }

  void declareSchedule(ui::Window& w) {
    // Kept in a member because showReminderPage hides and shows this page after it has been
    // declared.
    m_scheduleTab = w.tab("?Tab:Schedule", "Schedule", m_sheet).feq();
    const int tab = m_scheduleTab;
    m_reminderLine = w.string("?ScheduleHint", "Enter the date and time of the reminder, and the reminder text.")
                         .at(10, 20, 300, 10).on(tab).feq();
    w.prompt("?LOC:Date:Prompt", "&Date:").at(10, 36, 40, 10).on(tab);
    m_date = w.spin("?LOC:Date", datePicture()).at(54, 34, 70, 12).tip("Next Date to Perform Task").required()
                 .use(m_dateValue).on(tab).feq();
    m_dateLookup = w.button("?DateLookup", "...").at(126, 34, 14, 12).on(tab).feq();
    w.prompt("?LOC:Time:Prompt", "&Time:").at(150, 36, 30, 10).on(tab);
    m_time = w.spin("?LOC:Time", timePicture()).at(182, 34, 60, 12).tip("Next Time to Perform Task").required()
                 .use(m_timeValue).on(tab).feq();
    w.prompt("?LOC:Message:Prompt", "&Message:").at(10, 52, 40, 10).on(tab);
    w.textBox("?LOC:Message").at(54, 50, 272, 96).use({m_reminderText, contactReminderTextRoom()}).on(tab);
    w.string("?ScheduleNote", "Note: The name and phone number will automatically be added to the end of the message.")
        .at(10, 152, 316, 10).on(tab);
  }

  static std::string datePicture() {
    // The setting is stored without its leading sign: "d2" becomes "@d2". A blank setting falls
    // back to that same picture.
    return "@" + std::string(files::FORMAT.DATE.isBlank() ? "d2" : files::FORMAT.DATE.clipped());
  }
  static std::string timePicture() {
    return "@" + std::string(files::FORMAT.TIME.isBlank() ? "t7" : files::FORMAT.TIME.clipped());
  }

  // The pairs go by the order in which declareBasic filled m_history; an entry pushed in the
  // middle there shifts every later index here. Each function copies a single field, so the others
  // stay as typed. lastContact lies outside the form and is filled by TakeCompleted, so it carries
  // over from one opening of the form to the next.
  void addHistoryFields() {
    AddHistoryField(m_lastName, [] { C_.LastName = lastContact.LastName; });
    AddHistoryField(m_history[0], [] { C_.FirstName = lastContact.FirstName; });
    AddHistoryField(m_history[1], [] { C_.Company = lastContact.Company; });
    AddHistoryField(m_history[2], [] { C_.AddressLine1 = lastContact.AddressLine1; });
    AddHistoryField(m_history[3], [] { C_.AddressLine2 = lastContact.AddressLine2; });
    AddHistoryField(m_history[4], [] { C_.AddressLine3 = lastContact.AddressLine3; });
    AddHistoryField(m_history[5], [] { C_.PostalCode = lastContact.PostalCode; });
    AddHistoryField(m_history[6], [] { C_.WorkDayPhone = lastContact.WorkDayPhone; });
    AddHistoryField(m_history[7], [] { C_.HomeEveningPhone = lastContact.HomeEveningPhone; });
    AddHistoryField(m_history[8], [] { C_.OtherPhone = lastContact.OtherPhone; });
    AddHistoryField(m_history[9], [] { C_.Fax = lastContact.Fax; });
    AddHistoryField(m_history[10], [] { C_.ContactCategory = lastContact.ContactCategory; });
    AddHistoryField(m_history[11], [] { C_.DefaultContact = lastContact.DefaultContact; });
    AddHistoryField(m_history[12], [] { C_.Email = lastContact.Email; });
    AddHistoryField(m_history[13], [] { C_.WebSite = lastContact.WebSite; });
    AddHistoryField(m_notes, [] { C_.Notes = lastContact.Notes; });
  }

  void requestReminder() {
    m_reminder = true;
    // The time is cut back to the hour, so at 14:35 it starts as 14:00. With the date ten days
    // ahead that is still a time to come.
    m_dateValue = rt::TODAY() + kReminderDays;
    m_timeValue = reminderHour(rt::CLOCK());
    m_reminderText = kReminderText;
  }

  // The reminder's page is there only once a reminder is asked for; until then its date and time
  // are not required either.
  void showReminderPage() {
    // m_reminder decides both ways, so the same call serves the opening form, where the page is
    // mostly to be hidden, and the reminder button, which brings it in.
    window().setProp(m_scheduleTab, ui::Prop::Hide, m_reminder ? 0 : 1);
    for (int feq : {m_date, m_time}) window().setProp(feq, ui::Prop::Hide, m_reminder ? 0 : 1);
  }

  void showWizardPage() {
    // Cancel belongs to no page, so the focus rests outside the sheet while the pages change.
    // m_steps has already moved CURTABNUM; the sheet is now brought to that number.
    window().select(CancelControl);
    window().setProp(m_sheet, ui::Prop::Selected, m_steps.CURTABNUM);
  }

  // The category typed: a stored one (or none) is taken; another opens the picker, whose choice
  // replaces it. False when the picker was cancelled.
  bool acceptCategory() {
    // The entry's text must be in C_ before it is compared with the file.
    Update();
    if (C_.ContactCategory.isBlank()) return true;
    CC.ContactCategory = C_.ContactCategory;
    // The lookup goes by the key on the value just put in CC. Both this and the picker leave their
    // record in CC, so a caller that needs the old contents has to keep them, as CallForm does.
    if (files::CONTACTCATEGORIES.get(files::CC_KeyContactCategories) == rt::Err::None) return true;
    files::GLOBALREQUEST = ui::SelectRecord;
    if (SelectContactCategories() != ui::RequestCompleted) return false;
    C_.ContactCategory = CC.ContactCategory;
    return true;
  }

  void pickCategory() {
    // The current category is put in CC before the picker is opened, and the picker leaves its
    // choice in the same buffer. C_ changes only on a completed answer.
    CC.ContactCategory = C_.ContactCategory;
    files::GLOBALREQUEST = ui::SelectRecord;
    if (SelectContactCategories() == ui::RequestCompleted) {
      C_.ContactCategory = CC.ContactCategory;
      window().display(m_category);
      // After a choice the focus moves on to the default contact; after a cancel it returns to the
      // lookup button.
      ui::SELECT(window().feq("?C_:DefaultContact"));
    } else {
      ui::SELECT(m_categoryLookup);
    }
  }

  void moveDetail(int button) {
    // UpdateBuffer brings the highlighted detail into CDT. When that fails, as with nothing to
    // fetch, there is no sequence to move and the button does nothing.
    if (ReadOnly() || m_details.UpdateBuffer() != rt::Err::None) return;
    editors::ItemSequencer sequencer(editors::ItemSequencer::contactDetails());
    // Taken into locals before the move, so that showMoved still has the old sequence whatever the
    // move does to the shared buffer.
    const int32_t client = C_.ClientID, sequence = CDT.Sequence;
    editors::ItemSequencer::Result r;
    if (button == m_up) r = sequencer.moveUp(client, sequence);
    if (button == m_top) r = sequencer.moveToTop(client, sequence);
    if (button == m_down) r = sequencer.moveDown(client, sequence);
    if (button == m_bottom) r = sequencer.moveToBottom(client, sequence);
    showMoved(r, sequence);
  }

  // A detail row dropped onto another takes its place. The rows stand for the sequences they
  // show, which need not be their row numbers (the list may be scrolled, the numbers have gaps).
  void dropDetail() {
    if (ReadOnly()) return;
    auto* list = window().as<ui::ListControl>(m_detailList);
    // The list answers in text. A value that is no number becomes 0, which sequenceAt refuses
    // along with rows that cannot be read.
    const int from = std::atoi(list->propList(ui::PROPLIST::MouseDownRow, 0).c_str());
    const int onto = std::atoi(list->propList(ui::PROPLIST::MouseUpRow, 0).c_str());
    const auto sequenceAt = [this](int row) {
      return row >= 1 && m_detailQueue.GET(row) == rt::Err::None ? m_detailQueue.buf.Sequence : 0;
    };
    const int32_t fromSequence = sequenceAt(from), ontoSequence = sequenceAt(onto);
    // Sequence 0 stands for "no such row", so a drop outside the rows changes nothing, and neither
    // does a drop of a row onto itself. With rows 1 to 3 showing sequences 4, 7 and 9, dragging
    // row 3 onto row 1 asks for dragTo(client, 9, 4).
    if (fromSequence == 0 || ontoSequence == 0 || fromSequence == ontoSequence) return;
    editors::ItemSequencer sequencer(editors::ItemSequencer::contactDetails());
    showMoved(sequencer.dragTo(C_.ClientID, fromSequence, ontoSequence), fromSequence);
  }

  // Shared by the buttons and the drop. The list is read again after a failed move as well, so it
  // shows what the file holds now.
  void showMoved(const editors::ItemSequencer::Result& r, int32_t sequence) {
    if (r.err != rt::Err::None && !r.report.empty()) (void)ui::MESSAGE(r.report, "Error", ui::Icon::Exclamation);
    m_details.ResetSort(true);
    // The moved detail stays highlighted.
    const int32_t at = r.moved ? r.sequence : sequence;
    // The detail is looked for by its sequence, the new one if it moved and the old one if not,
    // because its row number may have changed. If it is not among the rows loaded, the highlight
    // stays where the reset left it.
    for (int row = 1; row <= static_cast<int>(m_detailQueue.RECORDS()); ++row) {
      if (m_detailQueue.GET(row) == rt::Err::None && m_detailQueue.buf.Sequence == at) {
        window().setProp(m_detailList, ui::Prop::Selected, row);
        break;
      }
    }
    ui::SELECT(m_detailList);
  }

  // The reminder: a one-time "Display Message" task for the contact just stored. The task is
  // made in the shared SCHEDULE buffer, which is given back as it was.
  void writeReminderTask() {
    const files::ScheduleRec keep = SCH;
    // If the schedule file cannot be opened no task is made; the contact is already stored and
    // stays so.
    if (files::Access_SCHEDULE.Open() != rt::Err::None) return;
    if (files::Access_SCHEDULE.PrimeRecord() == rt::Err::None) {
      SCH.Date = m_dateValue;
      SCH.Time = m_timeValue;
      // C_ still holds the contact just stored. The message gets the tag with its number and the
      // description its name and phone text, each cut to the width of its field.
      SCH.Message = contactReminderMessage(m_reminderText, C_.ClientID);
      SCH.Description = contactReminderDescription(C_);
      SCH.TaskType = kReminderTaskType;
      // "Once" makes it a one-time task. The weekday and repeat fields get definite values too:
      // Monday to Friday on, the weekend off, and every 1 hour(s).
      SCH.ScheduleType = "Once";
      SCH.Sunday = SCH.Saturday = 0;
      SCH.Monday = SCH.Tuesday = SCH.Wednesday = SCH.Thursday = SCH.Friday = 1;
      SCH.EveryLast = 1;
      SCH.Every = 1;
      SCH.EveryType = "hour(s)";
      SCH.Warn = 1;
      SCH.SkipNextTime = 0;
      SCH.AdvanceWarnDate = SCH.AdvanceWarnTime = 0;
      SCH.AdvanceWarned = 0;
      SCH.Disabled = SCH.Completed = SCH.Skipped = 0;
      SCH.Category = reminderCategory();
      // PrimeRecord may have reserved a number for the task; when the insert fails, the
      // reservation is given up.
      if (files::Access_SCHEDULE.Insert() != rt::Err::None && files::Access_SCHEDULE.hasReservation())
        (void)files::Access_SCHEDULE.CancelAutoInc();
    }
    (void)files::Access_SCHEDULE.Close();
    // Put back after the file is closed, so that nothing done with the file can overwrite the
    // restored buffer.
    SCH = keep;
    refreshTaskViews();
  }

  // The category last used for reminders, else the first category on file.
  static std::string reminderCategory() {
    // The setting's name is made from the prefix and the task type, here "OVCATDisplay Message".
    // An empty answer means none is stored and leads to the first category on file.
    std::string category = files::GETCONFIG(std::string("OVCAT") + kReminderTaskType, "");
    // Only one the task's field holds whole: cut, it would be another category.
    if (!category.empty() && rt::clipView(category).size() <= decltype(files::ScheduleRec::Category)::size())
      return category;
    category.clear();
    // The first category is read through the shared CAT buffer, which is given back below. With no
    // categories on file, or a file that does not open, the result stays empty.
    const files::CategoryRec keep = files::CAT;
    if (files::Access_CATEGORIES.Open() == rt::Err::None) {
      if (files::CATEGORIES.set() == rt::Err::None && files::CATEGORIES.next() == rt::Err::None)
        category = files::CAT.Category.str();
      (void)files::Access_CATEGORIES.Close();
    }
    files::CAT = keep;
    return category;
  }

  winclasses::FormWizardClass m_steps;
  winclasses::EntryCompletionClass m_completion;
  winclasses::QVMouseWheelClass m_wheel;
  // The queue and the view are declared before m_details, which is set up to work on them. Members
  // are destroyed in reverse order, so both outlive it.
  rt::Queue<DetailRow> m_detailQueue;
  db::ViewManager m_detailView;
  ui::BrowseClass m_details;
  ui::StepLongClass m_detailStep;
  // The wizard turns m_reminder on as it opens, the ordinary form through its button. Nothing
  // turns it off again, so a reminder once asked for is written when the contact is stored.
  bool m_wizard = false, m_reminder = false;
  int32_t m_newClient = 0;
  int32_t m_dateValue = 0, m_timeValue = 0;
  std::string m_reminderText;
  // m_wizardLines is a plain collection shown in one go, while m_history is read by position.
  std::vector<int> m_wizardLines, m_history;
  int m_sheet = 0, m_scheduleTab = 0, m_reminderLine = 0;
  int m_lastName = 0, m_category = 0, m_categoryLookup = 0, m_notes = 0;
  int m_detailList = 0, m_up = 0, m_top = 0, m_down = 0, m_bottom = 0;
  int m_insertDetail = 0, m_changeDetail = 0, m_deleteDetail = 0;
  int m_date = 0, m_time = 0, m_dateLookup = 0;
  int m_reminderButton = 0, m_back = 0, m_next = 0;
};

// ---- the list -----------------------------------------------------------------------------------

struct ContactRow {
  // 100 bytes is also the limit contactNameAndCompany cuts to, so the column's text fits whole.
  rt::String<100> NameAndCompany;
  rt::String<20> ContactCategory;
  rt::String<20> WorkDayPhone, HomeEveningPhone, Fax;
  rt::String<80> Email;
  rt::String<40> AddressLine1, AddressLine2, AddressLine3;
  rt::String<10> PostalCode;
  int32_t ClientID = 0;
  rt::String<20> FirstName;
  rt::String<40> LastName, Company;
};
// NameAndCompany has no file prefix because it is no field of the file. The same spelling is used
// in the column table and in AddComputed, and the three must agree for the column to be filled and
// sorted.
const winclasses::RowDesc<ContactRow> kContactRow("ContactRow", {
    {"NameAndCompany", &ContactRow::NameAndCompany},
    {"C_:ContactCategory", &ContactRow::ContactCategory},
    {"C_:WorkDayPhone", &ContactRow::WorkDayPhone},
    {"C_:HomeEveningPhone", &ContactRow::HomeEveningPhone},
    {"C_:Fax", &ContactRow::Fax},
    {"C_:Email", &ContactRow::Email},
    {"C_:AddressLine1", &ContactRow::AddressLine1},
    {"C_:AddressLine2", &ContactRow::AddressLine2},
    {"C_:AddressLine3", &ContactRow::AddressLine3},
    {"C_:PostalCode", &ContactRow::PostalCode},
    {"C_:ClientID", &ContactRow::ClientID},
    {"C_:FirstName", &ContactRow::FirstName},
    {"C_:LastName", &ContactRow::LastName},
    {"C_:Company", &ContactRow::Company},
});

// The list's columns: the first ten shown, the number and the parts of the name ready to be shown
// from the header's popup. The name with the company is made per row; the view makes it too
// (under the same name) to sort and filter by it.
std::vector<editors::ExploreColumn> contactColumns() {
  auto text = [](const char* field, int width, const char* header, const char* picture, bool shown = true) {
    return editors::ExploreColumn{field, width, header, picture, header, 'L', shown, false, false, true};
  };
  std::vector<editors::ExploreColumn> c = {
      {"NameAndCompany", 120, "Name and Company", "@s100", "Name and Company", 'L', true, false, false, true},
      text("C_:ContactCategory", 60, "Category", "@s20"),
      // The numbers' columns hold an international number ("+44 20 7946 0000") whole.
      text("C_:WorkDayPhone", 80, "Business #", "@s20"),
      text("C_:HomeEveningPhone", 80, "Home #", "@s20"),
      text("C_:Fax", 80, "Fax #", "@s20"),
      text("C_:Email", 100, "E-mail Address", "@s40"),
      text("C_:AddressLine1", 80, "Address (Line 1)", "@s30"),
      text("C_:AddressLine2", 80, "Address (Line 2)", "@s30"),
      text("C_:AddressLine3", 80, "Address (Line 3)", "@s30"),
      text("C_:PostalCode", 40, "Postal Code", "@s10"),
      {"C_:ClientID", 40, "Client ID", "@n10", "Client ID", 'R', false, false, false, true},
      text("C_:FirstName", 80, "First Name", "@s20", false),
      text("C_:LastName", 120, "Last Name", "@s40", false),
      text("C_:Company", 120, "Company", "@s40", false),
  };
  return c;
}

// Tab "Category"'s contacts, for a column order (the tab's own order has the category's range).
constexpr const char* kPickedCategoryFilter = "UPPER(C_:ContactCategory)=UPPER(CC:ContactCategory)";

// Adds two steps to the ordinary browse: the order is settled before each reset reads the view,
// and the combined name is put in each row after the base class has filled it from the record.
class ContactsBrowse : public winclasses::CopyBrowse {
 public:
  // Chooses the order to read (the tab's, or a column's) before the view is read.
  std::function<void()> ChooseOrder;

  void Reset(bool force) override {
    // The function is empty until the window's Init sets it, and calling an empty one would throw.
    if (ChooseOrder) ChooseOrder();
    ui::BrowseClass::Reset(force);
  }
  void SetQueueRecord() override {
    ui::BrowseClass::SetQueueRecord();
    // C_ holds the contact whose row is being made. The cast relies on the list being fed from a
    // queue of ContactRow, as Init sets it up.
    static_cast<ContactRow*>(list().queue()->buffer())->NameAndCompany = contactNameAndCompany(C_);
  }
};

// The position in this table is the tab's number and also its sort order, both counted from 1:
// entry 0 is tab 1 and order 1. The last field is what the locator searches. The Category tab
// names the last name there, since its rows share one category and searching by that would not
// tell them apart.
const winclasses::ListTab kContactTabs[] = {
    {"?Tab:LastName", "Last Name", &files::C_KeyLastName, "C_:LastName"},
    {"?Tab:FirstName", "First Name", &files::C_KeyFirstName, "C_:FirstName"},
    {"?Tab:Company", "Company", &files::C_KeyCompany, "C_:Company"},
    {"?Tab:BusinessPhone", "Business Phone", &files::C_KeyWorkPhone, "C_:WorkDayPhone"},
    {"?Tab:HomePhone", "Home Phone", &files::C_KeyHomePhone, "C_:HomeEveningPhone"},
    {"?Tab:Fax", "Fax", &files::C_KeyFaxNumber, "C_:Fax"},
    {"?Tab:Email", "Email", &files::C_KeyEmail, "C_:Email"},
    {"?Tab:Category", "Category", &files::C_KeyCategory, "C_:LastName"},
};
constexpr int kTabCount = 8;
static_assert(std::size(kContactTabs) == kTabCount);
// Counted from 1 like the tabs and the orders, so its entry is kContactTabs[7].
constexpr int kCategoryTab = 8;

// The report of the list's order; the program is named in the program's folder, since the
// current folder is the data folder.
std::string reportCommand(int tab) {
  // Tabs 1 to 3 have a report in their own order; tabs 4 to 8 use the one within category.
  const char* report = tab == 1   ? "?ReportsContactsByName"
                       : tab == 2 ? "?ReportsContactsByFirstName"
                       : tab == 3 ? "?ReportsContactsByCompany"
                                  : "?ReportsContactsWithinCategory";
  return files::companionInFolder("OV_RPTS.EXE") + " " + report;
}

class BrowseContactsWindow : public winclasses::RecordList {
 public:
  BrowseContactsWindow() : RecordList("BrowseContacts"), m_view(files::Access_CONTACT) {}

  ui::Level Init() override {
    const ui::Level start =
        StartList({&files::Relate_CONTACT},
                  {"Contacts", winclasses::ListFrame::ChildUnlessSelecting, 400, 210, 380, 180});
    if (start != ui::Level::Benign) return start;

    ui::Window& w = window();
    m_sheet = w.sheet("?CurrentTab").at(4, 4, 392, 168).feq();
    // The control numbers are kept so that currentTab can turn the sheet's selected tab back into
    // a number from 1 to 8.
    for (int i = 0; i < kTabCount; ++i) m_tabs[i] = w.tab(kContactTabs[i].name, kContactTabs[i].text, m_sheet).feq();
    w.prompt("?Locate:Prompt", "&Locate:").at(8, 22, 30, 10);
    // One entry serves all eight locators; the order in force decides which field it searches.
    m_locate = w.entry("?Locate", "@s40").at(40, 20, 120, 12).feq();
    m_list = w.add<ui::ListControl>(0, "?Browse:1")
                 .from(m_queue, kContactRow)
                 .at(8, 36, 384, 132)
                 .feq();
    m_browse.Init(m_list, m_view, *this, &files::Relate_CONTACT);
    // The function reads C_, so it gives the name of the contact the view has just read.
    m_view.AddComputed("NameAndCompany", [] { return contactNameAndCompany(C_); });
    for (int i = 0; i < kTabCount; ++i) {
      // Order i + 1 is created here, and the range and the locator that follow belong to the order
      // just added, so these calls must stay together in this sequence.
      m_browse.AddSortOrder(&m_steps[i], *kContactTabs[i].key);
      if (i + 1 == kCategoryTab) m_browse.AddRange("C_:ContactCategory", CC.ContactCategory);
      m_locators[i].Init(kContactTabs[i].locatorField, m_locate);
      m_browse.AddLocator(m_locators[i]);
    }
    sortBy(1);
    m_tabOrder = 1;
    // The filter text names CC:ContactCategory, which the expression evaluator can resolve only
    // while it is bound. m_bound remembers that Kill has a binding to undo.
    rt::BIND("CC:ContactCategory", CC.ContactCategory);
    m_bound = true;
    m_browse.ChooseOrder = [this] {
      // Gives the tab's order unless a column has been chosen for sorting. A column's order lacks
      // the Category tab's range, so a filter keeps the list to the picked category there; on the
      // other tabs the filter is empty. In the tab's own order 8 the range does this work.
      const int order = m_binding.chosenOrder(m_tabOrder);
      sortBy(order);
      if (order != m_tabOrder) m_browse.SetFilter(m_tabOrder == kCategoryTab ? kPickedCategoryFilter : "");
    };
    m_explorer.columns = contactColumns();

    m_clip = w.button("?CopyToClipboard", "&Copy to Clipboard").at(4, 176, 70, 14).feq();
    m_browse.RowControls = {m_clip};
    m_browse.InsertControl = w.button("?Insert", "&New").at(78, 176, 40, 14).feq();
    m_browse.SelectControl = w.button("?Select", "&Select").at(122, 176, 40, 14).feq();
    m_copy = w.button("?Copy", "Cop&y").at(166, 176, 40, 14).tip("Copy record").feq();
    m_browse.ChangeControl = w.button("?Change", "&Edit").at(210, 176, 40, 14).feq();
    m_browse.DeleteControl = w.button("?Delete", "&Delete").at(254, 176, 40, 14).feq();
    m_print = w.button("?Print", "&Print").at(298, 176, 40, 14).feq();
    // Declared hidden, since the list starts on tab 1; TakeNewSelection shows it on the Category
    // tab.
    m_pickCategory = w.button("?SelectCategory", "Select Cate&gory").at(4, 192, 70, 14).hidden().feq();
    CancelControl = w.button("?Close", "Cl&ose").at(352, 192, 40, 14).icon("EXIT.ICO").feq();
    m_browse.Selecting = Request == ui::SelectRecord;
    if (Request != ui::SelectRecord) w.setProp(m_browse.SelectControl, ui::Prop::Hide, 1);
    m_browse.AskProcedure = 1;
    m_binding.Bind(*this, m_browse, m_query, m_explorer, m_state, ".\\POSITION.INI");
    AddItem(m_browse);
    Open();
    // The list's own items follow the explorer's and the browse's.
    m_browse.Popup.AddItem("-");
    m_browse.Popup.AddItem("&Copy to Clipboard", "CopyToClipboard");
    m_browse.Popup.AddItemMimic("CopyToClipboard", m_clip);
    m_browse.Popup.AddItem("-");
    m_browse.Popup.AddItem("Email...", "Email");
    // E-mail has no button to mimic, so its item posts an event, which TakeWindowEvent answers.
    m_browse.Popup.AddItemEvent("Email", kEmailEvent);
    m_browse.Popup.AddItem("Cop&y", "Copy");
    m_browse.Popup.AddItemMimic("Copy", m_copy);
    scheduler::ApplyDatePicture(w, m_list, "");
    scheduler::ApplyTimePicture(w, m_list);
    KeepPosition();
    m_binding.Opened();
    InitTabs();
    return ui::Level::Benign;
  }

  int CallForm(int /*number*/) override {
    // The contact form looks categories up in the CC buffer, which holds tab "Category"'s range.
    const files::ContactCategoryRec picked = CC;
    const int response = UpdateContacts();
    // Put back whatever the answer, because the form writes to CC as soon as a category is typed
    // or looked up, even if it is cancelled later.
    CC = picked;
    return response;
  }

  void Reset(bool force) override {
    ui::WindowManager::Reset(force);
    if (isAcceptAllPass()) return;
    const bool rows = m_browse.HasRecords() > 0;
    window().setProp(m_copy, ui::Prop::Disable, rows ? 0 : 1);
    m_browse.Popup.SetItemEnable("Email", rows);
  }

  ui::Level TakeEvent() override {
    const ui::Level rv = ui::WindowManager::TakeEvent();
    // Handling the event may have closed the window, so that is tested before its controls are
    // touched. The row count may have changed too, and Copy and Email follow it after each event.
    if (!Dead && window().isOpen()) {
      const bool rows = m_browse.HasRecords() > 0;
      window().setProp(m_copy, ui::Prop::Disable, rows ? 0 : 1);
      m_browse.Popup.SetItemEnable("Email", rows);
    }
    return rv;
  }

  // The orders by a name (last or first name, company, category) sort as the user's language
  // does ("Ärger" before "Berg" under de_DE); phone numbers and e-mail addresses keep their keys.
  void sortBy(int order) {
    // Set afresh at each choice and before SetSort, so that the setting of the previous order does
    // not carry over.
    m_view.NamesByLocale = order == 1 || order == 2 || order == 3 || order == kCategoryTab;
    (void)m_browse.SetSort(order);
  }

  ui::Level TakeNewSelection() override {
    if (ui::FIELD() == m_sheet) {
      const int tab = currentTab();
      m_explorer.EraseVisual();  // while the sorted column is still known
      m_binding.clearColumnSort();
      // Set before the list is read again, because ChooseOrder hands it to the binding as the
      // tab's order. Choosing a tab also drops the column sort, so the new tab starts in its own
      // order.
      m_tabOrder = tab;
      sortBy(tab);
      window().setProp(m_pickCategory, ui::Prop::Hide, tab == kCategoryTab ? 0 : 1);
      m_browse.ResetSort(true);
      ui::SELECT(m_list);
      Tabs.ColourTabs();
    }
    return ui::WindowManager::TakeNewSelection();
  }

  ui::Level TakeAccepted() override {
    const int feq = ui::ACCEPTED();
    if (feq == m_clip) {
      // UpdateBuffer loads the highlighted contact into C_. When it fails, the clipboard keeps
      // what it had.
      if (m_browse.UpdateBuffer() == rt::Err::None) ui::SETCLIPBOARD(contactClipboardText(C_));
      ui::SELECT(m_list);
      return ui::Level::Notify;
    }
    if (feq == m_copy) {
      m_browse.AskCopy();
      return ui::Level::Notify;
    }
    if (feq == m_print) {
      // The report goes by the tab, not by a sorted column. It runs on its own without being
      // waited for, so a nonzero answer here can speak only of starting it, not of how the report
      // ends.
      if (runNoWait(reportCommand(currentTab())) != 0)
        (void)ui::MESSAGE(
            "Unable to start the report program ov_rpts.||It belongs beside ov98 in Orvane's program folder.  If it is missing, "
            "install Orvane again.",
            "Error", ui::Icon::Exclamation);
      return ui::Level::Notify;
    }
    if (feq == m_pickCategory) {
      // The picker leaves its choice in CC, which is where the tab's range and the filter look;
      // reading the list again is all it takes to apply it.
      files::GLOBALREQUEST = ui::SelectRecord;
      (void)SelectContactCategories();
      m_browse.ResetSort(true);
      return ui::Level::Notify;
    }
    return ui::WindowManager::TakeAccepted();
  }

  ui::Level TakeWindowEvent() override {
    if (ui::EVENT() == kEmailEvent) {
      // The message form is given the contact's number, so without a highlighted contact in C_ it
      // is not opened.
      if (m_browse.HasRecords() && m_browse.UpdateBuffer() == rt::Err::None) {
        files::GLOBALREQUEST = ui::InsertRecord;
        (void)UpdateMessages(C_.ClientID);
      }
      return ui::Level::Notify;
    }
    // Another window may have changed contacts, so the list is read again. The event then goes on
    // to the window manager.
    if (ui::EVENT() == scheduler::kEventRefreshAll) m_browse.ResetSort(true);
    return ui::WindowManager::TakeWindowEvent();
  }


  ui::Level Kill() override {
    // A second call finds the window already dead and leaves the clean-up alone.
    if (Dead) return ui::Level::Notify;
    const ui::Level rv = RecordList::Kill();
    // Comes after the base class has closed the list, so the name stays bound as long as a filter
    // could still use it. An Init that ended early never bound it, which m_bound tells.
    if (m_bound) rt::UNBIND("CC:ContactCategory");
    m_bound = false;
    return rv;
  }

 private:
  int currentTab() const {
    // The sheet answers with a control number, which is looked up among the tabs. A number that
    // matches none counts as tab 1.
    const int tab = static_cast<const ui::Sheet*>(window().control(m_sheet))->selectedTab();
    for (int i = 0; i < kTabCount; ++i)
      if (m_tabs[i] == tab) return i + 1;
    return 1;
  }

  static int runNoWait(const std::string& commandLine) {
    // An installed service does the starting when there is one. Otherwise the runtime does, and
    // its code is read straight after the call, before another run could replace it.
    if (scheduler::services().runNoWait) return scheduler::services().runNoWait(commandLine);
    rt::RUN(commandLine, false);
    return rt::RUNCODE();
  }

  rt::Queue<ContactRow> m_queue;
  db::ViewManager m_view;
  ContactsBrowse m_browse;
  ui::StepStringClass m_steps[kTabCount];
  ui::EntryLocatorClass m_locators[kTabCount];
  ui::QueryClass m_query;
  editors::BoundExplorer m_explorer;
  editors::ExploreState m_state;
  editors::ExploreBinding m_binding;
  int m_tabOrder = 1;  // the order of the current tab
  bool m_bound = false;
  // Control numbers, handed out as Init declares the window and 0 until then.
  int m_sheet = 0, m_tabs[kTabCount] = {}, m_locate = 0, m_list = 0;
  int m_clip = 0, m_copy = 0, m_print = 0, m_pickCategory = 0;
};

}  // namespace

OV_DEFINE_RECORD_WINDOW(BrowseContacts, BrowseContactsWindow)

OV_DEFINE_RECORD_WINDOW(UpdateContacts, UpdateContactsForm)

}  // namespace ov::dialogs
