// Start-up: the instance name of a data folder, and the program itself started twice on one data
// folder, with /ForceRun and on another folder.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "scheduler/program_body.h"
#include "scheduler/tests/data_fixture.h"

extern char** environ;

namespace ov::scheduler::testing {
namespace {

TEST(InstanceName, TheWholeFolderCaseKept) {
  const std::string name = instanceMutexName("/a/folder/name/longer/than/thirty/two/characters");
  ASSERT_EQ(name.size(), 38u);
  EXPECT_EQ(name.front(), '{');
  EXPECT_EQ(name[9], '-');
  EXPECT_EQ(name[37], '}');
  EXPECT_NE(instanceMutexName("/srv/Data"), instanceMutexName("/SRV/DATA"));
  EXPECT_NE(instanceMutexName("/a/folder/name/longer/than/thirty/two/characters/1"),
            instanceMutexName("/a/folder/name/longer/than/thirty/two/characters/2"));
}

// A started ov98 process, ended by SIGKILL when the guard ends.
struct Process {
  pid_t pid = -1;
  ~Process() {
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }
  // The exit code once it ended within `ms`; -1 while it still runs.
  int waitExit(int ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (::waitpid(pid, &status, WNOHANG) == pid) {
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
  }
};

class Ov98 : public DataFixture {
 protected:
  // `env` ("NAME=value") replaces those variables for this start only; `errors` takes its stderr.
  void start(Process& p, std::vector<std::string> args, const std::vector<std::string>& env = {},
             const std::string& errors = {}) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    if (!::getenv("XDG_RUNTIME_DIR")) ::setenv("XDG_RUNTIME_DIR", dir().c_str(), 1);
    args.insert(args.begin(), OV98_PATH);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> vars = env;
    for (char** e = environ; *e; ++e) {
      const std::string var = *e;
      bool replaced = false;
      for (const std::string& v : env) replaced = replaced || var.rfind(v.substr(0, v.find('=') + 1), 0) == 0;
      if (!replaced) vars.push_back(var);
    }
    std::vector<char*> envp;
    for (std::string& v : vars) envp.push_back(v.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    if (!errors.empty())
      ::posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int rc = ::posix_spawn(&p.pid, OV98_PATH, &actions, nullptr, argv.data(), envp.data());
    ::posix_spawn_file_actions_destroy(&actions);
    ASSERT_EQ(rc, 0);
  }
  // A data folder that already holds the data file, so the start asks for no folder.
  std::string dataFolder(const std::string& name) {
    const std::filesystem::path folder = dir() / name;
    std::filesystem::create_directories(folder);
    std::filesystem::create_directories(dir() / "config" / "orvane");
    std::ofstream(dir() / "config" / "orvane" / "OV98.INI") << "[Settings]\nLogEvents=1\n";
    if (!std::filesystem::exists(dir() / "RO97.ZEZ")) {
      EXPECT_EQ(files::Access_SCHEDULE.Open(), rt::Err::None);
      (void)files::Access_SCHEDULE.Close();
      for (db::File* f : files::dataFiles()) (void)f->close();
    }
    for (const char* part : {"RO97.ZEZ", "RO97.ZEZ-wal", "RO97.ZEZ-shm"})
      if (std::filesystem::exists(dir() / part)) std::filesystem::copy_file(dir() / part, folder / part);
    EXPECT_TRUE(std::filesystem::exists(folder / "RO97.ZEZ"));
    return folder.string();
  }
  static std::string read(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static bool waitFor(const std::function<bool()>& done, int ms = 15000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < deadline) {
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
};

TEST_F(Ov98, OneInstancePerDataFolder) {
  // A second folder whose name differs from the first only in case is a folder of its own.
  const std::string one = dataFolder("one"), two = dataFolder("ONE");
  const std::filesystem::path log = std::filesystem::path(one) / "OV_EVENT.LOG";
  Process first;
  start(first, {"PATH=" + one});
  ASSERT_TRUE(waitFor([&] { return read(log).find("Started") != std::string::npos; })) << "the first start runs";
  EXPECT_EQ(read(std::filesystem::path(one) / "MUTEX.TMP").find("Normal Exit=False") != std::string::npos, true);

  Process second;
  start(second, {"PATH=" + one});
  EXPECT_EQ(second.waitExit(10000), 0) << "a second start on the same folder hands over and ends";
  EXPECT_EQ(first.waitExit(0), -1) << "the first goes on";
  // The same folder through a link, named with a closing "/": the same program.
  std::filesystem::create_directory_symlink(one, dir() / "link");
  Process linked;
  start(linked, {"PATH=" + (dir() / "link").string() + "/"});
  EXPECT_EQ(linked.waitExit(10000), 0) << "a start through a link hands over and ends";
  EXPECT_EQ(first.waitExit(0), -1) << "the first goes on";

  Process forced, other;
  start(forced, {"PATH=" + one, "/ForceRun"});
  start(other, {"PATH=" + two});
  EXPECT_TRUE(waitFor([&] {
    std::string text = read(log);
    return text.find("Started") != text.rfind("Started");
  })) << "/ForceRun runs beside the first";
  EXPECT_TRUE(waitFor([&] { return read(std::filesystem::path(two) / "OV_EVENT.LOG").find("Started") != std::string::npos; }))
      << "another data folder has an instance of its own";
  EXPECT_EQ(forced.waitExit(0), -1);
  EXPECT_EQ(other.waitExit(0), -1);
}

// The one-instance lock of a session lives in its runtime folder; a start from another session
// (another runtime folder, another temporary folder) is kept out by the lock in the data folder.
TEST_F(Ov98, OneInstancePerDataFolderAcrossSessions) {
  const std::string one = std::filesystem::canonical(dataFolder("one")).string();
  const std::filesystem::path log = std::filesystem::path(one) / "OV_EVENT.LOG";
  auto starts = [&] {
    const std::string text = read(log);
    size_t n = 0;
    for (size_t at = text.find("Started"); at != std::string::npos; at = text.find("Started", at + 1)) ++n;
    return n;
  };
  Process first;
  start(first, {"PATH=" + one});
  ASSERT_TRUE(waitFor([&] { return starts() == 1; })) << "the first start runs";

  for (const char* session : {"run2", "run3", "tmp3"}) std::filesystem::create_directories(dir() / session);
  // Same user, another runtime folder: the first is still reached and raised.
  Process same;
  start(same, {"PATH=" + one}, {"XDG_RUNTIME_DIR=" + (dir() / "run2").string()});
  EXPECT_EQ(same.waitExit(10000), 0) << "hands over to the first and ends";

  // Nothing of the first's session in reach: refused with a message naming the folder.
  Process other;
  const std::string errors = (dir() / "other.err").string();
  start(other,
        {"PATH=" + one},
        {"XDG_RUNTIME_DIR=" + (dir() / "run3").string(), "TMPDIR=" + (dir() / "tmp3").string(), "OV_UNATTENDED=1"},
        errors);
  EXPECT_NE(other.waitExit(10000), -1) << "the refused start ends";
  EXPECT_NE(read(errors).find("Orvane already runs on the data folder " + one), std::string::npos) << read(errors);

  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(starts(), 1u) << "no second program worked on the folder";
  EXPECT_EQ(first.waitExit(0), -1) << "the first goes on";
}

// A data folder whose path is 300 bytes, below a parent whose path ends at byte 254: the program
// keeps to the folder across its ticks and makes every file there, none in the parent (where a
// name cut at 255 bytes would lead).
TEST_F(Ov98, ALongDataFolderPathHoldsEveryFileMadeFromIt) {
  namespace fs = std::filesystem;
  fs::path parent = dir();
  while (parent.string().size() < 254) {
    const size_t room = 254 - parent.string().size() - 1;
    parent /= std::string(room > 100 && room < 102 ? 50 : std::min<size_t>(room, 100), 'p');
  }
  ASSERT_EQ(parent.string().size(), 254u);
  const fs::path folder = parent / std::string(300 - 255, 'd');
  fs::create_directories(folder);
  fs::copy_file(dataFolder("seed") + "/RO97.ZEZ", folder / "RO97.ZEZ");
  const fs::path log = folder / "OV_EVENT.LOG";
  Process p;
  start(p, {"PATH=" + folder.string()});
  ASSERT_TRUE(waitFor([&] { return read(log).find("Started") != std::string::npos; })) << "the program runs";
  std::this_thread::sleep_for(std::chrono::seconds(4));  // ticks, which keep the current folder on the data folder
  ASSERT_EQ(::kill(p.pid, SIGTERM), 0);
  EXPECT_EQ(p.waitExit(20000), 0);
  std::vector<std::string> inParent;
  for (const auto& e : fs::directory_iterator(parent)) inParent.push_back(e.path().filename().string());
  EXPECT_EQ(inParent, std::vector<std::string>{folder.filename().string()}) << "nothing was made beside the folder";
  for (const char* name : {"OVCLPBRD.TPS", "POSITION.INI", "MUTEX.TMP"}) EXPECT_TRUE(fs::exists(folder / name)) << name;
  EXPECT_NE(read(folder / "MUTEX.TMP").find("Normal Exit=True"), std::string::npos);
  EXPECT_EQ(read(log).find("Data path changed"), std::string::npos) << read(log);
}

TEST_F(Ov98, StartAfterAnAbnormalEndIsLogged) {
  const std::string one = dataFolder("one");
  const std::filesystem::path log = std::filesystem::path(one) / "OV_EVENT.LOG";
  {
    Process killed;
    start(killed, {"PATH=" + one});
    ASSERT_TRUE(waitFor([&] { return read(log).find("Started") != std::string::npos; }));
  }  // SIGKILL: no clean-exit mark
  Process again;
  start(again, {"PATH=" + one});
  EXPECT_TRUE(waitFor([&] { return read(log).find("Abnormal termination detected") != std::string::npos; }));
}

TEST_F(Ov98, TheEndOfTheSessionEndsTheProgramCleanly) {
  const std::string one = dataFolder("one");
  const std::filesystem::path log = std::filesystem::path(one) / "OV_EVENT.LOG";
  Process p;
  start(p, {"PATH=" + one});
  ASSERT_TRUE(waitFor([&] { return read(log).find("Started") != std::string::npos; }));
  ASSERT_EQ(::kill(p.pid, SIGTERM), 0);  // what the session manager sends at log-off
  EXPECT_EQ(p.waitExit(20000), 0) << "the frame closes a few seconds later";
  EXPECT_NE(read(std::filesystem::path(one) / "MUTEX.TMP").find("Normal Exit=True"), std::string::npos);
  EXPECT_NE(read(log).find("Exit Orvane 2003"), std::string::npos);
}

// The backup program's restore into the data folder ov98 works on: ov98 closes its data for it
// and, once the restored files are in place, goes on in the same process with the restored file
// open; ended as ever afterwards, it ends cleanly.
TEST_F(Ov98, ARestoreWhileTheProgramRunsHasItGoOnWithTheRestoredData) {
  const std::string one = std::filesystem::canonical(dataFolder("one")).string();
  auto qmtback = [&](const std::string& args, std::string& out) {
    out.clear();
    FILE* pipe = ::popen(("cd '" + dir().string() + "' && " + QMTBACK_PATH + " " + args + " 2>&1").c_str(), "r");
    if (!pipe) return -1;
    char buf[512];
    while (std::fgets(buf, sizeof buf, pipe)) out += buf;
    const int status = ::pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  // The data file this process holds open, by inode; 0 when none.
  auto openDataFile = [&](pid_t pid) -> ino_t {
    std::error_code ec;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
      struct stat st {};
      if (std::filesystem::read_symlink(fd.path(), ec).string() == one + "/RO97.ZEZ" &&
          ::stat(fd.path().c_str(), &st) == 0)
        return st.st_ino;
    }
    return 0;
  };
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  std::string out;
  ASSERT_EQ(qmtback("BACKUP=one.zip PATH=" + one, out), 0) << out;
  struct stat before {};
  ASSERT_EQ(::stat((one + "/RO97.ZEZ").c_str(), &before), 0);

  Process p;
  start(p, {"PATH=" + one});
  ASSERT_TRUE(waitFor([&] { return openDataFile(p.pid) == before.st_ino; })) << "ov98 works on the data file";
  EXPECT_EQ(qmtback("RESTORE=one.zip PATH=" + one, out), 0) << out;
  struct stat after {};
  ASSERT_EQ(::stat((one + "/RO97.ZEZ").c_str(), &after), 0);
  EXPECT_NE(after.st_ino, before.st_ino) << "restored";
  EXPECT_TRUE(waitFor([&] { return openDataFile(p.pid) == after.st_ino; }))
      << "the same process works on the restored file";
  EXPECT_EQ(p.waitExit(0), -1) << "ov98 goes on";
  // Its frame is up again once it marks the run as not yet ended cleanly.
  ASSERT_TRUE(waitFor([&] {
    return read(std::filesystem::path(one) / "MUTEX.TMP").find("Normal Exit=False") != std::string::npos;
  }));

  ASSERT_EQ(::kill(p.pid, SIGTERM), 0);
  EXPECT_EQ(p.waitExit(20000), 0);
  EXPECT_NE(read(std::filesystem::path(one) / "MUTEX.TMP").find("Normal Exit=True"), std::string::npos);
}

TEST_F(Ov98, FrameReopensWhereItWasLeftAndKeepsItsPlaceInTheDataFolder) {
  const std::string one = dataFolder("one");
  const std::filesystem::path log = std::filesystem::path(one) / "OV_EVENT.LOG";
  const std::filesystem::path positions = std::filesystem::path(one) / "POSITION.INI";
  // The test screen is 800 x 600; the frame, as wide as its toolbar, lies wholly on it from x 13
  // (a frame that would run off the screen is brought onto it at the start).
  std::ofstream(positions) << "[Main]\nMaximize=No\nXPos=013\nYPos=044\nHeight=0200\nWidth=0400\n";
  Process p;
  start(p, {"PATH=" + one});
  ASSERT_TRUE(waitFor([&] { return read(log).find("Started") != std::string::npos; }));
  ASSERT_EQ(::kill(p.pid, SIGTERM), 0);
  ASSERT_EQ(p.waitExit(20000), 0);
  // Written again at the close, with the place it was given at the start (the windows opened at
  // the start keep theirs in sections of their own after it).
  const std::string written = read(positions);
  EXPECT_EQ(written.substr(0, written.find("\n[")), "[Main]\nMaximize=No\nXPos=13\nYPos=44\nHeight=200\nWidth=400");
  EXPECT_FALSE(std::filesystem::exists(dir() / "config" / "orvane" / "POSITION.INI"));
}

TEST_F(Ov98, BesideTheServiceProgramEachUserKeepsOwnPositions) {
  const std::string one = dataFolder("one");
  const std::filesystem::path log = std::filesystem::path(one) / "OV_EVENT.LOG";
  // A copy of the program in a folder that also holds the service program.
  const std::filesystem::path programs = dir() / "programs";
  std::filesystem::create_directories(programs);
  std::filesystem::copy_file(OV98_PATH, programs / "ov98");
  std::ofstream(programs / "OVNT.EXE") << "";
  std::ofstream(std::filesystem::path(one) / "joe POSITION.INI") << "[Main]\nMaximize=No\nXPos=033\nYPos=044\n";
  Process p;
  {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    if (!::getenv("XDG_RUNTIME_DIR")) ::setenv("XDG_RUNTIME_DIR", dir().c_str(), 1);
    std::string program = (programs / "ov98").string(), path = "PATH=" + one, user = "User=joe";
    std::vector<char*> argv{program.data(), path.data(), user.data(), nullptr};
    ASSERT_EQ(::posix_spawn(&p.pid, program.c_str(), nullptr, nullptr, argv.data(), environ), 0);
  }
  ASSERT_TRUE(waitFor([&] { return read(log).find("Started") != std::string::npos; }));
  ASSERT_EQ(::kill(p.pid, SIGTERM), 0);
  ASSERT_EQ(p.waitExit(20000), 0);
  const std::string own = read(std::filesystem::path(one) / "joe POSITION.INI");
  EXPECT_EQ(own.rfind("[Main]\nMaximize=No\nXPos=33\nYPos=44\n", 0), 0u) << own;
  // The shared file keeps no window places (the day list's column layout lives there, as for
  // every user).
  EXPECT_EQ(read(std::filesystem::path(one) / "POSITION.INI").find("[Main]"), std::string::npos);
}

}  // namespace
}  // namespace ov::scheduler::testing
