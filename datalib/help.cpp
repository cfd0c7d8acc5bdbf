/*
 * Finds the manual page for a window's help id and opens it, along with the web site and support
 * mail, through the desktop's shell. ShowHelp asks HelpPage for a path; HelpPage locates the
 * manual through HelpFolder, then tries the id's own page, the topic table and the id's shorter
 * forms before it settles for the contents page. The manual and both links end in one helper that
 * starts the target and reports a failure to the user. The folder is looked up again on each
 * request, so there is no order of calls to keep.
 */
#include "datalib/help.h"

#include <cctype>
#include <filesystem>

#include "platform/rt/ini.h"
#include "platform/rt/process.h"
#include "platform/ui/help_key.h"
#include "platform/ui/host.h"

namespace ov::files {
namespace {

namespace fs = std::filesystem;

constexpr const char* kContents = "index.html";

// The windows that share a topic's page. A window whose help id is the name of a page of its own
// (Main, UpdateSchedule, UpdateScripting, BrowseScriptWizards) needs no line here; a window of a
// procedure ("UpdateScripting:GetAction") falls back to its procedure's line.
struct Topic {
  // The page is given without ".html", which HelpPage appends.
  std::string_view id, page;
};
// The whole id is looked up before anything is cut from it, so a window can have another topic
// than its procedure: "ViewAscii:ScriptKeys" leads to ScriptText, while plain "ViewAscii" leads to
// EventLog. Ids are compared exactly, case included, and the first matching row wins.
constexpr Topic kTopics[] = {
    // the main window and its small windows
    {"Ticker", "Main"}, {"Splash", "Main"}, {"About", "index"},
    {"Housekeeping", "Main"}, {"VerifyLinks", "Main"}, {"RescheduleAllTasks", "Reschedule"},
    // tasks
    {"UpdateSchedule:ExceptionsWindow", "Exceptions"}, {"Calendar", "UpdateSchedule"},
    {"Wizard:NewBirthdays", "Birthdays"},
    {"ExploreSchedule", "TaskLists"}, {"BrowseSchedule", "TaskLists"}, {"FindScheduleOnList", "TaskLists"},
    {"Function:SelectDateRange", "TaskLists"}, {"ExploreAttribute", "ListWindows"},
    {"ExploreColumnColors", "ListWindows"}, {"ExploreFilter", "ListWindows"}, {"ExploreGraph", "ListWindows"},
    {"ExploreListProperties", "ListWindows"}, {"ExplorePreferences", "ListWindows"},
    {"BrowseTaskCategories", "Categories"}, {"UpdateCategories", "Categories"},
    {"BrowseHolidays", "Holidays"}, {"UpdateHolidays", "Holidays"},
    {"BrowseTriggers", "Triggers"}, {"UpdateTriggers", "Triggers"},
    {"BrowseHotKeys", "HotKeys"}, {"UpdateHotKeys", "HotKeys"},
    {"ShowModalMessage", "Reminders"}, {"ShowMessageNormal", "Reminders"}, {"GenerateEmail", "Reminders"},
    // scripts
    {"BrowseScripting", "UpdateScripting"}, {"UpdateScriptingGetChild", "UpdateScripting"},
    {"UpdateScriptingGetChildFocus", "UpdateScripting"}, {"Script", "ScriptText"},
    {"ViewAscii:ScriptKeys", "ScriptText"}, {"StartScript", "ScriptText"}, {"FileActions", "UpdateScripting"},
    {"BrowseScriptTemplates", "BrowseScriptWizards"}, {"TemplateTokenAskFile", "BrowseScriptWizards"},
    {"TemplateTokenAskWindow", "BrowseScriptWizards"}, {"TemplateTokenAskText", "BrowseScriptWizards"},
    {"ViewQueue", "ScriptQueue"},
    // records
    {"BrowseContacts", "Contacts"}, {"UpdateContacts", "Contacts"}, {"BrowseContactCategories2Pane", "Contacts"},
    {"SelectContactCategories", "Contacts"}, {"UpdateContactCategories", "Contacts"},
    {"BrowseMessages", "Messages"}, {"UpdateMessages", "Messages"},
    {"BrowseToDoList", "ToDo"}, {"UpdateTodo", "ToDo"},
    {"BrowseClipboard", "Clipboard"}, {"UpdateClipboard", "Clipboard"}, {"SelectClipboardCategory", "Clipboard"},
    {"BrowseClipboardCategories", "Clipboard"}, {"UpdateClipboardCategories", "Clipboard"},
    // settings, users, the event log, the bug report, data repair
    {"Setup", "Settings"}, {"fPasswordValidation", "Settings"},
    {"BrowseUsers", "Users"}, {"UpdateUsers", "Users"}, {"UpdateOVUSD", "Users"},
    {"ViewAscii", "EventLog"}, {"BugReport", "BugReport"}, {"FileRepair", "FileRepair"},
    // the report program
    {"CustomReports", "Reports"}, {"UpdateCustomReport", "Reports"}, {"ReportParameters", "Reports"},
    {"SelectCalendarSettings", "Reports"}, {"SelectCategories", "Reports"}, {"SetReportTitle", "Reports"},
    {"ReportAbout", "Reports"}, {"QueryWizard", "Reports"}, {"PrintCalendarReport", "Reports"},
    {"CustomScheduleReport", "Reports"}, {"CategoryListReport", "Reports"}, {"ScheduledEmailsReport", "Reports"},
    {"Print", "Reports"}, {"SavedQueries", "ListWindows"}, {"QueryDescription", "ListWindows"},
    // the companions
    {"Import", "ImportExport"}, {"Export", "ImportExport"},
    {"Backup", "Backup"}, {"Restore", "Backup"},
    {"DisplayArchive", "Archiver"}, {"ArchiveComment", "Archiver"}, {"ArchiveProgress", "Archiver"},
    {"Password", "Archiver"}, {"SelectFiles", "Archiver"}, {"SystemInfo", "Archiver"}, {"ZipPreferences", "Archiver"},
    {"ZipInformation", "Archiver"}, {"FileComment", "Archiver"},
    {"FTPAction", "Ftp"}, {"ComposeMessage", "MailSender"},
};

std::string_view topicOf(std::string_view id) {
  for (const Topic& t : kTopics)
    if (t.id == id) return t.page;
  return {};
}

bool hasContents(const fs::path& folder) {
  // With the error code passed in, a folder that can't be examined counts as one without a manual
  // instead of throwing.
  std::error_code ec;
  return fs::is_regular_file(folder / kContents, ec);
}

// A help id names a page only when it is a plain name: no folder parts, nothing to climb out with.
bool plainName(std::string_view id) {
  // An empty id ends HelpPage's search before it starts, which gives the contents page.
  if (id.empty()) return false;
  for (char c : id)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == ':' || c == '.')) return false;
  // Single dots are allowed in a name, but two in a row are refused, and the loop above has
  // already ruled out slashes.
  return id.find("..") == std::string_view::npos;
}

// Starts the target with the program the desktop has for it. `what` is only the wording for the
// message, which also shows the target so that the user can open it by hand.
bool open(const std::string& target, std::string_view what) {
  rt::Started s = rt::shellOpen(target);
  if (s.ok()) {
    // The handle isn't needed once the start has succeeded, so it is given up here.
    rt::closeProgram(s.handle);
    return true;
  }
  ui::MESSAGE("Unable to open " + std::string(what) + ".||" + target +
                  "||Check that a web browser is installed and set as the desktop's default.",
              "Help", ui::Icon::Exclamation);
  return false;
}

}  // namespace

std::string HelpFolder() {
  // Installed, the programs lie in the prefix's lib/orvane (or a deeper library folder).
  const fs::path programs = rt::programFolder();
  // The folder beside the programs comes first, so a build uses its own pages even when a manual
  // is also installed.
  if (hasContents(programs / "help")) return (programs / "help").string();
  // Climbs one folder at a time. From /usr/lib/orvane it looks under /usr/lib, then under /usr,
  // where share/doc/orvane/help is found. The root itself is not searched, and the test for it is
  // needed to end the loop, because the parent of the root is the root again. A relative path ends
  // with an empty parent.
  for (fs::path up = programs.parent_path(); !up.empty() && up != up.root_path(); up = up.parent_path())
    if (hasContents(up / "share/doc/orvane/help")) return (up / "share/doc/orvane/help").string();
  return {};
}

// Each pass tries one form of the id and then either leaves the loop or shortens the id, so the
// search ends. An id that is not a plain name skips the search and gets the contents page.
std::string HelpPage(std::string_view helpId) {
  const std::string folder = HelpFolder();
  if (folder.empty()) return {};
  // A window of a procedure ("UpdateScripting:GetAction") shares its procedure's page when it
  // has none of its own.
  for (std::string id(helpId); plainName(id);) {
    std::error_code ec;
    fs::path page = fs::path(folder) / (id + ".html");
    if (fs::is_regular_file(page, ec)) return page.string();
    // The table is asked only when the id has no page of its own, so adding a page with the id's
    // name overrides its row. If the topic's page is absent, the search goes on with the shorter
    // id.
    if (const std::string_view topic = topicOf(id); !topic.empty()) {
      page = fs::path(folder) / (std::string(topic) + ".html");
      if (fs::is_regular_file(page, ec)) return page.string();
    }
    // Cutting at the last colon drops one level per pass: "A:B:C" becomes "A:B", then "A". An id
    // that starts with its only colon becomes empty, which ends the loop.
    const size_t colon = id.rfind(':');
    if (colon == std::string::npos) break;
    id.resize(colon);
  }
  // HelpFolder accepts a folder only if this page is in it, so it needs no further check.
  return (fs::path(folder) / kContents).string();
}

bool ShowHelp(std::string_view helpId) {
  const std::string page = HelpPage(helpId);
  // The path is empty only when no manual folder was found; an unknown id still gets the contents
  // page.
  if (page.empty()) {
    ui::MESSAGE("The user manual is not installed.||Its pages belong in the folder \"help\" beside the programs.",
                "Help", ui::Icon::Exclamation);
    return false;
  }
  return open(page, "the user manual");
}

void UseHelpKey() {
  // The result can be dropped because ShowHelp has already told the user about a failure.
  ui::setHelpHandler([](const std::string& id) { (void)ShowHelp(id); });
}

std::string WebSiteAddress() { return rt::GETINI("Custom", "WebSite", "", "OV98.INI"); }
std::string SupportAddress() { return rt::GETINI("Custom", "SupportAddress", "", "OV98.INI"); }

bool OpenWebSite() {
  const std::string address = WebSiteAddress();
  // An empty address gives false without a message; only a failed start shows one.
  return !address.empty() && open(address, "the web site");
}

bool OpenSupportMail() {
  const std::string address = SupportAddress();
  if (address.empty()) return false;
  // The setting may be stored with or without "mailto:". The prefix is added only when absent, so
  // that the target is opened as a mail.
  return open(address.starts_with("mailto:") ? address : "mailto:" + address, "a mail to the support address");
}

}  // namespace ov::files
