#include "platform/rt/file_replacement.h"

#include "platform/rt/partial_file.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace ov::rt {

std::string writeDestination(const std::string& target, bool& special, std::string& error) {
  special = false;
  error.clear();
  std::string path = target;
  // As many hops as the system itself follows before it gives up with ELOOP.
  for (int hop = 0; hop <= 40; ++hop) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return path;  // nothing there yet: made under this name
    if (!S_ISLNK(st.st_mode)) {
      special = !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
      return path;
    }
    std::string link(static_cast<size_t>(st.st_size > 0 ? st.st_size : PATH_MAX), '\0');
    const ssize_t n = ::readlink(path.c_str(), link.data(), link.size());
    if (n < 0) {
      error = std::strerror(errno);
      return {};
    }
    link.resize(static_cast<size_t>(n));
    if (!link.empty() && link.front() != '/') {
      const size_t slash = path.find_last_of('/');
      if (slash != std::string::npos) link = path.substr(0, slash + 1) + link;
    }
    path = link;
  }
  error = std::strerror(ELOOP);
  return {};
}

FileReplacement::FileReplacement(std::string target) : m_target(std::move(target)) {}

FileReplacement::~FileReplacement() { discard(); }

void FileReplacement::discard() {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
  if (m_special >= 0) ::close(m_special);
  m_special = -1;
  if (!m_temp.empty()) (void)::unlink(m_temp.c_str());
  m_temp.clear();
}

bool FileReplacement::fail(int errnum) { return fail(std::string(std::strerror(errnum))); }

bool FileReplacement::fail(const std::string& reason) {
  discard();
  if (m_error.empty()) m_error = "Cannot write " + m_target + ": " + reason;
  return false;
}

bool FileReplacement::open() {
  discard();
  m_error.clear();
  bool special = false;
  std::string why;
  m_dest = writeDestination(m_target, special, why);
  if (m_dest.empty()) return fail(why);
  struct stat st;
  if (::stat(m_dest.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return fail("it is a folder");
  if (special) {
    if (S_ISBLK(st.st_mode)) return fail("it is a disk device, which is never written as a file");
    if (S_ISSOCK(st.st_mode)) return fail("it is a socket, which cannot be written as a file");
    // A pipe is opened without waiting: one that no program reads would hold the writer forever.
    m_special = ::open(m_dest.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (m_special < 0) {
      const int e = errno;
      return fail(e == ENXIO && S_ISFIFO(st.st_mode) ? std::string("no program reads from this named pipe")
                                                       : std::string(std::strerror(e)));
    }
    const int flags = ::fcntl(m_special, F_GETFL);
    if (flags < 0 || ::fcntl(m_special, F_SETFL, flags & ~O_NONBLOCK) != 0) return fail(errno);
    // Gathered where files may be made, as nothing may be made beside a device.
    std::string temp = (std::filesystem::temp_directory_path() / "ov-write-XXXXXX").string();
    m_fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (m_fd < 0) return fail(errno);
    m_temp = temp;
    return true;
  }
  // Beside the target, so that the rename stays on one file system.
  std::string temp;
  m_fd = makePartial(m_dest, temp);
  if (m_fd < 0) return fail(errno);
  m_temp = temp;
  return true;
}

bool FileReplacement::write(const char* data, size_t size) {
  if (m_fd < 0) return fail(m_error.empty() ? "not open" : m_error);
  while (size > 0) {
    const ssize_t n = ::write(m_fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return fail(n < 0 ? errno : ENOSPC);
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool FileReplacement::commit() {
  if (m_fd < 0) return fail(m_error.empty() ? "not open" : m_error);
  if (m_special >= 0) {
    // Read back from the start, through the descriptor (a writer may have written by name).
    if (::lseek(m_fd, 0, SEEK_SET) != 0) return fail(errno);
    // A reader that goes away mid-way is an error of this write, not a signal that ends the
    // program: SIGPIPE is held back on this thread and a pending one taken back.
    sigset_t pipeSignal, before;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    sigset_t pendingBefore;
    sigpending(&pendingBefore);
    const bool hadPipe = sigismember(&pendingBefore, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &before);
    int err = 0;
    char buf[1 << 16];
    for (;;) {
      const ssize_t n = ::read(m_fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        err = n < 0 ? errno : 0;
        break;
      }
      if (!writeAll(m_special, std::string_view(buf, static_cast<size_t>(n)))) {
        err = errno;
        break;
      }
    }
    if (err == EPIPE && !hadPipe) {
      const timespec none{0, 0};
      (void)sigtimedwait(&pipeSignal, nullptr, &none);  // the signal this write raised
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (err == EPIPE) return fail("the program reading from this named pipe stopped reading");
    if (err != 0) return fail(err);
    const int out = m_special;
    m_special = -1;
    if (::close(out) != 0) return fail(errno);
    discard();
    return true;
  }
  mode_t mode;
  struct stat st;
  if (::stat(m_dest.c_str(), &st) == 0) {
    mode = st.st_mode & 07777;
  } else if (m_private) {
    mode = 0600;
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  if (::fchmod(m_fd, mode) != 0 || ::fsync(m_fd) != 0) return fail(errno);
  const int fd = m_fd;
  m_fd = -1;
  if (::close(fd) != 0) return fail(errno);
  // Onto the file the links lead to: the links stay as they are.
  if (::rename(m_temp.c_str(), m_dest.c_str()) != 0) return fail(errno == EISDIR ? std::string("it is a folder") : std::string(std::strerror(errno)));
  m_temp.clear();
  return true;
}

}  // namespace ov::rt
