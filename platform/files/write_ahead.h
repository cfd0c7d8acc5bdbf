// A change of every record of a large file, written to the journal a slice at a time.
#pragma once

#include <chrono>

#include "platform/files/file.h"
#include "platform/rt/err.h"

namespace ov::db {

// Inside a LOGOUT: the page cache sized until the transaction ends to keep every page of the
// file changed (within the memory the cache may take), so that a change of every record writes
// none of its pages before writeAheadUntil() or the COMMIT. Otherwise nothing.
rt::Err keepChangesCached(File& file);

// Inside a LOGOUT: as File::writeAhead(), for a change whose pages are many: the pages changed
// longest ago first, only until `until` (a page at least), each page once however many calls it
// takes; `left` tells whether changed pages remain. The page cache stays held to a few pages
// until the change ends, so call it once the change has written its records. Outside a LOGOUT,
// or for a file without one, nothing.
rt::Err writeAheadUntil(File& file, std::chrono::steady_clock::time_point until, bool& left);

// Inside a LOGOUT, once writeAheadUntil() has nothing left: the journal the pages went to is
// synced beside the program, waited for only until `until`; `left` tells whether the sync still
// runs. The COMMIT's own sync then has a few pages to wait for instead of the whole change.
// Outside a LOGOUT, or where the sync cannot run beside the program, nothing.
rt::Err syncWrittenAheadUntil(File& file, std::chrono::steady_clock::time_point until, bool& left);

// COMMIT, for a thread beside the window's: the window's switches between logical threads go on
// while it runs, as while keys are built (it touches no record buffer, sequence or hold). The
// window's thread itself must not read or write a file until it has ended.
rt::Err commitBeside();

// Outside a LOGOUT: the file's page cache gives back every page it holds unused (they are read
// from the disk again as they are needed) and the memory the process has freed goes back to the
// system. For after a change or a read of the whole of a large file, whose pages the cache (sized
// to the file) would otherwise keep while the program runs. Inside a LOGOUT, nothing.
void releaseCache(File& file);

// For a program about to add many records in one LOGOUT (a bulk import, whose page cache is held
// to a bound while its keys wait): the engine's memory that cache will fill, up to `bytes` and
// that bound, touched now on the calling thread, beside a window that waits for the user. Each
// first touch of a page is a fault into the system (10-15 us each on a virtual machine); done
// here, the storing that follows finds the pages ready. Memory not taken goes back at the next
// releaseCache(). Thread-safe; touches no file.
void warmBulkCache(int64_t bytes);

// Outside a LOGOUT, for a program that ends once the user has read what it says next: the WAL
// of its last large commit, which is being copied into the file beside the program, is emptied
// there as soon as the copy is done, rather than by the file's last close (cutting a WAL of tens
// of megabytes takes that close a noticeable moment). A program that goes on writing keeps its
// WAL's length (see the storage's open) and does not call this. Otherwise nothing.
void emptyJournalOnceCopied(File& file);

// Called each second: the page cache of every data file that read little since the last call (an
// eighth of what its cache holds, at least four megabytes) gives back its unused pages once it
// holds more than a megabyte; one reading more keeps them, as does one inside a LOGOUT. A list
// sorted anew or a pass over a large file leaves its pages in the cache, which would otherwise
// hold them while the program sits idle. The engine's free pages go back to the system at each
// call; statements left unused for sixty calls are let go, and once in sixty calls the memory the
// rest of the process freed meanwhile goes back to the system (beside the caller, which waits for
// the heap while that runs). The number of files released is the answer.
int releaseQuietCaches();

}  // namespace ov::db
