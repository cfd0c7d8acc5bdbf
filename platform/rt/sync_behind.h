// A large file being written is made durable in steps on a thread of its own while its writer
// goes on, so that the sync at its end waits for the last step only. sync_file_range starts the
// disk writing but makes no flush of the disk's own cache; a sync of the whole file at the end
// then waits for all of it (a tenth of a second and more for 200 MB on a virtual disk).
#pragma once

#include <cstdint>
#include <memory>

namespace ov::rt {

class SyncBehind {
 public:
  // `fd` is the file's descriptor; it is duplicated, and the caller may close its own at any
  // time after finish() or abandon(). Nothing starts before `step` bytes have been written.
  explicit SyncBehind(int fd, int64_t step = int64_t{32} << 20);
  ~SyncBehind();  // abandon()
  SyncBehind(const SyncBehind&) = delete;
  SyncBehind& operator=(const SyncBehind&) = delete;

  // The writer has handed the system the file's first `bytes` bytes: a sync is made behind it
  // once `step` more than the last one are there.
  void written(int64_t bytes);
  // Waits for the syncs asked for; the error of the first sync made behind that failed (an
  // errno), 0 when none did. A failure is reported to one sync only, so the caller's own last sync may
  // not see it again: this is its error too.
  int finish();
  // finish(), then the sync of the whole file by `fd` that makes it durable: the first error of
  // either (an errno), 0 when the file is on the disk.
  int finishSync(int fd);
  // Stops without waiting: a sync under way ends on its own (a cancelled download).
  void abandon();

 private:
  struct Shared;
  std::shared_ptr<Shared> m_shared;
  int64_t m_step;
  int64_t m_asked = 0;  // the bytes the last written() handed on
  bool m_started = false;
};

}  // namespace ov::rt
