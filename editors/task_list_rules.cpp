/*
 * Turns a task record, the filter choices and the current day into what the task lists show and
 * filter by: icon numbers, colours, captions, column descriptions and condition strings. The
 * conditions are text for the expression evaluator; they name SCH fields and the variables
 * Filter:Category and Filter:Text, which must be bound before a view uses them. Dates are plain
 * day numbers, so the next or previous day is one more or one less. No window is touched here, and
 * the task comes in as an argument. The query field table is one shared string, from which
 * storedTaskListQueryFields makes a reduced copy.
 */
#include "editors/task_list_rules.h"

#include <algorithm>

#include "datalib/date_string_functions.h"
#include "platform/rt/date_time.h"
#include "platform/rt/text.h"

namespace ov::editors {

namespace {

constexpr int32_t kGrey = 0x808080;    // (128, 128, 128)
// Red sits in the lowest byte and blue in the highest, so 0xFF0000 is blue here although web
// notation would read it as red. Grey and white are the same in either order.
constexpr int32_t kBlue = 0xFF0000;    // (0, 0, 255) in the runtime's colour order
constexpr int32_t kWhite = 0xFFFFFF;

std::string clip(std::string_view s) { return std::string(rt::clipView(s)); }

// Both ends are written even when they are the same day; the Custom title below is what leaves out
// a repeated end.
std::string range(int32_t start, int32_t end) { return files::FMTDATE(start) + "-" + files::FMTDATE(end); }

}  // namespace

// The results are positions in kTaskListIcons counted from 1, so reordering that array means
// renumbering here. The order of the tests decides between flags: an open task with both
// SkipNextTime and Disabled set gets 8, the skip icon, because that test comes before the one for
// 3.
int statusIcon(const files::ScheduleRec& t) {
  if (t.Completed == 1 && t.Skipped != 1) return 4;
  if (t.SkipNextTime == 1 && t.Completed == 0) return 8;
  if (t.Disabled != 0 && t.Completed == 0) return 3;
  if (t.Completed == 1 && t.Skipped == 1) return 9;
  return 6;
}

// The clipped type has to match a text exactly, case included. Any other type, such as "None",
// gets 1, the blank icon.
int taskTypeIcon(const files::ScheduleRec& t) {
  const std::string type = clip(t.TaskType.str());
  if (type == "Run Program") return 7;
  if (type == "Display Message") return 5;
  if (type == "Both") return 2;
  return 1;
}

// Disabled is tested first here, while statusIcon tests the skip mark first. An open task with
// both marks therefore has a grey date beside the skip icon.
DateColours dayListDateColours(const files::ScheduleRec& t) {
  if (t.Disabled == 1) return {kGrey, kWhite};
  if (t.SkipNextTime == 1) return {kBlue, kWhite};
  return {};
}

// Skipped needs no test of its own: a passed-over event carries Completed as well, as the rule for
// icon 9 in statusIcon shows.
DateColours explorerDateColours(const files::ScheduleRec& t) {
  if (t.Completed == 1) return {kGrey, kWhite};
  return {};
}

// A choice that matches no branch, "All" among them, leaves the condition and the date text empty,
// the range as given and the shown day at today. The caller stores the returned range and passes
// it in again at the next reading.
DayFilter applyDayFilter(std::string_view choice, int32_t today, int32_t rangeStart, int32_t rangeEnd) {
  DayFilter f;
  f.shownDate = today;
  f.rangeStart = rangeStart;
  f.rangeEnd = rangeEnd;
  f.title = "Schedule Explorer";
  // Sets what the single-day choices have in common. It leaves the range alone, so a Custom range
  // entered earlier is still there after a look at Today or Tomorrow.
  auto oneDay = [&](int32_t day, std::string condition) {
    f.condition = std::move(condition);
    f.shownDate = day;
    f.dateText = files::FMTDATE(day);
  };
  if (choice == "Today") {
    oneDay(today, "SCH:Date=TODAY()");
  } else if (choice == "Yesterday") {
    oneDay(today - 1, "SCH:Date=TODAY()-1");
  } else if (choice == "Tomorrow") {
    oneDay(today + 1, "SCH:Date=TODAY()+1");
  } else if (choice == "This Week") {
    // The week is the seven days from today on, not a calendar week. With today at 80000 the
    // condition takes 80000 to 80006, the same days as the range set below.
    f.condition = "SCH:Date>=TODAY() AND SCH:Date<TODAY()+7";
    f.rangeStart = today;
    f.rangeEnd = today + 6;
    f.dateText = range(f.rangeStart, f.rangeEnd);
  } else if (choice == "This Month") {
    f.rangeStart = rt::DATE(rt::MONTH(today), 1, rt::YEAR(today));
    // The last day is found as the day before the first of the next month, so month lengths and
    // leap years need no table: in April, 1 May minus 1 gives 30 April. In December month 13 is
    // passed, which relies on rt::DATE carrying it into January of the next year.
    f.rangeEnd = rt::DATE(rt::MONTH(today) + 1, 1, rt::YEAR(today)) - 1;
    // The days of this month of this year: comparing months alone would list the same month of
    // every other year too.
    f.condition = "SCH:Date>=" + std::to_string(f.rangeStart) + " AND SCH:Date<=" + std::to_string(f.rangeEnd);
    f.dateText = range(f.rangeStart, f.rangeEnd);
  } else if (choice == "Custom") {
    // Zero stands for an end that was not entered. Filling it here gives the condition, the shown
    // day and the title real dates to work with.
    if (f.rangeEnd == 0) f.rangeEnd = rt::DATE(1, 1, 2099);
    if (f.rangeStart == 0) f.rangeStart = rt::DATE(1, 1, 1995);
    // Both ends belong to the range. A start later than the end matches no task, as nothing here
    // swaps them.
    f.condition = "SCH:Date>=" + std::to_string(f.rangeStart) + " AND SCH:Date<=" + std::to_string(f.rangeEnd);
    // A range of days stands for today, or for its first day while that is still to come: a new
    // task made from a long range would otherwise start on its first day, years ago.
    f.shownDate = f.rangeStart == f.rangeEnd ? f.rangeStart : std::max(today, f.rangeStart);
    f.dateText = range(f.rangeStart, f.rangeEnd);
    f.title = "Schedule Explorer - " + files::FMTDATE(f.rangeStart);
    if (f.rangeEnd != f.rangeStart) f.title += "-" + files::FMTDATE(f.rangeEnd);
  }
  // Without a date text, as for "All", the tip explains the drop list instead.
  f.tip = f.dateText.empty() ? "Select records by date" : f.dateText;
  return f;
}

// An empty result means no restriction, which is what "All" gets. A task that is both completed
// and disabled matches either of those two choices, and "Active" leaves it out.
std::string statusCondition(std::string_view status) {
  if (status == "Active") return "~(SCH:Disabled OR SCH:Completed)";
  if (status == "Completed") return "SCH:Completed";
  if (status == "Disabled") return "SCH:Disabled";
  return {};
}

// The expression names the variable instead of quoting its value, so a quote mark in a category
// name cannot upset it. The text is therefore the same for every category but "All", and a switch
// between two categories does not show in the expression itself.
std::string categoryCondition(std::string_view category) {
  return clip(category) == "All" ? std::string() : "SCH:Category=Filter:Category";
}

// Upper-casing both sides makes the search ignore case, and step 1 lets INSTRING find the text at
// any position; it returns 0 when there is none. CLIP keeps the trailing blanks of the search
// variable out of the comparison.
std::string textCondition(std::string_view text) {
  return clip(text).empty() ? std::string() : "INSTRING(UPPER(CLIP(Filter:Text)),UPPER(SCH:Description),1)>0";
}

// The shown day must be compared before the remembered one is overwritten. With remembered 100 and
// today 101, a shown day of 100 moves to 101 and the result is true; a shown day of 95 stays, and
// the result is false.
bool followDayChange(int32_t today, int32_t& remembered, int32_t& shown) {
  if (today == remembered) return false;
  const bool moved = shown == remembered;
  if (moved) shown = today;
  remembered = today;
  return moved;
}

// The caller's prefix brings its own separator, as in "Undo: " or "Undo ", because nothing is put
// between the two parts.
std::string skipText(bool skipping, std::string_view undo) {
  return (skipping ? std::string(undo) : std::string()) + "Skip Next Occurrence";
}

std::string disableText(bool disabled, std::string_view undo) {
  return (disabled ? std::string(undo) : std::string()) + "Disable";
}

// The order has to follow the row fields of TaskRow in task_lists.cpp. Of the four flags that
// close an entry, the first is false for the two hidden columns, the second is true where the row
// has four colour fields, and the third is true where it has an icon field.
std::vector<ExploreColumn> taskListColumns(bool explorer) {
  std::vector<ExploreColumn> c = {
      {"Checkmark", 12, "", "@s1", "Status", 'L', true, true, true, false},
      {"PrgIcon", 12, "", "@s1", "Task type", 'L', true, true, true, false},
      {"SCH:Date", 48, "Date", "@d3", "Basic - Next Date to Perform Task", 'L', true, true, false, true},
      {"SCH:Time", 32, "Time", "@t7", "Basic - Next Time to Perform Task", 'L', true, true, false, true},
      {"SCH:Category", 60, "Category", "@s20", "Basic - Task Category", 'L', true, false, false, true, true},
      {"SCH:Description", 120, "Description", "@s40", "Basic - Task Description/Title", 'L', true, false, false, true},
      {"LOC:ScheduleType", 120, "Schedule Type", explorer ? "@s40" : "@s80", "Schedule Type", 'L', true, false, false,
       true},
      {"SCH:LastRunDate", 48, explorer ? "Last Performed" : "Last Run", "@d17b", "Basic - Last performed on this date",
       'L', true, false, false, true},
      {"SCH:LastRunTime", 32, explorer ? "At" : "Last Time", "@t7", "Basic - Last performed at this time", 'L', true,
       false, false, true},
  };
  // Message stands between the last run time and the hidden columns, as in the row structure. The
  // day list leaves out both this column and its row field; dropping just one of them would shift
  // what follows.
  if (explorer)
    c.push_back({"SCH:Message", 200, "Message", "@s255", "Basic - Message to display", 'L', true, false, false, true});
  c.push_back({"SCH:Skipped", 12, "Skipped", "@n3", "Status - Task skipped (True/False)", 'L', false, false, false, true});
  c.push_back({"SCH:ID", 52, "ID", "@n13", "Unique internal system ID", 'R', false, false, false, true});
  return c;
}

// A row ends with \xAB and its fields end with \xA6; the third field is the SCHEDULE field's name
// and the ninth holds the choices, parted by "|". The literals are split after each \xA6 because a
// hex escape swallows any hex digits behind it: "\xA60" would be read as one escape.
std::string& taskListQueryFields() {
  static std::string table =
      "Basic - Task Type (Message/Program/Both/Reminder)\xA6" "0\xA6" "SCH:TaskType\xA6" "@s20\xA6" "20\xA6" "1\xA6" "3\xA6" "\xA6" "Run Program|Display Message|Both|None\xA6\xAB"
      "Basic - Task Category\xA6" "0\xA6" "SCH:Category\xA6" "@s20\xA6" "20\xA6" "1\xA6" "1\xA6" "\xA6" "\xA6\xAB"
      "Basic - Task Description/Title\xA6" "0\xA6" "SCH:Description\xA6" "@s40\xA6" "40\xA6" "1\xA6" "1\xA6" "\xA6" "\xA6\xAB"
      "Program - Command to run\xA6" "0\xA6" "SCH:Command\xA6" "@s255\xA6" "255\xA6" "1\xA6" "1\xA6" "\xA6" "\xA6\xAB"
      "Program - Start in folder\xA6" "0\xA6" "SCH:Path\xA6" "@s255\xA6" "255\xA6" "1\xA6" "1\xA6" "\xA6" "\xA6\xAB"
      "Schedule - Schedule type\xA6" "0\xA6" "SCH:ScheduleType\xA6" "@s15\xA6" "15\xA6" "1\xA6" "3\xA6" "\xA6" "Once|Day of Week|Day of Month|Monthly|Yearly|Custom\xA6\xAB"
      "Schedule - Sunday\xA6" "0\xA6" "SCH:Sunday\xA6" "@n3\xA6" "1\xA6" "2\xA6" "2\xA6" "\xA6" "Sunday\xA6\xAB"
      "Schedule - Monday\xA6" "0\xA6" "SCH:Monday\xA6" "@n3\xA6" "1\xA6" "2\xA6" "2\xA6" "\xA6" "Monday\xA6\xAB"
      "Schedule - Tuesday\xA6" "0\xA6" "SCH:Tuesday\xA6" "@n3\xA6" "1\xA6" "2\xA6" "2\xA6" "\xA6" "Tuesday\xA6\xAB"
      "Schedule - Wednesday\xA6" "0\xA6" "SCH:Wednesday\xA6" "@n3\xA6" "1\xA6" "2\xA6" "2\xA6" "\xA6" "Wednesday\xA6\xAB"
      "Schedule - Thursday\xA6" "0\xA6" "SCH:Thursday\xA6" "@n3\xA6" "1\xA6" "2\xA6" "2\xA6" "\xA6" "Thursday\xA6\xAB"
      "Schedule - Friday\xA6" "0\xA6" "SCH:Friday\xA6" "@n3\xA6" "1\xA6" "2\xA6" "2\xA6" "\xA6" "Friday\xA6\xAB"
      "Schedule - Saturday\xA6" "0\xA6" "SCH:Saturday\xA6" "@n3\xA6" "1\xA6" "2\xA6" "2\xA6" "\xA6" "Saturday\xA6\xAB"
      "Schedule - Monthly repeat\xA6" "0\xA6" "SCH:MonthRepeat\xA6" "@s18\xA6" "18\xA6" "1\xA6" "3\xA6" "\xA6" "Once|Twice - 1st, 15th|Twice - 15th, Last\xA6\xAB"
      "Schedule - Day offset\xA6" "0\xA6" "SCH:Offset\xA6" "@n-7\xA6" "4\xA6" "2\xA6" "1\xA6" "\xA6" "\xA6\xAB"
      "Schedule - Every (number of units)\xA6" "0\xA6" "SCH:Every\xA6" "@n7\xA6" "4\xA6" "2\xA6" "1\xA6" "\xA6" "\xA6\xAB"
      "Schedule - Every 1st\xA6" "0\xA6" "SCH:Every1st\xA6" "@n3\xA6" "1\xA6" "2\xA6" "2\xA6" "\xA6" "1st\xA6\xAB"
      "Schedule - Every 2nd\xA6" "0\xA6" "SCH:Every2nd\xA6" "@n3\xA6" "1\xA6" "2\xA6" "2\xA6" "\xA6" "2nd\xA6\xAB"
      "Schedule - Every 3rd\xA6" "0\xA6" "SCH:Every3rd\xA6" "@n3\xA6" "1\xA6" "2\xA6" "2\xA6" "\xA6" "3rd\xA6\xAB"
      "Schedule - Every 4th\xA6" "0\xA6" "SCH:Every4th\xA6" "@n3\xA6" "1\xA6" "2\xA6" "2\xA6" "\xA6" "4th\xA6\xAB"
      "Schedule - Every last\xA6" "0\xA6" "SCH:EveryLast\xA6" "@n3\xA6" "1\xA6" "2\xA6" "2\xA6" "\xA6" "Last\xA6\xAB"
      "Schedule - Last day of the month\xA6" "0\xA6" "SCH:LastDayofMonth\xA6" "@n3\xA6" "1\xA6" "2\xA6" "2\xA6" "\xA6" "Last day of month\xA6\xAB"
      "Schedule - Every (unit)\xA6" "0\xA6" "SCH:EveryType\xA6" "@s20\xA6" "20\xA6" "1\xA6" "1\xA6" "\xA6" "\xA6\xAB"
      "Basic - Next Date to Perform Task\xA6" "0\xA6" "SCH:Date\xA6" "@d17\xA6" "4\xA6" "2\xA6" "1\xA6" "\xA6" "\xA6\xAB"
      "Basic - Next Time to Perform Task\xA6" "0\xA6" "SCH:Time\xA6" "@t7\xA6" "4\xA6" "2\xA6" "1\xA6" "\xA6" "\xA6\xAB"
      "Basic - Last performed on this date\xA6" "0\xA6" "SCH:LastRunDate\xA6" "@d17\xA6" "4\xA6" "2\xA6" "1\xA6" "\xA6" "\xA6\xAB"
      "Basic - Last performed at this time\xA6" "0\xA6" "SCH:LastRunTime\xA6" "@t7\xA6" "4\xA6" "2\xA6" "1\xA6" "\xA6" "\xA6\xAB"
      "Status - Skip the next occurrence\xA6" "0\xA6" "SCH:SkipNextTime\xA6" "@n3\xA6" "1\xA6" "2\xA6" "2\xA6" "\xA6" "Skip next occurrence\xA6\xAB"
      "Alarm - Sound an alarm\xA6" "0\xA6" "SCH:Alarm\xA6" "@n3\xA6" "1\xA6" "2\xA6" "2\xA6" "\xA6" "Alarm\xA6\xAB"
      "Alarm - Sound file\xA6" "0\xA6" "SCH:AlarmFile\xA6" "@s255\xA6" "255\xA6" "1\xA6" "1\xA6" "\xA6" "\xA6\xAB"
      "Warning - Advance warning date\xA6" "0\xA6" "SCH:AdvanceWarnDate\xA6" "@d17\xA6" "4\xA6" "2\xA6" "1\xA6" "\xA6" "\xA6\xAB"
      "Warning - Advance warning time\xA6" "0\xA6" "SCH:AdvanceWarnTime\xA6" "@t7\xA6" "4\xA6" "2\xA6" "1\xA6" "\xA6" "\xA6\xAB"
      "Warning - Advance warning given\xA6" "0\xA6" "SCH:AdvanceWarned\xA6" "@n3\xA6" "1\xA6" "2\xA6" "2\xA6" "\xA6" "Warned\xA6\xAB"
      "Warning - Warn in advance\xA6" "0\xA6" "SCH:Warn\xA6" "@n3\xA6" "1\xA6" "2\xA6" "2\xA6" "\xA6" "Warn\xA6\xAB"
      "Options - Skip if missed\xA6" "0\xA6" "SCH:SkipIfMissed\xA6" "@n3\xA6" "1\xA6" "2\xA6" "2\xA6" "\xA6" "Skip if missed\xA6\xAB"
      "Options - Skip if a script is active\xA6" "0\xA6" "SCH:SkipIfScriptActive\xA6" "@n3\xA6" "1\xA6" "2\xA6" "2\xA6" "\xA6" "Skip if a script is active\xA6\xAB"
      "Options - Keep no history\xA6" "0\xA6" "SCH:NoHistory\xA6" "@n3\xA6" "1\xA6" "2\xA6" "2\xA6" "\xA6" "No history\xA6\xAB"
      "Options - Skipped by the user\xA6" "0\xA6" "SCH:UserSkip\xA6" "@n3\xA6" "1\xA6" "2\xA6" "2\xA6" "\xA6" "User skip\xA6\xAB"
      "Status - Task disabled (True/False)\xA6" "0\xA6" "SCH:Disabled\xA6" "@n3\xA6" "1\xA6" "2\xA6" "2\xA6" "\xA6" "Disabled\xA6\xAB"
      "Status - Task skipped (True/False)\xA6" "0\xA6" "SCH:Skipped\xA6" "@n3\xA6" "1\xA6" "2\xA6" "2\xA6" "\xA6" "Skipped\xA6\xAB"
      "Expiry - Task expires\xA6" "0\xA6" "SCH:Expiry\xA6" "@n3\xA6" "1\xA6" "2\xA6" "2\xA6" "\xA6" "Expires\xA6\xAB"
      "Expiry - Expiry date\xA6" "0\xA6" "SCH:ExpiryDate\xA6" "@d17\xA6" "4\xA6" "2\xA6" "1\xA6" "\xA6" "\xA6\xAB"
      "Expiry - Expiry time\xA6" "0\xA6" "SCH:ExpiryTime\xA6" "@t7\xA6" "4\xA6" "2\xA6" "1\xA6" "\xA6" "\xA6\xAB"
      "Exceptions - Task has exceptions\xA6" "0\xA6" "SCH:Exceptions\xA6" "@n3\xA6" "1\xA6" "2\xA6" "2\xA6" "\xA6" "Exceptions\xA6\xAB"
      "Exceptions - Shift type\xA6" "0\xA6" "SCH:ShiftType\xA6" "@s20\xA6" "20\xA6" "1\xA6" "3\xA6" "\xA6" "Skip (to next valid|Previous day|Next day\xA6\xAB"
      "Exceptions - Except weekends\xA6" "0\xA6" "SCH:ExceptWeekends\xA6" "@n3\xA6" "1\xA6" "2\xA6" "2\xA6" "\xA6" "Weekends\xA6\xAB"
      "Exceptions - Except weekdays\xA6" "0\xA6" "SCH:ExceptWeekdays\xA6" "@n3\xA6" "1\xA6" "2\xA6" "2\xA6" "\xA6" "Weekdays\xA6\xAB"
      "Exceptions - Except holidays\xA6" "0\xA6" "SCH:ExceptHolidays\xA6" "@n3\xA6" "1\xA6" "2\xA6" "2\xA6" "\xA6" "Holidays\xA6\xAB"
      "Exceptions - Except a time range\xA6" "0\xA6" "SCH:ExceptTime\xA6" "@n3\xA6" "1\xA6" "2\xA6" "2\xA6" "\xA6" "Time range\xA6\xAB"
      "Exceptions - Time range begins\xA6" "0\xA6" "SCH:ExceptTimeBegin\xA6" "@t7\xA6" "4\xA6" "2\xA6" "1\xA6" "\xA6" "\xA6\xAB"
      "Exceptions - Time range ends\xA6" "0\xA6" "SCH:ExceptTimeEnd\xA6" "@t7\xA6" "4\xA6" "2\xA6" "1\xA6" "\xA6" "\xA6\xAB"
      "E-mail - Address\xA6" "0\xA6" "SCH:Email\xA6" "@s60\xA6" "60\xA6" "1\xA6" "1\xA6" "\xA6" "\xA6\xAB";
  return table;
}

std::string storedTaskListQueryFields() {
  // A row's field name is its third field; a row the wizard cannot read is kept for it to report.
  std::string out;
  // This view looks into the shared table, so the table must not change while the loop runs.
  std::string_view rest = taskListQueryFields();
  while (!rest.empty()) {
    const size_t end = rest.find('\xAB');
    // The row keeps its end mark, so the rows put together again have the table's own format. A
    // last row without a mark is taken whole.
    const std::string_view row = rest.substr(0, end == std::string_view::npos ? rest.size() : end + 1);
    // The row is taken off before it is judged; otherwise skipping one would repeat the loop on
    // the same row without end.
    rest.remove_prefix(row.size());
    const size_t a = row.find('\xA6');
    // A separator that is not found is passed along as npos, so a row with fewer than three
    // separators ends with c at npos and is copied.
    const size_t b = a == std::string_view::npos ? a : row.find('\xA6', a + 1);
    const size_t c = b == std::string_view::npos ? b : row.find('\xA6', b + 1);
    // In the row for the task category, the text between the second and third separators is
    // "SCH:Category". The row is dropped when SCHEDULE's description has no field of that name.
    if (c != std::string_view::npos && files::Desc_SCHEDULE.find(clip(row.substr(b + 1, c - b - 1))) == nullptr)
      continue;
    out += row;
  }
  return out;
}

}  // namespace ov::editors
