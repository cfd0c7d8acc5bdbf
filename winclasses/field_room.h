// A value the program puts into a text field for the user (a path chosen in a file dialog, a
// text copied from another record) is put whole or not at all: a field's room is the bytes it
// stores (UTF-8), and a value past it is refused with a box that names the field and both sizes;
// a chosen name ending in a blank, which the stored field would drop, is refused too.
//
// Threading: GUI thread (the box is modal).
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ov::winclasses {

// "Path holds 255 characters; the chosen path has 301." (the sizes are bytes; a letter beyond
// A to Z takes two or more, and the text then says so).
std::string fieldFullText(std::string_view field, size_t room, std::string_view value, std::string_view what);

// true when `value` fits `room` bytes and does not end with a blank; otherwise shows fieldFullText
// in a box titled "Too Long" (or, for a value ending in a blank, which a stored field drops,
// "Path cannot keep the chosen path "/d/a.txt ": it ends with a blank, ..." in one titled "Blank
// at the End") and answers false, and the caller leaves the field as it was.
bool fitsField(std::string_view field, size_t room, std::string_view value, std::string_view what = "the chosen path");

// A text the program carries from one record into a field of another (a to-do made a task, a
// reminder kept as a to-do): where it is past the field's room, the user is told before anything
// is stored, and the record it came from keeps its whole text.
struct CarriedText {
  std::string_view what;   // "The to-do's text"
  std::string_view field;  // "a task's Description"
  size_t room;             // the bytes the field stores
  std::string_view text;   // the whole text
};

// One line for each text past its room: "The to-do's text has 94 characters; a task's
// Description holds 40 and would keep the first 39." (the first part is cut at a whole letter;
// a note follows where a letter beyond A to Z counts as more). Empty when every text fits.
std::string carriedTextsPastRoom(std::span<const CarriedText> texts);

// true when every text fits; otherwise asks in a box titled `title`, which says what each field
// would keep and that `keeper` keeps its whole text, whether to go on with the first parts
// (Yes) or leave it (No, the default); true for Yes.
bool carryFirstParts(std::string_view title, std::span<const CarriedText> texts, std::string_view keeper);

// Chosen files as a list of names writes them: the list of a message's attachments and a file
// trigger's files, read with their variables expanded ("[...]") and then split at ";" and line
// breaks into names, "*" and "?" matching as patterns and blanks at the ends dropped. A "[" of a
// name is written "[[" (the list's literal bracket). A name the list cannot hold as itself (one
// with ";", a line break, "*" or "?", or a blank at its end) is refused: a box titled `title` names
// it and why, and nothing comes back, so the caller adds none of the chosen files.
std::optional<std::vector<std::string>> namesForList(std::span<const std::string> files, std::string_view title);

}  // namespace ov::winclasses
