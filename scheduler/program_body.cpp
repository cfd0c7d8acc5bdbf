#include "scheduler/program_body.h"

#include <QApplication>
#include <QGuiApplication>
#include <QByteArray>
#include <QLocalServer>
#include <QTimer>
#include <QLocalSocket>
#include <QPointer>
#include <QString>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "datalib/config.h"
#include "datalib/files.h"
#include "datalib/globals.h"
#include "datalib/program_hooks.h"
#include "datalib/program_user.h"
#include "datalib/records.h"
#include "datalib/startup.h"
#include "platform/os/instance_lock.h"
#include "platform/os/win_msg.h"
#include "platform/rt/ini.h"
#include "platform/os/user.h"
#include "platform/rt/command_line.h"
#include "platform/rt/err.h"
#include "platform/rt/process.h"
#include "platform/rt/user_session.h"
#include "platform/ui/host.h"
#include "platform/ui/runtime.h"
#include "scheduler/event_log.h"
#include "scheduler/frame_commands.h"
#include "scheduler/globals.h"
#include "scheduler/main_frame.h"
#include "scheduler/program_errors.h"
#include "scheduler/reminder.h"
#include "scheduler/script_queue.h"
#include "scheduler/services.h"
#include "scheduler/triggers.h"

namespace ov::scheduler {

using rt::Err;

namespace {

std::string currentFolder() {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::current_path(ec);
  if (ec) return {};
  std::filesystem::path canonical = std::filesystem::canonical(p, ec);
  return (ec ? p : canonical).string();
}

QString serverName(const std::string& mutexName) {
  return QString::fromStdString(os::InstanceLock::channelPath(mutexName));
}

// The desktop entry's action for backup and restore: the program, started or already running on
// the data folder, opens the backup program there (as File > Backup does).
bool backupWanted() { return !rt::COMMAND("/Backup").empty(); }

// A second start hands the running instance a "raise" (or, for the backup, a "backup") and ends;
// false when nobody answered.
bool raiseRunningInstance(const std::string& mutexName) {
  QLocalSocket socket;
  socket.connectToServer(serverName(mutexName));
  if (!socket.waitForConnected(2000)) return false;
  socket.write(backupWanted() ? "backup\n" : "raise\n");
  return socket.waitForBytesWritten(2000);
}

// A restore asked for by the backup program (backup/main_program_release.h): the frame closes with
// its windows, the data files close, the backup program hears "released" and puts the restored
// files in place, and on its "reopen" (or the end of its connection) this program starts again.
struct RestoreRequest {
  bool wanted = false;               // the frame closes for a restore: the program starts again
  QPointer<QLocalSocket> peer;       // the backup program, while it is connected
};

bool startsWithNoCase(const std::string& word, const char* prefix) {
  const size_t n = std::strlen(prefix);
  if (word.size() < n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::toupper(static_cast<unsigned char>(word[i])) != prefix[i]) return false;
  return true;
}

// A window waits for its user's answer, or a task for its program: closing now would take the
// answer away, or leave the wait behind a window that cannot close. A notice left open (an advance
// warning, a reminder, a question of a due task) would be gone for good: nothing shows it again
// after the start that follows the restore.
// The frame's own accept loop counts once on its thread.
bool somethingWaits() {
  for (int t = 1; t <= ui::kMaxThreads; ++t)
    if (ui::modalDepth(t) > (t == ui::kFrameThread ? 1 : 0)) return true;
  return ui::openLaterBoxes() > 0 || THREADCOUNT() > 0;
}

// Why this program does not let go of its data for a restore now ("" when it may): the answer the
// backup program hears (backup/main_program_release.h). The script queue lives only in this
// process: a restart would drop the steps left, a step waiting on its program among them (the
// restore's own, when a script runs it), while their tasks stay marked as run.
const char* refusalOfRestore(const RestoreRequest& restore) {
  if (restore.wanted) return "busy\n";
  if (ActiveScriptQueue.RECORDS() > 0) return "scripts\n";
  if (somethingWaits()) return "waiting\n";
  return "";
}

// Waits until the backup program is done with the data folder. Its "reopen" line may name the
// archive restored and the settings it replaced (tab-separated): they are handed to the next start
// in kRestoredVariable, which records them in the event log.
void awaitRestore(RestoreRequest& request) {
  QLocalSocket* peer = request.peer;
  if (peer == nullptr || peer->state() != QLocalSocket::ConnectedState) return;
  peer->write("released\n");
  if (!peer->waitForBytesWritten(5000)) return;
  // Read from the socket itself: the backup program hangs up right after its line, and the
  // toolkit's socket drops what it had read once it sees the end.
  const int fd = static_cast<int>(peer->socketDescriptor());
  std::string line;
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, -1) < 0 && errno != EINTR) break;
    char c = 0;
    const ssize_t n = ::recv(fd, &c, 1, 0);
    if (n == 1) {
      if (c == '\n') break;
      line += c;
    } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
      break;  // the connection ended: the backup program is done too
    }
  }
  if (line.rfind("reopen\t", 0) != 0) return;
  const std::string restored = line.substr(7);
  if (!restored.empty()) ::setenv(kRestoredVariable, restored.c_str(), 1);
}

// The backup program that restored the data shows its result once this program, started again,
// has its frame up: a frame the window manager maps after the result box covers it, and the box
// then takes no answer until the user finds it. The answer waits for the start's windows (queued
// before) and for the frame to be shown, and is given once the display has seen all of it.
void answerOnceShown(QLocalSocket* peer, Main& frame) {
  auto* tries = new QTimer(peer);
  tries->setInterval(50);
  QObject::connect(tries, &QTimer::timeout, peer, [peer, tries, &frame, left = 200]() mutable {
    if (!frame.shownToUser() && --left > 0) return;
    tries->stop();
    QGuiApplication::sync();
    peer->write("ready\n");
    peer->flush();
    peer->disconnectFromServer();
  });
  QMetaObject::invokeMethod(tries, qOverload<>(&QTimer::start), Qt::QueuedConnection);
}

// This process becomes the program anew, started as it was, on the data folder (after a restore,
// or on a data file replaced from outside): the command line
// it was started with, from the data folder, with a PATH= or DATA= value that named the folder
// written out whole (a relative one would lead elsewhere from there) and without /Backup (the
// backup program it asked for is the one that restored). Returns only when that fails.
int startAgain(const std::vector<std::string>& startWords, const std::string& folder) {
  std::vector<std::string> words;
  for (const std::string& word : startWords) {
    if (!words.empty() && startsWithNoCase(word, "/BACKUP") && word.size() == 7) continue;  // done once
    words.push_back(word);
    for (const char* key : {"PATH=", "DATA="})
      if (words.size() > 1 && startsWithNoCase(word, key) && word.size() > std::strlen(key))
        words.back() = word.substr(0, std::strlen(key)) + folder;
  }
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  if (::chdir(folder.c_str()) != 0) std::perror(folder.c_str());
  // Nothing of this run stays open in the next: no window connection, data file or socket.
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    const int fd = std::atoi(entry.path().filename().c_str());
    if (fd > 2) (void)::fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
  // Started anew as the user's session started it, not with what this run set for itself.
  rt::UserEnvironment environment;
  rt::restoreUserSignals();
  ::execve("/proc/self/exe", argv.data(), environment.data());
  std::fprintf(stderr, "ov98: cannot start again: %s\n", std::strerror(errno));
  return 1;
}

}  // namespace

void LogRestoreOnReturn() {
  const char* value = std::getenv(kRestoredVariable);
  if (value == nullptr) return;
  const std::string restored = value;
  ::unsetenv(kRestoredVariable);
  const size_t tab = restored.find('\t');
  const std::string archive = restored.substr(0, tab);
  const std::string settings = tab == std::string::npos ? std::string() : restored.substr(tab + 1);
  if (!archive.empty()) WriteLogWhole("Restored from " + archive, "Restore");
  if (!settings.empty()) WriteLogWhole("Settings replaced by the backup: " + settings, "Restore");
}

std::string instanceMutexName(std::string_view folder) { return os::InstanceLock::dataFolderName(folder); }

StartupSettings& startupSettings() {
  static StartupSettings settings;
  return settings;
}

void LoadConfiguration() {
  StartupSettings& s = startupSettings();
  s.systemLock = files::GETCONFIG("SysLock", "0") == "1";
  s.systemPassword = files::GETCONFIG("SysPwd");
  s.gsa = files::GETCONFIG("GSA", "0") == "1";
  s.explorerScheduleView = files::GETCONFIG("AltFmt", "0") == "1";
  files::STANDARDCONFIGURATION();
  if (services().loadEmailDefaults) services().loadEmailDefaults();
  const std::string ini = files::INI.FILENAME.str();
  SchedulerActive = files::GETCONFIG("StartupActive", "0", ini) == "1" ? 0 : 1;
  if (!rt::COMMAND("/I").empty()) SchedulerActive = 0;
  s.multiUser = files::GETCONFIG("MultiUser", "0", ini) == "1";
  if (s.multiUser) {
    // A name past the stamp's room was refused at the start; never stored cut.
    if (std::string name = os::userName(); !name.empty() && files::StampUserRefusal(true, name).empty())
      files::APP.USERID = name;
    files::APP.USERNAME = files::APP.USERID.str();
  } else {
    files::APP.USERID = files::GETCONFIG("UserID", "", ini);
    files::APP.USERNAME = "";
  }
  files::GLO.USER = files::ProgramUser();  // a name past the room was refused at the start
  EnsureUserRecord();
}

void EnsureUserRecord() {
  // Quietly: the Options' Cancel comes here too, and a data file replaced from outside (which the
  // frame's tick asks about) needs no box of its own; nor is a missing user record a reason to stop.
  if (files::Access_USERS.TryOpen() != Err::None) return;
  const files::UserRec saved = files::U_;
  files::USERS.clear();
  files::U_.User = files::GLO.USER.str();
  if (files::USERS.get(files::U_KeyUser) != Err::None) {
    files::USERS.clear();
    files::U_.User = files::GLO.USER.str();
    // The data folder, when the field holds its path whole; a longer path is left out, never cut.
    if (const std::string folder = currentFolder(); folder.size() <= files::U_.SourcePath.size())
      files::U_.SourcePath = folder;
    (void)files::Access_USERS.TryInsert();
  }
  files::U_ = saved;
  (void)files::Access_USERS.Close();
}

int ProgramBody(int argc, char** argv) {
  rt::failWritesPastTheFileSizeLimit();
  // No bus of the toolkit's own that outlives the program (before any other thread starts).
  rt::nameAbsentSessionBus();
  const std::vector<std::string> startWords(argv, argv + argc);  // before the toolkit takes its own
  // A Start Again goes on with the start it came from: the Startup triggers that start ran do not
  // run again. Taken before any thread or program is started.
  if (const char* ran = std::getenv(kStartupRanVariable)) {
    TakeStartupTriggersRan(ran);
    ::unsetenv(kStartupRanVariable);
  }
  rt::setCommandLine(argc, argv);
  QApplication app(argc, argv);
  app.setQuitOnLastWindowClosed(false);

  // A user whose name the users file cannot hold whole is refused before anything starts.
  if (std::string why; files::ProgramUser(&why).empty() && !why.empty()) {
    ui::MESSAGE(why, "Orvane", ui::Icon::Hand);
    return 1;
  }

  // One start at a time settles its data folder, takes that folder's instance lock and makes its
  // data file: a second start waits here while the first asks for the data folder, then finds the
  // folder the first chose and hands over to it, instead of asking as well.
  os::InstanceLock starting;
  (void)starting.acquire("orvane-start", true);

  // The data folder: PATH=, PATHS.INI, the folder dialog, the program files folder.
  files::OV_FILES_LOAD();
  // A folder named by PATH= that cannot be used, or that the user would not have new data in: the
  // program ends here, before anything is made in it.
  if (std::string why; !files::DataFolderSettled(why)) {
    if (!why.empty()) ui::MESSAGE(why, "Orvane", ui::Icon::Hand);
    return why.empty() ? 0 : 1;
  }
  const std::string folder = currentFolder();

  os::InstanceLock lock, folderLock;
  std::unique_ptr<QLocalServer> server;
  const bool forceRun = !rt::COMMAND("/ForceRun").empty();
  const std::string mutexName = instanceMutexName(folder);
  if (!forceRun) {
    if (lock.acquire(mutexName) == os::winerr::kAlreadyExists) {
      starting.release();
      (void)raiseRunningInstance(mutexName);
      return 0;
    }
    // The lock above lives in this session's runtime folder; the one in the data folder itself
    // also keeps out a start from another session or another user. A data folder that cannot hold
    // a lock file (read-only, without one) is worked in as before.
    if (folderLock.acquireFile(os::InstanceLock::dataFolderLockPath(folder)) == os::winerr::kAlreadyExists) {
      starting.release();
      if (raiseRunningInstance(mutexName)) return 0;
      ui::MESSAGE("Orvane already runs on the data folder " + folder +
                      ", in another session or for another user.|Only one program at a time can work on a "
                      "data folder: end that one first.",
                  "Orvane", ui::Icon::Exclamation);
      return 1;
    }
    server = std::make_unique<QLocalServer>();
    QLocalServer::removeServer(serverName(mutexName));  // left by a run that ended without cleaning up
    (void)server->listen(serverName(mutexName));        // without it a second start ends silently
  }

  // Nothing reads the data file before it is known to open: one message and the repair offered,
  // never a main window on a half-open database.
  if (!files::CheckDataFile()) return 1;

  rt::INIClass positions;
  positions.Init(".\\POSITION.INI");  // in the data folder, not the configuration folder
  ProgramErrors errors;
  files::OV_FILES_INIT(&errors, &positions);
  files::setEventLogWriter([](std::string_view text, std::string_view label) { WriteLog(text, label); });

  // The user's id is stamped on every record a user changes (in multi-user mode the login name,
  // else the settings' UserID): one the stamp cannot hold whole is refused here, before any record
  // of the user is made.
  if (const std::string why = files::StampUserRefusal(
          files::GETCONFIG("MultiUser", "0", kMainIni) == "1", os::userName(),
          files::GETCONFIG("UserID", "", kMainIni));
      !why.empty()) {
    ui::MESSAGE(why, "Orvane", ui::Icon::Hand);
    files::setEventLogWriter({});
    files::OV_FILES_UNLOAD();
    return 1;
  }

  int code = 0;
  RestoreRequest restore;
  bool replacedFile = false;  // a data file was replaced from outside and the user chose to start again
  {
    Main frame;
    if (server)
      QObject::connect(server.get(), &QLocalServer::newConnection, [&] {
        while (QLocalSocket* peer = server->nextPendingConnection()) {
          QObject::connect(peer, &QLocalSocket::readyRead, peer, [peer, &frame, &restore] {
            if (!peer->canReadLine()) return;
            const QByteArray request = peer->readLine().trimmed();
            if (request == "release") {
              if (const char* refusal = refusalOfRestore(restore); *refusal) {
                peer->write(refusal);
                peer->flush();
                peer->disconnectFromServer();
              } else {
                restore.wanted = true;
                restore.peer = peer;
                peer->setParent(nullptr);  // outlives the server, which closes before the wait
                frame.closeForRestore();
              }
              return;
            }
            if (request == "ask") {  // whether a restore could have the data now
              const char* refusal = refusalOfRestore(restore);
              peer->write(*refusal ? refusal : "free\n");
              peer->flush();
              peer->disconnectFromServer();
              return;
            }
            if (request == "ready") {  // the backup program, to tell a restore's result over the frame
              answerOnceShown(peer, frame);
              return;
            }
            if (request == "raise" || request == "backup") frame.raiseFromOutside();
            if (request == "backup") StartBackup();
            peer->disconnectFromServer();
          });
          QObject::connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
        }
      });
    // A new data folder holds its data file once the frame has opened its files: only then may
    // a start that waited find it, rather than the empty folder it would ask about again.
    QTimer::singleShot(0, [&starting] { starting.release(); });
    code = frame.Run();
    replacedFile = frame.startsAgain();
  }
  files::setEventLogWriter({});
  closeEventLog();
  files::OV_FILES_KILL();
  files::OV_FILES_UNLOAD();
  if (restore.wanted || replacedFile) {
    // This session's lock stays held while the backup program works: no other start here takes
    // the folder. The lock file in the folder goes, as a file the restore may replace (a start of
    // another session taking it meanwhile holds it open, and the restore names that program).
    server.reset();
    folderLock.release();
    if (restore.wanted) awaitRestore(restore);
    lock.release();
    ::setenv(kStartupRanVariable, StartupTriggersRan().c_str(), 1);
    return startAgain(startWords, folder);
  }
  return code < 0 ? 1 : 0;
}

}  // namespace ov::scheduler
