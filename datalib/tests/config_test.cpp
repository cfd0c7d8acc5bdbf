#include "datalib/config.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "datalib/files.h"
#include "datalib/globals.h"
#include "datalib/tests/data_folder.h"
#include "platform/rt/ini.h"
#include "platform/rt/text.h"
#include "platform/ui/testing/scripted_host.h"

namespace ov::files {
namespace {

using rt::Err;

// A fresh data folder, the settings globals cleared; a message box that the test does not
// expect fails it.
struct Session {
  Session() {
    clearGlobals();
    INI.FILENAME = "ov98.INI";
  }

  // Every stored setting, key to value.
  std::map<std::string, std::string> table() {
    std::map<std::string, std::string> out;
    EXPECT_EQ(CONFIGURATION.set(), Err::None);
    while (CONFIGURATION.next() == Err::None) out[CF.DataType.str()] = CF.DataValue.str();
    return out;
  }

  testing::DataFolder dir;
  ui::test::ScriptedHost host;
};

TEST(Configuration, FreshFolderStoresOnlyTheKeysWithADefault) {
  Session s;
  STANDARDCONFIGURATION();
  const std::map<std::string, std::string> want = {
      {"CM:Mode", "Normal"}, {"CM:OnTop", "1"}, {"CM:UseEx", "0"}, {"MaxClipboardEntries", "50"},
      {"UseMAPI", "0"}, {"UseMAPINoBCC", "0"}, {"DateFormat", "d7"}, {"TimeFormat", "t7b"},
      {"LogExitCodes", "0"}, {"MaxLogSize", "0"}, {"UseNTEventLog", "0"}, {"UseOVMsg", "1"},
      {"Rounding", "Minute"}};
  EXPECT_EQ(s.table(), want);
  EXPECT_EQ(CLIP.DEFAULTACTION.str(), "Normal");
  EXPECT_EQ(CLIP.ONTOP, 1);
  EXPECT_EQ(CLIP.MAXENTRIES, 50);
  EXPECT_EQ(FORMAT.DATE.str(), "d7");
  EXPECT_EQ(FORMAT.TIME.str(), "t7b");
  EXPECT_EQ(MSG.USEEXTERNAL, 1);
  EXPECT_EQ(TASK.ROUNDING.str(), "Minute");
  EXPECT_TRUE(EMAIL.HOST.isBlank());
  EXPECT_EQ(START.SCHEDULE, 1);  // a missing "StartUpSchedule" opens the schedule
  EXPECT_EQ(KEYS.MAXCHARSPERSEND, 7);
  EXPECT_EQ(SCRIPT.DELAYLEN, 10);
}

TEST(Configuration, StoredValuesLoadWithFloorsInversionAndClamping) {
  struct Case { const char* key; const char* value; const char* global; double want; };
  const Case kCases[] = {
      {"BurstSize", "0", "KEYS:MAXCHARSPERSEND", 7},
      {"BurstSize", "3", "KEYS:MAXCHARSPERSEND", 3},
      {"BurstSize", "300", "KEYS:MAXCHARSPERSEND", 255},  // clamped, not wrapped to 44
      {"ScriptingDelay", "5", "SCRIPT:DELAYLEN", 10},
      {"ScriptingDelay", "10", "SCRIPT:DELAYLEN", 10},
      {"ScriptingDelay", "25", "SCRIPT:DELAYLEN", 25},
      {"StartUpSchedule", "1", "START:SCHEDULE", 0},
      {"StartUpSchedule", "0", "START:SCHEDULE", 1},
      {"MaxClipboardEntries", "many", "CLIP:MAXENTRIES", 0},
      {"MaxClipboardEntries", "120", "CLIP:MAXENTRIES", 120},
      {"RIFO", "1", "REPORT:IncludeFutureOccurances", 1},
      {"MinimizeOnCloseRequest", "1", "GLO:TRAYONCLOSE", 1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.key) + "=" + c.value);
    Session s;
    PUTCONFIG(c.key, c.value);
    STANDARDCONFIGURATION();
    const GlobalEntry* g = findGlobal(c.global);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(rt::fieldNumber(g->address, g->desc), c.want);
    }
}

// A text longer than its global holds is never cut: a stored one leaves the global at its default,
// and the one message of the load names the setting and its room.
TEST(Configuration, TextSettingsLongerThanTheirGlobalAreRefusedByName) {
  Session s;
  PUTCONFIG("DateFormat", "d17 long");
  PUTCONFIG("TimeFormat", "t7");
  PUTCONFIG("Host", "smtp.example.org");
  s.host.expectMessage("The setting DateFormat", ui::BUTTON::Ok);
  STANDARDCONFIGURATION();
  EXPECT_EQ(FORMAT.DATE.str(), "d7");
  EXPECT_EQ(FORMAT.TIME.str(), "t7");
  EXPECT_EQ(EMAIL.HOST.str(), "smtp.example.org");
  ASSERT_EQ(s.host.messages().size(), 1u);
  EXPECT_EQ(s.host.messages()[0].text,
            "The setting DateFormat as stored is 8 bytes long; it has room for 6 bytes. It was not loaded; its "
            "default is used.");
  EXPECT_EQ(s.table()["DateFormat"], "d17 long") << "the stored value is the user's to mend";
}

// Values carried over from an old INI file are whole or refused: one longer than its global holds
// (Org: 20 bytes) or than a stored value holds (255) is not stored and leaves the setting as it
// was; the one message of the load names each, with its room. A value that fits is carried whole.
TEST(Configuration, IniValuesTooLongForTheirSettingAreRefusedNotCut) {
  Session s;
  const std::string org21(21, 'o'), name40(40, 'n'), host256(256, 'h'), city(19, 'c');
  ASSERT_EQ(rt::PUTINI("Settings", "Org", org21, "ov98.INI"), Err::None);
  ASSERT_EQ(rt::PUTINI("Settings", "SMTPName", name40, "ov98.INI"), Err::None);
  ASSERT_EQ(rt::PUTINI("Settings", "Host", host256, "ov98.INI"), Err::None);
  ASSERT_EQ(rt::PUTINI("Settings", "NOrg", city + "\u00e9", "ov98.INI"), Err::None);  // 21 bytes: fits 255
  s.host.expectMessage("The setting", ui::BUTTON::Ok);
  STANDARDCONFIGURATION();
  EXPECT_TRUE(EMAIL.ORGANIZATION.isBlank());
  EXPECT_TRUE(EMAIL.HOST.isBlank());
  EXPECT_EQ(EMAIL.SMTPNAME.str(), name40);
  EXPECT_EQ(NEWS.ORGANIZATION.str(), city + "\u00e9");
  std::map<std::string, std::string> t = s.table();
  EXPECT_EQ(t.count("Org"), 0u);
  EXPECT_EQ(t.count("Host"), 0u);
  EXPECT_EQ(t["SMTPName"], name40);
  ASSERT_EQ(s.host.messages().size(), 1u);
  const std::string told = s.host.messages()[0].text;
  EXPECT_NE(told.find("The setting Host in ov98.INI is 256 bytes long; it has room for 255 bytes. It was not "
                      "carried over; the setting is as it was."),
            std::string::npos)
      << told;
  EXPECT_NE(told.find("The setting Org in ov98.INI is 21 bytes long; it has room for 20 bytes."), std::string::npos)
      << told;

  // Read on its own, outside a load: told at once, the default returned, nothing stored.
  ASSERT_EQ(rt::PUTINI("Settings", "LastEmail", host256, "ov98.INI"), Err::None);
  s.host.expectMessage("The setting LastEmail in ov98.INI is 256 bytes long", ui::BUTTON::Ok);
  EXPECT_EQ(GETCONFIG("LastEmail", "none", "ov98.INI"), "none");
  EXPECT_EQ(s.table().count("LastEmail"), 0u);

  // Saved: refused the same way, the value stored before kept.
  PUTCONFIG("LastEmail", "kept@example.org");
  s.host.expectMessage("The setting LastEmail given is 256 bytes long; it has room for 255 bytes. It was not saved",
                       ui::BUTTON::Ok);
  PUTCONFIG("LastEmail", host256);
  EXPECT_EQ(s.table()["LastEmail"], "kept@example.org");
}

TEST(Configuration, MissingKeysComeFromTheirIniFileAndAreCopiedIntoTheTable) {
  Session s;
  // The main INI file and the runtime's default INI file, both named without a folder.
  ASSERT_EQ(rt::PUTINI("Settings", "Host", "mail.example.org", "ov98.INI"), Err::None);
  ASSERT_EQ(rt::PUTINI("Settings", "UseMAPI", "1", "ov98.INI"), Err::None);  // read from the default INI only
  ASSERT_EQ(rt::PUTINI("Debug", "Debug", "1", "ov98.INI"), Err::None);
  ASSERT_EQ(rt::PUTINI("Settings", "CM:Mode", "Quick", ""), Err::None);
  ASSERT_EQ(rt::PUTINI("Settings", "Host", "wrong.example.org", ""), Err::None);
  STANDARDCONFIGURATION();
  EXPECT_EQ(EMAIL.HOST.str(), "mail.example.org");
  EXPECT_EQ(EMAIL.USEMAPI, 0);
  EXPECT_EQ(DEBUG.ACTIVE, 1);
  EXPECT_EQ(CLIP.DEFAULTACTION.str(), "Quick");
  std::map<std::string, std::string> t = s.table();
  EXPECT_EQ(t["Host"], "mail.example.org");
  EXPECT_EQ(t["CM:Mode"], "Quick");
  EXPECT_EQ(t.count("Debug"), 0u);

  // Once copied, the table wins over the INI file.
  ASSERT_EQ(rt::PUTINI("Settings", "Host", "changed.example.org", "ov98.INI"), Err::None);
  EXPECT_EQ(GETCONFIG("Host", "", "ov98.INI"), "mail.example.org");
}

TEST(Configuration, PutAddsOnceThenUpdatesAndKeysIgnoreCase) {
  Session s;
  PUTCONFIG("LastEmail", "ann@example.org");
  EXPECT_EQ(CONFIGURATION.records(), 1);
  PUTCONFIG("LASTEMAIL", "bob@example.org");
  EXPECT_EQ(CONFIGURATION.records(), 1);
  EXPECT_EQ(GETCONFIG("lastemail"), "bob@example.org");
  EXPECT_EQ(GETCONFIG("DEFHOL"), "");  // set nowhere: nothing stored
  EXPECT_EQ(CONFIGURATION.records(), 1);
  EXPECT_EQ(GETCONFIG("BirthdayCategory", "Birthdays"), "Birthdays");
  EXPECT_EQ(CONFIGURATION.records(), 2);
}

// Stands in for the table to give the errors a healthy table never gives.
struct FailingFile : detail::ConfigFile {
  std::vector<Err> gets;  // answers to successive GETs; then None
  Err addResult = Err::None, putResult = Err::None;
  int opens = 0, adds = 0, puts = 0;
  Err get() override {
    if (gets.empty()) return Err::None;
    Err e = gets.front();
    gets.erase(gets.begin());
    return e;
  }
  Err open() override { ++opens; return Err::None; }
  Err add() override { ++adds; return addResult; }
  Err put() override { ++puts; return putResult; }
};

struct Replaced {
  explicit Replaced(detail::ConfigFile* f) { detail::setConfigFile(f); }
  ~Replaced() { detail::setConfigFile(nullptr); }
};

// A box a single read or write tells is shown once the settings are let go: its event loop may
// run a tick that reads a setting (here the box itself reads one; held, the read would hang).
TEST(Configuration, ABoxOfASingleReadOrWriteLetsTheSettingsBeRead) {
  struct ReadingHost : ui::test::ScriptedHost {
    int message(const ui::MessageRequest& request) override {
      read.push_back(GETCONFIG("Org", "unread"));
      return ScriptedHost::message(request);
    }
    std::vector<std::string> read;
  };
  clearGlobals();
  INI.FILENAME = "ov98.INI";
  testing::DataFolder dir;
  ReadingHost host;
  ASSERT_EQ(rt::PUTINI("Settings", "LastEmail", std::string(256, 'h'), "ov98.INI"), Err::None);
  host.expectMessage("The setting LastEmail", ui::BUTTON::Ok);
  EXPECT_EQ(GETCONFIG("LastEmail", "none", "ov98.INI"), "none");
  {
    FailingFile f;
    Replaced r(&f);
    host.expectMessage("Error writing configuration information", ui::BUTTON::Ok)
        .expectMessage("Error retrieving configuration information", ui::BUTTON::Ok);
    f.gets = {Err::NotFound};
    f.addResult = Err::NoAccess;
    PUTCONFIG("Host", "x");
    f.gets = {Err::FileSystem};
    EXPECT_EQ(GETCONFIG("Host", "fallback"), "fallback");
  }
  EXPECT_EQ(host.read.size(), 3u);
}

TEST(Configuration, AReadErrorGivesTheCallersDefaultNotAnotherKeysValue) {
  Session s;
  FailingFile f;
  Replaced r(&f);
  CF.DataValue = "value of another key";
  f.gets = {Err::FileSystem};
  s.host.expectMessage("Error retrieving configuration information", ui::BUTTON::Ok);
  EXPECT_EQ(GETCONFIG("Host", "fallback"), "fallback");
  ASSERT_EQ(s.host.messages().size(), 1u);
  EXPECT_EQ(s.host.messages()[0].title, "Error!");
  EXPECT_EQ(s.host.messages()[0].text, "Error retrieving configuration information code Host" + std::string(36, ' ') +
                                 " - " + std::string(rt::errorText(Err::FileSystem)));
  EXPECT_EQ(f.adds, 0);
}

TEST(Configuration, AClosedFileIsOpenedOnceAndTheReadRepeated) {
  Session s;
  FailingFile f;
  Replaced r(&f);
  CF.DataValue = "stored";
  f.gets = {Err::NotOpen};
  EXPECT_EQ(GETCONFIG("Host"), "stored");
  EXPECT_EQ(f.opens, 1);
}

TEST(Configuration, AFailedWriteIsReported) {
  Session s;
  FailingFile f;
  Replaced r(&f);
  s.host.expectMessage("Error writing configuration information", ui::BUTTON::Ok)
      .expectMessage("Error writing configuration information", ui::BUTTON::Ok);
  f.gets = {Err::NotFound};
  f.addResult = Err::NoAccess;
  PUTCONFIG("Host", "x");
  f.gets = {};
  f.putResult = Err::IsLocked;
  PUTCONFIG("Host", "y");
  ASSERT_EQ(s.host.messages().size(), 2u);
  EXPECT_EQ(s.host.messages()[0].title, "Error!");
  EXPECT_EQ(s.host.messages()[0].text, "Error writing configuration information.  Code Host - " +
                                 std::string(rt::errorText(Err::NoAccess)));
  EXPECT_EQ(s.host.messages()[1].text, "Error writing configuration information.  Code Host - " +
                                 std::string(rt::errorText(Err::IsLocked)));
  EXPECT_EQ(f.adds, 1);
  EXPECT_EQ(f.puts, 1);
}

// A save of many settings whose writes all fail says so once, when the batch ends, naming the
// first keys and counting the rest; a batch nested in it tells nothing of its own, and a batch
// whose writes all went through shows nothing.
TEST(Configuration, ABatchOfFailedWritesIsOneMessage) {
  Session s;
  FailingFile f;
  Replaced r(&f);
  f.putResult = Err::FileSystem;
  {
    ConfigWrites batch;
    for (const char* key : {"SysLock", "SysPwd", "Rounding", "NewProc16"}) PUTCONFIG(key, "1");
    {
      ConfigWrites nested;
      for (const char* key : {"LogExitCodes", "SysLock", "HistoryExpires", "MaxLogSize"}) PUTCONFIG(key, "1");
    }
    EXPECT_TRUE(s.host.messages().empty()) << "told as the outermost batch ends";
    s.host.expectMessage("Error writing configuration information", ui::BUTTON::Ok);
  }
  ASSERT_EQ(s.host.messages().size(), 1u);
  const std::string told = s.host.messages()[0].text;
  EXPECT_EQ(told.substr(0, told.find('\n')),
            "Error writing configuration information.  Codes SysLock, SysPwd, Rounding, NewProc16, LogExitCodes and 2 "
            "more - " + std::string(rt::errorText(Err::FileSystem)));
  EXPECT_EQ(f.puts, 8);
  f.putResult = Err::None;
  {
    ConfigWrites batch;
    PUTCONFIG("Host", "x");
  }
  EXPECT_EQ(s.host.messages().size(), 1u) << "nothing to tell";
}

// The data file replaced by another while the program has it open: a save of many settings says
// once, in the user's words, that they were not saved, into which file and what became of it, and
// what to do (the program's own advice where it set one), naming none of the keys.
TEST(Configuration, ABatchOnAReplacedDataFileSaysSoInTheUsersWords) {
  Session s;
  PUTCONFIG("Host", "stored before");
  const std::string file = std::filesystem::canonical(s.dir.data() / "RO97.ZEZ").string();
  ASSERT_TRUE(std::filesystem::exists(file));
  std::filesystem::copy_file(file, s.dir.data() / "copy");
  ASSERT_EQ(std::rename((s.dir.data() / "copy").c_str(), file.c_str()), 0);
  const std::string product = rt::CLIP(PRODUCTNAME.str());
  const std::string said = "The settings were not saved: the data file " + file +
                           " was replaced by another file while " + (product.empty() ? "this program" : product) +
                           " had it open, and nothing more is saved into it.\n\n";  // "||" shows as a blank line
  const struct {
    const char* advice;  // set by the program; none: the default
    std::string want;
  } kCases[] = {
      {nullptr, "Close the program and start it again to work with the file now there; the settings can then be "
                "made again."},
      {"Answer the question \"Data File Replaced\".", "Answer the question \"Data File Replaced\"."},
  };
  for (const auto& c : kCases) {
    if (c.advice) setReplacedFileAdvice(c.advice);
    s.host.expectMessage("The settings were not saved", ui::BUTTON::Ok);
    {
      ConfigWrites batch;
      for (const char* key : {"SysLock", "SysPwd", "Rounding", "NewProc16", "LogExitCodes", "HistoryExpires"})
        PUTCONFIG(key, "1");
    }
    ASSERT_FALSE(s.host.messages().empty());
    const std::string told = s.host.messages().back().text;
    EXPECT_EQ(told, said + c.want);
    for (const char* key : {"SysLock", "HistoryExpires", "Code"}) EXPECT_EQ(told.find(key), std::string::npos) << key;
  }
  EXPECT_EQ(s.host.messages().size(), 2u) << "one message a save";
  setReplacedFileAdvice("Close the program and start it again to work with the file now there; the settings can "
                        "then be made again.");
}

TEST(Configuration, EverySettingNamesAGlobal) {
  for (const Setting& st : settingsTable()) EXPECT_NE(findGlobal(st.global), nullptr) << st.global;
  EXPECT_EQ(settingsTable().size(), 57u);
}

}  // namespace
}  // namespace ov::files
