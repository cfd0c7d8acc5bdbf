// Small helpers of the backup tests: a scratch folder that is current while a test runs, files,
// data files as the programs make them, and the output of a shell command (Info-ZIP's zip, unzip and zipinfo are the oracles).
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "datalib/files.h"
#include "datalib/globals.h"
#include "datalib/records.h"
#include "platform/files/file.h"
#include "platform/files/tests/fixture.h"

namespace ov::backup::test {

namespace fs = std::filesystem;

inline std::string run(const std::string& command, int* status = nullptr) {
  std::string out;
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  if (!p) return out;
  std::array<char, 4096> buf{};
  size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
  int rc = pclose(p);
  if (status) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return out;
}

inline std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void writeFile(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

inline std::set<std::string> zipNames(const fs::path& archive) {
  std::set<std::string> out;
  std::istringstream in(run("zipinfo -1 '" + archive.string() + "'"));
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) out.insert(line);
  return out;
}

// A data file as the programs make it (the owner key, the table layer's catalogue) whose
// records are named `tag`; `records` of them, to fill pages.
inline void makeDataFile(const fs::path& path, const std::string& tag, int records = 3) {
  fs::create_directories(path.parent_path());
  db::testing::Person buf;
  db::File f(db::testing::personDecl(buf, path.string(), std::string(files::kMasterFileOwner)));
  ASSERT_EQ(f.create(), rt::Err::None) << path;
  ASSERT_EQ(f.open(), rt::Err::None) << path;
  for (int i = 1; i <= records; ++i) {
    f.clear();
    buf.id = i;
    buf.name = tag;
    ASSERT_EQ(f.add(), rt::Err::None);
  }
  ASSERT_EQ(f.close(), rt::Err::None);
  // The table layer keeps an emptied journal beside a closed file; a copy of it goes without.
  for (const char* j : {"-wal", "-shm"}) {
    fs::path journal = path;
    journal += j;
    if (j[1] == 'w') {
      ASSERT_EQ(fs::file_size(journal), 0u) << "every change is in the file itself";
    }
    fs::remove(journal);
  }
}

// The name in the first record of a data file, "" when it cannot be read as one.
inline std::string tagIn(const fs::path& path) {
  db::testing::Person buf;
  db::File f(db::testing::personDecl(buf, path.string(), std::string(files::kMasterFileOwner)));
  if (f.open() != rt::Err::None) return {};
  std::string tag;
  f.set();
  if (f.next() == rt::Err::None) tag = buf.name.str();
  (void)f.close();
  return tag;
}

// A temporary folder, current while it lives; XDG_CONFIG_HOME points into it, so INI files named
// without a folder land there too.
class Scratch {
 public:
  Scratch() {
    char tmpl[] = "/tmp/ovbackupXXXXXX";
    m_dir = mkdtemp(tmpl);
    m_old = fs::current_path();
    fs::create_directories(m_dir / "config");
    setenv("XDG_CONFIG_HOME", (m_dir / "config").c_str(), 1);
    fs::create_directories(m_dir / "work");
    fs::current_path(m_dir / "work");
  }
  ~Scratch() {
    fs::current_path(m_old);
    std::error_code ec;
    fs::remove_all(m_dir, ec);
  }
  const fs::path& root() const { return m_dir; }
  fs::path work() const { return m_dir / "work"; }

 private:
  fs::path m_dir, m_old;
};

// Settings of the data (as the settings dialog stores them) in the data file at `path`.
inline void putSettings(const fs::path& path, const std::vector<std::pair<std::string, std::string>>& values) {
  files::ConfigurationRec rec{};
  db::FileDecl d = files::CONFIGURATION.decl();
  const std::string name = path.string() + "\\!CF";
  d.name = name.c_str();
  d.nameFrom = nullptr;
  d.buffer = &rec;
  d.bufferSize = sizeof rec;
  d.owner = [] { return std::string(files::kMasterFileOwner); };
  db::File f(d);
  ASSERT_EQ(f.create(), rt::Err::None);
  ASSERT_EQ(f.open(), rt::Err::None);
  for (const auto& [key, value] : values) {
    f.clear();
    rec.DataType = key;
    rec.DataValue = value;
    ASSERT_EQ(f.add(), rt::Err::None);
  }
  ASSERT_EQ(f.close(), rt::Err::None);
  for (const char* j : {"-wal", "-shm"}) fs::remove(path.string() + j);
}

}  // namespace ov::backup::test
