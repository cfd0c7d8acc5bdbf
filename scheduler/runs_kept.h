// The occurrences the runner has performed, kept in a file of their own beside the data file
// (files::kRunsKept, one per data folder), so that no occurrence is performed twice whatever
// becomes of the data file: an older copy written over it, a copy renamed over it, a restore of a
// backup. Each of those brings back tasks standing at occurrences performed since the copy was
// made; the data file cannot tell, this file can. It lasts across the program's starts (a Start
// Again, a restore, a new start) and is never part of what a restore puts in place.
//
// Kept per task: the earliest and the latest occurrence performed and the moment of the latest
// run. A task is its number and its record's row in the data file: the file numbers a new task
// highest + 1, so a number comes back after its task is deleted, but a row never does, and a copy
// of the file (an older copy, a restore) keeps every record's row. A run kept with its row stands
// for that record alone; one kept without it (written by an older build, whose lines know only
// the number) stands for the number, as it did there. A task found due at an occurrence within that span that knows of neither that run (its
// LastRun is older) nor a change by the user after it (its LastChange is older) is an older state
// of the task: the runner moves it on without performing it. A task the user changed or set back
// after the run runs as the user set it.
//
// GUI thread (the runner's); the file is written by one call at a time, and by one program at a
// time (an advisory lock on it); what other programs add is read as it comes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "scheduler/schedule_record.h"

namespace ov::scheduler {

struct KeptRun {
  int32_t id = 0;
  int64_t row = 0;                       // the task's record in the data file; 0: not known
  int32_t firstDate = 0, firstTime = 0;  // the earliest occurrence performed
  int32_t lastDate = 0, lastTime = 0;    // the latest occurrence performed
  int32_t runDate = 0, runTime = 0;      // when the latest was performed
};

enum class KeptAs {
  Kept,          // written to the file and to the disk
  Unwritten,     // the file could not be written: kept in memory, and the event log says so once
  RanElsewhere,  // another program on the data folder performed the occurrence first: not kept
};

// Records that the task's occurrence (its Date and Time, as performed) is performed now, at
// (runDate, runTime), before anything of it is done: an occurrence is rather lost to a crash than
// performed twice. Looking and adding are one step under the file's lock, so that of two programs
// on one data folder (started with /ForceRun) that find the same occurrence due, only the first
// performs it: the other gets RanElsewhere, with what is kept of that run in `elsewhere`.
// `row`: the task's record in the data file (File::position() once it is read), 0 when not known.
KeptAs keepRun(const ScheduleRecord& task, int32_t runDate, int32_t runTime, KeptRun* elsewhere = nullptr,
               int64_t row = 0);

// True when the occurrence the task stands at (Date and Time, normalised) was performed already,
// by this program or another on the data folder, and the task as stored knows nothing of it (see
// above); `run` is then what is kept of it. `row` as for keepRun: a run kept for another record
// of the same number is not this task's.
bool ranBefore(const ScheduleRecord& task, KeptRun& run, int64_t row = 0);

// The runs this process performed, oldest first: description and moment ("Backup 21:03"), for
// the question about a replaced data file.
std::vector<std::string> runsOfThisStart();

// The file's path for the data folder in use.
std::string runsKeptPath();

// Drops what is held in memory: the next call reads the file again, as a new start does.
void forgetRunsKept();

}  // namespace ov::scheduler
