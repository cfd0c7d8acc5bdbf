// What other code of the process and other programs can do to open data files: a stray open and
// close of a data file must not drop our locks, a program closing its last connection must not
// delete a WAL that another still uses, and a change over two storage files killed between its
// commits is completed at the next open; a file put in the place of an open one (or deleted) takes
// no more writes and is left whole for the programs that open it next. A large commit's WAL is
// copied into the file beside the program without another program missing a row or a last close
// leaving a WAL behind.
#include <gtest/gtest.h>

#define SQLITE_HAS_CODEC
#include <sqlcipher/sqlite3.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "platform/files/changes.h"
#include "platform/files/detail/storage.h"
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

// Whether a process other than the caller holds any record lock on `path` (asked from a child,
// as another program would see it; a process never sees its own locks).
bool lockedForOthers(const std::string& path) {
  Child probe([&](Child&) {
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return 2;
    struct flock lock{};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;  // the whole file
    if (::fcntl(fd, F_GETLK, &lock) != 0) return 2;
    return lock.l_type == F_UNLCK ? 0 : 1;
  });
  return probe.wait() == 1;
}

// What a file dialog or a type probe does to a file it lists.
void peekInside(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  char head[64];
  (void)!::read(fd, head, sizeof head);
  ::close(fd);
}

int64_t countPeople(const std::string& name) {
  Person p;
  File f(testing::personDecl(p, name));
  if (f.open() != Err::None) return -1;
  return f.records();
}

TEST(Sharing, AStrayCloseOfADataFileKeepsOurLocksAndAnotherProgramLeavesTheWal) {
  TempDir dir;
  Person p;
  std::string name = dir / "RO97.ZEZ\\!People", file = dir / "RO97.ZEZ";
  {
    File f(testing::personDecl(p, name));
    ASSERT_EQ(f.create(), Err::None);
    ASSERT_EQ(f.open(), Err::None);
    testing::setPerson(p, 1, "Ann", "Oslo");
    ASSERT_EQ(f.add(), Err::None);
  }
  // Forked before this process opens the file: the writer has storages of its own.
  Child writer([&](Child& c) {
    c.await();
    Person q;
    {
      File f(testing::personDecl(q, name));
      if (f.open() != Err::None) return 1;
      testing::setPerson(q, 2, "Bob", "Rome");
      if (f.add() != Err::None) return 2;
    }  // its last connection closes here
    c.tell();
    return 0;
  });
  File f(testing::personDecl(p, name));
  ASSERT_EQ(f.open(), Err::None);
  ASSERT_EQ(f.records(), 1);
  ASSERT_TRUE(lockedForOthers(file));
  for (const char* suffix : {"", "-wal", "-shm"}) peekInside(file + suffix);
  EXPECT_TRUE(lockedForOthers(file)) << "a stray close dropped the lock on the data file";
  EXPECT_TRUE(lockedForOthers(file + "-shm")) << "a stray close dropped the lock on the shared index";

  writer.answer();
  ASSERT_EQ(writer.awaitChild(), '.');
  EXPECT_EQ(writer.wait(), 0);
  EXPECT_TRUE(std::filesystem::exists(file + "-wal"));
  EXPECT_TRUE(std::filesystem::exists(file + "-shm"));
  EXPECT_EQ(f.records(), 2) << "the other program's record is seen";
  testing::setPerson(p, 3, "Cid", "Oslo");
  ASSERT_EQ(f.add(), Err::None);
  Child reader([&](Child&) { return static_cast<int>(countPeople(name)); });
  EXPECT_EQ(reader.wait(), 3) << "our record reaches the file, not a private copy";
}

// A list follows its file's change stamp: it moves with each write of this program at once, and
// with another program's commits (a write on its own and a transaction) of that table only.
TEST(Sharing, AChangeStampFollowsOurWritesAndOtherProgramsCommitsTableByTable) {
  TempDir dir;
  Person p, o;
  const std::string people = dir / "RO97.ZEZ\\!People", others = dir / "RO97.ZEZ\\!Others";
  for (const std::string& name : {people, others}) {
    File f(testing::personDecl(p, name));
    ASSERT_EQ(f.create(), Err::None);
  }
  Child writer([&](Child& c) {
    Person q, r;
    File f(testing::personDecl(q, people)), g(testing::personDecl(r, others));
    if (f.open() != Err::None || g.open() != Err::None) return 1;
    c.await();
    testing::setPerson(q, 1, "Ann", "Oslo");
    if (f.add() != Err::None) return 2;  // committed on its own
    c.tell();
    c.await();
    if (LOGOUT(1, {&g}) != Err::None) return 3;
    testing::setPerson(r, 2, "Bob", "Rome");
    if (g.add() != Err::None || COMMIT() != Err::None) return 4;
    c.tell();
    return 0;
  });
  File f(testing::personDecl(p, people)), g(testing::personDecl(o, others));
  EXPECT_EQ(changeStamp(f), 0u) << "a closed file";
  ASSERT_EQ(f.open(), Err::None);
  ASSERT_EQ(g.open(), Err::None);
  const uint64_t f0 = changeStamp(f), g0 = changeStamp(g);
  EXPECT_EQ(f.records(), 0);
  EXPECT_EQ(changeStamp(f), f0) << "reading changes nothing";

  writer.answer();
  ASSERT_EQ(writer.awaitChild(), '.');
  const uint64_t f1 = changeStamp(f);
  EXPECT_NE(f1, f0) << "another program's write";
  EXPECT_EQ(changeStamp(g), g0) << "the other table is unchanged";
  writer.answer();
  ASSERT_EQ(writer.awaitChild(), '.');
  EXPECT_EQ(writer.wait(), 0);
  const uint64_t g1 = changeStamp(g);
  EXPECT_NE(g1, g0) << "another program's transaction";
  EXPECT_EQ(changeStamp(f), f1);

  // Ours: at once, before the commit too.
  ASSERT_EQ(LOGOUT(1, {&f}), Err::None);
  testing::setPerson(p, 3, "Cid", "Oslo");
  ASSERT_EQ(f.add(), Err::None);
  const uint64_t f2 = changeStamp(f);
  EXPECT_NE(f2, f1);
  ASSERT_EQ(COMMIT(), Err::None);
  EXPECT_EQ(changeStamp(g), g1);
}

// A commit that fills the WAL past a thousand pages (as SQLite would copy them itself) has them
// copied beside the program: the thread that committed (a window's) does not copy them.
std::atomic<int> g_besideCopies{0};
std::thread::id g_committer;
void countBesideCopy(const std::string&) {
  if (std::this_thread::get_id() != g_committer) ++g_besideCopies;
}

TEST(Sharing, AThousandPagesOfWalAreCopiedBesideTheThreadThatCommitted) {
  TempDir dir;
  Person p;
  const std::string file = dir / "RO97.ZEZ";
  File f(testing::personDecl(p, file + "\\!People"));
  ASSERT_EQ(f.create(), Err::None);
  ASSERT_EQ(f.open(), Err::None);
  g_committer = std::this_thread::get_id();
  g_besideCopies = 0;
  detail::setBesideCheckpointSeam(countBesideCopy);
  struct Restore {
    ~Restore() { detail::setBesideCheckpointSeam(nullptr); }
  } restore;
  constexpr int kPeople = 80000;  // some 1,200 pages of records and keys
  ASSERT_EQ(LOGOUT(1, {&f}), Err::None);
  for (int i = 1; i <= kPeople; ++i) {
    testing::setPerson(p, i, ("Person " + std::to_string(i)).c_str(), i % 2 ? "Oslo" : "Rome");
    ASSERT_EQ(f.add(), Err::None);
  }
  ASSERT_EQ(COMMIT(), Err::None);
  std::shared_ptr<detail::Storage> storage = detail::Storage::find(file);
  ASSERT_TRUE(storage);
  storage->waitForCheckpoint();
  EXPECT_EQ(g_besideCopies.load(), 1);
  EXPECT_EQ(f.records(), kPeople);
}

TEST(Sharing, ALargeCommitReachesTheFileBesideTheProgram) {
  TempDir dir;
  Person p;
  std::string name = dir / "RO97.ZEZ\\!People", file = dir / "RO97.ZEZ";
  detail::setBesideCheckpointPages(64);
  constexpr int kPeople = 6000;  // some 90 pages of records and keys
  {
    File f(testing::personDecl(p, name));
    ASSERT_EQ(f.create(), Err::None);
    ASSERT_EQ(f.open(), Err::None);
    // Forked now: a process forked while the copy runs would inherit its locks held.
    Child reader([&](Child& c) {
      c.await();
      return static_cast<int>(countPeople(name) / 100);
    });
    ASSERT_EQ(LOGOUT(1, {&f}), Err::None);
    for (int i = 1; i <= kPeople; ++i) {
      testing::setPerson(p, i, ("Person " + std::to_string(i)).c_str(), i % 2 ? "Oslo" : "Rome");
      ASSERT_EQ(f.add(), Err::None);
    }
    ASSERT_EQ(COMMIT(), Err::None);
    reader.answer();
    EXPECT_EQ(reader.wait(), kPeople / 100) << "another program sees the commit at once";
    // Committed while the copy may still run: it is copied as well, or stays in the WAL.
    testing::setPerson(p, kPeople + 1, "Last", "Oslo");
    ASSERT_EQ(f.add(), Err::None);

    std::shared_ptr<detail::Storage> storage = detail::Storage::find(file);
    ASSERT_TRUE(storage);
    storage->waitForCheckpoint();
    // The file without its WAL holds the large commit: the copy was made.
    const std::string copy = dir / "COPY.ZEZ";
    std::filesystem::copy_file(file, copy);
    std::string why;
    bool repairable = false;
    EXPECT_EQ(checkStorageFile(copy, "secret-01", why, repairable), Err::None) << why;
    Person q;
    File c(testing::personDecl(q, dir / "COPY.ZEZ\\!People"));
    ASSERT_EQ(c.open(), Err::None);
    EXPECT_GE(c.records(), kPeople);
    ASSERT_EQ(c.set(c.key("PER:KeyName")), Err::None);
    int read = 0;
    while (c.next() == Err::None) ++read;
    EXPECT_EQ(read, c.records()) << "the copied keys hold every record";
    EXPECT_EQ(f.records(), kPeople + 1);
    // The next commit starts the WAL again at its beginning and leaves the file its length:
    // cutting a large WAL down takes long enough to hold up the window that commits.
    const auto walLength = std::filesystem::file_size(file + "-wal");
    testing::setPerson(p, kPeople + 2, "Later", "Oslo");
    ASSERT_EQ(f.add(), Err::None);
    EXPECT_GE(std::filesystem::file_size(file + "-wal"), walLength);
  }
  detail::setBesideCheckpointPages(1000);
  // The copy's connection has gone before the storage's own: the last close emptied the WAL.
  EXPECT_EQ(std::filesystem::file_size(file + "-wal"), 0u);
  EXPECT_EQ(countPeople(name), kPeople + 2);
}

// Holds the check-pointer beside the program before its copy until the test lets it go.
std::atomic<bool> g_besideGo{false};
void holdBesideCopy(const std::string&) {
  while (!g_besideGo.load()) std::this_thread::yield();
}

// A program whose last commit was large (an import) asks for the WAL to be emptied beside it once
// copied, while it shows its summary: the close that ends the program then has nothing to cut.
// The file alone holds every record; a commit after it writes the WAL afresh.
TEST(Sharing, TheWalOfALastLargeCommitIsEmptiedBesideOnceCopied) {
  TempDir dir;
  Person p;
  std::string name = dir / "RO97.ZEZ\\!People", file = dir / "RO97.ZEZ";
  detail::setBesideCheckpointPages(64);
  g_besideGo = false;
  detail::setBesideCheckpointSeam(holdBesideCopy);
  struct Restore {
    ~Restore() {
      g_besideGo = true;
      detail::setBesideCheckpointSeam(nullptr);
      detail::setBesideCheckpointPages(1000);
    }
  } restore;
  constexpr int kPeople = 6000;  // some 90 pages of records and keys
  File f(testing::personDecl(p, name));
  ASSERT_EQ(f.create(), Err::None);
  ASSERT_EQ(f.open(), Err::None);
  ASSERT_EQ(LOGOUT(1, {&f}), Err::None);
  for (int i = 1; i <= kPeople; ++i) {
    testing::setPerson(p, i, ("Person " + std::to_string(i)).c_str(), i % 2 ? "Oslo" : "Rome");
    ASSERT_EQ(f.add(), Err::None);
  }
  ASSERT_EQ(COMMIT(), Err::None);
  ASSERT_GT(std::filesystem::file_size(file + "-wal"), 64u * 8192);
  emptyJournalOnceCopied(f);  // while the copy waits at the seam
  g_besideGo = true;
  std::shared_ptr<detail::Storage> storage = detail::Storage::find(file);
  ASSERT_TRUE(storage);
  storage->waitForCheckpoint();
  EXPECT_EQ(std::filesystem::file_size(file + "-wal"), 0u) << "emptied before the close";
  const std::string copy = dir / "COPY.ZEZ";
  std::filesystem::copy_file(file, copy);
  {
    Person q;
    File c(testing::personDecl(q, dir / "COPY.ZEZ\\!People"));
    ASSERT_EQ(c.open(), Err::None);
    EXPECT_EQ(c.records(), kPeople) << "the file without its WAL holds the commit";
  }
  testing::setPerson(p, kPeople + 1, "Later", "Oslo");
  ASSERT_EQ(f.add(), Err::None);
  EXPECT_GT(std::filesystem::file_size(file + "-wal"), 0u);
  EXPECT_EQ(f.records(), kPeople + 1);
  ASSERT_EQ(f.close(), Err::None);
  EXPECT_EQ(countPeople(name), kPeople + 1);
}

int g_killAt = -1;

// A cascade renames a city in the owner file and the people who live there in another file; the
// writer is killed before the first commit, between the two, or before it cleared its intent
// record. Every open afterwards sees the rename in both files or in neither.
TEST(Sharing, AChangeOverTwoFilesKilledAtItsCommitsIsWholeAtTheNextOpen) {
  TempDir dir;
  Person p;
  testing::City city;
  std::string people = dir / "PEOPLE.TPS\\!People", cities = dir / "RO97.ZEZ\\!Cities";
  {
    File pf(testing::personDecl(p, people, "")), cf(testing::cityDecl(city, cities));
    ASSERT_EQ(pf.create(), Err::None);
    ASSERT_EQ(cf.create(), Err::None);
    ASSERT_EQ(pf.open(), Err::None);
    ASSERT_EQ(cf.open(), Err::None);
    city.name = "N0";
    ASSERT_EQ(cf.add(), Err::None);
    for (int i = 1; i <= 3; ++i) {
      testing::setPerson(p, i, "Person", "N0");
      ASSERT_EQ(pf.add(), Err::None);
    }
  }
  std::string current = "N0";
  for (int round = 1; round <= 50; ++round) {
    SCOPED_TRACE(round);
    int killAt = round % 3;  // 0 before any commit, 1 after the first, 2 after both
    std::string renamed = "N" + std::to_string(round);
    Child writer([&](Child&) {
      g_killAt = killAt;
      detail::setCommitSeam([](int committed) {
        if (committed == g_killAt) ::raise(SIGKILL);
      });
      Person q;
      testing::City k;
      File pf(testing::personDecl(q, people, "")), cf(testing::cityDecl(k, cities));
      FileManager pfm(pf), cfm(cf);
      RelationManager prm(pfm), crm(cfm);
      crm.AddRelation(prm, Rule::Cascade, Rule::Cascade, pf.key("PER:KeyCity"), {{"CIT:Name", "PER:City"}});
      if (crm.Open() != Err::None) return 1;
      k.name = current;
      if (cf.get(cf.key(0)) != Err::None) return 2;
      k.name = renamed;
      if (crm.Update() != Err::None) return 3;
      return 4;  // not killed
    });
    ASSERT_EQ(writer.wait(), -1) << "the writer was not killed at its commit";
    if (killAt != 0) current = renamed;

    // The owner file first, as every program opens it: its open completes the change.
    File cf(testing::cityDecl(city, cities)), pf(testing::personDecl(p, people, ""));
    ASSERT_EQ(cf.open(), Err::None);
    ASSERT_EQ(pf.open(), Err::None);
    ASSERT_EQ(cf.records(), 1);
    ASSERT_EQ(cf.set(), Err::None);
    ASSERT_EQ(cf.next(), Err::None);
    EXPECT_EQ(city.name.str(), current);
    ASSERT_EQ(pf.set(), Err::None);
    int moved = 0;
    while (pf.next() == Err::None) moved += p.city.str() == current;
    ASSERT_EQ(moved, 3) << "the people's city differs from the city";
  }
}

// The names of the people in file order, or "!" and the reason when the file does not open.
std::string namesIn(const std::string& name) {
  Person p;
  File f(testing::personDecl(p, name));
  if (f.open() != Err::None) return "!" + rt::FILEERROR();
  std::string names;
  for (f.set(); f.next() == Err::None;) names += (names.empty() ? "" : ",") + p.name.str();
  return names;
}

// The people file `name` made with `names`, in a data file with the owner password `password`.
void makePeople(const std::string& name, std::initializer_list<const char*> names,
                const std::string& password = "secret-01") {
  Person p;
  File f(testing::personDecl(p, name, password));
  ASSERT_EQ(f.create(), Err::None);
  ASSERT_EQ(f.open(), Err::None);
  int id = 0;
  for (const char* n : names) {
    testing::setPerson(p, ++id, n, "Oslo");
    ASSERT_EQ(f.add(), Err::None);
  }
}

// The people file `name` (in the data file `file`) and the file `copy` that another program lays
// over it: an earlier copy of the file itself (`sameFile`: both hold Cid, Dag and Eva) or another
// folder's data file (the file holds Ann and Ben, the copy Cid, Dag and Eva).
void makeFileAndCopy(const std::string& name, const std::string& file, const std::string& copy, bool sameFile,
                     const std::string& password = "secret-01") {
  if (sameFile) {
    makePeople(name, {"Cid", "Dag", "Eva"}, password);
    std::filesystem::copy_file(file, copy);
  } else {
    makePeople(name, {"Ann", "Ben"}, password);
    makePeople(copy + "\\!People", {"Cid", "Dag", "Eva"}, password);
  }
}

// Opens the people file `f` and adds P<from> ... P<to - 1> in a transaction it starts; the
// commit is the caller's.
void addInTransaction(File& f, Person& p, int from, int to) {
  ASSERT_EQ(f.open(), Err::None);
  ASSERT_EQ(LOGOUT(1, {&f}), Err::None);
  for (int id = from; id < to; ++id) {
    testing::setPerson(p, id, ("P" + std::to_string(id)).c_str(), "Rome");
    ASSERT_EQ(f.add(), Err::None);
  }
}

// The file at the next start, after the copy was laid over it: it holds the copy's people, whole.
void readsAsTheCopy(const std::string& name, const std::string& file) {
  EXPECT_EQ(namesIn(name), "Cid,Dag,Eva");
  std::string detail;
  bool repairable = false;
  EXPECT_EQ(checkStorageFile(file, "secret-01", detail, repairable), Err::None) << detail;
}

// A copy restored by hand (or a sync tool) renamed over the data file while a program has it
// open, or the file deleted: the program's next writes would go to a file nobody finds again and
// its WAL, left beside the name, would be read as the new file's.
TEST(Sharing, AFileReplacedOrDeletedWhileOpenTakesNoMoreWritesAndTheFileNowThereReadsAsItIs) {
  for (bool replaced : {true, false}) {
    SCOPED_TRACE(replaced ? "replaced" : "deleted");
    TempDir dir;
    std::string name = dir / "RO97.ZEZ\\!People", file = dir / "RO97.ZEZ";
    makePeople(name, {"Ann", "Ben"});
    if (replaced) makePeople(dir / "COPY.ZEZ\\!People", {"Cid", "Dag", "Eva"});
    std::string expected = replaced ? "Cid,Dag,Eva" : "";
    // Another program, forked while this one has no file open, looks once the file is replaced.
    Child other([&](Child& c) {
      c.await();
      if (!replaced) makePeople(name, {});  // as a first start makes the data file
      return namesIn(name) == expected ? 0 : 1;
    });
    Person p;
    File f(testing::personDecl(p, name));
    ASSERT_EQ(f.open(), Err::None);
    testing::setPerson(p, 3, "Fay", "Rome");
    ASSERT_EQ(f.add(), Err::None);  // its pages wait in the WAL
    if (replaced)
      ASSERT_EQ(std::rename((dir / "COPY.ZEZ").c_str(), file.c_str()), 0);
    else
      ASSERT_EQ(::unlink(file.c_str()), 0);

    testing::setPerson(p, 4, "Gus", "Rome");
    EXPECT_EQ(f.add(), Err::FileSystem) << "a record was written into a file that is not at its name";
    EXPECT_NE(rt::FILEERROR().find(file), std::string::npos) << rt::FILEERROR();
    EXPECT_NE(rt::FILEERROR().find(replaced ? "replaced by another file" : "deleted"), std::string::npos)
        << rt::FILEERROR();
    ASSERT_EQ(f.set(), Err::None);
    ASSERT_EQ(f.next(), Err::None);
    p.city = "Lima";
    EXPECT_EQ(f.put(), Err::FileSystem);
    Person q;
    File again(testing::personDecl(q, name));
    EXPECT_EQ(again.open(), Err::FileSystem) << "a new open in this program reads the lost file";

    other.answer();
    EXPECT_EQ(other.wait(), 0) << "another program read the file through the lost file's WAL";
    ASSERT_EQ(f.close(), Err::None);
    if (!replaced) continue;
    // The next start.
    EXPECT_EQ(namesIn(name), expected);
    std::string detail;
    bool repairable = false;
    EXPECT_EQ(checkStorageFile(file, "secret-01", detail, repairable), Err::None) << detail;
  }
}

// Another program writes a copy over the data file in place (a restore by `cp`: the same file,
// new contents) while a program has it open. Its cached pages and the WAL beside the file belong
// to the old contents: read into the new ones they would damage it. The program takes no more
// writes, says why, and the file reads as the copy at the next start.
TEST(Sharing, ADataFileOverwrittenInPlaceWhileOpenTakesNoMoreWritesAndReadsAsTheCopyNextTime) {
  for (bool sameFile : {true, false}) {
    SCOPED_TRACE(sameFile ? "an earlier copy of the file" : "another data file");
    TempDir dir;
    std::string name = dir / "RO97.ZEZ\\!People", file = dir / "RO97.ZEZ", copy = dir / "COPY.ZEZ";
    ASSERT_NO_FATAL_FAILURE(makeFileAndCopy(name, file, copy, sameFile));
    {
      Person p;
      File f(testing::personDecl(p, name));
      ASSERT_EQ(f.open(), Err::None);
      for (int id = 10; id < 40; ++id) {  // pages in the cache and in the WAL
        testing::setPerson(p, id, ("P" + std::to_string(id)).c_str(), "Rome");
        ASSERT_EQ(f.add(), Err::None);
      }
      // Restored with its times, as `cp -p` does.
      std::filesystem::copy_file(copy, file, std::filesystem::copy_options::overwrite_existing);
      std::filesystem::last_write_time(file, std::filesystem::last_write_time(file) - std::chrono::hours(1));

      testing::setPerson(p, 50, "Gus", "Rome");
      EXPECT_EQ(f.add(), Err::FileSystem) << "a record was written over the copy";
      EXPECT_NE(rt::FILEERROR().find(file), std::string::npos) << rt::FILEERROR();
      EXPECT_NE(rt::FILEERROR().find("overwritten by another program"), std::string::npos) << rt::FILEERROR();
      f.set();
      while (f.next() == Err::None) {
      }
      // Another program started now would share the index of the old contents.
      Child late([&](Child&) {
        Person q;
        File g(testing::personDecl(q, name));
        return g.open() != Err::None && rt::FILEERROR().find("overwritten by another program") != std::string::npos
                   ? 0
                   : 1;
      });
      EXPECT_EQ(late.wait(), 0) << "a program started meanwhile opened the file";
      ASSERT_EQ(f.close(), Err::None);
    }
    // The next start.
    readsAsTheCopy(name, file);
  }
}

// The copy lands after a transaction's last write, just before its COMMIT, after another
// program (the sqlite3 shell) check-pointed the WAL: a check-point's writes and the copy's look
// alike to a check that goes by the WAL index alone. The commit is refused, and nothing of the
// transaction goes into the copy.
std::string g_copyFrom;
void checkpointAndCopyOver(const std::string& path) {
  const std::string shell = "sqlite3 '" + path + "' 'PRAGMA wal_checkpoint(PASSIVE);' >/dev/null 2>&1";
  (void)!std::system(shell.c_str());
  std::filesystem::copy_file(g_copyFrom, path, std::filesystem::copy_options::overwrite_existing);
}

TEST(Sharing, ACopyWrittenOverTheFileJustBeforeCommitRefusesTheCommit) {
  if (std::system("sqlite3 -version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no sqlite3 shell";
  struct Restore {
    ~Restore() { detail::setBeforeCommitSeam(nullptr); }
  } restore;
  for (bool sameFile : {true, false}) {
    SCOPED_TRACE(sameFile ? "an earlier copy of the file" : "another folder's data file");
    TempDir dir;
    std::string name = dir / "MSGLINK\\!People", file = dir / "MSGLINK";
    g_copyFrom = dir / "COPY";
    // Plain, as MSGLINK: the shell reads it.
    ASSERT_NO_FATAL_FAILURE(makeFileAndCopy(name, file, g_copyFrom, sameFile, ""));
    {
      Person p;
      File f(testing::personDecl(p, name, ""));
      ASSERT_EQ(f.open(), Err::None);
      testing::setPerson(p, 10, "Pia", "Rome");
      ASSERT_EQ(f.add(), Err::None);  // committed, waiting in the WAL
      ASSERT_EQ(LOGOUT(1, {&f}), Err::None);
      for (int id = 11; id < 40; ++id) {
        testing::setPerson(p, id, ("P" + std::to_string(id)).c_str(), "Rome");
        ASSERT_EQ(f.add(), Err::None);
      }
      detail::setBeforeCommitSeam(checkpointAndCopyOver);
      EXPECT_EQ(COMMIT(), Err::FileSystem) << "the transaction was committed over the copy";
      detail::setBeforeCommitSeam(nullptr);
      EXPECT_NE(rt::FILEERROR().find("overwritten by another program"), std::string::npos) << rt::FILEERROR();
      ASSERT_EQ(f.close(), Err::None);
    }
    // The next start.
    Person p;
    File f(testing::personDecl(p, name, ""));
    ASSERT_EQ(f.open(), Err::None);
    std::string names;
    for (f.set(); f.next() == Err::None;) names += (names.empty() ? "" : ",") + p.name.str();
    EXPECT_EQ(names, "Cid,Dag,Eva");
    ASSERT_EQ(f.close(), Err::None);
    std::string detail;
    bool repairable = false;
    EXPECT_EQ(checkStorageFile(file, "", detail, repairable), Err::None) << detail;
  }
}

// The copy lands after a large commit, before the check-pointer beside the program copies the
// commit's frames into the file: they belong to the contents that are gone, and copied into the
// copy they would damage it. The check-pointer leaves them, the program takes no more writes,
// and the copy reads whole at the next start.
void copyOver(const std::string& path) {
  std::filesystem::copy_file(g_copyFrom, path, std::filesystem::copy_options::overwrite_existing);
}

TEST(Sharing, ACopyWrittenOverTheFileBeforeTheCheckPointerCopiesIsLeftWhole) {
  detail::setBesideCheckpointPages(1);
  struct Restore {
    ~Restore() {
      detail::setBesideCheckpointPages(1000);
      detail::setBesideCheckpointSeam(nullptr);
    }
  } restore;
  TempDir dir;
  std::string name = dir / "RO97.ZEZ\\!People", file = dir / "RO97.ZEZ";
  g_copyFrom = dir / "COPY.ZEZ";
  ASSERT_NO_FATAL_FAILURE(makeFileAndCopy(name, file, g_copyFrom, false));
  {
    Person p;
    File f(testing::personDecl(p, name));
    ASSERT_NO_FATAL_FAILURE(addInTransaction(f, p, 10, 400));
    detail::setBesideCheckpointSeam(copyOver);
    ASSERT_EQ(COMMIT(), Err::None);
    detail::Storage::find(file)->waitForCheckpoint();
    detail::setBesideCheckpointSeam(nullptr);
    testing::setPerson(p, 500, "Gus", "Rome");
    EXPECT_EQ(f.add(), Err::FileSystem) << "a record was written over the copy";
    ASSERT_EQ(f.close(), Err::None);
  }
  readsAsTheCopy(name, file);
}

// Where a copy lands at a given write to the file's WAL or to the file itself (through the fault
// VFS of the storage seams, which every storage opened after arming it goes through): a pause
// inside a commit's or a check-point's writes, long enough for `cp`.
std::atomic<int> g_copyAtWalWrite{0}, g_copyAtFileWrite{0};
std::string g_copyTo;
struct CopyAtWrite {
  CopyAtWrite() {
    detail::setWriteBudget(int64_t(1) << 40);
    detail::setWriteBudget(-1);
    detail::setWriteFault([](bool wal, const void*, int) {
      std::atomic<int>& countdown = wal ? g_copyAtWalWrite : g_copyAtFileWrite;
      if (countdown.load() > 0 && --countdown == 0) copyOver(g_copyTo);
      return false;
    });
  }
  ~CopyAtWrite() {
    detail::setWriteFault(nullptr);
    detail::setBeforeCommitSeam(nullptr);
    detail::setBesideCheckpointSeam(nullptr);
    detail::setBesideCheckpointPages(1000);
    g_copyAtWalWrite = g_copyAtFileWrite = 0;
  }
};

// The copy lands while COMMIT writes the transaction's frames (a bulk import's commit writes tens
// of megabytes, for seconds): the commit is told as failed, as one refused just before it, and the
// copy reads whole at the next start.
TEST(Sharing, ACopyWrittenOverTheFileWhileCommitWritesFailsTheCommit) {
  CopyAtWrite seam;
  for (bool sameFile : {true, false}) {
    SCOPED_TRACE(sameFile ? "an earlier copy of the file" : "another folder's data file");
    TempDir dir;
    std::string name = dir / "RO97.ZEZ\\!People", file = dir / "RO97.ZEZ";
    g_copyFrom = dir / "COPY.ZEZ";
    g_copyTo = file;
    ASSERT_NO_FATAL_FAILURE(makeFileAndCopy(name, file, g_copyFrom, sameFile));
    {
      Person p;
      File f(testing::personDecl(p, name));
      ASSERT_NO_FATAL_FAILURE(addInTransaction(f, p, 10, 40));
      // Armed after the look before COMMIT: the copy comes with the commit's first write.
      detail::setBeforeCommitSeam([](const std::string&) { g_copyAtWalWrite = 1; });
      EXPECT_EQ(COMMIT(), Err::FileSystem) << "the commit was told as saved over the copy";
      detail::setBeforeCommitSeam(nullptr);
      EXPECT_EQ(g_copyAtWalWrite.load(), 0) << "the commit wrote nothing";
      EXPECT_NE(rt::FILEERROR().find("overwritten by another program"), std::string::npos) << rt::FILEERROR();
      testing::setPerson(p, 50, "Gus", "Rome");
      EXPECT_EQ(f.add(), Err::FileSystem) << "a record was written over the copy";
      ASSERT_EQ(f.close(), Err::None);
    }
    // The next start.
    readsAsTheCopy(name, file);
  }
}

// The copy lands while the check-pointer beside the program copies a commit's frames into the
// file, after its look before the copy: the frames damage it, which nothing undoes, but the
// program finds the other file after the copy and saves nothing more into it.
TEST(Sharing, ACopyWrittenOverTheFileWhileTheCheckPointerCopiesStopsTheSaving) {
  CopyAtWrite seam;
  detail::setBesideCheckpointPages(1);
  TempDir dir;
  std::string name = dir / "RO97.ZEZ\\!People", file = dir / "RO97.ZEZ";
  g_copyFrom = dir / "COPY.ZEZ";
  g_copyTo = file;
  ASSERT_NO_FATAL_FAILURE(makeFileAndCopy(name, file, g_copyFrom, false));
  Person p;
  File f(testing::personDecl(p, name));
  ASSERT_NO_FATAL_FAILURE(addInTransaction(f, p, 10, 400));
  // After the file's first page is copied (it carries the salt that tells one file from another).
  detail::setBesideCheckpointSeam([](const std::string&) { g_copyAtFileWrite = 2; });
  ASSERT_EQ(COMMIT(), Err::None);
  detail::Storage::find(file)->waitForCheckpoint();
  ASSERT_EQ(g_copyAtFileWrite.load(), 0) << "the check-pointer copied no frames";
  testing::setPerson(p, 500, "Gus", "Rome");
  EXPECT_EQ(f.add(), Err::FileSystem) << "a record was written over the copy";
  EXPECT_NE(rt::FILEERROR().find("overwritten by another program"), std::string::npos) << rt::FILEERROR();
  ASSERT_EQ(f.close(), Err::None);
}

// Whether the WAL index of `file` counts frames a check-point set out to copy that it does not
// count copied while no check-point holds the index's check-point lock (asked through a
// descriptor of its own, which sees the locks of every other descriptor, this process's too).
bool countsACheckPointNoneRuns(const std::string& file) {
  const int fd = ::open((file + "-shm").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  uint32_t copied = 0, setOut = 0;
  struct flock lock{};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = 121;
  lock.l_len = 1;
  const bool read = ::pread(fd, &copied, 4, 96) == 4 && ::pread(fd, &setOut, 4, 128) == 4 &&
                    ::fcntl(fd, F_OFD_GETLK, &lock) == 0;
  ::close(fd);
  return read && copied != setOut && lock.l_type == F_UNLCK;
}

// Writes to the file fail one in two once armed (a disk that has filled up, save for a page now
// and then): a check-point writes one page, then fails.
std::atomic<int> g_fileWrites{-1};  // -1: not armed
struct FailFileWrites {
  FailFileWrites() {
    detail::setWriteBudget(int64_t(1) << 40);  // storages opened from now on go through the fault VFS
    detail::setWriteBudget(-1);
    detail::setWriteFault([](bool wal, const void*, int) {
      if (wal || g_fileWrites.load() < 0) return false;
      return ++g_fileWrites % 2 == 0;
    });
  }
  static void arm() { g_fileWrites = 0; }
  static void disarm() { g_fileWrites = -1; }
  ~FailFileWrites() {
    detail::setWriteFault(nullptr);
    detail::setBesideCheckpointSeam(nullptr);
    detail::setBesideCheckpointPages(1000);
    disarm();
  }
};

// The WAL index may count a check-point as at work when none is: the next program to open a file
// whose last program was killed with commits in the WAL (a crash, the session ended under it)
// rebuilds the index with every frame set out to copy and none copied, and a check-point that
// failed half-way leaves its count set out. So it stays until a check-point copies, which for a
// program that writes little comes when its WAL has filled, hours later. A copy written over the
// file meanwhile, in place as `cp` does or renamed over it, is found at the next look: the look
// before a write and the tick's.
TEST(Sharing, ACopyWrittenOverTheFileIsFoundWhileTheIndexCountsACheckPointNotAtWork) {
  FailFileWrites seam;
  for (const bool killed : {true, false}) {
    for (const bool inPlace : {true, false}) {
      for (const bool tickLooks : {false, true}) {
        SCOPED_TRACE(std::string(killed ? "a program killed with frames in the WAL" : "a check-point that failed") +
                     (inPlace ? ", the copy written in place" : ", the copy renamed over the file") +
                     (tickLooks ? ", the tick's look" : ", the look before an add"));
        TempDir dir;
        const std::string name = dir / "RO97.ZEZ\\!People", file = dir / "RO97.ZEZ", copy = dir / "COPY.ZEZ";
        ASSERT_NO_FATAL_FAILURE(makeFileAndCopy(name, file, copy, false));
        if (killed) {
          Child other([&](Child& c) {
            Person q;
            File g(testing::personDecl(q, name));
            if (g.open() != Err::None) return 1;
            for (int id = 100; id < 150; ++id) {
              testing::setPerson(q, id, "Kit", "Oslo");
              if (g.add() != Err::None) return 2;
            }
            c.tell();
            c.await();
            return 0;
          });
          ASSERT_EQ(other.awaitChild(), '.');
        }  // killed here, its commits in the WAL
        Person p;
        File f(testing::personDecl(p, name));
        if (killed) {
          ASSERT_EQ(f.open(), Err::None);
        } else {
          // A large change whose check-point beside the program fails after its first write.
          detail::setBesideCheckpointPages(1);
          detail::setBesideCheckpointSeam([](const std::string&) { FailFileWrites::arm(); });
          ASSERT_NO_FATAL_FAILURE(addInTransaction(f, p, 10, 400));
          ASSERT_EQ(COMMIT(), Err::None) << rt::FILEERROR();
          detail::Storage::find(file)->waitForCheckpoint();
          detail::setBesideCheckpointSeam(nullptr);
          detail::setBesideCheckpointPages(1000);
          ASSERT_GT(g_fileWrites.load(), 0) << "the check-point wrote nothing";
          FailFileWrites::disarm();
        }
        ASSERT_TRUE(countsACheckPointNoneRuns(file));
        // The program goes on writing into the WAL, and a check-point of its own would tell.
        testing::setPerson(p, 500, "Fay", "Rome");
        ASSERT_EQ(f.add(), Err::None) << rt::FILEERROR();
        ASSERT_EQ(lostStorageFiles(), std::vector<std::string>{});
        ASSERT_TRUE(countsACheckPointNoneRuns(file));

        if (inPlace) {
          std::filesystem::copy_file(copy, file, std::filesystem::copy_options::overwrite_existing);
        } else {
          ASSERT_EQ(std::rename(copy.c_str(), file.c_str()), 0);
        }
        if (tickLooks) {
          const std::vector<std::string> lost = lostStorageFiles();
          EXPECT_TRUE(lost.size() == 1 && lost[0].rfind(file + ":", 0) == 0) << "the copy went unnoticed";
        }
        testing::setPerson(p, 501, "Gus", "Rome");
        EXPECT_EQ(f.add(), Err::FileSystem) << "a record was written over the copy";
        EXPECT_NE(rt::FILEERROR().find(inPlace ? "overwritten by another program" : "replaced by another file"),
                  std::string::npos)
            << rt::FILEERROR();
        ASSERT_EQ(f.close(), Err::None);
        readsAsTheCopy(name, file);
      }
    }
  }
}

// The other way round: a check-point of the program's own that fails again as it failed before
// (the disk still full, a reader holding its snapshot, so that it set out to copy the same frames)
// leaves the index's counts as they were, though it wrote to the file. That is no copy written
// over the file: taken for one, the program would stop saving and set aside a WAL of commits the
// file does not hold yet.
TEST(Sharing, AFailedCheckPointOfOursTriedAgainIsNoCopyWrittenOver) {
  FailFileWrites seam;
  TempDir dir;
  const std::string name = dir / "RO97.ZEZ\\!People", file = dir / "RO97.ZEZ";
  makePeople(name, {"Ann"});
  Person p;
  File f(testing::personDecl(p, name));
  ASSERT_NO_FATAL_FAILURE(addInTransaction(f, p, 10, 400));
  ASSERT_EQ(COMMIT(), Err::None) << rt::FILEERROR();
  // A reader of the process holds its snapshot: check-points copy no frame past it.
  sqlite3_stmt* statement = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(detail::Storage::find(file)->db(), "SELECT name FROM sqlite_master", -1, &statement,
                               nullptr),
            SQLITE_OK);
  std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> reader(statement, sqlite3_finalize);
  ASSERT_EQ(sqlite3_step(reader.get()), SQLITE_ROW);
  detail::setBesideCheckpointPages(1);
  detail::setBesideCheckpointSeam([](const std::string&) { FailFileWrites::arm(); });
  int id = 500;
  for (int attempt = 0; attempt < 3; ++attempt) {
    SCOPED_TRACE("attempt " + std::to_string(attempt));
    testing::setPerson(p, ++id, "Fay", "Rome");
    ASSERT_EQ(f.add(), Err::None) << rt::FILEERROR();
    detail::Storage::find(file)->waitForCheckpoint();
    ASSERT_GT(g_fileWrites.exchange(-1), 0) << "the check-point wrote nothing";
    ASSERT_TRUE(countsACheckPointNoneRuns(file));
    EXPECT_EQ(lostStorageFiles(), std::vector<std::string>{});
  }
  detail::setBesideCheckpointSeam(nullptr);
  reader.reset();
  testing::setPerson(p, ++id, "Gus", "Rome");
  EXPECT_EQ(f.add(), Err::None) << rt::FILEERROR();
  detail::Storage::find(file)->waitForCheckpoint();
  EXPECT_FALSE(countsACheckPointNoneRuns(file)) << "the last check-point did not copy";
  ASSERT_EQ(f.close(), Err::None);
  EXPECT_EQ(countPeople(name), 1 + 390 + 4);
}

// A run of changes each large enough to be copied into the file beside the program, and the copy
// written over the file in place between two of them, after the check-pointer copied the last: the
// next look finds it. The check-point's own writes changed the file since the commit: had the look
// taken the file as it is now for the program's own, the next check-point would copy the WAL into
// the copy.
TEST(Sharing, ACopyWrittenOverTheFileAfterTheCheckPointerCopiedIsFound) {
  detail::setBesideCheckpointPages(1);
  struct Restore {
    ~Restore() { detail::setBesideCheckpointPages(1000); }
  } restore;
  for (const bool tickLooks : {false, true}) {
    SCOPED_TRACE(tickLooks ? "the tick's look" : "the look before an add");
    TempDir dir;
    const std::string name = dir / "RO97.ZEZ\\!People", file = dir / "RO97.ZEZ", copy = dir / "COPY.ZEZ";
    ASSERT_NO_FATAL_FAILURE(makeFileAndCopy(name, file, copy, true));
    Person p;
    File f(testing::personDecl(p, name));
    ASSERT_EQ(f.open(), Err::None);
    int id = 10;
    for (int change = 0; change < 3; ++change) {
      ASSERT_EQ(LOGOUT(1, {&f}), Err::None);
      for (int n = 0; n < 100; ++n, ++id) {
        testing::setPerson(p, id, ("P" + std::to_string(id)).c_str(), "Rome");
        ASSERT_EQ(f.add(), Err::None);
      }
      ASSERT_EQ(COMMIT(), Err::None) << rt::FILEERROR();
      detail::Storage::find(file)->waitForCheckpoint();
    }
    std::filesystem::copy_file(copy, file, std::filesystem::copy_options::overwrite_existing);
    if (tickLooks) {
      const std::vector<std::string> lost = lostStorageFiles();
      EXPECT_TRUE(lost.size() == 1 && lost[0].rfind(file + ":", 0) == 0) << "the copy went unnoticed";
    }
    testing::setPerson(p, 500, "Gus", "Rome");
    EXPECT_EQ(f.add(), Err::FileSystem) << "a record was written over the copy";
    EXPECT_NE(rt::FILEERROR().find("overwritten by another program"), std::string::npos) << rt::FILEERROR();
    ASSERT_EQ(f.close(), Err::None);
    readsAsTheCopy(name, file);
  }
}

// Not a file at all in its place: the look at what is there must not wait on a reader of a FIFO.
TEST(Sharing, AFifoInThePlaceOfAnOpenFileIsToldAsAReplacement) {
  TempDir dir;
  std::string name = dir / "RO97.ZEZ\\!People", file = dir / "RO97.ZEZ";
  makePeople(name, {"Ann"});
  Person p;
  File f(testing::personDecl(p, name));
  ASSERT_EQ(f.open(), Err::None);
  ASSERT_EQ(::unlink(file.c_str()), 0);
  ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
  testing::setPerson(p, 2, "Ben", "Rome");
  EXPECT_EQ(f.add(), Err::FileSystem);
  EXPECT_NE(rt::FILEERROR().find("replaced by another file"), std::string::npos) << rt::FILEERROR();
}

// Two programs had the file when a copy took its place; one notices at once, then the file now
// there is opened and written to by a third. The other, closing later, must leave the WAL to it.
TEST(Sharing, AProgramClosingALostFileLeavesTheWalToTheNewFilesPrograms) {
  TempDir dir;
  std::string name = dir / "RO97.ZEZ\\!People", file = dir / "RO97.ZEZ";
  makePeople(name, {"Ann"});
  makePeople(dir / "COPY.ZEZ\\!People", {"Cid"});
  Child holder([&](Child& c) {  // opens the file, then closes it when told
    Person q;
    File f(testing::personDecl(q, name));
    if (f.open() != Err::None) return 1;
    c.tell();
    c.await();
    return 0;
  });
  Child newcomer([&](Child& c) {  // opens the file now there, adds a record and keeps it open
    c.await();
    Person q;
    File f(testing::personDecl(q, name));
    if (f.open() != Err::None) return 1;
    testing::setPerson(q, 2, "Hal", "Rome");
    if (f.add() != Err::None) return 2;
    c.tell();
    c.await();
    return 0;
  });
  ASSERT_EQ(holder.awaitChild(), '.');
  {
    Person p;
    File f(testing::personDecl(p, name));
    ASSERT_EQ(f.open(), Err::None);
    ASSERT_EQ(std::rename((dir / "COPY.ZEZ").c_str(), file.c_str()), 0);
    testing::setPerson(p, 3, "Fay", "Rome");
    ASSERT_EQ(f.add(), Err::FileSystem);
  }
  newcomer.answer();
  ASSERT_EQ(newcomer.awaitChild(), '.');
  holder.answer();
  EXPECT_EQ(holder.wait(), 0);
  newcomer.answer();
  EXPECT_EQ(newcomer.wait(), 0);
  EXPECT_EQ(namesIn(name), "Cid,Hal") << "the new file's record went with the lost file";
}

// Only a file written by another program counts as written over: the writes of our own programs
// reach the file through check-points, and one that would start while a look at the file is
// half-way must not make the look see a copy. Another program of ours (a companion with the
// folder open) adds a record and check-points just as this program has read the WAL index and is
// about to read the file, round after round; its pages reach the file all the same.
testing::Child* g_companion = nullptr;
bool g_companionAdded = false;
void companionAddsAndCheckPoints(const std::string&) {
  detail::setLookSeam(nullptr);  // once, at the look the test arms it for
  g_companion->answer();
  g_companionAdded = g_companion->awaitChild() == '.';
}
std::string firstBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string head(64, '\0');
  in.read(head.data(), 64);
  return head;
}

TEST(Sharing, AnotherProgramOfOursCheckPointingAsTheFileIsLookedAtIsNoCopyWrittenOver) {
  struct Restore {
    ~Restore() { detail::setLookSeam(nullptr); }
  } restore;
  TempDir dir;
  const std::string name = dir / "RO97.ZEZ\\!People", file = dir / "RO97.ZEZ";
  makePeople(name, {"Ann"});
  Child companion([&](Child& c) {
    detail::setBesideCheckpointPages(1);  // each of its commits copied into the file at once
    Person q;
    File g(testing::personDecl(q, name));
    if (g.open() != Err::None) return 1;
    c.tell();
    for (int id = 100000; c.await() == '.';) {
      testing::setPerson(q, ++id, "Kit", "Oslo");
      if (g.add() != Err::None) return 2;
      detail::Storage::find(file)->waitForCheckpoint();
      c.tell();
    }
    return 0;
  });
  ASSERT_EQ(companion.awaitChild(), '.');
  g_companion = &companion;
  Person p;
  File f(testing::personDecl(p, name));
  ASSERT_EQ(f.open(), Err::None);
  int id = 1, added = 0;
  // Each look of the two a program makes: before a write, and the tick's look for files lost.
  for (const bool tickLooks : {false, true, false, true}) {
    SCOPED_TRACE(tickLooks ? "the tick's look" : "the look before an add");
    // A change of many records, waiting in the WAL: the file grows, its first page among the pages.
    ASSERT_EQ(LOGOUT(1, {&f}), Err::None);
    for (int n = 0; n < 400; ++n) {
      ++id;
      testing::setPerson(p, id, ("P" + std::to_string(id)).c_str(), "Rome");
      ASSERT_EQ(f.add(), Err::None) << rt::FILEERROR();
    }
    ASSERT_EQ(COMMIT(), Err::None) << rt::FILEERROR();
    const std::string before = firstBytes(file);
    g_companionAdded = false;
    detail::setLookSeam(companionAddsAndCheckPoints);
    if (tickLooks) {
      EXPECT_EQ(lostStorageFiles(), std::vector<std::string>{});
    } else {
      ++id;
      testing::setPerson(p, id, ("P" + std::to_string(id)).c_str(), "Rome");
      EXPECT_EQ(f.add(), Err::None) << rt::FILEERROR();
    }
    ASSERT_TRUE(g_companionAdded) << "the companion did not add at the look";
    ++added;
    // Held off while the look read the file, if at all: the next check-point copies the pages.
    companion.answer();
    ASSERT_EQ(companion.awaitChild(), '.');
    ++added;
    EXPECT_NE(firstBytes(file), before) << "the pages waiting in the WAL never reached the file";
    EXPECT_EQ(lostStorageFiles(), std::vector<std::string>{});
  }
  ++id;
  testing::setPerson(p, id, ("P" + std::to_string(id)).c_str(), "Rome");
  EXPECT_EQ(f.add(), Err::None) << rt::FILEERROR();
  EXPECT_EQ(f.records(), id + added);
  companion.answer('q');
  EXPECT_EQ(companion.wait(), 0);
}

// The same with real timing: another program check-points as fast as it can while this one looks
// at the file and adds to it. Without syncs (and with the first page changed by every commit)
// nothing lies between a check-point's start and its first write to the file.
TEST(Sharing, AProgramCheckPointingAsFastAsItCanIsNeverTakenForACopyWrittenOver) {
  TempDir dir;
  const std::string name = dir / "RO97.ZEZ\\!People", file = dir / "RO97.ZEZ";
  makePeople(name, {"Ann"});
  constexpr auto kWhile = std::chrono::milliseconds(1500);
  Child checkpointer([&](Child& c) {
    Person q;
    File g(testing::personDecl(q, name));
    if (g.open() != Err::None) return 1;
    sqlite3* db = detail::Storage::find(file)->db();
    if (sqlite3_exec(db, "PRAGMA synchronous=OFF", nullptr, nullptr, nullptr) != SQLITE_OK) return 2;
    c.await();
    int copied = 0;
    for (const auto until = std::chrono::steady_clock::now() + kWhile; std::chrono::steady_clock::now() < until;) {
      const std::string sql = "PRAGMA user_version=" + std::to_string(copied + 1);
      if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) return 3;
      int frames = 0, done = 0;
      if (sqlite3_wal_checkpoint_v2(db, "main", SQLITE_CHECKPOINT_PASSIVE, &frames, &done) == SQLITE_OK && done > 0)
        ++copied;
    }
    return copied > 100 ? 0 : 4;
  });
  Person p;
  File f(testing::personDecl(p, name));
  ASSERT_EQ(f.open(), Err::None);
  checkpointer.answer();
  int looks = 0;
  for (const auto until = std::chrono::steady_clock::now() + kWhile; std::chrono::steady_clock::now() < until; ++looks)
    ASSERT_EQ(lostStorageFiles(), std::vector<std::string>{}) << "after " << looks << " looks";
  EXPECT_EQ(checkpointer.wait(), 0) << "the other program check-pointed too little";
  testing::setPerson(p, 2, "Ben", "Rome");
  EXPECT_EQ(f.add(), Err::None) << rt::FILEERROR();
  EXPECT_EQ(namesIn(name), "Ann,Ben");
}

// Another program that takes the engine's pending lock byte of `file` when told and holds it
// until told again: no new connection can read the file meanwhile (as while a program takes the
// file for itself: a restore's tool, the last close of another engine's connection). Forked
// before the file opens here.
Child pendingLockHolder(const std::string& file) {
  return Child([file](Child& c) {
    c.await();
    const int fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
    struct flock lock{};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0x40000000;  // the engine's pending byte
    lock.l_len = 1;
    if (fd < 0 || ::fcntl(fd, F_SETLK, &lock) != 0) return 2;
    c.tell();
    c.await();
    return 0;
  });
}

// Until a connection through the fault VFS has begun a sleep since `before` (its busy wait for
// the lock); the loop's bound only guards against a hang.
bool sleptSince(int64_t before) {
  for (int i = 0; i < 20000 && detail::sleepsThroughFaultVfs() == before; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return detail::sleepsThroughFaultVfs() > before;
}

// Another program rebuilding the WAL index of `file` (as the first to open a file whose index is
// not whole does, for as long as it reads the WAL): it holds the index's writer and recovery locks
// with the index's header not whole yet, and every connection that opens the file meanwhile
// waits for it in the engine's busy wait. Forked before the file opens here; it begins when told
// and holds on until told again.
Child rebuildingProgram(const std::string& file) {
  return Child([file](Child& c) {
    c.await();
    const int fd = ::open((file + "-shm").c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return 2;
    for (off_t byte : {120, 122}) {  // the writer's lock, the recovery's
      struct flock lock{};
      lock.l_type = F_WRLCK;
      lock.l_whence = SEEK_SET;
      lock.l_start = byte;
      lock.l_len = 1;
      if (::fcntl(fd, F_SETLKW, &lock) != 0) return 2;
    }
    const char notBuilt = 0;  // the header's first copy says the index is not built
    if (::pwrite(fd, &notBuilt, 1, 12) != 1) return 2;
    c.tell();
    c.await();
    return 0;
  });
}

Child* g_rebuilder = nullptr;

// A large commit's copy beside the program opens its connection as another program rebuilds the
// index, and waits for it; closing the file (as the program ends) gives that wait up at once
// rather than waiting it out: no further sleep of the copy's busy wait begins once the close has
// started. Nothing committed is lost: the pages stay in the WAL for the next open.
TEST(Sharing, ClosingTheFileGivesUpTheCopyBesideTheProgramWaitingForAnotherProgramsLock) {
  TempDir dir;
  const std::string name = dir / "RO97.ZEZ\\!People", file = dir / "RO97.ZEZ";
  ASSERT_NO_FATAL_FAILURE(makePeople(name, {"Ann", "Ben"}));
  // Through the fault VFS, whose sleeps (the busy waits among them) are counted.
  detail::setWriteBudget(int64_t(1) << 40);
  detail::setWriteBudget(-1);
  detail::setBesideCheckpointPages(1);
  struct Restore {
    ~Restore() {
      detail::setBesideCheckpointPages(1000);
      detail::setBesideCheckpointOpenSeam(nullptr);
      g_rebuilder = nullptr;
    }
  } restore;
  Child rebuilder = rebuildingProgram(file);
  g_rebuilder = &rebuilder;
  detail::setBesideCheckpointOpenSeam([](const std::string&) {
    g_rebuilder->answer();
    (void)g_rebuilder->awaitChild();
  });
  {
    Person p;
    File f(testing::personDecl(p, name));
    ASSERT_NO_FATAL_FAILURE(addInTransaction(f, p, 10, 400));
    const int64_t before = detail::sleepsThroughFaultVfs();
    ASSERT_EQ(COMMIT(), Err::None);
    ASSERT_TRUE(sleptSince(before)) << "the copy beside the program waits for the other program";
    const int64_t waiting = detail::sleepsThroughFaultVfs();
    ASSERT_EQ(f.close(), Err::None);
    EXPECT_FALSE(detail::Storage::find(file)) << "the storage has closed";
    // One sleep may have begun between the busy wait's look and the close.
    EXPECT_LE(detail::sleepsThroughFaultVfs() - waiting, 1) << "the close waited for the other program";
  }
  rebuilder.answer();
  EXPECT_EQ(rebuilder.wait(), 0);
  EXPECT_EQ(countPeople(name), 2 + 390) << "every record committed is there";
}

// The read-through check of a large data file beside the program (startStorageCheck) waits for
// such a lock as it opens the file; the program's end cuts it (stopStorageCheck) without waiting
// that out, and a check cut finds nothing.
TEST(Sharing, CuttingTheReadThroughCheckGivesUpItsWaitForAnotherProgramsLock) {
  TempDir dir;
  const std::string name = dir / "RO97.ZEZ\\!People", file = dir / "RO97.ZEZ";
  ASSERT_NO_FATAL_FAILURE(makePeople(name, {"Ann", "Ben"}));
  detail::setWriteBudget(int64_t(1) << 40);
  detail::setWriteBudget(-1);
  Child holder = pendingLockHolder(file);
  holder.answer();
  ASSERT_EQ(holder.awaitChild(), '.') << "the other program holds the lock";
  const int64_t before = detail::sleepsThroughFaultVfs();
  startStorageCheck(file, "secret-01");
  ASSERT_TRUE(sleptSince(before)) << "the check waits for the lock";
  const int64_t waiting = detail::sleepsThroughFaultVfs();
  stopStorageCheck();
  EXPECT_LE(detail::sleepsThroughFaultVfs() - waiting, 1) << "the cut waited for the other program's lock";
  EXPECT_FALSE(storageCheckFinding()) << "a check cut finds nothing";
  holder.answer();
  EXPECT_EQ(holder.wait(), 0);
}

}  // namespace
}  // namespace ov::db
