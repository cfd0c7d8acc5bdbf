// Dial-up networking over NetworkManager's D-Bus interface on the system bus: its dial-up
// connections (PPP over Ethernet, mobile broadband, VPN) are the phone book, activating one is
// dialling, deactivating it is hanging up, and its active connections are the connections.

#include "netlib/net_dialup.h"

#include <QtDBus/QDBusArgument>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusMetaType>
#include <QtDBus/QDBusObjectPath>
#include <QtDBus/QDBusVariant>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>

#include "netlib/detail/library.h"
#include "netlib/detail/log.h"
#include "netlib/net_error.h"
#include "netlib/net_peer.h"
#include "platform/rt/fixed_string.h"
#include "platform/rt/process.h"

using NMSettings = QMap<QString, QVariantMap>;
// QtDBus carries a nested map such as this one through QVariant only once it is declared here, at
// global scope, and registered by qDBusRegisterMetaType at load. NetDUNRenameDUN relies on both
// when it sends a whole settings map back with QVariant::fromValue.
Q_DECLARE_METATYPE(NMSettings)

namespace ov::net {
namespace {

// One state number with its English text, as DUNStateText looks it up and the StateStr fields show
// it.
struct StateText {
  std::uint32_t state;
  const char* text;
};
// The numbers have wide gaps (23 is followed by 4096), so the table is searched and not indexed.
// Order therefore does not matter here, unlike in kErrors below.
constexpr StateText kStates[] = {
    {1, "Port Opened"},
    {2, "Connecting to Device"},
    {3, "Device Connected"},
    {4, "All Devices Connected"},
    {5, "Authenticating"},
    {6, "Auth Notify"},
    {7, "Auth Retry"},
    {8, "Auth Callback"},
    {9, "Auth ChangePassword"},
    {10, "Auth Project"},
    {11, "Auth LinkSpeed"},
    {12, "Auth Ack"},
    {13, "ReAuthenticating"},
    {14, "Authenticated"},
    {15, "Prepare For Callback"},
    {16, "Wait For Modem Reset"},
    {17, "Wait For Callback"},
    {18, "Projected"},
    {19, "Start Authentication"},
    {20, "Call back Complete"},
    {21, "Log onto Network"},
    {22, "Sub Entry Connected"},
    {23, "Sub Entry Disconnected"},
    {4096, "Interactive"},
    {4097, "Retry Authentication"},
    {4098, "Callback Set By Caller"},
    {4099, "Password Expired"},
    {8192, "Connected"},
    {8193, "Disconnecting"},
};

// Errors 600 to 753, in order.
constexpr const char* kErrors[] = {
    "An operation is pending",  // 600
    "The port handle is invalid",  // 601
    "The port is already open",  // 602
    "Caller's buffer is too small",  // 603
    "Wrong information specified",  // 604
    "Cannot set port information",  // 605
    "The port is not connected",  // 606
    "The event is invalid",  // 607
    "The device does not exist",  // 608
    "The device type does not exist",  // 609
    "The buffer is invalid",  // 610
    "The route is not available",  // 611
    "The route is not allocated",  // 612
    "Invalid compression specified",  // 613
    "Out of buffers",  // 614
    "The port was not found",  // 615
    "An asynchronous request is pending",  // 616
    "The port or device is already disconnecting",  // 617
    "The port is not open",  // 618
    "The port is disconnected",  // 619
    "There are no endpoints",  // 620
    "Cannot open the phone book file",  // 621
    "Cannot load the phone book file",  // 622
    "Cannot find the phone book entry",  // 623
    "Cannot write the phone book file",  // 624
    "Invalid information found in the phone book file",  // 625
    "Cannot load a string",  // 626
    "Cannot find key",  // 627
    "The port was disconnected",  // 628
    "The data link was terminated by the remote machine",  // 629
    "The port was disconnected due to hardware failure",  // 630
    "The port was disconnected by the user",  // 631
    "The structure size is incorrect",  // 632
    "The port is already in use or is not configured for Remote Access dial out",  // 633
    "Cannot register your computer on on the remote network",  // 634
    "Unknown error",  // 635
    "The wrong device is attached to the port",  // 636
    "The string could not be converted",  // 637
    "The request has timed out",  // 638
    "No asynchronous net available",  // 639
    "A NetBIOS error has occurred",  // 640
    "The server cannot allocate NetBIOS resources needed to support the client",  // 641
    "One of your NetBIOS names is already registered on the remote network",  // 642
    "A network adapter at the server failed",  // 643
    "You will not receive network message popups",  // 644
    "Internal authentication error",  // 645
    "The account is not permitted to logon at this time of day",  // 646
    "The account is disabled",  // 647
    "The password has expired",  // 648
    "The account does not have Remote Access permission",  // 649
    "The Remote Access server is not responding",  // 650
    "Your modem (or other connecting device) has reported an error",  // 651
    "Unrecognized response from the device",  // 652
    "A macro required by the device was not found in the device .INF file section",  // 653
    "A command or response in the device .INF file section refers to an undefined macro",  // 654
    "The <message> macro was not found in the device .INF file secion",  // 655
    "The <defaultoff> macro in the device .INF file section contains an undefined macro",  // 656
    "The device .INF file could not be opened",  // 657
    "The device name in the device .INF or media .INI file is too long",  // 658
    "The media .INI file refers to an unknown device name",  // 659
    "The device .INF file contains no responses for the command",  // 660
    "The device .INF file is missing a command",  // 661
    "Attempted to set a macro not listed in device .INF file section",  // 662
    "The media .INI file refers to an unknown device type",  // 663
    "Cannot allocate memory",  // 664
    "The port is not configured for Remote Access",  // 665
    "Your modem (or other connecting device) is not functioning",  // 666
    "Cannot read the media .INI file",  // 667
    "The connection dropped",  // 668
    "The usage parameter in the media .INI file is invalid",  // 669
    "Cannot read the section name from the media .INI file",  // 670
    "Cannot read the device type from the media .INI file",  // 671
    "Cannot read the device name from the media .INI file",  // 672
    "Cannot read the usage from the media .INI file",  // 673
    "Cannot read the maximum connection BPS rate from the media .INI file",  // 674
    "Cannot read the maximum carrier BPS rate from the media .INI file",  // 675
    "The line is busy",  // 676
    "A person answered instead of a modem",  // 677
    "There is no answer",  // 678
    "Cannot detect carrier",  // 679
    "There is no dial tone",  // 680
    "General error reported by device",  // 681
    "ERROR_WRITING_SECTIONNAME",  // 682
    "ERROR_WRITING_DEVICETYPE",  // 683
    "ERROR_WRITING_DEVICENAME",  // 684
    "ERROR_WRITING_MAXCONNECTBPS",  // 685
    "ERROR_WRITING_MAXCARRIERBPS",  // 686
    "ERROR_WRITING_USAGE",  // 687
    "ERROR_WRITING_DEFAULTOFF",  // 688
    "ERROR_READING_DEFAULTOFF",  // 689
    "ERROR_EMPTY_INI_FILE",  // 690
    "Access denied because username and/or password is invalid on the domain",  // 691
    "Hardware failure in port or attached device",  // 692
    "ERROR_NOT_BINARY_MACRO",  // 693
    "ERROR_DCB_NOT_FOUND",  // 694
    "ERROR_STATE_MACHINES_NOT_STARTED",  // 695
    "ERROR_STATE_MACHINES_ALREADY_STARTED",  // 696
    "ERROR_PARTIAL_RESPONSE_LOOPING",  // 697
    "A response keyname in the device .INF file is not in the expected format",  // 698
    "The device response caused buffer overflow",  // 699
    "The expanded command in the device .INF file is too long",  // 700
    "The device moved to a BPS rate not supported by the COM driver",  // 701
    "Device response received when none expected",  // 702
    "The Application does not allow user interaction. The connection requires interaction with the user to complete successfully. ",  // 703
    "ERROR_BAD_CALLBACK_NUMBER",  // 704
    "ERROR_INVALID_AUTH_STATE",  // 705
    "ERROR_WRITING_INITBPS",  // 706
    "X.25 diagnostic indication",  // 707
    "The account has expired",  // 708
    "Error changing password on domain.  The password may be too short or may match a previously used password",  // 709
    "Serial overrun errors were detected while communicating with your modem",  // 710
    "DUNMan initialization failure.  Check the event log",  // 711
    "Biplex port initializing.  Wait a few seconds and redial",  // 712
    "No active ISDN lines are available",  // 713
    "No ISDN channels are available to make the call",  // 714
    "Too many errors occurred because of poor phone line quality",  // 715
    "The Remote Access IP configuration is unusable",  // 716
    "No IP addresses are available in the static pool of Remote Access IP addresses",  // 717
    "Timed out waiting for a valid response from the remote PPP peer",  // 718
    "PPP terminated by remote machine",  // 719
    "No PPP control protocols configured",  // 720
    "Remote PPP peer is not responding",  // 721
    "The PPP packet is invalid",  // 722
    "The phone number including prefix and suffix is too long",  // 723
    "The IPX protocol cannot dial-out on the port because the machine is an IPX router",  // 724
    "The IPX protocol cannot dial-in on the port because the IPX router is not installed",  // 725
    "The IPX protocol cannot be used for dial-out on more than one port at a time",  // 726
    "Cannot access TCPCFG.DLL",  // 727
    "Cannot find an IP adapter bound to Remote Access",  // 728
    "SLIP cannot be used unless the IP protocol is installed",  // 729
    "Computer registration is not complete",  // 730
    "The protocol is not configured",  // 731
    "The PPP negotiation is not converging",  // 732
    "The PPP control protocol for this network protocol is not available on the server",  // 733
    "The PPP link control protocol terminated",  // 734
    "The requested address was rejected by the server",  // 735
    "The remote computer terminated the control protocol",  // 736
    "Loopback detected",  // 737
    "The server did not assign an address",  // 738
    "The authentication protocol required by the remote server cannot use the Windows NT encrypted password.  Redial, entering the password explicitly",  // 739
    "Invalid TAPI configuration",  // 740
    "The local computer does not support the required encryption type",  // 741
    "The remote computer does not support the required encryption type",  // 742
    "The remote computer requires encryption",  // 743
    "Cannot use the IPX network number assigned by remote server.  Check the event log",  // 744
    "ERROR_INVALID_SMM",  // 745
    "ERROR_SMM_UNINITIALIZED",  // 746
    "ERROR_NO_MAC_FOR_PORT",  // 747
    "ERROR_SMM_TIMEOUT",  // 748
    "ERROR_BAD_PHONE_NUMBER",  // 749
    "ERROR_WRONG_MODULE",  // 750
    "Invalid callback number.  Only the characters 0 to 9, T, P, W, (, ), -, @, and space are allowed in the number",  // 751
    "A syntax error was encountered while processing a script",  // 752
    "The connection could not be disconnected because it was created by the Multi-Protocol Router",  // 753
};
// DUNErrorText indexes the table with error - 600, so a line added or dropped in the middle would
// shift the texts after it. The check catches a wrong count (154 texts are needed), but not two
// lines that changed places.
static_assert(sizeof kErrors / sizeof kErrors[0] == 754 - 600);

// ---- NetworkManager --------------------------------------------------------------------------

constexpr const char* kService = "org.freedesktop.NetworkManager";
constexpr const char* kManagerPath = "/org/freedesktop/NetworkManager";
constexpr const char* kManagerIface = "org.freedesktop.NetworkManager";
constexpr const char* kSettingsPath = "/org/freedesktop/NetworkManager/Settings";
constexpr const char* kSettingsIface = "org.freedesktop.NetworkManager.Settings";
constexpr const char* kConnectionIface = "org.freedesktop.NetworkManager.Settings.Connection";
constexpr const char* kActiveIface = "org.freedesktop.NetworkManager.Connection.Active";
constexpr const char* kDeviceIface = "org.freedesktop.NetworkManager.Device";
constexpr const char* kIp4Iface = "org.freedesktop.NetworkManager.IP4Config";
constexpr const char* kPropertiesIface = "org.freedesktop.DBus.Properties";
// The longest one D-Bus call may block its caller. A function that makes several calls, such as
// one query for each connection, can take a multiple of this.
constexpr int kCallTimeoutMs = 10000;

// The results this library gives, with RAS's numbers.
constexpr long kInvalidHandle = 6;         // ERROR_INVALID_HANDLE: no such connection
constexpr long kInvalidName = 123;         // ERROR_INVALID_NAME
constexpr long kAlreadyExists = 183;       // ERROR_ALREADY_EXISTS
constexpr long kCannotOpenPhoneBook = 621;
constexpr long kCannotFindEntry = 623;
constexpr long kUnknownError = 635;
constexpr long kConnectionDropped = 668;
// These two come from NetDUNDialDUN before it makes its dial: -44 when no object is registered for
// the thread and event, -45 when that object still holds the handle of an earlier dial.
constexpr long kNotRegistered = -44;
constexpr long kBusy = -45;

// mapState turns NetworkManager's states into these three, and dialUpPoll decides by kConnected
// whether a dial succeeded.
constexpr std::uint32_t kConnected = 8192;
constexpr std::uint32_t kDisconnecting = 8193;
constexpr std::uint32_t kConnecting = 2;  // "Connecting to Device"
// A record with this error counts as still in progress in dialUpPoll, although the error is not 0.
constexpr std::uint32_t kPending = 600;

// The connection types that are dial-up connections, with the device type shown for each.
struct DialUpType {
  const char* nm;
  const char* shown;
};
constexpr DialUpType kDialUpTypes[] = {
    {"pppoe", "PPPoE"}, {"gsm", "modem"}, {"cdma", "modem"}, {"vpn", "vpn"}, {"wireguard", "vpn"},
};
// This is also the filter for what counts as dial-up: nullptr means that the connection is of
// another kind, and the lists leave it out. For example "gsm" gives "modem", while a wired or
// wireless connection gives nullptr.
const char* shownType(const QString& nmType) {
  for (const DialUpType& t : kDialUpTypes)
    if (nmType == QLatin1String(t.nm)) return t.shown;
  return nullptr;
}

// NetworkManager's device types (NMDeviceType) as device-type texts.
std::string deviceTypeText(std::uint32_t type) {
  // The function covers devices of many kinds, not just dial-up ones. A type without a text of its
  // own keeps its number, so 14 becomes "device14", and 0, which NetDUNGetDevices passes when the
  // query fails, becomes "device0".
  switch (type) {
    case 1: return "ethernet";
    case 2: return "wifi";
    case 5: return "bluetooth";
    case 8: return "modem";
    case 16: return "tun";
    case 23: return "ppp";
    case 29: return "wireguard";
    default: return "device" + std::to_string(type);
  }
}

// A caller's registration, identified by the pair of Thread and Event. NetDUNObjectManager adds
// and removes it, NetDUNDialDUN ties one dial to it, and dialUpPoll posts the outcome to it and
// frees it for the next dial.
struct DunObject {
  long Thread = 0;
  long Event = 0;
  // Not 0 from an accepted dial until it has settled or was hung up. It is cleared once the
  // connection stands, so 0 does not mean that the connection is down.
  std::uint32_t BusyHandle = 0;
  // Kept so that NetDUNGetConnections can still name the dial after NetworkManager has dropped the
  // connection from its list.
  std::string BusyEntryName;
  // State and error given to a dial that NetworkManager no longer lists. NetDUNGetConnections sets
  // both once and then repeats them; a new dial or freeObject clears them.
  std::uint32_t LastStateNotInConQ = 0;
  std::uint32_t LastErrorNotInConQ = 0;
  // The details of the last failed dial. They outlive freeObject, because the caller asks for them
  // with NetDUNGetLastError after the object has been freed.
  NetDUNLastError ErrorGroup;
  std::uint8_t HungUp1 = 0;
};

// The shared state of this module, one instance for the process. The functions take the lock for
// short looks at the members and release it before queries on connections; loadDialUp is the
// exception and holds it through its two bus steps.
struct DialUp {
  std::recursive_mutex m;  // objects, handles, the busy count; the D-Bus calls run outside the library lock
  // Together with `available` this gives three states: not looked yet, found, and looked for in
  // vain. The last one stays until dialUpStartUp clears both.
  bool tried = false;
  bool available = false;
  QString connectionName;
  std::vector<DunObject> objects;
  // Dials not yet settled: raised by NetDUNDialDUN, lowered by freeObject and when a busy object
  // is removed, and held at 0 or above. dialUpPoll stops matching records to objects as soon as it
  // reaches 0.
  long busy = 0;
  // Starts at 1 because 0 stands for "no dial" in BusyHandle. dialUpStartUp empties pathOf but
  // does not wind this back, so a handle kept from before a reload finds nothing instead of
  // somebody else's connection.
  std::uint32_t nextHandle = 1;
  // Entries stay here after their connection has ended; only dialUpStartUp removes them. Finding a
  // path therefore does not prove that the connection exists, and callers ask NetworkManager for
  // its State to learn that.
  std::map<std::uint32_t, QString> pathOf;  // handle -> active connection's object path
  // The number of connected dial-up connections at the previous poll, whoever dialled them. A
  // difference tells dialUpPoll that one came or went.
  long connectedAtLastPoll = 0;
};
DialUp& dun() {
  static DialUp* d = new DialUp;  // the poll may run while the process ends
  return *d;
}
// Makes the D-Bus connection name differ at each load. Qt hands back the existing connection when
// a name is already in use, so a repeated name could return the one of the earlier load.
std::atomic<int> g_generation{0};

// Fills a fixed-width field, padded with blanks and without a terminating NUL. Text beyond `width`
// is cut at the byte, possibly inside a letter, which is why names pass nameFits and informative
// texts pass setInfo first. An empty text leaves the field blank.
void setText(char* field, size_t width, std::string_view text) {
  std::memset(field, ' ', width);
  std::memcpy(field, text.data(), std::min(width, text.size()));
}

// An entry's name is what a caller dials, renames or deletes it by: a record holds it whole or
// not at all. Cut to the record's 256 bytes it would name another entry, or none.
constexpr size_t kEntryNameRoom = sizeof(NetDUNEntry{}.EntryName);
// One limit serves both records: an entry name accepted for the phone book must also fit the
// connections' list, since callers match the two by name.
static_assert(kEntryNameRoom == sizeof(NetDUNConnection{}.EntryName));

// Whether `name` fits a record whole; where it does not, the log says so for `what`.
bool nameFits(const char* proc, const std::string& name, std::string_view what) {
  // The fields have no terminator, so a name that fills the field to its last byte still fits: 256
  // bytes pass, 257 do not.
  if (name.size() <= kEntryNameRoom) return true;
  detail::logLine(proc, std::string(what) + " " + name + " is " + std::to_string(name.size()) +
                            " bytes long; a record holds a name of at most " + std::to_string(kEntryNameRoom) +
                            " bytes. Not listed.",
                  detail::kLevelError);
  return false;
}

// A text of the record that only informs (a number, a user name): cut at a whole letter where
// it is longer than its field, and the log says so.
void setInfo(const char* proc, char* field, size_t width, std::string_view text, std::string_view what,
             const std::string& entry) {
  // A length shorter than the text is the sign that something was cut; a text that fits comes
  // through whole and nothing is logged.
  const size_t n = rt::utf8CutLength(text, width);
  if (n < text.size())
    detail::logLine(proc, "The " + std::string(what) + " of " + entry + " is " + std::to_string(text.size()) +
                              " bytes long; its field holds " + std::to_string(width) + ". Listed cut.",
                    detail::kLevelError);
  setText(field, width, text.substr(0, n));
}

// Drops blanks and NULs at the end, so that a name taken from a blank-padded field equals the same
// name passed as a plain string. Leading blanks stay and count as part of the name. A text of
// nothing but blanks becomes empty.
std::string trimmed(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.remove_suffix(1);
  return std::string(s);
}
std::string fieldText(const char* field, size_t width) { return trimmed(std::string_view(field, width)); }

// Finds the connection by the name that loadDialUp gave it. Before a successful load there is no
// such connection, and calls through the result fail; this is why the public functions that talk
// to the bus call loadDialUp first.
QDBusConnection bus() { return QDBusConnection(dun().connectionName); }

// Sends one method call and waits for the answer without running an event loop, so no other Qt
// work slips in meanwhile. Failures, a timeout included, come back as an error message, which the
// caller must test with ok before it reads arguments.
QDBusMessage call(const QString& path, const char* iface, const char* method, const QList<QVariant>& args = {}) {
  QDBusMessage m = QDBusMessage::createMethodCall(kService, path, iface, method);
  m.setArguments(args);
  return bus().call(m, QDBus::Block, kCallTimeoutMs);
}
bool ok(const QDBusMessage& reply) { return reply.type() == QDBusMessage::ReplyMessage; }

// Properties.Get wraps the value in a D-Bus variant, which is unpacked here. No value means that
// the call failed, for example because the object is gone; deactivate and
// NetDUNGetConnectionsStatus use that as their test of whether a connection still exists.
std::optional<QVariant> property(const QString& path, const char* iface, const char* name) {
  const QDBusMessage r = call(path, kPropertiesIface, "Get", {QString(iface), QString(name)});
  if (!ok(r) || r.arguments().isEmpty()) return std::nullopt;
  return r.arguments().at(0).value<QDBusVariant>().variant();
}
// An array inside a variant can arrive as a QDBusArgument that is still to be unpacked or as a
// finished list. Both forms are accepted; a value of another kind gives an empty list.
QList<QDBusObjectPath> paths(const QVariant& v) {
  if (v.canConvert<QDBusArgument>()) return qdbus_cast<QList<QDBusObjectPath>>(v.value<QDBusArgument>());
  return v.value<QList<QDBusObjectPath>>();
}

// The settings of a stored connection (without its secrets).
std::optional<NMSettings> settingsOf(const QString& path) {
  const QDBusMessage r = call(path, kConnectionIface, "GetSettings");
  if (!ok(r) || r.arguments().isEmpty()) return std::nullopt;
  return qdbus_cast<NMSettings>(r.arguments().at(0).value<QDBusArgument>());
}

// A stored connection. `path` addresses it on the bus and `name` is what callers know it by. The
// settings are kept whole because NetDUNRenameDUN has to send back the full set, not just the
// changed part.
struct Entry {
  QString path;
  std::string name;
  NMSettings settings;
};
// The stored dial-up connections; false when NetworkManager does not answer.
bool entries(std::vector<Entry>& out, QString* error = nullptr) {
  out.clear();
  const QDBusMessage r = call(kSettingsPath, kSettingsIface, "ListConnections");
  if (!ok(r) || r.arguments().isEmpty()) {
    if (error) *error = r.errorMessage();
    return false;
  }
  // ListConnections gives paths only, so each one costs a further GetSettings call. A connection
  // whose settings cannot be read, for instance because it was deleted in between, is left out and
  // does not fail the whole list.
  for (const QDBusObjectPath& p : qdbus_cast<QList<QDBusObjectPath>>(r.arguments().at(0).value<QDBusArgument>())) {
    const std::optional<NMSettings> s = settingsOf(p.path());
    if (!s) continue;
    const QVariantMap connection = s->value("connection");
    if (!shownType(connection.value("type").toString())) continue;
    out.push_back({p.path(), connection.value("id").toString().toStdString(), *s});
  }
  return true;
}
// Compares byte for byte, upper and lower case being different. NetworkManager allows two
// connections with one name; the first in the list is taken then. The pointer leads into `list`
// and is good only while that vector is alive and unchanged.
const Entry* findEntry(const std::vector<Entry>& list, std::string_view name) {
  for (const Entry& e : list)
    if (e.name == name) return &e;
  return nullptr;
}

// The handle of an active connection: the one it was given, or a new one.
std::uint32_t handleFor(const QString& path) {
  DialUp& d = dun();
  std::lock_guard lock(d.m);
  // The search runs by path, so a connection keeps one handle however often it is listed.
  // dialUpPoll depends on this: it compares the handle from NetDUNDialDUN with the one
  // NetDUNGetConnections finds later.
  for (const auto& [h, p] : d.pathOf)
    if (p == path) return h;
  const std::uint32_t h = d.nextHandle++;
  d.pathOf[h] = path;
  return h;
}
std::optional<QString> pathFor(std::uint32_t handle) {
  DialUp& d = dun();
  std::lock_guard lock(d.m);
  const auto it = d.pathOf.find(handle);
  if (it == d.pathOf.end()) return std::nullopt;
  return it->second;
}

// NetworkManager's state of an active connection as a RAS state and error.
void mapState(std::uint32_t nmState, std::uint32_t& state, std::uint32_t& error) {
  // State and error together tell dialUpPoll whether a dial is over. Activating (2, 0) and
  // deactivating (8193, 0) are still under way, activated (8192, 0) is a success, and everything
  // under default (8193, 668) is a failure because its error is not 0.
  switch (nmState) {
    case 1: state = kConnecting, error = 0; break;      // activating
    case 2: state = kConnected, error = 0; break;       // activated
    case 3: state = kDisconnecting, error = 0; break;   // deactivating
    default: state = kDisconnecting, error = kConnectionDropped; break;  // deactivated, unknown
  }
}

// Ends the dial that an object is waiting for, not the connection itself, and makes the object
// ready for another dial. The caller must hold the lock. ErrorGroup is left alone so that the last
// failure can still be asked for.
void freeObject(DialUp& d, DunObject& o) {
  o.BusyHandle = 0;
  o.BusyEntryName.clear();
  o.HungUp1 = 0;
  o.LastStateNotInConQ = 0;
  o.LastErrorNotInConQ = 0;
  d.busy = std::max(0L, d.busy - 1);
}

// Takes down the connection behind a handle and leaves the objects as they are; freeing them is
// the caller's part. The callers have released the lock by then, because the State query and the
// DeactivateConnection call may each block for seconds.
long deactivate(std::uint32_t handle) {
  const std::optional<QString> path = pathFor(handle);
  if (!path || !property(*path, kActiveIface, "State")) return kInvalidHandle;  // no such connection (any more)
  const QDBusMessage r = call(kManagerPath, kManagerIface, "DeactivateConnection", {QVariant::fromValue(QDBusObjectPath(*path))});
  if (!ok(r)) {
    detail::logLine("NetDUNHangUp", "DeactivateConnection: " + r.errorMessage().toStdString(), detail::kLevelError);
    return kInvalidHandle;
  }
  return 0;
}

// Dial-up needs NetworkManager on the system bus; looked for once per library life.
bool loadDialUp(const char* proc) {
  DialUp& d = dun();
  // Held until the outcome is known. A second thread waits here instead of seeing `tried` set
  // while `available` is still false, which would look like a failed load.
  std::lock_guard lock(d.m);
  // After a failed load the other functions answer quietly from the remembered result. Only
  // NetDUNObjectManager logs again, so repeated calls do not flood the log.
  if (d.tried) {
    if (!d.available && std::string_view(proc) == "NetDUNObjectManager")
      detail::logLine(proc, "Error. Could not load Windows Dial-Up Function. You may to install them on this PC",
                      detail::kLevelError);
    return d.available;
  }
  // Set before the attempt, so that a failure is remembered too and later calls do not wait for
  // the bus once more.
  d.tried = true;
  qDBusRegisterMetaType<NMSettings>();
  d.connectionName = QString("ov-netwire-dialup-%1").arg(++g_generation);
  // The system bus's address as its clients find it (DBUS_SYSTEM_BUS_ADDRESS, else the standard
  // socket), read at each load: the D-Bus library keeps the first one it read for the process.
  const char* address = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
  QDBusConnection c = QDBusConnection::connectToBus(
      address && *address ? QString::fromUtf8(address) : QStringLiteral("unix:path=/var/run/dbus/system_bus_socket"),
      d.connectionName);
  // Doubles as the failure flag: it stays empty when both tests pass. A reachable bus is not
  // enough, so NetworkManager is asked for its Version to see that it answers.
  std::string why;
  if (!c.isConnected()) {
    why = "no system bus: " + c.lastError().message().toStdString();
  } else if (const std::optional<QVariant> version = property(kManagerPath, kManagerIface, "Version"); !version) {
    why = "NetworkManager does not answer on the system bus";
  }
  if (!why.empty()) {
    detail::logLine(proc, "Error. Could not load Dial-Up Networking (NetworkManager). DUN will be disabled. " + why,
                    detail::kLevelError);
    if (std::string_view(proc) == "NetDUNObjectManager")
      detail::logLine(proc, "Error. Could not load Windows Dial-Up Function. You may to install them on this PC",
                      detail::kLevelError);
    // The connection has to be dropped here, because dialUpStartUp disconnects only when
    // `available` was set.
    QDBusConnection::disconnectFromBus(d.connectionName);
    return false;
  }
  d.available = true;
  return true;
}

// Runs the connection editor: a new entry of the first dial-up type, or `uuid`'s.
long runEditor(const std::string& arguments) {
  // Two failures are kept apart: 621 when the editor could not be started, 635 when it ran and
  // ended with an exit code other than 0.
  int exitCode = 0;
  const int error = rt::runProgram("nm-connection-editor " + arguments, exitCode);
  if (error != 0) {
    detail::logLine("NetDUNAddDUN", "The connection editor nm-connection-editor cannot be started (error " +
                                        std::to_string(error) + ")", detail::kLevelError);
    return kCannotOpenPhoneBook;
  }
  return exitCode == 0 ? 0 : kUnknownError;
}


}  // namespace

// State 0 means that nothing is known yet and gives an empty text. A number missing from the table
// is shown as it is, so 24 gives "Unknown State [24]".
std::string DUNStateText(std::uint32_t state) {
  if (state == 0) return {};
  for (const StateText& s : kStates)
    if (s.state == state) return s.text;
  return "Unknown State [" + std::to_string(state) + "]";
}

// 123 lies outside the table and has its own text; the range test must come before the index. For
// example 668 reads kErrors[68], "The connection dropped", and 6 gives "Unknown DUN Error [6]".
std::string DUNErrorText(std::uint32_t error) {
  if (error == 0) return {};
  if (error == 123) return "Invalid Entry Name";
  if (error >= 600 && error <= 753) return kErrors[error - 600];
  return "Unknown DUN Error [" + std::to_string(error) + "]";
}

// Action 1 registers a thread and event pair, action 2 removes the first object with that pair.
// Adding does not look for an existing pair. Removing an unknown pair changes nothing, an unknown
// action is merely logged, and the result is 0 in these cases as well.
long NetDUNObjectManager(long action, long thread, long event) {
  detail::ensureLoaded();
  if (!loadDialUp("NetDUNObjectManager")) return kNetDialUpNotAvailable;
  DialUp& d = dun();
  // Remembered under the lock and carried out after it is released, since hanging up waits for
  // NetworkManager.
  std::uint32_t hangUp = 0;
  {
    std::lock_guard lock(d.m);
    if (action == 1) {
      DunObject& added = d.objects.emplace_back();
      added.Thread = thread;
      added.Event = event;
      detail::logLine("NetDUNObjectManager", "Dial-up object added. Thread = " + std::to_string(thread) +
                                                 " Event = " + std::to_string(event), detail::kLevelPlain);
    } else if (action == 2) {
      const auto it = std::find_if(d.objects.begin(), d.objects.end(),
                                   [&](const DunObject& o) { return o.Thread == thread && o.Event == event; });
      if (it != d.objects.end()) {
        // An object removed in the middle of a dial takes the dial with it, as nobody would be
        // left to hear the outcome. Once the dial has settled BusyHandle is 0, and the connection
        // stays up when the object goes.
        if (it->BusyHandle != 0) {
          if (!it->HungUp1) hangUp = it->BusyHandle;
          d.busy = std::max(0L, d.busy - 1);
        }
        d.objects.erase(it);
      }
    } else {
      detail::logLine("NetDUNObjectManager", "Error. Unknown action = " + std::to_string(action) + " Thread = " +
                                                 std::to_string(thread) + " Event = " + std::to_string(event),
                      detail::kLevelError);
    }
  }
  if (hangUp != 0) (void)deactivate(hangUp);
  return 0;
}

// Starts a dial for a registered object. A result of 0 means that NetworkManager accepted the
// request, not that the connection stands: the outcome comes later, when dialUpPoll posts the
// object's event. `handle` is 0 after a failure.
long NetDUNDialDUN(long thread, long event, std::string_view entry, std::string_view phone, std::string_view user,
                   std::string_view password, std::string_view domain, std::uint32_t& handle) {
  detail::ensureLoaded();
  handle = 0;
  if (!loadDialUp("NetDUNDialRAS")) return kNetDialUpNotAvailable;
  DialUp& d = dun();
  {
    std::lock_guard lock(d.m);
    // This first look only refuses dials that cannot be accepted. The lock is released before the
    // calls to NetworkManager, so the iterator must not be used beyond this block and the object
    // is searched again at the end.
    const auto it = std::find_if(d.objects.begin(), d.objects.end(),
                                 [&](const DunObject& o) { return o.Thread == thread && o.Event == event; });
    if (it == d.objects.end()) {
      detail::logLine("NetDUNDialRAS", "Error. The DLL queue does not contain this objects Thread & Event.",
                      detail::kLevelError);
      return kNotRegistered;
    }
    if (it->BusyHandle != 0) {
      detail::logLine("NetDUNDialRAS", "Error. This DUN Object is still busy with another connection", detail::kLevelError);
      return kBusy;
    }
  }
  const std::string name = trimmed(entry);
  // The connections' list names a dial by its entry: a name it cannot hold whole is refused.
  if (name.size() > kEntryNameRoom) {
    detail::logLine("NetDUNDialRAS", "Error. The entry name " + name + " is " + std::to_string(name.size()) +
                                         " bytes long; a record holds a name of at most " +
                                         std::to_string(kEntryNameRoom) + " bytes. Not dialled.",
                    detail::kLevelError);
    return kNetBadStringSize;
  }
  // The number, user and password stored with the connection are used; NetworkManager asks its
  // secret agents for any secret it lacks.
  if (!trimmed(phone).empty() || !trimmed(user).empty() || !trimmed(password).empty() || !trimmed(domain).empty())
    detail::logLine("NetDUNDialRAS", "The connection's stored number and log-on are used for " + name, detail::kLevelPlain);
  std::vector<Entry> list;
  if (!entries(list)) return kCannotOpenPhoneBook;
  const Entry* e = findEntry(list, name);
  if (!e) {
    detail::logLine("NetDUNDialRAS", "Error. No dial-up connection named " + name, detail::kLevelError);
    return kCannotFindEntry;
  }
  // The path "/" is NetworkManager's way of saying "none". Given for the device and for the
  // specific object, it leaves both choices to NetworkManager.
  const QDBusObjectPath none("/");
  const QDBusMessage r = call(kManagerPath, kManagerIface, "ActivateConnection",
                              {QVariant::fromValue(QDBusObjectPath(e->path)), QVariant::fromValue(none),
                               QVariant::fromValue(none)});
  if (!ok(r) || r.arguments().isEmpty()) {
    detail::logLine("NetDUNDialRAS", "Error. ActivateConnection of " + name + ": " + r.errorMessage().toStdString(),
                    detail::kLevelError);
    return kUnknownError;
  }
  // The reply names the new active connection, a different object from the stored one in
  // `e->path`. The handle stands for the active one, which is the one to be watched and hung up.
  handle = handleFor(r.arguments().at(0).value<QDBusObjectPath>().path());
  std::lock_guard lock(d.m);
  const auto it = std::find_if(d.objects.begin(), d.objects.end(),
                               [&](const DunObject& o) { return o.Thread == thread && o.Event == event; });
  // Without the object the connection still goes ahead: the caller has its handle and can hang it
  // up, but no outcome is posted for it.
  if (it != d.objects.end()) {  // it may have been removed meanwhile
    it->BusyHandle = handle;
    it->BusyEntryName = name;
    it->HungUp1 = 0;
    it->LastStateNotInConQ = 0;
    it->LastErrorNotInConQ = 0;
    ++d.busy;
  }
  return 0;
}

long NetDUNHangUp(std::uint32_t handle) {
  detail::ensureLoaded();
  if (!loadDialUp("NetDUNHangUp")) return kNetDialUpNotAvailable;
  DialUp& d = dun();
  {
    std::lock_guard lock(d.m);
    // The dial is taken off its object before the connection goes down. Otherwise dialUpPoll could
    // see it end and post a hang-up the caller asked for as a failed dial.
    for (DunObject& o : d.objects)
      if (o.BusyHandle == handle) freeObject(d, o);
  }
  const long r = deactivate(handle);
  if (r != 0)
    detail::logLine("NetDUNHangUp", "Error calling DUNHangUp. Result [" + std::to_string(r) + "] = " + DUNErrorText(r),
                    detail::kLevelError);
  return r;
}

// Joins two sources: the dial-up connections NetworkManager has active, whoever started them, and
// this library's own unsettled dials that are missing there. The first kind carries just name and
// handle, and NetDUNGetConnectionsStatus fills in the rest; the second kind is complete.
long NetDUNGetConnections(std::vector<NetDUNConnection>& list) {
  detail::ensureLoaded();
  list.clear();
  if (!loadDialUp("NetDUNGetConnections")) return kNetDialUpNotAvailable;
  long result = 0;
  const std::optional<QVariant> active = property(kManagerPath, kManagerIface, "ActiveConnections");
  if (!active) {
    result = kUnknownError;
    detail::logLine("NetDUNGetConnections", "Error looking up status on current connections. Error = " +
                                                std::to_string(result) + " " + DUNErrorText(result),
                    detail::kLevelError);
  } else {
    for (const QDBusObjectPath& p : paths(*active)) {
      const std::optional<QVariant> type = property(p.path(), kActiveIface, "Type");
      // Connections of other kinds are skipped, and so is one that ended after the list was read
      // and no longer tells its type.
      if (!type || !shownType(type->toString())) continue;
      const std::string id = property(p.path(), kActiveIface, "Id").value_or(QVariant()).toString().toStdString();
      if (!nameFits("NetDUNGetConnections", id, "The connection")) continue;
      NetDUNConnection c;
      setText(c.EntryName, sizeof c.EntryName, id);
      c.Handle = handleFor(p.path());
      c.Size = 412;
      list.push_back(c);
    }
  }
  // Dials of this library that NetworkManager no longer lists: failed, or ended meanwhile.
  DialUp& d = dun();
  std::lock_guard lock(d.m);
  for (DunObject& o : d.objects) {
    if (o.BusyHandle == 0) continue;
    if (std::any_of(list.begin(), list.end(), [&](const NetDUNConnection& c) { return c.Handle == o.BusyHandle; })) continue;
    // Recorded at the first pass that misses the dial. State 8193 with error 668 makes dialUpPoll
    // treat it as settled and failed.
    if (o.LastErrorNotInConQ == 0) {
      o.LastStateNotInConQ = kDisconnecting;
      o.LastErrorNotInConQ = kConnectionDropped;
    }
    NetDUNConnection c;
    setText(c.EntryName, sizeof c.EntryName, o.BusyEntryName);
    c.Handle = o.BusyHandle;
    c.State = o.LastStateNotInConQ;
    c.Error = o.LastErrorNotInConQ;
    setText(c.StateStr, sizeof c.StateStr, DUNStateText(c.State));
    setText(c.ErrorStr, sizeof c.ErrorStr, DUNErrorText(c.Error));
    setText(c.Type, sizeof c.Type, "");
    setText(c.Name, sizeof c.Name, "");
    c.Size = 0;
    // Marks a record that has no active connection behind it: NetDUNGetConnectionsStatus leaves
    // its state and texts as set here, and dialUpPoll does not try to hang it up.
    c.WireletOnlyData = 1;
    list.push_back(c);
    if (o.HungUp1) {
      detail::logLine("NetDUNGetConnections", "Connection has already been HungUp. Will Remove BusyHandle.",
                      detail::kLevelPlain);
      freeObject(d, o);
    }
  }
  return result;
}

// Completes, in place, the records that NetDUNGetConnections returned. Call that function first:
// the handles are what is looked up here.
long NetDUNGetConnectionsStatus(std::vector<NetDUNConnection>& list) {
  detail::ensureLoaded();
  if (!loadDialUp("NetDUNGetConnectionsStatus")) return kNetDialUpNotAvailable;
  long result = 0;
  for (NetDUNConnection& c : list) {
    if (c.WireletOnlyData == 1) continue;
    const std::optional<QString> path = pathFor(c.Handle);
    const std::optional<QVariant> nmState = path ? property(*path, kActiveIface, "State") : std::nullopt;
    // An unknown handle and a connection that has ended meanwhile are treated alike. The record
    // keeps the values it came with.
    if (!nmState) {
      result = kInvalidHandle;
      continue;
    }
    result = 0;
    mapState(nmState->toUInt(), c.State, c.Error);
    setText(c.StateStr, sizeof c.StateStr, DUNStateText(c.State));
    setText(c.ErrorStr, sizeof c.ErrorStr, DUNErrorText(c.Error));
    const char* type = shownType(property(*path, kActiveIface, "Type").value_or(QVariant()).toString());
    setText(c.Type, sizeof c.Type, type ? type : "");
    std::string device;
    // A connection may run over several devices; the record has room for one name, so the first is
    // shown. Without a device the field is blank.
    if (const std::optional<QVariant> devices = property(*path, kActiveIface, "Devices")) {
      const QList<QDBusObjectPath> list = paths(*devices);
      if (!list.isEmpty())
        device = property(list.first().path(), kDeviceIface, "Interface").value_or(QVariant()).toString().toStdString();
    }
    setText(c.Name, sizeof c.Name, device);
    // Addresses are read just for a finished connection. Both fields are blanked first, so that a
    // record used again does not show the addresses of an earlier call when no configuration can
    // be read.
    if (c.State == kConnected) {
      setText(c.IP, sizeof c.IP, "");
      setText(c.ServerIP, sizeof c.ServerIP, "");
      const std::optional<QVariant> config = property(*path, kActiveIface, "Ip4Config");
      const QString configPath = config ? config->value<QDBusObjectPath>().path() : QString();
      // NetworkManager answers "/" while the connection has no IPv4 configuration; there is
      // nothing to query under that path.
      if (!configPath.isEmpty() && configPath != "/") {
        // AddressData is a list of maps, one for each address. The first address is taken as the
        // local one, and the gateway below stands in for the server's address.
        if (const std::optional<QVariant> data = property(configPath, kIp4Iface, "AddressData"); data && data->canConvert<QDBusArgument>()) {
          const QList<QVariantMap> addresses = qdbus_cast<QList<QVariantMap>>(data->value<QDBusArgument>());
          if (!addresses.isEmpty()) setText(c.IP, sizeof c.IP, addresses.first().value("address").toString().toStdString());
        }
        if (const std::optional<QVariant> gateway = property(configPath, kIp4Iface, "Gateway"))
          setText(c.ServerIP, sizeof c.ServerIP, gateway->toString().toStdString());
      }
    }
  }
  return result;
}

long NetDUNGetDUNs(std::vector<NetDUNEntry>& list) {
  detail::ensureLoaded();
  list.clear();
  if (!loadDialUp("NetDUNGetDUNs")) return kNetDialUpNotAvailable;
  std::vector<Entry> found;
  QString error;
  if (!entries(found, &error)) {
    detail::logLine("NetDUNGetDUNs", "Error reading getting list of DUN entries. RASEnumEntries returned = " +
                                         std::to_string(kCannotOpenPhoneBook) + " which means = " +
                                         DUNErrorText(kCannotOpenPhoneBook) + " (" + error.toStdString() + ")",
                    detail::kLevelError);
    return kCannotOpenPhoneBook;
  }
  // NetworkManager's order carries no meaning for callers. Names are compared by bytes, so capital
  // letters come before small ones.
  std::sort(found.begin(), found.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
  for (const Entry& e : found) {
    if (!nameFits("NetDUNGetDUNs", e.name, "The entry")) continue;
    NetDUNEntry r;
    setText(r.EntryName, sizeof r.EntryName, e.name);
    setText(r.Blank, sizeof r.Blank, "");
    const QString type = e.settings.value("connection").value("type").toString();
    // NetworkManager keeps the settings of a kind in a section named after it: a "gsm" connection
    // has its number and user name in the section "gsm". A key that the section lacks gives an
    // empty text and a blank field.
    const QVariantMap own = e.settings.value(type);  // "pppoe", "gsm", "cdma", "vpn", ...
    QString number = own.value("number").toString();
    QString userName = own.value("username").toString();
    // A VPN has no number to dial. Its user name goes by another key, and its server is found in
    // the plug-in's own map under "gateway" or, failing that, under "remote"; that server is shown
    // in the number field.
    if (type == "vpn") {
      userName = own.value("user-name").toString();
      if (own.contains("data") && own.value("data").canConvert<QDBusArgument>()) {
        const QMap<QString, QString> data = qdbus_cast<QMap<QString, QString>>(own.value("data").value<QDBusArgument>());
        number = data.value("gateway", data.value("remote"));
      }
    }
    setText(r.AreaCode, sizeof r.AreaCode, "");
    setInfo("NetDUNGetDUNs", r.LocalPhoneNumber, sizeof r.LocalPhoneNumber, number.toStdString(), "number", e.name);
    setInfo("NetDUNGetDUNs", r.UserName, sizeof r.UserName, userName.toStdString(), "user name", e.name);
    setText(r.Password, sizeof r.Password, "");  // NetworkManager keeps secrets to itself and its agents
    setText(r.Domain, sizeof r.Domain, "");
    list.push_back(r);
  }
  return 0;
}

long NetDUNGetDevices(std::vector<NetDUNDevice>& list) {
  detail::ensureLoaded();
  list.clear();
  if (!loadDialUp("NetDUNGetDevices")) return kNetDialUpNotAvailable;
  const QDBusMessage r = call(kManagerPath, kManagerIface, "GetDevices");
  if (!ok(r) || r.arguments().isEmpty()) return kUnknownError;
  for (const QDBusObjectPath& p : qdbus_cast<QList<QDBusObjectPath>>(r.arguments().at(0).value<QDBusArgument>())) {
    // At most 25 devices are listed. The limit is applied in NetworkManager's order, before the
    // sort below, and also ends the two queries made for each device.
    if (list.size() >= 25) break;
    NetDUNDevice dev;
    setText(dev.DeviceType, sizeof dev.DeviceType,
            deviceTypeText(property(p.path(), kDeviceIface, "DeviceType").value_or(QVariant(0u)).toUInt()));
    setText(dev.DeviceName, sizeof dev.DeviceName,
            property(p.path(), kDeviceIface, "Interface").value_or(QVariant()).toString().toStdString());
    list.push_back(dev);
  }
  // The names are blank-padded fields without a terminator, so they are compared through fieldText
  // and not as C strings.
  std::sort(list.begin(), list.end(), [](const NetDUNDevice& a, const NetDUNDevice& b) {
    return fieldText(a.DeviceName, sizeof a.DeviceName) < fieldText(b.DeviceName, sizeof b.DeviceName);
  });
  return 0;
}

// Answers from memory alone, without the bus. The record is blank when the pair is not registered
// or has had no failed dial; a later successful dial does not clear an earlier failure.
void NetDUNGetLastError(long thread, long event, NetDUNLastError& record) {
  record = NetDUNLastError{};
  DialUp& d = dun();
  std::lock_guard lock(d.m);
  for (const DunObject& o : d.objects)
    if (o.Thread == thread && o.Event == event) record = o.ErrorGroup;
}

// Opens the editor on a new PPP-over-Ethernet connection. The name and the settings are entered
// there, so the caller has to read the list again to find out what was created.
long NetDUNAddDUN() {
  detail::ensureLoaded();
  if (!loadDialUp("NetDUNAddDUN")) return kNetDialUpNotAvailable;
  return runEditor("--create --type=pppoe");
}

long NetDUNChangeDUN(std::string_view entry) {
  detail::ensureLoaded();
  if (!loadDialUp("NetDUNChangeDUN")) return kNetDialUpNotAvailable;
  std::vector<Entry> list;
  if (!entries(list)) return kCannotOpenPhoneBook;
  const Entry* e = findEntry(list, trimmed(entry));
  if (!e) return kCannotFindEntry;
  // The editor is given the uuid and not the name, because a name need not be unique.
  return runEditor("--edit=" + e->settings.value("connection").value("uuid").toString().toStdString());
}

long NetDUNRenameDUN(std::string_view oldName, std::string_view newName) {
  detail::ensureLoaded();
  if (!loadDialUp("NetDUNRenameDUN")) return kNetDialUpNotAvailable;
  // The checks run in a fixed order that decides which result a caller sees: list unreadable 621,
  // bad new name 123, name taken 183, old name unknown 623. A rename to the same name finds the
  // entry itself and gives 183.
  const std::string from = trimmed(oldName), to = trimmed(newName);
  std::vector<Entry> list;
  if (!entries(list)) return kCannotOpenPhoneBook;
  // The new name first, as RAS validates it: a name, and no other entry's.
  if (to.empty() || to.find_first_of("\r\n") != std::string::npos) return kInvalidName;
  if (to.size() > kEntryNameRoom) {
    detail::logLine("NetDUNRenameDUN", "Error. The new name " + to + " is " + std::to_string(to.size()) +
                                           " bytes long; an entry's name holds at most " +
                                           std::to_string(kEntryNameRoom) + " bytes.",
                    detail::kLevelError);
    return kInvalidName;
  }
  if (findEntry(list, to)) return kAlreadyExists;
  const Entry* e = findEntry(list, from);
  if (!e) return kCannotFindEntry;
  // Update replaces the stored settings as a whole. The full set is therefore copied and sent back
  // with the one value changed; sending the name alone would lose the rest.
  NMSettings settings = e->settings;
  settings["connection"]["id"] = QString::fromStdString(to);
  const QDBusMessage r = call(e->path, kConnectionIface, "Update", {QVariant::fromValue(settings)});
  if (!ok(r)) {
    detail::logLine("NetDUNRenameDUN", "Error. Update of " + from + ": " + r.errorMessage().toStdString(), detail::kLevelError);
    return kUnknownError;
  }
  return 0;
}

// Removes the stored connection from NetworkManager itself, so it is gone for other programs too.
// When two entries share the name, the first one listed is deleted.
long NetDUNDeleteDUN(std::string_view entry) {
  detail::ensureLoaded();
  if (!loadDialUp("NetDUNDeletingDUN")) return kNetDialUpNotAvailable;
  std::vector<Entry> list;
  if (!entries(list)) return kCannotOpenPhoneBook;
  const Entry* e = findEntry(list, trimmed(entry));
  if (!e) return kCannotFindEntry;
  const QDBusMessage r = call(e->path, kConnectionIface, "Delete");
  if (!ok(r)) {
    detail::logLine("NetDUNDeletingDUN", "Error. Delete of " + e->name + ": " + r.errorMessage().toStdString(),
                    detail::kLevelError);
    return kUnknownError;
  }
  return 0;
}

namespace detail {

// Returns the module to its state before the first use, so that the next call looks for
// NetworkManager again under a new connection name. Connections that are up are not hung up; their
// handles just stop working.
void dialUpStartUp() {
  DialUp& d = dun();
  std::lock_guard lock(d.m);
  // Must come before the flags are cleared and while `connectionName` still holds the name that
  // the connection was opened under.
  if (d.available) QDBusConnection::disconnectFromBus(d.connectionName);
  d.tried = false;
  d.available = false;
  d.objects.clear();
  d.busy = 0;
  d.pathOf.clear();
  d.connectedAtLastPoll = 0;
}

// The poll of the timer work: settles the dials in progress and reports connections that came or went.
void dialUpPoll() {
  // Runs in three steps: read the connections without the lock, match them to the objects under
  // the lock, then hang up, announce and post with the lock released again.
  DialUp& d = dun();
  {
    std::lock_guard lock(d.m);
    // Without a registered object there is nobody to tell, and the bus is not asked. The poll does
    // not load dial-up by itself either; that is left to the public functions.
    if (d.objects.empty() || !d.available) return;
  }
  std::vector<NetDUNConnection> list;
  (void)NetDUNGetConnections(list);
  if (!list.empty()) (void)NetDUNGetConnectionsStatus(list);
  // Counts connections of other programs too, so that objects also hear of changes they did not
  // cause.
  const long connected = std::count_if(list.begin(), list.end(), [](const NetDUNConnection& c) { return c.State == kConnected; });
  std::vector<std::pair<long, long>> posts;  // (event, thread)
  std::vector<std::uint32_t> hangUps;
  bool announce = false, postedConnected = false;
  {
    std::lock_guard lock(d.m);
    for (const NetDUNConnection& c : list) {
      if (d.busy <= 0) break;
      // A dial has settled when it is connected or carries an error other than 600. Activating (2,
      // 0) waits for the next poll, and so does deactivating (8193, 0), until the connection is
      // gone and shows 668.
      const bool settled = c.State == kConnected || (c.Error != 0 && c.Error != kPending);
      if (!settled) continue;
      for (DunObject& o : d.objects) {
        // The test for 0 keeps idle objects out of the match. A connection that no object is
        // waiting for passes through without effect here and counts solely in `connected`.
        if (o.BusyHandle == 0 || o.BusyHandle != c.Handle) continue;
        if (c.State != kConnected) {
          // Copied now because the record lives only for this poll, while NetDUNGetLastError may
          // be asked much later. The fields are copied at the width of the source, so those in
          // NetDUNLastError must be at least as wide.
          std::memcpy(o.ErrorGroup.LastStateStr, c.StateStr, sizeof c.StateStr);
          std::memcpy(o.ErrorGroup.LastErrorStr, c.ErrorStr, sizeof c.ErrorStr);
          o.ErrorGroup.LastError = c.Error;
          o.ErrorGroup.LastState = c.State;
          // An object uses two neighbouring event numbers: Event for a connection made or a change
          // in their number, Event + 1 for a failed dial. With Event 40, a failure is posted as
          // 41.
          posts.emplace_back(o.Event + 1, o.Thread);
          // NetworkManager may still list a failed connection, which is then taken down below. For
          // a record marked WireletOnlyData nothing is left to take down.
          if (!o.HungUp1 && c.WireletOnlyData != 1) hangUps.push_back(o.BusyHandle);
        } else {
          announce = true;
          posts.emplace_back(o.Event, o.Thread);
          postedConnected = true;
        }
        // From here on the object can dial again. The copy of the handle in `hangUps` is needed
        // because this call sets BusyHandle to 0.
        freeObject(d, o);
      }
    }
    // Catches changes that no dial of this library explains, such as a link that dropped: with 1
    // at the last poll and 0 now, each registered object gets its Event. When a dial has just
    // connected, its own post already went to its object and this round is skipped.
    if (connected != d.connectedAtLastPoll && !postedConnected) {
      announce = announce || !d.objects.empty();
      for (const DunObject& o : d.objects) posts.emplace_back(o.Event, o.Thread);
    }
    // Stored whether or not anything was posted; otherwise the same change would be reported again
    // at the next poll.
    d.connectedAtLastPoll = connected;
  }
  // These steps call out of the module and may block, so they work on the collected copies. The
  // broadcast goes out at most once a poll, and before the events, however many dials have
  // connected.
  for (std::uint32_t h : hangUps) (void)deactivate(h);
  if (announce) (void)NetSendBroadCast(3, 1);
  for (const auto& [event, thread] : posts) postEvent(static_cast<int>(event), static_cast<int>(thread));
}

}  // namespace detail

}  // namespace ov::net
