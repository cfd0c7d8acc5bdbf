// The ov_pop program end to end: against dovecot's POP3 service on 127.0.0.1 (started by each
// test), and on its own for the failures that need no server.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "platform/rt/ini.h"
#include "platform/rt/secret_file.h"
#include "popmail/main_window.h"
#include "popmail/pop_receiver.h"
#include "popmail/tests/support.h"

namespace ov::pop {
namespace {

using test::crlf;
using test::Dovecot;
using test::Scratch;

std::string logged(const char* key) { return rt::GETINI("Pop", key, "", kPopLog); }

#define NEED_DOVECOT(server)                                                    \
  if (std::string why = Dovecot::unavailable(); !why.empty()) GTEST_SKIP() << why; \
  Dovecot server;                                                               \
  ASSERT_TRUE(server.running()) << server.error()

std::vector<std::string> login(const Dovecot& server, const std::string& password = "alicepw") {
  return {"SERVER=127.0.0.1", "PORT=" + std::to_string(server.port()), "USER=alice", "PASSWORD=" + password};
}

const std::string kPlain = crlf({"From: a@example.org", "To: alice@example.org", "Subject: Plain note",
                                 "Message-ID: <plain@example.org>", "", "Just text.", ".leading dot"});
const std::string kQuoted = crlf({"From: b@example.org", "Subject: =?UTF-8?Q?Caf=C3=A9?=", "Message-ID: <qp@example.org>",
                                  "MIME-Version: 1.0", "Content-Type: text/plain; charset=utf-8",
                                  "Content-Transfer-Encoding: quoted-printable", "", "caf=C3=A9 au lait"});
const std::string kHtmlWithFile = crlf({
    "From: c@example.org", "Subject: Report", "Message-ID: <report@example.org>", "MIME-Version: 1.0",
    "Content-Type: multipart/mixed; boundary=\"mix\"", "", "--mix", "Content-Type: text/html; charset=utf-8",
    "Content-Transfer-Encoding: base64", "", "PHA+R3LDvMOfZTwvcD4=", "--mix",
    "Content-Type: application/pdf; name=\"report.pdf\"", "Content-Transfer-Encoding: base64",
    "Content-Disposition: attachment; filename=\"report.pdf\"", "", "JVBERi0xLjQgdGVzdAo=", "--mix--"});

TEST(Program, FetchesAndSavesTextHtmlAndAttachments) {
  Scratch scratch;
  NEED_DOVECOT(server);
  server.deliver(kPlain);
  server.deliver(kQuoted);
  server.deliver(kHtmlWithFile);
  scratch.write("OV_POP.LOG", "[Pop]\nError=an old failure\n");
  std::vector<std::string> args = login(server);
  args.insert(args.end(), {"SAVETEXT=text", "SAVEHTML=html", "SAVEATTACH=att"});
  EXPECT_EQ(test::runProgram(args), kExitOk) << scratch.read("ov_pop.out");
  EXPECT_EQ(logged("Error"), "");  // the old entry is not this run's

  std::vector<std::string> texts = scratch.list("text");
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0].rfind("Café ", 0), 0u) << texts[0];
  EXPECT_EQ(texts[1].rfind("Plain note ", 0), 0u) << texts[1];
  EXPECT_EQ(scratch.read("text/" + texts[0]), "café au lait");
  EXPECT_EQ(scratch.read("text/" + texts[1]), "Just text.\r\n.leading dot");
  std::vector<std::string> html = scratch.list("html");
  ASSERT_EQ(html.size(), 1u);
  EXPECT_EQ(scratch.read("html/" + html[0]), "<p>Grüße</p>");
  EXPECT_EQ(scratch.list("att"), std::vector<std::string>{"report.pdf"});
  EXPECT_EQ(scratch.read("att/report.pdf"), "%PDF-1.4 test\n");
  EXPECT_EQ(logged("File"), html[0]);  // the last file saved
  EXPECT_EQ(server.messageCount(), 3u);  // nothing deleted without being asked
}

TEST(Program, DeleteRemovesOnlyTheSavedMessages) {
  Scratch scratch;
  NEED_DOVECOT(server);
  server.deliver(kPlain);
  server.deliver(kQuoted);
  server.deliver(kHtmlWithFile);
  // The options come from OV_POP.INI this time; the switch from the command line.
  scratch.write("OV_POP.INI", "[Pop]\nServer=127.0.0.1\nPort=" + std::to_string(server.port()) +
                                  "\nUser=alice\nPassword=alicepw\nSaveText=text\nSubject=plain||report\n");
  EXPECT_EQ(test::runProgram({"/DELETE"}), kExitOk) << scratch.read("ov_pop.out");
  EXPECT_EQ(scratch.list("text").size(), 1u);  // "Report" has no text part to save
  // Left: the one the filter refused, and "Report", whose HTML body and file have no folder here.
  EXPECT_EQ(server.messageCount(), 2u);
  EXPECT_EQ(test::runProgram({"/DELETE"}), kExitOk);
  EXPECT_EQ(server.messageCount(), 2u);
}

// Messages whose parts have no name of their own: a forwarded message, a PDF, an inline picture,
// a file ten multipart levels down. Each is deleted only once all of it was saved.
TEST(Program, DeleteWaitsUntilEveryPartIsSaved) {
  Scratch scratch;
  NEED_DOVECOT(server);
  auto message = [](const std::string& subject, std::vector<std::string> body) {
    std::vector<std::string> lines = {"From: f@example.org", "Subject: " + subject,
                                      "Message-ID: <" + subject + "@example.org>", "MIME-Version: 1.0",
                                      "Content-Type: multipart/mixed; boundary=\"L0\"", "", "--L0",
                                      "Content-Type: text/plain", "", subject + " text", "--L0"};
    lines.insert(lines.end(), body.begin(), body.end());
    lines.push_back("--L0--");
    return crlf(lines);
  };
  server.deliver(message("forward", {"Content-Type: message/rfc822", "", "From: inner@example.org",
                                     "Subject: inner", "", "Inner body."}));
  server.deliver(message("pdf", {"Content-Type: application/pdf", "Content-Transfer-Encoding: base64", "",
                                 "JVBERi0xLjQgdGVzdAo="}));
  server.deliver(message("picture", {"Content-Type: multipart/related; boundary=R", "", "--R", "Content-Type: text/html",
                                     "", "<img>", "--R", "Content-Type: image/png", "Content-Disposition: inline",
                                     "Content-Transfer-Encoding: base64", "", "iVBORw0KGgo=", "--R--"}));
  std::vector<std::string> deep;
  for (int level = 1; level <= 10; ++level)
    deep.insert(deep.end(), {"Content-Type: multipart/mixed; boundary=L" + std::to_string(level), "",
                             "--L" + std::to_string(level)});
  deep.insert(deep.end(), {"Content-Type: application/octet-stream", "", "deep data"});
  for (int level = 10; level >= 1; --level) deep.push_back("--L" + std::to_string(level) + "--");
  server.deliver(message("deep", deep));

  std::vector<std::string> args = login(server);
  args.insert(args.end(), {"SAVETEXT=text", "SAVEHTML=html", "/DELETE"});
  EXPECT_EQ(test::runProgram(args), kExitOk) << scratch.read("ov_pop.out");
  EXPECT_EQ(scratch.list("text").size(), 4u);
  EXPECT_EQ(server.messageCount(), 4u);  // no folder for files: every message keeps a part unsaved

  args.push_back("SAVEATTACH=att");
  EXPECT_EQ(test::runProgram(args), kExitOk) << scratch.read("ov_pop.out");
  EXPECT_EQ(server.messageCount(), 0u);
  std::map<std::string, std::string> byExtension;
  for (const std::string& f : scratch.list("att")) byExtension[f.substr(std::min(f.rfind('.'), f.size()))] = f;
  ASSERT_EQ(byExtension.size(), 4u);
  EXPECT_EQ(scratch.read("att/" + byExtension[".eml"]), "From: inner@example.org\r\nSubject: inner\r\n\r\nInner body.");
  EXPECT_EQ(scratch.read("att/" + byExtension[".pdf"]), "%PDF-1.4 test\n");
  EXPECT_EQ(scratch.read("att/" + byExtension[".png"]), std::string("\x89PNG\r\n\x1a\n"));
  EXPECT_EQ(scratch.read("att/" + byExtension[""]), "deep data");
}

TEST(Program, SizeLimitsSkipMessages) {
  Scratch scratch;
  NEED_DOVECOT(server);
  server.deliver(kPlain);
  server.deliver(kHtmlWithFile);
  std::vector<std::string> args = login(server);
  args.insert(args.end(), {"SAVETEXT=text", "SAVEHTML=html", "MAXSIZE=" + std::to_string(kPlain.size() + 20)});
  EXPECT_EQ(test::runProgram(args), kExitOk);
  EXPECT_EQ(scratch.list("text").size(), 1u);
  EXPECT_TRUE(scratch.list("html").empty());  // the larger message was skipped
}

// A password of 80 characters (letters beyond ASCII among them: 120 bytes) logs on whole, given
// on the command line, in OV_POP.INI or in the main program's password file.
TEST(Program, APasswordPastSixtyFourCharactersLogsOnWhole) {
  std::string password;
  while (password.size() < 60) password += "Pass-";  // 60 characters
  password += "ЖжЩщЮюЯяЁёЖжЩщЮюЯяЁё";                  // and 20 more, two bytes each
  ASSERT_EQ(password.size(), 100u);
  Scratch scratch;
  if (std::string why = Dovecot::unavailable(); !why.empty()) GTEST_SKIP() << why;
  Dovecot server({}, password);
  ASSERT_TRUE(server.running()) << server.error();
  for (const char* how : {"command line", "OV_POP.INI", "password file"}) {
    SCOPED_TRACE(how);
    server.deliver(kPlain);
    std::vector<std::string> args = {"SERVER=127.0.0.1", "PORT=" + std::to_string(server.port()), "USER=alice",
                                     "SAVETEXT=text", "/DELETE"};
    if (how == std::string("command line")) {
      args.push_back("PASSWORD=" + password);
    } else if (how == std::string("OV_POP.INI")) {
      scratch.write("OV_POP.INI", "[Pop]\nPASSWORD=" + password + "\n");
    } else {
      std::string error;
      const std::string file = rt::writeSecretFile(password, &error);
      ASSERT_FALSE(file.empty()) << error;
      args.push_back("PASSWORDFILE=" + file);
    }
    EXPECT_EQ(test::runProgram(args), kExitOk) << logged("Error") << scratch.read("ov_pop.out");
    EXPECT_EQ(logged("Error"), "");
    EXPECT_EQ(server.messageCount(), 0u);  // fetched and deleted: the server took the password
    std::filesystem::remove("OV_POP.INI");
  }
  EXPECT_EQ(scratch.list("text").size(), 3u);
}

// Last against its server: dovecot delays further logins after a failed one.
TEST(Program, AWrongPasswordFailsWithTheServersText) {
  Scratch scratch;
  NEED_DOVECOT(server);
  server.deliver(kPlain);
  EXPECT_EQ(test::runProgram(login(server, "wrong")), kExitFailed);
  EXPECT_EQ(logged("Error"),
            "The POP (Email) Server 127.0.0.1:" + std::to_string(server.port()) +
                " returned error = [AUTH] Authentication failed.");
  EXPECT_EQ(server.messageCount(), 1u);
}

// A run that fails says why on the standard error output as well, in one line, and its traces
// (whatever switch asks for them) never show the password.
TEST(Program, MissingOptionsAndUnreachableServersFail) {
  Scratch scratch;
  EXPECT_EQ(test::runProgram({"USER=alice"}), kExitNoOptions);
  EXPECT_EQ(logged("Error"), "Missing option(s): SERVER");
  EXPECT_NE(scratch.read("ov_pop.out").find("ov_pop: Missing option(s): SERVER\n"), std::string::npos)
      << scratch.read("ov_pop.out");
  // A server's name past the 80 bytes a connection holds is refused before any connection: cut,
  // it would be another host's name.
  const std::string host81 = std::string(77, 'm') + ".org";
  for (const std::string& server : {host81, "pop3s://" + host81 + ":995"}) {
    SCOPED_TRACE(server);
    scratch.write("ov_pop.out", "");
    EXPECT_EQ(test::runProgram({"SERVER=" + server, "USER=alice", "PASSWORD=pw"}), kExitNoOptions);
    EXPECT_EQ(logged("Error"), "Missing option(s): SERVER (" + host81 +
                                   " is 81 bytes long; a server's name holds at most 80 bytes)");
  }
  // A port where nobody listens: the connection, made while the window goes on, fails.
  for (const char* trace : {"/netall", "/netdlllog", "/wireletlog"}) {
    SCOPED_TRACE(trace);
    scratch.write("ov_pop.out", "");
    EXPECT_EQ(test::runProgram({"SERVER=127.0.0.1", "PORT=1", "USER=alice", "PASSWORD=Hush-1234", trace}),
              kExitFailed);
    EXPECT_EQ(logged("Error"), "Could not connect to 127.0.0.1:1: Connection refused.");
    const std::string out = scratch.read("ov_pop.out");
    EXPECT_NE(out.find("ov_pop: Could not connect to 127.0.0.1:1: Connection refused."), std::string::npos) << out;
    if (std::string_view(trace) != "/netdlllog") {  // the library's own lines name the program only
      EXPECT_NE(out.find("password=***"), std::string::npos) << "the trace repeats the command line: " << out;
    }
    EXPECT_EQ(out.find("Hush"), std::string::npos) << out;
  }
}

// MESSAGE= matches the text of a quoted-printable or base64 body, not its encoding; the log names
// the file saved, and a later run that saves nothing leaves no name of an earlier run's file.
TEST(Program, TheMessageFilterReadsTheDecodedBodyAndTheLogOnlyThisRun) {
  Scratch scratch;
  NEED_DOVECOT(server);
  server.deliver(kPlain);
  server.deliver(kQuoted);
  server.deliver(crlf({"From: d@example.org", "Subject: Order", "Message-ID: <b64@example.org>", "MIME-Version: 1.0",
                       "Content-Type: text/plain; charset=utf-8", "Content-Transfer-Encoding: base64", "",
                       "Q2Fmw6kgbm9pcg=="}));  // "Café noir"
  std::vector<std::string> args = login(server);
  args.insert(args.end(), {"SAVETEXT=text", "MESSAGE=CAFÉ"});
  EXPECT_EQ(test::runProgram(args), kExitOk) << scratch.read("ov_pop.out");
  const std::vector<std::string> texts = scratch.list("text");
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(scratch.read("text/" + texts[0]), "café au lait");
  EXPECT_EQ(scratch.read("text/" + texts[1]), "Café noir");
  EXPECT_NE(logged("File"), "");
  EXPECT_NE(logged("Path"), "");

  args.back() = "MESSAGE=nothing here";
  EXPECT_EQ(test::runProgram(args), kExitOk) << scratch.read("ov_pop.out");
  EXPECT_EQ(scratch.list("text").size(), 2u);
  EXPECT_EQ(logged("File"), "");
  EXPECT_EQ(logged("Path"), "");
  EXPECT_EQ(logged("Error"), "");
}

// A filter is read whole: the exclusion "&&~~DRAFT" past character 80 (and the header it reads,
// past 80 or 255 characters) still keeps the draft from being saved and deleted. Each row puts
// the marks in the header or body its filter reads.
TEST(Program, FiltersPastEightyCharactersKeepTheExcludedMessageOnTheServer) {
  Scratch scratch;
  NEED_DOVECOT(server);
  std::string padding;
  while (padding.size() < 120) padding += "||NO-MESSAGE-HOLDS-THIS-" + std::to_string(padding.size());
  const std::string filter = "NOTE" + padding + "&&~~DRAFT";
  ASSERT_GT(filter.find("DRAFT"), 80u);
  const std::string longWords(300, 'x');
  struct Row {
    const char* option;
    const char* header;  // "" = the body
  };
  const Row kRows[] = {{"SUBJECT", "Subject"}, {"FROM", "From"}, {"TO", "To"}, {"REPLYTO", "Reply-To"}, {"MESSAGE", ""}};
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.option);
    auto message = [&](const std::string& id, const std::string& value) {
      std::vector<std::string> lines;
      for (const char* h : {"Subject", "From", "To", "Reply-To"})
        lines.push_back(std::string(h) + ": " + (row.header == std::string(h) ? value : std::string("someone")));
      lines.insert(lines.end(), {"Message-ID: <" + id + "@example.org>", "", *row.header ? id : value});
      return crlf(lines);
    };
    // The draft's mark stands past the old cuts of the header too.
    server.deliver(message("kept", "note " + longWords + " one"));
    server.deliver(message("draft", "note " + longWords + " draft"));
    std::vector<std::string> args = login(server);
    args.insert(args.end(), {"SAVETEXT=text-" + std::string(row.option), std::string(row.option) + "=" + filter, "/DELETE"});
    EXPECT_EQ(test::runProgram(args), kExitOk) << scratch.read("ov_pop.out");
    const std::vector<std::string> texts = scratch.list("text-" + std::string(row.option));
    ASSERT_EQ(texts.size(), 1u);
    const std::string saved = scratch.read("text-" + std::string(row.option) + "/" + texts[0]);
    EXPECT_EQ(saved, *row.header ? "kept" : "note " + longWords + " one");
    EXPECT_EQ(server.messageCount(), 1u) << "the draft stays on the server";
    // The next row starts from an empty mailbox.
    args = login(server);
    args.insert(args.end(), {"SAVETEXT=rest", "/DELETE"});
    EXPECT_EQ(test::runProgram(args), kExitOk) << scratch.read("ov_pop.out");
    ASSERT_EQ(server.messageCount(), 0u);
  }
}

// SAVETEXT and SAVEHTML name their folders whole: a folder past 255 characters gets the text,
// and no folder is made where the name would have been cut.
TEST(Program, SaveFoldersPastTwoHundredFiftyFiveCharactersAreUsedWhole) {
  Scratch scratch;
  NEED_DOVECOT(server);
  server.deliver(kPlain);
  server.deliver(kHtmlWithFile);
  std::string text = "t", html = "h";
  for (int i = 0; text.size() < 343; ++i) text += "/folder-" + std::to_string(i);
  for (int i = 0; html.size() < 343; ++i) html += "/folder-" + std::to_string(i);
  std::vector<std::string> args = login(server);
  args.insert(args.end(), {"SAVETEXT=" + text, "SAVEHTML=" + html, "SAVEATTACH=att", "/DELETE"});
  EXPECT_EQ(test::runProgram(args), kExitOk) << scratch.read("ov_pop.out");
  ASSERT_EQ(scratch.list(text).size(), 1u);
  EXPECT_EQ(scratch.read(text + "/" + scratch.list(text)[0]), "Just text.\r\n.leading dot");
  ASSERT_EQ(scratch.list(html).size(), 1u);
  EXPECT_EQ(server.messageCount(), 0u);
  for (const std::string& folder : {text, html}) {
    const std::string cut = folder.substr(0, 255);
    size_t slash = cut.rfind('/');
    // The folder that holds the cut point has only its one sub-folder on the way down.
    EXPECT_EQ(scratch.list(cut.substr(0, slash)).size(), 1u) << cut;
  }
}

}  // namespace
}  // namespace ov::pop
