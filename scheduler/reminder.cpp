#include "scheduler/reminder.h"

#include <cstdlib>
#include <memory>
#include <utility>

#include <QWidget>

#include "datalib/date_string_functions.h"
#include "datalib/files.h"
#include "datalib/globals.h"
#include "datalib/records.h"
#include "datalib/startup.h"
#include "platform/rt/date_time.h"
#include "platform/rt/err.h"
#include "platform/rt/fixed_string.h"
#include "platform/ui/event.h"
#include "platform/ui/host.h"
#include "platform/ui/others_change.h"
#include "platform/ui/prop.h"
#include "platform/ui/runtime.h"
#include "platform/ui/window_manager.h"
#include "platform/ui/window_position.h"
#include "scheduler/event_log.h"
#include "winclasses/field_room.h"

namespace ov::scheduler {

using rt::Err;

namespace {

int g_threadCount = 0;

constexpr int kSnoozeButton = 3, kToDoButton = 4, kEmailButton = 5, kCloseButton = 6;

// Reminders due in the same minute open at one place (where the last one was closed, or the
// screen's middle): each one whose corner another open reminder's corner is at moves a step down
// and right, as far as a free spot, so that none hides another whole.
void cascadeOverOthers(ui::Window& w) {
  constexpr int kStepX = 16, kStepY = 15;  // dialog units: about a title bar's height
  auto at = [](const ui::Window& win) {
    return std::pair{std::atoll(win.prop(0, ui::Prop::Xpos).c_str()), std::atoll(win.prop(0, ui::Prop::Ypos).c_str())};
  };
  for (int n = 0; n < 8; ++n) {
    const auto [x, y] = at(w);
    bool taken = false;
    for (ui::Window* other : ui::openWindows())
      if (other != &w && other->manager() && w.manager() &&
          (other->manager()->procedureName() == "ShowMessageNormal" ||
           other->manager()->procedureName() == "ShowModalMessage")) {
        const auto [ox, oy] = at(*other);
        taken = taken || (std::llabs(ox - x) < kStepX / 2 && std::llabs(oy - y) < kStepY / 2);
      }
    if (!taken) return;
    w.setProp(0, ui::Prop::Xpos, static_cast<int64_t>(x + kStepX));
    w.setProp(0, ui::Prop::Ypos, static_cast<int64_t>(y + kStepY));
  }
}

class ReminderWindow : public ui::WindowManager {
 public:
  explicit ReminderWindow(ReminderText reminder, bool plain = false)
      : WindowManager(reminder.modal ? "ShowModalMessage" : "ShowMessageNormal"),
        m_reminder(std::move(reminder)),
        m_plain(plain) {}

  ui::Level Init() override {
    WriteLog(m_reminder.title + " " + m_reminder.sound, "Message");
    if (m_plain) {
      // The plain message box on this thread instead of the window; the thread ends with it.
      // Like the window, it comes up above the user's work without taking their keys.
      ++g_threadCount;
      (void)ui::TOPMOSTMESSAGE(m_reminder.message, m_reminder.title);
      --g_threadCount;
      return ui::Level::Fatal;
    }
    ++g_threadCount;
    m_counted = true;
    m_alarm.start(rt::TODAY(), rt::CLOCK(), files::MSG.REPEATALARMINTERVAL, files::MSG.MAXALARMTIME);
    ui::Window& w = window();
    w.setTitle(m_reminder.title);
    // Seen at once over whatever the user works in. The modal design is kept above every window
    // until answered; the other stands over the frame, and what the user opens afterwards comes
    // in front of it.
    w.at(-1, -1, 240, 140).resizable().timer(100).minSize(217, 126);
    if (m_reminder.modal)
      w.topmost();
    else
      w.overUserWork();
    m_text = m_reminder.message;
    w.textBox("?Message").at(4, 4, 232, 100).use(m_text);
    w.button("?Snooze", "&Snooze", kSnoozeButton).at(4, 118, 52, 16);
    w.button("?ToDo", "Add to &To Do", kToDoButton).at(62, 118, 56, 16);
    w.button("?Email", "&Email", kEmailButton)
        .tip("Send this as an email message")
        .at(124, 118, 52, 16)
        .disabled(!services().generateEmail);
    w.button("?Close", "&Close", kCloseButton).at(182, 118, 52, 16);
    Open();
    m_position.Init(*this, files::globalIni());
    cascadeOverOthers(w);
    // The modal design holds the whole program.
    if (m_reminder.modal && w.view()) w.view()->setWindowModality(Qt::ApplicationModal);
    return ui::Level::Benign;
  }

  ui::Level Kill() override {
    if (m_counted) --g_threadCount;
    m_counted = false;
    return WindowManager::Kill();
  }

  ui::Level TakeWindowEvent() override {
    if (ui::EVENT() == ui::EVENT::Timer && m_alarm.due(rt::TODAY(), rt::CLOCK()) && !m_reminder.sound.empty() &&
        services().playSound)
      services().playSound(m_reminder.sound);
    return WindowManager::TakeWindowEvent();
  }

  ui::Level TakeAccepted() override {
    switch (ui::ACCEPTED()) {
      case kSnoozeButton:
        // The window goes once the reminder is kept for later: a reminder the user chose not to
        // shorten, or that could not be stored, stays on the screen.
        if (SnoozeMessage(m_reminder) != 0) ui::POST(ui::EVENT::CloseWindow);
        return ui::Level::Notify;
      case kToDoButton:
        // AddMessageToToDo tells the user itself: one box, not a second one after it.
        (void)AddMessageToToDo(m_reminder);
        return ui::Level::Notify;
      case kEmailButton:
        // What the window shows (the text as edited there) goes out; the window keeps its own
        // reminder and shows it again afterwards.
        if (services().generateEmail) {
          Update();
          ReminderText shown = m_reminder;
          shown.message = m_text;
          services().generateEmail(shown);
          window().display();
        }
        return ui::Level::Notify;
      case kCloseButton:
        ui::POST(ui::EVENT::CloseWindow);
        return ui::Level::Notify;
      default:
        return WindowManager::TakeAccepted();
    }
  }

 private:
  ReminderText m_reminder;
  ui::WindowPositionKeeper m_position;
  std::string m_text;
  AlarmRepeat m_alarm;
  bool m_plain = false;
  bool m_counted = false;
};

}  // namespace

int THREADCOUNT() { return g_threadCount; }

void ShowMessageThread(const ReminderText& reminder) {
  const ReminderText copy = reminder;
  const bool plain = files::MSG.USEWIN != 0;
  if (ui::START([copy, plain] { return std::make_unique<ReminderWindow>(copy, plain); }, 25000) == 0)
    (void)ui::TOPMOSTMESSAGE(copy.message, copy.title);
}

void AlarmRepeat::start(int32_t today, int32_t now, int32_t intervalSeconds, int32_t maxMinutes) {
  *this = AlarmRepeat{};
  if (intervalSeconds <= 0) return;
  m_interval = intervalSeconds * 100;
  m_nextDate = today;
  m_nextTime = now + m_interval;
  files::FIXDATE(m_nextDate, m_nextTime);
  if (maxMinutes > 0) {
    m_stopDate = today;
    m_stopTime = now + maxMinutes * 6000;
    files::FIXDATE(m_stopDate, m_stopTime);
  }
}

bool AlarmRepeat::due(int32_t today, int32_t now) {
  if (m_interval <= 0 || m_nextDate <= 0) return false;
  if (files::COMPAREDATE(today, now, m_nextDate, m_nextTime) < 0) return false;
  if (m_stopDate > 0 && files::COMPAREDATE(today, now, m_stopDate, m_stopTime) > 0) {
    m_nextDate = m_nextTime = 0;  // no more repeats
    return false;
  }
  m_nextDate = today;
  m_nextTime = now + m_interval;
  files::FIXDATE(m_nextDate, m_nextTime);
  return true;
}

int32_t SnoozeMessage(const ReminderText& reminder) {
  const winclasses::CarriedText texts[] = {
      // A fixed field keeps no trailing blanks: they take none of its room.
      {"The reminder's title", "a task's Description", files::SCH.Description.size(), rt::clipView(reminder.title)},
      {"The reminder's text", "a task's Message", files::SCH.Message.size(), rt::clipView(reminder.message)},
  };
  if (!winclasses::carryFirstParts("Snooze", texts, "The reminder")) return 0;
  if (ui::refuseStoreWhileOthersChangeOpen()) return 0;  // the reminder stays, to be snoozed again
  if (files::Access_SCHEDULE.Open() != Err::None) return 0;
  const files::ScheduleRec saved = files::SCH;
  files::SCHEDULE.clear();
  files::SCH.Message = reminder.message;
  files::SCH.TaskType = "Display Message";
  files::SCH.Category = "Snooze";
  files::SCH.Description = reminder.title;
  files::SCH.ScheduleType = "Once";
  int32_t date = rt::TODAY();
  int32_t time = rt::CLOCK() + (files::MSG.SNOOZEINTERVAL > 0 ? files::MSG.SNOOZEINTERVAL * 6000 : 60000);
  files::FIXDATE(date, time);
  files::SCH.Date = date;
  files::SCH.Time = time;
  files::SCH.SkipIfMissed = 1;
  files::SCH.AlarmFile = reminder.sound;
  files::SCH.Alarm = reminder.sound.empty() ? 0 : 1;
  int32_t id = 0;
  if (files::Access_SCHEDULE.Insert() == Err::None) id = files::SCH.ID;
  files::SCH = saved;
  (void)files::Access_SCHEDULE.Close();
  if (id != 0 && services().post) services().post(kEventRefreshAll, kFrameThread);
  return id;
}

bool AddMessageToToDo(const ReminderText& reminder) {
  const winclasses::CarriedText texts[] = {
      {"The reminder's title", "a to-do's To Do field", files::TDO.ToDo.size(), rt::clipView(reminder.title)},
      {"The reminder's text", "a to-do's Notes field", files::Desc_TODO.find("Notes")->width, reminder.message},
  };
  if (!winclasses::carryFirstParts("Add to To Do", texts, "The reminder")) return false;
  if (ui::refuseStoreWhileOthersChangeOpen()) return false;
  if (files::Access_TODO.Open() != Err::None) return false;
  files::TODO.clear();
  files::TDO.Category = "General";
  files::TDO.ToDo = reminder.title;
  files::TDO.Notes = reminder.message;
  files::TDO.Priority = 5;
  files::TDO.Done = 0;
  const bool added = files::Access_TODO.Insert() == Err::None;
  (void)files::Access_TODO.Close();
  if (added) (void)ui::MESSAGE("Added to To Do List:\r" + reminder.title, "Saved");
  return added;
}

}  // namespace ov::scheduler
