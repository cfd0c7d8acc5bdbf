// Window titles as older X programs set them: decoded by the property's type. The bytes are
// worked by hand from the character set tables (ISO 8859-5, ISO 8859-7, EUC-JP).
#include "platform/os/detail/x_text.h"

#include <gtest/gtest.h>

namespace ov::os::detail {
namespace {

// One row of the table. bytes is built from a literal, so it would end at the first zero byte; the
// rows here have none. name only labels a failure.
struct Case {
  const char* name;
  XTextType type;
  std::string bytes;
  const char* want;
};

// In the extended segment row the two bytes after the header give its length: (0x80 - 128) * 128 +
// (0x89 - 128) = 9, which covers koi8-r (6), the \x02 that ends the name and two text bytes. The !
// after them lies outside the segment and must come through as plain ASCII.
TEST(XText, TitlesDecodeByTheirType) {
  const Case kCases[] = {
      {"UTF8_STRING as it stands", XTextType::Utf8, "Привет", "Привет"},
      {"STRING is Latin-1", XTextType::Latin1, "Caf\xE9 \xC4rger", "Café Ärger"},
      {"compound text starts with ASCII and Latin-1's right half", XTextType::CompoundText, "Caf\xE9", "Café"},
      {"Cyrillic as ISO 8859-5, as xterm and xmessage set it", XTextType::CompoundText,
       "xterm: \x1B-L\xBF\xE0\xD8\xD2\xD5\xE2 \xDC\xD8\xE0", "xterm: Привет мир"},
      {"sets change within a title and Latin-1 comes back", XTextType::CompoundText,
       "\x1B-F\xE1\xE5\xE9\x1B-A \xE9t\xE9", "αει été"},
      {"a two-byte set (JIS X 0208) in GR", XTextType::CompoundText, "\x1B$)B\xC6\xFC\xCB\xDC", "日本"},
      {"the same set in GL", XTextType::CompoundText, "\x1B$(BF|K\\\x1B(B!", "日本!"},
      {"a UTF-8 segment", XTextType::CompoundText, "a\x1B%G\xD0\x96\x1B%@b", "aЖb"},
      {"an extended segment names its encoding", XTextType::CompoundText,
       "\x1B%/1\x80\x89koi8-r\x02\xF0\xD2!", "Пр!"},
      {"a set it does not know is not passed off as text", XTextType::CompoundText, "\x1B-Z\xC0x", "\xEF\xBF\xBDx"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(xTextToUtf8(c.bytes, c.type), c.want);
  }
}

}  // namespace
}  // namespace ov::os::detail
