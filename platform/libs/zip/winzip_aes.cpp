/*
 * Decrypts one AES-encrypted zip member and hands its plain bytes to a callback piece by piece.
 * The member's salt and the password yield the keys, and a short verifier turns away nearly every
 * wrong password before any data is read. Each block of data then goes through the MAC, the
 * counter-mode cipher and, for deflated members, zlib. The authentication code is compared only
 * after the last block, so the callback has already received bytes when Damaged comes back, and a
 * caller must not keep them unless the result is Ok.
 */
#include "platform/libs/zip/winzip_aes.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace ov::zip::detail {
namespace {

constexpr size_t kVerifierSize = 2;
constexpr size_t kAuthSize = 10;
// Part of the key derivation: another count gives other keys, and the right password would then
// fail the verifier.
constexpr int kKeyRounds = 1000;

uint16_t le16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// These deleters release the handles on each early return of readAesMember.
struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};
struct CipherFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
struct MacFree {
  void operator()(EVP_MAC_CTX* c) const { EVP_MAC_CTX_free(c); }
};
struct MacTypeFree {
  void operator()(EVP_MAC* m) const { EVP_MAC_free(m); }
};

// AES in counter mode as the format has it: a 16-byte little-endian counter from 1.
class CounterStream {
 public:
  // Uses plain ECB to encrypt counter blocks because OpenSSL's own CTR mode counts big-endian,
  // which would differ from the second block on.
  bool init(const unsigned char* key, int bits) {
    const EVP_CIPHER* cipher = bits == 128 ? EVP_aes_128_ecb() : bits == 192 ? EVP_aes_192_ecb() : EVP_aes_256_ecb();
    m_ctx.reset(EVP_CIPHER_CTX_new());
    if (!m_ctx || EVP_EncryptInit_ex(m_ctx.get(), cipher, nullptr, key, nullptr) != 1) return false;
    EVP_CIPHER_CTX_set_padding(m_ctx.get(), 0);
    return true;
  }
  // Works in place, and m_used carries over between calls, so the data may be split at any length
  // without disturbing the key stream.
  bool apply(unsigned char* data, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      if (m_used == 16) {
        // Adds one with carry from the lowest byte, stopping at the first byte that does not wrap:
        // ff 00 becomes 00 01. Stepping before encrypting makes the first block 1.
        for (int k = 0; k < 16 && ++m_counter[k] == 0; ++k) {
        }
        int len = 0;
        if (EVP_EncryptUpdate(m_ctx.get(), m_pad, &len, m_counter, 16) != 1 || len != 16) return false;
        m_used = 0;
      }
      data[i] ^= m_pad[m_used++];
    }
    return true;
  }

 private:
  std::unique_ptr<EVP_CIPHER_CTX, CipherFree> m_ctx;
  unsigned char m_counter[16] = {};
  unsigned char m_pad[16] = {};
  // 16 means the pad is used up, so the first byte makes a fresh block.
  size_t m_used = 16;
};

}  // namespace

AesResult readAesMember(const std::string& path, const CentralEntry& entry, const std::string& password,
                        const std::function<bool(const char*, size_t)>& out) {
  const int bits = entry.aesBits;
  if (bits != 128 && bits != 192 && bits != 256) return AesResult::NotSupported;
  if (entry.aesMethod != 0 && entry.aesMethod != 8) return AesResult::NotSupported;
  // 128 bits give a 16-byte key and an 8-byte salt; 256 bits give 32 and 16, the most that salt[]
  // holds.
  const size_t keyLength = static_cast<size_t>(bits) / 8, saltLength = keyLength / 2;
  // Keeps the unsigned subtraction below from wrapping; with 256 bits the least is 16 + 2 + 10 =
  // 28 bytes.
  if (entry.packed < saltLength + kVerifierSize + kAuthSize) return AesResult::Damaged;
  uint64_t dataLeft = entry.packed - saltLength - kVerifierSize - kAuthSize;

  std::unique_ptr<FILE, FileCloser> f(std::fopen(path.c_str(), "rb"));
  if (!f) return AesResult::ReadError;
  unsigned char local[30];
  if (fseeko(f.get(), static_cast<off_t>(entry.localHeaderOffset), SEEK_SET) != 0 ||
      std::fread(local, 1, sizeof local, f.get()) != sizeof local || std::memcmp(local, "PK\x03\x04", 4) != 0)
    return AesResult::Damaged;
  // The name and extra field lengths come from the local header, as they can differ from those in
  // the central directory.
  const uint64_t dataStart = entry.localHeaderOffset + sizeof local + le16(local + 26) + le16(local + 28);
  unsigned char salt[16], verifier[kVerifierSize];
  if (fseeko(f.get(), static_cast<off_t>(dataStart), SEEK_SET) != 0 ||
      std::fread(salt, 1, saltLength, f.get()) != saltLength ||
      std::fread(verifier, 1, kVerifierSize, f.get()) != kVerifierSize)
    return AesResult::Damaged;

  // Encryption key, authentication key and password verifier, one after the other.
  std::vector<unsigned char> keys(2 * keyLength + kVerifierSize);
  // With 256 bits this fills 66 bytes: 0-31 encrypt, 32-63 authenticate, 64-65 are the verifier.
  if (PKCS5_PBKDF2_HMAC_SHA1(password.data(), static_cast<int>(password.size()), salt, static_cast<int>(saltLength),
                             kKeyRounds, static_cast<int>(keys.size()), keys.data()) != 1)
    return AesResult::ReadError;
  // Two bytes let about one wrong password in 65,536 through; such a one ends as Damaged further
  // down.
  if (CRYPTO_memcmp(keys.data() + 2 * keyLength, verifier, kVerifierSize) != 0) return AesResult::BadPassword;

  CounterStream stream;
  if (!stream.init(keys.data(), bits)) return AesResult::ReadError;
  std::unique_ptr<EVP_MAC, MacTypeFree> hmac(EVP_MAC_fetch(nullptr, "HMAC", nullptr));
  std::unique_ptr<EVP_MAC_CTX, MacFree> mac(hmac ? EVP_MAC_CTX_new(hmac.get()) : nullptr);
  char digest[] = "SHA1";
  OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0), OSSL_PARAM_construct_end()};
  if (!mac || EVP_MAC_init(mac.get(), keys.data() + keyLength, keyLength, params) != 1) return AesResult::ReadError;

  z_stream z{};
  const bool deflated = entry.aesMethod == 8;
  // Negative window bits select raw deflate, without a zlib header.
  if (deflated && inflateInit2(&z, -MAX_WBITS) != Z_OK) return AesResult::ReadError;
  // Frees zlib's state on every way out; off for stored members, where inflateInit2 never ran.
  struct InflateEnd {
    z_stream* z;
    bool on;
    ~InflateEnd() {
      if (on) inflateEnd(z);
    }
  } inflateEnd{&z, deflated};

  uint32_t crc = static_cast<uint32_t>(crc32(0, nullptr, 0));
  std::vector<unsigned char> in(64 * 1024), plain(256 * 1024);
  bool ended = !deflated;
  while (dataLeft > 0) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(dataLeft, in.size()));
    if (std::fread(in.data(), 1, n, f.get()) != n) return AesResult::Damaged;
    dataLeft -= n;
    // The MAC covers the encrypted bytes, so it must run before apply overwrites them.
    if (EVP_MAC_update(mac.get(), in.data(), n) != 1 || !stream.apply(in.data(), n)) return AesResult::ReadError;
    if (!deflated) {
      crc = static_cast<uint32_t>(crc32(crc, in.data(), static_cast<uInt>(n)));
      if (!out(reinterpret_cast<const char*>(in.data()), n)) return AesResult::Stopped;
      continue;
    }
    z.next_in = in.data();
    z.avail_in = static_cast<uInt>(n);
    // Input after the end of the deflate stream is not inflated, yet the outer loop still reads it
    // because the MAC covers it.
    while (z.avail_in > 0 && !ended) {
      z.next_out = plain.data();
      z.avail_out = static_cast<uInt>(plain.size());
      const int rc = inflate(&z, Z_NO_FLUSH);
      if (rc != Z_OK && rc != Z_STREAM_END) return AesResult::Damaged;
      const size_t got = plain.size() - z.avail_out;
      crc = static_cast<uint32_t>(crc32(crc, plain.data(), static_cast<uInt>(got)));
      if (got > 0 && !out(reinterpret_cast<const char*>(plain.data()), got)) return AesResult::Stopped;
      if (rc == Z_STREAM_END) ended = true;
      if (rc == Z_OK && got == 0 && z.avail_in == 0) break;
    }
  }
  // A deflate stream may end on its last input byte with output still inside zlib.
  while (deflated && !ended) {
    z.next_out = plain.data();
    z.avail_out = static_cast<uInt>(plain.size());
    const int rc = inflate(&z, Z_SYNC_FLUSH);
    const size_t got = plain.size() - z.avail_out;
    crc = static_cast<uint32_t>(crc32(crc, plain.data(), static_cast<uInt>(got)));
    if (got > 0 && !out(reinterpret_cast<const char*>(plain.data()), got)) return AesResult::Stopped;
    if (rc == Z_STREAM_END) ended = true;
    else if (got == 0) return AesResult::Damaged;  // the stream stops short
  }

  unsigned char code[EVP_MAX_MD_SIZE], stored[kAuthSize];
  size_t codeLength = 0;
  if (EVP_MAC_final(mac.get(), code, &codeLength, sizeof code) != 1 || codeLength < kAuthSize)
    return AesResult::ReadError;
  // The file now stands right behind the data, at the stored code, which is the first 10 of the 20
  // bytes of HMAC-SHA1.
  if (std::fread(stored, 1, kAuthSize, f.get()) != kAuthSize || CRYPTO_memcmp(code, stored, kAuthSize) != 0)
    return AesResult::Damaged;
  // Version 1 keeps the CRC as well; version 2 leaves it at 0.
  if (entry.aesVersion == 1 && crc != entry.crc) return AesResult::Damaged;
  // total_out stays 0 for stored members, hence the test for deflated.
  if (entry.size != 0 && z.total_out != entry.size && deflated) return AesResult::Damaged;
  return AesResult::Ok;
}

}  // namespace ov::zip::detail
