// What a command-line run of qmtback (BACKUP= or RESTORE=) leaves for the program that started it:
// the scheduler, which runs qmtback for a Zip or Unzip step and waits for its end, reads it there
// (scheduler/companion_failure.h), as it reads the result files of its other companions.
//
// The file is QMTBACK.LOG in the configuration folder, section "Result": "Pid", the process of the
// run it tells of (a reader that started another process finds its own run's result missing, not
// another's), "Error", why the job failed or was refused ("" when it worked), and "Note", what a job
// that worked wants its user to know (the settings a restore of another user's data replaced).
// Texts are whole, their "|" line breaks made blanks. Only the latest run's result is kept.
//
// A window run (no BACKUP= or RESTORE=) tells its user in its boxes and leaves no result here.
#pragma once

#include <string>
#include <string_view>

namespace ov::backup {

constexpr const char* kRunResultFile = "QMTBACK.LOG";
constexpr const char* kRunResultSection = "Result";

// The run starts: the result of any earlier run goes, and this run's is written from now on.
void beginRunResult();
// Sets the run's Error; kept to the first one given (later ones follow from it).
void resultError(std::string_view text);
// Adds to the run's Note.
void resultNote(std::string_view text);

// The path of the result file.
std::string runResultPath();

}  // namespace ov::backup
