#include "platform/rt/file_replacement.h"

#include "platform/rt/partial_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace ov::rt {

FileReplacement::FileReplacement(std::string target) : m_target(std::move(target)) {}

FileReplacement::~FileReplacement() { discard(); }

void FileReplacement::discard() {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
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
  struct stat st;
  if (::stat(m_target.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return fail("it is a folder");
  // Beside the target, so that the rename stays on one file system.
  std::string temp;
  m_fd = makePartial(m_target, temp);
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
  mode_t mode;
  struct stat st;
  if (::stat(m_target.c_str(), &st) == 0) {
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
  if (::rename(m_temp.c_str(), m_target.c_str()) != 0) return fail(errno == EISDIR ? std::string("it is a folder") : std::string(std::strerror(errno)));
  m_temp.clear();
  return true;
}

}  // namespace ov::rt
