// FtpOperationWindow ("FTPAction"): the program's small window over a run of the operation
// (FtpRun, on a thread of its own, started before the window). It shows the session's status
// text, a progress bar, the bytes copied, the rate and the percentage, and a Cancel button; it
// closes when the run ends. Its place is kept in "ovftp.INI" (the configuration folder).
// FtpProgram runs the whole program on a command line: the syntax message for an unknown
// operation (with "/AUTO", FTPLOG.INI's [FTPStatus] Errorcode "Syntax" and no box), else the
// window; the exit code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ftp/ftp_program.h"
#include "ftp/ftp_run.h"
#include "platform/rt/ini.h"
#include "platform/ui/window_manager.h"
#include "platform/ui/window_position.h"

namespace ov::ftp {

// A progress bar counts to at most 2^31 - 1: the bytes of a larger file are shown in steps of a
// few bytes each, the same for the bar's end and its value, so the bar is as far along as the
// file.
struct BarSteps {
  int64_t value = 0, maximum = 0;
};
BarSteps progressSteps(int64_t value, int64_t maximum);

class FtpOperationWindow : public ui::WindowManager {
 public:
  explicit FtpOperationWindow(FtpRun& run);

  ui::Level Init() override;
  ui::Level Kill() override;
  ui::Level TakeEvent() override;
  ui::Level TakeWindowEvent() override;
  ui::Level TakeAccepted() override;

 private:
  // Shows what the run's session showed last; closes the window once the run has ended.
  void refresh(bool counts);
  void showCounts(const FtpRun::Snapshot& s);

  FtpRun& m_run;
  rt::INIClass m_positions;  // "ovftp.INI": where the window reopens
  ui::WindowPositionKeeper m_keeper;
  int m_thread = 0;
  int m_group = 0, m_status = 0, m_progress = 0, m_bytes = 0, m_rate = 0, m_percent = 0, m_cancel = 0;
  bool m_opened = false;
  bool m_busy = false;
  bool m_closing = false;
  int64_t m_shownMaximum = 0, m_shownProgress = -1;
};

// The window over `run` (started already) unless the run has ended before it could open; waits
// for the run's end. The exit code.
int FtpRunWindow(FtpRun& run);

// The program with its window for a command line read already: the refusal's message box, or
// the window over `run` (started already; null where `start` is refused). The exit code.
int FtpProgram(const FtpStart& start, FtpRun* run, const std::string& programFolder);

// The program with its window (RunFtpProgram): `values` are the words after the program's name;
// logs and OVFTP.INI live in `programFolder`. The exit code: 0 after a run without a failure, -1
// otherwise.
int FtpProgram(const std::vector<std::string>& values, const std::string& programFolder);

}  // namespace ov::ftp
