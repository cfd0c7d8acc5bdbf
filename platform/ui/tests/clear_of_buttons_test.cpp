// Where a window over the user's work stands clear of the buttons of the window the user works in.
#include <gtest/gtest.h>

#include <vector>

#include "platform/ui/detail/runtime_impl.h"

namespace {

// `expected` is a top-left corner alone, since the function returns where to put the box and
// leaves its size out.
struct Case {
  const char* what;
  QRect box;
  QRect screen;
  std::vector<QRect> buttons;
  QPoint expected;
};

TEST(ClearOfButtons, NearestPlaceOnTheScreenThatCoversNoButton) {
  const QRect screen(0, 0, 1280, 1024);
  // Both cover rows 520 to 543. A box 150 high with its top at 370 ends on row 519, so 370 is the
  // lowest top that clears them from above.
  const QRect ok(600, 520, 80, 24), cancel(690, 520, 80, 24);
  // Where several places are clear, the shortest move wins: among the three buttons in rows 420 to
  // 449, going down to 450 moves the box 50, going up to 320 would move it 80.
  const std::vector<Case> cases = {
      {"covering none, it stays", QRect(100, 100, 300, 150), screen, {ok, cancel}, QPoint(100, 100)},
      {"its lowest row right above the buttons covers none", QRect(500, 370, 300, 150), screen, {ok, cancel},
       QPoint(500, 370)},
      {"over OK and Cancel, it goes up just clear of them", QRect(500, 400, 300, 150), screen, {ok, cancel},
       QPoint(500, 370)},
      {"with no room above, it goes below", QRect(500, 0, 300, 150), screen, {QRect(600, 10, 80, 24)},
       QPoint(500, 34)},
      {"nearer to one side than above or below, it goes there", QRect(500, 400, 300, 150), screen,
       {QRect(500, 300, 20, 400)}, QPoint(520, 400)},
      {"past the screen's edge, it comes whole onto the screen clear of the button",
       QRect(1100, 900, 300, 150), screen, {QRect(1150, 950, 80, 24)}, QPoint(980, 800)},
      {"on an area with no place clear of the button, it stays", QRect(0, 0, 400, 300), QRect(0, 0, 400, 300),
       {QRect(100, 100, 80, 24)}, QPoint(0, 0)},
      {"between buttons that leave it no gap, it goes round them", QRect(400, 400, 200, 100), screen,
       {QRect(300, 420, 150, 30), QRect(450, 420, 150, 30), QRect(600, 420, 150, 30)}, QPoint(400, 450)},
  };
  // EXPECT_EQ lets the loop go on after a mismatch, so one run reports every failing case by its
  // `what`.
  for (const Case& c : cases)
    EXPECT_EQ(ov::ui::detail::clearOfButtons(c.box, c.screen, c.buttons), c.expected) << c.what;
}

}  // namespace
