#include "startup.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "datalib/file_repair_class.h"
#include "datalib/files.h"
#include "datalib/globals.h"
#include "datalib/queues.h"
#include "datalib/records.h"
#include "datalib/restore_journal.h"
#include "platform/files/error_class.h"
#include "platform/files/file.h"
#include "platform/rt/command_line.h"
#include "platform/rt/ini.h"
#include "platform/rt/paths.h"
#include "platform/ui/host.h"

namespace ov::files {
namespace {

bool g_loaded = false;                  // the once-per-process part of the load routine ran
std::optional<std::string> g_settled;   // the folder the dialog settled on in this process
std::string g_startFolder;              // where the last search began
std::string g_redirectFile;             // PATHS.INI of the last search
std::string g_candidate;                // the folder offered in the dialog
bool g_named = false;                   // the command line named the data folder (PATH= or DATA=)
std::optional<std::string> g_refusal;   // why the folder named is not worked in ("": the user said no)

rt::INIClass g_ownIni;
rt::INIClass* g_ini = &g_ownIni;

// The current folder as a canonical absolute path (the short path of the original).
std::string currentFolder() {
  std::string cwd = rt::PATH();
  std::string canonical = rt::SHORTPATH(cwd);
  return canonical.empty() ? cwd : canonical;
}

std::string inFolder(const std::string& folder, std::string_view name) {
  return folder.ends_with('/') ? folder + std::string(name) : folder + "/" + std::string(name);
}

// The data file's name is the program's own: an older folder may hold it in another case.
bool holdsData(const std::string& folder) { return rt::ownFileExists(inFolder(folder, kDataFileName)); }

// True when `folder` is `root` or lies inside it.
bool isWithin(const std::string& folder, const std::string& root) {
  return folder == root || folder.starts_with(root.ends_with('/') ? root : root + "/");
}

// What settling restores cut short in the data folder found, for CheckDataFile to tell once.
std::vector<std::string> g_restoreNotes;
bool g_restoreUsable = true;

// A restore cut short is completed or undone before anything looks at the folder's files.
void settleRestoresIn(const std::string& folder) {
  bool usable = true;
  for (std::string& text : settleRestores(folder, usable))
    if (std::find(g_restoreNotes.begin(), g_restoreNotes.end(), text) == g_restoreNotes.end())
      g_restoreNotes.push_back(std::move(text));
  g_restoreUsable = usable;
}

// Why `folder` cannot hold the data ("" when it can): a path past the longest the data files can
// be kept under. Said where the folder is chosen, before anything is made in it.
std::string tooLongForData(const std::string& folder) {
  if (folder.size() <= kMaxDataFolderBytes) return {};
  return "The folder " + folder + " cannot hold the data: its path is " + std::to_string(folder.size()) +
         " bytes long, and a data folder's path can be at most " + std::to_string(kMaxDataFolderBytes) +
         " bytes. Choose a folder with a shorter path.";
}

// Asks for the data folder; the folder that is current afterwards is where the data lives. The
// question is asked in the program files folder, and the answer noted in its PATHS.INI, never in
// the folder the program happened to be started from.
void askForDataFolder() {
  const std::string programFiles = rt::dataFolder();  // $XDG_DATA_HOME/orvane
  std::string cur = currentFolder();
  bool inOwnFolder = isWithin(cur, programFiles);
  const bool made = !rt::EXISTS(programFiles);
  if (!inOwnFolder && rt::makeFolders(programFiles) == rt::Err::None && rt::SETPATH(programFiles) == rt::Err::None)
    inOwnFolder = true;
  // The data made there (task texts, reminders, the log) is the user's alone.
  if (made && rt::EXISTS(programFiles)) (void)::chmod(programFiles.c_str(), 0700);  // best effort
  g_candidate = currentFolder();
  const std::string redirect = inOwnFolder ? inFolder(g_candidate, kRedirectFileName) : std::string();

  // A folder that cannot hold the data is refused with the reason, and the question asked again.
  while (std::optional<std::string> chosen = ui::host().folderDialog(
             {"Select data directory", g_candidate,
              "Orvane keeps your tasks, contacts, messages and settings in the folder you choose here: pick one "
              "that holds them already, or any folder of your own to start with new data."})) {
    if (rt::SETPATH(*chosen) == rt::Err::None) {
      std::string data = currentFolder();
      if (std::string why = tooLongForData(data); !why.empty()) {
        ui::MESSAGE(why, "Select data directory", ui::Icon::Exclamation);
        (void)rt::SETPATH(g_candidate);  // where the question was asked; it exists
        continue;
      }
      rt::Err saved = redirect.empty() ? rt::Err::NoPath
                                       : rt::putIniValues("PATH", {{"DATA", data}, {"INFO1", std::string(kRedirectInfo)}},
                                                          redirect);
      if (saved != rt::Err::None) {
        ui::MESSAGE("The data folder could not be noted in " + (redirect.empty() ? programFiles : redirect) + " (" +
                        std::string(rt::errorText(saved)) + "); it will be asked for again at the next start.",
                    "Select data directory");
      }
      return;
    }
    ui::MESSAGE("The folder " + *chosen + " cannot be used.", "Select data directory");
    break;
  }

  // Cancelled: the data is created in the user's own program files folder, which is writable.
  if (inOwnFolder) {
    ui::MESSAGE("New Database\n\nThe data files will be created in " + currentFolder() + ".",
                "Application data will be created");
  } else {
    ui::MESSAGE("New Database\n\n" + programFiles + " cannot be created; the data files will be created in " +
                    currentFolder() + ".",
                "Application data will be created");
  }
}

// A folder named on the command line is worked in, or not at all: a folder without data there is
// offered for new data, as the first start's question does, before anything is made in it; the
// saved choice of an earlier start is not taken in its place.
void askToStartIn(const std::string& folder) {
  const int answer = ui::MESSAGE("New Database\n\nThe folder " + folder +
                                     " holds no Orvane data yet. Create the data files there?",
                                 "Application data will be created", ui::Icon::Question,
                                 ui::BUTTON::Yes | ui::BUTTON::No, ui::BUTTON::Yes);
  if (answer != ui::BUTTON::Yes) g_refusal = std::string();
}

void refuseNamed(std::string_view switchName, const std::string& folder, rt::Err err) {
  g_refusal = "The data folder " + folder + " (" + std::string(switchName) + " on the command line) cannot be used: " +
              std::string(rt::errorText(err)) + ".";
}

}  // namespace

void setDataPathGlobals(std::string_view folder) {
  std::string f(folder);
  std::string log = f + "/OV_EVENT.LOG";
  std::string path = f + "/";
  if (log.find("//OV_EVENT.LOG") != std::string::npos) {  // the root: its name already ends in "/"
    log = f + "OV_EVENT.LOG";
    path = f;
  }
  GLO.LOGFILENAME = log;
  GLO.DATAPATH = path;
}

std::string findDataFolder() {
  g_startFolder = currentFolder();
  if (g_refusal) return g_startFolder;  // the program ends without looking further
  if (std::string p = rt::COMMAND("PATH="); !p.empty()) {
    if (rt::Err err = rt::SETPATH(p); err != rt::Err::None) {
      refuseNamed("PATH=", p, err);
      return g_startFolder;
    }
    g_named = true;
  }
  std::string cur = currentFolder();
  settleRestoresIn(cur);
  const std::string first = cur;
  g_redirectFile = inFolder(cur, kRedirectFileName);

  // The current folder's PATHS.INI first, then the one the dialog writes in the program files
  // folder (the choice of a start that named no folder).
  const std::string ownRedirect = inFolder(rt::dataFolder(), kRedirectFileName);
  for (const std::string& redirect : {g_redirectFile, ownRedirect}) {
    if (holdsData(cur) || !rt::ownFileExists(redirect) || (g_named && redirect != g_redirectFile)) continue;
    if (std::string data = rt::GETINI("PATH", "DATA", "", redirect); !data.empty())
      (void)rt::SETPATH(data);  // a folder that can't be made current leaves it unchanged
    cur = currentFolder();
  }
  // Data created in the program files folder when the question was cancelled: as on a system
  // where the program starts in its own folder, it is found there without asking again.
  if (!g_named && !holdsData(cur) && holdsData(rt::dataFolder()) && rt::SETPATH(rt::dataFolder()) == rt::Err::None)
    cur = currentFolder();
  // A folder the search led to (named, redirected, started in, or chosen) whose path is too long
  // for the data: nothing is made there, and nowhere else in its place.
  const auto refusedAsTooLong = [&cur] {
    if (std::string why = tooLongForData(cur); !why.empty()) g_refusal = why;
    return g_refusal.has_value();
  };
  if (refusedAsTooLong()) return cur;
  if (!holdsData(cur) && g_settled != cur) {
    if (g_named) {
      askToStartIn(cur);
      if (g_refusal) return cur;
    } else {
      askForDataFolder();
      cur = currentFolder();
      if (refusedAsTooLong()) return cur;
    }
    g_settled = cur;
  }
  if (cur != first) settleRestoresIn(cur);
  return cur;
}

namespace {

std::string damageNote(const std::string& dataFile) { return dataFile + ".damaged"; }

int64_t g_checkedAfterStart = int64_t(16) << 20;

}  // namespace

int64_t dataFileCheckedAfterStart() { return g_checkedAfterStart; }

bool DataFolderSettled(std::string& why) {
  why = g_refusal.value_or(std::string());
  return !g_refusal;
}

bool CheckDataFile(bool offerRepair) {
  if (std::string why; !DataFolderSettled(why)) {
    if (!why.empty()) ui::MESSAGE("The program cannot start.\n\n" + why, "Data folder", ui::Icon::Hand);
    return false;
  }
  settleRestoresIn(currentFolder());
  if (!g_restoreNotes.empty()) {
    std::string notes;
    for (const std::string& n : g_restoreNotes) notes += (notes.empty() ? "" : "\n\n") + n;
    g_restoreNotes.clear();
    if (!g_restoreUsable) {
      ui::MESSAGE("The program cannot start: the data folder is not whole.\n\n" + notes, "Restore", ui::Icon::Hand);
      return false;
    }
    // Told where someone sees it; a companion writes it to its error output (settleRestores).
    if (offerRepair) ui::MESSAGE(notes, "Restore", ui::Icon::Information);
  }
  const std::string path = rt::resolveOwnPath(inFolder(currentFolder(), kDataFileName));
  if (!rt::EXISTS(path)) return true;
  const std::string owner = CONFIGURATION.decl().owner ? CONFIGURATION.decl().owner() : std::string();
  const char* title = "Data file";
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  // A large file is read through beside the program's work once it runs; one found damaged that
  // way is read through first at the next start, where the repair can be offered.
  const bool later = offerRepair && !ec && size >= uint64_t(g_checkedAfterStart) &&
                     !std::filesystem::exists(damageNote(path), ec);
  for (bool repaired = false;; repaired = true) {
    std::string detail;
    bool repairable = false;
    rt::Err err = db::checkStorageFile(path, owner, detail, repairable, !later || repaired);
    if (err == rt::Err::None) {
      if (later && !repaired)
        db::startStorageCheck(path, owner);
      else
        std::filesystem::remove(damageNote(path), ec);  // read through now: sound
      return true;
    }
    if (!repairable || repaired || !offerRepair) {
      ui::MESSAGE("The program cannot start: the data file cannot be opened.\n\n" + detail, title, ui::Icon::Hand);
      return false;
    }
    int answer = ui::MESSAGE("The data file cannot be opened.\n\n" + detail +
                                 "\n\nRepair it now? Every record that can still be read is kept; the damaged "
                                 "original is kept beside it as " + std::string(kDataFileName) + ".bak.",
                             title, ui::Icon::Question, ui::BUTTON::Yes | ui::BUTTON::No, ui::BUTTON::Yes);
    if (answer != ui::BUTTON::Yes) return false;
    FileRepairClass repair;
    repair.AddFile(CONFIGURATION, kDataFileName);
    int32_t code = repair.Repair(kDataFileName);
    if (code != 0 && code != 1) {
      if (code > 1)
        ui::MESSAGE("The data file " + path + " could not be repaired (TPSFIX ended with code " +
                        std::to_string(code) + "). The original is unchanged.",
                    title, ui::Icon::Hand);
      return false;
    }
  }
}

std::string DataFileCheckFinding() {
  std::optional<std::string> found = db::storageCheckFinding();
  if (!found || found->empty()) return {};
  const std::string path = inFolder(currentFolder(), kDataFileName);
  std::ofstream(damageNote(path)) << *found << "\n";  // best effort: the message below tells it anyway
  return "The data file is damaged.\r\r" + *found +
         "\r\rEnd the program and start it again: it then offers to repair the file. Changes made "
         "meanwhile may be lost with the damaged part.";
}

void OV_FILES_LOAD() {
  clearGlobals();
  clearRecordBuffers();
  g_startFolder.clear();
  g_redirectFile.clear();
  g_candidate.clear();
  db::setGlobalErrors(nullptr);  // the library's own
  g_ownIni.Init("ov_files.INI");
  g_ini = &g_ownIni;
  if (g_loaded) return;
  g_loaded = true;
  if (std::string data = rt::COMMAND("DATA="); !data.empty()) {
    if (rt::Err err = rt::SETPATH(data); err != rt::Err::None)
      refuseNamed("DATA=", data, err);
    else
      g_named = true;
  }
  setDataPathGlobals(findDataFolder());
}

void OV_FILES_INIT(db::ErrorClass* errors, rt::INIClass* ini) {
  if (!g_loaded) OV_FILES_LOAD();
  setDataPathGlobals(findDataFolder());
  if (errors != nullptr) db::setGlobalErrors(errors);
  if (ini != nullptr) g_ini = ini;
}

void OV_FILES_KILL() {}

void OV_FILES_UNLOAD() {
  db::stopStorageCheck();  // its connection lets go of the file with the others
  for (db::FileManager* m : fileManagers())
    while (m->openCount() > 0) (void)m->Close();
  TOKENQ.FREE();
  VARQ.FREE();
  db::setGlobalErrors(nullptr);
  g_ini = &g_ownIni;
}

rt::INIClass& globalIni() { return *g_ini; }

namespace detail {
void resetStartupForTest() {
  g_loaded = false;
  g_settled.reset();
  g_named = false;
  g_refusal.reset();
}
void setDataFileCheckedAfterStartForTest(int64_t bytes) { g_checkedAfterStart = bytes; }
}  // namespace detail

}  // namespace ov::files
