// Faults between programs and on disk: wrong passwords, files that are not data files, files
// locked by another program, a full disk, a writer killed in the middle of a change, and two
// programs writing one file at once.
#include <gtest/gtest.h>
#include <sqlcipher/sqlite3.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <vector>

#include "platform/files/detail/storage.h"
#include "platform/files/detail/txn.h"
#include "platform/files/file_manager.h"
#include "platform/files/relation_manager.h"
#include "platform/files/tests/fixture.h"
#include "platform/files/tests/process.h"
#include "platform/files/write_ahead.h"

namespace ov::db {
namespace {

using rt::Err;
using testing::Child;
using testing::Person;
using testing::TempDir;

void writeBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Adds people 1..n ("Person" of Oslo) to the open file in one change.
void addPeople(File& f, Person& p, int n) {
  ASSERT_EQ(LOGOUT(5, {&f}), Err::None);
  for (int i = 1; i <= n; ++i) {
    testing::setPerson(p, i, "Person", "Oslo");
    ASSERT_EQ(f.add(), Err::None);
  }
  ASSERT_EQ(COMMIT(), Err::None);
}

// Creates and opens the file with people 1..n in it, its check-point beside the program ended: one
// that ended later, during a count, would restart the WAL, and the reads after it take the cache
// for stale.
void makePeople(File& f, Person& p, int n) {
  ASSERT_EQ(f.create(), Err::None);
  ASSERT_EQ(f.open(), Err::None);
  ASSERT_NO_FATAL_FAILURE(addPeople(f, p, n));
  detail::storageOf(f)->waitForCheckpoint();
}

int64_t countPeople(const std::string& name, const std::string& password = "secret-01") {
  Person p;
  File f(testing::personDecl(p, name, password));
  if (f.open() != Err::None) return -1;
  return f.records();
}

TEST(Robustness, PasswordAndFileFaultsGiveTheirCodeAndAClearText) {
  TempDir dir;
  Person p;
  {
    File f(testing::personDecl(p, dir / "RO97.ZEZ\\!People"));
    ASSERT_EQ(f.create(), Err::None);
    File plain(testing::personDecl(p, dir / "PLAIN.TPS", ""));
    ASSERT_EQ(plain.create(), Err::None);
  }
  writeBytes(dir / "JUNK.TPS", std::string(40, 'x'));
  writeBytes(dir / "ZERO.TPS", std::string(2048, '\0'));
  struct Case {
    const char* name;
    std::string file;
    const char* password;
    Err want;
    const char* text;
  };
  const Case cases[] = {
      {"wrong owner password", dir / "RO97.ZEZ\\!People", "secret-02", Err::NoAccess, "wrong owner password"},
      {"no password for an encrypted file", dir / "RO97.ZEZ\\!People", "", Err::NoAccess, "no owner password"},
      {"a password for a plain file", dir / "PLAIN.TPS", "secret-01", Err::FileSystem, "not an encrypted data file"},
      {"40 bytes of text", dir / "JUNK.TPS", "secret-01", Err::FileSystem, "not a data file"},
      {"40 bytes of text, no password", dir / "JUNK.TPS", "", Err::FileSystem, "not a data file"},
      {"a folder", dir.path(), "", Err::BadName, "not a file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    File f(testing::personDecl(p, c.file, c.password));
    EXPECT_EQ(f.open(), c.want);
    EXPECT_EQ(rt::ERRORCODE(), static_cast<int>(c.want));
    EXPECT_NE(rt::FILEERROR().find(c.text), std::string::npos) << rt::FILEERROR();
    EXPECT_EQ(f.create(), c.want) << "nothing is overwritten";
  }
  EXPECT_EQ(countPeople(dir / "RO97.ZEZ\\!People"), 0) << "the right password still opens it";
  std::ifstream junk(dir / "JUNK.TPS", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(junk), {}), std::string(40, 'x'));
}

TEST(Robustness, AFileOpenedExclusivelyElsewhereIsRefusedAndABusyOneTimesOut) {
  TempDir dir;
  Person p;
  std::string name = dir / "RO97.ZEZ\\!People";
  ASSERT_EQ(File(testing::personDecl(p, name)).create(), Err::None);
  {
    Child holder([&](Child& c) {
      Person q;
      File f(testing::personDecl(q, name));
      if (f.open(kReadWrite | kDenyAll) != Err::None) return 1;
      c.tell();
      c.await();
      return 0;
    });
    ASSERT_EQ(holder.awaitChild(), '.');
    File f(testing::personDecl(p, name));
    EXPECT_EQ(f.open(), Err::NoAccess);
    EXPECT_NE(rt::FILEERROR().find("opened exclusively by another program"), std::string::npos) << rt::FILEERROR();
    holder.answer();
    EXPECT_EQ(holder.wait(), 0);
    EXPECT_EQ(f.open(), Err::None);
  }
  Child writer([&](Child& c) {
    Person q;
    File f(testing::personDecl(q, name));
    if (f.open() != Err::None || LOGOUT(1, {&f}) != Err::None) return 1;
    testing::setPerson(q, 1, "Ann", "Oslo");
    if (f.add() != Err::None) return 2;
    c.tell();
    c.await();
    return COMMIT() == Err::None ? 0 : 3;
  });
  ASSERT_EQ(writer.awaitChild(), '.');
  File f(testing::personDecl(p, name));
  ASSERT_EQ(f.open(), Err::None);
  EXPECT_EQ(LOGOUT(1, {&f}), Err::IsLocked);
  EXPECT_EQ(rt::ERRORCODE(), 32);
  EXPECT_EQ(f.records(), 0) << "readers see the last committed state";
  writer.answer();
  EXPECT_EQ(writer.wait(), 0);
  EXPECT_EQ(f.records(), 1);
}

TEST(Robustness, AFullDiskFailsTheWriteWithCode90AndLosesNothingStored) {
  TempDir dir;
  Person p;
  std::string name = dir / "RO97.ZEZ\\!People";
  ASSERT_EQ(File(testing::personDecl(p, name)).create(), Err::None);
  detail::setWriteBudget(64 * 1024);
  int stored = 0;
  Err err = Err::None;
  {
    File f(testing::personDecl(p, name));
    ASSERT_EQ(f.open(), Err::None);
    for (int i = 1; i <= 100000 && (err = f.add()) == Err::None; ++i, ++stored) testing::setPerson(p, i + 1, "Name", "City");
    EXPECT_EQ(err, Err::FileSystem) << rt::FILEERROR();
    EXPECT_NE(rt::FILEERROR().find("the disk is full"), std::string::npos) << rt::FILEERROR();
    EXPECT_GT(stored, 0);
    // A change of many records that runs out of room leaves none of them.
    detail::setWriteBudget(-1);
    ASSERT_EQ(f.close(), Err::None);
  }
  detail::setWriteBudget(16 * 1024);
  {
    File f(testing::personDecl(p, name));
    ASSERT_EQ(f.open(), Err::None);
    ASSERT_EQ(LOGOUT(1, {&f}), Err::None);
    err = Err::None;
    for (int i = 0; i < 5000 && err == Err::None; ++i) {
      testing::setPerson(p, 1000000 + i, "Many", "More");
      err = f.add();
    }
    if (err == Err::None) err = COMMIT();
    else (void)ROLLBACK();
    EXPECT_EQ(err, Err::FileSystem);
    EXPECT_FALSE(isLoggedOut());
  }
  detail::setWriteBudget(-1);
  EXPECT_EQ(countPeople(name), stored);
}

// A write that fails in the middle of a transaction can make SQLite roll the transaction back on
// its own. The writes after it must then fail too, not be stored one by one outside it.
TEST(Robustness, WritesAfterATransactionWasLostToAFullDiskFailAndStoreNothing) {
  TempDir dir;
  Person p;
  std::string name = dir / "RO97.ZEZ\\!People";
  detail::setWriteBudget(int64_t(1) << 40);  // storages opened from now on can run out of room
  File f(testing::personDecl(p, name));
  ASSERT_EQ(f.create(), Err::None);
  ASSERT_EQ(f.open(), Err::None);
  for (int i = 1; i <= 3; ++i) {
    testing::setPerson(p, i, "Kept", "Oslo");
    ASSERT_EQ(f.add(), Err::None);
  }
  ASSERT_EQ(LOGOUT(1, {&f}), Err::None);
  // A page cache of a few pages spills changed pages to the journal file during the
  // transaction; with no room on the disk the spill fails inside an ADD.
  ASSERT_EQ(detail::storageOf(f)->exec("PRAGMA cache_size = 4"), Err::None);
  detail::setWriteBudget(0);
  Err err = Err::None;
  for (int i = 0; i < 5000 && err == Err::None; ++i) {
    testing::setPerson(p, 100 + i, "Lost", "Rome");
    err = f.add();
  }
  detail::setWriteBudget(-1);
  ASSERT_EQ(err, Err::FileSystem) << rt::FILEERROR();
  testing::setPerson(p, 99999, "After", "Rome");
  EXPECT_EQ(f.add(), Err::FileSystem);
  EXPECT_NE(rt::FILEERROR().find("rolled back"), std::string::npos) << rt::FILEERROR();
  p.id = 1;
  ASSERT_EQ(f.get(f.key("PER:KeyID")), Err::None);
  EXPECT_EQ(f.put(), Err::FileSystem);
  EXPECT_EQ(f.deleteRecord(), Err::FileSystem);
  EXPECT_EQ(COMMIT(), Err::FileSystem);
  EXPECT_FALSE(isLoggedOut());
  EXPECT_EQ(f.records(), 3);
  ASSERT_EQ(LOGOUT(1, {&f}), Err::None) << "a new transaction can begin";
  testing::setPerson(p, 4, "Next", "Oslo");
  EXPECT_EQ(f.add(), Err::None);
  EXPECT_EQ(COMMIT(), Err::None);
  EXPECT_EQ(countPeople(name), 4);
}

// A child that changes many records in one transaction is killed before it commits.
TEST(Robustness, AWriterKilledInTheMiddleOfAChangeLeavesTheTablesAsBefore) {
  TempDir dir;
  Person p;
  testing::City city;
  std::string people = dir / "PEOPLE.TPS\\!People", cities = dir / "RO97.ZEZ\\!Cities";
  {
    File pf(testing::personDecl(p, people)), cf(testing::cityDecl(city, cities));
    ASSERT_EQ(pf.create(), Err::None);
    ASSERT_EQ(cf.create(), Err::None);
    ASSERT_EQ(pf.open(), Err::None);
    ASSERT_EQ(cf.open(), Err::None);
    city.name = "Oslo";
    ASSERT_EQ(cf.add(), Err::None);
    ASSERT_NO_FATAL_FAILURE(addPeople(pf, p, 300));
  }
  {  // killed while adding records without end
    Child writer([&](Child& c) {
      Person q;
      File f(testing::personDecl(q, people));
      if (f.open() != Err::None || LOGOUT(5, {&f}) != Err::None) return 1;
      for (int i = 1000;; ++i) {
        testing::setPerson(q, i, "Extra", "Oslo");
        if (f.add() != Err::None) return 2;
        if (i == 1500) c.tell();
      }
    });
    ASSERT_EQ(writer.awaitChild(), '.');
    writer.killNow();
  }
  EXPECT_EQ(countPeople(people), 300);
  {  // killed after a cascade across two storage files did its work, before the commit
    Child cascade([&](Child& c) {
      Person q;
      testing::City k;
      File pf(testing::personDecl(q, people)), cf(testing::cityDecl(k, cities));
      FileManager pfm(pf), cfm(cf);
      RelationManager prm(pfm), crm(cfm);
      crm.AddRelation(prm, Rule::Cascade, Rule::Cascade, pf.key("PER:KeyCity"), {{"CIT:Name", "PER:City"}});
      if (crm.Open() != Err::None || LOGOUT(5, {&cf, &pf}) != Err::None) return 1;
      k.name = "Oslo";
      if (cf.get(cf.key(0)) != Err::None || crm.Delete() != Err::None) return 2;
      if (pf.records() != 0) return 3;
      c.tell();
      c.await();
      return 0;
    });
    ASSERT_EQ(cascade.awaitChild(), '.');
    cascade.killNow();
  }
  EXPECT_EQ(countPeople(people), 300);
  File cf(testing::cityDecl(city, cities));
  ASSERT_EQ(cf.open(), Err::None);
  EXPECT_EQ(cf.records(), 1);
}

// A change written to the journal ahead of its COMMIT (writeAhead, as a long pass does slice by
// slice, or writeAheadUntil after its last record, a slice's worth a call): other programs go on
// reading the file as it was, a writer killed before the COMMIT leaves it as before, and the
// change committed after its pages were written ahead is whole.
TEST(Robustness, AChangeWrittenAheadIsSeenOnlyOnceCommitted) {
  TempDir dir;
  const std::string people = dir / "PEOPLE.TPS\\!People";
  Person p;
  {
    File f(testing::personDecl(p, people));
    ASSERT_EQ(f.create(), Err::None);
    ASSERT_EQ(f.open(), Err::None);
    EXPECT_EQ(f.writeAhead(), Err::None) << "outside a transaction: nothing to write";
    bool left = true;
    EXPECT_EQ(writeAheadUntil(f, std::chrono::steady_clock::now(), left), Err::None);
    EXPECT_FALSE(left);
    ASSERT_NO_FATAL_FAILURE(addPeople(f, p, 2000));
  }
  const auto walBytes = [&] {
    std::error_code ec;
    const auto n = std::filesystem::file_size(dir / "PEOPLE.TPS-wal", ec);
    return ec ? uintmax_t(0) : n;
  };
  constexpr uintmax_t kFrame = 8192 + 24;
  // Every record's city changed (each of the key's pages), written ahead in two slices, or
  // after the last record a page a call (the time given is up at once).
  const auto changeAll = [&](File& f, Person& q, bool until, Child* c) {
    if (LOGOUT(5, {&f}) != Err::None || f.set(f.key("PER:KeyID")) != Err::None) return 1;
    if (until && keepChangesCached(f) != Err::None) return 1;
    for (int n = 1; f.next() == Err::None; ++n) {
      q.city = "Bergen";
      if (f.put() != Err::None) return 2;
      if (!until && n % 1000 == 0 && f.writeAhead() != Err::None) return 3;
    }
    for (bool left = until; left;) {
      if (writeAheadUntil(f, std::chrono::steady_clock::now(), left) != Err::None) return 3;
      if (left && c) c->tell('w');
    }
    if (c) {
      c->tell();
      c->await();
    }
    return 0;
  };
  for (bool until : {false, true}) {
    for (bool kill : {true, false}) {
      SCOPED_TRACE(std::string(until ? "writeAheadUntil" : "writeAhead") + (kill ? ", killed" : ", committed"));
      const uintmax_t walBefore = walBytes();
      Child writer([&](Child& c) {
        Person q;
        File f(testing::personDecl(q, people));
        if (f.open() != Err::None) return 1;
        if (int rc = changeAll(f, q, until, &c); rc != 0) return rc;
        return COMMIT() == Err::None ? 0 : 4;
      });
      int calls = 0;
      char word = 0;
      while ((word = writer.awaitChild()) == 'w') ++calls;
      ASSERT_EQ(word, '.');
      if (until) { EXPECT_GT(calls, 3) << "a call writes the pages for its time, not all of them"; }
      EXPECT_GT(walBytes(), walBefore + 10 * 8192) << "the pages went to the journal before the COMMIT";
      const uintmax_t walAhead = walBytes();
      {
        Person q;
        File f(testing::personDecl(q, people));
        ASSERT_EQ(f.open(), Err::None);
        q.city = "Bergen";
        EXPECT_NE(f.get(f.key("PER:KeyCity")), Err::None) << "another program reads the file as it was";
        EXPECT_EQ(f.records(), 2000);
      }
      if (kill) {
        writer.killNow();
      } else {
        writer.answer();
        ASSERT_EQ(writer.wait(), 0);
        if (until) { EXPECT_LE(walBytes(), walAhead + 8 * kFrame) << "the COMMIT had a few pages left to write"; }
      }
      Person q;
      File f(testing::personDecl(q, people));
      ASSERT_EQ(f.open(), Err::None);
      ASSERT_EQ(f.set(f.key("PER:KeyID")), Err::None);
      int bergen = 0, oslo = 0;
      while (f.next() == Err::None) (q.city == "Bergen" ? bergen : oslo) += 1;
      EXPECT_EQ(std::make_pair(bergen, oslo), kill ? std::make_pair(0, 2000) : std::make_pair(2000, 0));
      if (!kill) {  // back as it was for the next way
        ASSERT_EQ(LOGOUT(5, {&f}), Err::None);
        ASSERT_EQ(f.set(f.key("PER:KeyID")), Err::None);
        while (f.next() == Err::None) {
          q.city = "Oslo";
          ASSERT_EQ(f.put(), Err::None);
        }
        ASSERT_EQ(COMMIT(), Err::None);
      }
    }
  }
}

// A change that makes a table holds the catalogue's page among its changed pages: the writing
// ahead still goes a page a call, and the COMMIT is left only the few pages that fit the cache.
TEST(Robustness, AChangeThatMakesATableIsWrittenAheadAllTheSame) {
  TempDir dir;
  const std::string people = dir / "PEOPLE.TPS\\!People";
  Person p;
  File f(testing::personDecl(p, people));
  ASSERT_EQ(f.create(), Err::None);
  ASSERT_EQ(f.open(), Err::None);
  ASSERT_NO_FATAL_FAILURE(addPeople(f, p, 2000));
  const auto walBytes = [&] {
    std::error_code ec;
    const auto n = std::filesystem::file_size(dir / "PEOPLE.TPS-wal", ec);
    return ec ? uintmax_t(0) : n;
  };
  testing::City city;
  File cities(testing::cityDecl(city, dir / "PEOPLE.TPS\\!Cities"));
  ASSERT_EQ(LOGOUT(5, {&f}), Err::None);
  ASSERT_EQ(keepChangesCached(f), Err::None);
  ASSERT_EQ(cities.create(), Err::None);
  ASSERT_EQ(f.set(f.key("PER:KeyID")), Err::None);
  while (f.next() == Err::None) {
    p.city = "Bergen";
    ASSERT_EQ(f.put(), Err::None);
  }
  int calls = 0;
  for (bool left = true; left; ++calls)
    ASSERT_EQ(writeAheadUntil(f, std::chrono::steady_clock::now(), left), Err::None);
  EXPECT_GT(calls, 10) << "a call writes a page for its time";
  const uintmax_t walAhead = walBytes();
  ASSERT_EQ(COMMIT(), Err::None);
  constexpr uintmax_t kFrame = 8192 + 24;
  EXPECT_LE(walBytes(), walAhead + 8 * kFrame) << "the COMMIT had a few pages left to write";
  ASSERT_EQ(cities.open(), Err::None);
  EXPECT_EQ(cities.records(), 0);
  ASSERT_EQ(f.set(f.key("PER:KeyID")), Err::None);
  int bergen = 0;
  while (f.next() == Err::None) bergen += p.city == "Bergen";
  EXPECT_EQ(bergen, 2000);
}

// A change of every record written ahead a page at a time, its journal synced beside the program
// before the COMMIT: the change is whole once committed. The cache, sized to the file, keeps the
// pages a read of the whole file took; released, it reads them from the disk again.
TEST(Robustness, AChangeWrittenAheadAndSyncedIsWholeAndTheCacheGivesItsPagesBack) {
  TempDir dir;
  detail::setWriteBudget(int64_t(1) << 40);  // opened through the VFS that counts the reads
  detail::setWriteBudget(-1);
  const std::string people = dir / "PEOPLE.TPS\\!People";
  constexpr int kPeople = 20000;
  Person p;
  File f(testing::personDecl(p, people));
  ASSERT_EQ(f.create(), Err::None);
  ASSERT_EQ(f.open(), Err::None);
  ASSERT_NO_FATAL_FAILURE(addPeople(f, p, kPeople));
  ASSERT_EQ(LOGOUT(5, {&f}), Err::None);
  ASSERT_EQ(keepChangesCached(f), Err::None);
  ASSERT_EQ(f.set(f.key("PER:KeyID")), Err::None);
  while (f.next() == Err::None) {
    p.city = "Bergen";
    ASSERT_EQ(f.put(), Err::None);
  }
  for (bool left = true; left;) ASSERT_EQ(writeAheadUntil(f, std::chrono::steady_clock::now(), left), Err::None);
  for (bool left = true; left;)
    ASSERT_EQ(syncWrittenAheadUntil(f, std::chrono::steady_clock::now() + std::chrono::milliseconds(1), left), Err::None);
  releaseCache(f);  // inside the change: nothing
  ASSERT_EQ(COMMIT(), Err::None);

  const auto readThrough = [&] {
    const int64_t before = detail::readsThroughFaultVfs();
    EXPECT_EQ(f.set(), Err::None);
    int changed = 0;
    while (f.next() == Err::None) changed += p.city == "Bergen";
    EXPECT_EQ(changed, kPeople);
    return detail::readsThroughFaultVfs() - before;
  };
  (void)readThrough();
  EXPECT_LE(readThrough(), 2) << "the file's pages stay in the cache";
  releaseCache(f);
  EXPECT_GT(readThrough(), 40) << "the released cache reads the pages from the disk again";
}

// A list sized after each change (a task run, a record added) does not count the whole file
// again: the count is kept and followed through this program's adds and deletes, and counted
// again after a change undone or another program's commit.
TEST(Robustness, AListSizedAfterAChangeFollowsItWithoutCountingTheFileAgain) {
  TempDir dir;
  detail::setWriteBudget(int64_t(1) << 40);  // opened through the VFS that counts the reads
  detail::setWriteBudget(-1);
  constexpr int kPeople = 50000;
  const std::string name = dir / "PEOPLE.TPS\\!People";
  // Forked before this process opens the file: the writer has storages of its own.
  Child writer([&](Child& c) {
    c.await();
    Person q;
    File g(testing::personDecl(q, name));
    if (g.open() != Err::None) return 1;
    testing::setPerson(q, kPeople + 3, "Elsewhere", "Rome");
    if (g.add() != Err::None) return 2;
    c.tell();
    return 0;
  });
  Person p;
  File f(testing::personDecl(p, name));
  ASSERT_EQ(f.create(), Err::None);
  ASSERT_EQ(f.open(), Err::None);
  ASSERT_NO_FATAL_FAILURE(addPeople(f, p, kPeople));
  const auto sized = [&](int64_t expected) {
    releaseCache(f);
    const int64_t before = detail::readsThroughFaultVfs();
    EXPECT_EQ(f.estimatedRecords(), expected);
    return detail::readsThroughFaultVfs() - before;
  };
  EXPECT_GT(sized(kPeople), 20) << "the first count reads the table's smallest key";
  testing::setPerson(p, kPeople + 1, "Added", "Oslo");
  ASSERT_EQ(f.add(), Err::None);
  p.id = 7;
  ASSERT_EQ(f.get(f.key("PER:KeyID")), Err::None);
  ASSERT_EQ(f.deleteRecord(), Err::None);
  testing::setPerson(p, kPeople + 2, "Added too", "Oslo");
  ASSERT_EQ(f.add(), Err::None);
  EXPECT_LE(sized(kPeople + 1), 2) << "counted again after two adds and a delete";

  ASSERT_EQ(LOGOUT(5, {&f}), Err::None);
  testing::setPerson(p, kPeople + 4, "Undone", "Oslo");
  ASSERT_EQ(f.add(), Err::None);
  EXPECT_EQ(f.estimatedRecords(), kPeople + 2);
  ASSERT_EQ(ROLLBACK(), Err::None);
  EXPECT_EQ(f.estimatedRecords(), kPeople + 1) << "an add undone is no record";

  writer.answer();
  ASSERT_EQ(writer.awaitChild(), '.');
  EXPECT_EQ(writer.wait(), 0);
  EXPECT_EQ(f.estimatedRecords(), kPeople + 2) << "another program's record is counted";
  EXPECT_EQ(f.records(), kPeople + 2);
}

// The caches looked at now and then (the tick): one that read nothing since the last look gives
// its pages back; one that read a file through meanwhile (some 5 MB, as a list at work reads)
// keeps them, as does one inside a change.
TEST(Robustness, AQuietCacheGivesItsPagesBackAndOneAtWorkKeepsThem) {
  TempDir dir;
  detail::setWriteBudget(int64_t(1) << 40);  // opened through the VFS that counts the reads
  detail::setWriteBudget(-1);
  constexpr int kPeople = 400000;
  Person p;
  File f(testing::personDecl(p, dir / "PEOPLE.TPS\\!People"));
  ASSERT_NO_FATAL_FAILURE(makePeople(f, p, kPeople));
  const auto readThrough = [&] {
    const int64_t before = detail::readsThroughFaultVfs();
    EXPECT_EQ(f.set(), Err::None);
    int read = 0;
    while (f.next() == Err::None) ++read;
    EXPECT_EQ(read, kPeople);
    return detail::readsThroughFaultVfs() - before;
  };
  // A cache that kept its pages reads a few again at most: the WAL's header and the pages of a
  // check-point that ran beside the test meanwhile (it does on a loaded machine); one given back
  // reads the whole file again.
  constexpr int64_t kKept = 8;
  (void)readThrough();
  EXPECT_EQ(releaseQuietCaches(), 0) << "the cache took the file since the last look";
  EXPECT_LE(readThrough(), kKept) << "the pages read stay while the file is at work";
  p.id = kPeople / 2;  // a record looked up, as the tick looks at a task: a few pages
  ASSERT_EQ(f.get(f.key("PER:KeyID")), Err::None);
  EXPECT_EQ(releaseQuietCaches(), 1) << "a few pages read since the last look";
  EXPECT_GT(readThrough(), 40) << "the released cache reads the pages from the disk again";
  EXPECT_EQ(releaseQuietCaches(), 0) << "read again since the last look";
  EXPECT_LE(readThrough(), kKept);
  EXPECT_EQ(releaseQuietCaches(), 1) << "nothing read since the last look";
  (void)readThrough();
  (void)releaseQuietCaches();

  ASSERT_EQ(LOGOUT(5, {&f}), Err::None);
  EXPECT_EQ(releaseQuietCaches(), 0);
  EXPECT_EQ(releaseQuietCaches(), 0) << "inside a change: kept";
  ASSERT_EQ(COMMIT(), Err::None);
  EXPECT_LE(readThrough(), kKept);
}

// Tasks falling due one after another read a few pages between two looks, never the ten
// megabytes of a list or a pass: the cache they grow is given back at the looks all the same, and
// stays within a few megabytes however long they go on, also when the pages read between two
// looks come to over a megabyte (a million tasks, one falling due each second).
TEST(Robustness, ACacheGrowingAFewPagesAtATimeIsGivenBack) {
  TempDir dir;
  constexpr int kPeople = 400000;  // a file larger than the pages a look may count as quiet
  Person p;
  File f(testing::personDecl(p, dir / "PEOPLE.TPS\\!People"));
  ASSERT_NO_FATAL_FAILURE(makePeople(f, p, kPeople));
  sqlite3* db = detail::storageOf(f)->db();
  const auto cached = [db] {
    int used = 0, highest = 0;
    EXPECT_EQ(sqlite3_db_status(db, SQLITE_DBSTATUS_CACHE_USED, &used, &highest, 0), SQLITE_OK);
    return int64_t(used);
  };
  releaseCache(f);
  (void)releaseQuietCaches();
  std::mt19937 random(7);
  int64_t most = 0;
  int released = 0;
  for (int look = 0; look < 16; ++look) {
    for (int i = 0; i < 150; ++i) {  // records here and there: up to some 2.5 MB of pages
      p.id = static_cast<int32_t>(1 + random() % kPeople);
      ASSERT_EQ(f.get(f.key("PER:KeyID")), Err::None);
    }
    most = std::max(most, cached());
    released += releaseQuietCaches();
  }
  EXPECT_GE(released, 5);
  EXPECT_LT(most, int64_t(4) << 20) << "the cache grew on between the looks";
}

// The statements a pass or a sort prepared once are let go after a minute of looks without use;
// those used between the looks stay, and none goes while a statement is held.
TEST(Robustness, StatementsLeftUnusedAreLetGo) {
  TempDir dir;
  Person p;
  File f(testing::personDecl(p, dir / "PEOPLE.TPS\\!People"));
  ASSERT_NO_FATAL_FAILURE(makePeople(f, p, 100));
  std::shared_ptr<detail::Storage> storage = detail::storageOf(f);
  const auto statementBytes = [db = storage->db()] {
    int used = 0, highest = 0;
    EXPECT_EQ(sqlite3_db_status(db, SQLITE_DBSTATUS_STMT_USED, &used, &highest, 0), SQLITE_OK);
    return used;
  };
  const std::string ticks = "SELECT count(*) FROM sqlite_master WHERE name = ?1";
  const auto look = [&](int times) {
    for (int i = 0; i < times; ++i) {
      (void)storage->prepare(ticks);  // the tick's own, used between every two looks
      (void)releaseQuietCaches();
    }
  };
  const int before = statementBytes();
  sqlite3_stmt* tick = storage->prepare(ticks).get();
  for (int i = 0; i < 200; ++i)
    ASSERT_TRUE(storage->prepare("SELECT " + std::to_string(i) + " + count(*) FROM sqlite_master WHERE type = ?1"));
  const int prepared = statementBytes();
  ASSERT_GT(prepared - before, 100000);
  {
    detail::Stmt held = storage->prepare("SELECT 1");
    look(70);
    EXPECT_GE(statementBytes(), prepared) << "nothing let go while one is held";
    ASSERT_EQ(sqlite3_step(held.get()), SQLITE_ROW) << "the held statement is whole";
  }
  look(70);
  EXPECT_LT(statementBytes() - before, (prepared - before) / 10);
  EXPECT_EQ(storage->prepare(ticks).get(), tick) << "the statement used between the looks is kept";
  detail::Stmt again = storage->prepare("SELECT 7 + count(*) FROM sqlite_master WHERE type = ?1");
  ASSERT_TRUE(again);
  sqlite3_bind_text(again.get(), 1, "table", -1, SQLITE_STATIC);
  ASSERT_EQ(sqlite3_step(again.get()), SQLITE_ROW) << "one let go is prepared anew";
  EXPECT_GE(sqlite3_column_int(again.get(), 0), 7);
}

// A change written ahead onto a full disk: the writing fails, the COMMIT after it fails, and the
// file keeps what it held.
TEST(Robustness, AChangeWrittenAheadOntoAFullDiskStoresNothing) {
  TempDir dir;
  const std::string people = dir / "RO97.ZEZ\\!People";
  Person p;
  {
    File f(testing::personDecl(p, people));
    ASSERT_EQ(f.create(), Err::None);
    ASSERT_EQ(f.open(), Err::None);
    ASSERT_NO_FATAL_FAILURE(addPeople(f, p, 2000));
  }
  for (bool until : {false, true}) {
    SCOPED_TRACE(until ? "writeAheadUntil" : "writeAhead");
    detail::setWriteBudget(16 * 1024);
    {
      File f(testing::personDecl(p, people));
      ASSERT_EQ(f.open(), Err::None);
      ASSERT_EQ(LOGOUT(5, {&f}), Err::None);
      ASSERT_EQ(f.set(f.key("PER:KeyID")), Err::None);
      if (until) { ASSERT_EQ(keepChangesCached(f), Err::None); }
      while (f.next() == Err::None) {
        p.city = "Bergen";
        ASSERT_EQ(f.put(), Err::None);
      }
      bool left = false;
      EXPECT_EQ(until ? writeAheadUntil(f, std::chrono::steady_clock::now() + std::chrono::hours(1), left)
                      : f.writeAhead(),
                Err::FileSystem)
          << rt::FILEERROR();
      Err err = COMMIT();
      if (err == Err::None) ADD_FAILURE() << "the COMMIT after a failed writing succeeded";
      if (isLoggedOut()) (void)ROLLBACK();
    }
    detail::setWriteBudget(-1);
    File f(testing::personDecl(p, people));
    ASSERT_EQ(f.open(), Err::None);
    ASSERT_EQ(f.set(f.key("PER:KeyID")), Err::None);
    int oslo = 0;
    while (f.next() == Err::None) oslo += p.city == "Oslo";
    EXPECT_EQ(oslo, 2000);
  }
}

TEST(Robustness, TwoProgramsNumberAndWriteOneFileAtOnce) {
  TempDir dir;
  Person p;
  std::string name = dir / "RO97.ZEZ\\!People";
  ASSERT_EQ(File(testing::personDecl(p, name)).create(), Err::None);
  constexpr int kEach = 150;
  auto body = [&](const char* who) {
    return [&, who](Child& c) {
      Person q;
      File f(testing::personDecl(q, name));
      FileManager fm(f);
      if (fm.Open() != Err::None) return 1;
      c.tell();
      c.await();  // both start together
      for (int i = 0; i < kEach; ++i) {
        if (fm.PrimeRecord() != Err::None) return 2;
        q.name = who;
        q.date = i;
        if (fm.Insert() != Err::None) return 3;
        if (i % 10 == 0 && f.records() < i) return 4;  // reading between the writes
      }
      return 0;
    };
  };
  Child a(body("A")), b(body("B"));
  ASSERT_EQ(a.awaitChild(), '.');
  ASSERT_EQ(b.awaitChild(), '.');
  a.answer();
  b.answer();
  EXPECT_EQ(a.wait(), 0);
  EXPECT_EQ(b.wait(), 0);
  File f(testing::personDecl(p, name));
  ASSERT_EQ(f.open(), Err::None);
  std::set<int> ids;
  std::map<std::string, int> perWriter;
  ASSERT_EQ(f.set(f.key("PER:KeyID")), Err::None);
  while (f.next() == Err::None) {
    ids.insert(p.id);
    ++perWriter[p.name.str()];
  }
  EXPECT_EQ(ids.size(), 2u * kEach);
  EXPECT_EQ(*ids.begin(), 1);
  EXPECT_EQ(*ids.rbegin(), 2 * kEach) << "numbers without gaps or doubles";
  EXPECT_EQ(perWriter["A"], kEach);
  EXPECT_EQ(perWriter["B"], kEach);
}

TEST(Robustness, AHeldRecordIsRefusedToAnotherProgramUntilReleased) {
  TempDir dir;
  Person p;
  std::string name = dir / "RO97.ZEZ\\!People";
  {
    File f(testing::personDecl(p, name));
    ASSERT_EQ(f.create(), Err::None);
    ASSERT_EQ(f.open(), Err::None);
    testing::setPerson(p, 1, "Ann", "Oslo");
    ASSERT_EQ(f.add(), Err::None);
  }
  Child other([&](Child& c) {
    Person q;
    File f(testing::personDecl(q, name));
    if (f.open() != Err::None) return 1;
    q.id = 1;
    if (f.hold() != Err::None || f.get(f.key(0)) != Err::None) return 2;
    c.tell();
    c.await();
    f.release();
    c.tell();
    c.await();
    return 0;
  });
  ASSERT_EQ(other.awaitChild(), '.');
  File f(testing::personDecl(p, name));
  ASSERT_EQ(f.open(), Err::None);
  p.id = 1;
  ASSERT_EQ(f.hold(), Err::None);
  EXPECT_EQ(f.get(f.key(0)), Err::IsHeld);
  EXPECT_EQ(rt::ERRORCODE(), 43);
  EXPECT_EQ(f.get(f.key(0)), Err::None) << "reading without a hold is allowed";
  EXPECT_EQ(f.send("HELD"), "ON");
  other.answer();
  ASSERT_EQ(other.awaitChild(), '.');
  ASSERT_EQ(f.hold(), Err::None);
  EXPECT_EQ(f.get(f.key(0)), Err::None);
  other.answer();
  EXPECT_EQ(other.wait(), 0);
  // A hold left by a program that died is no hold.
  f.release();
  Child dies([&](Child& c) {
    Person q;
    File g(testing::personDecl(q, name));
    q.id = 1;
    if (g.open() != Err::None || g.hold() != Err::None || g.get(g.key(0)) != Err::None) return 1;
    c.tell();
    c.await();
    return 0;
  });
  ASSERT_EQ(dies.awaitChild(), '.');
  ASSERT_EQ(f.hold(), Err::None);
  EXPECT_EQ(f.get(f.key(0)), Err::IsHeld);
  f.send("RECOVER=1");  // recovery drops the hold of a live program as well
  ASSERT_EQ(f.get(f.key(0)), Err::None);
  EXPECT_EQ(f.send("HELD"), "OFF");
  f.send("RECOVER=0");
  dies.killNow();
  ASSERT_EQ(f.hold(), Err::None);
  EXPECT_EQ(f.get(f.key(0)), Err::None);
  EXPECT_EQ(f.send("HELD"), "ON");
}

}  // namespace
}  // namespace ov::db

namespace ov::db {
namespace {

// The rows a transaction wrote, kept as runs: whatever order they come in, the set read back is
// the set written, and rows added one after another take a single run.
TEST(RowRuns, HoldEveryRowWrittenInRuns) {
  const std::vector<std::vector<int64_t>> kOrders = {
      {1, 2, 3, 4, 5},
      {5, 4, 3, 2, 1},
      {1, 3, 5, 2, 4},
      {10, 12, 11, 11, 10, 20, 19, 21, 1},
      {INT64_MAX, INT64_MAX - 1, 1},
  };
  for (const auto& order : kOrders) {
    detail::RowRuns runs;
    for (int64_t id : order) runs.insert(id);
    std::set<int64_t> want(order.begin(), order.end()), got;
    runs.forEach([&](int64_t id) { EXPECT_TRUE(got.insert(id).second) << id; });
    EXPECT_EQ(got, want);
  }
  detail::RowRuns bulk;
  for (int64_t id = 1; id <= 100000; ++id) bulk.insert(id);
  EXPECT_EQ(bulk.runs(), 1u);
}

}  // namespace
}  // namespace ov::db

namespace ov::db {
namespace {

// A program killed while a new record was reserved (a form open on a new record, with steps
// already written under its number) leaves neither half: the next open of the file through its
// relations removes the blank record and its steps. Records finished by a program that ended,
// and a reservation of a program still running, stay.
TEST(Robustness, ANewRecordLeftReservedByAKilledProgramGoesWithItsChildren) {
  TempDir dir;
  std::string people = dir / "RO97.ZEZ\\!People", steps = dir / "RO97.ZEZ\\!Steps";
  {
    Person p;
    testing::Step s;
    ASSERT_EQ(File(testing::personDecl(p, people)).create(), Err::None);
    ASSERT_EQ(File(testing::stepDecl(s, steps)).create(), Err::None);
  }
  // Each program opens the people with their steps, as a task and its script items.
  auto program = [&](const std::function<int(FileManager&, testing::Step&, FileManager&)>& body) {
    Person q;
    testing::Step s;
    File pf(testing::personDecl(q, people)), sf(testing::stepDecl(s, steps));
    FileManager pfm(pf), sfm(sf);
    RelationManager prm(pfm), srm(sfm);
    prm.AddRelation(srm, Rule::Cascade, Rule::Cascade, sf.key("STP:KeyID"), {{"PER:ID", "STP:Task"}});
    if (prm.Open() != Err::None) return 1;
    return body(pfm, s, sfm);
  };
  auto reserveWithSteps = [&](const char* name, int stepCount, Child& c) {
    return program([&](FileManager& pfm, testing::Step& s, FileManager& sfm) {
      if (pfm.PrimeRecord() != Err::None) return 2;
      const int32_t id = static_cast<Person*>(pfm.file().buffer())->id;
      for (int i = 0; i < stepCount; ++i) {
        s.task = id;
        s.seq = i + 1;
        s.action = name;
        if (sfm.file().add() != Err::None) return 3;
      }
      c.tell();
      c.await();
      return 0;
    });
  };
  // Finished and ended normally: number 1 with two steps.
  Child finished([&](Child&) {
    return program([&](FileManager& pfm, testing::Step& s, FileManager& sfm) {
      if (pfm.PrimeRecord() != Err::None) return 2;
      Person& q = *static_cast<Person*>(pfm.file().buffer());
      q.name = "Ann";
      for (int i = 1; i <= 2; ++i) {
        s.task = q.id;
        s.seq = i;
        s.action = "kept";
        if (sfm.file().add() != Err::None) return 3;
      }
      return pfm.Insert() == Err::None ? 0 : 4;
    });
  });
  ASSERT_EQ(finished.wait(), 0);
  Child killed([&](Child& c) { return reserveWithSteps("half", 3, c); });  // number 2
  ASSERT_EQ(killed.awaitChild(), '.');
  killed.killNow();
  // The next program's open removes number 2 with its steps; its own new record takes number 2
  // again and finds none of them.
  Child running([&](Child& c) { return reserveWithSteps("running", 1, c); });
  ASSERT_EQ(running.awaitChild(), '.');

  auto ids = [](File& f) {
    std::vector<int> out;
    Person& p = *static_cast<Person*>(f.buffer());
    if (f.set(f.key("PER:KeyID")) != Err::None) return out;
    while (f.next() == Err::None) out.push_back(p.id);
    return out;
  };
  auto actions = [](File& f) {
    std::multiset<std::string> out;
    testing::Step& s = *static_cast<testing::Step*>(f.buffer());
    if (f.set() != Err::None) return out;
    while (f.next() == Err::None) out.insert(s.action.str());
    return out;
  };
  program([&](FileManager& pfm, testing::Step&, FileManager& sfm) {
    EXPECT_EQ(ids(pfm.file()), (std::vector<int>{1, 2})) << "a running program's reservation stays";
    EXPECT_EQ(actions(sfm.file()), (std::multiset<std::string>{"kept", "kept", "running"}));
    return 0;
  });
  running.killNow();
  program([&](FileManager& pfm, testing::Step&, FileManager& sfm) {
    EXPECT_EQ(ids(pfm.file()), (std::vector<int>{1}));
    EXPECT_EQ(actions(sfm.file()), (std::multiset<std::string>{"kept", "kept"}));
    EXPECT_EQ(pfm.PrimeRecord(), Err::None);
    EXPECT_EQ(static_cast<Person*>(pfm.file().buffer())->id, 2);
    EXPECT_EQ(pfm.CancelAutoInc(), Err::None);
    return 0;
  });
  Person p;
  File pf(testing::personDecl(p, people));
  ASSERT_EQ(pf.open(), Err::None);
  EXPECT_EQ(pf.records(), 1) << "the given-up record is gone as well";
}

// A data file and its WAL hold the user's texts (reminders, task descriptions): the user's alone,
// whatever the umask. A program that holds the owner key writes no core file.
TEST(Robustness, DataFilesAreTheUsersAloneAndAKeyHolderWritesNoCore) {
  TempDir dir;
  const std::string name = dir / "MSGLINK\\!People", file = dir / "MSGLINK";
  Child program([&](Child&) {
    ::umask(022);
    Person p;
    File f(testing::personDecl(p, name));
    if (f.create() != Err::None || f.open() != Err::None) return 1;
    testing::setPerson(p, 1, "Ann", "Rome");
    if (f.add() != Err::None) return 2;
    for (const std::string& path : {file, file + "-wal"}) {
      struct stat st {};
      if (::stat(path.c_str(), &st) != 0 || (st.st_mode & 0777) != 0600) return 3;
    }
    struct rlimit core {};
    return ::getrlimit(RLIMIT_CORE, &core) == 0 && core.rlim_cur == 0 ? 0 : 4;
  });
  EXPECT_EQ(program.wait(), 0) << "1: not made, 2: not written, 3: readable by others, 4: a core would be written";
}

// The start-up check of a damaged file kept with a rollback journal (the mode on a network
// folder): an open would switch it to WAL, writing to it before anyone chose to repair it.
TEST(Robustness, TheCheckOfADamagedRollbackJournalFileLeavesItsBytesAlone) {
  TempDir dir;
  std::string name = dir / "RO97.ZEZ\\!People", file = dir / "RO97.ZEZ";
  struct Restore {
    ~Restore() { detail::setRollbackJournal(false); }
  } restore;
  detail::setRollbackJournal(true);
  {
    Person p;
    File f(testing::personDecl(p, name));
    ASSERT_EQ(f.create(), Err::None);
    ASSERT_EQ(f.open(), Err::None);
    ASSERT_EQ(LOGOUT(1, {&f}), Err::None);
    for (int id = 1; id <= 3000; ++id) {
      testing::setPerson(p, id, ("Person " + std::to_string(id)).c_str(), "Rome");
      ASSERT_EQ(f.add(), Err::None);
    }
    ASSERT_EQ(COMMIT(), Err::None);
  }
  detail::setRollbackJournal(false);
  auto bytes = [&] {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  ASSERT_FALSE(std::filesystem::exists(file + "-wal")) << "not kept with a rollback journal";
  {
    std::fstream io(file, std::ios::in | std::ios::out | std::ios::binary);
    io.seekg(0, std::ios::end);
    const long pages = static_cast<long>(io.tellg()) / 8192;
    for (long page = pages - 3; page < pages - 1; ++page) {
      io.seekp(page * 8192 + 3000);
      io << std::string(200, '\x5A');
    }
  }
  const std::string before = bytes();
  std::string why;
  bool repairable = false;
  EXPECT_EQ(checkStorageFile(file, "secret-01", why, repairable), Err::FileSystem);
  EXPECT_NE(why.find("damaged"), std::string::npos) << why;
  EXPECT_TRUE(repairable);
  EXPECT_TRUE(bytes() == before) << "the check wrote to the file";
  EXPECT_FALSE(std::filesystem::exists(file + "-wal"));
}

// A program in another PID namespace (a container sharing the data folder) has a new record
// reserved with steps under it. Its process id means nothing here: another program's open
// leaves both alone. The holder is the second process of its namespace, with its own /proc, so
// its id here is some other process's or none.
TEST(Robustness, ANewRecordReservedInAnotherPidNamespaceSurvivesAnotherProgramsOpen) {
  TempDir dir;
  std::string people = dir / "RO97.ZEZ\\!People", steps = dir / "RO97.ZEZ\\!Steps";
  {
    Person p;
    testing::Step s;
    ASSERT_EQ(File(testing::personDecl(p, people)).create(), Err::None);
    ASSERT_EQ(File(testing::stepDecl(s, steps)).create(), Err::None);
  }
  auto openWithSteps = [&](const std::function<int(FileManager&, testing::Step&, FileManager&)>& body) {
    Person q;
    testing::Step s;
    File pf(testing::personDecl(q, people)), sf(testing::stepDecl(s, steps));
    FileManager pfm(pf), sfm(sf);
    RelationManager prm(pfm), srm(sfm);
    prm.AddRelation(srm, Rule::Cascade, Rule::Cascade, sf.key("STP:KeyID"), {{"PER:ID", "STP:Task"}});
    if (prm.Open() != Err::None) return 1;
    return body(pfm, s, sfm);
  };
  auto waitFor = [](pid_t pid) {
    int status = 0;
    return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) ? WEXITSTATUS(status) : 9;
  };
  Child holder([&](Child& c) {
    if (::unshare(CLONE_NEWPID | CLONE_NEWNS) != 0) {
      c.tell('s');
      return 0;
    }
    const pid_t init = ::fork();  // process 1 of the new namespace
    if (init == 0) {
      // Its own /proc, as a container has: the holder's start time is read from there.
      if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
          ::mount("proc", "/proc", "proc", MS_NOSUID | MS_NOEXEC | MS_NODEV, nullptr) != 0)
        ::_exit(8);
      const pid_t second = ::fork();
      if (second == 0)
        ::_exit(openWithSteps([&](FileManager& pfm, testing::Step& s, FileManager& sfm) {
          if (pfm.PrimeRecord() != Err::None) return 2;
          s.task = static_cast<Person*>(pfm.file().buffer())->id;
          s.seq = 1;
          s.action = "in a container";
          if (sfm.file().add() != Err::None) return 3;
          c.tell(::getpid() == 2 ? '.' : 'p');
          c.await();
          return 0;
        }));
      ::_exit(waitFor(second));
    }
    return waitFor(init);
  });
  const char said = holder.awaitChild();
  if (said == 's') GTEST_SKIP() << "no new PID namespace here (needs root)";
  ASSERT_EQ(said, '.');
  openWithSteps([&](FileManager& pfm, testing::Step& s, FileManager& sfm) {
    EXPECT_TRUE(pfm.AbandonedReservations().empty());
    EXPECT_EQ(pfm.file().records(), 1) << "the reserved record was taken away";
    sfm.file().set();
    EXPECT_TRUE(sfm.file().next() == Err::None && s.action.str() == "in a container") << "its step was taken away";
    return 0;
  });
  holder.answer();
  EXPECT_EQ(holder.wait(), 0);
}

}  // namespace
}  // namespace ov::db
