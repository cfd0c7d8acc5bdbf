// The Tps driver: a file is a table of a SQLCipher storage.
//
// (doc/table_format.md describes the format.)
// Table layout: `_rid` (the row id: file order, and the tie-breaker of equal keys), a column per
// field named without its prefix (arrays: a column per element, "Name_1", ...) and a column per
// memo or BLOB. Strings are stored without trailing blanks. Each key is an index on the
// expression ov_key('<layout>', columns...), which gives the encoded key (key_codec.h); it is
// unique for unique keys. The catalogue table `_ov_tables` keeps each table's label, layout
// name, version and key signature.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <exception>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <new>
#include <sstream>

#define SQLITE_HAS_CODEC
#include <sqlcipher/sqlite3.h>

#include "platform/files/detail/backend.h"
#include "platform/files/detail/key_codec.h"
#include "platform/files/detail/page_cipher.h"
#include "platform/files/detail/storage.h"
#include "platform/rt/fixed_string.h"
#include "platform/rt/text.h"

namespace ov::db::detail {
namespace {

using rt::Err;
using rt::FieldType;

std::string withoutPrefix(const char* name) {
  const char* colon = std::strchr(name, ':');
  return colon ? std::string(colon + 1) : std::string(name);
}

bool isInteger(FieldType t) {
  switch (t) {
    case FieldType::Byte:
    case FieldType::Short:
    case FieldType::UShort:
    case FieldType::Long:
    case FieldType::ULong:
    case FieldType::Date:
    case FieldType::Time: return true;
    default: return false;
  }
}

bool isReal(FieldType t) { return t == FieldType::Real || t == FieldType::SReal || t == FieldType::Decimal; }

// The length of a fixed text without its trailing blanks and zeros, eight bytes at a time: wide
// fields (a 4096-byte message) are mostly padding.
size_t clippedLength(const char* p, size_t n) {
  constexpr uint64_t kBlanks = 0x2020202020202020ULL;
  while (n >= 8) {
    uint64_t w;
    std::memcpy(&w, p + n - 8, 8);
    if (w != kBlanks && w != 0) break;
    n -= 8;
  }
  while (n > 0 && (p[n - 1] == ' ' || p[n - 1] == '\0')) --n;
  return n;
}

struct Column {
  const rt::FieldDesc* field;
  int element;
  std::string name;
};

// The lexicographic successor of every string that starts with `prefix`, or "" when none exists.
std::string successor(std::string prefix) {
  while (!prefix.empty() && static_cast<unsigned char>(prefix.back()) == 0xFF) prefix.pop_back();
  if (prefix.empty()) return {};
  prefix.back() = static_cast<char>(static_cast<unsigned char>(prefix.back()) + 1);
  return prefix;
}

bool processAlive(int64_t pid) {
  if (pid <= 0) return false;
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

// The values of a sorted reading's terms for one record, kept as the place to read on from: per
// value a kind byte ('i' integer, 'r' real, 'b' text or blob) and its bytes (8, 8, or a 4-byte
// length and the bytes).
void appendTerm(sqlite3_stmt* st, int col, std::string& out) {
  switch (sqlite3_column_type(st, col)) {
    case SQLITE_INTEGER: {
      int64_t v = sqlite3_column_int64(st, col);
      out += 'i';
      out.append(reinterpret_cast<const char*>(&v), sizeof v);
      break;
    }
    case SQLITE_FLOAT: {
      double v = sqlite3_column_double(st, col);
      out += 'r';
      out.append(reinterpret_cast<const char*>(&v), sizeof v);
      break;
    }
    default: {
      const void* p = sqlite3_column_blob(st, col);
      uint32_t len = static_cast<uint32_t>(sqlite3_column_bytes(st, col));
      out += 'b';
      out.append(reinterpret_cast<const char*>(&len), sizeof len);
      out.append(p ? static_cast<const char*>(p) : "", len);
      break;
    }
  }
}

struct Term {
  char kind = 0;
  int64_t i = 0;
  double r = 0;
  std::string_view b;
};

// Reads the next term of `text` from `at`; false when the text ends or is malformed.
bool nextTerm(std::string_view text, size_t& at, Term& t) {
  if (at >= text.size()) return false;
  t.kind = text[at++];
  if (t.kind == 'i' || t.kind == 'r') {
    if (text.size() - at < 8) return false;
    if (t.kind == 'i') std::memcpy(&t.i, text.data() + at, 8);
    else std::memcpy(&t.r, text.data() + at, 8);
    at += 8;
    return true;
  }
  uint32_t len = 0;
  if (t.kind != 'b' || text.size() - at < sizeof len) return false;
  std::memcpy(&len, text.data() + at, sizeof len);
  at += sizeof len;
  if (text.size() - at < len) return false;
  t.b = text.substr(at, len);
  at += len;
  return true;
}

// A value of a sorted reading's term as SQLite orders it: NULL, then numbers by value (integers
// and reals among each other), then texts, then blobs, each of those byte by byte.
struct SortValue {
  int rank = 0;  // 0 NULL, 1 number, 2 text, 3 blob
  bool integer = false;
  int64_t i = 0;
  double r = 0;
  std::string_view b;
};

void readSortValue(sqlite3_stmt* st, int col, SortValue& v) {
  switch (sqlite3_column_type(st, col)) {
    case SQLITE_NULL: v = SortValue{}; break;
    case SQLITE_INTEGER: v = SortValue{1, true, sqlite3_column_int64(st, col), 0, {}}; break;
    case SQLITE_FLOAT: v = SortValue{1, false, 0, sqlite3_column_double(st, col), {}}; break;
    default: {
      const bool text = sqlite3_column_type(st, col) == SQLITE_TEXT;
      const void* p = text ? static_cast<const void*>(sqlite3_column_text(st, col)) : sqlite3_column_blob(st, col);
      v = SortValue{text ? 2 : 3, false, 0, 0,
                    std::string_view(p ? static_cast<const char*>(p) : "", static_cast<size_t>(sqlite3_column_bytes(st, col)))};
    }
  }
}

int compareSortValues(const SortValue& a, const SortValue& b) {
  if (a.rank != b.rank) return a.rank < b.rank ? -1 : 1;
  if (a.rank == 0) return 0;
  if (a.rank == 1) {
    if (a.integer && b.integer) return a.i < b.i ? -1 : a.i > b.i;
    const long double x = a.integer ? static_cast<long double>(a.i) : a.r;
    const long double y = b.integer ? static_cast<long double>(b.i) : b.r;
    return x < y ? -1 : x > y;
  }
  const int c = std::memcmp(a.b.data(), b.b.data(), std::min(a.b.size(), b.b.size()));
  if (c != 0) return c < 0 ? -1 : 1;
  return a.b.size() < b.b.size() ? -1 : a.b.size() > b.b.size();
}

// Binds the `n` terms of `text` to ?1...?n; false when it does not hold n terms.
bool bindTerms(sqlite3_stmt* st, std::string_view text, int n) {
  size_t at = 0;
  Term t;
  for (int i = 1; i <= n; ++i) {
    if (!nextTerm(text, at, t)) return false;
    if (t.kind == 'i') sqlite3_bind_int64(st, i, t.i);
    else if (t.kind == 'r') sqlite3_bind_double(st, i, t.r);
    else sqlite3_bind_blob(st, i, t.b.data(), static_cast<int>(t.b.size()), SQLITE_TRANSIENT);
  }
  return at == text.size();
}

// When the process `pid` started (clock ticks after boot, from /proc); 0 when it is unknown.
// With the number it tells a live process from a later one that was given the same number.
// The machine and the PID namespace a process id means something in: a reservation noted by a
// program in a container, or on another machine sharing the data folder, cannot be judged by its
// process id here.
const std::string& thisMachine() {
  static const std::string id = [] {
    std::ifstream in("/etc/machine-id");
    std::string text;
    std::getline(in, text);
    if (!text.empty()) return text;
    char host[256] = {};
    (void)::gethostname(host, sizeof host - 1);
    return std::string(host);
  }();
  return id;
}

std::string thisPidNamespace() {
  char link[64] = {};
  ssize_t n = ::readlink("/proc/self/ns/pid", link, sizeof link - 1);  // not cached: a fork may unshare
  return n > 0 ? std::string(link, static_cast<size_t>(n)) : std::string();
}

// A reservation noted elsewhere (another machine or PID namespace) counts as abandoned once it
// is this old: no form stays open on a new record for two days.
constexpr int64_t kForeignReservationSeconds = 2 * 24 * 3600;

int64_t processStart(int64_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(text.substr(close + 1));
  std::string field;
  for (int i = 3; i <= 22 && fields >> field; ++i)  // the fields after the name begin with the third
    if (i == 22) return std::strtoll(field.c_str(), nullptr, 10);
  return 0;
}

class TableBackend;

// The series table (ov_series, a table of the engine's own on every connection): the records an
// insertSeries gives, one row each, read from the record buffer as `next` fills it. Its columns
// c1...cN are the table's field columns in order, then its memos.
constexpr size_t kSeriesColumns = 1000;
struct SeriesFeed {
  const std::function<bool()>* next;
  const TableBackend* table;
  int64_t rows = 0;
  std::string error;  // why `next` failed (it threw)
};
// The feed of the insertSeries running on this thread (the statement runs on its caller's).
thread_local SeriesFeed* g_seriesFeed = nullptr;

using ComputedText = std::shared_ptr<const std::function<std::string()>>;
// The id of a table's computed column in the SQL it writes; the same table and name keep one id
// (the function given last), so the statements of a list opened again are the same.
int64_t computedId(TableBackend* table, const std::string& name, const ComputedText& make);

class TableBackend final : public Backend {
 public:
  explicit TableBackend(File& file) : m_file(file), m_decl(file.decl()), m_memos(memoSlots(file.decl())) {}
  ~TableBackend() override { close(); }

  std::string path() const override { return m_name.path; }
  Storage* storage() override { return m_storage.get(); }
  uint64_t generation() const override { return m_storage ? m_storage->generation(m_tableKey) : 0; }
  uint64_t readMark() const override { return m_storage ? m_storage->writeSnapshot() : 0; }
  uint64_t changeStamp() override {
    if (!m_storage) return 0;
    return m_storage->changeGeneration(m_tableKey) * 0x9E3779B97F4A7C15ull + m_storage->committedChanges(m_tableKey);
  }

  Err open(int mode, std::string& detail) override {
    if (Err err = prepareLayout(detail); err != Err::None) return err;
    std::shared_ptr<Storage> s;
    int share = mode & 0xF0;
    bool exclusive = share == kDenyAll || share == kDenyWrite;
    Err err = Storage::acquire(m_name.path, password(), false, exclusive, s, detail);
    if (err == Err::NoFile && earlierStorageExists())  // the table moves into a new storage file
      err = Storage::acquire(m_name.path, password(), true, exclusive, s, detail);
    if (err != Err::None) return err;
    m_storage = s;
    m_readOnly = (mode & 0x0F) == kReadOnly;
    err = attachTable(detail);
    if (err != Err::None) m_storage.reset();
    return err;
  }

  Err create(std::string& detail) override {
    if (Err err = prepareLayout(detail); err != Err::None) return err;
    std::shared_ptr<Storage> s;
    if (Err err = Storage::acquire(m_name.path, password(), true, false, s, detail); err != Err::None) return err;
    return makeTable(*s, detail);
  }

  void close() override {
    if (!m_storage) return;
    releaseHolds();
    m_storage.reset();
  }

  Err removeFile(std::string& detail) override {
    if (Err err = prepareLayout(detail); err != Err::None) return err;
    std::shared_ptr<Storage> s;
    if (Err err = Storage::acquire(m_name.path, password(), false, false, s, detail); err != Err::None) return err;
    if (!tableExists(*s, m_name.table)) {
      detail = m_name.path + ": no table " + m_name.table;
      return Err::NoFile;
    }
    if (Err err = s->begin(s->defaultTimeoutMs(), &detail); err != Err::None) return err;
    Err err = s->exec("DROP TABLE " + quoted(m_name.table), &detail);
    if (err == Err::None)
      err = s->exec("DELETE FROM _ov_tables WHERE name = " + literal(m_name.table), &detail);
    Err end = s->end(err == Err::None);
    s->touch(upper(m_name.table));
    return err != Err::None ? err : end;
  }

  Err scan(int order, const Anchor& from, bool forward, int limit, std::vector<Row>& out,
           std::string& detail) override {
    out.clear();
    if (from.kind == Anchor::End && forward) return Err::None;
    if (from.kind == Anchor::Begin && !forward) return Err::None;
    const std::string& table = m_quotedTable;
    std::string kcol = order < 0 ? std::string("NULL") : keyExpr(order);
    std::string ord = order < 0 ? (forward ? " ORDER BY _rid" : " ORDER BY _rid DESC")
                                : (forward ? " ORDER BY " + kcol + ", _rid" : " ORDER BY " + kcol + " DESC, _rid DESC");
    std::string head = "SELECT _rid, " + kcol + m_selectCols + " FROM " + table;
    const char* gt = forward ? " > " : " < ";
    const char* ge = forward ? " >= " : " <= ";
    if (from.kind == Anchor::Row && order >= 0) {
      // Records equal in the key come in row-id order, then the ones beyond the key value.
      Err err = runScan(head + " WHERE " + kcol + " = ?1 AND _rid" + gt + "?2" +
                            (forward ? " ORDER BY _rid" : " ORDER BY _rid DESC") + " LIMIT ?3",
                        &from.key, from.rid, limit, out, detail);
      if (err != Err::None || static_cast<int>(out.size()) >= limit) return err;
      std::vector<Row> more;
      err = runScan(head + " WHERE " + kcol + gt + "?1" + ord + " LIMIT ?3", &from.key, 0,
                    limit - static_cast<int>(out.size()), more, detail);
      for (Row& r : more) out.push_back(std::move(r));
      return err;
    }
    std::string sql;
    switch (from.kind) {
      case Anchor::Unset:
      case Anchor::Begin:
      case Anchor::End: sql = head + ord + " LIMIT ?3"; break;
      case Anchor::Value:
        sql = order < 0 ? head + " WHERE _rid" + ge + "?2" + ord + " LIMIT ?3"
                        : head + " WHERE " + kcol + ge + "?1" + ord + " LIMIT ?3";
        break;
      case Anchor::Row: sql = head + " WHERE _rid" + gt + "?2" + ord + " LIMIT ?3"; break;
    }
    return runScan(sql, order >= 0 && from.kind == Anchor::Value ? &from.key : nullptr, from.rid, limit, out, detail);
  }

  // A term per column: numbers as stored (SQLite orders them by value), texts encoded as a key
  // compares them; each ascending or descending in the reading's direction (the row id after
  // them). False when a column is no column of the table.
  bool sortTerms(const std::vector<SortColumn>& columns, bool forward, std::vector<std::string>& terms,
                 std::vector<bool>& descending) const {
    if (columns.empty()) return false;
    for (const SortColumn& sc : columns) {
      if (sc.computed) {
        // The record's field columns go to the function, which puts them in the record buffer.
        std::string args = std::to_string(computedId(const_cast<TableBackend*>(this), sc.computedName, sc.computed));
        for (const Column& c : m_columns) args += ", " + quoted(c.name);
        terms.push_back("ov_key('" + std::string(sc.byLocale ? "l+" : sc.caseless ? "t+" : "T+") + "', ov_computed(" +
                        args + "))");
        descending.push_back(sc.descending != !forward);
        continue;
      }
      const Column* col = nullptr;
      for (const Column& c : m_columns)
        if (c.field == sc.field && c.element == 0 && c.field->dim == 1) col = &c;
      if (!col) return false;  // a memo, an array or another file's field
      const FieldType t = sc.field->type;
      const char* kind = sc.byLocale ? "l+" : sc.caseless ? "t+" : "T+";
      terms.push_back(isInteger(t) || isReal(t) ? quoted(col->name)
                                                : "ov_key('" + std::string(kind) + "', " + quoted(col->name) + ")");
      descending.push_back(sc.descending != !forward);
    }
    return true;
  }

  // The records after the one whose terms are bound to ?1...?n and whose row id to ?n+1: the
  // first term beyond it, or equal to it and the rest after.
  static std::string afterCondition(const std::vector<std::string>& terms, const std::vector<bool>& descending,
                                    bool forward) {
    const int n = static_cast<int>(terms.size());
    std::string after = std::string("_rid") + (forward ? " > ?" : " < ?") + std::to_string(n + 1);
    for (int i = n - 1; i >= 0; --i) {
      const std::string param = "?" + std::to_string(i + 1);
      after = "(" + terms[i] + (descending[i] ? " < " : " > ") + param + " OR (" + terms[i] + " = " + param +
              " AND " + after + "))";
    }
    return after;
  }

  // The condition that the records lie in `within`, on the parameters ?first and ?first+1: the
  // key's indexed expression, so that the index finds them ("" for every record).
  std::string rangeCondition(const KeyRange& within, int first) const {
    if (within.key < 0) return {};
    const std::string kcol = keyExpr(within.key);
    std::string out = kcol + " >= ?" + std::to_string(first);
    if (!within.high.empty()) out += " AND " + kcol + " < ?" + std::to_string(first + 1);
    return out;
  }
  static void bindRange(sqlite3_stmt* st, const KeyRange& within, int first) {
    if (within.key < 0) return;
    // Never a null pointer: an empty low end is the empty key, at or before every key.
    sqlite3_bind_blob(st, first, within.low.c_str(), static_cast<int>(within.low.size()), SQLITE_STATIC);
    if (!within.high.empty())
      sqlite3_bind_blob(st, first + 1, within.high.data(), static_cast<int>(within.high.size()), SQLITE_STATIC);
  }
  bool validRange(const KeyRange& within) const {
    return within.key >= -1 && within.key < static_cast<int>(m_keyExprs.size());
  }

  Err sortedPlace(const std::vector<SortColumn>& columns, const KeyRange& within, int64_t rid, std::string& key,
                  int64_t& before, std::string& detail) override {
    if (Err err = current(detail); err != Err::None) return err;
    std::vector<std::string> terms;
    std::vector<bool> descending;
    if (!validRange(within) || !sortTerms(columns, false, terms, descending)) return Err::NotSupported;
    const int n = static_cast<int>(terms.size());
    std::string sql = "SELECT _rid";
    for (const std::string& t : terms) sql += ", " + t;
    sql += " FROM " + m_quotedTable + " WHERE _rid = ?1";
    Stmt st = m_storage->prepare(sql);
    if (!st) return prepareFailed(detail);
    sqlite3_bind_int64(st.get(), 1, rid);
    int rc = sqlite3_step(st.get());
    if (rc == SQLITE_DONE) return Err::NotFound;
    if (rc != SQLITE_ROW) return m_storage->mapError(rc, &detail);
    key.clear();
    for (int i = 0; i < n; ++i) appendTerm(st.get(), i + 1, key);
    sqlite3_reset(st.get());
    // The records before it: those after it reading backwards.
    const std::string range = rangeCondition(within, n + 2);
    Stmt count = m_storage->prepare("SELECT count(*) FROM " + m_quotedTable + " WHERE " +
                                    afterCondition(terms, descending, false) +
                                    (range.empty() ? std::string() : " AND " + range));
    if (!count) return prepareFailed(detail);
    if (!bindTerms(count.get(), key, n)) return Err::BadParameters;
    sqlite3_bind_int64(count.get(), n + 1, rid);
    bindRange(count.get(), within, n + 2);
    rc = sqlite3_step(count.get());
    if (rc != SQLITE_ROW) return m_storage->mapError(rc, &detail);
    before = sqlite3_column_int64(count.get(), 0);
    return Err::None;
  }

  Err sortedAround(const std::vector<SortColumn>& columns, const KeyRange& within, int64_t rid, int limit,
                   std::string& key, int64_t& before, std::vector<Row>& ahead, std::vector<Row>& behind,
                   std::string& detail) override {
    if (Err err = current(detail); err != Err::None) return err;
    ahead.clear();
    behind.clear();
    std::vector<std::string> terms;
    std::vector<bool> descending;
    if (!validRange(within) || !sortTerms(columns, true, terms, descending)) return Err::NotSupported;
    const int n = static_cast<int>(terms.size());
    std::string select = "SELECT _rid";
    for (const std::string& t : terms) select += ", " + t;
    select += " FROM " + m_quotedTable;
    // The record's own values.
    Stmt one = m_storage->prepare(select + " WHERE _rid = ?1");
    if (!one) return prepareFailed(detail);
    sqlite3_bind_int64(one.get(), 1, rid);
    int rc = sqlite3_step(one.get());
    if (rc == SQLITE_DONE) return Err::NotFound;
    if (rc != SQLITE_ROW) return m_storage->mapError(rc, &detail);
    // A candidate row: its values kept with it (it does not move once made).
    struct Held {
      int64_t rid = 0;
      std::string key;
      std::vector<std::string> bytes;
      std::vector<SortValue> values;
    };
    auto hold = [&](sqlite3_stmt* st, int64_t id) {
      auto h = std::make_unique<Held>();
      h->rid = id;
      h->bytes.resize(static_cast<size_t>(n));
      h->values.resize(static_cast<size_t>(n));
      for (int i = 0; i < n; ++i) {
        appendTerm(st, i + 1, h->key);
        readSortValue(st, i + 1, h->values[static_cast<size_t>(i)]);
        std::string& b = h->bytes[static_cast<size_t>(i)];
        b.assign(h->values[static_cast<size_t>(i)].b);
        h->values[static_cast<size_t>(i)].b = b;
      }
      return h;
    };
    const std::unique_ptr<Held> place = hold(one.get(), rid);
    key = place->key;
    sqlite3_reset(one.get());
    // Negative when (values a, row a) comes before (values b, row b) in the reading's order.
    auto compare = [&](const SortValue* a, int64_t ra, const SortValue* b, int64_t rb) {
      for (int i = 0; i < n; ++i)
        if (int c = compareSortValues(a[i], b[i]); c != 0) return descending[static_cast<size_t>(i)] ? -c : c;
      return ra < rb ? -1 : ra > rb ? 1 : 0;
    };
    // The nearest `limit` on each side, each side a heap with the farthest of them on top.
    using Heap = std::vector<std::unique_ptr<Held>>;
    Heap after, earlier;
    auto farAfter = [&](const std::unique_ptr<Held>& x, const std::unique_ptr<Held>& y) {
      return compare(x->values.data(), x->rid, y->values.data(), y->rid) < 0;
    };
    auto farEarlier = [&](const std::unique_ptr<Held>& x, const std::unique_ptr<Held>& y) {
      return compare(x->values.data(), x->rid, y->values.data(), y->rid) > 0;
    };
    const std::string range = rangeCondition(within, 1);
    Stmt all = m_storage->prepare(select + (range.empty() ? std::string() : " WHERE " + range));
    if (!all) return prepareFailed(detail);
    bindRange(all.get(), within, 1);
    before = 0;
    std::vector<SortValue> row(static_cast<size_t>(n));
    const size_t most = static_cast<size_t>(std::max(limit, 0));
    while ((rc = sqlite3_step(all.get())) == SQLITE_ROW) {
      const int64_t id = sqlite3_column_int64(all.get(), 0);
      for (int i = 0; i < n; ++i) readSortValue(all.get(), i + 1, row[static_cast<size_t>(i)]);
      const int c = compare(row.data(), id, place->values.data(), rid);
      if (c == 0) continue;
      auto keep = [&](Heap& side, auto farther, int sign) {
        if (side.size() == most) {
          const Held& top = *side.front();
          if (sign * compare(row.data(), id, top.values.data(), top.rid) >= 0) return;  // farther than those kept
          std::pop_heap(side.begin(), side.end(), farther);
          side.pop_back();
        }
        side.push_back(hold(all.get(), id));
        std::push_heap(side.begin(), side.end(), farther);
      };
      if (c < 0) ++before;
      if (most == 0) continue;
      if (c < 0) keep(earlier, farEarlier, -1);
      else keep(after, farAfter, 1);
    }
    if (rc != SQLITE_DONE) return m_storage->mapError(rc, &detail);
    std::sort_heap(after.begin(), after.end(), farAfter);        // nearest first
    std::sort_heap(earlier.begin(), earlier.end(), farEarlier);  // nearest first
    for (auto& h : after) ahead.push_back(Row{h->rid, std::move(h->key), {}});
    for (auto& h : earlier) behind.push_back(Row{h->rid, std::move(h->key), {}});
    return Err::None;
  }

  Err sortedScan(const std::vector<SortColumn>& columns, const KeyRange& within, const Anchor& from, bool forward,
                 int limit, std::vector<Row>& out, std::string& detail) override {
    if (Err err = current(detail); err != Err::None) return err;
    out.clear();
    std::vector<std::string> terms;
    std::vector<bool> descending;
    if (!validRange(within) || !sortTerms(columns, forward, terms, descending)) return Err::NotSupported;
    const int n = static_cast<int>(terms.size());
    const std::string limitParam = "?" + std::to_string(n + 2);
    std::string sql = "SELECT _rid AS _sr";
    for (int i = 0; i < n; ++i) sql += ", " + terms[i] + " AS _s" + std::to_string(i + 1);
    sql += " FROM " + m_quotedTable;
    std::string where = rangeCondition(within, n + 3);
    if (from.kind == Anchor::Row)
      where = afterCondition(terms, descending, forward) + (where.empty() ? std::string() : " AND " + where);
    if (!where.empty()) sql += " WHERE " + where;
    sql += " ORDER BY ";
    for (int i = 0; i < n; ++i) sql += "_s" + std::to_string(i + 1) + (descending[i] ? " DESC, " : ", ");
    sql += std::string("_sr") + (forward ? "" : " DESC") + " LIMIT " + limitParam;
    Stmt st = m_storage->prepare(sql);
    if (!st) return prepareFailed(detail);
    if (from.kind == Anchor::Row && !bindTerms(st.get(), from.key, n)) {
      detail = m_name.path + ": the place to read on from is not one this order gave";
      return Err::BadParameters;
    }
    sqlite3_bind_int64(st.get(), n + 1, from.rid);
    sqlite3_bind_int(st.get(), n + 2, limit);
    bindRange(st.get(), within, n + 3);
    int rc;
    while ((rc = sqlite3_step(st.get())) == SQLITE_ROW) {
      Row& row = out.emplace_back();
      row.rid = sqlite3_column_int64(st.get(), 0);
      for (int i = 0; i < n; ++i) appendTerm(st.get(), i + 1, row.key);
    }
    return rc == SQLITE_DONE ? Err::None : m_storage->mapError(rc, &detail);
  }

  Err readRows(const std::vector<int64_t>& rids, std::vector<Row>& out, std::string& detail) override {
    if (Err err = current(detail); err != Err::None) return err;
    out.clear();
    // SQLite takes up to 999 parameters a statement. The lists come in a few sizes (the last row
    // id repeated to fill one), so that a few statements are prepared and kept.
    constexpr size_t kChunk = 512;
    for (size_t from = 0; from < rids.size(); from += kChunk) {
      const size_t count = std::min(kChunk, rids.size() - from);
      size_t slots = 16;
      while (slots < count) slots *= 2;
      std::string sql = "SELECT _rid, NULL" + m_selectCols + " FROM " + m_quotedTable + " WHERE _rid IN (";
      for (size_t i = 0; i < slots; ++i) sql += i ? ", ?" + std::to_string(i + 1) : "?1";
      sql += ")";
      Stmt st = m_storage->prepare(sql);
      if (!st) return prepareFailed(detail);
      for (size_t i = 0; i < slots; ++i)
        sqlite3_bind_int64(st.get(), static_cast<int>(i + 1), rids[from + std::min(i, count - 1)]);
      int rc;
      while ((rc = sqlite3_step(st.get())) == SQLITE_ROW) {
        Row& row = out.emplace_back();
        row.rid = sqlite3_column_int64(st.get(), 0);
        loadImage(st.get(), 2, row);
      }
      if (rc != SQLITE_DONE) return m_storage->mapError(rc, &detail);
    }
    return Err::None;
  }

  Err getByKey(int key, const std::string& value, Row& out, std::string& detail) override {
    std::vector<Row> rows;
    std::string kcol = keyExpr(key);
    Err err = runScan("SELECT _rid, " + kcol + m_selectCols + " FROM " + m_quotedTable + " WHERE " + kcol +
                          " = ?1 ORDER BY _rid LIMIT ?3",
                      &value, 0, 1, rows, detail);
    if (err != Err::None) return err;
    if (rows.empty()) return Err::NotFound;
    out = std::move(rows.front());
    return Err::None;
  }

  Err getByRid(int64_t rid, Row& out, std::string& detail) override {
    std::vector<Row> rows;
    Err err = runScan("SELECT _rid, NULL" + m_selectCols + " FROM " + m_quotedTable + " WHERE _rid = ?2 LIMIT ?3",
                      nullptr, rid, 1, rows, detail);
    if (err != Err::None) return err;
    if (rows.empty()) return Err::NotFound;
    out = std::move(rows.front());
    return Err::None;
  }

  Err insert(int64_t& rid, std::string& detail) override {
    if (Err err = current(detail); err != Err::None) return err;
    if (m_readOnly) return readOnly(detail);
    if (Err err = m_storage->checkWrite(&detail); err != Err::None) return err;
    Stmt st = m_storage->prepare(m_insertSql);
    if (!st) return prepareFailed(detail);
    st.bindsAllEachTime();  // bindRecord: every column each time
    bindRecord(st.get());
    int rc = sqlite3_step(st.get());
    if (rc != SQLITE_DONE) return writeFailed(rc, 0, detail);
    rid = sqlite3_last_insert_rowid(m_storage->db());
    m_storage->touch(m_tableKey);
    m_storage->countChange(m_tableKey);
    return Err::None;
  }

  // One INSERT ... SELECT from the series table (ov_series) for all the records `next` gives:
  // the table's numbering is read and written once for them, not once a record.
  Err insertSeries(const std::function<bool()>& next, int64_t& added, int64_t& rid, std::string& detail) override {
    if (Err err = current(detail); err != Err::None) return err;
    added = 0;
    if (m_readOnly) return readOnly(detail);
    if (m_columns.size() + m_memos.size() > kSeriesColumns) return Backend::insertSeries(next, added, rid, detail);
    if (Err err = m_storage->checkWrite(&detail); err != Err::None) return err;
    if (m_seriesSql.empty()) {
      std::string names, values;
      int n = 0;
      auto add = [&](const std::string& col) {
        names += (names.empty() ? "" : ", ") + quoted(col);
        values += (values.empty() ? "c" : ", c") + std::to_string(++n);
      };
      for (const Column& c : m_columns) add(c.name);
      for (const MemoSlot& m : m_memos) add(withoutPrefix(m.name));
      // OR FAIL, as an UPDATE's (prepareLayout says why): a record that cannot be stored ends
      // the statement with the ones before it stored, and the caller ends the transaction.
      m_seriesSql = "INSERT OR FAIL INTO " + m_quotedTable + " (" + names + ") SELECT " + values + " FROM ov_series";
    }
    Stmt st = m_storage->prepare(m_seriesSql);
    if (!st) return prepareFailed(detail);
    SeriesFeed feed{&next, this, 0, {}};
    SeriesFeed* const outer = g_seriesFeed;
    g_seriesFeed = &feed;
    const int rc = sqlite3_step(st.get());
    g_seriesFeed = outer;
    if (feed.rows > 0) m_storage->touch(m_tableKey);
    if (rc != SQLITE_DONE) {
      // The records before the one that failed are stored (OR FAIL), as by ADDs one at a time.
      if (!feed.error.empty()) {
        added = feed.rows;
        detail = m_name.path + ": " + feed.error;
        return Err::NoMemory;
      }
      added = std::max<int64_t>(feed.rows - 1, 0);
      return writeFailed(rc, 0, detail);
    }
    added = sqlite3_changes(m_storage->db());
    if (added > 0) {
      rid = sqlite3_last_insert_rowid(m_storage->db());
      m_storage->countChange(m_tableKey);
    }
    return Err::None;
  }

  // The value of column `i` of the series table for the record in the buffer: the table's
  // field columns in order, then its memos.
  void seriesColumn(sqlite3_context* ctx, int i) const {
    const size_t at = static_cast<size_t>(i);
    if (at < m_columns.size()) {
      const ColumnValue v = columnValue(m_columns[at]);
      if (v.kind == ColumnValue::Text) sqlite3_result_text(ctx, v.text, v.length, SQLITE_TRANSIENT);
      else if (v.kind == ColumnValue::Integer) sqlite3_result_int64(ctx, v.integer);
      else sqlite3_result_double(ctx, v.real);
      return;
    }
    const size_t m = at - m_columns.size();
    if (m >= m_memos.size()) {
      sqlite3_result_null(ctx);
      return;
    }
    const std::string_view v = memoValue(m);
    if (m_memos[m].isBlob) sqlite3_result_blob(ctx, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    else sqlite3_result_text(ctx, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
  }

  Err update(int64_t rid, std::string& detail) override {
    if (Err err = current(detail); err != Err::None) return err;
    if (m_readOnly) return readOnly(detail);
    if (Err err = m_storage->checkWrite(&detail); err != Err::None) return err;
    Stmt st = m_storage->prepare(m_updateSql);
    if (!st) return prepareFailed(detail);
    st.bindsAllEachTime();  // bindRecord: every column each time
    int n = bindRecord(st.get());
    sqlite3_bind_int64(st.get(), n + 1, rid);
    return written(sqlite3_step(st.get()), rid, detail);
  }

  Err updateChanged(int64_t rid, const RecordImage& stored, std::string& detail) override {
    if (Err err = current(detail); err != Err::None) return err;
    if (m_readOnly) return readOnly(detail);
    if (stored.bytes.size() != m_decl.bufferSize || stored.memos.size() != m_memos.size()) return update(rid, detail);
    // One flag per column of the UPDATE (fields, then memos): '1' where the buffer differs.
    const size_t columns = m_columns.size() + m_memos.size();
    std::string changed(columns, '0');
    size_t count = 0;
    const char* base = static_cast<const char*>(m_decl.buffer);
    for (size_t i = 0; i < m_columns.size(); ++i) {
      const rt::FieldDesc& f = *m_columns[i].field;
      const size_t at = f.memberOffset + static_cast<size_t>(m_columns[i].element) * f.width;
      if (std::memcmp(base + at, stored.bytes.data() + at, f.width) != 0) changed[i] = '1', ++count;
    }
    for (size_t m = 0; m < m_memos.size(); ++m)
      if (memoValue(m) != stored.memos[m]) changed[m_columns.size() + m] = '1', ++count;
    // Nothing to change: written whole as before, which also finds a record deleted meanwhile.
    if (count == 0 || count == columns) return update(rid, detail);
    const std::string* sql = partialUpdateSql(changed);
    if (!sql) return update(rid, detail);
    if (Err err = m_storage->checkWrite(&detail); err != Err::None) return err;
    Stmt st = m_storage->prepare(*sql);
    if (!st) return prepareFailed(detail);
    st.bindsAllEachTime();  // every parameter each time
    int n = 0;
    for (size_t i = 0; i < m_columns.size(); ++i)
      if (changed[i] == '1') bindColumn(st.get(), ++n, m_columns[i]);
    for (size_t m = 0; m < m_memos.size(); ++m)
      if (changed[m_columns.size() + m] == '1') bindMemo(st.get(), ++n, m);
    sqlite3_bind_int64(st.get(), n + 1, rid);
    return written(sqlite3_step(st.get()), rid, detail);
  }

  Err erase(int64_t rid, std::string& detail) override {
    if (Err err = current(detail); err != Err::None) return err;
    if (m_readOnly) return readOnly(detail);
    if (Err err = m_storage->checkWrite(&detail); err != Err::None) return err;
    Stmt st = m_storage->prepare("DELETE FROM " + m_quotedTable + " WHERE _rid = ?1");
    if (!st) return prepareFailed(detail);
    sqlite3_bind_int64(st.get(), 1, rid);
    return written(sqlite3_step(st.get()), rid, detail);
  }

  Err count(int64_t& n, std::string& detail) override {
    if (Err err = current(detail); err != Err::None) return err;
    Stmt st = m_storage->prepare("SELECT count(*) FROM " + m_quotedTable);
    if (!st) return prepareFailed(detail);
    int rc = sqlite3_step(st.get());
    if (rc != SQLITE_ROW) return m_storage->mapError(rc, &detail);
    n = sqlite3_column_int64(st.get(), 0);
    return Err::None;
  }

  // Counting reads the whole of the table's smallest index: 17 MB at a million tasks, for each
  // list refreshed after each change. The count is kept and followed through the rows added and
  // deleted here since, and counted again after another program's commit.
  Err estimateCount(int64_t& n, std::string& detail) override {
    if (m_storage->keptCount(m_name.table, n)) return Err::None;
    if (Err err = count(n, detail); err != Err::None) return err;
    m_storage->keepCount(m_name.table, n);
    return Err::None;
  }

  Err countKeys(int key, const std::string* low, const std::string* high, int64_t& n, std::string& detail) override {
    if (Err err = current(detail); err != Err::None) return err;
    const std::string kcol = keyExpr(key);
    Stmt st = m_storage->prepare("SELECT count(*) FROM " + m_quotedTable + " WHERE " + kcol + " >= ?1" +
                                 (high ? " AND " + kcol + " < ?2" : std::string()));
    if (!st) return prepareFailed(detail);
    if (low) sqlite3_bind_blob(st.get(), 1, low->data(), static_cast<int>(low->size()), SQLITE_STATIC);
    else sqlite3_bind_zeroblob(st.get(), 1, 0);  // every key is at or after the empty one
    if (high) sqlite3_bind_blob(st.get(), 2, high->data(), static_cast<int>(high->size()), SQLITE_STATIC);
    int rc = sqlite3_step(st.get());
    if (rc != SQLITE_ROW) return m_storage->mapError(rc, &detail);
    n = sqlite3_column_int64(st.get(), 0);
    return Err::None;
  }

  bool duplicate(int key, int64_t rid) override {
    if (std::string ignored; current(ignored) != Err::None) return false;  // the write that asks fails on its own
    Stmt st = m_storage->prepare("SELECT 1 FROM " + m_quotedTable + " WHERE " + keyExpr(key) +
                                 " = ?1 AND _rid <> ?2 LIMIT 1");
    if (!st) return false;
    std::string value = encodeKey(key, m_decl.buffer);
    sqlite3_bind_blob(st.get(), 1, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int64(st.get(), 2, rid);
    return sqlite3_step(st.get()) == SQLITE_ROW;
  }

  std::string encodeKey(int key, const void* buffer) const override {
    return key >= 0 && static_cast<size_t>(key) < m_keys.size() ? detail::encodeKey(m_keys[key], buffer) : std::string();
  }

  std::string encodeKeyPrefix(int key, const void* buffer, size_t parts) const override {
    return key >= 0 && static_cast<size_t>(key) < m_keys.size() ? detail::encodeKeyPrefix(m_keys[key], buffer, parts)
                                                                 : std::string();
  }

  Err hold(int64_t rid, std::string& detail) override {
    if (Err err = current(detail); err != Err::None) return err;
    int64_t me = ::getpid();
    if (Err err = m_storage->exec("CREATE TABLE IF NOT EXISTS _ov_holds(tbl TEXT, rid INTEGER, pid INTEGER, "
                                  "PRIMARY KEY(tbl, rid))",
                                  &detail);
        err != Err::None)
      return err;
    if (Err err = m_storage->begin(m_storage->defaultTimeoutMs(), &detail); err != Err::None) return err;
    Err err = Err::None;
    {
      Stmt q = m_storage->prepare("SELECT pid FROM _ov_holds WHERE tbl = ?1 AND rid = ?2");
      sqlite3_bind_text(q.get(), 1, m_tableKey.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int64(q.get(), 2, rid);
      if (sqlite3_step(q.get()) == SQLITE_ROW) {
        int64_t pid = sqlite3_column_int64(q.get(), 0);
        if (pid != me && processAlive(pid)) {
          detail = m_name.path + ": the record is held by process " + std::to_string(pid);
          err = Err::IsHeld;
        }
      }
    }
    if (err == Err::None) {
      Stmt w = m_storage->prepare("INSERT OR REPLACE INTO _ov_holds(tbl, rid, pid) VALUES(?1, ?2, ?3)");
      sqlite3_bind_text(w.get(), 1, m_tableKey.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int64(w.get(), 2, rid);
      sqlite3_bind_int64(w.get(), 3, me);
      int rc = sqlite3_step(w.get());
      if (rc != SQLITE_DONE) err = m_storage->mapError(rc, &detail);
      else m_holding = true;
    }
    Err end = m_storage->end(err == Err::None);
    return err != Err::None ? err : end;
  }

  void releaseHolds() override {
    if (!m_holding || !m_storage) return;
    m_holding = false;
    Stmt st = m_storage->prepare("DELETE FROM _ov_holds WHERE tbl = ?1 AND pid = ?2");
    if (!st) return;
    sqlite3_bind_text(st.get(), 1, m_tableKey.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(st.get(), 2, ::getpid());
    (void)sqlite3_step(st.get());  // best effort: a hold of a dead process is ignored by others
  }

  bool isHeld(int64_t rid) override {
    Stmt st = m_storage->prepare("SELECT pid FROM _ov_holds WHERE tbl = ?1 AND rid = ?2");
    if (!st) return false;  // no hold was ever taken in this storage
    sqlite3_bind_text(st.get(), 1, m_tableKey.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(st.get(), 2, rid);
    return sqlite3_step(st.get()) == SQLITE_ROW && processAlive(sqlite3_column_int64(st.get(), 0));
  }

  bool reservedNotesNameMachine() {
    Stmt info = m_storage->prepare("PRAGMA table_info(_ov_reserved)");
    while (info && sqlite3_step(info.get()) == SQLITE_ROW)
      if (std::strcmp(reinterpret_cast<const char*>(sqlite3_column_text(info.get(), 1)), "machine") == 0) return true;
    return false;
  }

  // The notes of reservations, with the columns older files lack added.
  Err reservedTable(std::string& detail) {
    if (Err err = m_storage->exec("CREATE TABLE IF NOT EXISTS _ov_reserved(tbl TEXT, rid INTEGER, pid INTEGER, "
                                  "started INTEGER, machine TEXT, pidns TEXT, noted INTEGER, PRIMARY KEY(tbl, rid))",
                                  &detail);
        err != Err::None)
      return err;
    if (reservedNotesNameMachine()) return Err::None;
    for (const char* column : {"machine TEXT", "pidns TEXT", "noted INTEGER"})
      if (Err err = m_storage->exec(std::string("ALTER TABLE _ov_reserved ADD COLUMN ") + column, &detail);
          err != Err::None)
        return err;
    return Err::None;
  }

  Err noteReservation(int64_t rid, bool reserved, std::string& detail) override {
    if (reserved)
      if (Err err = reservedTable(detail); err != Err::None) return err;
    Stmt st = m_storage->prepare(reserved ? "INSERT OR REPLACE INTO _ov_reserved(tbl, rid, pid, started, machine, "
                                            "pidns, noted) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7)"
                                          : "DELETE FROM _ov_reserved WHERE tbl = ?1 AND rid = ?2");
    if (!st) return reserved ? m_storage->mapError(SQLITE_ERROR, &detail) : Err::None;  // none was ever noted
    sqlite3_bind_text(st.get(), 1, m_tableKey.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(st.get(), 2, rid);
    if (reserved) {
      const int64_t me = ::getpid();  // a forked child is a process of its own
      sqlite3_bind_int64(st.get(), 3, me);
      sqlite3_bind_int64(st.get(), 4, processStart(me));
      const std::string pidns = thisPidNamespace();
      sqlite3_bind_text(st.get(), 5, thisMachine().c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(st.get(), 6, pidns.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int64(st.get(), 7, static_cast<int64_t>(::time(nullptr)));
    }
    int rc = sqlite3_step(st.get());
    return rc == SQLITE_DONE ? Err::None : m_storage->mapError(rc, &detail);
  }

  std::vector<int64_t> abandonedReservations() override {
    std::vector<int64_t> rids;
    Stmt st = m_storage->prepare(reservedNotesNameMachine()
                                     ? "SELECT rid, pid, started, machine, pidns, noted FROM _ov_reserved WHERE "
                                       "tbl = ?1 ORDER BY rid"
                                     : "SELECT rid, pid, started, NULL, NULL, NULL FROM _ov_reserved WHERE tbl = ?1 "
                                       "ORDER BY rid");
    if (!st) return rids;  // no reservation was ever noted in this storage
    sqlite3_bind_text(st.get(), 1, m_tableKey.c_str(), -1, SQLITE_TRANSIENT);
    const std::string pidns = thisPidNamespace();
    const int64_t now = static_cast<int64_t>(::time(nullptr));
    auto text = [&](int col) {
      const unsigned char* t = sqlite3_column_text(st.get(), col);
      return t ? std::string(reinterpret_cast<const char*>(t)) : std::string();
    };
    while (sqlite3_step(st.get()) == SQLITE_ROW) {
      int64_t pid = sqlite3_column_int64(st.get(), 1), started = sqlite3_column_int64(st.get(), 2);
      const bool noted = sqlite3_column_type(st.get(), 3) != SQLITE_NULL;  // older notes name no machine
      bool alive;
      if (!noted || (text(3) == thisMachine() && text(4) == pidns))
        alive = processAlive(pid) && (started == 0 || processStart(pid) == started);
      else
        alive = now - sqlite3_column_int64(st.get(), 5) < kForeignReservationSeconds;
      if (!alive) rids.push_back(sqlite3_column_int64(st.get(), 0));
    }
    return rids;
  }

  void dropHold(int64_t rid) override {
    Stmt st = m_storage->prepare("DELETE FROM _ov_holds WHERE tbl = ?1 AND rid = ?2");
    if (!st) return;
    sqlite3_bind_text(st.get(), 1, m_tableKey.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(st.get(), 2, rid);
    (void)sqlite3_step(st.get());  // best effort: recovery of a hold left behind
  }

  Err pack(std::string& detail) override {
    if (m_storage->depth() > 0) {
      detail = m_name.path + ": cannot be packed inside a transaction";
      return Err::LogoutActive;
    }
    if (Err err = m_storage->checkWrite(&detail); err != Err::None) return err;  // a file no longer ours
    // VACUUM rebuilds the file in a temporary database that takes the engine's default cipher
    // page size (1 KiB), while the engine gives it the file's pages (8 KiB): the cipher then
    // copies each page through a buffer an eighth of its size, past its end. Every data file has
    // pages of 8 KiB, and so is the default made (for the whole process) before the rebuild.
    if (!m_storage->password().empty())
      if (Err err = m_storage->exec("PRAGMA cipher_default_page_size = 8192", &detail); err != Err::None) return err;
    return m_storage->exec("VACUUM", &detail);
  }

  Err build(const std::function<void(std::string_view)>& onKey, std::string& detail) override {
    if (Err err = current(detail); err != Err::None) return err;
    if (m_storage->depth() > 0) {
      detail = m_name.path + ": keys cannot be rebuilt inside a transaction";
      return Err::LogoutActive;
    }
    Storage& s = *m_storage;
    if (Err err = s.begin(s.defaultTimeoutMs(), &detail); err != Err::None) return err;
    Err err = Err::None;
    for (size_t k = 0; err == Err::None && k < m_keys.size(); ++k) {
      if (onKey) onKey(m_decl.keys[k].name);
      err = s.exec("DROP INDEX IF EXISTS " + quoted(indexName(k)), &detail);
      if (err == Err::None) err = s.exec(indexSql(k), &detail);
      if (err == Err::DupKey) {
        detail = m_name.path + ": the records duplicate the unique key " + std::string(m_decl.keys[k].name);
        err = Err::RebuildKey;
      }
    }
    Err end = s.end(err == Err::None);
    s.touch(m_tableKey);
    return err != Err::None ? err : end;
  }

  Err deferKeys(const std::vector<int>& keys, std::string& detail) override {
    if (Err err = current(detail); err != Err::None) return err;
    if (m_readOnly) return readOnly(detail);
    if (m_storage->depth() == 0) {
      detail = m_name.path + ": keys are deferred only inside a transaction";
      return Err::NoLogout;
    }
    if (Err err = m_storage->checkWrite(&detail); err != Err::None) return err;
    Err err = Err::None;
    for (size_t i = 0; err == Err::None && i < keys.size(); ++i)
      err = m_storage->exec("DROP INDEX IF EXISTS " + quoted(indexName(static_cast<size_t>(keys[i]))), &detail);
    m_storage->touch(m_tableKey);
    return err;
  }

  Err buildDeferredKeys(std::string& detail) override {
    if (Err err = current(detail); err != Err::None) return err;
    if (m_readOnly) return readOnly(detail);
    if (Err err = m_storage->checkWrite(&detail); err != Err::None) return err;
    // The sort of a key takes as much memory as the page cache may hold, and goes on in sealed
    // temporary files past it (the cache is bounded since the keys were deferred). With workers,
    // the blocks they sort share that bound (see sortWorkers()), for a sort large enough to repay them.
    int threads = -1;  // as set for the engine
    const auto useWorkers = [&](int workers) {
      if (workers == threads) return Err::None;
      if (Err err = m_storage->boundCache(bulkCacheKib() / (workers + 1), &detail); err != Err::None) return err;
      (void)m_storage->exec("PRAGMA threads=" + std::to_string(workers));  // 0: sorted here
      threads = workers;
      return Err::None;
    };
    // Each key reads the whole table again: its pages' HMACs are taken once.
    const RememberedPageMacs macs;
    Err err = Err::None;
    for (size_t k = 0; err == Err::None && k < m_keys.size(); ++k) {
      Stmt st = m_storage->prepare("SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = ?1");
      if (!st) {
        err = prepareFailed(detail);
        break;
      }
      const std::string name = indexName(k);
      sqlite3_bind_text(st.get(), 1, name.c_str(), -1, SQLITE_TRANSIENT);
      const bool present = sqlite3_step(st.get()) == SQLITE_ROW;
      sqlite3_reset(st.get());
      if (present) continue;
      if ((err = useWorkers(sortWorkers(sortBytes(k)))) != Err::None) break;
      // The records (then each key) went to the WAL: on their way to the disk while the next key
      // is built, rather than all at once when the import commits.
      m_storage->startWalWriteback();
      err = m_storage->exec(indexSql(k), &detail);
    }
    if (threads > 0) (void)m_storage->exec("PRAGMA threads=0");
    m_storage->touch(m_tableKey);
    return err;
  }

  // About the bytes the sort of a key holds: the table's records (by the last number given) times
  // the size of the key of the last records stored, with the sort's own room for each (its
  // record's header and number, and its place in the sort's list). 0 when it cannot be told.
  int64_t sortBytes(size_t k) {
    constexpr int kSampled = 256;
    constexpr int64_t kRoomEach = 24;
    Stmt st = m_storage->prepare("SELECT max(_rid), avg(length(" + keyExpr(static_cast<int>(k)) + ")) FROM (SELECT * FROM " +
                                 m_quotedTable + " ORDER BY _rid DESC LIMIT " + std::to_string(kSampled) + ")");
    if (!st || sqlite3_step(st.get()) != SQLITE_ROW) return 0;
    const int64_t records = sqlite3_column_int64(st.get(), 0);
    const auto keyBytes = static_cast<int64_t>(sqlite3_column_double(st.get(), 1));
    return records * (keyBytes + kRoomEach);
  }

  Err highestNumber(int key, double& value, std::string& detail) override {
    if (Err err = current(detail); err != Err::None) return err;
    const KeyLayout& k = m_keys[key];
    if (k.parts.empty()) return Err::BadRecordDecl;
    const KeyLayout::Part& last = k.parts.back();
    std::string col;
    for (const Column& c : m_columns)
      if (c.field == last.field && c.element == 0) col = c.name;
    std::string prefix = detail::encodeKeyPrefix(k, m_decl.buffer, k.parts.size() - 1);
    std::string upperBound = successor(prefix);
    std::string kcol = keyExpr(key);
    std::string sql = "SELECT " + quoted(col) + " FROM " + m_quotedTable;
    if (!prefix.empty()) sql += " WHERE " + kcol + " >= ?1" + (upperBound.empty() ? "" : " AND " + kcol + " < ?2");
    sql += " ORDER BY " + kcol + (last.descending ? "" : " DESC") + " LIMIT 1";
    Stmt st = m_storage->prepare(sql);
    if (!st) return prepareFailed(detail);
    if (!prefix.empty()) {
      sqlite3_bind_blob(st.get(), 1, prefix.data(), static_cast<int>(prefix.size()), SQLITE_TRANSIENT);
      if (!upperBound.empty())
        sqlite3_bind_blob(st.get(), 2, upperBound.data(), static_cast<int>(upperBound.size()), SQLITE_TRANSIENT);
    }
    int rc = sqlite3_step(st.get());
    if (rc == SQLITE_ROW) value = sqlite3_column_double(st.get(), 0);
    else if (rc == SQLITE_DONE) value = 0;
    else return m_storage->mapError(rc, &detail);
    return Err::None;
  }

 private:
  std::string password() const { return m_decl.owner ? m_decl.owner() : std::string(); }
  static std::string upper(std::string_view s) { return rt::UPPER(s); }

  std::string keyExpr(int key) const { return m_keyExprs[static_cast<size_t>(key)]; }

  Err readOnly(std::string& detail) {
    detail = m_name.path + ": opened for reading only";
    return Err::NoAccess;
  }
  Err prepareFailed(std::string& detail) {
    detail = m_name.path + ": " + sqlite3_errmsg(m_storage->db());
    return Err::FileSystem;
  }
  Err writeFailed(int rc, int64_t rid, std::string& detail) {
    Err err = m_storage->mapError(rc, &detail);
    if (err == Err::DupKey) detail = m_name.path + ": " + duplicateKeyName(rid);
    return err;
  }
  std::string duplicateKeyName(int64_t rid) {
    for (size_t k = 0; k < m_keys.size(); ++k)
      if (m_decl.keys[k].unique && duplicate(static_cast<int>(k), rid))
        return std::string("duplicate value of the key ") + m_decl.keys[k].name;
    return "duplicate key";
  }

  // Resolves the name, the columns and the keys; done at each open since the name may change.
  Err prepareLayout(std::string& detail) {
    m_name = resolveStorageName(m_file.name(), m_decl.label, m_file.hasOwnName());
    m_quotedTable = quoted(m_name.table);
    m_tableKey = upper(m_name.table);
    if (!m_columns.empty()) return Err::None;
    if (!m_decl.record || !m_decl.buffer) {
      detail = std::string(m_decl.label) + ": no record declared";
      return Err::BadRecordDecl;
    }
    for (const rt::FieldDesc& f : m_decl.record->fields) {
      if (f.memberOffset + static_cast<size_t>(f.width) * f.dim > m_decl.bufferSize &&
          f.type != FieldType::Memo && f.type != FieldType::Blob) {
        detail = std::string(m_decl.label) + ": field " + f.name + " lies outside the record buffer";
        return Err::BadRecordDecl;
      }
      if (f.type == FieldType::Memo || f.type == FieldType::Blob) continue;  // memos are declared beside
      for (int e = 0; e < f.dim; ++e)
        m_columns.push_back({&f, e, f.dim > 1 ? withoutPrefix(f.name) + "_" + std::to_string(e + 1) : withoutPrefix(f.name)});
    }
    m_keys.resize(m_decl.keys.size());
    for (size_t k = 0; k < m_decl.keys.size(); ++k) {
      std::string missing;
      if (!resolveKey(m_decl.keys[k], *m_decl.record, m_keys[k], missing)) {
        detail = std::string(m_decl.label) + ": key " + m_decl.keys[k].name + " names no field " + missing;
        m_columns.clear();
        return Err::BadRecordDecl;
      }
    }
    std::string names, params, sets;
    int n = 0;
    auto add = [&](const std::string& col) {
      ++n;
      names += (names.empty() ? "" : ", ") + quoted(col);
      params += (params.empty() ? "?" : ", ?") + std::to_string(n);
      sets += (sets.empty() ? "" : ", ") + quoted(col) + " = ?" + std::to_string(n);
      m_selectCols += ", " + quoted(col);
    };
    for (const Column& c : m_columns) add(c.name);
    for (const MemoSlot& m : m_memos) add(withoutPrefix(m.name));
    m_keyExprs.clear();
    for (size_t k = 0; k < m_keys.size(); ++k) {
      std::string spec, cols;
      for (const KeyLayout::Part& part : m_keys[k].parts) {
        FieldType t = part.field->type;
        spec += isInteger(t) ? 'i' : isReal(t) ? 'r' : m_keys[k].caseSensitive ? 'T' : 't';
        spec += part.descending ? '-' : '+';
        for (const Column& c : m_columns)
          if (c.field == part.field && c.element == 0) cols += ", " + quoted(c.name);
      }
      m_keyExprs.push_back("ov_key('" + spec + "'" + cols + ")");
    }
    m_insertSql = "INSERT INTO %T (" + names + ") VALUES (" + params + ")";
    // OR FAIL: the UPDATE names one row, and SQLite checks every constraint of a row before it
    // writes any of it, so a duplicate key leaves the record and its keys as they were. OR ABORT
    // (the default) would give each PUT inside a transaction a statement journal, which the
    // cipher encrypts page by page: a dozen pages per PUT, most of a PUT's time.
    m_updateSql = "UPDATE OR FAIL %T SET " + sets + " WHERE _rid = ?" + std::to_string(n + 1);
    m_keySignature.clear();
    for (const KeyDecl& k : m_decl.keys) {
      m_keySignature += k.name;
      m_keySignature += k.unique ? "|u" : "|d";
      m_keySignature += k.caseSensitive ? "c" : "i";
      for (const KeyPart& p : k.parts) m_keySignature += std::string("|") + p.field + (p.descending ? "-" : "+");
      m_keySignature += ";";
    }
    m_insertTemplate = m_insertSql;
    m_updateTemplate = m_updateSql;
    return Err::None;
  }

  std::string columnType(const Column& c) const {
    if (isInteger(c.field->type)) return "INTEGER NOT NULL DEFAULT 0";
    if (isReal(c.field->type)) return "REAL NOT NULL DEFAULT 0";
    return "TEXT NOT NULL DEFAULT ''";
  }
  std::string memoType(const MemoSlot& m) const { return m.isBlob ? "BLOB" : "TEXT NOT NULL DEFAULT ''"; }

  std::string createSql() const {
    std::string sql = "CREATE TABLE " + m_quotedTable + " (_rid INTEGER PRIMARY KEY AUTOINCREMENT";
    for (const Column& c : m_columns) sql += ", " + quoted(c.name) + " " + columnType(c);
    for (const MemoSlot& m : m_memos) sql += ", " + quoted(withoutPrefix(m.name)) + " " + memoType(m);
    return sql + ")";
  }

  std::string indexName(size_t k) const { return "ix_" + m_name.table + "_" + withoutPrefix(m_decl.keys[k].name); }
  std::string indexSql(size_t k) const {
    return std::string("CREATE ") + (m_decl.keys[k].unique ? "UNIQUE " : "") + "INDEX " + quoted(indexName(k)) +
           " ON " + m_quotedTable + " (" + keyExpr(static_cast<int>(k)) + ")";
  }

  // The table empty, with its keys and its line in the catalogue, in one transaction (or a
  // savepoint of the active one).
  Err makeTable(Storage& s, std::string& detail) {
    if (Err err = s.begin(s.defaultTimeoutMs(), &detail); err != Err::None) return err;
    Err err = s.exec("DROP TABLE IF EXISTS " + quoted(m_name.table), &detail);
    if (err == Err::None) err = ensureCatalogue(s, detail);
    if (err == Err::None) err = s.exec(createSql(), &detail);
    for (size_t k = 0; err == Err::None && k < m_keys.size(); ++k) err = s.exec(indexSql(k), &detail);
    if (err == Err::None) err = writeCatalogue(s, detail);
    Err end = s.end(err == Err::None, err == Err::None ? &detail : nullptr);
    s.touch(upper(m_name.table));
    return err != Err::None ? err : end;
  }

  // The table as the open found (or made) it may have been taken back since, by the rollback of
  // a change it was made or upgraded in: made by the file manager on the first open while another
  // window's transaction was active, and that transaction undone, the table is gone, and every
  // read would fail on a table that is not there. After any rollback that changed the layout, the
  // table is found again as an open finds it (upgraded again, moved again from an earlier name)
  // and made again, empty, where it is gone: the open file's table is there, as it was opened.
  Err current(std::string& detail) {
    if (!m_storage || m_storage->layoutUndone() == m_layoutSeen) return Err::None;
    Err err = attachTable(detail);
    if (err == Err::NoFile && !m_readOnly) {
      if (err = makeTable(*m_storage, detail); err == Err::None) err = attachTable(detail);
    }
    return err;
  }

  static Err ensureCatalogue(Storage& s, std::string& detail) {
    return s.exec(kCatalogueSql, &detail);
  }

  Err writeCatalogue(Storage& s, std::string& detail) {
    Stmt st = s.prepare("INSERT OR REPLACE INTO _ov_tables(name, label, upgrade, version, keys) VALUES(?1,?2,?3,?4,?5)");
    if (!st) {
      detail = s.path() + ": " + sqlite3_errmsg(s.db());
      return Err::FileSystem;
    }
    sqlite3_bind_text(st.get(), 1, m_name.table.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st.get(), 2, m_decl.label, -1, SQLITE_STATIC);
    sqlite3_bind_text(st.get(), 3, m_decl.upgradeName ? m_decl.upgradeName : "", -1, SQLITE_STATIC);
    sqlite3_bind_int(st.get(), 4, m_decl.version);
    sqlite3_bind_text(st.get(), 5, m_keySignature.c_str(), -1, SQLITE_TRANSIENT);
    int rc = sqlite3_step(st.get());
    return rc == SQLITE_DONE ? Err::None : s.mapError(rc, &detail);
  }

  static bool tableExists(Storage& s, const std::string& table) {
    Stmt st = s.prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1 COLLATE NOCASE");
    if (!st) return false;
    sqlite3_bind_text(st.get(), 1, table.c_str(), -1, SQLITE_TRANSIENT);
    return sqlite3_step(st.get()) == SQLITE_ROW;
  }

  // Finds the table (moving it from an earlier name when needed), checks its layout against the
  // declaration and upgrades an older one.
  Err attachTable(std::string& detail) {
    Storage& s = *m_storage;
    m_layoutSeen = s.layoutUndone();
    std::string sub = "%T";
    m_insertSql = m_insertTemplate;
    m_seriesSql.clear();
    m_updateSql = m_updateTemplate;
    m_insertSql.replace(m_insertSql.find(sub), sub.size(), m_quotedTable);
    m_updateSql.replace(m_updateSql.find(sub), sub.size(), m_quotedTable);
    m_partialUpdates.clear();
    if (!tableExists(s, m_name.table)) {
      Err err = moveFromEarlierName(detail);
      if (err != Err::None) return err;
      if (!tableExists(s, m_name.table)) {
        detail = m_name.path + ": no table " + m_name.table;
        return Err::NoFile;
      }
    }
    int storedVersion = 0;
    std::string storedKeys;
    bool catalogued = false;
    {
      Stmt st = s.prepare("SELECT version, keys FROM _ov_tables WHERE name = ?1");
      if (st) {
        sqlite3_bind_text(st.get(), 1, m_name.table.c_str(), -1, SQLITE_TRANSIENT);
        if (sqlite3_step(st.get()) == SQLITE_ROW) {
          catalogued = true;
          storedVersion = sqlite3_column_int(st.get(), 0);
          const unsigned char* k = sqlite3_column_text(st.get(), 1);
          storedKeys = k ? reinterpret_cast<const char*>(k) : "";
        }
      }
    }
    if (catalogued && storedVersion > m_decl.version) {
      detail = m_name.path + ": table " + m_name.table + " has layout version " + std::to_string(storedVersion) +
               ", newer than this program's " + std::to_string(m_decl.version);
      return Err::BadRecordDecl;
    }
    std::vector<std::string> present;
    {
      Stmt st = s.prepare("PRAGMA table_info(" + m_quotedTable + ")");
      if (!st) return prepareFailed(detail);
      while (sqlite3_step(st.get()) == SQLITE_ROW) present.push_back(upper(reinterpret_cast<const char*>(sqlite3_column_text(st.get(), 1))));
    }
    auto has = [&](const std::string& col) {
      std::string u = upper(col);
      for (const std::string& p : present)
        if (p == u) return true;
      return false;
    };
    std::vector<std::string> addColumns;
    for (const Column& c : m_columns)
      if (!has(c.name)) addColumns.push_back(quoted(c.name) + " " + columnType(c));
    for (const MemoSlot& m : m_memos)
      if (!has(withoutPrefix(m.name))) addColumns.push_back(quoted(withoutPrefix(m.name)) + " " + memoType(m));
    bool keysChanged = storedKeys != m_keySignature;
    if (!addColumns.empty() && catalogued && storedVersion == m_decl.version) {
      detail = m_name.path + ": table " + m_name.table + " does not match its declaration (column " + addColumns[0] + ")";
      return Err::BadRecordDecl;
    }
    if (addColumns.empty() && !keysChanged && storedVersion == m_decl.version) return Err::None;
    if (m_readOnly) {
      detail = m_name.path + ": table " + m_name.table + " needs an upgrade and is opened for reading only";
      return Err::NoAccess;
    }
    // Upgrade: new columns with their blank defaults, keys rebuilt, the new version recorded;
    // all or nothing.
    if (Err err = s.begin(s.defaultTimeoutMs(), &detail); err != Err::None) return err;
    Err err = ensureCatalogue(s, detail);
    for (size_t i = 0; err == Err::None && i < addColumns.size(); ++i)
      err = s.exec("ALTER TABLE " + m_quotedTable + " ADD COLUMN " + addColumns[i], &detail);
    if (err == Err::None && keysChanged) err = rebuildKeys(detail);
    if (err == Err::None) err = writeCatalogue(s, detail);
    Err end = s.end(err == Err::None, err == Err::None ? &detail : nullptr);
    s.touch(m_tableKey);
    return err != Err::None ? err : end;
  }

  // Drops the keys of the stored layout and builds the declared ones from the records.
  Err rebuildKeys(std::string& detail) {
    Storage& s = *m_storage;
    std::vector<std::string> old;
    {
      Stmt st = s.prepare("SELECT name FROM sqlite_master WHERE type = 'index' AND tbl_name = ?1 COLLATE NOCASE "
                          "AND name LIKE 'ix\\_%' ESCAPE '\\'");
      if (!st) return prepareFailed(detail);
      sqlite3_bind_text(st.get(), 1, m_name.table.c_str(), -1, SQLITE_TRANSIENT);
      while (sqlite3_step(st.get()) == SQLITE_ROW) old.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st.get(), 0)));
    }
    for (const std::string& ix : old)
      if (Err err = s.exec("DROP INDEX " + quoted(ix), &detail); err != Err::None) return err;
    for (size_t k = 0; k < m_keys.size(); ++k) {
      if (Err err = s.exec(indexSql(k), &detail); err != Err::None) {
        if (err == Err::DupKey) {
          detail = m_name.path + ": the records duplicate the unique key " + std::string(m_decl.keys[k].name);
          return Err::RebuildKey;
        }
        return err;
      }
    }
    return Err::None;
  }

  bool earlierStorageExists() const {
    for (const char* earlier : m_decl.earlierNames) {
      struct stat st;
      StorageName from = resolveStorageName(earlier, m_decl.label, true);  // a declared name
      if (from.path != m_name.path && ::stat(from.path.c_str(), &st) == 0) return true;
    }
    return false;
  }

  Err moveFromEarlierName(std::string& detail) {
    for (const char* earlier : m_decl.earlierNames) {
      StorageName from = resolveStorageName(earlier, m_decl.label, true);  // a declared name
      if (upper(from.table) == m_tableKey && from.path == m_name.path) continue;
      if (from.path == m_name.path) {
        if (!tableExists(*m_storage, from.table)) continue;
        Storage& s = *m_storage;
        if (Err err = s.begin(s.defaultTimeoutMs(), &detail); err != Err::None) return err;
        Err err = s.exec("ALTER TABLE " + quoted(from.table) + " RENAME TO " + m_quotedTable, &detail);
        if (err == Err::None)
          err = s.exec("UPDATE _ov_tables SET name = " + literal(m_name.table) + " WHERE name = " + literal(from.table),
                       &detail);
        Err end = s.end(err == Err::None);
        return err != Err::None ? err : end;
      }
      // Another storage file: copy the table's rows over, in one transaction of this storage.
      std::shared_ptr<Storage> src;
      std::string ignored;
      if (Storage::acquire(from.path, password(), false, false, src, ignored) != Err::None) continue;
      if (!tableExists(*src, from.table)) continue;
      return copyTable(*src, from.table, detail);
    }
    return Err::None;
  }

  Err copyTable(Storage& src, const std::string& table, std::string& detail) {
    Storage& s = *m_storage;
    std::vector<std::string> cols;
    {
      Stmt st = src.prepare("PRAGMA table_info(" + quoted(table) + ")");
      while (st && sqlite3_step(st.get()) == SQLITE_ROW) cols.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st.get(), 1)));
    }
    std::string list;
    for (const std::string& c : cols) list += (list.empty() ? "" : ", ") + quoted(c);
    if (Err err = s.begin(s.defaultTimeoutMs(), &detail); err != Err::None) return err;
    Err err = ensureCatalogue(s, detail);
    if (err == Err::None) {
      // The copy keeps the source's layout and version; the usual upgrade then runs on it.
      Stmt info = src.prepare("SELECT sql FROM sqlite_master WHERE type IN ('table', 'index') AND tbl_name = ?1 "
                              "COLLATE NOCASE AND sql IS NOT NULL ORDER BY type DESC");
      sqlite3_bind_text(info.get(), 1, table.c_str(), -1, SQLITE_TRANSIENT);
      std::vector<std::string> ddl;
      while (sqlite3_step(info.get()) == SQLITE_ROW) ddl.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(info.get(), 0)));
      for (std::string sql : ddl) {
        if (err != Err::None) break;
        if (sql.compare(0, 12, "CREATE TABLE") == 0)
          sql = "CREATE TABLE " + m_quotedTable + sql.substr(sql.find('('));
        else if (sql.find(" ON ") != std::string::npos)
          sql = sql.substr(0, sql.find(" ON ")) + " ON " + m_quotedTable + sql.substr(sql.find('(', sql.find(" ON ")));
        err = s.exec(sql, &detail);
      }
    }
    if (err == Err::None) {
      Stmt rd = src.prepare("SELECT " + list + " FROM " + quoted(table));
      std::string params;
      for (size_t i = 0; i < cols.size(); ++i) params += (i ? ", ?" : "?") + std::to_string(i + 1);
      Stmt wr = s.prepare("INSERT INTO " + m_quotedTable + " (" + list + ") VALUES (" + params + ")");
      if (!rd || !wr) err = prepareFailed(detail);
      int rc;
      while (err == Err::None && (rc = sqlite3_step(rd.get())) == SQLITE_ROW) {
        for (int i = 0; i < static_cast<int>(cols.size()); ++i) sqlite3_bind_value(wr.get(), i + 1, sqlite3_column_value(rd.get(), i));
        rc = sqlite3_step(wr.get());
        sqlite3_reset(wr.get());
        if (rc != SQLITE_DONE) err = s.mapError(rc, &detail);
      }
    }
    if (err == Err::None) {
      Stmt ver = src.prepare("SELECT version, keys FROM _ov_tables WHERE name = ?1");
      int version = 0;
      std::string keys;
      if (ver) {
        sqlite3_bind_text(ver.get(), 1, table.c_str(), -1, SQLITE_TRANSIENT);
        if (sqlite3_step(ver.get()) == SQLITE_ROW) {
          version = sqlite3_column_int(ver.get(), 0);
          const unsigned char* k = sqlite3_column_text(ver.get(), 1);
          keys = k ? reinterpret_cast<const char*>(k) : "";
        }
      }
      err = s.exec("INSERT OR REPLACE INTO _ov_tables(name, label, upgrade, version, keys) VALUES(" +
                       literal(m_name.table) + ", " + literal(m_decl.label) + ", '', " + std::to_string(version) +
                       ", " + literal(keys) + ")",
                   &detail);
    }
    Err end = s.end(err == Err::None);
    return err != Err::None ? err : end;
  }

  Err runScan(const std::string& sql, const std::string* key, int64_t rid, int limit, std::vector<Row>& out,
              std::string& detail) {
    if (Err err = current(detail); err != Err::None) return err;
    Stmt st = m_storage->prepare(sql);
    if (!st) return prepareFailed(detail);
    if (key) sqlite3_bind_blob(st.get(), 1, key->data(), static_cast<int>(key->size()), SQLITE_STATIC);
    if (sqlite3_bind_parameter_count(st.get()) >= 2) sqlite3_bind_int64(st.get(), 2, rid);
    sqlite3_bind_int(st.get(), 3, limit);
    int rc;
    while ((rc = sqlite3_step(st.get())) == SQLITE_ROW) {
      Row& row = out.emplace_back();
      row.rid = sqlite3_column_int64(st.get(), 0);
      if (const void* k = sqlite3_column_blob(st.get(), 1))
        row.key.assign(static_cast<const char*>(k), static_cast<size_t>(sqlite3_column_bytes(st.get(), 1)));
      loadImage(st.get(), 2, row);
    }
    return rc == SQLITE_DONE ? Err::None : m_storage->mapError(rc, &detail);
  }

  // Reads the field and memo columns starting at column `col` into the row's image.
  void loadImage(sqlite3_stmt* st, int col, Row& row) const {
    row.image.bytes.assign(static_cast<const char*>(m_decl.buffer), m_decl.bufferSize);
    int next = loadFields(st, col, row.image.bytes.data());
    row.image.memos.resize(m_memos.size());
    for (size_t m = 0; m < m_memos.size(); ++m, ++next) {
      const void* p = sqlite3_column_blob(st, next);
      size_t n = static_cast<size_t>(sqlite3_column_bytes(st, next));
      std::string_view v(p ? static_cast<const char*>(p) : "", n);
      row.image.memos[m].assign(v.substr(0, m_memos[m].isBlob ? std::min<size_t>(n, m_memos[m].size)
                                                               : rt::utf8CutLength(v, m_memos[m].size)));
    }
  }

  // Reads the field columns starting at column `col` into the record at `base`; returns the
  // column after them.
  int loadFields(sqlite3_stmt* st, int col, char* base) const {
    for (const Column& c : m_columns) {
      const rt::FieldDesc& f = *c.field;
      char* p = base + f.memberOffset + static_cast<size_t>(c.element) * f.width;
      int type = sqlite3_column_type(st, col);
      switch (f.type) {
        case FieldType::String:
        case FieldType::CString: {
          const char* t = reinterpret_cast<const char*>(sqlite3_column_text(st, col));
          std::string_view v(t ? t : "", static_cast<size_t>(sqlite3_column_bytes(st, col)));
          size_t room = f.type == FieldType::String ? f.width : f.width - 1;
          size_t n = rt::utf8CutLength(v, room);
          std::memcpy(p, v.data(), n);
          std::memset(p + n, f.type == FieldType::String ? ' ' : '\0', f.width - n);
          break;
        }
        default:
          if (type == SQLITE_TEXT) rt::setFieldText(base, f, reinterpret_cast<const char*>(sqlite3_column_text(st, col)), c.element);
          else if (isInteger(f.type)) rt::setFieldNumber(base, f, static_cast<double>(sqlite3_column_int64(st, col)), c.element);
          else rt::setFieldNumber(base, f, sqlite3_column_double(st, col), c.element);
          break;
      }
      ++col;
    }
    return col;
  }

  // `make`'s text for the record whose field columns are `values` (as many as the table has, in
  // its order), put in the record buffer for it; the buffer is restored afterwards.
 public:
  std::string computeFrom(sqlite3_value** values, int n, const std::function<std::string()>& make) {
    char* base = static_cast<char*>(m_decl.buffer);
    std::string saved(base, m_decl.bufferSize);
    int i = 0;
    for (const Column& c : m_columns) {
      if (i >= n) break;
      sqlite3_value* v = values[i++];
      const rt::FieldDesc& f = *c.field;
      char* p = base + f.memberOffset + static_cast<size_t>(c.element) * f.width;
      if (f.type == FieldType::String || f.type == FieldType::CString) {
        const char* t = reinterpret_cast<const char*>(sqlite3_value_text(v));
        std::string_view text(t ? t : "", static_cast<size_t>(sqlite3_value_bytes(v)));
        const size_t room = f.type == FieldType::String ? f.width : f.width - 1;
        const size_t len = rt::utf8CutLength(text, room);
        std::memcpy(p, text.data(), len);
        std::memset(p + len, f.type == FieldType::String ? ' ' : '\0', f.width - len);
      } else if (sqlite3_value_type(v) == SQLITE_TEXT) {
        rt::setFieldText(base, f, reinterpret_cast<const char*>(sqlite3_value_text(v)), c.element);
      } else if (isInteger(f.type)) {
        rt::setFieldNumber(base, f, static_cast<double>(sqlite3_value_int64(v)), c.element);
      } else {
        rt::setFieldNumber(base, f, sqlite3_value_double(v), c.element);
      }
    }
    std::string out;
    try {
      out = make();
    } catch (...) {
      std::memcpy(base, saved.data(), m_decl.bufferSize);
      throw;
    }
    std::memcpy(base, saved.data(), m_decl.bufferSize);
    return out;
  }

 private:
  // Binds the buffer's fields, memos and encoded keys to ?1...; returns the last index used.
  int bindRecord(sqlite3_stmt* st) {
    int i = 0;
    for (const Column& c : m_columns) bindColumn(st, ++i, c);
    for (size_t m = 0; m < m_memos.size(); ++m) bindMemo(st, ++i, m);
    return i;
  }

  // A field column's value in the buffer: text (pointing into the buffer), an integer or a real.
  struct ColumnValue {
    enum Kind { Text, Integer, Real } kind;
    const char* text = nullptr;
    int length = 0;
    int64_t integer = 0;
    double real = 0;
  };
  ColumnValue columnValue(const Column& c) const {
    const char* base = static_cast<const char*>(m_decl.buffer);
    const rt::FieldDesc& f = *c.field;
    const char* p = base + f.memberOffset + static_cast<size_t>(c.element) * f.width;
    if (f.type == FieldType::String) return {ColumnValue::Text, p, static_cast<int>(clippedLength(p, f.width))};
    if (f.type == FieldType::CString) return {ColumnValue::Text, p, static_cast<int>(::strnlen(p, f.width))};
    if (isInteger(f.type))
      return {ColumnValue::Integer, nullptr, 0, static_cast<int64_t>(rt::fieldNumber(base, f, c.element))};
    return {ColumnValue::Real, nullptr, 0, 0, rt::fieldNumber(base, f, c.element)};
  }

  void bindColumn(sqlite3_stmt* st, int i, const Column& c) {
    // The buffer stays as it is until the statement has run: no copies needed.
    const ColumnValue v = columnValue(c);
    if (v.kind == ColumnValue::Text) sqlite3_bind_text(st, i, v.text, v.length, SQLITE_STATIC);
    else if (v.kind == ColumnValue::Integer) sqlite3_bind_int64(st, i, v.integer);
    else sqlite3_bind_double(st, i, v.real);
  }

  // The memo's value as it is written: cut to its size (a text at a whole character).
  std::string_view memoValue(size_t m) const {
    const std::string& v = m_memos[m].ref(m_decl.buffer);
    return std::string_view(v).substr(0, m_memos[m].isBlob ? std::min<size_t>(v.size(), m_memos[m].size)
                                                            : rt::utf8CutLength(v, m_memos[m].size));
  }

  void bindMemo(sqlite3_stmt* st, int i, size_t m) {
    const std::string_view v = memoValue(m);
    if (m_memos[m].isBlob) sqlite3_bind_blob(st, i, v.data(), static_cast<int>(v.size()), SQLITE_STATIC);
    else sqlite3_bind_text(st, i, v.data(), static_cast<int>(v.size()), SQLITE_STATIC);
  }

  // The end of an UPDATE or DELETE of the record `rid` that stepped to `rc`.
  Err written(int rc, int64_t rid, std::string& detail) {
    if (rc != SQLITE_DONE) return writeFailed(rc, rid, detail);
    const bool changed = sqlite3_changes(m_storage->db()) != 0;
    m_storage->touch(m_tableKey);
    if (changed) m_storage->countChange(m_tableKey);
    if (!changed) {
      detail = m_name.path + ": the record was deleted by another program";
      return Err::NotAvailable;
    }
    return Err::None;
  }

  // The UPDATE of the columns flagged in `changed` (as updateChanged flags them). A few dozen
  // sets are kept; null past them, and the record is written whole.
  const std::string* partialUpdateSql(const std::string& changed) {
    auto it = m_partialUpdates.find(changed);
    if (it != m_partialUpdates.end()) return &it->second;
    if (m_partialUpdates.size() >= kPartialUpdates) return nullptr;
    std::string sets;
    int n = 0;
    auto add = [&](const std::string& col) {
      sets += (sets.empty() ? "" : ", ") + quoted(col) + " = ?" + std::to_string(++n);
    };
    for (size_t i = 0; i < m_columns.size(); ++i)
      if (changed[i] == '1') add(m_columns[i].name);
    for (size_t m = 0; m < m_memos.size(); ++m)
      if (changed[m_columns.size() + m] == '1') add(withoutPrefix(m_memos[m].name));
    // OR FAIL as the whole write's (prepareLayout says why).
    std::string sql = "UPDATE OR FAIL " + m_quotedTable + " SET " + sets + " WHERE _rid = ?" + std::to_string(n + 1);
    return &m_partialUpdates.emplace(changed, std::move(sql)).first->second;
  }

  File& m_file;
  const FileDecl& m_decl;
  std::vector<MemoSlot> m_memos;
  StorageName m_name;
  std::string m_quotedTable, m_tableKey;
  std::shared_ptr<Storage> m_storage;
  std::vector<Column> m_columns;
  std::vector<KeyLayout> m_keys;
  std::string m_selectCols, m_insertSql, m_updateSql, m_insertTemplate, m_updateTemplate, m_keySignature;
  std::string m_seriesSql;  // insertSeries's INSERT, made for the table's name at the last open
  // The UPDATEs of some of the columns (updateChanged), by the columns they write; made for the
  // table's name at the last open.
  static constexpr size_t kPartialUpdates = 64;
  std::map<std::string, std::string> m_partialUpdates;
  std::vector<std::string> m_keyExprs;  // per key: the SQL expression its index is on
  bool m_readOnly = false;
  bool m_holding = false;
  uint64_t m_layoutSeen = 0;  // the storage's layoutUndone() as the table was last found
};

struct ComputedEntry {
  TableBackend* table;
  std::string name;
  ComputedText make;
};

std::mutex& computedMutex() {
  static auto* m = new std::mutex;
  return *m;
}
std::vector<ComputedEntry>& computedEntries() {
  static auto* v = new std::vector<ComputedEntry>;
  return *v;
}

int64_t computedId(TableBackend* table, const std::string& name, const ComputedText& make) {
  std::lock_guard lock(computedMutex());
  std::vector<ComputedEntry>& all = computedEntries();
  for (size_t i = 0; i < all.size(); ++i)
    if (all[i].table == table && all[i].name == name) {
      all[i].make = make;
      return static_cast<int64_t>(i);
    }
  all.push_back({table, name, make});
  return static_cast<int64_t>(all.size() - 1);
}

void computedFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  ComputedEntry e{};
  {
    std::lock_guard lock(computedMutex());
    const int64_t id = argc > 0 ? sqlite3_value_int64(argv[0]) : -1;
    if (id < 0 || id >= static_cast<int64_t>(computedEntries().size())) {
      sqlite3_result_error(ctx, "ov_computed: no such computed column", -1);
      return;
    }
    e = computedEntries()[static_cast<size_t>(id)];
  }
  try {
    const std::string text = e.table->computeFrom(argv + 1, argc - 1, *e.make);
    sqlite3_result_text(ctx, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  } catch (...) {
    sqlite3_result_error(ctx, "ov_computed: the column could not be made", -1);
  }
}

struct SeriesCursor {
  sqlite3_vtab_cursor base;  // first: the engine hands back the pointer to it
  SeriesFeed* feed = nullptr;
  bool eof = true;
};

int seriesConnect(sqlite3* db, void*, int, const char* const*, sqlite3_vtab** out, char**) {
  std::string sql = "CREATE TABLE x(";
  for (size_t i = 1; i <= kSeriesColumns; ++i) sql += (i > 1 ? ", c" : "c") + std::to_string(i);
  sql += ")";
  if (int rc = sqlite3_declare_vtab(db, sql.c_str()); rc != SQLITE_OK) return rc;
  auto* table = static_cast<sqlite3_vtab*>(sqlite3_malloc(sizeof(sqlite3_vtab)));
  if (!table) return SQLITE_NOMEM;
  std::memset(table, 0, sizeof *table);
  *out = table;
  return SQLITE_OK;
}

int seriesDisconnect(sqlite3_vtab* table) {
  sqlite3_free(table);
  return SQLITE_OK;
}

int seriesBestIndex(sqlite3_vtab*, sqlite3_index_info* info) {
  info->estimatedCost = 1e6;  // read once, whole
  return SQLITE_OK;
}

int seriesOpen(sqlite3_vtab*, sqlite3_vtab_cursor** out) {
  auto* c = new (std::nothrow) SeriesCursor;
  if (!c) return SQLITE_NOMEM;
  std::memset(&c->base, 0, sizeof c->base);
  *out = &c->base;
  return SQLITE_OK;
}

int seriesClose(sqlite3_vtab_cursor* cursor) {
  delete reinterpret_cast<SeriesCursor*>(cursor);
  return SQLITE_OK;
}

// The next record of the feed; an error when `next` throws.
int seriesAdvance(SeriesCursor* c) {
  c->eof = true;
  if (!c->feed) return SQLITE_OK;  // read outside an insertSeries: no rows
  try {
    c->eof = !(*c->feed->next)();
  } catch (const std::exception& e) {
    c->feed->error = e.what();
    return SQLITE_ERROR;
  } catch (...) {
    c->feed->error = "the record could not be made";
    return SQLITE_ERROR;
  }
  if (!c->eof) ++c->feed->rows;
  return SQLITE_OK;
}

int seriesFilter(sqlite3_vtab_cursor* cursor, int, const char*, int, sqlite3_value**) {
  auto* c = reinterpret_cast<SeriesCursor*>(cursor);
  c->feed = g_seriesFeed;
  return seriesAdvance(c);
}

int seriesNext(sqlite3_vtab_cursor* cursor) { return seriesAdvance(reinterpret_cast<SeriesCursor*>(cursor)); }

int seriesEof(sqlite3_vtab_cursor* cursor) { return reinterpret_cast<SeriesCursor*>(cursor)->eof ? 1 : 0; }

int seriesColumnOf(sqlite3_vtab_cursor* cursor, sqlite3_context* ctx, int i) {
  auto* c = reinterpret_cast<SeriesCursor*>(cursor);
  if (c->feed && !c->eof) c->feed->table->seriesColumn(ctx, i);
  else sqlite3_result_null(ctx);
  return SQLITE_OK;
}

int seriesRowid(sqlite3_vtab_cursor* cursor, sqlite3_int64* out) {
  auto* c = reinterpret_cast<SeriesCursor*>(cursor);
  *out = c->feed ? c->feed->rows : 0;
  return SQLITE_OK;
}

sqlite3_module makeSeriesModule() {
  sqlite3_module m{};
  m.iVersion = 1;
  m.xCreate = seriesConnect;  // the same as xConnect: the table exists on every connection by its name
  m.xConnect = seriesConnect;
  m.xBestIndex = seriesBestIndex;
  m.xDisconnect = seriesDisconnect;
  m.xDestroy = seriesDisconnect;
  m.xOpen = seriesOpen;
  m.xClose = seriesClose;
  m.xFilter = seriesFilter;
  m.xNext = seriesNext;
  m.xEof = seriesEof;
  m.xColumn = seriesColumnOf;
  m.xRowid = seriesRowid;
  return m;
}

}  // namespace

void addSeriesModule(sqlite3* db) {
  static const sqlite3_module module = makeSeriesModule();
  sqlite3_create_module_v2(db, "ov_series", &module, nullptr, nullptr);
}

void addComputedFunction(sqlite3* db) {
  sqlite3_create_function_v2(db, "ov_computed", -1, SQLITE_UTF8, nullptr, computedFunction, nullptr, nullptr, nullptr);
}

std::unique_ptr<Backend> makeTableBackend(File& file) { return std::make_unique<TableBackend>(file); }

}  // namespace ov::db::detail
