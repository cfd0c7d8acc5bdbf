// Forwarding a reminder by e-mail: the window driven as a user would (offscreen), mail sent to a
// mail server on loopback (python3-aiosmtpd) and read back with Python's mail parser, the MAPI way
// through the real mail sender program and a recording sendmail, and the reminder windows' E-mail
// button with two reminders open.
#include "dialogs/generate_email.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "datalib/files.h"
#include "datalib/globals.h"
#include "datalib/records.h"
#include "platform/libs/mapi/tests/recording_sendmail.h"
#include "platform/libs/smtp/tests/smtp_sink.h"
#include "platform/rt/ini.h"
#include "platform/ui/testing/scripted_host.h"
#include "dialogs/tests/window_tests.h"
#include "scheduler/reminder.h"
#include "scheduler/tests/data_fixture.h"

namespace ov::dialogs {
namespace {

namespace fs = std::filesystem;
using scheduler::ReminderText;
using smtp::testing::SmtpSink;
using smtp::testing::StoredMail;

// The sink is started with this pair, and the log-on test puts the same pair into the e-mail
// settings. That test also searches the log for a fragment of the password, so a new password here
// needs a new fragment there; with the old one the search would find nothing and prove nothing.
constexpr const char* kUser = "mailer";
constexpr const char* kPassword = "pa55 w0rd";

// One mail server serves the whole suite, because starting it is part of the suite's set-up and
// not of each test's. Each test gets fresh data from the base class, its own mail settings and a
// mark in the sink's mail, so that it reads back what arrived since it began.
class ForwardReminder : public scheduler::testing::DataFixture {
 protected:
  // mkdtemp writes the chosen name over the X characters, so the template has to be a writable
  // array and not a pointer to a literal.
  static void SetUpTestSuite() {
    char tmpl[] = "/tmp/ov-genmail-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    s_dir = tmpl;
    s_sink = new SmtpSink(s_dir / "mail", kUser, kPassword);
    ASSERT_GT(s_sink->port(), 0) << "the loopback mail server did not start";
  }
  // The server is stopped before its folder is removed. Deleting a null pointer is allowed, so
  // this also holds when set-up stopped before the server was made. The error code overload keeps
  // a failed removal from throwing out of the teardown.
  static void TearDownTestSuite() {
    delete s_sink;
    s_sink = nullptr;
    std::error_code ec;
    fs::remove_all(s_dir, ec);
  }

  // The base class comes first, then the settings are written again for each test, since several
  // tests change the host or the sender name. The MAPI switch and the log-on name and password are
  // not set here: a test that wants them sets them itself.
  void SetUp() override {
    DataFixture::SetUp();
    ui::test::application();
    files::EMAIL.HOST = s_sink->address();
    files::EMAIL.SENDER = "sender@example.com";
    files::EMAIL.SENDERNAME = "Orvane Sender";
    files::EMAIL.ORGANIZATION = "Acme";
    m_before = s_sink->count();
  }
  // A test that failed half-way may leave windows open. They are closed, and the events this
  // causes are worked off, while the data of the base class is still there.
  void TearDown() override {
    ui::closeAllWindows();
    ui::processEvents();
    DataFixture::TearDown();
  }

  // Returns the mail from the mark onwards, so a test may ask for element 0 although earlier tests
  // have filled the same sink. A test that runs several cases moves the mark before each of them.
  std::vector<StoredMail> sent() const { return s_sink->messages(m_before); }

  // "OVMSG.INI" as it lies in the configuration folder.
  fs::path rememberIni() const { return dir() / "config" / "orvane" / "OVMSG.INI"; }
  // The default stands in for a missing key, so a failed comparison shows whether nothing was
  // written or something else was.
  std::string remembered(const char* key) const {
    return rt::GETINI("Email", key, "<none>", rememberIni().string());
  }

  std::vector<files::MessageRec> storedMessages() {
    return storedRecords(files::Access_MESSAGES, files::M_KeyEmailID, files::M_);
  }

  static inline fs::path s_dir;
  // A plain pointer, since its life runs from the suite's set-up to its teardown and not with any
  // one fixture object.
  static inline SmtpSink* s_sink = nullptr;
  // The number of mails in the sink when the test, or the current case of a table, began.
  size_t m_before = 0;
};

TEST_F(ForwardReminder, FormSendsTheReminderAndOffersTheRecipientAgain) {
  ScriptedHost prompts;
  // The answer is queued before the script starts, because the message comes up while OK is still
  // being handled. That nothing is pending afterwards shows that it did come up.
  prompts.expectMessage("Message sent.", ui::BUTTON::Ok);
  ui::test::runScript([&](Driver& d) {
    // The call is queued and not made directly, which leaves the script free to wait for the
    // window and work in it.
    d.later([] { GenerateEmail({"Dentist at 3", "Bring the forms.\nAsk about the bill.", "", false}); });
    WindowDriver form = d.waitWindow("GenerateEmail");
    EXPECT_EQ(form.title(), "Email Message");
    EXPECT_EQ(form.text("?ML:Title"), "Dentist at 3");
    EXPECT_EQ(form.text("?ML:Message"), "Bring the forms.\nAsk about the bill.");
    EXPECT_EQ(form.text("?Recipient"), "") << "nothing remembered yet";
    EXPECT_EQ(form.tip("?Recipient"), "Email address");
    form.type("?Recipient", "ann@example.com; bob@example.com");
    // Names and addresses are paired by position in their two semicolon lists: the first name goes
    // with the first address, the second with the second. The To line checked below shows both
    // pairs.
    form.type("?RecipientName", "Ann Lee; Bob");
    // The title is changed in the window, so the subject tells whether the edited text goes out or
    // the one the window was opened with.
    form.type("?ML:Title", "Dentist at 3 (moved)");
    closeWith(d, form, "OK");
  });
  EXPECT_FALSE(prompts.pending());

  const std::vector<StoredMail> mail = sent();
  ASSERT_EQ(mail.size(), 1u);
  EXPECT_EQ(mail[0].mailFrom, "sender@example.com");
  // These are the recipients named to the server in the SMTP conversation. They are checked apart
  // from the To header, because a mail can show one list there and be delivered to another.
  EXPECT_EQ(mail[0].recipients, (std::vector<std::string>{"ann@example.com", "bob@example.com"}));
  EXPECT_EQ(mail[0].login, "") << "no log-on is configured";
  EXPECT_EQ(mail[0]["from"], "Orvane Sender <sender@example.com>");
  EXPECT_EQ(mail[0]["to"], "Ann Lee <ann@example.com>, Bob <bob@example.com>");
  EXPECT_EQ(mail[0]["subject"], "Dentist at 3 (moved)");
  EXPECT_EQ(mail[0]["organization"], "Acme");
  EXPECT_EQ(mail[0]["mailer"], "Orvane");
  // Each line is looked for on its own, so the check doesn't depend on how the break between the
  // two is written.
  EXPECT_NE(mail[0]["body"].find("Bring the forms."), std::string::npos) << mail[0]["body"];
  EXPECT_NE(mail[0]["body"].find("Ask about the bill."), std::string::npos) << mail[0]["body"];
  EXPECT_TRUE(fs::exists(dir() / "inmail.log")) << "the conversation is logged in the current folder";

  // Both lists are remembered as typed, semicolons included, which is why the next window can
  // offer them unchanged.
  EXPECT_EQ(remembered("Recipient"), "ann@example.com; bob@example.com");
  EXPECT_EQ(remembered("RecipientName"), "Ann Lee; Bob");

  // Another reminder: the recipient is offered again. Cancel sends and remembers nothing.
  ScriptedHost again;
  ui::test::runScript([&](Driver& d) {
    d.later([] { GenerateEmail({"Pay the rent", "Today", "", false}); });
    WindowDriver form = d.waitWindow("GenerateEmail");
    EXPECT_EQ(form.text("?Recipient"), "ann@example.com; bob@example.com");
    EXPECT_EQ(form.text("?RecipientName"), "Ann Lee; Bob");
    EXPECT_EQ(form.text("?ML:Title"), "Pay the rent");
    form.type("?Recipient", "carol@example.com");
    closeWith(d, form, "Cancel");
  });
  // The mark has not moved since the test began, so the one mail is still the first reminder's and
  // Cancel has added none.
  EXPECT_EQ(sent().size(), 1u);
  EXPECT_EQ(remembered("Recipient"), "ann@example.com; bob@example.com");
}

// A reminder past the window's old rooms (a title of 136 characters, a text of 4,244 bytes with
// letters beyond ASCII) is shown and sent whole, and only then is it "Message sent.".
TEST_F(ForwardReminder, LongTitleAndTextGoOutWhole) {
  std::string title;
  while (title.size() < 130) title += "Quarterly review ";
  // Eight rounds of the 17-byte phrase give 136 bytes, which are cut to 130. Up to there the title
  // is plain ASCII, so cutting by bytes cannot split a character; the letters beyond ASCII are
  // added after the cut.
  title = title.substr(0, 130) + " – Köln";  // 136 characters, 139 bytes
  std::string text;
  // The loop runs until the text has at least 4,200 bytes, so the closing line added after it
  // begins beyond byte 4,096. A text cut at that size would lose this line.
  for (int line = 1; text.size() < 4200; ++line) text += "Line " + std::to_string(line) + ": Grüße, alles klar.\n";
  text += "The end, past the old 4,096.\n";
  ASSERT_GT(text.size(), 4096u);
  ScriptedHost prompts;
  prompts.expectMessage("Message sent.", ui::BUTTON::Ok);
  ui::test::runScript([&](Driver& d) {
    d.later([&] { GenerateEmail({title, text, "", false}); });
    WindowDriver form = d.waitWindow("GenerateEmail");
    EXPECT_EQ(form.text("?ML:Title"), title);
    EXPECT_EQ(form.text("?ML:Message"), text);
    form.type("?Recipient", "ann@example.com");
    closeWith(d, form, "OK");
  });
  EXPECT_FALSE(prompts.pending());
  const std::vector<StoredMail> mail = sent();
  ASSERT_EQ(mail.size(), 1u);
  EXPECT_EQ(mail[0]["subject"], title);
  std::string body = text, escaped;
  // The sink's reader shows line ends as visible escapes, so each line feed of the text is
  // expected as the four characters \r\n. The short bodies in the other tests come back with the
  // two characters \n instead.
  for (char c : body) escaped += c == '\n' ? std::string("\\r\\n") : std::string(1, c);
  EXPECT_EQ(mail[0]["body"], escaped);
}

// The MAPI way stores the message first: a subject past what a stored message holds is refused
// at OK with the sizes, the window stays open with the text, and nothing is stored or sent.
TEST_F(ForwardReminder, MapiWayRefusesWhatAStoredMessageCannotHold) {
  files::EMAIL.USEMAPI = 1;
  std::vector<std::string> started;
  // Command lines are recorded here instead of being run, and 0 reports a successful start. The
  // list must stay empty: the refusal has to come before the sender is started. The lambda refers
  // to a local of this test, so it must not be called after the test ends.
  scheduler::services().runNoWait = [&](std::string_view line) {
    started.emplace_back(line);
    return 0;
  };
  // 300 characters against the 255 a stored message holds; the expected text names both sizes.
  const std::string title(300, 't');
  ScriptedHost prompts;
  prompts.expectMessage(
      "The subject has 300 characters; a stored message holds 255.\nThe mail sender sends stored messages only: "
      "shorten the text, or send by SMTP (Options, E-mail tab).",
      ui::BUTTON::Ok);
  ui::test::runScript([&](Driver& d) {
    d.later([&] { GenerateEmail({title, "Body", "", false}); });
    WindowDriver form = d.waitWindow("GenerateEmail");
    form.type("?Recipient", "ann@example.com");
    form.press("OK");
    // The window is meant to stay open, so there is no closing to wait for. Settling lets the
    // press be handled before the checks look at its result.
    d.settle();
    EXPECT_FALSE(prompts.pending()) << "the refusal is shown";
    EXPECT_EQ(form.text("?ML:Title"), title) << "the window stays open with the whole title";
    closeWith(d, form, "Cancel");
  });
  EXPECT_FALSE(prompts.pending());
  EXPECT_TRUE(storedMessages().empty());
  EXPECT_TRUE(started.empty());
}

// Goes past the window and calls the sending function directly, one call for each row. A row gives
// the sender name, recipient name and title, then the headers and the remembered name they must
// lead to.
TEST_F(ForwardReminder, HeadersFromTheSettingsAndTheReminder) {
  struct Case {
    const char* name;
    const char* senderName;
    const char* recipientName;
    const char* title;
    const char* from;
    const char* to;
    const char* nameAfter;  // what the window then remembers as the name
    const char* subject;
  };
  // The last row has quotation marks in the sender name. The raw From line must then carry the
  // name in quotes with the inner marks escaped, while the parsed name, compared below, must be
  // the plain setting again.
  const Case kCases[] = {
      {"named sender, named recipient", "Orvane Sender", "Ann Lee", "Lunch", "Orvane Sender <sender@example.com>",
       "Ann Lee <ann@example.com>", "Ann Lee", "Lunch"},
      {"no title gives the stock subject", "Orvane Sender", "Ann Lee", "", "Orvane Sender <sender@example.com>",
       "Ann Lee <ann@example.com>", "Ann Lee", "Forwarded Message"},
      {"no recipient name: the address stands for it", "Orvane Sender", "", "Lunch",
       "Orvane Sender <sender@example.com>", "ann@example.com", "ann@example.com", "Lunch"},
      {"no sender name: the From line is the address", "", "Ann Lee", "Lunch", "sender@example.com",
       "Ann Lee <ann@example.com>", "Ann Lee", "Lunch"},
      {"quotes in the sender name", "Pat \"PJ\" O'Neil", "Ann Lee", "Lunch",
       "\"Pat \\\"PJ\\\" O'Neil\" <sender@example.com>", "Ann Lee <ann@example.com>", "Ann Lee", "Lunch"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The mark and the recorded messages start afresh for each row; otherwise the counts of one
    // mail and one message would fail from the second row on.
    m_before = s_sink->count();
    host.messages.clear();
    files::EMAIL.SENDERNAME = c.senderName;
    // The function writes to this argument: a blank name comes back as the address. It therefore
    // needs a variable of its own and not the table's text.
    std::string name = c.recipientName;
    EXPECT_EQ(ForwardMessageByEmail("ann@example.com", name, c.title, "See you there"), 0);
    EXPECT_EQ(name, c.nameAfter);
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].text, "Message sent.");
    EXPECT_EQ(host.messages[0].title, "Status");
    const std::vector<StoredMail> mail = sent();
    ASSERT_EQ(mail.size(), 1u);
    EXPECT_EQ(mail[0].mailFrom, "sender@example.com");
    EXPECT_EQ(mail[0]["from"], c.from);
    // The name as the mail parser reads it, without quotes or escapes, must equal the setting, and
    // the parser must have found no defects in the header.
    EXPECT_EQ(mail[0]["from-name"], c.senderName);
    EXPECT_EQ(mail[0]["from-defects"], "");
    // A name equal to the address is written as the bare address.
    EXPECT_EQ(mail[0]["to"], c.to);
    EXPECT_EQ(mail[0]["subject"], c.subject);
    // The text handed in has no line end, but the mail read back ends with one, shown as backslash
    // and n.
    EXPECT_EQ(mail[0]["body"], "See you there\\n");
  }
}

TEST_F(ForwardReminder, RefusedOrAbsentServerIsNeverReportedAsSent) {
  struct Case {
    const char* name;
    const char* host;  // blank: the sink
    const char* recipient;
    const char* error;
  };
  // The rows fail at different points: the server answers but rejects the recipient, no connection
  // is made, or there is no recipient to send to. Each error is a part of the message, since the
  // lines about sender and host follow it.
  const Case kCases[] = {
      {"recipient refused", "", "refused@example.com",
       "Error:\nMail Server Error:\n550 5.1.1 <refused@example.com>: Recipient address rejected"},
      {"nothing listens", "127.0.0.1:1", "ann@example.com", "Error:\nFailed to connect. Mail Server not found!"},
      {"no recipient at all", "", "", "Error:\nNo recipiens specified"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    m_before = s_sink->count();
    host.messages.clear();
    // Set anew in each row, because the row before may have put another host here.
    files::EMAIL.HOST = *c.host ? c.host : s_sink->address();
    std::string name;
    EXPECT_NE(ForwardMessageByEmail(c.recipient, name, "Lunch", "x"), 0);
    ASSERT_EQ(host.messages.size(), 1u);
    const std::string& text = host.messages[0].text;
    EXPECT_EQ(host.messages[0].title, "Status");
    // Searching backwards from position 0 can match at the very start and nowhere else, so this
    // tests the beginning of the text.
    EXPECT_EQ(text.rfind("Message was not sent.\n\n", 0), 0u) << text;
    EXPECT_NE(text.find(c.error), std::string::npos) << text;
    // The report names the sender and the host that was tried, so the host is taken from the
    // settings of this row.
    EXPECT_NE(text.find("\n\nSender: sender@example.com\nHost: " + files::EMAIL.HOST.str()), std::string::npos) << text;
    EXPECT_TRUE(sent().empty());
  }
}

// Logs on once with the right password and once with a wrong one, then looks for both in what a
// user can see: the second message and the log.
TEST_F(ForwardReminder, LogsOnWithoutEverShowingThePassword) {
  files::EMAIL.HOST = "smtp://" + s_sink->address();  // the sink offers no STARTTLS: a clear log-on chosen
  files::EMAIL.SMTPNAME = kUser;
  files::EMAIL.SMTPPASSWORD = kPassword;
  std::string name;
  EXPECT_EQ(ForwardMessageByEmail("ann@example.com", name, "Lunch", "x"), 0);
  const std::vector<StoredMail> mail = sent();
  ASSERT_EQ(mail.size(), 1u);
  EXPECT_EQ(mail[0].login, kUser);

  files::EMAIL.SMTPPASSWORD = "wr0ng-s3cret";
  // The message of the first, successful mail is dropped, so that element 0 is the refusal.
  host.messages.clear();
  EXPECT_EQ(ForwardMessageByEmail("ann@example.com", name, "Lunch", "x"), 9);
  ASSERT_EQ(host.messages.size(), 1u);
  const std::string& text = host.messages[0].text;
  EXPECT_NE(text.find("Mail Server Error:\nThe server refused the user name or password. 535"), std::string::npos) << text;
  EXPECT_EQ(text.find("s3cret"), std::string::npos) << text;
  const std::string log = smtp::testing::readWholeFile(dir() / "inmail.log");
  // An empty log would pass the two searches below without proving anything, so it is ruled out
  // first. The searches use fragments of the passwords, which also finds one that is written in
  // part.
  EXPECT_FALSE(log.empty());
  EXPECT_EQ(log.find("pa55"), std::string::npos);
  EXPECT_EQ(log.find("s3cret"), std::string::npos);
  // Still the mail of the first log-on; the refused one has delivered nothing.
  EXPECT_EQ(sent().size(), 1u);
}

TEST_F(ForwardReminder, MapiWayStoresTheMessageAndHandsItToTheSender) {
  // Set up before the window opens, so that it is in place when OK starts the sender. The start
  // hook is not replaced in this test: the real sender program runs.
  mapi::testing::RecordingSendmail sendmail;
  files::EMAIL.USEMAPI = 1;
  files::EMAIL.HOST.clear();  // not needed on this way
  // Another message's fields left in the shared buffer must not travel with the reminder.
  files::M_.CC = "stale@example.com";
  files::M_.Attachment = "/etc/passwd";

  ScriptedHost prompts;
  ui::test::runScript([&](Driver& d) {
    d.later([] { GenerateEmail({"Dentist at 3", "Bring the forms.", "", false}); });
    WindowDriver form = d.waitWindow("GenerateEmail");
    form.type("?Recipient", "ann@example.com");
    form.type("?RecipientName", "Ann Lee");
    closeWith(d, form, "OK");
  });
  EXPECT_FALSE(prompts.pending());
  EXPECT_EQ(files::M_.CC.str(), "stale@example.com") << "the caller's buffer is given back";

  // Read back from the message file, not from the shared buffer, which by now holds the earlier
  // fields again.
  const std::vector<files::MessageRec> stored = storedMessages();
  ASSERT_EQ(stored.size(), 1u);
  const files::MessageRec& m = stored[0];
  // The sender program is given this number on its command line to find the message, so a stored
  // message needs one.
  EXPECT_GT(m.EmailID, 0);
  EXPECT_EQ(m.Subject.str(), "Dentist at 3");
  EXPECT_EQ(m.EmailTo.str(), "ann@example.com");
  EXPECT_EQ(m.EmailToName.str(), "Ann Lee");
  EXPECT_EQ(m.Message, "Bring the forms.");
  EXPECT_EQ(m.MailType.str(), "Email");
  EXPECT_TRUE(m.CC.isBlank());
  EXPECT_TRUE(m.Attachment.isBlank());
  EXPECT_EQ(remembered("Recipient"), "ann@example.com");

  // The sender program was not waited for: it hands the message to sendmail and stamps it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline &&
         (sendmail.runs() < 1 || storedMessages().at(0).LastDateSent == 0))
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // Stops the test here when no run was recorded in time, since the next line reads the first
  // recorded message. Runs are numbered from 1.
  ASSERT_EQ(sendmail.runs(), 1);
  const std::string message = sendmail.message(1);
  EXPECT_EQ(mapi::testing::header(message, "Subject"), "Dentist at 3");
  EXPECT_EQ(mapi::testing::addresses(mapi::testing::header(message, "To")),
            std::vector<std::string>{"ann@example.com"});
  EXPECT_EQ(mapi::testing::header(message, "Cc"), "");
  EXPECT_NE(message.find("Bring the forms."), std::string::npos) << message;
  EXPECT_NE(storedMessages().at(0).LastDateSent, 0);
  EXPECT_TRUE(sent().empty()) << "nothing went by SMTP";
}

// Calls the MAPI way directly with a start hook that fails. The call still returns 0: the failure
// reaches the user as a message, and the stored message stays in the file.
TEST_F(ForwardReminder, SenderThatCannotStartIsReportedAndTheMessageKept) {
  files::EMAIL.USEMAPI = 1;
  std::vector<std::string> started;
  scheduler::services().runNoWait = [&](std::string_view line) {
    started.emplace_back(line);
    // The value comes back in the reported text as "(error 2)".
    return 2;  // the program file is not there
  };
  EXPECT_EQ(ForwardMessageByMapi("ann@example.com", "Ann", "Lunch", "x"), 0);
  const std::vector<files::MessageRec> stored = storedMessages();
  ASSERT_EQ(stored.size(), 1u);
  // The command is the program name followed by the number of the stored message. Comparing the
  // whole list also shows that the start was tried once.
  EXPECT_EQ(started, std::vector<std::string>{"TESSEL.EXE " + std::to_string(stored[0].EmailID)});
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0].title, "Status");
  EXPECT_EQ(host.messages[0].text, "Message was not sent.\n\nError:\nCould not start TESSEL.EXE " +
                                       std::to_string(stored[0].EmailID) + " (error 2)\n\nThe message is kept as message " +
                                       std::to_string(stored[0].EmailID) + ".");
}

TEST_F(ForwardReminder, EachReminderWindowForwardsItsOwnReminder) {
  ScriptedHost prompts;
  prompts.expectMessage("Message sent.", ui::BUTTON::Ok);
  ui::test::runScript([&](Driver& d) {
    // Without the window installed the button cannot be pressed.
    d.gui([] { scheduler::ShowMessageThread({"Unwired", "x", "", false}); });
    WindowDriver unwired = d.waitWindow("ShowMessageNormal");
    EXPECT_FALSE(unwired.enabled("?Email"));
    closeWith(d, unwired, "?Close");

    d.gui([] {
      // Installed before the window is opened in the same step, so this reminder already has a
      // button that works.
      scheduler::services().generateEmail = [](const ReminderText& r) { GenerateEmail(r); };
      scheduler::ShowMessageThread({"Water the plants", "The ferns too", "", false});
    });
    WindowDriver first = d.waitWindow("ShowMessageNormal");
    // The last field of the reminder chooses the window: true brings up the modal one waited for
    // below, false the normal one.
    d.gui([] { scheduler::ShowMessageThread({"Call the garage", "Ask about the brakes", "", true}); });
    WindowDriver second = d.waitWindow("ShowModalMessage");
    EXPECT_TRUE(first.enabled("?Email"));
    EXPECT_EQ(first.tip("?Email"), "Send this as an email message");

    // The text as edited in the window is what goes out; the window keeps its reminder.
    first.type("?Message", "The ferns too, and the cactus");
    first.press("?Email");
    WindowDriver form = d.waitWindow("GenerateEmail");
    EXPECT_EQ(form.text("?ML:Title"), "Water the plants");
    EXPECT_EQ(form.text("?ML:Message"), "The ferns too, and the cactus");

    // The second reminder forwards at the same time, with its own reminder.
    second.press("?Email");
    WindowDriver other = d.waitWindow("GenerateEmail");
    // Both forms have the same name, so the handles must differ before anything is read. Otherwise
    // the checks below could be looking at the first form twice.
    ASSERT_NE(other.handle(), form.handle());
    EXPECT_EQ(other.text("?ML:Title"), "Call the garage");
    EXPECT_EQ(other.text("?ML:Message"), "Ask about the brakes");
    // The first form must have kept its own title while the second was opened over it; a buffer
    // shared by the two would show here.
    EXPECT_EQ(form.text("?ML:Title"), "Water the plants");
    closeWith(d, other, "Cancel");

    form.type("?Recipient", "ann@example.com");
    closeWith(d, form, "OK");
    EXPECT_TRUE(first.isOpen()) << "forwarding leaves the reminder open";
    EXPECT_EQ(first.title(), "Water the plants");
    EXPECT_EQ(second.text("?Message"), "Ask about the brakes");
    first.press("?Close");
    second.press("?Close");
    d.waitClosed(first);
    d.waitClosed(second);
  });
  EXPECT_FALSE(prompts.pending());
  const std::vector<StoredMail> mail = sent();
  // Two forms were open, but one was cancelled, so a single mail is expected.
  ASSERT_EQ(mail.size(), 1u);
  EXPECT_EQ(mail[0]["subject"], "Water the plants");
  EXPECT_EQ(mail[0]["body"], "The ferns too, and the cactus\\n");
  EXPECT_EQ(mail[0].recipients, std::vector<std::string>{"ann@example.com"});
}

}  // namespace
}  // namespace ov::dialogs
