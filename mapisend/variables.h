// Variables in square brackets in the subjects, texts and attachment names of stored messages:
// [TODAY], [NOW], [DATE+1], [CONTACT 12], [=expression], ...
//
// ExpandVariables replaces every bracket group of a text by its value, innermost groups first
// ([A[B]] looks up the name A followed by B's value). "[[" gives "[", "[]" gives "]"; a "[" in the
// last place, or one whose group never closes, stays as it is.
//
// A value is data, never text to expand: whatever a value holds (the clipboard's text, a contact's
// name, a user variable), its brackets are kept as they stand, so data cannot start an expression.
//
// TranslateVariable gives the value of one name: the date and time words (with a day offset +n or
// -n and a base date "base::WORD"), CLIPBOARD, FOCUS, =expression, CONTACT n, else the user
// variable of VARQ (with the offset added to a number); an unknown name gives "" or the bare
// offset.
//
// Threading: the program's one thread (VARQ, the CONTACT buffer, the clipboard).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ov::mapisend {

// Texts, names and expressions are taken whole, whatever their length. A value is never
// expanded again, so a result grows only by the values it takes in.
constexpr int kGroupStepLimit = 5000;      // steps of the scan of one bracket group; a longer group stays as written

std::string ExpandVariables(std::string_view text);
std::string TranslateVariable(std::string_view name);

}  // namespace ov::mapisend
