#include "ftp/ftp_run.h"

#include <cstdio>
#include <cstdlib>
#include <thread>
#include <utility>

#include "ftp/ftp_log.h"
#include "platform/libs/ftp/ftp_library.h"

namespace ov::ftp {

FtpRun::FtpRun(FtpCommand command, std::string logFolder)
    : m_command(std::move(command)), m_logFolder(std::move(logFolder)) {}

FtpRun::~FtpRun() {
  watch({});
  if (m_thread.joinable()) {
    cancel();
    m_thread.join();
  }
}

void FtpRun::start() {
  if (!m_thread.joinable()) m_thread = std::thread([this] { body(); });
}

void FtpRun::body() {
  m_session.Init(*this, false);
  FtpOperation operation(m_command, m_logFolder, m_session, [] {});
  m_operation = &operation;
  FtpLoopHost::run(operation, m_session, -1, [this](int) { capture(); });
  m_session.Disconnect();
  m_session.Kill();
  bool endProcess = false;
  capture([&](Snapshot& s) {
    m_result = operation.result();
    s.ended = true;
    endProcess = m_endProcess;
  });
  m_operation = nullptr;
  if (endProcess) {
    // No window showed the run, and the logs are written: nothing is left to do or to show but
    // the reason of a failure.
    if (m_result != 0) ReportFtpFailure(m_logFolder);
    std::fflush(nullptr);
    std::_Exit(m_result);
  }
}

void FtpRun::endProcessUnlessShown() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_endProcess = !m_snapshot.ended;
}

bool FtpRun::show() {
  {
    // From now on a Cancel may come: the calls wait on the session's own thread again.
    std::lock_guard<std::mutex> lock(m_inlineMutex);
    m_inlineAllowed = false;
  }
  std::lock_guard<std::mutex> lock(m_mutex);
  m_endProcess = false;
  return !m_snapshot.ended;
}

bool FtpRun::waitsInline() const {
  std::lock_guard<std::mutex> lock(m_inlineMutex);
  return m_inlineAllowed;
}

void FtpRun::callInline(int32_t handle, const std::function<void()>& call) {
  {
    std::lock_guard<std::mutex> lock(m_inlineMutex);
    if (m_cancelAsked) return;  // the Cancel is queued: the call would only be cancelled
    m_inInline = true;
    m_inlineHandle = handle;
  }
  call();
  std::lock_guard<std::mutex> lock(m_inlineMutex);
  m_inInline = false;
}

void FtpRun::capture(const std::function<void(Snapshot&)>& change) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_snapshot.copied = m_session.BYTESCOPIED;
    m_snapshot.bytes = m_session.BYTES;
    m_snapshot.startTime = m_session.STARTTIME;
    m_snapshot.connected = m_session.CONNECTED;
    m_snapshot.loggedIn = m_session.LOGGEDIN;
    m_snapshot.busy = m_busy > 0;
    if (m_operation) m_snapshot.caption = m_operation->groupCaption();
    if (change) change(m_snapshot);
  }
  m_changed.notify_all();
  std::lock_guard<std::mutex> lock(m_watchMutex);
  if (m_watcher) m_watcher();
}

void FtpRun::showStatus(const std::string& text) {
  capture([&](Snapshot& s) { s.status = text; });
}

void FtpRun::showProgress(int64_t value, int64_t maximum) {
  capture([&](Snapshot& s) {
    s.progress = value;
    if (maximum != 0) s.progressMaximum = maximum;
  });
}

void FtpRun::setBusy(bool busy) {
  m_busy += busy ? 1 : -1;
  capture();
}

FtpRun::Snapshot FtpRun::snapshot() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_snapshot;
}

bool FtpRun::ended() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_snapshot.ended;
}

void FtpRun::watch(std::function<void()> changed) {
  std::lock_guard<std::mutex> lock(m_watchMutex);
  m_watcher = std::move(changed);
}

void FtpRun::cancel() {
  postCancel();
  // A call that waits on the server on the run's thread is stopped here, the Cancel above taken
  // once it has returned. It may not have reached the library yet: asked again until it returned.
  for (;;) {
    int32_t handle = 0;
    {
      std::lock_guard<std::mutex> lock(m_inlineMutex);
      m_cancelAsked = true;
      m_inlineAllowed = false;
      if (!m_inInline) return;
      handle = m_inlineHandle;
    }
    if (handle > 0) ftplib::FtpCancel(handle);
    else ftplib::FtpCancelConnect();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

bool FtpRun::waitEnded(std::chrono::milliseconds limit) const {
  std::unique_lock<std::mutex> lock(m_mutex);
  return m_changed.wait_for(lock, limit, [&] { return m_snapshot.ended; });
}

int FtpRun::wait() {
  if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id()) m_thread.join();
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_result;
}

}  // namespace ov::ftp
