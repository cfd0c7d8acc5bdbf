// The birthday wizard: the task's texts and dates worked out from its inputs, and the wizard over
// a temporary data folder: the task it stores, the category it falls back to, the number it gives
// back on Cancel, and the frame's command for it.
#include "editors/birthday_wizard.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "datalib/config.h"
#include "dialogs/tests/fixture.h"
#include "editors/register_windows.h"
#include "editors/tests/run_window.h"
#include "platform/rt/date_time.h"
#include "platform/rt/ini.h"
#include "platform/rt/text.h"
#include "platform/ui/event.h"
#include "platform/ui/prop.h"
#include "platform/ui/runtime.h"
#include "scheduler/frame_commands.h"
#include "scheduler/program_windows.h"
#include "scheduler/tests/pass_window.h"

using namespace ov;
using editors::BirthdayInputs;
using editors::OccasionTask;
using rt::DATE;

namespace {

// DATE takes month, day and year, so this is 10 June 2026. The wizard's clock is set to the same
// day, which keeps every expected date fixed.
const int32_t kToday = DATE(6, 10, 2026);
// Two line ends, which leave one empty line between the greeting and the age. The greeting ends
// with them even when no age follows.
const std::string kBreak = "\r\n\r\n";

TEST(BuildOccasionText, TextsByOccasionAndWhatIsKnown) {
  // `message` is a std::string because the expected texts are put together with kBreak; the other
  // texts are plain literals.
  struct Case {
    const char* name;
    BirthdayInputs in;
    const char* description;
    std::string message;
  };
  const Case cases[] = {
      {"exact birthday shows the age", {"Ann", "Exact", DATE(3, 14, 1960), false, 1, "Birthday"}, "Birthday: Ann",
       "It's Ann's birthday today!" + kBreak + "Age: [= AGE(DATE(3,14,1960),TODAY())]"},
      {"month and day only: no age", {"Ann", "Birthday", DATE(3, 14, 1960), false, 1, "Birthday"}, "Birthday: Ann",
       "It's Ann's birthday today!" + kBreak},
      {"exact anniversary counts the years", {"Bo & Cy", "Exact", DATE(9, 2, 2001), false, 1, "Anniversary"},
       "Anniversary: Bo & Cy", "It's Bo & Cy's anniversary today!" + kBreak + "[= AGE(DATE(9,2,2001),TODAY())]"},
      {"another event", {"Moving day", "Birthday", DATE(9, 2, 2001), false, 1, "Other"}, "Event: Moving day",
       "Moving day is today!" + kBreak},
      {"exact other event", {"Graduation", "Exact", DATE(12, 1, 1999), false, 1, "Other"}, "Event: Graduation",
       "Graduation is today!" + kBreak + "[= AGE(DATE(12,1,1999),TODAY())]"},
      {"long name cut to the field", {"Maximiliane Alexandra von Hohenberg-Lang", "Birthday", kToday, false, 1, "Birthday"},
       "Birthday: Maximiliane Alexandra von Hohe", "It's Maximiliane Alexandra von Hohenberg-Lang's birthday today!" + kBreak},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const OccasionTask t = editors::BuildOccasionText(c.in, kToday);
    // The long name shows the limit of the description: "Birthday: " is 10 characters and
    // "Maximiliane Alexandra von Hohe" is 30, so the text stops at 40. The message keeps the whole
    // name.
    EXPECT_EQ(t.description, c.description);
    EXPECT_EQ(t.message, c.message);
    // Times count hundredths of a second and an hour has 360000 of them, so six hours are expected
    // whatever the occasion.
    EXPECT_EQ(t.time, 6 * 360000);
  }
}

// The next date must lie after today, so a birthday today already gives next year's. The warning
// is counted back from that next date and not from the date entered: 3 January 2027 less 5 days is
// 29 December 2026.
TEST(BuildOccasionText, NextDateAndAdvanceWarning) {
  struct Case {
    const char* name;
    int32_t date;
    bool warn;
    int days;
    int32_t today;
    int32_t next, warnDate;
  };
  const Case cases[] = {
      {"today's day is next year's", DATE(6, 10, 1970), false, 1, kToday, DATE(6, 10, 2027), 0},
      {"tomorrow is tomorrow", DATE(6, 11, 1970), false, 1, kToday, DATE(6, 11, 2026), 0},
      {"earlier this year is next year", DATE(1, 5, 1980), false, 1, kToday, DATE(1, 5, 2027), 0},
      {"no date is today, so next year", 0, false, 1, kToday, DATE(6, 10, 2027), 0},
      {"warning of 7 days", DATE(12, 24, 1990), true, 7, kToday, DATE(12, 24, 2026), DATE(12, 17, 2026)},
      {"warning across the new year", DATE(1, 3, 1990), true, 5, kToday, DATE(1, 3, 2027), DATE(12, 29, 2026)},
      {"warning of 0 days is none", DATE(12, 24, 1990), true, 0, kToday, DATE(12, 24, 2026), 0},
      {"days without the warning are none", DATE(12, 24, 1990), false, 7, kToday, DATE(12, 24, 2026), 0},
      // 29 February stays in February in a year without one, and is itself in a leap year.
      {"29 February in 2026 is the 28th", DATE(2, 29, 1988), false, 1, DATE(1, 10, 2026), DATE(2, 28, 2026), 0},
      {"29 February after it is next year's 28th", DATE(2, 29, 1988), false, 1, DATE(3, 1, 2026), DATE(2, 28, 2027), 0},
      {"29 February in a leap year", DATE(2, 29, 1988), false, 1, DATE(3, 1, 2027), DATE(2, 29, 2028), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the date, the warning and today vary; name and occasion are the same in every case.
    const OccasionTask t = editors::BuildOccasionText({"X", "Exact", c.date, c.warn, c.days, "Birthday"}, c.today);
    EXPECT_EQ(t.date, c.next);
    EXPECT_EQ(t.warnDate, c.warnDate);
    // Date and time of the warning go together: with no warning date the time must be 0 as well.
    EXPECT_EQ(t.warnTime, c.warnDate ? 6 * 360000 : 0);
  }
}

// ---- the wizard over a data folder ----------------------------------------------------------------

struct StoredTask {
  // Holds copies of the fields compared. Each read of the schedule overwrites the shared SCH
  // buffer, so a reference to it would not keep a task.
  int32_t id;
  std::string description, message, category, type, scheduleType;
  int32_t date, time, warnDate;
  uint8_t disabled;
};

// Runs each test on a data folder with a fixed clock and records the events the program posts
// instead of sending them to a frame.
class BirthdayWizard : public dialogs::testing::DataFolder {
 protected:
  void SetUp() override {
    DataFolder::SetUp();
    // Set before any window opens, as both the next occurrence and the "Last Update" stamp are
    // worked out from this clock.
    rt::setTestClock(kToday, 1000000);
    scheduler::services().post = [this](int event, int thread) { posted.push_back({event, thread}); };
  }
  void TearDown() override {
    // One test registers a category window that refers to its own local variables. Replacing it
    // with an empty one here keeps a later test from calling it after those variables are gone.
    scheduler::registerProgramWindow("BrowseTaskCategories", {});
    DataFolder::TearDown();
  }

  // The ASSERT macros need a function returning void, and a failure leaves only this helper, not
  // the test that called it.
  static void addCategories(std::initializer_list<const char*> names) {
    ASSERT_EQ(files::Access_CATEGORIES.Open(), rt::Err::None);
    for (const char* name : names) {
      files::CAT.Category = name;
      ASSERT_EQ(files::CATEGORIES.add(), rt::Err::None);
    }
    (void)files::Access_CATEGORIES.Close();
  }

  static std::vector<std::string> categories() {
    std::vector<std::string> out;
    EXPECT_EQ(files::Access_CATEGORIES.Open(), rt::Err::None);
    // Reads in the order of the category key until next reports an error, which is how the end of
    // the file stops the loop.
    rt::Err err = files::CATEGORIES.set(files::CAT_KeyCategory);
    while (err == rt::Err::None && (err = files::CATEGORIES.next()) == rt::Err::None)
      out.push_back(rt::CLIP(files::CAT.Category.str()));
    (void)files::Access_CATEGORIES.Close();
    return out;
  }

  // Tasks come back in the order of their IDs, which the tests rely on when they use an index. The
  // walk changes SCH, so a test calling this while the wizard is open must save that buffer and
  // put it back.
  static std::vector<StoredTask> storedTasks() {
    std::vector<StoredTask> out;
    EXPECT_EQ(files::Access_SCHEDULE.Open(), rt::Err::None);
    rt::Err err = files::SCHEDULE.set(files::SCH_KeyID);
    while (err == rt::Err::None && (err = files::SCHEDULE.next()) == rt::Err::None) {
      const files::ScheduleRec& s = files::SCH;
      out.push_back({s.ID, s.Description.str(), s.Message.str(), s.Category.str(), s.TaskType.str(),
                     s.ScheduleType.str(), s.Date, s.Time, s.AdvanceWarnDate, s.Disabled});
    }
    (void)files::Access_SCHEDULE.Close();
    return out;
  }

  // Starts the wizard as the frame calls it.
  static void start(Driver& d, int& response) {
    // The wizard is started from the queue so that the script can go on and drive it. `response`
    // is written when the wizard returns, through the reference, so it must outlive the run.
    d.later([&response] { response = editors::Wizard_NewBirthdays(); });
  }
  // The same, and its window once open.
  static WindowDriver open(Driver& d, int& response) {
    start(d, response);
    return d.waitWindow("Wizard:NewBirthdays");
  }
  // Runs `steps` on the wizard opened by a script; the wizard's response.
  static int runWizard(const editors::fixtures::WindowSteps& steps) { return editors::fixtures::runWindow(open, steps); }

  int refreshPosts() const { return editors::fixtures::postsToFrame(posted, scheduler::kEventRefreshAll); }

  // Event and thread of each post, in the order they were made.
  std::vector<std::pair<int, int>> posted;
};

TEST_F(BirthdayWizard, StoresAYearlyGreetingEnabled) {
  addCategories({"Birthdays", "Family"});
  ScriptedHost host;
  int response = 0;
  int32_t reserved = 0;
  runScript([&](Driver& d) {
    WindowDriver w = open(d, response);
    EXPECT_EQ(w.title(), "Birthday/Anniversary Wizard");
    EXPECT_FALSE(w.enabled("?Back"));
    EXPECT_EQ(w.choice("?CurrentTab"), 1);
    // The number is taken at once by a disabled record.
    std::vector<StoredTask> whileOpen;
    // The buffer and the files are read through the driver's GUI call, because the wizard is using
    // the same SCH at this moment.
    d.gui([&] {
      reserved = files::SCH.ID;
      const files::ScheduleRec keep = files::SCH;  // reading the file fills the wizard's buffer
      whileOpen = storedTasks();
      files::SCH = keep;
    });
    // The record exists before anything is typed. The test finds one task with this same ID after
    // OK, so the wizard must complete this record and not add a second.
    ASSERT_EQ(whileOpen.size(), 1u);
    EXPECT_EQ(whileOpen[0].disabled, 1);
    EXPECT_EQ(whileOpen[0].id, reserved);

    // The message is announced before the press that raises it. The wizard then has to stay on its
    // first tab.
    host.expectMessage("Who must be entered.", ui::BUTTON::Ok);
    w.press("?Next");
    d.settle();
    EXPECT_EQ(w.choice("?CurrentTab"), 1);
    w.enter("?Who", "Ann Smith");
    // The year is typed with two digits and must be read as 1960, which the message checked below
    // shows.
    w.enter("?Date", "03/14/60");
    w.check("?AdvanceWarning", true);
    w.enter("?Days", "3");
    w.press("?Next");
    EXPECT_EQ(w.choice("?CurrentTab"), 2);
    EXPECT_TRUE(w.enabled("?Back"));
    EXPECT_EQ(w.text("?SCH:Description"), "Birthday: Ann Smith");
    EXPECT_EQ(w.text("?SCH:Category"), "Birthdays");
    // The offered category is changed, so the stored task and the new default can be told from the
    // old one.
    w.enter("?SCH:Category", "Family");
    w.press("?Next");
    EXPECT_EQ(w.choice("?CurrentTab"), 3);
    EXPECT_FALSE(w.enabled("?Next"));
    EXPECT_FALSE(w.enabled("?SCH:AlarmFile")) << "no alarm, no file";
    // The default button moves with the tabs: OK on the last one, and Next again after going back.
    EXPECT_EQ(w.prop("?OK", ui::Prop::Default), "1");
    w.press("?Back");
    EXPECT_EQ(w.choice("?CurrentTab"), 2);
    EXPECT_EQ(w.prop("?Next", ui::Prop::Default), "1");
    w.press("?Next");
    closeWith(d, w, "?OK");
  });
  EXPECT_EQ(response, ui::RequestCompleted);
  const auto tasks = storedTasks();
  ASSERT_EQ(tasks.size(), 1u);
  const StoredTask& t = tasks[0];
  EXPECT_EQ(t.id, reserved);
  EXPECT_EQ(t.description, "Birthday: Ann Smith");
  EXPECT_EQ(t.message, "It's Ann Smith's birthday today!" + kBreak + "Age: [= AGE(DATE(3,14,1960),TODAY())]");
  EXPECT_EQ(t.type, "Display Message");
  EXPECT_EQ(t.scheduleType, "Yearly");
  EXPECT_EQ(t.category, "Family");
  // 14 March has passed by 10 June 2026, so the task falls in 2027, and its warning three days
  // earlier on 11 March.
  EXPECT_EQ(t.date, DATE(3, 14, 2027));
  EXPECT_EQ(t.time, 6 * 360000);
  EXPECT_EQ(t.warnDate, DATE(3, 11, 2027));
  EXPECT_EQ(t.disabled, 0);
  EXPECT_EQ(files::GETCONFIG("BirthdayCategory"), "Family") << "the category chosen is the next default";
  // At least one refresh is asked for; the exact number is left open.
  EXPECT_GE(refreshPosts(), 1);
}

// Cancels from the second tab, with a name entered. The number's record, stored when the wizard
// opened, has to be removed again, and no refresh is posted for it.
TEST_F(BirthdayWizard, CancelLeavesNoTaskBehind) {
  addCategories({"Birthdays"});
  const int response = runWizard([&](Driver& d, WindowDriver& w) {
    w.enter("?Who", "Ann");
    w.press("?Next");
    closeWith(d, w, "?Cancel");
  });
  EXPECT_EQ(response, ui::RequestCancelled);
  EXPECT_TRUE(storedTasks().empty());
  EXPECT_EQ(refreshPosts(), 0);
}

// The category offered is the configured one if it is stored, then "Birthday", then "Reminders".
// The last case cancels without any category stored and checks that merely showing "Reminders"
// does not create it.
TEST_F(BirthdayWizard, MissingCategoriesFallBackToReminders) {
  struct Case {
    const char* name;
    std::vector<const char*> present;
    const char* configured;
    const char* expected;
    bool there;  // the category shown is a stored one once the wizard is cancelled
  };
  const Case cases[] = {
      {"configured one exists", {"Birthdays", "Family"}, "Family", "Family", true},
      {"configured one is gone: Birthday", {"Birthday", "Reminders"}, "Gone", "Birthday", true},
      {"neither: Reminders", {"Reminders"}, "", "Reminders", true},
      {"none at all: Reminders, made only with a task", {}, "", "Reminders", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(files::Access_CATEGORIES.Open(), rt::Err::None);
    // Every round starts again from the beginning and deletes the first record, until there is
    // none to read. This clears what the case before left behind.
    while (files::CATEGORIES.set() == rt::Err::None && files::CATEGORIES.next() == rt::Err::None)
      ASSERT_EQ(files::CATEGORIES.deleteRecord(), rt::Err::None);
    (void)files::Access_CATEGORIES.Close();
    for (const char* name : c.present) addCategories({name});
    // Written before the wizard opens, since the category is read from its window straight after
    // opening.
    files::PUTCONFIG("BirthdayCategory", c.configured);
    ScriptedHost host;
    std::string shown;
    int response = 0;
    runScript([&](Driver& d) {
      WindowDriver w = open(d, response);
      shown = w.text("?SCH:Category");
      closeWith(d, w, "?Cancel");
    });
    EXPECT_EQ(shown, c.expected);
    const auto now = categories();
    EXPECT_EQ(std::find(now.begin(), now.end(), std::string(c.expected)) != now.end(), c.there);
  }
}

// Opened while Reschedule All held its change open, the wizard stored its number's record and the
// missing "Reminders" category into that change; the pass left, both were undone, and the OK
// failed on the record or stored a task naming a category that was gone. Now OK during the pass
// is refused with the word, and the OK after it stores the task with its number and its category.
TEST_F(BirthdayWizard, OpenedWhileReschedulingAllItStoresItsTaskAndCategoryOnceThePassIsUndone) {
  // Gives the pass one task to move, from 10 June to 17 June. Its date shows at the end whether
  // the move was undone.
  scheduler::testing::addTaskForThePass(kToday, 10 * 360000);
  scheduler::testing::ReschedulePassWindow pass;
  ScriptedHost host;
  int response = 0;
  int32_t number = 0;
  runScript([&](Driver& d) {
    bool held = false;
    d.gui([&] { held = pass.begin(kToday + 7, 10 * 360000); });
    ASSERT_TRUE(held) << "the pass holds its transaction between its slices";
    WindowDriver w = open(d, response);
    // Read while the pass is still open. The stored task must carry this number even though the
    // pass is undone afterwards.
    d.gui([&] { number = files::SCH.ID; });
    w.enter("?Who", "Ann");
    w.press("?Next");
    EXPECT_EQ(w.text("?SCH:Category"), "Reminders");
    w.press("?Next");
    // The first OK has to bring up this message and leave the window open; the second, after the
    // pass has left, closes it.
    host.expectMessage("Nothing was saved", ui::BUTTON::Ok);
    w.press("?OK");
    d.settle();
    EXPECT_TRUE(w.isOpen()) << "nothing stored while the pass is open";
    d.gui([&] { pass.leave(); });
    closeWith(d, w, "?OK");
  });
  EXPECT_EQ(response, ui::RequestCompleted);
  EXPECT_FALSE(host.pending());
  const auto tasks = storedTasks();
  ASSERT_EQ(tasks.size(), 2u);
  // The task for the pass was added first and has the lower ID, so the wizard's task is the
  // second.
  EXPECT_EQ(tasks[1].id, number);
  EXPECT_EQ(tasks[1].description, "Birthday: Ann");
  EXPECT_EQ(tasks[1].category, "Reminders");
  EXPECT_EQ(tasks[1].disabled, 0);
  // The date is 10 June again and not the 17 June the pass was moving it to.
  EXPECT_EQ(tasks[0].date, kToday) << "the pass was undone";
  // Comparing the whole list shows that the fallback category was stored, and stored only once.
  EXPECT_EQ(categories(), std::vector<std::string>{"Reminders"});
}

TEST_F(BirthdayWizard, UnknownCategoryIsPickedFromTheCategoryList) {
  addCategories({"Birthdays", "Family"});
  int calls = 0;
  uint8_t request = 0;
  scheduler::registerProgramWindow("BrowseTaskCategories", [&]() -> std::unique_ptr<ui::WindowManager> {
    ++calls;
    // The request is copied at the moment of the call, because GLOBALREQUEST is shared and may
    // have changed by the time the test looks at it.
    request = files::GLOBALREQUEST;
    // The buffer is filled with a valid category although nothing is picked. The entry must go by
    // the answer of the window and not by what it finds in CAT, or "Famly" would turn into
    // "Family".
    files::CAT.Category = "Family";
    return nullptr;  // answers 0: nothing picked
  });
  (void)runWizard([&](Driver& d, WindowDriver& w) {
    w.enter("?Who", "Ann");
    w.press("?Next");
    w.enter("?SCH:Category", "Famly");
    EXPECT_EQ(w.text("?SCH:Category"), "Famly") << "nothing picked: the entry keeps its text";
    closeWith(d, w, "?Cancel");
  });
  // The misspelt category stays in the entry, yet Cancel must not open the list a second time.
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(request, ui::SelectRecord);
}

TEST_F(BirthdayWizard, AlarmTakesTheLastSoundAndStampsTheServiceIni) {
  addCategories({"Birthdays"});
  // The last sound is stored before the wizard opens, and ticking the alarm has to bring it into
  // the file entry.
  ASSERT_EQ(rt::PUTINI("Settings", "LastWAVFile", "/sounds/bell.wav", files::INI.FILENAME.str()), rt::Err::None);
  // The file is created empty, so only its being there can matter.
  std::ofstream(dir() / "OVNT.EXE") << "";
  const int response = runWizard([&](Driver& d, WindowDriver& w) {
    w.enter("?Who", "Ann");
    w.choose("?When", "I only know the month and day");
    w.choose("?Occasion", "Other");
    w.press("?Next");
    EXPECT_EQ(w.text("?SCH:Description"), "Event: Ann");
    w.press("?Next");
    w.check("?SCH:Alarm", true);
    EXPECT_TRUE(w.enabled("?SCH:AlarmFile"));
    EXPECT_EQ(w.text("?SCH:AlarmFile"), "/sounds/bell.wav");
    closeWith(d, w, "?OK");
  });
  EXPECT_EQ(response, ui::RequestCompleted);
  const auto tasks = storedTasks();
  ASSERT_EQ(tasks.size(), 1u);
  EXPECT_EQ(tasks[0].message, "Ann is today!" + kBreak);
  // No date was entered, so today's is used, and its next occurrence is a year away.
  EXPECT_EQ(tasks[0].date, DATE(6, 10, 2027));
  // The clock stands at 1000000, counted in hundredths of a second with 1 as midnight. That is
  // 9999 whole seconds: 2 hours, 46 minutes and 39 seconds. The hour is padded to two places,
  // hence the two blanks.
  EXPECT_EQ(rt::GETINI("Main", "Last Update", "", ".\\OVNT.INI"), "06/10/26  2:46:39") << "the short date and hh:mm:ss";
}

TEST_F(BirthdayWizard, RefusedPasswordOpensNothing) {
  addCategories({"Birthdays"});
  scheduler::services().passwordValidation = [] { return false; };
  ScriptedHost host;
  // A value the test can tell from an answer: it waits until this has changed, which shows that
  // the wizard has returned. It uses start and not open, since no window will appear to wait for.
  int response = -1;
  runScript([&](Driver& d) {
    start(d, response);
    d.settle();
    EXPECT_TRUE(d.waitUntil([&] { return response != -1; }));
  });
  EXPECT_NE(response, ui::RequestCompleted);
  EXPECT_TRUE(storedTasks().empty());
}

TEST_F(BirthdayWizard, FrameCommandBecomesAvailableOnceRegistered) {
  // Registering an empty window first makes the command unavailable whatever earlier tests have
  // registered, so the change seen below comes from registerWindows.
  scheduler::registerProgramWindow("Wizard:NewBirthdays", {});
  EXPECT_FALSE(scheduler::CommandAvailable(scheduler::Command::BirthdayWizard));
  editors::registerWindows();
  EXPECT_TRUE(scheduler::CommandAvailable(scheduler::Command::BirthdayWizard));
}

}  // namespace
