/*
 * Checks how a script item's action decides what its general-purpose fields mean. ReadItemLocals
 * unpacks a record into named form values and WriteItemLocals packs them back; which fields carry
 * what depends on the action and, for file actions, on the kind in DDEType. The tests fill a
 * record or a set of values, write, and compare the raw fields, often reading once more to prove
 * the round trip. The others cover the table from action to tab, the fixed choice lists, and the
 * defaults that replace blank or unknown choices.
 */
#include "editors/script_catalogue.h"

#include <gtest/gtest.h>

#include "editors/tests/records.h"

namespace ov::editors {
namespace {

using files::ScriptingRec;
using fixtures::item;

TEST(ScriptCatalogue, TabsOfStoredActionsAndOlderNames) {
  // Older names share a tab with the present ones: "Send Keystrokes" goes where "Send Keys" goes.
  // The last pair, "wait" in lower case, gives "Other" because the match heeds case.
  const std::pair<const char*, const char*> cases[] = {
      {"Send Keys", "Keys"}, {"Send Keystrokes", "Keys"}, {"Wait", "Wait"}, {"Set Focus", "Focus"},
      {"If Window...", "IfWin"}, {"If Time Elapsed...", "IfTime"}, {"If File Exists...", "IfFile"},
      {"If Value...", "IfVar"}, {"Set Value", "SetVar"}, {"Start Loop", "Loop"}, {"Start Script", "Script"},
      {"Send Email", "Email"}, {"Get Email", "Pop"}, {"File Actions", "File"}, {"Start Program", "Start"},
      {"Display Message", "Msg"}, {"Close Program", "Close"}, {"System", "Sys"}, {"DDE", "DDE"},
      {"DDE (Dynamic Data Exchange)", "DDE"}, {"Comment", "Comment"}, {"...End If", "Other"},
      {"Exit Loop", "Other"}, {"Something New", "Other"}, {"wait", "Other"}};
  for (const auto& [action, tab] : cases) EXPECT_EQ(ActionTab(action), tab) << action;
  EXPECT_TRUE(ActionNeedsNoValues("...End Loop"));
  EXPECT_FALSE(ActionNeedsNoValues("Wait"));
  // An entry added to or dropped from one of these lists fails here, so the counts have to move
  // with the list.
  EXPECT_EQ(FileActionList().size(), 17u);
  EXPECT_EQ(ReservedValueNames().size(), 18u);
  EXPECT_EQ(ReservedValueNames(true).back(), "CLIPBOARD");
  EXPECT_EQ(KeyList().size(), 56u);
}

TEST(ScriptCatalogue, WaitCombinationOnlyWithSecondsAndWindow) {
  EXPECT_EQ(WaitCombination(5, "", "Both"), "");
  EXPECT_EQ(WaitCombination(0, "Editor", "Either"), "");
  EXPECT_EQ(WaitCombination(5, "Editor", ""), "Both");
  EXPECT_EQ(WaitCombination(5, "Editor", "Either"), "Either");

  ScriptingRec w = item("Wait");
  ItemLocals l = ReadItemLocals(w);
  // Seconds without a window give an empty combination, and writing that must leave its field
  // blank instead of storing "Both".
  l.waitCombination = WaitCombination(5, "", "Both");
  WriteItemLocals(l, w);
  EXPECT_TRUE(w.DDEApplicationName.isBlank());
}

TEST(ScriptCatalogue, FileActionSwitchesReplaceTheFtpValues) {
  ScriptingRec r = item("File Actions");
  // Copy keeps its two switches in the same fields an FTP kind uses for host and user, so the host
  // and user set below must give way to the switches.
  r.DDEType = "Copy";
  ItemLocals l = ReadItemLocals(r);
  l.ftpUser = "anne";
  l.ftpPassword = "secret";
  l.fileThird = "host";
  l.newerFiles = true;
  l.includeFolders = true;
  WriteItemLocals(l, r);
  EXPECT_EQ(r.DDEApplicationName.str(), "/D");
  EXPECT_EQ(r.DDEApplicationTopic.str(), "/S");
  const ItemLocals back = ReadItemLocals(r);
  EXPECT_TRUE(back.newerFiles);
  EXPECT_TRUE(back.includeFolders);
  EXPECT_FALSE(back.renameFiles);
  EXPECT_EQ(back.ftpUser, "/S");  // the topic now holds the switch, no user
  EXPECT_EQ(back.ftpPassword, "");
}

TEST(ScriptCatalogue, FtpUserAndFullLengthPasswordRoundTrip) {
  ScriptingRec r = item("File Actions");
  r.DDEType = "FTP Upload";
  ItemLocals l;
  l.fileThird = "ftp.example.org";
  l.ftpUser = std::string(128, 'u');
  // The last character differs from the others, so a password that lost one at the end cannot pass
  // for the whole.
  l.ftpPassword = std::string(126, 'p') + "!";  // 127 characters: every one is kept
  WriteItemLocals(l, r);
  const ItemLocals back = ReadItemLocals(r);
  EXPECT_EQ(back.ftpUser, l.ftpUser);
  EXPECT_EQ(back.ftpPassword, l.ftpPassword);
  EXPECT_EQ(back.fileThird, "ftp.example.org");
}

TEST(ScriptCatalogue, DisplayMessageKeepsFullWidthTexts) {
  ScriptingRec r = item("Display Message");
  const std::string message(200, 'm'), title(120, 't');
  r.DDEApplicationName = message;
  r.DDEApplicationTopic = title;
  // For this action the seconds field is a flag: 1 reads as windowsDialog, and clearing the flag
  // writes 0.
  r.SecondsToWait = 1;
  ItemLocals l = ReadItemLocals(r);
  EXPECT_EQ(l.messageText, message);
  EXPECT_EQ(l.messageTitle, title);
  EXPECT_TRUE(l.windowsDialog);
  l.windowsDialog = false;
  WriteItemLocals(l, r);
  EXPECT_EQ(r.DDEApplicationName.str(), message);
  EXPECT_EQ(r.DDEApplicationTopic.str(), title);
  EXPECT_EQ(r.SecondsToWait, 0);
}

TEST(ScriptCatalogue, StartProgramSavesOnlyTheWaitCharacter) {
  ScriptingRec r = item("Start Program");
  // Five options share this text, one character apiece. The wait check owns the first, so "03H11"
  // becomes "13H11" and the other four pass through untouched.
  r.DDEApplicationName = "03H11";
  ItemLocals l = ReadItemLocals(r);
  EXPECT_FALSE(l.waitForProgram);
  l.waitForProgram = true;
  WriteItemLocals(l, r);
  EXPECT_EQ(r.DDEApplicationName.str(), "13H11");
}

TEST(ScriptCatalogue, SystemAndGetEmailSlices) {
  ScriptingRec s = item("System");
  ItemLocals l = ReadItemLocals(s);
  EXPECT_EQ(l.systemAction, "Reboot");
  l.systemAction = "Logon as";
  l.logonUser = "anne";
  l.logonPassword = "pw";
  l.logonDomain = "home";
  WriteItemLocals(l, s);
  EXPECT_EQ(s.DDEType.str(), "Logon as");
  // User, password and domain share one field at offsets 0, 64 and 128; a slice that moved would
  // read part of its neighbour.
  EXPECT_EQ(s.DDECommand.view().substr(0, 4), "anne");
  EXPECT_EQ(s.DDECommand.view().substr(64, 2), "pw");
  EXPECT_EQ(s.DDECommand.view().substr(128, 4), "home");
  const ItemLocals back = ReadItemLocals(s);
  EXPECT_EQ(back.logonUser, "anne");
  EXPECT_EQ(back.logonPassword, "pw");
  EXPECT_EQ(back.logonDomain, "home");

  ScriptingRec g = item("Get Email");
  ItemLocals m;
  m.mailServer = "pop.example.org";
  m.mailUser = "anne";
  m.mailPassword = "pw";
  m.deleteAfterRetrieving = true;
  m.attachmentsFolder = "/tmp/a";
  m.messageFolder = "/tmp/m";
  m.mailParameters = "-x";
  WriteItemLocals(m, g);
  const ItemLocals gb = ReadItemLocals(g);
  EXPECT_EQ(gb.mailServer, "pop.example.org");
  EXPECT_EQ(gb.mailPassword, "pw");
  EXPECT_TRUE(gb.deleteAfterRetrieving);
  EXPECT_EQ(g.EmailID, 1);
  EXPECT_EQ(gb.mailParameters, "-x");
}

// A Get Email step keeps its server and user in fields of 255 bytes, which a script file fills
// whole; the step's form read and wrote back their first 64 bytes, so OK on a step with a longer
// user logged on as another one (and a letter across the 64th byte came back broken).
TEST(ScriptCatalogue, GetEmailServerAndUserGoThroughTheFormWhole) {
  struct Case {
    const char* name;
    std::string server, user;
  };
  // Lengths are in bytes, with "ä" and "é" counting two: 56 + 8 and 62 + 2 make 64, 57 + 8 and 63
  // + 2 make 65, 247 + 8 and 253 + 2 make 255.
  const Case kCases[] = {
      {"at 64 bytes", std::string(56, 'p') + ".example", std::string(62, 'u') + "ä"},
      {"one past 64", std::string(57, 'p') + ".example", std::string(63, 'u') + "ä"},
      {"a 4-byte letter across the 64th byte", "pop.example.org", std::string(62, 'u') + "\xF0\x9F\x98\x80"},
      {"at the field's room", std::string(247, 'p') + ".example", std::string(253, 'u') + "é"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ScriptingRec g = item("Get Email");
    g.Command = c.server;
    g.Path = c.user;
    g.DDECommand = "pw";
    // The fields must have taken both values whole first, or a cut made on storing would look like
    // one made by the read.
    ASSERT_EQ(g.Command.str(), c.server);
    ASSERT_EQ(g.Path.str(), c.user);
    const ItemLocals l = ReadItemLocals(g);
    EXPECT_EQ(l.mailServer, c.server);
    EXPECT_EQ(l.mailUser, c.user);
    WriteItemLocals(l, g);
    EXPECT_EQ(g.Command.str(), c.server);
    EXPECT_EQ(g.Path.str(), c.user);
    EXPECT_EQ(g.DDECommand.str(), "pw");
  }
}

TEST(ScriptCatalogue, TabDefaultsAsTheFormOpens) {
  ScriptingRec f = item("File Actions");
  // A kind outside the list falls back to "Copy", and the two option fields come back blank with
  // it.
  f.DDEType = "Shred";
  f.DDEApplicationName = "x";
  f.DDEApplicationTopic = "y";
  ApplyTabDefaults(f);
  EXPECT_EQ(f.DDEType.str(), "Copy");
  EXPECT_TRUE(f.DDEApplicationName.isBlank());
  EXPECT_TRUE(f.DDEApplicationTopic.isBlank());

  ScriptingRec loop = item("Start Loop");
  loop.DDEType = "Sometimes";
  ApplyTabDefaults(loop);
  EXPECT_EQ(loop.DDEType.str(), "Count");
  EXPECT_EQ(loop.SecondsToWait, 1);

  ScriptingRec v = item("If Value...");
  ApplyTabDefaults(v);
  EXPECT_EQ(v.WindowTitleToCheckFor.str(), "=");
  EXPECT_EQ(v.Command.str(), "FILEEXISTS");
  EXPECT_EQ(v.WaitForWindow.str(), "1");

  ScriptingRec set = item("Set Value");
  set.DDEType = "Set something";
  set.DDEApplicationName = "a.ini";
  ApplyTabDefaults(set);
  EXPECT_EQ(set.DDEType.str(), "Set value");
  EXPECT_TRUE(set.DDEApplicationName.isBlank());

  ScriptingRec script = item("Start Script");
  // A stored short word is widened to the full label of its choice; a word that matches none
  // becomes the Insert label.
  script.Path = "jump";
  ApplyTabDefaults(script);
  EXPECT_EQ(script.Path.str(), "Jump to (Execute and skip)");
  EXPECT_EQ(StartMethodFor("append"), "Append");
  EXPECT_EQ(StartMethodFor("x"), "Insert (Execute and continue)");

  ScriptingRec t = item("If Time Elapsed...");
  ApplyTabDefaults(t);
  EXPECT_EQ(t.IfTimeElapsed.str(), "Less than");
  // A blank combination becomes "Either" here, whereas WaitCombination answers "Both" for an empty
  // one once seconds and a window are given. The two defaults differ, so one cannot stand in for
  // the other.
  ScriptingRec w = item("Wait");
  ApplyTabDefaults(w);
  EXPECT_EQ(w.DDEApplicationName.str(), "Either");
}

}  // namespace
}  // namespace ov::editors
