// The explorer list's bar graph: categories counted in name order, percentages of the rows or of
// the amounts, the bars' places worked by hand from the layout rules, the picture's bar colours,
// and the graph run from the list: its window, its copy to the clipboard and the messages that
// end a graph early.
#include "winclasses/explore_graph.h"

#include <gtest/gtest.h>

#include <QImage>

#include <string>
#include <vector>

#include "platform/ui/event.h"
#include "platform/ui/testing/driver.h"
#include "platform/ui/testing/scripted_host.h"
#include "winclasses/tests/explore_fixture.h"

using namespace ov::winclasses;
using namespace ov::winclasses::test;
using ov::ui::test::Driver;
using ov::ui::test::runScript;
using ov::ui::test::ScriptedHost;
using ov::ui::test::WindowDriver;

namespace {

// Checks the bar graph in two stages: the free functions that count categories, work out
// percentages, place bars and paint them, then the whole graph as the list's Graph event starts
// it. The first stage needs no window and compares results with figures worked by hand. In the
// second, a test's graphString function supplies a category for each row, and a ScriptedHost or
// Driver answers the message or window that follows. Those tests also check that QSel is empty
// once the graph has ended.
std::vector<GraphCategory> counted(const std::vector<std::pair<const char*, int>>& counts) {
  std::vector<GraphCategory> out;
  for (const auto& [name, n] : counts)
    for (int i = 0; i < n; ++i) addGraphCategory(out, name);
  return out;
}

TEST(ExploreGraph, CategoriesAreCountedInNameOrder) {
  std::vector<GraphCategory> c;
  // Six calls leave three categories, since a known name adds to its count and total: Berlin comes
  // three times, giving 3 and 3 * 1.5 = 4.5.
  for (const char* city : {"Paris", "Berlin", "Rome", "Berlin", "Paris", "Berlin"}) addGraphCategory(c, city, 1.5);
  ASSERT_EQ(c.size(), 3u);
  EXPECT_EQ(c[0].Name, "Berlin");
  EXPECT_EQ(c[0].Count, 3);
  EXPECT_DOUBLE_EQ(c[0].Total, 4.5);
  EXPECT_EQ(c[1].Name, "Paris");
  EXPECT_EQ(c[2].Name, "Rome");
  EXPECT_EQ(c[2].Count, 1);
}

TEST(ExploreGraph, PercentagesOfRowsOrOfAmounts) {
  std::vector<GraphCategory> rows = counted({{"A", 1}, {"B", 2}});
  // With false the share is taken from the row counts: 1 of 3 is 33.3 and 2 of 3 is 66.7, rounded
  // to one decimal. The text beside the bar is then the count.
  computeGraphPercents(rows, false, 3);
  EXPECT_DOUBLE_EQ(rows[0].Percent, 33.3);
  EXPECT_DOUBLE_EQ(rows[1].Percent, 66.7);
  EXPECT_EQ(rows[1].TextSfx, "2");

  std::vector<GraphCategory> amounts;
  addGraphCategory(amounts, "Food", 12.25);
  addGraphCategory(amounts, "Rent", 50);
  addGraphCategory(amounts, "Food", 7.75);
  addGraphCategory(amounts, "Toys", 30);
  // With true the share is taken from the amounts: Food has 12.25 + 7.75 = 20, Rent 50 and Toys
  // 30, together 100. The text is then the amount with two decimals.
  computeGraphPercents(amounts, true, 4);
  double sum = 0;
  for (const GraphCategory& g : amounts) sum += g.Percent;
  // Each of the three percentages may be off by 0.05 through rounding, hence the margin of 0.15.
  EXPECT_NEAR(sum, 100.0, 0.15);
  EXPECT_DOUBLE_EQ(amounts[0].Percent, 20.0);  // Food: 20 of 100
  EXPECT_EQ(amounts[0].TextSfx, "20.00");

  // An amount of many digits is written whole (the figure from Python's "%.2f" % 1e50).
  std::vector<GraphCategory> large;
  addGraphCategory(large, "Debt", 1e50);
  computeGraphPercents(large, true, 1);
  EXPECT_EQ(large[0].TextSfx, "100000000000000007629769841091887003294964970946560.00");

  // Amounts that are all 0 give percentages and bars of 0, not a division by nothing.
  std::vector<GraphCategory> zero;
  addGraphCategory(zero, "A", 0);
  addGraphCategory(zero, "B", 0);
  computeGraphPercents(zero, true, 2);
  EXPECT_EQ(zero[0].Percent, 0.0);
  // The tallest bar sets the scale for the others, so a largest amount of 0 has to be handled here
  // as well as in the percentages.
  const GraphLayout flat = layoutBarGraph(zero, true, 400, 300);
  for (const GraphBar& b : flat.bars) EXPECT_EQ(b.height, 0);
}

TEST(ExploreGraph, BarsArePlacedByTheLayoutRules) {
  struct Case {
    const char* name;
    int n, width;
    int gap, bar, firstX;
    bool whole;
  };
  // The first bar's place centres the whole row and then adds 32. Four bars span 3 * 140 + 112 =
  // 532, so (720 - 532) / 2 + 32 = 126. Fifty bars span 148 in a width of 100, so the centring
  // gives -24 and the first bar still starts at 8.
  const Case cases[] = {
      // n <= 5: gap ((W-160)/n)/5, bar four gaps: (560/4)/5 = 28, bar 112.
      {"four bars", 4, 720, 28, 112, (720 - (3 * 140 + 112)) / 2 + 32, false},
      // n > 5: gap 4, bar (W-80)/n - 4 = 640/8 - 4 = 76.
      {"eight bars", 8, 720, 4, 76, (720 - (7 * 80 + 76)) / 2 + 32, false},
      // (W-80)/n - 4 = 200/20 - 4 = 6 < 10: gap 2, bar 200/20 - 2 = 8; 8 + 2 < 26 rounds.
      {"twenty narrow bars", 20, 280, 2, 8, (280 - (19 * 10 + 8)) / 2 + 32, true},
      // A window too narrow for its bars still gives them a pixel.
      {"fifty in a narrow window", 50, 100, 2, 1, (100 - (49 * 3 + 1)) / 2 + 32, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<GraphCategory> cats;
    // Counting from 100 keeps the names equally long, so that name order is also number order.
    for (int i = 0; i < c.n; ++i) addGraphCategory(cats, "C" + std::to_string(100 + i));
    const GraphLayout g = layoutBarGraph(cats, false, c.width, 300);
    EXPECT_EQ(g.gap, c.gap);
    EXPECT_EQ(g.barWidth, c.bar);
    EXPECT_EQ(g.firstX, c.firstX);
    EXPECT_EQ(g.wholePercent, c.whole);
    ASSERT_EQ(g.bars.size(), static_cast<size_t>(c.n));
    // The distance between two bars is the bar plus the gap, which catches a layout that reports
    // the right sizes but places the bars by others.
    EXPECT_EQ(g.bars[1].x - g.bars[0].x, c.bar + c.gap);
  }
}

TEST(ExploreGraph, HeightsFollowTheLargestAndColoursCycleAfterEight) {
  // Nine categories, one more than there are colours, with the largest first, so the ninth bar
  // shows the return to colour 1.
  std::vector<GraphCategory> cats = counted({{"A", 4}, {"B", 2}, {"C", 1}, {"D", 1}, {"E", 1}, {"F", 1}, {"G", 1},
                                             {"H", 1}, {"I", 3}});
  const GraphLayout g = layoutBarGraph(cats, false, 720, 330);
  EXPECT_EQ(g.baseLine, 280);
  EXPECT_EQ(g.bars[0].height, 250);        // the largest: H - 50 - 30
  EXPECT_EQ(g.bars[1].height, 125);
  // Whole-number division: 750 / 4 gives 187, the half pixel being dropped.
  EXPECT_EQ(g.bars[8].height, 3 * 250 / 4);
  EXPECT_EQ(g.bars[0].top, 280 - 250);
  std::vector<int> colours;
  for (const GraphBar& b : g.bars) colours.push_back(b.colour);
  EXPECT_EQ(colours, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 1}));
}

TEST(ExploreGraph, BarsArePaintedInTheirColours) {
  (void)ov::ui::test::application();
  std::vector<GraphCategory> cats = counted({{"A", 2}, {"B", 1}});
  computeGraphPercents(cats, false, 3);
  GraphPicture pic;
  pic.heading = "2 Categories of Field: Town";
  // The lowest byte is red and the next one green: 128 paints as (128, 0, 0) and 32768 as (0, 128,
  // 0). A bar's colour number counts from 1, so bar 1 takes the first entry.
  pic.colours = {128, 32768, 8388608, 12632256, 8388736, 32768, 8421376, 8421504};
  QImage image(400, 300, QImage::Format_RGB32);
  drawBarGraph(image, cats, false, pic);
  // The layout is asked for again with the image's own size, so that the samples fall where the
  // bars were painted.
  const GraphLayout g = layoutBarGraph(cats, false, 400, 300);
  // Sample each bar away from its upright legend, half way up.
  const GraphBar& a = g.bars[0];
  const GraphBar& b = g.bars[1];
  EXPECT_EQ(image.pixelColor(a.x + 2, a.top + a.height / 2), QColor(128, 0, 0));   // Maroon
  EXPECT_EQ(image.pixelColor(b.x + 2, b.top + b.height / 2), QColor(0, 128, 0));   // Green
  // B has half of A's count, so its bar ends at 140 where A's ends at 30; five pixels above B the
  // background has to show.
  EXPECT_EQ(image.pixelColor(b.x + 2, b.top - 5), QColor(Qt::white)) << "above the shorter bar";
}

// ---- the graph run from the list --------------------------------------------------------------

class GraphFromList : public ::testing::Test {
 protected:
  void SetUp() override { (void)ov::ui::test::application(); }
  // A fresh folder for each test keeps a position file written by one from reaching the next.
  TempDir dir;
};

TEST_F(GraphFromList, ShowsTheCitiesAndCopiesThePictureToTheClipboard) {
  ScriptedHost host;
  ExploreWindow w(dir.file("POSITION.INI"), 0);
  std::vector<std::pair<int, std::string>> asked;
  runScript([&](Driver& d) {
    d.gui([&] {
      w.setUp();
      // With Dan there are two people in Berlin and two in Paris, hence two categories of 50
      // percent.
      addPerson(w.people, "Dan", "Paris", 1990);
      w.explorer.graphString = [&](int field, std::string_view picture) {
        asked.emplace_back(field, std::string(picture));
        // The row being graphed is in the queue's buffer when the function is called, so the
        // category is taken from there.
        w.explorer.AddGraphCategory(w.people.buf.City.clipped());
      };
      w.explorer.CurrentCol = 2;  // City
    });
    // Posted with later, so that the script can go on to wait for the window and press its buttons
    // while the graph is still running.
    d.later([&] { w.explorer.HandleMyEvents(ExploreEvent::Graph); });
    WindowDriver g = d.waitWindow("ExploreGraph");
    EXPECT_EQ(g.title(), "2 Categories of Field: Town");
    // QSel is read while the window is open, because it is emptied when the graph ends.
    d.gui([&] {
      ASSERT_EQ(w.explorer.QSel.size(), 2u);
      EXPECT_EQ(w.explorer.QSel[0].Name, "Berlin");
      EXPECT_EQ(w.explorer.QSel[0].Count, 2);
      EXPECT_DOUBLE_EQ(w.explorer.QSel[1].Percent, 50.0);
    });
    g.press("?ToClipboard");
    QImage copied;
    EXPECT_TRUE(host.clipboardImage(copied));
    EXPECT_FALSE(copied.isNull());
    g.press("?Close");
    d.waitClosed(g);
  });
  EXPECT_EQ(asked.size(), 4u) << "one call per row";
  // City is the sixth entry of kPersonFields, although it is the second column of the list; the
  // function gets the field's number and not the column's.
  EXPECT_EQ(asked.front(), (std::pair<int, std::string>{6, "@s20"}));
  EXPECT_TRUE(w.explorer.QSel.empty()) << "emptied as the graph ends";
  EXPECT_FALSE(w.explorer.graphImage);
}

TEST_F(GraphFromList, GraphsThatCannotBeDrawnSaySo) {
  struct Case {
    const char* name;
    int categories;
    const char* message;
  };
  // These are the counts just outside what can be drawn: two categories are the fewest and fifty
  // the most.
  const Case cases[] = {
      {"none", 0, "There are no categories to Graph of 'Town'"},
      {"one", 1, "There is only one category to Graph of 'Town'"},
      {"fifty-one", 51, "Too complex to graph - exceeds max number of categories: 50 - 'Town"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedHost host;
    ExploreWindow w(dir.file("POSITION.INI"), 0);
    w.setUp();
    w.people.FREE();
    // Sixty rows leave nine unread after the 51st category, which is what shows that gathering
    // stops early.
    for (int i = 0; i < 60; ++i) addPerson(w.people, "P", "X", 1990);
    int row = 0;
    w.explorer.graphString = [&](int, std::string_view) {
      ++row;
      // Rows after the wanted number add no category, so the same sixty rows serve all three
      // cases.
      if (row <= c.categories) w.explorer.AddGraphCategory("C" + std::to_string(100 + row));
    };
    w.explorer.CurrentCol = 2;
    // The answer has to be lined up first, as the message comes up inside HandleMyEvents; pending
    // then tells whether it was really shown.
    host.expectMessage(c.message, ov::ui::BUTTON::Ok);
    w.explorer.HandleMyEvents(ExploreEvent::Graph);
    EXPECT_FALSE(host.pending());
    EXPECT_TRUE(w.explorer.QSel.empty());
    if (c.categories == 51) { EXPECT_EQ(row, 51) << "gathering stops at the 51st category"; }
  }
}

TEST_F(GraphFromList, FiftyCategoriesAreDrawn) {
  ScriptedHost host;
  ExploreWindow w(dir.file("POSITION.INI"), 0);
  runScript([&](Driver& d) {
    d.gui([&] {
      w.setUp();
      w.people.FREE();
      // City10 to City59 are fifty different names with one row each, exactly the most that is
      // allowed.
      for (int i = 0; i < 50; ++i) addPerson(w.people, "P", ("City" + std::to_string(10 + i)).c_str(), 1990);
      w.explorer.graphString = [&](int, std::string_view) { w.explorer.AddGraphCategory(w.people.buf.City.clipped()); };
      w.explorer.CurrentCol = 2;
    });
    d.later([&] { w.explorer.HandleMyEvents(ExploreEvent::Graph); });
    WindowDriver g = d.waitWindow("ExploreGraph");
    EXPECT_EQ(g.title(), "50 Categories of Field: Town");
    // Closed as a window here, where the earlier test uses its Close button.
    g.close();
    d.waitClosed(g);
  });
}

}  // namespace
