#include "platform/files/detail/page_cipher.h"

#define SQLITE_HAS_CODEC
#include <sqlcipher/sqlite3.h>

#define OPENSSL_SUPPRESS_DEPRECATED
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <random>
#include <set>
#include <string>

#include "platform/files/detail/storage.h"
#include "platform/files/file.h"
#include "platform/files/tests/fixture.h"

namespace ov::db::detail {
namespace {

using Db = std::unique_ptr<sqlite3, int (*)(sqlite3*)>;

// A connection keyed as the program keys its data files, through the installed page cipher.
Db openHere(const std::string& path, const std::string& key, int pageSize) {
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr), SQLITE_OK);
  EXPECT_TRUE(usePageCipher());
  EXPECT_EQ(sqlite3_key(db, key.data(), static_cast<int>(key.size())), SQLITE_OK);
  const std::string size = "PRAGMA cipher_page_size = " + std::to_string(pageSize);
  EXPECT_EQ(sqlite3_exec(db, size.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  return Db(db, sqlite3_close_v2);
}

std::string firstValue(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* st = nullptr;
  std::string out = "(no row)";
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
    out = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
  else out = sqlite3_errmsg(db);
  sqlite3_finalize(st);
  return out;
}

// What the engine's own command-line program, with the engine's own page cipher, prints for
// `sql` run on the file after the key.
std::string theirs(const std::string& path, const std::string& key, int pageSize, const std::string& sql) {
  testing::TempDir dir;
  const std::string script = dir / "script.sql";
  std::ofstream(script) << "PRAGMA key = " << literal(key) << ";\nPRAGMA cipher_page_size = " << pageSize << ";\n"
                        << sql << "\n";
  const std::string cmd = "sqlcipher -batch " + literal(path) + " < " + literal(script) + " 2>&1";
  std::string out;
  if (FILE* p = ::popen(cmd.c_str(), "r")) {
    char buf[512];
    while (size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    ::pclose(p);
  }
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// `n` bytes drawn from `random`.
std::string randomText(std::mt19937& random, size_t n) {
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(random());
  return s;
}

bool haveTheirs() { return std::system("command -v sqlcipher >/dev/null 2>&1") == 0; }

// The table is installed on the engine release it was written for only (elsewhere the engine's
// own stays, and there is nothing here to test).
#define SKIP_ON_ANOTHER_ENGINE()                                                           \
  if (std::string(sqlite3_libversion()) != "3.15.2")                                       \
  GTEST_SKIP() << "the page cipher is installed on SQLCipher 3.4.1 (SQLite 3.15.2) only, " \
                  "not on SQLite "                                                         \
               << sqlite3_libversion()

constexpr const char* kFill =
    "CREATE TABLE t(i INTEGER PRIMARY KEY, v TEXT, b BLOB);"
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000)"
    "  INSERT INTO t SELECT i, printf('row %d of a file that spans pages', i), zeroblob(i % 97) FROM n;"
    "CREATE INDEX tv ON t(v);";
constexpr const char* kSummary = "SELECT count(*) || ' ' || sum(length(v)) || ' ' || sum(length(b)) FROM t;";

struct Keying {
  const char* what;
  std::string key, newKey;
  int pageSize;
};

// Files written here read with the engine's own cipher and the other way round, whether keyed by
// a raw key (as the data files are) or by a pass phrase (through the key derivation), also after
// a change of key here, and a file written by the other program is changed here and read there
// again.
TEST(PageCipher, FilesReadAndWriteAsWithTheEnginesOwnCipher) {
  SKIP_ON_ANOTHER_ENGINE();
  ASSERT_TRUE(haveTheirs()) << "the sqlcipher command-line program is part of the set-up (scripts/setup.sh)";
  const Keying cases[] = {
      {"raw key, pages of 8 KiB", rawKey("owner-01"), rawKey("owner-01 changed"), 8192},
      {"pass phrase, pages of 1 KiB", "a pass phrase", "another pass phrase", 1024},
  };
  for (const Keying& k : cases) {
    SCOPED_TRACE(k.what);
    testing::TempDir dir;
    const std::string ours = dir / "ours.db", other = dir / "theirs.db";
    const int64_t calls = pageCipherCalls(), onePass = pagesEncryptedInOnePass();
    {
      Db db = openHere(ours, k.key, k.pageSize);
      ASSERT_EQ(sqlite3_exec(db.get(), kFill, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db.get());
    }
    EXPECT_GT(pageCipherCalls() - calls, 20);  // the pages went through the installed cipher
    if (onePassEncryption()) {
      EXPECT_GT(pagesEncryptedInOnePass() - onePass, 20);
    }
    EXPECT_EQ(theirs(ours, k.key, k.pageSize, std::string("PRAGMA integrity_check;") + kSummary),
              "ok\n3000 103893 143775");
    {
      Db db = openHere(ours, k.key, k.pageSize);  // every page written again, under new keys
      ASSERT_EQ(sqlite3_rekey(db.get(), k.newKey.data(), static_cast<int>(k.newKey.size())), SQLITE_OK);
    }
    EXPECT_EQ(theirs(ours, k.newKey, k.pageSize, std::string("PRAGMA integrity_check;") + kSummary),
              "ok\n3000 103893 143775");

    EXPECT_EQ(theirs(other, k.key, k.pageSize, std::string(kFill) + kSummary), "3000 103893 143775");
    {
      Db db = openHere(other, k.key, k.pageSize);
      EXPECT_EQ(firstValue(db.get(), "PRAGMA integrity_check"), "ok");
      EXPECT_EQ(firstValue(db.get(), kSummary), "3000 103893 143775");
      ASSERT_EQ(sqlite3_exec(db.get(), "UPDATE t SET v = v || ' changed' WHERE i % 3 = 0", nullptr, nullptr, nullptr),
                SQLITE_OK);
    }
    EXPECT_EQ(theirs(other, k.key, k.pageSize, std::string("PRAGMA integrity_check;") + kSummary),
              "ok\n3000 111893 143775");
    {
      Db db = openHere(other, k.key + "x", k.pageSize);  // a wrong key still fails to read
      EXPECT_NE(firstValue(db.get(), "SELECT count(*) FROM t"), "3000");
    }
  }
}

// Page by page, the table encrypts and signs as OpenSSL's AES-256-CBC and HMAC-SHA1 do, called
// in the engine's order for a page written (the cipher with the IV after the page, then the HMAC
// over the page, its IV and the page number), and decrypts back: also when the cipher key or the
// HMAC key changes from one page to the next, the HMAC's between the two calls of a page.
TEST(PageCipher, PagesEncryptAndSignAsOpenSslDoes) {
  const CipherTable& table = pageCipherTable();
  void* ctx = nullptr;
  ASSERT_EQ(table.init(&ctx), SQLITE_OK);
  std::mt19937 random(7);
  const auto bytes = [&](size_t n) { return randomText(random, n); };
  struct Page {
    const char* what;
    int size;  // of the page less its reserved end
    bool newCipherKey, newMacKey;
  };
  const Page pages[] = {
      {"the first page, nothing keyed yet", 8144, true, true},
      {"the same keys", 8144, false, false},
      {"the same keys again", 8144, false, false},
      {"the same keys, a page of 1 KiB", 976, false, false},
      {"a new cipher key", 8144, true, false},
      {"a new HMAC key, given after the page was encrypted", 8144, false, true},
      {"the new keys kept", 8144, false, false},
  };
  std::string cipherKey, macKey;
  const int64_t onePass = pagesEncryptedInOnePass();
  uint32_t pgno = 41;
  for (const Page& p : pages) {
    SCOPED_TRACE(p.what);
    if (p.newCipherKey) cipherKey = bytes(32);
    const std::string in = bytes(static_cast<size_t>(p.size));
    std::string out = bytes(static_cast<size_t>(p.size) + 48);  // the reserved end: IV, HMAC, padding
    auto* o = reinterpret_cast<unsigned char*>(out.data());
    const std::string iv = out.substr(static_cast<size_t>(p.size), 16);
    ASSERT_EQ(table.cipher(ctx, 1, reinterpret_cast<unsigned char*>(cipherKey.data()), 32, o + p.size,
                           reinterpret_cast<unsigned char*>(const_cast<char*>(in.data())), p.size, o),
              SQLITE_OK);
    if (p.newMacKey) macKey = bytes(32);
    ++pgno;
    unsigned char mac[20];
    ASSERT_EQ(table.hmac(ctx, reinterpret_cast<unsigned char*>(macKey.data()), 32, o, p.size + 16,
                         reinterpret_cast<unsigned char*>(&pgno), 4, mac),
              SQLITE_OK);

    std::string expected(static_cast<size_t>(p.size), '\0');
    int n = 0;
    EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
    ASSERT_EQ(EVP_EncryptInit_ex(c, EVP_aes_256_cbc(), nullptr, reinterpret_cast<const unsigned char*>(cipherKey.data()),
                                 reinterpret_cast<const unsigned char*>(iv.data())),
              1);
    EVP_CIPHER_CTX_set_padding(c, 0);
    ASSERT_EQ(EVP_EncryptUpdate(c, reinterpret_cast<unsigned char*>(expected.data()), &n,
                                reinterpret_cast<const unsigned char*>(in.data()), p.size),
              1);
    EVP_CIPHER_CTX_free(c);
    EXPECT_EQ(out.substr(0, static_cast<size_t>(p.size)), expected) << "the page as encrypted";
    EXPECT_EQ(out.substr(static_cast<size_t>(p.size), 16), iv) << "the IV left as given";

    const std::string signedPart = out.substr(0, static_cast<size_t>(p.size) + 16) +
                                   std::string(reinterpret_cast<const char*>(&pgno), 4);
    unsigned char expectedMac[20];
    unsigned int macSize = 0;
    HMAC(EVP_sha1(), macKey.data(), 32, reinterpret_cast<const unsigned char*>(signedPart.data()), signedPart.size(),
         expectedMac, &macSize);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(mac), 20), std::string(reinterpret_cast<char*>(expectedMac), 20))
        << "the HMAC";

    std::string back(static_cast<size_t>(p.size), '\0');
    std::string ivCopy = iv;
    ASSERT_EQ(table.cipher(ctx, 0, reinterpret_cast<unsigned char*>(cipherKey.data()), 32,
                           reinterpret_cast<unsigned char*>(ivCopy.data()), o, p.size,
                           reinterpret_cast<unsigned char*>(back.data())),
              SQLITE_OK);
    EXPECT_EQ(back, in) << "the page decrypted";
  }
  if (onePassEncryption()) {
    EXPECT_GE(pagesEncryptedInOnePass() - onePass, 4);
  }
  table.release(&ctx);
}

// While HMACs are remembered, a page read again gets its HMAC from memory only when the same
// bytes come back for the same page number under the same key: any other change is hashed in
// full, and so the HMAC is always that of the bytes given.
TEST(PageCipher, RememberedMacsAnswerOnlyForTheSameBytes) {
  const CipherTable& table = pageCipherTable();
  void* ctx = nullptr;
  ASSERT_EQ(table.init(&ctx), SQLITE_OK);
  std::mt19937 random(11);
  const auto bytes = [&](size_t n) { return randomText(random, n); };
  const auto hmacHere = [&](std::string& key, std::string& page, uint32_t pgno) {
    unsigned char mac[20];
    EXPECT_EQ(table.hmac(ctx, reinterpret_cast<unsigned char*>(key.data()), static_cast<int>(key.size()),
                         reinterpret_cast<unsigned char*>(page.data()), static_cast<int>(page.size()),
                         reinterpret_cast<unsigned char*>(&pgno), 4, mac),
              SQLITE_OK);
    return std::string(reinterpret_cast<char*>(mac), 20);
  };
  const auto hmacOpenSsl = [](const std::string& key, const std::string& page, uint32_t pgno) {
    const std::string signedPart = page + std::string(reinterpret_cast<const char*>(&pgno), 4);
    unsigned char mac[20];
    unsigned int size = 0;
    HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(signedPart.data()),
         signedPart.size(), mac, &size);
    return std::string(reinterpret_cast<char*>(mac), size);
  };
  std::string key = bytes(32), otherKey = bytes(32);
  std::string page = bytes(8160);
  const int64_t given = pageMacsRemembered();
  {
    const RememberedPageMacs remembering;
    EXPECT_EQ(hmacHere(key, page, 7), hmacOpenSsl(key, page, 7));  // hashed, and remembered
    EXPECT_EQ(hmacHere(key, page, 7), hmacOpenSsl(key, page, 7));
    EXPECT_EQ(pageMacsRemembered() - given, 1) << "the same bytes again: from memory";

    struct Change {
      const char* what;
      std::function<void(std::string& key, std::string& page, uint32_t& pgno)> apply;
    };
    const Change changes[] = {
        {"one bit of the page", [](std::string&, std::string& p, uint32_t&) { p[4000] ^= 1; }},
        {"one bit of the IV at its end", [](std::string&, std::string& p, uint32_t&) { p.back() ^= 0x80; }},
        {"another page number", [](std::string&, std::string&, uint32_t& n) { n = 7 + 16384; }},
        {"another key", [&](std::string& k, std::string&, uint32_t&) { k = otherKey; }},
        {"a shorter page", [](std::string&, std::string& p, uint32_t&) { p.resize(1008); }},
    };
    for (const Change& c : changes) {
      SCOPED_TRACE(c.what);
      hmacHere(key, page, 7);  // the original remembered again (a change hashed takes its slot)
      std::string k = key, p = page;
      uint32_t pgno = 7;
      c.apply(k, p, pgno);
      const int64_t before = pageMacsRemembered();
      EXPECT_EQ(hmacHere(k, p, pgno), hmacOpenSsl(k, p, pgno));
      EXPECT_EQ(pageMacsRemembered(), before) << "hashed in full";
    }
  }
  const int64_t after = pageMacsRemembered();
  EXPECT_EQ(hmacHere(key, page, 7), hmacOpenSsl(key, page, 7));
  EXPECT_EQ(pageMacsRemembered(), after) << "nothing remembered once the last user has gone";
  table.release(&ctx);
}

// The IVs of a file's pages, as written (the start of each page's reserved end).
std::set<std::string> pageIvs(const std::string& path, int pageSize) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::set<std::string> ivs;
  for (size_t at = 0; at + static_cast<size_t>(pageSize) <= bytes.size(); at += static_cast<size_t>(pageSize))
    ivs.insert(bytes.substr(at + static_cast<size_t>(pageSize) - 48, 16));
  return ivs;
}

// The owner password's key derives as the library's PBKDF2 derives it, for passwords and salts
// around the hash's block (a password longer than the block goes in as its digest; a salt with
// the block's number may span two blocks) and for the counts of rounds at either end.
TEST(PageCipher, OwnerKeysDeriveAsOpenSslDoes) {
  struct Case {
    std::string password, salt;
    int iterations;
  } cases[] = {
      {"", "Orvane data files", 2},
      {"owner-01", "Orvane data files", 64000},
      {"owner-01", "Orvane data files", 1},
      {std::string(64, 'p'), "s", 3},
      {std::string(65, 'p'), "s", 3},
      {"\xC3\x84nderung \xE2\x82\xAC", std::string(55, 's'), 1000},
      {"x", std::string(60, 's'), 7},
      {"x", std::string(130, '\0'), 5},
  };
  for (const Case& c : cases) {
    unsigned char ours[32], theirs[32];
    pbkdf2Sha256(c.password, c.salt, c.iterations, ours);
    ASSERT_EQ(PKCS5_PBKDF2_HMAC(c.password.data(), static_cast<int>(c.password.size()),
                                reinterpret_cast<const unsigned char*>(c.salt.data()), static_cast<int>(c.salt.size()),
                                c.iterations, EVP_sha256(), sizeof theirs, theirs),
              1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(ours), sizeof ours),
              std::string(reinterpret_cast<char*>(theirs), sizeof theirs))
        << c.password.size() << "-byte password, " << c.salt.size() << "-byte salt, " << c.iterations << " rounds";
  }
  // RFC 7914's test vector of PBKDF2-HMAC-SHA256 (its first 32 bytes).
  unsigned char key[32];
  pbkdf2Sha256("passwd", "salt", 1, key);
  static const unsigned char kVector[] = {0x55, 0xac, 0x04, 0x6e, 0x56, 0xe3, 0x08, 0x9f, 0xec, 0x16, 0x91,
                                          0xc2, 0x25, 0x44, 0xb6, 0x05, 0xf9, 0x41, 0x85, 0x21, 0x6d, 0xde,
                                          0x04, 0x65, 0xe6, 0x8b, 0x9d, 0x57, 0xc2, 0x0d, 0xac, 0xbc};
  EXPECT_EQ(std::memcmp(key, kVector, sizeof key), 0);
}

// A key derived ahead on its own thread, asked for at once by a file being opened (which waits
// for it or derives it first), is the owner password's key as the library's PBKDF2 gives it.
TEST(PageCipher, AnOwnerKeyDerivedAheadIsTheKeyFilesOpenWith) {
  std::string asked;
  {
    const OwnerKeyAhead ahead("owner-ahead");
    asked = rawKey("owner-ahead");
  }
  unsigned char key[32];
  ASSERT_EQ(PKCS5_PBKDF2_HMAC("owner-ahead", 11, reinterpret_cast<const unsigned char*>("Orvane data files"), 17, 64000,
                              EVP_sha256(), sizeof key, key),
            1);
  std::string want = "x'";
  for (unsigned char c : key) {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02X", c);
    want += hex;
  }
  EXPECT_EQ(asked, want + "'");
  EXPECT_EQ(rawKey("owner-ahead"), asked);
}

// Every page written gets an IV of its own, and a process forked while the parent holds IVs drawn
// ahead never writes one of those: after the fork, parent and child write the same pages in the
// same order, each into a file of its own, and the two files share no IV.
TEST(PageCipher, NoTwoPagesShareAnIvAcrossAFork) {
  SKIP_ON_ANOTHER_ENGINE();
  testing::TempDir dir;
  const std::string key = rawKey("owner-02");
  const char* fill = "CREATE TABLE t(v BLOB); INSERT INTO t VALUES (randomblob(60000));";
  {
    Db before = openHere(dir / "before.db", key, 1024);  // IVs drawn ahead before the fork
    ASSERT_EQ(sqlite3_exec(before.get(), "CREATE TABLE t(v); INSERT INTO t VALUES (1);", nullptr, nullptr, nullptr),
              SQLITE_OK);
  }
  const pid_t child = ::fork();
  if (child == 0) {
    Db c = openHere(dir / "child.db", key, 1024);
    ::_exit(sqlite3_exec(c.get(), fill, nullptr, nullptr, nullptr) == SQLITE_OK ? 0 : 1);
  }
  ASSERT_GT(child, 0);
  {
    Db db = openHere(dir / "parent.db", key, 1024);
    ASSERT_EQ(sqlite3_exec(db.get(), fill, nullptr, nullptr, nullptr), SQLITE_OK);
  }
  int status = -1;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  const std::set<std::string> mine = pageIvs(dir / "parent.db", 1024), childs = pageIvs(dir / "child.db", 1024);
  ASSERT_GT(mine.size(), 55u);  // 60,000 bytes over pages of 1 KiB, each with an IV of its own
  ASSERT_EQ(childs.size(), mine.size());
  for (const std::string& iv : childs) EXPECT_EQ(mine.count(iv), 0u) << "an IV written by both processes";
  EXPECT_EQ(mine.count(std::string(16, '\0')), 0u);
}

}  // namespace
}  // namespace ov::db::detail
