// The reserved names that a bracketed variable of a script or a mail text may hold besides the
// user's own variables: weekday and date words for a day, the time, the clipboard and the title of
// the foreground window. The main program's and the mail sender's variable expansions both ask here.
//
// Threading: GUI thread (CLIPBOARD and FOCUS ask the windows).
#pragma once

#include <cstdint>
#include <string>

namespace ov::files {

// The value of the reserved name `word` (upper case, clipped) for the day `day`, into `out`; false
// when `word` is none of them. DAYOFWEEKTEXT, DAYOFWEEK, DAYOFMONTH, YYYY-MM-DD, DD-MM-YY, MM-DD-YY,
// DDMMYY, MMYY, YYMM, MMDDYY, DATE (and DATE-1, DATE+1), TODAY, YESTERDAY, TOMORROW, TIME (six
// digits), NOW (the short time format), CLIPBOARD and FOCUS ("Handle n" for a window without a title).
bool ReservedWordValue(const std::string& word, int32_t day, std::string& out);

}  // namespace ov::files
