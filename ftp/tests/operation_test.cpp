// Whole operations without a window, against a pyftpdlib server on 127.0.0.1: downloads, uploads,
// wildcards, remote commands, failures and their logs, a cancel.
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "ftp/ftp_command.h"
#include "ftp/ftp_log.h"
#include "ftp/ftp_operation.h"
#include "ftp/tests/support.h"
#include "platform/libs/ftp/tests/ftp_server.h"
#include "platform/rt/ini.h"
#include "platform/rt/testing/file_size_limit.h"

namespace ov::ftp {
namespace {

using ftplib::test::FtpServer;
using ftplib::test::TempFolder;
using test::LoopHost;

// Skips the test where the server cannot be had on this machine, but fails it where the server
// should run and does not. It declares `server` in the test's own scope, so it cannot be wrapped
// in a block, and it leaves the last semicolon to the caller. Both GTEST_SKIP and ASSERT_TRUE
// return, so it belongs at the top of a test body. The server is shared between tests, which
// therefore work in a freshFolder of their own.
#define NEED_SERVER(server)                                                          \
  if (std::string why = FtpServer::unavailable(); !why.empty()) GTEST_SKIP() << why; \
  FtpServer& server = FtpServer::shared();                                           \
  ASSERT_TRUE(server.running()) << server.error()

// The result starts at 1, neither the 0 nor the -1 the tests look for, so an outcome that was not
// filled in matches no expectation.
struct Outcome {
  int result = 1;
  bool ended = false;
};

// Runs one command line with its logs in `logFolder`; `afterEvent` may act between events.
// `inlineCalls`: the host of a run without a window, where the waits happen on the loop's thread.
Outcome runOperation(const std::vector<std::string>& values, const TempFolder& logFolder,
                     const std::function<void(FtpOperation&, int)>& afterEvent = {}, bool inlineCalls = false) {
  FtpCommand cmd;
  // An EXPECT, as ASSERT_TRUE can only return from a function without a result.
  EXPECT_TRUE(parseFtpCommand(values, logFolder.file("OVFTP.INI"), cmd));
  LoopHost host(inlineCalls);
  FtpSession session;
  // The session is set up before the operation that uses it, and is declared first so that it also
  // outlives it. Kill comes after the result has been read.
  session.Init(host, false);
  FtpOperation operation(cmd, logFolder.path(), session, [] {});
  Outcome out;
  out.ended = host.run(operation, session, 60000, [&](int event) {
    if (afterEvent) afterEvent(operation, event);
  });
  out.result = operation.result();
  session.Kill();
  return out;
}

std::string logged(const TempFolder& folder, const char* section, const char* key) {
  // A missing file, section or key reads as an empty string, so a run that left no log compares as
  // "".
  return rt::GETINI(section, key, "", folder.file(kFtpLog));
}

class FtpOperationRun : public ::testing::Test {
 protected:
  // Completes the three leading values (operation, from, to) to the nine of a full command line,
  // in the order the parser takes them by position. In the list overwrite comes before passive,
  // the other way round from this function's parameters: "Y", "N" as the last two arguments mean
  // passive on and overwrite off.
  std::vector<std::string> args(std::vector<std::string> head, const FtpServer& server, const char* passive = "N",
                                const char* overwrite = "Y") {
    head.insert(head.end(), {"127.0.0.1", "probe", "pw", overwrite, passive, std::to_string(server.port())});
    return head;
  }
};

TEST_F(FtpOperationRun, DownloadsByNameFolderAndWildcard) {
  NEED_SERVER(server);
  const std::string t = "/" + server.freshFolder();
  server.write(t + "/a.txt", "alpha");
  server.write(t + "/B.TXT", "bravo");
  server.write(t + "/c.log", "charlie");
  server.write(t + "/empty.bin", "");
  server.write(t + "/lines.txt", "one\ntwo\n");
  server.write(t + "/say \"hi\".txt", "quoted");
  struct Case {
    const char* name;
    const char* op;
    std::string from;
    std::string to;  // "@" stands for the local folder
    // Written in the order local.list() gives, capitals before small letters, because the names
    // are compared as a whole list below.
    std::vector<std::pair<std::string, std::string>> files;  // what the local folder then holds
    const char* passive;
  };
  // The remote folder holds both a.txt and B.TXT, so "*.txt" shows that case counts, while naming
  // the folder itself brings all six files, the empty one included. The passive column varies so
  // that both kinds of data connection are used.
  const Case kCases[] = {
      {"one file to a new name", "D", t + "/a.txt", "@/new.txt", {{"new.txt", "alpha"}}, "N"},
      {"one file into a folder keeps its name", "D", t + "/a.txt", "@", {{"a.txt", "alpha"}}, "Y"},
      {"backslashes in both paths", "D", "\\" + t.substr(1) + "\\a.txt", "@\\b.txt", {{"b.txt", "alpha"}}, "Y"},
      {"a pattern counts case", "D", t + "/*.txt", "@",
       {{"a.txt", "alpha"}, {"lines.txt", "one\ntwo\n"}, {"say \"hi\".txt", "quoted"}}, "N"},
      {"a remote folder gives every file", "G", t, "@",
       {{"B.TXT", "bravo"},
        {"a.txt", "alpha"},
        {"c.log", "charlie"},
        {"empty.bin", ""},
        {"lines.txt", "one\ntwo\n"},
        {"say \"hi\".txt", "quoted"}},
       "Y"},
      {"blocking download", "G", t + "/c.log", "@/c.log", {{"c.log", "charlie"}}, "N"},
      {"empty remote file", "D", t + "/empty.bin", "@/e.bin", {{"e.bin", ""}}, "Y"},
      {"text transfer", "AD", t + "/lines.txt", "@/l.txt", {{"l.txt", "one\ntwo\n"}}, "Y"},
      {"quotes inside names are letters", "D", t + "/say \"hi\".txt", "@/got \"it\".txt",
       {{"got \"it\".txt", "quoted"}}, "Y"},
      {"quotes around names are not", "G", t + "/\"a.txt\"", "@/\"q.txt\"", {{"q.txt", "alpha"}}, "N"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // New folders for each case: the listing at the end then shows exactly what this run brought,
    // and a log can only be its own.
    TempFolder local, logs;
    std::string to = c.to;
    for (size_t at; (at = to.find('@')) != std::string::npos;) to.replace(at, 1, local.path());
    // Done after "@" is replaced, so that the local folder's own path is turned round too and the
    // whole target is written with backslashes.
    if (c.to.find('\\') != std::string::npos) std::replace(to.begin(), to.end(), '/', '\\');
    Outcome out = runOperation(args({c.op, c.from, to}, server, c.passive), logs);
    ASSERT_TRUE(out.ended);
    EXPECT_EQ(out.result, 0) << logged(logs, "FTPStatus", "Errormessage");
    EXPECT_FALSE(logs.exists(kFtpLog)) << "no result log after a success";
    std::vector<std::string> names;
    for (const auto& [name, bytes] : c.files) {
      names.push_back(name);
      std::string got = local.read(name);
      std::erase(got, '\r');  // a text transfer may bring the server's line ends
      EXPECT_EQ(got, bytes) << name;
    }
    // Comparing the whole listing also catches a file too many, such as a neighbour the pattern
    // should not name or a part left behind.
    EXPECT_EQ(local.list(), names);
  }
}

TEST_F(FtpOperationRun, UploadsByNamePatternAndEmptyFile) {
  NEED_SERVER(server);
  // Kept without a leading slash for the server helper's paths; the command lines below put "/" in
  // front to make it an absolute remote path.
  const std::string t = server.freshFolder();
  server.makeFolder(t + "/in");
  TempFolder local;
  local.write("one.txt", "1");
  local.write("TWO.TXT", "22");
  local.write("skip.dat", "x");
  local.write("zero.txt", "");
  std::string backslashed = local.path();
  std::replace(backslashed.begin(), backslashed.end(), '/', '\\');
  struct Case {
    const char* name;
    const char* op;
    std::string from, to;
    std::vector<std::pair<std::string, std::string>> files;  // then on the server
  };
  // The cases share one remote folder and each checks the files it sent. A target that ends in "/"
  // keeps the local name, so zero.txt arrives as in/zero.txt.
  const Case kCases[] = {
      {"one file to a new name", "U", local.file("one.txt"), "/" + t + "/in/renamed.txt", {{"in/renamed.txt", "1"}}},
      {"a pattern with backslashes into a folder", "U", backslashed + "\\*.txt", "/" + t,
       {{"one.txt", "1"}, {"zero.txt", ""}}},
      {"an empty file completes", "U", local.file("zero.txt"), "/" + t + "/in/", {{"in/zero.txt", ""}}},
      {"blocking upload", "P", local.file("TWO.TXT"), "/" + t + "/in/p.txt", {{"in/p.txt", "22"}}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TempFolder logs;
    Outcome out = runOperation(args({c.op, c.from, c.to}, server), logs);
    ASSERT_TRUE(out.ended);
    EXPECT_EQ(out.result, 0) << logged(logs, "FTPStatus", "Errormessage");
    EXPECT_FALSE(logs.exists(kFtpLog));
    for (const auto& [name, bytes] : c.files) {
      EXPECT_TRUE(server.exists(t + "/" + name)) << name;
      EXPECT_EQ(server.read(t + "/" + name), bytes) << name;
    }
  }
  // Checked once all cases have run: the pattern upload is the one that could have put these two
  // beside one.txt. TWO.TXT itself was sent by the blocking upload, but under the name in/p.txt.
  EXPECT_FALSE(server.exists(t + "/skip.dat"));
  EXPECT_FALSE(server.exists(t + "/TWO.TXT")) << "*.txt does not name TWO.TXT";
}

// A name is a Linux name on both sides: exactly the file named, case counting, ":" and blanks
// letters of it; a typed "*" or "?" makes a pattern that counts case. Twins stay where they are.
TEST_F(FtpOperationRun, ANameNamesOneFileOnBothSides) {
  NEED_SERVER(server);
  const std::string t = server.freshFolder();
  // Report.txt and report.txt are the twins that differ in case alone. The brackets would be a set
  // of letters in a shell pattern, and the colon and the blank are there to show that a name is
  // not cut at them.
  const std::vector<std::pair<std::string, std::string>> remote = {
      {"NOTES.TXT", "notes"}, {"Report.txt", "upper"},  {"[x].txt", "bracket"},
      {"in:box.txt", "colon"}, {"report.txt", "lower"}, {"two words.txt", "blank"}};
  for (const auto& [name, bytes] : remote) server.write(t + "/tw/" + name, bytes);
  struct Case {
    const char* name;
    std::string from;  // "@" stands for the local folder
    std::string to;
    std::vector<std::pair<std::string, std::string>> local;  // what the local folder then holds
  };
  // Each download starts with a local Report.txt, so a run that ignored case when it wrote
  // report.txt would overwrite "mine" and be seen.
  const std::vector<std::pair<std::string, std::string>> mine = {{"Report.txt", "mine"}};
  // The "?" pattern is the one case that replaces the local file: it names both twins, so
  // Report.txt then holds "upper". "*.TXT" brings NOTES.TXT and none of the names in small
  // letters.
  const Case downloads[] = {
      {"one name into a folder leaves the twin", "/" + t + "/tw/report.txt", "@",
       {{"Report.txt", "mine"}, {"report.txt", "lower"}}},
      {"one name to a name", "/" + t + "/tw/Report.txt", "@/got.txt", {{"Report.txt", "mine"}, {"got.txt", "upper"}}},
      {"a colon", "/" + t + "/tw/in:box.txt", "@", {{"Report.txt", "mine"}, {"in:box.txt", "colon"}}},
      {"a blank", "/" + t + "/tw/two words.txt", "@", {{"Report.txt", "mine"}, {"two words.txt", "blank"}}},
      {"a bracket", "/" + t + "/tw/[x].txt", "@", {{"Report.txt", "mine"}, {"[x].txt", "bracket"}}},
      {"a pattern in capitals", "/" + t + "/tw/*.TXT", "@", {{"NOTES.TXT", "notes"}, {"Report.txt", "mine"}}},
      {"? is one letter, case counting", "/" + t + "/tw/?eport.txt", "@",
       {{"Report.txt", "upper"}, {"report.txt", "lower"}}},
  };
  for (const Case& c : downloads) {
    SCOPED_TRACE(c.name);
    TempFolder local, logs;
    for (const auto& [name, bytes] : mine) local.write(name, bytes);
    std::string to = c.to;
    to.replace(to.find('@'), 1, local.path());
    Outcome out = runOperation(args({"D", c.from, to}, server), logs);
    ASSERT_TRUE(out.ended);
    EXPECT_EQ(out.result, 0) << logged(logs, "FTPStatus", "Errormessage");
    std::vector<std::string> names;
    for (const auto& [name, bytes] : c.local) {
      names.push_back(name);
      EXPECT_EQ(local.read(name), bytes) << name;
    }
    EXPECT_EQ(local.list(), names);
  }

  // Uploads from a folder holding the same names, each into a fresh remote folder.
  TempFolder local;
  for (const auto& [name, bytes] : remote) local.write(name, bytes);
  struct Up {
    const char* name;
    std::string from;
    std::vector<std::string> sent;
  };
  // "*x*.txt" asks for an x before the ending: [x].txt and in:box.txt have one, while report.txt
  // has its x only in ".txt" and stays behind.
  const Up uploads[] = {
      {"one name leaves the twin", local.file("report.txt"), {"report.txt"}},
      {"the twin leaves the name", local.file("Report.txt"), {"Report.txt"}},
      {"a colon", local.file("in:box.txt"), {"in:box.txt"}},
      {"a blank and a bracket", local.file("two words.txt"), {"two words.txt"}},
      {"a pattern in capitals", local.file("*.TXT"), {"NOTES.TXT"}},
      {"a pattern in small letters", local.file("*x*.txt"), {"[x].txt", "in:box.txt"}},
  };
  int n = 0;
  for (const Up& c : uploads) {
    SCOPED_TRACE(c.name);
    TempFolder logs;
    // A folder per case (up1, up2 and so on), so that its listing holds what this one upload sent
    // and nothing of the case before.
    const std::string up = t + "/up" + std::to_string(++n);
    server.makeFolder(up);
    Outcome out = runOperation(args({"U", c.from, "/" + up + "/"}, server), logs);
    ASSERT_TRUE(out.ended);
    EXPECT_EQ(out.result, 0) << logged(logs, "FTPStatus", "Errormessage");
    std::vector<std::string> sent;
    // Read from the server's folder on disk rather than through FTP, so the check does not depend
    // on the client under test.
    for (const auto& e : std::filesystem::directory_iterator(server.root() + "/" + up))
      sent.push_back(e.path().filename().string());
    // A directory iterator gives no fixed order; the expected names are in sorted order.
    std::sort(sent.begin(), sent.end());
    EXPECT_EQ(sent, c.sent);
    for (const std::string& name : c.sent) EXPECT_EQ(server.read(up + "/" + name), local.read(name)) << name;
  }
}

TEST_F(FtpOperationRun, FailuresEndWithMinusOneAndAResultLog) {
  NEED_SERVER(server);
  const std::string t = "/" + server.freshFolder();
  server.write(t + "/a.txt", "alpha");
  TempFolder local;
  local.write("keep.txt", "mine");
  struct Case {
    const char* name;
    std::vector<std::string> head;
    const char* errorcode;  // a part of FTPStatus/Errorcode
    const char* state;
  };
  // Either side can be the one that is missing. The state column is the value the log holds: an
  // upload stopped by a missing remote folder is still logged as Reading, one stopped by a missing
  // local file as Writing.
  const Case kCases[] = {
      {"missing remote file", {"D", t + "/none.txt", local.file("keep.txt")}, "No such file", "Reading"},
      {"missing local folder", {"D", t + "/a.txt", local.file("no/such/x.txt")}, "Local folder not found", "Reading"},
      {"missing remote folder", {"U", local.file("keep.txt"), t + "/nofolder/x.txt"}, "No such folder", "Reading"},
      {"missing local file", {"U", local.file("none.txt"), t + "/"}, "Unable to open local file", "Writing"},
      {"wildcard that matches nothing", {"D", t + "/*.zip", local.path()}, "No such file", "Reading"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TempFolder logs;
    Outcome out = runOperation(args(c.head, server), logs);
    ASSERT_TRUE(out.ended) << "a failure must end the run";
    EXPECT_EQ(out.result, -1);
    ASSERT_TRUE(logs.exists(kFtpLog));
    // Only a part of the text is looked for, so the rest of the message may differ from case to
    // case.
    EXPECT_NE(logged(logs, "FTPStatus", "Errorcode").find(c.errorcode), std::string::npos)
        << logged(logs, "FTPStatus", "Errorcode");
    EXPECT_FALSE(logged(logs, "FTPStatus", "Errormessage").empty());
    EXPECT_EQ(logged(logs, "OperationSpec", "Param1 Op"), c.head[0]);
    EXPECT_EQ(logged(logs, "OperationSpec", "Param2 From"), c.head[1]);
    EXPECT_EQ(logged(logs, "OperationSpec", "LoginUser"), "probe");
    // The password given by args is "pw", two characters, hence two stars.
    EXPECT_EQ(logged(logs, "OperationSpec", "LoginPassword"), "**");
    EXPECT_EQ(logged(logs, "OperationSpec", "Port"), std::to_string(server.port()));
    EXPECT_EQ(logged(logs, "OperationSpec", "State"), c.state);
  }
  // The failed download did not touch the file it would have replaced, nor left a part.
  EXPECT_EQ(local.read("keep.txt"), "mine");
  // keep.txt is the target of the first case and the source of the third, and neither failure may
  // change it. The wildcard download had this folder as its target and must have added nothing.
  EXPECT_EQ(local.list(), std::vector<std::string>{"keep.txt"});
}

TEST_F(FtpOperationRun, OldLogGoesAtStartAndOverwriteNoKeepsExistingFiles) {
  NEED_SERVER(server);
  const std::string t = "/" + server.freshFolder();
  server.write(t + "/a.txt", "server a");
  server.write(t + "/b.txt", "server b");
  TempFolder local, logs;
  local.write("a.txt", "local a");
  // A log from an earlier run is put there first: the run succeeds and writes no log of its own,
  // so the file can only be gone if the run removed it.
  logs.write(kFtpLog, "[FTPStatus]\nErrorcode=an old failure\n");
  // Passive on, overwrite off. The pattern names both files; a.txt exists here and is passed over,
  // b.txt is new and comes, and passing over a file still counts as success.
  Outcome out = runOperation(args({"D", t + "/*.txt", local.path()}, server, "Y", "N"), logs);
  EXPECT_EQ(out.result, 0);
  EXPECT_FALSE(logs.exists(kFtpLog)) << "the old log described another run";
  EXPECT_EQ(local.read("a.txt"), "local a");
  EXPECT_EQ(local.read("b.txt"), "server b");
  // Unlike the result log, this file is written after a success as well.
  EXPECT_EQ(rt::GETINI("FTPStatus", "Errorcode", "", logs.file(kDebugIni)), "No error");

  local.write("up.txt", "new");
  Outcome up = runOperation(args({"U", local.file("up.txt"), t + "/a.txt"}, server, "Y", "N"), logs);
  EXPECT_EQ(up.result, 0);
  EXPECT_EQ(server.read(t + "/a.txt"), "server a");
  // The same upload with overwrite on. It shows that the file stayed before because of the "N" and
  // not because the upload could not reach it.
  Outcome replace = runOperation(args({"U", local.file("up.txt"), t + "/a.txt"}, server, "Y", "Y"), logs);
  EXPECT_EQ(replace.result, 0);
  EXPECT_EQ(server.read(t + "/a.txt"), "new");
}

TEST_F(FtpOperationRun, RemoteFolderCommands) {
  NEED_SERVER(server);
  const std::string t = server.freshFolder();
  server.write(t + "/gone.txt", "x");
  TempFolder logs;
  // These commands have one path. The empty third value holds its place so that the host stays
  // fourth.
  EXPECT_EQ(runOperation(args({"MD", "/" + t + "/made", ""}, server), logs).result, 0);
  EXPECT_TRUE(server.exists(t + "/made"));
  EXPECT_EQ(runOperation(args({"RD", "\\" + t + "\\made", ""}, server), logs).result, 0);
  EXPECT_FALSE(server.exists(t + "/made"));
  EXPECT_EQ(runOperation(args({"RM", "/" + t + "/gone.txt", ""}, server), logs).result, 0);
  EXPECT_FALSE(server.exists(t + "/gone.txt"));
  // Looked at before the next run, which fails on purpose and leaves a log.
  EXPECT_FALSE(logs.exists(kFtpLog));
  // The file went with the first RM, so the same command now has nothing to delete and must end as
  // a failure, not as work already done.
  EXPECT_EQ(runOperation(args({"RM", "/" + t + "/gone.txt", ""}, server), logs).result, -1);
  EXPECT_NE(logged(logs, "FTPStatus", "Errorcode").find("No such file"), std::string::npos);
}

TEST_F(FtpOperationRun, WrongPasswordAndNoServer) {
  NEED_SERVER(server);
  TempFolder local, logs;
  // Spelled out because args always gives the right password.
  std::vector<std::string> wrong = {"D", "/x.txt", local.path(), "127.0.0.1", "probe", "wrong", "Y", "N",
                                    std::to_string(server.port())};
  Outcome out = runOperation(wrong, logs);
  ASSERT_TRUE(out.ended);
  EXPECT_EQ(out.result, -1);
  EXPECT_NE(rt::GETINI("FTP", "LoginError", "", logs.file(kDebugIni)).find("Unable to log on"), std::string::npos);
  // Five stars for the five characters of "wrong"; the two checks below look for the word itself
  // in both files.
  EXPECT_EQ(logged(logs, "OperationSpec", "LoginPassword"), "*****");
  EXPECT_EQ(logs.read(kFtpLog).find("wrong"), std::string::npos) << "the password never reaches the log";
  EXPECT_EQ(logs.read(kDebugIni).find("wrong"), std::string::npos);

  // The same log folder again, so what is read below must have replaced the log-on failure of the
  // run above.
  std::vector<std::string> nobody = {"D", "/x.txt", local.path(), "127.0.0.1", "probe", "pw", "Y", "N",
                                     std::to_string(ftplib::test::deadPort())};
  out = runOperation(nobody, logs);
  ASSERT_TRUE(out.ended);
  EXPECT_EQ(out.result, -1);
  EXPECT_NE(logged(logs, "FTPStatus", "Errorcode").find("Unable to connect"), std::string::npos);
  EXPECT_EQ(logged(logs, "OperationSpec", "Param4 Host"), "127.0.0.1");
}

// Linux keeps one folder per thread of this process in /proc/self/task. Names that begin with a
// dot, "." and "..", are not threads; 0 means that the folder could not be opened.
int threadCount() {
  int n = 0;
  if (DIR* d = ::opendir("/proc/self/task")) {
    while (dirent* e = ::readdir(d)) n += e->d_name[0] != '.';
    ::closedir(d);
  }
  return n;
}

// The threaded run's name lookup ends on a thread of its own, which may leave the process a moment
// after the run has ended: the run without threads is counted once the count is back.
bool threadsBackTo(int count) {
  // Looks again every 10 ms, at most 3000 times, so for about 30 seconds. The last count decides,
  // whether the loop ended early or ran out.
  for (int i = 0; i < 3000 && threadCount() > count; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return threadCount() <= count;
}

// A run without a window waits on the server on its own thread: it starts no thread to connect
// or to wait for a reply, and ends each run as the run with those threads does.
TEST_F(FtpOperationRun, AWindowlessRunWaitsOnItsOwnThreadWithTheSameOutcome) {
  NEED_SERVER(server);
  const std::string t = server.freshFolder();
  server.write(t + "/a.txt", "alpha");
  TempFolder local;
  local.write("up.txt", "upload");
  const std::string dead = std::to_string(ftplib::test::deadPort());
  struct Case {
    const char* name;
    // A function instead of a fixed list, since the two runs of a case must not meet in one file
    // or folder: making "/made.1" a second time, for instance, would fail for a reason of its own.
    std::function<std::vector<std::string>(const std::string& mark)> values;  // `mark` tells the two runs apart
    int result;
  };
  const Case kCases[] = {
      {"upload", [&](const std::string& m) { return args({"U", local.file("up.txt"), "/" + t + "/up" + m}, server); }, 0},
      {"download", [&](const std::string& m) { return args({"D", "/" + t + "/a.txt", local.file("a" + m)}, server); }, 0},
      {"remote folder", [&](const std::string& m) { return args({"MD", "/" + t + "/made" + m, ""}, server); }, 0},
      {"missing remote file",
       [&](const std::string& m) { return args({"D", "/" + t + "/none.txt", local.file("none" + m)}, server); }, -1},
      {"wrong password",
       [&](const std::string&) {
         return std::vector<std::string>{"D", "/x.txt", local.path(), "127.0.0.1", "probe", "wrong", "Y", "N",
                                         std::to_string(server.port())};
       },
       -1},
      {"no server",
       [&](const std::string&) {
         return std::vector<std::string>{"D", "/x.txt", local.path(), "127.0.0.1", "probe", "pw", "Y", "N", dead};
       },
       -1},
  };
  // Taken before the first run, so the threads the test process has anyway are in the count and
  // only those a run adds stand out.
  const int before = threadCount();
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string errors[2];
    // The threaded run goes first and its outcome is the measure for the windowless one. The flag
    // also serves as the index into errors: false is 0, true is 1.
    for (bool inlineCalls : {false, true}) {
      TempFolder logs;
      if (inlineCalls) { ASSERT_TRUE(threadsBackTo(before)) << "threads left by the threaded run: " << threadCount(); }
      // The highest count seen after any event of the run. A thread that comes and goes between
      // two events is not seen.
      int most = 0;
      Outcome out = runOperation(c.values(inlineCalls ? ".2" : ".1"), logs,
                                 [&](FtpOperation&, int) { most = std::max(most, threadCount()); }, inlineCalls);
      ASSERT_TRUE(out.ended);
      EXPECT_EQ(out.result, c.result) << logged(logs, "FTPStatus", "Errormessage");
      errors[inlineCalls] = logged(logs, "FTPStatus", "Errorcode");
      // No thread of the run's own waits between its events (a transfer's ends before its event).
      if (inlineCalls) { EXPECT_LE(most, before); }
    }
    // For a failure both runs must give the same reason. For a success neither leaves a log, so
    // both are empty.
    EXPECT_EQ(errors[0], errors[1]);
  }
  // Both runs of the upload and the download are checked for content too, as an equal exit code
  // alone would not show a file cut short.
  for (const char* m : {".1", ".2"}) {
    EXPECT_EQ(server.read(t + "/up" + m), "upload");
    EXPECT_EQ(local.read(std::string("a") + m), "alpha");
  }
}

TEST_F(FtpOperationRun, CancelDuringATransferIsAFailureAndKeepsTheOldFile) {
  // NEED_SERVER would give the shared server, which is not slowed down, so the test starts one of
  // its own and repeats the check for its being available.
  if (std::string why = FtpServer::unavailable(); !why.empty()) GTEST_SKIP() << why;
  FtpServer slow(4096);  // a 200 kB file takes almost a minute
  ASSERT_TRUE(slow.running()) << slow.error();
  slow.write("big.bin", std::string(200000, 'z'));
  TempFolder local, logs;
  local.write("big.bin", "old");
  std::vector<std::string> values = {"D", "/big.bin", local.path(), "127.0.0.1", "probe", "pw", "Y", "Y",
                                     std::to_string(slow.port())};
  Outcome out = runOperation(values, logs, [](FtpOperation& op, int event) {
    // Called on the loop's own thread once the operation has dealt with the LoggedIn event.
    if (event == FtpEvent::LoggedIn) op.Cancel();  // the download is under way now
  });
  ASSERT_TRUE(out.ended);
  EXPECT_EQ(out.result, -1);
  EXPECT_EQ(logged(logs, "FTPStatus", "Errorcode"), "Cancelled by the user");
  EXPECT_EQ(local.read("big.bin"), "old");
  // The old file alone in the listing means that the bytes received so far were not left under
  // another name.
  EXPECT_EQ(local.list(), std::vector<std::string>{"big.bin"});
}

// An upload cancelled while its file goes out to a slow server: the run ends at once as a failure,
// and the server keeps no complete file.
TEST_F(FtpOperationRun, CancelDuringAnUploadEndsAtOnceAndLeavesNoCompleteFile) {
  if (std::string why = FtpServer::unavailable(); !why.empty()) GTEST_SKIP() << why;
  FtpServer slow(4096);
  ASSERT_TRUE(slow.running()) << slow.error();
  TempFolder local, logs;
  // 16777216 bytes, which at 4096 a second would take more than an hour: a run that ends within
  // the three seconds allowed below cannot have sent the file first.
  const std::string bytes(16 << 20, 'u');
  local.write("big.bin", bytes);
  FtpCommand cmd;
  ASSERT_TRUE(parseFtpCommand({"U", local.file("big.bin"), "/big.bin", "127.0.0.1", "probe", "pw", "Y", "Y",
                               std::to_string(slow.port())},
                              logs.file("OVFTP.INI"), cmd));
  // runOperation's parts are set up by hand here, because the cancel has to come from another
  // thread while the transfer is going on, not between two events.
  LoopHost host;
  FtpSession session;
  session.Init(host, false);
  FtpOperation operation(cmd, logs.path(), session, [] {});
  std::chrono::steady_clock::time_point cancelled;
  std::thread user([&] {
    std::this_thread::sleep_for(std::chrono::seconds(1));  // logged on, the file going out
    cancelled = std::chrono::steady_clock::now();
    // Posted to the host rather than called on the operation, which belongs to the thread that
    // runs the loop.
    host.postCancel();
  });
  const bool ended = host.run(operation, session, 60000);
  const auto took = std::chrono::steady_clock::now() - cancelled;
  // Joined and closed before the first ASSERT: a failed one returns from the test, and a
  // std::thread destroyed without a join ends the whole process.
  user.join();
  session.Kill();
  ASSERT_TRUE(ended);
  EXPECT_LT(took, std::chrono::seconds(3)) << "the cancel waited for the file to go out";
  EXPECT_EQ(operation.result(), -1);
  EXPECT_EQ(logged(logs, "FTPStatus", "Errorcode"), "Cancelled by the user");
  // A part of the file may be left on the server; what must not be there is all of it.
  EXPECT_NE(slow.read("big.bin"), bytes);
}

// A disk that fills while the file comes (the file size limit stands in for it): the run fails
// naming the local file and the reason, the file it would replace stays and no part is left.
TEST_F(FtpOperationRun, ADownloadThatDoesNotFitFailsAndKeepsTheOldFile) {
  NEED_SERVER(server);
  const std::string t = "/" + server.freshFolder();
  server.write(t + "/big.bin", std::string(300000, 'z'));
  for (const char* op : {"D", "G"}) {  // chunk by chunk, and whole
    SCOPED_TRACE(op);
    TempFolder local, logs;
    local.write("big.bin", "old");
    // 100000 bytes allowed against a file of 300000, so the write must fail before the file is
    // whole. The small "old" file and the logs stay well below the limit.
    ov::testing::FileSizeLimit limit(100000);
    ASSERT_TRUE(limit.set());
    Outcome out = runOperation(args({op, t + "/big.bin", local.file("big.bin")}, server), logs);
    // Lifted as soon as the run is over, so that the checks and the next round work without it.
    limit.lift();
    ASSERT_TRUE(out.ended);
    EXPECT_EQ(out.result, -1) << "a download cut short is reported done";
    // The two values are joined because the file's name and the reason may stand in either. "too
    // large" comes from the system's own text for a write past the limit.
    const std::string said = logged(logs, "FTPStatus", "Errorcode") + " " + logged(logs, "FTPStatus", "Errormessage");
    EXPECT_NE(said.find(local.file("big.bin")), std::string::npos) << said;
    EXPECT_NE(said.find("too large"), std::string::npos) << said;
    EXPECT_EQ(local.read("big.bin"), "old");
    EXPECT_EQ(local.list(), std::vector<std::string>{"big.bin"});
  }
}

// A download onto a symbolic link writes the file where the link leads, and the link stays; onto
// a named pipe it is refused with the reason (an empty file as well), and the pipe stays. Chunk by
// chunk and whole.
TEST_F(FtpOperationRun, ADownloadOntoALinkWritesWhereItLeadsAndAPipeIsRefused) {
  NEED_SERVER(server);
  const std::string t = "/" + server.freshFolder();
  server.write(t + "/a.txt", "alpha");
  server.write(t + "/empty.txt", "");
  for (const char* op : {"D", "G"}) {
    SCOPED_TRACE(op);
    TempFolder local, logs;
    local.write("real.txt", "old");
    // The link's target is relative, so it leads to real.txt in the link's own folder, whatever
    // the working folder is.
    ASSERT_EQ(::symlink("real.txt", local.file("link.txt").c_str()), 0);
    ASSERT_EQ(::mkfifo(local.file("pipe.txt").c_str(), 0600), 0);
    Outcome out = runOperation(args({op, t + "/a.txt", local.file("link.txt")}, server), logs);
    ASSERT_TRUE(out.ended);
    EXPECT_EQ(out.result, 0) << logged(logs, "FTPStatus", "Errormessage");
    EXPECT_EQ(local.read("real.txt"), "alpha");
    // A download that put a new file in the place of the link would leave an ordinary file here,
    // and real.txt would still hold "old".
    EXPECT_TRUE(std::filesystem::is_symlink(local.file("link.txt")));

    // A reader holds the pipe open, so that a download that opened it would not wait for one.
    const int reader = ::open(local.file("pipe.txt").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    // The empty file has no bytes to write, so a refusal that came only with the first write would
    // miss it.
    for (const char* remote : {"/a.txt", "/empty.txt"}) {
      SCOPED_TRACE(remote);
      out = runOperation(args({op, t + remote, local.file("pipe.txt")}, server), logs);
      ASSERT_TRUE(out.ended);
      EXPECT_EQ(out.result, -1);
      const std::string said = logged(logs, "FTPStatus", "Errormessage");
      EXPECT_NE(said.find("named pipe"), std::string::npos) << said;
    }
    ::close(reader);
    EXPECT_TRUE(std::filesystem::is_fifo(local.file("pipe.txt")));
    // After three runs the folder holds what was made at the start and nothing more.
    EXPECT_EQ(local.list(), (std::vector<std::string>{"link.txt", "pipe.txt", "real.txt"}));
  }
}

// A server that takes the connection and never greets: Cancel ends the run at once (not after
// the 30 s connection time-out), as a failure, and leaves nothing behind.
TEST_F(FtpOperationRun, CancelWhileConnectingToASilentServerEndsAtOnce) {
  // The port accepts and stays silent, so the run gets past connecting and then waits for a
  // greeting that does not come.
  ftplib::test::SilentPort silent;
  TempFolder local, logs;
  FtpCommand cmd;
  ASSERT_TRUE(parseFtpCommand({"D", "/x.txt", local.path(), "127.0.0.1", "probe", "pw", "Y", "N",
                               std::to_string(silent.port())},
                              logs.file("OVFTP.INI"), cmd));
  LoopHost host;
  FtpSession session;
  session.Init(host, false);
  bool closed = false;
  FtpOperation operation(cmd, logs.path(), session, [&] { closed = true; });
  // Start and Cancel are called directly, without host.run, so that the test can look at the
  // operation while it waits.
  operation.Start();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // Start must have come back with the connection still open to decide: neither closed nor
  // connected. Otherwise the Cancel below would have nothing to break off.
  EXPECT_FALSE(closed) << "still waiting for the greeting";
  EXPECT_FALSE(session.CONNECTED);
  const auto start = std::chrono::steady_clock::now();
  operation.Cancel();
  // Ten seconds is generous for a busy machine and still far below the time-out, so a Cancel that
  // sat it out would fail here.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  // The callback given to the operation must have been called by the time Cancel returns, as no
  // loop runs afterwards to bring it.
  EXPECT_TRUE(closed);
  EXPECT_EQ(operation.result(), -1);
  EXPECT_EQ(logged(logs, "FTPStatus", "Errorcode"), "Cancelled by the user");
  // The last status the host was given names the host and says that the connection was cancelled,
  // not that it failed.
  EXPECT_EQ(host.statuses.back(), "Connection to 127.0.0.1 cancelled");
  EXPECT_TRUE(local.list().empty());
  session.Kill();
}

}  // namespace
}  // namespace ov::ftp
