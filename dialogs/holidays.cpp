/*
 * Lets the user maintain the HOLIDAYS table through a list ordered by date and a form for a single
 * holiday. The list's record buttons reach the form through CallForm, and the form edits the
 * shared HOL record buffer in place. On OK the form first checks that the date is free, then hands
 * over to its base class. Once the request has completed, it has the scheduler apply the holiday
 * rules again to the days involved. A copy of the holiday written last outlives the form, so the
 * next form can bring its values back.
 */
#include "dialogs/holidays.h"

#include <cstddef>

#include "datalib/files.h"
#include "datalib/globals.h"
#include "datalib/records.h"
#include "datalib/requests.h"
#include "datalib/startup.h"
#include "dialogs/easter.h"
#include "editors/calendar.h"
#include "editors/explore_binding.h"
#include "platform/files/view_manager.h"
#include "platform/rt/date_time.h"
#include "platform/rt/picture.h"
#include "platform/rt/queue.h"
#include "platform/rt/text.h"
#include "platform/ui/browse_class.h"
#include "platform/ui/event.h"
#include "platform/ui/host.h"
#include "platform/ui/list_control.h"
#include "platform/ui/locator_class.h"
#include "platform/ui/query_class.h"
#include "platform/ui/runtime.h"
#include "scheduler/schedule_data.h"
#include "scheduler/window_utils.h"
#include "winclasses/record_window.h"

namespace ov::dialogs {

namespace {

using files::HOL;

// The record written last, which the history key brings back.
files::HolidayRec lastHoliday;

class UpdateHolidaysForm : public winclasses::RecordForm {
 public:
  UpdateHolidaysForm() : RecordForm("UpdateHolidays", files::Relate_HOLIDAYS) { RequireInView = true; }

  ui::Level Init() override {
    TakeFormRequest();
    m_openingType = HOL.HolidayType.str();
    // Both opening values are taken before priming or editing can change the buffer. An insert has
    // no earlier day, so its opening date is 0.
    m_openingDate = Request == ui::InsertRecord ? 0 : HOL.HolidayDate;
    HistoryKey = winclasses::kHistoryKey;
    if (!OpenRelations({&files::Relate_HOLIDAYS})) return ui::Level::Fatal;
    (void)PrimeInsert();

    ui::Window& w = window();
    w.setTitle("Update the Holidays File");
    Place(200, 110, 180, 102);
    const int sheet = w.sheet("?CurrentTab").at(4, 4, 192, 84).feq();
    const int general = w.tab("?Tab:General", "General", sheet).feq();
    w.prompt("?HOL:HolidayDate:Prompt", "&Date:").at(10, 22, 40, 10).on(general);
    m_date = w.entry("?HOL:HolidayDate", "@d3").at(56, 20, 70, 12).tip("Date of Holiday").required().use(HOL.HolidayDate).on(general).feq();
    m_lookup = w.button("?CallLookup", "...").at(128, 20, 14, 12).on(general).feq();
    w.prompt("?HOL:Holiday:Prompt", "De&scription:").at(10, 38, 44, 10).on(general);
    m_name = w.entry("?HOL:Holiday", "@s30").at(56, 36, 130, 12).tip("Description of Holiday").use(HOL.Holiday).on(general).feq();
    m_type = w.option("?HOL:HolidayType", "Holiday T&ype").at(10, 52, 176, 32).tip("Holiday repetition type").use(HOL.HolidayType).on(general).feq();
    w.radio("?HOL:HolidayType:Radio1", "Annual", m_type).at(16, 62, 40, 10);
    w.radio("?HOL:HolidayType:Radio2", "Day of Month", m_type).at(60, 62, 60, 10);
    w.radio("?HOL:HolidayType:Radio3", "Easter", m_type).at(16, 72, 40, 10);
    w.radio("?HOL:HolidayType:Radio4", "Once", m_type).at(60, 72, 40, 10);
    OkControl = w.button("?OK", "&OK").setDefault().at(100, 92, 45, 14).feq();
    CancelControl = w.button("?Cancel", "Cancel").at(150, 92, 45, 14).feq();
    // Each history entry copies one field from lastHoliday, which TakeCompleted fills, so a form
    // opened later in the same run can repeat the previous holiday field by field.
    AddHistoryField(m_date, [] { HOL.HolidayDate = lastHoliday.HolidayDate; });
    AddHistoryField(m_name, [] { HOL.Holiday = lastHoliday.Holiday; });
    AddHistoryField(m_type, [] { HOL.HolidayType = lastHoliday.HolidayType; });
    w.setTitle(FormTitle("Holiday"));
    Open();
    FormOpened();
    Required.AddField(m_date, "HOL:HolidayDate", "Date of Holiday", "", "Holiday Date", true);
    InitTabs();
    return ui::Level::Benign;
  }

  ui::Level TakeAccepted() override {
    const int feq = ui::ACCEPTED();
    if (feq == m_lookup) {
      Update();
      HOL.HolidayDate = editors::Calendar(HOL.HolidayDate, "None", "Select Date");
      window().display(m_date);
      return ui::Level::Notify;
    }
    // The date moves only when the type differs from the one the record opened with, so an Easter
    // holiday switched away and back keeps its date. The accept-all pass is left out, so that it
    // does not place the date a second time over one the user has since corrected. Example: on 1
    // May 2024 Easter (31 March) has passed, so "Good Friday" switched from "Annual" gets 18 April
    // 2025, two days before the next Easter.
    if (feq == m_type && !isAcceptAllPass()) {
      const std::string now = rt::CLIP(HOL.HolidayType.str());
      if (now != rt::CLIP(m_openingType) && now == "Easter") {
        HOL.HolidayDate = easterRelativeDate(HOL.HolidayDate, HOL.Holiday.str(), rt::TODAY());
        window().display(m_date);
      }
    }
    // The check stands ahead of the base class call: returning Notify here means RecordForm never
    // sees this OK, and the form stays open on the date.
    if (feq == OkControl && !isAcceptAllPass() && Editing()) {
      Update();
      // A day holds one holiday: the one there is named, rather than the table's duplicate key.
      if (const std::string holder = holidayOn(HOL.HolidayDate); !holder.empty()) {
        (void)ui::MESSAGE("The holiday " + holder + " falls on " + rt::FORMAT(double(HOL.HolidayDate), "@d3") +
                              " already: a day holds one holiday. Choose another date, or change that holiday.",
                          "Holiday", ui::Icon::Exclamation);
        ui::SELECT(m_date);
        return ui::Level::Notify;
      }
    }
    // The date is the one field OK needs; the checker tells which.
    return RecordForm::TakeAccepted();
  }

  // The description of another holiday on `date` ("" when none, or only the one this form changes);
  // the buffer and the current record stay as they were.
  std::string holidayOn(int32_t date) {
    // A blank date is left to the required-field check. On a change, the opening date is skipped
    // because the lookup would find the very record being edited: going from 25 to 26 December
    // looks up the 26th, while going back to the 25th looks up nothing.
    if (date == 0 || (Request != ui::InsertRecord && date == m_openingDate)) return {};
    // The lookup goes through the same buffer that holds the user's edits, so the buffer and the
    // position are both saved before clear() wipes it.
    const db::RecordImage image = files::HOLIDAYS.saveBuffer();
    const int64_t position = files::HOLIDAYS.position();
    files::HOLIDAYS.clear();
    HOL.HolidayDate = date;
    std::string holder;
    if (files::HOLIDAYS.get(files::HOL_KeyHolidayDate) == rt::Err::None) {
      holder = rt::CLIP(HOL.Holiday.view());
      // An empty result means the day is free, so a holder with a blank description needs some
      // text or the clash would go unnoticed.
      if (holder.empty()) holder = "without a description";
    }
    // The position goes back first and the buffer last, so the unsaved edits have the final word
    // over anything the repositioning reads into the buffer.
    if (position != 0) (void)files::HOLIDAYS.getPosition(position);  // gone meanwhile: no current record
    files::HOLIDAYS.restoreBuffer(image);
    return holder;
  }

  ui::Level TakeCompleted() override {
    // The base class goes first because the steps below depend on the Response it leaves; a
    // cancelled form neither changes the history nor touches waiting tasks.
    const ui::Level rv = ui::WindowManager::TakeCompleted();
    if (Response == ui::RequestCompleted && !Deleting()) lastHoliday = HOL;
    if (Response == ui::RequestCompleted) {
      // Tasks already waiting for the day the holiday left or now falls on follow it at once.
      const int32_t date = Deleting() ? 0 : HOL.HolidayDate;
      // A change from 25 to 26 December passes both days. An insert passes 0 and the new day, a
      // deletion the old day and 0, where 0 fills the place of a day that does not exist.
      const int32_t days[] = {m_openingDate, date};
      (void)scheduler::ReapplyHolidayRules(days);
    }
    return rv;
  }


 private:
  std::string m_openingType;
  int32_t m_openingDate = 0;
  int m_date = 0, m_lookup = 0, m_name = 0, m_type = 0;
};

// ---- the list -----------------------------------------------------------------------------------

struct HolidayRow {
  int32_t HolidayDate = 0;
  rt::String<30> Holiday;
};
// These names tie the row's fields to the explorer columns and the locator, which use the same
// strings; a renamed field has to change in all of them.
const winclasses::RowDesc<HolidayRow> kHolidayRow("HolidayRow", {
    {"HOL:HolidayDate", &HolidayRow::HolidayDate},
    {"HOL:Holiday", &HolidayRow::Holiday},
});

// The holidays by date, over the explorer list: columns sorted, moved and fitted from the header,
// the layout kept under "?Browse:1".
class BrowseHolidaysWindow : public winclasses::RecordList {
 public:
  BrowseHolidaysWindow() : RecordList("BrowseHolidays"), m_view(files::Access_HOLIDAYS) {}

  ui::Level Init() override {
    const ui::Level start =
        StartList({&files::Relate_HOLIDAYS}, {"Holidays", winclasses::ListFrame::Child, 180, 170, 168, 155});
    // Any other level is passed straight on, before a control is created or the browse is set up.
    if (start != ui::Level::Benign) return start;

    ui::Window& w = window();
    const int list = w.add<ui::ListControl>(0, "?Browse:1")
                         .from(m_queue, kHolidayRow)
                         .format("47R(2)|M~Date~C(0)@d3@112L(2)|M~Description~@s30@")
                         .at(4, 4, 172, 130)
                         .feq();
    m_browse.Init(list, m_view, *this, &files::Relate_HOLIDAYS);
    winclasses::addLocatedOrder(m_browse, m_step, files::HOL_KeyHolidayDate, m_locator, "HOL:HolidayDate");
    m_explorer.columns = {
        {"HOL:HolidayDate", 44, "Date", "@d3", "Date of Holiday", 'R', true, false, false, true},
        {"HOL:Holiday", 120, "Description", "@s30", "Description of Holiday", 'L', true, false, false, true},
    };
    AddRecordButtons(m_browse, {4, 138, 40, 14, 4});
    CancelControl = w.button("?Close", "Cl&ose").at(136, 138, 40, 14).feq();
    // The binding is made before Open() and told by Opened() afterwards; keep the browse set up
    // ahead of it, since it is handed over here.
    m_binding.Bind(*this, m_browse, m_query, m_explorer, m_state, ".\\POSITION.INI", "Underline");
    AddItem(m_browse);
    Open();
    scheduler::ApplyDatePicture(w, list, "d3");
    KeepPosition();
    m_binding.Opened();
    return ui::Level::Benign;
  }

  // One form serves every button, so the number is ignored; what to do with the record travels in
  // the request, not in an argument.
  int CallForm(int /*number*/) override { return UpdateHolidays(); }

 private:
  rt::Queue<HolidayRow> m_queue;
  // Declared ahead of m_browse, which Init ties to it, so the view is destroyed after the browse.
  db::ViewManager m_view;
  ui::BrowseClass m_browse;
  ui::StepLongClass m_step;
  ui::StepLocatorClass m_locator;
  ui::QueryClass m_query;
  editors::BoundExplorer m_explorer;
  editors::ExploreState m_state;
  editors::ExploreBinding m_binding;
};

}  // namespace

OV_DEFINE_RECORD_WINDOW(BrowseHolidays, BrowseHolidaysWindow)

int UpdateHolidays() { return winclasses::RunWindow<UpdateHolidaysForm>(); }

}  // namespace ov::dialogs
