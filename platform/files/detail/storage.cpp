#include "platform/files/detail/storage.h"

#define SQLITE_HAS_CODEC
#include <sqlcipher/sqlite3.h>

#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cctype>
#include <climits>
#include <condition_variable>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <utility>
#include <random>
#include <system_error>
#include <tuple>

#include "platform/files/changes.h"
#include "platform/files/detail/key_codec.h"
#include "platform/files/detail/page_cipher.h"
#include "platform/files/detail/page_memory.h"
#include "platform/files/detail/sealed_temp.h"
#include "platform/rt/secret_file.h"
#include "platform/rt/text.h"

namespace ov::db::detail {
namespace {

void (*g_beforeCommitSeam)(const std::string&) = nullptr;
std::atomic<void (*)(const std::string&)> g_besideCheckpointSeam{nullptr};
std::atomic<void (*)(const std::string&)> g_besideOpenSeam{nullptr};
std::atomic<void (*)(const std::string&)> g_lookSeam{nullptr};
std::atomic<int64_t> g_savepointsOpened{0};

// Where the WAL of a file overwritten in place is set aside (see checkPlace).
constexpr const char* kOverwrittenWal = "-wal.overwritten";

// Process-wide tables are never destroyed: data files declared as globals close at exit, after
// function-local statics would be gone.
std::map<std::string, std::weak_ptr<Storage>>& registry() {
  static auto* r = new std::map<std::string, std::weak_ptr<Storage>>;
  return *r;
}

std::string currentFolder() {
  char buf[PATH_MAX];
  return ::getcwd(buf, sizeof buf) ? std::string(buf) : std::string(".");
}

bool exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// The name of an entry of `folder` equal to `name` when case is ignored, or "".
std::string findIgnoringCase(const std::string& folder, const std::string& name) {
  DIR* d = ::opendir(folder.empty() ? "/" : folder.c_str());
  if (!d) return {};
  std::string want = rt::UPPER(name), found;
  while (dirent* e = ::readdir(d)) {
    if (rt::UPPER(e->d_name) == want) {
      found = e->d_name;
      break;
    }
  }
  ::closedir(d);
  return found;
}

}  // namespace

// Derived once per process, so each open costs no key derivation. A backup copies its data files
// on several threads at once: the cache is theirs together.
std::string rawKey(const std::string& password) {
  if (password.empty()) return {};
  static auto& cache = *new std::map<std::string, std::string>;
  static auto& cacheMutex = *new std::mutex;
  std::lock_guard lock(cacheMutex);
  auto it = cache.find(password);
  if (it != cache.end()) return it->second;
  rt::keepSecretsFromCoreDumps();  // the key and every text read with it stay out of core files
  static const unsigned char kSalt[] = "Orvane data files";
  unsigned char key[32];
  pbkdf2Sha256(password, std::string_view(reinterpret_cast<const char*>(kSalt), sizeof kSalt - 1), 64000, key);
  static const char kHex[] = "0123456789ABCDEF";
  std::string out = "x'";
  for (unsigned char c : key) {
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  out += "'";
  return cache.emplace(password, out).first->second;
}

namespace {
// The text between two marks, a mark inside it doubled.
std::string enclosed(std::string_view text, char mark) {
  std::string out(1, mark);
  for (char c : text) {
    if (c == mark) out += mark;
    out += c;
  }
  return out + mark;
}
}  // namespace

std::string quoted(std::string_view name) { return enclosed(name, '"'); }
std::string literal(std::string_view text) { return enclosed(text, '\''); }

// Pages of 8 KiB: an eighth of the per-page encryption work of the default and flatter keys.
int openKeyed(const std::string& path, int flags, const std::string& key, int timeoutMs, sqlite3*& db,
              const char* vfs) {
  int rc = sqlite3_open_v2(path.c_str(), &db, flags | SQLITE_OPEN_NOMUTEX, vfs);
  if (rc != SQLITE_OK) return rc;
  sqlite3_busy_timeout(db, timeoutMs);
  if (!key.empty()) {
    (void)usePageCipher();  // the engine's own where it is not the release it was written for
    sqlite3_key(db, key.data(), static_cast<int>(key.size()));
    (void)sqlite3_exec(db, "PRAGMA cipher_page_size = 8192", nullptr, nullptr, nullptr);
  } else {
    (void)sqlite3_exec(db, "PRAGMA page_size = 8192", nullptr, nullptr, nullptr);
  }
  return SQLITE_OK;
}

namespace {

// The engine's own steps (ms), the longer ones cut to 25: a wait given up ends within one step.
constexpr int kBusySteps[] = {1, 2, 5, 10, 15, 20, 25};

int stoppableBusy(void* arg, int count) {
  const auto* wait = static_cast<const StoppableBusy*>(arg);
  if (wait->stop && wait->stop->load()) return 0;
  constexpr int kSteps = static_cast<int>(std::size(kBusySteps));
  int waited = 0;
  for (int i = 0; i < std::min(count, kSteps); ++i) waited += kBusySteps[i];
  if (count > kSteps) waited += (count - kSteps) * kBusySteps[kSteps - 1];
  const int step = std::min(kBusySteps[std::min(count, kSteps - 1)], wait->timeoutMs - waited);
  if (step <= 0) return 0;
  wait->vfs->xSleep(wait->vfs, step * 1000);
  return wait->stop && wait->stop->load() ? 0 : 1;
}

}  // namespace

void useStoppableBusy(sqlite3* db, const char* vfsName, StoppableBusy& wait) {
  wait.vfs = sqlite3_vfs_find(vfsName);
  if (wait.vfs) sqlite3_busy_handler(db, stoppableBusy, &wait);
}

namespace {

bool isNetworkFolder(const std::string& path) {
  std::string folder = path.substr(0, path.find_last_of('/') + 1);
  struct statfs fs;
  if (::statfs(folder.empty() ? "." : folder.c_str(), &fs) != 0) return false;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case 0x6969:      // NFS
    case 0xFF534D42:  // CIFS
    case 0xFE534D42:  // SMB2
    case 0x517B:      // SMB
    case 0x65735546:  // FUSE (sshfs and the like)
      return true;
    default:
      return false;
  }
}

// ---- locks that belong to SQLite's own descriptors ----
//
// SQLite locks its files with POSIX record locks. Those belong to the process: closing any
// descriptor of the file drops all of them, so a file dialog or a copy that opens a data file and
// closes it again would leave the process reading and writing without a lock, and another
// program would take the file for its own (check-point it, delete its WAL). Open file
// description locks belong to the descriptor SQLite opened and go only with it; they conflict
// with POSIX locks of other processes as POSIX locks do. The process keeps one connection per
// storage file (the registry below), which is what these locks need: two connections of one
// process to one file would now exclude each other.

int ofdFcntl(int fd, int op, ...) {
  va_list ap;
  va_start(ap, op);
  void* arg = va_arg(ap, void*);
  va_end(ap);
  if (op == F_SETLK || op == F_SETLKW || op == F_GETLK) {
    struct flock lock = *static_cast<struct flock*>(arg);
    lock.l_pid = 0;  // required by the open file description commands
    int ofdOp = op == F_SETLK ? F_OFD_SETLK : op == F_SETLKW ? F_OFD_SETLKW : F_OFD_GETLK;
    int rc = ::fcntl(fd, ofdOp, &lock);
    if (op == F_GETLK && rc == 0) *static_cast<struct flock*>(arg) = lock;
    return rc;
  }
  return ::fcntl(fd, op, arg);
}

bool g_descriptorLocks = false;  // SQLite's locks belong to its own descriptors

// A read lock on SQLite's shared-lock bytes through a descriptor of our own: while it is held no
// connection gets the exclusive lock a last close needs to check-point the WAL into the file.
void holdSharedLock(int fd) {
  struct flock shared{};
  shared.l_type = F_RDLCK;
  shared.l_whence = SEEK_SET;
  shared.l_start = 0x40000002;  // after SQLite's pending and reserved bytes
  shared.l_len = 510;
  (void)::fcntl(fd, F_OFD_SETLK, &shared);
}

void useDescriptorLocks() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Before the engine starts: no count of the memory it holds, which would take a lock of the
    // whole process on every allocation and release (nothing here reads or limits that count).
    (void)sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    usePageMemory();
    sqlite3_vfs* unix = sqlite3_vfs_find("unix");
    if (!unix || unix->iVersion < 3 || !unix->xSetSystemCall) return;
    // Kernels before 3.15 lack them: keep SQLite's own locks there.
    int fd = ::open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
    struct flock probe{};
    probe.l_type = F_RDLCK;
    bool supported = fd >= 0 && ::fcntl(fd, F_OFD_GETLK, &probe) == 0;
    if (fd >= 0) ::close(fd);
    if (supported) unix->xSetSystemCall(unix, "fcntl", reinterpret_cast<sqlite3_syscall_ptr>(ofdFcntl));
    g_descriptorLocks = supported;
  });
}

// ---- a VFS that fails writes once a byte budget is spent (the full-disk seam of the tests) ----

std::atomic<int64_t> g_budget{-1};
std::atomic<int> g_besidePages{1000};
bool g_budgetArmed = false;

struct FaultFile {
  sqlite3_file base;
  sqlite3_file* real;
  bool wal;
};

std::atomic<int64_t> g_reads{0};
std::atomic<int64_t> g_sleeps{0};
std::mutex g_writeFaultMutex;
std::function<bool(bool, const void*, int)> g_writeFault;

sqlite3_vfs* g_realVfs = nullptr;
sqlite3_io_methods g_faultMethods;

sqlite3_file* realOf(sqlite3_file* f) { return reinterpret_cast<FaultFile*>(f)->real; }

int faultWrite(sqlite3_file* f, const void* data, int n, sqlite3_int64 off) {
  {
    std::lock_guard lock(g_writeFaultMutex);
    if (g_writeFault && g_writeFault(reinterpret_cast<FaultFile*>(f)->wal, data, n)) return SQLITE_IOERR_WRITE;
  }
  if (g_budget.load() >= 0) {
    if (g_budget.fetch_sub(n) < n) {
      g_budget.store(0);
      return SQLITE_FULL;
    }
  }
  return realOf(f)->pMethods->xWrite(realOf(f), data, n, off);
}

int faultOpen(sqlite3_vfs* vfs, const char* name, sqlite3_file* f, int flags, int* outFlags) {
  auto* ff = reinterpret_cast<FaultFile*>(f);
  ff->real = reinterpret_cast<sqlite3_file*>(ff + 1);
  ff->base.pMethods = nullptr;
  ff->wal = (flags & SQLITE_OPEN_WAL) != 0;
  int rc = g_realVfs->xOpen(g_realVfs, name, ff->real, flags, outFlags);
  (void)vfs;
  if (rc != SQLITE_OK || !ff->real->pMethods) return rc;
  static std::once_flag once;
  std::call_once(once, [&] {
    const sqlite3_io_methods* m = ff->real->pMethods;
    g_faultMethods = *m;
    g_faultMethods.xClose = [](sqlite3_file* f) { return realOf(f)->pMethods->xClose(realOf(f)); };
    g_faultMethods.xRead = [](sqlite3_file* f, void* d, int n, sqlite3_int64 o) {
      g_reads.fetch_add(1, std::memory_order_relaxed);
      return realOf(f)->pMethods->xRead(realOf(f), d, n, o);
    };
    g_faultMethods.xWrite = faultWrite;
    g_faultMethods.xTruncate = [](sqlite3_file* f, sqlite3_int64 n) { return realOf(f)->pMethods->xTruncate(realOf(f), n); };
    g_faultMethods.xSync = [](sqlite3_file* f, int fl) { return realOf(f)->pMethods->xSync(realOf(f), fl); };
    g_faultMethods.xFileSize = [](sqlite3_file* f, sqlite3_int64* n) { return realOf(f)->pMethods->xFileSize(realOf(f), n); };
    g_faultMethods.xLock = [](sqlite3_file* f, int l) { return realOf(f)->pMethods->xLock(realOf(f), l); };
    g_faultMethods.xUnlock = [](sqlite3_file* f, int l) { return realOf(f)->pMethods->xUnlock(realOf(f), l); };
    g_faultMethods.xCheckReservedLock = [](sqlite3_file* f, int* r) {
      return realOf(f)->pMethods->xCheckReservedLock(realOf(f), r);
    };
    g_faultMethods.xFileControl = [](sqlite3_file* f, int op, void* a) {
      return realOf(f)->pMethods->xFileControl(realOf(f), op, a);
    };
    g_faultMethods.xSectorSize = [](sqlite3_file* f) { return realOf(f)->pMethods->xSectorSize(realOf(f)); };
    g_faultMethods.xDeviceCharacteristics = [](sqlite3_file* f) {
      return realOf(f)->pMethods->xDeviceCharacteristics(realOf(f));
    };
    if (m->iVersion >= 2) {
      g_faultMethods.xShmMap = [](sqlite3_file* f, int p, int sz, int e, void volatile** out) {
        return realOf(f)->pMethods->xShmMap(realOf(f), p, sz, e, out);
      };
      g_faultMethods.xShmLock = [](sqlite3_file* f, int o, int n, int fl) {
        return realOf(f)->pMethods->xShmLock(realOf(f), o, n, fl);
      };
      g_faultMethods.xShmBarrier = [](sqlite3_file* f) { realOf(f)->pMethods->xShmBarrier(realOf(f)); };
      g_faultMethods.xShmUnmap = [](sqlite3_file* f, int d) { return realOf(f)->pMethods->xShmUnmap(realOf(f), d); };
    }
    if (m->iVersion >= 3) {
      g_faultMethods.xFetch = [](sqlite3_file* f, sqlite3_int64 o, int n, void** p) {
        return realOf(f)->pMethods->xFetch(realOf(f), o, n, p);
      };
      g_faultMethods.xUnfetch = [](sqlite3_file* f, sqlite3_int64 o, void* p) {
        return realOf(f)->pMethods->xUnfetch(realOf(f), o, p);
      };
    }
  });
  ff->base.pMethods = &g_faultMethods;
  return rc;
}

}  // namespace

const char* faultVfsName() {
  static sqlite3_vfs vfs;
  static std::once_flag once;
  std::call_once(once, [] {
    usePageMemory();  // the engine may start here
    g_realVfs = sqlite3_vfs_find(nullptr);
    vfs = *g_realVfs;
    vfs.zName = "ov_fault";
    vfs.szOsFile = static_cast<int>(sizeof(FaultFile)) + g_realVfs->szOsFile;
    vfs.xOpen = faultOpen;
    vfs.xSleep = [](sqlite3_vfs*, int us) {
      g_sleeps.fetch_add(1, std::memory_order_relaxed);
      return g_realVfs->xSleep(g_realVfs, us);
    };
    vfs.pNext = nullptr;
    sqlite3_vfs_register(&vfs, 0);
  });
  return "ov_fault";
}

namespace {

// ov_key('<layout>', v1, v2, ...): the encoded key of the values, each encoded as the layout says:
// two characters per value, its kind (i integer, r real, t text with case ignored, T text with
// case significant, l text by the user's language) and its direction (+ or -). The keys' indexes are on this expression.
void keyFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  const char* spec = argc > 0 ? reinterpret_cast<const char*>(sqlite3_value_text(argv[0])) : nullptr;
  size_t specLen = spec ? std::strlen(spec) : 0;
  // Called for every key of every record written or compared: the buffer is kept between calls.
  thread_local std::string out;
  out.clear();
  for (int i = 1; i < argc; ++i) {
    size_t at = static_cast<size_t>(2 * (i - 1));
    char kind = at < specLen ? spec[at] : 't';
    bool descending = at + 1 < specLen && spec[at + 1] == '-';
    switch (kind) {
      case 'i': encodeInteger(sqlite3_value_int64(argv[i]), descending, out); break;
      case 'r': encodeNumber(sqlite3_value_double(argv[i]), descending, out); break;
      case 'l': {  // only in a sorted reading's ORDER BY, never in an index: it follows the locale
        const char* t = reinterpret_cast<const char*>(sqlite3_value_text(argv[i]));
        encodeCollated(std::string_view(t ? t : "", static_cast<size_t>(sqlite3_value_bytes(argv[i]))), descending,
                       out);
        break;
      }
      default: {
        const char* t = reinterpret_cast<const char*>(sqlite3_value_text(argv[i]));
        encodeText(std::string_view(t ? t : "", static_cast<size_t>(sqlite3_value_bytes(argv[i]))), kind == 'T',
                   descending, out);
        break;
      }
    }
  }
  sqlite3_result_blob(ctx, out.data(), static_cast<int>(out.size()), SQLITE_TRANSIENT);
}

}  // namespace

void addKeyFunction(sqlite3* db) {
  sqlite3_create_function_v2(db, "ov_key", -1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, keyFunction, nullptr,
                             nullptr, nullptr);
}

std::recursive_mutex& fileLock() {
  static auto* m = new std::recursive_mutex;
  return *m;
}

void setBeforeCommitSeam(void (*seam)(const std::string&)) { g_beforeCommitSeam = seam; }
void setBesideCheckpointSeam(void (*seam)(const std::string&)) { g_besideCheckpointSeam.store(seam); }
void setBesideCheckpointOpenSeam(void (*seam)(const std::string&)) { g_besideOpenSeam.store(seam); }
void setLookSeam(void (*seam)(const std::string&)) { g_lookSeam.store(seam); }

std::atomic<int> g_busyBegins{0};
void setBusyBegins(int n) { g_busyBegins.store(n); }

std::atomic<bool> g_rollbackJournal{false};
void setRollbackJournal(bool on) { g_rollbackJournal.store(on); }

void setWriteBudget(int64_t n) {
  g_budget.store(n);
  g_budgetArmed = g_budgetArmed || n >= 0;
}

int64_t readsThroughFaultVfs() { return g_reads.load(); }
int64_t sleepsThroughFaultVfs() { return g_sleeps.load(); }

void setWriteFault(std::function<bool(bool wal, const void* data, int n)> fails) {
  std::lock_guard lock(g_writeFaultMutex);
  g_writeFault = std::move(fails);
}

StorageName resolveStorageName(std::string_view name, std::string_view label, bool ownName) {
  StorageName out;
  std::string file(name);
  size_t bang = std::string::npos;
  for (size_t i = 0; i + 1 < file.size(); ++i) {
    if ((file[i] == '\\' || file[i] == '/') && file[i + 1] == '!') {
      bang = i;
      break;
    }
  }
  if (bang != std::string::npos) {
    out.table = file.substr(bang + 2);
    file.resize(bang);
  } else {
    out.table = std::string(label);
  }
  while (!file.empty() && file.back() == ' ') file.pop_back();
  for (char& c : file)
    if (c == '\\') c = '/';
  while (file.size() >= 2 && file[0] == '.' && file[1] == '/') file.erase(0, 2);
  if (file.empty() || file[0] != '/') file = currentFolder() + "/" + file;
  if (ownName && !exists(file)) {
    size_t slash = file.find_last_of('/');
    std::string folder = file.substr(0, slash), base = file.substr(slash + 1);
    std::string other = findIgnoringCase(folder, base);
    if (!other.empty()) file = folder + "/" + other;
  }
  char real[PATH_MAX];
  if (::realpath(file.c_str(), real)) {
    out.path = real;
  } else {
    size_t slash = file.find_last_of('/');
    std::string folder = file.substr(0, slash);
    out.path = ::realpath(folder.empty() ? "/" : folder.c_str(), real) ? std::string(real) + file.substr(slash) : file;
  }
  return out;
}

Stmt::~Stmt() {
  if (m_s) {
    sqlite3_reset(m_s);
    if (m_clear) sqlite3_clear_bindings(m_s);
    g_stmtsHeld.fetch_sub(1, std::memory_order_relaxed);
  }
}

Storage::~Storage() {
  // The check-pointer beside the program gives up what it waits for: the pages it would have
  // copied stay in the WAL, which this connection's close copies when it is the last, and which
  // every reader (the next open among them) finds otherwise. Closing, and ending the program,
  // waits for no lock of another program's on the file (one rebuilding the file's WAL index).
  m_closing.store(true);
  waitForCheckpoint();
  if (m_walSyncer.joinable()) m_walSyncer.join();
  // SQLite leaves the WAL as it is when it closes a file that is no longer at its name; it must
  // not stay for the file now there.
  if (m_db && m_depth == 0) (void)checkPlace(nullptr);
  // Nor may the last connection to the lost file check-point the WAL into it (and remove it) as
  // it closes: what is in the WAL then is the new file's. SQLite does that only with an
  // exclusive lock on the file, which a read lock on the shared bytes through a descriptor of
  // our own withholds (the locks belong to descriptors, so ours conflicts with SQLite's).
  if (m_db && m_lost && m_lockFd >= 0) holdSharedLock(m_lockFd);
  for (auto& [sql, c] : m_stmts) sqlite3_finalize(c.stmt);
  if (m_db) (void)sqlite3_exec(m_db, "PRAGMA journal_size_limit=0", nullptr, nullptr, nullptr);  // see open()
  if (m_db) sqlite3_close_v2(m_db);
  if (m_shmFd >= 0) ::close(m_shmFd);
  if (m_sampleFd >= 0) ::close(m_sampleFd);
  if (m_lockFd >= 0) ::close(m_lockFd);  // only now: closing it earlier would drop SQLite's locks
  registry().erase(m_path);
}

std::vector<std::string> Storage::findLost() {
  std::vector<std::shared_ptr<Storage>> open;  // held apart: a storage let go ends its registry entry
  for (const auto& [path, weak] : registry())
    if (auto s = weak.lock()) open.push_back(std::move(s));
  std::vector<std::string> found;
  for (const auto& s : open) {
    // Named once, even where a write or a transaction's begin saw the loss first (the tick's own
    // transactions among them).
    std::string detail;
    if (s->checkPlace(&detail) != rt::Err::None && !s->m_lostTold) {
      s->m_lostTold = true;
      found.push_back(detail);
    }
  }
  return found;
}

std::shared_ptr<Storage> Storage::find(const std::string& path) {
  auto it = registry().find(path);
  return it == registry().end() ? nullptr : it->second.lock();
}

rt::Err Storage::acquire(const std::string& path, const std::string& password, bool create, bool exclusive,
                         std::shared_ptr<Storage>& out, std::string& detail) {
  if (auto s = find(path)) {
    if (rt::Err err = s->checkPlace(&detail); err != rt::Err::None) return err;
    if (s->m_password != password) {
      detail = path + ": open with another owner password";
      return rt::Err::NoAccess;
    }
    if (exclusive && !s->m_exclusive) {
      if (::flock(s->m_lockFd, LOCK_EX | LOCK_NB) != 0) {
        detail = path + ": in use by another program";
        return rt::Err::NoAccess;
      }
      s->m_exclusive = true;
    }
    out = s;
    return rt::Err::None;
  }
  struct stat st;
  bool present = ::stat(path.c_str(), &st) == 0;
  if (!present && !create) {
    detail = path + ": no such file";
    return rt::Err::NoFile;
  }
  if (present && !S_ISREG(st.st_mode)) {
    detail = path + ": not a file";
    return rt::Err::BadName;
  }
  std::shared_ptr<Storage> s(new Storage);
  s->m_path = path;
  s->m_password = password;
  // The user's own: reminder texts and task descriptions are read by nobody else (SQLite gives
  // the WAL and its index the file's mode).
  s->m_lockFd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0), 0600);
  if (s->m_lockFd < 0) {
    int e = errno;
    detail = path + ": " + std::strerror(e);
    return e == ENOENT ? rt::Err::NoFile : e == EACCES || e == EPERM || e == EROFS ? rt::Err::NoAccess
                                                                                    : rt::Err::FileSystem;
  }
  if (struct stat held; ::fstat(s->m_lockFd, &held) == 0) {
    s->m_device = held.st_dev;
    s->m_inode = held.st_ino;
  }
  // A program of ours that found the file overwritten in place set the old WAL aside; while
  // programs that had the old contents still run, their shared index does not fit the file.
  if (const std::string aside = path + kOverwrittenWal; exists(aside)) {
    int probe = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const bool held = probe >= 0 && ::flock(probe, LOCK_EX | LOCK_NB) != 0;
    if (probe >= 0) ::close(probe);
    if (held) {
      detail = path +
               ": the file was overwritten by another program while programs of ours had it open; close them "
               "and start again";
      return rt::Err::NoAccess;
    }
    (void)::unlink(aside.c_str());
  }
  if (::flock(s->m_lockFd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
    detail = path + (exclusive ? ": in use by another program" : ": opened exclusively by another program");
    return rt::Err::NoAccess;
  }
  s->m_exclusive = exclusive;
  useDescriptorLocks();
  auto connect = [&](int flags, sqlite3*& db) {
    // Through the sealing VFS: a sort or a temporary table that goes to disk is encrypted there.
    // The wait is set before the first read: another program may be writing (or recovering the
    // journal) just then, and the first read must wait for it rather than fail with "database
    // is locked".
    int rc = openKeyed(path, flags, rawKey(password), s->m_timeoutMs, db,
                       sealedTempVfs(g_budgetArmed ? faultVfsName() : nullptr));
    if (rc != SQLITE_OK) return rc;
    return sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
  };
  // The key and the format are tried on a read-only connection first: one that cannot read the
  // file must not check-point a WAL into it (or change anything else) as it closes.
  sqlite3* probe = nullptr;
  int rc = connect(SQLITE_OPEN_READONLY, probe);
  std::string probeError = probe ? sqlite3_errmsg(probe) : sqlite3_errstr(rc);
  sqlite3_close_v2(probe);
  if ((rc & 0xFF) == SQLITE_NOTADB) {
    char head[16] = {};
    ssize_t got = ::pread(s->m_lockFd, head, sizeof head, 0);  // a descriptor of our own, kept open
    bool plain = got == 16 && std::memcmp(head, "SQLite format 3", 16) == 0;
    bool pageSized = st.st_size > 0 && st.st_size % 1024 == 0;
    if (!password.empty() && !plain && pageSized) {
      detail = path + ": wrong owner password";
      return rt::Err::NoAccess;
    }
    if (password.empty() && pageSized && !plain) {
      detail = path + ": the file is encrypted and no owner password was given";
      return rt::Err::NoAccess;
    }
    detail = path + (plain ? ": not an encrypted data file" : ": not a data file");
    return rt::Err::FileSystem;
  }
  if ((rc & 0xFF) == SQLITE_CORRUPT) {
    detail = path + ": the data file is damaged (" + probeError + ")";
    return rt::Err::FileSystem;
  }
  rc = connect(SQLITE_OPEN_READWRITE, s->m_db);
  if (!s->m_db) {
    detail = path + ": " + sqlite3_errstr(rc);
    return rt::Err::FileSystem;
  }
  addKeyFunction(s->m_db);
  addComputedFunction(s->m_db);
  addSeriesModule(s->m_db);
  if (rc != SQLITE_OK) return s->mapError(rc, &detail);
  sqlite3_busy_timeout(s->m_db, s->m_timeoutMs);
  sqlite3_extended_result_codes(s->m_db, 1);
  const char* journal =
      g_rollbackJournal.load() || isNetworkFolder(path) ? "PRAGMA journal_mode=DELETE" : "PRAGMA journal_mode=WAL";
  // The page cache starts at 64 MiB and is then sized to the file (fitCache()).
  // journal_size_limit=-1: a commit that starts the WAL again at its beginning leaves its length
  // (cutting a WAL of a gigabyte down, after a change of every record, holds the committing window
  // half a second); the storage sets 0 as it closes, so that the last connection to close empties
  // the WAL (it stays as a file).
  // temp_store=FILE: a sort larger than the cache (building a key of many records) goes to
  // temporary files, which the sealing VFS encrypts, rather than growing in memory with the table.
  for (const char* sql : {journal, "PRAGMA synchronous=NORMAL", "PRAGMA foreign_keys=OFF", "PRAGMA cache_size=-65536",
                          "PRAGMA journal_size_limit=-1", "PRAGMA temp_store=FILE"}) {
    rc = sqlite3_exec(s->m_db, sql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) return s->mapError(rc, &detail);
  }
  // The WAL stays when this connection is the last to close: a program that lost its locks to a
  // stray close elsewhere must still find the WAL it is using.
  int persist = 1;
  (void)sqlite3_file_control(s->m_db, "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
  // In place of SQLite's own check-point after a commit that leaves 1,000 pages or more in the WAL.
  sqlite3_wal_hook(s->m_db, onWalCommit, s.get());
  // The rows changed: those of a transaction for its notices, and every row added or deleted for
  // the counts kept (keptCount()).
  sqlite3_update_hook(s->m_db, reinterpret_cast<void (*)(void*, int, const char*, const char*, sqlite3_int64)>(onUpdate),
                      s.get());
  // A file this layer makes carries its catalogue from the start: that is how a backup tells the
  // data files from other files, whatever the database engine would open.
  if (!present) {
    rc = sqlite3_exec(s->m_db, kCatalogueSql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) return s->mapError(rc, &detail);
  }
  s->fitCache();
  registry()[path] = s;
  s->completeIntents();
  if (journal[sizeof "PRAGMA journal_mode=" - 1] == 'W') {
    s->m_shmFd = ::open((path + "-shm").c_str(), O_RDONLY | O_CLOEXEC);
    if (s->m_shmFd >= 0 && g_descriptorLocks) s->m_sampleFd = ::open((path + "-shm").c_str(), O_RDONLY | O_CLOEXEC);
    if (s->m_shmFd >= 0) (void)s->takeStamp(s->m_stamp);  // else at the first look
  }
  out = s;
  return rt::Err::None;
}

Stmt Storage::prepare(const std::string& sql) {
  auto it = m_stmts.find(sql);
  if (it != m_stmts.end()) {
    it->second.idleLooks = 0;
    return Stmt(it->second.stmt);
  }
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(m_db, sql.c_str(), static_cast<int>(sql.size()), &s, nullptr) != SQLITE_OK) return Stmt();
  m_stmts.emplace(sql, Cached{s, 0});
  return Stmt(s);
}

void Storage::dropIdleStatements() {
  // Sixty looks of the tick's: a minute.
  constexpr int kIdleLooks = 60;
  // A statement held (by this thread, in a wait that runs events, or by another) may be one of
  // these: none is let go then.
  if (g_stmtsHeld.load(std::memory_order_relaxed) != 0) return;
  for (auto it = m_stmts.begin(); it != m_stmts.end();) {
    Cached& c = it->second;
    if (++c.idleLooks > kIdleLooks && !sqlite3_stmt_busy(c.stmt)) {
      sqlite3_finalize(c.stmt);
      it = m_stmts.erase(it);
    } else {
      ++it;
    }
  }
}

rt::Err Storage::exec(const std::string& sql, std::string* detail) {
  // A table dropped or renamed takes its rows without a word to the counts kept (one made anew
  // has none kept).
  const auto starts = [&](std::string_view word) {
    return sql.size() >= word.size() && std::equal(word.begin(), word.end(), sql.begin(), [](char w, char c) {
             return w == std::toupper(static_cast<unsigned char>(c));
           });
  };
  if (!m_keptCounts.empty() && (starts("DROP") || starts("ALTER")))
    m_keptCounts.clear();
  int rc = sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, nullptr);
  return rc == SQLITE_OK ? rt::Err::None : mapError(rc, detail);
}

rt::Err Storage::mapError(int rc, std::string* detail) const {
  if (detail) *detail = m_path + ": " + sqlite3_errmsg(m_db);
  switch (rc & 0xFF) {
    case SQLITE_OK:
    case SQLITE_ROW:
    case SQLITE_DONE: return rt::Err::None;
    case SQLITE_CONSTRAINT: return rt::Err::DupKey;
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return rt::Err::IsLocked;
    case SQLITE_NOMEM: return rt::Err::NoMemory;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH: return rt::Err::NoAccess;
    case SQLITE_FULL:
      if (detail) *detail = m_path + ": the disk is full";
      return rt::Err::FileSystem;
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
      if (detail) *detail = m_path + ": the data file is damaged (" + sqlite3_errstr(rc) + ")";
      return rt::Err::FileSystem;
    default: return rt::Err::FileSystem;
  }
}

rt::Err Storage::checkTransaction(std::string* detail) const {
  if (m_depth == 0 || !sqlite3_get_autocommit(m_db)) return rt::Err::None;
  if (detail) *detail = m_path + ": the transaction was rolled back after an error";
  return rt::Err::FileSystem;
}

rt::Err Storage::checkWrite(std::string* detail) {
  if (rt::Err err = checkTransaction(detail); err != rt::Err::None) return err;
  return m_depth == 0 ? checkPlace(detail) : rt::Err::None;
}

rt::Err Storage::checkPlace(std::string* detail) {
  if (!m_lost && m_overwrittenBeside.load()) return markOverwritten(detail);
  if (!m_lost) {
    struct stat st;
    bool there = ::stat(m_path.c_str(), &st) == 0;
    if (there && st.st_dev == m_device && st.st_ino == m_inode)
      return overwritten() ? markOverwritten(detail) : rt::Err::None;
    if (!there && errno != ENOENT && errno != ENOTDIR) return rt::Err::None;  // cannot tell (EACCES, EIO): as it was
    bool gone = !there;
    m_lost = true;
    m_lostDetail = m_path +
                   (gone ? ": the file was deleted or moved away while this program had it open"
                         : ": the file was replaced by another file while this program had it open") +
                   "; nothing more is saved into the file it had open. Close the program and start it again to "
                   "work with the file now there.";
  }
  if (!m_walReleased && m_depth == 0 && m_db && sqlite3_get_autocommit(m_db)) {
    // The WAL beside the name holds what was written to the lost file: it goes into that file and
    // the WAL is emptied, so that the file now there reads as it is. Once only: after that the
    // WAL is the new file's, and so it is as soon as one of our programs has the new file open
    // (its commits may be in it). Readers of the lost file in other programs may hold it up: a
    // short wait, tried again at the next look.
    int probe = ::open(m_path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);  // whatever is there: a FIFO too
    bool newInUse = probe >= 0 && ::flock(probe, LOCK_EX | LOCK_NB) != 0;
    if (probe >= 0) ::close(probe);  // another file than SQLite's: no lock of ours goes with it
    if (newInUse) {
      m_walReleased = true;
    } else {
      sqlite3_busy_timeout(m_db, 200);
      m_walReleased =
          sqlite3_wal_checkpoint_v2(m_db, "main", SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr) == SQLITE_OK;
      sqlite3_busy_timeout(m_db, m_timeoutMs);
    }
  }
  if (detail) *detail = m_lostDetail;
  return rt::Err::FileSystem;
}

rt::Err Storage::markOverwritten(std::string* detail) {
  m_lost = true;
  m_lostDetail = m_path +
                 ": the file was overwritten by another program while this program had it open; nothing more is "
                 "saved into it. Close the program and start it again to work with the file as it is now.";
  // The WAL beside it holds pages of the contents that are gone: read into the new ones (by the
  // next program to open the file) they would damage them. It is set aside, where the programs
  // that have it open go on finding it and the next open finds none.
  (void)::rename((m_path + "-wal").c_str(), (m_path + kOverwrittenWal).c_str());
  m_walReleased = true;
  if (detail) *detail = m_lostDetail;
  return rt::Err::FileSystem;
}

// The WAL index (the "-shm" file) starts with two copies of its header, then the check-point
// state. Of these, the WAL's salts change when the WAL starts again, the count of frames a
// check-point is about to copy is set before it writes to the file and the count copied after it.
bool Storage::readCheckpointState(unsigned char (&out)[16]) const {
  unsigned char index[136];
  if (m_shmFd < 0 || ::pread(m_shmFd, index, sizeof index, 0) != static_cast<ssize_t>(sizeof index)) return false;
  std::memcpy(out, index + 32, 8);       // the WAL's salts (first header)
  std::memcpy(out + 8, index + 96, 4);   // frames copied into the file
  std::memcpy(out + 12, index + 128, 4); // frames a check-point set out to copy
  return true;
}

// A check-point sets out to copy frames before it writes and counts them copied after: while one
// writes the two counts differ. They also differ with none at work: after one that failed
// half-way (a write refused, the disk full), and from the moment a program rebuilds the index
// from a WAL that still holds frames (one killed before its last close left them) to the next
// check-point that copies, which may be hours away for a program that writes little. Only where
// the look cannot hold the check-point lock do the counts decide.
static bool checkpointWriting(const unsigned char (&state)[16]) { return std::memcmp(state + 8, state + 12, 4) != 0; }

bool Storage::sameCheckpoints(const Stamp& a, const Stamp& b) {
  return a.checkpointCalls == b.checkpointCalls && std::memcmp(a.checkpoint, b.checkpoint, sizeof a.checkpoint) == 0;
}

static_assert(SQLITE_CHECKPOINT_PASSIVE == 0, "checkpointCounted's default mode");

int Storage::checkpointCounted(sqlite3* db, const char* name, int mode) {
  m_checkpointCalls.fetch_add(1);
  const int rc = sqlite3_wal_checkpoint_v2(db, name, mode, nullptr, nullptr);
  m_checkpointCalls.fetch_add(1);
  return rc;
}

bool Storage::readFileStamp(Stamp& out) const {
  struct stat st;
  if (::fstat(m_lockFd, &st) != 0 || ::pread(m_lockFd, out.head, sizeof out.head, 0) < 0) return false;
  out.mtime = st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
  out.ctime = st.st_ctim.tv_sec * 1000000000LL + st.st_ctim.tv_nsec;
  out.size = st.st_size;
  out.taken = true;
  return true;
}

bool Storage::sameFile(const Stamp& a, const Stamp& b) const {
  return a.mtime == b.mtime && a.ctime == b.ctime && a.size == b.size && std::memcmp(a.head, b.head, sizeof a.head) == 0;
}

// The check-point lock of SQLite's WAL index: the byte at 120 + 1 of the "-shm" file, which a
// check-point holds exclusively while it copies frames into the file.
constexpr off_t kCheckpointLockByte = 121;
// The lock of reader slot 1 of the WAL index (120 + 3 + 1): a writer starts the WAL again (new
// salts, the counts of frames copied back to 0) only with the locks of slots 1 to 4 held
// exclusively, and goes on writing after the frames there when it cannot have them.
constexpr off_t kReaderSlotLockByte = 124;

namespace {
bool lockByte(int fd, off_t at, short type) {
  struct flock lock{};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = at;
  lock.l_len = 1;
  return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
}
}  // namespace

bool Storage::holdStill() const {
  // A millisecond at most: a check-point at work holds its lock as long as it copies.
  for (int attempt = 0; attempt < 10; ++attempt) {
    if (lockByte(m_sampleFd, kCheckpointLockByte, F_RDLCK)) {
      if (lockByte(m_sampleFd, kReaderSlotLockByte, F_RDLCK)) return true;
      (void)lockByte(m_sampleFd, kCheckpointLockByte, F_UNLCK);
    }
    if (errno != EAGAIN && errno != EACCES && errno != EINTR) return false;
    ::usleep(100);
  }
  return false;
}

void Storage::letGo() const {
  (void)lockByte(m_sampleFd, kReaderSlotLockByte, F_UNLCK);
  (void)lockByte(m_sampleFd, kCheckpointLockByte, F_UNLCK);
}

bool Storage::holdCheckpointLock(int timeoutMs) {
  if (m_shmFd < 0 || !g_descriptorLocks) return false;
  {
    // The check-point of this program's last large commit is yet to copy: held off by this
    // transaction and the next, it would leave the WAL growing through a run of them.
    std::lock_guard running(m_checkpointMutex);
    if (m_checkpointRunning) return false;
  }
  struct flock lock{};
  lock.l_type = F_RDLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = kCheckpointLockByte;
  lock.l_len = 1;
  // A check-point running now (of another program's commit, or of this one's beside it) may take
  // a while to copy a large WAL: a short wait, then the transaction goes on without the lock
  // (and its COMMIT with the check that tells only a check-point's absence).
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::min(timeoutMs, 100));
  while (::fcntl(m_shmFd, F_OFD_SETLK, &lock) != 0) {
    if ((errno != EAGAIN && errno != EACCES && errno != EINTR) || std::chrono::steady_clock::now() >= until) return false;
    sqlite3_sleep(2);
  }
  m_checkpointLocked = true;
  return true;
}

void Storage::releaseCheckpointLock() {
  m_txnStamp.taken = false;
  if (!m_checkpointLocked) return;
  struct flock lock{};
  lock.l_type = F_UNLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = kCheckpointLockByte;
  lock.l_len = 1;
  (void)::fcntl(m_shmFd, F_OFD_SETLK, &lock);
  m_checkpointLocked = false;
}

bool Storage::overwrittenSinceStamp() {
  struct stat there{};
  if (::stat(m_path.c_str(), &there) != 0 || there.st_dev != m_device || there.st_ino != m_inode) return true;
  std::lock_guard lock(m_stampMutex);
  // A check-point since the stamp may have written to the file (or one is at work): then nothing
  // tells.
  Stamp now;
  if (!takeStamp(now) || !m_stamp.taken || !sameCheckpoints(now, m_stamp)) return false;
  return !sameFile(now, m_stamp);
}

bool Storage::overwrittenWhileCopying() {
  // What a check-point writes changes the file's times, size and pages: only the salt at its
  // start, which an encrypted file keeps for good, tells another file (a plain one has none).
  if (m_password.empty()) return false;
  struct stat there{};
  if (::stat(m_path.c_str(), &there) != 0 || there.st_dev != m_device || there.st_ino != m_inode)
    return false;  // put away: the program's look tells it
  unsigned char head[16];
  if (::pread(m_lockFd, head, sizeof head, 0) != static_cast<ssize_t>(sizeof head)) return false;
  std::lock_guard lock(m_stampMutex);
  return m_stamp.taken && m_stamp.size >= static_cast<int64_t>(sizeof head) &&
         std::memcmp(head, m_stamp.head, sizeof head) != 0;
}

bool Storage::changedDuringCommit() {
  struct stat there{};
  if (::stat(m_path.c_str(), &there) != 0) return errno == ENOENT || errno == ENOTDIR;
  if (there.st_dev != m_device || there.st_ino != m_inode) return true;
  // Under the lock no check-point has written to the file since the transaction began: any
  // change came from outside. Without it, the look that tells a check-point's writes apart.
  if (m_checkpointLocked && m_txnStamp.taken) {
    Stamp now;
    return readFileStamp(now) && !sameFile(now, m_txnStamp);
  }
  return overwritten();
}

void Storage::stampCommitted() {
  if (!m_txnStamp.taken) return;
  Stamp now;
  // Changed since the check: a check-point of another program may have written; nothing tells.
  if (!readFileStamp(now) || !sameFile(now, m_txnStamp)) return;
  std::lock_guard lock(m_stampMutex);
  Stamp fresh;
  if (takeStamp(fresh)) m_stamp = fresh;
}

void Storage::stampCheckpointed() {
  std::lock_guard lock(m_stampMutex);
  Stamp fresh;
  if (takeStamp(fresh)) m_stamp = fresh;
}

bool Storage::takeStamp(Stamp& out) const {
  // Read while no check-point writes to the file and no writer starts the WAL again: the state
  // is read whole (a WAL started again half-way through its read would pair the old salts with
  // counts that look like those of a check-point still to come) and the file as it stands with
  // it. Where the locks cannot be held that way, the state read before and after the file's times
  // and first bytes: a check-point that began between the two reads (of any program of ours) may
  // have written what they read, and would be taken for a change from outside.
  const bool held = m_sampleFd >= 0;
  if (held && !holdStill()) return false;  // a check-point at work: cannot tell
  struct Release {
    const Storage& s;
    ~Release() {
      if (s.m_sampleFd >= 0) s.letGo();
    }
  } release{*this};
  for (int attempt = 0; attempt < 20; ++attempt) {
    unsigned char before[16], after[16];
    struct stat st;
    // With the check-point lock held none is at work, whatever the counts say.
    if (!readCheckpointState(before) || (!held && checkpointWriting(before))) return false;
    if (auto seam = g_lookSeam.load()) seam(m_path);
    if (::fstat(m_lockFd, &st) != 0 ||
        ::pread(m_lockFd, out.head, sizeof out.head, 0) < 0 || !readCheckpointState(after))
      return false;
    if (std::memcmp(before, after, sizeof before) != 0) continue;
    out.mtime = st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
    out.ctime = st.st_ctim.tv_sec * 1000000000LL + st.st_ctim.tv_nsec;
    out.size = st.st_size;
    std::memcpy(out.checkpoint, after, sizeof after);
    out.checkpointCalls = m_checkpointCalls.load();
    out.taken = true;
    return true;
  }
  return false;
}

bool Storage::overwritten() {
  if (m_shmFd < 0) return false;  // not in WAL mode: nothing tells our writes from others'
  std::lock_guard lock(m_stampMutex);
  // The file as it is now, read between two reads of the check-point state that agree: none of
  // our check-points wrote to it while it was read.
  Stamp now;
  if (!takeStamp(now)) return false;  // a check-point at work: cannot tell, as it was
  if (!m_stamp.taken || !sameCheckpoints(now, m_stamp)) {
    // The WAL started again, or a check-point of ours (of this program or another) may have
    // written to the file: the file as it is now is ours.
    m_stamp = now;
    return false;
  }
  return !sameFile(now, m_stamp);
}

namespace {
std::atomic<void (*)()> g_changeHook{nullptr};
void changed() {
  if (auto hook = g_changeHook.load()) hook();
}
}  // namespace

rt::Err Storage::begin(int timeoutMs, std::string* detail) {
  if (rt::Err err = checkTransaction(detail); err != rt::Err::None) return err;
  if (m_depth == 0) {
    if (rt::Err err = checkPlace(detail); err != rt::Err::None) return err;
    if (g_busyBegins.load() > 0 && g_busyBegins.fetch_sub(1) > 0) {
      if (detail) *detail = m_path + ": database is locked";
      return rt::Err::IsLocked;
    }
    const bool locked = holdCheckpointLock(timeoutMs);
    sqlite3_busy_timeout(m_db, timeoutMs);
    rt::Err err = exec("BEGIN IMMEDIATE", detail);
    sqlite3_busy_timeout(m_db, m_timeoutMs);
    if (err != rt::Err::None) {
      releaseCheckpointLock();
      return err;
    }
    if (locked) {
      // A check-point may have ended between the look above and the lock: the file is looked at
      // once more, and as it is now it must stay until COMMIT.
      if (err = checkPlace(detail); err != rt::Err::None) {
        (void)exec("ROLLBACK");
        releaseCheckpointLock();
        (void)checkPlace(nullptr);  // now outside the transaction: the WAL goes to the lost file
        return err;
      }
      if (!readFileStamp(m_txnStamp)) releaseCheckpointLock();  // cannot tell: as without the lock
    }
    m_touched.clear();
    sqlite3_update_hook(m_db, reinterpret_cast<void (*)(void*, int, const char*, const char*, sqlite3_int64)>(onUpdate),
                        this);
  } else if (rt::Err err = exec("SAVEPOINT s" + std::to_string(m_depth), detail); err != rt::Err::None) {
    return err;
  } else {
    g_savepointsOpened.fetch_add(1);
  }
  ++m_depth;
  ++m_txnSerial;
  return rt::Err::None;
}

void RowRuns::insert(int64_t id) {
  auto next = m_runs.upper_bound(id);  // the first run that starts after `id`
  const bool joinsNext = next != m_runs.end() && id != INT64_MAX && next->first == id + 1;
  if (next != m_runs.begin()) {
    auto prev = std::prev(next);
    if (prev->second >= id) return;  // already in
    if (prev->second + 1 == id) {
      prev->second = id;
      if (joinsNext) {
        prev->second = next->second;
        m_runs.erase(next);
      }
      return;
    }
  }
  if (joinsNext) {
    const int64_t last = next->second;
    m_runs.erase(next);
    m_runs.emplace(id, last);
    return;
  }
  m_runs.emplace(id, id);
}

void Storage::onUpdate(void* self, int op, const char*, const char* table, int64_t rowid) {
  if (std::strncmp(table, "_ov_", 4) == 0) return;  // holds, intents and the catalogue are our own
  auto* s = static_cast<Storage*>(self);
  if (op != SQLITE_UPDATE && !s->m_keptCounts.empty()) {
    if (auto kept = s->m_keptCounts.find(std::string_view(table)); kept != s->m_keptCounts.end())
      kept->second += op == SQLITE_INSERT ? 1 : -1;
  }
  if (s->m_depth == 0) return;
  auto& touched = s->m_touched;
  auto it = touched.find(std::string_view(table));
  if (it == touched.end()) it = touched.emplace(table, RowRuns{}).first;
  it->second.insert(rowid);
}

rt::Err Storage::end(bool commit, std::string* detail) {
  bool outermost = m_depth == 1;
  ++m_txnSerial;
  // A transaction SQLite ended on its own (a failed write) took back whatever it held, the
  // layout's changes among them. A rollback, asked for or after a commit that failed, took back
  // those made inside what it undid when the layout's number is as it was before them.
  const bool lostAlready = checkTransaction(nullptr) != rt::Err::None;
  const bool mayUndo = !lostAlready && (!commit || outermost);
  const int cookie = mayUndo ? schemaCookie() : 0;
  rt::Err err = endLevel(commit, detail);
  if (lostAlready || (mayUndo && schemaCookie() != cookie)) ++m_layoutUndone;
  if (outermost) {
    releaseCheckpointLock();
    m_touched.clear();
    if (m_cacheBefore) (void)exec("PRAGMA cache_size=" + std::to_string(*m_cacheBefore));
    m_cacheBefore.reset();
    m_writtenAhead = false;
    m_walSyncAsked = false;
    fitCache();  // a large change may have grown the file
  }
  return err;
}

int64_t pageCacheKib(int64_t fileBytes) {
  static constexpr int64_t kFloorKib = 64 * 1024, kCeilingKib = 1024 * 1024;
  static const int64_t budgetKib = [] {
    const long pages = ::sysconf(_SC_PHYS_PAGES), pageSize = ::sysconf(_SC_PAGESIZE);
    const int64_t quarter = pages > 0 && pageSize > 0 ? int64_t(pages) * pageSize / 4 / 1024 : kFloorKib;
    return std::clamp(quarter, kFloorKib, kCeilingKib);
  }();
  // An eighth more than the file, so that it can grow a while before the next look.
  return std::clamp(fileBytes / 1024 + fileBytes / 8192, kFloorKib, budgetKib);
}

void Storage::fitCache() {
  if (m_depth != 0 || !m_db) return;  // a bounded change gives its size back at its end
  struct stat st {};
  int64_t bytes = ::stat(m_path.c_str(), &st) == 0 ? int64_t(st.st_size) : 0;
  // Pages still in the WAL belong to the file as well.
  if (::stat((m_path + "-wal").c_str(), &st) == 0) bytes += int64_t(st.st_size);
  const int64_t kib = pageCacheKib(bytes);
  // Resized only on a change of more than an eighth: each commit looks, and most change little.
  if (m_cacheKib != 0 && kib <= m_cacheKib + m_cacheKib / 8 && kib >= m_cacheKib - m_cacheKib / 8) return;
  if (exec("PRAGMA cache_size=" + std::to_string(-kib)) == rt::Err::None) m_cacheKib = kib;
}

rt::Err Storage::boundCache(int kib, std::string* detail) {
  if (m_depth == 0) return rt::Err::None;  // nothing would give the size back
  if (!m_cacheBefore) {
    Stmt st = prepare("PRAGMA cache_size");
    if (!st) return mapError(SQLITE_ERROR, detail);
    if (int rc = sqlite3_step(st.get()); rc != SQLITE_ROW) return mapError(rc, detail);
    m_cacheBefore = sqlite3_column_int64(st.get(), 0);
  }
  return exec("PRAGMA cache_size=" + std::to_string(-static_cast<int64_t>(kib)), detail);
}

rt::Err Storage::writeAhead(std::string* detail) {
  if (m_depth == 0) return rt::Err::None;
  if (rt::Err err = checkTransaction(detail); err != rt::Err::None) return err;
  const int rc = sqlite3_db_cacheflush(m_db);
  return rc == SQLITE_OK ? rt::Err::None : mapError(rc, detail);
}

rt::Err Storage::keepChangesCached(std::string* detail) {
  if (m_depth == 0) return rt::Err::None;
  struct stat st {};
  int64_t bytes = ::stat(m_path.c_str(), &st) == 0 ? int64_t(st.st_size) : 0;
  if (::stat((m_path + "-wal").c_str(), &st) == 0) bytes += int64_t(st.st_size);
  // SQLite starts writing changed pages once they fill nine tenths of the cache.
  return boundCache(static_cast<int>(pageCacheKib(bytes + bytes / 4)), detail);
}

rt::Err Storage::writeAheadUntil(std::chrono::steady_clock::time_point until, bool& left, std::string* detail) {
  left = false;
  if (m_depth == 0) return rt::Err::None;
  if (rt::Err err = checkTransaction(detail); err != rt::Err::None) return err;
  // SQLite makes room for a page it reads by writing the changed page released longest ago
  // (uncommitted) once its cache is full of changed pages: with a cache of a few pages, each
  // read of a page the change has not touched, which is not kept, writes one. The catalogue's
  // first page is read; where the change holds it (a table made within the change writes the
  // catalogue), it stays in the cache and its read writes none, and the first pages of the
  // other tables are read in turn until one writes. None writing: the few left fit the cache.
  constexpr int kHeldKib = 64;
  std::vector<Stmt> reads;
  reads.push_back(prepare("SELECT rowid FROM _ov_tables LIMIT 1"));
  if (!reads.front() || boundCache(kHeldKib) != rt::Err::None) return writeAhead(detail);
  m_writtenAhead = true;
  bool listed = false;
  size_t at = 0, idle = 0;
  int written = 0, highest = 0;
  (void)sqlite3_db_status(m_db, SQLITE_DBSTATUS_CACHE_WRITE, &written, &highest, 0);
  for (;;) {
    sqlite3_stmt* read = reads[at].get();
    const int rc = sqlite3_step(read);
    sqlite3_reset(read);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) return mapError(rc, detail);
    int now = 0;
    (void)sqlite3_db_status(m_db, SQLITE_DBSTATUS_CACHE_WRITE, &now, &highest, 0);
    if (now != written) {
      written = now;
      idle = 0;
      if (std::chrono::steady_clock::now() >= until) {
        left = true;
        return rt::Err::None;
      }
      continue;
    }
    if (!listed) {
      listed = true;
      Stmt tables = prepare("SELECT name FROM sqlite_master WHERE type = 'table' AND name <> '_ov_tables'");
      while (tables && sqlite3_step(tables.get()) == SQLITE_ROW) {
        const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(tables.get(), 0));
        if (Stmt r = prepare("SELECT rowid FROM " + quoted(name ? name : "") + " LIMIT 1")) reads.push_back(std::move(r));
      }
    }
    if (++idle >= reads.size()) return rt::Err::None;
    at = (at + 1) % reads.size();
  }
}

namespace {

// While a large write goes on (a bulk commit into the WAL, a check-point into the file), a thread
// beside it hands the pages written so far to the disk every few milliseconds, so that the sync
// that must follow finds little left to write: the WAL reaches the disk while the commit still
// encrypts its last pages, and the file while the check-point still copies. It only starts the
// disk's work (sync_file_range) and never waits for it: the syncs that make the data safe stay
// as they were. Only where SQLite's locks are not the process's (a descriptor of our own is
// harmless then).
// With `flushing` (a check-point, which ends in a sync of the file) every eighth round syncs the
// file instead, which flushes the disk's own cache as well: sync_file_range makes no such flush,
// and the check-point's last sync waited for the flush of all it copied (0.2 s for 400 MB here).
struct WriteBehind {
  WriteBehind(const std::string& path, bool flushing) : fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    if (fd < 0) return;
    thread = std::thread([this, flushing] {
      std::unique_lock lock(mutex);
      for (int round = 1; !stop; ++round) {
        if (flushing && round % 8 == 0) (void)::fdatasync(fd);
        else (void)::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
        wake.wait_for(lock, std::chrono::milliseconds(5));
      }
    });
  }
  ~WriteBehind() {
    if (fd < 0) return;
    {
      std::lock_guard lock(mutex);
      stop = true;
    }
    wake.notify_one();
    thread.join();
    ::close(fd);
  }
  int fd;
  bool stop = false;
  std::mutex mutex;
  std::condition_variable wake;
  std::thread thread;
};

}  // namespace

int Storage::schemaCookie() {
  Stmt st = prepare("PRAGMA schema_version");
  return st && sqlite3_step(st.get()) == SQLITE_ROW ? sqlite3_column_int(st.get(), 0) : -1;
}

rt::Err Storage::endLevel(bool commit, std::string* detail) {
  if (!commit) {
    ++m_rollbacks;
    changed();
  }
  if (rt::Err err = checkTransaction(detail); err != rt::Err::None) {
    --m_depth;
    return m_depth == 0 && !commit ? rt::Err::None : err;  // a rollback asked for is done already
  }
  --m_depth;
  if (m_depth > 0) {
    std::string sp = "s" + std::to_string(m_depth);
    if (commit) return exec("RELEASE " + sp, detail);
    rt::Err err = exec("ROLLBACK TO " + sp, detail);
    (void)exec("RELEASE " + sp);  // the savepoint is empty after the rollback
    return err;
  }
  if (commit) {
    std::vector<std::string> tables;
    for (const auto& touched : m_touched) tables.push_back(rt::UPPER(touched.first));
    countChanges(tables);
    // A file put in the place of this one while the transaction ran: what it wrote is not saved.
    if (g_beforeCommitSeam) g_beforeCommitSeam(m_path);
    rt::Err err = checkPlace(detail);
    // No check-point has written to the file since the transaction began (the lock kept them
    // off): a file that is not as it was then was written over by another program. A commit now
    // would put this transaction's pages over that file's own.
    if (Stamp now; err == rt::Err::None && m_checkpointLocked && readFileStamp(now) && !sameFile(now, m_txnStamp))
      err = markOverwritten(detail);
    if (err != rt::Err::None) {
      (void)exec("ROLLBACK");
      releaseCheckpointLock();
      (void)checkPlace(nullptr);  // now outside the transaction: the WAL goes to the lost file
      return err;
    }
    // The lock is held through COMMIT, whose writes take seconds for a bulk change: a copy
    // written over the file meanwhile is found by the look that follows them (onWalCommit, which
    // gives the lock back before the check-point that ends a large commit takes it).
    m_committing = true;
    m_commitSpoilt = false;
    {
      // A bulk change (keys deferred) commits tens of megabytes into the WAL at once; one whose
      // pages were written ahead has a few left, and a hand-over of the WAL written ahead would
      // only hold its writes up.
      std::optional<WriteBehind> behind;
      if (m_cacheBefore && !m_writtenAhead && g_descriptorLocks) behind.emplace(m_path + "-wal", false);
      err = exec("COMMIT", detail);
    }
    if (m_committing) {  // nothing was written: no look was made
      m_committing = false;
      m_commitSpoilt = err == rt::Err::None && changedDuringCommit();
    }
    releaseCheckpointLock();
    if (err == rt::Err::None && m_commitSpoilt) {
      // Committed into a WAL that belongs to no file any more: told as the look before COMMIT
      // tells it, and nothing of it goes into the file now there.
      err = checkPlace(detail);
      if (err == rt::Err::None) err = markOverwritten(detail);
      return err;
    }
    if (err == rt::Err::None) return err;
    (void)exec("ROLLBACK");  // a failed commit leaves nothing half-done
    return err;
  }
  return sqlite3_get_autocommit(m_db) ? rt::Err::None : exec("ROLLBACK", detail);
}

// ---- check-points ----
//
// A commit leaves its pages in the WAL; a check-point copies them into the file. SQLite does it
// as the commit that fills the WAL past 1,000 pages ends, and so do we, but not on the thread that
// committed: the copy of a few thousand pages (the tick's marks after an import) held the window
// a tenth to half a second, and a large WAL (a large import, keys built for many records) far
// longer. The WAL is synced (as the copy would first do) and copied beside the program on a
// thread and a connection of its own, which readers and writers do not wait for. Closing the
// storage waits for it. Where that cannot be done, the commit copies it itself.

void setBesideCheckpointPages(int pages) { g_besidePages.store(pages); }

namespace {
std::atomic<int> g_bulkCacheKib{8 * 1024};
}  // namespace

int bulkCacheKib() { return g_bulkCacheKib.load(); }
void setBulkCacheKib(int kib) { g_bulkCacheKib.store(kib); }

namespace {
std::atomic<int> g_sortWorkers{-1};
}  // namespace

int sortWorkers() {
  if (const int set = g_sortWorkers.load(); set >= 0) return set;
  static const int fromCores = [] {
    cpu_set_t cores;
    CPU_ZERO(&cores);
    const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    const int usable = sched_getaffinity(0, sizeof cores, &cores) == 0 ? CPU_COUNT(&cores) : static_cast<int>(online);
    return usable > 1 ? 2 : 0;
  }();
  // The workers' blocks are smaller and their merge goes through one more sealed file: a third
  // more work in all, which pays only where cores are idle. On a machine whose every core is
  // already busy they take their time from the builder's share, and the key is built sooner here.
  const auto online = static_cast<double>(::sysconf(_SC_NPROCESSORS_ONLN));
  if (double load = 0; fromCores > 0 && ::getloadavg(&load, 1) == 1 && load >= online) return 0;
  return fromCores;
}
int sortWorkers(int64_t sortBytes) {
  if (const int set = g_sortWorkers.load(); set >= 0) return set;
  return sortBytes > 2 * int64_t{bulkCacheKib()} * 1024 ? sortWorkers() : 0;
}
void setSortWorkers(int n) { g_sortWorkers.store(n); }

int64_t savepointsOpened() { return g_savepointsOpened.load(); }

int Storage::onWalCommit(void* self, sqlite3* db, const char* name, int frames) {
  auto* s = static_cast<Storage*>(self);
  if (s->m_committing) {
    // The commit's frames are written: the file is looked at again while the lock still keeps
    // every check-point off it, then the lock goes.
    s->m_committing = false;
    s->m_commitSpoilt = s->changedDuringCommit();
    const Stamp checked = s->m_txnStamp;
    s->releaseCheckpointLock();
    s->m_txnStamp = checked;
    if (s->m_commitSpoilt) {
      s->m_txnStamp.taken = false;
      return SQLITE_OK;  // no check-point copies these frames into the file now there
    }
  }
  s->stampCommitted();
  s->m_txnStamp.taken = false;
  constexpr int kCheckpointPages = 1000;
  const int beside = g_besidePages.load();
  if (frames < std::min(kCheckpointPages, beside)) return SQLITE_OK;
  if (frames >= beside && s->checkpointBeside()) return SQLITE_OK;
  (void)s->checkpointCounted(db, name);
  if (s->overwrittenWhileCopying()) s->m_overwrittenBeside.store(true);
  else s->stampCheckpointed();
  return SQLITE_OK;
}

bool Storage::checkpointBeside() {
  std::lock_guard lock(m_checkpointMutex);
  if (m_checkpointRunning) {  // it may have begun before this commit: it goes once more
    m_checkpointAgain = true;
    return true;
  }
  // Opening and closing a descriptor of our own is harmless only when SQLite's locks are not
  // the process's record locks.
  if (!g_descriptorLocks) return false;
  if (::access((m_path + "-wal").c_str(), R_OK) != 0) return false;
  if (m_checkpointer.joinable()) m_checkpointer.join();  // one that has ended
  m_checkpointRunning = true;
  // The WAL is synced there too, first: a large WAL (another program's import) can take seconds
  // to reach the disk, which the window that committed does not wait for. Until then the commit
  // stands as any commit under synchronous=NORMAL does.
  m_checkpointer = std::thread([this, key = rawKey(m_password)] {
    if (int fd = ::open((m_path + "-wal").c_str(), O_RDONLY | O_CLOEXEC); fd >= 0) {
      (void)::fdatasync(fd);
      ::close(fd);
    }
    runCheckpoints(key);
  });
  return true;
}

void Storage::runCheckpoints(const std::string& key) {
  sqlite3* db = nullptr;
  // Through the sealing VFS, as the program's own connection: the WAL's frames are read ahead.
  const char* vfs = sealedTempVfs(g_budgetArmed ? faultVfsName() : nullptr);
  int rc = openKeyed(m_path, SQLITE_OPEN_READWRITE, key, m_timeoutMs, db, vfs);
  // Its waits for other programs' locks end as the storage closes (the close waits for this).
  StoppableBusy busy{nullptr, &m_closing, m_timeoutMs};
  if (db) useStoppableBusy(db, vfs, busy);
  if (auto seam = g_besideOpenSeam.load(); seam && rc == SQLITE_OK) seam(m_path);
  if (rc == SQLITE_OK)
    rc = sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);  // opens the WAL
  if (auto seam = g_besideCheckpointSeam.load()) seam(m_path);
  bool moved = false;
  for (;;) {
    // A file put in the place of ours or written over in place since the commit: the WAL holds
    // our pages, never to be copied into that file (the program finds it lost at its next look).
    if (rc == SQLITE_OK && overwrittenSinceStamp()) {
      moved = true;
      rc = SQLITE_ABORT;
    }
    // A failure leaves the pages in the WAL, where every reader finds them; the next commit's
    // check-point copies them.
    if (rc == SQLITE_OK) {
      std::optional<WriteBehind> behind;
      if (g_descriptorLocks) behind.emplace(m_path, true);
      // A look at the file (of this program or another) holds check-points off for the few
      // microseconds it reads: one refused then is tried again a little later.
      for (int tries = 0;
           checkpointCounted(db, "main") == SQLITE_BUSY && tries < 50 && !m_closing.load();
           ++tries)
        sqlite3_sleep(1);
      // And after it: a copy written over the file while frames went into it is damaged by
      // them. Nothing undoes that, but the program stops saving into it and says so.
      if (overwrittenWhileCopying()) m_overwrittenBeside.store(true);
      else stampCheckpointed();
    }
    {
      std::lock_guard lock(m_checkpointMutex);
      if (m_checkpointAgain && !m_closing.load()) {
        m_checkpointAgain = false;
        continue;
      }
      if (!std::exchange(m_emptyWal, false) || m_closing.load() || rc != SQLITE_OK) {
        m_checkpointRunning = false;
        break;
      }
    }
    // Asked to empty the WAL: what a commit since added is copied with it, and the file's length
    // goes (its pages leave the system's cache here, not in the close). One more pass then looks
    // for a commit that came meanwhile.
    if (!overwrittenSinceStamp()) {
      std::optional<WriteBehind> behind;
      if (g_descriptorLocks) behind.emplace(m_path, true);
      (void)checkpointCounted(db, "main", SQLITE_CHECKPOINT_TRUNCATE);
      if (overwrittenWhileCopying()) m_overwrittenBeside.store(true);
      else stampCheckpointed();
    }
  }
  // Not the last connection to the file (the storage's own stays open until this has ended): the
  // close neither check-points nor removes the WAL. Where another file has come to the name this
  // may be that file's last connection: a shared lock of our own keeps SQLite from copying our WAL
  // into it as it closes.
  int guard = moved ? ::open(m_path.c_str(), O_RDONLY | O_CLOEXEC) : -1;
  if (guard >= 0) holdSharedLock(guard);
  sqlite3_close_v2(db);
  if (guard >= 0) ::close(guard);
}

rt::Err Storage::syncWalUntil(std::chrono::steady_clock::time_point until, bool& left) {
  left = false;
  if (m_depth == 0 || !g_descriptorLocks) return rt::Err::None;
  const auto waited = [&] {
    while (m_walSyncing.load()) {
      if (std::chrono::steady_clock::now() >= until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  };
  if (!m_walSyncAsked) {
    // One still running began before the pages written since: it is not the one waited for.
    if (!waited()) {
      left = true;
      return rt::Err::None;
    }
    m_walSyncAsked = true;
    startWalWriteback();
  }
  left = !waited();
  return rt::Err::None;
}

namespace {

// The heap and the engine's page memory handed back to the system beside the caller: a tenth of
// a second over the heap a pass over a large file leaves. One at a time; without a thread to be
// had, here. `heapToo` false: the engine's page memory alone (a walk of its blocks with free
// pieces, a few at most once the caches are quiet). A trim of the heap asked for while another
// trim runs is done by that one before it ends: the heap a pass leaves is not kept for a minute
// because the engine's walk was under way.
void trimHeap(bool heapToo = true) {
  static std::atomic<bool> trimming{false};
  static std::atomic<bool> heapAsked{false};
  if (heapToo) heapAsked.store(true);
  if (trimming.exchange(true)) return;
  auto trim = [] {
    do {
      if (heapAsked.exchange(false)) (void)::malloc_trim(0);
      pageMemoryTrim();
      trimming.store(false);
      // An ask that came after the look above, and found the trim still running, is ours.
    } while (heapAsked.load() && !trimming.exchange(true));
  };
  try {
    std::thread(trim).detach();
  } catch (const std::system_error&) {
    trim();
  }
}

}  // namespace

void Storage::releaseMemory() {
  if (m_depth != 0 || !m_db) return;
  (void)sqlite3_db_release_memory(m_db);
  trimHeap();
}

int Storage::releaseQuietCaches() {
  // Below this the cache is left alone (half of SQLite's own default size): reading a few pages
  // again after each release would cost more than they hold.
  static constexpr int64_t kKeptBytes = 1 << 20;
  // What the cache may take between two calls and still count as quiet: an eighth of what it
  // holds (at least four megabytes). The tick's look at the tasks due, and the tasks it runs, read
  // a few pages each: at a million tasks, one falling due each second with its reminder, they come
  // to a third of a megabyte a second (with a floor of one megabyte, and a call every five
  // seconds, the cache stood at 2 to 4 megabytes, given back only at the calls that found less).
  // A list sorted anew or a pass reads the file by the ten megabytes a second.
  static constexpr int64_t kQuietGrowth = 4 << 20;
  std::vector<std::shared_ptr<Storage>> open;  // held apart: a storage let go ends its registry entry
  for (const auto& [path, weak] : registry())
    if (auto s = weak.lock()) open.push_back(std::move(s));
  int released = 0;
  for (const auto& s : open) {
    if (s->m_depth != 0 || !s->m_db) continue;
    s->dropIdleStatements();
    int used = 0, highest = 0;
    if (sqlite3_db_status(s->m_db, SQLITE_DBSTATUS_CACHE_USED, &used, &highest, 0) != SQLITE_OK) continue;
    const int64_t seen = s->m_cacheUsedSeen;
    s->m_cacheUsedSeen = used;
    if (used <= kKeptBytes || used > seen + std::max<int64_t>(kQuietGrowth, used / 8)) continue;
    // The cache's lines go to the engine's page memory, handed back below; the heap is trimmed
    // apart (see there).
    (void)sqlite3_db_release_memory(s->m_db);
    if (sqlite3_db_status(s->m_db, SQLITE_DBSTATUS_CACHE_USED, &used, &highest, 0) == SQLITE_OK) s->m_cacheUsedSeen = used;
    ++released;
  }
  // What the program frees while it sits (a reminder closed, a list refreshed) stays with the
  // heap until trimmed: handed back once in sixty calls (a minute of the tick's), whether or not
  // a cache was given back. The heap's trim holds the heap's lock while it walks the heap (tens
  // of milliseconds on a loaded machine), and the caller's thread, the window's, waits for that
  // lock at its next allocation: trimmed at each call that gave back a cache, the heap held the
  // window up at each task falling due. The cache's lines are in the engine's page memory, whose
  // free pages are handed back at each call (a short walk of the blocks in use): the lines a busy
  // cache drops and takes again (tasks falling due each second keep it from quiet) held a
  // megabyte or more between two minutes' trims.
  static int calls = 0;
  if (++calls >= 60) {
    calls = 0;
    trimHeap();
  } else {
    trimHeap(false);
  }
  return released;
}

void Storage::startWalWriteback() {
  // A descriptor of our own to the WAL: harmless only when SQLite's locks are not the process's.
  if (!g_descriptorLocks || m_walSyncing.load()) return;
  if (m_walSyncer.joinable()) m_walSyncer.join();  // one that has ended
  m_walSyncing.store(true);
  m_walSyncer = std::thread([this, wal = m_path + "-wal"] {
    if (int fd = ::open(wal.c_str(), O_RDONLY | O_CLOEXEC); fd >= 0) {
      (void)::fdatasync(fd);
      ::close(fd);
    }
    m_walSyncing.store(false);
  });
}

void Storage::emptyWalOnceCopied() {
  std::lock_guard lock(m_checkpointMutex);
  if (m_checkpointRunning) m_emptyWal = true;
}

void Storage::waitForCheckpoint() {
  std::thread running;
  {
    std::lock_guard lock(m_checkpointMutex);
    running = std::move(m_checkpointer);
  }
  if (running.joinable()) running.join();
}

rt::Err Storage::quickCheck(std::string& detail, bool& damaged) {
  damaged = false;
  sqlite3_stmt* st = nullptr;
  int rc = sqlite3_prepare_v2(m_db, "PRAGMA quick_check(1)", -1, &st, nullptr);
  std::string verdict;
  if (rc == SQLITE_OK && (rc = sqlite3_step(st)) == SQLITE_ROW) {
    const unsigned char* t = sqlite3_column_text(st, 0);
    verdict = t ? reinterpret_cast<const char*>(t) : "";
    rc = SQLITE_OK;
  }
  std::string message = rc == SQLITE_OK ? verdict : std::string(sqlite3_errmsg(m_db));
  sqlite3_finalize(st);
  if (rc == SQLITE_OK && verdict == "ok") return rt::Err::None;
  damaged = true;
  detail = m_path + ": the data file is damaged (" + message + ")";
  return rt::Err::FileSystem;
}

uint64_t Storage::generation(const std::string& table) const {
  auto it = m_generations.find(table);
  return m_epoch + (it == m_generations.end() ? 0 : it->second);
}


void Storage::touch(const std::string& table) {
  ++m_generations[table];
  changed();
}

uint64_t Storage::changeGeneration(const std::string& table) const {
  auto it = m_generations.find(table);
  return m_rollbacks + (it == m_generations.end() ? 0 : it->second);
}

namespace {
constexpr const char* kChangesTable = "CREATE TABLE IF NOT EXISTS _ov_changes(tbl TEXT PRIMARY KEY, n INTEGER NOT NULL)";
}  // namespace

void Storage::countChange(const std::string& tableKey) {
  if (m_depth == 0) countChanges({tableKey});
}

void Storage::countChanges(const std::vector<std::string>& tableKeys) {
  // Only a notice to readers: a count that cannot be written leaves the change itself alone.
  if (tableKeys.empty() || exec(kChangesTable) != rt::Err::None) return;
  Stmt st = prepare("INSERT OR REPLACE INTO _ov_changes(tbl, n) VALUES(?1, COALESCE((SELECT n FROM _ov_changes "
                    "WHERE tbl = ?1), 0) + 1)");
  if (!st) return;
  for (const std::string& table : tableKeys) {
    sqlite3_reset(st.get());
    sqlite3_bind_text(st.get(), 1, table.data(), static_cast<int>(table.size()), SQLITE_TRANSIENT);
    (void)sqlite3_step(st.get());
  }
}

uint64_t Storage::committedChanges(const std::string& tableKey) {
  if (!m_db) return 0;
  int64_t version = -1;
  if (Stmt v = prepare("PRAGMA data_version"); v && sqlite3_step(v.get()) == SQLITE_ROW)
    version = sqlite3_column_int64(v.get(), 0);
  if (version < 0 || version != m_dataVersion) {
    m_dataVersion = version;
    m_committed.clear();
    // A file no program has counted a change in yet has no table of counts.
    Stmt has = prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = '_ov_changes'");
    const bool present = has && sqlite3_step(has.get()) == SQLITE_ROW;
    if (present) {
      if (Stmt st = prepare("SELECT tbl, n FROM _ov_changes")) {
        while (sqlite3_step(st.get()) == SQLITE_ROW) {
          const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(st.get(), 0));
          m_committed[name ? name : ""] = static_cast<uint64_t>(sqlite3_column_int64(st.get(), 1));
        }
      }
    }
  }
  auto it = m_committed.find(tableKey);
  return it == m_committed.end() ? 0 : it->second;
}

bool Storage::NoCase::operator()(std::string_view a, std::string_view b) const {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::toupper(static_cast<unsigned char>(x)) < std::toupper(static_cast<unsigned char>(y));
  });
}

bool Storage::keptCount(const std::string& table, int64_t& n) {
  if (!m_db) return false;
  int64_t version = -1;
  if (Stmt v = prepare("PRAGMA data_version"); v && sqlite3_step(v.get()) == SQLITE_ROW)
    version = sqlite3_column_int64(v.get(), 0);
  // Another program's commit, or a change of ours undone: counted again.
  if (version < 0 || version != m_keptCountsVersion || m_rollbacks != m_keptCountsRollbacks) {
    m_keptCounts.clear();
    m_keptCountsVersion = version;
    m_keptCountsRollbacks = m_rollbacks;
    return false;
  }
  auto it = m_keptCounts.find(std::string_view(table));
  if (it == m_keptCounts.end()) return false;
  n = it->second;
  return true;
}

void Storage::keepCount(const std::string& table, int64_t n) {
  if (m_keptCountsVersion >= 0) m_keptCounts[table] = n;
}

// ---- changes over several storage files ----

namespace {

void (*g_commitSeam)(int) = nullptr;

void seam(int committed) {
  if (g_commitSeam) g_commitSeam(committed);
}

std::string newIntentId() {
  static std::mt19937_64 gen{std::random_device{}() ^ (uint64_t(::getpid()) << 32)};
  static const char kHex[] = "0123456789abcdef";
  std::string id;
  for (int half = 0; half < 2; ++half)
    for (uint64_t v = gen(), i = 0; i < 16; ++i, v >>= 4) id += kHex[v & 15];
  return id;
}

void putBytes(std::string& out, const void* data, uint32_t n) {
  out.append(reinterpret_cast<const char*>(&n), sizeof n);
  out.append(static_cast<const char*>(data), n);
}

// The stored row of `table` with `rowid` as an image (each column: name, type, value); false
// when there is no such row.
bool rowImage(Storage& s, const std::string& table, int64_t rowid, std::string& image) {
  Stmt st = s.prepare("SELECT * FROM " + quoted(table) + " WHERE rowid = ?1");
  if (!st) return false;
  sqlite3_bind_int64(st.get(), 1, rowid);
  if (sqlite3_step(st.get()) != SQLITE_ROW) return false;
  image.clear();
  for (int c = 0, n = sqlite3_column_count(st.get()); c < n; ++c) {
    const char* name = sqlite3_column_name(st.get(), c);
    putBytes(image, name, static_cast<uint32_t>(std::strlen(name)));
    int type = sqlite3_column_type(st.get(), c);
    image += static_cast<char>(type);
    switch (type) {
      case SQLITE_INTEGER: {
        int64_t v = sqlite3_column_int64(st.get(), c);
        image.append(reinterpret_cast<const char*>(&v), sizeof v);
        break;
      }
      case SQLITE_FLOAT: {
        double v = sqlite3_column_double(st.get(), c);
        image.append(reinterpret_cast<const char*>(&v), sizeof v);
        break;
      }
      case SQLITE_TEXT:
      case SQLITE_BLOB: {
        const void* v = type == SQLITE_TEXT ? static_cast<const void*>(sqlite3_column_text(st.get(), c))
                                            : sqlite3_column_blob(st.get(), c);
        putBytes(image, v, static_cast<uint32_t>(sqlite3_column_bytes(st.get(), c)));
        break;
      }
      default: break;
    }
  }
  return true;
}

// Writes a row image back under its row id; false when the image is damaged or the write fails.
bool writeImage(Storage& s, const std::string& table, int64_t rowid, std::string_view image) {
  struct Column {
    std::string name;
    int type;
    std::string_view value;
  };
  std::vector<Column> cols;
  size_t at = 0;
  auto take = [&](size_t n, std::string_view& out) {
    if (image.size() - at < n) return false;
    out = image.substr(at, n);
    at += n;
    return true;
  };
  auto takeSized = [&](std::string_view& out) {
    std::string_view len;
    if (!take(sizeof(uint32_t), len)) return false;
    uint32_t n;
    std::memcpy(&n, len.data(), sizeof n);
    return take(n, out);
  };
  while (at < image.size()) {
    std::string_view name, type, value;
    if (!takeSized(name) || !take(1, type)) return false;
    int t = static_cast<unsigned char>(type[0]);
    bool ok = t == SQLITE_INTEGER || t == SQLITE_FLOAT ? take(8, value)
              : t == SQLITE_TEXT || t == SQLITE_BLOB   ? takeSized(value)
                                                       : t == SQLITE_NULL;
    if (!ok) return false;
    cols.push_back({std::string(name), t, value});
  }
  std::string sql = "INSERT INTO " + quoted(table) + "(rowid", values = "?1";
  for (size_t i = 0; i < cols.size(); ++i) {
    sql += ", " + quoted(cols[i].name);
    values += ", ?" + std::to_string(i + 2);
  }
  Stmt st = s.prepare(sql + ") VALUES(" + values + ")");
  if (!st) return false;
  sqlite3_bind_int64(st.get(), 1, rowid);
  for (size_t i = 0; i < cols.size(); ++i) {
    int n = static_cast<int>(i + 2);
    const Column& c = cols[i];
    if (c.type == SQLITE_INTEGER || c.type == SQLITE_FLOAT) {
      int64_t iv;
      double dv;
      std::memcpy(&iv, c.value.data(), 8);
      std::memcpy(&dv, c.value.data(), 8);
      c.type == SQLITE_INTEGER ? sqlite3_bind_int64(st.get(), n, iv) : sqlite3_bind_double(st.get(), n, dv);
    } else if (c.type == SQLITE_TEXT) {
      sqlite3_bind_text(st.get(), n, c.value.data(), static_cast<int>(c.value.size()), SQLITE_TRANSIENT);
    } else if (c.type == SQLITE_BLOB) {
      sqlite3_bind_blob(st.get(), n, c.value.data(), static_cast<int>(c.value.size()), SQLITE_TRANSIENT);
    } else {
      sqlite3_bind_null(st.get(), n);
    }
  }
  return sqlite3_step(st.get()) == SQLITE_DONE;
}

constexpr const char* kIntentTable =
    "CREATE TABLE IF NOT EXISTS _ov_intent(id TEXT, peer TEXT, tbl TEXT, rid INTEGER, image BLOB)";
constexpr const char* kDoneTable = "CREATE TABLE IF NOT EXISTS _ov_intent_done(id TEXT PRIMARY KEY)";

bool hasMarker(Storage& s, const std::string& id) {
  Stmt st = s.prepare("SELECT 1 FROM _ov_intent_done WHERE id = ?1");
  if (!st) return false;
  sqlite3_bind_text(st.get(), 1, id.data(), static_cast<int>(id.size()), SQLITE_TRANSIENT);
  return sqlite3_step(st.get()) == SQLITE_ROW;
}

void deleteWhereId(Storage& s, const char* table, const std::string& id) {
  Stmt st = s.prepare(std::string("DELETE FROM ") + table + " WHERE id = ?1");
  if (!st) return;
  sqlite3_bind_text(st.get(), 1, id.data(), static_cast<int>(id.size()), SQLITE_TRANSIENT);
  (void)sqlite3_step(st.get());
}

}  // namespace

void setCommitSeam(void (*s)(int)) { g_commitSeam = s; }

rt::Err commitTogether(const std::vector<std::shared_ptr<Storage>>& storages, std::string* detail) {
  std::vector<Storage*> changed;
  for (const auto& s : storages)
    if (!s->touched().empty()) changed.push_back(s.get());
  Storage* lead = changed.empty() ? nullptr : changed.front();
  for (Storage* s : changed)
    if (!s->password().empty()) {  // an owner file leads: its records say most about the change
      lead = s;
      break;
    }
  auto rollbackAll = [&](rt::Err err) {
    for (const auto& s : storages) (void)s->end(false);
    return err;
  };

  std::string id;
  if (changed.size() > 1) {
    id = newIntentId();
    if (rt::Err err = lead->exec(kIntentTable, detail); err != rt::Err::None) return rollbackAll(err);
    for (Storage* peer : changed) {
      if (peer == lead) continue;
      if (rt::Err err = peer->exec(kDoneTable, detail); err != rt::Err::None) return rollbackAll(err);
      Stmt mark = peer->prepare("INSERT INTO _ov_intent_done(id) VALUES(?1)");
      Stmt note = lead->prepare("INSERT INTO _ov_intent(id, peer, tbl, rid, image) VALUES(?1, ?2, ?3, ?4, ?5)");
      if (!mark || !note) return rollbackAll(lead->mapError(SQLITE_ERROR, detail));
      sqlite3_bind_text(mark.get(), 1, id.data(), static_cast<int>(id.size()), SQLITE_TRANSIENT);
      if (int rc = sqlite3_step(mark.get()); rc != SQLITE_DONE) return rollbackAll(peer->mapError(rc, detail));
      std::string image;
      for (const auto& touched : peer->touched()) {
        const std::string& table = touched.first;  // a name of its own: a lambda cannot capture a binding
        const RowRuns& rows = touched.second;
        rt::Err failed = rt::Err::None;
        rows.forEach([&](int64_t rowid) {
          if (failed != rt::Err::None) return;
          sqlite3_reset(note.get());
          sqlite3_bind_text(note.get(), 1, id.data(), static_cast<int>(id.size()), SQLITE_TRANSIENT);
          sqlite3_bind_text(note.get(), 2, peer->path().data(), static_cast<int>(peer->path().size()), SQLITE_TRANSIENT);
          sqlite3_bind_text(note.get(), 3, table.data(), static_cast<int>(table.size()), SQLITE_TRANSIENT);
          sqlite3_bind_int64(note.get(), 4, rowid);
          if (rowImage(*peer, table, rowid, image))
            sqlite3_bind_blob(note.get(), 5, image.data(), static_cast<int>(image.size()), SQLITE_TRANSIENT);
          else
            sqlite3_bind_null(note.get(), 5);  // the row is gone
          if (int rc = sqlite3_step(note.get()); rc != SQLITE_DONE) failed = lead->mapError(rc, detail);
        });
        if (failed != rt::Err::None) return rollbackAll(failed);
      }
    }
  }

  // The lead first: once it has committed, the change is made, whatever happens to the rest.
  std::vector<Storage*> order;
  if (lead) order.push_back(lead);
  for (const auto& s : storages)
    if (s.get() != lead) order.push_back(s.get());
  // Every file is still in its place before the first commit: none of the change is made otherwise.
  for (Storage* s : order)
    if (rt::Err err = s->checkPlace(detail); err != rt::Err::None) return rollbackAll(err);
  rt::Err result = rt::Err::None;
  int committed = 0;
  seam(committed);
  for (Storage* s : order) {
    // After the lead committed with an intent record, the others commit whatever failed before.
    bool commit = result == rt::Err::None || (!id.empty() && committed > 0);
    rt::Err err = s->end(commit, detail);
    if (commit && err == rt::Err::None) seam(++committed);
    else if (err != rt::Err::None && result == rt::Err::None) result = err;
  }
  if (id.empty() || committed == 0) return result;
  if (result != rt::Err::None) {
    // A file that failed to commit takes the change from the intent record now, or at its next open.
    return lead->completeIntents() ? rt::Err::None : result;
  }
  deleteWhereId(*lead, "_ov_intent", id);
  for (Storage* peer : changed)
    if (peer != lead) deleteWhereId(*peer, "_ov_intent_done", id);
  return rt::Err::None;
}

bool Storage::completeIntents() {
  {
    Stmt has = prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = '_ov_intent'");
    if (!has || sqlite3_step(has.get()) != SQLITE_ROW) return true;
  }
  if (m_depth != 0 || begin(m_timeoutMs) != rt::Err::None) return false;
  std::vector<std::pair<std::string, std::string>> intents;
  {
    Stmt st = prepare("SELECT DISTINCT id, peer FROM _ov_intent");
    while (st && sqlite3_step(st.get()) == SQLITE_ROW)
      intents.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st.get(), 0)),
                           reinterpret_cast<const char*>(sqlite3_column_text(st.get(), 1)));
  }
  bool all = true;
  std::vector<std::pair<std::shared_ptr<Storage>, std::string>> done;
  for (const auto& [id, peerPath] : intents) {
    std::shared_ptr<Storage> peer = find(peerPath);
    std::string why;
    if (!peer && acquire(peerPath, m_password, false, false, peer, why) != rt::Err::None && !m_password.empty())
      (void)acquire(peerPath, "", false, false, peer, why);
    if (!peer || peer->depth() != 0 || peer->begin(peer->m_timeoutMs) != rt::Err::None) {
      all = false;
      continue;
    }
    bool ok = peer->exec(kDoneTable) == rt::Err::None;
    if (ok && !hasMarker(*peer, id)) {
      // Every row the change wrote is put back as it was committed in the other file: the rows
      // first go, then the images come back (a row may have taken another's key).
      Stmt rows = prepare("SELECT tbl, rid, image FROM _ov_intent WHERE id = ?1 AND peer = ?2 ORDER BY rowid");
      std::vector<std::tuple<std::string, int64_t, std::optional<std::string>>> images;
      sqlite3_bind_text(rows.get(), 1, id.data(), static_cast<int>(id.size()), SQLITE_TRANSIENT);
      sqlite3_bind_text(rows.get(), 2, peerPath.data(), static_cast<int>(peerPath.size()), SQLITE_TRANSIENT);
      while (rows && sqlite3_step(rows.get()) == SQLITE_ROW) {
        std::optional<std::string> image;
        if (sqlite3_column_type(rows.get(), 2) != SQLITE_NULL)
          image.emplace(static_cast<const char*>(sqlite3_column_blob(rows.get(), 2)),
                        static_cast<size_t>(sqlite3_column_bytes(rows.get(), 2)));
        images.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(rows.get(), 0)),
                            sqlite3_column_int64(rows.get(), 1), std::move(image));
      }
      for (const auto& [table, rowid, image] : images) {
        Stmt del = peer->prepare("DELETE FROM " + quoted(table) + " WHERE rowid = ?1");
        if (!del) continue;  // the table is gone: nothing of it to complete
        sqlite3_bind_int64(del.get(), 1, rowid);
        ok = ok && sqlite3_step(del.get()) == SQLITE_DONE;
      }
      for (const auto& [table, rowid, image] : images)
        if (image) ok = ok && writeImage(*peer, table, rowid, *image);
      Stmt mark = peer->prepare("INSERT INTO _ov_intent_done(id) VALUES(?1)");
      sqlite3_bind_text(mark.get(), 1, id.data(), static_cast<int>(id.size()), SQLITE_TRANSIENT);
      ok = ok && mark && sqlite3_step(mark.get()) == SQLITE_DONE;
    }
    if (!ok || peer->end(true) != rt::Err::None) {
      if (peer->depth() > 0) (void)peer->end(false);
      all = false;
      continue;
    }
    peer->touchAll();
    Stmt del = prepare("DELETE FROM _ov_intent WHERE id = ?1 AND peer = ?2");
    sqlite3_bind_text(del.get(), 1, id.data(), static_cast<int>(id.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(del.get(), 2, peerPath.data(), static_cast<int>(peerPath.size()), SQLITE_TRANSIENT);
    (void)sqlite3_step(del.get());
    done.emplace_back(peer, id);
  }
  if (end(true) != rt::Err::None) return false;
  for (const auto& [peer, id] : done) deleteWhereId(*peer, "_ov_intent_done", id);
  return all;
}

}  // namespace ov::db::detail

// ---- a copy of one moment ----

namespace ov::db::detail {

void CheckCut::cut() {
  std::lock_guard lock(mutex);
  done = true;
  stopped.store(true);
  if (db) sqlite3_interrupt(db);
}

SnapshotResult quickCheckReadOnly(const std::string& path, const std::string& password, std::string& detail,
                                  bool whole, CheckCut* cut) {
  useDescriptorLocks();
  sqlite3* db = nullptr;
  const char* vfs = cut && g_budgetArmed ? faultVfsName() : nullptr;  // the background check's, in tests
  int rc = openKeyed(path, SQLITE_OPEN_READONLY, rawKey(password), 10000, db, vfs);
  StoppableBusy busy{nullptr, cut ? &cut->stopped : nullptr, 10000};
  if (cut && db) {
    useStoppableBusy(db, vfs, busy);
    // Looked at every thousand steps of the engine: a cut between two statements is not forgotten.
    sqlite3_progress_handler(
        db, 1000, [](void* stopped) { return static_cast<std::atomic<bool>*>(stopped)->load() ? 1 : 0; },
        &cut->stopped);
  }
  if (cut) {
    std::lock_guard lock(cut->mutex);
    if (cut->done) {
      sqlite3_close_v2(db);
      return SnapshotResult::NotDataFile;
    }
    cut->db = db;
  }
  if (rc == SQLITE_OK) rc = sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
  SnapshotResult result = SnapshotResult::NotDataFile;
  if (rc == SQLITE_OK && !whole) {
    result = SnapshotResult::Made;
  } else if (rc == SQLITE_OK || (rc & 0xFF) == SQLITE_CORRUPT) {
    sqlite3_stmt* st = nullptr;
    std::string verdict;
    if (rc == SQLITE_OK && (rc = sqlite3_prepare_v2(db, "PRAGMA quick_check(1)", -1, &st, nullptr)) == SQLITE_OK &&
        (rc = sqlite3_step(st)) == SQLITE_ROW) {
      const unsigned char* t = sqlite3_column_text(st, 0);
      verdict = t ? reinterpret_cast<const char*>(t) : "";
      rc = SQLITE_OK;
    }
    if (rc == SQLITE_OK && verdict == "ok") {
      result = SnapshotResult::Made;
    } else if (rc == SQLITE_OK || (rc & 0xFF) == SQLITE_CORRUPT) {
      detail = path + ": the data file is damaged (" + (rc == SQLITE_OK ? verdict : std::string(sqlite3_errmsg(db))) + ")";
      result = SnapshotResult::Failed;
    }
    sqlite3_finalize(st);
  }
  if (cut) {
    std::lock_guard lock(cut->mutex);
    cut->db = nullptr;
    if (cut->done) result = SnapshotResult::NotDataFile;  // cut short: nothing found
  }
  sqlite3_close_v2(db);
  return result;
}

namespace {

// How many tables of this layer's catalogue the file open on `db` has (0 or 1), in `count`; the
// engine's answer to the query.
int countCatalogues(sqlite3* db, int& count) {
  const std::string sql =
      std::string("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = '") + kCatalogueTable + "'";
  return sqlite3_exec(
      db, sql.c_str(),
      [](void* out, int, char** values, char**) {
        *static_cast<int*>(out) = values[0] ? std::atoi(values[0]) : 0;
        return 0;
      },
      &count, nullptr);
}

// The file at `path` as an unchanging file ("file:...?immutable=1"): opened without locks, without
// a journal index and without its WAL. Only for a file on a read-only file system whose WAL holds
// nothing (none there, or emptied when it was last closed): nobody can write it, and the file
// alone is every commit. There the engine cannot open it otherwise, as it makes or writes the
// journal's index at the first read; a backup of such a folder failed for every data file.
bool unchangingOnReadOnlyDisk(const std::string& path, std::string& uri) {
  struct statvfs disk {};
  if (::statvfs(path.c_str(), &disk) != 0 || (disk.f_flag & ST_RDONLY) == 0) return false;
  struct stat wal {};
  if (::stat((path + "-wal").c_str(), &wal) == 0 && wal.st_size != 0) return false;
  uri = "file:";
  for (unsigned char c : path) {
    if (c == '%' || c == '?' || c == '#') {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      uri += hex;
    } else {
      uri += static_cast<char>(c);
    }
  }
  uri += "?immutable=1";
  return true;
}

}  // namespace

SnapshotResult inspectReadOnly(const std::string& path, const std::string& password, std::string& detail) {
  useDescriptorLocks();
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    detail = "it is not a file";
    return SnapshotResult::NotDataFile;
  }
  if (st.st_size == 0) {
    detail = "it is empty (0 bytes)";
    return SnapshotResult::NotDataFile;
  }
  sqlite3* db = nullptr;
  int rc = openKeyed(path, SQLITE_OPEN_READONLY, rawKey(password), 10000, db);
  auto finish = [&](SnapshotResult r, std::string why) {
    detail = std::move(why);
    sqlite3_close_v2(db);
    return r;
  };
  // The catalogue decides, as for a backup's copy: the engine opens more than this layer's files.
  int catalogues = 0;
  if (rc == SQLITE_OK) rc = countCatalogues(db, catalogues);
  if ((rc & 0xFF) == SQLITE_NOTADB)
    return finish(SnapshotResult::NotDataFile, "it does not open as a data file with the owner's key");
  // A file whose catalogue cannot even be looked for may be anybody's database: not ours to judge.
  if ((rc & 0xFF) == SQLITE_CORRUPT)
    return finish(SnapshotResult::NotDataFile, std::string("it is damaged (") + sqlite3_errmsg(db) + ")");
  if (rc != SQLITE_OK)
    return finish(SnapshotResult::NotDataFile,
                  std::string("it cannot be read (") + (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)) + ")");
  if (catalogues == 0) return finish(SnapshotResult::NotDataFile, "it is a database without this program's tables");
  sqlite3_stmt* check = nullptr;
  std::string verdict;
  if ((rc = sqlite3_prepare_v2(db, "PRAGMA quick_check(1)", -1, &check, nullptr)) == SQLITE_OK &&
      (rc = sqlite3_step(check)) == SQLITE_ROW) {
    const unsigned char* t = sqlite3_column_text(check, 0);
    verdict = t ? reinterpret_cast<const char*>(t) : "";
    rc = SQLITE_OK;
  }
  if (rc != SQLITE_OK) verdict = sqlite3_errmsg(db);
  sqlite3_finalize(check);
  if (rc == SQLITE_OK && verdict == "ok") return finish(SnapshotResult::Made, {});
  return finish(SnapshotResult::Failed, "it is damaged (" + verdict + ")");
}

bool readTableReadOnly(const std::string& path, const std::string& password, const std::string& table,
                       const std::vector<std::string>& columns, std::vector<std::vector<std::string>>& rows,
                       std::string& detail) {
  useDescriptorLocks();
  rows.clear();
  if (columns.empty()) {
    detail = "no columns asked for";
    return false;
  }
  auto quoted = [](const std::string& name) {
    std::string q = "\"";
    for (char c : name) q += c == '"' ? std::string("\"\"") : std::string(1, c);
    return q + "\"";
  };
  std::string sql = "SELECT ";
  for (size_t i = 0; i < columns.size(); ++i) sql += (i ? ", " : "") + quoted(columns[i]);
  sql += " FROM " + quoted(table) + " ORDER BY _rid";
  sqlite3* db = nullptr;
  sqlite3_stmt* st = nullptr;
  int rc = openKeyed(path, SQLITE_OPEN_READONLY, rawKey(password), 10000, db);
  if (rc == SQLITE_OK) rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr);
  while (rc == SQLITE_OK || rc == SQLITE_ROW) {
    rc = sqlite3_step(st);
    if (rc != SQLITE_ROW) break;
    std::vector<std::string>& row = rows.emplace_back();
    for (int i = 0; i < static_cast<int>(columns.size()); ++i) {
      const unsigned char* t = sqlite3_column_text(st, i);
      row.emplace_back(t ? reinterpret_cast<const char*>(t) : "");
    }
  }
  const bool ok = rc == SQLITE_DONE;
  if (!ok) {
    detail = std::string("it cannot be read (") + (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)) + ")";
    rows.clear();
  }
  sqlite3_finalize(st);
  sqlite3_close_v2(db);
  return ok;
}

SnapshotResult snapshotStorage(const std::string& path, const std::string& password, const std::string& target,
                               int timeoutMs, std::string& detail) {
  useDescriptorLocks();
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0) return SnapshotResult::NotDataFile;
  sqlite3* src = nullptr;
  sqlite3* dst = nullptr;
  sqlite3_backup* copy = nullptr;
  auto finish = [&](SnapshotResult r) {
    if (copy) sqlite3_backup_finish(copy);
    sqlite3_close_v2(dst);
    sqlite3_close_v2(src);
    if (r != SnapshotResult::Made) ::unlink(target.c_str());
    return r;
  };
  // A read-only connection: nothing of the file (nor a WAL it finds) is changed by looking at it.
  int rc = openKeyed(path, SQLITE_OPEN_READONLY, rawKey(password), timeoutMs, src);
  // The catalogue decides: the engine opens more than data files (a file of a byte or two reads as
  // an empty database, with any key), and a database another program made has none.
  int catalogues = 0;
  if (rc == SQLITE_OK) rc = countCatalogues(src, catalogues);
  if (std::string uri; (rc & 0xFF) == SQLITE_CANTOPEN && unchangingOnReadOnlyDisk(path, uri)) {
    sqlite3_close_v2(src);
    src = nullptr;
    rc = openKeyed(uri, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, rawKey(password), timeoutMs, src);
    if (rc == SQLITE_OK) rc = countCatalogues(src, catalogues);
  }
  // Bytes that do not read as a data file (or no longer do: a damaged one) are not ours to judge
  // here: they are copied as they are.
  if ((rc & 0xFF) == SQLITE_NOTADB || (rc & 0xFF) == SQLITE_CORRUPT) return finish(SnapshotResult::NotDataFile);
  if (rc != SQLITE_OK) {
    detail = path + ": " + (src ? sqlite3_errmsg(src) : sqlite3_errstr(rc));
    return finish(SnapshotResult::Failed);
  }
  if (catalogues == 0) return finish(SnapshotResult::NotDataFile);
  // The copy holds the user's data as the file does: readable by the user alone, whatever the
  // engine's mode for the files it makes (0644). A file made for it keeps its mode, emptied.
  const int made = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (made < 0) {
    detail = target + ": " + std::strerror(errno);
    return finish(SnapshotResult::Failed);
  }
  ::close(made);
  rc = openKeyed(target, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, rawKey(password), timeoutMs, dst);
  // The copy is a new file that is whole only once the copy succeeds, and goes when it fails: a
  // rollback journal and syncs of it would only slow the copy down.
  if (rc == SQLITE_OK) {
    (void)sqlite3_exec(dst, "PRAGMA journal_mode = OFF", nullptr, nullptr, nullptr);
    (void)sqlite3_exec(dst, "PRAGMA synchronous = OFF", nullptr, nullptr, nullptr);
  }
  if (rc == SQLITE_OK) copy = sqlite3_backup_init(dst, "main", src, "main");
  if (!copy) {
    detail = target + ": " + (dst ? sqlite3_errmsg(dst) : sqlite3_errstr(rc));
    return finish(SnapshotResult::Failed);
  }
  // Every page in one step: the source's read transaction spans the whole copy, so the copy is
  // the file as one commit left it, whatever other programs write meanwhile (a WAL lets them).
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    rc = sqlite3_backup_step(copy, -1);
    if (rc == SQLITE_DONE) break;
    if ((rc == SQLITE_BUSY || rc == SQLITE_LOCKED) && std::chrono::steady_clock::now() < until) {
      sqlite3_sleep(20);
      continue;
    }
    if ((rc & 0xFF) == SQLITE_NOTADB || (rc & 0xFF) == SQLITE_CORRUPT) return finish(SnapshotResult::NotDataFile);
    detail = path + ": the copy failed (" + sqlite3_errstr(rc) + ")";
    return finish(SnapshotResult::Failed);
  }
  rc = sqlite3_backup_finish(copy);
  copy = nullptr;
  if (rc != SQLITE_OK) {
    detail = target + ": " + sqlite3_errmsg(dst);
    return finish(SnapshotResult::Failed);
  }
  return finish(SnapshotResult::Made);
}

}  // namespace ov::db::detail

namespace ov::db {
void setChangeHook(void (*hook)()) { detail::g_changeHook.store(hook); }
}  // namespace ov::db
