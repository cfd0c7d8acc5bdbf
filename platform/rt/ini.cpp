#include "ini.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>

#include "file_replacement.h"
#include "partial_file.h"
#include "paths.h"
#include "text.h"

namespace ov::rt {
namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

std::string_view trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  return s.substr(b, e - b);
}

bool sameName(std::string_view a, std::string_view b) { return UPPER(a) == UPPER(b); }

struct IniText {
  std::vector<std::string> lines;
  bool crlf = false;
  bool bom = false;
};

// The section name of a header line, or false when the line is not a header.
bool headerName(std::string_view line, std::string_view& name) {
  std::string_view t = trim(line);
  if (t.empty() || t.front() != '[') return false;
  size_t close = t.find(']');
  if (close == std::string_view::npos) return false;
  name = trim(t.substr(1, close - 1));
  return true;
}

// The key and raw value of a key line, or false for comments and lines without "=".
bool keyLine(std::string_view line, std::string_view& key, std::string_view& value) {
  std::string_view t = trim(line);
  if (t.empty() || t.front() == ';' || t.front() == '[') return false;
  size_t eq = t.find('=');
  if (eq == std::string_view::npos) return false;
  key = trim(t.substr(0, eq));
  value = trim(t.substr(eq + 1));
  return true;
}

void splitIni(std::string text, IniText& ini) {
  if (text.compare(0, kBom.size(), kBom) == 0) {
    ini.bom = true;
    text.erase(0, kBom.size());
  }
  size_t start = 0;
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    size_t end = nl == std::string::npos ? text.size() : nl;
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
      if (ini.lines.empty()) ini.crlf = true;
    }
    ini.lines.push_back(std::move(line));
    start = end + 1;
  }
}

bool readIni(const std::string& path, IniText& ini) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::stringstream ss;
  ss << in.rdbuf();
  splitIni(ss.str(), ini);
  return true;
}

// What tells one state of a file from another without reading it.
struct FileStamp {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  struct timespec mtime {}, ctime {};
  bool operator==(const FileStamp& o) const {
    return dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
           mtime.tv_nsec == o.mtime.tv_nsec && ctime.tv_sec == o.ctime.tv_sec && ctime.tv_nsec == o.ctime.tv_nsec;
  }
};

FileStamp stampOf(const struct stat& st) { return {st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim}; }

// A file written within this many seconds may be written again within the same tick of the file
// system's clock, unseen in its stamp: such a file is read afresh each time.
constexpr time_t kSettledSeconds = 2;

struct CachedIni {
  FileStamp stamp;
  std::shared_ptr<const IniText> text;
};

std::mutex& cacheMutex() {
  static std::mutex m;
  return m;
}

std::map<std::string, CachedIni>& cache() {
  static std::map<std::string, CachedIni> c;
  return c;
}

// The lines of a file for reading values. Each value read used to read and split the whole
// file, so a large file (a stray line of megabytes) made every start and window take seconds per
// file; the lines of a file that has not changed since they were read are kept instead. Writers
// replace the file (a new inode) or change its size or times, and so its stamp. Null when the
// file cannot be read.
std::shared_ptr<const IniText> linesForReading(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    auto ini = std::make_shared<IniText>();
    return readIni(path, *ini) ? ini : nullptr;  // not a plain file: read as it always was
  }
  const FileStamp stamp = stampOf(st);
  {
    std::lock_guard lock(cacheMutex());
    auto it = cache().find(path);
    if (it != cache().end() && it->second.stamp == stamp) {
      ::close(fd);
      return it->second.text;
    }
  }
  std::string text;
  text.reserve(static_cast<size_t>(st.st_size));
  char buf[65536];
  bool ok = true;
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      text.append(buf, static_cast<size_t>(n));
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      ok = false;
      break;
    }
  }
  struct stat after {};
  const bool unchanged = ::fstat(fd, &after) == 0 && stampOf(after) == stamp;
  ::close(fd);
  if (!ok) return nullptr;
  auto ini = std::make_shared<IniText>();
  splitIni(std::move(text), *ini);
  const time_t now = ::time(nullptr);
  const bool settled = stamp.mtime.tv_sec + kSettledSeconds < now;
  std::lock_guard lock(cacheMutex());
  if (unchanged && settled) {
    if (cache().size() >= 32) cache().clear();  // a handful of files in practice
    cache()[path] = CachedIni{stamp, ini};
  } else {
    cache().erase(path);
  }
  return ini;
}

// [first, end) line range of a section's body; false when the section is missing.
bool findSection(const IniText& ini, std::string_view section, size_t& first, size_t& end) {
  std::string_view name;
  for (size_t i = 0; i < ini.lines.size(); ++i) {
    if (!headerName(ini.lines[i], name) || !sameName(name, section)) continue;
    first = i + 1;
    end = first;
    while (end < ini.lines.size() && !headerName(ini.lines[end], name)) ++end;
    return true;
  }
  return false;
}

bool lookup(const IniText& ini, std::string_view section, std::string_view key, std::string& value) {
  size_t first, end;
  if (!findSection(ini, section, first, end)) return false;
  std::string_view k, v;
  for (size_t i = first; i < end; ++i) {
    if (!keyLine(ini.lines[i], k, v) || !sameName(k, key)) continue;
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
      v = v.substr(1, v.size() - 2);
    value.assign(v);
    return true;
  }
  return false;
}

void setValue(IniText& ini, std::string_view section, std::string_view key, std::string_view value) {
  size_t first, end;
  if (!findSection(ini, section, first, end)) {
    ini.lines.push_back("[" + std::string(section) + "]");
    ini.lines.push_back(std::string(key) + "=" + std::string(value));
    return;
  }
  std::string_view k, v;
  for (size_t i = first; i < end; ++i) {
    if (!keyLine(ini.lines[i], k, v) || !sameName(k, key)) continue;
    ini.lines[i] = std::string(k) + "=" + std::string(value);
    return;
  }
  size_t at = end;
  while (at > first && trim(ini.lines[at - 1]).empty()) --at;  // before the blank lines
  ini.lines.insert(ini.lines.begin() + static_cast<std::ptrdiff_t>(at), std::string(key) + "=" + std::string(value));
}

Err errnoError(int e) {
  switch (e) {
    case EACCES:
    case EPERM:
    case EROFS: return Err::NoAccess;
    case ENOENT:
    case ENOTDIR: return Err::NoPath;
    default: return Err::FileSystem;
  }
}

Err fail(Err err, const std::string& path, int e) {
  setError(err, path, std::strerror(e));
  return err;
}

// Writes `content` to a new file beside `path` and renames it over `path`.
Err replaceFile(const std::string& path, const std::string& content, IniFlush flush) {
  std::string tmp;
  int fd = makePartial(path, tmp);
  if (fd < 0) return fail(errnoError(errno), path, errno);
  struct stat st;
  mode_t mode;
  if (::stat(path.c_str(), &st) == 0) {
    mode = st.st_mode & 07777;
  } else {
    mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  bool ok = ::fchmod(fd, mode) == 0;
  for (size_t done = 0; ok && done < content.size();) {
    ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<size_t>(n);
  }
  if (flush == IniFlush::Durable) ok = ok && ::fsync(fd) == 0;
  int e = errno;
  ok = ::close(fd) == 0 && ok;
  if (ok && ::rename(tmp.c_str(), path.c_str()) == 0) return Err::None;
  if (ok) e = errno;
  (void)::unlink(tmp.c_str());  // best effort: the old file is still in place
  return fail(errnoError(e), path, e);
}

bool nameIsWritable(std::string_view name, std::string_view forbidden) {
  return !trim(name).empty() && name.find_first_of(forbidden) == std::string_view::npos;
}

// Holds an exclusive lock on a folder while the file in it is read, changed and replaced.
class FolderLock {
 public:
  explicit FolderLock(const std::string& folder) : m_fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (m_fd >= 0) {
      while (::flock(m_fd, LOCK_EX) != 0 && errno == EINTR) {
      }
    }
  }
  ~FolderLock() {
    if (m_fd >= 0) ::close(m_fd);
  }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

 private:
  int m_fd;
};

}  // namespace

std::string GETINI(std::string_view section, std::string_view key, std::string_view defaultValue,
                   std::string_view file, NameOrigin origin) {
  std::shared_ptr<const IniText> ini = linesForReading(iniFilePath(file, origin));
  std::string value;
  if (!ini || !lookup(*ini, trim(section), trim(key), value)) return std::string(defaultValue);
  return value;
}

Err putIniValues(std::string_view section, const std::vector<std::pair<std::string, std::string>>& values,
                 std::string_view file, IniFlush flush, NameOrigin origin) {
  section = trim(section);
  if (!nameIsWritable(section, "]\r\n")) return Err::BadParameters;
  for (const auto& kv : values)
    if (!nameIsWritable(kv.first, "=\r\n") || kv.first.front() == '[' || kv.first.front() == ';')
      return Err::BadParameters;

  const std::string named = iniFilePath(file, origin);
  std::string config = configFolder() + "/";
  if (named.compare(0, config.size(), config) == 0) {
    if (Err err = makeFolders(config); err != Err::None) {
      setError(err, named);
      return err;
    }
  }
  // A file named through a symbolic link is changed where the link leads; the link stays. A
  // named pipe or a device holds no settings to keep.
  bool special = false;
  std::string why;
  const std::string path = writeDestination(named, special, why);
  if (path.empty() || special) {
    setError(Err::NoAccess, named, special ? "it is a named pipe or a device, not a file" : why);
    return Err::NoAccess;
  }
  PathParts parts = splitPath(path);
  std::string folder = parts.folder.empty() ? std::string(".") : parts.folder;
  FolderLock lock(folder);
  IniText ini;
  struct stat st;
  const bool existed = ::stat(path.c_str(), &st) == 0;
  if (existed && !readIni(path, ini)) return fail(Err::NoAccess, path, errno);
  const std::vector<std::string> before = ini.lines;
  for (const auto& [key, raw] : values) {
    std::string value(trim(raw));
    for (char& c : value)
      if (c == '\r' || c == '\n') c = ' ';
    setValue(ini, section, trim(key), value);
  }
  // Values stored as they already stand: the file is left as it is (a window closed where it
  // opened writes its place at every end, and the durable replacement waits for the disk).
  if (existed && ini.lines == before) {
    clearError();
    return Err::None;
  }
  std::string content(ini.bom ? kBom : std::string_view());
  const char* eol = ini.crlf ? "\r\n" : "\n";
  for (const std::string& line : ini.lines) content += line + eol;
  if (Err err = replaceFile(path, content, flush); err != Err::None) return err;
  clearError();
  return Err::None;
}

Err PUTINI(std::string_view section, std::string_view key, std::string_view value, std::string_view file,
           NameOrigin origin) {
  return putIniValues(section, {{std::string(key), std::string(value)}}, file, IniFlush::Durable, origin);
}

void INIClass::Init(std::string_view fileName) { m_file.assign(fileName); }

std::string INIClass::TryFetch(std::string_view section, std::string_view key) const {
  return GETINI(section, key, {}, m_file);
}

std::string INIClass::Fetch(std::string_view section, std::string_view key, std::string_view defaultValue) const {
  return GETINI(section, key, defaultValue, m_file);
}

Err INIClass::Update(std::string_view section, std::string_view key, std::string_view value) {
  return PUTINI(section, key, value, m_file);
}

bool INIClass::Fetch(std::string_view procedure, WindowPlace& place) const {
  std::string maximize = TryFetch(procedure, "Maximize");
  bool yes = sameName(maximize, "Yes");
  if (!yes && !sameName(maximize, "No")) return false;
  if (!TryFetch(procedure, "XPos").empty()) {
    place.x = static_cast<int>(textToNumber(TryFetch(procedure, "XPos")));
    place.y = static_cast<int>(textToNumber(TryFetch(procedure, "YPos")));
    if (place.resizable) {
      place.width = static_cast<int>(textToNumber(TryFetch(procedure, "Width")));
      place.height = static_cast<int>(textToNumber(TryFetch(procedure, "Height")));
    }
  }
  place.maximized = yes;
  return true;
}

Err INIClass::Update(std::string_view procedure, const WindowPlace& place) {
  if (place.minimized) return Err::None;
  std::vector<std::pair<std::string, std::string>> values{{"Maximize", place.maximized ? "Yes" : "No"}};
  if (!place.maximized) {
    values.emplace_back("XPos", std::to_string(place.x));
    values.emplace_back("YPos", std::to_string(place.y));
    if (place.resizable) {
      values.emplace_back("Height", std::to_string(place.height));
      values.emplace_back("Width", std::to_string(place.width));
    }
  }
  return putIniValues(procedure, values, m_file, IniFlush::Unflushed);
}

}  // namespace ov::rt
