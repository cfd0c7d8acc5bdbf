// Sending stored messages through the recording sendmail: the log keys, the exit codes, batches of
// Bcc recipients, one message per contact, mail merges, mail scripts and attachments.
#include "mapisend/send_message.h"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>

#include <QByteArray>

#include "datalib/script_exchange.h"
#include "mapisend/tests/support.h"
#include "platform/libs/mapi/simple_mapi.h"
#include "platform/rt/command_line.h"
#include "platform/rt/paths.h"
#include "platform/rt/text.h"

namespace ov::mapisend {
namespace {

using mapi::testing::addresses;
using mapi::testing::header;
using test::kToday;
using test::MailFixture;

// Reads in binary mode so that line ends come back as they were written. A file that cannot be
// opened gives an empty string, not an error, so a missing log shows up as a failed comparison in
// the caller.
std::string readFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs the sender inside the test process, so ExitCode, the settings and the variables are shared
// globals here. A test passes the way to SendStoredMessage itself; the command line set below then
// matters for what the log records, and for chooseWay where a test calls that.
class TesselSend : public MailFixture {
 protected:
  void SetUp() override {
    MailFixture::SetUp();
    rt::setCommandLine("tessel 5");
  }
  // TESSEL.LOG with the session numbers written as "n".
  std::string tesselLog() const {
    // Replaces digits in parentheses wherever they stand in the log, so MAPILOGON(3)= becomes
    // MAPILOGON(n)= and the expected texts hold for any session. Recipient(Single) keeps its name
    // because it has no digits there.
    return std::regex_replace(readFile(m_data.data() / "TESSEL.LOG"), std::regex("\\(\\d+\\)"), "(n)");
  }
  // The stream is a temporary: it is flushed and closed at the end of the statement, so the text
  // is on disk before the send reads it. A file of the same name is overwritten.
  void file(const std::string& name, const std::string& text) { std::ofstream(m_data.data() / name) << text; }
  void exchangeFile(const std::string& name, const std::vector<std::vector<std::string>>& lines) {
    std::vector<files::ExportRec> recs;
    for (const auto& l : lines) {
      files::ExportRec r;
      r.Type = l.at(0);
      for (size_t i = 1; i < l.size(); ++i) *r.field(int(i)) = l[i];
      recs.push_back(r);
    }
    ASSERT_EQ(files::writeExchangeFile((m_data.data() / name).string(), recs), rt::Err::None);
  }
  // Contacts `first`..`last` of category `category`, addresses c<n>@example.org.
  void addContacts(int first, int last, const std::string& category) {
    ASSERT_EQ(files::testing::openOrCreate(files::CONTACT), rt::Err::None);
    for (int i = first; i <= last; ++i) {
      // Emptied for each contact, so a field not set below does not hold over from the record
      // before.
      files::CONTACT.clear();
      files::C_.ClientID = i;
      files::C_.FirstName = "C" + std::to_string(i);
      files::C_.LastName = "Member";
      files::C_.Email = "c" + std::to_string(i) + "@example.org";
      files::C_.ContactCategory = category;
      ASSERT_EQ(files::CONTACT.add(), rt::Err::None) << rt::ERROR();
    }
    ASSERT_EQ(files::CONTACT.close(), rt::Err::None);
  }
  // Puts a message back to "never sent". Tests that send the same message several times need this,
  // or the date from an earlier success would look like the stamp of a later failed run.
  void clearStamp(int32_t id) {
    ASSERT_EQ(files::testing::openOrCreate(files::MESSAGES), rt::Err::None);
    files::M_.EmailID = id;
    // The record is read by its number first, so that put() writes all its other fields back
    // unchanged and alters only the date.
    ASSERT_EQ(files::MESSAGES.get(files::M_KeyEmailID), rt::Err::None);
    files::M_.LastDateSent = 0;
    ASSERT_EQ(files::MESSAGES.put(), rt::Err::None);
    ASSERT_EQ(files::MESSAGES.close(), rt::Err::None);
  }
  std::vector<std::string> bccOf(int run) const { return addresses(header(m_sendmail.message(run), "Bcc")); }
  // The body is all that follows the first blank line, so the two line ends found there are
  // skipped. The mail must have that blank line and local line ends. With attachments the result
  // would hold the other parts too, which is why those tests search the whole mail instead.
  std::string bodyOf(int run) const {
    const std::string m = m_sendmail.message(run);
    return m.substr(m.find("\n\n") + 2);
  }
};

// Covers the precedence: /BCC wins over /NOBCC on the same line and over the setting, and the
// setting counts only when /BCC is absent. The last case has no message number at all and still
// gets a way.
TEST_F(TesselSend, WayFromTheCommandLineAndTheSetting) {
  struct Case {
    const char* line;
    uint8_t setting;
    Way want;
  };
  const Case kCases[] = {
      {"tessel 5", 0, Way::Bcc},          {"tessel 5 /NOBCC", 0, Way::NoBcc},      {"tessel 5 /nobcc /BCC", 0, Way::Bcc},
      {"tessel 5", 1, Way::NoBcc},        {"tessel 5 /BCC", 1, Way::Bcc},          {"tessel", 0, Way::Bcc},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    rt::setCommandLine(c.line);
    files::EMAIL.USEMAPINOBCC = c.setting;
    EXPECT_EQ(chooseWay(), c.want);
  }
}

TEST_F(TesselSend, SingleMessageLogsEveryStepInBothWays) {
  files::LOG.ACTIVE = 1;
  // A usual umask is forced, so that the 0600 checked further down has to come from the mode the
  // logs are created with and not from a strict umask of whoever runs the test.
  const mode_t mask = ::umask(022);
  struct RestoreMask {
    mode_t mask;
    ~RestoreMask() { ::umask(mask); }
  } restoreMask{mask};
  // One recipient of each class, so that the class numbers 1, 2 and 3 all appear in the Sending
  // section, and a variable in both subject and text to show that each is filled in before the
  // mail goes out.
  addMessage(5, [](files::MessageRec& m) {
    m.EmailTo = "bob@example.org";
    m.EmailToName = "Bob Roe";
    m.CC = "cc@example.org";
    m.BCC = "b1@example.org";
    m.Subject = "Hello [TODAY]";
    m.Message = "Body [DAYOFWEEKTEXT]";
  });
  SendStoredMessage(5, Way::Bcc);
  EXPECT_EQ(ExitCode, 0);
  ASSERT_EQ(m_sendmail.runs(), 1);
  const std::string mail = m_sendmail.message(1);
  EXPECT_EQ(header(mail, "To"), "Bob Roe <bob@example.org>");
  EXPECT_EQ(header(mail, "Cc"), "cc@example.org");
  EXPECT_EQ(header(mail, "Bcc"), "b1@example.org");
  EXPECT_EQ(header(mail, "Subject"), "Hello 2026/12/06");
  EXPECT_EQ(header(mail, "From"), "Mia Example <me@example.org>");
  EXPECT_EQ(bodyOf(1), "Body Sun\n");
  const std::string folder = rt::SHORTPATH(rt::PATH());
  // The whole file is compared, so an added, missing or reordered key fails the test. The numbers
  // after the names in the Sending section are the recipient classes: 1 for To, 2 for Cc, 3 for
  // Bcc.
  EXPECT_EQ(tesselLog(), "[MAPILog]\nCommand=tessel5\nPath=" + folder +
                             "\nLastUsed=12/06/26\nMAPILOGON(n)=Successful\nRecipient1=Bob Roe <bob@example.org>\n"
                             "Recipient2=cc@example.org\nRecipient3=b1@example.org\nFrom=Mia Example <me@example.org>\n"
                             "Subject=Hello 2026/12/06\nMAPISENDMAIL(n)=Successful\n[Sending]\n"
                             "Recipient1=Bob Roe <bob@example.org> 1\nRecipient2=cc@example.org 2\nRecipient3=b1@example.org 3\n");
  // Read before the second send further down, which would add to the same event log; the check for
  // exactly one line depends on that.
  const std::vector<std::string> events = eventLines();
  // Both logs name addressees and subjects: the user's alone, whatever the umask.
  for (const std::string& made : {(m_data.data() / "TESSEL.LOG").string(), std::string(files::GLO.LOGFILENAME.clipped())}) {
    struct stat st{};
    ASSERT_EQ(::stat(made.c_str(), &st), 0) << made;
    EXPECT_EQ(st.st_mode & 0777, 0600u) << made;
  }
  ASSERT_EQ(events.size(), 1u);
  // The event log has fixed columns: 12 bytes of date and 10 of time put the category at 22, and
  // its 32 bytes put the text at 54. CLIP takes off the padding.
  EXPECT_EQ(rt::CLIP(events[0].substr(22, 32)), "MAPI Mail");
  // The event line keeps the subject as stored, with [TODAY] in it, although the mail itself
  // carried the date.
  EXPECT_EQ(rt::CLIP(events[0].substr(54)), "E-mail sent:  Hello [TODAY] bob@example.org");
  EXPECT_EQ(storedMessage(5).LastDateSent, kToday);

  // The no-BCC way: the log starts afresh and says so; no Sending section.
  SendStoredMessage(5, Way::NoBcc);
  EXPECT_EQ(ExitCode, 0);
  EXPECT_EQ(tesselLog(), "[MAPILog]\nCommand=tessel5\nPath=" + folder +
                             "\nLastUsed=12/06/26 No BCC\nMAPILOGON(n)=Successful\nRecipient(Single)=Bob Roe <bob@example.org>\n"
                             "Recipient2=cc@example.org\nRecipient3=b1@example.org\nFrom=Mia Example <me@example.org>\n"
                             "Subject=Hello 2026/12/06\nMAPISENDMAIL(n)=Successful\n");
}

// A table of runs against small stored messages, each made to end in one particular way. For every
// case it checks the exit code, how often sendmail was started, one key of the log, and that only
// a run ending in 0 stamps the message.
TEST_F(TesselSend, ExitCodes) {
  addMessage(1, [](files::MessageRec& m) { m.EmailTo = "a@example.org"; m.Subject = "s"; });
  addMessage(2, [](files::MessageRec& m) { m.MailType = "News"; m.EmailTo = "a@example.org"; });
  addMessage(3, [](files::MessageRec& m) { m.MailFormat = "HTML file"; m.EmailTo = "a@example.org"; });
  addMessage(4, [](files::MessageRec& m) { m.MailType = "Mass Mailing"; m.Subject = "s"; m.Message = "t"; });
  addMessage(6, [](files::MessageRec& m) { m.MailType = "Mass Mailing"; m.EmailToGroup = "Empty"; m.Subject = "s"; });
  addMessage(7, [](files::MessageRec& m) { m.MailType = "Mail Merge"; m.MergeFile = "nowhere.csv"; m.Subject = "s"; });
  addMessage(8, [](files::MessageRec& m) { m.MailType = "Mail Script"; m.MergeFile = "nowhere.ovs"; });
  // A name without an address: the send fails with 14, the same code as for a recipient sendmail
  // refuses, but sendmail is not started, so its case expects 0 runs.
  addMessage(9, [](files::MessageRec& m) { m.EmailTo = "John Smith"; m.Subject = "s"; });
  struct Case {
    const char* name;
    int32_t message;
    Way way;
    // The exit codes sendmail gives in this case only; the loop puts them after those of the runs
    // already made.
    std::vector<int> sendmailExits;
    const char* box;  // the message box expected, or null
    int32_t want;
    int runs;
    const char* key;    // a key of the log, and its value
    const char* value;
  };
  // The key that names a missing file depends on the path taken: a merge logs it under "Merge
  // File" in the BCC way and under "Mass Mailing" in the no-BCC way, and a mail script uses "Mass
  // Mailing" too. Of sendmail's exit codes, 67 becomes 14 and 1 becomes 2.
  const Case kCases[] = {
      {"sent", 1, Way::Bcc, {}, nullptr, 0, 1, "MAPISENDMAIL(n)", "Successful"},
      {"no such message", 404, Way::Bcc, {}, nullptr, kExitNoMessage, 0, "Message", "Error retrieving message #404"},
      {"news", 2, Way::Bcc, {}, "News articles may not be posted using MAPI.", kExitNotSendable, 0, "Error",
       "News article not allowed."},
      {"HTML file", 3, Way::NoBcc, {}, "This message format (HTML file) may not be posted using MAPI.", kExitNotSendable,
       0, "Error", "Format (HTML file) may not be posted using MAPI."},
      {"sendmail: no such user", 1, Way::Bcc, {67}, nullptr, 14, 1, "MAPISENDMAIL(n)", "There is an unknown recipient."},
      {"sendmail: other failure", 1, Way::NoBcc, {1}, nullptr, 2, 1, "MAPISENDMAIL(n)",
       "Unspecified MAPI error(s) occurred."},
      {"recipient without an address", 9, Way::Bcc, {}, nullptr, 14, 0, "MAPISENDMAIL(n)",
       "There is an unknown recipient."},
      {"mass mailing without category, BCC way", 4, Way::Bcc, {}, nullptr, kExitNothingSent, 0, "Error",
       "Nothing was sent: the mass mailing names no contact category"},
      {"mass mailing, empty category, no-BCC way", 6, Way::NoBcc, {}, nullptr, kExitNothingSent, 0, "Error",
       "Nothing was sent: no contact of the category Empty has an e-mail address"},
      {"merge file missing, BCC way", 7, Way::Bcc, {}, nullptr, kExitFileMissing, 0, "Merge File",
       "nowhere.csv not found."},
      {"merge file missing, no-BCC way", 7, Way::NoBcc, {}, nullptr, kExitFileMissing, 0, "Mass Mailing",
       "nowhere.csv not found."},
      {"mail script missing", 8, Way::Bcc, {}, nullptr, kExitFileMissing, 0, "Mass Mailing", "nowhere.ovs not found."},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const int before = m_sendmail.runs();
    // The answers are counted from the first run of the test, so the runs already made are filled
    // up with zeros. When the case with exit code 67 starts, one mail has gone out, and the list
    // {0, 67} makes the second run fail.
    std::vector<int> codes(before, 0);
    codes.insert(codes.end(), c.sendmailExits.begin(), c.sendmailExits.end());
    m_sendmail.answer(codes);
    if (c.box) m_host.expectMessage(c.box, ui::BUTTON::Ok);
    // Cleared by hand, so that a code left by the case before cannot pass for the result of this
    // one.
    ExitCode = 0;
    SendStoredMessage(c.message, c.way);
    EXPECT_EQ(ExitCode, c.want);
    EXPECT_EQ(m_sendmail.runs() - before, c.runs);
    // A key with a session number cannot be looked up by a fixed name, so it is searched for as
    // text in the log with the numbers replaced; other keys are read directly.
    if (std::string_view(c.key).find("(n)") != std::string_view::npos) {
      EXPECT_NE(tesselLog().find(std::string(c.key) + "=" + c.value), std::string::npos) << tesselLog();
    } else {
      EXPECT_EQ(logged(c.key), c.value);
    }
    // Message 404 has no record whose date could be read or cleared.
    if (c.message != 404) {
      EXPECT_EQ(storedMessage(c.message).LastDateSent, c.want == 0 ? kToday : 0);
      // Message 1 is used by several cases. Without this, the date from the first, successful one
      // would still be there when the failing ones check for 0.
      clearStamp(c.message);
    }
  }
  // Each message box announced to the host must have come up; one still pending means that a
  // refusal went by without telling the user.
  EXPECT_FALSE(m_host.pending());
}

// The log-on fails before any session exists, so the box title carries the number 0 and the exit
// code is that of the log-on, not of a send. This run is attended: the error comes as a message
// box, which the host answers with Ok.
TEST_F(TesselSend, NoMailClientEndsWithTheLogOnFailure) {
  addMessage(1, [](files::MessageRec& m) { m.EmailTo = "a@example.org"; m.Subject = "s"; });
  ::setenv(mapi::kSendmailVariable, "/nonexistent/sendmail", 1);  // the fixture's stand-in sets it back
  m_host.expectMessage("No mail client", ui::BUTTON::Ok);
  SendStoredMessage(1, Way::Bcc);
  EXPECT_EQ(ExitCode, kExitLogonFailed);
  EXPECT_NE(logged("Error").find("/nonexistent/sendmail"), std::string::npos) << logged("Error");
  EXPECT_NE(tesselLog().find("MAPILOGON(n)=Unspecified MAPI error(s) occurred."), std::string::npos) << tesselLog();
  EXPECT_EQ(storedMessage(1).LastDateSent, 0);
  EXPECT_EQ(m_host.messages().at(0).title, "MAPI Error: MAPILOGON(0)");
}

// Sends to 250 contacts, which makes messages of 100, 100 and 50 Bcc recipients, then repeats the
// mailing with a failure in the middle batch.
TEST_F(TesselSend, BccRecipientsGoInBatchesOfAHundredAndAFailedBatchEndsTheRest) {
  addContacts(1, 250, "Club");
  // Two contacts of another category, who must not turn up among the recipients.
  addContacts(251, 252, "Other");
  addMessage(5, [](files::MessageRec& m) {
    m.MailType = "Mass Mailing";
    // Written in lower case while the contacts have "Club": the category is matched without regard
    // to case.
    m.EmailToGroup = "club";
    m.Subject = "News for [DAYOFWEEKTEXT]";
    m.Message = "Dear members";
  });
  SendStoredMessage(5, Way::Bcc);
  EXPECT_EQ(ExitCode, 0);
  ASSERT_EQ(m_sendmail.runs(), 3);
  std::vector<std::string> all;
  for (int run = 1; run <= 3; ++run) {
    const std::vector<std::string> bcc = bccOf(run);
    EXPECT_EQ(bcc.size(), run < 3 ? 100u : 50u);
    EXPECT_EQ(header(m_sendmail.message(run), "To"), "undisclosed-recipients:;");
    EXPECT_EQ(header(m_sendmail.message(run), "Subject"), "News for Sun");
    // Collected in the order of sending, so that all[0] and all[249] can be compared with the
    // first and last numbers in the log.
    all.insert(all.end(), bcc.begin(), bcc.end());
  }
  // Each member once, in the category key's order, which the log numbers.
  std::vector<std::string> want;
  for (int i = 1; i <= 250; ++i) want.push_back("c" + std::to_string(i) + "@example.org");
  std::vector<std::string> sorted = all;
  std::sort(sorted.begin(), sorted.end());
  // Both lists are sorted before comparing, because the mail order is that of names as text (C1
  // first, C99 last) while this list was built by counting from 1 to 250.
  std::sort(want.begin(), want.end());
  EXPECT_EQ(sorted, want);
  EXPECT_EQ(logged("Recipient1"), "C1 Member <" + all.front() + ">");
  EXPECT_EQ(logged("Recipient250"), "C99 Member <" + all.back() + ">");
  EXPECT_EQ(logged("Recipient50", "Sending"), "C" + all[249].substr(1, all[249].find('@') - 1) + " Member <" + all[249] + "> 3");
  EXPECT_EQ(storedMessage(5).LastDateSent, kToday);

  // The second batch fails: the third is not tried, and the run reports the failure.
  addMessage(6, [](files::MessageRec& m) {
    m.MailType = "Mass Mailing";
    m.EmailToGroup = "Club";
    m.Subject = "again";
  });
  // Three runs are already made, so the fourth answer belongs to the first batch of this mailing
  // and the fifth, 75, to its second. The total stays at 5 because the third batch is not started.
  // The message keeps no date even though its first hundred recipients were served.
  m_sendmail.answer({0, 0, 0, 0, 75});
  SendStoredMessage(6, Way::Bcc);
  EXPECT_EQ(ExitCode, 2);
  EXPECT_EQ(m_sendmail.runs(), 5);
  EXPECT_EQ(storedMessage(6).LastDateSent, 0);
}

// Three contacts with an address and one without: the failure at the second must neither stop the
// third nor be forgotten, and the contact without an address is passed over with a line in the
// event log.
TEST_F(TesselSend, NoBccWaySendsOneMessagePerContactAndGoesOnAfterAFailure) {
  // The event log is written only while this is set; the check for the skipped contact at the end
  // needs it.
  files::LOG.ACTIVE = 1;
  addContacts(1, 3, "Team");
  addContact(4, [](files::ContactRec& c) {
    c.FirstName = "No";
    c.LastName = "Address";
    c.ContactCategory = "Team";
  });
  addMessage(5, [](files::MessageRec& m) {
    m.MailType = "Mass Mailing";
    m.EmailToGroup = "Team";
    m.Subject = "Hi";
  });
  m_sendmail.answer({0, 67, 0});
  SendStoredMessage(5, Way::NoBcc);
  ASSERT_EQ(m_sendmail.runs(), 3);
  for (int run = 1; run <= 3; ++run) {
    SCOPED_TRACE(run);
    EXPECT_EQ(header(m_sendmail.message(run), "To"), "C" + std::to_string(run) + " Member <c" + std::to_string(run) + "@example.org>");
    EXPECT_EQ(header(m_sendmail.message(run), "Bcc"), "");
  }
  // The second send failed; the third going out does not hide it.
  EXPECT_EQ(ExitCode, 14);
  EXPECT_EQ(storedMessage(5).LastDateSent, 0);
  bool skippedLogged = false;
  // All lines are searched, since the sends write event lines of their own and the place of this
  // one is not fixed.
  for (const std::string& line : eventLines()) skippedLogged |= line.find("No e-mail address for contact No Address") != std::string::npos;
  EXPECT_TRUE(skippedLogged);
}

TEST_F(TesselSend, MailMergeInBothWays) {
  // The second line is blank and must be skipped; the third has an address but no name.
  exchangeFile("merge.csv", {{"Ann", "ann@example.org"}, {"", ""}, {"", "bob@example.org"}});
  addMessage(5, [&](files::MessageRec& m) {
    m.MailType = "Mail Merge";
    m.MergeFile = (m_data.data() / "merge.csv").string();
    m.Subject = "Merged";
  });
  SendStoredMessage(5, Way::Bcc);
  EXPECT_EQ(ExitCode, 0);
  ASSERT_EQ(m_sendmail.runs(), 1);
  EXPECT_EQ(bccOf(1), (std::vector<std::string>{"ann@example.org", "bob@example.org"}));
  // Recipients are numbered as they are taken, so the blank line uses up no number and the third
  // line of the file is Recipient2. A mail script numbers differently: there the key follows the
  // line in the file.
  EXPECT_EQ(logged("Recipient2"), "bob@example.org");

  SendStoredMessage(5, Way::NoBcc);
  EXPECT_EQ(ExitCode, 0);
  // One run from the BCC way plus two from this one, so the mails of this way are numbers 2 and 3.
  // Without a name the address stands alone, with no angle brackets.
  ASSERT_EQ(m_sendmail.runs(), 3);
  EXPECT_EQ(header(m_sendmail.message(2), "To"), "Ann <ann@example.org>");
  EXPECT_EQ(header(m_sendmail.message(3), "To"), "bob@example.org");
}

// A script line holds name, address, subject, text and attachment, and an empty cell takes the
// last value given above it. Bob gets Ann's subject and text and adds a.txt; Cy brings a new
// subject and text but still gets a.txt, across the blank line between them. Even in the BCC way
// each line makes its own mail.
TEST_F(TesselSend, MailScriptLinesCarryTheirValuesForward) {
  file("a.txt", "attached");
  file("body.txt", "line 1   \nline 2\n");
  // Six lines give four mails: the blank one is passed over, and Dee's is held back because her
  // attachment does not exist. In Cy's line the text cell names an existing file, so the content
  // of that file is sent. Eve names a.txt again, so Dee's missing file is not carried on to her.
  exchangeFile("script.ovs", {
                                 {"Ann", "ann@example.org", "First subject", "Text one", ""},
                                 {"Bob", "bob@example.org", "", "", "a.txt"},
                                 {"", ""},
                                 {"Cy", "cy@example.org", "Third [DAYOFWEEKTEXT]", "body.txt", ""},
                                 {"Dee", "dee@example.org", "", "", "missing.txt"},
                                 {"Eve", "eve@example.org", "", "", "a.txt"},
                             });
  addMessage(5, [&](files::MessageRec& m) {
    m.MailType = "Mail Script";
    m.MergeFile = "script.ovs";
  });
  SendStoredMessage(5, Way::Bcc);
  ASSERT_EQ(m_sendmail.runs(), 4);
  struct Want {
    const char* to;
    const char* subject;
    const char* body;
    bool attached;
  };
  const Want kWant[] = {
      {"Ann <ann@example.org>", "First subject", "Text one\n", false},
      {"Bob <bob@example.org>", "First subject", "Text one\n", true},
      {"Cy <cy@example.org>", "Third Sun", "line 1   \nline 2\n", true},  // the file's blanks kept
      {"Eve <eve@example.org>", "Third Sun", "line 1   \nline 2\n", true},
  };
  for (int run = 1; run <= 4; ++run) {
    SCOPED_TRACE(run);
    const Want& w = kWant[run - 1];
    const std::string mail = m_sendmail.message(run);
    EXPECT_EQ(header(mail, "To"), w.to);
    EXPECT_EQ(header(mail, "Subject"), w.subject);
    // Searched for anywhere in the mail, because with an attachment the text is only one of
    // several parts.
    EXPECT_NE(mail.find(w.body), std::string::npos) << mail;
    EXPECT_EQ(mail.find("filename=\"a.txt\"") != std::string::npos, w.attached) << mail;
  }
  EXPECT_EQ(logged("Mail Script Dee"), "missing.txt not found.");
  // Eve's is the sixth line of the file but the fourth mail: numbers go by line, counting the
  // blank and the unsent one.
  EXPECT_EQ(logged("Recipient6"), "Eve <eve@example.org>");
  // A line left unsent is reported, and the message is not marked sent.
  EXPECT_EQ(ExitCode, 11);
  EXPECT_EQ(storedMessage(5).LastDateSent, 0);
}

// The body of a mail as sent: a 7-bit text as it stands, a base64 one (long lines) decoded.
std::string sentText(const std::string& mail) {
  // Looks at the encoding named in the mail's own header, so it fits mails of a single part,
  // without attachments. Qt's decoder skips the line breaks inside the base64 text.
  const size_t start = mail.find("\n\n") + 2;
  if (header(mail, "Content-Transfer-Encoding") != "base64") return mail.substr(start);
  return QByteArray::fromBase64(QByteArray::fromStdString(mail.substr(start))).toStdString();
}

// A text file is sent whole: past the message's 10,000-character memo, with a line past 65,535
// characters and blanks at the ends of lines, and a mail script's text file with lines past 1,024.
TEST_F(TesselSend, TextFilesAreSentWhole) {
  // Two versions of the same content are built side by side: text with the line ends of the file,
  // sent with the CR LF pairs the body is compared in.
  std::string text, sent;
  for (int i = 0; i < 400; ++i) {
    // Lines of just under 100 characters; 400 of them make nearly 40,000, well past the 10,000 of
    // the memo. The 70,000-character line added below goes past 65,535 by itself.
    const std::string line = "line " + std::to_string(i) + " " + std::string(90, 'a' + i % 26);
    text += line + "\n";
    sent += line + "\r\n";
  }
  // Blanks at a line's end are the file's: a signature's "-- " keeps its blank.
  text += "-- \nsigned   \n";
  sent += "-- \r\nsigned   \r\n";
  text += std::string(70000, 'y') + "\nlast line\n";
  sent += std::string(70000, 'y') + "\r\nlast line\r\n";
  file("long.txt", text);
  addMessage(5, [](files::MessageRec& m) {
    m.EmailTo = "a@example.org";
    m.Subject = "long";
    m.MailFormat = "Text file";
    // The HTMLFile field holds the name of the file for the "Text file" format as well.
    m.HTMLFile = "long.txt";
  });
  SendStoredMessage(5, Way::Bcc);
  EXPECT_EQ(ExitCode, 0);
  ASSERT_EQ(m_sendmail.runs(), 1);
  std::string body = sentText(m_sendmail.message(1));
  // The recording sendmail gets local line ends.
  body = std::regex_replace(body, std::regex("\r?\n"), "\r\n");
  EXPECT_EQ(body.size(), sent.size());
  // Compared as a plain condition so that a failure does not print two texts of over 100,000
  // characters; the size check before it gives the first hint.
  EXPECT_TRUE(body == sent) << "the body differs from the file";

  // 2,011 characters in one line, and the check below looks for it unbroken, so a reader that cut
  // it at 1,024 would fail.
  const std::string scriptLine = "script " + std::string(2000, 's') + " end";
  file("script-body.txt", "first\n" + scriptLine + "\n");
  exchangeFile("script.ovs", {{"Ann", "ann@example.org", "Script subject", "script-body.txt", ""}});
  addMessage(6, [&](files::MessageRec& m) {
    m.MailType = "Mail Script";
    m.MergeFile = "script.ovs";
  });
  SendStoredMessage(6, Way::Bcc);
  ASSERT_EQ(m_sendmail.runs(), 2);
  EXPECT_NE(sentText(m_sendmail.message(2)).find(scriptLine), std::string::npos);
}

// A subject past 253 characters (after its variables) and more than a hundred attachments go
// out whole: the subject as encoded words that fold, every file attached.
TEST_F(TesselSend, LongSubjectsAndManyAttachmentsGoWhole) {
  for (int i = 0; i < 150; ++i) file("f" + std::to_string(i) + ".txt", "file " + std::to_string(i));
  const std::string part(250, 's');
  // 8 characters, five times 250 and 4 more make 1,262. The stored subject is only 27 characters
  // long and grows to this when its five [S] are replaced, so the length arises after the
  // variables.
  const std::string subject = "Figures " + part + part + part + part + part + " end";
  addMessage(5, [&](files::MessageRec& m) {
    m.EmailTo = "a@example.org";
    m.Subject = "Figures [S][S][S][S][S] end";
    m.Message = "see the files";
    // One pattern stands for all 150 files, so the number of attachments comes from the files
    // found, not from the length of this field.
    m.Attachment = "f*.txt";
  });
  // Defines the variable S by hand in the global queue, in name order; the subject above depends
  // on it being there before the send.
  files::VARQ.buf.NAME = "S";
  files::VARQ.buf.STRINGVALUE = part;
  files::VARQ.ADD(files::VAR_ByName);
  SendStoredMessage(5, Way::Bcc);
  EXPECT_EQ(ExitCode, 0);
  ASSERT_EQ(m_sendmail.runs(), 1);
  const std::string mail = m_sendmail.message(1);
  std::string decoded;
  const std::regex word("=\\?UTF-8\\?B\\?([A-Za-z0-9+/=]*)\\?=");
  // Only the part before the blank line is searched, and the decoded pieces are joined without the
  // folds between them. Every encoded word in the headers counts, so the comparison also requires
  // that no header but the subject is encoded.
  for (std::sregex_iterator it(mail.begin(), mail.begin() + static_cast<long>(mail.find("\n\n")), word), end; it != end; ++it)
    decoded += QByteArray::fromBase64(QByteArray::fromStdString((*it)[1].str())).toStdString();
  EXPECT_EQ(decoded, subject);
  for (int i = 0; i < 150; ++i)
    EXPECT_NE(mail.find("filename=\"f" + std::to_string(i) + ".txt\""), std::string::npos) << i;
  // The queue is global, so S would otherwise still be defined in tests that run later in this
  // process.
  files::VARQ.FREE();
}

// Attachment names may hold variables and are separated by semicolons: [DATE] becomes 20261206,
// the name of the first file. The message has no subject of its own, so the first 32 characters of
// its text are used, which ends in the middle of "attached".
TEST_F(TesselSend, AttachmentsAndASubjectFromTheText) {
  file("20261206.txt", "today's figures");
  file("b.csv", "x,y");
  addMessage(5, [](files::MessageRec& m) {
    m.EmailTo = "a@example.org";
    m.Message = "The figures of the day are attached to this note.";
    m.Attachment = "[DATE].txt;b.csv";
  });
  SendStoredMessage(5, Way::Bcc);
  EXPECT_EQ(ExitCode, 0);
  ASSERT_EQ(m_sendmail.runs(), 1);
  const std::string mail = m_sendmail.message(1);
  EXPECT_EQ(header(mail, "Subject"), "The figures of the day are attac");
  EXPECT_NE(mail.find("filename=\"20261206.txt\""), std::string::npos);
  EXPECT_NE(mail.find("filename=\"b.csv\""), std::string::npos);
  EXPECT_NE(mail.find("\nThe figures of the day"), std::string::npos);
  EXPECT_EQ(mail.find("  The figures"), std::string::npos) << "the attachments' blanks are not text";
  EXPECT_EQ(logged("File1", "Attachments"), "20261206.txt");
  EXPECT_EQ(logged("Path2", "Attachments"), "b.csv");
  EXPECT_EQ(logged("File3", "Attachments"), "<none>");

  // A "Text file" message whose file is gone goes out with its stored text.
  addMessage(6, [](files::MessageRec& m) {
    m.EmailTo = "a@example.org";
    m.Subject = "t";
    m.MailFormat = "Text file";
    m.HTMLFile = "gone.txt";
    m.Message = "stored text";
  });
  SendStoredMessage(6, Way::Bcc);
  EXPECT_EQ(bodyOf(2), "stored text\n");
}

// A message whose attachment names no file is not sent without it: nothing goes out, the exit
// code says "Attachment not found." (11) and the message is not marked sent. A pattern that
// matches nothing counts as missing too, and so does a name that differs from the file's in case.
TEST_F(TesselSend, MissingAttachmentSendsNothing) {
  file("b.csv", "x,y");
  // Each spec gets a message of its own, numbers 8, 9 and 10, so none starts with a date from
  // another. In the first two specs b.csv does exist: a single missing part is enough to hold back
  // the whole mail, and the count of runs stays at 0 throughout.
  int32_t id = 7;
  for (const char* spec : {"b.csv;gone.txt", "b.csv;nomatch*.zip", "B.CSV"}) {
    SCOPED_TRACE(spec);
    addMessage(++id, [&](files::MessageRec& m) {
      m.EmailTo = "a@example.org";
      m.Subject = "Figures";
      m.Attachment = spec;
    });
    SendStoredMessage(id, Way::Bcc);
    EXPECT_EQ(ExitCode, 11);
    EXPECT_EQ(m_sendmail.runs(), 0);
    EXPECT_EQ(storedMessage(id).LastDateSent, 0);
  }
}

// An attachment and a text file are the files of exactly their names: beside b.csv and B.csv,
// "b.csv" attaches one file, and a text file named in another case is not read.
TEST_F(TesselSend, FilesAreTheOnesOfExactlyTheirNames) {
  file("b.csv", "lower");
  file("B.csv", "upper");
  file("notes.txt", "from the file");
  addMessage(5, [](files::MessageRec& m) {
    m.EmailTo = "a@example.org";
    m.Subject = "exact";
    m.MailFormat = "Text file";
    m.HTMLFile = "NOTES.TXT";
    m.Message = "stored text";
    m.Attachment = "b.csv";
  });
  SendStoredMessage(5, Way::Bcc);
  EXPECT_EQ(ExitCode, 0);
  ASSERT_EQ(m_sendmail.runs(), 1);
  const std::string mail = m_sendmail.message(1);
  EXPECT_NE(mail.find("filename=\"b.csv\""), std::string::npos);
  EXPECT_EQ(mail.find("filename=\"B.csv\""), std::string::npos) << "one file of exactly that name";
  EXPECT_EQ(logged("Path1", "Attachments"), "b.csv");
  EXPECT_EQ(logged("File2", "Attachments"), "<none>");
  EXPECT_NE(mail.find("\n\nstored text\n"), std::string::npos) << mail;
  EXPECT_EQ(mail.find("from the file"), std::string::npos) << "NOTES.TXT is not notes.txt";
}

// A message without recipients or subject goes through the compose dialog: what the user completes
// there is sent; Cancel ends the run with 1 and sends nothing; without a dialog (nobody watches)
// it fails as before.
TEST_F(TesselSend, MessageWithoutRecipientsOrSubjectOpensTheComposeDialog) {
  files::LOG.ACTIVE = 1;
  addMessage(5, [](files::MessageRec& m) { m.Message = ""; });  // no addressee, no subject, no text
  // With a text the subject can be made from it, so only the addressee is missing. Messages 5 and
  // 6 have an empty text, which leaves them without a subject as well.
  addMessage(7, [](files::MessageRec& m) { m.Message = "A text, so a subject"; });  // no addressee only
  addMessage(6, [](files::MessageRec& m) {
    m.EmailTo = "bob@example.org";
    m.Message = "";
  });
  struct Case {
    const char* what;
    int32_t message;
    bool dialog, send;
    int32_t exit;
    const char* outcome;  // MAPISENDMAIL(n)
  };
  const Case kCases[] = {
      {"no recipients, sent", 5, true, true, 0, "Successful"},
      {"no recipients, cancelled", 5, true, false, 1, "Cancelled."},
      {"recipient but no subject, sent", 6, true, true, 0, "Successful"},
      {"subject but no recipient, sent", 7, true, true, 0, "Successful"},
      {"no recipients, nobody to ask", 5, false, false, 2, "Unspecified MAPI error(s) occurred."},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const int before = m_sendmail.runs();
    std::vector<std::string> shownTo;
    if (c.dialog)
      mapi::setComposeDialog([&](mapi::MapiMessage& m) {
        for (const mapi::MapiRecipDesc& r : m.recips) shownTo.push_back(r.lpszName);
        // False is the dialog's Cancel: the outcome is "Cancelled." with exit code 1, and sendmail
        // is not started.
        if (!c.send) return false;
        // Two addresses typed into one To entry, separated by a semicolon. They must come out as
        // two recipients of class 1 in the log and in the mail, followed by the Cc as the third.
        m.recips = {{mapi::MAPI_TO, "Ann <ann@example.org>; bob@example.org", {}}, {mapi::MAPI_CC, "cc@example.org", {}}};
        m.lpszSubject = "Typed subject";
        m.lpszNoteText = "Typed text";
        return true;
      });
    SendStoredMessage(c.message, Way::Bcc);
    // The dialog function refers to variables of this round of the loop, so it must be gone before
    // they are. Its absence is also what the last case tests.
    mapi::setComposeDialog({});
    // ExitCode is not cleared between the cases: the 0 expected right after the cancelled case
    // also requires that a run does not keep the code of the one before.
    EXPECT_EQ(ExitCode, c.exit);
    const std::string log = tesselLog();
    EXPECT_NE(log.find(std::string("MAPISENDMAIL(n)=") + c.outcome), std::string::npos) << log;
    // The subject the log keeps is the one sent: as typed in the compose window. A blank addressee
    // is never logged as a recipient.
    if (c.send) {
      EXPECT_EQ(logged("Subject"), "Typed subject");
    }
    // Goes through every log line that begins with Recipient, in whatever section, and takes the
    // text up to the line's end; a line ending in "=" would be a recipient logged without a value.
    for (size_t at = log.find("\nRecipient"); at != std::string::npos; at = log.find("\nRecipient", at + 1))
      EXPECT_NE(log.substr(at + 1, log.find('\n', at + 1) - at - 1).back(), '=') << log;
    if (c.dialog) {
      // Blank recipient texts are not shown as recipients.
      EXPECT_EQ(shownTo, c.message == 6 ? std::vector<std::string>{"bob@example.org"} : std::vector<std::string>{});
    }
    // The BCC way's list of recipients names each as the user sent it, with its class; a blank
    // addressee is no recipient.
    const size_t sending = log.find("[Sending]\n");
    // Takes all from the heading to the end of the file, so Sending must be the last section. An
    // empty result after a case that did send also shows that the log is started afresh for each
    // run.
    const std::string listed = sending == std::string::npos ? std::string() : log.substr(sending);
    if (c.send)
      EXPECT_EQ(listed, "[Sending]\nRecipient1=Ann <ann@example.org> 1\nRecipient2=bob@example.org 1\n"
                        "Recipient3=cc@example.org 2\n");
    else
      EXPECT_EQ(listed, c.message == 6 ? "[Sending]\nRecipient1=bob@example.org 1\n" : "");
    if (c.send) {
      ASSERT_EQ(m_sendmail.runs(), before + 1);
      const std::string mail = m_sendmail.message(m_sendmail.runs());
      EXPECT_EQ(addresses(header(mail, "To")), (std::vector<std::string>{"ann@example.org", "bob@example.org"}));
      EXPECT_EQ(header(mail, "Cc"), "cc@example.org");
      EXPECT_EQ(header(mail, "Subject"), "Typed subject");
      EXPECT_EQ(bodyOf(m_sendmail.runs()), "Typed text\n");
    } else {
      EXPECT_EQ(m_sendmail.runs(), before);
    }
    if (c.exit == 1) {
      const std::vector<std::string> events = eventLines();
      ASSERT_FALSE(events.empty());
      // Nothing follows the colon because this message has neither subject nor addressee to name.
      EXPECT_EQ(rt::CLIP(events.back().substr(54)), "E-mail cancelled by user:");
    }
  }
}

// Message number 0 asks for the test message, which needs no stored record: subject and body are
// made from the sender's name and the date and time, and the text on the clipboard is added as the
// last line.
TEST_F(TesselSend, TestMessageGoesToTheUsersOwnAddress) {
  m_host.setClipboardText("from the clipboard");
  SendStoredMessage(0, Way::Bcc);
  EXPECT_EQ(ExitCode, 0);
  ASSERT_EQ(m_sendmail.runs(), 1);
  const std::string mail = m_sendmail.message(1);
  EXPECT_EQ(header(mail, "To"), "Mia Example <me@example.org>");
  EXPECT_EQ(header(mail, "Subject"), "Test MAPI E-Mail from Mia Example 2026/12/06 09:05");
  EXPECT_EQ(bodyOf(1), "This is a test message.\nSent 2026/12/06 at 09:05.\nfrom the clipboard\n");
  EXPECT_EQ(logged("Test"), "me@example.org");
}

TEST_F(TesselSend, WithoutASenderAddressTheMailProgramNamesTheSender) {
  struct Case {
    const char *what, *name;
  };
  const Case kCases[] = {{"no name either", ""}, {"a name only", "Mia Example"}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    files::EMAIL.SENDER = "";
    files::EMAIL.SENDERNAME = c.name;
    std::vector<std::string> shownTo;
    // The test message has no addressee: the user types one in the compose dialog.
    mapi::setComposeDialog([&](mapi::MapiMessage& m) {
      // Records what the dialog was offered. It has to stay empty: the user's blank address must
      // not be shown as a recipient.
      for (const mapi::MapiRecipDesc& r : m.recips) shownTo.push_back(r.lpszName);
      m.recips = {{mapi::MAPI_TO, "Ann <ann@example.org>", {}}};
      return true;
    });
    const int before = m_sendmail.runs();
    SendStoredMessage(0, Way::Bcc);
    mapi::setComposeDialog({});
    EXPECT_EQ(ExitCode, 0);
    EXPECT_TRUE(shownTo.empty());
    ASSERT_EQ(m_sendmail.runs(), before + 1);
    const std::string mail = m_sendmail.message(m_sendmail.runs());
    // No From header at all: never an empty one.
    EXPECT_EQ(mail.find("\nFrom:"), std::string::npos) << mail;
    // The search above needs a line end in front of the header, so a From in the very first line
    // would escape it; this covers that place.
    EXPECT_FALSE(mail.starts_with("From:")) << mail;
    EXPECT_EQ(header(mail, "To"), "Ann <ann@example.org>");
    // The log names where it went.
    EXPECT_EQ(logged("Test"), "Ann <ann@example.org>");
    EXPECT_EQ(logged("Recipient1"), "Ann <ann@example.org>");
    EXPECT_EQ(logged("Recipient1", "Sending"), "Ann <ann@example.org> 1");
    EXPECT_EQ(logged("From"), "<none>");
    EXPECT_NE(tesselLog().find("MAPISENDMAIL(n)=Successful"), std::string::npos) << tesselLog();
  }
}

}  // namespace
}  // namespace ov::mapisend
