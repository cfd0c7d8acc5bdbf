/*
 * Maps names written with either slash onto Linux paths, and tests, creates and lists files and
 * folders through them. Two lookups begin alike, by clipping and normalising: resolvePath stops
 * there, while resolveOwnPath goes on to walk the path part by part and accepts an entry that
 * differs in case. iniFilePath chooses between them by the name's origin; DIRECTORY uses the
 * second for its folder, or takes the spec untouched when exactNames is set. No result is kept
 * between calls, so each one asks the file system anew.
 */
#include "paths.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "date_time.h"
#include "fixed_string.h"
#include "text.h"

namespace ov::rt {
namespace {

// stat follows links, so a link whose target is gone counts as missing.
bool exists(const std::string& p) {
  struct stat st;
  return !p.empty() && ::stat(p.c_str(), &st) == 0;
}

// Names in a folder, sorted ignoring case (ties by exact name), without "." and "..".
std::vector<std::string> folderNames(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  // A folder that cannot be opened looks the same to the caller as an empty one.
  if (!dir) return names;
  while (struct dirent* e = ::readdir(dir)) {
    std::string_view n = e->d_name;
    if (n == "." || n == "..") continue;
    names.emplace_back(n);
  }
  ::closedir(dir);
  // The tie on the exact name fixes the order of names that differ only in case, so resolveOwnPath
  // picks the same one whatever order readdir gives: "A.TXT" comes before "a.txt".
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    int c = compareText(a, b, true);
    return c != 0 ? c < 0 : a < b;
  });
  return names;
}

std::string join(const std::string& folder, std::string_view name) {
  if (folder.empty()) return std::string(name);
  if (folder.back() == '/') return folder + std::string(name);
  return folder + "/" + std::string(name);
}

std::string envFolder(const char* var, const char* fallbackUnderHome) {
  const char* v = std::getenv(var);
  // Only an absolute value counts; a relative or empty one falls back to the folder under HOME, or
  // under /tmp when HOME is unset or empty.
  if (v && v[0] == '/') return std::string(v) + "/orvane";
  const char* home = std::getenv("HOME");
  return std::string(home && *home ? home : "/tmp") + fallbackUnderHome + "/orvane";
}

}  // namespace

std::string normalizePath(std::string_view name) {
  std::string p(name);
  std::replace(p.begin(), p.end(), '\\', '/');
  // Repeated leads go too, and so do extra slashes after the dot: ".//a" must become "a", since
  // "/a" would name an entry of the root folder.
  while (p.size() >= 2 && p[0] == '.' && p[1] == '/') {
    size_t n = 2;
    while (n < p.size() && p[n] == '/') ++n;
    p.erase(0, n);
  }
  return p;
}

std::string givenPath(std::string_view name) {
  std::string p(name);
  if (p.find('/') == std::string::npos) std::replace(p.begin(), p.end(), '\\', '/');
  return p;
}

std::string resolvePath(std::string_view name) { return normalizePath(clipView(name)); }

std::string resolveOwnPath(std::string_view name) {
  std::string p = normalizePath(clipView(name));
  // A name that exists as it stands wins before any folder is read, even if another entry differs
  // from it only in case.
  if (p.empty() || exists(p)) return p;
  std::string cur = p.front() == '/' ? "/" : "";
  size_t i = p.front() == '/' ? 1 : 0;
  // cur holds the part of the path already settled, in the case found on disk. For
  // "/data/IN/x.txt" with only "/data/in" present, "data" is kept, "IN" becomes "in", and when
  // nothing matches "x.txt" the result is "/data/in/x.txt".
  while (i <= p.size()) {
    size_t slash = p.find('/', i);
    size_t end = slash == std::string::npos ? p.size() : slash;
    std::string_view part = std::string_view(p).substr(i, end - i);
    std::string next = join(cur, part);
    // Empty parts (from a doubled slash), "." and ".." are steps rather than names, so they are
    // joined on without a search.
    if (!part.empty() && part != "." && part != ".." && !exists(next)) {
      std::string found;
      for (const std::string& n : folderNames(cur))
        if (UPPER(n) == UPPER(part)) {
          found = n;
          break;
        }
      if (found.empty()) return join(cur, std::string_view(p).substr(i));  // the rest as given
      next = join(cur, found);
    }
    cur = next;
    if (slash == std::string::npos) break;
    if (slash + 1 == p.size()) {  // a closing "/"
      cur += '/';
      break;
    }
    i = slash + 1;
  }
  return cur;
}

bool EXISTS(std::string_view name) { return exists(resolvePath(name)); }

bool ownFileExists(std::string_view name) { return exists(resolveOwnPath(name)); }

PathParts splitPath(std::string_view name) {
  std::string p = normalizePath(name);
  PathParts parts;
  size_t slash = p.rfind('/');
  size_t colon = p.find(':');
  size_t cut = slash != std::string::npos ? slash + 1 : (colon == 1 ? 2 : 0);  // "C:x" keeps "C:"
  parts.folder = p.substr(0, cut);
  std::string file = p.substr(cut);
  size_t dot = file.rfind('.');
  // A dot at the very start belongs to the name: ".profile" has no extension, while "a.tar.gz"
  // splits into "a.tar" and ".gz".
  if (dot == std::string::npos || dot == 0) {
    parts.name = file;
  } else {
    parts.name = file.substr(0, dot);
    parts.extension = file.substr(dot);
  }
  return parts;
}

std::string PATH() {
  char buf[PATH_MAX];
  return ::getcwd(buf, sizeof buf) ? std::string(buf) : std::string();
}

Err SETPATH(std::string_view folder) {
  std::string p = resolvePath(folder);
  if (p.empty() || ::chdir(p.c_str()) != 0) return errno == EACCES ? Err::NoAccess : Err::NoPath;
  return Err::None;
}

std::string SHORTPATH(std::string_view name) {
  std::string p = resolvePath(name);
  if (p.empty()) return {};
  char buf[PATH_MAX];
  return ::realpath(p.c_str(), buf) ? std::string(buf) : std::string();
}

std::string LONGPATH(std::string_view name) { return SHORTPATH(name); }

std::string configFolder() { return envFolder("XDG_CONFIG_HOME", "/.config"); }
std::string dataFolder() { return envFolder("XDG_DATA_HOME", "/.local/share"); }

Err makeFolders(std::string_view folder) {
  std::string p = resolvePath(folder);
  if (p.empty()) return Err::BadName;
  // Starts at 1 so that the leading "/" of an absolute path is not taken for a folder to make.
  // "a/b" makes "a", then "a/b" when i reaches the end. A failure stops the walk and leaves the
  // folders already made.
  for (size_t i = 1; i <= p.size(); ++i) {
    if (i < p.size() && p[i] != '/') continue;
    std::string part = p.substr(0, i);
    if (::mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) return errno == EACCES ? Err::NoAccess : Err::NoPath;
  }
  // mkdir answers EEXIST for a plain file of that name as well, so this check is what tells a
  // folder from a file.
  struct stat st;
  if (::stat(p.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return Err::NoPath;
  return Err::None;
}

std::string iniFilePath(std::string_view fileName, NameOrigin origin) {
  std::string_view name = clipView(fileName);
  while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
  if (name.empty()) name = "WIN.INI";
  // Must be asked before the name is normalised: that strips the lead of ".\X", which would then
  // look like a name without a folder and land in configFolder().
  bool hasFolder = name.find_first_of("/\\") != std::string_view::npos;
  const std::string path = hasFolder ? std::string(name) : configFolder() + "/" + std::string(name);
  return origin == NameOrigin::Given ? resolvePath(path) : resolveOwnPath(path);
}

Err DIRECTORY(std::vector<DirEntry>& out, std::string_view spec, uint8_t attributes, bool exactNames) {
  out.clear();
  // A name the user gave is a Linux path: "\" and ":" are letters of it, and so is a blank that
  // ends it ("b.txt " is not b.txt).
  std::string p = exactNames ? std::string(spec) : normalizePath(clipView(spec));
  size_t slash = p.rfind('/');
  std::string folder = slash == std::string::npos ? std::string() : p.substr(0, slash + 1);
  std::string pattern = slash == std::string::npos ? p : p.substr(slash + 1);
  // Read literally, "*.*" would miss names without a dot. An empty last part, as in a spec ending
  // in "/", also asks for every name.
  if (pattern == "*.*" || pattern.empty()) pattern = "*";
  std::string dir = folder.empty() ? std::string(".") : exactNames ? folder : resolveOwnPath(folder);
  struct stat st;
  if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return Err::NoPath;
  // A name a user gave without "*" or "?" matches that name alone: it is looked for as it stands
  // rather than among all the folder's names (a step on one file of a large folder reads no
  // listing of it). "." and ".." are never entries.
  std::vector<std::string> names;
  if (exactNames && !isNamePattern(pattern)) {
    // A name holding a NUL would be cut there by c_str() below, and stat would then report on a
    // different entry.
    if (pattern != "." && pattern != ".." && pattern.find('\0') == std::string::npos) names.push_back(pattern);
  } else {
    names = folderNames(folder.empty() ? std::string() : dir);
  }
  for (const std::string& n : names) {
    if (exactNames ? !nameMatch(n, pattern) : !wildcardMatch(n, pattern)) continue;
    std::string full = join(dir, n);
    // For a single name that was not taken from a listing, this is also the test that it exists; a
    // miss leaves the list empty and is no error.
    if (::stat(full.c_str(), &st) != 0) continue;  // a dangling link or an entry gone meanwhile
    DirEntry e;
    e.name = n;
    // The type is that of a link's target, so a link to a folder is listed as a folder.
    if (S_ISDIR(st.st_mode)) e.attrib |= ffDirectory;
    else if (S_ISREG(st.st_mode)) e.attrib |= ffArchive;
    else e.attrib |= ffSystem;
    if (n.front() == '.') e.attrib |= ffHidden;
    if (!(st.st_mode & S_IWUSR)) e.attrib |= ffReadOnly;
    // Each of these bits needs its own permission: a folder named ".cache" is listed only when
    // both ffDirectory and ffHidden are asked for. ffReadOnly is reported but leaves no entry out.
    if ((e.attrib & ffDirectory) && !(attributes & ffDirectory)) continue;
    if ((e.attrib & ffHidden) && !(attributes & ffHidden)) continue;
    if ((e.attrib & ffSystem) && !(attributes & ffSystem)) continue;
    e.size = S_ISREG(st.st_mode) ? static_cast<int64_t>(st.st_size) : 0;
    fromUnixTime(static_cast<int64_t>(st.st_mtime), e.date, e.time);
    out.push_back(std::move(e));
  }
  return Err::None;
}

}  // namespace ov::rt
