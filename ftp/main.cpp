// ovftp: performs one FTP upload, download or remote folder command given on its command line,
// shows its progress in a small window (where there is a display), leaves FTPLOG.INI in its own
// folder after a failure and ends with 0 for success or -1. Command line and operations: ftp/ftp_command.h.
#include <QApplication>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "datalib/help.h"
#include "ftp/ftp_window.h"
#include "platform/rt/command_line.h"
#include "platform/rt/process.h"
#include "platform/rt/secret_file.h"

// Last: its macros (None, Status, ...) would clash with names in the headers above.
#include <X11/Xlib.h>

int main(int argc, char** argv) {
  // Without a display nobody could see the window: the run goes on without one (and without the
  // toolkit's start: fonts, the window, its painting), and as nobody could answer a message box
  // it reports as a run a task started does ("/AUTO"): by its exit code and FTPLOG.INI.
  // A display that no longer answers (the session ended, a stale DISPLAY) counts as none: the
  // toolkit would end the program before it could log what became of the transfer.
  bool noDisplay = !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") && !std::getenv("QT_QPA_PLATFORM");
  if (!noDisplay && !std::getenv("QT_QPA_PLATFORM") && !std::getenv("WAYLAND_DISPLAY")) {
    if (Display* dpy = XOpenDisplay(nullptr)) XCloseDisplay(dpy);
    else noDisplay = true;
  }
  std::optional<QApplication> app;
  if (!noDisplay) app.emplace(argc, argv);
  ov::rt::setCommandLine(argc, argv);
  if (app) ov::files::UseHelpKey();
  std::vector<std::string> words = ov::rt::commandWords();
  std::vector<std::string> values(words.begin() + (words.empty() ? 0 : 1), words.end());
  // The password (the sixth value) is blanked where the system shows the command line of a
  // running program (/proc/PID/cmdline, ps) to every user: it is held as read from now on.
  if (argc > 6) std::memset(argv[6], 0, std::strlen(argv[6]));
  ov::rt::keepSecretsFromCoreDumps();
  if (noDisplay) values.push_back("/AUTO");
  return ov::ftp::FtpProgram(values, ov::rt::programFolder(), noDisplay);
}
