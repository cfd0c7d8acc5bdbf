#include "platform/rt/paths.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <cstdlib>
#include <filesystem>

#include "platform/rt/date_time.h"
#include "platform/rt/ini.h"
#include "scratch.h"

using namespace ov::rt;
using ov::rt::testing::Scratch;

TEST(Paths, Normalise) {
  const std::pair<const char*, const char*> cases[] = {
      {"a\\b\\c.txt", "a/b/c.txt"}, {".\\X.INI", "X.INI"},   {"./X.INI", "X.INI"},
      {".\\\\x", "x"},              {"/abs/x", "/abs/x"},     {"..\\up", "../up"},
      {"dir\\", "dir/"},            {"", ""},
  };
  for (auto [in, want] : cases) {
    SCOPED_TRACE(in);
    EXPECT_EQ(normalizePath(in), want);
  }
}

TEST(Paths, SplitsNames) {
  struct Split {
    const char* in;
    const char* folder;
    const char* name;
    const char* ext;
  };
  const Split cases[] = {
      {"C:\\a\\b.txt", "C:/a/", "b", ".txt"},
      {"report.tar.gz", "", "report.tar", ".gz"},
      {"/x/.hidden", "/x/", ".hidden", ""},
      {"C:prog.exe", "C:", "prog", ".exe"},
      {"folder/", "folder/", "", ""},
      {"NOEXT", "", "NOEXT", ""},
  };
  for (const Split& c : cases) {
    SCOPED_TRACE(c.in);
    PathParts p = splitPath(c.in);
    EXPECT_EQ(p.folder, c.folder);
    EXPECT_EQ(p.name, c.name);
    EXPECT_EQ(p.extension, c.ext);
  }
}

// A name the user gave is found as Linux finds it: beside Report.txt, "report.txt" is not there,
// and a write to it makes a file of its own. The program's own fixed names (its data files and
// INI files, spelt in capitals) are still found in another case.
TEST(Paths, GivenNamesAreFoundExactlyOwnNamesInAnyCase) {
  Scratch s;
  s.write("Docs/Report.txt", "[Main]\nKey=kept\n");
  s.write("config/orvane/Ov98.ini", "[Main]\nKey=own\n");
  struct Lookup {
    const char* name;
    bool exists;       // EXISTS
    const char* path;  // resolvePath
  };
  const Lookup kLookups[] = {
      {"Docs/Report.txt", true, "Docs/Report.txt"},
      {"Docs/report.txt", false, "Docs/report.txt"},
      {"docs\\Report.txt", false, "docs/Report.txt"},
      {".\\DOCS", false, "DOCS"},
      {"Docs", true, "Docs"},
  };
  for (const Lookup& l : kLookups) {
    SCOPED_TRACE(l.name);
    EXPECT_EQ(EXISTS(l.name), l.exists);
    EXPECT_EQ(resolvePath(l.name), l.path);
    EXPECT_EQ(SHORTPATH(l.name).empty(), !l.exists);
  }
  EXPECT_EQ(SETPATH("docs"), Err::NoPath);
  EXPECT_EQ(PATH(), SHORTPATH(s.root()));
  EXPECT_EQ(iniFilePath("Docs/report.txt", NameOrigin::Given), "Docs/report.txt");
  EXPECT_EQ(iniFilePath("ov98.ini", NameOrigin::Given), s.root() + "/config/orvane/ov98.ini");

  // Writes to the name as given: a new file and a new folder; Report.txt and Docs keep theirs.
  ASSERT_EQ(PUTINI("Main", "Key", "new", "Docs/report.txt", NameOrigin::Given), Err::None);
  EXPECT_EQ(s.read("Docs/report.txt"), "[Main]\nKey=new\n");
  EXPECT_EQ(s.read("Docs/Report.txt"), "[Main]\nKey=kept\n");
  EXPECT_EQ(GETINI("Main", "Key", "none", "Docs/REPORT.TXT", NameOrigin::Given), "none");
  ASSERT_EQ(makeFolders("docs/sub"), Err::None);
  EXPECT_TRUE(std::filesystem::is_directory(s.path("docs/sub")));
  EXPECT_FALSE(std::filesystem::exists(s.path("Docs/sub")));

  // The program's own names: the exact name first, else one that differs in case.
  EXPECT_TRUE(ownFileExists("DOCS/REPORT.TXT"));
  EXPECT_EQ(resolveOwnPath("DOCS/REPORT.TXT"), "Docs/Report.txt");
  EXPECT_EQ(iniFilePath("OV98.INI"), s.root() + "/config/orvane/Ov98.ini");
  EXPECT_EQ(GETINI("Main", "Key", "", "OV98.INI"), "own");
}

TEST(Paths, OwnNamesExactFirstThenIgnoringCase) {
  Scratch s;
  s.write("Data/Sub/File.TXT", "x");
  s.write("Data/a.txt", "lower");
  s.write("Data/A.TXT", "upper");
  const std::pair<const char*, const char*> cases[] = {
      {"data\\sub\\file.txt", "Data/Sub/File.TXT"},
      {".\\DATA\\SUB\\FILE.TXT", "Data/Sub/File.TXT"},
      {"Data/a.txt", "Data/a.txt"},            // exact names win
      {"Data/A.TXT", "Data/A.TXT"},
      {"Data/A.txt", "Data/A.TXT"},            // otherwise the first in name order
      {"DATA/new.txt", "Data/new.txt"},        // a new file lands in the existing folder
      {"nope\\Sub\\x", "nope/Sub/x"},          // the rest stays as given
      {"data/sub/", "Data/Sub/"},
      {"Data/Sub/File.TXT   ", "Data/Sub/File.TXT"},  // a blank-padded field
  };
  for (auto [in, want] : cases) {
    SCOPED_TRACE(in);
    EXPECT_EQ(resolveOwnPath(in), want);
  }
  EXPECT_EQ(resolveOwnPath(s.root() + "/DATA/SUB"), s.root() + "/Data/Sub");
  EXPECT_TRUE(ownFileExists("data\\sub\\file.txt"));
  EXPECT_TRUE(ownFileExists("DATA"));
  EXPECT_FALSE(ownFileExists("data\\sub\\other.txt"));
  EXPECT_FALSE(ownFileExists(""));
}

TEST(Paths, CurrentFolder) {
  Scratch s;
  s.mkdir("Data/Sub");
  ASSERT_EQ(SETPATH("Data\\Sub"), Err::None);
  EXPECT_EQ(PATH(), SHORTPATH(s.root()) + "/Data/Sub");
  EXPECT_EQ(SHORTPATH(".."), SHORTPATH(s.root()) + "/Data");
  EXPECT_EQ(SETPATH("missing"), Err::NoPath);
  EXPECT_EQ(PATH(), SHORTPATH(s.root()) + "/Data/Sub");
  EXPECT_EQ(SHORTPATH("missing"), "");
}

TEST(Paths, XdgFolders) {
  Scratch s;
  EXPECT_EQ(configFolder(), s.root() + "/config/orvane");
  EXPECT_EQ(dataFolder(), s.root() + "/data/orvane");
  EXPECT_EQ(iniFilePath("OV98.INI"), s.root() + "/config/orvane/OV98.INI");
  EXPECT_EQ(iniFilePath(""), s.root() + "/config/orvane/WIN.INI");
  EXPECT_EQ(iniFilePath(".\\POSITION.INI"), "POSITION.INI");

  // Unset (or relative, which the XDG rules ignore): the folders under the home folder.
  std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
  ::setenv("HOME", s.path("home").c_str(), 1);
  ::unsetenv("XDG_CONFIG_HOME");
  ::setenv("XDG_DATA_HOME", "relative", 1);
  EXPECT_EQ(configFolder(), s.root() + "/home/.config/orvane");
  EXPECT_EQ(dataFolder(), s.root() + "/home/.local/share/orvane");
  ::setenv("HOME", home.c_str(), 1);

  ASSERT_EQ(makeFolders(s.path("x/y/z")), Err::None);
  ASSERT_EQ(makeFolders(s.path("x/y/z")), Err::None);  // existing is fine
  s.write("file", "");
  EXPECT_EQ(makeFolders(s.path("file/sub")), Err::NoPath);
}

TEST(Paths, DirectoryListsNamesDatesTimesAndSizes) {
  Scratch s;
  s.write("Logs/b.TXT", "12345");
  s.write("Logs/a.txt", "");
  s.write("Logs/C.log", "1");
  s.write("Logs/.hidden", "x");
  s.mkdir("Logs/Sub.txt");
  // a.txt last changed on 4 March 2024 at 13:05:07 local time.
  int32_t date = DATE(3, 4, 2024), time = 13 * 360000 + 5 * 6000 + 7 * 100 + 1;
  struct utimbuf times{static_cast<time_t>(toUnixTime(date, time)), static_cast<time_t>(toUnixTime(date, time))};
  ASSERT_EQ(::utime(s.path("Logs/a.txt").c_str(), &times), 0);

  auto names = [](const std::vector<DirEntry>& list) {
    std::string out;
    for (const DirEntry& e : list) out += (out.empty() ? "" : " ") + e.name;
    return out;
  };
  std::vector<DirEntry> list;
  ASSERT_EQ(DIRECTORY(list, "logs\\*.*"), Err::None);
  EXPECT_EQ(names(list), "a.txt b.TXT C.log");  // sorted ignoring case; no folders, no hidden
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].date, date);
  EXPECT_EQ(list[0].time, time);
  EXPECT_EQ(list[0].size, 0);
  EXPECT_EQ(list[1].size, 5);
  EXPECT_EQ(list[1].attrib, ffArchive);

  ASSERT_EQ(DIRECTORY(list, "Logs/*.txt", ffDirectory), Err::None);
  EXPECT_EQ(names(list), "a.txt b.TXT Sub.txt");
  EXPECT_EQ(list[2].attrib, ffDirectory);

  ASSERT_EQ(DIRECTORY(list, "Logs/*", ffHidden), Err::None);
  EXPECT_EQ(names(list), ".hidden a.txt b.TXT C.log");
  EXPECT_EQ(list[0].attrib, ffArchive | ffHidden);

  ASSERT_EQ(DIRECTORY(list, "Logs/?.LOG"), Err::None);
  EXPECT_EQ(names(list), "C.log");
  ASSERT_EQ(DIRECTORY(list, "LOGS\\B.TXT"), Err::None);  // one named entry
  EXPECT_EQ(names(list), "b.TXT");
  ASSERT_EQ(DIRECTORY(list, "Logs/*.none"), Err::None);
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(DIRECTORY(list, "Missing/*.*"), Err::NoPath);

  // Names a user gave are matched as Linux matches them: case counts, in patterns too.
  const std::string logs = s.path("Logs") + "/";
  ASSERT_EQ(DIRECTORY(list, logs + "*.txt", ffDirectory, true), Err::None);
  EXPECT_EQ(names(list), "a.txt Sub.txt");
  ASSERT_EQ(DIRECTORY(list, logs + "?.LOG", ffNormal, true), Err::None);
  EXPECT_TRUE(list.empty());
  ASSERT_EQ(DIRECTORY(list, logs + "b.txt", ffNormal, true), Err::None);
  EXPECT_TRUE(list.empty());
  ASSERT_EQ(DIRECTORY(list, logs + "*.*", ffHidden, true), Err::None);
  EXPECT_EQ(names(list), ".hidden a.txt b.TXT C.log");
  EXPECT_EQ(DIRECTORY(list, s.path("logs") + "/*.*", ffNormal, true), Err::NoPath);
}

// A name a user gave without "*" or "?" is one entry: listed exactly as a listing of the whole
// folder would list it (its attributes deciding whether it comes), never "." or "..", never a
// twin in another case, never a link that leads nowhere.
TEST(Paths, DirectoryOfOneGivenNameListsItAsTheFolderDoes) {
  Scratch s;
  s.write("In/report.txt", "12345");
  s.write("In/REPORT.TXT", "1");
  s.write("In/.hidden", "x");
  s.write("In/odd:name\\x.txt", "");
  s.mkdir("In/Sub");
  ASSERT_EQ(::symlink(s.path("In/gone").c_str(), s.path("In/dangling").c_str()), 0);
  ASSERT_EQ(::symlink("report.txt", s.path("In/link.txt").c_str()), 0);
  const std::string in = s.path("In") + "/";
  struct Case {
    const char* name;
    uint8_t attributes;
    const char* listed;  // "" when nothing comes
    uint8_t attrib;
    int64_t size;
  };
  const Case kCases[] = {
      {"report.txt", ffNormal, "report.txt", ffArchive, 5},
      {"REPORT.TXT", ffNormal, "REPORT.TXT", ffArchive, 1},
      {"Report.txt", ffNormal, "", 0, 0},
      {"link.txt", ffNormal, "link.txt", ffArchive, 5},
      {"dangling", ffNormal | ffSystem, "", 0, 0},
      {"gone", ffNormal, "", 0, 0},
      {".hidden", ffNormal, "", 0, 0},
      {".hidden", ffHidden, ".hidden", ffArchive | ffHidden, 1},
      {"odd:name\\x.txt", ffNormal, "odd:name\\x.txt", ffArchive, 0},
      {"Sub", ffNormal, "", 0, 0},
      {"Sub", ffDirectory, "Sub", ffDirectory, 0},
      {".", ffDirectory | ffHidden, "", 0, 0},
      {"..", ffDirectory | ffHidden, "", 0, 0},
  };
  for (const Case& c : kCases) {
    std::vector<DirEntry> list{DirEntry{}};  // what was in the list before goes
    ASSERT_EQ(DIRECTORY(list, in + c.name, c.attributes, true), Err::None) << c.name;
    if (!*c.listed) {
      EXPECT_TRUE(list.empty()) << c.name;
      continue;
    }
    ASSERT_EQ(list.size(), 1u) << c.name;
    EXPECT_EQ(list[0].name, c.listed);
    EXPECT_EQ(list[0].attrib, c.attrib) << c.name;
    EXPECT_EQ(list[0].size, c.size) << c.name;
  }
  std::vector<DirEntry> list;
  EXPECT_EQ(DIRECTORY(list, s.path("in") + "/report.txt", ffNormal, true), Err::NoPath) << "the folder's case counts";
  EXPECT_EQ(DIRECTORY(list, in + std::string("report.txt\0junk", 15), ffNormal, true), Err::None);
  EXPECT_TRUE(list.empty()) << "a name holding a zero byte names no file";
}
