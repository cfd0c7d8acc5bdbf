/*
 * Serves contact categories through a picker, a one-field form, and a window that shows the
 * contacts of the highlighted category beside the category list. They share the CC record buffer.
 * In the two-pane window the contacts' range is tied to CC.ContactCategory, so CC must hold the
 * highlighted category whenever contacts are read or a new one is primed. Both list windows reach
 * the category form through CallForm, and the two-pane window also runs the contact form that way.
 * Each Init sets the wording of the refusals before it opens its files, so the messages are the
 * same whichever window comes first.
 */
#include "dialogs/contact_categories.h"

#include <cstddef>

#include "datalib/files.h"
#include "datalib/records.h"
#include "datalib/requests.h"
#include "datalib/startup.h"
#include "dialogs/contacts.h"
#include "editors/explore_binding.h"
#include "platform/files/view_manager.h"
#include "platform/rt/queue.h"
#include "platform/ui/browse_class.h"
#include "platform/ui/event.h"
#include "platform/ui/list_control.h"
#include "platform/ui/locator_class.h"
#include "platform/ui/prop.h"
#include "platform/ui/runtime.h"
#include "platform/ui/toolbar_class.h"
#include "winclasses/record_window.h"
#include "winclasses/worded_refusals.h"

namespace ov::dialogs {

namespace {

using files::C_;
using files::CC;

const winclasses::NameRowDesc kCategoryRow("ContactCategoryRow", "CC:ContactCategory");

// ---- the picker ---------------------------------------------------------------------------------

// A contact category's refusals name it and say what to do; a name differing only in letter case
// is the same name (the category key ignores case).
void wordContactCategoryRefusals() {
  winclasses::wordRefusals(files::Access_CONTACTCATEGORIES, "Contact Category", [](db::Msg id) -> std::string {
    // Read when a refusal is worded, not when the function is installed, so it is the name in the
    // buffer at that moment. With "Family" stored and "FAMILY" typed, the duplicate message quotes
    // "FAMILY". On a refused rename it is the new name, which is why that text speaks of renaming
    // "to" it.
    const std::string name = CC.ContactCategory.str();
    switch (id) {
      case db::Msg::DuplicateKey:
        return "There is already a contact category \"" + name +
               "\" (names that differ only in letter case are the same). Type another name, or Cancel and "
               "choose that category.";
      case db::Msg::RestrictDelete:
        return "The contact category \"" + name +
               "\" cannot be deleted: contacts are filed under it. Give those contacts another category first "
               "(on the contact form's Category), then delete it.";
      // The new name is quoted twice, because the way out is to add it as a category of its own
      // and move the contacts there.
      case db::Msg::RestrictUpdate:
        return "The contact category cannot be renamed to \"" + name +
               "\": contacts are filed under its present name. Add \"" + name +
               "\" as a new category and give those contacts that one, or keep the present name.";
      // Other messages get no wording from here.
      default: return {};
    }
  });
}

// Offers the categories in a dialog for choosing one. It sets an insert and a select control but
// no change or delete control; editing and deleting have their buttons in the two-pane window.
class SelectContactCategoriesWindow : public winclasses::RecordList {
 public:
  SelectContactCategoriesWindow() : RecordList("SelectContactCategories"), m_names(files::Access_CONTACTCATEGORIES) {}

  ui::Level Init() override {
    wordContactCategoryRefusals();
    const ui::Level start =
        StartList({&files::Relate_CONTACTCATEGORIES},
                  {"Select a Category", winclasses::ListFrame::Dialog, 160, 150, 157, 130});
    if (start != ui::Level::Benign) return start;

    ui::Window& w = window();
    m_sheet = w.sheet("?CurrentTab").at(4, 4, 152, 124).feq();
    const int tab = w.tab("?Tab:Category", "Category", m_sheet).feq();
    m_list = w.add<ui::ListControl>(0, "?Browse:1")
                 .from(m_names.Queue, kCategoryRow)
                 .format("80L(2)|M~Category~@s20@")
                 .at(8, 20, 144, 104)
                 .tip("Browsing Records")
                 .on(tab)
                 .feq();
    m_names.Init(m_list, *this, files::Relate_CONTACTCATEGORIES, files::CC_KeyContactCategories, "CC:ContactCategory");
    // A category that is not there yet is made here, through the category form, and then chosen.
    m_names.Browse.InsertControl = w.button("?Insert", "&New").at(20, 132, 44, 14).tip("Add a category").feq();
    m_names.Browse.AskProcedure = 1;
    m_names.Browse.SelectControl = w.button("?Select", "&Select").at(66, 132, 44, 14).feq();
    CancelControl = w.button("?Cancel", "Cancel").at(112, 132, 44, 14).feq();
    // Set whatever the request was, so this list always works as a picker.
    m_names.Browse.Selecting = true;
    AddItem(m_names.Browse);
    Open();
    KeepPosition();
    InitTabs();
    // The frame's browse buttons move in the list and select.
    m_toolbar.Init(*this);
    m_toolbar.AddTarget(m_names.Browse, m_list);
    AddItem(m_toolbar);
    return ui::Level::Benign;
  }

  // The category form is the only one this window runs, so the number is not looked at.
  int CallForm(int) override { return UpdateContactCategories(); }

  ui::Level TakeNewSelection() override {
    if (ui::FIELD() == m_sheet) {
      // Choosing a tab leaves the focus on the sheet, so it is moved on to the list, provided the
      // list is shown on the current tab.
      if (window().isShown(m_list)) ui::SELECT(m_list);
      Tabs.ColourTabs();
    }
    return ui::WindowManager::TakeNewSelection();
  }


 private:
  winclasses::NameList<winclasses::NameRow, ui::StepLocatorClass> m_names;
  ui::ToolbarClass m_toolbar;
  int m_sheet = 0, m_list = 0;
};

// ---- the form -----------------------------------------------------------------------------------

// The category written last, which the history key brings back.
files::ContactCategoryRec lastCategory;

// Adds, changes or deletes one category in the CC buffer. Both list windows run it, and its entry
// field writes straight into CC.ContactCategory, so the callers find the edited name there
// afterwards.
class UpdateContactCategoriesForm : public winclasses::RecordForm {
 public:
  UpdateContactCategoriesForm() : RecordForm("UpdateContactCategories", files::Relate_CONTACTCATEGORIES) {
    RequireInView = true;
  }

  ui::Level Init() override {
    wordContactCategoryRefusals();
    // Comes before priming and before FormTitle, which both depend on what was asked of the form.
    TakeFormRequest();
    HistoryKey = winclasses::kHistoryKey;
    if (!OpenRelations({&files::Relate_CONTACTCATEGORIES})) return ui::Level::Fatal;
    // When a reservation is already held, the record is not primed a second time. Otherwise a
    // failed priming ends Init here, before any control is made.
    if (!files::Access_CONTACTCATEGORIES.hasReservation() && PrimeInsert() != rt::Err::None) return ui::Level::Fatal;

    ui::Window& w = Place(176, 54, 176, 54);
    w.prompt("?CC:ContactCategory:Prompt", "&Category:").at(6, 10, 40, 10);
    // An empty name would be a category no contact can be filed under by name.
    m_name = w.entry("?CC:ContactCategory", "@s20").at(50, 8, 100, 12).tip("Contact Category").required()
                 .use(CC.ContactCategory).feq();
    OkControl = w.button("?OK", "&OK").setDefault().at(78, 34, 45, 14).feq();
    CancelControl = w.button("?Cancel", "Cancel").at(126, 34, 45, 14).feq();
    // Brings back the name alone; the other fields of the record being edited stay as they are.
    AddHistoryField(m_name, [] { CC.ContactCategory = lastCategory.ContactCategory; });
    w.setTitle(FormTitle("Contact Category"));
    Open();
    FormOpened();
    return ui::Level::Benign;
  }

  ui::Level TakeCompleted() override {
    const ui::Level rv = ui::WindowManager::TakeCompleted();
    // Response is settled by the base class call above, so the order matters. A cancelled or
    // refused save keeps the earlier record for the history key, and so does a delete.
    if (Response == ui::RequestCompleted && !Deleting()) lastCategory = CC;
    return rv;
  }

 private:
  int m_name = 0;
};

// ---- the two-pane window ------------------------------------------------------------------------

struct PaneContactRow {
  rt::String<20> FirstName;
  // The row has more room than the list shows: a last name holds 40 characters but is shown
  // through @s30, and an e-mail address holds 80 but is shown through @s40.
  rt::String<40> LastName;
  rt::String<80> Email;
  rt::String<40> AddressLine1, AddressLine2, AddressLine3;
  rt::String<10> PostalCode;
  rt::String<20> WorkDayPhone, HomeEveningPhone, Fax;
  // Neither this field nor the category is in the list's format; both serve explorer columns that
  // are described as not shown.
  int32_t ClientID = 0;
  rt::String<20> ContactCategory;
};
// The names must match those in the explorer's columns, the range and the locator below, which
// find the row's fields by them.
const winclasses::RowDesc<PaneContactRow> kPaneContactRow("PaneContactRow", {
    {"C_:FirstName", &PaneContactRow::FirstName},
    {"C_:LastName", &PaneContactRow::LastName},
    {"C_:Email", &PaneContactRow::Email},
    {"C_:AddressLine1", &PaneContactRow::AddressLine1},
    {"C_:AddressLine2", &PaneContactRow::AddressLine2},
    {"C_:AddressLine3", &PaneContactRow::AddressLine3},
    {"C_:PostalCode", &PaneContactRow::PostalCode},
    {"C_:WorkDayPhone", &PaneContactRow::WorkDayPhone},
    {"C_:HomeEveningPhone", &PaneContactRow::HomeEveningPhone},
    {"C_:Fax", &PaneContactRow::Fax},
    {"C_:ClientID", &PaneContactRow::ClientID},
    {"C_:ContactCategory", &PaneContactRow::ContactCategory},
});

// The contacts of the highlighted category. A new contact is filed under it; "Cop&y" primes the
// new contact as a copy of the highlighted one.
class CategoryContactsBrowse : public winclasses::CopyBrowse {
 public:
  rt::Err PrimeRecord(bool suppressClear) override {
    const rt::Err err = winclasses::CopyBrowse::PrimeRecord(suppressClear);
    // Written after the base class has primed the record, which could otherwise overwrite it. A
    // new contact without the highlighted category would fall outside the list's range and not
    // appear after saving. A copied contact comes from that range already.
    if (err == rt::Err::None) C_.ContactCategory = CC.ContactCategory;
    return err;
  }
};

// The form numbers given to the two lists and handed back to CallForm, which runs the contact form
// for any number but the first.
constexpr int kCategoryForm = 1, kContactForm = 2;

// Both panes are explorer lists, each with its own queue, view, query and state; what joins them
// is the CC buffer. Highlighting a category changes CC, and TakeEvent then has the contacts read
// again. Code that moves CC for another purpose must put it back, as CallForm does around the
// contact form.
class BrowseContactCategories2PaneWindow : public winclasses::RecordList {
 public:
  BrowseContactCategories2PaneWindow()
      : RecordList("BrowseContactCategories2Pane"),
        m_categoryView(files::Access_CONTACTCATEGORIES),
        m_contactView(files::Access_CONTACT) {}

  ui::Level Init() override {
    wordContactCategoryRefusals();
    // The categories list reads its own file, which the contacts' relations only look into.
    const ui::Level start =
        StartList({&files::Relate_CONTACT, &files::Relate_CONTACTCATEGORIES},
                  {"Contact Categories", winclasses::ListFrame::ChildUnlessSelecting, 400, 190, 330, 164});
    // Nothing is built unless the list started normally; the level goes back to the caller as it
    // is.
    if (start != ui::Level::Benign) return start;

    ui::Window& w = window();
    m_categoryList = w.add<ui::ListControl>(0, "?Browse:1")
                         .from(m_categoryQueue, kCategoryRow)
                         .format("80L|M~Categories~L(1)@s20@")
                         .at(4, 4, 100, 150)
                         .tip("Browsing Functions")
                         .feq();
    m_categories.Init(m_categoryList, m_categoryView, *this, &files::Relate_CONTACTCATEGORIES);
    winclasses::addLocatedOrder(m_categories, m_categoryStep, files::CC_KeyContactCategories, m_categoryLocator,
                            "CC:ContactCategory");
    m_categoryExplorer.columns = {
        {"CC:ContactCategory", 80, "Categories", "@s20", "Contact category", 'L', true, false, false, true},
    };
    // Bound before the window opens; the matching Opened call follows after Open. The contacts'
    // binding below keeps the same order.
    m_categoryBinding.Bind(*this, m_categories, m_categoryQuery, m_categoryExplorer, m_categoryState,
                           ".\\POSITION.INI");
    AddRecordButtons(m_categories, {4, 158, 32, 14, 2}, "&New", "&Edit", "&Delete", kCategoryForm);

    w.string("?ContactsCaption", "Contacts for Highlighted Category").at(110, 4, 200, 10);
    m_contactList = w.add<ui::ListControl>(0, "?List")
                        .from(m_contactQueue, kPaneContactRow)
                        .format("80L(2)|M~First Name~@s20@80L(2)|M~Last Name~@s30@120L(2)|M~Email~@s40@"
                                "80L(2)|M~Address Line 1~@s30@80L(2)|M~Address Line 2~@s30@"
                                "80L(2)|M~Address Line 3~@s30@40L(2)|M~Postal Code~@s10@"
                                "80L(2)|M~Work/Day Phone~@s20@80L(2)|M~Home/Evening Phone~@s20@"
                                "80L(2)|M~Fax~@s20@")
                        .at(110, 16, 286, 138)
                        .tip("Browsing Tasks")
                        .feq();
    m_contacts.Init(m_contactList, m_contactView, *this, &files::Relate_CONTACT);
    // The range fixes the category part of this key, so the locator searches last names within the
    // highlighted category only.
    winclasses::addLocatedOrder(m_contacts, m_contactStep, files::C_KeyCategory, m_contactLocator, "C_:LastName");
    // With "Family" in CC, only contacts filed under "Family" are read.
    m_contacts.AddRange("C_:ContactCategory", CC.ContactCategory);
    // Lets the list notice that the category in CC has changed since the contacts were last read.
    m_contacts.AddResetField(CC.ContactCategory);
    m_contactExplorer.columns = {
        {"C_:FirstName", 80, "First Name", "@s20", "First name", 'L', true, false, false, true},
        {"C_:LastName", 80, "Last Name", "@s30", "Last name", 'L', true, false, false, true},
        {"C_:Email", 120, "Email", "@s40", "E-mail address", 'L', true, false, false, true},
        {"C_:AddressLine1", 80, "Address Line 1", "@s30", "Address line 1", 'L', true, false, false, true},
        {"C_:AddressLine2", 80, "Address Line 2", "@s30", "Address line 2", 'L', true, false, false, true},
        {"C_:AddressLine3", 80, "Address Line 3", "@s30", "Address line 3", 'L', true, false, false, true},
        {"C_:PostalCode", 40, "Postal Code", "@s10", "Postal code", 'L', true, false, false, true},
        // Wide enough for an international number ("+44 20 7946 0000").
        {"C_:WorkDayPhone", 80, "Work/Day Phone", "@s20", "Work or day phone", 'L', true, false, false, true},
        {"C_:HomeEveningPhone", 80, "Home/Evening Phone", "@s20", "Home or evening phone", 'L', true, false, false,
         true},
        {"C_:Fax", 80, "Fax", "@s20", "Fax", 'L', true, false, false, true},
        {"C_:ClientID", 40, "Client ID", "@n11", "Client ID", 'R', false, false, false, true},
        {"C_:ContactCategory", 80, "Category", "@s20", "Contact category", 'L', false, false, false, true},
    };
    // Repeated for the explorer, which sorts in orders of its own: a click on the Email header
    // must still list only the contacts of the highlighted category.
    m_contactExplorer.ranges = {{"C_:ContactCategory", ui::Binding(CC.ContactCategory)}};
    m_contactExplorer.resetFields = {ui::Binding(CC.ContactCategory)};
    m_contacts.InsertControl = w.button("?InsertContact", "New").at(110, 158, 40, 14).feq();
    // The control number is kept because this window looks after the button itself: TakeAccepted
    // answers it, while Reset and TakeEvent enable or disable it.
    m_copy = w.button("?CopyContact", "Cop&y").at(152, 158, 40, 14).feq();
    m_contacts.ChangeControl = w.button("?ChangeContact", "Edit").at(194, 158, 40, 14).feq();
    m_contacts.DeleteControl = w.button("?DeleteContact", "Delete").at(236, 158, 40, 14).feq();
    m_contacts.AskProcedure = kContactForm;
    CancelControl = w.button("?Close", "Cl&ose").at(356, 172, 40, 14).feq();
    m_contacts.Popup.AddItem("Cop&y", "Copy");
    // The menu item stands in for the button, so both ways of copying end in TakeAccepted.
    m_contacts.Popup.AddItemMimic("Copy", m_copy);
    m_contactBinding.Bind(*this, m_contacts, m_contactQuery, m_contactExplorer, m_contactState, ".\\POSITION.INI",
                          ">Header", "?List");
    AddItem(m_categories);
    AddItem(m_contacts);
    Open();
    KeepPosition();
    // Both bindings are told only now, because they need the opened window and its lists.
    m_categoryBinding.Opened();
    m_contactBinding.Opened();
    // The frame's browse buttons act on the contacts list: Insert files a new contact under the
    // highlighted category.
    m_toolbar.Init(*this);
    m_toolbar.AddTarget(m_contacts, m_contactList);
    AddItem(m_toolbar);
    return ui::Level::Benign;
  }

  int CallForm(int number) override {
    // CC is not put back after this form, so it keeps the record as the form left it, with a new
    // or changed name.
    if (number == kCategoryForm) return UpdateContactCategories();
    // The contact form looks categories up in the CC buffer, which holds the contacts' range.
    const files::ContactCategoryRec highlighted = CC;
    const int response = UpdateContacts();
    // Put back whatever the response was, since a cancelled form may have looked up a category
    // too. Example: with "Family" highlighted, choosing "Work" in the contact form leaves "Work"
    // in CC, and the pane would then list the wrong contacts under "Family".
    CC = highlighted;
    return response;
  }

  void Reset(bool force) override {
    ui::WindowManager::Reset(force);
    // Runs after the base class reset, so the count is that of the lists as they now stand. With
    // no contact there is nothing to copy. The button is left alone while the window is passing
    // through its controls to accept them.
    if (!isAcceptAllPass()) window().setProp(m_copy, ui::Prop::Disable, m_contacts.HasRecords() == 0);
  }

  ui::Level TakeEvent() override {
    // The base class goes first, so that CC already holds the new category when the contacts are
    // read below.
    const ui::Level rv = ui::WindowManager::TakeEvent();
    // The contacts follow the highlighted category.
    if (ui::EVENT() == ui::EVENT::NewSelection && ui::FIELD() == m_categoryList) {
      m_contacts.ResetSort(true);
      // The contacts have just been read again, so a state set earlier may be out of date: moving
      // from a category with three contacts to an empty one must disable the button, and moving
      // back must enable it.
      window().setProp(m_copy, ui::Prop::Disable, m_contacts.HasRecords() == 0);
    }
    return rv;
  }

  ui::Level TakeAccepted() override {
    if (ui::ACCEPTED() == m_copy) {
      // AskCopy belongs to the copying browse class and leads through its PrimeRecord, where the
      // category is set. The base class does not see this button press.
      m_contacts.AskCopy();
      return ui::Level::Notify;
    }
    return ui::WindowManager::TakeAccepted();
  }

  ui::Level TakeWindowEvent() override {
    // Each time the window gains the focus it goes to the category list, the pane that decides
    // what the other one shows.
    if (ui::EVENT() == ui::EVENT::GainFocus) ui::SELECT(m_categoryList);
    return ui::WindowManager::TakeWindowEvent();
  }

 private:
  rt::Queue<winclasses::NameRow> m_categoryQueue;
  rt::Queue<PaneContactRow> m_contactQueue;
  // The views and the queues above stand before the lists that use them, so they outlive those
  // lists when the window is destroyed.
  db::ViewManager m_categoryView, m_contactView;
  ui::BrowseClass m_categories;
  CategoryContactsBrowse m_contacts;
  ui::ToolbarClass m_toolbar;
  ui::StepStringClass m_categoryStep, m_contactStep;
  ui::StepLocatorClass m_categoryLocator, m_contactLocator;
  ui::QueryClass m_categoryQuery, m_contactQuery;
  editors::BoundExplorer m_categoryExplorer, m_contactExplorer;
  editors::ExploreState m_categoryState, m_contactState;
  editors::ExploreBinding m_categoryBinding, m_contactBinding;
  // Zero until Init has made the controls, so comparisons with these numbers mean something only
  // after that.
  int m_categoryList = 0, m_contactList = 0, m_copy = 0;
};

}  // namespace

OV_DEFINE_RECORD_WINDOW(SelectContactCategories, SelectContactCategoriesWindow)

int UpdateContactCategories() { return winclasses::RunWindow<UpdateContactCategoriesForm>(); }

OV_DEFINE_RECORD_WINDOW(BrowseContactCategories2Pane, BrowseContactCategories2PaneWindow)

}  // namespace ov::dialogs
