/*
 * Edits a task's exception rules directly in the SCHEDULE record buffer. Most controls are bound
 * to SCH fields, while the seven weekday checks work on the copy in m_days, which Init unpacks
 * with exceptedDays and the close button packs again with exceptOtherText. Two small rules,
 * weekendRule and timeRangeRule, decide from the buffer which controls are disabled, so the
 * controls must be read into the buffer before either runs. Opening the holiday list borrows the
 * global request and response, which are put in order again afterwards.
 */
#include "editors/exceptions_window.h"

#include "datalib/globals.h"
#include "datalib/records.h"
#include "datalib/requests.h"
#include "datalib/startup.h"
#include "editors/form_pictures.h"
#include "platform/rt/fixed_string.h"
#include "platform/ui/event.h"
#include "platform/ui/prop.h"
#include "platform/ui/runtime.h"
#include "scheduler/program_windows.h"
#include "winclasses/colour_tab_class.h"
#include "winclasses/qv_mouse_wheel_class.h"
#include "winclasses/record_window.h"

namespace ov::editors {

namespace {

using files::SCH;

constexpr int32_t kSelectedTabColour = 10987431;
// Sunday comes first to match the characters of SCH:ExceptOther: index i is the same day here, in
// m_days and in the field.
constexpr const char* kDayNames[7] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

class ExceptionsWindow : public winclasses::RecordWindow {
 public:
  ExceptionsWindow() : RecordWindow("UpdateSchedule:ExceptionsWindow") {}

  ui::Level Init() override {
    files::GLOBALRESPONSE = 0;
    // A blank action gets the first choice, so the option has a matching radio button. This
    // changes the buffer at once, even if the window is then dismissed. The field keeps 20 of the
    // text's 24 characters, "Skip (to next valid ".
    if (SCH.ShiftType.isBlank()) SCH.ShiftType = kShiftSkip;
    // The checks bind to one byte per day, so the single text field is unpacked before the
    // controls are built.
    const ExceptedDays days = exceptedDays(SCH.ExceptOther.view());
    for (size_t i = 0; i < days.size(); ++i) m_days[i] = days[i] ? 1 : 0;

    ui::Window& w = Place(242, 140, 242, 128);
    w.setTitle("Exceptions");
    w.setProp(0, ui::Prop::Icon, "CAL2.ICO");
    const int sheet = w.sheet("?CurrentTab").at(4, 4, 234, 112).feq();
    const int standard = w.tab("?Tab:Standard", "Standard", sheet).feq();
    const int shift = w.option("?SCH:ShiftType", "E&xception Action").at(10, 20, 100, 44).tip("Exception Shift Type").use(SCH.ShiftType).on(standard).feq();
    // The field holds 20 characters: what is stored of the first choice is what it matches.
    w.radio("?SCH:ShiftType:Radio1", kShiftSkip, shift).value(rt::String<20>(kShiftSkip).str()).at(14, 30, 94, 10);
    w.radio("?SCH:ShiftType:Radio2", "Previous day", shift).at(14, 40, 94, 10);
    w.radio("?SCH:ShiftType:Radio3", "Next day", shift).at(14, 50, 94, 10);
    m_weekends = w.check("?SCH:ExceptWeekends", "Except &weekends").at(118, 22, 110, 10).use(SCH.ExceptWeekends).on(standard).feq();
    m_weekdays = w.check("?SCH:ExceptWeekdays", "Except week&days").at(118, 34, 110, 10).use(SCH.ExceptWeekdays).on(standard).feq();
    m_holidays = w.check("?SCH:ExceptHolidays", "Except &holidays").at(118, 46, 110, 10).use(SCH.ExceptHolidays).on(standard).feq();
    m_time = w.check("?SCH:ExceptTime", "Except &time range:").at(10, 70, 100, 10).use(SCH.ExceptTime).on(standard).feq();
    w.prompt("?SCH:ExceptTimeBegin:Prompt", "&Begin:").at(18, 84, 26, 10).on(standard);
    m_begin = w.entry("?SCH:ExceptTimeBegin", configuredTimePicture()).at(46, 82, 50, 12).use(SCH.ExceptTimeBegin).on(standard).feq();
    w.prompt("?SCH:ExceptTimeEnd:Prompt", "&End:").at(104, 84, 22, 10).on(standard);
    m_end = w.entry("?SCH:ExceptTimeEnd", configuredTimePicture()).at(128, 82, 50, 12).use(SCH.ExceptTimeEnd).on(standard).feq();
    m_holidayList = w.button("?Holidays", "Ho&lidays...").at(170, 98, 60, 14).on(standard).feq();

    const int overrides = w.tab("?Tab:Overrides", "Overrides By Day", sheet).feq();
    static constexpr const char* kNote[] = {
        "Select the days of the week for which", "you wish to have additional exceptions.",
        "NOTE:  These exceptions are in addition to", "the exceptions on the Standard tab.",
        "You do not need to use these unless you", "have exceptions that do not fit into the",
        "categories on the Standard tab."};
    // One loop places both the seven day checks and the seven lines of the note, so kNote must
    // keep one line per weekday.
    for (int i = 0; i < 7; ++i) {
      m_dayChecks[i] = w.check("?Day" + std::to_string(i + 1), kDayNames[i]).at(10, 20 + 12 * i, 60, 10).use(m_days[i]).on(overrides).feq();
      w.string("?Note" + std::to_string(i + 1), kNote[i]).at(76, 20 + 10 * i, 156, 10).on(overrides);
    }
    m_close = w.button("?Close", "Cl&ose").at(192, 120, 46, 14).feq();
    w.setProp(m_close, ui::Prop::Icon, "EXIT.ICO");
    Open();
    KeepPosition();
    m_tabs.Init(kSelectedTabColour, -1, 0, -1, -1, 0, 0);
    m_tabs.ColourTabs();
    m_wheel.Init();
    // A rule that excepts weekends and weekdays leaves no day to run on, so the check that is on
    // keeps the other one off from the start as well as while the window is open.
    weekendRule();
    // Sets the time boxes to agree with the stored ExceptTime before the user touches anything.
    timeRangeRule();
    return ui::Level::Benign;
  }

  ui::Level TakeAccepted() override {
    const int feq = ui::ACCEPTED();
    // These four checks share one path. Update comes first because both rules read the SCH fields,
    // not the controls; run the other way round, they would act on the previous state.
    if (feq == m_weekends || feq == m_weekdays || feq == m_holidays || feq == m_time) {
      Update();
      weekendRule();
      timeRangeRule();
      return ui::Level::Notify;
    }
    if (feq == m_holidayList) {
      // Stores what has been typed so far, so that the redraw after the holiday list does not put
      // older values back.
      Update();
      // The holiday list runs with a request of 0. The saved request is then restored, and the
      // response is cleared so that the list's answer cannot be taken for this window's.
      const uint8_t request = files::GLOBALREQUEST;
      files::GLOBALREQUEST = 0;
      (void)scheduler::callProgramWindow("BrowseHolidays");
      files::GLOBALREQUEST = request;
      files::GLOBALRESPONSE = 0;
      window().display();
      return ui::Level::Notify;
    }
    if (feq == m_close) {
      // A time the picture cannot read ("25:99") says so at its box; the window stays open.
      if (!UpdateOrExplain()) return ui::Level::Notify;
      // Reached only once the controls have been read successfully. The day checks go into the
      // buffer before the response is set; until then SCH:ExceptOther still holds its earlier
      // text.
      ExceptedDays days{};
      for (size_t i = 0; i < days.size(); ++i) days[i] = m_days[i] != 0;
      SCH.ExceptOther = exceptOtherText(days);
      SetResponse(ui::RequestCompleted);
      return ui::Level::Notify;
    }
    return ui::WindowManager::TakeAccepted();
  }

  // The base class handles the selection first, so the colouring that follows sees the tab now
  // chosen.
  ui::Level TakeNewSelection() override {
    const ui::Level rv = ui::WindowManager::TakeNewSelection();
    m_tabs.ColourTabs();
    return rv;
  }

  // Closed without an answer, the window answers cancelled.
  ui::Level Kill() override {
    // A repeated call on a window already closed ends here, leaving its response as it was.
    // Otherwise the missing answer is filled in before the base class closes the window.
    if (Dead) return ui::Level::Notify;
    if (Response == 0) Response = ui::RequestCancelled;
    return RecordWindow::Kill();
  }
  // Ends the two helpers that Init started after opening the window; a further helper added there
  // needs its own call here.
  void KillParts() override {
    m_tabs.Kill();
    m_wheel.Kill();
  }

 private:
  // Each check is disabled by the other one's field: ticking weekends locks weekdays, and clearing
  // weekends frees it again.
  void weekendRule() {
    window().setProp(m_weekdays, ui::Prop::Disable, SCH.ExceptWeekends ? 1 : 0);
    window().setProp(m_weekends, ui::Prop::Disable, SCH.ExceptWeekdays ? 1 : 0);
  }
  // Only the boxes are switched. The begin and end times stay in the buffer, so turning the range
  // back on brings them up again.
  void timeRangeRule() {
    const int off = SCH.ExceptTime ? 0 : 1;
    window().setProp(m_begin, ui::Prop::Disable, off);
    window().setProp(m_end, ui::Prop::Disable, off);
  }

  winclasses::ColourTabClass m_tabs;
  winclasses::QVMouseWheelClass m_wheel;
  // Working copy of the weekday flags, 1 for an excepted day, Sunday at index 0.
  uint8_t m_days[7] = {};
  int m_dayChecks[7] = {};
  int m_weekends = 0, m_weekdays = 0, m_holidays = 0, m_time = 0, m_begin = 0, m_end = 0;
  int m_holidayList = 0, m_close = 0;
};

}  // namespace

// Only a capital "Y" marks a day. Text shorter than seven characters leaves the remaining days
// unmarked, and anything after the seventh is ignored.
ExceptedDays exceptedDays(std::string_view exceptOther) {
  ExceptedDays days{};
  for (size_t i = 0; i < days.size() && i < exceptOther.size(); ++i) days[i] = exceptOther[i] == 'Y';
  return days;
}

// Writes a character for unmarked days too, because position alone tells the day: Sunday and
// Wednesday give "Y", two blanks, "Y" and three blanks, which exceptedDays reads back as indexes 0
// and 3.
std::string exceptOtherText(const ExceptedDays& days) {
  std::string text;
  for (bool day : days) text += day ? 'Y' : ' ';
  return text;
}

std::unique_ptr<ui::WindowManager> makeExceptionsWindow() { return std::make_unique<ExceptionsWindow>(); }

int UpdateSchedule_ExceptionsWindow() {
  return winclasses::RunWindow<ExceptionsWindow>();
}

}  // namespace ov::editors
