/*
 * Lays a month out on 42 buttons and runs the modal window in which the user picks one of its
 * days. The free functions do the date arithmetic without touching a window. CalendarWindow keeps
 * the month on show in m_month and m_year; the arrow buttons change these through stepYear and
 * stepMonth, and fillMonth then rebuilds the buttons. A day button's caption is read back to form
 * the chosen date, so the buttons must be refilled after each change of month. The result starts
 * as the caller's date and changes only together with a completed response.
 */
#include "editors/calendar.h"

#include <memory>

#include "datalib/date_string_functions.h"
#include "datalib/globals.h"
#include "datalib/records.h"
#include "datalib/requests.h"
#include "datalib/startup.h"
#include "platform/rt/date_time.h"
#include "platform/rt/picture.h"
#include "platform/rt/text.h"
#include "platform/ui/event.h"
#include "platform/ui/host.h"
#include "platform/ui/runtime.h"
#include "platform/ui/window_manager.h"
#include "scheduler/schedule_data.h"
#include "winclasses/record_window.h"

namespace ov::editors {

std::array<CalendarCell, kCalendarButtons> monthGrid(int month, int year,
                                                     const std::function<bool(int32_t)>& allowed) {
  std::array<CalendarCell, kCalendarButtons> cells{};
  const int32_t first = rt::DATE(month, 1, year);
  const int days = rt::daysInMonth(month, year);
  // Day numbers leave remainder 0 on a Sunday, so the remainder gives the column. January 2026
  // starts on a Thursday: remainder 4, button 5, hence day 1 at index 4 and day 31 at index 34.
  // The latest case, 31 days from a Saturday, ends at index 36, inside the 42 cells.
  const int firstButton = 1 + static_cast<int>(first % 7);  // 1-based, Sunday in column 1
  for (int d = 1; d <= days; ++d) {
    CalendarCell& c = cells[static_cast<size_t>(firstButton + d - 2)];
    c.day = d;
    c.date = first + d - 1;
    // An empty function accepts each day. Cells without a day are not visited here and stay
    // disabled.
    c.enabled = !allowed || allowed(c.date);
  }
  // The two loops work inward from the ends and stop at the first cell holding a day. The days are
  // contiguous, so just the leading and trailing blanks are hidden.
  for (int i = 0; i < kCalendarButtons && cells[static_cast<size_t>(i)].day == 0; ++i)
    cells[static_cast<size_t>(i)].shown = false;
  for (int i = kCalendarButtons - 1; i >= 0 && cells[static_cast<size_t>(i)].day == 0; --i)
    cells[static_cast<size_t>(i)].shown = false;
  return cells;
}

// Keeps the formatted date up to and including its first blank, so "March 1, 2026" gives "March "
// before the year is added. Text without a blank is kept whole.
std::string monthHeading(int month, int year) {
  const std::string longDate = rt::FORMAT(rt::DATE(month, 1, year), "@d4");
  const size_t blank = longDate.find(' ');
  const std::string name = blank == std::string::npos ? longDate + " " : longDate.substr(0, blank + 1);
  return name + std::to_string(year);
}

void stepYear(int& year, int delta) {
  year += delta;
  // Running past an end lands on the opposite end itself, however large the step: 1801 - 1 gives
  // 2099, and 2099 + 5 gives 1801.
  if (year < kFirstCalendarYear) year = kLastCalendarYear;
  if (year > kLastCalendarYear) year = kFirstCalendarYear;
}

void stepMonth(int& month, int& year, int delta) {
  month += delta;
  // The loops also handle steps of more than twelve months, carrying one year per turn. December
  // 2099 plus 1 is month 13, which becomes January while stepYear turns 2100 into 1801.
  while (month < 1) {
    month += 12;
    stepYear(year, -1);
  }
  while (month > 12) {
    month -= 12;
    stepYear(year, +1);
  }
}

namespace {

constexpr const char* kDayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

class CalendarWindow : public winclasses::RecordWindow {
 public:
  CalendarWindow(int32_t date, std::string_view mode, std::string_view title)
      : RecordWindow("Calendar"), m_given(date), m_result(date), m_mode(mode), m_title(title) {}

  int32_t result() const { return m_result; }

  ui::Level Init() override {
    // The pending request moves into this window and both globals are cleared, so the caller's
    // values do not stand while the picker runs.
    Request = files::GLOBALREQUEST;
    files::GLOBALREQUEST = 0;
    files::GLOBALRESPONSE = 0;
    // Without a given date the picker opens on today, but m_result stays 0, so cancelling still
    // answers 0.
    const int32_t working = m_given ? m_given : rt::TODAY();
    m_month = rt::MONTH(working);
    m_year = rt::YEAR(working);
    m_restricted = rt::CLIP(m_mode) != "None";

    ui::Window& w = window();
    std::string caption = rt::CLIP(m_title);
    if (caption.empty()) {
      caption = "Select Date";
      if (m_restricted && !rt::CLIP(files::SCH.ScheduleType.str()).empty()) caption = rt::CLIP(files::SCH.ScheduleType.str());
    }
    w.setTitle(caption);
    Place(150, 150, 143, 144);
    w.setProp(0, ui::Prop::Icon, "CAL.ICO");
    m_prevYear = w.button("?PrevYear", "<<").at(4, 4, 16, 12).tip("Previous Year").feq();
    m_prevMonth = w.button("?PrevMonth", "<").at(22, 4, 14, 12).tip("Previous month").feq();
    m_heading = w.string("?Heading", "").at(40, 6, 70, 10).feq();
    m_nextMonth = w.button("?NextMonth", ">").at(112, 4, 14, 12).tip("Next month").feq();
    m_nextYear = w.button("?NextYear", ">>").at(128, 4, 16, 12).tip("Next year").feq();
    for (int c = 0; c < 7; ++c) w.string(std::string("?DayName") + std::to_string(c + 1), kDayNames[c]).at(4 + c * 20, 20, 18, 10);
    // Index i goes to column i % 7 and row i / 7, the order of monthGrid's cells, and the 20-unit
    // pitch lines the buttons up with the day names.
    for (int i = 0; i < kCalendarButtons; ++i)
      m_days[static_cast<size_t>(i)] =
          w.button("?Day" + std::to_string(i + 1), "").at(4 + (i % 7) * 20, 32 + (i / 7) * 16, 18, 14).feq();
    m_today = w.button("?Today", "&Today").at(30, 130, 40, 14).feq();
    CancelControl = w.button("?Cancel", "Cancel").at(80, 130, 40, 14).feq();
    w.setProp(CancelControl, ui::Prop::Icon, "cancel.ico");
    Open();
    KeepPosition();
    fillMonth();
    focusWorkingDay(working);
    return ui::Level::Benign;
  }

  ui::Level TakeAccepted() override {
    const int feq = ui::ACCEPTED();
    if (feq == m_prevYear || feq == m_nextYear) {
      stepYear(m_year, feq == m_prevYear ? -1 : 1);
      fillMonth();
      return ui::Level::Notify;
    }
    if (feq == m_prevMonth || feq == m_nextMonth) {
      stepMonth(m_month, m_year, feq == m_prevMonth ? -1 : 1);
      fillMonth();
      return ui::Level::Notify;
    }
    // Today is never earlier than itself, so it skips the question asked for a past day.
    if (feq == m_today) {
      m_result = rt::TODAY();
      SetResponse(ui::RequestCompleted);
      return ui::Level::Notify;
    }
    for (int i = 0; i < kCalendarButtons; ++i) {
      if (feq != m_days[static_cast<size_t>(i)]) continue;
      // A blank caption converts to 0 and is turned away before it can reach DATE.
      const int day = std::atoi(window().prop(feq, ui::Prop::Text).c_str());
      if (day < 1) return ui::Level::Notify;
      const int32_t chosen = rt::DATE(m_month, day, m_year);
      // The question appears only for a past date. Any answer but Yes returns with the window open
      // and m_result untouched.
      if (chosen < rt::TODAY() &&
          ui::MESSAGE("You have selected a date earlier than today.  Do you wish to use this date?", "Confirm",
                      ui::Icon::Exclamation, ui::BUTTON::Yes + ui::BUTTON::No) != ui::BUTTON::Yes)
        return ui::Level::Notify;
      m_result = chosen;
      SetResponse(ui::RequestCompleted);
      return ui::Level::Notify;
    }
    return ui::WindowManager::TakeAccepted();
  }

 private:
  void fillMonth() {
    ui::Window& w = window();
    w.setProp(m_heading, ui::Prop::Text, monthHeading(m_month, m_year));
    std::function<bool(int32_t)> allowed;
    // The test looks at the task in the record buffer on each refill, so the buffer must keep that
    // task while the picker is open.
    if (m_restricted) allowed = [](int32_t d) { return scheduler::IsValidScheduleDate(d, false); };
    const auto cells = monthGrid(m_month, m_year, allowed);
    for (int i = 0; i < kCalendarButtons; ++i) {
      const CalendarCell& c = cells[static_cast<size_t>(i)];
      const int feq = m_days[static_cast<size_t>(i)];
      w.setProp(feq, ui::Prop::Text, c.day ? std::to_string(c.day) : std::string());
      w.setProp(feq, ui::Prop::Tip, c.day ? files::FMTDATE(c.date) : std::string());
      w.setProp(feq, ui::Prop::Hide, c.shown ? 0 : 1);
      w.setProp(feq, ui::Prop::Disable, c.enabled ? 0 : 1);
    }
  }

  // Blank cells carry date 0, and Init replaces a zero date with today, so a match is a real day.
  // The schedule test is left out because only dates are compared.
  void focusWorkingDay(int32_t working) {
    const auto cells = monthGrid(m_month, m_year);
    for (int i = 0; i < kCalendarButtons; ++i)
      if (cells[static_cast<size_t>(i)].date == working) window().select(m_days[static_cast<size_t>(i)]);
  }

  int32_t m_given, m_result;
  std::string m_mode, m_title;
  bool m_restricted = false;
  // The month on show, not the date picked; Init overwrites these defaults.
  int m_month = 1, m_year = 2000;
  int m_prevYear = 0, m_prevMonth = 0, m_nextMonth = 0, m_nextYear = 0, m_heading = 0, m_today = 0;
  std::array<int, kCalendarButtons> m_days{};
};

}  // namespace

int32_t Calendar(int32_t date, std::string_view mode, std::string_view title) {
  CalendarWindow picker(date, mode, title);
  picker.Run();
  return picker.result();
}

}  // namespace ov::editors
