// The companion programs that script steps start (FTP, Get E-mail, web page, zip, MAPI mail) end
// with an exit code that is theirs, not the operating system's. A companion that fails is told in
// plain words: its own message in the event log, and the task's run that queued the step marked
// failed in its history, as a task whose program does not start is marked.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ov::scheduler {

// The step a companion's command line stands for ("FTP", "Get E-mail", "Zip", "Unzip", ...), empty
// for any other program.
std::string companionStep(std::string_view command);

// What the companion left in its result file about its last run, empty when nothing: FTPLOG.INI
// of ovftp in the configuration folder, OV_POP.LOG of ov_pop in `workFolder` or the current folder,
// QMTBACK.LOG of qmtback in the configuration folder (backup/run_result.h), there only when it
// tells of the run of process `pid` (0: of whichever run was last).
std::string companionMessage(std::string_view command, std::string_view workFolder, int pid = 0);

// What a companion that worked left for its user to know (qmtback's note of the settings a
// restore replaced), empty when nothing; `pid` as above.
std::string companionNote(std::string_view command, int pid = 0);

// The event-log text of a failed companion, e.g. "FTP failed: Connection refused (exit code 255)".
std::string companionFailureText(std::string_view command, std::string_view workFolder, int exitCode,
                                 int pid = 0);

// Marks the run of `task` that queued a script at `queuedDate`/`queuedTime` failed: its history
// record (a one-time task's own record once completed) gets `mark` before its description and is
// flagged skipped. A script queued by Execute/Test, with no run of its own, marks nothing.
// False when no run was marked.
bool MarkTaskRunFailed(int32_t task, int32_t queuedDate, int32_t queuedTime, std::string_view mark);

}  // namespace ov::scheduler
