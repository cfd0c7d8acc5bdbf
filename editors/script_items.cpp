/*
 * Holds the window-free work behind the script item windows: translating between the labels a user
 * picks and the values stored in an item, packing form options into fixed-width fields, and
 * reading, replacing, importing, exporting and printing whole scripts. The database work goes
 * through the shared SCR buffer with SCRIPTING positioned by its ID and Sequence key, so the
 * whole-script functions save SCR before reading or writing and put it back afterwards. Replacing
 * a script first deletes the task's items and then adds the new ones, with one transaction around
 * both steps. An import follows a fixed order of begin, repeated step and finish, and finish
 * closes what begin opened.
 */
#include "editors/script_items.h"

#include <algorithm>
#include <climits>
#include <filesystem>

#include "datalib/date_string_functions.h"
#include "datalib/files.h"
#include "datalib/script_actions.h"
#include "datalib/script_exchange.h"
#include "datalib/script_status.h"
#include "platform/files/file.h"
#include "platform/files/transaction_owner.h"
#include "platform/rt/fixed_string.h"
#include "platform/rt/text.h"
#include "platform/ui/runtime.h"

namespace ov::editors {

int32_t NewScriptItemOwner = 0;
uint8_t ScriptTemplateMode = 0;
int ScriptTemplateThread = 0;

// The thread number means something only while the mode is on, so both are tested; the flag alone
// would also turn a task's list on another thread to template items.
bool TemplateModeHere() { return ScriptTemplateMode != 0 && ScriptTemplateThread == ui::THREAD(); }

namespace act = files::action;
using files::SCR;
using rt::Err;

namespace {

// Bounds only the search for a free number during an import. Numbering itself starts after the
// task's highest sequence, whatever that is.
constexpr int32_t kLastImportSequence = 999;

// One translation from a label to what is stored: action goes into Action and kind into DDEType.
// An empty kind means the label does not settle the sub-action.
struct Picked {
  std::string_view label, action, kind;
};
// The labels that stand for a file sub-action or another stored name, in the order they are tried.
constexpr Picked kPicked[] = {
    {"Copy Files", act::kFileActions, "Copy"},
    {"Move Files", act::kFileActions, "Move"},
    {"Delete Files", act::kFileActions, "Delete"},
    {"Zip Files", act::kFileActions, "Zip"},
    {"Unzip Files", act::kFileActions, "Unzip"},
    {"Rename Files", act::kFileActions, "Rename"},
    {"Recycle Files", act::kFileActions, "Recycle"},
    {"Make Directory", act::kFileActions, "Make Directory"},
    {"Remove Directory", act::kFileActions, "Remove Directory"},
    {"Get Date", act::kFileActions, "Get File Date"},
    {"Get Time", act::kFileActions, "Get File Time"},
    {"Get Size", act::kFileActions, "Get File Size"},
    {"Log Windows", act::kFileActions, "Log Windows"},
    {"Download web page", act::kFileActions, "HTTP Download"},
    {"FTP Upload", act::kFileActions, "FTP Upload"},
    {"FTP Download", act::kFileActions, "FTP Download"},
    {"Other...", act::kFileActions, ""},
    {"System Command", act::kSystem, ""},
};

// Braces enclose a submenu and bars separate entries. Choices are counted through the submenus in
// order, so the submenu titles take no number: Send Keys is 1, If Window is 5, Copy is 11 and
// Comment is 37.
constexpr std::string_view kQuickMenu =
    "Basic{Send Keys|Set Focus|Wait|Display Message}|Values/Conditions{If Window|If Time|If Value|If File "
    "Exists|End If|Set Value}|File{Copy|Move|Delete|Zip|Unzip|Rename|Recycle|Make Directory|Remove "
    "Directory|Get Date|Get Time|Get Size|Log Windows}|Internet{Download web page|FTP Upload|FTP Download|Send "
    "E-mail|Get E-mail}|Program{Start Program|Close Program|System Command}|Loop{Start Loop|End Loop|Exit "
    "Loop}|Script Control{Exit Script|Start Script}|Comment";

// Entry n - 1 belongs to the nth choice of kQuickMenu, so both lists must change together and in
// the same order. The texts may differ: choice 11 reads "Copy" in the menu but gives "Copy Files"
// here, which ConvertPickedAction turns into the file action and its sub-action.
constexpr std::string_view kQuickLabels[] = {
    "Send Keys", "Set Focus", "Wait", "Display Message", "If Window...", "If Time Elapsed...", "If Value...",
    "If File Exists...", "...End If", "Set Value", "Copy Files", "Move Files", "Delete Files", "Zip Files",
    "Unzip Files", "Rename Files", "Recycle Files", "Make Directory", "Remove Directory", "Get Date", "Get Time",
    "Get Size", "Log Windows", "Download web page", "FTP Upload", "FTP Download", "Send Email", "Get Email",
    "Start Program", "Close Program", "System", "Start Loop", "...End Loop", "Exit Loop", "Exit Script",
    "Start Script", "Comment"};
// Catches a label added or dropped here, but not two labels swapped or a change made to kQuickMenu
// alone.
static_assert(std::size(kQuickLabels) == 37);

struct Help {
  std::string_view action, text;
};
// Searched by exact, case-sensitive action name. Some actions stand under two names with the same
// text, such as "DDE" and its long form, so a change to one text belongs in both entries.
const Help kHelp[] = {
    {"Comment", "Enter a comment. This action can also be used to temporarily disable an existing action."},
    {"System",
     "Select the system command you wish to have performed.  Warning:  Script items following this one will not "
     "be executed if the command includes rebooting or shutting down."},
    {"Display Message",
     "This will display a message with a title.  If \"Use Standard Message Dialog\" is checked, the desktop's "
     "standard message box will be displayed.  If the \"buttons\" fields is not filled in, a single \"OK\" button will be used.  "
     "If buttons are specified, those buttons will be displayed on the message window, and a value called RESPONSE "
     "will be filled with the button number.  Example:  \"&Yes|&No\" will result in 2 buttons, and RESPONSE will be "
     "set to 1 if Yes is pressed, 2 if No is pressed."},
    {"Start Program",
     "This will start another program.  Enter a program to run in the \"command\" field, or use the BROWSE button "
     "to select one in the file dialog.  You can also enter the name of a document (for example, "
     "\"report.pdf\"): it opens in the program the desktop uses for it. Optionally, you may enter a path in the \"Start In\" field.  When "
     "you select a program in step 1, this path is defaulted to the path in which the program is located.  If you "
     "leave this blank, the program you have entered will be run from the current (Orvane) folder (directory).  "
     "Press the Advanced button for special startup parameters such as \"wait for program end\" ([EXITCODE] value "
     "will be set - consult help for more information), \"start minimized\" and \"print document\"."},
    {"Close Program",
     "Specify a window title or a program by name (its file name, or its full path).  A program this script "
     "started is closed before any other of that name; leave the \"executable\" field blank to close the "
     "program this script started last.  A window of Orvane itself is never closed, and nothing is closed when "
     "nothing matches: the step fails and the event log says so.  Usually sending [AltF4] lets you shut down an "
     "application in a safe way."},
    {"Exit Script",
     "Exit Script:  This will exit the script at this point. Usually this script action is used in conjunction "
     "with an \"If...\" script action."},
    {"Send Keystrokes",
     "Enter the keys you wish to send to the application that currently has \"focus\".  This would be the "
     "program you just started, or another that you specifically or manually focused on.  To enter special "
     "keycodes, use the square braces (\"[]\") and a keystroke name.  For example \"[AltB]\" would send an Alt-B "
     "to the program with focus."},
    {"Send Keys",
     "Enter the keys you wish to send to the application that currently has \"focus\".  This would be the "
     "program you just started, or another that you specifically or manually focused on.  To enter special "
     "keycodes, use the square braces (\"[]\") and a keystroke name.  For example \"[AltB]\" would send an Alt-B "
     "to the program with focus."},
    {"DDE (Dynamic Data Exchange)",
     "This executes a DDE command of your choice with the application you specify.  Note that the application "
     "must already be running.  Consult the documentation of the application you are communicating for specific "
     "topics and commands to use."},
    {"DDE",
     "This executes a DDE command of your choice with the application you specify.  Note that the application "
     "must already be running.  Consult the documentation of the application you are communicating for specific "
     "topics and commands to use."},
    {"Set Focus",
     "This script action gives the \"focus\" to another application.  Enter one of the following:  |  (a) The "
     "exact title - for example, \"Connect To\" (not case sensitive).  (b) The first few unique characters "
     "followed by an asterisk - for example: \"Untitled - *\".  (c) An asterisk followed by a phrase to find "
     "anywhere in the window title - for example, \"*gedit\"."},
    {"Wait",
     "This script action waits for a number of seconds to pass, and/or a window with a specific title to appear.  "
     "Leave blank whichever does not apply.  For the window, enter:  (a) The exact title - for example, \"Connect "
     "To\" (not case sensitive).  (b) The first few unique characters followed by an asterisk - for example: "
     "\"Untitled - *\".  (c) An asterisk followed by a phrase to find anywhere in the window title. Example: "
     "\"*gedit\"  (d) A tilde followed by (a), (b), or (c) above to wait for a window to NOT exist (disappear). "},
    {"If Window...",
     "The script items you enter between this item and the next \"End If\" item will only execute if the "
     "condition you specify is true.  For the window title, you can enter:   (a) The exact title - for example, "
     "\"Connect To\" (not case sensitive).  (b) The first few unique characters followed by an asterisk - for "
     "example: \"Untitled - *\".  (c) An asterisk followed by a phrase to find anywhere in the window title. "
     "Example: \"*gedit\""},
    {"If Time Elapsed...",
     "The script items you enter between this item and the next \"End If\" item will only execute if the "
     "condition you specify is true.  The time elapsed is measured from the execution of the first script item "
     "to this script item, in seconds."},
    {"If File Exists...",
     "The script items you enter between this item and the next \"End If\" item will only execute if the "
     "condition you specify is true.  Wildcards can be used in the file name."},
    {"...End If", ""},
    {"Start Loop",
     "The script items you enter between this item and the next \"End Loop\" item will be executed repeatedly.  "
     "Press F1 for more information."},
    {"Exit Loop", "Stop repeating actions in the loop."},
    {"...End Loop",
     "The script items you enter between this item and the previous \"Start Loop\" item will be executed "
     "repeatedly."},
    {"If Value...",
     "Evaluate a previously set value.  You can compare it to a constant or another value.  Use square brackets "
     "to indicate another value.  Example:  SAVESIZE <> [FILESIZE] or FILESIZE <> 0.   Note that there are "
     "reserved system values TODAY, DATE, TIME, NOW, FILESIZE, FILEDATE, FILETIME, and FOCUS."},
    {"Start Script",
     "Import and execute a script on-the-fly.  \"Insert\" loads the external script into the current location, "
     "and when the external script has completed, continues with the current script.  \"Jump\" loads the "
     "external script into the current location, and when the external script has completed, does not continue "
     "with the current script.  \"Append\" loads the external script onto the end of all executing scripts."},
    {"Send Email", "Send a message via the Internet."},
    {"Get Email", "Retrieve messages and attachments from a \"POP\" server via the Internet."},
    {"Set Value",
     "Set a value to a constant or another value.  Use square brackets to indicate another value.  Example:  "
     "Value Name: SAVESIZE, Value: [FILESIZE] or Value Name: DAY, Value: MONDAY.   Note that there are reserved "
     "system values TODAY, DATE, TIME, NOW, FILESIZE, FILEDATE, FILETIME, and FOCUS."},
    {"File Actions",
     "Perform a file-related action such as copy, move, delete, upload, download, test size, etc.  A system value "
     "is set automatically; it contains the result of the operation.  For example Get File Size creates or "
     "updates a FILESIZE value that can be evaluated with the \"If Value...\" script command."},
};

// Pairs the text the form shows with the code kept in the third character of DDEApplicationName.
// Reading and writing both search this table, so a new mode needs only a new row, while changing a
// code alters how items already stored are read.
const std::vector<std::pair<std::string_view, char>> kWindowModes = {
    {"Start and give focus", '1'},          {"Start minimized with focus", '2'},
    {"Start maximized with focus", '3'},    {"Start minimized without focus", '7'},
    {"Start without focus", '8'},           {"Start hidden", 'H'},
};

const std::vector<std::string_view> kCommandTemplates = {
    "KEYS keys",
    "FOCUS window_title optional_contents",
    // The reader takes a leading combination word, so both WAIT forms spell theirs first.
    "WAIT Either 999 window_title optional_content",
    "WAIT Both 999 window_title optional_content",
    "DISPLAY message title button_text /WAIT",
    "START program_to_start start_in WAIT=999 /TRANSLATE",
    "IF value_name < compare_to_this",
    "IF value_name > compare_to_this",
    "IF value_name = compare_to_this",
    "IF value_name <> compare_to_this",
    "IFTIME 999",
    "IFTIMELESS 999",
    "IFWINDOW window_title",
    "IFNOTWINDOW window_title",
    "END",
    "FILE Copy filename_1 filename_2",
    "FILE Move filename_1 filename_2",
    "FILE Delete filename_1",
    "FILE \"Make Directory\" filename_1",
    "FILE \"Remove Directory\" filename_1",
    "FILE \"Get File Date\" filename_1",
    "FILE \"Get File Time\" filename_1",
    "FILE \"Get File Size\" filename_1",
    "FILE \"If File Exists\" filename_1",
    "FILE \"Log Windows\" filename_1",
    "SET value_name value",
    "SCRIPT script_filename \"Insert (Execute and continue)\"",
    "CLOSE program_file_name",
    "EMAIL 999",
    "EXIT",
};

// A fixed-width slice (1-based) of a field without its trailing blanks.
std::string slice(std::string_view field, size_t from, size_t len) {
  // Positions count from 1, so slice(command, 129, 64) takes offsets 128 to 191. A start past the
  // end gives empty text instead of making substr throw, and so does 0, because 0 - 1 wraps to the
  // largest size_t.
  if (from - 1 >= field.size()) return {};
  return rt::CLIP(field.substr(from - 1, len));
}

// Gives exactly width bytes. A long value is cut at a character boundary, so a multi-byte
// character that would straddle the limit is dropped whole and blanks fill its place.
std::string padded(std::string_view value, size_t width) {
  std::string out(value.substr(0, rt::utf8CutLength(value, width)));
  out.resize(width, ' ');
  return out;
}

// Starts a transaction on SCRIPTING; false when it could not begin (the writes then go on without).
bool beginScripting() { return db::LOGOUT(1, {&files::SCRIPTING}) == Err::None; }

// Commits when the work succeeded and rolls back when it or the commit failed. Without a
// transaction of its own it passes err through untouched, which leaves the decision to whoever
// holds the outer one.
Err endScripting(bool inTransaction, Err err) {
  if (!inTransaction) return err;
  if (err == Err::None) {
    err = db::COMMIT();
    if (err == Err::None) return err;
  }
  // The error text is copied before the rollback, which is itself a database call and could
  // replace it; setError then puts the first reason back for the caller to show.
  const std::string why = rt::ERROR();
  (void)db::ROLLBACK();
  rt::setError(err, files::SCRIPTING.label(), why);
  return err;
}

// Walks the key from the task's first item and deletes until another task's item or the end of the
// file turns up. It overwrites SCR and opens no transaction, so callers save the buffer and decide
// what the deletions belong to.
Err deleteItemsOf(int32_t task) {
  files::SCRIPTING.clear();
  SCR.ID = task;
  // The lowest possible sequence places the start before every item of the task, including any
  // with a negative number.
  SCR.Sequence = INT32_MIN;
  Err err = files::SCRIPTING.setFrom(files::SCR_KeyID);
  // The ID is compared only after next() has filled SCR, and before the delete, so the first item
  // of the following task is read but not removed.
  while (err == Err::None && (err = files::SCRIPTING.next()) == Err::None && SCR.ID == task)
    err = files::SCRIPTING.deleteRecord();
  // Running off the end of the file is how the walk ends for the last task in key order, so it
  // counts as success. Any other error goes back to the caller, who has to undo the deletions made
  // so far.
  return err == Err::NotAvailable || err == Err::None ? Err::None : err;
}

// The highest sequence of the task's items; 0 when it has none.
int32_t lastSequence(int32_t task) {
  files::SCRIPTING.clear();
  SCR.ID = task;
  // The mirror of the start in deleteItemsOf: from the highest possible sequence, one step back
  // lands on the task's last item. If the task has none, the step lands on an earlier task's item,
  // which the ID test rejects.
  SCR.Sequence = INT32_MAX;
  if (files::SCRIPTING.setFrom(files::SCR_KeyID) == Err::None && files::SCRIPTING.previous() == Err::None &&
      SCR.ID == task)
    return SCR.Sequence;
  return 0;
}

}  // namespace

// ---- choosing an action --------------------------------------------------------------------------

void ConvertPickedAction(files::ScriptingRec& item) {
  // The label is copied out first because the assignment to item.Action below overwrites the field
  // it came from.
  const std::string label = rt::CLIP(item.Action.view());
  for (const Picked& p : kPicked) {
    if (label != p.label) continue;
    item.Action = p.action;
    // A label with its own sub-action replaces DDEType. "Other..." has none, so an item already
    // holding "Rename" keeps it and only a blank one becomes "Recycle". For "System Command"
    // DDEType is left alone.
    if (p.action == act::kFileActions) {
      if (!p.kind.empty())
        item.DDEType = p.kind;
      else if (item.DDEType.isBlank())
        item.DDEType = "Recycle";
    }
    return;
  }
}

// The reverse of ConvertPickedAction for showing a stored item. Sub-actions without a label here,
// such as "Rename" or "Get File Size", come out as "Other..."; converting that back keeps DDEType,
// so the round trip loses nothing.
std::string PickerLabelFor(const files::ScriptingRec& item) {
  const std::string action = rt::CLIP(item.Action.view());
  if (action == act::kFileActions) {
    const std::string kind = rt::CLIP(item.DDEType.view());
    if (kind == "Copy") return "Copy Files";
    if (kind == "Move") return "Move Files";
    if (kind == "Delete") return "Delete Files";
    if (kind == "Zip") return "Zip Files";
    if (kind == "Unzip") return "Unzip Files";
    if (kind == "HTTP Download") return "Download web page";
    // For these two the stored sub-action and the picker label are the same text.
    if (kind == "FTP Upload" || kind == "FTP Download") return kind;
    return "Other...";
  }
  if (action == act::kSystem) return "System Command";
  return action;
}

std::string_view QuickActionMenu() { return kQuickMenu; }

std::string_view QuickActionLabel(int n) {
  // The menu counts from 1, so 0 or a negative number, as well as anything above 37, gives an
  // empty label; 5 gives "If Window...".
  if (n < 1 || n > static_cast<int>(std::size(kQuickLabels))) return {};
  return kQuickLabels[n - 1];
}

std::string ActionHelpText(std::string_view action, size_t size) {
  const std::string name = rt::CLIP(action);
  // The cut falls on a character boundary, so the result can be a few bytes shorter than size. An
  // action listed with an empty text, such as "...End If", looks the same to the caller as one not
  // listed.
  for (const Help& h : kHelp)
    if (h.action == name) return std::string(h.text.substr(0, rt::utf8CutLength(h.text, size)));
  return {};
}

// ---- texts of the item form ----------------------------------------------------------------------

std::string AppendKeyCode(std::string_view keystrokes, std::string_view modifier, std::string_view key) {
  // All parts lose their trailing blanks, since form fields are blank-padded: "abc  " with "Ctrl"
  // and "a" gives "abc[Ctrl-a]". Blanks typed at the end of the keystrokes are therefore dropped
  // as well.
  const std::string mod = rt::CLIP(modifier);
  if (!mod.empty()) return rt::CLIP(keystrokes) + "[" + mod + "-" + rt::CLIP(key) + "]";
  return rt::CLIP(keystrokes) + "[" + rt::CLIP(key) + "]";
}

std::string AppendValueName(std::string_view keystrokes, std::string_view name) {
  return rt::CLIP(keystrokes) + "[" + rt::CLIP(name) + "]";
}

// The item's general fields are reused here: Path holds the value name, Command the value or the
// INI entry, and the two DDE fields the INI file and section. Name DAY with value MONDAY shows as
// "[DAY] =MONDAY". A type that is neither of the two INI kinds gets this plain form.
std::string SetValuePreview(const files::ScriptingRec& item) {
  const std::string type = rt::CLIP(item.DDEType.view());
  const std::string name = rt::CLIP(item.Path.view()), value = rt::CLIP(item.Command.view());
  const std::string file = rt::CLIP(item.DDEApplicationName.view()), section = rt::CLIP(item.DDEApplicationTopic.view());
  if (type == "Set value from INI") return "[" + name + "] =" + value + " under [" + section + "] in " + file;
  if (type == "Set INI from value") return value + " under [" + section + "] in " + file + " = " + "[" + name + "]";
  return "[" + name + "] =" + value;
}

std::string ProgramStartFolder(std::string_view file) {
  // Both separators are accepted on every platform. "/opt/app/run" gives "/opt/app", and a file
  // directly under the root, such as "/run", gives empty text.
  const size_t at = file.find_last_of("\\/");
  if (at == std::string_view::npos) return std::string(file);
  return std::string(file.substr(0, at));
}

const std::vector<std::pair<std::string_view, char>>& StartWindowModes() { return kWindowModes; }

// Unpacks the flags by position: wait, priority, window mode, translate, run as user. "12H10"
// reads as wait, Normal priority, "Start hidden", translate on and no other user. Unknown or blank
// characters fall back to the defaults.
StartOptions ReadStartOptions(const files::ScriptingRec& item) {
  StartOptions o;
  const std::string_view name = item.DDEApplicationName.view();
  // Positions beyond the field read as blank, so a short or empty name gives default options
  // instead of an access past its end.
  auto at = [&](size_t i) { return i < name.size() ? name[i] : ' '; };
  // Any digit from 1 to 9 counts as set here and for asUser, although WriteStartOptions writes
  // only '0' or '1'.
  o.wait = at(0) >= '1' && at(0) <= '9';
  o.asUser = at(4) >= '1' && at(4) <= '9';
  o.priority = at(1) == '1' ? "Low" : at(1) == '3' ? "High" : "Normal";
  o.windowMode = "Start and give focus";
  for (const auto& [mode, code] : kWindowModes)
    if (at(2) == code) o.windowMode = mode;
  o.stopWaitingAfter = item.TimeElapsed;
  o.startType = slice(item.DDEApplicationTopic.view(), 1, 20);
  if (o.startType.empty()) o.startType = "Open";
  o.translate = at(3) == '1';
  // The three parts lie at offsets 0, 64 and 128. This relies on view() giving the field with its
  // padding, since substr(64, 64) throws on a text shorter than 64 characters.
  const std::string_view command = item.DDECommand.view();
  o.user = slice(command, 1, 64);
  o.password = files::plainPassword(command.substr(64, 64));  // scrambled when read from a script file
  o.domain = slice(command, 129, 64);
  return o;
}

// The counterpart of ReadStartOptions and bound to the same positions. It writes single characters
// into DDEApplicationName, so the field must hold at least five; whatever follows the fifth stays
// as it was.
void WriteStartOptions(const StartOptions& o, files::ScriptingRec& item) {
  char* name = item.DDEApplicationName.data();
  // A mode text not found in kWindowModes is stored as '1', the same "Start and give focus" that
  // reading falls back to.
  char mode = '1';
  for (const auto& [text, code] : kWindowModes)
    if (o.windowMode == text) mode = code;
  name[2] = mode;
  name[1] = o.priority == "Low" ? '1' : o.priority == "High" ? '3' : '2';
  name[0] = o.wait ? '1' : '0';
  name[4] = o.asUser ? '1' : '0';
  // Each part is filled out to 64 bytes so that the next one starts where the reader cuts it: a
  // user "bob" is followed by 61 blanks before the password begins.
  item.DDECommand = padded(o.user, 64) + padded(o.password, 64) + padded(o.domain, 64);
  name[3] = o.translate ? '1' : '0';
  item.TimeElapsed = o.stopWaitingAfter;
  item.DDEApplicationTopic = o.startType.substr(0, rt::utf8CutLength(o.startType, 20));
}

// ---- whole scripts -------------------------------------------------------------------------------

namespace {

// Sets the error as well as returning it, so a caller that shows rt::ERROR() gets a text for this
// refusal too.
Err othersChangeOpen() {
  rt::setError(Err::LogoutActive, files::SCRIPTING.label());
  return Err::LogoutActive;
}

}  // namespace

Err DeleteScriptItems(int32_t task, bool currentTask) {
  // With currentTask set, the task argument is ignored and the ID comes from the SCH buffer, which
  // the caller must have loaded.
  if (currentTask) task = files::SCH.ID;
  const files::ScriptingRec saved = SCR;
  Err err = Err::None;
  // Another window's change of many records holds the transaction: deleted into it, the items
  // would come back when it is undone. Nothing is deleted.
  if (db::loggedOutByOther()) return othersChangeOpen();
  // Inside a transaction the caller already holds, no second one is started and nothing is
  // committed or rolled back here; on an error the caller has to undo it.
  if (db::isLoggedOut()) {
    err = deleteItemsOf(task);  // part of the caller's transaction
  } else if ((err = db::LOGOUT(1, {&files::SCRIPTING})) == Err::None) {
    err = endScripting(true, deleteItemsOf(task));
  }
  // A transaction that cannot begin (another program writing) deletes nothing: deleting record by
  // record without one could leave half a script behind.
  SCR = saved;
  // SCR is restored on success and failure alike, so the item the caller was working on is back in
  // the buffer. Only the buffer returns, not the position of SCRIPTING, so a caller in the middle
  // of a walk must set its place again.
  return err;
}

// Returns the items as full copies of the record, which is what lets RestoreScriptItems write them
// back later. On a read error the vector keeps the items read so far, so the result must be
// checked before it is used as a whole script.
Err ReadScriptItems(int32_t task, std::vector<files::ScriptingRec>& items) {
  items.clear();
  const files::ScriptingRec saved = SCR;
  files::SCRIPTING.clear();
  SCR.ID = task;
  SCR.Sequence = INT32_MIN;
  Err err = files::SCRIPTING.setFrom(files::SCR_KeyID);
  while (err == Err::None && (err = files::SCRIPTING.next()) == Err::None && SCR.ID == task) items.push_back(SCR);
  SCR = saved;
  // The end of the file is the normal finish for the task with the highest ID, and a task without
  // items gives an empty vector and no error.
  return err == Err::NotAvailable ? Err::None : err;
}

Err CopyScriptItems(int32_t from, int32_t to) {
  if (from == to) return Err::None;  // a copy onto itself would first delete what it copies
  // The source is read into memory completely before RestoreScriptItems deletes anything. A source
  // without items therefore leaves the target empty too.
  std::vector<files::ScriptingRec> items;
  Err err = ReadScriptItems(from, items);
  if (err != Err::None) return err;
  for (files::ScriptingRec& item : items) item.ID = to;
  return RestoreScriptItems(to, items);
}

Err RestoreScriptItems(int32_t task, const std::vector<files::ScriptingRec>& saved) {
  const files::ScriptingRec kept = SCR;
  // Inside the caller's transaction the writes are part of it. Without one of its own (another
  // program writing) nothing is replaced: a failure part-way would leave half a script.
  if (db::loggedOutByOther()) return othersChangeOpen();  // as for DeleteScriptItems
  // Decides who ends the transaction. When the caller holds one, endScripting gets false and only
  // hands the error back, so the old items return only if the caller rolls back.
  const bool inCallers = db::isLoggedOut();
  Err err = inCallers ? Err::None : db::LOGOUT(1, {&files::SCRIPTING});
  if (err != Err::None) return err;
  const bool inTransaction = !inCallers;
  err = deleteItemsOf(task);
  for (size_t i = 0; err == Err::None && i < saved.size(); ++i) {
    SCR = saved[i];
    // Items are added under the given task whatever ID they were saved with, while their sequences
    // stay as saved. Two saved items with the same sequence would compete for one key.
    SCR.ID = task;
    err = files::SCRIPTING.add();
  }
  err = endScripting(inTransaction, err);
  SCR = kept;
  return err;
}

std::string ScriptExportName(std::string_view chosen) {
  std::string name = rt::CLIP(chosen);
  if (name.empty()) return name;
  const std::filesystem::path p(name);
  // "backup" and "backup." both become "backup.ovs", while "backup.txt" stays as it is. The lone
  // dot is tested separately because the standard library counts it as an extension, and it is
  // removed so that the name does not end in "..ovs".
  if (!p.has_extension() || p.extension() == ".") {
    if (!name.empty() && name.back() == '.') name.pop_back();
    name += ".ovs";
  }
  return name;
}

Err ExportScriptItems(int32_t task, const std::string& path, int* written, std::string* problem) {
  if (written) *written = 0;
  std::vector<files::ScriptingRec> items;
  Err err = ReadScriptItems(task, items);
  if (err == Err::None) err = files::exportScriptFile(path, items);
  if (err != Err::None) {
    // The file error is preferred because it describes the file operation; the general error text
    // is used when there is none.
    if (problem) *problem = rt::FILEERROR().empty() ? rt::ERROR() : rt::FILEERROR();
    return err;
  }
  if (written) {
    // The lines are counted after the file is written, by converting each item again into a
    // scratch record and adding up the results. On a failure the count stays at the 0 set at the
    // start.
    files::ExportRec line;
    for (const files::ScriptingRec& item : items) *written += files::exportScriptRecord(item, line);
  }
  return Err::None;
}

Err ImportScriptItems(int32_t task, const std::string& path, std::vector<ImportNote>& notes, int* added,
                      std::string* problem) {
  // Runs a whole import in one go. Notes are added to those the caller already has, and also when
  // an item could not be added, so the unrecognized lines can still be reported. A file that
  // cannot be read returns before any note or database change.
  if (added) *added = 0;
  ScriptImporter importer;
  Err err = importer.begin(task, path, problem);
  if (err != Err::None) return err;
  while (importer.step()) {
  }
  err = importer.finish(problem);
  notes.insert(notes.end(), importer.notes.begin(), importer.notes.end());
  if (err == Err::None && added) *added = importer.added();
  return err;
}

// The file is read completely before the transaction starts, so an unreadable file leaves the
// database and SCR untouched. Position, count and notes are not reset, so each import needs a new
// importer. After a successful begin, finish must be called, since nothing else closes the
// transaction or restores SCR.
Err ScriptImporter::begin(int32_t task, const std::string& path, std::string* problem) {
  m_err = files::importScriptFile(path, m_steps, problem);
  if (m_err != Err::None) return m_err;
  // Saved before lastSequence, which overwrites SCR while it searches.
  m_saved = SCR;
  m_task = task;
  m_inTransaction = beginScripting();
  // A task whose last item is 12 continues at 13, and an empty one starts at 1.
  m_next = lastSequence(task) + 1;
  m_begun = true;
  return Err::None;
}

bool ScriptImporter::step() {
  if (!m_begun || m_err != Err::None || m_at >= m_steps.size()) return false;
  const files::ImportedStep& s = m_steps[m_at++];
  // An unknown line is used up without taking a sequence number, so the items around it stay
  // consecutive.
  if (!s.known) {
    const std::string action = rt::CLIP(s.step.Action.view());
    if (!action.empty() && action != act::kComment)
      notes.push_back({"Unrecognized script action: " + action, "Import Error"});
    // False after the last line means finished, not failed; m_err tells the two apart and finish
    // evaluates it.
    return m_at < m_steps.size();
  }
  SCR = s.step;
  SCR.ID = m_task;
  // A taken number moves on by one until a free one is found. The search ends once m_next passes
  // 999, and add() is then tried with the number reached, so a clash there shows up as its error.
  SCR.Sequence = m_next;
  while (files::SCRIPTING.duplicate(files::SCR_KeyID) && m_next <= kLastImportSequence) SCR.Sequence = ++m_next;
  if ((m_err = files::SCRIPTING.add()) != Err::None) return false;
  ++m_next;
  ++m_added;
  return m_at < m_steps.size();
}

Err ScriptImporter::finish(std::string* problem) {
  if (!m_begun) return m_err;
  // Cleared first so that a second finish cannot close the transaction again; it only returns
  // m_err, as it also does when begin failed.
  m_begun = false;
  // An import stopped between steps has no error in m_err, so the items added up to then are
  // committed.
  const Err err = endScripting(m_inTransaction, m_err);
  SCR = m_saved;
  if (err != Err::None) {
    m_added = 0;
    if (problem) *problem = rt::ERROR();
  }
  return err;
}

std::vector<ScriptPrintLine> ScriptPrintLines(const std::vector<files::ScriptingRec>& items) {
  std::vector<ScriptPrintLine> lines;
  for (const files::ScriptingRec& item : items) {
    std::string details = files::SCRIPTSTATUS(item);
    // The limit of 80 is in bytes and the cut never splits a character, so text with accents may
    // show fewer than 80 characters.
    details.resize(rt::utf8CutLength(details, 80));
    lines.push_back({rt::CLIP(item.Action.view()), details});
  }
  return lines;
}

report::Report ScriptReport(std::string_view description) {
  std::string header = rt::CLIP(description);
  header.resize(rt::utf8CutLength(header, 40));
  report::Layout layout;
  // The body and footer share a left edge of 500 and a width of 7500. The body runs from 1100 to
  // 10400, and the footer begins just below it at 10450.
  layout.detail = {500, 1100, 7500, 9300};
  layout.footer = {500, 10450, 7500, 0};
  report::Report r(layout);
  // The bands are drawn later, once per page, so the lambda keeps its own copy of the header text;
  // a reference to the local would be dangling by then. The title ends at 1000 and the description
  // fills 1100 to 7500.
  r.setHeader({500, [header](report::Canvas& c) {
                 c.text(0, 0, 1000, 280, "Script", c.font(14, true));
                 c.text(1100, 20, 6400, 260, header, c.font(12, true));
                 c.line(0, 400, 7500);
               }});
  // The page number is asked from the canvas at drawing time because it differs on each page. Its
  // box runs from 5500 to 7500, so the right-aligned text ends with the rule above it.
  r.setFooter({220, [](report::Canvas& c) {
                 c.line(0, 0, 7500);
                 c.text(5500, 40, 2000, 170, "Page " + std::to_string(c.pageNumber()), c.font(9), report::Align::Right);
               }});
  return r;
}

// The line is copied into the band, so the caller's line may go away before the report is drawn.
// The action takes the first 2100 units and the details run from 2200 to the full width of 7500; a
// new column width has to keep that sum.
report::Band ScriptLineBand(const ScriptPrintLine& line) {
  return {200, [line](report::Canvas& c) {
            c.text(0, 0, 2100, 180, line.action, c.font(9, true));
            c.text(2200, 0, 5300, 180, line.details, c.font(9));
          }};
}

const std::vector<std::string_view>& ScriptCommandTemplates() { return kCommandTemplates; }

}  // namespace ov::editors
