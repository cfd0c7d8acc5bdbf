// Each logical thread's own record buffer, sequence, reservation and watch over a data file.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/files/file.h"
#include "platform/files/file_manager.h"
#include "platform/files/relation_manager.h"
#include "platform/files/tests/fixture.h"
#include "platform/files/tests/process.h"
#include "platform/rt/thread_data.h"

namespace ov::db {
using rt::Err;
using testing::Child;
using testing::Note;
using testing::Person;
using testing::TempDir;

namespace {

// Leaves thread 1 resident and threads 2 and 3 ended, whatever a test did.
struct ThreadsBack {
  // Thread 1 is made resident first, so neither thread being ended is the resident one. Each test
  // that uses this declares it before its other locals, so it runs last, also when a failed ASSERT
  // returns early.
  ~ThreadsBack() {
    rt::makeResident(1);
    rt::endThread(2);
    rt::endThread(3);
  }
};

// Ids count from 1 in the order of the names, so in a new file the first name has id 1 and the
// second id 2, and the tests look people up by these numbers. A failed ASSERT here ends this
// helper, not the test that called it.
void addPeople(File& f, Person& p, const std::vector<const char*>& names) {
  int id = 1;
  for (const char* n : names) {
    testing::setPerson(p, id++, n, "Town");
    ASSERT_EQ(f.add(), Err::None);
  }
}

// Copies the stored record into a local Person, so the answer comes from the file and not from an
// unsaved edit in the test's buffer. A failed read gives "?", a city no test stores.
std::string storedCity(File& f, int64_t position) {
  RecordImage image;
  if (f.readAt(position, image) != Err::None) return "?";
  Person stored;
  std::memcpy(static_cast<void*>(&stored), image.bytes.data(), sizeof stored);
  return std::string(stored.city.clipped());
}

}  // namespace

// Both threads run in this one test body. makeResident switches whose data p, n and the file's
// position stand for, so the code between two switches is one thread's turn.
TEST(ThreadFiles, TwoThreadsReadAndWriteInTurnWithoutCrossing) {
  ThreadsBack back;
  TempDir dir;
  Person p;
  Note n;
  File people(testing::personDecl(p, dir / "RO97.ZEZ\\!People"));
  File notes(testing::noteDecl(n, dir / "NOTES"));
  ASSERT_EQ(people.create(), Err::None);
  ASSERT_EQ(notes.create(), Err::None);
  ASSERT_EQ(people.open(), Err::None);
  ASSERT_EQ(notes.open(), Err::None);
  addPeople(people, p, {"Ann", "Bob", "Cid", "Dag"});
  Key byName = people.key("KeyName");

  // Thread 1 stands on Ann, with a memo in the other file's buffer.
  ASSERT_EQ(people.set(byName), Err::None);
  ASSERT_EQ(people.next(), Err::None);
  // Set before thread 2 begins, so that the copy it gets carries the memo as well as Ann's record.
  n.text = "one's memo";
  rt::beginThread(2, 1);
  rt::makeResident(2);
  EXPECT_EQ(p.name.clipped(), "Ann") << "a started thread gets a copy of its starter's record";
  EXPECT_EQ(n.text, "one's memo");
  EXPECT_EQ(people.put(), Err::NotAvailable) << "but no current record to write";
  n.text = "two's memo";
  // Thread 2 starts a sequence of its own: its first read by name gives Ann and its second Bob,
  // while thread 1 still stands on Ann.
  ASSERT_EQ(people.set(byName), Err::None);
  ASSERT_EQ(people.next(), Err::None);
  ASSERT_EQ(people.next(), Err::None);
  EXPECT_EQ(p.name.clipped(), "Bob");
  // Left unsaved across the switch on purpose: thread 1 reads Bob into its own buffer before
  // thread 2 comes back and writes this.
  p.city = "Two";

  rt::makeResident(1);
  EXPECT_EQ(p.name.clipped(), "Ann");
  EXPECT_EQ(p.city.clipped(), "Town");
  EXPECT_EQ(n.text, "one's memo");
  p.city = "One";
  ASSERT_EQ(people.put(), Err::None) << "thread 1's current record is Ann";
  ASSERT_EQ(people.next(), Err::None);
  EXPECT_EQ(p.name.clipped(), "Bob") << "thread 1's sequence goes on after its own Ann";

  rt::makeResident(2);
  EXPECT_EQ(p.name.clipped(), "Bob");
  EXPECT_EQ(p.city.clipped(), "Two") << "thread 1 reading Bob left thread 2's edit alone";
  EXPECT_EQ(n.text, "two's memo");
  // Goes to Bob because thread 2's own current record is still Bob; the read after it goes on to
  // Cid from there.
  ASSERT_EQ(people.put(), Err::None);
  ASSERT_EQ(people.next(), Err::None);
  EXPECT_EQ(p.name.clipped(), "Cid");

  rt::makeResident(1);
  ASSERT_EQ(people.next(), Err::None);
  EXPECT_EQ(p.name.clipped(), "Cid");
  // Thread 1 first read Bob while his city was still "Town". Moving on to Cid and back reads him
  // again, now after thread 2's put.
  ASSERT_EQ(people.previous(), Err::None);
  EXPECT_EQ(p.name.clipped(), "Bob");
  EXPECT_EQ(p.city.clipped(), "Two") << "reads see what the other thread stored";

  // Positions follow the order of adding: Ann 1, Bob 2, Cid 3. Each edit reached its own record,
  // and Cid, whom both threads only read, keeps "Town".
  EXPECT_EQ(storedCity(people, 1), "One");
  EXPECT_EQ(storedCity(people, 2), "Two");
  EXPECT_EQ(storedCity(people, 3), "Town");

  // An ended thread leaves nothing behind: its number starts afresh from its next starter.
  rt::endThread(2);
  // Changes only thread 1's buffer, nothing in the file, so "Fresh" can reach thread 2 only as a
  // copy from its starter.
  testing::setPerson(p, 0, "Fresh", "");
  rt::beginThread(2, 1);
  rt::makeResident(2);
  EXPECT_EQ(p.name.clipped(), "Fresh");
  EXPECT_EQ(people.next(), Err::None);
  EXPECT_EQ(p.name.clipped(), "Ann") << "a new sequence reads from the first record in file order";
}

TEST(ThreadFiles, AThreadNeverStartedHasAClearedBuffer) {
  ThreadsBack back;
  TempDir dir;
  Person p;
  File people(testing::personDecl(p, dir / "RO97.ZEZ\\!People"));
  testing::setPerson(p, 7, "Kept", "Here");
  // Thread 3 becomes resident without beginThread, so it has no starter to copy from and must not
  // show thread 1's "Kept".
  rt::makeResident(3);
  EXPECT_EQ(p.id, 0);
  EXPECT_EQ(p.name.clipped(), "");
  rt::makeResident(1);
  EXPECT_EQ(p.name.clipped(), "Kept");
}

TEST(ThreadFiles, EachThreadGivesBackOnlyTheNumberItReserved) {
  ThreadsBack back;
  TempDir dir;
  Person p;
  File people(testing::personDecl(p, dir / "RO97.ZEZ\\!People"));
  FileManager fm(people);
  ASSERT_EQ(fm.Open(), Err::None);
  ASSERT_EQ(fm.PrimeRecord(), Err::None);
  const int first = p.id;
  rt::beginThread(2, 1);
  rt::makeResident(2);
  EXPECT_FALSE(fm.hasReservation());
  ASSERT_EQ(fm.PrimeRecord(), Err::None);
  const int second = p.id;
  EXPECT_NE(first, second);
  // Gives up thread 2's number only. Thread 1's reservation has to outlive this, or its Insert
  // below would have no number of its own to store under.
  ASSERT_EQ(fm.CancelAutoInc(), Err::None);
  rt::makeResident(1);
  EXPECT_TRUE(fm.hasReservation());
  p.name = "Stored";
  ASSERT_EQ(fm.Insert(), Err::None);
  EXPECT_EQ(people.records(), 1);
  // Looks the record up by the number thread 1 got first, which shows that Insert kept it in spite
  // of thread 2's reservation and cancelling.
  p.id = first;
  ASSERT_EQ(people.get(people.key("KeyID")), Err::None);
  EXPECT_EQ(p.name.clipped(), "Stored");
  (void)fm.Close();
}

// A record changed by another program between a form's read and its write.
class Watch : public ::testing::Test {
 protected:
  void SetUp() override {
    name = dir / "RO97.ZEZ\\!People";
    File f(testing::personDecl(p, name));
    ASSERT_EQ(f.create(), Err::None);
    ASSERT_EQ(f.open(), Err::None);
    addPeople(f, p, {"Ann", "Bob"});
    ASSERT_EQ(f.close(), Err::None);
    // Stands in for the user: each report is recorded and answered with the member's value at that
    // moment, so a test can set the answer after SetUp.
    errors.setSink([this](const ErrorReport& r) {
      asked.push_back(r);
      return answer;
    });
  }

  // Another program sets Ann's city to `city` once told to; returns when it has.
  void otherProgramWrites(Child& other) {
    // The child tells only after its put has succeeded, so the new city is stored before the test
    // goes on.
    other.answer();
    ASSERT_EQ(other.awaitChild(), '.');
  }
  // Runs in the other process with a buffer and File of its own. The result names the step that
  // failed (1 open, 2 get, 3 put) and is what the tests compare with 0 after wait.
  static int writeAnn(const std::string& name, Child& c, const char* city) {
    // Waits before even opening the file, so the test can read Ann first.
    c.await();
    Person q;
    File f(testing::personDecl(q, name));
    if (f.open() != Err::None) return 1;
    q.id = 1;
    if (f.get(f.key("KeyID")) != Err::None) return 2;
    q.city = city;
    if (f.put() != Err::None) return 3;
    c.tell();
    return 0;
  }

  TempDir dir;
  std::string name;
  Person p;
  ErrorClass errors;
  std::vector<ErrorReport> asked;
  Level answer = Level::Cancel;
};

TEST_F(Watch, AWriteOverAChangeByAnotherProgramIsRefusedAndNothingIsLost) {
  Child other([&](Child& c) { return writeAnn(name, c, "Theirs"); });
  File f(testing::personDecl(p, name));
  ASSERT_EQ(f.open(), Err::None);
  p.id = 1;
  ASSERT_EQ(f.get(f.key("KeyID")), Err::None);
  ASSERT_EQ(f.watch(), Err::None);
  otherProgramWrites(other);
  EXPECT_EQ(other.wait(), 0);
  p.city = "Mine";
  EXPECT_EQ(f.put(), Err::Changed);
  EXPECT_EQ(rt::ERRORCODE(), 89);
  EXPECT_EQ(storedCity(f, 1), "Theirs");
  // Bob is not watched: written as before.
  p.id = 2;
  ASSERT_EQ(f.get(f.key("KeyID")), Err::None);
  p.city = "Mine";
  EXPECT_EQ(f.put(), Err::None);
}

TEST_F(Watch, AnUnchangedRecordIsWrittenAndTheWatchEndsWithTheWrite) {
  File f(testing::personDecl(p, name));
  ASSERT_EQ(f.open(), Err::None);
  p.id = 1;
  ASSERT_EQ(f.get(f.key("KeyID")), Err::None);
  ASSERT_EQ(f.watch(), Err::None);
  p.city = "Mine";
  ASSERT_EQ(f.put(), Err::None);
  EXPECT_FALSE(f.watching());
  // Ann is still the current record after the write, so a second put needs no new get, and with
  // the watch over it is not checked.
  p.city = "Again";
  EXPECT_EQ(f.put(), Err::None);
  EXPECT_EQ(storedCity(f, 1), "Again");
}

TEST_F(Watch, AWatchStartsFromTheRecordAsTheThreadReadItNotAsStoredNow) {
  // A list read the record; the form that opens on it later watches what the list read.
  Child other([&](Child& c) { return writeAnn(name, c, "Theirs"); });
  File f(testing::personDecl(p, name));
  ASSERT_EQ(f.open(), Err::None);
  p.id = 1;
  ASSERT_EQ(f.get(f.key("KeyID")), Err::None);
  otherProgramWrites(other);
  EXPECT_EQ(other.wait(), 0);
  // Begun only after the other write. Were the stored record taken as the starting point, "Theirs"
  // would look unchanged and the put would overwrite it.
  ASSERT_EQ(f.watch(), Err::None);
  p.city = "Mine";
  EXPECT_EQ(f.put(), Err::Changed);
}

TEST_F(Watch, TheUserChoosesBetweenReloadingAndKeepingTheirVersion) {
  struct Case {
    Level answer;
    const char* buffer;  // the city in the buffer after Update
    const char* stored;
    Err result;
  };
  const Case cases[] = {
      {Level::Cancel, "Theirs", "Theirs", Err::Changed},  // No: reload
      {Level::User, "Mine", "Mine", Err::None},           // Yes: keep mine
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.buffer);
    Child other([&](Child& ch) { return writeAnn(name, ch, "Theirs"); });
    File f(testing::personDecl(p, name));
    FileManager fm(f);
    fm.setErrors(&errors);
    RelationManager rm(fm);
    ASSERT_EQ(fm.Open(), Err::None);
    p.id = 1;
    ASSERT_EQ(f.get(f.key("KeyID")), Err::None);
    // Puts Ann back to "Town", since the round before left another city stored. The watch comes
    // after this put, because a write ends a watch.
    p.city = "Town";
    ASSERT_EQ(f.put(), Err::None);
    ASSERT_EQ(f.watch(), Err::None);
    otherProgramWrites(other);
    EXPECT_EQ(other.wait(), 0);
    p.city = "Mine";
    answer = c.answer;
    asked.clear();
    // Both sides changed the same field from "Town", the user to "Mine" and the other program to
    // "Theirs", so the user has to be asked.
    EXPECT_EQ(rm.Update(), c.result);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].id, Msg::RecordChanged);
    EXPECT_EQ(p.city.clipped(), c.buffer);
    EXPECT_EQ(storedCity(f, 1), c.stored);
    if (c.result == Err::Changed) {
      // The reloaded record is watched as it is now: the next write goes through unasked.
      p.city = "Later";
      EXPECT_EQ(rm.Update(), Err::None);
      EXPECT_EQ(asked.size(), 1u);
    }
    ASSERT_EQ(fm.Close(), Err::None);
  }
}

// Only what the user changed goes over the stored record: the other writer's change of other
// fields stays, and nothing is asked. A field the file manager keeps for others (a runner's
// bookkeeping) keeps the other writer's value even where the user changed it too.
TEST_F(Watch, WhatTheUserChangedIsWrittenOverTheOtherWritersChangeWithoutAsking) {
  struct Case {
    const char* name;
    std::vector<std::string> keep;
    const char* typedCity;  // null: the user leaves the city alone
    const char* storedCity;
  };
  const Case cases[] = {
      {"other fields", {}, nullptr, "Theirs"},
      {"a field kept for the other writer", {"PER:City"}, "Mine", "Theirs"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Child other([&](Child& ch) { return writeAnn(name, ch, "Theirs"); });
    File f(testing::personDecl(p, name));
    FileManager fm(f);
    fm.setErrors(&errors);
    // In the second case both writers change the city, which would otherwise raise the question;
    // naming the field here settles it for "Theirs".
    fm.KeepStored = c.keep;
    RelationManager rm(fm);
    ASSERT_EQ(fm.Open(), Err::None);
    p.id = 1;
    ASSERT_EQ(f.get(f.key("KeyID")), Err::None);
    // Restores both fields, as the first round leaves "Anna" and "Theirs" stored and the second
    // must start from the same record.
    p.city = "Town";
    p.name = "Ann";
    ASSERT_EQ(f.put(), Err::None);
    ASSERT_EQ(f.watch(), Err::None);
    otherProgramWrites(other);
    EXPECT_EQ(other.wait(), 0);
    p.name = "Anna";
    if (c.typedCity) p.city = c.typedCity;
    asked.clear();
    EXPECT_EQ(rm.Update(), Err::None);
    // The message is evaluated only when the check fails, and then asked holds at least one
    // report.
    EXPECT_TRUE(asked.empty()) << asked[0].text;
    EXPECT_EQ(storedCity(f, 1), c.storedCity);
    // Reads Ann afresh, so the name checked is the stored one and not what was typed into the
    // buffer.
    p.id = 1;
    ASSERT_EQ(f.get(f.key("KeyID")), Err::None);
    EXPECT_EQ(p.name.clipped(), "Anna");
    ASSERT_EQ(fm.Close(), Err::None);
  }
}

}  // namespace ov::db
