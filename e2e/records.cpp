// e2e_records: prints the records of one data file as JSON lines, read through the table layer in
// a process of its own, as a later program would see them.
//
//   e2e_records FOLDER LABEL      e.g. e2e_records /tmp/data TODO
//
// One line per record in file order: {"Field": "text", ...}, fields named without their prefix,
// numbers, dates and times as the table layer gives them as text (dates as day numbers). The file
// is opened read-only and shared; nothing is created or written. Exit code 0, or 2 with a message
// on stderr when the folder or the file cannot be opened.
//
//   e2e_records --serve
//
// The same for many requests, each read from stdin as a line "FOLDER<TAB>LABEL" and answered by a
// process of its own, forked from this one before it has touched any data file: a new process, as
// a later program is, without loading the libraries again (most of a run's processor time). The
// answer on stdout: that process's output, a NUL byte, "EXIT-CODE ERROR-LENGTH\n" and its stderr
// output of that length.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "datalib/files.h"
#include "platform/rt/record.h"

namespace {

std::string json(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

std::string trimmed(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  return s;
}

int printRecords(const char* folder, const char* labelText) {
  if (::chdir(folder) != 0) {
    std::fprintf(stderr, "e2e_records: no folder %s\n", folder);
    return 2;
  }
  const std::string_view label = labelText;
  ov::db::File* file = nullptr;
  for (ov::db::File* f : ov::files::dataFiles())
    if (label == f->label()) file = f;
  if (file == nullptr) {
    std::fprintf(stderr, "e2e_records: no data file %s\n", labelText);
    return 2;
  }
  if (ov::rt::Err e = file->open(ov::db::kReadOnly | ov::db::kDenyNone); e != ov::rt::Err::None) {
    std::fprintf(stderr, "e2e_records: %s does not open: error %d\n", labelText, static_cast<int>(e));
    return 2;
  }
  const ov::rt::RecordDesc& rec = file->record();
  (void)file->set();
  while (file->next() == ov::rt::Err::None) {
    std::string line = "{";
    for (const ov::rt::FieldDesc& f : rec.fields) {
      std::string_view name = f.name;
      if (auto colon = name.find(':'); colon != std::string_view::npos) name.remove_prefix(colon + 1);
      for (int i = 0; i < f.dim; ++i) {
        if (line.size() > 1) line += ",";
        std::string key(name);
        if (f.dim > 1) key += "[" + std::to_string(i + 1) + "]";
        line += json(key) + ":" + json(trimmed(ov::rt::fieldText(file->buffer(), f, i)));
      }
    }
    std::printf("%s}\n", line.c_str());
  }
  (void)file->close();
  return 0;
}

// Answers requests until stdin ends (see the top of the file).
int serve() {
  // The data files' key, derived once here rather than in each request's process: a few
  // milliseconds of processor time a request, and a journey that waits on a record asks again and
  // again. The key is all the processes share; no data file is touched before a fork.
  if (const auto owner = ov::files::CONFIGURATION.decl().owner) {
    const ov::db::OwnerKeyAhead key(owner());
  }
  char* line = nullptr;
  size_t size = 0;
  ssize_t length;
  while ((length = ::getline(&line, &size, stdin)) > 0) {
    std::string request(line, static_cast<size_t>(length));
    while (!request.empty() && (request.back() == '\n' || request.back() == '\r')) request.pop_back();
    const size_t tab = request.find('\t');
    FILE* errors = std::tmpfile();
    int code = 2;
    if (tab == std::string::npos || errors == nullptr) {
      if (errors) std::fprintf(errors, "e2e_records: a request is FOLDER<TAB>LABEL\n");
    } else {
      request[tab] = '\0';
      std::fflush(stdout);
      const pid_t child = ::fork();
      if (child == 0) {
        ::dup2(::fileno(errors), 2);
        const int rc = printRecords(request.c_str(), request.c_str() + tab + 1);
        std::fflush(stdout);
        std::fflush(stderr);
        std::_Exit(rc);
      }
      int status = 0;
      if (child < 0) {
        std::fprintf(errors, "e2e_records: no process for the request\n");
      } else if (::waitpid(child, &status, 0) == child) {
        code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
    }
    std::string text;
    if (errors) {
      std::fflush(errors);
      std::rewind(errors);
      char buffer[4096];
      size_t got;
      while ((got = std::fread(buffer, 1, sizeof buffer, errors)) > 0) text.append(buffer, got);
      std::fclose(errors);
    }
    std::fputc('\0', stdout);
    std::printf("%d %zu\n", code, text.size());
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
  }
  std::free(line);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string_view(argv[1]) == "--serve") return serve();
  if (argc != 3) {
    std::fprintf(stderr, "usage: e2e_records FOLDER LABEL\n       e2e_records --serve\n");
    return 2;
  }
  return printRecords(argv[1], argv[2]);
}
