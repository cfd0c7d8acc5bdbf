/*
 * Builds the report program's frame window from one menu table and starts the chosen reports.
 * startReportProgram comes first: it sets up the data library, the INI names and the user that the
 * frame relies on. A menu choice and a report named on the command line take the same path, an
 * Accepted event that TakeAccepted looks up in m_items and hands to runMenuItem. The report itself
 * starts from a zero-delay timer, after the event has been handled. Reports receive their input
 * through globals such as GLO.ContactOrder, not through parameters.
 */
#include "reports/report_frame.h"

#include <QApplication>
#include <QMetaObject>
#include <QTimer>
#include <QWidget>

#include <cstring>

#include "datalib/config.h"
#include "datalib/files.h"
#include "datalib/globals.h"
#include "datalib/help.h"
#include "datalib/program_user.h"
#include "datalib/requests.h"
#include "datalib/startup.h"
#include "datalib/sys_shutdown_class.h"
#include "platform/rt/command_line.h"
#include "platform/rt/date_time.h"
#include "platform/rt/ini.h"
#include "platform/rt/paths.h"
#include "platform/rt/picture.h"
#include "platform/rt/process.h"
#include "platform/rt/text.h"
#include "platform/report/output.h"
#include "platform/ui/help_key.h"
#include "platform/ui/event.h"
#include "platform/ui/host.h"
#include "platform/ui/runtime.h"
#include "platform/ui/window_position.h"
#include "reports/calendar_report.h"
#include "reports/criteria.h"
#include "reports/custom_report.h"
#include "reports/other_reports.h"
#include "reports/schedule_reports.h"

namespace ov::reports {

namespace {

// Rows of one submenu must stand together, because Init starts a new submenu whenever the name
// changes. A tip must be "" rather than nullptr, since Init looks at its first character. A new
// report also needs its use name in kCompareOrder, or the command line cannot select it.
const ReportMenuItem kMenu[] = {
    {"?ReportsReportScheduleBriefSchedule", "&Brief Schedule", "Print schedule in a concise format", "&Schedule",
     ScheduleBriefReport, nullptr, 25000},
    {"?ReportsCalendar", "&Calendar", "Print schedule in a calendar format", "&Schedule", PrintCalendarReport,
     nullptr, 25000},
    {"?PrintSCH:KeyDate", "&All in Date Order", "Print ordered by Date", "&Schedule", ScheduleByDateReport, nullptr,
     50000},
    {"?PrintSCH:KeyCategory", "A&ll in Category Order", "Print ordered by Category", "&Schedule",
     ScheduleByCategoryReport, nullptr, 50000},
    {"?ReportsScheduleForspecificcategory", "&Specific Category", "Print schedule for one category only",
     "&Schedule", Print_SCH_OneCategory, nullptr, 25000},
    {"?ReportsScheduleChecklistStyle", "C&hecklist Style", "Brief Schedule in Daily Checklist Format", "&Schedule",
     ScheduleChecklistReport, nullptr, 25000},
    {"?ReportsScheduleMemoStyle", "&Memo Style", "Print memo style report", "&Schedule", ScheduleMemoReport, nullptr,
     25000},
    {"?ReportsPrintToDoList", "&Priority", "Print To Do List by Priority", "&To Do List", ToDoByPriorityReport,
     nullptr, 25000},
    {"?ReportsToDoListCategory", "&Category", "Print To Do List by Category", "&To Do List", ToDoByCategoryReport,
     nullptr, 25000},
    {"?ReportsContactsByName", "By &Last Name", "List of Contacts by Last Name", "&Contacts", ContactsReport,
     "Last Name", 25000},
    {"?ReportsContactsByFirstName", "By &First Name", "List of Contacts by First Name", "&Contacts", ContactsReport,
     "First Name", 25000},
    {"?ReportsContactsByCompany", "By &Company", "", "&Contacts", ContactsReport, "Company", 25000},
    {"?ReportsContactsWithinCategory", "By Categ&ory", "List of Contacts", "&Contacts", ContactsByCategoryReport,
     "Category", 25000},
    {"?ReportsScheduleEmailMessages", "Scheduled E-mail Messages", "", nullptr, ScheduledEmailsReport, nullptr,
     25000},
    {"?PrintCAT:KeyCategory", "Cate&gories", "Print ordered by Category", nullptr, CategoryListReport, nullptr, 25000},
    {"?SeparatorCustomReports", "", "", nullptr, nullptr, nullptr, 0},
    {"?ReportsCustomReports", "Custom &Reports", "Custom Reports", nullptr, CustomScheduleReport, nullptr, 25000},
};

// The order in which the command line's first word is compared with the use names.
constexpr const char* kCompareOrder[] = {
    "?ReportsCalendar", "?ReportsScheduleEmailMessages", "?ReportsScheduleMemoStyle",
    "?ReportsReportScheduleBriefSchedule", "?PrintSCH:KeyDate", "?PrintSCH:KeyCategory",
    "?ReportsScheduleForspecificcategory", "?ReportsScheduleChecklistStyle", "?ReportsPrintToDoList",
    "?ReportsToDoListCategory", "?ReportsContactsByName", "?ReportsContactsByFirstName",
    "?ReportsContactsByCompany", "?ReportsContactsWithinCategory", "?PrintCAT:KeyCategory",
    "?SeparatorCustomReports", "?ReportsCustomReports"};

// The main window. Init builds the menus and keeps each control's number, TakeAccepted compares
// the accepted control with those numbers, and Kill undoes what Init opened.
class MainFrame : public ui::WindowManager {
 public:
  explicit MainFrame(bool watchSession) : ui::WindowManager("Main"), m_watchSession(watchSession) {}

  ui::Level Init() override {
    files::APP.STARTUPTIME = rt::CLOCK();
    files::APP.STARTUPDATE = rt::TODAY();
    files::EXEPATH = rt::programFolder() + "/";  // ends in "/": blanks ending the folder's name stay
    files::GLOBALREQUEST = 0;
    files::GLOBALRESPONSE = 0;
    (void)files::Access_CATEGORIES.Open();
    (void)files::Access_CONFIGURATION.Open();
    (void)files::Access_HOLIDAYS.Open();
    // Set after the three opens whatever their results, so that Kill knows it has closing to do.
    m_filesOpened = true;

    ui::Window& w = window();
    w.setTitle(files::PRODUCTNAME.str() + " Reports " + files::VERSIONNUMBER.str());
    ui::setHelpId(w, "Reports");
    // The timer is in hundredths of a second, so 100 gives one event a second, which
    // TakeWindowEvent uses to refresh the status bar.
    w.kind(ui::WindowKind::Frame).at(-1, -1, 420, 240).resizable().timer(clampFrameTimer(100));
    w.statusZones({100, 100, 120, 60});
    const int file = w.menu("?FileMenu", "&File").feq();
    m_printSetup = w.item("?PrintSetup", "Print Setup ...", file).tip("Setup printer").feq();
    m_exit = w.item("?Exit", "E&xit", file).tip("Exit this application").feq();
    const int edit = w.menu("?EditMenu", "Edit").feq();
    m_cut = w.item("?Cut", "Cu&t", edit).tip("Remove item to the clipboard").feq();
    m_copy = w.item("?Copy", "&Copy", edit).tip("Copy item to the clipboard").feq();
    m_paste = w.item("?Paste", "&Paste", edit).tip("Paste contents of the clipboard").feq();
    const int reports = w.menu("?ReportsMenu", "&Reports").tip("Report data").feq();
    std::string current;
    int sub = 0;
    for (const ReportMenuItem& item : kMenu) {
      // The separator gets no entry in m_items. If the command line names it, no event is posted
      // and the frame just stays open.
      if (!item.run) {
        w.separator(reports);
        continue;
      }
      int parent = reports;
      if (item.submenu) {
        // This compares the text, not the pointers. The three contact orders and the category row
        // all say "&Contacts", so the first creates the submenu and the other three join it. Rows
        // without a submenu go straight into Reports and leave the current submenu as it is.
        if (current != item.submenu) {
          current = item.submenu;
          sub = w.menu(std::string("?") + rt::CLIP(item.submenu), item.submenu, reports).feq();
        }
        parent = sub;
      }
      ui::MenuControl& c = w.item(item.useName, item.caption, parent);
      if (*item.tip) c.tip(item.tip);
      // The address points into the static kMenu, so it stays valid as long as the program runs,
      // even after the window is gone.
      m_items.emplace_back(c.feq(), &item);
    }
    const int windowMenu = w.menu("?WindowMenu", "&Window").tip("Create and Arrange windows").feq();
    m_tile = w.item("?Tile", "T&ile", windowMenu).tip("Make all open windows visible").feq();
    m_cascade = w.item("?Cascade", "&Cascade", windowMenu).tip("Stack all open windows").feq();
    m_arrange = w.item("?ArrangeIcons", "&Arrange Icons", windowMenu).tip("Align all window icons").feq();
    const int help = w.menu("?HelpMenu", "&Help").tip("The user manual").feq();
    m_contents = w.item("?HelpContents", "&Contents", help).tip("View the contents of the help file").feq();
    m_index = w.item("?HelpIndex", "&Index", help).tip("Help (indexed)").feq();
    m_search = w.item("?HelpSearch", "&Search for Help On...", help).tip("Search for help on a subject").feq();
    m_howTo = w.item("?HelpOnHelp", "&How to Use Help", help).tip("How to use the user manual").feq();
    // A link whose address is not set is not offered.
    ui::MenuControl& web = w.item("?WebSite", "&Web Site", help);
    if (files::WebSiteAddress().empty()) web.disabled();
    m_webSite = web.feq();
    ui::MenuControl& support = w.item("?Support", "&E-mail for Support", help);
    if (files::SupportAddress().empty()) support.disabled();
    m_support = support.feq();
    m_about = w.item("?About", "&About", help).tip("About this program").feq();
    Open();
    // The clipboard commands need a text control with the focus, the window arrangement children
    // to arrange: greyed otherwise.
    w.onMenuShow(edit, [this] {
      // Checked each time the Edit menu is shown, because the focus may have moved since the last
      // time.
      for (int feq : {m_cut, m_copy, m_paste})
        window().setProp(feq, ui::Prop::Disable, ui::Window::focusTakesClipboard() ? 0 : 1);
    });
    // The previews are windows of their own beside the frame: Tile and Cascade place them too.
    w.onMenuShow(windowMenu, [this] {
      // With one preview open and no child windows, Tile and Cascade are enabled. Arrange Icons
      // looks at the frame's own children only, so it does not count previews.
      const bool any = window().childWindows() > 0 || !report::previewWindows().empty();
      window().setProp(m_tile, ui::Prop::Disable, any ? 0 : 1);
      window().setProp(m_cascade, ui::Prop::Disable, any ? 0 : 1);
      window().setProp(m_arrange, ui::Prop::Disable, window().childWindows(true) ? 0 : 1);
    });
    m_shutdown.Init(1, 1, m_watchSession);  // yes to both questions of the session's end
    m_position.Init(*this, files::globalIni(), true);
    AddItem(m_position);
    // Fills the day and time at once; otherwise those zones would stay blank until the first timer
    // event, about a second later.
    showStatus();
    // The report the command line names starts as if chosen from the menu.
    if (const ReportMenuItem* item = matchCommandLine(rt::COMMAND("1")))
      for (const auto& [feq, it] : m_items)
        if (it == item) ui::POST(ui::EVENT::Accepted, feq);
    return ui::Level::Benign;
  }

  // Reports are looked up first, by control number, then the fixed commands. Whatever is not
  // handled here goes to the base class, so a new command needs its own branch before the last
  // line.
  ui::Level TakeAccepted() override {
    const int f = ui::ACCEPTED();
    for (const auto& [feq, item] : m_items) {
      if (feq == f) {
        // The lambda runs after this method has returned, so it holds a copy of the pointer and no
        // reference to the frame or to the loop's variables. The row it points to is static.
        const ReportMenuItem* it = item;
        // The frame does not wait for the report.
        QTimer::singleShot(0, [it] { (void)runMenuItem(*it); });
        return ui::Level::Notify;
      }
    }
    if (f == m_exit) {
      // Exit posts the close event instead of ending the window here, so it takes the same way out
      // as the end of the desktop session.
      ui::POST(ui::EVENT::CloseWindow);
      return ui::Level::Notify;
    }
    if (f == m_about) {
      ReportAbout();
      return ui::Level::Notify;
    }
    if (f == m_printSetup) {
      printSetup();
      return ui::Level::Notify;
    }
    if (f == m_cut || f == m_copy || f == m_paste) {
      // The names carry their parentheses because clipboardAction looks them up as full Qt method
      // signatures.
      clipboardAction(f == m_cut ? "cut()" : f == m_copy ? "copy()" : "paste()");
      return ui::Level::Notify;
    }
    if (f == m_tile || f == m_cascade || f == m_arrange) {
      // Previews are not children of the frame, so each arrangement takes two calls, one for the
      // children and one for the previews.
      if (f == m_tile) {
        window().tileChildren();
        report::tilePreviews();
      } else if (f == m_cascade) {
        window().cascadeChildren();
        report::cascadePreviews();
      } else {
        window().arrangeIcons();
      }
      return ui::Level::Notify;
    }
    if (f == m_contents || f == m_index || f == m_search || f == m_howTo) {
      // The manual's pages for the index, the search and its own use.
      (void)files::ShowHelp(f == m_index ? "HelpIndex" : f == m_search ? "HelpSearch" : f == m_howTo ? "HowToUseHelp" : "");
      return ui::Level::Notify;
    }
    if (f == m_webSite) {
      (void)files::OpenWebSite();
      return ui::Level::Notify;
    }
    if (f == m_support) {
      (void)files::OpenSupportMail();
      return ui::Level::Notify;
    }
    return WindowManager::TakeAccepted();
  }

  ui::Level TakeWindowEvent() override {
    // No return here: after the status bar is refreshed, the timer event still goes on to the base
    // class.
    if (ui::EVENT() == ui::EVENT::Timer) showStatus();
    if (ui::EVENT() == files::ShutdownEvent::EndSession) {
      ui::POST(ui::EVENT::CloseWindow);
      return ui::Level::Notify;
    }
    return WindowManager::TakeWindowEvent();
  }

  // The session watch is stopped first, then the files are closed. Clearing m_filesOpened means a
  // second call does not close them again.
  ui::Level Kill() override {
    m_shutdown.Kill();
    if (m_filesOpened) {
      (void)files::Access_CATEGORIES.Close();
      (void)files::Access_CONFIGURATION.Close();
      (void)files::Access_HOLIDAYS.Close();
      m_filesOpened = false;
    }
    return WindowManager::Kill();
  }

 private:
  void showStatus() {
    window().setStatusText(3, statusDayText(rt::TODAY()));
    window().setStatusText(4, rt::FORMAT(rt::CLOCK(), "@t7"));
  }

  // The printer (or a PDF file) and the copies for every report from now on.
  void printSetup() { (void)report::PrintSetup(); }

  // The clipboard commands act on the text control that has the focus.
  static void clipboardAction(const char* slot) {
    // No widget may have the focus, and one that has it may lack the slot; both cases do nothing.
    // indexOfMethod needs the signature with parentheses, while invokeMethod takes the bare name,
    // so the last two characters are cut off: "copy()" becomes "copy".
    QWidget* focus = QApplication::focusWidget();
    if (focus && focus->metaObject()->indexOfMethod(slot) >= 0)
      QMetaObject::invokeMethod(focus, std::string(slot, std::strlen(slot) - 2).c_str());
  }

  // Pairs each report's control number with its row in kMenu. Init fills it; TakeAccepted and the
  // command-line start search it.
  std::vector<std::pair<int, const ReportMenuItem*>> m_items;
  ui::WindowPositionKeeper m_position;
  // Control numbers assigned in Init. They are compared with ui::ACCEPTED(), so a command added to
  // the menu needs its number kept here as well.
  int m_cut = 0, m_copy = 0, m_paste = 0, m_tile = 0, m_cascade = 0, m_arrange = 0;
  int m_printSetup = 0, m_exit = 0, m_contents = 0, m_index = 0, m_search = 0, m_howTo = 0, m_webSite = 0, m_support = 0, m_about = 0;
  bool m_filesOpened = false;
  // Only passed on to m_shutdown. The frame reacts to a posted EndSession event whether or not the
  // watch is on.
  bool m_watchSession;
  files::SysShutdownClass m_shutdown;
};

// A fixed set of texts with two buttons. Only Help is handled here; Close is named as the base
// class's CancelControl and left to it.
class AboutWindow : public ui::WindowManager {
 public:
  AboutWindow() : ui::WindowManager("ReportAbout") {}
  ui::Level Init() override {
    ui::Window& w = window();
    w.setTitle("About");
    w.at(-1, -1, 280, 152).minSize(279, 151);
    w.image("?Logo", "~orvane.jpg").at(10, 10, 60, 60);
    w.string("?Module", "Report Module").at(80, 10, 190, 12);
    w.string("?Version", "Version " + files::VERSIONNUMBER.str()).at(80, 30, 190, 10);
    w.string("?BuildLabel", "Build").at(80, 44, 30, 10);
    w.string("?Build", "274").at(112, 44, 60, 10);
    w.string("?Date", "09/28/02").at(80, 58, 100, 10);
    CancelControl = w.button("?Close", "Cl&ose").at(170, 130, 50, 14).feq();
    m_help = w.button("?Help", "&Help").at(224, 130, 50, 14).feq();
    Open();
    return ui::Level::Benign;
  }
  ui::Level TakeAccepted() override {
    if (ui::ACCEPTED() == m_help) {
      (void)files::ShowHelp("Reports");
      return ui::Level::Notify;
    }
    return ui::WindowManager::TakeAccepted();
  }

 private:
  int m_help = 0;
};

}  // namespace

std::span<const ReportMenuItem> reportMenu() { return kMenu; }

// The outer loop follows kCompareOrder and the inner one finds the row in kMenu, so a name must be
// in both tables to match. Case counts: "?reportscalendar" selects nothing. The separator's name
// does return a row, one whose run is nullptr, so callers must allow for that.
const ReportMenuItem* matchCommandLine(std::string_view argument) {
  const std::string arg = rt::CLIP(argument);
  for (const char* name : kCompareOrder) {
    if (arg != name) continue;
    for (const ReportMenuItem& item : kMenu)
      if (std::string_view(item.useName) == name) return &item;
  }
  return nullptr;
}

// The row must outlive the call, as the rows of kMenu do.
int runMenuItem(const ReportMenuItem& item) {
  if (!item.run) return 0;
  // Set right before the call because ContactsReport serves three menu items and tells them apart
  // only by this global. The reports clear it, so it must be set again for each run. Rows without
  // an order leave it untouched.
  if (item.contactOrder) GLO.ContactOrder = item.contactOrder;
  return item.run();
}

std::string statusDayText(int32_t today) {
  return rt::weekdayName(today) + ", " + rt::FORMAT(today, "@d17");
}

// Values inside the range pass unchanged: 40 stays 40, while 0 and 250 both become 100.
int clampFrameTimer(int hundredths) { return hundredths < 1 || hundredths > 100 ? 100 : hundredths; }

// GLO.USER is set before the users file is opened, so the program knows its user even when the
// file cannot be opened; in that case no record is looked up or added.
void IdentifyUser() {
  files::STANDARDCONFIGURATION();
  files::GLO.USER = files::ProgramUser();  // a name past the room was refused at the start
  if (files::Access_USERS.Open() != rt::Err::None) return;
  // The key field is set in a cleared record, so nothing left from an earlier read takes part in
  // the lookup.
  files::U_ = files::UserRec{};
  files::U_.User = files::GLO.USER.view();
  if (files::USERS.get(files::U_KeyUser) != rt::Err::None) {
    // Cleared and keyed again after the failed lookup, so the new record holds just the user name
    // and, when it fits, the folder.
    files::U_ = files::UserRec{};
    files::U_.User = files::GLO.USER.view();
    // The data folder, when the field holds its path whole; a longer path is left out, never cut.
    if (const std::string folder = rt::SHORTPATH("."); folder.size() <= files::U_.SourcePath.size())
      files::U_.SourcePath = folder;
    (void)files::Access_USERS.Insert();
  }
  (void)files::Access_USERS.Close();
}

// The order matters: the name check, the data library, the data folder, then the settings and the
// user. A name that comes back empty without a reason does not stop the start. On false, the
// product name, version and user have not been set here.
bool startReportProgram() {
  // A user whose name the users file cannot hold whole is refused before anything starts.
  if (std::string why; files::ProgramUser(&why).empty() && !why.empty()) {
    (void)ui::MESSAGE(why, "Orvane Reports", ui::Icon::Hand);
    return false;
  }
  // Window places and the preserved criteria live in POSITION.INI of the data folder, which is
  // current once the data library has found it.
  static rt::INIClass positions;
  positions.Init(".\\POSITION.INI");
  // The library is given the address of positions, which is static so that it outlives this
  // function.
  files::OV_FILES_INIT(nullptr, &positions);
  if (!files::CheckDataFile(false)) return false;
  loadPreservedCriteria();
  files::PRODUCTNAME = "Orvane 2002";
  // Read from the file that INI.FILENAME names at this point. The name is set to OV98.INI only
  // further down, so swapping the two steps could change where the custom name is looked up. A
  // blank entry keeps the default name.
  const std::string custom = rt::GETINI("Custom", "ProductName", "", files::INI.FILENAME.str());
  if (!rt::CLIP(custom).empty()) files::PRODUCTNAME = custom;
  files::VERSIONNUMBER = "3.41";
  files::INI.FILENAME = "OV98.INI";
  IdentifyUser();
  // Any number other than 0 turns the flag on: "5" is stored as 1. A missing entry reads as "0"
  // and leaves it off.
  files::DEBUG.ACTIVE = static_cast<uint8_t>(rt::textToNumber(rt::GETINI("Settings", "Debug", "0", "OV98.INI")) != 0);
  return true;
}

// The caller owns the window and has to run it; Init does the building, not the constructor.
std::unique_ptr<ui::WindowManager> makeMain(bool watchSession) { return std::make_unique<MainFrame>(watchSession); }

// Run returns when the window is closed, so the local object lives long enough. Unlike a report,
// it runs inside the frame's event handling.
void ReportAbout() {
  AboutWindow w;
  w.Run();
}

}  // namespace ov::reports
