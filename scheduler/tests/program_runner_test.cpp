// Starting programs for tasks and script steps, and queuing a task's script.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <chrono>
#include <cstring>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>

#include "datalib/date_string_functions.h"
#include "datalib/files.h"
#include "platform/rt/ini.h"
#include "platform/rt/paths.h"
#include "platform/rt/text.h"
#include "platform/rt/testing/own_settings.h"
#include "platform/rt/testing/server_port.h"
#include "scheduler/companion_failure.h"
#include "scheduler/program_exits.h"
#include "scheduler/tests/script_fixture.h"

namespace ov::scheduler {
namespace {

namespace fs = std::filesystem;
using testing::kDelay;
using testing::Step;

class ProgramRunner : public ScriptFixture {
 protected:
  // Stores the task's script items in SCRIPTING.
  void addItems(int32_t task, const std::vector<Step>& steps) {
    ASSERT_EQ(files::Access_SCRIPTING.Open(), rt::Err::None);
    int sequence = 0;
    for (const Step& s : steps) {
      files::SCR = s.r;
      files::SCR.ID = task;
      files::SCR.Sequence = ++sequence;
      ASSERT_EQ(files::SCRIPTING.add(), rt::Err::None);
    }
    (void)files::Access_SCRIPTING.Close();
  }

  // An executable shell script in the temporary folder.
  fs::path script(const std::string& relative, const std::string& body) {
    const fs::path p = dir() / relative;
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "#!/bin/sh\n" << body << "\n";
    ::chmod(p.c_str(), 0755);
    return p;
  }

  static bool waitFor(const std::function<bool()>& pred) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!pred() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return pred();
  }

  // Ticks until the queue is empty, letting real time pass for the programs it waits for.
  void runWithPrograms() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (ActiveScriptQueue.RECORDS() > 0 && std::chrono::steady_clock::now() < deadline) {
      run(1);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
};

TEST_F(ProgramRunner, ShownNameHidesCredentialsAndPasswords) {
  struct Case {
    const char *name, *command, *shown;
  };
  const Case cases[] = {
      {"plain command", "notepad.exe c:\\a.txt", "notepad.exe c:\\a.txt"},
      {"run-as: what follows the password", R"(ExecuteAs u="joe" p="se cret" notepad.exe)", "notepad.exe"},
      {"run-as: what follows a later domain", R"(executeas u="joe" p="x" d="HOME" show=2 calc.exe)", "show=2 calc.exe"},
      {"run-as without quotes shows nothing", "ExecuteAs u=joe p=secret calc.exe", ""},
      {"run-as with a password file", R"(/opt/ov/ExecuteAs u="joe" PASSWORDFILE="/run/x/secret-1" d="" tool p=zz)",
       "tool p=zz"},
      {"run-as with quotes in the user and domain", R"(/opt/ov/ExecuteAs u="o\"d=x" PASSWORDFILE="/run/x/s-1" d="DO\" M" tool)",
       "tool"},
      // A user's name with letters whose small forms are longer ("Ⱥ") or shorter ("K", the Kelvin
      // sign) than they are moves nothing.
      {"run-as: a user named with longer small letters", "ExecuteAs u=\"\u023A\u023A\u023A\u023A\" p=\"se cret\" notepad.exe",
       "notepad.exe"},
      {"run-as: a user named with shorter small letters", "ExecuteAs u=\"\u212A\u212A\" p=\"se cret\" calc.exe", "calc.exe"},
      {"transfer password masked", R"(ovftp U "/r/a.txt" "c:\a.txt" ftp.prompts.org joe "my pw")",
       R"(ovftp U "/r/a.txt" "c:\a.txt" ftp.prompts.org joe "*****")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(commandShownName(c.command), c.shown);
  }
}

// A document (no program) is handed to the desktop's opener; written in quotes, two double quotes
// in it are one, a letter of its folder's name, as in a program's quoted path.
TEST_F(ProgramRunner, AQuotedDocumentIsOpenedByItsWholeName) {
  const fs::path opened = dir() / "opened.txt";
  script("bin/xdg-open", "printf '%s\\n' \"$1\" >> '" + opened.string() + "'");
  const fs::path doc = dir() / "my \"docs\"" / "report.txt";
  fs::create_directories(doc.parent_path());
  std::ofstream(doc) << "hello";
  const char* oldPath = std::getenv("PATH");
  const std::string savedPath = oldPath ? oldPath : "";
  ::setenv("PATH", ((dir() / "bin").string() + ":" + savedPath).c_str(), 1);
  RunOptions o;
  const std::string quoted = "\"" + (dir() / "my \"\"docs\"\"").string() + "/report.txt\" -x";
  EXPECT_EQ(RunTaskProgram(quoted, o), 0) << quoted;
  ::setenv("PATH", savedPath.c_str(), 1);
  ASSERT_TRUE(waitFor([&] { return fs::exists(opened); }));
  std::ifstream in(opened);
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, doc.string());
}

TEST_F(ProgramRunner, NotApplicableStartsNothingAndQueuesTheScript) {
  addItems(7, {Step("Send Keys").keys("a"), Step("If Value...").condition("X", "=", "1"), Step("Wait").seconds(5).elapsed(99),
               Step("...End If"), Step("Comment")});
  addItems(8, {});
  RunOptions o;
  o.task = 7;
  EXPECT_EQ(RunTaskProgram("n/a", o), 0);
  o.task = 8;
  EXPECT_EQ(RunTaskProgram("N/A", o), 0);  // no items: nothing queued, no marker
  const int32_t start = rt::CLOCK() + 2 * kDelay;
  struct Due {
    const char* action;
    int32_t time;
  };
  const Due want[] = {{"Send Keys", start + kDelay},     {"If Value...", start + kDelay}, {"Wait", start + kDelay},
                      {"...End If", start + kDelay},     {"Comment", start + 2 * kDelay}, {"**End**", start + 2 * kDelay}};
  ASSERT_EQ(ActiveScriptQueue.RECORDS(), int(std::size(want)));
  for (int i = 0; i < int(std::size(want)); ++i) {
    SCOPED_TRACE(want[i].action);
    const ScriptEntry& e = ActiveScriptQueue.at(i + 1);
    EXPECT_EQ(actionOf(e), want[i].action);
    EXPECT_EQ(e.DATE, rt::TODAY());
    EXPECT_EQ(e.TIME, want[i].time);
  }
  EXPECT_EQ(ActiveScriptQueue.at(3).RECORD.TimeElapsed, 0);  // a wait's deadline is fresh
  EXPECT_TRUE(logWith("Run Program").empty());

  // A second task's script starts after the last queued step when that is due later.
  ActiveScriptQueue.GET(ActiveScriptQueue.RECORDS());
  ActiveScriptQueue.buf.TIME = rt::CLOCK() + 360000;
  ActiveScriptQueue.PUT();
  o.task = 7;
  EXPECT_EQ(RunTaskProgram("N/A", o), 0);
  EXPECT_EQ(ActiveScriptQueue.at(7).TIME, rt::CLOCK() + 360000 + 2 * kDelay);
}

TEST_F(ProgramRunner, StartsInTheFolderGivenAndReturnsToTheCurrentOne) {
  files::LOG.ACTIVE = 1;
  fs::create_directories(dir() / "work");
  const std::string before = rt::PATH();
  rt::ProcessHandle handle = 0;
  RunOptions o;
  o.handle = &handle;
  o.folder = (dir() / "work").string();
  EXPECT_EQ(RunTaskProgram("/bin/sh -c \"pwd > where.txt\"", o), 0);
  EXPECT_EQ(rt::PATH(), before);
  ASSERT_NE(handle, 0);
  EXPECT_EQ(rt::waitProgram(handle, 10000), rt::WaitResult::Ended);
  rt::closeProgram(handle);
  std::string where;
  std::getline(std::ifstream(dir() / "work" / "where.txt"), where);
  EXPECT_EQ(fs::path(where), fs::canonical(dir() / "work"));
  EXPECT_EQ(var("ExitCode"), "0");
  EXPECT_EQ(var("ExitCodesh"), "0");
  const std::vector<std::string> run = logWith("Run Program");
  ASSERT_EQ(run.size(), 1u);
  EXPECT_TRUE(run[0].ends_with("(Successful CreateProcess)")) << run[0];
}

// A task's program and a script's Start Program step get the session's environment and signals,
// not what ov98 changed for itself: no bus named where the session had none, SIGXFSZ and SIGPIPE at
// their defaults.
TEST_F(ProgramRunner, ProgramsGetTheSessionsEnvironmentAndSignals) {
  ov::testing::reportScript(dir() / "task-program", dir() / "task.rec");
  ov::testing::reportScript(dir() / "step-program", dir() / "step.rec");
  ov::testing::OwnSettings own(dir());
  ASSERT_TRUE(own.inPlace());
  rt::ProcessHandle handle = 0;
  RunOptions o;
  o.handle = &handle;
  ASSERT_EQ(RunTaskProgram((dir() / "task-program").string(), o), 0);
  ASSERT_EQ(rt::waitProgram(handle, 10000), rt::WaitResult::Ended);
  rt::closeProgram(handle);
  queue({Step("Start Program").command((dir() / "step-program").string()).name("1")});
  runWithPrograms();
  for (const char* record : {"task.rec", "step.rec"}) {
    SCOPED_TRACE(record);
    const ov::testing::SessionReport got(dir() / record);
    ASSERT_TRUE(got.found);
    EXPECT_EQ(got.bus, "(unset)");
    EXPECT_FALSE(got.ignores(SIGXFSZ));
    EXPECT_FALSE(got.ignores(SIGPIPE));
  }
}

// A working folder that is missing as named starts nothing, and says so: the program would
// otherwise run, and write its files, in another folder (one whose name differs only in case).
TEST_F(ProgramRunner, AFolderMissingAsNamedFailsTheStart) {
  files::LOG.ACTIVE = 1;
  fs::create_directories(dir() / "work");
  const std::string before = rt::PATH();
  for (const fs::path& folder : {dir() / "Work", dir() / "none"}) {
    SCOPED_TRACE(folder.string());
    RunOptions o;
    o.folder = folder.string();
    EXPECT_EQ(RunTaskProgram("/bin/sh -c \"pwd > where.txt\"", o), 3);
    EXPECT_EQ(rt::PATH(), before);
    EXPECT_EQ(var("ExitCode"), "3");
  }
  const std::vector<std::string> failed = logWith("Run Program");
  ASSERT_EQ(failed.size(), 2u) << allLog();
  EXPECT_TRUE(failed[0].starts_with("Run Program|FAILED: ")) << failed[0];
  EXPECT_EQ(logWith("Error code 3").size(), 2u) << allLog();
}

// The program a task names is the file of exactly that name: beside Tools/Job.sh, a task typed
// "tools/Job.sh" or "Tools/job.sh" runs nothing (never Job.sh) and says why.
TEST_F(ProgramRunner, AProgramNamedInAnotherCaseIsNotRun) {
  files::LOG.ACTIVE = 1;
  const fs::path ran = dir() / "ran.txt";
  script("Tools/Job.sh", "echo \"$1\" >> \"" + ran.string() + "\"");
  struct Case {
    const char* typed;
    int code;
  };
  const Case kCases[] = {{"tools/Job.sh", 3}, {"Tools/job.sh", 2}, {"Tools/JOB.SH", 2}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(RunTaskProgram((dir() / c.typed).string() + " " + c.typed, RunOptions{}), c.code);
    EXPECT_EQ(var("ExitCode"), std::to_string(c.code));
  }
  const std::vector<std::string> failed = logWith("Run Program");
  ASSERT_EQ(failed.size(), 3u) << allLog();
  for (const std::string& f : failed) EXPECT_TRUE(f.starts_with("Run Program|FAILED: ")) << f;
  EXPECT_FALSE(fs::exists(ran));

  // Named as it is, it runs.
  rt::ProcessHandle handle = 0;
  RunOptions o;
  o.handle = &handle;
  EXPECT_EQ(RunTaskProgram((dir() / "Tools/Job.sh").string() + " exact", o), 0);
  ASSERT_NE(handle, 0);
  EXPECT_EQ(rt::waitProgram(handle, 10000), rt::WaitResult::Ended);
  rt::closeProgram(handle);
  std::ifstream in(ran);
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "exact");
}

TEST_F(ProgramRunner, ShellFallbackFindsAPathWithBlanksFromTheEnd) {
  files::LOG.ACTIVE = 0;  // no handle, no logging: the shell is tried first
  const fs::path prog = script("dir with blank/mark.sh", "touch \"$1\"");
  EXPECT_EQ(RunTaskProgram(prog.string() + " marker.txt", RunOptions{}), 0);
  EXPECT_TRUE(waitFor([&] { return fs::exists(dir() / "marker.txt"); }));

  // With a task, its steps know the program by its handle until the script's end lets go of it.
  addItems(6, {Step("Comment")});
  RunOptions o;
  o.task = 6;
  EXPECT_EQ(RunTaskProgram(prog.string() + " second.txt", o), 0);
  ASSERT_EQ(ActiveScriptQueue.RECORDS(), 2);
  const uint32_t handle = ActiveScriptQueue.at(1).WINDOWHANDLE;
  EXPECT_NE(handle, 0u);
  EXPECT_EQ(ActiveScriptQueue.at(2).WINDOWHANDLE, handle);
  EXPECT_TRUE(waitFor([&] { return fs::exists(dir() / "second.txt"); }));
  run();
  int code = 0;
  EXPECT_FALSE(rt::programExitCode(rt::ProcessHandle(handle), code));
}

TEST_F(ProgramRunner, FailedStartIsLoggedOrShownAndSetsExitCode) {
  addItems(3, {Step("Comment")});
  RunOptions o;
  o.task = 3;
  EXPECT_EQ(RunTaskProgram("no-such-program-4711 /x", o), 2);
  EXPECT_EQ(ActiveScriptQueue.RECORDS(), 0);  // the script of a failed start is not queued
  EXPECT_EQ(var("ExitCode"), "2");
  EXPECT_EQ(var("ExitCodeno-such-program-4711"), "2");
  EXPECT_EQ(logWith("Run Program (3)"), std::vector<std::string>{"Run Program (3)|FAILED: no-such-program-4711 /x"});
  EXPECT_EQ(logWith("Error code 2"),
            std::vector<std::string>{
                "Error code 2|FILE NOT FOUND.  CHECK THE TASK/SCRIPT PARAMETERS OR NETWORK CONNECTIONS."});

  files::LOG.ACTIVE = 0;
  prompts.expectMessage("Could not start no-such-program-4711.", ui::BUTTON::Ok);
  EXPECT_EQ(RunTaskProgram("no-such-program-4711", RunOptions{}), 2);
  ASSERT_EQ(prompts.messages().size(), 1u);
  EXPECT_EQ(prompts.messages()[0].title,
            "Error Code 2 FILE NOT FOUND.  CHECK THE TASK/SCRIPT PARAMETERS OR NETWORK CONNECTIONS.");
}

TEST_F(ProgramRunner, PseudoCommandsMailAndChain) {
  std::vector<int32_t> sent;
  scriptServices().sendMessageRecord = [&](int32_t m) {
    sent.push_back(m);
    return 1001;
  };
  addItems(4, {Step("Comment")});
  RunOptions o;
  o.task = 4;
  EXPECT_EQ(RunTaskProgram("OVEMAIL12", o), 0);
  EXPECT_EQ(sent, std::vector<int32_t>{12});
  EXPECT_EQ(var("EmailExitCode"), "1001");
  EXPECT_EQ(ActiveScriptQueue.RECORDS(), 2);  // the task's script still runs
  EXPECT_TRUE(logWith("Run Program").empty());

  // The chain program is not installed: the main program stays and says why.
  EXPECT_EQ(RunTaskProgram("OVCHAIN.EXE", RunOptions{}), 2);
  EXPECT_EQ(RunTaskProgram("OVCHAIN.EXE TASK=5", RunOptions{}), 2);
  EXPECT_TRUE(posted.empty());
  EXPECT_EQ(logWith("Error code 2").size(), 2u);
}

// A program whose name merely begins with the letters of a pseudo-command is started as the
// program it is: no message is sent for it, and the main program does not close for it.
TEST_F(ProgramRunner, ProgramsNamedLikeThePseudoCommandsAreRun) {
  std::vector<int32_t> sent;
  scriptServices().sendMessageRecord = [&](int32_t m) {
    sent.push_back(m);
    return 0;
  };
  const char* const names[] = {"ovemailer", "OVEMAIL.sh", "ovchain-backup"};
  for (const char* name : names) script(std::string("bin/") + name, "touch '" + (dir() / name).string() + ".ran'");
  const char* oldPath = std::getenv("PATH");
  const std::string savedPath = oldPath ? oldPath : "";
  ::setenv("PATH", ((dir() / "bin").string() + ":" + savedPath).c_str(), 1);
  for (const char* name : names) EXPECT_EQ(RunTaskProgram(name, RunOptions{}), 0) << name;
  ::setenv("PATH", savedPath.c_str(), 1);
  for (const char* name : names) EXPECT_TRUE(waitFor([&] { return fs::exists(dir() / (std::string(name) + ".ran")); })) << name;
  EXPECT_TRUE(sent.empty());
  EXPECT_TRUE(posted.empty()) << "the main program stays";
  EXPECT_TRUE(isEmailPseudoCommand("ovemail 12") && isEmailPseudoCommand("OVEMAIL12") && isEmailPseudoCommand("OVEMAIL"));
  EXPECT_TRUE(isChainPseudoCommand("ovchain") && isChainPseudoCommand("OVCHAIN.EXE TASK=5"));
}

TEST_F(ProgramRunner, ExitCodesAreKeptForLoggingWhenAsked) {
  files::LOG.ALLEXITCODES = 1;
  EXPECT_EQ(RunTaskProgram("/bin/sh -c \"exit 4\"", RunOptions{}), 0);
  ASSERT_EQ(ProgramExitQueue.RECORDS(), 1);
  const ProgramExitEntry e = ProgramExitQueue.at(1);
  EXPECT_EQ(e.COMMANDLINE, "/bin/sh -c \"exit 4\"");
  EXPECT_EQ(rt::waitProgram(e.HPROCESS, 10000), rt::WaitResult::Ended);
  int code = 0;
  EXPECT_TRUE(rt::programExitCode(e.HPROCESS, code));
  EXPECT_EQ(code, 4);
  rt::closeProgram(e.HPROCESS);
}

// A program's exit code is its own: a shell's 2 or 1 is no system error's name. A program a signal
// ended says which signal.
TEST_F(ProgramRunner, EndedProgramsAreLoggedWithTheirExitCodeOrSignal) {
  files::LOG.ALLEXITCODES = 1;
  EXPECT_EQ(RunTaskProgram("/bin/sh -c \"exit 2\"", RunOptions{}), 0);
  EXPECT_EQ(RunTaskProgram("/bin/sh -c \"exit 1\"", RunOptions{}), 0);
  EXPECT_EQ(RunTaskProgram("/bin/sh -c \"kill -KILL $$\"", RunOptions{}), 0);
  // exec: ending the shell ends the sleep, which would otherwise hold the test's output open.
  EXPECT_EQ(RunTaskProgram("/bin/sh -c \"exec sleep 30\"", RunOptions{}), 0);
  ASSERT_EQ(ProgramExitQueue.RECORDS(), 4);
  const rt::ProcessHandle running = ProgramExitQueue.at(4).HPROCESS;
  for (int i = 1; i <= 3; ++i) ASSERT_EQ(rt::waitProgram(ProgramExitQueue.at(i).HPROCESS, 10000), rt::WaitResult::Ended);
  ReapExitedPrograms();
  // Walked from the last entry: the program the signal ended is logged first.
  EXPECT_EQ(logWith("Program Exit Code"),
            (std::vector<std::string>{"Program Exit Code 137|/bin/sh -c \"kill -KILL $$\" (ended by signal SIGKILL)",
                                      "Program Exit Code 1|/bin/sh -c \"exit 1\" (exit code 1)",
                                      "Program Exit Code 2|/bin/sh -c \"exit 2\" (exit code 2)"}));
  ASSERT_EQ(ProgramExitQueue.RECORDS(), 1) << "the program still running stays";
  EXPECT_EQ(ProgramExitQueue.at(1).HPROCESS, running);
  (void)rt::endProgram(running);
  ASSERT_EQ(rt::waitProgram(running, 10000), rt::WaitResult::Ended);
  ReapExitedPrograms();
  EXPECT_EQ(ProgramExitQueue.RECORDS(), 0);
  EXPECT_EQ(logWith("Program Exit Code").back(),
            "Program Exit Code 143|/bin/sh -c \"exec sleep 30\" (ended by signal SIGTERM)");
}

TEST_F(ProgramRunner, ProgramAScriptStepWaitsForIsLeftToThatStep) {
  files::LOG.ALLEXITCODES = 1;
  EXPECT_EQ(RunTaskProgram("/bin/sh -c \"exit 3\"", RunOptions{}), 0);
  ASSERT_EQ(ProgramExitQueue.RECORDS(), 1);
  const rt::ProcessHandle h = ProgramExitQueue.at(1).HPROCESS;
  ASSERT_EQ(rt::waitProgram(h, 10000), rt::WaitResult::Ended);
  queue({Step("Wait for Program End").command("/bin/sh")});
  ASSERT_EQ(ActiveScriptQueue.GET(1), rt::Err::None);
  ActiveScriptQueue.buf.RECORD.ID = int32_t(h);
  ASSERT_EQ(ActiveScriptQueue.PUT(), rt::Err::None);
  ReapExitedPrograms();
  EXPECT_EQ(ProgramExitQueue.RECORDS(), 1);
  EXPECT_TRUE(logWith("Program Exit Code").empty());
  int code = 0;
  EXPECT_TRUE(rt::programExitCode(h, code)) << "the step can still read its exit code";
  EXPECT_EQ(code, 3);
  StopScripts();
  ReapExitedPrograms();
  EXPECT_EQ(logWith("Program Exit Code"), (std::vector<std::string>{"Program Exit Code 3|/bin/sh -c \"exit 3\" (exit code 3)"}));
}

TEST_F(ProgramRunner, EndOfTheScriptsOwnProgramSetsTheExitCodeVariables) {
  files::LOG.ALLEXITCODES = 1;
  EXPECT_EQ(RunTaskProgram("/bin/sh -c \"exit 5\"", RunOptions{}), 0);
  ASSERT_EQ(ProgramExitQueue.RECORDS(), 1);
  const rt::ProcessHandle h = ProgramExitQueue.at(1).HPROCESS;
  ASSERT_EQ(rt::waitProgram(h, 10000), rt::WaitResult::Ended);
  scriptState().processHandle = int32_t(h);
  scriptState().command = "/bin/sh";
  ReapExitedPrograms();
  EXPECT_EQ(var("ExitCode"), "5");
  EXPECT_EQ(var("ExitCode" + files::EXTRACTFILENAME("/bin/sh")), "5");
  EXPECT_EQ(ProgramExitQueue.RECORDS(), 0);
  int code = 0;
  EXPECT_TRUE(rt::programExitCode(h, code)) << "the script still holds its program";
  scriptState() = ScriptState{};
  rt::closeProgram(h);
}

TEST_F(ProgramRunner, HeldScriptingLockIsLoggedAndPassed) {
  ScriptingLock = true;
  RunOptions o;
  o.task = 9;
  EXPECT_EQ(RunTaskProgram("N/A", o), 0);
  EXPECT_EQ(logWith("Scripting"), std::vector<std::string>{"Scripting|Lock Error"});
  EXPECT_FALSE(ScriptingLock);
}

// --- "Start Program" steps ---------------------------------------------------------------------

TEST_F(ProgramRunner, StartProgramWaitsForTheExitCode) {
  queue({Step("Start Program").command("/bin/sh -c \"exit 3\"").name("1"), Step("Comment").command("[ExitCode]")});
  runWithPrograms();
  EXPECT_EQ(var("ExitCode"), "3");
  EXPECT_EQ(var("ExitCodesh"), "3");
  EXPECT_EQ(logWith("Script:  Wait for Program End").size(), 1u);
  EXPECT_EQ(logWith("Script:  Start Program").size(), 0u);  // it became the wait
}

// Each program's exit code is a variable of its own, however long the names the programs share.
TEST_F(ProgramRunner, ProgramsWhoseLongNamesShareTheirStartKeepTheirOwnExitCodes) {
  const std::string shared = "nightly-ledger-export-and-report-runner-";
  const fs::path first = script(shared + "first.sh", "exit 3"), second = script(shared + "second.sh", "exit 4");
  queue({Step("Start Program").command(first.string()).name("1"), Step("Start Program").command(second.string()).name("1")});
  runWithPrograms();
  EXPECT_EQ(var("ExitCode" + shared + "first"), "3");
  EXPECT_EQ(var("ExitCode" + shared + "second"), "4");
  EXPECT_EQ(var("ExitCode"), "4");
}

TEST_F(ProgramRunner, StartProgramTimeOutLeavesTheProgramRunning) {
  const fs::path prog = dir() / ("ovwait" + std::to_string(::getpid()));
  fs::copy_file("/bin/sleep", prog);
  queue({Step("Start Program").command(prog.string() + " 30").name("1").elapsed(2)});
  const int ticks = run(20);
  EXPECT_EQ(ActiveScriptQueue.RECORDS(), 0);
  EXPECT_EQ(ticks, 5);  // started on the first tick, 2 seconds, then the marker
  EXPECT_EQ(var("ExitCode"), "0");  // from the start; the wait set no code
  int code = 0;
  ASSERT_NE(scriptState().processHandle, 0);
  EXPECT_TRUE(rt::programExitCode(scriptState().processHandle, code));
  EXPECT_EQ(code, rt::winerr::StillActive);
}

// python3's http.server on a free loopback port, serving `folder`; stopped by pid.
class HttpServer {
 public:
  explicit HttpServer(const fs::path& folder) {
    // Another test's server may take the port first: this one then ends, and starts on another.
    for (int attempt = 0; attempt < 5; ++attempt) {
      m_port = ov::testing::freeLoopbackPort();
      rt::StartOptions options;
      options.folder = folder.string();
      const rt::Started started =
          rt::startProgram("/usr/bin/python3 -m http.server --bind 127.0.0.1 " + std::to_string(m_port), options);
      m_handle = started.handle;
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      int code = rt::winerr::StillActive;
      while (m_handle != 0 && !ov::testing::listensOn(started.pid, uint16_t(m_port)) &&
             rt::programExitCode(m_handle, code) && code == rt::winerr::StillActive &&
             std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      if (m_handle == 0 || code == rt::winerr::StillActive) return;  // listening (or given up on)
      rt::closeProgram(m_handle);  // ended: the port was another's
      m_handle = 0;
    }
  }
  ~HttpServer() {
    if (m_handle != 0) (void)rt::endProgram(m_handle, 2000);
    rt::closeProgram(m_handle);
  }
  bool answers() const {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(m_port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(s);
    return ok;
  }
  std::string url(const std::string& name) const { return "http://127.0.0.1:" + std::to_string(m_port) + "/" + name; }

 private:
  int m_port = 0;
  rt::ProcessHandle m_handle = 0;
};

TEST_F(ProgramRunner, HttpDownloadStepFetchesThroughTheCompanion) {
  fs::create_directories(dir() / "served");
  std::ofstream(dir() / "served" / "page.html") << "<p>fetched by a script</p>";
  HttpServer server(dir() / "served");
  ASSERT_TRUE(server.answers());
  addItems(11, {Step("File Actions").kind("HTTP Download").command(server.url("page.html")).path("[DIR]/got.html"),
                Step("Comment").command("[ExitCodehttpget]"),
                Step("File Actions").kind("HTTP Download").command(server.url("none.html")).path("[DIR]/none.html")});
  SetVariable(dir().string(), "DIR");
  files::SCRIPT.TRANSLATEFILENAMES = 1;  // [DIR] in the command lines
  RunOptions o;
  o.task = 11;
  ASSERT_EQ(RunTaskProgram("N/A", o), 0);
  ASSERT_EQ(actionOf(ActiveScriptQueue.at(1)), "Start Program");  // rewritten to start the companion
  runWithPrograms();
  EXPECT_EQ(ActiveScriptQueue.RECORDS(), 0);
  std::ifstream got(dir() / "got.html");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(got), {}), "<p>fetched by a script</p>");
  const std::vector<std::string> comment = logWith("Script:  Comment");
  ASSERT_EQ(comment.size(), 1u);
  EXPECT_TRUE(comment[0].ends_with(" *0*")) << comment[0];
  EXPECT_EQ(var("ExitCodehttpget"), "2");  // the second page is not there
  EXPECT_FALSE(fs::exists(dir() / "none.html"));
}

// A port on the loopback where nothing listens.
int deadPort() { return ov::testing::deadLoopbackPort(); }

// What an oracle's command line (run through the shell) writes, without its last line end.
std::string oracleOutput(const std::string& command) {
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  std::string out;
  char buf[256];
  while (pipe && std::fgets(buf, sizeof buf, pipe.get())) out += buf;
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// An FTP step whose server is down says so: the companion's own message in the log, no system
// error's name, and the run of the task that queued it marked failed in its history. Execute/Test
// of the task later (no run of its own) marks no older run.
TEST_F(ProgramRunner, FailedCompanionStepIsLoggedAndMarksItsRun) {
  files::ScheduleRec t{};
  t.Description = "Upload the figures";
  t.ScheduleType = "Daily";
  t.LastRunDate = rt::TODAY();
  t.LastRunTime = rt::CLOCK();
  const int32_t task = addTask(t);
  t.ID = 0;
  t.Disabled = t.Completed = 1;
  const int32_t run = addTask(t);  // the history copy of the run that queues the script
  t.ID = 0;
  t.LastRunDate -= 7;
  const int32_t older = addTask(t);  // a week-old run
  std::ofstream(dir() / "a.txt") << "alpha";
  const std::string host = "127.0.0.1:" + std::to_string(deadPort());
  addItems(task, {Step("File Actions").kind("FTP Upload").command((dir() / "a.txt").string()).path("/in/a.txt").name(host)});
  RunOptions o;
  o.task = task;
  ASSERT_EQ(RunTaskProgram("N/A", o), 0);
  ASSERT_EQ(actionOf(ActiveScriptQueue.at(1)), "Start Program");
  runWithPrograms();
  EXPECT_EQ(ActiveScriptQueue.RECORDS(), 0);
  EXPECT_NE(var("ExitCodeovftp"), "0");
  const std::vector<std::string> failed = logWith("Script:  FTP");
  ASSERT_EQ(failed.size(), 1u) << allLog();
  EXPECT_TRUE(failed[0].starts_with("Script:  FTP|FTP failed: ")) << failed[0];
  EXPECT_EQ(failed[0].find("no message"), std::string::npos) << "the companion's own message: " << failed[0];
  EXPECT_EQ(failed[0].find("INCONSISTENT"), std::string::npos) << failed[0];
  EXPECT_EQ(storedTask(run).Description.clipped(), "(FTP failed!) Upload the figures");
  EXPECT_EQ(storedTask(run).Skipped, 1);
  EXPECT_EQ(storedTask(task).Description.clipped(), "Upload the figures") << "the task itself stays as it is";
  EXPECT_EQ(storedTask(older).Description.clipped(), "Upload the figures");

  // Execute/Test an hour later: the step fails again, and is logged, but there is no run to mark.
  rt::advanceTestClock(360000);
  ASSERT_EQ(RunTaskProgram("N/A", o), 0);
  runWithPrograms();
  EXPECT_EQ(logWith("Script:  FTP").size(), 2u);
  EXPECT_EQ(storedTask(run).Description.clipped(), "(FTP failed!) Upload the figures");
  EXPECT_EQ(storedTask(older).Description.clipped(), "Upload the figures");
}

// A failed companion marks the history copy of its run: before the description where both fit the
// field's 40 bytes, else not at all, the description kept whole (it was cut to make room).
TEST_F(ProgramRunner, AFailedRunsMarkThatDoesNotFitLeavesTheDescriptionWhole) {
  struct Case {
    const char* description;
    const char* want;
  };
  const Case cases[] = {
      {"Close the editor", "(Close Program failed!) Close the editor"},  // 24 + 16 bytes
      {"Close the editor now", "Close the editor now"},                  // 24 + 20 bytes
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    files::ScheduleRec t{};
    t.Description = c.description;
    t.ScheduleType = "Daily";
    t.LastRunDate = rt::TODAY();
    t.LastRunTime = rt::CLOCK();
    const int32_t task = addTask(t);
    t.ID = 0;
    t.Disabled = t.Completed = 1;
    const int32_t run = addTask(t);  // the history copy of the run
    ASSERT_TRUE(MarkTaskRunFailed(task, t.LastRunDate, t.LastRunTime, "(Close Program failed!) "));
    EXPECT_EQ(storedTask(run).Description.clipped(), std::string_view(c.want));
    EXPECT_EQ(storedTask(run).Skipped, 1);
    rt::advanceTestClock(8640000);  // the next case's run a day later
  }
}

// Companion steps whose prepared command line passes the 255 bytes of a step's command field run
// whole, each to its effect (they became a "Not run" comment and the script went on): the
// companions lie in the program's folder, whose path alone passes 255 bytes (it was kept cut, and
// the companions looked for in a folder that is not there), and the steps name long paths. The
// folder's names hold blanks, double quotes and a blank at a name's end: the command line names
// each companion whole (a double quote in its path ended the quoted program early).
TEST_F(ProgramRunner, CompanionStepsPastTheCommandFieldRunWhole) {
  fs::path companions = dir();
  while (companions.string().size() < 300) companions /= "companions of the program";
  companions /= "the \"companions\" ";
  fs::create_directories(companions);
  for (const char* name : {"qmtback", "httpget", "ovftp", "ov_pop"})
    fs::create_symlink(fs::path(rt::programFolder()) / name, companions / name);
  files::EXEPATH = companions.string() + "/";
  const fs::path deep = dir() / std::string(120, 'd') / "r\xc3\xa9sum\xc3\xa9s of the year";
  fs::create_directories(deep / "in");
  std::ofstream(deep / "in" / "notes.txt") << "notes";
  fs::create_directories(deep / "served");
  std::ofstream(deep / "served" / "page.html") << "<p>fetched whole</p>";
  HttpServer server(deep / "served");
  ASSERT_TRUE(server.answers());
  fs::create_directories(deep / "out");
  std::ofstream(deep / "out" / "RO97.ZEZ") << "the data";  // a data folder: qmtback restores no other archive

  files::ScheduleRec t{};
  t.Description = "Long paths";
  t.ScheduleType = "Daily";
  const int32_t task = addTask(t);
  const std::string dead = "127.0.0.1:" + std::to_string(deadPort());
  const std::string archive = (deep / "notes archive.zip").string();
  struct Case {
    const char* name;
    Step step;
    std::function<void()> effect;
  };
  const Case kCases[] = {
      {"zip: the archive holds the file",
       Step("File Actions").kind("Zip").command(archive).path("*.txt").name((deep / "in").string()),
       [&] {
         EXPECT_EQ(oracleOutput("python3 -c \"import sys, zipfile; print(zipfile.ZipFile(sys.argv[1]).read('notes.txt')"
                                ".decode())\" '" + archive + "'"),
                   "notes");
       }},
      {"unzip: refused, with the archive named whole",
       Step("File Actions").kind("Unzip").command(archive).path("*.*").name((deep / "out").string()),
       [&] {
         const std::vector<std::pair<std::string, std::string>> lines = logLines();
         const auto at = std::find_if(lines.begin(), lines.end(),
                                      [](const auto& l) { return l.first.starts_with("Script:  Unzip"); });
         ASSERT_NE(at, lines.end()) << allLog();
         // The reason goes on over lines of its own, cut at blanks (or inside a word longer than a
         // line): compared without its blanks.
         auto unblanked = [](std::string t) {
           t.erase(std::remove(t.begin(), t.end(), ' '), t.end());
           return t;
         };
         std::string told = at->second;
         for (auto more = at + 1; more != lines.end() && more->first == "(continued)"; ++more) told += more->second;
         EXPECT_TRUE(unblanked(told).starts_with(unblanked("Unzip failed: The archive " + archive))) << told;
       }},
      {"http download: the page arrives",
       Step("File Actions").kind("HTTP Download").command(server.url("page.html")).path((deep / "got.html").string()),
       [&] {
         std::ifstream got(deep / "got.html");
         EXPECT_EQ(std::string(std::istreambuf_iterator<char>(got), {}), "<p>fetched whole</p>");
       }},
      {"ftp upload: the program's own failure",
       Step("File Actions").kind("FTP Upload").command((deep / "in" / "notes.txt").string()).path("/in/notes.txt").name(dead),
       [&] { EXPECT_EQ(logWith("Script:  FTP").size(), 1u) << allLog(); }},
      {"get email: the program's own failure",
       Step("Get Email").command(dead).path("planner").name((deep / "attachments").string()),
       [&] { EXPECT_EQ(logWith("Script:  Get E-mail").size(), 1u) << allLog(); }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(files::Access_SCRIPTING.Open(), rt::Err::None);  // the step before goes
    files::SCR = {};
    files::SCR.ID = task;
    ASSERT_EQ(files::SCRIPTING.setFrom(files::SCR_KeyID), rt::Err::None);
    while (files::SCRIPTING.next() == rt::Err::None && files::SCR.ID == task) ASSERT_EQ(files::SCRIPTING.deleteRecord(), rt::Err::None);
    (void)files::Access_SCRIPTING.Close();
    addItems(task, {c.step});
    RunOptions o;
    o.task = task;
    ASSERT_EQ(RunTaskProgram("N/A", o), 0);
    ASSERT_EQ(actionOf(ActiveScriptQueue.at(1)), "Start Program");
    EXPECT_GT(ActiveScriptQueue.at(1).COMMAND.size(), 255u);
    const std::vector<std::string> words = rt::splitCommandLine(ActiveScriptQueue.at(1).COMMAND);
    ASSERT_FALSE(words.empty());
    EXPECT_EQ(words[0].substr(0, companions.string().size() + 1), companions.string() + "/")
        << "the companion of the program's own folder: " << ActiveScriptQueue.at(1).COMMAND;
    runWithPrograms();
    EXPECT_EQ(ActiveScriptQueue.RECORDS(), 0);
    c.effect();
  }
  for (const auto& [label, text] : logLines()) EXPECT_EQ(text.find("Step not run"), std::string::npos) << label << "|" << text;
}

// An Unzip step that qmtback refuses (an archive of other files, no data file, for a folder that
// holds one) says so under its own name: qmtback's reason whole in the log, over as many lines as
// it takes, and the run that queued it marked failed. A result qmtback left for another run of its
// own is never taken for this one's.
TEST_F(ProgramRunner, RefusedUnzipStepLogsItsReasonWholeAndMarksItsRun) {
  files::ScheduleRec t{};
  t.Description = "Restore the data";
  t.ScheduleType = "Once";
  t.LastRunDate = rt::TODAY();
  t.LastRunTime = rt::CLOCK();
  t.Disabled = t.Completed = 1;  // a one-time task, run
  const int32_t task = addTask(t);
  const fs::path data = dir() / "restored data";
  fs::create_directories(data);
  std::ofstream(data / "RO97.ZEZ") << "the data";
  const fs::path archive = dir() / "photos.zip";
  // python's zipfile: a user's photo, no data file.
  ASSERT_EQ(std::system(("python3 -c \"import zipfile; z = zipfile.ZipFile('" + archive.string() +
                         "', 'w'); z.writestr('photo.jpg', 'photo'); z.close()\"").c_str()),
            0);
  addItems(task, {Step("File Actions").kind("Unzip").command(archive.string()).path("*.*").name(data.string())});
  RunOptions o;
  o.task = task;
  ASSERT_EQ(RunTaskProgram("N/A", o), 0);
  ASSERT_EQ(actionOf(ActiveScriptQueue.at(1)), "Start Program");
  runWithPrograms();
  EXPECT_EQ(ActiveScriptQueue.RECORDS(), 0);
  EXPECT_FALSE(fs::exists(data / "photo.jpg"));

  const std::vector<std::pair<std::string, std::string>> lines = logLines();
  const auto at = std::find_if(lines.begin(), lines.end(), [](const auto& l) { return l.first.starts_with("Script:  Unzip"); });
  ASSERT_NE(at, lines.end()) << allLog();
  std::string told = at->second;
  for (auto more = at + 1; more != lines.end() && more->first == "(continued)"; ++more) told += " " + more->second;
  EXPECT_EQ(told, "Unzip failed: The archive " + archive.string() + " cannot be restored into " + data.string() +
                      ": it holds no data file of Orvane, so it is no backup of this data folder. Nothing was "
                      "restored. (exit code 1)")
      << allLog();
  EXPECT_EQ(storedTask(task).Description.clipped(), "(Unzip failed!) Restore the data");

  // What qmtback left is another run's (a stale file, or one of another program): not this one's.
  ASSERT_EQ(rt::putIniValues("Result", {{"Pid", "1"}, {"Error", "another run's reason"}, {"Note", "another note"}},
                             rt::configFolder() + "/QMTBACK.LOG"),
            rt::Err::None);
  const std::string command = "qmtback RESTORE=\"x.zip\" FILES=\"*.*\" PATH=\"/d\"";
  EXPECT_EQ(companionFailureText(command, "", 1, 2), "Unzip failed: no message (exit code 1)");
  EXPECT_EQ(companionNote(command, 2), "");
  EXPECT_EQ(companionFailureText(command, "", 1, 1), "Unzip failed: another run's reason (exit code 1)");
  EXPECT_EQ(companionNote(command, 1), "another note");
  EXPECT_EQ(companionStep("qmtback BACKUP=\"x.zip\" FILES=\"*.*\" PATH=\"/d\""), "Zip");
}

// The run-as step starts the run-as program of the program's folder (build/bin) and waits for it.
// As root the command runs as "nobody"; as anyone else as that user, which needs no password.
TEST_F(ProgramRunner, RunAsStepRunsTheCommandAsTheUserWithoutItsPasswordOnAnyCommandLine) {
  files::DEBUG.ACTIVE = 1;
  const passwd* pw = ::geteuid() == 0 ? ::getpwnam("nobody") : ::getpwuid(::geteuid());
  ASSERT_NE(pw, nullptr);
  const std::string user = pw->pw_name;
  const uid_t uid = pw->pw_uid;
  std::string credentials(192, ' ');
  credentials.replace(0, user.size(), user);
  credentials.replace(64, 9, "s3cret pw");
  credentials.replace(128, 11, "DOM \"4711\"");  // the domain means nothing here, but it is passed whole
  // The command, run as the user, writes where that user may.
  std::string out = (fs::temp_directory_path() / "ov-runas-XXXXXX").string();
  ASSERT_NE(::mkdtemp(out.data()), nullptr);
  ::chmod(out.c_str(), 0777);
  // Its parent is the run-as program: the command keeps that program's command line.
  const std::string command = "/bin/sh -c \"cat /proc/$PPID/cmdline > " + out + "/cmdline; id -u > " + out +
                              "/uid; exit 6\"";
  queue({Step("Start Program").command(command).name("10001").ddeCommand(credentials),
         Step("Comment").command("[ExitCode]")});
  runWithPrograms();

  std::ifstream in(out + "/cmdline", std::ios::binary);
  std::vector<std::string> words;
  for (std::string w; std::getline(in, w, '\0');) words.push_back(w);
  std::ifstream uidFile(out + "/uid");
  std::string ranAs;
  uidFile >> ranAs;
  fs::remove_all(out);

  ASSERT_GE(words.size(), 4u);
  EXPECT_EQ(rt::LOWER(fs::path(words[0]).filename().string()), "executeas");
  EXPECT_EQ(words[1], "u=" + user);
  ASSERT_TRUE(words[2].starts_with("PASSWORDFILE=")) << words[2];
  EXPECT_EQ(words[3], "d=DOM \"4711\"");
  EXPECT_FALSE(fs::exists(words[2].substr(13))) << "the run-as program deletes the password file";
  for (const std::string& w : words) EXPECT_EQ(w.find("s3cret"), std::string::npos) << w;
  EXPECT_EQ(ranAs, std::to_string(uid));
  EXPECT_EQ(var("ExitCode"), "6");
  EXPECT_EQ(var("ExitCodeExecuteAs"), "6");
  const std::string log = allLog();
  EXPECT_EQ(log.find("s3cret"), std::string::npos) << log;
  EXPECT_EQ(log.find("PASSWORDFILE"), std::string::npos) << log;
  EXPECT_EQ(log.find("4711"), std::string::npos) << log;
}

// A prepared command is run whole, however far past 255 bytes the run-as words or the expanded
// names take it: the program receives every argument, the last one too, and the wait reads its
// exit code. As root the run-as step runs as "nobody".
TEST_F(ProgramRunner, PreparedCommandsPastTheirOldWidthReachTheProgramWhole) {
  const passwd* pw = ::geteuid() == 0 ? ::getpwnam("nobody") : ::getpwuid(::geteuid());
  ASSERT_NE(pw, nullptr);
  std::string credentials(192, ' ');
  credentials.replace(0, std::strlen(pw->pw_name), pw->pw_name);
  credentials.replace(64, 2, "pw");
  std::string out = (fs::temp_directory_path() / "ov-long-XXXXXX").string();
  ASSERT_NE(::mkdtemp(out.data()), nullptr);
  ::chmod(out.c_str(), 0777);  // written by the run-as user
  struct Cleanup {
    std::string path;
    ~Cleanup() { fs::remove_all(path); }
  } cleanup{out};
  const std::string echo = "/bin/sh -c \"for a; do echo $a; done > " + out + "/args; exit 7\" sh";

  // Twenty words that fill the command field: with the run-as words in front the command passes
  // 255 bytes well before its last argument.
  std::vector<std::string> words;
  std::string written = echo;
  while (written.size() < 230) {
    words.push_back("word" + std::to_string(words.size() + 1));
    written += " " + words.back();
  }
  words.push_back("LAST");
  written += " LAST";
  ASSERT_LE(written.size(), 255u);

  std::string deep = dir().string();
  while (deep.size() < 600) deep += "/folder" + std::to_string(deep.size());
  SetVariable(deep + "/report.txt", "FILENAME");
  const std::string big(20000, 'y');  // past the expansion's old 16,384 bytes
  SetVariable(big, "BIG");

  struct Case {
    const char* name;
    std::string command;
    const char* options;  // wait, priority, show, translate, run as
    bool runAs;
    std::vector<std::string> want;
    const char* exitCodeName;
  };
  const Case cases[] = {
      {"run as another user", written, "10001", true, words, "ExitCodeExecuteAs"},
      {"translated names of a deep path and a long value", echo + " [FILENAME] [BIG] LAST", "10010", false,
       {deep + "/report.txt", big, "LAST"}, "ExitCodesh"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(out + "/args");
    files::VARQ.buf.NAME = "EXITCODE";
    if (files::VARQ.GET(files::VAR_ByName) == rt::Err::None) (void)files::VARQ.DELETE();
    Step step = Step("Start Program").command(c.command).name(c.options);
    if (c.runAs) step.ddeCommand(credentials);
    queue({step});
    runWithPrograms();
    std::ifstream in(out + "/args");
    std::vector<std::string> got;
    for (std::string line; std::getline(in, line);) got.push_back(line);
    EXPECT_EQ(got, c.want) << allLog();
    EXPECT_EQ(var("ExitCode"), "7");
    EXPECT_EQ(var(c.exitCodeName), "7");
  }
  EXPECT_EQ(allLog().find("too long"), std::string::npos) << allLog();

  // A start folder whose names make it longer than the step's field is gone into whole (cut, it
  // named a folder missing, or a folder above the one named).
  fs::create_directories(deep);
  SetVariable(deep, "DEEP");
  fs::remove(out + "/args");
  queue({Step("Start Program").command("/bin/sh -c \"pwd -P > " + out + "/args; exit 7\" sh").name("10010").path("[DEEP]")});
  runWithPrograms();
  std::ifstream in(out + "/args");
  std::string ranIn;
  std::getline(in, ranIn);
  EXPECT_EQ(ranIn, fs::canonical(deep).string()) << allLog();
  EXPECT_EQ(var("ExitCode"), "7");
}

TEST_F(ProgramRunner, RunAsStepWhosePasswordCannotBeHandedOverIsNotRun) {
  // A secret folder that another user may enter is refused.
  const fs::path runtime = dir() / "runtime";
  fs::create_directories(runtime / "orvane");
  ::chmod((runtime / "orvane").c_str(), 0755);
  const char* old = ::getenv("XDG_RUNTIME_DIR");
  const std::string saved = old ? old : "";
  ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  std::string credentials(192, ' ');
  credentials.replace(0, 3, "bob");
  credentials.replace(64, 2, "pw");
  queue({Step("Start Program").command("/bin/sh -c \"touch " + (dir() / "ran").string() + "\"").name("10001")
             .ddeCommand(credentials)});
  runWithPrograms();
  if (old) ::setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
  else ::unsetenv("XDG_RUNTIME_DIR");
  EXPECT_FALSE(fs::exists(dir() / "ran"));
  const std::vector<std::string> refusal = logWith("Run As");
  ASSERT_EQ(refusal.size(), 1u) << allLog();
  EXPECT_TRUE(refusal[0].starts_with("Run As|Not run: the password could not be handed over: ")) << refusal[0];
  EXPECT_TRUE(fs::is_empty(runtime / "orvane"));
}

TEST_F(ProgramRunner, EachPassOfALoopStartsTheProgramWithThatPassesValues) {
  const fs::path folder = dir() / "letters";
  fs::create_directories(folder);
  for (const char* name : {"a.txt", "b.txt", "c.txt"}) std::ofstream(folder / name) << name;
  const fs::path out = dir() / "args.txt";
  const fs::path prog = script("note.sh", "echo \"$1\" >> '" + out.string() + "'");
  auto lines = [&] {
    std::vector<std::string> got;
    std::ifstream in(out);
    for (std::string l; std::getline(in, l);) got.push_back(l);
    return got;
  };
  struct Case {
    const char* name;
    Step loop;
    const char* options;  // wait, priority, show mode, expand variables
    std::vector<std::string> want;
  };
  const std::string a = rt::SHORTPATH((folder / "a.txt").string()), b = rt::SHORTPATH((folder / "b.txt").string()),
                    c = rt::SHORTPATH((folder / "c.txt").string());
  const Case cases[] = {
      {"files loop, not waiting", Step("Start Loop").kind("Files").command((folder / "*.txt").string()), "0001",
       {a, b, c}},
      {"files loop, waiting for each", Step("Start Loop").kind("Files").command((folder / "*.txt").string()), "1001",
       {a, b, c}},
      {"count loop", Step("Start Loop").kind("Count").seconds(3), "1001", {"3", "2", "1"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    std::error_code ignored;
    fs::remove(out, ignored);
    const char* arg = std::string_view(k.loop.r.DDEType.clipped()) == "Files" ? " [FILENAME]" : " [OVLoopCount]";
    queue({k.loop, Step("Start Program").command(prog.string() + arg).name(k.options), Step("...End Loop")});
    runWithPrograms();
    ASSERT_TRUE(waitFor([&] { return lines().size() >= k.want.size(); })) << allLog();
    std::vector<std::string> got = lines();
    std::sort(got.begin(), got.end());  // programs not waited for may finish in any order
    std::vector<std::string> want = k.want;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want) << allLog();
  }
}

// The five option characters are read each at its place, a blank one as its default: the item
// form stores all five, a script read from its text form stored only those its line named. Run in a
// Files loop whose files include one with a blank in its name.
TEST_F(ProgramRunner, StartProgramOptionsAreReadAtTheirPlaces) {
  const fs::path folder = dir() / "in";
  fs::create_directories(folder);
  for (const char* name : {"a.txt", "gamma one.txt"}) std::ofstream(folder / name) << name;
  const fs::path out = dir() / "args.txt";
  const std::string note = "for a in \"$@\"; do printf '%s|' \"$a\"; done >> '" + out.string() + "'; echo >> '" +
                           out.string() + "'";
  // One ends at once; the other runs until its case is over (a script waiting for it never ends).
  const fs::path ends = script("ends.sh", note);
  const fs::path runs = script("runs.sh", note + "\nwhile [ ! -e \"$STOP\" ] && [ -e \"$0\" ]; do sleep 0.05; done");
  auto lines = [&] {
    std::vector<std::string> got;
    std::ifstream in(out);
    for (std::string l; std::getline(in, l);) got.push_back(l);
    std::sort(got.begin(), got.end());  // programs not waited for may note in any order
    return got;
  };
  const std::string a = rt::SHORTPATH((folder / "a.txt").string()) + "|",
                    gamma = rt::SHORTPATH((folder / "gamma one.txt").string()) + "|";
  struct Case {
    const char* name;
    const char* options;
    bool waits, translates;
  };
  const Case cases[] = {
      {"as the item form stores them", "02110", false, true},
      {"as the text form stored them", "   1 ", false, true},
      {"blank wait and show mode", " 2 1", false, true},
      {"waiting", "12110", true, true},
      {"waiting, priority and mode blank", "1  1", true, true},
      {"not translated", "02100", false, false},
  };
  int stops = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ignored;
    fs::remove(out, ignored);
    const fs::path stop = dir() / ("stop" + std::to_string(++stops));
    ::setenv("STOP", stop.c_str(), 1);
    const size_t waitsBefore = logWith("Script:  Wait for Program End").size();
    queue({Step("Start Loop").kind("Files").command((folder / "*.txt").string()),
           Step("Start Program").command((c.waits ? ends : runs).string() + " [FILENAME]").name(c.options),
           Step("...End Loop")});
    runWithPrograms();
    EXPECT_EQ(ActiveScriptQueue.RECORDS(), 0) << allLog();
    StopScripts();
    ASSERT_TRUE(waitFor([&] { return lines().size() >= 2; })) << allLog();
    std::ofstream(stop) << "stop";
    const std::vector<std::string> want =
        c.translates ? std::vector<std::string>{a, gamma} : std::vector<std::string>{"[FILENAME]|", "[FILENAME]|"};
    EXPECT_EQ(lines(), want);
    EXPECT_EQ(logWith("Script:  Wait for Program End").size() - waitsBefore, c.waits ? 2u : 0u);
  }
  ::unsetenv("STOP");
}

TEST_F(ProgramRunner, CloseProgramEndsTheProgramTheScriptStarted) {
  std::vector<std::string> ran;
  services().runNoWait = [&](std::string_view line) {
    ran.emplace_back(line);
    return 0;
  };
  const fs::path prog = dir() / ("ovclose" + std::to_string(::getpid()));
  fs::copy_file("/bin/sleep", prog);
  queue({Step("Start Program").command(prog.string() + " 60"), Step("Close Program")});
  run();
  const rt::ProcessHandle h = scriptState().processHandle;
  ASSERT_NE(h, 0);
  EXPECT_EQ(rt::waitProgram(h, 10000), rt::WaitResult::Ended);
  EXPECT_TRUE(ran.empty());

  // A program that did not start: the script started nothing to close, and nothing else is ended.
  queue({Step("Start Program").command("no-such-program-4711 /q"), Step("Close Program")});
  run();
  EXPECT_TRUE(ran.empty());
  EXPECT_EQ(logWith("Close Program"),
            std::vector<std::string>{"Close Program|Nothing to close: this script started no program"});
}

TEST_F(ProgramRunner, CloseProgramLeavesASameNamedProcessOfTheUserAlone) {
  // The script's program ends by itself; then the user starts the same program outside the script.
  const fs::path prog = dir() / ("ovkeep" + std::to_string(::getpid()));
  fs::copy_file("/bin/sleep", prog);
  queue({Step("Start Program").command(prog.string() + " 0").name("1")});
  runWithPrograms();
  const pid_t bystander = ::fork();
  ASSERT_GE(bystander, 0);
  if (bystander == 0) {
    ::execl(prog.c_str(), prog.c_str(), "60", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  struct Reap {
    pid_t pid;
    ~Reap() {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  } reap{bystander};
  ASSERT_TRUE(waitFor([&] {
    std::error_code ec;
    return fs::read_symlink("/proc/" + std::to_string(bystander) + "/exe", ec) == prog;
  }));

  // A later script that names nothing: the program of the script before is not its own.
  queue({Step("Close Program")});
  runWithPrograms();
  // The same script, its program named by its file name and by its path: the program it started
  // has ended, so nothing is left, and the user's process of that name is no window to close.
  queue({Step("Start Program").command(prog.string() + " 0").name("1"),
         Step("Close Program").command(prog.filename().string()), Step("Close Program").command(prog.string())});
  runWithPrograms();
  std::this_thread::sleep_for(std::chrono::seconds(1));  // what a kill by name would have taken
  EXPECT_EQ(::waitpid(bystander, nullptr, WNOHANG), 0) << "the user's own process was ended\n" << allLog();
  EXPECT_EQ(logWith("Close Program"),
            (std::vector<std::string>{"Close Program|Nothing to close: this script started no program",
                                      "Close Program|Nothing was left to close: " + prog.filename().string(),
                                      "Close Program|Nothing was left to close: " + prog.string()}));
}

// A Close Program step that finds nothing to close fails where the user looks: the event log says
// what it looked for, and the run of the task that queued it is marked failed.
TEST_F(ProgramRunner, CloseProgramThatFindsNothingMarksItsRun) {
  files::ScheduleRec t{};
  t.Description = "Close the editor";
  t.ScheduleType = "Daily";
  t.LastRunDate = rt::TODAY();
  t.LastRunTime = rt::CLOCK();
  const int32_t task = addTask(t);
  t.ID = 0;
  t.Disabled = t.Completed = 1;
  const int32_t run = addTask(t);  // the history copy of the run that queues the script
  addItems(task, {Step("Close Program").command("Untitled - Editor " + std::to_string(::getpid())).path("Save")});
  RunOptions o;
  o.task = task;
  ASSERT_EQ(RunTaskProgram("N/A", o), 0);
  runWithPrograms();
  EXPECT_EQ(ActiveScriptQueue.RECORDS(), 0);
  EXPECT_EQ(logWith("Close Program"),
            std::vector<std::string>{"Close Program|No window or program named \"Untitled - Editor " +
                                     std::to_string(::getpid()) + "\" holding \"Save\" was found to close"});
  EXPECT_EQ(storedTask(run).Description.clipped(), "(Close Program failed!) Close the editor");
  EXPECT_EQ(storedTask(task).Description.clipped(), "Close the editor");
}

}  // namespace
}  // namespace ov::scheduler
