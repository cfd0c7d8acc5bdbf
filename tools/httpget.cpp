// httpget URL FILE [/AUTO]: downloads URL into FILE, the way the "HTTP Download" script step
// starts it. The file appears whole or not at all: the transfer goes to a temporary file beside
// it, renamed over FILE once complete (through a symbolic link, over the file it leads to; a
// named pipe, device or folder of that name is refused). Redirects are followed. "/AUTO" asks for no questions; this
// program never asks any, so it is accepted and changes nothing.
//
// A server that keeps silent (never answers, or stops sending part-way) ends the download after
// 60 seconds without a byte, as a failure; OV_HTTPGET_TIMEOUT (whole seconds, at least 1) sets
// another wait, for the connection too.
//
// Exit codes: 0 downloaded; 1 wrong arguments; 2 the server or the network failed (an HTTP status
// of 400 or above counts); 3 the file could not be written. The reason goes to standard error.
#include <curl/curl.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/rt/partial_file.h"
#include "platform/rt/paths.h"
#include "platform/rt/process.h"
#include "platform/rt/text.h"

namespace {

constexpr int kOk = 0, kUsage = 1, kTransfer = 2, kWrite = 3;
constexpr long kSilenceSeconds = 60;

// How long the server may keep silent: OV_HTTPGET_TIMEOUT when it is a whole number above 0.
long silenceSeconds() {
  const char* v = std::getenv("OV_HTTPGET_TIMEOUT");
  if (v == nullptr || *v == '\0') return kSilenceSeconds;
  char* end = nullptr;
  const long n = std::strtol(v, &end, 10);
  return *end == '\0' && n > 0 ? n : kSilenceSeconds;
}

size_t writeTo(char* data, size_t size, size_t count, void* file) {
  return std::fwrite(data, size, count, static_cast<FILE*>(file)) * size;
}

int usage() {
  std::fprintf(stderr, "usage: httpget URL FILE [/AUTO]\n");
  return kUsage;
}

// Follows `path` through symbolic links to the name of what they lead to (which need not exist
// yet); false for links that lead round in a circle.
bool resolveLinks(std::string path, std::string& out) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      out = path;
      return true;
    }
    std::string to(static_cast<size_t>(st.st_size > 0 ? st.st_size : 4096) + 1, '\0');
    const ssize_t n = ::readlink(path.c_str(), to.data(), to.size());
    if (n < 0) {
      out = path;
      return true;
    }
    to.resize(static_cast<size_t>(n));
    const size_t slash = path.rfind('/');
    path = to.starts_with('/') || slash == std::string::npos ? to : path.substr(0, slash + 1) + to;
  }
  return false;
}

const char* kindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a named pipe";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  return "something else";
}

}  // namespace

int main(int argc, char** argv) {
  ov::rt::failWritesPastTheFileSizeLimit();
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (ov::rt::UPPER(a) == "/AUTO") continue;
    args.push_back(a);
  }
  if (args.size() != 2 || args[0].empty() || args[1].empty()) return usage();
  const std::string& url = args[0];
  // The file of exactly that name: a file beside it whose name differs only in case is another
  // file, and is left alone. A symbolic link is written through: the file it leads to is replaced
  // and the link stays. In a Linux path ":" and "\" are letters of a name.
  std::string target;
  if (!resolveLinks(ov::rt::givenPath(args[1]), target)) {
    std::fprintf(stderr, "httpget: %s: the symbolic links lead round in a circle; nothing was written\n",
                 args[1].c_str());
    return kWrite;
  }
  struct stat st;
  const bool existed = ::stat(target.c_str(), &st) == 0;
  if (existed && !S_ISREG(st.st_mode)) {
    std::fprintf(stderr, "httpget: %s is %s, not a file; nothing was written\n", target.c_str(), kindOf(st.st_mode));
    return kWrite;
  }
  // The transfer goes to a partial file beside the target (renamed over it at the end), whose name
  // fits a folder however long the target's. One left by a download that was killed goes at the
  // next download onto the same target.
  std::string temp;
  const int fd = ov::rt::makePartial(target, temp);
  if (fd < 0) {
    std::perror(target.c_str());
    return kWrite;
  }
  // The file keeps its permissions when replaced; a new one gets those any new file gets.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  (void)::fchmod(fd, existed ? (st.st_mode & 07777) : (0666 & ~mask));
  FILE* out = ::fdopen(fd, "wb");
  if (!out) {
    std::perror(temp.c_str());
    ::close(fd);
    ::unlink(temp.c_str());
    return kWrite;
  }

  curl_global_init(CURL_GLOBAL_DEFAULT);
  CURL* curl = curl_easy_init();
  char error[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 20L);
  curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
  const long silence = silenceSeconds();
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, silence);
  // Less than a byte a second over the whole wait: the answer or the rest of the file is not coming.
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, silence);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, writeTo);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, out);
  const CURLcode rc = curl_easy_perform(curl);
  curl_easy_cleanup(curl);
  curl_global_cleanup();

  const bool written = std::fflush(out) == 0 && ::fsync(::fileno(out)) == 0;
  std::fclose(out);
  if (rc != CURLE_OK) {
    ::unlink(temp.c_str());
    if (rc == CURLE_OPERATION_TIMEDOUT)
      std::fprintf(stderr, "httpget: %s: the server sent nothing for %ld seconds; nothing was written\n", url.c_str(),
                   silence);
    else
      std::fprintf(stderr, "httpget: %s: %s\n", url.c_str(), error[0] ? error : curl_easy_strerror(rc));
    return rc == CURLE_WRITE_ERROR ? kWrite : kTransfer;
  }
  if (!written || ::rename(temp.c_str(), target.c_str()) != 0) {
    std::perror(target.c_str());
    ::unlink(temp.c_str());
    return kWrite;
  }
  return kOk;
}
