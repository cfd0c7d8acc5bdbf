// The explorer list class: the header mouse as a state machine on synthetic messages, the popup
// items against the option mask, the popup prepared for a column, the event handler, column
// attributes, quick filters, the label helpers and the graph preferences.
#include "winclasses/explore_class.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/rt/ini.h"
#include "platform/ui/testing/driver.h"
#include "platform/ui/testing/scripted_host.h"
#include "platform/ui/window_proc.h"
#include "winclasses/explore_preferences.h"
#include "winclasses/tests/explore_fixture.h"

using namespace ov::winclasses;
using namespace ov::winclasses::test;
using ov::ui::test::ScriptedHost;
namespace WM = ov::ui::WM;

namespace {

// Each test gets its own fixture object and so its own folder and POSITION.INI; settings saved by
// one test do not reach the next.
class Explore : public ::testing::Test {
 protected:
  void SetUp() override { (void)ov::ui::test::application(); }
  TempDir dir;
  std::string ini() const { return dir.file("POSITION.INI"); }
};

struct Msg {
  uint32_t msg;
  int x, y;
};

// Feeds raw mouse messages to a HeaderMouse without a window and compares what it posts. With a
// header 20 high, a move of 5 pixels from the press does nothing, 15 is past half the height and
// posts 1028, and 30 is past the full height and adds 1032.
TEST_F(Explore, HeaderMousePostsEventsForPressesDragsAndMoves) {
  struct Case {
    const char* name;
    // With no button shown, the far move posts 1032 without the 1028 that comes first in the other
    // cases.
    bool buttonShown;
    std::vector<Msg> messages;
    // Compared as a whole and in order, so one event too many fails a case just as a missing one
    // does.
    std::vector<int> want;
    // The state after the last message. Leaving the cell downwards posts 1028 but shows no box, so
    // the events alone do not tell it.
    bool dragBox;
  };
  // The pressed header cell spans x 100..180; the header is 20 pixels high.
  const Case kCases[] = {
      {"a click", true, {{WM::LButtonDown, 120, 10}, {WM::LButtonUp, 121, 10}}, {1025, 1026}, false},
      {"a move with no button held posts nothing", true, {{WM::MouseMove, 300, 10}, {WM::MouseMove, 10, 10}}, {}, false},
      {"a small move stays on the button", true, {{WM::LButtonDown, 120, 10}, {WM::MouseMove, 125, 10}}, {1025}, false},
      {"past half a header height the drag box shows",
       true,
       {{WM::LButtonDown, 120, 10}, {WM::MouseMove, 135, 10}},
       {1025, 1028},
       true},
      {"past a header height the drag moves",
       true,
       {{WM::LButtonDown, 120, 10}, {WM::MouseMove, 150, 10}},
       {1025, 1028, 1032},
       true},
      {"leaving the cell downwards", true, {{WM::LButtonDown, 120, 10}, {WM::MouseMove, 121, 30}}, {1025, 1028}, false},
      {"leaving the cell sideways",
       true,
       {{WM::LButtonDown, 170, 10}, {WM::MouseMove, 185, 10}},
       {1025, 1028, 1028},
       true},
      {"no button shown: a far move still drags", false, {{WM::LButtonDown, 120, 10}, {WM::MouseMove, 150, 5}}, {1025, 1032}, false},
      {"too far below the header is no drag", false, {{WM::LButtonDown, 120, 10}, {WM::MouseMove, 200, 45}}, {1025}, false},
      {"after the release moves post nothing",
       false,
       {{WM::LButtonDown, 120, 10}, {WM::LButtonUp, 120, 10}, {WM::MouseMove, 200, 10}},
       {1025, 1026},
       false},
      {"right button", true, {{WM::RButtonDown, 120, 10}, {WM::RButtonUp, 120, 10}}, {1029, 1030}, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // A new object for each case, so that no press or drag state carries over.
    HeaderMouse hm;
    std::vector<int> posted;
    hm.post = [&](int e) { posted.push_back(e); };
    hm.cellLeft = 100;
    hm.cellWidth = 80;
    hm.headerHeight = 20;
    hm.buttonShown = c.buttonShown;
    for (const Msg& m : c.messages) hm.message(m.msg, m.x, m.y);
    EXPECT_EQ(posted, c.want);
    EXPECT_EQ(hm.dragBoxShown, c.dragBox);
    // Every message is counted, also those that post nothing.
    EXPECT_EQ(hm.messages, static_cast<int>(c.messages.size()));
  }
}

std::vector<std::string> names(const ov::ui::PopupClass& p) { return p.ItemNames(); }
// The search compares the text, since the elements are std::string; the address of the literal
// plays no part.
bool has(const std::vector<std::string>& v, const char* n) { return std::find(v.begin(), v.end(), n) != v.end(); }

// Builds the menu for one mask at a time and looks for item names. The Explore submenu is there
// only when a bit puts an item into it: neither mask 0 nor 0x100000 does, while the moving bit
// does.
TEST_F(Explore, PopupItemsFollowTheOptionMask) {
  struct Case {
    const char* name;
    int64_t mask;
    bool browse;
    // Only the named items are checked. Others may be in the menu without failing the case.
    std::vector<const char*> present, absent;
  };
  // Separators have names too (S23, S34) and come with the group they belong to, so a group that
  // is left out must take its separator with it.
  const Case kCases[] = {
      {"no bits: output, list and sort only",
       0,
       false,
       {"Output", "PVW", "PPG", "ASC", "HTM", "GBR", "List", "DEF", "ADJ", "SRT"},
       {"PRP", "Explore", "Filter", "ADDF1", "MCL", "FNT", "S11"}},
      {"list properties alone opens no Explore menu", 0x100000, false, {"PRP"}, {"Explore"}},
      {"moving", 0x2000, false, {"Explore", "MCL", "MCR", "S21"}, {"HOS", "ListBox"}},
      {"justifications and their separators",
       0x1 | 0x20,
       false,
       {"Explore", "FJL", "S23", "HJL", "S24"},
       {"FJC", "HJR", "S22", "MCL"}},
      {"list box items", 0x2000000 | 0x200000, false, {"Explore", "ListBox", "XPS", "S34", "FNT"}, {"LHI", "S35"}},
      {"a browse adds the filter menu", 0, true, {"Filter", "ADDF1", "ADDF4", "ADDF2", "ADDF3", "EQL", "USERF", "VOID"}, {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ExploreWindow w(ini(), c.mask);
    // Set before setUp, like the mask given to the constructor, because the menu is read as it
    // stands right after setUp.
    w.asBrowse = c.browse;
    w.setUp();
    std::vector<std::string> n = names(*w.explorer.RPU);
    for (const char* p : c.present) EXPECT_TRUE(has(n, p)) << p;
    for (const char* a : c.absent) EXPECT_FALSE(has(n, a)) << a;
  }
}

// The mask has the 29 low bits set and the window is a browse, which gives a menu with the option
// items and the filter items together. Names must be unique because GetText and the enabled and
// checked states are looked up by name.
TEST_F(Explore, EveryPopupItemHasItsOwnNameAndEvent) {
  ExploreWindow w(ini(), 0x1FFFFFFF);
  w.asBrowse = true;
  w.setUp();
  std::vector<std::string> n = names(*w.explorer.RPU);
  std::vector<std::string> sorted = n;
  // adjacent_find sees only neighbours, so the names are sorted first to bring duplicates
  // together.
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << "item names are unique";
  EXPECT_EQ(w.explorer.RPU->GetText("ASC"), "Export to ASCII (XPort.CSV)");
  EXPECT_EQ(w.explorer.RPU->GetText("FXD"), "Fixed") << "the + makes a tick";
  // The tree as shown: FNT sits in ListBox inside Explore.
  std::vector<ov::ui::PopupItem> items = w.explorer.RPU->Items();
  // Searches one level only and does not go down into children, so each level of the tree is
  // looked up from its parent. The result is null when no text matches.
  auto find = [](const std::vector<ov::ui::PopupItem>& v, const std::string& text) -> const ov::ui::PopupItem* {
    for (const auto& i : v)
      if (i.text == text) return &i;
    return nullptr;
  };
  const ov::ui::PopupItem* explore = find(items, "&Explore");
  ASSERT_NE(explore, nullptr);
  const ov::ui::PopupItem* listBox = find(explore->children, "&ListBox");
  ASSERT_NE(listBox, nullptr);
  EXPECT_NE(find(listBox->children, "Font"), nullptr);
  EXPECT_TRUE(find(explore->children, "Fixed")->checkable);
}

// Sets the explorer's options and one column's attributes, calls PreparePopup and reads the texts,
// enabled states and ticks it left in the menu.
TEST_F(Explore, PreparedPopupCarriesTheColumnAndTheSelectedRow) {
  ExploreWindow w(ini(), 0x1FFFFFFF);
  w.asBrowse = true;
  w.setUp();
  w.list->setSelected(2);  // alice, Paris
  w.explorer.CurrentCol = 2;
  w.explorer.FilterEqual = true;
  w.explorer.Graph = true;
  w.explorer.PrintView = false;
  w.explorer.PrintPage = true;
  // SQ counts from 0 and CurrentCol from 1, so this is the column chosen above.
  w.explorer.SQ[1].HJust = 'D';
  w.explorer.SQ[1].Fixed = true;
  // Must follow the settings above, as it carries them over into the menu.
  w.explorer.PreparePopup();
  ov::ui::PopupClass& p = *w.explorer.RPU;
  // The menu names the column Town although its header reads City; the value comes from the
  // selected row.
  EXPECT_EQ(p.GetText("ADDF1"), "Add Filter of (Town=Paris)");
  EXPECT_EQ(p.GetText("ADDF4"), "Add Filter of (Town~=Paris)");
  EXPECT_EQ(p.GetText("ADDF2"), "Add Filter of (Town<=Paris)");
  EXPECT_EQ(p.GetText("ADDF3"), "Add Filter of (Town>=Paris)");
  EXPECT_EQ(p.GetText("SRT"), "Sort on Town");
  EXPECT_TRUE(p.GetItemEnabled("SRT"));
  // Graph is switched on above, yet the item stays disabled: the option and the column must both
  // allow it.
  EXPECT_FALSE(p.GetItemEnabled("GBR")) << "the column allows no graph";
  // PVW and PPG follow PrintView and PrintPage, which were given opposite values.
  EXPECT_FALSE(p.GetItemEnabled("PVW"));
  EXPECT_FALSE(p.GetItemEnabled("HTM"));
  EXPECT_TRUE(p.GetItemEnabled("PPG"));
  // A justification ticks one item of its group, so D sets HJD and leaves HJL without a tick. The
  // field group is separate and still stands at left.
  EXPECT_TRUE(p.GetItemChecked("HJD"));
  EXPECT_FALSE(p.GetItemChecked("HJL"));
  EXPECT_TRUE(p.GetItemChecked("FJL"));
  EXPECT_TRUE(p.GetItemChecked("FXD"));
  EXPECT_TRUE(p.GetItemChecked("EQL"));
  EXPECT_TRUE(p.GetItemChecked("BDR"));
  EXPECT_FALSE(p.GetItemChecked("ULI"));
}

// Sends the same event with and without the moving bit. Without it neither the columns nor the
// sort sequence may change.
TEST_F(Explore, MovesNeedTheMovingBit) {
  for (int64_t mask : {int64_t{0}, ExploreMask::Moving}) {
    SCOPED_TRACE(mask);
    ExploreWindow w(ini(), mask);
    w.setUp();
    w.sequence = 1;  // sorted on Name
    w.explorer.QNos = 1;
    w.explorer.CurrentCol = 1;
    w.explorer.HandleMyEvents(ExploreEvent::MoveRight);
    if (mask) {
      EXPECT_EQ(w.headers(), (std::vector<std::string>{"City", "Name", "Born"}));
      // sequence is a column position, not a column's identity. Name went from place 1 to 2, so
      // the number has to follow or the list would count as sorted on City.
      EXPECT_EQ(w.sequence, 2) << "the sort column's new place";
    } else {
      EXPECT_EQ(w.headers(), (std::vector<std::string>{"Name", "City", "Born"}));
      EXPECT_EQ(w.sequence, 1);
    }
  }
}

TEST_F(Explore, SortOnShowsTheOrderAndPostsNewSort) {
  ExploreWindow w(ini(), 0);
  w.setUp();
  w.sequence = 0;
  w.explorer.CurrentCol = 3;
  w.explorer.HandleMyEvents(ExploreEvent::SortOn);
  // Ordered by the third column, Born: Bob 1960, Carol 1970, alice 1985.
  EXPECT_EQ(w.names(), (std::vector<std::string>{"Bob", "Carol", "alice"}));
  EXPECT_EQ(w.sequence, 3);
}

// Applies one code to column 2 and checks both places that must agree: the column's entry in SQ
// and the property of the list control.
TEST_F(Explore, AttributeCodesChangeTheColumnAndTheList) {
  struct Case {
    const char* code;
    std::function<bool(const XPGQ&, ov::ui::ListControl&)> check;
  };
  // In the HJ and FJ codes the third letter is the justification that gets stored. Setting one
  // must also clear the one before, which is why HJD checks that the left property is gone. The
  // unknown code XYZ must leave the column at its starting values.
  const Case kCases[] = {
      {"HJD",
       [](const XPGQ& c, ov::ui::ListControl& l) {
         return c.HJust == 'D' && l.propList(ov::ui::PROPLIST::HeaderDecimal, 2) == "1" &&
                l.propList(ov::ui::PROPLIST::HeaderLeft, 2) != "1" &&
                l.propList(ov::ui::PROPLIST::HeaderDecimalOffset, 2) == "1";
       }},
      {"FJR",
       [](const XPGQ& c, ov::ui::ListControl& l) {
         return c.FJust == 'R' && l.propList(ov::ui::PROPLIST::Right, 2) == "1";
       }},
      {"ULI",
       [](const XPGQ& c, ov::ui::ListControl& l) {
         return c.ULine && l.propList(ov::ui::PROPLIST::Underline, 2) == "1";
       }},
      {"BDR",
       [](const XPGQ& c, ov::ui::ListControl& l) {
         return !c.Border && l.propList(ov::ui::PROPLIST::RightBorder, 2) != "1";
       }},
      {"XYZ", [](const XPGQ& c, ov::ui::ListControl&) { return c.HJust == 'L' && !c.ULine && c.Border; }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.code);
    ExploreWindow w(ini(), 0);
    w.setUp();
    w.explorer.CurrentCol = 2;
    // Taken before the first change, to compare with after the second toggle.
    std::string before = w.list->formatString();
    w.explorer.ModColAttribute(c.code);
    EXPECT_TRUE(c.check(w.explorer.SQ[1], *w.list)) << w.list->formatString();
    // ULI and BDR flip a flag, so a second call restores the format exactly. The std::string makes
    // this a comparison of text instead of pointers.
    if (c.code == std::string("ULI") || c.code == std::string("BDR")) {
      w.explorer.ModColAttribute(c.code);
      EXPECT_EQ(w.list->formatString(), before) << "toggled twice: as it was";
    }
  }
}

TEST_F(Explore, QuickFiltersPassTheRowValueAsAValue) {
  ExploreWindow w(ini(), 0);
  w.asBrowse = true;
  // GET loads the second record into the buffer and PUT writes the changed buffer back. This is
  // done before setUp, so the list starts out with the new value.
  w.people.GET(2);
  w.people.buf.City = "^=Oslo*";  // marks of the query syntax, here plain data
  w.people.PUT();
  w.setUp();
  w.explorer.Upper = true;
  w.list->setSelected(2);
  w.explorer.CurrentCol = 2;
  w.explorer.HandleMyEvents(ExploreEvent::FilterEqual);
  std::vector<ov::ui::QueryClass::Condition> c = w.query.conditions();
  ASSERT_EQ(c.size(), 1u);
  EXPECT_EQ(c[0].field, "PER:CITY");
  // The value arrives with its marks intact, and the operator is Equal because the event asked for
  // it, not because of the = in the text.
  EXPECT_EQ(c[0].value, "^=Oslo*");
  EXPECT_EQ(c[0].op, ov::ui::QueryClass::Op::Equal);
  EXPECT_TRUE(c[0].caseless) << "a text with Upper set";

  // Less-than on one row, greater-than on another: both limits stay.
  w.explorer.CurrentCol = 3;
  w.list->setSelected(1);  // 1970
  w.explorer.HandleMyEvents(ExploreEvent::FilterLess);
  w.list->setSelected(3);  // 1960
  // Sent before FilterGreater, whose condition then reads >= 1960. The limit set earlier without
  // it stays a strict < 1970.
  w.explorer.HandleMyEvents(ExploreEvent::AddEqualToFilter);
  w.explorer.HandleMyEvents(ExploreEvent::FilterGreater);
  c = w.query.conditions();
  // One condition for the city and two for Born: the second limit on a field joins the first and
  // does not replace it.
  ASSERT_EQ(c.size(), 3u);
  EXPECT_EQ(w.query.GetText(), "PER:CITY = ^=Oslo* AND PER:BORN >= 1960 AND PER:BORN < 1970");
  EXPECT_FALSE(c[1].caseless) << "a number takes no case marker";

  // Clears the conditions of all columns, not just those of the current one.
  w.explorer.HandleMyEvents(ExploreEvent::CancelFilter);
  EXPECT_TRUE(w.query.conditions().empty());
}

// The helpers rewrite the string they are given. Its old length counts as a minimum: 16 characters
// in give the 12 of \" 7 =Saturday\" and four blanks, while a shorter text grows to the full
// label.
TEST_F(Explore, LabelsForDaysMonthsAndHourBands) {
  ExploreClass e;
  struct Case {
    const char* name;
    std::function<void(std::string&)> op;
    const char* in;
    const char* want;
  };
  // Bands start at multiples of their length: hour 18 falls in 18:00-23:59 of the 6-hour bands and
  // hour 03 in 00:00-03:59 of the 4-hour bands. Input that is not a plain hour from 00 to 23 stays
  // as it was.
  const Case kCases[] = {
      {"Sunday", [&](std::string& s) { e.GetDayName(1, s); }, "", " 1 =Sunday"},
      {"day 0 leaves the text", [&](std::string& s) { e.GetDayName(0, s); }, "as it was", "as it was"},
      {"padded to the string's length", [&](std::string& s) { e.GetDayName(7, s); }, "xxxxxxxxxxxxxxxx",
       " 7 =Saturday    "},
      {"December", [&](std::string& s) { e.GetMonthName(12, s); }, "", "12 =December"},
      {"month 13 leaves the text", [&](std::string& s) { e.GetMonthName(13, s); }, "13", "13"},
      {"6-hour band", [&](std::string& s) { e.Get6HrString(s); }, "05", "00:00-05:59"},
      {"6-hour band padded", [&](std::string& s) { e.Get6HrString(s); }, "18   ", "18:00-23:59"},
      {"4-hour band 20", [&](std::string& s) { e.Get4HrString(s); }, "20", "20:00-23:59"},
      {"4-hour band 03", [&](std::string& s) { e.Get4HrString(s); }, "03", "00:00-03:59"},
      {"hour 24 is no band", [&](std::string& s) { e.Get4HrString(s); }, "24", "24"},
      {"a time with minutes is no band", [&](std::string& s) { e.Get6HrString(s); }, "03:15", "03:15"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // A copy, because the helper writes its result into its argument.
    std::string s = c.in;
    c.op(s);
    EXPECT_EQ(s, c.want);
  }
}

TEST_F(Explore, ColourNames) {
  int32_t v = 7;
  EXPECT_TRUE(ExploreClass::ColorStringToLong("None", v));
  EXPECT_EQ(v, -1);
  EXPECT_TRUE(ExploreClass::ColorStringToLong("Fuschia", v));
  // 16711935 is hex FF00FF, red and blue at full and no green.
  EXPECT_EQ(v, 16711935);
  // Put back to 7 so that the check after the failed lookup can tell that the variable was left
  // alone.
  v = 7;
  EXPECT_FALSE(ExploreClass::ColorStringToLong("red", v)) << "names match exactly";
  EXPECT_EQ(v, 7);
}

TEST_F(Explore, ToggleBarAndTheKeyboardPopupUnderTheColumn) {
  ScriptedHost host;
  ExploreWindow w(ini(), 0);
  w.setUp();
  // popupPoint needs a column to stand under, and the list has no column cursor yet.
  w.explorer.InvokePopup();
  EXPECT_TRUE(host.popups().empty()) << "no column cursor: nothing opens";
  w.explorer.ToggleBar();
  EXPECT_EQ(w.list->columnCursor(), 1);
  // Fills in the column measures; the expected x below uses the first column's width in pixels.
  w.explorer.GetColumnInfo(false, true);
  int x = 0, y = 0;
  ASSERT_TRUE(w.explorer.popupPoint(x, y));
  EXPECT_EQ(x, w.window().dluToPxX(4) + w.explorer.SQ[0].WidthPix / 2) << "under the first column's centre";
  // The list starts at 4 dialog units and is 140 high; each part is converted to pixels by itself
  // and then added.
  EXPECT_EQ(y, w.window().dluToPxY(4) + w.window().dluToPxY(140)) << "below the list's bottom edge";
  host.expectPopup("");
  w.explorer.InvokePopup();
  ASSERT_EQ(host.popups().size(), 1u);
  EXPECT_EQ(host.popups()[0].x, x);
  // The second toggle takes the column cursor away again.
  w.explorer.ToggleBar();
  EXPECT_EQ(w.list->columnCursor(), 0);
}

// Switches the list between two stored layouts. Event 101 selects ForQ[1], and 100 brings back the
// layout the list started with.
TEST_F(Explore, FormatSlotsKeepTheirOwnLayout) {
  ExploreWindow w(ini(), 0);
  w.setUp();
  std::string first = w.list->formatString();
  // This layout puts Born before City and leaves Name out, so a switch changes both the order and
  // the number of columns.
  w.explorer.ForQ[1].Format = "30R(1)M|~Born~R(1)@n4@#7#60L(1)M|~City~L(1)@s20@#6#";
  w.explorer.ChangeFormatString(101);
  EXPECT_EQ(w.headers(), (std::vector<std::string>{"Born", "City"}));
  w.explorer.ChangeFormatString(100);
  EXPECT_EQ(w.list->formatString(), first);
  EXPECT_EQ(w.headers(), (std::vector<std::string>{"Name", "City", "Born"}));
  // From here on the list is hidden, and the same event that worked above must have no effect.
  w.list->setProp(ov::ui::Prop::Hide, "1");
  w.explorer.ChangeFormatString(101);
  EXPECT_EQ(w.list->formatString(), first) << "a hidden list keeps its format";
}

TEST_F(Explore, PreferencesDefaultsMovesAndStyles) {
  ExplorePreferencesData d;
  // The file does not exist yet, so this read gives the defaults checked below.
  d.read(ini());
  EXPECT_EQ(d.colors[0], "Maroon");
  EXPECT_EQ(d.colors[8], "Red");
  EXPECT_EQ(d.colors[15], "Black");
  EXPECT_EQ(d.fontName, "Arial");
  EXPECT_EQ(d.fontSize, 8);
  EXPECT_EQ(d.fontStyle, 700);
  // Rows count from 1, so row 9 is colors[8], Red. Eight moves bring it to row 1 and push the rows
  // above it down by one: Maroon goes to row 2, and Gray ends in row 9.
  for (int row = 9; row > 1; --row) ASSERT_TRUE(d.moveUp(row, 1));
  // The first row cannot go up and the sixteenth cannot go down; both calls report this with
  // false.
  EXPECT_FALSE(d.moveUp(1, 1));
  EXPECT_FALSE(d.moveDown(16, 1));
  ASSERT_EQ(d.write(ini()), ov::rt::Err::None);
  EXPECT_EQ(ov::rt::GETINI("ExplorePreferences", "Col01", "", ini()), "Red");
  EXPECT_EQ(ov::rt::GETINI("ExplorePreferences", "Col02", "", ini()), "Maroon");
  EXPECT_EQ(ov::rt::GETINI("ExplorePreferences", "Col09", "", ini()), "Gray");
  // A second object reads what the first one wrote, which shows that the file holds the whole
  // colour list.
  ExplorePreferencesData other;
  other.read(ini());
  EXPECT_EQ(other.colors, d.colors) << "lists naming the same file share them";
  other.fontName = "DejaVu Sans Condensed";  // 21 bytes
  ASSERT_EQ(other.write(ini()), ov::rt::Err::None);
  d.read(ini());
  EXPECT_EQ(d.fontName, other.fontName) << "a font's name comes back whole";
  // 4796 is 4096 + 700 and 4496 is 4096 + 400: the 4096 marks italic and the rest is the weight,
  // where 700 is bold. A value such as 401 that matches no style gives an empty name.
  EXPECT_EQ(ExplorePreferencesData::styleName(4796), "Bold Italic");
  EXPECT_EQ(ExplorePreferencesData::styleName(4496), "Italic") << "an italic as the font dialog gives it";
  EXPECT_EQ(ExplorePreferencesData::styleName(401), "");
}

}  // namespace
