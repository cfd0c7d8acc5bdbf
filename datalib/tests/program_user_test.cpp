#include "datalib/program_user.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/os/user.h"
#include "platform/rt/command_line.h"

namespace ov::files {
namespace {

std::string times(std::string_view piece, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += piece;
  return out;
}

// A name the users file holds whole is the user; one past it is refused with the sizes, never cut:
// two names that share their first 40 bytes stay two names, both refused.
TEST(ProgramUser, NamesPastTheUsersRoomAreRefusedNotCut) {
  struct Case {
    const char* name;
    std::string user;     // as given after User=
    bool accepted;
    std::string inRefusal;  // a piece of the refusal
  };
  const std::string shared(40, 'u');
  const Case kCases[] = {
      {"40 letters", shared, true, ""},
      {"41 letters", shared + "a", false, "of 41 characters; a user's name holds 40."},
      {"another 41 sharing the first 40", shared + "b", false, "\"" + std::string(40, 'u') + "b\""},
      {"20 Cyrillic letters: 40 bytes", times("Ж", 20), true, ""},
      {"21 Cyrillic letters: 42 bytes", times("Ж", 21), false, "(a letter beyond them takes two or more)"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    rt::setCommandLine("ov98 \"User=" + c.user + "\"");
    std::string why;
    const std::string user = ProgramUser(&why);
    if (c.accepted) {
      EXPECT_EQ(user, c.user);
      EXPECT_EQ(why, "");
    } else {
      EXPECT_EQ(user, "");
      EXPECT_NE(why.find(c.inRefusal), std::string::npos) << why;
      EXPECT_TRUE(why.starts_with("User= names the user")) << why;
    }
  }
  rt::setCommandLine("ov98");
  EXPECT_EQ(ProgramUser(), os::userName());  // no User=: the login name
}

// In multi-user mode the login name is the id stamped on every record a user changes, in a slot
// of 30 bytes: a Linux login name past it (they go to 32 bytes) is refused with the sizes, never
// cut, so two names sharing their first 30 bytes never become one id. Outside multi-user mode the
// settings' UserID is stamped instead, and held to the same room.
TEST(ProgramUser, AnIdPastTheRecordsStampIsRefusedAtStart) {
  struct Case {
    const char* name;
    bool multiUser;
    std::string login;
    std::string inRefusal;  // "" when accepted
    std::string settingsId = {};
  };
  const std::string shared(30, 's');
  const Case kCases[] = {
      {"30 bytes", true, shared, ""},
      {"31 bytes", true, shared + "a", "is 31 bytes long"},
      {"another 31 sharing the first 30", true, shared + "b", "\"" + shared + "b\""},
      {"32 bytes, the longest Linux login", true, std::string(32, 'l'), "which holds 30 bytes"},
      {"15 Cyrillic letters: 30 bytes", true, times("Ж", 15), ""},
      {"16 Cyrillic letters: 32 bytes", true, times("Ж", 16), "is 32 bytes long"},
      {"not multi-user: the login is not stamped", false, std::string(32, 'l'), ""},
      {"not multi-user: the settings' id of 30 bytes", false, std::string(32, 'l'), "", shared},
      {"not multi-user: the settings' id of 31 bytes", false, "u", "(UserID) is 31 bytes long", shared + "a"},
      {"multi-user: the settings' id is not stamped", true, "u", "", shared + "a"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string why = StampUserRefusal(c.multiUser, c.login, c.settingsId);
    if (c.inRefusal.empty()) {
      EXPECT_EQ(why, "");
    } else {
      EXPECT_NE(why.find(c.inRefusal), std::string::npos) << why;
      EXPECT_NE(why.find("The program does not start"), std::string::npos) << why;
    }
  }
}

}  // namespace
}  // namespace ov::files
