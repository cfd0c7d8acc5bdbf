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

}  // namespace
}  // namespace ov::files
