#include "platform/rt/partial_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "platform/rt/tests/scratch.h"

namespace ov::rt {
namespace {

namespace fs = std::filesystem;

std::set<std::string> names(const std::string& folder) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) out.insert(e.path().filename().string());
  return out;
}

void touch(const std::string& path) { std::ofstream(path) << "kept"; }

// A child makes a partial of `target`, writes into it and is killed before it finishes.
std::string killedWriter(const std::string& target) {
  int pipeFds[2];
  EXPECT_EQ(::pipe(pipeFds), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    std::string path;
    const int fd = makePartial(target, path);
    if (fd >= 0) (void)!::write(fd, "half", 4);
    path += "\n";
    (void)!::write(pipeFds[1], path.data(), path.size());
    ::pause();
    ::_exit(0);
  }
  ::close(pipeFds[1]);
  std::string path;
  char c;
  while (::read(pipeFds[0], &c, 1) == 1 && c != '\n') path += c;
  ::close(pipeFds[0]);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  return path;
}

TEST(PartialFile, KilledWritersPartialGoesAtTheNextWriteOnlyItsOwn) {
  testing::Scratch scratch;
  const std::string target = scratch.path("b.zip");
  touch(target);
  const std::string left = killedWriter(target);
  ASSERT_FALSE(left.empty());
  ASSERT_TRUE(fs::exists(left)) << "the killed writer left its partial";
  EXPECT_EQ(fs::path(left).filename().string().rfind("b.zip.ov-partial-", 0), 0u) << left;
  // A zip writer's own temporary beside the partial goes too.
  touch(left + ".Ab12Cd");
  // Names a user may give, near ours: never ours to remove.
  const std::set<std::string> users = {"b.zip.backup", "b.zip.Ab12Cd", "b.zip.ov-partial-notes",
                                       "b.zip.ov-partial-elsewhere-999999999-Ab12Cd",
                                       "c.zip" + fs::path(left).filename().string().substr(5),
                                       fs::path(left).filename().string() + "x"};
  for (const auto& n : users) touch(scratch.path(n));
  // A partial of this (running) process stays.
  std::string mine;
  const int fd = makePartial(target, mine);
  ASSERT_GE(fd, 0);
  ::close(fd);

  std::set<std::string> want = users;
  want.insert("b.zip");
  want.insert(fs::path(mine).filename().string());
  EXPECT_EQ(names(scratch.root()), want);
  EXPECT_EQ(sweepPartials(target), 0);
  EXPECT_EQ(names(scratch.root()), want);
}

TEST(PartialFile, LongNamesFitAndAreFound) {
  testing::Scratch scratch;
  // 240 bytes of two-byte letters: the cut must not split one.
  std::string name;
  while (name.size() < 240) name += "\xc3\xa9";
  const std::string target = scratch.path(name);
  const std::string left = killedWriter(target);
  ASSERT_FALSE(left.empty()) << "a partial fits beside a long name";
  const std::string base = fs::path(left).filename().string();
  EXPECT_LE(base.size() + 7, 255u);
  EXPECT_EQ(base.find(".ov-partial-") % 2, 0u) << "cut between letters";
  EXPECT_EQ(sweepPartials(target), 1);
  EXPECT_FALSE(fs::exists(left));
}

// One look at a folder for a writer of many files: the partials of ended writers go whatever
// their target, and nothing else.
TEST(PartialFile, AFolderSweepTakesEveryEndedWritersPartialOnly) {
  testing::Scratch scratch;
  const std::string a = killedWriter(scratch.path("a.txt"));
  const std::string b = killedWriter(scratch.path("b.bin"));
  ASSERT_TRUE(fs::exists(a) && fs::exists(b));
  std::string mine;
  const int fd = makePartialUnswept(scratch.path("c.txt"), mine);
  ASSERT_GE(fd, 0);
  ::close(fd);
  const std::set<std::string> users = {"a.txt", "a.txt.ov-partial-notes", "x.ov-partial-elsewhere-999999999-Ab12Cd"};
  for (const auto& n : users) touch(scratch.path(n));
  EXPECT_EQ(sweepFolderPartials(scratch.root()), 2);
  std::set<std::string> want = users;
  want.insert(fs::path(mine).filename().string());
  EXPECT_EQ(names(scratch.root()), want);
}

}  // namespace
}  // namespace ov::rt
