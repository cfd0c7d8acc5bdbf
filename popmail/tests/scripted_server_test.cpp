// The receiver against a small POP3 server of the test that can misbehave.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>

#include "platform/rt/ini.h"
#include "popmail/pop_receiver.h"
#include "popmail/tests/support.h"

namespace ov::pop {
namespace {

using test::crlf;
using test::Scratch;
using test::ScriptedPop3;

PopOptions optionsFor(const ScriptedPop3& server) {
  PopOptions o;
  o.Server = "127.0.0.1";
  o.Port = server.port();
  o.User = "bob";
  o.Password = "secret";
  return o;
}

std::string logged(const char* key) { return rt::GETINI("Pop", key, "", kPopLog); }

std::string mail(const std::string& subject, const std::string& body) {
  return crlf({"Subject: " + subject, "Message-ID: <" + subject + "@test>", "", body});
}

TEST(ScriptedServer, ASilentServerEndsTheRunWithATimeOut) {
  Scratch scratch;
  ScriptedPop3::Script script;
  script.messages = {mail("one", "text")};
  script.stallOn = "RETR";
  ScriptedPop3 server(script);
  PopOptions o = optionsFor(server);
  o.TimeOut = 1;
  PopReceiver r(o);
  ASSERT_TRUE(test::runFetch(r, 20000));
  EXPECT_TRUE(r.failed());
  EXPECT_EQ(logged("Error"),
            "The POP (Email) Server 127.0.0.1:" + std::to_string(server.port()) + " did not answer within 1 seconds. State = 155");
}

TEST(ScriptedServer, AnAbsurdListSizeStillFetchesTheMessage) {
  Scratch scratch;
  ScriptedPop3::Script script;
  script.messages = {mail("big", "small body")};
  script.replies["LIST 1"] = "+OK 1 4294967295999\r\n";
  ScriptedPop3 server(script);
  PopOptions o = optionsFor(server);
  o.SaveText = scratch.root() + "/text/";
  PopReceiver r(o);
  ASSERT_TRUE(test::runFetch(r));
  EXPECT_FALSE(r.failed()) << logged("Error");
  EXPECT_TRUE(r.finished());
  std::vector<std::string> files = scratch.list("text");
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(scratch.read("text/" + files[0]), "small body");
  EXPECT_EQ(logged("File"), files[0]);
}

// Deleted are exactly the messages that passed the filters and were saved, whether the server
// takes one command per reply or commands back to back.
TEST(ScriptedServer, DeletesOnlyMessagesThatWereSaved) {
  for (bool pipelining : {false, true}) {
    SCOPED_TRACE(pipelining);
    Scratch scratch;
    ScriptedPop3::Script script;
    script.messages = {mail("Invoice 1", "pay me"), mail("Hello", "hi"), mail("invoice 3", "spam offer"),
                       mail("Invoice 4", "pay again")};
    if (pipelining) script.capabilities = {"TOP", "UIDL", "PIPELINING"};
    ScriptedPop3 server(script);
    PopOptions o = optionsFor(server);
    o.SaveText = scratch.root() + "/text/";
    o.Subject = "invoice";
    o.Message = "~~spam";
    o.Delete = true;
    PopReceiver r(o);
    ASSERT_TRUE(test::runFetch(r));
    EXPECT_FALSE(r.failed()) << logged("Error");
    EXPECT_EQ(server.deleted(), (std::vector<int>{1, 4}));
    EXPECT_EQ(scratch.list("text").size(), 2u);
    std::vector<std::string> commands = server.commands();
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "RETR 2"), 0);  // refused by its headers
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "RETR 3"), 1);  // refused by its text
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "CAPA"), 2);  // before the log-on (STLS?) and after it
  }
}

// The text filters read what the reader reads: a body in quoted-printable or base64, in UTF-8 or
// Latin-1, and a subject in encoded words, match by their text. A message that does not match is
// left on the server, and a negated term is not fooled by an encoding either.
TEST(ScriptedServer, FiltersMatchTheDecodedText) {
  auto part = [](const std::string& subject, const std::string& type, const std::string& encoding,
                 const std::string& body) {
    return crlf({"Subject: " + subject, "Message-ID: <" + std::to_string(std::hash<std::string>{}(subject + body)) +
                     "@test>", "MIME-Version: 1.0", "Content-Type: " + type, "Content-Transfer-Encoding: " + encoding,
                 "", body});
  };
  const std::string kQp = part("qp", "text/plain; charset=utf-8", "quoted-printable", "Caf=C3=A9 au lait");
  const std::string kBase64 = part("b64", "text/plain; charset=utf-8", "base64", "Q2Fmw6kgbm9pcg==");  // "Café noir"
  const std::string kLatin1 = part("latin", "text/plain; charset=iso-8859-1", "quoted-printable", "Caf=E9 cr=E8me");
  const std::string kHtml = part("html", "text/html; charset=utf-8", "base64", "PHA+Q2Fmw6k8L3A+");  // "<p>Café</p>"
  const std::string kOther = part("other", "text/plain; charset=utf-8", "quoted-printable", "Tea=20only");
  const std::string kSubject = part("=?UTF-8?Q?Men=C3=BC_du_jour?=", "text/plain", "7bit", "soup");
  struct Case {
    const char* name;
    const char* message;
    const char* subject;
    std::vector<int> deleted;  // the messages saved and so deleted
  };
  const Case kCases[] = {
      {"MESSAGE=Café", "Café", "", {1, 2, 3, 4}},
      {"MESSAGE=café, case ignored", "CAFÉ", "", {1, 2, 3, 4}},
      {"negated: only the message without it", "~~café", "", {5, 6}},
      {"SUBJECT in encoded words", "", "Menü", {6}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Scratch scratch;
    ScriptedPop3::Script script;
    script.messages = {kQp, kBase64, kLatin1, kHtml, kOther, kSubject};
    ScriptedPop3 server(script);
    PopOptions o = optionsFor(server);
    o.SaveText = scratch.root() + "/text/";
    o.SaveHTML = scratch.root() + "/html/";
    o.Message = c.message;
    o.Subject = c.subject;
    o.Delete = true;
    PopReceiver r(o);
    ASSERT_TRUE(test::runFetch(r));
    EXPECT_FALSE(r.failed()) << logged("Error");
    EXPECT_EQ(server.deleted(), c.deleted);
    EXPECT_EQ(scratch.list("text").size() + scratch.list("html").size(), c.deleted.size());
  }
}

// Messages kept on the server are written after the next command went out: still in their order,
// so a name taken twice gets its " (1)" on the second message, and a file that cannot be written
// still fails the run with its reason.
TEST(ScriptedServer, FilesOfKeptMessagesAreWrittenInOrderAndTheirFailuresReported) {
  Scratch scratch;
  ScriptedPop3::Script script;
  script.messages = {mail("same", "first body"), mail("same", "second body"), mail("other", "third body")};
  script.capabilities = {"PIPELINING"};
  {
    ScriptedPop3 server(script);
    PopOptions o = optionsFor(server);
    o.SaveText = scratch.root() + "/text/";
    PopReceiver r(o);
    ASSERT_TRUE(test::runFetch(r));
    EXPECT_FALSE(r.failed()) << logged("Error");
    std::vector<std::string> files = scratch.list("text");
    ASSERT_EQ(files.size(), 3u);
    const std::string same = MessageFileName("same", "<same@test>");
    EXPECT_EQ(scratch.read("text/" + same + ".txt"), "first body");
    EXPECT_EQ(scratch.read("text/" + same + " (1).txt"), "second body");
    EXPECT_EQ(scratch.read("text/" + MessageFileName("other", "<other@test>") + ".txt"), "third body");
    EXPECT_EQ(logged("File"), MessageFileName("other", "<other@test>") + ".txt");
  }
  scratch.write("plain", "a file, not a folder");
  ScriptedPop3 server(script);
  PopOptions o = optionsFor(server);
  o.SaveText = scratch.root() + "/plain/";
  PopReceiver r(o);
  ASSERT_TRUE(test::runFetch(r));
  EXPECT_TRUE(r.failed());
  EXPECT_NE(logged("Error").find("Error writing the message file (" + scratch.root() + "/plain/"), std::string::npos)
      << logged("Error");
  EXPECT_EQ(scratch.read("plain"), "a file, not a folder");
}

TEST(ScriptedServer, NothingToSaveDeletesWithoutDownloading) {
  Scratch scratch;
  ScriptedPop3::Script script;
  script.messages = {mail("keep me", "a"), mail("drop me", "b")};
  ScriptedPop3 server(script);
  PopOptions o = optionsFor(server);
  o.Subject = "drop";
  o.Delete = true;
  PopReceiver r(o);
  ASSERT_TRUE(test::runFetch(r));
  EXPECT_EQ(server.deleted(), std::vector<int>{2});
  std::vector<std::string> commands = server.commands();
  EXPECT_EQ(std::count_if(commands.begin(), commands.end(), [](const std::string& c) { return c.rfind("RETR", 0) == 0; }), 0);
}

TEST(ScriptedServer, HostileAttachmentNamesAreSavedInsideTheFolder) {
  Scratch scratch;
  ScriptedPop3::Script script;
  script.messages = {crlf({"MIME-Version: 1.0", "Content-Type: multipart/mixed; boundary=b", "", "--b",
                           "Content-Type: text/plain", "", "see attachment", "--b",
                           "Content-Type: application/octet-stream; name=\"../../../tmp/evil.sh\"",
                           "Content-Disposition: attachment; filename=\"../../../tmp/evil.sh\"", "", "rm -rf /",
                           "--b--"}),
                     crlf({"Subject: uu", "", "begin 755 ../../uu-evil.sh", "#8V%T", "`", "end"})};
  ScriptedPop3 server(script);
  PopOptions o = optionsFor(server);
  o.SaveAttach = scratch.root() + "/att/";
  PopReceiver r(o);
  ASSERT_TRUE(test::runFetch(r));
  EXPECT_FALSE(r.failed()) << logged("Error");
  EXPECT_EQ(scratch.list("att"), (std::vector<std::string>{"evil.sh", "uu-evil.sh"}));
  EXPECT_EQ(scratch.read("att/evil.sh"), "rm -rf /");
  EXPECT_EQ(scratch.read("att/uu-evil.sh"), "cat");
  std::vector<std::string> top = scratch.list("");
  std::erase(top, ".config");  // the registry store of the network library
  EXPECT_EQ(top, std::vector<std::string>{"att"});  // nothing beside the save folder
}

// An attachment whose name passes what a file name may hold (255 bytes, less the room of a copy's
// "Copy (n) ") is saved under its name shortened at a whole letter before its extension, which
// it keeps; a second file of the same name is its copy, and nothing is left unsaved.
TEST(ScriptedServer, AttachmentNamesPastTheFileSystemsRoomKeepTheirExtension) {
  Scratch scratch;
  std::string encoded;  // 150 Cyrillic letters (300 bytes) in RFC 2231 form
  for (int i = 0; i < 150; ++i) encoded += "%D0%96";
  const std::string ascii(296, 'a');
  const auto part = [](const std::string& disposition) {
    return std::vector<std::string>{"--b", "Content-Type: application/pdf", "Content-Disposition: " + disposition, "",
                                    "%PDF"};
  };
  std::vector<std::string> lines = {"MIME-Version: 1.0", "Content-Type: multipart/mixed; boundary=b", "", "--b",
                                    "Content-Type: text/plain", "", "two long names"};
  for (const std::string& d : {"attachment; filename*=UTF-8''" + encoded + ".pdf",
                               "attachment; filename*=UTF-8''" + encoded + ".pdf",
                               "attachment; filename=\"" + ascii + ".zip\""}) {
    const std::vector<std::string> p = part(d);
    lines.insert(lines.end(), p.begin(), p.end());
  }
  lines.push_back("--b--");
  ScriptedPop3::Script script;
  script.messages = {crlf(lines)};
  ScriptedPop3 server(script);
  PopOptions o = optionsFor(server);
  o.SaveAttach = scratch.root() + "/att/";
  o.SaveText = scratch.root() + "/text/";
  o.Delete = true;
  PopReceiver r(o);
  ASSERT_TRUE(test::runFetch(r));
  EXPECT_FALSE(r.failed()) << logged("Error");

  std::string cyrillic;  // 119 letters: 238 bytes and ".pdf" within 243
  for (int i = 0; i < 119; ++i) cyrillic += "Ж";
  std::vector<std::string> want = {"Copy (1) " + cyrillic + ".pdf", std::string(239, 'a') + ".zip",
                                   cyrillic + ".pdf"};
  std::vector<std::string> saved = scratch.list("att");
  std::sort(saved.begin(), saved.end());
  std::sort(want.begin(), want.end());
  EXPECT_EQ(saved, want);
  for (const std::string& name : saved) EXPECT_EQ(scratch.read("att/" + name), "%PDF") << name;
  EXPECT_EQ(server.deleted(), std::vector<int>{1});  // every file was saved, so the message goes
}

TEST(ScriptedServer, MalformedMimeIsSavedAsFarAsItGoes) {
  Scratch scratch;
  ScriptedPop3::Script script;
  script.messages = {crlf({"Subject: broken", "X-Long: " + std::string(200000, 'h'), "MIME-Version: 1.0",
                           "Content-Type: multipart/mixed; boundary=\"cut\"", "", "--cut", "Content-Type: text/plain",
                           "", "text --cut inside a line", "--cut",
                           "Content-Disposition: attachment; filename*=UTF-8''r%C3%A9sum%C3%A9.txt", "",
                           "no closing delimiter follows"})};
  ScriptedPop3 server(script);
  PopOptions o = optionsFor(server);
  o.SaveText = scratch.root() + "/text/";
  o.SaveAttach = scratch.root() + "/att/";
  PopReceiver r(o);
  ASSERT_TRUE(test::runFetch(r));
  EXPECT_FALSE(r.failed()) << logged("Error");
  std::vector<std::string> texts = scratch.list("text");
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(scratch.read("text/" + texts[0]), "text --cut inside a line");
  EXPECT_EQ(scratch.list("att"), std::vector<std::string>{"résumé.txt"});
  EXPECT_EQ(scratch.read("att/résumé.txt"), "no closing delimiter follows");
}

TEST(ScriptedServer, AWrongPasswordIsLoggedAndFails) {
  Scratch scratch;
  ScriptedPop3 server(ScriptedPop3::Script{});
  PopOptions o = optionsFor(server);
  o.Password = "wrong";
  PopReceiver r(o);
  ASSERT_TRUE(test::runFetch(r));
  EXPECT_TRUE(r.failed());
  EXPECT_EQ(logged("Error"),
            "The POP (Email) Server 127.0.0.1:" + std::to_string(server.port()) + " returned error = [AUTH] Authentication failed.");
}

TEST(ScriptedServer, AServerThatHangsUpMidMessageIsAnError) {
  Scratch scratch;
  ScriptedPop3::Script script;
  script.messages = {mail("cut", "body")};
  script.replies["RETR 1"] = "+OK\r\nSubject: cut\r\n\r\npartial";
  script.hangUpOn = "RETR";
  ScriptedPop3 server(script);
  PopReceiver r(optionsFor(server));
  ASSERT_TRUE(test::runFetch(r));
  EXPECT_TRUE(r.failed());
  EXPECT_FALSE(r.finished());
  EXPECT_EQ(logged("Error"), "Connection to the POP (Email) Server 127.0.0.1:" + std::to_string(server.port()) + " closed by Server");
}

// The saved files of a fetch of `script`'s mailbox: name -> text.
std::map<std::string, std::string> savedTexts(const ScriptedPop3::Script& script, std::vector<std::string>* commands) {
  Scratch scratch;
  ScriptedPop3 server(script);
  PopOptions o = optionsFor(server);
  o.SaveText = scratch.root() + "/text/";
  PopReceiver r(o);
  EXPECT_TRUE(test::runFetch(r));
  EXPECT_FALSE(r.failed()) << logged("Error");
  std::map<std::string, std::string> out;
  for (const std::string& name : scratch.list("text")) out[name] = scratch.read("text/" + name);
  if (commands) *commands = server.commands();
  return out;
}

// A server that takes commands back to back gets each RETR with its message's LIST, UIDL and TOP
// when every message is downloaded anyway; what is saved is what one command per reply saves.
TEST(ScriptedServer, BackToBackAndOneByOneSaveTheSameMessages) {
  ScriptedPop3::Script script;
  std::string big;
  for (int i = 0; i < 2000; ++i) big += (i % 7 == 0 ? ".dotted line " : "line ") + std::to_string(i) + "\r\n";
  script.messages = {mail("one", "first"), mail("big", big + "end"), mail("dots", "..\r\n.\r\n.x"),
                     mail("one", "second of that name")};
  std::vector<std::string> oneByOne, backToBack;
  const auto plain = savedTexts(script, &oneByOne);
  script.capabilities = {"UIDL", "TOP", "PIPELINING"};
  const auto pipelined = savedTexts(script, &backToBack);
  ASSERT_EQ(plain.size(), 4u);
  EXPECT_EQ(plain, pipelined);
  EXPECT_EQ(plain.at(MessageFileName("big", "<big@test>") + ".txt"), big + "end");
  // The same commands, in the same order, whether sent back to back or not.
  oneByOne.erase(std::remove(oneByOne.begin(), oneByOne.end(), "CAPA"), oneByOne.end());
  backToBack.erase(std::remove(backToBack.begin(), backToBack.end(), "CAPA"), backToBack.end());
  EXPECT_EQ(oneByOne, backToBack);
}

// A refused RETR in the middle of commands sent back to back ends the run with the server's text:
// what came before is saved, nothing after it is (though its RETR went out ahead when nothing is
// deleted), and nothing is deleted (no QUIT went out).
TEST(ScriptedServer, ARefusedRetrAmongCommandsSentAheadEndsTheRun) {
  for (bool deleting : {false, true}) {
    SCOPED_TRACE(deleting);
    Scratch scratch;
    ScriptedPop3::Script script;
    script.messages = {mail("one", "a"), mail("two", "b"), mail("three", "c"), mail("four", "d")};
    script.capabilities = {"PIPELINING"};
    script.replies["RETR 2"] = "-ERR message 2 is gone\r\n";
    ScriptedPop3 server(script);
    PopOptions o = optionsFor(server);
    o.SaveText = scratch.root() + "/text/";
    o.Delete = deleting;
    PopReceiver r(o);
    ASSERT_TRUE(test::runFetch(r));
    EXPECT_TRUE(r.failed());
    EXPECT_FALSE(r.finished());
    EXPECT_EQ(logged("Error"),
              "The POP (Email) Server 127.0.0.1:" + std::to_string(server.port()) + " returned error = -ERR message 2 is gone");
    EXPECT_EQ(scratch.list("text"), std::vector<std::string>{MessageFileName("one", "<one@test>") + ".txt"});
    EXPECT_TRUE(server.deleted().empty());
    std::vector<std::string> commands = server.commands();
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "QUIT"), 0);
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "RETR 3"), deleting ? 0 : 1);
  }
}

}  // namespace
}  // namespace ov::pop
