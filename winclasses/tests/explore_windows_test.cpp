// The explorer's small windows driven offscreen: list properties (header, add, hide, the option
// mask, the list box controls), the numeric attribute, the header text, the column colours, the
// user filter and the graph preferences.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/rt/ini.h"
#include "platform/ui/testing/driver.h"
#include "platform/ui/testing/list_driver.h"
#include "platform/ui/testing/scripted_host.h"
#include "winclasses/tests/explore_fixture.h"

using namespace ov::winclasses;
using namespace ov::winclasses::test;
using ov::ui::test::Driver;
using ov::ui::test::ListDriver;
using ov::ui::test::runScript;
using ov::ui::test::ScriptedHost;
using ov::ui::test::WindowDriver;
namespace PROPLIST = ov::ui::PROPLIST;

namespace {

// Numbers come out of the entry fields padded on the left. Only leading blanks are removed; a text
// of nothing but blanks becomes empty, since find_first_not_of then returns npos and erase takes
// everything.
std::string trimmed(std::string s) {
  s.erase(0, s.find_first_not_of(' '));
  return s;
}

// Fixture for the windows opened from the list. Each test gets its own folder, so preferences or
// layouts saved by one test are not found by another.
class ExploreWindows : public ::testing::Test {
 protected:
  void SetUp() override { (void)ov::ui::test::application(); }
  TempDir dir;
  std::string ini() const { return dir.file("POSITION.INI"); }
};

// The steps build on each other: each Add or Hide also moves the selection in the active list, and
// the next press acts on the row selected then.
TEST_F(ExploreWindows, ListPropertiesAddHideAndEditColumns) {
  ScriptedHost host;
  // All of the mask's low 29 bits are on, so no control is held back by a missing option.
  ExploreWindow w(ini(), 0x1FFFFFFF);
  w.setUp();
  // Set to a real column so that the 0 checked at the end shows a change.
  w.sequence = 2;
  runScript([&](Driver& d) {
    // Handed to later() so that the script can go on and drive the window this event opens. Checks
    // on the list itself go through gui().
    d.later([&] { w.explorer.HandleMyEvents(ExploreEvent::ListProperties); });
    WindowDriver p = d.waitWindow("ExploreListProperties");
    ListDriver available(d, p, "?Props:Available");
    ListDriver active(d, p, "?Props:Active");
    // The rows show descriptions and not headers: City appears as Town and Born as Year of birth.
    EXPECT_EQ(available.texts(2), (std::vector<std::string>{"Name", "Town", "Year of birth", "Note"}));
    EXPECT_EQ(available.texts(1)[0], "\xE2\x9C\x93") << "displayed fields carry a tick";
    EXPECT_EQ(available.texts(1)[3], "");
    EXPECT_EQ(active.texts(1), (std::vector<std::string>{"Name", "Town", "Year of birth"}));
    EXPECT_TRUE(p.shown("?Props:Box1"));

    p.enter("?Props:Header", "Full ~ name");
    // The header is already in the list while the window is still open; Close is not needed to
    // apply it.
    d.gui([&] { EXPECT_EQ(w.list->propList(PROPLIST::Header, 1), "Full ~ name"); });

    // Row 4 is the note, the one field without a tick. Adding puts it at the end and selects it,
    // so Width then shows the note's 50.
    available.select(4);
    p.press("?Props:Add");
    EXPECT_EQ(active.texts(1), (std::vector<std::string>{"Name", "Town", "Year of birth", "Note"}));
    EXPECT_EQ(active.selected(), 4);
    EXPECT_EQ(trimmed(p.text("?Props:Width")), "50");

    // Town is already in the list. Instead of a second copy there is a beep and its row becomes
    // the selected one, and that is the row Hide takes away next.
    available.select(2);
    p.press("?Props:Add");
    EXPECT_EQ(host.beeps(), 1) << "already shown";
    EXPECT_EQ(active.selected(), 2);

    p.press("?Props:Hide");
    EXPECT_EQ(active.texts(1), (std::vector<std::string>{"Name", "Year of birth", "Note"}));
    // With Town gone, row 2 is Year of birth, so the underline belongs to column 2 of the list as
    // it now stands.
    p.check("?Props:Underline", true);
    d.gui([&] { EXPECT_EQ(w.list->propList(PROPLIST::Underline, 2), "1"); });

    p.press("?Props:Close");
    d.waitClosed(p);
  });
  EXPECT_EQ(w.headers(), (std::vector<std::string>{"Full ~ name", "Born", "Note"}));
  EXPECT_EQ(w.list->columnCount(), 3);
  EXPECT_EQ(w.sequence, 0) << "the list has no sort column afterwards";
  EXPECT_EQ(w.list->columnCursor(), 0) << "the column cursor as it was";
  EXPECT_TRUE(w.explorer.SQ[1].ULine);
}

// The list's place and size are the window's: the properties window and the X Pos ... Height
// windows show them and move or size the list at once; "Reset to Defaults" puts it back.
TEST_F(ExploreWindows, ListPlaceAndSizeShownAndChanged) {
  ScriptedHost host;
  ExploreWindow w(ini(), 0x1FFFFFFF);
  w.setUp();
  // The place is read through the window with the control's number, as text, and turned into a
  // number for comparing.
  auto place = [&](int prop) { return std::atoi(w.window().prop(w.listFeq, prop).c_str()); };
  runScript([&](Driver& d) {
    d.later([&] { w.explorer.HandleMyEvents(ExploreEvent::ListProperties); });
    WindowDriver p = d.waitWindow("ExploreListProperties");
    EXPECT_EQ(trimmed(p.text("?Props:Box1")), "4");
    EXPECT_EQ(trimmed(p.text("?Props:Box2")), "4");
    EXPECT_EQ(trimmed(p.text("?Props:Box3")), "280");
    EXPECT_EQ(trimmed(p.text("?Props:Box4")), "140");
    // The rows' height as the font makes it, not the 0 of "no height of its own".
    int rowPx = 0, lineHeight = 0, linePx = 0;
    // Fetched inside gui(), as these values belong to the list and are only compared afterwards.
    d.gui([&] {
      rowPx = w.list->rowHeightPx();
      lineHeight = w.list->lineHeight();
      linePx = w.window().dluToPxY(lineHeight);
    });
    EXPECT_GT(lineHeight, 0);
    // Going from pixels to dialog units and back rounds, hence the two pixels of tolerance.
    EXPECT_NEAR(linePx, rowPx, 2);
    EXPECT_EQ(trimmed(p.text("?Props:LineHeight")), std::to_string(lineHeight));
    // Only the first and last boxes are changed, so a window that wrote back all four from wrong
    // values would show up in the two left alone.
    p.enter("?Props:Box1", "20");
    p.enter("?Props:Box4", "100");
    d.gui([&] {
      EXPECT_EQ(place(ov::ui::Prop::Xpos), 20);
      EXPECT_EQ(place(ov::ui::Prop::Ypos), 4) << "only the value changed moves";
      EXPECT_EQ(place(ov::ui::Prop::Width), 280);
      EXPECT_EQ(place(ov::ui::Prop::Height), 100);
    });
    p.press("?Props:Close");
    d.waitClosed(p);
    // The computed row height is there to be read. Storing it would fix the height, and the rows
    // would no longer follow the font.
    d.gui([&] { EXPECT_EQ(w.list->prop(ov::ui::Prop::LineHeight), "0") << "shown, not set"; });

    // The same attribute window serves columns and the list itself; for the list its title names
    // the property and not a column.
    d.later([&] { w.explorer.HandleMyEvents(ExploreEvent::ListWidth); });
    WindowDriver a = d.waitWindow("ExploreAttribute");
    EXPECT_EQ(a.title(), "Width");
    EXPECT_EQ(trimmed(a.text("?Attribute:Value")), "280");
    a.enter("?Attribute:Value", "200");
    // Checked before OK is pressed: the width follows the entry at once.
    d.gui([&] { EXPECT_EQ(place(ov::ui::Prop::Width), 200); });
    a.press("?Attribute:OK");
    d.waitClosed(a);

    d.later([&] { w.explorer.HandleMyEvents(ExploreEvent::ListY); });
    WindowDriver y = d.waitWindow("ExploreAttribute");
    EXPECT_EQ(y.title(), "Y Pos");
    EXPECT_EQ(trimmed(y.text("?Attribute:Value")), "4");
    y.press("?Attribute:OK");
    d.waitClosed(y);
  });
  // Position, width and height were changed to 20, 200 and 100 through two different windows, and
  // one reset takes them all back.
  w.explorer.ResetToDefault();
  EXPECT_EQ(place(ov::ui::Prop::Xpos), 4);
  EXPECT_EQ(place(ov::ui::Prop::Width), 280);
  EXPECT_EQ(place(ov::ui::Prop::Height), 140);
}

// Two separate switches: the mask disables controls but leaves them visible, while AllowBBResize
// hides the position and size boxes.
TEST_F(ExploreWindows, ListPropertiesFollowTheMaskAndTheResizeFlag) {
  ExploreWindow w(ini(), ExploreMask::Width);
  w.setUp();
  w.explorer.Def.AllowBBResize = false;
  runScript([&](Driver& d) {
    // Called directly here; it opens the same window as the ListProperties event.
    d.later([&] { w.explorer.ProcReformat(); });
    WindowDriver p = d.waitWindow("ExploreListProperties");
    EXPECT_TRUE(p.enabled("?Props:Width"));
    EXPECT_FALSE(p.enabled("?Props:Header"));
    EXPECT_FALSE(p.enabled("?Props:Fixed"));
    EXPECT_FALSE(p.enabled("?Props:LineHeight"));
    EXPECT_FALSE(p.shown("?Props:Box1")) << "no list position or size without AllowBBResize";
    EXPECT_FALSE(p.shown("?Props:Box4"));
    p.press("?Props:Close");
    d.waitClosed(p);
  });
}

TEST_F(ExploreWindows, AttributeHeaderAndColourWindowsApplyAtOnce) {
  ExploreWindow w(ini(), 0x1FFFFFFF);
  w.setUp();
  // The events carry no column, so the three windows all work on CurrentCol.
  w.explorer.CurrentCol = 2;
  runScript([&](Driver& d) {
    d.later([&] { w.explorer.HandleMyEvents(ExploreEvent::Width); });
    WindowDriver a = d.waitWindow("ExploreAttribute");
    EXPECT_EQ(a.title(), "City");
    EXPECT_EQ(trimmed(a.text("?Attribute:Value")), "60");
    a.enter("?Attribute:Value", "75");
    d.gui([&] { EXPECT_EQ(w.list->propList(PROPLIST::Width, 2), "75"); });
    a.press("?Attribute:OK");
    d.waitClosed(a);

    d.later([&] { w.explorer.HandleMyEvents(ExploreEvent::HeaderText); });
    WindowDriver h = d.waitWindow("ExploreAttribute");
    EXPECT_EQ(h.title(), "Header Text: City");
    // Both format marks are typed in to see that they survive as plain text, in the list now and
    // in the format string at the end.
    h.enter("?Attribute:Header", "Town @ ~ x");
    d.gui([&] { EXPECT_EQ(w.list->propList(PROPLIST::Header, 2), "Town @ ~ x"); });
    h.press("?Attribute:OK");
    d.waitClosed(h);

    d.later([&] { w.explorer.HandleMyEvents(ExploreEvent::Colors); });
    WindowDriver c = d.waitWindow("ExploreColumnColors");
    // The title uses the description, so it says Town and not the header just typed.
    EXPECT_EQ(c.title(), "Colors for Column: Town");
    c.choose("?Colors:Color1", "Red");
    // Windows colour values keep red in the low byte, so pure red is 255.
    d.gui([&] { EXPECT_EQ(w.list->propList(PROPLIST::TextColor, 2), "255"); });
    c.press("?Colors:Reset");
    // -1 means no colour of its own.
    d.gui([&] { EXPECT_EQ(w.list->propList(PROPLIST::TextColor, 2), "-1"); });
    c.choose("?Colors:Color2", "Navy");
    c.press("?Colors:OK");
    d.waitClosed(c);
  });
  // Navy is 128 in the blue byte, the third one: 128 x 65536 = 8388608. The choice was made in the
  // list and must reach the explorer's column when the window closes, or the next rebuild of the
  // list would lose it.
  EXPECT_EQ(w.explorer.SQ[1].NBG, 8388608) << "read back into the column";
  EXPECT_EQ(w.explorer.SQ[1].Header, "Town @ ~ x");
  std::vector<XPGQ> back;
  ASSERT_TRUE(columnsFromFormat(w.list->formatString(), w.explorer.FQ, back));
  EXPECT_EQ(back[1].Header, "Town @ ~ x") << "the format carries the header whole";
  EXPECT_EQ(back[1].WidthDLU, 75);
}

// The window adds a condition with field, operator and value kept apart, so marks in the typed
// text are not read as part of an expression.
TEST_F(ExploreWindows, UserFilterTakesTheTypedTextAsAValue) {
  ExploreWindow w(ini(), 0);
  // Set before setUp(), which builds the list accordingly.
  w.asBrowse = true;
  w.setUp();
  // Asks for comparing without case. It takes effect for City, a text, but not for Born, a number,
  // as the caseless checks show.
  w.explorer.Upper = true;
  w.explorer.CurrentCol = 2;
  runScript([&](Driver& d) {
    d.later([&] { w.explorer.HandleMyEvents(ExploreEvent::UserFilter); });
    WindowDriver f = d.waitWindow("ExploreFilter");
    EXPECT_EQ(f.title(), "Town");
    f.choose("?Filter:Symbol", "Contains");
    f.type("?Filter:Value", "^Par");
    f.press("?Filter:Search");
    d.waitClosed(f);

    // The second filter is set while the first is in force; both conditions remain, in the order
    // they were entered.
    w.explorer.CurrentCol = 3;
    d.later([&] { w.explorer.HandleMyEvents(ExploreEvent::UserFilter); });
    WindowDriver g = d.waitWindow("ExploreFilter");
    g.choose("?Filter:Symbol", ">=");
    g.type("?Filter:Value", "1970");
    g.press("?Filter:Search");
    d.waitClosed(g);
  });
  std::vector<ov::ui::QueryClass::Condition> c = w.query.conditions();
  ASSERT_EQ(c.size(), 2u);
  EXPECT_EQ(c[0].field, "PER:CITY");
  EXPECT_EQ(c[0].op, ov::ui::QueryClass::Op::Contains);
  EXPECT_EQ(c[0].value, "^Par") << "the typed marks are data";
  EXPECT_TRUE(c[0].caseless);
  EXPECT_EQ(c[1].op, ov::ui::QueryClass::Op::GreaterEqual);
  EXPECT_EQ(c[1].value, "1970");
  EXPECT_FALSE(c[1].caseless);

  // Escape closes the window, forgets the value and sets no limit.
  runScript([&](Driver& d) {
    d.later([&] { w.explorer.HandleMyEvents(ExploreEvent::UserFilter); });
    WindowDriver f = d.waitWindow("ExploreFilter");
    f.type("?Filter:Value", "x");
    // Still two conditions afterwards: Escape adds nothing and does not clear the filters already
    // set either.
    f.key("", ov::ui::Key::Esc);
    d.waitClosed(f);
  });
  EXPECT_EQ(w.explorer.sValue, "");
  EXPECT_EQ(w.query.conditions().size(), 2u);
}

// Runs the same moves twice, first closing the window and then pressing OK. The first run keeps
// nothing of the new order, so the second finds Red in row 9 again.
TEST_F(ExploreWindows, PreferencesSaveTheOrderOnlyOnOk) {
  ScriptedHost host;
  ExploreWindow w(ini(), 0);
  w.setUp();
  auto run = [&](bool ok) {
    runScript([&](Driver& d) {
      d.later([&] { w.explorer.Preferences(); });
      WindowDriver p = d.waitWindow("ExplorePreferences");
      ListDriver list(d, p, "?Preferences:List");
      EXPECT_GE(list.items(), 16) << "the sixteen colours are seen at once";
      list.select(9);  // Red
      // Eight steps take Red from row 9 to row 1, and the rows it passes move down by one. The
      // ninth press has nowhere to go, which gives one beep per run and two in all.
      for (int i = 0; i < 8; ++i) p.press("?Preferences:Up");
      EXPECT_EQ(list.selected(), 1) << "the moved row stays chosen";
      p.press("?Preferences:Up");  // already first: a beep
      if (ok)
        p.press("?Preferences:OK");
      else
        p.close();
      d.waitClosed(p);
    });
  };
  run(false);
  EXPECT_EQ(ov::rt::GETINI("ExplorePreferences", "Col01", "", ini()), "Maroon") << "closed without OK";
  // The defaults are written even when the window is closed without OK; only the changed order is
  // left out.
  EXPECT_EQ(ov::rt::GETINI("ExplorePreferences", "FontStyle", "", ini()), "700") << "every key is written";
  run(true);
  EXPECT_EQ(ov::rt::GETINI("ExplorePreferences", "Col01", "", ini()), "Red");
  EXPECT_EQ(ov::rt::GETINI("ExplorePreferences", "Col02", "", ini()), "Maroon");
  // Yellow was below Red's old place, so it keeps its number.
  EXPECT_EQ(ov::rt::GETINI("ExplorePreferences", "Col10", "", ini()), "Yellow");
  EXPECT_EQ(host.beeps(), 2);
}

// Each row shows its name and a sample cell in that colour (Windows colour values), a dark
// sample in white text, a light one in black; a name that is no colour shows a sample without one.
TEST_F(ExploreWindows, PreferencesShowEachColourWithItsSample) {
  ScriptedHost host;
  // Written before the window opens, so it is read as the second colour of the saved order.
  ASSERT_EQ(ov::rt::PUTINI("ExplorePreferences", "Col02", "Mauve", ini()), ov::rt::Err::None);
  ExploreWindow w(ini(), 0);
  w.setUp();
  runScript([&](Driver& d) {
    d.later([&] { w.explorer.Preferences(); });
    WindowDriver p = d.waitWindow("ExplorePreferences");
    ListDriver list(d, p, "?Preferences:List");
    const auto rows = list.rows();
    ASSERT_EQ(rows.size(), 16u);
    struct Sample {
      // Counted from 0, so row 1 is the entry saved as Col02.
      size_t row;
      const char* name;
      int32_t back, text;
    };
    // Yellow is 255 red and 255 green, 255 + 255 x 256 = 65535, and light enough for black text
    // (0). The others with a colour are dark and take white, 16777215. Mauve has -1 for both, so
    // the cell keeps the list's own colours.
    const Sample kSamples[] = {{0, "Maroon", 128, 16777215}, {1, "Mauve", -1, -1}, {2, "Navy", 8388608, 16777215},
                               {9, "Yellow", 65535, 0}, {15, "Black", 0, 16777215}};
    for (const Sample& s : kSamples) {
      SCOPED_TRACE(s.name);
      EXPECT_EQ(rows[s.row][0].text, s.name);
      EXPECT_EQ(rows[s.row][1].bg, s.back);
      EXPECT_EQ(rows[s.row][1].selBg, s.back) << "a chosen row keeps its sample";
      EXPECT_EQ(rows[s.row][1].fg, s.text);
    }
    p.press("?Preferences:OK");
    d.waitClosed(p);
  });
  // OK writes the names as they stand in the list, without replacing one that has no colour value.
  EXPECT_EQ(ov::rt::GETINI("ExplorePreferences", "Col02", "", ini()), "Mauve") << "an unknown name is kept";
}

}  // namespace
