// The data-file check and repair program on table files of ours: sound, damaged, locked, with the
// wrong owner password.
#include <gtest/gtest.h>

#include <sys/file.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#define SQLITE_HAS_CODEC
#include <sqlcipher/sqlite3.h>

#include "datalib/globals.h"
#include "platform/files/detail/storage.h"
#include "platform/files/file.h"
#include "platform/files/tests/fixture.h"

namespace {

namespace fs = std::filesystem;
using ov::db::File;
using ov::db::testing::Person;
using ov::db::testing::personDecl;
using ov::rt::Err;

constexpr int kPeople = 3000;
const char* const kOwner = "secret-01";

std::string nameOf(int id) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "Person %05d", (id * 7919) % 10007);  // names not in id order
  return buf;
}
std::string cityOf(int id) { return id % 3 == 0 ? "Lyon" : id % 3 == 1 ? "Oslo" : "Porto"; }

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

struct Outcome {
  int code = -1;
  std::string out;
};

// Runs the program with the owner password in its environment, as the repair class does.
Outcome tpsfix(const std::string& args, const std::string& owner = kOwner) {
  std::string cmd = "TPSFIX_OWNER='" + owner + "' " + OV_TPSFIX + " " + args + " 2>&1";
  Outcome r;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return r;
  char buf[512];
  while (std::fgets(buf, sizeof buf, p)) r.out += buf;
  int status = ::pclose(p);
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

class TableFile : public ::testing::Test {
 protected:
  void SetUp() override {
    path = dir / "PEOPLE.TPS";
    File f(personDecl(buf, path, kOwner));
    ASSERT_EQ(f.create(), Err::None);
    ASSERT_EQ(f.open(), Err::None);
    ASSERT_EQ(ov::db::LOGOUT(1, {&f}), Err::None);
    for (int id = 1; id <= kPeople; ++id) {
      f.clear();
      buf.id = id;
      buf.name = nameOf(id);
      buf.city = cityOf(id);
      buf.date = 80000 + id;
      ASSERT_EQ(f.add(), Err::None);
    }
    ASSERT_EQ(ov::db::COMMIT(), Err::None);
    ASSERT_EQ(f.close(), Err::None);
  }

  // Overwrites part of every third page past the first ten (which hold the catalogue and the
  // roots of the tables and keys): leaf pages of the records and of the keys.
  void damage() {
    std::fstream io(path, std::ios::in | std::ios::out | std::ios::binary);
    io.seekg(0, std::ios::end);
    const long pages = static_cast<long>(io.tellg()) / 8192;
    ASSERT_GT(pages, 20);
    for (long page = 10; page < pages; page += 3) {
      io.seekp(page * 8192 + 3000);
      io << std::string(200, '\x5A');
    }
  }

  // Overwrites part of the root page of the PERSON table and, with `keys`, of each of its keys.
  void damageRoots(bool keys) {
    std::vector<long> roots;
    sqlite3* db = nullptr;
    ASSERT_EQ(ov::db::detail::openKeyed(path, SQLITE_OPEN_READONLY, ov::db::detail::rawKey(kOwner), 0, db), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, keys ? "SELECT rootpage FROM sqlite_master WHERE tbl_name = 'PERSON'"
                                          : "SELECT rootpage FROM sqlite_master WHERE name = 'PERSON'",
                                 -1, &st, nullptr),
              SQLITE_OK);
    while (sqlite3_step(st) == SQLITE_ROW) roots.push_back(sqlite3_column_int(st, 0));
    sqlite3_finalize(st);
    sqlite3_close_v2(db);
    ASSERT_EQ(roots.size() > 1, keys);
    std::fstream io(path, std::ios::in | std::ios::out | std::ios::binary);
    for (long page : roots) {
      io.seekp((page - 1) * 8192 + 3000);
      io << std::string(200, '\x5A');
    }
  }

  // Reads the file back by its name key: every record it holds must be one that was written.
  void expectIntactRecords(int64_t& count) {
    File f(personDecl(buf, path, kOwner));
    ASSERT_EQ(f.open(), Err::None);
    count = f.records();
    ASSERT_EQ(f.set(f.key("PER:KeyName")), Err::None);
    int64_t seen = 0;
    std::string last;
    Err e;
    while ((e = f.next()) == Err::None) {
      ++seen;
      ASSERT_GE(buf.id, 1);
      ASSERT_LE(buf.id, kPeople);
      EXPECT_EQ(std::string(buf.name.str()), nameOf(buf.id));
      EXPECT_EQ(std::string(buf.city.str()), cityOf(buf.id));
      EXPECT_EQ(buf.date, 80000 + buf.id);
      EXPECT_LE(last, std::string(buf.name.str()));
      last = std::string(buf.name.str());
    }
    EXPECT_EQ(e, Err::NotAvailable);
    EXPECT_EQ(seen, count);
    // A record added now gets a position after every one the file ever held.
    f.clear();
    buf.id = kPeople + 1;
    buf.name = "Newcomer";
    ASSERT_EQ(f.add(), Err::None);
    EXPECT_GT(f.position(), kPeople);
    ASSERT_EQ(f.close(), Err::None);
  }

  ov::db::testing::TempDir tmp;
  fs::path dir{tmp.path()};
  std::string path;
  Person buf;
};

TEST_F(TableFile, ASoundFileIsLeftAsItIs) {
  const std::string before = slurp(path);
  Outcome r = tpsfix(path + " /K");
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_EQ(slurp(path), before);
  EXPECT_FALSE(fs::exists(path + ".bak"));
}

TEST_F(TableFile, ADamagedFileIsRebuiltFromWhatCanBeReadAndTheOriginalKept) {
  damage();
  const std::string damaged = slurp(path);
  // The layer itself cannot read the whole file any more.
  {
    File f(personDecl(buf, path, kOwner));
    ASSERT_EQ(f.open(), Err::None);
    ASSERT_EQ(f.set(), Err::None);
    Err e;
    int64_t n = 0;
    while ((e = f.next()) == Err::None) ++n;
    EXPECT_NE(e, Err::NotAvailable) << "the damage did not touch the records (" << n << " read)";
    f.close();
  }

  // A file of the user's beside it, named as a rebuilt file could be, is none of the repair's.
  const std::string users = path + ".tpsfix";
  { std::ofstream(users) << "the user's own"; }

  Outcome r = tpsfix(path + " /K");
  ASSERT_EQ(r.code, 1) << r.out;
  EXPECT_NE(r.out.find("PERSON: "), std::string::npos) << r.out;
  EXPECT_EQ(slurp(path + ".bak"), damaged);
  EXPECT_EQ(slurp(users), "the user's own");
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(dir)) left.push_back(e.path().filename().string());
  std::sort(left.begin(), left.end());
  const std::string name = fs::path(path).filename().string();
  EXPECT_EQ(left, (std::vector<std::string>{name, name + ".bak", name + ".tpsfix"}));

  int64_t count = 0;
  expectIntactRecords(count);
  EXPECT_GT(count, kPeople / 2);
  EXPECT_LT(count, kPeople) << "records on the damaged pages cannot have come back";
  // The rebuilt file passes the check.
  Outcome again = tpsfix(path + " /K");
  EXPECT_EQ(again.code, 0) << again.out;
}

TEST_F(TableFile, ALostRootPageIsReportedWithWhatIsKnownOfTheLoss) {
  // Every tenth record deleted: the table gave out 3000 row ids and holds 2700 records.
  {
    File f(personDecl(buf, path, kOwner));
    ASSERT_EQ(f.open(), Err::None);
    ASSERT_EQ(f.set(), Err::None);
    while (f.next() == Err::None) {
      if (buf.id % 10 == 0) {
        ASSERT_EQ(f.deleteRecord(), Err::None);
      }
    }
    ASSERT_EQ(f.records(), kPeople - kPeople / 10);
    ASSERT_EQ(f.close(), Err::None);
  }
  const std::string whole = slurp(path);
  struct Case {
    const char* what;
    bool keys;
    const char* line;
  };
  const Case kCases[] = {
      // The keys still count the records the table held.
      {"table root", false, "PERSON: 0 copied, 2700 lost, 0 refused by a unique key (the table held 2700 records)\n"},
      // Nothing left counts them: no number is made up.
      {"table and key roots", true,
       "PERSON: 0 copied, an unknown number lost, 0 refused by a unique key (the pages that would count them cannot "
       "be read)\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << whole;
    damageRoots(c.keys);
    Outcome r = tpsfix(path);
    ASSERT_EQ(r.code, 1) << r.out;
    EXPECT_NE(r.out.find(c.line), std::string::npos) << r.out;
    File f(personDecl(buf, path, kOwner));
    ASSERT_EQ(f.open(), Err::None);
    EXPECT_EQ(f.records(), 0);
    f.close();
  }
}

TEST_F(TableFile, WithoutKeepNoBackupStays) {
  damage();
  Outcome r = tpsfix(path);
  ASSERT_EQ(r.code, 1) << r.out;
  EXPECT_FALSE(fs::exists(path + ".bak"));
  int64_t count = 0;
  expectIntactRecords(count);
}

// The data file of the longest name ("SyncOVUSD.TPS") in a data folder of the longest path: the
// fresh file beside it took a name the table engine does not open, and the repair failed.
TEST_F(TableFile, AFileInADataFolderOfTheLongestPathIsRebuilt) {
  damage();
  std::string deep = dir.string();
  while (deep.size() + 60 < ov::files::kMaxDataFolderBytes) deep += "/" + std::string(50, 'd');
  deep += "/" + std::string(ov::files::kMaxDataFolderBytes - deep.size() - 1, 'e');
  ASSERT_EQ(deep.size(), ov::files::kMaxDataFolderBytes);
  fs::create_directories(deep);
  const std::string damaged = slurp(path);
  path = deep + "/SyncOVUSD.TPS";
  fs::rename(dir / "PEOPLE.TPS", path);

  Outcome r = tpsfix("'" + path + "' /K");
  ASSERT_EQ(r.code, 1) << r.out;
  EXPECT_EQ(slurp(path + ".bak"), damaged);
  int64_t count = 0;
  expectIntactRecords(count);
  EXPECT_GT(count, kPeople / 2);
  EXPECT_FALSE(fs::exists(path + ".tpsfix"));
}

TEST_F(TableFile, RefusalsLeaveTheFileUntouched) {
  damage();
  const std::string before = slurp(path);
  struct Case {
    const char* what;
    std::string args, owner;
    int code;
  };
  const Case kCases[] = {
      {"wrong owner password", path, "not-the-password", 2},
      {"no owner password", path, "", 2},
      {"no file named", "/K", kOwner, 3},
      {"missing file", (dir / "NOPE.TPS").string(), kOwner, 3},
      {"missing example file", path + " /E:" + (dir / "none.TPS").string(), kOwner, 3},
      {"unknown switch", path + " /Q", kOwner, 3},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    Outcome r = tpsfix(c.args, c.owner);
    EXPECT_EQ(r.code, c.code) << r.out;
    EXPECT_EQ(slurp(path), before);
  }
  // Held open by another program (the table layer's exclusive lock).
  int fd = ::open(path.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_SH), 0);
  Outcome r = tpsfix(path);
  EXPECT_EQ(r.code, 5) << r.out;
  ::close(fd);
  EXPECT_EQ(slurp(path), before);
  EXPECT_FALSE(fs::exists(path + ".bak"));
}

}  // namespace
