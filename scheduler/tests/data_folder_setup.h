// Pointing the scheduler at a data folder of a test's own and leaving it again, for the test
// fixtures and the probe programs alike (tests only, header-only).
#pragma once

#include <cstdlib>
#include <filesystem>

#include "datalib/files.h"
#include "datalib/globals.h"
#include "platform/rt/date_time.h"
#include "platform/rt/picture.h"
#include "scheduler/event_log.h"
#include "scheduler/globals.h"

namespace ov::scheduler::testing {

// The data folder `dir` (the current folder too), its event log, the settings under it, the
// scheduler active and the dates in the formats the tests expect.
inline void enterDataFolder(const std::filesystem::path& dir) {
  std::filesystem::current_path(dir);
  ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (dir / "share").c_str(), 1);
  files::clearGlobals();
  files::GLO.DATAPATH = dir.string() + "/";
  files::GLO.LOGFILENAME = (dir / "OV_EVENT.LOG").string();
  files::LOG.ACTIVE = 1;
  files::FORMAT.DATE = "d2";
  SchedulerActive = 1;
  rt::setSystemFormats({"MM/dd/yy", "dddd, MMMM d, yyyy", "HH:mm", "HH:mm:ss"});
}

// Closes the event log and every data file and gives the clock back.
inline void leaveDataFolder() {
  closeEventLog();
  for (db::FileManager* m : files::fileManagers())
    while (m->openCount() > 0) (void)m->Close();
  for (db::File* f : files::dataFiles()) (void)f->close();
  rt::clearTestClock();
}

}  // namespace ov::scheduler::testing
