#include "backup/data_file_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <filesystem>

#include "datalib/globals.h"
#include "platform/files/file.h"
#include "platform/rt/partial_file.h"

namespace ov::backup {
namespace {

constexpr const char* kJournals[] = {"-wal", "-shm", "-journal"};

// The data file a journal belongs to ("" when `path` names no journal).
std::string journalOwner(const std::string& path) {
  for (const char* suffix : kJournals) {
    const size_t n = std::strlen(suffix);
    if (path.size() > n && path.compare(path.size() - n, n, suffix) == 0) return path.substr(0, path.size() - n);
  }
  return {};
}

// Plain data files start with the database's own header; encrypted ones with nothing readable.
bool looksPlain(const std::string& path) {
  char head[16] = {};
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool plain = ::pread(fd, head, sizeof head, 0) == 16 && std::memcmp(head, "SQLite format 3", 16) == 0;
  ::close(fd);
  return plain;
}

// Every page size of the database is a multiple of 512 bytes, and so is the size of every file
// it writes (and of every moment of one being written: the system extends files by whole pages).
bool wholePages(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && st.st_size % 512 == 0;
}

// The copies are made in the temporary folder under the names of partial files of this one
// ("ovback.ov-partial-<machine>-<process id>-XXXXXX", mode 0600): a backup killed while it ran
// leaves whole copies of the data files there, which the next backup removes. They were named
// "ovbackXXXXXX" and stayed for good.
std::string copyTarget() {
  std::error_code ec;
  std::filesystem::path folder = std::filesystem::temp_directory_path(ec);
  return (ec ? std::string("/tmp") : folder.string()) + "/ovback";
}

std::string temporaryFile() {
  std::string path;
  const int fd = rt::makePartialUnswept(copyTarget(), path);
  if (fd < 0) return {};
  ::close(fd);
  return path;
}

}  // namespace

DataFileSource::DataFileSource(std::string password) : m_password(std::move(password)) {
  (void)rt::sweepPartials(copyTarget());  // best effort: a copy left stays until the next backup
}

DataFileSource::~DataFileSource() {
  for (const auto& [path, temp] : m_made) ::unlink(temp.c_str());
}

zip::SourceAnswer DataFileSource::copy(const std::string& path) {
  {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_copied.wait(lock, [&] { return m_copying.count(path) == 0; });
    if (auto it = m_made.find(path); it != m_made.end()) {
      zip::SourceAnswer a;
      a.kind = zip::SourceAnswer::Replaced;
      a.path = it->second;
      m_made.erase(it);
      return a;
    }
    m_copying.insert(path);
  }
  return copyClaimed(path);
}

zip::SourceAnswer DataFileSource::copyClaimed(const std::string& path) {
  zip::SourceAnswer a;
  const bool plain = looksPlain(path);
  if (!plain && !wholePages(path)) {  // no encrypted data file: no try with the key
    remember(path, false);
    return a;
  }
  const std::string temp = temporaryFile();
  if (temp.empty()) {
    remember(path, std::nullopt);
    a.kind = zip::SourceAnswer::Failed;
    a.detail = path + ": no temporary file for its copy (" + std::strerror(errno) + ")";
    return a;
  }
  std::string detail;
  switch (db::copyStorageFile(path, plain ? std::string() : m_password, temp, detail)) {
    case db::StorageCopy::Made:
      remember(path, true);
      a.kind = zip::SourceAnswer::Replaced;
      a.path = temp;
      return a;
    case db::StorageCopy::NotDataFile:
      remember(path, false);
      break;
    case db::StorageCopy::Failed:
      remember(path, true);
      a.kind = zip::SourceAnswer::Failed;
      a.detail = detail;
      break;
  }
  ::unlink(temp.c_str());
  return a;
}

void DataFileSource::remember(const std::string& path, std::optional<bool> dataFile) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (dataFile) m_dataFiles[path] = *dataFile;
    m_copying.erase(path);
  }
  m_copied.notify_all();
}

bool DataFileSource::isDataFile(const std::string& path) {
  {
    // A copy of the file under way (its own member's) tells: no second copy to find out.
    std::unique_lock<std::mutex> lock(m_mutex);
    m_copied.wait(lock, [&] { return m_copying.count(path) == 0; });
    if (auto it = m_dataFiles.find(path); it != m_dataFiles.end()) return it->second;
    m_copying.insert(path);
  }
  // The journal came first: the copy made to find out is kept for the data file's own member.
  zip::SourceAnswer a = copyClaimed(path);
  std::lock_guard<std::mutex> lock(m_mutex);
  if (a.kind == zip::SourceAnswer::Replaced) {
    auto [it, added] = m_made.emplace(path, a.path);
    if (!added) ::unlink(a.path.c_str());
  }
  return m_dataFiles[path];
}

zip::SourceAnswer DataFileSource::answer(const std::string& path) {
  const std::string owner = journalOwner(path);
  if (!owner.empty() && ::access(owner.c_str(), F_OK) == 0 && isDataFile(owner)) {
    // Its content is in the copy of its data file; a journal of another moment restored beside
    // that copy would be replayed into it.
    zip::SourceAnswer a;
    a.kind = zip::SourceAnswer::Empty;
    return a;
  }
  return copy(path);
}

DataFileSourceScope::DataFileSourceScope() : m_source(std::string(files::kMasterFileOwner)) {
  zip::setSourceFilter([this](const std::string& path) { return m_source.answer(path); });
}

DataFileSourceScope::~DataFileSourceScope() { zip::setSourceFilter({}); }

}  // namespace ov::backup
