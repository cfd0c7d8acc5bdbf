/*
 * Expands the tasks of SCHEDULE into one record per occurrence, in a temporary file that belongs
 * to one report run. create empties the run's file, opens both tables and drives a WorkFileBuilder
 * in batches, from a progress window or a plain loop, then reports an empty or shortened result.
 * The builder reads tasks in date order, and the scheduler's followPlannedRuns supplies the runs,
 * which pass through the shared SCH and SCW buffers. The file name is a shared global, so select
 * has to come before the work file is opened or removed.
 */
#include "reports/work_file.h"

#include <algorithm>
#include <filesystem>
#include <set>

#include "datalib/files.h"
#include "datalib/globals.h"
#include "platform/rt/date_time.h"
#include "platform/rt/picture.h"
#include "platform/rt/text.h"
#include "platform/ui/host.h"
#include "platform/ui/progress_window.h"
#include "scheduler/planned_runs.h"
#include "scheduler/schedule_data.h"

namespace ov::reports {

namespace {

std::string shortDate(int32_t date) { return rt::FORMAT(date, "@d17"); }

}  // namespace

// The names of the work files that live runs hold.
static std::set<std::string>& namesInUse() {
  static std::set<std::string> names;
  return names;
}

// Only the name is chosen here; the file does not exist until create opens it. The disk alone
// would therefore not show a name another live run has just taken, so both places are checked:
// with 4500 in the set and 4501 on disk, the run gets 4502.
ScheduleWorkFile::ScheduleWorkFile() {
  int32_t n = rt::CLOCK();
  std::error_code ec;
  while (namesInUse().count(std::to_string(n)) || std::filesystem::exists(std::to_string(n), ec)) ++n;
  m_name = std::to_string(n);
  namesInUse().insert(m_name);
}

// The name is given up only after the file is gone, so a new run cannot take it during the
// removal.
ScheduleWorkFile::~ScheduleWorkFile() {
  remove();
  namesInUse().erase(m_name);
}

void ScheduleWorkFile::select() const { files::GLO.SCHEDULEWORKFILENAME = m_name; }

// The flag makes the destructor's call do nothing after an explicit remove. The select is needed
// because another run may have put its own name in the global since, and that run's file would be
// closed and deleted instead.
void ScheduleWorkFile::remove() {
  if (m_removed) return;
  m_removed = true;
  select();
  while (files::Access_SCHEDULEWORKFILE.openCount() > 0) (void)files::Access_SCHEDULEWORKFILE.Close();
  (void)files::SCHEDULEWORKFILE.close();
  const std::string path = files::SCHEDULEWORKFILE.path();
  (void)files::SCHEDULEWORKFILE.removeFile();  // the table; the storage file goes below
  std::error_code ec;
  // SQLite can leave these side files next to the database. With the error code overload, a file
  // that cannot be deleted is passed over and nothing is thrown out of the destructor.
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) std::filesystem::remove(path + suffix, ec);
}

int64_t ScheduleWorkFile::create(int32_t from, int32_t to, int32_t today, bool withWindow, int64_t maxStepsPerTask) {
  select();
  if (files::Access_SCHEDULEWORKFILE.Open() != rt::Err::None) return 0;
  // EmptyWorkfile: a new name is empty already, but a reused one is not.
  (void)files::SCHEDULEWORKFILE.set(files::SCW_KeyID);
  while (files::SCHEDULEWORKFILE.next() == rt::Err::None) (void)files::SCHEDULEWORKFILE.deleteRecord();
  // The work file is already open here, so this failure has to close it again. Both open failures
  // answer 0 without a message.
  if (files::Access_SCHEDULE.Open() != rt::Err::None) {
    (void)files::Access_SCHEDULEWORKFILE.Close();
    return 0;
  }
  WorkFileBuilder builder(from, to, today, maxStepsPerTask);
  if (withWindow) {
    ui::ProgressWindow progress(
        "Processing Records",
        [&](ui::ProgressWindow& w) {
          bool more = builder.step(25);
          // Progress is counted in days from today - 30. For a range ending at today + 6 the total
          // is 36, and a task dated today stands at 30. The tests wait for a first task and keep
          // the total above zero.
          if (builder.progressDate() > 0 && to > today - 30)
            w.setProgress(builder.progressDate() - (today - 30), to - (today - 30));
          return more ? ui::ProgressWindow::Step::More : ui::ProgressWindow::Step::Done;
        },
        "CreateWorkfile");
    progress.setText("Building schedule");
    progress.Run();
  } else {
    while (builder.step(100)) {
    }
  }
  (void)files::Access_SCHEDULE.Close();
  (void)files::Access_SCHEDULEWORKFILE.Close();
  // This counts tasks read, not records made. A "Once" task dated yesterday is read for a range
  // starting today but gives no record, so the report is empty without this message.
  if (builder.tasksRead() == 0)
    ui::MESSAGE("There are no schedule records in the date range " + shortDate(from) + " to " + shortDate(to) + ".",
                "Empty Report", ui::Icon::Information);
  if (!builder.stoppedTasks().empty()) {
    std::string text = "A report follows each task through at most " + rt::CLIP(rt::LEFT(rt::FORMAT(maxStepsPerTask, "@n13"))) +
                       " occurrences. These tasks have more up to " + shortDate(to) +
                       ", which this report leaves out: it lists them only to the date named.";
    // MESSAGE breaks the line at "|", so each shortened task stands on its own line.
    for (const WorkFileBuilder::Stopped& s : builder.stoppedTasks())
      text += "|" + s.description + " (" + shortDate(s.lastDate) + ")";
    ui::MESSAGE(text, "Report Shortened", ui::Icon::Exclamation);
  }
  return builder.recordsMade();
}

// Reading starts at least 30 days back even when the range starts today, because an overdue task
// can still have occurrences inside the range. An earlier `from` moves the start back further.
WorkFileBuilder::WorkFileBuilder(int32_t from, int32_t to, int32_t today, int64_t maxStepsPerTask)
    : m_from(from), m_to(to), m_start(std::min(today - 30, from)), m_maxSteps(maxStepsPerTask) {}

bool WorkFileBuilder::step(int tasks) {
  if (!m_started) {
    m_started = true;
    files::SCH.Date = m_start;
    files::SCH.Time = 0;
    if (files::SCHEDULE.setFrom(files::SCH_KeyDate) != rt::Err::None) return false;
  }
  for (int i = 0; i < tasks; ++i) {
    // The key is in date order, so the first task past m_to ends the whole read.
    if (files::SCHEDULE.next() != rt::Err::None || files::SCH.Date > m_to) return false;
    ++m_tasks;
    m_lastDate = files::SCH.Date;
    expand();
  }
  return true;
}

void WorkFileBuilder::copy() {
  files::SCW = files::SCH;
  // The number comes from the records made so far, so a run before m_from or a refused add leaves
  // no gap in the IDs.
  files::SCW.ID = static_cast<int32_t>(m_made + 1);
  if (files::SCW.Date >= m_from && files::SCHEDULEWORKFILE.add() == rt::Err::None) ++m_made;
}

void WorkFileBuilder::expand() {
  // The task moves in a copy; the SCHEDULE buffer and record stay as read.
  const files::ScheduleRec stored = files::SCH;
  if (stored.Disabled) {
    copy();  // its stored occurrence, though it is not performed while disabled
    return;
  }
  // The occurrences the runner performs: exceptions applied as it applies them, an occurrence it
  // skips left out, and the copy that a shift puts on another day listed there.
  scheduler::DataFileExceptionStore holidays;
  int32_t lastDate = stored.Date;
  const bool stopped =
      scheduler::followPlannedRuns(stored, m_to, holidays, m_maxSteps, [&](const files::ScheduleRec& run) {
        files::SCH = run;
        copy();
        // A shifted run can carry an earlier date than one already seen, so the latest is kept.
        // Starting from the stored date gives the message a date even if no run was listed.
        lastDate = std::max(lastDate, run.Date);
        return true;
      });
  if (stopped) m_stopped.push_back({stored.Description.str(), lastDate});
  files::SCH = stored;
}

}  // namespace ov::reports
