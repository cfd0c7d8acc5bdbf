// The log-on to POP3 servers that offer encryption: dovecot on 127.0.0.1 with certificates of a
// test authority, the ov_pop program connecting through a relay that keeps every byte it sent.

#include <gtest/gtest.h>

#include <functional>

#include "platform/rt/ini.h"
#include "platform/rt/testing/tls_fixture.h"
#include "popmail/main_window.h"
#include "popmail/pop_receiver.h"
#include "popmail/tests/support.h"

namespace ov::pop {
namespace {

using test::crlf;
using test::Dovecot;
using test::DovecotTls;
using test::Scratch;
using testing::TcpCapture;

const std::string kNote = crlf({"From: a@example.org", "To: alice@example.org", "Subject: Secret note",
                                "Message-ID: <note@example.org>", "", "Over TLS."});

std::string logged(const char* key) { return rt::GETINI("Pop", key, "", kPopLog); }

DovecotTls tlsWith(const std::string& ssl, const std::string& cert, bool pop3s = false) {
  const std::string& dir = testing::testCertificates();
  return {ssl, dir + "/" + cert + ".crt", dir + "/" + cert + ".key", pop3s};
}

#define NEED_SERVERS()                                                                   \
  if (std::string why = Dovecot::unavailable(); !why.empty()) GTEST_SKIP() << why;      \
  ASSERT_FALSE(testing::testCertificates().empty()) << "openssl could not make the test certificates"

std::vector<std::string> args(const std::string& server, std::uint16_t port) {
  return {"SERVER=" + server, "PORT=" + std::to_string(port), "USER=alice", "PASSWORD=alicepw", "SAVETEXT=text",
          "TIMEOUT=20"};
}

// A server that offers STLS gets the log-on only after the switch; the password never shows on
// the wire. (dovecot with "ssl = required" takes USER in clear text and refuses only PASS: the
// password would have gone out before the refusal.)
TEST(PopTls, SwitchesToTlsWhereTheServerOffersStls) {
  NEED_SERVERS();
  Scratch scratch;
  Dovecot server(tlsWith("required", "good"));
  ASSERT_TRUE(server.running()) << server.error();
  server.deliver(kNote);
  // Many TLS records each way: 400 KB of text.
  std::vector<std::string> big = {"From: b@example.org", "Subject: Big note", "Message-ID: <big@example.org>", ""};
  std::string body;
  for (int i = 0; i < 5000; ++i) {
    big.push_back("line " + std::to_string(i) + " " + std::string(70, 'x'));
    body += big.back() + (i + 1 < 5000 ? "\r\n" : "");
  }
  server.deliver(crlf(big));
  TcpCapture wire(server.port());
  EXPECT_EQ(test::runProgram(args("localhost", wire.port())), kExitOk)
      << logged("Error") << scratch.read("ov_pop.out");
  const std::vector<std::string> texts = scratch.list("text");
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(scratch.read("text/" + texts[0]), body);  // "Big note ..." sorts first
  EXPECT_EQ(scratch.read("text/" + texts[1]), "Over TLS.");
  const std::string sent = wire.clientBytes();
  EXPECT_NE(sent.find("STLS\r\n"), std::string::npos);
  EXPECT_EQ(sent.find("alicepw"), std::string::npos);
  EXPECT_EQ(sent.find("USER alice"), std::string::npos);
}

// "pop3s://" and an address: TLS from the first byte, the certificate checked for the address.
TEST(PopTls, SpeaksTlsFromTheStartOnAPop3sPort) {
  NEED_SERVERS();
  Scratch scratch;
  Dovecot server(tlsWith("required", "good", true));
  ASSERT_TRUE(server.running()) << server.error();
  server.deliver(kNote);
  TcpCapture wire(server.pop3sPort());
  EXPECT_EQ(test::runProgram(args("pop3s://127.0.0.1", wire.port())), kExitOk)
      << logged("Error") << scratch.read("ov_pop.out");
  EXPECT_EQ(scratch.list("text").size(), 1u);
  const std::string sent = wire.clientBytes();
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent[0], '\x16');  // a TLS handshake record, not a command
  EXPECT_EQ(sent.find("alicepw"), std::string::npos);
  EXPECT_EQ(sent.find("CAPA"), std::string::npos);
}

// A port that speaks TLS from the start, named without "pop3s://": the time-out says so.
TEST(PopTls, ASilentTlsPortIsNamedAsSuch) {
  NEED_SERVERS();
  Scratch scratch;
  Dovecot server(tlsWith("required", "good", true));
  ASSERT_TRUE(server.running()) << server.error();
  std::vector<std::string> a = args("127.0.0.1", server.pop3sPort());
  a.back() = "TIMEOUT=2";
  EXPECT_NE(test::runProgram(a), kExitOk);
  const std::string error = logged("Error");
  EXPECT_NE(error.find("use pop3s://127.0.0.1:" + std::to_string(server.pop3sPort())), std::string::npos) << error;
}

// A server without encryption keeps working; the capture does see a password in clear text there,
// which is what the other tests look for.
TEST(PopTls, ServerWithoutEncryptionStillGetsThePlainLogOn) {
  NEED_SERVERS();
  Scratch scratch;
  Dovecot server;
  ASSERT_TRUE(server.running()) << server.error();
  server.deliver(kNote);
  TcpCapture wire(server.port());
  EXPECT_EQ(test::runProgram(args("127.0.0.1", wire.port())), kExitOk)
      << logged("Error") << scratch.read("ov_pop.out");
  EXPECT_EQ(scratch.list("text").size(), 1u);
  EXPECT_NE(wire.clientBytes().find("PASS alicepw\r\n"), std::string::npos);
}

struct Refusal {
  const char* name;
  const char* ssl;
  const char* cert;
  bool pop3s;          // connect to the server's TLS port
  const char* server;  // as the option gives it
  const char* reason;
};
const Refusal kRefusals[] = {
    {"STLS, self-signed certificate", "required", "selfsigned", false, "localhost", "certificate not trusted"},
    {"STLS, certificate for another name", "yes", "wrongname", false, "localhost", "name does not match"},
    {"TLS port, self-signed certificate", "required", "selfsigned", true, "pop3s://localhost",
     "certificate not trusted"},
    {"TLS port, certificate for another name", "required", "wrongname", true, "pop3s://127.0.0.1",
     "name does not match"},
    {"TLS asked for, server in clear text", "no", "good", false, "pop3s://127.0.0.1", "server offers no encryption"},
};

// A failed check ends the run with its reason before USER: nothing of the log-on leaves.
TEST(PopTls, RefusedCertificateEndsTheRunBeforeTheLogOn) {
  NEED_SERVERS();
  for (const Refusal& r : kRefusals) {
    SCOPED_TRACE(r.name);
    Scratch scratch;
    Dovecot server(tlsWith(r.ssl, r.cert, r.pop3s));
    ASSERT_TRUE(server.running()) << server.error();
    server.deliver(kNote);
    TcpCapture wire(r.pop3s ? server.pop3sPort() : server.port());
    EXPECT_NE(test::runProgram(args(r.server, wire.port())), kExitOk);
    const std::string error = logged("Error");
    EXPECT_NE(error.find(r.reason), std::string::npos) << error;
    EXPECT_NE(error.find("The password was not sent"), std::string::npos) << error;
    // An untrusted certificate names the one way to trust it, and where the help tells it.
    if (std::string_view(r.reason) == "certificate not trusted") {
      EXPECT_NE(error.find("SSL_CERT_FILE when the program starts: see \"Trusting a server's own certificate\""),
                std::string::npos) << error;
    }
    EXPECT_GE(wire.connections(), 1);
    const std::string sent = wire.clientBytes();
    EXPECT_EQ(sent.find("alicepw"), std::string::npos);
    EXPECT_EQ(sent.find("USER"), std::string::npos);
    EXPECT_EQ(server.log().find("alice"), std::string::npos) << server.log();
    EXPECT_TRUE(scratch.list("text").empty());
  }
}

// Someone between the program and a server seen with STLS takes the offer out (the line from the
// capability list, or the whole list): the program does not fall back to a clear log-on.
TEST(PopTls, AServerSeenWithEncryptionIsNotLoggedOnToInClearText) {
  NEED_SERVERS();
  struct Strip {
    const char* name;
    std::function<std::string(std::string)> filter;
  };
  const Strip kStrips[] = {
      {"STLS taken out of the capabilities",
       [](std::string s) {
         for (size_t at; (at = s.find("STLS\r\n")) != std::string::npos;) s.erase(at, 6);
         return s;
       }},
      {"CAPA refused",
       [](std::string s) {
         if (s.rfind("+OK", 0) == 0 && s.find("\r\n.\r\n") != std::string::npos) return std::string("-ERR no\r\n");
         return s;
       }},
  };
  for (const Strip& strip : kStrips) {
    SCOPED_TRACE(strip.name);
    Scratch scratch;
    Dovecot server(tlsWith("yes", "good"));
    ASSERT_TRUE(server.running()) << server.error();
    server.deliver(kNote);
    TcpCapture wire(server.port());
    EXPECT_EQ(test::runProgram(args("localhost", wire.port())), kExitOk) << logged("Error");
    const size_t seen = wire.clientBytes().size();
    wire.setServerFilter(strip.filter);
    server.deliver(kNote);
    EXPECT_NE(test::runProgram(args("localhost", wire.port())), kExitOk);
    const std::string error = logged("Error");
    EXPECT_NE(error.find("offered encryption before"), std::string::npos) << error;
    const std::string sent = wire.clientBytes().substr(seen);
    EXPECT_NE(sent.find("CAPA"), std::string::npos);
    EXPECT_EQ(sent.find("alicepw"), std::string::npos);
    EXPECT_EQ(sent.find("USER"), std::string::npos);
  }
}

}  // namespace
}  // namespace ov::pop
