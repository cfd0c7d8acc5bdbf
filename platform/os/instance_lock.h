// A lock held by one process at a time under a name, in place of a named mutex used to keep a
// program to a single instance.
//
// The lock is an flock on $XDG_RUNTIME_DIR/orvane/<name>.lock (or /tmp/orvane-<uid>/...), so it
// ends with the process that holds it, however that process ends, and is not inherited by the
// programs it starts.
#pragma once

#include <string>
#include <string_view>

namespace ov::os {

class InstanceLock {
 public:
  InstanceLock() = default;
  ~InstanceLock();  // release()
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  // winerr::kSuccess when this object now holds the lock; kAlreadyExists when another holder
  // has it (with `wait`, it waits until the holder lets go instead); kAccessDenied when the lock
  // folder is not the user's own; another Windows code when the lock file cannot be made.
  int acquire(const std::string& name, bool wait = false);
  // The same lock on a file of the caller's choosing (made when missing, never removed), for a
  // lock that must hold between sessions and users: one in a shared folder such as a data folder.
  // The file is opened for reading only, so a lock file in a read-only folder still locks; a
  // missing one there, or anything at the path that is not a plain file, gives an error code.
  int acquireFile(const std::string& path);
  void release();
  bool held() const { return m_fd >= 0; }

  // The lock file for a name (characters unfit for a file name become "_").
  static std::string lockPath(const std::string& name);
  // The local socket on which the holder of the lock for `name` takes requests (the main
  // program: a second start's "raise", the backup program's "release" for a restore).
  static std::string channelPath(const std::string& name);

  // The name under which the main program holds its one-instance lock for a data folder: a hash
  // of the folder's whole canonical path (links resolved, no closing "/", case kept), so that two
  // folders never share a program and one folder reached two ways is one. Other programs (the
  // backup program's release request, a second start, the desktop entry's action) find the
  // running main program of a folder by it. An empty folder is the current one.
  static std::string dataFolderName(std::string_view folder);

  // The lock file in a data folder itself, held by the main program working there, whatever its
  // session or user.
  static std::string dataFolderLockPath(std::string_view folder);

  // True when a process holds the lock on the file at `path` (a missing file is held by nobody).
  static bool heldOnFile(const std::string& path);

 private:
  int m_fd = -1;
};

}  // namespace ov::os
