#include "platform/libs/zip/zip_library.h"

#include <zip.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_set>

#include <zlib.h>

#include "platform/libs/zip/archive_layout.h"
#include "platform/libs/zip/central_directory.h"
#include "platform/libs/zip/deflate_pool.h"
#include "platform/libs/zip/winzip_aes.h"
#include "platform/rt/date_time.h"
#include "platform/rt/file_replacement.h"
#include "platform/rt/partial_file.h"
#include "platform/rt/paths.h"
#include "platform/rt/text.h"

namespace fs = std::filesystem;

namespace ov::zip {
namespace {

// An archive or a work file of exactly that name (another whose name differs only in case is not it).
bool existsAsNamed(std::string_view path) {
  return !path.empty() && ::access(rt::normalizePath(path).c_str(), F_OK) == 0;
}

// Set by AbortAll; an execute call that sees it ends with -30 and clears it, so an abort that lands
// between two calls stops the next one rather than being lost. INIT clears it too.
std::atomic<bool> g_abort{false};

bool aborted() { return g_abort.load(std::memory_order_relaxed); }

std::atomic<uint64_t> g_volumeSize{kDefaultVolumeSize};

bool endsWithNoCase(std::string_view s, std::string_view tail) {
  if (s.size() < tail.size()) return false;
  for (size_t i = 0; i < tail.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(s[s.size() - tail.size() + i])) != tail[i]) return false;
  return true;
}

// Progress of one execute call: bytes of the current file and of the whole job.
class Reporter {
 public:
  Reporter(ProgressSink* sink, uint64_t total) : m_sink(sink), m_total(total) {}
  void startFile(std::string_view name, uint64_t size) {
    m_fileSize = size;
    m_fileDone = 0;
    m_lastFile = m_lastTotal = -1;
    if (m_sink) m_sink->file(name);
    report();
  }
  void advance(uint64_t bytes) {
    m_fileDone += bytes;
    m_done += bytes;
    report();
  }
  void finishFile() {
    if (m_fileDone < m_fileSize) m_done += m_fileSize - m_fileDone;
    m_fileDone = m_fileSize;
    report();
  }

 private:
  static long percent(uint64_t done, uint64_t total) {
    if (total == 0) return 100;
    return static_cast<long>(std::min<uint64_t>(100, done * 100 / total));
  }
  void report() {
    if (!m_sink) return;
    long file = percent(m_fileDone, m_fileSize), all = percent(m_done, m_total);
    if (file == m_lastFile && all == m_lastTotal) return;
    m_lastFile = file;
    m_lastTotal = all;
    m_sink->progress(file, all);
  }

  ProgressSink* m_sink;
  uint64_t m_total;
  uint64_t m_done = 0, m_fileSize = 0, m_fileDone = 0;
  long m_lastFile = -1, m_lastTotal = -1;
};

bool hasWildcard(std::string_view s) { return rt::isNamePattern(s); }

std::string baseName(std::string_view path) {
  size_t slash = path.find_last_of('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// A member name made safe to write below a folder: no leading "/", no "." or ".." parts. A name
// written on a DOS or Windows host (`dosName`) also has "\" read as "/" and loses a leading drive
// ("C:"); on Linux both are letters of a name, so a Linux file named a\b.txt or C:notes keeps them.
std::string safeRelativeName(std::string_view name, bool dosName) {
  std::string s(name);
  if (dosName) {
    std::replace(s.begin(), s.end(), '\\', '/');
    if (s.size() >= 2 && s[1] == ':') s.erase(0, 2);
  }
  std::string out;
  size_t pos = 0;
  while (pos <= s.size()) {
    size_t next = s.find('/', pos);
    if (next == std::string::npos) next = s.size();
    std::string part = s.substr(pos, next - pos);
    if (!part.empty() && part != "." && part != "..") {
      if (!out.empty()) out += '/';
      out += part;
    }
    pos = next + 1;
  }
  return out;
}

// A list of names and patterns as a user typed it, against member names (or the names files are
// stored under). An entry without "*" or "?" names one member: exactly that name, folder included,
// case counting ("notes.txt" is not NOTES.TXT, nor sub/notes.txt). An entry with them is a pattern,
// matched as rt::nameMatch matches; one that holds no folder also finds the members of any folder
// by their last part, as an add with Recurse applies it in every folder. Names are looked up, so a
// name costs the same whatever the length of the list.
//
// A list of names (the members the user marked) holds no patterns: each finds the one member of
// exactly that name, "*" and "?" as the characters they are.
class Matcher {
 public:
  explicit Matcher(const std::vector<std::string>& list, bool exactNames = false) {
    if (exactNames) {
      m_exact.insert(list.begin(), list.end());
      return;
    }
    for (const std::string& typed : list) {
      std::string p = rt::normalizePath(typed);
      if (p.empty()) continue;
      if (!hasWildcard(p))
        m_exact.insert(std::move(p));
      else if (p.find('/') == std::string::npos)
        m_anyFolder.push_back(std::move(p));
      else
        m_whole.push_back(std::move(p));
    }
  }
  bool empty() const { return m_exact.empty() && m_whole.empty() && m_anyFolder.empty(); }
  bool matches(std::string_view name) const {
    if (m_exact.count(std::string(name))) return true;
    for (const std::string& pattern : m_whole)
      if (rt::nameMatch(name, pattern)) return true;
    if (m_anyFolder.empty()) return false;
    const size_t slash = name.find_last_of('/');
    const std::string_view last = slash == std::string_view::npos ? name : name.substr(slash + 1);
    for (const std::string& pattern : m_anyFolder)
      if (rt::nameMatch(name, pattern) || rt::nameMatch(last, pattern)) return true;
    return false;
  }

 private:
  std::unordered_set<std::string> m_exact;
  std::vector<std::string> m_whole, m_anyFolder;  // patterns with a folder part, and without one
};

// ---- zip state ----------------------------------------------------------------------------------

struct ZipSettings {
  ProgressSink* sink = nullptr;
  std::vector<std::string> include, exclude;
  bool includeNames = false;  // `include` holds exact names (LSZIP_INCLUDENAMES), not patterns
  std::string archiveComment;
  bool hasArchiveComment = false;
  std::string fileComment;
  std::string password;
  time_t before = 0;  // 0 = no limit
  std::string tempPath;
};
std::mutex g_zipMutex;
ZipSettings g_zip;

struct Candidate {
  std::string path;    // as found on disk
  std::string stored;  // member name
  uint64_t size = 0;
  time_t mtime = 0;
  mode_t mode = 0;
};

// The files a pattern list finds, below the current folder or by their own paths.
class FileFinder {
 public:
  FileFinder(const ZipSettings& s, unsigned long options, const std::string& archivePath)
      : m_settings(s), m_options(options), m_exclude(s.exclude) {
    struct stat st {};
    if (::stat(archivePath.c_str(), &st) == 0) {
      m_archiveDev = st.st_dev;
      m_archiveIno = st.st_ino;
      m_archiveKnown = true;
    }
  }

  // A file (or, with Recurse, a folder) by its exact path: "*" and "?" are plain characters.
  void addName(const std::string& path) {
    m_walked.clear();
    if (path.empty()) return;
    const size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return;
    if (S_ISREG(st.st_mode)) {
      take(path, path, st);
    } else if (S_ISDIR(st.st_mode) && (m_options & zipopt::Recurse)) {
      walk(path, path.back() == '/' ? path : path + "/", "*", true);
    }
  }

  void addPattern(const std::string& raw) {
    m_walked.clear();  // each pattern walks the folders anew
    std::string pattern = rt::normalizePath(raw);
    if (pattern.empty()) return;
    std::string folder, name;
    size_t slash = pattern.find_last_of('/');
    if (slash == std::string::npos) {
      name = pattern;
    } else {
      folder = pattern.substr(0, slash + 1);
      name = pattern.substr(slash + 1);
    }
    // The folder and a name without "*" or "?" are taken as typed: "Report.txt" is not report.txt.
    if (!hasWildcard(name)) {
      const std::string& path = pattern;
      struct stat st {};
      if (::stat(path.c_str(), &st) != 0) return;
      if (S_ISREG(st.st_mode)) {
        take(path, path, st);
      } else if (S_ISDIR(st.st_mode) && (m_options & zipopt::Recurse)) {
        std::string dirShown = folder + name;
        if (!dirShown.empty() && dirShown.back() != '/') dirShown += '/';
        walk(path, dirShown, "*", true);
      }
      return;
    }
    std::string dir = folder.empty() ? std::string(".") : folder;
    walk(dir, folder, name, m_options & zipopt::Recurse);
  }

  std::vector<Candidate>& found() { return m_found; }

 private:
  void walk(const std::string& dir, const std::string& shown, const std::string& pattern, bool recurse) {
    // A folder reached twice (a link back up the tree) is walked once.
    struct stat self {};
    if (::stat(dir.c_str(), &self) != 0 || !m_walked.insert({self.st_dev, self.st_ino}).second) return;
    std::error_code ec;
    std::vector<fs::directory_entry> entries;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(*it);
    std::sort(entries.begin(), entries.end(),
              [](const fs::directory_entry& a, const fs::directory_entry& b) {
                return a.path().filename().string() < b.path().filename().string();
              });
    const bool hidden = m_options & zipopt::SystemHidden;
    for (const fs::directory_entry& e : entries) {
      std::string name = e.path().filename().string();
      if (!hidden && !name.empty() && name[0] == '.') continue;
      struct stat st {};
      if (::stat(e.path().c_str(), &st) != 0) continue;
      if (S_ISDIR(st.st_mode)) {
        if (recurse) walk(e.path().string(), shown + name + "/", pattern, true);
      } else if (S_ISREG(st.st_mode) && rt::nameMatch(name, pattern)) {
        take(e.path().string(), shown + name, st);
      }
    }
  }

  void take(const std::string& path, const std::string& shown, const struct stat& st) {
    if (m_archiveKnown && st.st_dev == m_archiveDev && st.st_ino == m_archiveIno) return;
    if (!m_seen.insert({st.st_dev, st.st_ino}).second) return;
    Candidate c;
    c.path = path;
    c.stored = (m_options & zipopt::FullPath) ? safeRelativeName(shown, false) : baseName(shown);
    if (c.stored.empty()) return;
    if (!m_exclude.empty() && m_exclude.matches(c.stored)) return;
    if (m_settings.before != 0 && st.st_mtime >= m_settings.before) return;
    c.size = static_cast<uint64_t>(st.st_size);
    c.mtime = st.st_mtime;
    c.mode = st.st_mode;
    m_found.push_back(std::move(c));
  }

  const ZipSettings& m_settings;
  unsigned long m_options;
  Matcher m_exclude;
  bool m_archiveKnown = false;
  dev_t m_archiveDev = 0;
  ino_t m_archiveIno = 0;
  std::set<std::pair<dev_t, ino_t>> m_seen, m_walked;
  std::vector<Candidate> m_found;
};

std::mutex g_filterMutex;
SourceFilter g_filter;
std::string g_filterFailure;

// What became of one file's source, kept by the execute call past the source's end.
struct SourceOutcome {
  bool asIs = true;  // read from the file itself, so the member must match it
};

class Prefetch;

// The source of one file added to the archive: reads it when libzip writes the member, reports
// progress and stops on an abort. With a Prefetch, the member's bytes come deflated from the pool
// (`pooled`) and libzip copies them as they are.
struct FileSource {
  Candidate file;
  Reporter* reporter = nullptr;
  SourceOutcome* outcome = nullptr;
  Prefetch* prefetch = nullptr;
  size_t order = 0;          // position in the prefetch's members
  bool reached = false;      // libzip came to it (with a prefetch: the pool prepared it)
  bool pooled = false;
  size_t chunk = 0;          // the next chunk to hand out
  size_t chunkEnd = 0;       // one past the member's last chunk
  size_t chunkOffset = 0;    // bytes of the current chunk handed out
  uint32_t crc = 0;          // of the chunks handed out
  bool finished = false;     // every chunk handed out: the CRC is whole
  FILE* f = nullptr;
  zip_error_t error{};
  bool failed = false;
  bool cancelled = false;
  // What the source filter answered, asked once (at the first stat or open).
  bool asked = false;
  SourceAnswer answer;
  uint64_t size = 0;

  ~FileSource() {
    if (answer.kind == SourceAnswer::Replaced && !answer.path.empty()) ::unlink(answer.path.c_str());
  }
  // False (with the error set) when the filter failed the file.
  bool ask() {
    if (asked) return answer.kind != SourceAnswer::Failed;
    asked = true;
    size = file.size;
    SourceFilter filter;
    {
      std::lock_guard<std::mutex> lock(g_filterMutex);
      filter = g_filter;
    }
    if (filter) answer = filter(file.path);
    if (outcome) outcome->asIs = answer.kind == SourceAnswer::AsIs;
    if (answer.kind == SourceAnswer::Empty) size = 0;
    if (answer.kind == SourceAnswer::Replaced) {
      struct stat st {};
      if (::stat(answer.path.c_str(), &st) == 0) size = static_cast<uint64_t>(st.st_size);
    }
    if (answer.kind == SourceAnswer::Failed) {
      {
        std::lock_guard<std::mutex> lock(g_filterMutex);
        g_filterFailure = answer.detail;
      }
      failed = true;
      zip_error_set(&error, ZIP_ER_OPEN, 0);
      return false;
    }
    return true;
  }
  const std::string& readPath() const { return answer.kind == SourceAnswer::Replaced ? answer.path : file.path; }
};

// Deflates the members of one write on the pool ahead of libzip, in the order libzip writes them
// (by entry index). The pool's workers ask the source filter for each member as they prepare it,
// up to the pool's reach ahead of libzip, several members at a time.
class Prefetch {
 public:
  // Four chunks a core (stored pieces of noise go fast: more would only take memory), and at
  // most 64 MiB of file bytes deflated ahead of the writer.
  static constexpr size_t kMostChunksAhead = 64;
  static constexpr unsigned kMostWorkers = 32;

  // `members` in the order libzip writes them.
  Prefetch(int level, unsigned workers, const std::vector<FileSource*>& members)
      : m_level(level), m_pool(level, workers, std::min<size_t>(4 * size_t(workers), kMostChunksAhead), prepares(members)) {}

  // libzip is at the member of `s`: once prepared, it is the pool's or read as without the pool.
  void reach(FileSource& s);
  detail::DeflatePool& pool() { return m_pool; }
  // No preparation runs from now on (the sources may go).
  void stop() { m_pool.cancel(); }

  // General-purpose bits 1 and 2 as the deflate of this level sets them (4 fast, 2 maximum).
  uint16_t deflateFlags() const { return m_level < 3 ? 4 : m_level > 7 ? 2 : 0; }

 private:
  std::vector<detail::DeflatePool::Prepare> prepares(const std::vector<FileSource*>& members);

  int m_level;
  detail::DeflatePool m_pool;
};

// On a worker: the filter's answer for the file, and the file to read when the pool deflates it.
detail::DeflatePool::Prepared prepareSource(FileSource& s) {
  if (!s.ask() || s.answer.kind == SourceAnswer::Empty) return {};  // as without the pool
  const int fd = ::open(s.readPath().c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};  // the source's own open fails it as without the pool
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) {
    ::close(fd);  // an empty member is stored, as without the pool
    return {};
  }
  return {fd, static_cast<uint64_t>(st.st_size)};
}

std::vector<detail::DeflatePool::Prepare> Prefetch::prepares(const std::vector<FileSource*>& members) {
  std::vector<detail::DeflatePool::Prepare> out;
  for (FileSource* s : members) {
    s->prefetch = this;
    s->order = out.size();
    out.push_back([s] { return prepareSource(*s); });
  }
  return out;
}

void Prefetch::reach(FileSource& s) {
  if (s.reached) return;
  s.reached = true;
  const uint64_t size = m_pool.prepared(s.order);
  if (size == 0) return;
  s.size = size;
  s.chunk = 0;
  s.chunkEnd = detail::DeflatePool::chunksFor(size);
  s.chunkOffset = 0;
  s.crc = static_cast<uint32_t>(crc32(0, nullptr, 0));
  s.pooled = true;
}

// READ of a member deflated on the pool: the chunks' bytes in order.
zip_int64_t readPooled(FileSource* s, void* data, zip_uint64_t length) {
  detail::DeflatePool& pool = s->prefetch->pool();
  if (s->chunk == s->chunkEnd) return 0;
  const detail::DeflatePool::Chunk& c = pool.chunk(s->order, s->chunk);
  if (c.error != 0) {
    s->failed = true;
    s->cancelled = c.error == ECANCELED;
    zip_error_set(&s->error, s->cancelled ? ZIP_ER_CANCELLED : ZIP_ER_READ, s->cancelled ? 0 : c.error);
    return -1;
  }
  const size_t n = static_cast<size_t>(std::min<uint64_t>(length, c.size - s->chunkOffset));
  std::memcpy(data, c.buffer.get() + s->chunkOffset, n);
  s->chunkOffset += n;
  if (s->chunkOffset == c.size) {
    s->crc = static_cast<uint32_t>(crc32_combine(s->crc, c.crc, static_cast<z_off_t>(c.length)));
    if (s->reporter) s->reporter->advance(c.length);
    pool.release(s->order, s->chunk);
    s->chunkOffset = 0;
    if (++s->chunk == s->chunkEnd) s->finished = true;
  }
  return static_cast<zip_int64_t>(n);
}

zip_int64_t fileSourceCallback(void* state, void* data, zip_uint64_t length, zip_source_cmd_t cmd) {
  auto* s = static_cast<FileSource*>(state);
  if (s->prefetch && (cmd == ZIP_SOURCE_STAT || cmd == ZIP_SOURCE_OPEN)) s->prefetch->reach(*s);
  switch (cmd) {
    case ZIP_SOURCE_OPEN:
      if (!s->ask()) return -1;
      if (s->pooled) {
        if (s->reporter) s->reporter->startFile(s->file.stored, s->size);
        return 0;
      }
      if (s->answer.kind == SourceAnswer::Empty) {
        if (s->reporter) s->reporter->startFile(s->file.stored, 0);
        return 0;
      }
      s->f = std::fopen(s->readPath().c_str(), "rb");
      if (!s->f) {
        s->failed = true;
        zip_error_set(&s->error, ZIP_ER_OPEN, errno);
        return -1;
      }
      if (s->reporter) s->reporter->startFile(s->file.stored, s->size);
      return 0;
    case ZIP_SOURCE_READ: {
      if (aborted()) {
        s->cancelled = true;
        zip_error_set(&s->error, ZIP_ER_CANCELLED, 0);
        return -1;
      }
      if (s->pooled) return readPooled(s, data, length);
      if (!s->f) return 0;  // an empty member
      size_t n = std::fread(data, 1, length, s->f);
      if (n == 0 && std::ferror(s->f)) {
        s->failed = true;
        zip_error_set(&s->error, ZIP_ER_READ, errno);
        return -1;
      }
      if (s->reporter) s->reporter->advance(n);
      return static_cast<zip_int64_t>(n);
    }
    case ZIP_SOURCE_CLOSE:
      if (s->f) std::fclose(s->f);
      s->f = nullptr;
      if (s->reporter) s->reporter->finishFile();
      return 0;
    case ZIP_SOURCE_STAT: {
      if (!s->ask()) return -1;
      auto* st = static_cast<zip_stat_t*>(data);
      zip_stat_init(st);
      st->valid = ZIP_STAT_SIZE | ZIP_STAT_MTIME;
      st->size = s->size;
      st->mtime = s->file.mtime;
      if (s->pooled) {  // deflated already: libzip copies it, with the CRC once it is all read
        st->valid |= ZIP_STAT_COMP_METHOD;
        st->comp_method = ZIP_CM_DEFLATE;
        if (s->finished) {
          st->valid |= ZIP_STAT_CRC;
          st->crc = s->crc;
        }
      }
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_GET_FILE_ATTRIBUTES: {
      if (length < sizeof(zip_file_attributes_t)) {
        zip_error_set(&s->error, ZIP_ER_INVAL, 0);
        return -1;
      }
      auto* a = static_cast<zip_file_attributes_t*>(data);
      if (s->pooled) {  // what libzip's own deflate would say of the member
        a->valid |= ZIP_FILE_ATTRIBUTES_VERSION_NEEDED | ZIP_FILE_ATTRIBUTES_GENERAL_PURPOSE_BIT_FLAGS;
        a->version_needed = 20;
        a->general_purpose_bit_mask = 0x0006;
        a->general_purpose_bit_flags = s->prefetch->deflateFlags();
      }
      return sizeof(zip_file_attributes_t);
    }
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&s->error, data, length);
    case ZIP_SOURCE_FREE:
      if (s->f) std::fclose(s->f);
      delete s;
      return 0;
    case ZIP_SOURCE_SUPPORTS:
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                            ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE,
                                            ZIP_SOURCE_GET_FILE_ATTRIBUTES, -1);
    default:
      zip_error_set(&s->error, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

// An archive that cannot be opened for writing: missing folder, no access, or not an archive.
long zipOpenError(int ze) { return ze == ZIP_ER_MEMORY ? code::OutOfMemory : code::CreateArchive; }

long zipCloseError(zip_error_t* error, bool cancelled) {
  if (cancelled) return code::Cancelled;
  switch (zip_error_code_zip(error)) {
    case ZIP_ER_CANCELLED: return code::Cancelled;
    case ZIP_ER_MEMORY: return code::OutOfMemory;
    case ZIP_ER_TMPOPEN: return code::TemporaryFile;
    case ZIP_ER_RENAME: return code::ReplaceArchive;
    case ZIP_ER_WRITE: return code::WriteError;
    case ZIP_ER_READ:
    case ZIP_ER_OPEN: return code::ZippingError;
    case ZIP_ER_CRC:
    case ZIP_ER_INCONS:
    case ZIP_ER_COMPNOTSUPP: return code::CopyingError;
    default: return code::ZippingError;
  }
}

}  // namespace

void setSourceFilter(SourceFilter filter) {
  std::lock_guard<std::mutex> lock(g_filterMutex);
  g_filter = std::move(filter);
  g_filterFailure.clear();
}

std::string lastSourceFailure() {
  std::lock_guard<std::mutex> lock(g_filterMutex);
  return g_filterFailure;
}

namespace {

bool copyFile(const std::string& from, const std::string& to) {
  std::error_code ec;
  fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
  return !ec;
}

// The size and CRC of the file at `path` as it is now; false when it cannot be read.
bool sizeAndCrc(const std::string& path, uint64_t& size, uint32_t& crc) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  std::vector<unsigned char> buffer(256 * 1024);
  size = 0;
  crc = static_cast<uint32_t>(crc32(0, nullptr, 0));
  size_t n;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), f)) > 0) {
    crc = static_cast<uint32_t>(crc32(crc, buffer.data(), static_cast<uInt>(n)));
    size += n;
  }
  const bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

// Checks each member that was read from its file as it is (`check`: the file, and whether it was)
// against the file: the same size and CRC. "" when all agree, else a text naming the first that
// does not. The files are read on the cores this process may use.
std::string verifyMembers(const std::string& archive, const std::vector<std::pair<const Candidate*, bool>>& check) {
  detail::CentralDirectory cd;
  if (detail::readCentralDirectory(archive, cd) != detail::ReadResult::Ok)
    return archive + ": the archive just written cannot be read back";
  std::map<std::string, const detail::CentralEntry*> byName;
  for (const detail::CentralEntry& e : cd.entries) byName[e.rawName] = &e;
  struct Read {
    uint64_t size = 0;
    uint32_t crc = 0;
    int error = -1;  // errno of a failed read, 0 when read
  };
  std::vector<Read> reads(check.size());
  std::atomic<size_t> next{0};
  auto readSome = [&] {
    for (size_t i; (i = next.fetch_add(1)) < check.size();) {
      if (!check[i].second || !byName.count(check[i].first->stored)) continue;
      Read& r = reads[i];
      r.error = sizeAndCrc(check[i].first->path, r.size, r.crc) ? 0 : (errno ? errno : EIO);
    }
  };
  {
    std::vector<std::thread> helpers;
    const size_t threads = std::min<size_t>({detail::DeflatePool::usableCores(), check.size(), 8});
    try {
      for (size_t t = 1; t < threads; ++t) helpers.emplace_back(readSome);
    } catch (const std::system_error&) {
      // fewer threads: the ones there are read the rest
    }
    readSome();
    for (std::thread& t : helpers) t.join();
  }
  for (size_t i = 0; i < check.size(); ++i) {
    const auto& [c, asIs] = check[i];
    if (!asIs) continue;
    auto it = byName.find(c->stored);
    if (it == byName.end()) return c->stored + ": the member is missing from the archive just written";
    const uint64_t size = reads[i].size;
    const uint32_t crc = reads[i].crc;
    if (reads[i].error != 0)
      return c->path + ": the file cannot be read back (" + std::strerror(reads[i].error) + ")";
    const detail::CentralEntry& e = *it->second;
    if (e.size != size || e.crc != crc) {
      char text[160];
      std::snprintf(text, sizeof text, ": the archive holds %llu bytes (CRC %08x) where the file has %llu bytes (CRC %08x)",
                    static_cast<unsigned long long>(e.size), e.crc, static_cast<unsigned long long>(size), crc);
      return c->path + text;
    }
  }
  return {};
}

// DOS attribute bits of a file as this system sees them: read-only when the owner may not write,
// hidden for dot names, archive for every file.
uint32_t externalAttributes(const Candidate& c) {
  uint32_t dos = 0x20;
  if (!(c.mode & S_IWUSR)) dos |= 0x01;
  std::string base = baseName(c.stored);
  if (!base.empty() && base[0] == '.') dos |= 0x02;
  return (static_cast<uint32_t>(c.mode & 0xFFFF) << 16) | dos;
}

long zipExecute(ZipSettings& s, const std::string& givenPath, long action, long level,
                unsigned long options) {
  {
    std::lock_guard<std::mutex> lock(g_filterMutex);
    g_filterFailure.clear();
  }
  if (givenPath.empty()) return code::BadArchiveName;
  // An archive named through a symbolic link is the file the link leads to: it is written there
  // and the link stays a link. A named pipe or a device cannot hold an archive that is read back.
  bool special = false;
  std::string why;
  const std::string archivePath = rt::writeDestination(givenPath, special, why);
  if (archivePath.empty() || special) return code::CreateArchive;
  if (action < zipaction::Comment || action > zipaction::Freshen) return code::InternalError;
  const bool exists = existsAsNamed(archivePath);
  // The layout the archive has, or gets: self-extracting, split, or plain.
  detail::ArchiveLayout layout;
  if (exists && detail::inspectArchive(archivePath, layout) != 0) {
    if (detail::isProgramFile(archivePath)) return code::SfxNotModifiable;  // a program with no zip in it
    layout = {};  // not a zip: libzip says so below
  }
  const bool selfExtracting =
      exists ? layout.kind == detail::ArchiveLayout::SelfExtracting : endsWithNoCase(archivePath, ".exe");
  const bool split = !selfExtracting && (layout.kind == detail::ArchiveLayout::Split || (options & zipopt::MultiVolume));
  if (selfExtracting && (options & zipopt::MultiVolume)) return code::NoMultipleVolumes;
  std::string stub;
  if (selfExtracting && !exists && !detail::selfExtractingStub(stub)) return code::SfxNotFound;
  const bool joined = layout.kind != detail::ArchiveLayout::Plain;
  auto joinInto = [&](const std::string& to) {
    const long r = detail::joinArchive(archivePath, layout, to, &stub);
    return r == 0 ? 0 : selfExtracting ? code::SfxNotModifiable : r;
  };
  if (!exists && (action == zipaction::Comment || action == zipaction::Delete)) return code::ArchiveEmpty;
  if (action == zipaction::Comment && !((options & zipopt::ArchiveComment) && s.hasArchiveComment))
    return code::NothingToDo;
  if ((action == zipaction::Delete || action >= zipaction::Add) && s.include.empty())
    return code::BadFileSpec;

  // The files to add (found before the archive opens, so the archive is never among them).
  std::vector<Candidate> files;
  if (action >= zipaction::Add) {
    FileFinder finder(s, options, archivePath);
    for (const std::string& p : s.include) {
      if (s.includeNames)
        finder.addName(p);
      else
        finder.addPattern(p);
    }
    files = std::move(finder.found());
    if (files.empty()) return code::NothingToDo;
    std::set<std::string> names;
    for (const Candidate& c : files)
      if (!names.insert(c.stored).second) return code::RepeatedName;
  }

  // The archive is built under a name of its own and takes the archive's place only once whole:
  // with a temporary folder there, else beside the archive (the library writes its own temporary
  // file beside that name, which then carries our mark too). A run killed before it ends leaves
  // the archive as it was; the next run onto the same archive removes what it left.
  std::string workPath;
  std::string tempCopy;
  if ((options & zipopt::UseTempPath) && !s.tempPath.empty()) {
    std::string pattern = s.tempPath + "/lszXXXXXX";
    int fd = mkstemp(pattern.data());
    if (fd < 0) return code::TemporaryFile;
    ::close(fd);
    tempCopy = pattern;
    if (exists && joined) {
      if (const long r = joinInto(tempCopy); r != 0) {
        ::unlink(tempCopy.c_str());
        return r;
      }
    } else if (exists) {
      if (!copyFile(archivePath, tempCopy)) {
        ::unlink(tempCopy.c_str());
        return code::TemporaryFile;
      }
    } else {
      ::unlink(tempCopy.c_str());
    }
    workPath = tempCopy;
  } else {
    int fd = rt::makePartial(archivePath, workPath);
    if (fd < 0) return code::CreateOutput;
    ::close(fd);
    ::unlink(workPath.c_str());
    // The archive's members are read from a second name of the archive (or a copy where the
    // file system has none): the library's rewrite replaces that name, not the archive.
    if (exists && joined) {
      if (const long r = joinInto(workPath); r != 0) {
        ::unlink(workPath.c_str());
        return r;
      }
    } else if (exists && ::link(archivePath.c_str(), workPath.c_str()) != 0 && !copyFile(archivePath, workPath)) {
      ::unlink(workPath.c_str());
      return code::CreateOutput;
    }
  }
  struct TempGuard {
    std::string path;
    ~TempGuard() {
      if (!path.empty()) ::unlink(path.c_str());
    }
  } tempGuard{workPath};

  int ze = 0;
  zip_t* za = zip_open(workPath.c_str(), ZIP_CREATE, &ze);
  if (!za) return zipOpenError(ze);

  uint64_t total = 0;
  for (const Candidate& c : files) total += c.size;
  Reporter reporter(s.sink, total);
  std::vector<FileSource*> sources;
  std::vector<std::pair<zip_uint64_t, FileSource*>> byIndex;  // the sources by entry index
  std::vector<const Candidate*> written;
  std::vector<SourceOutcome> outcomes(files.size());  // by position in `files`
  bool anyChange = false;
  long result = 0;

  auto fail = [&](long code) {
    zip_discard(za);
    return code;
  };

  if (action == zipaction::Delete) {
    // The names as the listing shows them (code page 437 read as such), so that the members
    // chosen there are the ones found here.
    detail::CentralDirectory cd;
    if (detail::readCentralDirectory(workPath, cd) != detail::ReadResult::Ok ||
        static_cast<zip_int64_t>(cd.entries.size()) != zip_get_num_entries(za, 0))
      return fail(code::ZippingError);
    const Matcher include(s.include, s.includeNames);
    for (size_t i = 0; i < cd.entries.size(); ++i) {
      if (include.matches(cd.entries[i].name)) {
        if (zip_delete(za, static_cast<zip_uint64_t>(i)) != 0) return fail(code::InternalError);
        anyChange = true;
      }
    }
    if (!anyChange) return fail(code::NotMatched);
  }

  for (const Candidate& c : files) {
    const zip_int64_t existing = zip_name_locate(za, c.stored.c_str(), ZIP_FL_ENC_RAW);
    if (existing >= 0 && action != zipaction::Add) {
      zip_stat_t st;
      // Newer by more than the two seconds DOS times can tell apart.
      if (zip_stat_index(za, static_cast<zip_uint64_t>(existing), 0, &st) == 0 &&
          (st.valid & ZIP_STAT_MTIME) && c.mtime <= st.mtime + 1)
        continue;
    }
    if (existing < 0 && action == zipaction::Freshen) continue;
    auto* state = new FileSource;
    state->file = c;
    state->reporter = &reporter;
    state->outcome = &outcomes[static_cast<size_t>(&c - files.data())];
    zip_error_init(&state->error);
    zip_source_t* src = zip_source_function(za, fileSourceCallback, state);
    if (!src) {
      delete state;
      return fail(code::OutOfMemory);
    }
    zip_int64_t index;
    if (existing >= 0) {
      index = existing;
      if (zip_file_replace(za, static_cast<zip_uint64_t>(existing), src, 0) != 0) {
        zip_source_free(src);
        return fail(code::ZippingError);
      }
    } else {
      index = zip_file_add(za, c.stored.c_str(), src, ZIP_FL_ENC_GUESS);
      if (index < 0) {
        zip_source_free(src);
        return fail(code::ZippingError);
      }
    }
    sources.push_back(state);
    byIndex.emplace_back(static_cast<zip_uint64_t>(index), state);
    written.push_back(&c);
    anyChange = true;
    const auto ui = static_cast<zip_uint64_t>(index);
    if (level <= 0)
      zip_set_file_compression(za, ui, ZIP_CM_STORE, 0);
    else
      zip_set_file_compression(za, ui, ZIP_CM_DEFLATE, static_cast<zip_uint32_t>(std::min<long>(level, 9)));
    zip_file_set_external_attributes(za, ui, 0, ZIP_OPSYS_UNIX, externalAttributes(c));
    zip_file_set_mtime(za, ui, c.mtime, 0);
    if ((options & zipopt::Encrypt) && !s.password.empty())
      zip_file_set_encryption(za, ui, ZIP_EM_TRAD_PKWARE, s.password.c_str());
    if ((options & zipopt::FileComment) && !s.fileComment.empty())
      zip_file_set_comment(za, ui, s.fileComment.data(), static_cast<zip_uint16_t>(s.fileComment.size()), 0);
  }

  if ((options & zipopt::ArchiveComment) && s.hasArchiveComment) {
    zip_set_archive_comment(za, s.archiveComment.data(), static_cast<zip_uint16_t>(s.archiveComment.size()));
    anyChange = true;
  }

  time_t newest = 0;
  if (options & zipopt::LatestDate) {
    const zip_int64_t n = zip_get_num_entries(za, 0);
    for (zip_int64_t i = 0; i < n; ++i) {
      zip_stat_t st;
      if (zip_stat_index(za, static_cast<zip_uint64_t>(i), 0, &st) == 0 && (st.valid & ZIP_STAT_MTIME))
        newest = std::max(newest, st.mtime);
    }
  }

  if (!anyChange) {
    zip_discard(za);
    return 0;
  }
  // Deflated members are deflated on all the cores this process may use, ahead of libzip, which
  // writes them in order (encrypted ones as libzip does them).
  std::unique_ptr<Prefetch> prefetch;
  const unsigned cores = std::min(detail::DeflatePool::usableCores(), Prefetch::kMostWorkers);
  if (level > 0 && !((options & zipopt::Encrypt) && !s.password.empty()) && cores > 1 && !byIndex.empty()) {
    std::sort(byIndex.begin(), byIndex.end());
    std::vector<FileSource*> order;
    for (const auto& [index, source] : byIndex) order.push_back(source);
    prefetch = std::make_unique<Prefetch>(static_cast<int>(std::min<long>(level, 9)), cores, order);
  }
  zip_register_cancel_callback_with_state(za, [](zip_t*, void*) { return aborted() ? 1 : 0; }, nullptr, nullptr);
  if (zip_close(za) != 0) {
    if (prefetch) prefetch->stop();  // before the sources go with the archive
    bool cancelled = aborted();
    for (FileSource* f : sources) cancelled = cancelled || f->cancelled;
    result = zipCloseError(zip_get_error(za), cancelled);
    // The system's reason a write of the archive failed ("No space left on device", "File too
    // large"): the error code alone said only "Write error".
    if (zip_error_t* error = zip_get_error(za);
        !cancelled && zip_error_system_type(error) == ZIP_ET_SYS && zip_error_code_system(error) > 0) {
      std::lock_guard<std::mutex> lock(g_filterMutex);
      if (g_filterFailure.empty()) g_filterFailure = archivePath + ": " + std::strerror(zip_error_code_system(error));
    }
    zip_discard(za);
    return result;
  }

  if (existsAsNamed(workPath)) {
    std::vector<std::pair<const Candidate*, bool>> check;
    for (const Candidate* c : written) check.emplace_back(c, outcomes[static_cast<size_t>(c - files.data())].asIs);
    if (std::string why = verifyMembers(workPath, check); !why.empty()) {
      std::lock_guard<std::mutex> lock(g_filterMutex);
      g_filterFailure = why;
      return code::ZippingError;  // the work file goes; the archive stays as it was
    }
  }
  if (!existsAsNamed(workPath)) {
    ::unlink(archivePath.c_str());  // the work left no members
    if (split) detail::removeVolumes(archivePath);
  } else if (selfExtracting) {
    std::string beside;
    const int fd = rt::makePartial(archivePath, beside);
    if (fd < 0) return code::SfxAppend;
    ::close(fd);
    if (const long r = detail::writeSelfExtracting(workPath, stub, beside); r != 0) {
      ::unlink(beside.c_str());
      return r;
    }
    if (std::rename(beside.c_str(), archivePath.c_str()) != 0) {
      ::unlink(beside.c_str());
      return code::ReplaceArchive;
    }
  } else if (split) {
    if (const long r = detail::writeVolumes(workPath, archivePath, g_volumeSize.load()); r != 0) return r;
  } else if (tempCopy.empty()) {
    if (std::rename(workPath.c_str(), archivePath.c_str()) != 0) return code::ReplaceArchive;
  } else {
    // Copied back beside the archive, then renamed over it: the archive is whole at every moment.
    std::string beside;
    const int fd = rt::makePartial(archivePath, beside);
    if (fd >= 0) ::close(fd);
    if (fd < 0 || !copyFile(tempCopy, beside) || std::rename(beside.c_str(), archivePath.c_str()) != 0) {
      if (!beside.empty()) ::unlink(beside.c_str());
      return code::ReplaceArchive;
    }
  }
  if ((options & zipopt::LatestDate) && newest != 0) {
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = newest;
    times[0].tv_nsec = times[1].tv_nsec = 0;
    (void)utimensat(AT_FDCWD, archivePath.c_str(), times, 0);  // best effort: the archive is written
  }
  if (options & zipopt::MoveFiles)
    for (const Candidate* c : written) (void)::unlink(c->path.c_str());  // best effort, as zip -m
  return result;
}

// ---- unzip state --------------------------------------------------------------------------------

struct UnzipSettings {
  ProgressSink* sink = nullptr;
  std::string archive;
  std::vector<std::string> include;
  bool includeNames = false;  // `include` holds exact member names (LSUZ_INCLUDENAMES)
  std::string target;
  std::string password;
  std::string comment;
  std::vector<MemberRecord> listing;
  size_t next = 0;
  std::vector<std::string> problems;  // of the last extract or test
};
std::mutex g_unzipMutex;
UnzipSettings g_unzip;

long readError(detail::ReadResult r) {
  switch (r) {
    case detail::ReadResult::Ok: return 0;
    case detail::ReadResult::CannotOpen: return code::OpenArchive;
    case detail::ReadResult::NotZip: return code::FormatError;
    case detail::ReadResult::Damaged: return code::StructureError;
  }
  return code::ArchiveError;
}

MemberRecord makeRecord(const detail::CentralEntry& e, uint32_t index) {
  MemberRecord r;
  r.name = e.name;
  r.index = index;
  r.dosDate = e.dosDate;
  r.dosTime = e.dosTime;
  r.size = e.size;
  r.packed = e.packed;
  // Percent saved; an empty member saved nothing.
  r.ratio = e.size == 0 ? 0
                        : static_cast<int32_t>((static_cast<double>(e.size) - static_cast<double>(e.packed)) *
                                               100.0 / static_cast<double>(e.size));
  r.method = e.dataMethod();
  r.crc = e.crc;
  r.attributes = e.externalAttributes & 0xFFFF;
  r.deflateVariant = r.method == 8 ? (e.flags & 6) : 0;
  r.comment = e.comment;
  r.extra = e.flags;
  r.encrypted = e.flags & 1;
  r.symlink = e.isSymlink();
  return r;
}

long unzipOpenError(int ze) {
  switch (ze) {
    case ZIP_ER_NOENT:
    case ZIP_ER_OPEN:
    case ZIP_ER_READ: return code::OpenArchive;
    case ZIP_ER_MEMORY: return code::NoMemory;
    case ZIP_ER_NOZIP: return code::FormatError;
    default: return code::StructureError;
  }
}

std::string methodLabel(uint16_t method) {
  switch (method) {
    case 1: return "Shrink";
    case 2: case 3: case 4: case 5: return "Reduce";
    case 6: return "Implode";
    case 9: return "Deflate64";
    case 10: return "PKWARE DCL Implode";
    case 12: return "BZip2";
    case 14: return "LZMA";
    case 18: return "IBM TERSE";
    case 19: return "IBM LZ77";
    case 93: return "Zstandard";
    case 95: return "XZ";
    case 96: return "JPEG";
    case 97: return "WavPack";
    case 98: return "PPMd";
    default: return "method " + std::to_string(method);
  }
}

// Why this layer cannot read a member, or "" when it can.
std::string unsupportedReason(const detail::CentralEntry& e) {
  if (e.flags & 0x40) return "it is encrypted with PKWARE strong encryption, which is not supported";
  const uint16_t method = e.dataMethod();
  if (e.isAes()) {
    if (method != 0 && method != 8)
      return "it is compressed with " + methodLabel(method) + " under its AES encryption, which is not supported";
    if (e.aesBits == 0) return "its AES encryption is of a kind that is not supported";
    return {};
  }
  if (method != 0 && !zip_compression_method_supported(static_cast<zip_int32_t>(method), 0))
    return "it is compressed with " + methodLabel(method) + " (method " + std::to_string(method) +
           "), which is not supported";
  if ((e.flags & 1) && !zip_encryption_method_supported(ZIP_EM_TRAD_PKWARE, 0))
    return "its encryption is not supported";
  return {};
}

// Reads one member whole, handing its data to `out` (false from `out` ends the read with
// FatalWrite). 0, or a code with `why` said of the member.
long readMember(zip_t* za, const std::string& archive, zip_uint64_t index, const detail::CentralEntry& e,
                const std::string& password, const std::function<bool(const char*, size_t)>& out, std::string& why) {
  const bool encrypted = e.flags & 1;
  if (encrypted && password.empty()) {
    why = "it is encrypted and no password was given";
    return code::BadPassword;
  }
  if (e.isAes()) {
    bool stopped = false;
    auto feed = [&](const char* data, size_t n) {
      if (aborted()) return !(stopped = true);
      return out(data, n);
    };
    switch (detail::readAesMember(archive, e, password, feed)) {
      case detail::AesResult::Ok: return 0;
      case detail::AesResult::BadPassword: why = "the password is wrong"; return code::BadPassword;
      case detail::AesResult::Damaged:
        why = "its data do not match their authentication code (damaged, or a wrong password)";
        return code::CrcError;
      case detail::AesResult::NotSupported: why = unsupportedReason(e); return code::NotSupported;
      case detail::AesResult::ReadError: why = "it cannot be read"; return code::ReadError;
      case detail::AesResult::Stopped: return stopped ? code::Cancelled : code::FatalWrite;
    }
    return code::ReadError;
  }
  zip_file_t* zf = encrypted ? zip_fopen_index_encrypted(za, index, 0, password.c_str()) : zip_fopen_index(za, index, 0);
  if (!zf) {
    const int ze = zip_error_code_zip(zip_get_error(za));
    zip_error_clear(za);
    switch (ze) {
      case ZIP_ER_WRONGPASSWD:
      case ZIP_ER_NOPASSWD: why = "the password is wrong"; return code::BadPassword;
      case ZIP_ER_COMPNOTSUPP:
      case ZIP_ER_ENCRNOTSUPP: why = unsupportedReason(e); return code::NotSupported;
      case ZIP_ER_MEMORY: why = "out of memory"; return code::NoMemory;
      default: why = "it cannot be opened in the archive"; return code::StructureError;
    }
  }
  // The old zip encryption checks a password against one byte only: one wrong password in 256
  // gets past it and then fails as unreadable data.
  const bool weakKeyCheck = encrypted;
  long result = 0;
  std::vector<char> buffer(64 * 1024);
  for (;;) {
    if (aborted()) {
      result = code::Cancelled;
      break;
    }
    const zip_int64_t n = zip_fread(zf, buffer.data(), buffer.size());
    if (n < 0) {
      const int ze = zip_error_code_zip(zip_file_get_error(zf));
      if (ze == ZIP_ER_WRONGPASSWD || weakKeyCheck) {
        why = "the password is wrong, or the member is damaged";
        result = code::BadPassword;
      } else if (ze == ZIP_ER_CRC) {
        why = "its data do not match their CRC";
        result = code::CrcError;
      } else {
        why = "its data cannot be read";
        result = code::ReadError;
      }
      break;
    }
    if (n == 0) break;
    if (!out(buffer.data(), static_cast<size_t>(n))) {
      result = code::FatalWrite;
      break;
    }
  }
  zip_fclose(zf);
  return result;
}

// The process's file creation mask, read once (reading it means setting it for a moment).
mode_t creationMask() {
  static const mode_t mask = [] {
    const mode_t m = umask(0);
    umask(m);
    return m;
  }();
  return mask;
}

void restoreAttributes(const detail::CentralEntry& e, const zip_stat_t& st, const std::string& target) {
  mode_t mode = 0644;
  const mode_t unixMode = (e.externalAttributes >> 16) & 07777;
  if ((e.host() == 3 || (e.externalAttributes & 0x8000)) && unixMode != 0)
    mode = unixMode & 0777;
  else if (e.externalAttributes & 0x01)
    mode = 0444;
  (void)chmod(target.c_str(), mode & ~creationMask());  // best effort, as unzip does
  if (st.valid & ZIP_STAT_MTIME) {
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = st.mtime;
    times[0].tv_nsec = times[1].tv_nsec = 0;
    (void)utimensat(AT_FDCWD, target.c_str(), times, 0);  // best effort
  }
}

// Whether a link at `linkPath` (below the target folder, "/"-separated) to `target` leads to a
// place inside the target folder, by its text alone: relative, its ".." parts only at its start
// and no more of them than the link has folders above it. A ".." further on could climb out of
// whatever a link before it leads to, so it is refused.
bool linkStaysInside(const std::string& linkPath, const std::string& target) {
  if (target.empty() || target[0] == '/' || target.find('\0') != std::string::npos) return false;
  const size_t depth = static_cast<size_t>(std::count(linkPath.begin(), linkPath.end(), '/'));
  size_t up = 0;
  bool descended = false;
  size_t pos = 0;
  while (pos <= target.size()) {
    size_t next = target.find('/', pos);
    if (next == std::string::npos) next = target.size();
    const std::string part = target.substr(pos, next - pos);
    if (part == "..") {
      if (descended) return false;
      ++up;
    } else if (!part.empty() && part != ".") {
      descended = true;
    }
    pos = next + 1;
  }
  return up <= depth;
}

// One extract or test call.
class Extraction {
 public:
  Extraction(UnzipSettings& s, zip_t* za, std::string archive, std::string root, unsigned long options, bool test)
      : m_s(s), m_za(za), m_archive(std::move(archive)), m_root(std::move(root)), m_options(options), m_test(test) {}

  // 0 or the member's code; the member's problem noted.
  long member(zip_uint64_t index, const detail::CentralEntry& e, Reporter& reporter) {
    const std::string& name = e.name;
    // Unix hosts (our own archives among them) write "\" and ":" as letters of a name.
    const bool dosName = e.host() != 3 && e.host() != 19;
    const bool isFolder = !name.empty() && (name.back() == '/' || (dosName && name.back() == '\\'));
    std::string relative = safeRelativeName(name, dosName);
    if (m_options & unzipopt::NoPaths) relative = baseName(relative);
    if (isFolder) {
      if (m_test || (m_options & unzipopt::NoPaths) || relative.empty()) return 0;
      return note(name, folders(relative));
    }
    if (relative.empty()) return note(name, code::ArchiveError, "its name leaves nothing to write");
    if (std::string why = unsupportedReason(e); !why.empty()) return note(name, code::NotSupported, why);
    if (m_test) return note(name, readMember(m_za, m_archive, index, e, m_s.password, counter(reporter), m_why));

    const size_t slash = relative.find_last_of('/');
    if (slash != std::string::npos)
      if (long r = folders(relative.substr(0, slash)); r != 0) return note(name, r);
    const std::string path = m_root + "/" + relative;
    struct stat existing {};
    if (::lstat(path.c_str(), &existing) == 0) {
      if (!(m_options & unzipopt::Overwrite)) return 0;
      if (S_ISDIR(existing.st_mode)) return note(name, code::CreateOutput, "a folder of that name is in the way");
    }
    if (e.isSymlink()) return note(name, link(index, e, relative, path, reporter));
    return note(name, file(index, e, path, reporter));
  }

 private:
  std::function<bool(const char*, size_t)> counter(Reporter& reporter) {
    return [&reporter](const char*, size_t n) {
      reporter.advance(n);
      return true;
    };
  }

  long note(const std::string& name, long r, const std::string& why = {}) {
    if (r != 0 && r != code::Cancelled) {
      const std::string& text = why.empty() ? m_why : why;
      m_s.problems.push_back(name + ": " + (text.empty() ? std::string("it could not be written") : text) + ".");
    }
    m_why.clear();
    return r;
  }

  // Makes the folders of `relative` below the root, never through a symbolic link. Each folder
  // is looked at once a run; an existing one is swept of partial files that ended programs left.
  long folders(const std::string& relative) {
    size_t pos = 0;
    while (pos <= relative.size()) {
      size_t next = relative.find('/', pos);
      if (next == std::string::npos) next = relative.size();
      const std::string part = relative.substr(0, next);
      pos = next + 1;
      if (part.empty() || m_known.count(part)) continue;
      const std::string full = m_root + "/" + part;
      struct stat st {};
      if (::lstat(full.c_str(), &st) != 0) {
        if (::mkdir(full.c_str(), 0777) != 0 && errno != EEXIST) {
          m_why = "the folder " + part + " cannot be made (" + std::strerror(errno) + ")";
          return code::CreateDirectory;
        }
        if (::lstat(full.c_str(), &st) != 0) return code::CreateDirectory;
      } else if (S_ISDIR(st.st_mode)) {
        (void)rt::sweepFolderPartials(full);  // best effort: leftovers only
      }
      if (S_ISLNK(st.st_mode)) {
        m_why = "its folder " + part + " is a symbolic link, which is not followed";
        return code::UnsafeLink;
      }
      if (!S_ISDIR(st.st_mode)) {
        m_why = part + " is not a folder";
        return code::CreateDirectory;
      }
      m_known.insert(part);
    }
    return 0;
  }

  long file(zip_uint64_t index, const detail::CentralEntry& e, const std::string& path, Reporter& reporter) {
    std::string temp;
    const int fd = rt::makePartialUnswept(path, temp);
    if (fd < 0) {
      m_why = std::string("it cannot be written (") + std::strerror(errno) + ")";
      return code::CreateOutput;
    }
    FILE* out = fdopen(fd, "wb");
    if (!out) {
      ::close(fd);
      ::unlink(temp.c_str());
      return code::CreateOutput;
    }
    int writeErrno = 0;
    long r = readMember(m_za, m_archive, index, e, m_s.password,
                        [&](const char* data, size_t n) {
                          if (std::fwrite(data, 1, n, out) != n) {
                            writeErrno = errno;
                            return false;
                          }
                          reporter.advance(n);
                          return true;
                        },
                        m_why);
    if (std::fclose(out) != 0 && r == 0) {
      writeErrno = errno;
      r = code::FatalWrite;
    }
    if (r == code::FatalWrite) {
      m_why = std::string("it cannot be written (") + std::strerror(writeErrno) + ")";
      r = writeErrno == ENOSPC ? code::DiskFull : code::FatalWrite;
    }
    if (r != 0) {
      ::unlink(temp.c_str());
      return r;
    }
    zip_stat_t st;
    zip_stat_init(&st);
    (void)zip_stat_index(m_za, index, 0, &st);  // for the time; without it the file keeps its own
    restoreAttributes(e, st, temp);
    if (std::rename(temp.c_str(), path.c_str()) != 0) {
      m_why = std::string("it cannot be put in place (") + std::strerror(errno) + ")";
      ::unlink(temp.c_str());
      return code::CreateOutput;
    }
    return 0;
  }

  long link(zip_uint64_t index, const detail::CentralEntry& e, const std::string& relative, const std::string& path,
            Reporter& reporter) {
    std::string target;
    long r = readMember(m_za, m_archive, index, e, m_s.password,
                        [&](const char* data, size_t n) {
                          reporter.advance(n);
                          target.append(data, n);
                          return target.size() < 4096;
                        },
                        m_why);
    if (r == code::FatalWrite) {
      m_why = "its link target is too long";
      return code::UnsafeLink;
    }
    if (r != 0) return r;
    if (!linkStaysInside(relative, target)) {
      m_why = "a symbolic link to " + target + ", which leads outside the destination folder; it was not restored";
      return code::UnsafeLink;
    }
    // Made beside its place and renamed over it: a link or file of that name is replaced, and
    // nothing it leads to is touched.
    std::string temp;
    const int fd = rt::makePartialUnswept(path, temp);
    if (fd < 0) return code::CreateOutput;
    ::close(fd);
    ::unlink(temp.c_str());
    if (::symlink(target.c_str(), temp.c_str()) != 0 || std::rename(temp.c_str(), path.c_str()) != 0) {
      m_why = std::string("the link cannot be made (") + std::strerror(errno) + ")";
      ::unlink(temp.c_str());
      return code::CreateOutput;
    }
    return 0;
  }

  UnzipSettings& m_s;
  zip_t* m_za;
  std::string m_archive, m_root;
  unsigned long m_options;
  bool m_test;
  std::string m_why;
  std::unordered_set<std::string> m_known;  // folders below the root found or made, no link among them
};

long unzipWork(UnzipSettings& s, long action, unsigned long options) {
  if (s.archive.empty()) return code::OpenArchive;
  // Archives and folders the user names are those of exactly their names: another file or folder
  // whose name differs only in case is not read, written, emptied or deleted in their place.
  std::string archive = rt::normalizePath(s.archive);
  // A self-extracting or split archive is read as the one plain zip it holds.
  struct Joined {
    std::string path;
    ~Joined() {
      if (!path.empty()) ::unlink(path.c_str());
    }
  } joined;
  detail::ArchiveLayout layout;
  if (const long r = detail::inspectArchive(archive, layout); r == code::OpenArchive && existsAsNamed(archive)) {
    return r;  // a volume is missing
  } else if (r == 0 && layout.kind != detail::ArchiveLayout::Plain) {
    std::string pattern = (fs::temp_directory_path() / "ov-zip-XXXXXX").string();
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) return code::CreateOutput;
    ::close(fd);
    joined.path = pattern;
    if (const long j = detail::joinArchive(archive, layout, joined.path); j != 0) return j;
    archive = joined.path;
  }
  detail::CentralDirectory cd;
  if (long r = readError(detail::readCentralDirectory(archive, cd)); r != 0) return r;
  s.comment = cd.comment;
  if (action == unzipaction::HasComment) return cd.comment.empty() ? 0 : 1;
  const Matcher include(s.include, s.includeNames);
  if (action == unzipaction::Count) {
    s.listing.clear();
    s.next = 0;
    for (size_t i = 0; i < cd.entries.size(); ++i)
      if (include.empty() || include.matches(cd.entries[i].name))
        s.listing.push_back(makeRecord(cd.entries[i], static_cast<uint32_t>(i)));
    return static_cast<long>(s.listing.size());
  }
  if (action != unzipaction::Extract && action != unzipaction::Test) return code::ArchiveError;
  s.problems.clear();

  int ze = 0;
  zip_t* za = zip_open(archive.c_str(), ZIP_RDONLY, &ze);
  if (!za) return unzipOpenError(ze);
  struct Closer {
    zip_t* za;
    ~Closer() { zip_discard(za); }
  } closer{za};
  // Both readers must see the same members, so that an index means the same member to both.
  if (zip_get_num_entries(za, 0) != static_cast<zip_int64_t>(cd.entries.size())) return code::StructureError;

  const bool test = action == unzipaction::Test;
  std::vector<size_t> chosen;
  uint64_t total = 0;
  for (size_t i = 0; i < cd.entries.size(); ++i) {
    if (!include.empty() && !include.matches(cd.entries[i].name)) continue;
    chosen.push_back(i);
    total += cd.entries[i].size;
  }
  if (chosen.empty()) return code::FileNotMatched;

  std::string root = s.target.empty() ? std::string(".") : rt::normalizePath(s.target);
  if (!test) {
    // The target folder itself may be a link of the user's; below it, nothing is followed.
    std::error_code ec;
    fs::create_directories(root, ec);
    char* real = ::realpath(root.c_str(), nullptr);
    if (!real) return code::CreateDirectory;
    root = real;
    std::free(real);
    (void)rt::sweepFolderPartials(root);  // best effort: leftovers only
  }
  Extraction extraction(s, za, archive, root, options, test);
  Reporter reporter(s.sink, total);
  long first = 0;
  for (size_t i : chosen) {
    if (aborted()) return code::Cancelled;
    const detail::CentralEntry& e = cd.entries[i];
    reporter.startFile(e.name, e.size);
    const long r = extraction.member(static_cast<zip_uint64_t>(i), e, reporter);
    reporter.finishFile();
    if (r == code::Cancelled) return r;
    if (r != 0 && first == 0) first = r;  // the other members are still worked on
  }
  return first;
}

}  // namespace

namespace {
std::vector<std::string> withoutEmpty(const std::vector<std::string>& patterns) {
  std::vector<std::string> out;
  for (const std::string& p : patterns)
    if (!p.empty()) out.push_back(p);
  return out;
}
}  // namespace

std::vector<std::string> splitPatternList(std::string_view list) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < list.size()) {
    while (i < list.size() && list[i] == ' ') ++i;
    if (i >= list.size()) break;
    std::string word;
    if (list[i] == '"') {
      size_t close = list.find('"', i + 1);
      if (close == std::string_view::npos) close = list.size();
      word = std::string(list.substr(i + 1, close - i - 1));
      i = close + 1;
    } else {
      size_t end = list.find(' ', i);
      if (end == std::string_view::npos) end = list.size();
      word = std::string(list.substr(i, end - i));
      i = end;
    }
    if (!word.empty()) out.push_back(std::move(word));
  }
  return out;
}

void AbortAll() { g_abort.store(true); }

void setVolumeSize(uint64_t bytes) { g_volumeSize.store(std::max(bytes, kSmallestVolumeSize)); }

long LSZIP_INIT(ProgressSink* sink) {
  std::lock_guard lock(g_zipMutex);
  g_zip = ZipSettings{};
  g_zip.sink = sink;
  g_abort.store(false);
  return 1;
}
long LSZIP_VER() { return kLibraryVersion; }
long LSZIP_SETARCHIVECMT(std::string_view comment) {
  if (comment.size() > 65535) return 0;
  std::lock_guard lock(g_zipMutex);
  g_zip.archiveComment = std::string(comment);
  g_zip.hasArchiveComment = true;
  return 1;
}
long LSZIP_SETFILECMT(std::string_view comment) {
  // A member's comment holds at most 65,535 bytes in the archive: a longer one is refused whole,
  // as the archive's own comment is, and the comment set before stays.
  if (comment.size() > 65535) return 0;
  std::lock_guard lock(g_zipMutex);
  g_zip.fileComment = std::string(comment);
  return 1;
}
void LSZIP_PASSWORD(std::string_view password) {
  std::lock_guard lock(g_zipMutex);
  g_zip.password = std::string(password);
}
long LSZIP_SETDATE(std::string_view before, std::string_view after) {
  std::lock_guard lock(g_zipMutex);
  g_zip.before = 0;
  auto parse = [](std::string_view d, time_t& out) {
    if (d.size() != 8 || d.find_first_not_of("0123456789") != std::string_view::npos) return false;
    int month = std::stoi(std::string(d.substr(0, 2))), day = std::stoi(std::string(d.substr(2, 2)));
    int year = std::stoi(std::string(d.substr(4, 4)));
    if (month < 1 || month > 12 || year < 1980 || day < 1 || day > rt::daysInMonth(month, year)) return false;
    struct tm tm {};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_isdst = -1;
    out = mktime(&tm);
    return true;
  };
  time_t b = 0, a = 0;
  if (!before.empty() && !parse(before, b)) return 0;
  if (!after.empty() && !parse(after, a)) return 0;
  g_zip.before = b;
  return 1;
}
long LSZIP_SETTEMPATH(std::string_view folder) {
  std::string path = rt::normalizePath(folder);
  struct stat st {};
  std::lock_guard lock(g_zipMutex);
  if (folder.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    g_zip.tempPath.clear();
    return 0;
  }
  g_zip.tempPath = path;
  return 1;
}
long LSZIP_REMOVEARCHIVE(std::string_view path) {
  std::string p = rt::normalizePath(path);
  if (::unlink(p.c_str()) != 0 && errno != ENOENT) return 0;
  detail::removeVolumes(p);  // a split archive's other volumes go with it
  return 1;
}
long LSZIP_INCLUDE(std::string_view list) {
  std::lock_guard lock(g_zipMutex);
  g_zip.include = splitPatternList(list);
  g_zip.includeNames = false;
  return static_cast<long>(g_zip.include.size());
}
long LSZIP_INCLUDENAMES(const std::vector<std::string>& names) {
  std::lock_guard lock(g_zipMutex);
  g_zip.include = names;
  g_zip.includeNames = true;
  return static_cast<long>(names.size());
}
long LSZIP_EXCLUDE(std::string_view list) {
  std::lock_guard lock(g_zipMutex);
  g_zip.exclude = splitPatternList(list);
  return static_cast<long>(g_zip.exclude.size());
}
long LSZIP_INCLUDEPATTERNS(const std::vector<std::string>& patterns) {
  std::lock_guard lock(g_zipMutex);
  g_zip.include = withoutEmpty(patterns);
  g_zip.includeNames = false;
  return static_cast<long>(g_zip.include.size());
}
long LSZIP_EXCLUDEPATTERNS(const std::vector<std::string>& patterns) {
  std::lock_guard lock(g_zipMutex);
  g_zip.exclude = withoutEmpty(patterns);
  return static_cast<long>(g_zip.exclude.size());
}
long LSZIP_EXECUTE(std::string_view archive, long action, long level, unsigned long options) {
  std::lock_guard lock(g_zipMutex);
  long r = code::Cancelled;
  try {
    if (!aborted()) r = zipExecute(g_zip, rt::normalizePath(archive), action, level, options);
  } catch (const std::bad_alloc&) {
    r = code::OutOfMemory;
  } catch (...) {
    r = code::InternalError;
  }
  g_abort.store(false);
  // Patterns, the date limit and the comments serve one call.
  g_zip.include.clear();
  g_zip.includeNames = false;
  g_zip.exclude.clear();
  g_zip.before = 0;
  if (options & zipopt::ArchiveComment) g_zip.hasArchiveComment = false;
  g_zip.fileComment.clear();
  return r;
}

long LSUZ_INIT(ProgressSink* sink) {
  std::lock_guard lock(g_unzipMutex);
  g_unzip = UnzipSettings{};
  g_unzip.sink = sink;
  g_abort.store(false);
  return 1;
}
long LSUZ_VER() { return kLibraryVersion; }
void LSUZ_RESET() {
  std::lock_guard lock(g_unzipMutex);
  ProgressSink* sink = g_unzip.sink;
  g_unzip = UnzipSettings{};
  g_unzip.sink = sink;
}
long LSUZ_ZIPNAME(std::string_view archive) {
  std::lock_guard lock(g_unzipMutex);
  g_unzip.archive = std::string(archive);
  return !archive.empty() && existsAsNamed(archive) ? 1 : 0;
}
long LSUZ_INCLUDE(std::string_view list) {
  std::lock_guard lock(g_unzipMutex);
  g_unzip.include = splitPatternList(list);
  g_unzip.includeNames = false;
  return static_cast<long>(g_unzip.include.size());
}
long LSUZ_INCLUDEPATTERNS(const std::vector<std::string>& patterns) {
  std::lock_guard lock(g_unzipMutex);
  g_unzip.include = withoutEmpty(patterns);
  g_unzip.includeNames = false;
  return static_cast<long>(g_unzip.include.size());
}
long LSUZ_INCLUDENAMES(const std::vector<std::string>& names) {
  std::lock_guard lock(g_unzipMutex);
  g_unzip.include = names;
  g_unzip.includeNames = true;
  return static_cast<long>(names.size());
}
long LSUZ_EXTRACTTO(std::string_view folder) {
  std::lock_guard lock(g_unzipMutex);
  g_unzip.target = std::string(folder);
  return 1;
}
void LSUZ_PASSWORD(std::string_view password) {
  std::lock_guard lock(g_unzipMutex);
  g_unzip.password = std::string(password);
}
long LSUZ_EXECUTE(long action, unsigned long options) {
  std::lock_guard lock(g_unzipMutex);
  long r = code::Cancelled;
  try {
    if (!aborted()) r = unzipWork(g_unzip, action, options);
  } catch (const std::bad_alloc&) {
    r = code::NoMemory;
  } catch (...) {
    r = code::ArchiveError;
  }
  g_abort.store(false);
  return r;
}
std::string LSUZ_GETCMT() {
  std::lock_guard lock(g_unzipMutex);
  return g_unzip.comment;
}
std::vector<std::string> lastMemberProblems() {
  std::lock_guard lock(g_unzipMutex);
  return g_unzip.problems;
}
long LSUZ_GETNEXT(MemberRecord& record) {
  std::lock_guard lock(g_unzipMutex);
  if (g_unzip.next >= g_unzip.listing.size()) return 1;
  record = g_unzip.listing[g_unzip.next++];
  return 0;
}

}  // namespace ov::zip
