// The users list and form driven as a user would: a new user needing a name, the access option
// stored without its "&", the read-only view, deleting, and the list opened only once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dialogs/register_windows.h"
#include "dialogs/tests/fixture.h"
#include "dialogs/users.h"
#include "platform/ui/event.h"
#include "platform/ui/runtime.h"
#include "scheduler/frame_commands.h"

using namespace ov;

namespace {

// Records come back in U_KeyUser order, and storedRecords puts the U_ buffer back as it was, so
// reading does not disturb it.
std::vector<files::UserRec> storedUsers() { return storedRecords(files::Access_USERS, files::U_KeyUser, files::U_); }

// A failed ASSERT here returns from addUser only; the calling test goes on.
void addUser(const char* name) {
  ASSERT_EQ(files::Access_USERS.Open(), rt::Err::None);
  // Cleared first, so that a second user takes over nothing from the one added before.
  files::USERS.clear();
  files::U_.User = name;
  files::U_.Security = "Personal";
  ASSERT_EQ(files::USERS.add(), rt::Err::None);
  (void)files::Access_USERS.Close();
}

using Users = dialogs::testing::DataFolder;

TEST_F(Users, NewUserNeedsANameAndStoresTheAccessText) {
  ScriptedHost host;
  runScript([&](Driver& d) {
    WindowDriver list = startWindow(d, dialogs::makeBrowseUsers, "BrowseUsers");
    EXPECT_EQ(list.title(), "Users");
    EXPECT_FALSE(list.shown("?Select")) << "only a list opened to select a user selects";
    list.press("?Insert");
    WindowDriver form = d.waitWindow("UpdateUsers");
    EXPECT_EQ(form.title(), "New User");
    // Set up before the press, so the scripted host already knows the message when OK brings it
    // up.
    host.expectMessage("User must be entered.", ui::BUTTON::Ok);
    form.press("?OK");
    // A refused OK closes no window to wait for, so the events are run out before the form is
    // checked.
    d.settle();
    ASSERT_TRUE(form.isOpen()) << "OK refused without a name";
    EXPECT_EQ(host.messages().back().title, "Missing Information");

    form.enter("?U_:USER", "alice");
    form.check("?U_:USEPASSWORD", true);
    form.enter("?U_:PASSWORD", "one");
    form.enter("?U_:CONFIRMPASSWORD", "two");
    // Checked below through the stored text: this choice reads back as "All Users", where
    // addUser's records hold "Personal".
    form.press("?U_:SECURITY:Radio2");
    form.selectTab("Notes");
    form.enter("?U_:NOTES", "Shares the office folder");
    closeWith(d, form, "?OK");
    d.gui([] { EXPECT_EQ(files::GLOBALRESPONSE, ui::RequestCompleted); });
    closeWindow(d, list);
  });
  EXPECT_FALSE(host.pending());
  const auto users = storedUsers();
  // ASSERT, not EXPECT: with no record stored, users[0] below would read past the end.
  ASSERT_EQ(users.size(), 1u);
  EXPECT_EQ(users[0].User.str(), "alice");
  EXPECT_EQ(users[0].Security.str(), "All Users");
  EXPECT_EQ(users[0].UsePassword, 1);
  EXPECT_EQ(users[0].Password.str(), "one") << "the passwords are stored as typed";
  EXPECT_EQ(users[0].ConfirmPassword.str(), "two");
  EXPECT_EQ(users[0].Notes.str(), "Shares the office folder");
}

TEST_F(Users, ViewIsReadOnlyAndDeleteConfirms) {
  addUser("bob");
  addUser("carol");
  ScriptedHost host;
  runScript([&](Driver& d) {
    // Queued rather than called here, so that the script can go on to drive the form while
    // UpdateUsers runs.
    d.later([] {
      files::U_.User = "bob";
      files::U_.Security = "Personal";
      // The request is passed in this global, so it is set just before the call, with the record
      // already in U_.
      files::GLOBALREQUEST = ui::ViewRecord;
      (void)dialogs::UpdateUsers();
    });
    WindowDriver form = d.waitWindow("UpdateUsers");
    EXPECT_EQ(form.title(), "View User");
    EXPECT_FALSE(form.enabled("?U_:USER"));
    EXPECT_FALSE(form.enabled("?U_:SOURCEPATH"));
    EXPECT_EQ(form.prop("?Cancel", ui::Prop::Text), "Cl&ose");
    EXPECT_EQ(form.prop("?U_:USER:Prompt", ui::Prop::Text), "User:");
    closeWith(d, form, "?Cancel");

    WindowDriver list = startWindow(d, dialogs::makeBrowseUsers, "BrowseUsers");
    // No row is picked first: the highlighted one is deleted, expected to be bob, who sorts before
    // carol.
    list.press("?Delete");
    form = d.waitWindow("UpdateUsers");
    EXPECT_EQ(form.title(), "Delete User");
    EXPECT_TRUE(form.enabled("?OK"));
    EXPECT_EQ(form.text("?U_:USER"), "bob");
    closeWith(d, form, "?OK");
    closeWindow(d, list);
  });
  const auto users = storedUsers();
  ASSERT_EQ(users.size(), 1u);
  EXPECT_EQ(users[0].User.str(), "carol");
}

TEST_F(Users, SecondOpenBringsTheFirstForward) {
  ScriptedHost host;
  runScript([&](Driver& d) {
    WindowDriver list = startWindow(d, dialogs::makeBrowseUsers, "BrowseUsers");
    // Not startWindow: its wait by procedure name could be met by the first window. Settling lets
    // the second start finish before the count, which would be 2 had another list opened.
    d.start(dialogs::makeBrowseUsers);
    d.settle();
    EXPECT_EQ(openCount("BrowseUsers"), 1);
    closeWindow(d, list);
    list = startWindow(d, dialogs::makeBrowseUsers, "BrowseUsers");
    EXPECT_EQ(openCount("BrowseUsers"), 1) << "closing removed it from the list of open windows";
    closeWindow(d, list);
  });
}

TEST_F(Users, FrameCommandOpensTheList) {
  // Registered first, since the check below asks whether the command can be used; no window is
  // opened here.
  dialogs::registerWindows();
  EXPECT_TRUE(scheduler::CommandAvailable(scheduler::Command::Users));
}

}  // namespace
