#include "platform/os/detail/x_text.h"

#include <iconv.h>

#include <cerrno>

namespace ov::os::detail {
namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD

std::string latin1ToUtf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (unsigned char c : s) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// `bytes` of the iconv character set `charset` appended to `out` as UTF-8; a byte that does not
// convert becomes U+FFFD and the conversion goes on after it.
void convert(const char* charset, std::string_view bytes, std::string& out) {
  if (bytes.empty()) return;
  iconv_t cd = iconv_open("UTF-8", charset);
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    for (size_t i = 0; i < bytes.size(); ++i) out += kReplacement;
    return;
  }
  std::string in(bytes);
  char* src = in.data();
  size_t left = in.size();
  char buffer[256];
  while (left > 0) {
    char* dst = buffer;
    size_t room = sizeof buffer;
    size_t rc = iconv(cd, &src, &left, &dst, &room);
    out.append(buffer, static_cast<size_t>(dst - buffer));
    if (rc == static_cast<size_t>(-1) && errno != E2BIG) {
      out += kReplacement;  // an invalid or cut sequence: one byte is given up
      ++src;
      --left;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
  }
  iconv_close(cd);
}

// A graphic set of compound text: the iconv name of the bytes it gives, how many bytes make a
// character and whether the bytes are taken with their high bit set (a set invoked into GL whose
// iconv encoding is EUC-like).
struct Charset {
  const char* name = "ASCII";
  bool setHighBit = false;
};

// The 96-character sets of ISO 8859, by their final byte.
const char* set96(char final) {
  switch (final) {
    case 'A': return "ISO-8859-1";
    case 'B': return "ISO-8859-2";
    case 'C': return "ISO-8859-3";
    case 'D': return "ISO-8859-4";
    case 'F': return "ISO-8859-7";
    case 'G': return "ISO-8859-6";
    case 'H': return "ISO-8859-8";
    case 'L': return "ISO-8859-5";
    case 'M': return "ISO-8859-9";
    case 'T': return "TIS-620";
    case 'V': return "ISO-8859-10";
    case 'Y': return "ISO-8859-13";
    case '_': return "ISO-8859-14";
    case 'b': return "ISO-8859-15";
    case 'f': return "ISO-8859-16";
    default: return nullptr;
  }
}

// The 94x94 sets, by their final byte, as the EUC encodings that carry them in GR.
const char* set94x94(char final) {
  switch (final) {
    case 'A': return "EUC-CN";
    case 'B': return "EUC-JP";
    case 'C': return "EUC-KR";
    default: return nullptr;
  }
}

class CompoundTextDecoder {
 public:
  std::string decode(std::string_view ct) {
    size_t i = 0;
    while (i < ct.size()) {
      const unsigned char c = static_cast<unsigned char>(ct[i]);
      if (c == 0x1B) {
        i = escape(ct, i);
        continue;
      }
      if (c == 0x9B) {  // CSI: a direction change, which a title has no use for
        size_t j = i + 1;
        while (j < ct.size() && static_cast<unsigned char>(ct[j]) >= 0x20 && static_cast<unsigned char>(ct[j]) < 0x40) ++j;
        i = j < ct.size() ? j + 1 : j;
        continue;
      }
      if (c < 0x20 || c == 0x7F) {
        flush();
        if (c == '\n' || c == '\t') m_out += static_cast<char>(c);
        ++i;
        continue;
      }
      if (c < 0x80) {
        take(m_gl, static_cast<char>(m_gl.setHighBit ? (c | 0x80) : c));
      } else if (c >= 0xA0) {
        take(m_gr, static_cast<char>(c));
      } else {
        flush();
        m_out += kReplacement;  // C1 controls other than CSI have no place in compound text
      }
      ++i;
    }
    flush();
    return m_out;
  }

 private:
  // Takes the escape sequence at `at`; the place after it.
  size_t escape(std::string_view ct, size_t at) {
    flush();
    // ESC, intermediates (0x20-0x2F), a final byte (0x30-0x7E).
    size_t j = at + 1;
    while (j < ct.size() && ct[j] >= 0x20 && ct[j] <= 0x2F) ++j;
    if (j >= ct.size()) return ct.size();
    const std::string_view inter = ct.substr(at + 1, j - at - 1);
    const char final = ct[j];
    size_t next = j + 1;
    if (inter == "(") {
      m_gl = Charset{};  // ASCII, or a national variant of it read as ASCII
    } else if (inter == "-") {
      if (const char* name = set96(final)) m_gr = Charset{name, false};
      else m_gr = Charset{nullptr, false};
    } else if (inter == "$(" || inter == "$)") {
      Charset set{set94x94(final), inter == "$("};
      (inter == "$(" ? m_gl : m_gr) = set;
    } else if (inter == ")") {
      m_gr = Charset{final == 'I' ? "JIS_X0201" : nullptr, false};
    } else if (inter == "%" && final == 'G') {
      // UTF-8 until ESC % @.
      size_t end = ct.find("\x1B%@", next);
      if (end == std::string_view::npos) end = ct.size();
      convert("UTF-8", ct.substr(next, end - next), m_out);
      next = end == ct.size() ? end : end + 3;
    } else if (inter == "%/" && final >= '0' && final <= '4' && next + 2 <= ct.size()) {
      // An extended segment: two length bytes, the encoding's name, STX, the bytes.
      const size_t length = (static_cast<unsigned char>(ct[next]) - 128) * 128u +
                            (static_cast<unsigned char>(ct[next + 1]) - 128);
      const std::string_view segment = ct.substr(next + 2, length);
      const size_t stx = segment.find('\x02');
      if (stx != std::string_view::npos) {
        std::string name(segment.substr(0, stx));
        for (char& ch : name)
          if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
        if (name == "ISO10646-1") name = "UTF-8";
        if (name.size() > 2 && name.compare(name.size() - 2, 2, "-0") == 0) name.resize(name.size() - 2);  // BIG5-0
        convert(name.c_str(), segment.substr(stx + 1), m_out);
      }
      next = next + 2 + segment.size();
    }
    return next;
  }

  void take(const Charset& set, char byte) {
    if (m_run.empty() || m_runSet.name != set.name) {
      flush();
      m_runSet = set;
    }
    m_run += byte;
  }

  void flush() {
    if (m_run.empty()) return;
    if (m_runSet.name == nullptr) {
      for (size_t k = 0; k < m_run.size(); ++k) m_out += kReplacement;
    } else if (std::string_view(m_runSet.name) == "ASCII") {
      m_out += m_run;
    } else {
      convert(m_runSet.name, m_run, m_out);
    }
    m_run.clear();
  }

  Charset m_gl{};                         // ASCII at the start
  Charset m_gr{"ISO-8859-1", false};      // Latin-1's right half at the start
  Charset m_runSet{};
  std::string m_run, m_out;
};

}  // namespace

std::string xTextToUtf8(std::string_view bytes, XTextType type) {
  switch (type) {
    case XTextType::Utf8:
    case XTextType::Other: return std::string(bytes);
    case XTextType::Latin1: return latin1ToUtf8(bytes);
    case XTextType::CompoundText: return CompoundTextDecoder().decode(bytes);
  }
  return std::string(bytes);
}

}  // namespace ov::os::detail
