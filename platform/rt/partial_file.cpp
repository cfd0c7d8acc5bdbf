#include "platform/rt/partial_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>

namespace ov::rt {
namespace {

constexpr const char* kMark = ".ov-partial-";
// Room left in a 255-byte name for the writer's own ".XXXXXX" (a zip archive's).
constexpr size_t kNameMax = 255 - 7;

std::string machine() {
  char buf[HOST_NAME_MAX + 1] = {};
  std::string out;
  if (::gethostname(buf, sizeof buf - 1) == 0)
    for (const char* p = buf; *p && out.size() < 20; ++p)
      if (std::isalnum(static_cast<unsigned char>(*p))) out += *p;
  return out.empty() ? std::string("host") : out;
}

void split(const std::string& target, std::string& folder, std::string& name) {
  const size_t slash = target.find_last_of('/');
  folder = slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : target.substr(0, slash);
  name = slash == std::string::npos ? target : target.substr(slash + 1);
}

// The target's name cut (never inside a character) so that `tail` fits after it.
std::string fitted(std::string name, size_t tail) {
  if (name.size() + tail <= kNameMax) return name;
  size_t keep = tail < kNameMax ? kNameMax - tail : 0;
  while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
  name.resize(keep);
  return name;
}

std::string tailFor(long pid) { return std::string(kMark) + machine() + "-" + std::to_string(pid) + "-XXXXXX"; }

// The part of every partial name of `name` before the process id.
std::string stem(const std::string& name) {
  // The longest process id decides the cut, so that every process's names share the stem.
  const std::string tail = tailFor(LONG_MAX);
  return fitted(name, tail.size()) + kMark + machine() + "-";
}

bool alive(long pid) {
  if (pid <= 0) return true;
  if (pid == static_cast<long>(::getpid())) return true;
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
}

}  // namespace

std::string partialPrefix(const std::string& target, long pid) {
  std::string folder, name;
  split(target, folder, name);
  return stem(name) + std::to_string(pid) + "-";
}

namespace {

// Whether `entry` goes on after `at` as a partial name does: <pid>-XXXXXX, then nothing or
// ".<anything>", and whose process has ended.
bool staleFrom(const std::string& entry, size_t at) {
  size_t digits = at;
  while (digits < entry.size() && std::isdigit(static_cast<unsigned char>(entry[digits]))) ++digits;
  if (digits == at || digits - at > 18 || digits >= entry.size() || entry[digits] != '-') return false;
  size_t rest = digits + 1;
  if (entry.size() < rest + 6) return false;
  bool made = true;
  for (size_t i = rest; i < rest + 6; ++i) made = made && std::isalnum(static_cast<unsigned char>(entry[i]));
  if (!made || (entry.size() > rest + 6 && entry[rest + 6] != '.')) return false;
  return !alive(std::strtol(entry.substr(at, digits - at).c_str(), nullptr, 10));
}

}  // namespace

int sweepPartials(const std::string& target) {
  std::string folder, name;
  split(target, folder, name);
  if (name.empty()) return 0;
  const std::string lead = stem(name);
  DIR* d = ::opendir(folder.c_str());
  if (!d) return 0;
  int removed = 0;
  while (dirent* e = ::readdir(d)) {
    const std::string entry = e->d_name;
    if (entry.compare(0, lead.size(), lead) != 0 || !staleFrom(entry, lead.size())) continue;
    if (::unlinkat(dirfd(d), entry.c_str(), 0) == 0) ++removed;
  }
  ::closedir(d);
  return removed;
}

int sweepFolderPartials(const std::string& folder) {
  const std::string mark = std::string(kMark) + machine() + "-";
  DIR* d = ::opendir(folder.empty() ? "." : folder.c_str());
  if (!d) return 0;
  int removed = 0;
  while (dirent* e = ::readdir(d)) {
    const std::string entry = e->d_name;
    const size_t at = entry.find(mark);
    if (at == std::string::npos || at == 0 || !staleFrom(entry, at + mark.size())) continue;
    if (::unlinkat(dirfd(d), entry.c_str(), 0) == 0) ++removed;
  }
  ::closedir(d);
  return removed;
}

int makePartial(const std::string& target, std::string& path) {
  (void)sweepPartials(target);
  return makePartialUnswept(target, path);
}

int makePartialUnswept(const std::string& target, std::string& path) {
  std::string folder, name;
  split(target, folder, name);
  const std::string tail = tailFor(static_cast<long>(::getpid()));
  // Cut as stem() cuts, so the sweep finds it under any process id.
  std::string base = fitted(name, tailFor(LONG_MAX).size());
  std::string tmpl = target.substr(0, target.size() - name.size()) + base + tail;
  const int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
  if (fd >= 0) path = tmpl;
  return fd;
}

bool writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) {  // nothing taken and no reason given: said as a full disk, as elsewhere
      errno = ENOSPC;
      return false;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace ov::rt
