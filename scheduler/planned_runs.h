// The occurrences the runner will perform of a task, worked out without running it: every view
// that lists a task's coming occurrences follows them here, so that it shows what the runner does.
#pragma once

#include <cstdint>
#include <functional>

#include "scheduler/exceptions.h"
#include "scheduler/schedule_record.h"

namespace ov::scheduler {

// Follows the task as stored: its stored occurrence unless it is marked to be skipped, then each
// occurrence the runner moves it on to after a run (NextOccurrence past that run, then the
// exception rules as the runner applies them). An occurrence in the excluded hours is stepped past;
// one on an excluded day is not performed, and the one-time copy its shift would make is handed
// over in its place (ScheduleType "Once", on the valid day). The store answers holidays and the
// task's existing copies; nothing is written to it or logged.
//
// `each` gets every performed occurrence (the task, or a shifted copy) and returns false to stop.
// The walk ends at the task's end, at the first occurrence after `lastDate` (whose copy on an
// earlier valid day is still handed over), when the rule no longer moves forward, or after
// `maxSteps` occurrences. A "Once" task has its stored occurrence only. Whether the task is
// disabled is the caller's to judge: the walk follows the rule.
void followPlannedRuns(const ScheduleRecord& task, int32_t lastDate, ExceptionStore& store, int64_t maxSteps,
                       const std::function<bool(const ScheduleRecord& run)>& each);

// The run the task performs first from its date and time, when it is placed there anew (a skip
// mark and a copy it carries belong to another occurrence and count for nothing): that occurrence
// with the exception rules applied to it, or, where they skip it, the shifted copy or the next
// occurrence that is performed instead. Nothing is written to the store. False when the task
// performs no run from there (it has ended).
bool firstRunFrom(const ScheduleRecord& task, ExceptionStore& store, ScheduleRecord& run);

}  // namespace ov::scheduler
