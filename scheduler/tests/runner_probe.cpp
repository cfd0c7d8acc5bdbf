// Follows one task per line of standard input through the running scheduler and prints what the
// user sees of it; runner_oracle.py compares that with the runs python-dateutil and the local time
// zone's rules give. Each line holds fields name=value:
//
//   the task:  type=DayOfWeek|DayOfMonth|Monthly|Yearly|Once|Custom date=D time=T days=SMTWTFS
//              weeks=1234L last=0|1 repeat=once|1st15|15last offset=N every=N unit=min..
//              expd=D expt=T (expiry) kind=msg|both (task type) skipmissed=0|1 warn=0|1
//              skipnext=0|1 userskip=0|1 (asks each run) weekends=0|1 weekdays=0|1 holidays=0|1 other=-Y---Y- shift=S|N|P
//              wbegin=T wend=T (excluded hours)
//   the run:   tz=Zone nowd=D nowt=T (the program starts looking) until=D (last local day watched)
//              hol=D,D,... (holidays) skipdays=N (days a missed task may still run)
//              jumpd=D jumpt=T jumps=S (the clock set by S seconds when it reads D T)
//
// Answer, one line per task: the clock readings of every reminder shown ("YYYY-MM-DD HH:MM",
// separated by ","), then " | " and the titles of the questions asked (each answered Yes), then
// " | " and the occurrences the views list for the task as stored, from the start moment on.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "datalib/date_string_functions.h"
#include "datalib/files.h"
#include "datalib/globals.h"
#include "datalib/records.h"
#include "platform/rt/date_time.h"
#include "platform/rt/picture.h"
#include "platform/ui/host.h"
#include "scheduler/event_log.h"
#include "scheduler/globals.h"
#include "scheduler/planned_runs.h"
#include "scheduler/runner.h"
#include "scheduler/schedule_data.h"
#include "scheduler/services.h"
#include "scheduler/tests/data_folder_setup.h"
#include "scheduler/tests/recording_host.h"
#include "scheduler/tests/test_tasks.h"

using namespace ov;
using namespace ov::scheduler;

namespace {

class YesHost : public testing::RecordingHost {
 public:
  int message(const ui::MessageRequest& request) override {
    messages.push_back(request);
    return ui::BUTTON::Yes;
  }
};

std::string reading(int32_t date, int32_t time) {
  const int32_t cs = time - 1;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d", rt::YEAR(date), rt::MONTH(date), rt::DAY(date),
                cs / 360000, cs / 6000 % 60);
  return buf;
}

// The local clock's reading, in seconds, at `seconds` after the instant s.
int64_t readingAfter(int64_t s, int64_t seconds) {
  int32_t date = 0, time = 0;
  rt::fromUnixTime(s + seconds, date, time);
  return int64_t(date) * 86400 + (time - 1) / 100;
}

// A data folder of its own for one task, removed with everything in it afterwards.
class DataFolder {
 public:
  DataFolder() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "ov-runner-probe-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
    m_dir = tmpl;
    m_cwd = std::filesystem::current_path();
    scheduler::testing::enterDataFolder(m_dir);
    services() = Services{};
    runnerState() = RunnerState{};
    runnerFrame() = RunnerFrame{};
  }
  ~DataFolder() {
    scheduler::testing::leaveDataFolder();
    services() = Services{};
    std::error_code ec;
    std::filesystem::current_path(m_cwd, ec);
    std::filesystem::remove_all(m_dir, ec);
  }

 private:
  std::filesystem::path m_dir, m_cwd;
};

struct Fields {
  std::map<std::string, std::string> f;
  bool has(const std::string& k) const { return f.count(k) != 0; }
  std::string text(const std::string& k, const std::string& dflt = "") const { return has(k) ? f.at(k) : dflt; }
  int64_t num(const std::string& k, int64_t dflt = 0) const { return has(k) ? std::stoll(f.at(k)) : dflt; }
};

ScheduleRecord taskOf(const Fields& in) {
  static const std::map<std::string, const char*> types = {
      {"Once", "Once"},          {"Monthly", "Monthly"},          {"Yearly", "Yearly"},
      {"DayOfWeek", "Day of Week"}, {"DayOfMonth", "Day of Month"}, {"Custom", "Custom"}};
  static const std::map<std::string, const char*> repeats = {
      {"once", "Once"}, {"1st15", "Twice - 1st, 15th"}, {"15last", "Twice - 15th, Last"}};
  static const std::map<std::string, const char*> shifts = {
      {"S", "Skip (to next valid day)"}, {"N", "Next day"}, {"P", "Previous day"}};
  ScheduleRecord t;
  t.ScheduleType = types.at(in.text("type"));
  t.Date = int32_t(in.num("date"));
  t.Time = int32_t(in.num("time"));
  testing::setWeekdays(t, in.text("days", "-------").c_str());
  testing::setWeeks(t, in.text("weeks", "-----").c_str());
  t.LastDayOfMonth = in.num("last") != 0;
  t.MonthRepeat = repeats.at(in.text("repeat", "once"));
  t.Offset = int32_t(in.num("offset"));
  t.Every = int32_t(in.num("every", 1));
  t.EveryType = in.text("unit");
  t.ExpiryDate = int32_t(in.num("expd"));
  t.ExpiryTime = int32_t(in.num("expt"));
  t.TaskType = in.text("kind", "msg") == "both" ? "Both" : "Display Message";
  t.SkipIfMissed = in.num("skipmissed") != 0;
  t.Warn = in.num("warn") != 0;
  t.SkipNextTime = in.num("skipnext") != 0;
  t.UserSkip = in.num("userskip") != 0;
  t.ExceptWeekends = in.num("weekends") != 0;
  t.ExceptWeekdays = in.num("weekdays") != 0;
  t.ExceptHolidays = in.num("holidays") != 0;
  if (in.has("other")) t.ExceptOther = in.text("other");
  t.ShiftType = shifts.at(in.text("shift", "S"));
  if (in.has("wbegin")) {
    t.ExceptTime = 1;
    t.ExceptTimeBegin = int32_t(in.num("wbegin"));
    t.ExceptTimeEnd = int32_t(in.num("wend"));
  }
  t.Description = "Probe";
  t.Message = "Due";
  return t;
}

std::vector<int32_t> datesOf(const std::string& list) {
  std::vector<int32_t> out;
  std::istringstream in(list);
  for (std::string item; std::getline(in, item, ',');)
    if (!item.empty()) out.push_back(int32_t(std::stol(item)));
  return out;
}

std::string joined(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& s : items) out += (out.empty() ? "" : ",") + s;
  return out;
}

std::string follow(const Fields& in) {
  setenv("TZ", in.text("tz", "UTC").c_str(), 1);
  tzset();
  DataFolder folder;
  YesHost host;
  ui::setHost(&host);
  files::TASK.SKIPIFDAYSPASSED = int32_t(in.num("skipdays"));
  std::vector<std::string> runs;
  services().showReminder = [&runs](const ReminderText&) { runs.push_back(reading(rt::TODAY(), rt::CLOCK())); };
  services().runTaskProgram = [](int32_t, std::string_view, std::string_view) { return 0; };

  if (files::Access_HOLIDAYS.Open() != rt::Err::None) std::abort();
  for (int32_t day : datesOf(in.text("hol"))) {
    files::HOLIDAYS.clear();
    files::HOL.HolidayDate = day;
    files::HOL.Holiday = "Holiday";
    if (files::HOLIDAYS.add() != rt::Err::None) std::abort();
  }
  (void)files::Access_HOLIDAYS.Close();

  const int32_t nowDate = int32_t(in.num("nowd")), nowTime = int32_t(in.num("nowt"));
  const int32_t untilDate = int32_t(in.num("until"));
  rt::setTestClock(nowDate, nowTime);
  if (files::Access_SCHEDULE.Open() != rt::Err::None) std::abort();
  files::SCH = taskOf(in);
  if (files::Access_SCHEDULE.Insert() != rt::Err::None) std::abort();
  const files::ScheduleRec stored = files::SCH;
  (void)files::Access_SCHEDULE.Close();

  std::vector<std::string> listed;
  DataFileExceptionStore store;
  followPlannedRuns(stored, untilDate, store, 100000, [&](const ScheduleRecord& run) {
    if (files::COMPAREDATE(run.Date, run.Time, nowDate, nowTime) >= 0) listed.push_back(reading(run.Date, run.Time));
    return true;
  });
  std::sort(listed.begin(), listed.end());

  // The clock set to another reading once, at a moment of the run (jumpd, jumpt) by jumps seconds.
  bool jumpAhead = in.has("jumpd");
  const int64_t jumpAt = jumpAhead ? rt::toUnixTime(int32_t(in.num("jumpd")), int32_t(in.num("jumpt"))) : 0;
  const int64_t jumpBy = jumpAhead ? int64_t(in.num("jumps")) : 0;
  int64_t s = rt::toUnixTime(nowDate, nowTime);
  for (int guard = 0; guard < 100000; ++guard) {
    if (jumpAhead && s >= jumpAt) {
      s = jumpAt + jumpBy;
      jumpAhead = false;
    }
    int32_t date = 0, time = 0;
    rt::fromUnixTime(s, date, time);
    if (date > untilDate) break;
    rt::setTestClock(date, time);
    const int before = runnerState().RefreshPending;
    FindNextTask();
    if (runnerState().RefreshPending != before) continue;  // performed one: look again at once
    const RunnerState& st = runnerState();
    if (st.nextTaskText == "No tasks pending") break;
    const int64_t ahead = (int64_t(st.NextCheckDate) - date) * 86400 + (int64_t(st.NextCheckTime) - time) / 100;
    // Straight to the next look where the clock's reading moves with real time up to it; across the
    // clock being put forward, by shorter jumps down to a minute.
    int64_t step = std::max<int64_t>(60, ahead / 60 * 60);
    while (step > 60 && readingAfter(s, step) != readingAfter(s, 0) + step) step = std::max<int64_t>(60, step / 120 * 60);
    if (jumpAhead && s < jumpAt) step = std::min(step, jumpAt - s);
    s += step;
  }
  ui::setHost(nullptr);
  return joined(runs) + " | " + joined(host.titles()) + " | " + joined(listed);
}

}  // namespace

int main() {
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.empty()) continue;
    Fields in;
    std::istringstream words(line);
    for (std::string item; words >> item;) {
      const size_t eq = item.find('=');
      in.f[item.substr(0, eq)] = eq == std::string::npos ? "" : item.substr(eq + 1);
    }
    std::printf("%s\n", follow(in).c_str());
    std::fflush(stdout);
  }
  return 0;
}
