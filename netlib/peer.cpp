// Peer messaging: local services and announcements, the NetID table, sending and receiving data
// packets, the stream transport with its acknowledgements and resends.
//
// Every list here is changed only with the library lock held: the exports take it on the caller's
// thread and the event thread holds it for every handler and tick.

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <thread>

#include "netlib/detail/dns.h"
#include "netlib/detail/library.h"
#include "netlib/detail/log.h"
#include "netlib/detail/peer.h"
#include "netlib/detail/peer_cipher.h"
#include "netlib/detail/peer_packet.h"
#include "netlib/detail/sock_err.h"
#include "netlib/net_error.h"
#include "netlib/net_peer.h"
#include "platform/rt/date_time.h"

namespace ov::net {
namespace detail {
namespace {

using SteadyClock = std::chrono::steady_clock;

// now() counts in centiseconds, so 120000 is 1200 seconds. peerTick counts ticks instead: an
// interval is divided by kTimerPeriod and one is added, so that a short interval can't give a
// countdown of 0.
constexpr std::int32_t kAnnounceInterval = 120000;      // centiseconds: 20 minutes
constexpr std::int32_t kSilenceLimit = 354000;          // 59 minutes
constexpr std::int32_t kInactiveRetryLimit = 360000;    // one hour
constexpr std::int32_t kAckInterval = 1000;             // 10 seconds
constexpr std::int32_t kResendInterval = 2000;          // 20 seconds
constexpr std::int32_t kIdleConnection = 2000;          // 20 seconds
// now() starts over at midnight; ReSendCanDoPackets takes this off older times so that differences
// stay right.
constexpr std::int32_t kCentisecondsPerDay = 8640000;
constexpr int kAckBurst = 50;                            // received packets that bring the acknowledgements forward
// A packet is sent again at most this many times (every 20 seconds, so for five minutes) before it
// is given up and its destination's services are marked inactive.
constexpr int kMaxResends = 15;
// An instance heard from neither by announcement nor by packet for this long, with nothing queued
// for it, is forgotten with its services.
constexpr auto kNetIdExpiry = std::chrono::hours(2);

// Message numbers tie a socket event to its handler. peerMessage routes by number, so the two
// ranges below must not overlap each other or these two. Both ranges include their last number and
// hold 257 each.
constexpr unsigned kMsgPeerStream = 3105;
constexpr unsigned kMsgPeerDatagram = 3106;
constexpr unsigned kMsgAcceptedFirst = 4096;
constexpr unsigned kMsgAcceptedLast = 4352;
constexpr unsigned kMsgSendingFirst = 4608;
constexpr unsigned kMsgSendingLast = 4864;
constexpr std::uint32_t kLoopback = 0x0100007F;  // 127.0.0.1 in network order

// Compares the whole NetID, RunID included: two runs of the same instance are different ids here.
// sameInstance is the test that ignores the run.
bool sameId(const NetID& a, const NetID& b) { return std::memcmp(&a, &b, sizeof a) == 0; }
// Byte order, not numeric order. It serves to keep equal ids next to each other in sorted lists
// and maps, nothing more.
int compareId(const NetID& a, const NetID& b) { return std::memcmp(&a, &b, sizeof a); }
struct IdLess {
  bool operator()(const NetID& a, const NetID& b) const { return compareId(a, b) < 0; }
};
// Leaves RunID out, so it also matches an earlier or later run of the program at the other end.
bool sameInstance(const NetID& a, const NetID& b) {
  return a.GUID1 == b.GUID1 && a.GUID2 == b.GUID2 && a.SPort == b.SPort && a.DGPort == b.DGPort;
}

// strnlen stops at the end of the field, so a field filled to its last byte without a NUL is read
// without running past it.
std::string fieldText(const char* field, size_t size) { return clipText(std::string_view(field, ::strnlen(field, size))); }

// Clears the field, then copies at most N - 1 bytes, so the text is NUL-terminated and nothing of
// an older, longer value stays behind. A field of 16 holds 15 characters.
template <size_t N>
void putText(char (&field)[N], std::string_view value) {
  std::memset(field, 0, N);
  std::memcpy(field, value.data(), std::min(value.size(), N - 1));
}

std::string errorText(int code) { return std::to_string(code) + " " + NetErrorStr(code); }

// Sockets are non-blocking because the event thread serves all of them; close-on-exec keeps them
// out of child processes.
int newSocket(int type) {
  int fd = ::socket(AF_INET, type | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  // Numbers 0 to 2 are standard input, output and error. If the process had closed one, a socket
  // could get its number and receive whatever is printed there, so it is moved to 3 or above.
  if (fd >= 0 && fd < 3) {
    int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    ::close(fd);
    fd = moved;
  }
  return fd;
}

// A service this process offers. The same name may be there more than once, on different threads;
// NetSetService keeps name and thread together unique.
struct LocalService {
  std::string name;
  std::int32_t thread = 0, event = 0;
  // The bits from NetSetService without the stop bit. Private hides the service from packets that
  // name no thread; the list-own bit shows it in this process's own server list.
  std::uint32_t options = 0;
};

// A request to be told of changes to services: `msg` is posted to `thread`.
struct NotifyEntry {
  std::int32_t thread = 0, msg = 0;
  std::string name;
  // 1 when the request names a service, 0 when it has no name and so wants the changes of all of
  // them. SendNotify tests the lowest bit.
  std::int32_t status = 0;
};

// A service announced by an instance on the network, which may be this process itself.
struct NetService {
  NetID id;
  std::string description, name;
  // Set to false when the instance stops answering; the entry stays, but NetGetServer leaves it
  // out. Changing it means changing Peer::inactiveServicesCount as well.
  bool active = true;
};

// One known run of one instance. Pointers to entries are good only until the table grows or
// shrinks.
struct NetIdEntry {
  NetID id;
  std::uint32_t ip = 0;
  // The announced name, with a letter added or changed when another instance already uses it.
  // NetASend looks up its destination by this name.
  std::string uniqueName;
  // Time of day in centiseconds of the last announcement; data packets and acknowledgements don't
  // move it. 0 until the first one.
  std::int32_t lastTimeOfCanDoReceived = 0;
  // Moves with every packet ProcessQNetID accepts for this id. It comes from a steady clock, so
  // the two-hour limit isn't upset by midnight or a changed system time.
  SteadyClock::time_point lastHeard = SteadyClock::now();
};

struct InMsg {
  DataParsed packet;
  // False while an earlier packet of the same ordered set is still outstanding; NetReceive passes
  // over such packets.
  bool readyForCollect = false;
};

// Progress of one ordered set of packets, from its opening packet until NetReceive hands out the
// one marked last.
struct OrderInfo {
  NetID id;
  std::int32_t fromThread = 0;
  std::string serviceName;
  std::int32_t setNumber = 0;
  // The next packet number that may be released. It starts at 1 because packet 0 opens the set and
  // is ready at once.
  std::int32_t expected = 1;
};

// A packet waiting to be written or, for data, to be acknowledged. An entry with packetId 0 is an
// acknowledgement, and ackPacketId then tells it from the others.
struct Outgoing {
  std::uint32_t packetId = 0;
  std::uint32_t ackPacketId = 0;
  NetID id;
  // All bytes were handed to the kernel. That says nothing about arrival, so a data packet stays
  // in the list until an acknowledgement covers its number.
  bool allSent = false;
  std::int32_t createdTime = 0, lastSentTime = 0;
  std::string data;
  // Bytes already written; the next write goes on from here after a full socket buffer.
  size_t sentSoFar = 0;
  int resends = 0;
};

// An outgoing stream connection, one for each address and stream port. All packets for that
// destination share it.
struct Sending {
  int socket = -1;
  NetID id;
  unsigned msg = 0;
  // Set by streamWrite when it finds nothing left to write. No further write event comes by itself
  // then, so SASendMsg has to re-arm the socket for a new packet.
  bool readyToSend = false;
  std::uint32_t ip = 0;
  std::uint16_t sport = 0;
  std::int32_t lastActivity = 0;
};

struct Accepted {
  int socket = -1;
  unsigned msg = 0;
  std::uint32_t ip = 0;
  // Keeps the bytes of an incomplete packet between two reads.
  StreamFramer framer;
  std::int32_t lastActivity = 0;
};

// All state of peer messaging. The connections are in std::list, so a pointer or iterator to one
// stays valid while others are added or removed; the vectors give no such promise.
struct Peer {
  std::vector<LocalService> localServices;  // by name
  std::vector<NotifyEntry> notify;
  std::vector<NetService> netServices;  // by (NetID, name)
  // Number of entries in netServices with active false. It saves searching the list for each
  // packet received, and is wrong as soon as one of the two is changed alone.
  std::int32_t inactiveServicesCount = 0;
  std::set<std::string> remote;
  std::vector<NetIdEntry> netIds;
  std::vector<InMsg> inMsg;
  std::vector<OrderInfo> orderInfo;
  std::vector<Outgoing> outgoing;
  std::list<Sending> sending;
  std::list<Accepted> accepted;
  // Packet numbers received from each sender; the value tells whether the number has been
  // acknowledged. Sorted by sender, then number, which lets SendAcknowledges join neighbours into
  // ranges in one pass.
  std::map<std::pair<NetID, std::uint32_t>, bool, bool (*)(const std::pair<NetID, std::uint32_t>&,
                                                           const std::pair<NetID, std::uint32_t>&)>
      received{[](const std::pair<NetID, std::uint32_t>& a, const std::pair<NetID, std::uint32_t>& b) {
        int c = compareId(a.first, b.first);
        return c != 0 ? c < 0 : a.second < b.second;
      }};
  // For each sender the number below which all packets count as received, so their entries in
  // `received` can go.
  std::map<NetID, std::uint32_t, IdLess> receivedBase;

  int dgSocket = -1, ssSocket = -1;
  bool socketsLoaded = false;
  bool firstAnnouncementSent = false;
  // Set by peerCloseDown. While it is set NetSetService ignores stops, and NetGetServer answers 0
  // without a list once the sockets are gone. Starting a named service clears it.
  bool shutDown = false;
  // Number of the next data packet. NetSetService raises it to 1 before first use, as 0 marks
  // acknowledgements.
  std::uint32_t nextPacketId = 0;
  std::uint32_t startingPacketId = 0;
  std::uint32_t ackCounter = 0;
  unsigned sendingMsgCounter = kMsgSendingFirst;
  int dgInstance = 0;

  // The three countdowns are in ticks of peerTick, not in centiseconds.
  std::int32_t ackCountdown = kAckInterval / kTimerPeriod + 1;
  std::int32_t announceCountdown = kAnnounceInterval / kTimerPeriod + 1;
  std::int32_t inactiveCountdown = 1;
  // Lets CheckForResends log the start and the end of a series of resends instead of each pass.
  bool resentLastPass = false;

  PeerCounters counters;
};

// Created at first use and not deleted, so a thread still running while the process exits, such as
// a look-up started by NetRemote, doesn't find it destroyed.
Peer& peer() {
  static Peer* p = new Peer;
  return *p;
}

// Centiseconds since midnight. Code that compares two of these times has to allow for the later
// one being the smaller.
std::int32_t now() { return rt::CLOCK(); }

// ---- The NetID table ----

NetIdEntry* findNetId(const NetID& id) {
  // Null when the id is unknown. A change to the table makes the pointer invalid, and
  // ProcessQNetID may make one.
  for (NetIdEntry& e : peer().netIds)
    if (sameId(e.id, id)) return &e;
  return nullptr;
}

// Network byte order. 0 stands for not found, and the callers turn it into kNetAddressNotFound or
// skip the send.
std::uint32_t getNetIDIP(const NetID& id) {
  if (const NetIdEntry* e = findNetId(id)) return e->ip;
  logLine("getNetIDIP", "IP Address Not Found: Could not find IP Address in qNetID. Error = " + std::to_string(kNetAddressNotFound) +
                            " GUID =  " + std::to_string(id.GUID1) + " " + std::to_string(id.GUID2) +
                            " RUNID = " + std::to_string(id.RunID), kLevelError);
  return 0;
}

std::string netNameOf(const NetID& id) {
  const NetIdEntry* e = findNetId(id);
  return e ? e->uniqueName : std::string();
}

long SendNotify(const NetID& id, std::string_view serviceName, bool all);
void sendICanDoTo(std::uint32_t ip, std::uint16_t dgPort, std::int32_t type = kPacketICanDo);
void closeSending(std::list<Sending>::iterator it);

// A name in use gets a letter: Shop becomes ShopA. If that is taken too, the last letter is
// replaced, first by V, then U and so on: the unsigned counter steps from 0 to 4294967295, whose
// remainder by 26 is 21.
std::string uniqueName(std::string name) {
  if (name.size() > static_cast<size_t>(kMaxNameLen)) name.resize(kMaxNameLen);
  std::uint32_t counter = 0;
  auto taken = [&](const std::string& n) {
    return std::any_of(peer().netIds.begin(), peer().netIds.end(), [&](const NetIdEntry& e) { return e.uniqueName == n; });
  };
  while (taken(name)) {
    char letter = static_cast<char>(65 + counter % 26);
    // A letter is added when the remainder is 0, and also when the name is empty, since back()
    // needs at least one character.
    if (counter % 26 == 0 || name.empty()) name += letter;
    else name.back() = letter;
    --counter;
  }
  return name;
}

// Everything of an old run of an instance, and its record.
void clearRun(const NetID& old) {
  // `old` must be a copy, not a reference into one of these lists: the entries are erased while it
  // is still being compared. Packets queued for the old run go too, as no run with that id is left
  // to acknowledge them.
  Peer& p = peer();
  std::erase_if(p.netServices, [&](const NetService& s) {
    if (!sameId(s.id, old)) return false;
    // The count follows the entry that is removed; max keeps it from going below 0.
    if (!s.active) p.inactiveServicesCount = std::max(0, p.inactiveServicesCount - 1);
    return true;
  });
  std::erase_if(p.orderInfo, [&](const OrderInfo& o) { return sameId(o.id, old); });
  std::erase_if(p.inMsg, [&](const InMsg& m) { return sameId(m.packet.header.FromNetID, old); });
  for (auto it = p.sending.begin(); it != p.sending.end();) {
    // The successor is taken before closeSending erases the element and makes `it` invalid.
    auto next = std::next(it);
    if (sameId(it->id, old)) closeSending(it);
    it = next;
  }
  std::erase_if(p.outgoing, [&](const Outgoing& o) {
    if (!sameId(o.id, old)) return false;
    logLine("ProcessQNetID", "Deleting qOutGoingPacketsList[] PacketID = " + std::to_string(o.packetId));
    return true;
  });
  for (auto it = p.received.begin(); it != p.received.end();)
    it = sameId(it->first.first, old) ? p.received.erase(it) : std::next(it);
  p.receivedBase.erase(old);
  std::erase_if(p.netIds, [&](const NetIdEntry& e) { return sameId(e.id, old); });
}

// ProcessQNetID: 0; `older` tells the caller to ignore the packet.
long ProcessQNetID(const NetID& id, std::uint32_t ip, const std::string& netName, bool& older, bool sendAnnouncement) {
  // Three cases follow: the id is known and perhaps has a new address; another run of the same
  // instance is known; or the instance is new. The last two add a record unless the known run is
  // the newer one.
  Peer& p = peer();
  older = false;
  if (NetIdEntry* e = findNetId(id)) {
    e->lastHeard = SteadyClock::now();
    if (e->ip == ip) return 0;
    if (e->ip == kLoopback) {
      logLine("ProcessQNetID", "Ignoring change to IP as this IP is on the local machine IP = " + dottedAddress(ip));
      return 0;
    }
    logLine("ProcessQNetID", "Information: Updating qNetID with a new IP. IP = " + dottedAddress(ip));
    e->ip = ip;
    // Everyone with a notification request is told, as the address in their lists is out of date,
    // and the new address gets an announcement so that it knows this instance.
    SendNotify(id, "", true);
    sendICanDoTo(ip, id.DGPort);
    return 0;
  }
  bool clearedOld = false;
  std::vector<NetID> olderRuns;
  std::uint32_t oldIp = 0;
  std::uint16_t oldDgPort = 0;
  bool foundOther = false;
  for (const NetIdEntry& e : p.netIds) {
    if (!sameInstance(e.id, id)) continue;
    if (!foundOther) {
      logLine("ProcessQNetID", "Information: Found a different RunID in the NetID. Will loop through qNetID and make corrections.");
      oldIp = e.ip;
      oldDgPort = e.id.DGPort;
      foundOther = true;
    }
    if (e.id.RunID == id.RunID) {
      logLine("ProcessQNetID", "Error. Should not get this state!!", kLevelError);
    } else if (e.id.RunID > id.RunID) {
      logLine("ProcessQNetID", "Found an newer RUNID = " + std::to_string(e.id.RunID) +
                                   " already in qNetID, will ignore current packet RunID = " + std::to_string(id.RunID));
      // The packet is a late one from a run that has ended. Nothing has been cleared up to here,
      // because the loop merely collects the older runs.
      older = true;
      return 0;
    } else {
      logLine("ProcessQNetID", "Found an old RUNID = " + std::to_string(e.id.RunID) + " will clear.");
      // Collected now and cleared after the loop: clearRun erases from the table being walked.
      olderRuns.push_back(e.id);
    }
  }
  for (const NetID& old : olderRuns) {
    clearRun(old);
    clearedOld = true;
  }
  if (foundOther) sendICanDoTo(oldIp, oldDgPort);
  NetIdEntry e;
  e.id = id;
  e.ip = ip;
  // Chosen after the older runs were cleared, so a restarted instance can have its name back
  // instead of one with a letter added.
  e.uniqueName = uniqueName(netName);
  p.netIds.push_back(e);
  if (clearedOld) SendNotify(id, "", true);
  if (sendAnnouncement) sendICanDoTo(ip, id.DGPort);
  return 0;
}

// ---- Services ----

void markInactive(const NetID& id) {
  // The services stay in the list, hidden from NetGetServer, so that the next packet from the
  // instance can bring them back. Entries already inactive are skipped, which keeps the count
  // right and avoids telling the same news twice.
  Peer& p = peer();
  for (NetService& s : p.netServices) {
    if (!sameId(s.id, id) || !s.active) continue;
    logLine("MarkServicesInactive", "Marking Inactive. NetName Description = " + s.description + " ServiceName = " + s.name);
    s.active = false;
    ++p.inactiveServicesCount;
    // The retry interval starts from its shortest value again for the newly lost service.
    lib().inactiveServicesTimerCurr = lib().inactiveServiceRetryStart;
    SendNotify(id, s.name, false);
  }
}

// Posts one event for each request that matches, and answers -1 when there are no requests. An
// empty name with `all` set reaches everybody; it is used when a whole instance changed.
long SendNotify(const NetID& id, std::string_view serviceName, bool all) {
  (void)id;  // every matching request is told; the instance is not part of the request
  Peer& p = peer();
  if (p.notify.empty()) return -1;
  for (const NotifyEntry& n : p.notify) {
    // A change of Mail on its own reaches requests for Mail and those without a name; a request
    // for Print isn't told.
    bool match = n.name == serviceName || (all && serviceName.empty()) || (!all && (n.status & 1) == 0);
    if (match) postEvent(n.msg, n.thread);
  }
  return 0;
}

// Built anew for each use from the current services, name and description, so a change to those
// needs no other step than sending. Names that don't fit the packet are left out and logged.
std::string announcement(std::int32_t type) {
  Peer& p = peer();
  std::vector<LocalServiceName> names;
  for (const LocalService& s : p.localServices) names.push_back({s.name, (s.options & kServicePrivate) != 0});
  bool truncated = false;
  ICanDoContent c;
  c.type = type;
  c.fromNetId = lib().netId;
  c.serviceList = buildServiceList(names, &truncated);
  if (truncated)
    logLine("MakeRawICanDoPacket", "ERROR - The string of services exceeds the maximum length of " +
                                       std::to_string(kMaxServiceList) + ". Some services will not be sent.", kLevelError);
  c.netName = lib().netName;
  c.description = lib().description;
  return makeICanDoPacket(c);
}

// A failure is logged and not reported: a later periodic announcement takes the place of a lost
// one.
void sendICanDoTo(std::uint32_t ip, std::uint16_t dgPort, std::int32_t type) {
  std::string packet = announcement(type);
  if (DGSendUDPMsg(peer().dgSocket >= 0 ? peer().dgSocket : 0, ip, dgPort, static_cast<long>(packet.size()), packet.data()) != 0)
    logLine("SendICanDo", "Error. Could not send ICanDo", kLevelError);
}

// SendRemote: one announcement to every datagram port an instance of that machine may have.
void SendRemote(const std::string& address, std::int32_t type) {
  in_addr a{};
  if (::inet_pton(AF_INET, address.c_str(), &a) != 1) {
    logLine("SendRemote", "Remote send error. Could not process IP Address. IPcstr = " + address, kLevelError);
    return;
  }
  std::string packet = announcement(type);
  // Instances on one machine take neighbouring ports from the base up. With base 5000 and 3
  // instances the datagrams go to 5000, 5001 and 5002.
  for (std::int32_t i = 0; i < lib().maxInstances; ++i) {
    std::uint16_t port = static_cast<std::uint16_t>(lib().dgBasePort + i);
    (void)DGSendUDPMsg(peer().dgSocket >= 0 ? peer().dgSocket : 0, a.s_addr, port, static_cast<long>(packet.size()),
                       packet.data());  // fire and forget: nobody may listen on most of these ports
  }
}

// Finds and opens the two ports of this instance and starts watching them; a second call changes
// nothing. The ports found are written into the library's NetID, which then goes out with the
// packets.
long LoadWireletSockets() {
  Peer& p = peer();
  Library& L = lib();
  if (p.socketsLoaded) return 0;
  int dg = newSocket(SOCK_DGRAM);
  if (dg < 0) {
    int code = wsaError(errno);
    logLine("LoadWireletSockets", "The DG socket has not been created. Error " + errorText(code), kLevelError);
    return code;
  }
  for (;;) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    a.sin_port = htons(L.netId.DGPort);
    if (::bind(dg, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) break;
    int code = wsaError(errno);
    // 10048 means the port is in use, so the next one is tried. Any other error would come back on
    // each port and ends the search.
    if (code != 10048) {
      logLine("LoadWireletSockets", "DG socket could not bind. Error " + errorText(code), kLevelError);
      ::close(dg);
      return code;
    }
    ++L.netId.DGPort;
    // With base 5000 and 3 instances, 5000 to 5002 are tried; the third refusal puts the base port
    // back, so a later call starts from the beginning.
    if (++p.dgInstance >= L.maxInstances) {
      logLine("LoadWireletSockets", "Error: Max Instances Reached! Up to " + std::to_string(L.maxInstances) +
                                        " instances are allowed", kLevelError);
      L.netId.DGPort = L.dgBasePort;
      p.dgInstance = 0;
      ::close(dg);
      return kNetMaxInstances;
    }
  }
  int ss = newSocket(SOCK_STREAM);
  if (ss < 0) {
    int code = wsaError(errno);
    logLine("LoadWireletSockets", "Streamed Socket Not created. Error " + errorText(code), kLevelError);
    ::close(dg);
    return code;
  }
  int on = 1;
  ::setsockopt(ss, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);  // a listener on the port still refuses the bind
  for (;;) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    a.sin_port = htons(L.netId.SPort);
    if (::bind(ss, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) break;
    int code = wsaError(errno);
    // 65535 is the highest port; one more would wrap the 16-bit number to 0, which asks the system
    // for any free port.
    if (code != 10048 || L.netId.SPort == 65535) {
      logLine("LoadWireletSockets", "Error could not bind streamed socket. Error " + errorText(code) + " Port = " +
                                        std::to_string(L.netId.SPort), kLevelError);
      ::close(dg);
      ::close(ss);
      return code;
    }
    ++L.netId.SPort;
    ++L.streamInstance;
  }
  // A second instance on the machine takes the host name with a number: streamInstance 1 gives the
  // host name followed by 2. It replaces a name set earlier.
  if (L.streamInstance > 0) L.netName = L.hostName + std::to_string(L.streamInstance + 1);
  if (::listen(ss, 5) != 0) {
    int code = wsaError(errno);
    logLine("LoadWireletSockets", "Error listen = " + errorText(code), kLevelError);
    ::close(dg);
    ::close(ss);
    return code;
  }
  // Stored only now that both sockets work. The failures above close what they opened and leave
  // these members at -1.
  p.dgSocket = dg;
  p.ssSocket = ss;
  loop().asyncSelect(dg, kMsgPeerDatagram, kFdRead);
  loop().asyncSelect(ss, kMsgPeerStream, kFdAccept);
  p.socketsLoaded = true;
  p.ackCountdown = kAckInterval / kTimerPeriod + 1;
  p.announceCountdown = kAnnounceInterval / kTimerPeriod + 1;
  p.inactiveCountdown = std::max(1, L.inactiveServicesTimerCurr / kTimerPeriod + 1);
  return 0;
}

// The announcement to every instance on the local networks: one datagram to each interface's
// broadcast address on each port an instance may listen on (a send to 255.255.255.255 leaves by
// one interface only on Linux). 0 when every send went out; the socket's error code otherwise,
// -10 after a short send.
long lanBroadcast(std::int32_t type) {
  // A socket of its own, separate from the receiving one and blocking, so each datagram is handed
  // over before the next.
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    const int code = wsaError(errno);
    logLine("NetSendBroadCast", "Error Creating DGSocket " + errorText(code), kLevelError);
    return code;
  }
  sockaddr_in any{};
  any.sin_family = AF_INET;
  any.sin_addr.s_addr = htonl(INADDR_ANY);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0) {
    const int code = wsaError(errno);
    logLine("NetSendBroadCast", "Error Binding DGSocket " + errorText(code), kLevelError);
    ::close(fd);
    return code;
  }
  const int on = 1;
  // Linux refuses a datagram to a broadcast address unless this option is set. A failure is only
  // logged here; the sends below then report theirs.
  if (::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0)
    logLine("NetSendBroadCast", "Error setting DG options " + errorText(wsaError(errno)), kLevelError);
  // A set, so two interfaces on the same network lead to one datagram for each port, not two.
  std::set<std::uint32_t> targets;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) == 0) {
    // getifaddrs also lists interfaces without an address, so ifa_addr is tested for null before
    // its family is read.
    for (ifaddrs* i = list; i; i = i->ifa_next)
      if (i->ifa_addr && i->ifa_addr->sa_family == AF_INET && (i->ifa_flags & IFF_BROADCAST) &&
          (i->ifa_flags & IFF_UP) && !(i->ifa_flags & IFF_LOOPBACK) && i->ifa_broadaddr)
        targets.insert(reinterpret_cast<const sockaddr_in*>(i->ifa_broadaddr)->sin_addr.s_addr);
    ::freeifaddrs(list);
  }
  const std::string packet = announcement(type);
  long result = 0;
  for (std::uint32_t target : targets) {
    // The first failure ends the sending: `result` stays non-zero, so the loop is not entered for
    // the remaining networks either.
    for (std::int32_t i = 0; i < lib().maxInstances && result == 0; ++i) {
      sockaddr_in to{};
      to.sin_family = AF_INET;
      to.sin_addr.s_addr = target;
      to.sin_port = htons(static_cast<std::uint16_t>(lib().dgBasePort + i));
      const ssize_t n = ::sendto(fd, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
      if (n < 0) {
        result = wsaError(errno);
        logLine("NetSendBroadCast", "Error Sending BroadCast " + errorText(static_cast<int>(result)) +
                                        " loc:i = " + std::to_string(i + 1), kLevelError);
      } else if (static_cast<size_t>(n) != packet.size()) {
        logLine("NetSendBroadCast", "Error. Bytes to send " + std::to_string(packet.size()) + " Sent " + std::to_string(n),
                kLevelError);
        result = -10;
      }
    }
  }
  ::close(fd);
  return result;
}

// Sends to the local networks, this machine, the addresses given to NetRemote and the instances
// already known. Only the broadcast on the local networks sets the result. With option 1 instances
// silent for too long are marked inactive, with option 2 all known ones on other machines.
long broadcast(std::int32_t type, long options) {
  Peer& p = peer();
  const long result = lanBroadcast(type);
  SendRemote("127.0.0.1", type);
  for (const std::string& r : p.remote)
    if (r != "127.0.0.1") SendRemote(r, type);
  std::vector<NetIdEntry> known = p.netIds;  // marking services inactive may notify, never changes the table
  const std::int32_t t = now();
  for (const NetIdEntry& e : known) {
    if (e.ip == kLoopback) continue;
    std::int32_t sendType = type;
    // An instance last heard at 1000000 counts as silent once now() is past 1354000.
    bool silent = options == 1 && e.lastTimeOfCanDoReceived + kSilenceLimit < t;
    if (options == 2 || silent) {
      if (silent)
        logLine("NetSendBroadCast", "We haven't heard from " + dottedAddress(e.ip) + " since " +
                                        std::to_string(e.lastTimeOfCanDoReceived));
      markInactive(e.id);
      // This type is answered whatever the other side already knows, so an instance that is still
      // there makes itself heard and its services become active again.
      sendType = kPacketICanDo;
    }
    SendRemote(dottedAddress(e.ip), sendType);
  }
  return result;
}

// ---- Sending ----

std::uint32_t lowestUnAck(const NetID& id) {
  // Goes out with data and acknowledgements, to let the receiver forget the numbers below it.
  // 0xFFFFFFFF means nothing is queued. A queued acknowledgement counts as 0, and the receiver
  // can't drop anything on the strength of that.
  std::uint32_t lowest = 0xFFFFFFFFu;
  for (const Outgoing& o : peer().outgoing)
    if (sameId(o.id, id)) lowest = std::min(lowest, o.packetId);
  return lowest;
}

// Looks for address and port, not for the NetID, so a connection is found for whichever run of the
// instance listens there.
Sending* findSending(std::uint32_t ip, std::uint16_t sport) {
  for (Sending& s : peer().sending)
    if (s.ip == ip && s.sport == sport) return &s;
  return nullptr;
}

// Closes without waiting: the kernel goes on sending what is still queued after close() returns.
// A lingering close would block the event thread, and with it every other connection, for as long
// as a peer that does not read leaves the data unsent.
void closeSocketQuietly(int fd) {
  if (fd < 0) return;
  // Before close(): the kernel may give the same number to the next socket, which the event loop
  // would then take for the old one.
  loop().forget(fd);
  (void)::shutdown(fd, SHUT_RD);  // best effort: a socket never connected has nothing to shut
  ::close(fd);
}

// Makes `it` and any pointer to this connection invalid. Packets queued for the destination stay
// in `outgoing` and need a new connection.
void closeSending(std::list<Sending>::iterator it) {
  closeSocketQuietly(it->socket);
  peer().sending.erase(it);
}

void closeAccepted(std::list<Accepted>::iterator it) {
  Peer& p = peer();
  closeSocketQuietly(it->socket);
  p.accepted.erase(it);
  // A message number is free again: the listener may have been left unwatched when none was.
  if (p.ssSocket >= 0) loop().asyncSelect(p.ssSocket, kMsgPeerStream, kFdAccept);
}

// Starts a connection without waiting for it. A result of 0 means under way: the outcome arrives
// as an event, and the queued packets are written by streamWrite once the socket can take data.
long CreateSendingSocket(const NetID& id) {
  Peer& p = peer();
  std::uint32_t ip = getNetIDIP(id);
  if (ip == 0) return kNetAddressNotFound;
  unsigned msg = 0;
  for (int i = 0; i < 256 && msg == 0; ++i) {
    // Numbers are handed out in turn, going from 4864 back to 4608, so one just freed isn't used
    // again at once and an event still on its way finds no new owner.
    if (p.sendingMsgCounter > kMsgSendingLast) p.sendingMsgCounter = kMsgSendingFirst;
    unsigned candidate = p.sendingMsgCounter++;
    if (std::none_of(p.sending.begin(), p.sending.end(), [&](const Sending& s) { return s.msg == candidate; })) msg = candidate;
  }
  if (msg == 0) {
    logLine("CreateSendingSocket", "ERROR: Exceeded Maximum Sending Sockets.", kLevelError);
    return kNetTooManySendingSockets;
  }
  int fd = newSocket(SOCK_STREAM);
  if (fd < 0) {
    int code = wsaError(errno);
    logLine("CreateSendingSocket", "Error creating Socket. loc:ret = " + errorText(code), kLevelError);
    return code;
  }
  Sending s;
  s.socket = fd;
  s.id = id;
  s.msg = msg;
  s.ip = ip;
  s.sport = id.SPort;
  s.lastActivity = now();
  // Watched before connect() is called, so its result can't arrive unnoticed.
  loop().asyncSelect(fd, msg, kFdWrite | kFdConnect | kFdClose);
  p.sending.push_back(s);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = ip;
  to.sin_port = htons(id.SPort);
  // EINPROGRESS is the normal answer of a non-blocking connect and not an error.
  if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0 && errno != EINPROGRESS) {
    int code = wsaError(errno);
    logLine("CreateSendingSocket", "Error connecting to machine with IP = " + dottedAddress(ip) + " SPort = " +
                                       std::to_string(id.SPort) + " Socket = " + std::to_string(fd) + " Error = " +
                                       errorText(code), kLevelError);
    // The connection was appended above, so the last element is the one to remove.
    closeSending(std::prev(p.sending.end()));
    return code;
  }
  return 0;
}

long HandleSendError(int code, const NetID& id);

// Puts a packet in the queue and makes sure something will write it; no byte goes out here.
// packetId 0 marks an acknowledgement. When no connection can be started the packet isn't queued
// and the caller gets the error.
long SASendMsg(const NetID& id, const std::string& bytes, std::uint32_t packetId) {
  Peer& p = peer();
  std::uint32_t ip = getNetIDIP(id);
  if (ip == 0) return kNetAddressNotFound;
  // An empty packet must not get into the queue: CheckForResends takes empty data as the sign that
  // an entry is to be removed.
  if (bytes.empty()) return 0;
  if (Sending* s = findSending(ip, id.SPort)) {
    // An idle socket gets no further write events, so it is armed again. A busy one needs nothing,
    // because streamWrite looks for the next packet after each one it finishes.
    if (s->readyToSend) loop().asyncSelect(s->socket, s->msg, kFdWrite | kFdClose);
  } else if (long rc = CreateSendingSocket(id); rc != 0) {
    return rc;
  }
  Outgoing o;
  o.packetId = packetId;
  // Acknowledgements share packet number 0, so each takes a number from a counter of its own by
  // which streamWrite can order and remove it.
  if (packetId == 0) o.ackPacketId = p.ackCounter++;
  o.id = id;
  o.createdTime = o.lastSentTime = now();
  o.data = bytes.substr(0, kMaxDataPacketSize);
  p.outgoing.push_back(std::move(o));
  return 0;
}

// Called when a destination can't be reached. It marks the services there as inactive and asks for
// a sign of life; the packets in the queue are left alone.
long HandleSendError(int code, const NetID& id) {
  Peer& p = peer();
  logLine("HandleSendError", "Error Handling: Error = " + std::to_string(code), kLevelError);
  const std::int32_t before = p.inactiveServicesCount;
  markInactive(id);
  // The same count means there was no active service left to mark, so the instance was already
  // dealt with and no further announcement is sent.
  if (p.inactiveServicesCount == before) {
    logLine("HandleSendError", "Nothing to do.");
    return 0;
  }
  std::uint32_t ip = getNetIDIP(id);
  logLine("HandleSendError", " Marking services from IP = " + dottedAddress(ip) + " and SPort = " + std::to_string(id.SPort) +
                                 " as inactive. Will send ICanDo to it now.");
  lib().inactiveServicesTimerCurr = lib().inactiveServiceRetryStart;
  // An instance that receives it answers, and acceptCanDo then makes its services active again.
  if (ip != 0) sendICanDoTo(ip, id.DGPort);
  return 0;
}

// ---- Receiving ----

void StoreLastAccess(const NetID& id) {
  if (NetIdEntry* e = findNetId(id)) e->lastTimeOfCanDoReceived = now();
}

// Any valid packet shows that its sender is alive, so its services become active again and
// requests for them are told. The announcement at the end lets the other side bring its view of
// this instance up to date.
long TryRestoreInactiveSevices(const NetID& id) {
  Peer& p = peer();
  if (p.inactiveServicesCount <= 0) return 0;
  bool restored = false;
  for (NetService& s : p.netServices) {
    if (!sameId(s.id, id) || s.active) continue;
    SendNotify(id, s.name, false);
    s.active = true;
    p.inactiveServicesCount = std::max(0, p.inactiveServicesCount - 1);
    restored = true;
  }
  if (!restored) {
    logLine("TryRestoreInactiveSevices", "Nothing to do.");
    return 0;
  }
  std::uint32_t ip = getNetIDIP(id);
  logLine("TryRestoreInactiveSevices", "We received packets from IP = " + dottedAddress(ip) + " and SPort = " +
                                           std::to_string(id.SPort) +
                                           " Marking their Services as Active again. Will send ICanDo to it now.");
  if (ip != 0) sendICanDoTo(ip, id.DGPort);
  return 0;
}

void CheckIfServiceIsActive(const NetID& id) {
  for (const NetService& s : peer().netServices)
    if (sameId(s.id, id) && !s.active) {
      logLine("CheckIfServiceIsActive",
              "Received a packet for an Inactive Service (Will try and activate again). NetName = " + netNameOf(id));
      // With an interval of 0 the countdown that peerTick works out from it is one tick, so the
      // instance is asked again as soon as possible.
      lib().inactiveServicesTimerCurr = 0;
      return;
    }
}

// Opens a connection when packets wait for an instance that has none, for example after the last
// one was closed for a failed connect.
long CheckForOutGoingPackets(const NetID& id) {
  Peer& p = peer();
  std::uint32_t ip = getNetIDIP(id);
  if (ip == 0) return kNetAddressNotFound;
  bool waiting = std::any_of(p.outgoing.begin(), p.outgoing.end(),
                             [&](const Outgoing& o) { return sameId(o.id, id) && !o.allSent; });
  if (!waiting || findSending(ip, id.SPort)) return 0;
  logLine("CheckForOutGoingPackets", "Need to create a socket to send unsent packet(s). IP = " + dottedAddress(ip) + ":" +
                                         std::to_string(id.SPort));
  return CreateSendingSocket(id);
}

long SSendMsg(std::uint32_t ip, std::uint16_t port, const std::string& bytes);

// Sends the type that acceptCanDo doesn't answer; with the ordinary type two instances would go on
// answering each other.
void SendBackICanDo(std::uint32_t ip, std::uint16_t sport, std::uint16_t dgPort) {
  std::string packet = announcement(kPacketICanDoBack);
  // Here the answer goes over a stream connection that is opened for it and closed again.
  if (lib().backProtocol) {
    (void)SSendMsg(ip, sport, packet);  // logs its own failure
    return;
  }
  if (DGSendUDPMsg(peer().dgSocket >= 0 ? peer().dgSocket : 0, ip, dgPort, static_cast<long>(packet.size()), packet.data()) != 0)
    logLine("SendBackICanDo", "Error. Could not send ICanDoBack", kLevelError);
}

// Takes in an announcement: checks it, records the sender, replaces the stored services of that
// sender when the list differs, and answers when the type asks for it. The sender's record must
// exist before the rest, which looks up its address.
long acceptCanDo(std::string_view bytes, std::int32_t type, std::uint32_t ip) {
  Peer& p = peer();
  ICanDoParsed a;
  int rc = parseICanDoPacket(bytes, a);
  if (rc == kPeerLengthMismatch) {
    logLine("n_acceptCanDoTypePacket", "Sent and received bytes are different. Sent = " +
                                           std::to_string(headerOf<PacketInfo>(bytes).PacketLength) +
                                           " Received = " + std::to_string(bytes.size()), kLevelError);
    return rc;
  }
  if (rc != 0) {
    logLine("n_acceptCanDoTypePacket", "Error. Received a corrupt ICanDo packet. Another application may have sent this data "
                                       "or if the packet was decrypted the key may have been wrong. Bytes received = " +
                                           std::to_string(bytes.size()), kLevelError);
    return rc;
  }
  const NetID& from = a.header.FromNetID;
  if (a.netName.empty()) logLine("n_acceptCanDoTypePacket", "Warning. Received a packet with no FromNetName. This may cause problems");
  const bool fromSelf = sameId(from, lib().netId);
  bool older = false;
  if (ProcessQNetID(from, ip, a.netName, older, true) != 0) logLine("n_acceptCanDoTypePacket", "Error. Could not create qNetID entry.");
  if (older) {
    logLine("n_acceptCanDoTypePacket", "Received a packet for an older NetID. Ignoring it");
    return 0;
  }
  StoreLastAccess(from);
  if (p.inactiveServicesCount > 0) TryRestoreInactiveSevices(from);
  std::vector<std::string> names = a.services;
  // An instance hears its own announcements. Its own services are taken out unless they were set
  // up with the list-own option.
  if (fromSelf) {
    std::erase_if(names, [&](const std::string& n) {
      for (const LocalService& s : p.localServices)
        if (s.name == n) return (s.options & kServiceListOwn) == 0;
      return false;
    });
  }
  size_t stored = 0;
  bool changed = false;
  // Two tests find a difference: a stored name that is no longer announced, or unequal counts.
  // Stored A, B against announced A, C fails the first; stored A against A, B fails the second.
  for (const NetService& s : p.netServices) {
    if (!sameId(s.id, from)) continue;
    ++stored;
    if (std::find(names.begin(), names.end(), s.name) == names.end()) changed = true;
  }
  if (stored != names.size()) changed = true;
  if (changed) {
    // Goes backwards, since erasing moves the later entries down by one. All services of the
    // sender are removed and entered again, so the new entries carry the new description and are
    // active.
    for (size_t i = p.netServices.size(); i-- > 0;) {
      if (!sameId(p.netServices[i].id, from)) continue;
      // Copied because its name and state are needed after the entry is gone.
      NetService gone = p.netServices[i];
      p.netServices.erase(p.netServices.begin() + static_cast<long>(i));
      SendNotify(from, gone.name, false);
      if (!gone.active) p.inactiveServicesCount = std::max(0, p.inactiveServicesCount - 1);
    }
    for (const std::string& n : names) {
      bool already = std::any_of(p.netServices.begin(), p.netServices.end(),
                                 [&](const NetService& s) { return sameId(s.id, from) && s.name == n; });
      if (already) continue;
      NetService s{from, a.description, n, true};
      // Keeps the order by NetID, then name, in which NetGetServer adds new entries to the
      // caller's list.
      auto at = std::upper_bound(p.netServices.begin(), p.netServices.end(), s, [](const NetService& x, const NetService& y) {
        int c = compareId(x.id, y.id);
        return c != 0 ? c < 0 : x.name < y.name;
      });
      p.netServices.insert(at, s);
      SendNotify(from, n, false);
    }
  }
  // The plain type is always answered. The periodic type is answered only when its list was news
  // here, which keeps the regular announcements from setting off an answer by each instance.
  if (type == kPacketICanDo || (type == kPacketICanDoNRN && changed)) SendBackICanDo(ip, from.SPort, from.DGPort);
  // The sender can evidently be reached, so packets that were waiting for it get a connection now
  // and not at the next resend pass.
  if (!a.services.empty()) (void)CheckForOutGoingPackets(from);  // logs its own failure
  return 0;
}

long SendAcknowledges();

// With a base of 100, number 99 counts as received and 100 does not.
bool inReceivedPacketsBase(const NetID& id, std::uint32_t packetId) {
  auto it = peer().receivedBase.find(id);
  if (it == peer().receivedBase.end()) return false;
  if (packetId < it->second) {
    logLine("InReceivedPacketsBase", "Data Packet already received and found in qReceivedPacketsBase. PacketID = " +
                                         std::to_string(packetId));
    return true;
  }
  return false;
}

// Answers 900 for a packet seen before, else 0. Either way the number ends up in `received` as not
// acknowledged, so the next pass confirms it.
long addToReceivePacketsList(const NetID& id, std::uint32_t packetId) {
  Peer& p = peer();
  long result = inReceivedPacketsBase(id, packetId) ? 900 : 0;
  auto [it, added] = p.received.try_emplace({id, packetId}, false);
  if (!added) {
    // A packet that comes again means the sender has not seen the acknowledgement, so it is marked
    // for sending once more.
    it->second = false;
    result = 900;
  }
  // Brings the acknowledgement pass to the next tick, before the sender repeats even more packets.
  if (result == 900) p.ackCountdown = 0;
  return result;
}

// `lowest` is the smallest number the sender still waits on. It won't repeat anything below that,
// so those entries can go and the base alone covers them: lowest 9 removes the entries up to 8.
long TruncateReceivedQueues(const NetID& id, std::uint32_t lowest) {
  Peer& p = peer();
  // The sender had nothing queued when it built the packet, so the value says nothing about which
  // numbers are done.
  if (lowest == 0xFFFFFFFFu) return 0;
  auto base = p.receivedBase.find(id);
  if (base == p.receivedBase.end()) {
    p.receivedBase[id] = lowest;
  } else {
    // The base only goes up. A packet that was delayed may carry an older, lower value, which is
    // ignored.
    if (lowest <= base->second) return 0;
    base->second = lowest;
  }
  size_t gone = 0;
  // Starts at the first number of this sender; thanks to the order of the map the loop can stop at
  // the first other sender or higher number.
  for (auto it = p.received.lower_bound({id, 0}); it != p.received.end() && sameId(it->first.first, id) && it->first.second < lowest;) {
    it = p.received.erase(it);
    ++gone;
  }
  if (gone > 0 && logAll()) logLine("TruncateReceivedQueues", "Deleted " + std::to_string(gone) + " received records");
  return 0;
}

// A packet that names a thread reaches the service on that thread, private or not; one that names
// none (0) gets the first service of that name that isn't private. Null when there is no match.
const LocalService* findLocalService(const std::string& name, std::int32_t toThread) {
  for (const LocalService& s : peer().localServices) {
    if (s.name != name) continue;
    if (toThread != 0 ? s.thread == toThread : (s.options & kServicePrivate) == 0) return &s;
  }
  return nullptr;
}

// Order of the incoming queue: sender, sending thread, service, set, packet number. Since
// NetReceive takes the first match, the lower packet number of a set comes out first whatever the
// order of arrival.
bool inMsgLess(const InMsg& a, const InMsg& b) {
  const NetDataHeader& x = a.packet.header;
  const NetDataHeader& y = b.packet.header;
  if (int c = compareId(x.FromNetID, y.FromNetID); c != 0) return c < 0;
  if (x.FromThread != y.FromThread) return x.FromThread < y.FromThread;
  if (a.packet.serviceName != b.packet.serviceName) return a.packet.serviceName < b.packet.serviceName;
  if (x.SetNumber != y.SetNumber) return x.SetNumber < y.SetNumber;
  return x.PacketNumber < y.PacketNumber;
}

// The sending thread is compared only when `byThread` is set; acceptData searches without it,
// NetReceive with it. The pointer is good until orderInfo changes.
OrderInfo* findOrder(const NetID& id, std::int32_t fromThread, const std::string& service, std::int32_t set, bool byThread) {
  for (OrderInfo& o : peer().orderInfo)
    if (sameId(o.id, id) && o.serviceName == service && o.setNumber == set && (!byThread || o.fromThread == fromThread)) return &o;
  return nullptr;
}

// Takes in a data packet: checks it, records the sender, notes the number for acknowledgement,
// drops repeats, then queues the packet for NetReceive and posts the event of its service. Nothing
// is recorded for a packet that fails the checks.
long acceptData(std::string_view bytes, std::uint32_t ip) {
  Peer& p = peer();
  DataParsed d;
  int rc = parseDataPacket(bytes, lib().desKey, d);
  if (rc == kPeerTooShort) {
    logLine("n_AcceptDataPacket", "The Data is too short. Recieved = " + std::to_string(bytes.size()) + " Min = " +
                                      std::to_string(kDataHeaderLen), kLevelError);
    return rc;
  }
  if (rc == kPeerLengthMismatch) {
    logLine("n_AcceptDataPacket", "Sent bytes and received bytes are different. Sent = " +
                                      std::to_string(headerOf<PacketInfo>(bytes).PacketLength) + " Received = " +
                                      std::to_string(bytes.size()), kLevelError);
    return rc;
  }
  if (rc != 0) {
    logLine("n_AcceptDataPacket", "Error. Received a corrupt data packet. Another application may have sent this data or if "
                                  "the packet was decrypted the key may have been wrong. Bytes received = " +
                                      std::to_string(bytes.size()), kLevelError);
    return rc;
  }
  const NetDataHeader& h = d.header;
  const NetID from = h.FromNetID;
  ++p.counters.dataPacketsReceived;
  if (p.inactiveServicesCount > 0) TryRestoreInactiveSevices(from);
  bool older = false;
  if (ProcessQNetID(from, ip, d.fromNetName, older, true) != 0) logLine("n_AcceptDataPacket", "Error. Could not create qNetID entry.");
  if (older) {
    logLine("n_AcceptDataPacket", "Received a packet for an older NetID. Ignoring it");
    return 0;
  }
  CheckIfServiceIsActive(from);
  // Before the check for repeats, because the base it may raise is part of that check.
  TruncateReceivedQueues(from, h.LowestUnAckPacketID);
  // The repeat isn't delivered again, but its number is now due for another acknowledgement.
  if (addToReceivePacketsList(from, h.PacketID) == 900) {
    logLine("n_AcceptDataPacket", "Packet has already been received. IP = " + dottedAddress(ip) + " SPort = " +
                                      std::to_string(from.SPort) + " PacketID = " + std::to_string(h.PacketID) +
                                      " ServiceName = " + d.serviceName);
    ++p.counters.dataPacketsDuplicatesReceived;
    return 0;
  }
  long result = 0;
  const LocalService* service = findLocalService(d.serviceName, h.ToThread);
  if (!service) {
    logLine("n_AcceptDataPacket", "Received a packet for a local service that does not exist. Local ServiceName = " +
                                      d.serviceName + " ToThread = " + std::to_string(h.ToThread) + " FromNetName = " +
                                      d.fromNetName + " Command = " + std::to_string(h.Command) + " PacketID = " +
                                      std::to_string(h.PacketID), kLevelError);
    // The number was already noted above, so the packet is acknowledged all the same and the
    // sender stops repeating it.
    result = kNetServiceNotSupported;
  } else {
    InMsg m;
    m.packet = d;
    bool ready = false;
    if (service->thread != 0 && service->event != 0) {
      if ((h.Options & kPacketOrderedSet) == 0) {
        ready = true;
      } else if (h.PacketNumber <= 0) {
        // Packet 0 opens the set. Example with arrival 0, 2, 1: packet 0 is ready and 1 expected;
        // 2 is kept back; 1 matches, is ready, and 2 is expected. Collecting 1 in NetReceive then
        // releases 2.
        p.orderInfo.push_back(OrderInfo{from, h.FromThread, d.serviceName, h.SetNumber, 1});
        ready = true;
      } else if (OrderInfo* o = findOrder(from, h.FromThread, d.serviceName, h.SetNumber, false);
                 o && o->expected == h.PacketNumber) {
        ++o->expected;
        ready = true;
      }
    }
    m.readyForCollect = ready;
    // upper_bound puts a packet after its equals, so those keep their order of arrival.
    p.inMsg.insert(std::upper_bound(p.inMsg.begin(), p.inMsg.end(), m, inMsgLess), m);
    if (ready) postEvent(service->event, service->thread);
  }
  // Under heavy traffic each 50th data packet sends the acknowledgements at once, which lets the
  // sender empty its queue without waiting for the timed pass.
  if (p.counters.dataPacketsReceived % kAckBurst == 0) SendAcknowledges();
  return result;
}

// Takes in an acknowledgement: the header and the positions in it are checked before an entry is
// read, then each range removes the matching packets from `outgoing`, which ends their resends.
long acceptAck(std::string_view bytes, std::uint32_t ip) {
  Peer& p = peer();
  const size_t n = bytes.size();
  // A packet that is just the header has no entries, so equal length is refused as well.
  if (n <= static_cast<size_t>(kAckHeaderLen)) {
    logLine("n_acceptAckPacket", "The Data is too short. Recieved = " + std::to_string(n) + " Min = " +
                                     std::to_string(kAckHeaderLen), kLevelError);
    return kPeerTooShort;
  }
  NetAckHeader h = headerOf<NetAckHeader>(bytes);
  if (h.Info.PacketLength < 0 || static_cast<size_t>(h.Info.PacketLength) != n) {
    logLine("n_acceptAckPacket", "Sent bytes and received bytes are different. Sent = " + std::to_string(h.Info.PacketLength) +
                                     " Received = " + std::to_string(n), kLevelError);
    return kPeerLengthMismatch;
  }
  // BinData1 and BinData2 are positions counted from 1, so 0 or less is invalid and neither may
  // lie beyond the packet.
  if (h.BinData2 < h.BinData1 || static_cast<std::int64_t>(n) < h.BinData1 || static_cast<std::int64_t>(n) < h.BinData2 ||
      h.BinData1 <= 0) {
    logLine("n_acceptAckPacket", "Error. Received a corrupt ACK packet. Another application may have sent this data or if the "
                                 "packet was decrypted the key may have been wrong. Bytes received = " + std::to_string(n),
            kLevelError);
    return kPeerCorrupt;
  }
  // Only whole entries are accepted; a remainder means the length and the content don't agree.
  if ((n - kAckHeaderLen) % kAckDataLen != 0) {
    logLine("n_acceptAckPacket", "Error: (p_size - NET:ACKHeaderLen) mod NET:AckDataLen <> 0 (p_size - NET:ACKHeaderLen) = " +
                                     std::to_string(n - kAckHeaderLen), kLevelError);
    return kPeerLengthMismatch;
  }
  const size_t count = (n - kAckHeaderLen) / kAckDataLen;
  const size_t firstAt = static_cast<size_t>(h.BinData1 - 1);
  if (firstAt + count * kAckDataLen > n) {  // the entries are read from BinData1 on: they must all be there
    logLine("n_acceptAckPacket", "Error. Received a corrupt ACK packet. Bytes received = " + std::to_string(n), kLevelError);
    return kPeerCorrupt;
  }
  ++p.counters.ackPacketsReceived;
  const NetID from = h.FromNetID;
  if (p.inactiveServicesCount > 0) TryRestoreInactiveSevices(from);
  bool older = false;
  // An acknowledgement carries no net name, so a sender first seen here is entered under an empty
  // one.
  if (ProcessQNetID(from, ip, "", older, true) != 0) logLine("n_acceptAckPacket", "Error. Could not create qNetID entry.");
  if (older) {
    logLine("n_acceptAckPacket", "Received a packet for an older NetID. Ignoring it");
    return 0;
  }
  CheckIfServiceIsActive(from);
  TruncateReceivedQueues(from, h.LowestUnAckPacketID);
  for (size_t i = 0; i < count; ++i) {
    NetAckEntry e;
    std::memcpy(&e, bytes.data() + firstAt + i * kAckDataLen, sizeof e);
    if (e.AckType != kAckReceivedRange) {
      logLine("n_acceptAckPacket", e.AckType == kAckReceivedBase || e.AckType == kAckRequestRange
                                       ? "ACKType = " + std::to_string(e.AckType)
                                       : std::string("ACKType = UNKNOWN"));
      continue;
    }
    // The range is matched against what is queued, never walked number by number: a range of four
    // billion numbers costs no more than one of four.
    size_t before = p.outgoing.size();
    std::erase_if(p.outgoing, [&](const Outgoing& o) {
      // Number 0 is left out because it marks queued acknowledgements, which a range starting at 0
      // would otherwise remove.
      return o.packetId != 0 && sameId(o.id, from) && o.packetId >= e.StartPacketID && o.packetId <= e.EndPacketID;
    });
    p.counters.dataPacketsAcked += static_cast<std::uint32_t>(before - p.outgoing.size());
  }
  return 0;
}

// n_acceptNewMsg.
long acceptNewMsg(std::string bytes, std::uint32_t ip, const char* socketText) {
  // Common entry for packets from a datagram, a stream or peerDispatch. checkPacketInfo vets the
  // start of the packet and finds the type; the handler for that type then checks the rest.
  std::int32_t type = 0;
  int rc = checkPacketInfo(bytes, lib().desKey, type);
  if (rc == kPeerTooShort) {
    logLine("n_acceptNewMsg", "New Msg. The Data is too short. Recieved = " + std::to_string(bytes.size()) +
                                  " Min size should be = " + std::to_string(kPacketInfoLen), kLevelError);
    return rc;
  }
  if (rc == kPeerIncompatible) {
    logLine("n_acceptNewMsg", "Incompatable packet version received from IP = " + dottedAddress(ip) + " PacketType = " +
                                  std::to_string(type) + " CompatableVersion received = " +
                                  std::to_string(headerOf<PacketInfo>(bytes).CompatableVersion) + " should be " +
                                  std::to_string(kCompatableVersion) +
                                  " This is a packet sent to this machine from another version of Wirelet or another "
                                  "process talking on the same port", kLevelError);
    return rc;
  }
  if (rc == kPeerUnknownType) {
    logLine("n_acceptNewMsg", "Unknown PacketType. PacketType = " + std::to_string(type) + " From IP = " + dottedAddress(ip) +
                                  " on local socket = " + socketText, kLevelError);
    return rc;
  }
  if (type == kPacketDataPacket) return acceptData(bytes, ip);
  if (type == kPacketAcknowledge) return acceptAck(bytes, ip);
  // Unknown types were turned away above and the two others are handled, so what is left is one of
  // the announcement types.
  return acceptCanDo(bytes, type, ip);
}

// ---- Acknowledgements and resends ----

long SendAcknowledges() {
  // Walks the received numbers, joins the ones not yet acknowledged into ranges and queues one or
  // more packets for each sender. Unacknowledged 4, 5, 6 and 9 become 4 to 6 and 9 to 9. Nothing
  // called from the loop may change `received`.
  Peer& p = peer();
  bool sentAny = false;
  NetID current{};
  bool haveCurrent = false;
  std::vector<AckRange> ranges;
  AckRange open{};
  bool rangeOpen = false;
  long result = 0;
  auto closeRange = [&] {
    if (rangeOpen) ranges.push_back(open);
    rangeOpen = false;
  };
  // Sends the ranges gathered for the current sender. A refused send still answers true, so the
  // other senders get their turn; only a sender without a known address ends the pass.
  auto send = [&]() -> bool {
    if (ranges.empty()) return true;
    if (getNetIDIP(current) == 0) {
      result = kNetAddressNotFound;
      return false;
    }
    std::string packet = makeAckPacket(lib().netId, lowestUnAck(current), ranges);
    if (long rc = SASendMsg(current, packet, 0); rc != 0) HandleSendError(static_cast<int>(rc), current);
    sentAny = true;
    ranges.clear();
    return true;
  };
  for (auto& [key, acked] : p.received) {
    if (acked) continue;
    // The map is sorted by sender, so a different id means the former one is complete and its
    // ranges must go out before `current` changes.
    if (!haveCurrent || !sameId(key.first, current)) {
      closeRange();
      if (!send()) break;
      current = key.first;
      haveCurrent = true;
    }
    // A gap ends the range. A number that was acknowledged before makes a gap too, as the loop
    // skips it.
    if (rangeOpen && key.second - 1 != open.end) {
      closeRange();
      // The packet is full: it goes out and the same sender continues with an empty list.
      if (ranges.size() >= static_cast<size_t>(kMaxAcksInPacket) && !send()) break;
    }
    if (!rangeOpen) {
      open.start = key.second;
      rangeOpen = true;
    }
    open.end = key.second;
    // Marked when it enters a range, without knowing whether the packet arrives. If it gets lost,
    // the sender repeats the data and addToReceivePacketsList takes the mark back.
    acked = true;
  }
  if (result == 0) {
    // The last range and the last sender have no successor in the loop to send them.
    closeRange();
    send();
  }
  if (sentAny) ++p.counters.ackPassesSent;
  return result;
}

// Sees to it that a connection will write the waiting packets: opens a missing one, replaces or
// re-arms an idle one, and leaves a busy one alone. `processed` limits that to once for each
// destination in a pass, or several packets would each reconnect.
void ensureConnection(const NetID& id, std::vector<NetID>& processed) {
  Peer& p = peer();
  if (std::any_of(processed.begin(), processed.end(), [&](const NetID& x) { return sameId(x, id); })) return;
  std::uint32_t ip = getNetIDIP(id);
  if (ip == 0) {
    logLine("CheckForResends", "Error. Can not find IP in qNetID", kLevelError);
  } else if (Sending* s = findSending(ip, id.SPort); !s) {
    logLine("CheckForResends", "Need to create a socket to send the packet again. IP = " + dottedAddress(ip));
    (void)CreateSendingSocket(id);  // logs its own failure
  } else if (s->readyToSend && lib().reconnectBeforeResend) {
    logLine("CheckForResends", "There are packets to resend. We are first going to close the existing connection and open it "
                               "again.  Socket = " + std::to_string(s->socket));
    // closeSending needs an iterator, so the list is searched for the element `s` points to; `s`
    // must not be used after it.
    for (auto it = p.sending.begin(); it != p.sending.end(); ++it)
      if (&*it == s) {
        closeSending(it);
        break;
      }
    (void)CreateSendingSocket(id);
  } else if (s->readyToSend) {
    logLine("CheckForResends", "Need to refresh messaging for socket. Socket = " + std::to_string(s->socket));
    loop().asyncSelect(s->socket, s->msg, kFdWrite | kFdClose);
  } else {
    logLine("CheckForResends", "Relax mode. The Socket is being setup or used. Socket = " + std::to_string(s->socket));
  }
  processed.push_back(id);
}

// Looks at data packets older than 20 seconds. One that was written but not acknowledged is set
// back to unsent, up to 15 times; one not yet written just gets its connection checked. The
// writing itself is left to streamWrite.
long CheckForResends() {
  Peer& p = peer();
  const std::int32_t t = now();
  std::vector<NetID> processed;
  int resent = 0;
  std::vector<NetID> givenUp;
  for (size_t i = 0; i < p.outgoing.size(); ++i) {
    Outgoing& o = p.outgoing[i];
    if (o.packetId == 0) continue;  // acknowledgements are never resent
    // The second test covers midnight: a packet sent at 8639000 looks to be from the future when
    // now() is 500, and counts as due.
    if (!(o.lastSentTime < t - kResendInterval || o.lastSentTime > t)) continue;
    bool goAhead = true;
    if (lib().resendCheckNetID) {
      if (NetIdEntry* e = findNetId(o.id)) {
        // A time later than now is from before midnight. Set to 0, it lets the packet through
        // during the first 59 minutes of the day; after that a new announcement is needed.
        if (e->lastTimeOfCanDoReceived > t) {
          e->lastTimeOfCanDoReceived = 0;
          logLine("CheckForResends", "Attention - correcting midnight clock() thing. This is fine around the first few hours of "
                                     "the morning");
        }
        // Sending is pointless when the instance has not announced itself lately or has an
        // inactive service. The packet then waits without using up one of its resends.
        if (t < e->lastTimeOfCanDoReceived + kSilenceLimit) {
          bool inactive = std::any_of(p.netServices.begin(), p.netServices.end(),
                                      [&](const NetService& s) { return sameId(s.id, o.id) && !s.active; });
          if (inactive) {
            logLine("CheckForResends", "This packet has an InActive Service. Won't resend just yet.");
            goAhead = false;
          }
        } else {
          logLine("CheckForResends", "This packet's qNetID.LastTimeOfCanDoReceived is too old. Will wait for newer ICanDo "
                                     "packet before sending.");
          goAhead = false;
        }
      } else {
        logLine("CheckForResends", "Error. NetID not found in qNetID.. Error = " + std::to_string(kNetAddressNotFound),
                kLevelError);
      }
    }
    if (o.allSent && goAhead) {
      if (o.resends >= kMaxResends) {
        logLine("CheckForResends", "Giving up PacketID = " + std::to_string(o.packetId) + " after " +
                                       std::to_string(o.resends) + " resends without an acknowledgement.", kLevelError);
        givenUp.push_back(o.id);
        // Erasing here would shift the elements under the loop index, so the entry is just marked
        // by its empty data.
        o.data.clear();  // removed below
        continue;
      }
      // streamWrite takes packets that aren't fully sent, so this alone queues it again, from its
      // first byte.
      o.allSent = false;
      o.sentSoFar = 0;
      ++o.resends;
      ++p.counters.resentOutGoingPackets;
      ++resent;
      o.lastSentTime = t;
    } else if (!o.allSent) {
      logLine("CheckForResends", "This packet is still waiting to be sent (ie not sent yet) PacketID = " + std::to_string(o.packetId));
    }
    // Also done for packets that were not written yet, whose connection may have been closed in
    // the meantime.
    if (goAhead) ensureConnection(o.id, processed);
    else
      logLine("CheckForResends", "Okay need to resend, but the host is not contactable via the ICANDO process. Will wait for "
                                 "now.  PacketID = " + std::to_string(o.packetId));
  }
  std::erase_if(p.outgoing, [](const Outgoing& o) { return o.packetId != 0 && o.data.empty(); });
  // After the loop and the clean-up, so services are marked inactive once the list is in order
  // again. The ids were copied, as their packets are gone.
  for (const NetID& id : givenUp) HandleSendError(kNetNotAllDataSent, id);
  if (resent > 0 && !p.resentLastPass) logLine("CheckForResends", "Some packets need to be resent.");
  if (resent == 0 && p.resentLastPass) logLine("CheckForResends", "No more packets to resend");
  p.resentLastPass = resent > 0;
  return 0;
}

void CloseInActiveConnections() {
  Peer& p = peer();
  const std::int32_t t = now();
  // Within 20 seconds after midnight nothing is closed, since the times of a connection used just
  // before can't be compared.
  if (t < kIdleConnection) return;
  for (auto it = p.sending.begin(); it != p.sending.end();) {
    auto next = std::next(it);
    // abs() also catches a last use before midnight: the difference is then large and the
    // connection is closed. That costs little, as a connection is opened again when a packet needs
    // it.
    if (std::abs(t - it->lastActivity) > kIdleConnection) {
      logLine("CloseInActiveConnections", "Found a sending socket = " + std::to_string(it->socket) + " (WinMsg = " +
                                              std::to_string(it->msg) + ") that hasn't been used since " +
                                              std::to_string(it->lastActivity) + ". Will close it now");
      closeSending(it);
    }
    it = next;
  }
  for (auto it = p.accepted.begin(); it != p.accepted.end();) {
    auto next = std::next(it);
    if (std::abs(t - it->lastActivity) > kIdleConnection) {
      logLine("CloseInActiveConnections", "Found a listening connection socket = " + std::to_string(it->socket) +
                                              " (WinMsg = " + std::to_string(it->msg) + ") that hasn't been used since " +
                                              std::to_string(it->lastActivity) + ". Will close it now");
      closeAccepted(it);
    }
    it = next;
  }
}

// Forgets instances silent for longer than kNetIdExpiry with nothing queued for them.
void ageNetIds() {
  Peer& p = peer();
  auto cutoff = SteadyClock::now() - kNetIdExpiry;
  std::vector<NetID> stale;
  // The stale ids are collected first because clearRun erases from this table.
  for (const NetIdEntry& e : p.netIds) {
    if (e.lastHeard > cutoff) continue;
    if (std::any_of(p.outgoing.begin(), p.outgoing.end(), [&](const Outgoing& o) { return sameId(o.id, e.id); })) continue;
    stale.push_back(e.id);
  }
  for (const NetID& id : stale) {
    logLine("ageNetIds", "Forgetting " + netNameOf(id) + ": not heard from for two hours.");
    // Asked before clearRun removes the services; afterwards there would be nothing left to tell
    // from.
    bool hadServices = std::any_of(p.netServices.begin(), p.netServices.end(), [&](const NetService& s) { return sameId(s.id, id); });
    clearRun(id);
    if (hadServices) SendNotify(id, "", true);
  }
}

void SendICanDoToInactiveServices() {
  Peer& p = peer();
  std::vector<NetID> ids;
  // Each instance is listed once, however many of its services are inactive, so it gets a single
  // announcement.
  for (const NetService& s : p.netServices)
    if (!s.active && std::none_of(ids.begin(), ids.end(), [&](const NetID& x) { return sameId(x, s.id); })) ids.push_back(s.id);
  if (ids.empty()) return;
  for (const NetID& id : ids) {
    const NetIdEntry* e = findNetId(id);
    if (!e) {
      logLine("SendICanDoToInactiveServices", "Error. Can not find IP in qNetID", kLevelError);
      continue;
    }
    logLine("SendICanDoToInactiveServices", "Sending ICanDo to Inactive Service:  IP = " + dottedAddress(e->ip) +
                                                " DGPort = " + std::to_string(id.DGPort));
    sendICanDoTo(e->ip, id.DGPort);
  }
  std::int32_t& curr = lib().inactiveServicesTimerCurr;
  // The interval grows by 35 percent with each try, up to an hour: 1000, 1350, 1822. The product
  // is worked out in 64 bits so it can't overflow. An interval of 0 stays 0.
  curr = std::min(kInactiveRetryLimit, static_cast<std::int32_t>((35 + 100) * static_cast<std::int64_t>(curr) / 100));
  logLine("SendICanDoToInactiveServices", "Inc Timer NetMem:InactiveServicesTimerCurr = " + std::to_string(curr));
}

long ReSendCanDoPackets() {
  Peer& p = peer();
  const std::int32_t t = now();
  bool adjusted = false;
  for (NetIdEntry& e : p.netIds)
    if (e.lastTimeOfCanDoReceived > t) {
      // A time from before midnight becomes negative: 8600000 turns into -40000. The age that
      // broadcast works out from it is then right again.
      e.lastTimeOfCanDoReceived -= kCentisecondsPerDay;
      if (!adjusted) logLine("ReSendCanDoPackets", "Attention. Adjusted qNetID times over midnight");
      adjusted = true;
    }
  // The periodic type is answered only on news, and option 1 marks instances inactive that have
  // been silent for too long.
  return broadcast(kPacketICanDoNRN, 1);
}

// Sends one packet over a blocking connection of its own, outside the queue: it is neither
// acknowledged nor repeated. The caller waits with the library lock held.
long SSendMsg(std::uint32_t ip, std::uint16_t port, const std::string& bytes) {
  if (bytes.empty()) return 0;
  ++peer().nextPacketId;
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    int code = wsaError(errno);
    logLine("SSendMsg", "Error creating Socket. loc:ret = " + errorText(code), kLevelError);
    return code;
  }
  // Limits the wait to five seconds; on Linux the send time-out applies to connect() too.
  timeval limit{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = ip;
  to.sin_port = htons(port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    int code = wsaError(errno);
    logLine("SSendMsg", "Error connecting to machine with IP = " + dottedAddress(ip) + " Port = " + std::to_string(port) +
                            " Socket = " + std::to_string(fd) + " Error = " + errorText(code), kLevelError);
    ::close(fd);
    return code;
  }
  long result = 0;
  // MSG_NOSIGNAL turns a connection closed by the other side into an error code; otherwise SIGPIPE
  // could end the process.
  ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  if (n < 0) {
    result = wsaError(errno);
    logLine("SSendMsg", "Error Sending Packet (connection was okay though) to machine with IP = " + dottedAddress(ip),
            kLevelError);
  } else {
    lib().bytesSent += static_cast<std::uint64_t>(n);
    // A blocking send can still come back short when the time limit runs out.
    if (static_cast<size_t>(n) != bytes.size()) {
      logLine("SSendMsg", "Error in size sent. Wanted to send bytes = " + std::to_string(bytes.size()) + " Actually sent = " +
                              std::to_string(n), kLevelError);
      result = kNetNotAllDataSent;
    }
  }
  closeSocketQuietly(fd);
  return result;
}

// ---- Event handlers ----

void datagramRead(int fd) {
  // Sized for the largest announcement. recvfrom cuts a longer datagram to the buffer and drops
  // the rest.
  char buffer[kMaxICanDoPacketSize];
  sockaddr_in from{};
  socklen_t len = sizeof from;
  ssize_t n = ::recvfrom(fd, buffer, sizeof buffer, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &len);
  if (n < 0) {
    if (errno == EAGAIN || errno == EWOULDBLOCK) return;
    // Expected in normal use, as announcements go to ports where often nobody listens, so it is
    // logged only when everything is.
    if (errno == ECONNREFUSED) {
      if (logAll())
        logLine("CallBackWindowClientCallBack", "Last CanDo UDP Message was unable to be delivered as the host was not "
                                                "listening on that port (WSAECONNRESET 10054). You will see lots of these in "
                                                "the logs.");
      return;
    }
    logLine("CallBackWindowClientCallBack", "DG Accept Error = " + errorText(wsaError(errno)), kLevelError);
    return;
  }
  if (n == 0) return;
  lib().bytesReceived += static_cast<std::uint64_t>(n);
  (void)acceptNewMsg(std::string(buffer, static_cast<size_t>(n)), from.sin_addr.s_addr, "DataGram");  // logged inside
}

void streamAccept(std::uint32_t lParam) {
  Peer& p = peer();
  if (int err = selectError(lParam); err != 0) {
    logLine("SS_AsyncAccept", "Received an error =  " + errorText(err), kLevelError);
    return;
  }
  unsigned msg = 0;
  // Takes the lowest number no accepted connection uses. The range holds 257, which is the limit
  // for connections open at once.
  for (unsigned m = kMsgAcceptedFirst; m <= kMsgAcceptedLast && msg == 0; ++m)
    if (std::none_of(p.accepted.begin(), p.accepted.end(), [&](const Accepted& a) { return a.msg == m; })) msg = m;
  if (msg == 0) {
    logLine("SS_AsyncAccept", "ERROR: Run out of avaliable Messages", kLevelError);
    // Nothing is accepted; the listening socket is not watched until a connection frees a number,
    // so that a waiting connection does not wake the event thread over and over.
    loop().asyncSelect(p.ssSocket, kMsgPeerStream, 0);
    return;
  }
  sockaddr_in remote{};
  socklen_t len = sizeof remote;
  int fd = ::accept4(p.ssSocket, reinterpret_cast<sockaddr*>(&remote), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (fd >= 0 && fd < 3) {
    int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    ::close(fd);
    fd = moved;
  }
  if (fd < 0) {
    // The waiting connection may be gone by the time accept4 runs; there is nothing to do then.
    if (errno == EAGAIN || errno == EWOULDBLOCK) return;
    logLine("SS_AsyncAccept", "Accept Error - Invalid Socket " + errorText(wsaError(errno)), kLevelError);
    return;
  }
  Accepted a;
  a.socket = fd;
  a.msg = msg;
  a.ip = remote.sin_addr.s_addr;
  a.lastActivity = now();
  // In the list before it is watched, so streamRead finds the entry for the first event.
  p.accepted.push_back(std::move(a));
  loop().asyncSelect(fd, msg, kFdRead | kFdClose);
}

// Hands every complete packet on; false when the connection was closed for a bad stream.
bool extractPackets(std::list<Accepted>::iterator it) {
  // One read may bring several packets or part of one, so the framer is asked until it needs more
  // bytes. After a false result `it` is invalid. Handling a packet doesn't change the accepted
  // list, so `it` holds from one round to the next.
  std::string packet;
  for (;;) {
    switch (it->framer.next(packet)) {
      case StreamFramer::Result::Packet:
        (void)acceptNewMsg(packet, it->ip, "Stream");  // logged inside
        continue;
      case StreamFramer::Result::NeedMore:
        return true;
      case StreamFramer::Result::Incompatible:
        logLine("SS_AsyncRead", "Error. Incompatable Wirelet DLL Packet version received on Streamed connection from IP = " +
                                    dottedAddress(it->ip) + " received compatability = " +
                                    std::to_string(it->framer.version()) + " should be " +
                                    std::to_string(kCompatableVersion) +
                                    " Closing Socket. This is a packet sent to this machine from another version of Wirelet "
                                    "or another process talking on the same port", kLevelError);
        // Once version or length make no sense the start of the next packet can't be found, so the
        // connection has to go.
        closeAccepted(it);
        return false;
      case StreamFramer::Result::BadLength:
        logLine("SS_AsyncRead", "Error. A packet length that no packet can have was received on Streamed connection from IP = " +
                                    dottedAddress(it->ip) + ". Closing Socket.", kLevelError);
        closeAccepted(it);
        return false;
    }
  }
}

void streamRead(unsigned msg, int fd, std::uint32_t lParam) {
  Peer& p = peer();
  // Number and descriptor must both fit: the number may belong to a newer connection by the time a
  // late event is handled.
  auto it = std::find_if(p.accepted.begin(), p.accepted.end(), [&](const Accepted& a) { return a.msg == msg; });
  if (it == p.accepted.end() || it->socket != fd) {
    logLine("SS_AsyncRead", "Warning: SocketDead - Got a message for a socket that is no longer in qListeningSockets2.Message = " +
                                std::to_string(msg), kLevelError);
    loop().forget(fd);
    return;
  }
  it->lastActivity = now();
  const std::uint32_t event = selectEvent(lParam);
  if (int err = selectError(lParam); err != 0) logLine("SS_AsyncRead", "Received an error = " + errorText(err), kLevelError);
  if (event == kFdRead) {
    char buffer[kMaxStreamPacket];
    // Reads no more than the framer can take; the rest stays in the kernel. A result of 0 or less
    // needs nothing here, as the end of a connection comes as its own event.
    ssize_t n = ::recv(fd, buffer, it->framer.room(), MSG_DONTWAIT);
    if (n > 0) {
      lib().bytesReceived += static_cast<std::uint64_t>(n);
      it->framer.append(buffer, static_cast<size_t>(n));
    }
    // The result can be ignored because `it` isn't used again.
    extractPackets(it);
    return;
  }
  if (event == kFdClose) {
    // What arrived before the close is still read and delivered.
    for (;;) {
      char buffer[kMaxStreamPacket];
      // Without this a read of 0 bytes would return 0 and look like the end of the data.
      if (it->framer.room() == 0) break;
      ssize_t n = ::recv(fd, buffer, it->framer.room(), MSG_DONTWAIT);
      if (n <= 0) break;
      it->framer.append(buffer, static_cast<size_t>(n));
      if (!extractPackets(it)) return;
    }
    // False means extractPackets has already closed the connection, so it must not be closed a
    // second time.
    if (!extractPackets(it)) return;
    closeAccepted(it);
    return;
  }
  logLine("SS_AsyncRead", "Wirelet (Streamed) Unknown Message = " + std::to_string(event));
}

void streamWrite(unsigned msg, int fd, std::uint32_t lParam) {
  Peer& p = peer();
  // As in streamRead, an event of a connection that is gone is recognised by number and descriptor
  // together.
  auto it = std::find_if(p.sending.begin(), p.sending.end(), [&](const Sending& s) { return s.msg == msg; });
  if (it == p.sending.end() || it->socket != fd) {
    logLine("SS_AsyncWrite", "Warning: SocketDead - Got a message for a socket that is no longer in qSendingSockets2.Message = " +
                                 std::to_string(msg), kLevelError);
    loop().forget(fd);
    return;
  }
  it->lastActivity = now();
  const std::uint32_t event = selectEvent(lParam);
  if (int err = selectError(lParam); err != 0) {
    logLine("SS_AsyncWrite", "Received an error =  " + errorText(err) + " Event = " + std::to_string(event) + " Message = " +
                                 std::to_string(msg) + " Socket = " + std::to_string(fd), kLevelError);
    NetID id = it->id;
    // Only a destination with packets in the queue is marked inactive; an error on a connection
    // nobody needs any more says little about it.
    bool queued = std::any_of(p.outgoing.begin(), p.outgoing.end(), [&](const Outgoing& o) { return sameId(o.id, id); });
    if (queued) HandleSendError(err, id);
    if (event == kFdConnect) {
      // The packets stay queued. CheckForResends or the next announcement from the instance opens
      // another connection for them.
      closeSending(it);
      return;
    }
  }
  // Connected, but writing starts with the write event that follows.
  if (event == kFdConnect) return;
  if (event == kFdClose) {
    closeSending(it);
    return;
  }
  if (event != kFdWrite) {
    logLine("SS_AsyncWrite", "Unknown Wirelet (Streamed) Message = " + std::to_string(event));
    return;
  }
  // Found by address and port: after a restart of the other side the packets for its current run
  // are the ones to write.
  const NetIdEntry* dest = nullptr;
  for (const NetIdEntry& e : p.netIds)
    if (e.ip == it->ip && e.id.SPort == it->sport) dest = &e;
  if (!dest) logLine("SS_AsyncWrite", "Error. IP and Socket not found in qNetID.", kLevelError);
  for (;;) {
    Outgoing* next = nullptr;
    if (dest) {
      for (Outgoing& o : p.outgoing) {
        if (o.allSent || !sameId(o.id, dest->id)) continue;
        // The lowest number goes first. Acknowledgements have number 0 and so come before data;
        // among themselves ackPacketId decides.
        if (!next || o.packetId < next->packetId || (o.packetId == next->packetId && o.ackPacketId < next->ackPacketId)) next = &o;
      }
    }
    if (!next) {
      // From now on SASendMsg and ensureConnection have to arm the socket again for it to write.
      it->readyToSend = true;
      return;
    }
    it->readyToSend = false;
    ssize_t n = ::send(fd, next->data.data() + next->sentSoFar, next->data.size() - next->sentSoFar, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      next->sentSoFar += static_cast<size_t>(n);
      lib().bytesSent += static_cast<std::uint64_t>(n);
    }
    if (n < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        // Asks for a write event once the socket has room. `sentSoFar` remembers where to go on.
        loop().sendBlocked(fd);
        return;
      }
      logLine("SS_AsyncWrite", "Error Sending Asyc Packet (connection was okay though) on socket = " + std::to_string(fd) +
                                   " Error = " + errorText(wsaError(errno)), kLevelError);
      return;
    }
    if (next->sentSoFar < next->data.size()) {
      loop().sendBlocked(fd);  // the next FD_WRITE goes on with the rest
      return;
    }
    if (next->packetId != 0) {
      // Stays in the list until it is acknowledged. The 20 seconds to a resend count from here,
      // not from when it was queued.
      next->allSent = true;
      next->lastSentTime = now();
      ++p.counters.dataPacketsSent;
    } else {
      ++p.counters.ackPacketsSent;
      // Copied first, because erase_if moves the elements `next` points into. Acknowledgements are
      // not repeated, so they are dropped as soon as they are written.
      const std::uint32_t ack = next->ackPacketId;
      std::erase_if(p.outgoing, [&](const Outgoing& o) { return o.packetId == 0 && o.ackPacketId == ack; });
    }
  }
}

}  // namespace

// ---- Hooks for the event thread ----

bool peerMessage(unsigned msg, int fd, std::uint32_t lParam) {
  // Hands a socket event to its handler by message number. False means the number isn't one of the
  // peer sockets, and the caller can deal with it.
  const std::uint32_t event = selectEvent(lParam);
  if (msg == kMsgPeerStream) {
    if (event == kFdAccept) streamAccept(lParam);
    else logLine("CallBackWindowClientCallBack", "Received an unrecognised SS Message - (Not a FD_Accept or FD_CLOSE)", kLevelError);
    return true;
  }
  if (msg == kMsgPeerDatagram) {
    if (event == kFdRead) datagramRead(fd);
    else logLine("CallBackWindowClientCallBack", "Received an unrecognised DG Message - (Not a FD_Read or FD_CLOSE)", kLevelError);
    return true;
  }
  if (msg >= kMsgAcceptedFirst && msg <= kMsgAcceptedLast) {
    streamRead(msg, fd, lParam);
    return true;
  }
  if (msg >= kMsgSendingFirst && msg <= kMsgSendingLast) {
    streamWrite(msg, fd, lParam);
    return true;
  }
  return false;
}

// Called by the event thread at each timer tick. Three countdowns run side by side, and each is
// set again after its work; nothing runs before the sockets are open.
void peerTick() {
  Peer& p = peer();
  if (!p.socketsLoaded) return;
  --p.ackCountdown;
  --p.announceCountdown;
  --p.inactiveCountdown;
  if (p.inactiveCountdown <= 0) {
    SendICanDoToInactiveServices();
    // Taken from the interval that SendICanDoToInactiveServices has just lengthened; at least one
    // tick.
    p.inactiveCountdown = std::max(1, lib().inactiveServicesTimerCurr / kTimerPeriod + 1);
  }
  if (p.ackCountdown <= 0) {
    // Idle connections are closed first, so that acknowledgements and resends are not given to one
    // that is about to go.
    CloseInActiveConnections();
    SendAcknowledges();
    CheckForResends();
    ageNetIds();
    p.ackCountdown = kAckInterval / kTimerPeriod + 1;
  }
  if (p.announceCountdown <= 0) {
    logLine("CallBackWindowSrc", "Half Hour Timer. Will resend all ICanDo Packets.");
    ReSendCanDoPackets();
    p.announceCountdown = kAnnounceInterval / kTimerPeriod + 1;
  }
}

void peerCloseDown() {
  Peer& p = peer();
  // Cleared before the announcement, which therefore carries an empty service list and makes the
  // others drop this instance's services. Its type brings no answers.
  p.localServices.clear();
  if (p.socketsLoaded) broadcast(kPacketICanDoBack, 0);
  p.firstAnnouncementSent = false;
  // The sockets are still open here; closeAllPeer closes them.
  p.shutDown = true;
}

void closeAllPeer() {
  Peer& p = peer();
  for (auto it = p.sending.begin(); it != p.sending.end();) it = (closeSocketQuietly(it->socket), p.sending.erase(it));
  // closeAccepted isn't used because it would start watching the listening socket again.
  for (auto it = p.accepted.begin(); it != p.accepted.end();) it = (closeSocketQuietly(it->socket), p.accepted.erase(it));
  for (int* fd : {&p.dgSocket, &p.ssSocket}) {
    if (*fd >= 0) {
      loop().forget(*fd);
      ::close(*fd);
    }
    *fd = -1;
  }
  p.socketsLoaded = false;
  p.localServices.clear();
  p.notify.clear();
  p.netServices.clear();
  p.inactiveServicesCount = 0;
  p.netIds.clear();
  p.inMsg.clear();
  p.orderInfo.clear();
  p.outgoing.clear();
  p.received.clear();
  p.receivedBase.clear();
  p.remote.clear();
  p.dgInstance = 0;
  // LoadWireletSockets may have moved the port up. The next start searches from the base port
  // again, together with dgInstance back at 0.
  lib().netId.DGPort = lib().dgBasePort;
}

void peerStartUp() {
  // The sockets have to be closed while their numbers are still known; the assignment below sets
  // them to -1. It also resets what closeAllPeer keeps, such as packet numbers and counters.
  closeAllPeer();
  peer() = Peer();
}

// A snapshot for the statistics of NetOptions, which takes it with the library lock held, so the
// figures belong to the same moment.
PeerListSizes peerListSizes() {
  Peer& p = peer();
  PeerListSizes z;
  z.netId = static_cast<std::uint32_t>(p.netIds.size());
  z.notify = static_cast<std::uint32_t>(p.notify.size());
  z.localServices = static_cast<std::uint32_t>(p.localServices.size());
  z.netServices = static_cast<std::uint32_t>(p.netServices.size());
  z.inMsg = static_cast<std::uint32_t>(p.inMsg.size());
  z.orderInfo = static_cast<std::uint32_t>(p.orderInfo.size());
  z.listening = static_cast<std::uint32_t>(p.accepted.size());
  z.sending = static_cast<std::uint32_t>(p.sending.size());
  z.outgoing = static_cast<std::uint32_t>(p.outgoing.size());
  z.received = static_cast<std::uint32_t>(p.received.size());
  z.receivedBase = static_cast<std::uint32_t>(p.receivedBase.size());
  z.remote = static_cast<std::uint32_t>(p.remote.size());
  for (const Outgoing& o : p.outgoing)
    if (!o.allSent) ++z.outgoingNotSent;
  return z;
}

const PeerCounters& peerCounters() { return peer().counters; }

// Puts a packet through the same path as one from a socket, without a socket; the last argument
// merely names the source in the log. The caller sees to the lock.
long peerDispatch(std::string bytes, std::uint32_t ip) { return acceptNewMsg(std::move(bytes), ip, "Test"); }

}  // namespace detail

// ---- Exports ----

namespace {
using namespace detail;

// With `above` a record may be shorter than expected but not longer; without it the size must
// match exactly.
bool badSize(const char* proc, long size, long want, bool above) {
  if (above ? size <= want : size == want) return false;
  logLine(proc, "Invalid Structure size. Internal size = " + std::to_string(size) + " Sent size = " + std::to_string(want),
          kLevelError);
  return true;
}

// A name goes out in packets that hold kMaxNameLen bytes of it: a longer one is refused (logged),
// never cut into another instance's or service's name.
bool nameTooLong(const char* proc, const char* what, const std::string& name) {
  if (name.size() <= static_cast<size_t>(kMaxNameLen)) return false;
  logLine(proc, std::string("Error - the ") + what + " " + name + " is " + std::to_string(name.size()) +
                    " bytes long; a name holds at most " + std::to_string(kMaxNameLen) + ".",
          kLevelError);
  return true;
}

// Blanks before a name and empty parts are dropped: "A, B,,C" gives A, B and C. A text without a
// comma gives one name.
std::vector<std::string> splitNames(const std::string& text) {
  std::vector<std::string> names;
  size_t start = 0;
  for (;;) {
    size_t comma = text.find(',', start);
    std::string n = clipText(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    n.erase(0, n.find_first_not_of(' '));
    if (!n.empty()) names.push_back(n);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return names;
}
}  // namespace

// Adds or removes the services named in the record, then announces the change. Its first call is
// what opens the sockets. The work is in two locked parts with the start of the event thread
// between them, so name and options are read again in the second.
long NetSetService(long size, const NetServiceRecord& record) {
  ensureLoaded();
  {
    std::lock_guard lock(libraryLock());
    if (lib().registryWriteFailed || !lib().winSockLoaded) {
      logLine("NetSetService", "Something went wrong and the DLL must not be loaded.", kLevelError);
      return kNetCouldNotLoad;
    }
    if (badSize("NetSetService", size, sizeof(NetServiceRecord), false)) return kNetBadStructureSize;
    Peer& p = peer();
    // Done once: 0 is the number of acknowledgements and must not be given to a data packet.
    if (p.nextPacketId == 0) p.startingPacketId = p.nextPacketId = 1;
    const std::string name = fieldText(record.ServiceName, sizeof record.ServiceName);
    // All names are checked before anything is changed, so a list with one bad name has no effect
    // at all.
    for (const std::string& n : splitNames(name))
      if (nameTooLong("NetSetService", "ServiceName", n)) return kNetBadStringSize;
    // When both bits are set the start wins.
    const bool stop = (record.Options & kServiceStop) && !(record.Options & kServiceStart);
    if (!stop && !name.empty()) p.shutDown = false;
    // After a close-down a late stop must not open the sockets again, which the code below would
    // do.
    if (p.shutDown) {
      logLine("NetSetService", "DLL already shutdown. Ignoring StopService for ServiceName = " + name);
      return 0;
    }
  }
  if (int rc = LoadCallBackWindow(); rc != 0) {
    logLine("NetSetService", "LoadCallBackWindow returned " + std::to_string(rc), kLevelError);
    return rc;
  }
  std::lock_guard lock(libraryLock());
  Peer& p = peer();
  if (long rc = LoadWireletSockets(); rc != 0) {
    logLine("NetSetService", "LoadWireletSockets returned " + std::to_string(rc), kLevelError);
    return rc;
  }
  const std::string name = fieldText(record.ServiceName, sizeof record.ServiceName);
  const bool stop = (record.Options & kServiceStop) && !(record.Options & kServiceStart);
  // The stop bit is a command to this call and not a property of the service, so it isn't stored.
  const std::uint32_t options = static_cast<std::uint32_t>(record.Options) & ~static_cast<std::uint32_t>(kServiceStop);
  int changes = 0;
  // An empty name removes the services of all threads, whether the record says start or stop.
  if (name.empty()) {
    logLine("NetSetService", "Freeing all entries in the qLocalServices Queue");
    p.localServices.clear();
    ++changes;
  } else {
    for (const std::string& n : splitNames(name)) {
      auto it = std::find_if(p.localServices.begin(), p.localServices.end(),
                             [&](const LocalService& s) { return s.name == n && s.thread == record.Thread; });
      if (stop) {
        if (it == p.localServices.end()) {
          logLine("NetSetService", "Trying to Deleting Service in the qlocalSerices Queue, but the service was not there. "
                                   "ServiceName = " + n + " Thread = " + std::to_string(record.Thread));
        } else {
          logLine("NetSetService", "Deleting Service in the qlocalSerices Queue. ServiceName = " + n);
          p.localServices.erase(it);
          ++changes;
        }
      } else if (it != p.localServices.end()) {
        logLine("NetSetService", "Warning!*!*!*! Service already exists in the qlocalServices Queue. You can only have one "
                                 "service with the same name on the same thread. You are on your own from here on. "
                                 "ServiceName = " + n + " Thread = " + std::to_string(record.Thread), kLevelError);
        // Only these two bits change what others may see, so a new event number or thread option
        // is stored without a new announcement.
        const std::uint32_t watched = kServicePrivate | kServiceListOwn;
        if ((it->options & watched) != (options & watched)) ++changes;
        it->event = record.Event;
        it->options = options;
      } else {
        logLine("NetSetService", "Added Service in the qlocalServices Queue. ServiceName = " + n);
        LocalService s{n, record.Thread, record.Event, options};
        // Sorted by name; a second service of the same name goes behind the first, which stays the
        // one findLocalService meets first.
        auto at = std::upper_bound(p.localServices.begin(), p.localServices.end(), s,
                                   [](const LocalService& a, const LocalService& b) { return a.name < b.name; });
        p.localServices.insert(at, s);
        ++changes;
      }
    }
  }
  // The first call announces even without a change, so that the other instances learn of this one
  // and answer. The result is that of the broadcast; the services are entered even if it fails.
  if (changes > 0 || !p.firstAnnouncementSent) {
    long rc = broadcast(kPacketICanDo, 0);
    p.firstAnnouncementSent = true;
    return rc;
  }
  return 0;
}

// Adds or removes a request to be told of service changes. It needs open sockets, so NetSetService
// comes first. With neither option set nothing changes and the answer is 0.
long NetNotify(long size, const NetServiceRecord& record) {
  ensureLoaded();
  std::lock_guard lock(libraryLock());
  if (badSize("NetNotify", size, sizeof(NetServiceRecord), false)) return kNetBadStructureSize;
  if (!lib().callBackWindowUp || !peer().socketsLoaded) return kNetNotInitiated;
  Peer& p = peer();
  const std::string name = fieldText(record.ServiceName, sizeof record.ServiceName);
  if (nameTooLong("NetNotify", "ServiceName", name)) return kNetBadStringSize;
  if ((record.Options & kNotifyAdd) && (record.Options & kNotifyRemove)) {
    logLine("NetNotify", "You can't start and stop a service in one go!", kLevelError);
    return kNetBadParameters;
  }
  if (record.Options & kNotifyAdd) {
    // Equal requests aren't looked for: adding one twice posts two events for each change.
    p.notify.push_back(NotifyEntry{record.Thread, record.Event, name, name.empty() ? 0 : 1});
    logLine("NetNotify", "Added ServiceName = " + name + " to qNotify");
  } else if (record.Options & kNotifyRemove) {
    // Backwards, so erasing doesn't make the loop skip an entry. An empty name removes all
    // requests of the thread; requests of other threads stay.
    for (size_t i = p.notify.size(); i-- > 0;) {
      const NotifyEntry& n = p.notify[i];
      if (n.thread == record.Thread && (name.empty() || n.name == name)) {
        logLine("NetNotify", "Deleted ServiceName = " + n.name + " to qNotify");
        p.notify.erase(p.notify.begin() + static_cast<long>(i));
      }
    }
  }
  return 0;
}

// Adds a machine outside the local networks, whose address the broadcasts then include. A dotted
// address is handled at once; a host name is looked up on a thread of its own, so a 0 for it means
// only that the look-up has started.
long NetRemote(long size, const NetRemoteRecord& record, long mode) {
  ensureLoaded();
  std::unique_lock lock(libraryLock());
  if (badSize("NetRemote", size, sizeof(NetRemoteRecord), true)) return kNetBadStructureSize;
  if (!lib().callBackWindowUp || !peer().socketsLoaded) {
    logLine("NetRemote", "DLL not active. Use NetSetService before calling this function", kLevelError);
    return kNetNotInitiated;
  }
  std::string name = fieldText(record.Name, sizeof record.Name);
  name.erase(0, name.find_first_not_of(' '));
  in_addr a{};
  auto addRemote = [](const std::string& ip) {
    Peer& p = peer();
    if (p.remote.count(ip)) logLine("NetRemote", "Already in the list. Addr = " + ip);
    else {
      logLine("NetRemote", "Adding " + ip + " to qRemote.IPcstr.");
      p.remote.insert(ip);
    }
  };
  // Comes before the tests of `mode`, which therefore matter for host names only.
  if (::inet_pton(AF_INET, name.c_str(), &a) == 1) {
    addRemote(name);
    SendRemote(name, kPacketICanDo);
    return 0;
  }
  if (mode == 8192) {
    logLine("NetRemote", "Synchronous mode is not supported yet. Returning Bad Options.", kLevelError);
    return kNetBadParameters;
  }
  if (mode != 0) {
    logLine("NetRemote", "Mode is not supported yet. Returning Bad Options. p_Mode = " + std::to_string(mode), kLevelError);
    return kNetBadParameters;
  }
  logLine("NetRemote", "Doing an Asynchronous DNS lookup (starting GetHostInfo)");
  try {
    // The name is captured by value because the record may be gone before the look-up ends. The
    // lock is taken after DNSblocking, so a slow look-up holds up nobody.
    std::thread([name, addRemote] {
      std::string ip = DNSblocking(name);
      std::lock_guard lock(libraryLock());
      in_addr b{};
      if (ip.empty() || ::inet_pton(AF_INET, ip.c_str(), &b) != 1) {
        logLine("GetHostInfo", "Get Name Error (End of asynchronous DNS lookup) Err Num = " + std::to_string(kWsaHostNotFound) +
                                   " Error = " + NetErrorStr(kWsaHostNotFound), kLevelError);
        return;
      }
      if (!peer().socketsLoaded) return;  // closed down meanwhile
      logLine("GetHostInfo", "Asynchronous DNS lookup returned. Hostname resolved. IP = " + ip);
      addRemote(ip);
      SendRemote(ip, kPacketICanDo);
      SendRemote(ip, kPacketICanDo);
    }).detach();
  } catch (const std::system_error&) {
    // The constructor of std::thread throws when the system can't start another thread; the caller
    // then gets -19.
    logLine("NetRemote", "New thread start error. Make sure the NetRemote call is placed after priority 8040 in ThisWindow.Init().",
            kLevelError);
    return -19;
  }
  return 0;
}

// `options` has the meaning it has in broadcast: with 2 this call marks the services of known
// instances on other machines inactive until they answer.
long NetSendBroadCast(long type, long options) {
  ensureLoaded();
  std::lock_guard lock(libraryLock());
  return broadcast(static_cast<std::int32_t>(type), options);
}

std::string NetGetNetName() {
  ensureLoaded();
  std::lock_guard lock(libraryLock());
  return lib().netName;
}

// Finds the destination, builds the packet and queues it. 0 means queued, not delivered;
// acknowledgement and resends go on without the caller. The record is changed for a reply (its
// option bit) and for a length of -1.
long NetASend(long size, NetPacketRecord& record, long reserved) {
  (void)reserved;
  ensureLoaded();
  std::lock_guard lock(libraryLock());
  if (size != static_cast<long>(sizeof(NetPacketRecord))) {
    logLine("NetASend", "Invalid Structure size. Size of packet passed to DLL = " + std::to_string(size) + " Should be = " +
                            std::to_string(sizeof(NetPacketRecord)), kLevelError);
    return kNetBadStructureSize;
  }
  Peer& p = peer();
  if (!lib().callBackWindowUp || !p.socketsLoaded) {
    logLine("NetASend", "DLL not active. Use NetSetService before calling this function.", kLevelError);
    return kNetNotInitiated;
  }
  NetID dest;
  bool reply = (record.Options & kPacketReply) != 0;
  std::string toName = fieldText(record.ToNetName, sizeof record.ToNetName);
  std::string fromName = fieldText(record.FromNetName, sizeof record.FromNetName);
  if (nameTooLong("NetASend", "ToNetName", toName) || nameTooLong("NetASend", "FromNetName", fromName) ||
      nameTooLong("NetASend", "ServiceName", fieldText(record.ServiceName, sizeof record.ServiceName)))
    return kNetBadStringSize;
  std::int32_t toThread = record.ToThread, fromThread = record.FromThread;
  if (reply) {
    // For a reply the caller passes back a record filled by NetReceive, where DirectResponse holds
    // the sender's NetID. Names and threads are swapped below, so that sender and receiver change
    // places without a look-up by name.
    dest = record.DirectResponse;
    if (dest.GUID1 == 0 || (dest.SPort == 0 && dest.DGPort == 0)) {
      logLine("NetASend", "Bad response address: GUID = " + std::to_string(dest.GUID1) + " " + std::to_string(dest.GUID2) +
                              " SPort = " + std::to_string(dest.SPort) + " DGPort = " + std::to_string(dest.DGPort), kLevelError);
      return kNetBadResponseAddress;
    }
    // Taken out of the record so that the bit doesn't travel with the packet's options.
    record.Options &= ~kPacketReply;
    std::swap(toName, fromName);
    std::swap(toThread, fromThread);
    logLine("NetASend", "Using Net:Response in send");
  } else {
    const NetIdEntry* e = nullptr;
    for (const NetIdEntry& x : p.netIds)
      if (x.uniqueName == toName) e = &x;
    // The receiver must offer at least one service, active or not. Whether it has the service
    // named in the record is found out at the other end.
    bool offers = e && std::any_of(p.netServices.begin(), p.netServices.end(), [&](const NetService& s) { return sameId(s.id, e->id); });
    if (!offers) {
      logLine("NetASend", "Error (" + std::to_string(kNetReceiverNotFound) + "). Receiver not found in qNetServices.  ToNetName = " +
                              toName + " ServiceName = " + fieldText(record.ServiceName, sizeof record.ServiceName) +
                              " Command = " + std::to_string(record.Command) + " Options = " + std::to_string(record.Options) +
                              " SetNumber = " + std::to_string(record.SetNumber) + " PacketNumber = " +
                              std::to_string(record.PacketNumber) + " ToThread = " + std::to_string(record.ToThread),
              kLevelError);
      return kNetReceiverNotFound;
    }
    dest = e->id;
  }
  std::int32_t declared = record.BinDataLen;
  if (declared == -1) {
    // A length of -1 means up to the last character that isn't blank: "abc" and blanks give 3, a
    // field of blanks gives 0.
    std::string_view data(record.BinData, sizeof record.BinData);
    size_t end = data.find_last_not_of(' ');
    declared = end == std::string_view::npos ? 0 : static_cast<std::int32_t>(end + 1);
    if (!reply) record.BinDataLen = declared;  // a reply is built from a copy of the record
  }
  // Keeps a negative or too large length within the data field, which is read right after.
  const std::int32_t binLen = std::clamp(declared, 0, kMaxPeerBinData);
  if (binLen == 0) logLine("MakeRawDataPacket", "BinData = 0, will not send any BinData data - the rest of the packet will be sent though.");
  DataContent c;
  c.fromNetId = lib().netId;
  c.toNetName = toName;
  if (toName.empty()) logLine("MakeRawDataPacket", "Warning. ToNetName is blank.");
  c.serviceName = fieldText(record.ServiceName, sizeof record.ServiceName);
  if (c.serviceName.empty()) logLine("MakeRawDataPacket", "Warning. ServiceName is blank.");
  c.binData.assign(record.BinData, static_cast<size_t>(binLen));
  c.encipher = record.Encrypt == 1;
  if (c.encipher && binLen < static_cast<std::int32_t>(kCipherBlock))
    logLine("MakeRawDataPacket", "Attention. Data size is less than 8 bytes long. Can not encrypt.");
  c.key = lib().desKey;
  // The first that isn't empty is used: the name in the record, the name of this instance, or
  // Unknown.
  c.fromNetName = !fromName.empty() ? fromName : !lib().netName.empty() ? lib().netName : std::string("Unknown");
  c.command = record.Command;
  c.toThread = toThread;
  c.fromThread = fromThread;
  c.packetNumber = record.PacketNumber;
  c.setNumber = record.SetNumber;
  c.options = record.Options;
  c.packetId = p.nextPacketId;
  // Worked out before this packet is queued, so it isn't counted. With nothing else queued the
  // value is 0xFFFFFFFF and the receiver forgets nothing.
  c.lowestUnAckPacketId = lowestUnAck(dest);
  c.sentDate = rt::TODAY();
  c.sentTime = rt::CLOCK();
  std::string packet = makeDataPacket(c);
  if (long rc = SASendMsg(dest, packet, p.nextPacketId); rc != 0) {
    HandleSendError(static_cast<int>(rc), dest);
    return rc;
  }
  // Only a queued packet uses up its number; after a failure the next one gets the same.
  ++p.nextPacketId;
  return 0;
}

long NetSend() {
  ensureLoaded();
  std::lock_guard lock(libraryLock());
  logLine("NetSend", "This function is no longer supported", kLevelError);
  return kNetNoSupport;
}

// Hands out one packet that is ready and removes it from the queue. For an ordered set it also
// releases the next packet, so the order holds even when packets arrive out of turn. Called for
// each posted event, it empties the queue.
long NetReceive(long size, NetPacketRecord& record) {
  ensureLoaded();
  std::lock_guard lock(libraryLock());
  if (size > static_cast<long>(sizeof(NetPacketRecord))) {
    logLine("NetReceive", "Invalid Structure size. Internal size = " + std::to_string(size) + " Sent size: " +
                              std::to_string(sizeof(NetPacketRecord)), kLevelError);
    return kNetBadStructureSize;
  }
  Peer& p = peer();
  if (!lib().callBackWindowUp || !p.socketsLoaded) {
    logLine("NetReceive", "DLL not active. Use NetSetService before calling function", kLevelError);
    return kNetNotInitiated;
  }
  if (p.inMsg.empty()) return kNetNoRequest;
  // On entry these two fields are filters, where empty matches anything; on return they describe
  // the packet. A caller that reuses the record has to set them again.
  const std::string service = fieldText(record.ServiceName, sizeof record.ServiceName);
  const std::string from = fieldText(record.FromNetName, sizeof record.FromNetName);
  auto it = std::find_if(p.inMsg.begin(), p.inMsg.end(), [&](const InMsg& m) {
    return m.readyForCollect && (service.empty() || m.packet.serviceName == service) &&
           (from.empty() || m.packet.fromNetName == from);
  });
  if (it == p.inMsg.end()) {
    logLine("NetReceive", "Could not find a packet in qInMsg to deliver");
    return kNetRequestNotFound;
  }
  // Copied before the erase, because the rest of the function reads from it.
  const InMsg m = *it;
  p.inMsg.erase(it);
  const NetDataHeader& h = m.packet.header;
  if (h.Options & kPacketOrderedSet) {
    OrderInfo* o = findOrder(h.FromNetID, h.FromThread, m.packet.serviceName, h.SetNumber, true);
    if (!o) {
      logLine("NetReceive", "Problem here loc:found2 = false!!", kLevelError);
    } else if (h.Options & kPacketLastOfSet) {
      logLine("NetReceive", "This is a LastOfSet: deleting it from the qOrderInfo Queue");
      // `o` points into this vector, and the address comparison picks out exactly that record; `o`
      // isn't used after it.
      std::erase_if(p.orderInfo, [&](const OrderInfo& x) { return &x == o; });
    } else {
      if (h.PacketNumber == o->expected) ++o->expected;
      // Releases one packet at most, the one whose number is expected, and posts its event.
      // Collecting that one releases the next, so a set that arrived in disorder comes out one by
      // one.
      for (InMsg& next : p.inMsg) {
        const NetDataHeader& n = next.packet.header;
        if (!sameId(n.FromNetID, h.FromNetID) || n.FromThread != h.FromThread || next.packet.serviceName != m.packet.serviceName ||
            n.SetNumber != h.SetNumber)
          continue;
        if (next.readyForCollect || n.PacketNumber != o->expected) continue;
        next.readyForCollect = true;
        ++o->expected;
        if (const LocalService* s = findLocalService(next.packet.serviceName, n.ToThread)) postEvent(s->event, s->thread);
        else
          logLine("NetReceive", "There's a packet in qInMsg that no longer has a local service. Local ServiceName = " +
                                    next.packet.serviceName);
        break;
      }
    }
  }
  putText(record.ServiceName, m.packet.serviceName);
  // The whole field is cleared, so nothing of an earlier, longer packet is left behind the new
  // data.
  std::memset(record.BinData, 0, sizeof record.BinData);
  std::memcpy(record.BinData, m.packet.binData.data(), m.packet.binData.size());
  record.BinDataLen = static_cast<std::int32_t>(m.packet.binData.size());
  record.Command = h.Command;
  putText(record.FromNetName, m.packet.fromNetName);
  putText(record.ToNetName, m.packet.toNetName);
  record.PacketNumber = h.PacketNumber;
  record.SetNumber = h.SetNumber;
  record.Options = h.Options;
  record.SentDate = h.SentDate;
  record.SentTime = h.SentTime;
  // Lets the caller send the record back as a reply, even when the sender's name can't be looked
  // up any more.
  record.DirectResponse = h.FromNetID;
  record.ToThread = h.ToThread;
  record.FromThread = h.FromThread;
  std::memset(record.FromIP, 0, sizeof record.FromIP);
  // The address is the one known now. It stays empty when the sender has been forgotten since the
  // packet came in.
  if (const NetIdEntry* e = findNetId(h.FromNetID)) {
    std::string ip = dottedAddress(e->ip);
    std::memcpy(record.FromIP, ip.data(), std::min(ip.size(), sizeof record.FromIP));
  } else {
    logLine("NetReceive", "Error accessing qNetID Error = " + std::to_string(kNetAddressNotFound), kLevelError);
  }
  return 0;
}

// Brings the caller's list up to date instead of filling it anew: entries still offered are kept,
// new ones added and the others removed, so positions change as little as possible.
long NetGetServer(long size, std::string_view serviceName, std::vector<NetPublicService>& list) {
  ensureLoaded();
  std::lock_guard lock(libraryLock());
  if (size > static_cast<long>(sizeof(NetServiceRecord))) {
    logLine("NetGetServer", "Invalid Structure size. Internal size = " + std::to_string(size) + " Sent size = " +
                                std::to_string(sizeof(NetServiceRecord)), kLevelError);
    return kNetBadStructureSize;
  }
  Peer& p = peer();
  if (!lib().callBackWindowUp || !p.socketsLoaded) {
    if (p.shutDown) {
      logLine("NetGetServer", "Shutdown in process. Call to function ignored (this is quite acceptable behaviour).");
      return 0;
    }
    logLine("NetGetServer", "DLL not active. Use NetSetService first before calling this function", kLevelError);
    return kNetNotInitiated;
  }
  // A blank marks an entry as not yet seen; those still blank after the loop are no longer
  // offered.
  for (NetPublicService& e : list) e.Mark = ' ';
  long result = p.netServices.empty() ? kNetNoServers : kNetServerNotFound;
  const std::string name = clipText(serviceName);
  for (const NetService& s : p.netServices) {
    if (!s.active) continue;
    // An active service of any name sets 0 here. If none of them fits the name asked for, the
    // empty list at the end turns the result into not found.
    result = 0;
    if (!name.empty() && s.name != name) continue;
    auto it = std::find_if(list.begin(), list.end(), [&](const NetPublicService& e) {
      return fieldText(e.ServiceName, sizeof e.ServiceName) == s.name && sameId(e.ServerNetID, s.id);
    });
    if (it != list.end()) {
      // Only the mark is renewed; description, name and address stay as they were when the entry
      // was added.
      it->Mark = 'A';
      continue;
    }
    NetPublicService e;
    putText(e.Description, s.description);
    putText(e.UniqueNetName, netNameOf(s.id));
    const NetIdEntry* id = findNetId(s.id);
    putText(e.IP, id ? dottedAddress(id->ip) : std::string());
    putText(e.ServiceName, s.name);
    e.ServerNetID = s.id;
    e.Mark = 'A';
    list.push_back(e);
  }
  // Backwards, as each erase moves the later entries down.
  for (size_t i = list.size(); i-- > 0;)
    if (list[i].Mark == ' ') list.erase(list.begin() + static_cast<long>(i));
  if (list.empty()) {
    logLine("NetGetServer", "Records(p_qExternalPublicServices) = 0. Returning ServerNotFound");
    result = kNetServerNotFound;
  }
  return result;
}

}  // namespace ov::net
