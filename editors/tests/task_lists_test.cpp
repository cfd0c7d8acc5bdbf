// The task explorer and the day task list: their rules without windows (icons, day filters,
// following midnight, the column table the explorer reads), and the windows over a temporary data
// folder with the task form and the other windows they open replaced by stand-ins.
#include "editors/task_lists.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "datalib/date_string_functions.h"
#include "dialogs/tests/fixture.h"
#include "editors/register_windows.h"
#include "editors/task_list_rules.h"
#include "editors/tests/run_window.h"
#include "platform/libs/query_wizard/query_wizard.h"
#include "platform/rt/date_time.h"
#include "platform/rt/text.h"
#include "platform/ui/event.h"
#include "platform/ui/host.h"
#include "platform/ui/list_control.h"
#include "platform/ui/prop.h"
#include "platform/ui/runtime.h"
#include "platform/ui/testing/list_driver.h"
#include "scheduler/frame_commands.h"
#include "scheduler/main_frame.h"
#include "scheduler/open_window_list.h"
#include "scheduler/program_body.h"
#include "scheduler/program_windows.h"
#include "scheduler/services.h"
#include "editors/task_form.h"
#include "scheduler/temp_script_execution.h"
#include "winclasses/explore_root.h"
#include "platform/libs/query_wizard/tests/custom_query.h"

using namespace ov;
using files::SCH;

namespace {

// Dates are plain day numbers, so kToday + 1 is tomorrow. The fixture sets the test clock to this
// day, and the rule tests pass it in as today. Literals such as "2026/06/15", "JUN 15,2026" and
// the June bounds are written for it, so moving it means rewriting those too.
const int32_t kToday = rt::DATE(6, 15, 2026);  // a Monday

// Builds a record in memory only, leaving the SCH buffer and the file alone. The value
// initialisation zeroes every flag, so a rule test sets just the flags it is about.
files::ScheduleRec task(const char* description, const char* type) {
  files::ScheduleRec t{};
  t.Description = description;
  t.TaskType = type;
  return t;
}

// ---- rules --------------------------------------------------------------------------------------

TEST(TaskListRules, StatusAndTaskTypeIcons) {
  struct Case {
    const char* name;
    // The flags stand in the order the rows give them: {1, 0, 1, 0} is completed and set to skip
    // its next time, but neither skipped nor disabled.
    uint8_t completed, skipped, skipNext, disabled;
    const char* icon;
  };
  // Together the rows fix an order of precedence. Completed is looked at first, and Skipped then
  // chooses between done and skipped; after that comes SkipNextTime, then Disabled, and a task
  // with none of them is not done. Rows with two flags set are the ones that would catch a changed
  // order.
  const Case cases[] = {
      {"plain", 0, 0, 0, 0, "~notdone.ico"},
      {"completed", 1, 0, 0, 0, "~done.ico"},
      {"completed and skipping the next: done, not skip", 1, 0, 1, 0, "~done.ico"},
      {"skipping the next", 0, 0, 1, 0, "~skip.ico"},
      {"skipping and disabled: skip first", 0, 0, 1, 1, "~skip.ico"},
      {"disabled", 0, 0, 0, 1, "~disabled.ico"},
      {"completed by a skip", 1, 1, 0, 0, "~skipped.ico"},
      {"completed, disabled", 1, 0, 0, 1, "~done.ico"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh record for each case, so no flag carries over from the row before.
    files::ScheduleRec t = task("x", "Run Program");
    t.Completed = c.completed;
    t.Skipped = c.skipped;
    t.SkipNextTime = c.skipNext;
    t.Disabled = c.disabled;
    // statusIcon counts icons from 1, as list icons are numbered, while the array starts at 0;
    // hence the minus one.
    EXPECT_STREQ(editors::kTaskListIcons[editors::statusIcon(t) - 1], c.icon);
  }
  const std::pair<const char*, const char*> types[] = {{"Run Program", "~progtsk2.ico"},
                                                       {"Display Message", "~msgtask.ico"},
                                                       {"Both", "~bothtask.ico"},
                                                       {"None", "~blank.ico"},
                                                       {"", "~blank.ico"}};
  // The type icon is also a 1-based index into the same table. A blank type and "None" must both
  // land on the blank icon rather than on no icon at all.
  for (const auto& [type, icon] : types)
    EXPECT_STREQ(editors::kTaskListIcons[editors::taskTypeIcon(task("x", type)) - 1], icon) << type;
}

// The flags pile up on one record, so the order of the steps is the test: each new flag is added
// on top of the earlier ones and must win over them or leave the colour alone.
TEST(TaskListRules, DayListDateColours) {
  files::ScheduleRec t = task("x", "Run Program");
  // -1 is what an ordinary task gives: no colour of its own.
  EXPECT_EQ(editors::dayListDateColours(t).fg, -1);
  t.SkipNextTime = 1;
  EXPECT_EQ(editors::dayListDateColours(t).fg, 0xFF0000);  // blue, in the runtime's colour order
  // SkipNextTime is still set here, so grey shows that Disabled outranks it in the date colours,
  // the reverse of the status icon, where skipping comes first.
  t.Disabled = 1;
  EXPECT_EQ(editors::dayListDateColours(t).fg, 0x808080);  // grey wins
  // The selected row has its own text colour, white, so that the date stays readable on the
  // highlight.
  EXPECT_EQ(editors::dayListDateColours(t).sfg, 0xFFFFFF);
  // The explorer greys what is finished, and only that.
  files::ScheduleRec e{};
  EXPECT_EQ(editors::explorerDateColours(e).fg, -1);
  // Both flags that colour the day list's date are set at once, and the explorer's must still come
  // out as -1.
  e.Disabled = 1;
  e.SkipNextTime = 1;
  EXPECT_EQ(editors::explorerDateColours(e).fg, -1);
  // With the other two flags still on, only Completed can account for the grey.
  e.Completed = 1;
  EXPECT_EQ(editors::explorerDateColours(e).fg, 0x808080);
  EXPECT_EQ(editors::explorerDateColours(e).sfg, 0xFFFFFF);
}

// Compares the whole result of applyDayFilter for each choice: the view condition, the day the
// window stands for, the date text, the title and the tip. The conditions are compared as exact
// strings, so even their spacing counts.
TEST(TaskListRules, DayFiltersOnAJuneDay) {
  // This is a plain TEST without the fixture, so it sets the date format itself. The expected
  // texts are in the year/month/day form that "d10" gives.
  files::FORMAT.DATE = "d10";
  struct Case {
    const char* choice;
    int32_t start, end;  // the Custom range going in
    std::string condition;
    // The one day the choice stands for, even when the condition covers many.
    int32_t shown;
    const char* text;
    const char* title;
  };
  // The month condition holds fixed day numbers, while the Today, Yesterday, Tomorrow and This
  // Week conditions call TODAY() and so are worked out when the view is read.
  const std::string june = std::to_string(rt::DATE(6, 1, 2026)), endOfJune = std::to_string(rt::DATE(6, 30, 2026));
  // Custom with 0 and 0 falls back to 1995 through 2099. For kToday - 9 to kToday - 2 (June 6 to
  // 13) the shown day is today, as the range is past; for kToday + 3 to kToday + 5 it is June 18.
  // A range of one day stands for that day even when past, and the title then names it once while
  // the date text still gives both ends.
  const Case cases[] = {
      {"All", 0, 0, "", kToday, "", "Schedule Explorer"},
      {"Today", 0, 0, "SCH:Date=TODAY()", kToday, "2026/06/15", "Schedule Explorer"},
      {"Yesterday", 0, 0, "SCH:Date=TODAY()-1", kToday - 1, "2026/06/14", "Schedule Explorer"},
      {"Tomorrow", 0, 0, "SCH:Date=TODAY()+1", kToday + 1, "2026/06/16", "Schedule Explorer"},
      {"This Week", 0, 0, "SCH:Date>=TODAY() AND SCH:Date<TODAY()+7", kToday, "2026/06/15-2026/06/21",
       "Schedule Explorer"},
      // Only this June: the same month of another year is not this month.
      {"This Month", 0, 0, "SCH:Date>=" + june + " AND SCH:Date<=" + endOfJune, kToday, "2026/06/01-2026/06/30",
       "Schedule Explorer"},
      // A range stands for today (a new task made from it starts today), or for its first day
      // while that is still to come; one day for that day.
      {"Custom", 0, 0,
       "SCH:Date>=" + std::to_string(rt::DATE(1, 1, 1995)) + " AND SCH:Date<=" + std::to_string(rt::DATE(1, 1, 2099)),
       kToday, "1995/01/01-2099/01/01", "Schedule Explorer - 1995/01/01-2099/01/01"},
      {"Custom", kToday - 9, kToday - 2,
       "SCH:Date>=" + std::to_string(kToday - 9) + " AND SCH:Date<=" + std::to_string(kToday - 2), kToday,
       "2026/06/06-2026/06/13", "Schedule Explorer - 2026/06/06-2026/06/13"},
      {"Custom", kToday + 3, kToday + 5,
       "SCH:Date>=" + std::to_string(kToday + 3) + " AND SCH:Date<=" + std::to_string(kToday + 5), kToday + 3,
       "2026/06/18-2026/06/20", "Schedule Explorer - 2026/06/18-2026/06/20"},
      {"Custom", kToday - 4, kToday - 4,
       "SCH:Date>=" + std::to_string(kToday - 4) + " AND SCH:Date<=" + std::to_string(kToday - 4), kToday - 4,
       "2026/06/11-2026/06/11", "Schedule Explorer - 2026/06/11"},
      {"Custom", kToday + 3, kToday + 3,
       "SCH:Date>=" + std::to_string(kToday + 3) + " AND SCH:Date<=" + std::to_string(kToday + 3), kToday + 3,
       "2026/06/18-2026/06/18", "Schedule Explorer - 2026/06/18"},
  };
  for (const Case& c : cases) {
    // The start goes into the trace because five rows share the choice "Custom".
    SCOPED_TRACE(std::string(c.choice) + " " + std::to_string(c.start));
    // Today is an argument, not read from a clock, so this test needs no test clock.
    const editors::DayFilter f = editors::applyDayFilter(c.choice, kToday, c.start, c.end);
    EXPECT_EQ(f.condition, c.condition);
    EXPECT_EQ(f.shownDate, c.shown);
    EXPECT_EQ(f.dateText, c.text);
    EXPECT_EQ(f.title, c.title);
    // An empty date text, as "All" gives, would leave the button without a tip, so the tip falls
    // back to a general prompt.
    EXPECT_EQ(f.tip, *c.text ? c.text : "Select records by date");
  }
  // The negation covers both flags: a task is active only when it is neither disabled nor
  // completed.
  EXPECT_EQ(editors::statusCondition("Active"), "~(SCH:Disabled OR SCH:Completed)");
  // An empty condition means no restriction, so "All" adds nothing to the filter. The same holds
  // for the category, and for a search text of nothing but blanks.
  EXPECT_EQ(editors::statusCondition("All"), "");
  EXPECT_EQ(editors::categoryCondition("All"), "");
  EXPECT_EQ(editors::textCondition("   "), "");
}

TEST(TaskListRules, DayChangeMovesOnlyAWindowShowingToday) {
  // followDayChange updates both variables in place. The window follows only when the day it shows
  // equals the day it remembered as today.
  int32_t remembered = kToday, shown = kToday;
  EXPECT_FALSE(editors::followDayChange(kToday, remembered, shown)) << "no change within the day";
  // Shown and remembered were both kToday, so both move on and the result tells the caller to
  // reload.
  EXPECT_TRUE(editors::followDayChange(kToday + 1, remembered, shown));
  EXPECT_EQ(shown, kToday + 1);
  EXPECT_EQ(remembered, kToday + 1);
  shown = kToday - 5;  // another day chosen
  // Shown is kToday - 5 and remembered kToday + 1, so the window stays where it is.
  EXPECT_FALSE(editors::followDayChange(kToday + 2, remembered, shown));
  EXPECT_EQ(shown, kToday - 5);
  // The remembered day advances although the window did not move. Left behind, it would no longer
  // be the day before the next change, and a later comparison with the shown day would be against
  // a stale date.
  EXPECT_EQ(remembered, kToday + 2);
}

// A round trip: the column descriptions are packed into the table form the explorer reads, decoded
// by the explorer's own decoder and compared field by field. A column added or a field reordered
// on one side only shows up here.
TEST(ExploreColumns, PackedTableReadsBackAsDescribed) {
  // True asks for the explorer's columns, false for the day list's, which are one fewer.
  const std::vector<editors::ExploreColumn> columns = editors::taskListColumns(true);
  ASSERT_EQ(columns.size(), 12u);
  // The decoder is told the number of columns, so the count passed must be the one that was
  // packed.
  const std::vector<winclasses::XPGQ> read =
      winclasses::decodePackedColumns(editors::packExploreColumns(columns), static_cast<int>(columns.size()));
  // Must stop the test on a mismatch, since the loop indexes both vectors by the same i.
  ASSERT_EQ(read.size(), columns.size());
  for (size_t i = 0; i < columns.size(); ++i) {
    SCOPED_TRACE(columns[i].field);
    // The decoded texts are clipped because trailing blanks are padding, not part of the value.
    EXPECT_EQ(rt::CLIP(read[i].Field), columns[i].field);
    EXPECT_EQ(read[i].WidthDLU, columns[i].width);
    EXPECT_EQ(rt::CLIP(read[i].Header), columns[i].header);
    EXPECT_EQ(read[i].Picture, columns[i].picture);
    EXPECT_EQ(rt::CLIP(read[i].Description), columns[i].description);
    EXPECT_EQ(read[i].FJust, columns[i].just);
    EXPECT_EQ(read[i].Display, columns[i].shown);
    EXPECT_EQ(read[i].Colors, columns[i].colours);
    // The icon and sort fields are numbers in the decoded row; only whether they are set is
    // described by the column, so both are compared as yes or no.
    EXPECT_EQ(read[i].IconX != 0, columns[i].icon);
    EXPECT_EQ(read[i].SortField != 0, columns[i].sortable);
    EXPECT_EQ(read[i].GraphOK, columns[i].graph);
    EXPECT_EQ(read[i].GraphType, 0) << "graphs count rows";
  }
  // These indexes are 0-based, unlike the list's own column numbers: read[10] is the eleventh
  // column.
  EXPECT_FALSE(read[10].Display) << "SCH:Skipped is not shown";
  EXPECT_TRUE(read[4].GraphOK) << "a bar graph counts the tasks per category";
  EXPECT_EQ(read[11].FJust, 'R') << "SCH:ID is right-aligned";
  // The day list: nine shown columns, no message, "Last Run" and "Last Time".
  const std::vector<editors::ExploreColumn> day = editors::taskListColumns(false);
  // Guards the two indexed reads below, as well as fixing the count.
  ASSERT_EQ(day.size(), 11u);
  EXPECT_EQ(day[7].header, "Last Run");
  EXPECT_EQ(day[8].header, "Last Time");
  EXPECT_TRUE(std::none_of(day.begin(), day.end(), [](const auto& c) { return c.field == "SCH:Message"; }));
}

// ---- the windows --------------------------------------------------------------------------------

// What a stand-in window saw when it was called.
struct Call {
  std::string procedure;
  // The request the caller left in GLOBALREQUEST: insert, change or select.
  int request = 0;
  // The ID in the SCH buffer as the window opens. For an insert that is the ID of the primed
  // record, before it is stored.
  int32_t id = 0;
  std::string description;
  // The task a copy is made from; 0 means a plain new task or an edit.
  int32_t sourceTask = 0;
  // A day number written as text, such as std::to_string(kToday), not a formatted date. It is
  // empty when no start day is set.
  std::string startDate;
  // The task type preset by the caller; the special-event copy arrives with "Reschedule".
  std::string preset;
};

// Records the call; the task form stand-in stores an insert as it finds it in SCH.
class StandIn : public ui::WindowManager {
 public:
  StandIn(std::string name, std::vector<Call>& calls) : ui::WindowManager(name), m_calls(calls) {}
  // Does all its work here and returns Notify, with no window opened: the caller gets its answer
  // at once and a test has nothing to close.
  ui::Level Init() override {
    // Recorded before anything is changed, so the entry holds exactly what the caller prepared.
    // The insert branch below alters SCH.
    m_calls.push_back({procedureName(), files::GLOBALREQUEST, SCH.ID, rt::CLIP(SCH.Description.str()),
                       editors::TaskFormSourceID(), rt::CLIP(editors::TaskFormStartDate().str()),
                       rt::CLIP(scheduler::PresetTaskType().str())});
    Response = ui::RequestCancelled;
    if (procedureName() == "UpdateSchedule" && files::GLOBALREQUEST == ui::InsertRecord) {
      // The special-event copy leaves the source task in the buffer: the form primes a new one.
      if (m_calls.back().preset == "Reschedule") (void)files::Access_SCHEDULE.PrimeRecord(true);
      // The description is padded with blanks, so an empty one is found by looking for a character
      // that is not a blank. A copy keeps its source's description; a plain new task becomes "New
      // task", which the tests look for.
      if (SCH.Description.str().find_first_not_of(' ') == std::string::npos) SCH.Description = "New task";
      // The date is filled in only when the caller left none. The start date is a day number in
      // text, so atoi gives it back, and an empty text gives 0.
      if (SCH.Date == 0) SCH.Date = std::atoi(rt::CLIP(editors::TaskFormStartDate().str()).c_str());
      // The same test for blanks: a type already in the record is kept, and a missing one becomes
      // "Run Program".
      SCH.TaskType = SCH.TaskType.str().find_first_not_of(' ') == std::string::npos ? "Run Program" : SCH.TaskType.str();
      if (files::Access_SCHEDULE.Insert() == rt::Err::None) Response = ui::RequestCompleted;
    }
    // The request is used up and the answer goes back through the globals. Left set, the request
    // could be taken for one meant for the next window.
    files::GLOBALREQUEST = 0;
    files::GLOBALRESPONSE = static_cast<uint8_t>(Response);
    return ui::Level::Notify;
  }

 private:
  std::vector<Call>& m_calls;
};

// Meant for designated initialisers: {.disabled = 1} sets one flag and leaves the others 0.
struct Flags {
  uint8_t disabled = 0, completed = 0, skipNext = 0;
};

// The names registered in SetUp and unregistered in TearDown. The spelling has to match the names
// the program opens windows by, and the tests count calls by the same names.
constexpr const char* kStandIns[] = {"UpdateSchedule", "BrowseScripting", "Script:EditAsText", "BrowseTaskCategories"};

// A test first stores its tasks with addTask, then drives a window in a script, then checks the
// recorded calls and posts. The calls add up over the whole test, so tests compare counts or look
// at the last entry.
class TaskLists : public dialogs::testing::DataFolder {
 protected:
  // The base SetUp comes first, since the settings below are laid over the environment it
  // prepares.
  void SetUp() override {
    DataFolder::SetUp();
    files::FORMAT.DATE = "d10";
    // Noon: times count hundredths of a second from 1 at midnight, so an hour is 360000 and noon
    // is 4320001. Twelve hours more lands exactly on the start of the next day, which the midnight
    // test uses.
    rt::setTestClock(kToday, 12 * 360000 + 1);
    // The name is captured by value because each factory outlives its turn of the loop. Capturing
    // this ties the factories to the fixture, so TearDown must remove them.
    for (const char* name : kStandIns)
      scheduler::registerProgramWindow(name, [this, name] { return std::make_unique<StandIn>(name, calls); });
    // Posts made through this service are only recorded here and reach no window. A test that
    // wants a window to hear an event posts it to that window itself.
    scheduler::services().post = [this](int event, int thread) { posted.push_back({event, thread}); };
    // This and the source ID are program-wide settings, reset here so that a value left by another
    // test cannot change the title or turn a new task into a copy.
    scheduler::startupSettings().multiUser = false;
    editors::TaskFormSourceID() = 0;
  }
  void TearDown() override {
    // An empty factory takes the registration away. The factories point into this fixture and must
    // not stay behind it; this also removes a window that a test registered under one of these
    // names.
    for (const char* name : kStandIns) scheduler::registerProgramWindow(name, {});
    DataFolder::TearDown();
  }

  // Stores one "Once" task and returns its ID. It works through the shared SCH buffer, so once a
  // window is running it must be called inside d.gui. Among tasks of one day, times such as 100,
  // 200 and 300 serve only to fix their order.
  static int32_t addTask(const char* description, const char* type, int32_t date, int32_t time,
                         const char* category = "General", Flags f = {}, const char* message = "") {
    // EXPECT rather than ASSERT, because ASSERT can be used only in functions that return void.
    EXPECT_EQ(files::Access_SCHEDULE.Open(), rt::Err::None);
    // Priming starts a new record in the buffer, so the fields have to be filled in after it.
    EXPECT_EQ(files::Access_SCHEDULE.PrimeRecord(), rt::Err::None);
    SCH.Description = description;
    SCH.TaskType = type;
    SCH.Date = date;
    SCH.Time = time;
    SCH.Category = category;
    SCH.Disabled = f.disabled;
    SCH.Completed = f.completed;
    SCH.SkipNextTime = f.skipNext;
    SCH.Message = message;
    SCH.ScheduleType = "Once";
    EXPECT_EQ(files::Access_SCHEDULE.Insert(), rt::Err::None);
    // Taken while the file is still open and SCH still holds the new record.
    const int32_t id = SCH.ID;
    (void)files::Access_SCHEDULE.Close();
    return id;
  }
  static void addCategories(std::initializer_list<const char*> names) {
    ASSERT_EQ(files::Access_CATEGORIES.Open(), rt::Err::None);
    for (const char* n : names) {
      // Clears the buffer for every name, so nothing of the previous category goes into the next
      // record.
      files::CAT = files::CategoryRec{};
      files::CAT.Category = n;
      ASSERT_EQ(files::CATEGORIES.add(), rt::Err::None);
    }
    (void)files::Access_CATEGORIES.Close();
  }
  // Reads the task back from the file, so a test sees what was stored and not what a window still
  // holds in its buffer.
  static files::ScheduleRec storedTask(int32_t id) {
    EXPECT_EQ(files::Access_SCHEDULE.Open(), rt::Err::None);
    // The key field must be set before the get, which looks the record up by what the buffer
    // holds.
    SCH.ID = id;
    EXPECT_EQ(files::SCHEDULE.get(files::SCH_KeyID), rt::Err::None);
    // A copy, since SCH is shared and the next file access overwrites it.
    files::ScheduleRec t = SCH;
    (void)files::Access_SCHEDULE.Close();
    return t;
  }
  // Column 6 is the description in both lists. The tests know rows by it, so moving that column
  // breaks nearly all of them.
  static std::vector<std::string> descriptions(const ListDriver& list) { return list.texts(6); }
  int callsTo(std::string_view name) const {
    return static_cast<int>(std::count_if(calls.begin(), calls.end(), [&](const Call& c) { return c.procedure == name; }));
  }
  int refreshesToFrame() const { return editors::fixtures::postsToFrame(posted, scheduler::kEventRefreshAll); }
  // Gives the row number as the list counts it, from 1, or 0 when the description is not listed.
  // In {"Ran once", "Due once"}, "Due once" is at offset 1 and gives 2.
  static int rowOf(const ListDriver& list, const std::string& description) {
    // Kept in a local so that begin, end and the found position belong to the same vector.
    const auto d = descriptions(list);
    auto it = std::find(d.begin(), d.end(), description);
    return it == d.end() ? 0 : static_cast<int>(it - d.begin()) + 1;
  }

  std::vector<Call> calls;
  // Event and thread of each post made through the service, in order.
  std::vector<std::pair<int, int>> posted;
};

using Rows = std::vector<std::string>;

TEST_F(TaskLists, ExplorerFiltersByDayStatusCategoryAndText) {
  // One hour in hundredths of a second.
  const int32_t hour = 360000;
  addCategories({"General", "Home", "Work"});
  addTask("Alpha call", "Display Message", kToday, 9 * hour, "Work");
  addTask("Beta backup", "Run Program", kToday, 10 * hour, "Home", {.disabled = 1});
  // Dated today like the others, so only its type can keep it off the list.
  addTask("Hot Key Ctrl-A", "Hot Key", kToday, 11 * hour, "Hot Key");
  // Has "alpha" in its message alone, to show that the text filter looks at the description.
  addTask("Other", "Both", kToday, 12 * hour, "Work", {}, "call alpha now");
  addTask("Yesterday's", "Run Program", kToday - 1, 9 * hour);
  // June of the year before: a month filter comparing only the month number would let it in.
  addTask("Last June", "Run Program", rt::DATE(6, 10, 2025), 9 * hour);
  addTask("Later in June", "Run Program", rt::DATE(6, 28, 2026), 9 * hour, "Work", {.completed = 1});
  addTask("July", "Run Program", rt::DATE(7, 2, 2026), 9 * hour);
  ScriptedHost host;
  runScript([&](Driver& d) {
    WindowDriver w = startWindow(d, editors::makeExploreSchedule, "ExploreSchedule");
    ListDriver list(d, w, "?Browse:1");
    EXPECT_EQ(w.title(), "Schedule Explorer");
    EXPECT_EQ(descriptions(list), (Rows{"Alpha call", "Beta backup", "Other"})) << "hot-key tasks are never listed";
    EXPECT_EQ(w.text("?DateText"), "2026/06/15");
    w.with([](ui::Window& win) {
      // Cells are addressed by row and column, both from 1. Row 2 is "Beta backup", with its
      // status icon in column 1 and its type icon in column 2; column 7 is the schedule type.
      auto* l = win.as<ui::ListControl>(win.feq("?Browse:1"));
      EXPECT_EQ(l->cell(2, 1).iconName, "~disabled.ico");
      EXPECT_EQ(l->cell(2, 2).iconName, "~progtsk2.ico");
      EXPECT_EQ(l->cell(1, 2).iconName, "~msgtask.ico");
      EXPECT_EQ(l->cell(1, 7).text, "Once");
    });

    w.choose("?Day", "Yesterday");
    d.settle();
    EXPECT_EQ(descriptions(list), (Rows{"Yesterday's"}));
    EXPECT_EQ(w.text("?DateText"), "2026/06/14");
    EXPECT_EQ(rt::CLIP(editors::TaskFormStartDate().str()), std::to_string(kToday - 1)) << "new tasks default to it";

    w.choose("?Day", "This Month");
    d.settle();
    // Ordered by date and then time: the 14th, today at 9, 10 and 12, then the 28th.
    EXPECT_EQ(descriptions(list), (Rows{"Yesterday's", "Alpha call", "Beta backup", "Other", "Later in June"}))
        << "June of last year is not this month";
    EXPECT_EQ(w.text("?DateText"), "2026/06/01-2026/06/30");

    w.choose("?Day", "All");
    w.choose("?Status", "Active");
    d.settle();
    // "Beta backup" drops out as disabled and "Later in June" as completed. "Last June" leads,
    // being a year older.
    EXPECT_EQ(descriptions(list), (Rows{"Last June", "Yesterday's", "Alpha call", "Other", "July"}))
        << "neither disabled nor completed";

    // The status goes back to All so that the text alone narrows the list. The day is still All,
    // so every stored task is a candidate.
    w.choose("?Status", "All");
    w.enter("?Text", "alpha");
    d.settle();
    EXPECT_EQ(descriptions(list), (Rows{"Alpha call"})) << "the description in any case, never the message alone";

    // The filters work together: with "alpha" still in place, "Beta backup" would not appear under
    // Home.
    w.enter("?Text", "");
    w.choose("?Category", "Home");
    d.settle();
    EXPECT_EQ(descriptions(list), (Rows{"Beta backup"}));

    // A header click orders by the column; the filters stay.
    w.choose("?Category", "All");
    w.choose("?Day", "Today");
    d.settle();
    list.clickHeader(6);
    d.settle();
    // The same order as by time, so this step alone proves little; the reversed order after the
    // second click is the real check.
    EXPECT_EQ(descriptions(list), (Rows{"Alpha call", "Beta backup", "Other"}));
    list.clickHeader(6);
    d.settle();
    EXPECT_EQ(descriptions(list), (Rows{"Other", "Beta backup", "Alpha call"})) << "descending on the second click";
    // The header carries the sort mark: "<" for descending and, as other tests here show, ">" for
    // ascending.
    EXPECT_EQ(list.propList(ui::PROPLIST::Header, 6), "<Description");
    closeWindow(d, w);
  });
  EXPECT_TRUE(host.messages().empty());
}

TEST_F(TaskLists, ExplorerNewCopyAndTheEmptyList) {
  ScriptedHost host;
  // Declared outside the script so that the later copy can be compared with the first task.
  int32_t first = 0;
  runScript([&](Driver& d) {
    WindowDriver w = startWindow(d, editors::makeExploreSchedule, "ExploreSchedule");
    ListDriver list(d, w, "?Browse:1");
    EXPECT_TRUE(descriptions(list).empty());
    EXPECT_FALSE(w.enabled("?Copy")) << "nothing to copy";
    for (const char* name : {"?Quick", "?Execute", "?Special", "?EditAsText", "?Scripting", "?Disabled", "?Skip"})
      EXPECT_FALSE(w.enabled(name)) << name << " has no task to act on";
    EXPECT_FALSE(w.enabled("?ShowAll")) << "all tasks are shown already";
    // The two buttons set the status choice, and each is disabled while its own state is in force.
    w.press("?ShowActive");
    d.settle();
    EXPECT_EQ(w.text("?Status"), "Active");
    EXPECT_FALSE(w.enabled("?ShowActive"));
    EXPECT_TRUE(w.enabled("?ShowAll"));
    w.press("?ShowAll");
    d.settle();
    EXPECT_EQ(w.text("?Status"), "All");
    // Posted by hand because an empty list has no row for the driver to double-click.
    w.with([](ui::Window& win) { win.post(ui::EVENT::Accepted, win.feq("?Browse:1"), ui::Key::MouseLeft2); });
    d.settle();
    EXPECT_EQ(callsTo("UpdateSchedule"), 0) << "a double click on an empty list edits nothing";

    w.press("?Insert");
    d.settle();
    // Stops here if the form was not called; calls.back() on an empty vector is undefined.
    ASSERT_EQ(callsTo("UpdateSchedule"), 1);
    EXPECT_EQ(calls.back().request, ui::InsertRecord);
    EXPECT_EQ(calls.back().startDate, std::to_string(kToday));
    EXPECT_EQ(calls.back().sourceTask, 0);
    EXPECT_EQ(descriptions(list), (Rows{"New task"}));
    EXPECT_TRUE(w.enabled("?Copy"));
    EXPECT_TRUE(w.enabled("?Quick") && w.enabled("?Skip")) << "a row to act on";
    // The ID was recorded when the form opened, before the insert, and stays the task's ID, which
    // is why it can be compared with the copy's source below.
    first = calls.back().id;

    list.select(1);
    w.press("?Copy");
    d.settle();
    ASSERT_EQ(callsTo("UpdateSchedule"), 2);
    EXPECT_EQ(calls.back().request, ui::InsertRecord);
    EXPECT_EQ(calls.back().description, "New task") << "the copy starts as the highlighted task";
    EXPECT_EQ(calls.back().sourceTask, first);
    EXPECT_NE(calls.back().id, first) << "with an identifier of its own";
    EXPECT_EQ(descriptions(list).size(), 2u);

    list.doubleClick(1);
    d.settle();
    ASSERT_EQ(callsTo("UpdateSchedule"), 3) << "a double click on a row edits it";
    EXPECT_EQ(calls.back().request, ui::ChangeRecord);
    closeWindow(d, w);
  });
  EXPECT_TRUE(host.messages().empty());
}

TEST_F(TaskLists, RowPopupTogglesAndScripting) {
  // The times put "Skipper" in row 1 and "Note" in row 2; the selections below rely on that.
  const int32_t skipper = addTask("Skipper", "Run Program", kToday, 100, "General", {.skipNext = 1});
  addTask("Note", "Display Message", kToday, 200);
  ScriptedHost host;
  runScript([&](Driver& d) {
    WindowDriver w = startWindow(d, editors::makeExploreSchedule, "ExploreSchedule");
    ListDriver list(d, w, "?Browse:1");
    ASSERT_EQ(descriptions(list), (Rows{"Skipper", "Note"}));
    EXPECT_EQ(w.text("?Skip"), "Undo: Skip Next Occurrence") << "the toggles follow the highlighted task";
    list.select(2);
    EXPECT_EQ(w.text("?Skip"), "Skip Next Occurrence");
    list.select(1);

    // An empty choice lets the popup appear and closes it with nothing picked, so its items can be
    // examined without running one.
    host.expectPopup("");
    list.rightClick(1);
    d.settle();
    EXPECT_EQ(w.text("?Skip"), "Undo: Skip Next Occurrence");
    EXPECT_EQ(w.text("?Disabled"), "Disable");
    ASSERT_EQ(host.popups().size(), 1u);
    // Returns a pointer into the items passed in, or null. The vector must stay alive and
    // unchanged while the pointer is used.
    auto find = [](const std::vector<ui::PopupItem>& items, std::string_view text) -> const ui::PopupItem* {
      for (const ui::PopupItem& i : items)
        if (i.text == text) return &i;
      return nullptr;
    };
    // A named copy, because skip points into it. Once shown is assigned again further down, that
    // pointer may no longer be used.
    std::vector<ui::PopupRequest> shown = host.popups();
    const ui::PopupItem* skip = find(shown[0].items, "Skip Next Occurrence");
    ASSERT_NE(skip, nullptr);
    // The popup shows the state as a check mark on a fixed text, while the button changes its
    // caption to "Undo: ...".
    EXPECT_TRUE(skip->checked);
    ASSERT_NE(find(shown[0].items, "&Scripting"), nullptr);
    EXPECT_TRUE(find(shown[0].items, "&Scripting")->enabled);

    host.expectPopup("");
    list.rightClick(2);
    d.settle();
    EXPECT_EQ(w.text("?Skip"), "Skip Next Occurrence");
    shown = host.popups();
    // The host keeps every popup of the script, so the second right click is entry 1.
    ASSERT_EQ(shown.size(), 2u);
    ASSERT_NE(find(shown[1].items, "&Scripting"), nullptr);
    EXPECT_FALSE(find(shown[1].items, "&Scripting")->enabled) << "a message has no script";

    // The expected message is queued before the press that brings it up. "Note" is still the
    // highlighted row after its right click.
    host.expectMessage("This schedule type does not support scripting.", ui::BUTTON::Ok);
    w.press("?Scripting");
    d.settle();
    EXPECT_EQ(callsTo("BrowseScripting"), 0);

    list.select(1);
    w.press("?Scripting");
    d.settle();
    ASSERT_EQ(callsTo("BrowseScripting"), 1);
    EXPECT_EQ(calls.back().request, ui::ChangeRecord);
    EXPECT_EQ(calls.back().id, skipper);

    list.select(1);
    w.press("?Skip");  // the scheduler core's toggle
    d.settle();
    EXPECT_EQ(w.text("?Skip"), "Skip Next Occurrence") << "the caption shows the toggle took";
    w.press("?Special");
    d.settle();
    // Still the first call to the form: the skip toggle stored its change without opening it.
    ASSERT_EQ(callsTo("UpdateSchedule"), 1);
    EXPECT_EQ(calls.back().request, ui::InsertRecord);
    EXPECT_EQ(calls.back().preset, "Reschedule");
    EXPECT_EQ(calls.back().sourceTask, skipper);
    closeWindow(d, w);
  });
  // Checked in the file after the window has closed, so the toggle really was stored and not only
  // shown in the caption.
  EXPECT_EQ(storedTask(skipper).SkipNextTime, 0);
  EXPECT_GE(refreshesToFrame(), 2) << "after the toggle and the special-event copy";
  EXPECT_FALSE(host.pending());
}

// A one-time program task that has run lost its script with its run (unless the options keep
// scripts): Scripting and Edit Script as Text say so, as Execute does, rather than open an empty
// list or editor. A task not run yet, or a message task, opens them as before.
TEST_F(TaskLists, ScriptingOnARunTaskSaysItsScriptIsGone) {
  // Completed and running a program, this one has lost its script. The other two each differ in
  // one point: not yet run, or only a message.
  addTask("Ran once", "Run Program", kToday, 100, "General", {.completed = 1});
  addTask("Due once", "Run Program", kToday, 200);
  addTask("Noted", "Display Message", kToday, 300, "General", {.completed = 1});
  struct Button {
    const char* control;
    const char* window;
    const char* title;
  };
  for (const Button b : {Button{"?EditAsText", "Script:EditAsText", "Edit Script as Text"},
                         Button{"?Scripting", "BrowseScripting", "Scripting"}}) {
    SCOPED_TRACE(b.control);
    // The text editor opens for a message task and the scripting list does not, so what "Noted"
    // should do depends on the button.
    const bool editor = std::string_view(b.window) == "Script:EditAsText";
    // A host for each button, so that messages().front() further down belongs to this button.
    ScriptedHost host;
    runScript([&](Driver& d) {
      WindowDriver w = startWindow(d, editors::makeExploreSchedule, "ExploreSchedule");
      w.choose("?Status", "All");
      d.settle();
      ListDriver list(d, w, "?Browse:1");
      ASSERT_EQ(descriptions(list), (Rows{"Ran once", "Due once", "Noted"}));
      struct Case {
        const char* task;
        bool told;
        bool opens;
      };
      // Traced for "?Scripting": "Ran once" brings the message that the script was removed, "Due
      // once" opens the window, and "Noted" brings the unsupported-type message, as told and opens
      // are both false. For "?EditAsText" the last one opens the editor instead.
      for (const Case c : {Case{"Ran once", true, false}, Case{"Due once", false, true}, Case{"Noted", false, editor}}) {
        SCOPED_TRACE(c.task);
        // Calls add up over the cases and over both buttons, so the count before the press is
        // needed to see what this press did.
        const int before = callsTo(b.window);
        list.select(rowOf(list, c.task));
        if (c.told)
          host.expectMessage("This task has already been executed, and its script was removed when it was completed",
                             ui::BUTTON::Ok);
        else if (!c.opens)
          host.expectMessage("This schedule type does not support scripting.", ui::BUTTON::Ok);
        w.press(b.control);
        d.settle();
        // Checked inside the loop, so that a message that did not come is reported under its own
        // task.
        EXPECT_FALSE(host.pending());
        EXPECT_EQ(callsTo(b.window) - before, c.opens ? 1 : 0);
      }
      closeWindow(d, w);
    });
    ASSERT_FALSE(host.messages().empty());
    // "Ran once" is the first case, so the first message is the one about the removed script,
    // titled after the button.
    EXPECT_EQ(host.messages().front().title, b.title);
  }
}

// Each list's row popup: its own items in order, the separators among them, and the names they
// answer.
TEST_F(TaskLists, RowPopupItemsOfTheExplorerAndTheDayList) {
  // One task, so that there is a row to right-click.
  addTask("Note", "Run Program", kToday, 100);
  struct Case {
    const char* window;
    ui::ProcFactory make;
    std::vector<std::string> items;  // "text=name"; "-=name" a separator
  };
  // The names are not shared between the lists. "Popup19" is the skip toggle in the explorer but
  // Reschedule All in the day list, and "Popup20" is Reschedule All in one and View Calendar in
  // the other. Code that answers these names must know which list it serves.
  const Case cases[] = {
      {"ExploreSchedule", editors::makeExploreSchedule,
       {"Skip Next Occurrence=Popup19", "Disable=PopupDisabled", "-=S1", "View Calendar=Popup21", "-=S2",
        "Reschedule All=Popup20", "S&pecial=Popup8", "E&xecute=Popup9", "&Quick=Popup5", "-=S3",
        "&Scripting=Popup10", "Edit Script as Text=Popup17", "-=S4", "Show Active Only=Popup12", "Show All=Popup13",
        "-=S5", "Query=Popup11", "Reset=Popup15", "-=S6", "Cop&y=Copy"}},
      {"BrowseSchedule", editors::makeBrowseSchedule,
       {"Skip Next Occurrence=Popup19S", "Disable=PopupDisabled", "-=S1", "View Calendar=Popup20", "-=S2",
        "Reschedule All=Popup19", "-=S3", "S&pecial=Popup8", "E&xecute/Test=Popup9", "&Quick=Popup5", "-=S4",
        "&Scripting=Popup10", "Edit Script as Text=Popup17", "-=S5", "Show Active Only=Popup12", "Show All=Popup13",
        "-=S6", "&Query=Popup11", "Reset=Popup15", "-=S7", "Cop&y=Copy"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.window);
    ScriptedHost host;
    runScript([&](Driver& d) {
      WindowDriver w = startWindow(d, c.make, c.window);
      ListDriver list(d, w, "?Browse:1");
      host.expectPopup("");
      list.rightClick(1);
      d.settle();
      closeWindow(d, w);
    });
    const std::vector<ui::PopupRequest> shown = host.popups();
    ASSERT_EQ(shown.size(), 1u);
    std::vector<std::string> items;
    // A separator becomes "-=name", matching the form of the expected entries.
    for (const ui::PopupItem& i : shown[0].items) items.push_back((i.separator ? "-" : i.text) + "=" + i.id);
    // The list's own items come first; the browse's output and record items follow them.
    ASSERT_GT(items.size(), c.items.size());
    EXPECT_EQ(std::vector<std::string>(items.begin(), items.begin() + c.items.size()), c.items);
    EXPECT_EQ(items[c.items.size()].front(), '-') << "a separator before the browse's items";
  }
}

TEST_F(TaskLists, FindSelectsTheFirstListedMatchAndFindNextGoesOn) {
  // The descriptions differ in case and their order by name is not the order of the rows, so row
  // order and name order cannot be confused.
  addTask("Backup B", "Run Program", kToday, 100);
  addTask("Call", "Run Program", kToday, 200);
  addTask("backup A", "Run Program", kToday, 300);
  addTask("Backup C", "Run Program", kToday - 1, 100);  // not listed today
  ScriptedHost host;
  runScript([&](Driver& d) {
    WindowDriver w = startWindow(d, editors::makeExploreSchedule, "ExploreSchedule");
    ListDriver list(d, w, "?Browse:1");
    ASSERT_EQ(descriptions(list), (Rows{"Backup B", "Call", "backup A"}));
    w.press("?Find");
    WindowDriver find = d.waitWindow("FindScheduleOnList");
    find.enter("?Find", "BACKUP");
    closeWith(d, find, "?OK");
    d.settle();
    // "backup A" is in row 3 but comes first by description. Find goes by description, not from
    // the top of the list.
    EXPECT_EQ(descriptions(list)[list.selected() - 1], "backup A") << "the first by description, case ignored";
    w.press("?FindNext");
    d.settle();
    EXPECT_EQ(descriptions(list)[list.selected() - 1], "Backup B");
    w.press("?FindNext");
    d.settle();
    // By description "Backup C" would be next, but it is dated yesterday. The selection stays and
    // the only sign is a beep.
    EXPECT_EQ(descriptions(list)[list.selected() - 1], "Backup B") << "Backup C is not listed: nothing more";
    EXPECT_EQ(host.beeps(), 1);
    closeWindow(d, w);
  });
}

TEST_F(TaskLists, ExplorerRunsQuickStartsAndPicksADay) {
  const int32_t program = addTask("Program", "Run Program", kToday, 100);
  files::EXEPATH = "/opt/orvane/";
  std::vector<std::string> started;
  std::vector<int32_t> ran;
  // The services are replaced so that nothing is really started: these two record what they were
  // asked to run and return 0.
  scheduler::services().runNoWait = [&](std::string_view line) {
    started.emplace_back(line);
    return 0;
  };
  scheduler::services().runTaskProgram = [&](int32_t id, std::string_view, std::string_view) {
    ran.push_back(id);
    return 0;
  };
  bool passwordOk = false;
  // Captured by reference, so the script can open the lock partway through. The calendar below
  // reads picked in the same way.
  scheduler::services().passwordValidation = [&] { return passwordOk; };
  int32_t picked = kToday + 2;
  scheduler::services().calendar = [&](int32_t, std::string_view, std::string_view) { return picked; };
  // A program-wide flag, cleared first so that the 1 checked below can only come from Execute.
  scheduler::TempScriptExecution() = 0;
  ScriptedHost host;
  runScript([&](Driver& d) {
    WindowDriver w = startWindow(d, editors::makeExploreSchedule, "ExploreSchedule");
    ListDriver list(d, w, "?Browse:1");
    w.press("?ViewCalendar");
    w.press("?Execute");
    d.settle();
    EXPECT_EQ(started, (Rows{"/opt/orvane/OV_RPTS.EXE ?ReportsCalendar"}));
    EXPECT_EQ(ran, (std::vector<int32_t>{program}));
    EXPECT_EQ(scheduler::TempScriptExecution(), 1);

    w.press("?Quick");  // the system lock refuses: nothing
    d.settle();
    EXPECT_EQ(descriptions(list).size(), 1u);
    passwordOk = true;
    // Picks "1 hour" in the popup. The first press queued no popup, since the refused password
    // must stop it before one is shown.
    host.expectPopup("1 hour");
    w.press("?Quick");
    d.settle();
    // The clock stands at noon, so the copy is due at one o'clock, still today, and appears under
    // the Today filter.
    EXPECT_EQ(descriptions(list), (Rows{"Program", "Program"})) << "a one-time copy an hour from now";

    w.press("?Calendar");
    d.settle();
    // kToday + 2 is June 17: a picked date other than today becomes a Custom range of one day.
    EXPECT_EQ(w.text("?Day"), "Custom");
    EXPECT_EQ(w.title(), "Schedule Explorer - 2026/06/17");
    // Both tasks are dated today, so the 17th has none.
    EXPECT_TRUE(descriptions(list).empty());
    picked = kToday;
    w.press("?Calendar");
    d.settle();
    EXPECT_EQ(w.text("?Day"), "Today") << "today's date is Today, not Custom";
    EXPECT_EQ(descriptions(list).size(), 2u);
    closeWindow(d, w);
  });
  EXPECT_FALSE(host.pending());
}

TEST_F(TaskLists, DayListColumnSortKeepsToTheTabAndAllDaysStartsAtToday) {
  // Stores 41 tasks, one a day. Names fall as dates rise: kToday - 20 is "day 220", kToday + 1 is
  // "day 199" and kToday + 20 is "day 180". Three digits each keep text order the same as number
  // order.
  for (int i = -20; i <= 20; ++i) {
    const std::string name = i == 0 ? "today" : "day " + std::to_string(200 - i);  // by name: latest first
    addTask(name.c_str(), "Run Program", kToday + i, 100);
  }
  addTask("another today", "Run Program", kToday, 200);
  ScriptedHost host;
  runScript([&](Driver& d) {
    WindowDriver w = startWindow(d, editors::makeBrowseSchedule, "BrowseSchedule");
    ListDriver list(d, w, "?Browse:1");
    EXPECT_EQ(descriptions(list), (Rows{"today", "another today"}));
    list.clickHeader(6);
    d.settle();
    EXPECT_EQ(descriptions(list), (Rows{"another today", "today"})) << "ordered by description, still one day";
    // The list closes with the description sort on, which the second script expects to find again.
    closeWindow(d, w);
  });
  // Makes the list open on the tab with all dates. The setting is program-wide, so it is put back
  // at the end of the test.
  files::START.ALLDAYS = 1;
  runScript([&](Driver& d) {
    WindowDriver w = startWindow(d, editors::makeBrowseSchedule, "BrowseSchedule");
    ListDriver list(d, w, "?Browse:1");
    EXPECT_EQ(w.choice("?CurrentTab"), 2) << "All by Date";
    // The sort the list was closed with shows again, on the tab it opens on, at a task of today.
    Rows shown = descriptions(list);
    // Enough rows to make the order worth checking, and it stops before the selection is used as
    // an index.
    ASSERT_GT(shown.size(), 2u);
    EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end())) << "by description as it was closed";
    EXPECT_EQ(list.propList(ui::PROPLIST::Header, 6), ">Description");
    ASSERT_GT(list.selected(), 0);
    // Today has two tasks, "another today" at the top by description and "today" at the bottom.
    // The first of them is selected.
    EXPECT_EQ(shown[list.selected() - 1], "another today") << "the first task of today in that order";
    // A tab chosen now gives its own order.
    w.selectTab("Selected");
    d.settle();
    shown = descriptions(list);
    const auto at = std::find(shown.begin(), shown.end(), "another today");
    // Both the found row and the one after it must exist before the next line reads it.
    ASSERT_TRUE(at != shown.end() && at + 1 != shown.end());
    // By date and time, "today" at 100 and "another today" at 200 are followed by the task of
    // kToday + 1, named 200 - 1.
    EXPECT_EQ(*(at + 1), "day 199") << "by date, the next day's task after today's";
    EXPECT_EQ(list.propList(ui::PROPLIST::Header, 6), "Description");
    closeWindow(d, w);
  });
  files::START.ALLDAYS = 0;
}

TEST_F(TaskLists, CustomDaysAskForTheRangeFrom1999) {
  // Dated before 1999, so it falls outside the range offered and shows where the range begins.
  addTask("Old", "Run Program", rt::DATE(3, 1, 1998), 100);
  addTask("Now", "Run Program", kToday, 100);
  ScriptedHost host;
  runScript([&](Driver& d) {
    WindowDriver w = startWindow(d, editors::makeExploreSchedule, "ExploreSchedule");
    ListDriver list(d, w, "?Browse:1");
    w.choose("?Day", "Custom");
    WindowDriver range = d.waitWindow("Function:SelectDateRange");
    EXPECT_EQ(range.text("?Start"), "1999/01/01");
    EXPECT_EQ(range.text("?End"), "2099/01/01");
    // Cancelling the dialog does not undo the choice: the day stays Custom and the offered range
    // applies.
    closeWith(d, range, "?Cancel");
    d.settle();
    EXPECT_EQ(descriptions(list), (Rows{"Now"})) << "from 1999 on";
    EXPECT_EQ(w.title(), "Schedule Explorer - 1999/01/01-2099/01/01");
    closeWindow(d, w);
  });
}

// Both windows filter the same task file, so each must keep its own filter values while the other
// opens, reloads and closes.
TEST_F(TaskLists, ExplorerAndDayListOpenTogetherKeepTheirOwnFilters) {
  addCategories({"General", "Home", "Work"});
  addTask("Home task", "Run Program", kToday, 100, "Home");
  addTask("Work task", "Run Program", kToday, 200, "Work");
  ScriptedHost host;
  runScript([&](Driver& d) {
    WindowDriver explorer = startWindow(d, editors::makeExploreSchedule, "ExploreSchedule");
    ListDriver list(d, explorer, "?Browse:1");
    explorer.choose("?Category", "Home");
    d.settle();
    EXPECT_EQ(descriptions(list), (Rows{"Home task"}));
    WindowDriver day = startWindow(d, editors::makeBrowseSchedule, "BrowseSchedule");
    ListDriver dayList(d, day, "?Browse:1");
    EXPECT_EQ(descriptions(dayList), (Rows{"Home task", "Work task"}));
    // Makes the explorer build its list again while the day list is open; filter values shared by
    // the two would show here.
    explorer.press("?Refresh");
    d.settle();
    EXPECT_EQ(descriptions(list), (Rows{"Home task"})) << "the day list changed nothing of the explorer's";
    closeWindow(d, day);
    // Chosen after the day list is gone: closing one window must not take away the values the
    // other's filter still uses.
    explorer.choose("?Category", "Work");
    d.settle();
    EXPECT_EQ(descriptions(list), (Rows{"Work task"})) << "still bound after the day list closed";
    closeWindow(d, explorer);
  });
}

TEST_F(TaskLists, OneExplorerAtATime) {
  ScriptedHost host;
  runScript([&](Driver& d) {
    const int first = d.start(editors::makeExploreSchedule);
    WindowDriver w = d.waitWindow("ExploreSchedule");
    // Iconized first, so that the second request has something visible to do: bring this window
    // back.
    w.with([](ui::Window& win) { win.setProp(0, ui::Prop::Iconize, 1); });
    const int second = d.start(editors::makeExploreSchedule);
    d.settle();
    EXPECT_EQ(w.prop("", ui::Prop::Iconize), "") << "the first window is restored";
    d.gui([&] {
      EXPECT_EQ(scheduler::openWindowThread("ExploreSchedule"), first);
      // The second thread ends by itself after handing over to the first.
      EXPECT_FALSE(ui::isThreadRunning(second)) << "the second request opened nothing";
      // Exactly one entry: the second attempt must not register the first window's thread again.
      EXPECT_EQ(std::count(scheduler::RegisteredThreads().begin(), scheduler::RegisteredThreads().end(), first), 1);
    });
    closeWindow(d, w);
    d.gui([&] {
      // Closing clears the entry, otherwise a later request would try to restore a window that no
      // longer exists.
      EXPECT_EQ(scheduler::openWindowThread("ExploreSchedule"), 0);
      EXPECT_EQ(std::count(scheduler::RegisteredThreads().begin(), scheduler::RegisteredThreads().end(), first), 0);
    });
  });
}

TEST_F(TaskLists, DayListTabsActiveOnlyAndMidnight) {
  addTask("A today", "Run Program", kToday, 100);
  addTask("B disabled", "Run Program", kToday, 200, "General", {.disabled = 1});
  addTask("C tomorrow", "Run Program", kToday + 1, 100);
  addTask("D done", "Run Program", kToday, 300, "General", {.completed = 1});
  ScriptedHost host;
  runScript([&](Driver& d) {
    WindowDriver w = startWindow(d, editors::makeBrowseSchedule, "BrowseSchedule");
    ListDriver list(d, w, "?Browse:1");
    EXPECT_EQ(w.title(), "Scheduled Tasks");
    EXPECT_EQ(w.text("?Tab:Day"), "JUN 15,2026") << "named as the Date column writes it, not in the user's form";
    EXPECT_EQ(descriptions(list), (Rows{"A today", "B disabled", "D done"}));
    w.with([](ui::Window& win) {
      auto* l = win.as<ui::ListControl>(win.feq("?Browse:1"));
      // Column 3 is the date, and row 2 the disabled task. Row 1 has no flags, so its date keeps
      // the default colour.
      EXPECT_EQ(l->cell(2, 3).fg, 0x808080) << "a disabled task's date is grey";
      EXPECT_EQ(l->cell(1, 3).fg, -1);
    });

    EXPECT_FALSE(w.enabled("?ShowAll")) << "all tasks are shown already";
    w.press("?ShowActive");
    d.settle();
    EXPECT_EQ(descriptions(list), (Rows{"A today"}));
    EXPECT_FALSE(w.enabled("?ShowActive"));
    EXPECT_TRUE(w.enabled("?ShowAll"));
    w.selectTab("All by Date");
    d.settle();
    // The tab has no day limit, so tomorrow's task joins, while the disabled and the completed
    // ones stay hidden.
    EXPECT_EQ(descriptions(list), (Rows{"A today", "C tomorrow"})) << "active only on every tab";
    host.expectPopup("");
    list.rightClick(1);
    d.settle();
    ASSERT_EQ(host.popups().size(), 1u);
    // A copy with a name, so the items stay alive while the loop goes over them. The two popup
    // items must agree with the buttons checked above.
    const std::vector<ui::PopupRequest> shown = host.popups();
    for (const ui::PopupItem& i : shown[0].items) {
      if (i.text == "Show Active Only") {
        EXPECT_FALSE(i.enabled);
      }
      if (i.text == "Show All") {
        EXPECT_TRUE(i.enabled);
      }
    }
    w.press("?ShowAll");
    w.selectTab("JUN 15,2026");
    d.settle();

    // Midnight on today's date: the list moves to the new day.
    d.gui([] { rt::advanceTestClock(12 * 360000); });
    // Advancing the clock alone does not move the list; it follows on this event, which the test
    // posts itself.
    w.post(scheduler::EVENT::DayChanged);
    d.settle();
    EXPECT_EQ(descriptions(list), (Rows{"C tomorrow"}));
    EXPECT_EQ(rt::CLIP(editors::TaskFormStartDate().str()), std::to_string(kToday + 1));

    // On another day it stays.
    scheduler::services().calendar = [](int32_t, std::string_view, std::string_view) { return kToday; };
    w.press("?SelectDay");
    d.settle();
    EXPECT_EQ(descriptions(list), (Rows{"A today", "B disabled", "D done"}));
    // Now it is kToday + 2. The shown day, kToday, was not the current day before the change, so
    // the list does not follow.
    d.gui([] { rt::advanceTestClock(24 * 360000); });
    w.post(scheduler::EVENT::DayChanged);
    d.settle();
    EXPECT_EQ(descriptions(list), (Rows{"A today", "B disabled", "D done"}));
    EXPECT_EQ(rt::CLIP(editors::TaskFormStartDate().str()), std::to_string(kToday));
    closeWindow(d, w);
  });
}

// A new task starts on the day the Day Schedule tab shows; from the tabs that list many days it
// starts today, and once the list is closed nothing of its day is left for the next new task.
TEST_F(TaskLists, NewTasksStartOnTheDayTabsDayOnly) {
  ScriptedHost host;
  runScript([&](Driver& d) {
    WindowDriver w = startWindow(d, editors::makeBrowseSchedule, "BrowseSchedule");
    // The calendar answers with tomorrow, so the tab's day and today differ and the two possible
    // start dates can be told apart.
    scheduler::services().calendar = [](int32_t, std::string_view, std::string_view) { return kToday + 1; };
    w.press("?SelectDay");
    d.settle();
    EXPECT_EQ(rt::CLIP(editors::TaskFormStartDate().str()), std::to_string(kToday + 1));
    for (const char* tab : {"All by Date", "All in Category", "Selected"}) {
      SCOPED_TRACE(tab);
      w.selectTab(tab);
      d.settle();
      EXPECT_EQ(rt::CLIP(editors::TaskFormStartDate().str()), std::to_string(kToday))
          << "the frame's New commands start today too";
      w.press("?Insert");
      d.settle();
      // Stops before calls.back() when the insert did not reach the form.
      ASSERT_FALSE(calls.empty());
      EXPECT_EQ(calls.back().startDate, std::to_string(kToday));
    }
    // The day tab is named after its day, so after the pick it is found as June 16.
    w.selectTab("JUN 16,2026");
    d.settle();
    EXPECT_EQ(rt::CLIP(editors::TaskFormStartDate().str()), std::to_string(kToday + 1));
    w.press("?Insert");
    d.settle();
    EXPECT_EQ(calls.back().startDate, std::to_string(kToday + 1));
    EXPECT_EQ(rt::CLIP(editors::TaskFormStartDate().str()), std::to_string(kToday + 1))
        << "kept for the next new task while the list is open";
    closeWindow(d, w);
  });
  // Checked once the script is over and the window closed; a leftover day would date the next new
  // task made from elsewhere.
  EXPECT_EQ(rt::CLIP(editors::TaskFormStartDate().str()), "");
}

TEST_F(TaskLists, DayListTitleInMultiUserMode) {
  // Set before the window starts, as the title is checked right after it opens.
  scheduler::startupSettings().multiUser = true;
  files::APP.USERID = "maria";
  ScriptedHost host;
  runScript([&](Driver& d) {
    WindowDriver w = startWindow(d, editors::makeBrowseSchedule, "BrowseSchedule");
    EXPECT_EQ(w.title(), "View Schedule - maria");
    closeWindow(d, w);
  });
  scheduler::startupSettings().multiUser = false;
}

TEST_F(TaskLists, ColumnLayoutIsKeptAndAltF12RestoresIt) {
  addTask("A today", "Run Program", kToday, 100);
  ScriptedHost host;
  // Reads the first four header texts; index 2 is the third column, which is the date in the
  // default layout.
  auto headers = [](const ListDriver& list) { return headerTexts(list, 4); };
  // Filled in the first script and needed after it, when the window is opened again.
  std::vector<std::string> moved;
  runScript([&](Driver& d) {
    WindowDriver w = startWindow(d, editors::makeExploreSchedule, "ExploreSchedule");
    ListDriver list(d, w, "?Browse:1");
    ASSERT_EQ(headers(list)[2], "Date");
    // The layout has to differ from the default, or finding it again would prove nothing.
    list.dragHeader(3, 5);
    d.settle();
    moved = headers(list);
    EXPECT_NE(moved[2], "Date");
    list.clickHeader(3);  // sorted as it closes
    d.settle();
    // Only the first character, the ascending mark, is checked, since the text depends on which
    // column moved into third place.
    EXPECT_EQ(list.propList(ui::PROPLIST::Header, 3).substr(0, 1), ">");
    closeWindow(d, w);
  });
  std::vector<std::string> sorted = moved;
  // The texts were read before the header click, so the sort mark is added here to match what the
  // reopened list shows.
  sorted[2] = ">" + sorted[2];
  expectLayoutKept(starting(editors::makeExploreSchedule, "ExploreSchedule"), "?Browse:1", 4, sorted,
                   "the layout came back from POSITION.INI, sorted as it was closed",
                   [&](Driver& d, WindowDriver& w, ListDriver& list) {
                     list.select(1);
                     // Back to the default layout, so "Date" is again the third column and carries
                     // no sort mark.
                     list.key(editors::ExploreBinding::kDefaultLayout);
                     d.settle();
                     EXPECT_EQ(headers(list)[2], "Date");
                     host.expectPopup("");
                     list.key(editors::ExploreBinding::kToggleBar);  // Ctrl+Alt+R: the column bar, on the first column
                     d.settle();
                     // Alt+M: the explorer's own popup under that column (posted: the key itself is also the
                     // accelerator of "&More...").
                     w.with([](ui::Window& win) {
                       win.post(ui::EVENT::AlertKey, win.feq("?Browse:1"), editors::ExploreBinding::kPopup);
                     });
                     d.settle();
                     const std::vector<ui::PopupRequest> shown = host.popups();
                     ASSERT_EQ(shown.size(), 1u);
                     EXPECT_TRUE(std::any_of(shown[0].items.begin(), shown[0].items.end(),
                                             [](const ui::PopupItem& i) { return i.text == "&Output"; }))
                         << "the explorer's items follow the window's";
                     EXPECT_EQ(shown[0].items.front().text, "Skip Next Occurrence");
                   });
}

TEST_F(TaskLists, ScheduleCommandAvailableOnceRegistered) {
  // Unregistered first, so that the commands are seen to be unavailable before registerWindows and
  // the change can be credited to it.
  for (const char* name : {"ExploreSchedule", "BrowseSchedule"}) scheduler::registerProgramWindow(name, {});
  EXPECT_FALSE(scheduler::CommandAvailable(scheduler::Command::Schedule));
  EXPECT_FALSE(scheduler::CommandAvailable(scheduler::Command::Explorer));
  editors::registerWindows();
  EXPECT_TRUE(scheduler::CommandAvailable(scheduler::Command::Schedule));
  EXPECT_TRUE(scheduler::CommandAvailable(scheduler::Command::Explorer));
}

}  // namespace

namespace {

// Each condition goes two ways: written as text and checked against the record's fields, then all
// joined into one query and read back.
TEST(TaskListQueryFields, ConditionsOfEachKindCheckAgainstTheRecord) {
  qwizard::QueryFields fields;
  ASSERT_EQ(qwizard::loadFields(editors::storedTaskListQueryFields(), "SCHEDULE", fields), qwizard::code::None);
  // Lets the checker resolve the SCH: names; without it the conditions would have no fields to
  // refer to.
  fields.allowRecord(files::Desc_SCHEDULE, &SCH);
  // Gives the index of a field by name, as a condition stores an index. An unknown name records a
  // failure and gives 0, so the test can run on.
  auto field = [&](std::string_view name) {
    for (size_t i = 0; i < fields.fields.size(); ++i)
      if (fields.fields[i].name == name) return static_cast<int>(i);
    ADD_FAILURE() << name;
    return 0;
  };
  using qwizard::Op;
  struct Case {
    const char* name;
    Op op;
    const char* value;
  };
  // Chosen for values that are awkward to write into an expression: a quote inside the text, a
  // date and a time as a user types them, a negative number, and a check box, which takes no
  // value.
  const Case cases[] = {
      {"SCH:Category", Op::Equal, "it's"},      {"SCH:Description", Op::BeginsWith, "Wo"},
      {"SCH:Command", Op::Contains, "ork"},     {"SCH:Date", Op::GreaterEqual, "June 15, 2026"},
      {"SCH:Time", Op::Less, "9:30AM"},         {"SCH:Offset", Op::Greater, "-2"},
      {"SCH:Every", Op::LessEqual, "15"},       {"SCH:Disabled", Op::Checked, ""},
      {"SCH:ShiftType", Op::NotEqual, "Next Day"},
  };
  std::vector<qwizard::Condition> all;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qwizard::Condition cond{qwizard::Link::And, field(c.name), c.op, c.value, false};
    std::string text, error, message;
    ASSERT_TRUE(qwizard::conditionText(fields.fields[cond.field], cond, text, &error)) << error;
    EXPECT_TRUE(fields.check(text, &message)) << text << ": " << message;
    all.push_back(cond);
  }
  std::string query;
  ASSERT_TRUE(qwizard::buildQuery(fields, all, query));
  EXPECT_TRUE(fields.check(query));
  std::vector<qwizard::Condition> back;
  ASSERT_TRUE(qwizard::readQuery(fields, query, back));
  // All nine conditions must come back; a lost or merged one changes the count.
  EXPECT_EQ(back.size(), all.size());
}

TEST(TaskListQueryFields, OffersStoredFieldsWithStoredChoices) {
  qwizard::QueryFields fields;
  ASSERT_EQ(qwizard::loadFields(editors::storedTaskListQueryFields(), "SCHEDULE", fields), qwizard::code::None);
  EXPECT_GE(fields.fields.size(), 50u);
  // Every field on offer must exist in the task record, or a query built from it could not be
  // evaluated.
  for (const qwizard::QueryField& f : fields.fields) EXPECT_NE(files::Desc_SCHEDULE.find(f.name), nullptr) << f.name;
  ASSERT_EQ(fields.fields.front().name, "SCH:TaskType");
  EXPECT_EQ(fields.fields.front().choices, (std::vector<std::string>{"Run Program", "Display Message", "Both", "None"}))
      << "the values the form stores";

  // A row for a field the record does not store is left out; the others stay in their order.
  const std::string saved = editors::taskListQueryFields();
  // The literals are split because a hex escape takes in every hex digit that follows it: "\xA60"
  // would be read as one number and not as the separator and a 0.
  editors::taskListQueryFields() =
      "Group\xA6" "0\xA6" "SCH:NoSuchField\xA6@s20\xA6" "20\xA6" "1\xA6" "1\xA6\xA6\xA6\xAB" + saved;
  const std::string stored = editors::storedTaskListQueryFields();
  // Put back before the next ASSERT, so a failure there cannot leave the altered table to other
  // tests.
  editors::taskListQueryFields() = saved;
  qwizard::QueryFields again;
  ASSERT_EQ(qwizard::loadFields(stored, "SCHEDULE", again), qwizard::code::None);
  // The same count as before: the added row was dropped and nothing else with it.
  ASSERT_EQ(again.fields.size(), fields.fields.size());
  EXPECT_EQ(again.fields.front().name, "SCH:TaskType");
}

// On the wizard's query page: adds one condition through its field, operation and value pages.
void addCondition(WindowDriver& q, const char* button, const char* field, const char* op, const char* value) {
  // The pages come in a fixed order, and each control can be reached only once its page is
  // showing. After the last Next the wizard is left open, and the caller finishes or cancels it.
  q.press(button);
  q.choose("?Field", field);
  q.press("?Next");
  q.choose("?Operation", op);
  q.press("?Next");
  q.type("?Value", value);
  q.press("?Next");
}

TEST_F(TaskLists, QueryNarrowsTheListUntilReset) {
  addCategories({"General", "Home", "Work"});
  addTask("Alpha", "Run Program", kToday, 100, "Home");
  addTask("Beta", "Run Program", kToday, 200, "Work");
  // Stored in lower case while the query asks for "HOME": finding both this and "Alpha" shows that
  // case is ignored.
  addTask("Gamma", "Run Program", kToday, 300, "home");
  ScriptedHost host;
  runScript([&](Driver& d) {
    WindowDriver w = startWindow(d, editors::makeBrowseSchedule, "BrowseSchedule");
    ListDriver list(d, w, "?Browse:1");
    EXPECT_FALSE(w.enabled("?ResetQuery")) << "no query yet";
    w.press("?Query");
    WindowDriver q = qwizard::test::openCustomQuery(d);
    addCondition(q, "?And", "Basic - Task Category", "Is Equal To", "HOME");
    closeWith(d, q, "?Finish");
    d.settle();
    EXPECT_EQ(descriptions(list), (Rows{"Alpha", "Gamma"}));
    EXPECT_TRUE(w.enabled("?ResetQuery"));
    w.selectTab("All by Date");
    d.settle();
    EXPECT_EQ(descriptions(list), (Rows{"Alpha", "Gamma"})) << "the query holds on every tab";

    w.press("?Query");
    // The earlier wizard has closed, so the driver is replaced with one for the new window.
    q = qwizard::test::openCustomQuery(d);
    addCondition(q, "?And", "Basic - Task Description/Title", "Begins With", "g");
    closeWith(d, q, "?Finish");
    d.settle();
    // "Gamma" meets both conditions, category Home and a description that begins with g. "Alpha"
    // meets only the first.
    EXPECT_EQ(descriptions(list), (Rows{"Gamma"})) << "a second condition joins the first";

    w.press("?Query");
    q = qwizard::test::openCustomQuery(d);
    closeWith(d, q, "?Cancel");
    d.settle();
    EXPECT_EQ(descriptions(list), (Rows{"Gamma"})) << "a cancelled wizard keeps the query";

    w.press("?ResetQuery");
    d.settle();
    // Reset removes both conditions at once. The list is still on the tab with all dates, ordered
    // here by time.
    EXPECT_EQ(descriptions(list), (Rows{"Alpha", "Beta", "Gamma"}));
    EXPECT_FALSE(w.enabled("?ResetQuery"));
    closeWindow(d, w);
  });
  EXPECT_TRUE(host.messages().empty());
}

// The schedule type is made per row; the view makes it too: a header click sorts by it and a
// query naming it selects by it.
TEST_F(TaskLists, ScheduleTypeSortsAndIsQueried) {
  // A helper of its own, since addTask stores each task as "Once". The last argument fills in the
  // fields that only some schedule types need, after the common ones and before the insert.
  auto add = [](const char* description, const char* type, auto&& more) {
    ASSERT_EQ(files::Access_SCHEDULE.Open(), rt::Err::None);
    ASSERT_EQ(files::Access_SCHEDULE.PrimeRecord(), rt::Err::None);
    SCH.Description = description;
    SCH.TaskType = "Run Program";
    SCH.Date = kToday;
    SCH.Time = 100;
    SCH.Category = "General";
    SCH.ScheduleType = type;
    more();
    ASSERT_EQ(files::Access_SCHEDULE.Insert(), rt::Err::None);
    (void)files::Access_SCHEDULE.Close();
  };
  add("Alpha", "Once", [] {});
  add("Beta", "Day of Week", [] { SCH.Monday = 1; });
  add("Gamma", "Custom", [] {
    SCH.Every = 2;
    SCH.EveryType = "day(s)";
  });
  ScriptedHost host;
  runScript([&](Driver& d) {
    WindowDriver w = startWindow(d, editors::makeBrowseSchedule, "BrowseSchedule");
    ListDriver list(d, w, "?Browse:1");
    list.clickHeader(7);
    d.settle();
    // The stored types would sort as Custom, Day of Week, Once, with "Gamma" first. The order here
    // follows the text the column shows, which puts "Beta" first.
    EXPECT_EQ(descriptions(list), (Rows{"Beta", "Gamma", "Alpha"})) << list.texts(7)[0];  // Days:, Every, Once
    list.clickHeader(7);
    d.settle();
    EXPECT_EQ(descriptions(list), (Rows{"Alpha", "Gamma", "Beta"}));

    w.press("?Query");
    WindowDriver q = qwizard::test::openCustomQuery(d);
    q.press("?Manual");
    // Searches the shown text for "EVERY". Gamma's stored type is "Custom", so a query on the
    // stored field would not find it.
    q.type("?Expression", "INSTRING('EVERY',UPPER(LOC:ScheduleType),1,1)>0");
    closeWith(d, q, "?Finish");
    d.settle();
    EXPECT_EQ(descriptions(list), (Rows{"Gamma"}));
    closeWindow(d, w);
  });
  EXPECT_TRUE(host.messages().empty());
}

TEST_F(TaskLists, AFieldTableTheWizardCannotLoadLeavesQueryOff) {
  const std::string saved = editors::taskListQueryFields();
  // The row stops after its third part, so the table cannot be loaded.
  editors::taskListQueryFields() = "Category\xA6" "0\xA6" "SCH:Category\xA6";  // cut short
  ScriptedHost host;
  // Queued before the window starts, because the message appears while it opens.
  host.expectMessage("Query Wizard Error# 2", ui::BUTTON::Ok);
  runScript([&](Driver& d) {
    WindowDriver w = startWindow(d, editors::makeBrowseSchedule, "BrowseSchedule");
    EXPECT_FALSE(w.enabled("?Query"));
    EXPECT_FALSE(w.enabled("?ResetQuery"));
    closeWindow(d, w);
  });
  // Restored before the ASSERT, so that a failure cannot leave the broken table to later tests.
  editors::taskListQueryFields() = saved;
  ASSERT_EQ(host.messages().size(), 1u);
  EXPECT_EQ(host.messages()[0].text, "An error has prevented the Query Wizard from initializing.");
}

}  // namespace

namespace {

// The category picker answering with one category in the CAT buffer.
class CategoryPicker : public ui::WindowManager {
 public:
  // Holds a reference to the test's counter, which must outlive every picker made.
  explicit CategoryPicker(int& requests) : ui::WindowManager("BrowseTaskCategories"), m_requests(requests) {}
  ui::Level Init() override {
    // Counts only calls that ask for a selection; opening the picker just to browse would leave
    // the count at 0.
    if (files::GLOBALREQUEST == ui::SelectRecord) ++m_requests;
    // The answer travels in the shared CAT buffer, with the completed response telling the caller
    // to take it from there.
    files::CAT.Category = "Home";
    Response = ui::RequestCompleted;
    files::GLOBALRESPONSE = ui::RequestCompleted;
    return ui::Level::Notify;
  }

 private:
  int& m_requests;
};

// A task made elsewhere becomes the highlighted row once the list hears of it, unless the user
// chose a row after the task was made: the word can come late, and Edit would open the wrong task.
TEST_F(TaskLists, ANewTaskMadeElsewhereIsSelectedUnlessTheUserChoseARowSince) {
  addTask("Alpha", "Display Message", kToday, 100);
  addTask("Beta", "Display Message", kToday, 200);
  // Stores through storeTask, not a bare insert as addTask does. The list hears of the task only
  // when the test posts RefreshAll, which lets the script put a click between the two.
  const auto storeNew = [](const char* description, int32_t time) {
    ASSERT_EQ(files::Access_SCHEDULE.Open(), rt::Err::None);
    ASSERT_EQ(files::Access_SCHEDULE.PrimeRecord(), rt::Err::None);
    SCH.Description = description;
    SCH.TaskType = "Display Message";
    SCH.Date = kToday;
    SCH.Time = time;
    SCH.Category = "General";
    SCH.ScheduleType = "Once";
    editors::TaskStore store;
    store.request = ui::InsertRecord;
    std::string failure;
    EXPECT_EQ(editors::storeTask(store, failure), rt::Err::None) << failure;
    (void)files::Access_SCHEDULE.Close();
  };
  runScript([&](Driver& d) {
    d.start(editors::makeBrowseSchedule);
    WindowDriver w = d.waitWindow("BrowseSchedule");
    ListDriver list(d, w, "?Browse:1");
    d.settle();
    // Gives an empty text when no row is selected, since the selection counts from 1 and 0 would
    // index before the first row.
    const auto chosen = [&] { return list.selected() > 0 ? descriptions(list)[list.selected() - 1] : std::string(); };
    // Run through d.gui because it uses the shared SCH buffer while the window is open.
    d.gui([&] { storeNew("Gamma", 300); });
    list.select(1);  // the user clicks Alpha before the list hears of Gamma
    d.settle();
    w.post(scheduler::EVENT::RefreshAll);
    d.settle();
    EXPECT_EQ(chosen(), "Alpha") << "the row the user chose after Gamma was made stays chosen";
    d.gui([&] { storeNew("Delta", 400); });
    w.post(scheduler::EVENT::RefreshAll);
    d.settle();
    // No click came between storing "Delta" and the event, so the selection moves off "Alpha".
    EXPECT_EQ(chosen(), "Delta") << "a task made after the user's last choice is selected";
    w.close();
    d.waitClosed(w);
  });
}

TEST_F(TaskLists, DayListCategoryTabListsThePickedCategoryByDescription) {
  // The Home tasks lie on different days, and their order by date is the reverse of that by
  // description, so the tab's order cannot come from the date.
  addTask("Water plants", "Run Program", kToday + 3, 100, "Home");
  addTask("Report", "Run Program", kToday, 100, "Work");
  addTask("Clean", "Run Program", kToday + 5, 100, "Home");
  int selects = 0;
  scheduler::registerProgramWindow("BrowseTaskCategories", [&] { return std::make_unique<CategoryPicker>(selects); });
  ScriptedHost host;
  runScript([&](Driver& d) {
    WindowDriver w = startWindow(d, editors::makeBrowseSchedule, "BrowseSchedule");
    ListDriver list(d, w, "?Browse:1");
    w.selectTab("All in Category");
    d.settle();
    w.press("?SelectCategory");
    d.settle();
    EXPECT_EQ(selects, 1) << "the picker is asked to select";
    EXPECT_EQ(descriptions(list), (Rows{"Clean", "Water plants"}));
    // A task stored elsewhere shows after the refresh event.
    d.gui([] { addTask("Bake", "Run Program", kToday + 1, 100, "Home"); });
    w.post(scheduler::EVENT::RefreshAll);
    d.settle();
    // "Bake" appears in its place by description, so the refresh kept both the picked category and
    // the order.
    EXPECT_EQ(descriptions(list), (Rows{"Bake", "Clean", "Water plants"}));
    w.selectTab("All by Date");
    d.settle();
    // By date: today, then 1, 3 and 5 days on. The picked category does not limit this tab, so
    // "Report" is back.
    EXPECT_EQ(descriptions(list), (Rows{"Report", "Bake", "Water plants", "Clean"}));
    closeWindow(d, w);
  });
}

}  // namespace

namespace {

TEST_F(TaskLists, CopyOpensTheTaskFormOnTheHighlightedTask) {
  addTask("Water plants", "Display Message", kToday, 100, "Home");
  addTask("Report", "Display Message", kToday, 200, "Work");
  scheduler::registerProgramWindow("UpdateSchedule", editors::makeUpdateSchedule);
  ScriptedHost host;
  runScript([&](Driver& d) {
    WindowDriver w = startWindow(d, editors::makeExploreSchedule, "ExploreSchedule");
    ListDriver list(d, w, "?Browse:1");
    ASSERT_EQ(descriptions(list), (Rows{"Water plants", "Report"}));
    // Row 2 and not the first, so a copy that took the top row would show "Water plants" and fail.
    list.select(2);
    w.press("?Copy");
    WindowDriver form = d.waitWindow("UpdateSchedule");
    EXPECT_EQ(form.text("?SCH:Description"), "Report") << "the copy starts as the highlighted task";
    closeWith(d, form, "?Cancel");
    d.settle();
    EXPECT_EQ(descriptions(list), (Rows{"Water plants", "Report"})) << "a cancelled copy stores nothing";
    closeWindow(d, w);
  });
  // The source is used once. Left set, it would make the next plain new task start as a copy of
  // "Report".
  EXPECT_EQ(editors::TaskFormSourceID(), 0) << "the form took the source";
}

}  // namespace
