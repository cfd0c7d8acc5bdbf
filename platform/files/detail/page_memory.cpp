#include "platform/files/detail/page_memory.h"

#include <sqlcipher/sqlite3.h>

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

namespace ov::db::detail {
namespace {

constexpr size_t kBlock = 128 << 10;
constexpr size_t kSmallest = 2 << 10, kLargest = 32 << 10, kStep = 256;
constexpr int kClasses = static_cast<int>((kLargest - kSmallest) / kStep) + 1;
// Address space only: a block's pages are the system's until a piece of it is written. Beyond
// it (several files each with a cache of a gigabyte) the pieces come from the heap.
constexpr size_t kRegion = size_t(4) << 30;
constexpr int32_t kNone = -1;
// Blocks whose pieces are all free kept in hand before they go back to the system: a cache
// that gives back and takes again a few lines does not fault their pages in anew each time.
// Beyond these they go back on a thread beside the one that freed them: a cache of hundreds of
// megabytes given back at the end of a pass is thousands of blocks, each a call to the system.
constexpr int kKeptFree = 8;

struct Block {
  uint64_t used;     // a bit per piece
  uint64_t trimmed;  // free pieces whose pages were given back since they were last used
  int32_t next;      // the next block of the same list (of a class with free pieces, or free)
  int32_t prev;
  uint16_t klass;    // the class + 1; 0 for a free block
  uint16_t count;    // pieces in use
};

char* g_base = nullptr;
Block* g_blocks = nullptr;
std::mutex g_mutex;
int32_t g_taken = 0;  // blocks handed out of the region at least once
int32_t g_partial[kClasses];
int32_t g_free = kNone;  // free blocks whose pages may still be resident
int g_freeCount = 0;
bool g_releasing = false;  // a thread gives free blocks back
int32_t g_released = kNone;  // free blocks given back to the system
int32_t g_warmed = kNone;  // free blocks touched ahead (pageMemoryWarm), not counted as kept free
std::atomic<int64_t> g_inUse{0};
std::atomic<int64_t> g_blocksHeld{0};
size_t g_pageSize = 4096;

int classOf(size_t n) { return static_cast<int>((std::max(n, kSmallest) - kSmallest + kStep - 1) / kStep); }
size_t sizeOf(int klass) { return kSmallest + size_t(klass) * kStep; }
int piecesOf(int klass) { return static_cast<int>(std::min<size_t>(64, kBlock / sizeOf(klass))); }
uint64_t allPieces(int klass) { int n = piecesOf(klass); return n == 64 ? ~uint64_t(0) : (uint64_t(1) << n) - 1; }

bool inRegion(const void* p) {
  auto* c = static_cast<const char*>(p);
  return g_base && c >= g_base && c < g_base + kRegion;
}

void unlink(int32_t& head, int32_t b) {
  Block& k = g_blocks[b];
  if (k.prev != kNone) g_blocks[k.prev].next = k.next; else head = k.next;
  if (k.next != kNone) g_blocks[k.next].prev = k.prev;
  k.next = k.prev = kNone;
}

void push(int32_t& head, int32_t b) {
  Block& k = g_blocks[b];
  k.prev = kNone;
  k.next = head;
  if (head != kNone) g_blocks[head].prev = b;
  head = b;
}

void release(char* from, char* to) {
  auto page = static_cast<uintptr_t>(g_pageSize);
  auto start = (reinterpret_cast<uintptr_t>(from) + page - 1) & ~(page - 1);
  auto end = reinterpret_cast<uintptr_t>(to) & ~(page - 1);
  if (end > start) (void)::madvise(reinterpret_cast<void*>(start), end - start, MADV_DONTNEED);
}

// A block for `klass`, its pieces all free; kNone when the region is used up. Under g_mutex.
int32_t newBlock(int klass) {
  int32_t b = kNone;
  if (g_free != kNone) {
    b = g_free;
    unlink(g_free, b);
    --g_freeCount;
  } else if (g_warmed != kNone) {
    b = g_warmed;
    unlink(g_warmed, b);
  } else if (g_released != kNone) {
    b = g_released;
    unlink(g_released, b);
  } else if (size_t(g_taken) < kRegion / kBlock) {
    b = g_taken++;
  } else {
    return kNone;
  }
  g_blocks[b] = Block{0, 0, kNone, kNone, static_cast<uint16_t>(klass + 1), 0};
  push(g_partial[klass], b);
  g_blocksHeld.fetch_add(1, std::memory_order_relaxed);
  return b;
}

void* take(size_t n) {
  const int klass = classOf(n);
  std::lock_guard lock(g_mutex);
  int32_t b = g_partial[klass];
  if (b == kNone && (b = newBlock(klass)) == kNone) return nullptr;
  Block& k = g_blocks[b];
  const int piece = __builtin_ctzll(~k.used);
  k.used |= uint64_t(1) << piece;
  k.trimmed &= ~(uint64_t(1) << piece);
  if (++k.count == piecesOf(klass)) unlink(g_partial[klass], b);
  g_inUse.fetch_add(static_cast<int64_t>(sizeOf(klass)), std::memory_order_relaxed);
  return g_base + size_t(b) * kBlock + size_t(piece) * sizeOf(klass);
}

// Free blocks handed back to the system, outside the lock, until `keep` are left.
void releaseFreeBlocks(int keep) {
  for (;;) {
    int32_t b;
    {
      std::lock_guard lock(g_mutex);
      if (g_freeCount <= keep) return;
      b = g_free;  // in no list meanwhile: nobody takes it
      unlink(g_free, b);
      --g_freeCount;
    }
    char* start = g_base + size_t(b) * kBlock;
    release(start, start + kBlock);
    std::lock_guard lock(g_mutex);
    push(g_released, b);
  }
}

void releaseBeside() {
  try {
    std::thread([] {
      releaseFreeBlocks(kKeptFree);
      std::lock_guard lock(g_mutex);
      g_releasing = false;
    }).detach();
  } catch (const std::system_error&) {
    std::lock_guard lock(g_mutex);
    g_releasing = false;  // the next block freed tries again
  }
}

void give(void* p) {
  const size_t offset = static_cast<size_t>(static_cast<char*>(p) - g_base);
  const auto b = static_cast<int32_t>(offset / kBlock);
  std::unique_lock lock(g_mutex);
  Block& k = g_blocks[b];
  const int klass = k.klass - 1;
  const int piece = static_cast<int>(offset % kBlock / sizeOf(klass));
  if (k.count == piecesOf(klass)) push(g_partial[klass], b);
  k.used &= ~(uint64_t(1) << piece);
  --k.count;
  g_inUse.fetch_sub(static_cast<int64_t>(sizeOf(klass)), std::memory_order_relaxed);
  if (k.count != 0) return;
  unlink(g_partial[klass], b);
  k.klass = 0;
  g_blocksHeld.fetch_sub(1, std::memory_order_relaxed);
  push(g_free, b);
  if (++g_freeCount <= kKeptFree || g_releasing) return;
  g_releasing = true;
  lock.unlock();
  releaseBeside();
}

// Without the lock: a block's class stays as it is while a piece of it is handed out.
size_t sizeOfPiece(void* p) {
  const size_t offset = static_cast<size_t>(static_cast<char*>(p) - g_base);
  return sizeOf(g_blocks[offset / kBlock].klass - 1);
}

bool fits(int n) { return n >= static_cast<int>(kSmallest) && n <= static_cast<int>(kLargest); }

void* memMalloc(int n) {
  if (fits(n)) {
    if (void* p = take(size_t(n))) return p;
  }
  return std::malloc(size_t(std::max(n, 1)));
}

void memFree(void* p) {
  if (!p) return;
  if (inRegion(p)) give(p); else std::free(p);
}

int memSize(void* p) {
  if (!p) return 0;
  return static_cast<int>(inRegion(p) ? sizeOfPiece(p) : ::malloc_usable_size(p));
}

void* memRealloc(void* p, int n) {
  if (!p) return memMalloc(n);
  if (!inRegion(p) && !fits(n)) return std::realloc(p, size_t(std::max(n, 1)));
  const int had = memSize(p);
  if (inRegion(p) && fits(n) && classOf(size_t(n)) == classOf(size_t(had))) return p;
  void* q = memMalloc(n);
  if (!q) return nullptr;
  std::memcpy(q, p, size_t(std::min(had, n)));
  memFree(p);
  return q;
}

int memRoundup(int n) { return fits(n) ? static_cast<int>(sizeOf(classOf(size_t(n)))) : (n + 7) & ~7; }
int memInit(void*) { return SQLITE_OK; }
void memShutdown(void*) {}

}  // namespace

void usePageMemory() {
  static std::once_flag once;
  std::call_once(once, [] {
    void* region = ::mmap(nullptr, kRegion, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (region == MAP_FAILED) return;
    const size_t infoBytes = kRegion / kBlock * sizeof(Block);
    void* info = ::mmap(nullptr, infoBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (info == MAP_FAILED) {
      ::munmap(region, kRegion);
      return;
    }
    if (long page = ::sysconf(_SC_PAGESIZE); page > 0) g_pageSize = size_t(page);
    std::fill(std::begin(g_partial), std::end(g_partial), kNone);
    g_base = static_cast<char*>(region);
    g_blocks = static_cast<Block*>(info);
    static const sqlite3_mem_methods methods{memMalloc, memFree, memRealloc, memSize, memRoundup,
                                             memInit,   memShutdown, nullptr};
    if (sqlite3_config(SQLITE_CONFIG_MALLOC, &methods) != SQLITE_OK) {
      // The engine had started already: it keeps the heap.
      g_base = nullptr;
      g_blocks = nullptr;
      ::munmap(region, kRegion);
      ::munmap(info, infoBytes);
    }
  });
}

void pageMemoryWarm(size_t bytes) {
  if (!g_base) return;
  int32_t first = 0, count = 0;
  {
    std::lock_guard lock(g_mutex);
    const size_t room = kRegion / kBlock - size_t(g_taken);
    count = static_cast<int32_t>(std::min(bytes / kBlock, room));
    first = g_taken;
    g_taken += count;  // in no list until touched: nobody takes them meanwhile
  }
  for (int32_t b = first; b < first + count; ++b) {
    volatile char* start = g_base + size_t(b) * kBlock;
    for (size_t at = 0; at < kBlock; at += g_pageSize) start[at] = 0;
    std::lock_guard lock(g_mutex);
    g_blocks[b] = Block{0, 0, kNone, kNone, 0, 0};
    push(g_warmed, b);
  }
}

void pageMemoryTrim() {
  if (!g_base) return;
  releaseFreeBlocks(0);
  // Blocks warmed ahead and never taken go back too.
  for (;;) {
    int32_t b;
    {
      std::lock_guard lock(g_mutex);
      if ((b = g_warmed) == kNone) break;
      unlink(g_warmed, b);  // in no list meanwhile: nobody takes it
    }
    char* start = g_base + size_t(b) * kBlock;
    release(start, start + kBlock);
    std::lock_guard lock(g_mutex);
    push(g_released, b);
  }
  // The runs of free pieces of blocks in use are given back under the lock: a piece taken
  // meanwhile would lose what was written to it. A few hundred blocks at most hold the lines a
  // quiet cache keeps.
  std::lock_guard lock(g_mutex);
  for (int klass = 0; klass < kClasses; ++klass) {
    const size_t size = sizeOf(klass);
    const uint64_t all = allPieces(klass);
    for (int32_t b = g_partial[klass]; b != kNone; b = g_blocks[b].next) {
      Block& k = g_blocks[b];
      const uint64_t free = ~k.used & all;
      if ((free & ~k.trimmed) == 0) continue;  // nothing freed since the last trim
      char* start = g_base + size_t(b) * kBlock;
      // Each run of free pieces: the pages wholly inside it.
      for (int piece = 0; piece < piecesOf(klass);) {
        if (!(free >> piece & 1)) {
          ++piece;
          continue;
        }
        int end = piece;
        while (end < piecesOf(klass) && (free >> end & 1)) ++end;
        release(start + size_t(piece) * size, start + size_t(end) * size);
        piece = end;
      }
      k.trimmed = free;
    }
  }
}

int64_t pageMemoryInUse() { return g_inUse.load(std::memory_order_relaxed); }
int64_t pageMemoryBlocks() { return g_blocksHeld.load(std::memory_order_relaxed); }

}  // namespace ov::db::detail
