// The page cipher of the data files.
//
// The engine encrypts each page of a data file with AES-256 in CBC mode under a random IV and
// signs it with HMAC-SHA1, through a table of functions it calls for each page. The table it
// comes with sets up each of them from nothing on every page: a cipher context keyed again (the
// AES key schedule), an HMAC context keyed again (two extra hash blocks and several allocations),
// and a lock with a call into the random generator for each IV. Over a large import that was a
// fifth of the time the pages spent in the cipher. The table installed here does the same
// computation with the same primitives of the same library, so a file reads and writes exactly as
// before (by any program using the engine), but keeps the keyed contexts of a connection from one
// page to the next and draws its IVs from the generator a few kilobytes at a time. Where the
// processor has the AES and SHA instructions, a page written is encrypted and hashed for its HMAC
// in one pass (see page_cipher.cpp).
#pragma once

#include <cstdint>
#include <string_view>

namespace ov::db::detail {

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

// Installs the table for the connections the process keys from now on, once. Only on the engine
// release whose table layout it matches: elsewhere the engine's own stays, and this says false.
// Call it after the engine has started (a connection opened) and before the first key is given.
bool usePageCipher();

// While one lives (on any thread), the HMACs of the pages read are remembered beside a keyed
// digest of each page's bytes (GMAC under a key drawn for the process, held in memory only), so
// that the same bytes read again for the same page number under the same key are not hashed
// again: the keys built after an import read the whole table once for each key. A page whose
// bytes changed on the disk meanwhile has another digest and is hashed in full, and the engine
// finds its HMAC wrong as it would have. Pages written are not remembered; the memory is bounded
// (a slot for each page number modulo 16,384) and freed when the last one ends.
class RememberedPageMacs {
 public:
  RememberedPageMacs();
  ~RememberedPageMacs();
  RememberedPageMacs(const RememberedPageMacs&) = delete;
  RememberedPageMacs& operator=(const RememberedPageMacs&) = delete;
};

// For tests: the HMACs given from memory so far.
int64_t pageMacsRemembered();

// For tests: the pages encrypted or decrypted through the installed table so far.
int64_t pageCipherCalls();
// Whether this processor has the AES and SHA instructions, with which a page is encrypted and
// the HMAC's hash taken over it in the same pass; for tests, the pages written that way so far.
bool onePassEncryption();
int64_t pagesEncryptedInOnePass();
// For tests: the table installed.
const CipherTable& pageCipherTable();

// PBKDF2 with HMAC-SHA256 (RFC 8018) of 32 bytes, the key a data file's owner password gives:
// the same bytes as the library's PKCS5_PBKDF2_HMAC with EVP_sha256() and a key of 32 bytes. The
// library keys an HMAC afresh for each of the 64,000 rounds, through its providers (45 ms of every
// program's start); here the pads' hash states are taken once and each round is two blocks of
// the hash.
void pbkdf2Sha256(std::string_view password, std::string_view salt, int iterations, unsigned char out[32]);

}  // namespace ov::db::detail
