/*
 * Tests the store of saved queries and the window that lists them. The store is a JSON file below
 * XDG_CONFIG_HOME with one list of queries per file label, read by readSavedQueries and altered by
 * changeSavedQueries. TC_QWIZARD shows the list, opens the wizard and a description window from
 * it, and hands back the chosen query. The fixture points the variable at a temporary directory
 * before a test and restores it afterwards, so the user's own store is not touched.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/libs/query_wizard/query_wizard.h"
#include "platform/rt/record.h"
#include "platform/ui/event.h"
#include "platform/ui/host.h"
#include "platform/ui/testing/driver.h"
#include "platform/ui/testing/list_driver.h"
#include "platform/ui/testing/scripted_host.h"

namespace ov::qwizard {
namespace {

namespace fs = std::filesystem;
using ui::test::Driver;
using ui::test::ListDriver;
using ui::test::runScript;
using ui::test::ScriptedHost;
using ui::test::WindowDriver;
using Rows = std::vector<std::string>;

std::string record(const std::vector<std::string>& fields) {
  std::string s;
  // The field's end mark is added even after an empty string, so the trailing empty fields are
  // counted.
  for (const std::string& f : fields) s += f + "\xA6";
  return s + "\xAB";
}

std::string readFile(const fs::path& p) {
  // Binary mode keeps the bytes as they are, so the damaged store can be compared exactly. A file
  // that cannot be opened reads as an empty text.
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void writeFile(const fs::path& p, const std::string& text) {
  // A test may write the store before the library has made its directory. The stream is a
  // temporary, so the file is closed by the end of the next statement.
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

class SavedQueries : public ::testing::Test {
 protected:
  void SetUp() override {
    SetQueryWizardTexts();
    // The process number keeps test runs side by side apart; the removal below clears what an
    // earlier process of the same number may have left.
    m_dir = fs::temp_directory_path() / ("ov_saved_queries_" + std::to_string(::getpid()));
    fs::remove_all(m_dir);
    // Copied into a string at once, because the setenv that follows may invalidate the pointer
    // getenv gave.
    if (const char* old = std::getenv("XDG_CONFIG_HOME")) m_oldConfig = old;
    ::setenv("XDG_CONFIG_HOME", m_dir.c_str(), 1);
    // The label TASKS is also the key under which the window tests find their saved queries.
    ASSERT_EQ(loadFields(record({"Category", "0", "T:Category", "@s20", "20", "1", "1", "", ""}) +
                             record({"Count", "0", "T:Count", "@n5", "4", "2", "1", "", ""}),
                         "TASKS", fields),
              code::None);
  }
  void TearDown() override {
    // An empty copy means the variable was unset (or empty) before, and it is then removed rather
    // than set to an empty text.
    if (m_oldConfig.empty())
      ::unsetenv("XDG_CONFIG_HOME");
    else
      ::setenv("XDG_CONFIG_HOME", m_oldConfig.c_str(), 1);
    fs::remove_all(m_dir);
  }
  // Must match the path the library builds from the variable, since tests write to it and inspect
  // it directly.
  fs::path store() const { return m_dir / "orvane" / "queries.json"; }

  QueryFields fields;
  fs::path m_dir;
  std::string m_oldConfig;
};

// On the wizard's query page: one condition through the field, operation and value pages.
void addCondition(WindowDriver& w, const char* field, const char* op, const char* value) {
  w.press("?And");
  w.choose("?Field", field);
  w.press("?Next");
  w.choose("?Operation", op);
  w.press("?Next");
  w.type("?Value", value);
  // The last Next takes the condition and returns to the query page, so Finish can follow.
  w.press("?Next");
}

TEST_F(SavedQueries, TheStoreKeepsEachLabelsQueriesInOrderAndLeavesADamagedFileAlone) {
  std::vector<SavedQuery> read;
  EXPECT_TRUE(readSavedQueries("TASKS", read));  // no file yet: none
  EXPECT_TRUE(read.empty());
  // With mask 022 a file made with the usual mode would be readable by others (0644), so the
  // permissions checked below must come from the library. The old mask is put back before the
  // assertion, which would leave the function on failure.
  const mode_t mask = ::umask(022);
  const bool made = changeSavedQueries("TASKS", [](auto& q) { q.push_back({"Work", "(T:Count>3)"}); });
  ::umask(mask);
  ASSERT_TRUE(made);
  // The queries' values are the user's texts: the store is the user's alone, whatever the umask.
  EXPECT_EQ(fs::status(store()).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  // The quotes and the line break test the escaping in JSON, and the second label shows that
  // writing one list leaves the other as it was.
  ASSERT_TRUE(changeSavedQueries("OTHER", [](auto& q) { q.push_back({"Home \"quoted\"\nline", "a='x'"}); }));
  ASSERT_TRUE(changeSavedQueries("TASKS", [](auto& q) { q.push_back({"Zero", "(T:Count=0)"}); }));
  ASSERT_TRUE(readSavedQueries("TASKS", read));
  EXPECT_EQ(read, (std::vector<SavedQuery>{{"Work", "(T:Count>3)"}, {"Zero", "(T:Count=0)"}}));
  ASSERT_TRUE(readSavedQueries("OTHER", read));
  EXPECT_EQ(read, (std::vector<SavedQuery>{{"Home \"quoted\"\nline", "a='x'"}}));
  ASSERT_TRUE(changeSavedQueries("OTHER", [](auto& q) { q.clear(); }));
  ASSERT_TRUE(readSavedQueries("OTHER", read));
  EXPECT_TRUE(read.empty());

  // Four kinds of damage: JSON cut off, an object where the list belongs, a list at the top level,
  // and a description that is a number.
  for (const std::string& damaged : {std::string("{\"TASKS\": [{\"description\": \"Work\""),
                                    std::string("{\"TASKS\": {\"description\": \"Work\"}}"),
                                    std::string("[1, 2]"), std::string("{\"TASKS\": [{\"description\": 5}]}")}) {
    writeFile(store(), damaged);
    std::string error;
    EXPECT_FALSE(readSavedQueries("TASKS", read, &error)) << damaged;
    EXPECT_NE(error.find("queries.json is damaged"), std::string::npos) << error;
    // A change has to read the old content first, so it fails too and the file keeps its bytes.
    EXPECT_FALSE(changeSavedQueries("TASKS", [](auto& q) { q.push_back({"New", "x"}); }, &error)) << damaged;
    EXPECT_EQ(readFile(store()), damaged) << "nothing written over a damaged store";
  }
}

TEST_F(SavedQueries, NewSavesTheWizardsQueryUnderItsDescriptionAndSelectRunsIt) {
  // This query is in use but not saved, which is why Custom Query... is highlighted when the
  // window opens.
  std::string text = "(T:Count>0)";
  bool selected = false;
  ScriptedHost host;
  runScript([&](Driver& d) {
    d.later([&] { selected = TC_QWIZARD(fields, text); });
    WindowDriver q = d.waitWindow("SavedQueries");
    EXPECT_EQ(q.title(), "Queries");
    ListDriver list(d, q, "?Queries");
    EXPECT_EQ(list.texts(1), (Rows{"All Records", "Custom Query..."}));
    EXPECT_EQ(q.choice("?Queries"), 2) << "Custom Query... is highlighted";
    EXPECT_FALSE(q.enabled("?Change"));
    EXPECT_FALSE(q.enabled("?Delete"));

    q.press("?New");
    WindowDriver wizard = d.waitWindow("QueryWizard");
    ListDriver elements(d, wizard, "?Elements");
    EXPECT_EQ(elements.texts(1), (Rows{"(New Query)"})) << "a new query starts empty";
    addCondition(wizard, "Category", "Is Equal To", "Work");
    wizard.press("?Finish");
    WindowDriver desc = d.waitWindow("QueryDescription");
    EXPECT_EQ(desc.title(), "Add New Query");
    EXPECT_EQ(desc.text("?Help"), "Enter a description for the new query.");
    desc.press("?Cancel");  // back to the wizard, the conditions kept
    // The window is waited for anew after the description window, and the list driver is made
    // again for it.
    wizard = d.waitWindow("QueryWizard");
    ListDriver again(d, wizard, "?Elements");
    EXPECT_EQ(again.texts(1), (Rows{"Category Is Equal To \"Work\""}));
    wizard.press("?Finish");
    desc = d.waitWindow("QueryDescription");
    // The refusal shows in the window staying open and in the single beep counted at the end.
    desc.press("?OK");  // no description: refused
    EXPECT_TRUE(desc.isOpen());
    desc.type("?Description", "Work tasks");
    desc.press("?OK");
    d.waitClosed(desc);
    // Lets the pending events run, so the list is filled with the new query before it is read.
    d.settle();
    EXPECT_EQ(list.texts(1), (Rows{"All Records", "Custom Query...", "Work tasks"}));
    // The two fixed rows come first, so the first saved query is row 3, and a new query is
    // highlighted once saved.
    EXPECT_EQ(q.choice("?Queries"), 3);
    EXPECT_TRUE(q.enabled("?Change"));
    q.press("?Select");
    d.waitClosed(q);
  });
  EXPECT_TRUE(selected);
  EXPECT_EQ(text, "(UPPER(T:Category)=UPPER('Work'))");
  EXPECT_EQ(host.beeps(), 1);
  std::vector<SavedQuery> saved;
  ASSERT_TRUE(readSavedQueries("TASKS", saved));
  EXPECT_EQ(saved, (std::vector<SavedQuery>{{"Work tasks", "(UPPER(T:Category)=UPPER('Work'))"}}));
}

TEST_F(SavedQueries, ChangeAndDeleteActOnTheHighlightedQuery) {
  ASSERT_TRUE(changeSavedQueries("TASKS", [](auto& q) {
    q.push_back({"Many", "(T:Count>3)"});
    q.push_back({"None", "(T:Count=0)"});
  }));
  // The same text as the second saved query, so the window opens on row 4: two fixed rows and then
  // the second query.
  std::string text = "(T:Count=0)";
  bool selected = true;
  ScriptedHost host;
  runScript([&](Driver& d) {
    d.later([&] { selected = TC_QWIZARD(fields, text); });
    WindowDriver q = d.waitWindow("SavedQueries");
    ListDriver list(d, q, "?Queries");
    EXPECT_EQ(q.choice("?Queries"), 4) << "the query in use is highlighted";
    list.select(3);
    q.press("?Change");
    WindowDriver wizard = d.waitWindow("QueryWizard");
    ListDriver elements(d, wizard, "?Elements");
    EXPECT_EQ(elements.texts(1), (Rows{"Count Is Greater Than 3"}));
    // The wizard was opened on the saved query, so the new condition is joined to it by AND.
    addCondition(wizard, "Category", "Begins With", "A");
    wizard.press("?Finish");
    WindowDriver desc = d.waitWindow("QueryDescription");
    EXPECT_EQ(desc.title(), "Change Existing Query");
    EXPECT_EQ(desc.text("?Description"), "Many");
    desc.type("?Description", "Many A");
    desc.press("?OK");
    d.waitClosed(desc);
    d.settle();
    // The changed query keeps its place in the list under its new description.
    EXPECT_EQ(list.texts(1), (Rows{"All Records", "Custom Query...", "Many A", "None"}));

    list.select(4);
    q.press("?Delete");
    // Deleting goes through the description window too, which shows what is about to go and waits
    // for OK.
    desc = d.waitWindow("QueryDescription");
    EXPECT_EQ(desc.title(), "Delete Saved Query");
    EXPECT_EQ(desc.text("?Description"), "None");
    desc.press("?OK");
    d.waitClosed(desc);
    d.settle();
    EXPECT_EQ(list.texts(1), (Rows{"All Records", "Custom Query...", "Many A"}));
    q.press("?Close");
    d.waitClosed(q);
  });
  EXPECT_FALSE(selected) << "Close gives up the request";
  EXPECT_EQ(text, "(T:Count=0)");
  std::vector<SavedQuery> saved;
  ASSERT_TRUE(readSavedQueries("TASKS", saved));
  // Changes are stored as they are made: closing the list gives up the request but does not undo
  // them.
  EXPECT_EQ(saved, (std::vector<SavedQuery>{
                       {"Many A", "(T:Count>3) AND (INSTRING(UPPER('A'),UPPER(T:Category),1,1)=1)"}}));
}

// A saved query naming a field that is gone (renamed, or not offered where it is used now) is
// refused with the reason, and the request stays open; All Records clears the query.
TEST_F(SavedQueries, AQueryNamingAFieldThatIsGoneIsNoLongerValid) {
  // As another program, or an older list, left the file.
  writeFile(store(), R"json({"TASKS": [{"description": "Old", "query": "(T:Priority>2)"},
                                   {"description": "Fine", "query": "(T:Count>2)"}]})json");
  std::string text = "(T:Count>1)";
  bool selected = false;
  ScriptedHost host;
  // The first message answers Select, the second comes when Change opens the same query in the
  // wizard.
  host.expectMessage("You must edit the query and fix the problems", ui::BUTTON::Ok);
  host.expectMessage("You should go through the query", ui::BUTTON::Ok);  // Change opens it in the wizard
  runScript([&](Driver& d) {
    d.later([&] { selected = TC_QWIZARD(fields, text); });
    WindowDriver q = d.waitWindow("SavedQueries");
    ListDriver list(d, q, "?Queries");
    list.select(3);
    q.press("?Select");
    d.settle();
    EXPECT_TRUE(q.isOpen()) << "a query no longer valid is not run";
    q.press("?Change");
    WindowDriver wizard = d.waitWindow("QueryWizard");
    wizard.press("?Cancel");
    d.waitClosed(wizard);
    // All Records counts as a selection: the call returns true with an empty query, whereas Close
    // returns false.
    list.select(1);
    q.press("?Select");
    d.waitClosed(q);
  });
  // Asserted, not just expected, because the next line reads the first message.
  ASSERT_EQ(host.messages().size(), 2u);
  EXPECT_EQ(host.messages()[0].title, "Query No Longer Valid");
  EXPECT_TRUE(selected);
  EXPECT_EQ(text, "") << "All Records";

  // The same query is valid where the record it filters holds the name.
  struct Rec {
    int32_t Priority = 0;
  } rec;
  // Priority is the sole member of Rec, so its offset is 0.
  const rt::FieldDesc recFields[] = {{"T:Priority", rt::FieldType::Long, 4, 0, 0}};
  const rt::RecordDesc recDesc{"T", recFields, 4};
  fields.allowRecord(recDesc, &rec);
  EXPECT_TRUE(fields.check("(T:Priority>2)"));
}

}  // namespace
}  // namespace ov::qwizard
