/*
 * Builds and runs a one-tab modal form bound directly to the fields of the global US record
 * buffer, so edits land in that buffer and not in a copy held by the form. Init takes the request,
 * opens the relation, primes an insert, creates the controls and only then opens the window. The
 * Take methods react to events by comparing control numbers saved during Init, leaving storing and
 * closing to the base classes. A completed insert or change is also copied to a static record that
 * outlives the form, from which the history key refills fields in a later run.
 */
#include "editors/user_schedule_form.h"

#include "datalib/files.h"
#include "datalib/globals.h"
#include "datalib/records.h"
#include "datalib/requests.h"
#include "datalib/startup.h"
#include "editors/calendar.h"
#include "editors/form_pictures.h"
#include "platform/ui/event.h"
#include "platform/ui/prop.h"
#include "platform/ui/runtime.h"
#include "winclasses/colour_tab_class.h"
#include "winclasses/record_window.h"

namespace ov::editors {

namespace {

using files::US;

constexpr int kHistoryKey = 734;
constexpr int32_t kSelectedTabColour = 10987431;

// The record written last, which the history key brings back.
files::UserScheduleRec& lastUserSchedule() {
  // Function-local static: one copy shared by all runs of the form in this process,
  // default-constructed until a first insert or change completes.
  static files::UserScheduleRec last;
  return last;
}

class UpdateOVUSDForm : public winclasses::RecordForm {
 public:
  UpdateOVUSDForm() : RecordForm("UpdateOVUSD", files::Relate_OVUSD) {}

  ui::Level Init() override {
    TakeFormRequest();
    HistoryKey = kHistoryKey;
    // The relation must be open before an insert is primed. Either failure ends Init before a
    // control exists, so the saved control numbers are still 0.
    if (!OpenRelations({&files::Relate_OVUSD})) return ui::Level::Fatal;
    if (PrimeInsert() != rt::Err::None) return ui::Level::Fatal;

    // Read once per form and used for all three time entries, so they share one format.
    const std::string time = configuredTimePicture();
    ui::Window& w = window();
    w.setTitle("Update OVUSD");
    w.setProp(0, ui::Prop::Icon, "WINPYR.ICO");
    Place(363, 170, 363, 166);
    m_sheet = w.sheet("?CurrentTab").at(4, 4, 355, 142).feq();
    const int when = w.tab("?Tab:When", "When", m_sheet).feq();
    w.prompt("?US:Date:Prompt", "&Start:").at(10, 22, 60, 10).on(when);
    m_date = w.spin("?US:Date", "@d3").at(76, 20, 70, 12).tip("Next Date to Perform Task").required().use(US.Date).on(when).feq();
    m_dateLookup = w.button("?CallLookup", "...").at(148, 20, 14, 12).on(when).feq();
    w.prompt("?US:Time:Prompt", "&Time:").at(170, 22, 24, 10).on(when);
    m_time = w.entry("?US:Time", time).at(196, 20, 50, 12).tip("Next Time to Perform Task").required().use(US.Time).on(when).feq();
    w.prompt("?US:LastRunDate:Prompt", "Last performed:").at(10, 38, 60, 10).on(when);
    m_lastDate = w.entry("?US:LastRunDate", "@d3").at(76, 36, 70, 12).tip("Task last performed on this date").use(US.LastRunDate).on(when).feq();
    m_lastTime = w.entry("?US:LastRunTime", time).at(196, 36, 50, 12).tip("Task last performed at this time").use(US.LastRunTime).on(when).feq();
    w.prompt("?US:AdvanceWarnDate:Prompt", "&Advance warning:").at(10, 54, 62, 10).on(when);
    m_warnDate = w.spin("?US:AdvanceWarnDate", "@d3").at(76, 52, 70, 12).tip("Date of Advanced Warning").use(US.AdvanceWarnDate).on(when).feq();
    m_warnLookup = w.button("?CallLookup:2", "...").at(148, 52, 14, 12).on(when).feq();
    w.prompt("?US:AdvanceWarnTime:Prompt", "Time:").at(170, 54, 24, 10).on(when);
    m_warnTime = w.entry("?US:AdvanceWarnTime", time).at(196, 52, 50, 12).tip("Advanced Warning Time").use(US.AdvanceWarnTime).on(when).feq();
    w.image("?Image", "scheduling.jpg").at(256, 20, 96, 64).on(when);
    w.prompt("?US:User:Prompt", "Changes made here only affect this user:").at(10, 90, 150, 10).on(when);
    m_user = w.sstring("?US:User", "@s40").at(160, 90, 180, 10).use(US.User).on(when).feq();
    m_disabled = w.check("?US:Disabled", "&Disabled").at(10, 106, 80, 10).tip("Do not perform this task").use(US.Disabled).on(when).feq();
    m_skip = w.check("?US:SkipNextTime", "Skip &Next Time").at(100, 106, 80, 10).tip("Skip next occurance of this task").use(US.SkipNextTime).on(when).feq();
    // OK and Cancel are not placed on the tab with on(when), so they belong to the window itself
    // and sit below the sheet, which ends at 146.
    OkControl = w.button("?OK", "&OK").setDefault().at(262, 150, 45, 14).feq();
    CancelControl = w.button("?Cancel", "Cancel").at(312, 150, 45, 14).feq();

    // Each function reads the static record when it is called, not now, and restores just its own
    // field, leaving the rest of US as typed.
    AddHistoryField(m_date, [] { US.Date = lastUserSchedule().Date; });
    AddHistoryField(m_time, [] { US.Time = lastUserSchedule().Time; });
    AddHistoryField(m_lastDate, [] { US.LastRunDate = lastUserSchedule().LastRunDate; });
    AddHistoryField(m_lastTime, [] { US.LastRunTime = lastUserSchedule().LastRunTime; });
    AddHistoryField(m_warnDate, [] { US.AdvanceWarnDate = lastUserSchedule().AdvanceWarnDate; });
    AddHistoryField(m_warnTime, [] { US.AdvanceWarnTime = lastUserSchedule().AdvanceWarnTime; });
    AddHistoryField(m_user, [] { US.User = lastUserSchedule().User; });
    AddHistoryField(m_disabled, [] { US.Disabled = lastUserSchedule().Disabled; });
    AddHistoryField(m_skip, [] { US.SkipNextTime = lastUserSchedule().SkipNextTime; });

    if (Request == ui::InsertRecord) w.setTitle("New Schedule Details");
    // Viewing is a flag beside Request: a view is titled here only while Request equals
    // ChangeRecord. The delete test comes last, so its title wins over the earlier ones.
    if (Request == ui::ChangeRecord) w.setTitle(ViewOnly() ? "View User Schedule Details" : "Edit User Schedule Details");
    if (Deleting()) w.setTitle("Delete User Schedule Details");
    Open();
    FormOpened();
    Required.AddField(m_date, "US:Date", "Next Date to Perform Task", "", "Next Date to Perform Task", true);
    Required.AddField(m_time, "US:Time", "Next Time to Perform Task", "", "Next Time to Perform Task", true);
    m_tabs.Init(kSelectedTabColour, -1, 0, -1, -1, 0, 0);
    m_tabs.ColourTabs();
    return ui::Level::Benign;
  }

  ui::Level TakeAccepted() override {
    const int feq = ui::ACCEPTED();
    if (feq == m_dateLookup || feq == m_warnLookup) {
      // Brings typed but not yet stored entries into US first, so the calendar starts from the
      // date on screen.
      Update();
      const bool start = feq == m_dateLookup;
      // A reference, so the assignment below writes straight into the record: for the second
      // button it changes US.AdvanceWarnDate, and m_warnDate is then redrawn.
      int32_t& date = start ? US.Date : US.AdvanceWarnDate;
      date = Calendar(date, "", start ? "Select Starting Date" : "Select Advanced Warning Date");
      window().display(start ? m_date : m_warnDate);
      // Returns here without passing the lookup buttons on to RecordForm.
      return ui::Level::Notify;
    }
    if (feq == OkControl && Editing()) Update();  // the required fields as typed
    return RecordForm::TakeAccepted();
  }

  ui::Level TakeNewSelection() override {
    const ui::Level rv = ui::WindowManager::TakeNewSelection();
    if (ui::FIELD() == m_sheet) {
      m_tabs.ColourTabs();
      // With nothing to edit, focus goes to Cancel whenever the sheet is selected.
      if (ReadOnly()) window().select(CancelControl);
    }
    return rv;
  }

  ui::Level TakeCompleted() override {
    const ui::Level rv = ui::WindowManager::TakeCompleted();
    // Tested after the base call, so Response is the final one. A cancelled form or a delete keeps
    // the earlier history record.
    if (Response == ui::RequestCompleted && !Deleting()) lastUserSchedule() = US;
    return rv;
  }

  void KillParts() override { m_tabs.Kill(); }

 private:
  winclasses::ColourTabClass m_tabs;
  // Control numbers, valid only for the window Init built; 0 means not created yet.
  int m_sheet = 0, m_date = 0, m_dateLookup = 0, m_time = 0, m_lastDate = 0, m_lastTime = 0;
  int m_warnDate = 0, m_warnLookup = 0, m_warnTime = 0, m_user = 0, m_disabled = 0, m_skip = 0;
};

}  // namespace

// The caller owns the returned form and has to run it; UpdateOVUSD below does both in one call.
std::unique_ptr<ui::WindowManager> makeUpdateOVUSD() { return std::make_unique<UpdateOVUSDForm>(); }

int UpdateOVUSD() {
  return winclasses::RunWindow<UpdateOVUSDForm>();
}

}  // namespace ov::editors
