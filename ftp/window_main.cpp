// The window half of ovftp (the module libov_ftpwindow.so): the toolkit, the progress window and
// its message boxes. The program loads it only where a display may be there, after it has read
// its command line and started the run the window shows.
#include <QApplication>

#include <cstdio>
#include <cstdlib>

#include "datalib/help.h"
#include "ftp/ftp_log.h"
#include "ftp/ftp_window.h"
#include "platform/rt/process.h"

// Last: its macros (None, Status, ...) would clash with names in the headers above.
#include <X11/Xlib.h>

// Shows the refusal of `start`, or the window over `run`, and answers the exit code in
// `exitCode`. False (nothing shown) where the display does not answer (the session ended, a stale
// DISPLAY): the toolkit would end the program before it could log what became of the transfer, so
// the run goes on without it. A run that ended before the window could open needs none.
extern "C" __attribute__((visibility("default"))) bool ovftp_window_main(int argc, char** argv,
                                                                         const ov::ftp::FtpStart& start,
                                                                         ov::ftp::FtpRun* run, int* exitCode) {
  if (run && run->ended()) {
    *exitCode = run->wait();
    return true;
  }
  // The probe stays connected until the toolkit has its own connection: a server with no other
  // client (a display of its own) resets when its last client leaves, and a connection made while
  // it resets is refused, which the toolkit would not survive.
  Display* probe = nullptr;
  if (!std::getenv("QT_QPA_PLATFORM") && !std::getenv("WAYLAND_DISPLAY")) {
    probe = XOpenDisplay(nullptr);
    if (!probe) return false;
  }
  QApplication app(argc, argv);
  if (probe) XCloseDisplay(probe);
  ov::files::UseHelpKey();
  *exitCode = ov::ftp::FtpProgram(start, run, ov::rt::programFolder());
  if (*exitCode != 0) ov::ftp::ReportFtpFailure(ov::ftp::ftpLogFolder());  // a user who ran it by hand sees why
  // The run has ended and its logs and the window's place are written: the toolkit's teardown
  // (the application object, its libraries' destructors) would only lengthen the run by tens of
  // milliseconds. The process ends here.
  std::fflush(nullptr);
  std::_Exit(*exitCode);
}
