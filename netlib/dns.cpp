/*
 * Turns IPv4 addresses into host names and names into dotted addresses through the system
 * resolver, and sends single UDP datagrams. One lookup function serves both directions, choosing
 * by whether its text parses as an address, and it blocks its thread while the resolver works.
 * Tests can set a process-wide answer, guarded by a mutex, that replaces reverse results only.
 * Sends add to the library's shared byte count under the library lock.
 */
#include "netlib/detail/dns.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <optional>
#include <string>

#include "netlib/detail/library.h"
#include "netlib/detail/log.h"
#include "netlib/detail/sock_err.h"
#include "netlib/detail/testing.h"
#include "netlib/net_error.h"
#include "platform/rt/fixed_string.h"

namespace ov::net::detail {

constexpr long kRecommendedDatagram = 512;

namespace {

// The answer tests give every reverse look-up in place of the resolver's.
std::mutex g_reverseMutex;
std::optional<std::string> g_reverseAnswer;

// Hands back a copy made under the lock, so a later change to the setting cannot disturb a lookup
// already using it.
std::optional<std::string> reverseAnswer() {
  std::lock_guard lock(g_reverseMutex);
  return g_reverseAnswer;
}

}  // namespace

namespace testing {

// Null restores the real resolver.
void setReverseLookupAnswer(const char* host) {
  std::lock_guard lock(g_reverseMutex);
  g_reverseAnswer = host ? std::optional<std::string>(host) : std::nullopt;
}

}  // namespace testing

std::string dottedAddress(std::uint32_t networkOrder) {
  in_addr a{};
  a.s_addr = networkOrder;
  char text[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &a, text, sizeof text);
  return text;
}

std::string DNSblocking(std::string_view text) {
  std::string name(rt::clipView(text));
  std::string answer;
  in_addr a{};
  if (::inet_pton(AF_INET, name.c_str(), &a) == 1) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr = a;
    char host[NI_MAXHOST] = {};
    // NI_NAMEREQD makes an address without a name fail instead of coming back as digits, so the
    // answer stays empty.
    if (std::optional<std::string> fixed = reverseAnswer())
      answer = *fixed;
    else if (::getnameinfo(reinterpret_cast<sockaddr*>(&sa), sizeof sa, host, sizeof host, nullptr, 0, NI_NAMEREQD) == 0)
      answer = host;
  } else if (!name.empty()) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* result = nullptr;
    if (::getaddrinfo(name.c_str(), nullptr, &hints, &result) == 0 && result) {
      // The AF_INET hint is what makes this cast valid. Only the first result is used.
      answer = dottedAddress(reinterpret_cast<sockaddr_in*>(result->ai_addr)->sin_addr.s_addr);
    }
    if (result) ::freeaddrinfo(result);
  }
  logLine("DNSblocking", "Trying a DNS lookup of Host = " + name + " Result = " + answer);
  return answer;
}

// Returns 0 once the whole datagram is sent, otherwise an error code. The address comes in network
// order but the port in host order. A socket of 0 asks for a temporary one, closed before
// returning.
long DGSendUDPMsg(int socket, std::uint32_t ip, std::uint16_t port, long count, const char* bytes) {
  if (count > kRecommendedDatagram)
    logLine("DGSendUDPMsg", "Warning. DataGram Packet size = " + std::to_string(count) +
                                ". This is larger than recommended size of 512. Fragmentation may occur");
  int fd = socket;
  bool own = false;
  if (fd == 0) {
    fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
      int code = wsaError(errno);
      logLine("DGSendUDPMsg", "Error Creating DGSocket " + std::to_string(code), kLevelError);
      return code;
    }
    own = true;
  }
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = ip;
  to.sin_port = htons(port);
  long result = 0;
  ssize_t sent = ::sendto(fd, bytes, static_cast<size_t>(count), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&to), sizeof to);
  if (sent < 0) {
    // Convert errno before logging, since later calls may overwrite it.
    result = wsaError(errno);
    logLine("DGSendUDPMsg", "Error Sending DG Packet Error = " + std::to_string(result) + " Error Str = " + NetErrorStr(result),
            kLevelError);
  } else {
    {
      // The inner scope releases the library lock before any logging below.
      std::lock_guard lock(libraryLock());
      lib().bytesSent += static_cast<std::uint64_t>(sent);
    }
    if (sent < count) {
      logLine("DGSendUDPMsg", "Error in size sent. Wanted to send bytes = " + std::to_string(count) +
                                  " Actually sent = " + std::to_string(sent), kLevelError);
      result = kNetNotAllDataSent;
    }
  }
  // A caller's own socket stays open. A failed close replaces the result of the send.
  if (own && ::close(fd) != 0) {
    result = wsaError(errno);
    logLine("DGSendUDPMsg", "Error Closing Temp DG Socket " + std::to_string(result), kLevelError);
  }
  return result;
}

}  // namespace ov::net::detail
