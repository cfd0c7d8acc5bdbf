/*
 * Checks what the library writes, logs and remembers when it loads, then the callback window's
 * life, timed notifications, the numbered options and the registry calls. Every test holds a
 * TempConfig, so registry reads and writes go to a private folder, and loadWith reloads the
 * library under a chosen command line. Order matters: registry values, the log capture and forced
 * failures that should affect start-up must be in place before that load. A load alone does not
 * start the event thread; LoadCallBackWindow does, and several options answer differently once it
 * runs. Notifications are tested with a set clock and hand-driven ticks instead of real waiting.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "netlib/detail/library.h"
#include "netlib/detail/log.h"
#include "netlib/net_callback.h"
#include "netlib/net_error.h"
#include "netlib/net_options.h"
#include "netlib/net_registry.h"
#include "netlib/net_simple.h"
#include "netlib/tests/support.h"
#include "platform/os/registry.h"
#include "platform/rt/date_time.h"

namespace ov::net {
namespace {

using test::CapturedLog;
using test::loadWith;
using test::TempConfig;
namespace testing = detail::testing;

// Lies under the current user and holds the GUID, RUNID and Description values; kTcpip is read
// under the local machine.
const char* const kGuidKey = "Software\\Hollin\\Wirelet\\GUID";
const char* const kTcpip = "System\\CurrentControlSet\\Services\\Tcpip\\Parameters";

TEST(LibraryStartUp, CreatesTheIdentityOnceAndCountsRuns) {
  TempConfig config;
  loadWith("prog");
  bool found = false;
  std::string guid = NetGetRegistry(kHkeyCurrentUser, kRegBinary, found, kGuidKey, "GUID");
  ASSERT_TRUE(found);
  // The first four of the eight bytes are GUID1, which is compared with the loaded library's copy
  // at the end of the test.
  ASSERT_EQ(guid.size(), 8u);
  // RUNID is a 32-bit little-endian number. The explicit length 4 is needed because the string
  // would otherwise end at the first zero byte.
  EXPECT_EQ(NetGetRegistry(kHkeyCurrentUser, kRegBinary, found, kGuidKey, "RUNID"), std::string("\x01\0\0\0", 4));
  EXPECT_EQ(NetGetRegistry(kHkeyCurrentUser, kRegText, found, kGuidKey, "Description"), "<no description>");
  EXPECT_EQ(std::int32_t{detail::lib().netId.RunID}, 1);

  // Two more loads over the same store act as the second and third run: RUNID goes from 1 to 3
  // while the GUID stays the same.
  loadWith("prog");
  loadWith("prog");
  EXPECT_EQ(NetGetRegistry(kHkeyCurrentUser, kRegBinary, found, kGuidKey, "GUID"), guid);
  EXPECT_EQ(NetGetRegistry(kHkeyCurrentUser, kRegBinary, found, kGuidKey, "RUNID"), std::string("\x03\0\0\0", 4));
  EXPECT_EQ(std::int32_t{detail::lib().netId.RunID}, 3);
  std::int32_t guid1;
  std::memcpy(&guid1, guid.data(), 4);
  EXPECT_EQ(std::int32_t{detail::lib().netId.GUID1}, guid1);
}

TEST(LibraryStartUp, GuidStartsWithTheDaysSince2000) {
  TempConfig config;
  // The clock counts hundredths of a second starting at 1, so 01:00:00 is 3600 * 100 + 1 = 360001.
  rt::setTestClock(rt::DATE(1, 2, 2000), 100 * 3600 + 1);  // 2 January 2000 01:00:00
  loadWith("prog");
  rt::clearTestClock();
  // GUID1 is the day number times 100000 plus the second of the day. 2 January 2000 counts as day
  // 2, giving 2 * 100000 + 3600 = 203600. A day has 86400 seconds, so the seconds never run into
  // the day digits.
  EXPECT_EQ(std::int32_t{detail::lib().netId.GUID1}, 2 * 100000 + 3600);
}

// An owner and an organization are joined with " at "; if only one is present, it stands alone.
// The NT key supplies the owner when the first key has neither.
TEST(LibraryStartUp, DescriptionComesFromOwnerAndOrganization) {
  struct Case {
    const char* name;
    const char* owner;
    const char* org;
    const char* ntOwner;
    const char* want;
  };
  const Case cases[] = {
      {"owner and organization", "Ann", "Acme", "", "Ann at Acme"},
      {"owner only", "Ann", "", "", "Ann"},
      {"organization only", "", "Acme", "", "Acme"},
      {"the NT key when the first is empty", "", "", "Bob", "Bob"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new store for each case, so that values written by an earlier case cannot be found by a
    // later one.
    TempConfig config;
    os::Registry reg;
    // An empty string in the table means the value is not written at all, rather than written as
    // empty text.
    if (*c.owner) reg.setValue(os::RegRoot::LocalMachine, "Software\\Microsoft\\Windows\\CurrentVersion",
                               os::RegValue::text("RegisteredOwner", c.owner));
    if (*c.org) reg.setValue(os::RegRoot::LocalMachine, "Software\\Microsoft\\Windows\\CurrentVersion",
                             os::RegValue::text("RegisteredOrganization", c.org));
    if (*c.ntOwner) reg.setValue(os::RegRoot::LocalMachine, "Software\\Microsoft\\Windows NT\\CurrentVersion",
                                 os::RegValue::text("RegisteredOwner", c.ntOwner));
    loadWith("prog");
    EXPECT_EQ(detail::lib().description, c.want);
  }
}

// The library never changes a system network setting: Media Sense is only read and reported.
TEST(LibraryStartUp, MediaSenseIsReadButNeverChanged) {
  struct Case {
    const char* name;
    int disable;         // -1: value absent
    int dontChange;      // -1: value absent
    const char* line;    // expected start-up line, "" for none
  };
  const Case cases[] = {
      {"already off", 1, -1, ""},
      {"on, and the library was told to leave it", 0, 1, "Warning. Windows is using Media Sense."},
      {"on", 0, 0, "Media Sense is on. The library leaves system network settings as they are."},
      {"nothing in the registry", -1, -1, "Media Sense is on. The library leaves system network settings as they are."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempConfig config;
    // The values are written before loadWith, because the setting is looked at during start-up.
    os::Registry reg;
    if (c.disable >= 0)
      reg.setValue(os::RegRoot::LocalMachine, kTcpip, os::RegValue::dword("DisableDHCPMediaSense", c.disable));
    if (c.dontChange >= 0)
      reg.setValue(os::RegRoot::LocalMachine, kTcpip, os::RegValue::dword("WireletDontChangeMediaSense", c.dontChange));
    // The capture must exist before the load, and /netdlllog turns logging on, or the start-up
    // lines would be missed.
    CapturedLog log;
    loadWith("prog /netdlllog");
    if (*c.line) {
      EXPECT_TRUE(log.contains(c.line));
    } else {
      // With the value at 1 the log must not mention the setting at all. An absent value, as in
      // the last case, is treated like 0, meaning on.
      EXPECT_FALSE(log.contains("Media Sense"));
    }
    std::vector<os::RegValue> values;
    reg.enumValues(os::RegRoot::LocalMachine, kTcpip, values);
    // Each comparison adds 0 or 1: the case {0, 1} expects two values and {-1, -1} expects none. A
    // value added by the library would therefore show as a wrong count, and a changed one in the
    // loop below.
    size_t expected = (c.disable >= 0) + (c.dontChange >= 0);
    EXPECT_EQ(values.size(), expected);
    for (const os::RegValue& v : values) {
      int want = v.name == "DisableDHCPMediaSense" ? c.disable : c.dontChange;
      EXPECT_EQ(static_cast<int>(v.asDword()), want) << v.name;
    }
  }
}

TEST(CallBackWindow, StartsOnceAndClosesOnce) {
  TempConfig config;
  loadWith("prog");
  EXPECT_EQ(detail::LoadCallBackWindow(), 0);
  EXPECT_TRUE(testing::isCallBackWindowUp());
  EXPECT_EQ(detail::LoadCallBackWindow(), 0);  // up already: no second thread
  EXPECT_EQ(NetCloseCallBackWindow(), 0);
  // The second close is tried only after the window is known to be down, waiting up to 5000 ms, as
  // it must then report that the window is already closed.
  ASSERT_TRUE(testing::waitCallBackWindowDown(5000));
  EXPECT_EQ(NetCloseCallBackWindow(), kNetCallBackWindowClosed);
  EXPECT_EQ(detail::LoadCallBackWindow(), 0);  // a later start gets a new event thread
  EXPECT_TRUE(testing::isCallBackWindowUp());
}

TEST(CallBackWindow, SocketsThatDidNotStartRefuseTheWindow) {
  TempConfig config;
  CapturedLog log;
  // The switch matters only during the load, when sockets are started, so it is turned off again
  // right after. The library stays without sockets all the same, and the calls below are still
  // refused.
  testing::setSocketsStartFail(true);
  loadWith("prog /netdlllog");
  testing::setSocketsStartFail(false);
  EXPECT_TRUE(log.contains("DLLStartUp() : WSA Startup error: "));
  EXPECT_EQ(detail::LoadCallBackWindow(), kNetCouldNotLoad);
  NetSimpleConnection c;
  std::strcpy(c.Server, "127.0.0.1");
  c.Port = 1;
  // The caller gets kNetNotInitiated, while the window's own result, -31, appears only in the log.
  EXPECT_EQ(NetSimpleConnectOpen(c), kNetNotInitiated);
  EXPECT_TRUE(log.contains("Error. LoadCallBackWindow returned -31"));
}

// Fixture with the event thread running and a queue for thread 7. Tests set the clock and call
// tick themselves, so the results do not depend on real time.
class Notifications : public ::testing::Test {
 protected:
  void SetUp() override {
    loadWith("prog");
    ASSERT_EQ(detail::LoadCallBackWindow(), 0);
  }
  void TearDown() override { rt::clearTestClock(); }
  // Runs one timer pass, then empties the queue and returns the events in the order they arrived.
  std::vector<int> tick() {
    EXPECT_TRUE(testing::runTimerTick());
    std::vector<int> got;
    int event;
    while (m_queue.take(event)) got.push_back(event);
    return got;
  }
  TempConfig m_config;
  // The same 7 is passed as the last argument of NETSETNOTIFIER; the numbers must match for the
  // events to arrive here.
  CallbackQueue m_queue{7};
};

TEST_F(Notifications, AreDeliveredAfterTheirTimeInTimeOrder) {
  const std::int32_t day = rt::DATE(3, 4, 2024);
  rt::setTestClock(day, 100000);
  tick();  // the library remembers this clock
  // The arguments are the due time, the event and the thread. The times are deliberately out of
  // order, so event 1, set second, must still come first.
  NETSETNOTIFIER(100500, 2, 7);
  NETSETNOTIFIER(100200, 1, 7);
  NETSETNOTIFIER(100500, 3, 7);
  rt::setTestClock(day, 100200);
  EXPECT_EQ(tick(), std::vector<int>{});  // due at this very clock: a later tick
  rt::setTestClock(day, 100201);
  EXPECT_EQ(tick(), std::vector<int>{1});
  rt::setTestClock(day, 100600);
  EXPECT_EQ(tick(), (std::vector<int>{2, 3}));  // equal times keep their order
  // Each notification is delivered once; a further tick at the same clock finds nothing.
  EXPECT_EQ(tick(), std::vector<int>{});
}

TEST_F(Notifications, MidnightDeliversEverything) {
  const std::int32_t day = rt::DATE(3, 4, 2024);
  // 6000 hundredths of a second are one minute.
  rt::setTestClock(day, rt::kCentisecondsPerDay - 6000);  // 23:59
  // This due time lies past the end of the day, and the clock starts over at midnight, so
  // comparing the two alone would never make it due. The change of day has to deliver it.
  NETSETNOTIFIER(rt::kCentisecondsPerDay + 6000, 9, 7);   // one minute after midnight
  EXPECT_EQ(tick(), std::vector<int>{});
  // One second into the new day, since the clock starts at 1. That is still before the requested
  // minute, yet the event must come.
  rt::setTestClock(day + 1, 101);
  EXPECT_EQ(tick(), std::vector<int>{9});
}

TEST(NetOptions, AnswersAndRefusesByTheEventThreadsState) {
  TempConfig config;
  CapturedLog log;
  loadWith("prog /netdlllogerrors");
  char buffer[10];
  // Only the first byte is set, to something other than a blank, so the next check shows that a
  // refused query blanks the whole buffer.
  std::memcpy(buffer, "x", 1);
  EXPECT_EQ(NetOptions(kNetGetNetName, buffer), kNetNotInitiated);
  EXPECT_EQ(std::string(buffer, 10), std::string(10, ' '));
  EXPECT_TRUE(log.contains("NET:GETNETNAME : Error - DLL Not Active"));
  // Option values are text padded with blanks to the buffer's length, with no terminating zero.
  std::memcpy(buffer, "2400      ", 10);
  EXPECT_EQ(NetOptions(kNetSetDgPort, buffer), 0);
  EXPECT_EQ(NetOptions(kNetGetDgPort, buffer), 0);
  EXPECT_EQ(std::string(buffer, 10), "2400      ");

  // From here on the event thread runs: the port can still be read but no longer set, and the
  // refused 2500 must leave 2400 in place.
  ASSERT_EQ(detail::LoadCallBackWindow(), 0);
  std::memcpy(buffer, "2500      ", 10);
  EXPECT_EQ(NetOptions(kNetSetDgPort, buffer), -2);
  EXPECT_TRUE(log.contains("NET:SETDGPORT : Error - DLL is active, you can't change this when the DLL is active."));
  EXPECT_EQ(NetOptions(kNetGetDgPort, buffer), 0);
  EXPECT_EQ(std::string(buffer, 10), "2400      ");
  EXPECT_EQ(NetOptions(kNetGetVersion, buffer), 0);
  EXPECT_EQ(std::string(buffer, 10), "2.5c      ");
  EXPECT_EQ(NetOptions(kNetGetNetName, buffer), 0);
  EXPECT_NE(buffer[0], ' ');
  // An option number the library does not know returns 0, not an error.
  EXPECT_EQ(NetOptions(999, buffer), 0);
}

TEST(NetOptions, LoggingSwitchesFollowTheBuffer) {
  TempConfig config;
  CapturedLog log;
  loadWith("prog /netdlllog");
  char one[] = {'1', ' '};
  EXPECT_EQ(NetOptions(kNetSetLogging, one), 0);
  EXPECT_TRUE(detail::logOn());
  // A blank first character switches logging off, although the command line had turned it on.
  char blank[] = {' ', ' '};
  EXPECT_EQ(NetOptions(kNetSetLogging, blank), 0);
  EXPECT_FALSE(detail::logOn());
  EXPECT_EQ(NetOptions(kNetSetLogErrors, one), 0);
  EXPECT_TRUE(detail::logErrorsOnly());
  EXPECT_TRUE(log.contains("======== DLL Logging : Errors only (/netdlllogerrors) option on ========"));
}

// A key path past 1,023 bytes, a value name past 4,095 and a value past 4,096 are written and read
// back whole; the first 1,023 bytes of the path name no key of it.
TEST(NetRegistry, LongKeysNamesAndValuesAreKeptWhole) {
  TempConfig config;
  // Starts at 13 characters and grows by 201 each time: 1018 is still within the limit, so the
  // loop ends at 1219. The first 1,023 bytes then stop four letters into the last part, and a path
  // cut there names a key that was never written.
  std::string key = "Software\\Wide";
  while (key.size() <= 1100) key += "\\" + std::string(200, 'k');
  const std::string name(5000, 'n');
  std::string bytes(6000, 'b');
  // A zero byte inside the value shows that binary data is stored by its length and does not end
  // at the first zero.
  bytes[10] = '\0';
  bool found = false;
  ASSERT_EQ(NetSetRegistry(kHkeyCurrentUser, kRegBinary, key, name, bytes), 0);
  EXPECT_EQ(NetGetRegistry(kHkeyCurrentUser, kRegBinary, found, key, name), bytes);
  EXPECT_TRUE(found);
  const std::string text(5000, 't');
  ASSERT_EQ(NetSetRegistry(kHkeyCurrentUser, kRegText, key, "Text", text), 0);
  EXPECT_EQ(NetGetRegistry(kHkeyCurrentUser, kRegText, found, key, "Text"), text);
  (void)NetGetRegistry(kHkeyCurrentUser, kRegBinary, found, key.substr(0, 1023), name);
  EXPECT_FALSE(found);
}

// A name past the 80 bytes a packet holds of it is refused, and the name set before stays.
TEST(NetOptions, ANetNamePastItsRoomIsRefusedWhole) {
  TempConfig config;
  loadWith("prog");
  std::string name = "front-desk";
  // The buffer is 81 bytes long but the name in it only 10. Trailing blanks do not count towards
  // the limit, so this is accepted, while 81 real characters below are not.
  name.resize(81, ' ');
  ASSERT_EQ(NetOptions(kNetSetNetName, name), 0);
  std::string wide(81, 'w');
  EXPECT_EQ(NetOptions(kNetSetNetName, wide), kNetBadStringSize);
  std::lock_guard lock(detail::libraryLock());
  EXPECT_EQ(detail::lib().netName, "front-desk");
}

TEST(NetOptions, DescriptionGoesToTheRegistryOnlyWhenAsked) {
  TempConfig config;
  loadWith("prog");
  char buffer[80];
  std::memset(buffer, ' ', sizeof buffer);
  std::memcpy(buffer, "front desk", 10);
  EXPECT_EQ(NetOptions(kNetSetDescriptionTemp, buffer), 0);
  bool found;
  // The temporary option must leave the stored text as start-up wrote it; only kNetSetDescription
  // replaces it.
  EXPECT_EQ(NetGetRegistry(kHkeyCurrentUser, kRegText, found, kGuidKey, "Description"), "<no description>");
  EXPECT_EQ(NetOptions(kNetSetDescription, buffer), 0);
  EXPECT_EQ(NetGetRegistry(kHkeyCurrentUser, kRegText, found, kGuidKey, "Description"), "front desk");
  // A size different from the 80 bytes used for setting shows that the answer is fitted to the
  // caller's buffer: ten letters and two blanks.
  char got[12];
  EXPECT_EQ(NetOptions(kNetGetDescription, got), 0);
  EXPECT_EQ(std::string(got, 12), "front desk  ");
}

TEST(NetOptions, StatisticsRecordHasItsFixedSize) {
  TempConfig config;
  loadWith("prog");
  // Ten extra bytes filled with '#' make any write past the record visible.
  std::vector<char> stats(kNetStatsSize + 10, '#');
  EXPECT_EQ(NetOptions(kNetGetStats, stats), 0);
  EXPECT_EQ(stats[kNetStatsSize - 1], ' ');  // the reserved tail is blank
  EXPECT_EQ(stats[kNetStatsSize], '#');      // nothing written past the record
  std::uint32_t memory;
  // The offset is 19 * 8 + 12 = 164. The four bytes are copied out because the buffer holds plain
  // characters, not a typed record.
  std::memcpy(&memory, stats.data() + 19 * 8 + 12, 4);  // MEMORYBYTESUSED
  EXPECT_GT(memory, 0u);
}

}  // namespace
}  // namespace ov::net
