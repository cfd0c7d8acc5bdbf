// The next occurrence of a task 30 days overdue, by our recurrence rules and by libical's recurrence
// iterator in the same run, for six rules. libical is used as its users use it: the rule parsed
// once, then per question an iterator from the first occurrence, icalrecur_iterator_set_start to
// jump to the moment, and icalrecur_iterator_next. Before timing, each rule's answer from both is
// compared; the run stops when they differ. Each benchmark prints ours_ns, libical_ns and
// ours/libical as "ratio" (below 1: ours is faster).
// Built when libical is installed (Debian: libical-dev).
//
//   build/bench/recurrence_bench

#include <benchmark/benchmark.h>
#include <libical/ical.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/rt/date_time.h"
#include "scheduler/occurrence.h"

using namespace ov;
using namespace ov::scheduler;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int32_t at(int h, int m) { return (h * 60 + m) * 6000 + 1; }

struct Rule {
  const char* name;
  const char* rrule;  // the same schedule as libical reads it
  void (*set)(ScheduleRecord&);
};

// Every task starts on Tuesday 9 January 2024 at 10:00, an occurrence of each rule.
const Rule kRules[] = {
    {"every 15 minutes", "FREQ=MINUTELY;INTERVAL=15",
     [](ScheduleRecord& t) { t.ScheduleType = "Custom"; t.Every = 15; t.EveryType = "minute(s)"; }},
    {"daily", "FREQ=DAILY",
     [](ScheduleRecord& t) { t.ScheduleType = "Custom"; t.Every = 1; t.EveryType = "day(s)"; }},
    {"weekly on Tue, Thu, Sat", "FREQ=WEEKLY;BYDAY=TU,TH,SA",
     [](ScheduleRecord& t) { t.ScheduleType = "Day of Week"; t.Tuesday = t.Thursday = t.Saturday = 1; }},
    {"monthly on the 9th", "FREQ=MONTHLY;BYMONTHDAY=9",
     [](ScheduleRecord& t) { t.ScheduleType = "Monthly"; t.MonthRepeat = "Once"; }},
    {"monthly on the second Tuesday", "FREQ=MONTHLY;BYDAY=2TU",
     [](ScheduleRecord& t) { t.ScheduleType = "Day of Month"; t.Tuesday = 1; t.Every2nd = 1; }},
    {"yearly", "FREQ=YEARLY", [](ScheduleRecord& t) { t.ScheduleType = "Yearly"; }},
};

const int32_t kStart = rt::DATE(1, 9, 2024);
const int32_t kStartTime = at(10, 0);
const int32_t kNow = kStart + 30;
const int32_t kNowTime = at(12, 34) + 5678;  // 12:34:56.78

ScheduleRecord makeTask(const Rule& rule) {
  ScheduleRecord t;
  t.Date = kStart;
  t.Time = kStartTime;
  rule.set(t);
  return t;
}

icaltimetype toIcal(int32_t date, int32_t time) {
  icaltimetype t = icaltime_null_time();
  t.year = rt::YEAR(date);
  t.month = rt::MONTH(date);
  t.day = rt::DAY(date);
  const int32_t seconds = (time - 1) / 100;
  t.hour = seconds / 3600;
  t.minute = seconds / 60 % 60;
  t.second = seconds % 60;
  return t;
}

std::string text(int32_t date, int32_t time) {
  icaltimetype t = toIcal(date, time);
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute,
                t.second);
  return buf;
}

std::string text(const icaltimetype& t) {
  if (icaltime_is_null_time(t)) return "(none)";
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute,
                t.second);
  return buf;
}

// The moment an occurrence must be later than, in whole seconds: the scheduler counts an
// occurrence as past now when it lies more than a minute after it (custom minutes and hours: any
// time after it). Occurrences fall on whole seconds, so the first one at or after the next whole
// second past that moment is the first one later than it.
icaltimetype threshold(const Rule& rule) {
  ScheduleRecord t = makeTask(rule);
  const CustomUnit unit = customUnit(t);
  const bool exact = scheduleKind(t) == ScheduleKind::Custom && (unit == CustomUnit::Minute || unit == CustomUnit::Hour);
  int32_t date = kNow, time = kNowTime + (exact ? 0 : kPastMargin);
  if (time > rt::kCentisecondsPerDay) {
    time -= rt::kCentisecondsPerDay;
    ++date;
  }
  icaltimetype moment = toIcal(date, time);
  // Up to the next whole second (the moment itself is not later than itself).
  icaltime_adjust(&moment, 0, 0, 0, 1);
  return moment;
}

// libical's answer: the first occurrence at or after `from`.
icaltimetype libicalNext(const icalrecurrencetype& recur, const icaltimetype& dtstart, const icaltimetype& from) {
  icalrecur_iterator* it = icalrecur_iterator_new(recur, dtstart);
  if (it == nullptr) return icaltime_null_time();
  icaltimetype next = icaltime_null_time();
  if (icalrecur_iterator_set_start(it, from)) next = icalrecur_iterator_next(it);
  icalrecur_iterator_free(it);
  return next;
}

// Both answers for one rule; an empty text when they agree, else what each said.
std::string disagreement(const Rule& rule, const icalrecurrencetype& recur) {
  ScheduleRecord t = makeTask(rule);
  NextOccurrence(t, kNow, kNowTime);
  const icaltimetype theirs = libicalNext(recur, toIcal(kStart, kStartTime), threshold(rule));
  if (!icaltime_is_null_time(theirs) && icaltime_compare(theirs, toIcal(t.Date, t.Time)) == 0 &&
      (t.Time - 1) % 100 == 0)
    return {};
  return std::string(rule.name) + ": ours " + text(t.Date, t.Time) + ", libical " + text(theirs);
}

void BM_NextOccurrence30DaysOverdue(benchmark::State& state) {
  const Rule& rule = kRules[state.range(0)];
  const icalrecurrencetype recur = icalrecurrencetype_from_string(rule.rrule);
  if (recur.freq == ICAL_NO_RECURRENCE) {
    state.SkipWithError((std::string("libical does not read ") + rule.rrule).c_str());
    return;
  }
  if (std::string why = disagreement(rule, recur); !why.empty()) {
    std::fprintf(stderr, "recurrence_bench: the answers differ, %s\n", why.c_str());
    std::abort();
  }
  const icaltimetype dtstart = toIcal(kStart, kStartTime), from = threshold(rule);
  ScheduleRecord t = makeTask(rule);
  NextOccurrence(t, kNow, kNowTime);
  state.SetLabel(std::string(rule.name) + ": " + text(t.Date, t.Time));

  // Each side runs a batch of questions at a time, so the clock's own cost stays out of it. The
  // time column is an iteration: a batch of each; the counters are per question.
  constexpr int kBatch = 64;
  double oursNs = 0, theirsNs = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    for (int i = 0; i < kBatch; ++i) {
      t.Date = kStart;
      t.Time = kStartTime;
      NextOccurrence(t, kNow, kNowTime);
      benchmark::DoNotOptimize(t.Date);
    }
    auto middle = Clock::now();
    for (int i = 0; i < kBatch; ++i) {
      icaltimetype next = libicalNext(recur, dtstart, from);
      benchmark::DoNotOptimize(next);
    }
    auto end = Clock::now();
    oursNs += std::chrono::duration<double, std::nano>(middle - start).count();
    theirsNs += std::chrono::duration<double, std::nano>(end - middle).count();
  }
  const double questions = double(state.iterations()) * kBatch;
  state.counters["ours_ns"] = oursNs / questions;
  state.counters["libical_ns"] = theirsNs / questions;
  if (theirsNs > 0) state.counters["ratio"] = oursNs / theirsNs;
}
BENCHMARK(BM_NextOccurrence30DaysOverdue)->DenseRange(0, 5);

}  // namespace
