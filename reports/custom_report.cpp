/*
 * Lets the user design, store and print reports of the SCHEDULE table. Designs live as sections of
 * a text file: loadCustomDefinitions reads them, the selection window lists them, and the form
 * edits one and stores it through saveCustomDefinition. CustomScheduleReport takes the chosen
 * design and hands it to CustomRun, which lays out the columns and prints tasks, group subtotals
 * and totals. The kFields and kSorts tables serve the form, the layout and the sort expression
 * alike. Grouping compares each task with the one before it, so it depends on customSortExpression
 * sorting by the group fields first.
 */
#include "reports/custom_report.h"

#include <sstream>

#include "platform/rt/err.h"
#include "platform/rt/file_replacement.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <utility>

#include "datalib/files.h"
#include "datalib/globals.h"
#include "datalib/requests.h"
#include "platform/rt/ini.h"
#include "platform/rt/picture.h"
#include "platform/rt/text.h"
#include "platform/ui/host.h"
#include "platform/ui/runtime.h"
#include "platform/ui/text_list.h"
#include "platform/ui/window_manager.h"
#include "reports/filter_text.h"
#include "reports/report_common.h"
#include "reports/report_run.h"

namespace ov::reports {

namespace {

using report::Align;
using report::Canvas;

// A text file of "[name]" sections with key=value lines, opened relative to the current directory.
constexpr const char* kStore = "reports.tps";
constexpr const char* kBaseTitle = "Schedule - Custom Report";

// The name is what a design stores and what finds the field's descriptor in SCHEDULE, so renaming
// one drops it from stored designs. The text after it is the column heading. The last value says
// whether the field is summed, and for a flag held as 0 or 1 that sum is the number of tasks with
// it set.
const CustomField kFields[] = {
    {4, "SCH:TaskType", "Task Type", false},        {5, "SCH:Category", "Category", false},
    {6, "SCH:Description", "Description", false},   {7, "SCH:Command", "Command", false},
    {8, "SCH:Message", "Message", false},           {9, "SCH:Path", "Start in", false},
    {10, "SCH:ScheduleType", "Schedule Type", false}, {11, "SCH:Sunday", "Sunday", true},
    {12, "SCH:Monday", "Monday", true},             {13, "SCH:Tuesday", "Tuesday", true},
    {14, "SCH:Wednesday", "Wednesday", true},       {15, "SCH:Thursday", "Thursday", true},
    {16, "SCH:Friday", "Friday", true},             {17, "SCH:Saturday", "Saturday", true},
    {18, "SCH:MonthRepeat", "Month Repeat", false}, {19, "SCH:Offset", "Offset", true},
    {20, "SCH:Every", "Every", true},               {21, "SCH:Every1st", "1st", true},
    {22, "SCH:Every2nd", "2nd", true},              {23, "SCH:Every3rd", "3rd", true},
    {24, "SCH:Every4th", "4th", true},              {25, "SCH:EveryLast", "Last", true},
    {26, "SCH:LastDayofMonth", "Last Day of Month", true}, {27, "SCH:EveryType", "Every Type", false},
    {28, "SCH:Date", "Date", false},                {29, "SCH:Time", "Time", false},
    {30, "SCH:LastRunDate", "Last Run Date", false}, {31, "SCH:LastRunTime", "Last Run Time", false},
    {32, "SCH:SkipNextTime", "Skip Next Time", true}, {33, "SCH:Alarm", "Alarm", true},
    {34, "SCH:AlarmFile", "Alarm File", false},     {35, "SCH:AdvanceWarnDate", "Advance Warning Date", false},
    {36, "SCH:AdvanceWarnTime", "Advanced Warning Time", false},
    {37, "SCH:AdvanceWarned", "Advance Warning Given", true}, {38, "SCH:Warn", "Warn", true},
    {39, "SCH:SkipIfMissed", "Skip If Missed", true}, {40, "SCH:NoHistory", "No History", true},
    {41, "SCH:UserSkip", "Give option to skip before p", true}, {42, "SCH:Completed", "Completed", true},
    {43, "SCH:Disabled", "Disabled", true},         {44, "SCH:Skipped", "Skipped", true},
    {45, "SCH:ShiftType", "Shift Type", false},     {46, "SCH:ExceptWeekends", "Except Weekends", true},
    {47, "SCH:ExceptWeekdays", "Except Weekdays", true}, {48, "SCH:ExceptHolidays", "Except Holidays", true},
    {49, "SCH:ExceptTime", "Except Time", true},    {50, "SCH:ExceptTimeBegin", "Except Time Begin", false},
    {51, "SCH:ExceptTimeEnd", "Except Time End", false},
};
// The numbers run from 4 to 51, which makes 48 rows; a row lost or added by accident stops the
// build.
static_assert(std::size(kFields) == 48);

// A design stores the first text of a row, so changing that text leaves stored designs without
// their order. The second is the sort expression, and the optional third is shown in the form in
// place of the first.
const SortOrder kSorts[] = {
    {"Date", "SCH:Date,SCH:Time"},
    {"Category", "UPPER(SCH:Category),UPPER(SCH:Description)"},
    {"Category/Date", "UPPER(SCH:Category),SCH:Date,SCH:Time"},
    {"Description", "UPPER(SCH:Description),UPPER(SCH:Category)"},
    {"Task Type", "UPPER(SCH:TaskType),UPPER(SCH:Description)"},
    {"Task Type/Date", "UPPER(SCH:TaskType),SCH:Date,SCH:Time"},
    // The key's description, cut where it was stored, names a design's order; the list reads
    // what the order does: the enabled tasks by date, then the disabled ones.
    {"Only used to determine if task is waitin", "SCH:Disabled,SCH:Date,SCH:Time", "Enabled/Date"},
    {"Advanced Warning Date Order", "SCH:AdvanceWarned,SCH:AdvanceWarnDate,SCH:AdvanceWarnTime"},
    {"Original ID", "SCH:OriginalID"},
};

// Case is ignored, so a design edited by hand may spell a name its own way. The pointer leads into
// the static table and stays valid; an unknown name gives null, which callers must test.
const CustomField* fieldNamed(std::string_view name) {
  for (const CustomField& f : kFields)
    if (rt::UPPER(f.name) == rt::UPPER(name)) return &f;
  return nullptr;
}

// A design grouped by more fields than a report has levels for (its file edited by hand) is
// refused whole, to print or to edit, with a word naming it: the report would leave the deeper
// groups out, and the form, which shows kMaxGroupBreaks of them, would store it without them.
bool refusedDesign(const CustomDefinition& def) {
  // Loading has already left out levels without a field, so a section with just Break and Break9
  // counts as two levels and passes.
  if (def.breaks.size() <= kMaxGroupBreaks) return false;
  ui::MESSAGE("The custom report \"" + def.name + "\" groups by " + std::to_string(def.breaks.size()) +
                  " fields; a report groups by at most " + std::to_string(kMaxGroupBreaks) +
                  ". Remove the group breaks past Break" + std::to_string(kMaxGroupBreaks) + " from its section in " +
                  kStore + " to print or edit it.",
              "Custom Reports", ui::Icon::Exclamation);
  return true;
}

// A Byte field is taken for a flag, drawn as a check box instead of text.
bool isFlag(const rt::FieldDesc& d) { return d.type == rt::FieldType::Byte; }
// Works on the text shownValue returns, so both "0" and a blank mean not set.
bool flagSet(std::string_view shown) { return shown != "0" && !shown.empty(); }
// Decides which fields are compared in upper case. groupKey and customSortExpression both ask
// here, which keeps the grouping and the sorting in agreement.
bool isText(const rt::FieldDesc& d) {
  return d.type == rt::FieldType::String || d.type == rt::FieldType::CString || d.type == rt::FieldType::Memo;
}

// The caption of a flag's check box.
std::string checkCaption(const CustomField& f) {
  // These captions differ from the column headings: a column headed "Completed" prints boxes
  // labelled "Done". columnWidth measures this caption, so a longer text here widens the column.
  const std::string n = f.name;
  if (n == "SCH:AdvanceWarned") return "Advanced Warning Given";
  if (n == "SCH:Warn") return "Warn if not run on specified date";
  if (n == "SCH:SkipIfMissed") return "Skip if not run on specified date";
  if (n == "SCH:UserSkip") return "Give option to skip before performing";
  if (n == "SCH:Completed") return "Done";
  return f.desc;
}

// The value of a field of the SCHEDULE buffer as the report shows it.
std::string shownValue(const CustomField& f, const rt::FieldDesc& d) {
  const std::string n = f.name;
  // Reads the record now in the SCHEDULE buffer, so the value must be taken while that task is
  // current. Dates and times are stored as numbers and shown in the user's format.
  const double number = rt::fieldNumber(&files::SCH, d);
  if (n == "SCH:Date" || n == "SCH:LastRunDate" || n == "SCH:AdvanceWarnDate") return userDate(static_cast<int32_t>(number));
  if (n == "SCH:Time" || n == "SCH:LastRunTime" || n == "SCH:AdvanceWarnTime" || n == "SCH:ExceptTimeBegin" ||
      n == "SCH:ExceptTimeEnd")
    return userTime(static_cast<int32_t>(number));
  if (n == "SCH:Offset") return rt::FORMAT(number, "@n-2b");
  if (n == "SCH:Every") return rt::FORMAT(number, "@n6");
  // Whole, the message too: the column shows what its width takes, a PDF's text keeps the rest.
  return rt::CLIP(rt::fieldText(&files::SCH, d));
}

// The width a column takes, in report units at 8 points.
int columnWidth(const CustomField& f, const rt::FieldDesc& d) {
  // Flags come first, since a Byte field with "Time" in its name would otherwise get the width of
  // a time. A flag captioned "Sunday" gets 200 + 6 * 55 = 530.
  if (isFlag(d)) return 200 + static_cast<int>(checkCaption(f).size()) * 55;
  const std::string n = f.name;
  if (n.find("Date") != std::string::npos && d.type != rt::FieldType::String) return 800;
  if (n.find("Time") != std::string::npos && d.type != rt::FieldType::String) return 650;
  if (d.type != rt::FieldType::String && d.type != rt::FieldType::CString && d.type != rt::FieldType::Memo) return 600;
  // A text counts at most 40 characters of its field, or its heading if that is longer, at 60
  // units each and no less than 700: 20 characters give 1200, and 40 or more give 2400 under a
  // short heading.
  const int chars = static_cast<int>(std::min<uint32_t>(d.width, 40));
  return std::max(700, std::max(chars, static_cast<int>(std::string_view(f.desc).size())) * 60);
}

// A chosen column: its field, its place and width.
struct Column {
  // Both pointers lead into tables that outlive the report; the column owns neither.
  const CustomField* field;
  const rt::FieldDesc* desc;
  int x = 0, width = 0;
};

// Lays the chosen fields out left to right; a row wider than the portrait page turns the page,
// and one wider still is drawn smaller to fit.
struct Arrangement {
  std::vector<Column> columns;
  bool landscape = false;
  double points = 8;
};

// Widths are added up at 8 points first, and only then is the page chosen. With columns of 530 and
// 800 the second starts at 590, after a gap of 60, and x ends at 1450, the last gap included.
Arrangement arrange(const CustomDefinition& def) {
  Arrangement a;
  int x = 0;
  for (const std::string& name : def.fields) {
    const CustomField* f = fieldNamed(name);
    const rt::FieldDesc* d = f ? files::Desc_SCHEDULE.find(f->name) : nullptr;
    if (!f || !d) continue;  // a design may name a field this program no longer prints
    Column c{f, d, x, columnWidth(*f, *d)};
    x += c.width + 60;
    a.columns.push_back(c);
  }
  const int portrait = 7500, landscape = 10000;
  if (x > portrait) a.landscape = true;
  // Past the landscape width, places, widths and font shrink by one factor. An x of 12500 gives
  // 0.8, so a column at 1000 moves to 800 and the font becomes 6.4 points. The font stops at 4
  // points, reached at an x of 20000, while the columns go on shrinking.
  if (x > landscape) {
    const double scale = static_cast<double>(landscape) / x;
    a.points = std::max(4.0, 8 * scale);
    for (Column& c : a.columns) {
      c.x = static_cast<int>(c.x * scale);
      c.width = static_cast<int>(c.width * scale);
    }
  }
  return a;
}

// The widths 7500 and 10000 are the limits arrange works with, and CustomRun repeats them for its
// bands; all three must agree. The detail area ends at 10250 in portrait and 7750 in landscape,
// 150 above the footer.
report::Layout customLayout(bool landscape) {
  report::Layout l;
  l.landscape = landscape;
  const int width = landscape ? 10000 : 7500;
  l.header = {500, 500, width, 600};
  l.detail = {500, 1150, width, landscape ? 6600 : 9100};
  l.footer = {500, landscape ? 7900 : 10400, width, 0};
  l.font.points = 8;
  return l;
}

class CustomRun : public ReportRun {
 public:
  // The base class is built first and needs the page's orientation, so the columns are arranged
  // from `def` before it is moved from. They are arranged again from m_def, which must stay
  // declared ahead of m_arrangement because members are built in the order of their declaration.
  explicit CustomRun(CustomDefinition def)
      : ReportRun("CustomScheduleReport", customLayout(arrange(def).landscape)),
        m_def(std::move(def)), m_arrangement(arrange(m_def)) {
    // A break on an unknown field is skipped and the deeper ones move outwards.
    // customSortExpression applies the same test and the same limit, so the levels here match the
    // leading fields of the order.
    for (const GroupBreak& b : m_def.breaks) {
      const CustomField* f = fieldNamed(b.field);
      const rt::FieldDesc* d = f ? files::Desc_SCHEDULE.find(f->name) : nullptr;
      if (!d || m_levels.size() >= kMaxGroupBreaks) continue;
      Level& level = m_levels.emplace_back();
      level.field = f;
      level.desc = d;
      level.newPage = b.newPage;
    }
    const int width = m_arrangement.landscape ? 10000 : 7500;
    // The lambda reads m_title when a page is drawn, not here, so the title reportOpened puts
    // together is the one that appears.
    report().setHeader({600, [this, width](Canvas& c) {
                          c.text(0, 0, width, 220, m_title, c.font(11, true));
                          c.filledBox(0, 300, width, 220, report::kLightGrey);
                          for (const Column& col : m_arrangement.columns)
                            c.text(col.x + 20, 320, col.width, 200, col.field->desc, c.font(m_arrangement.points, true));
                        }});
    report().setFooter({200, [width](Canvas& c) {
                          c.text(0, 0, width, 200, "Page " + std::to_string(c.pageNumber()), c.font(), Align::Right);
                        }});
  }

 protected:
  bool hasQueryStep() const override { return true; }
  std::span<const QueryField> queryFields() const override { return scheduleQueryFields(); }
  std::string queryTable() const override { return "SCHEDULE"; }
  db::FileManager& mainFile() override { return files::Access_SCHEDULE; }
  std::string fileLabel() const override { return "Schedule"; }
  // The order used when the design names neither a known sort nor a group; otherwise setRanges
  // replaces it.
  db::Key key() override { return files::SCH_KeyDate; }
  void setRanges(db::ViewManager& view) override {
    const std::string sort = customSortExpression(m_def);
    if (!sort.empty()) (void)view.SetOrder(sort);
  }

  // One level of group breaks: its field, the group being printed, its count and sums.
  struct Level {
    const CustomField* field;
    const rt::FieldDesc* desc;
    bool newPage;
    bool open = false;
    // `key` is the text compared to find a change of group, while `value` is what the lines print,
    // as the group's first task had it.
    std::string key, value;
    std::map<std::string, double> sums;
    int64_t count = 0;
  };

  // The group a task belongs to: texts compare without regard to case, as they are sorted.
  static std::string groupKey(const Level& l) {
    // "Home" and "HOME" fall in one group, headed as its first task writes it. Since the shown
    // text is compared, stored values that look alike on paper also share a group.
    const std::string v = shownValue(*l.field, *l.desc);
    return isText(*l.desc) ? rt::UPPER(v) : v;
  }

  // A flag's group is headed by its check box, as the detail lines show the flag; any other
  // field's by its caption and value as the lines show it.
  void printGroupHeader(const Level& l, size_t depth) {
    // The captions and sizes are captured by value, so the printed block doesn't depend on the
    // level or the buffer, which move on to the next task. Each level is indented 150 further: the
    // third, at depth 2, starts at 300.
    const int width = m_arrangement.landscape ? 10000 : 7500;
    const double points = m_arrangement.points;
    const int indent = static_cast<int>(depth) * 150;
    if (isFlag(*l.desc)) {
      const std::string caption = checkCaption(*l.field);
      const bool checked = flagSet(l.value);
      report().print({280, [caption, checked, width, points, indent](Canvas& cv) {
                        cv.check(indent, 40, width - indent, 200, caption, checked).font = cv.font(points + 1, true);
                      }});
      return;
    }
    const std::string caption = std::string(l.field->desc) + ": " + l.value;
    report().print({280, [caption, width, points, indent](Canvas& cv) {
                      cv.text(indent, 40, width - indent, 200, caption, cv.font(points + 1, true));
                    }});
  }

  // The group's value in its subtotal line: a flag's as checked or not.
  static std::string footerValue(const Level& l) {
    if (isFlag(*l.desc)) return flagSet(l.value) ? "checked" : "not checked";
    return l.value;
  }

  void printGroupFooter(Level& l, size_t depth) {
    // The pointers lead into m_arrangement.columns, which doesn't change after construction. A
    // level has a sum for a column once printRecord has added to it, and the lookup gives 0
    // otherwise.
    std::vector<std::pair<const Column*, std::string>> sums;
    for (const Column& c : m_arrangement.columns)
      if (c.field->total) sums.emplace_back(&c, rt::numberToText(l.sums[c.field->name]));
    // For a category "Home" with three tasks this reads "Subtotal Category Home: 3 tasks".
    const std::string caption = "Subtotal " + std::string(l.field->desc) + " " + footerValue(l) + ": " +
                                std::to_string(l.count) + (l.count == 1 ? " task" : " tasks");
    const int width = m_arrangement.landscape ? 10000 : 7500;
    const double points = m_arrangement.points;
    const bool hasSums = !sums.empty();
    const int indent = static_cast<int>(depth) * 150;
    // The caption ends at 230 and fits a band of 300. The sums stand below it, from 250 to 420,
    // which is why a band with sums takes 480.
    report().print({hasSums ? 480 : 300, [sums, caption, width, points, indent](Canvas& cv) {
                      cv.line(indent, 20, width - indent, 0, report::kLightGrey);
                      cv.text(indent, 50, width - indent, 180, caption, cv.font(points, true));
                      for (const auto& [col, value] : sums)
                        cv.text(col->x + 20, 250, col->width, 170, value, cv.font(points, true));
                    }});
    // The next group of this level starts from nothing, and with `open` cleared closeGroups passes
    // over the level until breakGroups opens it again.
    l.sums.clear();
    l.count = 0;
    l.open = false;
  }

  // Closes the groups from `from` inwards, innermost first.
  void closeGroups(size_t from) {
    // The test compares before it decrements, so the unsigned index stops at `from` without
    // wrapping. With three levels and `from` 1, level 2 is closed and then level 1.
    for (size_t i = m_levels.size(); i-- > from;)
      if (m_levels[i].open) printGroupFooter(m_levels[i], i);
  }

  // Before a task's line: the groups that end with it end, and its new groups begin (on a new
  // page when one of them asks for it and the report has printed a task already).
  void breakGroups() {
    // Finds the outermost level whose value changed; that one and all deeper ones start again,
    // even where a deeper value is the same. Grouped by Category and Date, going from Work to Home
    // on one date closes both groups.
    size_t changed = m_levels.size();
    for (size_t i = 0; i < m_levels.size(); ++i)
      if (!m_levels[i].open || m_levels[i].key != groupKey(m_levels[i])) {
        changed = i;
        break;
      }
    // Also the way out for a design without groups, where both numbers are 0.
    if (changed == m_levels.size()) return;
    // The buffer already holds the next task here, so the footers print the stored value, count
    // and sums of the level rather than reading the record.
    closeGroups(changed);
    bool newPage = false;
    for (size_t i = changed; i < m_levels.size(); ++i) newPage = newPage || m_levels[i].newPage;
    // One page is ended even if several levels ask for it. printRecord raises m_count after this
    // call, so the first task doesn't leave an empty page in front of it.
    if (newPage && m_count > 0) report().endPage();
    for (size_t i = changed; i < m_levels.size(); ++i) {
      Level& l = m_levels[i];
      l.key = groupKey(l);
      l.value = shownValue(*l.field, *l.desc);
      l.open = true;
      printGroupHeader(l, i);
    }
  }
  std::vector<std::span<const FieldLabel>> labelTables() const override { return {scheduleFieldLabels()}; }
  bool hasClosingBand() const override { return false; }
  std::string title() const override { return m_title; }

  void reportOpened() override {
    // Starts from the base title again, so opening the report another time doesn't append the
    // design's title twice. A design titled "Overdue" prints "Schedule - Custom Report - Overdue".
    m_title = kBaseTitle;
    if (!rt::CLIP(m_def.title).empty()) m_title += " - " + rt::CLIP(m_def.title);
  }

  void printRecord() override {
    // Has to come before the counting below: it prints the subtotals of the groups that just
    // ended, and this task belongs to the new ones.
    breakGroups();
    for (Level& l : m_levels) ++l.count;
    std::vector<std::pair<const Column*, std::string>> values;
    for (const Column& c : m_arrangement.columns) {
      // The texts are taken from the buffer now and handed to the print block by value, since the
      // buffer goes on to the next task.
      const std::string v = shownValue(*c.field, *c.desc);
      values.emplace_back(&c, v);
      if (c.field->total) {
        // Sums add the stored number, because the shown text may be formatted or blank. The task
        // is added to all levels at once, so an outer subtotal covers the groups inside it.
        const double n = rt::fieldNumber(&files::SCH, *c.desc);
        m_sums[c.field->name] += n;
        for (Level& l : m_levels) l.sums[c.field->name] += n;
      }
    }
    ++m_count;
    const double points = m_arrangement.points;
    report().print({200, [values, points](Canvas& cv) {
                      for (const auto& [col, value] : values) {
                        if (isFlag(*col->desc))
                          cv.check(col->x, 20, col->width, 170, checkCaption(*col->field), flagSet(value))
                              .font = cv.font(points);
                        else
                          cv.text(col->x + 20, 20, col->width, 170, value, cv.font(points));
                      }
                    }});
  }

  // The totals band, once after the last task when the design asks for totals.
  void viewEnded() override {
    // The last groups have no following task to end them, so they are closed here. Their subtotals
    // print whether or not the design asks for totals.
    if (reportIsOpen()) closeGroups(0);
    if (!m_def.totals || m_count == 0 || !reportIsOpen()) return;
    std::vector<std::pair<const Column*, std::string>> sums;
    for (const Column& c : m_arrangement.columns)
      if (c.field->total) sums.emplace_back(&c, rt::numberToText(m_sums[c.field->name]));
    const int64_t count = m_count;
    const double points = m_arrangement.points;
    report().print({420, [sums, count, points](Canvas& cv) {
                      cv.line(0, 20, 10000);
                      cv.text(0, 60, 1500, 170, "Tasks: " + std::to_string(count), cv.font(points, true));
                      for (const auto& [col, value] : sums)
                        cv.text(col->x + 20, 240, col->width, 170, value, cv.font(points, true));
                    }});
  }

 private:
  CustomDefinition m_def;
  Arrangement m_arrangement;
  std::string m_title = kBaseTitle;
  // Sums over the whole report by field name, kept apart from those of the levels, which are
  // cleared at each subtotal.
  std::map<std::string, double> m_sums;
  int64_t m_count = 0;
  std::vector<Level> m_levels;  // outermost first
};

// Nothing is escaped, so this suits texts without commas, such as the field names and the "1" and
// "0" marks it is given here. splitFields reads the result back.
std::string joinFields(const std::vector<std::string>& fields) {
  std::string s;
  for (const std::string& f : fields) s += (s.empty() ? "" : ",") + f;
  return s;
}

// Cuts at commas, trims blanks on both sides and drops empty parts: "SCH:Date, ,SCH:Time" gives
// two names.
std::vector<std::string> splitFields(std::string_view text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(',', start);
    if (end == std::string_view::npos) end = text.size();
    std::string f = rt::CLIP(text.substr(start, end - start));
    while (!f.empty() && f.front() == ' ') f.erase(f.begin());
    if (!f.empty()) out.push_back(f);
    // After the last part `end` is the length of the text, so `start` goes past it and the loop
    // ends.
    start = end + 1;
  }
  return out;
}

// The design window's form for one design.
class CustomDefinitionForm : public ui::WindowManager {
 public:
  // The form keeps a reference to the caller's design and changes it only after the design was
  // stored, so Cancel leaves it as it was.
  explicit CustomDefinitionForm(CustomDefinition& def) : ui::WindowManager("UpdateCustomReport"), m_def(def) {}

  ui::Level Init() override {
    // The controls work on these copies. m_def.name keeps the old name meanwhile, which OK needs
    // to find the stored design.
    m_name = m_def.name;
    m_title = m_def.title;
    m_sort = m_def.sort;
    m_totals = m_def.totals;
    for (size_t i = 0; i < kMaxGroupBreaks; ++i) {
      m_breaks[i] = i < m_def.breaks.size() ? m_def.breaks[i].field : std::string();
      m_pages[i] = i < m_def.breaks.size() && m_def.breaks[i].newPage ? 1 : 0;
    }
    // Each choice is a pair: the text shown, then after "#" the value its variable receives.
    // Choosing "Category" puts "SCH:Category" in m_breaks, and "(none)" leaves it blank.
    std::string breaks = "(none)|#";
    for (const CustomField& f : kFields) breaks += std::string("|") + f.desc + "|#" + f.name;
    std::string sorts = "(none)|#";
    for (const SortOrder& o : kSorts) sorts += std::string("|") + o.shown() + "|#" + o.desc;
    ui::Window& w = window();
    w.setTitle("Custom Report");
    w.at(-1, -1, 300, 252).resizable();
    w.prompt("?Name:Prompt", "&Name:").at(6, 8, 40, 10);
    w.entry("?Name", "@s30").at(50, 6, 120, 12).use(m_name);
    w.prompt("?Title:Prompt", "&Title:").at(6, 24, 40, 10);
    w.entry("?Title", "@s40").at(50, 22, 160, 12).use(m_title);
    w.prompt("?Sort:Prompt", "&Sort by:").at(6, 40, 40, 10);
    w.dropList("?Sort", sorts).at(50, 38, 160, 12).use(m_sort);
    m_available = w.add<ui::TextList>(0, "?Available").at(6, 56, 110, 110).feq();
    m_add = w.button("?Add", "&Add >").at(122, 70, 50, 14).feq();
    m_remove = w.button("?Remove", "< &Remove").at(122, 88, 50, 14).feq();
    m_up = w.button("?Up", "&Up").at(122, 106, 50, 14).feq();
    m_down = w.button("?Down", "&Down").at(122, 124, 50, 14).feq();
    m_chosen = w.add<ui::TextList>(0, "?Chosen").at(178, 56, 110, 110).feq();
    w.check("?Totals", "Print &totals").at(6, 172, 100, 10).use(m_totals);
    // The group breaks, outermost first; each may begin its groups on a new page.
    for (size_t i = 0; i < kMaxGroupBreaks; ++i) {
      const std::string n = i == 0 ? "" : std::to_string(i + 1);
      // A row takes 16 units, starting at 188, so a third is at 220. A fourth, at 236, would run
      // into the OK button at 234, so raising kMaxGroupBreaks needs a taller window.
      const int y = 188 + static_cast<int>(i) * 16;
      w.prompt("?Break" + n + ":Prompt", i == 0 ? "&Group by:" : i == 1 ? "T&hen by:" : "Th&en by:").at(6, y, 42, 10);
      w.dropList("?Break" + n, breaks).at(50, y - 2, 120, 12).use(m_breaks[i]);
      w.check("?BreakPage" + n, i == 0 ? "New &page" : i == 1 ? "New pa&ge" : "New page").at(178, y, 80, 10).use(m_pages[i]);
    }
    OkControl = w.button("?OK", "&OK").setDefault().at(178, 234, 50, 14).feq();
    CancelControl = w.button("?Cancel", "Cancel").at(232, 234, 50, 14).feq();
    Open();
    // showLists uses the result of fieldNamed without a test, so a name unknown to the table must
    // not get into m_fields.
    for (const std::string& f : m_def.fields)
      if (fieldNamed(f)) m_fields.push_back(f);
    showLists();
    return ui::Level::Benign;
  }

  ui::Level TakeNewSelection() override {
    // Which buttons are of use depends on the marked rows of both lists.
    if (ui::FIELD() == m_available || ui::FIELD() == m_chosen) offerButtons();
    return WindowManager::TakeNewSelection();
  }

  ui::Level TakeAccepted() override {
    const int f = ui::ACCEPTED();
    const int chosen = window().as<ui::TextList>(m_chosen)->selected();
    // Accepting a row of the available list adds it just as the button does. available() returns
    // the fields in the order the list shows them, so row 1 is its element 0.
    if (f == m_add || f == m_available) {
      const int row = window().as<ui::TextList>(m_available)->selected();
      const std::vector<const CustomField*> avail = available();
      if (row >= 1 && row <= static_cast<int>(avail.size())) m_fields.push_back(avail[row - 1]->name);
      showLists();
    } else if (f == m_remove && chosen >= 1 && chosen <= static_cast<int>(m_fields.size())) {
      m_fields.erase(m_fields.begin() + chosen - 1);
      showLists();
    } else if (f == m_up && chosen > 1 && chosen <= static_cast<int>(m_fields.size())) {
      // Rows count from 1 and the vector from 0. Passing the new row to showLists keeps the moved
      // field marked, so pressing the button again moves it further.
      std::swap(m_fields[chosen - 1], m_fields[chosen - 2]);
      showLists(chosen - 1);
    } else if (f == m_down && chosen >= 1 && chosen < static_cast<int>(m_fields.size())) {
      std::swap(m_fields[chosen - 1], m_fields[chosen]);
      showLists(chosen + 1);
    } else if (f == OkControl) {
      // Brings name, title, sort and breaks into the members before they are checked. A failed
      // check returns without setting a response and leaves the window open for a correction.
      Update();
      if (rt::clipView(m_name).empty()) {
        ui::MESSAGE("Name must be entered.", "Missing Information", ui::Icon::Exclamation);
        return ui::Level::Notify;
      }
      if (m_fields.empty()) {
        ui::MESSAGE("Choose at least one field to print.", "Missing Information", ui::Icon::Exclamation);
        return ui::Level::Notify;
      }
      std::vector<GroupBreak> breaks;
      // A blank level is left out, so a field chosen only in the second row is stored as the first
      // break, together with its own page mark.
      for (size_t i = 0; i < kMaxGroupBreaks; ++i)
        if (!m_breaks[i].isBlank()) breaks.push_back({m_breaks[i].str(), m_pages[i] != 0});
      CustomDefinition def{rt::CLIP(m_name), rt::CLIP(m_title), m_sort.str(), m_fields, m_totals != 0, breaks};
      // saveCustomDefinition returns false both for a name already taken and for a file that
      // couldn't be written. Clearing the error first makes ERRORCODE afterwards belong to this
      // save, so the right message is shown.
      rt::clearError();
      if (!saveCustomDefinition(def, m_def.name)) {
        if (rt::ERRORCODE() == static_cast<int>(rt::Err::FileSystem))
          ui::MESSAGE("The custom report " + def.name + " could not be stored.|" + rt::FILEERROR(), "Custom Report",
                      ui::Icon::Exclamation);
        else
          ui::MESSAGE("A custom report named " + def.name + " exists already.", "Custom Report", ui::Icon::Exclamation);
        return ui::Level::Notify;
      }
      // The caller reads the name from here to find the design again in its reloaded list.
      m_def = def;
      SetResponse(ui::RequestCompleted);
      return ui::Level::Notify;
    } else if (f == CancelControl) {
      SetResponse(ui::RequestCancelled);
      return ui::Level::Notify;
    }
    return WindowManager::TakeAccepted();
  }

 private:
  std::vector<const CustomField*> available() const {
    std::vector<const CustomField*> out;
    for (const CustomField& f : kFields)
      if (std::find(m_fields.begin(), m_fields.end(), f.name) == m_fields.end()) out.push_back(&f);
    // Ordered by caption, not by the table's numbers, to make a field easy to find in the list.
    std::stable_sort(out.begin(), out.end(),
                     [](const CustomField* a, const CustomField* b) { return std::string_view(a->desc) < b->desc; });
    return out;
  }
  // Filling the lists may change what is marked, so the buttons are judged last. A `select` of 0
  // sets no row.
  void showLists(int select = 0) {
    std::vector<std::string> avail, chosen;
    for (const CustomField* f : available()) avail.push_back(f->desc);
    for (const std::string& n : m_fields) chosen.push_back(fieldNamed(n)->desc);
    window().as<ui::TextList>(m_available)->setLines(avail);
    window().as<ui::TextList>(m_chosen)->setLines(chosen);
    if (select) window().setProp(m_chosen, ui::Prop::Selected, select);
    offerButtons();
  }

  // A button that would change nothing is greyed: Add without a chosen available field, Remove,
  // Up and Down without a printed field that they can take away or move.
  void offerButtons() {
    const int row = window().as<ui::TextList>(m_available)->selected();
    const int chosen = window().as<ui::TextList>(m_chosen)->selected();
    const int count = static_cast<int>(m_fields.size());
    // These tests repeat the conditions of TakeAccepted and have to change along with them.
    const std::pair<int, bool> able[] = {{m_add, row >= 1 && row <= static_cast<int>(available().size())},
                                         {m_remove, chosen >= 1 && chosen <= count},
                                         {m_up, chosen > 1 && chosen <= count},
                                         {m_down, chosen >= 1 && chosen < count}};
    for (const auto& [feq, on] : able) window().setProp(feq, ui::Prop::Disable, on ? 0 : 1);
  }

  CustomDefinition& m_def;
  // Kept whole: a design stored with a longer name or title than the entries show keeps it
  // unless the user types over it.
  std::string m_name;
  std::string m_title;
  // Holds the stored name of an order, not its shown text. The longest, "Only used to determine if
  // task is waitin", fills the 40 characters exactly, so a longer one would need a wider field.
  rt::String<40> m_sort;
  rt::String<40> m_breaks[kMaxGroupBreaks];
  uint8_t m_pages[kMaxGroupBreaks] = {};
  uint8_t m_totals = 0;
  std::vector<std::string> m_fields;
  int m_available = 0, m_chosen = 0, m_add = 0, m_remove = 0, m_up = 0, m_down = 0;
};

class CustomReportsWindow : public ui::WindowManager {
 public:
  CustomReportsWindow() : ui::WindowManager("CustomReports") {}
  // Stays empty unless a design was accepted with OK or from the list, which is how the caller
  // learns of a cancel.
  std::optional<CustomDefinition> chosen;

  ui::Level Init() override {
    ui::Window& w = window();
    w.setTitle("Custom Reports");
    w.at(-1, -1, 220, 150).resizable();
    m_list = w.add<ui::TextList>(0, "?Definitions").at(6, 6, 208, 104).feq();
    m_new = w.button("?New", "&New").at(6, 116, 40, 14).feq();
    m_edit = w.button("?Edit", "&Edit").at(50, 116, 40, 14).feq();
    m_delete = w.button("?Delete", "&Delete").at(94, 116, 40, 14).feq();
    OkControl = w.button("?OK", "&OK").setDefault().at(130, 134, 40, 14).feq();
    CancelControl = w.button("?Cancel", "Cancel").at(174, 134, 40, 14).feq();
    Open();
    refresh(1);
    return ui::Level::Benign;
  }

  ui::Level TakeAccepted() override {
    const int f = ui::ACCEPTED();
    const int row = window().as<ui::TextList>(m_list)->selected();
    const bool picked = row >= 1 && row <= static_cast<int>(m_defs.size());
    if (f == m_new || (f == m_edit && picked)) {
      if (f == m_edit && refusedDesign(m_defs[row - 1])) return ui::Level::Notify;
      // The form gets a copy, so m_defs changes only when refresh reads the file again.
      CustomDefinition def = f == m_new ? CustomDefinition{} : m_defs[row - 1];
      CustomDefinitionForm form(def);
      // The name may have changed and with it the place in the sorted list, so the design is found
      // again by name instead of by row.
      if (form.Run() == ui::RequestCompleted) refresh(0, def.name);
    } else if (f == m_delete && picked) {
      if (ui::MESSAGE("Delete the custom report " + m_defs[row - 1].name + "?", "Custom Reports",
                      ui::Icon::Question, ui::BUTTON::Yes | ui::BUTTON::No) == ui::BUTTON::Yes) {
        removeCustomDefinition(m_defs[row - 1].name);
        // Marks the row above the deleted one: deleting row 3 marks row 2, and deleting row 1
        // marks the new first row.
        refresh(std::max(1, row - 1));
      }
    } else if ((f == OkControl || f == m_list) && picked) {
      if (refusedDesign(m_defs[row - 1])) return ui::Level::Notify;
      chosen = m_defs[row - 1];
      SetResponse(ui::RequestCompleted);
      return ui::Level::Notify;
    } else if (f == CancelControl) {
      SetResponse(ui::RequestCancelled);
      return ui::Level::Notify;
    }
    return ui::Level::Notify;
  }

 private:
  void refresh(int select, const std::string& name = {}) {
    // Reads the file again, so the list shows what is stored. Row n of the list is m_defs[n - 1],
    // which holds because both are filled together here.
    m_defs = loadCustomDefinitions();
    std::vector<std::string> lines;
    for (size_t i = 0; i < m_defs.size(); ++i) {
      lines.push_back(m_defs[i].name);
      if (!name.empty() && m_defs[i].name == name) select = static_cast<int>(i) + 1;
    }
    window().as<ui::TextList>(m_list)->setLines(lines);
    // A `select` of 0, left when the name wasn't found, becomes 1, and a row past the end becomes
    // the last.
    if (!lines.empty()) window().setProp(m_list, ui::Prop::Selected, std::min<int>(std::max(1, select), lines.size()));
    // Without a definition there is nothing to edit, delete or run.
    for (int feq : {m_edit, m_delete, OkControl}) window().setProp(feq, ui::Prop::Disable, lines.empty() ? 1 : 0);
  }

  std::vector<CustomDefinition> m_defs;
  int m_list = 0, m_new = 0, m_edit = 0, m_delete = 0;
};

}  // namespace

std::span<const CustomField> reportControlList() { return kFields; }
std::span<const SortOrder> sortOrderList() { return kSorts; }

namespace {

// The level a group break key names: "Break" the first, "Break2" the second, and so on past the
// levels a report has ("Break4" of a file edited by hand), so that such a design is refused
// whole rather than read without them. Nothing for any other key.
std::optional<size_t> breakLevel(std::string_view key) {
  // Levels count from 0: "Break" gives 0, "Break2" gives 1 and "Break4" gives 3.
  if (!key.starts_with("Break")) return std::nullopt;
  key.remove_prefix(5);
  if (key.empty()) return 0;
  size_t n = 0;
  const auto [end, ec] = std::from_chars(key.data(), key.data() + key.size(), n);
  // The rest of the key must be a plain number from 2 up, so "Break1", "Break02" and "Break2x" are
  // no levels, nor is a number too large for size_t.
  if (ec != std::errc() || end != key.data() + key.size() || key.front() == '0' || n < 2) return std::nullopt;
  return n - 1;
}

}  // namespace

std::vector<CustomDefinition> loadCustomDefinitions() {
  std::vector<CustomDefinition> out;
  // A map takes levels in whatever order the lines come and with gaps between them, and is later
  // walked from the outermost inwards. It runs parallel to `out` by index.
  std::vector<std::map<size_t, GroupBreak>> breaks;  // each design's, by level
  // If the file doesn't exist, the loop reads nothing and the list is empty.
  std::ifstream in(kStore);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // "[]" is too short to be a section. Lines ahead of the first section have no design to belong
    // to and are skipped below.
    if (line.size() > 2 && line.front() == '[' && line.back() == ']') {
      out.emplace_back().name = line.substr(1, line.size() - 2);
      breaks.emplace_back();
      continue;
    }
    // The first "=" divides the line, so a title may contain more of them.
    const size_t eq = line.find('=');
    if (out.empty() || eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    CustomDefinition& d = out.back();
    // Keys are matched exactly and others are passed over; writeDefinitions must write whatever is
    // read here, since it replaces the whole file.
    if (key == "Title") d.title = value;
    else if (key == "Sort") d.sort = value;
    else if (key == "Fields") d.fields = splitFields(value);
    else if (key == "Totals") d.totals = value == "1";
    else if (key == "BreakPages") {
      // The first mark belongs to Break, the second to Break2. The line may stand before or after
      // the Break lines, because the map creates the level at whichever comes first.
      const std::vector<std::string> pages = splitFields(value);
      for (size_t i = 0; i < pages.size(); ++i) breaks.back()[i].newPage = pages[i] == "1";
    } else if (const std::optional<size_t> level = breakLevel(key)) {
      breaks.back()[*level].field = value;
    }
  }
  // A level without a field groups by nothing: the levels below it move up.
  for (size_t i = 0; i < out.size(); ++i)
    for (const auto& [level, b] : breaks[i])
      if (!b.field.empty()) out[i].breaks.push_back(b);
  // Must follow the merging of the breaks above, which matches designs and breaks by their index.
  std::sort(out.begin(), out.end(), [](const CustomDefinition& a, const CustomDefinition& b) {
    return rt::UPPER(a.name) < rt::UPPER(b.name);
  });
  return out;
}

namespace {

// The designs replace the file whole, once all are written: a failed write leaves the old file.
bool writeDefinitions(const std::vector<CustomDefinition>& defs) {
  std::ostringstream out;
  for (const CustomDefinition& d : defs) {
    out << '[' << d.name << "]\nTitle=" << d.title << "\nSort=" << d.sort << "\nFields=" << joinFields(d.fields)
        << "\nTotals=" << (d.totals ? 1 : 0) << "\n";
    std::vector<std::string> pages;
    for (size_t i = 0; i < d.breaks.size(); ++i) {  // all of them: a design refused for its depth stays as it was
      // The levels are numbered afresh from their place in the vector, so gaps in a file read
      // earlier are closed.
      out << (i == 0 ? std::string("Break") : "Break" + std::to_string(i + 1)) << '=' << d.breaks[i].field << "\n";
      pages.push_back(d.breaks[i].newPage ? "1" : "0");
    }
    if (!pages.empty()) out << "BreakPages=" << joinFields(pages) << "\n";
  }
  const std::string text = out.str();
  rt::FileReplacement file(kStore);
  file.makePrivate();  // titles and conditions are the user's texts
  // The steps stop at the first failure, so commit isn't reached after a failed write. The error
  // set below is what the form tells a file failure by.
  if (file.open() && file.write(text.data(), text.size()) && file.commit()) return true;
  rt::setError(rt::Err::FileSystem, kStore, file.error());
  return false;
}

// A name stored whole on its section line, "[" and "]" included: the line is read from its first
// to its last character, so "All [tasks]" comes back as the user named it. A line break, which no
// name box takes, would end the line.
std::string cleanName(std::string name) {
  // A line break becomes a blank, so the section line stays one line; trailing blanks are then
  // cut.
  std::replace_if(name.begin(), name.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
  return rt::CLIP(name);
}

}  // namespace

bool saveCustomDefinition(const CustomDefinition& def, const std::string& old) {
  CustomDefinition d = def;
  d.name = cleanName(d.name);
  // A name of blanks alone is refused without an error being set.
  if (d.name.empty()) return false;
  // Starts from the file as it is now, so the other designs are written back as stored.
  std::vector<CustomDefinition> defs = loadCustomDefinitions();
  // The design edited is the one named as written, case and all: of "Sales" and "sales" beside it
  // (a file edited by hand), editing or renaming one leaves the other. A name differing from
  // another design's only in case is taken, as a category's or a template's is; a design that
  // keeps its own name takes nothing.
  if (d.name != old)
    for (const CustomDefinition& e : defs)
      if (rt::UPPER(e.name) == rt::UPPER(d.name) && e.name != old) return false;
  // Renaming "Sales" to "Orders" takes "Sales" out here and adds "Orders" below. A new design
  // comes with a blank `old` and removes nothing. Its place at the end doesn't matter, as loading
  // sorts by name.
  std::erase_if(defs, [&](const CustomDefinition& e) { return !old.empty() && e.name == old; });
  defs.push_back(d);
  return writeDefinitions(defs);
}

void removeCustomDefinition(const std::string& name) {
  std::vector<CustomDefinition> defs = loadCustomDefinitions();
  // The match is exact in case, so deleting "Sales" leaves a "sales" beside it.
  std::erase_if(defs, [&](const CustomDefinition& e) { return e.name == name; });
  (void)writeDefinitions(defs);  // a failed write leaves the old file whole
}

std::string customSortExpression(const CustomDefinition& def) {
  // Stays blank when the design has no sort or names one that isn't in the table.
  std::string sort;
  for (const SortOrder& o : kSorts)
    if (def.sort == o.desc) sort = o.sort;
  std::string groups;
  // The group fields lead the order, so that the tasks of a group follow one another; otherwise
  // breakGroups would start the same group several times. Grouping by SCH:Category and sorting by
  // Date gives "UPPER(SCH:Category),SCH:Date,SCH:Time".
  for (size_t i = 0; i < def.breaks.size() && i < kMaxGroupBreaks; ++i) {
    const CustomField* f = fieldNamed(def.breaks[i].field);
    const rt::FieldDesc* d = f ? files::Desc_SCHEDULE.find(f->name) : nullptr;
    if (!d) continue;
    const std::string name = f->name;
    // Texts are sorted in upper case because groupKey compares them so.
    groups += (isText(*d) ? "UPPER(" + name + ")" : name) + ",";
  }
  // Without groups the chosen sort stands alone, and a blank result leaves the report in the order
  // of its key.
  if (groups.empty()) return sort;
  // Within groups a design without a sort runs by date and time.
  return groups + (sort.empty() ? "SCH:Date,SCH:Time" : sort);
}

std::optional<CustomDefinition> CustomReports() {
  CustomReportsWindow w;
  w.Run();
  return w.chosen;
}

int CustomScheduleReport() {
  // The choice is asked for through criteriaDialogs(), not by calling CustomReports directly.
  std::optional<CustomDefinition> def = criteriaDialogs().customReports();
  if (!def || refusedDesign(*def)) {
    // A refused design ends like a cancelled dialog: 2 is both the stored response and the result,
    // and no report is started.
    files::GLOBALRESPONSE = 2;
    return 2;
  }
  return CustomRun(*def).Run();
}

}  // namespace ov::reports
