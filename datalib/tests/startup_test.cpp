#include "datalib/startup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <chrono>

#include "datalib/files.h"
#include "datalib/globals.h"
#include "datalib/records.h"
#include "platform/files/file.h"
#include "platform/ui/testing/driver.h"
#include "datalib/queues.h"
#include "datalib/tests/data_folder.h"
#include "platform/files/error_class.h"
#include "platform/rt/command_line.h"
#include "platform/rt/ini.h"
#include "platform/rt/paths.h"
#include "platform/ui/testing/scripted_host.h"

namespace ov::files {
namespace {

namespace fs = std::filesystem;
using rt::Err;

// Folders under a temporary root: "start" (current at the beginning), "data" holding RO97.ZEZ,
// "empty", and the XDG folders; the program files folder is share/orvane.
struct Folders {
  Folders() {
    detail::resetStartupForTest();
    rt::setCommandLine("ov98");
    for (const char* f : {"start", "data", "empty"}) fs::create_directories(dir.root() / f);
    std::ofstream(dir.root() / "data" / "RO97.ZEZ") << "x";
    fs::current_path(dir.root() / "start");
  }
  ~Folders() {
    rt::setCommandLine("ov98");
    detail::resetStartupForTest();
  }
  std::string path(const char* name) const { return fs::canonical(dir.root() / name).string(); }
  std::string programFiles() const { return (dir.root() / "share" / "orvane").string(); }
  std::string redirect(const char* key) const {
    return rt::GETINI("PATH", key, "", programFiles() + "/PATHS.INI");
  }

  testing::DataFolder dir;
  ui::test::ScriptedHost host;
};

TEST(DataFolderSearch, FindsTheDataWithoutAskingWhenItCan) {
  struct Case {
    const char* name;
    bool dataInStart;
    const char* redirectTo;  // PATHS.INI in the start folder: DATA=<root>/<this>
    const char* pathSwitch;  // PATH=<root>/<this>
    const char* want;
  };
  const Case kCases[] = {
      {"the start folder holds the data", true, nullptr, nullptr, "start"},
      {"PATHS.INI redirects to the data", false, "data", nullptr, "data"},
      {"data in the start folder wins over PATHS.INI", true, "data", nullptr, "start"},
      {"PATH= names the data folder", false, nullptr, "data", "data"},
      {"PATH= wins over PATHS.INI of the start folder", false, "empty", "data", "data"},
  };
  for (const Case& c : kCases)
  for (const bool offerRepair : {true, false}) {  // false: a companion program, which never repairs
    SCOPED_TRACE(std::string(c.name) + (offerRepair ? "" : ", companion"));
    Folders f;
    if (c.dataInStart) {
      std::ofstream(f.dir.root() / "start" / "RO97.ZEZ") << "x";
    }
    if (c.redirectTo) {
      ASSERT_EQ(rt::PUTINI("PATH", "DATA", (f.dir.root() / c.redirectTo).string(),
                           (f.dir.root() / "start" / "PATHS.INI").string()),
                Err::None);
    }
    if (c.pathSwitch) rt::setCommandLine("ov98 PATH=" + (f.dir.root() / c.pathSwitch).string());
    EXPECT_EQ(findDataFolder(), f.path(c.want));
    EXPECT_EQ(rt::PATH(), f.path(c.want));
    EXPECT_FALSE(c.redirectTo == nullptr && fs::exists(f.dir.root() / "start" / "PATHS.INI"))
        << "no redirect file is written without a dialog";
  }
}

// The folder PATHS.INI names is the folder of exactly that name: DATA is not data. The search
// goes on as without a redirect (the question is asked) and nothing is made under DATA.
TEST(DataFolderSearch, AFolderPathsIniNamesInAnotherCaseIsNotTheDataFolder) {
  Folders f;
  ASSERT_EQ(rt::PUTINI("PATH", "DATA", (f.dir.root() / "DATA").string(), (f.dir.root() / "start" / "PATHS.INI").string()),
            Err::None);
  f.host.expectFolder("Select data directory", std::nullopt).expectMessage("New Database", ui::BUTTON::Ok);
  const std::string found = findDataFolder();  // before the program files folder it makes is named
  EXPECT_EQ(found, fs::canonical(f.programFiles()).string());
  EXPECT_FALSE(fs::exists(f.dir.root() / "DATA"));
}

TEST(DataFolderSearch, AChosenFolderIsRememberedInPathsIni) {
  Folders f;
  // PATHS.INI naming a folder that is gone counts as no redirect.
  ASSERT_EQ(rt::PUTINI("PATH", "DATA", (f.dir.root() / "gone").string(),
                       (f.dir.root() / "start" / "PATHS.INI").string()),
            Err::None);
  f.host.expectFolder("Select data directory", f.path("empty"));
  EXPECT_EQ(findDataFolder(), f.path("empty"));
  EXPECT_EQ(f.redirect("DATA"), f.path("empty"));
  EXPECT_EQ(f.redirect("INFO1"), "This INI file will redirect the program to the location of the data.");
  ASSERT_EQ(f.host.messages().size(), 0u);
  EXPECT_EQ(rt::GETINI("PATH", "DATA", "", (f.dir.root() / "start" / "PATHS.INI").string()), (f.dir.root() / "gone").string())
      << "the start folder's PATHS.INI is left as it was";

  // The next start, from this folder or another, goes straight to it.
  std::ofstream(f.dir.root() / "empty" / "RO97.ZEZ") << "x";
  for (const char* from : {"start", "data"}) {
    SCOPED_TRACE(from);
    detail::resetStartupForTest();
    fs::remove(f.dir.root() / "start" / "PATHS.INI");
    fs::remove(f.dir.root() / "data" / "RO97.ZEZ");
    fs::current_path(f.dir.root() / from);
    EXPECT_EQ(findDataFolder(), f.path("empty"));
  }
}

TEST(DataFolderSearch, CancellingCreatesTheDataInTheProgramFilesFolderAndSaysSo) {
  Folders f;
  f.host.expectFolder("Select data directory", std::nullopt).expectMessage("New Database", ui::BUTTON::Ok);
  std::string folder = findDataFolder();
  EXPECT_EQ(folder, fs::canonical(f.programFiles()).string());
  EXPECT_EQ(rt::PATH(), folder);
  ASSERT_EQ(f.host.messages().size(), 1u);
  EXPECT_EQ(f.host.messages()[0].title, "Application data will be created");
  EXPECT_EQ(f.host.messages()[0].text.rfind("New Database\n\n", 0), 0u);
  EXPECT_NE(f.host.messages()[0].text.find(folder), std::string::npos);
  EXPECT_FALSE(fs::exists(f.dir.root() / "start" / "PATHS.INI"));
  // The data made there (task texts, reminders, the log) is the user's alone.
  EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);

  // A later search in this process (OV_FILES_INIT's) does not ask again for the same folder.
  EXPECT_EQ(findDataFolder(), folder);

  // Once the data is there, a start from anywhere finds it without asking.
  std::ofstream(fs::path(folder) / "RO97.ZEZ") << "x";
  detail::resetStartupForTest();
  fs::current_path(f.dir.root() / "empty");
  EXPECT_EQ(findDataFolder(), folder);
}

// A folder named on the command line is the folder worked in, or none: the saved choice of an
// earlier start (PATHS.INI of the program files folder, naming "data") never takes its place.
TEST(DataFolderSearch, AFolderNamedOnTheCommandLineIsWorkedInOrNotAtAll) {
  const auto save = [](Folders& f) {
    ASSERT_EQ(rt::putIniValues("PATH", {{"DATA", f.path("data")}}, f.programFiles() + "/PATHS.INI"), Err::None);
  };
  {
    SCOPED_TRACE("a folder that does not exist is refused with a word, and nothing is made");
    Folders f;
    fs::create_directories(f.programFiles());
    save(f);
    const std::string missing = (f.dir.root() / "missing").string();
    rt::setCommandLine("ov98 PATH=" + missing);
    OV_FILES_LOAD();
    std::string why;
    EXPECT_FALSE(DataFolderSettled(why));
    EXPECT_NE(why.find(missing), std::string::npos) << why;
    EXPECT_EQ(rt::PATH(), f.path("start")) << "not the saved folder";
    EXPECT_FALSE(fs::exists(missing));
    f.host.expectMessage(missing, ui::BUTTON::Ok);
    EXPECT_FALSE(CheckDataFile(false)) << "a companion program refuses too";
  }
  for (const bool viaData : {false, true}) {
    for (const bool accepted : {false, true}) {
      SCOPED_TRACE(std::string(viaData ? "DATA=" : "PATH=") + (accepted ? ", new data accepted" : ", declined"));
      Folders f;
      fs::create_directories(f.programFiles());
      save(f);
      f.host.expectMessage("holds no Orvane data yet", accepted ? ui::BUTTON::Yes : ui::BUTTON::No);
      rt::setCommandLine(std::string("ov98 ") + (viaData ? "DATA=" : "PATH=") + (f.dir.root() / "empty").string());
      OV_FILES_LOAD();
      std::string why;
      EXPECT_EQ(DataFolderSettled(why), accepted);
      EXPECT_EQ(why, "") << "the user's own answer needs no more words";
      if (accepted) {
        EXPECT_EQ(rt::PATH(), f.path("empty"));
        EXPECT_EQ(GLO.DATAPATH.str(), f.path("empty") + "/");
        OV_FILES_INIT(nullptr, nullptr);  // searches again without asking again
        EXPECT_EQ(rt::PATH(), f.path("empty"));
        EXPECT_EQ(f.redirect("DATA"), f.path("data")) << "the saved choice stays for starts that name no folder";
      }
      EXPECT_FALSE(f.host.pending());
      EXPECT_TRUE(fs::is_empty(f.dir.root() / "empty"));
    }
  }
}

// The longest data folder path: every data file opens under a folder of that many bytes, and the
// names made from it hold it whole; one byte more is refused where the folder is chosen, and the
// question asked again.
TEST(DataFolderSearch, AFolderPathTooLongForTheDataIsRefusedWhereChosen) {
  Folders f;
  const auto pathOf = [&](size_t length, char letter) {
    fs::path p = f.dir.root();
    while (p.string().size() < length) {
      const size_t room = length - p.string().size() - 1;
      p /= std::string(room > 100 && room < 102 ? 50 : std::min<size_t>(room, 100), letter);
    }
    fs::create_directories(p);
    return p.string();
  };
  const std::string longest = pathOf(kMaxDataFolderBytes, 'a'), tooLong = pathOf(kMaxDataFolderBytes + 1, 'b');
  ASSERT_EQ(longest.size(), kMaxDataFolderBytes);
  ASSERT_EQ(tooLong.size(), kMaxDataFolderBytes + 1);

  f.host.expectFolder("Select data directory", tooLong)
      .expectMessage(std::to_string(kMaxDataFolderBytes + 1) + " bytes long", ui::BUTTON::Ok)
      .expectFolder("Select data directory", longest);
  EXPECT_EQ(findDataFolder(), longest);
  EXPECT_EQ(f.redirect("DATA"), longest);
  setDataPathGlobals(longest);
  EXPECT_EQ(GLO.DATAPATH.str(), longest + "/");
  EXPECT_EQ(GLO.LOGFILENAME.str(), longest + "/OV_EVENT.LOG");
  for (db::File* file : dataFiles()) {
    SCOPED_TRACE(file->path());
    EXPECT_EQ(testing::openOrCreate(*file), Err::None);
    EXPECT_EQ(fs::path(file->path()).parent_path().string(), longest);
    (void)file->close();
  }
  EXPECT_TRUE(fs::is_empty(tooLong));

  for (const char* key : {"PATH=", "DATA="}) {
    SCOPED_TRACE(key);
    detail::resetStartupForTest();
    fs::current_path(f.dir.root() / "start");
    rt::setCommandLine(std::string("ov98 ") + key + tooLong);
    OV_FILES_LOAD();
    std::string why;
    EXPECT_FALSE(DataFolderSettled(why));
    EXPECT_NE(why.find(tooLong), std::string::npos) << why;
    EXPECT_TRUE(fs::is_empty(tooLong));
  }
}

TEST(DataFolderSearch, DataPathGlobalsNameTheFolderOnce) {
  struct Case { const char* folder; const char* log; const char* path; };
  const Case kCases[] = {
      {"/", "/OV_EVENT.LOG", "/"},
      {"/home/ann/data", "/home/ann/data/OV_EVENT.LOG", "/home/ann/data/"},
  };
  for (const Case& c : kCases) {
    setDataPathGlobals(c.folder);
    EXPECT_EQ(GLO.LOGFILENAME.str(), c.log);
    EXPECT_EQ(GLO.DATAPATH.str(), c.path);
  }
}

TEST(Startup, LoadHonoursDataThenInitHonoursPath) {
  Folders f;
  rt::setCommandLine("ov98 DATA=" + (f.dir.root() / "data").string());
  OV_FILES_LOAD();
  EXPECT_EQ(rt::PATH(), f.path("data"));
  EXPECT_EQ(GLO.DATAPATH.str(), f.path("data") + "/");
  EXPECT_EQ(GLO.LOGFILENAME.str(), f.path("data") + "/OV_EVENT.LOG");

  // The program's own command line: its PATH= takes effect although the load settled elsewhere.
  std::ofstream(f.dir.root() / "empty" / "RO97.ZEZ") << "x";
  rt::setCommandLine("ov98 PATH=" + (f.dir.root() / "empty").string());
  OV_FILES_INIT(nullptr, nullptr);
  EXPECT_EQ(rt::PATH(), f.path("empty"));
  EXPECT_EQ(GLO.DATAPATH.str(), f.path("empty") + "/");
}

TEST(Startup, InitAdoptsTheProgramsManagersOnlyWhenGiven) {
  Folders f;
  std::ofstream(f.dir.root() / "start" / "RO97.ZEZ") << "x";
  db::ErrorClass* own = &db::globalErrors();
  OV_FILES_INIT(nullptr, nullptr);
  EXPECT_EQ(&db::globalErrors(), own);
  EXPECT_EQ(fs::path(globalIni().fileName()).filename(), "ov_files.INI");

  db::ErrorClass errors;
  rt::INIClass ini;
  ini.Init("ov98.INI");
  OV_FILES_INIT(&errors, &ini);
  EXPECT_EQ(&db::globalErrors(), &errors);
  EXPECT_EQ(&globalIni(), &ini);

  VARQ.buf.NAME = "TOTAL";
  VARQ.ADD(VAR_ByName);
  TOKENQ.buf.PROMPT = "FILE LOG FILE";
  TOKENQ.ADD(TQ_ByPrompt);
  OV_FILES_KILL();
  EXPECT_EQ(VARQ.RECORDS(), 1);  // KILL does nothing
  OV_FILES_UNLOAD();
  EXPECT_EQ(VARQ.RECORDS(), 0);
  EXPECT_EQ(TOKENQ.RECORDS(), 0);
  EXPECT_EQ(&db::globalErrors(), own);
}

// A start-up with an RO97.ZEZ that cannot be opened: one message naming the file and the cause,
// the repair offered only for a damaged file and only by the main program, and the file left as it
// was.
TEST(Startup, ADataFileThatCannotBeOpenedIsNamedWithItsCauseAndLeftAlone) {
  ui::test::application();
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;
    const char* cause;
    bool repairOffered;
  };
  auto withConfig = [](const fs::path& file, const std::string& owner, int records) {
    db::FileDecl decl = CONFIGURATION.decl();
    decl.nameFrom = [file] { return file.string() + "\\!CF"; };
    decl.owner = owner.empty() ? std::function<std::string()>() : [owner] { return owner; };
    db::File f(decl);
    ASSERT_EQ(f.create(), Err::None);
    ASSERT_EQ(f.open(), Err::None);
    ASSERT_EQ(db::LOGOUT(1, {&f}), Err::None);
    for (int i = 0; i < records; ++i) {
      CF.DataType = "Key" + std::to_string(i);
      CF.DataValue = std::string(200, char('a' + i % 26));
      ASSERT_EQ(f.add(), Err::None);
    }
    ASSERT_EQ(db::COMMIT(), Err::None);
  };
  const std::string owner(GLO.MASTERFILEOWNER);
  const Case kCases[] = {
      {"another owner password", [&](const fs::path& p) { withConfig(p, "not-the-owner", 1); }, "wrong owner password",
       false},
      {"a plain SQLite file", [&](const fs::path& p) { withConfig(p, "", 1); }, "not an encrypted data file", false},
      {"a text file", [](const fs::path& p) { std::ofstream(p) << "just some text\n"; }, "not a data file", false},
      {"an empty file", [](const fs::path& p) { std::ofstream{p}; }, "empty", false},
      {"a read-only file",
       [&](const fs::path& p) {
         withConfig(p, owner, 1);
         fs::permissions(p, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
       },
       "read-only", false},
      {"a damaged file",
       [&](const fs::path& p) {
         withConfig(p, owner, 600);
         std::fstream io(p, std::ios::in | std::ios::out | std::ios::binary);
         io.seekg(0, std::ios::end);
         const long pages = static_cast<long>(io.tellg()) / 8192;
         for (long page = pages - 3; page < pages - 1; ++page) {
           io.seekp(page * 8192 + 3000);
           io << std::string(200, '\x5A');
         }
       },
       "damaged", true},
  };
  for (const Case& c : kCases)
  for (const bool offerRepair : {true, false}) {  // false: a companion program, which never repairs
    SCOPED_TRACE(std::string(c.name) + (offerRepair ? "" : ", companion"));
    Folders f;
    const fs::path file = f.dir.root() / "start" / "RO97.ZEZ";
    c.make(file);
    std::string before;
    {
      std::ifstream in(file, std::ios::binary);
      before.assign(std::istreambuf_iterator<char>(in), {});
    }
    const auto stamp = fs::last_write_time(file);
    if (c.repairOffered && offerRepair)
      f.host.expectMessage("Repair it now?", ui::BUTTON::No);
    else
      f.host.expectMessage("cannot start", ui::BUTTON::Ok);
    EXPECT_FALSE(CheckDataFile(offerRepair));
    ASSERT_EQ(f.host.messages().size(), 1u);
    const std::string text = f.host.messages()[0].text;
    EXPECT_NE(text.find(fs::canonical(file).string()), std::string::npos) << text;
    EXPECT_NE(text.find(c.cause), std::string::npos) << text;
    std::ifstream in(file, std::ios::binary);
    EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(in), {}) == before) << "the file was changed";
    EXPECT_EQ(fs::last_write_time(file), stamp);
    EXPECT_FALSE(fs::exists(file.string() + ".bak"));
  }

  Folders f;  // a sound file passes without a word, a missing one is no fault
  EXPECT_TRUE(CheckDataFile());
  withConfig(f.dir.root() / "start" / "RO97.ZEZ", owner, 1);
  EXPECT_TRUE(CheckDataFile());
  EXPECT_EQ(f.host.messages().size(), 0u);
}

// A data file of some 150 KiB at `file`: 600 settings of 200 characters in its configuration table.
void writeLargeConfiguration(const fs::path& file) {
  db::FileDecl decl = CONFIGURATION.decl();
  decl.nameFrom = [file] { return file.string() + "\\!CF"; };
  db::File cf(decl);
  ASSERT_EQ(cf.create(), Err::None);
  ASSERT_EQ(cf.open(), Err::None);
  ASSERT_EQ(db::LOGOUT(1, {&cf}), Err::None);
  for (int i = 0; i < 600; ++i) {
    CF.DataType = "Key" + std::to_string(i);
    CF.DataValue = std::string(200, 'v');
    ASSERT_EQ(cf.add(), Err::None);
  }
  ASSERT_EQ(db::COMMIT(), Err::None);
}

TEST(Startup, ADamagedDataFileIsRepairedWhenTheUserSaysSoAndTheOriginalKept) {
  ui::test::application();
  Folders f;
  const fs::path file = f.dir.root() / "start" / "RO97.ZEZ";
  ASSERT_NO_FATAL_FAILURE(writeLargeConfiguration(file));
  std::string before;
  {
    std::fstream io(file, std::ios::in | std::ios::out | std::ios::binary);
    io.seekg(0, std::ios::end);
    const long pages = static_cast<long>(io.tellg()) / 8192;
    for (long page = pages - 3; page < pages - 1; ++page) {
      io.seekp(page * 8192 + 3000);
      io << std::string(200, '\x5A');
    }
  }
  {
    std::ifstream in(file, std::ios::binary);
    before.assign(std::istreambuf_iterator<char>(in), {});
  }
  f.host.expectMessage("Repair it now?", ui::BUTTON::Yes);  // the repair program is beside the test program
  EXPECT_TRUE(CheckDataFile());
  ASSERT_TRUE(fs::exists(file.string() + ".bak"));
  std::ifstream in(file.string() + ".bak", std::ios::binary);
  EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(in), {}) == before) << "the original is kept as it was";
}

// A large data file is read through beside the program's work: the start does not wait for it
// (no message, the program goes on), what the reading finds is told once and noted, and the next
// start reads the file through first and offers the repair. A sound large file is told nothing.
TEST(Startup, ALargeDataFileIsReadThroughAfterTheStartAndItsDamageToldThen) {
  ui::test::application();
  detail::setDataFileCheckedAfterStartForTest(64 * 1024);
  for (const bool damaged : {false, true}) {
    SCOPED_TRACE(damaged ? "damaged" : "sound");
    Folders f;
    const fs::path file = f.dir.root() / "start" / "RO97.ZEZ";
    ASSERT_NO_FATAL_FAILURE(writeLargeConfiguration(file));
    ASSERT_GT(fs::file_size(file), 64u * 1024);
    if (damaged) {
      std::fstream io(file, std::ios::in | std::ios::out | std::ios::binary);
      io.seekg(0, std::ios::end);
      const long pages = static_cast<long>(io.tellg()) / 8192;
      for (long page = pages - 3; page < pages - 1; ++page) {
        io.seekp(page * 8192 + 3000);
        io << std::string(200, '\x5A');
      }
    }
    EXPECT_TRUE(CheckDataFile());
    EXPECT_EQ(f.host.messages().size(), 0u) << "the start goes on";
    std::string told;
    for (int i = 0; i < 500 && told.empty(); ++i) {
      told = DataFileCheckFinding();
      if (told.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!damaged) {
      EXPECT_EQ(told, "");
      EXPECT_FALSE(fs::exists(file.string() + ".damaged"));
      continue;
    }
    EXPECT_NE(told.find("damaged"), std::string::npos) << told;
    EXPECT_NE(told.find(fs::canonical(file).string()), std::string::npos) << told;
    EXPECT_EQ(DataFileCheckFinding(), "") << "told once";
    EXPECT_TRUE(fs::exists(file.string() + ".damaged"));
    db::stopStorageCheck();
    OV_FILES_UNLOAD();
    f.host.expectMessage("Repair it now?", ui::BUTTON::No);
    EXPECT_FALSE(CheckDataFile()) << "the next start reads it through first";
    EXPECT_EQ(f.host.messages().size(), 1u);
  }
  detail::setDataFileCheckedAfterStartForTest(int64_t(16) << 20);
}

}  // namespace
}  // namespace ov::files
