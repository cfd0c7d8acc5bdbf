#include "winclasses/field_room.h"

#include <algorithm>

#include "platform/ui/host.h"

namespace ov::winclasses {

std::string fieldFullText(std::string_view field, size_t room, std::string_view value, std::string_view what) {
  std::string text = std::string(field) + " holds " + std::to_string(room) + " characters; " + std::string(what) +
                     " has " + std::to_string(value.size()) + ".";
  if (std::any_of(value.begin(), value.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
    text += "  (A letter beyond A to Z counts as two or more.)";
  return text;
}

bool fitsField(std::string_view field, size_t room, std::string_view value, std::string_view what) {
  if (value.size() <= room) return true;
  (void)ui::MESSAGE(fieldFullText(field, room, value, what), "Too Long", ui::Icon::Exclamation);
  return false;
}

}  // namespace ov::winclasses
