// A picture of the X screen, or of a part of one window, written as a PNG: e2e_shot's work, and
// the input server's "shot" (e2e_input), which takes it on the connection it keeps for a journey
// (see shot.cpp).
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace e2e::shot {

inline void put32(std::vector<unsigned char>& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<unsigned char>(v >> shift));
}

inline void chunk(std::vector<unsigned char>& out, const char* kind, const std::vector<unsigned char>& body) {
  put32(out, static_cast<uint32_t>(body.size()));
  const size_t start = out.size();
  out.insert(out.end(), kind, kind + 4);
  out.insert(out.end(), body.begin(), body.end());
  put32(out, static_cast<uint32_t>(crc32(0, out.data() + start, static_cast<uInt>(out.size() - start))));
}

// The channel's value of a pixel under its mask, scaled to 8 bits.
inline unsigned channel(unsigned long pixel, unsigned long mask) {
  if (!mask) return 0;
  int shift = 0;
  while (!((mask >> shift) & 1)) ++shift;
  const unsigned long max = mask >> shift;
  return static_cast<unsigned>(((pixel & mask) >> shift) * 255 / max);
}

// Writes the picture as an 8-bit RGB PNG, deflating it a row at a time (filter type 0, the
// fastest level: the pictures are for people to look at) with no copy of the whole picture:
// on a loaded machine the page faults of picture-sized buffers cost more than the deflating.
// row(y, out) fills the width * 3 bytes of row y.
template <typename Row>
inline bool writePng(const char* path, int width, int height, Row row) {
  std::vector<unsigned char> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  std::vector<unsigned char> header;
  put32(header, static_cast<uint32_t>(width));
  put32(header, static_cast<uint32_t>(height));
  header.insert(header.end(), {8, 2, 0, 0, 0});  // 8 bits, RGB, deflate, filter set 0, no interlace
  chunk(png, "IHDR", header);

  z_stream z{};
  if (deflateInit(&z, Z_BEST_SPEED) != Z_OK) return false;
  std::vector<unsigned char> line(static_cast<size_t>(width) * 3 + 1);
  std::vector<unsigned char> packed;
  unsigned char buffer[65536];
  int status = Z_OK;
  for (int y = 0; y <= height && status == Z_OK; ++y) {
    const bool last = y == height;
    if (!last) {
      line[0] = 0;
      row(y, line.data() + 1);
      z.next_in = line.data();
      z.avail_in = static_cast<uInt>(line.size());
    }
    do {
      z.next_out = buffer;
      z.avail_out = sizeof buffer;
      status = deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
      packed.insert(packed.end(), buffer, buffer + (sizeof buffer - z.avail_out));
    } while (z.avail_out == 0 && (status == Z_OK || status == Z_BUF_ERROR));
    if (status == Z_BUF_ERROR) status = Z_OK;  // no progress possible: all input taken
  }
  deflateEnd(&z);
  if (status != Z_STREAM_END) return false;
  chunk(png, "IDAT", packed);
  chunk(png, "IEND", {});

  FILE* f = std::fopen(path, "wb");
  if (!f) return false;
  const bool written = std::fwrite(png.data(), 1, png.size(), f) == png.size();
  return std::fclose(f) == 0 && written;
}

inline bool g_xFailed = false;

inline int noteXError(Display*, XErrorEvent*) {
  g_xFailed = true;
  return 0;
}

// The screen's pixels in the rectangle: through a shared memory segment where the server offers
// one (no copy of the picture through the socket), else by the plain request. *segment is set to
// the segment to detach after XDestroyImage, or left alone.
inline XImage* grab(Display* display, Window root, int x, int y, int width, int height, XShmSegmentInfo* segment) {
  g_xFailed = false;
  if (XShmQueryExtension(display)) {
    const int screen = DefaultScreen(display);
    XImage* image = XShmCreateImage(display, DefaultVisual(display, screen), DefaultDepth(display, screen), ZPixmap,
                                    nullptr, segment, static_cast<unsigned>(width), static_cast<unsigned>(height));
    if (image) {
      segment->shmid = shmget(IPC_PRIVATE, static_cast<size_t>(image->bytes_per_line) * image->height, IPC_CREAT | 0600);
      segment->shmaddr = segment->shmid >= 0 ? static_cast<char*>(shmat(segment->shmid, nullptr, 0))
                                             : reinterpret_cast<char*>(-1);
      if (segment->shmaddr != reinterpret_cast<char*>(-1)) {
        image->data = segment->shmaddr;
        segment->readOnly = False;
        // Marked for removal at once: it goes when both sides have detached, whatever happens.
        // A server that cannot reach the segment (another host's) answers with an error.
        XErrorHandler previous = XSetErrorHandler(noteXError);
        const bool attached = XShmAttach(display, segment);
        XSync(display, False);
        shmctl(segment->shmid, IPC_RMID, nullptr);
        const bool grabbed = attached && !g_xFailed && XShmGetImage(display, root, image, x, y, AllPlanes);
        XSync(display, False);
        XSetErrorHandler(previous);
        if (grabbed && !g_xFailed) return image;
        if (attached && !g_xFailed) XShmDetach(display, segment);
        shmdt(segment->shmaddr);
      } else if (segment->shmid >= 0) {
        shmctl(segment->shmid, IPC_RMID, nullptr);
      }
      image->data = nullptr;
      XDestroyImage(image);
    }
    segment->shmaddr = nullptr;
  }
  return XGetImage(display, root, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height), AllPlanes,
                   ZPixmap);
}


// Writes to `path` the part x, y, w, h of `window` (0: the root; w or h below 0: to the window's
// edge), black where it lies off the window or the screen; false with `error` set when it could
// not. Everything it takes of the display and of memory is handed back before it returns.
inline bool picture(Display* display, const char* path, Window window, int x, int y, int w, int h, std::string& error) {
  const Window root = DefaultRootWindow(display);
  if (!window) window = root;
  XWindowAttributes attributes;
  XWindowAttributes screen;
  if (!XGetWindowAttributes(display, window, &attributes) || !XGetWindowAttributes(display, root, &screen)) {
    error = "no window " + std::to_string(window);
    return false;
  }
  if (w < 0) w = attributes.width - x;
  if (h < 0) h = attributes.height - y;
  // The part of the window asked for, at its place on the screen, clipped to both.
  int rootX = 0, rootY = 0;
  Window child;
  XTranslateCoordinates(display, window, root, x, y, &rootX, &rootY, &child);
  const int left = std::max({rootX, rootX - x, 0});
  const int top = std::max({rootY, rootY - y, 0});
  const int right = std::min({rootX + w, rootX - x + attributes.width, screen.width});
  const int bottom = std::min({rootY + h, rootY - y + attributes.height, screen.height});
  XShmSegmentInfo segment{};
  XImage* image = right > left && bottom > top ? grab(display, root, left, top, right - left, bottom - top, &segment)
                                               : nullptr;
  if (!image) {
    error = "no picture of window " + std::to_string(window == root ? 0 : window);
    return false;
  }
  // The picture has the size asked for; what lies off the screen or the window stays black.
  const bool plain = image->bits_per_pixel == 32 && image->byte_order == LSBFirst && image->red_mask == 0xff0000 &&
                     image->green_mask == 0xff00 && image->blue_mask == 0xff;
  const bool written = writePng(path, w, h, [&](int r, unsigned char* out) {
    std::fill(out, out + static_cast<size_t>(w) * 3, 0);
    const int row = rootY + r - top;
    if (row < 0 || row >= bottom - top) return;
    const auto* line = reinterpret_cast<const unsigned char*>(image->data) + static_cast<size_t>(row) * image->bytes_per_line;
    out += static_cast<size_t>(left - rootX) * 3;
    for (int col = 0; col < right - left; ++col) {
      if (plain) {  // B, G, R, unused
        *out++ = line[col * 4 + 2];
        *out++ = line[col * 4 + 1];
        *out++ = line[col * 4];
      } else {
        const unsigned long pixel = XGetPixel(image, col, row);
        *out++ = static_cast<unsigned char>(channel(pixel, image->red_mask));
        *out++ = static_cast<unsigned char>(channel(pixel, image->green_mask));
        *out++ = static_cast<unsigned char>(channel(pixel, image->blue_mask));
      }
    }
  });
  if (segment.shmaddr) {
    XShmDetach(display, &segment);
    XSync(display, False);
  }
  XDestroyImage(image);
  if (segment.shmaddr) shmdt(segment.shmaddr);
  if (!written) {
    error = std::string("cannot write ") + path;
    return false;
  }
  return true;
}

}  // namespace e2e::shot
