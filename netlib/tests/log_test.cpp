/*
 * Captures what the library writes to its log and compares it line by line: the traces, the lines
 * the command-line switches let through, and the error lines that come with error texts. In the
 * logging tests, loadWith starts the library with a command line, log.clear() drops what loading
 * wrote, and the call under test then fills the log again. CapturedLog has to exist before
 * loadWith wherever start-up lines are checked. The command line and the library outlive a single
 * test, so some tests reset or reload them.
 */
#include <gtest/gtest.h>

#include "netlib/detail/log.h"
#include "netlib/net_error.h"
#include "netlib/net_log.h"
#include "netlib/tests/support.h"
#include "platform/rt/command_line.h"

namespace ov::net {
namespace {

using test::CapturedLog;
using test::loadWith;
using test::TempConfig;

// The limits meet at 1024 characters: 1021 are written whole, while 1022 keep their first 1012,
// and the 10 of " <clipped>" plus the line end make 1024. The length is taken before trailing
// blanks are dropped: 20 letters and 1010 blanks are 1030 characters, so they count as too long
// although only 20 would remain.
TEST(NetDebugTrace, CutsLongTextsAndDropsTrailingBlanks) {
  CapturedLog log;
  struct Case {
    const char* name;
    std::string text;
    std::string want;
  };
  const Case cases[] = {
      {"short text keeps its words", "hello  ", "hello\r\n"},
      {"1021 characters are written whole", std::string(1021, 'a'), std::string(1021, 'a') + "\r\n"},
      {"1022 characters are clipped", std::string(1022, 'b'), std::string(1012, 'b') + " <clipped>\r\n"},
      {"the passed length decides, not the clipped one", std::string(20, 'c') + std::string(1010, ' '),
       std::string(20, 'c') + std::string(992, ' ') + " <clipped>\r\n"},
      {"300 blanks give an empty line", std::string(300, ' '), "\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The capture spans the whole loop, so without this the count of one line below would fail
    // from the second case on.
    log.clear();
    EXPECT_EQ(NetDebugTrace(c.text), 0);
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0], c.want);
  }
}

// The traces repeat command lines: every password given as name=value is written masked, in any
// case and form the command line may take; nothing else changes.
TEST(NetDebugTrace, MasksPasswords) {
  CapturedLog log;
  struct Case {
    const char* name;
    const char* text;
    const char* want;
  };
  // A value runs to the next blank, or to its closing quote if quoted. Quotes around the value
  // vanish with it; quotes around the whole word stay. The name only has to end in "password"
  // directly before the equals sign, which is why SMTPPASSWORD is masked and PASSWORDFILE is not.
  const Case cases[] = {
      {"plain word", "app server=x password=Hush-1 user=a", "app server=x password=*** user=a\r\n"},
      {"upper case, at the end", "SERVER=x PASSWORD=Hush-1", "SERVER=x PASSWORD=***\r\n"},
      {"quoted value", "user=a PASSWORD=\"Hush 1\" /netall", "user=a PASSWORD=*** /netall\r\n"},
      {"quoted word", "user=a \"PASSWORD=Hush 1\" /netall", "user=a \"PASSWORD=***\" /netall\r\n"},
      {"other password keys too", "SMTPPASSWORD=Hush NPassword=Hush2", "SMTPPASSWORD=*** NPassword=***\r\n"},
      {"empty value", "password= user=a", "password=*** user=a\r\n"},
      {"a password file is no password", "PASSWORDFILE=/run/p user=a", "PASSWORDFILE=/run/p user=a\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log.clear();
    EXPECT_EQ(NetDebugTrace(c.text), 0);
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0], c.want);
  }
}

// A command line is masked argument by argument, as the program received each one: a password
// holding quotes or blanks leaves nothing of itself in the trace.
TEST(NetDebugTrace, MasksEachArgumentOfTheCommandLineWhole) {
  // The third argument holds a blank and a quote, so masking it as part of one joined line could
  // stop at the blank and leave b"x behind. The program path in argv[0] is not part of the result.
  const char* argv[] = {"/opt/ov/ov_pop", "user=a", "password=a b\"x", "SMTPPassword=\"q\"", "/netall"};
  rt::setCommandLine(5, argv);
  const std::string line = maskedCommandLine();
  EXPECT_EQ(line, "user=a password=*** SMTPPassword=*** /netall");
  CapturedLog log;
  NetDebugTrace("[Net] in application " + line);
  ASSERT_EQ(log.lines().size(), 1u);
  // Neither the fixed text nor the masked line has an x or a q, so finding one means that part of
  // a password came through.
  EXPECT_EQ(log.lines()[0].find('x'), std::string::npos) << log.lines()[0];
  EXPECT_EQ(log.lines()[0].find('q'), std::string::npos) << log.lines()[0];
  // The command line is shared by the whole process; a count of 0 keeps these arguments out of
  // later tests.
  rt::setCommandLine(0, argv);
}

// Which lines appear under which switches: plain (level 0) and error (level 100) lines, the banner.
TEST(NetTurnOnLogging, SwitchesDecideWhichLinesAreWritten) {
  TempConfig config;
  struct Case {
    const char* switches;
    bool plainLine, errorLine, banner;
  };
  // Switches match as whole words in any case: /netdlllogall does not count as /netdlllog. An
  // errors switch wins over /netdlllog, taking away the plain lines and the banner too. The banner
  // appears exactly where plain lines do.
  const Case cases[] = {
      {"", false, false, false},
      {"/netdlllog", true, true, true},
      {"/NetDllLog", true, true, true},
      {"/netdlllogerrors", false, true, false},
      {"/netdlllog /netdlllogerrors", false, true, false},
      {"/netdlllogall", false, false, false},
      {"/netdlllogall /netdlllogerrors", false, true, false},
      {"/netall", false, false, false},  // detailed lines, but plain logging stays off
      {"/neterrors", false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.switches);
    // A new capture for each case, opened before the load because the banner is written during it.
    CapturedLog log;
    loadWith(std::string("/opt/ov/OV_POP ") + c.switches);
    // Has to be read before log.clear() drops it. The path is given as OV_POP and expected in
    // lower case.
    bool banner = log.contains("[NetDLL] Using Wirelet DLL version = 2.5c in application /opt/ov/ov_pop : Wirelet DLL "
                               "Logging turned On");
    log.clear();
    detail::logLine("Probe", "plain text  ", detail::kLevelPlain);
    detail::logLine("Probe", "error text", detail::kLevelError);
    EXPECT_EQ(banner, c.banner);
    EXPECT_EQ(log.contains("[NetDLL]  Probe() : plain text\r\n"), c.plainLine);
    EXPECT_EQ(log.contains("[NetDLL]  Probe() : error text\r\n"), c.errorLine);
  }
}

// Start-up lines are kept as well as written. Loading writes them at once, the first
// NetTurnOnLogging call after it repeats them marked [Past Info], and the second call gives the
// banner alone, so the kept lines are used up by one replay.
TEST(NetTurnOnLogging, BannerReplaysStartUpLinesOnlyOnce) {
  {
    TempConfig earlier;
    loadWith("prog");  // a library an earlier test left loaded logs its shut-down before the capture
  }
  TempConfig config;
  CapturedLog log;
  loadWith("prog /netdlllog");
  std::vector<std::string> first = log.lines();
  // Stops the test here if lines are missing, since first[0] and first[2] are read next.
  ASSERT_GE(first.size(), 6u);
  EXPECT_EQ(first[0], "[NetDLL] ===== [WIRELET] " + std::string(79, '=') + "\r\n");
  EXPECT_NE(first[2].find("Net:MaxBinData = 16384 MaxDataPacketSize = 16735"), std::string::npos);
  const std::string startLine = " DLLStartUp() : Having to create a new GUID for this machine.";
  EXPECT_TRUE(log.contains("[NetDLL] " + startLine));  // written at once
  EXPECT_FALSE(log.contains("[Past Info]"));            // nothing was kept before the first banner
  log.clear();
  NetTurnOnLogging();
  EXPECT_TRUE(log.contains("Wirelet DLL Logging turned On"));
  EXPECT_TRUE(log.contains("[NetDLL]  [Past Info] " + startLine));
  log.clear();
  NetTurnOnLogging();
  EXPECT_TRUE(log.contains("Wirelet DLL Logging turned On"));
  EXPECT_FALSE(log.contains("[Past Info]"));
}

TEST(NetErrorStr, GivesTheTextOfEveryKindOfCode) {
  struct Case {
    long code;
    const char* want;
  };
  // Codes without a text of their own get the general sentence with the number in brackets. -57
  // and -105 lie just past the known -56 and -104, so they pin the ends of those ranges.
  const Case cases[] = {
      {0, "General Winsock Error (unknown by NetErrorStr) [0]"},
      {-57, "General Winsock Error (unknown by NetErrorStr) [-57]"},
      {12345, "General Winsock Error (unknown by NetErrorStr) [12345]"},
      {-5, "Main start sequence faile"},
      {-13, "No request"},
      {-56, "Wirelet DLL not actively initiated"},
      {-1, "Unknown Error (was previously Wirelet DLL not actively initiated)"},
      {10009, "WSAEBADF (BadF)"},
      {10049, "(WSAEADDRNOTAVAIL) The specified address is not available from the local computer."},
      {10070, "(WSAESTALE) WSAESTALE (stale)"},
      {-101, "certificate not trusted"},
      {-102, "name does not match"},
      {-103, "server offers no encryption"},
      {-104, "TLS negotiation failed"},
      {-105, "General Winsock Error (unknown by NetErrorStr) [-105]"},
  };
  for (const Case& c : cases) EXPECT_EQ(NetErrorStr(c.code), c.want) << c.code;
  EXPECT_EQ(NetErrorStr(-5).size(), 25u);
  // rfind with position 0 can match only at the start, so this checks how the text begins and
  // leaves the rest open.
  EXPECT_EQ(NetErrorStr(10054).rfind("(WSAECONNRESET) Connection reset by peer.", 0), 0u);
  EXPECT_EQ(NetErrorStr(10061).rfind("(WSAECONNREFUSED) Connection refused", 0), 0u);
}

// The library and the mail receiver's object layer share one table of the library's own texts;
// six codes the object layer words its own way, the rest read the same in both.
TEST(NetErrorStr, ObjectLayerWordsSixCodesItsOwnWay) {
  struct Case {
    long code;
    const char* library;
    const char* object;
  };
  // The last two rows are the control: codes whose text must be equal in both wordings.
  const Case cases[] = {
      {-33, "Host or Socket not specified. Please set the <object>.packet.ToIp and <object>.packet.OnSocket before "
            "NetSimple sending data.",
       "Host or Socket not specified. Please set the <object>.packet.ToIp and <object>.packet.OnSocket before "
       "sending data."},
      {-41, "A General FTP error occurred", "a General FTP error occurred"},
      {-43, "No Dial-Up Networking Entry. You need a Dial-Up Entry before you can dial.",
       "No Phone Book Entry. You need a Phone Book Entry before you can dial."},
      {-52, "No Posting Allowed", "No Posting allowing"},
      {-55, "Connection Already Open", "Connection already open"},
      {-6, "Wait timeout", "Wait timeout"},
      {-56, "Wirelet DLL not actively initiated", "Wirelet DLL not actively initiated"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LibraryErrorText(c.code, ErrorWording::Library), c.library) << c.code;
    EXPECT_EQ(NetErrorStr(c.code), c.library) << c.code;
    EXPECT_EQ(LibraryErrorText(c.code, ErrorWording::ObjectWording), c.object) << c.code;
  }
  // Codes outside the shared table give an empty text here, whereas NetErrorStr has an answer for
  // them: the general sentence for 0 and -57, a socket text for 10061.
  for (long code : {0L, -57L, 10061L}) EXPECT_EQ(LibraryErrorText(code, ErrorWording::ObjectWording), "") << code;
}

// The expected ending stops in the middle of a sentence, which shows that the text was really cut
// and did not just happen to be short.
TEST(NetErrorStr, LongTextIsCutAt255Characters) {
  std::string text = NetErrorStr(10048);
  EXPECT_LE(text.size(), 255u);
  EXPECT_TRUE(text.ends_with("that has already been used for an existing")) << text;
}

// Loaded with the errors switch, which holds back plain lines, so the line for 10054 must be
// written at error level. It repeats the returned text. The library's own code -5 is turned into
// text without leaving a line.
TEST(NetErrorStr, LogsSocketCodesButNotItsOwn) {
  TempConfig config;
  CapturedLog log;
  loadWith("prog /netdlllogerrors");
  log.clear();
  std::string text = NetErrorStr(10054);
  EXPECT_TRUE(log.contains("[NetDLL]  NetErrorStr() : Error (10054) = " + text + "\r\n"));
  log.clear();
  NetErrorStr(-5);
  EXPECT_TRUE(log.lines().empty());
}

}  // namespace
}  // namespace ov::net
