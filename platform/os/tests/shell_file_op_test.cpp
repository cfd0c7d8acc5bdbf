/*
 * Checks shellFileOperation on a small folder tree in a temporary folder: a test passes an
 * operation, a source list, a target list and flags, then compares the returned winerr code and
 * what the disk holds afterwards. The tree is built anew for each test, but calls inside one test
 * share it, so many steps build on files left by the step before and can't be reordered. Two tests
 * change the current folder, and others touch the environment or the process's file size limit;
 * these put the process state back or do the work in a forked child, so later tests start
 * unaffected.
 */
#include "platform/os/shell_file_op.h"

#include "platform/os/tests/support.h"
#include "platform/os/win_msg.h"
#include "platform/rt/testing/file_size_limit.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <atomic>

namespace ov::os {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::writeFile;

constexpr unsigned kDefault = 0x6D0;  // no confirmation, undo, files only, no mkdir prompt, no error UI

// src/a.txt "A", src/b.txt "B", src/c.log "C", src/sub/d.txt "D"
class ShellTree : public ::testing::Test {
 protected:
  // No folder is created first because writeFile makes missing parents, src/sub included.
  void SetUp() override {
    writeFile(at("src/a.txt"), "A");
    writeFile(at("src/b.txt"), "B");
    writeFile(at("src/c.log"), "C");
    writeFile(at("src/sub/d.txt"), "D");
  }
  std::string at(const std::string& rel) const { return (dir.path() / rel).string(); }
  // Follows symbolic links, so a link whose target is gone counts as absent.
  bool has(const std::string& rel) const { return fs::exists(dir.path() / rel); }
  // A missing file reads as an empty string, so comparing with a non-empty text also proves that
  // the file exists.
  std::string content(const std::string& rel) const { return readFile(dir.path() / rel); }
  // Names directly in a folder, sorted.
  std::vector<std::string> names(const std::string& rel) const {
    // Directory order is unspecified, hence the sort. It goes by byte value, so expected lists
    // need capitals before small letters: "Copy of a.txt" comes before "a.txt". A missing folder
    // throws instead of giving an empty list.
    std::vector<std::string> out;
    for (auto& e : fs::directory_iterator(dir.path() / rel)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  test::TempDir dir;
};

using Names = std::vector<std::string>;

TEST_F(ShellTree, CopiesListsAndWildcardsIntoAFolder) {
  // The folder "one" doesn't exist yet; with two sources it can only be a folder, and kDefault
  // lets it be made without asking.
  ASSERT_EQ(shellFileOperation(ShellOp::Copy, {at("src/a.txt"), at("src/b.txt")}, {at("one")}, kDefault),
            winerr::kSuccess);
  EXPECT_EQ(names("one"), (Names{"a.txt", "b.txt"}));
  EXPECT_EQ(content("one/b.txt"), "B");

  // The pattern is joined with a backslash to a path that uses slashes, so both separators occur
  // in one name.
  ASSERT_EQ(shellFileOperation(ShellOp::Copy, {at("src") + "\\*.txt"}, {at("two")}, kDefault), winerr::kSuccess);
  EXPECT_EQ(names("two"), (Names{"a.txt", "b.txt"}));

  ASSERT_EQ(shellFileOperation(ShellOp::Copy, {at("src/*.*")}, {at("files")}, kDefault), winerr::kSuccess);
  EXPECT_EQ(names("files"), (Names{"a.txt", "b.txt", "c.log"})) << "files only: the folder stays out";

  // Only the files-only bit differs from the call before; without it the same pattern also picks
  // up sub, with its content.
  ASSERT_EQ(shellFileOperation(ShellOp::Copy, {at("src/*.*")}, {at("all")}, kDefault & ~fof::kFilesOnly),
            winerr::kSuccess);
  EXPECT_EQ(names("all"), (Names{"a.txt", "b.txt", "c.log", "sub"}));
  EXPECT_EQ(content("all/sub/d.txt"), "D");

  // The target folder isn't created either, yet the call counts as a success.
  ASSERT_EQ(shellFileOperation(ShellOp::Copy, {at("src/*.none")}, {at("empty")}, kDefault), winerr::kSuccess);
  EXPECT_FALSE(has("empty")) << "a wildcard that matches nothing does nothing";
}

TEST_F(ShellTree, AStoppedCopyCopiesNoFurtherFile) {
  // The flag is up before the call starts, so the outcome doesn't depend on how fast the copy
  // runs.
  std::atomic<bool> stop{true};
  EXPECT_EQ(shellFileOperation(ShellOp::Copy, {at("src/*.*")}, {at("all")}, kDefault & ~fof::kFilesOnly, &stop),
            winerr::kCancelled);
  EXPECT_FALSE(has("all/a.txt"));
  // The same call with the flag down must finish, which shows that the stopped run left nothing
  // that blocks a second try.
  stop = false;
  EXPECT_EQ(shellFileOperation(ShellOp::Copy, {at("src/*.*")}, {at("all")}, kDefault & ~fof::kFilesOnly, &stop),
            winerr::kSuccess);
  EXPECT_EQ(content("all/sub/d.txt"), "D");
}

TEST_F(ShellTree, ASingleSourceTakesTheTargetName) {
  // Neither out nor new.txt exists, so the last part of the target becomes the file's new name and
  // the folder above it is made.
  ASSERT_EQ(shellFileOperation(ShellOp::Copy, {at("src/a.txt")}, {at("out/new.txt")}, kDefault), winerr::kSuccess);
  EXPECT_EQ(content("out/new.txt"), "A");
  // With an absent target the folder itself is copied under the new name: d.txt lands in copied/,
  // not in copied/sub/.
  ASSERT_EQ(shellFileOperation(ShellOp::Copy, {at("src/sub")}, {at("copied")}, kDefault), winerr::kSuccess);
  EXPECT_EQ(content("copied/d.txt"), "D");
  ASSERT_EQ(shellFileOperation(ShellOp::Copy, {at("src/a.txt")}, {at("folder") + "/"}, kDefault), winerr::kSuccess);
  EXPECT_EQ(content("folder/a.txt"), "A") << "a trailing separator names a folder";
  // Needs the folder "copied" made two steps earlier; were it absent, b.txt would become a file of
  // that name.
  ASSERT_EQ(shellFileOperation(ShellOp::Copy, {at("src/b.txt")}, {at("copied")}, kDefault), winerr::kSuccess);
  EXPECT_EQ(content("copied/b.txt"), "B") << "an existing folder takes the file in";
}

TEST_F(ShellTree, Collisions) {
  writeFile(at("dst/a.txt"), "old");
  // Without the no-confirmation bit nobody has agreed to overwrite, so the collision is returned
  // as an error and the old file stays.
  EXPECT_EQ(shellFileOperation(ShellOp::Copy, {at("src/a.txt")}, {at("dst")}, kDefault & ~fof::kNoConfirmation),
            winerr::kAlreadyExists);
  EXPECT_EQ(content("dst/a.txt"), "old");

  // Run twice to reach the numbering: the first call makes "Copy of a.txt", the second finds that
  // name taken and makes "Copy (2) of a.txt".
  ASSERT_EQ(shellFileOperation(ShellOp::Copy, {at("src/a.txt")}, {at("dst")}, kDefault | fof::kRenameOnCollision),
            winerr::kSuccess);
  ASSERT_EQ(shellFileOperation(ShellOp::Copy, {at("src/a.txt")}, {at("dst")}, kDefault | fof::kRenameOnCollision),
            winerr::kSuccess);
  EXPECT_EQ(names("dst"), (Names{"Copy (2) of a.txt", "Copy of a.txt", "a.txt"}));
  EXPECT_EQ(content("dst/a.txt"), "old");

  ASSERT_EQ(shellFileOperation(ShellOp::Copy, {at("src/a.txt")}, {at("dst")}, kDefault), winerr::kSuccess);
  EXPECT_EQ(content("dst/a.txt"), "A") << "no confirmation: replaced";

  // Source and target are the same file here, and a new name is chosen although the
  // rename-on-collision bit isn't set.
  ASSERT_EQ(shellFileOperation(ShellOp::Copy, {at("src/c.log")}, {at("src")}, kDefault), winerr::kSuccess);
  EXPECT_EQ(content("src/Copy of c.log"), "C") << "a copy onto itself gets a new name";

  // Consent to overwrite doesn't stretch to putting a folder in place of a file, so this fails
  // even with kDefault.
  writeFile(at("clash/sub"), "a file where the folder would go");
  EXPECT_EQ(shellFileOperation(ShellOp::Copy, {at("src/sub")}, {at("clash")}, kDefault), winerr::kAlreadyExists);
}

TEST_F(ShellTree, MovesFilesAndMergesFolders) {
  // Gives dst a sub folder of its own before the move, so src/sub has to be merged into it:
  // old.txt must survive beside d.txt.
  writeFile(at("dst/sub/old.txt"), "O");
  ASSERT_EQ(shellFileOperation(ShellOp::Move, {at("src/sub"), at("src/a.txt")}, {at("dst")}, kDefault),
            winerr::kSuccess);
  EXPECT_EQ(names("dst"), (Names{"a.txt", "sub"}));
  EXPECT_EQ(names("dst/sub"), (Names{"d.txt", "old.txt"}));
  EXPECT_EQ(names("src"), (Names{"b.txt", "c.log"}));

  // dst/sub lies inside dst, so the move would have to put the folder beneath itself; it is
  // refused with the tree left as it was.
  EXPECT_EQ(shellFileOperation(ShellOp::Move, {at("dst")}, {at("dst/sub")}, kDefault), winerr::kInvalidParameter)
      << "a folder into itself";
  EXPECT_TRUE(has("dst/sub/d.txt"));
}

TEST_F(ShellTree, Renames) {
  // The new name is taken relative to the source's folder, not to the current folder of the
  // process.
  ASSERT_EQ(shellFileOperation(ShellOp::Rename, {at("src/a.txt")}, {"renamed.txt"}, kDefault), winerr::kSuccess);
  EXPECT_EQ(content("src/renamed.txt"), "A") << "a bare new name stays in the folder";
  ASSERT_EQ(shellFileOperation(ShellOp::Rename, {at("src/renamed.txt")}, {"RENAMED.TXT"}, kDefault),
            winerr::kSuccess);
  EXPECT_TRUE(has("src/RENAMED.TXT"));
  // Unlike a copy, a rename doesn't overwrite on the strength of the no-confirmation bit.
  EXPECT_EQ(shellFileOperation(ShellOp::Rename, {at("src/b.txt")}, {"c.log"}, kDefault), winerr::kAlreadyExists);
  EXPECT_EQ(content("src/c.log"), "C");
  // The fresh name is built from the wanted name, not from the source's: b.txt becomes "Copy of
  // c.log".
  ASSERT_EQ(shellFileOperation(ShellOp::Rename, {at("src/b.txt")}, {"c.log"}, kDefault | fof::kRenameOnCollision),
            winerr::kSuccess);
  EXPECT_EQ(content("src/Copy of c.log"), "B");
  // Two files match by now, c.log and "Copy of c.log", and both can't take the single name x; a
  // wildcard source is refused.
  EXPECT_EQ(shellFileOperation(ShellOp::Rename, {at("src/*.log")}, {"x"}, kDefault), winerr::kInvalidParameter);
}

TEST_F(ShellTree, DeletesForGoodOrIntoTheTrash) {
  // Moves the trash into the test's own tree, so the trash of whoever runs the test isn't touched.
  test::EnvGuard data("XDG_DATA_HOME", at("data"));
  // With the undo bit cleared the files are removed outright rather than put into the trash.
  ASSERT_EQ(shellFileOperation(ShellOp::Delete, {at("src/*.*")}, {}, kDefault & ~fof::kAllowUndo), winerr::kSuccess);
  EXPECT_EQ(names("src"), (Names{"sub"})) << "files only";

  // With the undo bit set the file moves to Trash/files, and a .trashinfo record beside it keeps
  // the path it came from.
  writeFile(at("keep/x.txt"), "X");
  ASSERT_EQ(shellFileOperation(ShellOp::Delete, {at("keep/x.txt")}, {}, kDefault), winerr::kSuccess);
  EXPECT_FALSE(has("keep/x.txt"));
  EXPECT_EQ(content("data/Trash/files/x.txt"), "X");
  EXPECT_NE(content("data/Trash/info/x.txt.trashinfo").find("Path="), std::string::npos);

  // Flags of 0 hold neither undo nor files-only, so sub goes for good together with d.txt.
  ASSERT_EQ(shellFileOperation(ShellOp::Delete, {at("src/sub")}, {}, 0), winerr::kSuccess);
  EXPECT_FALSE(has("src/sub")) << "a named folder goes whole";
}

TEST_F(ShellTree, TrashWithoutADataFolderYet) {
  // Neither fresh nor fresh/data exists, so the delete has to create the whole chain down to the
  // trash folders.
  test::EnvGuard data("XDG_DATA_HOME", at("fresh/data"));
  char old[4096];
  ASSERT_NE(getcwd(old, sizeof old), nullptr);
  // Working from inside src makes a folder wrongly created by a relative name show up in the last
  // check on src.
  ASSERT_EQ(chdir(at("src").c_str()), 0);
  int rc = shellFileOperation(ShellOp::Delete, {at("src/a.txt")}, {}, kDefault);
  // Goes back before the result is checked: a failed ASSERT returns at once and would leave the
  // process in a folder about to be deleted.
  ASSERT_EQ(chdir(old), 0);
  ASSERT_EQ(rc, winerr::kSuccess);
  EXPECT_EQ(content("fresh/data/Trash/files/a.txt"), "A");
  EXPECT_EQ(names("src"), (Names{"b.txt", "c.log", "sub"})) << "trash folders made in the current folder";
}

// Names are found exactly, case counting ("SRC\\A.TXT" is not src/a.txt), and "\\" separates
// folders.
TEST_F(ShellTree, NamesAreExactAndTakeBackslashes) {
  char old[4096];
  ASSERT_NE(getcwd(old, sizeof old), nullptr);
  // The paths below are relative, so results are only stored until the old folder is restored,
  // then checked.
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  const int otherCase = shellFileOperation(ShellOp::Copy, {"SRC\\A.TXT"}, {"out"}, kDefault);
  const int otherFile = shellFileOperation(ShellOp::Copy, {"src\\A.txt"}, {"out"}, kDefault);
  const int exact = shellFileOperation(ShellOp::Copy, {"src\\a.txt", "src\\sub\\d.txt"}, {"out"}, kDefault);
  ASSERT_EQ(chdir(old), 0);
  // The two codes tell which part is missing: no folder SRC gives path-not-found, while in the
  // existing src a missing A.txt gives file-not-found.
  EXPECT_EQ(otherCase, winerr::kPathNotFound);
  EXPECT_EQ(otherFile, winerr::kFileNotFound);
  ASSERT_EQ(exact, winerr::kSuccess);
  EXPECT_EQ(names("out"), (Names{"a.txt", "d.txt"}));
}

// A.txt beside a.txt is another file: renaming a.txt to A.txt is a collision like any other.
TEST_F(ShellTree, RenameOntoANameOfAnotherCaseIsACollision) {
  writeFile(at("src/A.txt"), "other");
  EXPECT_EQ(shellFileOperation(ShellOp::Rename, {at("src/a.txt")}, {"A.txt"}, kDefault), winerr::kAlreadyExists);
  EXPECT_EQ(content("src/a.txt"), "A");
  EXPECT_EQ(content("src/A.txt"), "other");
  // Alone, it is renamed.
  ASSERT_EQ(shellFileOperation(ShellOp::Rename, {at("src/b.txt")}, {"B.txt"}, kDefault), winerr::kSuccess);
  EXPECT_EQ(content("src/B.txt"), "B");
  EXPECT_FALSE(fs::exists(at("src/b.txt")));
}

TEST_F(ShellTree, CopiesKeepTheirTime) {
  // Two days back, so a copy stamped with the current time can't match by accident.
  auto when = fs::last_write_time(at("src/a.txt")) - std::chrono::hours(48);
  fs::last_write_time(at("src/a.txt"), when);
  ASSERT_EQ(shellFileOperation(ShellOp::Copy, {at("src/a.txt")}, {at("t/")}, kDefault), winerr::kSuccess);
  EXPECT_EQ(fs::last_write_time(at("t/a.txt")), when);
}

// The cases share one tree, which is compared with its starting state after each; a case that
// changed something would also spoil those after it.
TEST_F(ShellTree, FailuresComeBeforeAnythingIsDone) {
  struct Case {
    const char* name;
    ShellOp op;
    std::vector<std::string> from, to;
    unsigned flags;
    int want;
  };
  // In the first case a good file stands ahead of the missing one, so copying source by source
  // would already have made x. The forbidden folder case passes only the no-confirmation bit,
  // leaving out the consent to create folders that kDefault carries. In the last, two sources face
  // one target.
  const Case kCases[] = {
      {"a missing file in the list", ShellOp::Copy, {at("src/a.txt"), at("src/none.txt")}, {at("x")}, kDefault,
       winerr::kFileNotFound},
      {"a missing folder", ShellOp::Delete, {at("nowhere/a.txt")}, {}, kDefault, winerr::kPathNotFound},
      {"a wildcard in a folder part", ShellOp::Copy, {at("s*/a.txt")}, {at("x")}, kDefault,
       winerr::kInvalidParameter},
      {"an empty list", ShellOp::Copy, {}, {at("x")}, kDefault, winerr::kInvalidParameter},
      {"no target", ShellOp::Copy, {at("src/a.txt")}, {}, kDefault, winerr::kInvalidParameter},
      {"a target folder that may not be made", ShellOp::Copy, {at("src/a.txt"), at("src/b.txt")}, {at("x")},
       fof::kNoConfirmation, winerr::kPathNotFound},
      {"targets that do not pair up", ShellOp::Copy, {at("src/a.txt"), at("src/b.txt")}, {at("x")},
       kDefault | fof::kMultiDestFiles, winerr::kInvalidParameter},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(shellFileOperation(c.op, c.from, c.to, c.flags), c.want);
    EXPECT_FALSE(has("x"));
    EXPECT_EQ(names("src"), (Names{"a.txt", "b.txt", "c.log", "sub"}));
  }
}

// A copy that cannot be written whole (the file size limit stands in for a full disk) fails with
// the disk-full code; the file it would have replaced keeps its content and nothing is left
// beside it.
TEST_F(ShellTree, ACopyThatDoesNotFitLeavesTheOldFile) {
  // At 256 KiB the source is four times the limit set below, so a write must fail partway.
  writeFile(at("src/big.bin"), std::string(256 * 1024, 'b'));
  writeFile(at("dst/big.bin"), "old");
  ov::testing::FileSizeLimit limit(64 * 1024);
  ASSERT_TRUE(limit.set());
  const int copied = shellFileOperation(ShellOp::Copy, {at("src/big.bin")}, {at("dst")}, kDefault);
  // The second target is a new name with spaces and a non-ASCII letter; the listing below shows
  // that neither it nor a partial remains.
  const int replaced = shellFileOperation(ShellOp::Copy, {at("src/big.bin")}, {at("dst/new bin ü")}, kDefault);
  // Lifted before the checks, so the limit can't hit what the test itself writes later.
  limit.lift();
  EXPECT_NE(copied, winerr::kSuccess);
  EXPECT_NE(replaced, winerr::kSuccess);
  // Compared inside EXPECT_TRUE so that a failure prints a size instead of a quarter of a megabyte
  // of content.
  EXPECT_TRUE(content("dst/big.bin") == "old") << "replaced by " << content("dst/big.bin").size() << " bytes";
  EXPECT_EQ(names("dst"), (Names{"big.bin"})) << "no part of a copy is left";
  // An unusual mode set on the source only, so finding it on the replaced file proves that it was
  // carried over.
  fs::permissions(at("src/big.bin"), fs::perms(0750));
  ASSERT_EQ(shellFileOperation(ShellOp::Copy, {at("src/big.bin")}, {at("dst")}, kDefault), winerr::kSuccess);
  EXPECT_EQ(content("dst/big.bin").size(), 256u * 1024);
  EXPECT_EQ(fs::status(at("dst/big.bin")).permissions(), fs::perms(0750)) << "the copy keeps the permissions";
}

// A copy killed while it writes (here by the file size signal) leaves its partial beside the
// target; the next copy onto the target removes it, and no file of the user's.
TEST_F(ShellTree, ACopyKilledWhileWritingLeavesTheOldFileAndTheNextCopyClearsItsPart) {
  writeFile(at("src/big.bin"), std::string(256 * 1024, 'b'));
  writeFile(at("dst/big.bin"), "old");
  // Starts with the target's name and could be mistaken for a leftover partial; it must outlive
  // the cleanup done by the second copy.
  writeFile(at("dst/big.bin.a1B2c3"), "the user's");
  // The signal ends the whole process, so the copy runs in a child; the limits set there never
  // reach the test process.
  const pid_t child = ::fork();
  if (child == 0) {
    // The zeroed limit suppresses a core dump. Hard and soft file size limits are lowered together
    // to 64 KiB.
    struct rlimit none{}, small{};
    small.rlim_cur = small.rlim_max = 64 * 1024;
    ::setrlimit(RLIMIT_CORE, &none);
    // If the signal were ignored, the write would merely return an error and the copy could clean
    // up after itself; the default action kills the process mid-write.
    std::signal(SIGXFSZ, SIG_DFL);
    ::setrlimit(RLIMIT_FSIZE, &small);
    shellFileOperation(ShellOp::Copy, {at("src/big.bin")}, {at("dst")}, kDefault);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << "the copy was killed while writing";
  EXPECT_EQ(content("dst/big.bin"), "old");
  // Three names: the old target, the user's file and one partial.
  EXPECT_EQ(names("dst").size(), 3u) << "the killed copy left its part";

  ASSERT_EQ(shellFileOperation(ShellOp::Copy, {at("src/big.bin")}, {at("dst")}, kDefault), winerr::kSuccess);
  EXPECT_EQ(content("dst/big.bin").size(), 256u * 1024);
  EXPECT_EQ(names("dst"), (Names{"big.bin", "big.bin.a1B2c3"}));
}

// A target that is a symbolic link to a file gets the copy where the link leads, and the link
// stays; a named pipe, met as it is or through a link, is refused and stays a pipe.
TEST_F(ShellTree, ACopyOntoALinkGoesWhereItLeadsAndAPipeIsRefused) {
  // Sets up three targets in t: a link to a regular file, a link to a pipe, and a pipe itself. The
  // link texts are relative to t, hence the "../".
  writeFile(at("keep/real.txt"), "old");
  fs::create_directories(at("t"));
  fs::create_symlink("../keep/real.txt", at("t/a.txt"));
  // Nobody reads from these pipes, and opening such a pipe for writing normally blocks, so a copy
  // that tried would hang the test.
  ASSERT_EQ(::mkfifo(at("keep/pipe").c_str(), 0600), 0);
  fs::create_symlink("../keep/pipe", at("t/b.txt"));
  ASSERT_EQ(::mkfifo(at("t/c.log").c_str(), 0600), 0);

  ASSERT_EQ(shellFileOperation(ShellOp::Copy, {at("src/a.txt")}, {at("t/")}, kDefault), winerr::kSuccess);
  EXPECT_TRUE(fs::is_symlink(at("t/a.txt")));
  EXPECT_EQ(content("keep/real.txt"), "A");
  // Only failure is required here; the exact code is left open.
  for (const char* source : {"src/b.txt", "src/c.log"}) {
    SCOPED_TRACE(source);
    EXPECT_NE(shellFileOperation(ShellOp::Copy, {at(source)}, {at("t/")}, kDefault), winerr::kSuccess);
  }
  EXPECT_TRUE(fs::is_symlink(at("t/b.txt")));
  EXPECT_TRUE(fs::is_fifo(at("keep/pipe")));
  EXPECT_TRUE(fs::is_fifo(at("t/c.log")));
  // Looks in the folder the links lead to as well, since a partial could have been left beside the
  // real file.
  EXPECT_EQ(names("keep"), (Names{"pipe", "real.txt"})) << "no part of a copy is left";
  EXPECT_EQ(names("t"), (Names{"a.txt", "b.txt", "c.log"}));
}

TEST_F(ShellTree, OneTargetPerSource) {
  // With this flag sources and targets pair up by position, a.txt with 1.txt and b.txt with 2.txt,
  // and the absent folder m is made on the way.
  ASSERT_EQ(shellFileOperation(ShellOp::Copy, {at("src/a.txt"), at("src/b.txt")}, {at("m/1.txt"), at("m/2.txt")},
                               kDefault | fof::kMultiDestFiles),
            winerr::kSuccess);
  EXPECT_EQ(content("m/1.txt"), "A");
  EXPECT_EQ(content("m/2.txt"), "B");
}

}  // namespace
}  // namespace ov::os
