// Splitting messages: small fixtures built in the tests, expected values worked by hand (Base64
// texts from Python's base64 module).

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>

#include "popmail/net_email_receive.h"
#include "popmail/tests/support.h"

namespace ov::pop {
namespace {

using test::crlf;
using test::Scratch;

// Feeds hand-built mail messages to NetEmailReceive and checks the fields and files that come out.
// Splitter opens ProcessClearMessage to the tests and collects error reports, while the Split
// fixture gives each test its own save folder. A test builds a message as lines, its text goes
// into WholeMessage with the terminating dot line added, ProcessSplitWholeMessage() takes it
// apart, and the test reads the result from the object's fields and the folder. The save path and
// options have to be set before that call. Files stay in the folder until the test ends, so a
// second split in the same test meets those of the first.
class Splitter : public NetEmailReceive {
 public:
  using NetEmailReceive::ProcessClearMessage;
  // Keeps reports as "procedure: text", so a test can require that a split raised none by checking
  // that the list is empty.
  void ErrorTrap(std::string_view text, std::string_view procedure) override {
    errors.push_back(std::string(procedure) + ": " + std::string(text));
  }
  // Grows over the life of the object; where one Splitter takes several messages, an empty list at
  // the end covers all of them.
  std::vector<std::string> errors;
};

// GoogleTest constructs a new fixture for each test, so names taken in one test's folder cannot
// shift the "Copy (n)" numbers expected in another.
class Split : public ::testing::Test {
 protected:
  // Splits `content` (a stored message, lines ending in CR LF) as after a RETR.
  std::unique_ptr<Splitter> split(const std::string& content, bool saveAttachments = true) {
    // A new object for each call, so no field from an earlier message can satisfy an expectation
    // about this one.
    auto s = std::make_unique<Splitter>();
    // The trailing slash belongs to the setting in these tests: file names are expected directly
    // inside "att".
    s->AttachmentPath = m_scratch.path("att") + "/";
    s->OptionsDontSaveAttachments = !saveAttachments;
    // With this set, embedded parts that carry a Content-ID are expected in EmbedList only,
    // without a file on disk.
    s->OptionsDontSaveEmbeds = true;
    // The lone dot line is what ends a multi-line POP3 reply. It has to start a line of its own,
    // which is why `content` must already end in CR LF.
    s->WholeMessage = content + ".\r\n";
    // EXPECT rather than ASSERT, because GoogleTest's fatal assertions return without a value and
    // so cannot be used in a function that returns one.
    EXPECT_TRUE(s->ProcessSplitWholeMessage());
    return s;
  }
  std::string attachment(const std::string& name) { return m_scratch.read("att/" + name); }
  std::vector<std::string> attachments() { return m_scratch.list("att"); }

  // Runs before each test body, after m_scratch is constructed, so the save folder exists before
  // the first split.
  void SetUp() override { ::mkdir(m_scratch.path("att").c_str(), 0755); }
  Scratch m_scratch;
};

TEST_F(Split, HeadersAreUnfoldedAndDecoded) {
  auto s = split(crlf({
      "From: =?ISO-8859-1?Q?J=F6rg?= <j@example.org>",
      "To: a@example.org,",
      "\tb@example.org",
      "Subject: =?UTF-8?Q?Gr=C3=BC=C3=9Fe?=",
      " =?UTF-8?Q?_aus_K=C3=B6ln?=",
      "Date: Tue, 5 Mar 2024 10:00:00 +0100",
      "Message-ID: <m1@example.org>",
      "Reply-To: r@example.org",
      "no colon on this line",
      "",
      "Plain body line.",
  }));
  // The byte F6 is "ö" in ISO-8859-1, so this passes only if the encoded word is converted to
  // UTF-8 (C3 B6) and not just unquoted.
  EXPECT_EQ(s->From, "Jörg <j@example.org>");
  // The line break and the tab that starts the continuation line come out together as a single
  // blank.
  EXPECT_EQ(s->ToList, "a@example.org, b@example.org");
  // White space between two adjacent encoded words is dropped, fold included. The blank before
  // "aus" comes from the leading "_" of the second word, which stands for a space in Q encoding.
  EXPECT_EQ(s->Subject, "Grüße aus Köln");
  EXPECT_EQ(s->SentDate, "Tue, 5 Mar 2024 10:00:00 +0100");
  // The angle brackets are part of the stored id, unlike the Content-ID values in EmbedList.
  EXPECT_EQ(s->MessageID, "<m1@example.org>");
  // The line without a colon comes after this header, so it must be neither joined to the value
  // nor allowed to end the headers early.
  EXPECT_EQ(s->ReplyTo, "r@example.org");
  EXPECT_EQ(s->MessageText, "Plain body line.");  // the line end before the terminator is not the text's
}

TEST_F(Split, SinglePartBodiesAreDecoded) {
  struct Case {
    const char* name;
    std::string type, encoding, body;
    std::string text, html;
  };
  // The quoted-printable row ends a line in "=", a soft break, so "soft" and "break" join. The
  // base64 text decodes to 8 bytes whose final "\n" is data and stays. "TEXT/HTML" shows that the
  // type is matched without regard to case, here with an empty encoding value.
  const Case cases[] = {
      {"plain text", "text/plain", "7bit", "line one\r\nline two", "line one\r\nline two", ""},
      {"quoted-printable text", "text/plain; charset=utf-8", "quoted-printable", "=C3=A9t=C3=A9 soft=\r\nbreak",
       "été softbreak", ""},
      {"base64 text", "text/plain", "base64", "Zmlyc3QgYQo=", "first a\n", ""},
      {"base64 HTML is saved decoded", "text/html", "base64", "PHA+R3LDvMOfZTwvcD4=", "", "<p>Grüße</p>"},
      {"quoted-printable HTML", "text/html", "quoted-printable", "<p>a=3Db</p>", "", "<p>a=b</p>"},
      {"plain HTML", "TEXT/HTML", "", "<b>x</b>", "", "<b>x</b>"},
  };
  for (const Case& c : cases) {
    // Adds the row's name to a failure message, since all rows fail at the same source lines.
    SCOPED_TRACE(c.name);
    auto s = split(crlf({"MIME-Version: 1.0", "Content-Type: " + c.type, "Content-Transfer-Encoding: " + c.encoding,
                         "", c.body}));
    // Both fields are compared in each row, so a body that lands in the wrong field, or in both,
    // fails.
    EXPECT_EQ(s->MessageText, c.text);
    EXPECT_EQ(s->MessageHTML, c.html);
  }
}

TEST_F(Split, MixedPartsGiveTextHtmlAndNumberedCopiesOfAttachments) {
  auto s = split(crlf({
      "MIME-Version: 1.0",
      "Content-Type: Multipart/Mixed; boundary=\"xyz\"",
      "",
      "This is a multi-part message.",
      "--xyz",
      "Content-Type: text/plain; charset=us-ascii",
      "",
      "Hello,",
      "see the files.",
      "--xyz",
      "Content-Type: text/html",
      "Content-Transfer-Encoding: quoted-printable",
      "",
      "<p>Hello=2C</p>",
      "--xyz",
      "Content-Type: application/pdf; name=\"report.pdf\"",
      "Content-Transfer-Encoding: base64",
      "Content-Disposition: attachment; filename=\"report.pdf\"",
      "",
      "JVBERi0xLjQgdGVzdAo=",
      "--xyz",
      "Content-Type: text/plain; name=a.txt",
      "Content-Disposition: attachment; filename=a.txt",
      "Content-Transfer-Encoding: base64",
      "",
      "Zmlyc3QgYQo=",
      "--xyz",
      "Content-Type: text/plain; name=a.txt",
      "Content-Disposition: attachment; filename=a.txt",
      "Content-Transfer-Encoding: base64",
      "",
      "c2Vjb25kIGEK",
      "--xyz--",
      "epilogue",
  }));
  // The boundary is stored without its quotes, and the type was recognized although the message
  // spells it "Multipart/Mixed".
  EXPECT_EQ(s->MimeMixedBoundary, "xyz");
  // The line end before a delimiter belongs to the delimiter, so the text stops at "files." The
  // preamble, the epilogue and the two text/plain parts marked as attachments must not appear
  // here.
  EXPECT_EQ(s->MessageText, "Hello,\r\nsee the files.");
  EXPECT_EQ(s->MessageHTML, "<p>Hello,</p>");
  // Lists names as used on disk, in message order: the second a.txt appears under the copy name it
  // was given.
  EXPECT_EQ(s->AttachmentList, "report.pdf, a.txt, Copy (1) a.txt");
  // The expected order is by byte value, in which the capital "C" sorts before the lower-case
  // letters; it differs from the message order above.
  EXPECT_EQ(attachments(), (std::vector<std::string>{"Copy (1) a.txt", "a.txt", "report.pdf"}));
  EXPECT_EQ(attachment("report.pdf"), "%PDF-1.4 test\n");
  EXPECT_EQ(attachment("a.txt"), "first a\n");
  EXPECT_EQ(attachment("Copy (1) a.txt"), "second a\n");
  EXPECT_TRUE(s->errors.empty());
}

// One run taking message after message that brings a file of one name: each file takes the
// first name of the row that is free at that moment, also when another program removes, renames
// or makes one of the row between two messages (at once after the last file was written).
TEST_F(Split, EachMessageOfARunTakesTheFirstFreeNameOfTheRow) {
  // One object takes all nine messages here, unlike in split(), so anything it keeps from one
  // message to the next is put to the test against a folder that changes in between.
  Splitter s;
  s.AttachmentPath = m_scratch.path("att") + "/";
  s.OptionsDontSaveEmbeds = true;
  int received = 0;
  // Each call delivers the next message with the same file name and a body of "message n", so a
  // file's content tells which message wrote it.
  auto receive = [&] {
    // Clears before the next message is stored. The expected lists hold one name each, so nothing
    // of the previous message's list may remain.
    s.ProcessClearMessage();
    s.WholeMessage = crlf({"MIME-Version: 1.0", "Content-Type: multipart/mixed; boundary=\"b\"", "", "--b",
                           "Content-Type: text/plain; name=a.txt", "Content-Disposition: attachment; filename=a.txt",
                           "", "message " + std::to_string(++received), "--b--"}) +
                     ".\r\n";
    EXPECT_TRUE(s.ProcessSplitWholeMessage());
    return s.AttachmentList;
  };
  const std::string att = m_scratch.path("att") + "/";
  EXPECT_EQ(receive(), "a.txt");
  EXPECT_EQ(receive(), "Copy (1) a.txt");
  EXPECT_EQ(receive(), "Copy (2) a.txt");
  EXPECT_EQ(receive(), "Copy (3) a.txt");
  // Opens a gap below the highest number in use: a.txt, Copy (2) and Copy (3) remain, so counting
  // on from the last name would give Copy (4) instead.
  ASSERT_EQ(::unlink((att + "Copy (1) a.txt").c_str()), 0);
  EXPECT_EQ(receive(), "Copy (1) a.txt") << "a copy removed meanwhile leaves its name free";
  // The fifth message, after a.txt and three copies, fills the gap; its text proves that the file
  // was newly written.
  EXPECT_EQ(attachment("Copy (1) a.txt"), "message 5");
  m_scratch.write("att/Copy (4) a.txt", "another program's");
  EXPECT_EQ(receive(), "Copy (5) a.txt") << "a name another program took is passed over";
  ASSERT_EQ(::rename((att + "Copy (2) a.txt").c_str(), (att + "kept.txt").c_str()), 0);
  EXPECT_EQ(receive(), "Copy (2) a.txt") << "a copy renamed meanwhile leaves its name free";
  // Frees the plain name itself, which comes before all the copies in the row.
  ASSERT_EQ(::unlink((att + "a.txt").c_str()), 0);
  EXPECT_EQ(receive(), "a.txt");
  // With a.txt and Copy (1) to Copy (5) all present again, the next free name is Copy (6).
  EXPECT_EQ(receive(), "Copy (6) a.txt");
  // The foreign file must keep its content, not merely its name.
  EXPECT_EQ(attachment("Copy (4) a.txt"), "another program's");
  EXPECT_EQ(attachment("Copy (6) a.txt"), "message 9");
  EXPECT_TRUE(s.errors.empty());
}

TEST_F(Split, AttachmentsAreOnlyListedWhenNotSaved) {
  auto s = split(crlf({"MIME-Version: 1.0", "Content-Type: multipart/mixed; boundary=b", "", "--b",
                       "Content-Type: application/octet-stream; name=x.bin", "", "data", "--b--"}),
                 false);
  // The name comes from the Content-Type parameter, as this part has no Content-Disposition. It is
  // listed even though no file is made.
  EXPECT_EQ(s->AttachmentList, "x.bin");
  EXPECT_TRUE(attachments().empty());
}

TEST_F(Split, ExistingFilesAreNeverOverwritten) {
  m_scratch.write("att/a.txt", "kept");
  // The link dangles: its target "outside" does not exist. A check that follows links would take
  // the name for free, and a plain creating open would then make the file outside the save folder.
  ASSERT_EQ(::symlink(m_scratch.path("outside").c_str(), m_scratch.path("att/link.txt").c_str()), 0);
  auto s = split(crlf({"MIME-Version: 1.0", "Content-Type: multipart/mixed; boundary=b", "", "--b",
                       "Content-Type: text/plain; name=a.txt", "Content-Disposition: attachment", "", "new", "--b",
                       "Content-Type: text/plain; name=link.txt", "Content-Disposition: attachment", "", "via link",
                       "--b--"}));
  EXPECT_EQ(attachment("a.txt"), "kept");
  EXPECT_EQ(attachment("Copy (1) a.txt"), "new");
  EXPECT_EQ(attachment("Copy (1) link.txt"), "via link");
  // Still absent, so the part named link.txt was written to a copy name and not through the link.
  EXPECT_FALSE(std::filesystem::exists(m_scratch.path("outside")));
  EXPECT_EQ(s->AttachmentList, "Copy (1) a.txt, Copy (1) link.txt");
}

// A receiver killed while it writes an attachment leaves no file under the attachment's name that
// could be taken for the whole file (the message stays on the server and comes again).
TEST_F(Split, AKilledReceiverLeavesNoPartOfAFileUnderItsName) {
  // 16 × 2^20 = 16,777,216 groups of 4 characters give 3 bytes each, 50,331,648 in all. The size
  // makes writing take long enough for the polling below to catch a file that grows under its
  // final name.
  const size_t groups = size_t{16} << 20;  // "QUFB" is "AAA": 48 MB once decoded
  std::string body;
  // Room for 4 characters a group plus a CR LF after each 19 groups, so the large string is not
  // reallocated while it grows.
  body.reserve(groups * 4 + groups / 19 * 2 + 2);
  for (size_t i = 0; i < groups; ++i) {
    body += "QUFB";
    // 19 groups are 76 characters, the longest line MIME allows for base64. The first break
    // follows i = 18.
    if (i % 19 == 18) body += "\r\n";
  }
  // Built before the fork, so the child starts with the finished message in its copy of the
  // memory.
  const std::string message = crlf({"MIME-Version: 1.0", "Content-Type: multipart/mixed; boundary=b", "", "--b",
                                    "Content-Type: application/octet-stream; name=big.bin",
                                    "Content-Transfer-Encoding: base64", "", body, "--b--"}) + ".\r\n";
  const std::string target = m_scratch.path("att/big.bin");
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child must leave through _exit: returning would run the rest of the test and its cleanup a
  // second time in the copied process.
  if (child == 0) {
    Splitter s;
    s.AttachmentPath = m_scratch.path("att") + "/";
    s.OptionsDontSaveEmbeds = true;
    s.WholeMessage = message;
    ::_exit(s.ProcessSplitWholeMessage() ? 0 : 1);
  }
  // Killed as soon as anything shows under the name.
  struct stat st {};
  int status = 0;
  // Set once waitpid has collected the child. After that the pid may belong to another process, so
  // the kill and the second wait below are skipped.
  bool ended = false;
  // The name is checked first and the child only while the name is missing. The loop ends when the
  // file appears or the child is gone, so a receiver that fails early cannot hang the test.
  while (::stat(target.c_str(), &st) != 0 && !(ended = ::waitpid(child, &status, WNOHANG) == child))
    ::usleep(100);
  if (!ended) {
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
  }
  // Asked again now that the child is dead and reaped, so the size read here is final.
  ASSERT_EQ(::stat(target.c_str(), &st), 0) << "the receiver ended without writing the file";
  // Whatever shows under the name must be complete at the moment it appears: a file filled in
  // place would have been cut off short by the kill.
  EXPECT_EQ(static_cast<size_t>(st.st_size), groups * 3);
}

// However a message names its parts, every file lands directly in the save folder.
TEST_F(Split, HostileNamesStayInsideTheSaveFolder) {
  struct Case {
    // A whole header line, so that a name can come from Content-Disposition as well as from the
    // name parameter of Content-Type.
    const char* header;
    const char* want;
  };
  // Only the last path component survives, with "/" and "\" both separating. In the =2F row the
  // slashes appear only after decoding, so the path has to be cut after that step. Control
  // characters and ":", "*", "?" are dropped, and names with nothing usable left, such as ".." or
  // "/", become "file".
  const Case cases[] = {
      {"Content-Disposition: attachment; filename=\"../../etc/passwd\"", "passwd"},
      {"Content-Disposition: attachment; filename=\"..\\\\..\\\\evil.bat\"", "evil.bat"},
      {"Content-Disposition: attachment; filename=\"..\"", "file"},
      {"Content-Disposition: attachment; filename=\"/\"", "file"},
      {"Content-Disposition: attachment; filename=\"a\x01:b*?.txt\"", "ab.txt"},
      {"Content-Disposition: attachment; filename=\"=?UTF-8?Q?..=2F..=2Fx.sh?=\"", "x.sh"},
      {"Content-Type: application/x-sh; name=\"C:\\\\Windows\\\\run.cmd\"", "run.cmd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header);
    Scratch fresh;  // an empty save folder for each case
    auto s = std::make_unique<Splitter>();
    s->AttachmentPath = fresh.root() + "/";
    s->WholeMessage = crlf({"MIME-Version: 1.0", "Content-Type: multipart/mixed; boundary=b", "", "--b", c.header, "",
                            "payload", "--b--"}) + ".\r\n";
    // Fatal, because the list and the file mean nothing if the split itself failed.
    ASSERT_TRUE(s->ProcessSplitWholeMessage());
    EXPECT_EQ(s->AttachmentList, c.want);
    // Reads from the root of the fresh folder, so a payload that landed anywhere else fails here.
    EXPECT_EQ(fresh.read(c.want), "payload");
  }
}

TEST_F(Split, ParameterNamesOfRfc2231AreDecoded) {
  struct Case {
    const char* disposition;
    const char* want;
  };
  // Covers percent-encoding with a charset, a name continued over numbered pieces, and an encoded
  // piece followed by a plain one (%E9 is "é" in ISO-8859-1). The extended form wins over a plain
  // filename even when it comes second. A semicolon inside quotes does not end the value, but it
  // is left out of the resulting name.
  const Case cases[] = {
      {"attachment; filename*=UTF-8''na%C3%AFve%20file.txt", "naïve file.txt"},
      {"attachment; filename*0=\"long\"; filename*1=\"name.txt\"", "longname.txt"},
      {"attachment; filename*0*=ISO-8859-1''%E9t%E9; filename*1=\".txt\"", "été.txt"},
      {"attachment; filename=\"plain.txt\"; filename*=UTF-8''better.txt", "better.txt"},
      {"attachment; size=12; filename=\"semi;colon.txt\"; creation-date=x", "semicolon.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.disposition);
    auto s = split(crlf({"MIME-Version: 1.0", "Content-Type: multipart/mixed; boundary=b", "", "--b",
                         std::string("Content-Disposition: ") + c.disposition, "", "x", "--b--"}),
                   false);
    // Saving is off, so the list alone shows the decoded name, and names from earlier rows cannot
    // turn it into a copy name.
    EXPECT_EQ(s->AttachmentList, c.want);
  }
}

TEST_F(Split, AlternativeAndRelatedPartsAndEmbeddedImages) {
  auto s = split(crlf({
      "MIME-Version: 1.0",
      "Content-Type: multipart/mixed; boundary=outer",
      "",
      "--outer",
      "Content-Type: multipart/alternative; boundary=\"alt\"",
      "",
      "--alt",
      "Content-Type: text/plain",
      "",
      "plain version",
      "--alt",
      "Content-Type: multipart/related; boundary=rel",
      "",
      "--rel",
      "Content-Type: text/html",
      "",
      "<img src=\"cid:img1@x\">",
      "--rel",
      "Content-Type: image/png; name=\"image001.png\"",
      "Content-ID: <img1@x>",
      "Content-Transfer-Encoding: base64",
      "",
      "iVBORw0KGgo=",
      "--rel--",
      "--alt--",
      "--outer--",
  }));
  // The parts sit at different depths: the plain text in the alternative, the HTML one level
  // further down in the related part. Both versions are kept.
  EXPECT_EQ(s->MessageText, "plain version");
  EXPECT_EQ(s->MessageHTML, "<img src=\"cid:img1@x\">");
  // The entry is the Content-ID without its angle brackets, the same text that follows "cid:" in
  // the HTML, and not the file name image001.png.
  EXPECT_EQ(s->EmbedList, "img1@x");
  // The picture has a name but counts as embedded, so it must not be listed a second time here.
  EXPECT_EQ(s->AttachmentList, "");
  EXPECT_TRUE(attachments().empty());  // embedded parts are listed, never written
}

// One message with the four kinds of parts that have no name of their own: a forwarded message,
// a PDF, an inline picture, and a file ten multipart levels down.
std::string partsWithoutNames() {
  // Only the delimiter of L0 is open when this list ends: the related part closes itself with
  // "--R--", so the nested levels can follow as the next part of L0.
  std::vector<std::string> lines = {
      "MIME-Version: 1.0", "Subject: four kinds", "Content-Type: multipart/mixed; boundary=\"L0\"", "", "--L0",
      "Content-Type: text/plain", "", "See below.", "--L0", "Content-Type: message/rfc822",
      "Content-Disposition: inline", "", "From: inner@example.org", "Subject: the forwarded one", "",
      "Inner body.", "--L0", "Content-Type: application/pdf", "Content-Transfer-Encoding: base64", "",
      "JVBERi0xLjQgdGVzdAo=", "--L0", "Content-Type: multipart/related; boundary=R", "", "--R",
      "Content-Type: text/html", "", "<p>picture below</p>", "--R", "Content-Type: image/png",
      "Content-Disposition: inline", "Content-Transfer-Encoding: base64", "", "iVBORw0KGgo=", "--R--"};
  // Each round starts a part in the level above and declares the next boundary: level 1 writes
  // "--L0" and declares L1, level 10 writes "--L9" and declares L10.
  for (int level = 1; level <= 10; ++level) {
    lines.push_back("--L" + std::to_string(level - 1));
    lines.push_back("Content-Type: multipart/mixed; boundary=L" + std::to_string(level));
    lines.push_back("");
  }
  for (const char* l : {"--L10", "Content-Type: application/octet-stream; name=deep.dat", "", "deep data"})
    lines.push_back(l);
  // Closes from the innermost boundary outwards, L10 to L0, which makes eleven closing delimiters.
  for (int level = 10; level >= 0; --level) lines.push_back("--L" + std::to_string(level) + "--");
  return crlf(lines);
}

TEST_F(Split, EveryPartThatIsNoTextIsSavedAsAFile) {
  auto s = split(partsWithoutNames());
  EXPECT_EQ(s->MessageText, "See below.");
  EXPECT_EQ(s->MessageHTML, "<p>picture below</p>");
  // The inline picture has no Content-ID, so it is written as a file even though split() turns off
  // the saving of embedded parts.
  EXPECT_EQ(s->PartsNotWritten, 0);
  std::vector<std::string> files = attachments();
  ASSERT_EQ(files.size(), 4u) << s->AttachmentList;
  std::map<std::string, std::string> byExtension;
  // Names made up by the receiver are not predicted in full; the extension, which follows from the
  // part's type, identifies each file.
  for (const std::string& f : files) byExtension[std::filesystem::path(f).extension().string()] = f;
  // Four different keys prove that no file replaced another in the map.
  ASSERT_EQ(byExtension.size(), 4u) << s->AttachmentList;
  // The forwarded message is saved with its own headers, the empty line and its body, but without
  // the headers of the part that carried it.
  EXPECT_EQ(attachment(byExtension[".eml"]), "From: inner@example.org\r\nSubject: the forwarded one\r\n\r\nInner body.");
  EXPECT_EQ(attachment(byExtension[".pdf"]), "%PDF-1.4 test\n");
  EXPECT_EQ(attachment(byExtension[".png"]), std::string("\x89PNG\r\n\x1a\n"));
  EXPECT_EQ(attachment(byExtension[".dat"]), "deep data");
  EXPECT_EQ(byExtension[".dat"], "deep.dat");
  // rfind with position 0 can match only at the start, so this tests for the prefix "EmailFile".
  EXPECT_EQ(byExtension[".eml"].rfind("EmailFile", 0), 0u) << byExtension[".eml"];
  EXPECT_TRUE(s->errors.empty());

  // Not saved (no folder for files): each of the four is counted, so the message is not deleted.
  s = split(partsWithoutNames(), false);
  EXPECT_EQ(s->PartsNotWritten, 4);
  EXPECT_EQ(attachments().size(), 4u);  // nothing new written
}

TEST_F(Split, ReportsFillTheDeliveryStatus) {
  auto s = split(crlf({
      "MIME-Version: 1.0",
      "Content-Type: multipart/report; report-type=delivery-status; boundary=rep",
      "",
      "--rep",
      "Content-Type: text/plain",
      "",
      "Your message could not be delivered.",
      "--rep",
      "Content-Type: message/delivery-status",
      "",
      "Original-Recipient: rfc822;who@example.org",
      "Final-Recipient: rfc822;who@example.org",
      "Action: failed",
      "Status: 5.1.1",
      "Remote-MTA: dns; mx.example.org",
      "Diagnostic-Code: smtp; 550 no such user",
      "--rep--",
  }));
  EXPECT_EQ(s->MessageText, "Your message could not be delivered.");
  // The address type "rfc822;" is removed from the recipient fields, while the remote MTA and the
  // diagnostic code below keep their type prefix.
  EXPECT_EQ(s->DeliveryStatusOriginalRecipient, "who@example.org");
  EXPECT_EQ(s->DeliveryStatusFinalRecipient, "who@example.org");
  EXPECT_EQ(s->DeliveryStatusAction, "failed");
  EXPECT_EQ(s->DeliveryStatusStatus, "5.1.1");
  EXPECT_EQ(s->DeliveryStatusRemoteMTA, "dns; mx.example.org");
  EXPECT_EQ(s->DeliveryStatusDiagnosticCode, "smtp; 550 no such user");
  // The report has no such field, so the value stays empty.
  EXPECT_EQ(s->DeliveryStatusLastAttemptDate, "");
}

TEST_F(Split, UuencodedFilesOfPlainMessages) {
  auto s = split(crlf({"Subject: files", "", "Here it is:", "begin 644 cat.txt", "#8V%T", "`", "end",
                       "begin 600 ../../half.txt", "#8V%T", "and no end line"}));
  // The text ends where the first "begin" line starts, so the line end after "Here it is:" is
  // kept.
  EXPECT_EQ(s->MessageText, "Here it is:\r\n");
  // Both files are listed, and the path in the second "begin" line is reduced to its last
  // component.
  EXPECT_EQ(s->AttachmentList, "cat.txt, half.txt");
  // In "#8V%T" the "#" gives the length, 35 - 32 = 3 bytes, and the four characters after it carry
  // 24, 54, 5 and 52, whose 24 bits spell "cat".
  EXPECT_EQ(attachment("cat.txt"), "cat");
  EXPECT_EQ(attachments(), std::vector<std::string>{"cat.txt"});  // a file without its end is not written
}

TEST_F(Split, MalformedStructuresLoseNothing) {
  // A boundary text in the middle of a line is no delimiter; a missing closing delimiter ends the
  // last part at the end of the message.
  auto s = split(crlf({"MIME-Version: 1.0", "Content-Type: multipart/mixed; boundary=B", "", "--B",
                       "Content-Type: text/plain", "", "text --B not a boundary", "--Bx is another boundary's line",
                       "last line"}));
  // "--Bx" begins with the delimiter's characters, but the boundary has to be followed by the end
  // of the line, so both lookalikes stay in the text.
  EXPECT_EQ(s->MessageText, "text --B not a boundary\r\n--Bx is another boundary's line\r\nlast line");

  // A multipart body without a single delimiter is kept as the text.
  s = split(crlf({"MIME-Version: 1.0", "Content-Type: multipart/mixed; boundary=never", "", "just text"}));
  // The body has to survive although the header promises parts that never come.
  EXPECT_EQ(s->MessageText, "just text");

  // No empty line after the headers: all headers, no body.
  s = split(crlf({"Subject: only headers", "From: x@example.org"}));
  EXPECT_EQ(s->Subject, "only headers");
  EXPECT_EQ(s->From, "x@example.org");
  EXPECT_EQ(s->MessageText, "");

  // Part headers without a blank after the colon, and a mixed body inside a mixed one.
  s = split(crlf({"MIME-Version: 1.0", "Content-Type: multipart/mixed; boundary=o", "", "--o",
                  "Content-Type:multipart/mixed; boundary=i", "", "--i", "Content-Type:text/html", "", "<i>in</i>",
                  "--i", "Content-Type: application/zip; name=inner.zip", "", "zipdata", "--i--", "--o--"}));
  // The type is found although "Content-Type:" runs straight into its value, in the outer part
  // header as well as in the inner one.
  EXPECT_EQ(s->MessageHTML, "<i>in</i>");
  EXPECT_EQ(s->AttachmentList, "inner.zip");
  // The file two levels down ends before "--i--", with neither delimiter in its data.
  EXPECT_EQ(attachment("inner.zip"), "zipdata");
}

// The headers the filters read, and the id the file names hash, are kept whole, however long.
TEST_F(Split, HugeHeadersAreKeptWholeForTheFilters) {
  // 1,048,576 characters on one unfolded line, so a fixed header buffer or a length limit would
  // show as a shorter Subject.
  const std::string longSubject(1 << 20, 's');
  auto s = split(crlf({"Subject: " + longSubject, "To: " + std::string(20000, 't'),
                       "From: " + std::string(300, 'f') + " <draft@example.org>",
                       "Message-ID: <" + std::string(120, 'i') + "@example.org>", "", "body"}));
  // The saved files' names hash the whole id: two ids alike for 80 characters name two files.
  EXPECT_EQ(s->MessageID, "<" + std::string(120, 'i') + "@example.org>");
  // Comparing lengths is enough to detect truncation and keeps a failure from printing a megabyte
  // of text.
  EXPECT_EQ(s->Subject.size(), longSubject.size());
  EXPECT_EQ(s->ToList.size(), 20000u);
  // The address comes after 300 characters of display name, so cutting the header short would lose
  // the part that identifies the sender.
  EXPECT_EQ(s->From, std::string(300, 'f') + " <draft@example.org>");
  // The long headers must not disturb the place where the body begins.
  EXPECT_EQ(s->MessageText, "body");
}

}  // namespace
}  // namespace ov::pop
