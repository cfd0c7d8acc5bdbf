// ov_pop: fetches the mail of one POP3 mailbox, filters it, saves texts, HTML and attachments,
// deletes on request, and ends. Options: name=value arguments or .\OV_POP.INI section [Pop]
// (SERVER, PORT, USER, PASSWORD or PASSWORDFILE, SAVETEXT, SAVEHTML, SAVEATTACH, DELETE, MESSAGE,
// SUBJECT, FROM, REPLYTO, TO, MINSIZE, MAXSIZE, TIMEOUT) and the switch /DELETE. The last error and the last
// saved file are kept in .\OV_POP.LOG; the exit code is 0 only after a complete run. A SERVER written
// "pop3s://host" (or PORT 995) speaks TLS from the start; any other is asked for STLS before the
// log-on, and the password goes out in clear text only to a server that offers no encryption.

#include <QApplication>

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "datalib/help.h"
#include "netlib/net_callback.h"
#include "netlib/net_log.h"
#include "platform/rt/command_line.h"
#include "platform/rt/ini.h"
#include "platform/rt/paths.h"
#include "platform/rt/process.h"
#include "platform/rt/user_session.h"
#include "platform/rt/text.h"
#include "popmail/main_window.h"

int main(int argc, char** argv) {
  ov::rt::failWritesPastTheFileSizeLimit();
  // No bus of the toolkit's own that outlives the program (before any other thread starts).
  ov::rt::nameAbsentSessionBus();
  // Without a display (a task run by a session without one) the window goes offscreen; the run
  // reports through its exit code and OV_POP.LOG as ever.
  if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") && !std::getenv("QT_QPA_PLATFORM"))
    ov::rt::setOwnVariable("QT_QPA_PLATFORM", "offscreen");  // not for the programs it starts
  QApplication app(argc, argv);
  ov::rt::setCommandLine(argc, argv);
  ov::files::UseHelpKey();
  // What an earlier run left (its error, the file it saved last) must not be read as this run's.
  if (ov::rt::ownFileExists(ov::pop::kPopLog))  // its own log, found as the INI calls find it
    (void)ov::rt::putIniValues("Pop", {{"Error", ""}, {"Path", ""}, {"File", ""}}, ov::pop::kPopLog);  // best effort

  ov::pop::PopOptions options;
  std::string missing;
  ov::pop::readPopOptions(options, missing);
  int code;
  {
    ov::pop::Main window(options, missing);
    // The library's events for this thread are drained in one pass of the GUI loop for all that
    // came meanwhile, and go straight to the receiver.
    ov::net::CallbackQueue events(1);
    std::atomic<bool> drainQueued{false};
    events.setWakeUp([&] {
      if (drainQueued.exchange(true)) return;
      QMetaObject::invokeMethod(&app, [&] {
        drainQueued = false;
        int event;
        while (events.take(event)) window.takeNetworkEvent(event);
      }, Qt::QueuedConnection);
    });
    window.Run();
    code = window.exitCode();
  }
  // A run by hand says why it failed; a task reads the same text from OV_POP.LOG.
  if (code != ov::pop::kExitOk) {
    std::string why = ov::rt::CLIP(ov::rt::GETINI("Pop", "Error", "", ov::pop::kPopLog));
    if (why.empty()) why = "the fetch did not end (exit code " + std::to_string(code) + ")";
    std::fprintf(stderr, "ov_pop: %s\n", why.c_str());
  }
  ov::net::NetCloseCallBackWindow();
  if (!ov::rt::COMMAND("/wireletlog").empty() || !ov::rt::COMMAND("/wireletlogerrors").empty() ||
      !ov::rt::COMMAND("/netall").empty())
    ov::net::NetDebugTrace("[Net] Closing Down Wirelet (Object) version 2.5c in application " +
                           ov::rt::LOWER(ov::rt::clipView(ov::net::maskedCommandLine())));
  return code;
}
