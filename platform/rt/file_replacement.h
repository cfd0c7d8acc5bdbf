// A file written whole or not at all. What is written goes to a new file beside the target; the
// new file takes the target's name only once it is complete and on the disk. Until then, and when
// anything fails, the target stays as it was and the new file is removed.
#pragma once

#include <string>

namespace ov::rt {

class FileReplacement {
 public:
  explicit FileReplacement(std::string target);
  ~FileReplacement();  // removes the new file unless it was committed
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  // Makes the new file. False (with error() set) when the target is a folder or nothing can be
  // made in its folder.
  bool open();
  int fd() const { return m_fd; }
  // A target that does not exist yet is made readable by the user alone (the user's own texts),
  // not as the process makes files.
  void makePrivate() { m_private = true; }
  const std::string& target() const { return m_target; }

  // Writes all of `data` at the end of the new file; false (with error() set) when it could not.
  bool write(const char* data, size_t size);

  // Gives up with the reason (the system's error number) when the writer failed on its own.
  bool fail(int errnum);
  bool fail(const std::string& reason);

  // Puts the new file on the disk with the target's permissions (a new target's as the process
  // makes files) and in the target's place. False (with error() set) when any of it fails.
  bool commit();

  // "Cannot write <target>: <reason>".
  const std::string& error() const { return m_error; }

 private:
  void discard();
  std::string m_target;
  std::string m_temp;
  std::string m_error;
  int m_fd = -1;
  bool m_private = false;
};

}  // namespace ov::rt
