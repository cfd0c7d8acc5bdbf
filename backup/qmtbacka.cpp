// qmtbacka: the zip archiver. Opens one archive at a time in a window that lists its members and
// adds, deletes, tests and extracts members and writes the archive comment. Argument 1 is a list
// of files to recommend for backing up (shown once per list).
#include <QApplication>

#include "datalib/help.h"
#include "backup/archiver_windows.h"
#include "platform/rt/command_line.h"
#include "platform/rt/process.h"

int main(int argc, char** argv) {
  ov::rt::failWritesPastTheFileSizeLimit();
  // No bus of the toolkit's own that outlives the program (before any other thread starts).
  ov::rt::nameAbsentSessionBus();
  QApplication app(argc, argv);
  ov::rt::setCommandLine(argc, argv);
  ov::files::UseHelpKey();
  return ov::backup::RunArchiverProgram();
}
