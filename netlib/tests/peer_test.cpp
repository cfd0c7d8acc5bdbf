// Peer messaging on 127.0.0.1: a test-made instance (plain sockets speaking the packet format)
// against the library, crafted streams and acknowledgements, resends, and a second library
// instance in a process of its own exchanging acknowledged packets with this one.
//
// Announcements go only to 127.0.0.1 and to instances already known; the library sends no LAN
// broadcast.

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>

#include <memory>
#include <random>
#include <set>
#include <atomic>
#include <chrono>
#include <thread>
#include <string>

#include "netlib/detail/library.h"
#include "netlib/detail/peer.h"
#include "netlib/detail/peer_packet.h"
#include "netlib/net_callback.h"
#include "netlib/net_error.h"
#include "netlib/net_options.h"
#include "netlib/net_peer.h"
#include "netlib/tests/support.h"
#include "platform/rt/date_time.h"

// Runs the peer messaging library against real loopback sockets and checks what it sends, keeps
// and refuses. The Peer fixture gives each test its own ports, key and test clock; declare() then
// starts the library, and meet() makes a TestPeer known to it. From there a test either sends with
// NetASend and reads the result from the TestPeer's sockets, or hands built packets straight to
// detail::peerDispatch while holding the library lock. Outcomes are read from the library's list
// sizes and counters, which its event thread also changes, hence the many waitFor loops. Resends
// are brought on by moving the test clock and running timer ticks, not by waiting. The last test
// uses the real clock and a child process instead.
extern char** environ;

namespace ov::net {
namespace {

using test::loadWith;
using test::TempConfig;
using test::waitFor;
namespace testing = detail::testing;

// The same number goes into declared services, notify requests and the fixture's CallbackQueue, so
// the events raised for them arrive in m_queue.
constexpr int kThread = 9;
// The event number for declared services; the notify test uses kEvent + 7 to tell its own event
// from these.
constexpr int kEvent = 6000;
constexpr const char* kKey = "0123456789ABCDEFGHIJKLMN";  // the option takes 24 characters

// Passes the value in a zero-filled buffer of 32 bytes. A longer value is cut at 32, and only a
// value of 31 bytes or fewer is sure to end in a zero; the 24-character key leaves eight zeros
// behind it.
void setOption(long option, const std::string& value) {
  char buffer[32] = {};
  std::memcpy(buffer, value.data(), std::min(value.size(), sizeof buffer));
  NetOptions(option, buffer);
}

// NetOptions writes its answer as decimal text into the same kind of buffer that setOption fills.
// Text without digits gives 0.
long numberOption(long option) {
  char buffer[32] = {};
  NetOptions(option, buffer);
  return std::strtol(buffer, nullptr, 10);
}

// Binds a probe socket to all local addresses, so a port held on a single address counts as taken
// too. The probe is closed before returning, which leaves the port free for the library to bind.
bool canBind(int type, std::uint16_t port) {
  int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_ANY);
  a.sin_port = htons(port);
  bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return ok;
}

// Base ports with five free datagram and five free stream ports each.
std::pair<std::uint16_t, std::uint16_t> freeBases() {
  // The datagram base lies in 20000 to 39999 and the stream base 20000 above it, so the highest
  // port probed is 59999 + 4 = 60003, within 16 bits. A draw of 25000 probes datagram ports 25000
  // to 25004 and stream ports 45000 to 45004.
  std::mt19937 rng(std::random_device{}());
  for (int attempt = 0; attempt < 200; ++attempt) {
    std::uint16_t dg = static_cast<std::uint16_t>(20000 + rng() % 20000);
    std::uint16_t s = static_cast<std::uint16_t>(dg + 20000);
    bool free = true;
    // `free` stands in the loop condition, so the first taken port ends the attempt and a new base
    // is drawn.
    for (int i = 0; i < 5 && free; ++i) free = canBind(SOCK_DGRAM, static_cast<std::uint16_t>(dg + i)) &&
                                                canBind(SOCK_STREAM, static_cast<std::uint16_t>(s + i));
    if (free) return {dg, s};
  }
  // No usable base in 200 attempts: SetUp tests for the zero and fails there, before a test body
  // runs.
  return {0, 0};
}

// Takes the port in host order. Port 0 lets the kernel choose one at bind, and boundPort() reads
// it back.
sockaddr_in loopback(std::uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  return a;
}

// Sole owner of a descriptor, with -1 for none. Copying is deleted because two owners would close
// the same number twice, and the second close could hit a descriptor opened since.
struct Fd {
  int fd = -1;
  explicit Fd(int f = -1) : fd(f) {}
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  // Closes the descriptor held so far before taking the new one. TestPeer relies on this:
  // accepting a further connection ends the one before.
  void reset(int f) {
    if (fd >= 0) ::close(fd);
    fd = f;
  }
};

// Returns the port in host order, the form loopback() and the NetID fields are given. Works for
// datagram and stream sockets alike.
std::uint16_t boundPort(int fd) {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  return ntohs(a.sin_port);
}

// Returns -1 when the connection is refused. Fd takes that as holding nothing, so callers can wrap
// the result first and check it afterwards.
int connectTo(std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a = loopback(port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Waits for the other side to end the connection and throws away what arrives before that. The
// deadline is fixed on entry, so incoming data does not extend it; running out of time gives
// false.
bool peerClosed(int fd, int ms = 5000) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
    pollfd p{fd, POLLIN, 0};
    if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) return false;
    char buf[256];
    ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    // Zero is an orderly close and a negative result covers a reset. Both count, since TCP answers
    // with a reset when a socket is closed while received bytes are still unread.
    if (n <= 0) return true;
  }
}

// Goes on after partial sends. MSG_NOSIGNAL turns a write to a closed connection into an error
// instead of a SIGPIPE that would end the test process. Errors just stop the sending: the tests
// judge by what the library does next.
void sendAll(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

// A peer instance made by the test from plain sockets: a datagram port and a stream listener.
class TestPeer {
 public:
  // Both sockets are bound to port 0 and the listener is already listening when the constructor
  // returns, so the library can connect before the test calls accept: the connection waits in the
  // backlog of 8.
  TestPeer() : m_dg(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)), m_listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in a = loopback(0);
    ::bind(m_dg.fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::bind(m_listener.fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(m_listener.fd, 8);
    // The identity the library is told. The two ports are real, as answers and sending connections
    // go to them; GUID1 of 111 is looked for again in received packets.
    id.GUID1 = 111;
    id.GUID2 = 222;
    id.RunID = 1;
    id.SPort = boundPort(m_listener.fd);
    id.DGPort = boundPort(m_dg.fd);
  }
  // Sends from the datagram socket whose port stands in `id`. `services` is a list with a comma
  // after each name, such as "Far,Near,". The name and description set here are what meet()
  // compares with the library's list.
  void announce(std::uint16_t toPort, std::int32_t type, const std::string& services) {
    detail::ICanDoContent c;
    c.type = type;
    c.fromNetId = id;
    c.serviceList = services;
    c.netName = "farhost";
    c.description = "the test's peer";
    std::string p = detail::makeICanDoPacket(c);
    sockaddr_in to = loopback(toPort);
    ::sendto(m_dg.fd, p.data(), p.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  }
  // The next datagram of `type`, skipping others; empty when none came in time.
  std::string datagramOfType(std::int32_t type, int ms = 5000) {
    // A fixed end time: skipped datagrams of other types use up the wait instead of restarting it.
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
      pollfd p{m_dg.fd, POLLIN, 0};
      if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) return {};
      char buf[2048];
      ssize_t n = ::recv(m_dg.fd, buf, sizeof buf, 0);
      // Datagrams shorter than 24 bytes are passed over before a header is read from them.
      if (n >= 24 && detail::headerOf<detail::PacketInfo>(std::string_view(buf, static_cast<size_t>(n))).PacketType == type)
        return std::string(buf, static_cast<size_t>(n));
    }
  }
  // Accepts the library's next sending connection and never reads from it; a small receive
  // buffer, so the library's side fills up soon.
  bool acceptWithoutReading(int ms = 5000) {
    pollfd p{m_listener.fd, POLLIN, 0};
    if (::poll(&p, 1, ms) <= 0) return false;
    // Kept in m_conn, the connection stays open and unread until the next accept or the end of the
    // TestPeer.
    m_conn.reset(::accept4(m_listener.fd, nullptr, nullptr, SOCK_CLOEXEC));
    int small = 4096;
    ::setsockopt(m_conn.fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    return m_conn.fd >= 0;
  }
  // Accepts the library's next sending connection and reads one whole packet from it.
  std::string acceptPacket(int ms = 5000) {
    pollfd p{m_listener.fd, POLLIN, 0};
    if (::poll(&p, 1, ms) <= 0) return {};
    // Closes the connection of the previous accept, so a test that calls this repeatedly sees each
    // packet on a connection of its own. Reading then gets a fresh wait of `ms`, separate from the
    // wait for the connection.
    m_conn.reset(::accept4(m_listener.fd, nullptr, nullptr, SOCK_CLOEXEC));
    return readPacket(ms);
  }
  // Feeds the stream to a StreamFramer until it yields one packet, however the bytes were split on
  // the way. The framer lives for this call only, so bytes read beyond that packet are dropped
  // with it. A close, an error or the end of the time gives an empty string.
  std::string readPacket(int ms = 5000) {
    detail::StreamFramer framer;
    std::string packet;
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (framer.next(packet) != detail::StreamFramer::Result::Packet) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
      pollfd p{m_conn.fd, POLLIN, 0};
      if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) return {};
      char buf[4096];
      ssize_t n = ::recv(m_conn.fd, buf, sizeof buf, 0);
      if (n <= 0) return {};
      framer.append(buf, static_cast<size_t>(n));
    }
    return packet;
  }

  NetID id;

 private:
  Fd m_dg, m_listener, m_conn;
};

class Peer : public ::testing::Test {
 protected:
  void SetUp() override {
    // The clock counts in hundredths of a second: 4320000 / 100 = 43200 seconds, which is 12
    // hours.
    rt::setTestClock(80000, 4320000);  // noon
    loadWith("netwire_tests");
    auto [dg, s] = freeBases();
    // A fatal failure in SetUp keeps the test body from running, so no test starts with base port
    // 0.
    ASSERT_NE(dg, 0);
    m_dgBase = dg;
    m_sBase = s;
    // Set before a test first calls declare(), because the library has to come up on these ports
    // and not on its configured ones.
    setOption(kNetSetDgPort, std::to_string(dg));
    setOption(kNetSetSPort, std::to_string(s));
    setOption(kNetSetDesKey, kKey);
  }
  // Closes the library's window and gives it up to 5 seconds to go down. The test clock is taken
  // away last, so time does not jump under a library still at work.
  void TearDown() override {
    NetCloseCallBackWindow();
    testing::waitCallBackWindowDown(5000);
    rt::clearTestClock();
  }
  // Declares one service or a comma-separated list and returns the library's code, 0 for success.
  // The first successful call also starts the instance; before it other calls answer
  // kNetNotInitiated. At most sizeof ServiceName - 1 characters are copied, so a longer name would
  // be cut here: the test of overlong names fills its record itself.
  long declare(const char* name, std::int32_t options = kServiceStart) {
    NetServiceRecord r;
    std::strncpy(r.ServiceName, name, sizeof r.ServiceName - 1);
    r.Thread = kThread;
    r.Event = kEvent;
    r.Options = options;
    return NetSetService(sizeof r, r);
  }
  // Takes the library lock for the length of the copy. Tests that already hold the lock call
  // detail::peerListSizes() directly instead.
  detail::PeerListSizes lists() {
    std::lock_guard lock(detail::libraryLock());
    return detail::peerListSizes();
  }
  // A copy taken under the lock. Tests keep one from before the step and compare differences, so
  // earlier activity does not matter.
  detail::PeerCounters counters() {
    std::lock_guard lock(detail::libraryLock());
    return detail::peerCounters();
  }
  // Moves the clock on and runs the ticks of one acknowledgement pass.
  void acknowledgementPass(std::int64_t advance) {
    // The clock moves first, so the ticks already see the new time. With `advance` 0 the pass runs
    // at an unchanged time, which suits acknowledgements that are due anyway. A failed ASSERT here
    // ends this helper, not the calling test.
    rt::advanceTestClock(advance);
    for (int i = 0; i < 11; ++i) ASSERT_TRUE(testing::runTimerTick());
  }
  // Announces `peer` with the service "Far" and waits until the library lists it.
  void meet(TestPeer& peer) {
    // kPacketICanDo is the type that is answered every time, so the answer proves that the
    // announcement arrived. The service list is polled after that, as it is read through a
    // separate call.
    peer.announce(m_dgBase, detail::kPacketICanDo, "Far,");
    ASSERT_FALSE(peer.datagramOfType(detail::kPacketICanDoBack).empty());
    std::vector<NetPublicService> list;
    ASSERT_TRUE(waitFor([&] { return NetGetServer(sizeof(NetServiceRecord), "Far", list) == 0; }));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_STREQ(list[0].UniqueNetName, "farhost");
    EXPECT_STREQ(list[0].IP, "127.0.0.1");
    EXPECT_STREQ(list[0].Description, "the test's peer");
  }
  // Allocates the record on the heap, as it holds a data area of at least the 16000 bytes some
  // tests send. Nothing is checked here: names must fit their fields with a terminator and the
  // data must fit BinData. The length is stored separately, so data may contain zero bytes.
  std::unique_ptr<NetPacketRecord> packetTo(const char* netName, const char* service, const std::string& data) {
    auto p = std::make_unique<NetPacketRecord>();
    std::strcpy(p->ToNetName, netName);
    std::strcpy(p->ServiceName, service);
    std::memcpy(p->BinData, data.data(), data.size());
    p->BinDataLen = static_cast<std::int32_t>(data.size());
    return p;
  }

  // The configuration and the queue are members so that they outlive TearDown: gtest destroys the
  // fixture after it, when the library has been told to stop.
  TempConfig m_config;
  CallbackQueue m_queue{kThread};
  std::uint16_t m_dgBase = 0, m_sBase = 0;
};

// Follows one packet through its life: queued, sent enciphered, kept while unacknowledged, sent
// again, and removed by an acknowledgement.
TEST_F(Peer, DataPacketGoesOutOverTheStreamAndAHostileAckRangeClearsIt) {
  ASSERT_EQ(declare("Local"), 0);
  EXPECT_EQ(numberOption(kNetGetDgPort), m_dgBase);
  TestPeer far;
  meet(far);

  // Taken after meet() and before the send, so the later difference counts this packet's resend
  // alone.
  const auto before = counters();
  auto p = packetTo("farhost", "Far", "payload!!");
  p->Encrypt = 1;
  p->Command = 77;
  ASSERT_EQ(NetASend(sizeof *p, *p, 0), 0);
  std::string wire = far.acceptPacket();
  detail::DataParsed d;
  // Parsed with the key given to the library in SetUp; the data comes back readable although the
  // wire bytes did not contain it.
  ASSERT_EQ(detail::parseDataPacket(wire, kKey, d), 0);
  EXPECT_EQ(d.header.Info.PacketOptions, detail::kOptionBinDataEnciphered);
  EXPECT_EQ(wire.find("payload!!"), std::string::npos);  // not in clear on the wire
  EXPECT_EQ(d.binData, "payload!!");
  EXPECT_EQ(d.serviceName, "Far");
  EXPECT_EQ(d.toNetName, "farhost");
  EXPECT_EQ(d.header.Command, 77);
  EXPECT_EQ(d.header.LowestUnAckPacketID, 0xFFFFFFFFu);  // nothing was outstanding when it was built
  // Sent but not acknowledged, the packet stays in the outgoing list. The wait for outgoingNotSent
  // to reach 0 matters before the clock is moved, as the time until a resend runs from the send.
  EXPECT_TRUE(waitFor([&] { return lists().outgoing == 1 && lists().outgoingNotSent == 0; }));

  // Not acknowledged for 2001 centiseconds: sent again over a new connection.
  acknowledgementPass(2001);
  std::string again = far.acceptPacket();
  EXPECT_TRUE(waitFor([&] { return lists().outgoingNotSent == 0; }));
  // A resend repeats the same bytes, header and packet number included.
  EXPECT_EQ(again, wire);
  EXPECT_EQ(counters().resentOutGoingPackets - before.resentOutGoingPackets, 1u);

  // An acknowledgement whose range covers every number clears the one packet, at once.
  const auto beforeAck = counters();
  // The test connects to the library's stream port itself, since acknowledgements arrive as
  // ordinary packets on an incoming connection.
  Fd ack(connectTo(static_cast<std::uint16_t>(numberOption(kNetGetSPort))));
  ASSERT_GE(ack.fd, 0);
  sendAll(ack.fd, detail::makeAckPacket(far.id, 0xFFFFFFFFu, {{0, 0xFFFFFFFFu}}));
  EXPECT_TRUE(waitFor([&] { return lists().outgoing == 0; }));
  // Counts the packets removed, one here, and not the 4294967296 numbers that the range 0 to
  // 0xFFFFFFFF spans.
  EXPECT_EQ(counters().dataPacketsAcked - beforeAck.dataPacketsAcked, 1u);
  EXPECT_EQ(counters().ackPacketsReceived - beforeAck.ackPacketsReceived, 1u);
}

// The packet is received sixteen times, once as first sent and fifteen times again; the sixteenth
// pass gives it up. That is 16 x 2001 = 32016 hundredths, over five minutes of test clock, without
// waiting for them.
TEST_F(Peer, ResendsStopAfterFifteenAndTheServicesGoInactive) {
  ASSERT_EQ(declare("Local"), 0);
  TestPeer far;
  meet(far);
  const auto before = counters();
  auto p = packetTo("farhost", "Far", "never acknowledged");
  ASSERT_EQ(NetASend(sizeof *p, *p, 0), 0);
  ASSERT_FALSE(far.acceptPacket().empty());
  ASSERT_TRUE(waitFor([&] { return lists().outgoingNotSent == 0; }));
  // Each turn makes the packet overdue, takes the resend off a new connection and waits until it
  // counts as sent. Skipping that wait could move the clock before the new send time is noted, and
  // the next pass would find nothing due.
  for (int pass = 0; pass < 15; ++pass) {
    SCOPED_TRACE(pass);
    acknowledgementPass(2001);
    ASSERT_FALSE(far.acceptPacket().empty());
    ASSERT_TRUE(waitFor([&] { return lists().outgoingNotSent == 0; }));  // its send time is taken
  }
  EXPECT_EQ(counters().resentOutGoingPackets - before.resentOutGoingPackets, 15u);
  // With fifteen resends used up this pass drops the packet instead of sending it, and takes the
  // receiver's services off the list.
  acknowledgementPass(2001);
  EXPECT_EQ(lists().outgoing, 0u);
  std::vector<NetPublicService> list;
  EXPECT_EQ(NetGetServer(sizeof(NetServiceRecord), "Far", list), kNetServerNotFound);  // listed no more: inactive
}

// Each stream has one wrong thing in its header. The library must close that connection and still
// run its timer tick afterwards.
TEST_F(Peer, CraftedStreamsAreClosedAndTheEventThreadGoesOn) {
  ASSERT_EQ(declare("Local"), 0);
  const std::uint16_t sport = static_cast<std::uint16_t>(numberOption(kNetGetSPort));
  struct Case {
    const char* name;
    std::uint32_t version, length;
  };
  // The first three cases keep version 12 so that the length alone is wrong; 23 is one less than
  // the 24-byte header. The last keeps a possible length so that the version alone is wrong.
  const Case kCases[] = {
      {"length word 0", 12, 0},
      {"length word 23", 12, 23},
      {"length word above the buffer", 12, 66941},
      {"another version", 11, 100},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Fd s(connectTo(sport));
    ASSERT_GE(s.fd, 0);
    // Version at offset 0 and length at offset 8 are written in host byte order; the other header
    // bytes are filler.
    std::string h(24, ' ');
    std::memcpy(h.data(), &c.version, 4);
    std::memcpy(h.data() + 8, &c.length, 4);
    // 24 + 40 = 64 bytes are sent, fewer than the 100 the last case announces, so its close cannot
    // be due to a complete packet having been handled.
    sendAll(s.fd, h + std::string(40, 'x'));
    EXPECT_TRUE(peerClosed(s.fd));
    // A tick that completes shows that the event thread survived the stream.
    EXPECT_TRUE(testing::runTimerTick());
  }
  // A truncated header followed by the close delivers nothing and hurts nothing.
  {
    Fd s(connectTo(sport));
    // Ten bytes of value 12 begin like a version but end before the header is complete; leaving
    // the scope closes the socket.
    sendAll(s.fd, std::string(10, '\x0c'));
  }
  EXPECT_TRUE(testing::runTimerTick());
  // The cut-off connection must leave the library's list too, not only stay without effect.
  EXPECT_TRUE(waitFor([&] { return lists().listening == 0; }));
  EXPECT_EQ(lists().inMsg, 0u);
}

// A connection whose other side stops reading is closed without waiting for its unsent data:
// the event thread goes on at once with the other connections (a lingering close held it for
// up to 3 seconds).
TEST_F(Peer, ClosingAConnectionThatIsNotReadHoldsUpNothing) {
  ASSERT_EQ(declare("Local"), 0);
  TestPeer far;
  meet(far);
  // One first packet makes the library open the connection, which the test then accepts and leaves
  // unread before the bulk is queued.
  auto first = packetTo("farhost", "Far", std::string(16000, 'x'));
  ASSERT_EQ(NetASend(sizeof *first, *first, 0), 0);
  ASSERT_TRUE(far.acceptWithoutReading());
  // Far more than the buffers of both sides hold: the library is left with data it cannot send.
  for (int i = 0; i < 800; ++i) {
    auto p = packetTo("farhost", "Far", std::string(16000, 'a' + i % 26));
    ASSERT_EQ(NetASend(sizeof *p, *p, 0), 0);
  }
  size_t stuck = 0;
  // Two samples 200 ms apart must be equal and above zero. A count still falling means data is
  // moving, and zero would mean that everything fitted into the socket buffers: 801 packets of
  // 16000 bytes, some 12.8 MB, are meant to prevent that.
  ASSERT_TRUE(waitFor([&] {
    const size_t before = lists().outgoingNotSent;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    stuck = lists().outgoingNotSent;
    return stuck > 0 && stuck == before;
  }, 20000));

  // The acknowledgement pass finds the connection idle (or its packets due again) and closes it;
  // meanwhile another connection brings an acknowledgement.
  rt::advanceTestClock(2001);
  std::atomic<bool> ticked{false};
  // The ticks run on a thread of their own because they may block while the connection is closed;
  // this thread meanwhile opens the second connection whose service is being measured.
  std::thread ticks([&] {
    for (int i = 0; i < 11; ++i) (void)testing::runTimerTick();
    ticked = true;
  });
  const auto before = counters();
  Fd ack(connectTo(static_cast<std::uint16_t>(numberOption(kNetGetSPort))));
  ASSERT_GE(ack.fd, 0);
  sendAll(ack.fd, detail::makeAckPacket(far.id, 0xFFFFFFFFu, {{0, 0xFFFFFFFFu}}));
  // Both must happen within 1.5 seconds, half of the 3 seconds a lingering close could take, so
  // such a wait would show up as a failure.
  const bool served = waitFor([&] { return ticked && counters().ackPacketsReceived > before.ackPacketsReceived; }, 1500);
  // Joined before anything is checked, so the ticks are over when the outgoing list is read.
  ticks.join();
  EXPECT_TRUE(served) << "the event thread was held up";
  EXPECT_EQ(lists().outgoing, 0u);
}

// Hands built packets to the dispatcher directly, which makes its return code visible; over a
// stream a refusal shows only as a close.
TEST_F(Peer, CraftedPacketsAreRefusedByTheDispatcher) {
  ASSERT_EQ(declare("Local"), 0);
  TestPeer far;
  detail::DataContent c;
  c.fromNetId = far.id;
  c.toNetName = "me";
  c.serviceName = "Local";
  c.fromNetName = "farhost";
  c.binData = "x";
  c.packetId = 1;
  // A thread number of 65 is refused as corrupt; the same packet with 0 is accepted further down,
  // so this field alone decides.
  c.toThread = 65;
  // Held to the end of the test, as peerDispatch and peerListSizes are called directly. The
  // fixture's lists() takes this lock itself and is not used here.
  std::lock_guard lock(detail::libraryLock());
  EXPECT_EQ(detail::peerDispatch(detail::makeDataPacket(c), htonl(INADDR_LOOPBACK)), detail::kPeerCorrupt);
  c.toThread = 0;
  std::string good = detail::makeDataPacket(c);
  // The first 24 bytes are the header alone, too short for a data packet. One byte less than the
  // whole, on the next line, is long enough but disagrees with the length in the header.
  EXPECT_EQ(detail::peerDispatch(good.substr(0, 24), htonl(INADDR_LOOPBACK)), detail::kPeerTooShort);
  EXPECT_EQ(detail::peerDispatch(good.substr(0, good.size() - 1), htonl(INADDR_LOOPBACK)), detail::kPeerLengthMismatch);
  std::string ack = detail::makeAckPacket(far.id, 0, {});
  EXPECT_EQ(detail::peerDispatch(ack, htonl(INADDR_LOOPBACK)), detail::kPeerTooShort);  // 60 bytes: no entries
  // An acknowledgement is 60 bytes plus 9 for each range: one range makes 69 and the extra "z" 70.
  // The length word is set to 70 so that it agrees with the size, which leaves the 10 bytes of
  // ranges, not a multiple of 9, as the reason for refusal.
  std::string odd = detail::makeAckPacket(far.id, 0, {{1, 1}}) + "z";
  std::int32_t len = static_cast<std::int32_t>(odd.size());
  std::memcpy(odd.data() + 8, &len, 4);
  EXPECT_EQ(detail::peerDispatch(odd, htonl(INADDR_LOOPBACK)), detail::kPeerLengthMismatch);
  // Refused packets must leave no trace in the list of received ones; the accepted one below is
  // then the first.
  EXPECT_EQ(detail::peerListSizes().inMsg, 0u);
  EXPECT_EQ(detail::peerDispatch(good, htonl(INADDR_LOOPBACK)), 0);
  EXPECT_EQ(detail::peerListSizes().inMsg, 1u);
  EXPECT_EQ(detail::peerDispatch(good, htonl(INADDR_LOOPBACK)), 0);  // a duplicate: dropped
  EXPECT_EQ(detail::peerListSizes().inMsg, 1u);
}

TEST_F(Peer, OrderedSetIsHandedOverInNumberOrder) {
  ASSERT_EQ(declare("Local"), 0);
  TestPeer far;
  // Builds a part of set 4. `number` is the place within the set, counted from 0, while `id` is
  // the packet number and follows the order of arrival.
  auto packet = [&](std::int32_t number, std::uint32_t id, std::int32_t options) {
    detail::DataContent c;
    c.fromNetId = far.id;
    c.toNetName = "me";
    c.serviceName = "Local";
    c.fromNetName = "farhost";
    c.binData = "part " + std::to_string(number);
    c.packetId = id;
    c.setNumber = 4;
    c.packetNumber = number;
    c.options = options;
    return detail::makeDataPacket(c);
  };
  {
    std::lock_guard lock(detail::libraryLock());
    // Parts arrive as 0, 2, 1, and the part marked last comes before the middle one. NetReceive
    // must still give 0, 1, 2.
    ASSERT_EQ(detail::peerDispatch(packet(0, 1, kPacketOrderedSet), htonl(INADDR_LOOPBACK)), 0);
    ASSERT_EQ(detail::peerDispatch(packet(2, 2, kPacketOrderedSet | kPacketLastOfSet), htonl(INADDR_LOOPBACK)), 0);
    ASSERT_EQ(detail::peerDispatch(packet(1, 3, kPacketOrderedSet), htonl(INADDR_LOOPBACK)), 0);
  }
  std::vector<std::string> got;
  for (int i = 0; i < 3; ++i) {
    auto r = std::make_unique<NetPacketRecord>();
    ASSERT_EQ(NetReceive(sizeof *r, *r), 0);
    got.emplace_back(r->BinData, static_cast<size_t>(r->BinDataLen));
    EXPECT_STREQ(r->FromIP, "127.0.0.1");
    // The sender's identity comes back in DirectResponse: 111 is the GUID1 of TestPeer.
    EXPECT_EQ(std::int32_t{r->DirectResponse.GUID1}, 111);
  }
  EXPECT_EQ(got, (std::vector<std::string>{"part 0", "part 1", "part 2"}));
  auto r = std::make_unique<NetPacketRecord>();
  // After the three parts nothing is left, so no part was handed over twice.
  EXPECT_EQ(NetReceive(sizeof *r, *r), kNetNoRequest);
}

// A datagram socket of the test on 127.0.0.1:`port` that collects what the library sends there.
class Listening {
 public:
  // Keeps the outcome of the bind for bound() instead of failing here, so the test can assert it.
  // Port 0 takes a free port.
  explicit Listening(std::uint16_t port) : m_fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in a = loopback(port);
    m_bound = ::bind(m_fd.fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  bool bound() const { return m_bound; }
  // The next announcement, or an empty string when none came within `ms`.
  std::string next(int ms) {
    pollfd p{m_fd.fd, POLLIN, 0};
    if (::poll(&p, 1, ms) <= 0) return {};
    char buf[2048];
    ssize_t n = ::recv(m_fd.fd, buf, sizeof buf, 0);
    // An error and an empty datagram both read as nothing received.
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
  }

 private:
  Fd m_fd;
  bool m_bound = false;
};

// Builds the same kind of packet as TestPeer::announce() but for a freely chosen identity and
// name, and leaves the sending to the caller. That lets one test play several instances without
// sockets.
std::string announcementFrom(const NetID& id, std::int32_t type, const std::string& services, const std::string& name) {
  detail::ICanDoContent c;
  c.type = type;
  c.fromNetId = id;
  c.serviceList = services;
  c.netName = name;
  c.description = "desc";
  return detail::makeICanDoPacket(c);
}

TEST_F(Peer, UniqueNamesAndRunsOfOneInstance) {
  ASSERT_EQ(declare("Local"), 0);
  // The library's own entry is waited for first. Otherwise it could appear later and disturb the
  // comparisons with `known` below.
  ASSERT_TRUE(waitFor([&] { return lists().netId == 1; }));  // it heard its own announcement
  Listening sink(0);  // where the library's answers go; never read
  // Identities differ in GUID1 and RunID alone: another GUID1 is another instance, while another
  // RunID with the same GUID1 is a new run of the same one.
  auto idOf = [](std::int32_t guid, std::int32_t run) {
    NetID id;
    id.GUID1 = guid;
    id.GUID2 = 1;
    id.RunID = run;
    id.SPort = 9;
    id.DGPort = 9;
    return id;
  };
  std::vector<NetPublicService> list;
  {
    std::lock_guard lock(detail::libraryLock());
    // Three instances claim the name "HOST". They use kPacketICanDoBack, the type that gets no
    // answer.
    for (std::int32_t guid : {1, 2, 3})
      ASSERT_EQ(detail::peerDispatch(announcementFrom(idOf(guid, 7), detail::kPacketICanDoBack, "S,", "HOST"),
                                     htonl(INADDR_LOOPBACK)), 0);
  }
  ASSERT_EQ(NetGetServer(sizeof(NetServiceRecord), "S", list), 0);
  std::set<std::string> names;
  for (const NetPublicService& e : list) names.insert(e.UniqueNetName);
  // One instance keeps the plain name and the other two get a letter added. Comparing sets leaves
  // the order of the list out of it.
  EXPECT_EQ(names, (std::set<std::string>{"HOST", "HOSTA", "HOSTV"}));

  // Four by now: the library itself and the three instances.
  const size_t known = lists().netId;
  {
    std::lock_guard lock(detail::libraryLock());
    // An older run of instance 1 is ignored; a newer one replaces it and what belonged to it.
    ASSERT_EQ(detail::peerDispatch(announcementFrom(idOf(1, 6), detail::kPacketICanDoBack, "Other,", "HOST"),
                                   htonl(INADDR_LOOPBACK)), 0);
  }
  // Run 6 comes after run 7 is known, so neither the number of instances nor the services may
  // change.
  EXPECT_EQ(lists().netId, known);
  EXPECT_EQ(NetGetServer(sizeof(NetServiceRecord), "Other", list), kNetServerNotFound);
  {
    std::lock_guard lock(detail::libraryLock());
    ASSERT_EQ(detail::peerDispatch(announcementFrom(idOf(1, 9), detail::kPacketICanDoBack, "Other,", "HOST"),
                                   htonl(INADDR_LOOPBACK)), 0);
  }
  // Run 9 takes the place of run 7 instead of being added, so the count stays the same while the
  // services are exchanged.
  EXPECT_EQ(lists().netId, known);
  ASSERT_EQ(NetGetServer(sizeof(NetServiceRecord), "Other", list), 0);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].ServerNetID.RunID, 9);
  ASSERT_EQ(NetGetServer(sizeof(NetServiceRecord), "S", list), 0);
  EXPECT_EQ(list.size(), 2u);  // the old run's "S" went with it
}

// The steps build on each other: whether an NRN is answered depends on the service list left by
// the step before, so their order must be kept.
TEST_F(Peer, AnnouncementsAreAnsweredAsTheirTypeSays) {
  ASSERT_EQ(declare("Local"), 0);
  TestPeer far;
  struct Step {
    const char* name;
    std::int32_t type;
    const char* services;
    bool answered;
  };
  const Step kSteps[] = {
      {"first NRN: the list changed", detail::kPacketICanDoNRN, "Far,", true},
      {"same NRN again: no answer", detail::kPacketICanDoNRN, "Far,", false},
      {"NRN with one more service", detail::kPacketICanDoNRN, "Far,Near,", true},
      {"ICanDo: always answered", detail::kPacketICanDo, "Far,Near,", true},
      {"ICanDoBack: never answered", detail::kPacketICanDoBack, "Far,", false},
  };
  for (const Step& s : kSteps) {
    SCOPED_TRACE(s.name);
    far.announce(m_dgBase, s.type, s.services);
    // An expected answer may take up to 5 seconds; an answer that must not come is watched for
    // during 300 ms only, to keep the test short.
    std::string back = far.datagramOfType(detail::kPacketICanDoBack, s.answered ? 5000 : 300);
    EXPECT_EQ(!back.empty(), s.answered);
  }
}

TEST_F(Peer, ServicesAreAnnouncedWhenTheyChange) {
  // Bound before the first declare(), or the first announcement would be missed.
  Listening other(static_cast<std::uint16_t>(m_dgBase + 1));  // where a second instance would listen
  ASSERT_TRUE(other.bound());
  // Returns the service names carried by an announcement, and fails the test if the packet does
  // not parse.
  auto servicesIn = [](const std::string& packet) {
    detail::ICanDoParsed a;
    EXPECT_EQ(detail::parseICanDoPacket(packet, a), 0);
    return a.services;
  };
  ASSERT_EQ(declare("Alpha,Beta"), 0);
  std::string first = other.next(5000);
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(servicesIn(first), (std::vector<std::string>{"Alpha", "Beta"}));
  // Reads away repeats until 200 ms pass in silence, so that the next datagram read belongs to the
  // next step.
  while (!other.next(200).empty()) {
  }
  EXPECT_EQ(declare("Alpha"), 0);  // the same again: nothing to announce
  EXPECT_TRUE(other.next(300).empty());
  EXPECT_EQ(declare("Alpha", kServiceStart | kServicePrivate), 0);  // private now: announced without it
  std::string changed = other.next(5000);
  ASSERT_FALSE(changed.empty());
  EXPECT_EQ(servicesIn(changed), (std::vector<std::string>{"Beta"}));
  while (!other.next(200).empty()) {
  }
  EXPECT_EQ(declare("Beta", kServiceStop), 0);
  std::string stopped = other.next(5000);
  ASSERT_FALSE(stopped.empty());
  // "Alpha" is private and "Beta" is stopped, so the announcement carries an empty list. It must
  // still be sent, or others would go on listing "Beta".
  EXPECT_TRUE(servicesIn(stopped).empty());
}

// Checks the refusals first, then that a request for "Far" brings an event when the service
// appears and none after the request is removed.
TEST_F(Peer, NotifyRequestsHearOfChangedServices) {
  NetServiceRecord r;
  std::strcpy(r.ServiceName, "Far");
  r.Thread = kThread;
  // An event number of its own, since events for the declared service arrive in the same queue.
  r.Event = kEvent + 7;
  r.Options = kNotifyAdd;
  EXPECT_EQ(NetNotify(sizeof r, r), kNetNotInitiated);  // before NetSetService
  ASSERT_EQ(declare("Local"), 0);
  EXPECT_EQ(NetNotify(sizeof r - 1, r), kNetBadStructureSize);
  // Adding and removing are exclusive; a request asking for both is refused.
  r.Options = kNotifyAdd | kNotifyRemove;
  EXPECT_EQ(NetNotify(sizeof r, r), kNetBadParameters);
  r.Options = kNotifyAdd;
  ASSERT_EQ(NetNotify(sizeof r, r), 0);
  int event;
  // Empties the queue of events from the start, so that what follows stems from the announcement
  // below.
  while (m_queue.take(event, std::chrono::milliseconds(100))) {
  }
  TestPeer far;
  // "Far" is second in the list, so finding it takes a look at each name and not just at the
  // first.
  far.announce(m_dgBase, detail::kPacketICanDoBack, "Near,Far,");
  bool told = false;
  while (!told && m_queue.take(event, std::chrono::milliseconds(3000))) told = event == kEvent + 7;
  EXPECT_TRUE(told);
  r.Options = kNotifyRemove;
  ASSERT_EQ(NetNotify(sizeof r, r), 0);
  // This changes the very service that was asked about. It would raise an event if the request
  // were still in place, which makes the silence meaningful.
  far.announce(m_dgBase, detail::kPacketICanDoBack, "Near,");  // "Far" goes: nobody asks any more
  told = false;
  while (!told && m_queue.take(event, std::chrono::milliseconds(500))) told = event == kEvent + 7;
  EXPECT_FALSE(told);
}

// The first announcement goes to each local network's broadcast address, so that instances on
// other machines of the network hear it; a socket on any address of this machine hears it too.
TEST_F(Peer, AnnouncementsAreBroadcastOnEachLocalNetwork) {
  // Collects the broadcast addresses of IPv4 interfaces that are up and are not loopback. In a
  // set, interfaces sharing an address count once.
  std::set<std::uint32_t> broadcasts;
  ifaddrs* list = nullptr;
  ASSERT_EQ(::getifaddrs(&list), 0);
  for (ifaddrs* i = list; i; i = i->ifa_next)
    if (i->ifa_addr && i->ifa_addr->sa_family == AF_INET && (i->ifa_flags & IFF_BROADCAST) && (i->ifa_flags & IFF_UP) &&
        !(i->ifa_flags & IFF_LOOPBACK) && i->ifa_broadaddr)
      broadcasts.insert(reinterpret_cast<const sockaddr_in*>(i->ifa_broadaddr)->sin_addr.s_addr);
  ::freeifaddrs(list);
  if (broadcasts.empty()) GTEST_SKIP() << "this machine has no network with a broadcast address";

  Fd rx(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_ANY);
  a.sin_port = htons(static_cast<std::uint16_t>(m_dgBase + 4));
  ASSERT_EQ(::bind(rx.fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  const int on = 1;
  // Makes the kernel deliver each datagram's destination address along with it. recv() alone could
  // not tell a broadcast from a datagram sent to loopback.
  ASSERT_EQ(::setsockopt(rx.fd, IPPROTO_IP, IP_PKTINFO, &on, sizeof on), 0);
  ASSERT_EQ(declare("Local"), 0);

  // Datagrams come to loopback as well; the one sent to a broadcast address is looked for.
  bool heard = false;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!heard && std::chrono::steady_clock::now() < end) {
    pollfd p{rx.fd, POLLIN, 0};
    if (::poll(&p, 1, 200) <= 0) continue;
    char buf[2048], control[256];
    iovec io{buf, sizeof buf};
    // Set up anew on each turn, as recvmsg overwrites the control length with what it delivered.
    msghdr m{};
    m.msg_iov = &io;
    m.msg_iovlen = 1;
    m.msg_control = control;
    m.msg_controllen = sizeof control;
    const ssize_t n = ::recvmsg(rx.fd, &m, 0);
    if (n <= 0) continue;
    for (cmsghdr* c = CMSG_FIRSTHDR(&m); c; c = CMSG_NXTHDR(&m, c)) {
      if (c->cmsg_level != IPPROTO_IP || c->cmsg_type != IP_PKTINFO) continue;
      in_pktinfo info;
      std::memcpy(&info, CMSG_DATA(c), sizeof info);
      // ipi_addr is the destination from the datagram's header; those sent to loopback are passed
      // over here.
      if (!broadcasts.count(info.ipi_addr.s_addr)) continue;
      detail::ICanDoParsed parsed;
      ASSERT_EQ(detail::parseICanDoPacket(std::string(buf, static_cast<size_t>(n)), parsed), 0);
      EXPECT_EQ(parsed.services, std::vector<std::string>{"Local"});
      heard = true;
    }
  }
  EXPECT_TRUE(heard) << "no announcement came to a broadcast address";
}

// Naming a host makes the library announce itself there, which is seen on the third datagram port
// of this machine.
TEST_F(Peer, RemoteHostsAreAnnouncedTo) {
  NetRemoteRecord r;
  std::strcpy(r.Name, "127.0.0.1");
  EXPECT_EQ(NetRemote(sizeof r, r, 0), kNetNotInitiated);
  Listening other(static_cast<std::uint16_t>(m_dgBase + 2));
  ASSERT_TRUE(other.bound());
  ASSERT_EQ(declare("Local"), 0);
  // Clears away the announcements caused by declare(), so that the next one heard comes from
  // NetRemote.
  while (!other.next(200).empty()) {
  }
  EXPECT_EQ(NetRemote(sizeof r + 1, r, 0), kNetBadStructureSize);
  ASSERT_EQ(NetRemote(sizeof r, r, 0), 0);
  EXPECT_FALSE(other.next(5000).empty());
  ASSERT_EQ(NetRemote(sizeof r, r, 0), 0);  // listed already: announced again, added once
  EXPECT_FALSE(other.next(5000).empty());
  EXPECT_EQ(lists().remote, 1u);
  std::strcpy(r.Name, "localhost");
  // The same host is accepted with 0 on the next line, so it is the option value 8192 that is
  // refused.
  EXPECT_EQ(NetRemote(sizeof r, r, 8192), kNetBadParameters);
  ASSERT_EQ(NetRemote(sizeof r, r, 0), 0);  // looked up on a thread of its own, then announced twice
  EXPECT_FALSE(other.next(5000).empty());
  EXPECT_FALSE(other.next(5000).empty());
}

// Packet 8 is left out of 5, 6, 7, 9 and 10, so the acknowledgement needs two ranges: 5 to 7 and 9
// to 10.
TEST_F(Peer, ReceivedPacketsAreAcknowledgedInRanges) {
  ASSERT_EQ(declare("Local"), 0);
  // No meet() here: the library knows this instance from the data packets alone and connects back
  // to the stream port carried in far.id.
  TestPeer far;
  {
    std::lock_guard lock(detail::libraryLock());
    for (std::uint32_t id : {5u, 6u, 7u, 9u, 10u}) {
      detail::DataContent c;
      c.fromNetId = far.id;
      c.toNetName = "me";
      c.serviceName = "Local";
      c.fromNetName = "farhost";
      c.binData = "x";
      c.packetId = id;
      // The value that stands for nothing outstanding at the sender; the library's own
      // acknowledgement below carries it as well.
      c.lowestUnAckPacketId = 0xFFFFFFFFu;
      ASSERT_EQ(detail::peerDispatch(detail::makeDataPacket(c), htonl(INADDR_LOOPBACK)), 0);
    }
  }
  acknowledgementPass(0);
  std::string ack = far.acceptPacket();
  // 60 bytes and two ranges of 9 bytes each.
  ASSERT_EQ(ack.size(), 78u);
  detail::AckParsed a;
  ASSERT_EQ(detail::parseAckPacket(ack, a), 0);
  ASSERT_EQ(a.entries.size(), 2u);
  EXPECT_EQ(a.entries[0].AckType, detail::kAckReceivedRange);
  EXPECT_EQ(std::uint32_t{a.entries[0].StartPacketID}, 5u);
  EXPECT_EQ(std::uint32_t{a.entries[0].EndPacketID}, 7u);
  EXPECT_EQ(std::uint32_t{a.entries[1].StartPacketID}, 9u);
  EXPECT_EQ(std::uint32_t{a.entries[1].EndPacketID}, 10u);
  EXPECT_EQ(a.header.LowestUnAckPacketID, 0xFFFFFFFFu);
  EXPECT_EQ(a.header.BinData1, 61);
}

// The calls above the declaration run without a started library and must say so, each with its own
// code where the record size or the function itself is at fault.
TEST_F(Peer, RefusalsBeforeAndAroundTheStart) {
  std::vector<NetPublicService> list;
  EXPECT_EQ(NetGetServer(sizeof(NetServiceRecord), "", list), kNetNotInitiated);
  auto p = packetTo("x", "y", "z");
  EXPECT_EQ(NetASend(sizeof *p, *p, 0), kNetNotInitiated);
  EXPECT_EQ(NetReceive(sizeof *p, *p), kNetNotInitiated);
  NetServiceRecord r;
  EXPECT_EQ(NetSetService(sizeof r - 1, r), kNetBadStructureSize);
  EXPECT_EQ(NetSend(), kNetNoSupport);

  // Every datagram port up to the instance limit taken: -3.
  setOption(kNetSetMaxInstances, "2");
  Listening a(m_dgBase), b(static_cast<std::uint16_t>(m_dgBase + 1));
  ASSERT_TRUE(a.bound() && b.bound());
  EXPECT_EQ(declare("Local"), kNetMaxInstances);
}

// Each refusal is set against another possible one, which shows the order of the checks: a wrong
// record size is reported even though the receiver is unknown as well.
TEST_F(Peer, SendingRefusesUnknownReceiversAndBadReplies) {
  ASSERT_EQ(declare("Local"), 0);
  std::vector<NetPublicService> list;
  EXPECT_EQ(NetGetServer(sizeof(NetServiceRecord) + 1, "", list), kNetBadStructureSize);
  auto p = packetTo("nobody", "Far", "data");
  EXPECT_EQ(NetASend(sizeof *p, *p, 0), kNetReceiverNotFound);
  EXPECT_EQ(NetASend(sizeof *p - 1, *p, 0), kNetBadStructureSize);
  // As a reply the packet is refused for its empty return address, and not for the unknown name
  // still in it.
  p->Options = kPacketReply;  // DirectResponse all zero
  EXPECT_EQ(NetASend(sizeof *p, *p, 0), kNetBadResponseAddress);
  auto blanks = packetTo("nobody", "Far", "abc   ");
  // A length of -1 is not refused as such: the call gets as far as looking up the receiver.
  blanks->BinDataLen = -1;
  EXPECT_EQ(NetASend(sizeof *blanks, *blanks, 0), kNetReceiverNotFound);
}

// Names go out in packets that hold 80 bytes of each: a name of 81 (the whole record field) is
// refused, never announced or sent cut to the name of another service or instance.
TEST_F(Peer, NamesPastWhatAPacketHoldsAreRefused) {
  const std::string fits(80, 'n'), over(81, 'n');
  NetServiceRecord r;
  // Fills the field to its last byte, leaving no terminator, which declare() with its shortened
  // copy could not do.
  std::memcpy(r.ServiceName, over.data(), sizeof r.ServiceName);
  r.Thread = kThread;
  r.Event = kEvent;
  r.Options = kServiceStart;
  EXPECT_EQ(NetSetService(sizeof r, r), kNetBadStringSize);
  EXPECT_FALSE(testing::isCallBackWindowUp()) << "a refused declaration starts nothing";
  ASSERT_EQ(declare(fits.c_str()), 0);

  TestPeer far;
  meet(far);
  struct Case {
    std::string to, from, service;
    long rc;
  };
  // One row just fits and each of the others has one name too long. The first also shows that a
  // service "farhost" never announced does not stop a send.
  const Case cases[] = {
      {"farhost", "", fits, 0},
      {"farhost", "", over, kNetBadStringSize},
      {"farhost", over, "Far", kNetBadStringSize},
      {over, "", "Far", kNetBadStringSize},
  };
  for (const Case& c : cases) {
    auto p = std::make_unique<NetPacketRecord>();
    // Copied with memcpy because an 81-byte name fills its field completely; strcpy would write
    // the terminator into the next one.
    std::memcpy(p->ToNetName, c.to.data(), c.to.size());
    std::memcpy(p->FromNetName, c.from.data(), c.from.size());
    std::memcpy(p->ServiceName, c.service.data(), c.service.size());
    p->BinDataLen = 4;
    EXPECT_EQ(NetASend(sizeof *p, *p, 0), c.rc) << c.to.size() << " " << c.from.size() << " " << c.service.size();
  }

  // Notify requests are held to the same limit, and also after the library has started.
  std::memcpy(r.ServiceName, over.data(), sizeof r.ServiceName);
  r.Options = kNotifyAdd;
  EXPECT_EQ(NetNotify(sizeof r, r), kNetBadStringSize);
}

// A running child process, killed by its pid if the test ends early.
class Child {
 public:
  // Starts the program with its standard input and output on two pipes. When a pipe or the start
  // fails, m_pid stays -1 and running() says so.
  Child(const std::string& program, const std::vector<std::string>& args) {
    int in[2], out[2];
    // Close-on-exec keeps the child from inheriting the pipe ends directly. With a copy of its own
    // input's write end it would never see that input close, and the destructor counts on that.
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copies made onto 0 and 1 do not carry the close-on-exec mark, so these two ends are what
    // the child keeps.
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    if (posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) m_pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    // The parent has closed the child's ends by now. Because of that, reading m_out reports the
    // end of the output once the child is gone.
    m_in = in[1];
    m_out = out[0];
  }
  // Ends the child by closing its input, allows 200 x 10 ms = 2 seconds for it, and kills it after
  // that. Either way it is waited for, so no zombie process remains.
  ~Child() {
    if (m_in >= 0) ::close(m_in);  // the child ends when its input closes
    if (m_pid > 0) {
      for (int i = 0; i < 200; ++i) {
        if (::waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
          m_pid = -1;
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
      }
    }
    // Closed last, so that a child still writing while it ends does not run into a broken pipe.
    if (m_out >= 0) ::close(m_out);
  }
  // The next line of the child's output; empty when none came in time.
  std::string line(int ms = 10000) {
    // Reads a byte at a time so that nothing behind the line break is taken; the next call goes on
    // right there.
    std::string l;
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
      pollfd p{m_out, POLLIN, 0};
      if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) return {};
      char c;
      if (::read(m_out, &c, 1) <= 0) return {};
      if (c == '\n') return l;
      l += c;
    }
  }
  bool running() const { return m_pid > 0; }

 private:
  pid_t m_pid = -1;
  int m_in = -1, m_out = -1;
};

TEST_F(Peer, TwoInstancesExchangeAcknowledgedPackets) {
  rt::clearTestClock();  // the other instance runs on the real clock
  ASSERT_EQ(declare("Client"), 0);
  // The child gets the same base ports. This instance already holds the first of each, so the
  // child has to move up by one, which the ports checked below confirm. As a local it ends before
  // TearDown closes this side.
  Child echo(NETWIRE_PEER_ECHO, {std::to_string(m_dgBase), std::to_string(m_sBase)});
  ASSERT_TRUE(echo.running());
  ASSERT_EQ(echo.line(), "ready 0");
  // The other instance announced itself to this machine's datagram ports: it lists "Echo".
  std::vector<NetPublicService> list;
  ASSERT_TRUE(waitFor([&] { return NetGetServer(sizeof(NetServiceRecord), "Echo", list) == 0; }, 10000));
  ASSERT_EQ(list.size(), 1u);
  const std::string echoName = list[0].UniqueNetName;
  EXPECT_EQ(echoName, NetGetNetName() + "2");  // the second instance on this machine
  EXPECT_EQ(list[0].ServerNetID.DGPort, m_dgBase + 1);
  EXPECT_EQ(list[0].ServerNetID.SPort, m_sBase + 1);

  // 50 packets: the fiftieth brings the other side's acknowledgements forward, and its fifty
  // replies bring this side's.
  const auto before = counters();
  for (int i = 0; i < 50; ++i) {
    auto p = packetTo(echoName.c_str(), "Echo", "message " + std::to_string(i));
    // The replies are expected back at this thread number, checked as ToThread below.
    p->FromThread = kThread;
    ASSERT_EQ(NetASend(sizeof *p, *p, 0), 0);
  }
  // A set, so a reply that came twice would not hide a missing one.
  std::set<std::string> replies;
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (replies.size() < 50 && std::chrono::steady_clock::now() < until) {
    int event;
    // Serves as a pause of at most 100 ms. Whether an event came is not looked at, because the
    // queue is emptied below in either case.
    m_queue.take(event, std::chrono::milliseconds(100));
    auto r = std::make_unique<NetPacketRecord>();
    std::strcpy(r->ServiceName, "Client");
    // Takes all that is waiting, as several packets may have arrived since the last look.
    while (NetReceive(sizeof *r, *r) == 0) {
      replies.insert(std::string(r->BinData, static_cast<size_t>(r->BinDataLen)));
      EXPECT_STREQ(r->FromNetName, echoName.c_str());
      EXPECT_EQ(std::int32_t{r->ToThread}, kThread);
    }
  }
  ASSERT_EQ(replies.size(), 50u);
  EXPECT_EQ(replies.count("echo:message 0"), 1u);
  EXPECT_EQ(replies.count("echo:message 49"), 1u);
  // Every packet sent was acknowledged and left the queue; this side acknowledged the replies.
  EXPECT_TRUE(waitFor([&] { return lists().outgoing == 0; }, 15000));
  EXPECT_EQ(counters().dataPacketsAcked - before.dataPacketsAcked, 50u);
  // At least one, not fifty: a single acknowledgement can cover a range of packets.
  EXPECT_GE(counters().ackPacketsSent - before.ackPacketsSent, 1u);
  EXPECT_EQ(counters().dataPacketsReceived - before.dataPacketsReceived, 50u);
}

}  // namespace
}  // namespace ov::net
