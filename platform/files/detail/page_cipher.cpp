#include "platform/files/detail/page_cipher.h"

#define SQLITE_HAS_CODEC
#include <sqlcipher/sqlite3.h>

// The keyed SHA-1 states are kept as plain structures, copied for each page: the EVP interface
// would allocate a context for each copy.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <pthread.h>

#include <atomic>
#include <cstring>
#include <new>

namespace ov::db::detail {
namespace {

// The engine's table of cipher functions, in its order (SQLCipher 3.4.1: 20 pointers). `ctx` is
// the state ctx_init made for one cipher context of a connection.
struct CipherTable {
  int (*activate)(void* ctx);
  int (*deactivate)(void* ctx);
  const char* (*providerName)(void* ctx);
  int (*addRandom)(void* ctx, void* buffer, int length);
  int (*random)(void* ctx, void* buffer, int length);
  int (*hmac)(void* ctx, unsigned char* key, int keySize, unsigned char* in, int inSize, unsigned char* in2,
              int in2Size, unsigned char* out);
  int (*kdf)(void* ctx, const unsigned char* pass, int passSize, unsigned char* salt, int saltSize, int iterations,
             int keySize, unsigned char* key);
  int (*cipher)(void* ctx, int encrypt, unsigned char* key, int keySize, unsigned char* iv, unsigned char* in,
                int inSize, unsigned char* out);
  int (*setCipher)(void* ctx, const char* name);
  const char* (*cipherName)(void* ctx);
  int (*keySize)(void* ctx);
  int (*ivSize)(void* ctx);
  int (*blockSize)(void* ctx);
  int (*hmacSize)(void* ctx);
  int (*copy)(void* target, void* source);
  int (*compare)(void* a, void* b);
  int (*init)(void** ctx);
  int (*release)(void** ctx);
  int (*fipsStatus)(void* ctx);
  const char* (*providerVersion)(void* ctx);
};
static_assert(sizeof(CipherTable) == 160);

}  // namespace
}  // namespace ov::db::detail

// Exported by the engine's library, though its headers do not declare them; the tables are its
// sqlcipher_provider (CipherTable above).
extern "C" {
void sqlcipher_activate(void);
int sqlcipher_register_provider(void* table);
void* sqlcipher_get_provider(void);
}

namespace ov::db::detail {
namespace {

constexpr int kMaxKey = 64;  // EVP_MAX_KEY_LENGTH, and SHA-1's block

std::atomic<int64_t> g_calls{0};

struct State {
  const EVP_CIPHER* cipher = nullptr;
  // One context per direction, keyed with the key it was last used with.
  EVP_CIPHER_CTX* evp[2] = {nullptr, nullptr};
  unsigned char evpKey[2][kMaxKey] = {};
  int evpKeySize[2] = {-1, -1};
  // SHA-1 after the HMAC key's inner and outer pads, for the key last used.
  SHA_CTX inner{}, outer{};
  unsigned char macKey[kMaxKey] = {};
  int macKeySize = -1;
};

State* stateOf(void* ctx) { return static_cast<State*>(ctx); }

void forget(State& s) {
  s.evpKeySize[0] = s.evpKeySize[1] = -1;
  s.macKeySize = -1;
  OPENSSL_cleanse(s.evpKey, sizeof s.evpKey);
  OPENSSL_cleanse(s.macKey, sizeof s.macKey);
  OPENSSL_cleanse(&s.inner, sizeof s.inner);
  OPENSSL_cleanse(&s.outer, sizeof s.outer);
}

int cipherPage(void* ctx, int encrypt, unsigned char* key, int keySize, unsigned char* iv, unsigned char* in, int inSize,
               unsigned char* out) {
  State& s = *stateOf(ctx);
  const int dir = encrypt ? 1 : 0;
  if (!s.cipher || keySize <= 0 || keySize > kMaxKey) return SQLITE_ERROR;
  EVP_CIPHER_CTX*& c = s.evp[dir];
  if (s.evpKeySize[dir] != keySize || std::memcmp(s.evpKey[dir], key, static_cast<size_t>(keySize)) != 0) {
    s.evpKeySize[dir] = -1;
    if (!c && !(c = EVP_CIPHER_CTX_new())) return SQLITE_NOMEM;
    if (EVP_CipherInit_ex(c, s.cipher, nullptr, nullptr, nullptr, dir) != 1 || EVP_CIPHER_CTX_set_padding(c, 0) != 1 ||
        EVP_CIPHER_CTX_set_key_length(c, keySize) != 1 || EVP_CipherInit_ex(c, nullptr, nullptr, key, nullptr, dir) != 1)
      return SQLITE_ERROR;
    std::memcpy(s.evpKey[dir], key, static_cast<size_t>(keySize));
    s.evpKeySize[dir] = keySize;
  }
  int n = 0, last = 0;
  if (EVP_CipherInit_ex(c, nullptr, nullptr, nullptr, iv, dir) != 1 || EVP_CipherUpdate(c, out, &n, in, inSize) != 1 ||
      EVP_CipherFinal_ex(c, out + n, &last) != 1 || n + last != inSize)
    return SQLITE_ERROR;
  g_calls.fetch_add(1, std::memory_order_relaxed);
  return SQLITE_OK;
}

int hmacPage(void* ctx, unsigned char* key, int keySize, unsigned char* in, int inSize, unsigned char* in2, int in2Size,
             unsigned char* out) {
  State& s = *stateOf(ctx);
  if (keySize < 0) return SQLITE_ERROR;
  if (keySize > kMaxKey || s.macKeySize != keySize || std::memcmp(s.macKey, key, static_cast<size_t>(keySize)) != 0) {
    // The pads of RFC 2104: a key longer than the block goes in as its digest.
    unsigned char k[SHA_CBLOCK] = {};
    if (keySize > SHA_CBLOCK) SHA1(key, static_cast<size_t>(keySize), k);
    else std::memcpy(k, key, static_cast<size_t>(keySize));
    unsigned char pad[SHA_CBLOCK];
    for (int i = 0; i < SHA_CBLOCK; ++i) pad[i] = static_cast<unsigned char>(k[i] ^ 0x36);
    SHA1_Init(&s.inner);
    SHA1_Update(&s.inner, pad, sizeof pad);
    for (int i = 0; i < SHA_CBLOCK; ++i) pad[i] = static_cast<unsigned char>(k[i] ^ 0x5c);
    SHA1_Init(&s.outer);
    SHA1_Update(&s.outer, pad, sizeof pad);
    OPENSSL_cleanse(k, sizeof k);
    OPENSSL_cleanse(pad, sizeof pad);
    s.macKeySize = -1;
    if (keySize <= kMaxKey) {
      std::memcpy(s.macKey, key, static_cast<size_t>(keySize));
      s.macKeySize = keySize;
    }
  }
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA_CTX h = s.inner;
  SHA1_Update(&h, in, static_cast<size_t>(inSize));
  if (in2 && in2Size > 0) SHA1_Update(&h, in2, static_cast<size_t>(in2Size));
  SHA1_Final(digest, &h);
  h = s.outer;
  SHA1_Update(&h, digest, sizeof digest);
  SHA1_Final(out, &h);
  OPENSSL_cleanse(&h, sizeof h);
  return SQLITE_OK;
}

// IVs (and the salt of a new file) come from OpenSSL's generator a block at a time, each byte
// handed out once. A child process drops what its parent drew, so the two never use the same.
std::atomic<uint64_t> g_forks{0};

struct RandomBlock {
  unsigned char bytes[4096];
  int used = sizeof bytes;
  uint64_t forks = 0;
};

int randomBytes(void*, void* buffer, int length) {
  if (length <= 0) return SQLITE_OK;
  static const bool watched = [] { return pthread_atfork(nullptr, nullptr, [] { g_forks.fetch_add(1); }) == 0; }();
  thread_local RandomBlock block;
  const uint64_t forks = g_forks.load(std::memory_order_relaxed);
  if (!watched || length > static_cast<int>(sizeof block.bytes) / 4)
    return RAND_bytes(static_cast<unsigned char*>(buffer), length) == 1 ? SQLITE_OK : SQLITE_ERROR;
  if (block.forks != forks || block.used + length > static_cast<int>(sizeof block.bytes)) {
    if (RAND_bytes(block.bytes, sizeof block.bytes) != 1) {
      block.used = sizeof block.bytes;
      return SQLITE_ERROR;
    }
    block.used = 0;
    block.forks = forks;
  }
  std::memcpy(buffer, block.bytes + block.used, static_cast<size_t>(length));
  OPENSSL_cleanse(block.bytes + block.used, static_cast<size_t>(length));
  block.used += length;
  return SQLITE_OK;
}

int initState(void** ctx) {
  auto* s = new (std::nothrow) State;
  if (!s) return SQLITE_NOMEM;
  s->cipher = EVP_get_cipherbyname("aes-256-cbc");
  *ctx = s;
  return SQLITE_OK;
}

int releaseState(void** ctx) {
  if (State* s = stateOf(*ctx)) {
    forget(*s);
    EVP_CIPHER_CTX_free(s->evp[0]);
    EVP_CIPHER_CTX_free(s->evp[1]);
    delete s;
  }
  *ctx = nullptr;
  return SQLITE_OK;
}

const CipherTable kTable = {
    [](void*) { return SQLITE_OK; },
    [](void*) { return SQLITE_OK; },
    [](void*) { return "openssl"; },
    [](void*, void* buffer, int length) {
      RAND_add(buffer, length, 0);
      return SQLITE_OK;
    },
    randomBytes,
    hmacPage,
    [](void*, const unsigned char* pass, int passSize, unsigned char* salt, int saltSize, int iterations, int keySize,
       unsigned char* key) {
      return PKCS5_PBKDF2_HMAC_SHA1(reinterpret_cast<const char*>(pass), passSize, salt, saltSize, iterations, keySize,
                                    key) == 1
                 ? SQLITE_OK
                 : SQLITE_ERROR;
    },
    cipherPage,
    [](void* ctx, const char* name) {
      const EVP_CIPHER* c = EVP_get_cipherbyname(name);
      if (!c) return SQLITE_ERROR;
      State& s = *stateOf(ctx);
      if (c != s.cipher) forget(s);
      s.cipher = c;
      return SQLITE_OK;
    },
    [](void* ctx) { return stateOf(ctx)->cipher ? EVP_CIPHER_get0_name(stateOf(ctx)->cipher) : ""; },
    [](void* ctx) { return stateOf(ctx)->cipher ? EVP_CIPHER_get_key_length(stateOf(ctx)->cipher) : 0; },
    [](void* ctx) { return stateOf(ctx)->cipher ? EVP_CIPHER_get_iv_length(stateOf(ctx)->cipher) : 0; },
    [](void* ctx) { return stateOf(ctx)->cipher ? EVP_CIPHER_get_block_size(stateOf(ctx)->cipher) : 0; },
    [](void*) { return SHA_DIGEST_LENGTH; },
    [](void* target, void* source) {
      // The choice of cipher only: the keyed contexts stay each one's own.
      State& t = *stateOf(target);
      forget(t);
      t.cipher = stateOf(source)->cipher;
      return SQLITE_OK;
    },
    [](void* a, void* b) { return stateOf(a)->cipher == stateOf(b)->cipher ? 1 : 0; },
    initState,
    releaseState,
    [](void*) { return 0; },
    [](void*) { return OpenSSL_version(OPENSSL_VERSION); },
};

}  // namespace

bool usePageCipher() {
  static const bool installed = [] {
    // The table's layout is that of this release of the engine and nothing else.
    if (std::strcmp(sqlite3_libversion(), "3.15.2") != 0) return false;
    sqlite3* db = nullptr;
    bool release = false;
    if (sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
      sqlite3_stmt* st = nullptr;
      if (sqlite3_prepare_v2(db, "PRAGMA cipher_version", -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW) {
        const unsigned char* v = sqlite3_column_text(st, 0);
        release = v && std::strcmp(reinterpret_cast<const char*>(v), "3.4.1") == 0;
      }
      sqlite3_finalize(st);
    }
    sqlite3_close(db);
    if (!release) return false;
    // Held for the process: the engine frees its table when the last keyed connection closes
    // and sets up its own again at the next.
    sqlcipher_activate();
    const auto* current = static_cast<const CipherTable*>(sqlcipher_get_provider());
    if (!current || !current->providerName || std::strcmp(current->providerName(nullptr), "openssl") != 0) return false;
    // The engine frees a table it replaces with its own allocator.
    auto* table = static_cast<CipherTable*>(sqlite3_malloc(sizeof(CipherTable)));
    if (!table) return false;
    *table = kTable;
    return sqlcipher_register_provider(table) == SQLITE_OK;
  }();
  return installed;
}

int64_t pageCipherCalls() { return g_calls.load(); }

}  // namespace ov::db::detail
