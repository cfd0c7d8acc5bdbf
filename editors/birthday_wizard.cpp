/*
 * Guides the user over three pages to a yearly reminder task for a birthday, anniversary or other
 * event. Init primes a new schedule record in the shared SCH buffer and builds the pages. Leaving
 * the first page with Next turns its answers into a description, a message and dates through
 * BuildOccasionText, which touches neither window nor files; the later pages edit the SCH fields
 * directly. OK checks and prepares the record, and TakeCompleted stores it together with the
 * category it may need. SCH, CAT and the global request fields are shared with other code, so
 * lookups here put CAT back and the picker clears the request after use.
 */
#include "editors/birthday_wizard.h"

#include "datalib/config.h"
#include "datalib/files.h"
#include "datalib/globals.h"
#include "datalib/records.h"
#include "datalib/requests.h"
#include "datalib/startup.h"
#include "editors/calendar.h"
#include "editors/form_pictures.h"
#include "platform/os/sound.h"
#include "platform/rt/date_time.h"
#include "platform/rt/ini.h"
#include "platform/rt/paths.h"
#include "platform/rt/picture.h"
#include "platform/rt/text.h"
#include "platform/ui/event.h"
#include "platform/ui/host.h"
#include "platform/ui/prop.h"
#include "platform/ui/runtime.h"
#include "scheduler/main_frame.h"
#include "scheduler/program_windows.h"
#include "scheduler/schedule_data.h"
#include "scheduler/services.h"
#include "winclasses/entry_completion_class.h"
#include "winclasses/record_window.h"
#include "winclasses/field_room.h"

namespace ov::editors {

namespace {

using files::SCH;

constexpr const char* kCrLf = "\r\n";

std::string mainIni() { return files::INI.FILENAME.str(); }

// By this rule 2000 and 2024 are leap years, 1900 and 2023 are not.
bool isLeapYear(int32_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// Month `m`, day `d` of year `y`; 29 February of a year without one is its 28 February.
int32_t dayOfYear(int32_t m, int32_t d, int32_t y) {
  if (m == 2 && d == 29 && !isLeapYear(y)) d = 28;
  return rt::DATE(m, d, y);
}

bool categoryExists(const std::string& name) {
  // The lookup needs the name in the shared CAT record, so the caller's contents are kept aside
  // and put back, found or not. Any result other than Err::None counts as missing.
  const files::CategoryRec keep = files::CAT;
  files::CAT.Category = name;
  const bool found = files::Access_CATEGORIES.TryFetch(files::CAT_KeyCategory) == rt::Err::None;
  files::CAT = keep;
  return found;
}

constexpr const char* kFallbackCategory = "Reminders";

// The category of a new wizard task: the configured one, else "Birthday", else "Reminders",
// which the wizard adds as it stores a task naming it (addFallbackCategory).
std::string startingCategory() {
  // Tried only when nothing is configured; the order is then Birthdays, Birthday, Reminders. A
  // configured name takes its place, so a configured category that no longer exists leads straight
  // to Birthday.
  std::string candidate = "Birthdays";
  if (std::string configured = rt::CLIP(files::GETCONFIG("BirthdayCategory")); !configured.empty())
    candidate = configured;
  for (const std::string& name : {candidate, std::string("Birthday")})
    if (categoryExists(name)) return name;
  return kFallbackCategory;
}

// Adds "Reminders" when the task in SCH names it and it is missing. Done as the task is stored,
// not as the wizard opens: opened while another window held its change of many records open,
// the category went into that change, and was gone with it when it was undone, the task left
// naming it; a wizard cancelled added it for nothing.
void addFallbackCategory() {
  if (rt::CLIP(SCH.Category.str()) != kFallbackCategory || categoryExists(kFallbackCategory)) return;
  const files::CategoryRec keep = files::CAT;
  // Starts from an empty record, so that no other field of the category last read ends up in the
  // new one.
  files::CAT = files::CategoryRec{};
  files::CAT.Category = kFallbackCategory;
  (void)files::Access_CATEGORIES.Insert();  // a failure is reported by the data layer
  files::CAT = keep;
}

// The task service program keeps its own copy of the schedule; it is told when tasks changed.
void stampServiceIni() {
  if (!rt::ownFileExists("OVNT.EXE")) return;  // the service's own name, found in any case
  const std::string stamp = rt::FORMAT(rt::TODAY(), "@d17") + " " + rt::FORMAT(rt::CLOCK(), "@t4");
  (void)rt::PUTINI("Main", "Last Update", stamp, ".\\OVNT.INI");  // best effort: the service rereads later
}

// Passes the form's file operations on to the schedule file. Deleting goes through the relation
// object, the other operations through the access object.
class ScheduleInsertFile : public ui::UpdateFile {
 public:
  rt::Err PrimeRecord(bool keepBuffer) override { return files::Access_SCHEDULE.PrimeRecord(keepBuffer); }
  rt::Err Insert() override { return files::Access_SCHEDULE.Insert(); }
  rt::Err Change() override { return files::Access_SCHEDULE.Update(); }
  rt::Err Delete() override { return files::Relate_SCHEDULE.Delete(); }
  void CancelAutoInc() override { (void)files::Access_SCHEDULE.CancelAutoInc(); }  // best effort
};

class BirthdayWizard : public winclasses::RecordForm {
 public:
  // The base is constructed before m_file, so its constructor may keep hold of the file object but
  // must not call it yet.
  BirthdayWizard() : RecordForm("Wizard:NewBirthdays", m_file) {}

  ui::Level Init() override {
    TakeFormRequest();
    // Set after TakeFormRequest, so that inserting stands whatever request that call took over.
    Request = ui::InsertRecord;  // the wizard only makes tasks
    // The password check is an optional service: when none is installed the wizard opens without
    // asking.
    if (scheduler::services().passwordValidation && !scheduler::services().passwordValidation())
      return ui::Level::Notify;
    m_date = rt::TODAY();
    // Has to come before startingCategory, which looks names up in the categories file.
    if (!OpenRelations({&files::Relate_SCHEDULE}) || !OpenFiles({&files::Access_CATEGORIES, &files::Access_HOLIDAYS}))
      return ui::Level::Fatal;
    (void)PrimeInsert();  // stored disabled: primed so by the data library
    // These defaults go on top of the primed record. Date and time are provisional:
    // buildOccasionText replaces both when the first page is left.
    SCH.Date = rt::TODAY();
    SCH.Time = kBirthdayTime;
    SCH.ScheduleType = "Yearly";
    SCH.EveryLast = 1;
    SCH.Warn = 1;
    SCH.TaskType = "Display Message";
    SCH.Every = 1;
    SCH.EveryType = "year(s)";
    SCH.Category = startingCategory();
    // Kept for TakeCompleted, which compares it with the category finally stored.
    m_startCategory = SCH.Category.str();
    SCH.Disabled = 0;
    // A zero ID is only reported; the wizard still opens.
    if (SCH.ID == 0)
      (void)ui::MESSAGE("Auto-increment error.  Could not set unique schedule ID.", "Internal Error", ui::Icon::Hand);

    ui::Window& w = window();
    w.setTitle("Birthday/Anniversary Wizard");
    Place(370, 180, 370, 164);
    w.image("?Image", "3hand.jpg").at(4, 4, 80, 150);
    m_sheet = w.sheet("?CurrentTab").at(88, 4, 278, 150).feq();
    w.setProp(m_sheet, ui::Prop::Wizard, 1);

    const int page1 = w.tab("?Tab:Birthdate", "Birthdate", m_sheet).feq();
    w.string("?Heading1", "Birthday...").at(96, 20, 200, 10).on(page1);
    w.prompt("?Who:Prompt", "&Who:").at(96, 36, 40, 10).on(page1);
    m_who = w.entry("?Who", "@s40").at(170, 34, 180, 12).tip("Birthday celebrant's name").required().use(m_name).on(page1).feq();
    const int when = w.option("?When", "When").at(96, 50, 254, 32).use(m_when).on(page1).feq();
    w.radio("?When:Radio1", "I know the e&xact birthdate", when).value("Exact").at(102, 60, 200, 10);
    w.radio("?When:Radio2", "I only know the &month and day", when).value("Birthday").at(102, 70, 200, 10);
    w.prompt("?Date:Prompt", "&Exact birthdate or next birthday:").at(96, 88, 120, 10).on(page1);
    // One date serves both choices above: the year counts only with "Exact", where it goes into
    // the age expression, while month and day are used either way.
    m_dateSpin = w.spin("?Date", configuredDatePicture()).at(220, 86, 70, 12).use(m_date).on(page1).feq();
    m_dateLookup = w.button("?CallLookup", "...").at(292, 86, 14, 12).on(page1).feq();
    w.check("?AdvanceWarning", "I need an &advanced warning").at(96, 104, 130, 10).use(m_advance).on(page1);
    w.prompt("?Days:Prompt", "- number of days in advance:").at(230, 104, 100, 10).on(page1);
    w.spin("?Days", "@n2").at(330, 102, 24, 12).use(m_days).on(page1);
    m_occasion = w.option("?Occasion", "Occasion").at(96, 118, 254, 22).use(m_occasionText).on(page1).feq();
    w.radio("?Occasion:Radio1", "Birthday", m_occasion).at(102, 128, 60, 10);
    w.radio("?Occasion:Radio2", "Anniversary", m_occasion).at(170, 128, 60, 10);
    w.radio("?Occasion:Radio3", "Other", m_occasion).at(240, 128, 60, 10);

    const int page2 = w.tab("?Tab:Details", "Details", m_sheet).feq();
    w.string("?Heading2", "Details...").at(96, 20, 200, 10).on(page2);
    w.prompt("?SCH:Description:Prompt", "&Description:").at(96, 36, 60, 10).on(page2);
    m_description = w.entry("?SCH:Description", "@s40").at(160, 34, 190, 12).required().use(SCH.Description).on(page2).feq();
    w.prompt("?SCH:Message:Prompt", "&Message:").at(96, 52, 60, 10).on(page2);
    m_message = w.textBox("?SCH:Message").at(160, 50, 190, 60).required().use(SCH.Message).on(page2).feq();
    w.prompt("?SCH:Category:Prompt", "&Task category:").at(96, 118, 60, 10).on(page2);
    m_category = w.entry("?SCH:Category", "@s20").at(160, 116, 100, 12).tip("Task category").msg("Task category").use(SCH.Category).on(page2).feq();
    m_categoryLookup = w.button("?CallLookup:2", "...").at(262, 116, 14, 12).tip("Select Task category").msg("Select Task category").on(page2).feq();

    const int page3 = w.tab("?Tab:Advanced", "Advanced", m_sheet).feq();
    w.string("?Heading3", "Alarm...").at(96, 20, 200, 10).on(page3);
    m_alarm = w.check("?SCH:Alarm", "Alarm").at(96, 36, 60, 10).tip("Play a WAV file as an alarm").use(SCH.Alarm).on(page3).feq();
    m_alarmPrompt = w.prompt("?SCH:AlarmFile:Prompt", "WAV F&ile to Play:").at(96, 52, 70, 10).on(page3).feq();
    m_alarmFile = w.entry("?SCH:AlarmFile", "@s255").at(170, 50, 180, 12).required().use(SCH.AlarmFile).on(page3).feq();
    m_browse = w.button("?Browse", "&Browse").at(170, 66, 45, 14).on(page3).feq();
    m_play = w.button("?Play", "&Play").at(220, 66, 45, 14).on(page3).feq();

    m_back = w.button("?Back", "&Back").at(176, 160, 45, 14).disabled().feq();
    m_next = w.button("?Next", "&Next").setDefault().at(224, 160, 45, 14).feq();
    OkControl = w.button("?OK", "&OK").at(272, 160, 45, 14).feq();
    CancelControl = w.button("?Cancel", "Cancel").at(320, 160, 45, 14).feq();
    Open();
    FormOpened();
    Required.AddField(m_who, "Who", "Birthday celebrant's name", "", "Who", true);
    Required.AddField(m_description, "SCH:Description", "", "", "Description", true);
    Required.AddField(m_message, "SCH:Message", "", "", "Message", true);
    Required.AddField(m_alarmFile, "SCH:AlarmFile", "", "", "WAV File to Play", true);
    m_completion.Init(SCH.Category, m_category, files::CAT.Category, false, files::Access_CATEGORIES,
                      files::CAT_KeyCategory);
    // Both calls use the control numbers assigned above, so they can't move ahead of the controls'
    // creation.
    alarmFields();
    showStep();
    return ui::Level::Benign;
  }

  ui::Level TakeEvent() override {
    m_completion.TakeEvent();
    // When the user enters the alarm file field, Update runs first, so that rememberAlarmFile
    // judges what the field holds now: a blank one is offered the last file used.
    if (ui::EVENT() == ui::EVENT::Selected && ui::FIELD() == m_alarmFile && !Dead) {
      Update();
      rememberAlarmFile();
    }
    return ui::WindowManager::TakeEvent();
  }

  // Next, Back and the wizard's own buttons are dealt with here and return Notify without reaching
  // the base class. OK falls through to the base once its checks pass, as does every control not
  // handled here.
  ui::Level TakeAccepted() override {
    const int feq = ui::ACCEPTED();
    if (feq == m_next) {
      if (!UpdateOrExplain()) return ui::Level::Notify;  // a date it cannot read says so
      if (Required.Incomplete(true)) return ui::Level::Notify;
      if (m_step == 1) {
        // Runs each time Next leaves the first page, so going back and then forward again replaces
        // a description or message edited on the second page.
        buildOccasionText();
        m_step = 2;
      } else if (m_step == 2) {
        alarmFields();
        m_step = 3;
      }
      showStep();
      return ui::Level::Notify;
    }
    if (feq == m_back) {
      // Going back checks no required fields, so a half-filled page can be left this way.
      if (m_step > 1) --m_step;
      showStep();
      return ui::Level::Notify;
    }
    // Choosing another occasion rebuilds the texts at once. The accept-all pass is left out,
    // because a rebuild there would write over texts the user has edited since.
    if (feq == m_occasion && !isAcceptAllPass()) {
      Update();
      buildOccasionText();
      return ui::Level::Notify;
    }
    const bool taken = TakeUpdatingButton(feq, {
        {m_dateLookup, [this] {
           m_date = Calendar(m_date, "None", "Select Date");
           window().display(m_dateSpin);
         }},
        {m_alarm, [this] { alarmFields(); }},
        {m_alarmFile, [this] { rememberAlarmFile(); }},
        {m_browse, [this] { browseAlarmFile(); }},
        {m_play, [this] { playAlarmFile(); }},
    });
    if (taken) return ui::Level::Notify;
    // A typed name that is blank or known is taken as it stands; an unknown one opens the list, as
    // the button does every time. If the list is cancelled, the typed text stays in the record and
    // the focus returns to the field.
    if ((feq == m_category && !isAcceptAllPass()) || feq == m_categoryLookup) {
      Update();
      const std::string typed = rt::CLIP(SCH.Category.str());
      if (feq == m_category && (typed.empty() || categoryExists(typed))) return ui::Level::Notify;
      if (pickCategory()) window().display(m_category);
      else window().select(m_category);
      return ui::Level::Notify;
    }
    // OK checks the required fields itself, before the task is made ready to store.
    if (feq == OkControl && Editing()) {
      if (!UpdateOrExplain()) return ui::Level::Notify;
      if (Required.Incomplete(false)) return ui::Level::Notify;
      scheduler::PrepareTaskRecord();
      // Set after PrepareTaskRecord, so that the task is stored enabled and not completed whatever
      // that call leaves in these fields.
      SCH.Disabled = 0;
      SCH.Completed = 0;
    }
    return ui::WindowManager::TakeAccepted();
  }

  // Reached once the store may go ahead (no other window's change open): the category and the
  // next default are stored with the task, never ahead of a refusal.
  ui::Level TakeCompleted() override {
    addFallbackCategory();
    stampServiceIni();
    const ui::Level rv = ui::WindowManager::TakeCompleted();
    // The new default category and the refresh wait for the base class to report success.
    // startingCategory reads the same setting the next time the wizard opens.
    if (Response == ui::RequestCompleted) {
      if (rt::CLIP(SCH.Category.str()) != m_startCategory) files::PUTCONFIG("BirthdayCategory", SCH.Category.str());
      refreshOthers();
    }
    return rv;
  }

  void KillParts() override {
    m_completion.Kill();
    if (Response == ui::RequestCompleted) refreshOthers();
  }

 private:
  // The texts are clipped because BuildOccasionText compares them with whole words such as
  // "Exact", which trailing spaces would defeat.
  BirthdayInputs inputs() const {
    BirthdayInputs in;
    in.who = rt::CLIP(m_name);
    in.when = rt::CLIP(m_when);
    in.date = m_date;
    in.advanceWarning = m_advance != 0;
    in.days = m_days;
    in.occasion = rt::CLIP(m_occasionText);
    return in;
  }

  // Copies the result over the task's fields. The warning date and time are written even when no
  // warning is wanted, so values from an earlier pass don't linger after the box is cleared.
  void buildOccasionText() {
    if (m_date == 0) m_date = rt::TODAY();
    const OccasionTask task = BuildOccasionText(inputs(), rt::TODAY());
    SCH.Description = task.description;
    SCH.Message = task.message;
    SCH.Date = task.date;
    SCH.Time = task.time;
    SCH.AdvanceWarnDate = task.warnDate;
    SCH.AdvanceWarnTime = task.warnTime;
    window().display();
  }

  // The wizard's page becomes the sheet's choice; the focus leaves the page left behind first, or
  // the sheet would follow it back there.
  void showStep() {
    ui::Window& w = window();
    w.select(CancelControl);
    w.setProp(m_sheet, ui::Prop::Selected, m_step);
    w.setProp(m_back, ui::Prop::Disable, m_step == 1 ? 1 : 0);
    w.setProp(m_next, ui::Prop::Disable, m_step == 3 ? 1 : 0);
    // OK is not disabled on any page, it only becomes the default button on the last one; the
    // required-field check in TakeAccepted is what holds back an early OK.
    w.setProp(OkControl, ui::Prop::Default, m_step == 3 ? 1 : 0);
    w.setProp(m_next, ui::Prop::Default, m_step == 3 ? 0 : 1);
  }

  // The WAV file's controls are live only with the alarm on; an empty file then takes the last one
  // used.
  void alarmFields() {
    const int off = SCH.Alarm ? 0 : 1;
    for (int feq : {m_alarmPrompt, m_alarmFile, m_browse, m_play}) window().setProp(feq, ui::Prop::Disable, off);
    if (SCH.Alarm) rememberAlarmFile();
  }

  void rememberAlarmFile() {
    // Works in both directions: a blank field takes the file name saved in the INI file, a filled
    // one becomes the saved name.
    if (SCH.AlarmFile.isBlank()) {
      const std::string last = rt::GETINI("Settings", "LastWAVFile", "", mainIni());
      // A file the field cannot hold whole is not offered: cut, it would name another one.
      if (rt::clipView(last).size() < SCH.AlarmFile.size()) SCH.AlarmFile = last;
      window().display(m_alarmFile);
    } else {
      (void)rt::PUTINI("Settings", "LastWAVFile", SCH.AlarmFile.str(), mainIni());  // best effort
    }
  }

  void browseAlarmFile() {
    // The current folder is changed only for the dialog. Afterwards the folder then current is
    // saved as the next starting point, even if the user cancelled, and the earlier one is
    // restored.
    const std::string saved = rt::PATH();
    const std::string start = rt::GETINI("Defaults", "WAVPath", "", mainIni());
    if (!start.empty()) (void)rt::SETPATH(start);  // a folder that is gone leaves the current one
    std::string file = SCH.AlarmFile.str();
    // The dialog works on a copy, so a cancelled choice or a name too long leaves the record
    // alone. The longest name is one less than the field's size, the same limit rememberAlarmFile
    // applies.
    if (ui::FILEDIALOG("Select WAV File for Alarm", file, "WAV Files|*.WAV") &&
        winclasses::fitsField("Alarm file", SCH.AlarmFile.size() - 1, file)) {
      SCH.AlarmFile = file;
      rememberAlarmFile();
    }
    (void)rt::PUTINI("Defaults", "WAVPath", rt::PATH(), mainIni());  // best effort
    (void)rt::SETPATH(saved);
    window().display(m_alarmFile);
  }

  void playAlarmFile() {
    const std::string file = rt::CLIP(SCH.AlarmFile.str());
    // With no file named, Play opens the file dialog instead and plays nothing; the user presses
    // Play again after choosing.
    if (file.empty()) {
      window().select(m_browse);
      browseAlarmFile();
      return;
    }
    // Only a missing or unusable file moves the focus to Browse; other results leave it where it
    // is.
    const os::SoundResult played = os::playSound(file);
    if (played == os::SoundResult::NoFile || played == os::SoundResult::BadFormat) window().select(m_browse);
  }

  // The task-category list as a picker; true when a category was chosen.
  bool pickCategory() {
    // The category travels to the list and back in the shared CAT record, and GLOBALREQUEST tells
    // the list to select.
    files::CAT.Category = SCH.Category;
    files::GLOBALREQUEST = ui::SelectRecord;
    const int response = scheduler::callProgramWindow("BrowseTaskCategories");
    // Both globals are cleared whatever the outcome, so that a window opened later does not
    // mistake this request or response for its own.
    files::GLOBALREQUEST = 0;
    files::GLOBALRESPONSE = 0;
    if (response != ui::RequestCompleted) return false;
    SCH.Category = files::CAT.Category;
    return true;
  }

  // Tells the other windows, then posts the refresh event to the main frame's thread, through the
  // installed service if there is one, else directly.
  void refreshOthers() {
    scheduler::BroadcastRefresh();
    if (scheduler::services().post) scheduler::services().post(scheduler::kEventRefreshAll, scheduler::kFrameThread);
    else ui::POST(scheduler::kEventRefreshAll, 0, scheduler::kFrameThread);
  }

  ScheduleInsertFile m_file;
  winclasses::EntryCompletionClass m_completion;
  // m_when and m_occasionText hold the values of the radio buttons, so their defaults must match a
  // button exactly.
  std::string m_name, m_when = "Exact", m_occasionText = "Birthday", m_startCategory;
  int32_t m_date = 0;
  uint8_t m_advance = 0, m_days = 1;
  // The page shown, 1 to 3, equal to the tab's position in the sheet; showStep must follow every
  // change.
  int m_step = 1;
  // Control numbers, zero until Init creates the controls.
  int m_sheet = 0, m_who = 0, m_dateSpin = 0, m_dateLookup = 0, m_occasion = 0, m_description = 0, m_message = 0;
  int m_category = 0, m_categoryLookup = 0, m_alarm = 0, m_alarmPrompt = 0, m_alarmFile = 0, m_browse = 0;
  int m_play = 0, m_back = 0, m_next = 0;
};

}  // namespace

OccasionTask BuildOccasionText(const BirthdayInputs& in, int32_t today) {
  const int32_t date = in.date == 0 ? today : in.date;
  const int32_t m = rt::MONTH(date), d = rt::DAY(date), y = rt::YEAR(date);
  const std::string who = rt::CLIP(in.who);
  const bool exact = in.when == "Exact";
  // The expression stays text here: for 4 May 1980 it reads [= AGE(DATE(5,4,1980),TODAY())], so
  // the age is not fixed when the task is made.
  const std::string age = "[= AGE(DATE(" + std::to_string(m) + "," + std::to_string(d) + "," + std::to_string(y) +
                          "),TODAY())]";
  std::string description, message;
  if (in.occasion == "Anniversary") {
    description = "Anniversary: " + in.who;
    message = "It's " + who + "'s anniversary today!" + kCrLf + kCrLf + (exact ? age : "");
  } else if (in.occasion == "Other") {
    description = "Event: " + in.who;
    message = who + " is today!" + kCrLf + kCrLf + (exact ? age : "");
  } else {
    // Any occasion other than the two above, an empty one included, is treated as a birthday.
    description = "Birthday: " + in.who;
    message = "It's " + who + "'s birthday today!" + kCrLf + kCrLf + (exact ? "Age: " + age : "");
  }
  OccasionTask task;
  // The prefix counts towards the 40 characters: "Anniversary: " uses 13 of them, so the end of a
  // long name is cut.
  task.description = rt::CLIP(rt::String<40>(description).str());
  task.message = rt::String<4096>(message).str();
  const int32_t thisYear = rt::YEAR(today);
  task.date = dayOfYear(m, d, thisYear);
  // A day that is today or past moves to next year. On 10 March 2025, 4 May gives 4 May 2025 and
  // 10 March gives 10 March 2026. 29 February gives 28 February 2026, but from 10 March 2027 it
  // gives 29 February 2028, since each year is worked out from the original day.
  if (task.date <= today) task.date = dayOfYear(m, d, thisYear + 1);
  task.time = kBirthdayTime;
  // Zero days means no warning, even with the box ticked. Dates count in days, so a task on 4 May
  // with 7 days' notice warns on 27 April, at the task's own time.
  if (in.advanceWarning && in.days != 0) {
    task.warnDate = task.date - in.days;
    task.warnTime = task.time;
  }
  return task;
}

// Hands the caller an unopened window to own, whereas Wizard_NewBirthdays runs one itself and
// returns the result.
std::unique_ptr<ui::WindowManager> makeWizardNewBirthdays() { return std::make_unique<BirthdayWizard>(); }

int Wizard_NewBirthdays() {
  return winclasses::RunWindow<BirthdayWizard>();
}

}  // namespace ov::editors
