// FtpLoopHost: runs an FtpOperation without a window: for a run that has no display to show one
// on, and on a thread of its own under the window (FtpRun). The session's events, the library's
// notifications and a Cancel are queued and handed out in order on the thread that calls run();
// calls that wait on the server run where they are made. Made `inlineCalls`, for a run that no
// Cancel can reach, the session's calls that wait on the server run on that thread too.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <utility>

#include "ftp/ftp_operation.h"
#include "ftp/ftp_session.h"

namespace ov::ftp {

class FtpLoopHost : public FtpSessionHost {
 public:
  explicit FtpLoopHost(bool inlineCalls = false) : m_inlineCalls(inlineCalls) {}
  bool waitsInline() const override { return m_inlineCalls; }
  void postEvent(int event) override;
  void postNotify(int code) override;
  // From any thread: the operation is cancelled on run()'s thread, in turn with its events.
  void postCancel();

  // Starts `operation` and hands it its events until it closes: true then, false after `ms`
  // milliseconds without that (`ms` below 0: no limit). `afterEvent` (optional) runs after each
  // event.
  bool run(FtpOperation& operation, FtpSession& session, int ms = -1,
           const std::function<void(int event)>& afterEvent = {});

 private:
  const bool m_inlineCalls;
  std::mutex m_mutex;
  std::condition_variable m_cv;
  enum class Item { Event, Notify, Cancel };
  std::deque<std::pair<Item, int>> m_queue;  // (what, event or code)
};

}  // namespace ov::ftp
