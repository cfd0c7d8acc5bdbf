// The user a program works for (GLO.USER): User= of its command line, else the login name.
//
// Users are told apart by the name of their record (U_.User), which holds kUserNameRoom bytes. A
// longer name is refused, never cut: cut, two users whose names share their first 40 bytes would
// be one user, with one schedule and one set of window places.
#pragma once

#include <cstddef>
#include <string>

#include "datalib/records.h"

namespace ov::files {

inline constexpr size_t kUserNameRoom = decltype(UserRec::User)::size();

// The user's name; empty when it is longer than kUserNameRoom, and `refusal` (when given) then
// says so in a sentence for a box, naming the name and both sizes.
std::string ProgramUser(std::string* refusal = nullptr);

}  // namespace ov::files
