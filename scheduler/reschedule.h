// "Reschedule all tasks": every recurring task moves to its first occurrence after a chosen moment.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "platform/files/file.h"
#include "platform/rt/err.h"
#include "scheduler/exceptions.h"
#include "scheduler/schedule_record.h"

namespace ov::scheduler {

class DataFileExceptionStore;

struct RescheduleOutcome {
  int64_t rescheduled = 0;  // tasks moved and stored
  int64_t givenUp = 0;      // tasks left as they were: too many backward steps
};

// What the pass did with one task.
enum class RescheduleResult {
  LeftAlone,  // not a task the pass moves (no date or time, completed, hot key, one-time)
  Unchanged,  // already on its first occurrence after the moment
  Changed,    // moved (or otherwise changed): to be written back
  GivenUp,    // too many backward steps: left as it was, with a line in the event log
};

// One task of the pass: moved back before the moment and then to its first occurrence after it.
// When that is another occurrence than the one the task waited for, the task lands there as its
// rules put it, as the runner moves a task on: a skip mark (which was for the old occurrence) is
// cleared, the advance warning keeps its distance from the occurrence and is due again, and the
// exception rules are applied to the new occurrence (moving the warning on with the task where
// they move it out of the excluded hours). A pending shifted copy the task links still runs when
// it lies after the moment, unless the task moved back before the occurrence it stands for;
// otherwise it goes (settleShiftedCopy). Logs and copies go through `store`; the task itself is
// not written.
RescheduleResult RescheduleTask(ScheduleRecord& task, int32_t date, int32_t time, ExceptionStore& store);

// Goes through SCHEDULE by SCH:KeyID and moves each task back before the moment and then to its
// first occurrence after it (RescheduleTask). Tasks without a date or time, completed tasks,
// hot-key tasks and one-time tasks are left alone. A task that needs more backward steps than the limit is left as
// it was, with a line in the event log ("Debug Previous"), and the pass goes on. The pass is one
// transaction when one can be begun within a second: a failed write is reported through the error
// manager and undoes the whole pass. `progress` hears the percentage done.
rt::Err RescheduleAllTasks(int32_t date, int32_t time, const std::function<void(int percent)>& progress = {});

// The same pass in slices, for a window that goes on answering while it runs: each step() moves
// tasks for about `budget` and answers whether there is more. The transaction stays open from the
// first step to the last, so the pass is still one change; a pass destroyed before its last step
// is rolled back. When the first tasks show that many tasks move, in a large file, the keys that
// hold a task's moment are dropped (a key a step) and built again once all the tasks have moved,
// on a thread of their own that the steps wait for a budget at a time: sorting a key once costs a
// fraction of keeping it up task by task. After the last task (and the keys) its pages go to the
// journal a slice's worth at a time, uncommitted, and the journal is synced beside the window, a
// slice's wait at a time. The COMMIT runs beside the window too, the steps waiting for it a budget
// at a time: a page that went to the journal twice within the pass has the COMMIT go over every
// page written after it again (the checksums of the journal's frames), a third of a second or more
// at a million tasks once the keys were dropped and built. A last step gives back the memory the
// pass took: the page cache (which held every task) and what the keys' sorts and the writing
// freed. Threading: the GUI thread, one logical thread for every step (the file's sequence is that
// thread's); the keys' dropper and builder and the COMMIT touch no record buffer, and the windows
// switch between their logical threads while they run.
class ReschedulePass {
 public:
  ReschedulePass(int32_t date, int32_t time, std::function<void(int percent)> progress = {});
  ~ReschedulePass();
  ReschedulePass(const ReschedulePass&) = delete;
  ReschedulePass& operator=(const ReschedulePass&) = delete;

  bool step(std::chrono::milliseconds budget);
  // Once step() has answered false: the pass's outcome, as RescheduleAllTasks returns it.
  rt::Err result() const { return m_err; }
  // Whether keys wait to be dropped for the pass, or one is being dropped beside the window.
  bool droppingKeys() const { return !m_toDefer.empty() || m_dropping.valid(); }
  // The tasks the pass left where they stood, too far past the moment for the steps back it
  // takes (kMaxBackwardSteps): how many, and the descriptions of the first kGivenUpNamed.
  static constexpr size_t kGivenUpNamed = 10;
  int64_t givenUpCount() const { return m_givenUp; }
  const std::vector<std::string>& givenUpNames() const { return m_givenUpNames; }

 private:
  void end(bool finished);

  int32_t m_date, m_time;
  std::function<void(int percent)> m_progress;
  rt::Err m_err = rt::Err::None;
  bool m_begun = false, m_ended = false, m_opened = false, m_inTransaction = false;
  int64_t m_total = 0, m_visited = 0, m_changed = 0;
  int64_t m_givenUp = 0;
  std::vector<std::string> m_givenUpNames;
  // The keys whose upkeep waits for the end of the pass: still to drop, dropped, being built.
  bool m_deferDecided = false;
  std::vector<db::Key> m_toDefer;
  bool m_deferred = false;
  // What a piece of work done beside the window came to.
  struct Outcome {
    rt::Err err;
    std::string detail;  // the data layer's account of a failure
  };
  std::future<Outcome> m_building;
  // The key being dropped, on a thread of its own (its pages go back to the file one by one):
  // whether it was.
  std::future<bool> m_dropping;
  int m_percent = 0;
  // Every task moved: what is left is the writing of the pages, the sync of the journal, the
  // COMMIT, then the memory given back.
  bool m_finishing = false, m_syncing = false, m_committing = false, m_releasing = false;
  std::future<Outcome> m_commit;  // the COMMIT, once begun
  // Kept from the first step to the end: the files that deleting a copy opens stay open meanwhile.
  std::unique_ptr<DataFileExceptionStore> m_store;
};

// The moment the "Reschedule all tasks" window offers: the one chosen last in this run, or now
// plus two minutes, rounded up to a whole minute, when that lies earlier.
void rescheduleMomentOffered(int32_t& date, int32_t& time);
// Whether the window accepts a moment: any moment after now. Remembers it when it does.
bool acceptRescheduleMoment(int32_t date, int32_t time);
// The runs that will not happen when every task is rescheduled to after (date, time): for each
// enabled task the pass moves, those it would perform from its moment up to where the pass puts
// it (its first occurrence past the moment by its rules: for most rules more than a minute past
// it, so a run at the moment itself and one a minute after it are lost too), as their rules put
// them (a task overdue runs once at the next look, then on from now; the shifted copy of a skipped
// occurrence goes with its task unless it lies after the moment). Counted for about `budget` at
// most, and a task's runs up to a step limit (200,000): `atLeast` then tells that there are more.
// Reads SCHEDULE on the caller's logical thread.
struct RunsBefore {
  int64_t runs = 0;
  bool atLeast = false;
};
RunsBefore RunsDueBefore(int32_t date, int32_t time, std::chrono::milliseconds budget);
// Forgets the chosen moment, as at the start of a run (each test starts this way).
void forgetRescheduleMoment();

}  // namespace ov::scheduler
