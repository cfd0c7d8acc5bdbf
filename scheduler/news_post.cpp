#include "scheduler/news_post.h"

#include <netdb.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <string_view>

namespace ov::scheduler {
namespace {

constexpr int kReplySeconds = 60;

std::string oneLine(std::string_view value) {
  std::string out;
  for (char c : value) out += (c == '\r' || c == '\n') ? ' ' : c;
  return out;
}

class Connection {
 public:
  ~Connection() {
    if (m_fd >= 0) ::close(m_fd);
  }

  // "" when connected, otherwise why not.
  std::string open(const std::string& server) {
    std::string host = server, port = "119";
    if (const size_t colon = server.rfind(':'); colon != std::string::npos && server.find(':') == colon) {
      host = server.substr(0, colon);
      port = server.substr(colon + 1);
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (const int rc = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found); rc != 0)
      return "the news server " + server + " was not found (" + ::gai_strerror(rc) + ")";
    int err = 0;
    for (addrinfo* a = found; a && m_fd < 0; a = a->ai_next) {
      const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
      if (fd < 0) {
        err = errno;
        continue;
      }
      timeval t{kReplySeconds, 0};
      (void)::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
      (void)::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &t, sizeof t);
      if (::connect(fd, a->ai_addr, a->ai_addrlen) == 0) {
        m_fd = fd;
      } else {
        err = errno;
        ::close(fd);
      }
    }
    ::freeaddrinfo(found);
    if (m_fd < 0) return "the news server " + server + " did not answer (" + std::strerror(err) + ")";
    return {};
  }

  bool send(std::string_view text) {
    while (!text.empty()) {
      const ssize_t n = ::send(m_fd, text.data(), text.size(), MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      text.remove_prefix(size_t(n));
    }
    return true;
  }

  // The next reply line without its line end; empty when the connection failed.
  std::string reply() {
    for (;;) {
      if (const size_t end = m_in.find('\n'); end != std::string::npos) {
        std::string line = m_in.substr(0, end);
        m_in.erase(0, end + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return line;
      }
      char buf[1024];
      const ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return {};
      m_in.append(buf, size_t(n));
    }
  }

 private:
  int m_fd = -1;
  std::string m_in;
};

std::string rfcDate() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  (void)::localtime_r(&now, &tm);
  char buf[64];
  (void)std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S %z", &tm);
  return buf;
}

}  // namespace

std::string PostNewsArticle(const NewsArticle& a) {
  Connection c;
  if (std::string why = c.open(a.server); !why.empty()) return why;
  auto refused = [&](const std::string& step, const std::string& line) {
    return "the news server " + a.server + " refused " + step + ": " + (line.empty() ? "no reply" : line);
  };
  // Sends a command and expects a reply starting with one of `codes`; "" when it did.
  auto command = [&](const std::string& text, std::initializer_list<const char*> codes, const std::string& step) {
    if (!text.empty() && !c.send(text + "\r\n")) return refused(step, "");
    const std::string line = c.reply();
    for (const char* code : codes)
      if (line.rfind(code, 0) == 0) return std::string();
    return refused(step, line);
  };
  if (std::string why = command("", {"200"}, "posting"); !why.empty()) return why;
  if (!a.user.empty()) {
    if (!c.send("AUTHINFO USER " + oneLine(a.user) + "\r\n")) return refused("the log-on", "");
    const std::string line = c.reply();
    if (line.rfind("381", 0) == 0) {
      if (std::string why = command("AUTHINFO PASS " + oneLine(a.password), {"281"}, "the log-on"); !why.empty())
        return why;
    } else if (line.rfind("281", 0) != 0) {
      return refused("the log-on", line);
    }
  }
  if (std::string why = command("POST", {"340"}, "the article"); !why.empty()) return why;
  std::string text = "From: " + oneLine(a.from) + "\r\nNewsgroups: " + oneLine(a.newsgroups) +
                     "\r\nSubject: " + oneLine(a.subject) + "\r\nDate: " + rfcDate() + "\r\n";
  if (!a.organization.empty()) text += "Organization: " + oneLine(a.organization) + "\r\n";
  text += "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n";
  // Each body line ends in CR LF; a line that starts with a dot gets a second one.
  size_t start = 0;
  while (start < a.body.size()) {
    size_t end = a.body.find('\n', start);
    if (end == std::string::npos) end = a.body.size();
    std::string line = a.body.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line.front() == '.') text += '.';
    text += line + "\r\n";
    start = end + 1;
  }
  if (std::string why = command(text + ".", {"240"}, "the article"); !why.empty()) return why;
  (void)c.send("QUIT\r\n");  // the article is posted; a lost goodbye changes nothing
  return {};
}

}  // namespace ov::scheduler
