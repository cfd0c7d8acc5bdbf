// The FTP client library against vsftpd with TLS on 127.0.0.1 (certificates of a test authority),
// its control connection relayed so that every byte the client sent can be looked at.
#include <gtest/gtest.h>

#include <string>

#include "platform/libs/ftp/ftp_library.h"
#include "platform/libs/ftp/tests/ftp_server.h"
#include "platform/rt/testing/tls_fixture.h"

namespace ov::ftplib {
namespace {

using test::FtpServer;
using test::TempFolder;
using test::Vsftpd;
using ov::testing::TcpCapture;

constexpr char kPassword[] = "ftp-secret-pw";

#define NEED_VSFTPD()                                                              \
  if (std::string why = Vsftpd::unavailable(); !why.empty()) GTEST_SKIP() << why; \
  ASSERT_FALSE(ov::testing::testCertificates().empty()) << "openssl could not make the test certificates"

std::string cert(const char* name, const char* ext) {
  return ov::testing::testCertificates() + "/" + name + "." + ext;
}

class FtpTls : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(FtpInitialize(), 0); }
};

// Forced and offered TLS alike: the log-on, an upload and a download go through, and the password
// never shows on the control connection.
TEST_F(FtpTls, LogsOnAndMovesFilesOverTls) {
  NEED_VSFTPD();
  for (Vsftpd::Tls tls : {Vsftpd::Tls::Forced, Vsftpd::Tls::Offered}) {
    SCOPED_TRACE(tls == Vsftpd::Tls::Forced ? "TLS forced" : "TLS offered");
    Vsftpd server(cert("good", "crt"), cert("good", "key"), tls);
    ASSERT_TRUE(server.running()) << server.error();
    TcpCapture wire(server.port());
    TempFolder local;
    local.write("up.txt", "line one\nline two\n");
    Handle h = FtpConnect("localhost", wire.port(), 20);
    ASSERT_GE(h, 0) << FtpGetErrorString(FtpGetLastError());
    FtpSetPassiveMode(h, 1);
    ASSERT_EQ(FtpLogin(h, "anonymous", kPassword, ""), 0) << FtpGetErrorString(FtpGetLastError()) << server.log();
    ASSERT_EQ(FtpChangeDirectory(h, "pub"), 0) << FtpGetErrorString(FtpGetLastError());
    ASSERT_EQ(FtpPutFile(h, local.file("up.txt"), "up.txt", 0), 0) << FtpGetErrorString(FtpGetLastError());
    ASSERT_EQ(FtpGetFile(h, local.file("down.txt"), "up.txt", 0), 0) << FtpGetErrorString(FtpGetLastError());
    FtpDisconnect(h);
    EXPECT_EQ(server.read("pub/up.txt"), "line one\nline two\n");
    EXPECT_EQ(local.read("down.txt"), "line one\nline two\n");
    const std::string sent = wire.clientBytes();
    EXPECT_NE(sent.find("AUTH TLS\r\n"), std::string::npos);
    EXPECT_EQ(sent.find(kPassword), std::string::npos);
    EXPECT_EQ(sent.find("USER"), std::string::npos);
    // The server saw the data connections protected as well.
    EXPECT_NE(server.log().find("PROT P"), std::string::npos);
  }
}

// vsftpd refuses anonymous sessions over TLS unless told otherwise: an anonymous log-on (whose
// password is no secret) goes on without TLS there, as it did before TLS was asked for.
TEST_F(FtpTls, AnonymousLogOnWhereTlsIsNotForAnonymousGoesOnWithoutIt) {
  NEED_VSFTPD();
  Vsftpd server(cert("good", "crt"), cert("good", "key"), Vsftpd::Tls::NotForAnonymous);
  ASSERT_TRUE(server.running()) << server.error();
  TcpCapture wire(server.port());
  TempFolder local;
  Handle h = FtpConnect("localhost", wire.port(), 20);
  ASSERT_GE(h, 0) << FtpGetErrorString(FtpGetLastError());
  FtpSetPassiveMode(h, 1);
  ASSERT_EQ(FtpLogin(h, "anonymous", "guest@example.org", ""), 0) << FtpGetErrorString(FtpGetLastError());
  local.write("up.txt", "anonymous");
  ASSERT_EQ(FtpPutFile(h, local.file("up.txt"), "/pub/up.txt", 0), 0) << FtpGetErrorString(FtpGetLastError());
  FtpDisconnect(h);
  EXPECT_EQ(server.read("pub/up.txt"), "anonymous");
  const std::string sent = wire.clientBytes();
  EXPECT_NE(sent.find("AUTH TLS"), std::string::npos);  // asked first
  EXPECT_NE(sent.find("USER anonymous"), std::string::npos);  // then went on in clear text
}

struct Refusal {
  const char* name;
  const char* cert;
  const char* host;
  int code;
  const char* text;
};
const Refusal kRefusals[] = {
    {"self-signed certificate", "selfsigned", "localhost", err::TlsNotTrusted,
     "certificate not trusted. To trust a server's own certificate, name a file holding it in SSL_CERT_FILE"},
    {"certificate for another name", "wrongname", "127.0.0.1", err::TlsNameMismatch, "name does not match"},
};

// A certificate that fails its check ends the log-on before the user name goes out, with the reason.
TEST_F(FtpTls, RefusedCertificateEndsTheLogOnBeforeTheUserName) {
  NEED_VSFTPD();
  for (const Refusal& r : kRefusals) {
    SCOPED_TRACE(r.name);
    Vsftpd server(cert(r.cert, "crt"), cert(r.cert, "key"), Vsftpd::Tls::Forced);
    ASSERT_TRUE(server.running()) << server.error();
    TcpCapture wire(server.port());
    Handle h = FtpConnect(r.host, wire.port(), 20);
    ASSERT_GE(h, 0) << FtpGetErrorString(FtpGetLastError());
    EXPECT_EQ(FtpLogin(h, "anonymous", kPassword, ""), -1);
    const int code = FtpGetLastError();
    EXPECT_EQ(code, r.code) << FtpGetErrorString(code);
    EXPECT_NE(FtpGetErrorString(code).find(r.text), std::string::npos) << FtpGetErrorString(code);
    FtpDisconnect(h);
    const std::string sent = wire.clientBytes();
    EXPECT_NE(sent.find("AUTH TLS"), std::string::npos);
    EXPECT_EQ(sent.find(kPassword), std::string::npos);
    EXPECT_EQ(sent.find("USER"), std::string::npos);
  }
}

// A server that insists on encryption it cannot provide is not reported as a wrong password.
TEST_F(FtpTls, RefusalForWantOfEncryptionIsNotAWrongPassword) {
  if (std::string why = FtpServer::unavailable(); !why.empty()) GTEST_SKIP() << why;
  FtpServer server{FtpServer::RequiresEncryption{}};
  ASSERT_TRUE(server.running()) << server.error();
  Handle h = FtpConnect("127.0.0.1", server.port(), 20);
  ASSERT_GE(h, 0) << FtpGetErrorString(FtpGetLastError());
  EXPECT_EQ(FtpLogin(h, "probe", "pw", ""), -1);
  EXPECT_EQ(FtpGetLastError(), err::EncryptionRequired);
  const std::string text = FtpGetErrorString(err::EncryptionRequired);
  EXPECT_NE(text.find("without encryption"), std::string::npos) << text;
  EXPECT_NE(text.find("530 Non-anonymous sessions must use encryption."), std::string::npos) << text;
  FtpDisconnect(h);
}

// pyftpdlib's TLS handler waits for the transfer command before the TLS handshake of a data
// connection, which the system's libcurl makes first. An upload there, passive or active, either
// arrives whole or fails saying so, never leaving an empty file under the target's name, and the
// session can go on; the password stays off the wire either way.
TEST_F(FtpTls, AnUploadToPyftpdlibOverTlsArrivesWholeOrLeavesNothing) {
  if (std::string why = FtpServer::unavailable(); !why.empty()) GTEST_SKIP() << why;
  ASSERT_FALSE(ov::testing::testCertificates().empty()) << "openssl could not make the test certificates";
  std::string payload;
  for (int i = 0; i < 20000; ++i) payload += "line " + std::to_string(i) + "\n";
  for (bool passive : {true, false}) {
    SCOPED_TRACE(passive ? "passive" : "active");
    FtpServer server{FtpServer::WithTls{cert("good", "crt"), cert("good", "key"), false}};
    ASSERT_TRUE(server.running()) << server.error();
    TcpCapture wire(server.port());
    TempFolder local;
    local.write("up.txt", payload);
    Handle h = FtpConnect("localhost", wire.port(), 20);
    ASSERT_GE(h, 0) << FtpGetErrorString(FtpGetLastError());
    FtpSetPassiveMode(h, passive ? 1 : 0);
    ASSERT_EQ(FtpLogin(h, "probe", "pw", ""), 0) << FtpGetErrorString(FtpGetLastError());
    if (FtpPutFile(h, local.file("up.txt"), "up.txt", 0) == 0) {
      EXPECT_TRUE(server.read("up.txt") == payload) << server.read("up.txt").size() << " bytes arrived";
    } else {
      const int code = FtpGetLastError();
      EXPECT_EQ(code, err::TlsDataFailed) << FtpGetErrorString(code);
      EXPECT_NE(FtpGetErrorString(code).find("TLS handshake of the data connection"), std::string::npos)
          << FtpGetErrorString(code);
      EXPECT_FALSE(server.exists("up.txt")) << server.read("up.txt").size() << " bytes left on the server";
      // The session goes on with each reply answering its own command.
      EXPECT_EQ(FtpDeleteFile(h, "missing.txt"), -1);
      EXPECT_EQ(FtpGetLastError(), err::FileNotFound) << FtpGetErrorString(FtpGetLastError());
      EXPECT_EQ(FtpMakeDirectory(h, "after"), 0) << FtpGetErrorString(FtpGetLastError());
      EXPECT_TRUE(server.exists("after"));
    }
    FtpDisconnect(h);
    const std::string sent = wire.clientBytes();
    EXPECT_NE(sent.find("AUTH TLS\r\n"), std::string::npos);
    EXPECT_EQ(sent.find("USER"), std::string::npos);
  }
}

// Someone between the client and a server seen accepting AUTH TLS answers it with a refusal: the
// log-on does not go on in clear text, and says why.
TEST_F(FtpTls, AServerSeenWithTlsIsNotLoggedOnToInClearText) {
  if (std::string why = FtpServer::unavailable(); !why.empty()) GTEST_SKIP() << why;
  ASSERT_FALSE(ov::testing::testCertificates().empty()) << "openssl could not make the test certificates";
  TempFolder config;
  const char* saved = ::getenv("XDG_CONFIG_HOME");
  const std::string restore = saved ? saved : "";
  ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
  struct Restore {
    std::string value;
    bool had;
    ~Restore() { had ? (void)::setenv("XDG_CONFIG_HOME", value.c_str(), 1) : (void)::unsetenv("XDG_CONFIG_HOME"); }
  } guard{restore, saved != nullptr};
  for (const char* refusal : {"500 AUTH not understood.\r\n", "534 Policy requires no TLS.\r\n"}) {
    SCOPED_TRACE(refusal);
    FtpServer server{FtpServer::WithTls{cert("good", "crt"), cert("good", "key"), false}};
    ASSERT_TRUE(server.running()) << server.error();
    TcpCapture wire(server.port());
    Handle h = FtpConnect("localhost", wire.port(), 20);
    ASSERT_GE(h, 0);
    FtpSetPassiveMode(h, 1);
    ASSERT_EQ(FtpLogin(h, "probe", "pw", ""), 0) << FtpGetErrorString(FtpGetLastError());
    FtpDisconnect(h);
    const size_t seen = wire.clientBytes().size();
    wire.setServerFilter([refusal](std::string s) {
      if (s.starts_with("234")) s.assign(refusal);
      return s;
    });
    h = FtpConnect("localhost", wire.port(), 20);
    ASSERT_GE(h, 0);
    EXPECT_EQ(FtpLogin(h, "probe", "pw", ""), -1);
    const int code = FtpGetLastError();
    EXPECT_EQ(code, err::EncryptionWithdrawn);
    EXPECT_NE(FtpGetErrorString(code).find("offered encryption before"), std::string::npos) << FtpGetErrorString(code);
    FtpDisconnect(h);
    const std::string sent = wire.clientBytes().substr(seen);
    EXPECT_NE(sent.find("AUTH TLS"), std::string::npos);
    EXPECT_EQ(sent.find("USER"), std::string::npos);
    EXPECT_EQ(sent.find("PASS"), std::string::npos);
  }
}

}  // namespace
}  // namespace ov::ftplib
