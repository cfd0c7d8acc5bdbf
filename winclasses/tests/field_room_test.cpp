// A value put into a text field for the user goes in whole or not at all: past the field's room
// (its bytes), a box names the field and both sizes, and the caller keeps the field as it was.
#include <gtest/gtest.h>

#include <string>

#include "platform/ui/host.h"
#include "platform/ui/testing/scripted_host.h"
#include "winclasses/field_room.h"

using namespace ov;
using ui::test::ScriptedHost;

namespace {

TEST(FieldRoom, AValuePastTheRoomIsRefusedWithTheFieldAndSizes) {
  struct Case {
    const char* name;
    std::string value;
    size_t room;
    bool fits;
    const char* says;  // what the box says, "" when none is shown
  };
  const std::string folder = "/home/anna/" + std::string(250, 'f');  // 261 bytes
  const std::string cyrillic = "/home/anna/" + std::string(122, 'f') + "/Документы";  // 11 + 122 + 1 + 18 = 152 bytes
  const Case kCases[] = {
      {"at the room", std::string(255, 'f'), 255, true, ""},
      {"one byte past", folder, 255, false, "Path holds 255 characters; the chosen path has 261."},
      {"Cyrillic counts its bytes", cyrillic, 150, false,
       "Path holds 150 characters; the chosen path has 152.  (A letter beyond A to Z counts as two or more.)"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ScriptedHost host;
    if (!c.fits) host.expectMessage(c.says, ui::BUTTON::Ok);
    EXPECT_EQ(winclasses::fitsField("Path", c.room, c.value), c.fits);
    EXPECT_FALSE(host.pending());
    if (!c.fits) {
      ASSERT_EQ(host.messages().size(), 1u);
      EXPECT_EQ(host.messages()[0].text, c.says);
      EXPECT_EQ(host.messages()[0].title, "Too Long");
    }
  }
}

}  // namespace
