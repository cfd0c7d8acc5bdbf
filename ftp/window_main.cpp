// The window half of ovftp (the module libov_ftpwindow.so): the toolkit, the progress window and
// its message boxes. The program loads it only where a display may be there; the FTP session and
// operation it drives are the program's own.
#include <QApplication>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "datalib/help.h"
#include "ftp/ftp_window.h"
#include "platform/rt/command_line.h"
#include "platform/rt/process.h"
#include "platform/rt/secret_file.h"

// Last: its macros (None, Status, ...) would clash with names in the headers above.
#include <X11/Xlib.h>

// Runs the program with its window and answers its exit code in `exitCode`; false (nothing done)
// where the display does not answer (the session ended, a stale DISPLAY): the toolkit would end
// the program before it could log what became of the transfer, so the run goes on without it.
extern "C" __attribute__((visibility("default"))) bool ovftp_window_main(int argc, char** argv, int* exitCode) {
  if (!std::getenv("QT_QPA_PLATFORM") && !std::getenv("WAYLAND_DISPLAY")) {
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) return false;
    XCloseDisplay(dpy);
  }
  QApplication app(argc, argv);
  ov::rt::setCommandLine(argc, argv);
  ov::files::UseHelpKey();
  std::vector<std::string> words = ov::rt::commandWords();
  std::vector<std::string> values(words.begin() + (words.empty() ? 0 : 1), words.end());
  // The password (the sixth value) is blanked where the system shows the command line of a
  // running program (/proc/PID/cmdline, ps) to every user: it is held as read from now on.
  if (argc > 6) std::memset(argv[6], 0, std::strlen(argv[6]));
  ov::rt::keepSecretsFromCoreDumps();
  *exitCode = ov::ftp::FtpProgram(values, ov::rt::programFolder());
  return true;
}
