// File actions on a temporary tree.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QListWidget>
#include <QWidget>

#include <sys/time.h>


#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "platform/os/shell_file_op.h"
#include "platform/rt/testing/file_size_limit.h"
#include "platform/ui/runtime.h"
#include "platform/ui/text_list.h"
#include "platform/ui/window.h"
#include "scheduler/file_actions.h"
#include "scheduler/tests/script_fixture.h"

namespace ov::scheduler {
namespace {

namespace fs = std::filesystem;
using testing::Step;
using testing::setValue;

class FileActionsTest : public ScriptFixture {
 protected:
  void SetUp() override {
    ScriptFixture::SetUp();
    for (const char* f : {"src/a.txt", "src/b.txt", "src/notes.log", "src/.hidden.txt", "src/sub/c.txt", "src/sub/deep/d.txt"})
      write(f, fs::path(f).filename().string());
    scriptServices().fileActionStatus = [this](std::string_view line) {
      status.emplace_back(line);
      // The same line is the last one of the status window, which is open meanwhile.
      for (ui::Window* w : ui::openWindows()) {
        if (w->title() != "File Actions") continue;
        auto* list = w->as<ui::TextList>(w->feq("?Status"));
        shownInWindow += list && !list->lines().empty() && list->lines().back() == line;
      }
    };
    SetVariable(dir().string(), "DIR");
    fs::create_directories(dir() / "share");  // XDG_DATA_HOME, where the trash lives
  }
  void write(const std::string& relative, const std::string& content) {
    fs::create_directories((dir() / relative).parent_path());
    std::ofstream(dir() / relative) << content;
  }
  std::string read(const std::string& relative) {
    std::ifstream in(dir() / relative);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  bool has(const std::string& relative) { return fs::exists(dir() / relative); }
  // Sets a file's modification time to a local moment.
  void touch(const std::string& relative, int y, int mo, int d, int h, int mi, int s) {
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    tm.tm_isdst = -1;
    const timeval times[2] = {{std::mktime(&tm), 0}, {std::mktime(&tm), 0}};
    ASSERT_EQ(::utimes((dir() / relative).c_str(), times), 0);
  }
  int64_t act(std::string_view kind, std::string_view source, std::string_view destination = {},
              std::string_view o1 = {}, std::string_view o2 = {}) {
    status.clear();
    return FileActions(kind, source, destination, o1, o2);
  }
  std::vector<std::string> status;
  int shownInWindow = 0;
};

TEST_F(FileActionsTest, CopiesWithWildcardsTreesAndNewerFilesOnly) {
  EXPECT_EQ(act("Copy", "[DIR]/src/*.txt", "[DIR]/flat"), 0);
  EXPECT_EQ(read("flat/a.txt"), "a.txt");
  EXPECT_TRUE(has("flat/b.txt"));
  EXPECT_FALSE(has("flat/notes.log"));
  EXPECT_FALSE(has("flat/sub"));
  EXPECT_EQ(var("FileCopy"), "0");

  // "/S" without "*.*": the tree copy, every level below made as needed.
  EXPECT_EQ(act("Copy", "[DIR]/src/*.txt", "[DIR]/tree", "/S"), 0);
  EXPECT_EQ(read("tree/sub/deep/d.txt"), "d.txt");
  EXPECT_EQ(read("tree/sub/c.txt"), "c.txt");
  EXPECT_FALSE(has("tree/notes.log"));

  // "/D": files whose copies are as new are skipped, one line each; a newer one is copied.
  EXPECT_EQ(act("Copy", "[DIR]/src/*.txt", "[DIR]/tree", "/S", "/D"), 0);
  EXPECT_EQ(std::count_if(status.begin(), status.end(), [](const std::string& s) { return s.starts_with("Skipping "); }), 5);
  write("src/a.txt", "changed");
  touch("src/a.txt", 2037, 1, 1, 0, 0, 0);
  EXPECT_EQ(act("Copy", "[DIR]/src/*.txt", "[DIR]/tree", "/D", "/S"), 0);
  EXPECT_EQ(read("tree/a.txt"), "changed");
  EXPECT_EQ(std::count_if(status.begin(), status.end(), [](const std::string& s) { return s.ends_with("/tree/a.txt"); }), 1);

  EXPECT_EQ(act("Copy", "[DIR]/src/*.none", "[DIR]/tree", "/D"), -1);  // nothing to copy
  EXPECT_EQ(status.back(), "Nothing matches " + (dir() / "src/*.none").string());
  // Every status line of the tree copies above was shown: 2 searches and 5 copies, 2 searches and
  // 5 skips, 2 searches with 4 skips and a copy, 1 search and what matched nothing.
  EXPECT_EQ(shownInWindow, 7 + 7 + 7 + 2);
  EXPECT_TRUE(ui::openWindows().empty());                // and the window closed after each
}

// Closing the status window while a folder of many files is copied file by file ends the copy
// once the file being copied is done; the action then does not answer success.
TEST_F(FileActionsTest, ClosingTheWindowEndsACopyAfterTheCurrentFile) {
  for (int i = 0; i < 200; ++i) write("many/f" + std::to_string(1000 + i) + ".txt", "x");
  write("into/old.txt", "old");  // a destination that holds files: the copy goes file by file
  int copying = 0;
  scriptServices().fileActionStatus = [&](std::string_view line) {
    if (line.find("->") == std::string_view::npos || ++copying != 3) return;
    for (ui::Window* w : ui::openWindows())
      if (w->title() == "File Actions") w->view()->window()->close();  // as its close box does
  };
  EXPECT_EQ(act("Copy", "[DIR]/many", "[DIR]/into", "/S"), 1223);
  EXPECT_EQ(var("FileCopy"), "1223");
  int copied = 0;
  for (const auto& e : fs::directory_iterator(dir() / "into")) copied += e.path().filename() != "old.txt";
  EXPECT_EQ(copied, 3) << "the third file, being copied when the window closed, is the last";
  EXPECT_TRUE(ui::openWindows().empty());

  // The next action is not stopped by that close.
  copying = 0;
  scriptServices().fileActionStatus = {};
  EXPECT_EQ(act("Copy", "[DIR]/many", "[DIR]/into", "/S"), 0);
  copied = 0;
  for (const auto& e : fs::directory_iterator(dir() / "into")) copied += e.path().filename() != "old.txt";
  EXPECT_EQ(copied, 200);
}

// A copy of many small files adds its lines faster than the window is laid out again: the list
// still comes to show the line of the file being copied, without waiting for the copy's end.
TEST_F(FileActionsTest, TheStatusWindowFollowsAFastCopy) {
  for (int i = 0; i < 400; ++i) write("many/f" + std::to_string(1000 + i) + ".txt", "x");
  write("into/old.txt", "old");  // file by file, a line each
  int copying = 0;
  bool followed = false;
  scriptServices().fileActionStatus = [&](std::string_view line) {
    if (line.find("->") == std::string_view::npos || ++copying != 300) return;
    for (ui::Window* w : ui::openWindows()) {
      if (w->title() != "File Actions") continue;
      auto* view = qobject_cast<QListWidget*>(w->as<ui::TextList>(w->feq("?Status"))->view());
      ASSERT_NE(view, nullptr);
      const int row = view->count() - 1;
      ASSERT_EQ(view->item(row)->text().toStdString(), std::string(line));
      // The copy waits here until the view shows the line (or a minute has gone by).
      const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
      while (!(followed = view->viewport()->rect().intersects(view->visualItemRect(view->item(row)))) &&
             std::chrono::steady_clock::now() < until)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
  };
  EXPECT_EQ(act("Copy", "[DIR]/many", "[DIR]/into", "/S"), 0);
  EXPECT_EQ(copying, 400);
  EXPECT_TRUE(followed) << "the window showed the 300th file's line while it was copied";
}

// A copy onto a file that does not fit (the disk is full, the file past what the user may
// write) fails and keeps the file it would have replaced whole, with no part of itself beside
// it: a small file copied by the runtime as a file of the shell's size.
TEST_F(FileActionsTest, ACopyThatDoesNotFitKeepsTheOldFile) {
  for (const size_t size : {size_t(4000), size_t(1200000)}) {
    SCOPED_TRACE(size);
    fs::remove_all(dir() / "dst");
    write("src/big.bin", std::string(size, 'n'));
    write("dst/big.bin", "old");
    ov::testing::FileSizeLimit limit(1000);
    ASSERT_TRUE(limit.set());
    const int32_t result = act("Copy", "[DIR]/src/big.bin", "[DIR]/dst", "/S");  // file by file
    limit.lift();
    EXPECT_NE(result, 0);
    EXPECT_EQ(read("dst/big.bin"), "old");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir() / "dst"), fs::directory_iterator()), 1);
    // With room, the same copy replaces it.
    EXPECT_EQ(act("Copy", "[DIR]/src/big.bin", "[DIR]/dst", "/S"), 0);
    EXPECT_EQ(read("dst/big.bin").size(), size);
  }
  // A target that is a link gets the copy where it leads; the link stays.
  write("elsewhere/real.bin", "old");
  fs::create_symlink(dir() / "elsewhere/real.bin", dir() / "dst/linked.bin");
  write("src/linked.bin", "new");
  EXPECT_EQ(act("Copy", "[DIR]/src/linked.bin", "[DIR]/dst", "/S"), 0);
  EXPECT_TRUE(fs::is_symlink(dir() / "dst/linked.bin"));
  EXPECT_EQ(read("elsewhere/real.bin"), "new");
}

TEST_F(FileActionsTest, MovesRenamesDeletesAndRecycles) {
  EXPECT_EQ(act("Move", "[DIR]/src/notes.log", "[DIR]/moved/"), 0);
  EXPECT_TRUE(has("moved/notes.log"));
  EXPECT_FALSE(has("src/notes.log"));
  EXPECT_EQ(var("FileMove"), "0");

  EXPECT_EQ(act("Rename", "[DIR]/moved/notes.log", "renamed.log"), 0);
  EXPECT_TRUE(has("moved/renamed.log"));
  EXPECT_EQ(var("FileRename"), "0");
  EXPECT_EQ(var("FileCopy"), "0");

  EXPECT_EQ(act("Delete", "[DIR]/src/a.txt|[DIR]/src/b.txt"), 0);
  EXPECT_FALSE(has("src/a.txt"));
  EXPECT_FALSE(has("src/b.txt"));
  EXPECT_FALSE(has("share/Trash/files/a.txt"));  // deleted for good
  EXPECT_EQ(act("Recycle", "[DIR]/moved/renamed.log"), 0);
  EXPECT_FALSE(has("moved/renamed.log"));
  EXPECT_EQ(read("share/Trash/files/renamed.log"), "notes.log");
  EXPECT_EQ(var("FileDelete"), "0");

  EXPECT_NE(act("Move", "[DIR]/src/none.txt", "[DIR]/x.txt"), 0);
}

TEST_F(FileActionsTest, FoldersDatesSizesAndExistence) {
  EXPECT_EQ(act("Make Directory", "[DIR]/x/y/z"), 1);
  EXPECT_TRUE(fs::is_directory(dir() / "x/y/z"));
  EXPECT_EQ(var("DirCreate"), "1");
  EXPECT_EQ(act("Make Directory", ""), 0);
  EXPECT_EQ(act("Remove Directory", "[DIR]/x"), 0);  // not empty
  EXPECT_EQ(act("Remove Directory", "[DIR]/x/y/z"), 1);
  EXPECT_EQ(var("DirRemove"), "1");

  touch("src/sub/c.txt", 2024, 6, 1, 10, 20, 30);
  EXPECT_EQ(act("Get File Date", "[DIR]/src/sub/c.txt"), rt::DATE(6, 1, 2024));
  EXPECT_EQ(var("FileDate"), "20240601");
  EXPECT_EQ(act("Get File Time", "[DIR]/src/sub/*.txt"), ((10 * 60 + 20) * 60 + 30) * 100 + 1);
  EXPECT_EQ(var("FileTime"), "102030");
  EXPECT_EQ(act("Get File Size", "[DIR]/src/sub/c.txt"), 5);
  EXPECT_EQ(var("FileSize"), "5");
  // Past 2 GiB the size is the result whole, as in FileSize (a sparse file takes no room).
  write("sizes/big.bin", "");
  fs::resize_file(dir() / "sizes/big.bin", (int64_t{5} << 30) + 3);
  EXPECT_EQ(act("Get File Size", "[DIR]/sizes/big.bin"), (int64_t{5} << 30) + 3);
  EXPECT_EQ(var("FileSize"), "5368709123");
  EXPECT_EQ(act("Get File Date", "[DIR]/src/none.txt"), 0);
  EXPECT_EQ(var("FileDate"), "00000");

  struct Case {
    const char* source;
    int32_t want;
  };
  for (const Case& c : {Case{"[DIR]/src/sub/*.txt", 1}, Case{"[DIR]/src/*.none", 0}, Case{"[DIR]/src/sub", 1},
                        Case{"[DIR]/src/.hidden.txt", 1}, Case{"[DIR]/nowhere/*.txt", 0}}) {
    SCOPED_TRACE(c.source);
    EXPECT_EQ(act("File Exists", c.source), c.want);
    EXPECT_EQ(var("FileExists"), std::to_string(c.want));
  }
  EXPECT_EQ(act("Shred", "[DIR]/src/a.txt"), 0);
  EXPECT_TRUE(has("src/a.txt"));
  EXPECT_EQ(var("Errorcode"), "0");
}

TEST_F(FileActionsTest, StepsCarryTheResultAndTestExistence) {
  queue({Step("File Actions").kind("Make Directory").command("[DIR]/made"),
         Step("If File Exists...").command("[DIR]/src/*.log").existence("Exists"), setValue("T", "[T]log"),
         Step("...End If"),
         Step("If File Exists...").command("[DIR]/src/*.none").existence("Exists"), setValue("T", "[T]none"),
         Step("...End If")});
  run();
  EXPECT_EQ(var("T"), "log");
  const std::vector<std::string> lines = logWith("Script:  File Actions");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].ends_with("; 1")) << lines[0];
}

// Steps on names that hold the list separators: a name that exists is taken whole, a name in
// double quotes keeps its separators inside a list, and a source that matches nothing is named
// in the event log.
TEST_F(FileActionsTest, StepsTakeNamesHoldingSeparatorsAndSayWhatMatchedNothing) {
  write("odd/a;b.txt", "semicolon");
  write("odd/c|d.txt", "bar");
  write("odd/e f;g.txt", "blank");
  write("odd/plain.txt", "plain");
  auto step = [](const char* kind, const char* from, const char* to = "") {
    return Step("File Actions").kind(kind).command(from).path(to);
  };
  queue({step("Copy", "[DIR]/odd/a;b.txt", "[DIR]/out/"),
         step("Copy", "\"[DIR]/odd/c|d.txt\"|[DIR]/odd/plain.txt", "[DIR]/list"),
         step("Move", "[DIR]/odd/e f;g.txt", "[DIR]/out/moved;here.txt"),
         step("Rename", "[DIR]/out/a;b.txt", "x|y.txt"),
         step("Copy", "[DIR]/odd/*.none", "[DIR]/out"),
         step("Copy", "[DIR]/odd/no;such.txt", "[DIR]/out"),
         step("Delete", "[DIR]/odd/c|d.txt"),
         step("Recycle", "\"[DIR]/odd/a;b.txt\"")});
  run();
  EXPECT_EQ(read("out/x|y.txt"), "semicolon") << "copied whole, then renamed to a name with a bar";
  EXPECT_EQ(read("list/c|d.txt"), "bar") << "a quoted name in a list";
  EXPECT_EQ(read("list/plain.txt"), "plain");
  EXPECT_EQ(read("out/moved;here.txt"), "blank");
  EXPECT_FALSE(has("odd/e f;g.txt"));
  EXPECT_FALSE(has("odd/c|d.txt")) << "deleted";
  EXPECT_FALSE(has("odd/a;b.txt")) << "recycled";
  EXPECT_EQ(read("share/Trash/files/a;b.txt"), "semicolon");

  const std::vector<std::string> results = logWith("Script:  File Actions");
  ASSERT_EQ(results.size(), 8u) << allLog();
  for (size_t i : {0, 1, 2, 3, 4, 6, 7}) EXPECT_TRUE(results[i].ends_with("; 0")) << results[i];
  EXPECT_TRUE(results[5].ends_with("; 2")) << "a missing file is not found: " << results[5];
  const std::string root = dir().string();
  EXPECT_EQ(logWith("File Actions"),
            (std::vector<std::string>{"File Actions|Copy: no file or folder matches " + root + "/odd/*.none",
                                      // a missing name is a list: each part is named
                                      "File Actions|Copy: no file or folder matches " + root + "/odd/no",
                                      "File Actions|Copy: no file or folder matches such.txt"}));
}

// A step's names are its user's: compared exactly, case kept, folders too. A name that differs
// from an existing file only in case names no file (nothing is deleted, moved or overwritten); a
// pattern the user typed matches as the shell matches it, case counting.
TEST_F(FileActionsTest, NamesDifferingInCaseAreOtherNames) {
  struct Case {
    const char* name;
    const char* kind;
    const char* source;
    const char* destination;
    int32_t want;
    std::vector<std::string> present;  // files and folders under c/ afterwards, with their contents
  };
  // Each case starts from c/report.txt ("keep"), c/out.txt ("old"), c/REPORT.TXT ("upper") and an
  // empty folder c/reports.
  const std::vector<std::string> untouched = {"REPORT.TXT=upper", "out.txt=old", "report.txt=keep", "reports/"};
  const Case cases[] = {
      {"delete", "Delete", "[DIR]/c/Report.txt", "", 2, untouched},
      {"recycle", "Recycle", "[DIR]/c/Report.txt", "", 2, untouched},
      {"delete in a folder named in another case", "Delete", "[DIR]/C/report.txt", "", 3, untouched},
      {"move", "Move", "[DIR]/c/Report.txt", "[DIR]/c/moved.txt", 2, untouched},
      {"rename", "Rename", "[DIR]/c/Report.txt", "x.txt", 2, untouched},
      {"copy onto a name that differs in case", "Copy", "[DIR]/c/report.txt", "[DIR]/c/Out.txt", 0,
       {"Out.txt=keep", "REPORT.TXT=upper", "out.txt=old", "report.txt=keep", "reports/"}},
      {"rename onto another file that differs in case", "Rename", "[DIR]/c/report.txt", "REPORT.TXT", 183,
       untouched},
      {"size", "Get File Size", "[DIR]/c/Report.txt", "", 0, untouched},
      {"exists", "File Exists", "[DIR]/c/Report.txt", "", 0, untouched},
      {"make a folder beside one that differs in case", "Make Directory", "[DIR]/c/Reports", "", 1,
       {"REPORT.TXT=upper", "Reports/", "out.txt=old", "report.txt=keep", "reports/"}},
      {"remove a folder that differs in case", "Remove Directory", "[DIR]/c/Reports", "", 1, untouched},
      {"a typed pattern counts case", "Delete", "[DIR]/c/*.TXT", "", 0, {"out.txt=old", "report.txt=keep", "reports/"}},
      {"a typed pattern leaves the twin in capitals", "Delete", "[DIR]/c/*.txt", "", 0,
       {"REPORT.TXT=upper", "reports/"}},
      {"a typed \"?\" counts case too", "Delete", "[DIR]/c/?EPORT.txt", "", 0, untouched},
  };
  auto contents = [&] {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir() / "c")) {
      const std::string name = e.path().filename().string();
      out.push_back(e.is_directory() ? name + "/" : name + "=" + read("c/" + name));
    }
    std::sort(out.begin(), out.end());
    return out;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir() / "c");
    fs::remove_all(dir() / "share/Trash");
    write("c/report.txt", "keep");
    write("c/out.txt", "old");
    write("c/REPORT.TXT", "upper");
    fs::create_directories(dir() / "c/reports");
    EXPECT_EQ(act(c.kind, c.source, c.destination), c.want);
    EXPECT_EQ(contents(), c.present);
    EXPECT_FALSE(has("share/Trash/files/report.txt"));
  }
}

// Names that differ only in case are listed in the order of their bytes ("R00.txt" before
// "r00.txt"), however many files the folder holds: the case-blind sort left such twins in any
// order once a folder held more than a handful, so "the first match" of a pattern (Get File Size,
// Date and Time) could be either file.
TEST_F(FileActionsTest, NamesDifferingOnlyInCaseListInTheOrderOfTheirBytes) {
  struct Case {
    const char* name;
    int pairs;
  };
  for (const Case& c : {Case{"one pair", 1}, Case{"forty pairs", 40}}) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir() / "twins");
    std::vector<std::string> want;
    for (int i = 0; i < c.pairs; ++i) {
      const std::string number = (i < 10 ? "0" : "") + std::to_string(i);
      write("twins/R" + number + ".txt", "U");  // one byte in the capital's file, two in the other
      write("twins/r" + number + ".txt", "lo");
      want.push_back((dir() / ("twins/R" + number + ".txt")).string());
      want.push_back((dir() / ("twins/r" + number + ".txt")).string());
    }
    std::vector<std::string> listed;
    for (const FileListEntry& f : ListDirectoryTree((dir() / "twins/*.txt").string(), false)) listed.push_back(f.name);
    EXPECT_EQ(listed, want);
    EXPECT_EQ(act("Get File Size", "[DIR]/twins/*.txt"), 1);
  }
}

// A step's name is a Linux name: ":", "\", "[" and blanks are letters of it, and only a typed "*"
// or "?" makes a pattern ("*.log" never takes KEEP.LOG, the way the shell reads it).
TEST_F(FileActionsTest, NamesAreLinuxNames) {
  const std::vector<std::string> all = {"KEEP.LOG=k", "[x] two words.log=w", "a:b.log=c",   "a\\b.txt=s",
                                        "app.log=a",  "b.txt=b",             "in:box.txt=i"};  // in name order
  struct Case {
    const char* name;
    const char* kind;
    const char* source;
    const char* destination;
    int32_t want;
    std::vector<std::string> gone;    // of `all`, from n/
    std::vector<std::string> copied;  // what out/ then holds
  };
  const Case cases[] = {
      {"*.log leaves KEEP.LOG", "Delete", "[DIR]/n/*.log", "", 0,
       {"[x] two words.log=w", "a:b.log=c", "app.log=a"}, {}},
      {"*.LOG takes only KEEP.LOG", "Recycle", "[DIR]/n/*.LOG", "", 0, {"KEEP.LOG=k"}, {}},
      {"a name holding a colon", "Delete", "[DIR]/n/in:box.txt", "", 0, {"in:box.txt=i"}, {}},
      {"its twin in capitals names nothing", "Delete", "[DIR]/n/IN:BOX.TXT", "", 2, {}, {}},
      {"a colon in a pattern", "Move", "[DIR]/n/*:b.*", "[DIR]/out", 0, {"a:b.log=c"}, {"a:b.log=c"}},
      {"a backslash is a letter", "Copy", "[DIR]/n/a\\b.txt", "[DIR]/out/", 0, {}, {"a\\b.txt=s"}},
      {"a backslash is no folder", "Delete", "[DIR]/n/a\\*", "", 0, {"a\\b.txt=s"}, {}},
      {"brackets and blanks", "Copy", "[DIR]/n/[[x] two words.log", "[DIR]/out/", 0, {}, {"[x] two words.log=w"}},
      {"brackets are no set", "Delete", "[DIR]/n/[[ax]*", "", 0, {}, {}},
      {"? is one letter", "Copy", "[DIR]/n/?.txt", "[DIR]/out", 0, {}, {"b.txt=b"}},
      {"*.* is every name", "Copy", "[DIR]/n/*.*", "[DIR]/out", 0, {}, all},
  };
  auto contents = [&](const char* folder) {
    std::vector<std::string> out;
    if (!fs::exists(dir() / folder)) return out;
    for (const auto& e : fs::directory_iterator(dir() / folder)) {
      const std::string name = e.path().filename().string();
      out.push_back(name + "=" + read(std::string(folder) + "/" + name));
    }
    std::sort(out.begin(), out.end());
    return out;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir() / "n");
    fs::remove_all(dir() / "out");
    fs::remove_all(dir() / "share/Trash");
    for (const std::string& f : all) write("n/" + f.substr(0, f.find('=')), f.substr(f.find('=') + 1));
    EXPECT_EQ(act(c.kind, c.source, c.destination), c.want);
    std::vector<std::string> left;
    for (const std::string& f : all)
      if (std::find(c.gone.begin(), c.gone.end(), f) == c.gone.end()) left.push_back(f);
    EXPECT_EQ(contents("n"), left);
    EXPECT_EQ(contents("out"), c.copied);
  }
}

// The names of a list, as every step that takes a list reads it.
TEST_F(FileActionsTest, NameListsSplitUnlessAFileIsNamedWhole) {
  write("odd/a;b.txt", "x");
  const std::string d = dir().string();
  struct Case {
    const char* name;
    std::string list;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"separators with and without a blank", "a.txt| b.txt;c.log ;  d", {"a.txt", "b.txt", "c.log", "d"}},
      {"an existing name is one name", d + "/odd/a;b.txt", {d + "/odd/a;b.txt"}},
      {"a missing name with a separator is a list", d + "/odd/a;c.txt", {d + "/odd/a", "c.txt"}},
      {"quotes keep separators and blanks", "\"x;y z \"|w", {"x;y z ", "w"}},
      {"empty names are dropped", ";|a||", {"a"}},
      {"blank", "   ", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(os::splitNameList(c.list), c.want);
  }
}

}  // namespace
}  // namespace ov::scheduler
