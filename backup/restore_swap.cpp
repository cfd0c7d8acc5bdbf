#include "backup/restore_swap.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "datalib/runs_kept.h"
#include "platform/os/instance_lock.h"
#include "platform/os/win_msg.h"

namespace ov::backup {
namespace {

namespace fs = std::filesystem;

std::string programName(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(in, name);
  return name.empty() ? std::string("another program") : name;
}

using FileId = std::pair<dev_t, ino_t>;

// The processes of this user with a descriptor on any of the files, by file; one pass over /proc.
std::map<FileId, std::vector<FileUser>> processesWithOpen(const std::set<FileId>& files) {
  std::map<FileId, std::vector<FileUser>> out;
  DIR* proc = ::opendir("/proc");
  if (!proc || files.empty()) {
    if (proc) ::closedir(proc);
    return out;
  }
  const pid_t self = ::getpid();
  while (dirent* e = ::readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(e->d_name, &end, 10);
    if (pid <= 0 || *end != '\0' || pid == self) continue;
    const std::string fdDir = "/proc/" + std::string(e->d_name) + "/fd";
    DIR* fds = ::opendir(fdDir.c_str());
    if (!fds) continue;  // another user's process, or one that just ended
    std::set<FileId> found;
    while (dirent* f = ::readdir(fds)) {
      if (f->d_name[0] == '.') continue;
      struct stat st {};
      if (::stat((fdDir + "/" + f->d_name).c_str(), &st) == 0 && files.count({st.st_dev, st.st_ino}))
        found.insert({st.st_dev, st.st_ino});
    }
    ::closedir(fds);
    for (const FileId& id : found) out[id].push_back({static_cast<pid_t>(pid), programName(static_cast<pid_t>(pid))});
  }
  ::closedir(proc);
  return out;
}

// Opens `path` and takes an exclusive lock without waiting: the descriptor, or -1 with `busy` set
// when another holder's lock is in the way (-1 without it when the file cannot be opened).
int lockFile(const std::string& path, bool& busy) {
  busy = false;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
  if (fd < 0) return -1;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    busy = errno == EWOULDBLOCK;
    ::close(fd);
    return -1;
  }
  return fd;
}


}  // namespace

std::vector<FileUser> programsUsing(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {};
  std::vector<FileUser> users = processesWithOpen({{st.st_dev, st.st_ino}})[{st.st_dev, st.st_ino}];
  if (users.empty()) {
    bool busy = false;
    int fd = lockFile(path, busy);
    if (fd >= 0) ::close(fd);
    if (busy) users.push_back({0, "another program"});
  }
  return users;
}

bool mainProgramRunsOn(const std::string& folder) {
  std::error_code ec;
  const fs::path canonical = fs::canonical(folder.empty() ? fs::path(".") : fs::path(folder), ec);
  if (ec) return false;  // a folder that does not exist yet has nobody working in it
  // The lock file in the folder itself tells about a main program of any session or user.
  if (os::InstanceLock::heldOnFile(os::InstanceLock::dataFolderLockPath(canonical.string()))) return true;
  // A start in this session holds the lock named for the folder (its whole canonical path).
  os::InstanceLock probe;
  return probe.acquire(os::InstanceLock::dataFolderName(canonical.string())) == os::winerr::kAlreadyExists;
}

RestoreSwap::~RestoreSwap() {
  for (int fd : m_locks) ::close(fd);
}

std::vector<std::string> RestoreSwap::stagedFiles() const {
  std::vector<std::string> out;
  std::error_code ec;
  // A symbolic link is restored as itself: its own name, never where it leads (fs::relative and
  // is_directory would follow it).
  const std::string staging = m_stage.incoming();
  for (fs::recursive_directory_iterator it(staging, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_symlink(ec) && it->is_directory(ec)) continue;
    const std::string rel = it->path().lexically_relative(staging).string();
    // ov98's running mark tells of the run that was going on when the backup was taken, not of
    // one here: put back, it would read as an abnormal end at ov98's next start. The folder keeps
    // its own. Its name is exactly the one ov98 writes: a user's "mutex.tmp" is data.
    if (rel == "MUTEX.TMP") continue;
    // Nor are the occurrences ov98 performed on this folder taken back by an older archive: they
    // keep it from performing again what it performed since the backup was taken.
    if (rel == files::kRunsKept) continue;
    out.push_back(rel);
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::string> RestoreSwap::holders() {
  // First the locks (kept: nobody opens a file while it is replaced), then who has them open.
  std::vector<std::pair<FileId, bool>> targets;  // file, and whether another's lock is in the way
  for (const std::string& rel : stagedFiles()) {
    const std::string target = m_folder + "/" + rel;
    struct stat st {};
    if (::stat(target.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    bool busy = false;
    int fd = lockFile(target, busy);
    if (fd >= 0) m_locks.push_back(fd);
    targets.push_back({{st.st_dev, st.st_ino}, busy});
  }
  std::set<FileId> ids;
  for (const auto& t : targets) ids.insert(t.first);
  std::map<FileId, std::vector<FileUser>> open = processesWithOpen(ids);
  std::vector<std::string> out;
  std::set<std::string> seen;
  for (const auto& [id, busy] : targets) {
    std::vector<FileUser> users = open[id];
    if (users.empty() && busy) users.push_back({0, "another program"});
    for (const FileUser& u : users) {
      std::string text = u.pid > 0 ? u.program + " (process " + std::to_string(u.pid) + ")" : u.program;
      if (seen.insert(text).second) out.push_back(text);
    }
  }
  return out;
}

bool RestoreSwap::commit(std::string& failed) {
  const files::RestoreStage::Result result = m_stage.swap(failed);
  m_putBack = result != files::RestoreStage::Result::Stuck;
  return result == files::RestoreStage::Result::Done;
}

}  // namespace ov::backup
