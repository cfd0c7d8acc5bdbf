// File and folder names as the programs write them, mapped onto Linux.
//
// Names arrive with "\" or "/" between folders; both are accepted and "/" is what comes back.
// ".\X" names X in the current folder. A name is found as Linux finds it: exactly, case counting
// ("report.txt" is never "Report.txt"). Only the program's own fixed names (its data files, the
// INI files it writes itself, its help files, its companions) may fall back to an entry whose name
// differs only in case (resolveOwnPath), since they were spelt in capitals on a file system that
// ignored case and an older data folder may hold them in another case.
//
// The program's own folder is programFolder() of process.h. The program files folder is
// $XDG_DATA_HOME/orvane (default ~/.local/share/orvane); INI files named without a folder live in
// $XDG_CONFIG_HOME/orvane (default ~/.config/orvane). Tests point XDG_* at temporary folders.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "err.h"

namespace ov::rt {

// Who chose a name: the program itself (one of its fixed names, "OV98.INI", "OVFTP", found as
// resolveOwnPath finds them) or the user (found exactly as written).
enum class NameOrigin { Own, Given };

// "\" becomes "/", a leading ".\" or "./" goes (the name is then relative to the current folder).
std::string normalizePath(std::string_view name);

// A path a user gave on a companion program's command line, as the program reads it: one holding
// "/" is a Linux path, taken as written ("\" and ":" are letters of its names); one without any
// "/" but with "\" is the Windows-style path of a step stored so ("C:\In\a.txt"), its "\" read
// as "/". Not clipped.
std::string givenPath(std::string_view name);

// The name as Linux looks it up: clipped and normalised, case kept. A name the user gave (typed,
// stored in a task or step, on a command line, read from a file) is looked up only so.
std::string resolvePath(std::string_view name);

// The name under which one of the program's own fixed names ("RO97.ZEZ", "OVFTP.INI") exists:
// the normalised name when it exists as it stands, else the first entry (in name order) that
// matches each missing folder or file ignoring case. When a part matches nothing, the rest stays
// as given, so a new file lands in the existing folder. Never for a name the user gave.
std::string resolveOwnPath(std::string_view name);

// True when a file or folder of exactly that name exists (looked up as resolvePath does).
bool EXISTS(std::string_view name);

// True when one of the program's own fixed names exists, looked up as resolveOwnPath does.
bool ownFileExists(std::string_view name);

// Parts of a name: the folder with its closing "/" (empty when none), the name without its
// extension, the extension with its dot ("" when none). "C:\a\b.txt" gives "C:/a/", "b", ".txt".
struct PathParts {
  std::string folder;
  std::string name;
  std::string extension;
};
PathParts splitPath(std::string_view name);

// The current folder (absolute), and changing it; SETPATH gives Err::NoPath for a missing folder
// (names are looked up exactly, as resolvePath does, here and below).
std::string PATH();
[[nodiscard]] Err SETPATH(std::string_view folder);

// The canonical absolute path of an existing file or folder (Windows' short and long forms both
// map to it); "" when it does not exist.
std::string SHORTPATH(std::string_view name);
std::string LONGPATH(std::string_view name);

// $XDG_CONFIG_HOME/orvane and $XDG_DATA_HOME/orvane (the program files folder), without a
// closing "/". They are not created here.
std::string configFolder();
std::string dataFolder();

// Creates a folder and the folders above it; existing ones are fine.
[[nodiscard]] Err makeFolders(std::string_view folder);

// The path of an INI file: a name without a folder lives in configFolder(); "" is the runtime's
// default INI file "WIN.INI" there. The INI files the program names are its own.
std::string iniFilePath(std::string_view fileName, NameOrigin origin = NameOrigin::Own);

// Attribute bits of directory entries, with the runtime's values.
enum FileAttribute : uint8_t {
  ffNormal = 0x00,
  ffReadOnly = 0x01,    // the owner may not write it
  ffHidden = 0x02,      // its name starts with "."
  ffSystem = 0x04,      // not a file or folder (device, socket, pipe)
  ffDirectory = 0x10,
  ffArchive = 0x20,     // every regular file
};

struct DirEntry {
  std::string name;  // the long name, without the folder
  int32_t date = 0;  // modification date and time, local, runtime units
  int32_t time = 0;
  int64_t size = 0;  // bytes; 0 for folders
  uint8_t attrib = 0;
};

// The runtime's DIRECTORY: the entries of the folder of `spec` whose names match its last part
// ("*" and "?", ignoring case; "*.*" is every name; the folder is found as resolveOwnPath finds
// it: the program lists its own folders so), sorted by name ignoring case. Plain files
// always come; folders, hidden and system entries only when `attributes` asks for them. "." and
// ".." are never listed. A spec without wildcards names one entry. A missing folder gives
// Err::NoPath; no match is no error. With `exactNames` (names a user gave) the name asked for is a Linux
// path taken as written ("\", ":" and blanks at its end are letters of a name, only "/" separates
// folders) and the last part is matched as Linux matches names (nameMatch: exact, or a pattern
// where the user typed "*" or "?", case counting).
[[nodiscard]] Err DIRECTORY(std::vector<DirEntry>& out, std::string_view spec, uint8_t attributes = ffNormal,
                            bool exactNames = false);

}  // namespace ov::rt
