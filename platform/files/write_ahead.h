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

}  // namespace ov::db
