/*
 * Turns a reserved name into text through one chain of exact comparisons: a match fills out and
 * returns true, the final else returns false with out untouched. Date words work from the day
 * passed in, while TIME, NOW, CLIPBOARD and FOCUS ignore it and read the state at the call.
 */
#include "datalib/reserved_words.h"

#include <string_view>

#include "datalib/date_string_functions.h"
#include "platform/os/window_list.h"
#include "platform/rt/date_time.h"
#include "platform/rt/picture.h"
#include "platform/rt/fixed_string.h"
#include "platform/rt/text.h"
#include "platform/ui/host.h"

namespace ov::files {

bool ReservedWordValue(const std::string& word, int32_t day, std::string& out) {
  static constexpr std::string_view kDays = "SunMonTueWedThuFriSat";
  const auto picture = [day](const char* pic) { return rt::FORMAT(double(day), pic); };
  if (word == "DAYOFWEEKTEXT") {
    // The second modulo keeps the index in 0..6 for a negative day: -1 gives 6, offset 18, "Sat".
    out = std::string(kDays.substr(size_t(((day % 7) + 7) % 7) * 3, 3));
  } else if (word == "DAYOFWEEK") {
    out = std::to_string(day % 7);
  } else if (word == "DAYOFMONTH") {
    out = std::to_string(rt::DAY(day));
  } else if (word == "YYYY-MM-DD") {
    out = picture("D10-");
  } else if (word == "DD-MM-YY") {
    out = picture("D05-");
  } else if (word == "MM-DD-YY") {
    out = picture("D01-");
  } else if (word == "DDMMYY") {
    const std::string s = picture("D05-");
    // Cuts the separators at positions 2 and 5: "24-12-25" becomes "241225".
    out = s.substr(0, 2) + s.substr(3, 2) + s.substr(6, 2);
  } else if (word == "MMYY") {
    const std::string s = picture("D05-");
    out = s.substr(3, 2) + s.substr(6, 2);
  } else if (word == "YYMM") {
    const std::string s = picture("D05-");
    out = s.substr(6, 2) + s.substr(3, 2);
  } else if (word == "MMDDYY") {
    const std::string s = picture("D01-");
    out = s.substr(0, 2) + s.substr(3, 2) + s.substr(6, 2);
  } else if (word == "DATE") {
    out = FMTYYYYMMDD(day);
  } else if (word == "DATE-1") {
    out = FMTYYYYMMDD(day - 1);
  } else if (word == "DATE+1") {
    out = FMTYYYYMMDD(day + 1);
  } else if (word == "TODAY") {
    // Relative to the day passed in, not the system date.
    out = FMTDATE(day);
  } else if (word == "YESTERDAY") {
    out = FMTDATE(day - 1);
  } else if (word == "TOMORROW") {
    out = FMTDATE(day + 1);
  } else if (word == "TIME") {
    out = rt::FORMAT(double(rt::CLOCK()), "@t05");
  } else if (word == "NOW") {
    out = rt::FORMAT(double(rt::CLOCK()), "@t7");
  } else if (word == "CLIPBOARD") {
    out = rt::CLIP(ui::CLIPBOARD());
  } else if (word == "FOCUS") {
    const os::WindowId w = os::foregroundWindow();
    const std::string title = w ? os::windowTitle(w) : std::string();
    // With no foreground window w is 0 and the title empty, so the result is "Handle 0".
    out = title.empty() ? "Handle " + std::to_string(w) : title;
  } else {
    return false;
  }
  return true;
}

}  // namespace ov::files
