// The bug report: the globals dump (order, no passwords, script values, line width), the message
// body (folder listing, the 9999-character cut), and the window sending to a loopback mail server.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "datalib/globals.h"
#include "datalib/queues.h"
#include "dialogs/bug_report.h"
#include "dialogs/register_windows.h"
#include "dialogs/tests/fixture.h"
#include "platform/libs/smtp/tests/smtp_sink.h"
#include "platform/ui/testing/list_driver.h"
#include "scheduler/frame_commands.h"
#include "scheduler/housekeeping.h"
#include "scheduler/program_body.h"
#include "scheduler/temp_script_execution.h"
#include "scheduler/variables.h"

using namespace ov;

namespace {

// Looks a script variable up by its stored name, which is upper case even when it was set in lower
// case. "<unset>" tells a variable that was never set from one that is empty.
std::string variable(std::string_view name) {
  for (const files::VarEntry& v : files::VARQ)
    if (v.NAME == name) return v.STRINGVALUE;
  return "<unset>";
}

// Finds the first line that starts with the prefix; rfind from position 0 tries that one place
// only. When there is none the answer is lines.size(), which the test for absent script values
// relies on.
size_t indexOf(const std::vector<std::string>& lines, std::string_view prefix) {
  for (size_t i = 0; i < lines.size(); ++i)
    if (lines[i].rfind(prefix, 0) == 0) return i;
  return lines.size();
}

// One mail server serves the whole suite, while the global settings and script variables are set
// afresh for each test. Mails pile up in the server, so a test notes count() first and looks only
// at what came later.
class BugReports : public dialogs::testing::DataFolder {
 protected:
  static void SetUpTestSuite() {
    // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/ov-bugreport-mail-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    s_dir = tmpl;
    s_sink = new smtp::testing::SmtpSink(s_dir + "/mail");
    ASSERT_GT(s_sink->port(), 0) << "the loopback mail server did not start";
  }
  static void TearDownTestSuite() {
    // The server goes before its folder, so that it is no longer at work there when the files are
    // removed.
    delete s_sink;
    std::error_code ec;
    std::filesystem::remove_all(s_dir, ec);
  }
  void SetUp() override {
    DataFolder::SetUp();
    // Script variables and startup settings are globals of the process. Left over from an earlier
    // test they would add lines to the dump or change its values.
    files::VARQ.FREE();
    scheduler::startupSettings() = {};
    files::PRODUCTNAME = "Orvane";
    files::VERSIONNUMBER = "5.0";
    // Mail goes to the loopback server unless a test puts another host here, as the failed send
    // does.
    files::EMAIL.HOST = s_sink->address();
    files::EMAIL.SENDER = "me@example.com";
    files::EMAIL.SENDERNAME = "Me Myself";
  }
  void TearDown() override {
    files::VARQ.FREE();
    scheduler::PresetTaskType().clear();
    scheduler::TempScriptExecution() = 0;
    DataFolder::TearDown();
  }
  static inline std::string s_dir;
  static inline smtp::testing::SmtpSink* s_sink = nullptr;
};

TEST_F(BugReports, DumpListsGlobalsInOrderWithoutPasswords) {
  // The same word goes into the four password fields, so a single search per line finds any of
  // them in the dump.
  files::EMAIL.SMTPPASSWORD = "hunter2";
  files::NEWS.PASSWORD = "hunter2";
  files::EMAIL.MAPIPASSWORD = "hunter2";
  scheduler::startupSettings().systemPassword = "hunter2";
  scheduler::startupSettings().systemLock = true;
  files::EMAIL.ORGANIZATION = "Acme";
  files::APP.STARTUPDATE = rt::DATE(10, 31, 2025);
  // Times count hundredths of a second from midnight, starting at 1: 17 x 360000 + 30 x 6000 + 1 =
  // 6300001.
  files::APP.STARTUPTIME = 6300001;  // 17:30
  // The label "EMAIL:SenderName = " takes 19 characters, so the line would be 119 long; cut to 80
  // it keeps 61 of the x's.
  files::EMAIL.SENDERNAME = std::string(100, 'x');
  scheduler::SetVariable("blue", "colour");
  scheduler::PresetTaskType() = "Reschedule";
  scheduler::TempScriptExecution() = 1;
  // The day's history check (the expiry off: only the day is kept) on 2 November 2025.
  rt::setTestClock(rt::DATE(11, 2, 2025), 360000);
  files::TASK.HISTORYEXPIRES = 0;
  scheduler::resetHistoryCheck();
  (void)scheduler::RemoveExpiredHistory();
  // The real clock returns before the dump is made, so 11/02/25 below comes from the day the check
  // recorded and not from the current date.
  rt::clearTestClock();

  std::vector<std::string> lines;
  dialogs::DumpGlobals(lines, false);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "ProductName = Orvane");
  EXPECT_EQ(lines[1], "VersionNumber = 5.0");
  for (const std::string& l : lines) {
    EXPECT_EQ(l.find("hunter2"), std::string::npos) << l;
    EXPECT_LE(l.size(), 80u) << l;
  }
  EXPECT_EQ(lines[indexOf(lines, "EMAIL:Organization")], "EMAIL:Organization = Acme");
  EXPECT_EQ(lines[indexOf(lines, "APP:StartupDate")], "APP:StartupDate = 10/31/25");
  // The day of the last history check, as this run did it; no label this program keeps no value for.
  EXPECT_EQ(lines[indexOf(lines, "APP:LastHistoryCheck")], "APP:LastHistoryCheck = 11/02/25");
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with("APP:LastChecked"); }),
            0);
  EXPECT_EQ(lines[indexOf(lines, "APP:StartupTime")], "APP:StartupTime = 17:30");
  EXPECT_EQ(lines[indexOf(lines, "GLO:SystemLocked")], "GLO:SystemLocked = 1");
  EXPECT_EQ(lines[indexOf(lines, "EMAIL:SenderName")].size(), 80u) << "cut to the line width";
  EXPECT_LT(indexOf(lines, "CLIP:DefaultAction"), indexOf(lines, "EMAIL:Host"));
  EXPECT_LT(indexOf(lines, "START:ToDo"), indexOf(lines, "TASK:HistoryExpires"));
  EXPECT_EQ(indexOf(lines, "------ Script Values:"), lines.size()) << "asked without script values";
  // A global added to the dump or taken from it changes this number. Without script values the
  // count does not depend on what scripts have set.
  ASSERT_EQ(lines.size(), 106u) << "every global of the dump is listed";
  EXPECT_EQ(lines[3], "APP:AddScriptSemaphore = 0");
  EXPECT_EQ(lines.back(), "WizardThreadNo = 0");
  // A distance of exactly 1 pins the two lines as neighbours, so a line slipped in between them
  // fails here.
  EXPECT_EQ(indexOf(lines, "GLO:VBAF::ViewMode") + 1, indexOf(lines, "INI:Filename"));
  EXPECT_EQ(indexOf(lines, "START:ToDo") + 1, indexOf(lines, "OVNTExists"));
  EXPECT_EQ(lines[indexOf(lines, "PASS:TASK:DefaultTaskType")], "PASS:TASK:DefaultTaskType = Reschedule");
  EXPECT_EQ(lines[indexOf(lines, "APP:TempScriptExecution")], "APP:TempScriptExecution = 1");
  EXPECT_EQ(lines[indexOf(lines, "GLO:NextTestDate")], "GLO:NextTestDate = ") << "an empty date stays blank";

  dialogs::DumpGlobals(lines, true);
  ASSERT_GE(lines.size(), 2u);
  // The heading is second to last because one variable is set. Its name was given as "colour" and
  // is listed in upper case.
  EXPECT_EQ(lines[lines.size() - 2], "------ Script Values:");
  EXPECT_EQ(lines.back(), "[COLOUR] = blue");
}

TEST_F(BugReports, BodyListsTheFolderAndIsCut) {
  {
    // The inner block closes the stream before the file time is set below; a write flushed later
    // would replace that time.
    std::ofstream f(dir() / "notes.txt");
    f << "x";
  }
  // 5 March 2024, 14:07 local time.
  std::tm tm{};
  // tm_year counts from 1900 and tm_mon from 0, so 124 and 2 mean March 2024. With tm_isdst at -1
  // mktime works out for itself whether summer time applies.
  tm.tm_year = 124, tm.tm_mon = 2, tm.tm_mday = 5, tm.tm_hour = 14, tm.tm_min = 7, tm.tm_isdst = -1;
  const std::time_t when = std::mktime(&tm);
  const timespec times[2] = {{when, 0}, {when, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (dir() / "notes.txt").c_str(), times, 0), 0);
  const std::string body = dialogs::bugReportBody("It crashed.   ", {"A = 1", "B = 2"});
  // The blanks after the user's text are dropped, and lines end in CR LF. Searching from position
  // 0 only makes this a test of how the body begins.
  EXPECT_EQ(body.rfind("It crashed.\r\n--------------Internal Information------------\r\nA = 1\r\nB = 2\r\n", 0), 0u);
  EXPECT_NE(body.find("notes.txt 03-05-24 14:07\r\n"), std::string::npos) << body;

  const std::string full(9999, 'r');
  // The user's text comes first and has the limit to itself: at 9999 characters it survives whole,
  // while the heading, the globals and the folder listing fall away.
  EXPECT_EQ(dialogs::bugReportBody(full, {"A = 1"}), full) << "no room is left for the internal information";
}

TEST_F(BugReports, WindowFillsOnItsTimerAndSends) {
  {
    // The log must exist in the data folder before sending, or ?IncludeLog would have nothing to
    // attach.
    std::ofstream f(dir() / "OV_EVENT.LOG");
    f << "a log line\n";
  }
  const size_t before = s_sink->count();
  ScriptedHost host;
  runScript([&](Driver& d) {
    WindowDriver w = startWindow(d, dialogs::makeBugReport, "BugReport");
    EXPECT_EQ(w.title(), "Bug Reporting");
    ui::test::ListDriver info(d, w, "?InfoList");
    EXPECT_EQ(int(info.rows().size()), 0) << "empty until the timer";
    w.tick();
    const int items = int(info.rows().size());
    EXPECT_GT(items, 50);
    EXPECT_EQ(info.texts(1).front(), "ProductName = Orvane");
    // "&Reset" empties the list; the next timer event fills it with fresh values.
    d.gui([] { scheduler::SetVariable("1", "late"); });
    w.press("?Reset");
    EXPECT_EQ(int(info.rows().size()), 0);
    w.tick();
    // Just one row is added, the new variable itself, so the heading of the script values was
    // already listed while there were none.
    EXPECT_EQ(int(info.rows().size()), items + 1);
    EXPECT_EQ(info.texts(1).back(), "[LATE] = 1");
    w.type("?ReportText", "The alarm rang twice.");
    w.check("?IncludeLog", true);
    // After a successful send the window closes without the question about typed text, so no
    // answer is queued for it.
    closeWith(d, w, "?Send");
  });
  const auto mails = s_sink->messages(before);
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_EQ(mails[0].recipients, std::vector<std::string>{dialogs::kSupportAddress});
  // The subject joins the product name, the version with the build number 597, and the sender's
  // name from the settings.
  EXPECT_EQ(mails[0]["subject"], "Orvane 2003 5.0.597:  Support for Me Myself");
  EXPECT_NE(mails[0].raw.find("The alarm rang twice."), std::string::npos);
  EXPECT_NE(mails[0].raw.find("[LATE] = 1"), std::string::npos);
  EXPECT_EQ(mails[0].attachments.size(), 1u) << "the log only";
  // The outcome of a send is left in script variables, where a script can read it.
  EXPECT_EQ(variable("MAIL"), "Sent");
  EXPECT_EQ(variable("MAILERROR"), "None");
  EXPECT_EQ(variable("EMAILHOST"), s_sink->address());
}

TEST_F(BugReports, WithoutMailSettingsSaysWhereToPutThem) {
  for (const bool noHost : {true, false}) {
    SCOPED_TRACE(noHost ? "no mail server" : "no sender");
    // Both settings are restored on each pass before one is emptied, so the second pass lacks the
    // sender only and not the host as well.
    files::EMAIL.HOST = s_sink->address();
    files::EMAIL.SENDER = "me@example.com";
    if (noHost) files::EMAIL.HOST.clear();
    else files::EMAIL.SENDER.clear();
    const size_t before = s_sink->count();
    ScriptedHost host;
    host.expectMessage("E-mail not setup.  Select File > Options..., E-mail tab", ui::BUTTON::Ok);
    // Answers are queued in the order the messages come. The second one is needed because the
    // refused send keeps the typed text, and closing then asks about it.
    host.expectMessage("Close without sending the bug report?", ui::BUTTON::Yes);
    runScript([&](Driver& d) {
      WindowDriver w = startWindow(d, dialogs::makeBugReport, "BugReport");
      w.type("?ReportText", "Keep me.");
      w.press("?Send");
      d.settle();
      EXPECT_TRUE(w.isOpen());
      EXPECT_EQ(w.text("?ReportText"), "Keep me.");
      closeWith(d, w, "?Close");
    });
    EXPECT_EQ(s_sink->count(), before);
  }
}

// Typed text is not lost unasked: Close, Esc and the close box ask, No keeps the window and its
// text; with nothing typed the window closes at once.
TEST_F(BugReports, ClosingAsksBeforeTypedTextIsLost) {
  ScriptedHost host;
  runScript([&](Driver& d) {
    WindowDriver empty = startWindow(d, dialogs::makeBugReport, "BugReport");
    // No answer is queued here, since a window without typed text should close unasked.
    closeWith(d, empty, "?Close");

    WindowDriver w = startWindow(d, dialogs::makeBugReport, "BugReport");
    w.type("?ReportText", "Half a sentence");
    // Each answer is queued just before the step that brings up the question, which ties it to
    // that way of closing: the button, Esc, then the close box.
    host.expectMessage("Close without sending the bug report?", ui::BUTTON::No);
    w.press("?Close");
    host.expectMessage("Close without sending the bug report?", ui::BUTTON::No);
    w.key("", ui::Key::Esc);
    d.settle();
    EXPECT_TRUE(w.isOpen());
    EXPECT_EQ(w.text("?ReportText"), "Half a sentence");
    host.expectMessage("Close without sending the bug report?", ui::BUTTON::Yes);
    w.close();
    d.waitClosed(w);
  });
  // Nothing may be left in the queue, which shows that the question came all three times.
  EXPECT_FALSE(host.pending());
}

TEST_F(BugReports, FailedSendKeepsTheReport) {
  files::EMAIL.HOST = "127.0.0.1:1";  // nothing listens there
  ScriptedHost host;
  host.expectMessage("The bug report was not sent.", ui::BUTTON::Ok);
  host.expectMessage("Close without sending the bug report?", ui::BUTTON::Yes);
  runScript([&](Driver& d) {
    WindowDriver w = startWindow(d, dialogs::makeBugReport, "BugReport");
    w.type("?ReportText", "Keep me.");
    w.press("?Send");
    d.settle();
    EXPECT_TRUE(w.isOpen());
    EXPECT_EQ(w.text("?ReportText"), "Keep me.");
    closeWith(d, w, "?Close");
  });
  EXPECT_FALSE(host.pending());
  EXPECT_EQ(variable("MAIL"), "Error");
  // The wording depends on how the connection failed, so the test asks only that it is no longer
  // "None".
  EXPECT_NE(variable("MAILERROR"), "None");
  dialogs::registerWindows();
  EXPECT_TRUE(scheduler::CommandAvailable(scheduler::Command::BugReport));
}

}  // namespace
