// e2e_focus: waits until a window has the input focus and keeps it, as a user waits before typing.
//
//   e2e_focus WINDOW-ID [READS [PAUSE-MS [TIMEOUT-MS]]]
//
// Reads X's input focus every PAUSE-MS (50) milliseconds, as the top-level client window that
// holds it (the focused window or the nearest of its parents with WM_STATE), until WINDOW-ID has
// held it for READS (3) reads in a row; gives up after TIMEOUT-MS (5000). Exit code 0 when it
// held, 1 when the time ran out, 2 on bad arguments or no display. One process for the whole
// wait: a process per look cost more than the looks.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "focused_client.h"

namespace {

int ignoreXError(Display*, XErrorEvent*) { return 0; }  // a window that went away meanwhile

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 5) {
    std::fprintf(stderr, "usage: e2e_focus WINDOW-ID [READS [PAUSE-MS [TIMEOUT-MS]]]\n");
    return 2;
  }
  const Window want = std::strtoul(argv[1], nullptr, 0);
  const int reads = argc > 2 ? std::atoi(argv[2]) : 3;
  const int pauseMs = argc > 3 ? std::atoi(argv[3]) : 50;
  const int timeoutMs = argc > 4 ? std::atoi(argv[4]) : 5000;
  Display* display = XOpenDisplay(nullptr);
  if (!display || !want) {
    std::fprintf(stderr, "e2e_focus: %s\n", display ? "no window" : "cannot open the display");
    return 2;
  }
  XSetErrorHandler(ignoreXError);
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  int held = 0;
  for (;;) {
    held = e2e::focusedClient(display) == want ? held + 1 : 0;
    if (held >= reads) break;
    if (std::chrono::steady_clock::now() > end) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
  }
  XCloseDisplay(display);
  return held >= reads ? 0 : 1;
}
