// One SQLCipher database per storage file, shared by every table of it that the process has open.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <string_view>
#include <thread>
#include <vector>

#include <sys/stat.h>

#include "platform/rt/err.h"

struct sqlite3;
struct sqlite3_stmt;
struct sqlite3_vfs;

namespace ov::db::detail {

// Where a storage name ("RO97.ZEZ\!Contact", ".\OVTpl", "data/MSGLINK") points: the storage
// file's absolute path and the table name (`label` when the name has no "\!" part). A name the
// user gave (an export file, a table file chosen by name) is the file of exactly that name. With
// `ownName` (the program's own fixed data file names, spelt in capitals on a file system that
// ignored case, which an older data folder may hold in another case) an existing file whose name
// differs only in case is taken when the exact name is missing.
struct StorageName {
  std::string path;
  std::string table;
};
StorageName resolveStorageName(std::string_view name, std::string_view label, bool ownName);

// Statements held (Stmt with one) in the process: while any is, no cached statement is let go.
inline std::atomic<int> g_stmtsHeld{0};

// A prepared statement that resets itself when the holder goes out of scope.
class Stmt {
 public:
  explicit Stmt(sqlite3_stmt* s = nullptr) : m_s(s) {
    if (m_s) g_stmtsHeld.fetch_add(1, std::memory_order_relaxed);
  }
  ~Stmt();
  Stmt(Stmt&& o) noexcept : m_s(o.m_s), m_clear(o.m_clear) { o.m_s = nullptr; }
  Stmt& operator=(Stmt&&) = delete;
  sqlite3_stmt* get() const { return m_s; }
  explicit operator bool() const { return m_s != nullptr; }
  // The holder binds every parameter before each step: its bindings are left as they are at
  // release (only the reset), which saves releasing each of them for every record written.
  void bindsAllEachTime() { m_clear = false; }

 private:
  sqlite3_stmt* m_s;
  bool m_clear = true;
};

// A set of row ids kept as runs of consecutive ids: the rows a bulk ADD writes one after another
// take one run, whatever their number.
class RowRuns {
 public:
  void insert(int64_t id);
  bool empty() const { return m_runs.empty(); }
  size_t runs() const { return m_runs.size(); }
  template <class F>
  void forEach(F&& f) const {
    for (const auto& [first, last] : m_runs)
      for (int64_t id = first;; ++id) {
        f(id);
        if (id == last) break;
      }
  }

 private:
  std::map<int64_t, int64_t> m_runs;  // first id of a run -> its last
};

class Storage {
 public:
  ~Storage();

  // Opens (or, with `create`, creates) the storage at `path` with `password` ("" = plain), or
  // returns the one this process has open. `exclusive` asks that no other process has it open.
  static rt::Err acquire(const std::string& path, const std::string& password, bool create, bool exclusive,
                         std::shared_ptr<Storage>& out, std::string& detail);
  // The storages of this process found lost (checkPlace) since the last call, one text each; those
  // lost before have their WAL emptied again when it could not be at first.
  static std::vector<std::string> findLost();
  // Every storage this process has open at `path` (or null).
  static std::shared_ptr<Storage> find(const std::string& path);

  sqlite3* db() const { return m_db; }
  const std::string& path() const { return m_path; }

  // A cached prepared statement, reset on release; null (with `detail`) when it does not compile.
  Stmt prepare(const std::string& sql);
  rt::Err exec(const std::string& sql, std::string* detail = nullptr);
  // The error code for an SQLite result on this storage, with its detail text.
  rt::Err mapError(int rc, std::string* detail) const;

  // Write transactions. begin() opens one (or a savepoint inside the active one); end() commits
  // or rolls back the innermost. The busy wait is `timeoutMs`.
  rt::Err begin(int timeoutMs, std::string* detail = nullptr);
  rt::Err end(bool commit, std::string* detail = nullptr);
  int depth() const { return m_depth; }
  // While a write transaction is open, a number that stays the same until a transaction or
  // savepoint begins or ends (or a rollback is counted); 0 outside one. What was read while it
  // stays the same and nonzero is what the file holds, but for this connection's own writes:
  // no other connection commits while this one holds the write lock.
  uint64_t writeSnapshot() const { return m_depth > 0 ? m_txnSerial : 0; }
  // Holds the page cache to `kib` KiB until the open transaction ends (committed or rolled back),
  // when the size it had comes back: a bulk change then takes the same memory however many
  // records it writes (pages past it go to the WAL early, uncommitted, which readers ignore).
  rt::Err boundCache(int kib, std::string* detail = nullptr);
  // Inside a transaction: writes the pages it has changed so far to the journal (uncommitted,
  // which readers ignore; a page changed again is written over in place), so that its COMMIT
  // has only the pages changed since to write. Outside one, nothing.
  rt::Err writeAhead(std::string* detail = nullptr);
  // Inside a transaction: the page cache sized, until the transaction ends, to keep every page of
  // the file changed and a quarter more (within the memory the cache may take), so that a change
  // of every record writes none of its pages before writeAheadUntil() or its COMMIT.
  rt::Err keepChangesCached(std::string* detail = nullptr);
  // Inside a transaction: as writeAhead, but the pages changed longest ago first and only until
  // `until` (one page at least); `left` tells whether changed pages remain. Until the transaction
  // ends the page cache is held to a few pages, so that every page read makes room by writing
  // one changed page; the pages the transaction reads meanwhile come from the file again. Each
  // page is written once, however many calls it takes, and the COMMIT has a few pages to write.
  rt::Err writeAheadUntil(std::chrono::steady_clock::time_point until, bool& left, std::string* detail = nullptr);
  // Sizes the page cache to the file (pageCacheKib) outside a transaction; at open and after
  // each commit.
  void fitCache();
  // An error when a transaction was begun here but SQLite has ended it on its own (it rolls a
  // transaction back after some failed writes, a full disk among them): writes must not go on
  // outside it, each committed on its own, until the transaction is ended here.
  rt::Err checkTransaction(std::string* detail) const;
  // Before a write: checkTransaction, and outside a transaction (a write committed on its own)
  // checkPlace.
  rt::Err checkWrite(std::string* detail);

  // Rollbacks that took back a change of the file's layout made inside what they undid (a table
  // made, columns added, keys built or dropped), counted: whoever remembers a table as made or
  // upgraded looks at it again once this has moved. A transaction that failed and was ended on
  // its own counts too, whatever it had changed.
  uint64_t layoutUndone() const { return m_layoutUndone; }

  // Changes made through this process to a table, counted so read-ahead can be dropped;
  // touchAll() counts a change of every table (a rollback).
  uint64_t generation(const std::string& table) const;
  void touch(const std::string& table);
  void touchAll() {
    ++m_epoch;
    ++m_txnSerial;
  }
  // What changeStamp counts of this process's changes: each write of the table (touch), and
  // every rollback, which may take back writes a reader has seen.
  uint64_t changeGeneration(const std::string& table) const;
  // The changes of each table counted in the file itself, so that every program sees them: a
  // commit counts one for each table it wrote (the update hook's tables), a write outside a
  // transaction one for its table (countChange). committedChanges reads the counts again
  // whenever another connection has committed since it last looked, else answers from memory.
  // Table keys are upper-cased table names.
  void countChange(const std::string& tableKey);
  uint64_t committedChanges(const std::string& tableKey);
  // The rows of `table` (its name in the file) as last counted on this connection, followed since
  // by the rows it added and deleted: false when that cannot be gone by (not counted yet, another
  // program has committed since, or a change was rolled back). A count to size a list by, not to
  // number by: a statement that fails half-way leaves it off by the rows it had changed.
  bool keptCount(const std::string& table, int64_t& n);
  void keepCount(const std::string& table, int64_t n);

  // None while the file at path() is still the one this storage has open. Once another file has
  // taken its place (a copy renamed over it) or none is there any more, an error naming the file,
  // for good: what is written here would go to a file nobody finds again, and the WAL beside the
  // name would be read as the new file's. On finding it, the WAL is emptied into the lost file
  // (unless a program of ours has the new file open already), so a program opening the file now
  // at the path reads that file as it is.
  rt::Err checkPlace(std::string* detail);
  bool lost() const { return m_lost; }
  // Whether what the file holds was changed by no program of ours since it was last looked at:
  // another program wrote over it in place (a copy restored with `cp`). Every change of ours
  // reaches the file through a check-point, which the shared WAL index records; a change to the
  // file that the index does not account for came from outside. The file is read between two
  // reads of the index that agree, so a check-point beginning meanwhile is never taken for one.
  bool overwritten();

  int defaultTimeoutMs() const { return m_timeoutMs; }
  // Reads every page: None when sound, else a text of the damage (`damaged` set).
  rt::Err quickCheck(std::string& detail, bool& damaged);
  const std::string& password() const { return m_password; }

  // The rows (table, row id) written through this connection in its open transaction; a change
  // over several storage files copies them into its intent record (commitTogether).
  const std::map<std::string, RowRuns, std::less<>>& touched() const { return m_touched; }

  // Waits until the copy of a large commit's WAL into the file, which runs beside the program on
  // a connection of its own, has ended (closing the storage waits for it as well).
  void waitForCheckpoint();
  // The WAL emptied (cut to nothing) by the check-point beside the program once it has copied
  // the WAL into the file, rather than by the last close: for a program whose last commit that
  // was. Nothing when no check-point runs beside the program.
  void emptyWalOnceCopied();
  // Syncs what the WAL holds so far beside the program (unless such a sync still runs): the sync
  // that makes a large commit durable then has less left to wait for. Pages of a transaction
  // still open are ignored by readers and recovery until its commit, synced or not.
  void startWalWriteback();
  // Inside a transaction whose pages were written ahead: syncs the WAL beside the program, as
  // startWalWriteback(), and waits for that sync only until `until`; `left` tells whether it still
  // runs (call again). The COMMIT's own sync then has the last few pages to wait for. The first
  // call of a transaction starts a sync of its own (waiting first for one still running, begun
  // before the last pages were written). Outside a transaction, or where the sync cannot run
  // beside the program, nothing.
  rt::Err syncWalUntil(std::chrono::steady_clock::time_point until, bool& left);
  // Outside a transaction: every page the cache holds unused is given back (they are read from
  // the file again as they are needed), and the memory the process has freed goes back to the
  // system, on a thread of its own. After a change or a read of the whole of a large file the cache would otherwise keep
  // it all while the program runs. Inside a transaction, nothing.
  void releaseMemory();
  // Every storage the process has open whose page cache holds more than a few pages and took
  // few (an eighth of what it holds, at least a megabyte) since the last call gives them back
  // (the heap is trimmed apart, see write_ahead.h): the cache, sized to the file, fills as lists
  // sort and passes read, and would keep what it read while the program sits idle or runs a task
  // now and then. Called now and then (the frame's tick); many pages read in between tell that
  // the file is at work, and it keeps them then.
  // The storages released are counted in the answer.
  static int releaseQuietCaches();

 private:
  static int onWalCommit(void* self, sqlite3* db, const char* name, int frames);
  // Starts (or asks the running one to repeat) the check-point beside the program; false when
  // it cannot run there and is to be done at once.
  bool checkpointBeside();
  void runCheckpoints(const std::string& key);  // the raw key, "" for a plain file
  rt::Err endLevel(bool commit, std::string* detail);
  int schemaCookie();  // PRAGMA schema_version: moved by every change of the layout, put back by a rollback
  static void onUpdate(void* self, int op, const char* db, const char* table, int64_t rowid);
  // Completes (or clears) the changes over several files that a program ended before finishing.
  bool completeIntents();  // false when some stay for a later open
  friend rt::Err commitTogether(const std::vector<std::shared_ptr<Storage>>&, std::string*);

  Storage() = default;
  sqlite3* m_db = nullptr;
  std::string m_path;
  std::string m_password;
  int m_lockFd = -1;
  uint64_t m_device = 0, m_inode = 0;  // of the file opened, to tell it from one put in its place
  bool m_lost = false;
  bool m_lostTold = false;  // findLost() has named it: once only, whoever saw the loss first
  // What the file looked like when last looked at (see overwritten()): its times and size, and
  // the check-point state of the WAL index then. m_shmFd reads the index (-1: not in WAL mode).
  struct Stamp {
    int64_t mtime = 0, ctime = 0, size = 0;
    unsigned char head[64] = {};  // the file's first bytes (an encrypted file's salt among them)
    unsigned char checkpoint[16] = {};
    uint64_t checkpointCalls = 0;  // m_checkpointCalls then
    bool taken = false;
  };
  // Whether no check-point of this program's (see checkpointCounted) nor of any program's (the
  // index's state) came between two stamps: after one, the file may have changed by our writes.
  static bool sameCheckpoints(const Stamp& a, const Stamp& b);
  // A passive check-point of the file through `db`, counted in m_checkpointCalls as it begins and
  // as it ends. One that fails half-way leaves the index's state as an earlier failure may have
  // left it, though it wrote to the file: the count tells it for this program's own.
  // `mode` as sqlite3_wal_checkpoint_v2 takes it (0, passive, by default).
  int checkpointCounted(sqlite3* db, const char* name, int mode = 0);
  // After a check-point of this program's: the file as it left it is the program's own (m_stamp).
  // Without it the next look would find the check-point's writes and take the file as it is then
  // for ours, a copy written over it since the check-point with it.
  void stampCheckpointed();
  std::atomic<uint64_t> m_checkpointCalls{0};
  bool takeStamp(Stamp& out) const;
  // Read locks on the WAL index through m_sampleFd (a descriptor of its own, so that letting them
  // go leaves a transaction's lock on m_shmFd alone): while held, no check-point writes to the
  // file and no writer starts the WAL again. False when they cannot be had within a millisecond.
  bool holdStill() const;
  void letGo() const;
  int m_sampleFd = -1;
  // The file's times, size and first bytes now, into `out` (its check-point state left alone).
  bool readFileStamp(Stamp& out) const;
  bool sameFile(const Stamp& a, const Stamp& b) const;
  // Marks the storage lost to a file written over in place (see checkPlace).
  rt::Err markOverwritten(std::string* detail);
  // While a write transaction runs, a read lock on the check-point lock of the WAL index keeps
  // every check-point (of any program) from writing to the file: whatever changes the file then
  // came from outside, and the check just before COMMIT compares the file with m_txnStamp.
  // Not taken (false) while this program's own check-point beside it is due or running, or when
  // another's does not end within 100 ms: that transaction's COMMIT has the older check only.
  bool holdCheckpointLock(int timeoutMs);
  void releaseCheckpointLock();
  // Whether the file was written over since the stamp taken with no check-point copying (the
  // check-pointer beside the program, before it copies frames).
  bool overwrittenSinceStamp();
  // At a commit of a transaction begun under that lock: the file unchanged since the check
  // before COMMIT is taken as this program's (m_stamp), what the check-pointer compares with.
  void stampCommitted();
  // Whether the file was put away or written over by another program while COMMIT wrote
  // (m_commitSpoilt): looked at as the commit's frames are written, under the lock when held.
  bool changedDuringCommit();
  // Whether the file the check-pointer beside the program copied frames into is another one
  // now (found after the copy: m_overwrittenBeside, which the next look tells).
  bool overwrittenWhileCopying();
  std::atomic<bool> m_overwrittenBeside{false};
  bool m_committing = false;  // inside COMMIT, the look after its writes still to be made
  bool m_commitSpoilt = false;
  bool m_checkpointLocked = false;
  Stamp m_txnStamp;
  mutable std::mutex m_stampMutex;  // guards m_stamp: the check-pointer beside the program reads it
  bool readCheckpointState(unsigned char (&out)[16]) const;
  int m_shmFd = -1;
  Stamp m_stamp;
  bool m_walReleased = false;  // the lost file's WAL emptied into it (or left to the new file's programs)
  std::string m_lostDetail;
  bool m_exclusive = false;
  int m_depth = 0;
  std::optional<int64_t> m_cacheBefore;  // the cache size boundCache() put aside
  bool m_writtenAhead = false;           // writeAheadUntil() has held the cache in this transaction
  int64_t m_cacheKib = 0;                // the size fitCache() set last
  int64_t m_cacheUsedSeen = 0;           // the cache's use (bytes) at the last releaseQuietCaches()
  int m_timeoutMs = 10000;
  uint64_t m_epoch = 0;
  uint64_t m_txnSerial = 1;
  struct Cached {
    sqlite3_stmt* stmt;
    int idleLooks;  // releaseQuietCaches() calls since it was last prepared
  };
  std::map<std::string, Cached, std::less<>> m_stmts;
  // Statements not prepared for a minute of looks are let go (the shapes of a pass, a sort, a
  // record changed in a few fields): kept, they held a megabyte at a million tasks.
  void dropIdleStatements();
  std::map<std::string, uint64_t, std::less<>> m_generations;
  void countChanges(const std::vector<std::string>& tableKeys);
  uint64_t m_rollbacks = 0;
  uint64_t m_layoutUndone = 0;
  int64_t m_dataVersion = -1;  // PRAGMA data_version when m_committed was read
  std::map<std::string, uint64_t, std::less<>> m_committed;
  struct NoCase {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const;
  };
  std::map<std::string, int64_t, NoCase> m_keptCounts;  // keptCount()'s, by table
  int64_t m_keptCountsVersion = -1;                     // PRAGMA data_version when they were kept
  uint64_t m_keptCountsRollbacks = 0;
  std::map<std::string, RowRuns, std::less<>> m_touched;
  std::thread m_checkpointer;
  std::mutex m_checkpointMutex;  // guards the three flags below
  bool m_checkpointRunning = false, m_checkpointAgain = false;
  bool m_emptyWal = false;  // emptyWalOnceCopied() asked it of the check-point running
  // The storage closes: the check-pointer beside it gives up its waits and goes no more.
  std::atomic<bool> m_closing{false};
  std::thread m_walSyncer;  // startWalWriteback()'s
  std::atomic<bool> m_walSyncing{false};
  bool m_walSyncAsked = false;  // syncWalUntil() has started its sync in this transaction
  friend struct StorageAccess;
};

// The page cache a storage file of `fileBytes` (its WAL included) is given, in KiB: the whole file
// and an eighth more, so that a table read again (a list sorted on a column no key leads, a pass
// over every task) decrypts each page once. At least 64 MiB; at most a quarter of the machine's
// memory and never more than 1 GiB (a file of 1,000,000 tasks, 564 MB, fits on a machine of 3 GB).
// SQLite takes the pages as they are read: a small file costs no more than before.
int64_t pageCacheKib(int64_t fileBytes);

// The page cache, and with it the memory each sort may take, from the moment keys are deferred
// for a bulk change until its transaction ends: 8 MiB, held there however many records the change
// brings (pages past it go to the WAL uncommitted, sorts to sealed temporary files), so that a
// bulk import takes the same memory for 100,000 records as for a million. A larger one does not
// make the import faster: the keys built afterwards read fewer pages back from the WAL, but each
// page of the larger cache and sort block costs a first touch, and both only fill with the file.
// Tests set a smaller one to reach the temporary files with fewer records.
int bulkCacheKib();
void setBulkCacheKib(int kib);

// Worker threads that sort the keys built after a bulk change (SQLite's PRAGMA threads): the
// records read go into blocks that the workers sort and write out while the next block fills, and
// merge beside the thread that builds the key. Each block held at once (one filling, one for each
// worker) takes an equal share of the bulk cache, so the sort's memory stays within it. Two where
// two or more cores are usable (on two, a third block sorting while the builder waits keeps both
// cores busier than one worker does), none on one, and none while the load average reaches the
// number of cores (the workers add work that only idle cores repay); tests set a number (-1: from
// the cores and the load).
int sortWorkers();
void setSortWorkers(int n);
// The workers for the sort of one key, which holds about `sortBytes`: none, unless tests set a
// number, for a sort that two blocks of the bulk cache would hold. Split among the workers, such a
// sort goes through sealed temporary files and a merge that one thread's block (or one spill of
// it) does without: each key of a 100,000-record import wrote 18 MB of temporary files and took
// twice as long.
int sortWorkers(int64_t sortBytes);

// For tests: the savepoints this process has opened inside transactions.
int64_t savepointsOpened();

// Gives a connection the SQL function ov_computed(id, field columns...): the text a sorted
// reading's computed column (Backend::SortColumn::computed) makes from the record whose field
// columns follow the id (table.cpp keeps the columns behind the ids).
void addComputedFunction(sqlite3* db);
// Gives a connection the series table that TableBackend::insertSeries inserts from.
void addSeriesModule(sqlite3* db);

// Commits the open transactions of `storages` (each at depth 1) as one change. With changes in
// more than one of them, the first to commit also stores an intent record: a copy of every row
// the others changed. The next open of that file completes a change that a program ended before
// all files had committed, so no kill leaves one file changed and another not.
rt::Err commitTogether(const std::vector<std::shared_ptr<Storage>>& storages, std::string* detail);

// Seam for tests: called with the number of storages committed so far during commitTogether.
void setCommitSeam(void (*seam)(int committed));
// Seam for tests: called with the storage's path after a transaction's last write, just before
// its COMMIT is checked and made.
void setBeforeCommitSeam(void (*seam)(const std::string& path));
// Seam for tests: called with the storage's path on the check-pointer beside the program, before
// it looks at the file and copies frames into it.
void setBesideCheckpointSeam(void (*seam)(const std::string& path));
// Seam for tests: called with the storage's path on the check-pointer beside the program once its
// connection is open, before that connection first reads the file.
void setBesideCheckpointOpenSeam(void (*seam)(const std::string& path));
// Seam for tests: called with the storage's path as a look at the file (whether another program
// wrote over it in place) has read the check-point state of the WAL index and is about to read
// the file's times, size and first bytes.
void setLookSeam(void (*seam)(const std::string& path));
// Seam for tests: called by File::deferKeys (of the keys named) and File::buildDeferredKeys with
// the file lock held, as the keys' drop or build begins.
void setKeyBuildSeam(void (*seam)());

// The catalogue table that marks a database as one of this layer's data files: every storage gets
// it when this layer creates the file, and every table opened records itself in it.
constexpr const char* kCatalogueTable = "_ov_tables";
constexpr const char* kCatalogueSql =
    "CREATE TABLE IF NOT EXISTS _ov_tables(name TEXT PRIMARY KEY COLLATE NOCASE, label TEXT, "
    "upgrade TEXT, version INTEGER, keys TEXT)";

// Copies the storage file at `path` (owner `password`, "" = plain) as one commit left it into a
// new file `target` with the same password, through the database's online backup: Made;
// NotDataFile when `path` is not one of this layer's data files (nothing written): a file that
// does not open with that password or holds no catalogue table, whatever the database engine
// makes of it otherwise (a one-byte file opens as an empty database; a database of another
// program opens too), an empty, a foreign or a damaged file; Failed with `detail` when it is one
// and could not be copied.
enum class SnapshotResult { Made, NotDataFile, Failed };
SnapshotResult snapshotStorage(const std::string& path, const std::string& password, const std::string& target,
                               int timeoutMs, std::string& detail);

// Reads every page of the storage file at `path` on a read-only connection, which changes nothing
// in the file (no journal mode set, no header written): Made when sound; NotDataFile when it does
// not read as a data file with `password` at all (the open says why); Failed with `detail` when
// its pages are damaged.
// With `whole` false only the file's first page and its catalogue are read (the key and the
// layout), which takes the same short time at any size.
// `cut`, when given, lets another thread cut the check short (then NotDataFile).
struct CheckCut {
  void cut();  // any thread
  std::mutex mutex;
  sqlite3* db = nullptr;  // the check's connection while it works
  bool done = false;      // cut: a check not begun yet does not begin
  // Cut: the check's waits for another program's lock end, and so do its statements, a
  // statement begun after cut() among them (the engine's interrupt is forgotten at one's start).
  std::atomic<bool> stopped{false};
};
SnapshotResult quickCheckReadOnly(const std::string& path, const std::string& password, std::string& detail,
                                  bool whole = true, CheckCut* cut = nullptr);

// Whether the storage file at `path` is one of this layer's data files and whole, looked at on a
// read-only connection that writes nothing to it: Made when it opens with `password`, holds the
// catalogue and its pages read through sound; NotDataFile when it does not open so, holds no
// catalogue or is too damaged to tell; Failed when it holds the catalogue and its pages are
// damaged. `detail` says why (without the file's name).
SnapshotResult inspectReadOnly(const std::string& path, const std::string& password, std::string& detail);

// readStorageTable (file.h).
bool readTableReadOnly(const std::string& path, const std::string& password, const std::string& table,
                       const std::vector<std::string>& columns, std::vector<std::vector<std::string>>& rows,
                       std::string& detail);

// The raw 256-bit key ("x'...'") of the storage files an owner password opens (PBKDF2-HMAC-SHA256
// with a fixed salt: every program reaches the same key from the password); "" for no password
// (a plain file).
std::string rawKey(const std::string& password);

// `name` as an SQL identifier, in double quotes.
std::string quoted(std::string_view name);
// `text` as an SQL string literal, in single quotes.
std::string literal(std::string_view text);

// Opens `path` (flags of sqlite3_open_v2) through `vfs` (null: the engine's own) and keys the
// connection with `key`, an owner password's rawKey() (empty: a plain file), waiting up to
// `timeoutMs` for another program's write (0: not at all). Pages are of 8 KiB (the size counts
// only for a file made new). Nothing of the file is read yet: the caller's first query shows a
// wrong key. The open's answer; `db` may be set even when it failed, and is the caller's to close
// either way.
int openKeyed(const std::string& path, int flags, const std::string& key, int timeoutMs, sqlite3*& db,
              const char* vfs = nullptr);

// A busy wait for a connection that works beside the program (the check-pointer, the read-through
// check): as the engine's own, short sleeps through the connection's VFS up to `timeoutMs` in all,
// but given up at once, as a lock not had, when `stop` is set. Closing the file or ending the
// program then waits for no lock of another program's: a job given up leaves the file as it was.
struct StoppableBusy {
  sqlite3_vfs* vfs = nullptr;  // the connection's VFS, whose xSleep the wait sleeps through
  const std::atomic<bool>* stop = nullptr;
  int timeoutMs = 0;
};
// Puts `wait` (which outlives the connection) in the place of `db`'s busy time-out; `vfsName` is
// the VFS the connection was opened through (null: the engine's own).
void useStoppableBusy(sqlite3* db, const char* vfsName, StoppableBusy& wait);

// Adds ov_key(layout, values...), the function the keys' indexes are built on, to `db`: a
// connection that writes records or builds keys of a storage file needs it.
void addKeyFunction(sqlite3* db);

// The process-wide lock that every file operation holds.
std::recursive_mutex& fileLock();

// The WAL pages (8 KiB each) from which a commit's check-point runs beside the program (4,096);
// smaller WALs are check-pointed as each commit ends, from 1,000 pages. A test sets it lower.
void setBesideCheckpointPages(int pages);

// Seams for tests: the next `n` bytes written to storage files succeed, then writes fail as on a
// full disk (negative: never). Applies to storages opened afterwards.
void setWriteBudget(int64_t n);
// Seam for tests: a write through the fault VFS (faultVfsName) fails as an I/O error when `fails`
// answers true for it (`wal`: a write to a WAL); null: none fails so.
void setWriteFault(std::function<bool(bool wal, const void* data, int n)> fails);
// The VFS of the seams above, over the default one.
const char* faultVfsName();
// Seam for tests: how many reads of a file (a data file, its WAL) went through that VFS so far.
int64_t readsThroughFaultVfs();
// Seam for tests: how many sleeps of a connection opened through that VFS (its busy waits among
// them) began so far.
int64_t sleepsThroughFaultVfs();
// Seam for tests: the next `n` transactions to begin find their file busy (error 32), as while
// another program writes to it.
void setBusyBegins(int n);
// Seam for tests: storages opened afterwards keep a rollback journal, as on a network folder.
void setRollbackJournal(bool on);

}  // namespace ov::db::detail
