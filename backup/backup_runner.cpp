#include "backup/backup_runner.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>

#include "backup/data_file_source.h"
#include "backup/main_program_release.h"
#include "backup/restore_swap.h"
#include "backup/run_result.h"
#include "backup/zip_error_text.h"
#include "datalib/files.h"
#include "datalib/globals.h"
#include "datalib/restore_journal.h"
#include "platform/files/file.h"
#include "platform/rt/command_line.h"
#include "platform/rt/date_time.h"
#include "platform/rt/ini.h"
#include "platform/rt/paths.h"
#include "platform/rt/picture.h"
#include "platform/rt/process.h"
#include "platform/rt/text.h"
#include "platform/ui/host.h"

#include <QCoreApplication>
#include <QThread>

namespace ov::backup {

RunnerGlobals GLO;

namespace {

constexpr const char* kIni = "QMTBACK.INI";
constexpr const char* kSection = "Preserved";

std::string clip(std::string_view s) {
  size_t end = s.find_last_not_of(' ');
  return end == std::string_view::npos ? std::string() : std::string(s.substr(0, end + 1));
}

std::string trim(std::string_view s) {
  size_t start = s.find_first_not_of(' ');
  return start == std::string_view::npos ? std::string() : clip(s.substr(start));
}

bool isBlank(const std::string& s) { return s.find_first_not_of(' ') == std::string::npos; }

std::string stripQuotes(std::string s) {
  s = trim(s);
  if (s.size() >= 2 && s.front() == '"' && s.back() == '"') s = s.substr(1, s.size() - 2);
  return s;
}

// The current folder as the runner shows and compares it (canonical, no closing "/").
std::string currentFolder() { return rt::SHORTPATH(rt::PATH()); }

bool isAbsolute(const std::string& name) {
  std::string n = rt::normalizePath(name);
  return (!n.empty() && n[0] == '/') || (n.size() >= 2 && n[1] == ':');
}

int exitCodeOf(long code) {
  if (code == 0) return kExitSucceeded;
  if (code == 30 || code == -30) return kExitCancelled;
  return kExitFailed;
}

bool isJournalName(const std::string& name) {
  for (const char* suffix : {"-wal", "-shm", "-journal"})
    if (name.size() > std::strlen(suffix) && name.compare(name.size() - std::strlen(suffix), std::string::npos, suffix) == 0)
      return true;
  return false;
}

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The names of the folder's data files as the programs open them (RO97.ZEZ, OVCLPBRD.TPS, OVTpl,
// ...), in capitals: the programs find them in any case.
std::set<std::string> dataFileNames() {
  std::set<std::string> names;
  for (db::File* f : files::dataFiles()) {
    if (f->decl().driver != db::Driver::Tps) continue;
    std::string name = f->name();
    for (size_t i = 0; i + 1 < name.size(); ++i)
      if ((name[i] == '\\' || name[i] == '/') && name[i + 1] == '!') {
        name.resize(i);
        break;
      }
    const size_t slash = name.find_last_of("\\/");
    if (slash != std::string::npos) name = name.substr(slash + 1);
    if (!name.empty()) names.insert(upper(name));
  }
  return names;
}

// Plain data files start with the database's own header; encrypted ones with nothing readable.
bool looksPlain(const std::string& path) {
  char head[16] = {};
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool plain = ::pread(fd, head, sizeof head, 0) == 16 && std::memcmp(head, "SQLite format 3", 16) == 0;
  ::close(fd);
  return plain;
}

// The settings of the data that belong to its user: a restore of another user's data (or of data
// from another machine) brings that user's.
struct SettingGroup {
  const char* name;
  std::vector<const char*> keys;
  const char* account;  // the key naming the account ("" for none) and where it is
  const char* server;
};
const SettingGroup kPersonalSettings[] = {
    {"the system lock and its password", {"SysLock", "SysPwd"}, "", ""},
    {"the e-mail account",
     {"Host", "Sender", "SenderName", "SMTPName", "SMTPPassword", "UseMAPI", "MAPIName", "MAPIPassword"},
     "Sender", "Host"},
    {"the news account", {"NHost", "NUser", "NPassword"}, "NUser", "NHost"},
};

// The settings of the data file at `path`, by upper-cased key; false when it has none to read.
// Read from a copy (with its journal): the engine leaves an index of the journal beside a file it
// opens, and neither the data folder nor the restore's stage may gain a file by being looked at.
bool readSettings(const std::string& path, std::map<std::string, std::string>& out) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  std::error_code ec;
  std::string tmpl = (std::filesystem::temp_directory_path(ec) / "qmtback-settings-XXXXXX").string();
  if (ec || !::mkdtemp(tmpl.data())) return false;
  const std::string copy = tmpl + "/" + files::kMainStorage;
  bool read = std::filesystem::copy_file(path, copy, ec);
  if (read && std::filesystem::exists(path + "-wal", ec))
    read = std::filesystem::copy_file(path + "-wal", copy + "-wal", ec);
  std::vector<std::vector<std::string>> rows;
  std::string detail;
  read = read && db::readStorageTable(copy, std::string(files::kMasterFileOwner), "CF", {"DataType", "DataValue"},
                                      rows, detail);
  std::filesystem::remove_all(tmpl, ec);
  if (!read) return false;
  for (const auto& row : rows) out[upper(clip(row[0]))] = clip(row[1]);
  return true;
}

// A file of the folder (not in a sub-folder) that is one of this program's data files.
bool holdsDataFile(const std::string& folder, const std::vector<std::string>& files) {
  const std::set<std::string> names = dataFileNames();
  for (const std::string& rel : files)
    if (rel.find('/') == std::string::npos && names.count(upper(rel)) > 0) {
      struct stat st {};
      if (::stat((folder + "/" + rel).c_str(), &st) == 0 && S_ISREG(st.st_mode)) return true;
    }
  return false;
}

std::vector<std::string> folderFiles(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(folder, ec)) names.push_back(e.path().filename().string());
  return names;
}

// A question asked of the user from the window's thread, whichever thread the restore runs on
// (the window keeps handling its events meanwhile).
int ask(const std::string& text, const std::string& title) {
  auto question = [&] {
    return ui::MESSAGE(text, title, ui::Icon::Question, ui::BUTTON::Yes | ui::BUTTON::No, ui::BUTTON::No);
  };
  QCoreApplication* app = QCoreApplication::instance();
  if (!app || QThread::currentThread() == app->thread()) return question();
  int answer = ui::BUTTON::No;
  QMetaObject::invokeMethod(app, [&] { answer = question(); }, Qt::BlockingQueuedConnection);
  return answer;
}

}  // namespace

std::vector<std::string> replacedSettings(const std::string& staging, const std::string& folder) {
  std::map<std::string, std::string> now, restored;
  const std::string name = files::kMainStorage;
  if (!readSettings(folder + "/" + name, now) || !readSettings(staging + "/" + name, restored)) return {};
  auto value = [](const std::map<std::string, std::string>& m, const char* key) {
    auto it = m.find(upper(key));
    return it == m.end() ? std::string() : it->second;
  };
  std::vector<std::string> replaced;
  for (const SettingGroup& g : kPersonalSettings) {
    if (std::all_of(g.keys.begin(), g.keys.end(), [&](const char* k) { return value(now, k) == value(restored, k); }))
      continue;
    std::string item = g.name;
    // The account as the user knows it now: the one that goes.
    const std::string who = *g.account ? value(now, g.account) : std::string();
    const std::string where = *g.server ? value(now, g.server) : std::string();
    if (!who.empty() || !where.empty())
      item += " (" + who + (who.empty() || where.empty() ? "" : " on ") + where + ")";
    replaced.push_back(item);
  }
  return replaced;
}

std::string checkRestoredFiles(const std::string& staging, const std::vector<std::string>& files) {
  const std::set<std::string> names = dataFileNames();
  const std::string owner(files::kMasterFileOwner);
  // The files are looked at through a descriptor of the stage ("/proc/self/fd/7/RO97.ZEZ"): the
  // stage lies inside the data folder, and below a data folder of the longest path allowed
  // (kMaxDataFolderBytes) their full names pass the 512 bytes the table engine opens, which made
  // every data file of a sound archive "not a data file of this program".
  const int stage = ::open(staging.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  const std::string base = stage >= 0 ? "/proc/self/fd/" + std::to_string(stage) : staging;
  struct StageGuard {
    int fd;
    ~StageGuard() {
      if (fd >= 0) ::close(fd);
    }
  } guard{stage};
  for (const std::string& rel : files) {
    if (isJournalName(rel)) continue;  // read with the file it belongs to
    const std::string path = base + "/" + rel;
    const bool named = rel.find('/') == std::string::npos && names.count(upper(rel)) > 0;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
      if (named) return rel + ": it is not a file but a " + (S_ISLNK(st.st_mode) ? "symbolic link" : "folder");
      continue;
    }
    // A database is whole pages: any other size is no data file, and takes no look.
    if (!named && (st.st_size == 0 || st.st_size % 512 != 0)) continue;
    std::string detail;
    switch (db::inspectStorageFile(path, looksPlain(path) ? std::string() : owner, detail)) {
      case db::StorageVerdict::Sound: break;
      case db::StorageVerdict::Damaged: return rel + ": " + detail;
      case db::StorageVerdict::NotDataFile:
        if (named) return rel + ": it is not a data file of this program (" + detail + ")";
        break;
    }
  }
  return {};
}

void loadPreserved() {
  GLO.ArchiveName = rt::GETINI(kSection, "GLO:ArchiveName", "", kIni);
  GLO.Operation = rt::GETINI(kSection, "GLO:Operation", "", kIni);
}

void savePreserved() {
  if (rt::putIniValues(kSection, {{"GLO:ArchiveName", GLO.ArchiveName}, {"GLO:Operation", GLO.Operation}}, kIni) !=
      rt::Err::None)
    quietLog("QMTBACK.INI: the archive name and operation could not be saved");
}

RunnerCommand readRunnerCommand() {
  RunnerCommand c;
  c.PATH = rt::COMMAND("PATH=");
  c.BACKUP = rt::COMMAND("BACKUP=");
  c.RESTORE = rt::COMMAND("RESTORE=");
  c.FILES = rt::COMMAND("FILES=");
  c.EXCLUDE = rt::COMMAND("EXCLUDE=");
  c.S = !rt::COMMAND("/S").empty();
  c.V = !rt::COMMAND("/V").empty();
  c.NOSUB = !rt::COMMAND("/NOSUB").empty();
  c.VERBOSE = !rt::COMMAND("/VERBOSE").empty();
  for (int i = 0; i < 3; ++i) c.args[i] = rt::COMMAND(std::to_string(i + 1));
  return c;
}

bool isBackupOperation(const std::string& operation) {
  std::string op = clip(operation);
  return op == "Backup" || op == kBackupOperation;
}

bool isRestoreOperation(const std::string& operation) {
  std::string op = clip(operation);
  return op == "Restore" || op == kRestoreOperation;
}

MainPlan MainSetup(const RunnerCommand& cmd) {
  MainPlan plan;
  plan.folder = !isBlank(cmd.PATH) ? cmd.PATH : currentFolder();
  if (!isBlank(cmd.BACKUP)) {
    plan.kind = MainPlan::Kind::Backup;
    plan.backup = BackupSetup(cmd, cmd.BACKUP, cmd.FILES, cmd.EXCLUDE, plan.folder);
    return plan;
  }
  if (!isBlank(cmd.RESTORE)) {
    plan.kind = MainPlan::Kind::Restore;
    plan.restore = RestoreSetup(cmd, cmd.RESTORE, cmd.FILES, plan.folder);
    return plan;
  }
  if (isBlank(GLO.ArchiveName)) GLO.ArchiveName = "Backup.zip";
  if (isBlank(GLO.Operation)) GLO.Operation = kBackupOperation;
  return plan;
}

BackupJob BackupSetup(const RunnerCommand& cmd, const std::string& archive, const std::string& fileSpec,
                      const std::string& exclusion, const std::string& folder) {
  BackupJob job;
  job.archive = archive;
  job.fileSpec = isBlank(fileSpec) ? kBackupDefaultFiles : fileSpec;
  job.exclusion = exclusion;
  job.folder = folder;
  job.subfolders = cmd.S;
  job.quiet = !isBlank(cmd.BACKUP) && !cmd.V;
  job.verbose = cmd.VERBOSE;
  return job;
}

RestoreJob RestoreSetup(const RunnerCommand& cmd, const std::string& archive, const std::string& fileSpec,
                        const std::string& folder) {
  RestoreJob job;
  job.archive = archive;
  job.fileSpec = isBlank(fileSpec) ? "*.*" : fileSpec;
  job.folder = folder;
  job.subfolders = !(!isBlank(cmd.RESTORE) && cmd.NOSUB);
  job.quiet = !isBlank(cmd.RESTORE) && !cmd.V;
  return job;
}

std::string advancedCommand(const RunnerCommand& cmd) {
  std::string line = "QMTBACKA.EXE";
  for (const std::string& raw : cmd.args) {
    std::string a = stripQuotes(raw);
    std::string inner = clip(a);
    std::string arg;
    if (inner.empty()) {
      arg = "\"\"";
    } else if (inner.find_first_of(" /\"") != std::string::npos) {
      arg = rt::commandArgument(trim(a));  // a double quote in a name stays a letter of it
    } else {
      arg = inner;
    }
    line += " " + arg;
  }
  return line;
}

std::vector<std::string> splitFileSpec(const std::string& spec, const std::string& empty) {
  std::vector<std::string> out;
  if (isBlank(spec)) {
    out.push_back(empty);
    return out;
  }
  if (spec.find(';') == std::string::npos) {
    out.push_back(clip(spec));
    return out;
  }
  std::string rest = spec;  // read whole: a pattern past any length is still the user's
  while (!isBlank(rest)) {
    size_t semi = rest.find(';');
    std::string piece = clip(rest.substr(0, semi));
    if (!isBlank(piece)) out.push_back(trim(piece));
    if (semi == std::string::npos) break;
    rest = rest.substr(semi + 1);
    size_t start = rest.find_first_not_of(' ');
    rest = start == std::string::npos ? std::string() : rest.substr(start);
  }
  if (out.empty()) out.push_back(empty);
  return out;
}

std::string backupErrorText(const std::string& fileSpec, const std::string& archive, long code) {
  return "An error prevented zipping files (" + clip(fileSpec) + ") to \"" + archive + "\":|" +
         clip(ZipErrorText(code)) + "|An internal errorcode of " + std::to_string(code) +
         " was reported.|If the error persists, delete the zip file and run the process again.";
}

std::string restoreErrorText(const std::string& fileSpec, const std::string& archive, long code) {
  return "An error prevented unzipping files (" + clip(fileSpec) + ") from \"" + archive + "\":|" +
         clip(ZipErrorText(code)) + "|An internal errorcode of " + std::to_string(code) +
         " was reported.|If the error persists, the zip file may not be usable.";
}

// ---- backup -------------------------------------------------------------------------------------

bool BackupOperation::Prepare(ui::Window* window, int progress1, int list, int fileText, int progress2,
                              std::vector<std::string>* fileQueue) {
  m_zip.Init(window, progress1, list, fileText, progress2, fileQueue);
  m_zip.SetQuiet(m_job.quiet);
  m_savedFolder = rt::PATH();
  m_prepared = true;

  // A relative archive name stays where it would have been before the folder changes. The folder
  // is the one of exactly its name (a folder whose name differs in case holds other files).
  std::string target;
  if (const std::string named = rt::normalizePath(m_job.folder); !named.empty())
    if (char* real = ::realpath(named.c_str(), nullptr)) {
      target = real;
      std::free(real);
    }
  m_archive = m_job.archive;  // whole: "b.zip " is not b.zip
  if (target != currentFolder() && !isAbsolute(m_archive)) m_archive = currentFolder() + "/" + m_archive;
  m_zip.SetArchiveName(m_archive);

  // Zipping in another folder than the one asked for would back up the wrong files.
  if (target.empty() || rt::SETPATH(target) != rt::Err::None) {
    m_folderOk = false;
    return false;
  }

  std::vector<std::string> patterns = splitFileSpec(m_job.fileSpec, "*.*");
  // A file named without a wildcard that is not there would be left out without a word: the
  // backup is refused instead, naming it (a folder goes in only with its sub-folders). A name is
  // that name exactly: beside report.txt, "Report.txt" is not there.
  m_missing.clear();
  for (const std::string& p : patterns) {
    if (rt::isNamePattern(p)) continue;
    struct stat st {};
    const std::string path = rt::normalizePath(p);
    if (::stat(path.c_str(), &st) != 0 || !(S_ISREG(st.st_mode) || (S_ISDIR(st.st_mode) && m_job.subfolders)))
      m_missing.push_back(p);
  }
  m_zip.AddFirstSpec(patterns.front());
  for (size_t i = 1; i < patterns.size(); ++i) m_zip.AddSpec(patterns[i]);

  m_zip.SetComment("Backup made " + rt::FORMAT(rt::TODAY(), "@d17"));

  // Each pattern of the exclusion excludes on its own.
  if (!isBlank(m_job.exclusion))
    for (const std::string& p : splitFileSpec(m_job.exclusion, "")) m_zip.AddExclude(p);

  if (!m_job.verbose) m_zip.SetOption(zip::zipopt::Quiet);
  m_zip.SetOption(0x80000);
  m_zip.SetOption(0x10000);
  if (m_job.subfolders) m_zip.SetOption(zip::zipopt::FullPath | zip::zipopt::Recurse);

  m_status = "From " + currentFolder() + (m_job.subfolders ? " with Subfolders" : "") +
             (m_job.quiet ? " in QuietMode" : "") + ": " + clip(m_job.fileSpec);
  return true;
}

long BackupOperation::Run() {
  if (!m_folderOk || !m_missing.empty()) return 0;
  // Data files go in as one moment of each, whatever ov98 writes meanwhile.
  DataFileSourceScope consistent;
  const long result = m_zip.Run(zip::zipaction::Add);
  m_copyFailure = zip::lastSourceFailure();
  return result;
}

int BackupOperation::Finish(long result) {
  std::string failure;
  const int code = finishRun(result, failure);
  if (code != kExitSucceeded) resultError(failure);
  return code;
}

int BackupOperation::finishRun(long result, std::string& failure) {
  if (!m_folderOk) {
    std::string text = "An error prevented zipping files (" + clip(m_job.fileSpec) + ") to \"" + m_archive +
                       "\":|The folder " + clip(m_job.folder) + " cannot be opened.";
    failure = text;
    if (m_job.quiet)
      quietLog("Backup (Zip) Error: " + text);
    else
      ui::MESSAGE(text, "Backup (Zip) Error", ui::Icon::Exclamation);
    return kExitFailed;
  }
  if (!m_missing.empty()) {
    std::string names;
    for (const std::string& m : m_missing) names += (names.empty() ? "" : ", ") + m;
    std::string text = "An error prevented zipping files to \"" + m_archive + "\":|" +
                       (m_missing.size() == 1 ? "This file is" : "These files are") + " not in " + currentFolder() +
                       (m_job.subfolders ? "" : " (a folder is taken only with /S)") + ": " + names +
                       ".|Nothing was backed up.";
    failure = text;
    m_zip.Finish(0);  // releases the progress binding; the reason is told below
    if (m_job.quiet)
      quietLog("Backup (Zip) Error: " + text);
    else
      ui::MESSAGE(text, "Backup (Zip) Error", ui::Icon::Exclamation);
    return kExitFailed;
  }
  m_zip.Finish(result);
  const long code = m_zip.LLASTERROR;
  if (result < 0)
    failure = code == 30 || code == -30
                  ? std::string("Files were not backed up: the operation was cancelled.")
                  : backupErrorText(m_job.fileSpec, m_archive, code) + (m_copyFailure.empty() ? "" : "|" + m_copyFailure);
  if (!m_job.quiet) {
    if (result >= 0)
      ui::MESSAGE("Files were backed up successfully.", "Status", ui::Icon::Information);
    else if (code == 30 || code == -30)
      ui::MESSAGE("Files were not backed up successfully.  The operation was cancelled.", "Status",
                  ui::Icon::Information);
    else
      ui::MESSAGE(backupErrorText(m_job.fileSpec, m_archive, code) + (m_copyFailure.empty() ? "" : "|" + m_copyFailure),
                  "Backup (Zip) Error", ui::Icon::Exclamation);
  } else if (result < 0 && !m_copyFailure.empty()) {
    quietLog("Backup (Zip) Error: " + m_copyFailure);
  }
  return result >= 0 ? kExitSucceeded : exitCodeOf(code);
}

void BackupOperation::Close() {
  if (!m_prepared) return;
  m_prepared = false;
  m_zip.Kill();
  (void)rt::SETPATH(m_savedFolder);  // best effort: the folder may have gone meanwhile
}

int BackupOperation::RunNow() {
  Prepare();
  int code = Finish(Run());
  Close();
  return code;
}

// ---- restore ------------------------------------------------------------------------------------

void RestoreOperation::Prepare(ui::Window* window, int progress1, int list, int fileText, int progress2,
                               std::vector<std::string>* fileQueue) {
  m_unzip.Init(window, progress1, list, fileText, progress2, fileQueue);
  m_unzip.SetQuiet(m_job.quiet);
  m_prepared = true;

  m_folder = m_job.folder;
  const std::string& f = m_folder;  // ".. " is a folder's name, not the parent
  if (f == ".." || f == "..\\" || f == "../") {
    const std::string here = currentFolder();
    const size_t slash = here.size() > 1 ? here.find_last_of('/', here.size() - 2) : std::string::npos;
    m_folder = slash == std::string::npos ? here : here.substr(0, slash + 1);
  }

  m_unzip.SetArchiveName(m_job.archive);
  std::vector<std::string> patterns = splitFileSpec(m_job.fileSpec, "*");
  m_unzip.AddFirstSpec(patterns.front());
  for (size_t i = 1; i < patterns.size(); ++i) m_unzip.AddSpec(patterns[i]);
  m_unzip.ExtractTo(m_folder);
  if (m_job.quiet) m_unzip.SetOption(zip::unzipopt::Quiet);
  m_unzip.SetOption(zip::unzipopt::Overwrite);
  if (!m_job.subfolders) m_unzip.SetOption(zip::unzipopt::NoPaths);
}

// Nothing is replaced while a program has the data open (its next writes would go to a file that
// is no longer there), and nothing is replaced until every member came out whole: the archive is
// extracted into a staging folder beside the data, then the files are moved into place as a whole.
// The main program working on the folder is asked to let go of the data once the archive has
// passed every look (a refused archive leaves it working), and goes on with the restored data (or
// the data as it was) once the restore has ended.
long RestoreOperation::Run() {
  m_refusal.clear();
  m_note.clear();
  m_replaced.clear();
  m_refused = m_declined = false;
  std::string folder =
      std::filesystem::absolute(rt::normalizePath(isBlank(m_folder) ? std::string(".") : m_folder))
          .lexically_normal()
          .string();
  if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  MainProgramRelease release;  // let go after the swap: the files are in place when ov98 goes on
  const long r = restoreInto(folder, release);
  // ov98, back, records what it now works on; the result is told once it is back: its frame,
  // coming up, would cover the box.
  const bool restored = r >= 0 && m_refusal.empty();
  std::error_code ec;
  std::filesystem::path archive = std::filesystem::absolute(rt::normalizePath(m_job.archive), ec);
  if (ec) archive = m_job.archive;
  const bool wentOn = restored ? release.letGo(archive.lexically_normal().string(), m_replaced) : release.letGo();
  if (wentOn && !m_job.quiet) (void)release.awaitReturn(folder);
  return r;
}

namespace {

// Why the main program on `folder` did not let go of the data, as its answer says; "" for none.
std::string refusalOf(MainProgramRelease::Answer answer, const std::string& folder) {
  switch (answer) {
    case MainProgramRelease::Answer::Released: return {};
    case MainProgramRelease::Answer::Busy:
      return "Orvane on the data folder " + folder +
             " is closing its data for another restore.|Run this restore again once that one has ended. "
             "Nothing was restored.";
    case MainProgramRelease::Answer::Waiting:
      return "Orvane on the data folder " + folder +
             " is waiting: one of its windows or notices for an answer, or a task for its program.|Answer "
             "it or let it end, and run the restore again. Nothing was restored.";
    case MainProgramRelease::Answer::Scripts:
      return "Orvane on the data folder " + folder +
             " is running a script, whose steps the restore would cut.|Run the restore again once the "
             "script has ended (a restore of this data folder cannot be a step of its own scripts). "
             "Nothing was restored.";
    case MainProgramRelease::Answer::NoAnswer:
      return "Orvane on the data folder " + folder +
             " did not close its windows and data files in time.|Nothing was restored.";
    case MainProgramRelease::Answer::Unreachable:
      return "Orvane is running on the data folder " + folder +
             ".|Close Orvane and run the restore again. Nothing was restored.";
  }
  return {};
}

}  // namespace

bool RestoreOperation::takeFolder(const std::string& folder, MainProgramRelease& release) {
  if (!mainProgramRunsOn(folder)) return true;
  m_refusal = refusalOf(release.request(folder), folder);
  m_refused = !m_refusal.empty();
  return !m_refused;
}

bool RestoreOperation::folderCanBeTaken(const std::string& folder) {
  if (!mainProgramRunsOn(folder)) return true;
  const MainProgramRelease::Answer answer = MainProgramRelease::wouldRelease(folder);
  // Silence tells nothing yet: the request itself is answered, or refused, once the user has.
  if (answer == MainProgramRelease::Answer::NoAnswer) return true;
  m_refusal = refusalOf(answer, folder);
  m_refused = !m_refusal.empty();
  return !m_refused;
}

long RestoreOperation::restoreInto(const std::string& folder, MainProgramRelease& release) {
  // A restore cut short here before is settled first: this one starts from one state. (The main
  // program, while it works on the folder, settled any at its start.)
  auto settle = [&] {
    bool usable = true;
    std::vector<std::string> settled = files::settleRestores(folder, usable);
    if (!usable)
      for (const std::string& text : settled) m_refusal += (m_refusal.empty() ? "" : "|") + text;
    return usable;
  };
  // A file the user named that the archive does not hold is said before anything changes: a
  // restore of the others alone would pass for the one asked for.
  if (const std::vector<std::string> missing = m_unzip.NamesNotInArchive(splitFileSpec(m_job.fileSpec, "*"));
      !missing.empty()) {
    std::string names;
    for (const std::string& m : missing) names += (names.empty() ? "\"" : ", \"") + m + "\"";
    m_refusal = "The archive " + clip(m_job.archive) + " cannot be restored into " + folder + ":|it holds no " +
                (missing.size() == 1 ? "file named " : "files named ") + names + ".|Nothing was restored.";
    return kRestoreRefused;
  }
  const bool mainRuns = mainProgramRunsOn(folder);
  if (!mainRuns && !settle()) return kRestoreRefused;
  RestoreSwap swap(folder);
  if (!swap.stage()) return zip::code::CreateDirectory;
  m_unzip.ExtractTo(swap.staging());
  const long r = m_unzip.Run(zip::unzipaction::Extract);
  if (r < 0) return r;  // the staging folder goes; the data stays as it was
  // Every file is looked at, and every place it goes to, before the first one moves.
  const std::vector<std::string> restored = swap.stagedFiles();
  std::string why = checkRestoredFiles(swap.staging(), restored);
  if (why.empty()) {
    // Whatever looking at a data file left beside it (the index of its journal) is no member.
    const std::set<std::string> members(restored.begin(), restored.end());
    for (const std::string& f : swap.stagedFiles())
      if (!members.count(f)) (void)::unlink((swap.staging() + "/" + f).c_str());
    (void)swap.plan(restored, why);  // a look before the main program is asked; planned anew below
  }
  // An archive of other files is no backup of this data: its files would only be dropped among
  // the data files. (A restore that asks for some files only gets those.)
  const std::string spec = clip(m_job.fileSpec);
  if (why.empty() && (spec.empty() || spec == "*" || spec == "*.*") && holdsDataFile(folder, folderFiles(folder)) &&
      !holdsDataFile(swap.staging(), restored))
    why = "it holds no data file of Orvane, so it is no backup of this data folder";
  if (!why.empty()) {
    m_refusal = "The archive " + clip(m_job.archive) + " cannot be restored into " + folder + ":|" + why +
                ".|Nothing was restored.";
    return kRestoreRefused;
  }
  // The backup holds other personal settings than the data has now (changed since the backup was
  // made, or the data of another user or machine): the user says whether they go.
  if (std::vector<std::string> replaced = replacedSettings(swap.staging(), folder); !replaced.empty()) {
    // A main program that cannot let go of the data now says so before the user is asked: the
    // answer would be lost on a restore that cannot be made.
    if (!m_job.quiet && mainRuns && !folderCanBeTaken(folder)) return kRestoreRefused;
    std::string list, line;
    for (const std::string& r : replaced) {
      list += "|    " + r;
      line += (line.empty() ? "" : ", ") + r;
    }
    m_replaced = line;
    if (m_job.quiet) {
      // Nobody answers a question of a quiet run (a script's): it goes on, and says what it
      // replaced once it has.
      m_note = "The backup " + clip(m_job.archive) + " replaced settings of the data in " + folder +
               " with its own: " + line + ".";
    } else if (ask("The backup " + clip(m_job.archive) + " holds other settings than the data in " + folder +
                       " has now. Restoring it replaces, with the backup's:" + list +
                       "|and every task, contact and message of the data folder.||Restore it?",
                   "Restore") != ui::BUTTON::Yes) {
      m_declined = true;
      m_refusal = "Nothing was restored: the data and settings in " + folder + " stay as they were.";
      return kRestoreRefused;
    }
  }
  // Only now does the main program on the folder let go of the data. Closing, it writes files of
  // the folder (its window positions): the moves are planned again on the files as it left them.
  if (!takeFolder(folder, release)) return kRestoreRefused;
  if (mainRuns && !settle()) return kRestoreRefused;
  if (!swap.plan(restored, why)) {
    m_refusal = "The archive " + clip(m_job.archive) + " cannot be restored into " + folder + ":|" + why +
                ".|Nothing was restored.";
    return kRestoreRefused;
  }
  if (std::vector<std::string> held = swap.holders(); !held.empty()) {
    std::string names;
    for (const std::string& h : held) names += (names.empty() ? "" : ", ") + h;
    m_refusal = "The files to be restored in " + folder + " are in use by " + names + ".|Close " +
                (held.size() == 1 ? "that program" : "those programs") +
                " and run the restore again. Nothing was restored.";
    m_refused = true;
    return kRestoreRefused;
  }
  std::string failed;
  if (!swap.commit(failed)) {
    m_refusal = "The restored files could not be put in place (" + failed + ")." +
                (swap.putBack() ? "|Every data file was left as it was."
                                : "|The data folder holds files of two states: restore the archive again.");
    return zip::code::CreateOutput;
  }
  return r;
}

int RestoreOperation::Finish(long result) {
  const int code = finishRun(result);
  if (code != kExitSucceeded) {
    resultError(m_failure);
  } else if (!m_note.empty()) {
    quietLog("Restore: " + m_note);
    resultNote(m_note);
  }
  return code;
}

int RestoreOperation::finishRun(long result) {
  m_failure.clear();
  if (m_declined) {
    m_failure = m_refusal;
    m_unzip.Finish(0);
    if (!m_job.quiet) ui::MESSAGE(m_refusal, "Status", ui::Icon::Information);
    return kExitCancelled;
  }
  if (!m_refusal.empty()) {
    m_failure = m_refusal;
    m_unzip.Finish(0);  // releases the progress binding; the reason is told below
    if (m_job.quiet) {
      quietLog("Restore (Unzip) Error: " + m_refusal);
    } else {
      ui::MESSAGE(m_refusal, "Restore (Unzip) Error", ui::Icon::Exclamation);
    }
    return kExitFailed;
  }
  const std::string problems = memberProblemLines();
  m_unzip.Finish(result);
  const long code = m_unzip.LLASTERROR;
  if (result < 0)
    m_failure = code == 30 || code == -30
                    ? std::string("Files were not restored: the operation was cancelled. Nothing was restored.")
                    : restoreErrorText(m_job.fileSpec, m_job.archive, code) + problems + "|Nothing was restored.";
  if (!m_job.quiet) {
    if (result >= 0)
      ui::MESSAGE("Files were restored successfully.", "Status", ui::Icon::Information);
    else if (code == 30 || code == -30)
      ui::MESSAGE("Files were not restored up successfully.  The operation was cancelled.", "Status",
                  ui::Icon::Information);
    else
      ui::MESSAGE(restoreErrorText(m_job.fileSpec, m_job.archive, code) + problems + "|Nothing was restored.",
                  "Restore (Unzip) Error", ui::Icon::Exclamation);
  } else if (result < 0 && code != 30 && code != -30) {
    // The unzip object has logged what failed, member by member.
    quietLog("Restore (Unzip) Error: nothing was restored into " + m_folder + ".");
  }
  return result >= 0 ? kExitSucceeded : exitCodeOf(code);
}

void RestoreOperation::Close() {
  if (!m_prepared) return;
  m_prepared = false;
  m_unzip.Kill();
}

int RestoreOperation::RunNow() {
  Prepare();
  int code = Finish(Run());
  Close();
  return code;
}

}  // namespace ov::backup
