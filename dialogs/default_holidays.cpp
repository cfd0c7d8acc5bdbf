#include "dialogs/default_holidays.h"

#include <string>
#include <vector>

#include "datalib/config.h"
#include "datalib/files.h"
#include "datalib/records.h"
#include "dialogs/easter.h"
#include "platform/files/file.h"
#include "platform/files/transaction_owner.h"
#include "platform/rt/date_time.h"
#include "platform/rt/text.h"
#include "scheduler/event_log.h"
#include "scheduler/schedule_data.h"

namespace ov::dialogs {

namespace {

using files::HOL;

bool isKind(std::string_view stored, std::string_view kind) {
  return rt::CLIP(stored.substr(0, 12)) == kind;
}

int32_t weekday(int32_t date) { return ((date % 7) + 7) % 7; }

}  // namespace

int32_t nextHolidayDate(int32_t date, std::string_view kind, std::string_view name) {
  const int32_t day = rt::DAY(date), month = rt::MONTH(date), year = rt::YEAR(date);
  if (isKind(kind, "Day of Month") && rt::CLIP(name) == kVictoriaDay) {
    // The Monday on or before 24 May, kept as a weekday of the month for the other programs.
    const int32_t last = rt::DATE(5, 24, year + 1);
    return last - (weekday(last) - 1 + 7) % 7;
  }
  if (isKind(kind, "Day of Month") && rt::CLIP(name) == kMemorialDay) {
    const int32_t last = rt::DATE(5, 31, year + 1);
    return last - (weekday(last) - 1 + 7) % 7;
  }
  if (isKind(kind, "Day of Month")) {
    const int32_t week = (day - 1) / 7;
    const int32_t first = rt::DATE(month, 7 * week + 1, year + 1);
    int32_t next = first + (weekday(date) - weekday(first) + 7) % 7;
    // The fifth week stands for the last such weekday: it never spills into the next month.
    if (week == 4) {
      while (rt::MONTH(next) != month) next -= 7;
    }
    return next;
  }
  if (isKind(kind, "Easter")) return EasterDate(year + 1) + (date - EasterDate(year));
  return rt::DATE(month, day, year + 1);
}

void AddDefaultHoliday(int32_t date, std::string_view kind, std::string_view name) {
  files::HOLIDAYS.clear();
  HOL.HolidayDate = date;
  HOL.Holiday = name;
  HOL.HolidayType = kind;
  const rt::Err err = files::Access_HOLIDAYS.TryInsert();
  if (err == rt::Err::None) return;
  // A refused default is passed over; the log says which and why. A day holds one holiday: one
  // that the user added on that date keeps it.
  const std::string added = rt::CLIP(HOL.Holiday.view());
  std::string why = std::string(rt::errorText(err));
  files::HOLIDAYS.clear();
  HOL.HolidayDate = date;
  if (err == rt::Err::DupKey && files::HOLIDAYS.get(files::HOL_KeyHolidayDate) == rt::Err::None)
    why = "its date is the holiday " + rt::CLIP(HOL.Holiday.view());
  scheduler::WriteLog("The default holiday " + added + " was not added: " + why + ".", "Default Holidays");
}

void FillDefaultHolidays() {
  const int32_t year = rt::YEAR(rt::TODAY());
  const files::HolidayRec saved = HOL;
  if (files::Access_HOLIDAYS.Open() == rt::Err::None) {
    AddDefaultHoliday(rt::DATE(12, 25, year), "Annual", "Christmas Day");
    AddDefaultHoliday(rt::DATE(12, 24, year), "Annual", "Christmas Eve");
    AddDefaultHoliday(rt::DATE(1, 1, year + 1), "Annual", "New Year's Day");
    AddDefaultHoliday(rt::DATE(12, 31, year), "Annual", "New Year's Eve");
    AddDefaultHoliday(rt::DATE(7, 1, 1999), "Annual", "Canada Day (Canada)");
    AddDefaultHoliday(rt::DATE(7, 4, 1999), "Annual", "Independence Day (U.S.)");
    AddDefaultHoliday(rt::DATE(5, 18, 1998), "Day of Month", kVictoriaDay);
    // 31 May 1999 lies in the fifth week: the last Monday of May.
    AddDefaultHoliday(rt::DATE(5, 31, 1999), "Day of Month", kMemorialDay);
    AddDefaultHoliday(rt::DATE(9, 7, 1998), "Day of Month", "Labor Day/Labour Day");
    // A fixed date, not a weekday of the month, and one holiday for both countries: a day holds
    // one holiday.
    AddDefaultHoliday(rt::DATE(11, 11, 1998), "Annual", kVeteransRemembranceDay);
    AddDefaultHoliday(rt::DATE(10, 12, 1998), "Day of Month", "Thanksgiving (Canada)");
    // The fourth Thursday of November.
    AddDefaultHoliday(rt::DATE(11, 26, 1998), "Day of Month", "Thanksgiving (U.S.)");
    const int32_t easter = EasterDate(year);
    AddDefaultHoliday(easter, "Easter", "Easter");
    AddDefaultHoliday(easter - 7, "Easter", "Palm Sunday");
    AddDefaultHoliday(easter - 2, "Easter", "Good Friday");
    AddDefaultHoliday(easter + 1, "Easter", "Easter Monday");
    (void)files::Access_HOLIDAYS.Close();
  }
  HOL = saved;
  files::PUTCONFIG("DEFHOL", "Y");
}

void InitDefaultHolidays() {
  const int32_t today = rt::TODAY();
  const files::HolidayRec saved = HOL;
  if (files::Access_HOLIDAYS.Open() != rt::Err::None) return;
  // The holidays' move and the days whose tasks are then to be looked at are one change: a pass
  // the program does not finish is queued again at its next start, when the holidays it was for
  // are no longer past. While another program writes the file nothing moves; the next upkeep
  // (the next day's, or the next start's) moves them.
  // Inside another window's change of many records (Reschedule All) the holidays moved, and the
  // defaults added (marked as added for good), would be undone with it: that upkeep moves nothing.
  const rt::Err begun = db::loggedOutByOther() ? rt::Err::NoAccess : db::LOGOUT(1, {&files::HOLIDAYS});
  if (begun != rt::Err::None && begun != rt::Err::LogoutActive) {
    (void)files::Access_HOLIDAYS.Close();
    return;
  }
  const bool ownTransaction = begun == rt::Err::None;
  const bool filled = files::GETCONFIG("DEFHOL").empty();
  if (filled) FillDefaultHolidays();
  std::vector<int32_t> arrived;  // the days that have just become holidays
  // The holidays before today, in date order; each is then fetched by its date (the key is
  // unique), moved on until it lies today or later, and stored once. A holiday that cannot be
  // stored (another holiday has its new date) stays where it is and the others go on.
  std::vector<int32_t> past;
  rt::Err err = files::HOLIDAYS.set(files::HOL_KeyHolidayDate);
  while (err == rt::Err::None && (err = files::HOLIDAYS.next()) == rt::Err::None && HOL.HolidayDate < today)
    past.push_back(HOL.HolidayDate);
  for (int32_t date : past) {
    files::HOLIDAYS.clear();
    HOL.HolidayDate = date;
    if (files::HOLIDAYS.get(files::HOL_KeyHolidayDate) != rt::Err::None) continue;
    if (isKind(HOL.HolidayType.view(), "Once")) {
      (void)files::HOLIDAYS.deleteRecord();  // a failure leaves it for the next run
      continue;
    }
    if (!isKind(HOL.HolidayType.view(), "Day of Month") && !isKind(HOL.HolidayType.view(), "Easter"))
      HOL.HolidayType = "Annual";
    while (HOL.HolidayDate < today) HOL.HolidayDate = nextHolidayDate(HOL.HolidayDate, HOL.HolidayType.view(), HOL.Holiday.view());
    if (files::HOLIDAYS.put() == rt::Err::None) arrived.push_back(HOL.HolidayDate);  // see above
  }
  if (filled) {
    arrived.clear();
    err = files::HOLIDAYS.set(files::HOL_KeyHolidayDate);
    while (err == rt::Err::None && (err = files::HOLIDAYS.next()) == rt::Err::None) arrived.push_back(HOL.HolidayDate);
  }
  const std::vector<int32_t> unfinished = scheduler::UnfinishedHolidayDays();
  arrived.insert(arrived.end(), unfinished.begin(), unfinished.end());
  scheduler::RememberHolidayDays(arrived);
  const bool stored = !ownTransaction || db::COMMIT() == rt::Err::None;
  if (!stored) (void)db::ROLLBACK();  // nothing moved: the next upkeep tries again
  (void)files::Access_HOLIDAYS.Close();
  HOL = saved;
  if (!stored) return;
  // A task already waiting for a day that has just become a holiday follows it as for one added
  // by hand: a yearly task got its next occurrence before the holiday of that day moved on to it.
  // The days the holidays left are in the past: what waits for them keeps its skip. All the days
  // are looked at in one pass over the tasks, worked off in slices behind the tick when many
  // tasks follow them (a new folder's defaults).
  scheduler::ReapplyHolidayRulesInSlices(arrived);
}

}  // namespace ov::dialogs
