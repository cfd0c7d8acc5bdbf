// The task categories: renaming and deleting under the relation to the tasks, the picker, and
// the frame's commands once the windows are registered.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dialogs/register_windows.h"
#include "dialogs/task_categories.h"
#include "dialogs/tests/fixture.h"
#include "dialogs/tests/records.h"
#include "editors/register_windows.h"
#include "platform/ui/event.h"
#include "platform/ui/host.h"
#include "platform/ui/runtime.h"
#include "scheduler/frame_commands.h"
#include "scheduler/program_windows.h"

using namespace ov;
using ov::dialogs::testing::addCategory;
using ov::dialogs::testing::addTask;
using ov::dialogs::testing::storedCategories;

namespace {

// Drives the category list, its form, its picker mode and the frame's commands through scripted
// windows. Records are added before runScript starts; inside the script a window is started or
// waited for, pressed and closed in turn, and an expected message is given to the host before the
// press that raises it. Results are checked after the script, from storedCategories or from locals
// the script filled in.
class TaskCategories : public dialogs::testing::DataFolder {};

// Sets the browse's Selected property directly, without a click. Rows count from 1: with Home and
// Work stored, row 2 is Work.
void selectRow(WindowDriver& w, int row) {
  w.with([row](ui::Window& win) { win.setProp(win.feq("?Browse:1"), ui::Prop::Selected, row); });
}

// The one task is filed under Work, so row 2 must refuse both rename and deletion while row 1,
// Home, is free to go.
TEST_F(TaskCategories, RefusalsNameTheCategoryAndSayWhatToDo) {
  addCategory("Home");
  addCategory("Work");
  addTask("Weekly report", "Work");
  ScriptedHost host;
  runScript([&](Driver& d) {
    WindowDriver list = startWindow(d, dialogs::makeBrowseTaskCategories, "BrowseTaskCategories");
    EXPECT_EQ(list.title(), "Task Categories");
    EXPECT_FALSE(list.shown("?Select")) << "a maintenance list";

    selectRow(list, 2);
    list.press("?Change");
    WindowDriver form = d.waitWindow("UpdateCategories");
    EXPECT_EQ(form.title(), "Edit Category");
    EXPECT_EQ(form.text("?CAT:Category"), "Work");
    form.enter("?CAT:Category", "Jobs");
    // The expectation has to stand before OK is pressed, since the message comes up in answer to
    // that press.
    host.expectMessage("The task category cannot be renamed to \"Jobs\": tasks are filed under its present name.",
                       ui::BUTTON::Ok);
    form.press("?OK");
    d.settle();
    ASSERT_TRUE(form.isOpen()) << "the refused change keeps the form open";
    closeWith(d, form, "?Cancel");

    selectRow(list, 2);
    list.press("?Delete");
    form = d.waitWindow("UpdateCategories");
    // When deleting, the name is shown but cannot be edited; OK is the confirmation, and here it
    // is refused.
    EXPECT_FALSE(form.enabled("?CAT:Category"));
    host.expectMessage("The task category \"Work\" cannot be deleted: tasks are filed under it. Give those tasks "
                       "another category first",
                       ui::BUTTON::Ok);
    form.press("?OK");
    d.settle();
    ASSERT_TRUE(form.isOpen());
    closeWith(d, form, "?Cancel");

    // An unused category goes; a new one comes.
    selectRow(list, 1);
    list.press("?Delete");
    form = d.waitWindow("UpdateCategories");
    closeWith(d, form, "?OK");
    list.press("?Insert");
    form = d.waitWindow("UpdateCategories");
    EXPECT_EQ(form.title(), "New Category");
    // The new form starts with an empty name, so pressing OK at once reaches the required-field
    // check.
    host.expectMessage("Category must be entered.", ui::BUTTON::Ok);
    form.press("?OK");
    d.settle();
    EXPECT_FALSE(host.pending());
    ASSERT_TRUE(form.isOpen()) << "a blank name is refused";
    // A name differing only in letter case from one there is that name.
    form.enter("?CAT:Category", "wORK");
    // Work survived both refusals above, so "wORK" collides with it. The message quotes the name
    // as typed, not as stored.
    host.expectMessage("There is already a task category \"wORK\" (names that differ only in letter case are the "
                       "same). Type another name",
                       ui::BUTTON::Ok);
    form.press("?OK");
    d.settle();
    EXPECT_FALSE(host.pending());
    ASSERT_TRUE(form.isOpen()) << "the refused name keeps the form open";
    form.enter("?CAT:Category", "Garden");
    closeWith(d, form, "?OK");
    closeWindow(d, list);
  });
  // No refusal named a key or a file.
  for (const auto& m : host.messages()) {
    EXPECT_EQ(m.text.find("KeyCategory"), std::string::npos) << m.text;
    EXPECT_EQ(m.text.find("[Categories]"), std::string::npos) << m.text;
  }
  // Home was deleted and Garden added; Work is left with its own spelling, so neither the refused
  // rename nor "wORK" reached the file.
  EXPECT_EQ(storedCategories(), (std::vector<std::string>{"Garden", "Work"}));
}

TEST_F(TaskCategories, PickerOpensBesideTheListAndReturnsTheChosenCategory) {
  addCategory("Errands");
  addCategory("Home");
  addCategory("Work");
  ScriptedHost host;
  // Declared outside the script so that the values outlive it and can be checked once the windows
  // are gone.
  int response = 0;
  std::string picked;
  runScript([&](Driver& d) {
    const int maintenance = d.start(dialogs::makeBrowseTaskCategories);
    WindowDriver list = d.waitWindow("BrowseTaskCategories");
    // BrowseTaskCategories() does not return until the picker closes, so it is queued with later
    // and the script goes on to operate the picker. The request is set right before the call that
    // reads it.
    d.later([&] {
      files::GLOBALREQUEST = ui::SelectRecord;
      response = dialogs::BrowseTaskCategories();
      picked = files::CAT.Category.str();
    });
    // Both windows have the same procedure name, so waiting by name alone could be met by the list
    // already open. The count has to reach 2 first; the manager is tested for null before its name
    // is read.
    d.waitUntil([&] {
      int n = 0;
      for (ui::Window* w : ui::openWindows()) n += w->manager() && w->manager()->procedureName() == "BrowseTaskCategories";
      return n == 2;
    });
    WindowDriver picker = d.waitWindow("BrowseTaskCategories");
    ASSERT_NE(picker.handle(), list.handle());
    EXPECT_TRUE(picker.shown("?Select"));
    // Row 3 of Errands, Home, Work is Work, the value expected in picked.
    selectRow(picker, 3);
    closeWith(d, picker, "?Select");
    // The one entry left must carry the thread number that start returned for the maintenance
    // list.
    d.gui([&] {
      ASSERT_EQ(scheduler::OpenWindowList().size(), 1u) << "the picker is never entered";
      EXPECT_EQ(scheduler::OpenWindowList()[0].thread, maintenance);
    });
    closeWindow(d, list);
  });
  EXPECT_EQ(response, ui::RequestCompleted);
  EXPECT_EQ(picked, "Work");
}

TEST_F(TaskCategories, FrameCommandsBecomeAvailableOnceRegistered) {
  using scheduler::Command::EventLog;
  using scheduler::Command::Holidays;
  using scheduler::Command::TaskCategories;
  using scheduler::Command::TaskCategories2;
  // Registrations outlast a test, so empty makers are put in first; otherwise the unavailable
  // state could not be seen after another test had registered the windows.
  for (const char* name : {"BrowseHolidays", "BrowseTaskCategories", "ViewAscii:Log"})
    scheduler::registerProgramWindow(name, {});
  scheduler::services().calendar = nullptr;
  for (int feq : {Holidays, TaskCategories, TaskCategories2, EventLog}) EXPECT_FALSE(scheduler::CommandAvailable(feq)) << feq;

  // Both modules register before the next check, so it does not show which of them supplies which
  // window.
  editors::registerWindows();
  dialogs::registerWindows();
  for (int feq : {Holidays, TaskCategories, TaskCategories2, EventLog}) EXPECT_TRUE(scheduler::CommandAvailable(feq)) << feq;
  EXPECT_TRUE(static_cast<bool>(scheduler::services().calendar)) << "the date picker seam";

  ScriptedHost host;
  runScript([&](Driver& d) {
    d.gui([] { EXPECT_TRUE(scheduler::RunCommand(Holidays, {})); });
    WindowDriver list = d.waitWindow("BrowseHolidays");
    // The second run also returns true although it adds no window; settle gives a second list time
    // to appear before the count is taken.
    d.gui([] { EXPECT_TRUE(scheduler::RunCommand(Holidays, {})); });
    d.settle();
    d.gui([] {
      int n = 0;
      for (ui::Window* w : ui::openWindows()) n += w->manager() && w->manager()->procedureName() == "BrowseHolidays";
      EXPECT_EQ(n, 1);
    });
    closeWindow(d, list);
  });
}

}  // namespace
