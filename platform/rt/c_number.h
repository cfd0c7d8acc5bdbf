// Numbers between text and double as the C locale reads and writes them.
//
// The toolkit sets LC_NUMERIC from the user's environment, under which strtod reads "1.5" as 1
// (de_DE stops at the ".") and printf writes 1.5 as "1,5". Numbers the programs read from or
// write to their texts (expressions, bound variables, filter limits, exchange files) take these.
#pragma once

#include <string>

namespace ov::rt {

// strtod in the C locale: `end` is set as strtod sets it.
double strtodC(const char* text, char** end);

// printf's "%.<significant>g" in the C locale.
std::string formatNumberC(double value, int significant);

}  // namespace ov::rt
