// The texts of the zip and unzip libraries' result codes, shared by both backup programs.
#pragma once

#include <string>

namespace ov::backup {

// "" for 0; "Unknown error code #" and the code for a code the table lacks.
std::string ZipErrorText(long code);

// The members the last unzip call could not work on, each on a line of its own ("|" before each,
// at most ten, then how many more), for a message box; "" when there were none.
std::string memberProblemLines();

}  // namespace ov::backup
