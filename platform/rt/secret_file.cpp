/*
 * Passes a secret between two processes through a one-time file in a private folder. Writer and
 * reader each work out the folder through secretFolder(), which creates and checks it on every
 * call, so both must run with the same effective user and the same XDG_RUNTIME_DIR or the reader
 * refuses the path. Failures come back as an empty string or false, with the reason in the
 * optional error text.
 */
#include "platform/rt/secret_file.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace ov::rt {
namespace {

constexpr std::string_view kPrefix = "secret-";

void setError(std::string* error, std::string text) {
  if (error) *error = std::move(text);
}

std::string systemText(int code) { return std::strerror(code); }

// `folder` exists (made with 0700 when missing), is a folder of the user's and nobody else may
// enter or list it.
bool privateFolder(const std::string& folder, std::string* error) {
  // EEXIST is the normal case after the first use; the checks below then decide whether the folder
  // found there is acceptable.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    setError(error, "cannot make " + folder + ": " + systemText(errno));
    return false;
  }
  struct stat st {};
  // lstat does not follow a symbolic link, so a link placed at this name fails the S_ISDIR test
  // instead of being judged by its target.
  if (::lstat(folder.c_str(), &st) != 0) {
    setError(error, "cannot read " + folder + ": " + systemText(errno));
    return false;
  }
  // 077 selects the group and other bits: mode 0700 gives 0 and passes, 0750 gives 050 and is
  // refused.
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
    setError(error, folder + " is not a private folder of this user's");
    return false;
  }
  return true;
}

}  // namespace

std::string secretFolder(std::string* error) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::string folder;
  struct stat st {};
  // A runtime folder that is unset, relative, missing or owned by someone else is passed over
  // without an error; user 1000 then gets /tmp/orvane-1000.
  if (runtime && *runtime == '/' && ::stat(runtime, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid())
    folder = std::string(runtime) + "/orvane";
  else
    folder = "/tmp/orvane-" + std::to_string(::geteuid());
  return privateFolder(folder, error) ? folder : std::string();
}

std::string writeSecretFile(std::string_view secret, std::string* error) {
  const std::string folder = secretFolder(error);
  if (folder.empty()) return {};
  std::string path = folder + "/" + std::string(kPrefix) + "XXXXXX";
  // mkstemp replaces the six X characters in place, so from here on path holds the real file name.
  const int fd = ::mkstemp(path.data());  // O_EXCL, mode 0600
  if (fd < 0) {
    setError(error, "cannot make a file in " + folder + ": " + systemText(errno));
    return {};
  }
  size_t done = 0;
  while (done < secret.size()) {
    // A write may take fewer bytes than offered, so each turn continues at done. An empty secret
    // skips the loop and leaves an empty file.
    const ssize_t n = ::write(fd, secret.data() + done, secret.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A return of 0 does not set errno, hence the fixed ENOSPC for that case.
    if (n <= 0) {
      setError(error, "cannot write " + path + ": " + systemText(n < 0 ? errno : ENOSPC));
      ::close(fd);
      ::unlink(path.c_str());
      return {};
    }
    done += size_t(n);
  }
  // close can report a write error that came late; the file is then deleted, so no path to a
  // doubtful file is returned.
  if (::close(fd) != 0) {
    setError(error, "cannot write " + path + ": " + systemText(errno));
    ::unlink(path.c_str());
    return {};
  }
  return path;
}

bool takeSecretFile(const std::string& path, std::string& secret, std::string* error) {
  // Cleared before any check, so a false return always leaves the caller with an empty secret.
  secret.clear();
  const size_t slash = path.rfind('/');
  const std::string folder = secretFolder(error);
  if (folder.empty()) return false;
  // The text before the last slash must equal the folder exactly, and the name must have at least
  // one character after the prefix. The npos test has to come first, as the later ones compute
  // positions from slash.
  if (slash == std::string::npos || path.substr(0, slash) != folder ||
      path.compare(slash + 1, kPrefix.size(), kPrefix) != 0 || path.find("/..", slash) != std::string::npos ||
      path.size() == slash + 1 + kPrefix.size()) {
    setError(error, path + " is not a password file of this program");
    return false;
  }
  // O_NOFOLLOW refuses a link as the last part of the path; O_NONBLOCK keeps the open from hanging
  // on a FIFO with no writer, which S_ISREG then rejects.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    setError(error, "cannot read " + path + ": " + systemText(errno));
    return false;
  }
  struct stat st {};
  // Checks the opened descriptor, not the name, so the file judged is the one read below.
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
  if (!ok) setError(error, path + " is not a private file of this user's");
  if (ok && st.st_size > off_t(kSecretMax)) {
    ok = false;
    setError(error, path + " holds more than " + std::to_string(kSecretMax) + " bytes");
  }
  if (ok) {
    // The extra byte reveals a file that grew after fstat: 4096 bytes are accepted, while a 4097th
    // fills the buffer and is refused.
    char buffer[kSecretMax + 1];
    size_t got = 0;
    for (;;) {
      const ssize_t n = ::read(fd, buffer + got, sizeof buffer - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        ok = false;
        setError(error, "cannot read " + path + ": " + systemText(errno));
      }
      if (n <= 0) break;
      got += size_t(n);
      if (got == sizeof buffer) break;
    }
    if (ok && got > kSecretMax) {
      ok = false;
      setError(error, path + " holds more than " + std::to_string(kSecretMax) + " bytes");
    }
    if (ok) secret.assign(buffer, got);
    std::memset(buffer, 0, sizeof buffer);
  }
  ::close(fd);
  // Also reached when a check above failed, so an oversized file of the user's is deleted too.
  if (st.st_uid == ::geteuid()) ::unlink(path.c_str());  // read once: nobody needs it after this
  return ok;
}

void keepSecretsFromCoreDumps() {
  static std::once_flag once;
  std::call_once(once, [] {
    // The hard limit goes to 0 with the soft one, so an unprivileged process cannot raise it
    // again.
    const struct rlimit none{0, 0};
    (void)::setrlimit(RLIMIT_CORE, &none);  // lowering a limit cannot fail
  });
}

}  // namespace ov::rt
