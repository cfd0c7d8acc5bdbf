#include "impex/csv.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <istream>
#include <streambuf>
#include <optional>
#include <string>
#include <algorithm>

#include "platform/rt/fixed_string.h"
#include "platform/rt/picture.h"
#include "platform/rt/text.h"

namespace ov::impex {
namespace {

bool isNumeric(rt::FieldType t) {
  return t != rt::FieldType::String && t != rt::FieldType::CString && t != rt::FieldType::Memo &&
         t != rt::FieldType::Blob;
}

void putQuoted(std::string& out, std::string_view text) {
  out += '"';
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  return rt::clipView(s);
}

// A whole number written in plain digits with an optional sign.
bool isWholeNumber(std::string_view s, double& value) {
  s = trimmed(s);
  if (s.empty()) return false;
  size_t i = (s[0] == '-' || s[0] == '+') ? 1 : 0;
  if (i == s.size()) return false;
  for (size_t j = i; j < s.size(); ++j)
    if (!std::isdigit(static_cast<unsigned char>(s[j]))) return false;
  if (s[0] == '+') s.remove_prefix(1);
  return std::from_chars(s.data(), s.data() + s.size(), value).ec == std::errc();
}

std::string plainNumber(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.0f", v);
  return buf;
}

}  // namespace

char pictureType(std::string_view picture) {
  if (!picture.empty() && picture[0] == '@') picture.remove_prefix(1);
  if (picture.empty()) return 0;
  return static_cast<char>(std::toupper(static_cast<unsigned char>(picture[0])));
}

void CsvLineWriter::start() {
  m_line.clear();
  m_first = true;
}

void CsvLineWriter::separate() {
  if (!m_first) m_line += ',';
  m_first = false;
}

void CsvLineWriter::appendHeader(std::string_view name) {
  separate();
  m_line += '"';
  m_line += rt::clipView(name);
  m_line += '"';
}

void CsvLineWriter::appendText(std::string_view text) {
  separate();
  putQuoted(m_line, rt::clipView(text));
}

void CsvLineWriter::appendField(const void* record, const rt::FieldDesc& field,
                                std::string_view picture) {
  picture = rt::clipView(picture);
  switch (pictureType(picture)) {
    case 'S':
      appendText(rt::fieldText(record, field));
      return;
    case 'N': {
      separate();
      std::string text = rt::fieldText(record, field);
      std::string_view bare = trimmed(text);
      // A text field read with a number picture may hold a separator: it is quoted then, so the
      // line keeps its columns.
      if (!isNumeric(field.type) && bare.find_first_of(",\"\r\n") != std::string_view::npos)
        putQuoted(m_line, bare);
      else
        m_line += bare;
      return;
    }
    default: {
      separate();
      const double value = rt::fieldNumber(record, field);
      // 0 is "no time"; formatted without the blank mark it would read back as midnight (1).
      if (value == 0 && rt::pictureKind(picture) == rt::PictureKind::Time)
        putQuoted(m_line, "");
      else  // a year in two digits would be read back in another century, or as a day
        putQuoted(m_line, rt::formatFullYear(value, picture));
      return;
    }
  }
}

CsvReader::CsvReader(std::istream& in, size_t chunk) : m_in(&in), m_chunk(chunk == 0 ? 1 : chunk) {}

CsvReader::CsvReader(CsvReader&& o) noexcept { *this = std::move(o); }

CsvReader& CsvReader::operator=(CsvReader&& o) noexcept {
  if (this == &o) return *this;
  const bool ownData = o.m_in != nullptr;
  m_in = o.m_in;
  m_buf = std::move(o.m_buf);
  m_bufSize = o.m_bufSize;
  m_bufCap = o.m_bufCap;
  m_data = ownData ? std::string_view(m_buf.get(), m_bufSize) : o.m_data;
  m_chunk = o.m_chunk;
  m_base = o.m_base;
  m_eof = o.m_eof;
  m_inputFailed = o.m_inputFailed;
  m_pos = o.m_pos;
  m_limit = o.m_limit;
  m_line = o.m_line;
  m_used = o.m_used;
  m_error = std::move(o.m_error);
  o.m_in = nullptr;
  o.m_data = {};
  o.m_bufSize = o.m_bufCap = 0;
  return *this;
}

void CsvReader::rewind() {
  if (m_in != nullptr) {
    m_in->clear();
    m_in->seekg(0);
    m_bufSize = 0;
    m_data = std::string_view(m_buf.get(), 0);
    m_base = 0;
    m_eof = false;
    m_inputFailed = !*m_in;
  }
  m_pos = 0;
  m_line = 1;
  m_error.clear();
}

bool CsvReader::fill(size_t at) {
  while (m_in != nullptr && !m_eof && at >= m_bufSize) {
    if (m_base + m_bufSize > kCsvFileMax) {  // it grew past the limit: read no further
      m_inputFailed = true;
      m_eof = true;
      break;
    }
    if (m_bufSize + m_chunk > m_bufCap) {
      const size_t cap = std::max(2 * m_bufCap, m_bufSize + m_chunk);
      auto grown = std::make_unique_for_overwrite<char[]>(cap);
      if (m_bufSize > 0) std::memcpy(grown.get(), m_buf.get(), m_bufSize);
      m_buf = std::move(grown);
      m_bufCap = cap;
    }
    m_in->read(m_buf.get() + m_bufSize, static_cast<std::streamsize>(m_chunk));
    const auto got = static_cast<size_t>(m_in->gcount());
    m_bufSize += got;
    if (got < m_chunk) {
      m_eof = true;
      if (m_in->bad()) m_inputFailed = true;
    }
    m_data = std::string_view(m_buf.get(), m_bufSize);
  }
  return at < m_data.size();
}

// Drops what was read before the current position, once that is a chunk or more: the buffer
// holds one record and the read-ahead, whatever the size of the stream.
void CsvReader::compact() {
  if (m_in == nullptr || m_pos < m_chunk) return;
  std::memmove(m_buf.get(), m_buf.get() + m_pos, m_bufSize - m_pos);
  m_bufSize -= m_pos;
  m_base += m_pos;
  m_pos = 0;
  m_data = std::string_view(m_buf.get(), m_bufSize);
}

inline bool CsvReader::atLineEnd(size_t at) {
  return !has(at) || m_data[at] == '\n' || m_data[at] == '\r';
}

void CsvReader::takeLineEnd() {
  if (!has(m_pos)) return;
  if (m_data[m_pos] == '\r') {
    ++m_pos;
    if (has(m_pos) && m_data[m_pos] == '\n') ++m_pos;
  } else if (m_data[m_pos] == '\n') {
    ++m_pos;
  }
  ++m_line;
}

inline size_t CsvReader::scanTo(size_t at, const bool* stops) {
  for (;;) {
    const size_t end = std::min(m_data.size(), m_limit);
    const char* d = m_data.data();
    while (at < end && !stops[static_cast<unsigned char>(d[at])]) ++at;
    if (at < end || at >= m_limit || !has(at)) return at;
  }
}

inline size_t CsvReader::skipBlanks(size_t at) {
  for (;;) {
    const size_t end = std::min(m_data.size(), m_limit);
    const char* d = m_data.data();
    while (at < end && d[at] == ' ') ++at;
    if (at < end || at >= m_limit || !has(at)) return at;
  }
}

// Whether a quote comes anywhere at or after `from`: the rest of a stream is read through (and
// dropped) to know. Only asked on the way to an error.
bool CsvReader::quoteAhead(size_t from) {
  if (from < m_data.size() && m_data.find('"', from) != std::string_view::npos) return true;
  if (m_in == nullptr || m_eof) return false;
  std::string chunk(m_chunk, '\0');
  size_t seen = m_base + m_bufSize;
  while (!m_eof) {
    if (seen > kCsvFileMax) {
      m_inputFailed = true;
      m_eof = true;
      break;
    }
    m_in->read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    const auto got = static_cast<size_t>(m_in->gcount());
    seen += got;
    if (got < chunk.size()) {
      m_eof = true;
      if (m_in->bad()) m_inputFailed = true;
    }
    if (std::string_view(chunk.data(), got).find('"') != std::string_view::npos) return true;
  }
  return false;
}

CsvReader::Result CsvReader::fail(int line, std::string_view what) {
  m_error = "Line " + std::to_string(line) + ": " + std::string(what);
  return Result::Malformed;
}

namespace {

// Whether `s` is well-formed UTF-8: no stray continuation bytes, no overlong forms, no surrogates,
// nothing above U+10FFFF.
bool isUtf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    // Plain ASCII eight bytes at a time: most text is.
    if (i + 8 <= s.size()) {
      uint64_t w;
      std::memcpy(&w, s.data() + i, 8);
      if ((w & 0x8080808080808080ULL) == 0) {
        i += 8;
        continue;
      }
    }
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t n = 0;
    uint32_t cp = 0;
    if (c >= 0xC2 && c <= 0xDF) n = 1, cp = c & 0x1F;
    else if (c >= 0xE0 && c <= 0xEF) n = 2, cp = c & 0x0F;
    else if (c >= 0xF0 && c <= 0xF4) n = 3, cp = c & 0x07;
    else return false;
    if (n >= s.size() - i) return false;  // cut short
    for (size_t k = 1; k <= n; ++k) {
      const auto d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    if ((n == 2 && cp < 0x800) || (n == 3 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += n + 1;
  }
  return true;
}

// ASCII text without a NUL byte, the text that needs no closer look; looked at eight bytes at a
// time. A false answer only sends the text to the full checks.
bool plainAscii(std::string_view s) {
  size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    uint64_t w;
    std::memcpy(&w, s.data() + i, 8);
    // A byte of 0 borrows into its top bit; a byte from 0x80 has it set already.
    if (((w - 0x0101010101010101ULL) | w) & 0x8080808080808080ULL) return false;
  }
  for (; i < s.size(); ++i)
    if (s[i] == '\0' || static_cast<unsigned char>(s[i]) >= 0x80) return false;
  return true;
}

// The bytes a scan stops at: the end of an unquoted field (a comma or a line end), and in a quoted
// field a quote or a line break (whose lines are counted).
struct ByteSet {
  bool stops[256] = {};
  constexpr explicit ByteSet(std::string_view bytes) {
    for (char c : bytes) stops[static_cast<unsigned char>(c)] = true;
  }
};
constexpr ByteSet kFieldEnd(",\n\r");
constexpr ByteSet kInQuotes("\"\n\r");

}  // namespace

bool CsvReader::acceptField(const CsvRecord& rec, size_t begin) {
  const std::string& text = rec.fields[m_used - 1].text;
  if (text.size() > kCsvFieldMax) {
    fail(rec.line, "a field is longer than " + std::to_string(kCsvFieldMax) + " bytes");
    return false;
  }
  // Text in another encoding (a UTF-16 file without its byte order mark holds NUL bytes) is
  // refused, not guessed at: the user saves it again as the spreadsheets offer it.
  const bool plain = plainAscii(text);
  if (!plain && text.find('\0') != std::string::npos) {
    fail(rec.line, "field " + std::to_string(m_used) + " holds a NUL byte, so the file is not UTF-8 text " +
                       std::string(kSaveAsUtf8));
    return false;
  }
  if (!plain && !isUtf8(text)) {
    fail(rec.line, "field " + std::to_string(m_used) + " is not UTF-8 text " + std::string(kSaveAsUtf8));
    return false;
  }
  if (m_used > kCsvFieldsMax) {
    fail(rec.line, "more than " + std::to_string(kCsvFieldsMax) + " fields");
    return false;
  }
  if (m_pos - begin > kCsvRecordMax) {
    fail(rec.line, "a line is longer than " + std::to_string(kCsvRecordMax) + " bytes");
    return false;
  }
  return true;
}

CsvReader::Result CsvReader::next(CsvRecord& out) {
  out.line = m_line;
  out.emptyLine = false;
  if (!m_error.empty()) {
    out.fields.clear();
    return Result::Malformed;
  }
  compact();
  const size_t begin = m_pos;
  m_limit = begin + kCsvRecordWindow;
  // The record's fields are read into the strings of the last one's, which keep their room.
  m_used = 0;
  out.cells = 0;
  const Result r = read(out, begin);
  out.fields.resize(m_used);
  out.cells = std::max(out.cells, m_used);
  if (m_inputFailed) {  // whatever was made of the bytes read, the file is not all there
    m_error = m_base + m_bufSize > kCsvFileMax
                  ? "The file grew beyond " + std::to_string(kCsvFileMax) + " bytes."
                  : std::string("The file could not be read.");
    return Result::Malformed;
  }
  return r;
}

CsvReader::Result CsvReader::read(CsvRecord& out, size_t begin) {
  if (!has(m_pos)) return Result::End;
  if (offset() == 0 && has(2) && m_data.starts_with("\xEF\xBB\xBF")) {  // a byte order mark
    m_pos = 3;
    if (!has(m_pos)) return Result::End;
  }
  out.emptyLine = atLineEnd(m_pos);
  for (;;) {
    const size_t q = skipBlanks(m_pos);
    if (clipped(q))
      return fail(out.line, "a line is longer than " + std::to_string(kCsvRecordMax) + " bytes");
    if (atLineEnd(q)) {  // a blank remainder ends the record
      if (m_used > 0) out.cells = m_used + 1;  // after a comma: an empty last cell
      m_pos = q;
      takeLineEnd();
      break;
    }
    CsvField& field = takeField(out);
    if (m_data[m_pos] == '"') {
      field.quoted = true;
      size_t i = m_pos + 1;
      for (;;) {
        // The next quote, with the line breaks on the way (CR LF is one).
        size_t quote = i;
        int breaks = 0;
        for (;; ++quote) {
          quote = scanTo(quote, kInQuotes.stops);
          if (quote >= m_limit || quote >= m_data.size()) {
            quote = std::string_view::npos;
            break;
          }
          const char c = m_data[quote];
          if (c == '"') break;
          if (c == '\n' || !has(quote + 1) || m_data[quote + 1] != '\n') ++breaks;
        }
        if (quote == std::string_view::npos) {
          // Past the window the field is too long if it is ever closed.
          if (quoteAhead(std::max(i, m_limit)))
            return fail(out.line, "a field is longer than " + std::to_string(kCsvFieldMax) + " bytes");
          return fail(out.line, "a quoted field is not closed");
        }
        if (field.text.size() + (quote - i) > kCsvFieldMax)
          return fail(out.line, "a field is longer than " + std::to_string(kCsvFieldMax) + " bytes");
        m_line += breaks;
        field.text.append(m_data.data() + i, quote - i);
        if (has(quote + 1) && m_data[quote + 1] == '"') {
          field.text += '"';
          i = quote + 2;
          continue;
        }
        m_pos = quote + 1;
        break;
      }
      const size_t afterQuote = m_pos;
      m_pos = skipBlanks(m_pos);
      if (!atLineEnd(m_pos) && m_data[m_pos] != ',') {
        // Text after the closing quote (a file separated by semicolons: "a";"b") stays part of the
        // field as it stands, up to the next comma.
        const size_t end = scanTo(afterQuote, kFieldEnd.stops);
        if (clipped(end))
          return fail(out.line, "a line is longer than " + std::to_string(kCsvRecordMax) + " bytes");
        if (field.text.size() + (end - afterQuote) > kCsvFieldMax)
          return fail(out.line, "a field is longer than " + std::to_string(kCsvFieldMax) + " bytes");
        field.text.append(m_data.substr(afterQuote, end - afterQuote));
        m_pos = end;
      }
      if (!acceptField(out, begin)) return Result::Malformed;
      if (atLineEnd(m_pos)) {
        takeLineEnd();
        break;
      }
      ++m_pos;  // the comma
    } else {
      const size_t end = scanTo(m_pos, kFieldEnd.stops);
      if (end - m_pos > kCsvFieldMax)
        return fail(out.line, "a field is longer than " + std::to_string(kCsvFieldMax) + " bytes");
      field.text.assign(m_data.substr(m_pos, end - m_pos));
      m_pos = end;
      if (!acceptField(out, begin)) return Result::Malformed;
      if (has(m_pos) && m_data[m_pos] == ',') {
        ++m_pos;
        continue;
      }
      takeLineEnd();
      break;
    }
  }
  out.bytes = m_pos - begin;
  return Result::Record;
}

int64_t CsvReader::linesLeft() {
  int64_t lines = 0;
  bool holds = false;
  auto count = [&](std::string_view text) {
    for (char c : text) {
      if (c == '\n' || c == '\r') {
        lines += holds;
        holds = false;
      } else if (c != ' ' && c != '\t') {
        holds = true;
      }
    }
  };
  if (m_pos < m_data.size()) count(m_data.substr(m_pos));
  if (m_in != nullptr && !m_eof) {
    std::string chunk(m_chunk, '\0');
    size_t seen = m_base + m_bufSize;
    while (!m_eof && seen <= kCsvFileMax) {
      m_in->read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
      const auto got = static_cast<size_t>(m_in->gcount());
      seen += got;
      if (got < chunk.size()) m_eof = true;
      count(std::string_view(chunk.data(), got));
    }
    m_eof = true;
  }
  lines += holds;
  m_pos = m_data.size();
  return lines;
}

inline CsvField& CsvReader::takeField(CsvRecord& out) {
  if (m_used == out.fields.size()) out.fields.emplace_back();
  CsvField& f = out.fields[m_used++];
  f.text.clear();
  f.quoted = false;
  return f;
}

// UTF-16 to UTF-8, read from the file a block at a time.
class CsvFileInput::Utf16Decoder : public std::streambuf {
 public:
  Utf16Decoder(std::istream& file, bool bigEndian) : m_file(file), m_bigEndian(bigEndian) {}
  int64_t fileOffset() const { return m_taken; }

 protected:
  int_type underflow() override {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    m_out.clear();
    while (m_out.empty()) {
      char raw[64 * 1024];
      m_file.read(raw, sizeof raw);
      const auto got = static_cast<size_t>(m_file.gcount());
      if (m_file.bad()) throw std::ios_base::failure("the file could not be read");
      m_taken += static_cast<int64_t>(got);
      if (got == 0) {
        if (m_haveByte || m_high != 0) {  // an odd byte or half a pair at the end
          m_out += '\xFF';
          m_haveByte = false;
          m_high = 0;
          break;
        }
        return traits_type::eof();
      }
      for (size_t i = 0; i < got; ++i) {
        if (!m_haveByte) {
          m_byte = static_cast<unsigned char>(raw[i]);
          m_haveByte = true;
          continue;
        }
        m_haveByte = false;
        const auto b = static_cast<unsigned char>(raw[i]);
        unit(m_bigEndian ? static_cast<uint16_t>(m_byte << 8 | b) : static_cast<uint16_t>(b << 8 | m_byte));
      }
    }
    setg(m_out.data(), m_out.data(), m_out.data() + m_out.size());
    return traits_type::to_int_type(*gptr());
  }

  pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode which) override {
    if (off == 0 && dir == std::ios_base::beg) return seekpos(0, which);
    return pos_type(off_type(-1));
  }

  pos_type seekpos(pos_type pos, std::ios_base::openmode) override {
    if (pos != pos_type(0)) return pos_type(off_type(-1));
    m_file.clear();
    m_file.seekg(2);  // after the byte order mark
    if (!m_file) return pos_type(off_type(-1));
    m_taken = 2;
    m_haveByte = false;
    m_high = 0;
    m_out.clear();
    setg(nullptr, nullptr, nullptr);
    return pos_type(0);
  }

 private:
  void put(uint32_t cp) {
    if (cp < 0x80) {
      m_out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      m_out += static_cast<char>(0xC0 | cp >> 6);
      m_out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      m_out += static_cast<char>(0xE0 | cp >> 12);
      m_out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
      m_out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      m_out += static_cast<char>(0xF0 | cp >> 18);
      m_out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
      m_out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
      m_out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }

  void unit(uint16_t u) {
    if (m_high != 0) {
      const uint16_t high = m_high;
      m_high = 0;
      if (u >= 0xDC00 && u <= 0xDFFF) {
        put(0x10000 + ((static_cast<uint32_t>(high) - 0xD800) << 10) + (u - 0xDC00));
        return;
      }
      m_out += '\xFF';  // a high half without its low one
    }
    if (u >= 0xD800 && u <= 0xDBFF) m_high = u;
    else if (u >= 0xDC00 && u <= 0xDFFF) m_out += '\xFF';  // a low half alone
    else put(u);
  }

  std::istream& m_file;
  bool m_bigEndian;
  int64_t m_taken = 2;
  bool m_haveByte = false;
  unsigned char m_byte = 0;
  uint16_t m_high = 0;
  std::string m_out;
};

CsvFileInput::CsvFileInput(const std::string& path) : m_file(path, std::ios::binary) {
  m_open = static_cast<bool>(m_file);
  if (!m_open) return;
  char bom[2] = {};
  m_file.read(bom, 2);
  const auto b0 = static_cast<unsigned char>(bom[0]), b1 = static_cast<unsigned char>(bom[1]);
  if (m_file.gcount() == 2 && ((b0 == 0xFF && b1 == 0xFE) || (b0 == 0xFE && b1 == 0xFF))) {
    m_encoding = b0 == 0xFF ? Encoding::Utf16LE : Encoding::Utf16BE;
    m_decoder = std::make_unique<Utf16Decoder>(m_file, m_encoding == Encoding::Utf16BE);
    m_decoded = std::make_unique<std::istream>(m_decoder.get());
    return;
  }
  m_file.clear();
  m_file.seekg(0);
}

CsvFileInput::~CsvFileInput() = default;

std::istream& CsvFileInput::stream() { return m_decoded ? *m_decoded : m_file; }

int64_t CsvFileInput::fileOffset() const { return m_decoder ? m_decoder->fileOffset() : -1; }

FieldStore::FieldStore(const rt::FieldDesc& field, std::string_view picture, std::string_view targetPicture)
    : m_field(&field) {
  const rt::PictureKind column = rt::pictureKind(picture);
  const rt::PictureKind target = rt::pictureKind(targetPicture);
  if (column == rt::PictureKind::Date || column == rt::PictureKind::Time) {
    m_way = Way::ColumnDateTime;
    m_picture = picture;
  } else if (isNumeric(field.type) && (target == rt::PictureKind::Date || target == rt::PictureKind::Time)) {
    m_way = Way::TargetDateTime;
    m_picture = targetPicture;
  }
  if (m_way != Way::Text) m_read.emplace(m_picture);
}

bool FieldStore::operator()(void* record, std::string_view text) const {
  switch (m_way) {
    case Way::ColumnDateTime: {
      const std::optional<double> read = (*m_read)(text);
      const double value = read && std::isfinite(*read) ? *read : 0;
      if (isNumeric(m_field->type)) rt::setFieldNumber(record, *m_field, value);
      else rt::setFieldText(record, *m_field, plainNumber(value));
      return read.has_value();
    }
    case Way::TargetDateTime: {
      double value = 0;
      std::optional<double> read;
      if (isWholeNumber(text, value)) read = value;
      else read = (*m_read)(text);
      rt::setFieldNumber(record, *m_field, read.value_or(0));
      return read.has_value();
    }
    case Way::Text:
      rt::setFieldText(record, *m_field, text);
      return true;
  }
  return true;
}

std::string FieldStore::overRoom(std::string_view text) const {
  if (m_way != Way::Text) return {};
  const rt::FieldDesc& f = *m_field;
  switch (f.type) {
    case rt::FieldType::String:
    case rt::FieldType::CString:
    case rt::FieldType::Memo:
    case rt::FieldType::Blob: {
      // A memo keeps its trailing blanks; the fixed texts do not.
      const std::string_view kept = f.type == rt::FieldType::Memo || f.type == rt::FieldType::Blob ? text : rt::clipView(text);
      const size_t room = f.type == rt::FieldType::CString ? f.width - 1 : f.width;
      if (kept.size() <= room) return {};
      return std::to_string(kept.size()) + " bytes, room " + std::to_string(room);
    }
    case rt::FieldType::Byte:
    case rt::FieldType::Short:
    case rt::FieldType::UShort:
    case rt::FieldType::Long:
    case rt::FieldType::ULong:
    case rt::FieldType::Date:
    case rt::FieldType::Time: {
      // Whole-number fields hold a bounded range; the nearest end is what the field would keep.
      const std::string_view bare = trimmed(text);
      if (bare.empty() || !std::isfinite(rt::textToNumber(bare))) return {};
      const double value = std::trunc(rt::textToNumber(bare));
      if (value == 0) return {};  // no number, or zero: nothing to cut
      alignas(8) unsigned char room[8] = {};
      rt::FieldDesc probe = f;
      probe.memberOffset = 0;
      rt::setFieldNumber(room, probe, value);
      const double stored = rt::fieldNumber(room, probe);
      if (stored == value) return {};
      return std::string(bare.substr(0, rt::utf8CutLength(bare, 40))) + ", the field holds " + plainNumber(stored) +
             (stored < value ? " at most" : " at least");
    }
    default:
      return {};
  }
}

}  // namespace ov::impex
