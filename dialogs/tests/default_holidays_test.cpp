// The holiday upkeep: the defaults added once per data folder, and past holidays moved on by their
// kind. Expected dates are worked by hand (weekdays checked against a calendar).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "datalib/config.h"
#include "dialogs/default_holidays.h"
#include "dialogs/tests/fixture.h"
#include "dialogs/tests/records.h"
#include "scheduler/event_log.h"
#include "scheduler/schedule_data.h"

using namespace ov;
using ov::dialogs::testing::addHoliday;
using ov::dialogs::testing::storedHolidays;
using rt::DATE;

namespace {

class DefaultHolidays : public dialogs::testing::DataFolder {
 protected:
  void SetUp() override {
    DataFolder::SetUp();
    rt::setTestClock(DATE(10, 1, 2025), 1000000);
  }
  void TearDown() override {
    scheduler::forgetHolidayPassesForTest();
    DataFolder::TearDown();
  }
  std::map<std::string, std::pair<int32_t, std::string>> byName() {
    std::map<std::string, std::pair<int32_t, std::string>> out;
    for (const auto& h : storedHolidays()) out[h.Holiday.str()] = {h.HolidayDate, h.HolidayType.str()};
    return out;
  }
};

TEST_F(DefaultHolidays, NewDataFolderGetsTheDefaultsOnTheirNextDates) {
  dialogs::InitDefaultHolidays();
  EXPECT_EQ(files::GETCONFIG("DEFHOL"), "Y");
  const auto stored = byName();
  struct Want {
    const char* name;
    int32_t date;
    const char* kind;
  };
  const Want kWant[] = {
      {"Christmas Day", DATE(12, 25, 2025), "Annual"},
      {"Christmas Eve", DATE(12, 24, 2025), "Annual"},
      {"New Year's Day", DATE(1, 1, 2026), "Annual"},
      {"New Year's Eve", DATE(12, 31, 2025), "Annual"},
      {"Canada Day (Canada)", DATE(7, 1, 2026), "Annual"},
      {"Independence Day (U.S.)", DATE(7, 4, 2026), "Annual"},
      {"Victoria Day (Canada)", DATE(5, 18, 2026), "Day of Month"},
      {"Memorial Day (U.S.)", DATE(5, 25, 2026), "Day of Month"},  // the last Monday of May
      {"Labor Day/Labour Day", DATE(9, 7, 2026), "Day of Month"},
      {"Veteran's/Remembrance Day", DATE(11, 11, 2025), "Annual"},  // one day, one holiday
      {"Thanksgiving (Canada)", DATE(10, 13, 2025), "Day of Month"},
      {"Thanksgiving (U.S.)", DATE(11, 27, 2025), "Day of Month"},  // the fourth Thursday
      {"Easter", DATE(4, 5, 2026), "Easter"},
      {"Palm Sunday", DATE(3, 29, 2026), "Easter"},
      {"Good Friday", DATE(4, 3, 2026), "Easter"},
      {"Easter Monday", DATE(4, 6, 2026), "Easter"},
  };
  EXPECT_EQ(stored.size(), std::size(kWant));
  for (const Want& w : kWant) {
    SCOPED_TRACE(w.name);
    auto it = stored.find(w.name);
    ASSERT_NE(it, stored.end());
    EXPECT_EQ(it->second.first, w.date);
    EXPECT_EQ(it->second.second, w.kind);
  }
}

// A day holds one holiday: a default whose date the user gave a holiday of their own is left out,
// and the event log says which and why.
TEST_F(DefaultHolidays, ADefaultOnATakenDateIsLeftOutAndLogged) {
  files::LOG.ACTIVE = 1;
  addHoliday(DATE(12, 25, 2025), "Xmas", "Annual");
  dialogs::InitDefaultHolidays();
  const auto stored = byName();
  EXPECT_EQ(stored.count("Christmas Day"), 0u);
  ASSERT_EQ(stored.count("Xmas"), 1u);
  EXPECT_EQ(stored.at("Xmas").first, DATE(12, 25, 2025));
  EXPECT_EQ(stored.size(), 16u) << "the other defaults are added";
  scheduler::closeEventLog();
  std::string log;
  for (const char* name : {"OV_EVENT.LOG", "OV_TEST.LOG"}) {
    std::ifstream in(dir() / name);
    log += std::string(std::istreambuf_iterator<char>(in), {});
  }
  EXPECT_NE(log.find("The default holiday Christmas Day was not added: its date is the holiday Xmas."),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("Default Holidays"), std::string::npos) << log;
  EXPECT_EQ(log.find("New Year"), std::string::npos) << "only the default left out is named";
}

TEST_F(DefaultHolidays, DefaultsAreAddedOnlyOnce) {
  files::PUTCONFIG("DEFHOL", "Y");
  dialogs::InitDefaultHolidays();
  EXPECT_TRUE(storedHolidays().empty());
}

TEST_F(DefaultHolidays, PastHolidaysMoveByTheirKind) {
  files::PUTCONFIG("DEFHOL", "Y");
  addHoliday(DATE(10, 1, 2025), "Today", "Once");
  addHoliday(DATE(9, 26, 2025), "A day before", "Annual");
  addHoliday(DATE(9, 30, 2025), "Yesterday", "Annual");
  addHoliday(DATE(9, 28, 2025), "Gone", "Once");
  addHoliday(DATE(6, 8, 2025), "Whit Sunday", "Easter");  // 49 days after Easter 2025
  addHoliday(DATE(9, 29, 2025), "Blank kind", "");
  addHoliday(DATE(9, 27, 2025), "Odd kind", "Weekly");
  addHoliday(DATE(9, 30, 2024), "Two years back", "Annual");  // moves first, onto Yesterday's next date
  addHoliday(DATE(11, 12, 2014), "Second Wednesday", "Day of Month");  // years back
  addHoliday(DATE(2, 29, 2024), "Leap day", "Annual");
  dialogs::InitDefaultHolidays();
  const auto stored = byName();
  EXPECT_EQ(stored.count("Gone"), 0u);
  struct Want {
    const char* name;
    int32_t date;
    const char* kind;
  };
  const Want kWant[] = {
      {"Today", DATE(10, 1, 2025), "Once"},
      {"A day before", DATE(9, 26, 2026), "Annual"},
      {"Yesterday", DATE(9, 30, 2025), "Annual"},  // its next date is taken: it stays, the others move
      {"Whit Sunday", DATE(5, 24, 2026), "Easter"},  // Easter 2026 is 5 April
      {"Blank kind", DATE(9, 29, 2026), "Annual"},
      {"Odd kind", DATE(9, 27, 2026), "Annual"},
      {"Two years back", DATE(9, 30, 2026), "Annual"},
      {"Second Wednesday", DATE(11, 12, 2025), "Day of Month"},
      {"Leap day", DATE(3, 1, 2026), "Annual"},  // 29 February 2025 is 1 March, then one year on
  };
  for (const Want& w : kWant) {
    SCOPED_TRACE(w.name);
    auto it = stored.find(w.name);
    ASSERT_NE(it, stored.end());
    EXPECT_EQ(it->second.first, w.date);
    EXPECT_EQ(it->second.second, w.kind);
  }
}

TEST_F(DefaultHolidays, DayOfMonthKeepsWeekAndWeekday) {
  struct Case {
    const char* name;
    int32_t from, to;
  };
  const Case kCases[] = {
      {"first Monday of September", DATE(9, 1, 2025), DATE(9, 7, 2026)},
      {"second Wednesday of November", DATE(11, 12, 2025), DATE(11, 11, 2026)},
      {"fourth Thursday of November", DATE(11, 27, 2025), DATE(11, 26, 2026)},
      {"fifth week: the last Monday of May", DATE(5, 31, 2021), DATE(5, 30, 2022)},
      {"fifth week never spills into June", DATE(5, 29, 2023), DATE(5, 27, 2024)},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(dialogs::nextHolidayDate(c.from, "Day of Month"), c.to);
  }
  // Victoria Day is the Monday before 25 May: in 2027 the fourth Monday, not the third.
  const Case kVictoria[] = {
      {"2026 to 2027", DATE(5, 18, 2026), DATE(5, 24, 2027)},
      {"2027 to 2028", DATE(5, 24, 2027), DATE(5, 22, 2028)},
      {"1998 seed to 1999", DATE(5, 18, 1998), DATE(5, 24, 1999)},
      {"2032 to 2033 (24 May is a Monday)", DATE(5, 24, 2032), DATE(5, 23, 2033)},
  };
  for (const Case& c : kVictoria) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(dialogs::nextHolidayDate(c.from, "Day of Month", dialogs::kVictoriaDay), c.to);
  }
  EXPECT_EQ(dialogs::nextHolidayDate(DATE(5, 18, 2026), "Day of Month", "Other third Monday"), DATE(5, 17, 2027));
  // Memorial Day is the last Monday of May, whichever week that is.
  const Case kMemorial[] = {
      {"2026 (fourth week) to 2027 (fifth)", DATE(5, 25, 2026), DATE(5, 31, 2027)},
      {"2027 to 2028", DATE(5, 31, 2027), DATE(5, 29, 2028)},
      {"1999 seed to 2000", DATE(5, 31, 1999), DATE(5, 29, 2000)},
      {"2000 to 2001 (fourth week)", DATE(5, 29, 2000), DATE(5, 28, 2001)},
  };
  for (const Case& c : kMemorial) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(dialogs::nextHolidayDate(c.from, "Day of Month", dialogs::kMemorialDay), c.to);
  }
}

// Christmas 2025 past, a yearly task already waiting for Christmas 2026 and one still waiting
// for the day the holiday left.
class HolidayMovedOn : public DefaultHolidays {
 protected:
  using Row = std::tuple<std::string, std::string, int32_t, int>;
  void SetUp() override {
    DefaultHolidays::SetUp();
    files::PUTCONFIG("DEFHOL", "Y");
    rt::setTestClock(DATE(12, 26, 2025), 1000000);
    addHoliday(DATE(12, 25, 2025), "Christmas Day", "Annual");
    struct Task {
      const char* name;
      const char* type;
      int32_t date;
      uint8_t skip;
    };
    const Task tasks[] = {{"Office party", "Yearly", DATE(12, 25, 2026), 0},
                          {"Late round", "Custom", DATE(12, 25, 2025), 1}};
    ASSERT_EQ(files::Access_SCHEDULE.Open(), rt::Err::None);
    for (const Task& t : tasks) {
      ASSERT_EQ(files::Access_SCHEDULE.PrimeRecord(), rt::Err::None);
      files::SCH.Description = t.name;
      files::SCH.TaskType = "Display Message";
      files::SCH.ScheduleType = t.type;
      files::SCH.Every = 1;
      files::SCH.EveryType = "day(s)";
      files::SCH.Date = t.date;
      files::SCH.Time = 9 * 360000 + 1;
      files::SCH.ExceptHolidays = 1;
      files::SCH.ShiftType = "Next day";
      files::SCH.SkipNextTime = t.skip;
      files::SCH.Disabled = 0;
      ASSERT_EQ(files::Access_SCHEDULE.Insert(), rt::Err::None);
    }
    (void)files::Access_SCHEDULE.Close();
  }
  static std::vector<Row> storedTasks() {
    std::vector<Row> rows;
    EXPECT_EQ(files::Access_SCHEDULE.Open(), rt::Err::None);
    rt::Err err = files::SCHEDULE.set(files::SCH_KeyID);
    while (err == rt::Err::None && (err = files::SCHEDULE.next()) == rt::Err::None)
      rows.emplace_back(files::SCH.Description.str(), files::SCH.ScheduleType.str(), files::SCH.Date,
                        files::SCH.SkipNextTime);
    (void)files::Access_SCHEDULE.Close();
    std::sort(rows.begin(), rows.end());
    return rows;
  }
  static void stepAsTheTick() {
    while (scheduler::StepHolidayPasses(std::chrono::milliseconds(50))) {
    }
  }
  const std::vector<Row> kBefore{{"Late round", "Custom", DATE(12, 25, 2025), 1},
                                 {"Office party", "Yearly", DATE(12, 25, 2026), 0}};
  const std::vector<Row> kFollowed{{"Late round", "Custom", DATE(12, 25, 2025), 1},
                                   {"Office party", "Once", DATE(12, 26, 2026), 0},
                                   {"Office party", "Yearly", DATE(12, 25, 2026), 1}};
};

// A yearly task is given its next occurrence a year ahead, before the holiday of that day has
// moved on to it: when the holiday moves on, the task waiting for the day follows it as for a
// holiday added by hand. A task still waiting for the day the holiday left (the program was off)
// keeps the skip it had.
TEST_F(HolidayMovedOn, TasksWaitingForTheDayTheHolidayMovesOnToFollowIt) {
  dialogs::InitDefaultHolidays();
  stepAsTheTick();
  ASSERT_EQ(storedHolidays().size(), 1u);
  EXPECT_EQ(storedHolidays()[0].HolidayDate, DATE(12, 25, 2026));
  EXPECT_EQ(storedTasks(), kFollowed);
  EXPECT_EQ(files::GETCONFIG("HOLPASS1"), "") << "nothing kept once the pass is done";
}

// The program ends after the holiday has moved and before the pass behind the tick has looked at
// the tasks: at the next start the holiday is no longer past, and the pass is done from the day
// kept with the move. Done a second time (the pass had been part-way) it changes nothing more.
TEST_F(HolidayMovedOn, APassTheProgramDidNotFinishIsDoneAtItsNextStart) {
  dialogs::InitDefaultHolidays();
  EXPECT_TRUE(scheduler::HolidayPassesPending());
  EXPECT_EQ(files::GETCONFIG("HOLPASS1"), std::to_string(DATE(12, 25, 2026)) + "H") << "kept as a holiday";
  scheduler::forgetHolidayPassesForTest();  // the program ends
  EXPECT_EQ(storedTasks(), kBefore);

  rt::setTestClock(DATE(12, 27, 2025), 1000000);  // the next start
  dialogs::InitDefaultHolidays();
  EXPECT_EQ(storedHolidays()[0].HolidayDate, DATE(12, 25, 2026));
  stepAsTheTick();
  EXPECT_EQ(storedTasks(), kFollowed);
  EXPECT_EQ(files::GETCONFIG("HOLPASS1"), "");

  scheduler::RememberHolidayDays(std::vector<int32_t>{DATE(12, 25, 2026)});
  dialogs::InitDefaultHolidays();
  stepAsTheTick();
  EXPECT_EQ(storedTasks(), kFollowed) << "done again: the same copy, once";
  EXPECT_EQ(files::GETCONFIG("HOLPASS1"), "");
}

// A holiday of 24 December 2026 ("Annual") moves on to 24 December 2027 at the upkeep of that day,
// 00:00:05, and the program ends before the pass behind the tick has looked at the tasks. At the
// next start, 25 December 00:30, the upkeep moves the holiday on to 2028: the kept day's pass
// judges 24 December 2027 as it was when kept, a holiday, and the tasks waiting for it are
// skipped as they would have been without the break (a copy where the shift makes one, unless
// its moment has passed). A day kept by an earlier version, without what it was, is judged as it
// is now.
TEST_F(DefaultHolidays, AKeptDayWhoseHolidayMovedOnIsJudgedAsItWasWhenKept) {
  files::PUTCONFIG("DEFHOL", "Y");
  const int32_t eve = DATE(12, 24, 2027);  // a Friday
  struct Row {
    const char* name;
    const char* every;  // "day(s)" or "week(s)"
    const char* shift;
    const char* other;  // excluded weekdays
    bool oldFormat;     // kept as an earlier version keeps its days
    uint8_t wantSkip;
    int32_t wantCopy;   // 0: none
  };
  const Row rows[] = {
      {"daily, \"Skip\": skipped", "day(s)", "Skip (to next valid day)", "", false, 1, 0},
      {"weekly, \"Next day\": skipped, its copy on Saturday", "week(s)", "Next day", "", false, 1, eve + 1},
      {"weekly, \"Next day\", weekends excluded: its copy on Monday", "week(s)", "Next day", "Y-----Y", false, 1,
       eve + 3},
      {"weekly, \"Previous day\": its copy's moment has passed, skipped only", "week(s)", "Previous day", "", false,
       1, 0},
      {"kept by an earlier version: judged as it is now, no holiday", "day(s)", "Skip (to next valid day)", "", true,
       0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    rt::setTestClock(DATE(12, 1, 2027), 1000000);
    ASSERT_EQ(files::Access_HOLIDAYS.Open(), rt::Err::None);
    files::HOLIDAYS.clear();
    for (rt::Err err = files::HOLIDAYS.set(files::HOL_KeyHolidayDate);
         err == rt::Err::None && (err = files::HOLIDAYS.next()) == rt::Err::None;)
      (void)files::HOLIDAYS.deleteRecord();
    (void)files::Access_HOLIDAYS.Close();
    addHoliday(DATE(12, 24, 2026), "Christmas Eve", "Annual");
    ASSERT_EQ(files::Access_SCHEDULE.Open(), rt::Err::None);
    files::SCHEDULE.clear();
    for (rt::Err err = files::SCHEDULE.set(files::SCH_KeyID);
         err == rt::Err::None && (err = files::SCHEDULE.next()) == rt::Err::None;)
      (void)files::SCHEDULE.deleteRecord();
    ASSERT_EQ(files::Access_SCHEDULE.PrimeRecord(), rt::Err::None);
    files::SCH.Description = "Late round";
    files::SCH.TaskType = "Display Message";
    files::SCH.ScheduleType = "Custom";
    files::SCH.Every = 1;
    files::SCH.EveryType = row.every;
    files::SCH.Date = eve;
    files::SCH.Time = 23 * 360000 + 1;
    files::SCH.ExceptHolidays = 1;
    files::SCH.ExceptOther = row.other;
    files::SCH.ShiftType = row.shift;
    files::SCH.Disabled = 0;
    ASSERT_EQ(files::Access_SCHEDULE.Insert(), rt::Err::None);
    const int32_t id = files::SCH.ID;
    (void)files::Access_SCHEDULE.Close();

    rt::setTestClock(eve, 501);  // 00:00:05
    dialogs::InitDefaultHolidays();
    ASSERT_EQ(storedHolidays()[0].HolidayDate, eve);
    scheduler::forgetHolidayPassesForTest();  // the program ends
    if (row.oldFormat) files::PUTCONFIG("HOLPASS1", std::to_string(eve));

    rt::setTestClock(eve + 1, 30 * 6000 + 1);  // the next start, 00:30
    dialogs::InitDefaultHolidays();
    ASSERT_EQ(storedHolidays()[0].HolidayDate, DATE(12, 24, 2028));
    while (scheduler::StepHolidayPasses(std::chrono::milliseconds(50))) {
    }
    EXPECT_EQ(files::GETCONFIG("HOLPASS1"), "") << "nothing kept once the pass is done";
    int32_t copy = 0;
    uint8_t skip = 0;
    ASSERT_EQ(files::Access_SCHEDULE.Open(), rt::Err::None);
    for (rt::Err err = files::SCHEDULE.set(files::SCH_KeyID);
         err == rt::Err::None && (err = files::SCHEDULE.next()) == rt::Err::None;) {
      if (files::SCH.ID == id) {
        skip = files::SCH.SkipNextTime;
        EXPECT_EQ(files::SCH.Date, eve) << "the task stays on its day";
      } else {
        copy = files::SCH.Date;
        EXPECT_EQ(files::SCH.ScheduleType.str(), "Once");
        EXPECT_EQ(files::SCH.Time, 23 * 360000 + 1);
      }
    }
    (void)files::Access_SCHEDULE.Close();
    EXPECT_EQ(skip, row.wantSkip);
    EXPECT_EQ(copy, row.wantCopy);
  }
}

// Days kept from several passes, some of them queued: only those no queued pass holds are done
// again, and a pass's end takes only its own days, in as many settings as the days need.
TEST_F(DefaultHolidays, KeptHolidayDaysOutliveOnlyTheirPass) {
  std::vector<int32_t> many;
  for (int32_t d = DATE(1, 1, 2026); many.size() < 50; d += 7) many.push_back(d);
  scheduler::RememberHolidayDays(many);
  EXPECT_FALSE(files::GETCONFIG("HOLPASS2").empty()) << "50 days do not fit one setting";
  const std::vector<int32_t> queued(many.begin(), many.begin() + 20);
  scheduler::ReapplyHolidayRulesInSlices(queued);
  const std::vector<int32_t> rest(many.begin() + 20, many.end());
  EXPECT_EQ(scheduler::UnfinishedHolidayDays(), rest);
  while (scheduler::StepHolidayPasses(std::chrono::milliseconds(50))) {
  }
  EXPECT_EQ(scheduler::UnfinishedHolidayDays(), rest) << "the others are kept";
  EXPECT_EQ(files::GETCONFIG("HOLPASS2"), "") << "one setting holds what is left";
}

TEST_F(DefaultHolidays, VictoriaDayAndMemorialDayRollToTheirOwnMondays) {
  // Past May 2026 both move on: the fourth Monday of May 2027 is Victoria Day, the fifth Memorial
  // Day (rolled by its week, Memorial Day took Victoria Day's date, was refused and stayed in 1999).
  rt::setTestClock(DATE(12, 11, 2026), 1000000);
  dialogs::InitDefaultHolidays();
  const auto stored = byName();
  const std::pair<const char*, int32_t> kWant[] = {{"Victoria Day (Canada)", DATE(5, 24, 2027)},
                                                   {"Memorial Day (U.S.)", DATE(5, 31, 2027)}};
  for (const auto& [name, date] : kWant) {
    SCOPED_TRACE(name);
    auto it = stored.find(name);
    ASSERT_NE(it, stored.end());
    EXPECT_EQ(it->second.first, date);
    EXPECT_EQ(it->second.second, "Day of Month") << "the stored kind stays as the other programs read it";
  }
}

}  // namespace
