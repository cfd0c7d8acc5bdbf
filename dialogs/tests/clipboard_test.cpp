// The clipboard history: what Run finds in an entry's text, the entry form with its search key and
// category lookup, the list's views, keep flag, Run and delete question, and the frame's command.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "datalib/date_string_functions.h"
#include "dialogs/clipboard.h"
#include "dialogs/register_windows.h"
#include "dialogs/tests/fixture.h"
#include "editors/explore_binding.h"
#include "platform/rt/date_time.h"
#include "platform/rt/text.h"
#include "platform/ui/event.h"
#include "platform/ui/host.h"
#include "platform/ui/list_control.h"
#include "platform/ui/runtime.h"
#include "platform/ui/testing/list_driver.h"
#include "scheduler/frame_commands.h"
#include "scheduler/program_windows.h"
#include "platform/libs/query_wizard/tests/custom_query.h"

using namespace ov;
using dialogs::ClipboardRunTarget;

namespace {

constexpr auto Link = ClipboardRunTarget::Link;
constexpr auto Program = ClipboardRunTarget::Program;

TEST(ClipboardRunTargets, FindsLinksAndProgramsAsRunStartsThem) {
  struct Case {
    const char* contents;
    std::vector<ClipboardRunTarget> targets;
  };
  const Case cases[] = {
      {"plain words only", {}},
      {"\"C:\\Program Files\\App\\app.exe\" /quiet", {{Program, "C:\\Program Files\\App\\app.exe"}}},
      {"run notepad.exe now please", {{Program, "notepad.exe"}}},
      {"see http://example.com/a?b=1 today", {{Link, "http://example.com/a?b=1"}}},
      {"write to mailto:joe@example.com\"x\"", {{Link, "mailto:joe@example.com"}}},
      // An address typed without its scheme gives its first word only; "http:" further on is
      // started as well.
      {"www.example.com and http://other.org/x", {{Link, "http://other.org/x"}, {Link, "http://www.example.com"}}},
      {"www.example.com\r\nsecond line", {{Link, "http://www.example.com"}}},
      {"WWW.EXAMPLE.COM", {}},
      {"Open C:\\Links\\NEWS.URL soon", {{Program, "C:\\Links\\NEWS.URL"}}},
      {"HTTP://UPPER.ORG", {{Link, "HTTP://UPPER.ORG"}}},
      // A line break ends a path even where a quote elsewhere keeps blanks in it.
      {"say \"hi\"\nmy tool.exe", {{Program, "my tool.exe"}}},
      {"link http://a.org/x and \"C:\\Desk Top\\App.lnk\"", {{Link, "http://a.org/x"}, {Program, "C:\\Desk Top\\App.lnk"}}},
  };
  // The entry's text goes with the failure, since the loop would otherwise not tell which row went
  // wrong.
  for (const Case& c : cases) EXPECT_EQ(dialogs::clipboardRunTargets(c.contents), c.targets) << c.contents;
}

// A link past 255 characters is started whole, never its first 255 (another page).
TEST(ClipboardRunTargets, ALinkIsStartedWholeHoweverLong) {
  // 19 characters of address, 300 of filler and 14 bytes of query make 333, well past 255. The two
  // accented letters are two bytes each in UTF-8 and stand at the very end, so a cut or a byte
  // taken for a separator would show in the comparison.
  const std::string link = "http://example.com/" + std::string(300, 'q') + "?name=r\xc3\xa9sum\xc3\xa9";
  EXPECT_EQ(dialogs::clipboardRunTargets("see " + link + " today"), (std::vector<ClipboardRunTarget>{{Link, link}}));
  const std::string bare = "www.example.com/" + std::string(300, 'w');
  EXPECT_EQ(dialogs::clipboardRunTargets(bare + "\r\nnext"), (std::vector<ClipboardRunTarget>{{Link, "http://" + bare}}));
}

// Colouring and running follow different rules. A .url file and a bare www address are started by
// Run, as the table above shows, yet neither makes the entry look like a link, so the two
// functions cannot be merged into one.
TEST(ClipboardRunTargets, LinkColourForLinksAndProgramsButNotInternetShortcuts) {
  EXPECT_TRUE(dialogs::clipboardShowsLink("go to HTTP://x.org"));
  EXPECT_TRUE(dialogs::clipboardShowsLink("mailto:a@b.c"));
  EXPECT_TRUE(dialogs::clipboardShowsLink("tool.EXE"));
  EXPECT_TRUE(dialogs::clipboardShowsLink("desk.lnk"));
  EXPECT_FALSE(dialogs::clipboardShowsLink("news.url"));
  EXPECT_FALSE(dialogs::clipboardShowsLink("www.example.com"));
}

// Puts a recorder in the place of the function that starts links and programs, so pressing Run
// launches nothing on the machine that runs the tests. What would have been started collects in
// `started`, in order, and `failWith` chooses the result that Run gets back.
class Clipboard : public dialogs::testing::DataFolder {
 protected:
  void SetUp() override {
    DataFolder::SetUp();
    // A fixed date makes the date of a new entry predictable: the form shows it as "MAR 14,2026"
    // and the stored record is compared with the same day.
    rt::setTestClock(rt::DATE(3, 14, 2026), 4500001);
    // The starter is shared by the whole program, so the present one is kept before it is
    // replaced.
    m_saved = dialogs::clipboardStarter();
    dialogs::clipboardStarter() = [this](const ClipboardRunTarget& t) {
      started.push_back(t);
      return failWith;
    };
  }
  void TearDown() override {
    // The recorder captures `this`. Left in place it would outlive the fixture and write into a
    // destroyed object at the next start, so the saved function goes back first.
    dialogs::clipboardStarter() = m_saved;
    DataFolder::TearDown();
  }

  std::vector<ClipboardRunTarget> started;
  // 0 reports a successful start; another value makes Run tell the user that the target could not
  // be started.
  int failWith = 0;

 private:
  dialogs::ClipboardStarter m_saved;
};

// Writes the record straight to the file, past the form and its category lookup, so an entry may
// carry a category that is stored nowhere. An ASSERT that fails here leaves only this helper and
// not the test that called it.
void addEntry(const std::string& text, const char* category, uint8_t keep, int32_t date) {
  ASSERT_EQ(files::Access_CLIPBOARD.Open(), rt::Err::None);
  files::CLIPBOARD.clear();
  files::CLI.ClipContents = text;
  // The key has to come from the same GETHASH the program uses, because the stored key is how a
  // repeated text is recognised. Two calls with the same text would make the second add fail.
  files::CLI.ClipHashKey = files::GETHASH(text);
  files::CLI.Category = category;
  files::CLI.ClipKeep = keep;
  files::CLI.ClipDate = date;
  // One time for all entries, so that the date alone decides their order; callers give each entry
  // of a list a different date.
  files::CLI.ClipTime = 100;
  ASSERT_EQ(files::CLIPBOARD.add(), rt::Err::None);
  (void)files::Access_CLIPBOARD.Close();
}

std::vector<files::ClipboardRec> storedEntries() {
  return storedRecords(files::Access_CLIPBOARD, files::CLI_K_Date, files::CLI);
}

// Fills the list of known categories, which is a file apart from the category text held in each
// entry.
void addClipCategory(const char* name) {
  ASSERT_EQ(files::Access_CLIPBOARDCATEGORIES.Open(), rt::Err::None);
  files::CLIPBOARDCATEGORIES.clear();
  files::CLC.Category = name;
  ASSERT_EQ(files::CLIPBOARDCATEGORIES.add(), rt::Err::None);
  (void)files::Access_CLIPBOARDCATEGORIES.Close();
}

// The list's rows: column `column`'s text of each row.
std::vector<std::string> column(WindowDriver& w, int column) {
  std::vector<std::string> out;
  // The rows are read from the open window and not from the file, so this shows what the user
  // sees. Rows and columns count from 1; in the clipboard list column 1 is the icon, 2 the
  // contents, 3 the category. The category picker's list has the same control name, which lets
  // selectRow serve both windows.
  w.with([&](ui::Window& win) {
    auto* list = static_cast<ui::ListControl*>(win.control("?Browse:1"));
    for (int row = 1; row <= static_cast<int>(list->queue()->records()); ++row) out.push_back(list->cell(row, column).text);
  });
  return out;
}

void selectRow(WindowDriver& w, int row) {
  w.with([row](ui::Window& win) { win.setProp(win.feq("?Browse:1"), ui::Prop::Selected, row); });
}

// One script goes through insert, refused insert and view, and the file is read only after the
// window has closed. The single record found there proves that neither the refused nor the viewed
// form wrote anything.
TEST_F(Clipboard, NewEntryStoresTheClipboardTextWithItsKeyAndIsNotStoredTwice) {
  ScriptedHost host;
  host.setClipboardText("hello, world 2024!");
  runScript([&](Driver& d) {
    WindowDriver list = startWindow(d, dialogs::makeBrowseClipboard, "BrowseClipboard");
    list.press("?Insert");
    WindowDriver form = d.waitWindow("UpdateClipboard");
    EXPECT_EQ(form.title(), "New clipboard entry");
    EXPECT_EQ(form.text("?CLI:ClipContents"), "hello, world 2024!");
    EXPECT_EQ(form.text("?CLI:ClipDate"), "MAR 14,2026");
    form.enter("?CLI:Category", "General");  // taken without a stored category
    form.check("?CLI:ClipKeep", true);
    closeWith(d, form, "?OK");
    EXPECT_EQ(column(list, 2), std::vector<std::string>{"hello, world 2024!"});

    // The same text again: the key refuses it and the form stays open with the text.
    list.press("?Insert");
    form = d.waitWindow("UpdateClipboard");
    // The answer is queued before the button is pressed, because the box comes up while OK is
    // being handled. Once the box has been met, `pending` is false.
    host.expectMessage("would duplicate the key", ui::BUTTON::Ok);
    form.press("?OK");
    d.settle();
    ASSERT_TRUE(form.isOpen());
    EXPECT_FALSE(host.pending()) << "the data layer told of the duplicate";
    closeWith(d, form, "?Cancel");

    // Viewing: the text can be read and scrolled but not changed, and nothing is written.
    selectRow(list, 1);
    list.press("?View");
    form = d.waitWindow("UpdateClipboard");
    EXPECT_EQ(form.title(), "View clipboard entry");
    EXPECT_TRUE(form.enabled("?CLI:ClipContents"));
    EXPECT_EQ(form.prop("?CLI:ClipContents", ui::Prop::ReadOnly), "1");
    EXPECT_FALSE(form.enabled("?CLI:Category"));
    closeWindow(d, form);
    closeWindow(d, list);
  });
  const auto entries = storedEntries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].ClipContents, "hello, world 2024!");
  // The key starts with the letters of the text in capitals, without comma, blank or digits:
  // "hello, world 2024!" begins "HELLOWORLD#". Only these 11 characters are spelled out; the next
  // line compares the whole key with GETHASH.
  EXPECT_EQ(entries[0].ClipHashKey.str().substr(0, 11), "HELLOWORLD#");
  EXPECT_EQ(rt::CLIP(entries[0].ClipHashKey.str()), files::GETHASH("hello, world 2024!"));
  EXPECT_EQ(rt::CLIP(entries[0].Category.str()), "General");
  EXPECT_EQ(entries[0].ClipKeep, 1);
  EXPECT_EQ(entries[0].ClipDate, rt::DATE(3, 14, 2026));
}

// A new entry starts with the clipboard's text: at the entry's room (16635 bytes) whole and
// without a word; past it, the user is asked first: No opens no form, Yes opens it with the
// first part, cut at a whole letter, and OK stores that.
TEST_F(Clipboard, NewEntryFromAClipboardTextPastItsRoomAsksFirst) {
  const std::string atRoom(16635, 'c');
  // The room ends after the first byte of the two-byte letter. Keeping 16635 bytes would leave
  // half a letter, so the cut falls back to 16634, the number the question names.
  const std::string past = std::string(16634, 'c') + "ж";  // 16636 bytes, the letter across the room
  struct Case {
    const char* name;
    std::string clipboard;
    // The value is both the button to press and the sign that a question is expected at all.
    int answer;  // 0: no box
    bool opens;
    std::string shown;
  };
  const Case kCases[] = {
      {"at the room", atRoom, 0, true, atRoom},
      {"past, No", past, ui::BUTTON::No, false, ""},
      {"past, Yes", past, ui::BUTTON::Yes, true, std::string(16634, 'c')},
  };
  // The cases share one data folder, as the fixture is set up once for the test and not for each
  // row. The order therefore matters: the row that stores an entry is the last, so the earlier
  // ones can expect an empty file.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ScriptedHost host;
    host.setClipboardText(c.clipboard);
    if (c.answer != 0)
      host.expectMessage("The clipboard's text has 16636 characters; a clipboard entry holds 16635 and would keep the "
                         "first 16634.",
                         c.answer);
    runScript([&](Driver& d) {
      WindowDriver list = startWindow(d, dialogs::makeBrowseClipboard, "BrowseClipboard");
      list.press("?Insert");
      // Settling comes before the check because in the "No" case there is no form to wait for.
      d.settle();
      EXPECT_FALSE(host.pending());
      if (c.opens) {
        WindowDriver form = d.waitWindow("UpdateClipboard");
        EXPECT_EQ(form.text("?CLI:ClipContents"), c.shown);
        // The text that just fits is only looked at and then cancelled, which leaves the file
        // empty for the next row.
        if (c.answer == 0) {
          closeWith(d, form, "?Cancel");
        } else {
          form.enter("?CLI:Category", "General");
          closeWith(d, form, "?OK");
        }
      }
      closeWindow(d, list);
    });
    if (c.answer != 0) {
      ASSERT_EQ(host.messages().size(), 1u);
      // The expectation above matched just a part of the message; here the whole wording is
      // compared, with its hint on letters that take more than one byte.
      EXPECT_EQ(host.messages()[0].text,
                "The clipboard's text has 16636 characters; a clipboard entry holds 16635 and would keep the first "
                "16634.\n(A letter beyond A to Z counts as two or more.)\n\nThe clipboard keeps its whole text.  Go on "
                "with the first part?");
    }
    const auto entries = storedEntries();
    ASSERT_EQ(entries.size(), c.answer == ui::BUTTON::Yes ? 1u : 0u);
    if (!entries.empty()) {
      EXPECT_EQ(entries[0].ClipContents, c.shown);
    }
  }
}

// With categories stored, a name that is not among them brings up the picker. The test above,
// where none is stored, has "General" accepted as typed.
TEST_F(Clipboard, AnUnknownCategoryOpensThePickerWhoseChoiceReplacesIt) {
  addClipCategory("Code");
  addClipCategory("Work");
  ScriptedHost host;
  host.setClipboardText("");
  runScript([&](Driver& d) {
    // The form is called directly and not from the list, so the request has to be set just before
    // the call. The call is handed to `later` so that the script can go on and work the form.
    d.later([] {
      files::GLOBALREQUEST = ui::InsertRecord;
      (void)dialogs::UpdateClipboard();
    });
    WindowDriver form = d.waitWindow("UpdateClipboard");
    EXPECT_EQ(form.text("?CLI:ClipContents"), "") << "an empty clipboard gives an empty entry";
    form.type("?CLI:ClipContents", "some text");

    // Cancelling the picker leaves the form where it was.
    form.enter("?CLI:Category", "Wrk");
    WindowDriver picker = d.waitWindow("SelectClipboardCategory");
    EXPECT_EQ(picker.title(), "Select a Category");
    closeWith(d, picker, "?Cancel");
    EXPECT_TRUE(form.isOpen());
    EXPECT_EQ(form.text("?CLI:Category"), "Wrk");

    // The cancelled picker left "Wrk" in the field, and entering it again must ask again: the
    // refused name has not become an accepted one.
    form.enter("?CLI:Category", "Wrk");
    picker = d.waitWindow("SelectClipboardCategory");
    // Row 2 is "Work", after "Code".
    selectRow(picker, 2);
    closeWith(d, picker, "?Select");
    EXPECT_EQ(form.text("?CLI:Category"), "Work");
    form.enter("?CLI:Category", "Code");  // stored: no picker
    d.settle();
    closeWith(d, form, "?OK");
  });
  const auto entries = storedEntries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(rt::CLIP(entries[0].Category.str()), "Code");
  EXPECT_EQ(entries[0].ClipContents, "some text");
}

TEST_F(Clipboard, ViewsKeepToggleAndDeleteQuestion) {
  // The dates and texts are chosen so that the order of adding, by date, by content and by
  // category all differ. A tab that showed the wrong view could not pass by chance.
  addEntry("beta note", "Work", 0, 100);
  addEntry("alpha http://a.org/x", "Code", 1, 300);
  addEntry("gamma", "Base", 0, 200);
  ScriptedHost host;
  runScript([&](Driver& d) {
    WindowDriver list = startWindow(d, dialogs::makeBrowseClipboard, "BrowseClipboard");
    EXPECT_EQ(list.title(), "Clipboard Manager");
    // Newest first; the kept entry has the done icon and the link colours.
    EXPECT_EQ(column(list, 2), (std::vector<std::string>{"alpha http://a.org/x", "gamma", "beta note"}));
    list.with([](ui::Window& win) {
      auto* l = static_cast<ui::ListControl*>(win.control("?Browse:1"));
      // Row 1 is the entry that is both kept and holds a link, row 2 is neither. The -1 below
      // stands for a cell without a colour of its own.
      EXPECT_EQ(l->cell(1, 1).iconName, "~done.ico");
      EXPECT_EQ(l->cell(2, 1).iconName, "~blank.ico");
      EXPECT_EQ(l->cell(1, 2).fg, 0xFF0000);
      EXPECT_EQ(l->cell(1, 2).selFg, 0xFFFF00);
      EXPECT_EQ(l->cell(2, 2).fg, -1);
    });
    list.selectTab("By Content");
    EXPECT_EQ(column(list, 2), (std::vector<std::string>{"alpha http://a.org/x", "beta note", "gamma"}));
    list.selectTab("By Category");
    EXPECT_EQ(column(list, 3), (std::vector<std::string>{"Base", "Code", "Work"}));
    list.selectTab("Saved Only");
    EXPECT_EQ(column(list, 2), std::vector<std::string>{"alpha http://a.org/x"});

    // Keep "gamma" too, from the date view.
    list.selectTab("By Date");
    // Row 2 by date is "gamma", dated 200 between 300 and 100.
    selectRow(list, 2);
    list.press("?ToggleSave");
    d.settle();
    list.selectTab("Saved Only");  // kept entries, oldest first
    EXPECT_EQ(column(list, 2), (std::vector<std::string>{"gamma", "alpha http://a.org/x"}));

    // Deleting a kept entry asks first; No keeps it.
    selectRow(list, 2);
    host.expectMessage("\"Save\" indicator", ui::BUTTON::No);
    list.press("?Delete");
    d.settle();
    EXPECT_FALSE(host.pending());
    EXPECT_EQ(column(list, 2).size(), 2u);

    // Without the flag no question: the form opens to confirm.
    list.selectTab("By Date");
    // "beta note" has the oldest date and so stands last; it was never marked as kept.
    selectRow(list, 3);
    list.press("?Delete");
    WindowDriver form = d.waitWindow("UpdateClipboard");
    EXPECT_EQ(form.text("?CLI:ClipContents"), "beta note");
    closeWith(d, form, "?OK");
    EXPECT_EQ(column(list, 2), (std::vector<std::string>{"alpha http://a.org/x", "gamma"}));
    EXPECT_TRUE(host.messages().size() == 1u) << "only the kept entry asked";
    closeWindow(d, list);
  });
  // Read from the file after closing: alpha had its flag from the start and gamma got it from the
  // button, so the toggle reached the record and not just the icon.
  const auto entries = storedEntries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].ClipKeep, 1);
  EXPECT_EQ(entries[1].ClipKeep, 1);
}

// The entry mixes an address, a quoted path and text that looks like a command. Only the path goes
// to the starter, without "-x" or anything after it, while Copy gives back the entire text.
TEST_F(Clipboard, RunStartsWhatTheEntryNamesAndCopyPutsItOnTheClipboard) {
  addEntry("www.example.com then \"C:\\My Apps\\tool.exe\" -x; rm -rf /", "", 0, 100);
  ScriptedHost host;
  runScript([&](Driver& d) {
    WindowDriver list = startWindow(d, dialogs::makeBrowseClipboard, "BrowseClipboard");
    selectRow(list, 1);
    list.press("?Run");
    d.settle();
    EXPECT_EQ(started, (std::vector<ClipboardRunTarget>{{Program, "C:\\My Apps\\tool.exe"}, {Link, "http://www.example.com"}}));

    // From here every start fails. The recorder still notes each target, so clearing the list
    // first lets the count of 2 show that the first failure did not keep the second target from
    // being tried.
    failWith = 2;
    started.clear();
    host.expectMessage("could not be started", ui::BUTTON::Ok);
    host.expectMessage("could not be started", ui::BUTTON::Ok);
    list.press("?Run");
    d.settle();
    EXPECT_FALSE(host.pending()) << "each failed start is told";
    EXPECT_EQ(started.size(), 2u);

    list.press("?Copy");
    d.settle();
    EXPECT_EQ(host.clipboardText(), "www.example.com then \"C:\\My Apps\\tool.exe\" -x; rm -rf /");
    closeWindow(d, list);
  });
}

TEST_F(Clipboard, ColumnsSortWithinTheTabAndTheLayoutIsKept) {
  addEntry("beta note", "Work", 0, 100);
  addEntry("alpha http://a.org/x", "Code", 1, 300);
  addEntry("gamma", "Base", 0, 200);
  // A second kept entry, so that sorting the "Saved Only" view has two rows to turn round.
  addEntry("delta", "Zeta", 1, 400);
  using Texts = std::vector<std::string>;
  ScriptedHost host;
  auto headers = [](const ListDriver& rows) { return headerTexts(rows, 4); };
  Texts moved;
  runScript([&](Driver& d) {
    WindowDriver list = startWindow(d, dialogs::makeBrowseClipboard, "BrowseClipboard");
    ui::test::ListDriver rows(d, list, "?Browse:1");
    ASSERT_EQ(headers(rows), (Texts{"", "Contents", "Category", "Date"}));
    rows.clickHeader(3);
    d.settle();
    EXPECT_EQ(column(list, 3), (Texts{"Base", "Code", "Work", "Zeta"}));
    // The popup's choice is queued before the right click that opens it. This item ends the column
    // sort and returns to the tab's own order.
    host.expectPopup("Sort by default key");
    rows.rightClickHeader(3);
    d.settle();
    EXPECT_EQ(column(list, 2), (Texts{"delta", "alpha http://a.org/x", "gamma", "beta note"})) << "by date again";

    // A column sort on "Saved Only" keeps to the kept entries, both ways.
    list.selectTab("Saved Only");
    rows.clickHeader(3);
    d.settle();
    EXPECT_EQ(column(list, 3), (Texts{"Code", "Zeta"}));
    rows.clickHeader(3);
    d.settle();
    EXPECT_EQ(column(list, 3), (Texts{"Zeta", "Code"}));
    // Another tab drops the column sort.
    list.selectTab("By Category");
    EXPECT_EQ(column(list, 3), (Texts{"Base", "Code", "Work", "Zeta"}));
    EXPECT_EQ(rows.propList(ui::PROPLIST::Header, 3), "Category") << "no sort mark left";

    // The row popup holds the list's own items; its copy copies the row.
    host.expectPopup("Copy to Clipboard");
    // Row 4 by category is "Zeta", the delta entry, which is why "delta" lands on the clipboard.
    rows.rightClick(4);
    d.settle();
    const std::vector<ui::PopupRequest> shown = host.popups();
    // The first popup was the header's, the second is the row's. Only its first four items are
    // compared, so further ones may follow.
    ASSERT_EQ(shown.size(), 2u);
    Texts items;
    for (const ui::PopupItem& i : shown[1].items) items.push_back(i.text);
    EXPECT_EQ(Texts(items.begin(), items.begin() + 4), (Texts{"&Query", "&Reset", "-", "&Copy to Clipboard"}));
    EXPECT_EQ(host.clipboardText(), "delta");

    // Category goes from third to fourth place and Date moves up, so `moved` reads "", "Contents",
    // "Date", "Category".
    rows.dragHeader(3, 4);
    d.settle();
    moved = headers(rows);
    EXPECT_EQ(moved[3], "Category");
    rows.clickHeader(2);  // sorted as it closes
    d.settle();
    closeWindow(d, list);
  });
  Texts sorted = moved;  // and the sort it was closed with
  // A sorted column carries ">" before its header. Contents was clicked last and is the second
  // column, index 1, so the reopened window must show ">Contents".
  sorted[1] = ">" + sorted[1];
  expectLayoutKept(starting(dialogs::makeBrowseClipboard, "BrowseClipboard"), "?Browse:1", 4, sorted,
                   "the layout came back from POSITION.INI, sorted as it was closed",
                   [&](Driver& d, WindowDriver&, ListDriver& rows) {
                     rows.select(1);
                     rows.key(editors::ExploreBinding::kDefaultLayout);  // Alt+F12
                     d.settle();
                     // The key undoes both changes at once: the columns are in their first order
                     // and the sort mark is gone.
                     EXPECT_EQ(headers(rows), (Texts{"", "Contents", "Category", "Date"}));
                   });
  EXPECT_FALSE(host.pending());
}

TEST_F(Clipboard, TheListIsReadAgainOnTheHundredAndFirstTimerEvent) {
  addEntry("first", "", 0, 100);
  ScriptedHost host;
  runScript([&](Driver& d) {
    WindowDriver list = startWindow(d, dialogs::makeBrowseClipboard, "BrowseClipboard");
    // The test steps the timer itself; a new record would be read at once by the lists' watch
    // for changes, so a row the list shows is altered instead, which only a reading puts right.
    list.with([](ui::Window& w) {
      // With the window's own timer off, only the ticks given below count; a real event in between
      // would make the number unreliable.
      w.setProp(0, ui::Prop::Timer, 0);
      ui::ListQueue& rows = *static_cast<ui::ListControl*>(w.control("?Browse:1"))->queue();
      rows.setEntryField(1, 3, "shown before");  // the contents of the first row
    });
    list.tick(100);
    // A hundred events leave the altered row alone and one more brings back "first" from the file.
    // Checking on both sides of the step fixes the count exactly.
    d.settle();
    EXPECT_EQ(column(list, 2), std::vector<std::string>{"shown before"});
    list.tick(1);
    d.settle();
    EXPECT_EQ(column(list, 2), std::vector<std::string>{"first"});
    closeWindow(d, list);
  });
}

TEST_F(Clipboard, QueryFiltersEveryViewAndResetClearsIt) {
  addEntry("beta note", "Work", 0, 100);
  addEntry("alpha http://a.org/x", "Code", 1, 300);
  // "work" differs from "Work" in case alone, to show that the query ignores case.
  addEntry("gamma", "work", 0, 200);
  ScriptedHost host;
  runScript([&](Driver& d) {
    WindowDriver list = startWindow(d, dialogs::makeBrowseClipboard, "BrowseClipboard");
    EXPECT_TRUE(list.enabled("?Query"));
    EXPECT_FALSE(list.enabled("?Reset")) << "no query yet";

    // Cancelling the wizard changes nothing.
    list.press("?Query");
    WindowDriver wizard = qwizard::test::openCustomQuery(d);
    closeWith(d, wizard, "?Cancel");
    EXPECT_FALSE(list.enabled("?Reset"));
    EXPECT_EQ(column(list, 2).size(), 3u);

    // Category "WORK" in any case, or contents holding a link.
    list.press("?Query");
    wizard = qwizard::test::openCustomQuery(d);
    // The first condition is joined with And, the second with Or. All three entries pass: beta and
    // gamma by category, alpha by its link. So this step proves the matching and the joining; the
    // narrowing shows once a condition is taken away.
    wizard.press("?And");
    wizard.choose("?Field", "Category");
    wizard.press("?Next");
    wizard.choose("?Operation", "Is Equal To");
    wizard.press("?Next");
    wizard.type("?Value", "WORK");
    wizard.press("?Next");
    wizard.press("?Or");
    wizard.choose("?Field", "Contents");
    wizard.press("?Next");
    wizard.choose("?Operation", "Contains");
    wizard.press("?Next");
    wizard.type("?Value", "HTTP:");
    closeWith(d, wizard, "?Finish");
    d.settle();
    EXPECT_TRUE(list.enabled("?Reset"));
    EXPECT_EQ(column(list, 2), (std::vector<std::string>{"alpha http://a.org/x", "gamma", "beta note"}));

    // Only the kept entries among them, then by category: the query holds in every view.
    list.press("?Query");
    wizard = qwizard::test::openCustomQuery(d);
    ui::test::ListDriver elements(d, wizard, "?Elements");
    // The reopened wizard still holds both conditions. Deleting the second leaves the category
    // alone, and alpha, filed under "Code", drops out.
    elements.select(2);
    wizard.press("?Delete");
    closeWith(d, wizard, "?Finish");
    d.settle();
    EXPECT_EQ(column(list, 2), (std::vector<std::string>{"gamma", "beta note"}));
    list.selectTab("By Category");
    EXPECT_EQ(column(list, 3), (std::vector<std::string>{"Work", "work"}));
    list.selectTab("Saved Only");
    // The only kept entry is alpha, which the query excludes, so the view is empty although the
    // file has a kept record.
    EXPECT_TRUE(column(list, 2).empty());

    list.press("?Reset");
    d.settle();
    EXPECT_FALSE(list.enabled("?Reset"));
    list.selectTab("By Date");
    EXPECT_EQ(column(list, 2).size(), 3u);

    // Finishing the wizard without a condition leaves no query to reset.
    list.press("?Query");
    wizard = qwizard::test::openCustomQuery(d);
    closeWith(d, wizard, "?Finish");
    d.settle();
    EXPECT_FALSE(list.enabled("?Reset"));
    EXPECT_EQ(column(list, 2).size(), 3u);
    closeWindow(d, list);
  });
}

TEST_F(Clipboard, AFieldTableTheWizardCannotLoadLeavesQueryAndResetOff) {
  const std::string saved = dialogs::clipboardQueryFields();
  // The literals are split because a hex escape takes in every hex digit that follows: "\xA6"
  // written together with the "0" or the "C" after it would become a different, longer escape.
  dialogs::clipboardQueryFields() = "Contents\xA6" "0\xA6" "CLI:ClipContents\xA6";  // cut short
  ScriptedHost host;
  // The box appears while the window opens, so its answer has to be ready before the script
  // starts.
  host.expectMessage("Query Wizard Error# 2", ui::BUTTON::Ok);
  runScript([&](Driver& d) {
    WindowDriver list = startWindow(d, dialogs::makeBrowseClipboard, "BrowseClipboard");
    EXPECT_FALSE(list.enabled("?Query"));
    EXPECT_FALSE(list.enabled("?Reset"));
    closeWindow(d, list);
  });
  // The field table is shared by later windows, so it is put back before the last checks, which
  // could otherwise leave the test early.
  dialogs::clipboardQueryFields() = saved;
  ASSERT_EQ(host.messages().size(), 1u);
  EXPECT_EQ(host.messages()[0].text, "An error has prevented the Query Wizard from initializing.");
}

TEST_F(Clipboard, FrameCommandAvailableOnceRegistered) {
  using scheduler::Command::Clipboard;
  // An empty registration takes the window away if something registered it earlier, so the first
  // check does not depend on which tests ran before.
  scheduler::registerProgramWindow("BrowseClipboard", {});
  EXPECT_FALSE(scheduler::CommandAvailable(Clipboard));
  dialogs::registerWindows();
  EXPECT_TRUE(scheduler::CommandAvailable(Clipboard));
  ScriptedHost host;
  runScript([&](Driver& d) {
    // The command returns true and the list opens as a window of its own, which shows that the
    // registered entry really leads to it.
    d.gui([] { EXPECT_TRUE(scheduler::RunCommand(Clipboard, {})); });
    WindowDriver list = d.waitWindow("BrowseClipboard");
    closeWindow(d, list);
  });
}

}  // namespace
