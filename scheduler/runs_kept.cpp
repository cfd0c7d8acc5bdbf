#include "scheduler/runs_kept.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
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
// (a cut last line after a crash) are passed over. A run kept with the task's row has a line of
// its own before that one: "#row", the same fields and the row. Older builds pass over lines that
// start with "#" and read the run by its number from the line after it, as they always did; this
// one reads it from the "#row" line and passes over the line after it, its twin.
constexpr const char* kHeader = "# Orvane: occurrences performed (task, first, last, run)";
constexpr std::string_view kRowMark = "#row ";
// The file is written anew, one line per task, when it holds this many lines more than tasks.
constexpr size_t kCompactSlack = 256;

struct Kept {
  std::string folder;  // the data folder the runs below are of; "" before the first use
  // By task number: a run per record of that number (row 0: the number's, not known which).
  std::map<int32_t, std::vector<KeptRun>> byTask;
  // The run of the "#row" line read last, until the line after it (its twin) is read.
  KeptRun twin;
  std::vector<std::string> thisStart;
  bool toldUnwritable = false;
  // How far the file has been read: the runs another program on the same data folder (a second
  // start with /ForceRun) adds after that are read from there.
  dev_t device = 0;
  ino_t inode = 0;
  off_t readTo = 0;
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

bool sameRun(const KeptRun& a, const KeptRun& b) {
  return a.id == b.id && a.firstDate == b.firstDate && a.firstTime == b.firstTime && a.lastDate == b.lastDate &&
         a.lastTime == b.lastTime && a.runDate == b.runDate && a.runTime == b.runTime;
}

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

// Adds a run to what is kept of its record.
void keep(Kept& k, const KeptRun& run) {
  std::vector<KeptRun>& runs = k.byTask[run.id];
  for (KeptRun& r : runs)
    if (r.row == run.row) return fold(r, run);
  runs.push_back(run);
}

size_t runsHeld(const Kept& k) {
  size_t n = 0;
  for (const auto& [id, runs] : k.byTask) n += runs.size();
  return n;
}

std::string lineOf(const KeptRun& r) {
  std::ostringstream fields;
  fields << r.id << ' ' << r.firstDate << ' ' << r.firstTime << ' ' << r.lastDate << ' ' << r.lastTime << ' '
         << r.runDate << ' ' << r.runTime;
  if (r.row == 0) return fields.str() + '\n';
  return std::string(kRowMark) + fields.str() + ' ' + std::to_string(r.row) + '\n' + fields.str() + '\n';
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

// Folds the complete lines of `text` into `k`; returns how many runs it held (a run's "#row" line
// and its twin count once).
size_t foldLines(Kept& k, std::string_view text) {
  size_t lines = 0;
  std::istringstream in{std::string(text)};
  std::string line;
  while (std::getline(in, line)) {
    const bool rowLine = line.starts_with(kRowMark);
    if (line.empty() || (line[0] == '#' && !rowLine)) {
      if (!line.empty()) k.twin = KeptRun{};
      continue;
    }
    std::istringstream fields(rowLine ? line.substr(kRowMark.size()) : line);
    KeptRun r;
    std::string rest;
    bool read = bool(fields >> r.id >> r.firstDate >> r.firstTime >> r.lastDate >> r.lastTime >> r.runDate >> r.runTime);
    if (read && rowLine) read = bool(fields >> r.row) && r.row > 0;
    read = read && !(fields >> rest) && r.id != 0;
    const KeptRun twin = k.twin;
    k.twin = read && rowLine ? r : KeptRun{};
    if (read && !rowLine && twin.id != 0 && sameRun(r, twin)) continue;  // read from its "#row" line
    ++lines;
    if (read) keep(k, r);
  }
  return lines;
}

// Reads what the open file `fd` holds past what `k` has read: all of it when it is another file
// than the one read (written anew) or shorter. Only whole lines are taken; a line still being
// written (or cut by a crash) is read again next time. Returns the run lines read.
size_t catchUp(Kept& k, int fd) {
  struct stat st{};
  if (::fstat(fd, &st) != 0) return 0;
  if (st.st_dev != k.device || st.st_ino != k.inode || st.st_size < k.readTo) {
    k.device = st.st_dev;
    k.inode = st.st_ino;
    k.readTo = 0;
    k.twin = KeptRun{};
  }
  std::string text;
  char buffer[65536];
  off_t at = k.readTo;
  for (;;) {
    const ssize_t n = ::pread(fd, buffer, sizeof buffer, at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, size_t(n));
    at += n;
  }
  const size_t whole = text.rfind('\n');
  if (whole == std::string::npos) return 0;
  k.readTo += off_t(whole + 1);
  return foldLines(k, std::string_view(text).substr(0, whole + 1));
}

// The file opened and locked for this program alone (other programs wait for the lock while one
// adds its run), or -1. The lock is on the file the path names when it is taken: one written anew
// meanwhile is opened again.
int openLocked(const std::string& path, bool wait) {
  for (int tries = 0; tries < 8; ++tries) {
    const int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return -1;
    int locked = ::flock(fd, LOCK_EX | LOCK_NB);
    if (locked != 0 && errno == EWOULDBLOCK && wait) {
      // Another program adds its run: its wait for the disk, spent beside the windows.
      int error = 0;
      auto take = [&] {
        do locked = ::flock(fd, LOCK_EX);
        while (locked != 0 && errno == EINTR);
        error = errno;  // the worker's own
      };
      if (QCoreApplication::instance() != nullptr)
        ui::waitForWorker(take);
      else
        take();
      errno = error;
    }
    // A file system without locks (some network and user-space ones) is written unlocked, as
    // one program alone would write it.
    if (locked != 0 && (errno == ENOLCK || errno == EOPNOTSUPP || errno == ENOSYS || errno == EINVAL)) return fd;
    if (locked != 0) {
      const int error = errno;
      ::close(fd);
      errno = error;
      return -1;
    }
    struct stat held{}, named{};
    if (::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
        held.st_ino == named.st_ino)
      return fd;
    ::close(fd);  // renamed over meanwhile
  }
  errno = EAGAIN;
  return -1;
}

// True when the occurrence `task` stands at lies within `r` and the task knows nothing of the run.
// `r` is of the task's record (or of its number, the record not known).
bool isOlderState(const ScheduleRecord& task, const KeptRun& r) {
  int32_t date = task.Date, time = task.Time;
  if (time > rt::kCentisecondsPerDay) files::FIXDATE(date, time);
  if (before(date, time, r.firstDate, r.firstTime) || before(r.lastDate, r.lastTime, date, time)) return false;
  // The task as stored knows of that run, or was changed after it: it stands where the runner or
  // the user put it since.
  if (!before(task.LastRunDate, task.LastRunTime, r.runDate, r.runTime)) return false;
  if (!before(task.LastChangeDate, task.LastChangeTime, r.runDate, r.runTime)) return false;
  return true;
}

// What is kept of the task at `row` (0: not known) whose occurrence it knows nothing of, or null.
// A run kept for another record of the same number is another task's.
const KeptRun* olderStateOf(const Kept& k, const ScheduleRecord& task, int64_t row) {
  const auto it = k.byTask.find(task.ID);
  if (it == k.byTask.end()) return nullptr;
  for (const KeptRun& r : it->second)
    if ((r.row == 0 || row == 0 || r.row == row) && isOlderState(task, r)) return &r;
  return nullptr;
}

// The file written anew from what is held, through a temporary file renamed over it.
void compact(const std::string& path, const std::map<int32_t, std::vector<KeptRun>>& byTask) {
  std::string text = std::string(kHeader) + "\n";
  for (const auto& [id, runs] : byTask)
    for (const KeptRun& run : runs) text += lineOf(run);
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
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return k;
  const size_t lines = catchUp(k, fd);
  ::close(fd);
  if (lines > runsHeld(k) + kCompactSlack) {
    // Written anew only while no other program adds to it, from all it holds by then.
    const int locked = openLocked(path, false);
    if (locked >= 0) {
      (void)catchUp(k, locked);
      compact(path, k.byTask);
      ::close(locked);
    }
  }
  return k;
}

// The runs other programs on the data folder added since the file was last read.
void readOthersRuns(Kept& k) {
  const int fd = ::open(pathIn(k.folder).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  (void)catchUp(k, fd);
  ::close(fd);
}

}  // namespace

std::string runsKeptPath() { return pathIn(dataFolder()); }

void forgetRunsKept() { kept() = Kept{}; }

KeptAs keepRun(const ScheduleRecord& task, int32_t runDate, int32_t runTime, KeptRun* elsewhere, int64_t row) {
  Kept& k = loaded();
  const std::string path = pathIn(k.folder);
  // Locked while it is looked at and added to: of two programs on the data folder that find the
  // same occurrence due, the one that adds its run first performs it.
  const int fd = openLocked(path, true);
  int error = errno;
  if (fd >= 0) {
    (void)catchUp(k, fd);
    if (const KeptRun* ran = olderStateOf(k, task, row)) {
      if (elsewhere != nullptr) *elsewhere = *ran;
      ::close(fd);
      return KeptAs::RanElsewhere;
    }
  }
  int32_t date = task.Date, time = task.Time;
  if (time > rt::kCentisecondsPerDay) files::FIXDATE(date, time);
  const KeptRun run{task.ID, std::max<int64_t>(row, 0), date, time, date, time, runDate, runTime};
  keep(k, run);
  std::string when = rt::FORMAT(double(runTime), "@t1");
  while (!when.empty() && when.front() == ' ') when.erase(0, 1);
  k.thisStart.push_back(task.Description.str() + " " + when);

  bool written = false;
  if (fd >= 0) {
    const off_t end = ::lseek(fd, 0, SEEK_END);
    std::string text = end == 0 ? std::string(kHeader) + "\n" : std::string();
    // A last line cut by a crash ends here: the run goes on a line of its own, not onto it.
    char last = '\n';
    if (end > 0 && ::pread(fd, &last, 1, end - 1) == 1 && last != '\n') text += '\n';
    text += lineOf(run);
    written = writeAll(fd, text);
    error = errno;
    if (written) {
      written = syncData(fd, error);
    }
    // What this program wrote is read already.
    struct stat st{};
    if (written && ::fstat(fd, &st) == 0) {
      k.readTo = st.st_size;
      k.twin = KeptRun{};
    }
    ::close(fd);  // lets the lock go
  }
  if (!written && !k.toldUnwritable) {
    k.toldUnwritable = true;
    WriteLog(path + ": " + std::strerror(error) + "; a task may run again after the data file is replaced",
             "Runs kept");
  }
  return written ? KeptAs::Kept : KeptAs::Unwritten;
}

bool ranBefore(const ScheduleRecord& task, KeptRun& run, int64_t row) {
  Kept& k = loaded();
  readOthersRuns(k);
  const KeptRun* ran = olderStateOf(k, task, row);
  if (ran == nullptr) return false;
  run = *ran;
  return true;
}

std::vector<std::string> runsOfThisStart() { return loaded().thisStart; }

}  // namespace ov::scheduler
