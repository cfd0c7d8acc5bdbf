// killproc PROGRAM [ARGUMENTS...]: ends every process of this user whose program has the name
// that PROGRAM names (case counting; a closing ".EXE", as Windows command lines write it, may be
// absent from the file's name): written without a folder, the program's file name; written with
// one, that whole path, so a program of the same name in another folder is left alone, as "Close
// Program" asks when it can find neither the window nor the process it started. The arguments
// after the program are ignored: the line is the command the script started.
//
// Each process is asked to end (SIGTERM) and killed when it is still there 3 seconds later.
// Exit codes: 0 at least one process ended; 1 none was running; 2 wrong arguments.
#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/rt/text.h"

namespace {

// The file name of a program path: without its folder (either separator).
std::string programName(std::string path) {
  const size_t slash = path.find_last_of("/\\");
  if (slash != std::string::npos) path.erase(0, slash + 1);
  return path;
}

// Whether a process's program file name `file` is the program `named` (a file name): the same
// name, case counting, or `named` with a ".EXE" ending that the file's name lacks.
bool sameProgram(const std::string& file, const std::string& named) {
  if (file == named) return true;
  const size_t n = named.size();
  return n > 4 && ov::rt::UPPER(std::string_view(named).substr(n - 4)) == ".EXE" &&
         std::string_view(named).substr(0, n - 4) == file;
}

std::string firstArgument(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  std::string arg;
  std::getline(in, arg, '\0');
  return arg;
}

std::string executable(pid_t pid) {
  char buf[4096];
  const std::string link = "/proc/" + std::to_string(pid) + "/exe";
  const ssize_t n = ::readlink(link.c_str(), buf, sizeof buf - 1);
  if (n <= 0) return {};
  std::string path(buf, size_t(n));
  if (path.ends_with(" (deleted)")) path.resize(path.size() - 10);
  return path;
}

// The path `named` gives, as the system finds that file: its folders resolved, so that it
// compares with a running program's file; as written where it cannot be resolved.
std::string resolved(const std::string& named) {
  std::error_code ec;
  const std::filesystem::path p = std::filesystem::weakly_canonical(std::filesystem::absolute(named, ec), ec);
  return ec ? named : p.string();
}

bool named(pid_t pid, const std::string& name) {
  const std::string exe = executable(pid), arg0 = firstArgument(pid);
  if (name.find('/') == std::string::npos) {
    const std::string file = programName(name);
    return (!exe.empty() && sameProgram(programName(exe), file)) || (!arg0.empty() && sameProgram(programName(arg0), file));
  }
  // A path: the program file itself (its folders resolved), or the whole path it was started by.
  const std::string path = resolved(name);
  return (!exe.empty() && sameProgram(exe, path)) || (arg0.starts_with('/') && sameProgram(resolved(arg0), path));
}

// A process found by name, held by a pidfd: the signals reach that process and no other, also
// once it has ended and its number has gone to another process.
struct Found {
  int fd;
};

std::vector<Found> matching(const std::string& name) {
  std::vector<Found> found;
  DIR* proc = ::opendir("/proc");
  if (!proc) return found;
  const pid_t self = ::getpid();
  while (const dirent* e = ::readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(e->d_name, &end, 10);
    if (*end != '\0' || pid <= 1 || pid == self || !named(pid_t(pid), name)) continue;
    const int fd = int(::syscall(SYS_pidfd_open, pid_t(pid), 0));
    if (fd < 0) continue;  // ended meanwhile
    // Named so still once held: the number was not another process's by the time it was taken.
    if (named(pid_t(pid), name)) found.push_back({fd});
    else ::close(fd);
  }
  ::closedir(proc);
  return found;
}

bool send(const Found& p, int sig) { return ::syscall(SYS_pidfd_send_signal, p.fd, sig, nullptr, 0) == 0; }

// Until it has ended (a zombie has: only its parent's reaping is missing) or `ms` have passed.
bool endsWithin(const Found& p, int ms) {
  pollfd f{p.fd, POLLIN, 0};
  int rc;
  do rc = ::poll(&f, 1, ms);
  while (rc < 0 && errno == EINTR);
  return rc > 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argv[1][0] == '\0') {
    std::fprintf(stderr, "usage: killproc PROGRAM [ARGUMENTS...]\n");
    return 2;
  }
  const std::vector<Found> found = matching(argv[1]);
  int ended = 0;
  for (const Found& p : found)
    if (send(p, SIGTERM)) ++ended;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  for (const Found& p : found) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (!endsWithin(p, int(std::max<long long>(left.count(), 0)))) (void)send(p, SIGKILL);
    ::close(p.fd);
  }
  if (ended == 0) std::fprintf(stderr, "killproc: no process named %s\n", argv[1]);
  return ended > 0 ? 0 : 1;
}
