/*
 * Checks that script steps survive the way into a line of quoted columns and back, and that
 * malformed or oversized input is refused whole. A step passes through exportScriptRecord into an
 * ExportRec and through formatExchangeLine into text; parseExchangeLine and importScriptRecord go
 * the other way, and the file tests use the functions that read and write whole files. The
 * upper-case functions work on the shared record EXP, so the tests that call them reset it first.
 * Run-as passwords are built scrambled in the step, transfer and mail passwords plain, and neither
 * may stand readable in a written line.
 */
#include "datalib/script_exchange.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "datalib/date_string_functions.h"

using namespace ov::files;
namespace fs = std::filesystem;

namespace {

// mkdtemp writes the unique name into tmpl itself, so the template must be a writable array ending
// in six X's. Whatever a test leaves in the folder is removed with the object.
struct TempDir {
  std::string path;
  TempDir() {
    char tmpl[] = "/tmp/ov_exchange_XXXXXX";
    path = ::mkdtemp(tmpl);
  }
  ~TempDir() {
    // With an error_code a failed removal is reported here instead of thrown; an exception leaving
    // a destructor would end the whole test program.
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  std::string file(const char* name) const { return path + "/" + name; }
};

std::string readBytes(const std::string& path) {
  // Binary mode hands over CR LF as it stands in the file. A file that cannot be opened reads as
  // an empty string and so shows up as a difference in content.
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void writeBytes(const std::string& path, std::string_view bytes) {
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file, so the next statement can already read the bytes. An existing file is truncated first.
  std::ofstream(path, std::ios::binary) << bytes;
}

ScriptingRec step(std::string_view action, const std::function<void(ScriptingRec&)>& fill = {}) {
  ScriptingRec r;
  r.Action = action;
  // Calling an empty std::function throws, so a step made from its name alone skips this and keeps
  // the record's initial values.
  if (fill) fill(r);
  return r;
}

void setRunAs(ScriptingRec& r, std::string_view user, std::string_view password, std::string_view domain) {
  // The user takes bytes 0 to 63, the password 64 to 127, the domain 128 to 191. Each replace puts
  // in as many bytes as it takes out, so the offsets hold: after "bob" 61 blanks remain before the
  // password. A value longer than 64 bytes would run into the next slice.
  std::string all(192, ' ');
  all.replace(0, user.size(), user);
  all.replace(64, password.size(), password);
  all.replace(128, domain.size(), domain);
  r.DDECommand = all;
  QVDECRYPT(std::span<char>(r.DDECommand.data() + 64, 64));  // stored scrambled, as the editor keeps it
}

// Field-by-field comparison through the record's descriptor, so a failure names the field.
void expectSameStep(const ScriptingRec& got, const ScriptingRec& want) {
  // Walks the whole descriptor rather than the action's columns, so a value that import puts into
  // a field the action does not use counts as a difference too.
  for (const ov::rt::FieldDesc& f : Desc_SCRIPTING.fields) {
    SCOPED_TRACE(f.name);
    EXPECT_EQ(ov::rt::fieldText(&got, f), ov::rt::fieldText(&want, f));
  }
}

std::string lineOf(const ScriptingRec& s) {
  ExportRec rec;
  // 1 means that the action has a column table. An unknown action gives 0 and fails here.
  EXPECT_EQ(exportScriptRecord(s, rec), 1);
  return formatExchangeLine(rec);
}

ScriptingRec importLine(std::string_view line, uint8_t wantResult = 1) {
  ExportRec rec;
  std::string problem;
  EXPECT_TRUE(parseExchangeLine(line, rec, &problem)) << problem;
  // The target is a fresh record, so what the line does not set keeps its initial value. Tests
  // that import over existing values fill a target of their own and go through EXP.
  ScriptingRec s;
  EXPECT_EQ(importScriptRecord(rec, s), wantResult);
  return s;
}

}  // namespace

TEST(ScriptExchange, EveryActionRoundTrips) {
  // Every column of every action holds a distinct value; empty middle values show that columns
  // keep their positions.
  const std::pair<const char*, ScriptingRec> kSteps[] = {
      {"close", step("Close Program", [](auto& r) { r.Command = "gedit"; r.Path = "/tmp"; })},
      {"comment", step("Comment", [](auto& r) { r.Command = "note"; })},
      {"start program", step("Start Program", [](auto& r) {
         // The field names say little about their use here: a Start Program step keeps its window
         // mode in DDEApplicationName and its run-as account in DDECommand. The password holds a
         // blank and a two-byte letter, which must both come through scrambling and quoting.
         r.Command = "/usr/bin/xterm"; r.Path = "/home/u"; r.DDEApplicationName = "3"; r.TimeElapsed = 30;
         r.DDEApplicationTopic = "1"; setRunAs(r, "bob", "pä ss!", "LAN");
       })},
      {"start program, no folder", step("Start Program", [](auto& r) {
         r.Command = "xterm"; r.DDEApplicationName = "3"; r.TimeElapsed = 0; r.DDEApplicationTopic = "2";
       })},
      {"display message", step("Display Message", [](auto& r) {
         r.DDEApplicationName = "Hello"; r.DDEApplicationTopic = "World"; r.SecondsToWait = 5; r.FocusOnWindow = "W";
       })},
      {"message", step("Message", [](auto& r) { r.DDEApplicationName = "Hi"; r.FocusOnWindow = "W"; })},
      {"send keys", step("Send Keys", [](auto& r) { r.Keystrokes = "abc{Enter}"; })},
      {"dde", step("DDE (Dynamic Data Exchange)", [](auto& r) {
         r.DDEType = "Execute"; r.DDEApplicationName = "app"; r.DDEApplicationTopic = "sys"; r.DDELinkItem = "it";
         r.DDECommand = "[cmd]";
       })},
      {"system", step("System", [](auto& r) {
         // An empty domain leaves its 64 bytes blank, and the command must still land in the
         // column after it.
         r.DDEType = "Start service"; setRunAs(r, "admin", "pw", ""); r.Command = "cups";
       })},
      {"set focus", step("Set Focus", [](auto& r) { r.FocusOnWindow = "Notepad"; r.WaitForWindow = "Edit"; })},
      {"wait", step("Wait", [](auto& r) {
         r.SecondsToWait = 90; r.WaitForWindow = "Save"; r.DDEApplicationName = "Either"; r.FocusOnWindow = "OK";
       })},
      {"if window", step("If Window...", [](auto& r) {
         r.WindowExistance = "Does not exist"; r.WindowTitleToCheckFor = "Calc"; r.FocusOnWindow = "x";
       })},
      {"if time elapsed", step("If Time Elapsed...", [](auto& r) { r.IfTimeElapsed = "Greater than"; r.TimeElapsed = 600; })},
      {"end if", step("...End If")},
      {"exit script", step("Exit Script")},
      {"end loop", step("...End Loop")},
      {"exit loop", step("Exit Loop")},
      {"file actions", step("File Actions", [](auto& r) {
         r.DDEType = "Copy"; r.Command = "/a/*.txt"; r.Path = "/b"; r.DDEApplicationTopic = "/S";
       })},
      {"get email", step("Get Email", [](auto& r) {
         r.Command = "pop.x.org"; r.Path = "bob"; r.DDECommand = "secret"; r.DDEApplicationTopic = "/tmp/t";
         r.WindowTitleToCheckFor = "/F"; r.EmailID = 1;
       })},
      {"send email", step("Send Email", [](auto& r) {
         r.EmailID = 42;
         r.WindowTitleToCheckFor = "Weekly report - boss@example.org";
       })},
      {"send e-mail", step("Send E-mail", [](auto& r) { r.EmailID = 7; })},
      {"set value", step("Set Value", [](auto& r) {
         r.Path = "X"; r.Command = "key"; r.DDEType = "Set value from INI"; r.DDEApplicationName = "a.ini";
         r.DDEApplicationTopic = "Sec";
       })},
      {"if value", step("If Value...", [](auto& r) { r.Command = "[X]"; r.WindowTitleToCheckFor = ">="; r.WaitForWindow = "5"; })},
      {"if file exists", step("If File Exists...", [](auto& r) { r.Command = "/tmp/a"; r.WindowExistance = "Exists"; })},
      {"start loop", step("Start Loop", [](auto& r) {
         r.DDEType = "While"; r.SecondsToWait = 0; r.Command = "[N]"; r.WindowTitleToCheckFor = "<"; r.WaitForWindow = "9";
       })},
      {"start script", step("Start Script", [](auto& r) { r.Command = "/s/x.ovs"; r.Path = "J"; })},
  };
  // An old action name such as "Send Keystrokes" cannot have a row here: it is written as "Send
  // Keys", so Action would differ on the way back.
  for (const auto& [name, original] : kSteps) {
    SCOPED_TRACE(name);
    ScriptingRec back = importLine(lineOf(original));
    expectSameStep(back, original);
  }
}

TEST(ScriptExchange, LinesHoldTheColumnsOfTheTable) {
  struct Case { const char* name; ScriptingRec step; const char* line; };
  // Every expected line has eleven columns, the action and ten values, with unused ones written as
  // "". A number left at zero is written as "0" instead, hence the fifth column of the Start
  // Program row. Escapes hold the decimal value of the byte: CR is <13>, LF <10>, the double quote
  // <34>, tab <9>.
  const Case kCases[] = {
      {"display message: exactly four fields",
       step("Display Message", [](auto& r) {
         r.DDEApplicationName = "Hello"; r.DDEApplicationTopic = "World"; r.SecondsToWait = 5; r.FocusOnWindow = "Win";
       }),
       R"("Display Message","Hello","World","5","Win","","","","","","")"},
      {"start program keeps an empty folder column",
       step("Start Program", [](auto& r) { r.Command = "xterm"; r.DDEApplicationName = "3"; }),
       R"("Start Program","xterm","","3","0","","","","","","")"},
      {"system: type, user, password, domain, command",
       step("System", [](auto& r) { r.DDEType = "Log on as"; setRunAs(r, "bob", "pw", "LAN"); }),
       // The password scrambled: "p" (0x70) with 65 & 11h = 1 gives "q", "w" with 66 & 11h = 0 stays.
       R"("System","Log on as","bob","!ENCqw","LAN","","","","","","")"},
      {"old name written new", step("Send Keystrokes", [](auto& r) { r.Keystrokes = "x"; }),
       R"("Send Keys","x","","","","","","","","","")"},
      {"no columns", step("Exit Loop"), R"("Exit Loop","","","","","","","","","","")"},
      {"keys with line ends, quote and tab",
       step("Send Keys", [](auto& r) { r.Keystrokes = "a\r\nb\"c\td"; }),
       R"("Send Keys","a<13><10>b<34>c<9>d","","","","","","","","","")"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(lineOf(c.step), c.line);
  }
}

TEST(ScriptExchange, EmptyMiddleColumnDoesNotShiftLaterValues) {
  // As written by hand or by an earlier version: no start folder, then the window mode.
  ScriptingRec s = importLine(R"("Start Program","/usr/bin/xterm","","3","25","1","","","","","")");
  // Column 2 is the command, 3 the folder, 4 the window mode, 5 TimeElapsed. If the empty third
  // column were skipped, "3" would land in Path and "25" in DDEApplicationName.
  EXPECT_EQ(s.Command.clipped(), "/usr/bin/xterm");
  EXPECT_TRUE(s.Path.isBlank());
  EXPECT_EQ(s.DDEApplicationName.clipped(), "3");
  EXPECT_EQ(s.TimeElapsed, 25);
  EXPECT_EQ(s.DDEApplicationTopic.clipped(), "1");
  // This line stops after eight columns, and the missing ones are accepted. Three empty columns in
  // a row stand before "/tmp/t", which must still be taken as column 6.
  ScriptingRec g = importLine(R"("Get Email","pop","","","","/tmp/t","/F","1")");
  EXPECT_TRUE(g.Path.isBlank());
  EXPECT_EQ(g.DDEApplicationTopic.clipped(), "/tmp/t");
  EXPECT_EQ(g.WindowTitleToCheckFor.clipped(), "/F");
  EXPECT_EQ(g.EmailID, 1);
}

TEST(ScriptExchange, EscapesReadBackAndOtherBracketsStay) {
  struct Case { const char* escaped; const char* plain; };
  // One or two digits between the brackets make an escape; zero and three digits stay text.
  // Reading is a single pass that does not look at its own output again: "<60>10>" turns "<60>"
  // into "<" and copies "10>", leaving the text "<10>". In "<5<62>" no ">" follows the 5, so "<5"
  // stays and "<62>" becomes ">".
  const Case kCases[] = {
      {"a<13><10>b", "a\r\nb"}, {"<9>x", "\tx"},      {"<09>", "\t"},      {"say <34>hi<34>", "say \"hi\""},
      {"<ab>", "<ab>"},         {"<0>", "<0>"},       {"<00>", "<00>"},    {"<100>", "<100>"},
      {"a<b", "a<b"},           {"<", "<"},           {"<1", "<1"},        {"<<10>>", "<\n>"},
      {"<60>10>", "<10>"},      {"<5<62>", "<5>"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.escaped);
    EXPECT_EQ(unescapeExchangeValue(c.escaped), c.plain);
  }
}

TEST(ScriptExchange, EscapingRoundTripsAnyValue) {
  // Values that already look like escapes need their "<" escaped, or "<10>" would come back as a
  // line feed.
  const char* kValues[] = {"plain", "a\r\nb", "\x01\x1f", "\"\"", "<10>", "<9", "x<34>y<0>", "{Enter}<", "é\tü",
                           "\xD5<13>" /* a stray lead byte does not swallow the "<" */};
  for (const char* v : kValues) {
    SCOPED_TRACE(v);
    std::string escaped = escapeExchangeValue(v);
    // A raw CR or LF would end the line in the middle of a step, and a lone double quote would end
    // its column.
    EXPECT_EQ(escaped.find_first_of("\"\r\n\t"), std::string::npos);
    EXPECT_EQ(unescapeExchangeValue(escaped), v);
  }
}

TEST(ScriptExchange, ZeroBytesAreDropped) {
  // The length 3 is needed: built from the literal alone, the string would stop at the zero byte
  // and hold just "a".
  EXPECT_EQ(escapeExchangeValue(std::string("a\0b", 3)), "ab");  // "<0>" would read back as text
}

TEST(ScriptExchange, LongValueIsCutBetweenEscapes) {
  // 252 + 4 bytes of "<10>" would pass 255: the cut falls before the escape, not inside it.
  std::string keys = std::string(252, 'x') + "\nyy";
  // The cut ends the value: "yy" goes as well, although 252 + 2 bytes would fit, so what is
  // written is a true beginning of the value and not one with a gap.
  EXPECT_EQ(escapeExchangeValue(keys), std::string(252, 'x'));
  std::string accents = std::string(254, 'x') + "é";  // the two-byte "é" does not fit
  // 254 + 2 is 256, one byte past the limit. Cutting at exactly 255 would leave half a character.
  EXPECT_EQ(escapeExchangeValue(accents), std::string(254, 'x'));
}

TEST(ScriptExchange, StandardEditsOnImport) {
  // field is a plain function pointer; the lambdas below convert to it because they capture
  // nothing.
  struct Case { const char* line; const char* action; std::string (*field)(const ScriptingRec&); const char* want; };
  const auto mode = [](const ScriptingRec& r) { return std::string(r.DDEApplicationName.clipped()); };
  const auto exists = [](const ScriptingRec& r) { return std::string(r.WindowExistance.clipped()); };
  const auto elapsed = [](const ScriptingRec& r) { return std::string(r.IfTimeElapsed.clipped()); };
  // The wait mode is matched in any case, and both "and" and "BOTH" give "Both". The word "or" is
  // not translated to "Either" but stays as written.
  const Case kCases[] = {
      {R"("Wait","5","","and","")", "Wait", mode, "Both"},
      {R"("Wait","5","","BOTH","")", "Wait", mode, "Both"},
      {R"("Wait","5","","either","")", "Wait", mode, "Either"},
      {R"("Wait","5","","or","")", "Wait", mode, "or"},
      {R"("If Window...","window exists","Calc")", "If Window...", exists, "Exists"},
      {R"("If Window...","not there","Calc")", "If Window...", exists, "Does not exist"},
      {R"("If Time Elapsed...","greater","60")", "If Time Elapsed...", elapsed, "Greater than"},
      {R"("If Time Elapsed...","less","60")", "If Time Elapsed...", elapsed, "Less than"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    ScriptingRec s = importLine(c.line);
    EXPECT_EQ(s.Action.clipped(), c.action);
    EXPECT_EQ(c.field(s), c.want);
  }
  // The old name is replaced on import as well as on export, so the step carries the current one
  // whichever way it came.
  ScriptingRec keys = importLine(R"("Send Keystrokes","abc")");
  EXPECT_EQ(keys.Action.clipped(), "Send Keys");
  EXPECT_EQ(keys.Keystrokes.clipped(), "abc");
}

TEST(ScriptExchange, RunAsPasswordIsScrambledInTheFileAndReadEitherWay) {
  // plainPassword gives the same text for either form of the slice, so the checks below do not
  // depend on how import stores it.
  auto password = [](const ScriptingRec& r) { return plainPassword(r.DDECommand.view().substr(64, 64)); };
  for (const char* action : {"Start Program", "System"}) {
    SCOPED_TRACE(action);
    // Kept scrambled (read from a script file) or plain (typed in the step's form).
    ScriptingRec scrambled = step(action, [](auto& r) { r.Command = "x"; setRunAs(r, "bob", "s3cret", "LAN"); });
    // Copied scrambled, then turned plain in place. The ASSERT makes sure that the two variants
    // really differ in form; otherwise the loop could test one form twice and still pass.
    ScriptingRec plain = scrambled;
    QVENCRYPT(std::span<char>(plain.DDECommand.data() + 64, 64));
    ASSERT_EQ(ov::rt::clipView(plain.DDECommand.view().substr(64, 64)), "s3cret");
    // Export has to tell the two forms apart. Taking plain text for scrambled would put the
    // password readable into the line; the reverse would bring back something other than "s3cret".
    for (const ScriptingRec& original : {scrambled, plain}) {
      const std::string line = lineOf(original);
      EXPECT_EQ(line.find("s3cret"), std::string::npos) << line;
      EXPECT_NE(line.find(std::string(kScrambleMark)), std::string::npos) << line;
      const ScriptingRec back = importLine(line);
      EXPECT_EQ(password(back), "s3cret");
      EXPECT_EQ(ov::rt::clipView(back.DDECommand.view().substr(0, 64)), "bob");
      EXPECT_EQ(ov::rt::clipView(back.DDECommand.view().substr(128, 64)), "LAN");
    }
    EXPECT_EQ(ov::rt::clipView(plain.DDECommand.view().substr(64, 64)), "s3cret");  // the step itself is unchanged

    // A file written before, with the password in clear, still reads.
    const ScriptingRec old = importLine(std::string_view(action) == "System"
                                            ? R"("System","Reboot","bob","s3cret","LAN","")"
                                            : R"("Start Program","x","","","0","","bob","s3cret","LAN")");
    EXPECT_EQ(password(old), "s3cret");
  }
}

TEST(ScriptExchange, TransferAndMailPasswordsAreScrambledInTheFileAndPlainInTheStep) {
  struct Case {
    const char* name;
    ScriptingRec step;
    std::function<std::string(const ScriptingRec&)> password;
    const char* oldLine;  // written before, with the password in clear
  };
  const Case kCases[] = {
      {"FTP upload",
       step("File Actions", [](auto& r) {
         r.DDEType = "FTP Upload"; r.Command = "/a.txt"; r.Path = "/in/a.txt"; r.DDEApplicationName = "ftp.example.org";
         // An FTP step packs two values into the topic: the user from byte 0 and the password from
         // byte 128. Filling the field with 255 blanks first makes both offsets exist, and each
         // replace keeps the length.
         std::string topic(255, ' ');
         topic.replace(0, 3, "bob");
         topic.replace(128, 6, "s3cret");
         r.DDEApplicationTopic = topic;
       }),
       [](const ScriptingRec& r) { return std::string(ov::rt::clipView(r.DDEApplicationTopic.view().substr(128))); },
       nullptr},
      {"Get Email",
       step("Get Email", [](auto& r) { r.Command = "pop.example.org"; r.Path = "bob"; r.DDECommand = "s3cret"; }),
       [](const ScriptingRec& r) { return r.DDECommand.str(); },
       R"("Get Email","pop.example.org","bob","s3cret","","","","0")"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string line = lineOf(c.step);
    EXPECT_EQ(line.find("s3cret"), std::string::npos) << line;
    EXPECT_NE(line.find(std::string(kScrambleMark)), std::string::npos) << line;
    const ScriptingRec back = importLine(line);
    EXPECT_EQ(c.password(back), "s3cret");
    // The whole step is compared, password included, so import must take the scrambling off again.
    // A run-as password, by contrast, comes back in the scrambled form that setRunAs builds.
    expectSameStep(back, c.step);
    // The FTP row has no such line, and a string_view must not be made from its null pointer.
    if (c.oldLine) { EXPECT_EQ(c.password(importLine(c.oldLine)), "s3cret"); }
  }
}

TEST(ScriptExchange, UnknownActionKeepsOnlyItsName) {
  ScriptingRec odd = step("Frobnicate", [](auto& r) { r.Command = "x"; });
  // EXP keeps its content between calls. The stale Field3 shows that export blanks the record
  // first; otherwise a column of an earlier step would travel under this action's name.
  EXP = ExportRec();
  EXP.Field3 = "stale";
  EXPECT_EQ(EXPORTSCRIPTRECORD(odd), 0);
  EXPECT_EQ(EXP.Type.clipped(), "Frobnicate");
  EXPECT_TRUE(EXP.Field1.isBlank());
  EXPECT_TRUE(EXP.Field3.isBlank());

  // Importing an unknown action takes over its name and returns 0. It neither reads "ignored" into
  // the step nor blanks what was there, so "kept" and ID 9 remain.
  ScriptingRec target = step("", [](auto& r) { r.Command = "kept"; r.ID = 9; });
  EXP = ExportRec();
  EXP.Type = "Frobnicate";
  EXP.Field1 = "ignored";
  EXPECT_EQ(IMPORTSCRIPTRECORD(target), 0);
  EXPECT_EQ(target.Action.clipped(), "Frobnicate");
  EXPECT_EQ(target.Command.clipped(), "kept");
  EXPECT_EQ(target.ID, 9);
}

TEST(ScriptExchange, ImportKeepsFieldsOutsideTheTable) {
  // Path and Keystrokes are filled beforehand because a Comment line has no column for them.
  // Import overwrites Command and leaves the rest, so a step can be imported over an existing one
  // without losing its ID or Sequence.
  ScriptingRec target = step("", [](auto& r) { r.ID = 4; r.Sequence = 2; r.Keystrokes = "kept"; r.Path = "old"; });
  EXP = ExportRec();
  EXP.Type = "Comment";
  EXP.Field1 = "new";
  EXPECT_EQ(IMPORTSCRIPTRECORD(target), 1);
  EXPECT_EQ(target.Command.clipped(), "new");
  EXPECT_EQ(target.Keystrokes.clipped(), "kept");
  EXPECT_EQ(target.Path.clipped(), "old");
  EXPECT_EQ(target.ID, 4);
  EXPECT_EQ(target.Sequence, 2);
}

TEST(ScriptExchange, NumbersFromText) {
  // Blanks around a number are accepted and a fraction is dropped, but text after the digits makes
  // the whole value 0, not 12. 99999999999 is beyond the int32_t maximum of 2147483647 and gives 0
  // as well, not the largest value.
  const std::pair<const char*, int32_t> kCases[] = {{"12", 12}, {"-5", -5}, {" 7 ", 7}, {"abc", 0}, {"", 0},
                                                    {"12abc", 0}, {"2.9", 2}, {"99999999999", 0}};
  for (auto [text, want] : kCases) {
    SCOPED_TRACE(text);
    ScriptingRec s = importLine(std::string(R"("Send Email",")") + text + "\"");
    EXPECT_EQ(s.EmailID, want);
  }
}

TEST(ExchangeLine, ParsesQuotedAndBareColumns) {
  ExportRec rec;
  // Inside quotes a doubled quote stands for one. Nothing between two commas is still a column, so
  // "x" is the fifth and lands in Field4.
  ASSERT_TRUE(parseExchangeLine(R"("Comment","say ""hi""",bare,,"x")", rec));
  EXPECT_EQ(rec.Type.clipped(), "Comment");
  EXPECT_EQ(rec.Field1.clipped(), "say \"hi\"");
  EXPECT_EQ(rec.Field2.clipped(), "bare");
  EXPECT_TRUE(rec.Field3.isBlank());
  EXPECT_EQ(rec.Field4.clipped(), "x");
  EXPECT_TRUE(rec.Field10.isBlank());
  // A value holding a double quote is written so that it reads back.
  EXPECT_TRUE(parseExchangeLine(formatExchangeLine(rec), rec));
  EXPECT_EQ(rec.Field1.clipped(), "say \"hi\"");
}

TEST(ExchangeLine, MalformedLinesAreRefusedWithTheReason) {
  struct Case { std::string line; const char* reason; };
  // Columns are counted from 1, the action being the first. The size rows go one past each limit:
  // 12 columns for 11, 256 bytes for 255, 61 for the action's 60.
  const Case kCases[] = {
      {R"("Comment","open)", "column 2: the double quote is not closed"},
      {R"("Comment","a"b)", "column 2: text after the closing double quote"},
      {R"(a,b,c,d,e,f,g,h,i,j,k,l)", "12 columns, at most 11"},
      {"\"Comment\",\"" + std::string(256, 'x') + "\"", "column 2 holds 256 bytes, at most 255"},
      {"\"" + std::string(61, 'T') + "\"", "column 1 holds 61 bytes, at most 60"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    ExportRec rec;
    // A refused line must leave the caller's record as it was, even when the fault lies in a
    // column after a good first one.
    rec.Type = "untouched";
    std::string problem;
    EXPECT_FALSE(parseExchangeLine(c.line, rec, &problem));
    EXPECT_EQ(problem, c.reason);
    EXPECT_EQ(rec.Type.clipped(), "untouched");
  }
}

TEST(ExchangeFile, WritesCrLfLinesAndReadsThemBack) {
  TempDir dir;
  std::string path = dir.file("script.ovs");
  // Export skips a step without a column table and still reports success, so three steps give two
  // lines. The line end inside the keys is escaped, which keeps that step on one line.
  std::vector<ScriptingRec> steps = {
      step("Send Keys", [](auto& r) { r.Keystrokes = "a\r\n"; }),
      step("Frobnicate"),  // no column table: not written
      step("Wait", [](auto& r) { r.SecondsToWait = 3; }),
  };
  ASSERT_EQ(exportScriptFile(path, steps), ov::rt::Err::None);
  EXPECT_EQ(readBytes(path),
            "\"Send Keys\",\"a<13><10>\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\"\r\n"
            "\"Wait\",\"3\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\"\r\n");
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);  // may hold run-as passwords

  std::vector<ImportedStep> back;
  ASSERT_EQ(importScriptFile(path, back), ov::rt::Err::None);
  ASSERT_EQ(back.size(), 2u);
  EXPECT_TRUE(back[0].known);
  EXPECT_EQ(back[0].step.Keystrokes.clipped(), "a\r\n");
  EXPECT_EQ(back[1].step.SecondsToWait, 3);
  EXPECT_EQ(fs::directory_iterator(dir.path)->path().filename(), "script.ovs");  // no temporary left
}

TEST(ExchangeFile, ReadsLfLinesByteOrderMarkAndBlankLines) {
  TempDir dir;
  std::string path = dir.file("mail.csv");
  // The three bytes in front are the UTF-8 byte order mark; left in place they would stand before
  // the opening quote and spoil the first column. The empty line and the one of three blanks give
  // no record, so two are expected. "Ann" is no action name: this reader takes the first column as
  // it is.
  writeBytes(path, "\xEF\xBB\xBF\"Ann\",\"ann@x.org\",\"Hi\"\n\n   \n\"Bob\",\"bob@x.org\",\"Yo\",\"body\",\"/tmp/a\"\n");
  std::vector<ExportRec> records;
  ASSERT_EQ(readExchangeFile(path, records), ov::rt::Err::None);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].Type.clipped(), "Ann");
  EXPECT_EQ(records[0].Field2.clipped(), "Hi");
  EXPECT_TRUE(records[0].Field3.isBlank());
  EXPECT_EQ(records[1].Field4.clipped(), "/tmp/a");
}

// A script file's value that a step would keep cut (a run-as user, password or domain past 64
// bytes, a DDE item past 80) refuses the file at its line: nothing is imported. At the room it is
// imported whole.
TEST(ExchangeFile, ValuesPastAStepsFieldRefuseTheFile) {
  std::string cyrillic;
  for (int i = 0; i < 33; ++i) cyrillic += "Ж";  // 66 bytes
  struct Case {
    const char* name;
    std::string line;
    std::string problem;  // after "line 2: "; empty when it imports
  };
  const std::string at64(64, 'u'), at65(65, 'u'), pw80(80, 'p');
  // These lengths fit the exchange columns; it is the step's fields that are smaller. In the last
  // row "Start Program" and 14 blanks are exactly 27 bytes, so a name cut to its room would pass
  // for a real Start Program step. It is refused instead.
  const Case kCases[] = {
      {"run-as values of 64", "\"Start Program\",\"prog\",\"\",\"00001\",\"0\",\"\",\"" + at64 + "\",\"" + at64 +
           "\",\"" + at64 + "\"", ""},
      {"run-as user of 65", "\"Start Program\",\"prog\",\"\",\"00001\",\"0\",\"\",\"" + at65 + "\"",
       "column 7 (the step's run-as user) has 65 characters; a Start Program step keeps 64"},
      {"run-as password of 80", "\"System\",\"Reboot\",\"me\",\"" + pw80 + "\"",
       "column 4 (the step's run-as password) has 80 characters; a System step keeps 64"},
      {"run-as domain of 33 Cyrillic letters", "\"System\",\"Reboot\",\"me\",\"pw\",\"" + cyrillic + "\"",
       "column 5 (the step's run-as domain) has 66 characters; a System step keeps 64 (a letter beyond A to Z "
       "counts as two or more)"},
      {"DDE item of 81", "\"DDE\",\"Execute\",\"app\",\"topic\",\"" + std::string(81, 'i') + "\"",
       "column 5 (the step's DDELinkItem) has 81 characters; a DDE step keeps 80"},
      {"action name past 27", "\"Start Program              and more\",\"prog\"",
       "the action \"Start Program              and more\" has 35 characters; an action name holds 27"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = dir.file("script.ovs");
    writeBytes(path, "\"Comment\",\"first\"\r\n" + c.line + "\r\n");
    std::vector<ImportedStep> steps;
    std::string problem;
    if (c.problem.empty()) {
      ASSERT_EQ(importScriptFile(path, steps, &problem), ov::rt::Err::None) << problem;
      ASSERT_EQ(steps.size(), 2u);
      // Taken at full length, because the slices are found by position. The three values fill
      // theirs to the last byte, so a limit one byte too low would show here.
      const std::string command(steps[1].step.DDECommand.view());
      EXPECT_EQ(command.substr(0, 64), at64);
      EXPECT_EQ(plainPassword(command.substr(64, 64)), at64);
      EXPECT_EQ(command.substr(128, 64), at64);
      continue;
    }
    EXPECT_EQ(importScriptFile(path, steps, &problem), ov::rt::Err::FileSystem);
    EXPECT_TRUE(steps.empty());
    EXPECT_EQ(problem, path + " line 2: " + c.problem);
  }
}

TEST(ExchangeFile, MalformedFileImportsNothing) {
  TempDir dir;
  std::string path = dir.file("bad.ovs");
  writeBytes(path, "\"Comment\",\"one\"\r\n\"Comment\",\"two\"\r\n\"Comment\",\"three\r\n\"Comment\",\"four\"\r\n");
  // Starts with one step so that an empty vector afterwards shows that import cleared it.
  std::vector<ImportedStep> steps = {ImportedStep()};
  std::string problem;
  EXPECT_EQ(importScriptFile(path, steps, &problem), ov::rt::Err::FileSystem);
  EXPECT_TRUE(steps.empty());
  EXPECT_EQ(problem, path + " line 3: column 2: the double quote is not closed");
  // The failure is also kept in the runtime's error state, with the same text as problem, path and
  // line included.
  EXPECT_EQ(ov::rt::ERRORCODE(), static_cast<int>(ov::rt::Err::FileSystem));
  EXPECT_EQ(ov::rt::FILEERROR(), problem);
}

// What one file may take is bounded: a line, the number of lines and the whole file are refused
// beyond their limits with the line where reading stopped, and nothing is read.
TEST(ExchangeFile, HostileSizesAreRefusedBeforeTheyTakeTheirMemory) {
  TempDir dir;
  std::string lines;
  // 20000 lines of 14 bytes are 280000 bytes, far below the file limit, so it is the line count
  // that stops the reading.
  for (size_t i = 0; i < kExchangeLinesMax; ++i) lines += "\"Comment\",\"x\"\n";
  struct Case {
    const char* name;
    std::string text;
    std::string problem;
  };
  const Case kCases[] = {
      {"a line beyond the limit", "\"Comment\",\"a\"\n\"Comment\",\"" + std::string(kExchangeLineMax, 'b') + "\"\n",
       "line 2: more than 16384 bytes"},
      {"a last line without its end", "\"Comment\",\"a\"\n" + std::string(kExchangeLineMax + 1, 'b'),
       "line 2: more than 16384 bytes"},
      {"one line too many", lines + "\n\"Comment\",\"y\"\n", "line 20002: more than 20000 lines"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file("big.ovs");
    writeBytes(path, c.text);
    std::vector<ExportRec> records(1);
    std::string problem;
    EXPECT_EQ(readExchangeFile(path, records, &problem), ov::rt::Err::FileSystem);
    EXPECT_TRUE(records.empty());
    EXPECT_EQ(problem, path + " " + c.problem);
  }
  // Exactly at the limits is fine.
  const std::string path = dir.file("full.ovs");
  writeBytes(path, lines + "\r\n");
  std::vector<ExportRec> records;
  EXPECT_EQ(readExchangeFile(path, records), ov::rt::Err::None);
  EXPECT_EQ(records.size(), kExchangeLinesMax);
  // A file beyond the byte limit is refused by its size, unread (sparse: no disk taken).
  const std::string huge = dir.file("huge.ovs");
  writeBytes(huge, "\"Comment\",\"x\"\n");
  std::filesystem::resize_file(huge, kExchangeFileMax + 1);
  std::string problem;
  // The message names no line because nothing was read. records still holds the 20000 of the file
  // before, so the check for empty shows that a refusal clears it.
  EXPECT_EQ(readExchangeFile(huge, records, &problem), ov::rt::Err::FileSystem);
  EXPECT_EQ(problem, huge + " holds 67108865 bytes, at most 67108864");
  EXPECT_TRUE(records.empty());
}

TEST(ExchangeFile, MissingFileOrFolder) {
  TempDir dir;
  std::vector<ExportRec> records;
  EXPECT_EQ(readExchangeFile(dir.file("none.ovs"), records), ov::rt::Err::NoFile);
  // A missing folder is not created on the way; the write reports NoFile just as the read of a
  // missing file does.
  EXPECT_EQ(writeExchangeFile(dir.file("no/such/x.ovs"), {}), ov::rt::Err::NoFile);
}

// A script exported onto a symbolic link replaces the file the link leads to (its mode kept) and
// the link stays; onto a named pipe it is refused, and the pipe stays.
TEST(ExchangeFile, ALinkIsWrittenThroughAndAPipeIsRefused) {
  TempDir dir;
  const std::string real = dir.file("real.ovs"), link = dir.file("link.ovs"), pipe = dir.file("pipe.ovs");
  writeBytes(real, "old\r\n");
  // 0640 differs from the 0600 of a newly made script file, so the check below can tell a kept
  // mode from a fresh one.
  ASSERT_EQ(::chmod(real.c_str(), 0640), 0);
  ASSERT_EQ(::symlink(real.c_str(), link.c_str()), 0);
  ASSERT_EQ(exportScriptFile(link, std::vector<ScriptingRec>{step("Exit Loop")}), ov::rt::Err::None);
  struct stat st;
  // lstat looks at the link itself, while the stat below follows it. Had the export put its new
  // file in the link's place, this would find a regular file.
  ASSERT_EQ(::lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(::stat(real.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(readBytes(real), "\"Exit Loop\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\"\r\n");
  // A blocking open of a pipe for writing waits for a reader, and there is none here, so the
  // export must see what the path is before it opens it that way.
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  EXPECT_EQ(exportScriptFile(pipe, std::vector<ScriptingRec>{step("Exit Loop")}), ov::rt::Err::NoAccess);
  ASSERT_EQ(::lstat(pipe.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST(ExchangeFile, ReplacingKeepsTheFilesMode) {
  TempDir dir;
  std::string path = dir.file("shared.ovs");
  writeBytes(path, "old\r\n");
  // Wider than the 0600 of a new script file: replacing must neither narrow the mode nor reset it.
  ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
  ASSERT_EQ(exportScriptFile(path, std::vector<ScriptingRec>{step("Exit Loop")}), ov::rt::Err::None);
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  EXPECT_EQ(readBytes(path), "\"Exit Loop\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\"\r\n");
}
