// What the user's session gave this program, handed on to every program it starts.
//
// Our programs change some process-wide settings for themselves: a session bus named where there
// is none (so the toolkit starts no bus of its own), the offscreen platform where there is no
// display, SIGXFSZ ignored (a write past the file-size limit fails instead of ending the program),
// SIGPIPE held back on a thread while it writes into a pipe, a library's signal ignored for a
// while. An ignored signal stays ignored across exec, a blocked one stays blocked, and the
// environment is inherited whole, so without care each of these would reach the user's programs,
// the mail client and lp as well. Every start path (startProgram, shellOpen, the mail client, lp,
// executeas, this program started anew) builds its child from what is here:
// - the environment as it is now, except for the variables this program set for itself with
//   setOwnVariable(), which are as the session had them (unset when they were unset);
// - the signal mask, and which signals were ignored, as they were when this program was loaded;
//   every other signal has its default action.
// All functions may be called from any thread; restoreUserSignals() also in a forked child.
#pragma once

#include <spawn.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ov::rt {

// Sets `name` to `value` for this program only: the programs it starts see the value the session
// gave (or none). Should the variable be changed again by other means, the programs started see
// that new value.
void setOwnVariable(const std::string& name, const std::string& value);

// The environment for a program started now, as described above.
class UserEnvironment {
 public:
  UserEnvironment();
  // Sets `name` for this one program (a password it reads from there, say), over any value.
  void set(const std::string& name, const std::string& value);
  // The NAME=value entries, null-terminated, for posix_spawn and execve; valid while this lives.
  char* const* data() { return m_pointers.data(); }
  const std::vector<std::string>& entries() const { return m_entries; }
  // The variables this program set for itself, each with the session's value (nullopt: unset),
  // for a caller that starts from the program's own environment (the toolkit's process class).
  using PutBack = std::vector<std::pair<std::string, std::optional<std::string>>>;
  const PutBack& putBack() const { return m_putBack; }

 private:
  void rebuild();
  std::vector<std::string> m_entries;
  std::vector<char*> m_pointers;
  PutBack m_putBack;
};

// Sets `attr` so that the started program gets the session's signal mask, the session's ignored
// signals and every other signal at its default action. Returns 0 or an errno value. (A signal the
// session ignored that this program has since given a handler of its own gets its default action:
// a spawned program cannot be made to ignore it.)
int setUserSignals(posix_spawnattr_t& attr);

// The same for this process, for a forked child before it runs another program or for this
// program about to replace itself: async-signal-safe. A signal the session ignored that this
// program has given a handler meanwhile is ignored again.
void restoreUserSignals();

}  // namespace ov::rt
