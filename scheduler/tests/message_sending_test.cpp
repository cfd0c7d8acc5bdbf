// Sending stored messages: SMTP to a mail server on loopback (python3-aiosmtpd), read back with
// Python's mail parser; mail scripts; the MAPI sender program; the task command and script step.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <clocale>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>

#include "datalib/files.h"
#include "datalib/script_exchange.h"
#include "platform/libs/smtp/mime.h"
#include "platform/libs/smtp/tests/smtp_sink.h"
#include "platform/rt/ini.h"
#include "platform/rt/testing/tls_fixture.h"
#include "platform/ui/testing/driver.h"
#include "scheduler/message_sending.h"
#include "scheduler/news_post.h"
#include "scheduler/program_runner.h"
#include "scheduler/smtp_mail.h"
#include "scheduler/tests/pass_window.h"
#include "scheduler/tests/script_fixture.h"

namespace ov::scheduler {
namespace {

namespace fs = std::filesystem;
using smtp::testing::SmtpSink;
using smtp::testing::StoredMail;

class SendMessage : public testing::ScriptFixture {
 protected:
  // Runs once for the suite. The log-on tests must give the same user name and password as the
  // sink is started with here.
  static void SetUpTestSuite() {
    char tmpl[] = "/tmp/ov-mail-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    s_dir = tmpl;
    s_sink = new SmtpSink(s_dir / "mail", "mailer", "pa55 w0rd");
    ASSERT_GT(s_sink->port(), 0) << "the loopback mail server did not start";
  }
  // The sink goes first because it keeps its mail under s_dir. Removal takes an error code so that
  // a leftover file cannot throw out of the teardown.
  static void TearDownTestSuite() {
    delete s_sink;
    s_sink = nullptr;
    std::error_code ec;
    fs::remove_all(s_dir, ec);
  }

  // The base fixture is set up before the mail settings are filled in. These are globals that
  // tests overwrite, clearing the host for instance, so they are written afresh for each test. The
  // count is taken last, as the mark for sent().
  void SetUp() override {
    ScriptFixture::SetUp();
    files::EMAIL.HOST = s_sink->address();
    files::EMAIL.SENDER = "sender@example.com";
    files::EMAIL.SENDERNAME = "Orvane Sender";
    files::EMAIL.ORGANIZATION = "Acme";
    files::PRODUCTNAME = "Orvane 2003";
    m_before = s_sink->count();
  }

  // The mail that arrived after the mark in m_before. In a loop that resets the mark, index 0 is
  // therefore the mail of the current case.
  std::vector<StoredMail> sent() const { return s_sink->messages(m_before); }

  // Stores `m` as message `id`.
  void addMessage(int32_t id, files::MessageRec m) {
    // M_ is the one record buffer that MESSAGES.add() writes from. The ID is set after the move,
    // so it replaces whatever `m` carried. `m` comes by value, which lets a test change its own
    // record and store it again under another ID.
    ASSERT_EQ(files::Access_MESSAGES.Open(), rt::Err::None);
    files::M_ = std::move(m);
    files::M_.EmailID = id;
    ASSERT_EQ(files::MESSAGES.add(), rt::Err::None);
    (void)files::Access_MESSAGES.Close();
  }

  // Reads the message back by its ID key, using the same shared buffer as addMessage. A message
  // that is not found gives a default record, not a failure. EXPECT is used since ASSERT cannot
  // leave a function that returns a value.
  files::MessageRec storedMessage(int32_t id) {
    files::MessageRec out;
    EXPECT_EQ(files::Access_MESSAGES.Open(), rt::Err::None);
    files::M_.EmailID = id;
    if (files::MESSAGES.get(files::M_KeyEmailID) == rt::Err::None) out = files::M_;
    (void)files::Access_MESSAGES.Close();
    return out;
  }

  // A plain text e-mail without an ID, which addMessage supplies. Tests for scripts, merges,
  // mailings and news change MailType afterwards.
  static files::MessageRec message(std::string_view to, std::string_view subject, std::string_view body) {
    files::MessageRec m;
    m.MailType = "E-mail";
    m.MailFormat = "Text";
    m.EmailTo = to;
    m.Subject = subject;
    m.Message = std::string(body);
    return m;
  }

  // The stream is a temporary, so it is flushed and closed at the end of its statement, before the
  // caller can send the file. Binary mode writes line ends and control bytes just as given.
  fs::path file(const std::string& name, const std::string& content) {
    const fs::path p = dir() / name;
    std::ofstream(p, std::ios::binary) << content;
    return p;
  }

  static inline fs::path s_dir;
  static inline SmtpSink* s_sink = nullptr;
  // Number of mails the shared sink held when the test, or the current case of a loop, began.
  size_t m_before = 0;
};

TEST_F(SendMessage, SentMessageCarriesItsFieldsAndIsStamped) {
  // The value comes first and the variable's name second.
  SetVariable("Ann", "WHO");
  files::MessageRec m = message("ann@example.com, bob@example.com", "Report for [WHO] – Ärger", "Hello [WHO]");
  m.EmailToName = "Ann Lee;Bob";
  m.CC = "carol@example.com";
  m.BCC = "dave@example.com";
  addMessage(7, m);

  EXPECT_EQ(SendMessageRecord(7, 0, 1), 0);
  const std::vector<StoredMail> mail = sent();
  ASSERT_EQ(mail.size(), 1u);
  EXPECT_EQ(mail[0].mailFrom, "sender@example.com");
  // The envelope lists To, then Cc, then Bcc. The Bcc address may appear here and nowhere in the
  // message itself, which the two checks on the header and the raw text below hold to.
  EXPECT_EQ(mail[0].recipients, (std::vector<std::string>{"ann@example.com", "bob@example.com", "carol@example.com",
                                                          "dave@example.com"}));
  EXPECT_EQ(mail[0]["from"], "Orvane Sender <sender@example.com>");
  EXPECT_EQ(mail[0]["to"], "Ann Lee <ann@example.com>, Bob <bob@example.com>");
  EXPECT_EQ(mail[0]["cc"], "carol@example.com");
  EXPECT_EQ(mail[0]["bcc-header"], "no");
  EXPECT_EQ(mail[0].raw.find("dave@"), std::string::npos);
  EXPECT_EQ(mail[0]["subject"], "Report for Ann – Ärger");
  EXPECT_EQ(mail[0]["organization"], "Acme");
  EXPECT_EQ(mail[0]["mailer"], "Orvane 2003");
  // The sink gives a line break in the body as a backslash and an n, hence the doubled backslash
  // here and in the other body checks.
  EXPECT_EQ(mail[0]["body"], "Hello Ann\\n");

  EXPECT_EQ(var("Mail"), "Sent");
  EXPECT_EQ(var("MailError"), "None");
  EXPECT_EQ(var("EmailHost"), s_sink->address());
  EXPECT_EQ(var("EmailSenderName"), "Orvane Sender");
  EXPECT_EQ(var("EmailReturnPath"), "sender@example.com");
  // The log line names the To addresses alone, even though the Cc and Bcc addressees got the mail
  // as well.
  EXPECT_EQ(logWith("E-mail"), std::vector<std::string>{"E-mail|Sent ann@example.com, bob@example.com"});
  EXPECT_EQ(storedMessage(7).LastDateSent, rt::TODAY());
  // A finished send must leave its global state blank. The next test relies on this to see when
  // the mail has gone out.
  EXPECT_TRUE(EmailState.isBlank());
}

// Reschedule All, run in slices by its window, begins its pass while the message goes out, and is
// left before its end, which undoes it: the message's sent date is no part of that change.
TEST_F(SendMessage, TheSentDateIsStoredApartFromAPassBegunWhileTheMailWentOut) {
  (void)ui::test::application();  // the mail goes out beside the window; the pass's slices run meanwhile
  addMessage(8, message("ann@example.com", "Figures", "Attached"));
  testing::ReschedulePassWindow pass;
  bool heldWhileSending = false;
  // The window is closed once the mail has gone out (the send's state cleared), at its next event.
  std::function<void()> leaveOnceSent = [&] {
    // While the send's state is still set, the function queues itself again behind the other
    // pending events, so the event loop stays free for the send. It captures itself by reference
    // and must therefore outlive its queued calls.
    if (EmailState.isBlank())
      pass.leave();
    else
      QMetaObject::invokeMethod(&pass, leaveOnceSent, Qt::QueuedConnection);
  };
  // Queued, not called, so that it runs from the event loop while SendMessageRecord below is
  // waiting for the mail to go out. Called directly it would run before the send and find the
  // state blank.
  QMetaObject::invokeMethod(
      &pass,
      [&] {
        // The pass's first slice, while the mail goes out.
        heldWhileSending = pass.begin(rt::TODAY() + 5, 3600001) && !EmailState.isBlank();
        // The first try at leaving is queued only after the pass has begun, so the pass cannot be
        // left before it holds its change.
        QMetaObject::invokeMethod(&pass, leaveOnceSent, Qt::QueuedConnection);
      },
      Qt::QueuedConnection);
  EXPECT_EQ(SendMessageRecord(8, 0, 1), 0);
  pass.leave();  // the stamp was stored while the pass held its transaction
  // Shows that the pass really began during the send. Without that overlap the check of the stamp
  // below would pass and prove nothing.
  ASSERT_TRUE(heldWhileSending);
  EXPECT_EQ(sent().size(), 1u);
  // Read after the pass has been left: a date written as part of the pass's change would be undone
  // by now and read 0.
  EXPECT_EQ(storedMessage(8).LastDateSent, rt::TODAY());
}

// A To field of "N/A" counts as blank, and the log then names the Cc or Bcc addressee instead.
// With no addressee at all the result is 15 and the date stays 0.
TEST_F(SendMessage, CcOrBccAloneIsSent) {
  struct Case {
    const char* name;
    const char* to;
    const char* cc;
    const char* bcc;
    std::vector<std::string> envelope;
    const char* logged;
  };
  const Case kCases[] = {
      {"To N/A, Cc only", "N/A", "carol@example.com", "", {"carol@example.com"}, "E-mail|Sent carol@example.com"},
      {"To blank, Bcc only", "", "", "dave@example.com", {"dave@example.com"}, "E-mail|Sent dave@example.com"},
  };
  int32_t id = 20;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    files::MessageRec m = message(c.to, "Copy", "For you");
    m.CC = c.cc;
    m.BCC = c.bcc;
    addMessage(++id, m);
    m_before = s_sink->count();
    // The log is closed before its file is removed, so the next entry starts a new file and
    // logWith finds the line of this case alone.
    closeEventLog();
    fs::remove(dir() / "OV_EVENT.LOG");
    EXPECT_EQ(SendMessageRecord(id, 0, 1), 0);
    const std::vector<StoredMail> mail = sent();
    ASSERT_EQ(mail.size(), 1u);
    EXPECT_EQ(mail[0].recipients, c.envelope);
    EXPECT_EQ(logWith("E-mail"), std::vector<std::string>{c.logged});
    EXPECT_EQ(storedMessage(id).LastDateSent, rt::TODAY());
  }
  // Nobody at all: the library's "no recipients", and the message is not stamped.
  addMessage(30, message("N/A", "Nobody", "x"));
  EXPECT_EQ(SendMessageRecord(30, 0, 1), 15);
  EXPECT_EQ(var("MailError"), "No recipiens specified");
  EXPECT_EQ(storedMessage(30).LastDateSent, 0);
}

// A blank body is replaced by the subject, and by a fixed text when the subject is blank too.
// Either way the message is sent and the result is 0.
TEST_F(SendMessage, EmptyMessageSaysSo) {
  addMessage(3, message("ann@example.com", "", ""));
  addMessage(4, message("ann@example.com", "Only a subject", ""));
  EXPECT_EQ(SendMessageRecord(3, 0, 1), 0);
  EXPECT_EQ(SendMessageRecord(4, 0, 1), 0);
  const std::vector<StoredMail> mail = sent();
  ASSERT_EQ(mail.size(), 2u);
  EXPECT_EQ(mail[0]["body"], "|No message|\\n");
  EXPECT_EQ(mail[1]["body"], "Only a subject\\n");
}

TEST_F(SendMessage, WildcardAttachmentsAreAllSentAndNoted) {
  file("a1.txt", "one");
  file("a2.txt", "two");
  file("a3.txt", "three");
  file("b.dat", "other");
  files::MessageRec m = message("ann@example.com", "Files", "See attached");
  // The question mark stands for one character: a1, a2 and a3 match and b.dat does not.
  m.Attachment = "a?.txt";
  addMessage(5, m);
  m.Attachment = "nomatch*.zip";
  // The subject starts the key under which the missing file is noted in DEBUG.INI, so the lookup
  // below asks for "No files" and the date.
  m.Subject = "No files";
  addMessage(6, m);

  EXPECT_EQ(SendMessageRecord(5, 0, 1), 0);
  EXPECT_EQ(SendMessageRecord(6, 0, 1), smtp::code::CannotReadFile);  // not sent without the files it asks for
  const std::vector<StoredMail> mail = sent();
  ASSERT_EQ(mail.size(), 1u);
  std::vector<std::string> names;
  // The sink describes an attachment as name, type, size and content with bars between, so the
  // name is what stands before the first bar.
  for (const std::string& a : mail[0].attachments) names.push_back(a.substr(0, a.find('|')));
  // Sorted because the order in which a pattern finds its files is not part of what is tested. The
  // notes in the INI file are sorted for the same reason.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a1.txt", "a2.txt", "a3.txt"}));

  const std::string today = rt::FORMAT(double(rt::TODAY()), "@d17");
  std::vector<std::string> noted;
  for (int n = 1; n <= 3; ++n) noted.push_back(rt::GETINI("E-mail", "Attachment " + today + " " + std::to_string(n), "", ".\\DEBUG.INI"));
  std::sort(noted.begin(), noted.end());
  EXPECT_EQ(noted, (std::vector<std::string>{"a1.txt", "a2.txt", "a3.txt"}));
  // The notes are numbered from 1 for the day. No fourth one may exist, which shows that the
  // message refused for its missing files noted none.
  EXPECT_EQ(rt::GETINI("E-mail", "Attachment " + today + " 4", "", ".\\DEBUG.INI"), "");
  EXPECT_EQ(rt::GETINI("E-mail error", "No files " + today, "", ".\\DEBUG.INI"), "nomatch*.zip not found.");
  EXPECT_EQ(logWith("E-mail error"), std::vector<std::string>{"E-mail error|nomatch*.zip not found."});
}

// An attachment whose whole path passes 254 bytes goes out as itself, not as the file its first
// 254 bytes happen to name (a decoy lies there); an address of 240 characters reaches the server
// whole, and the log names it whole.
TEST_F(SendMessage, LongAttachmentPathAndAddressGoOutWhole) {
  const std::string folder = fs::absolute(dir()).string() + "/";
  // Leaves the decoy a name of at least 55 characters and keeps the subtraction in the next step
  // from going below zero, which would wrap to a huge size.
  ASSERT_LT(folder.size(), 200u);
  // The folder and the decoy's name together make exactly 254 bytes. With a folder of 40 bytes the
  // decoy has 214 characters, the real file 9 more, and the real path is 263 bytes long. A path
  // cut at 254 would thus name the decoy, which exists and could be read.
  const std::string decoy(254 - folder.size(), 'n');
  const std::string real = decoy + "-real.txt";
  file(decoy, "decoy");
  file(real, "the real file");
  ASSERT_GT((folder + real).size(), 254u);

  std::string address = "ann.lee@";
  while (address.size() < 228) address += std::string(50, 'd') + ".";
  // The loop adds 51 characters at a time to the first 8 and stops at 263. Cut to 228 and with the
  // 11 of the domain that makes 239, and the dot put in next brings it to 240. The labels of 50
  // letters stay under the 63 that DNS allows.
  address = address.substr(0, 228) + "example.com";
  address.insert(address.size() - 12, ".");  // no label runs into the domain's end
  ASSERT_EQ(address.size(), 240u);
  ASSERT_TRUE(smtp::isUsableAddress(address));

  files::MessageRec m = message(address, "Long path", "See the file");
  m.Attachment = real;
  addMessage(90, m);
  ASSERT_EQ(SendMessageRecord(90, 0, 1), 0) << var("MailError");
  const std::vector<StoredMail> mail = sent();
  ASSERT_EQ(mail.size(), 1u);
  EXPECT_EQ(mail[0].recipients, std::vector<std::string>{address});
  EXPECT_EQ(mail[0]["to"], address);
  ASSERT_EQ(mail[0].attachments.size(), 1u);
  // The size of 13 and the text are those of the real file; the decoy would show 5 bytes.
  EXPECT_EQ(mail[0].attachments[0], real + "|text/plain|13|the real file");
  // Collects the entry and its continuation lines without putting anything between them. The break
  // falls at the blank after "Sent", so the joined text compared below has none there.
  std::string logged;
  for (const auto& [label, text] : logLines())
    if (label == "E-mail" || label == "(continued)") logged += text;
  EXPECT_EQ(logged, "Sent" + address) << allLog();  // on lines of their own, cut nowhere else
}

// A name, an address or a file name with a zero byte in it is refused before any connection:
// sent, it would end at that byte.
TEST(EmailMessage, TextsWithAZeroByteAreRefused) {
  // Puts the zero byte in the address, then the name, then the attachment's path. The strings are
  // built with an explicit length (15 + 1 + 4 = 20 for the address) because a plain literal would
  // end at the zero.
  for (int which = 0; which < 3; ++which) {
    SCOPED_TRACE(which);
    EmailMessageClass mail;
    mail.Init();
    // Nothing is expected to listen on this port, so an attempt to connect would end in a
    // connection error and not in BadArguments.
    mail.SetServer("127.0.0.1:1");
    mail.SetFrom("me@example.com", "", true);
    mail.AddTo(which == 0 ? std::string("ann@example.com\0evil", 20) : std::string("ann@example.com"),
               which == 1 ? std::string("Ann\0", 4) : std::string("Ann"));
    if (which == 2) mail.AddAttachment(std::string("/tmp/a\0.txt", 11), smtp::kFileBody);
    EXPECT_EQ(mail.SendEmailMessage(), smtp::code::BadArguments);
    EXPECT_NE(mail.serverReply().find("zero byte"), std::string::npos) << mail.serverReply();
  }
}

// A message whose attachment is missing or cannot be read is not sent: the result, the variables
// and the event log name the file, and the log never says "Sent". Each attachment asked for
// counts, a pattern matching nothing too; a pipe is no file, refused without waiting on it; a file
// that opens but fails while it is read is refused by the mail library.
TEST_F(SendMessage, MissingOrUnreadableAttachmentIsNotSent) {
  file("here.txt", "present");
  const fs::path pipe = dir() / "pipe.dat";
  // Opening a pipe for reading normally blocks until something opens it for writing, so a sender
  // that simply tried would hang the test here.
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  struct Case {
    const char* attachment;
    const char* error;  // MailError; "" when sent
  };
  const Case kCases[] = {
      {"here.txt", ""},
      {"report.pdf", "Attachment report.pdf not found; the message was not sent"},
      {"here.txt; gone.txt", "Attachment gone.txt not found; the message was not sent"},
      {"nomatch*.zip", "Attachment nomatch*.zip not found; the message was not sent"},
      {"pipe.dat", "Attachment pipe.dat not found; the message was not sent"},  // no file to read
      {"/proc/self/mem",  // opens, but reading it fails
       "Unable to open temporary mailfile for read (cannot read /proc/self/mem)"},
  };
  int32_t id = 60;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.attachment);
    files::MessageRec m = message("ann@example.com", "Attached", "See the file");
    m.Attachment = c.attachment;
    addMessage(++id, m);
    m_before = s_sink->count();
    // The log keeps the lines of the earlier cases, so this send's own lines are those from this
    // index on.
    const size_t logged = logLines().size();
    const int32_t result = SendMessageRecord(id, 0, 1);
    std::vector<std::string> lines;  // this send's log lines, as "label|text"
    const auto all = logLines();
    for (size_t i = logged; i < all.size(); ++i) lines.push_back(all[i].first + "|" + all[i].second);
    if (*c.error == 0) {
      EXPECT_EQ(result, 0);
      ASSERT_EQ(sent().size(), 1u);
      EXPECT_EQ(sent()[0].attachments.size(), 1u);
      continue;
    }
    EXPECT_EQ(result, smtp::code::CannotReadFile);
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(var("Mail"), "Error");
    EXPECT_EQ(var("MailError"), c.error);
    // The missing file's own line first, as before; then the failure; never "Sent".
    std::vector<std::string> want;
    // Derives the log line from the expected error. The word "Attachment" and its blank take 11
    // characters, and the text up to the semicolon follows: "report.pdf not found", to which a
    // full stop is added. The file that opens but cannot be read has another wording and gets no
    // such line.
    if (const std::string e = c.error; e.starts_with("Attachment "))
      want.push_back("E-mail error|" + e.substr(11, e.find(';') - 11) + ".");
    want.push_back(std::string("Mail Error|Error:  ") + c.error);
    want.push_back("Mail Error|Could not send ann@example.com");
    EXPECT_EQ(lines, want);
    EXPECT_EQ(storedMessage(id).LastDateSent, 0);
  }
  // A task's command: the run fails with the send's result, which EmailExitCode holds too.
  EXPECT_EQ(RunTaskProgram("OVEMAIL 62", RunOptions{}), smtp::code::CannotReadFile);
  // The loop numbers its messages from 61, so the command above sends 62, the one asking for
  // report.pdf. The variable holds the result as text.
  EXPECT_EQ(var("EmailExitCode"), "2");
}

TEST_F(SendMessage, BodyFormats) {
  // The blanks before the line ends are there to be removed: the expected body has none.
  file("letter.txt", "Dear Ann,   \r\nbye  \r\n");
  file("page.htm", "<html><body>Page</body></html>");
  file("report.bin", std::string("\x01\x02\x03", 3));
  struct Case {
    const char* format;
    const char* htmlFile;
    const char* type;
    const char* body;
    const char* attachment;
  };
  // A missing HTML file is replaced by a plain text notice that names it, while a missing text
  // file falls back on the message's own text with its variables filled in. Both still count as
  // sent. The binary row leaves the body blank, which skips that check, and gives the three bytes
  // of the file in hex.
  const Case kCases[] = {
      {"HTML", "", "text/html", "<b>x</b>\\n", ""},
      {"Text file", "letter.txt", "text/plain", "Dear Ann,\\nbye\\n", ""},
      {"HTML file", "page.htm", "text/html", "<html><body>Page</body></html>\\n", ""},
      {"HTML file", "gone.htm", "text/plain", "HTML file not found:  gone.htm\\n", ""},
      // A file is the one of exactly its name: page.htm is not PAGE.HTM.
      {"HTML file", "PAGE.HTM", "text/plain", "HTML file not found:  PAGE.HTM\\n", ""},
      {"Text file", "Letter.txt", "text/plain", "<b>x</b>\\n", ""},
      {"Binary", "report.bin", "multipart/mixed", "", "report.bin|application/octet-stream|3|010203"},
  };
  SetVariable("x", "WHO");
  int32_t id = 40;
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.format) + " " + c.htmlFile);
    files::MessageRec m = message("ann@example.com", "Format", "<b>[WHO]</b>");
    m.MailFormat = c.format;
    m.HTMLFile = c.htmlFile;
    addMessage(++id, m);
    m_before = s_sink->count();
    EXPECT_EQ(SendMessageRecord(id, 0, 1), 0);
    const std::vector<StoredMail> mail = sent();
    ASSERT_EQ(mail.size(), 1u);
    EXPECT_EQ(mail[0]["type"], c.type);
    if (*c.body) {
      EXPECT_EQ(mail[0]["body"], c.body);
    }
    if (*c.attachment) {
      EXPECT_EQ(mail[0].attachments, std::vector<std::string>{c.attachment});
    }
  }
}

// In a script line Type is the addressee's name, Field1 the address, Field2 the subject, Field3
// the body or a file holding it, and Field4 the attachment. A line whose attachment is missing is
// passed over and the lines after it still go out, but the whole send then reports -1 and the
// message is not stamped.
TEST_F(SendMessage, MailScriptSendsEachLineAndReportsLinesLeftUnsent) {
  file("body3.txt", "From a file\n");
  std::vector<files::ExportRec> lines(5);
  lines[0].Type = "Ann";
  lines[0].Field1 = "ann@example.com";
  lines[0].Field2 = "First subject";
  lines[0].Field3 = "First body";
  // The blanks in front of the address are dropped, as the envelope below shows.
  lines[1].Field1 = "  bob@example.com";  // subject and body carried over from the line before
  lines[2].Field1 = "carol@example.com";
  lines[2].Field4 = "missing.pdf";  // not sent
  lines[3].Field1 = "dave@example.com";
  lines[3].Field3 = "body3.txt";  // the body is the file's text
  lines[3].Field4 = "body3.txt";
  lines[4].Field1 = "eve@example.com";
  lines[4].Field4 = "nomatch*.zip";  // a pattern that finds nothing: not sent either
  ASSERT_EQ(files::writeExchangeFile((dir() / "script.csv").string(), lines), rt::Err::None);
  files::MessageRec m = message("", "", "");
  m.MailType = "Mail Script";
  m.MergeFile = "script.csv";
  addMessage(50, m);

  EXPECT_EQ(SendMessageRecord(50, 0, 1), -1);
  const std::vector<StoredMail> mail = sent();
  ASSERT_EQ(mail.size(), 3u);
  EXPECT_EQ(mail[0]["to"], "Ann <ann@example.com>");
  EXPECT_EQ(mail[1].recipients, std::vector<std::string>{"bob@example.com"});
  EXPECT_EQ(mail[1]["subject"], "First subject");
  EXPECT_EQ(mail[1]["body"], "First body\\n");
  EXPECT_EQ(mail[2].recipients, std::vector<std::string>{"dave@example.com"});
  EXPECT_EQ(mail[2]["body"], "From a file");  // its line end belongs to the boundary after it
  EXPECT_EQ(mail[2].attachments.size(), 1u);
  EXPECT_EQ(logWith("Mail Script"),
            (std::vector<std::string>{"Mail Script|Sent ann@example.com", "Mail Script|Sent bob@example.com",
                                      "Mail Script|line 3 not sent to carol@example.com: missing.pdf not found.",
                                      "Mail Script|Sent dave@example.com",
                                      "Mail Script|line 5 not sent to eve@example.com: nomatch*.zip not found."}));
  EXPECT_EQ(var("Mail"), "Error");
  EXPECT_EQ(storedMessage(50).LastDateSent, 0);  // not every line went out
  EXPECT_EQ(storedMessage(50).EmailTo, "");      // the lines never reach the stored message
}

// A refusal by the server ends a mail script, unlike a missing attachment: the third addressee
// gets nothing and the result is the send's own 9.
TEST_F(SendMessage, MailScriptStopsAtTheFirstFailure) {
  std::vector<files::ExportRec> lines(3);
  lines[0].Field1 = "ann@example.com";
  lines[1].Field1 = "refused@example.com";
  lines[2].Field1 = "carol@example.com";
  for (auto& l : lines) l.Field2 = "Hi";
  ASSERT_EQ(files::writeExchangeFile((dir() / "script.csv").string(), lines), rt::Err::None);
  files::MessageRec m = message("", "", "");
  m.MailType = "Mail Script";
  m.MergeFile = "script.csv";
  addMessage(51, m);
  EXPECT_EQ(SendMessageRecord(51, 0, 1), 9);
  const std::vector<StoredMail> mail = sent();
  ASSERT_EQ(mail.size(), 1u);
  EXPECT_EQ(mail[0].recipients, std::vector<std::string>{"ann@example.com"});

  // A script file that is not there (one whose name differs in case is another file), and one
  // with a malformed line (nothing of it is sent).
  m.MergeFile = "none.csv";
  addMessage(52, m);
  EXPECT_EQ(SendMessageRecord(52, 0, 1), -1);
  m.MergeFile = "SCRIPT.CSV";
  addMessage(54, m);
  EXPECT_EQ(SendMessageRecord(54, 0, 1), -1);
  // The quote on the second line is never closed. The first line is well formed, and the unchanged
  // count of sent mail below shows that it is not sent either.
  file("bad.csv", "\"\",\"ann@example.com\"\r\n\"\",\"unclosed\r\n");
  m.MergeFile = "bad.csv";
  addMessage(53, m);
  EXPECT_EQ(SendMessageRecord(53, 0, 1), -1);
  EXPECT_EQ(sent().size(), 1u);
  const std::vector<std::string> log = logWith("Mail Script");
  // One line for the mail that went out and one for each script file that could not be used, in
  // the order of the sends: 52, 54, 53. The refused address of the first script is not logged
  // under this label.
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[0], "Mail Script|Sent ann@example.com");
  EXPECT_EQ(log[1], "Mail Script|none.csv not found.");
  EXPECT_EQ(log[2], "Mail Script|SCRIPT.CSV not found.");
  EXPECT_EQ(log[3].rfind("Mail Script|Error opening bad.csv: ", 0), 0u) << log[3];
}

// A mass mailing takes its addressees from the contacts of a category and a merge takes them from
// a file. Both send separate messages with a single recipient.
TEST_F(SendMessage, MassMailingAndMergeSendOneMessagePerAddressee) {
  ASSERT_EQ(files::Access_CONTACT.Open(), rt::Err::None);
  const struct {
    int32_t id;
    const char *first, *last, *email, *category;
  } kContacts[] = {{1, "Ann", "Lee", "ann@example.com", "Friends"},
                   {2, "Bob", "", "bob@example.com", "Friends"},
                   {3, "Carl", "Nomail", "", "Friends"},
                   {4, "Dora", "Work", "dora@example.com", "Work"}};
  for (const auto& c : kContacts) {
    // The record buffer is shared and still holds the contact added before, so it is cleared
    // before the next one is filled in.
    files::CONTACT.clear();
    files::C_.ClientID = c.id;
    files::C_.FirstName = c.first;
    files::C_.LastName = c.last;
    files::C_.Email = c.email;
    files::C_.ContactCategory = c.category;
    ASSERT_EQ(files::CONTACT.add(), rt::Err::None) << rt::ERROR();
  }
  (void)files::Access_CONTACT.Close();

  // To each contact of the category that has an address, alone: not to the message's own Cc.
  files::MessageRec m = message("", "News for [WHO]", "Dear friend");
  SetVariable("you", "WHO");
  m.MailType = "Mass Mailing";
  // Written in lower case while the contacts have "Friends": the category is found whatever its
  // case.
  m.EmailToGroup = "friends";
  m.CC = "carol@example.com";
  addMessage(100, m);
  // A contact without an address is logged as not sent but does not spoil the result. The mailing
  // still gives 0 and is stamped below.
  EXPECT_EQ(SendMessageRecord(100, 0, 1), 0);
  std::vector<StoredMail> mail = sent();
  ASSERT_EQ(mail.size(), 2u);  // in the category key's order
  std::vector<std::string> got;
  for (const StoredMail& one : mail) {
    ASSERT_EQ(one.recipients.size(), 1u);
    got.push_back(one.recipients[0] + " | " + one["to"] + " | " + one["subject"]);
  }
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::string>{"ann@example.com | Ann Lee <ann@example.com> | News for you",
                                           "bob@example.com | Bob <bob@example.com> | News for you"}));
  std::vector<std::string> logged = logWith("Mass Mailing");
  std::sort(logged.begin(), logged.end());
  EXPECT_EQ(logged, (std::vector<std::string>{"Mass Mailing|No e-mail address for Carl Nomail; not sent",
                                              "Mass Mailing|Sent ann@example.com", "Mass Mailing|Sent bob@example.com"}));
  EXPECT_EQ(storedMessage(100).LastDateSent, rt::TODAY());

  // A category nobody can be mailed in is not reported as sent.
  m.EmailToGroup = "Nobody";
  addMessage(101, m);
  m_before = s_sink->count();
  EXPECT_EQ(SendMessageRecord(101, 0, 1), -1);
  EXPECT_TRUE(sent().empty());
  EXPECT_EQ(var("Mail"), "Error");
  EXPECT_EQ(storedMessage(101).LastDateSent, 0);

  // A merge: each line's addressee in turn; a refused one does not stop the lines after it.
  std::vector<files::ExportRec> lines(5);
  // Of the five lines three have an address. The one with just a name and the blank last one are
  // passed over without counting as failures, which is why the error below says "1 of 3".
  lines[0].Type = "Eve";
  lines[0].Field1 = "eve@example.com";
  lines[1].Field1 = "refused@example.com";
  lines[2].Type = "No Address";
  lines[3].Field1 = "  fred@example.com";
  ASSERT_EQ(files::writeExchangeFile((dir() / "merge.csv").string(), lines), rt::Err::None);
  files::MessageRec merge = message("", "Merged", "Hello");
  merge.MailType = "Mail Merge";
  merge.MergeFile = "merge.csv";
  addMessage(102, merge);
  m_before = s_sink->count();
  // The result is the code of the one refusal, although the addressee after it was mailed. A mail
  // script would have stopped there.
  EXPECT_EQ(SendMessageRecord(102, 0, 1), 9);
  mail = sent();
  ASSERT_EQ(mail.size(), 2u);
  EXPECT_EQ(mail[0]["to"], "Eve <eve@example.com>");
  EXPECT_EQ(mail[1].recipients, std::vector<std::string>{"fred@example.com"});
  EXPECT_EQ(var("Mail"), "Error");
  EXPECT_EQ(var("MailError").rfind("1 of 3 not sent, Mail Server Error:", 0), 0u) << var("MailError");
  EXPECT_EQ(storedMessage(102).LastDateSent, 0);

  merge.MergeFile = "absent.csv";
  addMessage(103, merge);
  EXPECT_EQ(SendMessageRecord(103, 0, 1), -1);
  EXPECT_EQ(logWith("Mail Merge").back(), "Mail Merge|absent.csv not found.");
}

// The same refusal is worded differently in two places: the variable has a carriage return after
// "Mail Server Error:", while the log line has a blank there so that it stays one line.
TEST_F(SendMessage, RefusedAndAbsentServersAreNotReportedAsSent) {
  addMessage(60, message("refused@example.com", "No", "x"));
  EXPECT_EQ(SendMessageRecord(60, 0, 1), 9);
  EXPECT_EQ(var("Mail"), "Error");
  EXPECT_EQ(var("MailError"), "Mail Server Error:\r550 5.1.1 <refused@example.com>: Recipient address rejected");
  const std::vector<std::string> log = logWith("Mail Error");
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0], "Mail Error|Error:  Mail Server Error: 550 5.1.1 <refused@example.com>: Recipient address rejected");
  EXPECT_EQ(log[1], "Mail Error|Could not send refused@example.com");
  EXPECT_EQ(storedMessage(60).LastDateSent, 0);

  // Nothing listens on port 1 of loopback.
  files::MessageRec m = message("ann@example.com", "No", "x");
  // The message's own server takes the place of the one in the settings, and EmailHost reports the
  // one that was used.
  m.Mail_Server = "127.0.0.1:1";
  addMessage(61, m);
  EXPECT_EQ(SendMessageRecord(61, 0, 1), 6);
  EXPECT_EQ(var("MailError"), "Failed to connect. Mail Server not found!");
  EXPECT_EQ(var("EmailHost"), "127.0.0.1:1");
  // Two lines come from the refusal above and three from this send.
  EXPECT_EQ(logWith("Mail Error").size(), 5u);  // the connection's own error between the two
  EXPECT_EQ(storedMessage(61).LastDateSent, 0);
  EXPECT_TRUE(sent().empty());
}

// A log-on to a server that offers no STARTTLS, not written "smtp://": nothing is sent, and the
// library's reason, longer than a line of the event log, is there once and whole, its end on
// "(continued)" lines cut between words.
TEST_F(SendMessage, AReasonLongerThanALogLineIsLoggedWhole) {
  files::EMAIL.HOST = s_sink->address();
  files::EMAIL.SMTPNAME = "mailer";
  files::EMAIL.SMTPPASSWORD = "pa55 w0rd";
  addMessage(75, message("ann@example.com", "Secret", "x"));
  const size_t logged = logLines().size();
  EXPECT_EQ(SendMessageRecord(75, 0, 1), smtp::code::NoEncryption);
  EXPECT_TRUE(sent().empty());
  const std::string reason = "The mail server " + s_sink->address() +
                             " offers no encryption (no STARTTLS). The password was not sent. To log on in clear "
                             "text to this server anyway, enter it as smtp://" + s_sink->address() + " in the settings.";
  ASSERT_GT(reason.size(), 128u);
  const auto all = logLines();
  std::vector<std::string> labels;
  std::string whole;
  int mentions = 0;
  // Puts the reason together again from its first line and the continuation lines, with one blank
  // at each cut because the cuts fall between words. The closing "Could not send" entry has the
  // same label but does not begin with "Error:", so it is left out.
  for (size_t i = logged; i < all.size(); ++i) {
    if (all[i].second.find("offers no encryption") != std::string::npos) ++mentions;
    if (all[i].first == "Mail Error" && all[i].second.starts_with("Error:  ")) whole = all[i].second;
    else if (all[i].first == "(continued)" && !whole.empty()) whole += " " + all[i].second;
    else continue;
    labels.push_back(all[i].first);
  }
  EXPECT_EQ(whole, "Error:  No secure connection to the mail server, so nothing was sent: " + reason);
  EXPECT_EQ(labels, (std::vector<std::string>{"Mail Error", "(continued)", "(continued)"}));
  // Counts the lines that hold the phrase, so a second copy of the reason under another label
  // would be noticed too.
  EXPECT_EQ(mentions, 1) << "the reason is written once";
  EXPECT_EQ(logWith("Mail Error").back(), "Mail Error|Could not send ann@example.com");
}

TEST_F(SendMessage, LogsOnWithoutShowingThePassword) {
  files::EMAIL.HOST = "smtp://" + s_sink->address();  // the sink offers no STARTTLS: a clear log-on chosen
  files::EMAIL.SMTPNAME = "mailer";
  files::EMAIL.SMTPPASSWORD = "pa55 w0rd";
  addMessage(70, message("ann@example.com", "Secret", "x"));
  EXPECT_EQ(SendMessageRecord(70, 0, 1), 0);
  const std::vector<StoredMail> mail = sent();
  ASSERT_EQ(mail.size(), 1u);
  EXPECT_EQ(mail[0].login, "mailer");

  files::EMAIL.SMTPPASSWORD = "wrong";
  EXPECT_EQ(SendMessageRecord(70, 0, 1), 9);
  // Compares up to the reply code: 19 characters for the heading with its carriage return and 49
  // for the reason. What follows is the server's own wording and is left open. The log line below
  // starts with 19 more characters, hence 87.
  EXPECT_EQ(var("MailError").substr(0, 68), "Mail Server Error:\rThe server refused the user name or password. 535");
  // Said once, as one line with its blanks.
  const std::vector<std::string> refused = logWith("Mail Error");
  ASSERT_EQ(refused.size(), 2u);
  EXPECT_EQ(refused[0].substr(0, 87),
            "Mail Error|Error:  Mail Server Error: The server refused the user name or password. 535");
  EXPECT_EQ(refused[1], "Mail Error|Could not send ann@example.com");
  // The log is closed before it is read as a file, so that what was written is on disk.
  closeEventLog();
  for (const fs::path& p : {dir() / "inmail.log", dir() / "OV_EVENT.LOG"}) {
    const std::string text = smtp::testing::readWholeFile(p);
    // An empty or absent file would pass the two searches that follow without showing anything.
    EXPECT_FALSE(text.empty()) << p;
    EXPECT_EQ(text.find("pa55"), std::string::npos) << p;
    EXPECT_EQ(text.find("wrong"), std::string::npos) << p;
  }
}

TEST_F(SendMessage, MissingSetupOrMessageSendsNothing) {
  addMessage(80, message("ann@example.com", "x", "x"));
  files::EMAIL.HOST.clear();
  // The expected box has to be announced before the send that brings it up.
  prompts.expectMessage("E-mail not setup.  Select File > Options..., E-mail tab, and fill in the required information.",
                        ui::BUTTON::Ok);
  EXPECT_EQ(SendMessageRecord(80, 0, 1), 1);

  files::EMAIL.HOST = s_sink->address();
  // No message with this ID is stored. The result is 1, the same as for the missing setup, and the
  // log line tells the two apart.
  EXPECT_EQ(SendMessageRecord(999, 0, 1), 1);
  EXPECT_EQ(logWith("Script"), std::vector<std::string>{"Script|Error sending message"});

  // A news article without a news server is refused with the reason, and nothing is mailed.
  files::MessageRec news = message("comp.lang", "x", "x");
  news.MailType = "News";
  addMessage(81, news);
  files::NEWS.HOST.clear();
  EXPECT_EQ(SendMessageRecord(81, 0, 1), 1);
  EXPECT_EQ(var("Mail"), "Error");
  EXPECT_NE(var("MailError").find("News is not set up"), std::string::npos) << var("MailError");
  EXPECT_EQ(storedMessage(81).LastDateSent, 0);
  EXPECT_TRUE(sent().empty());
}

// The news server stand-in (nntp_standin.py) on loopback, stopped with the object.
class NewsStandIn {
 public:
  NewsStandIn(const fs::path& folder, const std::string& user, const std::string& password,
              const std::string& mode = "plain", const std::string& certificate = {})
      : m_folder(folder) {
    int out[2];
    if (::pipe(out) != 0) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // The child writes its standard output into the pipe. It has no use for the reading end, which
    // is closed in it next.
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    std::vector<std::string> args = {"/usr/bin/python3", OV_NNTP_STANDIN, folder.string(), user, password, mode};
    if (!certificate.empty()) {
      const std::string& certs = ov::testing::testCertificates();
      args.push_back(certs + "/" + certificate + ".crt");
      args.push_back(certs + "/" + certificate + ".key");
    }
    // These pointers lead into the strings of `args`, so `args` must be complete before this point
    // and may not change until the process is started. The list has to end with a null pointer.
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // posix_spawn returns an error number, not -1. The process ID is then not to be relied on, so
    // it is set to 0, which skips both the wait below and the kill in the destructor.
    if (posix_spawn(&m_pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) m_pid = 0;
    posix_spawn_file_actions_destroy(&fa);
    ::close(out[1]);
    std::string line;
    // The writing end is closed in this process by now. If the child dies before it writes its
    // port, read() gives 0 and the loop ends at once instead of waiting out the poll.
    while (m_pid && line.find('\n') == std::string::npos) {
      pollfd p{out[0], POLLIN, 0};
      if (::poll(&p, 1, 15000) <= 0) break;  // not up within 15 s
      char buf[64];
      const ssize_t n = ::read(out[0], buf, sizeof buf);
      if (n <= 0) break;
      line.append(buf, size_t(n));
    }
    ::close(out[0]);
    // An empty line gives 0, the value that stands for a server that did not start.
    m_port = std::atoi(line.c_str());
  }
  ~NewsStandIn() {
    // The check matters because kill() with process ID 0 would signal the test's own process
    // group. The wait after the kill collects the child, so no zombie stays behind.
    if (m_pid > 0) {
      ::kill(m_pid, SIGKILL);
      ::waitpid(m_pid, nullptr, 0);
    }
  }
  int port() const { return m_port; }
  // Articles are files numbered from 001 in the order posted. The tests take an empty text to mean
  // that no such article was posted.
  std::string article(int n) const {
    char name[16];
    std::snprintf(name, sizeof name, "%03d.art", n);
    return smtp::testing::readWholeFile(m_folder / name);
  }

 private:
  fs::path m_folder;
  pid_t m_pid = 0;
  int m_port = 0;
};

TEST_F(SendMessage, SenderNamesWithQuotesReachTheFromLineWhole) {
  struct Case {
    const char* name;
    const char* settingsName;  // the sender of the settings
    const char* ownName;       // the message's own sender, with its own address when set
    const char* wantName;
    const char* wantAddress;
  };
  const Case kCases[] = {
      {"the settings' name", "Pat \"PJ\" O'Neil", "", "Pat \"PJ\" O'Neil", "sender@example.com"},
      {"the message's own name", "Orvane Sender", "Lee, \"the boss\" \\ Ann", "Lee, \"the boss\" \\ Ann",
       "boss@example.com"},
      {"a non-ASCII name with quotes", "J\xc3\xb6rg \"J\"", "", "J\xc3\xb6rg \"J\"", "sender@example.com"},
  };
  int32_t id = 40;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    m_before = s_sink->count();
    files::EMAIL.SENDERNAME = c.settingsName;
    files::MessageRec m = message("ann@example.com", "Quoted", "x");
    // The message's own name is tested together with its own address; otherwise both come from the
    // settings.
    if (*c.ownName) {
      m.SenderName = c.ownName;
      m.Sender = "boss@example.com";
    }
    addMessage(++id, m);
    ASSERT_EQ(SendMessageRecord(id, 0, 1), 0) << var("MailError");
    const std::vector<StoredMail> mail = sent();
    ASSERT_EQ(mail.size(), 1u);
    EXPECT_EQ(mail[0]["from-name"], c.wantName);
    EXPECT_EQ(mail[0]["from-address"], c.wantAddress);
    // The parser that read the mail back lists what it finds malformed in the header. A quote or
    // backslash left unescaped could still give a plausible name, so the list must be empty as
    // well.
    EXPECT_EQ(mail[0]["from-defects"], "");
  }
}

TEST_F(SendMessage, NewsIsPostedToItsServerAsAnArticleOfItsGroups) {
  NewsStandIn server(dir() / "news", "reader", "s3cret");
  ASSERT_GT(server.port(), 0) << "the loopback news server did not start";
  files::NEWS.SENDER = "ann@example.org";
  files::NEWS.SENDERNAME = "Ann \"AL\" Lee";
  // NNTP ends an article with a line holding a single dot, so a line that begins with a dot is
  // sent with the dot doubled and the receiver takes one off. The stored article must show one dot
  // again, and CR LF for the plain line feeds.
  files::MessageRec news = message("comp.test,alt.test", "Weekly [WHAT]", "First line\n.hidden by a dot\nlast");
  news.MailType = "News";
  news.News_Server = "127.0.0.1:" + std::to_string(server.port());
  news.News_User = "reader";
  news.News_Password = "s3cret";
  addMessage(82, news);
  SetVariable("notes", "WHAT");
  {
    // Posted from a German desktop: the Date header still names its day and month in English.
    struct Restore {
      // Copied into a string because the text setlocale returns may be overwritten by the next
      // call. The destructor puts the locale back even when an ASSERT leaves the test early, so
      // later tests do not run in German.
      std::string saved = std::setlocale(LC_ALL, nullptr);
      ~Restore() { std::setlocale(LC_ALL, saved.c_str()); }
    } restore;
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "de_DE.UTF-8 is not installed: run scripts/setup.sh";
    ASSERT_EQ(SendMessageRecord(82, 0, 1), 0) << var("MailError");
  }
  const std::string art = server.article(1);
  // In the From header the name stands in quotes with its own quotes escaped by backslashes. The
  // two CR LF before the first line are the end of the headers and the blank line after them.
  for (const char* want : {"From: \"Ann \\\"AL\\\" Lee\" <ann@example.org>\r\n", "Newsgroups: comp.test,alt.test\r\n",
                           "Subject: Weekly notes\r\n", "\r\n\r\nFirst line\r\n.hidden by a dot\r\nlast\r\n"})
    EXPECT_NE(art.find(want), std::string::npos) << want << "\n" << art;
  EXPECT_TRUE(std::regex_search(art, std::regex("\r\nDate: (Mon|Tue|Wed|Thu|Fri|Sat|Sun), [0-9]{1,2} "
                                                "(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [0-9]{4} "
                                                "[0-9]{2}:[0-9]{2}:[0-9]{2} [-+][0-9]{4}\r\n")))
      << art;
  EXPECT_EQ(storedMessage(82).LastDateSent, rt::TODAY());
  EXPECT_TRUE(sent().empty()) << "an article is not mailed";

  // A wrong password: the server's refusal is the reason given, and nothing is posted.
  news.News_Password = "wrong";
  addMessage(83, news);
  EXPECT_EQ(SendMessageRecord(83, 0, 1), 1);
  EXPECT_EQ(var("Mail"), "Error");
  // 481 is the NNTP reply for a failed log-on.
  EXPECT_NE(var("MailError").find("481"), std::string::npos) << var("MailError");
  EXPECT_EQ(storedMessage(83).LastDateSent, 0);
  EXPECT_EQ(server.article(2), "");
}

// News goes over TLS where the server offers it: STARTTLS on the news port, or TLS from the first
// byte with "nntps://". The log-on never crosses the wire in clear text then, and a certificate
// that is not trusted or not the server's ends the posting before the log-on.
TEST(NewsPosting, UsesTlsWhereTheServerOffersIt) {
  ASSERT_FALSE(ov::testing::testCertificates().empty()) << "openssl could not make the test certificates";
  struct Case {
    const char* name;
    const char* mode;
    const char* certificate;
    const char* scheme;
    const char* host;
    const char* failure;  // nullptr: posted
  };
  const Case kCases[] = {
      {"STARTTLS", "starttls", "good", "", "localhost", nullptr},
      {"TLS from the start", "tls", "good", "nntps://", "127.0.0.1", nullptr},
      {"STARTTLS, self-signed", "starttls", "selfsigned", "", "localhost", "certificate was refused"},
      {"STARTTLS, another host's", "starttls", "wrongname", "", "localhost", "certificate was refused"},
      {"TLS from the start, self-signed", "tls", "selfsigned", "nntps://", "localhost", "certificate was refused"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The process ID, mode and certificate in the name keep the rows and parallel runs apart, so
    // article 1 is always the row's own.
    const fs::path folder = fs::temp_directory_path() / ("ov-news-" + std::to_string(::getpid()) + c.mode + c.certificate);
    NewsStandIn server(folder, "reader", "s3cret", c.mode, c.certificate);
    ASSERT_GT(server.port(), 0);
    // Stands between the client and the server and records what the client sends. The article must
    // therefore be addressed to wire.port(), not to the server's port.
    ov::testing::TcpCapture wire(uint16_t(server.port()));
    NewsArticle a;
    a.server = std::string(c.scheme) + c.host + ":" + std::to_string(wire.port());
    a.user = "reader";
    a.password = "s3cret";
    a.from = "ann@example.org";
    a.newsgroups = "alt.test";
    a.subject = "Over TLS";
    a.body = "Hello";
    // An empty text means the article was posted; anything else is the reason it was not.
    const std::string why = PostNewsArticle(a);
    if (c.failure) {
      EXPECT_NE(why.find(c.failure), std::string::npos) << why;
      EXPECT_NE(why.find("The password was not sent"), std::string::npos) << why;
      EXPECT_EQ(server.article(1), "");
    } else {
      EXPECT_EQ(why, "");
      EXPECT_NE(server.article(1).find("Subject: Over TLS\r\n"), std::string::npos);
    }
    const std::string sent = wire.clientBytes();
    // AUTHINFO is the NNTP log-on command. It must be missing from the recorded bytes in all rows:
    // in the good ones it went through encrypted, in the refused ones it was not sent.
    EXPECT_EQ(sent.find("AUTHINFO"), std::string::npos);
    EXPECT_EQ(sent.find("s3cret"), std::string::npos);
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
}

// A server seen offering STARTTLS whose offer someone between takes out: no log-on in clear text.
// And a server that never ends its reply line is given up with bounded memory.
TEST(NewsPosting, NeitherAStrippedOfferNorAnEndlessLineGetsThePassword) {
  ASSERT_FALSE(ov::testing::testCertificates().empty()) << "openssl could not make the test certificates";
  char tmpl[] = "/tmp/ov-news-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const fs::path dir = tmpl;
  const char* savedConfig = ::getenv("XDG_CONFIG_HOME");
  // Copied because the setenv below may invalidate the pointer that getenv returned.
  const std::string restore = savedConfig ? savedConfig : "";
  ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
  // Puts the variable back, or removes it if it was not set, even when an ASSERT ends the test
  // early. It is declared before the servers and so is destroyed after them: the folder is removed
  // once they have stopped using it.
  struct Cleanup {
    fs::path dir;
    std::string config;
    bool hadConfig;
    ~Cleanup() {
      if (hadConfig) ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
      else ::unsetenv("XDG_CONFIG_HOME");
      std::error_code ec;
      fs::remove_all(dir, ec);
    }
  } cleanup{dir, restore, savedConfig != nullptr};

  NewsStandIn server(dir / "news", "reader", "s3cret", "starttls", "good");
  ASSERT_GT(server.port(), 0);
  ov::testing::TcpCapture wire(uint16_t(server.port()));
  NewsArticle a;
  a.server = "localhost:" + std::to_string(wire.port());
  a.user = "reader";
  a.password = "s3cret";
  a.from = "ann@example.org";
  a.newsgroups = "alt.test";
  a.body = "Hello";
  // This first posting, with the offer left in place, is what the second one is measured against:
  // a server never seen before would have no earlier offer to miss.
  ASSERT_EQ(PostNewsArticle(a), "");
  // The recording goes on through both postings, so the search for the log-on command in the
  // second starts at this offset.
  const size_t seen = wire.clientBytes().size();
  wire.setServerFilter([](std::string s) {
    // The text removed is 8 letters and CR LF, 10 bytes, and the loop repeats until none is left
    // in the piece. The rest of the server's reply passes unchanged.
    for (size_t at; (at = s.find("STARTTLS\r\n")) != std::string::npos;) s.erase(at, 10);
    return s;
  });
  const std::string why = PostNewsArticle(a);
  EXPECT_NE(why.find("offered encryption before"), std::string::npos) << why;
  EXPECT_EQ(wire.clientBytes().find("AUTHINFO", seen), std::string::npos);
  EXPECT_EQ(server.article(2), "");

  NewsStandIn endless(dir / "endless", "reader", "s3cret", "endless");
  ASSERT_GT(endless.port(), 0);
  // Addressed directly, without the recorder, since the reason returned is all that is checked.
  a.server = "127.0.0.1:" + std::to_string(endless.port());
  const std::string cut = PostNewsArticle(a);
  EXPECT_NE(cut.find("longer than 512 bytes"), std::string::npos) << cut;
}

TEST_F(SendMessage, MapiSenderExitCodeIsTheResult) {
  files::EMAIL.USEMAPI = 1;
  files::EMAIL.HOST.clear();  // not needed on this path
  const fs::path sender = file("tessel", "#!/bin/sh\necho \"$@\" > tessel.args\nexit $(cat tessel.code)\n");
  ::chmod(sender.c_str(), 0755);
  addMessage(90, message("ann@example.com", "x", "x"));
  file("tessel.code", "3");
  EXPECT_EQ(SendMessageRecord(90, 0, 1), 3);
  EXPECT_EQ(storedMessage(90).LastDateSent, 0);
  file("tessel.code", "0");
  EXPECT_EQ(SendMessageRecord(90, 0, 1), 0);
  // The arguments are the message's ID and, for a send nobody watches, the switch.
  EXPECT_EQ(smtp::testing::readWholeFile(dir() / "tessel.args"), "90 /AUTO\n");  // a task's send: no box waits
  EXPECT_EQ(storedMessage(90).LastDateSent, rt::TODAY());
  EXPECT_TRUE(sent().empty());

  // A send the user watches may open the sender's compose window: no /AUTO. So is a "Send Email"
  // step queued by the user's command; one of a script is not.
  {
    // In force for this scope alone. The steps queued below run after it has ended, so their
    // arguments depend on BYHAND.
    const AttendedSend watched;
    EXPECT_EQ(SendMessageRecord(90, 0, 1), 0);
  }
  EXPECT_EQ(smtp::testing::readWholeFile(dir() / "tessel.args"), "90\n");
  for (const uint8_t byHand : {1, 0}) {
    testing::Step step("Send Email");
    step.r.EmailID = 90;
    queue({step});
    // Loads the queued step into the queue's buffer. The flag is changed there and takes effect in
    // the queue with PUT.
    ActiveScriptQueue.GET(1);
    ActiveScriptQueue.buf.BYHAND = byHand;
    ActiveScriptQueue.PUT();
    run();
    EXPECT_EQ(smtp::testing::readWholeFile(dir() / "tessel.args"), byHand ? "90\n" : "90 /AUTO\n");
  }
}

TEST_F(SendMessage, TaskCommandAndScriptStepSendMail) {
  addMessage(12, message("ann@example.com", "From a task", "x"));
  addMessage(13, message("bob@example.com", "From a step", "x"));
  EXPECT_EQ(RunTaskProgram("OVEMAIL 12", RunOptions{}), 0);
  EXPECT_EQ(var("EmailExitCode"), "0");
  testing::Step step("Send Email");
  step.r.EmailID = 13;
  // The command above left "0" here. With another value put in between, the "0" checked after the
  // step can only come from the step's own send.
  SetVariable("unset", "EmailExitCode");
  queue({step});
  run();
  EXPECT_EQ(var("EmailExitCode"), "0");
  const std::vector<StoredMail> mail = sent();
  ASSERT_EQ(mail.size(), 2u);
  EXPECT_EQ(mail[0]["subject"], "From a task");
  EXPECT_EQ(mail[1]["subject"], "From a step");
}

TEST(EmailMessage, AddressListsPairNamesWithAddresses) {
  struct Case {
    const char* name;
    const char* addresses;
    const char* names;
    std::vector<std::pair<std::string, std::string>> want;  // (name, address)
  };
  // Names are handed out by position until they run out, and the addresses left over have none. An
  // address that carries its own name stays whole in the address part, and a separator inside its
  // quotes does not split it. A blank list gives no recipient even when a name is supplied.
  const Case kCases[] = {
      {"comma and semicolon lists", "a@x, b@y", "Ann;Bob", {{"Ann", "a@x"}, {"Bob", "b@y"}}},
      {"names run out", "a@x;b@y;c@z", "Ann", {{"Ann", "a@x"}, {"", "b@y"}, {"", "c@z"}}},
      {"commas and semicolons mixed", "a@x;b@y,c@z", "", {{"", "a@x"}, {"", "b@y"}, {"", "c@z"}}},
      {"a quoted name holds a comma", "\"Müller, Jürgen\" <j@x>; Ann Lee <a@x>", "",
       {{"", "\"Müller, Jürgen\" <j@x>"}, {"", "Ann Lee <a@x>"}}},
      {"an escaped quote stays inside the name", "\"a \\\" , b\" <j@x>, c@z", "",
       {{"", "\"a \\\" , b\" <j@x>"}, {"", "c@z"}}},
      {"blank list", "   ", "Ann", {}},
      {"trailing separator", "a@x,", "", {{"", "a@x"}}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EmailMessageClass mail;
    mail.Init();
    mail.AddTo(c.addresses, c.names);
    std::vector<std::pair<std::string, std::string>> got;
    for (const EmailRecipient& r : mail.toList()) got.emplace_back(r.name, r.address);
    EXPECT_EQ(got, c.want);
  }
}

TEST(EmailMessage, FromTextsAndBlocks) {
  EmailMessageClass mail;
  mail.Init();
  // With the last argument false, name and address are put together, the blanks at the end are
  // cut, and the name is quoted only where it needs it, as the next case shows. With no address
  // the name stands alone. With true, the first text is taken as it is and the second ignored.
  mail.SetFrom("Ann Lee", "ann@x.com  ", false);
  EXPECT_EQ(mail.from(), "Ann Lee <ann@x.com>");
  mail.SetFrom("Pat \"PJ\" O'Neil", "pat@x.com", false);
  EXPECT_EQ(mail.from(), "\"Pat \\\"PJ\\\" O'Neil\" <pat@x.com>");
  mail.SetFrom("Ann Lee", "", false);
  EXPECT_EQ(mail.from(), "Ann Lee");
  mail.SetFrom("\"A\" <a@x>", "ignored", true);
  EXPECT_EQ(mail.from(), "\"A\" <a@x>");

  mail.AddBcc("b@y");
  // A blank file name adds nothing, so the list holds one attachment after both calls.
  mail.AddAttachment("  ", 8);
  mail.AddAttachment("/tmp/f.txt", 8);
  EXPECT_EQ(mail.attachments().size(), 1u);
  const std::vector<char> bcc = CopyQueueToMemory(mail.bccList());
  // A recipient is laid out as name and address, each ended by a zero byte: 3 + 1 + 3 + 1 = 8,
  // with the address at offset 4.
  ASSERT_EQ(bcc.size(), 8u);
  EXPECT_STREQ(bcc.data(), "b@y");  // the address serves as the name
  EXPECT_STREQ(bcc.data() + 4, "b@y");
  const std::vector<char> files = CopyQueueToMemory(mail.attachments());
  // An attachment is its path, a zero byte and one byte for its kind: 10 + 1 + 1 = 12, so the kind
  // is at index 11.
  ASSERT_EQ(files.size(), 12u);
  EXPECT_STREQ(files.data(), "/tmp/f.txt");
  EXPECT_EQ(files[11], 8);
  EXPECT_TRUE(CopyQueueToMemory(mail.toList()).empty());

  mail.SetBody("text   ", 4);
  EXPECT_EQ(std::string(mail.bodyBlock().data()), "text");
  // The blanks at the end are cut, and the size counts the four letters and the closing zero byte.
  EXPECT_EQ(mail.bodyBlock().size(), 5u);
  EXPECT_EQ(mail.bodyKind(), 4);
  // A message for b@y alone gets past the recipients' check; the library then wants a server.
  EXPECT_EQ(mail.SendEmailMessage(), 1);
  EXPECT_EQ(mail.serverReply(), "no mail server");
}

}  // namespace
}  // namespace ov::scheduler
