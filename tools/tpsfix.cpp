// tpsfix FILE [/E:EXAMPLE] [/K]: checks a storage file of our tables and repairs it when damaged,
// as the data-file repair class asks ("TPSFIX <file> /E:qvRepair.TPS /K").
//
// The owner password comes from the environment variable TPSFIX_OWNER (unset or empty: the
// file is a plain one), so it never shows on a command line.
//
// Check: the file is opened with the owner password and given SQLite's integrity check. A sound
// file is left as it is. A damaged one is rebuilt into a fresh file beside it: every table and
// key of its catalogue (and any table of the example file that the catalogue lost) is created
// anew, every record that can still be read is copied over in file order, with the records of a
// damaged page skipped, and the keys are built again from the copied records. The fresh file is
// checked, then takes the file's place.
//
// A line for each table says how many records were copied and how many were lost: none when the
// whole table was read; where a damaged page was skipped, the records the table held (as its keys
// count them, where they can still be read) less those copied and those refused; where nothing
// left in the file counts them, the number lost cannot be known, and the line says so rather than
// guess it. With /K the original stays as FILE.bak (FILE.bak.1, ...
// when that is taken); without it the original is dropped.
//
// Exit codes:
//   0  the file is sound; nothing was changed
//   1  the file was damaged and has been rebuilt (what was copied and lost is written to stdout)
//   2  the file cannot be read as a data file: wrong owner password, or its first page is damaged
//   3  wrong arguments, or the file or the example file is missing
//   4  the repair failed (catalogue unreadable, the fresh file could not be written); the
//      original is untouched
//   5  the file is in use by another program
#define SQLITE_HAS_CODEC
#include <sqlcipher/sqlite3.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/files/detail/storage.h"
#include "platform/rt/partial_file.h"
#include "platform/rt/process.h"
#include "platform/rt/text.h"

namespace {

constexpr int kSound = 0, kRepaired = 1, kUnreadable = 2, kUsage = 3, kFailed = 4, kInUse = 5;

bool exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

std::string quoted(const std::string& name) {
  std::string q = "\"";
  for (char c : name) q += c == '"' ? std::string("\"\"") : std::string(1, c);
  return q + "\"";
}

class Db {
 public:
  ~Db() { close(); }
  // Opens `path` with the key (empty: plain). False with the SQLite code in `rc`.
  bool open(const std::string& path, const std::string& key, bool create, int& rc) {
    close();
    rc = ov::db::detail::openKeyed(path, SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0), key, 0, m_db);
    if (rc != SQLITE_OK) return false;
    // The keys are rebuilt on the table layer's own encoding, so they order as the program expects.
    ov::db::detail::addKeyFunction(m_db);
    rc = exec("SELECT count(*) FROM sqlite_master");
    return rc == SQLITE_OK;
  }
  void close() {
    if (m_db) sqlite3_close_v2(m_db);
    m_db = nullptr;
  }
  int exec(const std::string& sql) { return sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, nullptr); }
  sqlite3* get() const { return m_db; }
  std::string error() const { return m_db ? sqlite3_errmsg(m_db) : "not open"; }

 private:
  sqlite3* m_db = nullptr;
};

class Stmt {
 public:
  Stmt(sqlite3* db, const std::string& sql) { m_rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &m_s, nullptr); }
  ~Stmt() { sqlite3_finalize(m_s); }
  bool ok() const { return m_rc == SQLITE_OK && m_s; }
  sqlite3_stmt* get() const { return m_s; }

 private:
  sqlite3_stmt* m_s = nullptr;
  int m_rc = SQLITE_OK;
};

// PRAGMA integrity_check: true when it answers "ok".
bool sound(Db& db) {
  Stmt s(db.get(), "PRAGMA integrity_check");
  if (!s.ok()) return false;
  bool ok = false;
  int rows = 0, rc;
  while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) {
    const unsigned char* t = sqlite3_column_text(s.get(), 0);
    ok = ++rows == 1 && t && std::strcmp(reinterpret_cast<const char*>(t), "ok") == 0;
  }
  return ok && rc == SQLITE_DONE;
}

struct SchemaItem {
  std::string type, name, table, sql;
};

// The catalogue entries that can be read (tables first, then keys, views and triggers).
std::vector<SchemaItem> readSchema(Db& db, bool& complete) {
  std::vector<SchemaItem> items;
  Stmt s(db.get(),
         "SELECT type, name, tbl_name, sql FROM sqlite_master WHERE sql IS NOT NULL AND name NOT LIKE 'sqlite\\_%' "
         "ESCAPE '\\' ORDER BY CASE type WHEN 'table' THEN 0 WHEN 'index' THEN 1 ELSE 2 END, rowid");
  complete = s.ok();
  if (!s.ok()) return items;
  int rc;
  while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) {
    auto col = [&](int i) {
      const unsigned char* t = sqlite3_column_text(s.get(), i);
      return t ? std::string(reinterpret_cast<const char*>(t)) : std::string();
    };
    items.push_back({col(0), col(1), col(2), col(3)});
  }
  complete = rc == SQLITE_DONE;
  return items;
}

struct Counts {
  int64_t copied = 0, refused = 0;
  bool damaged = false;  // records were skipped on a page that could not be read
  int64_t held = -1;     // the records the table held, as the file still counts them; -1 not known
};

// "PERSON: 2700 copied, 300 lost, 0 refused by a unique key (the table held 3000 records)".
std::string report(const std::string& table, const Counts& c) {
  const auto n = [](int64_t v) { return std::to_string(v); };
  std::string lost;
  std::string after;
  if (!c.damaged) {
    lost = "none lost";
  } else if (c.held >= c.copied + c.refused) {
    lost = n(c.held - c.copied - c.refused) + " lost";
    after = " (the table held " + n(c.held) + " records)";
  } else {
    lost = "an unknown number lost";
    after = " (the pages that would count them cannot be read)";
  }
  return table + ": " + n(c.copied) + " copied, " + lost + ", " + n(c.refused) + " refused by a unique key" + after;
}

class Repair {
 public:
  Repair(std::string path, std::string key) : m_path(std::move(path)), m_key(std::move(key)) {}

  // Builds the fresh file at `out` (named `shown` in messages); false (with a message on stderr)
  // when it could not.
  bool build(const std::string& out, const std::string& shown, const std::string& example) {
    int rc;
    if (!m_src.open(m_path, m_key, false, rc)) return fail("cannot read the file again: " + m_src.error());
    bool complete = false;
    std::vector<SchemaItem> schema = readSchema(m_src, complete);
    if (schema.empty()) return fail("the file's catalogue cannot be read");
    if (!complete) std::printf("catalogue: read in part\n");
    if (!example.empty()) addFromExample(schema, example);

    ::unlink(out.c_str());
    if (!m_dst.open(out, m_key, true, rc)) return fail("cannot create " + shown + ": " + m_dst.error());
    m_dst.exec("PRAGMA journal_mode=DELETE");
    if (m_dst.exec("BEGIN") != SQLITE_OK) return fail(m_dst.error());
    for (const SchemaItem& item : schema) {
      if (item.type != "table" && item.type != "index") continue;
      if (m_dst.exec(item.sql) != SQLITE_OK) return fail("cannot create " + item.name + ": " + m_dst.error());
    }
    for (const SchemaItem& item : schema) {
      if (item.type != "table") continue;
      Counts c;
      if (!copyTable(item.name, c)) return false;
      if (c.damaged) c.held = heldRecords(item.name);
      std::printf("%s\n", report(item.name, c).c_str());
    }
    copySequences();
    for (const SchemaItem& item : schema) {
      if (item.type == "table" || item.type == "index") continue;
      if (m_dst.exec(item.sql) != SQLITE_OK) std::printf("%s %s: not kept (%s)\n", item.type.c_str(),
                                                         item.name.c_str(), m_dst.error().c_str());
    }
    if (m_dst.exec("COMMIT") != SQLITE_OK) return fail("cannot write " + shown + ": " + m_dst.error());
    if (!sound(m_dst)) return fail("the rebuilt file does not pass the check");
    m_src.close();
    m_dst.close();
    return true;
  }

 private:
  bool fail(const std::string& why) {
    std::fprintf(stderr, "tpsfix: %s\n", why.c_str());
    return false;
  }

  void addFromExample(std::vector<SchemaItem>& schema, const std::string& example) {
    Db ex;
    int rc;
    if (!ex.open(example, m_key, false, rc)) {
      std::printf("example file: not readable (%s), ignored\n", ex.error().c_str());
      return;
    }
    bool complete;
    std::map<std::string, bool> have;
    for (const SchemaItem& i : schema) have[ov::rt::UPPER(i.name)] = true;
    for (const SchemaItem& i : readSchema(ex, complete)) {
      if (have[ov::rt::UPPER(i.name)]) continue;
      std::printf("%s %s: taken from the example file\n", i.type.c_str(), i.name.c_str());
      // Tables before keys, as in the list.
      auto at = schema.begin();
      if (i.type == "table")
        while (at != schema.end() && at->type == "table") ++at;
      else
        at = schema.end();
      schema.insert(at, i);
    }
  }

  // The column names, and whether one of them is the row id.
  bool columns(const std::string& table, std::vector<std::string>& names, bool& rowidColumn) {
    Stmt s(m_dst.get(), "PRAGMA table_info(" + quoted(table) + ")");
    if (!s.ok()) return false;
    int pkCount = 0;
    std::string pkType;
    rowidColumn = false;
    while (sqlite3_step(s.get()) == SQLITE_ROW) {
      names.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 1)));
      if (sqlite3_column_int(s.get(), 5) > 0) {
        ++pkCount;
        const unsigned char* t = sqlite3_column_text(s.get(), 2);
        pkType = t ? ov::rt::UPPER(reinterpret_cast<const char*>(t)) : "";
      }
    }
    rowidColumn = pkCount == 1 && pkType == "INTEGER";
    return !names.empty();
  }

  // Copies the readable records of `table` in file order. A read error skips to the next record
  // that can be found by its row id. A page that fails its check can leave the source connection
  // unusable: it is opened afresh when it no longer answers. (Opened afresh after each row id
  // that could not be read, a table whose first page is damaged took 100,000 openings.)
  bool copyTable(const std::string& table, Counts& c) {
    std::vector<std::string> names;
    bool rowidColumn = false;
    if (!columns(table, names, rowidColumn)) return fail("no columns for " + table);
    std::string cols, marks;
    for (const std::string& n : names) {
      cols += (cols.empty() ? "" : ", ") + quoted(n);
      marks += marks.empty() ? "?" : ", ?";
    }
    const std::string insertSql = rowidColumn ? "INSERT INTO " + quoted(table) + " (" + cols + ") VALUES (" + marks + ")"
                                              : "INSERT INTO " + quoted(table) + " (_rowid_, " + cols + ") VALUES (?, " +
                                                    marks + ")";
    const std::string select = "SELECT _rowid_, " + cols + " FROM " + quoted(table);
    Stmt insert(m_dst.get(), insertSql);
    if (!insert.ok()) return fail("cannot store records of " + table + ": " + m_dst.error());

    auto store = [&](sqlite3_stmt* row) {
      int at = 1;
      if (!rowidColumn) sqlite3_bind_value(insert.get(), at++, sqlite3_column_value(row, 0));
      for (size_t i = 0; i < names.size(); ++i)
        sqlite3_bind_value(insert.get(), at++, sqlite3_column_value(row, static_cast<int>(i + 1)));
      int rc = sqlite3_step(insert.get());
      sqlite3_reset(insert.get());
      if (rc == SQLITE_DONE) {
        ++c.copied;
      } else if ((rc & 0xFF) == SQLITE_CONSTRAINT) {
        ++c.refused;
      } else {
        return false;
      }
      return true;
    };

    const int64_t highest = highestRowid(table);
    int64_t after = INT64_MIN;
    while (true) {
      int rc = SQLITE_DONE;
      {
        Stmt walk(m_src.get(), select + " WHERE _rowid_ > ? ORDER BY _rowid_");
        if (!walk.ok()) {
          rc = SQLITE_CORRUPT;
        } else {
          sqlite3_bind_int64(walk.get(), 1, after);
          while ((rc = sqlite3_step(walk.get())) == SQLITE_ROW) {
            if (!store(walk.get())) return fail("cannot write records of " + table + ": " + m_dst.error());
            after = sqlite3_column_int64(walk.get(), 0);
          }
        }
      }
      if (rc == SQLITE_DONE) return true;
      // A damaged page: look for the next record by its row id.
      c.damaged = true;
      if (!reopen()) return false;
      if (after == INT64_MIN) after = 0;
      bool found = false;
      for (int64_t r = after + 1; r <= highest && !found; ++r) {
        Stmt one(m_src.get(), select + " WHERE _rowid_ = ?");
        if (!one.ok()) {
          if (!reopen()) return false;
          continue;
        }
        sqlite3_bind_int64(one.get(), 1, r);
        int step = sqlite3_step(one.get());
        if (step == SQLITE_ROW) {
          if (!store(one.get())) return fail("cannot write records of " + table + ": " + m_dst.error());
          after = r;
          found = true;
        } else if (step != SQLITE_DONE) {
          sqlite3_reset(one.get());
          if (m_src.exec("SELECT count(*) FROM sqlite_master") != SQLITE_OK && !reopen()) return false;
        }
      }
      if (!found) return true;
    }
  }

  // How many records the table held, as the engine counts them without reading a record: through
  // its smallest key, which is whole where the damage lies in the table's own pages (a table
  // without keys is counted through its own pages, which fails on a damaged one); -1 where the
  // count cannot be read.
  int64_t heldRecords(const std::string& table) {
    int64_t held = -1;
    {
      Stmt s(m_src.get(), "SELECT count(*) FROM " + quoted(table));
      if (s.ok() && sqlite3_step(s.get()) == SQLITE_ROW) held = sqlite3_column_int64(s.get(), 0);
    }
    if (held < 0) reopen();
    return held;
  }

  // The highest row id the table has given out, as far as it can be read; where neither the
  // sequence nor the table's last record can be read, a generous bound past the records seen.
  int64_t highestRowid(const std::string& table) {
    int64_t best = 0;
    bool known = false;
    for (const std::string& sql : {"SELECT seq FROM sqlite_sequence WHERE name = " + quotedText(table),
                                   "SELECT max(_rowid_) FROM " + quoted(table)}) {
      Stmt s(m_src.get(), sql);
      if (!s.ok()) continue;
      int rc = sqlite3_step(s.get());
      if (rc == SQLITE_ROW && sqlite3_column_type(s.get(), 0) != SQLITE_NULL) {
        best = std::max<int64_t>(best, sqlite3_column_int64(s.get(), 0));
        known = true;
      } else if (rc != SQLITE_DONE && rc != SQLITE_ROW) {
        reopen();
      }
    }
    return known ? best : 100000;
  }

  // Keeps every table's row-id sequence at least where it was, so no row id is given out twice.
  void copySequences() {
    Stmt s(m_src.get(), "SELECT name, seq FROM sqlite_sequence");
    if (!s.ok()) return;
    while (sqlite3_step(s.get()) == SQLITE_ROW) {
      std::string name = reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 0));
      int64_t seq = sqlite3_column_int64(s.get(), 1);
      Stmt up(m_dst.get(), "UPDATE sqlite_sequence SET seq = max(seq, ?) WHERE name = ?");
      Stmt add(m_dst.get(), "INSERT INTO sqlite_sequence (name, seq) SELECT ?2, ?1 WHERE NOT EXISTS "
                            "(SELECT 1 FROM sqlite_sequence WHERE name = ?2)");
      for (Stmt* st : {&up, &add}) {
        if (!st->ok()) continue;
        sqlite3_bind_int64(st->get(), 1, seq);
        sqlite3_bind_text(st->get(), 2, name.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_step(st->get());
      }
    }
  }

  static std::string quotedText(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("''") : std::string(1, c);
    return q + "'";
  }

  bool reopen() {
    int rc;
    if (m_src.open(m_path, m_key, false, rc)) return true;
    return fail("cannot read the file again: " + m_src.error());
  }

  std::string m_path, m_key;
  Db m_src, m_dst;
};

// The first free backup name: FILE.bak, FILE.bak.1, ...
std::string backupName(const std::string& path) {
  std::string name = path + ".bak";
  for (int i = 1; exists(name); ++i) name = path + ".bak." + std::to_string(i);
  return name;
}

int usage(const char* why) {
  std::fprintf(stderr, "tpsfix: %s\nusage: tpsfix FILE [/E:EXAMPLE] [/K]   (owner password in TPSFIX_OWNER)\n", why);
  return kUsage;
}

}  // namespace

int main(int argc, char** argv) {
  ov::rt::failWritesPastTheFileSizeLimit();
  std::string path, example;
  bool keep = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    std::string upper = ov::rt::UPPER(a);
    if (upper.rfind("/E:", 0) == 0 || upper.rfind("-E:", 0) == 0) {
      example = a.substr(3);
    } else if (upper == "/K" || upper == "-K") {
      keep = true;
    } else if (!a.empty() && (a[0] == '/' && a.size() == 2)) {
      return usage(("unknown switch " + a).c_str());
    } else if (path.empty()) {
      path = a;
    } else {
      return usage("more than one file named");
    }
  }
  if (path.empty()) return usage("no file named");
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return usage(("no such file: " + path).c_str());
  if (!example.empty() && !exists(example)) return usage(("no such example file: " + example).c_str());

  // Nobody else may have the file open while it is checked and replaced.
  int lockFd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (lockFd < 0 || ::flock(lockFd, LOCK_EX | LOCK_NB) != 0) {
    std::fprintf(stderr, "tpsfix: %s is in use by another program\n", path.c_str());
    return kInUse;
  }

  const char* owner = std::getenv("TPSFIX_OWNER");
  const std::string key = ov::db::detail::rawKey(owner ? owner : "");
  {
    Db db;
    int rc;
    if (!db.open(path, key, false, rc)) {
      if ((rc & 0xFF) == SQLITE_NOTADB) {
        std::fprintf(stderr, "tpsfix: %s: wrong owner password, or not a data file (%s)\n", path.c_str(),
                     db.error().c_str());
        return kUnreadable;
      }
      std::printf("%s: catalogue damaged (%s)\n", path.c_str(), db.error().c_str());
    } else if (sound(db)) {
      std::printf("%s: sound\n", path.c_str());
      return kSound;
    } else {
      std::printf("%s: damaged\n", path.c_str());
    }
  }

  // The rebuilt file is made beside the original under a name of its own: a user's file named
  // like it is never touched.
  std::string fresh;
  int freshFd = ov::rt::makePartial(path, fresh);
  if (freshFd < 0) {
    std::fprintf(stderr, "tpsfix: cannot create a file beside %s: %s\n", path.c_str(), std::strerror(errno));
    return kFailed;
  }
  ::close(freshFd);
  // It is written through a descriptor of the file's folder ("/proc/self/fd/5/RO97.ZEZ.ov-partial-..."):
  // beside a data file of a data folder of the longest path allowed, its full name passes the 512
  // bytes the table engine opens.
  const size_t slash = fresh.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : fresh.substr(0, slash);
  const int folderFd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);  // open until the end
  const std::string freshThere =
      folderFd < 0 ? fresh : "/proc/self/fd/" + std::to_string(folderFd) + "/" + fresh.substr(slash + 1);
  Repair repair(path, key);
  if (!repair.build(freshThere, fresh, example)) {
    ::unlink(fresh.c_str());
    ::unlink((fresh + "-journal").c_str());
    return kFailed;
  }
  // The original's journal files belong to it, not to the fresh file that takes its name.
  std::string backup;
  if (keep) {
    backup = backupName(path);
    if (::link(path.c_str(), backup.c_str()) != 0 && ::rename(path.c_str(), backup.c_str()) != 0) {
      std::fprintf(stderr, "tpsfix: cannot keep the original as %s: %s\n", backup.c_str(), std::strerror(errno));
      ::unlink(fresh.c_str());
      return kFailed;
    }
    ::rename((path + "-wal").c_str(), (backup + "-wal").c_str());
  } else {
    ::unlink((path + "-wal").c_str());
  }
  ::unlink((path + "-shm").c_str());
  if (::rename(fresh.c_str(), path.c_str()) != 0) {
    std::fprintf(stderr, "tpsfix: cannot put the rebuilt file in place: %s\n", std::strerror(errno));
    return kFailed;
  }
  if (keep) std::printf("original kept as %s\n", backup.c_str());
  std::printf("%s: rebuilt\n", path.c_str());
  return kRepaired;
}
