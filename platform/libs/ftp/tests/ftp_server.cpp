/*
 * Runs FTP servers as child processes, along with in-process sockets that stay silent or only
 * greet, for tests to connect to. A server constructor makes a temporary folder, takes a free
 * loopback port, spawns the program with its output in a log and waits until the port listens,
 * trying again on another port when the child ends early. A failed spawn or wait leaves its reason
 * in m_error, so callers look at running() before using the port. The destructors stop and reap
 * the child first, then delete its folder.
 */
#include "platform/libs/ftp/tests/ftp_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/rt/testing/server_port.h"

// Handed to posix_spawn below, so that a server inherits the environment of the test program.
extern char** environ;

namespace ov::ftplib::test {
namespace fs = std::filesystem;
using ov::testing::Listening;

namespace {

// A file that cannot be opened reads as "", just like an empty one; exists() tells the two apart.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Makes missing parent folders first. The stream is a temporary, closed at the end of its
// statement, so the bytes have left its buffer when this returns.
void writeFile(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Starts a server program with its output (both streams) in `log`: its pid, or 0.
pid_t spawnLogged(std::vector<std::string> args, const std::string& log) {
  // The pointers lead into the strings of `args`, which is taken by value and so stays alive and
  // writable until the spawn is done. The list must end with a null pointer.
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The actions run in the order added: descriptor 1 must be the log before 2 is made a copy of
  // it. O_TRUNC empties the log at each start, so it holds the output of the latest attempt only.
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = 0;
  // posix_spawn returns its error instead of setting errno, and the pid is unspecified after a
  // failure, hence the reset to 0. It does not search PATH, so args[0] has to be a full path.
  if (::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = 0;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

}  // namespace

std::string FtpServer::unavailable() {
  if (::access("/usr/bin/python3", X_OK) != 0) return "/usr/bin/python3 is missing";
  // Only the distribution's folder is looked at: a pyftpdlib installed elsewhere counts as
  // missing.
  if (!fs::exists("/usr/lib/python3/dist-packages/pyftpdlib"))
    return "pyftpdlib is not installed (Debian package python3-pyftpdlib)";
  return {};
}

FtpServer& FtpServer::shared() {
  // Built by the first call with the default speed of 0, which selects the plain script; destroyed
  // at normal program exit, which stops the child.
  static FtpServer server;
  return server;
}

namespace {

// pyftpdlib with its throttled data handler: root, port, bytes per second.
const char kThrottled[] = R"(import sys
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler, ThrottledDTPHandler
from pyftpdlib.servers import FTPServer
users = DummyAuthorizer()
users.add_user('probe', 'pw', sys.argv[1], perm='elradfmwMT')
ThrottledDTPHandler.read_limit = int(sys.argv[3])
ThrottledDTPHandler.write_limit = int(sys.argv[3])
FTPHandler.authorizer = users
FTPHandler.dtp_handler = ThrottledDTPHandler
FTPServer(('127.0.0.1', int(sys.argv[2])), FTPHandler).serve_forever()
)";

// pyftpdlib as the shared server runs it: root, port. Beside "probe", two users whose name or
// password ends in a blank, to show a log-on sends them whole.
const char kPlain[] = R"(import sys
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer
users = DummyAuthorizer()
users.add_user('probe', 'pw', sys.argv[1], perm='elradfmwMT')
users.add_user('probe ', 'other', sys.argv[1], perm='elradfmwMT')
users.add_user('spaced', 'pw ', sys.argv[1], perm='elradfmwMT')
FTPHandler.authorizer = users
FTPServer(('127.0.0.1', int(sys.argv[2])), FTPHandler).serve_forever()
)";

// pyftpdlib refusing every log-on for want of encryption (it offers none): root, port.
const char kRequiresEncryption[] = R"(import sys
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer
class Handler(FTPHandler):
    def ftp_USER(self, line):
        self.respond('530 Non-anonymous sessions must use encryption.')
users = DummyAuthorizer()
users.add_user('probe', 'pw', sys.argv[1], perm='elr')
Handler.authorizer = users
FTPServer(('127.0.0.1', int(sys.argv[2])), Handler).serve_forever()
)";

// pyftpdlib's TLS handler: root, port, certificate, key, "required" or "offered".
const char kWithTls[] = R"(import sys
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import TLS_FTPHandler
from pyftpdlib.servers import FTPServer
users = DummyAuthorizer()
users.add_user('probe', 'pw', sys.argv[1], perm='elradfmwMT')
TLS_FTPHandler.authorizer = users
TLS_FTPHandler.certfile = sys.argv[3]
TLS_FTPHandler.keyfile = sys.argv[4]
TLS_FTPHandler.tls_control_required = sys.argv[5] == 'required'
TLS_FTPHandler.tls_data_required = sys.argv[5] == 'required'
FTPServer(('127.0.0.1', int(sys.argv[2])), TLS_FTPHandler).serve_forever()
)";

}  // namespace

FtpServer::FtpServer(const WithTls& tls) {
  // mkdtemp overwrites the six X's in place, so the template has to be a writable array and not a
  // literal.
  char tmpl[] = "/tmp/ov_ftpd_XXXXXX";
  m_root = ::mkdtemp(tmpl);
  start([&](const std::string& port) {
    // With "-c", Python puts "-c" itself in sys.argv[0], so m_root arrives as sys.argv[1], the
    // port as sys.argv[2] and so on. The order here must match the script.
    return std::vector<std::string>{"/usr/bin/python3", "-c", kWithTls, m_root, port, tls.certificate, tls.key,
                                    tls.required ? "required" : "offered"};
  });
}

FtpServer::FtpServer(int bytesPerSecond) {
  char tmpl[] = "/tmp/ov_ftpd_XXXXXX";
  m_root = ::mkdtemp(tmpl);
  start([&](const std::string& port) {
    // 50000, for example, reaches the script as sys.argv[3] and limits both reading and writing; 0
    // or less runs the plain script without a limit.
    if (bytesPerSecond > 0)
      return std::vector<std::string>{"/usr/bin/python3", "-c", kThrottled, m_root, port, std::to_string(bytesPerSecond)};
    return std::vector<std::string>{"/usr/bin/python3", "-c", kPlain, m_root, port};
  });
}

FtpServer::FtpServer(RequiresEncryption) {
  char tmpl[] = "/tmp/ov_ftpd_XXXXXX";
  m_root = ::mkdtemp(tmpl);
  start([&](const std::string& port) {
    return std::vector<std::string>{"/usr/bin/python3", "-c", kRequiresEncryption, m_root, port};
  });
}

// Calls `command` anew for each attempt, because the port is part of the arguments. It finishes
// with the lambda before returning, so the constructors can capture by reference.
void FtpServer::start(const std::function<std::vector<std::string>(const std::string& port)>& command) {
  // Beside the served folder, not in it, so clients never see it in a listing; the destructor has
  // to remove it separately.
  const std::string log = m_root + ".log";
  // A server that lost its port to another test's ends at once: it starts again on another.
  for (int attempt = 0; attempt < 5; ++attempt) {
    m_port = ov::testing::freeLoopbackPort();
    m_pid = spawnLogged(command(std::to_string(m_port)), log);
    if (m_pid <= 0) {
      m_error = "cannot start pyftpdlib";
      break;
    }
    // Only Ended goes round again, as `continue` acts on the loop; it clears m_pid so that the
    // destructor does not signal a pid that is gone. After TimedOut the child may still run, so
    // m_pid is kept for the destructor to stop it, and the break below the switch leaves the loop.
    switch (ov::testing::waitListening(m_pid, m_port, std::chrono::seconds(60))) {
      case Listening::Yes: m_error.clear(); return;
      case Listening::Ended: m_pid = 0; m_error = "pyftpdlib ended: " + readFile(log); continue;
      case Listening::TimedOut: m_error = "pyftpdlib never opened port " + std::to_string(m_port); break;
    }
    break;
  }
  // Reached only without a listening server. Port 0 makes running() false even where m_pid is
  // still set after a timeout.
  m_port = 0;
}

FtpServer::~FtpServer() {
  if (m_pid > 0) {
    ::kill(m_pid, SIGTERM);
    // Polls every 10 ms: SIGTERM gets about 3 seconds (300 rounds), then SIGKILL is sent and about
    // one more second is left to reap the child.
    for (int i = 0; i < 400; ++i) {
      if (::waitpid(m_pid, nullptr, WNOHANG) == m_pid) break;
      if (i == 300) ::kill(m_pid, SIGKILL);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  // The overloads taking an error code report failure through it instead of throwing out of a
  // destructor.
  std::error_code ec;
  fs::remove_all(m_root, ec);
  fs::remove(m_root + ".log", ec);
}

void FtpServer::write(const std::string& name, const std::string& bytes) const { writeFile(m_root + "/" + name, bytes); }
std::string FtpServer::read(const std::string& name) const { return readFile(m_root + "/" + name); }
bool FtpServer::exists(const std::string& name) const { return fs::exists(m_root + "/" + name); }
void FtpServer::makeFolder(const std::string& name) const { fs::create_directories(m_root + "/" + name); }

std::string FtpServer::freshFolder() {
  // Counted per server object, so tests sharing one server get different names.
  std::string name = "t" + std::to_string(++m_folders);
  makeFolder(name);
  return name;
}

// ---- Vsftpd ---------------------------------------------------------------------------------------

std::string Vsftpd::unavailable() {
  if (::access("/usr/sbin/vsftpd", X_OK) != 0) return "vsftpd is not installed (Debian package vsftpd)";
  if (::geteuid() != 0) return "vsftpd's anonymous sessions need root";
  return {};
}

Vsftpd::Vsftpd(const std::string& cert, const std::string& key, Tls tls) {
  char tmpl[] = "/tmp/ov_vsftpd_XXXXXX";
  // mkdtemp gives the folder mode 0700; the chmod to 0755 lets the ftp user pass through to the
  // root inside.
  m_dir = ::mkdtemp(tmpl);
  // The anonymous root must be root's and not writable; "pub" inside belongs to the ftp user.
  ::chmod(m_dir.c_str(), 0755);
  fs::create_directories(m_dir + "/anon/pub");
  ::chmod((m_dir + "/anon").c_str(), 0755);
  // Without an "ftp" account there is nobody to give the folder to, so it is opened to everyone
  // instead.
  if (passwd* ftp = ::getpwnam("ftp")) (void)::chown((m_dir + "/anon/pub").c_str(), ftp->pw_uid, ftp->pw_gid);
  else ::chmod((m_dir + "/anon/pub").c_str(), 0777);
  fs::create_directories(m_dir + "/empty");
  // Forced sets both force options to YES. Offered and NotForAnonymous both set NO and differ only
  // in allow_anon_ssl below, YES for the first and NO for the second.
  const char* force = tls == Tls::Forced ? "YES" : "NO";
  // A server that lost its port to another test's ends at once: it starts again on another.
  for (int attempt = 0; attempt < 5; ++attempt) {
    const uint16_t port = ov::testing::freeLoopbackPort();
    // Written again for each attempt, since it holds the port, and closed at the end of the
    // statement, before vsftpd reads it. background=NO keeps vsftpd from detaching, so m_pid
    // remains the process that listens.
    std::ofstream(m_dir + "/vsftpd.conf")
        << "listen=YES\nlisten_ipv6=NO\nlisten_address=127.0.0.1\nlisten_port=" << port << "\nbackground=NO\n"
        << "anonymous_enable=YES\nno_anon_password=NO\nanon_root=" << m_dir << "/anon\n"
        << "write_enable=YES\nanon_upload_enable=YES\nanon_other_write_enable=YES\nanon_umask=022\nlocal_enable=NO\n"
        << "pasv_address=127.0.0.1\nsecure_chroot_dir=" << m_dir << "/empty\nseccomp_sandbox=NO\n"
        << "vsftpd_log_file=" << m_dir << "/vsftpd.log\nxferlog_enable=YES\ndual_log_enable=YES\nlog_ftp_protocol=YES\n"
        << "ssl_enable=YES\nallow_anon_ssl=" << (tls == Tls::NotForAnonymous ? "NO" : "YES")
        << "\nforce_anon_logins_ssl=" << force << "\nforce_anon_data_ssl=" << force
        << "\nrsa_cert_file=" << cert << "\nrsa_private_key_file=" << key << "\n"
        // vsftpd's check that a data connection resumes the control connection's TLS session fails
        // with TLS 1.3 session tickets: the data connections are still encrypted without it.
        << "require_ssl_reuse=NO\n";
    m_pid = spawnLogged({"/usr/sbin/vsftpd", m_dir + "/vsftpd.conf"}, m_dir + "/stdout.log");
    if (m_pid <= 0) {
      m_error = "cannot start vsftpd";
      return;
    }
    // m_port is set only once the server listens, so every other way out leaves it 0 and running()
    // false.
    switch (ov::testing::waitListening(m_pid, port, std::chrono::seconds(60))) {
      case Listening::Yes: m_port = port; m_error.clear(); return;
      case Listening::Ended: m_pid = 0; m_error = "vsftpd ended: " + readFile(m_dir + "/stdout.log"); continue;
      case Listening::TimedOut: m_error = "vsftpd never opened port " + std::to_string(port); return;
    }
  }
}

Vsftpd::~Vsftpd() {
  if (m_pid > 0) {
    ::kill(m_pid, SIGTERM);
    for (int i = 0; i < 400; ++i) {
      if (::waitpid(m_pid, nullptr, WNOHANG) == m_pid) break;
      if (i == 300) ::kill(m_pid, SIGKILL);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  std::error_code ec;
  // The configuration and both logs lie inside m_dir, so this one call removes them too.
  fs::remove_all(m_dir, ec);
}

// `name` is the path as an anonymous client sees it: "pub/up.txt" is the file uploaded as
// /pub/up.txt.
std::string Vsftpd::read(const std::string& name) const { return readFile(m_dir + "/anon/" + name); }
std::string Vsftpd::log() const { return readFile(m_dir + "/vsftpd.log"); }

uint16_t deadPort() { return ov::testing::deadLoopbackPort(); }

// Listens but never accepts: the kernel completes connections into the backlog by itself, so a
// client connects and then hears nothing. Binding to port 0 lets the kernel choose, and
// getsockname tells which port it took. If a step fails, m_port stays 0.
SilentPort::SilentPort() {
  m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof at;
  if (m_fd >= 0 && ::bind(m_fd, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0 && ::listen(m_fd, 8) == 0 &&
      ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&at), &len) == 0)
    m_port = ntohs(at.sin_port);
}

SilentPort::~SilentPort() {
  if (m_fd >= 0) ::close(m_fd);
}

// m_listener is declared before m_port and is therefore built first, so its port can be read here.
GreetingOnlyPort::GreetingOnlyPort() : m_port(m_listener.port()) {
  m_stop = ::eventfd(0, EFD_CLOEXEC);
  // No thread is started then, and the destructor finds nothing to join.
  if (m_listener.fd() < 0 || m_stop < 0) return;
  m_thread = std::thread([this] {
    std::vector<int> clients;
    for (;;) {
      pollfd p[2] = {{m_listener.fd(), POLLIN, 0}, {m_stop, POLLIN, 0}};
      // After an interrupted wait both revents are still 0, so the loop just polls again.
      if (::poll(p, 2, -1) < 0 && errno != EINTR) break;
      // Looked at before the listener, so that waiting connections cannot delay the stop.
      if (p[1].revents) break;
      if (!p[0].revents) continue;
      int client = ::accept4(m_listener.fd(), nullptr, nullptr, SOCK_CLOEXEC);
      // A failed accept is skipped and the loop goes on. For a client that has already left,
      // MSG_NOSIGNAL makes the send fail instead of raising SIGPIPE, which would end the test
      // program.
      if (client < 0) continue;
      (void)!::send(client, "220 ready\r\n", 11, MSG_NOSIGNAL);
      clients.push_back(client);  // kept open, and never answered
    }
    for (int client : clients) ::close(client);
  });
}

GreetingOnlyPort::~GreetingOnlyPort() {
  if (m_thread.joinable()) {
    // An eventfd takes an 8-byte integer; adding 1 makes it readable, which wakes the poll that
    // has no timeout.
    const uint64_t one = 1;
    (void)!::write(m_stop, &one, sizeof one);
    // The thread polls m_stop and the listener, so it must have ended before either is closed.
    m_thread.join();
  }
  if (m_stop >= 0) ::close(m_stop);
}

TempFolder::TempFolder() {
  char tmpl[] = "/tmp/ov_ftp_XXXXXX";
  m_path = ::mkdtemp(tmpl);
}

TempFolder::~TempFolder() {
  std::error_code ec;
  fs::remove_all(m_path, ec);
}

void TempFolder::write(const std::string& name, const std::string& bytes) const { writeFile(file(name), bytes); }
std::string TempFolder::read(const std::string& name) const { return readFile(file(name)); }
bool TempFolder::exists(const std::string& name) const { return fs::exists(file(name)); }

std::vector<std::string> TempFolder::list() const {
  std::vector<std::string> names;
  std::error_code ec;
  // Names only, without descending into subfolders. A folder that cannot be opened gives an empty
  // list, and the sort below is needed because the iteration order is unspecified.
  for (const auto& e : fs::directory_iterator(m_path, ec)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace ov::ftplib::test
