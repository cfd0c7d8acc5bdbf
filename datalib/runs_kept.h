// The name of the file beside the data file in which the main program keeps the occurrences its
// runner performed (scheduler/runs_kept.h). It belongs to the data folder, not to its data: a
// restore never puts an archive's copy of it in place.
#pragma once

namespace ov::files {

inline constexpr const char* kRunsKept = "OV98.RUNS";

}  // namespace ov::files
