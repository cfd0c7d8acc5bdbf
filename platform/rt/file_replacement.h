// A file written whole or not at all. What is written goes to a new file beside the target; the
// new file takes the target's name only once it is complete and on the disk. Until then, and when
// anything fails, the target stays as it was and the new file is removed.
//
// The target is written as a shell's redirection ("> target") would reach it: a symbolic link is
// followed, and the file it leads to is the one replaced (the link stays). A named pipe or a
// character device there is written into, never replaced: what is written is gathered in a
// temporary file and goes into it once whole. A pipe that no program reads, a disk device or a
// socket is refused with the reason.
#pragma once

#include <string>

namespace ov::rt {

// Where a file written onto `target` lands: symbolic links followed hop by hop (a link that leads
// to a name not made yet gives that name). `special` is set when what is there is neither a
// regular file nor a folder. "" with `error` set when the links go round in a circle.
std::string writeDestination(const std::string& target, bool& special, std::string& error);

class FileReplacement {
 public:
  explicit FileReplacement(std::string target);
  ~FileReplacement();  // removes the new file unless it was committed
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  // Makes the new file. False (with error() set) when the target is a folder, a pipe nobody
  // reads, a disk device or a socket, or when nothing can be made in its folder.
  bool open();
  int fd() const { return m_fd; }
  // The new file's name, for a writer that opens it by name (it stays the fd()'s file).
  const std::string& tempPath() const { return m_temp; }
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
  // makes files) and in the target's place, or writes it into the pipe or device. False (with
  // error() set) when any of it fails.
  bool commit();

  // "Cannot write <target>: <reason>".
  const std::string& error() const { return m_error; }

 private:
  void discard();
  std::string m_target;
  std::string m_dest;  // the target with its links followed
  std::string m_temp;
  std::string m_error;
  int m_fd = -1;
  int m_special = -1;  // the pipe or device written into, open from open() to commit()
  bool m_private = false;
};

}  // namespace ov::rt
