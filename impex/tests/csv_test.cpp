#include "impex/csv.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <vector>

#include "datalib/records.h"
#include "platform/rt/date_time.h"
#include "platform/rt/picture.h"

namespace ov::impex {
namespace {

std::vector<std::string> texts(const CsvRecord& r) {
  std::vector<std::string> out;
  for (const CsvField& f : r.fields) out.push_back(f.text);
  return out;
}

struct LineCase {
  const char* name;
  const char* input;
  std::vector<std::vector<std::string>> records;
};

const LineCase kLines[] = {
    {"bare fields", "1,2,3\r\n", {{"1", "2", "3"}}},
    {"empty middle field", "a,,b\r\n", {{"a", "", "b"}}},
    {"comma inside quotes", "\"x,y\",2\r\n", {{"x,y", "2"}}},
    {"doubled quotes", "\"say \"\"hi\"\"\",\"\"\"\"\r\n", {{"say \"hi\"", "\""}}},
    {"trailing comma gives no field", "a,\r\n", {{"a"}}},
    {"blank remainder gives no field", "a,b,   \r\n", {{"a", "b"}}},
    {"leading blanks stay in a bare field", " a, b\n", {{" a", " b"}}},
    {"blank after a closing quote is skipped", "\"a\" ,b\r\n", {{"a", "b"}}},
    {"quoted empty field", "\"\",x\r\n", {{"", "x"}}},
    {"line break inside quotes", "\"one\r\ntwo\",3\r\nnext\r\n", {{"one\r\ntwo", "3"}, {"next"}}},
    {"bare LF line ends and no final line end", "a\nb", {{"a"}, {"b"}}},
    {"lone CR ends a line", "a\rb\r", {{"a"}, {"b"}}},
    {"blank line holds no field", "a\r\n\r\nb\r\n", {{"a"}, {}, {"b"}}},
    {"quote inside a bare field is text", "ab\"c,d\r\n", {{"ab\"c", "d"}}},
    {"empty last cells of a spreadsheet row", "\"a\",2,\r\nb,,,\r\n", {{"a", "2"}, {"b", "", ""}}},
    {"text after a closing quote stays in the field", "\"a\"x,b\r\n", {{"ax", "b"}}},
    {"blanks and text after a closing quote", "\"a\" x y,b\r\n", {{"a x y", "b"}}},
    {"fields separated by semicolons", "\"a\";\"b;c\";3\r\nx;y\r\n", {{"a;\"b;c\";3"}, {"x;y"}}},
    {"a semicolon file's quoted comma", "\"Smith, J\";42\r\n", {{"Smith, J;42"}}},
};

TEST(CsvReader, SplitsLinesIntoFields) {
  for (const LineCase& c : kLines) {
    SCOPED_TRACE(c.name);
    CsvReader r(c.input);
    CsvRecord rec;
    std::vector<std::vector<std::string>> got;
    while (r.next(rec) == CsvReader::Result::Record) got.push_back(texts(rec));
    EXPECT_EQ(got, c.records);
    EXPECT_EQ(r.error(), "");
  }
}

// A row is as long as the program that wrote it made it: empty or blank cells after its last
// comma count, though they give no field.
TEST(CsvReader, CountsTheCellsOfALine) {
  struct Case { const char* line; size_t fields, cells; };
  const Case kCases[] = {
      {"a,b,c\r\n", 3, 3},     {"a,,\r\n", 2, 3},        {"a,b,\r\n", 2, 3},      {"\"a\",\"\"\r\n", 2, 2},
      {"a,b,   \r\n", 2, 3},   {"a\r\n", 1, 1},          {"   \r\n", 0, 0},        {"\r\n", 0, 0},
      {"a,\"b\",\n", 2, 3},    {",,,\n", 3, 4},           {"\"a\" ,\n", 1, 2},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    CsvReader r(c.line);
    CsvRecord rec;
    ASSERT_EQ(r.next(rec), CsvReader::Result::Record);
    EXPECT_EQ(rec.fields.size(), c.fields);
    EXPECT_EQ(rec.cells, c.cells);
  }
}

// UTF-16 with a byte order mark reads as the same text in UTF-8, whatever the byte order, across
// the decoder's blocks and the reader's chunks, and again after a rewind; a unit that is no
// character, and a NUL, are refused with their line and the hint to save as CSV UTF-8.
TEST(CsvFileInput, ReadsUtf16WithAByteOrderMarkAsUtf8) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("csv_input_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  auto utf16 = [](const std::u16string& text, bool big) {
    std::string out = big ? "\xFE\xFF" : "\xFF\xFE";
    for (char16_t u : text) {
      const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
      out += big ? hi : lo;
      out += big ? lo : hi;
    }
    return out;
  };
  auto write = [&](const std::string& name, const std::string& bytes) {
    const std::string path = (dir / name).string();
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  };
  auto readAll = [](CsvFileInput& in, size_t chunk) {
    CsvReader r(in.stream(), chunk);
    std::vector<std::vector<std::string>> got;
    CsvRecord rec;
    CsvReader::Result res;
    for (int pass = 0; pass < 2; ++pass) {
      if (pass > 0) r.rewind();
      while ((res = r.next(rec)) == CsvReader::Result::Record) got.push_back(texts(rec));
    }
    return std::make_pair(got, r.error());
  };
  std::u16string body = u"\"Caf\u00e9\",\u00c4rger\r\n\"two\r\nlines \U0001F600\",2\r\n";
  for (int i = 0; i < 5000; ++i) body += u"row " + std::u16string(1, static_cast<char16_t>(u'a' + i % 26)) + u",\u20ac\r\n";
  std::string utf8;
  {
    CsvFileInput plain(write("u8.csv", "\xEF\xBB\xBF" + [&] {
      std::string s;
      for (size_t i = 0; i < body.size(); ++i) {  // the same text in UTF-8
        char32_t cp = body[i];
        if (cp >= 0xD800 && cp <= 0xDBFF) cp = 0x10000 + ((cp - 0xD800) << 10) + (body[++i] - 0xDC00);
        if (cp < 0x80) s += static_cast<char>(cp);
        else if (cp < 0x800) s += {static_cast<char>(0xC0 | cp >> 6), static_cast<char>(0x80 | (cp & 0x3F))};
        else if (cp < 0x10000)
          s += {static_cast<char>(0xE0 | cp >> 12), static_cast<char>(0x80 | (cp >> 6 & 0x3F)), static_cast<char>(0x80 | (cp & 0x3F))};
        else
          s += {static_cast<char>(0xF0 | cp >> 18), static_cast<char>(0x80 | (cp >> 12 & 0x3F)),
                static_cast<char>(0x80 | (cp >> 6 & 0x3F)), static_cast<char>(0x80 | (cp & 0x3F))};
      }
      return s;
    }()));
    EXPECT_EQ(plain.encoding(), CsvFileInput::Encoding::Utf8);
    const auto [rows, error] = readAll(plain, kCsvChunk);
    ASSERT_EQ(error, "");
    ASSERT_EQ(rows.size(), 2u * 5002);
    EXPECT_EQ(rows[0], (std::vector<std::string>{"Caf\xC3\xA9", "\xC3\x84rger"}));
    EXPECT_EQ(rows[1], (std::vector<std::string>{"two\r\nlines \xF0\x9F\x98\x80", "2"}));
    for (const auto& row : rows) utf8 += row[0] + "\x1f" + row[1] + "\x1e";
  }
  for (bool big : {false, true}) {
    for (size_t chunk : {size_t{7}, kCsvChunk}) {
      SCOPED_TRACE(std::string(big ? "big" : "little") + " endian, chunk " + std::to_string(chunk));
      CsvFileInput in(write("u16.csv", utf16(body, big)));
      EXPECT_EQ(in.encoding(), big ? CsvFileInput::Encoding::Utf16BE : CsvFileInput::Encoding::Utf16LE);
      const auto [rows, error] = readAll(in, chunk);
      EXPECT_EQ(error, "");
      std::string got;
      for (const auto& row : rows) got += row[0] + "\x1f" + row[1] + "\x1e";
      EXPECT_EQ(got, utf8);
    }
  }
  struct Bad { const char* name; std::string bytes; const char* error; };
  const Bad kBad[] = {
      {"a low half alone", utf16(u"a,b\r\nc,d\xDC00\r\n", false), "Line 2: field 2 is not UTF-8 text"},
      {"a high half before a letter", utf16(u"a,b\r\n\xD83Dx\r\n", true), "Line 2: field 1 is not UTF-8 text"},
      {"an odd byte at the end", utf16(u"a,b\r\nc", false) + "d", "Line 2: field 1 is not UTF-8 text"},
      {"a NUL", utf16(std::u16string(u"a,b\r\nc\0,d\r\n", 11), false), "Line 2: field 1 holds a NUL byte"},
      {"UTF-16 without its mark", std::string("a\0,\0b\0\r\0\n\0", 10), "Line 1: field 1 holds a NUL byte"},
  };
  for (const Bad& c : kBad) {
    SCOPED_TRACE(c.name);
    CsvFileInput in(write("bad.csv", c.bytes));
    const auto [rows, error] = readAll(in, kCsvChunk);
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
    EXPECT_NE(error.find("save the file as CSV UTF-8"), std::string::npos) << error;
  }
  std::filesystem::remove_all(dir);
}

TEST(CsvReader, MalformedRecordNamesItsLine) {
  struct Bad { const char* name; const char* input; int good; const char* error; };
  const Bad kBad[] = {
      {"quote never closed", "a\r\nb\r\n\"open,\r\nmore\r\n", 2, "Line 3: a quoted field is not closed"},
      {"line counted past a multi-line field", "\"1\n2\n3\",x\n\"a\"b,\"c\n", 1,
       "Line 4: a quoted field is not closed"},
      {"a lone CR and a CR LF inside a field", "\"1\r2\r\n3\",x\r\n\"a\"b,\"c\r\n", 1,
       "Line 4: a quoted field is not closed"},
  };
  for (const Bad& c : kBad) {
    SCOPED_TRACE(c.name);
    CsvReader r(c.input);
    CsvRecord rec;
    int good = 0;
    CsvReader::Result res;
    while ((res = r.next(rec)) == CsvReader::Result::Record) ++good;
    EXPECT_EQ(res, CsvReader::Result::Malformed);
    EXPECT_EQ(good, c.good);
    EXPECT_EQ(r.error(), c.error);
    EXPECT_EQ(r.next(rec), CsvReader::Result::Malformed);  // stays there
  }
}

TEST(CsvReader, CountsBytesOfEachRecord) {
  CsvReader r("ab,c\r\n\"x\ny\"\n");
  CsvRecord rec;
  ASSERT_EQ(r.next(rec), CsvReader::Result::Record);
  EXPECT_EQ(rec.bytes, 6u);
  EXPECT_EQ(rec.line, 1);
  ASSERT_EQ(r.next(rec), CsvReader::Result::Record);
  EXPECT_EQ(rec.bytes, 6u);
  EXPECT_EQ(rec.line, 2);
  EXPECT_EQ(r.next(rec), CsvReader::Result::End);
}

// An empty line is told from a line of blanks; the lines after it that hold something are
// counted without being read, whether the text is in memory or streamed in small chunks.
TEST(CsvReader, EmptyLineIsMarkedAndTheLinesAfterItCounted) {
  const std::string text = "a\r\n   \r\n\r\nb,\"c\nd\"\r\n \r\n\n\"\re";
  for (size_t chunk : {size_t{0}, size_t{1}, size_t{3}, size_t{4096}}) {
    SCOPED_TRACE("chunk " + std::to_string(chunk));
    std::istringstream in(text);
    CsvReader r = chunk == 0 ? CsvReader(text) : CsvReader(in, chunk);
    CsvRecord rec;
    std::vector<std::pair<int, bool>> seen;  // (line, empty)
    while (r.next(rec) == CsvReader::Result::Record) {
      seen.emplace_back(rec.line, rec.emptyLine);
      if (rec.emptyLine) break;
    }
    EXPECT_EQ(seen, (std::vector<std::pair<int, bool>>{{1, false}, {2, false}, {3, true}}));
    EXPECT_EQ(r.linesLeft(), 4);  // b,"c / d" / " / e
    EXPECT_EQ(r.next(rec), CsvReader::Result::End);
  }
  // A file of a byte order mark alone holds no line; one whose first line is empty does.
  CsvRecord rec;
  CsvReader bom("\xEF\xBB\xBF");
  EXPECT_EQ(bom.next(rec), CsvReader::Result::End);
  CsvReader first("\xEF\xBB\xBF\r\na\r\n");
  ASSERT_EQ(first.next(rec), CsvReader::Result::Record);
  EXPECT_TRUE(rec.emptyLine);
}

// Everything a reader made of a text, record by record, then how it ended.
struct ReadOut {
  std::vector<std::vector<std::string>> records;
  std::vector<int> lines;
  std::vector<size_t> bytes;
  CsvReader::Result end = CsvReader::Result::End;
  std::string error;
  size_t offset = 0;
  bool operator==(const ReadOut&) const = default;
};

ReadOut readOut(CsvReader& r) {
  ReadOut out;
  CsvRecord rec;
  while ((out.end = r.next(rec)) == CsvReader::Result::Record) {
    out.records.push_back(texts(rec));
    out.lines.push_back(rec.line);
    out.bytes.push_back(rec.bytes);
  }
  out.error = r.error();
  out.offset = r.offset();
  return out;
}

std::string repeat(char c, size_t n) { return std::string(n, c); }

// A stream read a few bytes at a time reads exactly as the same text in memory: every record
// and line, and the same error for a record that breaks a rule or a limit, wherever the chunks
// end. Near the limits the reader looks no further than a record can reach.
TEST(CsvReader, StreamReadsAsTheTextInMemory) {
  std::vector<std::string> inputs;
  for (const LineCase& c : kLines) inputs.push_back(c.input);
  const std::string big = repeat('x', kCsvFieldMax);
  inputs.insert(inputs.end(), {
      "\xEF\xBB\xBF\"a\",b\r\n1,2\r\n",          // a byte order mark
      "1,2\r\n\"a\"x,b\r\n",                    // character after a closing quote
      "a\r\n\"open,\r\nmore\r\n",                // quote never closed
      "\"1\n2\n3\",x\n\"a\"b\n",                  // lines counted inside a field
      "a\r",                                     // CR at the very end
      "\"" + big + "\"\r\n",                       // the longest quoted field
      big + "y,1\r\n",                           // a bare field one byte too long
      "\"" + repeat('"', 2 * kCsvFieldMax) + "\"\r\n",  // doubled quotes over the limit
      // An open quote with more than a window after it: closed later or never.
      "\"" + repeat('z', kCsvRecordWindow) + "\"\r\nb\r\n",
      "\"" + repeat('z', kCsvRecordWindow) + "\r\nb\r\n",
      // Many fields, just inside and just past the length of a line.
      [&] { std::string s; for (int i = 0; i < 17; ++i) s += "\"" + repeat('w', 60000) + "\","; return s + "1\r\n2\r\n"; }(),
      // Blanks after a closing quote that run past a line's length.
      "\"a\"" + repeat(' ', kCsvRecordWindow) + ",b\r\n",
  });
  for (size_t n = 0; n < inputs.size(); ++n) {
    SCOPED_TRACE("input " + std::to_string(n));
    CsvReader whole(inputs[n]);
    const ReadOut want = readOut(whole);
    for (size_t chunk : {size_t{1}, size_t{2}, size_t{3}, size_t{7}, size_t{4096}, kCsvChunk}) {
      if (inputs[n].size() > 200000 && chunk < 4096) continue;  // byte by byte takes too long
      SCOPED_TRACE("chunk " + std::to_string(chunk));
      std::istringstream in(inputs[n]);
      CsvReader stream(in, chunk);
      EXPECT_EQ(readOut(stream), want);
    }
  }
}

TEST(CsvReader, RecordsPastTheLimitsNameTheirLine) {
  const std::string big = repeat('z', kCsvRecordWindow);
  struct Case { std::string input; std::string error; };
  const Case kCases[] = {
      {"a\r\n\"" + big + "\"\r\n", "Line 2: a field is longer than 65536 bytes"},
      {"a\r\n\"" + big + "\r\n", "Line 2: a quoted field is not closed"},
      {"\"a\"" + repeat(' ', kCsvRecordWindow) + ",b\r\n", "Line 1: a line is longer than 1048576 bytes"},
      {"a," + repeat(' ', kCsvRecordWindow) + "\r\n", "Line 1: a line is longer than 1048576 bytes"},
  };
  for (const Case& c : kCases) {
    std::istringstream in(c.input);
    CsvReader r(in, 4096);
    const ReadOut out = readOut(r);
    EXPECT_EQ(out.end, CsvReader::Result::Malformed);
    EXPECT_EQ(out.error, c.error);
  }
}

// Text is checked as UTF-8 wherever the bad byte sits: after a long run of plain ASCII too.
TEST(CsvReader, TextMustBeUtf8Throughout) {
  struct Case { std::string field; bool good; };
  const Case kCases[] = {
      {"abcdefghijklmnop", true},
      {"abcdefghijklmnop\xC3\xA9 caf\xC3\xA9 \xF0\x9F\x98\x80", true},
      {"abcdefghijklmnop\xE9", false},              // Latin-1
      {"abcdefgh\xE9ijklmnop", false},
      {"abcdefghijklmnopq\xC3", false},             // a sequence cut at the end
      {"abcdefgh\xED\xA0\x80" "abcdefgh", false},      // a surrogate
      {"abcdefgh\xC0\xAF" "abcdefgh", false},          // an overlong form
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.field);
    const std::string line = "1,\"" + c.field + "\"\r\n";
    CsvReader r(line);
    CsvRecord rec;
    if (c.good) {
      ASSERT_EQ(r.next(rec), CsvReader::Result::Record);
      EXPECT_EQ(rec.fields[1].text, c.field);
    } else {
      EXPECT_EQ(r.next(rec), CsvReader::Result::Malformed);
      EXPECT_EQ(r.error(), "Line 1: field 2 is not UTF-8 text (save the file as CSV UTF-8 and import that)");
    }
  }
}

// A NUL byte is found wherever it sits in a field of plain ASCII, and named before a byte that is
// not UTF-8 in the same field.
TEST(CsvReader, NulByteIsFoundAnywhereInAField) {
  for (size_t at : {size_t{0}, size_t{7}, size_t{8}, size_t{15}, size_t{21}}) {
    for (const std::string& more : {std::string(), std::string("\xE9")}) {
      std::string field(24, 'a');
      field[at] = '\0';
      field += more;
      SCOPED_TRACE("at " + std::to_string(at) + (more.empty() ? "" : ", then Latin-1"));
      for (const std::string& line : {"1," + field + "\r\n", "1,\"" + field + "\"\r\n"}) {
        CsvReader r(line);
        CsvRecord rec;
        EXPECT_EQ(r.next(rec), CsvReader::Result::Malformed);
        EXPECT_EQ(r.error(), "Line 1: field 2 holds a NUL byte, so the file is not UTF-8 text (save the file as CSV "
                             "UTF-8 and import that)");
      }
    }
  }
}

// A stream that fails part-way is refused, not read as a file that ended there.
TEST(CsvReader, StreamThatFailsIsNotAShortFile) {
  struct FailingBuf : std::streambuf {
    std::string text = "1,2\r\n3,4\r\n";
    int_type underflow() override {
      if (gptr() == nullptr) {
        setg(text.data(), text.data(), text.data() + text.size());
        return traits_type::to_int_type(text[0]);
      }
      throw std::runtime_error("read error");  // the stream sets badbit
    }
  } buf;
  std::istream in(&buf);
  CsvReader r(in, 64);
  CsvRecord rec;
  EXPECT_EQ(r.next(rec), CsvReader::Result::Malformed);
  EXPECT_TRUE(r.inputFailed());
  EXPECT_EQ(r.error(), "The file could not be read.");
}

class CsvWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = rt::systemFormats();
    rt::setSystemFormats({"MM/dd/yyyy", "dddd, MMMM d, yyyy", "HH:mm", "HH:mm:ss"});
  }
  void TearDown() override { rt::setSystemFormats(saved_); }
  rt::SystemFormats saved_;
};

TEST_F(CsvWriterTest, WritesEachKindOfField) {
  files::TodoRec rec;
  rec.Priority = 7;
  rec.Category = "Home, \"garden\"";
  rec.CompletionDate = rt::DATE(3, 14, 2026);
  rec.CompletionTime = 0;
  rec.Notes = "line one\r\nline two   ";
  const rt::RecordDesc& d = files::Desc_TODO;
  struct Case { const char* field; const char* picture; const char* want; };
  const Case kCases[] = {
      {"TDO:Priority", "@n2", "7"},
      {"TDO:Priority", "@s5", "\"7\""},
      {"TDO:Category", "@s20", "\"Home, \"\"garden\"\"\""},
      {"TDO:Category", "@n3", "\"Home, \"\"garden\"\"\""},  // kept in one column
      {"TDO:CompletionDate", "@d17b", "\"03/14/2026\""},
      {"TDO:CompletionDate", "@d3", "\"MAR 14,2026\""},
      {"TDO:CompletionDate", "@n6", "82256"},
      {"TDO:CompletionTime", "@t7b", "\"\""},
      {"TDO:CompletionTime", "@t3", "\"\""},  // no time, not midnight
      {"TDO:Notes", "@s255", "\"line one\r\nline two\""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.field) + " " + c.picture);
    CsvLineWriter w;
    w.start();
    w.appendField(&rec, *d.find(c.field), c.picture);
    EXPECT_EQ(w.line(), c.want);
  }
  CsvLineWriter w;
  w.start();
  w.appendHeader("TDO:Priority");
  w.appendField(&rec, *d.find("TDO:Priority"), "@n2");
  w.appendField(&rec, *d.find("TDO:Done"), "@n1");
  EXPECT_EQ(w.line(), "\"TDO:Priority\",7,0");
}

TEST_F(CsvWriterTest, LongMemoIsWrittenWhole) {
  files::ScheduleRec rec;
  std::string message(4096, 'm');
  message[4095] = 'Z';
  rec.Message = message;
  CsvLineWriter w;
  w.start();
  w.appendField(&rec, *files::Desc_SCHEDULE.find("SCH:Message"), "@s255");
  EXPECT_EQ(w.line(), "\"" + message + "\"");
}

TEST_F(CsvWriterTest, StoresFieldsBack) {
  files::TodoRec rec;
  const rt::RecordDesc& d = files::Desc_TODO;
  struct Case { const char* field; const char* text; const char* picture; const char* target; double want; };
  const Case kCases[] = {
      {"TDO:CompletionDate", "03/14/2026", "@d17", "", 82256},
      {"TDO:CompletionDate", "", "@d17b", "", 0},
      {"TDO:CompletionDate", "03/14/2026", "@S1000", "@d17b", 82256},  // a date read as text
      {"TDO:CompletionDate", "82256", "@N30.9", "@d17b", 82256},
      {"TDO:CompletionTime", "17:30", "@S1000", "@t7b", 6300001},
      {"TDO:Priority", "12", "@N30.9", "@n2", 12},
      {"TDO:Priority", "abc", "@S1000", "@n2", 0},
      {"TDO:Priority", "3.9", "@N30.9", "@n2", 3},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.field) + " <- " + c.text);
    const rt::FieldDesc& f = *d.find(c.field);
    rt::setFieldNumber(&rec, f, 99);
    storeField(&rec, f, c.text, c.picture, c.target);
    EXPECT_EQ(rt::fieldNumber(&rec, f), c.want);
  }
  storeField(&rec, *d.find("TDO:Category"), "a much longer category than twenty", "@S1000");
  EXPECT_EQ(rec.Category.str(), "a much longer catego");
}

}  // namespace
}  // namespace ov::impex
