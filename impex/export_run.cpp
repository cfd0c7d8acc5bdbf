#include "impex/export_run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "datalib/files.h"
#include "platform/rt/err.h"
#include "platform/rt/file_replacement.h"

namespace ov::impex {

ExportRun::ExportRun(const ImpexTable& table, std::vector<ExportField> fields, bool header)
    : m_table(table), m_fields(std::move(fields)), m_header(header) {
  for (const ExportField& f : m_fields) {
    const ImpexField* field = m_table.field(f.name);
    m_descs.push_back(field ? field->desc : nullptr);
  }
}

ExportRun::~ExportRun() { abandon(); }

namespace {
// The reason of a file's "Cannot write <file>: <reason>".
std::string reasonOf(const rt::FileReplacement& file) {
  const std::string& e = file.error();
  const std::string lead = "Cannot write " + file.target() + ": ";
  return e.rfind(lead, 0) == 0 ? e.substr(lead.size()) : e;
}
}  // namespace

bool ExportRun::fail(std::string text) {
  m_error = std::move(text);
  return false;
}

bool ExportRun::begin(const std::string& path) {
  for (size_t i = 0; i < m_descs.size(); ++i)
    if (m_descs[i] == nullptr) return fail("No field " + m_fields[i].name + " in " + m_table.label);
  m_path = path;
  // A name of its own beside the target (never a file that is there already); it takes the
  // target's place once the export is whole: through a symbolic link onto its file, into a named
  // pipe or a device as it stands. One left by a killed export goes as the next export onto the
  // same file begins.
  m_file = std::make_unique<rt::FileReplacement>(path);
  if (!m_file->open()) {
    const std::string why = reasonOf(*m_file);
    m_file.reset();
    return fail("Cannot CREATE " + path + ": " + why);
  }
  m_out = m_file->fd();
  if (m_header) {
    m_line.start();
    for (const ExportField& f : m_fields) m_line.appendHeader(f.name);
    if (!writeLine()) return false;
  }
  m_total = m_table.file->records();
  if (rt::Err err = m_table.file->set(m_table.readKey); err != rt::Err::None)
    return fail("Record Retrieval Error: " + rt::ERROR() + " (" + std::to_string(static_cast<int>(err)) + ")");
  return true;
}

bool ExportRun::writeLine() {
  m_pending += m_line.line();
  m_pending += kCsvLineEnd;
  return m_pending.size() < kWriteChunk || flush();
}

bool ExportRun::flush() {
  while (!m_pending.empty()) {
    const ssize_t n = ::pwrite(m_out, m_pending.data(), m_pending.size(), m_written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int code = n < 0 ? errno : ENOSPC;
      m_writeFailed = true;
      return fail("Cannot ADD to " + m_path + ": Error #" + std::to_string(code) + " - " + std::strerror(code));
    }
    m_written += n;
    m_pending.erase(0, static_cast<size_t>(n));
  }
  m_writeFailed = false;
  return true;
}

bool ExportRun::retryWrite() {
  if (m_out < 0) return false;
  m_error.clear();
  return flush();
}

ExportRun::Step ExportRun::step(int maxRecords) {
  if (m_out < 0 || m_writeFailed) return Step::Failed;
  if (m_atEnd) return Step::Done;
  auto* rec = m_table.buffer();
  for (int n = 0; n < maxRecords; ++n) {
    rt::Err err = m_table.file->next();
    if (err == rt::Err::NotAvailable) {
      m_atEnd = true;
      return Step::Done;
    }
    if (err != rt::Err::None) {
      m_readFailed = true;
      m_atEnd = true;  // as at the end of the table: what was written is kept
      fail(std::string("Error: (") + rt::ERROR() + " (" + std::to_string(static_cast<int>(err)) +
           ")) attempting to access a record from the " + m_table.label + " file.  Returning to previous window.");
      return Step::Failed;
    }
    // A repeat rule stored with a NUL first character is written as blanks.
    if (m_table.file == &files::SCHEDULE && files::SCH.MonthRepeat.data()[0] == '\0')
      files::SCH.MonthRepeat.clear();
    m_line.start();
    for (size_t i = 0; i < m_descs.size(); ++i)
      m_line.appendField(rec, *m_descs[i], m_fields[i].picture);
    if (!writeLine()) return Step::Failed;
    ++m_done;
  }
  return Step::More;
}

bool ExportRun::finish() {
  if (m_out < 0) return fail(m_error.empty() ? "The export file is not open" : m_error);
  if (!flush()) return false;  // the file stays open: the write may be tried again
  m_out = -1;
  const bool done = m_file->commit();  // on failure the temporary goes: the target stays as it was
  const std::string why = reasonOf(*m_file);
  m_file.reset();
  return done || fail("Cannot CLOSE " + m_path + ": " + why);
}

void ExportRun::abandon() {
  m_out = -1;
  m_file.reset();  // the temporary goes; the target is untouched
}

}  // namespace ov::impex
