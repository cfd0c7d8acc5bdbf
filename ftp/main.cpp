// ovftp: performs one FTP upload, download or remote folder command given on its command line,
// shows its progress in a small window (where there is a display), leaves FTPLOG.INI in the
// user's configuration folder after a failure, says why on the standard error output, and ends
// with 0 for success or -1. Command line and operations:
// ftp/ftp_command.h.
//
// The window and the toolkit are in the module libov_ftpwindow.so beside the program's libraries,
// loaded only where a display may be there: a run without one (a task's on a machine nobody is
// logged on to, a script's) loads neither, and starts as fast as a command-line client. Where
// there is one, the operation starts on a thread of its own before the module loads: connecting,
// logging on and the transfer go on while the toolkit starts, and the window shows the run; a run
// that ends within half a second shows none.
#include <dlfcn.h>
#include <unistd.h>

#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ftp/ftp_log.h"
#include "ftp/ftp_program.h"
#include "ftp/ftp_run.h"
#include "platform/rt/command_line.h"
#include "platform/rt/process.h"
#include "platform/rt/secret_file.h"

int main(int argc, char** argv) {
  ov::rt::failWritesPastTheFileSizeLimit();
  ov::rt::setCommandLine(argc, argv);
  std::vector<std::string> words = ov::rt::commandWords();
  std::vector<std::string> values(words.begin() + (words.empty() ? 0 : 1), words.end());
  // The password (the sixth value) is blanked where the system shows the command line of a
  // running program (/proc/PID/cmdline, ps) to every user: it is held as read from now on.
  if (argc > 6) std::memset(argv[6], 0, std::strlen(argv[6]));
  ov::rt::keepSecretsFromCoreDumps();
  const std::string folder = ov::rt::programFolder();
  // A failed run says why on the standard error output as well: a user who ran it by hand sees it.
  auto finish = [](int code) {
    if (code != 0) ov::ftp::ReportFtpFailure(ov::ftp::ftpLogFolder());
    return code;
  };

  if (std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY") || std::getenv("QT_QPA_PLATFORM")) {
    // The user's locale, as the toolkit will set it, before the run's thread starts: the run's
    // texts (the system's error texts, dates in the log) read it.
    std::setlocale(LC_ALL, "");
    // No bus of the toolkit's own that outlives the transfer. (Now: no other thread reads the
    // environment yet.)
    ov::rt::nameAbsentSessionBus();
    const ov::ftp::FtpStart start = ov::ftp::ReadFtpCommandLine(values, folder);
    std::unique_ptr<ov::ftp::FtpRun> run;
    if (start.ok()) {
      run = std::make_unique<ov::ftp::FtpRun>(start.command, ov::ftp::ftpLogFolder());
      // A run that ends before its window shows ends the program at once: the window would only
      // flash up and close again.
      run->endProcessUnlessShown();
      run->start();
      // The window loads once the run has gone on for half a second. A shorter run is over
      // before a window could be read or its Cancel reached, and ends without one (the toolkit's
      // start would only take the transfer's processor time); a longer one has its connection,
      // its log-on and its threads by then (while the system's loader maps the toolkit no thread
      // can start).
      run->waitEnded(std::chrono::milliseconds(500));
    }
    using WindowMain = bool (*)(int, char**, const ov::ftp::FtpStart&, ov::ftp::FtpRun*, int*);
    void* module = ::dlopen("libov_ftpwindow.so", RTLD_NOW | RTLD_LOCAL);
    auto windowMain = module ? reinterpret_cast<WindowMain>(::dlsym(module, "ovftp_window_main")) : nullptr;
    int exitCode = -1;
    if (windowMain && windowMain(argc, argv, start, run.get(), &exitCode)) return finish(exitCode);
    if (!windowMain) std::fprintf(stderr, "ovftp: no window (%s): the run goes on without one\n", ::dlerror());
    // Nobody could see the window: the run reports by its exit code and FTPLOG.INI.
    return finish(run ? run->wait() : ov::ftp::RefuseFtpRun(start, nullptr));
  }
  // Without a display nobody could see the window, and as nobody could answer a message box the
  // run reports as a run a task started does ("/AUTO"): by its exit code and FTPLOG.INI.
  values.push_back("/AUTO");
  return finish(ov::ftp::RunFtpProgram(values, folder, nullptr));
}
