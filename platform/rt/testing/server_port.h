// Test servers started as programs of their own on a loopback port chosen beforehand. Tests run
// side by side: two of them may choose the same free port, and the server that loses the race
// ends while the port answers for the other. A test that only waited for the port to answer then
// talked to another test's server (its files, its certificate). Here a server counts as started
// once its own process holds the listening socket.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>

namespace ov::testing {

// A socket bound to a loopback port the system chose (its number in `port`), or -1.
inline int boundLoopbackSocket(std::uint16_t& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    if (fd >= 0) ::close(fd);
    return -1;
  }
  port = ntohs(a.sin_port);
  return fd;
}

// A loopback port free at the time of asking.
inline std::uint16_t freeLoopbackPort() {
  std::uint16_t port = 0;
  if (const int fd = boundLoopbackSocket(port); fd >= 0) ::close(fd);
  return port;
}

// A loopback port where nothing listens, for as long as the test program runs: it stays bound
// (refusing connections), so that no server of another test can take it meanwhile.
inline std::uint16_t deadLoopbackPort() {
  std::uint16_t port = 0;
  if (boundLoopbackSocket(port) < 0) return freeLoopbackPort();  // the socket is left open on purpose
  return port;
}

// Whether the process `pid` itself holds a socket listening on `port` (IPv4, any local address).
inline bool listensOn(pid_t pid, std::uint16_t port) {
  std::set<std::string> inodes;
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);  // the heading
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
    if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode))
      continue;
    const auto colon = local.find(':');
    if (state != "0A" || colon == std::string::npos) continue;  // 0A: listening
    if (std::stoul(local.substr(colon + 1), nullptr, 16) == port) inodes.insert("socket:[" + inode + "]");
  }
  if (inodes.empty()) return false;
  std::error_code ec;
  for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    std::error_code linkEc;
    const auto target = std::filesystem::read_symlink(fd.path(), linkEc);
    if (!linkEc && inodes.count(target.string())) return true;
  }
  return false;
}

enum class Listening { Yes, Ended, TimedOut };

// Waits until the child `pid` listens on `port` itself; Ended when it ended first (reaped: a
// server that lost the port to another ends at once). The servers of the tests (python's among
// them) are given a minute: on a busy machine a start took past ten seconds.
inline Listening waitListening(pid_t pid, std::uint16_t port, std::chrono::milliseconds timeout) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (listensOn(pid, port)) return Listening::Yes;
    if (::waitpid(pid, nullptr, WNOHANG) == pid) return Listening::Ended;
    if (std::chrono::steady_clock::now() > until) return Listening::TimedOut;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace ov::testing
