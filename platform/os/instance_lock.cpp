#include "platform/os/instance_lock.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>

#include "platform/os/win_msg.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

namespace ov::os {

std::string InstanceLock::lockPath(const std::string& name) {
  std::string dir;
  if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run && *run)
    dir = std::string(run) + "/orvane";
  else
    dir = "/tmp/orvane-" + std::to_string(getuid());
  std::string file;
  for (unsigned char c : name) {
    bool fit = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
               c == '-' || c == '_' || c == '.' || c == '{' || c == '}' || c >= 0x80;
    file += fit ? static_cast<char>(c) : '_';
  }
  if (file.empty() || file == "." || file == "..") file = "_" + file;
  return dir + "/" + file + ".lock";
}

std::string InstanceLock::channelPath(const std::string& name) {
  // In the temporary folder, where a start with another runtime folder (another session of the
  // same user on this machine) finds it too.
  return QDir::cleanPath(QDir::tempPath()).toStdString() + "/orvane-" + name;
}

std::string InstanceLock::dataFolderName(std::string_view folder) {
  // The whole canonical path, case kept: every folder is a program of its own, and one folder
  // reached through a link, with "..", or with a closing "/" is the same program. A folder that
  // does not exist (yet) is named by its path as given, without a closing "/".
  std::string path(folder.empty() ? std::string_view(".") : folder);
  std::error_code ec;
  const std::filesystem::path canonical = std::filesystem::canonical(path, ec);
  if (!ec) path = canonical.string();
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  const QByteArray digest =
      QCryptographicHash::hash(QByteArrayView(path.data(), qsizetype(path.size())), QCryptographicHash::Sha256)
          .toHex()
          .toUpper();
  // The shape of a braced GUID, as the lock names of the other programs: 32 of the 64 digits.
  std::string name = "{";
  for (int i = 0; i < 32; ++i) {
    name += digest[i];
    if (i == 7 || i == 11 || i == 15 || i == 19) name += '-';
  }
  return name + "}";
}

std::string InstanceLock::dataFolderLockPath(std::string_view folder) {
  std::string path(folder);
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  if (path.empty()) path = ".";
  return (path == "/" ? "" : path) + "/OV98.LCK";
}

namespace {

// The lock file at `path`: opened for reading (flock needs no more), made when missing where the
// folder allows it; readable by all, so that other users of a shared data folder can lock it too.
// Never a link, a FIFO or a device put at its name.
int openLockFile(const std::string& path, bool create, int& err) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | (create ? O_CREAT : 0), 0644);
  if (fd < 0) {
    err = errno;
    return -1;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    err = EINVAL;
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

int InstanceLock::acquireFile(const std::string& path) {
  release();
  int err = 0;
  int fd = openLockFile(path, true, err);
  if (fd < 0) return winErrorFromErrno(err);
  int got;
  while ((got = flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
  }
  if (got != 0) {
    err = errno;
    close(fd);
    return err == EWOULDBLOCK ? winerr::kAlreadyExists : winErrorFromErrno(err);
  }
  m_fd = fd;
  return winerr::kSuccess;
}

bool InstanceLock::heldOnFile(const std::string& path) {
  int err = 0;
  int fd = openLockFile(path, false, err);
  if (fd < 0) return false;
  int got;
  while ((got = flock(fd, LOCK_SH | LOCK_NB)) != 0 && errno == EINTR) {
  }
  const bool held = got != 0 && errno == EWOULDBLOCK;
  close(fd);
  return held;
}

InstanceLock::~InstanceLock() { release(); }

int InstanceLock::acquire(const std::string& name, bool wait) {
  release();
  std::string path = lockPath(name);
  std::string dir = path.substr(0, path.rfind('/'));
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return winErrorFromErrno(errno);
  // In a shared /tmp another user may have made the folder (or a link by its name) first: use it
  // only when it is a real folder of ours that nobody else can write to.
  struct stat st;
  if (lstat(dir.c_str(), &st) != 0) return winErrorFromErrno(errno);
  if (!S_ISDIR(st.st_mode) || st.st_uid != getuid() || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
    return winerr::kAccessDenied;
  // Never unlinked: removing a lock file while another process waits on it would let two
  // processes hold "the" lock on two different files.
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return winErrorFromErrno(errno);
  int got;
  while ((got = flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB))) != 0 && errno == EINTR) {
  }
  if (got != 0) {
    int err = errno;
    close(fd);
    return err == EWOULDBLOCK ? winerr::kAlreadyExists : winErrorFromErrno(err);
  }
  m_fd = fd;
  return winerr::kSuccess;
}

void InstanceLock::release() {
  if (m_fd < 0) return;
  close(m_fd);  // drops the flock
  m_fd = -1;
}

}  // namespace ov::os
