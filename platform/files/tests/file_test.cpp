// The file statements over SQLCipher tables: open and create, reading in key and file order,
// writing, and the error codes each leaves behind.
#include "platform/files/file.h"

#define SQLITE_HAS_CODEC
#include <sqlcipher/sqlite3.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/files/detail/sealed_temp.h"
#include "platform/files/detail/storage.h"
#include "platform/files/detail/txn.h"
#include "platform/files/tests/fixture.h"
#include "platform/files/tests/process.h"
#include "platform/rt/text.h"
#include "platform/rt/thread_data.h"

namespace ov::db {
namespace {

using rt::Err;
using testing::Person;
using testing::TempDir;
using testing::personDecl;
using testing::setPerson;

TEST(File, CreatesTablesOfOneStorageAndKeepsRecordsAcrossReopen) {
  TempDir dir;
  Person a, b;
  File people(personDecl(a, dir / "RO97.ZEZ\\!People"));
  File others(personDecl(b, dir / "RO97.ZEZ\\!Others", "secret-01", "OTHERS"));
  EXPECT_EQ(people.open(), Err::NoFile);
  EXPECT_EQ(rt::ERRORCODE(), 2);
  ASSERT_EQ(people.create(), Err::None);
  ASSERT_EQ(others.create(), Err::None);
  ASSERT_EQ(people.open(), Err::None);
  ASSERT_EQ(others.open(), Err::None);
  EXPECT_EQ(people.open(), Err::AlreadyOpen);
  EXPECT_EQ(rt::ERRORCODE(), 52);
  EXPECT_EQ(people.path(), others.path());

  setPerson(a, 1, "Ann", "Oslo");
  ASSERT_EQ(people.add(), Err::None);
  setPerson(a, 2, "Bob", "Rome");
  ASSERT_EQ(people.add(), Err::None);
  setPerson(b, 7, "Zed", "Kyiv");
  ASSERT_EQ(others.add(), Err::None);
  EXPECT_EQ(people.records(), 2);
  EXPECT_EQ(others.records(), 1);
  ASSERT_EQ(people.close(), Err::None);
  EXPECT_EQ(people.records(), -1);
  EXPECT_EQ(rt::ERRORCODE(), 37);

  ASSERT_EQ(people.open(), Err::None);
  a.id = 2;
  ASSERT_EQ(people.get(people.key("PER:KeyID")), Err::None);
  EXPECT_EQ(a.name.str(), "Bob");
  EXPECT_EQ(a.city.view(), "Rome        ");  // padded on read
  a.id = 3;
  EXPECT_EQ(people.get(people.key("KeyID")), Err::NotFound);
  EXPECT_EQ(rt::ERRORCODE(), 35);
  EXPECT_EQ(rt::ERROR(), "Record Not Found");
}

TEST(File, StatementsOnAClosedFileReportFileNotOpen) {
  TempDir dir;
  Person p;
  File f(personDecl(p, dir / "DATA"));
  ASSERT_EQ(f.create(), Err::None);
  for (Err err : {f.next(), f.previous(), f.add(), f.put(), f.deleteRecord(), f.get(f.key(0)), f.set(), f.close()})
    EXPECT_EQ(err, Err::NotOpen);
}

// A person file in a fresh folder, open, with the given people added in this order.
struct PeopleFile {
  struct Entry {
    int id;
    const char* name;
    const char* city;
    int flag = 0;
    int date = 0;
  };
  explicit PeopleFile(std::initializer_list<Entry> people, std::string password = "secret-01")
      : file(personDecl(rec, dir / "RO97.ZEZ\\!People", password)) {
    EXPECT_EQ(file.create(), Err::None);
    EXPECT_EQ(file.open(), Err::None);
    for (const Entry& e : people) {
      setPerson(rec, e.id, e.name, e.city, e.flag, e.date);
      EXPECT_EQ(file.add(), Err::None) << e.name;
    }
  }
  // Ids read by repeating `step` until it fails, and the error that ended it.
  template <typename Step>
  std::vector<int> read(Step step, Err* end = nullptr) {
    std::vector<int> ids;
    Err err;
    while ((err = step()) == Err::None) ids.push_back(rec.id);
    if (end) *end = err;
    return ids;
  }
  std::vector<int> forward() {
    return read([&] { return file.next(); });
  }
  std::vector<int> backward() {
    return read([&] { return file.previous(); });
  }

  TempDir dir;
  Person rec;
  File file;
};

using Ids = std::vector<int>;

TEST(File, KeyOrderIgnoresCaseAndTrailingBlanksAndKeepsDuplicatesInFileOrder) {
  PeopleFile f({{1, "bob", "Oslo"}, {2, "Alice", "Rome"}, {3, "alice ", "Oslo"}, {4, "\xC3\x89mile", "Kyiv"},
                {5, "carl", "Rome"}, {6, "ALICE", "Kyiv"}});
  ASSERT_EQ(f.file.set(f.file.key("PER:KeyName")), Err::None);
  Err end;
  EXPECT_EQ(f.read([&] { return f.file.next(); }, &end), (Ids{2, 3, 6, 1, 5, 4}));
  EXPECT_EQ(end, Err::NotAvailable);
  EXPECT_EQ(rt::ERRORCODE(), 33);
  ASSERT_EQ(f.file.set(f.file.key("PER:KeyName")), Err::None);
  EXPECT_EQ(f.backward(), (Ids{4, 5, 1, 6, 3, 2}));
  ASSERT_EQ(f.file.set(), Err::None);
  EXPECT_EQ(f.forward(), (Ids{1, 2, 3, 4, 5, 6}));
}

TEST(File, CursorTurnsAroundInsideDuplicates) {
  PeopleFile f({{1, "Ann", "Oslo"}, {2, "Ann", "Oslo"}, {3, "Ann", "Oslo"}, {4, "Ann", "Oslo"}, {5, "Bea", "Oslo"}});
  ASSERT_EQ(f.file.set(f.file.key("PER:KeyCity")), Err::None);
  ASSERT_EQ(f.file.next(), Err::None);
  ASSERT_EQ(f.file.next(), Err::None);
  ASSERT_EQ(f.file.next(), Err::None);
  EXPECT_EQ(f.rec.id, 3);
  EXPECT_EQ(f.backward(), (Ids{2, 1}));
  EXPECT_EQ(f.forward(), (Ids{1, 2, 3, 4, 5}));  // past the start, NEXT begins again at the first
  EXPECT_EQ(f.backward(), (Ids{5, 4, 3, 2, 1}));  // past the end, PREVIOUS begins at the last
}

TEST(File, SetFromKeyValuesStartsAtOrAfterThemForwardAndAtOrBeforeThemBackward) {
  PeopleFile f({{1, "Ann", "Oslo"}, {2, "Cid", "Oslo"}, {3, "Bea", "Oslo"}, {4, "Bea", "Oslo"}, {5, "Abe", "Rome"}});
  struct Case {
    const char* name;
    const char* city;
    const char* person;
    Ids forward, backward;
  };
  const Case cases[] = {
      {"exact duplicates: the first of them forward, the last backward", "oslo", "bea", {3, 4, 2, 5}, {4, 3, 1}},
      {"between two values", "Oslo", "Bz", {2, 5}, {4, 3, 1}},
      {"before everything", "", "", {1, 3, 4, 2, 5}, {}},
      {"after everything", "Zurich", "", {}, {5, 2, 4, 3, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    f.rec.city = c.city;
    f.rec.name = c.person;
    ASSERT_EQ(f.file.setFrom(f.file.key("PER:KeyCity")), Err::None);
    EXPECT_EQ(f.forward(), c.forward);
    f.rec.city = c.city;
    f.rec.name = c.person;
    ASSERT_EQ(f.file.setFrom(f.file.key("PER:KeyCity")), Err::None);
    EXPECT_EQ(f.backward(), c.backward);
  }
}

TEST(File, ClearToLowestOrHighestValuesReachesEitherEndOfAKey) {
  PeopleFile f({{1, "Ann", "Oslo", 1, 100}, {2, "Bea", "Rome", 0, 300}, {3, "Cid", "Kyiv", 0, 200}});
  f.file.clear(-1);
  ASSERT_EQ(f.file.setFrom(f.file.key("PER:KeyFlagDate")), Err::None);
  EXPECT_EQ(f.forward(), (Ids{3, 2, 1}));
  f.file.clear(1);
  ASSERT_EQ(f.file.setFrom(f.file.key("PER:KeyFlagDate")), Err::None);
  EXPECT_EQ(f.backward(), (Ids{1, 2, 3}));
}

TEST(File, WritesDuringATraversalAreSeenAndDeletingGoesOnAfterTheDeletedRecord) {
  PeopleFile f({{1, "A", "X"}, {2, "B", "X"}, {3, "C", "X"}, {4, "D", "X"}});
  ASSERT_EQ(f.file.set(f.file.key("PER:KeyName")), Err::None);
  ASSERT_EQ(f.file.next(), Err::None);
  ASSERT_EQ(f.file.next(), Err::None);  // B, with C and D read ahead
  ASSERT_EQ(f.file.deleteRecord(), Err::None);
  EXPECT_EQ(f.file.put(), Err::NotAvailable);  // no current record after DELETE
  Person keep = f.rec;
  setPerson(f.rec, 9, "BB", "X");
  ASSERT_EQ(f.file.add(), Err::None);  // sorts right after the deleted B
  f.rec = keep;
  EXPECT_EQ(f.forward(), (Ids{9, 3, 4}));
  EXPECT_EQ(f.file.records(), 4);
}

// A loop that writes each record it reads, in key order, meets every record once; a write
// through another File of the table meanwhile is seen when its record comes.
TEST(File, PutsDuringATraversalMeetEachRecordOnceAndSeeOtherWrites) {
  PeopleFile f({});
  for (int i = 1; i <= 40; ++i) {
    char name[8];
    std::snprintf(name, sizeof name, "N%02d", 41 - i);  // key order runs against file order
    setPerson(f.rec, i, name, "X");
    ASSERT_EQ(f.file.add(), Err::None);
  }
  Person o;
  File other(personDecl(o, f.dir / "RO97.ZEZ\\!People"));
  ASSERT_EQ(other.open(), Err::None);
  ASSERT_EQ(f.file.set(f.file.key("PER:KeyName")), Err::None);
  Ids seen;
  std::string cityOf25;
  while (f.file.next() == Err::None) {
    seen.push_back(f.rec.id);
    if (f.rec.id == 25) cityOf25 = f.rec.city.str();
    if (f.rec.id == 30) {  // N11, with N12 (id 29) to N21 (id 20) read ahead by now
      o.id = 25;
      ASSERT_EQ(other.get(other.key("PER:KeyID")), Err::None);
      o.city = "Y";
      ASSERT_EQ(other.put(), Err::None);
    }
    f.rec.flag = 1;
    ASSERT_EQ(f.file.put(), Err::None);
  }
  Ids want;
  for (int i = 40; i >= 1; --i) want.push_back(i);
  EXPECT_EQ(seen, want);
  EXPECT_EQ(cityOf25, "Y");
  ASSERT_EQ(f.file.set(f.file.key("PER:KeyFlagDate")), Err::None);
  ASSERT_EQ(f.file.next(), Err::None);
  EXPECT_EQ(f.rec.flag, 1) << "every record was written";
}

TEST(File, UniqueKeysRefuseDuplicatesWithCode40AndTheStoredRecordStays) {
  PeopleFile f({{1, "Ann", "Oslo"}, {2, "Bea", "Rome"}});
  setPerson(f.rec, 1, "Other", "Kyiv");
  EXPECT_EQ(f.file.add(), Err::DupKey);
  EXPECT_EQ(rt::ERRORCODE(), 40);
  EXPECT_NE(rt::FILEERROR().find("PER:KeyID"), std::string::npos) << rt::FILEERROR();
  f.rec.id = 2;
  ASSERT_EQ(f.file.get(f.file.key("PER:KeyID")), Err::None);
  EXPECT_FALSE(f.file.duplicate());
  f.rec.id = 1;
  EXPECT_TRUE(f.file.duplicate(f.file.key("PER:KeyID")));
  EXPECT_EQ(f.file.put(), Err::DupKey);
  f.rec.id = 1;
  ASSERT_EQ(f.file.get(f.file.key("PER:KeyID")), Err::None);
  EXPECT_EQ(f.rec.name.str(), "Ann");
  f.rec.id = 2;
  ASSERT_EQ(f.file.get(f.file.key("PER:KeyID")), Err::None);
  EXPECT_EQ(f.rec.name.str(), "Bea");
}

// Inside a transaction a refused PUT changes neither the record nor any of its keys, and the
// transaction goes on with what it did before.
TEST(File, ARefusedPutInsideATransactionLeavesTheRecordAndItsKeysAsTheyWere) {
  PeopleFile f({{1, "Ann", "Oslo", 0, 100}, {2, "Bea", "Rome", 1, 200}});
  ASSERT_EQ(LOGOUT(1, {&f.file}), Err::None);
  setPerson(f.rec, 3, "Cid", "Kyiv");
  ASSERT_EQ(f.file.add(), Err::None);
  f.rec.id = 2;
  ASSERT_EQ(f.file.get(f.file.key("PER:KeyID")), Err::None);
  setPerson(f.rec, 1, "Zed", "Aden", 0, 50);  // every key changes; the id is Ann's
  EXPECT_EQ(f.file.put(), Err::DupKey);
  EXPECT_EQ(rt::ERRORCODE(), 40);
  ASSERT_EQ(COMMIT(), Err::None);
  struct Case {
    const char* key;
    Ids order;
  };
  const Case cases[] = {
      {"PER:KeyID", {1, 2, 3}},
      {"PER:KeyName", {1, 2, 3}},
      {"PER:KeyCity", {3, 1, 2}},
      {"PER:KeyFlagDate", {3, 1, 2}},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(f.file.set(f.file.key(c.key)), Err::None);
    EXPECT_EQ(f.forward(), c.order) << c.key;
  }
  f.rec.id = 2;
  ASSERT_EQ(f.file.get(f.file.key("PER:KeyID")), Err::None);
  EXPECT_EQ(f.rec.name.str(), "Bea");
  EXPECT_EQ(f.rec.city.str(), "Rome");
  EXPECT_EQ(f.rec.date, 200);
}

TEST(File, PositionsReadAndRestartFileOrder) {
  PeopleFile f({{1, "A", "X"}, {2, "B", "X"}, {3, "C", "X"}});
  ASSERT_EQ(f.file.set(), Err::None);
  ASSERT_EQ(f.file.next(), Err::None);
  ASSERT_EQ(f.file.next(), Err::None);
  int64_t second = f.file.position();
  ASSERT_EQ(f.file.getPosition(second), Err::None);
  EXPECT_EQ(f.rec.id, 2);
  ASSERT_EQ(f.file.setPosition(second), Err::None);
  EXPECT_EQ(f.forward(), (Ids{2, 3}));
  ASSERT_EQ(f.file.deleteRecord(), Err::NotAvailable);  // the failed NEXT left none current
  ASSERT_EQ(f.file.getPosition(second), Err::None);
  ASSERT_EQ(f.file.deleteRecord(), Err::None);
  EXPECT_EQ(f.file.getPosition(second), Err::NotFound);
}

TEST(File, TransactionsOverTwoStorageFilesCommitOrRollBackTogether) {
  TempDir dir;
  Person a, b;
  File one(personDecl(a, dir / "ONE.TPS")), two(personDecl(b, dir / "TWO.TPS"));
  ASSERT_EQ(one.create(), Err::None);
  ASSERT_EQ(two.create(), Err::None);
  EXPECT_EQ(LOGOUT(1, {&one, &two}), Err::NotOpen);
  ASSERT_EQ(one.open(), Err::None);
  ASSERT_EQ(two.open(), Err::None);
  EXPECT_EQ(COMMIT(), Err::NoLogout);
  EXPECT_EQ(rt::ERRORCODE(), 91);
  EXPECT_EQ(ROLLBACK(), Err::NoLogout);

  ASSERT_EQ(LOGOUT(1, {&one, &two}), Err::None);
  EXPECT_EQ(LOGOUT(1, {&one}), Err::LogoutActive);
  EXPECT_EQ(rt::ERRORCODE(), 56);
  setPerson(a, 1, "Ann", "Oslo");
  ASSERT_EQ(one.add(), Err::None);
  setPerson(b, 1, "Bob", "Rome");
  ASSERT_EQ(two.add(), Err::None);
  ASSERT_EQ(one.set(), Err::None);
  ASSERT_EQ(one.next(), Err::None) << "the transaction sees its own changes";
  ASSERT_EQ(ROLLBACK(), Err::None);
  EXPECT_FALSE(isLoggedOut());
  EXPECT_EQ(one.records(), 0);
  EXPECT_EQ(two.records(), 0);
  ASSERT_EQ(one.set(), Err::None);
  EXPECT_EQ(one.next(), Err::NotAvailable) << "nothing read ahead survives the rollback";

  ASSERT_EQ(LOGOUT(1, {&one, &two}), Err::None);
  ASSERT_EQ(one.add(), Err::None);
  ASSERT_EQ(two.add(), Err::None);
  ASSERT_EQ(COMMIT(), Err::None);
  EXPECT_EQ(one.records(), 1);
  EXPECT_EQ(two.records(), 1);
}

TEST(File, ADescendingKeyListsTheNewestFirstAndTiesInFileOrder) {
  TempDir dir;
  Person p;
  FileDecl d = personDecl(p, dir / "CLIP.TPS");
  d.keys.push_back({.name = "PER:KeyNewest", .description = "All by Date",
                    .parts = {{"PER:Date", true}, {"PER:Flag", true}}, .caseSensitive = true});
  File f(std::move(d));
  ASSERT_EQ(f.create(), Err::None);
  ASSERT_EQ(f.open(), Err::None);
  struct Entry {
    int id, date, time;
  };
  for (Entry e : {Entry{1, 100, 5}, Entry{2, 300, 1}, Entry{3, 100, 9}, Entry{4, 300, 1}, Entry{5, 200, 0}}) {
    setPerson(p, e.id, "x", "y", e.time, e.date);
    ASSERT_EQ(f.add(), Err::None);
  }
  std::vector<int> ids;
  ASSERT_EQ(f.set(f.key("PER:KeyNewest")), Err::None);
  while (f.next() == Err::None) ids.push_back(p.id);
  EXPECT_EQ(ids, (std::vector<int>{2, 4, 5, 3, 1}));
  setPerson(p, 0, "", "", 255, 250);  // from 250 down
  ASSERT_EQ(f.setFrom(f.key("PER:KeyNewest")), Err::None);
  ASSERT_EQ(f.next(), Err::None);
  EXPECT_EQ(p.id, 5);
}

TEST(File, PackGivesSpaceBackAndBuildRemakesEveryKey) {
  TempDir dir;
  Person p;
  File f(personDecl(p, dir / "BIG.TPS"));
  ASSERT_EQ(f.create(), Err::None);
  ASSERT_EQ(f.open(), Err::None);
  ASSERT_EQ(LOGOUT(1, {&f}), Err::None);
  for (int i = 1; i <= 3000; ++i) {
    setPerson(p, i, "A rather long name", "Somewhere", 0, i);
    ASSERT_EQ(f.add(), Err::None);
  }
  ASSERT_EQ(COMMIT(), Err::None);
  ASSERT_EQ(LOGOUT(1, {&f}), Err::None);
  ASSERT_EQ(f.set(), Err::None);
  for (int i = 0; i < 2990 && f.next() == Err::None; ++i) ASSERT_EQ(f.deleteRecord(), Err::None);
  ASSERT_EQ(COMMIT(), Err::None);
  ASSERT_EQ(f.close(), Err::None);
  ASSERT_EQ(f.open(), Err::None);  // closing checkpointed the journal into the file
  auto size = [&] { return std::filesystem::file_size(dir / "BIG.TPS"); };
  uintmax_t before = size();
  ASSERT_EQ(f.pack(), Err::None);
  ASSERT_EQ(f.close(), Err::None);
  ASSERT_EQ(f.open(), Err::None);
  EXPECT_LT(size() * 4, before) << before;
  std::vector<std::string> built;
  ASSERT_EQ(f.build([&](std::string_view k) { built.emplace_back(k); }), Err::None);
  EXPECT_EQ(built, (std::vector<std::string>{"PER:KeyID", "PER:KeyName", "PER:KeyCity", "PER:KeyFlagDate"}));
  EXPECT_EQ(f.records(), 10);
  p.id = 2995;
  EXPECT_EQ(f.get(f.key("PER:KeyID")), Err::None);
}

// Whether the storage at `path` has the index `name`: dropping it inside a transaction that is
// then rolled back succeeds only when it is there, and changes nothing.
bool hasIndex(const std::string& path, const std::string& name) {
  std::shared_ptr<detail::Storage> s = detail::Storage::find(path);
  if (!s || s->begin(1000) != Err::None) return false;
  const bool present = s->exec("DROP INDEX \"" + name + "\"") == Err::None;
  (void)s->end(false);
  return present;
}

// The ids of the people in the order of the key `key`.
std::vector<int> personIdsBy(File& f, const Person& p, const char* key) {
  std::vector<int> ids;
  EXPECT_EQ(f.set(f.key(key)), Err::None);
  while (f.next() == Err::None) ids.push_back(p.id);
  return ids;
}

// The file's storage's PRAGMA cache_size (negative: in KiB).
int64_t pageCacheSize(File& f) {
  detail::Stmt st = detail::storageOf(f)->prepare("PRAGMA cache_size");
  return st && sqlite3_step(st.get()) == SQLITE_ROW ? sqlite3_column_int64(st.get(), 0) : 0;
}

TEST(File, DeferredKeysAreBuiltAgainFromTheRecordsOrComeBackWithARollback) {
  TempDir dir;
  Person p;
  FileDecl decl = personDecl(p, dir / "RO97.ZEZ\\!People");
  for (KeyDecl& k : decl.keys) k.unique = k.primary = false;
  decl.keys[0].autoNumber = AutoNumber::None;
  File f(std::move(decl));
  ASSERT_EQ(f.create(), Err::None);
  ASSERT_EQ(f.open(), Err::None);
  const std::string path = f.path();
  const std::vector<std::string> indexes = {"ix_People_KeyID", "ix_People_KeyName", "ix_People_KeyCity",
                                            "ix_People_KeyFlagDate"};
  auto idsBy = [&](const char* key) { return personIdsBy(f, p, key); };
  // The page cache is held to the bulk bound from deferKeys to the end of the transaction, then
  // given back (here a cache larger than the bound, as a large file has).
  auto cacheSize = [&] { return pageCacheSize(f); };
  ASSERT_EQ(detail::storageOf(f)->exec("PRAGMA cache_size=" + std::to_string(-4 * detail::bulkCacheKib())), Err::None);
  const int64_t usualCache = cacheSize();
  ASSERT_EQ(usualCache, -4 * detail::bulkCacheKib());
  setPerson(p, 5, "eve", "Oslo");
  ASSERT_EQ(f.add(), Err::None);

  EXPECT_EQ(f.deferKeys(), Err::NoLogout);  // only inside a transaction
  EXPECT_EQ(cacheSize(), usualCache);

  ASSERT_EQ(LOGOUT(1, {&f}), Err::None);
  ASSERT_EQ(f.deferKeys(), Err::None);
  EXPECT_EQ(cacheSize(), -detail::bulkCacheKib());  // in KiB (negative)
  for (const std::string& ix : indexes) EXPECT_FALSE(hasIndex(path, ix)) << ix;
  setPerson(p, 3, "Carl", "Rome");
  ASSERT_EQ(f.add(), Err::None);
  setPerson(p, 1, "ANN ", "Kyiv");
  ASSERT_EQ(f.add(), Err::None);
  EXPECT_EQ(idsBy("PER:KeyName"), (std::vector<int>{1, 3, 5}));  // key order holds meanwhile
  ASSERT_EQ(f.buildDeferredKeys(), Err::None);
  ASSERT_EQ(COMMIT(), Err::None);
  EXPECT_EQ(cacheSize(), usualCache);
  for (const std::string& ix : indexes) EXPECT_TRUE(hasIndex(path, ix)) << ix;
  EXPECT_EQ(idsBy("PER:KeyName"), (std::vector<int>{1, 3, 5}));
  EXPECT_EQ(idsBy("PER:KeyCity"), (std::vector<int>{1, 5, 3}));
  p.id = 3;
  ASSERT_EQ(f.get(f.key("PER:KeyID")), Err::None);
  EXPECT_EQ(p.name.str(), "Carl");

  // Given up: the records and the old indexes come back with the rollback.
  ASSERT_EQ(LOGOUT(1, {&f}), Err::None);
  ASSERT_EQ(f.deferKeys(), Err::None);
  setPerson(p, 2, "Bea", "Oslo");
  ASSERT_EQ(f.add(), Err::None);
  ASSERT_EQ(ROLLBACK(), Err::None);
  EXPECT_EQ(cacheSize(), usualCache);
  for (const std::string& ix : indexes) EXPECT_TRUE(hasIndex(path, ix)) << ix;
  EXPECT_EQ(f.records(), 3);
  EXPECT_EQ(idsBy("PER:KeyName"), (std::vector<int>{1, 3, 5}));
  ASSERT_EQ(f.close(), Err::None);
  ASSERT_EQ(f.open(), Err::None);  // the stored layout still matches its declaration
  EXPECT_EQ(idsBy("PER:KeyFlagDate"), (std::vector<int>{1, 3, 5}));
}

// Keys built after a bulk change by sort workers come out as those sorted on one thread: names that
// differ only in case (a key that ignores case), a descending part, many records on each key value.
// With workers, each block of the sort is a share of the bulk bound: these records, which fit the
// bound whole, go through sealed temporary files. Left to choose, the build sorts them on one
// thread, whatever the cores: split among workers, such a sort only costs more.
TEST(File, KeysSortedByWorkersMatchKeysSortedOnOneThread) {
  constexpr int kRecords = 100000;
  auto build = [&](int workers, int64_t& tempFiles) {
    TempDir dir;
    Person p;
    FileDecl decl = personDecl(p, dir / "RO97.ZEZ\\!People");
    for (KeyDecl& k : decl.keys) k.unique = k.primary = false;
    decl.keys[0].autoNumber = AutoNumber::None;
    decl.keys[2].parts[0].descending = true;  // by city, last first, then name
    File f(std::move(decl));
    EXPECT_EQ(f.create(), Err::None);
    EXPECT_EQ(f.open(), Err::None);
    static const char* const kCities[] = {"Oslo", "rome", "Kyiv", "lima", "Bern"};
    EXPECT_EQ(LOGOUT(1, {&f}), Err::None);
    EXPECT_EQ(f.deferKeys(), Err::None);
    for (int i = 0; i < kRecords; ++i) {
      const int n = (i * 7919) % 4000;
      const std::string name = (i % 3 == 0 ? "NAME " : i % 3 == 1 ? "name " : "Name ") + std::to_string(n);
      setPerson(p, i + 1, name.c_str(), kCities[(i / 7) % 5], i % 2, 80000 + n % 9);
      if (f.add() != Err::None) ADD_FAILURE() << "record " << i;
    }
    detail::setSortWorkers(workers);
    const int64_t opened = detail::sealedTempFilesOpened();
    EXPECT_EQ(f.buildDeferredKeys(), Err::None);
    tempFiles = detail::sealedTempFilesOpened() - opened;
    detail::setSortWorkers(-1);
    EXPECT_EQ(COMMIT(), Err::None);
    std::vector<std::vector<int>> orders;
    for (const char* key : {"PER:KeyID", "PER:KeyName", "PER:KeyCity", "PER:KeyFlagDate"}) {
      std::vector<int>& ids = orders.emplace_back();
      EXPECT_EQ(f.set(f.key(key)), Err::None);
      std::string lastCity, lastName;
      bool ordered = true;  // by city (case ignored), last first, then by name
      while (f.next() == Err::None) {
        ids.push_back(p.id);
        const std::string city = rt::UPPER(p.city.str()), name = rt::UPPER(p.name.str());
        ordered = ordered && (ids.size() == 1 || city < lastCity || (city == lastCity && name >= lastName));
        lastCity = city;
        lastName = name;
      }
      EXPECT_EQ(ids.size(), size_t{kRecords}) << key;
      if (std::string_view(key) == "PER:KeyCity") {
        EXPECT_TRUE(ordered);
      }
    }
    EXPECT_EQ(f.close(), Err::None);
    return orders;
  };
  int64_t alone = 0, shared = 0, chosen = 0;
  const auto one = build(0, alone);
  const auto two = build(2, shared);
  const auto own = build(-1, chosen);
  EXPECT_EQ(alone, 0);  // one thread's block holds them all
  EXPECT_GT(shared, 0);
  EXPECT_EQ(chosen, 0);
  ASSERT_EQ(one.size(), two.size());
  ASSERT_EQ(one.size(), own.size());
  for (size_t k = 0; k < one.size(); ++k) {
    EXPECT_TRUE(one[k] == two[k]) << "key " << k;
    EXPECT_TRUE(one[k] == own[k]) << "key " << k;
  }
  EXPECT_EQ(one[0].front(), 1);
  EXPECT_EQ(one[0].back(), kRecords);
}

// The workers of a key's sort: none for a sort that two blocks of the bulk cache hold, the number
// the cores and the load allow past that, and always the number a test sets.
TEST(File, SortWorkersOnlyForASortOfMoreThanTwoBlocks) {
  const int64_t block = int64_t{detail::bulkCacheKib()} * 1024;
  detail::setSortWorkers(-1);
  for (const int64_t bytes : {int64_t{0}, block, 2 * block}) EXPECT_EQ(detail::sortWorkers(bytes), 0) << bytes;
  EXPECT_EQ(detail::sortWorkers(2 * block + 1), detail::sortWorkers());
  EXPECT_EQ(detail::sortWorkers(int64_t{1} << 40), detail::sortWorkers());
  detail::setSortWorkers(2);
  EXPECT_EQ(detail::sortWorkers(int64_t{1}), 2);
  detail::setSortWorkers(-1);
}

// The page cache holds the whole file and an eighth more, from 64 MiB up to the memory budget (a
// quarter of the machine's memory, at most 1 GiB).
TEST(File, ThePageCacheIsSizedToTheFileWithinItsBudget) {
  const int64_t budget = detail::pageCacheKib(int64_t(1) << 50);
  EXPECT_GE(budget, 64 * 1024);
  EXPECT_LE(budget, 1024 * 1024);
  EXPECT_EQ(detail::pageCacheKib(0), 64 * 1024);
  EXPECT_EQ(detail::pageCacheKib(int64_t(40) << 20), 64 * 1024);
  EXPECT_EQ(detail::pageCacheKib(int64_t(100) << 20), std::min<int64_t>(115200, budget));
  EXPECT_EQ(detail::pageCacheKib(int64_t(564) << 20), std::min<int64_t>(649728, budget));
}

TEST(File, AFileWithAUniqueKeyKeepsItsKeys) {
  TempDir dir;
  Person p;
  File f(personDecl(p, dir / "RO97.ZEZ\\!People"));
  ASSERT_EQ(f.create(), Err::None);
  ASSERT_EQ(f.open(), Err::None);
  ASSERT_EQ(LOGOUT(1, {&f}), Err::None);
  EXPECT_EQ(f.deferKeys(), Err::BadParameters);
  EXPECT_TRUE(hasIndex(f.path(), "ix_People_KeyID"));
  ASSERT_EQ(COMMIT(), Err::None);
}

// A change of many records that rewrites the fields of some keys defers only those keys, in a file
// with a unique key as well: the others (the unique one above all) are kept up record by record,
// reads by a deferred key still come in its order, and the cache stays as it was. A logical
// thread switch goes on while the keys are built on another thread (the windows answer
// meanwhile); a rollback brings the dropped keys back.
TEST(File, SomeKeysDeferredForAChangeOfManyRecords) {
  TempDir dir;
  Person p;
  File f(personDecl(p, dir / "RO97.ZEZ\\!People"));
  ASSERT_EQ(f.create(), Err::None);
  ASSERT_EQ(f.open(), Err::None);
  const std::string path = f.path();
  const char* const kNames[] = {"dora", "Abe", "carl", "Bea", "eve"};
  for (int i = 0; i < 5; ++i) {
    setPerson(p, i + 1, kNames[i], "Oslo", 0, 80000 + i);
    ASSERT_EQ(f.add(), Err::None);
  }
  auto idsBy = [&](const char* key) { return personIdsBy(f, p, key); };
  auto cacheSize = [&] { return pageCacheSize(f); };
  const Key deferred[] = {f.key("PER:KeyName"), f.key("PER:KeyFlagDate")};
  EXPECT_EQ(f.deferKeys(deferred), Err::NoLogout);

  // The drop and the build on a thread of their own (beside the window): a switch of logical
  // threads meanwhile does not wait for them.
  static std::atomic<int> stage{0};
  const auto switchedBeside = [](const std::function<Err()>& work) {
    stage = 0;
    detail::setKeyBuildSeam([] {  // holds the work (and the file lock) up to 5 s for the switch
      stage = 1;
      for (int i = 0; i < 500 && stage.load() != 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      int waiting = 1;
      stage.compare_exchange_strong(waiting, 3);  // the switch did not come
    });
    Err done = Err::FileSystem;
    std::atomic<bool> ended{false};
    std::thread worker([&] {
      done = work();
      ended = true;
    });
    while (stage.load() == 0 && !ended.load()) std::this_thread::yield();
    rt::makeResident(2);
    rt::makeResident(1);
    const bool beside = stage.exchange(2) == 1;
    worker.join();
    detail::setKeyBuildSeam(nullptr);
    EXPECT_EQ(done, Err::None);
    return beside;
  };
  for (bool finished : {true, false}) {
    SCOPED_TRACE(finished ? "built" : "rolled back");
    ASSERT_EQ(LOGOUT(1, {&f}), Err::None);
    const int64_t cache = cacheSize();
    const Key unique[] = {f.key("PER:KeyID")};
    EXPECT_EQ(f.deferKeys(unique), Err::BadParameters);
    EXPECT_TRUE(switchedBeside([&] { return f.deferKeys(deferred); })) << "the switch waited for the drop";
    EXPECT_EQ(cacheSize(), cache);
    EXPECT_FALSE(hasIndex(path, "ix_People_KeyName"));
    EXPECT_FALSE(hasIndex(path, "ix_People_KeyFlagDate"));
    EXPECT_TRUE(hasIndex(path, "ix_People_KeyID"));
    EXPECT_TRUE(hasIndex(path, "ix_People_KeyCity"));
    // Every record rewritten: names reversed in order, dates too.
    ASSERT_EQ(f.set(f.key("PER:KeyID")), Err::None);
    while (f.next() == Err::None) {
      p.name = std::string(1, char('z' - p.id)) + "name";
      p.date = 90000 - p.id;
      ASSERT_EQ(f.put(), Err::None);
    }
    setPerson(p, 3, "dup", "Rome");
    EXPECT_EQ(f.add(), Err::DupKey) << "the unique key is still kept up";
    EXPECT_EQ(idsBy("PER:KeyName"), (std::vector<int>{5, 4, 3, 2, 1}));
    if (finished) {
      EXPECT_TRUE(switchedBeside([&] { return f.buildDeferredKeys(); })) << "the switch waited for the build";
      ASSERT_EQ(COMMIT(), Err::None);
    } else {
      ASSERT_EQ(ROLLBACK(), Err::None);
    }
    for (const char* ix : {"ix_People_KeyID", "ix_People_KeyName", "ix_People_KeyCity", "ix_People_KeyFlagDate"})
      EXPECT_TRUE(hasIndex(path, ix)) << ix;
    EXPECT_EQ(idsBy("PER:KeyName"), (std::vector<int>{5, 4, 3, 2, 1}));
    EXPECT_EQ(idsBy("PER:KeyFlagDate"), (std::vector<int>{5, 4, 3, 2, 1}));
  }
  ASSERT_EQ(f.close(), Err::None);
  ASSERT_EQ(f.open(), Err::None);  // the stored layout still matches its declaration
  EXPECT_EQ(idsBy("PER:KeyName"), (std::vector<int>{5, 4, 3, 2, 1}));
}

// Data files are declared as globals and may still be open when the program ends; closing them
// then must not touch what the table layer has already torn down (a fault that shows as a crash
// at exit or, reliably, under valgrind).
std::string g_exitPath;
Person g_exitRecord;
File g_openAtExit([] {
  FileDecl d = personDecl(g_exitRecord, "");
  d.nameFrom = [] { return g_exitPath; };
  return d;
}());

TEST(File, AGlobalFileLeftOpenClosesCleanlyAtExit) {
  TempDir dir;
  g_exitPath = dir / "EXIT.TPS";
  testing::Child program([](testing::Child&) {
    if (g_openAtExit.create() != Err::None || g_openAtExit.open() != Err::None) return 1;
    if (LOGOUT(1, {&g_openAtExit}) != Err::None) return 2;  // even inside a transaction
    setPerson(g_exitRecord, 1, "Ann", "Oslo");
    if (g_openAtExit.add() != Err::None) return 3;
    std::exit(0);  // runs the destructors of the globals, unlike the helper's own end
  });
  EXPECT_EQ(program.wait(), 0);
  Person p;
  File f(personDecl(p, g_exitPath));
  ASSERT_EQ(f.open(), Err::None);
  EXPECT_EQ(f.records(), 0) << "the transaction left open at exit is rolled back";
}

TEST(File, MemosAndBlobsAreStoredBesideTheRecordAndCutToTheirSize) {
  TempDir dir;
  testing::Note n;
  File notes(testing::noteDecl(n, dir / "NOTES.TPS"));
  ASSERT_EQ(notes.create(), Err::None);
  ASSERT_EQ(notes.open(), Err::None);
  n.id = 1;
  n.title = "first";
  n.text = "caf\xC3\xA9 au lait!";  // "café au lai" is the first 12 bytes
  n.data = std::string("\0\1\2\3\4\5\6\7\x08\x09", 10);
  ASSERT_EQ(notes.add(), Err::None);
  n.id = 2;
  n.title = "second";
  n.text = "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9";  // 14 bytes: cut at 12
  n.data.clear();
  ASSERT_EQ(notes.add(), Err::None);
  notes.clear();
  EXPECT_TRUE(n.text.empty());
  n.id = 1;
  ASSERT_EQ(notes.get(notes.key(0)), Err::None);
  EXPECT_EQ(n.text, "caf\xC3\xA9 au lai");
  EXPECT_EQ(n.data, std::string("\0\1\2\3\4\5\6\7", 8));
  n.id = 2;
  ASSERT_EQ(notes.get(notes.key(0)), Err::None);
  EXPECT_EQ(n.text, "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9");
  EXPECT_TRUE(n.data.empty());
  EXPECT_EQ(n.title.str(), "second");
}

// A series of records goes in as each would by ADD: fields, memos and BLOBs cut to their size,
// new record numbers after the highest ever given (not one freed by a DELETE), the last one
// current; a record that cannot be stored ends the series with those before it stored.
TEST(File, AddSeriesStoresEachRecordAsAddWouldAndStopsAtOneThatCannotBeStored) {
  TempDir dir;
  testing::Note n;
  File notes(testing::noteDecl(n, dir / "NOTES.TPS"));
  ASSERT_EQ(notes.create(), Err::None);
  ASSERT_EQ(notes.open(), Err::None);
  n.id = 1;
  ASSERT_EQ(notes.add(), Err::None);
  n.id = 2;
  ASSERT_EQ(notes.add(), Err::None);
  const int64_t freed = notes.position();
  ASSERT_EQ(notes.deleteRecord(), Err::None);

  struct Given {
    int id;
    const char* title;
    std::string text, data;
  };
  auto feed = [&](std::vector<Given> records) {
    return [&n, &notes, records = std::move(records), at = size_t(0)]() mutable {
      if (at == records.size()) return false;
      notes.clear();
      const Given& g = records[at++];
      n.id = g.id;
      n.title = g.title;
      n.text = g.text;
      n.data = g.data;
      return true;
    };
  };
  int64_t added = 0;
  ASSERT_EQ(notes.addSeries(feed({{10, "ten", "caf\xC3\xA9 au lait!", std::string("\0\1\2\3\4\5\6\7\x08", 9)},
                                  {11, "eleven", "", ""},
                                  {12, "twelve", "short", "b"}}),
                             added),
            Err::None);
  EXPECT_EQ(added, 3);
  const int64_t last = notes.position();
  EXPECT_EQ(notes.records(), 4);
  n.id = 10;
  ASSERT_EQ(notes.get(notes.key(0)), Err::None);
  EXPECT_EQ(n.title.str(), "ten");
  EXPECT_EQ(n.text, "caf\xC3\xA9 au lai");
  EXPECT_EQ(n.data, std::string("\0\1\2\3\4\5\6\7", 8));
  EXPECT_GT(notes.position(), freed);
  n.id = 12;
  ASSERT_EQ(notes.get(notes.key(0)), Err::None);
  EXPECT_EQ(notes.position(), last);
  EXPECT_EQ(n.text, "short");

  // The second record repeats the unique key: the first stays stored, the rest are not read.
  int read = 0;
  auto counted = feed({{20, "twenty", "", ""}, {1, "again", "", ""}, {21, "never", "", ""}});
  EXPECT_EQ(notes.addSeries([&] { return ++read, counted(); }, added), Err::DupKey);
  EXPECT_EQ(read, 2);
  EXPECT_EQ(added, 1);
  EXPECT_EQ(notes.records(), 5);
  n.id = 21;
  EXPECT_EQ(notes.get(notes.key(0)), Err::NotFound);
}


// The UPDATEs a storage runs while `this` lives, as written (parameters unexpanded).
struct UpdateLog {
  explicit UpdateLog(File& f) : db(detail::Storage::find(f.path())->db()) {
    sqlite3_trace_v2(
        db, SQLITE_TRACE_STMT,
        [](unsigned, void* self, void*, void* sql) {
          std::string text = static_cast<const char*>(sql);
          if (text.rfind("UPDATE OR FAIL", 0) == 0) static_cast<UpdateLog*>(self)->sql.push_back(text);
          return 0;
        },
        this);
  }
  ~UpdateLog() { sqlite3_trace_v2(db, 0, nullptr, nullptr); }
  // What the statements set, e.g. `"City" = ?1`.
  std::vector<std::string> sets() const {
    std::vector<std::string> out;
    for (const std::string& s : sql) out.push_back(s.substr(s.find(" SET ") + 5, s.find(" WHERE ") - s.find(" SET ") - 5));
    return out;
  }
  sqlite3* db;
  std::vector<std::string> sql;
};

std::string integrity(File& f) {
  std::string out;
  sqlite3_exec(
      detail::Storage::find(f.path())->db(), "PRAGMA integrity_check",
      [](void* o, int, char** v, char**) {
        *static_cast<std::string*>(o) += v[0] ? v[0] : "";
        return 0;
      },
      &out, nullptr);
  return out;
}

// Inside a transaction a record read there is what the file holds: a PUT writes only the
// columns the buffer changed, and every key (those over a changed column and the others) finds
// the records as they now are.
TEST(File, APutInsideATransactionWritesWhatChangedAndEveryKeyStaysRight) {
  PeopleFile f({{1, "Ann", "Oslo", 0, 100}, {2, "Bea", "Rome", 1, 200}, {3, "Cid", "Kyiv", 0, 300},
                {4, "Dag", "Bonn", 1, 400}, {5, "Eve", "Lima", 0, 500}});
  ASSERT_EQ(LOGOUT(1, {&f.file}), Err::None);
  {
    UpdateLog log(f.file);
    ASSERT_EQ(f.file.set(f.file.key("PER:KeyName")), Err::None);  // read ahead in batches
    while (f.file.next() == Err::None) {
      if (f.rec.id == 2) f.rec.city = "Aden";
      if (f.rec.id == 4) f.rec.date = 50;
      if (f.rec.id == 5) continue;  // written unchanged
      ASSERT_EQ(f.file.put(), Err::None) << f.rec.id;
    }
    f.rec.id = 3;
    ASSERT_EQ(f.file.get(f.file.key("PER:KeyID")), Err::None);
    f.rec.name = "Abe";
    f.rec.flag = 1;
    ASSERT_EQ(f.file.put(), Err::None);
    f.rec.id = 5;
    ASSERT_EQ(f.file.get(f.file.key("PER:KeyID")), Err::None);
    ASSERT_EQ(f.file.put(), Err::None);
    const std::vector<std::string> whole = {log.sets()[0]};
    EXPECT_EQ(log.sets(), (std::vector<std::string>{whole[0], "\"City\" = ?1", whole[0], "\"Date\" = ?1",
                                                    "\"Name\" = ?1, \"Flag\" = ?2", whole[0]}));
    EXPECT_NE(whole[0].find("\"ID\" = ?1, \"Name\" = ?2, \"City\" = ?3"), std::string::npos) << whole[0];
  }
  ASSERT_EQ(COMMIT(), Err::None);
  EXPECT_EQ(integrity(f.file), "ok");
  struct Case {
    const char* key;
    Ids order;
  };
  const Case cases[] = {
      {"PER:KeyID", {1, 2, 3, 4, 5}},
      {"PER:KeyName", {3, 1, 2, 4, 5}},
      {"PER:KeyCity", {2, 4, 3, 5, 1}},
      {"PER:KeyFlagDate", {1, 5, 4, 2, 3}},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(f.file.set(f.file.key(c.key)), Err::None);
    EXPECT_EQ(f.forward(), c.order) << c.key;
  }
  setPerson(f.rec, 0, "Bea", "");
  ASSERT_EQ(f.file.get(f.file.key("PER:KeyName")), Err::None) << "a key over no changed column";
  EXPECT_EQ(f.rec.id, 2);
  EXPECT_EQ(f.rec.city.str(), "Aden");
  EXPECT_EQ(f.rec.date, 200);
}

// A record that may have changed since it was read is written whole, as every PUT was: read
// before the transaction began (another program could write it then), or written meanwhile
// through another file of this program. A watched record changed by another program is still
// refused.
TEST(File, APutOfARecordThatMayHaveChangedSinceItWasReadWritesItWhole) {
  TempDir dir;
  const std::string name = dir / "RO97.ZEZ\\!People";
  auto writeAnnsCity = [&](testing::Child& c) {
    c.await();
    Person q;
    File f(personDecl(q, name));
    if (f.open() != Err::None) return 1;
    q.id = 1;
    if (f.get(f.key("PER:KeyID")) != Err::None) return 2;
    q.city = "Theirs";
    if (f.put() != Err::None) return 3;
    c.tell();
    return 0;
  };
  testing::Child before(writeAnnsCity), watched(writeAnnsCity);
  Person p;
  File f(personDecl(p, name));
  ASSERT_EQ(f.create(), Err::None);
  ASSERT_EQ(f.open(), Err::None);
  setPerson(p, 1, "Ann", "Town");
  ASSERT_EQ(f.add(), Err::None);
  auto storedAnn = [&] {
    Person q;
    File g(personDecl(q, name));
    EXPECT_EQ(g.open(), Err::None);
    q.id = 1;
    EXPECT_EQ(g.get(g.key("PER:KeyID")), Err::None);
    return std::string(q.name.clipped()) + "/" + std::string(q.city.clipped());
  };
  auto readAnn = [&] {
    p.id = 1;
    ASSERT_EQ(f.get(f.key("PER:KeyID")), Err::None);
  };

  // Read, another program writes, then the transaction.
  readAnn();
  before.answer();
  ASSERT_EQ(before.awaitChild(), '.');
  EXPECT_EQ(before.wait(), 0);
  ASSERT_EQ(LOGOUT(1, {&f}), Err::None);
  p.name = "Anna";
  EXPECT_EQ(f.put(), Err::None);
  ASSERT_EQ(COMMIT(), Err::None);
  EXPECT_EQ(storedAnn(), "Anna/Town");

  // Read inside the transaction, written meanwhile through another file of this program.
  ASSERT_EQ(LOGOUT(1, {&f}), Err::None);
  readAnn();
  {
    Person q;
    File g(personDecl(q, name));
    ASSERT_EQ(g.open(), Err::None);
    q.id = 1;
    ASSERT_EQ(g.get(g.key("PER:KeyID")), Err::None);
    q.city = "Mine";
    ASSERT_EQ(g.put(), Err::None);
  }
  p.name = "Anne";
  EXPECT_EQ(f.put(), Err::None);
  ASSERT_EQ(COMMIT(), Err::None);
  EXPECT_EQ(storedAnn(), "Anne/Town");

  // Watched, another program writes, then the transaction: refused, theirs kept.
  readAnn();
  ASSERT_EQ(f.watch(), Err::None);
  watched.answer();
  ASSERT_EQ(watched.awaitChild(), '.');
  EXPECT_EQ(watched.wait(), 0);
  ASSERT_EQ(LOGOUT(1, {&f}), Err::None);
  p.name = "Anja";
  EXPECT_EQ(f.put(), Err::Changed);
  ASSERT_EQ(COMMIT(), Err::None);
  EXPECT_EQ(storedAnn(), "Anne/Theirs");
}

// Memos and BLOBs are columns like the others: one changed alone lands, and one left alone
// stays as stored when a field changes.
TEST(File, APutInsideATransactionWritesAChangedMemoOrBlobAndKeepsTheOthers) {
  TempDir dir;
  testing::Note n;
  File notes(testing::noteDecl(n, dir / "NOTES.TPS"));
  ASSERT_EQ(notes.create(), Err::None);
  ASSERT_EQ(notes.open(), Err::None);
  n.id = 1;
  n.title = "first";
  n.text = "some text";
  n.data = std::string("\0\1\2", 3);
  ASSERT_EQ(notes.add(), Err::None);
  struct Case {
    const char* what;
    std::function<void()> change;
    const char* title;
    const char* text;
    std::string data;
  };
  const Case cases[] = {
      {"the memo", [&] { n.text = "other text"; }, "first", "other text", std::string("\0\1\2", 3)},
      {"the BLOB", [&] { n.data = std::string("\3\0", 2); }, "first", "other text", std::string("\3\0", 2)},
      {"a field", [&] { n.title = "second"; }, "second", "other text", std::string("\3\0", 2)},
      {"the memo cut to its size", [&] { n.text = "other text, longer"; }, "second", "other text, ", std::string("\3\0", 2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(LOGOUT(1, {&notes}), Err::None);
    n.id = 1;
    ASSERT_EQ(notes.get(notes.key(0)), Err::None);
    c.change();
    EXPECT_EQ(notes.put(), Err::None);
    ASSERT_EQ(COMMIT(), Err::None);
    notes.clear();
    n.id = 1;
    ASSERT_EQ(notes.get(notes.key(0)), Err::None);
    EXPECT_EQ(n.title.str(), c.title);
    EXPECT_EQ(n.text, c.text);
    EXPECT_EQ(n.data, c.data);
  }
}

}  // namespace
}  // namespace ov::db
