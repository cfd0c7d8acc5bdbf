// What a backup archives for each file: a data file as one commit left it, copied through the
// database while ov98 may be writing it, and its journals ("-wal", "-shm", "-journal") as empty
// members, since the copy holds everything they held. Any other file is read byte for byte as it
// is. A data file is one that the table layer made (it opens with the owner password, or none,
// and holds the layer's catalogue); a user's own database, or any file the database engine would
// merely open, is another file.
#pragma once

#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "platform/libs/zip/zip_library.h"

namespace ov::backup {

class DataFileSource {
 public:
  // Removes the copies a backup killed while it ran left in the temporary folder.
  explicit DataFileSource(std::string password);
  // Removes the copies made for a journal's question that no member took.
  ~DataFileSource();
  DataFileSource(const DataFileSource&) = delete;
  DataFileSource& operator=(const DataFileSource&) = delete;
  zip::SourceAnswer answer(const std::string& path);

 private:
  // Copies `path` into a new temporary file when it is a data file: the answer for it. A copy
  // that a journal's question made already is taken instead of making another.
  zip::SourceAnswer copy(const std::string& path);
  // The copy itself, once this thread has claimed `path` in m_copying.
  zip::SourceAnswer copyClaimed(const std::string& path);
  bool isDataFile(const std::string& path);
  // What a copy of `path` found out (nothing when it could not try); the copy is over.
  void remember(const std::string& path, std::optional<bool> dataFile);

  std::string m_password;
  // The zip library asks for several files at once, each file once: a journal's answer waits
  // for its data file's copy under way, and a copy a journal's answer made waits for its data
  // file's member, so that no data file is copied twice.
  std::mutex m_mutex;
  std::condition_variable m_copied;
  std::map<std::string, bool> m_dataFiles;   // by path, as found out so far
  std::set<std::string> m_copying;           // copies under way
  std::map<std::string, std::string> m_made;  // copies made for a journal's answer, by path
};

// Installs a DataFileSource with the data files' owner password for the zip calls of this
// thread's backup while it lives; the default source comes back at its end.
class DataFileSourceScope {
 public:
  DataFileSourceScope();
  ~DataFileSourceScope();
  DataFileSourceScope(const DataFileSourceScope&) = delete;
  DataFileSourceScope& operator=(const DataFileSourceScope&) = delete;

 private:
  DataFileSource m_source;
};

}  // namespace ov::backup
