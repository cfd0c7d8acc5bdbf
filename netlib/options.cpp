/*
 * Reads and changes the library's settings and figures through one call, with a buffer that
 * carries the value in and the answer out. NetOptions first makes sure the library is loaded, then
 * handles the blocking name look-up apart from the rest, which runs as one switch under the
 * library lock. Small helpers turn the buffer into text or a number and write answers back padded
 * with blanks or as raw bytes. Some settings are refused while the event thread's window is up,
 * because the sockets and the announced identity already depend on them; some queries are refused
 * until it is up.
 */
#include "netlib/net_options.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "netlib/detail/dns.h"
#include "netlib/detail/library.h"
#include "netlib/detail/peer.h"
#include "netlib/detail/log.h"
#include "netlib/net_error.h"
#include "netlib/net_registry.h"
#include "platform/rt/fixed_string.h"
#include "platform/rt/text.h"

namespace ov::net {
namespace {

// Answer to a setting that may change only before the library is active.
constexpr long kDllActive = -2;
constexpr size_t kNameMax = 80;
constexpr size_t kHostNameMax = 81;  // the records' host name fields

// The value ends at the first NUL; without one, find gives npos and the whole buffer counts. The
// result is a copy, so it stays valid when the buffer is overwritten with the answer.
std::string bufferText(std::span<const char> buffer) {
  std::string_view all(buffer.data(), buffer.size());
  return std::string(rt::clipView(all.substr(0, all.find('\0'))));
}

// Leading blanks go first. For a buffer of blanks find_first_not_of gives npos, so erase empties
// the text and textToNumber gets an empty string.
long bufferNumber(std::span<const char> buffer) {
  std::string t = bufferText(buffer);
  t.erase(0, t.find_first_not_of(' '));
  return static_cast<long>(rt::textToNumber(t));
}

// Writes no NUL: the rest of the buffer is filled with blanks, and a value longer than the buffer
// is cut. "2.5c" in a buffer of 8 becomes those 4 characters and 4 blanks.
void answer(std::span<char> buffer, std::string_view value) {
  size_t n = std::min(value.size(), buffer.size());
  std::memcpy(buffer.data(), value.data(), n);
  std::memset(buffer.data() + n, ' ', buffer.size() - n);
}

// Copies what fits and, unlike answer(), leaves the bytes after it as they were.
void answerBytes(std::span<char> buffer, const void* bytes, size_t size) {
  size_t n = std::min(size, buffer.size());
  std::memcpy(buffer.data(), bytes, n);
}

long refusedWhileUp(std::span<char>, const char* name) {
  detail::logLine("NetOptions", std::string(name) + " : Error - DLL is active, you can't change this when the DLL is active.",
                  detail::kLevelError);
  return kDllActive;
}

// Blanks the buffer so that the caller can't take its own input for an answer.
long notActive(std::span<char> buffer, const char* name) {
  detail::logLine("NetOptions", std::string(name) + " : Error - DLL Not Active", detail::kLevelError);
  std::memset(buffer.data(), ' ', buffer.size());
  return kNetNotInitiated;
}

std::uint32_t memoryBytesUsed() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmSize:", 0) != 0) continue;
    // Skips the 7 characters of "VmSize:"; strtoull passes over the white space that follows. The
    // figure is in kB, hence the factor 1024 below.
    unsigned long long kb = std::strtoull(line.c_str() + 7, nullptr, 10);
    // Held at the largest 32-bit value, since a process can map more than 4 GB.
    return static_cast<std::uint32_t>(std::min<unsigned long long>(kb * 1024, 0xFFFFFFFFull));
  }
  return 0;
}

// Appends four bytes, lowest first: 0x01020304 goes out as 04 03 02 01. Larger values are held at
// 0xFFFFFFFF instead of wrapping to a small one.
void putLE(std::vector<char>& out, std::uint64_t v) {
  auto clamped = static_cast<std::uint32_t>(std::min<std::uint64_t>(v, 0xFFFFFFFFull));
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(clamped >> (8 * i)));
}

// Builds the block in a fixed order: 19 pairs of record count and bytes, four totals, the pair for
// the remote list, then seven packet counters, 51 numbers or 204 bytes in all. A reader finds
// figures by position, so the order must stay.
std::vector<char> statistics() {
  detail::Library& L = detail::lib();
  detail::SimpleListSizes simple = detail::simpleListSizes();
  struct ListCount {
    std::uint32_t records;
    std::uint32_t recordSize;
  };
  const detail::PeerListSizes peer = detail::peerListSizes();
  // The sizes are fixed figures of the report, not sizeof of the structures in use: 2 entries of
  // the first list are reported as 2 and 210. The outgoing list is counted twice, with two sizes.
  const ListCount lists[] = {
      {peer.netId, 105}, {peer.notify, 93}, {peer.localServices, 97}, {peer.netServices, 179}, {peer.inMsg, 16684},
      {peer.orderInfo, 109}, {peer.listening, 66964}, {peer.sending, 45}, {peer.outgoing, 33}, {peer.outgoing, 16751},
      {peer.received, 21}, {peer.receivedBase, 20}, {static_cast<std::uint32_t>(L.ipList.size()), 4}, {simple.clients, 326}, {simple.ports, 50},
      {simple.accepted, 68}, {simple.outData, 16396}, {simple.outList, 29}, {simple.inData, 16424},
  };
  std::vector<char> out;
  for (const ListCount& l : lists) {
    putLE(out, l.records);
    putLE(out, static_cast<std::uint64_t>(l.records) * l.recordSize);
  }
  putLE(out, peer.outgoingNotSent);
  putLE(out, L.bytesSent);
  putLE(out, L.bytesReceived);
  putLE(out, memoryBytesUsed());
  putLE(out, peer.remote);  // qRemote
  putLE(out, static_cast<std::uint64_t>(peer.remote) * 21);
  const detail::PeerCounters& c = detail::peerCounters();
  for (std::uint32_t v : {c.dataPacketsSent, c.dataPacketsReceived, c.dataPacketsDuplicatesReceived, c.resentOutGoingPackets,
                          c.ackPacketsReceived, c.ackPacketsSent, c.dataPacketsAcked})
    putLE(out, v);
  // Brings the block to its fixed length, with blanks after the last number.
  out.resize(kNetStatsSize, ' ');
  return out;
}

}  // namespace

// Unless a case says otherwise the result is 0. Cases that only read a setting work whether or not
// the library is active.
long NetOptions(long option, std::span<char> buffer) {
  detail::ensureLoaded();
  if (option == kNetDnsLookup) {
    {
      // The lock covers just this check and is released at the end of the block, before the
      // look-up.
      std::lock_guard lock(detail::libraryLock());
      if (!detail::lib().callBackWindowUp) return notActive(buffer, "NET:DNSLOOKUP");
    }
    std::string result = detail::DNSblocking(bufferText(buffer));  // blocking: never under the lock
    // A host name goes where the records keep one (81 bytes): a longer one is refused, never cut
    // into another host's name.
    const size_t room = std::min(kHostNameMax, buffer.size());
    // The limit is the smaller of 81 and the buffer size: a buffer of 40 bytes refuses a name of
    // 41.
    if (result.size() > room) {
      detail::logLine("NetOptions", "NET:DNSLOOKUP : Error - the host name " + result + " is " +
                                        std::to_string(result.size()) + " bytes long; a host name holds at most " +
                                        std::to_string(room) + ".",
                      detail::kLevelError);
      std::memset(buffer.data(), ' ', buffer.size());
      return kNetBadStringSize;
    }
    answer(buffer, result);
    return 0;
  }
  // Held to the end of the call, so the check of `up` and the change that follows are one step
  // against the event thread.
  std::lock_guard lock(detail::libraryLock());
  detail::Library& L = detail::lib();
  const bool up = L.callBackWindowUp;
  switch (option) {
    case kNetSetNetName: {
      if (up) return kDllActive;
      // The name goes out in packets that hold 80 bytes of it: a longer one is refused, and the
      // name set before stays (cut, it would be another instance's name).
      std::string name = bufferText(buffer);
      if (name.size() > kNameMax) {
        detail::logLine("NetOptions", "NET:SETNETNAME : Error - the name " + name + " is " + std::to_string(name.size()) +
                                          " bytes long; a name holds at most " + std::to_string(kNameMax) + ".",
                        detail::kLevelError);
        return kNetBadStringSize;
      }
      L.netName = std::move(name);
      return 0;
    }
    case kNetGetNetName:
      if (!up) return notActive(buffer, "NET:GETNETNAME");
      answer(buffer, L.netName);
      return 0;
    case kNetGetHostName:
      if (!up) return notActive(buffer, "NET:GETHOSTNAME");
      answer(buffer, L.hostName);
      return 0;
    case kNetGetHostIpList: {
      if (!up) return notActive(buffer, "NET:GETHOSTIPLIST");
      std::string list;
      for (std::uint32_t a : L.ipList) list += (list.empty() ? "" : " ") + detail::dottedAddress(a);
      answer(buffer, list);
      // Without an address the buffer is all blanks and -26 tells the caller why.
      return L.ipList.empty() ? -26 : 0;
    }
    case kNetSetDgPort:
      if (up) return refusedWhileUp(buffer, "NET:SETDGPORT");
      // Both change together: LoadWireletSockets starts its search at DGPort and goes back to
      // dgBasePort when no port is free. The cast keeps the low 16 bits, so 70000 becomes 4464.
      L.netId.DGPort = L.dgBasePort = static_cast<std::uint16_t>(bufferNumber(buffer));
      return 0;
    case kNetGetDgPort:
      answer(buffer, std::to_string(L.netId.DGPort));
      return 0;
    case kNetGetSPort:
      answer(buffer, std::to_string(L.netId.SPort));
      return 0;
    case kNetSetSPort:
      if (up) return refusedWhileUp(buffer, "NET:SETSPORT");
      L.netId.SPort = static_cast<std::uint16_t>(bufferNumber(buffer));
      return 0;
    case kNetGetMaxInstances:
      answer(buffer, std::to_string(L.maxInstances));
      return 0;
    case kNetSetMaxInstances:
      if (up) return refusedWhileUp(buffer, "NET:SETMAXINSTANCES");
      L.maxInstances = static_cast<std::int32_t>(bufferNumber(buffer));
      return 0;
    case kNetSetLogging:
      // Only an empty text has an effect here: it switches the log off.
      if (bufferText(buffer).empty()) detail::setLogOn(false);
      return 0;
    case kNetSetLogAll:
      detail::setLogAll(bufferNumber(buffer) != 0);
      if (detail::logAll()) detail::logLine("NetOptions", "Log All (/netdlllogall) option on", detail::kLevelError);
      return 0;
    case kNetGetBackProtocol:
      answer(buffer, std::to_string(L.backProtocol ? 1 : 0));
      return 0;
    case kNetSetBackProtocol:
      // The library shows no message boxes: the warning goes to the log only.
      detail::logLine("NetOptions", "Warning - Changing the back protocol!!!", detail::kLevelError);
      detail::logLine("NetOptions", "Changing the Back Protocol is not supported in this version of the Wirelet DLL",
                      detail::kLevelError);
      // The value is stored in spite of the warning, and SendBackICanDo reads it to choose between
      // a stream and a datagram for its answer.
      L.backProtocol = bufferNumber(buffer) != 0;
      return 0;
    case kNetSetSockVersion:
      if (up) return refusedWhileUp(buffer, "NET:SETSOCKVERSION");
      L.sockVersion = static_cast<std::uint16_t>(bufferNumber(buffer));
      return 0;
    case kNetGetSInstance:
      if (!up) return notActive(buffer, "NET:GETSINSTANCE");
      answer(buffer, std::to_string(L.streamInstance));
      return 0;
    case kNetSetLogErrors:
      detail::setLogErrorsOnly(bufferNumber(buffer) != 0);
      if (detail::logErrorsOnly()) {
        // Errors-only excludes the two wider switches, so both are turned off with it.
        detail::setLogAll(false);
        detail::setLogOn(false);
        detail::logLine("NetOptions", "======== DLL Logging : Errors only (/netdlllogerrors) option on ========",
                        detail::kLevelError);
      }
      return 0;
    case kNetGetInactiveServiceTimer:
      answer(buffer, std::to_string(L.inactiveServiceRetryStart));
      return 0;
    case kNetSetInactiveServiceTimer:
      detail::logLine("NetOptions", "Attention. NET:SETINACTIVESERVICETIMER : Set to " + bufferText(buffer));
      // Sets the starting interval only. A retry series already running keeps its current interval
      // until markInactive or HandleSendError copies this value again.
      L.inactiveServiceRetryStart = static_cast<std::int32_t>(bufferNumber(buffer));
      return 0;
    case kNetGetStats: {
      std::vector<char> stats = statistics();
      answerBytes(buffer, stats.data(), stats.size());
      return 0;
    }
    case kNetGetVersion:
      answer(buffer, "2.5c");
      return 0;
    case kNetGetNetId:
      answerBytes(buffer, &L.netId, sizeof L.netId);
      return 0;
    case kNetGetDescription:
      answer(buffer, L.description);
      return 0;
    case kNetSetDescription:
    case kNetSetDescriptionTemp: {
      std::string d = bufferText(buffer);
      L.description = d.substr(0, rt::utf8CutLength(d, kNameMax));
      // The temporary form changes the description for this process alone; the other also stores
      // it in the registry.
      if (option == kNetSetDescription)
        NetSetRegistry(kHkeyCurrentUser, kRegText, "Software\\Hollin\\Wirelet\\GUID", "Description", L.description);
      return 0;
    }
    case kNetGetQueuedPackets:
    case kNetGetQueuedBytes: {
      // The buffer carries a socket in bytes 0 to 3 and a serial number in 4 to 7; a shorter one
      // is left as it is.
      if (buffer.size() < 8) return 0;
      std::uint32_t socket;
      std::int32_t sockId;
      std::memcpy(&socket, buffer.data(), 4);
      std::memcpy(&sockId, buffer.data() + 4, 4);
      std::uint32_t packets, bytes;
      detail::countQueuedPackets(socket, sockId, packets, bytes);
      // The packet count replaces the serial number. The socket in bytes 0 to 3 is overwritten
      // only when the byte count was asked for too.
      std::memcpy(buffer.data() + 4, &packets, 4);
      if (option == kNetGetQueuedBytes) std::memcpy(buffer.data(), &bytes, 4);
      return 0;
    }
    case kNetGetChar:
      answer(buffer, std::string(1, L.oneChar));
      return 0;
    case kNetSetChar:
      L.oneChar = buffer.empty() ? ' ' : buffer[0];
      return 0;
    case kNetSetDesKey: {
      // Taken byte for byte, without the trimming of bufferText, as a key may hold NULs or end in
      // blanks. A buffer of 8 gives those 8 bytes and 16 blanks.
      std::string key(buffer.data(), std::min<size_t>(buffer.size(), 24));
      key.resize(24, ' ');
      L.desKey = key;
      return 0;
    }
    case kNetGetReconnect:
      answer(buffer, std::to_string(L.reconnectBeforeResend ? 1 : 0));
      return 0;
    case kNetSetReconnect:
      L.reconnectBeforeResend = bufferNumber(buffer) != 0;
      return 0;
    case kNetGetResendCheck:
      answer(buffer, std::to_string(L.resendCheckNetID ? 1 : 0));
      return 0;
    case kNetSetResendCheck:
      L.resendCheckNetID = bufferNumber(buffer) != 0;
      return 0;
    default:
      // An unknown option answers 0 and leaves the buffer alone.
      return 0;
  }
}

}  // namespace ov::net
