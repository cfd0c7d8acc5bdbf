// e2e_shot: saves a picture of the X screen, or of one window by its id, as a PNG.
//
//   e2e_shot OUT.png [WINDOW-ID [X Y W H]]
//
// Without a window the whole screen; a rectangle cuts a part of the window (or of the screen
// with window id 0), black where it lies off the window or the screen. Needs DISPLAY; exit code 0 when the file was
// written. The pixels are read as the screen shows them (from the root window, at the window's
// place), written as 8-bit RGB.
//
// Plain Xlib and zlib: a journey takes a picture of every window it waits for, and a toolkit's
// start-up for each cost more processor time than the picture itself.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "shot_picture.h"

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3 && argc != 7) {
    std::fprintf(stderr, "usage: e2e_shot OUT.png [WINDOW-ID [X Y W H]]\n");
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "e2e_shot: cannot open the display\n");
    return 1;
  }
  const Window window = argc >= 3 ? std::strtoul(argv[2], nullptr, 0) : 0;
  int x = 0, y = 0, w = -1, h = -1;
  if (argc == 7) {
    x = std::atoi(argv[3]);
    y = std::atoi(argv[4]);
    w = std::atoi(argv[5]);
    h = std::atoi(argv[6]);
  }
  std::string error;
  const bool written = e2e::shot::picture(display, argv[1], window, x, y, w, h, error);
  XCloseDisplay(display);
  if (!written) {
    std::fprintf(stderr, "e2e_shot: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
