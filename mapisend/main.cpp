// tessel: sends one stored message (single, mass mailing, mail merge or mail script; a test
// message without a number) through the system's mail client and ends. Command line: the message
// number, then any of "/NOBCC", "/BCC", "/NEGXY", "/AUTO" (nobody watches: no message boxes, no
// compose window).
// The outcome is the exit code (send_message.h); ".\TESSEL.LOG" in the data folder describes the
// run.
#include <QApplication>

#include <cstdlib>

#include "datalib/help.h"
#include "mapisend/compose_window.h"
#include "mapisend/main_frame.h"
#include "mapisend/send_message.h"
#include "platform/rt/command_line.h"
#include "platform/rt/process.h"
#include "platform/rt/user_session.h"

int main(int argc, char** argv) {
  ov::rt::failWritesPastTheFileSizeLimit();
  // No bus of the toolkit's own that outlives the program (before any other thread starts).
  ov::rt::nameAbsentSessionBus();
  // Without a display the run goes on offscreen; nobody could answer a message box there.
  const bool noDisplay = !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") && !std::getenv("QT_QPA_PLATFORM");
  if (noDisplay) ov::rt::setOwnVariable("QT_QPA_PLATFORM", "offscreen");  // not for the programs it starts
  QApplication app(argc, argv);
  ov::rt::setCommandLine(argc, argv);
  ov::files::UseHelpKey();
  ov::mapisend::Unattended = noDisplay || !ov::rt::COMMAND("/AUTO").empty();
  // A message without a subject or recipients opens the compose window, where somebody watches.
  if (!ov::mapisend::Unattended) ov::mapisend::installComposeWindow();
  return ov::mapisend::runProgram();
}
