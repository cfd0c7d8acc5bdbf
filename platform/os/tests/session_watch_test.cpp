// The end of the session and power changes, from logind and UPower played by python3-dbusmock
// on a private bus, and from SIGTERM.
#include "platform/os/session_watch.h"
#include "platform/os/system_control.h"

#include "platform/os/tests/support.h"

#include <QDBusArgument>
#include <QDBusVariant>

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace ov::os {
namespace {

using test::MockSystemBus;

const QString kLogin = "org.freedesktop.login1";
const QString kLoginPath = "/org/freedesktop/login1";
const QString kManager = "org.freedesktop.login1.Manager";

// Stands in for the program's window: it keeps the messages in order of arrival and replies with
// `answer`, which a test may change between two signals.
struct Recorded {
  std::vector<WinMessage> messages;
  std::intptr_t answer = 1;
  // The returned function keeps a pointer to this object, so the object must stay where it is and
  // outlive the watch. The tests declare it before the watch, which is therefore destroyed first.
  MessageSink sink() {
    return [this](const WinMessage& m) {
      messages.push_back(m);
      return answer;
    };
  }
  std::vector<std::pair<unsigned, std::uintptr_t>> seen() const {
    std::vector<std::pair<unsigned, std::uintptr_t>> out;
    for (auto& m : messages) out.emplace_back(m.msg, m.wParam);
    return out;
  }
};

using Seen = std::vector<std::pair<unsigned, std::uintptr_t>>;

// The "what" of every inhibitor logind holds now.
QStringList inhibitors(MockSystemBus& mock) {
  QDBusMessage reply = mock.call(kLogin, kLoginPath, kManager, "ListInhibitors");
  QStringList out;
  // An error reply gives an empty list, the same as no inhibitors.
  if (reply.type() != QDBusMessage::ReplyMessage) return out;
  const QDBusArgument arg = reply.arguments().first().value<QDBusArgument>();
  // The reply is an array of structures with four strings and two unsigned numbers. QDBusArgument
  // hands the fields out strictly in order, so all six are read although only `what` and `mode`
  // are used.
  arg.beginArray();
  while (!arg.atEnd()) {
    QString what, who, why, mode;
    uint uid = 0, pid = 0;
    arg.beginStructure();
    arg >> what >> who >> why >> mode >> uid >> pid;
    arg.endStructure();
    out << what + "/" + mode;
  }
  arg.endArray();
  return out;
}

// A failed ASSERT in SetUp keeps the test body from running, so the tests can use `mock` without
// checking it.
class Session : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    mock = MockSystemBus::get(&why);
    ASSERT_NE(mock, nullptr) << why;
  }
  MockSystemBus* mock = nullptr;
};

TEST_F(Session, ShutdownAsksEndsAndThenLetsTheSystemGo) {
  Recorded got;
  SessionWatch watch(got.sink(), mock->bus());
  ASSERT_TRUE(watch.holdsDelayLock());
  // One inhibitor covers both shutdown and sleep. The exact comparison also shows that no lock of
  // an earlier watch is left.
  EXPECT_EQ(inhibitors(*mock), QStringList{"shutdown:sleep/delay"});

  got.answer = 1;
  ASSERT_TRUE(mock->emitSignal(kLogin, kLoginPath, kManager, "PrepareForShutdown", "b", {true}));
  ASSERT_TRUE(test::waitUntil([&] { return got.messages.size() >= 2; }));
  // The answer to the query travels on as the wParam of the second message: 1 here, 0 in the last
  // round below.
  EXPECT_EQ(got.seen(), (Seen{{wm::kQueryEndSession, 0}, {wm::kEndSession, 1}}));
  ASSERT_TRUE(test::waitUntil([&] { return !watch.holdsDelayLock(); }));
  // The watch saying that it let go is not enough: logind delays the shutdown until the inhibitor
  // is gone on its side as well.
  EXPECT_TRUE(test::waitUntil([&] { return inhibitors(*mock).isEmpty(); }));

  // Called off: the lock is taken again for the next time.
  ASSERT_TRUE(mock->emitSignal(kLogin, kLoginPath, kManager, "PrepareForShutdown", "b", {false}));
  ASSERT_TRUE(test::waitUntil([&] { return watch.holdsDelayLock(); }));
  // Calling the shutdown off sends no message, so the next round fills places 2 and 3.
  EXPECT_EQ(got.messages.size(), 2u);

  // An answer of 0 does not suppress kEndSession; it only changes the wParam.
  got.answer = 0;
  ASSERT_TRUE(mock->emitSignal(kLogin, kLoginPath, kManager, "PrepareForShutdown", "b", {true}));
  ASSERT_TRUE(test::waitUntil([&] { return got.messages.size() >= 4; }));
  EXPECT_EQ(got.messages[3].msg, wm::kEndSession);
  EXPECT_EQ(got.messages[3].wParam, 0u) << "the query was answered 0";
}

TEST_F(Session, SleepAndWake) {
  Recorded got;
  SessionWatch watch(got.sink(), mock->bus());
  ASSERT_TRUE(mock->emitSignal(kLogin, kLoginPath, kManager, "PrepareForSleep", "b", {true}));
  // The wake signal is sent only after the lock is gone, so the check at the end proves that it
  // was taken anew and not simply kept.
  ASSERT_TRUE(test::waitUntil([&] { return got.messages.size() >= 2 && !watch.holdsDelayLock(); }));
  ASSERT_TRUE(mock->emitSignal(kLogin, kLoginPath, kManager, "PrepareForSleep", "b", {false}));
  ASSERT_TRUE(test::waitUntil([&] { return got.messages.size() >= 3; }));
  // Going to sleep gives two messages, the query and then the suspend itself, while waking gives
  // one.
  EXPECT_EQ(got.seen(), (Seen{{wm::kPowerBroadcast, pbt::kQuerySuspend},
                              {wm::kPowerBroadcast, pbt::kSuspend},
                              {wm::kPowerBroadcast, pbt::kResumeSuspend}}));
  EXPECT_TRUE(watch.holdsDelayLock()) << "taken again on waking";
}

TEST_F(Session, BatteryChanges) {
  Recorded got;
  SessionWatch watch(got.sink(), mock->bus());
  const QString upower = "org.freedesktop.UPower";
  const QString device = "/org/freedesktop/UPower/devices/DisplayDevice";
  // Set expects a variant, so the value is wrapped in QDBusVariant; unwrapped, it would be sent
  // with its bare type. An ASSERT inside the lambda leaves only the lambda and not the test.
  auto setProperty = [&](const QString& path, const QString& iface, const QString& name, const QVariant& v) {
    QDBusMessage r = mock->call(upower, path, "org.freedesktop.DBus.Properties", "Set",
                                {iface, name, QVariant::fromValue(QDBusVariant(v))});
    ASSERT_EQ(r.type(), QDBusMessage::ReplyMessage) << r.errorMessage().toStdString();
  };
  setProperty("/org/freedesktop/UPower", upower, "OnBattery", true);
  ASSERT_TRUE(test::waitUntil([&] { return got.messages.size() >= 1; }));
  // The level is an unsigned number on the bus, hence 2u: a plain int would be sent as a signed
  // one.
  setProperty(device, "org.freedesktop.UPower.Device", "WarningLevel", QVariant::fromValue(2u));  // discharging
  setProperty(device, "org.freedesktop.UPower.Device", "WarningLevel", QVariant::fromValue(3u));  // low
  setProperty(device, "org.freedesktop.UPower.Device", "WarningLevel", QVariant::fromValue(4u));  // critical: still low
  // This change also serves as an end mark. Had level 4 caused a second kBatteryLow, it would
  // stand before this message and the comparison below would fail.
  setProperty("/org/freedesktop/UPower", upower, "OnBattery", false);
  ASSERT_TRUE(test::waitUntil([&] { return got.messages.size() >= 3; }));
  EXPECT_EQ(got.seen(), (Seen{{wm::kPowerBroadcast, pbt::kPowerStatusChange},
                              {wm::kPowerBroadcast, pbt::kBatteryLow},
                              {wm::kPowerBroadcast, pbt::kPowerStatusChange}}));
  // Level 1 means no warning. Going back to it arms the report again, so the next 3 counts as a
  // new drop to low.
  setProperty(device, "org.freedesktop.UPower.Device", "WarningLevel", QVariant::fromValue(1u));
  setProperty(device, "org.freedesktop.UPower.Device", "WarningLevel", QVariant::fromValue(3u));
  ASSERT_TRUE(test::waitUntil([&] { return got.messages.size() >= 4; }));
  EXPECT_EQ(got.messages[3].wParam, pbt::kBatteryLow) << "low again after charging";
}

TEST_F(Session, SigtermEndsTheSession) {
  Recorded got;
  SessionWatch watch(got.sink(), mock->bus());
  ASSERT_EQ(raise(SIGTERM), 0);  // the process lives on: the watch took the signal
  ASSERT_TRUE(test::waitUntil([&] { return got.messages.size() >= 2; }));
  // The signal leads to the same two messages as a shutdown told by logind, so the receiver needs
  // no separate path for it.
  EXPECT_EQ(got.seen(), (Seen{{wm::kQueryEndSession, 0}, {wm::kEndSession, 1}}));
}

TEST_F(Session, WithoutLogindTheSignalStillCounts) {
  Recorded got;
  // Qt returns the existing connection when a connection name is used again, so each test without
  // a bus has a name of its own.
  SessionWatch watch(got.sink(), QDBusConnection::connectToBus("unix:path=/nonexistent/bus", "ov_os_no_bus"));
  EXPECT_FALSE(watch.holdsDelayLock());
  ASSERT_EQ(raise(SIGTERM), 0);
  ASSERT_TRUE(test::waitUntil([&] { return got.messages.size() >= 2; }));
}

// The requests logind received, by method name.
QStringList calls(MockSystemBus& mock, const QString& method) {
  // The mock keeps a log of the calls it received; each entry is a time and the list of arguments.
  QDBusMessage reply = mock.call(kLogin, kLoginPath, "org.freedesktop.DBus.Mock", "GetMethodCalls", {method});
  QStringList out;
  const QDBusArgument arg = reply.arguments().first().value<QDBusArgument>();
  arg.beginArray();
  while (!arg.atEnd()) {
    qulonglong when = 0;
    QVariantList args;
    arg.beginStructure();
    arg >> when >> args;
    arg.endStructure();
    QStringList parts;
    // An argument may arrive wrapped in a QDBusVariant, which has no text of its own, so it is
    // unwrapped first. A boolean false then becomes "false".
    for (const QVariant& a : args)
      parts << (a.canConvert<QDBusVariant>() ? a.value<QDBusVariant>().variant() : a).toString();
    // Each call adds one entry, even without arguments, so the size of the list is the number of
    // calls.
    out << parts.join(",");
  }
  arg.endArray();
  return out;
}

TEST_F(Session, LogOffRebootAndShutDownGoToLogind) {
  // Calls made earlier on the same mock would otherwise be counted in the exact comparisons below.
  mock->call(kLogin, kLoginPath, "org.freedesktop.DBus.Mock", "ClearCalls");
  test::EnvGuard session("XDG_SESSION_ID", "c7");
  std::string detail;
  EXPECT_TRUE(requestSystem(SystemRequest::Reboot, mock->bus(), &detail)) << detail;
  EXPECT_TRUE(requestSystem(SystemRequest::ShutDown, mock->bus(), &detail)) << detail;
  EXPECT_TRUE(requestSystem(SystemRequest::LogOff, mock->bus(), &detail)) << detail;
  // The argument is logind's "interactive" flag: false means that it must not ask the user for
  // authorisation.
  EXPECT_EQ(calls(*mock, "Reboot"), QStringList{"false"});
  EXPECT_EQ(calls(*mock, "PowerOff"), QStringList{"false"});
  EXPECT_EQ(calls(*mock, "TerminateSession"), QStringList{"c7"});

  // With the recorder set, logind hears nothing.
  std::vector<SystemRequest> recorded;
  // The recorder holds a reference to the local `recorded`, so it has to be taken out again before
  // the test ends.
  setSystemRequestRecorder([&](SystemRequest r) { recorded.push_back(r); });
  EXPECT_TRUE(requestSystem(SystemRequest::Reboot, mock->bus()));
  // No bus is given here, so only the recorder keeps this request from going out on the default
  // connection.
  EXPECT_TRUE(requestSystem(SystemRequest::LogOff));
  setSystemRequestRecorder({});
  EXPECT_EQ(recorded, (std::vector<SystemRequest>{SystemRequest::Reboot, SystemRequest::LogOff}));
  // The one call is that from the first half; the recorded reboot added none.
  EXPECT_EQ(calls(*mock, "Reboot").size(), 1);
}

TEST_F(Session, ARefusalIsReportedWithItsReason) {
  // With an empty session ID, LogOff has to ask logind which session this process belongs to
  // before it can end it.
  test::EnvGuard session("XDG_SESSION_ID", "");
  std::string detail;
  // The mock knows no GetSessionByPID: logind's answer comes back as the reason.
  EXPECT_FALSE(requestSystem(SystemRequest::LogOff, mock->bus(), &detail));
  EXPECT_NE(detail.find("GetSessionByPID"), std::string::npos) << detail;
  // Cleared so that the text checked at the end can only come from the second refusal.
  detail.clear();
  EXPECT_FALSE(requestSystem(SystemRequest::Reboot, QDBusConnection::connectToBus("unix:path=/nonexistent/bus", "ov_os_no_bus2"), &detail));
  EXPECT_FALSE(detail.empty());
}

// Whether `signal` is still pending for the process `pid`, as its status in /proc says.
bool signalPending(pid_t pid, int signal) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  // The masks in /proc are hexadecimal with signal 1 in the lowest bit: SIGTERM is 15, so its bit
  // is 1 << 14, or 0x4000.
  const unsigned long long bit = 1ull << (signal - 1);
  // SigPnd lists signals pending for the thread and ShdPnd those for the whole process, where one
  // sent by kill() waits. Both labels are seven characters long, and stoull skips the tab after
  // them. If the process is gone the file does not open and the answer is false.
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("SigPnd:") || line.starts_with("ShdPnd:"))
      if (std::stoull(line.substr(7), nullptr, 16) & bit) return true;
  return false;
}

// Looks about once a millisecond, for a minute or somewhat longer, and returns as soon as the
// signal has been taken.
bool waitNotPending(pid_t pid, int signal) {
  for (int i = 0; i < 60000; ++i) {
    if (!signalPending(pid, signal)) return true;
    ::usleep(1000);
  }
  return false;
}

// The program must end after SIGTERM whatever it is doing.
TEST(SessionTerm, SigtermEndsABusyOrModalProgramWithinItsDeadline) {
  std::string line;
  {  // busy without an event loop: ended by the deadline
    test::Child busy({OV_OS_HELPER, "term", "busy", "1"}, {"QT_QPA_PLATFORM=offscreen"});
    // A signal sent before the helper is ready could meet the default action and would prove
    // nothing about the deadline.
    ASSERT_TRUE(busy.readLine(line, 10000));
    ASSERT_EQ(line, "ready");
    ::kill(busy.pid(), SIGTERM);
    // 128 plus the signal number, here 143, is the shell's convention for a program ended by a
    // signal.
    EXPECT_EQ(busy.wait(5000), 128 + SIGTERM);
  }
  {  // a second SIGTERM does not wait for the deadline
    test::Child busy({OV_OS_HELPER, "term", "busy", "600"}, {"QT_QPA_PLATFORM=offscreen"});
    ASSERT_TRUE(busy.readLine(line, 10000));
    ::kill(busy.pid(), SIGTERM);
    // Two signals sent before the program takes the first are one: the second follows once the
    // first is no longer pending (on a busy machine that took past 100 ms).
    ASSERT_TRUE(waitNotPending(busy.pid(), SIGTERM));
    ::kill(busy.pid(), SIGTERM);
    EXPECT_EQ(busy.wait(5000), 128 + SIGTERM);
  }
  {  // a modal message box is closed so the program can go on to its end
    test::Child modal({OV_OS_HELPER, "term", "modal", "600"}, {"QT_QPA_PLATFORM=offscreen"});
    ASSERT_TRUE(modal.readLine(line, 10000));
    ::usleep(200 * 1000);  // the box is showing
    ::kill(modal.pid(), SIGTERM);
    ASSERT_TRUE(modal.readLine(line, 5000));
    EXPECT_EQ(line, "closed");
    // Exit code 0 instead of 143 shows that the program reached its own end and was not cut off by
    // the deadline.
    EXPECT_EQ(modal.wait(5000), 0);
  }
}

}  // namespace
}  // namespace ov::os
