// Every records list of this folder and the form its New button opens: whatever the window, a
// cancelled form and a closed list leave no data file open, no request waiting for the next form,
// the cancelled answer, and no entry in the list of open single-instance windows.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "datalib/files.h"
#include "datalib/requests.h"
#include "dialogs/clipboard.h"
#include "dialogs/clipboard_categories.h"
#include "dialogs/contact_categories.h"
#include "dialogs/contacts.h"
#include "dialogs/holidays.h"
#include "dialogs/messages.h"
#include "dialogs/task_categories.h"
#include "dialogs/tests/fixture.h"
#include "dialogs/todo.h"
#include "dialogs/users.h"
#include "platform/ui/event.h"
#include "platform/ui/testing/driver.h"
#include "platform/ui/testing/scripted_host.h"
#include "scheduler/open_window_list.h"

using namespace ov;
using ui::test::Driver;
using ui::test::runScript;
using ui::test::ScriptedHost;
using ui::test::WindowDriver;

namespace {

class RecordWindows : public dialogs::testing::DataFolder {};

struct ListCase {
  std::unique_ptr<ui::WindowManager> (*make)();
  const char* list;
  const char* form;  // what its "?Insert" opens; none for a picker
};

const ListCase kLists[] = {
    {dialogs::makeBrowseTaskCategories, "BrowseTaskCategories", "UpdateCategories"},
    {dialogs::makeBrowseClipboardCategories, "BrowseClipboardCategories", "UpdateClipboardCategories"},
    {dialogs::makeBrowseClipboard, "BrowseClipboard", "UpdateClipboard"},
    {dialogs::makeBrowseContactCategories2Pane, "BrowseContactCategories2Pane", "UpdateContactCategories"},
    {dialogs::makeSelectContactCategories, "SelectContactCategories", nullptr},
    {dialogs::makeBrowseContacts, "BrowseContacts", "UpdateContacts"},
    {dialogs::makeBrowseHolidays, "BrowseHolidays", "UpdateHolidays"},
    {dialogs::makeBrowseMessages, "BrowseMessages", "UpdateMessages"},
    {dialogs::makeBrowseToDoList, "BrowseToDoList", "UpdateTodo"},
    {dialogs::makeBrowseUsers, "BrowseUsers", "UpdateUsers"},
};

// How often each data file is open now.
std::map<db::FileManager*, int> openCounts() {
  std::map<db::FileManager*, int> counts;
  for (db::FileManager* m : files::fileManagers()) counts[m] = m->openCount();
  return counts;
}

TEST_F(RecordWindows, ACancelledFormAndAClosedListLeaveNothingOpenOrWaiting) {
  ScriptedHost host;
  for (const ListCase& c : kLists) {
    SCOPED_TRACE(c.list);
    const std::map<db::FileManager*, int> before = openCounts();
    runScript([&](Driver& d) {
      d.start(c.make);
      WindowDriver list = d.waitWindow(c.list);
      d.gui([&] { EXPECT_NE(scheduler::openWindowThread(c.list), 0) << "a maintenance list is the single one"; });
      if (c.form) {
        list.press("?Insert");
        WindowDriver form = d.waitWindow(c.form);
        d.gui([] { EXPECT_EQ(files::GLOBALREQUEST, 0) << "the form took the request"; });
        form.press("?Cancel");
        d.waitClosed(form);
        d.gui([] { EXPECT_EQ(files::GLOBALRESPONSE, ui::RequestCancelled); });
      }
      list.close();
      d.waitClosed(list);
      d.gui([&] {
        EXPECT_EQ(files::GLOBALREQUEST, 0);
        EXPECT_EQ(files::GLOBALRESPONSE, ui::RequestCancelled);
        EXPECT_EQ(scheduler::openWindowThread(c.list), 0) << "closing removed it from the open windows";
      });
    });
    for (const auto& [file, count] : openCounts())
      EXPECT_EQ(count, before.at(file)) << file->file().label() << " stays open after the windows closed";
  }
}

}  // namespace
