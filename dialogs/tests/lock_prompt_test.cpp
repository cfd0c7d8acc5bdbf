// The system-lock prompt: how an entry is compared with the stored password, and the prompt's
// answers (lock off, wrong password refused, right password with and without unlocking the
// session, Enter confirming).
#include <gtest/gtest.h>

#include "dialogs/lock_prompt.h"
#include "dialogs/tests/fixture.h"
#include "scheduler/program_body.h"
#include "scheduler/tick.h"

using namespace ov;

namespace {

// Every test starts from the lock on, the session locked and "Open Sesame" stored, then changes
// only what it is about. Comparison is tested by calling the matcher directly. The prompt is
// tested by running it beside a script that types, ticks and presses as a user would, after which
// the test reads the returned answer and the session's unlocked flag. Settings and flag are shared
// program state, so they are set before a prompt opens.
class LockPrompt : public dialogs::testing::DataFolder {
 protected:
  void SetUp() override {
    DataFolder::SetUp();
    scheduler::startupSettings() = {};
    scheduler::startupSettings().systemLock = true;
    scheduler::startupSettings().systemPassword = "Open Sesame";
    scheduler::tickState().unlocked = false;
  }
  // Puts the shared settings back too, so that a test outside this fixture does not meet a lock
  // left on or a session left unlocked.
  void TearDown() override {
    scheduler::startupSettings() = {};
    scheduler::tickState().unlocked = false;
    DataFolder::TearDown();
  }

  // Answers one prompt with `entry`; the prompt's answer. The host, installed by the caller,
  // answers the boxes the prompt shows.
  bool answer(const char* entry, bool unlock, ScriptedHost& /*host*/) {
    bool result = false;
    runScript([&](Driver& d) {
      // The call returns only once the prompt is answered, so it is queued and the script goes on
      // to wait for its window.
      d.later([&] { result = dialogs::fPasswordValidation(); });
      WindowDriver w = d.waitWindow("fPasswordValidation");
      EXPECT_EQ(w.title(), "Password Required");
      w.type("?Password", entry);
      // The box is set either way, so the result does not rest on how the prompt first shows it.
      w.check("?Unlock", unlock);
      closeWith(d, w, "?OK");
    });
    return result;
  }
};

TEST_F(LockPrompt, EntryMatchesStoredPasswordExactly) {
  const std::string cyrillic = "ПарольНадёжныйКлючик";  // 20 letters, 40 bytes
  struct Case {
    const char* name;
    std::string entry, stored;
    bool matches;
  };
  // The near misses catch a comparison that stops early: 32 bytes of the Cyrillic password are 16
  // whole letters, and 33 against 40 letters A differ only in length.
  const Case kCases[] = {
      {"same text", "Open Sesame", "Open Sesame", true},
      {"letter case counts", "OPEN sesame", "Open Sesame", false},
      {"letter case counts beyond ASCII", "парольнадёжныйключик", cyrillic, false},
      {"trailing blanks do not count", "Open Sesame   ", "Open Sesame", true},
      {"a leading blank counts", " Open Sesame", "Open Sesame", false},
      {"shorter", "Open", "Open Sesame", false},
      {"empty", "", "Open Sesame", false},
      {"20 Cyrillic letters, whole", cyrillic, cyrillic, true},
      {"their first 16 letters are not the password", cyrillic.substr(0, 32), cyrillic, false},
      {"a long password counts whole", std::string(33, 'A'), std::string(40, 'A'), false},
      {"a long password matches itself", std::string(200, 'A'), std::string(200, 'A'), true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(dialogs::systemPasswordMatches(c.entry, c.stored), c.matches);
  }
}

// Each half leaves a single reason to pass: first the lock is off while the session is locked,
// then the lock is on while the session is unlocked. No script runs here, so nothing would answer
// a prompt.
TEST_F(LockPrompt, NoPromptWhileOffOrUnlocked) {
  ScriptedHost host;
  scheduler::startupSettings().systemLock = false;
  EXPECT_TRUE(dialogs::fPasswordValidation());
  scheduler::startupSettings().systemLock = true;
  scheduler::tickState().unlocked = true;
  EXPECT_TRUE(dialogs::fPasswordValidation());
}

// A wrong password, confirmed with Enter in the entry, is refused with a message and the window
// stays open with the entry emptied; the right password typed there, confirmed with Enter, opens.
TEST_F(LockPrompt, WrongPasswordAsksAgainAndEnterConfirms) {
  ScriptedHost host;
  host.expectMessage("The password you have entered is incorrect.", ui::BUTTON::Ok);
  bool result = false;
  runScript([&](Driver& d) {
    d.later([&] { result = dialogs::fPasswordValidation(); });
    WindowDriver w = d.waitWindow("fPasswordValidation");
    // One letter short of the stored password, so a comparison by prefix would let it in.
    w.type("?Password", "Open Sesam");
    w.key("?Password", ui::Key::Enter);
    d.settle();
    // A failed ASSERT leaves only this lambda; the checks after runScript still run.
    ASSERT_TRUE(w.isOpen()) << "a wrong password keeps the window for a second try";
    EXPECT_EQ(w.text("?Password"), "") << "the wrong entry is emptied";
    EXPECT_FALSE(scheduler::tickState().unlocked);
    w.type("?Password", "Open Sesame");
    w.check("?Unlock", true);
    w.key("?Password", ui::Key::Enter);
    d.waitClosed(w);
  });
  EXPECT_TRUE(result);
  // Two entries but one message: the right password adds none.
  ASSERT_EQ(host.messages().size(), 1u);
  EXPECT_EQ(host.messages()[0].title, "Access Denied");
  EXPECT_FALSE(host.pending());
  EXPECT_TRUE(scheduler::tickState().unlocked);
}

// Cancel after one or two wrong entries still refuses.
TEST_F(LockPrompt, CancelAfterWrongPasswordsRefuses) {
  ScriptedHost host;
  host.expectMessage("The password you have entered is incorrect.", ui::BUTTON::Ok);
  host.expectMessage("The password you have entered is incorrect.", ui::BUTTON::Ok);
  // Starts as true, so that the false expected below must come from the prompt's answer.
  bool result = true;
  runScript([&](Driver& d) {
    d.later([&] { result = dialogs::fPasswordValidation(); });
    WindowDriver w = d.waitWindow("fPasswordValidation");
    for (const char* entry : {"one", "two"}) {
      w.type("?Password", entry);
      w.key("?Password", ui::Key::Enter);
      // Lets the refusal finish and empty the entry before the next one is typed.
      d.settle();
    }
    closeWith(d, w, "?Cancel");
  });
  EXPECT_FALSE(result);
  EXPECT_FALSE(host.pending());
  EXPECT_FALSE(scheduler::tickState().unlocked);
}

// The order matters: the second answer waits for a prompt of its own, which appears only because
// the first left the session locked. The last call runs without a script, as the unlocked session
// must pass without a window.
TEST_F(LockPrompt, RightPasswordUnlocksTheSessionOnlyWhenAsked) {
  ScriptedHost host;
  EXPECT_TRUE(answer("Open Sesame", false, host));
  EXPECT_FALSE(scheduler::tickState().unlocked) << "the next guarded operation asks again";
  EXPECT_TRUE(answer("Open Sesame", true, host));
  EXPECT_TRUE(scheduler::tickState().unlocked);
  EXPECT_TRUE(dialogs::fPasswordValidation()) << "no further prompt";
  EXPECT_TRUE(host.messages().empty());
}

TEST_F(LockPrompt, CancelRefuses) {
  ScriptedHost host;
  bool result = true;
  runScript([&](Driver& d) {
    d.later([&] { result = dialogs::fPasswordValidation(); });
    WindowDriver w = d.waitWindow("fPasswordValidation");
    // The right password is typed, so the refusal can come only from Cancel.
    w.type("?Password", "Open Sesame");
    closeWith(d, w, "?Cancel");
  });
  EXPECT_FALSE(result);
}

}  // namespace
