#include "platform/files/detail/sealed_temp.h"

#define SQLITE_HAS_CODEC
#include <sqlcipher/sqlite3.h>

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <map>
#include <string>
#include <vector>

#include "platform/files/detail/storage.h"
#include "platform/files/tests/fixture.h"

namespace ov::db::detail {
namespace {

constexpr int kTempFlags = SQLITE_OPEN_TEMP_JOURNAL | SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE |
                           SQLITE_OPEN_EXCLUSIVE | SQLITE_OPEN_DELETEONCLOSE;

// A temporary file opened as the engine opens the runs of a sort.
class TempFile {
 public:
  TempFile() : m_vfs(sqlite3_vfs_find(sealedTempVfs())), m_mem(static_cast<size_t>(m_vfs->szOsFile)) {
    int out = 0;
    m_rc = m_vfs->xOpen(m_vfs, nullptr, file(), kTempFlags, &out);
  }
  ~TempFile() { close(); }
  int openResult() const { return m_rc; }
  sqlite3_file* file() { return reinterpret_cast<sqlite3_file*>(m_mem.data()); }
  int write(const std::string& s, sqlite3_int64 at) {
    return file()->pMethods->xWrite(file(), s.data(), static_cast<int>(s.size()), at);
  }
  int sync() { return file()->pMethods->xSync(file(), SQLITE_SYNC_NORMAL); }
  int read(std::string& s, int n, sqlite3_int64 at) {
    s.assign(static_cast<size_t>(n), '\x7f');
    return file()->pMethods->xRead(file(), s.data(), n, at);
  }
  void close() {
    if (m_rc == SQLITE_OK && file()->pMethods) file()->pMethods->xClose(file());
    m_rc = SQLITE_CANTOPEN;
  }

 private:
  sqlite3_vfs* m_vfs;
  std::vector<uint64_t> m_mem;  // aligned for the file structures
  int m_rc = SQLITE_CANTOPEN;
};

// The engine's temporary files this process holds open: their names are gone from the folder, so
// they are reached through the descriptors. The contents of each, by descriptor.
std::map<std::string, std::string> openTempFiles() {
  std::map<std::string, std::string> out;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    std::string target = std::filesystem::read_symlink(e.path(), ec).string();
    if (ec || target.find("etilqs_") == std::string::npos) continue;
    std::ifstream in(e.path(), std::ios::binary);
    out[e.path().string()] = std::string(std::istreambuf_iterator<char>(in), {});
  }
  return out;
}

std::string pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + i / 251) & 0xff);
  return s;
}

TEST(SealedTemp, ReadsBackWhatWasWrittenWhateverTheOffsetsAndSizes) {
  TempFile f;
  ASSERT_EQ(f.openResult(), SQLITE_OK);
  const std::string data = pattern(70001);
  // Written in pieces that start and end inside the cipher's blocks...
  const int pieces[] = {1, 7, 13, 16, 4093, 8192, 3, 31, 17000};
  size_t at = 0;
  for (size_t i = 0; at < data.size(); ++i) {
    size_t n = std::min<size_t>(static_cast<size_t>(pieces[i % std::size(pieces)]), data.size() - at);
    ASSERT_EQ(f.write(data.substr(at, n), static_cast<sqlite3_int64>(at)), SQLITE_OK);
    at += n;
  }
  // ...read back in other pieces, and a piece rewritten in the middle reads as rewritten.
  std::string got;
  for (auto [offset, size] : {std::pair{0, 70001}, {5, 11}, {4099, 9000}, {69990, 11}, {8191, 1}}) {
    ASSERT_EQ(f.read(got, size, offset), SQLITE_OK);
    EXPECT_EQ(got, data.substr(static_cast<size_t>(offset), static_cast<size_t>(size))) << offset;
  }
  ASSERT_EQ(f.write("rewritten", 12345), SQLITE_OK);
  ASSERT_EQ(f.read(got, 20, 12340), SQLITE_OK);
  EXPECT_EQ(got, data.substr(12340, 5) + "rewritten" + data.substr(12354, 6));
  // Past the end the engine gets what there is and zeros, as from any file.
  ASSERT_EQ(f.read(got, 20, 69991), SQLITE_IOERR_SHORT_READ);
  EXPECT_EQ(got, data.substr(69991) + std::string(10, '\0'));
  ASSERT_EQ(f.read(got, 8, 80000), SQLITE_IOERR_SHORT_READ);
  EXPECT_EQ(got, std::string(8, '\0'));
}

// Writes gathered and reads made ahead never change what a file reads: runs of a sort written
// page by page and read back side by side (as a merge reads them), pages rewritten inside a run
// that is being read, writes that skip ahead, truncations and reads past the end, against the
// same operations on plain bytes.
TEST(SealedTemp, GatheredWritesAndReadsAheadReadAsWritten) {
  TempFile f;
  ASSERT_EQ(f.openResult(), SQLITE_OK);
  std::string model;
  auto write = [&](const std::string& bytes, size_t at) {
    ASSERT_EQ(f.write(bytes, static_cast<sqlite3_int64>(at)), SQLITE_OK);
    if (model.size() < at + bytes.size()) model.resize(at + bytes.size(), '\0');
    model.replace(at, bytes.size(), bytes);
  };
  auto check = [&](size_t at, int n) {
    std::string got;
    const int rc = f.read(got, n, static_cast<sqlite3_int64>(at));
    std::string want = at < model.size() ? model.substr(at, static_cast<size_t>(n)) : std::string();
    EXPECT_EQ(rc, want.size() == static_cast<size_t>(n) ? SQLITE_OK : SQLITE_IOERR_SHORT_READ) << at;
    want.resize(static_cast<size_t>(n), '\0');
    EXPECT_TRUE(got == want) << "at " << at << ", " << n << " bytes";
  };
  constexpr size_t kPage = 8192, kRuns = 16, kRunPages = 24;  // as many runs as a merge reads
  const std::string data = pattern(kRuns * kRunPages * kPage + 977);
  for (size_t p = 0; p * kPage < data.size(); ++p) write(data.substr(p * kPage, kPage), p * kPage);
  // The runs read side by side, a page of each in turn: each run is read ahead, a few pages at a
  // time, and no window is lost before its pages are read.
  const int64_t ahead = sealedTempReadsAhead();
  for (size_t page = 0; page < kRunPages; ++page)
    for (size_t run = 0; run < kRuns; ++run) check((run * kRunPages + page) * kPage, static_cast<int>(kPage));
  EXPECT_GT(sealedTempReadsAhead() - ahead, static_cast<int64_t>(kRuns));
  EXPECT_LT(sealedTempReadsAhead() - ahead, static_cast<int64_t>(kRuns * kRunPages / 2));
  // Rewritten while read ahead: a page ahead of the reader, then a piece inside the page it reads.
  check(2 * kPage, static_cast<int>(kPage));
  check(3 * kPage, static_cast<int>(kPage));
  write(std::string(kPage, 'x'), 4 * kPage);
  write("inside", 3 * kPage + 100);
  check(3 * kPage, static_cast<int>(2 * kPage));
  check(4 * kPage, static_cast<int>(kPage));
  // Gathered writes that skip ahead go out on their own, and the size counts what is gathered.
  const size_t end = model.size();
  write(std::string(5000, 'h'), end);
  write("tail one", end + 5000);
  write(" and two", end + 5008);
  sqlite3_int64 size = 0;
  ASSERT_EQ(f.file()->pMethods->xFileSize(f.file(), &size), SQLITE_OK);
  EXPECT_EQ(static_cast<size_t>(size), model.size());
  check(end - 10, 5100);
  check(end + 4990, 40);  // past the end: what there is, then zeros
  // Truncated while windows hold what is cut off.
  check(kPage, static_cast<int>(kPage));
  check(2 * kPage, static_cast<int>(kPage));
  ASSERT_EQ(f.file()->pMethods->xTruncate(f.file(), static_cast<sqlite3_int64>(2 * kPage + 10)), SQLITE_OK);
  model.resize(2 * kPage + 10);
  check(2 * kPage, static_cast<int>(kPage));
  check(0, static_cast<int>(3 * kPage));
}

TEST(SealedTemp, NothingWrittenReachesTheDiskInTheClearAndTheFileGoesAtClose) {
  const auto before = openTempFiles();
  const std::string secret = "Call the supplier about the overdue order 4711. ";
  std::string text;
  while (text.size() < 20000) text += secret;
  auto a = std::make_unique<TempFile>();
  TempFile b;
  ASSERT_EQ(a->openResult(), SQLITE_OK);
  ASSERT_EQ(b.openResult(), SQLITE_OK);
  ASSERT_EQ(a->write(text, 0), SQLITE_OK);
  ASSERT_EQ(b.write(text, 0), SQLITE_OK);
  ASSERT_EQ(a->sync(), SQLITE_OK);  // what is gathered goes out (as before any read of it)
  ASSERT_EQ(b.sync(), SQLITE_OK);

  auto now = openTempFiles();
  std::vector<std::string> written;
  for (const auto& [fd, bytes] : now)
    if (!before.count(fd)) written.push_back(bytes);
  ASSERT_EQ(written.size(), 2u);  // one for each, both already without a name in any folder
  for (const std::string& bytes : written) {
    EXPECT_EQ(bytes.size(), text.size());
    EXPECT_EQ(bytes.find("supplier"), std::string::npos);
    EXPECT_EQ(bytes.find(secret.substr(0, 8)), std::string::npos);
  }
  // Each file has its own stream: the same text at the same place is sealed differently.
  EXPECT_NE(written[0], written[1]);
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    std::string target = std::filesystem::read_symlink(e.path(), ec).string();
    if (!before.count(e.path().string()) && target.find("etilqs_") != std::string::npos) {
      EXPECT_NE(target.find("(deleted)"), std::string::npos) << target;
    }
  }

  a.reset();
  EXPECT_EQ(openTempFiles().size(), before.size() + 1);
  b.close();
  EXPECT_EQ(openTempFiles().size(), before.size());
}

// A sort far larger than the page cache (the build of a key) runs through sealed files and comes
// out whole and in order; the data file's own reading and writing is not disturbed.
TEST(SealedTemp, ASortLargerThanTheCacheGoesThroughSealedFiles) {
  testing::TempDir dir;
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2((dir / "sort.db").c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                            sealedTempVfs()),
            SQLITE_OK);
  std::unique_ptr<sqlite3, int (*)(sqlite3*)> closer(db, sqlite3_close_v2);
  ASSERT_EQ(sqlite3_key(db, "k", 1), SQLITE_OK);
  const char* setup =
      "PRAGMA temp_store=FILE; PRAGMA cache_size=-512; PRAGMA journal_mode=WAL;"
      "CREATE TABLE t(v TEXT);"
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 40000)"
      "  INSERT INTO t SELECT printf('%08d secret text of the row padded out to fill a page or two', (i * 7919) % 40000)"
      "  FROM n;";
  ASSERT_EQ(sqlite3_exec(db, setup, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  const int64_t opened = sealedTempFilesOpened(), written = sealedTempBytesWritten();
  ASSERT_EQ(sqlite3_exec(db, "CREATE INDEX ix ON t(v)", nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  EXPECT_GT(sealedTempFilesOpened(), opened);
  EXPECT_GT(sealedTempBytesWritten() - written, 2 * 1024 * 1024);  // the rows, well past the 512 KiB cache

  sqlite3_stmt* st = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT v FROM t INDEXED BY ix ORDER BY v", -1, &st, nullptr), SQLITE_OK);
  int rows = 0;
  bool ordered = true;  // the rows hold 0 to 39,999 once each
  while (sqlite3_step(st) == SQLITE_ROW) {
    std::string v = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    ordered = ordered && std::stoi(v.substr(0, 8)) == rows;
    ++rows;
  }
  sqlite3_finalize(st);
  EXPECT_EQ(rows, 40000);
  EXPECT_TRUE(ordered);
  ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), "ok");
  sqlite3_finalize(st);
}

sqlite3* openThroughSealing(const std::string& path) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, sealedTempVfs()) != SQLITE_OK) {
    sqlite3_close_v2(db);
    return nullptr;
  }
  sqlite3_busy_timeout(db, 2000);
  return db;
}

int run(sqlite3* db, const std::string& sql) { return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr); }

std::string single(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* st = nullptr;
  std::string out = "(error)";
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
    out = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
  sqlite3_finalize(st);
  return out;
}

// The WAL's writes are gathered into runs. A transaction that spills pages from a small cache into
// the WAL and then rolls back must not leave any of them gathered: once its write lock is given
// back, another connection (another program) commits frames at the same places of the WAL, and
// a run written later would land over that commit, which the next check-point or recovery would
// then lose or take for garbage.
TEST(SealedTemp, WalFramesOfARolledBackTransactionNeverLandOverAnotherCommit) {
  testing::TempDir dir;
  const std::string path = dir / "wal.db";
  sqlite3* a = openThroughSealing(path);
  ASSERT_NE(a, nullptr);
  ASSERT_EQ(run(a, "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0; CREATE TABLE t(who TEXT, v BLOB);"
                   "INSERT INTO t VALUES('setup', zeroblob(10));"),
            SQLITE_OK)
      << sqlite3_errmsg(a);
  sqlite3* b = openThroughSealing(path);
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(single(b, "SELECT count(*) FROM t"), "1");

  // A: pages spilled from a cache of a few pages, about 80 KiB of frames, less than one run.
  const int64_t runsBefore = walRunsWritten();
  ASSERT_EQ(run(a, "PRAGMA cache_size=4; BEGIN;"
                   "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20)"
                   "  INSERT INTO t SELECT 'rolled back', randomblob(3000) FROM n;"
                   "ROLLBACK;"),
            SQLITE_OK)
      << sqlite3_errmsg(a);
  // B commits as many frames at the same places of the WAL.
  ASSERT_EQ(run(b, "BEGIN;"
                   "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20)"
                   "  INSERT INTO t SELECT 'committed', zeroblob(3000) FROM n;"
                   "COMMIT;"),
            SQLITE_OK)
      << sqlite3_errmsg(b);
  // The runs went out gathered: far fewer writes than the 40-odd frames of two transactions.
  const int64_t runs = walRunsWritten() - runsBefore;
  EXPECT_GE(runs, 2);
  EXPECT_LE(runs, 8);

  // A reads and ends (a gathered run would go out now at the latest), then B, the last, copies
  // the WAL into the file.
  EXPECT_EQ(single(a, "SELECT count(*) FROM t WHERE who = 'committed'"), "20");
  ASSERT_EQ(sqlite3_close_v2(a), SQLITE_OK);
  EXPECT_EQ(single(b, "SELECT count(*) FROM t WHERE who = 'committed' AND v = zeroblob(3000)"), "20");
  ASSERT_EQ(sqlite3_close_v2(b), SQLITE_OK);

  sqlite3* again = openThroughSealing(path);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(single(again, "PRAGMA integrity_check"), "ok");
  EXPECT_EQ(single(again, "SELECT count(*) FROM t WHERE who = 'committed' AND v = zeroblob(3000)"), "20");
  EXPECT_EQ(single(again, "SELECT count(*) FROM t"), "21");
  sqlite3_close_v2(again);
}

// What a connection reads ahead of the WAL serves it only until its next lock: another connection
// that restarts the WAL from its start after a check-point writes new frames where the old ones
// were read, and a read after that must find the new ones. The check-point copies the frames it
// reads ahead into the file whole.
TEST(SealedTemp, WalFramesReadAheadAreNeverServedPastTheConnectionsNextLock) {
  testing::TempDir dir;
  // A file and its WAL of a dozen frames (well within one read ahead), copied as they lie while
  // their program holds them: the first connection to the copy recovers the WAL, reading its
  // frames one after another from the start.
  {
    sqlite3* maker = openThroughSealing(dir / "made.db");
    ASSERT_NE(maker, nullptr);
    ASSERT_EQ(run(maker, "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;"
                         "CREATE TABLE t(n INTEGER PRIMARY KEY, v BLOB);"
                         "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 8)"
                         "  INSERT INTO t SELECT i, zeroblob(3000) FROM n;"),
              SQLITE_OK)
        << sqlite3_errmsg(maker);
    std::filesystem::copy_file(dir / "made.db", dir / "ahead.db");
    std::filesystem::copy_file(dir / "made.db-wal", dir / "ahead.db-wal");
    sqlite3_close_v2(maker);
  }
  const std::string path = dir / "ahead.db";
  sqlite3* b = openThroughSealing(path);
  ASSERT_NE(b, nullptr);
  const int64_t aheadBefore = walReadsAhead();
  EXPECT_EQ(single(b, "SELECT count(*) FROM t WHERE v = zeroblob(3000)"), "8");
  EXPECT_GT(walReadsAhead(), aheadBefore);  // B read the frames ahead
  // A copies the WAL into the file, then writes again: the WAL starts over from its beginning,
  // over the frames B read.
  sqlite3* a = openThroughSealing(path);
  ASSERT_NE(a, nullptr);
  ASSERT_EQ(run(a, "PRAGMA wal_checkpoint(RESTART)"), SQLITE_OK);
  ASSERT_EQ(run(a, "UPDATE t SET v = zeroblob(2999)"), SQLITE_OK) << sqlite3_errmsg(a);
  EXPECT_EQ(single(b, "SELECT count(*) FROM t WHERE v = zeroblob(2999)"), "8");
  EXPECT_EQ(single(b, "PRAGMA integrity_check"), "ok");
  ASSERT_EQ(run(a, "UPDATE t SET v = randomblob(3000) WHERE n % 2 = 0"), SQLITE_OK) << sqlite3_errmsg(a);
  // B copies A's frames into the file (reading them ahead), and the file alone holds them.
  ASSERT_EQ(run(b, "PRAGMA wal_checkpoint(TRUNCATE)"), SQLITE_OK) << sqlite3_errmsg(b);
  const std::string evens = single(a, "SELECT hex(group_concat(v)) FROM t WHERE n % 2 = 0");
  ASSERT_EQ(sqlite3_close_v2(a), SQLITE_OK);
  ASSERT_EQ(sqlite3_close_v2(b), SQLITE_OK);
  sqlite3* again = openThroughSealing(path);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(single(again, "PRAGMA integrity_check"), "ok");
  EXPECT_EQ(single(again, "SELECT hex(group_concat(v)) FROM t WHERE n % 2 = 0"), evens);
  EXPECT_EQ(single(again, "SELECT count(*) FROM t WHERE v = zeroblob(2999)"), "4");
  sqlite3_close_v2(again);
}

// A transaction that spills pages from its cache and changes them again writes their frames'
// checksums again once its commit frame is written, the commit frame's own last. That write
// failing fails the commit: nothing of it is seen, and a recovery of the files as they lie keeps
// the commits before it. (Gathered, the header went out only with the write lock given back, its
// error unheard, the commit seen by every reader and then lost by a recovery with every commit
// after it.)
TEST(SealedTemp, AFailedWriteAfterTheCommitFrameFailsTheCommit) {
  // Under the sealing VFS, a base that fails the WAL's lone writes of a commit frame's header
  // (bytes 4 to 7: the file's size after the commit) while armed, as a full disk would.
  std::atomic<int> failCommitHeaders{0};
  setWriteFault([&](bool wal, const void* data, int n) {
    const auto* b = static_cast<const unsigned char*>(data);
    if (!wal || n != 24 || (b[4] | b[5] | b[6] | b[7]) == 0 || failCommitHeaders.load() == 0) return false;
    --failCommitHeaders;
    return true;
  });
  struct Disarm {
    ~Disarm() { setWriteFault(nullptr); }
  } disarm;
  testing::TempDir dir;
  const std::string path = dir / "commit.db";
  sqlite3* a = nullptr;
  ASSERT_EQ(sqlite3_open_v2(path.c_str(), &a, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, sealedTempVfs(faultVfsName())),
            SQLITE_OK);
  ASSERT_EQ(run(a, "PRAGMA page_size=4096; PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"
                   "PRAGMA wal_autocheckpoint=0; CREATE TABLE t(id INTEGER PRIMARY KEY, who TEXT, v BLOB);"
                   "INSERT INTO t VALUES(0, 'before', zeroblob(10));"),
            SQLITE_OK)
      << sqlite3_errmsg(a);
  ASSERT_EQ(run(a, "PRAGMA cache_size=10; BEGIN;"
                   "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 60)"
                   "  INSERT INTO t SELECT i, 'spilled', randomblob(1500) FROM n;"
                   "UPDATE t SET who = 'changed again' WHERE id <= 60;"),
            SQLITE_OK)
      << sqlite3_errmsg(a);
  failCommitHeaders = 1;
  EXPECT_NE(run(a, "COMMIT"), SQLITE_OK) << "the commit's last write failed";
  EXPECT_EQ(failCommitHeaders.load(), 0) << "the commit frame's header was written again alone";
  failCommitHeaders = 0;
  (void)run(a, "ROLLBACK");
  EXPECT_EQ(single(a, "SELECT count(*) FROM t"), "1");
  ASSERT_EQ(run(a, "INSERT INTO t VALUES(1000, 'after', zeroblob(100))"), SQLITE_OK) << sqlite3_errmsg(a);

  // The program ends here, its files as they lie.
  const std::string copy = dir / "copy.db";
  std::filesystem::copy_file(path, copy);
  std::filesystem::copy_file(path + "-wal", copy + "-wal");
  sqlite3_close_v2(a);
  sqlite3* again = openThroughSealing(copy);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(single(again, "PRAGMA integrity_check"), "ok");
  EXPECT_EQ(single(again, "SELECT group_concat(who) FROM t"), "before,after");
  sqlite3_close_v2(again);
}

}  // namespace
}  // namespace ov::db::detail
