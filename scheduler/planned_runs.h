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
// `maxSteps` steps: a step is an occurrence, or the rest of a day whose every occurrence the
// rules skip without a copy. A "Once" task has its stored occurrence only. Whether the task is
// disabled is the caller's to judge: the walk follows the rule.
//
// True when the walk stopped at `maxSteps` with more of it to follow before `lastDate`; false when
// it came to its end or `each` stopped it.
bool followPlannedRuns(const ScheduleRecord& task, int32_t lastDate, ExceptionStore& store, int64_t maxSteps,
                       const std::function<bool(const ScheduleRecord& run)>& each);

// The run the task performs first from its date and time, when it is placed there anew (a skip
// mark and a copy it carries belong to another occurrence and count for nothing): that occurrence
// with the exception rules applied to it, or, where they skip it, the shifted copy or the next
// occurrence that is performed instead. Nothing is written to the store. False when the task
// performs no run from there (it has ended, or its rules skip every occurrence for 10,000 steps).
bool firstRunFrom(const ScheduleRecord& task, ExceptionStore& store, ScheduleRecord& run);

// A one-time run made from the task has been placed at (date, time) by the task's rules: where
// the task would run at that moment itself, it gives way, so that the moment runs once. When its
// pending shifted copy (the one it links) stands there, the copy is deleted through `store` and
// the link dropped. When the moment is the first the task performs by its own schedule (its own
// occurrences before it all skipped), the task moves on to that occurrence, its advance warning
// with it, and is marked to skip it. False, and the task as it was, otherwise. The task itself is
// not written.
bool giveWayTo(ScheduleRecord& task, int32_t date, int32_t time, ExceptionStore& store);

}  // namespace ov::scheduler
