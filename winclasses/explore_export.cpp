/*
 * Writes rows of text cells as an HTML table or as separated text, pulling them one at a time from
 * the caller's row callback. Both writers open a TempFile, write the header row if asked, then for
 * each row format it, write it, check the stream, count it and report progress. The commit comes
 * only after the last row, so a failed stream or a stop from the progress callback returns without
 * it. Cells are trimmed first, then escaped or quoted for the format.
 */
#include "winclasses/explore_export.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "platform/rt/file_replacement.h"
#include "platform/rt/fixed_string.h"
#include "platform/rt/partial_file.h"

namespace ov::winclasses {

namespace {

constexpr std::string_view kEol = "\r\n";

std::string cell(std::string_view v) {
  v = rt::clipView(v);
  // A value of nothing but spaces must become empty here, since substr with npos would throw.
  size_t b = v.find_first_not_of(' ');
  v = b == std::string_view::npos ? std::string_view() : v.substr(b);
  return std::string(v);
}

// Writes to a file beside the target and puts it in the target's place once complete: through
// a symbolic link onto the file it leads to, into a named pipe or a device as it stands
// (rt::FileReplacement).
class TempFile {
 public:
  explicit TempFile(const std::string& path) : m_file(path) {
    if (!m_file.open()) {
      // Marks the stream failed so that ok() is false and the writers return before writing
      // anything.
      m_out.setstate(std::ios::failbit);
      return;
    }
    m_out.open(m_file.tempPath(), std::ios::binary | std::ios::trunc);
  }
  std::ofstream& out() { return m_out; }
  bool ok() const { return m_out.good(); }
  // Why the file could not be made, written or put in place ("" when it could).
  const std::string& error() const { return m_file.error(); }
  // Flushes and closes before the replacement, because buffered bytes can still fail to reach the
  // disk at either step. A stream failure gives FileSystem, a failed replacement NoAccess.
  rt::Err commit() {
    m_out.flush();
    if (!m_out.good()) return failed();
    m_out.close();
    if (m_out.fail()) return failed();
    if (!m_file.commit()) return rt::Err::NoAccess;
    return rt::Err::None;
  }
  // Gives up when the stream has failed (a full disk), with the system's reason, taken as the
  // failure is met: the rows after it are not read in vain, and error() says why.
  bool broken() {
    if (m_out.good()) return false;
    (void)failed();
    return true;
  }

 private:
  rt::Err failed() {
    // Taken before any other call can change errno; a zero becomes EIO so that a reason is still
    // recorded.
    const int e = errno;
    m_file.fail(e != 0 ? e : EIO);
    return rt::Err::FileSystem;
  }

  // Declared before the stream, so it is destroyed after it: the stream is closed by the time the
  // temporary is removed.
  rt::FileReplacement m_file;  // removes what it made unless committed
  std::ofstream m_out;
};

// Chooses the code once opening has failed: NoPath when the path names a folder that is not there,
// otherwise NoAccess, also for a bare file name. The error_code overload keeps the check from
// throwing.
rt::Err openError(const std::string& path) {
  std::error_code ec;
  std::filesystem::path p(path);
  if (p.has_parent_path() && !std::filesystem::is_directory(p.parent_path(), ec)) return rt::Err::NoPath;
  return rt::Err::NoAccess;
}

}  // namespace

std::string htmlEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string csvField(std::string_view value, std::string_view separator) {
  // The empty separator is tested apart because find would match it in every value and quote them
  // all.
  bool quote = value.find('"') != std::string_view::npos || value.find('\n') != std::string_view::npos ||
               value.find('\r') != std::string_view::npos ||
               (!separator.empty() && value.find(separator) != std::string_view::npos) ||
               (!value.empty() && (value.front() == ' ' || value.back() == ' '));
  if (!quote) return std::string(value);
  std::string out = "\"";
  for (char c : value) {
    // A quote inside the value is doubled: a"b becomes "a""b".
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

rt::Err writeHtmlExport(const std::string& path, std::string_view title, const std::vector<std::string>& headers,
                        bool withHeader, const ExportRows& rows, int& written, const ExportProgress& progress,
                        std::string* why) {
  written = 0;
  TempFile f(path);
  if (!f.ok()) {
    if (why) *why = f.error();
    return openError(path);
  }
  std::ofstream& out = f.out();
  std::string t = htmlEscape(rt::clipView(title));
  out << "<html><head><meta charset=\"utf-8\"><title>" << t
      << "</title></head><body bgcolor=\"#FFFFFF\"><div align=\"left\"><font face=\"Arial\">" << kEol;
  out << "<H1 align=\"center\">" << t << "</H1><P>" << kEol;
  out << "<table border=\"1\" style=\"border-collapse: collapse\" bordercolor=\"#000080\" width=\"100\" "
         "id=\"AutoNumber1\" cellpadding=\"2\">"
      << kEol;
  std::string line;
  // Appends `before` + value + `after`, starting a new line before the value when the line would
  // grow past the limit.
  auto append = [&](std::string_view before, const std::string& value, std::string_view after) {
    line += before;
    // The value is never split, so one longer than the limit still goes out whole; `after` is not
    // counted.
    if (line.size() + value.size() > kExportHtmlLineMax) {
      out << line << kEol;
      line.clear();
    }
    line += value;
    line += after;
  };
  if (withHeader) {
    line = "<tr>";
    for (const std::string& h : headers) {
      std::string v = htmlEscape(cell(h));
      // The filler is chosen after escaping, or its ampersand would be escaped too.
      append("<td bgcolor=\"#FFFF99\"><b><font face=\"Arial\" size=\"2\">", v.empty() ? "&nbsp" : v,
             "</font></b></td> ");
    }
    line += "</tr>";
    out << line << kEol;
  }
  std::vector<std::string> cells;
  // An empty callback counts as no rows and leaves a table without data.
  while (rows && rows(cells)) {
    line = "<tr>";
    for (const std::string& c : cells) {
      std::string v = htmlEscape(cell(c));
      append("<td bgcolor=\"#FFFFCC\"><font face=\"Arial\" size=\"2\">", v.empty() ? "&nbsp" : v, "</font></td>");
    }
    line += "</tr>";
    out << line << kEol;
    if (f.broken()) {
      if (why) *why = f.error();
      return rt::Err::FileSystem;
    }
    ++written;
    if (progress && !progress(written)) return rt::Err::NotAvailable;  // stopped: the temporary goes
    cells.clear();
  }
  out << "</table>" << kEol;
  out << "</font></div></body></html>" << kEol;
  const rt::Err err = f.commit();
  if (err != rt::Err::None && why) *why = f.error();
  return err;
}

rt::Err writeCsvExport(const std::string& path, std::string_view separator, const std::vector<std::string>& headers,
                       bool withHeader, const ExportRows& rows, int& written, const ExportProgress& progress,
                       std::string* why) {
  written = 0;
  TempFile f(path);
  if (!f.ok()) {
    if (why) *why = f.error();
    return openError(path);
  }
  std::ofstream& out = f.out();
  // Seven digits hold the place of the count, which is known only after the last row.
  out << "# Records=9999999" << kEol;
  auto line = [&](const std::vector<std::string>& values) {
    std::string s;
    for (size_t i = 0; i < values.size(); ++i) {
      if (i) s += separator;
      s += csvField(cell(values[i]), separator);
    }
    out << s << kEol;
  };
  if (withHeader) line(headers);
  std::vector<std::string> cells;
  while (rows && rows(cells)) {
    line(cells);
    if (f.broken()) {
      if (why) *why = f.error();
      return rt::Err::FileSystem;
    }
    ++written;
    if (progress && !progress(written)) return rt::Err::NotAvailable;  // stopped: the temporary goes
    cells.clear();
  }
  // Overwrites the placeholder at byte 10 with the same width, so nothing after it moves: 42 rows
  // give 0000042, the header not counted. A larger count would not fit, and the nines stay.
  if (written <= 9999999) {
    char count[16];
    std::snprintf(count, sizeof count, "%07d", written);
    out.seekp(static_cast<std::streamoff>(std::string_view("# Records=").size()));
    out << count;
  }
  const rt::Err err = f.commit();
  if (err != rt::Err::None && why) *why = f.error();
  return err;
}

}  // namespace ov::winclasses
