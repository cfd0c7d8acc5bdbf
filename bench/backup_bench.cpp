// Backing up a 100 MiB, 200-file data folder to a zip archive with the whole qmtback program, as a
// user runs it ("qmtback BACKUP=archive PATH=folder /S": the data files copied through the
// database, everything else read as it is, deflated at level 6, the members read back and compared
// with the files), and the same folder with Info-ZIP's zip ("zip -r -q -6") in the same run, by
// turns (which one goes first alternates), five rounds. The folder is made once per run: two
// encrypted data files, two settings files, a log folder, compressible text (reports, exports)
// and incompressible bytes (attachments), in files of mixed sizes. Before any timing, both
// archives are checked with unzip -t, python's zipfile (every member's CRC) and 7-Zip's 7zz t
// (when installed), and each timed archive again with unzip -t; a run whose archive is not whole
// stops with an error rather than time it.
// Prints the medians ours_s and zip_s, their ratio, both archives' sizes in MB, the cores the run
// may use and the load average before and after. OV_BACKUP_BENCH_BASELINE=/path/to/qmtback also
// times that program (another build) in the same rounds: base_s and ours/base as "vs_base". Run it
// under "taskset -c 0,1" for the two-core case (the programs inherit the mask).
// Needs /usr/bin/zip (Debian package zip).
//
//   build/bench/backup_bench            (OV_BACKUP_BENCH_MB=N for another folder size;
//                                        OV_BACKUP_BENCH_ROUNDS=N for another number of rounds;
//                                        OV_BACKUP_BENCH_KEEP=1 keeps the folder and names it)

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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

#include "datalib/globals.h"
#include "platform/files/detail/storage.h"
#include "platform/libs/zip/zip_library.h"

namespace {

namespace fs = std::filesystem;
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
    if (std::getenv("OV_BACKUP_BENCH_KEEP"))  // for a profile of one program over the same folder
      std::fprintf(stderr, "kept %s\n", m_root.c_str());
    else if (!m_root.empty())
      fs::remove_all(m_root, ec);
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

// `total` bytes cut into `n` files of mixed sizes (weights 1 to 9 in a fixed order), so that some
// files are a few KB and some several MB.
std::vector<int64_t> mixedSizes(int64_t total, int n) {
  std::vector<int64_t> sizes;
  int64_t weights = 0;
  for (int f = 0; f < n; ++f) weights += 1 + (f * 7) % 9;
  int64_t given = 0;
  for (int f = 0; f < n; ++f) {
    const int64_t size = f + 1 < n ? total * (1 + (f * 7) % 9) / weights : total - given;
    sizes.push_back(size);
    given += size;
  }
  return sizes;
}

constexpr int kLogFiles = 60, kReportFiles = 72, kAttachmentFiles = 60;  // 200 files with the 8 beside the data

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
  if (rest < 3 * kAttachmentFiles) return "the data files alone exceed the folder size";
  const int64_t third = rest / 3;

  // Logs: the event log of a busy year.
  const char* results[] = {"completed", "failed: the file was not found", "skipped: the computer was off", "completed"};
  int line = 0, logs = 0;
  for (int64_t want : mixedSizes(third, kLogFiles)) {
    std::string text;
    while (int64_t(text.size()) < want) {
      char buf[200];
      std::snprintf(buf, sizeof buf, "2024-%02d-%02d %02d:%02d:%02d  Task %5d  \"Copy the reports of department %d\" %s\n",
                    1 + line / 40000 % 12, 1 + line / 1300 % 28, line / 60 % 24, line % 60, line * 7 % 60, line % 4000,
                    line % 97, results[line % 4]);
      text += buf;
      ++line;
    }
    text.resize(size_t(want));
    char name[32];
    std::snprintf(name, sizeof name, "OV_EVENT%02d.LOG", logs++);
    writeAll(data / "logs" / name, text);
  }
  // Reports and exports: comma-separated text.
  int row = 0, f = 0;
  for (int64_t want : mixedSizes(third, kReportFiles)) {
    std::string text = "Id,Name,Department,Next run,Result\n";
    while (int64_t(text.size()) < want) {
      text += std::to_string(row) + ",\"Copy the reports of department " + std::to_string(row % 97) + "\"," +
              std::to_string(row % 97) + ",2024-" + std::to_string(1 + row % 12) + "-" + std::to_string(1 + row % 28) +
              "," + (row % 3 ? "completed" : "failed") + "\n";
      ++row;
    }
    text.resize(size_t(want));
    writeAll(data / "reports" / ("export" + std::to_string(f++) + ".csv"), text);
  }
  // Attachments: bytes that do not compress.
  Noise noise(0x9E3779B97F4A7C15ULL);
  f = 0;
  for (int64_t want : mixedSizes(rest - 2 * third, kAttachmentFiles)) {
    std::string bytes(size_t(want), '\0');
    for (size_t i = 0; i + 8 <= bytes.size(); i += 8) {
      const uint64_t v = noise.next();
      std::memcpy(&bytes[i], &v, 8);
    }
    writeAll(data / "attachments" / ("scan" + std::to_string(f++) + ".jpg"), bytes);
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

// Empty when python's zipfile reads every member of the archive with its CRC right, and 7-Zip's
// 7zz (when installed) tests it clean; else why not.
std::string checkWithOtherReaders(const fs::path& archive) {
  if (::access("/usr/bin/python3", X_OK) == 0) {
    std::string out;
    const int r = runProgram({"/usr/bin/python3", "-c",
                              "import sys, zipfile\n"
                              "bad = zipfile.ZipFile(sys.argv[1]).testzip()\n"
                              "sys.exit(0 if bad is None else 'bad member: ' + bad)\n",
                              archive.string()},
                             {}, &out);
    if (r != 0) return "python's zipfile finds errors in " + archive.string();
  }
  for (const char* sevenZip : {"/usr/bin/7zz", "/usr/local/bin/7zz"}) {
    if (::access(sevenZip, X_OK) != 0) continue;
    if (runProgram({sevenZip, "t", archive.string()}) != 0) return "7zz t finds errors in " + archive.string();
    break;
  }
  return {};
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

double loadAverage() {
  double load = -1;
  if (std::FILE* f = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(f, "%lf", &load) != 1) load = -1;
    std::fclose(f);
  }
  return load;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

void BM_Backup100MB(benchmark::State& state) {
  const std::string qmtback = std::string(OV_BIN_DIR) + "/qmtback";
  const char* baselineEnv = std::getenv("OV_BACKUP_BENCH_BASELINE");
  const std::string baseline = baselineEnv ? baselineEnv : "";
  for (const std::string& program : {std::string("/usr/bin/zip"), qmtback, baseline}) {
    if (!program.empty() && ::access(program.c_str(), X_OK) != 0) {
      state.SkipWithError((program + " is missing (zip: Debian package zip)").c_str());
      return;
    }
  }
  Workspace space;
  if (!space.ok()) {
    state.SkipWithError("no temporary folder");
    return;
  }
  // Nobody answers a box here; the quiet run shows none, and one that comes anyway ends the run.
  // The programs inherit these.
  ::setenv("OV_UNATTENDED", "1", 1);
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  fs::create_directories(space.path("config"));
  fs::create_directories(space.path("runtime"));
  fs::permissions(space.path("runtime"), fs::perms::owner_all);
  ::setenv("XDG_CONFIG_HOME", space.path("config").c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", space.path("runtime").c_str(), 1);
  if (std::string why = makeDataFolder(space.data()); !why.empty()) {
    state.SkipWithError(why.c_str());
    return;
  }
  int files = 0;
  const int64_t dataSize = folderSize(space.data(), &files);
  const fs::path ours = space.path("ours.zip"), peer = space.path("peer.zip"), base = space.path("base.zip");
  auto runOurs = [&](const std::string& program, const fs::path& archive) {
    fs::remove(archive);
    return runProgram({program, "BACKUP=" + archive.string(), "PATH=" + space.data().string(), "/S"});
  };
  auto runZip = [&] {
    fs::remove(peer);
    return runProgram({"/usr/bin/zip", "-r", "-q", "-6", peer.string(), "."}, space.data().string());
  };

  // Both archives are whole before anything is timed.
  {
    std::string why = runOurs(qmtback, ours) != 0 ? "qmtback did not succeed" : runZip() != 0 ? "zip did not succeed" : "";
    for (const fs::path& archive : {ours, peer}) {
      if (why.empty()) why = checkArchive(archive, files);
      if (why.empty()) why = checkWithOtherReaders(archive);
    }
    if (!why.empty()) {
      state.SkipWithError(why.c_str());
      return;
    }
  }

  const double loadBefore = loadAverage();
  std::vector<double> oursTimes, zipTimes, baseTimes;
  bool zipFirst = false;
  for (auto _ : state) {
    int code = -1, peerCode = -1, baseCode = 0;
    double t = 0, p = 0, b = 0;
    auto timeOurs = [&] { t = seconds([&] { code = runOurs(qmtback, ours); }); };
    auto timeZip = [&] { p = seconds([&] { peerCode = runZip(); }); };
    if (zipFirst) {
      timeZip();
      timeOurs();
    } else {
      timeOurs();
      timeZip();
    }
    if (!baseline.empty()) b = seconds([&] { baseCode = runOurs(baseline, base); });
    zipFirst = !zipFirst;
    std::string why = code != 0        ? "qmtback ended with exit code " + std::to_string(code)
                      : peerCode != 0  ? "zip ended with exit code " + std::to_string(peerCode)
                      : baseCode != 0  ? "the baseline ended with exit code " + std::to_string(baseCode)
                                       : checkArchive(ours, files);
    if (why.empty()) why = checkArchive(peer, files);
    if (!why.empty()) {
      state.SkipWithError(why.c_str());
      break;
    }
    state.SetIterationTime(t);
    oursTimes.push_back(t);
    zipTimes.push_back(p);
    if (!baseline.empty()) baseTimes.push_back(b);
  }
  if (!zipTimes.empty()) {
    state.counters["ours_s"] = median(oursTimes);
    state.counters["zip_s"] = median(zipTimes);
    state.counters["ratio"] = median(oursTimes) / median(zipTimes);
    if (!baseTimes.empty()) {
      state.counters["base_s"] = median(baseTimes);
      state.counters["vs_base"] = median(oursTimes) / median(baseTimes);
    }
    state.counters["files"] = files;
    state.counters["data_MB"] = double(dataSize) / (1 << 20);
    state.counters["ours_MB"] = double(fs::file_size(ours)) / (1 << 20);
    state.counters["zip_MB"] = double(fs::file_size(peer)) / (1 << 20);
    cpu_set_t set;
    CPU_ZERO(&set);
    state.counters["cores"] = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 0;
    state.counters["load_before"] = loadBefore;
    state.counters["load_after"] = loadAverage();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * dataSize);
}
BENCHMARK(BM_Backup100MB)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(std::getenv("OV_BACKUP_BENCH_ROUNDS") ? std::atoi(std::getenv("OV_BACKUP_BENCH_ROUNDS")) : 5);

}  // namespace
