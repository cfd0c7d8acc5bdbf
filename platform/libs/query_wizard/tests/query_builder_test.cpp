/*
 * Checks the query builder from conditions to filter text and back. Each test takes its field
 * table from testFields, makes conditions with small helpers and hands them to conditionText for
 * one comparison or buildQuery for a joined filter. Filters are compared with expected text, or
 * parsed over names bound to a record and evaluated row by row, so both the spelling and the
 * effect are covered. readQuery then turns filters into conditions again, and has to refuse texts
 * of another form without touching its output. Tests share only the helpers and types.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/libs/query_wizard/query_wizard.h"
#include "platform/rt/date_time.h"
#include "platform/rt/expr.h"
#include "platform/rt/fixed_string.h"

namespace ov::qwizard {
namespace {

// Packs one field description: every value, the last one too, is followed by byte A6, and byte AB
// ends the record. {"a", "b"} becomes a, A6, b, A6, AB, so an empty value still holds its place
// between two separators.
std::string record(const std::vector<std::string>& fields) {
  std::string s;
  for (const std::string& f : fields) s += f + "\xA6";
  return s + "\xAB";
}

// Used as indexes into QueryFields::fields, so the order here has to match the order of the
// records in testFields. A field added in only one of the two places shifts every later one.
enum Field { Category, Contents, Date, Time, Keep, Count, Type };

// Covers texts, a date, a time, numbers, a flag (Keep) and a list of choices (Type), so the tests
// can reach each kind of value. The tests repeat the T: names and rely on the pictures, as in
// "1,234.50" for Count and "3/15/2026" for Date.
QueryFields testFields() {
  QueryFields fields;
  const std::string packed = record({"Category", "0", "T:Category", "@s20", "20", "1", "1", "", ""}) +
                             record({"Contents", "0", "T:Contents", "@s255", "255", "1", "1", "", ""}) +
                             record({"Date", "0", "T:Date", "@d2", "4", "2", "1", "", ""}) +
                             record({"Time", "0", "T:Time", "@t1", "4", "2", "1", "", ""}) +
                             record({"Keep", "0", "T:Keep", "@n3", "1", "2", "2", "", "Keep it"}) +
                             record({"Count", "0", "T:Count", "@n9.2", "4", "2", "1", "", ""}) +
                             record({"Type", "0", "T:Type", "@s20", "20", "1", "3", "", "Once|Every..."});
  // EXPECT and not ASSERT, because a gtest ASSERT returns without a value and cannot stand in a
  // function that returns one. After a failed load the test goes on with whatever was loaded, so
  // look at this failure first.
  EXPECT_EQ(loadFields(packed, "T", fields), code::None);
  return fields;
}

// A condition with a typed constant. The initializer follows the member order of Condition;
// source, absolute and otherField are not given and keep their defaults, which expr and other then
// change.
Condition cond(Field f, Op op, std::string value = {}, bool caseSensitive = false, Link link = Link::And) {
  return {link, f, op, std::move(value), caseSensitive};
}

// A condition whose value is an expression, or another field.
Condition expr(Field f, Op op, std::string e, bool absolute = false) {
  // The expression travels in the same value member as a constant; only the source tells the two
  // apart.
  Condition c = cond(f, op, std::move(e));
  c.source = ValueSource::Expression;
  c.absolute = absolute;
  return c;
}
// The other field is a plain int and not a Field, so that a test can pass -1 for no field chosen.
// The value stays empty.
Condition other(Field f, Op op, int o, bool caseSensitive = false, Link link = Link::And) {
  Condition c = cond(f, op, {}, caseSensitive, link);
  c.source = ValueSource::Field;
  c.otherField = o;
  return c;
}

// One condition and the text it should become. The tables of refused conditions use the same
// struct and leave want empty, as nothing is built there.
struct Built {
  const char* name;
  Condition c;
  const char* want;
};

// Pins the exact text of single comparisons. Ignoring case puts UPPER around both sides, and a
// quote within a value is doubled: It's becomes 'It''s'. The value ') OR (1=1 therefore stays
// inside one literal, ''') OR (1=1', and cannot close it early.
TEST(QueryBuilder, ConditionsBecomeExpressions) {
  const QueryFields fields = testFields();
  const Built kCases[] = {
      {"text equal, case ignored", cond(Category, Op::Equal, "Work"), "UPPER(T:Category)=UPPER('Work')"},
      {"text equal, case significant", cond(Category, Op::Equal, "Work", true), "T:Category='Work'"},
      {"quote in the value is doubled", cond(Category, Op::NotEqual, "It's"), "UPPER(T:Category)<>UPPER('It''s')"},
      {"value that looks like code stays a text", cond(Category, Op::Equal, "') OR (1=1"),
       "UPPER(T:Category)=UPPER(''') OR (1=1')"},
      {"greater or equal on text", cond(Category, Op::GreaterEqual, "M"), "UPPER(T:Category)>=UPPER('M')"},
      {"begins with", cond(Contents, Op::BeginsWith, "http"), "INSTRING(UPPER('http'),UPPER(T:Contents),1,1)=1"},
      {"does not begin with", cond(Contents, Op::NotBeginWith, "http"),
       "INSTRING(UPPER('http'),UPPER(T:Contents),1,1)<>1"},
      {"contains, case significant", cond(Contents, Op::Contains, "Exe", true), "INSTRING('Exe',T:Contents,1,1)>0"},
      {"does not contain", cond(Contents, Op::NotContain, "x"), "INSTRING(UPPER('x'),UPPER(T:Contents),1,1)=0"},
      {"number", cond(Count, Op::Less, "12.5"), "T:Count<12.5"},
      {"negative number", cond(Count, Op::GreaterEqual, "-3"), "T:Count>=-3"},
      {"number in the field's picture", cond(Count, Op::Equal, "1,234.50"), "T:Count=1234.5"},
      {"case box means nothing to a number", cond(Count, Op::Equal, "7", true), "T:Count=7"},
      {"empty date is no date", cond(Date, Op::Equal, ""), "T:Date=0"},
      {"flag checked", cond(Keep, Op::Checked), "T:Keep<>0"},
      {"flag not checked", cond(Keep, Op::NotChecked), "T:Keep=0"},
      {"choice", cond(Type, Op::Equal, "Every..."), "UPPER(T:Type)=UPPER('Every...')"},
  };
  for (const Built& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string text, error;
    // ASSERT ends the whole test at the first condition that is not built, since the text checked
    // below would mean nothing; a wrong text only fails its own case.
    ASSERT_TRUE(conditionText(fields.fields[c.c.field], c.c, text, &error)) << error;
    EXPECT_EQ(text, c.want);
    // The Queries window runs the same check before it uses a saved query, so a built text that
    // failed here could be saved but not selected.
    EXPECT_TRUE(fields.check(text)) << text;
  }
}

// A value that does not fit its field, or an operation that does not fit the field's kind, gives
// false and a message. 2/30/2026 has the form of a date but names no day, so it is refused as
// well.
TEST(QueryBuilder, ValuesThatCannotBeReadAreRefused) {
  const QueryFields fields = testFields();
  const Built kCases[] = {
      {"not a number", cond(Count, Op::Equal, "twelve"), ""},
      {"no number", cond(Count, Op::Equal, ""), ""},
      {"not a date", cond(Date, Op::Equal, "someday"), ""},
      {"impossible date", cond(Date, Op::Equal, "2/30/2026"), ""},
      {"not a time", cond(Time, Op::Equal, "soon"), ""},
      {"begins with nothing", cond(Contents, Op::BeginsWith, ""), ""},
      {"contains blanks only", cond(Contents, Op::Contains, "  "), ""},
      {"a flag is not compared", cond(Keep, Op::Greater, "1"), ""},
      {"a text is not checked", cond(Category, Op::Checked), ""},
      {"a choice does not begin", cond(Type, Op::BeginsWith, "O"), ""},
  };
  for (const Built& c : kCases) {
    SCOPED_TRACE(c.name);
    // The marker shows that a refusal leaves the caller's text alone; an empty start could not
    // tell that from a text that was cleared.
    std::string text = "unchanged", error;
    EXPECT_FALSE(conditionText(fields.fields[c.c.field], c.c, text, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(text, "unchanged");
  }
}

TEST(QueryBuilder, OperationsFollowTheEntryAndValueKinds) {
  const QueryFields fields = testFields();
  // Compared as whole vectors, so the order of the operations counts too.
  EXPECT_EQ(operationsFor(fields.fields[Keep]), (std::vector<Op>{Op::Checked, Op::NotChecked}));
  EXPECT_EQ(operationsFor(fields.fields[Type]), (std::vector<Op>{Op::Equal, Op::NotEqual}));
  // Six is the number of comparisons (equal, not equal, less, greater and the two with equal); ten
  // is these and the four text searches. Only the counts are checked here.
  EXPECT_EQ(operationsFor(fields.fields[Date]).size(), 6u);
  EXPECT_EQ(operationsFor(fields.fields[Category]).size(), 10u);
}

// A time of day as hundredths of a second since midnight plus one, which leaves 0 free for no
// time. 9:30 is 34200 seconds, so 3420001.
constexpr int32_t hm(int h, int m) { return (h * 3600 + m * 60) * 100 + 1; }

// The record the built queries are evaluated over.
struct Row {
  rt::String<20> Category;
  std::string Contents;
  int32_t Date = 0;
  int32_t Time = 0;
  uint8_t Keep = 0;
  double Count = 0;
  rt::String<20> Type;
};

// Conditions with the rows they should let through. The numbers in rows count from 1 and stand in
// ascending order, because passed is filled in row order and compared as a vector.
struct Selects {
  const char* name;
  std::vector<Condition> conditions;
  std::vector<int> rows;  // 1-based rows of kRows that pass
};

// Checks what the filters do, not how they are spelt. In the precedence case, home OR (Keep AND
// Count>5) passes row 3 alone; read from left to right, the final Count>5 would drop row 3 (Count
// -1) and row 1 (Count 2), and nothing would pass. Row 3 has Time 0, so it also counts as before
// 12:00.
TEST(QueryBuilder, BuiltQueriesSelectTheRightRows) {
  const QueryFields fields = testFields();
  const std::vector<Row> kRows = {
      {"Work", "http://example.org/a", rt::DATE(3, 15, 2026), hm(9, 30), 1, 2, "Once"},
      {"work", "Notes for the meeting", rt::DATE(3, 16, 2026), hm(17, 0), 0, 12.5, "Every..."},
      {"Home", "Run C:\\Tools\\x.EXE now", 0, 0, 0, -1, "Once"},
  };
  const std::vector<Selects> kCases = {
      {"equal ignores case", {cond(Category, Op::Equal, "WORK")}, {1, 2}},
      {"equal with case", {cond(Category, Op::Equal, "work", true)}, {2}},
      {"not equal", {cond(Category, Op::NotEqual, "work")}, {3}},
      {"begins with", {cond(Contents, Op::BeginsWith, "HTTP:")}, {1}},
      {"does not begin with", {cond(Contents, Op::NotBeginWith, "http")}, {2, 3}},
      {"contains, case ignored", {cond(Contents, Op::Contains, ".exe")}, {3}},
      {"contains, case significant", {cond(Contents, Op::Contains, ".exe", true)}, {}},
      {"does not contain", {cond(Contents, Op::NotContain, "e")}, {}},
      {"date typed in the picture", {cond(Date, Op::Equal, "3/15/2026")}, {1}},
      {"date after", {cond(Date, Op::GreaterEqual, "03/16/2026")}, {2}},
      {"no date", {cond(Date, Op::Equal, "")}, {3}},
      {"time before", {cond(Time, Op::Less, "12:00")}, {1, 3}},
      {"flag", {cond(Keep, Op::Checked)}, {1}},
      {"not flagged", {cond(Keep, Op::NotChecked)}, {2, 3}},
      {"number", {cond(Count, Op::Greater, "0")}, {1, 2}},
      {"choice", {cond(Type, Op::Equal, "Once")}, {1, 3}},
      {"AND", {cond(Category, Op::Equal, "work"), cond(Keep, Op::NotChecked)}, {2}},
      {"OR", {cond(Keep, Op::Checked), cond(Category, Op::Equal, "home", false, Link::Or)}, {1, 3}},
      {"AND binds tighter than OR",
       {cond(Category, Op::Equal, "home"), cond(Keep, Op::Checked, "", false, Link::Or),
        cond(Count, Op::Greater, "5")},
       {3}},
      {"no conditions", {}, {1, 2, 3}},
  };
  // The names are bound to the members of this one record. Copying a row into it changes what the
  // parsed expression sees, so r has to outlive names and every expression parsed with them, and
  // the rows must be assigned to it, not bound one by one.
  Row r;
  rt::Bindings names;
  names.bind("T:Category", r.Category);
  names.bind("T:Contents", r.Contents);
  names.bind("T:Date", r.Date);
  names.bind("T:Time", r.Time);
  names.bind("T:Keep", r.Keep);
  names.bind("T:Count", r.Count);
  names.bind("T:Type", r.Type);
  for (const Selects& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string text, error;
    ASSERT_TRUE(buildQuery(fields, c.conditions, text, &error)) << error;
    std::vector<int> passed;
    // No conditions build an empty text, which means no filter: there is nothing to parse and all
    // three rows pass.
    if (text.empty()) {
      passed = {1, 2, 3};
    } else {
      rt::Expression e;
      rt::ExprError parseError;
      ASSERT_TRUE(e.parse(text, names, &parseError)) << text << ": " << parseError.message;
      for (size_t i = 0; i < kRows.size(); ++i) {
        r = kRows[i];
        if (e.isTrue()) passed.push_back(static_cast<int>(i) + 1);
      }
    }
    EXPECT_EQ(passed, c.rows) << text;
  }
}

// Goes from conditions to text, back to conditions and to text again. The quoted value with
// parentheses and AND in it shows that the reader must not split a filter inside a literal.
TEST(QueryBuilder, BuiltQueriesReadBackIntoTheirConditions) {
  const QueryFields fields = testFields();
  const std::vector<std::vector<Condition>> kQueries = {
      {cond(Category, Op::Equal, "Work")},
      {cond(Category, Op::Equal, "It's (a) 'test' AND x", true)},
      {cond(Contents, Op::NotContain, "x"), cond(Keep, Op::Checked, "", false, Link::Or),
       cond(Count, Op::LessEqual, "-2.25")},
      {cond(Date, Op::Equal, "3/15/2026"), cond(Time, Op::Greater, "9:30")},
      {cond(Date, Op::Equal, "")},
      {cond(Type, Op::NotEqual, "Every...")},
  };
  for (const std::vector<Condition>& conditions : kQueries) {
    std::string text;
    ASSERT_TRUE(buildQuery(fields, conditions, text));
    SCOPED_TRACE(text);
    std::vector<Condition> back;
    ASSERT_TRUE(readQuery(fields, text, back));
    ASSERT_EQ(back.size(), conditions.size());
    for (size_t i = 0; i < back.size(); ++i) {
      std::string again;
      ASSERT_TRUE(conditionText(fields.fields[back[i].field], back[i], again));
      EXPECT_EQ(back[i].field, conditions[i].field);
      EXPECT_EQ(back[i].op, conditions[i].op);
      EXPECT_EQ(back[i].caseSensitive, conditions[i].caseSensitive);
      // The first condition has nothing before it to be linked to, so the link read back for it is
      // not looked at.
      EXPECT_EQ(i == 0 ? Link::And : back[i].link, conditions[i].link);
    }
    // The values are not compared one by one, since a value may come back written another way in
    // its field's picture. An equal rebuilt text shows that they still mean the same.
    std::string rebuilt;
    ASSERT_TRUE(buildQuery(fields, back, rebuilt));
    EXPECT_EQ(rebuilt, text);
  }
  // Dates come back in the field's picture.
  std::vector<Condition> back;
  // The filter holds the date as a bare number, and reading has to turn it back through the
  // picture @d2, here without a leading zero in the month.
  ASSERT_TRUE(readQuery(fields, "(T:Date=" + std::to_string(rt::DATE(3, 15, 2026)) + ")", back));
  EXPECT_EQ(back.at(0).value, "3/15/2026");
}

// Values that are expressions or other fields of the record, and numbers compared by their size:
// built into the filter, selecting the right records, and read back into the same conditions.
TEST(QueryBuilder, ExpressionsOtherFieldsAndAbsoluteValues) {
  const QueryFields fields = testFields();
  // Set by hand because cond has no parameter for absolute.
  Condition absoluteConstant = cond(Count, Op::Greater, "-5");
  absoluteConstant.absolute = true;
  // An expression loses its outer blanks and gets parentheses, so its own operators cannot mix
  // with the comparison around it. ABS goes around both sides for a number and is left out for a
  // date, even when the condition asks for it.
  const Built kBuilt[] = {
      {"another text field, blanks clipped", other(Contents, Op::BeginsWith, Category),
       "INSTRING(UPPER(CLIP(T:Category)),UPPER(T:Contents),1,1)=1"},
      {"another number field", other(Date, Op::Less, Time), "T:Date<T:Time"},
      {"an expression, in parentheses", expr(Date, Op::Equal, " DATE(3,15,2026) "), "T:Date=(DATE(3,15,2026))"},
      {"absolute values", absoluteConstant, "ABS(T:Count)>ABS(-5)"},
      {"an expression by absolute value", expr(Count, Op::LessEqual, "T:Count-10", true),
       "ABS(T:Count)<=ABS((T:Count-10))"},
      {"absolute values mean nothing to a date", [] { Condition c = cond(Date, Op::Equal, ""); c.absolute = true; return c; }(),
       "T:Date=0"},
  };
  for (const Built& c : kBuilt) {
    SCOPED_TRACE(c.name);
    std::string text, error;
    // This form takes all the fields, not just the condition's own, because it has to look up the
    // name of the other field.
    ASSERT_TRUE(conditionText(fields, c.c, text, &error)) << error;
    EXPECT_EQ(text, c.want);
    EXPECT_TRUE(fields.check(text)) << text;
  }

  // Another field must be of a matching kind and not the field itself. The index -1 has to be
  // refused before it is used to look up a field.
  const Built kRefused[] = {
      {"an empty expression", expr(Date, Op::Equal, "  "), ""},
      {"a number field against a text", other(Count, Op::Equal, Category), ""},
      {"a flag is no value", other(Count, Op::Equal, Keep), ""},
      {"the field itself", other(Count, Op::Equal, Count), ""},
      {"no field chosen", other(Count, Op::Equal, -1), ""},
  };
  for (const Built& c : kRefused) {
    SCOPED_TRACE(c.name);
    std::string text = "unchanged", error;
    EXPECT_FALSE(conditionText(fields, c.c, text, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(text, "unchanged");
  }
  std::string text, error;
  // The same condition builds T:Date<T:Time above; given only its own field, it has to be refused.
  EXPECT_FALSE(conditionText(fields.fields[Date], other(Date, Op::Less, Time), text, &error))
      << "without the fields another field cannot be named";

  // Has no Keep or Type, and neither name is bound below, so a case added here can use only the
  // five fields that are.
  struct Record {
    rt::String<20> Category;
    std::string Contents;
    int32_t Date = 0;
    int32_t Time = 0;
    double Count = 0;
  };
  const std::vector<Record> kRows = {
      {"Work", "work notes", rt::DATE(3, 15, 2026), hm(9, 0), -7},
      {"Home", "Home: call", rt::DATE(3, 16, 2026), hm(10, 0), 3},
      {"x", "none", 0, 0, 0},
  };
  // With Counts of -7, 3 and 0, Count > -5 passes rows 2 and 3, while by absolute values only 7 >
  // 5 holds, which is row 1. T:Date-T:Date+1 is 1 for every row, so rows 1 and 3 are less.
  const std::vector<Selects> kCases = {
      {"begins with another field, case ignored", {other(Contents, Op::BeginsWith, Category)}, {1, 2}},
      {"begins with another field, case significant", {other(Contents, Op::BeginsWith, Category, true)}, {2}},
      {"less than another field", {other(Date, Op::Less, Time)}, {1, 2}},
      {"an expression", {expr(Date, Op::Equal, "DATE(3,15,2026)")}, {1}},
      {"an expression over the record", {expr(Count, Op::Less, "T:Date-T:Date+1")}, {1, 3}},
      {"a constant", {cond(Count, Op::Greater, "-5")}, {2, 3}},
      {"the same by absolute values", {absoluteConstant}, {1}},
      {"joined", {expr(Date, Op::Greater, "0"), other(Contents, Op::BeginsWith, Category, true, Link::And)}, {2}},
  };
  Record r;
  rt::Bindings names;
  names.bind("T:Category", r.Category);
  names.bind("T:Contents", r.Contents);
  names.bind("T:Date", r.Date);
  names.bind("T:Time", r.Time);
  names.bind("T:Count", r.Count);
  for (const Selects& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string query;
    ASSERT_TRUE(buildQuery(fields, c.conditions, query, &error)) << error;
    rt::Expression e;
    rt::ExprError parseError;
    ASSERT_TRUE(e.parse(query, names, &parseError)) << query << ": " << parseError.message;
    std::vector<int> passed;
    for (size_t i = 0; i < kRows.size(); ++i) {
      r = kRows[i];
      if (e.isTrue()) passed.push_back(static_cast<int>(i) + 1);
    }
    EXPECT_EQ(passed, c.rows) << query;
    // Saved as text and used again: the same conditions come back.
    std::vector<Condition> back;
    ASSERT_TRUE(readQuery(fields, query, back)) << query;
    // Whole conditions are compared here, so each value must come back as it was given:
    // DATE(3,15,2026) without the parentheses the builder put around it, and -5 without its ABS.
    EXPECT_EQ(back, c.conditions) << query;
  }
}

// The reader accepts only the form the builder writes. One blank too many, a missing pair of
// parentheses, XOR, a lone quote or an unknown field makes it refuse the whole text rather than
// return part of it.
TEST(QueryBuilder, OtherTextsAreNotReadAsConditions) {
  const QueryFields fields = testFields();
  const char* kTexts[] = {
      "NOT(SCH:Completed) AND NOT(SCH:Disabled)",
      "T:Keep<>0",                      // no parentheses
      "(T:Keep<>0) XOR (T:Keep=0)",
      "(T:Keep<>0)(T:Keep=0)",
      "(T:Keep<> 0)",
      "(T:Count=twelve)",
      "(UPPER(T:Category)=UPPER('a'b'))",
      "(UPPER(T:Category)=UPPER('a')",
      "(T:Other=1)",
  };
  for (const char* text : kTexts) {
    SCOPED_TRACE(text);
    // Starts with one condition, so that a refusal which cleared or added to the list would show
    // in the size.
    std::vector<Condition> back{cond(Keep, Op::Checked)};
    EXPECT_FALSE(readQuery(fields, text, back));
    EXPECT_EQ(back.size(), 1u);  // left as it was
  }
  // An empty text is a valid query without conditions, so here the old condition has to go and the
  // result is true.
  std::vector<Condition> none{cond(Keep, Op::Checked)};
  EXPECT_TRUE(readQuery(fields, "", none));
  EXPECT_TRUE(none.empty());
}

TEST(QueryBuilder, DescribesConditionsWithTheOperatorTexts) {
  // Comes before describe, since the expected strings contain the operator texts.
  SetQueryWizardTexts();
  const QueryFields fields = testFields();
  // The form of the value shows its source: a text constant in quotes, a number bare, another
  // field in brackets and an expression after an equals sign. That keeps the constant 3 apart from
  // the expression =-2.
  EXPECT_EQ(describe(fields, cond(Category, Op::NotBeginWith, "Wo")), "Category Does NOT Begin With \"Wo\"");
  EXPECT_EQ(describe(fields, cond(Category, Op::Equal, "Wo", true)), "Category Is Equal To \"Wo\" (case sensitive)");
  EXPECT_EQ(describe(fields, cond(Count, Op::GreaterEqual, "3")), "Count Is Greater Than or Equal To 3");
  EXPECT_EQ(describe(fields, cond(Keep, Op::NotChecked)), "Keep Is NOT Checked");
  EXPECT_EQ(describe(fields, other(Contents, Op::BeginsWith, Category)), "Contents Begins With [Category]");
  EXPECT_EQ(describe(fields, expr(Date, Op::Equal, "TODAY()+1")), "Date Is Equal To =TODAY()+1");
  EXPECT_EQ(describe(fields, expr(Count, Op::Less, "-2", true)), "Count Is Less Than =-2 (absolute values)");
}

}  // namespace
}  // namespace ov::qwizard
