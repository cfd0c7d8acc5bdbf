// The engine's memory, with its page-sized pieces kept apart from the rest of the heap.
//
// A pass over a large file fills the page cache with hundreds of megabytes of lines of a few
// kilobytes each, and gives them back once the pass is over. Taken from the program's heap, the
// lines lay between whatever the window allocated meanwhile; what the window kept afterwards (a
// row of a list, a reminder's text) then held a page of each freed stretch around it, and the
// program stayed megabytes over its start. Here the engine's pieces of 2 to 32 KiB come from a
// region of their own instead, in blocks of one size each; a block whose pieces are all free
// goes back to the system, and pageMemoryTrim() gives back the pages that lie wholly in free
// pieces of the blocks still in use. Everything else the engine allocates comes from the heap.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ov::db::detail {

// Before the engine starts (sqlite3_initialize): its memory is taken as above from then on.
// Without the address space for the region (a process limit), the engine keeps the heap.
void usePageMemory();

// The pages of free pieces handed back to the system; thread-safe.
void pageMemoryTrim();

// About `bytes` of the region not yet used, touched now on the calling thread (a fault into the
// system for each page) and kept as free blocks, which the engine's next blocks are taken from
// before untouched ones: for memory about to be filled (a cache that will fill up), touched while
// nothing waits for it. They stay until taken or until pageMemoryTrim() gives them back; not
// counted among the free blocks kept in hand. Thread-safe.
void pageMemoryWarm(size_t bytes);

// For tests and the benchmark: bytes of the region in pieces handed out now, and the blocks
// taken from the region and not given back.
int64_t pageMemoryInUse();
int64_t pageMemoryBlocks();

}  // namespace ov::db::detail
