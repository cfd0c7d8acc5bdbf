// The user a program works for (GLO.USER): User= of its command line, else the login name; and,
// in multi-user mode, the login name as the id stamped on the records the user changes.
//
// Users are told apart by the name of their record (U_.User), which holds kUserNameRoom bytes. A
// longer name is refused, never cut: cut, two users whose names share their first 40 bytes would
// be one user, with one schedule and one set of window places. The same holds for the stamp
// (APP.USERID, and the NetworkUser field of tasks, script steps and to-dos), of kStampUserRoom
// bytes, where a login name may take 32 bytes or more.
#pragma once

#include <cstddef>
#include <string>

#include "datalib/globals.h"
#include "datalib/records.h"

namespace ov::files {

inline constexpr size_t kUserNameRoom = decltype(UserRec::User)::size();
inline constexpr size_t kStampUserRoom = decltype(AppGlobals::USERID)::size();
static_assert(kStampUserRoom == decltype(ScheduleRec::NetworkUser)::size() &&
              kStampUserRoom == decltype(ScriptingRec::NetworkUser)::size() &&
              kStampUserRoom == decltype(TodoRec::NetworkUser)::size());

// The user's name; empty when it is longer than kUserNameRoom, and `refusal` (when given) then
// says so in a sentence for a box, naming the name and both sizes.
std::string ProgramUser(std::string* refusal = nullptr);

// Why the records' stamp cannot hold the user's id: in multi-user mode the login name, outside it
// the id set in the settings (UserID), longer than kStampUserRoom, said in a sentence for a box
// that names the id and both sizes; "" when it fits. The settings' id, held cut, would also be
// written back cut by the next save of the Options.
std::string StampUserRefusal(bool multiUser, std::string_view loginName, std::string_view settingsId = {});

}  // namespace ov::files
