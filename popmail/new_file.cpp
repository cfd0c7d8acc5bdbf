/*
 * Writes data to a temporary file and then renames it, so place() needs a successful write()
 * first; m_temp is non-empty only while a file waits for its name.
 */
#include "popmail/new_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace ov::pop {

NewFile::NewFile(std::string folder) : m_folder(std::move(folder)) {
  if (!m_folder.empty() && m_folder.back() != '/') m_folder += '/';
}

NewFile::~NewFile() { discard(); }

void NewFile::discard() {
  if (!m_temp.empty()) (void)::unlink(m_temp.c_str());
  m_temp.clear();
}

int NewFile::write(std::string_view data) {
  discard();
  m_created = false;
  // In the target folder itself, since a rename cannot cross from one file system to another.
  std::string temp = m_folder + ".ov_pop-XXXXXX";
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return errno;
  m_created = true;
  m_temp = temp;
  int err = ::fchmod(fd, 0600) == 0 ? 0 : errno;  // the user's mail: the user's alone
  for (size_t done = 0; err == 0 && done < data.size();) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A short write goes on from `done`; a return of 0 would repeat forever, so it ends the loop
    // as a full disk.
    if (n <= 0) err = n < 0 ? errno : ENOSPC;
    else done += static_cast<size_t>(n);
  }
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err != 0) discard();
  return err;
}

int NewFile::place(const std::string& name) {
  if (m_temp.empty()) return ENOENT;
  const std::string target = m_folder + name;
  if (::renameat2(AT_FDCWD, m_temp.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
    m_temp.clear();
    return 0;
  }
  int err = errno;
  if (err == EINVAL || err == ENOSYS) {
    // A file system that cannot rename without replacing: a second name made for the file
    // cannot replace anything either.
    if (::link(m_temp.c_str(), target.c_str()) == 0) {
      // Takes away only the temporary name; the data lives on under the link just made.
      discard();
      return 0;
    }
    err = errno;
  }
  return err;
}

}  // namespace ov::pop
