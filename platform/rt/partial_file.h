// Files written beside their target under a name of their own and put in the target's place
// once whole. The name says whose it is: "<target>.ov-partial-<machine>-<process id>-XXXXXX"
// (a zip archive's writer may add ".XXXXXX" of its own). A program killed while writing leaves
// such a file behind; the next writer of the same target removes it once the process named in it
// is gone from this machine. Files of any other name are never touched.
#pragma once

#include <string>
#include <string_view>

namespace ov::rt {

// Makes a new, empty partial file beside `target` (mode 0600, close-on-exec) after removing the
// ones left there by ended programs (sweepPartials). Its descriptor, or -1 with errno set;
// `path` receives its name.
int makePartial(const std::string& target, std::string& path);

// As makePartial, without looking for partial files left beside `target`: for a writer of many
// files into one folder, which sweeps the folder once (sweepFolderPartials) rather than once a file.
int makePartialUnswept(const std::string& target, std::string& path);

// Removes every partial file in `folder`, whatever its target, whose process has ended (the same
// rule as sweepPartials). Returns how many went.
int sweepFolderPartials(const std::string& folder);

// Removes the partial files beside `target` whose process has ended. Partials of a running
// process (this one included), of another machine, or of a process whose state cannot be told
// stay. Returns how many went.
int sweepPartials(const std::string& target);

// The name a partial file of `target` made by process `pid` of this machine starts with.
std::string partialPrefix(const std::string& target, long pid);

// Writes all of `data` to the descriptor `fd` (a write cut short by a signal or by a full pipe
// goes on where it stopped); false, with errno set, when a write fails or writes nothing.
bool writeAll(int fd, std::string_view data);

}  // namespace ov::rt
