/*
 * Checks that moving, dragging, inserting and deleting numbered items rewrites their sequence
 * numbers correctly, and that a failed or refused change leaves them as they stood. A test
 * typically seeds rows with items(), runs an operation on seq, then reads the table back with
 * order() and compares pairs of current and first number. The open file and its record buffer SCR
 * are shared by the helpers, the tests and the sequencer, so key fields are set again right before
 * each keyed get. The beforeUpdate hook lets a test count the sequencer's updates or make a chosen
 * one fail.
 */
#include "editors/item_sequence.h"

#include <gtest/gtest.h>

#include "datalib/files.h"
#include "platform/rt/thread_data.h"
#include "scheduler/tests/data_fixture.h"

namespace ov::editors {
namespace {

// The script items of task 1 are numbered 1..n and carry their first sequence in SecondsToWait,
// so each test can see which item stands where.
class ItemSequence : public scheduler::testing::DataFixture {
 protected:
  void SetUp() override {
    DataFixture::SetUp();
    ASSERT_EQ(files::Access_SCRIPTING.Open(), rt::Err::None);
  }
  // Closes the file before the base fixture tears down, the reverse of the order in SetUp.
  void TearDown() override {
    (void)files::Access_SCRIPTING.Close();
    DataFixture::TearDown();
  }
  // Adds to what is already there, so a second call extends a task's list. ASSERT_EQ returns only
  // from this helper: after a failed add the calling test still runs on.
  void items(std::vector<int32_t> sequences, int32_t task = 1) {
    for (int32_t s : sequences) {
      files::SCRIPTING.clear();
      files::SCR.ID = task;
      files::SCR.Sequence = s;
      files::SCR.SecondsToWait = s;
      files::SCR.Action = "Wait";
      ASSERT_EQ(files::SCRIPTING.add(), rt::Err::None);
    }
  }
  // (sequence, original sequence) of the task's items in order.
  std::vector<std::pair<int32_t, int32_t>> order(int32_t task = 1) {
    // Walks the whole file in key order and filters by task. The loop ends on the first error,
    // normally the end of the file, so a failed read would show up as a short list. Each step
    // overwrites SCR.
    std::vector<std::pair<int32_t, int32_t>> out;
    rt::Err err = files::SCRIPTING.set(files::SCR_KeyID);
    while (err == rt::Err::None && (err = files::SCRIPTING.next()) == rt::Err::None)
      if (files::SCR.ID == task) out.emplace_back(files::SCR.Sequence, files::SCR.SecondsToWait);
    return out;
  }
  using Order = std::vector<std::pair<int32_t, int32_t>>;
  // Built anew for each test along with the fixture, so a beforeUpdate hook set in one test does
  // not reach the next.
  ItemSequencer seq{ItemSequencer::scriptItems()};
};

TEST_F(ItemSequence, MovesOverFiveItems) {
  struct Case {
    const char* name;
    std::function<ItemSequencer::Result(ItemSequencer&)> op;
    Order after;
    int32_t at;
  };
  // In each pair the first number is the place now and the second the place at seeding. Dragging 2
  // onto 4 puts item 2 at place 4, while items 3 and 4 step up to 2 and 3.
  const Case cases[] = {
      {"third to top", [](ItemSequencer& s) { return s.moveToTop(1, 3); }, {{1, 3}, {2, 1}, {3, 2}, {4, 4}, {5, 5}}, 1},
      {"second to bottom", [](ItemSequencer& s) { return s.moveToBottom(1, 2); }, {{1, 1}, {2, 3}, {3, 4}, {4, 5}, {5, 2}}, 5},
      {"up one", [](ItemSequencer& s) { return s.moveUp(1, 4); }, {{1, 1}, {2, 2}, {3, 4}, {4, 3}, {5, 5}}, 3},
      {"down one", [](ItemSequencer& s) { return s.moveDown(1, 1); }, {{1, 2}, {2, 1}, {3, 3}, {4, 4}, {5, 5}}, 2},
      {"drag 2 onto 4", [](ItemSequencer& s) { return s.dragTo(1, 2, 4); }, {{1, 1}, {2, 3}, {3, 4}, {4, 2}, {5, 5}}, 4},
      {"drag 4 onto 2", [](ItemSequencer& s) { return s.dragTo(1, 4, 2); }, {{1, 1}, {2, 4}, {3, 2}, {4, 3}, {5, 5}}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Empties task 1 left by the previous case; the first pass finds nothing. order() returns a
    // finished list, so deleting rows here does not disturb a scan in progress.
    for (auto [s, o] : order()) {
      files::SCR.ID = 1;
      files::SCR.Sequence = s;
      ASSERT_EQ(files::SCRIPTING.get(files::SCR_KeyID), rt::Err::None);
      ASSERT_EQ(files::SCRIPTING.deleteRecord(), rt::Err::None);
    }
    items({1, 2, 3, 4, 5});
    items({1, 2}, 2);
    const auto r = c.op(seq);
    EXPECT_EQ(r.err, rt::Err::None) << r.report;
    EXPECT_TRUE(r.moved);
    EXPECT_EQ(r.sequence, c.at);
    EXPECT_EQ(order(), c.after);
    EXPECT_EQ(order(2), (Order{{1, 1}, {2, 2}}));  // another task's items stay
    files::SCR.ID = 1;
    files::SCR.Sequence = 6;  // the parking place is free again
    EXPECT_NE(files::SCRIPTING.get(files::SCR_KeyID), rt::Err::None);
    // The clearing at the top of the loop covers task 1 only, so task 2 has to be emptied here
    // before the next case seeds it again.
    for (auto [s, o] : order(2)) {
      files::SCR.ID = 2;
      files::SCR.Sequence = s;
      ASSERT_EQ(files::SCRIPTING.get(files::SCR_KeyID), rt::Err::None);
      ASSERT_EQ(files::SCRIPTING.deleteRecord(), rt::Err::None);
    }
  }
}

TEST_F(ItemSequence, MovesThatCannotHappenWriteNothing) {
  items({1, 2, 3});
  int writes = 0;
  // Lets every update through and counts it, so a move that wrote the same numbers back would
  // still be noticed.
  seq.beforeUpdate = [&](std::string_view) { ++writes; return rt::Err::None; };
  EXPECT_FALSE(seq.moveUp(1, 1).moved);
  EXPECT_FALSE(seq.moveDown(1, 3).moved);
  EXPECT_FALSE(seq.moveToBottom(1, 3).moved);
  EXPECT_FALSE(seq.moveToTop(1, 1).moved);
  EXPECT_FALSE(seq.dragTo(1, 0, 2).moved);  // no row where the mouse went down
  EXPECT_FALSE(seq.dragTo(1, 2, 2).moved);
  EXPECT_EQ(writes, 0);
  EXPECT_EQ(order(), (Order{{1, 1}, {2, 2}, {3, 3}}));

  // A task with a single item has no neighbour to swap with, although task 1 still has rows at
  // higher numbers.
  items({1}, 2);
  EXPECT_FALSE(seq.moveDown(2, 1).moved);
  EXPECT_EQ(writes, 0);
}

TEST_F(ItemSequence, GapsInTheNumberingStayWhereTheyAre) {
  items({1, 3, 7});  // a text with blank lines leaves gaps
  // The numbers 1, 3 and 7 stay in use and the items rotate through them: 7 goes to 1, 1 to 3 and
  // 3 to 7.
  const auto r = seq.dragTo(1, 7, 1);
  EXPECT_EQ(r.err, rt::Err::None);
  EXPECT_EQ(order(), (Order{{1, 7}, {3, 1}, {7, 3}}));
  EXPECT_EQ(r.sequence, 1);
}

TEST_F(ItemSequence, InsertAfterAndRenumberAfterDelete) {
  items({1, 2, 3, 4, 5});
  items({6});  // the new item, added at the end while item 2 was highlighted
  // Item 6 lands right behind item 2, at 3, and the old 3, 4 and 5 each go up by one.
  const auto r = seq.placeAfter(1, 6, 2);
  EXPECT_EQ(r.err, rt::Err::None);
  EXPECT_EQ(r.sequence, 3);
  EXPECT_EQ(order(), (Order{{1, 1}, {2, 2}, {3, 6}, {4, 3}, {5, 4}, {6, 5}}));

  // Delete the item at 2, then close the gap.
  files::SCR.ID = 1;
  files::SCR.Sequence = 2;
  ASSERT_EQ(files::SCRIPTING.get(files::SCR_KeyID), rt::Err::None);
  ASSERT_EQ(files::SCRIPTING.deleteRecord(), rt::Err::None);
  // The numbers left are 1, 3, 4, 5 and 6; those above 2 each drop by one. The returned sequence
  // is 1, the item just before the gap.
  const auto d = seq.renumberAfterDelete(1, 2);
  EXPECT_EQ(d.err, rt::Err::None);
  EXPECT_EQ(d.sequence, 1);
  EXPECT_EQ(order(), (Order{{1, 1}, {2, 6}, {3, 3}, {4, 4}, {5, 5}}));
}

TEST_F(ItemSequence, AFailureAtAnyStageLeavesTheItemsAsTheyWere) {
  items({1, 2, 3, 4, 5});
  const Order before = order();
  struct Case {
    const char* stage;
    int failAt;  // the n-th update fails
    const char* reported;
  };
  // Moving item 4 to the top takes five updates: the first parks it, the next three shift items 1
  // to 3 down, and the fifth puts it at 1. A failure at the fifth therefore has four earlier
  // updates to undo.
  const Case cases[] = {{"park", 1, "Put Swap Out"}, {"second shift", 3, "Shift Stage"}, {"final", 5, "Final Move"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stage);
    int n = 0;
    seq.beforeUpdate = [&](std::string_view) { return ++n == c.failAt ? rt::Err::Changed : rt::Err::None; };
    const auto r = seq.moveToTop(1, 4);
    EXPECT_NE(r.err, rt::Err::None);
    EXPECT_FALSE(r.moved);
    EXPECT_EQ(r.stage, c.reported);
    // Searching with rfind from position 0 can match only at the start, so this tests the report's
    // prefix.
    EXPECT_EQ(r.report.rfind("Record swap error: \r", 0), 0u) << r.report;
    EXPECT_NE(r.report.find("Scripting, SCR:KeyID\rKey Field SCR:ID = 1\r"), std::string::npos) << r.report;
    EXPECT_NE(r.report.find("Section = " + std::string(c.reported)), std::string::npos) << r.report;
    EXPECT_EQ(order(), before);
  }
  // Four items remain after the delete, and the second renumbering update fails. The first, from 2
  // to 1, must be undone as well, so the gap at 1 stays; the delete itself was a separate step and
  // stands.
  int n = 0;
  seq.beforeUpdate = [&](std::string_view stage) {
    EXPECT_EQ(stage, "Put Upd Seq");
    return ++n == 2 ? rt::Err::Changed : rt::Err::None;
  };
  files::SCR.ID = 1;
  files::SCR.Sequence = 1;
  ASSERT_EQ(files::SCRIPTING.get(files::SCR_KeyID), rt::Err::None);
  ASSERT_EQ(files::SCRIPTING.deleteRecord(), rt::Err::None);
  const auto d = seq.renumberAfterDelete(1, 1);
  EXPECT_EQ(d.stage, "Put Upd Seq");
  EXPECT_EQ(order(), (Order{{2, 2}, {3, 3}, {4, 4}, {5, 5}}));
}

TEST_F(ItemSequence, ContactDetailsUseTheirOwnKey) {
  ASSERT_EQ(files::Access_CONTACTDETAILS.Open(), rt::Err::None);
  for (int32_t s = 1; s <= 3; ++s) {
    files::CONTACTDETAILS.clear();
    files::CDT.ClientID = 9;
    files::CDT.Sequence = s;
    files::CDT.DataLabel = std::to_string(s);
    ASSERT_EQ(files::CONTACTDETAILS.add(), rt::Err::None);
  }
  ItemSequencer details(ItemSequencer::contactDetails());
  EXPECT_EQ(details.moveToTop(9, 3).err, rt::Err::None);
  std::vector<int32_t> s;
  ASSERT_EQ(details.sequences(9, s), rt::Err::None);
  EXPECT_EQ(s, (std::vector<int32_t>{1, 2, 3}));
  // The numbers read 1, 2, 3 before and after the move, so only the label shows that the third row
  // really came to the top.
  files::CDT.ClientID = 9;
  files::CDT.Sequence = 1;
  ASSERT_EQ(files::CONTACTDETAILS.get(files::CDT_K_Contact), rt::Err::None);
  EXPECT_EQ(files::CDT.DataLabel.str(), "3");
  (void)files::Access_CONTACTDETAILS.Close();
}

// While another window (another logical thread) holds its change of many records open, as
// Reschedule All does between its slices, a move or a drag would go into that change: each is
// refused with the box the other stores show, and nothing moves, now or when the change is undone.
// The move made once it has ended goes through.
TEST_F(ItemSequence, MovesWhileAnotherWindowsChangeIsOpenAreRefusedWithTheWord) {
  items({1, 2, 3});
  const Order before{{1, 1}, {2, 2}, {3, 3}};
  rt::beginThread(2, 1);  // the other window
  // LOGOUT must run while thread 2 is resident so that the open change belongs to it; the moves
  // then run as thread 1.
  rt::makeResident(2);
  ASSERT_EQ(db::LOGOUT(1, {&files::SCRIPTING}), rt::Err::None);
  rt::makeResident(1);
  struct Move {
    const char* name;
    std::function<ItemSequencer::Result(ItemSequencer&)> op;
  };
  const Move moves[] = {
      {"up", [](ItemSequencer& s) { return s.moveUp(1, 2); }},
      {"to the bottom", [](ItemSequencer& s) { return s.moveToBottom(1, 1); }},
      {"dragged", [](ItemSequencer& s) { return s.dragTo(1, 3, 1); }},
  };
  for (const Move& m : moves) {
    SCOPED_TRACE(m.name);
    // Cleared for each move, so the title check below sees only the box that this move raised.
    host.messages.clear();
    const ItemSequencer::Result r = m.op(seq);
    EXPECT_FALSE(r.moved);
    EXPECT_NE(r.err, rt::Err::None);
    EXPECT_EQ(r.report, "") << "no words of the data layer";
    EXPECT_EQ(host.titles(), std::vector<std::string>{"Not Saved Yet"});
    EXPECT_EQ(order(), before);
  }
  // The rollback has to be issued from the thread that holds the change, and that thread is ended
  // only after switching back to 1.
  rt::makeResident(2);
  ASSERT_EQ(db::ROLLBACK(), rt::Err::None);
  rt::makeResident(1);
  rt::endThread(2);
  EXPECT_EQ(order(), before);
  host.messages.clear();
  // This is the same move as the first refused one, so the ended change is what makes the
  // difference.
  const ItemSequencer::Result r = seq.moveUp(1, 2);
  EXPECT_TRUE(r.moved) << r.report;
  EXPECT_EQ(order(), (Order{{1, 2}, {2, 1}, {3, 3}}));
  EXPECT_TRUE(host.messages.empty());
}

}  // namespace
}  // namespace ov::editors
