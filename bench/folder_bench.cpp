// A user's folder at scale: 1,000 / 10,000 / 50,000 files, made once per size in a temporary
// folder. Each benchmark times one thing a user waits for over the whole folder (or, for the
// file steps that name one file, one step in it), so that growth faster than the folder shows as
// a ratio between the sizes.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <QApplication>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "platform/rt/paths.h"
#include "scheduler/detail/handlers.h"
#include "scheduler/file_actions.h"
#include "scheduler/triggers.h"

using namespace ov;
namespace fs = std::filesystem;

namespace {

fs::path root() {
  static const fs::path r = [] {
    fs::path p = fs::temp_directory_path() / ("ov_folder_bench_" + std::to_string(::getpid()));
    fs::create_directories(p);
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(fs::temp_directory_path() / ("ov_folder_bench_" + std::to_string(::getpid())), ec);
    });
    return p;
  }();
  return r;
}

std::string fileName(int64_t i) {
  char name[40];
  std::snprintf(name, sizeof name, "report-%06lld.txt", static_cast<long long>(i));
  return name;
}

// A folder of `count` small files (made once); `name` tells folders of the same size apart.
fs::path folderOf(int64_t count, const std::string& name = "src") {
  static std::map<std::string, fs::path> made;
  const std::string key = name + std::to_string(count);
  if (auto it = made.find(key); it != made.end()) return it->second;
  const fs::path folder = root() / key;
  fs::create_directories(folder);
  for (int64_t i = 0; i < count; ++i) std::ofstream(folder / fileName(i)) << "line " << i << "\n";
  return made[key] = folder;
}

// The first poll of a file-creation trigger that finds every file of the folder new (the
// baseline at load, or a folder filled at once): [NEWFILES] names each once.
void BM_TriggerFindsNewFiles(benchmark::State& state) {
  const fs::path folder = folderOf(state.range(0));
  scheduler::TriggerState& s = scheduler::triggerState();
  for (auto _ : state) {
    state.PauseTiming();
    s = scheduler::TriggerState{};
    s.startupPending = false;
    scheduler::TriggerEntry t;
    t.kind = scheduler::TriggerKind::FileCreation;
    t.spec = (folder / "*.txt").string();
    s.queue.push_back(std::move(t));
    state.ResumeTiming();
    scheduler::PollTriggers();
    benchmark::DoNotOptimize(s.queue.front().knownFiles.size());
  }
  s = scheduler::TriggerState{};
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_TriggerFindsNewFiles)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

// The tree listing a copy with /S or /D makes of its source and of its destination.
void BM_ListDirectoryTree(benchmark::State& state) {
  const fs::path folder = folderOf(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(scheduler::ListDirectoryTree(folder.string(), true).size());
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ListDirectoryTree)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

// A copy with /D onto a destination that is up to date: every file is looked up among the
// destination's and skipped.
void copyNewerOnlyUpToDate(benchmark::State& state) {
  const fs::path from = folderOf(state.range(0));
  const fs::path to = folderOf(state.range(0), "dst");
  for (auto _ : state)
    benchmark::DoNotOptimize(scheduler::FileActions("Copy", (from / "*.txt").string(), to.string(), "/D", ""));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
void BM_CopyNewerOnlyUpToDate(benchmark::State& state) { copyNewerOnlyUpToDate(state); }
BENCHMARK(BM_CopyNewerOnlyUpToDate)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

// One "Get File Date" step on one file of a large folder, as a loop over the folder's files
// runs it once per file.
void BM_GetFileDateOfOneFile(benchmark::State& state) {
  const fs::path folder = folderOf(state.range(0));
  const std::string file = (folder / fileName(state.range(0) / 2)).string();
  for (auto _ : state) benchmark::DoNotOptimize(scheduler::GetFileDate(file));
}
BENCHMARK(BM_GetFileDateOfOneFile)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMicrosecond);

// The runtime's listing of one named file in a large folder.
void BM_DirectoryOfOneName(benchmark::State& state) {
  const fs::path folder = folderOf(state.range(0));
  const std::string file = (folder / fileName(state.range(0) / 2)).string();
  std::vector<rt::DirEntry> entries;
  for (auto _ : state) {
    (void)rt::DIRECTORY(entries, file, rt::ffNormal, true);
    benchmark::DoNotOptimize(entries.size());
  }
}
BENCHMARK(BM_DirectoryOfOneName)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMicrosecond);

// A "Start Loop" over the folder's files: the list made at the loop's start, then each file taken
// in turn as the loop goes round.
void BM_LoopOverFiles(benchmark::State& state) {
  const fs::path folder = folderOf(state.range(0));
  for (auto _ : state) {
    scheduler::detail::ListLoopFiles((folder / "*.txt").string());
    scheduler::detail::LoopFileEntry f;
    int64_t taken = 0;
    while (scheduler::detail::TakeLoopFile(f)) ++taken;
    if (taken != state.range(0)) state.SkipWithError("the loop did not take every file");
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_LoopOverFiles)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

// The same copy with its status window open, as a task runs it: a line per file skipped.
// Registered last: the application it makes stays for the rest of the program.
void BM_CopyNewerOnlyUpToDateInWindow(benchmark::State& state) {
  static QApplication* app = [] {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "folder_bench";
    static char* argv[] = {name, nullptr};
    return new QApplication(argc, argv);
  }();
  benchmark::DoNotOptimize(app);
  copyNewerOnlyUpToDate(state);
}
BENCHMARK(BM_CopyNewerOnlyUpToDateInWindow)->Arg(1000)->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
