// Simple MAPI over the sendmail interface, against the recording sendmail stand-in.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "platform/libs/mapi/simple_mapi.h"
#include "platform/libs/mapi/tests/recording_sendmail.h"
#include "platform/rt/testing/own_settings.h"

namespace ov::mapi {
namespace {

using testing::addresses;
using testing::header;
using testing::RecordingSendmail;

// The third member is left empty; the checked address text goes in as written, so a case can hold
// a name alone, a list or a line break.
MapiRecipDesc recip(uint32_t cls, std::string text) { return {cls, std::move(text), {}}; }

// Logs on when built and logs off when it goes out of scope, so a test that stops at an ASSERT
// still ends its session. The result is kept in `code` because a constructor cannot return it.
struct Session {
  Session() { code = MAPILogon("profile", "secret", MAPI_LOGON_UI | MAPI_NEW_SESSION, id); }
  ~Session() {
    // An id of 0 means that the log-on gave no session, so there is nothing to log off.
    if (id) (void)MAPILogoff(id);
  }
  uint32_t code = 0;
  uint32_t id = 0;
};

TEST(SimpleMapi, NoMailClientFailsTheLogOnAndSaysSo) {
  const char* old = std::getenv(kSendmailVariable);
  // The value is copied because a later setenv may invalidate the pointer getenv returned;
  // afterwards `old` serves only to tell whether the variable was set.
  const std::string saved = old ? old : "";
  ::setenv(kSendmailVariable, "/nonexistent/sendmail", 1);
  // Starts at a value other than 0, so the check below shows that a failed log-on clears the id.
  uint32_t session = 99;
  EXPECT_EQ(MAPILogon("", "", 0, session), MAPI_E_FAILURE);
  EXPECT_EQ(session, 0u);
  EXPECT_NE(lastMapiError().find("No mail client"), std::string::npos) << lastMapiError();
  EXPECT_NE(lastMapiError().find("/nonexistent/sendmail"), std::string::npos);
  // The checks above are EXPECTs, which let the test run on after a failure, so the environment is
  // put back in either case.
  if (old) ::setenv(kSendmailVariable, saved.c_str(), 1); else ::unsetenv(kSendmailVariable);
}

TEST(SimpleMapi, HandsOneComposedMessageToSendmailWithBccInItsHeader) {
  // Must come before the session: the log-on fails when the variable names a program that does not
  // exist. Being destroyed in reverse order, the session also logs off before the recorder goes.
  RecordingSendmail sendmail;
  Session s;
  ASSERT_EQ(s.code, SUCCESS_SUCCESS) << lastMapiError();
  MapiMessage m;
  m.lpszSubject = "Quarterly figures";
  m.lpszNoteText = "Line one\r\nLine two\r\n";
  m.originator = {MAPI_ORIG, "\"Ann Lee\" <ann@example.org>", {}};
  // The semicolon separates two addresses, while the comma inside the quotes belongs to the name;
  // the Cc header below must therefore show two addresses joined by a comma and the quoted name
  // whole.
  m.recips = {recip(MAPI_TO, "Bob Roe <bob@example.org>"), recip(MAPI_CC, "cc1@example.org; \"Cy, Jr\" <cc2@example.org>"),
              recip(MAPI_BCC, "hidden@example.org")};
  ASSERT_EQ(MAPISendMail(s.id, m, 0), SUCCESS_SUCCESS) << lastMapiError();
  ASSERT_EQ(sendmail.runs(), 1);
  // With -t sendmail takes the recipients from the headers, which is why the hidden address must
  // stand in Bcc; -i keeps a line with a single dot from ending the message.
  EXPECT_EQ(sendmail.arguments(1), "-t -i");
  const std::string mail = sendmail.message(1);
  EXPECT_EQ(mail.find('\r'), std::string::npos) << "local line ends for the sendmail interface";
  EXPECT_EQ(header(mail, "From"), "\"Ann Lee\" <ann@example.org>");
  EXPECT_EQ(header(mail, "To"), "Bob Roe <bob@example.org>");
  EXPECT_EQ(header(mail, "Cc"), "cc1@example.org, \"Cy, Jr\" <cc2@example.org>");
  EXPECT_EQ(header(mail, "Bcc"), "hidden@example.org");
  EXPECT_EQ(header(mail, "Subject"), "Quarterly figures");
  // The blank line that ends the headers is followed directly by the text, its CRLF pairs turned
  // into single line feeds.
  EXPECT_NE(mail.find("\n\nLine one\nLine two\n"), std::string::npos) << mail;
}

// The mail client gets the session's environment and signals, not what the mail program changed
// for itself: no bus named where the session had none, SIGXFSZ and SIGPIPE at their defaults.
TEST(SimpleMapi, MailClientGetsTheSessionsEnvironmentAndSignals) {
  RecordingSendmail recording;  // its folder; and OV_SENDMAIL put back after the test
  const std::filesystem::path folder = recording.program().parent_path();
  const std::filesystem::path reporter = folder / "reporting-sendmail", record = folder / "record";
  ov::testing::reportScript(reporter, record);
  ::setenv(kSendmailVariable, reporter.c_str(), 1);
  ov::testing::OwnSettings own(folder);
  // Stops here if the settings did not take hold, since the expectations below would then prove
  // nothing.
  ASSERT_TRUE(own.inPlace());
  Session s;
  ASSERT_EQ(s.code, SUCCESS_SUCCESS) << lastMapiError();
  MapiMessage m;
  m.lpszSubject = "s";
  m.originator = {MAPI_ORIG, "me@example.org", {}};
  m.recips = {recip(MAPI_TO, "ok@example.org")};
  ASSERT_EQ(MAPISendMail(s.id, m, 0), SUCCESS_SUCCESS) << lastMapiError();
  const ov::testing::SessionReport got(record);
  // Without a record there is nothing to compare, so this is an ASSERT.
  ASSERT_TRUE(got.found);
  EXPECT_EQ(got.bus, "(unset)");
  EXPECT_FALSE(got.ignores(SIGXFSZ));
  EXPECT_FALSE(got.ignores(SIGPIPE));
}

// Runs a table of sends through one session and one recorder, checking for each the result code
// and whether sendmail was started at all.
TEST(SimpleMapi, ResultCodes) {
  RecordingSendmail sendmail;
  std::filesystem::path file = sendmail.program().parent_path() / "a.txt";
  // The temporary stream closes at the end of the statement, so the file is complete before a case
  // attaches it.
  std::ofstream(file) << "x";
  Session s;
  ASSERT_EQ(s.code, SUCCESS_SUCCESS);
  struct Case {
    const char* name;
    std::vector<MapiRecipDesc> recips;
    std::vector<MapiFileDesc> files;
    int sendmailExit;  // -1: sendmail must not run
    uint32_t want;
  };
  const MapiRecipDesc ok = recip(MAPI_TO, "ok@example.org");
  // 67, 68 and 75 are the sysexits codes for an unknown user, an unknown host and a temporary
  // failure; only the first two are to count as the recipient's fault.
  const Case kCases[] = {
      {"sent", {ok}, {}, 0, SUCCESS_SUCCESS},
      {"sendmail: no such user", {ok}, {}, 67, MAPI_E_UNKNOWN_RECIPIENT},
      {"sendmail: no such host", {ok}, {}, 68, MAPI_E_UNKNOWN_RECIPIENT},
      {"sendmail: temporary failure", {ok}, {}, 75, MAPI_E_FAILURE},
      {"a name without an address", {recip(MAPI_TO, "John Smith")}, {}, -1, MAPI_E_UNKNOWN_RECIPIENT},
      {"a blank recipient", {recip(MAPI_TO, "")}, {}, -1, MAPI_E_UNKNOWN_RECIPIENT},
      {"a line break in the recipient", {recip(MAPI_TO, "a@x.org\nBcc: b@y.org")}, {}, -1, MAPI_E_UNKNOWN_RECIPIENT},
      {"class 4", {recip(4, "ok@example.org")}, {}, -1, MAPI_E_BAD_RECIPTYPE},
      {"no recipients", {}, {}, -1, MAPI_E_FAILURE},
      {"a missing attachment", {ok}, {{0, -1, "/nonexistent/file.txt", "file.txt"}}, -1, MAPI_E_ATTACHMENT_NOT_FOUND},
      {"an attachment", {ok}, {{0, -1, file.string(), "a.txt"}}, 0, SUCCESS_SUCCESS},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const int before = sendmail.runs();
    // Exit codes are matched to runs counted from the recorder's start, so the runs already made
    // are filled with zeros. In the third case two runs have been made and the codes become 0, 0,
    // 68.
    std::vector<int> codes(before, 0);
    codes.push_back(c.sendmailExit < 0 ? 0 : c.sendmailExit);
    sendmail.answer(codes);
    MapiMessage m;
    m.lpszSubject = "s";
    m.originator = {MAPI_ORIG, "me@example.org", {}};
    m.recips = c.recips;
    m.files = c.files;
    EXPECT_EQ(MAPISendMail(s.id, m, 0), c.want) << lastMapiError();
    // Cases marked -1 must leave the count unchanged, which shows that the message was refused
    // before sendmail was started.
    EXPECT_EQ(sendmail.runs(), before + (c.sendmailExit < 0 ? 0 : 1));
    if (c.want != SUCCESS_SUCCESS) {
      EXPECT_FALSE(lastMapiError().empty());
    }
  }
  // The empty message would fail for want of recipients too, so this code shows that the session
  // is judged first.
  EXPECT_EQ(MAPISendMail(s.id + 1000, MapiMessage{}, 0), MAPI_E_INVALID_SESSION);
  EXPECT_EQ(MAPILogoff(s.id + 1000), MAPI_E_INVALID_SESSION);
}

TEST(SimpleMapi, AttachmentsBecomePartsAndTheirPaddingLeavesTheText) {
  RecordingSendmail sendmail;
  const auto dir = sendmail.program().parent_path();
  std::ofstream(dir / "one.txt") << "first file";
  std::ofstream(dir / "two.csv") << "a,b";
  Session s;
  MapiMessage m;
  m.lpszSubject = "files";
  m.lpszNoteText = "     Hello";  // 2 x 2 + 1 blanks, attachments at 1 and 3
  m.originator = {MAPI_ORIG, "me@example.org", {}};
  m.recips = {recip(MAPI_TO, "you@example.org")};
  // Positions 1 and 3 both fall within the five leading blanks (offsets 0 to 4), which is what
  // marks those blanks as padding.
  m.files = {{0, 1, (dir / "one.txt").string(), "one.txt"}, {0, 3, (dir / "two.csv").string(), "two.csv"}};
  ASSERT_EQ(MAPISendMail(s.id, m, 0), SUCCESS_SUCCESS) << lastMapiError();
  const std::string mail = sendmail.message(1);
  EXPECT_NE(mail.find("\n\nHello"), std::string::npos) << mail;
  // Together with the check above this shows that all five blanks went, not just some of them.
  EXPECT_EQ(mail.find(" Hello"), std::string::npos) << mail;
  EXPECT_NE(mail.find("filename=\"one.txt\""), std::string::npos);
  EXPECT_NE(mail.find("filename=\"two.csv\""), std::string::npos);
  EXPECT_NE(mail.find("Zmlyc3QgZmlsZQ=="), std::string::npos);  // "first file" in base64

  // Text that does not start with the padding keeps its blanks.
  EXPECT_EQ(detail::noteTextWithoutPositions("  Hi", m.files), "  Hi");
  // The same five blanks are ordinary text when no file is attached.
  EXPECT_EQ(detail::noteTextWithoutPositions("     Hi", {}), "     Hi");
}

}  // namespace
}  // namespace ov::mapi
