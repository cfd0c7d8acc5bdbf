// Copy, move, rename and delete with the shell's rules: several names at once, wildcards in the
// last part of a name, whole folders, the desktop's trash for an undoable delete.
//
// Names take "/" or "\" as separators (only "/" with fof::kExactNames); relative names start in
// the current folder; a name is found exactly as written, case counting. A wildcard in the last
// part of a name matches as rt::nameMatch matches names: case counts, "*.*" is every name. The
// operation stops at the first failure and returns its Windows error code (what was done before
// it stays done). Blocking: run it on a worker thread where the GUI must go on. Any thread.
#pragma once

#include <atomic>
#include <string>
#include <string_view>
#include <vector>

namespace ov::os {

enum class ShellOp { Move = 1, Copy = 2, Delete = 3, Rename = 4 };

// Flags of the operation (the shell's FOF_ values).
namespace fof {
constexpr unsigned kMultiDestFiles = 0x1;     // one target per source instead of one folder
constexpr unsigned kRenameOnCollision = 0x8;  // "Copy of NAME" instead of replacing a target
constexpr unsigned kNoConfirmation = 0x10;    // replace existing targets (there is no one to ask)
constexpr unsigned kAllowUndo = 0x40;         // a delete goes to the trash
constexpr unsigned kFilesOnly = 0x80;         // wildcards match files only, never folders
constexpr unsigned kNoConfirmMkdir = 0x200;   // make a missing target folder
constexpr unsigned kNoErrorUi = 0x400;        // (no window is ever shown here)
// Not the shell's: names are Linux paths taken as written, for names a user gave ("\" and a
// "*" in a folder are letters of a name).
constexpr unsigned kExactNames = 0x10000;
}  // namespace fof

// `to` is ignored for Delete. Copy and Move put the sources into the folder `to[0]` (made when
// missing, with kNoConfirmMkdir); a single source that is not a wildcard is copied or moved to
// the name `to[0]` unless that is an existing folder or ends with a separator. Rename takes one
// source and its new name (in the source's folder when the name has no folder part).
// Without kNoConfirmation an existing target is not replaced (kAlreadyExists); without
// kNoConfirmMkdir a missing target folder is kPathNotFound. A wildcard that matches nothing
// does nothing. Returns winerr::kSuccess or the code of the first failure. Once `stop` is set (from
// any thread) a copy or move copies no further file and fails with winerr::kCancelled; what was
// done stays done.
int shellFileOperation(ShellOp op, const std::vector<std::string>& from, const std::vector<std::string>& to,
                       unsigned flags, const std::atomic<bool>* stop = nullptr);

// The names of a list that separates them by ";" or "|" (a blank after a separator is dropped,
// each name is clipped). A name holding ";" or "|" itself is given in double quotes
// ("a;b.txt"|c.txt names two files); the quotes are not part of the name. The whole text is one
// name when a file or folder of that name exists (looked up as `flags` say: kExactNames),
// quotes, separators and all.
std::vector<std::string> splitNameList(std::string_view list, unsigned flags = 0);

// The names of `from` that match no file or folder as shellFileOperation looks them up: a name
// that does not exist, a wildcard that matches nothing (with kFilesOnly in `flags`, no file).
std::vector<std::string> namesMatchingNothing(const std::vector<std::string>& from, unsigned flags);

}  // namespace ov::os
