// Temporary files of the engine that never hold data in the clear.
//
// The encrypted data files are encrypted page by page by the engine, but its temporary files (the
// runs of a sort that does not fit in the cache, transient indexes, statement journals, temporary
// tables) are written as they are. A connection opened through sealedTempVfs() writes those
// through AES-256 in counter mode instead: a key drawn at random once per process and never
// stored, a nonce drawn at random for each file, the counter taken from the byte offset, so any
// offset and length reads back. Such files are created unnamed (removed from their folder as they
// are opened, mode 0600) and never mapped into memory. Their writes that follow one another go out
// gathered, up to 127 KiB at a time, and reads that continue an earlier one read ahead (a sort
// writes and reads its runs a page at a time). The data file and its journal go to the
// underlying VFS untouched; the WAL's writes that follow one another are gathered into runs of up
// to 127 KiB, written before any lock of the file moves and a commit's frames before the commit can
// be seen (sealed_temp.cpp).
#pragma once

#include <cstdint>

namespace ov::db::detail {

// The name of the VFS that seals the temporary files of a connection opened through it and hands
// everything else to the VFS named `base` (nullptr: the default one). Registered on first use.
const char* sealedTempVfs(const char* base = nullptr);

// For tests: the temporary files opened through a sealing VFS and the bytes written to them so far
// by this process.
int64_t sealedTempFilesOpened();
int64_t sealedTempBytesWritten();
// For tests: the reads of sealed temporary files made ahead of the engine's.
int64_t sealedTempReadsAhead();
// For tests: the gathered runs of WAL writes this process has written.
int64_t walRunsWritten();
// For tests: the reads of the WAL made ahead of the engine's.
int64_t walReadsAhead();

}  // namespace ov::db::detail
