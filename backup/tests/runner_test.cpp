// The backup runner without windows: its command line as a table, the set-up of a backup and a
// restore, real round trips over a temporary tree with Info-ZIP as the oracle, the result boxes,
// quiet runs that never show a box, and the error texts.
#include <gtest/gtest.h>

#include <vector>

#include "backup/backup_runner.h"
#include "backup/zip_error_text.h"
#include "backup/tests/test_util.h"
#include "datalib/runs_kept.h"
#include "platform/rt/command_line.h"
#include "platform/rt/date_time.h"
#include "platform/rt/ini.h"
#include "platform/rt/paths.h"
#include "platform/rt/process.h"
#include "platform/ui/host.h"
#include "platform/ui/testing/driver.h"
#include "platform/ui/testing/scripted_host.h"

using namespace ov::backup;
using namespace ov::backup::test;
using ov::ui::BUTTON::Ok;
using ov::ui::test::ScriptedHost;

namespace {

std::vector<std::string> g_log;
void captureLog(const std::string& line) { g_log.push_back(line); }

class BackupRunner : public ::testing::Test {
 protected:
  void SetUp() override {
    ov::ui::test::application();
    g_log.clear();
    setQuietLog(captureLog);
    GLO = {};
    ov::rt::setTestClock(ov::rt::DATE(12, 10, 2026), 1);
    // A data folder with tables, a setting file and a sub-folder.
    makeDataFile(scratch.work() / "data" / "RO97.ZEZ", "r");
    makeDataFile(scratch.work() / "data" / "OVCLPBRD.TPS", "c", 300);
    writeFile(scratch.work() / "data" / "notes.tps", "lower-case name");
    writeFile(scratch.work() / "data" / "old.bak", "backup copy");
    writeFile(scratch.work() / "data" / "OV98.INI", "[Settings]");
    writeFile(scratch.work() / "data" / "arch" / "2025.TPS", std::string(500, '5'));
    writeFile(scratch.work() / "data" / "arch" / "2025.BAK", "old");
  }
  void TearDown() override {
    setQuietLog(nullptr);
    ov::rt::clearTestClock();
  }
  MainPlan plan(const std::string& line) {
    ov::rt::setCommandLine("qmtback " + line);
    return MainSetup(readRunnerCommand());
  }
  Scratch scratch;
};

TEST_F(BackupRunner, CommandLineKeysAndSwitches) {
  const std::string here = ov::rt::SHORTPATH(ov::rt::PATH());
  struct Case {
    const char* name;
    const char* line;
    MainPlan::Kind kind;
    const char* archive;
    const char* files;
    const char* exclusion;
    const char* folder;  // "" = the current folder
    bool subfolders, quiet, verbose;
  };
  const Case cases[] = {
      {"backup alone: every file, quiet", "BACKUP=a.zip", MainPlan::Kind::Backup, "a.zip", "*.*", "", "", false, true, false},
      {"backup wins over restore", "RESTORE=r.zip BACKUP=a.zip", MainPlan::Kind::Backup, "a.zip", "*.*", "", "",
       false, true, false},
      {"keys and switches in any case and order", "/v files=*.INI;*.TPS /s path=/x exclude=*.BAK backup=\"b c.zip\" /verbose",
       MainPlan::Kind::Backup, "b c.zip", "*.INI;*.TPS", "*.BAK", "/x", true, false, true},
      {"restore: *.*, quiet, sub-folders", "RESTORE=r.zip EXCLUDE=*.BAK", MainPlan::Kind::Restore, "r.zip", "*.*", "", "",
       true, true, false},
      {"restore /NOSUB /V", "RESTORE=r.zip /NOSUB /V FILES=*.TPS", MainPlan::Kind::Restore, "r.zip", "*.TPS", "", "",
       false, false, false},
      {"/VOID is not /V", "BACKUP=a.zip /VOID", MainPlan::Kind::Backup, "a.zip", "*.*", "", "", false, true, false},
      {"no archive: the window", "/S FILES=*.x", MainPlan::Kind::Window, "", "", "", "", false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GLO = {"kept.zip", "Restore"};
    MainPlan p = plan(c.line);
    ASSERT_EQ(p.kind, c.kind);
    EXPECT_EQ(p.folder, *c.folder ? std::string(c.folder) : here);
    if (c.kind == MainPlan::Kind::Backup) {
      EXPECT_EQ(p.backup.archive, c.archive);
      EXPECT_EQ(p.backup.fileSpec, c.files);
      EXPECT_EQ(p.backup.exclusion, c.exclusion);
      EXPECT_EQ(p.backup.subfolders, c.subfolders);
      EXPECT_EQ(p.backup.quiet, c.quiet);
      EXPECT_EQ(p.backup.verbose, c.verbose);
    } else if (c.kind == MainPlan::Kind::Restore) {
      EXPECT_EQ(p.restore.archive, c.archive);
      EXPECT_EQ(p.restore.fileSpec, c.files);
      EXPECT_EQ(p.restore.subfolders, c.subfolders);
      EXPECT_EQ(p.restore.quiet, c.quiet);
    }
    // A command-line run never changes the preserved values; the window keeps them too.
    EXPECT_EQ(GLO.ArchiveName, "kept.zip");
    EXPECT_EQ(GLO.Operation, "Restore");
  }
  // Empty preserved values get their defaults when the window opens.
  GLO = {};
  EXPECT_EQ(plan("").kind, MainPlan::Kind::Window);
  EXPECT_EQ(GLO.ArchiveName, "Backup.zip");
  EXPECT_EQ(GLO.Operation, "Backup to an archive");
  // A window backup takes "/S" and "/VERBOSE" but is never quiet.
  ov::rt::setCommandLine("qmtback /S /VERBOSE");
  BackupJob w = BackupSetup(readRunnerCommand(), "w.zip", "", "", here);
  EXPECT_TRUE(w.subfolders && w.verbose && !w.quiet);
  EXPECT_EQ(w.fileSpec, "*.*");
  RestoreJob r = RestoreSetup(readRunnerCommand(), "w.zip", "", here);
  EXPECT_TRUE(r.subfolders && !r.quiet);
}

TEST_F(BackupRunner, FileSpecificationsAndTheArchiverCommand) {
  struct Split {
    const char* spec;
    std::vector<std::string> want;
  };
  const Split splits[] = {{"*.TPS", {"*.TPS"}},
                          {"*.TPS;*.INI", {"*.TPS", "*.INI"}},
                          {"*.TPS;;*.INI", {"*.TPS", "*.INI"}},
                          {"*.TPS; *.INI;", {"*.TPS", "*.INI"}},
                          {"", {"*.*"}},
                          {";;", {"*.*"}}};
  for (const Split& s : splits) EXPECT_EQ(splitFileSpec(s.spec, "*.*"), s.want) << s.spec;

  struct Advanced {
    std::vector<std::string> words;
    const char* want;
  };
  const Advanced advanced[] = {
      {{"RO97.ZEZ", "", ""}, "QMTBACKA.EXE RO97.ZEZ \"\" \"\""},
      {{"\"my file.tps\"", "a/b", "x  "}, "QMTBACKA.EXE \"my file.tps\" \"a/b\" x"},
  };
  for (const Advanced& a : advanced) {
    RunnerCommand c;
    for (int i = 0; i < 3; ++i) c.args[i] = a.words[i];
    EXPECT_EQ(advancedCommand(c), a.want);
  }
  // The archiver splits its command line back into the words, double quotes in names kept.
  const std::vector<std::string> quoted[] = {
      {"/home/jane/\"J\" backups/a.zip", "a\"b.zip", "\"x\".zip"},
      {"say \"hi\"", "end\\", "C:\\My Files\\"},
  };
  for (const std::vector<std::string>& words : quoted) {
    RunnerCommand c;
    for (int i = 0; i < 3; ++i) c.args[i] = words[i];
    std::vector<std::string> want = {"QMTBACKA.EXE"};
    want.insert(want.end(), words.begin(), words.end());
    EXPECT_EQ(ov::rt::splitCommandLine(advancedCommand(c)), want) << advancedCommand(c);
  }
}

TEST_F(BackupRunner, BackupSetUpPrefixesARelativeArchiveAndSplitsEveryPattern) {
  ScriptedHost host;
  const std::string start = ov::rt::SHORTPATH(ov::rt::PATH());
  ov::rt::setCommandLine("qmtback BACKUP=b.zip PATH=data \"FILES=*.TPS;;my data.*\" EXCLUDE=*.BAK;ov98.ini /S");
  MainPlan p = MainSetup(readRunnerCommand());
  {
    BackupOperation op(p.backup);
    ASSERT_TRUE(op.Prepare());
    EXPECT_EQ(ov::rt::SHORTPATH(ov::rt::PATH()), start + "/data") << "the folder is current while zipping";
    EXPECT_EQ(op.archiveName(), start + "/b.zip");
    EXPECT_EQ(op.zip().SZFILESPEC, "*.TPS \"my data.*\"");
    EXPECT_EQ(op.zip().SZEXCFILESPEC, "*.BAK ov98.ini");
    EXPECT_EQ(op.zip().LFLAG, 1ul | 0x80000 | 0x10000 | 128 | 2048 | 32);
    EXPECT_EQ(op.statusLine(), "From " + start + "/data with Subfolders in QuietMode: *.TPS;;my data.*");
    op.Close();
  }
  EXPECT_EQ(ov::rt::SHORTPATH(ov::rt::PATH()), start) << "the folder is current again";
}

TEST_F(BackupRunner, BackupAndRestoreRoundTripWithInfoZipAsOracle) {
  ScriptedHost host;  // a quiet run shows nothing: any box fails the test
  ov::rt::setCommandLine("qmtback BACKUP=b.zip PATH=data /S EXCLUDE=*.bak;OV98.* FILES=*.TPS;*.ZEZ;*.INI;notes.tps");
  MainPlan p = MainSetup(readRunnerCommand());
  EXPECT_EQ(BackupOperation(p.backup).RunNow(), kExitSucceeded);
  int status = -1;
  std::string out = run("unzip -t b.zip", &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("Backup made 12/10/26"), std::string::npos) << out;
  EXPECT_EQ(zipNames(scratch.work() / "b.zip"),
            (std::set<std::string>{"RO97.ZEZ", "OVCLPBRD.TPS", "notes.tps", "arch/2025.TPS"}));

  ov::rt::setCommandLine("qmtback RESTORE=b.zip PATH=restored");
  p = MainSetup(readRunnerCommand());
  EXPECT_EQ(RestoreOperation(p.restore).RunNow(), kExitSucceeded);
  // The data files come back as copies through the database, the others byte for byte.
  for (const char* f : {"RO97.ZEZ", "OVCLPBRD.TPS"}) EXPECT_EQ(tagIn(scratch.work() / "restored" / f), f[0] == 'R' ? "r" : "c");
  for (const char* f : {"notes.tps", "arch/2025.TPS"})
    EXPECT_EQ(readFile(scratch.work() / "restored" / f), readFile(scratch.work() / "data" / f)) << f;

  // /NOSUB: every file into the folder itself.
  ov::rt::setCommandLine("qmtback RESTORE=b.zip PATH=flat /NOSUB FILES=*.TPS");
  p = MainSetup(readRunnerCommand());
  EXPECT_EQ(RestoreOperation(p.restore).RunNow(), kExitSucceeded);
  EXPECT_TRUE(fs::exists(scratch.work() / "flat" / "2025.TPS"));
  EXPECT_FALSE(fs::exists(scratch.work() / "flat" / "RO97.ZEZ"));
  EXPECT_TRUE(g_log.empty());
}

// FILES= and EXCLUDE= are read whole: lists short, of exactly 1,024 characters, with a name across
// character 1,024 and far past it (60 long names). The archive's members (Info-ZIP lists them)
// are exactly the files named, less those excluded.
TEST_F(BackupRunner, FileAndExclusionListsAreReadWhole) {
  ScriptedHost host;  // quiet runs: any box fails the test
  // `count` names joined by ";", the last one stretched so that the list has `length` characters.
  auto namesOf = [](int count, size_t length) {
    std::vector<std::string> names;
    size_t used = 0;
    for (int i = 0; i < count; ++i) {
      names.push_back("n" + std::to_string(100 + i) + "-" + std::string(40, 'x') + ".txt");
      used += names.back().size() + (i ? 1 : 0);
    }
    if (length > used) names.back().insert(5, std::string(length - used, 'y'));
    return names;
  };
  auto join = [](const std::vector<std::string>& names) {
    std::string list;
    for (const std::string& n : names) list += (list.empty() ? "" : ";") + n;
    return list;
  };
  struct Case {
    const char* name;
    std::vector<std::string> files;
    size_t excluded;  // the first this many of the files are named in EXCLUDE= too
  };
  const Case kCases[] = {
      {"short", namesOf(3, 0), 0},
      {"exactly 1,024", namesOf(20, 1024), 0},
      {"a name across character 1,024", namesOf(21, 1040), 0},
      {"60 names, far past", namesOf(60, 0), 0},
      {"60 excluded of 60", namesOf(60, 0), 60},
      {"40 excluded, past 1,024", namesOf(60, 0), 40},
  };
  EXPECT_EQ(join(kCases[1].files).size(), 1024u);
  EXPECT_GT(join(kCases[3].files).size(), 2900u);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(scratch.work() / "many");
    fs::remove(scratch.work() / "b.zip");
    for (const std::string& n : c.files) writeFile(scratch.work() / "many" / n, n);
    writeFile(scratch.work() / "many" / "not-named.txt", "left out");
    std::set<std::string> want(c.files.begin() + static_cast<long>(c.excluded), c.files.end());
    std::string line = "qmtback BACKUP=b.zip PATH=many \"FILES=" + join(c.files) + "\"";
    if (c.excluded)
      line = "qmtback BACKUP=b.zip PATH=many FILES=*.txt \"EXCLUDE=not-named.txt;" +
             join(std::vector<std::string>(c.files.begin(), c.files.begin() + static_cast<long>(c.excluded))) + "\"";
    ov::rt::setCommandLine(line);
    const int code = BackupOperation(MainSetup(readRunnerCommand()).backup).RunNow();
    if (want.empty()) {
      EXPECT_EQ(code, kExitFailed) << "nothing to back up";
      EXPECT_FALSE(g_log.empty()) << "the quiet run says why";
      g_log.clear();
      continue;
    }
    EXPECT_EQ(code, kExitSucceeded);
    EXPECT_EQ(zipNames(scratch.work() / "b.zip"), want);
  }

  // A named file that is not there fails the backup, naming it, and nothing is zipped.
  g_log.clear();
  fs::remove(scratch.work() / "b.zip");
  const std::vector<std::string> named = namesOf(30, 0);
  ov::rt::setCommandLine("qmtback BACKUP=b.zip PATH=many \"FILES=" + join(named) + ";gone.txt;also gone.txt\"");
  EXPECT_EQ(BackupOperation(MainSetup(readRunnerCommand()).backup).RunNow(), kExitFailed);
  ASSERT_GE(g_log.size(), 2u);
  EXPECT_EQ(g_log[1], "These files are not in " + (scratch.work() / "many").string() +
                          " (a folder is taken only with /S): gone.txt, also gone.txt.");
  EXPECT_FALSE(fs::exists(scratch.work() / "b.zip"));
}

// A name holding double quotes, with blanks or without, is backed up, left out and restored as
// itself: FILES= and EXCLUDE= reach the zip library name by name, never joined into one text and
// split again (where "quoted".txt named the file quoted, and a quote inside a name ended it).
TEST_F(BackupRunner, NamesHoldingDoubleQuotesAreTakenAsThemselves) {
  ScriptedHost host;  // quiet runs: any box fails the test
  const fs::path q = scratch.work() / "q";
  writeFile(q / "\"quoted\".txt", "named");
  writeFile(q / "quoted", "another file");
  writeFile(q / "my \"best\" notes.txt", "named too");
  writeFile(q / "best\"", "another file");
  writeFile(q / "keep \"this\".bak", "excluded");
  writeFile(q / "old.bak", "matched");
  ov::rt::setCommandLine("qmtback BACKUP=b.zip PATH=q " +
                         ov::rt::commandArgument("FILES=\"quoted\".txt;my \"best\" notes.txt;*.bak") + " " +
                         ov::rt::commandArgument("EXCLUDE=keep \"this\".bak"));
  EXPECT_EQ(BackupOperation(MainSetup(readRunnerCommand()).backup).RunNow(), kExitSucceeded)
      << ::testing::PrintToString(g_log);
  EXPECT_EQ(zipNames(scratch.work() / "b.zip"),
            (std::set<std::string>{"\"quoted\".txt", "my \"best\" notes.txt", "old.bak"}));

  ov::rt::setCommandLine("qmtback RESTORE=b.zip PATH=back " +
                         ov::rt::commandArgument("FILES=my \"best\" notes.txt;\"quoted\".txt"));
  EXPECT_EQ(RestoreOperation(MainSetup(readRunnerCommand()).restore).RunNow(), kExitSucceeded)
      << ::testing::PrintToString(g_log);
  EXPECT_EQ(readFile(scratch.work() / "back" / "my \"best\" notes.txt"), "named too");
  EXPECT_EQ(readFile(scratch.work() / "back" / "\"quoted\".txt"), "named");
  EXPECT_FALSE(fs::exists(scratch.work() / "back" / "old.bak")) << "only the members named";
}

// An archive or a folder named with a blank at its end is that one: "b.zip " is not the archive
// b.zip beside it, nor "back " the folder back.
TEST_F(BackupRunner, ArchiveAndFolderNamesEndingInABlankAreThemselves) {
  ScriptedHost host;  // quiet runs: any box fails the test
  writeFile(scratch.work() / "b.zip", "another file");
  writeFile(scratch.work() / "back" / "notes.tps", "mine");
  ov::rt::setCommandLine("qmtback " + ov::rt::commandArgument("BACKUP=b.zip ") + " PATH=data FILES=notes.tps");
  EXPECT_EQ(BackupOperation(MainSetup(readRunnerCommand()).backup).RunNow(), kExitSucceeded)
      << ::testing::PrintToString(g_log);
  EXPECT_EQ(zipNames(scratch.work() / "b.zip "), (std::set<std::string>{"notes.tps"}));
  EXPECT_EQ(readFile(scratch.work() / "b.zip"), "another file");

  ov::rt::setCommandLine("qmtback " + ov::rt::commandArgument("RESTORE=b.zip ") + " " +
                         ov::rt::commandArgument("PATH=back ") + " FILES=notes.tps");
  EXPECT_EQ(RestoreOperation(MainSetup(readRunnerCommand()).restore).RunNow(), kExitSucceeded)
      << ::testing::PrintToString(g_log);
  EXPECT_EQ(readFile(scratch.work() / "back " / "notes.tps"), "lower-case name");
  EXPECT_EQ(readFile(scratch.work() / "back" / "notes.tps"), "mine");
}

// A restore into a folder whose path passes 255 characters goes there, not to a folder made at a
// cut of its name, also into a data folder of the longest path allowed, whose stage's files have
// names past what the table engine opens; a FILES= pattern past 1,023 characters is read whole.
TEST_F(BackupRunner, RestoreIntoADeepFolderGoesThereWhole) {
  ScriptedHost host;
  ov::rt::setCommandLine("qmtback BACKUP=b.zip PATH=data FILES=*.TPS;*.ZEZ");
  ASSERT_EQ(BackupOperation(MainSetup(readRunnerCommand()).backup).RunNow(), kExitSucceeded);
  std::string deep = "deep";
  const size_t room = ov::files::kMaxDataFolderBytes - (scratch.work().string().size() + 1);
  while (deep.size() + 42 < room) deep += "/" + std::string(40, 'd') + std::to_string(deep.size() % 10);
  deep += "/" + std::string(room - deep.size() - 1, 'e');
  const std::string folder = (scratch.work() / deep).string();
  ASSERT_EQ(folder.size(), ov::files::kMaxDataFolderBytes);
  std::string pattern = "OVCLPBRD.TPS";
  // Patterns that find nothing (a name the archive does not hold would refuse the restore).
  for (int i = 0; i < 120; ++i) pattern += ";none" + std::to_string(i) + "*.x";
  ASSERT_GT(pattern.size(), 1023u);
  ov::rt::setCommandLine("qmtback RESTORE=b.zip \"PATH=" + folder + "\" \"FILES=" + pattern + ";RO97.ZEZ\"");
  EXPECT_EQ(RestoreOperation(MainSetup(readRunnerCommand()).restore).RunNow(), kExitSucceeded) << ::testing::PrintToString(g_log);
  EXPECT_EQ(tagIn(fs::path(folder) / "OVCLPBRD.TPS"), "c");
  EXPECT_EQ(tagIn(fs::path(folder) / "RO97.ZEZ"), "r") << "the pattern after character 1,023 counts";
  // Nothing was made beside the folders on the way, where a cut name would have ended.
  for (fs::path p = fs::path(folder); p.parent_path() != scratch.work(); p = p.parent_path())
    EXPECT_EQ(std::distance(fs::directory_iterator(p.parent_path()), fs::directory_iterator()), 1) << p.parent_path();
}

// A backup taken while ov98 ran holds its running mark; restored, the mark would read as an
// abnormal end at ov98's next start. The folder keeps the mark it has, or none. So it does with
// ov98's record of the runs it performed: an older one put back would let the tasks run since the
// backup run again.
TEST_F(BackupRunner, RestoreLeavesTheRunningMarkAndTheRunsOfTheFolder) {
  ScriptedHost host;
  const fs::path runs = scratch.work() / "data" / ov::files::kRunsKept;
  writeFile(scratch.work() / "data" / "MUTEX.TMP", "[State]\r\nNormal Exit=False\r\n");
  writeFile(runs, "7 46000 1 46000 1 46000 1\n");
  ov::rt::setCommandLine("qmtback BACKUP=b.zip PATH=data");
  EXPECT_EQ(BackupOperation(MainSetup(readRunnerCommand()).backup).RunNow(), kExitSucceeded);
  ASSERT_TRUE(zipNames(scratch.work() / "b.zip").count("MUTEX.TMP"));
  ASSERT_TRUE(zipNames(scratch.work() / "b.zip").count(ov::files::kRunsKept));

  writeFile(scratch.work() / "data" / "MUTEX.TMP", "[State]\r\nNormal Exit=True\r\n");  // ov98 closed since
  writeFile(runs, "7 46000 1 46000 6001 46000 6001\n");  // ran again since
  makeDataFile(scratch.work() / "data" / "RO97.ZEZ", "changed");
  ov::rt::setCommandLine("qmtback RESTORE=b.zip PATH=data");
  EXPECT_EQ(RestoreOperation(MainSetup(readRunnerCommand()).restore).RunNow(), kExitSucceeded);
  EXPECT_EQ(tagIn(scratch.work() / "data" / "RO97.ZEZ"), "r") << "the data came back";
  EXPECT_EQ(readFile(scratch.work() / "data" / "MUTEX.TMP"), "[State]\r\nNormal Exit=True\r\n");
  EXPECT_EQ(readFile(runs), "7 46000 1 46000 6001 46000 6001\n");

  ov::rt::setCommandLine("qmtback RESTORE=b.zip PATH=fresh");
  EXPECT_EQ(RestoreOperation(MainSetup(readRunnerCommand()).restore).RunNow(), kExitSucceeded);
  EXPECT_TRUE(fs::exists(scratch.work() / "fresh" / "RO97.ZEZ"));
  EXPECT_FALSE(fs::exists(scratch.work() / "fresh" / "MUTEX.TMP"));
  EXPECT_FALSE(fs::exists(scratch.work() / "fresh" / ov::files::kRunsKept));
  EXPECT_TRUE(g_log.empty());
}

// Only ov98's own mark, MUTEX.TMP as ov98 writes it, stays out of a restore: a file of the user's
// whose name differs from it in case alone is data like any other, and comes back.
TEST_F(BackupRunner, RestoreBringsBackFilesNamedLikeTheRunningMarkInAnotherCase) {
  ScriptedHost host;
  const fs::path data = scratch.work() / "data";
  writeFile(data / "MUTEX.TMP", "[State]\r\nNormal Exit=False\r\n");
  for (const char* name : {"mutex.tmp", "Mutex.Tmp"}) writeFile(data / name, std::string("kept ") + name);
  ov::rt::setCommandLine("qmtback BACKUP=b.zip PATH=data");
  ASSERT_EQ(BackupOperation(MainSetup(readRunnerCommand()).backup).RunNow(), kExitSucceeded);

  for (const char* name : {"mutex.tmp", "Mutex.Tmp"}) writeFile(data / name, "changed since");
  writeFile(data / "MUTEX.TMP", "[State]\r\nNormal Exit=True\r\n");
  ov::rt::setCommandLine("qmtback RESTORE=b.zip PATH=data");
  EXPECT_EQ(RestoreOperation(MainSetup(readRunnerCommand()).restore).RunNow(), kExitSucceeded);
  for (const char* name : {"mutex.tmp", "Mutex.Tmp"}) EXPECT_EQ(readFile(data / name), std::string("kept ") + name);
  EXPECT_EQ(readFile(data / "MUTEX.TMP"), "[State]\r\nNormal Exit=True\r\n");

  ov::rt::setCommandLine("qmtback RESTORE=b.zip PATH=fresh");
  EXPECT_EQ(RestoreOperation(MainSetup(readRunnerCommand()).restore).RunNow(), kExitSucceeded);
  EXPECT_EQ(readFile(scratch.work() / "fresh" / "mutex.tmp"), "kept mutex.tmp");
  EXPECT_EQ(readFile(scratch.work() / "fresh" / "Mutex.Tmp"), "kept Mutex.Tmp");
  EXPECT_FALSE(fs::exists(scratch.work() / "fresh" / "MUTEX.TMP"));
  EXPECT_TRUE(g_log.empty()) << ::testing::PrintToString(g_log);
}

// The folder a backup or restore names is the folder of exactly that name: a restore into "Data"
// beside "data" makes Data and leaves data's files alone; a backup of "DATA" finds no folder
// (it once zipped data's files, and restored into data).
TEST_F(BackupRunner, FoldersAreTheOnesOfExactlyTheirNames) {
  ScriptedHost host;
  ov::rt::setCommandLine("qmtback BACKUP=b.zip PATH=data");
  ASSERT_EQ(BackupOperation(MainSetup(readRunnerCommand()).backup).RunNow(), kExitSucceeded);
  makeDataFile(scratch.work() / "data" / "RO97.ZEZ", "changed");
  ov::rt::setCommandLine("qmtback RESTORE=b.zip PATH=Data");
  EXPECT_EQ(RestoreOperation(MainSetup(readRunnerCommand()).restore).RunNow(), kExitSucceeded);
  EXPECT_EQ(tagIn(scratch.work() / "Data" / "RO97.ZEZ"), "r");
  EXPECT_EQ(tagIn(scratch.work() / "data" / "RO97.ZEZ"), "changed");

  g_log.clear();
  ov::rt::setCommandLine("qmtback BACKUP=c.zip PATH=DATA");
  EXPECT_EQ(BackupOperation(MainSetup(readRunnerCommand()).backup).RunNow(), kExitFailed);
  EXPECT_FALSE(fs::exists(scratch.work() / "c.zip"));
  ASSERT_FALSE(g_log.empty());
  EXPECT_EQ(g_log.back(), "The folder DATA cannot be opened.");
}

TEST_F(BackupRunner, RestoreToDotDotGoesToTheParentWrittenOut) {
  ScriptedHost host;
  ov::rt::setCommandLine("qmtback BACKUP=b.zip PATH=data");
  EXPECT_EQ(BackupOperation(MainSetup(readRunnerCommand()).backup).RunNow(), kExitSucceeded);
  fs::current_path(scratch.work() / "data");
  ov::rt::setCommandLine("qmtback RESTORE=../b.zip PATH=..");
  MainPlan p = MainSetup(readRunnerCommand());
  RestoreOperation op(p.restore);
  op.Prepare();
  EXPECT_EQ(op.folder(), ov::rt::SHORTPATH(scratch.work().string()) + "/");
  EXPECT_EQ(op.Finish(op.Run()), kExitSucceeded);
  op.Close();
  EXPECT_EQ(tagIn(scratch.work() / "OVCLPBRD.TPS"), "c");
}

TEST_F(BackupRunner, QuietFailuresLogAndEndNonZeroWithoutABox) {
  ScriptedHost host;  // no expectations: a box would fail the test
  writeFile(scratch.work() / "junk.zip", std::string(100, 'j'));
  ov::rt::setCommandLine("qmtback RESTORE=junk.zip PATH=out");
  EXPECT_EQ(RestoreOperation(MainSetup(readRunnerCommand()).restore).RunNow(), kExitFailed);
  // The box's lines are plain lines of their own, without its "|" marks.
  ASSERT_GE(g_log.size(), 2u);
  for (const std::string& line : g_log) EXPECT_EQ(line.find('|'), std::string::npos) << line;
  EXPECT_NE(g_log[0].find("junk.zip"), std::string::npos) << g_log[0];
  EXPECT_NE(g_log.back().find("nothing was restored"), std::string::npos) << g_log.back();

  g_log.clear();
  ov::rt::setCommandLine("qmtback BACKUP=b.zip PATH=data FILES=*.none");
  EXPECT_EQ(BackupOperation(MainSetup(readRunnerCommand()).backup).RunNow(), kExitFailed);
  ASSERT_GE(g_log.size(), 2u);
  EXPECT_NE(g_log[0].find("Zip Error"), std::string::npos) << g_log[0];
  for (const std::string& line : g_log) EXPECT_EQ(line.find('|'), std::string::npos) << line;

  g_log.clear();
  ov::rt::setCommandLine("qmtback BACKUP=b.zip PATH=no-such-folder");
  EXPECT_EQ(BackupOperation(MainSetup(readRunnerCommand()).backup).RunNow(), kExitFailed);
  EXPECT_EQ(g_log, (std::vector<std::string>{
                       "Backup (Zip) Error: An error prevented zipping files (*.*) to \"" +
                           (scratch.work() / "b.zip").string() + "\":",
                       "The folder no-such-folder cannot be opened."}));
  EXPECT_FALSE(fs::exists(scratch.work() / "b.zip")) << "nothing was zipped from the wrong folder";
}

TEST_F(BackupRunner, ShownRunsReportTheResultInBoxes) {
  ScriptedHost host;
  host.expectMessage("Files were backed up successfully.", Ok);
  ov::rt::setCommandLine("qmtback BACKUP=b.zip PATH=data /V");
  EXPECT_EQ(BackupOperation(MainSetup(readRunnerCommand()).backup).RunNow(), kExitSucceeded);

  host.expectMessage("An error prevented zipping files to", Ok);
  host.expectMessage("An error prevented zipping files (*.none) to \"", Ok);
  ov::rt::setCommandLine("qmtback BACKUP=b.zip PATH=data /V FILES=*.none");
  EXPECT_EQ(BackupOperation(MainSetup(readRunnerCommand()).backup).RunNow(), kExitFailed);
  auto boxes = host.messages();
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_EQ(boxes[2].title, "Backup (Zip) Error");
  EXPECT_NE(boxes[2].text.find("Nothing to do.\nAn internal errorcode of -167 was reported."), std::string::npos)
      << boxes[2].text;

  host.expectMessage("An error prevented unzipping files from", Ok);
  host.expectMessage("If the error persists, the zip file may not be usable.", Ok);
  ov::rt::setCommandLine("qmtback RESTORE=missing.zip /V");
  EXPECT_EQ(RestoreOperation(MainSetup(readRunnerCommand()).restore).RunNow(), kExitFailed);

  // Cancel: the library ends with -30 and the run says it was cancelled.
  ov::rt::setCommandLine("qmtback BACKUP=c.zip PATH=data /V");
  BackupOperation op(MainSetup(readRunnerCommand()).backup);
  op.Prepare();
  op.zip().Cancel();
  host.expectMessage("An internal errorcode of -30", Ok);
  host.expectMessage("Files were not backed up successfully.  The operation was cancelled.", Ok);
  EXPECT_EQ(op.Finish(op.Run()), kExitCancelled);
  op.Close();
  EXPECT_FALSE(fs::exists(scratch.work() / "c.zip"));
  EXPECT_TRUE(g_log.empty());
}

TEST_F(BackupRunner, PreservedValuesLiveInTheIniFile) {
  GLO = {"/x/y.zip", "Restore from an archive"};
  savePreserved();
  GLO = {};
  loadPreserved();
  EXPECT_EQ(GLO.ArchiveName, "/x/y.zip");
  EXPECT_EQ(GLO.Operation, "Restore from an archive");
  EXPECT_EQ(ov::rt::GETINI("Preserved", "GLO:ArchiveName", "", "QMTBACK.INI"), "/x/y.zip");
}

TEST(ZipErrorText, KnownUnknownAndEmpty) {
  struct Case {
    long code;
    const char* text;
  };
  const Case cases[] = {{0, ""},
                        {-30, "Application cancelled operation."},
                        {-157, "Cannot support multiple volumes on this device."},
                        {-189, "Replave archive error."},
                        {-803, "Can\u00b4t modify Self-Extracting archive"},
                        {-805, "Can\u00b4t modify elf-Extracting archive"},
                        {-15, "CRC-32 error."},
                        {-61, "Bad or missing decryption key."},
                        {-999, "Unknown error code #-999"},
                        {-160, "Unknown error code #-160"},
                        {7, "Unknown error code #7"}};
  for (const Case& c : cases) EXPECT_EQ(ZipErrorText(c.code), c.text) << c.code;
}

TEST(BackupZipClass, SpecListsAndOptions) {
  BackupZipClass z;
  z.Init();
  z.AddFirstSpec("*.TPS   ");
  z.AddSpec("my file.txt");
  z.AddSpec("b");
  EXPECT_EQ(z.SZFILESPEC, "*.TPS \"my file.txt\" b");
  z.AddFirstSpec("only");
  EXPECT_EQ(z.SZFILESPEC, "only");
  z.AddExclude("*.bak ");
  z.AddExclude("old files");
  EXPECT_EQ(z.SZEXCFILESPEC, "*.bak \"old files\"");
  z.SetOption(1 | 128);
  z.SetOption(2048);
  EXPECT_EQ(z.LFLAG, 1ul | 128 | 2048);
  z.SetOption(0);
  EXPECT_EQ(z.LFLAG, 0ul) << "0 clears every bit";
  EXPECT_EQ(z.LCOMPRESSIONLEVEL, 6);
  z.Kill();

  BackupUnzipClass u;
  u.Init();
  u.AddFirstSpec("");
  EXPECT_EQ(u.SZFILESPEC, "") << "an empty pattern adds nothing";
  u.AddSpec("a b");
  EXPECT_EQ(u.SZFILESPEC, "\"a b\"");
  EXPECT_EQ(u.SetOption(2), 1);
  EXPECT_EQ(u.SetOption(2 | 16), 0) << "bits already set are refused";
  EXPECT_EQ(u.LFLAG, 2ul);
  EXPECT_EQ(u.OptionClear(16), 1);
  EXPECT_EQ(u.OptionClear(2), 0);
  u.Kill();
}

}  // namespace
