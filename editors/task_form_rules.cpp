/*
 * Turns the fields of a task record into the form's choices: pages and controls to show, corrected
 * dates, titles and warning texts. Texts are compared after clipping, so trailing blanks don't
 * matter, and a type that matches no case falls to a default branch. The date rules ask the
 * scheduler's own IsValidScheduleDate and NextOccurrence, so form and scheduler agree on the days
 * a task may run. Dates are day numbers and times hundredths of a second; 0 stands for not set.
 */
#include <string>

#include "datalib/date_string_functions.h"
#include "datalib/globals.h"
#include "editors/task_form.h"
#include "platform/rt/date_time.h"
#include "platform/rt/picture.h"
#include "platform/rt/text.h"
#include "scheduler/occurrence.h"
#include "scheduler/planned_runs.h"
#include "scheduler/program_runner.h"

namespace ov::editors {

namespace {

// The length test comes first, so a text shorter than the prefix is simply no match.
bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && rt::UPPER(text.substr(0, prefix.size())) == rt::UPPER(prefix);
}

std::string shortDate(int32_t date) { return rt::FORMAT(date, "@d17"); }

// How late the scheduler still performs a task marked "Skip if not run at specified time".
constexpr int64_t kLateRunLimit = 60000;  // ten minutes

}  // namespace

rt::String<20>& TaskFormStartDate() {
  static rt::String<20> date;
  return date;
}

int32_t& TaskFormSourceID() {
  static int32_t id = 0;
  return id;
}

bool isEmailCommand(std::string_view command) { return scheduler::isEmailPseudoCommand(rt::clipView(command)); }

// Returns 0 for anything that yields no usable number: another command, the bare word, blanks, or
// text that isn't numeric. "OVEMAIL 123" gives " 123" from position 8, then 123.
int32_t emailIdOfCommand(std::string_view command) {
  if (!isEmailCommand(command) || command.size() <= 7) return 0;
  const std::string digits = rt::CLIP(rt::SUB(command, 8, 8));
  // With only blanks left, find_first_not_of returns npos; the min turns that into the size, so
  // substr gives an empty text instead of throwing.
  const std::string trimmed = digits.substr(std::min(digits.find_first_not_of(' '), digits.size()));
  if (trimmed.empty() || !rt::NUMERIC(trimmed)) return 0;
  const double id = rt::textToNumber(trimmed);
  return id > 0 ? static_cast<int32_t>(id) : 0;
}

// The single blank matters: it fills position 8, where emailIdOfCommand starts reading, and leaves
// seven places for digits.
std::string emailCommand(int32_t emailId) { return "OVEMAIL " + std::to_string(emailId); }

TaskPages taskTypePages(std::string_view taskType, std::string_view command, const TaskFormMode& mode) {
  TaskPages p;
  const std::string type = rt::CLIP(taskType);
  // Must be tested before the plain "Run Program" case, because an e-mail task is stored under the
  // same type and differs only in its command.
  if (type == "Run Program" && isEmailCommand(command)) {
    p.emailPages = true;
    p.startTime = true;
  } else if (type == "Run Program") {
    p.startTime = true;
    p.programFields = true;
    if (mode.scriptWizard) {
      p.scriptPage = true;
    } else {
      p.programPage = true;
      // Only a new task in the wizard hides the script page until the check is set; an existing
      // task gets it regardless, so its script items stay reachable.
      if (mode.wizard && mode.newTask) {
        p.useScriptingCheck = true;
        p.scriptPage = mode.useScripting;
      } else {
        p.scriptPage = true;
      }
    }
  } else if (type == "Display Message") {
    p.startTime = true;
    p.messageRequired = true;
    if (mode.wizard)
      p.messageOnBasics = true;
    else
      p.messagePage = true;
  } else if (type == "Both") {
    p.startTime = true;
    p.programFields = true;
    p.programPage = true;
    p.messagePage = true;
    p.messageRequired = true;
    p.scriptPage = true;
  } else if (type == "None") {
    // The start time stays hidden here because the task's time is fixed; the flag only tells the
    // caller to set it.
    p.messagePage = true;
    p.reminderTime = true;
  } else {
    p.known = false;
  }
  return p;
}

// The result holds flags only, and the caller applies them, clearing the end date included. The
// one thing changed here is monthRepeat, and only for "Monthly".
ScheduleControls scheduleTypeControls(rt::String<15> type, rt::String<18>& monthRepeat) {
  ScheduleControls c;
  if (type == "Once") {
    c.clearsExpiry = true;
  } else if (type == "Yearly") {
    c.except = true;
  } else if (type == "Monthly") {
    c.groupCaption = "&Repeat (Per Month)";
    c.repeat = c.offset = c.except = true;
    if (!startsWithNoCase(monthRepeat.clipped(), "T")) {
      monthRepeat = "Once";
    } else {
      c.offsetEnabled = true;
    }
  } else if (type == "Day of Week") {
    c.weekdays = true;
  } else if (type == "Day of Month") {
    // Ordinals and weekdays work together here, while "Month End" excludes both; applyMonthEnd
    // enforces that.
    c.ordinals = c.monthEnd = c.weekdays = c.except = true;
  } else {
    // Custom schedules land here, as does a blank or unrecognised type.
    c.every = c.interval = c.except = true;
  }
  return c;
}

// Works in one direction: clearing "Month End" doesn't bring back the ordinals and weekdays that
// were wiped.
void applyMonthEnd(files::ScheduleRec& task) {
  if (!task.LastDayOfMonth) return;
  task.Every1st = task.Every2nd = task.Every3rd = task.Every4th = task.EveryLast = 0;
  task.clearDayOfWeekGroup();
}

bool hourlyKeepsNoHistory(const files::ScheduleRec& task) {
  return task.Every > 0 && task.EveryType == "hour(s)";
}

int32_t primeNewTaskSchedule(files::ScheduleRec& task, int32_t today, int32_t now, std::string_view startDate) {
  const std::string start = rt::CLIP(startDate);
  task.Date = start.empty() ? today : static_cast<int32_t>(rt::textToNumber(start));
  // 30000 hundredths are five minutes. At 23:58 the sum passes the end of the day, and FIXDATE
  // carries it to 00:03 on the next date, so it has to run before the date is checked against the
  // weekdays.
  task.Time = now + 30000;
  files::FIXDATE(task.Date, task.Time);
  task.ScheduleType = "Day of Week";
  task.clearDayOfWeekGroup();
  for (int day = 1; day <= 5; ++day) task.dayOfWeek(day) = 1;
  // These values have no effect under "Day of Week"; they are ready for when the user switches the
  // schedule type.
  task.EveryLast = 1;
  task.Warn = 1;
  task.Every = 1;
  task.EveryType = "hour(s)";
  // On a day the weekday rule skips (a weekend) the start moves to the first day it allows, so
  // that OK on the untouched form stores a valid task.
  const int32_t asked = task.Date;
  // Needs the type and weekdays set above, since they decide which dates are valid. A Saturday
  // start becomes Monday, while the caller still gets Saturday back.
  task.Date = startDateOnSchedule(task);
  return asked;
}

WizardKind wizardKind(std::string_view requested) {
  const std::string kind = rt::CLIP(requested);
  if (kind == "Script") return {"Run Program", true, false};
  if (kind == "E-mail") return {"Run Program", false, true};
  return {kind, false, false};
}

std::string taskFormTitle(bool insert, bool view, bool wizard, bool scriptWizard, const files::ScheduleRec& task,
                          bool deleting) {
  // A task shown to be deleted is not being edited: OK deletes it.
  if (deleting) return "Delete Task";
  std::string title = insert ? "New Task" : "Edit Task";
  // Keeps the text from the blank on, so "New Task" and "Edit Task" both become "View Task". A
  // wizard whose type has no name below keeps that title.
  if (view || wizard) title = "View" + title.substr(title.find(' '));
  if (!wizard) return title;
  if (task.TaskType == "Display Message") return "Display Message Wizard";
  if (task.TaskType == "Run Program") {
    if (isEmailCommand(task.Command.view())) return "E-mail Wizard";
    return scriptWizard ? "Script Wizard" : "Start Program Wizard";
  }
  return title;
}

std::string wizardHeading(const files::ScheduleRec& task, bool scriptWizard) {
  if (task.TaskType == "Display Message") return "Message Task Basics...";
  if (task.TaskType == "Run Program" && !scriptWizard && !isEmailCommand(task.Command.view()))
    return "Program Task Basics...";
  return {};
}

std::string wizardPicture(const files::ScheduleRec& task, bool scriptWizard) {
  if (task.TaskType == "Display Message") return "~3dispmsg.jpg";
  if (task.TaskType == "Run Program" && !isEmailCommand(task.Command.view()))
    return scriptWizard ? "~3scripting.jpg" : "~3startprg.jpg";
  return {};
}

// Both ends count, so `days` + 1 dates are tried.
int32_t nextValidScheduleDate(const files::ScheduleRec& task, int32_t date, int days) {
  for (int32_t d = date; d <= date + days; ++d)
    if (scheduler::IsValidScheduleDate(task, d, false)) return d;
  return 0;
}

std::string startDateWarning(const files::ScheduleRec& task) {
  if (task.Date == 0 || scheduler::IsValidScheduleDate(task, task.Date, false)) return {};
  std::string text = "Date entered (" + shortDate(task.Date) + ") does not match schedule type.";
  // Starting one day on with 59 covers the 60 days after the entered date. startDateOnSchedule
  // searches the same span, so the date suggested is the one stored.
  if (const int32_t next = nextValidScheduleDate(task, task.Date + 1, 59); next != 0)
    text += "  The next valid date would be " + shortDate(next) + ".";
  return text;
}

int32_t startDateOnSchedule(const files::ScheduleRec& task) {
  if (task.Date == 0 || scheduler::IsValidScheduleDate(task, task.Date, false)) return task.Date;
  if (const int32_t next = nextValidScheduleDate(task, task.Date + 1, 59); next != 0) return next;
  // No fitting date within the 60 days: the first date from the start date on that the scheduler
  // runs it on.
  scheduler::ScheduleRecord probe = task;
  // Works on a copy. Completion and the end date are cleared so that neither stops the search, and
  // starting from the end of the day before lets the start date itself be found.
  probe.Completed = 0;
  probe.ExpiryDate = probe.ExpiryTime = 0;
  probe.Date = task.Date - 1;
  scheduler::NextOccurrence(probe, task.Date - 1, rt::kCentisecondsPerDay);
  // Completed now means that no occurrence was found, so the entered date stands.
  return probe.Completed ? task.Date : probe.Date;
}

std::string startDateMovedText(int32_t entered, int32_t moved) {
  return "Date entered (" + shortDate(entered) + ") does not match schedule type.  The next valid date would be " +
         shortDate(moved) + ".";
}

std::optional<PassedStart> passedStart(const files::ScheduleRec& task, int32_t today, int32_t now,
                                       scheduler::ExceptionStore& store) {
  // One-time tasks are left out: they have no next occurrence to move to.
  if (task.ScheduleType.isBlank() || scheduler::scheduleKind(task) == scheduler::ScheduleKind::Once) return std::nullopt;
  if (task.Disabled || task.Completed || task.SkipNextTime || task.UserSkip) return std::nullopt;
  PassedStart out;
  if (!scheduler::firstRunFrom(task, store, out.run)) return std::nullopt;
  const files::ScheduleRec& run = out.run;
  if (files::COMPAREDATEMINUTE(today, now, run.Date, run.Time) <= 0) return std::nullopt;  // this minute, or ahead
  // Widened to 64 bits because a day is 8,640,000 hundredths, and some 249 days would overflow 32
  // bits. A run at 9:55 seen at 10:10 is 90000 late, beyond the limit, so a task that skips missed
  // runs isn't reported.
  const int64_t late = (int64_t(today) - run.Date) * rt::kCentisecondsPerDay + now - run.Time;
  if (task.SkipIfMissed && late > kLateRunLimit) return std::nullopt;
  const int32_t days = files::TASK.SKIPIFDAYSPASSED;
  // A setting of 0 days counts as 1: a run on Monday at 9:00 is still reported up to Tuesday 9:00,
  // and no longer from 9:01.
  if (files::COMPAREDATEMINUTE(today, now, run.Date + days + (days == 0 ? 1 : 0), run.Time) > 0) return std::nullopt;
  // After a run now the scheduler moves the task on from now: that is where it starts otherwise.
  out.next = task;
  scheduler::CalculationScope calculation;
  // Takes the distance between warning and task before NextOccurrence moves the date; measured
  // afterwards it would be wrong.
  const scheduler::WarningDistance warning(out.next);
  scheduler::NextOccurrence(out.next, today, now);
  if (!out.next.Completed) {
    warning.moveWith(out.next);
    // The warning for the new occurrence hasn't been given yet, whatever happened with the old
    // one.
    out.next.AdvanceWarned = 0;
    // `next` is the stored start and `nextRun` where the exception rules put it; nextRun is
    // meaningful only when hasNext is true.
    out.hasNext = scheduler::firstRunFrom(out.next, store, out.nextRun);
  }
  return out;
}

// A warning at exactly the task's moment is accepted.
bool warningAfterTask(const files::ScheduleRec& task) {
  if (task.AdvanceWarnDate == 0) return false;
  return task.AdvanceWarnDate > task.Date ||
         (task.AdvanceWarnDate == task.Date && task.AdvanceWarnTime > task.Time);
}

// For a task at 9:00, a warning time of 8:30 gets the same day and 22:00 the day before, so the
// result never fails warningAfterTask. A date already given is left alone.
bool dateTheWarningTime(files::ScheduleRec& task) {
  if (task.AdvanceWarnDate != 0 || task.AdvanceWarnTime == 0 || task.Date == 0) return false;
  scheduler::setAdvanceWarning(task, task.AdvanceWarnTime > task.Time ? task.Date - 1 : task.Date,
                               task.AdvanceWarnTime);
  return true;
}

// An end on the start day without a time is accepted, as the time is compared only when set.
bool expiryBeforeStart(const files::ScheduleRec& task) {
  if (task.ExpiryDate == 0) return false;
  return task.ExpiryDate < task.Date ||
         (task.ExpiryDate == task.Date && task.ExpiryTime != 0 && task.ExpiryTime < task.Time);
}

void describeFromMessage(files::ScheduleRec& task) {
  // The assignment cuts at the field's width, at a whole letter (a byte count could split one).
  if (task.Description.isBlank()) task.Description = task.Message.view();
}

// Leading blanks go too: "  Call back " with contact 12 becomes "Call back [CONTACT 12]".
std::string messageWithContact(std::string_view message, int32_t clientId) {
  std::string text(rt::clipView(message));
  text.erase(0, std::min(text.find_first_not_of(' '), text.size()));
  return text + " [CONTACT " + std::to_string(clientId) + "]";
}

MailControls mailTypeControls(std::string_view mailType) {
  MailControls c;
  const std::string type = rt::CLIP(mailType);
  if (type == "News") {
    c.recipientPrompt = "*&Newsgroup:";
  } else if (type == "Mass Mailing") {
    c.recipient = false;
    c.category = true;
  } else if (type == "Mail Merge") {
    c.recipient = false;
    c.mergeFile = c.mergeNote = true;
  } else if (type == "Mail Script") {
    c.recipient = false;
    c.mergeFile = c.scriptNote = true;
  } else {
    // Ordinary mail and unknown types keep the recipient field and add the contact controls.
    c.contactButton = true;
  }
  return c;
}

std::string lastValueKey(std::string_view mailType) {
  const std::string type = rt::CLIP(mailType);
  if (type == "Mail Merge") return "LastMailMerge";
  if (type == "Mail Script") return "LastMailScript";
  if (type == "News") return "LastNewsgroup";
  if (type == "Mass Mailing") return "LastMassMailing";
  return "LastEmail";
}

MailBody mailBody(std::string_view mailFormat) {
  const std::string format = rt::CLIP(mailFormat);
  if (format == "Text file") return MailBody::TextFile;
  if (format == "HTML file") return MailBody::HtmlFile;
  return MailBody::Text;
}

// The list is clipped first so that its last visible character can be tested. "a.txt" plus "b.txt"
// and "c.txt" gives "a.txt; b.txt; c.txt".
std::string appendAttachments(std::string_view list, const std::vector<std::string>& files) {
  std::string out = rt::CLIP(list);
  for (const std::string& file : files) {
    if (out.empty())
      out = file;
    else if (files.size() > 1 && out.back() == ';')
      out += " " + file;
    else
      out += "; " + file;
  }
  return out;
}

std::string emailDescription(std::string_view description, std::string_view subject, int32_t today) {
  const std::string date = shortDate(today);
  // Only the exact default text is replaced, so a description the user typed survives, as does one
  // already completed with a subject.
  if (rt::CLIP(description) != "E-mail " + date) return std::string(description);
  // The cut falls at the end, so a long subject pushes out the date first.
  return rt::String<40>("E-mail " + rt::CLIP(subject) + " " + date).str();
}

std::string programFolder(std::string_view program) {
  const size_t last = program.find_last_of("/\\");
  // A bare file name has no folder, so the result is empty.
  if (last == std::string_view::npos) return {};
  if (last == 0) return std::string(program.substr(0, 1));  // a file in the root folder
  return std::string(program.substr(0, last));
}

}  // namespace ov::editors
