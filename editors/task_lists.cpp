/*
 * Runs the task explorer and the day task list as one window class, whose mode is fixed when it is
 * made. The browse reads SCHEDULE through a view and calls back to its window: before a reading
 * for order and filters, for each row to add icons and colours, and after the highlight moves to
 * set the buttons. User actions change the window's state and then call refresh, which starts a
 * new reading. Commands work on the global record SCH, so the highlighted task has to be loaded
 * into it first. Init opens files, binds names and registers the thread; Kill takes back what Init
 * got done.
 */
#include "editors/task_lists.h"

#include <QPoint>
#include <QWidget>
#include <algorithm>
#include <map>
#include <utility>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "datalib/date_string_functions.h"
#include "datalib/files.h"
#include "datalib/globals.h"
#include "datalib/records.h"
#include "datalib/requests.h"
#include "datalib/startup.h"
#include "editors/calendar.h"
#include "editors/explore_binding.h"
#include "editors/recurrence.h"
#include "editors/task_list_rules.h"
#include "platform/files/view_manager.h"
#include "platform/libs/query_wizard/query_wizard.h"
#include "platform/rt/date_time.h"
#include "platform/rt/expr.h"
#include "platform/rt/picture.h"
#include "platform/rt/process.h"
#include "datalib/prepare_script_record.h"
#include "platform/rt/queue.h"
#include "platform/rt/text.h"
#include "platform/ui/event.h"
#include "platform/ui/host.h"
#include "platform/ui/list_control.h"
#include "platform/ui/locator_class.h"
#include "platform/ui/prop.h"
#include "platform/ui/query_class.h"
#include "platform/ui/runtime.h"
#include "platform/ui/window_position.h"
#include "scheduler/event_log.h"
#include "scheduler/frame_commands.h"
#include "scheduler/main_frame.h"
#include "scheduler/message_sending.h"
#include "scheduler/program_body.h"
#include "scheduler/program_windows.h"
#include "scheduler/scheduler_windows.h"
#include "scheduler/services.h"
#include "editors/task_form.h"
#include "scheduler/temp_script_execution.h"
#include "scheduler/task_items.h"
#include "scheduler/window_utils.h"
#include "winclasses/colour_tab_class.h"
#include "winclasses/qv_browse_class.h"
#include "winclasses/record_window.h"
#include "winclasses/single_instance.h"

namespace ov::editors {

namespace {

using files::SCH;

constexpr int32_t kSelectedTabColour = 10987431;

std::string clip(std::string_view s) { return std::string(rt::clipView(s)); }

// The day tab names its day as the list's Date column writes dates, at opening, after Select
// Day and after midnight alike.
std::string dayCaption(int32_t day) { return rt::FORMAT(day, "@d3"); }

// One row of the task lists: the described columns in order, with the colour and icon fields the
// list format puts after them.
struct TaskRow {
  rt::String<1> Checkmark;
  // Text, background, selected text and selected background colour of the column before; -1 leaves
  // the default.
  int32_t cmFg = -1, cmBg = -1, cmSfg = -1, cmSbg = -1;
  // A position in kTaskListIcons, counted from 1.
  int32_t cmIcon = 0;
  rt::String<1> PrgIcon;
  int32_t piFg = -1, piBg = -1, piSfg = -1, piSbg = -1;
  int32_t piIcon = 0;
  int32_t Date = 0;
  int32_t dFg = -1, dBg = -1, dSfg = -1, dSbg = -1;
  int32_t Time = 0;
  int32_t tFg = -1, tBg = -1, tSfg = -1, tSbg = -1;
  rt::String<20> Category;
  rt::String<40> Description;
  // Made by DescribeRecurrence for the row; SCHEDULE has no such field.
  rt::String<80> ScheduleType;
  int32_t LastRunDate = 0;
  int32_t LastRunTime = 0;
  // The day list's record description passes over this member, although it stays in the structure.
  rt::String<255> Message;
  uint8_t Skipped = 0;
  int32_t ID = 0;
};

#define OV_ROW_LONG(name, member) {name, rt::FieldType::Long, 4, 0, offsetof(TaskRow, member)}
// The entries follow taskListColumns in order, each column followed by its colour fields and then
// its icon field. A new column needs an entry in both places and a member in TaskRow, at the same
// position.
const rt::FieldDesc kExplorerRowFields[] = {
    {"Checkmark", rt::FieldType::String, 1, 0, offsetof(TaskRow, Checkmark)},
    OV_ROW_LONG("CM:Fg", cmFg), OV_ROW_LONG("CM:Bg", cmBg), OV_ROW_LONG("CM:SFg", cmSfg), OV_ROW_LONG("CM:SBg", cmSbg),
    OV_ROW_LONG("CM:Icon", cmIcon),
    {"PrgIcon", rt::FieldType::String, 1, 0, offsetof(TaskRow, PrgIcon)},
    OV_ROW_LONG("PI:Fg", piFg), OV_ROW_LONG("PI:Bg", piBg), OV_ROW_LONG("PI:SFg", piSfg), OV_ROW_LONG("PI:SBg", piSbg),
    OV_ROW_LONG("PI:Icon", piIcon),
    OV_ROW_LONG("SCH:Date", Date),
    OV_ROW_LONG("D:Fg", dFg), OV_ROW_LONG("D:Bg", dBg), OV_ROW_LONG("D:SFg", dSfg), OV_ROW_LONG("D:SBg", dSbg),
    OV_ROW_LONG("SCH:Time", Time),
    OV_ROW_LONG("T:Fg", tFg), OV_ROW_LONG("T:Bg", tBg), OV_ROW_LONG("T:SFg", tSfg), OV_ROW_LONG("T:SBg", tSbg),
    {"SCH:Category", rt::FieldType::String, 20, 0, offsetof(TaskRow, Category)},
    {"SCH:Description", rt::FieldType::String, 40, 0, offsetof(TaskRow, Description)},
    {"LOC:ScheduleType", rt::FieldType::String, 80, 0, offsetof(TaskRow, ScheduleType)},
    OV_ROW_LONG("SCH:LastRunDate", LastRunDate),
    OV_ROW_LONG("SCH:LastRunTime", LastRunTime),
    {"SCH:Message", rt::FieldType::String, 255, 0, offsetof(TaskRow, Message)},
    {"SCH:Skipped", rt::FieldType::Byte, 1, 0, offsetof(TaskRow, Skipped)},
    OV_ROW_LONG("SCH:ID", ID),
};
#undef OV_ROW_LONG
const rt::RecordDesc kExplorerRow{"TaskRow", kExplorerRowFields, sizeof(TaskRow)};

// The day list has no Message column: the same row without it.
const std::vector<rt::FieldDesc>& dayListFields() {
  static const std::vector<rt::FieldDesc> fields = [] {
    std::vector<rt::FieldDesc> f(std::begin(kExplorerRowFields), std::end(kExplorerRowFields));
    // The field is found by name, so this text must stay equal to the one in the table above. The
    // fields after it keep their places, since each entry carries its own offset.
    std::erase_if(f, [](const rt::FieldDesc& d) { return std::string_view(d.name) == "SCH:Message"; });
    return f;
  }();
  return fields;
}
// The size is still that of the whole TaskRow, because the offsets refer to the full structure
// including Message.
const rt::RecordDesc kDayListRow{"TaskRow", dayListFields(), sizeof(TaskRow)};

// Tells the frame that tasks changed.
void postRefreshToFrame() {
  // An installed posting service goes first; without one the event is posted to the frame's thread
  // directly.
  if (scheduler::services().post)
    scheduler::services().post(scheduler::kEventRefreshAll, scheduler::kFrameThread);
  else
    ui::POST(scheduler::EVENT::RefreshAll, 0, scheduler::kFrameThread);
}

// Without an installed password check the answer is yes; otherwise it is the answer of the check.
bool passwordPasses() {
  return !scheduler::services().passwordValidation || scheduler::services().passwordValidation();
}

// An installed calendar service takes the place of the built-in Calendar and gets the same
// arguments.
int32_t pickDate(int32_t date, std::string_view mode, std::string_view title) {
  if (scheduler::services().calendar) return scheduler::services().calendar(date, mode, title);
  return Calendar(date, mode, title);
}

// Declared early because the browse points to its window while the window holds the browse by
// value.
class TaskListWindow;

// The browse of the task lists: rows with icons, colours and the recurrence text; the window's
// filter and order before every reading; a copy keeps the record buffer.
class TaskBrowse : public winclasses::QVBrowseClass {
 public:
  // Set in the window's constructor, since the overrides below use it without a test. The browse
  // does not own it.
  TaskListWindow* owner = nullptr;
  void SetQueueRecord() override;
  void ResetSort(bool force) override;
  void Reset(bool force) override;
  rt::Err PrimeRecord(bool suppressClear) override;
  void UpdateWindow() override;
};

class TaskListWindow : public ui::WindowManager {
 public:
  explicit TaskListWindow(bool explorer)
      : ui::WindowManager(explorer ? "ExploreSchedule" : "BrowseSchedule"),
        m_isExplorer(explorer),
        m_view(files::Access_SCHEDULE) {
    m_browse.owner = this;
  }

  // Prepares everything the browse needs before the window opens: bindings, files, query fields,
  // controls, orders and popup. Selections, titles and control states that need an open window
  // follow after Open. Notify is returned when the list is already open.
  ui::Level Init() override {
    const int request = files::GLOBALREQUEST;
    // A list opened to select a record may stand beside one that is already open, so the
    // single-instance test is passed over for it.
    if (request != ui::SelectRecord && !m_single.Init(*this)) return ui::Level::Notify;
    // The request has been read into a local, so the globals are cleared here and the next window
    // does not take over this one's request.
    files::GLOBALREQUEST = 0;
    files::GLOBALRESPONSE = 0;
    if (m_isExplorer) {
      scheduler::RegisteredThreads().push_back(ui::THREAD());
      m_registered = true;
    }
    const int32_t today = rt::TODAY();
    // All three start equal; followDayChange later takes "shown equals remembered" to mean that
    // the window is following today.
    m_shownDate = m_rememberedToday = m_selectedDay = today;
    // Bound names are shared by every window of the program: each list binds only its own.
    if (m_isExplorer) {
      // The filter expressions reach these members by name, so the names must be released before
      // the window object goes away. Kill does that.
      rt::BIND("Filter:Category", m_filterCategory);
      rt::BIND("Filter:Text", m_filterText);
    } else {
      // SelectedDay is read by the Day Schedule filter, and CAT:Category by the category filter in
      // tabFilter.
      rt::BIND("SelectedDay", m_selectedDay);
      rt::BIND("CAT:Category", files::CAT.Category);
    }
    m_bound = true;
    m_filterCategory = "All";
    // The setting goes into both forms of the state: the explorer filters by m_status, the day
    // list by m_activeOnly.
    m_status = files::START.ACTIVEONLY ? "Active" : "All";
    m_activeOnly = files::START.ACTIVEONLY != 0;
    leaveStartForNewTasks();

    // A failed opening is tried once more before the error text is logged. The flag notes success,
    // so Kill closes just the files that this window opened.
    if (files::Relate_SCHEDULE.Open() != rt::Err::None) {
      scheduler::WriteLog("Schedule", "File not open error");
      if (files::Relate_SCHEDULE.Open() != rt::Err::None)
        scheduler::WriteLog("Schedule", "File not open: " + rt::ERROR());  // the window opens, empty
      else
        m_openedSchedule = true;
    } else {
      m_openedSchedule = true;
    }
    if (files::Relate_CATEGORIES.Open() == rt::Err::None) m_openedCategories = true;
    if (files::Access_SCRIPTING.Open() == rt::Err::None) m_openedScripting = true;

    // A failure here does not stop the window: the user gets a message, and the Query button is
    // disabled after opening.
    m_wizardError = qwizard::loadFields(storedTaskListQueryFields(), "SCHEDULE", m_queryFields);
    if (m_wizardError != qwizard::code::None)
      (void)ui::MESSAGE("An error has prevented the Query Wizard from initializing.",
                        "Query Wizard Error# " + std::to_string(m_wizardError), ui::Icon::Information);
    m_queryFields.allowRecord(files::Desc_SCHEDULE, &files::SCH);
    // The schedule type is computed in the view and not stored in SCHEDULE, so it is named to the
    // wizard separately.
    m_queryFields.allowComputed("LOC:ScheduleType");

    // Must come before declareWindow, which builds the category drop list from m_categories.
    if (m_isExplorer) loadCategories();
    declareWindow();
    m_day = "Today";
    if (files::START.ALLDAYS) m_day = "All";

    // The browse and its orders.
    m_browse.Init(m_list, m_view, *this, &files::Relate_SCHEDULE);
    // The schedule type is made per row; the view makes it too, to sort and filter by it.
    m_view.AddComputed("LOC:ScheduleType", [] { return DescribeRecurrence(); });
    if (m_isExplorer) {
      // The explorer has this one order of its own; its number is kept for prepareRead, which
      // returns to it while no column order is chosen.
      m_ownOrder = winclasses::addLocatedOrder(m_browse, m_dateStep, files::SCH_KeyDate, m_dateLocator, "SCH:Date");
      // Leaves out tasks without a date. The same condition is handed over below as the base
      // filter.
      m_browse.SetFilter("(SCH:Date>0)");
    } else {
      addDayListOrders();
    }
    for (ui::Binding b : resetFields()) m_browse.AddResetField(b);
    m_explorer.columns = taskListColumns(m_isExplorer);
    m_explorer.baseFilter = "(SCH:Date>0)";
    m_explorer.resetFields = resetFields();
    // The task is loaded and the item texts are set before the menu opens. On an empty list a
    // click on a row position opens no menu.
    m_binding.rowPopup = [this] {
      if (!withTask()) return;
      beforePopup();
      (void)m_browse.Popup.Ask();
    };
    m_browse.InsertControl = m_new;
    m_browse.ChangeControl = m_edit;
    m_browse.DeleteControl = m_delete;
    // What acts on the highlighted task has nothing to act on in an empty list.
    m_browse.RowControls = {m_quick, m_execute, m_special, m_editAsText, m_scripting, m_disabled, m_skip};
    // The browse passes this number to Run when it wants the task form. Run ignores it, as there
    // is a single form.
    m_browse.AskProcedure = 1;
    buildPopup();  // the window's items first: the explorer adds its own after them
    // Comes after the columns, base filter, reset fields and row popup have been filled in, since
    // m_explorer and m_binding are put to use here.
    m_binding.Bind(*this, m_browse, m_query, m_explorer, m_state, ".\\POSITION.INI");
    AddItem(m_browse);
    Open();

    ui::Window& w = window();
    scheduler::ApplyDatePicture(w, m_list, "d17");
    scheduler::ApplyTimePicture(w, m_list);
    m_position.Init(*this, files::globalIni(), true);
    m_binding.Opened();
    w.setProp(m_queryButton, ui::Prop::Disable, m_wizardError != qwizard::code::None ? 1 : 0);
    w.setProp(m_resetQuery, ui::Prop::Disable, m_queryText.empty() ? 1 : 0);
    if (m_isExplorer) {
      if (files::START.ALLDAYS) {
        // The day was changed after the drop list was declared, so the control is redrawn. The
        // list then starts at today instead of at its oldest task.
        w.display(m_dayList);
        positionAtToday();
      }
    } else {
      if (files::START.ALLDAYS) {
        w.select(m_tabAll);
        // The jump to today has been made, so a later click on this tab just refreshes and leaves
        // the position alone.
        m_visitedAll = true;
        positionAtToday();
      }
      w.setProp(m_tabDay, ui::Prop::Text, dayCaption(m_selectedDay));
      // The user's name goes into the title in multi-user operation, and then just when it is not
      // blank.
      if (scheduler::startupSettings().multiUser && !clip(files::APP.USERID.str()).empty())
        w.setTitle("View Schedule - " + clip(files::APP.USERID.str()));
      m_tabs.Init(kSelectedTabColour, -1, 0, -1, -1, 0, 0);
      m_tabs.ColourTabs();
      scheduler::RegisteredThreads().push_back(ui::THREAD());
      m_registered = true;
    }
    // Catches a midnight that passed while the window was being prepared. On the same day
    // followDayChange returns at once and nothing is read again.
    ui::POST(scheduler::EVENT::DayChanged);
    return ui::Level::Benign;
  }

  // ---- what the browse asks ----

  void fillRow(TaskRow& row) {
    // The recurrence text, the icons and the colours are all taken from SCH, so SCH must hold this
    // row's task at the call.
    const std::string type = DescribeRecurrence();
    row.ScheduleType = type;
    row.cmIcon = statusIcon(SCH);
    row.piIcon = taskTypeIcon(SCH);
    // The queue has one buffer for its rows, so colours are reset first; otherwise the grey of one
    // row would carry over to the next.
    row.cmFg = row.cmBg = row.cmSfg = row.cmSbg = -1;
    row.piFg = row.piBg = row.piSfg = row.piSbg = -1;
    row.dFg = row.dBg = row.dSfg = row.dSbg = -1;
    row.tFg = row.tBg = row.tSfg = row.tSbg = -1;
    if (!m_isExplorer) {
      // Here the colour marks the Date column alone; the explorer colours Date and Time alike.
      const DateColours c = dayListDateColours(SCH);
      row.dFg = c.fg;
      row.dSfg = c.sfg;
    } else {
      const DateColours c = explorerDateColours(SCH);
      row.dFg = row.tFg = c.fg;
      row.dSfg = row.tSfg = c.sfg;
    }
  }

  // The order and the filter parts, before the browse reads the view.
  void prepareRead() {
    if (m_isExplorer) {
      // The day filter is worked out afresh at each reading, so relative choices such as "This
      // Week" follow the current day. The range goes back into the members, where the date entry
      // shows its start.
      const DayFilter f = applyDayFilter(m_day, rt::TODAY(), m_rangeStart, m_rangeEnd);
      m_rangeStart = f.rangeStart;
      m_rangeEnd = f.rangeEnd;
      m_shownDate = f.shownDate;
      (void)m_browse.SetSort(m_binding.chosenOrder(m_ownOrder));
      // Parts belong to the current order, so the order has to be set before this point. Each part
      // has a name of its own, and replacing one leaves the others in force.
      setPart("6 Query", m_queryText);
      // Tasks of the type "Hot Key" do not appear in the explorer.
      setPart("3TaskType", "NOT(SCH:TaskType='Hot Key')");
      setPart("3Status", statusCondition(m_status));
      setPart("2Date", f.condition);
      setPart("5Cat", categoryCondition(m_filterCategory.str()));
      setPart("7Text", textCondition(m_filterText.str()));
      // Needs m_shownDate as set above, so that a new task starts on the day the filter now shows.
      leaveStartForNewTasks();
      // Readings can come before the window is open, and then there are no controls or title to
      // update.
      if (window().isOpen()) {
        ui::Window& w = window();
        w.setProp(m_dateText, ui::Prop::Text, f.dateText);
        w.setProp(m_dayList, ui::Prop::Tip, f.tip);
        w.setTitle(f.title);
      }
    } else {
      // The tab decides the list's own order; a column the user sorted by may put another in its
      // place.
      const int own = dayListOrder();
      const int order = m_binding.chosenOrder(own);
      (void)m_browse.SetSort(order);
      if (order != own) setPart("", tabFilter(own));  // a column order keeps to the tab's records
      setPart("6 Query", m_queryText);
      setPart("9Active", m_activeOnly ? "~(SCH:Disabled OR SCH:Completed)" : "");
    }
  }

  // The day list's tab filters as a column order takes them (the category as a condition, where
  // the tab's own order has a range).
  static std::string tabFilter(int order) {
    // The numbers are those given by addDayListOrders. Orders 1 and 3 differ from each other in
    // nothing that a filter has to express, so they share the default.
    switch (order) {
      case 4: return "(SCH:Date=SelectedDay AND SCH:Date>0)";
      case 2: return "(SCH:Date>0) AND UPPER(SCH:Category)=UPPER(CAT:Category)";
      default: return "(SCH:Date>0)";
    }
  }

  // A named filter part of the current order, set only when it changed: a set part makes the
  // browse read the view again.
  void setPart(const std::string& name, const std::string& expression) {
    // The last text is remembered per order and part, because each order has its own parts: after
    // a change of order the parts are set there once. A part not seen before starts out empty.
    std::string& last = m_parts[{m_browse.CurrentSort(), name}];
    if (last == expression && !expression.empty()) return;
    // Clearing a part that is already empty does nothing. Going from "Active" to "All" finds a
    // non-empty last text, so the empty expression is passed on and lifts the restriction.
    if (last.empty() && expression.empty()) return;
    last = expression;
    m_browse.SetFilter(expression, name);
  }

  // A new task starts as a copy of the highlighted one after Copy.
  bool takeCopyFlag() {
    // Reading the flag also clears it, so one press of Copy does not turn later new tasks into
    // copies.
    const bool copy = m_copy;
    m_copy = false;
    return copy;
  }

  // Before the row popup opens: the toggles' texts, the script items offered for suitable tasks.
  void beforePopup() {
    // SCH must hold the highlighted task, so callers go through withTask first.
    ui::Window& w = window();
    ui::PopupClass& p = m_browse.Popup;
    const bool skipping = SCH.SkipNextTime == 1, disabled = SCH.Disabled == 1;
    // Types other than "Display Message" are offered the two script items.
    const bool scripts = clip(SCH.TaskType.str()) != "Display Message";
    if (m_isExplorer) {
      p.SetItemEnable("Popup10", scripts);
      p.SetItemEnable("Popup17", scripts);
      w.setProp(m_skip, ui::Prop::Text, skipText(skipping, "Undo: "));
      // In the explorer the item keeps its plain text and shows the state as a check mark, while
      // the button changes its text.
      p.SetText("Popup19", skipText(false, ""));
      p.SetItemCheck("Popup19", skipping);
      w.setProp(m_disabled, ui::Prop::Text, disableText(disabled, "Undo: "));
      p.SetText("PopupDisabled", disableText(disabled, "Undo: "));
    } else {
      w.setProp(m_skip, ui::Prop::Text, skipText(skipping, "Undo "));
      // The day list's name for this item ends in S because its "Popup19" is Reschedule All; see
      // the table in buildPopup.
      p.SetText("Popup19S", skipText(skipping, "Undo "));
      w.setProp(m_disabled, ui::Prop::Text, disableText(disabled, "Undo "));
      p.SetText("PopupDisabled", disableText(disabled, "Undo "));
    }
  }

  // ---- the window ----

  void Reset(bool force) override {
    ui::WindowManager::Reset(force);
    updateButtons();
  }

  // Copy follows the rows; Show Active Only and Show All are each greyed while their filter is
  // the one in force (the popup's items mimic them).
  void updateButtons() {
    if (!window().isOpen()) return;
    ui::Window& w = window();
    const bool rows = m_browse.HasRecords() > 0;
    w.setProp(m_copyButton, ui::Prop::Disable, rows ? 0 : 1);
    m_browse.Popup.SetItemEnable("Copy", rows);
    // With the explorer's status at "Completed" or "Disabled" both values are false, and both
    // buttons can be pressed.
    const bool activeOnly = m_isExplorer ? m_status == "Active" : m_activeOnly;
    const bool all = m_isExplorer ? m_status == "All" : !m_activeOnly;
    w.setProp(m_showActive, ui::Prop::Disable, activeOnly ? 1 : 0);
    w.setProp(m_showAll, ui::Prop::Disable, all ? 1 : 0);
    // The two toggles say what they would do to the highlighted task (the buffer holds it), as
    // the popup does: a toggle whose row looks the same either way (a completed task, a skipped
    // one in the explorer) still shows that it acted.
    const char* undo = m_isExplorer ? "Undo: " : "Undo ";
    // An empty list has no task whose state could be shown, so both buttons fall back to the
    // captions they were declared with.
    w.setProp(m_skip, ui::Prop::Text, rows ? skipText(SCH.SkipNextTime == 1, undo) : std::string("Set &Skip"));
    w.setProp(m_disabled, ui::Prop::Text, rows ? disableText(SCH.Disabled == 1, undo) : std::string("Disabled"));
    if (!m_isExplorer) {
      m_browse.Popup.SetItemEnable("Popup12", !m_activeOnly);
      m_browse.Popup.SetItemEnable("Popup13", m_activeOnly);
    }
  }

  using ui::WindowManager::Run;
  // Opens the task form for the browse's insert, change and delete. The request travels in
  // GLOBALREQUEST, and a response of 0 is reported as a cancelled request.
  int Run(int /*number*/, int request) override {
    files::GLOBALREQUEST = static_cast<uint8_t>(request);
    const int response = scheduler::callProgramWindow("UpdateSchedule");
    return response == 0 ? ui::RequestCancelled : response;
  }

  ui::Level TakeEvent() override {
    const int event = ui::EVENT();
    if (event == scheduler::EVENT::DayChanged) {
      dayChanged();
    } else if (event == scheduler::EVENT::RefreshAll) {
      // The list is read first, since selectNewTask can select only a task that the list already
      // holds.
      refresh();
      selectNewTask();
    } else if (event == ui::EVENT::GainFocus && ui::FIELD() == 0) {
      ui::Window& w = window();
      // Field 0 is the window itself: when it gains the focus it is restored from its icon if need
      // be, activated, and the keyboard goes to the list.
      if (w.propInt(0, ui::Prop::Iconize)) w.setProp(0, ui::Prop::Iconize, 0);
      w.setProp(0, ui::Prop::Active, 1);
      w.select(m_list);
    }
    return ui::WindowManager::TakeEvent();
  }

  ui::Level TakeNewSelection() override {
    const int feq = ui::FIELD();
    if (feq == m_sheet) {
      window().select(m_list);
      m_explorer.EraseVisual();  // while the sorted column is still known
      // Dropping the column sort lets the new tab's own order and range apply again.
      m_binding.clearColumnSort();
      // Tab 2 is All by Date. Its first visit goes to today; later visits keep to an ordinary
      // refresh.
      if (window().choice(m_sheet) == 2 && !m_visitedAll) {
        m_visitedAll = true;
        positionAtToday();
      } else {
        refresh();
      }
      m_tabs.ColourTabs();
      leaveStartForNewTasks();
    } else if (feq == m_dayList) {
      // Brings the choice from the control into m_day before it is tested.
      window().update(m_dayList);
      if (m_day == "Custom") {
        // Missing ends are filled in first, so that the range dialog starts with two real dates.
        if (m_rangeEnd == 0) m_rangeEnd = rt::DATE(1, 1, 2099);
        if (m_rangeStart == 0) m_rangeStart = rt::DATE(1, 1, 1999);
        (void)scheduler::Function_SelectDateRange(m_rangeStart, m_rangeEnd);
      }
      refresh();
    } else if (feq == m_statusList || feq == m_categoryList) {
      window().update(feq);
      refresh();
    }
    return ui::WindowManager::TakeNewSelection();
  }

  ui::Level TakeAccepted() override {
    const int feq = ui::ACCEPTED();
    ui::Window& w = window();
    // Brings what was typed or chosen on the screen into the bound members before a branch below
    // reads them.
    w.update();
    if (feq == m_copyButton) {
      // Copy does not open the form itself. It loads the task, notes its ID and the copy flag, and
      // posts a press of New, which then follows the normal insert path.
      if (m_browse.HasRecords() && m_browse.UpdateBuffer() == rt::Err::None) {
        editors::TaskFormSourceID() = SCH.ID;
        m_copy = true;
        w.post(ui::EVENT::Accepted, m_new);
      }
      return ui::Level::Notify;
    }
    if (feq == m_new) {
      leaveStartForNewTasks();
      // A plain New must forget the source of an earlier copy; when the press came from Copy, the
      // ID set there is kept.
      if (!m_copy) editors::TaskFormSourceID() = 0;
    } else if (feq == m_quick) {
      if (withTask() && passwordPasses()) {
        (void)scheduler::SnoozeTask();
        refresh();
        w.select(m_list);
        if (!m_isExplorer) postRefreshToFrame();
      }
    } else if (feq == m_execute) {
      if (withTask()) {
        scheduler::TempScriptExecution() = 1;
        // Named so that it lives until the end of the block; an unnamed object would be gone
        // before RunTaskNow starts.
        const scheduler::AttendedSend watched;  // run by hand: a send may ask the user
        scheduler::RunTaskNow();
      }
    } else if (feq == m_special) {
      if (withTask()) {
        // Type and source are left in globals ahead of the call. The form is called directly here,
        // so the list is refreshed and the frame told whatever the outcome.
        scheduler::PresetTaskType() = "Reschedule";
        editors::TaskFormSourceID() = SCH.ID;
        files::GLOBALREQUEST = ui::InsertRecord;
        (void)scheduler::callProgramWindow("UpdateSchedule");
        refresh();
        postRefreshToFrame();
      }
    } else if (feq == m_scripting) {
      if (withTask() && passwordPasses()) {
        const std::string type = clip(SCH.TaskType.str());
        // A blank type counts as ' ', which avoids reading the first character of an empty string.
        // Types starting with R or B, such as "Run Program" and "Both", go on to the scripting
        // window.
        const char first = type.empty() ? ' ' : type[0];
        if (first != 'R' && first != 'B') {
          ui::MESSAGE("This schedule type does not support scripting.", "Error", ui::Icon::Exclamation);
        } else if (!scheduler::TellScriptRemoved("Scripting")) {
          files::GLOBALREQUEST = ui::ChangeRecord;
          (void)scheduler::callProgramWindow("BrowseScripting");
        }
      }
    } else if (feq == m_editAsText) {
      if (withTask() && !scheduler::TellScriptRemoved("Edit Script as Text")) {
        files::GLOBALREQUEST = ui::ChangeRecord;
        (void)scheduler::callProgramWindow("Script:EditAsText");
        refresh();
      }
    } else if (feq == m_showActive || feq == m_showAll) {
      if (m_isExplorer) {
        // The status drop list is another view of the same value, so it is redrawn to agree with
        // the button.
        m_status = feq == m_showActive ? "Active" : "All";
        w.display(m_statusList);
      } else {
        m_activeOnly = feq == m_showActive;
      }
      refresh();
    } else if (feq == m_disabled) {
      if (withTask()) {
        // Works on the task that withTask has just put into SCH; the refresh then shows its new
        // state.
        scheduler::ToggleTaskEnabled();
        refresh();
      }
    } else if (feq == m_skip) {
      if (withTask()) {
        scheduler::ToggleSkipNextOccurrence();
        w.select(m_list);
        refresh();
      }
    } else if (feq == m_rescheduleAll) {
      (void)ui::START(scheduler::rescheduleWithPasswordProc(), 25000);
    } else if (feq == m_viewCalendar) {
      // The calendar is a page of a companion program, started without waiting for it to end.
      const std::string line = files::companionInFolder("OV_RPTS.EXE") + " ?ReportsCalendar";
      if (scheduler::services().runNoWait)
        (void)scheduler::services().runNoWait(line);
      else
        rt::RUN(line, false);
    } else if (feq == m_refresh) {
      refresh();
    } else if (feq == m_queryButton) {
      // A true result means that m_queryText may be new. The refresh hands it to the view as the
      // "6 Query" part.
      if (qwizard::TC_QWIZARD(m_queryFields, m_queryText)) {
        // Reset stays off while there is no query to clear.
        w.setProp(m_resetQuery, ui::Prop::Disable, m_queryText.empty() ? 1 : 0);
        refresh();
      }
    } else if (feq == m_resetQuery) {
      w.setProp(m_resetQuery, ui::Prop::Disable, 1);
      m_queryText.clear();
      refresh();
    } else if (feq == m_find && feq) {
      // The day list has no Find button, so m_find is 0 there; the second test keeps an event
      // without a control from counting as Find.
      const std::string text = scheduler::FindScheduleOnList();
      if (!clip(text).empty()) {
        // A blank or cancelled entry does not get here, so Find Next goes on with the earlier
        // text.
        m_findText = clip(text);
        if (!findTask(0)) ui::BEEP();
        w.select(m_list);
      }
    } else if (feq == m_findNext && feq) {
      // The search continues behind the highlighted task and does not wrap round: after the last
      // match there is a beep.
      if (m_findText.empty() || !findTask(m_browse.positionOf(m_browse.list().selected()))) ui::BEEP();
      w.select(m_list);
    } else if (feq == m_more) {
      int x = -1, y = -1;
      morePopupPoint(x, y);
      // This menu opens on an empty list too, where the item texts are left as they were.
      if (withTask()) beforePopup();
      (void)m_browse.Popup.Ask(x, y);
    } else if (feq == m_calendarButton) {
      if (m_rangeStart == 0) m_rangeStart = rt::TODAY();
      const int32_t d = pickDate(m_rangeStart, "None", "Select Date");
      // One picked day becomes both ends of the range. Today is shown as "Today", so the list goes
      // on following the date; another day becomes a Custom range of one day.
      m_rangeStart = m_rangeEnd = d;
      m_day = d == rt::TODAY() ? "Today" : "Custom";
      w.display();
      refresh();
    } else if (feq == m_dateEntry) {
      // A typed date is handled like a picked one: it replaces the end as well, and a longer range
      // shrinks to that day.
      m_rangeEnd = m_rangeStart;
      m_day = m_rangeStart == rt::TODAY() ? "Today" : "Custom";
      w.display();
      refresh();
    } else if (feq == m_textEntry) {
      refresh();
      w.select(m_list);
    } else if (feq == m_selectDay) {
      SCH = files::ScheduleRec{};
      // The filter reads this member through the bound name SelectedDay, so its text stays the
      // same and the refresh is what brings in the new day.
      m_selectedDay = pickDate(m_selectedDay, "", "");
      leaveStartForNewTasks();
      w.setProp(m_tabDay, ui::Prop::Text, dayCaption(m_selectedDay));
      refresh();
    } else if (feq == m_categoryButton) {
      // The category order takes its range from files::CAT, so the refresh lists the category that
      // is in CAT when the window returns.
      files::GLOBALREQUEST = ui::SelectRecord;
      (void)scheduler::callProgramWindow("BrowseTaskCategories");
      refresh();
    }
    // Edit and Delete have no branch above, and New was merely prepared there; the base class and
    // its browse carry them out.
    return ui::WindowManager::TakeAccepted();
  }

  ui::Level Kill() override {
    // A second call finds the window already ended and must not close the files or release the
    // names again.
    if (Dead) return ui::Level::Notify;
    files::GLOBALRESPONSE = static_cast<uint8_t>(Response);
    if (m_registered) {
      std::erase(scheduler::RegisteredThreads(), ui::THREAD());
      m_registered = false;
    }
    m_tabs.Kill();
    // A task made after the list closed starts today, not on the day the list showed.
    if (rt::CLIP(editors::TaskFormStartDate().str()) == m_leftStart) editors::TaskFormStartDate() = "";
    // The base class ends the window and its browse while the files are still open; closing them
    // comes after.
    const ui::Level rv = ui::WindowManager::Kill();
    if (m_openedSchedule) (void)files::Relate_SCHEDULE.Close();
    if (m_openedCategories) (void)files::Relate_CATEGORIES.Close();
    if (m_openedScripting) (void)files::Access_SCRIPTING.Close();
    m_openedSchedule = m_openedCategories = m_openedScripting = false;
    // The names are shared across the program. A window that Init turned away as a second instance
    // bound nothing, and this test keeps it from releasing the names of the list that is still
    // open.
    if (m_bound) {
      if (m_isExplorer) {
        rt::UNBIND("Filter:Category");
        rt::UNBIND("Filter:Text");
      } else {
        rt::UNBIND("SelectedDay");
        rt::UNBIND("CAT:Category");
      }
      m_bound = false;
    }
    return rv;
  }

  // Forced, so the view is read again even when order and filters are unchanged; edited tasks
  // would not show otherwise.
  void refresh() { m_browse.ResetSort(true); }

 private:
  // Values whose change makes the browse read again. They matter most where the filter text just
  // names a variable, as with the category, the search text and the selected day.
  std::vector<ui::Binding> resetFields() {
    if (m_isExplorer) return {m_filterCategory, m_day, m_rangeEnd, m_rangeStart, m_status, m_filterText};
    return {m_selectedDay};
  }

  // The day list's orders, numbered as its tabs choose them.
  void addDayListOrders() {
    // 1: All by Date
    winclasses::addLocatedOrder(m_browse, m_dateStep, files::SCH_KeyDate, m_dateLocator, "SCH:Date");
    // Orders are numbered as they are added, from 1. dayListOrder and tabFilter use these numbers,
    // so a new order belongs at the end.
    m_browse.SetFilter("(SCH:Date>0)");
    // 2: All in Category
    winclasses::addLocatedOrder(m_browse, m_categoryStep, files::SCH_KeyCategory, m_descriptionLocator,
                                "SCH:Description");
    // The range is tied to CAT's field and not to a fixed value, so it follows the category chosen
    // last.
    m_browse.AddRange("SCH:Category", ui::Binding(files::CAT.Category));
    m_browse.SetFilter("(SCH:Date>0)");
    // 3: Selected
    winclasses::addLocatedOrder(m_browse, m_selectedStep, files::SCH_KeyDate, m_selectedLocator, "SCH:Date");
    m_browse.SetFilter("(SCH:Date>0)");
    // 4: Day Schedule
    winclasses::addLocatedOrder(m_browse, m_dayStep, files::SCH_KeyDate, m_dayLocator, "SCH:Date");
    m_browse.SetFilter("(SCH:Date=SelectedDay AND SCH:Date>0)");
    m_ownOrder = 4;
  }

  int dayListOrder() const {
    // Before opening there is no tab to ask, and the window starts on the Day Schedule.
    if (!window().isOpen()) return 4;
    // Tabs and orders are numbered differently: tabs 1, 2, 3 and 4 stand for orders 4, 1, 2 and 3.
    switch (window().choice(m_sheet)) {
      case 2: return 1;
      case 3: return 2;
      case 4: return 3;
      default: return 4;
    }
  }

  void loadCategories() {
    m_categories = "All";
    // Reading the file runs its records through CAT, so the caller's record is put aside and
    // restored. The result has the form "All|Home|Work", as a drop list takes it.
    const files::CategoryRec keep = files::CAT;
    rt::Err err = files::CATEGORIES.set(files::CAT_KeyCategory);
    // Any error ends the loop, the normal end of the file included; the names read so far stay in
    // the list.
    while (err == rt::Err::None && (err = files::CATEGORIES.next()) == rt::Err::None)
      m_categories += "|" + clip(files::CAT.Category.str());
    files::CAT = keep;
  }

  // A task made elsewhere since the list last looked (the frame's commands, a wizard) becomes the
  // selected row when the list holds it; otherwise the selection stays. A row the user chose
  // after the task was made stays chosen: the word that a task was made can come late on a busy
  // machine, and Edit would then open the new task in place of the one the user had clicked.
  void selectNewTask() {
    const NewTaskNote note = lastNewTask();
    if (note.count == m_seenNewTasks) return;
    // Noted before the test below, so a task passed over because the user clicked later is not
    // selected by the next refresh event either.
    m_seenNewTasks = note.count;
    if (const auto* list = window().as<ui::ListControl>(m_list); list && list->lastUserInput() > note.at) return;
    // The ID is set as the key for reading the task; its record position is then looked for in the
    // list.
    SCH.ID = note.id;
    bool found = false;
    if (files::SCHEDULE.get(files::SCH_KeyID) == rt::Err::None) found = m_browse.SelectPosition(files::SCHEDULE.position());
    if (!found) (void)m_browse.UpdateBuffer();  // the buffer back on the highlighted task
  }

  // Selects the first task in description order whose description starts with the find text (case
  // ignored) and that the list holds; with `after`, the first one after that task's record.
  bool findTask(int64_t after) {
    const std::string want = rt::UPPER(m_findText);
    // Holds one position at most, because the loop stops at the first match.
    std::vector<int64_t> hits;
    bool passed = after == 0;
    rt::Err err = files::SCHEDULE.set(files::SCH_KeyTaskName);
    while (err == rt::Err::None && (err = files::SCHEDULE.next()) == rt::Err::None) {
      const int64_t at = files::SCHEDULE.position();
      // Records up to and including `after` are passed over, so Find Next does not stop on the
      // task it started from.
      if (!passed) {
        passed = at == after;
        continue;
      }
      // rfind from position 0 tests the beginning alone: "BACK" matches "Backup files" but not
      // "Daily backup". The view's index leaves out tasks that the current filters hide.
      if (rt::UPPER(clip(SCH.Description.str())).rfind(want, 0) == 0 && m_view.indexOf(at) >= 0) {
        hits.push_back(at);
        break;
      }
    }
    const bool found = !hits.empty() && m_browse.SelectPosition(hits.front());
    if (!found) (void)m_browse.UpdateBuffer();  // the buffer back on the highlighted task
    return found;
  }

  // Where "&More..." opens its popup, in screen pixels: under the button's lower left corner, or,
  // for a button lower than 300 pixels below the window's top, at the middle of its right edge.
  void morePopupPoint(int& x, int& y) {
    ui::Control* c = window().control(m_more);
    QWidget* button = c ? c->view() : nullptr;
    QWidget* top = window().view();
    if (!button || !top) return;  // at the mouse
    const QPoint centre = button->mapTo(top, QPoint(0, button->height() / 2));
    // For a button 44 by 14 pixels, a centre at 200 gives the point (0, 14) within the button, and
    // one at 320 gives (44, 7).
    const QPoint at = centre.y() <= 300 ? QPoint(0, button->height()) : QPoint(button->width(), button->height() / 2);
    const QPoint screen = button->mapToGlobal(at);
    x = screen.x();
    y = screen.y();
  }

  // The list read in date order from its start, with the first task of today (or after) selected.
  void positionAtToday() {
    m_browse.ResetSort(true);
    // The locator is that of the date order: the explorer's own, and in the day list the All by
    // Date tab's, which must be the current one. The day is passed as its number in text form.
    m_browse.Locate(m_dateLocator, std::to_string(rt::TODAY()));
  }

  // The highlighted task in SCH; false on an empty list.
  bool withTask() { return m_browse.HasRecords() > 0 && m_browse.UpdateBuffer() == rt::Err::None; }

  // The day a new task made while this list is open starts on (the form's, and the frame's New
  // commands'): the day the Day Schedule tab or the explorer's day filter shows; today from the
  // tabs that list many days.
  void leaveStartForNewTasks() {
    int32_t day = m_isExplorer ? m_shownDate : m_selectedDay;
    // Only the first tab shows a single day. Before the window opens there is no tab to ask, and
    // the selected day is used.
    if (!m_isExplorer && window().isOpen() && window().choice(m_sheet) != 1) day = rt::TODAY();
    // The text is kept so that Kill can tell this window's value from one left by another window,
    // and clears only its own.
    m_leftStart = std::to_string(day);
    editors::TaskFormStartDate() = m_leftStart;
  }

  void dayChanged() {
    const int32_t today = rt::TODAY();
    if (m_isExplorer) {
      // A window moved to some other day stays there; just the remembered day is brought up to
      // date.
      if (followDayChange(today, m_rememberedToday, m_shownDate)) {
        leaveStartForNewTasks();
        refresh();
      }
    } else if (followDayChange(today, m_rememberedToday, m_selectedDay)) {
      leaveStartForNewTasks();
      window().setProp(m_tabDay, ui::Prop::Text, dayCaption(m_selectedDay));
      refresh();
    }
  }

  void declareWindow() {
    ui::Window& w = window();
    w.setTitle(m_isExplorer ? "Schedule Explorer" : "Scheduled Tasks");
    w.setProp(0, ui::Prop::Icon, "timedate.ico");
    w.kind(ui::WindowKind::Mdi);
    // The explorer's list starts lower to leave room for the filter group above it.
    const int top = m_isExplorer ? 56 : 20;
    w.at(-1, -1, 420, 250).minSize(380, m_isExplorer ? 200 : 177).resizable();
    if (!m_isExplorer) {
      m_sheet = w.sheet("?CurrentTab").at(4, 4, 412, 168).feq();
      m_tabDay = w.tab("?Tab:Day", "Day Schedule", m_sheet).feq();
      m_tabAll = w.tab("?Tab:All", "All by Date", m_sheet).feq();
      m_tabCategory = w.tab("?Tab:Category", "All in Category", m_sheet).feq();
      w.tab("?Tab:Selected", "Selected", m_sheet);
    }
    auto& list = w.add<ui::ListControl>(0, "?Browse:1");
    if (m_isExplorer)
      list.from(m_queue, kExplorerRow);
    else
      list.from(m_queue, kDayListRow);
    list.at(8, top, 404, 110).tip("Browsing Schedule");
    m_list = list.feq();
    std::string icons;
    // The icons are joined in array order, which is what makes the numbers of statusIcon and
    // taskTypeIcon point at the right files.
    for (const char* i : kTaskListIcons) icons += (icons.empty() ? "" : "|") + std::string(i);
    w.setProp(m_list, ui::Prop::IconList, icons);

    if (m_isExplorer) {
      w.group("?FiltersGroup", "F&ilters").at(4, 2, 412, 50);
      m_dateText = w.string("?DateText", "").at(220, 12, 190, 10).feq();
      w.prompt("?DayPrompt", "&Day:").at(10, 12, 30, 10);
      m_dayList = w.dropList("?Day", "All|Today|Tomorrow|This Week|This Month|Yesterday|Custom")
                      .use(m_day)
                      .at(40, 12, 70, 12)
                      .feq();
      // The date is typed in the user's own format; when none is set, @d2 is used.
      m_dateEntry = w.entry("?ShownDate", "@" + (clip(files::FORMAT.DATE.str()).empty()
                                                     ? std::string("d2")
                                                     : clip(files::FORMAT.DATE.str())))
                        .use(m_rangeStart)
                        .at(116, 12, 60, 12)
                        .feq();
      m_calendarButton =
          w.button("?Calendar", "...").tip("Select a specific date using a calendar").at(178, 12, 14, 12).feq();
      w.prompt("?StatusPrompt", "&Status:").at(10, 30, 30, 10);
      m_statusList = w.dropList("?Status", "All|Active|Completed|Disabled")
                         .use(m_status)
                         .tip("Select records by status")
                         .at(40, 30, 60, 12)
                         .feq();
      w.prompt("?CategoryPrompt", "&Category:").at(106, 30, 36, 10);
      m_categoryList =
          w.dropList("?Category", m_categories).use(m_filterCategory).tip("Select records by category").at(144, 30, 80, 12).feq();
      w.prompt("?TextPrompt", "&Text:").at(230, 30, 24, 10);
      m_textEntry = w.entry("?Text", "@s20")
                        .use(m_filterText)
                        .tip("Text contained in the description or message")
                        .at(256, 30, 90, 12)
                        .feq();
    } else {
      m_selectDay =
          w.button("?SelectDay", "&Select Day").tip("Select a day for which to view tasks").on(m_tabDay).at(8, 154, 60, 14).feq();
      // Has the same place as Select Day; the two do not collide because each belongs to a
      // different tab.
      m_categoryButton = w.button("?SelectCategory", "Cate&gory")
                             .tip("Select a category for which to view tasks")
                             .on(m_tabCategory)
                             .at(8, 154, 60, 14)
                             .feq();
    }
    const int row1 = 176, row2 = 194, row3 = 212;
    // Makes a button of the common height and returns its control number, which the event methods
    // compare with.
    auto button = [&](const char* name, std::string_view text, std::string_view tip, int x, int y, int wdt = 44) {
      auto& b = w.button(name, text);
      b.at(x, y, wdt, 14);
      if (!tip.empty()) b.tip(tip);
      return b.feq();
    };
    m_new = button("?Insert", "&New", "Add a new task (tabbed)", 4, row1);
    m_copyButton = button("?Copy", "Cop&y", "Copy the highlighted task to a new task", 50, row1);
    m_edit = button("?Change", "&Edit", "Edit the highlighted task", 96, row1);
    m_delete = button("?Delete", m_isExplorer ? "Delete" : "&Delete", "Delete the highlighted task", 142, row1);
    m_quick = button("?Quick", "&Quick", "Quick Start - Make a copy (of the current task) that will start shortly.", 188,
                     row1);
    m_execute = button("?Execute", m_isExplorer ? "E&xecute" : "E&xecute/Test", "Execute (run) the highlighted task", 234,
                       row1);
    m_special = button("?Special", "S&pecial", "Special Event Wizard - ideal for holidays, and temporary changes", 280,
                       row1);
    m_more = button("?More", "&More...", "Select one of several options from a popup menu", 326, row1);
    // The base class's member for the closing button, which is why TakeAccepted has no branch for
    // it.
    CancelControl = button("?Close", "Cl&ose", "Close this window", 372, row1);
    m_queryButton = button("?Query", m_isExplorer ? "Query" : "&Query", "Select records using a detailed query criteria",
                           4, row2);
    m_resetQuery = button("?ResetQuery", "Reset", "Reset (clear) query", 50, row2);
    m_viewCalendar = button("?ViewCalendar", "View Calendar", "", 96, row2, 56);
    m_refresh = button("?Refresh", "Refresh", "", 154, row2);
    m_editAsText = button("?EditAsText", "Edit Script as Text", "", 200, row2, 70);
    m_scripting = button("?Scripting", "&Scripting", "Send keystrokes, DDE commands, etc.", 272, row2);
    if (m_isExplorer) {
      m_find = button("?Find", "Find", "", 318, row2);
      m_findNext = button("?FindNext", "Find Next", "", 364, row2, 52);
    } else {
      w.setProp(m_refresh, ui::Prop::Hide, 1);  // the day list refreshes on its own events only
    }
    m_showActive = button("?ShowActive", "Show Active Only", "", 4, row3, 62);
    m_showAll = button("?ShowAll", "Show All", "", 68, row3);
    m_disabled = button("?Disabled", "Disabled", "", 114, row3, 56);
    // Wide enough for "Undo: Skip Next Occurrence", which it shows for a skipped task.
    m_skip = button("?Skip", "Set &Skip", "", 172, row3, 110);
    m_rescheduleAll = button("?RescheduleAll", "Reschedule All", "", 284, row3, 60);
  }

  // An item of the popup menu, as the explorer and the list name it: its text ("-" a separator;
  // the list's own when it has one) and the button it stands for. An item without an explorer
  // name is the list's alone.
  struct PopupItem {
    std::string_view explorerName, listName, text, listText;
    // A pointer to member lets one constant table serve both windows; the control number is looked
    // up in the window at hand.
    int TaskListWindow::*control;
  };

  void buildPopup() {
    using W = TaskListWindow;
    // The entries stand in menu order. One name can mean different items in the two windows:
    // "Popup19" is the skip toggle in the explorer and Reschedule All in the day list.
    static constexpr PopupItem kItems[] = {
        {"Popup19", "Popup19S", "Skip Next Occurrence", "", &W::m_skip},
        {"PopupDisabled", "PopupDisabled", "Disable", "", &W::m_disabled},
        {"S1", "S1", "-", "", nullptr},
        {"Popup21", "Popup20", "View Calendar", "", &W::m_viewCalendar},
        {"S2", "S2", "-", "", nullptr},
        {"Popup20", "Popup19", "Reschedule All", "", &W::m_rescheduleAll},
        {"", "S3", "-", "", nullptr},
        {"Popup8", "Popup8", "S&pecial", "", &W::m_special},
        {"Popup9", "Popup9", "E&xecute", "E&xecute/Test", &W::m_execute},
        {"Popup5", "Popup5", "&Quick", "", &W::m_quick},
        {"S3", "S4", "-", "", nullptr},
        {"Popup10", "Popup10", "&Scripting", "", &W::m_scripting},
        {"Popup17", "Popup17", "Edit Script as Text", "", &W::m_editAsText},
        {"S4", "S5", "-", "", nullptr},
        {"Popup12", "Popup12", "Show Active Only", "", &W::m_showActive},
        {"Popup13", "Popup13", "Show All", "", &W::m_showAll},
        {"S5", "S6", "-", "", nullptr},
        {"Popup11", "Popup11", "Query", "&Query", &W::m_queryButton},
        {"Popup15", "Popup15", "Reset", "", &W::m_resetQuery},
        {"S6", "S7", "-", "", nullptr},
        {"Copy", "Copy", "Cop&y", "", &W::m_copyButton},
    };
    ui::PopupClass& p = m_browse.Popup;
    p.Init();
    for (const PopupItem& item : kItems) {
      const std::string_view name = m_isExplorer ? item.explorerName : item.listName;
      if (name.empty()) continue;
      p.AddItem(!m_isExplorer && !item.listText.empty() ? item.listText : item.text, name);
      // The item stands for its button, whose number must already be known, so the menu is built
      // after declareWindow. Separators have no member pointer and have to be tested before it is
      // followed.
      if (item.control && this->*item.control) p.AddItemMimic(name, this->*item.control);
    }
  }

  bool m_isExplorer;
  rt::Queue<TaskRow> m_queue;
  // Declared before the browse that reads through it, so it is destroyed after the browse.
  db::ViewManager m_view;
  TaskBrowse m_browse;
  ui::QueryClass m_query;
  BoundExplorer m_explorer;
  ExploreState m_state;
  ExploreBinding m_binding;
  ui::StepLongClass m_dateStep, m_selectedStep, m_dayStep;
  ui::StepStringClass m_categoryStep;
  ui::StepLocatorClass m_dateLocator, m_descriptionLocator, m_selectedLocator, m_dayLocator;
  winclasses::SingleInstance m_single;  // the list is opened once
  ui::WindowPositionKeeper m_position;
  winclasses::ColourTabClass m_tabs;

  // Filters and days.
  std::string m_day = "Today", m_status = "All", m_categories = "All";
  rt::String<20> m_filterCategory, m_filterText;
  std::string m_leftStart;  // the start day last left for new tasks
  int32_t m_rangeStart = 0, m_rangeEnd = 0, m_shownDate = 0, m_rememberedToday = 0, m_selectedDay = 0;
  std::string m_queryText;  // the query wizard's result; empty: no query
  qwizard::QueryFields m_queryFields;
  int m_wizardError = qwizard::code::None;
  // The filter text last set, by order number and part name; setPart compares with it.
  std::map<std::pair<int, std::string>, std::string> m_parts;
  std::string m_findText;
  // Starts at the current count, so a task made before this window existed does not move its
  // selection.
  uint64_t m_seenNewTasks = lastNewTask().count;
  bool m_activeOnly = false, m_copy = false, m_visitedAll = false;
  int m_ownOrder = 1;

  bool m_bound = false;
  bool m_registered = false, m_openedSchedule = false, m_openedCategories = false, m_openedScripting = false;
  // Control numbers; a control that the window's mode does not have stays at 0.
  int m_list = 0, m_sheet = 0, m_tabDay = 0, m_tabAll = 0, m_tabCategory = 0;
  int m_dateText = 0, m_dayList = 0, m_dateEntry = 0, m_calendarButton = 0, m_statusList = 0, m_categoryList = 0;
  int m_textEntry = 0, m_selectDay = 0, m_categoryButton = 0;
  int m_new = 0, m_copyButton = 0, m_edit = 0, m_delete = 0, m_quick = 0, m_execute = 0, m_special = 0, m_more = 0;
  int m_queryButton = 0, m_resetQuery = 0, m_viewCalendar = 0, m_refresh = 0, m_editAsText = 0, m_scripting = 0;
  int m_showActive = 0, m_showAll = 0, m_disabled = 0, m_skip = 0, m_rescheduleAll = 0, m_find = 0, m_findNext = 0;

  friend class TaskBrowse;
};

void TaskBrowse::SetQueueRecord() {
  // The base class fills the row from the record first; the window then adds the recurrence text,
  // icons and colours to the same buffer.
  winclasses::QVBrowseClass::SetQueueRecord();
  owner->fillRow(*static_cast<TaskRow*>(list().queue()->buffer()));
}

void TaskBrowse::ResetSort(bool force) {
  // Order and filters must be in place before the base class reads. Since setPart passes on
  // changes alone, repeating this for each reset costs little.
  owner->prepareRead();
  winclasses::QVBrowseClass::ResetSort(force);
}

void TaskBrowse::Reset(bool force) {
  owner->prepareRead();
  winclasses::QVBrowseClass::Reset(force);
}

rt::Err TaskBrowse::PrimeRecord(bool suppressClear) {
  // Keeping the record buffer is what makes the new task a copy: SCH still holds the task that
  // Copy loaded.
  return winclasses::QVBrowseClass::PrimeRecord(suppressClear || owner->takeCopyFlag());
}

void TaskBrowse::UpdateWindow() {
  winclasses::QVBrowseClass::UpdateWindow();
  // The captions depend on the highlighted task, so they are renewed once the base class has
  // finished its own update.
  owner->updateButtons();
}

}  // namespace

std::unique_ptr<ui::WindowManager> makeExploreSchedule() { return std::make_unique<TaskListWindow>(true); }
std::unique_ptr<ui::WindowManager> makeBrowseSchedule() { return std::make_unique<TaskListWindow>(false); }

}  // namespace ov::editors
