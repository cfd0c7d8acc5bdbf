// Pieces shared by the program's tests: an event loop that runs an FtpOperation without a window,
// and a way to run the ovftp program itself from a program folder of the test's own.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "ftp/ftp_loop_host.h"
#include "ftp/ftp_operation.h"
#include "ftp/ftp_session.h"

namespace ov::ftp::test {

// The program's windowless host, keeping the statuses the session showed.
class LoopHost : public FtpLoopHost {
 public:
  explicit LoopHost(bool inlineCalls = false) : FtpLoopHost(inlineCalls) {}
  void showStatus(const std::string& text) override { statuses.push_back(text); }

  // Starts `operation` and hands it its events until it closes; false after `ms` without that.
  // `afterEvent` (optional) runs after each event (a test cancels there, say).
  bool run(FtpOperation& operation, FtpSession& session, int ms = 30000,
           const std::function<void(int event)>& afterEvent = {}) {
    return FtpLoopHost::run(operation, session, ms, afterEvent);
  }

  std::vector<std::string> statuses;
};

// A program folder holding a copy of ovftp, with its own configuration folder for the logs.
class ProgramFolder {
 public:
  ProgramFolder();
  ~ProgramFolder();
  ProgramFolder(const ProgramFolder&) = delete;
  ProgramFolder& operator=(const ProgramFolder&) = delete;
  const std::string& path() const { return m_path; }
  std::string file(const std::string& name) const { return m_path + "/" + name; }
  bool exists(const std::string& name) const;
  // A file of the program's configuration folder (XDG_CONFIG_HOME of its runs), where it writes
  // FTPLOG.INI and DEBUG.INI.
  std::string logFile(const std::string& name) const { return m_path + "/config/orvane/" + name; }
  bool logExists(const std::string& name) const;
  void write(const std::string& name, const std::string& text) const;
  // Runs ovftp with `arguments` (offscreen, or with `display` false with no display at all); its
  // exit status as a signed byte (-1 for 255), or 1000 when it did not end within `ms`.
  int run(const std::vector<std::string>& arguments, int ms = 60000, bool display = true,
          const std::vector<std::string>& environment = {}) const;
  // The program's XDG_RUNTIME_DIR (made private), where its password files are looked for.
  std::string runtimeFolder() const;

 private:
  std::string m_path;
};

}  // namespace ov::ftp::test
