// The qmtback program run as a process on a data folder: what a backup takes by default, a
// restore from an archive with a damaged last member, and a restore while a program has the data
// open (another process writing through the table layer, the main program on the folder); archives
// that must not be restored (a wrong file under a data file's name, a damaged data file, a member
// that cannot be read) and a restore killed at each of its renames, followed by a program's start.
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>

#include <map>

#include "backup/backup_runner.h"
#include "backup/restore_swap.h"
#include "backup/tests/test_util.h"
#include "datalib/files.h"
#include "datalib/globals.h"
#include "datalib/records.h"
#include "datalib/startup.h"
#include "platform/files/file.h"
#include "platform/files/tests/fixture.h"
#include "platform/files/tests/process.h"
#include "platform/os/instance_lock.h"
#include "platform/os/win_msg.h"
#include "platform/ui/host.h"
#include "platform/ui/testing/scripted_host.h"

using namespace ov::backup::test;
using ov::db::File;
using ov::db::testing::Child;
using ov::db::testing::Person;
using ov::db::testing::personDecl;
using ov::rt::Err;

namespace {

// Every file below `folder`, hidden ones included, with its bytes (a link as "-> target").
std::map<std::string, std::string> snapshot(const fs::path& folder) {
  std::map<std::string, std::string> out;
  for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
    const std::string rel = it->path().lexically_relative(folder).string();
    if (it->is_symlink())
      out[rel] = "-> " + fs::read_symlink(it->path()).string();
    else if (it->is_directory())
      out[rel + "/"] = "";
    else
      out[rel] = readFile(it->path());
  }
  return out;
}

// The names whose bytes differ between two snapshots ("" when none).
std::string differences(const std::map<std::string, std::string>& a, const std::map<std::string, std::string>& b) {
  std::string out;
  for (const auto& [name, bytes] : a)
    if (!b.count(name) || b.at(name) != bytes) out += " " + name + (b.count(name) ? " (changed)" : " (added)");
  for (const auto& [name, bytes] : b)
    if (!a.count(name)) out += " " + name + " (gone)";
  return out;
}

class RestoreProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    data = scratch.work() / "data";
    // Data files of every kind of name the main program uses.
    for (const char* f : {"RO97.ZEZ", "OVCLPBRD.TPS", "OVTpl", "MSGLINK", "OVACTN"})
      makeDataFile(data / f, std::string("old ") + f);
    writeFile(data / "ZZLAST.TPS", "old ZZLAST.TPS");
  }
  // Runs qmtback in the work folder; its exit status, and its output in `out`. `shell` goes first
  // on the shell's line (a limit to set).
  int qmtback(const std::string& args, std::string& out, const std::string& env = {}, const std::string& shell = {}) {
    const std::string cd = shell + "cd '" + scratch.work().string() + "' && XDG_CONFIG_HOME='" +
                           (scratch.root() / "config").string() + "' QT_QPA_PLATFORM=offscreen " + env + " timeout 60 ";
    int status = -1;
    out = run(cd + std::string(OV_BIN_DIR) + "/qmtback " + args, &status);
    return status;
  }
  // Names in the data folder (hidden ones included: a staging folder left behind shows).
  std::set<std::string> dataNames() {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(data)) names.insert(e.path().filename().string());
    return names;
  }
  Scratch scratch;
  fs::path data;
};

TEST_F(RestoreProgram, BackupsTakeEveryDataFileWhateverItsName) {
  const std::set<std::string> all{"RO97.ZEZ", "OVCLPBRD.TPS", "OVTpl", "MSGLINK", "OVACTN", "ZZLAST.TPS"};
  std::string out;
  // No FILES: every file of the folder; the archive itself, written there, is left out.
  ASSERT_EQ(qmtback("BACKUP=data/all.zip PATH=data", out), 0) << out;
  EXPECT_EQ(zipNames(data / "all.zip"), all);
  fs::remove(data / "all.zip");
  // The copies through the database leave the data files' journals beside them (emptied).
  for (const auto& e : fs::directory_iterator(data)) {
    const std::string name = e.path().filename().string();
    if (name.ends_with("-wal") || name.ends_with("-shm")) fs::remove(e.path());
  }
  // "*.*" finds the names without a dot too.
  ASSERT_EQ(qmtback("BACKUP=star.zip PATH=data FILES=*.*", out), 0) << out;
  EXPECT_EQ(zipNames(scratch.work() / "star.zip"), all);
  // Names without a dot are named as they are spelled.
  ASSERT_EQ(qmtback("BACKUP=dotless.zip PATH=data \"FILES=OVTpl;MSGLINK\"", out), 0) << out;
  EXPECT_EQ(zipNames(scratch.work() / "dotless.zip"), (std::set<std::string>{"OVTpl", "MSGLINK"}));

  // A restore (FILES "*.*" by default) brings every one of them back.
  ASSERT_EQ(qmtback("RESTORE=star.zip PATH=back", out), 0) << out;
  for (const std::string& f : all)
    EXPECT_EQ(f == "ZZLAST.TPS" ? readFile(scratch.work() / "back" / f) : tagIn(scratch.work() / "back" / f), "old " + f)
        << f;
}

// FILES= and EXCLUDE= of a backup and FILES= of a restore, as the user types them: a name without
// "*" or "?" is that one file, case and folder included (notes.txt is neither NOTES.TXT nor
// sub/notes.txt); a typed pattern matches with case. A named file that is not there fails the
// backup, and a restore replaces exactly the files it names, the others of the folder untouched.
TEST_F(RestoreProgram, NamesAreThoseFilesExactlyInBackupsAndRestores) {
  const std::set<std::string> all = {"notes.txt", "NOTES.TXT", "sub/notes.txt", "a*b.txt", "axb.txt",
                                     "my notes.txt", "x[1].txt", "in:box.txt", "report.txt"};
  const fs::path user = scratch.work() / "user";
  for (const std::string& n : all) writeFile(user / n, "archived " + n);
  std::string out;

  struct Backup {
    const char* args;  // shell words after BACKUP=b.zip PATH=user /S
    int exit;
    std::set<std::string> members;
  };
  const Backup backups[] = {
      {"FILES=notes.txt", 0, {"notes.txt"}},
      {"FILES=sub/notes.txt", 0, {"sub/notes.txt"}},
      {"FILES=Report.txt", 1, {}},
      {"'FILES=my notes.txt;x[1].txt;in:box.txt'", 0, {"my notes.txt", "x[1].txt", "in:box.txt"}},
      {"'FILES=a*b.txt'", 0, {"a*b.txt", "axb.txt"}},
      {"'FILES=*.TXT'", 0, {"NOTES.TXT"}},
      {"EXCLUDE=notes.txt", 0, {"NOTES.TXT", "sub/notes.txt", "a*b.txt", "axb.txt", "my notes.txt", "x[1].txt", "in:box.txt", "report.txt"}},
      {"'EXCLUDE=*.txt;my notes.txt'", 0, {"NOTES.TXT"}},
      {"'EXCLUDE=*.TXT;x[1].txt'", 0, {"notes.txt", "sub/notes.txt", "a*b.txt", "axb.txt", "my notes.txt", "in:box.txt", "report.txt"}},
  };
  for (const Backup& b : backups) {
    SCOPED_TRACE(b.args);
    fs::remove(scratch.work() / "b.zip");
    EXPECT_EQ(qmtback(std::string("BACKUP=b.zip PATH=user /S ") + b.args, out), b.exit) << out;
    EXPECT_EQ(fs::exists(scratch.work() / "b.zip") ? zipNames(scratch.work() / "b.zip") : std::set<std::string>{}, b.members);
  }
  EXPECT_EQ(qmtback("BACKUP=b.zip PATH=user FILES=Report.txt", out), 1);
  EXPECT_NE(out.find("Report.txt"), std::string::npos) << "the missing name is told: " << out;

  ASSERT_EQ(qmtback("BACKUP=all.zip PATH=user /S", out), 0) << out;
  ASSERT_EQ(zipNames(scratch.work() / "all.zip"), all);
  struct Restore {
    const char* args;  // shell words after RESTORE=all.zip PATH=back
    int exit;
    std::set<std::string> restored;
  };
  const Restore restores[] = {
      {"FILES=notes.txt", 0, {"notes.txt"}},
      {"FILES=NOTES.TXT", 0, {"NOTES.TXT"}},
      {"FILES=sub/notes.txt", 0, {"sub/notes.txt"}},
      {"'FILES=my notes.txt;in:box.txt'", 0, {"my notes.txt", "in:box.txt"}},
      {"'FILES=x[1].txt'", 0, {"x[1].txt"}},
      {"'FILES=*.TXT'", 0, {"NOTES.TXT"}},
      {"'FILES=?otes.txt'", 0, {"notes.txt", "sub/notes.txt"}},
      {"FILES=Notes.txt", 1, {}},
      // A named file the archive does not hold refuses the restore before anything is replaced,
      // whatever the other names find; a pattern that finds nothing names no file.
      {"'FILES=notes.txt;Notes.txt'", 1, {}},
      {"'FILES=my notes.txt;gone.txt;sub/notes.txt'", 1, {}},
      {"'FILES=*.TXT;sub/NOTES.TXT'", 1, {}},
      {"'FILES=notes.txt;*.md'", 0, {"notes.txt"}},
  };
  for (const Restore& r : restores) {
    SCOPED_TRACE(r.args);
    // The user's folder as it is now: every file but sub/notes.txt, each with today's text.
    const fs::path back = scratch.work() / "back";
    fs::remove_all(back);
    for (const std::string& n : all)
      if (n != "sub/notes.txt") writeFile(back / n, "current " + n);
    const std::map<std::string, std::string> before = snapshot(back);
    EXPECT_EQ(qmtback(std::string("RESTORE=all.zip PATH=back ") + r.args, out), r.exit) << out;
    std::map<std::string, std::string> want = before;
    for (const std::string& n : r.restored) {
      want[n] = "archived " + n;
      if (n.find('/') != std::string::npos) want[n.substr(0, n.find('/')) + "/"] = "";
    }
    EXPECT_EQ(differences(snapshot(back), want), "");
  }
  // The refusal names each missing file, and only those.
  EXPECT_EQ(qmtback("RESTORE=all.zip PATH=back 'FILES=notes.txt;gone one.txt;x[1].txt;Notes.txt'", out), 1);
  EXPECT_NE(out.find("\"gone one.txt\", \"Notes.txt\""), std::string::npos) << out;
  EXPECT_EQ(out.find("\"notes.txt\""), std::string::npos) << out;
  EXPECT_NE(out.find("Nothing was restored"), std::string::npos) << out;
}

TEST_F(RestoreProgram, ADamagedLastMemberLeavesEveryDataFileAsItWas) {
  // The archive's members are stored as they are, the last one with a text to damage.
  const fs::path src = scratch.work() / "src";
  for (const char* f : {"RO97.ZEZ", "OVCLPBRD.TPS", "OVTpl"}) makeDataFile(src / f, std::string("new ") + f);
  writeFile(src / "ZZLAST.TPS", "new ZZLAST.TPS MARKER-TO-DAMAGE");
  int status = -1;
  std::string out = run("cd '" + src.string() + "' && zip -0 -X ../good.zip RO97.ZEZ OVCLPBRD.TPS OVTpl ZZLAST.TPS",
                        &status);
  ASSERT_EQ(status, 0) << out;
  std::string bytes = readFile(scratch.work() / "good.zip");
  const size_t at = bytes.find("MARKER-TO-DAMAGE");
  ASSERT_NE(at, std::string::npos);
  bytes[at] = 'X';  // the stored data no longer matches its CRC
  writeFile(scratch.work() / "bad.zip", bytes);
  writeFile(data / "RO97.ZEZ-wal", "journal of the old RO97.ZEZ");
  const std::set<std::string> before = dataNames();
  const std::map<std::string, std::string> old = snapshot(data);

  EXPECT_EQ(qmtback("RESTORE=bad.zip PATH=data", out), 1) << out;
  EXPECT_NE(out.find("-15"), std::string::npos) << out;  // the CRC error
  EXPECT_NE(out.find("ZZLAST.TPS"), std::string::npos) << out;
  EXPECT_NE(out.find("othing was restored"), std::string::npos) << out;
  EXPECT_EQ(differences(snapshot(data), old), "");  // no staging folder left behind either

  // A file that cannot be put in place (a folder holds its name) is found before any moves.
  fs::remove(data / "ZZLAST.TPS");
  writeFile(data / "ZZLAST.TPS" / "inside", "a folder's file");
  const std::map<std::string, std::string> withFolder = snapshot(data);
  EXPECT_EQ(qmtback("RESTORE=good.zip PATH=data", out), 1) << out;
  EXPECT_NE(out.find("ZZLAST.TPS: a folder of that name is in the way"), std::string::npos) << out;
  EXPECT_NE(out.find("Nothing was restored."), std::string::npos) << out;
  EXPECT_EQ(differences(snapshot(data), withFolder), "");
  fs::remove_all(data / "ZZLAST.TPS");
  writeFile(data / "ZZLAST.TPS", "old ZZLAST.TPS");

  // The sound archive replaces them all; the old file's journal goes with the old file.
  ASSERT_EQ(qmtback("RESTORE=good.zip PATH=data", out), 0) << out;
  std::set<std::string> after = before;
  after.erase("RO97.ZEZ-wal");
  EXPECT_EQ(dataNames(), after);
  for (const char* f : {"RO97.ZEZ", "OVCLPBRD.TPS", "OVTpl"}) EXPECT_EQ(tagIn(data / f), std::string("new ") + f);
  EXPECT_EQ(readFile(data / "ZZLAST.TPS"), "new ZZLAST.TPS MARKER-TO-DAMAGE");
  EXPECT_EQ(tagIn(data / "MSGLINK"), "old MSGLINK");  // not in the archive: left alone
}

TEST_F(RestoreProgram, NothingIsReplacedWhileAProgramHasTheDataOpen) {
  std::string out;
  ASSERT_EQ(qmtback("BACKUP=old.zip PATH=data", out), 0) << out;

  // Another program opens a data file through the table layer and writes, before and after the
  // restore tries; none of its writes may be lost.
  const std::string table = (data / "OVACTN").string();
  fs::remove(table);
  Child writer([&](Child& self) {
    Person buf;
    File f(personDecl(buf, table));
    if (f.create() != Err::None || f.open() != Err::None) return 10;
    auto addBatch = [&](int from) {
      for (int id = from; id < from + 10; ++id) {
        f.clear();
        buf.id = id;
        buf.name = "writer";
        if (f.add() != Err::None) return false;
      }
      return true;
    };
    if (!addBatch(1)) return 11;
    self.tell();
    self.await();
    if (!addBatch(11)) return 12;
    return f.close() == Err::None ? 0 : 13;
  });
  ASSERT_TRUE(writer.started());
  ASSERT_EQ(writer.awaitChild(), '.');
  writeFile(data / "RO97.ZEZ", "changed RO97.ZEZ");

  EXPECT_EQ(qmtback("RESTORE=old.zip PATH=data", out), 1) << out;
  EXPECT_NE(out.find("in use by backup_tests (process "), std::string::npos) << out;
  EXPECT_NE(out.find("Nothing was restored."), std::string::npos) << out;
  EXPECT_EQ(readFile(data / "RO97.ZEZ"), "changed RO97.ZEZ");
  EXPECT_EQ(ov::backup::programsUsing(table).size(), 1u);

  writer.answer();
  ASSERT_EQ(writer.wait(), 0);
  {
    Person buf;
    File f(personDecl(buf, table));
    ASSERT_EQ(f.open(), Err::None);
    EXPECT_EQ(f.records(), 20);  // both batches are in the file the writer had open
    ASSERT_EQ(f.close(), Err::None);
  }
  EXPECT_TRUE(ov::backup::programsUsing(table).empty());

  // ov98 on a data folder holds the folder's lock and works in it (this process plays it): the
  // restore is refused even with no file open.
  using ov::os::InstanceLock;
  const fs::path folder = data / "a-data-folder-with-a-long-name";
  const fs::path inside = folder / "inside";
  fs::create_directories(inside);
  fs::current_path(folder);
  InstanceLock mainProgram;
  ASSERT_EQ(mainProgram.acquire(InstanceLock::dataFolderName(fs::canonical(folder).string())),
            ov::os::winerr::kSuccess);
  EXPECT_EQ(qmtback("RESTORE=old.zip PATH=data/a-data-folder-with-a-long-name", out), 1) << out;
  EXPECT_NE(out.find("Orvane is running on the data folder " + fs::canonical(folder).string()), std::string::npos)
      << out;
  // A folder inside the data folder is a folder of its own: ov98 does not work there, and a
  // restore into it goes ahead.
  EXPECT_EQ(qmtback("RESTORE=old.zip PATH=data/a-data-folder-with-a-long-name/inside", out), 0) << out;
  EXPECT_EQ(tagIn(inside / "RO97.ZEZ"), "old RO97.ZEZ");
  fs::current_path(scratch.work());
  mainProgram.release();
  // ov98 of another session or user holds only the lock file in the data folder.
  InstanceLock otherSession;
  ASSERT_EQ(otherSession.acquireFile(InstanceLock::dataFolderLockPath(fs::canonical(folder).string())),
            ov::os::winerr::kSuccess);
  EXPECT_EQ(qmtback("RESTORE=old.zip PATH=data/a-data-folder-with-a-long-name", out), 1) << out;
  EXPECT_NE(out.find("Orvane is running on the data folder"), std::string::npos) << out;
  otherSession.release();
  fs::remove_all(folder);

  // With everything closed the restore goes ahead.
  ASSERT_EQ(qmtback("RESTORE=old.zip PATH=data", out), 0) << out;
  EXPECT_EQ(tagIn(table), "old OVACTN");
  EXPECT_EQ(tagIn(data / "RO97.ZEZ"), "old RO97.ZEZ");
}

}  // namespace

namespace {

// Archives that must not be restored into a data folder, made by other tools as a user would come
// by them: each is refused with the member named and why, and the folder stays as it was to the
// byte, staging folders included.
TEST_F(RestoreProgram, AWrongArchiveIsRefusedWholeAndNamesTheMember) {
  const fs::path src = scratch.work() / "src";
  std::string notes;
  for (int i = 0; i < 2000; ++i) notes += "thing " + std::to_string(i) + " to do\n";  // compresses: not stored
  writeFile(src / "notes.txt", notes);
  makeDataFile(src / "RO97.ZEZ", "new RO97.ZEZ");
  // A data file with its pages damaged in the middle: it opens, but does not read through.
  makeDataFile(src / "damaged" / "OVCLPBRD.TPS", "damaged", 2000);
  {
    std::string bytes = readFile(src / "damaged" / "OVCLPBRD.TPS");
    ASSERT_GT(bytes.size(), 4u * 8192);
    for (size_t i = 2 * 8192 + 100; i < 2 * 8192 + 400; ++i) bytes[i] = static_cast<char>(bytes[i] ^ 0x5A);
    writeFile(src / "damaged" / "OVCLPBRD.TPS", bytes);
  }
  int status = -1;
  std::string out;
  auto tool = [&](const std::string& command) {
    out = run("cd '" + src.string() + "' && " + command, &status);
    ASSERT_EQ(status, 0) << command << "\n" << out;
  };
  // python's zipfile: a text file stored under the data file's name (the wrong archive picked).
  tool("python3 -c \"import zipfile; z = zipfile.ZipFile('../text.zip', 'w'); "
       "z.writestr('RO97.ZEZ', 'not a data file\\n'); z.write('notes.txt'); z.close()\"");
  // Info-ZIP's zip: a sound RO97.ZEZ beside a damaged OVCLPBRD.TPS.
  tool("cp RO97.ZEZ damaged/ && cd damaged && zip -q -X ../../damaged.zip RO97.ZEZ OVCLPBRD.TPS");
  // The same damaged data file under a name of the user's, in a folder.
  tool("mkdir copies && cp damaged/OVCLPBRD.TPS 'copies/old clipboard.TPS' && "
       "zip -q -X ../copy.zip RO97.ZEZ 'copies/old clipboard.TPS'");
  // python's sqlite3: another program's database under a data file's name.
  tool("python3 -c \"import sqlite3; c = sqlite3.connect('MSGLINK'); c.execute('create table t(x)'); "
       "c.execute('insert into t values (1)'); c.commit(); c.close()\" && zip -q -X ../foreign.zip MSGLINK RO97.ZEZ");
  // 7-Zip: a sound data file beside a member compressed with Deflate64, which cannot be read here.
  tool("7zz a -tzip -mm=Deflate64 ../d64.zip RO97.ZEZ notes.txt > /dev/null");
  // python's zipfile: a restore's journal of its own, which the next start would carry out.
  tool("python3 -c \"import zipfile; z = zipfile.ZipFile('../journal.zip', 'w'); "
       "z.writestr('.qmtback-Ab12Cd/journal', 'OVRESTORE 1\\n'); z.write('RO97.ZEZ'); z.close()\"");
  // Info-ZIP's zip: a symbolic link leading out of the folder.
  tool("ln -s ../../outside link && zip -q -X -y ../link.zip RO97.ZEZ link");
  // Info-ZIP's zip: a user's own files, no data file among them (the wrong archive picked).
  tool("mkdir plain && cp notes.txt plain/ && printf 'photo' > plain/photo.jpg && cd plain && "
       "zip -q -X ../../plain.zip notes.txt photo.jpg");

  const std::map<std::string, std::string> before = snapshot(data);
  const struct {
    const char* archive;
    const char* said;
  } cases[] = {
      {"text.zip", "RO97.ZEZ: it is not a data file of this program"},
      {"damaged.zip", "OVCLPBRD.TPS: it is damaged"},
      {"copy.zip", "copies/old clipboard.TPS: it is damaged"},
      {"foreign.zip", "MSGLINK: it is not a data file of this program"},
      {"d64.zip", "notes.txt: it is compressed with Deflate64"},
      {"link.zip", "link: a symbolic link to ../../outside"},
      {"journal.zip", ".qmtback-Ab12Cd/journal: a restore's own working folder cannot be restored"},
      {"plain.zip", "it holds no data file of Orvane"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.archive);
    EXPECT_EQ(qmtback(std::string("RESTORE=") + c.archive + " PATH=data", out), 1) << out;
    EXPECT_NE(out.find(c.said), std::string::npos) << out;
    EXPECT_NE(out.find("othing was restored"), std::string::npos) << out;
    EXPECT_EQ(differences(snapshot(data), before), "");
  }
  // Shown (/V), the refusal is a box, not "Files were restored successfully."
  {
    ov::ui::test::ScriptedHost host;
    host.expectMessage("it holds no data file of Orvane", ov::ui::BUTTON::Ok);
    ov::backup::RestoreJob job;
    job.folder = data.string();
    job.archive = (scratch.work() / "plain.zip").string();
    EXPECT_EQ(ov::backup::RestoreOperation(job).RunNow(), ov::backup::kExitFailed);
    EXPECT_FALSE(host.pending());
    EXPECT_EQ(differences(snapshot(data), before), "");
  }
  // Into a folder of no data, the same archive is a plain unzip (a script's Unzip step).
  ASSERT_EQ(qmtback("RESTORE=plain.zip PATH=elsewhere", out), 0) << out;
  EXPECT_EQ(readFile(scratch.work() / "elsewhere" / "photo.jpg"), "photo");
  // The data file alone from the same archive is restored.
  ASSERT_EQ(qmtback("RESTORE=d64.zip PATH=data FILES=RO97.ZEZ", out), 0) << out;
  EXPECT_EQ(tagIn(data / "RO97.ZEZ"), "new RO97.ZEZ");
}

// A backup of another user's data (or of data from another machine) brings that user's settings:
// the restore names what it would replace and asks; "No" leaves the folder byte for byte as it
// was. A backup with the same settings is restored without a question.
TEST_F(RestoreProgram, AnotherUsersSettingsAreReplacedOnlyWhenTheUserSaysSo) {
  putSettings(data / "RO97.ZEZ", {{"SysLock", "1"}, {"SysPwd", "mine"}, {"Host", "smtp.mine.example"},
                                  {"Sender", "me@mine.example"}, {"SMTPName", "me"}, {"NHost", "news.example"}});
  const fs::path src = scratch.work() / "src";
  makeDataFile(src / "RO97.ZEZ", "theirs RO97.ZEZ");
  putSettings(src / "RO97.ZEZ", {{"SysLock", "1"}, {"SysPwd", "theirs"}, {"Host", "smtp.theirs.example"},
                                 {"Sender", "them@theirs.example"}, {"SMTPName", "them"}, {"NHost", "news.example"}});
  int status = -1;
  std::string out = run("cd '" + src.string() + "' && zip -q -X ../theirs.zip RO97.ZEZ", &status);
  ASSERT_EQ(status, 0) << out;

  EXPECT_EQ(ov::backup::replacedSettings(src.string(), data.string()),
            (std::vector<std::string>{"the system lock and its password",
                                      "the e-mail account (me@mine.example on smtp.mine.example)"}));
  ov::backup::RestoreJob job;
  job.folder = data.string();
  job.archive = (scratch.work() / "theirs.zip").string();
  const std::map<std::string, std::string> before = snapshot(data);
  {
    ov::ui::test::ScriptedHost host;
    host.expectMessage("Restoring it replaces, with the backup's:\n    the system lock and its password\n    the e-mail "
                       "account (me@mine.example on smtp.mine.example)\nand every task",
                       ov::ui::BUTTON::No);
    host.expectMessage("Nothing was restored", ov::ui::BUTTON::Ok);
    EXPECT_EQ(ov::backup::RestoreOperation(job).RunNow(), ov::backup::kExitCancelled);
    EXPECT_FALSE(host.pending());
    EXPECT_EQ(differences(snapshot(data), before), "");
  }
  {
    ov::ui::test::ScriptedHost host;
    host.expectMessage("holds other settings than the data in", ov::ui::BUTTON::Yes);
    host.expectMessage("Files were restored successfully.", ov::ui::BUTTON::Ok);
    EXPECT_EQ(ov::backup::RestoreOperation(job).RunNow(), ov::backup::kExitSucceeded);
    EXPECT_FALSE(host.pending());
    EXPECT_EQ(tagIn(data / "RO97.ZEZ"), "theirs RO97.ZEZ");
  }
  {
    // The same backup again: the settings are the backup's now, and nothing is asked.
    ov::ui::test::ScriptedHost host;
    host.expectMessage("Files were restored successfully.", ov::ui::BUTTON::Ok);
    EXPECT_EQ(ov::backup::RestoreOperation(job).RunNow(), ov::backup::kExitSucceeded);
    EXPECT_FALSE(host.pending());
  }
}

// A restore killed just after each of its renames in turn (a crash, a logout, a power cut), then
// a program started on the folder through the data library's start: the folder is wholly the old
// state or wholly the archive's, and no staging folder is left.
TEST_F(RestoreProgram, ARestoreKilledAtAnyRenameIsSettledWholeByTheNextStart) {
  const fs::path src = scratch.work() / "src";
  for (const char* f : {"RO97.ZEZ", "OVCLPBRD.TPS", "OVTpl"}) makeDataFile(src / f, std::string("new ") + f);
  writeFile(src / "notes.txt", "new notes");
  writeFile(src / "sub" / "with space.txt", "new in a folder of its own");
  int status = -1;
  std::string out = run("cd '" + src.string() + "' && zip -q -r -X ../new.zip .", &status);
  ASSERT_EQ(status, 0) << out;
  writeFile(data / "notes.txt", "old notes");
  const fs::path pristine = scratch.work() / "pristine";
  fs::copy(data, pristine, fs::copy_options::recursive);
  const std::map<std::string, std::string> oldState = snapshot(data);
  auto reset = [&] {
    fs::remove_all(data);
    fs::copy(pristine, data, fs::copy_options::recursive);
  };

  ASSERT_EQ(qmtback("RESTORE=new.zip PATH=data", out), 0) << out;
  const std::map<std::string, std::string> newState = snapshot(data);
  ASSERT_EQ(tagIn(data / "RO97.ZEZ"), "new RO97.ZEZ");
  ASSERT_EQ(tagIn(data / "MSGLINK"), "old MSGLINK");
  ASSERT_NE(newState, oldState);

  // The start of a program on the data folder: the data library's search and check.
  auto startProgram = [&] {
    const fs::path here = fs::current_path();
    fs::current_path(data);
    ov::files::detail::resetStartupForTest();
    ov::files::OV_FILES_INIT(nullptr, nullptr);
    std::map<std::string, std::string> seen = snapshot(data);
    EXPECT_TRUE(ov::files::CheckDataFile(false));
    ov::files::OV_FILES_UNLOAD();
    fs::current_path(here);
    return seen;
  };

  const std::string kill = "LD_PRELOAD='" + std::string(OV_RENAME_KILL) +
                           "' OV_KILL_PROGRAM=qmtback ASAN_OPTIONS=\"${ASAN_OPTIONS}:verify_asan_link_order=0\" ";
  int oldSeen = 0, newSeen = 0, n = 1;
  for (; n < 200; ++n) {
    SCOPED_TRACE("killed after rename " + std::to_string(n));
    reset();
    if (qmtback("RESTORE=new.zip PATH=data", out, kill + "OV_KILL_AFTER_RENAME=" + std::to_string(n)) == 0) break;
    ASSERT_NE(out.find("rename_kill: killed"), std::string::npos) << out;
    const std::map<std::string, std::string> seen = startProgram();
    for (const auto& [name, bytes] : seen) EXPECT_EQ(name.find(".qmtback-"), std::string::npos) << name;
    if (seen == oldState)
      ++oldSeen;
    else if (seen == newState)
      ++newSeen;
    else
      ADD_FAILURE() << "a folder of neither state";
  }
  EXPECT_LT(n, 200) << "the restore never ended by itself";
  // Killed while extracting: the old state; killed once its moves had begun: the new one.
  EXPECT_GT(oldSeen, 0);
  EXPECT_GT(newSeen, 3);

  // A move that can no longer be made when the next start completes the restore: every one made
  // is undone instead.
  reset();
  EXPECT_NE(qmtback("RESTORE=new.zip PATH=data", out, kill + "OV_KILL_AFTER_MOVE=1"), 0) << out;
  int removed = 0;
  for (const auto& e : fs::directory_iterator(data))
    if (e.path().filename().string().starts_with(".qmtback-"))
      removed += fs::remove(e.path() / "new" / "sub" / "with space.txt") ? 1 : 0;
  ASSERT_EQ(removed, 1);
  EXPECT_EQ(differences(startProgram(), oldState), "");
}

// A user's file-size limit (ulimit -f) that a write passes is told and undone as a full disk is:
// the program used to end by SIGXFSZ on the spot, without a word, leaving its half-written archive
// or its staging folder behind.
TEST_F(RestoreProgram, AWritePastTheFileSizeLimitFailsTheBackupOrRestoreWithAWordAndChangesNothing) {
  const fs::path src = scratch.work() / "src";
  for (const char* f : {"RO97.ZEZ", "OVCLPBRD.TPS"}) makeDataFile(src / f, std::string("new ") + f);
  std::string photo(512 * 1024, '\0');  // bytes no compression shrinks, far past the limit below
  uint32_t x = 2463534242u;
  for (char& c : photo) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    c = static_cast<char>(x);
  }
  writeFile(src / "PHOTO.JPG", photo);
  std::string out;
  ASSERT_EQ(qmtback("BACKUP=new.zip PATH=src", out), 0) << out;
  const std::string archive = readFile(scratch.work() / "new.zip");
  ASSERT_GT(archive.size(), photo.size());
  const std::string limit = "ulimit -f 128; ";  // 64 or 128 KiB, as the shell counts its blocks
  ASSERT_LT(128u * 1024, photo.size());

  SCOPED_TRACE("a backup over the archive");
  std::set<std::string> workNames;
  for (const auto& e : fs::directory_iterator(scratch.work())) workNames.insert(e.path().filename().string());
  EXPECT_EQ(qmtback("BACKUP=new.zip PATH=src", out, {}, limit), 1) << out;
  EXPECT_NE(out.find("An error prevented zipping files"), std::string::npos) << out;
  EXPECT_EQ(readFile(scratch.work() / "new.zip"), archive);
  std::set<std::string> workAfter;
  for (const auto& e : fs::directory_iterator(scratch.work())) workAfter.insert(e.path().filename().string());
  EXPECT_EQ(workAfter, workNames);  // no partial archive beside it

  SCOPED_TRACE("a restore from it");
  const std::map<std::string, std::string> old = snapshot(data);
  EXPECT_EQ(qmtback("RESTORE=new.zip PATH=data", out, {}, limit), 1) << out;
  EXPECT_NE(out.find("PHOTO.JPG: it cannot be written (File too large)"), std::string::npos) << out;
  EXPECT_NE(out.find("othing was restored"), std::string::npos) << out;
  EXPECT_EQ(differences(snapshot(data), old), "");  // no staging folder left either

  ASSERT_EQ(qmtback("RESTORE=new.zip PATH=data", out), 0) << out;  // without the limit it goes in
  EXPECT_EQ(tagIn(data / "RO97.ZEZ"), "new RO97.ZEZ");
  EXPECT_EQ(readFile(data / "PHOTO.JPG"), photo);
}

// A backup of a data folder on a read-only disk (here a bind mount made read-only in a mount
// namespace of the test's own) takes every data file as it stands: the engine could not open them
// there, and the backup failed with "unable to open database file".
TEST_F(RestoreProgram, ABackupOfADataFolderOnAReadOnlyDiskTakesEveryDataFile) {
  constexpr int kNoNamespace = 77;
  const std::string folder = data.string();
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::unshare(CLONE_NEWNS) != 0 && ::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) ::_exit(kNoNamespace);
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
        ::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
      ::_exit(kNoNamespace);
    std::string said;
    const int status = qmtback("BACKUP=ro.zip PATH=data", said);
    writeFile(scratch.work() / "said.txt", said);
    ::_exit(status);
  }
  ASSERT_GT(pid, 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == kNoNamespace) GTEST_SKIP() << "no mount namespace of our own here";
  EXPECT_EQ(WEXITSTATUS(status), 0) << readFile(scratch.work() / "said.txt");

  const fs::path out = scratch.work() / "out";
  fs::create_directories(out);
  std::string unzipped = run("cd '" + out.string() + "' && unzip -q ../ro.zip", &status);
  ASSERT_EQ(status, 0) << unzipped;
  for (const char* f : {"RO97.ZEZ", "OVCLPBRD.TPS", "OVTpl", "MSGLINK", "OVACTN"})
    EXPECT_EQ(tagIn(out / f), std::string("old ") + f);
  EXPECT_EQ(readFile(out / "ZZLAST.TPS"), "old ZZLAST.TPS");
}

}  // namespace
