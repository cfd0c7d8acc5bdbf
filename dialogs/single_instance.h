// The single-instance list lives with the window classes (winclasses/single_instance.h).
#pragma once

#include "winclasses/single_instance.h"

namespace ov::dialogs {

using winclasses::SingleInstance;

}  // namespace ov::dialogs
