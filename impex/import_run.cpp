#include "impex/import_run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>

#include "datalib/files.h"
#include "platform/files/file.h"
#include "platform/files/write_ahead.h"
#include "platform/rt/date_time.h"
#include "platform/rt/err.h"
#include "platform/rt/fixed_string.h"
#include "platform/rt/picture.h"
#include "platform/rt/text.h"

namespace ov::impex {
namespace {

constexpr size_t kValueWidth = 100;
constexpr int kAutoNumberTries = 3;
constexpr const char* kChanged = "The file changed while it was imported";

// A field held as a string object beside the record's layout.
bool isMemo(const rt::FieldDesc& f) { return f.type == rt::FieldType::Memo || f.type == rt::FieldType::Blob; }

// The sample value a column shows: its first 100 bytes, ended at a whole letter.
std::string cutValue(const std::string& s) { return s.substr(0, rt::utf8CutLength(s, kValueWidth)); }

bool isDateOrTime(std::string_view picture) {
  rt::PictureKind k = rt::pictureKind(picture);
  return k == rt::PictureKind::Date || k == rt::PictureKind::Time;
}

bool namesMatch(const ImpexTable& table, std::string_view value, std::string_view target) {
  value = rt::clipView(value);
  if (!table.looseNames) return value == target;
  const std::string v = rt::UPPER(value), t = rt::UPPER(target);
  return v == t || "SCH:" + v == t;
}

// The error with the driver's own detail when it has one (a file system error names the file and
// says "the disk is full").
std::string errText(rt::Err err) {
  std::string text = "Error #" + std::to_string(static_cast<int>(err)) + " - " + rt::ERROR();
  if (const std::string detail = rt::FILEERROR(); !detail.empty() && detail != rt::ERROR()) text += " (" + detail + ")";
  return text;
}

// What tells the file named apart from what it was when the check ahead began: its device and
// inode (another file renamed into its place), size, and times of change (the inode's own, which
// no program can set back, beside the contents').
struct FileStamp {
  dev_t device = 0;
  ino_t inode = 0;
  int64_t size = -1, modified = -1, changed = -1;
  bool operator==(const FileStamp&) const = default;
};

FileStamp fileStamp(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return {};
  const auto ns = [](const struct timespec& t) { return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec; };
  return {st.st_dev, st.st_ino, static_cast<int64_t>(st.st_size), ns(st.st_mtim), ns(st.st_ctim)};
}

// Whether a run into the table may build its keys once at the end, sorted (see startStoring):
// not when it numbers records (each reads the highest id by its key) or a key is unique (a
// duplicate must stop the run at its own line).
bool keysMayWait(const ImpexTable& table) {
  const auto& keys = table.file->decl().keys;
  return table.idField == nullptr &&
         std::none_of(keys.begin(), keys.end(), [](const db::KeyDecl& k) { return k.unique; });
}

// The heap a run will grow into, touched while the user looks at the window. The first touch of
// each page of memory new to the program is a fault into the system, which on a virtual machine
// costs 10-15 us here: the sort of the first key built after a large import grows its block to
// 8 MiB, and its 2,500 faults took 40-70 ms of a 100,000-row import. A block as large as the
// file, up to 10 MiB (what the heap grew by over such an import), is taken on the program's first
// thread (its heap is the one the run's memory comes from) before the check ahead begins, and
// touched page by page on a thread of its own once that check has read the file: begun at once,
// its faults held up the window's opening, which takes the same memory map. Freed there, the
// block stays in the heap (the program gives memory back when the run has ended), and the run's
// allocations take its touched pages; the engine's memory its page cache fills is touched after
// it (db::warmBulkCache). A run that begins storing meanwhile stops the touching:
// the pages are the run's own to fault from then on. Once in a process: the heap keeps what the
// first warmed. A heap that gives such a block back at once (another program) only makes this
// useless.
std::atomic<bool> g_storing{false};
std::atomic<bool> g_warmed{false};

size_t heapToWarmBytes(int64_t fileBytes) {
  constexpr int64_t kMost = 10 << 20;
  constexpr int64_t kLeast = 1 << 20;  // a smaller file's run takes little new memory
  const int64_t bytes = std::min(fileBytes, kMost);
  return bytes < kLeast ? 0 : static_cast<size_t>(bytes);
}

// The block, taken on the calling thread; null when there is none to warm.
char* heapToWarm(int64_t fileBytes) {
  const size_t bytes = heapToWarmBytes(fileBytes);
  if (bytes == 0 || g_warmed.exchange(true)) return nullptr;
  return static_cast<char*>(std::malloc(bytes));
}

// Touches and frees the block heapToWarm(fileBytes) took, on a thread of its own.
void warmHeapBeside(char* block, int64_t fileBytes) {
  if (block == nullptr) return;
  const size_t bytes = heapToWarmBytes(fileBytes);
  const auto touch = [block, bytes] {
    volatile char* p = block;
    const auto page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    for (size_t at = 0; at < bytes && !g_storing.load(std::memory_order_relaxed); at += page) p[at] = 0;
    std::free(block);
    // And the engine's memory the storing's page cache fills.
    if (!g_storing.load(std::memory_order_relaxed)) db::warmBulkCache(static_cast<int64_t>(bytes));
  };
  try {
    std::thread(touch).detach();
  } catch (const std::system_error&) {
    std::free(block);
  }
}

}  // namespace

// A check of the whole file on a thread of its own, begun while the assignment window waits for
// the user (ImportRun::checkAhead).
struct ImportRun::Ahead {
  std::thread thread;
  std::atomic<bool> stop{false}, done{false};
  std::atomic<int64_t> bytes{0};  // read so far, for the progress shown
  Checked result = Checked::Failed;  // once done
  FileStamp stamp;
};

std::string displayPicture(std::string_view picture) {
  switch (pictureType(picture)) {
    case 'S': return "Alpha-num";
    case 'N': return "Numeric";
    default: return std::string(rt::clipView(picture));
  }
}

ImportLayout ImportLayout::fromSample(const ImpexTable& table, const CsvRecord& first,
                                      const CsvRecord* second) {
  ImportLayout l;
  for (size_t i = 0; i < first.fields.size(); ++i) {
    ImportColumn c;
    c.field = "Field_" + std::to_string(i + 1);
    c.value = cutValue(first.fields[i].text);
    if (second != nullptr && i < second->fields.size() && !second->fields[i].quoted)
      c.picture = kNumberColumnPicture;
    l.columns.push_back(std::move(c));
  }
  l.source.assign(table.fields.size(), -1);
  return l;
}

int ImportLayout::autoAssign(const ImpexTable& table) {
  int assigned = 0;
  for (size_t t = 0; t < table.fields.size(); ++t) {
    if (source[t] >= 0) continue;
    for (size_t c = 0; c < columns.size(); ++c) {
      if (!namesMatch(table, columns[c].value, table.fields[t].name)) continue;
      source[t] = static_cast<int>(c);
      ++assigned;
      // The export wrote dates and times formatted: read them back through the field's picture.
      if (isDateOrTime(table.fields[t].picture)) columns[c].picture = table.fields[t].picture;
      break;
    }
  }
  stripHeader = assigned > 0;
  return assigned;
}

void ImportLayout::showSample(const CsvRecord& rec) {
  for (size_t c = 0; c < columns.size() && c < rec.fields.size(); ++c)
    columns[c].value = cutValue(rec.fields[c].text);
}

bool ImportLayout::hasAssignment() const {
  return std::any_of(source.begin(), source.end(), [](int s) { return s >= 0; });
}

std::string separatorHint(const CsvRecord& first) {
  size_t semicolons = 0, tabs = 0;
  for (const CsvField& f : first.fields) {
    semicolons += static_cast<size_t>(std::count(f.text.begin(), f.text.end(), ';'));
    tabs += static_cast<size_t>(std::count(f.text.begin(), f.text.end(), '\t'));
  }
  // A spreadsheet's "Unicode text" is separated by tabs, its CSV in some languages by semicolons.
  const bool byTabs = tabs > semicolons;
  const size_t seps = byTabs ? tabs : semicolons;
  const size_t commas = first.fields.empty() ? 0 : first.fields.size() - 1;
  if (seps == 0 || seps <= commas) return {};
  const std::string held = "The first line holds " + std::to_string(seps) +
                           (byTabs ? (seps == 1 ? " tab" : " tabs") : (seps == 1 ? " semicolon (;)" : " semicolons (;)"));
  const std::string saveAs =
      " Save the file with commas between its fields to import its values into fields of their own.";
  if (commas == 0)
    return held + " and no comma between fields: only a comma separates fields in an import file, so each line is "
                  "one column (Field_1) that holds all its values." + saveAs;
  return held + " and only " + std::to_string(commas) + (commas == 1 ? " comma" : " commas") +
         " between fields: only a comma separates fields in an import file, so values separated by " +
         (byTabs ? "tabs" : "semicolons") + " sit together in one column." + saveAs;
}

ImportRun::ImportRun(const ImpexTable& table, std::string data, ImportLayout layout,
                     RetryQuestion askRetry)
    : m_table(table), m_data(std::move(data)), m_reader(m_data), m_layout(std::move(layout)),
      m_askRetry(std::move(askRetry)) {
  bindColumns();
}

ImportRun::ImportRun(const ImpexTable& table, CsvFile file, ImportLayout layout, RetryQuestion askRetry)
    : m_table(table), m_path(std::move(file.path)), m_layout(std::move(layout)), m_askRetry(std::move(askRetry)) {
  bindColumns();
}

void ImportRun::bindColumns() {
  for (size_t t = 0; t < m_table.fields.size() && t < m_layout.source.size(); ++t) {
    const int c = m_layout.source[t];
    if (c < 0 || static_cast<size_t>(c) >= m_layout.columns.size()) continue;
    m_bindings.push_back({static_cast<size_t>(c),
                          FieldStore(*m_table.fields[t].desc, m_layout.columns[static_cast<size_t>(c)].picture,
                                     m_table.fields[t].picture)});
  }
  m_caption = std::string("Cannot ADD to ") + m_table.label + "!";
}

std::string openFailureText(const std::string& path) {
  int e = errno;
  if (e == 0) {
    // The stream did not leave its cause: open the file once more to learn it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    e = fd < 0 ? errno : EIO;
    if (fd >= 0) (void)::close(fd);
  }
  return "Error #" + std::to_string(e) + " - " + std::strerror(e);
}

ImportRun::~ImportRun() { abandon(); }

bool ImportRun::openInput() {
  if (m_path.empty()) {
    m_size = static_cast<int64_t>(m_data.size());
    return true;
  }
  errno = 0;
  m_input = std::make_unique<CsvFileInput>(m_path);
  if (!m_input->isOpen()) {
    m_caption = "Cannot OPEN " + m_path;
    m_error = openFailureText(m_path);
    return false;
  }
  std::error_code ec;
  const auto size = std::filesystem::file_size(m_path, ec);
  m_size = ec ? 0 : static_cast<int64_t>(size);
  m_reader = CsvReader(m_input->stream());
  return true;
}

int64_t ImportRun::bytesDone() const {
  if (m_ahead) return std::min(m_ahead->bytes.load(std::memory_order_relaxed), m_size);
  if (!m_checked && m_input && m_input->fileOffset() >= 0) return std::min(m_input->fileOffset(), m_size);
  if (m_feeder) return m_storedOffset;  // the reader is the feeder's
  return static_cast<int64_t>(m_reader.offset());
}

std::string ImportRun::badRecord(CsvReader::Result r) const {
  return r == CsvReader::Result::Malformed ? m_reader.error() : std::string();
}

void ImportRun::inputError(const std::string& text) {
  if (m_reader.inputFailed()) {
    m_caption = "Cannot OPEN " + m_path;
    m_error = text;
  } else {
    m_caption = "Invalid Import File!";
    m_error = text + ".  Nothing was imported.";
  }
}

bool ImportRun::begin() {
  // The check begun ahead is waited for: the check below takes its result.
  if (m_ahead && m_ahead->thread.joinable()) m_ahead->thread.join();
  return check(std::numeric_limits<int>::max()) == Step::Done;
}

void ImportRun::checkAhead() {
  if (m_path.empty() || m_checked || m_checking || m_ahead) return;
  const auto stamp = fileStamp(m_path);
  errno = 0;
  if (!openInput()) return;  // the check, when asked for, opens it again and says why
  char* warm = keysMayWait(m_table) ? heapToWarm(m_size) : nullptr;
  m_ahead = std::make_unique<Ahead>();
  m_ahead->stamp = stamp;
  Ahead* a = m_ahead.get();
  try {
    a->thread = std::thread([this, a, warm, size = m_size] {
      startCheck();
      Checked c = Checked::Going;
      CsvRecord rec;
      for (int n = 1; !a->stop.load(std::memory_order_relaxed) && (c = checkNext(rec)) == Checked::Going; ++n)
        if (n % 1024 == 0) a->bytes.store(m_input->fileOffset(), std::memory_order_relaxed);
      a->result = c;
      a->done.store(true, std::memory_order_release);
      warmHeapBeside(warm, size);
    });
  } catch (const std::system_error&) {  // no thread to be had: checked when asked, here
    std::free(warm);
    m_ahead.reset();
  }
}

bool ImportRun::checkedAhead() const { return m_ahead && m_ahead->done.load(std::memory_order_acquire); }

void ImportRun::stopAhead() {
  if (!m_ahead) return;
  m_ahead->stop.store(true);
  if (m_ahead->thread.joinable()) m_ahead->thread.join();
  m_ahead.reset();
  m_checking = false;  // what it read is not taken: a check asked for now starts again
}

ImportRun::Step ImportRun::takeAhead() {
  if (!m_ahead->done.load(std::memory_order_acquire)) return Step::More;
  if (m_ahead->thread.joinable()) m_ahead->thread.join();
  const Checked c = m_ahead->result;
  const bool changed = fileStamp(m_path) != m_ahead->stamp;
  m_ahead.reset();
  // Changed since the check began (the window stood open meanwhile): checked again, as it is now.
  if (changed || c == Checked::Going) {
    m_checking = false;
    return Step::More;
  }
  return endCheck(c);
}

void ImportRun::startCheck() {
  m_checking = true;
  m_checkedFirst = false;
  m_total = 0;
  m_shortLines = m_linesLeft = 0;
  m_stoppedAt = 0;
  m_unreadCount = 0;
  m_unread.clear();
  m_leftOutCount = 0;
  m_firstLeftOut = {};
  m_otherOrder.clear();
  m_checkEnd = 0;
  startDateOrders();
}

ImportRun::Step ImportRun::check(int maxRecords) {
  // The whole file is checked first, so a bad line anywhere stores nothing; the records are read
  // again one at a time as they are stored.
  if (m_checked) return m_inTransaction ? Step::Done : Step::Failed;
  if (m_ahead) {
    if (const Step s = takeAhead(); s != Step::More || m_ahead || m_checking) return s;
  }
  if (!m_checking) {
    if (!openInput()) {
      m_checked = true;
      return Step::Failed;
    }
    startCheck();
  }
  CsvRecord rec;
  for (int n = 0; n < maxRecords; ++n)
    if (const Checked c = checkNext(rec); c != Checked::Going) return endCheck(c);
  return Step::More;
}

ImportRun::Step ImportRun::endCheck(Checked c) {
  m_checking = false;
  m_checked = true;
  if (c != Checked::Ended) return Step::Failed;
  return startStoring(m_checkEnd) ? Step::Done : Step::Failed;
}

// Touches only the check's own state: the check ahead calls it on its thread.
ImportRun::Checked ImportRun::checkNext(CsvRecord& rec) {
  CsvReader::Result r = m_reader.next(rec);
  if (r == CsvReader::Result::Record && rec.emptyLine) {
    // An empty line ends the reading; what follows it is counted, not read.
    m_stoppedAt = rec.line;
    m_checkEnd = static_cast<int64_t>(m_reader.offset());
    m_linesLeft = m_reader.linesLeft();
    settleDateOrders();
    return Checked::Ended;
  }
  if (r == CsvReader::Result::End) {
    m_checkEnd = static_cast<int64_t>(m_reader.offset());
    settleDateOrders();
    return Checked::Ended;
  }
  if (const std::string bad = badRecord(r); !bad.empty()) {
    inputError(bad);
    return Checked::Failed;
  }
  const bool header = !m_checkedFirst && m_layout.stripHeader;
  m_checkedFirst = true;
  if (header || rec.fields.empty()) return Checked::Going;  // a line of blanks stores nothing
  if (std::optional<LeftOut> over = valueOverRoom(rec)) {
    if (m_leftOutCount++ == 0) m_firstLeftOut = std::move(*over);
    return Checked::Going;
  }
  ++m_total;
  if (rec.cells < m_layout.columns.size()) ++m_shortLines;
  noteDateOrders(rec);
  return Checked::Going;
}

namespace {
// The two orders of day and month that a column's dates may be written in.
const rt::ForeignDateTimeReader& monthFirstReader() {
  static const rt::ForeignDateTimeReader r("@d2");
  return r;
}
const rt::ForeignDateTimeReader& dayFirstReader() {
  static const rt::ForeignDateTimeReader r("@d6");
  return r;
}
}  // namespace

void ImportRun::startDateOrders() {
  m_dateColumns.clear();
  m_doubts.clear();
  for (const Binding& b : m_bindings) {
    if (rt::pictureKind(b.store.picture()) != rt::PictureKind::Date) continue;
    if (std::any_of(m_dateColumns.begin(), m_dateColumns.end(),
                    [&](const DateColumn& d) { return d.doubt.column == b.column + 1; }))
      continue;
    DateColumn d;
    d.picture = b.store.picture();
    d.read.emplace(d.picture);
    // Which way the picture reads a date whose day and month both could be either.
    const std::optional<double> probe = (*d.read)("05/07/2026");
    if (probe && *probe == rt::DATE(5, 7, 2026)) d.doubt.pictureMonthFirst = true;
    else if (!probe || *probe != rt::DATE(7, 5, 2026)) continue;  // year first, or no such dates
    d.doubt.column = b.column + 1;
    for (size_t t = 0; t < m_layout.source.size() && t < m_table.fields.size(); ++t)
      if (m_layout.source[t] == static_cast<int>(b.column)) {
        d.doubt.target = m_table.fields[t].name;
        break;
      }
    m_dateColumns.push_back(std::move(d));
  }
}

void ImportRun::noteDateOrders(const CsvRecord& rec) {
  for (DateColumn& d : m_dateColumns) {
    if (d.doubt.column > rec.fields.size()) continue;
    const std::string& text = rec.fields[d.doubt.column - 1].text;
    std::string_view bare = text;
    while (!bare.empty() && (bare.front() == ' ' || bare.front() == '\t')) bare.remove_prefix(1);
    while (!bare.empty() && (bare.back() == ' ' || bare.back() == '\t')) bare.remove_suffix(1);
    if (bare.empty()) continue;
    const std::optional<double> month = monthFirstReader()(bare), day = dayFirstReader()(bare);
    auto sample = [&](std::string& s) {
      if (s.empty()) s = std::string(bare.substr(0, rt::utf8CutLength(bare, 40)));
    };
    if (month && day) {
      if (*month == *day) continue;  // ISO, day.month.year, a named month: one date either way
      ++d.doubt.either;
      sample(d.doubt.eitherSample);
      // Written as this system writes the date it reads: taken as the system's own.
      const std::optional<double> read = (*d.read)(bare);
      const bool own = read && (rt::FORMAT(*read, d.picture) == bare || rt::formatFullYear(*read, d.picture) == bare);
      if (!own) ++d.foreignEither;
    } else if (month) {
      ++d.doubt.monthFirstOnly;
      sample(d.doubt.monthFirstSample);
    } else if (day) {
      ++d.doubt.dayFirstOnly;
      sample(d.doubt.dayFirstSample);
    }
  }
}

void ImportRun::settleDateOrders() {
  m_doubts.clear();
  for (const DateColumn& d : m_dateColumns) {
    const int64_t own = d.doubt.pictureMonthFirst ? d.doubt.monthFirstOnly : d.doubt.dayFirstOnly;
    const int64_t other = d.doubt.pictureMonthFirst ? d.doubt.dayFirstOnly : d.doubt.monthFirstOnly;
    if (other > 0 || (d.foreignEither > 0 && own == 0)) m_doubts.push_back(d.doubt);
  }
  m_dateColumns.clear();
}

void ImportRun::readDatesInOrder(size_t column, bool monthFirst) {
  for (Binding& b : m_bindings)
    if (b.column + 1 == column && rt::pictureKind(b.store.picture()) == rt::PictureKind::Date)
      b.store = FieldStore(b.store.field(), monthFirst ? "@d2" : "@d6");
  for (DateOrderDoubt& d : m_doubts)
    if (d.column == column) d.pictureMonthFirst = monthFirst;
}

bool ImportRun::startStoring(int64_t bytes) {
  m_bytes = bytes;
  m_reader.rewind();
  if (m_reader.inputFailed()) {
    inputError("The file could not be read.");
    return false;
  }
  m_headerPending = m_layout.stripHeader;
  if (rt::Err err = db::LOGOUT(5, {m_table.file}); err != rt::Err::None) {
    m_error = errText(err);
    return false;
  }
  m_inTransaction = true;
  g_storing.store(true, std::memory_order_relaxed);
  // Many records into a table that holds as many or fewer: its keys are built once, sorted, when
  // the run is kept, rather than kept up record by record (most of an ADD's time).
  const int64_t existing = m_table.file->records();
  if (keysMayWait(m_table) && m_total > 0 && existing <= m_total) {
    if (rt::Err err = m_table.file->deferKeys(); err != rt::Err::None) {
      m_error = errText(err);
      abandon();
      return false;
    }
    m_keysDeferred = true;
  }
  return true;
}

void ImportRun::fillFields(const CsvRecord& rec, void* buffer, std::vector<Missed>& missed,
                           std::vector<std::pair<size_t, std::string>>* memoTexts) const {
  std::vector<size_t> unreadColumns;  // a column that feeds several targets is counted once
  for (size_t i = 0; i < m_bindings.size(); ++i) {
    const Binding& b = m_bindings[i];
    if (b.column >= rec.fields.size()) continue;
    if (memoTexts && isMemo(b.store.field())) {
      memoTexts->emplace_back(i, rec.fields[b.column].text);
      continue;
    }
    if (b.store(buffer, rec.fields[b.column].text)) continue;
    if (std::find(unreadColumns.begin(), unreadColumns.end(), b.column) != unreadColumns.end()) continue;
    unreadColumns.push_back(b.column);
    const std::string& text = rec.fields[b.column].text;
    Missed m{{rec.line, b.column + 1, text.substr(0, rt::utf8CutLength(text, 40))}, false};
    m.otherOrder = rt::pictureKind(b.store.picture()) == rt::PictureKind::Date &&
                   (rt::readForeignDateTime(text, "@d6") || rt::readForeignDateTime(text, "@d2"));
    missed.push_back(std::move(m));
  }
}

std::optional<ImportRun::LeftOut> ImportRun::valueOverRoom(const CsvRecord& rec) const {
  for (const Binding& b : m_bindings) {
    if (b.column >= rec.fields.size()) continue;
    if (std::string how = b.store.overRoom(rec.fields[b.column].text); !how.empty())
      return LeftOut{rec.line, b.store.field().name, std::move(how)};
  }
  return std::nullopt;
}

void ImportRun::noteMissed(const Missed& m) {
  if (m_unread.size() < kUnreadShown) m_unread.push_back(m.unread);
  ++m_unreadCount;
  if (m.otherOrder && std::find(m_otherOrder.begin(), m_otherOrder.end(), m.unread.column) == m_otherOrder.end())
    m_otherOrder.push_back(m.unread.column);
}

void ImportRun::fillRecord(const CsvRecord& rec) {
  m_table.file->clear();
  std::vector<Missed> missed;
  fillFields(rec, m_table.buffer(), missed);
  for (const Missed& m : missed) noteMissed(m);
  settleRecord();
}

// What a record of the table needs once its fields are filled.
void ImportRun::settleRecord() {
  if (m_table.file == &files::SCHEDULE && files::SCH.AdvanceWarnDate == 0) files::SCH.AdvanceWarnTime = 0;
}

// The records of a series, read again and filled on a thread of its own a batch at a time, while
// the storing takes the batches before: reading and filling are a quarter of the storing's work.
// Until the feeder has stopped, the reader and the header's flag are its own; what it could not
// read goes with each record, and counts once the record is stored (a run cancelled part-way
// counts none of the records read ahead). The buffer's memos are string objects: the feeder
// sends their texts, and they are stored into the buffer's own strings as each record is taken;
// of its images only the bytes of the other fields are copied.
class ImportRun::Feeder {
 public:
  Feeder(ImportRun& run, int64_t records, std::string cleared)
      : m_run(run), m_records(records), m_cleared(std::move(cleared)), m_spans(plainSpans(run)),
        m_thread([this] { feed(); }) {}
  ~Feeder() { stop(); }
  Feeder(const Feeder&) = delete;
  Feeder& operator=(const Feeder&) = delete;

  // The next record into `buffer`, with its line and what of it could not be read; false when
  // the reading stopped (`why` says why) or every record was given.
  bool next(void* buffer, int& line, std::vector<Missed>& missed, std::string& why) {
    while (m_at == m_batch.lines.size()) {
      if (!m_batch.error.empty() || m_batch.last) {
        why = m_batch.error;
        return false;
      }
      std::unique_lock lock(m_mutex);
      m_moved.wait(lock, [&] { return !m_ready.empty(); });
      // The batch given out goes back to the reading, which fills it again: its memory is
      // taken and given back on that thread, not freed here one memo at a time.
      m_spent.push_back(std::move(m_batch));
      m_batch = std::move(m_ready.front());
      m_ready.pop_front();
      m_moved.notify_all();
      m_at = 0;
      m_missedAt = 0;
      m_memoAt = 0;
    }
    const char* image = m_batch.images.data() + m_at * m_cleared.size();
    for (const auto& [from, to] : m_spans) std::memcpy(static_cast<char*>(buffer) + from, image + from, to - from);
    for (; m_memoAt < m_batch.memos.size() && m_batch.memos[m_memoAt].first == m_at; ++m_memoAt) {
      const auto& [binding, text] = m_batch.memos[m_memoAt].second;
      (void)m_run.m_bindings[binding].store(buffer, text);  // a text is always stored
    }
    line = m_batch.lines[m_at];
    missed.clear();
    for (; m_missedAt < m_batch.missed.size() && m_batch.missed[m_missedAt].first == m_at; ++m_missedAt)
      missed.push_back(m_batch.missed[m_missedAt].second);
    ++m_at;
    m_offset = m_at == m_batch.lines.size() ? m_batch.offset : m_offset;
    return true;
  }
  // The reader's offset after the last batch given out in full.
  int64_t offset() const { return m_offset; }

  void stop() {
    {
      std::lock_guard lock(m_mutex);
      m_stopping = true;
    }
    m_moved.notify_all();
    if (m_thread.joinable()) m_thread.join();
  }

 private:
  // A batch handed over may wake the reading, and on a busy machine a thread woken waits its
  // turn: a thousand records a batch keep the wake-ups few.
  static constexpr size_t kBatchRecords = 1024, kBatchesAhead = 2;

  struct Batch {
    std::string images;                                // records of the buffer's size in a row
    std::vector<int> lines;                            // of the file, one per record
    std::vector<std::pair<size_t, Missed>> missed;     // by record of the batch
    std::vector<std::pair<size_t, std::pair<size_t, std::string>>> memos;  // by record: binding, text
    int64_t offset = 0;                                // the reader's after the batch
    std::string error;                                 // why reading stopped after the batch
    bool last = false;                                 // no batch follows

    // Empty again, keeping the room of its buffers.
    void reuse() {
      images.clear();
      lines.clear();
      missed.clear();
      memos.clear();
      offset = 0;
      error.clear();
      last = false;
    }
  };

  void feed() {
    try {
      feedRecords();
    } catch (const std::exception& e) {  // memory gone: the run stops, with nothing stored
      Batch b;
      b.error = std::string("The file could not be read: ") + e.what();
      b.last = true;
      std::lock_guard lock(m_mutex);
      m_ready.push_back(std::move(b));
      m_moved.notify_all();
    }
  }

  void feedRecords() {
    const size_t size = m_cleared.size();
    CsvRecord rec;
    std::vector<Missed> missed;
    std::vector<std::pair<size_t, std::string>> memos;
    Batch b;
    int64_t fed = 0;
    const auto send = [&](bool last) {
      b.offset = static_cast<int64_t>(m_run.m_reader.offset());
      b.last = last;
      std::unique_lock lock(m_mutex);
      m_moved.wait(lock, [&] { return m_stopping || m_ready.size() < kBatchesAhead; });
      if (m_stopping) return false;
      m_ready.push_back(std::move(b));
      Batch spent;
      if (!m_spent.empty()) {
        spent = std::move(m_spent.front());
        m_spent.pop_front();
      }
      m_moved.notify_all();
      lock.unlock();
      spent.reuse();
      b = std::move(spent);
      return true;
    };
    while (fed < m_records) {
      if (std::string why; !m_run.nextToStore(rec, why)) {
        b.error = std::move(why);
        (void)send(true);
        return;
      }
      b.images.append(m_cleared);
      missed.clear();
      memos.clear();
      m_run.fillFields(rec, b.images.data() + b.images.size() - size, missed, &memos);
      for (Missed& m : missed) b.missed.emplace_back(b.lines.size(), std::move(m));
      for (auto& m : memos) b.memos.emplace_back(b.lines.size(), std::move(m));
      b.lines.push_back(rec.line);
      if (++fed < m_records && b.lines.size() == kBatchRecords && !send(false)) return;
    }
    (void)send(true);
  }

  // The byte ranges of the buffer outside its memos' string objects.
  static std::vector<std::pair<size_t, size_t>> plainSpans(const ImportRun& run) {
    const db::FileDecl& decl = run.m_table.file->decl();
    std::vector<std::pair<size_t, size_t>> memos;
    for (const rt::FieldDesc& f : decl.record->fields)
      if (isMemo(f)) memos.emplace_back(f.memberOffset, f.memberOffset + sizeof(std::string));
    std::sort(memos.begin(), memos.end());
    std::vector<std::pair<size_t, size_t>> spans;
    size_t at = 0;
    for (const auto& [from, to] : memos) {
      if (from > at) spans.emplace_back(at, from);
      at = std::max(at, to);
    }
    if (decl.bufferSize > at) spans.emplace_back(at, decl.bufferSize);
    return spans;
  }

  ImportRun& m_run;
  const int64_t m_records;
  const std::string m_cleared;  // the buffer as a clear() leaves it
  const std::vector<std::pair<size_t, size_t>> m_spans;
  std::mutex m_mutex;
  std::condition_variable m_moved;
  std::deque<Batch> m_ready;
  std::deque<Batch> m_spent;  // given out in full, for the reading to fill again
  bool m_stopping = false;
  // The storing's side.
  Batch m_batch;
  size_t m_at = 0, m_missedAt = 0, m_memoAt = 0;
  int64_t m_offset = 0;
  std::thread m_thread;  // last: it starts once the rest is made
};

void ImportRun::stopFeeder() {
  if (!m_feeder) return;
  m_feeder->stop();
  m_storedOffset = m_feeder->offset();
}

rt::Err ImportRun::autoNumberAdd() {
  const db::RecordImage saved = m_table.file->saveBuffer();
  for (;;) {
    rt::Err err = rt::Err::None;
    for (int attempt = 0; attempt < kAutoNumberTries; ++attempt) {
      double id = 1;
      if ((err = m_table.file->set(m_table.idKey)) != rt::Err::None) return err;
      err = m_table.file->previous();
      if (err == rt::Err::None) {
        id = rt::fieldNumber(m_table.buffer(), *m_table.idField) + 1;
      } else if (err != rt::Err::NotAvailable) {
        m_readFailed = true;
        return err;
      }
      m_table.file->restoreBuffer(saved);
      rt::setFieldNumber(m_table.buffer(), *m_table.idField, id);
      err = m_table.file->add();
      if (err != rt::Err::DupKey) return err;
    }
    const std::string question =
        "Attempts to automatically number this record have failed.  Error: " + rt::ERROR() + ".";
    if (!m_askRetry || !m_askRetry(question)) return err;
  }
}

rt::Err ImportRun::store() {
  return m_table.idField != nullptr ? autoNumberAdd() : m_table.file->add();
}

// The file is read again as it is stored: the next record to store, past the header, the lines
// of blanks and the records left out; false, with why, for a record that no longer reads as one or a file that
// ends early (the run then fails).
bool ImportRun::nextToStore(CsvRecord& rec, std::string& why) {
  for (;;) {
    const CsvReader::Result r = m_reader.next(rec);
    why = badRecord(r);
    if (why.empty() && (r == CsvReader::Result::End || rec.emptyLine)) why = kChanged;
    if (!why.empty()) return false;
    const bool header = m_headerPending;
    m_headerPending = false;
    if (!header && !rec.fields.empty() && !valueOverRoom(rec)) return true;
  }
}

ImportRun::Step ImportRun::step(int maxRecords) {
  if (!m_inTransaction) return Step::Failed;
  if (m_table.idField == nullptr) return storeSeries(maxRecords);
  CsvRecord rec;
  for (int n = 0; n < maxRecords && m_next < m_total;) {
    if (std::string why; !nextToStore(rec, why)) {
      inputError(why);
      abandon();
      return Step::Failed;
    }
    fillRecord(rec);
    if (rt::Err err = store(); err != rt::Err::None) {
      if (m_readFailed) {
        m_caption = "Record Retrieval Error";
        m_error = "Error: (" + rt::ERROR() + " (" + std::to_string(static_cast<int>(err)) +
                  ")) attempting to access a record from the " + m_table.label + " file.  Returning to previous window.";
      } else {
        m_error = errText(err) + " (line " + std::to_string(rec.line) + ").  Nothing was imported.";
      }
      abandon();
      return Step::Failed;
    }
    ++m_next;
    ++n;
  }
  if (m_next < m_total) return Step::More;
  return Step::Done;
}

// Up to `maxRecords` records stored by one ADD of a series: the file is read again as the
// records go in (by the feeder), and a record that no longer reads as one, or a file that ends
// early, fails the run as in step().
ImportRun::Step ImportRun::storeSeries(int maxRecords) {
  if (!m_feeder) {
    m_table.file->clear();
    const auto* cleared = static_cast<const char*>(m_table.buffer());
    m_feeder = std::make_unique<Feeder>(*this, m_total - m_next,
                                        std::string(cleared, m_table.file->decl().bufferSize));
  }
  int fed = 0, line = 0;
  bool bad = false;
  std::vector<Missed> missed;
  const auto next = [&]() -> bool {
    if (fed >= maxRecords || m_next + fed >= m_total) return false;
    m_table.file->clear();  // the memos; the fields come whole from the feeder
    std::string why;
    if (!m_feeder->next(m_table.buffer(), line, missed, why)) {
      stopFeeder();
      inputError(why.empty() ? std::string(kChanged) : why);
      bad = true;
      return false;
    }
    for (const Missed& m : missed) noteMissed(m);
    settleRecord();
    ++fed;
    return true;
  };
  int64_t added = 0;
  const rt::Err err = m_table.file->addSeries(next, added);
  m_storedOffset = m_feeder->offset();
  if (bad) {
    abandon();
    return Step::Failed;
  }
  if (err != rt::Err::None) {
    m_error = errText(err) + " (line " + std::to_string(line) + ").  Nothing was imported.";
    abandon();
    return Step::Failed;
  }
  m_next += added;
  return m_next < m_total ? Step::More : Step::Done;
}

bool ImportRun::finish() {
  stopFeeder();  // what it read ahead is not stored; the reader is the run's again
  if (!m_inTransaction) return m_error.empty();
  if (m_next == m_total && !restIsAsChecked()) {
    abandon();
    return false;
  }
  if (m_keysDeferred && !buildKeys()) return false;
  m_inTransaction = false;
  if (rt::Err err = db::COMMIT(); err != rt::Err::None) {
    m_error = errText(err) + ".  Nothing was imported.";
    (void)db::ROLLBACK();  // best effort: nothing half-done stays
    return false;
  }
  return true;
}

// Builds the keys dropped at begin(); on failure the run is rolled back.
bool ImportRun::buildKeys() {
  m_keysDeferred = false;
  if (rt::Err err = m_table.file->buildDeferredKeys(); err != rt::Err::None) {
    m_error = errText(err) + ".  Nothing was imported.";
    abandon();
    return false;
  }
  return true;
}

// After the last record stored, the file must end where it ended when it was checked: only blank
// lines may follow.
bool ImportRun::restIsAsChecked() {
  CsvRecord rec;
  for (;;) {
    const CsvReader::Result r = m_reader.next(rec);
    const bool ends = r == CsvReader::Result::End || (r == CsvReader::Result::Record && rec.emptyLine);
    if (r == CsvReader::Result::Record && !ends && (rec.fields.empty() || m_headerPending || valueOverRoom(rec))) {
      m_headerPending = false;  // a file of nothing but its header line
      continue;
    }
    if (ends && static_cast<int64_t>(m_reader.offset()) == m_bytes) return true;
    inputError(r == CsvReader::Result::Malformed ? m_reader.error() : std::string(kChanged));
    return false;
  }
}

void ImportRun::abandon() {
  stopAhead();
  stopFeeder();
  if (!m_inTransaction) return;
  m_inTransaction = false;
  (void)db::ROLLBACK();  // the table goes back to where the run began
}

}  // namespace ov::impex
