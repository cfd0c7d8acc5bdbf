// Script variables: [NAME] in script steps, task commands, messages and mail texts.
//
// ExpandVariables replaces every bracketed name of a text by its value; TranslateVariable gives the
// value of one name: the date words with day offsets ([TODAY+7], [DATE-1]), [TIME], [NOW],
// [CLIPBOARD], [FOCUS], [=expression], [CONTACT n], or a user variable of VARQ. SetVariable stores
// a user variable (or the clipboard). Variables live for the program run in VARQ (datalib/queues.h).
//
// Frame thread only: VARQ, the clipboard and the window list are not locked.
#pragma once

#include <string>
#include <string_view>

namespace ov::scheduler {

// Texts, names and values are taken whole. A group whose resolution walks more than
// kGroupWalkLimit positions is left as it is. Values that name themselves would expand for ever:
// one text resolves at most kMaxResolutions groups and grows to at most kExpandLimit bytes; past
// either, the rest of the text is left as written and the event log says so.
constexpr int kGroupWalkLimit = 5000;
constexpr int kMaxResolutions = 100000;
constexpr size_t kExpandLimit = size_t(16) << 20;

// "[[" gives a literal "[", "[]" a literal "]"; an unmatched "[" stays. [A[B]] resolves [B] to v
// first and then the name Av. A value's brackets from its second character on are expanded in
// turn. The result has no trailing blanks. `label` is accepted for the callers' sake, not used.
std::string ExpandVariables(std::string_view text, std::string_view label = {});
std::string ExpandText(std::string_view text);

// ExpandVariables for a command line, which the program start splits into arguments
// (rt::splitCommandLine): a value that holds a blank, a tab or a double quote is put in within
// double quotes, so that a file name such as "gamma one.txt" reaches the program as one argument.
// Inside double quotes the line already has there, a value is put in as it is, only its double
// quotes (and a backslash that would end the quoted part early) escaped.
std::string ExpandCommandLine(std::string_view text);

// The value of one name (with or without its brackets); an unknown name gives "" or, with an
// offset, the offset as a number ([UNSET+3] is "3").
std::string TranslateVariable(std::string_view name);

// The evaluator's result for `expression` ("" when it is malformed; ERRORCODE() then says why).
std::string EvaluateExpression(std::string_view expression);

// Sets the variable `name` (upper-cased, whole) to `value` expanded (whole); a value that starts
// with "=" is evaluated, and kept as written when it cannot be. The name "CLIPBOARD" puts the
// value on the clipboard instead. A value past kExpandLimit bytes is refused with a log line and
// the variable keeps what it held.
void SetVariable(std::string_view value, std::string_view name);

// The value to give SetVariable so that the variable, used as [NAME], stands for `text` exactly:
// a file's name holding "[" ("[x] notes.txt") is a name, not a variable to expand.
std::string VariableLiteral(std::string_view text);

// The stored text of a user variable, "" when unset (for the tests and the queue viewer).
std::string variableText(std::string_view name);

}  // namespace ov::scheduler
