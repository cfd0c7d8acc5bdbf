// The ovftp program against servers that encrypt: vsftpd with TLS forced (certificates of a test
// authority, trusted through SSL_CERT_FILE), and a server that insists on encryption it lacks.
#include <gtest/gtest.h>

#include "ftp/ftp_log.h"
#include "ftp/tests/support.h"
#include "platform/libs/ftp/tests/ftp_server.h"
#include "platform/rt/ini.h"
#include "platform/rt/testing/tls_fixture.h"

namespace ov::ftp {
namespace {

using ftplib::test::FtpServer;
using ftplib::test::TempFolder;
using ftplib::test::Vsftpd;
using test::ProgramFolder;

std::string logged(const ProgramFolder& program, const char* key) {
  return rt::GETINI("FTPStatus", key, "", program.logFile(kFtpLog));
}

// An upload over TLS works; a certificate that fails its check ends the run with the reason.
TEST(FtpProgramTls, UploadsOverTlsAndNamesARefusedCertificate) {
  if (std::string why = Vsftpd::unavailable(); !why.empty()) GTEST_SKIP() << why;
  const std::string& certs = ov::testing::testCertificates();
  ASSERT_FALSE(certs.empty()) << "openssl could not make the test certificates";
  struct Case {
    const char* name;
    const char* cert;
    int exitCode;
    const char* reason;  // in the log's message after a failure
  };
  const Case kCases[] = {
      {"trusted certificate", "good", 0, ""},
      {"self-signed certificate", "selfsigned", -1, "certificate not trusted"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Vsftpd server(certs + "/" + c.cert + ".crt", certs + "/" + c.cert + ".key", Vsftpd::Tls::Forced);
    ASSERT_TRUE(server.running()) << server.error();
    TempFolder local;
    local.write("a.txt", "alpha");
    ProgramFolder program;
    EXPECT_EQ(program.run({"U", local.file("a.txt"), "/pub/a.txt", "localhost", "anonymous", "secret-pw", "Y", "Y",
                           std::to_string(server.port())}),
              c.exitCode)
        << logged(program, "Errormessage");
    if (c.exitCode == 0) {
      EXPECT_EQ(server.read("pub/a.txt"), "alpha");
    } else {
      EXPECT_NE(logged(program, "Errormessage").find(c.reason), std::string::npos) << logged(program, "Errormessage");
      EXPECT_EQ(server.log().find("USER"), std::string::npos) << server.log();
    }
  }
}

// The refusal of a log-on without encryption is not passed off as a wrong user name or password.
TEST(FtpProgramTls, RefusalForWantOfEncryptionIsReportedAsSuch) {
  if (std::string why = FtpServer::unavailable(); !why.empty()) GTEST_SKIP() << why;
  FtpServer server{FtpServer::RequiresEncryption{}};
  ASSERT_TRUE(server.running()) << server.error();
  TempFolder local;
  ProgramFolder program;
  EXPECT_EQ(program.run({"D", "/a.txt", local.file("a.txt"), "127.0.0.1", "probe", "pw", "Y", "Y",
                         std::to_string(server.port())}),
            -1);
  const std::string message = logged(program, "Errormessage");
  EXPECT_NE(message.find("refuses to log on without encryption"), std::string::npos) << message;
  EXPECT_EQ(message.find("user name or password"), std::string::npos) << message;
}

}  // namespace
}  // namespace ov::ftp
