// FtpRun: the program's operation on a thread of its own, started as soon as the command line is
// read, so that connecting, logging on and the transfer go on while the window (and the toolkit
// under it) loads. The session and the operation live on that thread (an FtpLoopHost hands them
// their events); a window watches the run: it reads what the session last showed (Snapshot),
// hears of each change through watch(), and asks for Cancel, which the run's thread carries out.
//
// Threading: every member may be called from any thread. The watcher is called on the run's
// thread, never after watch({}) has returned.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "ftp/ftp_command.h"
#include "ftp/ftp_loop_host.h"
#include "ftp/ftp_operation.h"
#include "ftp/ftp_session.h"

namespace ov::ftp {

class FtpRun : private FtpLoopHost {
 public:
  // What the session showed last, and its counts then.
  struct Snapshot {
    std::string status;      // "" until the session showed one
    std::string caption;     // the operation's group caption ("Status - File n of N"), "" before
    int64_t progress = 0;
    int64_t progressMaximum = 0;  // 0 until a range was shown
    int64_t copied = 0;           // the session's BYTESCOPIED, BYTES and STARTTIME
    int64_t bytes = 0;
    int32_t startTime = 0;
    bool connected = false;
    bool loggedIn = false;
    bool busy = false;  // the session waits on a listing
    bool ended = false;
  };

  // The logs go to `logFolder` (ftpLogFolder() in the program).
  FtpRun(FtpCommand command, std::string logFolder);
  // Waits for the run's end (a run not yet ended is cancelled first).
  ~FtpRun() override;
  FtpRun(const FtpRun&) = delete;
  FtpRun& operator=(const FtpRun&) = delete;

  void start();
  const FtpCommand& command() const { return m_command; }
  Snapshot snapshot() const;
  bool ended() const;
  // `changed` runs after each change of the snapshot and once at the end; empty: no more calls.
  void watch(std::function<void()> changed);
  // The user confirmed Cancel: the operation is cancelled on the run's thread.
  void cancel();
  // Waits until the run has ended, at most `limit`; true when it has.
  bool waitEnded(std::chrono::milliseconds limit) const;
  // Waits for the end (from one thread at a time); the exit code (0, or -1 after a failure or a
  // cancel).
  int wait();
  // The program's run while its window is still to come: should the run end before a window has
  // taken it (show()), the process ends there and then with the run's exit code, its logs
  // written, rather than waiting for a window nobody would see.
  void endProcessUnlessShown();
  // A window is about to show the run: false when the run has ended already (no window is
  // needed); from then on the run's end no longer ends the process.
  bool show();

 private:
  void showStatus(const std::string& text) override;
  void showProgress(int64_t value, int64_t maximum) override;
  void setBusy(bool busy) override;
  // Until a window may show the run (show()) nothing can cancel it: its calls that wait on the
  // server wait on the run's thread, which cancel() then stops.
  bool waitsInline() const override;
  void callInline(int32_t handle, const std::function<void()>& call) override;
  // Takes the session's counts (and the operation's caption) into the snapshot; the run's thread.
  void capture(const std::function<void(Snapshot&)>& change = {});
  void body();

  FtpCommand m_command;
  std::string m_logFolder;
  FtpSession m_session;
  FtpOperation* m_operation = nullptr;  // while the run's thread runs it
  int m_busy = 0;
  int m_result = -1;
  bool m_endProcess = false;  // endProcessUnlessShown() and no show() yet
  std::thread m_thread;
  mutable std::mutex m_mutex;  // guards m_snapshot, m_result and m_endProcess
  mutable std::condition_variable m_changed;
  Snapshot m_snapshot;
  mutable std::mutex m_inlineMutex;  // guards the four below
  bool m_inlineAllowed = true;  // no window yet, no Cancel asked
  bool m_cancelAsked = false;
  bool m_inInline = false;      // a call waits on the server on the run's thread
  int32_t m_inlineHandle = 0;   // its connection (0: connecting)
  std::mutex m_watchMutex;  // held while the watcher runs
  std::function<void()> m_watcher;
};

}  // namespace ov::ftp
