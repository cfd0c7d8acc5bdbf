// A file that appears under its name only once it is whole, and never in place of another file.
//
// What is written goes to a hidden file of its own in the target folder; it takes its name only
// when complete, and only while nothing (no file, no link) has that name. A program killed while
// writing leaves no file under the name that could be taken for the whole one. Nothing is forced
// to the disk (the receiver's speed stays as it was); a crash of the program itself loses nothing
// written.
//
// Threading: any thread; one object per file.
#pragma once

#include <string>
#include <string_view>

namespace ov::pop {

class NewFile {
 public:
  explicit NewFile(std::string folder);  // with or without its closing "/"
  ~NewFile();                            // removes the file unless it was placed
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;

  // Makes the file and writes all of `data`: 0, or the system's error number (the file is gone
  // then). created() tells a file that could not be made from one that could not be written.
  int write(std::string_view data);
  bool created() const { return m_created; }

  // Gives the written file the name `name` in the folder: 0, EEXIST when the name is taken
  // (the file stays for another name), or another error number.
  int place(const std::string& name);

 private:
  void discard();
  std::string m_folder;
  std::string m_temp;
  bool m_created = false;
};

}  // namespace ov::pop
