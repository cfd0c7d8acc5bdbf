#include "scheduler/runs_kept.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <QCoreApplication>

#include "datalib/date_string_functions.h"
#include "datalib/globals.h"
#include "datalib/runs_kept.h"
#include "platform/rt/date_time.h"
#include "platform/rt/picture.h"
#include "platform/ui/runtime.h"
#include "scheduler/event_log.h"

namespace ov::scheduler {

namespace {

// One line per run: "<id> <first date> <first time> <last date> <last time> <run date> <run
// time>"; a line compacted from many runs of a task has the same form. Lines that do not read so
// (a cut last line after a crash) are passed over.
constexpr const char* kHeader = "# Orvane: occurrences performed (task, first, last, run)";
// The file is written anew, one line per task, when it holds this many lines more than tasks.
constexpr size_t kCompactSlack = 256;

struct Kept {
  std::string folder;  // the data folder the runs below are of; "" before the first use
  std::map<int32_t, KeptRun> byTask;
  std::vector<std::string> thisStart;
  bool toldUnwritable = false;
};

Kept& kept() {
  static Kept k;
  return k;
}

std::string dataFolder() {
  std::string folder = files::GLO.DATAPATH.str();
  while (!folder.empty() && folder.back() == ' ') folder.pop_back();
  if (folder.empty()) {
    std::error_code ec;
    folder = std::filesystem::current_path(ec).string();
  }
  return folder;
}

std::string pathIn(const std::string& folder) { return (std::filesystem::path(folder) / files::kRunsKept).string(); }

bool before(int32_t d1, int32_t t1, int32_t d2, int32_t t2) { return files::COMPAREDATE(d1, t1, d2, t2) < 0; }

void fold(KeptRun& into, const KeptRun& run) {
  if (before(run.firstDate, run.firstTime, into.firstDate, into.firstTime)) {
    into.firstDate = run.firstDate;
    into.firstTime = run.firstTime;
  }
  if (before(into.lastDate, into.lastTime, run.lastDate, run.lastTime)) {
    into.lastDate = run.lastDate;
    into.lastTime = run.lastTime;
  }
  if (before(into.runDate, into.runTime, run.runDate, run.runTime)) {
    into.runDate = run.runDate;
    into.runTime = run.runTime;
  }
}

std::string lineOf(const KeptRun& r) {
  std::ostringstream out;
  out << r.id << ' ' << r.firstDate << ' ' << r.firstTime << ' ' << r.lastDate << ' ' << r.lastTime << ' '
      << r.runDate << ' ' << r.runTime << '\n';
  return out.str();
}

bool writeAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}

// The line just written reaches the disk before the run is performed. The wait for the disk
// (tens of milliseconds, far more while other programs write much) is spent on a thread beside
// the window's, the windows answering meanwhile; the caller goes on only once it is over.
// Without an application (a test, a tool), here.
bool syncData(int fd, int& error) {
  bool synced = false;
  auto sync = [&] {
    synced = ::fdatasync(fd) == 0;
    error = errno;
  };
  if (QCoreApplication::instance() != nullptr)
    ui::waitForWorker(sync);
  else
    sync();
  return synced;
}

// The file written anew from what is held, through a temporary file renamed over it.
void compact(const std::string& path, const std::map<int32_t, KeptRun>& runs) {
  std::string text = std::string(kHeader) + "\n";
  for (const auto& [id, run] : runs) text += lineOf(run);
  const std::string part = path + ".new";
  const int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return;  // kept as it is: it only grows
  const bool written = writeAll(fd, text) && ::fsync(fd) == 0;
  ::close(fd);
  if (!written || std::rename(part.c_str(), path.c_str()) != 0) (void)std::remove(part.c_str());
}

// What the data folder's file holds, read once per folder (and again after forgetRunsKept).
Kept& loaded() {
  Kept& k = kept();
  const std::string folder = dataFolder();
  if (k.folder == folder) return k;
  k = Kept{};
  k.folder = folder;
  const std::string path = pathIn(folder);
  std::ifstream in(path);
  std::string line;
  size_t lines = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    ++lines;
    std::istringstream fields(line);
    KeptRun r;
    std::string rest;
    if (!(fields >> r.id >> r.firstDate >> r.firstTime >> r.lastDate >> r.lastTime >> r.runDate >> r.runTime) ||
        (fields >> rest) || r.id == 0)
      continue;
    auto [it, added] = k.byTask.try_emplace(r.id, r);
    if (!added) fold(it->second, r);
  }
  if (lines > k.byTask.size() + kCompactSlack) compact(path, k.byTask);
  return k;
}

}  // namespace

std::string runsKeptPath() { return pathIn(dataFolder()); }

void forgetRunsKept() { kept() = Kept{}; }

bool keepRun(const ScheduleRecord& task, int32_t runDate, int32_t runTime) {
  Kept& k = loaded();
  int32_t date = task.Date, time = task.Time;
  if (time > rt::kCentisecondsPerDay) files::FIXDATE(date, time);
  const KeptRun run{task.ID, date, time, date, time, runDate, runTime};
  auto [it, added] = k.byTask.try_emplace(task.ID, run);
  if (!added) fold(it->second, run);
  std::string when = rt::FORMAT(double(runTime), "@t1");
  while (!when.empty() && when.front() == ' ') when.erase(0, 1);
  k.thisStart.push_back(task.Description.str() + " " + when);

  const std::string path = pathIn(k.folder);
  bool written = false;
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  int error = errno;
  if (fd >= 0) {
    const bool fresh = ::lseek(fd, 0, SEEK_END) == 0;
    written = (!fresh || writeAll(fd, std::string(kHeader) + "\n")) && writeAll(fd, lineOf(run));
    error = errno;
    if (written) {
      written = syncData(fd, error);
    }
    ::close(fd);
  }
  if (!written && !k.toldUnwritable) {
    k.toldUnwritable = true;
    WriteLog(path + ": " + std::strerror(error) + "; a task may run again after the data file is replaced",
             "Runs kept");
  }
  return written;
}

bool ranBefore(const ScheduleRecord& task, KeptRun& run) {
  const Kept& k = loaded();
  const auto it = k.byTask.find(task.ID);
  if (it == k.byTask.end()) return false;
  const KeptRun& r = it->second;
  int32_t date = task.Date, time = task.Time;
  if (time > rt::kCentisecondsPerDay) files::FIXDATE(date, time);
  if (before(date, time, r.firstDate, r.firstTime) || before(r.lastDate, r.lastTime, date, time)) return false;
  // The task as stored knows of that run, or was changed after it: it stands where the runner or
  // the user put it since.
  if (!before(task.LastRunDate, task.LastRunTime, r.runDate, r.runTime)) return false;
  if (!before(task.LastChangeDate, task.LastChangeTime, r.runDate, r.runTime)) return false;
  run = r;
  return true;
}

std::vector<std::string> runsOfThisStart() { return loaded().thisStart; }

}  // namespace ov::scheduler
