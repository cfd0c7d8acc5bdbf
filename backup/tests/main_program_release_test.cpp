// A restore by the qmtback program into a folder where the main program runs: the main program
// (this process plays it: the folder's lock, the folder as its working folder, its channel) is
// asked to let go of the data. What it answers decides: "released" lets the restore go ahead and
// hears "reopen" only once the restored files are in place; "busy" (another restore), "waiting"
// (a question or notice of its is open), "scripts" (a script of its runs), or a program that hangs
// up without an answer, leave every file as it was and say why. A restore whose result is shown tells it only once the main program is back.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "backup/backup_runner.h"
#include "backup/tests/test_util.h"
#include "platform/os/instance_lock.h"
#include "platform/os/win_msg.h"
#include "platform/rt/command_line.h"
#include "platform/rt/ini.h"
#include "platform/ui/testing/driver.h"
#include "platform/ui/testing/scripted_host.h"

using namespace ov::backup::test;
using ov::os::InstanceLock;

namespace {

// The main program's end of the channel: takes one connection, reads its request, answers, and
// notes what the data file held when the requester said it was done.
class MainProgramChannel {
 public:
  MainProgramChannel(const std::string& path, std::string answer, fs::path dataFile)
      : m_answer(std::move(answer)), m_dataFile(std::move(dataFile)) {
    m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, path.c_str(), sizeof(a.sun_path) - 1);
    ::unlink(path.c_str());
    m_listening = m_fd >= 0 && ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0 && ::listen(m_fd, 1) == 0;
    m_path = path;
    if (m_listening) m_thread = std::thread([this] { serve(); });
  }
  ~MainProgramChannel() {
    if (m_thread.joinable()) m_thread.join();
    if (m_fd >= 0) ::close(m_fd);
    ::unlink(m_path.c_str());
  }
  bool listening() const { return m_listening; }
  void finish() {
    if (m_thread.joinable()) m_thread.join();
  }
  std::string request, goOn, dataAtGoOn;

 private:
  static std::string line(int fd) {
    std::string s;
    char c;
    while (::recv(fd, &c, 1, 0) == 1 && c != '\n') s += c;
    return s;
  }
  void serve() {
    const int peer = ::accept(m_fd, nullptr, nullptr);
    if (peer < 0) return;
    request = line(peer);
    if (m_answer.empty()) {  // hangs up unanswered
      ::close(peer);
      return;
    }
    (void)::send(peer, m_answer.data(), m_answer.size(), MSG_NOSIGNAL);
    goOn = line(peer);  // "reopen" (a tab, the archive, a tab, the settings), or nothing when the connection ends
    dataAtGoOn = readFile(m_dataFile);
    ::close(peer);
  }
  std::string m_answer, m_path;
  fs::path m_dataFile;
  int m_fd = -1;
  bool m_listening = false;
  std::thread m_thread;
};

TEST(MainProgramRelease, TheRestoreGoesAheadOnlyWhenTheMainProgramLetGo) {
  struct Case {
    const char* answer;  // what the main program says to "release"; empty: it hangs up
    int exitCode;
    const char* said;    // in qmtback's output
    bool restored;
  };
  const Case cases[] = {
      {"released\n", 0, "", true},
      {"busy\n", 1, "is closing its data for another restore", false},
      {"waiting\n", 1, "is waiting: one of its windows or notices for an answer, or a task for its program", false},
      {"scripts\n", 1, "is running a script, whose steps the restore would cut", false},
      {"", 1, "did not close its windows and data files in time", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    Scratch scratch;
    const fs::path data = scratch.work() / "data";
    makeDataFile(data / "RO97.ZEZ", "old RO97.ZEZ");
    makeDataFile(data / "OVACTN", "old OVACTN");
    const std::string env = "cd '" + scratch.work().string() + "' && XDG_CONFIG_HOME='" +
                            (scratch.root() / "config").string() + "' QT_QPA_PLATFORM=offscreen timeout 60 " +
                            std::string(OV_BIN_DIR) + "/qmtback ";
    int status = -1;
    std::string out = run(env + "BACKUP=old.zip PATH=data", &status);
    ASSERT_EQ(status, 0) << out;
    writeFile(data / "RO97.ZEZ", "changed RO97.ZEZ");

    const std::string folder = fs::canonical(data).string();
    fs::current_path(data);  // the main program works in its data folder
    InstanceLock mainProgram;
    ASSERT_EQ(mainProgram.acquire(InstanceLock::dataFolderName(folder)), ov::os::winerr::kSuccess);
    MainProgramChannel channel(InstanceLock::channelPath(InstanceLock::dataFolderName(folder)), c.answer,
                               data / "RO97.ZEZ");
    ASSERT_TRUE(channel.listening());
    out = run(env + "RESTORE=old.zip PATH=data", &status);
    channel.finish();
    fs::current_path(scratch.work());

    EXPECT_EQ(channel.request, "release");
    EXPECT_EQ(status, c.exitCode) << out;
    EXPECT_NE(out.find(c.said), std::string::npos) << out;
    if (c.restored) {
      EXPECT_EQ(tagIn(data / "RO97.ZEZ"), "old RO97.ZEZ");
      // Told to go on, with the archive restored for its event log (no settings replaced), the
      // main program finds the restored file in place.
      EXPECT_EQ(channel.goOn, "reopen\t" + (scratch.work() / "old.zip").lexically_normal().string() + "\t");
      EXPECT_EQ(channel.dataAtGoOn, readFile(data / "RO97.ZEZ"));
    } else {
      EXPECT_EQ(readFile(data / "RO97.ZEZ"), "changed RO97.ZEZ");
      EXPECT_NE(out.find("Nothing was restored."), std::string::npos) << out;
    }
    // The scheduler, which started the run for a script's step, finds the reason whole.
    const std::string result = (scratch.root() / "config" / "orvane" / "QMTBACK.LOG").string();
    const std::string error = ov::rt::GETINI("Result", "Error", "", result);
    EXPECT_NE(ov::rt::GETINI("Result", "Pid", "", result), "") << readFile(result);
    EXPECT_EQ(error.empty(), c.restored) << error;
    if (!c.restored) {
      EXPECT_NE(error.find(c.said), std::string::npos) << error;
      EXPECT_TRUE(error.ends_with("Nothing was restored.")) << error;
    }
  }
}

// An archive that is no backup of the data folder is refused before the main program working on
// the folder hears of the restore: it goes on as it was (its scripts, its open notices). A quiet
// restore that replaces another user's settings says so where the scheduler reads it.
TEST(MainProgramRelease, ARefusedArchiveLeavesTheMainProgramAlone) {
  Scratch scratch;
  const fs::path data = scratch.work() / "data";
  makeDataFile(data / "RO97.ZEZ", "mine RO97.ZEZ");
  putSettings(data / "RO97.ZEZ", {{"Host", "smtp.mine.example"}, {"Sender", "me@mine.example"}});
  const fs::path src = scratch.work() / "src";
  writeFile(src / "notes.txt", "notes\n");
  makeDataFile(src / "RO97.ZEZ", "theirs RO97.ZEZ");
  putSettings(src / "RO97.ZEZ", {{"Host", "smtp.theirs.example"}, {"Sender", "them@theirs.example"}});
  int status = -1;
  std::string out = run("cd '" + src.string() + "' && zip -q -X ../notes.zip notes.txt && zip -q -X ../theirs.zip RO97.ZEZ",
                        &status);
  ASSERT_EQ(status, 0) << out;
  const std::string env = "cd '" + scratch.work().string() + "' && XDG_CONFIG_HOME='" +
                          (scratch.root() / "config").string() + "' QT_QPA_PLATFORM=offscreen timeout 60 " +
                          std::string(OV_BIN_DIR) + "/qmtback ";
  const std::string result = (scratch.root() / "config" / "orvane" / "QMTBACK.LOG").string();

  const std::string folder = fs::canonical(data).string();
  fs::current_path(data);
  InstanceLock mainProgram;
  ASSERT_EQ(mainProgram.acquire(InstanceLock::dataFolderName(folder)), ov::os::winerr::kSuccess);
  {
    MainProgramChannel channel(InstanceLock::channelPath(InstanceLock::dataFolderName(folder)), "released\n",
                               data / "RO97.ZEZ");
    ASSERT_TRUE(channel.listening());
    out = run(env + "RESTORE=notes.zip PATH=data", &status);
    // The channel's first caller is this test, not the backup program.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    const std::string path = InstanceLock::channelPath(InstanceLock::dataFolderName(folder));
    std::strncpy(a.sun_path, path.c_str(), sizeof(a.sun_path) - 1);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0);
    (void)::send(fd, "test\n", 5, MSG_NOSIGNAL);
    ::close(fd);
    channel.finish();
    EXPECT_EQ(channel.request, "test") << "the main program was asked to let go for a refused archive";
    EXPECT_EQ(status, 1) << out;
    EXPECT_EQ(tagIn(data / "RO97.ZEZ"), "mine RO97.ZEZ");
    EXPECT_NE(ov::rt::GETINI("Result", "Error", "", result).find("it holds no data file of Orvane"), std::string::npos)
        << readFile(result);
  }
  {
    MainProgramChannel channel(InstanceLock::channelPath(InstanceLock::dataFolderName(folder)), "released\n",
                               data / "RO97.ZEZ");
    out = run(env + "RESTORE=theirs.zip PATH=data", &status);
    channel.finish();
    EXPECT_EQ(channel.request, "release");
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(tagIn(data / "RO97.ZEZ"), "theirs RO97.ZEZ");
    EXPECT_EQ(ov::rt::GETINI("Result", "Error", "", result), "");
    EXPECT_NE(ov::rt::GETINI("Result", "Note", "", result)
                  .find("replaced settings of the data in " + folder +
                        " with its own: the e-mail account (me@mine.example on smtp.mine.example)."),
              std::string::npos)
        << readFile(result);
  }
  fs::current_path(scratch.work());
}

// The main program through a restore: lets go, ends its channel with its run, and starts again a
// moment later on a new channel, where it answers "ready" once its frame shows.
class RestartingMainProgram {
 public:
  explicit RestartingMainProgram(std::string path) : m_path(std::move(path)) {
    m_fd = listenOn(m_path);
    if (m_fd >= 0) m_thread = std::thread([this] { serve(); });
  }
  ~RestartingMainProgram() {
    if (m_thread.joinable()) m_thread.join();
    ::unlink(m_path.c_str());
  }
  bool listening() const { return m_fd >= 0; }
  std::string request, goOn, asked;
  std::atomic<bool> back{false};

 private:
  static int listenOn(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, path.c_str(), sizeof(a.sun_path) - 1);
    ::unlink(path.c_str());
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 || ::listen(fd, 1) != 0) {
      if (fd >= 0) ::close(fd);
      return -1;
    }
    return fd;
  }
  static std::string line(int fd) {
    std::string s;
    char c;
    while (::recv(fd, &c, 1, 0) == 1 && c != '\n') s += c;
    return s;
  }
  static int acceptWithin(int fd, int ms) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, ms) == 1 ? ::accept(fd, nullptr, nullptr) : -1;
  }
  void serve() {
    int peer = acceptWithin(m_fd, 20000);
    if (peer < 0) return;
    request = line(peer);
    (void)::send(peer, "released\n", 9, MSG_NOSIGNAL);
    goOn = line(peer);
    ::close(peer);
    ::close(m_fd);  // the old run's channel goes with it
    ::unlink(m_path.c_str());
    std::this_thread::sleep_for(std::chrono::milliseconds(400));  // starting again
    m_fd = listenOn(m_path);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));  // the frame comes up
    peer = m_fd < 0 ? -1 : acceptWithin(m_fd, 20000);
    if (peer >= 0) {
      asked = line(peer);
      back = true;
      (void)::send(peer, "ready\n", 6, MSG_NOSIGNAL);
      ::close(peer);
    }
    if (m_fd >= 0) ::close(m_fd);
  }
  std::string m_path;
  int m_fd = -1;
  std::thread m_thread;
};

// Notes, at each box, whether the main program was back by then.
class HostSeeingTheMainProgram : public ov::ui::test::ScriptedHost {
 public:
  explicit HostSeeingTheMainProgram(const std::atomic<bool>& back) : m_back(back) {}
  int message(const ov::ui::MessageRequest& request) override {
    backAtBox.push_back(m_back.load());
    return ScriptedHost::message(request);
  }
  std::vector<bool> backAtBox;

 private:
  const std::atomic<bool>& m_back;
};

TEST(MainProgramRelease, TheRestoredBoxComesOnceTheMainProgramIsBack) {
  ov::ui::test::application();
  Scratch scratch;
  const fs::path data = scratch.work() / "data";
  makeDataFile(data / "RO97.ZEZ", "old RO97.ZEZ");
  int status = -1;
  const std::string out = run("cd '" + scratch.work().string() + "' && zip -q old.zip -j data/RO97.ZEZ", &status);
  ASSERT_EQ(status, 0) << out;
  writeFile(data / "RO97.ZEZ", "changed RO97.ZEZ");

  const std::string folder = fs::canonical(data).string();
  fs::current_path(data);  // the main program works in its data folder
  InstanceLock mainProgram;
  ASSERT_EQ(mainProgram.acquire(InstanceLock::dataFolderName(folder)), ov::os::winerr::kSuccess);
  RestartingMainProgram program(InstanceLock::channelPath(InstanceLock::dataFolderName(folder)));
  ASSERT_TRUE(program.listening());
  {
    HostSeeingTheMainProgram host(program.back);
    host.expectMessage("Files were restored successfully.", ov::ui::BUTTON::Ok);
    ov::rt::setCommandLine("qmtback RESTORE=" + (scratch.work() / "old.zip").string() + " PATH=" + folder + " /V");
    EXPECT_EQ(ov::backup::RestoreOperation(ov::backup::MainSetup(ov::backup::readRunnerCommand()).restore).RunNow(),
              ov::backup::kExitSucceeded);
    EXPECT_EQ(host.backAtBox, std::vector<bool>{true}) << "the box came before the main program was back";
  }
  fs::current_path(scratch.work());
  EXPECT_EQ(program.request, "release");
  EXPECT_EQ(program.goOn, "reopen\t" + (scratch.work() / "old.zip").string() + "\t");
  EXPECT_EQ(program.asked, "ready");
  EXPECT_EQ(tagIn(data / "RO97.ZEZ"), "old RO97.ZEZ");
}

// The user's own backup, then the system lock switched on, then a restore of that backup: the
// question names the settings that differ without telling where the backup came from, which it
// cannot know. A main program that cannot let go of the data (a script of its runs) says so
// first, and nothing is asked: a Yes could only lead to "Nothing was restored".
TEST(MainProgramRelease, TheSettingsQuestionComesOnlyOnceTheMainProgramCouldLetGo) {
  ov::ui::test::application();
  Scratch scratch;
  const fs::path data = scratch.work() / "data";
  makeDataFile(data / "RO97.ZEZ", "mine RO97.ZEZ");
  putSettings(data / "RO97.ZEZ", {{"SysLock", "0"}, {"SysPwd", ""}});
  int status = -1;
  const std::string out = run("cd '" + scratch.work().string() + "' && zip -q mine.zip -j data/RO97.ZEZ", &status);
  ASSERT_EQ(status, 0) << out;
  putSettings(data / "RO97.ZEZ", {{"SysLock", "1"}, {"SysPwd", "secret"}});
  const std::string before = readFile(data / "RO97.ZEZ");
  const std::string folder = fs::canonical(data).string();
  ov::backup::RestoreJob job;
  job.folder = folder;
  job.archive = (scratch.work() / "mine.zip").string();

  fs::current_path(data);  // the main program works in its data folder
  {
    InstanceLock mainProgram;
    ASSERT_EQ(mainProgram.acquire(InstanceLock::dataFolderName(folder)), ov::os::winerr::kSuccess);
    MainProgramChannel channel(InstanceLock::channelPath(InstanceLock::dataFolderName(folder)), "scripts\n",
                               data / "RO97.ZEZ");
    ASSERT_TRUE(channel.listening());
    ov::ui::test::ScriptedHost host;
    host.expectMessage("is running a script, whose steps the restore would cut", ov::ui::BUTTON::Ok);
    EXPECT_EQ(ov::backup::RestoreOperation(job).RunNow(), ov::backup::kExitFailed);
    channel.finish();
    EXPECT_FALSE(host.pending());
    EXPECT_EQ(channel.request, "ask") << "asked whether it could let go, and never to let go";
    EXPECT_EQ(readFile(data / "RO97.ZEZ"), before);
  }
  {
    ov::ui::test::ScriptedHost host;
    host.expectMessage("holds other settings than the data in " + folder + " has now. Restoring it replaces, with "
                       "the backup's:\n    the system lock and its password\n",
                       ov::ui::BUTTON::No);
    host.expectMessage("Nothing was restored", ov::ui::BUTTON::Ok);
    EXPECT_EQ(ov::backup::RestoreOperation(job).RunNow(), ov::backup::kExitCancelled);
    EXPECT_FALSE(host.pending());
    ASSERT_FALSE(host.messages().empty());
    EXPECT_EQ(host.messages()[0].text.find("another user"), std::string::npos) << host.messages()[0].text;
    EXPECT_EQ(readFile(data / "RO97.ZEZ"), before);
  }
  fs::current_path(scratch.work());
}

}  // namespace
