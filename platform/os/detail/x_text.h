// Text properties of X windows as UTF-8, decoded by the property's type.
#pragma once

#include <string>
#include <string_view>

namespace ov::os::detail {

// The property types a window's title comes in.
enum class XTextType { Utf8, Latin1, CompoundText, Other };

// The text of a property of `type` as UTF-8: UTF8_STRING as it stands, STRING as Latin-1 (what
// the protocol says it is), COMPOUND_TEXT (what older programs such as xterm or xmessage set when
// the title holds letters beyond Latin-1) by its escape sequences. A byte no character set
// explains becomes U+FFFD; nothing is dropped silently.
std::string xTextToUtf8(std::string_view bytes, XTextType type);

}  // namespace ov::os::detail
