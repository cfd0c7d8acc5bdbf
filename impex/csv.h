// The CSV files of the import/export program: a line writer and a record reader.
//
// Format: one record per line, lines ended by CR LF; fields separated by one comma. Text fields
// (pictures whose type letter is S) are written between double quotes with each quote doubled
// and trailing blanks removed; number fields (type letter N) bare in plain decimal form; dates,
// times and other pictures formatted with the picture, between quotes. A quoted field may hold
// commas and line breaks: the reader joins the physical lines of such a record again, so a
// multi-line memo reads back as one field of one record.
//
// The reader takes what other programs write: a UTF-8 byte order mark at the start is skipped;
// lines may end in CR LF, LF or CR; a quoted field may hold line breaks, commas and doubled
// quotes. A record ends at the first blank remainder of its line, so a line written with empty
// last cells ("a,," or "a,  ") holds fewer fields than the others: a short line is no error, its
// reader (the import) gives the missing fields nothing. Text after a closing quote and before the
// next comma (as in "a";"b", from a file whose fields are separated by semicolons) stays part of
// the field as it stands, so nothing of the line is lost. A line of blanks holds no field; a line
// with nothing at all is an empty line (CsvRecord::emptyLine), where an import's reading ends.
//
// Only a record that cannot be read is malformed, and the error names its line: a quote left
// open at the end of the file, text that is not UTF-8 or holds a NUL byte (the file is refused,
// not repaired: a guess at its encoding could change the text; UTF-16 with a byte order mark is
// read through CsvFileInput), a field longer than kCsvFieldMax
// bytes, a record longer than kCsvRecordMax bytes or with more than kCsvFieldsMax fields; a file
// longer than kCsvFileMax bytes is not read at all. These bound what one hostile file can make
// the program hold.
#pragma once

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rt/picture.h"
#include "platform/rt/record.h"

namespace ov::impex {

// The picture's type letter in upper case (the character after "@"); 0 for an empty picture.
char pictureType(std::string_view picture);

// Builds one line (StartCsvLine / AppendCsvField).
class CsvLineWriter {
 public:
  void start();  // an empty line, the next field is the first
  // A field of the record at `record` formatted by `picture`.
  void appendField(const void* record, const rt::FieldDesc& field, std::string_view picture);
  // A field name of the header line, quoted as it stands.
  void appendHeader(std::string_view name);
  // Appends a text value as a text field would be written (quoted, quotes doubled, trailing
  // blanks removed).
  void appendText(std::string_view text);
  // The line without its line end.
  const std::string& line() const { return m_line; }

 private:
  void separate();
  std::string m_line;
  bool m_first = true;
};

inline constexpr std::string_view kCsvLineEnd = "\r\n";

// What a file in another encoding is told to do.
inline constexpr std::string_view kSaveAsUtf8 = "(save the file as CSV UTF-8 and import that)";

inline constexpr size_t kCsvFieldMax = 64 * 1024;
inline constexpr size_t kCsvRecordMax = 1024 * 1024;
inline constexpr size_t kCsvFieldsMax = 1000;
inline constexpr size_t kCsvFileMax = 256 * 1024 * 1024;

struct CsvField {
  std::string text;
  bool quoted = false;
};

struct CsvRecord {
  std::vector<CsvField> fields;
  // The cells the line holds: its fields and, after a last comma, the empty or blank cell that
  // `fields` leaves out ("a,," holds 3 cells, 2 fields), as the program that wrote it counts them.
  size_t cells = 0;
  int line = 0;        // physical line (1-based) where the record starts
  size_t bytes = 0;    // bytes it took in the file, line end included
  bool emptyLine = false;  // the line holds nothing at all before its line end
};

// The bytes a reader looks at for one record: as far as a record within the limits can reach (its
// last field starting just inside kCsvRecordMax, quotes doubled). A record that runs on past them
// is malformed whatever follows, so no more of it is ever held.
inline constexpr size_t kCsvRecordWindow = kCsvRecordMax + 2 * kCsvFieldMax + 64;
inline constexpr size_t kCsvChunk = 256 * 1024;

// Reads records from a text held in memory, or from a stream a chunk at a time: a stream reader
// holds the record being read and at most a chunk more, whatever the size of the file. Both read
// alike. The text or the stream must outlive the reader.
class CsvReader {
 public:
  enum class Result { Record, End, Malformed };
  CsvReader() = default;
  explicit CsvReader(std::string_view data) : m_data(data) {}
  explicit CsvReader(std::istream& in, size_t chunk = kCsvChunk);
  CsvReader(CsvReader&&) noexcept;
  CsvReader& operator=(CsvReader&&) noexcept;
  // The next record; Malformed leaves error() naming the line, and the reader stays there. A stream
  // that cannot be read, or that holds more than kCsvFileMax bytes, is Malformed too, with
  // inputFailed() set and an error naming no line.
  Result next(CsvRecord& out);
  const std::string& error() const { return m_error; }
  bool inputFailed() const { return m_inputFailed; }
  // Bytes of the text or stream read as records so far.
  size_t offset() const { return m_base + m_pos; }
  // Back to the start (a stream is sought back to its start).
  void rewind();
  // The lines after the current position that hold more than blanks, read through to the end of
  // the text or stream (at most kCsvFileMax bytes); quotes are not looked at. The reader is at
  // the end afterwards: rewind() to read again.
  int64_t linesLeft();

 private:
  Result read(CsvRecord& out, size_t begin);
  // Whether the byte at `at` is there, reading on as far as needed.
  bool has(size_t at) { return at < m_data.size() || fill(at); }
  // The first byte at or after `from` in the record's window that `stops` marks (a table of 256),
  // or where the window or the text ends when none does.
  size_t scanTo(size_t from, const bool* stops);
  // The first byte at or after `from` that is not a blank, as scanTo.
  size_t skipBlanks(size_t from);
  bool fill(size_t at);
  // The record reaches its window's end and the text goes on.
  bool clipped(size_t at) { return at >= m_limit && has(at); }
  bool quoteAhead(size_t from);
  void compact();
  bool atLineEnd(size_t at);
  void takeLineEnd();
  Result fail(int line, std::string_view what);
  // Checks a field just read and the record so far; false (with the error set) when it breaks a
  // rule of the text or a limit.
  bool acceptField(const CsvRecord& rec, size_t begin);
  CsvField& takeField(CsvRecord& out);

  std::string_view m_data;  // the text, or the part of the stream in m_buf
  std::istream* m_in = nullptr;
  // A stream's bytes from m_base on: m_bufSize of them, in room for m_bufCap. Read into as it
  // stands, without first clearing the room a chunk goes into.
  std::unique_ptr<char[]> m_buf;
  size_t m_bufSize = 0;
  size_t m_bufCap = 0;
  size_t m_chunk = kCsvChunk;
  size_t m_base = 0;  // stream offset of m_buf[0]
  bool m_eof = false;
  bool m_inputFailed = false;
  size_t m_pos = 0;
  size_t m_limit = 0;  // end of the current record's window
  int m_line = 1;
  size_t m_used = 0;  // fields of the record being read
  std::string m_error;
};

// An import file opened for reading as UTF-8 text. A file that starts with a UTF-16 byte order
// mark (little or big endian, as spreadsheets save "Unicode text" and "CSV UTF-16") is decoded to
// UTF-8 as it is read, a chunk at a time, so it reads like its UTF-8 twin and takes no more memory.
// A unit that is no character (half a surrogate pair alone, an odd byte at the end) becomes a byte
// that is no UTF-8 either, so the reader refuses its line as it refuses any text that is not UTF-8.
// Any other file is read as it stands. The stream seeks back to its start (and only there).
class CsvFileInput {
 public:
  enum class Encoding { Utf8, Utf16LE, Utf16BE };
  explicit CsvFileInput(const std::string& path);
  ~CsvFileInput();
  CsvFileInput(const CsvFileInput&) = delete;
  CsvFileInput& operator=(const CsvFileInput&) = delete;
  // False when the file could not be opened (errno holds why).
  bool isOpen() const { return m_open; }
  Encoding encoding() const { return m_encoding; }
  // The text, for a CsvReader.
  std::istream& stream();
  // Bytes of a decoded file taken so far (its reader's offsets count the text made of them);
  // -1 for a file read as it stands.
  int64_t fileOffset() const;

 private:
  class Utf16Decoder;
  std::ifstream m_file;
  bool m_open = false;
  Encoding m_encoding = Encoding::Utf8;
  std::unique_ptr<Utf16Decoder> m_decoder;
  std::unique_ptr<std::istream> m_decoded;
};

// Stores a read field into a record field. `picture` is the column's: a date or time picture
// turns the text into its day number or time first, read as a file from another program or
// locale may hold it (rt::readForeignDateTime). Text targets take the text cut to their width;
// number targets its whole numeric value (0 when it is no number). A date or time target read
// through a text or number picture takes a bare whole number as it stands and reads any other
// text through `targetPicture` (its own date or time picture), so a date survives being read as
// text. The pictures are read once, when the store is made. The store answers false for a date
// or time it could not read: the field is then 0 (no date, no time), and the caller says so.
class FieldStore {
 public:
  FieldStore(const rt::FieldDesc& field, std::string_view picture, std::string_view targetPicture = {});
  [[nodiscard]] bool operator()(void* record, std::string_view text) const;
  // Why `text` does not fit the field, said for the user: "23 bytes, room 20" for a text longer
  // than the field holds (in bytes of UTF-8), "300, the field holds 255 at most" for a whole number
  // past the field's range; "" when the value fits. Trailing blanks, which a text field does not
  // keep, and a text that is no number at all, which gives a number field 0, always fit.
  std::string overRoom(std::string_view text) const;
  // The date or time picture a text is read through; "" for a text store.
  const std::string& picture() const { return m_picture; }
  const rt::FieldDesc& field() const { return *m_field; }

 private:
  enum class Way { Text, ColumnDateTime, TargetDateTime };
  const rt::FieldDesc* m_field;
  std::string m_picture;  // the one a date or time text is read through
  std::optional<rt::ForeignDateTimeReader> m_read;  // through m_picture
  Way m_way = Way::Text;
};

inline bool storeField(void* record, const rt::FieldDesc& field, std::string_view text,
                       std::string_view picture, std::string_view targetPicture = {}) {
  return FieldStore(field, picture, targetPicture)(record, text);
}

}  // namespace ov::impex
