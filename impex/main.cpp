// ov_impex: exports chosen fields of one table (TODO, SCHEDULE, CONTACT, HOLIDAYS) to a CSV file
// or imports one into it. Command line: "E" or "I" and the table word ("E SCHEDULE", "I TODO");
// anything else ends at once, before the data folder is looked for (or asked for), with a line on
// standard error and exit code 2. The data files are found through the data library's search.
#include <malloc.h>

#include <QApplication>

#include <cstdio>

#include "datalib/files.h"
#include "datalib/help.h"
#include "datalib/startup.h"
#include "impex/field_lists.h"
#include "impex/windows.h"
#include "platform/rt/command_line.h"
#include "platform/rt/process.h"
#include "platform/rt/text.h"

int main(int argc, char** argv) {
  ov::rt::failWritesPastTheFileSizeLimit();
  // An import sorts each key of the table in a block of memory that doubles as it fills (up to
  // 8 MiB), and pages of the table fill the cache. All of it comes from the heap,
  // and what is freed stays there for the next key: mapped afresh for a key, the first touch of
  // each page of such a block took a quarter of a second of a 300,000-record import.
  (void)mallopt(M_MMAP_MAX, 0);
  (void)mallopt(M_TRIM_THRESHOLD, 256 << 20);
  // The start's own allocations (the toolkit's, the data file's check, the file dialog's: some
  // 4 MiB) land on pages mapped together rather than one fault a page, 10-20 ms of the start to
  // the file dialog on a virtual machine. The import's sorts take those pages again later, so the
  // peak stays as it was.
  ov::rt::readyHeap(size_t{4} << 20);
  // No bus of the toolkit's own (it took a tenth of a second of the start and outlived the
  // program); before the thread below.
  ov::rt::nameAbsentSessionBus();
  // The data file's key takes a few milliseconds to derive: done beside the toolkit's start.
  const auto owner = ov::files::CONFIGURATION.decl().owner;
  const ov::db::OwnerKeyAhead ownerKey(owner ? owner() : std::string());
  QApplication app(argc, argv);
  ov::rt::setCommandLine(argc, argv);
  ov::files::UseHelpKey();
  const std::string verb(ov::rt::clipView(ov::rt::COMMAND("1")));
  if ((verb != "E" && verb != "I") || ov::impex::findImpexTable(ov::rt::COMMAND("2")) == nullptr) {
    std::fprintf(stderr, "usage: ov_impex E|I TODO|SCHEDULE|CONTACT|HOLIDAYS\n");
    return 2;
  }
  ov::files::OV_FILES_INIT(nullptr, nullptr);
  if (!ov::files::CheckDataFile(false)) {
    ov::files::OV_FILES_UNLOAD();
    return 1;
  }
  ov::impex::ImpExDispatch();
  ov::files::OV_FILES_KILL();
  ov::files::OV_FILES_UNLOAD();  // the tables close now, while the error state they report to lives
  return 0;
}
