#include "user_session.h"

#include <pthread.h>
#include <signal.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string_view>

extern char** environ;

namespace ov::rt {
namespace {

struct SessionSignals {
  sigset_t mask;
  sigset_t ignored;
};

SessionSignals takeSignals() {
  SessionSignals s;
  sigemptyset(&s.mask);
  sigemptyset(&s.ignored);
  (void)::pthread_sigmask(SIG_BLOCK, nullptr, &s.mask);  // only reads; cannot fail
  for (int sig = 1; sig < NSIG; ++sig) {
    struct sigaction sa {};
    if (::sigaction(sig, nullptr, &sa) == 0 && !(sa.sa_flags & SA_SIGINFO) && sa.sa_handler == SIG_IGN)
      sigaddset(&s.ignored, sig);
  }
  return s;
}

const SessionSignals& sessionSignals() {
  static const SessionSignals s = takeSignals();
  return s;
}

// Taken while the library is loaded: before main(), so before any of our programs or the toolkit
// changes a signal.
[[maybe_unused]] const SessionSignals& g_sessionSignalsTaken = sessionSignals();

struct OwnVariable {
  std::string name;
  std::optional<std::string> session;  // as the session gave it; nullopt: it was unset
  std::string own;                     // what this program set
};

struct OwnVariables {
  std::mutex mutex;
  std::vector<OwnVariable> list;
};

OwnVariables& ownVariables() {
  static OwnVariables* v = new OwnVariables;  // never destroyed: programs may start others late
  return *v;
}

}  // namespace

void setOwnVariable(const std::string& name, const std::string& value) {
  OwnVariables& v = ownVariables();
  std::lock_guard lock(v.mutex);
  const char* now = std::getenv(name.c_str());
  OwnVariable* record = nullptr;
  for (OwnVariable& o : v.list)
    if (o.name == name) record = &o;
  if (!record) record = &v.list.emplace_back(OwnVariable{name, std::nullopt, {}});
  else if (now && now == record->own) now = record->session ? record->session->c_str() : nullptr;  // ours: keep theirs
  std::optional<std::string> session = now ? std::optional<std::string>(now) : std::nullopt;
  record->session = std::move(session);
  record->own = value;
  (void)::setenv(name.c_str(), value.c_str(), 1);  // fails only for a name with "=" or out of memory
}

UserEnvironment::UserEnvironment() {
  OwnVariables& v = ownVariables();
  std::lock_guard lock(v.mutex);
  for (char** e = environ; e && *e; ++e) {
    const std::string_view entry(*e);
    const size_t eq = entry.find('=');
    const std::string_view name = entry.substr(0, eq);
    const OwnVariable* own = nullptr;
    for (const OwnVariable& o : v.list)
      if (eq != std::string_view::npos && o.name == name && o.own == entry.substr(eq + 1)) own = &o;
    if (!own) {
      m_entries.emplace_back(entry);
      continue;
    }
    if (own->session) m_entries.push_back(own->name + "=" + *own->session);
    m_putBack.emplace_back(own->name, own->session);
  }
  rebuild();
}

void UserEnvironment::set(const std::string& name, const std::string& value) {
  const std::string prefix = name + "=";
  std::erase_if(m_entries, [&](const std::string& e) { return e.starts_with(prefix); });
  std::erase_if(m_putBack, [&](const auto& p) { return p.first == name; });
  m_entries.push_back(prefix + value);
  rebuild();
}

void UserEnvironment::rebuild() {
  m_pointers.clear();
  for (std::string& e : m_entries) m_pointers.push_back(e.data());
  m_pointers.push_back(nullptr);
}

int setUserSignals(posix_spawnattr_t& attr) {
  const SessionSignals& s = sessionSignals();
  // Every signal, the C library's own ones included: sigfillset() leaves those out, and a child
  // would then get them ignored (their handlers here cannot go with it).
  sigset_t toDefault;
  std::memset(&toDefault, 0xff, sizeof toDefault);
  for (int sig = 1; sig < NSIG; ++sig)
    if (sigismember(&s.ignored, sig) == 1) sigdelset(&toDefault, sig);
  sigdelset(&toDefault, SIGKILL);
  sigdelset(&toDefault, SIGSTOP);
  short flags = 0;
  if (int rc = posix_spawnattr_getflags(&attr, &flags)) return rc;
  if (int rc = posix_spawnattr_setsigmask(&attr, &s.mask)) return rc;
  if (int rc = posix_spawnattr_setsigdefault(&attr, &toDefault)) return rc;
  return posix_spawnattr_setflags(&attr, static_cast<short>(flags | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF));
}

void restoreUserSignals() {
  const SessionSignals& s = sessionSignals();
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sig == SIGKILL || sig == SIGSTOP) continue;
    struct sigaction sa {};
    sa.sa_handler = sigismember(&s.ignored, sig) == 1 ? SIG_IGN : SIG_DFL;
    sigemptyset(&sa.sa_mask);
    (void)::sigaction(sig, &sa, nullptr);  // the C library's own signals refuse; they are not ours to set
  }
  (void)::pthread_sigmask(SIG_SETMASK, &s.mask, nullptr);  // a valid set: cannot fail
}

}  // namespace ov::rt
