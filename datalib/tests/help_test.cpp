// The manual's pages by help id, in the "help" folder the build puts beside the programs.
#include "datalib/help.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "platform/rt/process.h"

using namespace ov;
namespace fs = std::filesystem;

namespace {

std::string readAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Every help id the programs' windows can carry, read from their sources: the procedure names
// windows are made with (a literal or either side of a choice; by the window manager or the
// records base's window, list and form), the ids windows set for themselves and the ids the Help
// menus and buttons ask for, with the file each comes from.
std::map<std::string, std::string> helpIdsInTheSources() {
  const std::regex patterns[] = {
      std::regex(R"((?:WindowManager|RecordWindow|RecordList|RecordForm)\(\s*"([^"]+)\")"),
      std::regex(R"((?:WindowManager|RecordWindow)\(\s*\w+(?:\.\w+)?\s*\?\s*"([^"]+)\"\s*:\s*"([^"]+)\")"),
      std::regex(R"((?:ProcessWindow|SimpleDialog)\s+\w+\(\s*"([^"]+)\")"),
      std::regex(R"(ReportRun\(\s*"([^"]+)\")"),
      std::regex(R"(setHelpId\([^,]+,\s*"([^"]+)\"\))"),
      std::regex(R"(ShowHelp\(\s*"([^"]+)\")"),
      std::regex(R"(return\s+"(TemplateTokenAsk\w*)\")"),  // the template questions' procedures
  };
  std::map<std::string, std::string> ids;
  for (const auto& e : fs::recursive_directory_iterator(OV_SOURCE_DIR)) {
    if (!e.is_regular_file() || (e.path().extension() != ".cpp" && e.path().extension() != ".h")) continue;
    // Where the sources lie does not count: only the folders inside them (build trees included).
    const std::string path = "/" + fs::relative(e.path(), OV_SOURCE_DIR).string();
    if (path.starts_with("/build") || path.find("/tests/") != std::string::npos ||
        path.find("/bench/") != std::string::npos || path.find("/e2e/") != std::string::npos ||
        path.find("/fuzz/") != std::string::npos || path.find("/testing/") != std::string::npos)
      continue;
    const std::string text = readAll(e.path());
    for (const std::regex& re : patterns)
      for (auto m = std::sregex_iterator(text.begin(), text.end(), re); m != std::sregex_iterator(); ++m)
        for (size_t g = 1; g < m->size(); ++g)
          if ((*m)[g].matched) ids.emplace((*m)[g].str(), path.substr(1));
  }
  return ids;
}

}  // namespace

TEST(Help, PagesAreFoundByHelpIdWithTheContentsForTheRest) {
  const std::string folder = files::HelpFolder();
  ASSERT_EQ(folder, rt::programFolder() + "/help") << "the build puts the manual beside the programs";
  struct Case {
    const char* id;
    const char* page;
  } cases[] = {
      {"", "index.html"},
      {"Main", "Main.html"},
      {"UpdateScripting", "UpdateScripting.html"},
      {"UpdateScripting:GetAction", "UpdateScripting.html"},  // a window of the procedure
      {"BrowseScriptWizards", "BrowseScriptWizards.html"},
      {"BrowseToDoList", "ToDo.html"},                  // windows that share a topic's page
      {"UpdateSchedule:ExceptionsWindow", "Exceptions.html"},  // its own topic before its procedure's
      {"ViewAscii:Log", "EventLog.html"},               // the procedure's topic
      {"ViewAscii:ScriptKeys", "ScriptText.html"},
      {"HelpIndex", "HelpIndex.html"},  // the Help menus' index, search and how-to pages
      {"HelpSearch", "HelpSearch.html"},
      {"HowToUseHelp", "HowToUseHelp.html"},
      {"About", "index.html"},
      {"NoSuchWindow", "index.html"},
      {"../help/Main", "index.html"},  // an id is a name, never a path
      {"/etc/passwd", "index.html"},
      {"Main/../../x", "index.html"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const std::string page = files::HelpPage(c.id);
    EXPECT_EQ(page, folder + "/" + c.page);
    EXPECT_TRUE(fs::is_regular_file(page));
  }
}

// F1 and every Help menu item and button: each window of the programs has a page of its own
// topic; only the About boxes open the contents.
TEST(Help, EveryWindowOfTheProgramsHasAPage) {
  const std::string contents = files::HelpPage("");
  const std::map<std::string, std::string> ids = helpIdsInTheSources();
  ASSERT_GT(ids.size(), 80u) << "the sources were read";
  for (const char* known : {"Main", "UpdateSchedule", "BrowseContacts", "Setup", "FTPAction", "Archiver"})
    EXPECT_TRUE(ids.count(known)) << known << " is found among the windows";
  const std::set<std::string> toContents = {"About"};
  for (const auto& [id, file] : ids) {
    SCOPED_TRACE(id + " (" + file + ")");
    const std::string page = files::HelpPage(id);
    EXPECT_TRUE(fs::is_regular_file(page)) << page;
    if (!toContents.count(id)) { EXPECT_NE(page, contents) << "the window opens only the contents"; }
  }
}

// Every link and picture of the manual leads to a page (and a place on it) that exists, and the
// contents page leads to every page.
TEST(Help, EveryLinkOfTheManualResolves) {
  const fs::path folder = files::HelpFolder();
  const std::regex link(R"re((?:href|src)="([^"]*)")re");
  const std::regex anchor(R"re(\bid="([^"]+)")re");
  std::set<std::string> pages, linkedFromContents;
  for (const auto& e : fs::directory_iterator(folder))
    if (e.path().extension() == ".html") pages.insert(e.path().filename().string());
  ASSERT_GT(pages.size(), 25u);
  for (const std::string& page : pages) {
    SCOPED_TRACE(page);
    const std::string text = readAll(folder / page);
    EXPECT_NE(text.find("<title>"), std::string::npos);
    for (auto m = std::sregex_iterator(text.begin(), text.end(), link); m != std::sregex_iterator(); ++m) {
      const std::string target = (*m)[1].str();
      if (target.starts_with("http:") || target.starts_with("https:") || target.starts_with("mailto:")) continue;
      ASSERT_FALSE(target.empty());
      const size_t hash = target.find('#');
      const std::string file = hash == std::string::npos ? target : target.substr(0, hash);
      const fs::path linked = file.empty() ? folder / page : folder / file;
      ASSERT_TRUE(fs::is_regular_file(linked)) << "link to " << target;
      EXPECT_EQ(linked.parent_path(), folder) << target << " stays in the manual";
      if (page == "index.html") linkedFromContents.insert(linked.filename().string());
      if (hash != std::string::npos) {
        const std::string there = readAll(linked);
        bool found = false;
        for (auto a = std::sregex_iterator(there.begin(), there.end(), anchor); a != std::sregex_iterator(); ++a)
          found = found || (*a)[1].str() == target.substr(hash + 1);
        EXPECT_TRUE(found) << "no place " << target;
      }
    }
  }
  for (const std::string& page : pages)
    if (page != "index.html") { EXPECT_TRUE(linkedFromContents.count(page)) << page << " is not on the contents page"; }
}
