// Key tokens and title patterns (no display needed).
#include <gtest/gtest.h>

#include "scheduler/keystrokes.h"

namespace ov::scheduler {
namespace {

TEST(KeyTokens, NamesAndModifiers) {
  struct Case {
    const char* token;
    int want;
  };
  const Case cases[] = {
      {"CTRL-S", kCtrl | 'S'},
      {"^S", kCtrl | 'S'},
      {"ctrl+s", kCtrl | kShift | 'S'},  // "+" after the word adds Shift
      {"+%F4", kShift | kAlt | 115},
      {"ALT-F4", kAlt | 115},
      {"SHIFT-TAB", kShift | 9},
      {"KEYF5", 116},
      {"F12", 123},
      {"F13", 0},
      {"ENTER", 13},
      {"pad7", 103},
      {"PgDn", 34},
      {"DELETE", 46},
      {"MOUSELEFT2", kMouseLeft2},
      {"^MOUSE", kCtrl | kMouseLeft},
      {"7", '7'},
      {"TODAY", 0},
      {"CTRL", 0},
      {"ENTER 3", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.token);
    EXPECT_EQ(ParseKeyToken(c.token), c.want);
  }
}

TEST(KeyTokens, TitlePatterns) {
  struct Case {
    const char *pattern, *title;
    bool want;
  };
  const Case cases[] = {
      {"*pad", "Untitled - Notepad", true},
      {"Untitled*", "Untitled - Notepad", true},
      {"untitled - notepad", "Untitled - Notepad", true},
      {"Notepad", "Untitled - Notepad", false},
      {"*", "Anything", true},
      {"*pad*", "Untitled - Notepad", true},  // file patterns: "*" and "?" anywhere
      {"*xcalc*", "my xcalc window", true},
      {"*XCALC*", "my xcalc", true},
      {"*xcalc*", "my calculator", false},
      {"my ?calc*", "my xcalc window", true},
      {"my ?calc*", "my calc window", false},
      {"*calc*dow", "my xcalc window", true},
      {"?", "ab", false},
      {"a?", "ab", true},
      {"what?", "what?", true},
      {"*ü*", "Grüße", true},
      {"Editor ", "editor", true},              // trailing blanks do not count
      // Only a whole-title match: titles that merely begin alike, or hold the text somewhere,
      // are other windows.
      {"Ledger*2026", "Ledger 2025 closed year", false},
      {"Ledger*2026", "Ledger 2026 draft", false},
      {"Ledger*2026", "Ledger - 2026", true},
      {"Unt*ignored", "Untitled - Notepad", false},
      {"*Note", "Untitled - Notepad", false},
      {"*Ledger", "Ledger 2026", false},
      {"*Ledger*", "My Ledger 2026", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " / " + c.title);
    EXPECT_EQ(titleMatchesPattern(c.pattern, c.title), c.want);
  }
}

// Titles that differ in case alone belong to different windows: the one written as the user
// wrote it is found wherever it stands in the list; case stops counting only where no title
// matches with it.
TEST(KeyTokens, ATitleWrittenWithItsCaseFindsThatWindowFirst) {
  const std::vector<WindowEntry> saved = TopWindowList;
  struct Restore {
    const std::vector<WindowEntry>& saved;
    ~Restore() { TopWindowList = saved; }
  } restore{saved};
  TopWindowList = {{11, "NOTES", ""}, {12, "Notes", ""}, {13, "notes.txt - Editor", ""}, {14, "Notes.TXT - editor", ""}};
  struct Case {
    const char* pattern;
    os::WindowId want;
  };
  const Case cases[] = {
      {"Notes", 12},
      {"NOTES", 11},
      {"notes", 11},  // no title is written so: the first in any case
      {"Notes.TXT*", 14},
      {"notes.txt*", 13},
      {"NOTES.TXT*", 13},
      {"~Notes", 12},
      {"Notes?TXT - editor", 14},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    EXPECT_EQ(FindWindowByPattern(c.pattern, "", true), c.want);
  }
}

}  // namespace
}  // namespace ov::scheduler
