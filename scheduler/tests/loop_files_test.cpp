// The file list of a "Start Loop" over files: which files it takes, under which names, in which
// order.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "scheduler/detail/handlers.h"
#include "scheduler/tests/script_fixture.h"
#include "scheduler/variables.h"

namespace ov::scheduler {
namespace {

namespace fs = std::filesystem;
using testing::ScriptFixture;

class LoopFiles : public ScriptFixture {
 protected:
  void write(const std::string& name, const std::string& text) {
    fs::create_directories(dir() / "in");
    std::ofstream(dir() / "in" / name, std::ios::binary) << text;
  }
  // The full names the loop takes, one at a time, with each file's size.
  std::vector<std::string> taken() {
    std::vector<std::string> out;
    detail::LoopFileEntry f;
    while (detail::TakeLoopFile(f)) out.push_back(f.name + " " + std::to_string(int64_t(f.size)));
    return out;
  }
};

// The files come in byte order of their full names (capitals first), each once: a link beside
// its file is that file, taken once; the pattern's variables are expanded; a second list takes
// the place of the first; an empty one ends the loop at once.
TEST_F(LoopFiles, EachFileOnceInOrderOfItsFullName) {
  write("b.txt", "bb");
  write("a.txt", "a");
  write("B.txt", "BBB");
  write("a b.txt", "ab  ");
  write("c.log", "not named");
  ASSERT_EQ(::symlink("a.txt", (dir() / "in" / "link.txt").c_str()), 0);
  SetVariable((dir() / "in").string(), "FOLDER");
  const std::string in = fs::canonical(dir() / "in").string() + "/";

  detail::ListLoopFiles("[FOLDER]/*.txt");
  EXPECT_EQ(taken(), (std::vector<std::string>{in + "B.txt 3", in + "a b.txt 4", in + "a.txt 1", in + "b.txt 2"}));
  EXPECT_EQ(taken(), std::vector<std::string>{}) << "each file is taken once";

  detail::ListLoopFiles("[FOLDER]/*.txt");
  detail::LoopFileEntry first;
  ASSERT_TRUE(detail::TakeLoopFile(first));
  EXPECT_EQ(first.name, in + "B.txt");
  detail::ListLoopFiles("[FOLDER]/b*");
  EXPECT_EQ(taken(), std::vector<std::string>{in + "b.txt 2"}) << "a new list replaces what was left";

  detail::ListLoopFiles("[FOLDER]/*.none");
  EXPECT_EQ(taken(), std::vector<std::string>{});
}

// A name that ends in blanks is a name of its own: its file is taken as well as the file without
// them, each under its own name.
TEST_F(LoopFiles, ANameEndingInBlanksIsAFileOfItsOwn) {
  write("a.txt", "a");
  write("a.txt ", "blank");
  write("a.txt  ", "blanks");
  const std::string in = fs::canonical(dir() / "in").string() + "/";
  detail::ListLoopFiles((dir() / "in").string() + "/a.txt*");
  EXPECT_EQ(taken(), (std::vector<std::string>{in + "a.txt 1", in + "a.txt  5", in + "a.txt   6"}));
}

}  // namespace
}  // namespace ov::scheduler
