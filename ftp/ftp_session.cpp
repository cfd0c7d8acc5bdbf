#include "ftp/ftp_session.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

#include "platform/libs/ftp/ftp_library.h"
#include "platform/rt/date_time.h"
#include "platform/rt/file_replacement.h"
#include "platform/rt/partial_file.h"
#include "platform/rt/sync_behind.h"
#include "platform/rt/text.h"

namespace ov::ftp {
namespace lib = ov::ftplib;

namespace {

constexpr int32_t kDay = 8640000;  // hundredths of a second
// A download is handed to the disk in steps of this size as it comes, so the sync at its end has
// little left to wait for.
constexpr int64_t kWriteBehind = 8 << 20;
constexpr int kConnectEnded = 0x40;  // a notification of our own: StartConnect's thread is done
constexpr int kWaitEnded = 0x80;     // another: Await's thread is done (its generation above the low byte)

std::string errnoText() { return std::strerror(errno); }

std::string afterLastSeparator(const std::string& path) {
  size_t cut = path.find_last_of("/\\");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

bool isBlank(const std::string& s) { return s.find_first_not_of(' ') == std::string::npos; }

}  // namespace

FtpSession::FtpSession() = default;

FtpSession::~FtpSession() {
  if (m_host) Kill();
  endCalls();
}

void FtpSession::Init(FtpSessionHost& host, bool autorefresh) {
  m_host = &host;
  AUTOREFRESH = autorefresh;
  Q.clear();
  PORT = 21;
  SetTimeout(30);
  STATUS = 0;
  STATUSMSG.clear();
  LASTERROR = 0;
  HANDLE = 0;
  BYTESCOPIED = 0;
  BYTES = 0;
  if (lib::FtpInitialize()) {
    SetStatus("Initialized");
    CANCONNECT = true;
  } else {
    ReportError("Initialization failed");
    CANCONNECT = false;
  }
}

void FtpSession::Kill() {
  if (!m_host) return;
  stopConnecting();
  stopWaiting();
  endCalls();
  Disconnect();
  lib::FtpUninitialize();
  Q.clear();
  m_host = nullptr;
}

void FtpSession::Post(int event) {
  if (m_host) m_host->postEvent(event);
}

void FtpSession::blocking(const std::function<void()>& call) {
  if (m_host) m_host->runBlocking(call);
  else call();
}

// What a connection attempt starts from: no handle, the host and the limits it is made with.
void FtpSession::beginConnect(const std::string& host, int32_t port, int32_t timeout) {
  HANDLE = 0;
  STATUS = 0;
  LOCALFILECLOSED = REMOTEFILECLOSED = true;
  HOST = rt::CLIP(host);
  SetStatus("Connecting to " + HOST);
  if (port != -1) PORT = uint32_t(port);
  if (timeout != -1) TIMEOUT = uint32_t(timeout);
}

int32_t FtpSession::Connect(const std::string& host, int32_t port, int32_t timeout) {
  if (!CANCONNECT) return -1;
  beginConnect(host, port, timeout);
  int32_t handle = -1;
  blocking([&] { handle = lib::FtpConnect(HOST, PORT, TIMEOUT); });
  if (handle == -1) {
    ReportError("Connection to host failed");
    CONNECTED = false;
    HANDLE = 0;
    return -1;
  }
  HANDLE = handle;
  CONNECTED = true;
  LOGGEDIN = false;
  Post(FtpEvent::Connected);
  return handle;
}

int FtpSession::StartConnect(const std::string& host, int32_t port, int32_t timeout) {
  if (!m_host) return Connect(host, port, timeout) == -1 ? -1 : 0;
  if (!CANCONNECT || m_connector.joinable() || m_connectedInline) return -1;
  beginConnect(host, port, timeout);
  m_connectEnded = false;
  m_connectHandle = -1;
  m_connectCancelled = false;
  FtpSessionHost* owner = m_host;
  if (owner->waitsInline()) {
    // The end is queued as the thread's would be: what follows comes in the same order.
    int32_t handle = -1;
    owner->callInline(0, [&] { handle = lib::FtpConnect(HOST, PORT, TIMEOUT); });
    m_connectHandle = handle;
    m_connectEnded = true;
    m_connectedInline = true;
    owner->postNotify(kConnectEnded);
    return 0;
  }
  m_connector = std::thread([this, owner, server = HOST, port = PORT, limit = TIMEOUT] {
    m_connectHandle = lib::FtpConnect(server, port, limit);
    m_connectEnded = true;
    owner->postNotify(kConnectEnded);
  });
  return 0;
}

void FtpSession::finishConnect() {
  if (m_connector.joinable()) m_connector.join();
  else if (!m_connectedInline) return;
  m_connectedInline = false;
  const int32_t handle = m_connectHandle.exchange(-1);
  if (m_connectCancelled) {
    if (handle != -1) lib::FtpDisconnect(handle);  // it got through just as it was cancelled
    return;
  }
  if (handle == -1) {
    ReportError("Connection to host failed");
    CONNECTED = false;
    HANDLE = 0;
    return;
  }
  HANDLE = handle;
  CONNECTED = true;
  LOGGEDIN = false;
  Post(FtpEvent::Connected);
}

void FtpSession::stopConnecting() {
  if (!m_connector.joinable()) {
    if (m_connectedInline) {
      m_connectCancelled = true;
      finishConnect();
    }
    return;
  }
  m_connectCancelled = true;
  // The attempt may not have reached the library yet: ask again until its thread has ended.
  while (!m_connectEnded) {
    lib::FtpCancelConnect();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  finishConnect();
}

int FtpSession::Login(const std::string& user, const std::string& password) {
  if (!CONNECTED) {
    ReportError("Not connected", true);
    return -1;
  }
  SetStatus("Logging on to server");
  USERNAME = user;
  PASSWORD = password;
  ACCOUNT.clear();
  auto rc = std::make_shared<int>(-1);
  Await([rc, h = HANDLE, u = USERNAME, p = PASSWORD, a = ACCOUNT] { *rc = lib::FtpLogin(h, u, p, a); },
        [this, rc] { loggedOn(*rc); });
  return 0;
}

void FtpSession::loggedOn(int rc) {
  if (rc == -1) {
    ReportError("Unable to log on");
    LOGGEDIN = false;
    return;
  }
  auto done = [this] {
    Post(FtpEvent::LoggedIn);
    LOGGEDIN = true;
    SetStatus("Login complete");
  };
  if (lib::FtpGetDirectory(HANDLE, REMOTEPATH) == -1) {
    SetStatus("Connecting - " + HOST + " - Could not retrieve directory");
  } else if (AUTOREFRESH) {
    SetStatus("Logging in - " + HOST + " - Retrieving directory: " + REMOTEPATH);
    Refresh(done);
    return;
  }
  done();
}

void FtpSession::Disconnect() {
  stopWaiting();
  if (!CONNECTED) {
    SetStatus("Offline");
    return;
  }
  lib::FtpAsyncNotify(HANDLE, nullptr);
  CloseFiles();
  lib::FtpLogout(HANDLE);
  lib::FtpDisconnect(HANDLE);
  CONNECTED = false;
  LOGGEDIN = false;
  HANDLE = 0;
  SetStatus("Disconnected");
  Post(FtpEvent::Disconnected);
}

void FtpSession::Cancel() {
  stopWaiting();
  if (m_connector.joinable() || m_connectedInline) {
    stopConnecting();
    SetStatus("Connection to " + HOST + " cancelled");
  }
  if (CONNECTED && lib::FtpCancel(HANDLE)) SetStatus("Cancelled");
  CloseFiles();
}

void FtpSession::NoteCancelled() {
  m_failed = true;
  m_errorText = "Cancelled by the user";
  STATUSMSG = "Cancelled";
}

void FtpSession::SetPassiveMode(bool on) {
  if (HANDLE) lib::FtpSetPassiveMode(HANDLE, on ? 1 : 0);
}

void FtpSession::SetTimeout(uint32_t seconds) {
  TIMEOUT = seconds;
  if (HANDLE) lib::FtpSetTimeout(HANDLE, seconds);
}

void FtpSession::ChangeDirectory(const std::string& folder, std::function<void(int rc)> then) {
  auto rc = std::make_shared<int>(-1);
  Await([rc, h = HANDLE, f = folder] { *rc = lib::FtpChangeDirectory(h, f); },
        [this, rc, then = std::move(then)] {
          lib::FtpGetDirectory(HANDLE, REMOTEPATH);
          if (then) then(*rc);
        });
}

void FtpSession::SetDirectory(const std::string& folder, std::function<void()> then) {
  SetStatus("Setting directory");
  ChangeDirectory(folder, [this, then = std::move(then)](int rc) {
    if (rc == -1) {
      ReportError("Unable to change remote directory");
      return;  // the error stays the last word of the status
    }
    SetStatus("Directory - " + REMOTEPATH);
    if (AUTOREFRESH) {
      Refresh(then);
      return;
    }
    if (then) then();
  });
}

// ---- calls that wait on the server ---------------------------------------------------------------

void FtpSession::Await(std::function<void()> call, std::function<void()> then) {
  if (!m_host) {
    call();
    if (then) then();
    return;
  }
  stopWaiting();  // one at a time: a call still under way is given up
  m_waitEnded = false;
  m_waiting = true;
  m_then = std::move(then);
  const int generation = ++m_waitGeneration & 0xffffff;
  if (m_host->waitsInline()) {
    // Nobody needs this thread meanwhile: the call runs here, and its end is queued as the
    // serving thread's would be.
    m_host->callInline(HANDLE, call);
    m_waitEnded = true;
    m_host->postNotify(kWaitEnded | generation << 8);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(m_callMutex);
    m_call = std::move(call);
    m_callOwner = m_host;
    m_callGeneration = generation;
  }
  m_callReady.notify_one();
  // One thread serves every call of the session: starting a thread later on could wait for the
  // system's loader, busy mapping the window's libraries meanwhile.
  if (!m_waiter.joinable()) m_waiter = std::thread([this] { serveCalls(); });
}

void FtpSession::serveCalls() {
  std::unique_lock<std::mutex> lock(m_callMutex);
  for (;;) {
    m_callReady.wait(lock, [&] { return m_call || m_endCalls; });
    if (m_endCalls) return;
    std::function<void()> call = std::move(m_call);
    m_call = nullptr;
    FtpSessionHost* owner = m_callOwner;
    const int generation = m_callGeneration;
    lock.unlock();
    call();
    m_waitEnded = true;
    owner->postNotify(kWaitEnded | generation << 8);
    lock.lock();
  }
}

void FtpSession::endCalls() {
  if (!m_waiter.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(m_callMutex);
    m_endCalls = true;
  }
  m_callReady.notify_one();
  m_waiter.join();
  m_endCalls = false;
}

void FtpSession::finishWait(int generation) {
  // A notification of a call that Cancel already ended (and perhaps followed with another) is old.
  if (!m_waiting || generation != (m_waitGeneration & 0xffffff)) return;
  m_waiting = false;
  std::function<void()> then = std::move(m_then);
  m_then = nullptr;
  if (then) then();
}

void FtpSession::stopWaiting() {
  if (!m_waiting) return;
  // The call may not have reached the library yet: ask again until it has returned.
  while (!m_waitEnded) {
    if (HANDLE) lib::FtpCancel(HANDLE);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  m_waiting = false;
  m_then = nullptr;
}

void FtpSession::ListDirectory(std::vector<RemoteEntry>& queue, const std::string& folder, const std::string& pattern,
                               bool filesOnly, std::function<void(int count)> then) {
  queue.clear();
  auto listed = std::make_shared<std::vector<lib::DirEntry>>();
  auto rc = std::make_shared<int>(-1);
  if (m_host) m_host->setBusy(true);
  SetProgress(0, 100);
  Await(
      [rc, listed, h = HANDLE, folder] {
        *rc = lib::FtpOpenDirectory(h, folder);
        if (*rc == -1) return;
        lib::DirEntry e;
        for (int more = lib::FtpGetFirstFile(h, e); more; more = lib::FtpGetNextFile(h, e)) listed->push_back(e);
        lib::FtpCloseDirectory(h);
      },
      [this, &queue, listed, rc, pattern, filesOnly, then = std::move(then)] {
        if (*rc != -1) {
          bool sawParent = false;
          for (const lib::DirEntry& e : *listed) {
            RemoteEntry q;
            q.ID = int32_t(queue.size()) + 1;
            q.FILENAME = e.name;  // whole: "b.txt " is not b.txt
            q.SORTNAME = rt::UPPER(q.FILENAME);
            q.DATE = e.year ? rt::DATE(e.month, e.day, e.year) : 0;
            q.TIME = e.hour * 360000 + e.minute * 6000 + e.second * 100 + 1;
            q.SIZE = e.size;
            q.ISDIRECTORY = e.isDirectory;
            sawParent = sawParent || q.FILENAME == "..";
            queue.push_back(std::move(q));
          }
          if (!sawParent) {
            RemoteEntry up;
            up.ID = int32_t(queue.size()) + 1;
            up.FILENAME = up.SORTNAME = "..";
            up.ISDIRECTORY = true;
            queue.push_back(up);
          }
          // A remote name is matched as a local one: exactly, or as the pattern the user typed,
          // case counting (report.txt never takes Report.txt along).
          const std::string& wanted = pattern;
          std::erase_if(queue, [&](const RemoteEntry& q) {
            if (q.FILENAME == ".") return true;
            if (q.ISDIRECTORY) return filesOnly;
            return !wanted.empty() && !rt::nameMatch(q.FILENAME, wanted);
          });
          std::stable_sort(queue.begin(), queue.end(), [](const RemoteEntry& a, const RemoteEntry& b) {
            if (a.ISDIRECTORY != b.ISDIRECTORY) return a.ISDIRECTORY;
            return a.SORTNAME < b.SORTNAME;
          });
        }
        SetProgress(0, 100);
        if (m_host) m_host->setBusy(false);
        if (then) then(int(queue.size()));
      });
}

void FtpSession::Refresh(std::function<void()> then) {
  ListDirectory(Q, REMOTEPATH, "*.*", false, [then = std::move(then)](int) {
    if (then) then();
  });
}

// ---- event-driven transfers ------------------------------------------------------------------------

void FtpSession::Download(std::string local, std::string remote, int type) {
  STARTTIME = rt::CLOCK();
  CloseFiles();
  if (isBlank(local)) local = remote;
  if (isBlank(remote)) remote = local;
  SetStatus("Download " + local + " from " + HOST);
  LOCALFILE = local;
  REMOTEFILE = remote;
  BYTESCOPIED = 0;
  STATE = 0;
  if (!lib::FtpSetFileType(HANDLE, type)) {
    ReportError("Unable to set file type");
    return;
  }
  auto length = std::make_shared<int64_t>(-1);
  Await(
      [length, h = HANDLE, remote = REMOTEFILE] {
        int64_t bytes = 0;
        *length = lib::FtpGetFileLength(h, remote, bytes);
      },
      [this, length] { downloadSized(*length); });
}

void FtpSession::downloadSized(int64_t length) {
  if (length != -1) BYTES = length;
  if (length == -1) {
    ReportError("Unable to retrieve file size");
    return;
  }
  // A local name that is a symbolic link gets the file where the link leads (the link stays); a
  // named pipe or a device is no place for a file that is put in place once whole (and an empty
  // file opened onto a pipe that nobody reads would wait for a reader for ever).
  {
    bool special = false;
    std::string why;
    m_localDest = rt::writeDestination(LOCALFILE, special, why);
    if (m_localDest.empty() || special) {
      ReportError("Unable to create local file " + LOCALFILE + ": " +
                      (special ? std::string("it is a named pipe or a device, not a file") : why),
                  true);
      return;
    }
  }
  if (length == 0) {
    BYTES = 0;
    std::FILE* f = std::fopen(m_localDest.c_str(), "wb");
    if (!f || std::fclose(f) != 0) {
      ReportError("Unable to create local file: " + errnoText(), true);
      return;
    }
    SetStatus("Transfer complete");
    Post(FtpEvent::TransferDone);
    return;
  }
  if (StartNotify() == -1) {
    ReportError("Unable to initialize event driver");
    return;
  }
  SetProgress(0, BYTES);
  SetStatus("Downloading " + REMOTEFILE + " from " + HOST);
  if (lib::FtpOpenFile(HANDLE, REMOTEFILE, lib::kOpenRead) == -1) {
    ReportError("Unable to open file on server");
    StopNotify();
    return;
  }
  REMOTEFILECLOSED = false;
  // Under a name of its own beside the local file (never a file that is there already), which
  // takes the local file's place once the whole file is here. One left by a killed download goes
  // as the next download of the file starts.
  const int fd = rt::makePartial(m_localDest, m_partFile);
  if (fd >= 0) {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    (void)::fchmod(fd, 0666 & ~mask);  // as a new file would be made
    m_local = ::fdopen(fd, "wb");
    if (!m_local) {
      const int e = errno;
      ::close(fd);
      std::remove(m_partFile.c_str());
      errno = e;
    }
  }
  if (!m_local) {
    m_partFile.clear();
    ReportError("Unable to create local file " + LOCALFILE + ": " + errnoText(), true);
    StopNotify();
    return;
  }
  LOCALFILECLOSED = false;
  m_writtenBehind = 0;
  m_syncBehind = std::make_unique<rt::SyncBehind>(::fileno(m_local));
}

void FtpSession::writeBehind() {
  if (std::fflush(m_local) != 0) return;  // the error shows again at the end, where it is reported
  (void)::sync_file_range(::fileno(m_local), m_writtenBehind, BYTESCOPIED - m_writtenBehind, SYNC_FILE_RANGE_WRITE);
  m_writtenBehind = BYTESCOPIED;
  if (m_syncBehind) m_syncBehind->written(BYTESCOPIED);
}

void FtpSession::ReadChunks() {
  if (STATE != 0 || LOCALFILECLOSED || REMOTEFILECLOSED) return;
  if (m_buffer.empty()) m_buffer.resize(kBlock);
  for (;;) {
    int n = lib::FtpRead(HANDLE, m_buffer.data(), int(m_buffer.size()));
    if (n > 0) {
      if (std::fwrite(m_buffer.data(), 1, size_t(n), m_local) != size_t(n)) {
        ReportError("\"" + errnoText() + "\" adding to local file " + LOCALFILE, true);
        StopNotify();
        return;
      }
      BYTESCOPIED += n;
      if (BYTESCOPIED - m_writtenBehind >= kWriteBehind) writeBehind();
      showCopied();
      if (rt::CLOCK() < STARTTIME) STARTTIME -= kDay;  // past midnight
      continue;
    }
    if (n == 0) {
      // The whole file is here and the server confirmed it: done, whatever size was announced
      // (a text transfer changes line ends).
      finishDownload();
      return;
    }
    if (lib::FtpGetLastError() == lib::err::WouldBlock) return;  // the next notification brings more
    ReportError("Download of " + REMOTEFILE + " failed");
    StopNotify();
    return;
  }
}

void FtpSession::finishDownload() {
  lib::FtpAsyncNotify(HANDLE, nullptr);
  showCopied(true);
  // On the disk before it takes the local file's name: most of it is already, by the syncs made
  // behind the download.
  const int syncError = std::fflush(m_local) != 0 ? errno : m_syncBehind->finishSync(::fileno(m_local));
  const bool synced = syncError == 0;
  m_syncBehind.reset();
  bool written = std::fclose(m_local) == 0;
  if (written && !synced) {
    written = false;
    errno = syncError;
  }
  m_local = nullptr;
  LOCALFILECLOSED = true;
  std::string part = m_partFile;
  m_partFile.clear();
  if (!written || std::rename(part.c_str(), m_localDest.c_str()) != 0) {
    std::string why = errnoText();
    std::remove(part.c_str());
    ReportError("Unable to create local file " + LOCALFILE + ": " + why, true);
    StopNotify();
    return;
  }
  lib::FtpCloseFile(HANDLE);
  REMOTEFILECLOSED = true;
  SetStatus("Transfer complete");
  Post(FtpEvent::TransferDone);
  StopNotify();
}

void FtpSession::Upload(std::string local, std::string remote, int type) {
  STARTTIME = rt::CLOCK();
  CloseFiles();
  STATE = 1;
  if (isBlank(remote)) remote = afterLastSeparator(local);
  LOCALFILE = local;
  REMOTEFILE = remote;
  SetStatus("Uploading " + LOCALFILE + " to " + HOST + " (" + REMOTEFILE + ")");
  BYTESCOPIED = 0;
  m_fileHanded = false;
  if (StartNotify() == -1) {
    ReportError("Unable to initialize event driver");
    CloseFiles();
    return;
  }
  if (!lib::FtpSetFileType(HANDLE, type)) {
    ReportError("Unable to set file type");
    StopNotify();
    return;
  }
  // The local file is opened first: a missing one must not replace the server's copy with nothing.
  m_local = std::fopen(LOCALFILE.c_str(), "rb");
  struct stat st {};
  if (!m_local || ::fstat(::fileno(m_local), &st) != 0) {
    ReportError("Unable to open local file: " + errnoText(), true);
    StopNotify();
    return;
  }
  LOCALFILECLOSED = false;
  BYTES = st.st_size;
  SetProgress(0, BYTES);
  if (lib::FtpOpenFile(HANDLE, REMOTEFILE, lib::kOpenWrite) == -1) {
    ReportError("Unable to open file (" + (REMOTEFILE.empty() ? LOCALFILE + "!" : REMOTEFILE) + ") on server");
    StopNotify();
    return;
  }
  REMOTEFILECLOSED = false;
  if (BYTES == 0) finishUpload();  // nothing to write: no notification would ever end it
}

void FtpSession::WriteChunks() {
  if (STATE != 1 || LOCALFILECLOSED || REMOTEFILECLOSED) return;
  if (!m_fileHanded) {
    // The library reads the file's bytes itself as the server takes them; each notification tells
    // how far it got.
    if (lib::FtpSendFile(HANDLE, ::fileno(m_local), 0, BYTES) == -1) {
      ReportError("Write error -1");
      StopNotify();
      return;
    }
    m_fileHanded = true;
  }
  const int64_t sent = lib::FtpBytesSent(HANDLE);
  if (sent == -1) {
    ReportError(lib::FtpGetLastError() == lib::err::LocalFile ? "Local file read error" : "Write error -1");
    StopNotify();
    return;
  }
  if (sent > BYTESCOPIED) {
    BYTESCOPIED = sent;
    showCopied();
  }
  if (rt::CLOCK() < STARTTIME) STARTTIME -= kDay;
  if (BYTESCOPIED >= BYTES) finishUpload();
}

void FtpSession::finishUpload() {
  lib::FtpAsyncNotify(HANDLE, nullptr);
  showCopied(true);
  std::fclose(m_local);
  m_local = nullptr;
  LOCALFILECLOSED = true;
  auto rc = std::make_shared<int>(-1);
  // The server's confirmation is what makes the upload complete.
  Await([rc, h = HANDLE] { *rc = lib::FtpCloseFile(h); },
        [this, rc] {
          REMOTEFILECLOSED = true;
          if (*rc == -1) {
            ReportError("The server did not confirm " + REMOTEFILE);
            StopNotify();
            return;
          }
          SetStatus("Transfer complete");
          Post(FtpEvent::TransferDone);
          StopNotify();
        });
}

// ---- blocking transfers and commands ------------------------------------------------------------

void FtpSession::GetFile(std::string local, std::string remote, int type) {
  if (!lib::FtpSetFileType(HANDLE, type)) {
    ReportError("Unable to set file type");
    return;
  }
  if (isBlank(remote)) remote = afterLastSeparator(local);
  SetStatus("Downloading " + local + " from " + HOST);
  LOCALFILE = local;
  REMOTEFILE = remote;
  STATE = 0;
  STARTTIME = rt::CLOCK();
  auto rc = std::make_shared<int>(-1);
  Await([rc, h = HANDLE, local = LOCALFILE, remote = REMOTEFILE] { *rc = lib::FtpGetFile(h, local, remote, 0); },
        [this, rc] {
          if (*rc == -1) {
            ReportError("Download of " + REMOTEFILE + " failed");
            return;
          }
          SetStatus("Transfer complete");
          Post(FtpEvent::TransferDone);
        });
}

void FtpSession::PutFile(std::string local, std::string remote, int type) {
  if (!lib::FtpSetFileType(HANDLE, type)) {
    ReportError("Unable to set file type");
    return;
  }
  if (isBlank(remote)) remote = afterLastSeparator(local);
  LOCALFILE = local;
  REMOTEFILE = remote;
  STATE = 1;
  STARTTIME = rt::CLOCK();
  SetStatus("Uploading " + LOCALFILE + " to " + HOST + " (" + REMOTEFILE + ")");
  struct stat st {};
  BYTES = ::stat(LOCALFILE.c_str(), &st) == 0 ? st.st_size : 0;
  SetProgress(0, BYTES);
  auto rc = std::make_shared<int>(-1);
  Await([rc, h = HANDLE, local = LOCALFILE, remote = REMOTEFILE] { *rc = lib::FtpPutFile(h, local, remote, 0); },
        [this, rc] {
          if (*rc == -1) {
            ReportError("Upload of " + LOCALFILE + " failed");
            return;
          }
          BYTESCOPIED = BYTES;
          SetStatus("Transfer complete");
          Post(FtpEvent::TransferDone);
        });
}

void FtpSession::remoteCommand(const std::string& what, std::function<int()> call) {
  SetStatus(what);
  auto rc = std::make_shared<int>(-1);
  Await([rc, call = std::move(call)] { *rc = call(); },
        [this, rc, what] {
          if (*rc == -1) {
            ReportError("Unable to " + what);
            return;
          }
          SetStatus("Done: " + what);
          Post(FtpEvent::TransferDone);
        });
}

void FtpSession::RemoveFile(const std::string& remote) {
  REMOTEFILE = remote;
  remoteCommand("delete " + REMOTEFILE, [h = HANDLE, f = REMOTEFILE] { return lib::FtpDeleteFile(h, f); });
}

void FtpSession::RemoveDirectory(const std::string& folder) {
  REMOTEFILE = folder;
  remoteCommand("remove folder " + REMOTEFILE, [h = HANDLE, f = REMOTEFILE] { return lib::FtpRemoveDirectory(h, f); });
}

void FtpSession::MakeDirectory(const std::string& folder) {
  REMOTEFILE = folder;
  remoteCommand("make folder " + REMOTEFILE, [h = HANDLE, f = REMOTEFILE] { return lib::FtpMakeDirectory(h, f); });
}

// ---- status, errors, notifications ---------------------------------------------------------------

void FtpSession::SetStatus(const std::string& text) {
  STATUSMSG = text;
  if (m_host) m_host->showStatus(STATUSMSG);
}

void FtpSession::SetProgress(int64_t value, int64_t maximum) {
  if (m_host) m_host->showProgress(value, maximum);
}

// The bar is redrawn at most every 200 ms however fast the blocks come, and always at the end.
void FtpSession::showCopied(bool force) {
  const int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now().time_since_epoch()).count();
  if (!force && now - m_progressShownAt < 200) return;
  m_progressShownAt = now;
  SetProgress(BYTESCOPIED, 0);
}

void FtpSession::ReportError(const std::string& text, bool local) {
  const int code = local ? 0 : lib::FtpGetLastError();
  m_failed = true;
  if (code != lib::err::None && code != lib::err::NoErrorNote) {
    const std::string library = lib::FtpGetErrorString(code);
    LASTERROR = code;
    m_errorText = library;
    STATUSMSG = text + ": " + library;
    SetStatus(rt::CLIP(STATUSMSG) + " (" + std::to_string(code) + ")");
  } else {
    // A failure of our own (a local file, say): the library knows nothing of it, yet the
    // operation must hear of it or it would wait for ever.
    m_errorText = text;
    SetStatus(text);
  }
  Post(FtpEvent::Failed);
}

std::string FtpSession::ErrorText() const { return m_failed ? m_errorText : std::string("No error"); }

int FtpSession::StartNotify() {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (lib::FtpIsBlocking(HANDLE) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  FtpSessionHost* host = m_host;
  return lib::FtpAsyncNotify(HANDLE, [host](int code) {
    if (host) host->postNotify(code);
  });
}

void FtpSession::StopNotify() {
  if (HANDLE) lib::FtpAsyncNotify(HANDLE, nullptr);
  CloseFiles();
  SetProgress(0, 100);
}

void FtpSession::CloseFiles() {
  m_syncBehind.reset();  // a sync under way ends on its own descriptor
  if (!LOCALFILECLOSED && m_local) std::fclose(m_local);
  m_local = nullptr;
  if (!m_partFile.empty()) {
    std::remove(m_partFile.c_str());  // a download that did not complete
    m_partFile.clear();
  }
  if (!REMOTEFILECLOSED && HANDLE) {
    // An open upload is abandoned, not finished: the server must not keep a part as the file.
    if (STATE == 1) lib::FtpCancel(HANDLE);
    lib::FtpCloseFile(HANDLE);
  }
  LOCALFILECLOSED = REMOTEFILECLOSED = true;
}

void FtpSession::TakeNotify(int code) {
  switch (code & 0xff) {
    case lib::kNotifyRead:
      if (STATE == 0) ReadChunks();
      break;
    case lib::kNotifyWrite:
      if (STATE == 1) WriteChunks();
      break;
    case 16:
    case 32:
      break;
    case kConnectEnded:
      finishConnect();
      break;
    case kWaitEnded:
      finishWait(code >> 8);
      break;
    default:
      ReportError("Unknown library call", true);
      break;
  }
}

}  // namespace ov::ftp
