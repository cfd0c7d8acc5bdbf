// The ovftp program as a process (exit codes, logs beside the program, OVFTP.INI), and its window
// offscreen under the scripted host (the syntax message, the progress display, Cancel).
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "ftp/ftp_log.h"
#include "ftp/ftp_window.h"
#include "ftp/tests/support.h"
#include "platform/libs/ftp/tests/ftp_server.h"
#include "platform/rt/ini.h"
#include "platform/rt/secret_file.h"
#include "platform/ui/host.h"
#include "platform/ui/runtime.h"
#include "platform/ui/testing/driver.h"
#include "platform/ui/testing/scripted_host.h"

namespace ov::ftp {
namespace {

using ftplib::test::FtpServer;
using ftplib::test::TempFolder;
using test::ProgramFolder;
using namespace std::chrono_literals;

#define NEED_SERVER(server)                                                          \
  if (std::string why = FtpServer::unavailable(); !why.empty()) GTEST_SKIP() << why; \
  FtpServer& server = FtpServer::shared();                                           \
  ASSERT_TRUE(server.running()) << server.error()

TEST(FtpProgramRun, ExitCodesAndTheResultLog) {
  NEED_SERVER(server);
  const std::string t = "/" + server.freshFolder();
  server.write(t + "/a.txt", "alpha");
  TempFolder local;
  const std::string port = std::to_string(server.port());
  const std::string dead = std::to_string(ftplib::test::deadPort());
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int exitCode;
  };
  const Case kCases[] = {
      {"download", {"D", t + "/a.txt", local.file("a.txt"), "127.0.0.1", "probe", "pw", "Y", "N", port}, 0},
      {"passive upload", {"U", local.file("a.txt"), t + "/copy.txt", "127.0.0.1", "probe", "pw", "Y", "Y", port}, 0},
      // As a script step gives them: six values, the port in the host's.
      {"host:port", {"D", t + "/a.txt", local.file("c.txt"), "127.0.0.1:" + port, "probe", "pw"}, 0},
      {"missing remote file", {"D", t + "/none.txt", local.path(), "127.0.0.1", "probe", "pw", "Y", "N", port}, -1},
      {"no server there", {"D", t + "/a.txt", local.path(), "127.0.0.1", "probe", "pw", "Y", "N", dead}, -1},
      {"wrong password", {"D", t + "/a.txt", local.path(), "127.0.0.1", "probe", "nope", "Y", "N", port}, -1},
  };
  // With its window (offscreen), and without a display, where the run goes on without a window.
  for (const bool display : {true, false}) {
    SCOPED_TRACE(display ? "window" : "no display");
    for (const Case& c : kCases) {
      SCOPED_TRACE(c.name);
      ProgramFolder program;
      EXPECT_EQ(program.run(c.args, 60000, display), c.exitCode);
      EXPECT_EQ(program.logExists(kFtpLog), c.exitCode != 0) << "a result log after a failure only";
      // A user who ran it by hand reads why it failed where the program was started.
      const std::string out(std::istreambuf_iterator<char>(std::ifstream(program.file("ovftp.out")).rdbuf()), {});
      if (c.exitCode != 0) {
        EXPECT_NE(rt::GETINI("FTPStatus", "Errorcode", "", program.logFile(kFtpLog)), "No error");
        EXPECT_EQ(rt::GETINI("OperationSpec", "Param2 From", "", program.logFile(kFtpLog)), c.args[1]);
        const std::string said = FtpFailureText(program.logFile(""));
        EXPECT_FALSE(said.empty());
        EXPECT_NE(out.find("ovftp: " + said + "\n"), std::string::npos) << out;
      } else {
        EXPECT_EQ(out.find("ovftp: "), std::string::npos) << out;
      }
      if (!display) { EXPECT_FALSE(program.exists("config/orvane/ovftp.INI")) << "no window, no window place"; }
    }
    EXPECT_EQ(local.read("a.txt"), "alpha");
    EXPECT_EQ(local.read("c.txt"), "alpha");
    EXPECT_EQ(server.read(t + "/copy.txt"), "alpha");
    std::filesystem::remove(local.file("a.txt"));
    std::filesystem::remove(local.file("c.txt"));
    std::filesystem::remove(server.root() + t + "/copy.txt");
  }
}

// The program itself takes only the file named: report.txt never brings or sends Report.txt.
TEST(FtpProgramRun, ANameNamesOneFileNotItsTwin) {
  NEED_SERVER(server);
  const std::string t = "/" + server.freshFolder();
  server.write(t + "/tw/report.txt", "remote lower");
  server.write(t + "/tw/Report.txt", "remote upper");
  server.makeFolder(t + "/up");
  TempFolder local;
  local.write("Report.txt", "mine");
  const std::string port = std::to_string(server.port());
  ProgramFolder program;
  ASSERT_EQ(program.run({"D", t + "/tw/report.txt", local.path(), "127.0.0.1", "probe", "pw", "Y", "N", port}, 60000,
                        false),
            0);
  EXPECT_EQ(local.read("report.txt"), "remote lower");
  EXPECT_EQ(local.read("Report.txt"), "mine") << "the user's twin is left as it was";
  ASSERT_EQ(program.run({"U", local.file("report.txt"), t + "/up/", "127.0.0.1", "probe", "pw", "Y", "N", port}, 60000,
                        false),
            0);
  EXPECT_EQ(server.read(t + "/up/report.txt"), "remote lower");
  EXPECT_FALSE(server.exists(t + "/up/Report.txt")) << "the twin stays on this machine";
}

// A blank ending a name is a letter of it: "b.txt " is its own file beside b.txt, on either side,
// given by name or found by a pattern.
TEST(FtpProgramRun, ANameEndingInABlankNamesThatFile) {
  NEED_SERVER(server);
  const std::string t = "/" + server.freshFolder();
  server.write(t + "/tb/b.txt ", "remote blank");
  server.write(t + "/tb/b.txt", "remote plain");
  server.makeFolder(t + "/up1");
  server.makeFolder(t + "/up2");
  TempFolder mine;
  mine.write("c.txt ", "mine blank");
  mine.write("c.txt", "mine plain");
  TempFolder byName, byPattern;
  const std::string port = std::to_string(server.port());
  struct Case {
    const char* name;
    const char* op;
    std::string from, to;
  };
  const Case kCases[] = {
      {"download by name", "D", t + "/tb/b.txt ", byName.path() + "/"},
      {"download by pattern", "D", t + "/tb/b*", byPattern.path() + "/"},
      {"upload by name", "U", mine.file("c.txt "), t + "/up1/"},
      {"upload by pattern", "U", mine.path() + "/c*", t + "/up2/"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ProgramFolder program;
    EXPECT_EQ(program.run({c.op, c.from, c.to, "127.0.0.1", "probe", "pw", "Y", "N", port}, 60000, false), 0);
  }
  EXPECT_EQ(byName.read("b.txt "), "remote blank");
  EXPECT_FALSE(byName.exists("b.txt")) << "only the file named";
  EXPECT_EQ(byPattern.read("b.txt "), "remote blank");
  EXPECT_EQ(byPattern.read("b.txt"), "remote plain");
  EXPECT_EQ(server.read(t + "/up1/c.txt "), "mine blank");
  EXPECT_FALSE(server.exists(t + "/up1/c.txt")) << "only the file named";
  EXPECT_EQ(server.read(t + "/up2/c.txt "), "mine blank");
  EXPECT_EQ(server.read(t + "/up2/c.txt"), "mine plain");
}

// A blank ending a user name or a password is a letter of it, given on the command line or in a
// password file: "probe " is another user than probe, and "pw " another password than "pw".
TEST(FtpProgramRun, AUserOrPasswordEndingInABlankIsSentWhole) {
  NEED_SERVER(server);
  const std::string t = "/" + server.freshFolder();
  server.write(t + "/a.txt", "alpha");
  const std::string port = std::to_string(server.port());
  struct Case {
    const char* name;
    std::string user, password;
    bool inFile;
    int exitCode;
  };
  const Case kCases[] = {
      {"password ending in a blank", "spaced", "pw ", false, 0},
      {"the same from a password file", "spaced", "pw ", true, 0},
      {"that password without its blank", "spaced", "pw", false, -1},
      {"user ending in a blank", "probe ", "other", false, 0},
      {"not the user without the blank", "probe ", "pw", false, -1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TempFolder local;
    ProgramFolder program;
    std::vector<std::string> args = {"D", t + "/a.txt", local.file("a.txt"), "127.0.0.1", c.user, c.password,
                                     "Y", "N", port};
    if (c.inFile) {
      const char* old = std::getenv("XDG_RUNTIME_DIR");
      const std::string saved = old ? old : "";
      ::setenv("XDG_RUNTIME_DIR", program.runtimeFolder().c_str(), 1);
      std::string error;
      const std::string file = rt::writeSecretFile(c.password, &error);
      if (old) ::setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
      else ::unsetenv("XDG_RUNTIME_DIR");
      ASSERT_FALSE(file.empty()) << error;
      args[5] = "";
      args.push_back("PASSWORDFILE=" + file);
    }
    EXPECT_EQ(program.run(args, 60000, false), c.exitCode);
    EXPECT_EQ(local.exists("a.txt"), c.exitCode == 0);
  }
}

TEST(FtpProgramRun, OverridesInTheProgramFolderReplaceTheCommandLine) {
  NEED_SERVER(server);
  const std::string t = "/" + server.freshFolder();
  server.write(t + "/a.txt", "alpha");
  TempFolder local;
  ProgramFolder program;
  // The command line as the script steps build it: six values, so port 21 and active mode.
  const std::vector<std::string> args = {"D", t + "/a.txt", local.file("b.txt"), "127.0.0.1", "probe", "pw"};
  program.write("OVFTP.INI", "[Overrides]\nPort=" + std::to_string(server.port()) + "\nPassive=Y\nOverwrite=\n");
  EXPECT_EQ(program.run(args), 0);
  EXPECT_EQ(local.read("b.txt"), "alpha");
  // Without the override the port is 21, where no server of the test listens.
  program.write("OVFTP.INI", "[Overrides]\nPort=\n");
  if (ftplib::test::deadPort() != 21) {
    EXPECT_EQ(program.run(args), -1);
    EXPECT_EQ(rt::GETINI("OperationSpec", "Port", "", program.logFile(kFtpLog)), "21");
  }
}

// The password handed over in a private file (as the script steps do) logs in, and the file is
// gone after the run.
TEST(FtpProgramRun, PasswordFromAFileIsReadAndDeleted) {
  NEED_SERVER(server);
  const std::string t = "/" + server.freshFolder();
  server.write(t + "/a.txt", "alpha");
  TempFolder local;
  ProgramFolder program;
  const char* old = std::getenv("XDG_RUNTIME_DIR");
  const std::string saved = old ? old : "";
  ::setenv("XDG_RUNTIME_DIR", program.runtimeFolder().c_str(), 1);  // the program's, to write the file there
  std::string error;
  const std::string file = rt::writeSecretFile("pw", &error);
  if (old) ::setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
  else ::unsetenv("XDG_RUNTIME_DIR");
  ASSERT_FALSE(file.empty()) << error;
  EXPECT_EQ(program.run({"D", t + "/a.txt", local.file("a.txt"), "127.0.0.1", "probe", "", "PASSWORDFILE=" + file, "Y",
                         "N", std::to_string(server.port()), "/AUTO"}),
            0);
  EXPECT_EQ(local.read("a.txt"), "alpha");
  EXPECT_FALSE(std::filesystem::exists(file));
}

// A run nobody watches (a task's, "/AUTO", or one without a display) shows no box: a command line
// it cannot use ends with -1 and FTPLOG.INI saying why. A box would have kept it waiting.
// The password given on the command line (the documented form) is not left where every user of
// the machine reads it (/proc/PID/cmdline, ps) while the program runs: here it waits on a server
// that never greets it.
TEST(FtpProgramRun, ThePasswordIsBlankedInTheRunningProgramsCommandLine) {
  ftplib::test::SilentPort silent;
  ASSERT_NE(silent.port(), 0);
  ProgramFolder program;
  const std::string secret = "Pw-seen-by-nobody-31";
  std::vector<std::string> args = {program.file("ovftp"), "D", "/x.bin", program.file("x.bin"), "127.0.0.1",
                                   "probe", secret, "Y", "Y", std::to_string(silent.port())};
  std::vector<std::string> env = {"XDG_RUNTIME_DIR=" + program.runtimeFolder(), "HOME=" + program.path(),
                                  "XDG_CONFIG_HOME=" + program.file("config"), "XDG_DATA_HOME=" + program.file("data")};
  std::vector<char*> argv, envp;
  for (std::string& a : args) argv.push_back(a.data());
  for (std::string& e : env) envp.push_back(e.data());
  argv.push_back(nullptr);
  envp.push_back(nullptr);
  pid_t pid = 0;
  ASSERT_EQ(::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()), 0);
  struct Ended {
    pid_t pid;
    ~Ended() {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  } ended{pid};
  // Connected: the command line was read long before.
  pollfd waiting{silent.fd(), POLLIN, 0};
  ASSERT_EQ(::poll(&waiting, 1, 30000), 1) << "the program never connected";
  const int peer = ::accept(silent.fd(), nullptr, nullptr);
  std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  const std::string shown((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (peer >= 0) ::close(peer);
  EXPECT_NE(shown.find("127.0.0.1"), std::string::npos) << "the command line was not read";
  EXPECT_EQ(shown.find(secret), std::string::npos) << "the password shows in /proc/PID/cmdline";
}

TEST(FtpProgramRun, UnattendedRunsReportABadCommandLineInTheLog) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    bool display;
    const char* code;
    std::string message;
    std::vector<std::string> environment = {};
  };
  const std::string dead = std::to_string(ftplib::test::deadPort());
  const Case kCases[] = {
      {"unknown operation, started by a task", {"X", "a", "b", "127.0.0.1", "/AUTO"}, true, "Syntax", kSyntax},
      {"unknown operation, no display", {"X", "a"}, false, "Syntax", kSyntax},
      {"a password file that is none of ours",
       {"D", "a", "b", "127.0.0.1", "u", "", "PASSWORDFILE=/etc/passwd", "/auto"}, true, "Password",
       "No password: /etc/passwd is not a password file of this program"},
      // The session's X server is gone: the run goes on as one without a display and logs its end.
      {"a display that no longer answers", {"D", "a", "b", "127.0.0.1", "u", "p", "Y", "N", dead}, false, "",
       "", {"DISPLAY=:97"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ProgramFolder program;
    EXPECT_EQ(program.run(c.args, 20000, c.display, c.environment), -1);
    if (!*c.code) {
      EXPECT_TRUE(program.logExists(kFtpLog));
      EXPECT_NE(rt::GETINI("FTPStatus", "Errorcode", "", program.logFile(kFtpLog)), "");
      continue;
    }
    EXPECT_EQ(rt::GETINI("FTPStatus", "Errorcode", "", program.logFile(kFtpLog)), c.code);
    EXPECT_EQ(rt::GETINI("FTPStatus", "Errormessage", "", program.logFile(kFtpLog)), c.message);
  }
  EXPECT_TRUE(std::filesystem::exists("/etc/passwd"));
}

// The program's run while its window still loads: a run that ends before a window showed it ends
// the process there and then, with its exit code and its log; one a window shows is left to it.
TEST(FtpProgramRun, ARunEndingBeforeItsWindowShowsEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "fast");  // the child writes its log into this test's folder
  TempFolder folder;
  const std::string dead = std::to_string(ftplib::test::deadPort());
  const FtpStart start =
      ReadFtpCommandLine({"D", "/a.txt", folder.file("a.txt"), "127.0.0.1", "u", "p", "Y", "N", dead}, folder.path());
  ASSERT_TRUE(start.ok());
  EXPECT_EXIT(
      {
        FtpRun run(start.command, folder.path());
        run.endProcessUnlessShown();
        run.start();
        std::this_thread::sleep_for(30s);  // the window's libraries loading, however long it takes
        std::_Exit(7);
      },
      ::testing::ExitedWithCode(255), "");
  EXPECT_TRUE(folder.exists(kFtpLog)) << "the log is written before the process ends";

  FtpRun shown(start.command, folder.path());
  shown.endProcessUnlessShown();
  ASSERT_TRUE(shown.show());
  shown.start();
  EXPECT_EQ(shown.wait(), -1);
  EXPECT_FALSE(shown.show()) << "a run that has ended needs no window";
}

int threadCount() {
  return int(std::distance(std::filesystem::directory_iterator("/proc/self/task"), std::filesystem::directory_iterator()));
}

// Before a window shows the run nothing else needs its thread, and its calls wait on the server
// there, with no thread of their own; a Cancel still stops the call it waits in at once.
TEST(FtpProgramRun, ACancelBeforeTheWindowStopsTheCallTheRunWaitsIn) {
  if (std::string why = FtpServer::unavailable(); !why.empty()) GTEST_SKIP() << why;
  ftplib::test::GreetingOnlyPort mute;
  ASSERT_NE(mute.port(), 0);
  FtpServer slow(4096);
  ASSERT_TRUE(slow.running()) << slow.error();
  slow.write("big.bin", std::string(400000, 'z'));  // over a minute and a half at that speed
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string waiting;  // the status while it waits
    int threads;          // the run's own threads then
  } cases[] = {
      {"log-on", {"D", "/x.bin", "", "127.0.0.1", "probe", "pw", "Y", "Y", std::to_string(mute.port())},
       "Logging on to server", 1},
      {"whole-file download", {"G", "/big.bin", "", "127.0.0.1", "probe", "pw", "Y", "Y", std::to_string(slow.port())},
       "Downloading ", 1},
      // last: the resolver's thread stays behind, stalled
      {"lookup", {"D", "/x.bin", "", "ftp.stalled.invalid", "probe", "pw", "Y", "Y", "21"},
       "Connecting to ftp.stalled.invalid", 2},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder local, folder;
    c.args[2] = local.path() + "/big.bin";
    const FtpStart start = ReadFtpCommandLine(c.args, folder.path());
    ASSERT_TRUE(start.ok());
    const int before = threadCount();
    FtpRun run(start.command, folder.path());
    run.start();
    bool waiting = false;
    for (int i = 0; i < 200 && !waiting; ++i) {
      waiting = run.snapshot().status.rfind(c.waiting, 0) == 0;
      if (!waiting) std::this_thread::sleep_for(50ms);
    }
    ASSERT_TRUE(waiting) << run.snapshot().status;
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(threadCount() - before, c.threads);
    const auto asked = std::chrono::steady_clock::now();
    run.cancel();
    EXPECT_EQ(run.wait(), -1);
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 5s) << "the Cancel waited for the server";
    EXPECT_EQ(rt::GETINI("FTPStatus", "Errorcode", "", folder.file(kFtpLog)), "Cancelled by the user");
  }
}

// The window on an X display where no session bus is named (a display of its own, as here, or a
// remote one): the toolkit is not left to start a bus of its own (dbus-launch and a daemon that
// outlive the run). What the run leaves behind carries its private runtime folder in its
// environment.
TEST(FtpProgramXvfb, NoSessionBusIsStartedWhereThereIsNone) {
  if (::access("/usr/bin/Xvfb", X_OK) != 0) GTEST_SKIP() << "no Xvfb";
  int pipe[2];
  ASSERT_EQ(::pipe(pipe), 0);
  const std::string fd = std::to_string(pipe[1]);
  const char* xvfbArgs[] = {"Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "640x480x24", "-nolisten", "tcp", nullptr};
  pid_t xvfb = 0;
  ASSERT_EQ(::posix_spawn(&xvfb, "/usr/bin/Xvfb", nullptr, nullptr, const_cast<char**>(xvfbArgs), environ), 0);
  ::close(pipe[1]);
  std::string number;
  char c = 0;
  while (::read(pipe[0], &c, 1) == 1 && c != '\n') number += c;
  ::close(pipe[0]);
  ASSERT_FALSE(number.empty()) << "Xvfb did not start";

  ftplib::test::GreetingOnlyPort mute;  // the log-on waits: the window shows meanwhile
  ASSERT_NE(mute.port(), 0);
  ProgramFolder program;
  EXPECT_EQ(program.run({"D", "/a.txt", program.file("a.txt"), "127.0.0.1", "u", "p", "Y", "Y",
                         std::to_string(mute.port())},
                        2500, false, {"DISPLAY=:" + number}),
            1000)
      << "the run ended before its window could load: "
      << std::string(std::istreambuf_iterator<char>(std::ifstream(program.file("ovftp.out")).rdbuf()), {});
  ::kill(xvfb, SIGTERM);
  ::waitpid(xvfb, nullptr, 0);
  const std::string mark = "XDG_RUNTIME_DIR=" + program.runtimeFolder();
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string pid = entry.path().filename();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "environ", std::ios::binary);
    std::string variable;
    while (std::getline(in, variable, '\0')) {
      if (variable != mark) continue;
      std::ifstream cmd(entry.path() / "cmdline", std::ios::binary);
      std::string name;
      std::getline(cmd, name, '\0');
      left.push_back(name);
      ::kill(std::stoi(pid), SIGTERM);
      break;
    }
  }
  EXPECT_EQ(left, std::vector<std::string>{}) << "processes the run started outlived it";
}

// The bar is as far along as the file however large: past 2 GiB it counts in larger steps
// rather than standing full from the 2 GiB mark on.
TEST(FtpProgramWindow, TheBarFollowsFilesPastTwoGiB) {
  constexpr int64_t kGiB = int64_t(1) << 30;
  struct Case {
    int64_t value, maximum;
    double shown;  // the part of the bar filled
  };
  for (const Case& c : {Case{0, 100, 0.0}, Case{50, 100, 0.5}, Case{kGiB, 2 * kGiB - 1, 0.5},
                        Case{3 * kGiB, 5 * kGiB, 0.6}, Case{kGiB, 5 * kGiB, 0.2}, Case{5 * kGiB, 5 * kGiB, 1.0},
                        Case{6 * kGiB, 5 * kGiB, 1.0}, Case{INT64_MAX / 2, INT64_MAX, 0.5}}) {
    SCOPED_TRACE(std::to_string(c.value) + " of " + std::to_string(c.maximum));
    const BarSteps b = progressSteps(c.value, c.maximum);
    ASSERT_GT(b.maximum, 0);
    EXPECT_LE(b.maximum, INT32_MAX);
    EXPECT_LE(b.value, INT32_MAX);
    EXPECT_NEAR(double(std::min(b.value, b.maximum)) / double(b.maximum), c.shown, 1e-6);
  }
}

TEST(FtpProgramWindow, UnknownOperationShowsTheSyntaxAndOpensNoWindow) {
  ui::test::application();
  ui::test::ScriptedHost host;
  host.expectMessage("OVFTP Operation RemotePath LocalPath Host User Password OverwriteYN PassiveModeYN Port#",
                     ui::BUTTON::Ok);
  TempFolder folder;
  const std::string log = ftpLogFolder() + "/" + kFtpLog;
  std::remove(log.c_str());  // an earlier test's
  EXPECT_EQ(FtpProgram({"X", "a", "b", "127.0.0.1"}, folder.path()), -1);
  ASSERT_EQ(host.messages().size(), 1u);
  EXPECT_EQ(host.messages()[0].title, "Syntax");
  // The box says which value is which for an upload, as the program takes them (the upload of
  // ExitCodesAndTheResultLog: the local file second, the remote path third).
  EXPECT_NE(host.messages()[0].text.find("the local file, then the remote one, for an upload (U, P)"),
            std::string::npos)
      << host.messages()[0].text;
  EXPECT_TRUE(ui::openWindows().empty());
  EXPECT_FALSE(std::filesystem::exists(log)) << "a box said it";
  EXPECT_FALSE(folder.exists(kFtpLog));
}

TEST(FtpProgramWindow, ShowsProgressAndCancelEndsWithAFailure) {
  if (std::string why = FtpServer::unavailable(); !why.empty()) GTEST_SKIP() << why;
  FtpServer slow(8192);
  ASSERT_TRUE(slow.running()) << slow.error();
  slow.write("big.bin", std::string(400000, 'z'));
  ui::test::application();
  ui::test::ScriptedHost host;
  TempFolder local, folder, config;
  struct ConfigHome {  // the window's place is kept there; put back at the end
    std::string saved;
    bool had;
    explicit ConfigHome(const std::string& path) : had(::getenv("XDG_CONFIG_HOME") != nullptr) {
      if (had) saved = ::getenv("XDG_CONFIG_HOME");
      ::setenv("XDG_CONFIG_HOME", path.c_str(), 1);
    }
    ~ConfigHome() { had ? (void)::setenv("XDG_CONFIG_HOME", saved.c_str(), 1) : (void)::unsetenv("XDG_CONFIG_HOME"); }
  } configHome(config.path());
  int result = 1;
  const std::vector<std::string> args = {"D", "/big.bin", local.path(), "127.0.0.1", "probe", "pw", "Y", "Y",
                                         std::to_string(slow.port())};
  ui::test::runScript([&](ui::test::Driver& d) {
    d.later([&] { result = FtpProgram(args, folder.path()); });
    ui::test::WindowDriver w = d.waitWindow("FTPAction");
    EXPECT_EQ(w.title(), "FTP 127.0.0.1");
    // The display follows the timer while the bytes come.
    bool counting = false;
    for (int i = 0; i < 200 && !counting; ++i) {
      counting = w.text("?Bytes").find("/400000") != std::string::npos && w.text("?Bytes") != "0/400000";
      if (!counting) std::this_thread::sleep_for(50ms);
    }
    EXPECT_TRUE(counting) << w.text("?Bytes");
    EXPECT_EQ(w.text("?Status"), "Status - File 1 of 1");
    EXPECT_EQ(w.text("?StatusText"), "Downloading big.bin from 127.0.0.1");
    EXPECT_EQ(w.text("?Percent").back(), '%');
    EXPECT_NE(w.text("?Rate").find("k/s"), std::string::npos);

    host.expectMessage("Do you want to cancel this operation?", 2);  // No: the transfer goes on
    w.press("Cancel");
    EXPECT_TRUE(w.isOpen());
    host.expectMessage("Do you want to cancel this operation?", 2);  // Esc asks as Cancel does
    w.key("", ui::Key::Esc);
    std::this_thread::sleep_for(200ms);
    EXPECT_TRUE(w.isOpen());
    host.expectMessage("Do you want to cancel this operation?", 1);  // Yes
    w.press("Cancel");
    d.waitClosed(w);
  }, 60s);
  EXPECT_EQ(result, -1);
  EXPECT_EQ(rt::GETINI("FTPStatus", "Errorcode", "", ftpLogFolder() + "/" + kFtpLog), "Cancelled by the user");
  EXPECT_TRUE(local.list().empty()) << "no part of the download is left";
  EXPECT_NE(rt::GETINI("FTPAction", "Maximize", "", config.file("orvane/ovftp.INI")), "");
}

// The window closed by its title bar while the bytes come ends the run as a Cancel does: a
// failure, not a success, and no part of the download left.
TEST(FtpProgramWindow, ClosingTheWindowCancelsTheRun) {
  if (std::string why = FtpServer::unavailable(); !why.empty()) GTEST_SKIP() << why;
  FtpServer slow(8192);
  ASSERT_TRUE(slow.running()) << slow.error();
  slow.write("big.bin", std::string(400000, 'z'));
  ui::test::application();
  ui::test::ScriptedHost host;
  TempFolder local, folder;
  int result = 1;
  const std::vector<std::string> args = {"D", "/big.bin", local.path(), "127.0.0.1", "probe", "pw", "Y", "Y",
                                         std::to_string(slow.port())};
  ui::test::runScript([&](ui::test::Driver& d) {
    d.later([&] { result = FtpProgram(args, folder.path()); });
    ui::test::WindowDriver w = d.waitWindow("FTPAction");
    for (int i = 0; i < 200 && w.text("?StatusText").rfind("Downloading", 0) != 0; ++i)
      std::this_thread::sleep_for(25ms);
    EXPECT_EQ(w.text("?StatusText"), "Downloading big.bin from 127.0.0.1");
    w.close();
    d.waitClosed(w);
  }, 60s);
  EXPECT_EQ(result, -1);
  EXPECT_EQ(rt::GETINI("FTPStatus", "Errorcode", "", ftpLogFolder() + "/" + kFtpLog), "Cancelled by the user");
  EXPECT_TRUE(local.list().empty()) << "no part of the download is left";
}

// Whatever the run waits for — a name lookup that never answers (the test's resolver stalls names
// under ".stalled.invalid"), a server that greets and never answers the log-on, a whole-file
// download that crawls — the window takes its Cancel, and the run ends then as cancelled, not when
// the wait would have ended, with no part of a file left behind.
TEST(FtpProgramWindow, CancelActsWhileTheRunWaitsOnTheServer) {
  if (std::string why = FtpServer::unavailable(); !why.empty()) GTEST_SKIP() << why;
  ftplib::test::GreetingOnlyPort mute;
  ASSERT_NE(mute.port(), 0);
  FtpServer slow(4096);
  ASSERT_TRUE(slow.running()) << slow.error();
  slow.write("big.bin", std::string(400000, 'z'));  // over a minute and a half at that speed
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string waiting;  // the status while it waits
  } cases[] = {
      {"lookup", {"D", "/x.bin", "", "ftp.stalled.invalid", "probe", "pw", "Y", "Y", "21"},
       "Connecting to ftp.stalled.invalid"},
      {"log-on", {"D", "/x.bin", "", "127.0.0.1", "probe", "pw", "Y", "Y", std::to_string(mute.port())},
       "Logging on to server"},
      {"whole-file download", {"G", "/big.bin", "", "127.0.0.1", "probe", "pw", "Y", "Y", std::to_string(slow.port())},
       "Downloading "},
  };
  ui::test::application();
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    ui::test::ScriptedHost host;
    TempFolder local, folder;
    c.args[2] = local.path() + "/big.bin";
    int result = 1;
    ui::test::runScript([&](ui::test::Driver& d) {
      d.later([&] { result = FtpProgram(c.args, folder.path()); });
      ui::test::WindowDriver w = d.waitWindow("FTPAction");
      bool waiting = false;
      for (int i = 0; i < 200 && !waiting; ++i) {
        waiting = w.text("?StatusText").rfind(c.waiting, 0) == 0;
        if (!waiting) std::this_thread::sleep_for(25ms);
      }
      EXPECT_TRUE(waiting) << w.text("?StatusText");
      std::this_thread::sleep_for(300ms);
      host.expectMessage("Do you want to cancel this operation?", 1);  // Yes
      const auto pressed = std::chrono::steady_clock::now();
      w.press("Cancel");
      d.waitClosed(w);
      EXPECT_LT(std::chrono::steady_clock::now() - pressed, 10s) << "closed by the cancel, not by the wait's end";
    }, 60s);
    EXPECT_EQ(result, -1);
    EXPECT_EQ(rt::GETINI("FTPStatus", "Errorcode", "", ftpLogFolder() + "/" + kFtpLog), "Cancelled by the user");
    EXPECT_TRUE(local.list().empty()) << "no part of a download is left";
  }
}

// The window takes its Cancel while the server has not answered the connection: the run ends
// then, not after the 30 s time-out, and leaves no file behind.
TEST(FtpProgramWindow, CancelWhileConnectingEndsAtOnce) {
  ftplib::test::SilentPort silent;
  ASSERT_NE(silent.port(), 0);
  ui::test::application();
  ui::test::ScriptedHost host;
  TempFolder local, folder;
  int result = 1;
  const std::vector<std::string> args = {"D", "/x.bin", local.path(), "127.0.0.1", "probe", "pw", "Y", "Y",
                                         std::to_string(silent.port())};
  ui::test::runScript([&](ui::test::Driver& d) {
    d.later([&] { result = FtpProgram(args, folder.path()); });
    ui::test::WindowDriver w = d.waitWindow("FTPAction");
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(w.text("?StatusText"), "Connecting to 127.0.0.1");
    host.expectMessage("Do you want to cancel this operation?", 1);  // Yes
    const auto pressed = std::chrono::steady_clock::now();
    w.press("Cancel");
    d.waitClosed(w);
    EXPECT_LT(std::chrono::steady_clock::now() - pressed, 10s) << "closed by the cancel, not the time-out";
  }, 60s);
  EXPECT_EQ(result, -1);
  EXPECT_EQ(rt::GETINI("FTPStatus", "Errorcode", "", ftpLogFolder() + "/" + kFtpLog), "Cancelled by the user");
  EXPECT_TRUE(local.list().empty());
}

}  // namespace
}  // namespace ov::ftp
