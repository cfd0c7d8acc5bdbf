// A pyftpdlib FTP server on 127.0.0.1 for tests: user "probe", password "pw", writable, serving a
// temporary folder (the plain server also knows "probe " with "other" and "spaced" with "pw "). Starting is quick but stopping takes seconds, so a test program shares one
// server (shared()) and each test works in a folder of its own under the root.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace ov::ftplib::test {

class FtpServer {
 public:
  // Why the server cannot run here ("" when it can).
  static std::string unavailable();
  // The program's server, started on first use and stopped (by its pid) at exit.
  static FtpServer& shared();

  // `bytesPerSecond` above 0 slows every data connection down to it (for tests that act while a
  // transfer is under way).
  explicit FtpServer(int bytesPerSecond = 0);
  // A server without TLS that refuses every log-on as servers that insist on encryption do
  // ("530 Non-anonymous sessions must use encryption.").
  struct RequiresEncryption {};
  explicit FtpServer(RequiresEncryption);
  // pyftpdlib's TLS handler with this certificate and key (PEM): AUTH TLS offered, or required
  // for the log-on and the data connections.
  struct WithTls {
    std::string certificate, key;
    bool required = false;
  };
  explicit FtpServer(const WithTls& tls);
  ~FtpServer();
  FtpServer(const FtpServer&) = delete;
  FtpServer& operator=(const FtpServer&) = delete;

  bool running() const { return m_pid > 0 && m_port != 0; }
  uint16_t port() const { return m_port; }
  const std::string& root() const { return m_root; }
  const std::string& error() const { return m_error; }

  // Files under the served folder, by path relative to it.
  void write(const std::string& name, const std::string& bytes) const;
  std::string read(const std::string& name) const;
  bool exists(const std::string& name) const;
  void makeFolder(const std::string& name) const;
  // A fresh folder under the root for one test ("t1", "t2", ...): its name.
  std::string freshFolder();

 private:
  void start(const std::function<std::vector<std::string>(const std::string& port)>& command);

  std::string m_root;
  uint16_t m_port = 0;
  pid_t m_pid = 0;
  int m_folders = 0;
  std::string m_error;
};

// vsftpd on 127.0.0.1 with TLS, for anonymous log-ons (user "anonymous", any password) into a
// root whose folder "pub" takes uploads. Needs root (vsftpd's anonymous sessions chroot).
class Vsftpd {
 public:
  enum class Tls {
    Forced,            // log-ons and data connections without TLS are refused
    Offered,           // TLS when the client asks for it
    NotForAnonymous,   // offered, but anonymous sessions may not use it (vsftpd's default)
  };
  static std::string unavailable();
  Vsftpd(const std::string& cert, const std::string& key, Tls tls);
  ~Vsftpd();
  Vsftpd(const Vsftpd&) = delete;
  Vsftpd& operator=(const Vsftpd&) = delete;
  bool running() const { return m_pid > 0 && m_port != 0; }
  uint16_t port() const { return m_port; }
  const std::string& error() const { return m_error; }
  std::string read(const std::string& name) const;  // a file under the root
  std::string log() const;                           // vsftpd's log with the protocol lines

 private:
  std::string m_dir;
  uint16_t m_port = 0;
  pid_t m_pid = 0;
  std::string m_error;
};

// A port on 127.0.0.1 where nothing listens.
uint16_t deadPort();

// A port on 127.0.0.1 that takes connections and never says a word, while it lives.
class SilentPort {
 public:
  SilentPort();
  ~SilentPort();
  SilentPort(const SilentPort&) = delete;
  SilentPort& operator=(const SilentPort&) = delete;
  uint16_t port() const { return m_port; }
  int fd() const { return m_fd; }

 private:
  int m_fd = -1;
  uint16_t m_port = 0;
};

// A port on 127.0.0.1 that greets every connection as a server ready for its log-on does, and then
// never says another word, while it lives.
class GreetingOnlyPort {
 public:
  GreetingOnlyPort();
  ~GreetingOnlyPort();
  GreetingOnlyPort(const GreetingOnlyPort&) = delete;
  GreetingOnlyPort& operator=(const GreetingOnlyPort&) = delete;
  uint16_t port() const { return m_port; }

 private:
  SilentPort m_listener;
  uint16_t m_port = 0;
  int m_stop = -1;
  std::thread m_thread;
};

// A temporary folder, removed at the end.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::string& path() const { return m_path; }
  std::string file(const std::string& name) const { return m_path + "/" + name; }
  void write(const std::string& name, const std::string& bytes) const;
  std::string read(const std::string& name) const;
  bool exists(const std::string& name) const;
  std::vector<std::string> list() const;

 private:
  std::string m_path;
};

}  // namespace ov::ftplib::test
