/*
 * Drives the query wizard's window by script and checks the query text it leaves behind. Each test
 * hands runQueryWizard to the driver with later, waits for the window, works its controls by name,
 * and waits for it to close before the text is compared. Message boxes are answered by the
 * scripted host, so the expected ones are announced before the script runs. The fixture supplies
 * the standard texts and one field table, and the tests rely on that table's order.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/libs/query_wizard/query_wizard.h"
#include "platform/ui/event.h"
#include "platform/ui/host.h"
#include "platform/ui/testing/driver.h"
#include "platform/ui/testing/list_driver.h"
#include "platform/ui/testing/scripted_host.h"

namespace ov::qwizard {
namespace {

using ui::test::Driver;
using ui::test::ListDriver;
using ui::test::runScript;
using ui::test::ScriptedHost;
using ui::test::WindowDriver;

std::string record(const std::vector<std::string>& fields) {
  std::string s;
  // Every field is ended, not just separated, so empty fields at the end still count towards the
  // nine.
  for (const std::string& f : fields) s += f + "\xA6";
  return s + "\xAB";
}

// The order matters to the tests: Count is index 2 in a Condition but choice 3 in the window's
// list, which counts from one. Two fields share the label Date on purpose. EXPECT is used because
// gtest's ASSERT macros need a function returning void.
QueryFields testFields() {
  QueryFields fields;
  EXPECT_EQ(loadFields(record({"Category", "0", "T:Category", "@s20", "20", "1", "1", "", ""}) +
                           record({"Keep", "0", "T:Keep", "@n3", "1", "2", "2", "", "Keep it"}) +
                           record({"Count", "0", "T:Count", "@n5", "4", "2", "1", "", ""}) +
                           record({"Type", "0", "T:Type", "@s20", "20", "1", "3", "", "Once|Every..."}) +
                           record({"Date", "0", "T:Date", "@d2", "4", "2", "1", "", ""}) +
                           record({"Date", "0", "T:Other", "@d2", "4", "2", "1", "", ""}),
                       "T", fields),
            code::None);
  return fields;
}

// On the query page: adds one condition through the field, operation and value pages.
void addCondition(WindowDriver& w, const char* button, const char* field, const char* op, const char* value = nullptr) {
  w.press(button);
  w.choose("?Field", field);
  w.press("?Next");
  w.choose("?Operation", op);
  w.press("?Next");
  // Without a value the helper stops after the second Next. For a flag's operation that is the
  // query page again; for a choice field it is the value page, and the caller presses Next itself.
  if (value) {
    w.type("?Value", value);
    w.press("?Next");
  }
}

class QueryWizardWindow : public ::testing::Test {
 protected:
  // Controls, rows and messages are matched by their wording, so each test starts from the
  // standard texts.
  void SetUp() override { SetQueryWizardTexts(); }
  QueryFields fields = testFields();
  ScriptedHost host;
};

TEST_F(QueryWizardWindow, BuildsConditionsJoinedByAndAndOr) {
  std::string text = "(T:Keep<>0)";
  bool finished = false;
  runScript([&](Driver& d) {
    // The call lasts as long as the window is open, so it is queued and the script goes on beside
    // it. It writes to finished and text by reference, and both outlive runScript.
    d.later([&] { finished = runQueryWizard(fields, text); });
    WindowDriver w = d.waitWindow("QueryWizard");
    EXPECT_EQ(w.title(), "Query Wizard");
    ListDriver list(d, w, "?Elements");
    EXPECT_EQ(list.texts(1), (std::vector<std::string>{"Keep Is Checked"}));
    addCondition(w, "?And", "Category", "Begins With", "wo");
    addCondition(w, "?Or", "Type", "Is Equal To");  // the choice list's first entry
    w.press("?Next");
    EXPECT_EQ(list.texts(1), (std::vector<std::string>{"Keep Is Checked", "AND  Category Begins With \"wo\"",
                                                       "OR  Type Is Equal To \"Once\""}));
    w.press("?Finish");
    d.waitClosed(w);
  });
  EXPECT_TRUE(finished);
  // Begins With asks that INSTRING find the value at position 1, where Contains asks for a
  // position above 0. UPPER on both sides makes the comparison ignore case. AND or OR is written
  // before each condition but the first.
  EXPECT_EQ(text,
            "(T:Keep<>0) AND (INSTRING(UPPER('wo'),UPPER(T:Category),1,1)=1) OR (UPPER(T:Type)=UPPER('Once'))");
}

// The value page compares with another field of the kind or with an expression, numbers by their
// absolute values; a query so built opens again on the same choices.
TEST_F(QueryWizardWindow, ValuesFromAnotherFieldAndAnExpression) {
  std::string text;
  runScript([&](Driver& d) {
    d.later([&] { (void)runQueryWizard(fields, text); });
    WindowDriver w = d.waitWindow("QueryWizard");
    w.press("?And");
    // Two fields are labelled Date, so the list adds the name to tell them apart; Count needs no
    // such addition.
    w.choose("?Field", "Date (T:Date)");
    w.press("?Next");
    w.choose("?Operation", "Is Less Than");
    w.press("?Next");
    EXPECT_TRUE(w.shown("?Value"));
    EXPECT_FALSE(w.shown("?OtherField"));
    EXPECT_FALSE(w.shown("?Absolute")) << "a date has no sign";
    // The source decides which control the value page shows: the entry for a value or an
    // expression, the list for another field.
    w.press("?Source:Field");
    EXPECT_FALSE(w.shown("?Value"));
    EXPECT_TRUE(w.shown("?OtherField"));
    w.choose("?OtherField", "Date (T:Other)");
    w.press("?Next");

    w.press("?Or");
    w.choose("?Field", "Count");
    w.press("?Next");
    w.choose("?Operation", "Is Greater Than");
    w.press("?Next");
    EXPECT_TRUE(w.shown("?Absolute"));
    w.press("?Source:Expression");
    w.type("?Value", "T:Count*0+2");
    w.check("?Absolute", true);
    w.press("?Next");
    ListDriver list(d, w, "?Elements");
    EXPECT_EQ(list.texts(1), (std::vector<std::string>{"Date Is Less Than [Date]",
                                                       "OR  Count Is Greater Than =T:Count*0+2 (absolute values)"}));
    w.press("?Finish");
    d.waitClosed(w);
  });
  // Absolute values wrap both sides in ABS, and the expression keeps parentheses of its own
  // inside, so it stays one operand.
  EXPECT_EQ(text, "(T:Date<T:Other) OR (ABS(T:Count)>ABS((T:Count*0+2)))");

  std::string again = text;
  runScript([&](Driver& d) {
    d.later([&] { (void)runQueryWizard(fields, again); });
    WindowDriver w = d.waitWindow("QueryWizard");
    ListDriver list(d, w, "?Elements");
    // The double click opens the condition on its field page, so two Next presses reach the value
    // page with nothing chosen anew.
    list.doubleClick(1);
    w.press("?Next");
    w.press("?Next");
    EXPECT_TRUE(w.shown("?OtherField"));
    // The field being compared is not offered, nor is the Keep flag, which leaves Count as 1 and
    // T:Other as 2.
    EXPECT_EQ(w.choice("?OtherField"), 2) << "Count, then the other date";
    // Three steps back: from value to operation, to field, to the query page with the list.
    w.press("?Back");
    w.press("?Back");
    w.press("?Back");
    list.doubleClick(2);
    w.press("?Next");
    w.press("?Next");
    EXPECT_EQ(w.text("?Value"), "T:Count*0+2");
    // Finish is pressed on the value page, so the open condition is taken as it stands and then
    // the whole query is built.
    w.press("?Finish");
    d.waitClosed(w);
  });
  EXPECT_EQ(again, text) << "read back and built again unchanged";
}

TEST_F(QueryWizardWindow, CancelLeavesTheTextAsItWas) {
  std::string text = "(T:Keep<>0)";
  // Starts as true so that the false expected below can only come from the call.
  bool finished = true;
  runScript([&](Driver& d) {
    d.later([&] { finished = runQueryWizard(fields, text); });
    WindowDriver w = d.waitWindow("QueryWizard");
    addCondition(w, "?And", "Count", "Is Greater Than", "3");
    w.press("?Cancel");
    d.waitClosed(w);
  });
  EXPECT_FALSE(finished);
  EXPECT_EQ(text, "(T:Keep<>0)");
}

TEST_F(QueryWizardWindow, ChangeAndDeleteWorkOnTheHighlightedCondition) {
  std::string text = "(T:Keep<>0) AND (UPPER(T:Category)=UPPER('Work')) OR (T:Count>3)";
  runScript([&](Driver& d) {
    d.later([&] { (void)runQueryWizard(fields, text); });
    WindowDriver w = d.waitWindow("QueryWizard");
    ListDriver list(d, w, "?Elements");
    list.doubleClick(3);  // a double click changes the condition too
    // Choices count from one, so 3 is Count, the third field of the table.
    EXPECT_EQ(w.choice("?Field"), 3);
    // Leaving the field page by Back keeps the condition as it was: Count Is Greater Than 3 is
    // still there at the end.
    w.press("?Back");
    list.select(2);
    w.press("?Change");
    EXPECT_EQ(w.choice("?Field"), 1);  // the condition's own field, operation and value
    w.press("?Next");
    w.choose("?Operation", "Contains");
    w.press("?Next");
    EXPECT_EQ(w.text("?Value"), "Work");
    w.type("?Value", "Wo");
    // Case sensitivity drops UPPER from both sides, as the final text shows.
    w.check("?CaseSensitive", true);
    w.press("?Next");
    list.select(1);
    w.press("?Delete");
    // Deleting the first condition makes the second one first, and its AND goes with that; the OR
    // of the last one stays.
    EXPECT_EQ(list.texts(1), (std::vector<std::string>{"Category Contains \"Wo\" (case sensitive)",
                                                       "OR  Count Is Greater Than 3"}));
    w.press("?Finish");
    d.waitClosed(w);
  });
  EXPECT_EQ(text, "(INSTRING('Wo',T:Category,1,1)>0) OR (T:Count>3)");
}

TEST_F(QueryWizardWindow, AValueThatCannotBeReadKeepsTheValuePage) {
  std::string text;
  host.expectMessage("is not a number", ui::BUTTON::Ok);
  runScript([&](Driver& d) {
    d.later([&] { (void)runQueryWizard(fields, text); });
    WindowDriver w = d.waitWindow("QueryWizard");
    // The helper's last Next is the one refused: "twelve" does not read as a number, the message
    // is answered with Ok, and the value page stays open for a second try.
    addCondition(w, "?And", "Count", "Is Equal To", "twelve");
    EXPECT_TRUE(w.shown("?Value"));
    w.type("?Value", "12");
    w.press("?Finish");  // takes the condition on the way
    d.waitClosed(w);
  });
  EXPECT_EQ(text, "(T:Count=12)");
}

TEST_F(QueryWizardWindow, FieldsOfOneLabelAreToldApartByName) {
  std::string text;
  runScript([&](Driver& d) {
    d.later([&] { (void)runQueryWizard(fields, text); });
    WindowDriver w = d.waitWindow("QueryWizard");
    addCondition(w, "?And", "Date (T:Other)", "Is Less Than", "3/15/2026");
    w.press("?Finish");
    d.waitClosed(w);
  });
  std::vector<Condition> back;
  // Reads the finished text back into conditions, so the test does not depend on how a date is
  // written inside the query. The date must come back in the form it was typed.
  ASSERT_TRUE(readQuery(fields, text, back)) << text;
  // Indexes in a Condition count from zero, so 5 is T:Other, the sixth field.
  EXPECT_EQ(back.at(0).field, 5);
  EXPECT_EQ(back.at(0).value, "3/15/2026");
}

TEST_F(QueryWizardWindow, AnInvalidManualQueryStaysInTheWizard) {
  std::string text = "(T:Keep<>0)";
  host.expectMessage("Invalid Query", ui::BUTTON::Ok);
  runScript([&](Driver& d) {
    d.later([&] { (void)runQueryWizard(fields, text); });
    WindowDriver w = d.waitWindow("QueryWizard");
    w.press("?Manual");
    EXPECT_EQ(w.text("?Expression"), "(T:Keep<>0)");
    // The syntax is good but T:Missing is not in the table, which is enough to refuse the query
    // and keep the window open.
    w.type("?Expression", "T:Keep<>0 AND T:Missing=1");
    w.press("?Finish");
    EXPECT_TRUE(w.isOpen());
    w.type("?Expression", "T:Keep<>0 OR T:Count>=10");
    w.press("?Finish");
    d.waitClosed(w);
  });
  // A manual text is returned as typed; no parentheses are added around its comparisons.
  EXPECT_EQ(text, "T:Keep<>0 OR T:Count>=10");
}

TEST_F(QueryWizardWindow, AManualQueryIsKeptAsTextUntilOverwritten) {
  std::string text = "T:Keep<>0 OR T:Count>=10";
  // Two questions are expected in this order: the first press of And is answered No, the second
  // Yes.
  host.expectMessage("Do you want to overwrite the query", ui::BUTTON::No);
  host.expectMessage("Do you want to overwrite the query", ui::BUTTON::Yes);
  runScript([&](Driver& d) {
    d.later([&] { (void)runQueryWizard(fields, text); });
    WindowDriver w = d.waitWindow("QueryWizard");
    ListDriver list(d, w, "?Elements");
    // A text that does not read as the wizard's conditions is shown as one row holding the text
    // itself.
    EXPECT_EQ(list.texts(1), (std::vector<std::string>{"T:Keep<>0 OR T:Count>=10"}));
    w.press("?And");  // No: nothing changes
    EXPECT_EQ(list.texts(1), (std::vector<std::string>{"T:Keep<>0 OR T:Count>=10"}));
    // The helper presses And again, and after Yes the field page opens. The new condition replaces
    // the text, so it stands first and shows no AND.
    addCondition(w, "?And", "Keep", "Is NOT Checked");
    EXPECT_EQ(list.texts(1), (std::vector<std::string>{"Keep Is NOT Checked"}));
    w.press("?Finish");
    d.waitClosed(w);
  });
  EXPECT_EQ(text, "(T:Keep=0)");
}

TEST_F(QueryWizardWindow, AManualTextOfConditionsReadsBackIntoThem) {
  std::string text;
  runScript([&](Driver& d) {
    d.later([&] { (void)runQueryWizard(fields, text); });
    WindowDriver w = d.waitWindow("QueryWizard");
    ListDriver list(d, w, "?Elements");
    // The placeholder row stands for an empty query and is no condition, so there is nothing to
    // change.
    EXPECT_EQ(list.texts(1), (std::vector<std::string>{"(New Query)"}));
    EXPECT_FALSE(w.enabled("?Change"));
    w.press("?Manual");
    w.type("?Expression", "(T:Count<5) OR (T:Keep<>0)");
    // Going back is the moment the typed text is read. This one has the form the wizard writes
    // itself, so it splits into two rows.
    w.press("?Back");
    EXPECT_EQ(list.texts(1), (std::vector<std::string>{"Count Is Less Than 5", "OR  Keep Is Checked"}));
    list.select(1);
    w.press("?Delete");
    w.press("?Finish");
    d.waitClosed(w);
  });
  EXPECT_EQ(text, "(T:Keep<>0)");
}

TEST_F(QueryWizardWindow, AnotherManualTextReplacesTheConditions) {
  std::string text = "(T:Keep<>0) AND (T:Count>3)";
  bool finished = true;
  runScript([&](Driver& d) {
    d.later([&] { finished = runQueryWizard(fields, text); });
    WindowDriver w = d.waitWindow("QueryWizard");
    ListDriver list(d, w, "?Elements");
    w.press("?Manual");
    // NOT and comparisons without parentheses are valid but not the wizard's own form, so the text
    // replaces both conditions as a single row.
    w.type("?Expression", "NOT(T:Keep) OR T:Count=1");
    w.press("?Back");
    EXPECT_EQ(list.texts(1), (std::vector<std::string>{"NOT(T:Keep) OR T:Count=1"}));
    w.press("?Delete");
    EXPECT_EQ(list.texts(1), (std::vector<std::string>{"(New Query)"}));
    // The conditions were replaced and then deleted in the window, yet the caller's text is
    // untouched because it is written on Finish.
    w.press("?Cancel");
    d.waitClosed(w);
  });
  EXPECT_FALSE(finished);
  EXPECT_EQ(text, "(T:Keep<>0) AND (T:Count>3)");
}

TEST_F(QueryWizardWindow, AQueryOverNamesNoLongerKnownIsToldAndShownAsText) {
  std::string text = "T:Gone=1";
  // The message comes while the wizard opens, before any control is used; T:Gone is not in the
  // table.
  host.expectMessage("Query No Longer Valid", ui::BUTTON::Ok);
  bool finished = true;
  runScript([&](Driver& d) {
    d.later([&] { finished = runQueryWizard(fields, text); });
    WindowDriver w = d.waitWindow("QueryWizard");
    ListDriver list(d, w, "?Elements");
    EXPECT_EQ(list.texts(1), (std::vector<std::string>{"T:Gone=1"}));
    w.press("?Delete");
    w.press("?Finish");  // every condition deleted: an empty query
    d.waitClosed(w);
  });
  EXPECT_TRUE(finished);
  EXPECT_EQ(text, "");
}

}  // namespace
}  // namespace ov::qwizard
