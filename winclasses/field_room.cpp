/*
 * Measures texts against the room of the fields they are meant for, and turns chosen file names
 * into entries for a list. Sizes are compared in bytes throughout. The message builders are
 * separate from the functions that show a box, and carryFirstParts takes an empty result from
 * carriedTextsPastRoom as leave to go on without asking. Nothing here writes to a field or
 * shortens a value: that is left to the callers, who act on the answer.
 */
#include "winclasses/field_room.h"

#include <algorithm>

#include "platform/rt/fixed_string.h"
#include "platform/ui/host.h"

namespace ov::winclasses {

namespace {
// The cast matters where char is signed: there a UTF-8 byte such as 0xC3 is negative and would
// fail the comparison.
bool beyondAscii(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

std::string blankEndText(std::string_view field, std::string_view value, std::string_view what) {
  return std::string(field) + " cannot keep " + std::string(what) + " \"" + std::string(value) +
         "\": it ends with a blank, which the field does not store, so it would name another file.";
}
}  // namespace

std::string fieldFullText(std::string_view field, size_t room, std::string_view value, std::string_view what) {
  std::string text = std::string(field) + " holds " + std::to_string(room) + " characters; " + std::string(what) +
                     " has " + std::to_string(value.size()) + ".";
  if (beyondAscii(value))
    text += "  (A letter beyond A to Z counts as two or more.)";
  return text;
}

std::string carriedTextsPastRoom(std::span<const CarriedText> texts) {
  std::string out;
  bool wide = false;
  for (const CarriedText& t : texts) {
    // A text of exactly the room's size fits: 40 bytes in a room of 40 give no line.
    if (t.text.size() <= t.room) continue;
    if (!out.empty()) out += "|";
    out += std::string(t.what) + " has " + std::to_string(t.text.size()) + " characters; " + std::string(t.field) +
           " holds " + std::to_string(t.room) + " and would keep the first " +
           std::to_string(rt::utf8CutLength(t.text, t.room)) + ".";
    // Only texts past their room count here, and the note is added once, after all the lines.
    wide = wide || beyondAscii(t.text);
  }
  if (wide) out += "|(A letter beyond A to Z counts as two or more.)";
  return out;
}

bool carryFirstParts(std::string_view title, std::span<const CarriedText> texts, std::string_view keeper) {
  const std::string past = carriedTextsPastRoom(texts);
  if (past.empty()) return true;
  const std::string text = past + "||" + std::string(keeper) + " keeps its whole text.  Go on with the first part?";
  return ui::MESSAGE(text, title, ui::Icon::Question, ui::BUTTON::Yes | ui::BUTTON::No, ui::BUTTON::No) ==
         ui::BUTTON::Yes;
}

std::optional<std::vector<std::string>> namesForList(std::span<const std::string> files, std::string_view title) {
  std::vector<std::string> out;
  for (const std::string& file : files) {
    std::string why;
    // The first reason that matches wins, so a name with both ";" and "*" is refused for the ";".
    if (file.find(';') != std::string::npos)
      why = "its name holds \";\", which separates the names of the list";
    else if (file.find_first_of("\r\n") != std::string::npos)
      why = "its name holds a line break, which separates the names of the list";
    else if (file.find_first_of("*?") != std::string::npos)
      why = "its name holds \"*\" or \"?\", which the list reads as a pattern naming other files too";
    else if (!file.empty() && (file.back() == ' ' || file.back() == '\t'))
      why = "its name ends with a blank, which the list drops";
    if (!why.empty()) {
      (void)ui::MESSAGE(file + " cannot be put in the list: " + why + ". No file was added.", title,
                        ui::Icon::Exclamation);
      // Names already gathered in out are dropped with it, so one bad name refuses the whole
      // choice.
      return std::nullopt;
    }
    std::string written;
    for (char c : file) {
      written += c;
      // Only the opening bracket is doubled: a[1].txt becomes a[[1].txt.
      if (c == '[') written += '[';
    }
    out.push_back(std::move(written));
  }
  return out;
}

bool fitsField(std::string_view field, size_t room, std::string_view value, std::string_view what) {
  // Size is tested first, so a value that is too long and also ends with a blank gets one box,
  // about its length.
  if (value.size() > room) {
    (void)ui::MESSAGE(fieldFullText(field, room, value, what), "Too Long", ui::Icon::Exclamation);
    return false;
  }
  // A field is stored without the blanks that end it: "a.txt " would come back as a.txt.
  if (value.ends_with(' ')) {
    (void)ui::MESSAGE(blankEndText(field, value, what), "Blank at the End", ui::Icon::Exclamation);
    return false;
  }
  return true;
}

}  // namespace ov::winclasses
