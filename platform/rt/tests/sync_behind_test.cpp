#include "platform/rt/sync_behind.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace ov::rt {
namespace {

// A pipe cannot be synced (EINVAL): every sync made behind it fails. The failure is the caller's
// to report, since the system reports a file's write error to one sync only; nothing is synced
// before a whole step is written.
TEST(SyncBehind, ASyncMadeBehindThatFailsIsReportedAtTheEnd) {
  struct Case {
    int64_t written;
    int error;
  };
  for (const Case c : {Case{4095, 0}, Case{4096, EINVAL}, Case{3 * 4096, EINVAL}}) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    {
      SyncBehind behind(fds[1], 4096);
      for (int64_t at = 1024; at <= c.written; at += 1024) behind.written(at);
      behind.written(c.written);
      ::close(fds[1]);  // the caller's own descriptor: the syncs use one of their own
      EXPECT_EQ(behind.finish(), c.error) << c.written << " bytes written";
    }
    ::close(fds[0]);
  }
}

// The sync at the end reports a file that cannot be synced even where no step was synced behind
// it, and a regular file comes out synced.
TEST(SyncBehind, TheSyncAtTheEndReportsTheFilesOwnError) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  {
    SyncBehind behind(fds[1], 4096);
    behind.written(4095);
    EXPECT_EQ(behind.finishSync(fds[1]), EINVAL);
  }
  ::close(fds[0]);
  ::close(fds[1]);

  char path[] = "/tmp/sync-behind-XXXXXX";
  const int fd = ::mkstemp(path);
  ASSERT_GE(fd, 0);
  {
    SyncBehind behind(fd, 4096);
    const std::string block(3 * 4096, 'x');
    ASSERT_EQ(::write(fd, block.data(), block.size()), static_cast<ssize_t>(block.size()));
    behind.written(static_cast<int64_t>(block.size()));
    EXPECT_EQ(behind.finishSync(fd), 0);
  }
  ::close(fd);
  ::unlink(path);
}

}  // namespace
}  // namespace ov::rt
