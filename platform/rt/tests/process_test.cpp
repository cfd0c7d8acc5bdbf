/*
 * Exercises command-line splitting and quoting, program lookup, starting, waiting and ending,
 * opening through the desktop, and preparing the heap. Many of the process tests start the helper
 * rt_test_child from the test program's own folder and judge it by its exit code or by a file it
 * writes. Small guards change the folder, PATH or other variables of this whole process and put
 * them back in their destructors, so tests that use them must not overlap in one process. Where
 * signal or heap settings would stay behind, a forked child takes them on and answers through its
 * exit status.
 */
#include "platform/rt/process.h"

#include <malloc.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/rt/err.h"
#include "platform/rt/testing/own_settings.h"
#include "platform/rt/user_session.h"

using namespace ov::rt;
namespace fs = std::filesystem;

namespace {

struct TempDir {
  fs::path path;
  TempDir() {
    char tmpl[] = "/tmp/ov_process_XXXXXX";
    // mkdtemp writes the chosen name over the X's, so the template has to be a writable array, not
    // a string literal.
    path = ::mkdtemp(tmpl);
  }
  ~TempDir() {
    // The error_code form keeps a failed removal from throwing out of the destructor, which would
    // end the whole test run.
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  // Returns a string, not a path, so results join with + directly. Since / binds tighter,
  // "unix:path=" + dir / "bus" joins the folder and the name first.
  std::string operator/(const std::string& name) const { return (path / name).string(); }
};

// The initializer of saved runs before the constructor's body, so it still sees the old folder.
// Declare this after the TempDir it enters: destruction runs in reverse, and the process leaves
// the folder before it is removed.
struct CurrentFolder {
  fs::path saved = fs::current_path();
  explicit CurrentFolder(const fs::path& p) { fs::current_path(p); }
  ~CurrentFolder() { fs::current_path(saved); }
};

// The value replaces PATH instead of extending it, so a test decides exactly which folders are
// searched.
struct EnvPath {
  std::string saved = std::getenv("PATH") ? std::getenv("PATH") : "";
  explicit EnvPath(const std::string& value) { ::setenv("PATH", value.c_str(), 1); }
  ~EnvPath() { ::setenv("PATH", saved.c_str(), 1); }
};

// A file that cannot be opened reads as an empty string, so a child that wrote nothing shows up as
// a mismatch in the caller's comparison.
std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void writeFile(const std::string& path, const std::string& text, bool executable = false) {
  // The unnamed stream closes at the end of this statement. The text is therefore on file before
  // the mode changes, and no open writer is left to make a later start of the file fail as busy.
  std::ofstream(path) << text;
  if (executable) ::chmod(path.c_str(), 0755);
}

bool waitForFile(const std::string& path) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    // Existence alone is not enough: a writer creates the file first and fills it afterwards, so
    // an empty file still counts as not ready.
    if (fs::exists(path) && fs::file_size(path) > 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

std::string child() { return programFolder() + "/rt_test_child"; }

// Closes a started program's handle when the test leaves, also on a failed assertion.
struct Handle {
  ProcessHandle h;
  ~Handle() {
    // Zero means no handle is held. Ending comes before closing because it needs the handle, and
    // its result is dropped because the program may have ended already.
    if (h) {
      (void)endProgram(h, 0);
      closeProgram(h);
    }
  }
};

}  // namespace

struct Split {
  const char* name;
  const char* line;
  std::vector<std::string> want;
};
// The first word follows other rules than the rest. In "C:\Program Files\App\" /x the backslash
// before the closing quote is plain text. In a later word, backslashes before a quote halve: two
// and a quote give one backslash and a quote that opens or closes, three and a quote give one
// backslash and a literal quote. In """a""" the first quote opens, each following pair yields one
// quote, and the last closes, leaving "a" with its quotes.
const Split kSplits[] = {
    {"plain words", "prog a b", {"prog", "a", "b"}},
    {"runs of blanks and tabs", "  prog \t a   b  ", {"prog", "a", "b"}},
    {"quoted blank", "prog \"a b\" c", {"prog", "a b", "c"}},
    {"quotes inside a word", "prog a\"b c\"d", {"prog", "ab cd"}},
    {"backslashes not before a quote are kept", "prog C:\\dir\\file \\\\srv\\x", {"prog", "C:\\dir\\file", "\\\\srv\\x"}},
    {"escaped quote", "prog \"a\\\"b\"", {"prog", "a\"b"}},
    {"two backslashes then a quote", "prog a\\\\\"b c\"", {"prog", "a\\b c"}},
    {"three backslashes then a quote", "prog a\\\\\\\"b", {"prog", "a\\\"b"}},
    {"doubled quote inside quotes", "prog \"a\"\"b\"", {"prog", "a\"b"}},
    {"tripled quotes", "prog \"\"\"a\"\"\"", {"prog", "\"a\""}},
    {"empty quoted argument", "prog \"\" x", {"prog", "", "x"}},
    {"unterminated quote runs to the end", "prog \"a b", {"prog", "a b"}},
    {"quoted program keeps its backslashes", "\"C:\\Program Files\\App\\\" /x", {"C:\\Program Files\\App\\", "/x"}},
    {"program quoted in the middle", "C:\\\"Program Files\"\\app.exe x", {"C:\\Program Files\\app.exe", "x"}},
    {"doubled quote inside a quoted program", "\"/home/u/My \"\"Apps\"\" /prog\" x", {"/home/u/My \"Apps\" /prog", "x"}},
    {"a quoted program that is empty", "\"\" x", {"", "x"}},
    {"nothing", "   ", {}},
};

TEST(CommandLine, SplitsByWindowsRules) {
  for (const Split& c : kSplits) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(splitCommandLine(c.line), c.want);
  }
}

// A program's path written for a command line comes back whole from the split, whatever blanks
// and double quotes its folders' names hold, those at a name's end included.
TEST(CommandLine, ProgramArgumentSplitsBackWhole) {
  const std::string kPaths[] = {
      "/opt/orvane/ovftp",          "/home/u/My Apps/ovftp",   "/home/u/My \"Apps\"/ovftp",
      "/home/u/trailing /ovftp",    "/home/u/\"/ovftp",       "/home/u/a\"\"b/x",
      "/home/u/tab\there/x",        "/home/u/back\\slash\\/x", " /lead",
  };
  for (const std::string& path : kPaths) {
    SCOPED_TRACE(path);
    // The words after the path prove that its quoting closes where it should; a quote left open
    // would swallow TASK=1.
    const std::vector<std::string> parts = splitCommandLine(programArgument(path) + " TASK=1 \"a b\"");
    EXPECT_EQ(parts, (std::vector<std::string>{path, "TASK=1", "a b"}));
  }
  // Splitting back would also succeed with needless quotes, so this checks the text itself: a path
  // with nothing to protect is written bare.
  EXPECT_EQ(programArgument("/opt/orvane/ovftp"), "/opt/orvane/ovftp");
}

TEST(CommandLine, CommandArgumentSplitsBackWhole) {
  // The hard cases are a backslash at the end, which must not escape a closing quote, and the
  // empty text, which has to be written as a pair of quotes or it would vanish from the line.
  const std::string kTexts[] = {
      "/home/u/log.txt", "/home/u/My \"Logs\"/TESSEL.LOG", "ends in a backslash\\", "a\\\"b", "two\\\\\"", "",
      " blanks ", "\"",
  };
  for (const std::string& text : kTexts) {
    SCOPED_TRACE(text);
    // The text is placed second because the first word of a line is split by the program's rules,
    // not the arguments'.
    EXPECT_EQ(splitCommandLine("lp " + commandArgument(text) + " x"), (std::vector<std::string>{"lp", text, "x"}));
  }
}

// A program the user names is the file of exactly that name; only the program's own companions
// (in its own folder, or named as its own) are found in another case.
// The session bus is named where it would be only when none is named and none is there: a bus
// named, or one at its place, stays the toolkit's to find.
TEST(Process, NamesTheSessionBusOnlyWhereThereIsNone) {
  struct Saved {
    std::string name;
    // Empty optional means the variable was unset, which the destructor restores with unsetenv; an
    // empty value is kept apart from that.
    std::optional<std::string> value;
    explicit Saved(std::string n) : name(std::move(n)) {
      // Reads through name, since n has already been moved from.
      if (const char* v = std::getenv(name.c_str())) value = v;
    }
    ~Saved() {
      if (value) ::setenv(name.c_str(), value->c_str(), 1);
      else ::unsetenv(name.c_str());
    }
  };
  const Saved bus("DBUS_SESSION_BUS_ADDRESS"), runtime("XDG_RUNTIME_DIR");
  TempDir dir;
  struct Case {
    const char* named;  // DBUS_SESSION_BUS_ADDRESS before, null for none
    bool busThere;      // a socket (here a file) at XDG_RUNTIME_DIR/bus
    std::optional<std::string> after;
  };
  const Case cases[] = {
      {"unix:path=/elsewhere/bus", false, "unix:path=/elsewhere/bus"},
      {"unix:path=/elsewhere/bus", true, "unix:path=/elsewhere/bus"},
      {nullptr, false, "unix:path=" + dir / "bus"},
      {nullptr, true, std::nullopt},
  };
  for (const Case& c : cases) {
    if (c.named) ::setenv("DBUS_SESSION_BUS_ADDRESS", c.named, 1);
    else ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    ::setenv("XDG_RUNTIME_DIR", dir.path.c_str(), 1);
    // Clears what the row before left: the second row creates the file, and the third needs it
    // gone. Removing a file that is not there is no error here.
    fs::remove(dir / "bus");
    if (c.busThere) writeFile(dir / "bus", "");
    nameAbsentSessionBus();
    const char* now = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    EXPECT_EQ(now ? std::optional<std::string>(now) : std::nullopt, c.after)
        << (c.named ? c.named : "none named") << (c.busThere ? ", a bus there" : ", none there");
  }
}

// One of our programs, started by a session (here: SIGHUP ignored as nohup leaves it, SIGUSR1
// blocked), changes the session bus, SIGXFSZ, SIGPIPE and QT_QPA_PLATFORM for itself. Each way it
// starts another program hands that program the session's own: the variables as they were (unset
// when they were), exactly the session's ignored and blocked signals.
TEST(Process, ProgramsStartedGetTheSessionsEnvironmentAndSignals) {
  struct Session {
    const char* what;
    std::optional<std::string> bus, qpa;
  };
  const Session sessions[] = {
      {"a session without a bus", std::nullopt, std::nullopt},
      {"a session with a bus and a platform named", "unix:path=/session/bus", "xcb"},
  };
  // Signal n is bit n - 1 of a mask: SIGHUP is 1 and gives bit 0, the value 1.
  const uint64_t hup = uint64_t(1) << (SIGHUP - 1), usr1 = uint64_t(1) << (SIGUSR1 - 1);
  for (const Session& session : sessions) {
    SCOPED_TRACE(session.what);
    TempDir dir;  // also the runtime folder: no bus in it
    // The helper reports on itself in own; r1 to r3 are filled by the programs it starts, in the
    // order of ways below.
    const std::string own = dir / "own", records[] = {dir / "r1", dir / "r2", dir / "r3"};

    std::vector<std::string> env;
    // Everything is passed on except the four variables under test, so values from whoever runs
    // the tests cannot leak in. The = in each prefix keeps longer names with the same beginning
    // from matching.
    for (char** e = environ; *e; ++e) {
      const std::string_view entry(*e);
      if (!entry.starts_with("DBUS_SESSION_BUS_ADDRESS=") && !entry.starts_with("QT_QPA_PLATFORM=") &&
          !entry.starts_with("XDG_RUNTIME_DIR=") && !entry.starts_with("OV_GIVEN="))
        env.emplace_back(entry);
    }
    env.push_back("XDG_RUNTIME_DIR=" + dir.path.string());
    if (session.bus) env.push_back("DBUS_SESSION_BUS_ADDRESS=" + *session.bus);
    if (session.qpa) env.push_back("QT_QPA_PLATFORM=" + *session.qpa);
    std::vector<char*> envp;
    // These pointers lead into the strings of env, so env must not change from here until the
    // execve.
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = child(), mode = "own", record = own;
    std::vector<std::string> words{program, mode, record, records[0], records[1], records[2]};
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);

    // The argument and environment lists are built before the fork, so the child makes only a few
    // system calls before execve and never allocates, which could hang if another thread held the
    // heap's lock.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // An ignored signal stays ignored across execve, so the helper begins with SIGHUP alone
      // ignored. Calls for signals that cannot be changed, such as SIGKILL, fail, and that is of
      // no concern here.
      for (int sig = 1; sig < NSIG; ++sig) ::signal(sig, sig == SIGHUP ? SIG_IGN : SIG_DFL);
      // The mask also survives execve. Setting it whole, not adding to it, drops anything the test
      // runner had blocked.
      sigset_t blocked;
      sigemptyset(&blocked);
      sigaddset(&blocked, SIGUSR1);
      ::sigprocmask(SIG_SETMASK, &blocked, nullptr);
      ::execve(argv[0], argv.data(), envp.data());
      ::_exit(127);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    // Also catches a failed execve, which leaves the child with 127.
    ASSERT_EQ(WEXITSTATUS(status), 0);

    // The program itself did change them.
    const ov::testing::SessionReport self(own);
    ASSERT_TRUE(self.found);
    // Without a bus from the session the helper names the one in its runtime folder, as no bus is
    // there; with one it keeps what it was given.
    EXPECT_EQ(self.bus, session.bus.value_or("unix:path=" + dir / "bus"));
    EXPECT_EQ(self.qpa, "offscreen");
    // SIGHUP was inherited as ignored; the other two the helper ignores by its own doing, so they
    // must be missing from the records below.
    EXPECT_TRUE(self.ignores(SIGXFSZ) && self.ignores(SIGPIPE) && self.ignores(SIGHUP));

    const char* const ways[] = {"startProgram", "shellOpen", "a forked child"};
    for (int i = 0; i < 3; ++i) {
      SCOPED_TRACE(ways[i]);
      const ov::testing::SessionReport got(records[i]);
      ASSERT_TRUE(got.found);
      EXPECT_EQ(got.bus, session.bus.value_or("(unset)"));
      EXPECT_EQ(got.qpa, session.qpa.value_or("(unset)"));
      // Only the first record may carry the extra value: options for one start must not spill into
      // programs started in other ways.
      EXPECT_EQ(got.given, i == 0 ? "to this one only" : "(unset)");
      // Compares the whole mask, not single bits, so a SIGPIPE or SIGXFSZ still ignored in the
      // started program fails the test.
      EXPECT_EQ(got.ignored, hup);
      EXPECT_EQ(got.blocked, usr1);
    }
  }
}

TEST(Process, FindsProgramsAsNamedCompanionsInAnyCase) {
  TempDir dir;
  fs::create_directories(dir / "Sub");
  writeFile(dir / "Sub/Tool", "#!/bin/sh\nexit 0\n", true);
  writeFile(dir / "Sub/notes.txt", "not a program");
  CurrentFolder cd(dir.path);
  // Made canonical because a relative name is completed from the current folder, which the system
  // reports with symbolic links resolved.
  const std::string tool = (fs::canonical(dir.path) / "Sub/Tool").string();

  struct Lookup {
    const char* what;
    std::string name;
    NameOrigin origin;
    std::string want;
    int error;
  };
  // The error tells which part is missing: Sub/TOOL fails on its last part and gives FileNotFound,
  // sub/Tool fails on the folder and gives PathNotFound. The same kind of mismatch succeeds once
  // the origin is Own.
  const Lookup kLookups[] = {
      {"own folder, another case, with .EXE", "RT_TEST_CHILD.EXE", NameOrigin::Given, child(), 0},
      {"own folder as a path", programFolder() + "/RT_TEST_CHILD", NameOrigin::Given, child(), 0},
      {"Windows separators, .EXE dropped", ".\\Sub\\Tool.EXE", NameOrigin::Given, tool, 0},
      {"a file of another case", "Sub/TOOL", NameOrigin::Given, "", winerr::FileNotFound},
      {"a folder of another case", "sub/Tool", NameOrigin::Given, "", winerr::PathNotFound},
      {"absolute, a folder of another case", dir / "SUB/Tool", NameOrigin::Given, "", winerr::PathNotFound},
      {"a companion named as the program's own", dir / "SUB/tool", NameOrigin::Own, dir / "Sub/Tool", 0},
      {"no such program", "NO_SUCH_PROGRAM_OV.EXE", NameOrigin::Given, "", winerr::FileNotFound},
      {"a missing folder", dir / "Missing/tool", NameOrigin::Given, "", winerr::PathNotFound},
      {"not a program", "Sub\\notes.txt", NameOrigin::Given, "", winerr::AccessDenied},
  };
  for (const Lookup& l : kLookups) {
    SCOPED_TRACE(l.what);
    // Starts at a value no row expects, so the rows wanting 0 prove that success writes the error
    // too.
    int error = -1;
    EXPECT_EQ(findProgram(l.name, &error, l.origin), l.want);
    EXPECT_EQ(error, l.error);
  }

  // A bare name on PATH: exactly.
  EnvPath path(dir / "Sub");
  EXPECT_EQ(findProgram("Tool"), tool);
  EXPECT_EQ(findProgram("TOOL"), "");
}

TEST(Process, RunsAChildAndReadsItsExitCode) {
  int code = -1;
  // The result tells whether the program could be started; its own exit code arrives separately in
  // code.
  EXPECT_EQ(runProgram("RT_TEST_CHILD.EXE exit 7", code), 0);
  EXPECT_EQ(code, 7);
  // code still holds 7 here, so the 0 checked next must have been written by this run.
  EXPECT_EQ(runProgram("rt_test_child exit 0", code), 0);
  EXPECT_EQ(code, 0);
}

TEST(Process, ArgumentsArriveAsSplit) {
  TempDir dir;
  std::string out = dir / "args.txt";
  int code = -1;
  // After the C++ escapes the words are "a b", c\"d, "" and "x""y". The helper writes one per
  // line, so the empty one shows as a blank line in the expected text.
  ASSERT_EQ(runProgram("rt_test_child args " + out + " \"a b\" c\\\"d \"\" \"x\"\"y\"", code), 0);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(readFile(out), "a b\nc\"d\n\nx\"y\n");
}

TEST(Process, StartsInTheFolderGiven) {
  // The output goes to a second folder by absolute path, so it lands there even if the program
  // starts in the wrong place.
  TempDir dir, elsewhere;
  StartOptions options;
  options.folder = dir.path.string();
  int code = -1;
  ASSERT_EQ(runProgram("rt_test_child pwd " + (elsewhere / "pwd.txt"), code, options), 0);
  EXPECT_EQ(fs::path(readFile(elsewhere / "pwd.txt")), fs::canonical(dir.path));

  options.folder = dir / "no such folder";
  EXPECT_EQ(startProgram("rt_test_child exit 0", options).error, winerr::PathNotFound);
}

TEST(Process, UnquotedPathWithBlanksIsFound) {
  TempDir dir;
  fs::create_directories(dir / "My Apps");
  fs::create_symlink(child(), dir / "My Apps/tool");
  int code = -1;
  // Split at the first blank, the program would be the part up to "My", which does not exist. The
  // whole path still has to be recognised, with exit 5 left over as arguments.
  EXPECT_EQ(runProgram((dir / "My Apps/tool") + " exit 5", code), 0);
  EXPECT_EQ(code, 5);
  EXPECT_EQ(runProgram("\"" + (dir / "My Apps/tool") + "\" exit 6", code), 0);
  EXPECT_EQ(code, 6);
}

TEST(Process, WaitsWithATimeOutAndEndsTheProgram) {
  Started s = startProgram("rt_test_child sleep 60000");
  ASSERT_TRUE(s.ok());
  Handle guard{s.handle};
  // Windows callers of ShellExecute take results up to 32 as errors, so real handles stay above
  // that.
  EXPECT_GT(s.handle, 32);
  EXPECT_EQ(programPid(s.handle), s.pid);
  int code = 0;
  ASSERT_TRUE(programExitCode(s.handle, code));
  // A running program has no exit code yet; the call still succeeds and gives this placeholder, so
  // callers must not take true to mean ended.
  EXPECT_EQ(code, winerr::StillActive);
  EXPECT_EQ(waitProgram(s.handle, 50), WaitResult::TimedOut);

  EXPECT_TRUE(endProgram(s.handle));
  ASSERT_TRUE(programExitCode(s.handle, code));
  // A program ended by a signal reports 128 plus its number, here 128 + 15 = 143.
  EXPECT_EQ(code, 128 + SIGTERM);
  // The handle outlives the program and keeps its result until closed, so a wait of zero answers
  // at once.
  EXPECT_EQ(waitProgram(s.handle, 0), WaitResult::Ended);
}

TEST(Process, EndKillsAProgramThatIgnoresTheRequest) {
  TempDir dir;
  Started s = startProgram("rt_test_child stubborn " + (dir / "ready"));
  ASSERT_TRUE(s.ok());
  Handle guard{s.handle};
  // The helper needs time to start ignoring the request. Asked too early, it would end by SIGTERM
  // with 143, not by SIGKILL with 137.
  ASSERT_TRUE(waitForFile(dir / "ready"));
  EXPECT_TRUE(endProgram(s.handle, 100));
  int code = 0;
  ASSERT_TRUE(programExitCode(s.handle, code));
  EXPECT_EQ(code, 128 + SIGKILL);
}

TEST(Process, ProgramsThatCannotStartGiveTheirCode) {
  TempDir dir;
  writeFile(dir / "garbage", "\x01\x02 not a program", true);
  // A valid script that lacks only the execute permission, so the refusal below can have no other
  // cause.
  writeFile(dir / "plain", "#!/bin/sh\nexit 0\n");
  fs::create_directories(dir / "folder.exe");

  struct Case {
    const char* name;
    std::string line;
    int want;
  };
  const Case cases[] = {
      {"missing program", "NO_SUCH_PROGRAM_OV.EXE /x", winerr::FileNotFound},
      {"missing folder", (dir / "nope") + "/prog", winerr::PathNotFound},
      {"not executable", dir / "plain", winerr::AccessDenied},
      {"a folder", dir / "folder.exe", winerr::AccessDenied},
      {"not a program format", dir / "garbage", winerr::BadFormat},
      {"empty command", "   ", winerr::FileNotFound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Started s = startProgram(c.line);
    EXPECT_EQ(s.error, c.want);
    // Every failed start leaves the handle at zero, the value the Handle guard takes as nothing to
    // close.
    EXPECT_EQ(s.handle, 0);
  }
  int code = 0;
  // An unknown handle is an answer of its own, neither a time-out nor an ended program.
  EXPECT_FALSE(programExitCode(12345678, code));
  EXPECT_EQ(waitProgram(12345678, 0), WaitResult::NoSuchHandle);
}

TEST(Process, WaitingLeavesOtherChildrenAlone) {
  // A child of this process that someone else owns: started here, reaped here.
  pid_t other = 0;
  std::string path = child();
  char* argv[] = {path.data(), const_cast<char*>("exit"), const_cast<char*>("9"), nullptr};
  ASSERT_EQ(posix_spawn(&other, path.c_str(), nullptr, nullptr, argv, environ), 0);

  int code = -1;
  // The 100 ms give the other child time to end during this wait. Code that waited for any child,
  // not its own, would then collect that one's status.
  ASSERT_EQ(runProgram("rt_test_child sleep 100 4", code), 0);
  EXPECT_EQ(code, 4);

  int status = 0;
  // Had runProgram collected it, waitpid would find no such child and return -1.
  ASSERT_EQ(waitpid(other, &status, 0), other);  // still ours to reap
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 9);
}

TEST(Process, RunSetsRunCodeAndErrorCode) {
  RUN("rt_test_child exit 3", true);
  EXPECT_EQ(RUNCODE(), 3);
  EXPECT_EQ(ERRORCODE(), 0);
  RUN("rt_test_child exit 3");
  // The 3 from the run before must not linger: a start without waiting sets the run code back to
  // 0.
  EXPECT_EQ(RUNCODE(), 0);  // started, not waited for
  RUN("NO_SUCH_PROGRAM_OV");
  EXPECT_EQ(RUNCODE(), -4);
  EXPECT_EQ(ERRORCODE(), 2);
  EXPECT_EQ(ERRORFILE(), "NO_SUCH_PROGRAM_OV");
}

TEST(Process, ShellOpenHandsDocumentsAndAddressesToTheDesktop) {
  TempDir dir;
  fs::create_directories(dir / "bin");
  std::string log = dir / "opened.txt";
  writeFile(dir / "bin/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + log + "'\n", true);
  writeFile(dir / "Report.TXT", "hello");
  // Only these two folders are on PATH, so a real xdg-open of the machine is never started.
  EnvPath path((dir / "bin") + ":" + programFolder());
  CurrentFolder cd(dir.path);

  auto open = [&](std::string_view file, std::string_view params = {}, std::string_view folder = {},
                  std::string_view verb = "open") {
    Started s = shellOpen(file, params, folder, verb);
    if (s.ok()) {
      // Waits for the opener to finish, so its line is in the log before the test reads it.
      EXPECT_EQ(waitProgram(s.handle, 10000), WaitResult::Ended);
      closeProgram(s.handle);
    }
    return s.error;
  };
  EXPECT_EQ(open("report.txt"), winerr::FileNotFound);   // another file than Report.TXT
  EXPECT_EQ(open("Report.TXT"), 0);                       // made absolute
  EXPECT_EQ(open("https://example.org/a?b=1"), 0);         // addresses pass as written
  EXPECT_EQ(open("Report.TXT", "", dir.path.string(), ""), 0);
  // Three lines for three successes: the refused report.txt never reached the opener, and an empty
  // verb acted like open.
  EXPECT_EQ(readFile(log), (dir / "Report.TXT") + "\nhttps://example.org/a?b=1\n" + (dir / "Report.TXT") + "\n");

  EXPECT_EQ(open("missing.doc"), winerr::FileNotFound);
  EXPECT_EQ(open("gone\\missing.doc"), winerr::PathNotFound);
  // The file exists and opens fine; it is the verb that has nothing to serve it.
  EXPECT_EQ(open("Report.TXT", "", "", "print"), winerr::NoAssociation);

  // A program opened through the shell is started with the parameters.
  std::string args = dir / "args.txt";
  EXPECT_EQ(open("RT_TEST_CHILD.EXE", "args " + args + " \"x y\""), 0);
  EXPECT_EQ(readFile(args), "x y\n");

  // The desktop has no handler: xdg-open says so with its code 3.
  writeFile(dir / "bin/xdg-open", "#!/bin/sh\nexit 3\n", true);
  // The code comes from shellOpen itself, so it has to learn the opener's exit code before it
  // returns.
  EXPECT_EQ(open("Report.TXT"), winerr::NoAssociation);
}

TEST(Process, ShellOpenWithoutAnOpenerReportsNoAssociation) {
  TempDir dir;
  writeFile(dir / "a.txt", "x");
  // PATH holds nothing but this folder, and there is no xdg-open in it.
  EnvPath path(dir.path.string());
  EXPECT_EQ(shellOpen(dir / "a.txt").error, winerr::NoAssociation);
}

namespace {

// How many pages of [p, p + bytes) are in memory (whole pages inside the range only).
size_t residentPages(const char* p, size_t bytes) {
  const auto page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
  // Rounds the start up and the end down, as mincore wants an aligned start. With 4096-byte pages,
  // p = 0x1010 and 0x3000 bytes, the range becomes 0x2000 to 0x4000, two pages. The range must
  // reach past its first page boundary; the callers pass 32 MiB.
  const uintptr_t start = (reinterpret_cast<uintptr_t>(p) + page - 1) & ~(page - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(p) + bytes) & ~(page - 1);
  std::vector<unsigned char> in((end - start) / page);
  // A failed query counts as nothing in memory, which fails the check made after readyHeap.
  if (::mincore(reinterpret_cast<void*>(start), end - start, in.data()) != 0) return 0;
  size_t n = 0;
  // Only the lowest bit of each byte says whether the page is resident; the others carry no
  // promise.
  for (unsigned char c : in) n += c & 1;
  return n;
}

}  // namespace

TEST(Process, ReadyHeapLeavesTheNextBlocksMappedAlready) {
#ifdef MADV_POPULATE_WRITE
  {
    // A kernel before 5.14 cannot map pages ahead; readyHeap leaves them to fault in there.
    const auto page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    void* probe = ::mmap(nullptr, page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(probe, MAP_FAILED);
    // Asks the running kernel by trying it on one page: the build's headers may know the flag
    // while the kernel refuses it.
    const bool populates = ::madvise(probe, page, MADV_POPULATE_WRITE) == 0;
    ::munmap(probe, page);
    if (!populates) GTEST_SKIP() << "this kernel maps no pages ahead (MADV_POPULATE_WRITE refused)";
  }
#else
  GTEST_SKIP() << "built without MADV_POPULATE_WRITE";
#endif
  // In a child: the heap's settings are the whole process's.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    (void)mallopt(M_MMAP_MAX, 0);
    (void)mallopt(M_TRIM_THRESHOLD, 512 << 20);
    // With M_MMAP_MAX at 0 even a block this large comes from the heap, not from a mapping of its
    // own, and the high trim threshold keeps freed memory from going back to the system. Without
    // both, the second block might not lie in the memory readyHeap prepared.
    constexpr size_t kBlock = 32 << 20;
    const auto page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    // A block the heap grows for is not in memory until it is touched...
    char* fresh = static_cast<char*>(std::malloc(kBlock));
    // Counted before anything writes to the block, since each touch would bring a page in.
    const size_t before = residentPages(fresh, kBlock);
    std::free(fresh);
    // ...and after readyHeap, the block given next is, every page of it.
    readyHeap(2 * kBlock);
    char* ready = static_cast<char*>(std::malloc(kBlock));
    const size_t after = residentPages(ready, kBlock);
    // A block rarely starts on a page boundary, so one page is taken off: with 4096-byte pages
    // 8192 - 1 = 8191. The child then wants fewer than 819 resident before and at least 8191
    // after.
    const size_t pages = kBlock / page - 1;  // whole pages inside the block
    ::_exit(before < pages / 10 && after >= pages ? 0 : 1);
  }
  // Assertions made inside the child would not reach this process, so its verdict comes only as
  // exit code 0 or 1.
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the block after readyHeap had pages still to fault in";
}

