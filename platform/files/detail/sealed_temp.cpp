#include "platform/files/detail/sealed_temp.h"

#define SQLITE_HAS_CODEC
#include <sqlcipher/sqlite3.h>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files/detail/page_memory.h"

namespace ov::db::detail {
namespace {

constexpr int kTempKinds =
    SQLITE_OPEN_TEMP_JOURNAL | SQLITE_OPEN_SUBJOURNAL | SQLITE_OPEN_TRANSIENT_DB | SQLITE_OPEN_TEMP_DB;

std::atomic<int64_t> g_opened{0};
std::atomic<int64_t> g_written{0};
std::atomic<int64_t> g_tempReadsAhead{0};

// The most one write call takes: the underlying VFS writes less than 128 KiB in one call. Both
// the temporary files and the WAL gather their writes into runs of up to this.
constexpr int kLongestRun = 127 * 1024;

// The process's key for its temporary files: drawn once, held only in memory.
const unsigned char* processKey() {
  static unsigned char key[32];
  static const bool drawn = RAND_bytes(key, sizeof key) == 1;
  return drawn ? key : nullptr;
}

struct SealedVfs {
  sqlite3_vfs vfs;  // first: the engine hands back the pointer to it
  sqlite3_vfs* base;
  std::string name;
};

// A sort's runs are written and read back 8 KiB at a time, each a call into the system, by the
// thread that sorts: on a virtual machine a call costs as much as copying its bytes. Writes that
// follow one another are gathered (sealed) and go out as one of up to 127 KiB; reads that
// continue where an earlier one ended read ahead 32 KiB, into one of 16 windows (a merge reads up
// to 16 runs of the same file side by side). Only this connection ever sees the file: a read, a
// size, a sync, a truncation or a file control first writes what is gathered, a write drops the
// windows it overlaps, and what is gathered when the file closes goes with it (it is deleted).
constexpr int kTempRun = kLongestRun;
constexpr int kAheadBytes = 32 * 1024;
constexpr int kAheadWindows = 16;
constexpr int kRecentEnds = 32;

struct AheadWindow {
  std::unique_ptr<unsigned char[]> bytes;  // kAheadBytes, sealed as on the disk; made at first use
  sqlite3_int64 at = 0;
  int length = 0;  // 0: holds nothing
  uint64_t used = 0;
};

// Lives in the memory the engine gives for the file (aligned to 8 bytes), followed by the
// underlying VFS's own file.
struct SealedFile {
  sqlite3_file base;
  sqlite3_file* real;
  EVP_CIPHER_CTX* cipher;
  unsigned char nonce[8];
  std::vector<unsigned char> sealed;  // a write too large to gather, as it goes to the file
  std::unique_ptr<unsigned char[]> run;  // kTempRun bytes gathered, sealed; made at first use
  int runLength = 0;
  sqlite3_int64 runAt = 0;
  AheadWindow ahead[kAheadWindows];
  sqlite3_int64 recentEnds[kRecentEnds] = {};  // where the last reads ended
  int recentNext = 0;
  uint64_t clock = 0;
};
static_assert(alignof(SealedFile) <= 8 && sizeof(SealedFile) % 8 == 0);

SealedFile* sealedOf(sqlite3_file* f) { return reinterpret_cast<SealedFile*>(f); }

// Encrypts or decrypts (the same in counter mode) `n` bytes that lie at `offset` of the file.
bool crypt(SealedFile* f, unsigned char* out, const unsigned char* in, int n, sqlite3_int64 offset) {
  unsigned char iv[16];
  std::memcpy(iv, f->nonce, 8);
  uint64_t block = static_cast<uint64_t>(offset) / 16;
  for (int i = 15; i >= 8; --i, block >>= 8) iv[i] = static_cast<unsigned char>(block);
  if (EVP_EncryptInit_ex(f->cipher, nullptr, nullptr, nullptr, iv) != 1) return false;
  int len = 0;
  if (int skip = static_cast<int>(offset % 16); skip > 0) {
    unsigned char discard[16] = {};
    if (EVP_EncryptUpdate(f->cipher, discard, &len, discard, skip) != 1) return false;
  }
  return EVP_EncryptUpdate(f->cipher, out, &len, in, n) == 1 && len == n;
}

int sealedClose(sqlite3_file* file) {
  SealedFile* f = sealedOf(file);
  int rc = f->real->pMethods ? f->real->pMethods->xClose(f->real) : SQLITE_OK;
  EVP_CIPHER_CTX_free(f->cipher);
  f->~SealedFile();
  return rc;
}

// Writes what is gathered; an error is the caller's (the engine's statement fails with it).
int flushRun(SealedFile* f) {
  if (f->runLength == 0) return SQLITE_OK;
  const int n = f->runLength;
  f->runLength = 0;
  int rc = f->real->pMethods->xWrite(f->real, f->run.get(), n, f->runAt);
  if (rc == SQLITE_OK) g_written.fetch_add(n, std::memory_order_relaxed);
  return rc;
}

void dropAhead(SealedFile* f, sqlite3_int64 from, sqlite3_int64 to) {
  for (AheadWindow& w : f->ahead)
    if (w.length > 0 && from < w.at + w.length && w.at < to) w.length = 0;
}

// Reads `n` bytes at `offset` as they are on the disk, past the end reading as zeros; SQLITE_OK or
// SQLITE_IOERR_SHORT_READ with `got` the bytes the file holds.
int readSealed(SealedFile* f, unsigned char* out, int n, sqlite3_int64 offset, int& got) {
  int rc = f->real->pMethods->xRead(f->real, out, n, offset);
  got = n;
  if (rc == SQLITE_IOERR_SHORT_READ) {
    // What lies past the end reads as zeros, as the engine expects: only the bytes the file
    // holds are decrypted.
    sqlite3_int64 size = 0;
    if (f->real->pMethods->xFileSize(f->real, &size) != SQLITE_OK) return SQLITE_IOERR_READ;
    got = size <= offset ? 0 : static_cast<int>(std::min<sqlite3_int64>(n, size - offset));
  }
  return rc;
}

// Serves the read from a window that holds it whole.
bool readFromWindow(SealedFile* f, unsigned char* out, int n, sqlite3_int64 offset, bool& ok) {
  for (AheadWindow& w : f->ahead) {
    if (w.length > 0 && offset >= w.at && offset + n <= w.at + w.length) {
      w.used = ++f->clock;
      ok = crypt(f, out, w.bytes.get() + (offset - w.at), n, offset);
      return true;
    }
  }
  return false;
}

int sealedRead(sqlite3_file* file, void* data, int n, sqlite3_int64 offset) {
  SealedFile* f = sealedOf(file);
  if (int rc = flushRun(f); rc != SQLITE_OK) return rc;
  auto* bytes = static_cast<unsigned char*>(data);
  bool ok = true;
  bool continues = false;
  for (sqlite3_int64 end : f->recentEnds) continues = continues || (end == offset && end > 0);
  f->recentEnds[f->recentNext] = offset + n;
  f->recentNext = (f->recentNext + 1) % kRecentEnds;
  if (n > 0 && readFromWindow(f, bytes, n, offset, ok)) return ok ? SQLITE_OK : SQLITE_IOERR_READ;
  if (continues && n > 0 && n < kAheadBytes) {
    AheadWindow* w = &f->ahead[0];
    for (AheadWindow& c : f->ahead) {
      if (c.length == 0) {
        w = &c;
        break;
      }
      if (c.used < w->used) w = &c;
    }
    w->length = 0;
    if (!w->bytes) w->bytes.reset(new (std::nothrow) unsigned char[kAheadBytes]);
    if (w->bytes) {
      int got = 0;
      const int rc = readSealed(f, w->bytes.get(), kAheadBytes, offset, got);
      if (rc != SQLITE_OK && rc != SQLITE_IOERR_SHORT_READ) return rc;
      w->at = offset;
      w->length = got;
      g_tempReadsAhead.fetch_add(1, std::memory_order_relaxed);
      if (readFromWindow(f, bytes, n, offset, ok)) return ok ? SQLITE_OK : SQLITE_IOERR_READ;
    }
  }
  int got = 0;
  const int rc = readSealed(f, bytes, n, offset, got);
  if (rc != SQLITE_OK && rc != SQLITE_IOERR_SHORT_READ) return rc;
  if (got > 0 && !crypt(f, bytes, bytes, got, offset)) return SQLITE_IOERR_READ;
  return rc;
}

int sealedWrite(sqlite3_file* file, const void* data, int n, sqlite3_int64 offset) {
  SealedFile* f = sealedOf(file);
  if (n <= 0) {
    if (int rc = flushRun(f); rc != SQLITE_OK) return rc;
    return f->real->pMethods->xWrite(f->real, data, n, offset);
  }
  dropAhead(f, offset, offset + n);
  const auto* in = static_cast<const unsigned char*>(data);
  if (f->runLength > 0 && (offset != f->runAt + f->runLength || f->runLength + n > kTempRun)) {
    if (int rc = flushRun(f); rc != SQLITE_OK) return rc;
  }
  if (n <= kTempRun / 4) {
    if (!f->run) f->run.reset(new (std::nothrow) unsigned char[kTempRun]);
    if (f->run) {
      if (f->runLength == 0) f->runAt = offset;
      if (!crypt(f, f->run.get() + f->runLength, in, n, offset)) return SQLITE_IOERR_WRITE;
      f->runLength += n;
      return SQLITE_OK;
    }
  }
  if (int rc = flushRun(f); rc != SQLITE_OK) return rc;
  if (f->sealed.size() < static_cast<size_t>(n)) {
    try {
      f->sealed.resize(static_cast<size_t>(n));
    } catch (const std::bad_alloc&) {
      return SQLITE_NOMEM;
    }
  }
  if (!crypt(f, f->sealed.data(), in, n, offset)) return SQLITE_IOERR_WRITE;
  int rc = f->real->pMethods->xWrite(f->real, f->sealed.data(), n, offset);
  if (rc == SQLITE_OK) g_written.fetch_add(n, std::memory_order_relaxed);
  return rc;
}

int sealedFileControl(sqlite3_file* file, int op, void* arg) {
  SealedFile* f = sealedOf(file);
  if (int rc = flushRun(f); rc != SQLITE_OK) return rc;
  // Mapped pages would hand the engine the sealed bytes: the file is never mapped.
  if (op == SQLITE_FCNTL_MMAP_SIZE) {
    *static_cast<sqlite3_int64*>(arg) = 0;
    return SQLITE_OK;
  }
  return f->real->pMethods->xFileControl(f->real, op, arg);
}

const sqlite3_io_methods kSealedMethods = {
    1,  // no shared memory, no mapping
    sealedClose,
    sealedRead,
    sealedWrite,
    [](sqlite3_file* file, sqlite3_int64 size) {
      SealedFile* f = sealedOf(file);
      dropAhead(f, 0, INT64_MAX);
      if (int rc = flushRun(f); rc != SQLITE_OK) return rc;
      return f->real->pMethods->xTruncate(f->real, size);
    },
    [](sqlite3_file* file, int flags) {
      SealedFile* f = sealedOf(file);
      if (int rc = flushRun(f); rc != SQLITE_OK) return rc;
      return f->real->pMethods->xSync(f->real, flags);
    },
    [](sqlite3_file* file, sqlite3_int64* size) {
      SealedFile* f = sealedOf(file);
      if (int rc = flushRun(f); rc != SQLITE_OK) return rc;
      return f->real->pMethods->xFileSize(f->real, size);
    },
    [](sqlite3_file* f, int lock) { return sealedOf(f)->real->pMethods->xLock(sealedOf(f)->real, lock); },
    [](sqlite3_file* f, int lock) { return sealedOf(f)->real->pMethods->xUnlock(sealedOf(f)->real, lock); },
    [](sqlite3_file* f, int* out) {
      return sealedOf(f)->real->pMethods->xCheckReservedLock(sealedOf(f)->real, out);
    },
    sealedFileControl,
    [](sqlite3_file* f) { return sealedOf(f)->real->pMethods->xSectorSize(sealedOf(f)->real); },
    [](sqlite3_file* f) { return sealedOf(f)->real->pMethods->xDeviceCharacteristics(sealedOf(f)->real); },
    nullptr, nullptr, nullptr, nullptr,
    [](sqlite3_file*, sqlite3_int64, int, void** out) {
      *out = nullptr;
      return SQLITE_OK;
    },
    [](sqlite3_file*, sqlite3_int64, void*) { return SQLITE_OK; },
};

// ---- the data file and its WAL ----
//
// The engine writes a WAL frame as two writes, its 24-byte header and then its page, each a call
// into the system; a large import writes tens of thousands of frames, and on a virtual machine a
// call costs as much as copying the page. The WAL's writes that follow one another are gathered
// here (up to 127 KiB) and go out as one. A gathered byte never outlives the write lock it was
// made under, so neither this connection nor any other program can see the WAL differently:
// - the WAL's frames are written only by the connection that holds the WAL's write lock, and that
//   lock is taken and given back only through the data file's xShmLock (of the same connection:
//   the WAL is linked to the data file its pager opened). Every xShmLock, xLock, xUnlock, xSync
//   and xClose of the data file first writes what its WAL has gathered: a transaction that rolls
//   back (frames it spilled from the cache gathered) has them on the disk before its lock goes,
//   where the next writer writes over them as it would over the engine's own. Nothing is gathered
//   unless the WAL index is in shared memory (the data file mapped it), where locks go through
//   xShmLock;
// - a commit frame (its header names the file's size after the commit, bytes 4 to 7) goes out
//   with the writes before it as soon as its page is written, before the engine marks the frames
//   committed in the WAL index, where readers (in this process too) find them; what the commit
//   writes after it (checksums written again over frames it changed twice, padding frames) is not
//   gathered, so its errors reach the commit, until the write lock next moves;
// - a read, sync, truncation, size, file control or close of the WAL, and a write that does not
//   follow the gathered run, first write what is gathered: writes reach the file in the order
//   the engine made them;
// - a gathered run that cannot be written is dropped, and the WAL fails every write, read and sync
//   until the write lock is next taken or given back: the engine has had an error inside the
//   transaction and must roll it back, so no commit can rely on the dropped frames.
// Reads that follow one another (a check-point copying frames in the order of their pages, which
// a bulk change wrote in nearly that order; a recovery) are read ahead in one call of up to
// 127 KiB. What is read ahead serves only until the connection's next lock call (of its data file
// or its shared memory) and is dropped at any write, truncation, sync or close of the WAL: while a
// connection holds its read lock no program rewrites the frames of its snapshot, the only ones it
// reads, and every new snapshot begins with a lock call. Only a WAL linked to its data file with a
// shared WAL index reads ahead.
constexpr int kWalRun = kLongestRun;
constexpr int kFrameHeader = 24;

struct WalFile;

struct DbFile {
  sqlite3_file base;  // first: the engine hands back the pointer to it
  sqlite3_file* real;
  sqlite3_io_methods* methods;  // the real file's level of methods, each handed on
  const char* name;             // as the engine opened it: the pager's own name
  WalFile* wal;                 // the same pager's WAL while it is open
  bool shm;                     // the WAL index is in shared memory
};

struct WalFile {
  sqlite3_file base;  // first: the engine hands back the pointer to it
  sqlite3_file* real;
  DbFile* db;          // the data file of the same connection (null: nothing is gathered)
  unsigned char* run;  // kWalRun bytes, made at the first write gathered
  int runLength;
  sqlite3_int64 runAt;
  bool commitPage;  // the last write was a commit frame's header: its page ends the run
  bool committed;   // a commit frame has gone out: nothing is gathered until a lock moves
  bool failed;      // a gathered run was dropped: every write fails until the write lock moves
  unsigned char* ahead;  // kWalRun bytes read ahead, made at the first read that follows another
  int aheadLength;
  sqlite3_int64 aheadAt;
  sqlite3_int64 lastReadEnd;
};
static_assert(alignof(WalFile) <= 8 && sizeof(WalFile) % 8 == 0);
static_assert(alignof(DbFile) <= 8 && sizeof(DbFile) % 8 == 0);

std::atomic<int64_t> g_walRunsWritten{0};
std::atomic<int64_t> g_walReadsAhead{0};

// The data files of this process open through a sealing VFS, by the name pointer the engine
// opened each with; a WAL finds its data file among them (linkWal).
std::mutex& dbFilesMutex() {
  static auto* m = new std::mutex;
  return *m;
}
std::map<const char*, DbFile*>& dbFiles() {
  static auto* m = new std::map<const char*, DbFile*>;
  return *m;
}

// The data file whose pager opened the WAL named `walName`. The engine keeps a pager's names in
// one block, the data file's first and its WAL's after it: the data file is the one open under
// the WAL's name without "-wal" whose name lies closest before the WAL's name, within the block.
// Not linked when none is found so (nothing is gathered then).
void linkWal(WalFile* wal, const char* walName) {
  const size_t length = std::strlen(walName);
  if (length <= 4 || std::strcmp(walName + length - 4, "-wal") != 0) return;
  const std::string_view path(walName, length - 4);
  std::lock_guard lock(dbFilesMutex());
  auto it = dbFiles().lower_bound(walName);
  if (it == dbFiles().begin()) return;
  --it;
  DbFile* db = it->second;
  const auto distance = reinterpret_cast<uintptr_t>(walName) - reinterpret_cast<uintptr_t>(it->first);
  if (distance > 65536 || db->wal != nullptr || path != std::string_view(it->first)) return;
  wal->db = db;
  db->wal = wal;
}

WalFile* walOf(sqlite3_file* f) { return reinterpret_cast<WalFile*>(f); }
DbFile* dbOf(sqlite3_file* f) { return reinterpret_cast<DbFile*>(f); }

// Writes the gathered run; when it cannot be, drops it and fails the WAL (see above).
int walSend(WalFile* f) {
  if (f->runLength == 0) return SQLITE_OK;
  const int rc = f->real->pMethods->xWrite(f->real, f->run, f->runLength, f->runAt);
  f->runLength = 0;
  f->commitPage = false;
  if (rc != SQLITE_OK) f->failed = true;
  else g_walRunsWritten.fetch_add(1, std::memory_order_relaxed);
  return rc;
}

// Before anything but a read: the run written, what was read ahead dropped.
int walSettle(WalFile* f) {
  f->aheadLength = 0;
  return walSend(f);
}

// walSend, and the error a dropped run left for the calls after it.
int walSendChecked(WalFile* f) {
  const int rc = walSend(f);
  if (rc != SQLITE_OK) return rc;
  return f->failed ? SQLITE_IOERR_WRITE : SQLITE_OK;
}

// walSettle, and that error: before a truncation, sync or size of the WAL, which answer `error`.
int walSettleChecked(WalFile* f, int error) {
  f->aheadLength = 0;
  return walSendChecked(f) != SQLITE_OK ? error : SQLITE_OK;
}

int walClose(sqlite3_file* file) {
  WalFile* f = walOf(file);
  const int rc = walSettle(f);
  if (f->db) {
    std::lock_guard lock(dbFilesMutex());
    if (f->db->wal == f) f->db->wal = nullptr;
  }
  const int closed = f->real->pMethods ? f->real->pMethods->xClose(f->real) : SQLITE_OK;
  delete[] f->run;
  delete[] f->ahead;
  f->~WalFile();
  return rc != SQLITE_OK ? rc : closed;
}

int walRead(sqlite3_file* file, void* data, int n, sqlite3_int64 offset) {
  WalFile* f = walOf(file);
  if (int rc = walSendChecked(f); rc != SQLITE_OK) return rc == SQLITE_IOERR_WRITE ? SQLITE_IOERR_READ : rc;
  if (f->aheadLength > 0 && offset >= f->aheadAt && offset + n <= f->aheadAt + f->aheadLength) {
    std::memcpy(data, f->ahead + (offset - f->aheadAt), static_cast<size_t>(n));
    f->lastReadEnd = offset + n;
    return SQLITE_OK;
  }
  const bool follows = f->lastReadEnd > 0 && offset >= f->lastReadEnd && offset - f->lastReadEnd <= kWalRun;
  f->lastReadEnd = offset + n;
  f->aheadLength = 0;
  sqlite3_int64 size = 0;
  if (!follows || n < 4096 || n >= kWalRun || f->db == nullptr || !f->db->shm ||
      f->real->pMethods->xFileSize(f->real, &size) != SQLITE_OK || size - offset < n)
    return f->real->pMethods->xRead(f->real, data, n, offset);
  if (!f->ahead) {
    f->ahead = new (std::nothrow) unsigned char[kWalRun];
    if (!f->ahead) return f->real->pMethods->xRead(f->real, data, n, offset);
  }
  const int length = static_cast<int>(std::min<sqlite3_int64>(kWalRun, size - offset));
  if (f->real->pMethods->xRead(f->real, f->ahead, length, offset) != SQLITE_OK)
    return f->real->pMethods->xRead(f->real, data, n, offset);
  f->aheadAt = offset;
  f->aheadLength = length;
  g_walReadsAhead.fetch_add(1, std::memory_order_relaxed);
  std::memcpy(data, f->ahead, static_cast<size_t>(n));
  return SQLITE_OK;
}

int walWrite(sqlite3_file* file, const void* data, int n, sqlite3_int64 offset) {
  WalFile* f = walOf(file);
  // What was read ahead takes the bytes written over it: a commit rewriting the frames' checksums
  // reads each frame and writes its header in turn.
  if (f->aheadLength > 0) {
    const sqlite3_int64 from = std::max(offset, f->aheadAt);
    const sqlite3_int64 to = std::min(offset + n, f->aheadAt + f->aheadLength);
    if (from < to)
      std::memcpy(f->ahead + (from - f->aheadAt), static_cast<const unsigned char*>(data) + (from - offset),
                  static_cast<size_t>(to - from));
  }
  if (f->failed) return SQLITE_IOERR_WRITE;
  const bool endsCommit = f->commitPage;
  f->commitPage = false;
  // After a commit frame, what the commit still writes (its frames' checksums written again, the
  // frames that pad it to a sector) goes out at once: the commit is visible to readers as soon as
  // the engine marks it in the WAL index, and an error must reach the commit.
  const bool gather = f->db != nullptr && f->db->shm && !f->committed && n <= kWalRun;
  const bool follows = f->runLength > 0 && offset == f->runAt + f->runLength;
  if (f->runLength > 0 && (!gather || !follows || f->runLength + n > kWalRun))
    if (int rc = walSend(f); rc != SQLITE_OK) return rc;
  if (!gather) return f->real->pMethods->xWrite(f->real, data, n, offset);
  if (!f->run) {
    f->run = new (std::nothrow) unsigned char[kWalRun];
    if (!f->run) return f->real->pMethods->xWrite(f->real, data, n, offset);
  }
  if (f->runLength == 0) f->runAt = offset;
  std::memcpy(f->run + f->runLength, data, static_cast<size_t>(n));
  f->runLength += n;
  const auto* bytes = static_cast<const unsigned char*>(data);
  if (n == kFrameHeader && (bytes[4] | bytes[5] | bytes[6] | bytes[7]) != 0) f->commitPage = true;
  if (!endsCommit) return SQLITE_OK;
  f->committed = true;
  return walSend(f);
}

const sqlite3_io_methods kWalMethods = {
    1,  // the WAL is neither shared memory nor mapped
    walClose,
    walRead,
    walWrite,
    [](sqlite3_file* file, sqlite3_int64 size) {
      WalFile* f = walOf(file);
      const int rc = walSettleChecked(f, SQLITE_IOERR_TRUNCATE);
      return rc != SQLITE_OK ? rc : f->real->pMethods->xTruncate(f->real, size);
    },
    [](sqlite3_file* file, int flags) {
      WalFile* f = walOf(file);
      const int rc = walSettleChecked(f, SQLITE_IOERR_FSYNC);
      return rc != SQLITE_OK ? rc : f->real->pMethods->xSync(f->real, flags);
    },
    [](sqlite3_file* file, sqlite3_int64* size) {
      WalFile* f = walOf(file);
      const int rc = walSettleChecked(f, SQLITE_IOERR_FSTAT);
      return rc != SQLITE_OK ? rc : f->real->pMethods->xFileSize(f->real, size);
    },
    [](sqlite3_file* file, int lock) {
      WalFile* f = walOf(file);
      (void)walSettle(f);
      return f->real->pMethods->xLock(f->real, lock);
    },
    [](sqlite3_file* file, int lock) {
      WalFile* f = walOf(file);
      (void)walSettle(f);
      return f->real->pMethods->xUnlock(f->real, lock);
    },
    [](sqlite3_file* f, int* out) { return walOf(f)->real->pMethods->xCheckReservedLock(walOf(f)->real, out); },
    [](sqlite3_file* file, int op, void* arg) {
      WalFile* f = walOf(file);
      (void)walSettle(f);
      return f->real->pMethods->xFileControl(f->real, op, arg);
    },
    [](sqlite3_file* f) { return walOf(f)->real->pMethods->xSectorSize(walOf(f)->real); },
    [](sqlite3_file* f) { return walOf(f)->real->pMethods->xDeviceCharacteristics(walOf(f)->real); },
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
};

int walOpen(sqlite3_vfs* base, const char* name, sqlite3_file* file, int flags, int* outFlags) {
  auto* f = new (file) WalFile{};
  f->real = reinterpret_cast<sqlite3_file*>(f + 1);
  f->real->pMethods = nullptr;
  int rc = base->xOpen(base, name, f->real, flags, outFlags);
  if (rc != SQLITE_OK) {
    if (f->real->pMethods) f->real->pMethods->xClose(f->real);
    f->~WalFile();
    file->pMethods = nullptr;
    return rc;
  }
  if (name) linkWal(f, name);
  f->base.pMethods = &kWalMethods;
  return SQLITE_OK;
}

// The data file's WAL writes what it gathered before anything that may move a lock.
void dbSendWal(DbFile* f) {
  if (f->wal) (void)walSettle(f->wal);
}

int dbClose(sqlite3_file* file) {
  DbFile* f = dbOf(file);
  dbSendWal(f);
  {
    std::lock_guard lock(dbFilesMutex());
    if (f->wal) f->wal->db = nullptr;
    if (auto it = dbFiles().find(f->name); it != dbFiles().end() && it->second == f) dbFiles().erase(it);
  }
  const int rc = f->real->pMethods ? f->real->pMethods->xClose(f->real) : SQLITE_OK;
  delete f->methods;
  f->~DbFile();
  return rc;
}

sqlite3_file* realOf(sqlite3_file* f) { return dbOf(f)->real; }

int dbShmLock(sqlite3_file* file, int offset, int n, int flags) {
  DbFile* f = dbOf(file);
  WalFile* wal = f->wal;
  const int sent = wal ? walSettle(wal) : SQLITE_OK;
  // A lock that is not to be had with frames lost: the caller sees the error. A lock given back
  // always goes.
  if (sent != SQLITE_OK && (flags & SQLITE_SHM_LOCK) != 0) return sent;
  const int rc = f->real->pMethods->xShmLock(f->real, offset, n, flags);
  // The write lock (slot 0) taken or given back: whatever failed in the transaction is over, and
  // the next transaction's frames are gathered again.
  if (wal && offset == 0) wal->failed = wal->committed = false;
  return rc;
}

int dbOpen(sqlite3_vfs* base, const char* name, sqlite3_file* file, int flags, int* outFlags) {
  auto* f = new (file) DbFile{};
  f->real = reinterpret_cast<sqlite3_file*>(f + 1);
  f->real->pMethods = nullptr;
  int rc = base->xOpen(base, name, f->real, flags, outFlags);
  if (rc == SQLITE_OK) {
    f->methods = new (std::nothrow) sqlite3_io_methods{};
    if (!f->methods) rc = SQLITE_NOMEM;
  }
  if (rc != SQLITE_OK) {
    if (f->real->pMethods) f->real->pMethods->xClose(f->real);
    f->~DbFile();
    file->pMethods = nullptr;
    return rc;
  }
  const sqlite3_io_methods* r = f->real->pMethods;
  sqlite3_io_methods& m = *f->methods;
  m.iVersion = std::min(r->iVersion, 3);
  m.xClose = dbClose;
  m.xRead = [](sqlite3_file* f, void* d, int n, sqlite3_int64 o) { return realOf(f)->pMethods->xRead(realOf(f), d, n, o); };
  m.xWrite = [](sqlite3_file* f, const void* d, int n, sqlite3_int64 o) {
    return realOf(f)->pMethods->xWrite(realOf(f), d, n, o);
  };
  m.xTruncate = [](sqlite3_file* f, sqlite3_int64 size) { return realOf(f)->pMethods->xTruncate(realOf(f), size); };
  m.xSync = [](sqlite3_file* f, int flags) {
    dbSendWal(dbOf(f));
    return realOf(f)->pMethods->xSync(realOf(f), flags);
  };
  m.xFileSize = [](sqlite3_file* f, sqlite3_int64* size) { return realOf(f)->pMethods->xFileSize(realOf(f), size); };
  m.xLock = [](sqlite3_file* f, int lock) {
    dbSendWal(dbOf(f));
    return realOf(f)->pMethods->xLock(realOf(f), lock);
  };
  m.xUnlock = [](sqlite3_file* f, int lock) {
    dbSendWal(dbOf(f));
    return realOf(f)->pMethods->xUnlock(realOf(f), lock);
  };
  m.xCheckReservedLock = [](sqlite3_file* f, int* out) {
    return realOf(f)->pMethods->xCheckReservedLock(realOf(f), out);
  };
  m.xFileControl = [](sqlite3_file* f, int op, void* arg) { return realOf(f)->pMethods->xFileControl(realOf(f), op, arg); };
  m.xSectorSize = [](sqlite3_file* f) { return realOf(f)->pMethods->xSectorSize(realOf(f)); };
  m.xDeviceCharacteristics = [](sqlite3_file* f) { return realOf(f)->pMethods->xDeviceCharacteristics(realOf(f)); };
  if (m.iVersion >= 2) {
    m.xShmMap = [](sqlite3_file* f, int region, int size, int extend, void volatile** out) {
      const int rc = realOf(f)->pMethods->xShmMap(realOf(f), region, size, extend, out);
      if (rc == SQLITE_OK && *out != nullptr) dbOf(f)->shm = true;
      return rc;
    };
    m.xShmLock = dbShmLock;
    // The engine puts a barrier between the WAL index's two headers as it marks a commit: nothing
    // gathered is left behind it (nothing should be: a commit's frames went out with its page).
    m.xShmBarrier = [](sqlite3_file* f) {
      dbSendWal(dbOf(f));
      realOf(f)->pMethods->xShmBarrier(realOf(f));
    };
    m.xShmUnmap = [](sqlite3_file* f, int deleteFlag) {
      dbSendWal(dbOf(f));
      dbOf(f)->shm = false;  // until mapped again: nothing more is gathered
      return realOf(f)->pMethods->xShmUnmap(realOf(f), deleteFlag);
    };
  }
  if (m.iVersion >= 3) {
    m.xFetch = [](sqlite3_file* f, sqlite3_int64 o, int n, void** out) {
      return realOf(f)->pMethods->xFetch(realOf(f), o, n, out);
    };
    m.xUnfetch = [](sqlite3_file* f, sqlite3_int64 o, void* p) { return realOf(f)->pMethods->xUnfetch(realOf(f), o, p); };
  }
  if (m.iVersion >= 2 && (!r->xShmMap || !r->xShmLock || !r->xShmBarrier || !r->xShmUnmap)) m.iVersion = 1;
  if (m.iVersion >= 3 && (!r->xFetch || !r->xUnfetch)) m.iVersion = 2;
  f->name = name;
  if (name) {
    std::lock_guard lock(dbFilesMutex());
    dbFiles()[name] = f;
  }
  f->base.pMethods = f->methods;
  return SQLITE_OK;
}

int sealedOpen(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* outFlags) {
  sqlite3_vfs* base = reinterpret_cast<SealedVfs*>(vfs)->base;
  if ((flags & SQLITE_OPEN_WAL) != 0) return walOpen(base, name, file, flags, outFlags);
  if ((flags & SQLITE_OPEN_MAIN_DB) != 0) return dbOpen(base, name, file, flags, outFlags);
  if ((flags & kTempKinds) == 0) return base->xOpen(base, name, file, flags, outFlags);
  const unsigned char* key = processKey();
  if (!key) return SQLITE_CANTOPEN;
  auto* f = new (file) SealedFile{};
  f->real = reinterpret_cast<sqlite3_file*>(f + 1);
  f->real->pMethods = nullptr;
  f->cipher = EVP_CIPHER_CTX_new();
  if (!f->cipher || RAND_bytes(f->nonce, sizeof f->nonce) != 1 ||
      EVP_EncryptInit_ex(f->cipher, EVP_aes_256_ctr(), nullptr, key, nullptr) != 1) {
    EVP_CIPHER_CTX_free(f->cipher);
    f->~SealedFile();
    file->pMethods = nullptr;
    return SQLITE_CANTOPEN;
  }
  // Created without a name (or removed as it opens) so that nothing else can reach it.
  int rc = base->xOpen(base, name, f->real, flags | SQLITE_OPEN_DELETEONCLOSE, outFlags);
  if (rc != SQLITE_OK) {
    if (f->real->pMethods) f->real->pMethods->xClose(f->real);
    EVP_CIPHER_CTX_free(f->cipher);
    f->~SealedFile();
    file->pMethods = nullptr;
    return rc;
  }
  g_opened.fetch_add(1, std::memory_order_relaxed);
  f->base.pMethods = &kSealedMethods;
  return SQLITE_OK;
}

}  // namespace

const char* sealedTempVfs(const char* base) {
  usePageMemory();  // the engine may start here
  static std::mutex mutex;
  static auto& made = *new std::map<std::string, SealedVfs*>;
  std::lock_guard<std::mutex> lock(mutex);
  const std::string baseName = base ? base : "";
  if (auto it = made.find(baseName); it != made.end()) return it->second->name.c_str();
  sqlite3_vfs* under = sqlite3_vfs_find(base);
  if (!under) return nullptr;
  auto* v = new SealedVfs;
  v->base = under;
  v->name = "ov_sealed" + (baseName.empty() ? std::string() : "_" + baseName);
  v->vfs = *under;
  v->vfs.zName = v->name.c_str();
  v->vfs.szOsFile =
      static_cast<int>(std::max({sizeof(SealedFile), sizeof(WalFile), sizeof(DbFile)})) + under->szOsFile;
  v->vfs.xOpen = sealedOpen;
  v->vfs.pNext = nullptr;
  if (sqlite3_vfs_register(&v->vfs, 0) != SQLITE_OK) {
    delete v;
    return nullptr;
  }
  made[baseName] = v;
  return v->name.c_str();
}

int64_t sealedTempFilesOpened() { return g_opened.load(); }
int64_t sealedTempBytesWritten() { return g_written.load(); }
int64_t sealedTempReadsAhead() { return g_tempReadsAhead.load(); }
int64_t walRunsWritten() { return g_walRunsWritten.load(); }
int64_t walReadsAhead() { return g_walReadsAhead.load(); }

}  // namespace ov::db::detail
