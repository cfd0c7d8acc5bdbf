// What a program's start does with the stage folders of restores in its data folder: a restore
// that still extracts keeps its stage, a stage left without moves goes, and a journal that cannot
// be read keeps every program from starting on a folder that may hold two states.
#include "datalib/restore_journal.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "datalib/startup.h"
#include "datalib/tests/data_folder.h"
#include "platform/rt/command_line.h"
#include "platform/ui/testing/driver.h"
#include "platform/ui/testing/scripted_host.h"

namespace ov::files {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> stages(const fs::path& folder) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(folder))
    if (e.path().filename().string().starts_with(".qmtback-")) out.push_back(e.path().filename().string());
  return out;
}

TEST(RestoreJournal, AStartLeavesARunningRestoreAloneAndRemovesWhatAnEndedOneLeft) {
  testing::DataFolder dir;
  const std::string folder = dir.data().string();
  bool usable = false;
  {
    RestoreStage running(folder);
    ASSERT_TRUE(running.make());
    std::ofstream(running.incoming() + "/RO97.ZEZ") << "being extracted";
    EXPECT_TRUE(settleRestores(folder, usable).empty());
    EXPECT_TRUE(usable);
    EXPECT_EQ(stages(dir.data()).size(), 1u) << "the stage of a restore that runs is its own";
  }
  EXPECT_TRUE(stages(dir.data()).empty()) << "a restore that ends takes its stage with it";

  // What a killed restore left before its moves began (and a stage of an older build) goes,
  // without a word: nothing in the folder was changed.
  fs::create_directories(dir.data() / ".qmtback-k1Lled" / "new");
  std::ofstream(dir.data() / ".qmtback-k1Lled" / "new" / "RO97.ZEZ") << "half extracted";
  fs::create_directories(dir.data() / ".qmtback-old-Ab12Cd");
  EXPECT_TRUE(settleRestores(folder, usable).empty());
  EXPECT_TRUE(usable);
  EXPECT_TRUE(stages(dir.data()).empty());
}

TEST(RestoreJournal, AJournalThatCannotBeReadKeepsTheProgramsFromStarting) {
  ui::test::application();
  testing::DataFolder dir;
  detail::resetStartupForTest();
  rt::setCommandLine("ov98");
  std::ofstream(dir.data() / "notes.txt") << "a file of the folder";
  fs::create_directories(dir.data() / ".qmtback-Ab12Cd" / "new");
  std::ofstream(dir.data() / ".qmtback-Ab12Cd" / "journal") << "OVRESTORE 1\nX 12 34 a b\n";  // cut off
  ui::test::ScriptedHost host;
  for (const bool offerRepair : {true, false}) {
    host.expectMessage("The program cannot start: the data folder is not whole.", ui::BUTTON::Ok);
    EXPECT_FALSE(CheckDataFile(offerRepair));
  }
  ASSERT_EQ(host.messages().size(), 2u);
  EXPECT_NE(host.messages()[0].text.find(".qmtback-Ab12Cd/journal cannot be read"), std::string::npos)
      << host.messages()[0].text;
  EXPECT_TRUE(fs::exists(dir.data() / ".qmtback-Ab12Cd" / "journal")) << "what it holds is kept for the user";
  detail::resetStartupForTest();
}

}  // namespace
}  // namespace ov::files
