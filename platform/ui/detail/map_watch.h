#pragma once
// Internal to platform/ui: a window shown that the window manager let drop.

class QWidget;

namespace ov::ui::detail {

// Watches a top-level window just shown (GUI thread). A window manager takes the map of a new
// window as a request, and may let one drop: openbox does when it finds the window taken back
// (an unmap queued for it) as it starts to frame it. The window then stays withdrawn: off the
// screen, while the program has it shown and waits for its answer. Where the window is still
// not on the screen a while later, the window manager is asked for the frame it would give a
// window of ours (_NET_REQUEST_FRAME_EXTENTS); once it has answered, it has handled the map sent
// before, and a window it still has not taken is mapped again. A window manager that does not answer such
// requests is never asked twice; nor is a window it has taken (minimised, or on another desktop).
void watchMap(QWidget* top);

// For tests: how long after its showing a window is first looked at (2 s by default).
void setMapLookDelayForTest(int ms);

}  // namespace ov::ui::detail
