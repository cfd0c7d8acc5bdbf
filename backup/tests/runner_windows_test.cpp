// The runner's windows offscreen under the scripted host: a backup and a restore picked in Main,
// the look-up dialog, Cancel in the middle of a backup, and the program itself run as a process.
#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "backup/runner_windows.h"
#include "backup/tests/test_util.h"
#include "platform/os/instance_lock.h"
#include "platform/os/win_msg.h"
#include "platform/rt/command_line.h"
#include "platform/rt/date_time.h"
#include "platform/rt/paths.h"
#include "platform/ui/host.h"
#include "platform/ui/testing/driver.h"
#include "platform/ui/testing/scripted_host.h"
#include "platform/ui/window.h"

using namespace ov::backup;
using namespace ov::backup::test;
using ov::ui::BUTTON::Ok;
using ov::ui::test::Driver;
using ov::ui::test::runScript;
using ov::ui::test::ScriptedHost;
using ov::ui::test::WindowDriver;

namespace {

// Every test gets its own fixture object, and with it its own scratch folder. GLO is the
// exception: it is global, so the tests and the windows they open share it.
class BackupRunnerWindows : public ::testing::Test {
 protected:
  // The tags "r" and "c" are what tagIn reads back after a restore, so a test can tell restored
  // contents from a file that merely exists.
  void SetUp() override {
    ov::ui::test::application();
    // A window run leaves the user's choices in GLO; without this reset the archive name and
    // operation of one test would show up in the next test's Main.
    GLO = {};
    makeDataFile(scratch.work() / "RO97.ZEZ", "r");
    makeDataFile(scratch.work() / "OVCLPBRD.TPS", "c");
  }
  // Main as the program opens it without arguments; its exit code lands in `exitCode`.
  static WindowDriver openMain(Driver& d, int& exitCode) {
    ov::rt::setCommandLine("qmtback");
    // Run returns only once the window is done, so it is queued and the script goes on to drive
    // the window. The lambda writes `exitCode` by reference after Run, so the caller's variable
    // has to outlive the script; the tests declare it before runScript.
    d.later([&exitCode] {
      MainPlan plan = MainSetup(readRunnerCommand());
      BackupMainWindow w(readRunnerCommand(), plan.folder);
      w.Run();
      exitCode = w.exitCode();
    });
    return d.waitWindow("Main");
  }
  Scratch scratch;
};

TEST_F(BackupRunnerWindows, BackupPickedInMainThenRestoreFromTheLookUp) {
  ScriptedHost host;
  int exitCode = -1;
  runScript([&](Driver& d) {
    WindowDriver main = openMain(d, exitCode);
    EXPECT_EQ(main.title(), "Backup / Restore");
    EXPECT_EQ(main.text("?GLO:ArchiveName"), "Backup.zip");
    // Choice 1 is the backup: no radio is pressed in this script, and OK backs up.
    EXPECT_EQ(main.choice("?GLO:Operation"), 1);
    main.type("?GLO:ArchiveName", "week.zip");
    // The answer is queued before OK is pressed, because the message comes up while the run that
    // OK starts is under way.
    host.expectMessage("Files were backed up successfully.", Ok);
    main.press("?OK");
    d.waitClosed(main, std::chrono::seconds(20));
  });
  EXPECT_EQ(exitCode, kExitSucceeded);
  // The sets are compared whole, so an extra entry, such as the archive itself, fails the test
  // just as a lost file does.
  EXPECT_EQ(zipNames(scratch.work() / "week.zip"), (std::set<std::string>{"OVCLPBRD.TPS", "RO97.ZEZ"}));
  EXPECT_EQ(GLO.ArchiveName, "week.zip") << "a window run keeps what the user chose";

  // Restore: picked by its radio, the archive chosen with the look-up, into a new folder.
  fs::create_directories(scratch.work() / "back");
  // The new folder starts empty and becomes the current one, so the file found there at the end
  // can only have come from the archive.
  fs::current_path(scratch.work() / "back");
  runScript([&](Driver& d) {
    ov::rt::setCommandLine("qmtback");
    d.later([&] {
      BackupMainWindow w(readRunnerCommand(), ov::rt::SHORTPATH(ov::rt::PATH()));
      w.Run();
      exitCode = w.exitCode();
    });
    WindowDriver main = d.waitWindow("Main");
    main.press("&Restore from an archive");
    // The dialog's title follows the radio: "Restore from..." here, "Backup to..." when the
    // operation is left at backup.
    host.expectFile("Select Archive (Restore from...)", {(scratch.work() / "week.zip").string()});
    main.press("?LookupArchive");
    EXPECT_EQ(main.text("?GLO:ArchiveName"), (scratch.work() / "week.zip").string());
    host.expectMessage("Files were restored successfully.", Ok);
    main.press("?OK");
    d.waitClosed(main, std::chrono::seconds(20));
  });
  EXPECT_EQ(exitCode, kExitSucceeded);
  EXPECT_EQ(GLO.Operation, kRestoreOperation);
  EXPECT_EQ(tagIn(scratch.work() / "back" / "OVCLPBRD.TPS"), "c");
}

// An archive picked with the look-up in a folder deeper than the name box's 255 characters is
// backed up to that very file: the box showed the name cut, and OK took the cut name back.
TEST_F(BackupRunnerWindows, AnArchivePickedPastTheBoxesRoomIsTheOneWritten) {
  ScriptedHost host;
  // Each pass adds 20 characters, a separator and a 19-letter name, so a shorter scratch path ends
  // between 300 and 319. The 255th character then falls inside the folders, and a cut name would
  // lose week.zip altogether.
  fs::path deep = scratch.work();
  while (deep.string().size() < 300) deep /= "a-folder-of-backups";
  fs::create_directories(deep);
  const fs::path archive = deep / "week.zip";
  int exitCode = -1;
  runScript([&](Driver& d) {
    WindowDriver main = openMain(d, exitCode);
    host.expectFile("Select Archive (Backup to...)", {archive.string()});
    main.press("?LookupArchive");
    EXPECT_EQ(main.text("?GLO:ArchiveName"), archive.string());
    host.expectMessage("Files were backed up successfully.", Ok);
    main.press("?OK");
    d.waitClosed(main, std::chrono::seconds(20));
  });
  EXPECT_EQ(exitCode, kExitSucceeded);
  EXPECT_EQ(GLO.ArchiveName, archive.string());
  EXPECT_EQ(zipNames(archive), (std::set<std::string>{"OVCLPBRD.TPS", "RO97.ZEZ"}));
}

TEST_F(BackupRunnerWindows, ARefusedRestoreKeepsMainOpenForASecondTry) {
  ScriptedHost host;
  ov::rt::setCommandLine("qmtback BACKUP=keep.zip");
  ASSERT_EQ(BackupOperation(MainSetup(readRunnerCommand()).backup).RunNow(), kExitSucceeded);
  // The file now differs from the archived one, so its contents show which way the run went: this
  // text means nothing was restored, the tag "r" means the restore took place.
  writeFile(scratch.work() / "RO97.ZEZ", "changed since the backup");
  // The main program runs on this folder.
  auto mainProgram = std::make_unique<ov::os::InstanceLock>();
  // The lock's name is derived from the folder's canonical path, with symbolic links resolved. The
  // lock sits in a unique_ptr so that the script can let go of it halfway.
  ASSERT_EQ(mainProgram->acquire(ov::os::InstanceLock::dataFolderName(fs::canonical(scratch.work()).string())),
            ov::os::winerr::kSuccess);
  int exitCode = -1;
  // Main opens with the archive and the restore already chosen, so the script has only OK to
  // press.
  GLO = {"keep.zip", kRestoreOperation};
  runScript([&](Driver& d) {
    ov::rt::setCommandLine("qmtback");
    d.later([&] {
      BackupMainWindow w(readRunnerCommand(), ov::rt::SHORTPATH(ov::rt::PATH()));
      w.Run();
      exitCode = w.exitCode();
    });
    WindowDriver main = d.waitWindow("Main");
    host.expectMessage("Orvane is running on the data folder", Ok);
    main.press("?OK");
    // Main stays open here, so there is no closing to wait for; the answered message marks the end
    // of the attempt. A failed ASSERT leaves only this lambda, and the checks after runScript
    // still run.
    ASSERT_TRUE(d.waitUntil([&] { return host.messages().size() == 1; }, std::chrono::seconds(20)));
    // Lets work still queued after the message finish, since a window about to close could
    // otherwise still count as open.
    d.settle();
    EXPECT_TRUE(main.isOpen());
    EXPECT_EQ(readFile(scratch.work() / "RO97.ZEZ"), "changed since the backup");
    // ov98 closed: the same OK now restores.
    mainProgram.reset();
    host.expectMessage("Files were restored successfully.", Ok);
    main.press("?OK");
    d.waitClosed(main, std::chrono::seconds(20));
  });
  EXPECT_EQ(exitCode, kExitSucceeded);
  EXPECT_EQ(tagIn(scratch.work() / "RO97.ZEZ"), "r");
}

// A window restore runs on a thread of its own: its question about another user's settings comes
// up on the window's thread, and "No" leaves the data as it was.
TEST_F(BackupRunnerWindows, TheQuestionAboutAnotherUsersSettingsComesFromTheWindow) {
  ScriptedHost host;
  putSettings(scratch.work() / "RO97.ZEZ", {{"SysPwd", "theirs"}, {"Host", "smtp.theirs.example"}});
  ov::rt::setCommandLine("qmtback BACKUP=theirs.zip");
  ASSERT_EQ(BackupOperation(MainSetup(readRunnerCommand()).backup).RunNow(), kExitSucceeded);
  // The archive holds "theirs" and the folder now holds "mine", so the restore would replace
  // another account. The question names the current one, smtp.mine.example.
  putSettings(scratch.work() / "RO97.ZEZ", {{"SysPwd", "mine"}, {"Host", "smtp.mine.example"}});
  const std::string before = readFile(scratch.work() / "RO97.ZEZ");
  int exitCode = -1;
  GLO = {"theirs.zip", kRestoreOperation};
  runScript([&](Driver& d) {
    ov::rt::setCommandLine("qmtback");
    d.later([&] {
      BackupMainWindow w(readRunnerCommand(), ov::rt::SHORTPATH(ov::rt::PATH()));
      w.Run();
      exitCode = w.exitCode();
    });
    WindowDriver main = d.waitWindow("Main");
    host.expectMessage("the e-mail account (smtp.mine.example)", ov::ui::BUTTON::No);
    host.expectMessage("Nothing was restored", Ok);
    main.press("?OK");
    d.waitClosed(main, std::chrono::seconds(20));
  });
  // Both expected messages must have come up; a restore that skipped the question would leave one
  // pending.
  EXPECT_FALSE(host.pending());
  EXPECT_EQ(exitCode, kExitCancelled);
  EXPECT_EQ(readFile(scratch.work() / "RO97.ZEZ"), before);
}

TEST_F(BackupRunnerWindows, CancelInTheMiddleOfABackupLeavesNoArchive) {
  // Enough incompressible data that the library is still at work when Cancel arrives.
  std::mt19937 random(7);
  std::string block(1 << 20, '\0');
  // 80 files of 1 MiB each, part100 to part179; starting at 100 keeps the numbers at three digits.
  // The fixed seed gives the same bytes on every run.
  for (int i = 0; i < 80; ++i) {
    for (char& c : block) c = static_cast<char>(random());
    writeFile(scratch.work() / "big" / ("part" + std::to_string(100 + i) + ".TPS"), block);
  }
  ScriptedHost host;
  int exitCode = -1;
  runScript(
      [&](Driver& d) {
        ov::rt::setCommandLine("qmtback BACKUP=big.zip PATH=big /V");
        d.later([&] {
          BackupWindow w(MainSetup(readRunnerCommand()).backup);
          w.Run();
          exitCode = w.exitCode();
        });
        WindowDriver progress = d.waitWindow("Backup");
        EXPECT_EQ(progress.title(), "Archiving...");
        // Wait until the list shows the first files done, then cancel.
        ov::ui::Window* window = nullptr;
        // The pointer is taken out so that the wait below can poll the control. It points at the
        // window living in the queued lambda, so it is good only until that window closes and is
        // not used after Cancel.
        progress.with([&](ov::ui::Window& w) { window = &w; });
        EXPECT_TRUE(d.waitUntil([&] { return !window->control("?File")->screenText().empty(); },
                                std::chrono::seconds(20)));
        EXPECT_NE(progress.text("?Status").find("From "), std::string::npos);
        // Cancel brings up two messages, first the error code and then the plain notice, and both
        // need an answer before the window can close.
        host.expectMessage("An internal errorcode of -30 was reported.", Ok);
        host.expectMessage("The operation was cancelled.", Ok);
        progress.press("?Cancel");
        d.waitClosed(progress, std::chrono::seconds(30));
      },
      std::chrono::seconds(60));
  EXPECT_EQ(exitCode, kExitCancelled);
  // Some files had already been listed as done when Cancel was pressed, so this shows that a
  // half-written archive is not left behind.
  EXPECT_FALSE(fs::exists(scratch.work() / "big.zip"));
}

TEST_F(BackupRunnerWindows, TheProgramsExitCodeSaysWhetherTheRunWorked) {
  const std::string program = std::string(OV_BIN_DIR) + "/qmtback";
  // The shell changes to the scratch folder so that relative names resolve there, keeps the
  // configuration inside the scratch root, needs no display, and ends a hung program after 60
  // seconds.
  const std::string env = "cd '" + scratch.work().string() + "' && XDG_CONFIG_HOME='" +
                          (scratch.root() / "config").string() + "' QT_QPA_PLATFORM=offscreen timeout 60 ";
  int status = -1;
  std::string out = run(env + program + " \"BACKUP=" + (scratch.work() / "p.zip").string() + "\"", &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_EQ(zipNames(scratch.work() / "p.zip"), (std::set<std::string>{"OVCLPBRD.TPS", "RO97.ZEZ"}));

  // The file exists but has no ZIP structure, so the run gets as far as opening it and fails
  // there. The status must be 1, and the reason must appear in the captured output.
  writeFile(scratch.work() / "bad.zip", "not an archive at all, just text");
  out = run(env + program + " RESTORE=bad.zip PATH=out", &status);
  EXPECT_EQ(status, 1) << out;
  EXPECT_NE(out.find("Unzip Error: An error prevented unzipping files from bad.zip"), std::string::npos) << out;
  EXPECT_NE(out.find("ZIP format error."), std::string::npos) << out;
}

}  // namespace
