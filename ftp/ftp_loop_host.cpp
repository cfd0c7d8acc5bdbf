/*
 * A queue between threads: the post calls append under the mutex and wake run(), which passes one
 * item at a time to the session or the operation. The lock is released before an item is handled,
 * so a handler can itself post without deadlock. Items still queued when the operation closes are
 * not handed out.
 */
#include "ftp/ftp_loop_host.h"

#include <chrono>

namespace ov::ftp {

void FtpLoopHost::postEvent(int event) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_queue.emplace_back(Item::Event, event);
  m_cv.notify_all();
}

void FtpLoopHost::postNotify(int code) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_queue.emplace_back(Item::Notify, code);
  m_cv.notify_all();
}

void FtpLoopHost::postCancel() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_queue.emplace_back(Item::Cancel, 0);
  m_cv.notify_all();
}

bool FtpLoopHost::run(FtpOperation& operation, FtpSession& session, int ms,
                      const std::function<void(int event)>& afterEvent) {
  // Fixed once, before Start(), so `ms` spans the whole run, not each wait. Past it, items already
  // queued are still handled; only an empty queue gives false.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms < 0 ? 0 : ms);
  operation.Start();
  while (!operation.isClosing()) {
    std::pair<Item, int> item;
    {
      std::unique_lock<std::mutex> lock(m_mutex);
      if (ms < 0) m_cv.wait(lock, [&] { return !m_queue.empty(); });
      else if (!m_cv.wait_until(lock, until, [&] { return !m_queue.empty(); })) return false;
      item = m_queue.front();
      m_queue.pop_front();
    }
    if (item.first == Item::Notify) {
      session.TakeNotify(item.second);
    } else if (item.first == Item::Cancel) {
      operation.Cancel();
    } else {
      operation.Take(item.second);
      if (afterEvent) afterEvent(item.second);
    }
  }
  return true;
}

}  // namespace ov::ftp
