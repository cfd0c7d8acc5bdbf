#include "scheduler/news_post.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/libs/smtp/mime.h"
#include "platform/rt/text.h"
#include "platform/rt/tls_memory.h"

namespace ov::scheduler {
namespace {

using Clock = std::chrono::steady_clock;

// A reply, a whole multi-line one included, must be complete within this time.
constexpr auto kReplyTime = std::chrono::seconds(60);
// A reply line is at most 512 bytes with its line end; a line longer than this is no reply.
constexpr size_t kMaxReplyLine = 512;
constexpr size_t kMaxCapabilityLines = 256;

std::string oneLine(std::string_view value) {
  std::string out;
  for (char c : value) out += (c == '\r' || c == '\n') ? ' ' : c;
  return out;
}

std::string openSslError() {
  const unsigned long e = ERR_peek_last_error();
  if (e == 0) return "no further detail";
  char text[256];
  ERR_error_string_n(e, text, sizeof text);
  return text;
}

// One connection to the news server, in clear text or, once switched, over TLS. Every wait is
// bounded by the deadline of the reply it waits for.
class Connection {
 public:
  ~Connection() {
    if (m_ssl) {
      (void)SSL_shutdown(m_ssl.get());  // best effort: the goodbye is sent or not
      m_ssl.reset();
    }
    if (m_fd >= 0) ::close(m_fd);
  }

  // "" when connected, otherwise why not.
  std::string open(const std::string& host, const std::string& port, const std::string& server) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (const int rc = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found); rc != 0)
      return "the news server " + server + " was not found (" + ::gai_strerror(rc) + ")";
    int err = 0;
    for (addrinfo* a = found; a && m_fd < 0; a = a->ai_next) {
      const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
      if (fd < 0) {
        err = errno;
        continue;
      }
      if (::connect(fd, a->ai_addr, a->ai_addrlen) == 0 || (errno == EINPROGRESS && connected(fd, err))) {
        m_fd = fd;
      } else {
        if (errno != EINPROGRESS) err = errno;
        ::close(fd);
      }
    }
    ::freeaddrinfo(found);
    if (m_fd < 0) return "the news server " + server + " did not answer (" + std::strerror(err) + ")";
    m_host = host;
    return {};
  }

  // Switches to TLS: "" when done, otherwise why not. The certificate must lead to an authority
  // the system trusts (SSL_CERT_FILE and SSL_CERT_DIR name others) and be for the host.
  std::string startTls() {
    static SSL_CTX* ctx = [] {
      SSL_CTX* c = SSL_CTX_new(TLS_client_method());
      if (!c) return c;
      SSL_CTX_set_min_proto_version(c, TLS1_2_VERSION);
      SSL_CTX_set_verify(c, SSL_VERIFY_PEER, nullptr);
      SSL_CTX_set_default_verify_paths(c);
      SSL_CTX_set_mode(c, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
      return c;
    }();
    ERR_clear_error();
    if (!ctx) return "TLS could not be set up (" + openSslError() + ")";
    m_ssl.reset(SSL_new(ctx));
    if (!m_ssl || SSL_set_fd(m_ssl.get(), m_fd) != 1) return "TLS could not be set up (" + openSslError() + ")";
    X509_VERIFY_PARAM* param = SSL_get0_param(m_ssl.get());
    in_addr a4{};
    in6_addr a6{};
    if (::inet_pton(AF_INET, m_host.c_str(), &a4) == 1 || ::inet_pton(AF_INET6, m_host.c_str(), &a6) == 1) {
      X509_VERIFY_PARAM_set1_ip_asc(param, m_host.c_str());
    } else {
      X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
      X509_VERIFY_PARAM_set1_host(param, m_host.c_str(), m_host.size());
      SSL_set_tlsext_host_name(m_ssl.get(), m_host.c_str());
    }
    SSL_set_connect_state(m_ssl.get());
    const Clock::time_point deadline = Clock::now() + kReplyTime;
    for (;;) {
      const int rc = SSL_do_handshake(m_ssl.get());
      if (rc == 1) return {};
      const int err = SSL_get_error(m_ssl.get(), rc);
      if ((err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE) &&
          wait(err == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, deadline))
        continue;
      std::string why;
      if (const long verify = SSL_get_verify_result(m_ssl.get()); verify != X509_V_OK)
        why = std::string("its certificate was refused: ") + X509_verify_cert_error_string(verify);
      else if (err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE)
        why = "it did not answer in time";
      else
        why = openSslError();
      m_ssl.reset();
      return why;
    }
  }

  bool secure() const { return m_ssl != nullptr; }

  bool send(std::string_view text) {
    const Clock::time_point deadline = Clock::now() + kReplyTime;
    while (!text.empty()) {
      ssize_t n;
      if (m_ssl) {
        ERR_clear_error();
        const int rc = SSL_write(m_ssl.get(), text.data(), int(std::min<size_t>(text.size(), 1 << 20)));
        if (rc <= 0) {
          const int err = SSL_get_error(m_ssl.get(), rc);
          if ((err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE) &&
              wait(err == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, deadline))
            continue;
          return false;
        }
        n = rc;
      } else {
        n = ::send(m_fd, text.data(), text.size(), MSG_NOSIGNAL);
        if (n < 0 && (errno == EINTR || ((errno == EAGAIN || errno == EWOULDBLOCK) && wait(POLLOUT, deadline))))
          continue;
        if (n <= 0) return false;
      }
      text.remove_prefix(size_t(n));
    }
    return true;
  }

  // The next reply line without its line end, read by `deadline`. Empty with `failure` set when
  // the connection failed, the time ran out or the line was longer than a reply line can be.
  std::string reply(Clock::time_point deadline, std::string& failure) {
    failure.clear();
    size_t searched = 0;
    for (;;) {
      if (const size_t end = m_in.find('\n', searched); end != std::string::npos) {
        std::string line = m_in.substr(0, end);
        m_in.erase(0, end + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return line;
      }
      searched = m_in.size();
      if (m_in.size() >= kMaxReplyLine) {
        failure = "it sent a reply line longer than " + std::to_string(kMaxReplyLine) + " bytes";
        return {};
      }
      char buf[1024];
      ssize_t n;
      if (m_ssl) {
        ERR_clear_error();
        const int rc = SSL_read(m_ssl.get(), buf, sizeof buf);
        if (rc <= 0) {
          const int err = SSL_get_error(m_ssl.get(), rc);
          if ((err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE) &&
              wait(err == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, deadline))
            continue;
          failure = (err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE) ? "it did not answer in time"
                                                                                 : "the connection broke";
          return {};
        }
        n = rc;
      } else {
        n = ::recv(m_fd, buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
          if (wait(POLLIN, deadline)) continue;
          failure = "it did not answer in time";
          return {};
        }
        if (n <= 0) {
          failure = "the connection broke";
          return {};
        }
      }
      m_in.append(buf, size_t(n));
    }
  }

  // Bytes received but not yet taken as lines: none may be left when the connection switches to
  // TLS, or they would pass for the server's words.
  bool hasPending() const { return !m_in.empty(); }

 private:
  struct SslFree {
    void operator()(SSL* s) const { SSL_free(s); }
  };

  bool connected(int fd, int& err) {
    m_fd = fd;
    const bool ready = wait(POLLOUT, Clock::now() + kReplyTime);
    m_fd = -1;
    socklen_t len = sizeof err;
    if (!ready) {
      err = ETIMEDOUT;
      return false;
    }
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
    if (err != 0) return false;
    return true;
  }

  bool wait(short events, Clock::time_point deadline) {
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return false;
      pollfd p{m_fd, events, 0};
      const int rc = ::poll(&p, 1, int(std::min<long long>(left, 1000 * 60)));
      if (rc > 0) return true;
      if (rc < 0 && errno != EINTR) return false;
    }
  }

  int m_fd = -1;
  std::string m_host;
  std::unique_ptr<SSL, SslFree> m_ssl;
  std::string m_in;
};

}  // namespace

std::string PostNewsArticle(const NewsArticle& a) {
  // "nntps://host[:port]" speaks TLS from the first byte (port 563 when none is given); a plain
  // "host[:port]" (or "nntp://") switches to TLS where the server offers STARTTLS.
  std::string rest = a.server;
  bool implicitTls = false;
  if (const std::string lower = rt::LOWER(rest); lower.rfind("nntps://", 0) == 0) {
    implicitTls = true;
    rest = rest.substr(8);
  } else if (lower.rfind("nntp://", 0) == 0) {
    rest = rest.substr(7);
  }
  while (!rest.empty() && rest.back() == '/') rest.pop_back();
  std::string host = rest, port = implicitTls ? "563" : "119";
  if (!rest.empty() && rest.front() == '[') {  // [::1]:119
    const size_t close = rest.find(']');
    host = rest.substr(1, close == std::string::npos ? std::string::npos : close - 1);
    if (close != std::string::npos && close + 1 < rest.size() && rest[close + 1] == ':') port = rest.substr(close + 2);
  } else if (const size_t colon = rest.rfind(':'); colon != std::string::npos && rest.find(':') == colon) {
    host = rest.substr(0, colon);
    port = rest.substr(colon + 1);
  }

  Connection c;
  if (std::string why = c.open(host, port, a.server); !why.empty()) return why;
  auto refused = [&](const std::string& step, const std::string& line, const std::string& failure = {}) {
    return "the news server " + a.server + " refused " + step + ": " +
           (!line.empty() ? line : !failure.empty() ? failure : std::string("no reply"));
  };
  auto noTls = [&](const std::string& why) {
    return "no secure connection to the news server " + a.server + ": " + why + ". The password was not sent";
  };
  // Sends a command and expects a reply starting with one of `codes`; "" when it did.
  auto command = [&](const std::string& text, std::initializer_list<const char*> codes, const std::string& step) {
    if (!text.empty() && !c.send(text + "\r\n")) return refused(step, "", "the connection broke");
    std::string failure;
    const std::string line = c.reply(Clock::now() + kReplyTime, failure);
    for (const char* code : codes)
      if (line.rfind(code, 0) == 0) return std::string();
    return refused(step, line, failure);
  };

  if (implicitTls)
    if (std::string why = c.startTls(); !why.empty()) return noTls(why);
  if (std::string why = command("", {"200"}, "posting"); !why.empty()) return why;

  if (!c.secure()) {
    // The server's capabilities tell whether it can switch to TLS; a server too old to list them
    // answers 500 and is taken as one without.
    bool offersTls = false;
    if (!c.send("CAPABILITIES\r\n")) return refused("posting", "", "the connection broke");
    const Clock::time_point deadline = Clock::now() + kReplyTime;
    std::string failure;
    std::string line = c.reply(deadline, failure);
    if (!failure.empty()) return refused("posting", "", failure);
    if (line.rfind("101", 0) == 0) {
      for (size_t n = 0;; ++n) {
        line = c.reply(deadline, failure);
        if (!failure.empty()) return refused("posting", "", failure);
        if (line == ".") break;
        if (n >= kMaxCapabilityLines) return refused("posting", "", "its capability list does not end");
        if (rt::UPPER(line) == "STARTTLS" || rt::UPPER(line).rfind("STARTTLS ", 0) == 0) offersTls = true;
      }
    }
    const unsigned portNumber = unsigned(std::atoi(port.c_str()));
    if (offersTls) {
      (void)rt::RememberTlsOffered(host, portNumber);  // a list we cannot write only weakens the check
      if (!c.send("STARTTLS\r\n")) return refused("posting", "", "the connection broke");
      line = c.reply(Clock::now() + kReplyTime, failure);
      if (line.rfind("382", 0) != 0)
        return noTls("it offered STARTTLS and then refused it (" + (line.empty() ? failure : line) + ")");
      if (c.hasPending()) return noTls("it sent data before the switch to TLS");
      if (std::string why = c.startTls(); !why.empty()) return noTls(why);
    } else if (!a.user.empty() && rt::TlsWasOffered(host, portNumber)) {
      return "no secure connection: " + rt::TlsWithdrawnText("the news server", host, portNumber);
    }
  }

  if (!a.user.empty()) {
    if (!c.send("AUTHINFO USER " + oneLine(a.user) + "\r\n")) return refused("the log-on", "", "the connection broke");
    std::string failure;
    const std::string line = c.reply(Clock::now() + kReplyTime, failure);
    if (line.rfind("381", 0) == 0) {
      if (std::string why = command("AUTHINFO PASS " + oneLine(a.password), {"281"}, "the log-on"); !why.empty())
        return why;
    } else if (line.rfind("281", 0) != 0) {
      return refused("the log-on", line, failure);
    }
  }
  if (std::string why = command("POST", {"340"}, "the article"); !why.empty()) return why;
  std::string text = "From: " + oneLine(a.from) + "\r\nNewsgroups: " + oneLine(a.newsgroups) +
                     "\r\nSubject: " + oneLine(a.subject) + "\r\nDate: " + smtp::rfcDate(std::time(nullptr)) + "\r\n";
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
