// The ovftp program's run, with or without its window: the command line ("/AUTO" and
// "PASSWORDFILE=" anywhere, then the positional values), a refusal for a command line it cannot
// use (a message box, or FTPLOG.INI where nobody answers one), then the operation. This part
// needs no toolkit: a run without a display loads none.
#pragma once

#include <string>
#include <vector>

#include "ftp/ftp_command.h"

namespace ov::ftp {

// What a run with a window adds: its message boxes and the window that runs the operation.
class FtpProgramFace {
 public:
  virtual ~FtpProgramFace() = default;
  virtual void message(const std::string& text, const std::string& title) = 0;
  // Runs the operation in the window, its logs in `logFolder`; the exit code.
  virtual int run(FtpCommand command, const std::string& logFolder) = 0;
};

// The command line read: the command to run, or why it cannot run.
struct FtpStart {
  FtpCommand command;
  bool quiet = false;  // "/AUTO": nobody answers a message box
  // The refusal ("" when the command can run): FTPLOG.INI's Errorcode, the text, the message
  // box's title and what the box adds.
  std::string refusal, text, title, more;
  bool ok() const { return refusal.empty(); }
};

// `values` are the words after the program's name; OVFTP.INI lives in `programFolder`. A password
// file named there is read (and goes) now. Needs no toolkit and no server.
FtpStart ReadFtpCommandLine(const std::vector<std::string>& values, const std::string& programFolder);
// Says why `start` cannot run: in a message box through `face`, or in FTPLOG.INI (ftpLogFolder())
// where nobody answers one ("/AUTO", or no `face`). -1, the exit code.
int RefuseFtpRun(const FtpStart& start, FtpProgramFace* face);

// `values` are the words after the program's name; OVFTP.INI lives in `programFolder`, the logs in
// ftpLogFolder().
// Without `face` the run shows nothing and reports as "/AUTO" does (FtpLoopHost runs it). The
// exit code: 0 after a run without a failure, -1 otherwise.
int RunFtpProgram(const std::vector<std::string>& values, const std::string& programFolder, FtpProgramFace* face);

}  // namespace ov::ftp
