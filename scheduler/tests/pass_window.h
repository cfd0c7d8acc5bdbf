// Reschedule All as its window runs it, for tests of what else the program stores meanwhile: the
// pass on a logical thread of its own (2), a slice at a time, its transaction held from one slice
// to the next.
#pragma once

#include <QObject>

#include <chrono>
#include <cstdint>
#include <optional>

#include "datalib/files.h"
#include "datalib/records.h"
#include "platform/files/file.h"
#include "platform/rt/date_time.h"
#include "platform/rt/thread_data.h"
#include "scheduler/reschedule.h"

namespace ov::scheduler::testing {

// Stores task `id`, a weekday message at `time` from `date`: work for a pass to `date` + 7 to move
// on, so that it holds its transaction between its slices. The SCH buffer is left cleared.
inline void addTaskForThePass(int32_t date, int32_t time, int32_t id = 1) {
  if (files::Access_SCHEDULE.Open() != rt::Err::None) return;  // the pass then holds nothing: its begin says so
  files::SCH = files::ScheduleRec{};
  files::SCH.ID = id;
  files::SCH.TaskType = "Display Message";
  files::SCH.Description = "Weekly";
  files::SCH.ScheduleType = "Day of Week";
  files::SCH.Monday = files::SCH.Tuesday = files::SCH.Wednesday = files::SCH.Thursday = files::SCH.Friday = 1;
  files::SCH.Date = date;
  files::SCH.Time = time;
  (void)files::SCHEDULE.add();  // a failure shows as a pass that holds nothing
  (void)files::Access_SCHEDULE.Close();
  files::SCH = files::ScheduleRec{};
}

// The test clock at (date, time) while it lives; the system clock again after.
struct TestClockAt {
  TestClockAt(int32_t date, int32_t time) { rt::setTestClock(date, time); }
  ~TestClockAt() { rt::clearTestClock(); }
  TestClockAt(const TestClockAt&) = delete;
  TestClockAt& operator=(const TestClockAt&) = delete;
};

// What is posted to the window (QMetaObject::invokeMethod on it) goes with it.
class ReschedulePassWindow : public QObject {
 public:
  ~ReschedulePassWindow() override { leave(); }

  // The pass to (date, time) takes its first slice; true when it holds its transaction then.
  bool begin(int32_t date, int32_t time) {
    rt::beginThread(kThread, 1);
    rt::makeResident(kThread);
    m_pass.emplace(date, time);
    const bool more = m_pass->step(std::chrono::hours(1));
    rt::makeResident(1);
    return more && db::isLoggedOut();
  }
  // The window closed before the pass's last step: the pass is undone.
  void leave() {
    if (!m_pass) return;
    rt::makeResident(kThread);
    m_pass.reset();
    rt::makeResident(1);
    rt::endThread(kThread);
  }
  bool isOpen() const { return m_pass.has_value(); }

 private:
  static constexpr int kThread = 2;
  std::optional<ReschedulePass> m_pass;
};

}  // namespace ov::scheduler::testing
