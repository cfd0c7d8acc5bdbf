// The main program's single-instance windows live with the window classes (winclasses/); the
// names stay reachable here for the scheduler's callers.
#pragma once

#include "winclasses/open_window_list.h"

namespace ov::scheduler {

using winclasses::enterOpenWindow;
using winclasses::leaveOpenWindow;
using winclasses::OpenWindowEntry;
using winclasses::OpenWindowList;
using winclasses::openWindowThread;

}  // namespace ov::scheduler
