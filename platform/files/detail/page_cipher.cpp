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

#include <cpuid.h>
#include <immintrin.h>
#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

// Exported by the engine's library, though its headers do not declare them; the tables are its
// sqlcipher_provider (CipherTable in page_cipher.h).
extern "C" {
void sqlcipher_activate(void);
int sqlcipher_register_provider(void* table);
void* sqlcipher_get_provider(void);
}

namespace ov::db::detail {
namespace {

constexpr int kMaxKey = 64;  // EVP_MAX_KEY_LENGTH, and SHA-1's block

std::atomic<int64_t> g_calls{0};
std::atomic<int64_t> g_onePass{0};

// ---- A page's encryption and its HMAC's inner hash in one pass ----
//
// CBC encryption takes one block after the other, each waiting for the one before, and so does
// SHA-1 over the blocks: apart, they take about 6.5 and 4.5 us a page of 8 KiB here, while the
// units of the core each of them leaves idle are the ones the other uses. On processors with the
// AES and SHA instructions the two run side by side in one loop: the hash takes each 64 bytes of
// output as soon as the next 64 are being encrypted. The result is the same bytes as OpenSSL's
// (the tests compare them with the engine's own cipher).

#define OV_AES_SHA __attribute__((target("aes,sha,ssse3,sse4.1")))
#define OV_AES_SHA_INLINE __attribute__((target("aes,sha,ssse3,sse4.1"), always_inline)) inline

bool onePassCore() {
  static const bool yes = [] {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
    const bool aes = (c & bit_AES) && (c & bit_SSSE3) && (c & bit_SSE4_1);
    if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
    return aes && (b & bit_SHA);
  }();
  return yes;
}

constexpr uint32_t kSha1Start[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};

// Rounds 4G to 4G+3 of SHA-1 from the fourth group on: the message schedule kept in four
// registers, the two E values taking turns.
template <int G>
OV_AES_SHA_INLINE void sha1Rounds(__m128i& abcd, __m128i (&e)[2], __m128i (&m)[4]) {
  e[G % 2] = _mm_sha1nexte_epu32(e[G % 2], m[G % 4]);
  e[(G + 1) % 2] = abcd;
  m[(G + 1) % 4] = _mm_sha1msg2_epu32(m[(G + 1) % 4], m[G % 4]);
  abcd = _mm_sha1rnds4_epu32(abcd, e[G % 2], G / 5);
  m[(G + 3) % 4] = _mm_sha1msg1_epu32(m[(G + 3) % 4], m[G % 4]);
  m[(G + 2) % 4] = _mm_xor_si128(m[(G + 2) % 4], m[G % 4]);
}

template <int... G>
OV_AES_SHA_INLINE void sha1Rest(__m128i& abcd, __m128i (&e)[2], __m128i (&m)[4], std::integer_sequence<int, G...>) {
  (sha1Rounds<G + 3>(abcd, e, m), ...);
}

// One 64-byte block, given as four registers of its bytes in order, into the state (ABCD in the
// register order the instructions use, E in the top lane of e0).
OV_AES_SHA_INLINE void sha1Block(__m128i& abcd, __m128i& e0, __m128i w0, __m128i w1, __m128i w2, __m128i w3) {
  const __m128i swap = _mm_set_epi64x(0x0001020304050607LL, 0x08090a0b0c0d0e0fLL);
  const __m128i abcdWas = abcd, eWas = e0;
  __m128i e[2] = {e0, abcd};
  __m128i m[4];
  m[0] = _mm_shuffle_epi8(w0, swap);
  e[0] = _mm_add_epi32(e[0], m[0]);
  e[1] = abcd;
  abcd = _mm_sha1rnds4_epu32(abcd, e[0], 0);
  m[1] = _mm_shuffle_epi8(w1, swap);
  e[1] = _mm_sha1nexte_epu32(e[1], m[1]);
  e[0] = abcd;
  abcd = _mm_sha1rnds4_epu32(abcd, e[1], 0);
  m[0] = _mm_sha1msg1_epu32(m[0], m[1]);
  m[2] = _mm_shuffle_epi8(w2, swap);
  e[0] = _mm_sha1nexte_epu32(e[0], m[2]);
  e[1] = abcd;
  abcd = _mm_sha1rnds4_epu32(abcd, e[0], 0);
  m[1] = _mm_sha1msg1_epu32(m[1], m[2]);
  m[0] = _mm_xor_si128(m[0], m[2]);
  m[3] = _mm_shuffle_epi8(w3, swap);
  sha1Rest(abcd, e, m, std::make_integer_sequence<int, 17>());  // rounds 12 to 79
  e0 = _mm_sha1nexte_epu32(e[0], eWas);
  abcd = _mm_add_epi32(abcd, abcdWas);
}

OV_AES_SHA_INLINE void sha1Load(const uint32_t h[5], __m128i& abcd, __m128i& e0) {
  abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(h)), 0x1B);
  e0 = _mm_set_epi32(static_cast<int>(h[4]), 0, 0, 0);
}

OV_AES_SHA_INLINE void sha1Store(__m128i abcd, __m128i e0, uint32_t h[5]) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(h), _mm_shuffle_epi32(abcd, 0x1B));
  h[4] = static_cast<uint32_t>(_mm_extract_epi32(e0, 3));
}

OV_AES_SHA void sha1Blocks(uint32_t h[5], const unsigned char* data, size_t blocks) {
  __m128i abcd, e0;
  sha1Load(h, abcd, e0);
  for (; blocks > 0; --blocks, data += 64) {
    const auto* p = reinterpret_cast<const __m128i*>(data);
    sha1Block(abcd, e0, _mm_loadu_si128(p), _mm_loadu_si128(p + 1), _mm_loadu_si128(p + 2), _mm_loadu_si128(p + 3));
  }
  sha1Store(abcd, e0, h);
}

// The end of a hash: `n` more bytes (fewer than 128), the padding and the length of all that was
// hashed, `total` bytes; the digest in `out`.
void sha1Finish(uint32_t h[5], const unsigned char* rest, size_t n, uint64_t total, unsigned char out[20]) {
  unsigned char last[192] = {};
  std::memcpy(last, rest, n);
  last[n] = 0x80;
  const size_t blocks = (n + 1 + 8 + 63) / 64;
  const uint64_t bits = total * 8;
  for (int i = 0; i < 8; ++i) last[blocks * 64 - 1 - i] = static_cast<unsigned char>(bits >> (8 * i));
  sha1Blocks(h, last, blocks);
  OPENSSL_cleanse(last, sizeof last);
  for (int i = 0; i < 5; ++i)
    for (int j = 0; j < 4; ++j) out[4 * i + j] = static_cast<unsigned char>(h[i] >> (24 - 8 * j));
}

OV_AES_SHA_INLINE __m128i aes256KeyStep(__m128i a, __m128i b) {
  a = _mm_xor_si128(a, _mm_slli_si128(a, 4));
  a = _mm_xor_si128(a, _mm_slli_si128(a, 4));
  a = _mm_xor_si128(a, _mm_slli_si128(a, 4));
  return _mm_xor_si128(a, b);
}

// The 15 round keys of AES-256.
OV_AES_SHA void aes256Schedule(const unsigned char key[32], unsigned char out[15 * 16]) {
  auto* rk = reinterpret_cast<__m128i*>(out);
  __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(key));
  __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(key + 16));
  _mm_storeu_si128(rk, a);
  _mm_storeu_si128(rk + 1, b);
#define OV_AES256_ROUND(i, rcon)                                                         \
  a = aes256KeyStep(a, _mm_shuffle_epi32(_mm_aeskeygenassist_si128(b, rcon), 0xff));     \
  _mm_storeu_si128(rk + 2 * (i), a);                                                    \
  if ((i) < 7) {                                                                         \
    b = aes256KeyStep(b, _mm_shuffle_epi32(_mm_aeskeygenassist_si128(a, 0), 0xaa));      \
    _mm_storeu_si128(rk + 2 * (i) + 1, b);                                              \
  }
  OV_AES256_ROUND(1, 0x01)
  OV_AES256_ROUND(2, 0x02)
  OV_AES256_ROUND(3, 0x04)
  OV_AES256_ROUND(4, 0x08)
  OV_AES256_ROUND(5, 0x10)
  OV_AES256_ROUND(6, 0x20)
  OV_AES256_ROUND(7, 0x40)
#undef OV_AES256_ROUND
}

OV_AES_SHA_INLINE __m128i aes256Block(__m128i x, const __m128i* rk) {
  x = _mm_xor_si128(x, _mm_loadu_si128(rk));
  for (int r = 1; r < 14; ++r) x = _mm_aesenc_si128(x, _mm_loadu_si128(rk + r));
  return _mm_aesenclast_si128(x, _mm_loadu_si128(rk + 14));
}

// CBC-encrypts `n` bytes (a multiple of 16) of `in` into `out`, hashing each whole 64 bytes of
// the output into `h` while the next are encrypted. Returns the bytes hashed: what is left of
// the output (under 64 bytes) is the caller's to hash.
OV_AES_SHA size_t encryptHashing(const unsigned char* schedule, const unsigned char iv[16], const unsigned char* in,
                                 unsigned char* out, size_t n, uint32_t h[5]) {
  const auto* rk = reinterpret_cast<const __m128i*>(schedule);
  const auto* src = reinterpret_cast<const __m128i*>(in);
  auto* dst = reinterpret_cast<__m128i*>(out);
  __m128i chain = _mm_loadu_si128(reinterpret_cast<const __m128i*>(iv));
  __m128i abcd, e0;
  sha1Load(h, abcd, e0);
  const size_t chunks = n / 64;
  __m128i c0 = chain, c1 = chain, c2 = chain, c3 = chain;
  for (size_t k = 0; k < chunks; ++k) {
    const __m128i p0 = c0, p1 = c1, p2 = c2, p3 = c3;  // the chunk before, to hash
    c0 = chain = aes256Block(_mm_xor_si128(_mm_loadu_si128(src + 4 * k), chain), rk);
    c1 = chain = aes256Block(_mm_xor_si128(_mm_loadu_si128(src + 4 * k + 1), chain), rk);
    c2 = chain = aes256Block(_mm_xor_si128(_mm_loadu_si128(src + 4 * k + 2), chain), rk);
    c3 = chain = aes256Block(_mm_xor_si128(_mm_loadu_si128(src + 4 * k + 3), chain), rk);
    _mm_storeu_si128(dst + 4 * k, c0);
    _mm_storeu_si128(dst + 4 * k + 1, c1);
    _mm_storeu_si128(dst + 4 * k + 2, c2);
    _mm_storeu_si128(dst + 4 * k + 3, c3);
    if (k > 0) sha1Block(abcd, e0, p0, p1, p2, p3);
  }
  if (chunks > 0) sha1Block(abcd, e0, c0, c1, c2, c3);
  for (size_t at = chunks * 4; at < n / 16; ++at) {
    chain = aes256Block(_mm_xor_si128(_mm_loadu_si128(src + at), chain), rk);
    _mm_storeu_si128(dst + at, chain);
  }
  sha1Store(abcd, e0, h);
  return chunks * 64;
}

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
  // Where the processor allows one pass (onePassCore()): the same two states as words, the
  // round keys of the AES-256 key last used, and the page just encrypted, with the inner hash
  // of what of it was hashed, for the HMAC the engine asks for next.
  uint32_t innerWords[5] = {}, outerWords[5] = {};
  alignas(16) unsigned char schedule[15 * 16] = {};
  unsigned char scheduleKey[32] = {};
  bool scheduled = false;
  struct {
    const unsigned char* page = nullptr;  // null: none
    int size = 0;
    size_t hashed = 0;
    uint32_t words[5] = {};
  } encrypted;
  // The GMAC of pages read while their HMACs are remembered (RememberedPageMacs).
  EVP_CIPHER_CTX* gmac = nullptr;
};

State* stateOf(void* ctx) { return static_cast<State*>(ctx); }

void forget(State& s) {
  s.evpKeySize[0] = s.evpKeySize[1] = -1;
  s.scheduled = false;
  s.encrypted.page = nullptr;
  OPENSSL_cleanse(s.schedule, sizeof s.schedule);
  OPENSSL_cleanse(s.scheduleKey, sizeof s.scheduleKey);
  OPENSSL_cleanse(s.encrypted.words, sizeof s.encrypted.words);
  s.macKeySize = -1;
  OPENSSL_cleanse(s.innerWords, sizeof s.innerWords);
  OPENSSL_cleanse(s.outerWords, sizeof s.outerWords);
  OPENSSL_cleanse(s.evpKey, sizeof s.evpKey);
  OPENSSL_cleanse(s.macKey, sizeof s.macKey);
  OPENSSL_cleanse(&s.inner, sizeof s.inner);
  OPENSSL_cleanse(&s.outer, sizeof s.outer);
}

int cipherPage(void* ctx, int encrypt, unsigned char* key, int keySize, unsigned char* iv, unsigned char* in, int inSize,
               unsigned char* out) {
  State& s = *stateOf(ctx);
  const int dir = encrypt ? 1 : 0;
  s.encrypted.page = nullptr;
  if (!s.cipher || keySize <= 0 || keySize > kMaxKey) return SQLITE_ERROR;
  // A page written (its IV right after it, where the HMAC goes over both) under the HMAC key
  // last used: encrypted and hashed in one pass, the hash finished by hmacPage.
  if (encrypt && onePassCore() && keySize == 32 && s.macKeySize >= 0 && inSize > 0 && inSize % 16 == 0 &&
      iv == out + inSize && EVP_CIPHER_get_nid(s.cipher) == NID_aes_256_cbc) {
    if (!s.scheduled || std::memcmp(s.scheduleKey, key, 32) != 0) {
      aes256Schedule(key, s.schedule);
      std::memcpy(s.scheduleKey, key, 32);
      s.scheduled = true;
    }
    std::memcpy(s.encrypted.words, s.innerWords, sizeof s.innerWords);
    s.encrypted.hashed = encryptHashing(s.schedule, iv, in, out, static_cast<size_t>(inSize), s.encrypted.words);
    s.encrypted.size = inSize;
    s.encrypted.page = out;
    g_calls.fetch_add(1, std::memory_order_relaxed);
    g_onePass.fetch_add(1, std::memory_order_relaxed);
    return SQLITE_OK;
  }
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

// ---- HMACs of pages read, remembered ----
//
// A slot for each page number modulo the table's size. A slot answers only for the same page
// number, size, HMAC key (told by the hash state after the key's inner pad) and tag of the
// bytes: GMAC (AES-128-GCM without text, the page as its added data) under a key drawn once for
// the process. The tags never leave the process, so one fixed nonce serves them all.
constexpr size_t kMacSlots = 16384;

struct MacSlot {
  bool used = false;
  uint32_t pgno = 0;
  int size = 0;
  uint64_t key = 0;
  unsigned char tag[16] = {};
  unsigned char mac[SHA_DIGEST_LENGTH] = {};
};

struct MacMemo {
  std::mutex mutex;
  int users = 0;
  std::vector<MacSlot> slots;
};

MacMemo& macMemo() {
  static auto* memo = new MacMemo;
  return *memo;
}

std::atomic<int> g_macsRemembering{0};
std::atomic<int64_t> g_macsGiven{0};

const unsigned char* gmacKey() {
  static unsigned char key[16];
  static const bool drawn = RAND_bytes(key, sizeof key) == 1;
  return drawn ? key : nullptr;
}

bool pageTag(State& s, const unsigned char* in, int inSize, unsigned char tag[16]) {
  static const unsigned char kNonce[12] = {};
  if (!s.gmac) {
    const unsigned char* key = gmacKey();
    if (!key || !(s.gmac = EVP_CIPHER_CTX_new())) return false;
    if (EVP_EncryptInit_ex(s.gmac, EVP_aes_128_gcm(), nullptr, key, kNonce) != 1) {
      EVP_CIPHER_CTX_free(s.gmac);
      s.gmac = nullptr;
      return false;
    }
  }
  int n = 0;
  return EVP_EncryptInit_ex(s.gmac, nullptr, nullptr, nullptr, kNonce) == 1 &&
         EVP_EncryptUpdate(s.gmac, nullptr, &n, in, inSize) == 1 && EVP_EncryptFinal_ex(s.gmac, tag, &n) == 1 &&
         EVP_CIPHER_CTX_ctrl(s.gmac, EVP_CTRL_GCM_GET_TAG, 16, tag) == 1;
}

// The HMAC key, told apart by 64 bits of the hash state after its inner pad.
uint64_t keyOf(const SHA_CTX& inner) { return uint64_t{inner.h0} << 32 | inner.h1; }

// The HMAC remembered for these bytes of page `pgno` under this key, into `mac`.
bool recalled(uint32_t pgno, int size, uint64_t key, const unsigned char (&tag)[16], unsigned char* mac) {
  MacMemo& memo = macMemo();
  std::lock_guard lock(memo.mutex);
  if (memo.slots.empty()) return false;
  const MacSlot& slot = memo.slots[pgno % kMacSlots];
  if (!slot.used || slot.pgno != pgno || slot.size != size || slot.key != key ||
      CRYPTO_memcmp(slot.tag, tag, sizeof tag) != 0)
    return false;
  std::memcpy(mac, slot.mac, sizeof slot.mac);
  return true;
}

void remember(uint32_t pgno, int size, uint64_t key, const unsigned char (&tag)[16], const unsigned char* mac) {
  MacMemo& memo = macMemo();
  std::lock_guard lock(memo.mutex);
  if (memo.slots.empty()) return;
  MacSlot& slot = memo.slots[pgno % kMacSlots];
  slot.used = true;
  slot.pgno = pgno;
  slot.size = size;
  slot.key = key;
  std::memcpy(slot.tag, tag, sizeof tag);
  std::memcpy(slot.mac, mac, sizeof slot.mac);
}

int hmacPage(void* ctx, unsigned char* key, int keySize, unsigned char* in, int inSize, unsigned char* in2, int in2Size,
             unsigned char* out) {
  State& s = *stateOf(ctx);
  // A page encrypted in one pass has its inner hash begun under the HMAC key last used: under
  // another key it is hashed again from the start below.
  const unsigned char* encrypted = s.encrypted.page;
  s.encrypted.page = nullptr;
  if (keySize < 0) return SQLITE_ERROR;
  if (keySize > kMaxKey || s.macKeySize != keySize || std::memcmp(s.macKey, key, static_cast<size_t>(keySize)) != 0) {
    encrypted = nullptr;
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
    if (onePassCore()) {
      std::memcpy(s.outerWords, kSha1Start, sizeof s.outerWords);
      sha1Blocks(s.outerWords, pad, 1);
      for (int i = 0; i < SHA_CBLOCK; ++i) pad[i] = static_cast<unsigned char>(k[i] ^ 0x36);
      std::memcpy(s.innerWords, kSha1Start, sizeof s.innerWords);
      sha1Blocks(s.innerWords, pad, 1);
    }
    OPENSSL_cleanse(k, sizeof k);
    OPENSSL_cleanse(pad, sizeof pad);
    s.macKeySize = -1;
    if (keySize <= kMaxKey) {
      std::memcpy(s.macKey, key, static_cast<size_t>(keySize));
      s.macKeySize = keySize;
    }
  }
  unsigned char digest[SHA_DIGEST_LENGTH];
  // The page cipherPage has just encrypted, under this key: its hash goes on from where the
  // encryption left it, over the rest of the page, its IV and `in2`.
  if (encrypted && encrypted == in && s.macKeySize == keySize && inSize == s.encrypted.size + 16 && in2Size >= 0 &&
      in2Size <= 16 && (in2 || in2Size == 0)) {
    const size_t hashed = s.encrypted.hashed;
    unsigned char rest[64 + 16 + 16];
    const size_t left = static_cast<size_t>(inSize) - hashed;
    std::memcpy(rest, in + hashed, left);
    if (in2Size > 0) std::memcpy(rest + left, in2, static_cast<size_t>(in2Size));
    uint32_t words[5];
    std::memcpy(words, s.encrypted.words, sizeof words);
    sha1Finish(words, rest, left + static_cast<size_t>(in2Size), SHA_CBLOCK + static_cast<uint64_t>(inSize) + in2Size,
               digest);
    std::memcpy(words, s.outerWords, sizeof words);
    sha1Finish(words, digest, sizeof digest, SHA_CBLOCK + sizeof digest, out);
    OPENSSL_cleanse(words, sizeof words);
    OPENSSL_cleanse(rest, sizeof rest);
    OPENSSL_cleanse(digest, sizeof digest);
    return SQLITE_OK;
  }
  // A page read (none was just encrypted) while HMACs are remembered: the page number is the
  // engine's `in2`.
  uint32_t pgno = 0;
  uint64_t macKey = 0;
  unsigned char tag[16];
  const bool remembering = !encrypted && g_macsRemembering.load(std::memory_order_relaxed) > 0 && in2Size == 4 &&
                           in2 && inSize > 0 && pageTag(s, in, inSize, tag);
  if (remembering) {
    std::memcpy(&pgno, in2, sizeof pgno);
    macKey = keyOf(s.inner);
    if (recalled(pgno, inSize, macKey, tag, out)) {
      g_macsGiven.fetch_add(1, std::memory_order_relaxed);
      return SQLITE_OK;
    }
  }
  SHA_CTX h = s.inner;
  SHA1_Update(&h, in, static_cast<size_t>(inSize));
  if (in2 && in2Size > 0) SHA1_Update(&h, in2, static_cast<size_t>(in2Size));
  SHA1_Final(digest, &h);
  h = s.outer;
  SHA1_Update(&h, digest, sizeof digest);
  SHA1_Final(out, &h);
  OPENSSL_cleanse(&h, sizeof h);
  if (remembering) remember(pgno, inSize, macKey, tag, out);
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
    EVP_CIPHER_CTX_free(s->gmac);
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

RememberedPageMacs::RememberedPageMacs() {
  MacMemo& memo = macMemo();
  std::lock_guard lock(memo.mutex);
  if (memo.users++ == 0) memo.slots.assign(kMacSlots, MacSlot{});
  g_macsRemembering.store(memo.users);
}

RememberedPageMacs::~RememberedPageMacs() {
  MacMemo& memo = macMemo();
  std::lock_guard lock(memo.mutex);
  if (--memo.users == 0) {
    OPENSSL_cleanse(memo.slots.data(), memo.slots.size() * sizeof(MacSlot));
    std::vector<MacSlot>().swap(memo.slots);
  }
  g_macsRemembering.store(memo.users);
}

int64_t pageMacsRemembered() { return g_macsGiven.load(); }

int64_t pageCipherCalls() { return g_calls.load(); }
bool onePassEncryption() { return onePassCore(); }
const CipherTable& pageCipherTable() { return kTable; }
int64_t pagesEncryptedInOnePass() { return g_onePass.load(); }

void pbkdf2Sha256(std::string_view password, std::string_view salt, int iterations, unsigned char out[32]) {
  // The pads of RFC 2104: a key longer than the block goes in as its digest.
  unsigned char k[SHA256_CBLOCK] = {};
  if (password.size() > SHA256_CBLOCK) SHA256(reinterpret_cast<const unsigned char*>(password.data()), password.size(), k);
  else if (!password.empty()) std::memcpy(k, password.data(), password.size());
  unsigned char pad[SHA256_CBLOCK];
  SHA256_CTX inner, outer, c;
  for (int i = 0; i < SHA256_CBLOCK; ++i) pad[i] = static_cast<unsigned char>(k[i] ^ 0x36);
  SHA256_Init(&inner);
  SHA256_Update(&inner, pad, sizeof pad);
  for (int i = 0; i < SHA256_CBLOCK; ++i) pad[i] = static_cast<unsigned char>(k[i] ^ 0x5c);
  SHA256_Init(&outer);
  SHA256_Update(&outer, pad, sizeof pad);
  // U1 = HMAC(salt || the block's number, 1): the only block of a 32-byte key.
  static const unsigned char kFirstBlock[4] = {0, 0, 0, 1};
  unsigned char u[SHA256_DIGEST_LENGTH], sum[SHA256_DIGEST_LENGTH];
  c = inner;
  SHA256_Update(&c, salt.data(), salt.size());
  SHA256_Update(&c, kFirstBlock, sizeof kFirstBlock);
  SHA256_Final(u, &c);
  c = outer;
  SHA256_Update(&c, u, sizeof u);
  SHA256_Final(u, &c);
  std::memcpy(sum, u, sizeof sum);
  // Each later U is the HMAC of the one before, 32 bytes after the pad's block: one block holds
  // them with the hash's end mark and its length in bits (64 + 32 bytes: 768), for the inner hash
  // and again for the outer.
  unsigned char block[SHA256_CBLOCK] = {};
  block[SHA256_DIGEST_LENGTH] = 0x80;
  block[SHA256_CBLOCK - 2] = 0x03;
  const auto digestInto = [&block](const SHA256_CTX& state) {
    for (int i = 0; i < 8; ++i) {
      const uint32_t w = state.h[i];
      block[4 * i] = static_cast<unsigned char>(w >> 24);
      block[4 * i + 1] = static_cast<unsigned char>(w >> 16);
      block[4 * i + 2] = static_cast<unsigned char>(w >> 8);
      block[4 * i + 3] = static_cast<unsigned char>(w);
    }
  };
  std::memcpy(block, u, sizeof u);
  for (int n = 1; n < iterations; ++n) {
    c = inner;
    SHA256_Transform(&c, block);
    digestInto(c);
    c = outer;
    SHA256_Transform(&c, block);
    digestInto(c);
    for (int i = 0; i < SHA256_DIGEST_LENGTH; ++i) sum[i] ^= block[i];
  }
  std::memcpy(out, sum, sizeof sum);
  OPENSSL_cleanse(k, sizeof k);
  OPENSSL_cleanse(pad, sizeof pad);
  OPENSSL_cleanse(u, sizeof u);
  OPENSSL_cleanse(sum, sizeof sum);
  OPENSSL_cleanse(block, sizeof block);
  OPENSSL_cleanse(&inner, sizeof inner);
  OPENSSL_cleanse(&outer, sizeof outer);
  OPENSSL_cleanse(&c, sizeof c);
}

}  // namespace ov::db::detail
