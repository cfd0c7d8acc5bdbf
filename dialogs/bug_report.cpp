/*
 * Collects the program's settings and state as text lines, shows them in a window beside the
 * user's own words, and mails both. The window fills its list from DumpGlobals on a timer event,
 * and Send hands the shown lines with the typed report to sendBugReport, which has bugReportBody
 * join them into one message. The sender address is shared: the window edits the same global EMAIL
 * record that the sending code reads. Screen input must be brought in with Update before the
 * report or the check boxes are read. Sending does not need the window, since everything else
 * arrives as arguments.
 */
#include "dialogs/bug_report.h"

#include <cstddef>
#include <functional>

#include "datalib/globals.h"
#include "datalib/queues.h"
#include "platform/rt/date_time.h"
#include "platform/rt/paths.h"
#include "platform/rt/picture.h"
#include "platform/rt/queue.h"
#include "platform/rt/record.h"
#include "platform/rt/text.h"
#include "platform/ui/event.h"
#include "platform/ui/host.h"
#include "platform/ui/list_control.h"
#include "platform/ui/prop.h"
#include "platform/ui/runtime.h"
#include "datalib/files.h"
#include "scheduler/event_log.h"
#include "scheduler/frame_commands.h"
#include "scheduler/housekeeping.h"
#include "scheduler/reminder.h"
#include "scheduler/temp_script_execution.h"
#include "scheduler/globals.h"
#include "scheduler/message_sending.h"
#include "scheduler/program_body.h"
#include "scheduler/smtp_mail.h"
#include "scheduler/tick.h"
#include "scheduler/variables.h"
#include "scheduler/window_utils.h"

namespace ov::dialogs {

namespace {

// Joined to the version with a dot in the mail subject: a version of 7.1, say, is sent as
// "7.1.597".
constexpr const char* kBuild = "597";

// The value of a data-library global by its name, as text (numbers in decimal).
std::string globalText(std::string_view name) {
  // A name that is not found gives an empty text, so a dump line with an unknown label still
  // appears, as "label = " with nothing after it.
  const files::GlobalEntry* g = files::findGlobal(name);
  if (!g) return {};
  if (g->desc.type == rt::FieldType::String) return rt::CLIP(rt::fieldText(g->address, g->desc));
  // The cast to a whole number keeps to_string from printing decimals.
  return std::to_string(int64_t(rt::fieldNumber(g->address, g->desc)));
}

// One row of the dump table. The value is a function, not a text, because the table is built once
// while the values must be read anew at every dump.
struct DumpLine {
  const char* label;
  std::function<std::string()> value;  // null: the data-library global named by the label
};

// Yes/no values appear as 1 or 0, like the numeric globals around them.
std::string flag(bool b) { return b ? "1" : "0"; }

std::string date(int32_t d) { return rt::CLIP(rt::FORMAT(d, "@d1")); }
std::string time(int32_t t) { return rt::CLIP(rt::FORMAT(t, "@t1")); }
// A value this program never sets: it stays at its initial blank, 0 or empty date.
std::string unsetText() { return {}; }
std::string unsetNumber() { return "0"; }

// The globals of the dump in their order, every label listed; a label whose value this program
// does not keep shows the initial value, not a made-up one.
const std::vector<DumpLine>& dumpLines() {
  using files::APP;
  // Built on the first call and kept for the life of the program; the functions inside read
  // current values whenever they are called. A row with nullptr is looked up by its label, so that
  // label must match the global's name, while a row with a function may carry any label. What is
  // listed here ends up in the mail, so a label for the SMTP password must not be added.
  static const std::vector<DumpLine> lines = {
      {"ProductName", [] { return files::PRODUCTNAME.str(); }},
      {"VersionNumber", [] { return files::VERSIONNUMBER.str(); }},
      {"ExePath", [] { return files::EXEPATH.str(); }},
      {"APP:AddScriptSemaphore", unsetNumber},
      {"APP:Handle", unsetNumber},
      // APP:LastChecked is left out: this program keeps no such day (it looks for no updates).
      {"APP:LastHistoryCheck", [] { return date(scheduler::HistoryCheckedOn()); }},
      {"APP:MultiUser", [] { return flag(scheduler::startupSettings().multiUser); }},
      {"APP:Path", [] { return APP.PATH.str(); }},
      {"APP:StartupDate", [] { return date(APP.STARTUPDATE); }},
      {"APP:StartupTime", [] { return time(APP.STARTUPTIME); }},
      {"APP:TaskExecutionActive", [] { return std::to_string(scheduler::SchedulerActive); }},
      {"APP:TempScriptExecution", [] { return std::to_string(scheduler::TempScriptExecution()); }},
      {"APP:UserID", [] { return APP.USERID.str(); }},
      {"APP:UserName", [] { return APP.USERNAME.str(); }},
      {"ASCIIFileName", unsetText},
      {"CLIP:DefaultAction", nullptr},
      {"CLIP:MaxEntries", nullptr},
      {"CLIP:Monitor", nullptr},
      {"CLIP:OnTop", nullptr},
      {"CLIP:UseExternal", nullptr},
      {"DEBUG:Active", nullptr},
      {"EMAIL:Host", nullptr},
      {"EMAIL:MAPIName", nullptr},
      {"EMAIL:OnError", unsetNumber},
      {"EMAIL:OnErrorRecipient", unsetText},
      {"EMAIL:OnSkip", unsetNumber},
      {"EMAIL:Organization", nullptr},
      {"EMAIL:Sender", nullptr},
      {"EMAIL:SenderName", nullptr},
      {"EMAIL:UseMAPI", nullptr},
      {"EMAIL:UseMAPINoBCC", nullptr},
      {"FORMAT:Date", nullptr},
      {"GLO:DataPath", nullptr},
      {"GLO:Date", [] { return date(0); }},
      {"GLO:ExportName", nullptr},
      {"GLO:Feedback", [] { return scheduler::Feedback.str(); }},
      {"GLO:GroupMode", unsetNumber},
      {"GLO:HideToolbar", nullptr},
      {"GLO:LogFileName", nullptr},
      {"GLO:LongVar", unsetNumber},
      {"GLO:MainThread", [] { return std::string("1"); }},  // the frame runs on the first thread
      {"GLO:NextTestDate", [] { return date(0); }},
      {"GLO:NextTestTime", [] { return time(0); }},
      {"GLO:NoTray", nullptr},
      {"GLO:ScheduleWorkfileName", nullptr},
      {"GLO:SecurityActive", [] { return flag(scheduler::startupSettings().gsa); }},
      {"GLO:SecurityLevel", unsetNumber},
      {"GLO:StatusFile", unsetText},
      {"GLO:OVFileName", [] { return std::string(files::kMainStorage); }},
      {"GLO:SyncScheduleFilename", nullptr},
      {"GLO:SyncScriptingFilename", nullptr},
      {"GLO:SyncOVUSDFilename", nullptr},
      {"GLO:SyncTodoFilename", nullptr},
      {"GLO:SystemLocked", [] { return flag(scheduler::startupSettings().systemLock); }},
      {"GLO:SystemUnlockedSession", [] { return flag(scheduler::tickState().unlocked); }},
      {"GLO:Time", [] { return time(0); }},
      {"GLO:TrayOnClose", nullptr},
      {"GLO:UseAlternateFormat", [] { return flag(scheduler::startupSettings().explorerScheduleView); }},
      {"GLO:User", nullptr},
      {"GLO:VBAF::ViewMode", unsetNumber},
      {"INI:Filename", nullptr},
      {"KEYS:MaxCharsPerSend", nullptr},
      {"LOG:Active", nullptr},
      {"LOG:AllExitCodes", nullptr},
      {"LOG:MaxSize", nullptr},
      {"LOG:UseNTEvent", nullptr},
      {"MSG:MaxAlarmTime", nullptr},
      {"MSG:RepeatAlarmInterval", nullptr},
      {"MSG:SnoozeInterval", nullptr},
      {"MSG:UseExternal", nullptr},
      {"MSG:UseModal", nullptr},
      {"MSG:UseWin", nullptr},
      {"NEWS:Host", nullptr},
      {"NEWS:Organization", nullptr},
      {"NEWS:Sender", nullptr},
      {"NEWS:SenderName", nullptr},
      {"NEWS:User", nullptr},
      {"NTService", unsetNumber},  // never runs as a system service here
      {"PASS:EmailState", [] { return scheduler::EmailState.str(); }},
      {"PASS:MSG:AlarmFile", unsetText},
      {"PASS:MSG:Body", unsetText},
      {"PASS:MSG:Description", unsetText},
      {"PASS:TASK:DefaultTaskType", [] { return scheduler::PresetTaskType().str(); }},
      {"REPORT:IncludeFutureOccurances", nullptr},
      {"SavePath", unsetText},
      {"SCRIPT:DelayLen", nullptr},
      {"SCRIPT:ExcludeHiddenWindows", nullptr},
      {"SCRIPT:SaveOnCompletion", nullptr},
      {"SCRIPT:TranslateFilenames", nullptr},
      {"START:ActiveOnly", nullptr},
      {"START:AllDays", nullptr},
      {"START:Clipboard", nullptr},
      {"START:Contacts", nullptr},
      {"START:Minimized", nullptr},
      {"START:NoSplash", nullptr},
      {"START:Schedule", nullptr},
      {"START:ToDo", nullptr},
      {"OVNTExists", unsetNumber},
      {"TASK:HistoryExpires", nullptr},
      {"TASK:NewProc16", nullptr},
      {"TASK:RemoveUncompleted", nullptr},
      {"TASK:RestoreOnRunProgram", nullptr},
      {"TASK:SkipIfDaysPassed", nullptr},
      {"ThreadCount", [] { return std::to_string(scheduler::THREADCOUNT()); }},
      {"WizardThreadCount", unsetNumber},
      {"WizardThreadNo", unsetNumber},
  };
  return lines;
}

// Shortens to at most `width` bytes without splitting a UTF-8 character, so the result can be a
// few bytes under the width. A shorter text is left as it is.
std::string cut(std::string s, size_t width) {
  s.resize(rt::utf8CutLength(s, width));
  return s;
}

// The list box's row: one dump line of 80 bytes, the same as DumpGlobals' default width, so fill()
// loses nothing when it copies a line in.
struct InfoLine {
  rt::String<80> Line;
};
// Describes InfoLine to the list control by offset and size. The 80 here, in the record below, in
// InfoLine and in the list's @s80 picture belong together and have to change together.
const rt::FieldDesc kInfoLineFields[] = {{"Line", rt::FieldType::String, 80, 0, offsetof(InfoLine, Line)}};
const rt::RecordDesc kInfoLine{"InfoLine", kInfoLineFields, 80};

// The queue doubles as the window's state: empty means "take a new dump at the next timer event".
// Neither Init nor Reset fills it; both leave that to TakeEvent.
class BugReportWindow : public ui::WindowManager {
 public:
  BugReportWindow() : ui::WindowManager("BugReport") {}

  ui::Level Init() override {
    ui::Window& w = window();
    w.setTitle("Bug Reporting");
    w.at(-1, -1, 300, 262).timer(100);
    w.prompt("?Prompt:Sender", "Before proceeding, make sure that your return email address is correct:").at(6, 6, 288, 10);
    // Bound to the global setting itself, not to a copy: a corrected address is the one
    // sendBugReport uses, and it stays in the settings after the window closes.
    w.entry("?EMAIL:SENDER", "@s254").at(6, 18, 288, 12).use(files::EMAIL.SENDER);
    w.prompt("?Prompt:Report", "Enter your bug report or comments here:").at(6, 36, 288, 10);
    w.textBox("?ReportText").at(6, 48, 288, 70).use(m_report);
    w.prompt("?Prompt:Info", "This information will be sent:").at(6, 124, 288, 10);
    // The list reads straight from m_queue, so after the queue changes a display of this control
    // is enough to show it.
    m_list = w.add<ui::ListControl>(0, "?InfoList").from(m_queue, kInfoLine).format("320L(2)@s80@").at(6, 136, 288, 70).feq();
    const int group = w.group("?SendGroup", "Send to Orvane support").at(6, 210, 190, 30).feq();
    w.check("?IncludeDatabase", "Include Full Database").at(12, 222, 90, 10).use(m_includeDatabase).on(group);
    w.check("?IncludeLog", "Include Log File").at(106, 222, 80, 10).use(m_includeLog).on(group);
    m_send = w.button("?Send", "&Send").at(200, 210, 44, 14).feq();
    m_reset = w.button("?Reset", "&Reset").at(250, 210, 44, 14).feq();
    // Registered as the cancel control, so the base class carries out the closing when
    // TakeAccepted passes this button on.
    CancelControl = w.button("?Close", "Cl&ose").at(250, 228, 44, 14).feq();
    m_clock = w.sstring("?CurrentTime", "").at(200, 246, 94, 10).use(m_time).feq();
    Open();
    return ui::Level::Benign;
  }

  ui::Level TakeEvent() override {
    if (ui::EVENT() == ui::EVENT::Timer) {
      m_time = rt::CLIP(rt::FORMAT(rt::CLOCK(), "@t6"));
      // Only what the timer changes is shown again: the sender and the report are being typed.
      window().display(m_clock);
      // True at the first timer event and again after Reset has emptied the queue. Otherwise the
      // dump stays as it was taken and does not change under the reader.
      if (m_queue.RECORDS() == 0) {
        fill();
        window().display(m_list);
      }
    }
    // Timer events go on to the base class too; the work above is an addition to its handling, not
    // a replacement.
    return ui::WindowManager::TakeEvent();
  }

  ui::Level TakeAccepted() override {
    const int feq = ui::ACCEPTED();
    if (feq == m_reset) {
      // Stores what is typed but not yet accepted, so that Reset renews only the dump and leaves
      // the report alone.
      Update();
      // Emptying is all that is needed here: the next timer event finds no records and fills the
      // list with current values.
      m_queue.FREE();
      window().display(m_list);
      return ui::Level::Notify;
    }
    if (feq == m_send) {
      Update();
      std::vector<std::string> lines;
      // The lines are copied from the list rather than dumped again, so the mail holds the same
      // values the user was shown.
      for (const InfoLine& l : m_queue) lines.push_back(l.Line.str());
      std::string error;
      if (sendBugReport(m_report.str(), lines, m_includeDatabase, m_includeLog, &error) != 0) {
        // The typed report stays, so it can be sent again once the mail settings are put right.
        (void)ui::MESSAGE("The bug report was not sent.||Error:  " + error, "Bug Reporting", ui::Icon::Exclamation);
        return ui::Level::Notify;
      }
      // This response ends the window and is also what TakeCloseEvent tests to let a sent report
      // close without the question.
      SetResponse(ui::RequestCompleted);
      return ui::Level::Notify;
    }
    if (feq == CancelControl) Update();
    return ui::WindowManager::TakeAccepted();
  }

  // A report the user has typed is not thrown away unasked: Close, Esc and the close box ask
  // first, and No keeps the window with its text. A sent report closes without asking.
  ui::Level TakeCloseEvent() override {
    if (ui::EVENT() == ui::EVENT::CloseWindow && Response != ui::RequestCompleted) {
      Update();
      // The question comes only when there is text to lose: with a blank report the && stops
      // before MESSAGE. No is the default button, so a hasty Enter keeps the text.
      if (!m_report.isBlank() &&
          ui::MESSAGE("Close without sending the bug report?|The text you typed will be lost.", "Bug Reporting",
                      ui::Icon::Question, ui::BUTTON::Yes | ui::BUTTON::No, ui::BUTTON::No) != ui::BUTTON::Yes) {
        // Takes back any response the close request has set, and returns without the base class,
        // so the window carries on as if nothing had been pressed.
        Response = 0;
        return ui::Level::Notify;
      }
    }
    return ui::WindowManager::TakeCloseEvent();
  }

 private:
  void fill() {
    std::vector<std::string> lines;
    DumpGlobals(lines, true);
    m_queue.FREE();
    for (const std::string& l : lines) {
      // The queue's buffer is filled first and ADD then stores it as a new record, so the
      // assignment has to come before the ADD in each round.
      m_queue.buf.Line = l;
      m_queue.ADD();
    }
  }

  // As wide as the whole mail body, so a very long report can crowd out the dump that follows it;
  // see the cut in bugReportBody.
  rt::String<kBugReportTextWidth> m_report;
  rt::String<20> m_time;
  rt::Queue<InfoLine> m_queue;
  // Both attachments start unticked, so files are sent only when the user asks for them.
  uint8_t m_includeDatabase = 0, m_includeLog = 0;
  int m_list = 0, m_send = 0, m_reset = 0, m_clock = 0;
};

}  // namespace

// Label and value share the width: "EMAIL:Sender = " takes 15 bytes, which leaves 65 for the
// address at the default of 80. Values are read at the time of the call, on the calling thread.
void DumpGlobals(std::vector<std::string>& lines, bool scriptValues, size_t width) {
  lines.clear();
  for (const DumpLine& d : dumpLines())
    lines.push_back(cut(std::string(d.label) + " = " + (d.value ? d.value() : globalText(d.label)), width));
  // The script variables can hold whatever scripts have put there, so a caller that wants only the
  // program's own settings passes false.
  if (!scriptValues) return;
  lines.push_back(cut("------ Script Values:", width));
  for (const files::VarEntry& v : files::VARQ)
    lines.push_back(cut("[" + v.NAME + "] = " + v.STRINGVALUE, width));
}

// The order sets what survives the final cut: the user's words first, then the dump, then the
// folder listing.
std::string bugReportBody(std::string_view report, const std::vector<std::string>& lines) {
  std::string body = rt::CLIP(report);
  body += "\r\n--------------Internal Information------------\r\n";
  for (const std::string& l : lines) body += rt::CLIP(l) + "\r\n";
  std::vector<rt::DirEntry> entries;
  (void)rt::DIRECTORY(entries, "*.*", rt::ffDirectory);  // no listing is no reason not to send
  // The pattern has no path, so the listing is of the current directory, and ffDirectory brings in
  // subfolders as well as files.
  for (const rt::DirEntry& e : entries) {
    std::string date = rt::CLIP(rt::FORMAT(e.date, "@d01-"));
    body += e.name + " " + date + " " + rt::CLIP(rt::FORMAT(e.time, "@t1")) + "\r\n";
  }
  // The limit covers all parts together. A report of 9000 bytes leaves 999 for the heading, the
  // dump and the listing; one of 9999 leaves nothing for them.
  body.resize(rt::utf8CutLength(body, kBugReportTextWidth));
  return body;
}

// Runs to the end before it returns. Each way out writes the log and sets "Mail" and "MailError",
// so a script can rely on both after the call; errorText is written only on failure and may be
// null.
int32_t sendBugReport(std::string_view report, const std::vector<std::string>& lines, bool includeDatabase,
                      bool includeLog, std::string* errorText) {
  using files::EMAIL;
  // Checked before the mail object exists, so this exit needs no Kill. Its result of 1 only has to
  // be non-zero for the caller to see a failure.
  if (EMAIL.HOST.isBlank() || EMAIL.SENDER.isBlank()) {
    // Said in words the user can act on, rather than as the mail sender's "bad arguments".
    const std::string text =
        "E-mail not setup.  Select File > Options..., E-mail tab, and fill in the required information.";
    scheduler::WriteLog("The bug report could not be sent to Orvane support: " + text, "Mail Error");
    // SetVariable takes the value first and the name second: this sets "Mail" to "Error". Both are
    // strings, so swapped arguments would still compile.
    scheduler::SetVariable("Error", "Mail");
    scheduler::SetVariable(text, "MailError");
    if (errorText) *errorText = text;
    return 1;
  }
  scheduler::EmailMessageClass mail;
  mail.Init();
  mail.SetOptionFlag(1);
  mail.SetLogFile("inmail.log");
  mail.SetServer(EMAIL.HOST.str());
  // Without a login name no authentication is set up, for servers that take mail without one.
  if (!EMAIL.SMTPNAME.isBlank()) mail.SetAuthentication(EMAIL.SMTPNAME.str(), EMAIL.SMTPPASSWORD.str());
  // These three are set before the attempt, so they tell which server and sender were used even
  // when sending fails.
  scheduler::SetVariable(EMAIL.HOST.str(), "EmailHost");
  scheduler::SetVariable(EMAIL.SENDERNAME.str(), "EmailSenderName");
  scheduler::SetVariable(EMAIL.SENDER.str(), "EmailReturnPath");
  // The sender address is known to be filled in here, as a blank one has already returned. With no
  // sender name, the address alone serves as the From entry.
  if (!EMAIL.SENDERNAME.isBlank())
    mail.SetFrom(EMAIL.SENDERNAME.str(), EMAIL.SENDER.str(), false);
  else if (!EMAIL.SENDER.isBlank())
    mail.SetFrom(EMAIL.SENDER.str(), "", true);
  if (!EMAIL.SENDER.isBlank()) mail.SetReturnPath(EMAIL.SENDER.str());
  if (!EMAIL.ORGANIZATION.isBlank()) mail.SetOrganization(EMAIL.ORGANIZATION.str());
  mail.SetMailer(files::PRODUCTNAME.str());
  mail.SetSubject("Orvane 2003 " + files::VERSIONNUMBER.str() + "." + kBuild + ":  Support for " +
                  EMAIL.SENDERNAME.str());
  mail.AddTo(kSupportAddress, "Orvane Support");
  mail.SetBody(bugReportBody(report, lines), smtp::kPlainText);
  // Only files that are there: a missing one would stop the whole message. The names are the
  // program's own, found in any case.
  auto attach = [&](const char* name) {
    if (const std::string found = rt::resolveOwnPath(name); rt::EXISTS(found)) mail.AddAttachment(found, smtp::kFileBody);
  };
  // The two choices are independent. A file that does not exist is passed over silently, so a
  // ticked box does not guarantee an attachment.
  if (includeDatabase) {
    attach("RO97.ZEZ");
    attach("UPG.TPS");
  }
  if (includeLog) attach("OV_EVENT.LOG");
  // Status text shared with the rest of the program, which the dump also lists as PASS:EmailState.
  // It is set only around the send and cleared before the result is looked at, so a failure does
  // not leave it standing.
  scheduler::EmailState = "Sending Email...";
  const int32_t result = mail.SendEmailMessage();
  scheduler::EmailState.clear();
  if (result != 0) {
    // The text is asked of the mail object, so this must come before Kill.
    const std::string text = mail.EmailResultText(result);
    scheduler::WriteLogWhole("Error:  " + text, "Mail Error");
    scheduler::WriteLog("The bug report could not be sent to Orvane support", "Mail Error");
    scheduler::SetVariable("Error", "Mail");
    scheduler::SetVariable(text, "MailError");
    if (errorText) *errorText = text;
  } else {
    scheduler::WriteLog("The bug report was sent to Orvane support", "Mail");
    scheduler::SetVariable("Sent", "Mail");
    // Overwrites the error an earlier failed mail may have left, so that "MailError" speaks of
    // this one.
    scheduler::SetVariable("None", "MailError");
  }
  // Reached after success and failure alike; the result was saved beforehand and is still valid to
  // return.
  mail.Kill();
  return result;
}

// Gives the caller an owned window that has not been run; nothing is opened until its Run is
// called.
std::unique_ptr<ui::WindowManager> makeBugReport() { return std::make_unique<BugReportWindow>(); }

// The window's result is dropped because sendBugReport has already logged the outcome and the user
// has seen any error.
void BugReport() {
  BugReportWindow window;
  (void)window.Run();
}

}  // namespace ov::dialogs
