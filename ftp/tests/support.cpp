/*
 * Gives each test a throwaway folder with its own copy of the program, and runs that copy as a
 * child process. A run builds the arguments and a fresh environment, spawns the child inside the
 * folder, then polls until it exits or its time is up. Settings, logs and captured output stay in
 * the folder between runs, until the destructor removes it.
 */
#include "ftp/tests/support.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

extern char** environ;

#ifndef OVFTP_PROGRAM
#define OVFTP_PROGRAM "ovftp"
#endif

namespace ov::ftp::test {
namespace fs = std::filesystem;

ProgramFolder::ProgramFolder() {
  char tmpl[] = "/tmp/ov_ftpprog_XXXXXX";
  m_path = ::mkdtemp(tmpl);
  fs::copy_file(OVFTP_PROGRAM, m_path + "/ovftp");
  fs::create_directories(m_path + "/runtime");
  fs::permissions(m_path + "/runtime", fs::perms::owner_all);
}

ProgramFolder::~ProgramFolder() {
  // With an error code, a failed removal is ignored instead of throwing out of the destructor.
  std::error_code ec;
  fs::remove_all(m_path, ec);
}

bool ProgramFolder::exists(const std::string& name) const { return fs::exists(file(name)); }
bool ProgramFolder::logExists(const std::string& name) const { return fs::exists(logFile(name)); }

void ProgramFolder::write(const std::string& name, const std::string& text) const {
  std::ofstream(file(name), std::ios::binary | std::ios::trunc) << text;
}

// Recreates the folder if a test removed it; if it exists, mkdir fails harmlessly.
std::string ProgramFolder::runtimeFolder() const {
  const std::string folder = m_path + "/runtime";
  ::mkdir(folder.c_str(), 0700);
  return folder;
}

int ProgramFolder::run(const std::vector<std::string>& arguments, int ms, bool display,
                       const std::vector<std::string>& environment) const {
  std::vector<std::string> args = {m_path + "/ovftp"};
  args.insert(args.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // These pointers reach into the strings of args, which must not grow or change from here on.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env = {"XDG_RUNTIME_DIR=" + runtimeFolder(), "XDG_CONFIG_HOME=" + m_path + "/config",
                                  "XDG_DATA_HOME=" + m_path + "/data", "HOME=" + m_path};
  // The environment is not inherited, so without this entry the child has no DISPLAY either, and
  // its window module returns false.
  if (display) env.push_back("QT_QPA_PLATFORM=offscreen");
  env.insert(env.end(), environment.begin(), environment.end());
  if (const char* path = ::getenv("PATH")) env.push_back(std::string("PATH=") + path);
  if (const char* ca = ::getenv("SSL_CERT_FILE")) env.push_back(std::string("SSL_CERT_FILE=") + ca);  // a test authority
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const std::string out = m_path + "/ovftp.out";
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  // Must follow the open above, so that stderr joins stdout in the file.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawn_file_actions_addchdir_np(&actions, m_path.c_str());
  pid_t pid = 0;
  int rc = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return 1001;
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    int status = 0;
    // Status 255 becomes -1; codes from 1000 up lie outside a signed byte, so they cannot be
    // mistaken for an exit status.
    if (::waitpid(pid, &status, WNOHANG) == pid)
      return WIFEXITED(status) ? static_cast<signed char>(WEXITSTATUS(status)) : 1002;
    if (std::chrono::steady_clock::now() > until) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
      return 1000;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace ov::ftp::test
