// Script steps against a real window: the probe window of the tests under Xvfb and openbox, with
// xdotool and the X server's own answers as oracles.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QWidget>

#include "platform/os/input.h"
#include "platform/os/window_list.h"
#include "platform/ui/testing/machine_scale.h"
#include "platform/rt/err.h"
#include "platform/rt/testing/file_size_limit.h"
#include "platform/rt/text.h"
#include "scheduler/file_actions.h"
#include "scheduler/tests/script_fixture.h"

namespace ov::scheduler {
bool capsLockLit();
bool windowManagerCaughtUp();
struct FarWindow;
FarWindow* openFarWindow(const std::string& title, const std::string& machine, long pid);
bool farWindowAskedToClose(FarWindow* far);
void closeFarWindow(FarWindow* far);
namespace {

namespace fs = std::filesystem;
using testing::setValue;
using testing::Step;

// A wait's longest time on a quiet machine, stretched as much as this one is busy: the program's
// events come that much later, and the wait guards against a hang only.
std::chrono::milliseconds scaled(std::chrono::milliseconds quiet) {
  return std::chrono::milliseconds(static_cast<long long>(double(quiet.count()) * ui::test::machineScale()));
}

// The output of a command line run through the shell (an oracle's answer), without its last
// line end.
std::string oracle(const std::string& command) {
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  std::string out;
  char buf[256];
  while (pipe && std::fgets(buf, sizeof buf, pipe.get())) out += buf;
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

std::string unhex(const std::string& hex) {
  std::string out;
  if (hex == "-") return out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out += char(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}


// Another program's window: the probe program with its title, its log and its place (300 by 200),
// ended when the object goes.
class ProbeProgram {
 public:
  ProbeProgram(const std::string& title, const fs::path& log, const char* x, const char* y) : m_pid(::fork()) {
    if (m_pid != 0) return;
    ::execl(OV_SCRIPT_PROBE, OV_SCRIPT_PROBE, title.c_str(), log.c_str(), x, y, "300", "200", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ~ProbeProgram() {
    if (m_pid <= 0) return;
    ::kill(m_pid, SIGTERM);
    ::waitpid(m_pid, nullptr, 0);
  }
  ProbeProgram(const ProbeProgram&) = delete;
  ProbeProgram& operator=(const ProbeProgram&) = delete;
  bool started() const { return m_pid > 0; }

 private:
  pid_t m_pid;
};

class ScriptWindows : public ScriptFixture {
 protected:
  void SetUp() override {
    // The test's own application and the probe it starts both on the X display.
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    ScriptFixture::SetUp();
    if (!os::haveDisplay()) GTEST_SKIP() << "no X display";
    m_title = "Script Probe " + std::to_string(::getpid());
    m_log = dir() / "probe.log";
    SetVariable(dir().string(), "DIR");
  }
  void TearDown() override {
    if (os::capsLockOn()) (void)os::setCapsLock(false);
    ScriptFixture::TearDown();
  }

  // Ticks, letting real time pass, until the queue is empty (at most 15 seconds, longer on a busy
  // machine).
  void runReal() {
    const auto deadline = std::chrono::steady_clock::now() + scaled(std::chrono::seconds(15));
    while (ActiveScriptQueue.RECORDS() > 0 && std::chrono::steady_clock::now() < deadline) {
      run(1);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(ActiveScriptQueue.RECORDS(), 0) << "still queued: " << queuedActions().front();
  }

  std::vector<std::string> probeLines() {
    std::ifstream in(m_log);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // Waits until the probe has written a line starting with `prefix`.
  bool probeSaid(const std::string& prefix, int count = 1) {
    const auto deadline = std::chrono::steady_clock::now() + scaled(std::chrono::seconds(5));
    for (;;) {
      int n = 0;
      for (const std::string& l : probeLines()) n += l.starts_with(prefix);
      if (n >= count) return true;
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  // The text the probe received from key presses without Ctrl or Alt.
  std::string typed() { return typedIn(probeLines()); }
  static std::string typedIn(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& l : lines) {
      char hex[64] = {}, mods[8] = {};
      int key = 0;
      if (std::sscanf(l.c_str(), "key %63s %d %7s", hex, &key, mods) != 3) continue;
      const std::string m = mods, text = unhex(hex);
      if (m.find('C') != std::string::npos || m.find('A') != std::string::npos) continue;
      if (!text.empty() && static_cast<unsigned char>(text[0]) >= 0x20) out += text;
    }
    return out;
  }
  int count(const std::string& line) {
    int n = 0;
    for (const std::string& l : probeLines()) n += l == line;
    return n;
  }

  std::string probeCommand() const {
    return std::string("\"") + OV_SCRIPT_PROBE + "\" \"" + m_title + "\" \"" + m_log.string() + "\" 200 150 400 300";
  }

  std::string m_title;
  fs::path m_log;
};

TEST_F(ScriptWindows, StartWaitFocusTypeClickAndClose) {
  // The program starts; the script waits for its window by a pattern, focuses it, tests it.
  queue({Step("Start Program").command(probeCommand()),
         Step("Wait").seconds(0).name("Both").waitFor("script probe*"),
         Step("Wait").seconds(0).name("Both").waitFor("script probe*").focusOn("probe child"),  // drawn later
         Step("Set Focus").focusOn("*Probe " + std::to_string(::getpid())).waitFor("probe child"),
         Step("If Window...").titleCheck(rt::LOWER(m_title)).existence("Exists"), setValue("EXACT", "found"),
         Step("...End If"),
         Step("If Window...").titleCheck("Probe").existence("Exists"), setValue("PARTIAL", "wrongly found"),
         Step("...End If"),
         Step("If Window...").titleCheck("Script Probe*").focusOn("child").existence("Exists"),
         setValue("CHILD", "found"), Step("...End If"),
         setValue("F", "[FOCUS]"),
         Step("File Actions").kind("Log Windows").command("[DIR]/windows.txt")});
  runReal();
  ASSERT_TRUE(probeSaid("ready "));
  const std::string id = probeLines().front().substr(6);
  EXPECT_EQ(oracle("xdotool search --name '^" + m_title + "$'"), id);
  EXPECT_EQ(oracle("xdotool getactivewindow"), id);
  EXPECT_EQ(var("EXACT"), "found");
  EXPECT_EQ(var("PARTIAL"), "");
  EXPECT_EQ(var("CHILD"), "found");
  EXPECT_EQ(var("F"), m_title);
  std::ifstream windows(dir() / "windows.txt");
  const std::string listed(std::istreambuf_iterator<char>(windows), {});
  EXPECT_NE(listed.find(rt::LEFT(m_title, 40) + rt::LEFT(id, 12)), std::string::npos) << listed;
  EXPECT_NE(listed.find("Probe Child"), std::string::npos) << listed;
  {
    // A list that cannot be written whole (the file size limit stands in for a full disk) fails
    // with the file's name and leaves the last list as it was.
    ov::testing::FileSizeLimit limit(64);
    ASSERT_TRUE(limit.set());
    const int32_t listedNow = ListWindowsForLog((dir() / "windows.txt").string());
    limit.lift();
    EXPECT_EQ(listedNow, 0);
    EXPECT_NE(rt::FILEERROR().find("windows.txt"), std::string::npos) << rt::FILEERROR();
    std::ifstream again(dir() / "windows.txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(again), {}), listed);
    for (const auto& e : fs::directory_iterator(dir()))
      EXPECT_EQ(e.path().filename().string().rfind("windows.txt.", 0), std::string::npos) << "left behind: " << e.path();
  }

  // Text with braces, a letter beyond the layout and named keys with modifiers, under Caps Lock.
  ASSERT_TRUE(os::setCapsLock(true));
  queue({Step("Send Keys").keys("Hello World{|}~\xC3\xA9[ENTER][CTRL-S][^S][+%F5][KEYF5]")});
  runReal();
  EXPECT_TRUE(probeSaid("key - 16777268 -"));
  EXPECT_EQ(typed(), "Hello World{|}~\xC3\xA9");
  EXPECT_EQ(count("key 0d 16777220 -"), 1);  // Enter
  EXPECT_EQ(count("key 13 83 C"), 2);        // Ctrl+S twice
  EXPECT_EQ(count("key - 16777268 SA"), 1);  // Shift+Alt+F5
  EXPECT_EQ(count("key - 16777268 -"), 1);   // F5
  EXPECT_TRUE(capsLockLit());

  // In a target window a key token is pressed there, repeated, and never typed as its name.
  ASSERT_TRUE(os::setCapsLock(false));
  queue({Step("Send Keys").keys("[TARGET " + m_title + "]abc[ENTER 3][TARGET]")});
  runReal();
  EXPECT_TRUE(probeSaid("key 0d 16777220 -", 4));
  EXPECT_EQ(typed(), "Hello World{|}~\xC3\xA9" "abc");

  // The mouse: to the window's corner, on by a relative move, a click and a double click there.
  queue({Step("Send Keys").keys("[MOUSE " + m_title + "][MOUSE X+=60 Y+=70][MOUSELEFT]")});
  runReal();
  ASSERT_TRUE(probeSaid("press 1 "));
  const std::string where = oracle("xdotool getmouselocation --shell | head -2 | cut -d= -f2 | tr '\\n' ' '");
  int x = 0, y = 0;
  ASSERT_EQ(std::sscanf(where.c_str(), "%d %d", &x, &y), 2) << where;
  EXPECT_EQ(count("press 1 " + std::to_string(x) + " " + std::to_string(y)), 1);
  os::WindowRect r;
  ASSERT_TRUE(os::windowRect(std::stoul(id), r));
  EXPECT_EQ(x, r.x + 60);
  EXPECT_EQ(y, r.y + 70);
  queue({Step("Send Keys").keys("[MOUSE X=" + std::to_string(x + 20) + " Y=" + std::to_string(y + 10) + "][MOUSELEFT2]")});
  runReal();
  EXPECT_TRUE(probeSaid("dblclick 1 " + std::to_string(x + 20) + " " + std::to_string(y + 10)));

  // Closing, by the window's title (this script started no program of its own): the wait for the
  // window to be gone and the test that it is end the script.
  queue({Step("Close Program").command(m_title), Step("Wait").seconds(0).name("Both").waitFor("~" + m_title),
         Step("If Window...").titleCheck(m_title).existence("Does not exist"), setValue("GONE", "yes"),
         Step("...End If")});
  runReal();
  EXPECT_EQ(var("GONE"), "yes");
  EXPECT_EQ(oracle("xdotool search --name '^" + m_title + "$'"), "");
  EXPECT_TRUE(logWith("Close Program").empty());  // nothing failed
}

// "Log Windows" lists each window's title whole: a title past its 40-byte column widens the
// column for the whole list, so the columns stay aligned and no title is cut to a stranger's.
TEST_F(ScriptWindows, LogWindowsListsLongTitlesWhole) {
  const std::string longTitle = "Quarterly \xC3\x9C" "bersicht of every ledger kept on this machine, draft " +
                                std::to_string(::getpid());
  ASSERT_GT(longTitle.size(), 60u);
  const ProbeProgram probe(longTitle, dir() / "long.log", "100", "100");
  ASSERT_TRUE(probe.started());
  queue({Step("Wait").seconds(0).name("Both").waitFor(longTitle).focusOn("probe child"),
         Step("File Actions").kind("Log Windows").command("[DIR]/windows.txt")});
  runReal();
  const os::WindowId id = FindWindowByTitle(longTitle);
  ASSERT_NE(id, 0u);
  std::ifstream windows(dir() / "windows.txt");
  std::vector<std::string> lines;
  for (std::string line; std::getline(windows, line);) lines.push_back(line);
  ASSERT_FALSE(lines.empty());
  const auto own = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(longTitle); });
  ASSERT_NE(own, lines.end()) << "the whole title is listed";
  // The title column is as wide as the longest title: every top-level line has its handle there.
  const size_t column = own->find_first_not_of(' ', longTitle.size());
  ASSERT_NE(column, std::string::npos) << *own;
  EXPECT_GE(column, 40u);
  EXPECT_EQ(own->substr(column, 12), rt::LEFT(std::to_string(id), 12)) << *own;
  for (const std::string& l : lines) {
    EXPECT_EQ(l.size(), lines.front().size()) << "aligned: " << l;
    if (l.size() > column && l[0] != ' ') {
      EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(l[column]))) << l;
    }
  }
  EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                         [&](const std::string& l) { return l.find("Probe Child") == column + 12; }),
            lines.end())
      << "the child's text stands in its column";
}

TEST_F(ScriptWindows, KeysStayInTheirWindowWhenTheUserClicksAnother) {
  // Another program's window beside the probe, where the user clicks while the script types.
  const std::string otherTitle = "Other Probe " + std::to_string(::getpid());
  const fs::path otherLog = dir() / "other.log";
  const ProbeProgram other(otherTitle, otherLog, "700", "150");
  ASSERT_TRUE(other.started());
  queue({Step("Start Program").command(probeCommand()), Step("Wait").seconds(0).name("Both").waitFor(otherTitle),
         Step("Wait").seconds(0).name("Both").waitFor(m_title)});
  runReal();
  const os::WindowId probe = FindWindowByTitle(m_title), clicked = FindWindowByTitle(otherTitle);
  ASSERT_NE(probe, 0u);
  ASSERT_NE(clicked, 0u);
  auto otherLines = [&] {
    std::ifstream in(otherLog);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  };
  auto otherPresses = [&] {
    const std::vector<std::string> lines = otherLines();
    // A click soon after the last one at the same place is a double click to the probe.
    return std::count_if(lines.begin(), lines.end(),
                         [](const std::string& l) { return l.starts_with("press 1 ") || l.starts_with("dblclick 1 "); });
  };
  // Waits until `done` holds, 15 seconds at most (longer on a busy machine): what a program does
  // with X's events comes when it gets to them, on a loaded machine long after the events went out.
  auto until = [](const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + scaled(std::chrono::seconds(15));
    while (!done() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return done();
  };

  // The user's click on the other window, with the real mouse, done once everything it sets off
  // is: the other program has handled it (its press logged), and the window manager what that
  // asked of it. A toolkit asks for its window's activation as it handles a press there before
  // it has seen the focus come: on a loaded machine that request comes late, and the window
  // manager would give the other window the focus again after the script took it back.
  auto clickOther = [&] {
    const auto before = otherPresses();
    os::WindowRect r;
    ASSERT_TRUE(os::windowRect(clicked, r));
    (void)os::moveMouseTo(r.x + r.width / 2, r.y + r.height / 2);
    (void)os::mouseClick(os::MouseButton::Left);
    os::flushInput();
    ASSERT_TRUE(until([&] { return otherPresses() > before; })) << "the other program did not see the click";
    ASSERT_TRUE(windowManagerCaughtUp()) << "the window manager does not answer";
    ASSERT_TRUE(os::hasFocus(clicked)) << "the click gave the other window the focus";
  };

  // The user's click before the given passes of the typing.
  struct Case {
    const char* name;
    std::vector<int> clicksBefore;
    const char* want;  // in the probe
    bool stopped;
  };
  const Case cases[] = {
      {"one click: the keys go back to their window", {3}, "abc def ghi", false},
      {"clicked again: the rest is not typed anywhere", {3, 5}, "abc def ", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The probes keep their logs open: what each case typed is what came after.
    const size_t typedBefore = typed().size(), otherBefore = typedIn(otherLines()).size();
    const size_t logged = logWith("Send Keys").size();
    int pass = 0;
    scriptServices().changeTrayIcon = [&](std::string_view) {
      if (std::find(c.clicksBefore.begin(), c.clicksBefore.end(), ++pass) != c.clicksBefore.end()) clickOther();
    };
    queue({Step("Set Focus").focusOn(m_title), Step("Send Keys").keys("abc[SPACE]def[SPACE]ghi"), setValue("AFTER", "ran")});
    runReal();
    scriptServices().changeTrayIcon = {};
    // What the probe was sent, once it has taken it in; in the other window nothing, up to the
    // click that ends the case there (its press logged after every key that reached it before).
    const std::string want = c.want;
    EXPECT_TRUE(until([&] { return typed().size() >= typedBefore + want.size(); }));
    EXPECT_EQ(typed().substr(typedBefore), want);
    clickOther();
    EXPECT_EQ(typedIn(otherLines()).substr(otherBefore), "") << "keys went to the window the user clicked";
    EXPECT_EQ(var("AFTER"), "ran");  // the script goes on after the step
    const std::vector<std::string> lines = logWith("Send Keys");
    const std::vector<std::string> said(lines.begin() + long(logged), lines.end());
    ASSERT_EQ(said.size(), c.stopped ? 2u : 1u) << allLog();
    EXPECT_TRUE(said[0].starts_with("Send Keys|Another window took the focus; it went back to " + m_title)) << said[0];
    if (c.stopped) {
      EXPECT_TRUE(said[1].starts_with("Send Keys|The focus was lost to another window")) << said[1];
    }
    SetVariable("", "AFTER");
  }
}

TEST_F(ScriptWindows, DesktopStepShowsAWorkspaceOrTheBareDesktop) {
  const std::vector<std::string> names = os::desktopNames();
  if (names.size() < 2) GTEST_SKIP() << "the window manager keeps fewer than two workspaces";
  const int before = os::currentDesktop();
  struct Restore {
    int desktop;
    ~Restore() {
      (void)os::showDesktop(false);
      (void)os::switchDesktop(desktop);
    }
  } restore{before};
  auto shown = [] { return oracle("xprop -root _NET_CURRENT_DESKTOP | sed 's/.*= //'"); };
  auto desktop = [](std::string_view name) { return Step("System").kind("Desktop").command(name); };

  // By number, from 1; then by name, in another case.
  queue({desktop("2")});
  runReal();
  EXPECT_EQ(shown(), "1");
  queue({desktop(rt::UPPER(names[0]))});
  runReal();
  EXPECT_EQ(shown(), "0");
  EXPECT_TRUE(logWith("Desktop failed").empty()) << allLog();

  // A name of no workspace changes nothing and says so.
  queue({desktop("Nowhere Land")});
  runReal();
  EXPECT_EQ(shown(), "0");
  EXPECT_EQ(logWith("Desktop failed"), std::vector<std::string>{"Desktop failed|No workspace is named Nowhere Land"});

  // Blank: every window steps aside for the desktop.
  queue({desktop("")});
  runReal();
  EXPECT_EQ(oracle("xprop -root _NET_SHOWING_DESKTOP | sed 's/.*= //'"), "1");
}

// Close Program closes what its step names and nothing else: two programs of the user's, their
// windows titled differently, and the scheduler's own frame in front. A step that names nothing
// or names no window closes nothing (not the window in front, not the frame), and says so.
TEST_F(ScriptWindows, CloseProgramClosesOnlyWhatItsStepNames) {
  struct UserProgram {
    std::string title;
    fs::path log;
    pid_t pid = -1;
    ~UserProgram() {
      if (pid <= 0) return;
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
  };
  const std::string tag = std::to_string(::getpid());
  UserProgram alpha{"Alpha Ledger " + tag, dir() / "alpha.log"}, beta{"Beta Notes " + tag, dir() / "beta.log"};
  int x = 40;
  for (UserProgram* u : {&alpha, &beta}) {
    u->pid = ::fork();
    ASSERT_GE(u->pid, 0);
    if (u->pid == 0) {
      ::execl(OV_SCRIPT_PROBE, OV_SCRIPT_PROBE, u->title.c_str(), u->log.c_str(), std::to_string(x).c_str(), "120",
              "300", "200", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    x += 340;
  }
  auto said = [](const fs::path& log, const std::string& line) {
    std::ifstream in(log);
    for (std::string l; std::getline(in, l);)
      if (l.starts_with(line)) return true;
    return false;
  };
  auto waitUntil = [](const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + scaled(std::chrono::seconds(15));
    while (!done() && std::chrono::steady_clock::now() < deadline) {
      QCoreApplication::processEvents();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return done();
  };
  ASSERT_TRUE(waitUntil([&] { return said(alpha.log, "ready") && said(beta.log, "ready"); }));

  // The scheduler's frame: a window of this process, in front.
  struct Frame : QWidget {
    bool closed = false;
    void closeEvent(QCloseEvent* e) override {
      closed = true;
      e->ignore();
    }
  } frame;
  frame.setWindowTitle(QString::fromStdString("Orvane " + tag));
  frame.setGeometry(200, 380, 300, 150);
  frame.show();
  const os::WindowId frameId = frame.winId();
  scriptServices().frameWindow = [frameId] { return frameId; };
  ASSERT_TRUE(waitUntil([&] { return os::bringToFront(frameId, 500); }));

  // Named nothing, with nothing started; named the frame; named no window: nothing closes.
  queue({Step("Close Program")});
  runReal();
  ASSERT_TRUE(os::bringToFront(FindWindowByTitle(alpha.title)));  // another program's window in front
  queue({Step("Close Program"), Step("Close Program").command("Orvane " + tag),
         Step("Close Program").command("Gamma " + tag), Step("Close Program").command(beta.title).path("no such text")});
  runReal();
  const std::string noStart = "Close Program|Nothing to close: this script started no program";
  EXPECT_EQ(logWith("Close Program"),
            (std::vector<std::string>{
                noStart, noStart, "Close Program|No window or program named \"Orvane " + tag + "\" was found to close",
                "Close Program|No window or program named \"Gamma " + tag + "\" was found to close",
                "Close Program|No window or program named \"" + beta.title +
                    "\" holding \"no such text\" was found to close"}));

  // Named by its title: that window alone.
  queue({Step("Close Program").command(beta.title)});
  runReal();
  EXPECT_TRUE(waitUntil([&] { return said(beta.log, "close"); }));

  // A program the script started itself, named by its program file: that one, not the user's of
  // the same program.
  const std::string gamma = "Gamma " + tag;
  const fs::path gammaLog = dir() / "gamma.log";
  queue({Step("Start Program").command(std::string("\"") + OV_SCRIPT_PROBE + "\" \"" + gamma + "\" \"" +
                                       gammaLog.string() + "\" 420 380 300 150"),
         Step("Wait").seconds(0).name("Both").waitFor(gamma),
         Step("Close Program").command(fs::path(OV_SCRIPT_PROBE).filename().string())});
  runReal();
  EXPECT_TRUE(waitUntil([&] { return said(gammaLog, "close"); }));

  // Named by its program file with no program of the script's: the user's window of it, the one
  // left once the closed ones are gone.
  ASSERT_TRUE(waitUntil([&] { return FindWindowByTitle(gamma) == 0 && FindWindowByTitle(beta.title) == 0; }));
  queue({Step("Close Program").command(OV_SCRIPT_PROBE)});
  runReal();
  EXPECT_TRUE(waitUntil([&] { return said(alpha.log, "close"); }));

  // The closes that came last went to their windows; none came to a window closed before them.
  QCoreApplication::processEvents();
  EXPECT_FALSE(frame.closed) << "the scheduler's own frame was asked to close";
  int closes = 0;
  for (const fs::path& log : {alpha.log, beta.log, gammaLog}) {
    std::ifstream in(log);
    for (std::string l; std::getline(in, l);) closes += l == "close";
  }
  EXPECT_EQ(closes, 3);
  EXPECT_EQ(logWith("Close Program").size(), 5u) << allLog();
}

// Titles that differ in case alone are two windows: the step closes the one whose title it writes,
// case and all, also when the other is in front.
TEST_F(ScriptWindows, CloseProgramByTitleTakesTheTitleWithItsCase) {
  const std::string tag = std::to_string(::getpid());
  const std::string lowerTitle = "Notes " + tag, upperTitle = "NOTES " + tag;
  const fs::path lowerLog = dir() / "lower.log", upperLog = dir() / "upper.log";
  const ProbeProgram lower(lowerTitle, lowerLog, "40", "120"), upper(upperTitle, upperLog, "380", "120");
  ASSERT_TRUE(lower.started() && upper.started());
  // Both shown. A Wait for one title is met by the other while only that one is up (case is the
  // fallback there), so the list is read until each title stands in it as written.
  os::WindowId lowerId = 0, upperId = 0;
  const auto shownBy = std::chrono::steady_clock::now() + scaled(std::chrono::seconds(15));
  while ((lowerId == 0 || upperId == 0) && std::chrono::steady_clock::now() < shownBy) {
    QCoreApplication::processEvents();
    ListTopWindows();
    for (const WindowEntry& w : TopWindowList) {
      if (w.title == lowerTitle) lowerId = w.handle;
      if (w.title == upperTitle) upperId = w.handle;
    }
    if (lowerId == 0 || upperId == 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_NE(lowerId, 0u);
  ASSERT_NE(upperId, 0u);
  ASSERT_TRUE(os::bringToFront(upperId, 2000));

  queue({Step("Close Program").command(lowerTitle)});
  runReal();
  auto closed = [](const fs::path& log) {
    std::ifstream in(log);
    for (std::string l; std::getline(in, l);)
      if (l == "close") return true;
    return false;
  };
  const auto deadline = std::chrono::steady_clock::now() + scaled(std::chrono::seconds(15));
  while (!closed(lowerLog) && std::chrono::steady_clock::now() < deadline) {
    QCoreApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(closed(lowerLog)) << allLog();
  EXPECT_FALSE(closed(upperLog)) << "the window whose title differs in case was closed";
}

// A window shown here by a program of another machine (ssh -X) gives its process number on that
// machine. The process of this machine with that number is another program: a step that names
// that program must not take the window for its own.
TEST_F(ScriptWindows, CloseProgramLeavesAWindowOfAnotherMachineAlone) {
  const pid_t sleeper = ::fork();
  ASSERT_GE(sleeper, 0);
  if (sleeper == 0) {
    ::execlp("sleep", "sleep", "600", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  struct Reaper {
    pid_t pid;
    ~Reaper() {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
  } reaper{sleeper};
  const std::string title = "Far Editor " + std::to_string(::getpid());
  std::unique_ptr<FarWindow, void (*)(FarWindow*)> far(openFarWindow(title, "far-away.invalid", long(sleeper)),
                                                       closeFarWindow);
  ASSERT_NE(far, nullptr);
  os::WindowId farId = 0;
  const auto deadline = std::chrono::steady_clock::now() + scaled(std::chrono::seconds(15));
  while ((farId = FindWindowByTitle(title)) == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_NE(farId, 0u);
  ASSERT_EQ(os::windowProcess(farId), 0) << "a process number of another machine";

  queue({Step("Close Program").command("sleep")});
  runReal();
  EXPECT_FALSE(farWindowAskedToClose(far.get())) << "the window of the far program was closed";
  EXPECT_EQ(logWith("Close Program"),
            (std::vector<std::string>{"Close Program|No window or program named \"sleep\" was found to close"}));
}

}  // namespace
}  // namespace ov::scheduler
