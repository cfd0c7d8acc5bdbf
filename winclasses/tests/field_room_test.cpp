// A value put into a text field for the user goes in whole or not at all: past the field's room
// (its bytes), a box names the field and both sizes, and the caller keeps the field as it was.
#include <gtest/gtest.h>

#include <string>
#include <vector>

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
    const char* title;
  };
  const std::string folder = "/home/anna/" + std::string(250, 'f');  // 261 bytes
  const std::string cyrillic = "/home/anna/" + std::string(122, 'f') + "/Документы";  // 11 + 122 + 1 + 18 = 152 bytes
  const Case kCases[] = {
      {"at the room", std::string(255, 'f'), 255, true, "", ""},
      {"one byte past", folder, 255, false, "Path holds 255 characters; the chosen path has 261.", "Too Long"},
      {"Cyrillic counts its bytes", cyrillic, 150, false,
       "Path holds 150 characters; the chosen path has 152.  (A letter beyond A to Z counts as two or more.)",
       "Too Long"},
      // The stored field drops the blank that ends the name: it would come back as /d/a.txt.
      {"a blank ending the name", "/d/a.txt ", 255, false,
       "Path cannot keep the chosen path \"/d/a.txt \": it ends with a blank, which the field does not store, so "
       "it would name another file.",
       "Blank at the End"},
      {"blanks inside and in front are letters", "/d/ a b.txt", 255, true, "", ""},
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
      EXPECT_EQ(host.messages()[0].title, c.title);
    }
  }
}

// Chosen files go into a list that is read with its variables expanded and split at ";" into
// names and patterns: each is written so that it reads back as itself, or refused with a word.
TEST(FieldRoom, ChosenFilesAreWrittenIntoAListAsThemselvesOrRefused) {
  struct Case {
    const char* name;
    std::vector<std::string> files;
    std::vector<std::string> written;  // empty: refused
    const char* says;                  // the box's text, "" when none is shown
  };
  const Case kCases[] = {
      {"plain names as they are", {"/d/a.pdf", "/d/b c.pdf"}, {"/d/a.pdf", "/d/b c.pdf"}, ""},
      {"a bracket doubled, read back as one", {"/d/Invoice [2026].pdf"}, {"/d/Invoice [[2026].pdf"}, ""},
      {"a \";\" would split the name", {"/d/a.pdf", "/d/a;b.pdf"}, {},
       "/d/a;b.pdf cannot be put in the list: its name holds \";\", which separates the names of the list."},
      {"a \"*\" would name other files too", {"/d/a*b.pdf"}, {},
       "/d/a*b.pdf cannot be put in the list: its name holds \"*\" or \"?\""},
      {"a line break would split the name", {"/d/a\nb.pdf"}, {}, "its name holds a line break"},
      {"a blank at the end would be dropped", {"/d/a.pdf "}, {}, "its name ends with a blank"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ScriptedHost host;
    if (*c.says) host.expectMessage(c.says, ui::BUTTON::Ok);
    const auto names = winclasses::namesForList(c.files, "E-mail");
    EXPECT_FALSE(host.pending());
    if (c.written.empty()) {
      EXPECT_FALSE(names.has_value());
    } else {
      ASSERT_TRUE(names.has_value());
      EXPECT_EQ(*names, c.written);
      EXPECT_TRUE(host.messages().empty());
    }
  }
}

}  // namespace
