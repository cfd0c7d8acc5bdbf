#include "platform/rt/file_replacement.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "platform/rt/tests/scratch.h"

namespace ov::rt {
namespace {

namespace fs = std::filesystem;

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::set<std::string> names(const std::string& folder) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) out.insert(e.path().filename().string());
  return out;
}

bool writeWhole(const std::string& target, const std::string& text, std::string* error = nullptr) {
  FileReplacement f(target);
  const bool ok = f.open() && f.write(text.data(), text.size()) && f.commit();
  if (error) *error = f.error();
  return ok;
}

// A target reached through symbolic links is written as "> target" would reach it: the file at
// the end of the links gets the text, and every link stays a link to where it led.
TEST(FileReplacement, WritesThroughSymbolicLinks) {
  testing::Scratch scratch;
  fs::create_directories("real");
  std::ofstream("real/kept.csv") << "old";
  ::chmod("real/kept.csv", 0640);
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> links;  // link -> what it holds
    const char* target;
    const char* lands;  // the regular file that holds the text afterwards
  };
  const Case kCases[] = {
      {"a link to a file", {{"out.csv", "real/kept.csv"}}, "out.csv", "real/kept.csv"},
      {"a relative link to a name not made yet", {{"real/new.csv", "made.csv"}}, "real/new.csv", "real/made.csv"},
      {"an absolute link through a second link",
       {{"first.csv", scratch.path("second.csv")}, {"second.csv", "real/third.csv"}},
       "first.csv",
       "real/third.csv"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    for (const auto& [link, to] : c.links) ASSERT_EQ(::symlink(to.c_str(), link.c_str()), 0) << link;
    std::string error;
    ASSERT_TRUE(writeWhole(c.target, std::string("text of ") + c.name, &error)) << error;
    EXPECT_EQ(readAll(c.lands), std::string("text of ") + c.name);
    for (const auto& [link, to] : c.links) {
      EXPECT_TRUE(fs::is_symlink(link)) << link << " stays a link";
      EXPECT_EQ(fs::read_symlink(link).string(), to);
    }
    for (const auto& [link, to] : c.links) fs::remove(link);
  }
  EXPECT_EQ(fs::status("real/kept.csv").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read)
      << "the file keeps its permissions";
  EXPECT_EQ(names("real"), (std::set<std::string>{"kept.csv", "made.csv", "third.csv"})) << "no partial stays";

  // Links that go round in a circle, and a link to a folder, are refused; nothing is made.
  ASSERT_EQ(::symlink("loop-b", "loop-a"), 0);
  ASSERT_EQ(::symlink("loop-a", "loop-b"), 0);
  ASSERT_EQ(::symlink("real", "folder-link"), 0);
  for (const char* target : {"loop-a", "folder-link"}) {
    std::string error;
    EXPECT_FALSE(writeWhole(target, "x", &error)) << target;
    EXPECT_EQ(error.rfind(std::string("Cannot write ") + target + ": ", 0), 0u) << error;
    EXPECT_TRUE(fs::is_symlink(target));
  }
  EXPECT_EQ(names("real"), (std::set<std::string>{"kept.csv", "made.csv", "third.csv"}));
}

// A named pipe is written into (the reader gets the text) and stays a pipe, also through a link;
// one that no program reads is refused at once with the reason. A character device is written
// into as it stands.
TEST(FileReplacement, WritesIntoNamedPipesAndDevicesWithoutReplacingThem) {
  testing::Scratch scratch;
  ASSERT_EQ(::mkfifo("pipe", 0600), 0);
  ASSERT_EQ(::symlink("pipe", "pipe-link"), 0);
  for (const char* target : {"pipe", "pipe-link"}) {
    SCOPED_TRACE(target);
    const int reader = ::open("pipe", O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    const std::string text(5000, 'p');
    std::string error;
    ASSERT_TRUE(writeWhole(target, text, &error)) << error;
    std::string got;
    char buf[4096];
    for (ssize_t n; (n = ::read(reader, buf, sizeof buf)) > 0;) got.append(buf, static_cast<size_t>(n));
    ::close(reader);
    EXPECT_EQ(got, text);
    struct stat st {};
    ASSERT_EQ(::lstat("pipe", &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the pipe stays a pipe";
  }

  std::string error;
  EXPECT_FALSE(writeWhole("pipe", "nobody reads", &error));
  EXPECT_EQ(error, "Cannot write pipe: no program reads from this named pipe");
  struct stat st {};
  ASSERT_EQ(::lstat("pipe", &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));

  // A reader that leaves before the text is in: the write fails with a word, and the program
  // goes on (no SIGPIPE ends it).
  {
    const int reader = ::open("pipe", O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    FileReplacement f("pipe");
    ASSERT_TRUE(f.open()) << f.error();
    ::close(reader);
    const std::string text(100000, 'q');
    ASSERT_TRUE(f.write(text.data(), text.size()));
    EXPECT_FALSE(f.commit());
    EXPECT_EQ(f.error(), "Cannot write pipe: the program reading from this named pipe stopped reading");
  }

  ASSERT_TRUE(writeWhole("/dev/null", "into nothing", &error)) << error;
  ASSERT_EQ(::stat("/dev/null", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
  EXPECT_EQ(names("."), (std::set<std::string>{"pipe", "pipe-link"})) << "nothing else is made";
}

}  // namespace
}  // namespace ov::rt
