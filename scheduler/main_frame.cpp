#include "scheduler/main_frame.h"

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>

#include "datalib/config.h"
#include "datalib/date_string_functions.h"
#include "datalib/files.h"
#include "datalib/globals.h"
#include "datalib/program_hooks.h"
#include "datalib/startup.h"
#include "datalib/sys_hot_key_class.h"
#include "datalib/sys_shutdown_class.h"
#include "datalib/sys_tray_class.h"
#include "platform/files/file.h"
#include "platform/os/device_watch.h"
#include "platform/os/dir_watch.h"
#include "platform/os/sound.h"
#include "platform/os/win_msg.h"
#include "platform/os/window_sink.h"
#include "platform/rt/command_line.h"
#include "platform/rt/date_time.h"
#include "platform/rt/ini.h"
#include "platform/rt/paths.h"
#include "platform/ui/host.h"
#include "platform/ui/prop.h"
#include "platform/ui/runtime.h"
#include "platform/ui/toolbar_class.h"
#include "platform/ui/window_position.h"
#include "scheduler/clipboard_capture.h"
#include "scheduler/event_log.h"
#include "scheduler/frame_commands.h"
#include "scheduler/globals.h"
#include "scheduler/program_body.h"
#include "scheduler/program_exits.h"
#include "scheduler/program_runner.h"
#include "scheduler/program_windows.h"
#include "scheduler/script_queue.h"
#include "scheduler/script_services.h"
#include "scheduler/variables.h"
#include "scheduler/reminder.h"
#include "scheduler/runner.h"
#include "scheduler/schedule_data.h"
#include "scheduler/services.h"
#include "scheduler/task_items.h"
#include "scheduler/tick.h"
#include "scheduler/triggers.h"

namespace ov::scheduler {

namespace {

constexpr int kTrayId = 99;
constexpr int kWorkingIcon = -99;  // the toolbar's animated working icon
constexpr int kEndSessionDelay = 500;  // centiseconds between the end of the session and the close, at most
constexpr int kEndSessionPollMs = 20;  // how often the end of the session looks whether the frame may go

std::string currentFolder() {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::current_path(ec);
  std::filesystem::path c = std::filesystem::canonical(p, ec);
  return (ec ? p : c).string();
}

void broadcast(int event) {
  const int self = ui::THREAD();
  for (int thread : RegisteredThreads())
    if (thread != self) ui::POST(event, 0, thread);
}

double momentNow() { return double(rt::TODAY()) + double(rt::CLOCK()) / 8640000.0; }

// The scheduler's tick on a logical thread of its own, behind a window that never shows. The
// frame's thread waits in a nested loop whenever the frame asks something (Options, About, a
// message box, the tray popup): the tick goes on meanwhile, so due tasks run on time whatever
// window is open, and it reads and writes the task files with record buffers of its own. A tick
// that waits itself (a program it runs) holds only the next tick; its boxes hold nothing
// (BoxesHoldNothing), and a question it asks holds only the task or script that asks it.
bool g_tickOn = false;  // from the frame's set-up until its Kill
bool g_inTick = false;  // the tick is at work (a task it runs may wait in a nested loop)
std::function<void()> g_hotKeyPressed;  // the frame's hot keys, taken on the tick's thread

class Ticker : public ui::WindowManager {
 public:
  Ticker() : WindowManager("Ticker") {}

  ui::Level Init() override {
    window().setTitle("Scheduler tick");
    window().at(0, 0, 10, 10).timer(100).hiddenAtOpen();
    Open();
    return ui::Level::Benign;
  }

  ui::Level TakeEvent() override {
    switch (ui::EVENT()) {
      case EVENT::Timer:
        ui::POST(EVENT::TimerStep);
        return ui::Level::Notify;
      case EVENT::TimerStep:
        if (g_tickOn) {
          g_inTick = true;
          {
            AdvanceNoticesInSlices sliced;
            MainTimerTick();
          }
          g_inTick = false;
        }
        continueNoticeWork();
        continueHolidayWork();
        return ui::Level::Notify;
      case kNoticeWork:
        m_noticeWorkPosted = false;
        if (!g_tickOn) return ui::Level::Notify;  // closing: the next tick, if any, shows them
        if (TickNoticeStep()) continueNoticeWork();
        return ui::Level::Notify;
      case kHolidayWork: {
        ui::BoxesHoldNothing unheld;
        m_holidayWorkPosted = false;
        // Not while a change of many records holds its transaction (the tick's data work waits
        // for it too): the pass yields to it, and the next tick looks again, rather than post
        // itself over and over meanwhile.
        if (!g_tickOn || db::isLoggedOut()) return ui::Level::Notify;
        (void)StepHolidayPasses(kHolidaySlice);
        continueHolidayWork();
        return ui::Level::Notify;
      }
      case EVENT::HotKey:
        // Here rather than on the frame's thread, so a hot key works while the frame waits for
        // a dialog of its own. Its boxes (a hot key whose task is gone) hold the tick no more than
        // the tick's own do.
        if (g_tickOn && g_hotKeyPressed) {
          ui::BoxesHoldNothing unheld;
          g_hotKeyPressed();
        }
        return ui::Level::Notify;
      default:
        return WindowManager::TakeEvent();
    }
  }

 private:
  // The holidays' effect on many tasks (a new folder's defaults) is worked off in slices behind
  // the tick, each posted after the events that came meanwhile, so the windows go on answering.
  static constexpr int kHolidayWork = EVENT::User + 7;
  // The advance warnings a tick's pass marked are shown one a slice, each posted after the events
  // that came meanwhile (a box takes window-system round trips to come up).
  static constexpr int kNoticeWork = EVENT::User + 8;
  void continueNoticeWork() {
    if (!g_tickOn || m_noticeWorkPosted || !AdvanceNoticesWaiting()) return;
    m_noticeWorkPosted = true;
    ui::POST(kNoticeWork);
  }
  bool m_noticeWorkPosted = false;
  static constexpr std::chrono::milliseconds kHolidaySlice{25};
  void continueHolidayWork() {
    if (!g_tickOn || m_holidayWorkPosted || !HolidayPassesPending()) return;
    m_holidayWorkPosted = true;
    ui::POST(kHolidayWork);
  }
  bool m_holidayWorkPosted = false;
};

}  // namespace

std::vector<int>& RegisteredThreads() {
  static std::vector<int> threads;
  return threads;
}
void BroadcastRefresh() { broadcast(EVENT::RefreshAll); }
void BroadcastDayChange() { broadcast(EVENT::DayChanged); }

// The frame's tray icon: a left click does nothing, a double click brings the frame back, a
// right click opens the tray popup.
class FrameTray : public files::SysTrayClass {
 public:
  explicit FrameTray(Main& frame) : m_frame(frame) {}
  void TakeTrayLeftClick() override {}
  void TakeTrayLeftDoubleClick() override {
    runnerState().RefreshPending += 1;
    Restore();
  }
  void TakeTrayRightClick() override { m_frame.trayPopup(); }

 private:
  Main& m_frame;
};

struct Main::Impl {
  explicit Impl(Main& frame) : tray(frame) {}
  FrameOptions options;
  std::string pathParameter;
  std::string mutexFile;
  rt::INIClass mainIni;
  os::DirWatch watch;
  FrameTray tray;
  bool trayOpen = false;
  files::SysHotKeyClass hotKeys;
  files::SysShutdownClass shutdown;
  std::unique_ptr<os::DeviceWatch> devices;
  ui::ProcNumber trayProc = 0;
  ui::ProcNumber formerProc = 0;
  bool filesOpened = false;
  bool startMinimized = false;
  bool servicePresent = false;  // the service program OVNT.EXE lies in the program's folder
  bool splashWanted = false;
  int splashThread = 0;         // while the splash may still be open
  int tickThread = 0;           // the scheduler's tick (Ticker)
  int toolbar = 0;
};

Main::Main(FrameOptions options) : WindowManager("Main"), m(std::make_unique<Impl>(*this)) { m->options = options; }
Main::~Main() {
  if (m->trayProc) ui::unregisterWindowProc(m->trayProc);
}

ui::Level Main::Init() {
  // The title names the data folder worked in, written out whole, whatever way it was reached:
  // named on the command line (relative, through a link, redirected by its PATHS.INI), the choice
  // an earlier start saved, the folder dialog, or the folder a Start Again goes on in. Programs on
  // several folders run side by side, and each says which one it is.
  {
    std::string folder = files::GLO.DATAPATH.str();
    if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    m->pathParameter = folder;
  }
  // A data file replaced from outside is asked about (HoldTasksForReplacedFiles): a save that
  // failed on it points to that question, whose Start Again is the way on.
  files::setReplacedFileAdvice("Answer the question \"Data File Replaced\": Start Again goes on with the file now "
                               "there, where the settings can be made again.");
  files::APP.STARTUPTIME = rt::CLOCK();
  files::APP.STARTUPDATE = rt::TODAY();
  tickState() = TickState{};
  runnerState() = RunnerState{};
  tickState().LastSeenDate = rt::TODAY();
  tickState().pathParameter = m->pathParameter;
  tickState().noWatchDir = !rt::COMMAND("/NOWATCHDIR").empty();
  RunnerState& r = runnerState();
  r.NextCheckDate = rt::TODAY();
  r.NextCheckTime = rt::CLOCK() + 2000;
  files::FIXDATE(r.NextCheckDate, r.NextCheckTime);

  std::error_code ec;
  // Ends in "/", so that blanks ending the folder's name stay part of it.
  files::EXEPATH = std::filesystem::canonical("/proc/self/exe", ec).parent_path().string() + "/";
  files::INI.FILENAME = kMainIni;
  m->mainIni.Init(files::INI.FILENAME.str());
  files::PRODUCTNAME = "Orvane 2003";
  if (std::string custom = m->mainIni.TryFetch("Custom", "ProductName"); !custom.empty()) files::PRODUCTNAME = custom;
  files::VERSIONNUMBER = "3.42";
  const std::string folder = currentFolder();
  files::setDataPathGlobals(folder);
  m->mutexFile = folder + "/MUTEX.TMP";

  // The program's parts that the scheduler core calls.
  Services& s = services();
  s.showReminder = [](const ReminderText& reminder) { ShowMessageThread(reminder); };
  s.playSound = [](std::string_view file) { (void)os::playSound(std::string(file)); };
  s.beep = [] { (void)os::beep(150, 160); };
  s.post = [](int event, int thread) { ui::POST(event, 0, thread); };
  s.threadCount = [] { return THREADCOUNT(); };
  s.broadcastRefresh = [] { BroadcastRefresh(); };
  s.expandVariables = [](std::string_view text) { return ExpandVariables(text); };
  s.runTaskProgram = [](int32_t task, std::string_view command, std::string_view path) {
    RunOptions options;
    options.task = task;
    options.folder = std::string(path);
    return int(RunTaskProgram(command, options));
  };
  s.clearActiveScripts = [] { StopScripts(); };
  ScriptServices& ss = scriptServices();
  ss.raiseFrame = [this] { raise(); };
  ss.changeTrayIcon = [this](std::string_view icon) {
    if (m->trayOpen) (void)m->tray.ChangeIcon(icon);
  };
  files::setWindowHiddenProbe([this] { return isHidden(); });

  RunnerFrame& rf = runnerFrame();
  rf.restore = [this] { restore(); };
  // The runner's questions and boxes come up over the user's work without the keys: the frame
  // brought forward for them does not take the keys either, also where it comes under the pointer
  // resting on the window the user types in.
  rf.raise = [this] {
    if (QWidget* v = window().view()) ui::raiseLeavingKeys(v);
  };
  rf.showNextTask = [this](std::string_view text) { window().setStatusText(2, text); };
  rf.setTrayTip = [this](std::string_view tip) {
    if (m->trayOpen) (void)m->tray.ChangeTip(tip);
  };
  TickFrame& tf = tickFrame();
  tf.setTitle = [this](std::string_view title) {
    if (window().title() != title) window().setTitle(title);
  };
  tf.setStatus = [this](int zone, std::string_view text) {
    if (zone >= 1 && zone <= 4) window().setStatusText(zone, text);
  };
  tf.isHidden = [this] { return isHidden(); };
  tf.setTrayIcon = [this](std::string_view icon) {
    if (m->trayOpen) (void)m->tray.ChangeIcon(icon);
  };
  tf.scriptsRunning = [this](bool running) {
    window().setProp(Command::StopScripts, ui::Prop::Disable, running ? 0 : 1);
    window().setProp(Command::StopScripts2, ui::Prop::Disable, running ? 0 : 1);
  };
  tf.setWorkingIcon = [this](std::string_view icon) {
    if (window().prop(kWorkingIcon, ui::Prop::Text) != icon) window().setProp(kWorkingIcon, ui::Prop::Text, icon);
  };
  tf.allowMinimize = [this] {
    if (m->trayOpen) m->tray.AllowMinimize();
  };
  tf.disallowMinimize = [this] {
    if (m->trayOpen) m->tray.DisallowMinimize();
  };
  tf.pollTriggers = [] {
    PollTriggers();
    FireTriggers();
  };
  triggerState() = TriggerState{};
  TriggerFrame& trf = triggerFrame();
  trf.raise = [this] { raise(); };
  trf.restore = [this] { m->tray.Restore(); };
  trf.hotKeysChanged = [] { ui::POST(EVENT::HotKeysChanged, 0, ui::kFrameThread); };
  tf.hasChangeNotification = [this] { return m->watch.isOpen(); };
  tf.dataFolderChanged = [this] {
    // A look, not a wait: the tick runs on the window's thread, and a change that comes a moment
    // later is seen at the next tick.
    if (!m->watch.signalled()) return false;
    m->watch.rearm();
    return true;
  };
  tf.closeChangeNotification = [this] { m->watch.close(); };
  tf.broadcastRefresh = [] { BroadcastRefresh(); };
  tf.reapPrograms = [] { ReapExitedPrograms(); };
  tf.queuedScripts = [] { return ActiveScriptQueue.RECORDS(); };
  tf.scriptStep = [] { ScriptStep(); };
  tf.shownScriptStep = [] {
    if (ActiveScriptQueue.RECORDS() == 0 || ActiveScriptQueue.GET(1) != rt::Err::None) return std::string();
    const ScriptEntry& head = ActiveScriptQueue.buf;
    return scriptStepStatus(head);
  };
  rf.queuedScripts = tf.queuedScripts;
  tf.broadcastDayChange = [] { BroadcastDayChange(); };
  tf.startBackup = [] { StartBackup(); };
  tf.startAgain = [this] { closeToStartAgain(); };
  tf.quit = [this] { closeToQuit(); };
  tf.warn = [this](std::string_view text, std::string_view title) {
    raise();
    (void)ui::MESSAGE(text, title, ui::Icon::Exclamation);
  };

  ui::Window& w = window();
  w.setTitle(files::PRODUCTNAME.str() + " " + files::VERSIONNUMBER.str());
  w.kind(ui::WindowKind::Frame).at(-1, -1, 420, 240).resizable().timer(100).minSize(341, 170).hiddenAtOpen();
  // Menus and toolbar; a command whose window or program is not there yet shows disabled.
  auto item = [&w](std::string name, std::string_view text, int menu, int feq) {
    ui::MenuControl& c = w.item(std::move(name), text, menu, feq);
    if (!CommandAvailable(feq)) c.disabled();
  };
  const int file = w.menu("?FileMenu", "&File").feq();
  const int newMenu = w.menu("?NewMenu", "&New", file).feq();
  item("?NewTask", "&Task...", newMenu, Command::NewTask);
  item("?NewMessageTask", "&Message Task...", newMenu, Command::NewMessageTask);
  item("?NewProgramTask", "&Program Task...", newMenu, Command::NewProgramTask);
  item("?NewScriptTask", "&Script Task...", newMenu, Command::NewScriptTask);
  item("?NewEmailTask", "&E-mail Task...", newMenu, Command::NewEmailTask);
  w.separator(newMenu);
  item("?NewContact", "&Contact...", newMenu, Command::NewContact);
  item("?NewHotKey", "&Hot Key...", newMenu, Command::NewHotKey);
  item("?NewTrigger", "T&rigger...", newMenu, Command::NewTrigger);
  item("?BirthdayWizard", "&Birthdays and Anniversaries...", newMenu, Command::BirthdayWizard);
  const int importMenu = w.menu("?ImportMenu", "&Import", file).feq();
  item("?ImportTasks", "&Tasks...", importMenu, Command::ImportTasks);
  item("?ImportContacts", "&Contacts...", importMenu, Command::ImportContacts);
  item("?ImportToDo", "T&o Do...", importMenu, Command::ImportToDo);
  item("?ImportHolidays", "&Holidays...", importMenu, Command::ImportHolidays);
  const int exportMenu = w.menu("?ExportMenu", "&Export", file).feq();
  item("?ExportTasks", "&Tasks...", exportMenu, Command::ExportTasks);
  item("?ExportContacts", "&Contacts...", exportMenu, Command::ExportContacts);
  item("?ExportToDo", "T&o Do...", exportMenu, Command::ExportToDo);
  item("?ExportHolidays", "&Holidays...", exportMenu, Command::ExportHolidays);
  w.separator(file);
  item("?Backup", "&Backup...", file, Command::Backup);
  item("?Options", "&Options...", file, Command::Setup);
  w.separator(file);
  item("?Exit", "E&xit", file, Command::Exit);

  const int view = w.menu("?ViewMenu", "&View").feq();
  item("?Schedule", "&Schedule", view, Command::Schedule);
  item("?Explorer", "Schedule &Explorer", view, Command::Explorer);
  item("?ToDo", "&To Do List", view, Command::ToDo);
  item("?Contacts", "&Contacts", view, Command::Contacts);
  item("?Messages", "&Messages", view, Command::Messages);
  item("?Clipboard", "C&lipboard", view, Command::Clipboard);
  item("?HotKeys", "&Hot Keys", view, Command::HotKeys);
  item("?Triggers", "T&riggers", view, Command::Triggers);
  item("?Users", "&Users", view, Command::Users);
  w.separator(view);
  item("?EventLog", "E&vent Log", view, Command::EventLog);
  item("?ScriptQueue", "Script &Queue", view, Command::ScriptQueue);

  const int tools = w.menu("?ToolsMenu", "&Tools").feq();
  item("?RescheduleAll", "&Reschedule All", tools, Command::RescheduleAll);
  item("?Housekeeping", "&Housekeeping", tools, Command::Housekeeping);
  item("?StopScripts", "&Stop Active Scripts", tools, Command::StopScripts);
  w.setProp(Command::StopScripts, ui::Prop::Disable, 1);  // offered while a script runs
  w.separator(tools);
  item("?TaskCategories", "&Task Categories", tools, Command::TaskCategories);
  item("?ContactCategories", "&Contact Categories", tools, Command::ContactCategories);
  item("?ClipboardCategories", "C&lipboard Categories", tools, Command::ClipboardCategories);
  item("?Holidays", "H&olidays", tools, Command::Holidays);
  item("?ScriptTemplates", "Script Te&mplates", tools, Command::ScriptTemplates);

  const int reports = w.menu("?ReportsMenu", "&Reports").feq();
  item("?ReportsReportScheduleBriefSchedule", "&Brief Schedule", reports, -62);
  item("?ReportsCalendar", "&Calendar", reports, -63);
  item("?PrintSCH:KeyDate", "Tasks by &Date", reports, -64);
  item("?PrintSCH:KeyCategory", "Tasks by C&ategory", reports, -65);
  item("?ReportsScheduleForspecificcategory", "Tasks of &One Category", reports, -66);
  item("?ReportsScheduleChecklistStyle", "Chec&klist", reports, -67);
  item("?ReportsScheduleMemoStyle", "&Memo Style", reports, -68);
  w.separator(reports);
  item("?ReportsPrintToDoList", "&To Do List", reports, -70);
  item("?ReportsToDoListCategory", "To Do List by Cate&gory", reports, -71);
  w.separator(reports);
  item("?ReportsContactsByName", "Contacts by &Name", reports, -73);
  item("?ReportsContactsByFirstName", "Contacts by &First Name", reports, -74);
  item("?ReportsContactsByCompany", "Contacts by Com&pany", reports, -75);
  item("?ReportsContactsWithinCategory", "Contacts &within a Category", reports, -76);
  w.separator(reports);
  item("?ReportsScheduleEmailMessages", "&E-mail Messages", reports, -77);
  item("?PrintCAT:KeyCategory", "Categor&ies", reports, -78);
  item("?ReportsCustomReports", "C&ustom Reports", reports, -80);

  const int help = w.menu("?HelpMenu", "&Help").feq();
  item("?HelpContents", "&Contents", help, Command::Help);
  item("?WebSite", "&Web Site", help, Command::WebSite);
  item("?SupportMail", "&E-mail for Support", help, Command::SupportMail);
  w.separator(help);
  item("?BugReport", "&Bug Report", help, Command::BugReport);
  item("?About", "&About", help, Command::About);

  // Toolbar buttons -124..-135 stand for the targets -103..-114.
  // Their icons are those of the same commands on the tray popup, where it has them.
  struct ToolbarButton {
    std::string_view name, text, icon;
  };
  static constexpr ToolbarButton kButtons[] = {
      {"?TbProgramWizard", "Program", "~prgwiz16.ico"}, {"?TbMessageWizard", "Message", "~msgwiz16.ico"},
      {"?TbScriptWizard", "Script", "~scrwiz16.ico"},   {"?TbEmailWizard", "E-mail", "~mail.ico"},
      {"?TbHotKey", "Hot Key", "~keydownw.ico"},        {"?TbSchedule", "Schedule", "~timedate.ico"},
      {"?TbToDo", "To Do", "~done.ico"},                {"?TbContacts", "Contacts", "~crdfle09.ico"},
      {"?TbClipboard", "Clipboard", "~taskdoc.ico"},    {"?TbMessages", "Messages", "~msgtask.ico"},
      {"?TbHotKeys", "Hot Keys", "~hotkey4.ico"},       {"?TbOptions", "Options", "~wrench16.ico"},
  };
  m->toolbar = w.toolbar().feq();
  // First the working icon, which turns while the scheduler runs and shows its script frames
  // while a script runs, and beside it the button that stops the scripts, offered while one runs.
  w.image("?WorkingIcon", "~blank.ico", kWorkingIcon).on(m->toolbar);
  w.button("?TbStopScripts", "Stop", Command::StopScripts2)
      .on(m->toolbar)
      .tip("Stop Active Scripts")
      .icon("~stopscr.ico")
      .disabled();
  int button = Command::LastToolbarButton;
  for (const auto& [name, text, icon] : kButtons) {
    ui::Control& b = w.button(std::string(name), text, button).on(m->toolbar).tip(text).icon(icon);
    if (!CommandAvailable(button)) b.disabled();
    --button;
  }
  // The standard browse buttons act on the list of the active window that takes them (the
  // contacts of the contact categories' window, a category picker); they show while one is open,
  // greyed as far as its list cannot act, with their icons only (their tips name them).
  struct BrowseButton {
    std::string_view name, tip, icon;
    int feq;
  };
  static constexpr BrowseButton kBrowseButtons[] = {
      {"?TbInsert", "Insert a record", "~insert.ico", ui::Toolbar::Insert},
      {"?TbChange", "Change the highlighted record", "~change.ico", ui::Toolbar::Change},
      {"?TbDelete", "Delete the highlighted record", "~delete.ico", ui::Toolbar::Delete},
      {"?TbSelect", "Select the highlighted record", "~select.ico", ui::Toolbar::Select},
      {"?TbTop", "Go to the first record", "~top.ico", ui::Toolbar::Top},
      {"?TbPageUp", "Go up a page", "~pageup.ico", ui::Toolbar::PageUp},
      {"?TbUp", "Go to the previous record", "~up.ico", ui::Toolbar::Up},
      {"?TbDown", "Go to the next record", "~down.ico", ui::Toolbar::Down},
      {"?TbPageDown", "Go down a page", "~pagedown.ico", ui::Toolbar::PageDown},
      {"?TbBottom", "Go to the last record", "~bottom.ico", ui::Toolbar::Bottom},
  };
  for (const BrowseButton& b : kBrowseButtons)
    w.button(std::string(b.name), "", b.feq).on(m->toolbar).tip(b.tip).icon(b.icon).disabled().hidden();
  w.statusZones({60, -1, 130, 50});

  if (!tickState().noWatchDir) (void)m->watch.open(folder, true, 24);
  m->startMinimized = files::GETCONFIG("StartUpMinimized", "0") == "1";
  m->splashWanted = files::GETCONFIG("NoSplash", "0") != "1";
  if (m->splashWanted && m->startMinimized) m->splashThread = startProgramWindow("Splash");
  Open();
  m->filesOpened = true;
  showToolbar();
  showColourControls();

  // The tray icon reports clicks as its callback message through the frame's message hooks;
  // they become the frame's events.
  m->tray.Init(kTrayId, "tray_ico", w.title(), files::GLO.NOTRAY ? 1 : 0, 0);
  // Every icon and tip change reaches the tray host, even one that repeats what it was told last.
  m->tray.ALWAYSREFRESH = 1;
  m->trayOpen = true;
  m->formerProc = static_cast<ui::ProcNumber>(w.propInt(0, ui::Prop::WndProc));
  if (!m->trayProc)
    m->trayProc = ui::registerWindowProc([this](ui::Handle h, uint32_t msg, ui::WPARAM wp, ui::LPARAM lp) -> ui::LRESULT {
      if (msg != uint32_t(files::TrayEvent::Callback)) return ui::CallWindowProc(m->formerProc, h, msg, wp, lp);
      switch (unsigned(ui::LOWORD(lp))) {
        case os::wm::kLButtonUp: ui::POST(EVENT::TrayLeftClick, 0, ui::kFrameThread); break;
        case os::wm::kLButtonDblClk: ui::POST(EVENT::TrayLeftDoubleClick, 0, ui::kFrameThread); break;
        case os::wm::kRButtonUp: ui::POST(EVENT::TrayRightClick, 0, ui::kFrameThread); break;
        case os::wm::kRButtonDblClk: ui::POST(EVENT::TrayRightDoubleClick, 0, ui::kFrameThread); break;
        default: break;
      }
      return 0;
    });
  w.setProp(0, ui::Prop::WndProc, m->trayProc);

  // Hot keys: the frame's own key now, the user's keys and the triggers on the first events.
  m->hotKeys.Init();
  m->hotKeys.AddKey(kFrameHotKey);
  ui::POST(EVENT::HotKeysChanged);
  ui::POST(EVENT::TriggersChanged);
  m->hotKeys.Activate();

  // The end of the session and the power events (answered "yes, go ahead"), and devices.
  m->shutdown.Init(1, 1, m->options.watchSystem);
  if (m->options.watchSystem) m->devices = std::make_unique<os::DeviceWatch>(os::sendTo(w.handle()));

  startupWork();

  // With the service program beside ours, every user of a shared data folder keeps his own
  // window positions.
  m->servicePresent = rt::ownFileExists(files::EXEPATH.str() + "/OVNT.EXE");
  if (m->servicePresent) files::globalIni().Init(".\\" + files::GLO.USER.str() + " POSITION.INI");
  if (!m->startMinimized) (void)ui::FetchWindowPosition(files::globalIni(), "Main", w);
  if (m->splashWanted && !m->startMinimized) m->splashThread = startProgramWindow("Splash");
  g_tickOn = true;
  g_hotKeyPressed = [this] { HotKeyPressed(m->hotKeys); };
  m->tickThread = ui::START([] { return std::make_unique<Ticker>(); });
  m->hotKeys.EVENTTHREAD = m->tickThread;
  return ui::Level::Benign;
}

void Main::startupWork() {
  ui::Window& w = window();
  std::string title = files::PRODUCTNAME.str() + " " + files::VERSIONNUMBER.str();
  if (!m->pathParameter.empty()) title += " (" + m->pathParameter + ")";
  w.setTitle(title);
  files::PUTCONFIG("Version", files::VERSIONNUMBER.str());
  LoadConfiguration();
  // The restart mark is logged once the settings say whether the event log is on.
  rt::INIClass mutex;
  mutex.Init(m->mutexFile);
  if (mutex.TryFetch("State", "Normal Exit") == "False") WriteLog("Abnormal termination detected", "*** Restarted ***");
  (void)mutex.Update("State", "Normal Exit", "False");
  files::DEBUG.ACTIVE = m->mainIni.TryFetch("Settings", "Debug") == "1";
  runnerState().OverrideSkipTimeout = std::atoi(m->mainIni.TryFetch("Settings", "OverrideSkipTimeout").c_str());
  if (files::DEBUG.ACTIVE) WriteLog("Debug", "Debugging Active");
  PrimeClipboardFromHistory();
  // Before the first look of the tick: the warnings' order is that of their moments.
  (void)PutAdvanceWarningsRight();
  // The windows the user wants at start, each on a thread of its own.
  if (files::START.CONTACTS) (void)startProgramWindow("BrowseContacts", 25000);
  if (files::START.CLIPBOARD) (void)startProgramWindow("BrowseClipboard", 25000);
  if (files::START.TODO) (void)startProgramWindow("BrowseToDoList", 25000);
  if (files::START.SCHEDULE)
    (void)startProgramWindow(startupSettings().explorerScheduleView ? "ExploreSchedule" : "BrowseSchedule", 50000);
  w.setStatusText(3, statusDate(rt::TODAY()));
  w.setStatusText(4, statusTime(rt::CLOCK()));
  if (!m->startMinimized) {
    w.setProp(0, ui::Prop::Hide, 0);
    raise();
  } else if (files::GLO.NOTRAY) {
    w.setProp(0, ui::Prop::Hide, 0);
    w.setProp(0, ui::Prop::Iconize, 1);
  }
  tickState().startupDay = rt::TODAY();
  if (SchedulerActive) WriteLog(w.title(), "Started");
  LogRestoreOnReturn();  // back after a restore: which archive, which settings it replaced
  // Started by the desktop entry's backup and restore action.
  if (!rt::COMMAND("/Backup").empty()) StartBackup();
}

ui::Level Main::Kill() {
  g_tickOn = false;
  g_hotKeyPressed = nullptr;
  if (window().isOpen()) ui::SaveWindowPosition(files::globalIni(), window(), "Main");
  rt::INIClass mutex;
  mutex.Init(m->mutexFile);
  (void)mutex.Update("State", "Normal Exit", "True");
  m->watch.close();
  if (SchedulerActive) WriteLog("", "Exit Orvane 2003");
  m->shutdown.Kill();
  m->devices.reset();
  m->hotKeys.Kill();
  if (window().isOpen() && window().propInt(0, ui::Prop::WndProc) == m->trayProc)
    window().setProp(0, ui::Prop::WndProc, m->formerProc);
  if (m->trayOpen) m->tray.Kill();
  m->trayOpen = false;
  triggerFrame() = TriggerFrame{};
  triggerState() = TriggerState{};
  files::setWindowHiddenProbe({});
  runnerFrame() = RunnerFrame{};
  tickFrame() = TickFrame{};
  services() = Services{};
  scriptServices() = ScriptServices{};
  return WindowManager::Kill();
}

void Main::closeOtherThreads() {
  // The tick goes on until the frame closes: the end-of-session tasks run meanwhile.
  for (int t = 2; t <= ui::kMaxThreads; ++t)
    if (t != m->tickThread && ui::isThreadRunning(t)) ui::POST(EVENT::CloseWindow, 0, t);
}

bool Main::endSessionSettled() const {
  for (int t = 2; t <= ui::kMaxThreads; ++t)
    if (t != m->tickThread && ui::isThreadRunning(t)) return false;
  // The end-of-session triggers are polled and their tasks' scripts run before the frame goes.
  if (g_inTick || !triggerState().events.empty() || tickState().ScriptRunning || ActiveScriptQueue.RECORDS() > 0)
    return false;
  const std::vector<TriggerEntry>& triggers = triggerState().queue;
  return std::none_of(triggers.begin(), triggers.end(), [](const TriggerEntry& t) { return t.fired; });
}

void Main::closeWhenSessionSettled() {
  QWidget* view = window().view();
  if (!view) return;
  QTimer::singleShot(kEndSessionPollMs, view, [this] {
    if (!m_shutdownPending) return;
    if (!endSessionSettled()) return closeWhenSessionSettled();
    m_shutdownPending = false;
    ui::POST(EVENT::CloseDown, 0, ui::kFrameThread);
  });
}

void Main::takeSystemEvent(int event) {
  switch (event) {
    case EVENT::QueryEndSession: QueueEventTrigger("Shutdown"); break;
    case EVENT::PowerStatusChange: QueueEventTrigger("Power status change"); break;
    case EVENT::DeviceChange: QueueEventTrigger("Device change"); break;
    case EVENT::LowBattery:
      QueueEventTrigger("Low battery");
      closeOtherThreads();
      break;
    case EVENT::QueryStandby:
      QueueEventTrigger("Standby");
      closeOtherThreads();
      break;
    case EVENT::QuerySuspend:
      QueueEventTrigger("Suspend");
      closeOtherThreads();
      break;
    default: break;
  }
}

bool Main::isHidden() const {
  const ui::Window& w = window();
  if (!w.isOpen()) return true;
  return w.propInt(0, ui::Prop::Hide) != 0 || w.propInt(0, ui::Prop::Iconize) != 0;
}

bool Main::shownToUser() const {
  if (isHidden()) return true;
  const QWidget* v = window().view();
  const QWindow* handle = v ? v->windowHandle() : nullptr;
  return handle && handle->isExposed();
}

void Main::restore() {
  ui::Window& w = window();
  w.setProp(0, ui::Prop::Hide, 0);
  w.setProp(0, ui::Prop::Iconize, 0);
  raise();
}

void Main::raise() {
  if (QWidget* v = window().view()) {
    v->raise();
    // Brought forward for a box of the program's own work, it leaves the keys where the user types.
    if (!ui::AboveUserWork::active()) v->activateWindow();
  }
}

void Main::raiseFromOutside() { restore(); }

void Main::closeForRestore() {
  m_exitConfirmed = true;
  ui::POST(EVENT::CloseDown, 0, ui::kFrameThread);
}

void Main::closeToStartAgain() {
  m_startAgain = true;
  closeWithoutAsking();
}

void Main::closeToQuit() { closeWithoutAsking(); }

bool Main::userBoxOpen() const {
  for (int t = 1; t <= ui::kMaxThreads; ++t)
    if (t != m->tickThread && ui::modalDepth(t) > (t == ui::kFrameThread ? 1 : 0)) return true;
  return false;
}

void Main::closeWithoutAsking() {
  m_exitConfirmed = true;
  QWidget* view = window().view();
  // A window or box the user has open over the frame or a form (the Options, a message box, a
  // file dialog) is the user's to close: taken away, what was typed into it would go unseen. The
  // frame closes once none is left, and zone 2 says so meanwhile.
  const bool waits = userBoxOpen();
  if (waits) {
    const std::string note = m_startAgain ? "Tasks held: starts again once the open dialogs are closed"
                                          : "Tasks held: quits once the open dialogs are closed";
    if (window().statusText(2) != note) window().setStatusText(2, note);
  } else {
    ui::POST(EVENT::CloseDown, 0, ui::kFrameThread);
  }
  if (!view) return;
  // Still open a little later (a form of another thread closes first): the frame is told again.
  QTimer::singleShot(200, view, [this] {
    if (window().isOpen() && !isDone()) closeWithoutAsking();
  });
}

void Main::trayPopup() {
  // A box that holds the frame (a password asked before a command's window opens) holds the
  // popup's commands as well: the click brings it in front instead.
  if (ui::bringFrameHolderToUser()) return;
  // The window the user was working in (a form of its own over the frame) comes back in front
  // when the popup's choice leaves the program running with nothing new opened.
  QPointer<QWidget> working = QApplication::activeWindow();
  if (working && working == window().view()) working = nullptr;
  raise();
  const bool scripts = tickFrame().queuedScripts && tickFrame().queuedScripts() > 0;
  auto entry = [](std::string_view text, bool enabled) { return (enabled ? "" : "~") + std::string(text); };
  const std::string menu = entry("Restore", isHidden()) + "|-|" +
                           entry("Program Wizard", CommandAvailable(-103)) + "|" +
                           entry("Message Wizard", CommandAvailable(-104)) + "|" +
                           entry("Scripting Wizard", CommandAvailable(-105)) + "|" +
                           entry("New Hot Key", CommandAvailable(Command::NewHotKey)) + "|-|" +
                           entry("Reschedule All", true) + "|" + entry("Stop Active Scripts", scripts) + "|-|" +
                           entry("Options", CommandAvailable(-114)) + "|" + entry("About", CommandAvailable(Command::About)) +
                           "|-|Exit Orvane";
  // The popup's items, separators left out, and the command each stands for.
  static constexpr int kItems[] = {0, -103, -104, -105, Command::NewHotKey, Command::RescheduleAll, 0, -114,
                                   Command::About, Command::Exit};
  const int choice = ui::POPUP(menu);
  if (choice == 1) {
    runnerState().RefreshPending += 1;
    restore();
  } else if (choice == 7) {
    ui::POST(EVENT::StopScripts);
  } else if (choice >= 2 && choice <= 10) {
    if (choice <= 5) restore();  // the wizards and the new hot key come up over the frame
    (void)command(kItems[choice - 1]);
  }
  const bool exitDeclined = choice == 10 && files::GLO.TRAYONCLOSE && !m_exitConfirmed;
  if (working && (choice == 0 || exitDeclined)) {
    // Once the question has closed and the window manager has given the focus back to the frame.
    QTimer::singleShot(100, working, [working] {
      if (!working || !working->isVisible()) return;
      working->raise();
      working->activateWindow();
    });
  }
}

void Main::showColourControls() {
  const int32_t level = services().colorDepth ? services().colorDepth() : 3;
  for (int feq : {kWorkingIcon, static_cast<int>(Command::StopScripts2)})
    window().setProp(feq, ui::Prop::Hide, level > 2 ? 0 : 1);
}

void Main::showToolbar() {
  // POSITION.INI [System] Toolbar: 1 hides it, 2 asks for the small one, 0 or nothing leaves it to
  // the settings.
  const std::string style = files::globalIni().TryFetch("System", "Toolbar");
  const bool hide = style == "1" || ((style.empty() || style == "0") && files::GLO.HIDETOOLBAR);
  window().setProp(m->toolbar, ui::Prop::Hide, hide ? 1 : 0);
}

void Main::exitCommand() {
  if (files::GLO.TRAYONCLOSE) {
    m_exitConfirmed = false;
    restore();
    if (SchedulerActive &&
        ui::MESSAGE("Tasks will not execute if Orvane 2003 is not active.||Are you sure you want to close Orvane 2003?",
                    "Warning - Close Requested", ui::Icon::Question, ui::BUTTON::Yes | ui::BUTTON::No,
                    ui::BUTTON::No) != ui::BUTTON::Yes)
      return;
    m_exitConfirmed = true;
  }
  ui::POST(EVENT::CloseWindow);
}

ui::Level Main::TakeAccepted() {
  // The user's first command closes the splash (a minimised start leaves it to close by itself).
  if (m->splashThread != 0 && !m->startMinimized) {
    // Only while that thread still shows the splash: a closed splash's number may serve another window.
    const std::vector<ui::Window*> windows = ui::threadWindows(m->splashThread);
    if (!windows.empty() && windows.front()->manager() && windows.front()->manager()->procedureName() == "Splash")
      ui::POST(EVENT::CloseWindow, 0, m->splashThread);
    m->splashThread = 0;
  }
  if (command(ui::ACCEPTED())) return ui::Level::Notify;
  return WindowManager::TakeAccepted();
}

bool Main::command(int feq) {
  CommandFrame frame;
  frame.exit = [this] { exitCommand(); };
  frame.reset = [this] { Reset(); };
  frame.end = [] { ui::POST(EVENT::CloseDown); };
  frame.explorerView = [] { return startupSettings().explorerScheduleView; };
  frame.queuedScripts = [] { return int(ActiveScriptQueue.RECORDS()); };
  frame.stopScripts = [] { StopScripts(); };
  return RunCommand(feq, frame);
}

ui::Level Main::TakeEvent() {
  switch (int event = ui::EVENT()) {
    case EVENT::OpenWindow:
      // The working icon shows its first frame as the frame opens, not a tick later.
      tickFrame().setWorkingIcon(workingIcon(tickState().animationPhase, tickState().ScriptRunning, SchedulerActive != 0));
      // A minimised start takes its place from the last run too; with the tray it stays hidden.
      if (m->startMinimized) {
        (void)ui::FetchWindowPosition(files::globalIni(), "Main", window());
        if (!files::GLO.NOTRAY) window().setProp(0, ui::Prop::Hide, 1);
      }
      break;
    case EVENT::Iconize:
      tickState().unlocked = false;  // the system lock goes back on
      break;
    case EVENT::Moved:
    case EVENT::Sized:
      ui::FixNegativePosition(window());
      ui::SaveWindowPosition(files::globalIni(), window(), "Main");
      break;
    case EVENT::Timer:
      ui::POST(EVENT::TimerStep);
      return ui::Level::Notify;
    case EVENT::TimerStep:
      if (m_shutdownPending && momentNow() - double(kEndSessionDelay) / 8640000.0 > m_shutdownMoment) {
        m_shutdownPending = false;
        ui::POST(EVENT::CloseDown);
      }
      return ui::Level::Notify;
    case EVENT::CloseWindow:
      if (files::GLO.TRAYONCLOSE && !m_exitConfirmed) {
        window().setProp(0, ui::Prop::Hide, 1);
        tickState().unlocked = false;
        return ui::Level::Notify;
      }
      break;
    case EVENT::TrayLeftClick:
      m->tray.TakeTrayLeftClick();
      return ui::Level::Notify;
    case EVENT::TrayLeftDoubleClick:
      m->tray.TakeTrayLeftDoubleClick();
      return ui::Level::Notify;
    case EVENT::TrayRightClick:
      m->tray.TakeTrayRightClick();
      return ui::Level::Notify;
    case EVENT::TrayRightDoubleClick:
      return ui::Level::Notify;
    case EVENT::TrayRecreated:
      if (m->trayOpen) (void)m->tray.AddIcon(m->tray.GetIcon(), m->tray.GetTip());
      return ui::Level::Notify;
    case EVENT::HotKey:
      HotKeyPressed(m->hotKeys);
      return ui::Level::Notify;
    case EVENT::HotKeysChanged:
      m->hotKeys.UnActivate();
      m->hotKeys.KEYQ.clear();  // a key whose record went is let go
      LoadHotKeys(m->hotKeys);
      m->hotKeys.Activate();
      return ui::Level::Notify;
    case EVENT::TriggersChanged:
      LoadTriggers();
      return ui::Level::Notify;
    case EVENT::EndSession:
      // The other windows close now; the frame as soon as they have closed and the end-of-session
      // triggers have run, or at the latest on the first timer step 5 seconds later (a window
      // that asks its user something holds it no longer than that). A session that ends (a
      // SIGTERM) waits no longer than it must: the program may be killed a few seconds on.
      m_shutdownPending = true;
      m_shutdownMoment = momentNow();
      closeOtherThreads();
      closeWhenSessionSettled();
      return ui::Level::Notify;
    case EVENT::QueryEndSession:
    case EVENT::PowerStatusChange:
    case EVENT::LowBattery:
    case EVENT::QueryStandby:
    case EVENT::QuerySuspend:
    case EVENT::DeviceChange:
      takeSystemEvent(event);
      return ui::Level::Notify;
    case EVENT::Standby:
    case EVENT::Suspend:
    case EVENT::PowerOther:
      return ui::Level::Notify;
    case EVENT::RefreshAll:
      runnerState().NextCheckDate = rt::TODAY();
      runnerState().NextCheckTime = rt::CLOCK() + 200;
      files::FIXDATE(runnerState().NextCheckDate, runnerState().NextCheckTime);
      return ui::Level::Notify;
    case EVENT::TaskFormCancelled:
      if (m->watch.isOpen() && runnerState().RefreshPending > 0) runnerState().RefreshPending -= 1;
      return ui::Level::Notify;
    case EVENT::StopScripts:
      StopScripts();
      return ui::Level::Notify;
    case EVENT::ToolbarChanged:
      window().setProp(m->toolbar, ui::Prop::Hide, files::GLO.HIDETOOLBAR ? 1 : 0);
      return ui::Level::Notify;
    case EVENT::HideForCapture:
      window().setProp(0, ui::Prop::Hide, 1);
      return ui::Level::Notify;
    case EVENT::ShowAfterCapture:
      restore();
      showColourControls();
      return ui::Level::Notify;
    default:
      (void)event;
      break;
  }
  return WindowManager::TakeEvent();
}

}  // namespace ov::scheduler
