/*
 * Gives the mail tests a disposable environment and servers to talk to. Scratch moves the process
 * into a temporary folder with its own XDG folders, Dovecot runs a real server on loopback ports,
 * and ScriptedPop3 answers from a script on its own thread. A test sets up one of the servers,
 * then drives a receiver in this process with runFetch or starts the built program with
 * runProgram. Working directory and environment belong to the whole process, so a Scratch has to
 * outlive whatever depends on them. Both child processes go through spawn and waitExit, which
 * start and reap them.
 */
#include "popmail/tests/support.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <grp.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "netlib/net_callback.h"
#include "platform/rt/testing/server_port.h"
#include "popmail/pop_receiver.h"

// POSIX leaves it to the program to declare this variable.
extern char** environ;

#ifndef OV_POP_PROGRAM
// A bare name is looked up in PATH by posix_spawnp; the build can define a full path instead.
#define OV_POP_PROGRAM "ov_pop"
#endif

namespace ov::pop::test {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using ov::testing::Listening;

namespace {

// Returns 0 when the start fails, so callers test for a pid above 0. The argv pointers refer to
// the strings in `args`, which outlive the call.
pid_t spawn(const std::vector<std::string>& args, const std::string& logFile, char** env) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Appending keeps the output of earlier attempts when Dovecot is started again with the same
  // log. The file actions run in order, so stderr can only be joined to descriptor 1 after this
  // open.
  posix_spawn_file_actions_addopen(&actions, 1, logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  int rc = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), env);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : 0;
}

// Waits for `pid` at most `ms`; its exit status, or -1 when it still runs.
int waitExit(pid_t pid, int ms) {
  auto until = Clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    int status = 0;
    // The result is the raw wait status, not the exit code: on Linux a program ending with 3
    // yields 768, and runProgram decodes it. A successful call also reaps the child, so its pid
    // must not be waited for or signalled afterwards.
    pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) return status;
    if (r < 0 || Clock::now() > until) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a client that has gone
// away into an error return; otherwise SIGPIPE would end the test process. The rest of the data is
// then dropped silently.
void sendAll(int fd, std::string_view data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

// Doubles a leading dot on each line, as POP3 requires, so that no line of the message passes for
// the terminator: "a\r\n.b" becomes "a\r\n..b\r\n".
std::string stuffed(const std::string& message) {
  std::string out;
  size_t pos = 0;
  while (pos < message.size()) {
    size_t end = message.find("\r\n", pos);
    std::string line = message.substr(pos, end == std::string::npos ? std::string::npos : end + 2 - pos);
    if (!line.empty() && line[0] == '.') out += '.';
    out += line;
    // A last line without its line break gets one, because callers append ".\r\n" and that dot
    // must start a line.
    if (end == std::string::npos) {
      out += "\r\n";
      break;
    }
    pos = end + 2;
  }
  return out;
}

}  // namespace

// ---- Scratch ------------------------------------------------------------------------------------

Scratch::Scratch() {
  // mkdtemp replaces the X characters in place, so this must be a writable array.
  char tmpl[] = "/tmp/ov_pop_XXXXXX";
  m_root = ::mkdtemp(tmpl);
  m_savedCwd = fs::current_path().string();
  // Stays unset when the variable did not exist, which lets the destructor tell "remove it" from
  // "restore it", even for an empty value.
  if (const char* v = ::getenv("XDG_CONFIG_HOME")) m_savedConfig = v;
  if (const char* v = ::getenv("XDG_DATA_HOME")) m_savedData = v;
  ::setenv("XDG_CONFIG_HOME", (m_root + "/.config").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (m_root + "/.data").c_str(), 1);
  // Files with relative names now land here, such as the output log of runProgram.
  fs::current_path(m_root);
}

Scratch::~Scratch() {
  std::error_code ec;
  // The process leaves the folder before it is removed. The error_code overloads keep a failure
  // from throwing out of the destructor.
  fs::current_path(m_savedCwd, ec);
  if (m_savedConfig) ::setenv("XDG_CONFIG_HOME", m_savedConfig->c_str(), 1);
  else ::unsetenv("XDG_CONFIG_HOME");
  if (m_savedData) ::setenv("XDG_DATA_HOME", m_savedData->c_str(), 1);
  else ::unsetenv("XDG_DATA_HOME");
  fs::remove_all(m_root, ec);
}

void Scratch::write(const std::string& name, const std::string& text) const {
  fs::create_directories(fs::path(path(name)).parent_path());
  std::ofstream(path(name), std::ios::binary) << text;
}

// A file that does not exist reads as an empty string, the same as an empty file.
std::string Scratch::read(const std::string& name) const {
  std::ifstream in(path(name), std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A missing folder gives an empty list through `ec`. Names are sorted because directory order is
// unspecified and tests compare whole lists.
std::vector<std::string> Scratch::list(const std::string& folder) const {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(path(folder), ec)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::string crlf(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\r\n";
  return out;
}

// ---- Dovecot ------------------------------------------------------------------------------------

std::string Dovecot::unavailable() {
  if (::access("/usr/sbin/dovecot", X_OK) != 0) return "dovecot is not installed (Debian package dovecot-pop3d)";
  return {};
}

// Builds a maildir for the single user alice, writes a configuration and waits until the server
// listens. Failure is not thrown: it leaves the port at 0 and a text in m_error.
Dovecot::Dovecot(const DovecotTls& tls, const std::string& alicePassword) {
  char tmpl[] = "/tmp/ov_dovecot_XXXXXX";
  m_dir = ::mkdtemp(tmpl);
  ::chmod(m_dir.c_str(), 0755);  // the mail processes run as another user and must reach the maildir
  fs::create_directories(m_dir + "/run");
  for (const char* sub : {"new", "cur", "tmp"}) fs::create_directories(m_dir + "/mail/alice/" + sub);
  // {PLAIN} marks the password as stored in clear; the remaining passwd-style fields stay empty.
  std::ofstream(m_dir + "/users") << "alice:{PLAIN}" << alicePassword << "::::::\n";
  const bool root = ::geteuid() == 0;
  std::string user, group;
  uid_t uid = ::geteuid();
  gid_t gid = ::getegid();
  // Started as root, the server hands mail access to an unprivileged user; otherwise everything
  // runs under the current user, who cannot switch to another.
  if (root) {
    user = "nobody";
    group = "nogroup";
    if (passwd* pw = ::getpwnam("nobody")) uid = pw->pw_uid;
    if (::group* gr = ::getgrnam("nogroup")) gid = gr->gr_gid;
  } else {
    passwd* pw = ::getpwuid(uid);
    ::group* gr = ::getgrgid(gid);
    user = pw ? pw->pw_name : std::to_string(uid);
    group = gr ? gr->gr_name : std::to_string(gid);
  }
  // The folders were created by this process, so they are handed to the user that the userdb entry
  // names.
  for (const auto& e : fs::recursive_directory_iterator(m_dir + "/mail"))
    if (::lchown(e.path().c_str(), uid, gid) != 0) m_error = "cannot hand the maildir to " + user;
  (void)::lchown((m_dir + "/mail").c_str(), uid, gid);
  // A server that lost a port to another test's ends at once: it starts again on others.
  for (int attempt = 0; attempt < 5; ++attempt) {
    // A free port can be taken by someone else before the server binds it, so each attempt picks
    // new ones and rewrites the configuration.
    m_port = ov::testing::freeLoopbackPort();
    // Port 0 turns the pop3s listener off in Dovecot.
    m_pop3sPort = tls.pop3s ? ov::testing::freeLoopbackPort() : 0;
    std::ofstream conf(m_dir + "/dovecot.conf");
    conf << "protocols = pop3\nlisten = 127.0.0.1\n"
         << "base_dir = " << m_dir << "/run\nstate_dir = " << m_dir << "/run\nlog_path = " << m_dir << "/dovecot.log\n"
         << "ssl = " << tls.ssl << "\ndisable_plaintext_auth = " << (tls.ssl == "required" ? "yes" : "no")
         << "\nauth_mechanisms = plain\nauth_failure_delay = 0 secs\n"
         << "mail_location = maildir:" << m_dir << "/mail/%u\n"
         << "passdb {\n  driver = passwd-file\n  args = " << m_dir << "/users\n}\n"
         << "userdb {\n  driver = static\n  args = uid=" << user << " gid=" << group << " home=" << m_dir
         << "/mail/%u\n}\n"
         << "service pop3-login {\n  inet_listener pop3 {\n    address = 127.0.0.1\n    port = " << m_port
         << "\n  }\n  inet_listener pop3s {\n    address = 127.0.0.1\n    port = " << m_pop3sPort
         << (m_pop3sPort != 0 ? "\n    ssl = yes" : "") << "\n  }\n";
    // An empty chroot switches off a step that needs root.
    if (!root) conf << "  chroot =\n";
    conf << "}\n";
    if (!root) {
      conf << "service anvil {\n  chroot =\n}\n"
           << "default_internal_user = " << user << "\ndefault_internal_group = " << group
           << "\ndefault_login_user = " << user << "\n";
    }
    // The "<" makes Dovecot read the value from the named file.
    if (tls.ssl != "no") conf << "ssl_cert = <" << tls.cert << "\nssl_key = <" << tls.key << "\n";
    conf.close();
    // -F keeps the server in the foreground, so m_pid is the server itself and the destructor can
    // signal it.
    m_pid = spawn({"/usr/sbin/dovecot", "-c", m_dir + "/dovecot.conf", "-F"}, m_dir + "/stdout.log", environ);
    if (m_pid <= 0) {
      m_error = "cannot start dovecot";
      break;
    }
    Listening state = ov::testing::waitListening(m_pid, m_port, std::chrono::seconds(60));
    if (state == Listening::Yes && m_pop3sPort != 0)
      state = ov::testing::waitListening(m_pid, m_pop3sPort, std::chrono::seconds(60));
    if (state == Listening::Yes) return;
    std::ifstream log(m_dir + "/stdout.log");
    std::stringstream ss;
    ss << log.rdbuf();
    m_error = "dovecot did not open its port: " + ss.str();
    // Only a server that ended is worth another attempt. One that still runs without listening
    // keeps its m_pid, so the destructor stops it.
    if (state != Listening::Ended) break;
    m_pid = 0;  // ended, and reaped
  }
  m_port = 0;
}

Dovecot::~Dovecot() {
  // SIGTERM lets the server stop its own helper processes; SIGKILL follows only after ten seconds.
  // The folder is removed last, once the server no longer writes to it.
  if (m_pid > 0) {
    ::kill(m_pid, SIGTERM);
    if (waitExit(m_pid, 10000) == -1) {
      ::kill(m_pid, SIGKILL);
      waitExit(m_pid, 2000);
    }
  }
  std::error_code ec;
  fs::remove_all(m_dir, ec);
}

void Dovecot::deliver(const std::string& message) {
  // The counter keeps names unique: the first message is 1700000001.M1P1.test.
  const int n = ++m_counter;
  std::string name = m_dir + "/mail/alice/new/" + std::to_string(1700000000 + n) + ".M" + std::to_string(n) + "P1.test";
  std::ofstream(name, std::ios::binary) << message;
  struct stat st{};
  // The new file takes the owner of the maildir, so the mail process can read, move and delete it
  // when the test runs as root.
  if (::stat((m_dir + "/mail/alice").c_str(), &st) == 0) (void)::lchown(name.c_str(), st.st_uid, st.st_gid);
}

std::string Dovecot::log() const {
  std::ifstream in(m_dir + "/dovecot.log");
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

size_t Dovecot::messageCount() const {
  size_t n = 0;
  std::error_code ec;
  // Messages move from new to cur once the server has taken note of them, so both folders count.
  for (const char* sub : {"/new", "/cur"})
    for (const auto& e : fs::directory_iterator(m_dir + "/mail/alice" + sub, ec)) {
      (void)e;
      ++n;
    }
  return n;
}

// ---- ScriptedPop3 -------------------------------------------------------------------------------

ScriptedPop3::ScriptedPop3(Script script) : m_script(std::move(script)) {
  m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::listen(m_listen, 4);
  // Binding to port 0 let the kernel choose a free port; getsockname tells which.
  socklen_t len = sizeof a;
  ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len);
  m_port = ntohs(a.sin_port);
  // Started last, when the socket already listens: a client can connect as soon as the constructor
  // returns.
  m_thread = std::thread([this] { serve(); });
}

ScriptedPop3::~ScriptedPop3() {
  // Both loops look at the flag at least about every 20 ms when idle, so the join is short. The
  // listening socket is closed only after it, since the thread still polls it.
  m_stop = true;
  m_thread.join();
  ::close(m_listen);
}

std::vector<std::string> ScriptedPop3::commands() {
  std::lock_guard lock(m_mutex);
  return m_commands;
}

std::vector<int> ScriptedPop3::deleted() {
  std::lock_guard lock(m_mutex);
  return m_deleted;
}

// Handles one session at a time; a further connection waits in the backlog until the current one
// ends.
void ScriptedPop3::serve() {
  while (!m_stop) {
    pollfd p{m_listen, POLLIN, 0};
    if (::poll(&p, 1, 20) <= 0) continue;
    int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    session(fd);
    ::close(fd);
  }
}

void ScriptedPop3::session(int fd) {
  sendAll(fd, "+OK scripted server ready\r\n");
  std::string in;
  // Deletions take effect only at QUIT, so a session that breaks off earlier deletes nothing.
  std::vector<int> marked;
  bool silent = false;
  // A scripted reply replaces only the text sent. The command's effects, such as marking a message
  // for DELE, still take place.
  auto reply = [&](const std::string& command, const std::string& normal) {
    auto it = m_script.replies.find(command);
    sendAll(fd, it != m_script.replies.end() ? it->second : normal);
  };
  while (!m_stop) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 20) <= 0) continue;
    char buf[4096];
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return;
    in.append(buf, static_cast<size_t>(n));
    // One packet may hold several commands or part of one: complete lines are answered in order
    // and the remainder waits in `in`.
    for (size_t eol; (eol = in.find("\r\n")) != std::string::npos;) {
      std::string command = in.substr(0, eol);
      in.erase(0, eol + 2);
      {
        std::lock_guard lock(m_mutex);
        m_commands.push_back(command);
      }
      if (silent) continue;
      // Matches by prefix: "RETR" stalls at the first RETR, while "RETR 1" would also match "RETR
      // 10". Commands are still recorded after the stall.
      if (!m_script.stallOn.empty() && command.rfind(m_script.stallOn, 0) == 0) {
        silent = true;  // no answer to this command, nor to any after it
        continue;
      }
      std::istringstream words(command);
      std::string verb;
      // Stays 0 when the command has no number, which fails the range check below.
      long number = 0;
      words >> verb >> number;
      const auto& box = m_script.messages;
      bool valid = number >= 1 && number <= static_cast<long>(box.size());
      // Without scripted capabilities CAPA falls through to the unknown-command reply, like a
      // server that lacks it.
      if (verb == "CAPA" && !m_script.capabilities.empty()) {
        std::string list = "+OK\r\n";
        for (const std::string& c : m_script.capabilities) list += c + "\r\n";
        reply(command, list + ".\r\n");
      } else if (verb == "USER" || verb == "NOOP") {
        reply(command, "+OK\r\n");
      } else if (verb == "PASS") {
        reply(command, command == "PASS " + m_script.password ? "+OK logged in\r\n" : "-ERR [AUTH] Authentication failed.\r\n");
      } else if (verb == "STAT") {
        size_t total = 0;
        for (const std::string& m : box) total += m.size();
        reply(command, "+OK " + std::to_string(box.size()) + " " + std::to_string(total) + "\r\n");
      } else if (verb == "LIST" && valid) {
        reply(command, "+OK " + std::to_string(number) + " " + std::to_string(box[number - 1].size()) + "\r\n");
      } else if (verb == "UIDL" && valid) {
        reply(command, "+OK " + std::to_string(number) + " uid-" + std::to_string(number) + "\r\n");
      } else if (verb == "TOP" && valid) {
        const std::string& m = box[number - 1];
        size_t h = m.find("\r\n\r\n");
        // The 4 keeps the blank line that ends the headers; a message without one is sent whole.
        std::string head = h == std::string::npos ? m : m.substr(0, h + 4);
        reply(command, "+OK\r\n" + stuffed(head) + ".\r\n");
      } else if (verb == "RETR" && valid) {
        reply(command, "+OK message follows\r\n" + stuffed(box[number - 1]) + ".\r\n");
      } else if (verb == "DELE" && valid) {
        marked.push_back(static_cast<int>(number));
        reply(command, "+OK marked\r\n");
      } else if (verb == "QUIT") {
        {
          // Recorded before the reply goes out, so a client that has read the answer to QUIT
          // already finds the result in deleted().
          std::lock_guard lock(m_mutex);
          m_deleted.insert(m_deleted.end(), marked.begin(), marked.end());
        }
        reply(command, "+OK bye\r\n");
        if (m_script.closeAfterQuit) return;
      } else {
        reply(command, "-ERR unknown command\r\n");
      }
      // Checked after the reply, so the client gets its answer and then loses the connection.
      if (!m_script.hangUpOn.empty() && command.rfind(m_script.hangUpOn, 0) == 0) return;
    }
  }
}

// ---- Driving ------------------------------------------------------------------------------------

bool runFetch(PopReceiver& receiver, int ms) {
  // Created before Init and kept until after Kill, so it spans the receiver's whole run.
  net::CallbackQueue queue(1);
  bool closed = false;
  receiver.onClose = [&] { closed = true; };
  receiver.UseThisThread = 1;
  receiver.Init();
  receiver.StartFetch();
  auto until = Clock::now() + std::chrono::milliseconds(ms);
  auto nextTimer = Clock::now();
  while (!closed && Clock::now() < until) {
    int event;
    // Waits at most 20 ms for an event, so the timer work below also runs while the server is
    // silent.
    if (queue.take(event, std::chrono::milliseconds(20))) receiver.TakeEvent(event);
    if (Clock::now() >= nextTimer) {
      receiver.UpdateProgress();
      receiver.CheckTimeout();
      nextTimer = Clock::now() + std::chrono::milliseconds(20);
    }
  }
  // Called after a timeout as well as after a normal close; only the latter returns true.
  receiver.Kill();
  return closed;
}

// Returns the exit code, 128 plus the signal number if a signal ended the program (139 for signal
// 11), -1 if it could not start and -2 if it ran out of time and was killed.
int runProgram(const std::vector<std::string>& arguments, int timeoutMs) {
  std::vector<std::string> args{OV_POP_PROGRAM};
  args.insert(args.end(), arguments.begin(), arguments.end());
  std::vector<std::string> envText;
  // An inherited QT_QPA_PLATFORM is left out so that the one added below is the only one;
  // offscreen lets Qt run without a display.
  for (char** e = environ; *e; ++e)
    if (std::string_view(*e).rfind("QT_QPA_PLATFORM=", 0) != 0) envText.emplace_back(*e);
  envText.emplace_back("QT_QPA_PLATFORM=offscreen");
  std::vector<char*> env;
  // Pointers are taken only once envText is complete, because growing the vector would move the
  // strings.
  for (std::string& s : envText) env.push_back(s.data());
  env.push_back(nullptr);
  pid_t pid = spawn(args, "ov_pop.out", env.data());
  if (pid <= 0) return -1;
  int status = waitExit(pid, timeoutMs);
  if (status == -1) {
    ::kill(pid, SIGKILL);
    waitExit(pid, 2000);
    return -2;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace ov::pop::test
