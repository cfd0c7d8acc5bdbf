// The main program: starts on the data folder and runs until its frame closes.
#include <malloc.h>

#include <QPixmapCache>

#include "app/assembly.h"
#include "scheduler/program_body.h"

int main(int argc, char** argv) {
  // The heaps hand back what is freed while the program runs for days: a block of a megabyte or
  // more is mapped on its own and unmapped when freed, and more than a megabyte free at the end
  // of a heap (the main one, or the one of a thread that did the work) goes back as it is freed.
  // Left to themselves, both limits rise to the largest block freed so far (a window's picture, a
  // pass's sort block): a worker's heap then kept the megabytes of its pass while the program sat
  // idle, out of reach of malloc_trim, which leaves the end of a thread's heap alone.
  (void)mallopt(M_MMAP_THRESHOLD, 1 << 20);
  (void)mallopt(M_TRIM_THRESHOLD, 1 << 20);
  // The threads beside the window (a pass, the check-pointer, the toolkit's own) share one heap
  // beside the window's: each with a heap of its own kept up to a megabyte or two of freed
  // memory after its work, which malloc_trim does not hand back.
  (void)mallopt(M_ARENA_MAX, 2);
  // The style's pictures of buttons and frames: two megabytes hold those of every window open at
  // once; the toolkit's ten kept the pictures of every reminder and list ever shown.
  QPixmapCache::setCacheLimit(2048);
  ov::app::AssembleProgram();
  return ov::scheduler::ProgramBody(argc, argv);
}
