// Dial-up: the state and error texts, and the exports over NetworkManager (python-dbusmock's
// stand-in on a private bus), or answering that dial-up is not available without it.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <utility>

#include "netlib/detail/library.h"
#include "netlib/net_callback.h"
#include "netlib/net_dialup.h"
#include "netlib/tests/support.h"

namespace ov::net {
namespace {

TEST(DialUpText, StatesAndErrorsHaveTheirTexts) {
  struct Case {
    std::uint32_t number;
    const char* text;
  };
  const Case kStates[] = {
      {0, ""}, {1, "Port Opened"}, {23, "Sub Entry Disconnected"}, {4099, "Password Expired"},
      {8192, "Connected"}, {8193, "Disconnecting"}, {24, "Unknown State [24]"}, {8194, "Unknown State [8194]"},
  };
  for (const Case& c : kStates) {
    SCOPED_TRACE(c.number);
    EXPECT_EQ(DUNStateText(c.number), c.text);
  }
  const Case kErrors[] = {
      {0, ""},
      {123, "Invalid Entry Name"},
      {599, "Unknown DUN Error [599]"},
      {600, "An operation is pending"},
      {612, "The route is not allocated"},
      {678, "There is no answer"},
      {703, "The Application does not allow user interaction. The connection requires interaction with the user to "
            "complete successfully. "},
      {753, "The connection could not be disconnected because it was created by the Multi-Protocol Router"},
      {754, "Unknown DUN Error [754]"},
  };
  for (const Case& c : kErrors) {
    SCOPED_TRACE(c.number);
    EXPECT_EQ(DUNErrorText(c.number), c.text);
  }
  // Every number from 600 to 753 has a text of its own.
  for (std::uint32_t e = 600; e <= 753; ++e) EXPECT_EQ(DUNErrorText(e).find("Unknown DUN Error"), std::string::npos) << e;
}

// A private bus started by the test stands for the system bus (DBUS_SYSTEM_BUS_ADDRESS), so the
// tests need no system bus of the machine; python-dbusmock's NetworkManager template answers on it.
class PrivateBus {
 public:
  PrivateBus() {
    char tmpl[] = "/tmp/netwire_bus_XXXXXX";
    m_dir = ::mkdtemp(tmpl);
    const std::string addressFile = m_dir + "/address";
    m_daemon = spawn({"/bin/sh", "-c", "exec dbus-daemon --session --nofork --print-address=1 > " + addressFile});
    EXPECT_TRUE(test::waitFor([&] { return !readFile(addressFile).empty(); }, 10000)) << "dbus-daemon did not start";
    m_address = readFile(addressFile);
    while (!m_address.empty() && m_address.back() == '\n') m_address.pop_back();
    if (const char* v = ::getenv("DBUS_SYSTEM_BUS_ADDRESS")) m_saved = v;
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", m_address.c_str(), 1);
  }
  ~PrivateBus() {
    for (pid_t p : {m_mock, m_daemon}) {
      if (p <= 0) continue;
      ::kill(p, SIGTERM);
      ::waitpid(p, nullptr, 0);
    }
    if (m_saved) ::setenv("DBUS_SYSTEM_BUS_ADDRESS", m_saved->c_str(), 1);
    else ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    std::error_code ec;
    std::filesystem::remove_all(m_dir, ec);
  }
  // Starts NetworkManager's stand-in and waits until it owns its name.
  void startNetworkManager() {
    m_mock = spawn({"/usr/bin/python3", "-m", "dbusmock", "--system", "--template", "networkmanager"}, true);
    EXPECT_TRUE(test::waitFor([&] { return python("nm.Get('org.freedesktop.NetworkManager', 'Version', "
                                                  "dbus_interface=dbus.PROPERTIES_IFACE)") == 0; },
                              20000))
        << "the NetworkManager stand-in did not start";
  }
  // Runs python with `nm` (the manager), `settings`, `mock` (the stand-in's control) and `bus` at
  // hand; its exit code.
  int python(const std::string& code) {
    const std::string program =
        "import dbus, sys\n"
        "bus = dbus.SystemBus()\n"
        "nm = bus.get_object('org.freedesktop.NetworkManager', '/org/freedesktop/NetworkManager')\n"
        "mock = dbus.Interface(nm, 'org.freedesktop.DBus.Mock')\n"
        "settings = dbus.Interface(bus.get_object('org.freedesktop.NetworkManager', "
        "'/org/freedesktop/NetworkManager/Settings'), 'org.freedesktop.NetworkManager.Settings')\n" +
        code + "\n";
    std::ofstream(m_dir + "/step.py") << program;
    const pid_t p = spawn({"/usr/bin/python3", m_dir + "/step.py"}, true);
    int status = 0;
    ::waitpid(p, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  static std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static pid_t spawn(const std::vector<std::string>& argv, bool quiet = false) {
    const pid_t p = ::fork();
    if (p == 0) {
      if (quiet) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
      }
      std::vector<char*> args;
      for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      ::execv(args[0], args.data());
      ::_exit(127);
    }
    return p;
  }
  std::string m_dir, m_address;
  std::optional<std::string> m_saved;
  pid_t m_daemon = -1, m_mock = -1;
};

std::string text(const char* field, size_t width) {
  std::string s(field, width);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  return s;
}
#define TEXT(f) text(f, sizeof f)

// The events posted while it lives.
class PostedEvents {
 public:
  PostedEvents() {
    setPoster([this](int event, int thread) {
      std::lock_guard lock(m_mutex);
      m_events.emplace_back(event, thread);
    });
  }
  ~PostedEvents() { setPoster({}); }
  std::vector<std::pair<int, int>> take() {
    std::lock_guard lock(m_mutex);
    return std::exchange(m_events, {});
  }

 private:
  std::mutex m_mutex;
  std::vector<std::pair<int, int>> m_events;
};

TEST(DialUp, WithoutNetworkManagerEveryExportAnswersNotAvailableAndLooksOnlyOnce) {
  test::TempConfig config;
  PrivateBus bus;  // a bus where nobody answers for NetworkManager
  test::loadWith("netwire_tests /netdlllog");
  test::CapturedLog log;
  std::uint32_t handle = 7;
  std::vector<NetDUNConnection> connections(2);
  std::vector<NetDUNEntry> entries(1);
  std::vector<NetDUNDevice> devices(1);
  EXPECT_EQ(NetDUNObjectManager(1, 5, 100), kNetDialUpNotAvailable);
  EXPECT_EQ(NetDUNDialDUN(5, 100, "Office", "123", "me", "pw", "", handle), kNetDialUpNotAvailable);
  EXPECT_EQ(handle, 0u);
  EXPECT_EQ(NetDUNHangUp(1), kNetDialUpNotAvailable);
  EXPECT_EQ(NetDUNGetConnections(connections), kNetDialUpNotAvailable);
  EXPECT_TRUE(connections.empty());
  EXPECT_EQ(NetDUNGetConnectionsStatus(connections), kNetDialUpNotAvailable);
  EXPECT_EQ(NetDUNGetDUNs(entries), kNetDialUpNotAvailable);
  EXPECT_TRUE(entries.empty());
  EXPECT_EQ(NetDUNGetDevices(devices), kNetDialUpNotAvailable);
  EXPECT_EQ(NetDUNAddDUN(), kNetDialUpNotAvailable);
  EXPECT_EQ(NetDUNChangeDUN("Office"), kNetDialUpNotAvailable);
  EXPECT_EQ(NetDUNRenameDUN("Office", "Home"), kNetDialUpNotAvailable);
  EXPECT_EQ(NetDUNDeleteDUN("Office"), kNetDialUpNotAvailable);
  NetDUNLastError last;
  last.LastError = 678;
  last.LastStateStr[0] = 'x';
  NetDUNGetLastError(5, 100, last);
  EXPECT_EQ(last.LastError, 0u);
  EXPECT_EQ(last.LastStateStr[0], '\0');
  auto lines = log.lines();
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.find("DUN will be disabled") != std::string::npos; }),
            1);
  EXPECT_TRUE(log.contains("Could not load Windows Dial-Up Function"));

  // No bus at all: the same answer.
  ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
  test::loadWith("netwire_tests");
  EXPECT_EQ(NetDUNGetDUNs(entries), kNetDialUpNotAvailable);
}

// A name is what a caller dials an entry by: one the record cannot hold whole (256 bytes) was listed
// cut to the name of another entry, and the list stopped at 255 entries without a word.
TEST(DialUp, NamesPastTheRecordAreLeftOutNotListedCut) {
  test::TempConfig config;
  PrivateBus bus;
  bus.startNetworkManager();
  const std::string fits(256, 'N');        // the record's room exactly
  const std::string past = fits + "2";     // its first 256 bytes are the other entry's name
  ASSERT_EQ(bus.python("def add(i, d): settings.AddConnection(dbus.Dictionary({'connection': "
                       "{'id': i, 'type': 'pppoe', 'uuid': 'u-' + i}, 'pppoe': d}, signature='sa{sv}'))\n"
                       "add('" + fits + "', {'username': 'short'})\n"
                       "add('" + past + "', {'username': 'long'})\n"
                       "add('Accented', {'username': '" + std::string(255, 'u') + "\\u00e9'})\n"  // é across the end
                       "for n in range(300): add('Zone %03d' % n, {})\n"),
            0);
  test::loadWith("netwire_tests");
  ASSERT_EQ(detail::LoadCallBackWindow(), 0);

  std::vector<NetDUNEntry> entries;
  ASSERT_EQ(NetDUNGetDUNs(entries), 0);
  // Every entry that fits, past the 255 the list once stopped at; the long one left out.
  EXPECT_EQ(entries.size(), 302u);
  size_t named = 0;
  for (const NetDUNEntry& e : entries) {
    const std::string name = TEXT(e.EntryName);
    if (name == fits) {
      ++named;
      EXPECT_EQ(TEXT(e.UserName), "short") << "the entry listed under this name is the one so named";
    }
    if (name == "Accented") {
      EXPECT_EQ(TEXT(e.UserName), std::string(255, 'u')) << "cut at a whole letter";
    }
  }
  EXPECT_EQ(named, 1u);
  EXPECT_TRUE(std::any_of(entries.begin(), entries.end(),
                          [](const NetDUNEntry& e) { return TEXT(e.EntryName) == "Zone 299"; }));

  // The long name is not dialled under a cut one, nor given to an entry by a rename.
  ASSERT_EQ(NetDUNObjectManager(1, 5, 100), 0);
  std::uint32_t handle = 0;
  EXPECT_EQ(NetDUNDialDUN(5, 100, past, "", "", "", "", handle), -42);
  EXPECT_EQ(handle, 0u);
  EXPECT_EQ(NetDUNRenameDUN("Accented", past), 123);
  entries.clear();
  ASSERT_EQ(NetDUNGetDUNs(entries), 0);
  EXPECT_TRUE(std::any_of(entries.begin(), entries.end(),
                          [](const NetDUNEntry& e) { return TEXT(e.EntryName) == "Accented"; }))
      << "the refused rename left the entry as it was";
  EXPECT_EQ(NetDUNObjectManager(2, 5, 100), 0);
}

TEST(DialUp, NetworkManagersConnectionsAreThePhoneBook) {
  test::TempConfig config;
  PrivateBus bus;
  bus.startNetworkManager();
  ASSERT_EQ(bus.python(
                "mock.AddEthernetDevice('mock_Ethernet1', 'eth0', 100)\n"
                "def add(d): settings.AddConnection(dbus.Dictionary(d, signature='sa{sv}'))\n"
                "add({'connection': {'id': 'Office', 'type': 'pppoe', 'uuid': 'u-office'}, 'pppoe': {'username': 'me'}})\n"
                "add({'connection': {'id': 'Mobile', 'type': 'gsm', 'uuid': 'u-mobile'},"
                "     'gsm': {'number': '*99#', 'username': 'web'}})\n"
                "add({'connection': {'id': 'Work VPN', 'type': 'vpn', 'uuid': 'u-vpn'},"
                "     'vpn': {'service-type': 'org.freedesktop.NetworkManager.openvpn', 'user-name': 'ann',"
                "             'data': dbus.Dictionary({'remote': 'vpn.example.org'}, signature='ss')}})\n"
                "add({'connection': {'id': 'Home WiFi', 'type': '802-11-wireless', 'uuid': 'u-wifi'}})\n"),
            0);
  test::loadWith("netwire_tests");
  ASSERT_EQ(detail::LoadCallBackWindow(), 0);
  PostedEvents posted;

  // The phone book: the dial-up connections by name, a wireless one left out.
  std::vector<NetDUNEntry> entries;
  ASSERT_EQ(NetDUNGetDUNs(entries), 0);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(TEXT(entries[0].EntryName), "Mobile");
  EXPECT_EQ(TEXT(entries[0].LocalPhoneNumber), "*99#");
  EXPECT_EQ(TEXT(entries[0].UserName), "web");
  EXPECT_EQ(TEXT(entries[1].EntryName), "Office");
  EXPECT_EQ(TEXT(entries[1].UserName), "me");
  EXPECT_EQ(TEXT(entries[1].Password), "");
  EXPECT_EQ(TEXT(entries[2].EntryName), "Work VPN");
  EXPECT_EQ(TEXT(entries[2].LocalPhoneNumber), "vpn.example.org");
  EXPECT_EQ(TEXT(entries[2].UserName), "ann");
  std::vector<NetDUNDevice> devices;
  ASSERT_EQ(NetDUNGetDevices(devices), 0);
  ASSERT_EQ(devices.size(), 1u);
  EXPECT_EQ(TEXT(devices[0].DeviceName), "eth0");
  EXPECT_EQ(TEXT(devices[0].DeviceType), "ethernet");

  // Dialling: a registered object only, one dial at a time, a known entry only.
  std::uint32_t handle = 0;
  EXPECT_EQ(NetDUNDialDUN(5, 100, "Office", "", "", "", "", handle), -44);
  ASSERT_EQ(NetDUNObjectManager(1, 5, 100), 0);
  ASSERT_EQ(NetDUNObjectManager(1, 6, 200), 0);
  EXPECT_EQ(NetDUNDialDUN(6, 200, "Nowhere", "", "", "", "", handle), 623);
  // The stand-in's activation stays "activating" until the test makes it active, so no poll of
  // the library's own timer settles the dial in between.
  ASSERT_EQ(bus.python("mock.AddMethod('org.freedesktop.NetworkManager', 'ActivateConnection', 'ooo', 'o',"
                       " \"ret = self.activate_connection(self, args[0], args[1], args[2])\\n"
                       "objects[ret].props['org.freedesktop.NetworkManager.Connection.Active']['State'] = "
                       "dbus.UInt32(1)\")"),
            0);
  ASSERT_EQ(NetDUNDialDUN(5, 100, "Office  ", "", "", "", "", handle), 0);
  ASSERT_NE(handle, 0u);
  std::uint32_t second = 0;
  EXPECT_EQ(NetDUNDialDUN(5, 100, "Mobile", "", "", "", "", second), -45);
  EXPECT_EQ(second, 0u);
  ASSERT_TRUE(detail::testing::runTimerTick());
  EXPECT_TRUE(posted.take().empty()) << "nothing while it is activating";

  // The poll sees it connected: the object's event once, and the connection stays listed.
  ASSERT_EQ(bus.python("for a in nm.Get('org.freedesktop.NetworkManager', 'ActiveConnections',"
                       " dbus_interface=dbus.PROPERTIES_IFACE):\n"
                       "  bus.get_object('org.freedesktop.NetworkManager', a).Set("
                       "'org.freedesktop.NetworkManager.Connection.Active', 'State', dbus.UInt32(2),"
                       " dbus_interface=dbus.PROPERTIES_IFACE)"),
            0);
  ASSERT_TRUE(detail::testing::runTimerTick());
  auto events = posted.take();
  EXPECT_EQ(std::count(events.begin(), events.end(), std::make_pair(100, 5)), 1);
  EXPECT_EQ(std::count(events.begin(), events.end(), std::make_pair(101, 5)), 0);
  std::vector<NetDUNConnection> connections;
  ASSERT_EQ(NetDUNGetConnections(connections), 0);
  ASSERT_EQ(connections.size(), 1u);
  EXPECT_EQ(TEXT(connections[0].EntryName), "Office");
  EXPECT_EQ(connections[0].Handle, handle);
  EXPECT_EQ(connections[0].Size, 412u);
  EXPECT_EQ(connections[0].WireletOnlyData, 0);
  ASSERT_EQ(NetDUNGetConnectionsStatus(connections), 0);
  EXPECT_EQ(connections[0].State, 8192u);
  EXPECT_EQ(TEXT(connections[0].StateStr), "Connected");
  EXPECT_EQ(TEXT(connections[0].Type), "PPPoE");
  ASSERT_TRUE(detail::testing::runTimerTick());
  EXPECT_TRUE(posted.take().empty()) << "the connection is reported once";

  // Hanging up ends it.
  EXPECT_EQ(NetDUNHangUp(handle), 0);
  ASSERT_EQ(NetDUNGetConnections(connections), 0);
  EXPECT_TRUE(connections.empty());
  EXPECT_EQ(NetDUNHangUp(handle), 6) << "a connection that is gone";

  // A dial whose connection is gone before it settles: NetworkManager answers the activation, but
  // the active connection never shows (the stand-in is told so). It is listed as failed until a
  // poll settles it (the test's tick or the library's own timer, whichever comes first); then the
  // object's failure event comes once and the error is kept.
  ASSERT_EQ(bus.python("mock.AddMethod('org.freedesktop.NetworkManager', 'ActivateConnection', 'ooo', 'o',"
                       " \"ret = dbus.ObjectPath('/org/freedesktop/NetworkManager/ActiveConnection/dropped')\")"),
            0);
  ASSERT_EQ(NetDUNDialDUN(6, 200, "Mobile", "", "", "", "", second), 0);
  events.clear();
  const auto failureEvents = [&] {
    const auto taken = posted.take();
    events.insert(events.end(), taken.begin(), taken.end());
    return std::count(events.begin(), events.end(), std::make_pair(201, 6));
  };
  ASSERT_EQ(NetDUNGetConnections(connections), 0);
  if (!connections.empty()) {  // no poll has settled it yet
    ASSERT_EQ(connections.size(), 1u);
    EXPECT_EQ(TEXT(connections[0].EntryName), "Mobile");
    EXPECT_EQ(connections[0].WireletOnlyData, 1);
    EXPECT_EQ(connections[0].Size, 0u);
    EXPECT_EQ(connections[0].Error, 668u);
  }
  EXPECT_TRUE(test::waitFor([&] { return detail::testing::runTimerTick() && failureEvents() > 0; }, 10000))
      << "no failure event";
  ASSERT_TRUE(detail::testing::runTimerTick());
  EXPECT_EQ(failureEvents(), 1) << "the failure is reported once";
  ASSERT_EQ(NetDUNGetConnections(connections), 0);
  EXPECT_TRUE(connections.empty()) << "a settled dial is no longer listed";
  NetDUNLastError last;
  NetDUNGetLastError(6, 200, last);
  EXPECT_EQ(last.LastError, 668u);
  EXPECT_EQ(TEXT(last.LastErrorStr), "The connection dropped");

  // Renaming and deleting entries.
  EXPECT_EQ(NetDUNRenameDUN("Office", "Mobile"), 183);
  EXPECT_EQ(NetDUNRenameDUN("Nowhere", "Elsewhere"), 623);
  EXPECT_EQ(NetDUNRenameDUN("Office", ""), 123);
  EXPECT_EQ(NetDUNRenameDUN("Office", "Home office"), 0);
  EXPECT_EQ(NetDUNDeleteDUN("Mobile"), 0);
  EXPECT_EQ(NetDUNDeleteDUN("Mobile"), 623);
  ASSERT_EQ(NetDUNGetDUNs(entries), 0);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(TEXT(entries[0].EntryName), "Home office");
  EXPECT_EQ(TEXT(entries[0].UserName), "me");
  EXPECT_EQ(TEXT(entries[1].EntryName), "Work VPN");

  // Adding and changing an entry open NetworkManager's connection editor (a recording stand-in on
  // PATH); without one on PATH the phone book cannot be opened (621).
  const std::string editorDir = config.root() + "/editor";
  std::filesystem::create_directories(editorDir);
  {
    std::ofstream(editorDir + "/nm-connection-editor") << "#!/bin/sh\necho \"$@\" >> " << editorDir << "/calls\n";
  }
  std::filesystem::permissions(editorDir + "/nm-connection-editor", std::filesystem::perms::owner_all);
  const std::string oldPath = ::getenv("PATH");
  ::setenv("PATH", (editorDir + ":" + oldPath).c_str(), 1);
  EXPECT_EQ(NetDUNAddDUN(), 0);
  EXPECT_EQ(NetDUNChangeDUN("Work VPN"), 0);
  EXPECT_EQ(NetDUNChangeDUN("Nowhere"), 623);
  ::setenv("PATH", "/nowhere", 1);
  EXPECT_EQ(NetDUNAddDUN(), 621);
  ::setenv("PATH", oldPath.c_str(), 1);
  std::ifstream callsFile(editorDir + "/calls");
  std::stringstream calls;
  calls << callsFile.rdbuf();
  EXPECT_EQ(calls.str(), "--create --type=pppoe\n--edit=u-vpn\n");

  EXPECT_EQ(NetDUNObjectManager(2, 5, 100), 0);
  EXPECT_EQ(NetDUNObjectManager(2, 6, 200), 0);
  (void)NetCloseCallBackWindow();
  (void)detail::testing::waitCallBackWindowDown(5000);
}

}  // namespace
}  // namespace ov::net
