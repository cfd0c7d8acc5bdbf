#include "platform/rt/sync_behind.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

namespace ov::rt {

struct SyncBehind::Shared {
  std::mutex mutex;
  std::condition_variable wake;
  int fd = -1;
  int64_t wanted = 0;   // the bytes to be synced next
  int64_t synced = 0;   // the bytes the last sync covered
  bool finishing = false;  // the last sync is about to be made: the ones asked for first
  bool stop = false;       // given up: nothing more
  bool running = false;
  int error = 0;

  ~Shared() {
    if (fd >= 0) ::close(fd);
  }

  void run() {
    std::unique_lock lock(mutex);
    for (;;) {
      wake.wait(lock, [&] { return stop || finishing || wanted > synced; });
      if (stop || wanted <= synced) break;
      const int64_t upTo = wanted;
      lock.unlock();
      const int rc = ::fdatasync(fd);
      const int e = errno;
      lock.lock();
      synced = upTo;
      if (rc != 0 && error == 0) error = e;
      wake.notify_all();
    }
    running = false;
    wake.notify_all();
  }
};

SyncBehind::SyncBehind(int fd, int64_t step) : m_shared(std::make_shared<Shared>()), m_step(step) {
  m_shared->fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
}

SyncBehind::~SyncBehind() { abandon(); }

void SyncBehind::written(int64_t bytes) {
  if (m_shared->fd < 0 || bytes - m_asked < m_step) return;
  m_asked = bytes;
  if (!m_started) {
    m_started = true;
    try {
      m_shared->running = true;
      std::thread([shared = m_shared] { shared->run(); }).detach();
    } catch (const std::system_error&) {  // no thread to be had: the last sync does it all
      m_shared->running = false;
      return;
    }
  }
  std::lock_guard lock(m_shared->mutex);
  m_shared->wanted = bytes;
  m_shared->wake.notify_all();
}

int SyncBehind::finish() {
  std::unique_lock lock(m_shared->mutex);
  m_shared->finishing = true;
  m_shared->wake.notify_all();
  m_shared->wake.wait(lock, [&] { return !m_shared->running; });
  return m_shared->error;
}

int SyncBehind::finishSync(int fd) {
  const int behind = finish();
  if (::fsync(fd) != 0) return errno;
  return behind;
}

void SyncBehind::abandon() {
  std::lock_guard lock(m_shared->mutex);
  m_shared->stop = true;
  m_shared->wake.notify_all();
}

}  // namespace ov::rt
