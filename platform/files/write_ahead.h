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

// Inside a LOGOUT, once writeAheadUntil() has nothing left: the page cache sized again as by
// keepChangesCached(), and the file's records after the row id `from` read into it until `until`
// (a batch at least), in row id order; `from` moves on to the last one read, `left` tells whether
// records remain. The cache held to a few pages while the change was written has lost the pages
// it had read: read again now, they are there for whatever reads the file after the COMMIT (a
// list sorting the whole file) instead of coming from the disk one by one. The record buffer and
// the file's sequence are left alone. Outside a LOGOUT, the reading alone.
rt::Err readIntoCacheUntil(File& file, int64_t& from, std::chrono::steady_clock::time_point until, bool& left);

}  // namespace ov::db
