// ovftp: performs one FTP upload, download or remote folder command given on its command line,
// shows its progress in a small window (where there is a display), leaves FTPLOG.INI in its own
// folder after a failure and ends with 0 for success or -1. Command line and operations:
// ftp/ftp_command.h.
//
// The window and the toolkit are in the module libov_ftpwindow.so beside the program's libraries,
// loaded only where a display may be there: a run without one (a task's on a machine nobody is
// logged on to, a script's) loads neither, and starts as fast as a command-line client.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ftp/ftp_program.h"
#include "platform/rt/command_line.h"
#include "platform/rt/process.h"
#include "platform/rt/secret_file.h"

int main(int argc, char** argv) {
  if (std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY") || std::getenv("QT_QPA_PLATFORM")) {
    using WindowMain = bool (*)(int, char**, int*);
    void* module = ::dlopen("libov_ftpwindow.so", RTLD_NOW | RTLD_LOCAL);
    auto windowMain = module ? reinterpret_cast<WindowMain>(::dlsym(module, "ovftp_window_main")) : nullptr;
    int exitCode = -1;
    if (windowMain && windowMain(argc, argv, &exitCode)) return exitCode;
    if (!windowMain) std::fprintf(stderr, "ovftp: no window (%s): the run goes on without one\n", ::dlerror());
  }
  // Without a display nobody could see the window, and as nobody could answer a message box the
  // run reports as a run a task started does ("/AUTO"): by its exit code and FTPLOG.INI.
  ov::rt::setCommandLine(argc, argv);
  std::vector<std::string> words = ov::rt::commandWords();
  std::vector<std::string> values(words.begin() + (words.empty() ? 0 : 1), words.end());
  // The password (the sixth value) is blanked where the system shows the command line of a
  // running program (/proc/PID/cmdline, ps) to every user: it is held as read from now on.
  if (argc > 6) std::memset(argv[6], 0, std::strlen(argv[6]));
  ov::rt::keepSecretsFromCoreDumps();
  values.push_back("/AUTO");
  return ov::ftp::RunFtpProgram(values, ov::rt::programFolder(), nullptr);
}
