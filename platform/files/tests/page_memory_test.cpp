// The engine's page-sized memory kept apart from the heap (page_memory.cpp).
#include "platform/files/detail/page_memory.h"

#include <gtest/gtest.h>
#include <malloc.h>
#include <sqlcipher/sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/files/tests/fixture.h"
#include "platform/files/write_ahead.h"

namespace ov::db {
namespace {

using rt::Err;
using testing::Person;
using testing::TempDir;

// Before anything in this process starts the engine.
const bool g_used = (detail::usePageMemory(), true);

int64_t residentBytes() {
  long size = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &size, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return int64_t(resident) * ::sysconf(_SC_PAGESIZE);
}

void fill(void* p, int n, unsigned char seed) {
  auto* c = static_cast<unsigned char*>(p);
  for (int i = 0; i < n; ++i) c[i] = static_cast<unsigned char>(seed + i * 7);
}

bool holds(const void* p, int n, unsigned char seed) {
  auto* c = static_cast<const unsigned char*>(p);
  for (int i = 0; i < n; ++i)
    if (c[i] != static_cast<unsigned char>(seed + i * 7)) return false;
  return true;
}

// A piece keeps its bytes and reports a size at least asked through every change of size: within
// the region's sizes, out of them, across their edges, growing and shrinking.
TEST(PageMemory, APieceKeepsItsBytesThroughEveryChangeOfSize) {
  ASSERT_TRUE(g_used);
  ASSERT_EQ(sqlite3_initialize(), SQLITE_OK);
  const int64_t inUse = detail::pageMemoryInUse();
  const int sizes[] = {1, 100, 2047, 2048, 2049, 4096, 8400, 8448, 32767, 32768, 32769, 100000};
  for (int from : sizes) {
    for (int to : sizes) {
      SCOPED_TRACE(::testing::Message() << from << " -> " << to);
      void* p = sqlite3_malloc(from);
      ASSERT_NE(p, nullptr);
      ASSERT_GE(sqlite3_msize(p), sqlite3_uint64(from));
      fill(p, from, static_cast<unsigned char>(from));
      void* q = sqlite3_realloc(p, to);
      ASSERT_NE(q, nullptr);
      EXPECT_GE(sqlite3_msize(q), sqlite3_uint64(to));
      EXPECT_TRUE(holds(q, std::min(from, to), static_cast<unsigned char>(from)));
      fill(q, to, 3);  // the whole of the new size is the caller's
      sqlite3_free(q);
    }
  }
  EXPECT_EQ(detail::pageMemoryInUse(), inUse);
}

// What the engine held in page-sized pieces goes back whole once freed, however the heap was
// used between them: small allocations kept from between the pieces hold none of their pages.
TEST(PageMemory, PiecesFreedGoBackWhateverTheHeapKeptBetweenThem) {
  ASSERT_TRUE(g_used);
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizer's shadow of the pieces (an eighth of them) stays resident after they go back.
  GTEST_SKIP() << "resident memory is the sanitizer's to keep under AddressSanitizer";
#endif
  constexpr int kPieces = 20000;  // 8 KiB lines: 170 MB
  ASSERT_EQ(sqlite3_initialize(), SQLITE_OK);
  const int64_t inUse = detail::pageMemoryInUse(), blocks = detail::pageMemoryBlocks();
  std::vector<void*> pieces, kept;
  pieces.reserve(kPieces);
  kept.reserve(kPieces);
  (void)::malloc_trim(0);
  const int64_t before = residentBytes();
  for (int i = 0; i < kPieces; ++i) {
    pieces.push_back(sqlite3_malloc(8400));
    ASSERT_NE(pieces.back(), nullptr);
    std::memset(pieces.back(), 1, 8400);
    kept.push_back(std::malloc(16));  // a list's row, a window's text: kept on
  }
  EXPECT_GE(detail::pageMemoryInUse() - inUse, int64_t(kPieces) * 8400);
  for (void* p : pieces) sqlite3_free(p);
  EXPECT_EQ(detail::pageMemoryInUse(), inUse);
  (void)::malloc_trim(0);
  detail::pageMemoryTrim();
  const int64_t grown = residentBytes() - before;
  // The small allocations themselves (some 640 KB); a heap page held by each of them would be
  // 80 MB.
  EXPECT_LT(grown, int64_t(4) << 20) << "resident before " << before;
  EXPECT_EQ(detail::pageMemoryBlocks(), blocks);
  for (void* p : kept) std::free(p);
}

// Lines dropped and taken again while the caches are busy (tasks falling due each second) leave
// free pieces between those in use: their pages go back at the next look at the caches, not a
// minute later.
TEST(PageMemory, PiecesFreedBetweenOthersGoBackAtTheNextLook) {
  ASSERT_TRUE(g_used);
  constexpr int kPieces = 3000;  // 8 KiB lines, fifteen a block: 25 MB
  ASSERT_EQ(sqlite3_initialize(), SQLITE_OK);
  std::vector<void*> pieces, kept;
  const int64_t before = residentBytes();
  for (int i = 0; i < kPieces; ++i) {
    pieces.push_back(sqlite3_malloc(8400));
    ASSERT_NE(pieces.back(), nullptr);
    std::memset(pieces.back(), 1, 8400);
  }
  for (int i = 0; i < kPieces; ++i) {
    if (i % 15 == 0) kept.push_back(pieces[i]); else sqlite3_free(pieces[i]);  // one a block kept
  }
  ASSERT_GT(residentBytes() - before, int64_t(16) << 20) << "freed pieces stay until trimmed";
  (void)releaseQuietCaches();
  // The trim runs beside the caller.
  int64_t grown = 0;
  for (int i = 0; i < 100; ++i) {
    grown = residentBytes() - before;
    if (grown < (int64_t(6) << 20)) break;
    ::usleep(100000);
  }
  EXPECT_LT(grown, int64_t(6) << 20) << "the pieces kept are " << kept.size() * 8448 / 1024 << " KB";
  for (void* p : kept) sqlite3_free(p);
}

// The page cache of a data file takes its lines from the region, and gives them back with the
// cache.
TEST(PageMemory, TheCacheOfADataFileLivesThereAndGoesBackWithIt) {
  ASSERT_TRUE(g_used);
  TempDir dir;
  Person p;
  File f(testing::personDecl(p, dir / "PEOPLE.TPS\\!People"));
  ASSERT_EQ(f.create(), Err::None);
  ASSERT_EQ(f.open(), Err::None);
  ASSERT_EQ(LOGOUT(5, {&f}), Err::None);
  for (int i = 1; i <= 100000; ++i) {
    testing::setPerson(p, i, "Person", "Oslo");
    ASSERT_EQ(f.add(), Err::None);
  }
  ASSERT_EQ(COMMIT(), Err::None);
  ASSERT_EQ(f.set(f.key("PER:KeyName")), Err::None);
  int read = 0;
  while (f.next() == Err::None) ++read;
  ASSERT_EQ(read, 100000);
  const int64_t cached = detail::pageMemoryInUse();
  EXPECT_GT(cached, int64_t(4) << 20) << "the file's pages are in the region";
  releaseCache(f);
  EXPECT_LT(detail::pageMemoryInUse(), cached / 2);
}

// Memory warmed ahead is resident at once, is what the next pieces are taken from (they fault no
// new pages in, and keep their bytes), and goes back at the next trim when nothing took it.
TEST(PageMemory, WarmedBlocksAreTakenFirstAndGoBackAtATrim) {
  ASSERT_TRUE(g_used);
  ASSERT_EQ(sqlite3_initialize(), SQLITE_OK);
  detail::pageMemoryTrim();  // no free block left in hand: the pieces below come from warmed ones or fresh ones
  constexpr int64_t kWarm = 4 << 20;
  const int64_t before = residentBytes();
  detail::pageMemoryWarm(kWarm);
  const int64_t warmed = residentBytes();
  EXPECT_GE(warmed - before, kWarm - (256 << 10));
  std::vector<void*> pieces;  // about 1.7 MiB of cache lines
  for (int i = 0; i < 200; ++i) {
    void* p = sqlite3_malloc(8448);
    ASSERT_NE(p, nullptr);
    fill(p, 8448, static_cast<unsigned char>(i));
    pieces.push_back(p);
  }
  EXPECT_LT(residentBytes() - warmed, 512 << 10) << "the pieces faulted pages of their own in";
  for (size_t i = 0; i < pieces.size(); ++i) EXPECT_TRUE(holds(pieces[i], 8448, static_cast<unsigned char>(i)));
  for (void* p : pieces) sqlite3_free(p);
  detail::pageMemoryTrim();
  EXPECT_LT(residentBytes() - before, 512 << 10) << "warmed blocks stayed after the trim";
}

}  // namespace
}  // namespace ov::db
