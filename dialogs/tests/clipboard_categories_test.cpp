// The clipboard categories: the entries shown beside each category, the category form's names
// (required, unique in any case), a rename carried into the entries, the entries' column sort and
// kept layout, and the frame's command.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "datalib/date_string_functions.h"
#include "dialogs/clipboard_categories.h"
#include "dialogs/register_windows.h"
#include "dialogs/tests/fixture.h"
#include "platform/rt/date_time.h"
#include "platform/rt/text.h"
#include "platform/ui/event.h"
#include "platform/ui/runtime.h"
#include "platform/ui/testing/list_driver.h"
#include "scheduler/frame_commands.h"
#include "scheduler/open_window_list.h"
#include "scheduler/program_windows.h"

using namespace ov;

namespace {

// Tests work on real records in a fresh data folder with a fixed date. The free functions below
// write and read those records directly, so what a window stored can be checked apart from what
// its lists show.
class ClipboardCategories : public dialogs::testing::DataFolder {
 protected:
  void SetUp() override {
    DataFolder::SetUp();
    // Times count hundredths of a second from midnight, starting at 1: 12 x 360000 + 30 x 6000 + 1
    // = 4500001, half past twelve.
    rt::setTestClock(rt::DATE(3, 14, 2026), 4500001);
    // clear() empties the record buffer and not the file: addCategory calls it before each add,
    // and the earlier records stay.
    files::CLIPBOARDCATEGORIES.clear();
    files::CLIPBOARD.clear();
  }
  void TearDown() override {
    // An empty start takes the window out of the program's table again, so the registration made
    // by the frame command test does not carry over into later tests.
    scheduler::registerProgramWindow("BrowseClipboardCategories", {});
    DataFolder::TearDown();
  }
};

// Stores a category without the form and therefore without the form's checks. An ASSERT that fails
// here ends this function only; the calling test goes on with the failure recorded.
void addCategory(const char* name) {
  ASSERT_EQ(files::Access_CLIPBOARDCATEGORIES.Open(), rt::Err::None);
  files::CLIPBOARDCATEGORIES.clear();
  files::CLC.Category = name;
  ASSERT_EQ(files::CLIPBOARDCATEGORIES.add(), rt::Err::None);
  (void)files::Access_CLIPBOARDCATEGORIES.Close();
}

// Stores an entry as it is given. The category need not exist, which tests use for entries that
// belong to none, such as "Mail" or "Home" in files without such a category.
void addEntry(const std::string& text, const char* category, int32_t date, const char* abbreviation = "") {
  ASSERT_EQ(files::Access_CLIPBOARD.Open(), rt::Err::None);
  files::CLIPBOARD.clear();
  files::CLI.ClipContents = text;
  // The hash is taken from the same text as the contents. The two have to agree, since
  // storedEntries reads the file by this key.
  files::CLI.ClipHashKey = files::GETHASH(text);
  files::CLI.Category = category;
  files::CLI.ClipDate = date;
  files::CLI.Abbreviation = abbreviation;
  ASSERT_EQ(files::CLIPBOARD.add(), rt::Err::None);
  (void)files::Access_CLIPBOARD.Close();
}

// Returns the names in key order. set() starts at the beginning of the key and next() reads on
// until it reports an error, which is also how the end of the file shows. CLIP removes the blanks
// that pad a fixed-length field.
std::vector<std::string> storedCategories() {
  std::vector<std::string> out;
  EXPECT_EQ(files::Access_CLIPBOARDCATEGORIES.Open(), rt::Err::None);
  rt::Err err = files::CLIPBOARDCATEGORIES.set(files::CLC_KeyCategory);
  while (err == rt::Err::None && (err = files::CLIPBOARDCATEGORIES.next()) == rt::Err::None)
    out.push_back(rt::CLIP(files::CLC.Category.str()));
  (void)files::Access_CLIPBOARDCATEGORIES.Close();
  return out;
}

// "text:category" of every entry, by text.
std::vector<std::string> storedEntries() {
  std::vector<std::string> out;
  EXPECT_EQ(files::Access_CLIPBOARD.Open(), rt::Err::None);
  // The order is that of the hash key and not alphabetical, so tests that expect several entries
  // sort the result before they compare it.
  rt::Err err = files::CLIPBOARD.set(files::CLI_K_Hash);
  while (err == rt::Err::None && (err = files::CLIPBOARD.next()) == rt::Err::None)
    out.push_back(rt::CLIP(files::CLI.ClipContents) + ":" + rt::CLIP(files::CLI.Category.str()));
  (void)files::Access_CLIPBOARD.Close();
  return out;
}

TEST_F(ClipboardCategories, EachCategoryShowsItsOwnEntriesInAnyCase) {
  addCategory("Empty");
  addCategory("Mail - Inbox");
  addCategory("Work");
  addEntry("meeting at noon", "Work", rt::DATE(3, 1, 2026));
  // The category differs from "Work" in case only, and the entry still has to be listed there.
  addEntry("budget figures", "WORK", rt::DATE(3, 2, 2026));
  addEntry("re: your order", "Mail - Inbox", rt::DATE(3, 3, 2026));
  // "Mail" is the beginning of "Mail - Inbox". A match on the start of the name would list this
  // entry there; only the full name may count.
  addEntry("stray", "Mail", rt::DATE(3, 4, 2026));
  ScriptedHost host;
  runScript([&](Driver& d) {
    WindowDriver w = startWindow(d, dialogs::makeBrowseClipboardCategories, "BrowseClipboardCategories");
    EXPECT_EQ(w.title(), "Clipboard Categories");
    ListDriver categories(d, w, "?CategoryList");
    ListDriver entries(d, w, "?List");
    EXPECT_EQ(categories.texts(1), (std::vector<std::string>{"Empty", "Mail - Inbox", "Work"}));
    // The list opens on its first category, "Empty", before anything is selected.
    EXPECT_TRUE(entries.texts(2).empty()) << "a category without entries";
    categories.select(2);
    d.settle();
    EXPECT_EQ(entries.texts(2), std::vector<std::string>{"re: your order"});
    EXPECT_EQ(entries.texts(1), std::vector<std::string>{"3/03/2026"});
    categories.select(3);
    d.settle();
    std::vector<std::string> work = entries.texts(2);
    // Neither entry has an abbreviation to order it by, so the test does not depend on which comes
    // first.
    std::sort(work.begin(), work.end());
    EXPECT_EQ(work, (std::vector<std::string>{"budget figures", "meeting at noon"}));
    closeWindow(d, w);
  });
}

TEST_F(ClipboardCategories, EntriesSortFromTheHeaderWithinTheCategoryAndKeepTheirLayout) {
  addCategory("Home");
  addCategory("Work");
  // The abbreviations A, C, B put the texts as zebra, mango, apple, the reverse of their
  // alphabetical order, so the two sorts cannot be mistaken for each other.
  addEntry("zebra notes", "Work", rt::DATE(3, 2, 2026), "A");
  addEntry("apple pie", "Work", rt::DATE(3, 9, 2026), "C");
  addEntry("mango", "Work", rt::DATE(3, 5, 2026), "B");
  // This entry shares the abbreviation A with one in "Work", so it would turn up among those rows
  // if a sort dropped the limit to the category.
  addEntry("kiwi", "Home", rt::DATE(3, 1, 2026), "A");
  using Texts = std::vector<std::string>;
  const Texts byAbbreviation{"zebra notes", "mango", "apple pie"}, byContents{"apple pie", "mango", "zebra notes"};
  auto headers = [](const ListDriver& rows) { return headerTexts(rows, 2); };
  ScriptedHost host;
  Texts moved;
  runScript([&](Driver& d) {
    WindowDriver w = startWindow(d, dialogs::makeBrowseClipboardCategories, "BrowseClipboardCategories");
    ListDriver categories(d, w, "?CategoryList");
    ListDriver entries(d, w, "?List");
    categories.select(2);
    d.settle();
    EXPECT_EQ(entries.texts(2), byAbbreviation);
    entries.clickHeader(2);
    d.settle();
    EXPECT_EQ(entries.texts(2), byContents) << "the column sort stays within the category";
    // Going to the other category and back makes the entries load anew, which shows that the sort
    // belongs to the list and not to the rows it held.
    categories.select(1);
    d.settle();
    EXPECT_EQ(entries.texts(2), Texts{"kiwi"});
    categories.select(2);
    d.settle();
    EXPECT_EQ(entries.texts(2), byContents) << "the column sort outlives a new category";
    // The popup is answered while the right click is being handled, so the choice has to be queued
    // before it.
    host.expectPopup("Sort by default key");
    entries.rightClickHeader(2);
    d.settle();
    EXPECT_EQ(entries.texts(2), byAbbreviation) << "back to the list's own order";
    // Moves the date column behind the contents, so the headers then read "Contents", "Date
    // Saved".
    entries.dragHeader(1, 2);
    d.settle();
    moved = headers(entries);
    EXPECT_EQ(moved, (Texts{"Contents", "Date Saved"}));
    closeWindow(d, w);
  });
  // The headers were saved outside the script because the first window is closed by now. The
  // window is started again, and its list has to come up with the moved columns.
  expectLayoutKept(starting(dialogs::makeBrowseClipboardCategories, "BrowseClipboardCategories"), "?List", 2, moved);
  EXPECT_FALSE(host.pending());
}

TEST_F(ClipboardCategories, NamesAreRequiredAndUniqueAndARenameMovesTheEntries) {
  addCategory("Work");
  addEntry("meeting at noon", "Work", rt::DATE(3, 1, 2026));
  // Written in lower case so that the rename has to find entries in any case; both entries must
  // end up under "Office".
  addEntry("budget figures", "work", rt::DATE(3, 2, 2026));
  // This entry belongs to another category, so the rename must leave it alone.
  addEntry("lunch menu", "Home", rt::DATE(3, 2, 2026));
  ScriptedHost host;
  runScript([&](Driver& d) {
    WindowDriver w = startWindow(d, dialogs::makeBrowseClipboardCategories, "BrowseClipboardCategories");
    ListDriver categories(d, w, "?CategoryList");

    w.press("?Insert");
    WindowDriver form = d.waitWindow("UpdateClipboardCategories");
    EXPECT_EQ(form.title(), "Add Clipboard Category");
    host.expectMessage("Category must be entered.", ui::BUTTON::Ok);
    form.press("?OK");
    d.settle();
    EXPECT_FALSE(host.pending());
    host.expectMessage("would duplicate the key", ui::BUTTON::Ok);
    // The name differs from the stored "Work" only in case and must still count as a duplicate.
    form.type("?CLC:Category", "WORK");
    form.press("?OK");
    d.settle();
    EXPECT_FALSE(host.pending());
    // An ASSERT and not an EXPECT, because the next steps type into this form and need it open.
    ASSERT_TRUE(form.isOpen()) << "a duplicate keeps the form open";
    form.type("?CLC:Category", "Code");
    closeWith(d, form, "?OK");
    EXPECT_EQ(categories.texts(1), (std::vector<std::string>{"Code", "Work"}));

    // "Code" now sorts first, so "Work" has moved from row 1 to row 2.
    categories.select(2);
    w.press("?Change");
    form = d.waitWindow("UpdateClipboardCategories");
    EXPECT_EQ(form.title(), "Change Clipboard Category");
    form.type("?CLC:Category", "Office");
    closeWith(d, form, "?OK");
    EXPECT_EQ(categories.texts(1), (std::vector<std::string>{"Code", "Office"}));
    closeWindow(d, w);
  });
  EXPECT_EQ(storedCategories(), (std::vector<std::string>{"Code", "Office"}));
  // The list was checked while the window was open; this reads the file, where the new name has to
  // be in the entries as well as in the category.
  std::vector<std::string> entries = storedEntries();
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(entries, (std::vector<std::string>{"budget figures:Office", "lunch menu:Home", "meeting at noon:Office"}));
}

TEST_F(ClipboardCategories, ACategoryInUseIsNotDeletedAndViewingChangesNothing) {
  addCategory("Work");
  addEntry("meeting at noon", "Work", rt::DATE(3, 1, 2026));
  ScriptedHost host;
  runScript([&](Driver& d) {
    d.later([] {
      // The form works on the record buffer and takes its mode from GLOBALREQUEST, so both are set
      // in the queued call, right before the form starts.
      files::CLC.Category = "Work";
      files::GLOBALREQUEST = ui::ViewRecord;
      (void)dialogs::UpdateClipboardCategories();
    });
    WindowDriver form = d.waitWindow("UpdateClipboardCategories");
    EXPECT_EQ(form.title(), "View Clipboard Category");
    EXPECT_FALSE(form.enabled("?CLC:Category"));
    closeWith(d, form, "?Cancel");

    WindowDriver w = startWindow(d, dialogs::makeBrowseClipboardCategories, "BrowseClipboardCategories");
    ListDriver(d, w, "?CategoryList").select(1);
    // Deleting opens the form on the record, and the delete itself is tried only when ?OK is
    // pressed there.
    w.press("?Delete");
    form = d.waitWindow("UpdateClipboardCategories");
    host.expectMessage("", ui::BUTTON::Ok);  // the data layer tells why
    form.press("?OK");
    d.settle();
    EXPECT_FALSE(host.pending());
    // The test accepts either outcome of a refused delete: a form that stays open is cancelled,
    // and one that has closed needs nothing more.
    if (form.isOpen()) {
      closeWith(d, form, "?Cancel");
    }
    closeWindow(d, w);
  });
  // Neither the viewing nor the refused delete may have changed the files, so the category and its
  // entry are still there.
  EXPECT_EQ(storedCategories(), std::vector<std::string>{"Work"});
  EXPECT_EQ(storedEntries(), std::vector<std::string>{"meeting at noon:Work"});
}

TEST_F(ClipboardCategories, FrameCommandAvailableOnceRegistered) {
  using scheduler::Command::ClipboardCategories;
  // An empty start makes the command unavailable whatever ran before, so the check after
  // registerWindows shows that this call is what enables it.
  scheduler::registerProgramWindow("BrowseClipboardCategories", {});
  EXPECT_FALSE(scheduler::CommandAvailable(ClipboardCategories));
  dialogs::registerWindows();
  EXPECT_TRUE(scheduler::CommandAvailable(ClipboardCategories));
  ScriptedHost host;
  runScript([&](Driver& d) {
    d.gui([] { EXPECT_TRUE(scheduler::RunCommand(ClipboardCategories, {})); });
    WindowDriver list = d.waitWindow("BrowseClipboardCategories");
    // A second start only brings the open list forward.
    d.gui([] { EXPECT_TRUE(scheduler::RunCommand(ClipboardCategories, {})); });
    // The second start has to be carried out before the count, or a second list could appear too
    // late to be noticed.
    d.settle();
    int lists = 0;
    d.gui([&] {
      // The comparison adds 1 for a window of this name and 0 for another, so lists ends as the
      // number of open copies.
      for (const auto& e : scheduler::OpenWindowList()) lists += e.name == "BrowseClipboardCategories";
    });
    EXPECT_EQ(lists, 1);
    closeWindow(d, list);
  });
}

}  // namespace

TEST_F(ClipboardCategories, AnEntryAddedBesideACategoryBelongsToItAndStaysInTheList) {
  addCategory("Home");
  addCategory("Work");
  addEntry("meeting at noon", "Work", rt::DATE(3, 1, 2026));
  ScriptedHost host;
  // The form is given no text below, yet the entry stored is this one: a new entry takes its
  // contents from the clipboard.
  host.setClipboardText("call the plumber");
  runScript([&](Driver& d) {
    WindowDriver w = startWindow(d, dialogs::makeBrowseClipboardCategories, "BrowseClipboardCategories");
    ListDriver categories(d, w, "?CategoryList");
    ListDriver entries(d, w, "?List");
    categories.select(1);
    d.settle();
    EXPECT_TRUE(entries.texts(2).empty());
    w.press("?InsertEntry");
    WindowDriver form = d.waitWindow("UpdateClipboard");
    // The category comes from the row selected beside the entries. CLIP removes the padding of the
    // field before the comparison.
    EXPECT_EQ(rt::CLIP(form.text("?CLI:Category")), "Home");
    closeWith(d, form, "?OK");
    EXPECT_EQ(entries.texts(2), std::vector<std::string>{"call the plumber"});
    // Moving to "Work" shows that the new entry stayed with "Home" and that the list still follows
    // the selection after the form has used the same record buffer.
    categories.select(2);
    d.settle();
    EXPECT_EQ(entries.texts(2), std::vector<std::string>{"meeting at noon"}) << "the category shown is put back";
    closeWindow(d, w);
  });
  EXPECT_FALSE(host.pending());
  std::vector<std::string> stored = storedEntries();
  std::sort(stored.begin(), stored.end());
  // The file confirms what the lists showed: the new entry is stored under "Home", and the older
  // one keeps its category.
  EXPECT_EQ(stored, (std::vector<std::string>{"call the plumber:Home", "meeting at noon:Work"}));
}
