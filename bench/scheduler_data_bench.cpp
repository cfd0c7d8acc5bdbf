// "Reschedule all tasks" over a SCHEDULE file of 100,000 tasks of every schedule type, and the
// holidays' effect on those tasks when the default holidays arrive in a new folder.
#include <benchmark/benchmark.h>

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "bench/task_folder.h"
#include "datalib/files.h"
#include "datalib/records.h"
#include "platform/rt/date_time.h"
#include "scheduler/reschedule.h"
#include "scheduler/schedule_data.h"

using namespace ov;

namespace {

constexpr int32_t at(int h, int m) { return (h * 60 + m) * 6000 + 1; }

// One task of every schedule type in turn.
void fillTask(int i, files::ScheduleRec& t) {
  const char* units[] = {"minute(s)", "hour(s)", "day(s)", "week(s)", "month(s)"};
  t.ID = i + 1;
  t.Description = "Task " + std::to_string(i);
  t.TaskType = "Display Message";
  t.Date = rt::DATE(1, 1, 2024) + i % 400;
  t.Time = at(i % 24, i % 60);
  switch (i % 6) {
    case 0: t.ScheduleType = "Custom"; t.Every = 1 + i % 30; t.EveryType = units[i % 5]; break;
    case 1: t.ScheduleType = "Day of Week"; t.Monday = t.Thursday = 1; break;
    case 2: t.ScheduleType = "Day of Month"; t.Tuesday = 1; t.Every2nd = 1; break;
    case 3: t.ScheduleType = "Monthly"; t.MonthRepeat = i % 2 ? "Twice - 1st, 15th" : "Once"; break;
    case 4: t.ScheduleType = "Yearly"; break;
    case 5: t.ScheduleType = "Day of Month"; t.LastDayOfMonth = 1; break;
  }
}

void BM_RescheduleAllTasks(benchmark::State& state) {
  bench::TaskFolder folder(int(state.range(0)), fillTask);
  // Alternate between two moments half a year apart, so that every pass moves every task.
  int32_t moments[] = {rt::DATE(6, 1, 2024), rt::DATE(12, 1, 2024)};
  int pass = 0;
  for (auto _ : state) {
    if (scheduler::RescheduleAllTasks(moments[pass++ % 2], at(9, 0)) != rt::Err::None)
      state.SkipWithError("reschedule failed");
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_RescheduleAllTasks)->Arg(100000)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same pass in slices of a twentieth of a second, as the window runs it, beside the pass in
// one block over the same folder in the same process (range(1) = 1: one block; 0: slices). The
// tasks must end the same either way; the counters give the slices, the longest slice (the
// window's longest pause) and the CPU seconds of the pass.
// The one-block pass's figures by the number of tasks, for the pass in slices that follows it.
struct BlockFigures {
  double cpuPerPass = 0;
  double sum = -1;
};
std::map<int64_t, BlockFigures>& blockFigures() {
  static std::map<int64_t, BlockFigures> figures;
  return figures;
}

double processCpuSeconds() {
  timespec ts{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

double loadAverage() {
  double load = -1;
  if (std::FILE* f = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(f, "%lf", &load) != 1) load = -1;
    std::fclose(f);
  }
  return load;
}

void BM_ReschedulePassInSlices(benchmark::State& state) {
  bench::TaskFolder folder(int(state.range(0)), fillTask);
  const double cpuBefore = processCpuSeconds();
  int32_t moments[] = {rt::DATE(6, 1, 2024), rt::DATE(12, 1, 2024)};
  int pass = 0;
  int64_t steps = 0;
  double longest = 0, last = 0;
  // Held open as the program's windows hold it: the pass's end is not the file's close.
  if (files::Access_SCHEDULE.Open() != rt::Err::None) std::abort();
  for (auto _ : state) {
    const int32_t moment = moments[pass++ % 2];
    if (state.range(1) == 1) {
      if (scheduler::RescheduleAllTasks(moment, at(9, 0)) != rt::Err::None) state.SkipWithError("reschedule failed");
      continue;
    }
    scheduler::ReschedulePass slices(moment, at(9, 0));
    for (;;) {
      const auto started = std::chrono::steady_clock::now();
      const bool more = slices.step(std::chrono::milliseconds(50));
      const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
      longest = std::max(longest, took);
      if (!more) last = took;
      ++steps;
      if (!more) break;
    }
    if (slices.result() != rt::Err::None) state.SkipWithError("reschedule failed");
  }
  const double cpuAfter = processCpuSeconds();
  (void)files::Access_SCHEDULE.Close();
  // What the tasks came to, for the two ways to be compared (the same figure for both).
  uint64_t sum = 0;
  if (files::Access_SCHEDULE.Open() != rt::Err::None) std::abort();
  (void)files::SCHEDULE.set(files::SCH_KeyID);
  while (files::SCHEDULE.next() == rt::Err::None)
    sum = sum * 1000003 + uint64_t(files::SCH.Date) * 8640001 + uint64_t(files::SCH.Time) + uint64_t(files::SCH.SkipNextTime);
  (void)files::Access_SCHEDULE.Close();
  state.counters["tasks_sum"] = double(sum % 1000000007);
  state.counters["load1"] = loadAverage();
  const double cpuPerPass = (cpuAfter - cpuBefore) / double(state.iterations());
  BlockFigures& block = blockFigures()[state.range(0)];
  if (state.range(1) == 1) {
    block = {cpuPerPass, double(sum % 1000000007)};
  } else if (block.sum >= 0) {
    // The tasks must end alike either way before the times are compared.
    if (block.sum != double(sum % 1000000007)) state.SkipWithError("the pass in slices ended otherwise than in one block");
    state.counters["cpu_vs_block"] = cpuPerPass / block.cpuPerPass;
  }
  state.counters["steps"] = double(steps) / double(state.iterations());
  state.counters["longest_s"] = longest;
  state.counters["commit_s"] = last;
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ReschedulePassInSlices)
    ->Args({100000, 1})
    ->Args({100000, 0})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->MeasureProcessCPUTime();
// A million tasks: run on its own (--benchmark_filter=BM_ReschedulePassInSlices/1000000/).
BENCHMARK(BM_ReschedulePassInSlices)
    ->Args({1000000, 1})
    ->Args({1000000, 0})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->MeasureProcessCPUTime();

// The process's resident memory in MB, as /proc/self/statm gives it.
double residentMb() {
  long pages = 0, resident = 0;
  if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return double(resident) * double(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// The highest resident memory while it lives, sampled every 5 ms on a thread of its own.
class PeakResident {
 public:
  PeakResident() : m_thread([this] {
    while (!m_stop.load()) {
      m_peak.store(std::max(m_peak.load(), residentMb()));
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }) {}
  ~PeakResident() { stop(); }
  double stop() {
    m_stop.store(true);
    if (m_thread.joinable()) m_thread.join();
    return std::max(m_peak.load(), residentMb());
  }

 private:
  std::atomic<bool> m_stop{false};
  std::atomic<double> m_peak{0};
  std::thread m_thread;
};

// Resident memory around a pass in slices, as the window runs it, over a file held open as the
// program's windows hold it: before the pass, the highest during it and once it has ended (what
// the program keeps). The last step (the COMMIT's) and the longest are given beside.
void BM_RescheduleMemory(benchmark::State& state) {
  bench::TaskFolder folder(int(state.range(0)), fillTask);
  if (files::Access_SCHEDULE.Open() != rt::Err::None) std::abort();
  // The file read through once, as a list sorting the tasks by a column no key leads reads it.
  (void)files::SCHEDULE.set(files::SCH_KeyID);
  while (files::SCHEDULE.next() == rt::Err::None) {
  }
  int32_t moments[] = {rt::DATE(6, 1, 2024), rt::DATE(12, 1, 2024)};
  int pass = 0;
  double before = 0, peak = 0, after = 0, longest = 0, last = 0;
  for (auto _ : state) {
    before = residentMb();
    PeakResident during;
    scheduler::ReschedulePass slices(moments[pass++ % 2], at(9, 0));
    for (;;) {
      const auto started = std::chrono::steady_clock::now();
      const bool more = slices.step(std::chrono::milliseconds(50));
      const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
      longest = std::max(longest, took);
      if (!more) {
        last = took;
        break;
      }
    }
    // The heap goes back to the system beside the program: measured once that is done.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    peak = during.stop();
    after = residentMb();
    if (slices.result() != rt::Err::None) state.SkipWithError("reschedule failed");
  }
  (void)files::Access_SCHEDULE.Close();
  state.counters["before_mb"] = before;
  state.counters["peak_mb"] = peak;
  state.counters["after_mb"] = after;
  state.counters["longest_s"] = longest;
  state.counters["last_s"] = last;
}
BENCHMARK(BM_RescheduleMemory)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);
// A million tasks: run on its own (--benchmark_filter=BM_RescheduleMemory/1000000).
BENCHMARK(BM_RescheduleMemory)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);

// Holidays on 18 days of the tasks' 400 (as the default holidays of a new folder); every other
// task excludes holidays, shifted to the next day. Each iteration makes the holidays take effect
// and then takes them away again (the tasks change back), with all 18 days in one pass
// (what the first start does) or, for comparison, a pass per day (range(1) = 1); range(1) = 2:
// no task excludes holidays, so the figure is the reading of the pass alone. Run each variant in
// a process of its own (--benchmark_filter=BM_HolidaysTakeEffect/100000/1).
void BM_HolidaysTakeEffect(benchmark::State& state) {
  bench::TaskFolder folder(int(state.range(0)), [&state](int i, files::ScheduleRec& t) {
    fillTask(i, t);
    t.ExceptHolidays = state.range(1) == 2 ? 0 : i % 2;
    t.ShiftType = "Next day";
  });
  std::vector<int32_t> days;
  for (int d = 0; d < 18; ++d) days.push_back(rt::DATE(1, 1, 2024) + 3 + d * 21);
  auto setHolidays = [&](bool on) {
    if (files::Access_HOLIDAYS.Open() != rt::Err::None) std::abort();
    for (int32_t day : days) {
      files::HOLIDAYS.clear();
      files::HOL.HolidayDate = day;
      if (on) {
        files::HOL.Holiday = "Holiday";
        files::HOL.HolidayType = "Annual";
        (void)files::HOLIDAYS.add();
      } else if (files::HOLIDAYS.get(files::HOL_KeyHolidayDate) == rt::Err::None) {
        (void)files::HOLIDAYS.deleteRecord();
      }
    }
    (void)files::Access_HOLIDAYS.Close();
  };
  const bool perDay = state.range(1) == 1;
  int64_t changed = 0;
  for (auto _ : state) {
    for (bool on : {true, false}) {
      state.PauseTiming();
      setHolidays(on);
      state.ResumeTiming();
      if (perDay)
        for (int32_t day : days) changed += scheduler::ReapplyHolidayRules(day);
      else
        changed += scheduler::ReapplyHolidayRules(days);
    }
  }
  state.counters["changed"] = double(changed) / double(state.iterations());
}
BENCHMARK(BM_HolidaysTakeEffect)->Args({100000, 0})->Args({100000, 1})->Args({100000, 2})->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

