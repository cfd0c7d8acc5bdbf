/*
 * Picks the user's name and checks that names fit the record fields that hold them, answering with
 * a sentence to show when one does not. An empty result means opposite things: from ProgramUser
 * that there is no usable name, from StampUserRefusal that there is no objection.
 */
#include "datalib/program_user.h"

#include <algorithm>
#include <string_view>

#include "platform/os/user.h"
#include "platform/rt/command_line.h"
#include "platform/rt/text.h"

namespace ov::files {

std::string ProgramUser(std::string* refusal) {
  std::string user = rt::CLIP(rt::COMMAND("User="));
  const bool named = !user.empty();
  if (!named) user = os::userName();
  // size() counts bytes, not letters: 21 letters of two bytes each make 42 and are refused where
  // 40 fit.
  if (user.size() <= kUserNameRoom) return user;
  if (refusal) {
    // In UTF-8 a byte from 0x80 up belongs to a multi-byte character, so the message then explains
    // why a short-looking name is too long.
    const bool wide = std::any_of(user.begin(), user.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    *refusal = std::string(named ? "User= names" : "The login name is") + " the user \"" + user + "\", of " +
               std::to_string(user.size()) + " characters; a user's name holds " + std::to_string(kUserNameRoom) +
               (wide ? " characters of A to Z (a letter beyond them takes two or more)" : "") +
               ". The program does not start: a shorter name would be another user's.";
  }
  return {};
}

std::string StampUserRefusal(bool multiUser, std::string_view loginName, std::string_view settingsId) {
  // Only the id in use for this mode is measured; an overlong login name does not matter outside
  // multi-user mode.
  if (!multiUser) {
    if (settingsId.size() <= kStampUserRoom) return {};
    return "The user id \"" + std::string(settingsId) + "\" set in the program's settings (UserID) is " +
           std::to_string(settingsId.size()) + " bytes long; it is kept with every record a user changes, which holds " +
           std::to_string(kStampUserRoom) + " bytes. The program does not start: shorten the id in the settings file.";
  }
  if (loginName.size() <= kStampUserRoom) return {};
  return "The login name \"" + std::string(loginName) + "\" is " + std::to_string(loginName.size()) +
         " bytes long; in multi-user mode it is the id kept with every record a user changes, which holds " +
         std::to_string(kStampUserRoom) +
         " bytes. The program does not start: a shorter id would be another user's.";
}

}  // namespace ov::files
