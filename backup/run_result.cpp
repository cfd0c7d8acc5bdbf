/*
 * Gathers the outcome of one run in a record shared by the whole process and writes it out again
 * after each change, so the file is up to date even if the run ends early. Until beginRunResult is
 * called, errors and notes are only collected and nothing is written; that call also empties the
 * record, so it has to come before the first report.
 */
#include "backup/run_result.h"

#include <unistd.h>

#include "backup/backup_zip_class.h"
#include "platform/rt/ini.h"
#include "platform/rt/paths.h"

namespace ov::backup {

namespace {

struct RunResult {
  bool begun = false;
  std::string error, note;
};

RunResult& result() {
  static RunResult r;
  return r;
}

std::string oneLine(std::string_view text) {
  std::string line(text);
  for (char& c : line)
    if (c == '|' || c == '\n' || c == '\r') c = ' ';
  const size_t end = line.find_last_not_of(' ');
  // Text that is empty or all blanks gives npos and becomes ""; "a|b " becomes "a b".
  line.resize(end == std::string::npos ? 0 : end + 1);
  return line;
}

void save() {
  const RunResult& r = result();
  if (!r.begun) return;
  const rt::Err err = rt::putIniValues(
      kRunResultSection, {{"Pid", std::to_string(::getpid())}, {"Error", r.error}, {"Note", r.note}}, runResultPath(),
      rt::IniFlush::Unflushed);
  if (err != rt::Err::None) quietLog(std::string(kRunResultFile) + ": the result of this run could not be written");
}

}  // namespace

std::string runResultPath() { return rt::configFolder() + "/" + kRunResultFile; }

void beginRunResult() {
  result() = RunResult{};
  result().begun = true;
  save();
}

void resultError(std::string_view text) {
  RunResult& r = result();
  if (!r.error.empty()) return;
  r.error = oneLine(text);
  save();
}

void resultNote(std::string_view text) {
  RunResult& r = result();
  const std::string line = oneLine(text);
  if (line.empty()) return;
  r.note += (r.note.empty() ? "" : " ") + line;
  save();
}

}  // namespace ov::backup
