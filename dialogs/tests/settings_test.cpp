// The settings dialog: the keys OK writes and their order, the values read back at the next
// start, the floors, the picture samples, the lock passwords, and the window driven as a user
// would (Cancel discards, OK stores, the toolbar event, the SMTP test against a loopback server).
#include <gtest/gtest.h>

#include <QLabel>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "datalib/config.h"
#include "datalib/globals.h"
#include "dialogs/lock_prompt.h"
#include "dialogs/register_windows.h"
#include "dialogs/settings.h"
#include "dialogs/settings_keys.h"
#include "dialogs/tests/fixture.h"
#include "platform/libs/mapi/tests/recording_sendmail.h"
#include "platform/libs/smtp/tests/smtp_sink.h"
#include "platform/rt/command_line.h"
#include "platform/rt/ini.h"
#include "platform/rt/testing/tls_fixture.h"
#include "scheduler/frame_commands.h"
#include "scheduler/globals.h"
#include "scheduler/main_frame.h"
#include "scheduler/program_body.h"
#include "scheduler/program_windows.h"

using namespace ov;

namespace {

using Writes = std::vector<std::pair<std::string, std::string>>;

// Gives each test the same starting values. Most settings live in program-wide globals, so a value
// left by one test would otherwise reach the next.
class Settings : public dialogs::testing::DataFolder {
 protected:
  // The base class goes first, so the values assigned here are the ones a test sees. A delay of 10
  // and a burst of 7 are also what saving turns too small values into, so an untouched state
  // passes the floors unchanged.
  void SetUp() override {
    DataFolder::SetUp();
    scheduler::startupSettings() = {};
    scheduler::SchedulerActive = 1;
    files::FORMAT.DATE = "d7";
    files::FORMAT.TIME = "t7b";
    files::TASK.ROUNDING = "Minute";
    files::SCRIPT.DELAYLEN = 10;
    files::KEYS.MAXCHARSPERSEND = 7;
  }
  // The startup settings hold the system lock. They are emptied so that a lock set by one test
  // does not make the dialog ask for a password in the next.
  void TearDown() override {
    scheduler::startupSettings() = {};
    DataFolder::TearDown();
  }

  // Saves with the writes recorded; "ScriptingDelay" and "BurstSize" read back what was written.
  Writes save(dialogs::SettingsDialogState& state, dialogs::SaveOutcome* outcome = nullptr) {
    // The list takes the place of the stored configuration: put appends to it and get searches it,
    // so a test sees the order of the writes as well as their values.
    Writes writes;
    auto put = [&](std::string_view k, std::string_view v) { writes.emplace_back(std::string(k), std::string(v)); };
    auto get = [&](std::string_view k) {
      // Searched from the end, so a key written twice reads back its latest value, as a real store
      // would give. A key not written reads as an empty text.
      for (auto it = writes.rbegin(); it != writes.rend(); ++it)
        if (it->first == k) return it->second;
      return std::string();
    };
    const dialogs::SaveOutcome out = dialogs::saveSettings(state, put, get);
    if (outcome) *outcome = out;
    return writes;
  }
};

// Gives the first value written for the key. The marker for a missing key is a text of its own, so
// a key that was never written is told apart from one written empty.
std::string valueOf(const Writes& w, std::string_view key) {
  for (const auto& [k, v] : w)
    if (k == key) return v;
  return "<not written>";
}

// Compares the whole sequence of keys, so a key added, dropped, doubled or moved fails the test. A
// new setting needs its name in this list at the place where saving writes it.
TEST_F(Settings, SaveWritesEveryKeyInItsOrder) {
  dialogs::SettingsDialogState state = dialogs::openSettingsState();
  const Writes writes = save(state);
  const std::vector<std::string> want = {
      "SysLock", "SysPwd", "Rounding", "NewProc16", "LogExitCodes", "SkipIfDaysPassed", "HistoryExpires",
      "RemoveUncompleted", "StartUpSchedule", "StartUpToDo", "StartUpClipboardSaver", "StartUpContacts",
      "StartupActive", "StartUpMinimized", "MinimizeOnCloseRequest", "FullSchedule", "HideToolbar", "RIFO",
      "NoTray", "SaveScripts", "TranslateFilenames", "MaximizeOnRun", "UseExternalMessage", "UseOVMsg",
      "MultiUser", "UserID", "LogEvents", "MonitorClipboard", "UseModalMessage", "MaxClipboardEntries",
      "ActiveOnly", "ExclHidden", "Sender", "SenderName", "Host", "Org", "NPassword", "NUser", "NSender",
      "NSenderName", "NHost", "NOrg", "NoSplash", "RepeatAlarmInterval", "MaxAlarmTime", "SnoozeInterval",
      "ScriptingDelay", "BurstSize", "UseMAPI", "UseMAPINoBCC", "UseNTEventLog", "MAPIName", "MAPIPassword",
      "SMTPName", "SMTPPassword", "AltFmt", "CM:Mode", "CM:OnTop", "CM:UseEx", "MaxLogSize"};
  std::vector<std::string> keys;
  for (const auto& [k, v] : writes) keys.push_back(k);
  EXPECT_EQ(keys, want) << "nothing changed: every key but DateFormat and TimeFormat";
}

// Some globals are stored inverted: a START.SCHEDULE of 0 is written as "1", and so is a
// SchedulerActive of 0. Others go straight: a USEEXTERNAL of 1 is written as "1". Whoever reads
// these keys has to turn the inverted ones back.
TEST_F(Settings, FlagsAndComplementsAreStoredAsDecimalText) {
  files::START.SCHEDULE = 0;
  scheduler::SchedulerActive = 0;
  files::MSG.USEEXTERNAL = 1;
  // A negative number has to keep its sign in the stored text.
  files::TASK.HISTORYEXPIRES = -1;
  files::CLIP.MAXENTRIES = 50;
  dialogs::SettingsDialogState state = dialogs::openSettingsState();
  const Writes writes = save(state);
  EXPECT_EQ(valueOf(writes, "StartUpSchedule"), "1");
  EXPECT_EQ(valueOf(writes, "StartupActive"), "1");
  EXPECT_EQ(valueOf(writes, "UseExternalMessage"), "1");
  EXPECT_EQ(valueOf(writes, "UseOVMsg"), "1");
  EXPECT_EQ(valueOf(writes, "HistoryExpires"), "-1");
  EXPECT_EQ(valueOf(writes, "MaxClipboardEntries"), "50");
  EXPECT_EQ(valueOf(writes, "GSA"), "<not written>");
}

// A repeat interval of 0 is kept, while 1 to 4 become 5. A send interval below 10 becomes 10, and
// a burst of 0 becomes 7. In the second row repeat 1 is stored as 5, interval 3 as 10, and burst
// 12 stays 12.
TEST_F(Settings, FloorsApplyOnSave) {
  struct Case {
    const char* name;
    // Each input stands before the value expected for it: repeat, then send interval, then burst
    // size.
    int32_t repeat, wantRepeat, sendInterval, wantDelay, burst, wantBurst;
  };
  const Case kCases[] = {
      {"repeat 0 stays, burst 0 is 7", 0, 0, 25, 25, 0, 7},
      {"repeat 1 is 5, interval 3 is 10", 1, 5, 3, 10, 12, 12},
      {"repeat 4 is 5, interval 9 is 10", 4, 5, 9, 10, 255, 255},
      {"repeat 5 stays", 5, 5, 10, 10, 1, 1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The repeat interval is edited in the global itself, while the send interval and burst size
    // are edited in the dialog's state and reach their globals only on saving. That is why the
    // inputs are set in two places.
    files::MSG.REPEATALARMINTERVAL = c.repeat;
    dialogs::SettingsDialogState state = dialogs::openSettingsState();
    state.sendInterval = c.sendInterval;
    state.burstSize = c.burst;
    const Writes writes = save(state);
    EXPECT_EQ(valueOf(writes, "RepeatAlarmInterval"), std::to_string(c.wantRepeat));
    // The raised value must be in the global too, not just in the stored text, so the running
    // program and the next start agree.
    EXPECT_EQ(files::MSG.REPEATALARMINTERVAL, c.wantRepeat);
    EXPECT_EQ(files::SCRIPT.DELAYLEN, c.wantDelay);
    EXPECT_EQ(files::KEYS.MAXCHARSPERSEND, c.wantBurst);
  }
}

// The dialog shows example dates instead of picture codes, so both directions are checked. A code
// without an example, such as d9, is shown as itself. Going back, an unknown date text gives the
// code passed as second argument, while an unknown time text gives t7b.
TEST_F(Settings, PictureSamples) {
  struct Case {
    const char* code;
    const char* sample;
  };
  const Case kDates[] = {{"d17", "System Default"}, {"d4", "October 31, 1959"}, {"d6", "31/10/1959"},
                         {"d18", "System Default (Long)"}, {"d13", "10/59"},       {"n4b", "Year Only"},
                         {"d9", "d9"}};
  for (const Case& c : kDates) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(dialogs::dateSampleFor(c.code), c.sample);
  }
  // The second argument is d1, so the d8 can come only from the sample text and not from the
  // fallback.
  EXPECT_EQ(dialogs::dateCodeFor("31 OCT 1959", "d1"), "d8");
  EXPECT_EQ(dialogs::dateCodeFor("d9", "d9"), "d9") << "a text that is no sample keeps the code";
  EXPECT_EQ(dialogs::offeredDateSamples().size(), 10u);
  EXPECT_EQ(dialogs::timeSampleFor("t06b"), "05:30:00PM");
  EXPECT_EQ(dialogs::timeSampleFor("t9"), "System Default");
  EXPECT_EQ(dialogs::timeCodeFor("System Default (Long)"), "t8b");
  EXPECT_EQ(dialogs::timeCodeFor("nonsense"), "t7b");
}

// Opening and saving with nothing chosen must leave the formats alone: neither key is written and
// both globals keep their codes, here n4b and t9.
TEST_F(Settings, PicturesAreWrittenOnlyWhenChosen) {
  files::FORMAT.DATE = "n4b";
  files::FORMAT.TIME = "t9";
  dialogs::SettingsDialogState state = dialogs::openSettingsState();
  EXPECT_EQ(state.dateSample, "Year Only");
  EXPECT_EQ(state.timeSample, "System Default");
  Writes writes = save(state);
  EXPECT_EQ(valueOf(writes, "DateFormat"), "<not written>");
  EXPECT_EQ(valueOf(writes, "TimeFormat"), "<not written>");
  EXPECT_EQ(files::FORMAT.DATE.str(), "n4b");
  EXPECT_EQ(files::FORMAT.TIME.str(), "t9");

  // The state is opened again so that the choices are compared with the formats in force now. The
  // sample 31/10/59 then gives d5, and the long system time gives t8b.
  state = dialogs::openSettingsState();
  state.dateSample = "31/10/59";
  state.timeSample = "System Default (Long)";
  dialogs::SaveOutcome out;
  writes = save(state, &out);
  EXPECT_TRUE(out.dateChanged && out.timeChanged);
  EXPECT_EQ(valueOf(writes, "DateFormat"), "d5");
  EXPECT_EQ(valueOf(writes, "TimeFormat"), "t8b");
  // The two format keys are not simply added at the end: the log size is still the last write.
  EXPECT_EQ(writes.back().first, "MaxLogSize");
}

// Blanks at the end are dropped before the comparison and blanks in front are not; upper and lower
// case differ. The comparison is made only with the lock on, so "a" and "b" pass when it is off.
TEST_F(Settings, LockPasswords) {
  struct Case {
    const char* name;
    bool locked;
    const char* password;
    const char* confirm;
    dialogs::LockCheck want;
  };
  using dialogs::LockCheck;
  // The long rows differ only beyond byte 32. The ASCII password has 39 bytes and its partner one
  // more; the Cyrillic one has 20 letters in 40 bytes and its partner the first 16 letters, 32
  // bytes. A comparison that stopped at 32 bytes would take both pairs as equal.
  const Case kCases[] = {
      {"equal", true, "Secret", "Secret", LockCheck::Ok},
      {"trailing blanks do not count", true, "Secret  ", "Secret", LockCheck::Ok},
      {"case counts", true, "Secret", "secret", LockCheck::Mismatch},
      {"a leading blank counts", true, " Secret", "Secret", LockCheck::Mismatch},
      {"lock without a password", true, "", "", LockCheck::BlankPassword},
      {"lock off: anything", false, "a", "b", LockCheck::Ok},
      {"a long password counts whole", true, "Secret password that runs past 32 bytes", "Secret password that runs past 32 bytes!", LockCheck::Mismatch},
      {"Cyrillic, whole", true, "ПарольНадёжныйКлючик", "ПарольНадёжныйКлючик", LockCheck::Ok},
      {"Cyrillic, the first 16 letters", true, "ПарольНадёжныйКлючик", "ПарольНадёжныйКл", LockCheck::Mismatch},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(dialogs::checkLockPasswords(c.locked, c.password, c.confirm), c.want);
  }
}

// The passwords are checked before the first write, so a refused save leaves the store and the
// password in force as they were.
TEST_F(Settings, MismatchWritesNothingAndLockOffKeepsThePassword) {
  scheduler::startupSettings().systemLock = true;
  scheduler::startupSettings().systemPassword = "old";
  dialogs::SettingsDialogState state = dialogs::openSettingsState();
  state.password = "new";
  state.confirm = "New";
  dialogs::SaveOutcome out;
  EXPECT_TRUE(save(state, &out).empty());
  EXPECT_EQ(out.lock, dialogs::LockCheck::Mismatch);
  EXPECT_EQ(scheduler::startupSettings().systemPassword, "old");

  // The state still holds the unequal pair "new" and "New", and is not opened again. The save
  // passes all the same, which shows that the lock switch is read from the startup settings when
  // saving, and that with the lock off the typed pair is neither compared nor stored.
  scheduler::startupSettings().systemLock = false;
  const Writes writes = save(state, &out);
  EXPECT_EQ(valueOf(writes, "SysLock"), "0");
  EXPECT_EQ(valueOf(writes, "SysPwd"), "old") << "the typed password is ignored with the lock off";
}

// A lock password of 20 Cyrillic letters (40 bytes) is written whole and loads whole at the next
// start: the prompt opens for it, and not for its first 16 letters.
TEST_F(Settings, NonAsciiLockPasswordIsKeptWhole) {
  // Twenty letters of two bytes each, so the password is longer than 32 bytes.
  const std::string password = "ПарольНадёжныйКлючик";
  scheduler::startupSettings().systemLock = true;
  dialogs::SettingsDialogState state = dialogs::openSettingsState();
  state.password = state.confirm = password;
  // Called with the state alone, saving goes to the real configuration, which LoadConfiguration
  // reads below.
  ASSERT_EQ(dialogs::saveSettings(state).lock, dialogs::LockCheck::Ok);
  // Emptied so that the lock and password checked below can come only from the stored
  // configuration.
  scheduler::startupSettings() = {};
  scheduler::LoadConfiguration();
  ASSERT_TRUE(scheduler::startupSettings().systemLock);
  EXPECT_EQ(scheduler::startupSettings().systemPassword, password);
  EXPECT_TRUE(dialogs::systemPasswordMatches(password, scheduler::startupSettings().systemPassword));
  // The first 32 bytes are exactly 16 whole letters, so the shorter password is valid text and is
  // refused for its length alone, not for a broken letter.
  EXPECT_FALSE(dialogs::systemPasswordMatches(password.substr(0, 32), scheduler::startupSettings().systemPassword));
}

// The flag is changed in the global between two saves of the same state, which is how the dialog's
// own check box changes it. The first save sees no difference, the second does.
TEST_F(Settings, ToolbarChangeIsReportedOnce) {
  dialogs::SettingsDialogState state = dialogs::openSettingsState();
  dialogs::SaveOutcome out;
  (void)save(state, &out);
  EXPECT_FALSE(out.toolbarChanged);
  files::GLO.HIDETOOLBAR = 1;
  (void)save(state, &out);
  EXPECT_TRUE(out.toolbarChanged);
}

// What OK stores is what the next start loads.
TEST_F(Settings, SavedSettingsLoadAtTheNextStart) {
  scheduler::startupSettings().systemLock = true;
  scheduler::startupSettings().explorerScheduleView = true;
  scheduler::SchedulerActive = 0;
  files::START.SCHEDULE = 0;
  files::START.TODO = 1;
  files::MSG.USEEXTERNAL = 0;
  files::MSG.SNOOZEINTERVAL = 15;
  files::EMAIL.HOST = "mail.example.com";
  files::EMAIL.SMTPPASSWORD = "pw";
  files::NEWS.ORGANIZATION = "Acme";
  files::CLIP.DEFAULTACTION = "Paste";
  files::LOG.MAXSIZE = 123456;
  files::TASK.ROUNDING = "Second";
  dialogs::SettingsDialogState state = dialogs::openSettingsState();
  state.password = state.confirm = "Key";
  state.sendInterval = 40;
  state.burstSize = 30;
  // This sample stands for the code d2, which is what the date format must hold after loading.
  state.dateSample = "10/31/1959";
  ASSERT_EQ(dialogs::saveSettings(state).lock, dialogs::LockCheck::Ok);

  // Everything saved is wiped from memory before loading, so the checks below see what went
  // through the store.
  files::clearGlobals();
  scheduler::startupSettings() = {};
  // Set to the opposite of what was saved: the 0 expected below then proves that the load put it
  // there.
  scheduler::SchedulerActive = 1;
  scheduler::LoadConfiguration();
  EXPECT_TRUE(scheduler::startupSettings().systemLock);
  EXPECT_EQ(scheduler::startupSettings().systemPassword, "Key");
  EXPECT_TRUE(scheduler::startupSettings().explorerScheduleView);
  EXPECT_EQ(scheduler::SchedulerActive, 0);
  EXPECT_EQ(files::START.SCHEDULE, 0);
  EXPECT_EQ(files::START.TODO, 1);
  EXPECT_EQ(files::MSG.USEEXTERNAL, 0);
  EXPECT_EQ(files::MSG.SNOOZEINTERVAL, 15);
  EXPECT_EQ(files::EMAIL.HOST.str(), "mail.example.com");
  EXPECT_EQ(files::EMAIL.SMTPPASSWORD.str(), "pw");
  EXPECT_EQ(files::NEWS.ORGANIZATION.str(), "Acme");
  EXPECT_EQ(files::CLIP.DEFAULTACTION.str(), "Paste");
  EXPECT_EQ(files::LOG.MAXSIZE, 123456);
  EXPECT_EQ(files::TASK.ROUNDING.str(), "Second");
  EXPECT_EQ(files::SCRIPT.DELAYLEN, 40);
  EXPECT_EQ(files::KEYS.MAXCHARSPERSEND, 30);
  EXPECT_EQ(files::FORMAT.DATE.str(), "d2");
}

// Settings whose boxes showed less than they hold (an SMTP password of 50 bytes in a box of 32,
// names of 255 bytes in boxes of 254) came back cut from an OK that changed something else: the
// mail server then refused the password it was given.
TEST_F(Settings, ValuesLongerThanTheirBoxesAreKeptWholeAtOK) {
  struct Case {
    const char* name;
    std::string password, senderName;
  };
  // The password box holds 32 bytes and the name box 254. In the first row both values are one
  // byte too long. In the second the box ends in the middle of a two-byte letter: 31 + 2 = 33 and
  // 253 + 2 = 255. In the third a four-byte character ends the value: 46 + 4 = 50 and 251 + 4 =
  // 255.
  const Case kCases[] = {
      {"ASCII one past the boxes", std::string(33, 'p'), std::string(255, 'n')},
      {"two-byte letters across the boxes", std::string(31, 'p') + "ä", std::string(253, 'n') + "ä"},
      {"a password at its room", std::string(46, 'p') + "\xF0\x9F\x98\x80", std::string(251, 'n') + "\xF0\x9F\x98\x80"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    files::EMAIL.SMTPPASSWORD = c.password;
    files::EMAIL.SENDERNAME = c.senderName;
    files::GLO.HIDETOOLBAR = 0;
    // Makes sure that the globals themselves hold the values whole, so a value found cut later was
    // cut on its way through saving, loading or the dialog.
    ASSERT_EQ(files::EMAIL.SMTPPASSWORD.str(), c.password);
    ASSERT_EQ(files::EMAIL.SENDERNAME.str(), c.senderName);
    dialogs::SettingsDialogState state = dialogs::openSettingsState();
    // Saved and loaded once without a window, so the dialog opens on stored values and a failure
    // further down points to its boxes.
    ASSERT_EQ(dialogs::saveSettings(state).lock, dialogs::LockCheck::Ok);
    files::clearGlobals();
    scheduler::LoadConfiguration();
    ASSERT_EQ(files::EMAIL.SMTPPASSWORD.str(), c.password);
    ScriptedHost host;
    runScript([&](Driver& d) {
      d.later([] { dialogs::Setup(); });
      WindowDriver w = d.waitWindow("Setup");
      w.selectTab("General");
      // Only this box is touched. The password and name are left alone, and OK must store them as
      // they were, not as their boxes show them.
      w.check("?GLO:HIDETOOLBAR", true);
      closeWith(d, w, "?OK");
    });
    files::clearGlobals();
    scheduler::LoadConfiguration();
    EXPECT_EQ(files::GLO.HIDETOOLBAR, 1) << "the change was stored";
    EXPECT_EQ(files::EMAIL.SMTPPASSWORD.str(), c.password);
    EXPECT_EQ(files::EMAIL.SENDERNAME.str(), c.senderName);
  }
}

// The edits go straight into the globals, so Cancel has to load the stored settings again to undo
// them. The test goes through the dialog twice, first leaving by Cancel and then by OK.
TEST_F(Settings, CancelDiscardsAndOkStores) {
  files::PUTCONFIG("HideToolbar", "0");
  files::PUTCONFIG("MaxClipboardEntries", "50");
  scheduler::LoadConfiguration();
  std::vector<std::pair<int, int>> posts;
  // Records the posted events instead of sending them, so the test can tell that Cancel posts none
  // and OK just one.
  scheduler::services().post = [&](int event, int thread) { posts.emplace_back(event, thread); };
  ScriptedHost host;
  runScript([&](Driver& d) {
    d.later([] { dialogs::Setup(); });
    WindowDriver w = d.waitWindow("Setup");
    EXPECT_EQ(w.title(), "Options");
    w.selectTab("General");
    w.check("?GLO:HIDETOOLBAR", true);
    d.gui([] { EXPECT_EQ(files::GLO.HIDETOOLBAR, 1) << "an edit takes effect at once"; });
    closeWith(d, w, "?Cancel");
    d.gui([] { EXPECT_EQ(files::GLO.HIDETOOLBAR, 0) << "Cancel reloads the stored settings"; });
    EXPECT_TRUE(posts.empty());

    // Cancel brought the flag back to 0, so ticking the box is a change again and OK has something
    // to report to the frame.
    d.later([] { dialogs::Setup(); });
    w = d.waitWindow("Setup");
    w.selectTab("General");
    w.check("?GLO:HIDETOOLBAR", true);
    w.selectTab("Clipboard");
    w.enter("?CLIP:MAXENTRIES", "75");
    closeWith(d, w, "?OK");
  });
  EXPECT_EQ(files::GETCONFIG("HideToolbar"), "1");
  EXPECT_EQ(files::GETCONFIG("MaxClipboardEntries"), "75");
  // An ASSERT, since the next line reads the first element and must not do so on an empty list.
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0], std::make_pair(int(scheduler::EVENT::ToolbarChanged), scheduler::kFrameThread));
}

TEST_F(Settings, ControlsFollowTheirSwitches) {
  // Logging starts switched off, so the size box is seen disabled first and then enabled by the
  // tick.
  files::LOG.ACTIVE = 0;
  ScriptedHost host;
  runScript([&](Driver& d) {
    d.later([] { dialogs::Setup(); });
    WindowDriver w = d.waitWindow("Setup");
    EXPECT_FALSE(w.enabled("?LOG:MAXSIZE"));
    EXPECT_FALSE(w.enabled("?Password"));
    w.selectTab("History");
    w.check("?LOG:ACTIVE", true);
    EXPECT_TRUE(w.enabled("?LOG:MAXSIZE"));
    EXPECT_TRUE(w.enabled("?LOG:ALLEXITCODES"));
    EXPECT_FALSE(w.enabled("?LOG:USENTEVENT")) << "no service module keeps a system log here";
    EXPECT_FALSE(w.enabled("?TASK:NEWPROC16")) << "every program starts in a process of its own";
    EXPECT_EQ(w.tabs("?CurrentTab").size(), 9u);
    w.selectTab("E-mail");
    w.check("?EMAIL:USEMAPI", true);
    EXPECT_TRUE(w.shown("?EMAIL:MAPINAME"));
    EXPECT_FALSE(w.shown("?EMAIL:HOST"));
    EXPECT_EQ(w.tabs("?CurrentTab").size(), 8u) << "the News tab goes with MAPI";
    w.selectTab("Security");
    w.check("?GLO:SystemLocked", true);
    EXPECT_TRUE(w.enabled("?Password"));
    // A lock without a password is refused.
    host.expectMessage("The system lock needs a password.", ui::BUTTON::Ok);
    // The message is registered before the press because the box comes up while OK is being
    // handled. OK must then leave the dialog open, so the user can correct the password.
    w.press("?OK");
    d.settle();
    EXPECT_TRUE(w.isOpen());
    w.type("?Password", "abc");
    w.type("?Confirm", "abd");
    host.expectMessage("The system lock passwords do not match.", ui::BUTTON::Ok);
    w.press("?OK");
    d.settle();
    EXPECT_TRUE(w.isOpen());
    closeWith(d, w, "?Cancel");
  });
  // Nothing pending means that both refusals were really shown, not just that the dialog stayed
  // open.
  EXPECT_FALSE(host.pending());
}

// Every page's prompts show whole beside their boxes: the News page's first prompt lost its
// closing bracket under the box.
TEST_F(Settings, EveryPagesPromptsShowWhole) {
  ScriptedHost host;
  runScript([&](Driver& d) {
    d.later([] { dialogs::Setup(); });
    WindowDriver w = d.waitWindow("Setup");
    const std::vector<std::string> pages = w.tabs("?CurrentTab");
    // The page count is checked first so that a missing page cannot pass unnoticed: the loop below
    // visits only the pages it is given.
    ASSERT_EQ(pages.size(), 9u);
    for (const std::string& page : pages) {
      SCOPED_TRACE(page);
      w.selectTab(page);
      // Lets the page finish its layout after the switch; the widths measured below depend on it.
      d.settle();
      w.with([](ui::Window& win) {
        for (int feq : win.allControls()) {
          const auto* label = qobject_cast<const QLabel*>(win.control(feq)->view());
          // Left out are labels whose text may run over several lines, hidden ones and those
          // without text, since a single-line width says nothing about them.
          if (!label || !label->isVisible() || label->wordWrap() || label->text().isEmpty()) continue;
          QString shown = label->text();
          // The ampersand marks the shortcut letter and is not drawn, so measuring it would make
          // the text seem wider than it is.
          shown.remove(QLatin1Char('&'));
          // The width of the text in the label's own font against the room inside the label: a
          // wider text would be cut.
          EXPECT_LE(label->fontMetrics().horizontalAdvance(shown), label->contentsRect().width())
              << shown.toStdString();
        }
      });
    }
    closeWith(d, w, "?Cancel");
  });
}

// The warning needs /I on the command line and is held back by /CONFIG. A start with neither says
// nothing.
TEST_F(Settings, InactiveStartWarnsUnlessConfiguring) {
  struct Case {
    std::vector<std::string> args;
    bool warns;
  };
  const Case kCases[] = {{{"ov98", "/I"}, true}, {{"ov98", "/I", "/CONFIG"}, false}, {{"ov98"}, false}};
  for (const Case& c : kCases) {
    std::string line;
    for (const std::string& a : c.args) line += a + " ";
    rt::setCommandLine(line);
    ScriptedHost host;
    // Expected only in the case that warns. The count after the run covers the other two, where no
    // box may appear.
    if (c.warns) host.expectMessage("inactivated", ui::BUTTON::Ok);
    runScript([&](Driver& d) {
      d.later([] { dialogs::Setup(); });
      WindowDriver w = d.waitWindow("Setup");
      closeWith(d, w, "?Cancel");
    });
    EXPECT_EQ(host.messages().size(), c.warns ? 1u : 0u);
  }
  // The command line belongs to the whole process, so it is left plain for the tests that follow.
  rt::setCommandLine("ov98");
}

// With the lock on, the password prompt comes up in place of the dialog, and cancelling it must
// end the call.
TEST_F(Settings, RefusedLockPromptOpensNothing) {
  scheduler::startupSettings().systemLock = true;
  scheduler::startupSettings().systemPassword = "Key";
  ScriptedHost host;
  runScript([&](Driver& d) {
    d.later([] { dialogs::Setup(); });
    WindowDriver prompt = d.waitWindow("fPasswordValidation");
    closeWith(d, prompt, "?Cancel");
    // Gives a dialog opened late the time to appear; without this the search below could pass too
    // early.
    d.settle();
    for (ui::Window* w : ui::openWindows()) EXPECT_NE(w->manager()->procedureName(), "Setup");
  });
}

TEST_F(Settings, FrameCommandOpensTheDialog) {
  // Holds whether or not an earlier test in the same process registered the windows: the command
  // may be available only if its window is registered.
  EXPECT_FALSE(scheduler::CommandAvailable(scheduler::Command::Setup) && !scheduler::programWindowRegistered("Setup"));
  dialogs::registerWindows();
  EXPECT_TRUE(scheduler::CommandAvailable(scheduler::Command::Setup));
  EXPECT_TRUE(scheduler::CommandAvailable(-114)) << "the toolbar's Options";
}

// The mail sender program sends its own test message; the profile typed for the test is not kept.
TEST_F(Settings, MapiTestRunsTheMailSenderAndKeepsTheStoredProfile) {
  mapi::testing::RecordingSendmail sendmail;
  files::PUTCONFIG("Sender", "me@example.com");
  files::PUTCONFIG("SenderName", "Me Myself");
  files::PUTCONFIG("UseMAPI", "1");
  files::PUTCONFIG("MAPIName", "Profile A");
  files::PUTCONFIG("Host", "mail.example.com");
  scheduler::LoadConfiguration();
  ScriptedHost host;
  host.expectMessage("Test message sent.", ui::BUTTON::Ok);
  runScript([&](Driver& d) {
    d.later([] { dialogs::Setup(); });
    WindowDriver w = d.waitWindow("Setup");
    w.selectTab("E-mail");
    EXPECT_FALSE(w.shown("?EMAIL:HOST"));
    // Differs from the stored Profile A, so the checks can tell the profile typed for the test
    // from the one kept.
    w.enter("?EMAIL:MAPINAME", "Profile B");
    w.press("?TestSettings");
    d.settle();
    // Checked while the dialog is still open, so it is the test itself that gives the profile back
    // and not the reload done by Cancel.
    EXPECT_EQ(files::GETCONFIG("MAPIName"), "Profile A") << "given back after the test";
    closeWith(d, w, "?Cancel");
  });
  EXPECT_FALSE(host.pending());
  // One run for one press, checked before the first message is read.
  ASSERT_EQ(sendmail.runs(), 1);
  EXPECT_EQ(mapi::testing::addresses(mapi::testing::header(sendmail.message(1), "To")),
            std::vector<std::string>{"me@example.com"});
  EXPECT_EQ(files::GETCONFIG("MAPIName"), "Profile A");
}

// The service program is looked for beside this program, both when the scheduler is switched on
// and when OK stamps its INI file in the data folder.
TEST_F(Settings, ServiceProgramBesideTheProgram) {
  // Kept apart from the data folder, so that a search in the wrong one of the two would be
  // noticed.
  const std::filesystem::path programs = dir() / "programs";
  std::filesystem::create_directories(programs);
  files::EXEPATH = programs.string();
  // Starts switched off, so that ticking the box below really switches the scheduler on.
  scheduler::SchedulerActive = 0;
  // The INI file exists from the start, so an empty "Last Update" after the first run is due to
  // the absent service program and not to an absent file.
  ASSERT_EQ(rt::PUTINI("Main", "Next Task", "12/24/2025 9:00", ".\\OVNT.INI"), rt::Err::None);
  ScriptedHost host;
  runScript([&](Driver& d) {
    d.later([] { dialogs::Setup(); });
    WindowDriver w = d.waitWindow("Setup");
    w.check("?APP:TaskExecutionActive", true);  // not installed: no warning
    closeWith(d, w, "?OK");
  });
  EXPECT_TRUE(host.messages().empty());
  EXPECT_EQ(rt::GETINI("Main", "Last Update", "", ".\\OVNT.INI"), "");

  { std::ofstream(programs / "OVNT.EXE") << "x"; }
  // The first run switched the scheduler on, so it is switched off again for the second tick to
  // count as a change.
  scheduler::SchedulerActive = 0;
  // The time counts hundredths of a second and starts from 1 at midnight: 12.5 hours × 360000 + 1
  // = 4500001. The clock is fixed so that the stamp can be compared as text.
  rt::setTestClock(rt::DATE(12, 24, 2025), 4500001);  // 12:30
  host.expectMessage("You have just enabled the main UI scheduler.", ui::BUTTON::Ok);
  runScript([&](Driver& d) {
    d.later([] { dialogs::Setup(); });
    WindowDriver w = d.waitWindow("Setup");
    w.check("?APP:TaskExecutionActive", true);
    closeWith(d, w, "?OK");
  });
  EXPECT_FALSE(host.pending());
  // The short date of the system (MM/dd/yy in this test) and the time with seconds.
  EXPECT_EQ(rt::GETINI("Main", "Last Update", "", ".\\OVNT.INI"), "12/24/25 12:30:00");
}

// Adds a mail server on this machine, started once and shared by the tests of this class. Its
// messages pile up from test to test, so a test notes the count before sending and looks only at
// what came after.
class SmtpTest : public Settings {
 protected:
  static void SetUpTestSuite() {
    // An array and not a pointer to a literal, because mkdtemp writes the name it chose over the X
    // characters.
    char tmpl[] = "/tmp/ov-settings-mail-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    s_dir = tmpl;
    s_sink = new smtp::testing::SmtpSink(s_dir + "/mail", "tester", "s3cret");
    ASSERT_GT(s_sink->port(), 0) << "the loopback mail server did not start";
  }
  static void TearDownTestSuite() {
    // The server goes before its folder, which it may still be using. The error code keeps a
    // failed removal from throwing.
    delete s_sink;
    std::error_code ec;
    std::filesystem::remove_all(s_dir, ec);
  }
  static inline std::string s_dir;
  static inline smtp::testing::SmtpSink* s_sink = nullptr;
};

TEST_F(SmtpTest, TestMessageGoesToTheSenderAndIsLogged) {
  files::PRODUCTNAME = "Orvane";
  files::VERSIONNUMBER = "5.0";
  files::EMAIL.HOST = "smtp://" + s_sink->address();  // the sink offers no STARTTLS: a clear log-on chosen
  files::EMAIL.SENDER = "me@example.com";
  files::EMAIL.SENDERNAME = "Me Myself";
  files::EMAIL.SMTPNAME = "tester";
  files::EMAIL.SMTPPASSWORD = "s3cret";
  const size_t before = s_sink->count();
  ScriptedHost host;
  host.expectMessage("Test message sent without errors.", ui::BUTTON::Ok);
  runScript([&](Driver& d) {
    d.later([] { dialogs::Setup(); });
    WindowDriver w = d.waitWindow("Setup");
    w.selectTab("E-mail");
    w.press("?TestSettings");
    d.settle();
    EXPECT_TRUE(w.isOpen()) << "the dialog stays open";
    closeWith(d, w, "?Cancel");
  });
  EXPECT_FALSE(host.pending());
  // Only what arrived after the count was taken, so mail from the other tests does not matter.
  const auto mails = s_sink->messages(before);
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_EQ(mails[0].recipients, std::vector<std::string>{"me@example.com"}) << "no blind copy to anyone else";
  EXPECT_EQ(mails[0]["subject"], "Test E-mail");
  EXPECT_EQ(mails[0]["from"], "Me Myself <me@example.com>");
  EXPECT_EQ(mails[0].login, "tester");
  EXPECT_NE(mails[0].raw.find("This is a test e-mail from Me Myself using Orvane 5.0 Build 597"), std::string::npos);
  const std::string log = (dir() / "SMTPTEST.LOG").string();
  EXPECT_EQ(rt::GETINI("E-mail", "Host", "", log), "smtp://" + s_sink->address());
  EXPECT_EQ(rt::GETINI("E-mail", "User", "", log), "tester");
  EXPECT_EQ(rt::GETINI("E-mail", "Pwd", "", log), "set") << "whether a password is set, never the password nor its length";
  EXPECT_EQ(rt::GETINI("E-mail", "From", "", log), "Me Myself <me@example.com>");
  // The log writes the recipient as name, colon, address, unlike the From line with its angle
  // brackets.
  EXPECT_EQ(rt::GETINI("E-mail", "To", "", log), "Me Myself: me@example.com");
  EXPECT_EQ(rt::GETINI("E-mail", "Error", "", log), "No error");
}

// Test Settings with a server that needs STARTTLS and a log-on: the first test goes over TLS;
// then someone between takes STARTTLS out of the server's EHLO reply and leaves AUTH PLAIN LOGIN.
// The second test sends nothing of the log-on and tells the user why.
TEST_F(SmtpTest, AStrippedStartTlsIsToldAndGetsNoPassword) {
  const std::string& certs = ov::testing::testCertificates();
  ASSERT_FALSE(certs.empty()) << "openssl could not make the test certificates";
  // A server of its own, because this test needs one with a certificate, and the shared one offers
  // no STARTTLS.
  smtp::testing::SmtpSink sink(s_dir + "/tls-mail", "tester", "s3cret", certs + "/good.crt", certs + "/good.key");
  ASSERT_GT(sink.port(), 0);
  // Stands between the program and the server: it records what the client sends and can alter what
  // the server answers. The settings name its port, not the server's.
  ov::testing::TcpCapture wire(uint16_t(sink.port()));
  auto testSettings = [&] {
    // Cancel reloads the settings: they are typed again for each test, as the user would.
    files::EMAIL.HOST = "localhost:" + std::to_string(wire.port());
    files::EMAIL.SENDER = "me@example.com";
    files::EMAIL.SMTPNAME = "tester";
    files::EMAIL.SMTPPASSWORD = "s3cret";
    runScript([&](Driver& d) {
      d.later([] { dialogs::Setup(); });
      WindowDriver w = d.waitWindow("Setup");
      w.selectTab("E-mail");
      w.press("?TestSettings");
      d.settle();
      closeWith(d, w, "?Cancel");
    });
  };
  ScriptedHost host;
  host.expectMessage("Test message sent without errors.", ui::BUTTON::Ok);
  // This run has to come first and succeed: the refusal in the second run rests on the same host
  // having offered encryption before.
  testSettings();
  EXPECT_FALSE(host.pending());
  EXPECT_EQ(sink.count(), 1u);
  // Marks where the first session ends, so the search for the password later covers the second
  // session alone.
  const size_t seen = wire.clientBytes().size();
  wire.setServerFilter([](std::string s) {
    // The erased line is 14 bytes long: 4 for "250-", 8 for "STARTTLS" and 2 for the line end.
    // Taking out the whole line leaves the rest of the reply well formed.
    for (size_t at; (at = s.find("250-STARTTLS\r\n")) != std::string::npos;) s.erase(at, 14);
    return s;
  });
  host.expectMessage("Test message not sent.", ui::BUTTON::Ok);
  testSettings();
  EXPECT_FALSE(host.pending());
  const std::string told = host.messages().back().text;
  EXPECT_NE(told.find("offered encryption before"), std::string::npos) << told;
  EXPECT_NE(told.find("The password was not sent"), std::string::npos) << told;
  EXPECT_EQ(sink.count(), 1u);
  const std::string after = wire.clientBytes().substr(seen);
  // Shows that the second session did reach the greeting. Without it, finding no AUTH would prove
  // nothing, as an empty recording would pass too.
  EXPECT_NE(after.find("EHLO"), std::string::npos);
  EXPECT_EQ(after.find("AUTH"), std::string::npos) << after;
  EXPECT_EQ(after.find("czNjcmV0"), std::string::npos);  // "s3cret" in base64
  EXPECT_EQ(after.find("s3cret"), std::string::npos);
}

// Two ways to fail: with no address and host, nothing is tried and no log is written; with a wrong
// password, the sending is tried, fails and is logged.
TEST_F(SmtpTest, FailureAndMissingSettingsAreReported) {
  ScriptedHost host;
  host.expectMessage("You must enter your reply to address and mail host.", ui::BUTTON::Ok);
  runScript([&](Driver& d) {
    d.later([] { dialogs::Setup(); });
    WindowDriver w = d.waitWindow("Setup");
    w.selectTab("E-mail");
    w.press("?TestSettings");
    d.settle();
    closeWith(d, w, "?Cancel");
  });
  EXPECT_FALSE(std::filesystem::exists(dir() / "SMTPTEST.LOG")) << "nothing sent, nothing logged";

  files::EMAIL.HOST = s_sink->address();
  files::EMAIL.SENDER = "me@example.com";
  files::EMAIL.SMTPNAME = "tester";
  files::EMAIL.SMTPPASSWORD = "wrong";
  host.expectMessage("Test message not sent.", ui::BUTTON::Ok);
  // Called directly, without the dialog: the function shows its own message box, and a result
  // other than 0 means failure.
  EXPECT_NE(dialogs::sendSmtpTestMessage(), 0);
  EXPECT_FALSE(host.pending());
  // The default is "No error" on purpose: if the log or its entry were absent, the default would
  // come back and fail the check.
  EXPECT_NE(rt::GETINI("E-mail", "Error", "No error", (dir() / "SMTPTEST.LOG").string()), "No error");
}

// A name with quotes is written in the From line inside quotes, its own quotes escaped by
// backslashes, while the logged recipient keeps the name as typed. Without a name both lines hold
// the bare address, with no brackets or colon.
TEST_F(SmtpTest, SenderNamesInTheLogAndTheFromLine) {
  struct Case {
    const char* name;
    const char* senderName;
    const char* loggedFrom;
    const char* loggedTo;
  };
  const Case kCases[] = {
      {"no name", "", "me@example.com", "me@example.com"},
      {"quotes in the name", "Pat \"PJ\" O'Neil", "\"Pat \\\"PJ\\\" O'Neil\" <me@example.com>",
       "Pat \"PJ\" O'Neil: me@example.com"},
  };
  files::EMAIL.HOST = s_sink->address();
  files::EMAIL.SENDER = "me@example.com";
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    files::EMAIL.SENDERNAME = c.senderName;
    const size_t before = s_sink->count();
    ScriptedHost host;
    host.expectMessage("Test message sent without errors.", ui::BUTTON::Ok);
    EXPECT_EQ(dialogs::sendSmtpTestMessage(), 0);
    EXPECT_FALSE(host.pending());
    const auto mails = s_sink->messages(before);
    ASSERT_EQ(mails.size(), 1u);
    // The server's reading of the header must give back the name as typed, so the escaping is
    // undone correctly on the other side.
    EXPECT_EQ(mails[0]["from-name"], c.senderName);
    EXPECT_EQ(mails[0]["from-address"], "me@example.com");
    EXPECT_EQ(mails[0]["from-defects"], "");
    const std::string log = (dir() / "SMTPTEST.LOG").string();
    EXPECT_EQ(rt::GETINI("E-mail", "From", "", log), c.loggedFrom);
    EXPECT_EQ(rt::GETINI("E-mail", "To", "", log), c.loggedTo);
  }
}

}  // namespace
