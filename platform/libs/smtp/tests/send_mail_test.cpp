// SendMail against a mail server on loopback (python3-aiosmtpd), messages read back with Python's
// mail parser.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/libs/smtp/mime.h"
#include "platform/libs/smtp/send_mail.h"
#include "platform/libs/smtp/tests/smtp_sink.h"
#include "platform/rt/testing/tls_fixture.h"

namespace ov::smtp {
namespace {

namespace fs = std::filesystem;
using testing::SmtpSink;
using testing::StoredMail;

std::vector<char> recipients(const std::vector<std::pair<std::string, std::string>>& list) {
  std::vector<char> block;
  for (const auto& [name, address] : list) EXPECT_TRUE(appendRecipientEntry(block, name, address));
  return block;
}

std::vector<char> attachmentBlock(const std::vector<std::string>& files) {
  std::vector<char> block;
  for (const std::string& f : files) EXPECT_TRUE(appendAttachmentEntry(block, f, kFileBody));
  return block;
}

std::vector<char> text(const std::string& s) { return std::vector<char>(s.c_str(), s.c_str() + s.size() + 1); }

class SendMailTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    char tmpl[] = "/tmp/ov-smtp-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    s_dir = tmpl;
    s_sink = new SmtpSink(s_dir / "mail", "mailer", "s3cret pass");
    ASSERT_GT(s_sink->port(), 0) << "the loopback mail server did not start";
  }
  static void TearDownTestSuite() {
    delete s_sink;
    s_sink = nullptr;
    std::error_code ec;
    fs::remove_all(s_dir, ec);
  }

  void SetUp() override {
    m_server = s_sink->address();
    m_before = s_sink->count();
    block.server = m_server.c_str();
    block.from = "\"Orvane Test\" <sender@example.com>";
    block.returnPath = "sender@example.com";
    block.subject = "Hello";
    m_body = text("Body text");
    block.body = m_body;
    block.reply = &reply;
    block.logFile = m_log.c_str();
  }

  // Messages stored since the test began.
  std::vector<StoredMail> sent() const {
    return s_sink->messages(m_before);
  }

  fs::path file(const std::string& name, const std::string& content) {
    const fs::path p = s_dir / name;
    std::ofstream(p, std::ios::binary) << content;
    return p;
  }

  static inline fs::path s_dir;
  static inline SmtpSink* s_sink = nullptr;
  SendMailBlock block;
  std::string reply;
  std::vector<char> m_body;
  std::string m_server;
  std::string m_log = (s_dir / "inmail.log").string();
  size_t m_before = 0;
};

TEST_F(SendMailTest, HeadersBodyAndEnvelope) {
  const auto to = recipients({{"Ann Lee", "ann@example.com"}, {"", "bob@example.com"}});
  const auto cc = recipients({{"carol@example.com", "carol@example.com"}, {"", "ANN@example.com"}});
  const auto bcc = recipients({{"dave@example.com", "dave@example.com"}});
  block.to = to;
  block.cc = cc;
  block.bcc = bcc;
  block.subject = "Grüße aus Köln – €5";
  block.organization = "Acme";
  block.mailer = "Orvane 2003";
  m_body = text("Line one\r\n.leading dot\nÜmlaut line\n");
  block.body = m_body;
  int32_t r1 = -1, r2 = -1, r3 = -1;
  block.result1 = &r1;
  block.result2 = &r2;
  block.result3 = &r3;

  ASSERT_EQ(SendMail(block), code::Ok) << reply;
  const std::vector<StoredMail> mail = sent();
  ASSERT_EQ(mail.size(), 1u);
  const StoredMail& m = mail[0];
  EXPECT_EQ(m.mailFrom, "sender@example.com");
  // Each address once (ANN@ is ann@), Bcc in the envelope only.
  EXPECT_EQ(m.recipients, (std::vector<std::string>{"ann@example.com", "bob@example.com", "carol@example.com",
                                                    "dave@example.com"}));
  EXPECT_EQ(m["from"], "Orvane Test <sender@example.com>");
  EXPECT_EQ(m["to"], "Ann Lee <ann@example.com>, bob@example.com");
  EXPECT_EQ(m["cc"], "carol@example.com, ANN@example.com");
  EXPECT_EQ(m["bcc-header"], "no");
  EXPECT_EQ(m.raw.find("dave@"), std::string::npos);
  EXPECT_EQ(m["subject"], "Grüße aus Köln – €5");
  EXPECT_EQ(m.raw.find("Köln"), std::string::npos) << "the subject went out unencoded";
  EXPECT_EQ(m["organization"], "Acme");
  EXPECT_EQ(m["mailer"], "Orvane 2003");
  EXPECT_EQ(m["type"], "text/plain");
  EXPECT_EQ(m["body"], "Line one\\r\\n.leading dot\\r\\nÜmlaut line\\r\\n");
  EXPECT_EQ(r1, 250);
  EXPECT_EQ(r2, 4);
  EXPECT_EQ(size_t(r3), m.raw.size());
}

// Lines a mail server would take for its own: lines of dots (the end of the message among them)
// and lines past the 998 bytes a line may hold arrive as written, in a body and in a text file.
TEST_F(SendMailTest, DotLinesAndLongLinesArriveWhole) {
  const auto to = recipients({{"", "ann@example.com"}});
  block.to = to;
  const std::string lines = ".\r\n..\r\n.x\r\n" + std::string(998, 'a') + "\r\n" + std::string(999, 'b') +
                            "\r\n." + std::string(3000, 'c') + "\r\nend\r\n.\r\n";
  const fs::path notes = file("long.txt", lines);
  const auto files = attachmentBlock({notes.string()});
  block.attachments = files;
  m_body = text(lines);
  block.body = m_body;
  ASSERT_EQ(SendMail(block), code::Ok) << reply;
  const std::vector<StoredMail> mail = sent();
  ASSERT_EQ(mail.size(), 1u);
  std::string shown = lines;
  for (size_t at = 0; (at = shown.find("\r\n", at)) != std::string::npos; at += 4) shown.replace(at, 2, "\\r\\n");
  EXPECT_EQ(mail[0]["body"], shown);
  ASSERT_EQ(mail[0].attachments.size(), 1u);
  EXPECT_EQ(mail[0].attachments[0], "long.txt|text/plain|" + std::to_string(lines.size()) + "|" + shown);
}

TEST_F(SendMailTest, CcOrBccAloneIsEnough) {
  const auto bcc = recipients({{"", "hidden@example.com"}});
  block.bcc = bcc;
  ASSERT_EQ(SendMail(block), code::Ok) << reply;
  const auto cc = recipients({{"", "copy@example.com"}});
  block.bcc = {};
  block.cc = cc;
  ASSERT_EQ(SendMail(block), code::Ok) << reply;

  const std::vector<StoredMail> mail = sent();
  ASSERT_EQ(mail.size(), 2u);
  EXPECT_EQ(mail[0].recipients, std::vector<std::string>{"hidden@example.com"});
  EXPECT_EQ(mail[0]["to"], "undisclosed-recipients:;");
  EXPECT_EQ(mail[0].raw.find("hidden@"), std::string::npos);
  EXPECT_EQ(mail[1].recipients, std::vector<std::string>{"copy@example.com"});
  EXPECT_EQ(mail[1]["cc"], "copy@example.com");
}

TEST_F(SendMailTest, NoRecipientsSendsNothing) {
  block.server = "127.0.0.1:1";  // not even tried
  EXPECT_EQ(SendMail(block), code::NoRecipients);
  EXPECT_TRUE(sent().empty());
}

TEST_F(SendMailTest, AttachmentsAndBodyKinds) {
  const auto to = recipients({{"", "ann@example.com"}});
  block.to = to;
  const fs::path notes = file("notes.txt", "first\nsecond\n");
  const fs::path bin = file("data.bin", std::string("\x00\x01\xff\r\n.", 6));
  const fs::path named = file("Bericht März.pdf", "%PDF-1.4");
  // A text beyond ASCII names its character set: the reader shows its letters as written.
  const fs::path letter = file("letter.txt", "Grüße, Ярослав\n");
  const auto files = attachmentBlock({notes.string(), bin.string(), named.string(), letter.string()});
  block.attachments = files;
  m_body = text("<p>Hi <b>there</b></p>");
  block.body = m_body;
  block.bodyKind = kHtmlText;
  ASSERT_EQ(SendMail(block), code::Ok) << reply;

  // An HTML file as the body; a file as the body.
  block.attachments = {};
  const fs::path page = file("page.htm", "<html><body>From a file</body></html>");
  const std::vector<char> pageName = text(page.string());
  block.body = pageName;
  block.bodyKind = kHtmlFile;
  ASSERT_EQ(SendMail(block), code::Ok) << reply;
  const std::vector<char> binName = text(bin.string());
  block.body = binName;
  block.bodyKind = kFileBody;
  ASSERT_EQ(SendMail(block), code::Ok) << reply;

  const std::vector<StoredMail> mail = sent();
  ASSERT_EQ(mail.size(), 3u);
  EXPECT_EQ(mail[0]["type"], "multipart/mixed");
  // The line end before a boundary belongs to the boundary.
  EXPECT_EQ(mail[0]["body"], "<p>Hi <b>there</b></p>");
  EXPECT_EQ(mail[0].attachments, (std::vector<std::string>{"notes.txt|text/plain|13|first\\nsecond\\n",
                                                           "data.bin|application/octet-stream|6|0001ff0d0a2e",
                                                           "Bericht März.pdf|application/pdf|8|255044462d312e34",
                                                           "letter.txt|text/plain|24|Grüße, Ярослав\\n"}));
  EXPECT_EQ(mail[1]["type"], "text/html");
  EXPECT_EQ(mail[1]["body"], "<html><body>From a file</body></html>\\n");
  EXPECT_EQ(mail[2].attachments, std::vector<std::string>{"data.bin|application/octet-stream|6|0001ff0d0a2e"});
}

TEST_F(SendMailTest, UnreadableFilesSendNothing) {
  const auto to = recipients({{"", "ann@example.com"}});
  block.to = to;
  const std::string missing = (s_dir / "no-such-file.txt").string();
  const auto files = attachmentBlock({missing});
  block.attachments = files;
  EXPECT_EQ(SendMail(block), code::CannotReadFile);
  EXPECT_EQ(reply, "cannot read " + missing);

  block.attachments = {};
  const std::vector<char> name = text(missing);
  block.body = name;
  block.bodyKind = kHtmlFile;
  EXPECT_EQ(SendMail(block), code::CannotReadFile);
  EXPECT_TRUE(sent().empty());
}

// The sink offers no STARTTLS: the clear log-on is the user's choice, written "smtp://".
TEST_F(SendMailTest, LogsOnAndKeepsThePasswordOutOfTheLog) {
  const auto to = recipients({{"", "ann@example.com"}});
  block.to = to;
  const std::string clear = "smtp://" + m_server;
  block.server = clear.c_str();
  block.user = "mailer";
  block.password = "s3cret pass";
  fs::remove(m_log);
  const mode_t mask = ::umask(022);
  const int sentCode = SendMail(block);
  ::umask(mask);
  ASSERT_EQ(sentCode, code::Ok) << reply;
  ASSERT_EQ(sent().size(), 1u);
  EXPECT_EQ(sent()[0].login, "mailer");
  // The log names addressees and what the server was told: the user's alone, whatever the umask.
  EXPECT_EQ(fs::status(m_log).permissions(), fs::perms::owner_read | fs::perms::owner_write);

  block.password = "wrong";
  EXPECT_EQ(SendMail(block), code::ServerError);
  EXPECT_EQ(reply.substr(0, 50), "The server refused the user name or password. 535 ") << reply;
  EXPECT_EQ(s_sink->count(), m_before + 1);

  const std::string log = testing::readWholeFile(m_log);
  EXPECT_NE(log.find("C: AUTH"), std::string::npos) << log;
  EXPECT_NE(log.find("S: 235"), std::string::npos) << log;
  // Neither the password nor any base64 form of the log-on.
  for (const std::string& secret : {std::string("s3cret"), std::string("wrong"), base64("s3cret pass"),
                                   base64(std::string("\0mailer\0s3cret pass", 19)), base64("mailer")}) {
    SCOPED_TRACE(secret);
    EXPECT_EQ(log.find(secret), std::string::npos);
  }
}

TEST_F(SendMailTest, RefusalsAreErrorsWithTheServersReply) {
  const auto to = recipients({{"", "ann@example.com"}, {"", "refused@example.com"}});
  block.to = to;
  EXPECT_EQ(SendMail(block), code::ServerError);
  EXPECT_EQ(reply, "550 5.1.1 <refused@example.com>: Recipient address rejected");

  const auto ok = recipients({{"", "ann@example.com"}});
  block.to = ok;
  block.returnPath = "reject-data@example.com";
  EXPECT_EQ(SendMail(block), code::ServerError);
  EXPECT_EQ(reply, "554 5.7.1 Message content rejected");
  EXPECT_TRUE(sent().empty());
}

TEST_F(SendMailTest, ServersThatAreNotThere) {
  const auto to = recipients({{"", "ann@example.com"}});
  block.to = to;
  // A port that was free a moment ago: nothing listens there.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len), 0);
  ::close(fd);
  const std::string closed = "127.0.0.1:" + std::to_string(ntohs(a.sin_port));
  block.server = closed.c_str();
  EXPECT_EQ(SendMail(block), code::ConnectFailed);
  EXPECT_NE(reply.find("onnect"), std::string::npos) << reply;

  block.server = "bad host name";
  EXPECT_EQ(SendMail(block), code::ResolveFailed);
  block.server = "";
  EXPECT_EQ(SendMail(block), code::BadArguments);
}

// Addresses as mail programs write them: a name with the address in angle brackets, quoted names
// holding commas or quotes; the name an entry carries itself comes first.
TEST_F(SendMailTest, AddressesWrittenWithTheirNames) {
  const auto to = recipients({{"", "Jürgen Müller <boss@example.org>"},
                              {"\"Lee, Ann\" <ann@example.com>", "\"Lee, Ann\" <ann@example.com>"},
                              {"Bob B.", "Robert <bob@example.com>"},
                              {"", "\"Say \\\"hi\\\" <x>\" <say@example.com>"}});
  const auto bcc = recipients({{"Hidden <h@example.com>", "Hidden <h@example.com>"}});
  block.to = to;
  block.bcc = bcc;
  ASSERT_EQ(SendMail(block), code::Ok) << reply;
  const std::vector<StoredMail> mail = sent();
  ASSERT_EQ(mail.size(), 1u);
  EXPECT_EQ(mail[0].recipients, (std::vector<std::string>{"boss@example.org", "ann@example.com", "bob@example.com",
                                                          "say@example.com", "h@example.com"}));
  EXPECT_EQ(mail[0]["to"],
            "Jürgen Müller <boss@example.org>, \"Lee, Ann\" <ann@example.com>, \"Bob B.\" <bob@example.com>, "
            "\"Say \\\"hi\\\" <x>\" <say@example.com>");
  EXPECT_EQ(mail[0].raw.find("h@example.com"), std::string::npos);

  // Still refused: what is no address even with the name taken off.
  const auto bad = recipients({{"", "Ann <two words@example.com>"}});
  block.to = bad;
  block.bcc = {};
  EXPECT_EQ(SendMail(block), code::BadArguments);
  EXPECT_EQ(reply, "unusable recipient address \"two words@example.com\"");
}

TEST_F(SendMailTest, BadAddressesAndCancelSendNothing) {
  const auto bad = recipients({{"", "ann@example.com"}, {"", "two words@example.com"}});
  block.to = bad;
  EXPECT_EQ(SendMail(block), code::BadArguments);
  EXPECT_EQ(reply, "unusable recipient address \"two words@example.com\"");

  const auto to = recipients({{"", "ann@example.com"}});
  block.to = to;
  block.returnPath = "";
  block.from = "no address here";
  EXPECT_EQ(SendMail(block), code::BadArguments);

  block.from = "sender@example.com";
  block.callback = [](int64_t, int64_t) { return false; };
  EXPECT_EQ(SendMail(block), code::Cancelled);
  EXPECT_TRUE(sent().empty());
}

// A server whose certificate no trusted authority signed: nothing is sent, and the result says it
// is the certificate, not a server that is not there.
TEST(SendMailTls, AnUntrustedCertificateIsToldAsSuch) {
  const std::string& certs = ov::testing::testCertificates();
  ASSERT_FALSE(certs.empty()) << "openssl could not make the test certificates";
  char tmpl[] = "/tmp/ov-smtp-tls-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const fs::path dir = tmpl;
  struct Cleanup {
    fs::path dir;
    ~Cleanup() {
      std::error_code ec;
      fs::remove_all(dir, ec);
    }
  } cleanup{dir};
  struct Case {
    const char* name;
    const char* certificate;
    int32_t want;
  };
  for (const Case& c : {Case{"self-signed", "selfsigned", code::CertificateFailed},
                        Case{"another host's", "wrongname", code::CertificateFailed},
                        Case{"the test authority's", "good", code::Ok}}) {
    SCOPED_TRACE(c.name);
    SmtpSink sink(dir / c.certificate, "mailer", "s3cret pass", certs + "/" + c.certificate + ".crt",
                  certs + "/" + c.certificate + ".key");
    ASSERT_GT(sink.port(), 0);
    const std::string server = "localhost:" + std::to_string(sink.port());
    const auto to = recipients({{"", "ann@example.com"}});
    const std::vector<char> body = text("Body");
    std::string reply;
    SendMailBlock block;
    block.server = server.c_str();
    block.from = "sender@example.com";
    block.to = to;
    block.body = body;
    block.user = "mailer";
    block.password = "s3cret pass";
    block.reply = &reply;
    EXPECT_EQ(SendMail(block), c.want) << reply;
    if (c.want != code::Ok) {
      EXPECT_NE(reply.find("certificate"), std::string::npos) << reply;
      EXPECT_EQ(sink.count(), 0u);
    } else {
      EXPECT_EQ(sink.count(), 1u);
    }
  }
}

// The list of servers seen offering STARTTLS in a configuration folder of the test's own.
class TlsMemoryFolder {
 public:
  TlsMemoryFolder() {
    char tmpl[] = "/tmp/ov-smtp-relay-XXXXXX";
    if (::mkdtemp(tmpl)) dir = tmpl;
    if (const char* c = ::getenv("XDG_CONFIG_HOME")) saved = c, hadSaved = true;
    ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
  }
  ~TlsMemoryFolder() {
    if (hadSaved) ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    else ::unsetenv("XDG_CONFIG_HOME");
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  fs::path dir;

 private:
  std::string saved;
  bool hadSaved = false;
};

// Each form the log-on may take on the wire: the password in clear, in base64 (PLAIN, LOGIN).
std::vector<std::string> logOnForms() {
  return {"s3cret pass", base64("s3cret pass"), base64(std::string("\0mailer\0s3cret pass", 19)),
          base64(std::string("mailer\0mailer\0s3cret pass", 25)), base64("mailer")};
}

// A relay between the program and a server that offered STARTTLS takes the offer out of the EHLO
// reply and leaves AUTH PLAIN LOGIN: the log-on does not go out in clear text, and the result
// says why. The first send, through the same relay, went over TLS and made the server known.
TEST(SendMailTls, AStrippedStartTlsGetsNoLogOn) {
  const std::string& certs = ov::testing::testCertificates();
  ASSERT_FALSE(certs.empty()) << "openssl could not make the test certificates";
  TlsMemoryFolder config;
  SmtpSink sink(config.dir / "mail", "mailer", "s3cret pass", certs + "/good.crt", certs + "/good.key");
  ASSERT_GT(sink.port(), 0);
  ov::testing::TcpCapture wire(uint16_t(sink.port()));
  struct Case {
    const char* name;
    std::string server;  // as the settings give it
  };
  // Once as the settings usually name it, once with a clear connection chosen for it: a server
  // seen with STARTTLS gets no clear log-on either way.
  for (const Case& c : {Case{"host:port", "localhost:" + std::to_string(wire.port())},
                        Case{"smtp://host:port", "smtp://localhost:" + std::to_string(wire.port())}}) {
    SCOPED_TRACE(c.name);
    wire.setServerFilter({});
    const auto to = recipients({{"", "ann@example.com"}});
    const std::vector<char> body = text("Body");
    std::string reply;
    SendMailBlock block;
    block.server = c.server.c_str();
    block.from = "sender@example.com";
    block.to = to;
    block.body = body;
    block.user = "mailer";
    block.password = "s3cret pass";
    block.reply = &reply;
    const size_t stored = sink.count();
    ASSERT_EQ(SendMail(block), code::Ok) << reply;
    EXPECT_EQ(sink.count(), stored + 1);
    for (const std::string& secret : logOnForms()) EXPECT_EQ(wire.clientBytes().find(secret), std::string::npos);

    const size_t seen = wire.clientBytes().size();
    wire.setServerFilter([](std::string s) {
      for (size_t at; (at = s.find("250-STARTTLS\r\n")) != std::string::npos;) s.erase(at, 14);
      return s;
    });
    EXPECT_EQ(SendMail(block), code::NoEncryption);
    EXPECT_NE(reply.find("offered encryption before"), std::string::npos) << reply;
    EXPECT_NE(reply.find("The password was not sent"), std::string::npos) << reply;
    EXPECT_EQ(sink.count(), stored + 1);
    const std::string after = wire.clientBytes().substr(seen);
    EXPECT_NE(after.find("EHLO"), std::string::npos) << "the relay was used";
    EXPECT_EQ(after.find("AUTH"), std::string::npos) << after;
    for (const std::string& secret : logOnForms()) EXPECT_EQ(after.find(secret), std::string::npos);
  }
}

// A server that never offered STARTTLS: the password goes only where the user chose a clear
// connection ("smtp://"); otherwise nothing is sent and the reply tells how to choose one. Without
// a log-on the message goes as ever.
TEST(SendMailTls, NoStartTlsNoPasswordUnlessAClearConnectionWasChosen) {
  TlsMemoryFolder config;
  SmtpSink sink(config.dir / "mail", "mailer", "s3cret pass");
  ASSERT_GT(sink.port(), 0);
  ov::testing::TcpCapture wire(uint16_t(sink.port()));
  const std::string where = "127.0.0.1:" + std::to_string(wire.port());
  struct Case {
    const char* name;
    std::string server;
    bool logOn;
    int32_t want;
  };
  const Case kCases[] = {
      {"log-on, server as host:port", where, true, code::NoEncryption},
      {"no log-on, server as host:port", where, false, code::Ok},
      {"log-on, clear connection chosen", "smtp://" + where, true, code::Ok},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const auto to = recipients({{"", "ann@example.com"}});
    const std::vector<char> body = text("Body");
    std::string reply;
    SendMailBlock block;
    block.server = c.server.c_str();
    block.from = "sender@example.com";
    block.to = to;
    block.body = body;
    block.user = c.logOn ? "mailer" : "";
    block.password = c.logOn ? "s3cret pass" : "";
    block.reply = &reply;
    const size_t seen = wire.clientBytes().size(), stored = sink.count();
    EXPECT_EQ(SendMail(block), c.want) << reply;
    const std::string sent = wire.clientBytes().substr(seen);
    if (c.want == code::NoEncryption) {
      EXPECT_NE(reply.find("offers no encryption"), std::string::npos) << reply;
      EXPECT_NE(reply.find("smtp://" + where), std::string::npos) << reply;
      EXPECT_EQ(sink.count(), stored);
      EXPECT_EQ(sent.find("AUTH"), std::string::npos) << sent;
      for (const std::string& secret : logOnForms()) EXPECT_EQ(sent.find(secret), std::string::npos);
    } else {
      EXPECT_EQ(sink.count(), stored + 1);
      EXPECT_EQ(sent.find("AUTH") != std::string::npos, c.logOn) << sent;
    }
  }
}

}  // namespace
}  // namespace ov::smtp
