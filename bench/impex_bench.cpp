// Export and import of to-do records through the CSV runs, and beside the import the time the
// sqlite3 and sqlcipher command-line programs take to .import the same CSV (when they are
// installed; they are only run, never linked), with the settings of each named, and the ratios.
// This times the import's code in this process; bench/impex_program.py times the whole ov_impex
// program, driven through its windows under Xvfb, against sqlite3 started the same way.
#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "datalib/files.h"
#include "impex/export_run.h"
#include "impex/import_run.h"
#include "platform/rt/date_time.h"
#include "platform/rt/text.h"

namespace {

using namespace ov;
constexpr int kRecords = 100000;

struct Folder {
  std::filesystem::path root;
  Folder() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "impexbench-XXXXXX").string();
    root = ::mkdtemp(tmpl.data());
    std::filesystem::current_path(root);
    ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root / "share").c_str(), 1);
  }
  ~Folder() {
    (void)files::TODO.close();
    std::error_code ec;
    std::filesystem::current_path("/", ec);
    std::filesystem::remove_all(root, ec);
  }
};

rt::Err openFresh() {
  (void)files::TODO.close();
  std::filesystem::remove("RO97.ZEZ");
  if (rt::Err e = files::TODO.create(); e != rt::Err::None) return e;
  return files::TODO.open();
}

void fill(int records = kRecords) {
  (void)db::LOGOUT(5, {&files::TODO});
  for (int i = 0; i < records; ++i) {
    files::TODO.clear();
    files::TDO.Done = static_cast<uint8_t>(i % 2);
    files::TDO.Priority = static_cast<uint8_t>(1 + i % 10);
    files::TDO.Category = "Category " + std::to_string(i % 17);
    files::TDO.ToDo = "Call supplier about order " + std::to_string(i) + ", \"urgent\"";
    files::TDO.CompletionDate = rt::DATE(1 + i % 12, 1 + i % 28, 2020 + i % 6);
    files::TDO.CompletionTime = (i % 24) * 360000 + 1;
    files::TDO.Notes = "Notes for item " + std::to_string(i) + "\r\nsecond line";
    (void)files::TODO.add();
  }
  (void)db::COMMIT();
}

std::vector<impex::ExportField> allFields(const impex::ImpexTable& t) {
  std::vector<impex::ExportField> out;
  for (const impex::ImpexField& f : t.fields) out.push_back({f.name, f.picture});
  return out;
}

void exportTo(const impex::ImpexTable& t, const std::string& path) {
  impex::ExportRun run(t, allFields(t), true);
  if (!run.begin(path)) std::abort();
  while (run.step(25) == impex::ExportRun::Step::More) {
  }
  if (!run.finish()) std::abort();
}

void BM_ExportTodo(benchmark::State& state) {
  Folder dir;
  const impex::ImpexTable& t = *impex::findImpexTable("TODO");
  if (openFresh() != rt::Err::None) return state.SkipWithError("open");
  fill();
  for (auto _ : state) exportTo(t, (dir.root / "todo.csv").string());
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_ExportTodo)->Unit(benchmark::kMillisecond)->Iterations(3);

std::string csvOfTodos(const Folder& dir, int records = kRecords) {
  const impex::ImpexTable& t = *impex::findImpexTable("TODO");
  if (openFresh() != rt::Err::None) std::abort();
  fill(records);
  const std::string path = (dir.root / "todo.csv").string();
  exportTo(t, path);
  return path;
}

// The check of an import file alone: every record of a CSV file read through CsvFileInput and
// CsvReader, as the import's first pass reads it. The file is written as bench/impex_program.py
// writes it (a spreadsheet's quoting: quotes doubled, a CR LF inside the notes), range(0) rows.
void BM_CsvCheck(benchmark::State& state) {
  Folder dir;
  const std::string path = (dir.root / "check.csv").string();
  {
    std::ofstream out(path, std::ios::binary);
    out << "TDO:ToDo,TDO:Priority,TDO:Category,TDO:Notes\r\n";
    for (int64_t i = 0; i < state.range(0); ++i)
      out << "\"Call supplier about order " << i << ", \"\"urgent\"\"\"," << 1 + i % 5 << ",Category " << i % 17
          << ",\"Notes for item " << i << "\r\nsecond line\"\r\n";
  }
  int64_t records = 0;
  for (auto _ : state) {
    impex::CsvFileInput input(path);
    impex::CsvReader reader(input.stream());
    impex::CsvRecord rec;
    impex::CsvReader::Result r;
    while ((r = reader.next(rec)) == impex::CsvReader::Result::Record) ++records;
    if (r != impex::CsvReader::Result::End) return state.SkipWithError(reader.error().c_str());
  }
  state.SetItemsProcessed(records);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(std::filesystem::file_size(path)));
}
BENCHMARK(BM_CsvCheck)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(5);

// A figure of /proc/self/status in bytes: VmRSS the resident memory now, VmHWM its peak since
// the last reset (clear_refs 5).
double statusBytes(const std::string& name) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(name + ":", 0) == 0) return std::stod(line.substr(name.size() + 1)) * 1024;
  return 0;
}
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

double seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Runs `script` through the command-line program `program` (sqlite3 or sqlcipher) on `db` in a
// process of its own; its wall time in seconds, or a negative one when it failed.
double runPeer(const std::string& program, const std::string& db, const std::string& script, const Folder& dir) {
  const std::string scriptPath = (dir.root / "peer.sql").string();
  std::ofstream(scriptPath) << script;
  std::filesystem::remove(db);
  std::filesystem::remove(db + "-wal");
  std::filesystem::remove(db + "-shm");
  const std::string cmd = program + " " + db + " < " + scriptPath + " > /dev/null";
  const auto s = std::chrono::steady_clock::now();
  if (std::system(cmd.c_str()) != 0) return -1;
  return seconds(s);
}

std::string quoted(const std::string& name) { return "\"" + name + "\""; }

// The peers' scripts. The table has the CSV's columns; "keys" gives it an index for each key of
// the to-do file (the same columns, case significant as those keys are) before the rows come;
// "encrypted" keys it as our data files are keyed (SQLCipher, pages of 8 KiB), in WAL mode with
// synchronous=NORMAL as ours. `csv` is read by .import; with `headerless` the file has no header
// line (the table exists already, and sqlcipher's .import would store the header as a row).
std::string peerScript(const std::vector<std::string>& columns, const std::string& csv, bool keys, bool encrypted) {
  std::string sql;
  if (encrypted) sql += "PRAGMA key = 'bench-owner';\nPRAGMA cipher_page_size = 8192;\n";
  if (keys) {
    sql += "PRAGMA journal_mode = WAL;\nPRAGMA synchronous = NORMAL;\n";
    std::string table = "CREATE TABLE todo(";
    for (size_t i = 0; i < columns.size(); ++i) table += (i ? ", " : "") + quoted(columns[i]);
    sql += table + ");\n";
    auto column = [&](std::string_view want) {
      for (const std::string& c : columns) {
        std::string plain = c.substr(c.find(':') == std::string::npos ? 0 : c.find(':') + 1);
        if (rt::UPPER(plain) == rt::UPPER(want)) return quoted(c);
      }
      return quoted(std::string(want));
    };
    const char* indexes[][3] = {{"Done", "Priority", "ToDo"}, {"Priority", "Done", "ToDo"}, {"ToDo", nullptr, nullptr},
                                {"Category", "Priority", "ToDo"}};
    int n = 0;
    for (const auto& parts : indexes) {
      std::string index = "CREATE INDEX key" + std::to_string(++n) + " ON todo(";
      for (int i = 0; i < 3 && parts[i]; ++i) index += (i ? ", " : "") + column(parts[i]);
      sql += index + ");\n";
    }
  }
  sql += ".mode csv\n.import " + csv + " todo\n";
  if (keys) sql += "PRAGMA wal_checkpoint(TRUNCATE);\n";
  return sql;
}

// The import of `rows` to-dos from a CSV file on disk, into an empty table, as ov_impex runs it:
// the check of the whole file, the storing, the finish, and the file closed, which waits for the
// copy of the import's WAL into the file (the check-point); the program's own start and its
// windows are not in it. Beside it in each iteration (untimed) the same rows imported by the
// command-line programs, each a process of its own started and timed from here:
//   plain_s      sqlite3 .import into a new table: no keys, no encryption, a rollback journal
//   keys_s       sqlite3: the table made first with an index for each of the file's four keys,
//                WAL and synchronous=NORMAL as ours, check-pointed at the end
//   keys_enc_s   the same through sqlcipher (SQLCipher 3.4.1, the library we use), keyed as our
//                data files are: keys and encryption, the peer that does what ours does
// and ratio_plain, ratio_keys, ratio_keys_enc ours over each (the last is the target's). peak_MB is
// the highest resident memory during our import, grew_MB how far it rose above the memory
// resident when it began; file_MB is the CSV's size. Each size in a process of its own
// (--benchmark_filter=BM_ImportTodo/400000/) gives peaks that compare.
void BM_ImportTodo(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  Folder dir;
  const impex::ImpexTable& t = *impex::findImpexTable("TODO");
  // The records are made and exported by a child process: this one then holds none of that
  // work's memory, and its peak is the import's own (run one size per process to compare them).
  const std::string path = (dir.root / "todo.csv").string();
  if (const pid_t child = ::fork(); child == 0) {
    (void)csvOfTodos(dir, rows);
    (void)files::TODO.close();
    ::_exit(0);
  } else if (int status = 0; child < 0 || ::waitpid(child, &status, 0) != child || status != 0) {
    return state.SkipWithError("making the CSV file failed");
  }
  const bool haveSqlite = std::system("command -v sqlite3 >/dev/null 2>&1") == 0;
  const bool haveSqlcipher = std::system("command -v sqlcipher >/dev/null 2>&1") == 0;
  impex::CsvRecord first, second;
  {
    std::ifstream in(path, std::ios::binary);
    impex::CsvReader r(in);
    (void)r.next(first);
    (void)r.next(second);
  }
  std::vector<std::string> columns;
  for (const impex::CsvField& f : first.fields) columns.push_back(f.text);
  // The rows without the header line, for the peers whose table is made before the import.
  const std::string body = (dir.root / "todo-rows.csv").string();
  {
    std::ifstream in(path, std::ios::binary);
    std::string header;
    std::getline(in, header);
    std::ofstream out(body, std::ios::binary);
    out << in.rdbuf();
  }
  const std::string db = (dir.root / "peer.db").string();
  double ours = 0, plain = 0, keyed = 0, keyedEnc = 0, peak = 0, grew = 0;
  for (auto _ : state) {
    if (openFresh() != rt::Err::None) return state.SkipWithError("open");
    impex::ImportLayout layout = impex::ImportLayout::fromSample(t, first, &second);
    layout.autoAssign(t);
    resetPeak();
    const double before = statusBytes("VmRSS");
    const auto start = std::chrono::steady_clock::now();
    {
      impex::ImportRun run(t, impex::CsvFile{path}, layout);
      impex::ImportRun::Step checked;
      while ((checked = run.check(25)) == impex::ImportRun::Step::More) {
      }
      if (checked != impex::ImportRun::Step::Done) return state.SkipWithError(run.error().c_str());
      while (run.step(25) == impex::ImportRun::Step::More) {
      }
      if (!run.finish()) return state.SkipWithError("import");
    }
    // The copy of a large import's WAL into the file goes on beside the program after the import
    // has reported; closing the file waits for it, as the program's end does.
    (void)files::TODO.close();
    const double took = seconds(start);
    const double top = statusBytes("VmHWM");
    peak = std::max(peak, top);
    grew = std::max(grew, top - before);
    // Counted after the peak is taken: the count reads every page of the table, into the cache.
    if (files::TODO.open() != rt::Err::None || files::TODO.records() != rows) return state.SkipWithError("import");
    (void)files::TODO.close();
    state.SetIterationTime(took);
    ours += took;
    if (haveSqlite) {
      const double a = runPeer("sqlite3", db, peerScript(columns, path, false, false), dir);
      const double b = runPeer("sqlite3", db, peerScript(columns, body, true, false), dir);
      if (a < 0 || b < 0) return state.SkipWithError("sqlite3 failed");
      plain += a;
      keyed += b;
    }
    if (haveSqlcipher) {
      const double c = runPeer("sqlcipher", db, peerScript(columns, body, true, true), dir);
      if (c < 0) return state.SkipWithError("sqlcipher failed");
      keyedEnc += c;
    }
  }
  const double n = static_cast<double>(state.iterations());
  state.SetItemsProcessed(state.iterations() * rows);
  state.counters["peak_MB"] = peak / (1024 * 1024);
  state.counters["grew_MB"] = grew / (1024 * 1024);
  state.counters["file_MB"] = static_cast<double>(std::filesystem::file_size(path)) / (1024 * 1024);
  if (plain > 0) {
    state.counters["plain_s"] = plain / n;
    state.counters["ratio_plain"] = ours / plain;
    state.counters["keys_s"] = keyed / n;
    state.counters["ratio_keys"] = ours / keyed;
  }
  if (keyedEnc > 0) {
    state.counters["keys_enc_s"] = keyedEnc / n;
    state.counters["ratio_keys_enc"] = ours / keyedEnc;
  }
  state.SetLabel(std::string("peers: plain=sqlite3 no keys, no encryption; keys=sqlite3 4 indexes, WAL; ") +
                 (haveSqlcipher ? "keys_enc=sqlcipher 4 indexes, WAL, AES" : "sqlcipher missing: no keys_enc"));
}
BENCHMARK(BM_ImportTodo)->Arg(10000)->Arg(kRecords)->Arg(4 * kRecords)->Arg(10 * kRecords)->UseManualTime()
    ->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
