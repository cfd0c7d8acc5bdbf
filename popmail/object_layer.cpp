/*
 * Turns the network library's event numbers into calls on a connection object and logs the steps.
 * Init gives each object three event numbers of its own; Open, Send and Close hand the connection
 * record to the library, and TakeEvent later fetches the packets and routes them to Process,
 * ConnectionClosed or ErrorTrap. Init must come first, because TakeEvent ignores events until
 * then. Error carries the code that ErrorTrap puts into words. The log switches and the event
 * counter are shared by the whole process and set under one mutex.
 */
#include "popmail/object_layer.h"

#include <atomic>
#include <cstring>
#include <mutex>

#include "netlib/net_callback.h"
#include "netlib/net_error.h"
#include "netlib/net_log.h"
#include "netlib/net_options.h"
#include "netlib/net_ping.h"
#include "platform/rt/command_line.h"
#include "platform/rt/fixed_string.h"
#include "platform/rt/text.h"

namespace ov::pop {
namespace {

// The object layer's process-wide state.
struct ObjectLayer {
  std::mutex mutex;
  bool initialised = false;
  bool logOn = false;
  bool errorsOnly = false;
  bool bannerWritten = false;
  int eventCounter = 1024;
};

// The static is built on the first call, which the language makes safe between threads, so the
// state is ready even for a caller that runs during static initialisation.
ObjectLayer& layer() {
  static ObjectLayer s;
  return s;
}

std::string commandLineLower() { return rt::LOWER(rt::clipView(net::maskedCommandLine())); }

std::string num(long long v) { return std::to_string(v); }

// The first sentence of the library's text for a code, without the system's name for it
// ("(WSAECONNREFUSED) Connection refused. The target ..." gives "Connection refused."): the
// reason goes into a line of the event log, which keeps its lines short.
std::string plainErrorText(long code) {
  std::string text = net::NetErrorStr(code);
  if (text.starts_with("(")) {
    const size_t close = text.find(") ");
    // The 2 takes the closing bracket and its blank away too.
    if (close != std::string::npos) text.erase(0, close + 2);
  }
  // Looks for a full stop followed by a blank, so a text of one sentence stays whole; end + 1
  // keeps the full stop.
  if (const size_t end = text.find(". "); end != std::string::npos) text.resize(end + 1);
  return text;
}

}  // namespace

// ---- NetAll -------------------------------------------------------------------------------------

void NetAll::InitServer() {
  ObjectLayer& s = layer();
  {
    // The lock covers only this block: Log takes the same mutex, which is not recursive, so
    // calling it from inside would deadlock.
    std::lock_guard lock(s.mutex);
    if (s.initialised) return;
    // Must be set before the Log calls below, since Log drops everything while it is false.
    s.initialised = true;
    // Either switch turns the log on; the second one also limits it to errors.
    s.logOn = !rt::COMMAND("/wireletlog").empty() || !rt::COMMAND("/wireletlogerrors").empty();
    s.errorsOnly = !rt::COMMAND("/wireletlogerrors").empty();
  }
  // Logged at the error level so that it passes the very filter it announces.
  if (s.errorsOnly) Log("======== Object Logging : Errors only (/wireletlogerrors) ========", "", kLogError);
  Log("Initialisation", "_NetAll.InitServer");
}

void NetAll::Log(std::string_view text, std::string_view procedure, int level) {
  ObjectLayer& s = layer();
  {
    std::lock_guard lock(s.mutex);
    if (!s.logOn || !s.initialised || (s.errorsOnly && level != kLogError)) return;
    // The banner goes out once per process, before the first line that passes the filter. It is
    // written under the lock, so another thread's line waits until it is complete.
    if (!s.bannerWritten) {
      s.bannerWritten = true;
      net::NetDebugTrace("[Net] Using Wirelet (Object) version 2.5c in application " + commandLineLower());
      net::NetDebugTrace(
          "[Net] Wirelet (Object) Information: Net:MaxBinData = 16384 Size(Net:PacketType) = 17687 "
          "Size(Net:PublicServicesQType) = 599 Size(Net:ServiceType) = 1117 Size(Net:RemoteType) = 149");
    }
  }
  net::NetDebugTrace("[Net] " + std::string(rt::clipView(procedure)) + " - " + std::string(rt::clipView(text)));
}

// Chooses the wording by the range of Error: 0 gives the general text, -1 to -56 come from the
// library's own table, and any other code, such as -57 or 10061, is put to NetErrorStr. Error
// itself is left unchanged.
std::string NetAll::InterpretError() {
  constexpr size_t kErrorTextMax = 512;  // a library text with its note fits; the library cuts its own at 255
  std::string text;
  if (Error == 0) {
    text = "General Object level error";
  } else if (Error >= -56 && Error <= -1) {
    text = std::string(net::LibraryErrorText(Error, net::ErrorWording::ObjectWording));
  } else {
    Log("Not an object level error - need to ask the Wirelet DLL (NetErrorStr)", "_NetAll.InterpretError", kLogError);
    std::string library = net::NetErrorStr(Error);
    Log("Error = " + num(Error) + " NetErrorStr returned : " + library, "_NetAll.InterpretError", kLogError);
    text = library + " [listed by NetErrorStr]";
  }
  return text.substr(0, rt::utf8CutLength(text, kErrorTextMax));
}

// Reads Error for the log line, so a caller sets Error first. ErrorString receives only the
// caller's text; the code and its interpretation go to the log alone.
void NetAll::ErrorTrap(std::string_view text, std::string_view procedure) {
  ErrorString = std::string(text);
  Log(std::string(text) + " Error = " + num(Error) + " " + InterpretError(), procedure, kLogError);
}

// ---- NetSimple ----------------------------------------------------------------------------------

NetSimple::NetSimple() = default;
NetSimple::~NetSimple() = default;

// May be called again on the same object: the mode, thread and options are set anew, but the event
// number given the first time stays.
void NetSimple::Init(int mode) {
  QServerConnections.clear();
  InitServer();
  Log(std::string("Initialising a new ") + (mode == kModeServer ? "Server" : "Client"), "NetSimple.Init");
  Connection.Mode = static_cast<std::uint8_t>(mode);
  // The calling thread is taken unless UseThisThread names another, so that must be set before
  // Init.
  Connection.Thread = UseThisThread != 0 ? UseThisThread : net::currentThread();
  // Both options go back to their defaults here, so a caller that wants an asynchronous open sets
  // them after Init, not before.
  UseAsyncOpen = false;
  AsyncOpenTimeout = 400;
  if (!m_initialised) {
    std::lock_guard lock(layer().mutex);
    // The step of 5 is wider than the three numbers an object uses, so ranges cannot overlap. The
    // counter starts at 1024: the first object gets 1029 + 1024 = 2053 and answers to 2053 to
    // 2055, the second gets 2058 and answers to 2058 to 2060.
    layer().eventCounter += 5;
    Connection.Event = layer().eventCounter + 1024;
    m_initialised = true;
  }
}

void NetSimple::Kill() {
  // AsyncOpenBusy counts as well, so an open still under way is given up too.
  if (OpenFlag || AsyncOpenBusy) Close();
  Connection.Thread = 0;
  QServerConnections.clear();
}

std::string NetSimple::socketText() const {
  return " On Socket = " + num(Connection.Socket) + " SockID = " + num(Connection.SockID);
}

// Does nothing for a client, so shared code can call it without asking for the mode. When the
// library reports an error, the previous list stays.
void NetSimple::refillServerConnections() {
  if (!isServer()) return;
  std::vector<net::NetServerConnection> list;
  if (net::NetSimpleGetServerConnections(Connection, list) == 0) QServerConnections = std::move(list);
}

void NetSimple::Open(std::string_view server, std::uint16_t port) {
  if (OpenFlag && !isServer()) {
    Error = net::kNetConnectionAlreadyOpen;
    Log("Connection already open. Please close the connection before trying to open a new connection.",
        "NetSimple(Client).Open");
  }
  if (isServer())
    Log(std::string("Attempting Listen on ") + (Connection.UDPMode ? "UDP" : "TCP") + " Port " + num(port), "NetSimple.Open");
  else
    Log("Attempting to connect to " + std::string(server) + " on Port " + num(port), "NetSimple.Open");
  Error = 0;
  AsyncOpenBusy = false;
  // An earlier Close still waits for its second phase, and the record is about to describe a new
  // connection. Running that phase on the changed record could hit the wrong connection, so the
  // flag makes the late event be skipped; the next Close clears it.
  if (m_betweenPhaseOneAndTwo) {
    m_ignorePhaseTwo = true;
    Log("Setting IgnorePhaseTwo = true. We weren't able to call PhaseTwo Close Down before this object is being used to "
        "open another connection. That's fine the Wirelet DLL will clean up our old connection for us.",
        "NetSimple.Open");
  }
  // A name the connection record cannot hold whole is refused: cut, it would name another host.
  if (server.size() > sizeof Connection.Server - 1) {
    Error = net::kNetBadStringSize;
    ErrorTrap("The server name " + std::string(server) + " is " + num(long(server.size())) +
                  " bytes long; a connection holds a name of at most " + num(long(sizeof Connection.Server - 1)) +
                  " bytes. Not connected.",
              "NetSimple(Client).Open");
    return;
  }
  // Clears the whole field first, because the copy brings no closing zero: without this, "ab"
  // written over "wxyz" would read "abyz".
  std::memset(Connection.Server, 0, sizeof Connection.Server);
  std::memcpy(Connection.Server, server.data(), server.size());
  Connection.Port = port;
  // A listening server takes the other branch even with UseAsyncOpen set, so its open is settled
  // when the library call returns.
  if (UseAsyncOpen && !isServer()) {
    Connection.AsyncOpenTimeout = AsyncOpenTimeout;
    Log("Will use Asynchronous Open", "NetSimple.Open");
  } else {
    Connection.AsyncOpenTimeout = 0;
  }
  Error = net::NetSimpleConnectOpen(Connection);
  if (Error != 0) {
    if (isServer())
      ErrorTrap(Connection.UDPMode ? "Unable to Listen on UDP Port" : "Unable to Listen on TCP Port", "NetSimple(Server).Open");
    else
      ErrorTrap("Unable to Open Connection to " + std::string(Connection.Server) + ":" + num(Connection.Port),
                "NetSimple(Client).Open");
    return;
  }
  if (isServer()) {
    OpenFlag = true;
    Log(std::string("Successfully listening on ") + (Connection.UDPMode ? "UDP" : "TCP") + " Port = " + num(port) +
            socketText(), "NetSimple.Open");
    QServerConnections.clear();
    ServerConnectionsCount = 0;
  } else if (Connection.AsyncOpenTimeout == 0) {
    OpenFlag = true;
    Log("Connection opened on Socket = " + num(Connection.Socket) + " SockID = " + num(Connection.SockID), "NetSimple.Open");
  } else {
    // The connection is not usable yet: Send refuses it until TakeEvent receives
    // kPacketAsyncOpenOk and sets OpenFlag. AsyncOpenBusy lets Close and Abort act on it
    // meanwhile.
    OpenFlag = false;
    AsyncOpenBusy = true;
    Log("Opening Connection Asynchrously (will wait for Process() or Err0rTrap() to be called). on Socket = " +
            num(Connection.Socket) + " SockID = " + num(Connection.SockID), "NetSimple.Open");
  }
}

// Runs only the first of two phases. The second follows when the library reports the local close
// and TakeEvent passes it to closedLocally.
void NetSimple::Close() {
  if (isServer())
    Log("Closing Listening Server Socket = " + num(Connection.Socket) + " SockID = " + num(Connection.SockID) +
            " on local Server = " + std::string(Connection.Server) + " Listening on Port = " + num(Connection.Port),
        "NetSimple.Close");
  else
    Log("Closing Client Socket = " + num(Connection.Socket) + " SockID = " + num(Connection.SockID) + " to Server = " +
            std::string(Connection.Server) + " Originally Connected to Port = " + num(Connection.Port),
        "NetSimple.Close");
  // With nothing open or opening, the call leaves just its log line, so closing twice does no
  // harm.
  if (!OpenFlag && !AsyncOpenBusy) return;
  Error = net::NetSimpleConnectClose(Connection, 0, 0, net::kClosePhaseOne);
  // The flags change before the result is looked at: even when the library reports an error, the
  // object counts as closed and a further Close returns early.
  m_betweenPhaseOneAndTwo = true;
  m_ignorePhaseTwo = false;
  OpenFlag = false;
  AsyncOpenBusy = false;
  if (Error != 0) {
    ErrorTrap("Unable to Close connection", "NetSimple.Close");
    return;
  }
  if (isServer()) QServerConnections.clear();
  ServerConnectionsCount = 0;
}

// Closes with one library call and, unlike Close, leaves the phase flags as they are.
void NetSimple::Abort() {
  Log(std::string(isServer() ? "Aborting (immediately closing) Listening Server Socket = "
                             : "Aborting (immediately closing) Client Socket = ") +
          num(Connection.Socket) + " SockID = " + num(Connection.SockID),
      "NetSimple.Abort");
  if (!OpenFlag && !AsyncOpenBusy) return;
  Error = net::NetSimpleConnectClose(Connection, 0, 0, net::kCloseAbort);
  OpenFlag = false;
  AsyncOpenBusy = false;
  if (Error != 0) {
    ErrorTrap("Unable to Abort (Close) connection", "NetSimple.Abort");
    return;
  }
  if (isServer()) QServerConnections.clear();
  ServerConnectionsCount = 0;
}

// A failure does not go through ErrorTrap: Error holds the code, `reason` is the library's to
// fill, and reporting it and closing the connection are left to the caller. OpenFlag does not
// change either way.
bool NetSimple::StartTls(std::string& reason) {
  Log("Switching the connection to " + std::string(Connection.Server) + " to TLS" + socketText(), "NetSimple.StartTls");
  Error = net::NetSimpleConnectStartTls(Connection, &reason);
  if (Error != 0) return false;
  Log("The connection runs over TLS now", "NetSimple.StartTls");
  return true;
}

// Ends one accepted connection, named by its socket and SockID; the listening socket and OpenFlag
// stay as they are.
void NetSimple::CloseServerConnection(std::uint32_t socket, std::int32_t sockId) {
  Log("Closing Socket = " + num(socket) + " SockID = " + num(sockId) + " Originally Connected to Listening Port = " +
          num(Connection.Port), "NetSimple.CloseServerConnection");
  Error = net::NetSimpleConnectClose(Connection, socket, sockId, net::kClosePhaseOne);
  if (Error != 0) ErrorTrap("Unable to Close connection", "NetSimple.CloseServerConnection");
  refillServerConnections();
  // The count is also lowered when the other side closes, so the test keeps it from going below 0
  // if both happen for one connection.
  if (ServerConnectionsCount > 0) --ServerConnectionsCount;
}

// Takes the same path as CloseServerConnection, but with the immediate close instead of the two
// phases.
void NetSimple::AbortServerConnection(std::uint32_t socket, std::int32_t sockId) {
  Log("Aborting (Immediately Closing) Server Connection on Socket = " + num(socket) + " SockID = " + num(sockId) +
          " Originally Connected to Listening Port = " + num(Connection.Port), "NetSimple.AbortServerConnection");
  Error = net::NetSimpleConnectClose(Connection, socket, sockId, net::kCloseAbort);
  if (Error != 0) ErrorTrap("Unable to Abort connection", "NetSimple.AbortServerConnection");
  refillServerConnections();
  if (ServerConnectionsCount > 0) --ServerConnectionsCount;
}

// Sends what the caller has put into Packet. The checks run from the cheapest facts to the
// addressing, and the first that fails reports through ErrorTrap and returns before the library is
// called.
void NetSimple::Send() {
  auto fail = [&](long code, std::string_view text) {
    // Set before ErrorTrap, which builds its log line from Error.
    Error = code;
    ErrorTrap(text, "NetSimple.Send");
  };
  if (Packet.BinDataLen > net::kMaxBinData)
    return fail(net::kNetBadStructureSize, "Trying to send too much data in self.packet.binData and self.packet.binDataLen");
  // A UDP server is let through without OpenFlag; every other kind of connection must be open.
  if (!OpenFlag && !(isServer() && Connection.UDPMode))
    return fail(net::kNetNotOpen, "The connection is not open and therefore the data can not be sent.");
  if (Packet.BinDataLen <= 0) return fail(net::kNetBadStructureSize, "Data length is less than or equal to zero");
  if (!isServer() && (Connection.Server[0] == 0 || Connection.Port == 0))
    return fail(net::kNetHostOrSocketNotGiven, "Hostname or Port are not set to anything. (You must call self.open first).");
  // A UDP server has no connection to answer on, so each packet must name the receiver's IP and
  // port.
  if (isServer() && Connection.UDPMode && (Packet.ToIP[0] == 0 || Packet.UDPToPort == 0))
    return fail(net::kNetHostOrSocketNotGiven,
                "Hostname or Port are not set to anything. (You must set self.packet.ToIp and UDPToPort)");
  // A TCP server may hold many connections, so the packet must say by its socket which one is
  // meant.
  if (isServer() && !Connection.UDPMode && (Packet.ToIP[0] == 0 || Packet.OnSocket == 0))
    return fail(net::kNetHostOrSocketNotGiven,
                "Hostname or Socket are not set to anything. (You must set self.packet.ToIp and OnSocket)");
  if (isServer())
    Log("Sending Data to ToIP = " + std::string(Packet.ToIP) + " Data Length = " + num(Packet.BinDataLen), "NetSimple.Send");
  else
    Log("Sending Data to HostName = " + std::string(Connection.Server) + " Data Length = " + num(Packet.BinDataLen),
        "NetSimple.Send");
  Error = net::NetSimpleConnectSend(Connection, Packet);
  if (Error == 0) return;
  // The library no longer knows the connection. Clearing OpenFlag makes the next Send stop at the
  // check above with kNetNotOpen.
  if (Error == net::kNetClientNotFound && !isServer()) OpenFlag = false;
  // Returns without ErrorTrap, but Error keeps the code, so a caller that sets this option must
  // look at Error after Send.
  if (Error == net::kNetClientNotFound && DontErrorTrapInSendIfConnectionClosed) {
    Log("While trying to send data, we discover the connection has been closed down. The programmer has chosen to "
        "handle the error himself.", "NetSimple.Send");
    return;
  }
  Log("Error. Note to the programmer - look at the docs for info on the self.DontErrorTrapInSendIfConnectionClosed in "
      "the NetSimpleConnection property section.", "NetSimple.Send");
  ErrorTrap("Error sending data", "NetSimple.Send");
}

void NetSimple::GetInfo(int option, std::uint32_t socket, std::int32_t sockId) {
  refillServerConnections();
  // Both zero, the two together, stand for the object's own connection; a server passes the socket
  // and SockID of one of its clients instead.
  if (socket == 0 && sockId == 0) {
    socket = Connection.Socket;
    sockId = Connection.SockID;
  }
  // An unknown option returns before the query, so the two result fields keep their earlier
  // values.
  if (option != 1 && option != 2) {
    Log("Illegal p_Options = " + num(option), "NetSimple.GetInfo", kLogError);
    return;
  }
  // The same eight bytes carry the question in (socket, then SockID) and the answer out. They are
  // copied with memcpy because a char array need not be aligned for 32-bit access.
  char group[8];
  std::memcpy(group, &socket, 4);
  std::memcpy(group + 4, &sockId, 4);
  net::NetOptions(option == 1 ? net::kNetGetQueuedPackets : net::kNetGetQueuedBytes, group);
  std::uint32_t first, second;
  std::memcpy(&first, group, 4);
  std::memcpy(&second, group + 4, 4);
  // The second half is the packet count for both options; the first is used as a byte count only
  // for option 2. An answer of 4096 and 3 gives 3 packets and 4096 bytes with option 2, but 3
  // packets and 0 bytes with option 1.
  OutgoingDLLPackets = second;
  OutgoingDLLPacketsBytes = option == 2 ? first : 0;
}

long NetSimple::Ping(std::string_view host, long timeoutMs) { return net::NetPing(host, timeoutMs); }

// Goes straight to the second phase, since no Close of this object began the first. The hook comes
// last, so an override finds the flags and the server list already up to date.
void NetSimple::closedRemotely() {
  if (isServer()) {
    Log("The Server connection on Socket = " + num(Packet.OnSocket) + " SockID = " + num(Packet.SockID) +
            " has been closed remotely. Will call NetSimpleConnectClose and then the ConnectionClosed() method.",
        "NetSimple.TakeEvent.ConClosed1");
    net::NetSimpleConnectClose(Connection, Packet.OnSocket, Packet.SockID, net::kClosePhaseTwo);
    refillServerConnections();
    if (ServerConnectionsCount > 0) --ServerConnectionsCount;
  } else {
    Log("The client connection on Socket = " + num(Packet.OnSocket) + " SockID = " + num(Packet.SockID) +
            " has been closed remotely. Will call NetSimpleConnectClose and then the ConnectionClosed() method.",
        "NetSimple.TakeEvent.ConClosed1");
    net::NetSimpleConnectClose(Connection, Packet.OnSocket, Packet.SockID, net::kClosePhaseTwo);
    OpenFlag = false;
    AsyncOpenBusy = false;
  }
  ConnectionClosed();
}

// Finishes what Close began. ConnectionClosed is not called here, as the owner asked for this
// close itself.
void NetSimple::closedLocally() {
  // Returns before the flags are touched: OpenFlag may already belong to the connection opened
  // since.
  if (m_ignorePhaseTwo) {
    Log("Attention. 2nd Phase NOT Called! The Connection property has changed, since calling Phase One. Can't call Phase "
        "Two, the DLL will clear up in 5 minutes. The server connection on Socket = " + num(Packet.OnSocket),
        "NetSimple.TakeEvent.ConClosed2");
    return;
  }
  Log(std::string(isServer() ? "The server connection on Socket = " : "The client connection on Socket = ") +
          num(Packet.OnSocket) + " SockID = " + num(Packet.SockID) +
          " was closed locally. Will call NetSimpleConnectClose for 2nd Phase",
      "NetSimple.TakeEvent.ConClosed2");
  if (!isServer()) {
    OpenFlag = false;
    AsyncOpenBusy = false;
  }
  net::NetSimpleConnectClose(Connection, Packet.OnSocket, Packet.SockID, net::kClosePhaseTwo);
  m_betweenPhaseOneAndTwo = false;
}

// The first of the three numbers means that a packet waits to be fetched; the next two report a
// remote and a local close directly, without a fetch.
void NetSimple::TakeEvent(int event) {
  // Numbers outside this object's range are ignored, so one event can be offered to several
  // objects and only its owner acts on it.
  if (!m_initialised || event < Connection.Event || event > Connection.Event + 2) return;
  if (event == Connection.Event) {
    Error = net::NetSimpleConnectReceive(Connection, Packet);
    // An event without a packet is logged and dropped without ErrorTrap, though Error keeps the
    // code.
    if (Error == net::kNetNoRequest) {
      Log("Attention. This is not normally a problem. The DLL could not find a packet matching this connection.",
          "NetSimple.TakeEvent");
      return;
    }
    if (Error != 0) {
      ErrorTrap("An error occurred while trying receive data", "NetSimple.TakeEvent");
      return;
    }
    Log("Received a message. PacketType = " + num(Packet.PacketType) + " Reserved2 = " + num(Packet.Reserved2) +
            " Mode = " + num(Connection.Mode), "NetSimple.TakeEvent");
    switch (Packet.PacketType) {
      case net::kPacketNewConnection:
        // The list and the count are brought up to date before Process, so an override already
        // sees the new connection.
        refillServerConnections();
        ++ServerConnectionsCount;
        Log("PacketType -> New Connection to local Port = " + num(Connection.Port) + " On Socket = " +
                num(Packet.OnSocket) + " SockID = " + num(Packet.SockID), "NetSimple.TakeEvent");
        Process();
        return;
      case net::kPacketData:
        Log("PacketType -> Normal Data Packet Received  Data Length = " + num(Packet.BinDataLen) + " On Socket = " +
                num(Packet.OnSocket) + " SockID = " + num(Packet.SockID), "NetSimple.TakeEvent");
        refillServerConnections();
        Process();
        return;
      case 4:
        Log("PacketType -> No Connection!! Warning!", "NetSimple.TakeEvent");
        return;
      case net::kPacketClosedRemotely:
        Log("PacketType -> Calls ConClosed(1) (Remote)", "NetSimple.TakeEvent");
        closedRemotely();
        return;
      case net::kPacketClosedLocally:
        Log("PacketType -> Calls ConClosed(2)", "NetSimple.TakeEvent");
        closedLocally();
        return;
      case net::kPacketAsyncOpenOk:
        Log("PacketType -> \"AsyncOpenSuccessful\" to " + std::string(Connection.Server) + ":" + num(Connection.Port) +
                " On Socket = " + num(Packet.OnSocket) + " SockID = " + num(Packet.SockID) + " Local_IP = " +
                std::string(Connection.LocalIP), "NetSimple.TakeEvent");
        // The flags are set before Process, which may therefore send at once. Process is called
        // for this packet without data having arrived, so an override tells the cases apart by
        // PacketType.
        OpenFlag = true;
        AsyncOpenBusy = false;
        Process();
        return;
      case net::kPacketAsyncOpenFailed:
        Log("Error. PacketType -> \"AsyncOpenFailed\" to " + std::string(Connection.Server) + ":" + num(Connection.Port) +
                " On Socket = " + num(Packet.OnSocket) + " SockID = " + num(Packet.SockID) + " Error = " +
                num(Packet.Error), "NetSimple.TakeEvent", kLogError);
        OpenFlag = false;
        AsyncOpenBusy = false;
        // Error is this one code whatever the cause; the actual reason comes from Packet.Error and
        // goes into the message. The result of the close below is not stored, so ErrorTrap still
        // reads the code set here.
        Error = net::kNetWaitTimeout;
        net::NetSimpleConnectClose(Connection, Packet.OnSocket, Packet.SockID, net::kClosePhaseTwo);
        ErrorTrap("Could not connect to " + std::string(Connection.Server) + ":" + num(Connection.Port) + ": " +
                      plainErrorText(Packet.Error),
                  "NetSimple.TakeEvent");
        return;
      default:
        Log("Error. PacketType -> Unknown = " + num(Packet.PacketType), "NetSimple.TakeEvent");
        return;
    }
  }
  if (event == Connection.Event + 1) {
    Log("Received a message+1 about a ConClose(1) (Remote). PacketType = " + num(Packet.PacketType) + " Mode = " +
            num(Connection.Mode), "NetSimple.TakeEvent");
    closedRemotely();
    return;
  }
  Log("Received a message+2 about a Close (2). PacketType = " + num(Packet.PacketType) + " Mode = " + num(Connection.Mode),
      "NetSimple.TakeEvent");
  // No packet is fetched for this event, so the close names no socket and passes 0 and 0. As in
  // closedLocally, it is skipped when the record has been reused since Close.
  if (!m_ignorePhaseTwo) {
    net::NetSimpleConnectClose(Connection, 0, 0, net::kClosePhaseTwo);
  } else {
    Log("Attention. 2nd Phase NOT Called! The Connection property has changed, since calling Phase One. Can't call Phase "
        "Two, the DLL will clear up in 5 minutes.", "NetSimple.TakeEvent.Message+2");
  }
}

}  // namespace ov::pop
