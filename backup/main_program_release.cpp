#include "backup/main_program_release.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "platform/os/instance_lock.h"
#include "platform/ui/runtime.h"

namespace ov::backup {

namespace {

bool sendLine(int fd, const char* line) {
  const size_t n = std::strlen(line);
  return ::send(fd, line, n, MSG_NOSIGNAL) == static_cast<ssize_t>(n);
}

// The first line the peer sends within `waitSeconds`; empty when it sent none or hung up.
std::string readLine(int fd, int waitSeconds) {
  std::string line;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(waitSeconds);
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return {};
    pollfd p{fd, POLLIN, 0};
    const int r = ::poll(&p, 1, static_cast<int>(left.count()));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return {};
    char c = 0;
    const ssize_t got = ::recv(fd, &c, 1, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return {};
    if (c == '\n') return line;
    if (line.size() < 256) line += c;
  }
}

// A connection to the channel of the main program working on `folder`; -1 when none listens.
int connectTo(const std::string& folder) {
  const std::string path = os::InstanceLock::channelPath(os::InstanceLock::dataFolderName(folder));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof(address.sun_path)) return -1;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Whether the process `pid` still runs (a zombie has ended).
bool processRuns(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(stat, text)) return false;
  const size_t close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

}  // namespace

MainProgramRelease::Answer MainProgramRelease::request(const std::string& folder, int waitSeconds) {
  const int fd = connectTo(folder);
  if (fd < 0) return Answer::Unreachable;
  if (!sendLine(fd, "release\n")) {
    ::close(fd);
    return Answer::Unreachable;
  }
  m_fd = fd;
  ucred peer{};
  socklen_t size = sizeof(peer);
  m_pid = ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 ? peer.pid : 0;
  std::string answer;
  auto wait = [&] { answer = readLine(fd, waitSeconds); };
  if (QCoreApplication::instance())
    ui::waitForWorker(wait);  // the progress window and its Cancel stay live
  else
    wait();
  if (answer == "released") return Answer::Released;
  // Asked but not let go: the program keeps this connection's end as its cue to go on.
  ::close(m_fd);
  m_fd = -1;
  if (answer == "busy") return Answer::Busy;
  if (answer == "waiting") return Answer::Waiting;
  if (answer == "scripts") return Answer::Scripts;
  return answer.empty() ? Answer::NoAnswer : Answer::Unreachable;
}

MainProgramRelease::Answer MainProgramRelease::wouldRelease(const std::string& folder, int waitSeconds) {
  const int fd = connectTo(folder);
  if (fd < 0) return Answer::Unreachable;
  std::string answer;
  if (sendLine(fd, "ask\n")) {
    auto wait = [&] { answer = readLine(fd, waitSeconds); };
    if (QCoreApplication::instance())
      ui::waitForWorker(wait);  // the progress window and its Cancel stay live
    else
      wait();
  }
  ::close(fd);
  if (answer == "free") return Answer::Released;
  if (answer == "busy") return Answer::Busy;
  if (answer == "waiting") return Answer::Waiting;
  if (answer == "scripts") return Answer::Scripts;
  return Answer::NoAnswer;
}

bool MainProgramRelease::letGo(const std::string& archive, const std::string& settings) {
  if (m_fd < 0) return false;
  // "reopen", or "reopen", a tab, the archive, a tab and the settings: one line, whatever they hold.
  auto field = [](std::string text) {
    for (char& c : text)
      if (c == '\n' || c == '\r' || c == '\t') c = ' ';
    return text;
  };
  const std::string line = archive.empty() ? "reopen\n" : "reopen\t" + field(archive) + "\t" + field(settings) + "\n";
  (void)sendLine(m_fd, line.c_str());  // best effort: the connection's end says the same
  ::close(m_fd);
  m_fd = -1;
  return true;
}

// The program starts again in its own process and opens its channel early; it answers "ready"
// there once its frame has started and shows.
bool MainProgramRelease::awaitReturn(const std::string& folder, int waitSeconds) {
  bool back = false;
  auto wait = [&] {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(waitSeconds);
    while (std::chrono::steady_clock::now() < end) {
      if (m_pid > 0 && !processRuns(m_pid)) return;
      if (const int fd = connectTo(folder); fd >= 0) {
        const auto left = std::chrono::duration_cast<std::chrono::seconds>(end - std::chrono::steady_clock::now());
        back = sendLine(fd, "ready\n") && readLine(fd, std::max<int>(1, static_cast<int>(left.count()))) == "ready";
        ::close(fd);
        if (back) return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  };
  QCoreApplication* app = QCoreApplication::instance();
  if (app && QThread::currentThread() == app->thread())
    ui::waitForWorker(wait);  // the windows go on answering meanwhile
  else
    wait();  // on the restore's worker already
  return back;
}

MainProgramRelease::~MainProgramRelease() { (void)letGo(); }

}  // namespace ov::backup
