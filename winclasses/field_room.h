// A value the program puts into a text field for the user (a path chosen in a file dialog, a
// text copied from another record) is put whole or not at all: a field's room is the bytes it
// stores (UTF-8), and a value past it is refused with a box that names the field and both sizes.
//
// Threading: GUI thread (the box is modal).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ov::winclasses {

// "Path holds 255 characters; the chosen path has 301." (the sizes are bytes; a letter beyond
// A to Z takes two or more, and the text then says so).
std::string fieldFullText(std::string_view field, size_t room, std::string_view value, std::string_view what);

// true when `value` fits `room` bytes; otherwise shows fieldFullText in a box titled "Too Long"
// and answers false, and the caller leaves the field as it was.
bool fitsField(std::string_view field, size_t room, std::string_view value, std::string_view what = "the chosen path");

}  // namespace ov::winclasses
