// Refusals of the data layer told in the user's words.
//
// The table layer words a refused write with the names of keys and files ("duplicate the key
// CAT:KeyCategory of Categories [Categories]"), which say nothing to the user. A file whose
// records the user names (a category, a template) gets words of its own for those refusals: what
// is in the way, named, and what to do. Every other report goes on to the program's error
// manager as before.
#pragma once

#include <functional>
#include <string>

#include "platform/files/error_class.h"
#include "platform/files/file_manager.h"

namespace ov::winclasses {

// The words for a refusal of `id` (DuplicateKey, RestrictDelete, RestrictUpdate, ...), made from
// the record buffer as it is at the refusal (the name typed, or the record being deleted); ""
// leaves the data layer's own text.
using RefusalWords = std::function<std::string(db::Msg id)>;

// Has the refusals of `manager`'s writes told in `words` under the title `title`, from now on, for
// every window on the file. Installed once for a file: a second call changes nothing.
void wordRefusals(db::FileManager& manager, std::string title, RefusalWords words);

}  // namespace ov::winclasses
