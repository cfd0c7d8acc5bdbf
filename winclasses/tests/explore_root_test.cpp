// The explorer list base: packed descriptions to columns, sort orders and sort strings, the list
// format rebuilt and read back, moves and hides, the pixel layout, the sort mark and the saved
// layout, on a list that is declared but not opened.
#include "winclasses/explore_root.h"

#include <gtest/gtest.h>

#include "platform/rt/ini.h"
#include "platform/ui/testing/driver.h"
#include "platform/ui/testing/scripted_host.h"
#include "winclasses/tests/explore_fixture.h"

using namespace ov::winclasses;
using namespace ov::winclasses::test;
using ov::ui::test::ScriptedHost;

namespace {

// Fixture for the list base. Google Test builds a new fixture object for each test, so the saved
// layout file belongs to one test alone, while windows opened one after the other inside a test
// share it through the same path. That sharing is what the save and restore tests rely on.
class ExploreRoot : public ::testing::Test {
 protected:
  // The application object is asked for before a test body builds its first window.
  void SetUp() override { (void)ov::ui::test::application(); }
  TempDir dir;
  std::string ini() const { return dir.file("POSITION.INI"); }
};

// QNos is a field's position in the data queue, counted from 1. A column takes one position for
// itself, four more when its colour flag is set and one more when its icon flag is set, so these
// flags shift all later columns. With colours on A, A is 1, its colours are 2 to 5 and B is 6;
// with an icon, B is 3.
TEST_F(ExploreRoot, PackedDescriptionsNumberTheDataQueueFields) {
  // In the packed rows below the seventh value says whether the column is displayed, the eighth
  // whether it has colours, the ninth whether it has an icon, and the last is the locator type,
  // where X together with "not displayed" drops the entry.
  struct Case {
    const char* name;
    std::vector<PackedColumn> columns;
    std::vector<int> fq;  // QNos of the FQ entries
    std::vector<int> sq;  // QNos of the displayed columns
  };
  const Case kCases[] = {
      {"plain fields count one each",
       {{"A", 10, "A", "@s5", "a", 'L', 1, 0, 0, 1, 0, ' '}, {"B", 10, "B", "@s5", "b", 'L', 1, 0, 0, 1, 0, ' '}},
       {1, 2},
       {1, 2}},
      {"colours take four fields after the column's own",
       {{"A", 10, "A", "@s5", "a", 'L', 1, 1, 0, 1, 0, ' '}, {"B", 10, "B", "@s5", "b", 'L', 1, 0, 0, 1, 0, ' '}},
       {1, 6},
       {1, 6}},
      {"an icon takes one field",
       {{"A", 10, "A", "@s5", "a", 'L', 1, 0, 1, 1, 0, ' '}, {"B", 10, "B", "@s5", "b", 'L', 1, 0, 0, 1, 0, ' '}},
       {1, 3},
       {1, 3}},
      {"X and not displayed: no entry, its field still counted",
       {{"A", 10, "A", "@s5", "a", 'L', 0, 0, 0, 1, 0, 'X'}, {"B", 10, "B", "@s5", "b", 'L', 1, 0, 0, 1, 0, ' '}},
       {2},
       {2}},
      {"X but displayed keeps its entry",
       {{"A", 10, "A", "@s5", "a", 'L', 1, 0, 0, 1, 0, 'X'}, {"B", 10, "B", "@s5", "b", 'L', 0, 0, 0, 1, 0, ' '}},
       {1, 2},
       {1}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // setUp() is not called: the window only supplies an explorer, whose packed text is replaced
    // here before GetQFields decodes it.
    ExploreWindow w(ini(), 0);
    std::string packed;
    for (const PackedColumn& p : c.columns) packed += packColumn(p);
    w.explorer.GrLBF = packed;
    // The packed text does not carry the number of its records, so QDim must match what was
    // packed. Clearing GrSSF and QDimS leaves no sub-fields to decode.
    w.explorer.QDim = static_cast<int>(c.columns.size());
    w.explorer.GrSSF.clear();
    w.explorer.QDimS = 0;
    w.explorer.GetQFields();
    // FQ lists the described fields and SQ the displayed ones, so both are compared: in the last
    // case B is described at position 2 but missing from SQ.
    std::vector<int> fq, sq;
    for (const XPGQ& f : w.explorer.FQ) fq.push_back(f.QNos);
    for (const XPGQ& s : w.explorer.SQ) sq.push_back(s.QNos);
    EXPECT_EQ(fq, c.fq);
    EXPECT_EQ(sq, c.sq);
  }
}

// The first half decodes one record with a distinct value in nearly every field, so that a shift
// by a byte shows. The second half looks at what the full set-up adds to columns whose description
// says nothing about offsets, borders or colours.
TEST_F(ExploreRoot, PackedColumnFieldsAndDefaults) {
  std::vector<XPGQ> cols =
      decodePackedColumns(packColumn({"PER:Born", 300, "Born", "@n_4", "Year of birth", 'R', 1, 0, 0, 1, 7, 'X'}), 1);
  ASSERT_EQ(cols.size(), 1u);
  EXPECT_EQ(cols[0].Field, "PER:Born");
  // 300 does not fit one byte: it is packed as 44 and 1, and 44 + 1 x 256 gives 300. A reader
  // taking only the low byte would return 44.
  EXPECT_EQ(cols[0].WidthDLU, 300) << "two bytes, little-endian";
  EXPECT_EQ(cols[0].Header, "Born");
  EXPECT_EQ(cols[0].Picture, "@n_4");
  EXPECT_EQ(cols[0].Description, "Year of birth");
  // The description has one justification letter, and it serves both the header and the field.
  EXPECT_EQ(cols[0].HJust, 'R');
  EXPECT_EQ(cols[0].FJust, 'R');
  EXPECT_TRUE(cols[0].ViewField);
  EXPECT_EQ(cols[0].SortField, 7);
  EXPECT_EQ(cols[0].LocatorType, 'X');

  ExploreWindow w(ini(), 0);
  w.setUp();
  const XPGQ& name = w.explorer.SQ[0];
  EXPECT_EQ(name.HOffset, 1);
  EXPECT_EQ(name.FOffset, 1);
  EXPECT_TRUE(name.Border);
  EXPECT_TRUE(name.Resize);
  // -1 stands for "no colour set"; 0 could not, as it is black.
  EXPECT_EQ(name.NFG, -1);
  ASSERT_EQ(w.explorer.FQ.size(), 4u);
  EXPECT_FALSE(w.explorer.FQ[3].ControlField) << "the note is described but not shown";
  // Position 8 and not 4: the three columns before the note take up more positions than their own
  // three, by the same counting as in the packed description test.
  EXPECT_EQ(w.explorer.FQ[3].QNos, 8);
}

TEST_F(ExploreRoot, ShortOrMalformedPackedTextReadsAsZeros) {
  // A record cut short: the missing bytes read as zeros and blanks, nothing is read past the end.
  std::string full = packColumn({"PER:City", 60, "City", "@s20", "Town", 'L', 1, 0, 0, 1, 1, ' '});
  // The three bytes cut off include the sort field, which was packed as 1 and so must read as 0,
  // while the name at the front is still whole. Two columns are asked for although the text holds
  // only one.
  std::vector<XPGQ> cols = decodePackedColumns(full.substr(0, full.size() - 3), 2);
  // The number of results follows the count argument, not the text, so the second column exists
  // and is blank.
  ASSERT_EQ(cols.size(), 2u);
  EXPECT_EQ(cols[0].Field, "PER:City");
  EXPECT_EQ(cols[0].SortField, 0);
  EXPECT_EQ(cols[1].Field, "");
  // A length byte larger than what is left takes what is left.
  std::vector<XPGQ> odd = decodePackedColumns(std::string("\x50" "abc", 4), 1);
  // The length byte 0x50 announces 80 characters and three follow. The literal is written in two
  // pieces because a, b and c are hex digits and would otherwise be read as part of the escape.
  EXPECT_EQ(odd[0].Field, "abc");
  // Three blanks as the apply-to-all description: ApplyAll is set and the count (8224) stops at
  // the end of the text.
  int applyAll = 0;
  // The first blank is the flag byte, and being non-zero it is stored as 1. The other two are the
  // count: 32 + 32 x 256 = 8224.
  std::vector<SortSubField> all = decodePackedApplyAll("   ", applyAll);
  EXPECT_EQ(applyAll, 1);
  EXPECT_TRUE(all.empty());
  // Unlike columns, sub-fields are not padded up to the count: five asked for from an empty text
  // give none.
  EXPECT_TRUE(decodePackedSubFields("", 5).empty());
}

// The direction asked for is combined with each element's own: equal directions give an ascending
// element, different ones a minus sign. With City ascending and Name descending, direction 1 gives
// -PER:City and a plain PER:Name. Sub-fields replace the column's own field instead of following
// it.
TEST_F(ExploreRoot, OrderElementsFollowDirectionsAndPictures) {
  XPGQ name;
  name.Field = "PER:Name";
  name.Picture = "@s20";
  XPGQ born;
  born.Field = "PER:Born";
  born.Picture = "@n_4";
  // The fourth value is the sub-field's own direction, 0 for ascending and 1 for descending; the
  // last is its picture, which decides whether UPPER may be wrapped around it.
  std::vector<SortSubField> citySubs = {{0, 1, "PER:City", 0, "@s20"}, {0, 2, "PER:Name", 1, "@s20"}};
  std::vector<SortSubField> all = {{0, 1, "PER:Born", 0, "@n_4"}};
  struct Case {
    const char* name;
    // A reference, so name and born have to outlive the table.
    const XPGQ& column;
    std::vector<SortSubField> subs, all;
    bool applyAll;
    int direction;
    bool upper;
    std::vector<std::string> want;
  };
  const Case kCases[] = {
      {"own field ascending", name, {}, {}, false, 0, false, {"PER:Name"}},
      {"own field descending", name, {}, {}, false, 1, false, {"-PER:Name"}},
      {"upper for a string picture", name, {}, {}, false, 0, true, {"UPPER(PER:Name)"}},
      {"no upper for a number picture", born, {}, {}, false, 1, true, {"-PER:Born"}},
      {"sub-fields keep their own directions", name, citySubs, {}, false, 0, false, {"PER:City", "-PER:Name"}},
      {"and flip together", name, citySubs, {}, false, 1, false, {"-PER:City", "PER:Name"}},
      {"apply-to-all after a column without sub-fields", name, {}, all, false, 0, false, {"PER:Name", "PER:Born"}},
      {"not after sub-fields unless ApplyAll", name, citySubs, all, false, 0, false, {"PER:City", "-PER:Name"}},
      {"after sub-fields with ApplyAll", name, citySubs, all, true, 1, false, {"-PER:City", "PER:Name", "-PER:Born"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(columnOrderElements(c.column, c.subs, c.all, c.applyAll, c.direction, c.upper), c.want);
  }
}

// Entries are added in pairs, ascending first, so with all three columns sortable column n has its
// ascending order at 2n - 1, counted from 1, and the descending one right after it. City sorts by
// two sub-fields, and its second entry turns both round.
TEST_F(ExploreRoot, TwoOrdersPerSortableColumnAndFullSortStrings) {
  ExploreWindow w(ini(), 0);
  w.setUp();
  // List type 3: sort strings, two per sortable column, numbered on.
  ASSERT_EQ(w.explorer.LSQ.size(), 6u);
  EXPECT_EQ(w.explorer.LSQ[0].SortString, "PER:Name");
  EXPECT_EQ(w.explorer.LSQ[1].SortString, "-PER:Name");
  EXPECT_EQ(w.explorer.LSQ[2].SortString, "PER:City,-PER:Name");
  EXPECT_EQ(w.explorer.LSQ[3].SortString, "-PER:City,PER:Name");
  EXPECT_EQ(w.explorer.SQ[1].SortField, 3) << "the column's ascending entry";
  EXPECT_EQ(w.explorer.SQ[2].SortField, 5);
}

// The expected string is 50 characters long, so a cut at forty would end inside PER:Fg and lose
// PER:Bg altogether.
TEST_F(ExploreRoot, SortStringsAreNotCutAtFortyCharacters) {
  ExploreWindow w(ini(), 0);
  describePeople(w.explorer);
  // The set-up steps are written out instead of calling w.setUp(), so that the longer sub-field
  // text can replace the one from describePeople before Init reads it.
  w.explorer.subFields = packText("PER:City") + packSubs({{"PER:City", 0, "@s20"},
                                                          {"PER:Name", 0, "@s20"},
                                                          {"PER:Born", 1, "@n_4"},
                                                          {"PER:Note", 0, "@s30"},
                                                          {"PER:Fg", 0, "@n_4"},
                                                          {"PER:Bg", 0, "@n_4"}});
  ov::ui::Window& win = w.window();
  w.list = &win.add<ov::ui::ListControl>(0, "?List");
  w.list->from(w.people, kPerson);
  w.explorer.Init(w, w.source, w.list->feq(), "Text Bar", ini(), false, w.vars);
  w.list->format(exploreFormatString(w.explorer.SQ));
  // This fills LSQ, so it has to come before the entries are checked and before ShowNewSort uses
  // them.
  w.explorer.AddAllColumnSortOrders();
  EXPECT_EQ(w.explorer.LSQ[2].SortString, "PER:City,PER:Name,-PER:Born,PER:Note,PER:Fg,PER:Bg");
  w.explorer.CurrentCol = 2;
  w.explorer.ShowNewSort();
  // Bob is the one in Berlin. Carol comes before alice because capitals sort before small letters
  // when case counts.
  EXPECT_EQ(w.names(), (std::vector<std::string>{"Bob", "Carol", "alice"})) << "Berlin before Paris, then by name";
}

// The format uses ~ around headers and @ around pictures, so a header holding these marks could be
// taken for the end of its own field. Each case changes the middle column, writes the format,
// gives it to the list and reads it back.
TEST_F(ExploreRoot, FormatRoundTripsThroughTheList) {
  ExploreWindow w(ini(), 0);
  w.setUp();
  struct Case {
    const char* name;
    // Takes the column by reference and edits the case's copy.
    std::function<void(XPGQ&)> change;
  };
  const Case kCases[] = {
      {"plain", [](XPGQ&) {}},
      {"header with a tilde", [](XPGQ& c) { c.Header = "Cost ~ net"; }},
      {"header with an at sign", [](XPGQ& c) { c.Header = "Mail @ home"; }},
      {"header with both", [](XPGQ& c) { c.Header = "~@~"; }},
      {"offsets, flags and colours",
       [](XPGQ& c) {
         c.FOffset = 3;
         c.HOffset = 0;
         c.Fixed = true;
         c.ULine = true;
         c.Border = false;
         c.NFG = 255;
         c.SBG = 16777215;
         c.HJust = 'C';
         c.FJust = 'D';
       }},
      {"empty picture becomes @S20", [](XPGQ& c) { c.Picture.clear(); }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // A copy, so that one case's change does not reach the next and the explorer's own columns
    // stay as set up.
    std::vector<XPGQ> cols = w.explorer.SQ;
    // The middle column is the one changed because it has a neighbour on the right: a mark read
    // wrongly would spill into Born, which is checked below.
    c.change(cols[1]);
    std::string format = exploreFormatString(cols);
    ASSERT_TRUE(w.list->setFormat(format)) << format;
    EXPECT_EQ(w.list->formatString(), format) << "the list keeps the text as it is";
    std::vector<XPGQ> back;
    // The described fields are passed along so that a column read from the text can be tied to its
    // field again, which the QNos check confirms.
    ASSERT_TRUE(columnsFromFormat(format, w.explorer.FQ, back));
    ASSERT_EQ(back.size(), cols.size());
    EXPECT_EQ(back[1].Header, cols[1].Header);
    EXPECT_EQ(back[1].QNos, cols[1].QNos);
    EXPECT_EQ(back[1].FOffset, cols[1].FOffset);
    EXPECT_EQ(back[1].FJust, cols[1].FJust);
    EXPECT_EQ(back[1].HJust, cols[1].HJust);
    EXPECT_EQ(back[1].Fixed, cols[1].Fixed);
    EXPECT_EQ(back[1].Border, cols[1].Border);
    EXPECT_EQ(back[1].NFG, cols[1].NFG);
    EXPECT_EQ(back[1].SBG, cols[1].SBG);
    EXPECT_EQ(back[1].Picture, cols[1].Picture.empty() ? "@S20" : cols[1].Picture);
    EXPECT_EQ(back[2].Header, "Born") << "the next column is read as it was";
    // Writing the columns read back must give the same text, or a layout would change a little
    // with every save and restore. This holds for the empty picture too, since @S20 is written the
    // second time as well.
    EXPECT_EQ(exploreFormatString(back), format);
  }
}

// The expected text is exactly 25 characters, ending inside the word "longer". The cut is part of
// the format, so it is also what a reader of that format gets back.
TEST_F(ExploreRoot, HeadersAreCutAtTwentyFiveCharactersInTheFormat) {
  ExploreWindow w(ini(), 0);
  w.setUp();
  std::vector<XPGQ> cols = w.explorer.SQ;
  cols[0].Header = "A header that is much longer than the list shows";
  std::vector<XPGQ> back;
  ASSERT_TRUE(columnsFromFormat(exploreFormatString(cols), w.explorer.FQ, back));
  EXPECT_EQ(back[0].Header, "A header that is much lon");
}

// LHCol4Moving is the first position that takes part in moves. A left move needs a column above
// it, and a right move a column at or above it that is not the last. With 2, column 3 may move to
// 2, column 2 may not move to 1, and column 1 may not move at all. A refused move beeps and leaves
// the order and CurrentCol alone; an accepted one takes CurrentCol along.
TEST_F(ExploreRoot, MovesStopAtTheEndsAndAtTheLowestMovableColumn) {
  struct Case {
    const char* name;
    int lowest;
    int column;
    bool right;
    std::vector<std::string> want;
    int beeps;
    int current;
  };
  const Case kCases[] = {
      {"left from the second", 1, 2, false, {"City", "Name", "Born"}, 0, 1},
      {"left from the first beeps", 1, 1, false, {"Name", "City", "Born"}, 1, 1},
      {"right from the first", 1, 1, true, {"City", "Name", "Born"}, 0, 2},
      {"right from the last beeps", 1, 3, true, {"Name", "City", "Born"}, 1, 3},
      {"left onto the fixed part beeps", 2, 2, false, {"Name", "City", "Born"}, 1, 2},
      {"left inside the movable part", 2, 3, false, {"Name", "Born", "City"}, 0, 2},
      {"right from a fixed column beeps", 2, 1, true, {"Name", "City", "Born"}, 1, 1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // A new host for each case, so the beeps are counted from zero.
    ScriptedHost host;
    ExploreWindow w(ini(), 0);
    w.setUp();
    w.explorer.LHCol4Moving = c.lowest;
    w.explorer.CurrentCol = c.column;
    if (c.right)
      w.explorer.MoveColRight();
    else
      w.explorer.MoveColLeft();
    // Done after refused moves too: rebuilding the list from an unchanged order must change
    // nothing.
    w.explorer.ReformatListBox();
    EXPECT_EQ(w.headers(), c.want);
    EXPECT_EQ(host.beeps(), c.beeps);
    EXPECT_EQ(w.explorer.CurrentCol, c.current);
    // Seq is the column's place from 1 and must stay without gaps or repeats after a swap.
    for (size_t i = 0; i < w.explorer.SQ.size(); ++i) EXPECT_EQ(w.explorer.SQ[i].Seq, static_cast<int>(i) + 1);
    std::vector<XPGQ> back;
    // Read from the list's own format, not from SQ, to see that the move reached the control.
    ASSERT_TRUE(columnsFromFormat(w.list->formatString(), w.explorer.FQ, back));
    EXPECT_EQ(back.size(), 3u);
    EXPECT_EQ(back[0].Header, c.want[0]) << "the list shows the new order";
  }
}

TEST_F(ExploreRoot, HideRenumbersAndKeepsTheLastColumn) {
  ExploreWindow w(ini(), 0);
  w.setUp();
  w.explorer.CurrentCol = 1;
  w.explorer.HideColumn();
  EXPECT_EQ(w.headers(), (std::vector<std::string>{"City", "Born"}));
  EXPECT_EQ(w.explorer.SQ[0].Seq, 1);
  EXPECT_EQ(w.explorer.SQ[1].Seq, 2);
  EXPECT_EQ(w.list->columnCount(), 2);
  // Hiding takes the column out of SQ but not out of the described fields: its entry is still
  // found, only with Display off.
  EXPECT_FALSE(w.explorer.fieldEntry(1)->Display);
  // Two more calls with two columns left: the first hides one, the second finds a single column
  // and must leave it.
  w.explorer.HideColumn();
  w.explorer.HideColumn();
  EXPECT_EQ(w.explorer.SQ.size(), 1u) << "the only column is never hidden";
  EXPECT_EQ(w.list->columnCount(), 1);

  // The reset brings back hidden columns as well as the format text, as it works from the design
  // kept in Def.
  w.explorer.ResetToDefault();
  EXPECT_EQ(w.headers(), (std::vector<std::string>{"Name", "City", "Born"}));
  EXPECT_EQ(w.list->formatString(), w.explorer.Def.OrigFormatString);
}

// Each column starts where the one before ended, with one pixel more for a border, and the last
// takes what is left. In the first case 50 + 1 puts the second column at 51 with 100 - 51 = 49. In
// the last case the zero-width column takes nothing, not even its border, the next ends at 41, and
// the last gets 100 - 41 - 1 = 58, giving a pixel to its own border.
TEST_F(ExploreRoot, LayoutGivesTheRoomLeftToTheLastColumn) {
  // Both lists must have the same length, as borders is read by the index of widths.
  auto cols = [](std::vector<int> widths, std::vector<bool> borders) {
    std::vector<XPGQ> out(widths.size());
    for (size_t i = 0; i < widths.size(); ++i) {
      out[i].WidthPix = widths[i];
      out[i].Border = borders[i];
    }
    return out;
  };
  struct Case {
    const char* name;
    std::vector<XPGQ> columns;
    int room;
    std::vector<int> x, width;
  };
  const Case kCases[] = {
      {"room left over", cols({50, 30}, {true, false}), 100, {0, 51}, {50, 49}},
      {"cut to the room", cols({80, 60}, {false, false}), 100, {0, 80}, {80, 20}},
      {"no room", cols({80, 60}, {false, false}), 0, {0, 0}, {0, 0}},
      {"scrolled-out columns take none", cols({0, 40, 30}, {true, true, true}), 100, {0, 0, 41}, {0, 40, 58}},
  };
  // Taken by value, because layoutColumns writes positions and widths into the columns it is given
  // and the table is const.
  for (Case c : kCases) {
    SCOPED_TRACE(c.name);
    layoutColumns(c.columns, c.room);
    std::vector<int> x, width;
    for (const XPGQ& col : c.columns) {
      x.push_back(col.XPosPix);
      width.push_back(col.WidthPix);
    }
    EXPECT_EQ(x, c.x);
    EXPECT_EQ(width, c.width);
  }
  std::vector<XPGQ> none;
  layoutColumns(none, 100);  // an empty list lays nothing out
}

// ShowNewSort works on CurrentCol and compares it with the column sorted last: the same one turns
// the direction round, another starts in the direction held by AscDesc, which then goes back to
// ascending.
TEST_F(ExploreRoot, SortingFlipsTheSameColumnAndSortsInMemory) {
  ExploreWindow w(ini(), 0);
  // The pair of quotes marks the place in the title where the sort text goes.
  w.titleText = "People by \"\" order";
  w.setUp();
  // setUp() leaves column 1 as the sort column when nothing is saved. Without this reset the first
  // ShowNewSort would count as a second click and sort descending.
  w.sequence = 0;
  w.explorer.CurrentCol = 1;
  w.explorer.ShowNewSort();
  EXPECT_EQ(w.sequence, 1);
  EXPECT_EQ(w.names(), (std::vector<std::string>{"Bob", "Carol", "alice"})) << "in-memory lists compare with case";
  EXPECT_EQ(w.window().title(), "People by Name (Ascending) order");
  EXPECT_EQ(w.viewOrder, 0) << "sorted in memory";
  EXPECT_EQ(w.explorer.newOrderCalls, 1);

  w.explorer.ShowNewSort();
  EXPECT_EQ(w.names(), (std::vector<std::string>{"alice", "Carol", "Bob"}));
  EXPECT_EQ(w.window().title(), "People by Name (Descending) order");

  // Born runs 1970 for Carol, 1985 for alice and 1960 for Bob, so descending gives alice, Carol,
  // Bob.
  w.explorer.AscDesc = 1;  // the direction the next column starts with
  w.explorer.CurrentCol = 3;
  w.explorer.ShowNewSort();
  EXPECT_EQ(w.sequence, 3);
  EXPECT_EQ(w.explorer.AscDesc, 0) << "used once";
  EXPECT_EQ(w.names(), (std::vector<std::string>{"alice", "Carol", "Bob"})) << "youngest first";

  w.explorer.EraseVisual();
  EXPECT_EQ(w.window().title(), "People by key sequence order");
}

// The third constructor argument picks the mark. Each block has its own window, so the marks of
// one kind cannot show up in the checks of the other.
TEST_F(ExploreRoot, SortMarksUnderlineAndHeaderToken) {
  {
    ExploreWindow w(ini(), 0, "Underline");
    w.setUp();
    w.explorer.CurrentCol = 2;
    w.explorer.ShowNewSort();
    EXPECT_EQ(w.list->propList(ov::ui::PROPLIST::Underline, 2), "1");
    w.explorer.EraseVisual();
    EXPECT_EQ(w.list->propList(ov::ui::PROPLIST::Underline, 2), "") << "cleared";
  }
  {
    // The token goes in front of the header text: > for ascending, < for descending.
    ExploreWindow w(ini(), 0, ">Header");
    w.setUp();
    w.explorer.CurrentCol = 2;
    w.explorer.ShowNewSort();
    EXPECT_EQ(w.list->propList(ov::ui::PROPLIST::Header, 2), ">City");
    EXPECT_EQ(w.restoreHeader, 0);
    w.explorer.ShowNewSort();  // flips: the mark is taken off and put back with the other token
    // The old token must go before the new one is added, or the header would grow with each click,
    // to something like <>City.
    EXPECT_EQ(w.list->propList(ov::ui::PROPLIST::Header, 2), "<City");
    w.explorer.EraseVisual();
    EXPECT_EQ(w.list->propList(ov::ui::PROPLIST::Header, 2), "City");
  }
}

TEST_F(ExploreRoot, AColumnThatCannotBeSortedChangesNothing) {
  ExploreWindow w(ini(), 0);
  w.setUp();
  // SortField 0 means the column has no entry in the sort orders.
  w.explorer.SQ[0].SortField = 0;
  // Set to 0, as setUp() leaves 1 here and an unchanged 1 could not be told from a sort on column
  // 1.
  w.sequence = 0;
  w.explorer.CurrentCol = 1;
  w.explorer.ShowNewSort();
  EXPECT_EQ(w.sequence, 0);
  EXPECT_EQ(w.names(), (std::vector<std::string>{"Carol", "alice", "Bob"}));
}

// Four windows in turn use one file: the first saves a changed layout, the second must open with
// it, the third saves "no sort column" and the fourth must open unsorted. The blocks matter, as
// each window is gone before the next one opens.
TEST_F(ExploreRoot, LayoutIsSavedAndRestored) {
  std::string savedFormat;
  {
    ExploreWindow w(ini(), 0);
    w.setUp();
    EXPECT_EQ(w.sequence, 1) << "no saved layout: the first column";
    EXPECT_EQ(w.explorer.SavedSortColumn, 0) << "but no saved sort to show";
    EXPECT_FALSE(w.explorer.RestoreSavedSort());
    w.explorer.CurrentCol = 1;
    // The order is now City, Name, Born, so SQ[0] below is City and saved sort column 2 means
    // Name. The number refers to the moved order, not to the design.
    w.explorer.MoveColRight();
    w.explorer.SQ[0].Header = "Town ~ @ place";
    w.explorer.ReformatListBox();
    w.list->setProp(ov::ui::Prop::HScroll, "1");
    savedFormat = w.list->formatString();
    // Sort column 2, direction 1 (descending). The other two arguments name the section and the
    // end of the keys.
    w.explorer.PutIniX("ExploreTest", "?List", 2, 1);
  }
  EXPECT_EQ(ov::rt::GETINI("ExploreTest", "ExplorePrevCol-?List", "", ini()), "2");
  EXPECT_EQ(ov::rt::GETINI("ExploreTest", "ExploreAscDesc-?List", "", ini()), "1");
  // The 1 at the end of the key is the slot: ForQ[0] holds slot 1 and ForQ[1] slot 2, which was
  // not saved.
  EXPECT_EQ(ov::rt::GETINI("ExploreTest", "ExploreFormatString-?List1", "", ini()), savedFormat);
  {
    ExploreWindow w(ini(), 0);
    w.setUp();
    EXPECT_EQ(w.list->formatString(), savedFormat);
    EXPECT_EQ(w.headers(), (std::vector<std::string>{"Town ~ @ place", "Name", "Born"}));
    EXPECT_EQ(w.sequence, 2);
    EXPECT_EQ(w.explorer.AscDesc, 1);
    EXPECT_EQ(w.list->prop(ov::ui::Prop::HScroll), "1");
    EXPECT_EQ(w.explorer.ForQ[1].Format, w.explorer.Def.OrigFormatString) << "an unsaved slot: the design";
    // The saved sort shows again: the list in the column's order, the other way round as saved.
    EXPECT_EQ(w.explorer.SavedSortColumn, 2);
    EXPECT_EQ(w.explorer.SavedSortDirection, 1);
    // The list opens with the sort only remembered; this call carries it out and uses up AscDesc,
    // which was 1 until now.
    ASSERT_TRUE(w.explorer.RestoreSavedSort());
    EXPECT_EQ(w.names(), (std::vector<std::string>{"alice", "Carol", "Bob"}));
    EXPECT_EQ(w.window().title(), "Name (Descending)");
    EXPECT_EQ(w.explorer.newOrderCalls, 1);
    EXPECT_EQ(w.explorer.AscDesc, 0) << "another column starts ascending";
    w.explorer.CurrentCol = 2;
    w.explorer.ShowNewSort();  // a click on the same header turns it round
    EXPECT_EQ(w.names(), (std::vector<std::string>{"Bob", "Carol", "alice"}));
  }
  // A list closed without a sort column opens without one.
  {
    ExploreWindow w(ini(), 0);
    w.setUp();
    // Column 0 is written as a value of its own. It differs from a missing key, for which the list
    // would fall back to column 1.
    w.explorer.PutIniX("ExploreTest", "?List", 0, 0);
  }
  ExploreWindow w(ini(), 0);
  w.setUp();
  EXPECT_EQ(w.explorer.SavedSortColumn, 0);
  EXPECT_FALSE(w.explorer.RestoreSavedSort());
  EXPECT_EQ(w.names(), (std::vector<std::string>{"Carol", "alice", "Bob"}));
}

// The design's format is stored next to the layout and compared on opening. Replacing it in the
// file stands for a program whose columns have changed since, where saved positions would point at
// the wrong columns.
TEST_F(ExploreRoot, ALayoutSavedForAnotherDesignIsIgnored) {
  {
    ExploreWindow w(ini(), 0);
    w.setUp();
    w.explorer.CurrentCol = 1;
    w.explorer.MoveColRight();
    w.explorer.ReformatListBox();
    w.explorer.PutIniX("ExploreTest", "?List", 3, 0);
  }
  ASSERT_EQ(ov::rt::PUTINI("ExploreTest", "ExploreOrigFormatString-?List", "10L~Old~@s5@", ini()), ov::rt::Err::None);
  ExploreWindow w(ini(), 0);
  w.setUp();
  EXPECT_EQ(w.headers(), (std::vector<std::string>{"Name", "City", "Born"}));
  EXPECT_EQ(w.explorer.ForQ[0].Format, w.explorer.Def.OrigFormatString);
  // The saved 3 is dropped and the default for an unsaved list applies.
  EXPECT_EQ(w.sequence, 1);
  EXPECT_EQ(w.explorer.SavedSortColumn, 0) << "the saved sort column belongs to the old design";
}

// The stored header has an opening ~ but no closing one, so the format cannot be read and the
// design stays in use.
TEST_F(ExploreRoot, AStoredFormatThatCannotBeReadIsNotApplied) {
  ASSERT_EQ(ov::rt::PUTINI("ExploreTest", "ExploreFormatString-?List1", "80L~Broken", ini()), ov::rt::Err::None);
  // There are three columns, so 9 is out of range. It gives 0, not the 1 of a list without a saved
  // column.
  ASSERT_EQ(ov::rt::PUTINI("ExploreTest", "ExplorePrevCol-?List", "9", ini()), ov::rt::Err::None);
  ExploreWindow w(ini(), 0);
  w.setUp();
  EXPECT_EQ(w.headers(), (std::vector<std::string>{"Name", "City", "Born"}));
  EXPECT_EQ(w.list->formatString(), w.explorer.Def.OrigFormatString);
  EXPECT_EQ(w.sequence, 0) << "a sort column past the last column is none";
}

// The base object is used without Init, as these two operations only show their message. The
// answers are scripted first so that one is ready when each message comes up.
TEST_F(ExploreRoot, AbstractOperationsShowTheirMessage) {
  ScriptedHost host;
  host.expectMessage("Explore.ListBoxData Base Method", ov::ui::BUTTON::Ok);
  host.expectMessage("Explore.SetNewOrderFields Base Method", ov::ui::BUTTON::Ok);
  ExploreRootClass base;
  base.ListBoxData();
  base.SetNewOrderFields();
  ASSERT_EQ(host.messages().size(), 2u);
  EXPECT_EQ(host.messages()[0].text,
            "This should not be executed - the VIRTUAL in the Procedure should be executed instead");
}

}  // namespace
