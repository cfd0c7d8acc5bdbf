#include "scheduler/companion_failure.h"

#include <filesystem>
#include <string>
#include <vector>

#include "datalib/files.h"
#include "datalib/globals.h"
#include "datalib/records.h"
#include "platform/rt/date_time.h"
#include "platform/rt/ini.h"
#include "platform/rt/paths.h"
#include "platform/rt/process.h"
#include "platform/rt/text.h"
#include "scheduler/detail/keep_place.h"

namespace ov::scheduler {
namespace {

using rt::Err;

// The program of a command line, as the program start reads it (a path whose folders' names hold
// blanks and double quotes included).
std::string programOf(std::string_view command) {
  const std::vector<std::string> words = rt::splitCommandLine(command);
  return words.empty() ? std::string() : words.front();
}

std::string baseName(const std::string& program) {
  std::string base = rt::LOWER(program.substr(program.find_last_of("/\\") + 1));
  if (base.ends_with(".exe")) base.resize(base.size() - 4);
  return base;
}

std::string iniValue(std::string_view section, std::string_view key, const std::string& file) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) return {};
  return rt::CLIP(rt::GETINI(section, key, "", file));
}

// qmtback's step: a command line with BACKUP= zips (that key wins over RESTORE=), one with RESTORE=
// alone unzips.
std::string zipsOrUnzips(std::string_view command) {
  bool restore = false;
  for (const std::string& word : rt::splitCommandLine(command)) {
    const std::string key = rt::UPPER(word.substr(0, word.find('=') + 1));
    if (key == "BACKUP=") return "Zip";
    if (key == "RESTORE=") restore = true;
  }
  return restore ? "Unzip" : "Zip";
}

// What qmtback left in its result file about the run of process `pid` (0: whichever run was
// last): `key` "Error" or "Note".
std::string qmtbackResult(std::string_view key, int pid) {
  const std::string file = rt::configFolder() + "/QMTBACK.LOG";  // qmtback's, as this user ran it
  if (pid != 0 && iniValue("Result", "Pid", file) != std::to_string(pid)) return {};
  return iniValue("Result", key, file);
}

// Centiseconds from the moment a to the moment b.
int64_t between(int32_t dateA, int32_t timeA, int32_t dateB, int32_t timeB) {
  return (int64_t(dateB) - dateA) * rt::kCentisecondsPerDay + (int64_t(timeB) - timeA);
}

// The run that queued a script set the task's last run just before: a minute leaves room for a
// loaded machine, and a script of Execute/Test (which leaves the last run as it was) finds none.
constexpr int64_t kRunToQueue = 6000;

}  // namespace

std::string companionStep(std::string_view command) {
  const std::string base = baseName(programOf(command));
  if (base == "ovftp") return "FTP";
  if (base == "ov_pop") return "Get E-mail";
  if (base == "httpget") return "Download web page";
  if (base == "qmtback") return zipsOrUnzips(command);
  if (base == "tessel") return "Send E-mail";
  return {};
}

std::string companionMessage(std::string_view command, std::string_view workFolder, int pid) {
  const std::string program = programOf(command);
  const std::string base = baseName(program);
  if (base == "qmtback") return qmtbackResult("Error", pid);
  if (base == "ovftp") {
    const std::string log = rt::configFolder() + "/FTPLOG.INI";  // ovftp's, as this user ran it
    std::string message = iniValue("FTPStatus", "Errormessage", log);
    const std::string code = iniValue("FTPStatus", "Errorcode", log);
    if (message.empty()) message = code;
    else if (!code.empty() && code != "No error" && message.find(code) == std::string::npos) message = code + ": " + message;
    return message;
  }
  if (base == "ov_pop") {
    std::error_code ec;
    std::string folder(rt::clipView(workFolder));
    if (folder.empty() || !std::filesystem::is_directory(folder, ec)) folder = std::filesystem::current_path(ec).string();
    return iniValue("Pop", "Error", folder + "/OV_POP.LOG");
  }
  return {};
}

std::string companionNote(std::string_view command, int pid) {
  return baseName(programOf(command)) == "qmtback" ? qmtbackResult("Note", pid) : std::string();
}

std::string companionFailureText(std::string_view command, std::string_view workFolder, int exitCode, int pid) {
  std::string step = companionStep(command);
  if (step.empty()) step = baseName(programOf(command));
  const std::string message = companionMessage(command, workFolder, pid);
  return step + " failed: " + (message.empty() ? std::string("no message") : message) + " (exit code " +
         std::to_string(exitCode) + ")";
}

bool MarkTaskRunFailed(int32_t task, int32_t queuedDate, int32_t queuedTime, std::string_view mark) {
  if (task == 0 || files::Access_SCHEDULE.Open() != Err::None) return false;
  bool marked = false;
  {
    detail::KeepPlace keep(files::SCHEDULE);
    files::ScheduleRec& sch = files::SCH;
    files::SCHEDULE.clear();
    sch.ID = task;
    if (files::SCHEDULE.get(files::SCH_KeyID) == Err::None) {
      const int32_t runDate = sch.LastRunDate, runTime = sch.LastRunTime;
      const int64_t gap = between(runDate, runTime, queuedDate, queuedTime);
      if (runDate != 0 && gap >= 0 && gap <= kRunToQueue) {
        // The record of that run: a one-time task's own, once completed; else the newest
        // history copy of it (a disabled record with the same last run).
        int32_t target = sch.Disabled && sch.Completed ? task : 0;
        if (target == 0) {
          files::SCHEDULE.clear();
          sch.ID = 0;
          if (files::SCHEDULE.setFrom(files::SCH_KeyID) == Err::None) {
            while (files::SCHEDULE.next() == Err::None)
              if (sch.ID != task && sch.Disabled && sch.LastRunDate == runDate && sch.LastRunTime == runTime &&
                  sch.ID > target)
                target = sch.ID;
          }
        }
        files::SCHEDULE.clear();
        sch.ID = target;
        if (target != 0 && files::SCHEDULE.get(files::SCH_KeyID) == Err::None) {
          // The mark goes before the user's text where both fit the field: cut to its width, the
          // text would lose its end. Unmarked, the record's skipped flag and the event log's line
          // tell of the failure.
          const std::string text(sch.Description.clipped());
          if (mark.size() + text.size() <= decltype(sch.Description)::size())
            sch.Description = std::string(mark) + text;
          sch.Skipped = 1;
          marked = files::Access_SCHEDULE.TryUpdate() == Err::None;
        }
      }
    }
  }
  (void)files::Access_SCHEDULE.Close();
  return marked;
}

}  // namespace ov::scheduler
