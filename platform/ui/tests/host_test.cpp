// The interaction host's statements, popup menus, and the scripted host of tests.
#include <gtest/gtest.h>
#include <gtest/gtest-spi.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QImage>
#include <QMenu>
#include <QMessageBox>
#include <QTimer>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/ui/event.h"
#include "platform/ui/host.h"
#include "platform/ui/popup_class.h"
#include "platform/ui/runtime.h"
#include "platform/ui/testing/driver.h"
#include "platform/ui/testing/scripted_host.h"
#include "platform/ui/window_manager.h"

using namespace ov::ui;
using ov::ui::test::Driver;
using ov::ui::test::runScript;
using ov::ui::test::ScriptedHost;
using ov::ui::test::WindowDriver;

namespace {

// The tree of a menu text as "text(id)" with submenus in braces and flags ~ and +.
std::string show(const std::vector<PopupItem>& items) {
  // A submenu is printed by calling show() again on its children, so nesting of any depth works.
  // An item with children shows braces in place of its id, which means these trees never check the
  // id of a submenu heading itself.
  std::string out;
  for (const PopupItem& i : items) {
    if (!out.empty()) out += " ";
    if (i.separator) {
      out += "-";
      continue;
    }
    // The flags come in a fixed order, "~" before "+", so an item both disabled and checked would
    // read "~+Text(id)". The std::string around the second flag is needed because two plain
    // character pointers cannot be added.
    out += (i.enabled ? "" : "~") + std::string(i.checked ? "+" : "") + i.text;
    if (!i.children.empty())
      out += "{" + show(i.children) + "}";
    else
      out += "(" + i.id + ")";
  }
  return out;
}

// One case: the menu text given to parsePopupMenu() and the tree show() must make of the result.
struct MenuCase {
  const char* menu;
  const char* tree;
};
// Only items that can be chosen take a number. In "Copy|-|~Paste|+Wrap" the separator takes none,
// so Wrap is 3, while the disabled Paste still counts as 2. Submenu headings take none either, and
// their contents are numbered before what follows them: Mail is 2, Desktop 3, and Exit after the
// submenu 4.
const MenuCase kMenus[] = {
    {"Copy|Paste", "Copy(1) Paste(2)"},
    {"Copy|-|~Paste|+Wrap", "Copy(1) - ~Paste(2) +Wrap(3)"},
    {"Open|Send To{Mail|Desktop}|Exit", "Open(1) Send To{Mail(2) Desktop(3)} Exit(4)"},
    {"A{B{C|D}|E}|F", "A{B{C(1) D(2)} E(3)} F(4)"},
    {"", ""},
};

TEST(PopupMenu, MenuTextsParseIntoItemsNumberedInOrder) {
  for (const MenuCase& c : kMenus) {
    SCOPED_TRACE(c.menu);
    EXPECT_EQ(show(parsePopupMenu(c.menu)), c.tree);
  }
}

class Host : public ::testing::Test {
 protected:
  void SetUp() override { ov::ui::test::application(); }
};

TEST_F(Host, MessageBreaksLinesAtBarsAndAnswersTheChosenButton) {
  // Expectations are queued before the calls that use them and are met in order. A part of the
  // wording is enough: "Are you sure" is met by a text that goes on with a question mark.
  ScriptedHost host;
  host.expectMessage("Are you sure", BUTTON::No);
  // "Retry" is not in the second box's text, only in its title and its button labels, so an
  // expectation is not tied to the text alone.
  host.expectMessage("Retry", 2);
  EXPECT_EQ(MESSAGE("Tasks will not execute.||Are you sure?", "Warning", Icon::Question, BUTTON::Yes | BUTTON::No,
                    BUTTON::No),
            BUTTON::No);
  // With buttons given as text the answer is the button's position counted from 1, so 2 stands for
  // "&Cancel" here.
  EXPECT_EQ(MESSAGE("Unable to reach the server.", "Retry?", Icon::Exclamation, "&Retry|&Cancel"), 2);
  auto m = host.messages();
  ASSERT_EQ(m.size(), 2u);
  // Each bar becomes one line break, so the doubled bar leaves an empty line between the two
  // sentences.
  EXPECT_EQ(m[0].text, "Tasks will not execute.\n\nAre you sure?");
  EXPECT_EQ(m[0].buttons, BUTTON::Yes | BUTTON::No);
  EXPECT_EQ(m[0].defaultButton, BUTTON::No);
  EXPECT_EQ(m[1].custom, (std::vector<std::string>{"&Retry", "&Cancel"}));
}

// The program's own work (a due task) shows its boxes over the user's work, without the keys;
// what runs in a box's nested loop meanwhile is the user's again, and so is what follows the work.
TEST_F(Host, BoxesOfTheProgramsOwnWorkComeUpOverTheUsersWork) {
  ScriptedHost host;
  // One expectation for each of the six MESSAGE calls below. The answers are discarded, since this
  // test looks only at the topmost flag recorded with each request.
  for (int i = 0; i < 6; ++i) host.expectMessage("", BUTTON::Ok);
  (void)MESSAGE("Before");
  {
    // The mark lasts as long as this object, so it must be a named variable; an unnamed temporary
    // would be gone before the first box.
    AboveUserWork unasked;
    (void)MESSAGE("Could not start backup.", "Error Code 2");
    (void)MESSAGE("Go on?", "Script", Icon::Question, "&Yes|&No");
    {
      // The nested scope suspends the mark, and leaving it brings the mark back: the fourth box is
      // not topmost, the fifth is again.
      ModalScope nested;
      (void)MESSAGE("Asked meanwhile by the user's own window");
    }
    (void)MESSAGE("After the nested loop");
  }
  (void)MESSAGE("After");
  std::vector<bool> topmost;
  for (const MessageRequest& m : host.messages()) topmost.push_back(m.topmost);
  EXPECT_EQ(topmost, (std::vector<bool>{false, true, true, false, true, false}));
}

// Within BoxesHoldNothing a box with one answer is shown and left to the user: the statement
// answers at once. A question still waits for its answer; a nested loop (the user's own dialog
// meanwhile) waits as usual; and outside the scope every box waits. The same notice, still open,
// is not shown twice.
TEST_F(Host, WithinBoxesHoldNothingABoxWithOneAnswerIsLeftOpen) {
  // Six expectations serve seven calls, because the repeated date notice must not use one up. If
  // it were shown twice, the second showing would meet the expectation for "One button of its own"
  // instead.
  ScriptedHost host;
  host.expectMessage("Before", BUTTON::Ok)
      .expectMessageLeftOpen("The system date was set forward")
      .expectMessageLeftOpen("One button of its own")
      .expectMessage("Go on?", BUTTON::No)
      .expectMessage("Asked meanwhile", BUTTON::Ok)
      .expectMessageLeftOpen("A file error");
  (void)MESSAGE("Before");
  {
    BoxesHoldNothing unheld;
    AboveUserWork unasked;
    EXPECT_EQ(MESSAGE("The system date was set forward", "Warning", Icon::Exclamation), BUTTON::Ok);
    // Met again on the next tick while still open: not a second box.
    EXPECT_EQ(MESSAGE("The system date was set forward", "Warning", Icon::Exclamation), BUTTON::Ok);
    // A single button with its own label counts as a box with one answer too. The answer given at
    // once is its position, 1, not BUTTON::Ok.
    EXPECT_EQ(MESSAGE("One button of its own", "Note", Icon::None, "&Understood"), 1);
    EXPECT_EQ(MESSAGE("Go on?", "Script", Icon::Question, BUTTON::Yes | BUTTON::No), BUTTON::No);
    {
      // Inside this scope the box waits although it has a single button, which is why it is
      // scripted with expectMessage and not with expectMessageLeftOpen.
      ModalScope nested;
      (void)MESSAGE("Asked meanwhile");
    }
    // A request filled in by hand follows the same rule as MESSAGE: with only its text set it has
    // one answer, Ok, and is left open.
    MessageRequest notice;
    notice.text = "A file error";
    EXPECT_EQ(SHOWMESSAGE(notice), BUTTON::Ok);
  }
  // Only the boxes left open are listed, by title and in the order shown. The date notice appears
  // once, and the three boxes that were answered are absent.
  EXPECT_EQ(host.openBoxes(), (std::vector<std::string>{"Warning", "Note", ""}));
  EXPECT_TRUE(host.messages()[1].topmost) << "still over the user's work";
  // Outside, a box the user leaves open would hold its caller: the scripted host says so.
  host.answerOpen("Warning", BUTTON::Ok);
  EXPECT_EQ(host.openBoxes().size(), 2u);
  // Once answered, the notice no longer counts as open, so the same call shows a box again and
  // needs a new expectation. The count goes from 3 to 2 and back to 3.
  host.expectMessageLeftOpen("The system date was set forward");
  {
    BoxesHoldNothing unheld;
    (void)MESSAGE("The system date was set forward", "Warning", Icon::Exclamation);  // answered: shown again
  }
  EXPECT_EQ(host.openBoxes().size(), 3u);
  host.expectMessageLeftOpen("After");
  EXPECT_NONFATAL_FAILURE((void)MESSAGE("After"), "waits for its answer");
}

TEST_F(Host, AnUnexpectedPromptFailsTheTestWithItsText) {
  // Each host lives inside its lambda so that whatever it reports when destroyed still falls
  // within the EXPECT_NONFATAL_FAILURE that runs the lambda.
  auto unexpected = [] {
    ScriptedHost host;
    int answer = MESSAGE("Error retrieving hot key.", "Ctrl-Alt-F5", Icon::Hand, BUTTON::Ok | BUTTON::Cancel);
    EXPECT_EQ(answer, BUTTON::Cancel) << "answered as closing the box would";
  };
  EXPECT_NONFATAL_FAILURE(unexpected(), "unexpected message box: \"Ctrl-Alt-F5\": \"Error retrieving hot key.\"");
  // Nothing is asked here, so the failure can only come at the end of the host's life, when the
  // file expectation is still unmet.
  auto unmet = [] {
    ScriptedHost host;
    host.expectFile("Select LOG file", {});
  };
  EXPECT_NONFATAL_FAILURE(unmet(), "file dialog \"Select LOG file\" never came");
  auto wrongKind = [] {
    ScriptedHost host;
    host.expectMessage("x", BUTTON::Ok);
    std::string f;
    FILEDIALOG("Open", f);
    // The file dialog fails but leaves the message expectation waiting. This direct call meets it;
    // left over, it would add a second failure, and the macro accepts exactly one.
    host.message(MessageRequest{"x", "", Icon::None, BUTTON::Ok, {}, 0});
  };
  EXPECT_NONFATAL_FAILURE(wrongKind(), "expected message box \"x\"");
}

TEST_F(Host, FileDialogsAnswerAPathOrAFolderWithNames) {
  ScriptedHost host;
  host.expectFile("Attach", {"/data/in/a.txt", "/data/in/b.doc"});
  host.expectFile("Attach", {"/data/in/c.txt"});
  host.expectFile("Export", {});
  host.expectFolder("Select data directory", std::string("/data/orvane"));
  std::string file = "start";
  // Into a single string, several files come back as their folder followed by the bare names,
  // joined by bars. One file comes back as its whole path, even with FILE_::Multi, so callers must
  // handle both forms.
  EXPECT_TRUE(FILEDIALOG("Attach", file, "Text|*.txt|All files|*.*", FILE_::Multi));
  EXPECT_EQ(file, "/data/in|a.txt|b.doc");
  EXPECT_TRUE(FILEDIALOG("Attach", file, "Text|*.txt", FILE_::Multi));
  EXPECT_EQ(file, "/data/in/c.txt");
  std::string kept = "XPort.CSV";
  EXPECT_FALSE(FILEDIALOG("Export", kept, "CSV|*.csv", FILE_::Save));
  EXPECT_EQ(kept, "XPort.CSV") << "a cancelled dialog leaves the name";
  std::string folder;
  EXPECT_TRUE(FILEDIALOG("Select data directory", folder, {}, FILE_::Directory));
  EXPECT_EQ(folder, "/data/orvane");

  // Chosen files one by one: each whole, a "|" in a name (a letter on Linux) kept.
  host.expectFile("Attach", {"/data/in/a|b.txt", "/data/in/c.txt"});
  host.expectFile("Attach", {"/data/in/d|e.txt"});
  host.expectFile("Attach", {});
  std::vector<std::string> files;
  EXPECT_TRUE(FILEDIALOG("Attach", files, "All files|*.*", FILE_::Multi));
  EXPECT_EQ(files, (std::vector<std::string>{"/data/in/a|b.txt", "/data/in/c.txt"}));
  EXPECT_TRUE(FILEDIALOG("Attach", files, "All files|*.*", FILE_::Multi));
  EXPECT_EQ(files, (std::vector<std::string>{"/data/in/d|e.txt"}));
  EXPECT_FALSE(FILEDIALOG("Attach", files, "All files|*.*", FILE_::Multi));
  EXPECT_EQ(files, (std::vector<std::string>{"/data/in/d|e.txt"})) << "a cancelled dialog leaves the files";
}

TEST_F(Host, ClipboardBeepAndBusyCursorGoThroughTheHost) {
  ScriptedHost host;
  SETCLIPBOARD("copied text");
  EXPECT_EQ(CLIPBOARD(), "copied text");
  QImage img(4, 3, QImage::Format_RGB32);
  img.fill(Qt::red);
  host.setClipboardImage(img);
  QImage back;
  ASSERT_TRUE(host.clipboardImage(back));
  EXPECT_EQ(back.size(), QSize(4, 3));
  EXPECT_EQ(CLIPBOARD(), "") << "an image replaces the text";
  BEEP();
  EXPECT_EQ(host.beeps(), 1);
  {
    // Busy cursors nest by counting: two live objects give depth 2, and both destructors must run
    // before the depth is 0 again.
    BusyCursor outer;
    BusyCursor inner;
    EXPECT_EQ(host.busyDepth(), 2);
  }
  EXPECT_EQ(host.busyDepth(), 0);
}

TEST_F(Host, PopupClassPostsItsItemsEventsAndFollowsMimickedControls) {
  ScriptedHost host;
  // A window that opens its popup on each EVENT::User and records what follows. A chosen item
  // comes back through TakeEvent() as an event: the mimicked button's Accepted with that button as
  // FIELD(), or the event given to AddItemEvent().
  struct List : WindowManager {
    List() : WindowManager("List") {}
    Level Init() override {
      insert = window().button("?Insert", "&Insert").at(4, 4, 40, 14).feq();
      remove = window().button("?Delete", "&Delete").at(50, 4, 40, 14).disabled().feq();
      Open();
      popup.Init();
      popup.AddItem("&Insert", "Insert");
      // The second call with the same id ties the existing item to the button rather than adding
      // another, so the shown menu has one "&Insert".
      popup.AddItemMimic("Insert", insert);
      popup.AddItem("&Delete", "Delete");
      popup.AddItemMimic("Delete", remove);
      popup.AddItem("-");
      popup.AddSubMenu("&View", "+Details|Icons");
      popup.AddItem("E&mail...", "Email");
      popup.AddItemEvent("Email", EVENT::User + 521);
      return Level::Benign;
    }
    Level TakeEvent() override {
      // Recorded before Ask() runs, so each EVENT::User stands in the list ahead of the event its
      // choice causes. Other events are left out to keep the expected list exact.
      if (EVENT() == EVENT::Accepted || EVENT() >= EVENT::User) seen.push_back({EVENT(), FIELD()});
      if (EVENT() == EVENT::User) chosen = popup.Ask();
      return WindowManager::TakeEvent();
    }
    PopupClass popup;
    std::vector<std::pair<int, int>> seen;
    std::string chosen;
    int insert = 0, remove = 0;
  };
  // The window's ownership passes to the driver, so this pointer is good only while the window
  // lives; it is read inside the script for that reason.
  List* l = nullptr;
  host.expectPopup("Insert");
  // Matches the item's text without its "&"; the id is "Email", without the dots.
  host.expectPopup("Email...");
  host.expectPopup("Icons");
  host.expectPopup("");
  runScript([&](Driver& d) {
    d.start([&] {
      auto p = std::make_unique<List>();
      l = p.get();
      return p;
    });
    WindowDriver w = d.waitWindow("List");
    for (int i = 0; i < 4; ++i) w.post(EVENT::User);
    d.gui([&] {
      // Holds the answer of the last Ask() only, and the fourth popup is left without a choice.
      // "Icons" adds no event to the list below, having neither a mimic nor an event of its own.
      EXPECT_EQ(l->chosen, "");
      EXPECT_EQ(l->seen, (std::vector<std::pair<int, int>>{{EVENT::User, 0},
                                                            {EVENT::Accepted, l->insert},
                                                            {EVENT::User, 0},
                                                            {EVENT::User + 521, 0},
                                                            {EVENT::User, 0},
                                                            {EVENT::User, 0}}));
    });
  });
  auto shown = host.popups();
  ASSERT_EQ(shown.size(), 4u);
  EXPECT_EQ(show(shown[0].items), "&Insert(Insert) ~&Delete(Delete) - &View{+Details(Details) Icons(Icons)} E&mail...(Email)")
      << "the mimic of a disabled button is disabled";
}

}  // namespace

namespace {

// The program's own host: a real message box and a real popup menu, answered by a timer the way a
// user would click.
TEST_F(Host, TheQtHostShowsRealDialogsAndCountsThemAsModal) {
  setHost(nullptr);
  // Copied into a string because the pointer from getenv may not outlive the change to the
  // environment. The variable has to be off here, since with it set a prompt ends the program.
  const std::string unattended = std::getenv("OV_UNATTENDED") ? std::getenv("OV_UNATTENDED") : "";
  ::unsetenv("OV_UNATTENDED");
  int depthWhileOpen = -1;
  QString shownText;
  // Queued before MESSAGE, which does not return until the box is answered; the timer fires in the
  // box's own event loop, the only time its text and the modal depth can be read.
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    depthWhileOpen = modalDepth(THREAD());
    shownText = box->text();
    for (QAbstractButton* b : box->buttons())
      if (b->text() == "&Cancel") b->click();
  });
  EXPECT_EQ(MESSAGE("Unable to start OV_RPTS.EXE.||Start it again.", "Error", Icon::Hand, "&Retry|&Cancel"), 2);
  EXPECT_EQ(depthWhileOpen, 1);
  EXPECT_EQ(shownText, "Unable to start OV_RPTS.EXE.\n\nStart it again.");
  EXPECT_EQ(modalDepth(THREAD()), 0);

  QTimer::singleShot(0, [] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    for (QAction* a : menu->actions())
      if (a->text() == "Paste") a->trigger();
    menu->close();
  });
  // Paste is 2, numbered as in the menu texts above.
  EXPECT_EQ(POPUP("Copy|Paste|-|Exit"), 2);
  if (!unattended.empty()) ::setenv("OV_UNATTENDED", unattended.c_str(), 1);
}

// The program's own box that holds nothing: the call returns at once with the box shown, no modal
// loop counted; the program's windows go on; the user's click, later, gives its answer.
TEST_F(Host, TheQtHostLeavesABoxThatHoldsNothingOpenUntilAnswered) {
  setHost(nullptr);
  const std::string unattended = std::getenv("OV_UNATTENDED") ? std::getenv("OV_UNATTENDED") : "";
  ::unsetenv("OV_UNATTENDED");
  int answer = 0;
  // The callback writes to a local variable, so the box must be answered before this test returns.
  MESSAGELATER("Backup was not run.  Run it now?", "Missed Task", Icon::Exclamation, BUTTON::Yes | BUTTON::No,
               BUTTON::No, [&](int a) { answer = a; });
  EXPECT_EQ(modalDepth(THREAD()), 0);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  QMessageBox* box = nullptr;
  // A box that is not modal is not found through activeModalWidget(), so it is looked up among the
  // top-level windows by title.
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* b = qobject_cast<QMessageBox*>(w); b && b->windowTitle() == "Missed Task" && b->isVisible()) box = b;
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->windowModality(), Qt::NonModal);
  processEvents();
  EXPECT_EQ(answer, 0) << "no answer until the user gives one";
  box->button(QMessageBox::Yes)->click();
  processEvents();
  EXPECT_EQ(answer, BUTTON::Yes);
  if (!unattended.empty()) ::setenv("OV_UNATTENDED", unattended.c_str(), 1);
}

// A box with a one-word text is as wide as its title needs (a reminder's title was cut to "P..."
// by the window manager over a box only as wide as its text).
TEST_F(Host, AMessageBoxIsAsWideAsItsTitle) {
  setHost(nullptr);
  const std::string unattended = std::getenv("OV_UNATTENDED") ? std::getenv("OV_UNATTENDED") : "";
  ::unsetenv("OV_UNATTENDED");
  const QString title = "Pay the rent for the flat on the first of the month";
  int width = 0, titleWidth = 0;
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    // Measured while the box is open, as it is gone once MESSAGE returns.
    width = box->width();
    titleWidth = box->fontMetrics().horizontalAdvance(title);
    box->button(QMessageBox::Ok)->click();
  });
  (void)MESSAGE("Now.", title.toStdString());
  EXPECT_GT(width, titleWidth + 60) << "room for the title and the title bar's buttons";
  if (!unattended.empty()) ::setenv("OV_UNATTENDED", unattended.c_str(), 1);
}

// A run nobody watches: a prompt ends the program with its text instead of waiting.
TEST_F(Host, AnUnattendedRunEndsAtAPromptWithItsText) {
  setHost(nullptr);
  ::setenv("OV_UNATTENDED", "1", 1);
  // EXPECT_DEATH runs the call in a child process and matches the pattern against its error
  // output, so the test program itself goes on to the next check.
  EXPECT_DEATH(MESSAGE("Disk full", "Backup"), "message box would wait for an answer: \"Backup\" Disk full");
  std::string file;
  EXPECT_DEATH(FILEDIALOG("Choose a file", file), "file dialog would wait for an answer: \"Choose a file\"");
}

TEST_F(Host, FontDialogAnswersTheChosenFontOrLeavesTheValues) {
  ScriptedHost host;
  // The style is handed over as one number, 700 + 4096 = 4796, and must arrive unchanged. The
  // second expectation, with no choice, stands for a cancelled dialog.
  host.expectFont("List font", FontChoice{"DejaVu Sans Mono", 10, 0x0000FF, 700 + 4096});
  host.expectFont("List font", std::nullopt);
  std::string face = "DejaVu Sans";
  int size = 8, style = 400;
  int32_t color = 0;
  EXPECT_TRUE(FONTDIALOG("List font", face, size, color, style));
  EXPECT_EQ(face, "DejaVu Sans Mono");
  EXPECT_EQ(size, 10);
  EXPECT_EQ(color, 0x0000FF);
  EXPECT_EQ(style, 4796);
  EXPECT_FALSE(FONTDIALOG("List font", face, size, color, style));
  EXPECT_EQ(face, "DejaVu Sans Mono");
}

}  // namespace
