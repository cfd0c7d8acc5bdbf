// Backing up a 100 MB data folder to a zip archive the way qmtback does it ("qmtback BACKUP=archive
// PATH=folder /S": the data files copied through the database, everything else read as it is,
// deflated at level 6), and the same folder with Info-ZIP's zip ("zip -r -q -6") in the same run.
// The folder is made once per run: two encrypted data files, a log folder, compressible text
// (reports, exports) and incompressible bytes (attachments). Each archive is checked after it is
// made (unzip -t and its member list when unzip is installed, else our own reader); a run whose
// archive is not whole stops with an error rather than time it.
// Prints ours_s, zip_s, ours/zip as "ratio", and both archives' sizes in MB.
// Needs /usr/bin/zip (Debian package zip).
//
//   build/bench/backup_bench            (OV_BACKUP_BENCH_MB=N for another folder size)

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "backup/backup_runner.h"
#include "datalib/globals.h"
#include "platform/files/detail/storage.h"
#include "platform/libs/zip/zip_library.h"
#include "platform/rt/command_line.h"

namespace {

namespace fs = std::filesystem;
using namespace ov::backup;
using Clock = std::chrono::steady_clock;

const int64_t kSize = (std::getenv("OV_BACKUP_BENCH_MB") ? std::atoll(std::getenv("OV_BACKUP_BENCH_MB")) : 100LL) << 20;

// A temporary folder for the run: the data folder, the archives and the configuration.
class Workspace {
 public:
  Workspace() {
    std::string pattern = (fs::temp_directory_path() / "ovbackbenchXXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) m_root = pattern;
  }
  ~Workspace() {
    std::error_code ec;
    if (!m_root.empty()) fs::remove_all(m_root, ec);
  }
  bool ok() const { return !m_root.empty(); }
  fs::path data() const { return m_root / "data"; }
  fs::path path(const char* name) const { return m_root / name; }

 private:
  fs::path m_root;
};

// Deterministic bytes that do not compress.
class Noise {
 public:
  explicit Noise(uint64_t seed) : m_state(seed) {}
  uint64_t next() {
    m_state ^= m_state << 13;
    m_state ^= m_state >> 7;
    m_state ^= m_state << 17;
    return m_state;
  }

 private:
  uint64_t m_state;
};

bool writeAll(const fs::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
  return bool(out);
}

// An encrypted data file of `rows` task-like records, as the programs write them.
std::string makeDataFile(const fs::path& p, int rows) {
  std::shared_ptr<ov::db::detail::Storage> s;
  std::string detail;
  if (ov::db::detail::Storage::acquire(p.string(), std::string(ov::files::kMasterFileOwner), true, false, s, detail) !=
      ov::rt::Err::None)
    return p.string() + ": " + detail;
  const std::string n = std::to_string(rows);
  const std::string fill =
      "WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < " + n +
      ") INSERT INTO task SELECT n, printf('Task %d: copy the reports of department %d', n, n % 97),"
      " printf('Every %d day(s) at %02d:%02d', 1 + n % 7, n % 24, n % 60), 81000 + n % 3650, 1 + n % 8640000,"
      " printf('/home/user/bin/report --department=%d --out=/srv/reports/%d.csv', n % 97, n),"
      " printf('Added by user %d; checked %d times; last result %d.', n % 13, n % 1000, n % 3) || "
      " substr('The quick brown fox jumps over the lazy dog. ', 1 + n % 20) FROM c";
  const std::string steps[] = {
      "CREATE TABLE task(id INTEGER PRIMARY KEY, name TEXT, schedule TEXT, next_date INTEGER, next_time INTEGER,"
      " command TEXT, notes TEXT)",
      fill,
      "CREATE INDEX task_next ON task(next_date, next_time)",
  };
  for (const std::string& sql : steps) {
    if (s->begin(10000, &detail) != ov::rt::Err::None || s->exec(sql, &detail) != ov::rt::Err::None ||
        s->end(true, &detail) != ov::rt::Err::None)
      return p.string() + ": " + detail;
  }
  return {};
}

int64_t folderSize(const fs::path& folder, int* files = nullptr) {
  int64_t total = 0;
  int count = 0;
  for (const auto& e : fs::recursive_directory_iterator(folder))
    if (e.is_regular_file()) {
      total += int64_t(e.file_size());
      ++count;
    }
  if (files) *files = count;
  return total;
}

// The data folder: the data files, then logs, text and attachments in equal thirds up to kSize.
std::string makeDataFolder(const fs::path& data) {
  fs::create_directories(data / "logs");
  fs::create_directories(data / "reports");
  fs::create_directories(data / "attachments");
  const int rows = int(kSize / (100LL << 20) * 110000);
  if (std::string why = makeDataFile(data / "RO97.ZEZ", rows); !why.empty()) return why;
  if (std::string why = makeDataFile(data / "MSGLINK", rows / 4); !why.empty()) return why;
  writeAll(data / "OV98.INI", "[Settings]\nDataFolder=" + data.string() + "\nLogDays=30\n");
  writeAll(data / "PATHS.INI", "[Paths]\nData=" + data.string() + "\n");
  const int64_t rest = kSize - folderSize(data);
  if (rest < 3) return "the data files alone exceed the folder size";
  const int64_t third = rest / 3;

  // Logs: the event log of a busy year, in four files.
  const char* results[] = {"completed", "failed: the file was not found", "skipped: the computer was off", "completed"};
  for (int f = 0, line = 0; f < 4; ++f) {
    std::string text;
    const int64_t want = (f < 3 ? third / 4 : third - 3 * (third / 4));
    while (int64_t(text.size()) < want) {
      char buf[200];
      std::snprintf(buf, sizeof buf, "2024-%02d-%02d %02d:%02d:%02d  Task %5d  \"Copy the reports of department %d\" %s\n",
                    1 + line / 40000 % 12, 1 + line / 1300 % 28, line / 60 % 24, line % 60, line * 7 % 60, line % 4000,
                    line % 97, results[line % 4]);
      text += buf;
      ++line;
    }
    text.resize(size_t(want));
    writeAll(data / "logs" / ("OV_EVENT" + std::to_string(f) + ".LOG"), text);
  }
  // Reports and exports: comma-separated text in eight files.
  for (int f = 0, row = 0; f < 8; ++f) {
    std::string text = "Id,Name,Department,Next run,Result\n";
    const int64_t want = (f < 7 ? third / 8 : third - 7 * (third / 8));
    while (int64_t(text.size()) < want) {
      text += std::to_string(row) + ",\"Copy the reports of department " + std::to_string(row % 97) + "\"," +
              std::to_string(row % 97) + ",2024-" + std::to_string(1 + row % 12) + "-" + std::to_string(1 + row % 28) +
              "," + (row % 3 ? "completed" : "failed") + "\n";
      ++row;
    }
    text.resize(size_t(want));
    writeAll(data / "reports" / ("export" + std::to_string(f) + ".csv"), text);
  }
  // Attachments: bytes that do not compress, in five files.
  Noise noise(0x9E3779B97F4A7C15ULL);
  const int64_t noiseSize = rest - 2 * third;
  for (int f = 0; f < 5; ++f) {
    std::string bytes(size_t(f < 4 ? noiseSize / 5 : noiseSize - 4 * (noiseSize / 5)), '\0');
    for (size_t i = 0; i + 8 <= bytes.size(); i += 8) {
      const uint64_t v = noise.next();
      std::memcpy(&bytes[i], &v, 8);
    }
    writeAll(data / "attachments" / ("scan" + std::to_string(f) + ".jpg"), bytes);
  }
  return {};
}

// A program's exit code (-1 when it did not end normally, 127 when it could not start), with its
// output when `out` is given; run in `folder` when one is given.
int runProgram(const std::vector<std::string>& args, const std::string& folder = {}, std::string* out = nullptr) {
  int pipeFds[2] = {-1, -1};
  if (out && ::pipe(pipeFds) != 0) return -1;
  pid_t pid = ::fork();
  if (pid == 0) {
    if (!folder.empty() && ::chdir(folder.c_str()) != 0) ::_exit(127);
    int sink = ::open("/dev/null", O_WRONLY);
    ::dup2(out ? pipeFds[1] : sink, 1);
    ::dup2(sink, 2);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(args[0].c_str(), argv.data());
    ::_exit(127);
  }
  if (out) {
    ::close(pipeFds[1]);
    char buf[4096];
    ssize_t n;
    while ((n = ::read(pipeFds[0], buf, sizeof buf)) > 0) out->append(buf, size_t(n));
    ::close(pipeFds[0]);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Empty when the archive is whole and holds `files` files; else why not.
std::string checkArchive(const fs::path& archive, int files) {
  int members = 0;
  if (::access("/usr/bin/unzip", X_OK) == 0) {
    if (runProgram({"/usr/bin/unzip", "-tqq", archive.string()}) != 0) return "unzip -t finds errors in " + archive.string();
    std::string list;
    if (runProgram({"/usr/bin/unzip", "-Z1", archive.string()}, {}, &list) != 0) return "unzip cannot list " + archive.string();
    for (size_t at = 0; at < list.size();) {
      const size_t end = list.find('\n', at);
      const std::string name = list.substr(at, end - at);
      if (!name.empty() && name.back() != '/') ++members;
      at = end == std::string::npos ? list.size() : end + 1;
    }
  } else {
    ov::zip::LSUZ_INIT(nullptr);
    ov::zip::LSUZ_RESET();
    if (ov::zip::LSUZ_ZIPNAME(archive.string()) != 1) return archive.string() + " is missing";
    if (long r = ov::zip::LSUZ_EXECUTE(ov::zip::unzipaction::Test, ov::zip::unzipopt::Quiet); r < 0)
      return "the test of " + archive.string() + " ended with " + std::to_string(r);
    if (ov::zip::LSUZ_EXECUTE(ov::zip::unzipaction::Count, ov::zip::unzipopt::Quiet) < 0)
      return "our reader cannot list " + archive.string();
    for (ov::zip::MemberRecord m; ov::zip::LSUZ_GETNEXT(m) == 0;)
      if (!m.name.empty() && m.name.back() != '/') ++members;
  }
  if (members != files)
    return archive.string() + " holds " + std::to_string(members) + " files of " + std::to_string(files);
  return {};
}

template <typename F>
double seconds(F&& f) {
  auto start = Clock::now();
  f();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_Backup100MB(benchmark::State& state) {
  if (::access("/usr/bin/zip", X_OK) != 0) {
    state.SkipWithError("/usr/bin/zip is missing (Debian package zip)");
    return;
  }
  Workspace space;
  if (!space.ok()) {
    state.SkipWithError("no temporary folder");
    return;
  }
  // Nobody answers a box here; the quiet run shows none, and one that comes anyway ends the run.
  ::setenv("OV_UNATTENDED", "1", 1);
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  fs::create_directories(space.path("config"));
  ::setenv("XDG_CONFIG_HOME", space.path("config").c_str(), 1);
  if (std::string why = makeDataFolder(space.data()); !why.empty()) {
    state.SkipWithError(why.c_str());
    return;
  }
  int files = 0;
  const int64_t dataSize = folderSize(space.data(), &files);
  const fs::path ours = space.path("ours.zip"), peer = space.path("peer.zip");

  double oursTotal = 0, zipTotal = 0;
  for (auto _ : state) {
    fs::remove(ours);
    fs::remove(peer);
    int code = -1, peerCode = -1;
    ov::rt::setCommandLine("qmtback BACKUP=" + ours.string() + " PATH=" + space.data().string() + " /S");
    const double t = seconds([&] { code = BackupOperation(MainSetup(readRunnerCommand()).backup).RunNow(); });
    const double p = seconds([&] {
      peerCode = runProgram({"/usr/bin/zip", "-r", "-q", "-6", peer.string(), "."}, space.data().string());
    });
    std::string why = code != kExitSucceeded ? "our backup ended with exit code " + std::to_string(code)
                      : peerCode != 0        ? "zip ended with exit code " + std::to_string(peerCode)
                                             : checkArchive(ours, files);
    if (why.empty()) why = checkArchive(peer, files);
    if (!why.empty()) {
      state.SkipWithError(why.c_str());
      break;
    }
    state.SetIterationTime(t);
    oursTotal += t;
    zipTotal += p;
  }
  if (zipTotal > 0) {
    const double n = double(state.iterations());
    state.counters["ours_s"] = oursTotal / n;
    state.counters["zip_s"] = zipTotal / n;
    state.counters["ratio"] = oursTotal / zipTotal;
    state.counters["data_MB"] = double(dataSize) / (1 << 20);
    state.counters["ours_MB"] = double(fs::file_size(ours)) / (1 << 20);
    state.counters["zip_MB"] = double(fs::file_size(peer)) / (1 << 20);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * dataSize);
}
BENCHMARK(BM_Backup100MB)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

}  // namespace
