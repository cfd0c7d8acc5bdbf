// A small program the process tests start:
//   exit N               ends with exit code N
//   sleep MS [N]         sleeps MS milliseconds, then ends with N (default 0)
//   args FILE ARG...     writes each ARG and a line feed to FILE
//   pwd FILE             writes its working folder to FILE
//   stubborn FILE        ignores SIGTERM, writes FILE once it does, then sleeps a minute
//   report FILE          writes the session bus, QT_QPA_PLATFORM, OV_GIVEN and its ignored and
//                        blocked signals to FILE
//   own RECORD R1 R2 R3  changes for itself what our programs change at their start (the session
//                        bus named, SIGXFSZ and SIGPIPE ignored, QT_QPA_PLATFORM set), reports
//                        that in RECORD, then starts "report R1" with startProgram (OV_GIVEN set
//                        for it alone), "report R2" with shellOpen, and "report R3" from a forked
//                        child after restoreUserSignals(), one after the other
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "platform/rt/process.h"
#include "platform/rt/user_session.h"

static void writeFile(const char* path, const char* text) {
  FILE* f = std::fopen(path, "w");
  if (!f) std::exit(100);
  std::fputs(text, f);
  std::fclose(f);
}

// Writes the variables and signals a started program got to `path`, as the report scripts of
// platform/rt/testing/own_settings.h do, and with the signal mask, which a shell clears.
static bool report(const char* path) {
  auto value = [](const char* name) {
    const char* v = std::getenv(name);
    return std::string(v ? v : "(unset)");
  };
  std::ofstream out(path);
  out << "bus=" << value("DBUS_SESSION_BUS_ADDRESS") << "\nqpa=" << value("QT_QPA_PLATFORM") << "\ngiven="
      << value("OV_GIVEN") << "\n";
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("SigIgn:") || line.starts_with("SigBlk:")) out << line << "\n";
  return out.good();
}

static int own(const char* record, const char* r1, const char* r2, const char* r3) {
  using namespace ov::rt;
  nameAbsentSessionBus();
  failWritesPastTheFileSizeLimit();
  signal(SIGPIPE, SIG_IGN);
  setOwnVariable("QT_QPA_PLATFORM", "offscreen");
  if (!report(record)) return 93;
  const std::string self = programFolder() + "/rt_test_child";
  StartOptions given;
  given.variables.emplace_back("OV_GIVEN", "to this one only");
  int code = -1;
  if (runProgram(programArgument(self) + " report " + commandArgument(r1), code, given) != 0 || code != 0) return 90;
  Started shell = shellOpen(self, "report " + commandArgument(r2));
  if (!shell.ok() || waitProgram(shell.handle) != WaitResult::Ended) return 91;
  UserEnvironment environment;
  const pid_t pid = fork();
  if (pid == 0) {
    restoreUserSignals();
    char* const argv[] = {const_cast<char*>(self.c_str()), const_cast<char*>("report"), const_cast<char*>(r3), nullptr};
    execve(self.c_str(), argv, environment.data());
    _exit(127);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return 92;
  return 0;
}

int main(int argc, char** argv) {
  if (argc < 2) return 99;
  const char* mode = argv[1];
  if (!std::strcmp(mode, "exit") && argc == 3) return std::atoi(argv[2]);
  if (!std::strcmp(mode, "sleep") && argc >= 3) {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(argv[2])));
    return argc > 3 ? std::atoi(argv[3]) : 0;
  }
  if (!std::strcmp(mode, "args") && argc >= 3) {
    FILE* f = std::fopen(argv[2], "w");
    if (!f) return 100;
    for (int i = 3; i < argc; ++i) std::fprintf(f, "%s\n", argv[i]);
    std::fclose(f);
    return 0;
  }
  if (!std::strcmp(mode, "pwd") && argc == 3) {
    char buf[4096];
    if (!getcwd(buf, sizeof buf)) return 101;
    writeFile(argv[2], buf);
    return 0;
  }
  if (!std::strcmp(mode, "stubborn") && argc == 3) {
    signal(SIGTERM, SIG_IGN);
    writeFile(argv[2], "ready");
    std::this_thread::sleep_for(std::chrono::seconds(60));
    return 0;
  }
  if (!std::strcmp(mode, "report") && argc == 3) return report(argv[2]) ? 0 : 100;
  if (!std::strcmp(mode, "own") && argc == 6) return own(argv[2], argv[3], argv[4], argv[5]);
  return 98;
}
