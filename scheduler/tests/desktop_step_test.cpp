// The workspace a System step's Desktop names: its exact name first, another case only where one
// workspace alone answers to it, then a number from 1.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scheduler/detail/handlers.h"

namespace ov::scheduler::detail {
namespace {

TEST(DesktopStep, AWorkspaceIsTheOneOfExactlyItsNameFirst) {
  const std::vector<std::string> names = {"mail", "Mail", "Code", "7", "Büro"};
  struct Case {
    const char* name;
    int index;
    const char* why;
  };
  const Case cases[] = {
      {"Mail", 1, ""},  // exactly its name, though "mail" comes first
      {"mail", 0, ""},
      {"code", 2, ""},  // one workspace alone in another case
      {"BÜRO", 4, ""},
      {"7", 3, ""},     // a name made of digits is a name before it is a number
      {"2", 1, ""},
      {"MAIL", -1, "No workspace is named MAIL; the names of several differ from it in case alone: mail Mail"},
      {"9", -1, "No workspace is named 9"},
      {"Nowhere", -1, "No workspace is named Nowhere"},
  };
  for (const Case& c : cases) {
    std::string why;
    EXPECT_EQ(WorkspaceNamed(names, c.name, why), c.index) << c.name;
    EXPECT_EQ(why, c.why) << c.name;
  }
}

}  // namespace
}  // namespace ov::scheduler::detail
