// The download and process-kill stand-ins, run as the script steps run them.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/rt/testing/server_port.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct TempDir {
  fs::path path;
  TempDir() {
    std::string t = (fs::temp_directory_path() / "ov-tools-XXXXXX").string();
    path = ::mkdtemp(t.data());
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

pid_t spawn(const std::vector<std::string>& args, const std::string& folder = {}) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&fa, folder.c_str());
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  return pid;
}

int run(const std::vector<std::string>& args) {
  const pid_t pid = spawn(args);
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool answers(int port) {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(uint16_t(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(s);
  return ok;
}

// python3's http.server on loopback, serving `folder`; stopped by pid.
struct HttpServer {
  pid_t pid = -1;
  int port = 0;
  explicit HttpServer(const fs::path& folder) {
    // Another test's server may take the port first: this one then ends, and starts on another.
    for (int attempt = 0; attempt < 5; ++attempt) {
      port = ov::testing::freeLoopbackPort();
      pid = spawn({"/usr/bin/python3", "-m", "http.server", "--bind", "127.0.0.1", std::to_string(port)}, folder);
      if (pid <= 0) return;
      const ov::testing::Listening state = ov::testing::waitListening(pid, uint16_t(port), std::chrono::seconds(60));
      if (state == ov::testing::Listening::Yes) return;
      if (state == ov::testing::Listening::TimedOut) return;
      pid = -1;  // ended, and reaped
    }
  }
  ~HttpServer() {
    if (pid > 0) {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
  }
  std::string url(const std::string& name) const { return "http://127.0.0.1:" + std::to_string(port) + "/" + name; }
};

std::string readAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(HttpGet, DownloadsWholeFilesAndLeavesNothingOnFailure) {
  TempDir served, out;
  std::string body(300000, 'x');
  for (size_t i = 0; i < body.size(); i += 97) body[i] = char('a' + i % 26);
  std::ofstream(served.path / "data.bin", std::ios::binary) << body;
  HttpServer server(served.path);
  ASSERT_TRUE(answers(server.port));

  EXPECT_EQ(run({OV_HTTPGET, server.url("data.bin"), (out.path / "got.bin").string(), "/AUTO"}), 0);
  EXPECT_EQ(readAll(out.path / "got.bin"), body);
  // A file named in another case is another file: Got.bin is made, got.bin is left as it was.
  std::ofstream(served.path / "small.txt") << "small";
  EXPECT_EQ(run({OV_HTTPGET, server.url("small.txt"), (out.path / "Got.bin").string(), "/AUTO"}), 0);
  EXPECT_EQ(readAll(out.path / "Got.bin"), "small");
  EXPECT_EQ(readAll(out.path / "got.bin"), body);
  fs::remove(out.path / "Got.bin");

  struct Case {
    const char* name;
    std::vector<std::string> args;
    int exitCode;
    fs::path absent;
  };
  const Case cases[] = {
      {"missing page", {OV_HTTPGET, server.url("none.txt"), (out.path / "none.txt").string(), "/AUTO"}, 2,
       out.path / "none.txt"},
      {"no server", {OV_HTTPGET, "http://127.0.0.1:1/x", (out.path / "x.txt").string(), "/AUTO"}, 2, out.path / "x.txt"},
      {"missing folder", {OV_HTTPGET, server.url("data.bin"), (out.path / "no/such/d.bin").string()}, 3,
       out.path / "no"},
      {"no file named", {OV_HTTPGET, server.url("data.bin"), "/AUTO"}, 1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(run(c.args), c.exitCode);
    if (!c.absent.empty()) {
      EXPECT_FALSE(fs::exists(c.absent));
    }
  }
  // Only got.bin: no temporary file is left behind by the failures.
  EXPECT_EQ(std::distance(fs::directory_iterator(out.path), fs::directory_iterator()), 1);
}

TEST(HttpGet, FailedDownloadKeepsThePreviousFile) {
  TempDir served, out;
  HttpServer server(served.path);
  ASSERT_TRUE(answers(server.port));
  std::ofstream(out.path / "keep.txt") << "before";
  EXPECT_EQ(run({OV_HTTPGET, server.url("gone.txt"), (out.path / "keep.txt").string(), "/AUTO"}), 2);
  EXPECT_EQ(readAll(out.path / "keep.txt"), "before");
}

// What the target's name stands for on Linux: a link is written through (the link stays), a named
// pipe is refused with nothing written, a name as long as a folder holds is taken, and a replaced
// file keeps its permissions.
TEST(HttpGet, WritesThroughLinksRefusesPipesAndTakesLongNames) {
  TempDir served, out;
  std::ofstream(served.path / "new.txt") << "new";
  HttpServer server(served.path);
  ASSERT_TRUE(answers(server.port));
  const auto get = [&](const fs::path& to) { return run({OV_HTTPGET, server.url("new.txt"), to.string(), "/AUTO"}); };

  std::ofstream(out.path / "real.txt") << "old";
  fs::permissions(out.path / "real.txt", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  fs::create_symlink("real.txt", out.path / "link.txt");
  EXPECT_EQ(get(out.path / "link.txt"), 0);
  EXPECT_TRUE(fs::is_symlink(out.path / "link.txt"));
  EXPECT_EQ(readAll(out.path / "real.txt"), "new");
  EXPECT_EQ(fs::status(out.path / "real.txt").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

  fs::create_symlink("made.txt", out.path / "dangling.txt");
  EXPECT_EQ(get(out.path / "dangling.txt"), 0);
  EXPECT_TRUE(fs::is_symlink(out.path / "dangling.txt"));
  EXPECT_EQ(readAll(out.path / "made.txt"), "new");

  ASSERT_EQ(::mkfifo((out.path / "pipe").c_str(), 0600), 0);
  EXPECT_EQ(get(out.path / "pipe"), 3);
  EXPECT_TRUE(fs::is_fifo(out.path / "pipe"));

  const std::string longName = std::string(248, 'n') + ".txt";  // 252 bytes: a folder holds 255
  EXPECT_EQ(get(out.path / longName), 0);
  EXPECT_EQ(readAll(out.path / longName), "new");

  // No temporary file is left: real, link, dangling, made, pipe and the long one.
  EXPECT_EQ(std::distance(fs::directory_iterator(out.path), fs::directory_iterator()), 6);
}

// A server on loopback that takes the request and then keeps silent: before its answer, or after
// the headers and half of the file.
const char kSilentServer[] = R"(import socket, sys, time
s = socket.socket()
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(('127.0.0.1', int(sys.argv[1])))
s.listen(5)
held = []
while True:
    c, _ = s.accept()
    c.recv(65536)
    if sys.argv[2] == 'half':
        c.sendall(b'HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n' + b'y' * 50000)
    held.append(c)
)";

// A server that keeps silent ends the download as a failure, the old file kept
// and nothing left beside it: it never hangs the step that waits for it.
TEST(HttpGet, ASilentServerEndsTheDownloadAsAFailure) {
  for (const char* mode : {"nothing", "half"}) {
    SCOPED_TRACE(mode);
    TempDir out;
    pid_t server = -1;
    int port = 0;
    for (int attempt = 0; attempt < 5 && server < 0; ++attempt) {
      port = ov::testing::freeLoopbackPort();
      server = spawn({"/usr/bin/python3", "-c", kSilentServer, std::to_string(port), mode});
      if (server > 0 && ov::testing::waitListening(server, uint16_t(port), std::chrono::seconds(60)) ==
                            ov::testing::Listening::Ended)
        server = -1;  // ended, and reaped
    }
    ASSERT_GT(server, 0);
    std::ofstream(out.path / "keep.txt") << "before";
    ::setenv("OV_HTTPGET_TIMEOUT", "1", 1);
    const pid_t get = spawn({OV_HTTPGET, "http://127.0.0.1:" + std::to_string(port) + "/x",
                             (out.path / "keep.txt").string(), "/AUTO"});
    ::unsetenv("OV_HTTPGET_TIMEOUT");
    // A guard against a hang only: the download ends one second after the server fell silent.
    int status = 0;
    pid_t ended = 0;
    for (int i = 0; i < 600 && (ended = ::waitpid(get, &status, WNOHANG)) == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (ended == 0) {
      ::kill(get, SIGKILL);
      ::waitpid(get, &status, 0);
    }
    ::kill(server, SIGTERM);
    ::waitpid(server, nullptr, 0);
    ASSERT_NE(ended, 0) << "the download still waited after a minute";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2);
    EXPECT_EQ(readAll(out.path / "keep.txt"), "before");
    EXPECT_EQ(std::distance(fs::directory_iterator(out.path), fs::directory_iterator()), 1);
  }
}

// A download killed part-way leaves its partial file beside the target; the next download onto
// that target removes it, and the target is then all the folder holds.
TEST(HttpGet, ThePartialOfAKilledDownloadGoesAtTheNext) {
  TempDir served, out;
  std::ofstream(served.path / "new.txt") << "new";
  HttpServer good(served.path);
  ASSERT_TRUE(answers(good.port));
  pid_t silent = -1;
  int port = 0;
  for (int attempt = 0; attempt < 5 && silent < 0; ++attempt) {
    port = ov::testing::freeLoopbackPort();
    silent = spawn({"/usr/bin/python3", "-c", kSilentServer, std::to_string(port), "half"});
    if (silent > 0 && ov::testing::waitListening(silent, uint16_t(port), std::chrono::seconds(60)) ==
                          ov::testing::Listening::Ended)
      silent = -1;
  }
  ASSERT_GT(silent, 0);
  const fs::path target = out.path / "got.txt";
  const pid_t get = spawn({OV_HTTPGET, "http://127.0.0.1:" + std::to_string(port) + "/x", target.string(), "/AUTO"});
  const auto entries = [&] { return std::distance(fs::directory_iterator(out.path), fs::directory_iterator()); };
  for (int i = 0; i < 600 && entries() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ::kill(get, SIGKILL);
  ::waitpid(get, nullptr, 0);
  ::kill(silent, SIGTERM);
  ::waitpid(silent, nullptr, 0);
  ASSERT_EQ(entries(), 1) << "the killed download left no partial file";
  EXPECT_FALSE(fs::exists(target));

  EXPECT_EQ(run({OV_HTTPGET, good.url("new.txt"), target.string(), "/AUTO"}), 0);
  EXPECT_EQ(readAll(target), "new");
  EXPECT_EQ(entries(), 1);
}

// The name is the program's file name as Linux matches names: case counts.
TEST(KillProc, EndsEveryProcessOfThatNameOnly) {
  TempDir dir;
  // A copy of sleep under a name no other process has.
  const fs::path unique = dir.path / ("ovkill" + std::to_string(::getpid()));
  fs::copy_file("/bin/sleep", unique);
  const fs::path other = dir.path / ("ovkeep" + std::to_string(::getpid()));
  fs::copy_file("/bin/sleep", other);
  const pid_t a = spawn({unique.string(), "60"}), b = spawn({unique.string(), "60"}), c = spawn({other.string(), "60"});
  ASSERT_GT(a, 0);
  ASSERT_GT(b, 0);
  ASSERT_GT(c, 0);

  // A name that differs in case is another program's: nothing is ended.
  std::string otherCase = unique.string();
  otherCase.replace(otherCase.rfind("ovkill"), 6, "OVKILL");
  EXPECT_EQ(run({OV_KILLPROC, otherCase + ".EXE", "60"}), 1);
  EXPECT_EQ(run({OV_KILLPROC, otherCase}), 1);
  int status = 0;
  EXPECT_EQ(::waitpid(a, &status, WNOHANG), 0) << "a process of a name differing in case was ended";
  EXPECT_EQ(::waitpid(b, &status, WNOHANG), 0);

  // Named the way the script's command line names it: with ".EXE" and arguments.
  EXPECT_EQ(run({OV_KILLPROC, unique.string() + ".EXE", "60"}), 0);
  EXPECT_EQ(::waitpid(a, &status, 0), a);
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(::waitpid(b, &status, 0), b);
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(::waitpid(c, &status, WNOHANG), 0) << "a process of another name was ended";
  ::kill(c, SIGKILL);
  ::waitpid(c, nullptr, 0);

  EXPECT_EQ(run({OV_KILLPROC, unique.string()}), 1);  // nothing left of that name
  EXPECT_EQ(run({OV_KILLPROC}), 2);
}

// Named with its folder, the program is that file: a program of the same name in another folder
// is another program and keeps running.
TEST(KillProc, APathNamesThatFileAlone) {
  TempDir dir;
  const std::string name = "ovtwin" + std::to_string(::getpid());
  fs::create_directories(dir.path / "a");
  fs::create_directories(dir.path / "b");
  fs::copy_file("/bin/sleep", dir.path / "a" / name);
  fs::copy_file("/bin/sleep", dir.path / "b" / name);
  const pid_t a = spawn({(dir.path / "a" / name).string(), "60"}), b = spawn({(dir.path / "b" / name).string(), "60"});
  ASSERT_GT(a, 0);
  ASSERT_GT(b, 0);
  struct Reap {
    pid_t pid;
    ~Reap() {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  } reapB{b};

  // Through a folder written with "..": the same file.
  EXPECT_EQ(run({OV_KILLPROC, (dir.path / "b" / ".." / "a" / name).string() + ".EXE"}), 0);
  int status = 0;
  EXPECT_EQ(::waitpid(a, &status, 0), a);
  EXPECT_EQ(::waitpid(b, &status, WNOHANG), 0) << "the program of that name in another folder was ended";
  EXPECT_EQ(run({OV_KILLPROC, (dir.path / "c" / name).string()}), 1);
  EXPECT_EQ(::waitpid(b, &status, WNOHANG), 0);
}

// A process that does not end when asked is killed a few seconds later.
TEST(KillProc, KillsWhatIgnoresTheRequest) {
  TempDir dir;
  const fs::path shell = dir.path / ("ovdeaf" + std::to_string(::getpid()));
  fs::copy_file("/bin/sh", shell);
  // The shell says when it ignores TERM: a request that came before would end it with TERM.
  const fs::path trapped = dir.path / "trapped";
  const pid_t deaf =
      spawn({shell.string(), "-c", "trap '' TERM; : >'" + trapped.string() + "'; while :; do sleep 1; done"});
  ASSERT_GT(deaf, 0);
  for (int i = 0; i < 6000 && !fs::exists(trapped); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(fs::exists(trapped)) << "the shell did not start";
  EXPECT_EQ(run({OV_KILLPROC, shell.string()}), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(deaf, &status, 0), deaf);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGKILL);
}

}  // namespace
