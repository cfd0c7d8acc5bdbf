// The contact category form and the two-pane window of categories and their contacts, whose two
// lists sort from their headers and keep their layouts each on its own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dialogs/contact_categories.h"
#include "dialogs/tests/fixture.h"
#include "platform/ui/event.h"
#include "platform/ui/host.h"
#include "platform/ui/runtime.h"
#include "platform/ui/testing/list_driver.h"

using namespace ov;
using Texts = std::vector<std::string>;

namespace {

class ContactCategories : public dialogs::testing::DataFolder {};

// Adds the record to the file directly, past the form and its checks.
void addContactCategory(const char* name) {
  ASSERT_EQ(files::Access_CONTACTCATEGORIES.Open(), rt::Err::None);
  files::CONTACTCATEGORIES.clear();
  files::CC.ContactCategory = name;
  ASSERT_EQ(files::CONTACTCATEGORIES.add(), rt::Err::None);
  (void)files::Access_CONTACTCATEGORIES.Close();
}

void addContact(const char* first, const char* last, const char* category) {
  ASSERT_EQ(files::Access_CONTACT.Open(), rt::Err::None);
  // The record is primed before its fields are set and then inserted through the access object.
  // Contacts read back by id come out in the order they were added, which the expected lists below
  // rely on.
  ASSERT_EQ(files::Access_CONTACT.PrimeRecord(), rt::Err::None);
  files::C_.FirstName = first;
  files::C_.LastName = last;
  files::C_.ContactCategory = category;
  ASSERT_EQ(files::Access_CONTACT.Insert(), rt::Err::None);
  (void)files::Access_CONTACT.Close();
}

std::vector<std::string> storedContactCategories() {
  std::vector<std::string> out;
  EXPECT_EQ(files::Access_CONTACTCATEGORIES.Open(), rt::Err::None);
  // `set` goes to the start of the key and `next` then reads record by record. The loop stops at
  // the first result other than None, and if `set` itself fails nothing is read.
  rt::Err err = files::CONTACTCATEGORIES.set(files::CC_KeyContactCategories);
  while (err == rt::Err::None && (err = files::CONTACTCATEGORIES.next()) == rt::Err::None)
    out.push_back(files::CC.ContactCategory.str());
  (void)files::Access_CONTACTCATEGORIES.Close();
  return out;
}

// "last name: category" of every contact, by id.
std::vector<std::string> storedContacts() {
  // Last name and category are joined into one string, so that a single comparison shows both
  // which contacts exist and where they are filed.
  std::vector<std::string> out;
  EXPECT_EQ(files::Access_CONTACT.Open(), rt::Err::None);
  rt::Err err = files::CONTACT.set(files::C_KeyClientID);
  while (err == rt::Err::None && (err = files::CONTACT.next()) == rt::Err::None)
    out.push_back(files::C_.LastName.str() + ": " + files::C_.ContactCategory.str());
  (void)files::Access_CONTACT.Close();
  return out;
}

// The form on the stored category `name`, opened for `request` as a list opens it.
WindowDriver openCategoryForm(Driver& d, std::string name, int request) {
  // Name and request are captured by value, because the form goes on running after this function
  // has returned. That is also why `name` is a std::string and not a reference.
  d.later([name, request] {
    (void)files::Access_CONTACTCATEGORIES.Open();
    // The key field is filled and the record fetched, so that the form finds the stored category
    // in the record buffer. The file is closed only after the form has ended.
    files::CC.ContactCategory = name;
    (void)files::CONTACTCATEGORIES.get(files::CC_KeyContactCategories);
    files::GLOBALREQUEST = static_cast<uint8_t>(request);
    (void)dialogs::UpdateContactCategories();
    (void)files::Access_CONTACTCATEGORIES.Close();
  });
  return d.waitWindow("UpdateContactCategories");
}

TEST_F(ContactCategories, TheFormByRequest) {
  addContactCategory("Work");
  ScriptedHost host;
  runScript([&](Driver& d) {
    auto open = [&d](int request) { return openCategoryForm(d, "Work", request); };
    WindowDriver form = open(ui::ViewRecord);
    EXPECT_EQ(form.title(), "View Contact Category");
    // Cancel reads "Close" for a view and for a delete alike; the & marks the access key.
    EXPECT_EQ(form.text("?Cancel"), "Cl&ose");
    EXPECT_FALSE(form.enabled("?CC:ContactCategory"));
    closeWith(d, form, "?Cancel");

    // An empty name is refused; a new one is stored.
    d.later([] {
      // A new category has no stored record to fetch, so the form is called without
      // openCategoryForm.
      files::GLOBALREQUEST = ui::InsertRecord;
      (void)dialogs::UpdateContactCategories();
    });
    form = d.waitWindow("UpdateContactCategories");
    EXPECT_EQ(form.title(), "New Contact Category");
    host.expectMessage("must be entered", ui::BUTTON::Ok);
    // The refusal leaves the form open, and the script goes on typing in the same one.
    form.press("?OK");
    EXPECT_FALSE(host.pending());
    form.type("?CC:ContactCategory", "Family");
    closeWith(d, form, "?OK");

    // This removes "Work", the category stored at the start, so "Family" from the insert is the
    // only one left.
    form = open(ui::DeleteRecord);
    EXPECT_TRUE(form.enabled("?OK"));
    EXPECT_EQ(form.text("?Cancel"), "Cl&ose");
    closeWith(d, form, "?OK");
  });
  EXPECT_EQ(storedContactCategories(), Texts{"Family"});
}

// A category that contacts are filed under is refused to a delete and a rename, and a name that
// differs from one there only in letter case is refused as that name: each refusal names the
// category and says what to do, and names no key or file. Nothing changes.
TEST_F(ContactCategories, RefusalsNameTheCategoryAndSayWhatToDo) {
  addContactCategory("Friends");
  addContact("Ann", "Berg", "Friends");
  ScriptedHost host;
  runScript([&](Driver& d) {
    auto open = [&d](int request) { return openCategoryForm(d, "Friends", request); };
    WindowDriver form = open(ui::DeleteRecord);
    // The expected text reaches past the refusal to the advice, so a message that only said no
    // would not match.
    host.expectMessage("The contact category \"Friends\" cannot be deleted: contacts are filed under it. Give those "
                       "contacts another category first",
                       ui::BUTTON::Ok);
    form.press("?OK");
    d.settle();
    EXPECT_FALSE(host.pending());
    ASSERT_TRUE(form.isOpen());
    closeWith(d, form, "?Cancel");

    form = open(ui::ChangeRecord);
    form.enter("?CC:ContactCategory", "Pals");
    host.expectMessage("The contact category cannot be renamed to \"Pals\": contacts are filed under its present "
                       "name.",
                       ui::BUTTON::Ok);
    form.press("?OK");
    d.settle();
    EXPECT_FALSE(host.pending());
    ASSERT_TRUE(form.isOpen());
    closeWith(d, form, "?Cancel");

    d.later([] {
      files::GLOBALREQUEST = ui::InsertRecord;
      (void)dialogs::UpdateContactCategories();
    });
    form = d.waitWindow("UpdateContactCategories");
    // The stored name is "Friends". The message quotes the name as typed, in capitals, and
    // explains why it counts as taken.
    form.type("?CC:ContactCategory", "FRIENDS");
    host.expectMessage("There is already a contact category \"FRIENDS\" (names that differ only in letter case are "
                       "the same). Type another name",
                       ui::BUTTON::Ok);
    form.press("?OK");
    d.settle();
    EXPECT_FALSE(host.pending());
    ASSERT_TRUE(form.isOpen());
    closeWith(d, form, "?Cancel");
  });
  // Goes over all the messages shown: neither the field prefix "CC:" nor the file's bracketed name
  // may reach the user.
  for (const auto& m : host.messages()) {
    EXPECT_EQ(m.text.find("CC:"), std::string::npos) << m.text;
    EXPECT_EQ(m.text.find("[ContactCategories]"), std::string::npos) << m.text;
  }
  // Both files are read again, since a refused rename could otherwise have changed the category
  // and left the contact behind, or the reverse.
  EXPECT_EQ(storedContactCategories(), Texts{"Friends"});
  EXPECT_EQ(storedContacts(), Texts{"Berg: Friends"});
}

TEST_F(ContactCategories, TheContactsFollowTheHighlightedCategory) {
  addContactCategory("Family");
  // "Empty" sorts first and so is highlighted when the window opens. That gives the start without
  // contacts, in which Copy is off.
  addContactCategory("Empty");
  addContactCategory("Work");
  addContact("Ann", "Lee", "Work");
  addContact("Bob", "Ray", "Family");
  // Abe is added after Lee but listed before: the contacts are ordered by last name, not by id.
  addContact("Cid", "Abe", "Work");
  ScriptedHost host;
  runScript([&](Driver& d) {
    WindowDriver w = startWindow(d, dialogs::makeBrowseContactCategories2Pane, "BrowseContactCategories2Pane");
    EXPECT_EQ(w.title(), "Contact Categories");
    ListDriver categories(d, w, "?Browse:1");
    ListDriver contacts(d, w, "?List");
    EXPECT_EQ(categories.texts(1), (Texts{"Empty", "Family", "Work"}));
    EXPECT_TRUE(contacts.texts(1).empty());
    EXPECT_FALSE(w.enabled("?CopyContact"));
    categories.select(3);
    EXPECT_EQ(contacts.texts(2), (Texts{"Abe", "Lee"}));
    EXPECT_TRUE(w.enabled("?CopyContact"));
    categories.select(2);
    EXPECT_EQ(contacts.texts(2), Texts{"Ray"});

    // A new contact is filed under the highlighted category.
    w.press("?InsertContact");
    WindowDriver form = d.waitWindow("UpdateContacts");
    EXPECT_EQ(form.text("?C_:ContactCategory"), "Family");
    form.type("?C_:LastName", "Zed");
    closeWith(d, form, "?OK");
    EXPECT_EQ(contacts.texts(2), (Texts{"Ray", "Zed"}));

    // A contact filed under another category leaves the list on the highlighted one.
    w.press("?InsertContact");
    form = d.waitWindow("UpdateContacts");
    form.type("?C_:LastName", "Yue");
    // The form proposed "Family"; the typed "Work" overrides it. Yue therefore does not show in
    // the present list, but the file has the contact under Work at the end.
    form.enter("?C_:ContactCategory", "Work");
    closeWith(d, form, "?OK");
    EXPECT_EQ(contacts.texts(2), (Texts{"Ray", "Zed"}));

    // Copy: a new contact with the highlighted one's fields.
    contacts.select(1);
    w.press("?CopyContact");
    form = d.waitWindow("UpdateContacts");
    EXPECT_EQ(form.text("?C_:FirstName"), "Bob");
    // Confirmed without a change, so a second contact with the same names is accepted and "Ray"
    // appears twice.
    closeWith(d, form, "?OK");
    EXPECT_EQ(contacts.texts(2), (Texts{"Ray", "Ray", "Zed"}));

    // A category in use cannot be deleted: a box says so, naming it, and the lists stay. (After
    // the contact forms have come and gone, the categories list still reads its file.)
    categories.select(2);
    w.press("?Delete");
    WindowDriver category = d.waitWindow("UpdateContactCategories");
    host.expectMessage("The contact category \"Family\" cannot be deleted", ui::BUTTON::Ok);
    category.press("?OK");
    d.settle();
    EXPECT_FALSE(host.pending());
    // The refusal may or may not leave the form open; both are accepted here, and a form still
    // open is closed so that the main window can close after it.
    if (category.isOpen()) {
      closeWith(d, category, "?Cancel");
    }
    EXPECT_EQ(categories.texts(1), (Texts{"Empty", "Family", "Work"}));

    closeWindow(d, w);
  });
  // In the order of ids: the three added first, then Zed, Yue and the copy of Ray.
  EXPECT_EQ(storedContacts(), (Texts{"Lee: Work", "Ray: Family", "Abe: Work", "Zed: Family", "Yue: Work", "Ray: Family"}));
}

TEST_F(ContactCategories, EachPaneSortsFromItsHeaderAndKeepsItsOwnLayout) {
  addContactCategory("Family");
  addContactCategory("Work");
  addContact("Cid", "Abe", "Work");
  addContact("Ann", "Lee", "Work");
  addContact("Bob", "Ray", "Work");
  addContact("Dot", "Kim", "Family");
  // First names Ann, Bob and Cid belong to Lee, Ray and Abe, so the two orders differ and a click
  // that did nothing would be noticed.
  const Texts byLastName{"Abe", "Lee", "Ray"}, byFirstName{"Lee", "Ray", "Abe"};
  ScriptedHost host;
  Texts moved;
  runScript([&](Driver& d) {
    WindowDriver w = startWindow(d, dialogs::makeBrowseContactCategories2Pane, "BrowseContactCategories2Pane");
    ListDriver categories(d, w, "?Browse:1");
    ListDriver contacts(d, w, "?List");
    categories.select(2);
    d.settle();
    ASSERT_EQ(contacts.texts(2), byLastName);
    contacts.clickHeader(1);
    d.settle();
    EXPECT_EQ(contacts.texts(2), byFirstName) << "the contacts' column sort, within the category";
    EXPECT_EQ(categories.texts(1), (Texts{"Family", "Work"})) << "the other pane keeps its order";
    // Going to the other category and back shows that the chosen sort belongs to the list and
    // holds for whichever contacts it is showing.
    categories.select(1);
    d.settle();
    EXPECT_EQ(contacts.texts(2), Texts{"Kim"});
    categories.select(2);
    d.settle();
    EXPECT_EQ(contacts.texts(2), byFirstName);
    host.expectPopup("Sort by default key");
    contacts.rightClickHeader(1);
    d.settle();
    EXPECT_EQ(contacts.texts(2), byLastName) << "back to the list's own order";
    // First Name is dragged to third place; the headers are noted outside the script for
    // comparison with the next window.
    contacts.dragHeader(1, 3);
    d.settle();
    moved = headerTexts(contacts, 10);
    EXPECT_NE(moved[0], "First Name") << "the first column moved";
    closeWindow(d, w);
  });
  // A second run with a new window, so the columns can only have come from what was stored when
  // the first one closed.
  runScript([&](Driver& d) {
    WindowDriver w = startWindow(d, dialogs::makeBrowseContactCategories2Pane, "BrowseContactCategories2Pane");
    ListDriver categories(d, w, "?Browse:1");
    ListDriver contacts(d, w, "?List");
    EXPECT_EQ(headerTexts(contacts, 10), moved) << "the contacts' layout came back under its own name";
    // The categories have a single column. Had the two lists shared one stored layout, the
    // contacts' columns would turn up here.
    EXPECT_EQ(headerTexts(categories, 1), Texts{"Categories"}) << "the categories' layout is its own";
    closeWindow(d, w);
  });
  EXPECT_FALSE(host.pending());
}

}  // namespace
