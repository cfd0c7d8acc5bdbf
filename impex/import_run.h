// One import: the lines of a CSV file added as new records of a table.
//
// ImportLayout is what the assignment window edits: the file's columns ("Field_1"...) with the
// picture each is read through, and for each field of the table's list the column that feeds it.
// ImportRun checks the whole file before it stores anything (a record that cannot be read stops it
// with its line number and nothing stored; a record holding a value longer than its field's room
// is left out whole, none of its values stored, and counted), then reads the file again record by record and adds
// the records in steps inside one transaction, so a failure part-way (a duplicate key) leaves the
// table as it was; a large import into a table of non-unique keys builds the keys once, sorted,
// when it is kept, however many records it brings (the sort takes a bounded amount of memory and
// goes on in encrypted temporary files beyond it). Each record starts cleared: a field without a
// column, or whose column a short line does not reach (a spreadsheet leaves a row's empty last
// cells out), is blank or zero, never the previous line's value. An empty line ends the reading:
// the run says at which line, and how many lines after it held something. A file on disk is read
// as a stream both times, a chunk at a time, so the memory a run takes does not grow with the
// file; a file that changes between the check and the end of storing stores nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "impex/csv.h"
#include "impex/field_lists.h"
#include "platform/rt/picture.h"

namespace ov::impex {

inline constexpr const char* kTextColumnPicture = "@S1000";

inline constexpr const char* kNumberColumnPicture = "@N30.9";

struct ImportColumn {
  std::string field;    // "Field_1"
  std::string picture = kTextColumnPicture;
  std::string value;    // the column's text in the sample line (up to 100 characters)
};

// Why an import file could not be opened for reading: "Error #" with the system's error number,
// " - " and its text. Call it straight after the failed open, while errno still holds the cause.
std::string openFailureText(const std::string& path);

// "Alpha-num", "Numeric" or the picture itself.
std::string displayPicture(std::string_view picture);

struct ImportLayout {
  std::vector<ImportColumn> columns;
  std::vector<int> source;   // per field of the table's list: a column index, or -1
  bool stripHeader = false;

  // Columns from the first record; number pictures for the columns that the second record holds
  // bare. No column is assigned.
  static ImportLayout fromSample(const ImpexTable& table, const CsvRecord& first,
                                 const CsvRecord* second);
  // Assigns each target without a column to the first column whose sample value is the target's
  // name; a column assigned to a date or time field takes that field's picture. The header is
  // stripped when at least one column was recognised. Returns the number of targets assigned.
  int autoAssign(const ImpexTable& table);
  // Puts the values of another sample record into the columns (missing columns keep theirs).
  void showSample(const CsvRecord& rec);
  bool hasAssignment() const;
};

// Why a file's values sit together in a column, for a first line whose fields look separated by
// semicolons or tabs (as spreadsheets set to such a separator, or saving "Unicode text", save
// them): "" when they do not.
std::string separatorHint(const CsvRecord& first);

// An import file on disk, by its path.
struct CsvFile {
  std::string path;
};

class ImportRun {
 public:
  enum class Step { More, Done, Failed };

  // Asked when new ids for a record kept colliding ("Auto Increment Error"): true to try again,
  // false to give up (the run then fails).
  using RetryQuestion = std::function<bool(const std::string& text)>;

  // `table` must be open; `data` is the whole file. Without `askRetry` numbering gives up at once.
  ImportRun(const ImpexTable& table, std::string data, ImportLayout layout, RetryQuestion askRetry = {});
  // The same for a file on disk, which the run opens and reads itself.
  ImportRun(const ImpexTable& table, CsvFile file, ImportLayout layout, RetryQuestion askRetry = {});
  ~ImportRun();
  ImportRun(const ImportRun&) = delete;
  ImportRun& operator=(const ImportRun&) = delete;

  // Reads every record of the file and starts the transaction; false with error() set when the
  // file is malformed or the table cannot be written.
  bool begin();
  // begin() in steps, for a window that shows how far the check has come and can be cancelled:
  // checks up to `maxRecords` more records. More while some are left; Done once the whole file
  // is sound and the transaction has begun; Failed with error() set. Nothing is stored before Done.
  Step check(int maxRecords);
  // Stores up to `maxRecords` records. Failed rolls back everything this run stored.
  Step step(int maxRecords);
  // Begins check() on a thread of its own, for a run from a file on disk, while the window that
  // makes the run waits for the user; check() then takes its result (More until it is done, or
  // afresh when the file changed meanwhile). Nothing else of the run may be called before check().
  void checkAhead();
  // Whether the check begun ahead has read to its end (and check() would take its result).
  bool checkedAhead() const;
  // Keeps what was stored (at the end, or when the user cancels).
  bool finish();
  // Rolls back whatever was stored.
  void abandon();

  // Records the file holds (known after begin()) and records stored so far.
  int64_t total() const { return m_total; }
  int64_t done() const { return m_next; }
  // Bytes read of the file: by the check until it is done (of the file as it is on disk), then by
  // the storing (of its text, which for a UTF-16 file is not the size on disk).
  int64_t bytesDone() const;
  int64_t bytesTotal() const { return m_checked ? m_bytes : m_size; }
  bool checked() const { return m_checked; }
  // Known once checked: the records to store with fewer cells than the first line has fields (an empty
  // last cell after a comma counts); the line of the empty line that ended the reading (0 when
  // the file was read to its end) and the lines after it that hold more than blanks.
  int64_t shortLines() const { return m_shortLines; }
  int stoppedAt() const { return m_stoppedAt; }
  int64_t linesLeft() const { return m_linesLeft; }
  const std::string& error() const { return m_error; }
  const std::string& errorCaption() const { return m_caption; }

  // Dates and times of the records stored that could not be read in their column's picture: they
  // were stored as 0 (no date, no time). The count, and the first kUnreadShown of them.
  struct Unread {
    int line = 0;       // of the file
    size_t column = 0;  // 1-based, as Field_1 is the first
    std::string text;   // what the field held (cut at 40 bytes)
  };
  static constexpr size_t kUnreadShown = 5;
  int64_t unreadCount() const { return m_unreadCount; }
  const std::vector<Unread>& firstUnread() const { return m_unread; }
  // Records of the file left out because a value of theirs does not fit its field (a text longer
  // than the field's room in bytes, a number past the field's range): none of their values is
  // stored, and total() does not count them. Known once checked: the count, and the first of them
  // with the value that did not fit.
  struct LeftOut {
    int line = 0;       // of the file
    std::string field;  // the target: "TDO:Notes"
    std::string how;    // "5003 bytes, room 4096"
  };
  int64_t leftOutCount() const { return m_leftOutCount; }
  const LeftOut& firstLeftOut() const { return m_firstLeftOut; }
  // Columns (1-based) that hold a date this run could not read but that reads with day and month
  // the other way round ("31/12/2026" where the system reads the month first): the dates of such
  // a column that were read may have their day and month swapped.
  const std::vector<size_t>& otherOrderColumns() const { return m_otherOrder; }

  // A date column whose own dates leave the order of day and month in doubt (known once checked):
  // some of them read only the other way round from the column's picture ("12/25/2026" where the
  // picture reads the day first), or every one that depends on the order reads either way and is
  // written otherwise than the picture writes dates ("01/03/2027" where it writes "01.03.27").
  // Such a column is to be asked about before anything is stored (readDatesInOrder).
  struct DateOrderDoubt {
    size_t column = 0;             // 1-based
    std::string target;            // the first field it feeds
    bool pictureMonthFirst = false;  // the column is read month first now
    int64_t monthFirstOnly = 0, dayFirstOnly = 0, either = 0;  // its dates by how they read
    std::string monthFirstSample, dayFirstSample, eitherSample;  // one of each, "" for none
    // The order its own dates prove: 1 month first, -1 day first, 0 neither or both.
    int proven() const { return monthFirstOnly > 0 && dayFirstOnly == 0 ? 1 : dayFirstOnly > 0 && monthFirstOnly == 0 ? -1 : 0; }
  };
  const std::vector<DateOrderDoubt>& dateOrderDoubts() const { return m_doubts; }
  // Reads the dates of a column (1-based) month/day/year or day/month/year; between the check and
  // the first record stored.
  void readDatesInOrder(size_t column, bool monthFirst);

 private:
  void bindColumns();
  // How a record read by the check left it.
  enum class Checked { Going, Ended, Failed };
  void startCheck();
  Checked checkNext(CsvRecord& rec);
  Step endCheck(Checked c);
  Step takeAhead();
  void stopAhead();
  // The check's look at how the dates of each date column read, and the doubts it leaves.
  void startDateOrders();
  void noteDateOrders(const CsvRecord& rec);
  void settleDateOrders();
  bool openInput();
  bool startStoring(int64_t bytes);
  bool restIsAsChecked();
  // The error for a record that cannot be read; "" for a sound one.
  std::string badRecord(CsvReader::Result r) const;
  void inputError(const std::string& text);
  // A date or time of a record that could not be read, and whether it reads with day and
  // month the other way round.
  struct Missed {
    Unread unread;
    bool otherOrder = false;
  };
  // The first value of `rec` that does not fit its field; none for a record that is stored.
  // Touches nothing of the run: the feeder's thread calls it.
  std::optional<LeftOut> valueOverRoom(const CsvRecord& rec) const;
  // Fills the fields of `rec` into `buffer` (cleared already); what could not be read goes to
  // `missed`. With `memoTexts` a memo's text goes there, by binding, rather than into the
  // buffer's string. Touches nothing else of the run: the feeder's thread calls it.
  void fillFields(const CsvRecord& rec, void* buffer, std::vector<Missed>& missed,
                  std::vector<std::pair<size_t, std::string>>* memoTexts = nullptr) const;
  void noteMissed(const Missed& m);
  void fillRecord(const CsvRecord& rec);
  void settleRecord();
  rt::Err store();
  Step storeSeries(int maxRecords);
  void stopFeeder();
  bool nextToStore(CsvRecord& rec, std::string& why);
  bool buildKeys();
  rt::Err autoNumberAdd();

  struct Binding {  // a target fed by a column
    size_t column;
    FieldStore store;
  };

  const ImpexTable& m_table;
  std::string m_data;  // the text of a run from memory
  std::string m_path;  // the file of a run from disk
  std::unique_ptr<CsvFileInput> m_input;  // the file of a run from disk, as text
  CsvReader m_reader;  // the records as they are stored
  int64_t m_bytes = 0;  // bytes of the file as checked
  int64_t m_size = 0;   // bytes of the file when the check began
  bool m_checking = false, m_checked = false;
  bool m_checkedFirst = false;  // the check has read the first record
  int64_t m_checkEnd = 0;       // the reader's offset where the check ended
  struct Ahead;
  std::unique_ptr<Ahead> m_ahead;  // the check begun by checkAhead()
  ImportLayout m_layout;
  std::vector<Binding> m_bindings;
  int64_t m_total = 0, m_next = 0;
  int64_t m_shortLines = 0, m_linesLeft = 0;
  int m_stoppedAt = 0;
  int64_t m_unreadCount = 0;
  std::vector<Unread> m_unread;
  int64_t m_leftOutCount = 0;
  LeftOut m_firstLeftOut;
  std::vector<size_t> m_otherOrder;
  // Per date column being checked: how its dates read (see DateOrderDoubt).
  struct DateColumn {
    DateOrderDoubt doubt;
    std::optional<rt::ForeignDateTimeReader> read;  // through the column's picture
    std::string picture;
    int64_t foreignEither = 0;  // read either way, and not written as the picture writes them
  };
  std::vector<DateColumn> m_dateColumns;
  std::vector<DateOrderDoubt> m_doubts;
  bool m_headerPending = false;
  bool m_inTransaction = false;
  bool m_keysDeferred = false;  // the table's keys are built at finish()
  // A series is read and filled on a thread of its own, ahead of the storing (import_run.cpp).
  class Feeder;
  std::unique_ptr<Feeder> m_feeder;
  int64_t m_storedOffset = 0;  // bytes of the text read for the records stored
  RetryQuestion m_askRetry;
  bool m_readFailed = false;  // numbering could not read the last record
  std::string m_error, m_caption;
};

}  // namespace ov::impex
