/*
 * Checks the text form of a script in both directions, first on records in memory and then on the
 * stored file. ScriptItemLine and ScriptItemsText turn records into lines; ParseScriptLine and
 * ParseScriptText turn lines back, with the line number becoming the record's sequence.
 * everyAction supplies the records for the full round trip, while the tests after it pin down
 * exact spellings, defaults and refusals. The last tests use TextToScript and ScriptToText on a
 * data folder, where a text must replace a task's steps completely or leave them as they were.
 */
#include "editors/script_text.h"

#include <gtest/gtest.h>

#include <cstring>

#include "datalib/files.h"
#include "editors/tests/records.h"
#include "scheduler/tests/data_fixture.h"

namespace ov::editors {
namespace {

using files::ScriptingRec;
using fixtures::item;

// Fills up to n characters with blanks and cuts anything longer. Several fields hold more than one
// value at fixed places, and this puts the next value at the right offset.
std::string padded(std::string s, size_t n) {
  s.resize(n, ' ');
  return s;
}

// Every field but the owner and sequence, by name, for field-by-field comparison.
void expectSameFields(const ScriptingRec& a, const ScriptingRec& b, const std::string& where) {
// The macro prints the field's name with the failure, which a loop over values could not do. A
// field added to the record has to be added here too, or its loss in the text goes unseen.
#define OV_SAME(f) EXPECT_EQ(a.f, b.f) << where << ": " #f
  OV_SAME(Action.view()); OV_SAME(Keystrokes.view()); OV_SAME(SecondsToWait); OV_SAME(WaitForWindow.view());
  OV_SAME(FocusOnWindow.view()); OV_SAME(WindowExistance.view()); OV_SAME(WindowTitleToCheckFor.view());
  OV_SAME(IfTimeElapsed.view()); OV_SAME(TimeElapsed); OV_SAME(EmailID); OV_SAME(Command.view());
  OV_SAME(Path.view()); OV_SAME(DDEType.view()); OV_SAME(DDEApplicationName.view());
  OV_SAME(DDEApplicationTopic.view()); OV_SAME(DDECommand.view());
#undef OV_SAME
}

// One item of every action the text form knows, with values that need quoting and escapes.
std::vector<ScriptingRec> everyAction() {
  std::vector<ScriptingRec> v;
  ScriptingRec r = item("Display Message");
  // Every awkward character at once: a line break, quotes, a comma, an opening bracket without its
  // partner, and a literal <13> that must not come back as a control character.
  r.DDEApplicationName = "Line one\r\nsays \"hi\", <13> stays, a [b c";
  r.DDEApplicationTopic = "  Title with leading blanks";
  r.FocusOnWindow = "OK|Cancel";
  r.SecondsToWait = 1;
  v.push_back(r);
  v.push_back(item("Exit Script"));
  r = item("Close Program"); r.Command = "/usr/bin/gedit"; r.Path = "Untitled, 1"; v.push_back(r);
  r = item("Start Program");
  r.Command = "/opt/My Tools/run.sh";
  r.Path = "/home/anne";
  // One option per place: 1 wait, 3 priority, H window mode, 1 translate, 1 run as another user.
  // The seconds in TimeElapsed and the names in DDECommand go with the first and the last of them.
  r.DDEApplicationName = "13H11";
  r.TimeElapsed = 30;
  r.DDEApplicationTopic = "Print";
  // Three values of 64 characters each: the user at 0, the password at 64 and a third value at
  // 128. The blank and the quote inside the password have to survive as well.
  r.DDECommand = padded("anne smith", 64) + padded("pa ss\"word", 64) + padded("HOME", 64);
  v.push_back(r);
  // Leading blanks are keys to be pressed here, so they may not be trimmed.
  r = item("Send Keys"); r.Keystrokes = "  [Ctrl-a]hello, \"world\" /x"; v.push_back(r);
  r = item("DDE (Dynamic Data Exchange)"); r.DDEApplicationName = "app"; r.DDEApplicationTopic = "topic";
  r.DDECommand = "[cmd one]"; v.push_back(r);
  r = item("Set Focus"); r.FocusOnWindow = "*Editor"; r.WaitForWindow = "doc.txt"; v.push_back(r);
  r = item("System"); r.DDEType = "Logon as";
  r.DDECommand = padded("anne", 64) + padded("Jx[=-M", 64) + padded("dom", 64); v.push_back(r);
  r = item("System"); r.DDEType = "Desktop"; r.Command = "desktop 2"; v.push_back(r);
  r = item("System"); r.DDEType = "Stop Service"; r.Command = "cups"; v.push_back(r);
  // Values the form keeps for another kind than the one chosen travel too.
  r = item("System"); r.DDEType = "Desktop"; r.Command = "2";
  r.DDECommand = padded("bob", 64) + padded("pw", 64) + padded("", 64); v.push_back(r);
  r = item("System"); r.DDEType = "Reboot"; r.Command = "left over"; v.push_back(r);
  // Translate is on and wait is off, the other places at their defaults. TimeElapsed is left
  // alone, since without a wait the text has no place for it.
  r = item("Start Program"); r.Command = "edit [FILENAME]"; r.DDEApplicationName = "02110"; v.push_back(r);
  r = item("Start Loop"); r.DDEType = "While"; r.Command = "[COUNT]"; r.WindowTitleToCheckFor = "<";
  r.WaitForWindow = "10"; v.push_back(r);
  r = item("Start Loop"); r.DDEType = "Files"; r.Command = "/tmp/*.txt"; v.push_back(r);
  r = item("Start Loop"); r.DDEType = "Count"; r.SecondsToWait = 7; v.push_back(r);
  r = item("Start Loop"); r.DDEType = "Forever"; v.push_back(r);
  v.push_back(item("Exit Loop"));
  v.push_back(item("...End Loop"));
  r = item("If File Exists..."); r.WindowExistance = "Does not exist"; r.Command = "/tmp/a b"; v.push_back(r);
  r = item("If File Exists..."); r.WindowExistance = "Exists"; r.Command = "a.txt"; v.push_back(r);
  r = item("File Actions"); r.DDEType = "Copy"; r.Command = "/a/*.txt"; r.Path = "/b"; r.DDEApplicationName = "/D";
  r.DDEApplicationTopic = "/S"; v.push_back(r);
  r = item("File Actions"); r.DDEType = "Delete"; r.Command = "/a/x.txt"; v.push_back(r);
  r = item("File Actions"); r.DDEType = "FTP Upload"; r.Command = "a.txt"; r.Path = "/up"; r.DDEApplicationName = "host";
  // Here the user takes 128 characters and not 64, with the password right behind. Its comma would
  // end a token if it were written bare.
  r.DDEApplicationTopic = padded("ftp user", 128) + "pass,word"; v.push_back(r);
  r = item("File Actions"); r.DDEType = "HTTP Download"; r.Command = "http://x/y"; r.Path = "/tmp/y";
  r.DDEApplicationName = "z"; v.push_back(r);
  r = item("File Actions"); r.DDEType = "Make Directory"; r.Command = "/tmp/new dir"; r.Path = "x"; v.push_back(r);
  r = item("Send Email"); r.EmailID = 42; v.push_back(r);
  // For this action the password is the whole of DDECommand, without slots for other values.
  r = item("Get Email"); r.Command = "pop.example.org"; r.Path = "anne"; r.DDECommand = "se cret";
  r.DDEApplicationName = "/tmp/att"; r.DDEApplicationTopic = "/tmp/msg"; r.WindowTitleToCheckFor = "-v";
  r.EmailID = 1; v.push_back(r);
  r = item("Set Value"); r.DDEType = "Set value"; r.Path = "name"; r.Command = "a value"; v.push_back(r);
  r = item("Set Value"); r.DDEType = "Set reserved value"; r.Path = "CLIPBOARD"; r.Command = "x"; v.push_back(r);
  r = item("Set Value"); r.DDEType = "Set value from INI"; r.Path = "v"; r.Command = "key";
  r.DDEApplicationName = "/etc/a.ini"; r.DDEApplicationTopic = "Main"; v.push_back(r);
  r = item("Set Value"); r.DDEType = "Set INI from value"; r.Path = "v"; r.Command = "key";
  r.DDEApplicationName = "a.ini"; r.DDEApplicationTopic = "Sec"; v.push_back(r);
  r = item("If Value..."); r.Command = "[FOCUS]"; r.WindowTitleToCheckFor = "<>"; r.WaitForWindow = "Editor 2"; v.push_back(r);
  r = item("Start Script"); r.Command = "/s/a.ovs"; r.Path = "Jump to (Execute and skip)"; v.push_back(r);
  r = item("Wait"); r.SecondsToWait = 10; v.push_back(r);
  r = item("Wait"); r.WaitForWindow = "Editor"; r.FocusOnWindow = "doc"; v.push_back(r);
  // Seconds together with a title need the combination spelled out in this list. Left blank, the
  // line would read WAIT 10 Editor, and reading that sets "Both", so the field would not match.
  r = item("Wait"); r.DDEApplicationName = "Either"; r.SecondsToWait = 5; r.WaitForWindow = "Ed itor"; v.push_back(r);
  r = item("If Window..."); r.WindowExistance = "Exists"; r.WindowTitleToCheckFor = "*Edit*"; r.FocusOnWindow = "x";
  v.push_back(r);
  r = item("If Window..."); r.WindowExistance = "Does not exist"; r.WindowTitleToCheckFor = "Ed"; v.push_back(r);
  r = item("If Time Elapsed..."); r.IfTimeElapsed = "Greater than"; r.TimeElapsed = 90; v.push_back(r);
  r = item("If Time Elapsed..."); r.IfTimeElapsed = "Less than"; r.TimeElapsed = 5; v.push_back(r);
  v.push_back(item("...End If"));
  r = item("Comment"); r.Command = "a comment, with \"quotes\""; v.push_back(r);
  return v;
}

TEST(ScriptText, EveryActionRoundTripsFieldByField) {
  const std::vector<ScriptingRec> items = everyAction();
  const std::string text = ScriptItemsText(items);
  std::vector<ScriptingRec> back;
  ScriptTextProblem problem;
  // The owner, 7, is not part of the text: it is handed in and given to each record. On failure
  // the message and the text are printed, as the line alone would say little.
  ASSERT_TRUE(ParseScriptText(text, 7, back, &problem)) << problem.message << "\n" << text;
  ASSERT_EQ(back.size(), items.size()) << text;
  for (size_t i = 0; i < items.size(); ++i) {
    expectSameFields(items[i], back[i], std::to_string(i + 1) + " " + items[i].Action.str());
    // expectSameFields leaves out the owner and the sequence, so they are checked here. Each item
    // takes one line and there are no blank ones, so item i gets sequence i + 1.
    EXPECT_EQ(back[i].ID, 7);
    EXPECT_EQ(back[i].Sequence, static_cast<int32_t>(i + 1));
  }
  // Writing what was read gives the same text again.
  EXPECT_EQ(ScriptItemsText(back), text);
  // Passwords do not appear in the text as typed.
  EXPECT_EQ(text.find("se cret"), std::string::npos);
  // Just the part before the quote is searched for: a quote is written as <34>, so looking for the
  // whole password would find nothing even if it stood there in the open.
  EXPECT_EQ(text.find("pa ss"), std::string::npos);
  EXPECT_EQ(text.find("pass,word"), std::string::npos);
  EXPECT_NE(text.find("!ENC"), std::string::npos);
}

// Exact spellings, which the round trip cannot check: a writer and a reader that agreed on a wrong
// form would pass it.
TEST(ScriptText, WrittenLines) {
  struct Case {
    ScriptingRec rec;
    const char* line;
  };
  std::vector<Case> cases;
  ScriptingRec r = item("Display Message");
  r.DDEApplicationName = "Hello";
  cases.push_back({r, "DISPLAY Hello"});  // trailing empty title and button text left out
  r = item("Close Program"); r.Command = "C:\\Program Files\\x.exe"; cases.push_back({r, "CLOSE \"C:\\Program Files\\x.exe\""});
  r = item("Comment"); r.Command = "say \"hi\""; cases.push_back({r, "COMMENT \"say <34>hi<34>\""});
  // The < itself is written as a code, so the reader cannot take the user's <13> for a line break.
  // The > needs no code, since it means nothing on its own.
  r = item("Comment"); r.Command = "a<13>b"; cases.push_back({r, "COMMENT a<60>13>b"});
  // Blank places count as not set, so just the wait and translate appear. The empty folder is
  // written as "" to hold its position, because options follow it.
  r = item("Start Program"); r.Command = "prog"; r.DDEApplicationName = "1  1"; r.TimeElapsed = 30;
  cases.push_back({r, "START prog \"\" WAIT=30 /TRANSLATE"});
  // 02100 is what START reads when no option is given, so nothing is written for it.
  r = item("Start Program"); r.Command = "prog"; r.Path = "dir"; r.DDEApplicationName = "02100";
  cases.push_back({r, "START prog dir"});
  r = item("Set Value"); r.DDEType = "Set value"; r.Path = "x"; r.Command = "a,b"; cases.push_back({r, "SET x \"a,b\""});
  r = item("Exit Script"); cases.push_back({r, "EXIT"});
  r = item("Wait"); r.SecondsToWait = 10; r.WaitForWindow = "Editor"; cases.push_back({r, "WAIT 10 Editor"});
  for (const Case& c : cases) EXPECT_EQ(ScriptItemLine(c.rec), c.line);
  // An action the text form does not know gives an empty line and no error.
  EXPECT_EQ(ScriptItemLine(item("Unheard Of")), "");
}

// Each open block adds three blanks, and a closing line is already written at the level of its
// opening one. With a loop, IF and IFFILE open, EXIT stands at 9 and the first END goes back to 6.
TEST(ScriptText, NestedBlocksAreIndentedUpTo24Blanks) {
  std::vector<ScriptingRec> items;
  ScriptingRec loop = item("Start Loop");
  loop.DDEType = "Forever";
  items.push_back(loop);
  ScriptingRec iff = item("If Value...");
  iff.Command = "A";
  iff.WindowTitleToCheckFor = "=";
  iff.WaitForWindow = "1";
  items.push_back(iff);
  ScriptingRec file = item("If File Exists...");
  file.WindowExistance = "Exists";
  file.Command = "x";
  items.push_back(file);
  items.push_back(item("Exit Script"));
  items.push_back(item("...End If"));
  items.push_back(item("...End If"));
  items.push_back(item("...End Loop"));
  items.push_back(item("...End If"));  // one closing line too many stays at 0
  EXPECT_EQ(ScriptItemsText(items),
            "LOOP Forever\r\n   IF A = 1\r\n      IFFILE x\r\n         EXIT\r\n      END\r\n   END\r\nENDLOOP\r\nEND\r\n");

  // Ten open loops would ask for 30 blanks. The line break in the searched text pins the count to
  // exactly 24, and the second search makes sure no line goes beyond it.
  std::vector<ScriptingRec> deep(10, loop);
  deep.push_back(item("Exit Script"));
  const std::string text = ScriptItemsText(deep);
  EXPECT_NE(text.find("\r\n" + std::string(24, ' ') + "EXIT\r\n"), std::string::npos);
  EXPECT_EQ(text.find(std::string(25, ' ')), std::string::npos);
}

// One record is used for all lines on purpose. Each parse must reset it, or values of the line
// before would show up: WAIT Editor has to give 0 seconds although WAIT 10 was read just before.
TEST(ScriptText, ReadLines) {
  ScriptingRec r;
  std::string why;
  ASSERT_TRUE(ParseScriptLine("START \"/opt/a b/x\" /tmp WAIT=30 /TRANSLATE", r, &why)) << why;
  EXPECT_EQ(r.Command.str(), "/opt/a b/x");
  EXPECT_EQ(r.Path.str(), "/tmp");
  EXPECT_EQ(r.TimeElapsed, 30);
  EXPECT_EQ(r.DDEApplicationName.str(), "12110") << "every option at its place, those left out their default";
  // The folder typed bare comes back in quotes, and options at their defaults are left out, so a
  // written line may differ from the typed one and still mean the same.
  EXPECT_EQ(ScriptItemLine(r), "START \"/opt/a b/x\" \"/tmp\" WAIT=30 /TRANSLATE");
  ASSERT_TRUE(ParseScriptLine("START prog /TRANSLATE", r, &why)) << why;
  EXPECT_EQ(r.DDEApplicationName.str(), "02110") << "as the item form stores translate without a wait";
  ASSERT_TRUE(ParseScriptLine("START prog dir MODE=H PRIORITY=3 /AS USER=anne", r, &why)) << why;
  // By place: 0 no wait, 3 from PRIORITY=3, H from MODE=H, 0 no translate, 1 from /AS. The order
  // in which the options are typed does not matter to their places.
  EXPECT_EQ(r.DDEApplicationName.str(), "03H01");

  // A folder that merely contains an option's letters sets nothing.
  ASSERT_TRUE(ParseScriptLine("START prog /ASSETS", r, &why)) << why;
  EXPECT_EQ(r.Path.str(), "/ASSETS");
  EXPECT_EQ(r.DDEApplicationName.str(), "02100");

  // SYSTEM: a desktop or a service named after the kind, typed in any case; lines written before
  // the name had a place read as they did.
  struct SystemCase {
    const char* line;
    const char* kind;
    const char* name;
    const char* user;
  };
  // The kind is matched in any case but stored in one spelling, so "stop service" becomes "Stop
  // Service". What follows is the name for a desktop or service; for Logon as it is the user,
  // which goes into DDECommand and leaves Command blank.
  const SystemCase systemCases[] = {
      {"SYSTEM Desktop \"desktop 2\"", "Desktop", "desktop 2", ""},
      {"SYSTEM desktop 3", "Desktop", "3", ""},
      {"SYSTEM \"stop service\" cups", "Stop Service", "cups", ""},
      {"SYSTEM \"Start Service\" cups-browsed", "Start Service", "cups-browsed", ""},
      {"SYSTEM Desktop", "Desktop", "", ""},
      {"SYSTEM \"Logon as\" anne \"\" HOME", "Logon as", "", "anne"},
      {"SYSTEM REBOOT", "Reboot", "", ""},
      {"SYSTEM Hibernate", "Hibernate", "", ""},
  };
  for (const SystemCase& c : systemCases) {
    ASSERT_TRUE(ParseScriptLine(c.line, r, &why)) << c.line << ": " << why;
    EXPECT_EQ(r.DDEType.str(), c.kind) << c.line;
    EXPECT_EQ(r.Command.str(), c.name) << c.line;
    // The user is the first of the 64-character slots, so the slot is cut out and its trailing
    // blanks are dropped before comparing.
    EXPECT_EQ(std::string(rt::clipView(r.DDECommand.view().substr(0, 64))), c.user) << c.line;
  }
  // The start of a word is enough for ACTION=, and the full word is stored. An option standing
  // where the folder would be is not taken for one, so Path stays blank.
  ASSERT_TRUE(ParseScriptLine("START prog ACTION=pr", r, &why)) << why;
  EXPECT_EQ(r.DDEApplicationTopic.str(), "Print");
  EXPECT_TRUE(r.Path.isBlank());

  // A number is taken as seconds and anything else as a window title. With both present the
  // combination is Both, unless a word such as Or comes first.
  ASSERT_TRUE(ParseScriptLine("WAIT 10", r, &why));
  EXPECT_EQ(r.SecondsToWait, 10);
  EXPECT_TRUE(r.WaitForWindow.isBlank());
  ASSERT_TRUE(ParseScriptLine("WAIT Editor", r, &why));
  EXPECT_EQ(r.WaitForWindow.str(), "Editor");
  EXPECT_EQ(r.SecondsToWait, 0);
  ASSERT_TRUE(ParseScriptLine("WAIT Or 10 \"My Editor\"", r, &why));
  EXPECT_EQ(r.DDEApplicationName.str(), "Or");
  EXPECT_EQ(r.SecondsToWait, 10);
  EXPECT_EQ(r.WaitForWindow.str(), "My Editor");
  ASSERT_TRUE(ParseScriptLine("wait 10 Editor", r, &why));
  EXPECT_EQ(r.DDEApplicationName.str(), "Both");

  ASSERT_TRUE(ParseScriptLine("   LOOP fOrEvEr", r, &why));
  EXPECT_EQ(r.DDEType.str(), "Forever");
  // A loop kind that is not known is no error: it becomes a Count loop of one pass.
  ASSERT_TRUE(ParseScriptLine("LOOP often", r, &why));
  EXPECT_EQ(r.DDEType.str(), "Count");
  EXPECT_EQ(r.SecondsToWait, 1);

  // The switch at the end is recognised by its text and goes to its own field; /D, which is
  // missing, leaves the other one blank.
  ASSERT_TRUE(ParseScriptLine("FILE copy a.txt b.txt /S", r, &why));
  EXPECT_EQ(r.DDEType.str(), "Copy");
  EXPECT_EQ(r.DDEApplicationTopic.str(), "/S");
  EXPECT_TRUE(r.DDEApplicationName.isBlank());

  // The exclamation mark needs a blank after it. The bad lines below include !note, which is
  // refused as an unknown action. Words after it need no quotes and are kept together.
  ASSERT_TRUE(ParseScriptLine("! note", r, &why));
  EXPECT_EQ(r.Action.str(), "Comment");
  EXPECT_EQ(r.Command.str(), "note");
  ASSERT_TRUE(ParseScriptLine("! two words", r, &why));
  EXPECT_EQ(r.Command.str(), "two words");

  // A switch in the place of the title sets the wait flag, in any case, and does not become the
  // title.
  ASSERT_TRUE(ParseScriptLine("DISPLAY hi /wait", r, &why));
  EXPECT_EQ(r.SecondsToWait, 1);
  EXPECT_TRUE(r.DDEApplicationTopic.isBlank());

  // One blank after KEYS separates and everything behind it is kept as typed, so of the two blanks
  // here one is a key. Commas and brackets split nothing.
  ASSERT_TRUE(ParseScriptLine("KEYS  [Ctrl-a]x, y", r, &why));
  EXPECT_EQ(r.Keystrokes.str(), " [Ctrl-a]x, y");

  // A bare comma ends a token and stays on it.
  EXPECT_EQ(SplitScriptArguments("a,b \"c d\" [x y] \"\""), (std::vector<std::string>{"a,", "b", "c d", "[x y]", ""}));
  // Brackets inside quotes do not hold the token together.
  EXPECT_EQ(SplitScriptArguments("\"a[b\" c"), (std::vector<std::string>{"a[b", "c"}));
}

TEST(ScriptText, BadLinesAreRejectedWithTheirLineNumber) {
  struct Case {
    const char* text;
    int line;
    const char* says;
  };
  const Case cases[] = {
      {"WAIT 1\r\nFROB x\r\n", 2, "Unknown script action: FROB"},
      {"EXIT\r\n\r\n!note\r\n", 3, "Unknown script action: !note"},
      {"FILE shred a\r\n", 1, "Unknown file operation"},
      {"EMAIL twelve\r\n", 1, "whole number"},
      {"IFTIME 5s\r\n", 1, "whole number"},
      {"START prog dir BOGUS\r\n", 1, "Unknown START option"},
      {"COMMENT ok\nWAIT 1\nCLOSE \"" "%LONG%" "\"\n", 3, "longer than 255"},
      // The room is in bytes: 200 Cyrillic letters take 400, and the refusal says why.
      {"CLOSE prog \"%CYR%\"\r\n", 1,
       "The window text is longer than 255 characters of A to Z; a letter beyond them takes two or more"},
      // A password of more than its 64 characters is not read cut.
      {"GETEMAIL host anne %PASS%\r\n", 1, "password is longer than 64"},
      {"START prog dir /AS USER=anne PASSWORD=%PASS%\r\n", 1, "password is longer than 64"},
      {"SYSTEM \"Logon as\" anne %PASS% dom\r\n", 1, "password is longer than 64"},
  };
  for (const Case& c : cases) {
    std::string text = c.text;
    // The values lie just past or well past the limits: 300 characters where 255 fit, 65 where a
    // password may have 64, and 200 letters of two bytes each, 400 bytes, where a count of letters
    // would have let them through.
    if (auto at = text.find("%LONG%"); at != std::string::npos) text.replace(at, 6, std::string(300, 'x'));
    if (auto at = text.find("%PASS%"); at != std::string::npos) text.replace(at, 6, std::string(65, 'p'));
    if (auto at = text.find("%CYR%"); at != std::string::npos) {
      std::string cyrillic;
      for (int i = 0; i < 200; ++i) cyrillic += "\xd0\x96";
      text.replace(at, 5, cyrillic);
    }
    std::vector<ScriptingRec> items;
    ScriptTextProblem problem;
    EXPECT_FALSE(ParseScriptText(text, 1, items, &problem)) << c.text;
    EXPECT_EQ(problem.line, c.line) << c.text;
    EXPECT_NE(problem.message.find(c.says), std::string::npos) << problem.message;
    // Lines before the bad one were readable, as WAIT 1 in the first case, yet none of them may be
    // handed back.
    EXPECT_TRUE(items.empty());
  }
}

TEST(ScriptText, BlankLinesLeaveGapsAndLineEndsAreCrLfOrLf) {
  std::vector<ScriptingRec> items;
  // The lines are numbered 1 to 4 and the second is blank, so the sequences are 1, 3 and 4. The
  // last line has no line end and still counts, and a caller that wants no details may pass a null
  // problem.
  ASSERT_TRUE(ParseScriptText("WAIT 1\r\n\r\nEXIT\nEND", 3, items, nullptr));
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].Sequence, 1);
  EXPECT_EQ(items[1].Sequence, 3);
  EXPECT_EQ(items[2].Sequence, 4);
  EXPECT_EQ(items[2].Action.str(), "...End If");
}

class ScriptTextStore : public scheduler::testing::DataFixture {
 protected:
  std::vector<ScriptingRec> stored(int32_t task) {
    std::vector<ScriptingRec> out;
    EXPECT_EQ(files::Access_SCRIPTING.Open(), rt::Err::None);
    // Walks the file by key and picks out the task's records, instead of using the code under test
    // to read them. If the first set fails, its error stops the loop before it starts and the
    // result is empty.
    rt::Err err = files::SCRIPTING.set(files::SCR_KeyID);
    while (err == rt::Err::None && (err = files::SCRIPTING.next()) == rt::Err::None)
      if (files::SCR.ID == task) out.push_back(files::SCR);
    (void)files::Access_SCRIPTING.Close();
    return out;
  }
};

TEST_F(ScriptTextStore, TextReplacesTheTasksItemsAndReadsBack) {
  addScriptItems(5, 4);
  addScriptItems(6, 2);
  ScriptTextProblem problem;
  ASSERT_EQ(TextToScript(5, "WAIT 3\r\n\r\nCOMMENT \"two words\"\r\n", &problem), rt::Err::None) << problem.message;
  const auto items = stored(5);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].Sequence, 1);
  EXPECT_EQ(items[0].SecondsToWait, 3);
  EXPECT_EQ(items[1].Sequence, 3);
  EXPECT_EQ(items[1].Command.str(), "two words");
  // Another task's steps must still be there: replacing goes by the owner and not by clearing the
  // file.
  EXPECT_EQ(scriptItemCount(6), 2);

  std::string text;
  ASSERT_EQ(ScriptToText(5, text), rt::Err::None);
  // The gap left by the blank line stays in the stored sequence, 1 then 3, but is not turned back
  // into a blank line.
  EXPECT_EQ(text, "WAIT 3\r\nCOMMENT \"two words\"\r\n");

  std::string why;
  EXPECT_EQ(ScriptToText(0, text, &why), rt::Err::BadParameters);
  EXPECT_EQ(why, "No task ID");
}

TEST_F(ScriptTextStore, ABadTextOrABlankOneStoresNothing) {
  addScriptItems(5, 3);
  ScriptTextProblem problem;
  // The first two lines are good and the third is not. Nothing may be stored for them, so the
  // whole text has to be read before the first record is replaced.
  EXPECT_NE(TextToScript(5, "WAIT 1\r\nWAIT 2\r\nJUMP 3\r\n", &problem), rt::Err::None);
  EXPECT_EQ(problem.line, 3);
  EXPECT_EQ(scriptItemCount(5), 3);
  // A text without any step is refused, with a message, and is not taken as a wish to delete the
  // script.
  EXPECT_NE(TextToScript(5, "  \r\n\r\n", &problem), rt::Err::None);
  EXPECT_EQ(problem.message, "Nothing to save.");
  EXPECT_EQ(scriptItemCount(5), 3);
}

TEST_F(ScriptTextStore, AnAddFailingPartWayLeavesTheOldScript) {
  addScriptItems(5, 3);
  int adds = 0;
  // The hook is asked before each add. It lets the first through and fails the second, so by then
  // there is a new record to be taken back as well as old ones to be kept.
  textToScriptBeforeAdd = [&](const ScriptingRec&) { return ++adds == 2 ? rt::Err::Changed : rt::Err::None; };
  ScriptTextProblem problem;
  const rt::Err err = TextToScript(5, "WAIT 7\r\nWAIT 8\r\nWAIT 9\r\n", &problem);
  // The hook refers to this test's counter, so it is removed before the checks below and before
  // the counter is gone.
  textToScriptBeforeAdd = nullptr;
  EXPECT_EQ(err, rt::Err::Changed);
  EXPECT_EQ(problem.message.rfind("Error adding scripting:\r\n", 0), 0u) << problem.message;
  EXPECT_NE(problem.message.find("Nothing was changed."), std::string::npos);
  const auto items = stored(5);
  ASSERT_EQ(items.size(), 3u);  // the old items, none of the new ones
  // The new lines would have brought 7, 8 or 9 seconds; 0 marks the steps that were there before.
  for (const ScriptingRec& r : items) EXPECT_EQ(r.SecondsToWait, 0);
}

TEST_F(ScriptTextStore, AScriptInUseElsewhereIsLeftAlone) {
  addScriptItems(5, 3);
  // Another transaction on the file is under way: the new text is not written without one.
  ASSERT_EQ(files::Access_SCRIPTING.Open(), rt::Err::None);
  // The transaction is held open across the call, so TextToScript cannot begin its own and has to
  // give up before changing anything.
  ASSERT_EQ(db::LOGOUT(1, {&files::SCRIPTING}), rt::Err::None);
  ScriptTextProblem problem;
  EXPECT_NE(TextToScript(5, "WAIT 9\r\n", &problem), rt::Err::None);
  // Ends the test's own transaction first, so that the steps read below are what the file really
  // holds.
  EXPECT_EQ(db::ROLLBACK(), rt::Err::None);
  (void)files::Access_SCRIPTING.Close();
  EXPECT_NE(problem.message.find("nothing was changed"), std::string::npos) << problem.message;
  const auto items = stored(5);
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].SecondsToWait, 0);
}

}  // namespace
}  // namespace ov::editors
