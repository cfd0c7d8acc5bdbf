// The read-only styling of a record form lives with the window classes (winclasses/); the names
// stay reachable here for the editors.
#pragma once

#include "winclasses/style_window_controls.h"

namespace ov::editors {

using winclasses::stripAccelerator;
using winclasses::StyleWindowControls;

}  // namespace ov::editors
