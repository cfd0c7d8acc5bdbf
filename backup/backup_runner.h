// The backup and restore runner (qmtback): its command line, its preserved values, the set-up of a
// backup or a restore and what each reports. The windows (runner_windows.h) call these; a test
// calls them without windows.
//
// Command line: keys PATH=, BACKUP=, RESTORE=, FILES=, EXCLUDE= and switches /S, /V, /NOSUB,
// /VERBOSE, in any order and case; up to three other words are handed to the archiver.
//
// Exit code: 0 when the backup or restore worked (or the window was closed without one), 1 when it
// failed, 2 when it was cancelled. A quiet run (BACKUP= or RESTORE= without /V) shows no message
// box: its errors go to the quiet log (standard error). A command-line run, quiet or not, leaves its
// result for the program that started it (run_result.h).
#pragma once

#include <string>
#include <vector>

#include "backup/backup_zip_class.h"
#include "backup/main_program_release.h"

namespace ov::backup {

constexpr int kExitSucceeded = 0;
constexpr int kExitFailed = 1;
constexpr int kExitCancelled = 2;

// Run's result when a restore was refused or could not put its files in place; Finish tells why.
constexpr long kRestoreRefused = -1000;

// A backup without FILES takes every file of the folder, whatever its name ("*.*" finds names
// without a dot too): the data files are not all "*.TPS" (RO97.ZEZ, OVTpl, MSGLINK, OVACTN, ...).
constexpr const char* kBackupDefaultFiles = "*.*";

constexpr const char* kBackupOperation = "Backup to an archive";
constexpr const char* kRestoreOperation = "Restore from an archive";

// The runner's preserved values (section "Preserved" of QMTBACK.INI in the configuration folder).
struct RunnerGlobals {
  std::string ArchiveName;
  std::string Operation;
};
extern RunnerGlobals GLO;
void loadPreserved();
void savePreserved();

struct RunnerCommand {
  std::string PATH, BACKUP, RESTORE, FILES, EXCLUDE;
  bool S = false, V = false, NOSUB = false, VERBOSE = false;
  std::string args[3];  // the first three words of the command line, for the archiver
};
// From the program's command line (rt::COMMAND).
RunnerCommand readRunnerCommand();

struct BackupJob {
  std::string exclusion, fileSpec, folder, archive;
  bool subfolders = false, quiet = false, verbose = false;
};
struct RestoreJob {
  std::string fileSpec, folder, archive;
  bool subfolders = true, quiet = false;
};

// What Main does before its window would open. For Window, GLO got its defaults; a command-line
// run leaves GLO as it was.
struct MainPlan {
  enum class Kind { Window, Backup, Restore } kind = Kind::Window;
  BackupJob backup;
  RestoreJob restore;
  std::string folder;
};
MainPlan MainSetup(const RunnerCommand& cmd);

// The set-ups behind OK and the command line.
BackupJob BackupSetup(const RunnerCommand& cmd, const std::string& archive, const std::string& fileSpec,
                      const std::string& exclusion, const std::string& folder);
RestoreJob RestoreSetup(const RunnerCommand& cmd, const std::string& archive, const std::string& fileSpec,
                        const std::string& folder);

// True for "Backup"/"Backup to an archive", false for the restore forms; nothing else is either.
bool isBackupOperation(const std::string& operation);
bool isRestoreOperation(const std::string& operation);

// The archiver's command line: "QMTBACKA.EXE " and the three words, each prepared as the archiver
// expects (quotes around a word holding an inner blank, a "/" or a double quote, which is written
// so that the archiver reads it back as a letter of the word; "" for an empty one).
std::string advancedCommand(const RunnerCommand& cmd);

// The patterns of a file list such as "*.TPS;*.INI": split at ";", empty pieces dropped; `empty` for none.
std::vector<std::string> splitFileSpec(const std::string& spec, const std::string& empty);

// A backup, from set-up to result. Prepare changes the current folder; Close puts it back.
class BackupOperation {
 public:
  explicit BackupOperation(BackupJob job) : m_job(std::move(job)) {}
  ~BackupOperation() { Close(); }
  // Steps before the library runs (window may be null). False when the folder cannot be made
  // current: Finish then reports that without running anything.
  bool Prepare(ui::Window* window = nullptr, int progress1 = 0, int list = 0, int fileText = 0,
               int progress2 = 0, std::vector<std::string>* fileQueue = nullptr);
  long Run();                  // any thread
  int Finish(long result);     // window thread: boxes (unless quiet) and the exit code
  void Close();
  // Prepare, Run, Finish and Close on this thread.
  int RunNow();

  const std::string& archiveName() const { return m_archive; }
  const std::string& statusLine() const { return m_status; }
  const BackupJob& job() const { return m_job; }
  BackupZipClass& zip() { return m_zip; }

 private:
  int finishRun(long result, std::string& failure);  // Finish; `failure` why it failed

  BackupJob m_job;
  BackupZipClass m_zip;
  std::string m_archive, m_status, m_savedFolder;
  std::string m_copyFailure;  // why a data file could not be copied ("" when none was refused)
  std::vector<std::string> m_missing;  // files FILES= names without a wildcard that are not there
  bool m_prepared = false, m_folderOk = true;
};

class RestoreOperation {
 public:
  explicit RestoreOperation(RestoreJob job) : m_job(std::move(job)) {}
  ~RestoreOperation() { Close(); }
  void Prepare(ui::Window* window = nullptr, int progress1 = 0, int list = 0, int fileText = 0,
               int progress2 = 0, std::vector<std::string>* fileQueue = nullptr);
  // Extracts into a staging folder and replaces the files only when every member is whole, the
  // files pass checkRestoredFiles and can all go into place, and no program has the data open (the
  // main program on the folder, or any program with one of the files to be replaced open); all or
  // nothing, journaled (datalib/restore_journal.h). The archive is extracted and looked at before
  // the main program on the folder is asked to let go of the data: a restore refused for its
  // archive leaves that program as it was. kRestoreRefused when it refused.
  long Run();
  int Finish(long result);
  void Close();
  int RunNow();

  const std::string& folder() const { return m_folder; }
  // True when the last run refused because a program has the data open: nothing was replaced, and
  // the same restore may work once that program is closed.
  bool refused() const { return m_refused; }
  const RestoreJob& job() const { return m_job; }
  BackupUnzipClass& unzip() { return m_unzip; }

 private:
  long restoreInto(const std::string& folder, MainProgramRelease& release);
  // Asks the main program working on `folder` (if any) to let go of the data; false, with the
  // refusal set, when it did not.
  bool takeFolder(const std::string& folder, MainProgramRelease& release);
  // Asks the main program working on `folder` (if any) whether it could let go of the data now,
  // without its letting go; false, with the refusal set, when it could not.
  bool folderCanBeTaken(const std::string& folder);

  int finishRun(long result);  // Finish, with m_failure set when it failed

  RestoreJob m_job;
  BackupUnzipClass m_unzip;
  std::string m_folder, m_refusal;  // m_refusal: why nothing was replaced, told by Finish
  std::string m_failure;            // why the restore failed, as its result tells it
  std::string m_note;               // what a quiet restore that works says it replaced
  std::string m_replaced;           // the settings the restore replaced, for the main program's log
  bool m_prepared = false, m_refused = false;
  bool m_declined = false;  // the user said no to replacing another user's settings
};

// The restore's look at the extracted files (`files` relative to `staging`) before any goes into
// place: a file named as one of the folder's data files must be one of the table layer's data
// files, opening with the owner key, and whole; any other file that reads as a data file must be
// whole. "" when all pass, else the first that does not, named, and why.
std::string checkRestoredFiles(const std::string& staging, const std::vector<std::string>& files);

// What restoring the data extracted into `staging` over the data in `folder` replaces of its
// user's own settings (the system lock and its password, the e-mail account, the news account),
// each named for the user, the account as it is now; empty when the two data files agree on them
// or either has none. A restore asks before it replaces any (a quiet one logs them).
std::vector<std::string> replacedSettings(const std::string& staging, const std::string& folder);

// The result texts.
std::string backupErrorText(const std::string& fileSpec, const std::string& archive, long code);
std::string restoreErrorText(const std::string& fileSpec, const std::string& archive, long code);

}  // namespace ov::backup
