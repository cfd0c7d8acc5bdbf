// For tests of the paths that start other programs (tests only, header-only).
//
// OwnSettings makes the test program change for itself what our programs change at their start,
// on a session that has no bus: the session bus named where there is none, SIGXFSZ and SIGPIPE
// ignored. Everything is put back when it goes out of scope, an assertion that ends the test early
// included. A program the code under test starts should see none of it: reportScript() writes a
// shell script that records what it got, and SessionReport reads that record.
#pragma once

#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "platform/rt/process.h"

namespace ov::testing {

class OwnSettings {
 public:
  // `runtimeFolder`: an existing folder without a bus in it, named by XDG_RUNTIME_DIR meanwhile.
  explicit OwnSettings(const std::filesystem::path& runtimeFolder)
      : m_bus(saved("DBUS_SESSION_BUS_ADDRESS")), m_runtime(saved("XDG_RUNTIME_DIR")) {
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    ::setenv("XDG_RUNTIME_DIR", runtimeFolder.c_str(), 1);
    m_xfsz = std::signal(SIGXFSZ, SIG_DFL);
    m_pipe = std::signal(SIGPIPE, SIG_DFL);
    rt::nameAbsentSessionBus();
    rt::failWritesPastTheFileSizeLimit();
    std::signal(SIGPIPE, SIG_IGN);  // as a library may do
  }
  ~OwnSettings() {
    put("DBUS_SESSION_BUS_ADDRESS", m_bus);
    put("XDG_RUNTIME_DIR", m_runtime);
    std::signal(SIGXFSZ, m_xfsz);
    std::signal(SIGPIPE, m_pipe);
  }
  OwnSettings(const OwnSettings&) = delete;
  OwnSettings& operator=(const OwnSettings&) = delete;

  // Whether the settings are in place in this program: a test asserts it, so that a child's clean
  // record means the start path cleaned it.
  static bool inPlace() {
    struct sigaction xfsz {}, pipe {};
    ::sigaction(SIGXFSZ, nullptr, &xfsz);
    ::sigaction(SIGPIPE, nullptr, &pipe);
    return std::getenv("DBUS_SESSION_BUS_ADDRESS") && xfsz.sa_handler == SIG_IGN && pipe.sa_handler == SIG_IGN;
  }

 private:
  static std::optional<std::string> saved(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::optional<std::string>(v) : std::nullopt;
  }
  static void put(const char* name, const std::optional<std::string>& value) {
    if (value) ::setenv(name, value->c_str(), 1);
    else ::unsetenv(name);
  }
  std::optional<std::string> m_bus, m_runtime;
  void (*m_xfsz)(int) = SIG_DFL;
  void (*m_pipe)(int) = SIG_DFL;
};

// Writes an executable shell script at `script` that records, in `record`, the session bus it was
// given, the variables QT_QPA_PLATFORM and OV_GIVEN, and its own ignored signals (of the shell
// itself, not of a program it starts; the shell clears its signal mask, so that is not told), then
// reads its standard input to the end and ends with exit code 0.
inline void reportScript(const std::filesystem::path& script, const std::filesystem::path& record) {
  std::ofstream(script) << "#!/bin/sh\n"
                        << "{ echo \"bus=${DBUS_SESSION_BUS_ADDRESS-(unset)}\"\n"
                        << "  echo \"qpa=${QT_QPA_PLATFORM-(unset)}\"\n"
                        << "  echo \"given=${OV_GIVEN-(unset)}\"\n"
                        << "  grep '^SigIgn:' /proc/$$/status; } > '" << record.string() << ".part'\n"
                        << "mv '" << record.string() << ".part' '" << record.string() << "'\n"
                        << "cat > /dev/null\n";
  ::chmod(script.c_str(), 0755);
}

// What a report script recorded; `found` is false until the record is there whole.
struct SessionReport {
  bool found = false;
  std::string bus, qpa, given;  // "(unset)" for a variable there was none of
  uint64_t ignored = 0;   // bit n-1 for signal n
  uint64_t blocked = 0;  // not told by a shell script

  explicit SessionReport(const std::filesystem::path& record) {
    std::ifstream in(record);
    std::string line;
    while (std::getline(in, line)) {
      if (line.starts_with("bus=")) bus = line.substr(4), found = true;
      else if (line.starts_with("qpa=")) qpa = line.substr(4);
      else if (line.starts_with("given=")) given = line.substr(6);
      else if (line.starts_with("SigIgn:")) ignored = std::stoull(line.substr(7), nullptr, 16);
      else if (line.starts_with("SigBlk:")) blocked = std::stoull(line.substr(7), nullptr, 16);
    }
  }
  bool ignores(int signal) const { return (ignored >> (signal - 1)) & 1; }
};

}  // namespace ov::testing
