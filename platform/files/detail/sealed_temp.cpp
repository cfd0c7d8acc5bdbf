#include "platform/files/detail/sealed_temp.h"

#define SQLITE_HAS_CODEC
#include <sqlcipher/sqlite3.h>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <vector>

namespace ov::db::detail {
namespace {

constexpr int kTempKinds =
    SQLITE_OPEN_TEMP_JOURNAL | SQLITE_OPEN_SUBJOURNAL | SQLITE_OPEN_TRANSIENT_DB | SQLITE_OPEN_TEMP_DB;

std::atomic<int64_t> g_opened{0};
std::atomic<int64_t> g_written{0};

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

// Lives in the memory the engine gives for the file (aligned to 8 bytes), followed by the
// underlying VFS's own file.
struct SealedFile {
  sqlite3_file base;
  sqlite3_file* real;
  EVP_CIPHER_CTX* cipher;
  unsigned char nonce[8];
  std::vector<unsigned char> sealed;  // a write's bytes as they go to the file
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

int sealedRead(sqlite3_file* file, void* data, int n, sqlite3_int64 offset) {
  SealedFile* f = sealedOf(file);
  int rc = f->real->pMethods->xRead(f->real, data, n, offset);
  int got = n;
  if (rc == SQLITE_IOERR_SHORT_READ) {
    // What lies past the end reads as zeros, as the engine expects: only the bytes the file
    // holds are decrypted.
    sqlite3_int64 size = 0;
    if (f->real->pMethods->xFileSize(f->real, &size) != SQLITE_OK) return SQLITE_IOERR_READ;
    got = size <= offset ? 0 : static_cast<int>(std::min<sqlite3_int64>(n, size - offset));
  } else if (rc != SQLITE_OK) {
    return rc;
  }
  auto* bytes = static_cast<unsigned char*>(data);
  if (got > 0 && !crypt(f, bytes, bytes, got, offset)) return SQLITE_IOERR_READ;
  return rc;
}

int sealedWrite(sqlite3_file* file, const void* data, int n, sqlite3_int64 offset) {
  SealedFile* f = sealedOf(file);
  if (n <= 0) return f->real->pMethods->xWrite(f->real, data, n, offset);
  if (f->sealed.size() < static_cast<size_t>(n)) {
    try {
      f->sealed.resize(static_cast<size_t>(n));
    } catch (const std::bad_alloc&) {
      return SQLITE_NOMEM;
    }
  }
  if (!crypt(f, f->sealed.data(), static_cast<const unsigned char*>(data), n, offset)) return SQLITE_IOERR_WRITE;
  int rc = f->real->pMethods->xWrite(f->real, f->sealed.data(), n, offset);
  if (rc == SQLITE_OK) g_written.fetch_add(n, std::memory_order_relaxed);
  return rc;
}

int sealedFileControl(sqlite3_file* file, int op, void* arg) {
  SealedFile* f = sealedOf(file);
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
    [](sqlite3_file* f, sqlite3_int64 size) { return sealedOf(f)->real->pMethods->xTruncate(sealedOf(f)->real, size); },
    [](sqlite3_file* f, int flags) { return sealedOf(f)->real->pMethods->xSync(sealedOf(f)->real, flags); },
    [](sqlite3_file* f, sqlite3_int64* size) { return sealedOf(f)->real->pMethods->xFileSize(sealedOf(f)->real, size); },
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

int sealedOpen(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* outFlags) {
  sqlite3_vfs* base = reinterpret_cast<SealedVfs*>(vfs)->base;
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
  v->vfs.szOsFile = static_cast<int>(sizeof(SealedFile)) + under->szOsFile;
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

}  // namespace ov::db::detail
