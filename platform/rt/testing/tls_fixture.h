// Test pieces for clients that must not send secrets in clear text (tests only, header-only):
// a test certificate authority with server certificates, made once per test program by
// scripts/make-test-certs.sh (path in OV_TEST_CERT_SCRIPT) and trusted through SSL_CERT_FILE; and
// TcpCapture, a relay on 127.0.0.1 that forwards to a server and keeps every byte the client sent,
// as a packet capture of the connection would show them.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#ifndef OV_TEST_CERT_SCRIPT
#error "OV_TEST_CERT_SCRIPT must name scripts/make-test-certs.sh"
#endif

namespace ov::testing {

// The certificates' folder: ca.crt, and good / wrongname / selfsigned .crt and .key (see the
// script). The first call makes them and points SSL_CERT_FILE at ca.crt for this process and the
// programs it starts; "" when openssl failed.
inline const std::string& testCertificates() {
  // Removed when the test program ends (the programs it started have ended by then).
  struct Folder {
    std::string path;
    ~Folder() {
      std::error_code ec;
      if (!path.empty()) std::filesystem::remove_all(path, ec);
    }
  };
  static const Folder folder{[] {
    char tmpl[] = "/tmp/ov_certs_XXXXXX";
    if (!::mkdtemp(tmpl)) return std::string();
    const std::string path = tmpl;
    ::chmod(path.c_str(), 0755);  // servers running as other users read the files
    const std::string command = std::string("'") + OV_TEST_CERT_SCRIPT + "' '" + path + "'";
    if (std::system(command.c_str()) != 0) {
      std::error_code ec;
      std::filesystem::remove_all(path, ec);
      return std::string();
    }
    ::setenv("SSL_CERT_FILE", (path + "/ca.crt").c_str(), 1);
    return path;
  }()};
  return folder.path;
}

// Forwards every connection made to port() on to `targetPort` on 127.0.0.1 and keeps what the
// client sent, in order, over all connections.
class TcpCapture {
 public:
  explicit TcpCapture(std::uint16_t targetPort) : m_target(targetPort) {
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(m_listen, 8);
    socklen_t len = sizeof a;
    ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len);
    m_port = ntohs(a.sin_port);
    m_thread = std::thread([this] { serve(); });
  }
  ~TcpCapture() {
    m_stop = true;
    m_thread.join();
    ::close(m_listen);
  }
  TcpCapture(const TcpCapture&) = delete;
  TcpCapture& operator=(const TcpCapture&) = delete;

  // Changes what the server sends before the client gets it, as a man in the middle could (each
  // read of the server's side is one call); none at first.
  void setServerFilter(std::function<std::string(std::string)> filter) {
    std::lock_guard lock(m_mutex);
    m_filter = std::move(filter);
  }

  std::uint16_t port() const { return m_port; }
  std::string clientBytes() {
    std::lock_guard lock(m_mutex);
    return m_sent;
  }
  int connections() {
    std::lock_guard lock(m_mutex);
    return m_connections;
  }

 private:
  struct Pair {
    int client, server;
  };

  void serve() {
    std::vector<Pair> pairs;
    std::vector<char> buffer(65536);
    while (!m_stop) {
      std::vector<pollfd> fds{{m_listen, POLLIN, 0}};
      for (const Pair& p : pairs) {
        fds.push_back({p.client, POLLIN, 0});
        fds.push_back({p.server, POLLIN, 0});
      }
      if (::poll(fds.data(), fds.size(), 50) <= 0) continue;
      const size_t polled = pairs.size();  // a pair accepted below has no entries in fds yet
      if (fds[0].revents & POLLIN) {
        int c = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(m_target);
        if (c >= 0 && ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
          pairs.push_back({c, s});
          std::lock_guard lock(m_mutex);
          ++m_connections;
        } else {
          if (c >= 0) ::close(c);
          ::close(s);
        }
      }
      std::vector<Pair> open;
      for (size_t i = 0; i < pairs.size(); ++i) {
        const Pair& p = pairs[i];
        bool alive = i >= polled || (pump(fds[1 + 2 * i], p.client, p.server, buffer, true) &&
                                     pump(fds[2 + 2 * i], p.server, p.client, buffer, false));
        if (alive) {
          open.push_back(p);
        } else {
          ::close(p.client);
          ::close(p.server);
        }
      }
      pairs.swap(open);
    }
    for (const Pair& p : pairs) {
      ::close(p.client);
      ::close(p.server);
    }
  }

  // Moves what `from` has to `to`; false once `from` has closed.
  bool pump(const pollfd& pfd, int from, int to, std::vector<char>& buffer, bool fromClient) {
    if (!(pfd.revents & (POLLIN | POLLHUP | POLLERR))) return true;
    ssize_t n = ::recv(from, buffer.data(), buffer.size(), MSG_DONTWAIT);
    if (n <= 0) return n < 0 && (errno == EAGAIN || errno == EINTR);
    std::string data(buffer.data(), static_cast<size_t>(n));
    {
      std::lock_guard lock(m_mutex);
      if (fromClient) m_sent += data;
      else if (m_filter) data = m_filter(std::move(data));
    }
    for (size_t done = 0; done < data.size();) {
      ssize_t w = ::send(to, data.data() + done, data.size() - done, MSG_NOSIGNAL);
      if (w <= 0) return false;
      done += static_cast<size_t>(w);
    }
    return true;
  }

  std::uint16_t m_target;
  std::uint16_t m_port = 0;
  int m_listen = -1;
  std::atomic<bool> m_stop{false};
  std::mutex m_mutex;
  std::string m_sent;
  std::function<std::string(std::string)> m_filter;
  int m_connections = 0;
  std::thread m_thread;
};

}  // namespace ov::testing
