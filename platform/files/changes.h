// Changes of a file's records, for windows that show them and must follow other windows' and
// other programs' changes.
#pragma once

#include <cstdint>

namespace ov::db {

class File;

// A number that changes whenever the file's records change: at once for a change made through
// this process (committed or not), and for a change another program committed as soon as it is
// asked after that commit (every commit counts its tables in the data file itself). 0 while the
// file is not open. Reading it changes no error state.
uint64_t changeStamp(File& file);
// Which opening of the file this is, unique in the process (every open of any file takes the
// next number): what was read at one opening says nothing of another (another data file under
// the same name, a backup put back); 0 while the file is not open.
uint64_t openingOf(File& file);

// Called after each change of records made through this process (on any OS thread that writes,
// with the file lock held: the hook must only note the change); one hook per process, null for
// none.
void setChangeHook(void (*hook)());

}  // namespace ov::db
