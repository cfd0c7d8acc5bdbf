// Extracting an archive of 70,000 small members (one folder of them, made by python's zipfile)
// the way the archiver's Extract does it (LSUZ_EXECUTE with a progress sink that takes every
// file name), and the same archive with Info-ZIP's unzip ("unzip -q -o") in the same run. Each
// run extracts into a new folder and counts what came out; a run that lost members stops with an
// error rather than time it. A second benchmark runs the same extraction with half the members:
// linear work takes half the time. A third chooses every member by its name, as the archiver
// does for the rows marked in its list (one pattern a member).
// Prints ours_s, unzip_s and ours/unzip as "ratio".
// Needs /usr/bin/unzip (Debian package unzip) and /usr/bin/python3.
//
//   build/bench/unzip_bench            (OV_UNZIP_BENCH_MEMBERS=N for another count)

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/libs/zip/zip_library.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const long kMembers = std::getenv("OV_UNZIP_BENCH_MEMBERS") ? std::atol(std::getenv("OV_UNZIP_BENCH_MEMBERS")) : 70000;

class Workspace {
 public:
  Workspace() {
    std::string pattern = (fs::temp_directory_path() / "ovunzipbenchXXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) m_root = pattern;
  }
  ~Workspace() {
    std::error_code ec;
    if (!m_root.empty()) fs::remove_all(m_root, ec);
  }
  bool ok() const { return !m_root.empty(); }
  fs::path path(const std::string& name) const { return m_root / name; }

 private:
  fs::path m_root;
};

int runProgram(const std::vector<std::string>& args) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int sink = ::open("/dev/null", O_WRONLY);
    ::dup2(sink, 1);
    ::dup2(sink, 2);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(args[0].c_str(), argv.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The archive: `members` files "files/fNNNNNN.txt" of a line each, deflated.
bool makeArchive(const fs::path& archive, long members) {
  const fs::path script = archive.string() + ".py";
  std::ofstream(script) << "import sys, zipfile\n"
                           "z = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED)\n"
                           "for i in range(int(sys.argv[2])):\n"
                           "    z.writestr('files/f%06d.txt' % i, 'member %d of the archive\\n' % i)\n"
                           "z.close()\n";
  return runProgram({"/usr/bin/python3", script.string(), archive.string(), std::to_string(members)}) == 0;
}

long filesIn(const fs::path& folder) {
  long n = 0;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    if (it->is_regular_file()) ++n;
  return n;
}

// Takes every report, as the progress windows' binding does.
struct Sink : ov::zip::ProgressSink {
  long files = 0;
  long last = 0;
  void progress(long, long total) override { last = total; }
  void file(std::string_view) override { ++files; }
};

template <typename F>
double seconds(F&& f) {
  const auto start = Clock::now();
  f();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void extract(benchmark::State& state, long members, bool byName = false) {
  if (::access("/usr/bin/unzip", X_OK) != 0 || ::access("/usr/bin/python3", X_OK) != 0) {
    state.SkipWithError("/usr/bin/unzip or /usr/bin/python3 is missing");
    return;
  }
  Workspace space;
  const fs::path archive = space.path("many.zip");
  if (!space.ok() || !makeArchive(archive, members)) {
    state.SkipWithError("the archive could not be made");
    return;
  }
  std::string chosen = "*";
  if (byName) {
    chosen.clear();
    char name[48];  // room for any member number
    for (long i = 0; i < members; ++i) {
      std::snprintf(name, sizeof name, "\"files/f%06ld.txt\" ", i);
      chosen += name;
    }
  }
  Sink sink;
  double oursTotal = 0, peerTotal = 0;
  int round = 0;
  for (auto _ : state) {
    const fs::path ours = space.path("ours" + std::to_string(round)), peer = space.path("peer" + std::to_string(round));
    ++round;
    long result = 0;
    const double t = seconds([&] {
      ov::zip::LSUZ_INIT(&sink);
      ov::zip::LSUZ_ZIPNAME(archive.string());
      ov::zip::LSUZ_INCLUDE(chosen);
      ov::zip::LSUZ_EXTRACTTO(ours.string());
      result = ov::zip::LSUZ_EXECUTE(ov::zip::unzipaction::Extract, ov::zip::unzipopt::Overwrite);
    });
    int peerCode = -1;
    const double p = seconds([&] { peerCode = runProgram({"/usr/bin/unzip", "-q", "-o", archive.string(), "-d", peer.string()}); });
    std::string why = result != 0     ? "our extraction ended with " + std::to_string(result)
                      : peerCode != 0 ? "unzip ended with " + std::to_string(peerCode)
                                      : "";
    if (why.empty() && filesIn(ours) != members) why = "our extraction left out members";
    if (why.empty() && filesIn(peer) != members) why = "unzip left out members";
    if (!why.empty()) {
      state.SkipWithError(why.c_str());
      break;
    }
    state.SetIterationTime(t);
    oursTotal += t;
    peerTotal += p;
    std::error_code ec;
    fs::remove_all(ours, ec);
    fs::remove_all(peer, ec);
  }
  if (peerTotal > 0) {
    const double n = double(state.iterations());
    state.counters["members"] = double(members);
    state.counters["ours_s"] = oursTotal / n;
    state.counters["unzip_s"] = peerTotal / n;
    state.counters["ratio"] = oursTotal / peerTotal;
  }
}

void BM_Extract70000(benchmark::State& state) { extract(state, kMembers); }
void BM_ExtractHalf(benchmark::State& state) { extract(state, kMembers / 2); }
void BM_Extract70000ByName(benchmark::State& state) { extract(state, kMembers, true); }
BENCHMARK(BM_Extract70000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);
BENCHMARK(BM_ExtractHalf)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);
BENCHMARK(BM_Extract70000ByName)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

}  // namespace
