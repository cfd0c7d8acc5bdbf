// A limit on the size of the files this process writes, for tests of writers that meet a full
// disk (tests only, header-only): while it stands, a write past `bytes` fails with EFBIG ("File
// too large"), as a write onto a full disk fails, without filling one; SIGXFSZ, which would end
// the test program, is ignored meanwhile. The limit and the signal's handler are put back when it
// is lifted or goes out of scope, an assertion that ends the test early included.
#pragma once

#include <sys/resource.h>

#include <csignal>

namespace ov::testing {

class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    m_saved = {};
    if (::getrlimit(RLIMIT_FSIZE, &m_saved) != 0) return;
    m_handler = std::signal(SIGXFSZ, SIG_IGN);
    m_standing = true;
    m_set = change(bytes);
  }
  ~FileSizeLimit() { lift(); }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  // Whether the limit was put in place: assert it before the writes under test.
  bool set() const { return m_set; }

  // Moves the limit to `bytes`; false when the system refused it.
  bool change(rlim_t bytes) {
    if (!m_standing) return false;
    rlimit small = m_saved;
    small.rlim_cur = bytes;
    return ::setrlimit(RLIMIT_FSIZE, &small) == 0;
  }

  // Puts back the limit and the signal's handler of before.
  void lift() {
    if (!m_standing) return;
    ::setrlimit(RLIMIT_FSIZE, &m_saved);
    std::signal(SIGXFSZ, m_handler);
    m_standing = false;
    m_set = false;
  }

 private:
  rlimit m_saved;
  void (*m_handler)(int) = SIG_DFL;
  bool m_standing = false;
  bool m_set = false;
};

}  // namespace ov::testing
