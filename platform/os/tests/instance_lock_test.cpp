/*
 * Checks that a name, a data folder or a lock file has one holder at a time, with a helper program
 * as the rival process. The tests on names first point XDG_RUNTIME_DIR at a fresh temporary
 * folder, so no lock of the real session can interfere. Where a rival is needed, the helper is
 * started and its "locked" line read before this process tries the lock; that line is the only
 * sign that the helper got there first. The helper then lets go, ends or is killed, and the
 * outcome of the next acquire shows whether the lock went with it.
 */
#include "platform/os/instance_lock.h"

#include "platform/os/tests/support.h"
#include "platform/os/win_msg.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

namespace ov::os {
namespace {

using test::Child;
using test::EnvGuard;
using test::TempDir;

TEST(InstanceLock, HeldByOneProcessAtATime) {
  TempDir run;
  EnvGuard env("XDG_RUNTIME_DIR", run.path().string());
  const std::string name = "{0123ABCD-0000-1111-2222-333344445555}";

  Child holder({OV_OS_HELPER, "lock", name});
  std::string line;
  ASSERT_TRUE(holder.readLine(line, 5000));
  ASSERT_EQ(line, "locked");

  InstanceLock mine;
  // The refusal must leave the object fit for use, since the same `mine` tries again further down
  // and has to succeed then.
  EXPECT_EQ(mine.acquire(name), winerr::kAlreadyExists);
  EXPECT_FALSE(mine.held());

  // Another name is another lock.
  InstanceLock other;
  EXPECT_EQ(other.acquire(name + "x"), winerr::kSuccess);

  holder.closeStdin();  // the holder lets go and ends
  // Waiting for the exit rules out a race: once the holder is gone, a refusal can only come from a
  // lock left behind.
  ASSERT_EQ(holder.wait(5000), 0);
  EXPECT_EQ(mine.acquire(name), winerr::kSuccess);

  // The roles are swapped now: this process holds the name and the helper has to find it busy.
  Child second({OV_OS_HELPER, "lock", name});
  ASSERT_TRUE(second.readLine(line, 5000));
  EXPECT_EQ(line, "busy");
}

TEST(InstanceLock, EndsWithAKilledHolder) {
  TempDir run;
  EnvGuard env("XDG_RUNTIME_DIR", run.path().string());
  Child holder({OV_OS_HELPER, "lock", "killed"});
  std::string line;
  ASSERT_TRUE(holder.readLine(line, 5000));
  ASSERT_EQ(line, "locked");
  holder.kill();
  InstanceLock mine;
  // Without its second argument acquire does not wait, so the name has to be free at this very
  // call, with no clean-up by the next holder.
  EXPECT_EQ(mine.acquire("killed"), winerr::kSuccess);
}

TEST(InstanceLock, ProgramsStartedByTheHolderDoNotKeepIt) {
  TempDir run;
  EnvGuard env("XDG_RUNTIME_DIR", run.path().string());
  Child holder({OV_OS_HELPER, "lockspawn", "spawner"});
  std::string line;
  ASSERT_TRUE(holder.readLine(line, 5000));
  ASSERT_EQ(line, "locked");
  ASSERT_TRUE(holder.waitForLine("spawned ", line, 5000));
  // "spawned " is eight characters long, so "spawned 4711" leaves "4711" for the process number.
  pid_t sleeper = std::stoi(line.substr(8));
  // The holder has to be gone while the program it started still runs, or an inherited lock would
  // not show.
  ASSERT_EQ(holder.wait(5000), 0);

  InstanceLock mine;
  EXPECT_EQ(mine.acquire("spawner"), winerr::kSuccess) << "the started program inherited the lock";
  // The sleeper is killed only after the check: ending it earlier would also drop a lock it had
  // inherited and hide the failure.
  kill(sleeper, SIGKILL);
}

TEST(InstanceLock, NamesWithSeparatorsStayInsideTheLockFolder) {
  TempDir run;
  EnvGuard env("XDG_RUNTIME_DIR", run.path().string());
  // Both kinds of slash turn into "_" while dots stay, so "a/../b" becomes "a_.._b", a single file
  // name that climbs nowhere.
  EXPECT_EQ(InstanceLock::lockPath("Global\\a/../b"), run.path().string() + "/orvane/Global_a_.._b.lock");
  // A leading dot gets "_" put before it: "_", ".." and ".lock" join to "_...lock".
  EXPECT_EQ(InstanceLock::lockPath(".."), run.path().string() + "/orvane/_...lock");
  // Both objects live in one process, so the lock must belong to the object; a POSIX record lock
  // belongs to the process and would let the second one in.
  InstanceLock a, b;
  EXPECT_EQ(a.acquire("a/b"), winerr::kSuccess);
  EXPECT_EQ(b.acquire("a\\b"), winerr::kAlreadyExists);  // both spell the same file
}

TEST(InstanceLock, ALockFolderThatIsNotOursPrivateIsRefused) {
  TempDir run;
  EnvGuard env("XDG_RUNTIME_DIR", run.path().string());
  const std::string folder = run.path().string() + "/orvane";
  struct Case {
    const char* what;
    std::function<void()> make;
  };
  // The mode is set by chmod because the umask cuts the permissions of a newly created folder.
  const Case cases[] = {
      {"a folder others can write to", [&] { std::filesystem::create_directory(folder); chmod(folder.c_str(), 0777); }},
      {"a link to another folder", [&] {
         std::filesystem::create_directory(run.path() / "elsewhere");
         std::filesystem::create_directory_symlink(run.path() / "elsewhere", folder);
       }},
      {"a file", [&] { std::ofstream(folder) << "x"; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // remove_all deletes a symbolic link without following it, so "elsewhere" is still there for
    // the check after the loop.
    std::filesystem::remove_all(folder);
    c.make();
    InstanceLock lock;
    EXPECT_EQ(lock.acquire("x"), winerr::kAccessDenied);
    EXPECT_FALSE(lock.held());
  }
  // An error code alone would not show that acquire had already made its file through the link.
  EXPECT_FALSE(std::filesystem::exists(run.path() / "elsewhere" / "x.lock"));
  std::filesystem::remove_all(folder);
  InstanceLock lock;
  EXPECT_EQ(lock.acquire("x"), winerr::kSuccess);
}

TEST(InstanceLock, AWaitingAcquireGetsTheLockWhenTheHolderLetsGo) {
  TempDir run;
  EnvGuard env("XDG_RUNTIME_DIR", run.path().string());
  Child holder({OV_OS_HELPER, "lock", "start"});
  std::string line;
  ASSERT_TRUE(holder.readLine(line, 5000));
  ASSERT_EQ(line, "locked");
  // Another thread has to close the helper's input, because acquire blocks this one. The pause
  // gives acquire time to start waiting.
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    holder.closeStdin();
  });
  InstanceLock mine;
  EXPECT_EQ(mine.acquire("start", true), winerr::kSuccess);
  // A std::thread destroyed while still joinable ends the whole test program.
  release.join();
  EXPECT_EQ(holder.wait(5000), 0);
}

// The main program's lock for a data folder, held by another process: two folders are two
// programs however much of their paths they share, and one folder reached two ways is one.
TEST(InstanceLock, EachDataFolderIsAProgramOfItsOwn) {
  TempDir run, top;
  EnvGuard env("XDG_RUNTIME_DIR", run.path().string());
  // A user's folders: their first 40 characters and more are the same.
  const std::string docs = top.path().string() + "/home/someone/Documents/Orvane";
  namespace fs = std::filesystem;
  // "a" is code 97 and "q" is 113, hence the 16 in the second pair. "a" and "A" are two folders
  // only where the file system tells case apart.
  for (const char* sub : {"Work", "Home", "a", "q", "A"}) fs::create_directories(docs + "/" + sub);
  fs::create_directory_symlink(docs + "/a", top.path() / "to-a");
  ASSERT_GE(docs.size(), 40u);

  // `held` goes to the helper and `asked` is turned into a name here, so two processes must agree
  // on the folder without exchanging anything.
  struct Pair {
    const char* what;
    std::string held, asked;
    bool oneProgram;
  };
  const Pair pairs[] = {
      {"two folders sharing their first 40 characters", docs + "/Work", docs + "/Home", false},
      {"names 16 codes apart", docs + "/a", docs + "/q", false},
      {"names differing in case", docs + "/a", docs + "/A", false},
      {"a folder and one inside it", docs, docs + "/a", false},
      {"the same folder with a closing \"/\"", docs + "/a", docs + "/a/", true},
      {"the same folder through a symbolic link", docs + "/a", (top.path() / "to-a").string(), true},
      {"the same folder through \"..\"", docs + "/q/../a", docs + "/a", true},
  };
  for (const Pair& p : pairs) {
    SCOPED_TRACE(p.what);
    Child holder({OV_OS_HELPER, "folderlock", p.held});
    std::string line;
    ASSERT_TRUE(holder.readLine(line, 5000));
    ASSERT_EQ(line, "locked");
    InstanceLock mine;
    EXPECT_EQ(mine.acquire(InstanceLock::dataFolderName(p.asked)),
              p.oneProgram ? winerr::kAlreadyExists : winerr::kSuccess);
    // The pairs use the same folders again, so both sides have to let go before the next round.
    mine.release();
    holder.closeStdin();
    ASSERT_EQ(holder.wait(5000), 0);
  }
  // The channel a second start or the backup program reaches the running one by, alike.
  EXPECT_EQ(InstanceLock::channelPath(InstanceLock::dataFolderName(docs + "/a/")),
            InstanceLock::channelPath(InstanceLock::dataFolderName((top.path() / "to-a").string())));
}

// The lock on a file in a shared folder: one holder at a time whatever the session, the file made
// when missing and kept, a read-only one still usable, and nothing but a plain file taken for it.
TEST(InstanceLock, OnAFileOfItsOwn) {
  TempDir folder;
  const std::string path = InstanceLock::dataFolderLockPath(folder.path().string() + "/");
  EXPECT_EQ(path, folder.path().string() + "/OV98.LCK");
  EXPECT_FALSE(InstanceLock::heldOnFile(path));
  {
    InstanceLock first, second;
    ASSERT_EQ(first.acquireFile(path), winerr::kSuccess);
    // Asking must not disturb the holder: `second` is still refused after this query.
    EXPECT_TRUE(InstanceLock::heldOnFile(path));
    EXPECT_EQ(second.acquireFile(path), winerr::kAlreadyExists);
    EXPECT_FALSE(second.held());
  }
  EXPECT_TRUE(std::filesystem::is_regular_file(path)) << "the file stays for the next holder";
  EXPECT_FALSE(InstanceLock::heldOnFile(path));
  // An ordinary user can no longer open the file for writing, so acquireFile has to manage with
  // read access.
  chmod(path.c_str(), 0444);
  InstanceLock again;
  EXPECT_EQ(again.acquireFile(path), winerr::kSuccess) << "a lock file that cannot be written still locks";
  again.release();

  struct Case {
    const char* what;
    std::function<void(const std::string&)> make;
  };
  const Case cases[] = {
      {"a FIFO", [](const std::string& p) { mkfifo(p.c_str(), 0600); }},
      {"a folder", [](const std::string& p) { std::filesystem::create_directory(p); }},
      {"a link to a file", [&](const std::string& p) { std::filesystem::create_symlink(path, p); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string at = folder.path().string() + "/other.lck";
    std::filesystem::remove_all(at);
    c.make(at);
    InstanceLock lock;
    // Opening a FIFO can block until its other end is opened, so the call must return at all.
    // kAlreadyExists is ruled out too, as it would report a holder where there is none.
    const int rc = lock.acquireFile(at);
    EXPECT_NE(rc, winerr::kSuccess);
    EXPECT_NE(rc, winerr::kAlreadyExists);
    EXPECT_FALSE(InstanceLock::heldOnFile(at));
  }
  InstanceLock nowhere;
  // A missing file is made, but a missing folder is not.
  EXPECT_NE(nowhere.acquireFile(folder.path().string() + "/missing/OV98.LCK"), winerr::kSuccess);
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "missing"));
}

}  // namespace
}  // namespace ov::os
