/*
 * Checks ping, DNS look-ups and datagram sending against the loopback interface, reserved names
 * and a planted look-up answer, so the expected results need no outside host. The tests create a
 * TempConfig and then call loadWith before they touch the library. Switches such as
 * setIcmpUnavailable and setReverseLookupAnswer hold library-wide state that outlasts a call, so a
 * test that needs a given setting makes it itself, and one that plants an unusual setting puts it
 * back at its end.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>

#include "netlib/detail/dns.h"
#include "netlib/detail/library.h"
#include "netlib/detail/testing.h"
#include "netlib/net_error.h"
#include "netlib/net_options.h"
#include "netlib/net_ping.h"
#include "netlib/tests/support.h"

namespace ov::net {
namespace {

using test::CapturedLog;
using test::loadWith;
using test::TempConfig;
namespace testing = detail::testing;

TEST(NetPing, AnswersForLoopbackAndNamesThatResolve) {
  TempConfig config;
  loadWith("prog");
  testing::setIcmpUnavailable(false);
  long rc = NetPing("127.0.0.1", 2000);
  // The first ping doubles as a permission probe: without a socket the checks below would fail for
  // the same reason.
  if (rc == kNetCouldNotLoadProcedures) GTEST_SKIP() << "this user may open neither an ICMP datagram nor a raw socket";
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(NetPing("localhost", 2000), 0);
  // The name is 51 characters long and ends in the reserved domain .invalid, so the look-up fails
  // before any echo is sent.
  EXPECT_EQ(NetPing("a-name-of-more-than-22-characters.localhost.invalid", 200), kNetAddressNotFound);
  EXPECT_EQ(NetPing("0.0.0.0", 200), kNetAddressNotFound);
}

TEST(NetPing, AMissingIcmpSocketIsLookedForOnlyOnce) {
  TempConfig config;
  CapturedLog log;
  loadWith("prog /netdlllog /netdlllogall");
  testing::setIcmpUnavailable(true);
  EXPECT_EQ(NetPing("127.0.0.1", 100), kNetCouldNotLoadProcedures);
  EXPECT_TRUE(log.contains("About to Load at Run-Time the ICMP.dll functions needed in Wirelet."));
  // Clearing here separates the two calls: the second must give the same code and its error line
  // without another load attempt.
  log.clear();
  EXPECT_EQ(NetPing("127.0.0.1", 100), kNetCouldNotLoadProcedures);
  EXPECT_FALSE(log.contains("About to Load"));
  EXPECT_TRUE(log.contains("Error. Could not load the procedures used for PING."));
  testing::setIcmpUnavailable(false);
}

// In a network namespace of its own the loopback interface is down, so no echo can go out.
TEST(NetPing, AnEchoThatCannotGoOutIsUnsuccessful) {
  TempConfig config;
  loadWith("prog");
  testing::setIcmpUnavailable(false);
  // The new namespace must not affect the other tests, so only a child enters it. Its result
  // travels back as an exit code: 0 as expected, 77 for a skip, 1 for anything else. _exit keeps
  // the child from running the parent's destructors and test report.
  pid_t child = ::fork();
  if (child == 0) {
    if (::unshare(CLONE_NEWNET) != 0) ::_exit(77);
    long rc = NetPing("127.0.0.1", 200);
    ::_exit(rc == kNetPingUnsuccessful ? 0 : rc == kNetCouldNotLoadProcedures ? 77 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // A child killed by a signal has no exit status, so this must hold before WEXITSTATUS is read.
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no network namespace or no ICMP socket for this user";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(DNSblocking, LooksUpBothWays) {
  TempConfig config;
  loadWith("prog");
  EXPECT_EQ(detail::DNSblocking("localhost  "), "127.0.0.1");
  EXPECT_EQ(detail::DNSblocking("127.0.0.1"), "localhost");
  EXPECT_EQ(detail::DNSblocking("no-such-host.invalid"), "");
  EXPECT_EQ(detail::DNSblocking(""), "");
}

TEST(DNSblocking, OptionEightyNeedsTheEventThread) {
  TempConfig config;
  loadWith("prog");
  char buffer[90];
  // Option buffers are padded with blanks and carry no terminating zero, which is why the address
  // is copied as exactly 9 bytes.
  std::memset(buffer, ' ', sizeof buffer);
  std::memcpy(buffer, "127.0.0.1", 9);
  EXPECT_EQ(NetOptions(kNetDnsLookup, buffer), kNetNotInitiated);
  ASSERT_EQ(detail::LoadCallBackWindow(), 0);
  // Writes the address again so that the second call does not depend on what the refused one left
  // behind.
  std::memcpy(buffer, "127.0.0.1", 9);
  EXPECT_EQ(NetOptions(kNetDnsLookup, buffer), 0);
  // Name and address are both 9 characters long, so the tenth byte shows that blanks follow the
  // answer.
  EXPECT_EQ(std::string(buffer, 10), "localhost ");
}

// A host name fits the records' 81 bytes whole, or the look-up is refused with a blank buffer:
// a name cut short would be another host's.
TEST(DNSblocking, OptionEightyRefusesAHostNameLongerThanEightyOneBytes) {
  TempConfig config;
  loadWith("prog");
  ASSERT_EQ(detail::LoadCallBackWindow(), 0);
  struct Case {
    std::string host;
    long rc;
  };
  // 77 + 4 = 81 bytes just fits; 78 + 4 = 82 is one too many.
  const Case cases[] = {{std::string(77, 'h') + ".net", 0}, {std::string(78, 'h') + ".net", kNetBadStringSize}};
  for (const Case& c : cases) {
    testing::setReverseLookupAnswer(c.host.c_str());
    char buffer[120];
    std::memset(buffer, ' ', sizeof buffer);
    std::memcpy(buffer, "10.1.2.3", 8);
    EXPECT_EQ(NetOptions(kNetDnsLookup, buffer), c.rc) << c.host.size();
    EXPECT_EQ(std::string(buffer, sizeof buffer), c.rc == 0 ? c.host + std::string(120 - c.host.size(), ' ')
                                                            : std::string(120, ' '));
  }
  testing::setReverseLookupAnswer(nullptr);
}

TEST(DGSendUDPMsg, SendsALargeDatagramWholeAfterTheWarning) {
  TempConfig config;
  CapturedLog log;
  loadWith("prog /netdlllog");
  int receiver = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(receiver, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  // The bind asked for port 0, so the port the kernel chose has to be read back before anything
  // can be sent to it.
  socklen_t len = sizeof a;
  ::getsockname(receiver, reinterpret_cast<sockaddr*>(&a), &len);

  // One byte over the recommended 512, the smallest size that brings the warning.
  std::string data(513, 'd');
  data[0] = 'F';
  // The counter belongs to the whole library, so only its growth is compared.
  std::uint64_t sentBefore = detail::lib().bytesSent;
  EXPECT_EQ(detail::DGSendUDPMsg(0, a.sin_addr.s_addr, ntohs(a.sin_port), 513, data.data()), 0);
  EXPECT_TRUE(log.contains("Warning. DataGram Packet size = 513. This is larger than recommended size of 512."));
  EXPECT_EQ(detail::lib().bytesSent, sentBefore + 513);
  pollfd p{receiver, POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 2000), 1);
  // The buffer is larger than the datagram, so a result of 513 means that it came whole and in one
  // piece.
  char got[2048];
  EXPECT_EQ(::recv(receiver, got, sizeof got, 0), 513);
  EXPECT_EQ(std::string(got, 513), data);
  ::close(receiver);
}

}  // namespace
}  // namespace ov::net
