// The record forms' shared pieces live with the window classes (winclasses/record_window.h).
#pragma once

#include "winclasses/record_window.h"

namespace ov::dialogs {

using winclasses::formTitle;
using winclasses::RelationUpdateFile;
using winclasses::takeFormRequest;

}  // namespace ov::dialogs
