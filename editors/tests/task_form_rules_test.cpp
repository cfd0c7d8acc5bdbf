// The task form's rules without its window: pages by task type, controls by schedule type,
// priming a new task, the date checks, the e-mail page's texts and the program chooser's folder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "datalib/records.h"
#include "editors/task_form.h"
#include "platform/rt/date_time.h"
#include "platform/rt/picture.h"

using namespace ov;
using editors::TaskFormMode;
using editors::TaskPages;

namespace {

// Joins the names of the flags that are set, in a fixed order, so one string comparison checks the
// flags that must be off as well as those that must be on. The known flag is not part of the text,
// and the test checks it separately. A new flag in TaskPages goes unchecked until it is added
// here.
std::string pages(const TaskPages& p) {
  std::string out;
  auto add = [&](bool on, const char* name) {
    if (on) out += std::string(out.empty() ? "" : " ") + name;
  };
  add(p.startTime, "time");
  add(p.programFields, "fields");
  add(p.programPage, "program");
  add(p.scriptPage, "script");
  add(p.useScriptingCheck, "check");
  add(p.messagePage, "message");
  add(p.messageOnBasics, "basics");
  add(p.messageRequired, "required");
  add(p.emailPages, "email");
  add(p.reminderTime, "23:59:55");
  return out;
}

TEST(TaskFormRules, PagesFollowTheTaskType) {
  // The flags are given by position, so reordering the fields of TaskFormMode would silently
  // change what these cases test. checked differs from wizard only in the last flag, which brings
  // the script page back beside the check box; editWizard drops the third flag and gets the script
  // page without the check box.
  const TaskFormMode plain{}, wizard{true, false, true, false}, checked{true, false, true, true};
  const TaskFormMode scriptWizard{true, true, true, false}, editWizard{true, false, false, false};
  struct Case {
    const char* type;
    const char* command;
    TaskFormMode mode;
    const char* shown;
  };
  // For "Run Program" the first word of the command decides, in either letter case: OVEMAIL swaps
  // the program and script pages for the e-mail pages. It has to match as a whole word, which is
  // why "ovemailer --all" is still an ordinary program. In a wizard the message sits on the basics
  // page instead of a page of its own, but it is required either way.
  const Case cases[] = {
      {"Run Program", "notepad", plain, "time fields program script"},
      {"Run Program", "notepad", wizard, "time fields program check"},
      {"Run Program", "notepad", checked, "time fields program script check"},
      {"Run Program", "N/A", scriptWizard, "time fields script"},
      {"Run Program", "notepad", editWizard, "time fields program script"},
      {"Run Program", "OVEMAIL 12", plain, "time email"},
      {"Run Program", "ovemail", wizard, "time email"},
      {"Run Program", "ovemailer --all", plain, "time fields program script"},  // a program of its own
      {"Display Message", "", plain, "time message required"},
      {"Display Message", "", wizard, "time basics required"},
      {"Both", "", plain, "time fields program script message required"},
      {"None", "", plain, "message 23:59:55"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " / " + c.command);
    const TaskPages p = editors::taskTypePages(c.type, c.command, c.mode);
    EXPECT_TRUE(p.known);
    EXPECT_EQ(pages(p), c.shown);
  }
  EXPECT_FALSE(editors::taskTypePages("Hot Key", "", plain).known) << "other types leave the pages alone";
}

TEST(TaskFormRules, ControlsFollowTheScheduleType) {
  struct Case {
    const char* type;
    const char* repeat;
    const char* caption;
    const char* shown;
    const char* repeatAfter;
  };
  // Only "Monthly" touches the repeat text here. An empty or unknown value is replaced by "Once",
  // which leaves the offset shown but disabled; "Twice - 15th, Last" is kept and enables the
  // offset.
  const Case cases[] = {
      {"Once", "", "&Every...", "clears-expiry", ""},
      {"Yearly", "", "&Every...", "except", ""},
      {"Monthly", "", "&Repeat (Per Month)", "repeat offset except", "Once"},
      {"Monthly", "Garbage", "&Repeat (Per Month)", "repeat offset except", "Once"},
      {"Monthly", "Twice - 15th, Last", "&Repeat (Per Month)", "repeat offset offset-enabled except",
       "Twice - 15th, Last"},
      {"Day of Week", "", "&Every...", "weekdays", ""},
      {"Day of Month", "", "&Every...", "ordinals month-end weekdays except", ""},
      {"Custom", "", "&Every...", "every interval except", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " / " + c.repeat);
    // The repeat is a local variable because scheduleTypeControls may rewrite it in place, and the
    // last check reads it afterwards. "Twice - 15th, Last" is exactly 18 characters, so a shorter
    // string type would cut it and the value would no longer match.
    rt::String<18> repeat(c.repeat);
    const editors::ScheduleControls s = editors::scheduleTypeControls(c.type, repeat);
    std::string shown;
    auto add = [&](bool on, const char* name) {
      if (on) shown += std::string(shown.empty() ? "" : " ") + name;
    };
    add(s.ordinals, "ordinals");
    add(s.monthEnd, "month-end");
    add(s.weekdays, "weekdays");
    add(s.every, "every");
    add(s.interval, "interval");
    add(s.repeat, "repeat");
    add(s.offset, "offset");
    add(s.offsetEnabled, "offset-enabled");
    add(s.except, "except");
    add(s.clearsExpiry, "clears-expiry");
    EXPECT_EQ(s.groupCaption, c.caption);
    EXPECT_EQ(shown, c.shown);
    EXPECT_EQ(repeat.str(), c.repeatAfter);
  }
}

TEST(TaskFormRules, MonthEndLeavesOnlyItselfChecked) {
  files::ScheduleRec t{};
  t.ScheduleType = "Day of Month";
  t.Every1st = t.Every3rd = t.EveryLast = 1;
  t.Monday = t.Friday = 1;
  // LastDayOfMonth is still 0 at this call, so all five flags must survive and add up to 5. The
  // second call, with it set to 1, clears the week and weekday flags but keeps the month-end flag
  // itself.
  editors::applyMonthEnd(t);
  EXPECT_EQ(t.Every1st + t.Every3rd + t.EveryLast + t.Monday + t.Friday, 1 + 1 + 1 + 1 + 1) << "not checked: no change";
  t.LastDayOfMonth = 1;
  editors::applyMonthEnd(t);
  EXPECT_EQ(t.Every1st + t.Every2nd + t.Every3rd + t.Every4th + t.EveryLast, 0);
  for (int d = 0; d < 7; ++d) EXPECT_EQ(t.dayOfWeek(d), 0) << d;
  EXPECT_EQ(t.LastDayOfMonth, 1);
}

TEST(TaskFormRules, NewTaskStartsFiveMinutesFromNowOnWeekdays) {
  // This date is a Monday, and the cases below count from it: today - 1 is Sunday, today - 2
  // Saturday and today - 3 Friday.
  const int32_t today = rt::DATE(3, 16, 2026);
  struct Case {
    const char* name;
    int32_t now;
    std::string start;
    int32_t date, time;
  };
  // Times count hundredths of a second from midnight, starting at 1, so an hour is 360000, a
  // minute 6000 and the five minutes 30000. 23:58 is 8628001; adding 30000 gives 8658001, which is
  // past the 8640000 of a full day, so the date moves on by one and 18001 remains, or 00:03. The
  // weekend rule works on the date after that step: Friday at 23:58 first becomes Saturday, then
  // Monday.
  const Case cases[] = {
      {"at 10:00", 10 * 360000 + 1, "", today, 10 * 360000 + 30001},
      {"at 23:58 the next day at 00:03", 23 * 360000 + 58 * 6000 + 1, "", today + 1, 3 * 6000 + 1},
      {"a start day from the list", 10 * 360000 + 1, std::to_string(today + 2), today + 2, 10 * 360000 + 30001},
      // The weekday rule skips weekends: the start moves to the Monday after.
      {"a Saturday from the list", 10 * 360000 + 1, std::to_string(today - 2), today, 10 * 360000 + 30001},
      {"a Sunday from the list", 10 * 360000 + 1, std::to_string(today - 1), today, 10 * 360000 + 30001},
      {"on Friday at 23:58 the Monday at 00:03", 23 * 360000 + 58 * 6000 + 1, std::to_string(today - 3), today,
       3 * 6000 + 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    files::ScheduleRec t{};
    // The last argument is the start day as text holding the date number; an empty string means
    // today.
    editors::primeNewTaskSchedule(t, today, c.now, c.start);
    EXPECT_EQ(t.Date, c.date);
    EXPECT_EQ(t.Time, c.time);
    EXPECT_EQ(t.ScheduleType.str(), "Day of Week");
    // Writes the seven day flags as digits, Sunday first, so a failure shows at once which day is
    // wrong. Monday to Friday must be set and both weekend days clear.
    EXPECT_EQ(std::string() + char('0' + t.Sunday) + char('0' + t.Monday) + char('0' + t.Tuesday) +
                  char('0' + t.Wednesday) + char('0' + t.Thursday) + char('0' + t.Friday) + char('0' + t.Saturday),
              "0111110");
    EXPECT_EQ(t.EveryLast, 1);
    EXPECT_EQ(t.Warn, 1);
    EXPECT_EQ(t.Every, 1);
    EXPECT_EQ(t.EveryType.str(), "hour(s)");
  }
}

TEST(TaskFormRules, WizardKindsAndTitles) {
  EXPECT_EQ(editors::wizardKind("Script").taskType, "Run Program");
  EXPECT_TRUE(editors::wizardKind("Script").scriptWizard);
  EXPECT_EQ(editors::wizardKind("E-mail").taskType, "Run Program");
  EXPECT_TRUE(editors::wizardKind("E-mail").email);
  EXPECT_EQ(editors::wizardKind("None").taskType, "None");

  struct Case {
    bool insert, view, wizard, scriptWizard;
    const char* type;
    const char* command;
    const char* title;
  };
  // Outside a wizard the title follows the insert and view flags, and the task type plays no part.
  // In a wizard the type picks the title, and "Run Program" is split further: the OVEMAIL command
  // makes it an e-mail wizard, the scriptWizard flag a script wizard, and otherwise it starts a
  // program.
  const Case cases[] = {
      {true, false, false, false, "Both", "", "New Task"},
      {false, false, false, false, "Both", "", "Edit Task"},
      {false, true, false, false, "Both", "", "View Task"},
      {true, false, true, false, "Display Message", "", "Display Message Wizard"},
      {true, false, true, false, "Run Program", "OVEMAIL", "E-mail Wizard"},
      {true, false, true, true, "Run Program", "N/A", "Script Wizard"},
      {true, false, true, false, "Run Program", "", "Start Program Wizard"},
      {true, false, true, false, "None", "", "View Task"},
  };
  for (const Case& c : cases) {
    files::ScheduleRec t{};
    t.TaskType = c.type;
    t.Command = c.command;
    EXPECT_EQ(editors::taskFormTitle(c.insert, c.view, c.wizard, c.scriptWizard, t), c.title) << c.type;
  }
  files::ScheduleRec t{};
  t.TaskType = "Both";
  // The optional last argument marks a deletion and takes precedence over "Edit Task", which the
  // same four flags give without it.
  EXPECT_EQ(editors::taskFormTitle(false, false, false, false, t, true), "Delete Task");
}

class TaskFormDates : public ::testing::Test {
 protected:
  // The expected messages contain dates such as 03/14/26, so the formats are fixed here to keep
  // the texts independent of the settings of the machine running the tests.
  void SetUp() override { rt::setSystemFormats({"MM/dd/yy", "dddd, MMMM d, yyyy", "HH:mm", "HH:mm:ss"}); }
};

TEST_F(TaskFormDates, StartDateWarningNamesTheNextValidDateWithinSixtyDays) {
  files::ScheduleRec t{};
  t.ScheduleType = "Day of Week";
  t.Monday = t.Tuesday = t.Wednesday = t.Thursday = t.Friday = 1;
  t.Date = rt::DATE(3, 14, 2026);  // a Saturday
  EXPECT_EQ(editors::startDateWarning(t),
            "Date entered (03/14/26) does not match schedule type.  The next valid date would be 03/16/26.");
  t.Date = rt::DATE(3, 16, 2026);
  EXPECT_EQ(editors::startDateWarning(t), "") << "a Monday fits";
  t.Date = 0;
  EXPECT_EQ(editors::startDateWarning(t), "") << "no date, no warning";

  // With no weekday checked the search finds no date to offer, so the second sentence is dropped.
  // startDateOnSchedule treats the same record differently: there, no weekday means every day, and
  // the date stays.
  files::ScheduleRec never{};
  never.ScheduleType = "Day of Week";
  never.Date = rt::DATE(3, 14, 2026);
  EXPECT_EQ(editors::startDateWarning(never), "Date entered (03/14/26) does not match schedule type.")
      << "no day checked: only the first sentence";

  files::ScheduleRec firstSunday{};
  firstSunday.ScheduleType = "Day of Month";
  firstSunday.Every1st = 1;
  firstSunday.Sunday = 1;
  firstSunday.Date = rt::DATE(3, 2, 2026);  // the first Sunday in March 2026 is the 1st; April's is the 5th
  // The last argument limits how many days ahead the search goes. April 5 is 34 days after March
  // 2, well within 60.
  EXPECT_EQ(editors::nextValidScheduleDate(firstSunday, firstSunday.Date, 60), rt::DATE(4, 5, 2026));
}

TEST_F(TaskFormDates, StartDateOffTheScheduleMovesToTheFirstDateItAccepts) {
  // March 2026: Mondays 2, 9, 16, 23, 30; Tuesdays 3, 10, 17, 24, 31; Fridays 6, 13, 20, 27.
  struct Case {
    const char* name;
    const char* type;
    const char* days;   // Sunday first; '-' not chosen
    const char* weeks;  // 1st..4th, last
    bool monthEnd;
    const char* repeat;
    int offset;
    int32_t date, want;
  };
  const int32_t friday = rt::DATE(3, 20, 2026);
  // In the offset case the 1st and 15th become the 4th and 18th; the 4th is already past on the
  // 10th, so the 18th is next. The 2nd Tuesday of March was the 10th, so from Friday the 20th the
  // search runs on to April 14. The month-end case lands on February 28 because 2026 is not a leap
  // year. A date that already fits is returned unchanged, and a date of 0 stays 0.
  const Case cases[] = {
      {"a weekday task on a Monday stays", "Day of Week", "-MTWTF-", "-----", false, "", 0, rt::DATE(3, 16, 2026),
       rt::DATE(3, 16, 2026)},
      {"a weekday task on a Saturday: Monday", "Day of Week", "-MTWTF-", "-----", false, "", 0, rt::DATE(3, 14, 2026),
       rt::DATE(3, 16, 2026)},
      {"2nd Tuesday from a Friday: April's", "Day of Month", "--T----", "-2---", false, "", 0, friday,
       rt::DATE(4, 14, 2026)},
      {"last Friday from the 1st", "Day of Month", "-----F-", "----L", false, "", 0, rt::DATE(3, 1, 2026),
       rt::DATE(3, 27, 2026)},
      {"month end from the 15th", "Day of Month", "-------", "-----", true, "", 0, rt::DATE(2, 15, 2026),
       rt::DATE(2, 28, 2026)},
      {"1st/15th with offset 3 from the 10th: the 18th", "Monthly", "-------", "-----", false, "Twice - 1st, 15th",
       3, rt::DATE(3, 10, 2026), rt::DATE(3, 18, 2026)},
      {"Mondays without a week, from a Friday: the next Monday", "Day of Month", "-M-----", "-----", false, "", 0,
       friday, rt::DATE(3, 23, 2026)},
      {"Mondays without a week, on a Monday: stays", "Day of Month", "-M-----", "-----", false, "", 0,
       rt::DATE(3, 16, 2026), rt::DATE(3, 16, 2026)},
      {"no weekday chosen runs every day: stays", "Day of Week", "-------", "-----", false, "", 0, friday, friday},
      {"custom: any date", "Custom", "-------", "-----", false, "", 0, friday, friday},
      {"no date", "Day of Week", "-M-----", "-----", false, "", 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    files::ScheduleRec t{};
    t.ScheduleType = c.type;
    // The pointers must stand in the same order as the characters of the case strings, Sunday
    // first here and 1st to last below, because position alone links a character to its flag. Any
    // character other than '-' sets the flag, so the letters are only there for the reader.
    uint8_t* days[7] = {&t.Sunday, &t.Monday, &t.Tuesday, &t.Wednesday, &t.Thursday, &t.Friday, &t.Saturday};
    for (int i = 0; i < 7; ++i) *days[i] = c.days[i] != '-';
    uint8_t* weeks[5] = {&t.Every1st, &t.Every2nd, &t.Every3rd, &t.Every4th, &t.EveryLast};
    for (int i = 0; i < 5; ++i) *weeks[i] = c.weeks[i] != '-';
    t.LastDayOfMonth = c.monthEnd;
    t.MonthRepeat = c.repeat;
    t.Offset = c.offset;
    t.Date = c.date;
    t.Time = 9 * 360000 + 1;
    EXPECT_EQ(editors::startDateOnSchedule(t), c.want);
  }
  EXPECT_EQ(editors::startDateMovedText(friday, rt::DATE(4, 14, 2026)),
            "Date entered (03/20/26) does not match schedule type.  The next valid date would be 04/14/26.");
}

TEST_F(TaskFormDates, WarningsAfterTheTaskAndEndsBeforeTheStart) {
  struct Case {
    const char* name;
    int32_t warnDate, warnTime, expiryDate, expiryTime;
    bool warningAfter, expiryBefore;
  };
  const int32_t day = rt::DATE(3, 16, 2026), at = 10 * 360000 + 1;
  // Dates are compared before times. A warning on the day before counts as earlier even though its
  // hour is later than the task's, and a warning at the first moment of the next day counts as
  // later. A zero date means not set, and a zero end time on the task's own day does not count as
  // before the start.
  const Case cases[] = {
      {"none set", 0, 0, 0, 0, false, false},
      {"the day before", day - 1, at + 100, day + 1, at - 100, false, false},
      {"same day, earlier warning, later end", day, at - 1, day, at + 1, false, false},
      {"same day, later warning, earlier end", day, at + 1, day, at - 1, true, true},
      {"the next day / the day before", day + 1, 1, day - 1, at, true, true},
      {"end on the day without a time", 0, 0, day, 0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    files::ScheduleRec t{};
    t.Date = day;
    t.Time = at;
    t.AdvanceWarnDate = c.warnDate;
    t.AdvanceWarnTime = c.warnTime;
    t.ExpiryDate = c.expiryDate;
    t.ExpiryTime = c.expiryTime;
    EXPECT_EQ(editors::warningAfterTask(t), c.warningAfter);
    EXPECT_EQ(editors::expiryBeforeStart(t), c.expiryBefore);
  }
}

// The default is "E-mail " followed by today's date, and only that exact text is replaced. The
// result is held to 40 characters: in the long case the subject uses all the space, so it breaks
// off after "cut s" and the date is lost. A default carrying yesterday's date counts as the user's
// own text and is kept.
TEST_F(TaskFormDates, EmailDescriptionTakesTheSubjectOnlyWhileItIsTheDefault) {
  const int32_t today = rt::DATE(3, 16, 2026);
  EXPECT_EQ(editors::emailDescription("E-mail 03/16/26", "Report", today), "E-mail Report 03/16/26");
  EXPECT_EQ(editors::emailDescription("E-mail 03/16/26", "A subject long enough to be cut somewhere", today),
            "E-mail A subject long enough to be cut s");
  EXPECT_EQ(editors::emailDescription("Weekly figures", "Report", today), "Weekly figures");
  EXPECT_EQ(editors::emailDescription("E-mail 03/15/26", "Report", today), "E-mail 03/15/26") << "another day";
}

TEST(TaskFormRules, EmailCommandsAttachmentsAndMailTypes) {
  struct Id {
    const char* command;
    int32_t id;
  };
  // An id is read only after the OVEMAIL word, in either letter case, and 0 stands for no id,
  // whether the number is absent, zero or not numeric. At most seven digits are used, so 12345678
  // yields 1234567.
  const Id ids[] = {{"OVEMAIL 42", 42}, {"ovemail 1234567", 1234567}, {"OVEMAIL", 0}, {"OVEMAIL 0", 0},
                    {"OVEMAIL x", 0},   {"notepad 42", 0},         {"OVEMAIL 12345678", 1234567}};
  for (const Id& c : ids) EXPECT_EQ(editors::emailIdOfCommand(c.command), c.id) << c.command;
  EXPECT_EQ(editors::emailCommand(42), "OVEMAIL 42");

  struct Attach {
    const char* list;
    std::vector<std::string> files;
    const char* expected;
  };
  // New files are joined to the list with "; ", and an empty list gets no leading separator. With
  // no files to add, the list comes back as it was.
  const Attach attach[] = {
      {"", {}, ""},
      {"/a.pdf", {}, "/a.pdf"},
      {"", {"/d/a", "/d/b"}, "/d/a; /d/b"},
      {"/a", {"/b"}, "/a; /b"},
      {"/a;", {"/b", "/c"}, "/a; /b; /c"},
      {"/a;", {"/b"}, "/a;; /b"},
  };
  for (const Attach& c : attach) EXPECT_EQ(editors::appendAttachments(c.list, c.files), c.expected) << c.list;

  EXPECT_EQ(editors::mailTypeControls("E-mail").recipientPrompt, "*&To:");
  EXPECT_TRUE(editors::mailTypeControls("E-mail").contactButton);
  EXPECT_EQ(editors::mailTypeControls("News").recipientPrompt, "*&Newsgroup:");
  EXPECT_FALSE(editors::mailTypeControls("News").contactButton);
  // A mass mailing is addressed by category, so the category control takes the place of the
  // recipient.
  EXPECT_TRUE(editors::mailTypeControls("Mass Mailing").category);
  EXPECT_FALSE(editors::mailTypeControls("Mass Mailing").recipient);
  EXPECT_TRUE(editors::mailTypeControls("Mail Merge").mergeNote);
  EXPECT_TRUE(editors::mailTypeControls("Mail Script").scriptNote);
  EXPECT_TRUE(editors::mailTypeControls("Anything").contactButton) << "any other type is a plain e-mail";
  EXPECT_EQ(editors::lastValueKey("Mail Merge"), "LastMailMerge");
  EXPECT_EQ(editors::lastValueKey("Mail Script"), "LastMailScript");
  EXPECT_EQ(editors::lastValueKey("News"), "LastNewsgroup");
  EXPECT_EQ(editors::lastValueKey("Mass Mailing"), "LastMassMailing");
  EXPECT_EQ(editors::lastValueKey("E-mail"), "LastEmail");
  EXPECT_EQ(editors::mailBody("Text file"), editors::MailBody::TextFile);
  EXPECT_EQ(editors::mailBody("HTML file"), editors::MailBody::HtmlFile);
  // Only the two exact "file" names select a file body; "HTML" alone falls back to the text body.
  EXPECT_EQ(editors::mailBody("HTML"), editors::MailBody::Text);
}

TEST(TaskFormRules, ProgramFolderIsThePathBeforeTheLastSeparator) {
  // Both kinds of separator count, and blanks in a path are kept. A program directly under "/"
  // gives "/" rather than an empty string, which is reserved for a name without any folder.
  // "C:\run.exe" gives "C:" without the backslash.
  const std::pair<const char*, const char*> cases[] = {
      {"C:\\Tools\\run.exe", "C:\\Tools"}, {"C:\\run.exe", "C:"}, {"/usr/local/bin/tool", "/usr/local/bin"},
      {"/tool", "/"},                      {"tool", ""},         {"/home/me/My Files/a b.sh", "/home/me/My Files"},
  };
  for (const auto& [program, folder] : cases) EXPECT_EQ(editors::programFolder(program), folder) << program;
}

TEST(TaskFormRules, MessageTextsAndHourlyHistory) {
  files::ScheduleRec t{};
  // The message is longer than a description may be, so the copy must stop at 40 characters. The
  // second message then shows that only an empty description is filled in.
  t.Message = std::string(50, 'm');
  editors::describeFromMessage(t);
  EXPECT_EQ(t.Description.str(), std::string(40, 'm'));
  t.Message = "other";
  editors::describeFromMessage(t);
  EXPECT_EQ(t.Description.str(), std::string(40, 'm')) << "a description is kept";
  // Blanks are trimmed at both ends of the message before the contact number is added in brackets.
  EXPECT_EQ(editors::messageWithContact("  Call back   ", 7), "Call back [CONTACT 7]");

  // Two conditions must hold together: the unit is "hour(s)" and the interval is not zero. Each
  // later step breaks one of them, first the unit and then, with the unit restored, the interval.
  t.Every = 2;
  t.EveryType = "hour(s)";
  EXPECT_TRUE(editors::hourlyKeepsNoHistory(t));
  t.EveryType = "day(s)";
  EXPECT_FALSE(editors::hourlyKeepsNoHistory(t));
  t.EveryType = "hour(s)";
  t.Every = 0;
  EXPECT_FALSE(editors::hourlyKeepsNoHistory(t));
}

}  // namespace
