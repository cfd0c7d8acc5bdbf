/*
 * Turns dates, times, numbers and texts into text through picture strings and reads such text
 * back, checking both directions against tables. Table rows go through checkAll for FORMAT and
 * checkReads for deformatValue, and further tests cover readsAsNumber, formatFullYear,
 * readForeignDateTime and invalid pictures. The results depend on two settings shared by the
 * tests: the test clock, which places two-digit years, and the system forms, which drive @d17,
 * @d18, @t7 and @t8. The fixture sets both before each of its tests and puts them back afterwards;
 * the locale test at the end does the same by hand. A date or time of 0 means none, so midnight is
 * stored as 1.
 */
#include "platform/rt/picture.h"

#include <gtest/gtest.h>
#include <locale.h>

#include <optional>
#include <string>

#include "platform/rt/date_time.h"

using namespace ov::rt;

namespace {

// Fixes the clock (two-digit years read relative to it) and the system forms for one test.
class PictureTest : public ::testing::Test {
 protected:
  // The current forms are saved before they are replaced, otherwise TearDown would put back the
  // test's own. With the clock in 2025 a two-digit year falls between 1946 and 2045. The forms are
  // month-first with a 12-hour clock, which the expected texts for @d17, @d18, @t7 and @t8 rely
  // on.
  void SetUp() override {
    m_saved = systemFormats();
    setTestClock(DATE(6, 15, 2025), 1);
    setSystemFormats({"M/d/yyyy", "dddd, MMMM d, yyyy", "h:mm AP", "h:mm:ss AP"});
  }
  // The forms and the clock outlive the fixture object, so a test that left them set would change
  // what later tests in the same process see.
  void TearDown() override {
    setSystemFormats(m_saved);
    clearTestClock();
  }
  SystemFormats m_saved;
};

const double kOct31 = DATE(10, 31, 1959);  // a Saturday
const double kJan5 = DATE(1, 5, 2004);     // a Monday

// Counts hundredths of a second since midnight and adds 1, so that midnight is 1 and differs from
// 0, no time. 17:30:05 gives 6120000 + 180000 + 500 + 1 = 6300501.
double hms(int h, int m, int s) { return h * 360000 + m * 6000 + s * 100 + 1; }
// Takes month, day, year in that order, as DATE does, and widens the day number to the double the
// tables hold.
double day(int m, int d, int y) { return DATE(m, d, y); }

// The value is a double for dates and times too, so one table type and one checking function serve
// dates, times, numbers and patterns.
struct Fmt {
  const char* picture;
  double value;
  const char* want;
};

// A leading 0 in the picture's number fills with zeros where the plain form pads with a blank: @d1
// gives " 1/05/04", @d01 gives "01/05/04". A trailing mark replaces the separator, "_" standing
// for a blank and "`" for a comma. The "@", the letter's case and trailing blanks make no
// difference. A value of 0 or one past kLastDate shows as nothing, even without the "b".
const Fmt kDates[] = {
    {"@d1", kOct31, "10/31/59"},        {"@d1", kJan5, " 1/05/04"},        {"@d01", kJan5, "01/05/04"},
    {"@d2", kJan5, " 1/05/2004"},       {"@d3", kOct31, "OCT 31,1959"},    {"@d3", kJan5, "JAN  5,2004"},
    {"@d4", kJan5, "January 5, 2004"},  {"@d04", kJan5, "January 05, 2004"},
    {"@d5", kJan5, " 5/01/04"},         {"D05-", kJan5, "05-01-04"},       {"@d6", kOct31, "31/10/1959"},
    {"@d7", kJan5, " 5 JAN 04"},        {"@d08", kJan5, "05 JAN 2004"},    {"@d8-", kOct31, "31-OCT-1959"},
    {"@d9", kJan5, "04/01/05"},         {"D10-", kJan5, "2004-01-05"},     {"@d11", kJan5, "040105"},
    {"@d12", kJan5, "20040105"},        {"@d13", kJan5, " 1/04"},          {"@d14", kJan5, " 1/2004"},
    {"@d15", kJan5, "04/01"},           {"@d16", kJan5, "2004/01"},        {"@d1.", kOct31, "10.31.59"},
    {"@d1_", kOct31, "10 31 59"},       {"@d1`", kOct31, "10,31,59"},      {"D01-", kJan5, "01-05-04"},
    {"@d17", kJan5, "1/5/2004"},        {"@D18", kJan5, "Monday, January 5, 2004"},
    {"d7    ", kOct31, "31 OCT 59"},    {"@D2", day(2, 29, 2000), " 2/29/2000"},
    {"@d10", kLastDate, "9999/12/31"},  {"@d10", kFirstDate, "1801/01/01"},
    {"@d2b", 0, ""},                    {"@d2", 0, ""},                    {"@d17b", 0, ""},
    {"@d2", kLastDate + 1, ""},         {"@d3>70", kOct31, "OCT 31,1959"},
};

// Without "b" a time of 0 still shows, as " 0:00"; with it the text is empty. kCentisecondsPerDay
// itself is the last hundredth of the day because counting starts at 1, so it shows 23:59:59, and
// larger values wrap round: a day plus 17:30:05 shows 17:30.
const Fmt kTimes[] = {
    {"@t1", hms(17, 30, 5), "17:30"},      {"@t1", hms(9, 5, 0), " 9:05"},     {"@t01", hms(9, 5, 0), "09:05"},
    {"@t2", hms(17, 30, 5), "1730"},       {"@t2", hms(9, 5, 0), " 905"},      {"@t3", hms(17, 30, 5), " 5:30PM"},
    {"@t3", hms(9, 5, 0), " 9:05AM"},      {"@t3", 1, "12:00AM"},              {"@t3", hms(12, 0, 0), "12:00PM"},
    {"@t03b", hms(9, 5, 0), "09:05AM"},    {"@t4", hms(17, 30, 5), "17:30:05"}, {"@t5", hms(9, 5, 0), " 90500"},
    {"t05", hms(9, 5, 0), "090500"},       {"@t6", hms(17, 30, 5), " 5:30:05PM"},
    {"@t06b", hms(0, 0, 7), "12:00:07AM"}, {"@t1.", hms(17, 30, 5), "17.30"},
    {"@t7", hms(17, 30, 5), "5:30 PM"},    {"@t8", hms(17, 30, 5), "5:30:05 PM"}, {"t7b", 0, ""},
    {"@t1", 0, " 0:00"},                   {"@t4", kCentisecondsPerDay, "23:59:59"},
    {"@t1", kCentisecondsPerDay + hms(17, 30, 5), "17:30"},
};

const Fmt kNumbers[] = {
    {"@n3", 5, "  5"},               {"@n3", 1000, "###"},             {"@n6", 1234, " 1,234"},
    {"@n_6", 1234, "  1234"},        {"n08", 1234, "00001234"},        {"n08", -12, "-0000012"},
    {"@n-2b", -5, "-5"},             {"@n-2b", 0, ""},                 {"@n-2b", 5, " 5"},
    {"@n2", -5, "-5"},               {"n-13", 1, "            1"},    {"N10B", 0, ""},
    {"N10B", 1234567, " 1,234,567"}, {"@n1b", 0, ""},                  {"@n3", 0, "  0"},
    {"@n3", 2.5, "  3"},             {"@N10.2", 1234.5, "  1,234.50"}, {"@N10.2", -1234.5, " -1,234.50"},
    {"@N(10.2)", -1234.5, "(1,234.50)"},                               {"@N(10.2)", 1234.5, "  1,234.50"},
    {"@N10.2-", -1234.5, " 1,234.50-"},                                {"@N$10.2", 1234.5, " $1,234.50"},
    {"@N14.2~ EUR~", 1234.5, "  1,234.50 EUR"},                        {"@N12.`2", 1234567.891, "1.234.567,89"},
    {"@N9_", 4550000, "4 550 000"}, {"@N6v2", 12.34, "  1234"},        {"@N*8", 1234, "***1,234"},
    {"@N30.9", 1.5, "                   1.500000000"},                 {"@N5.2", 2.345, " 2.35"},
    {"@N6.2", -0.004, "  0.00"},     {"@N6.2B", 0.004, ""},           {"@N", -1234.5, "-1,235"},
    {"@N.2", 0.5, "0.50"},
};

// Digits fill the places from the right. An unused "#" shows 0 and an unused "<" shows a blank, so
// 12 in ###-## is "000-12" and 5 in <<<# is "   5". A value with more digits than places turns
// every place into "#", while the fixed text around them stays: 12345 gives "Page ####".
const Fmt kPatterns[] = {
    {"@P(###)###-####P", 5551234567.0, "(555)123-4567"},
    {"@pPage <<<#p", 5, "Page    5"},
    {"@pPage <<<#p", 1234, "Page 1234"},
    {"@pPage <<<#p", 12345, "Page ####"},
    {"@p#pb", 1, "1"},
    {"@p#pb", 0, ""},
    {"@P###-##P", 12, "000-12"},
    {"@P<<#P", 0, "  0"},
};

// Walks a whole table with EXPECT, so one wrong row does not hide those after it. The trace names
// the picture and the value, since the failing line is the same for all rows.
void checkAll(const Fmt* begin, const Fmt* end) {
  for (const Fmt* c = begin; c != end; ++c) {
    SCOPED_TRACE(std::string(c->picture) + " of " + std::to_string(c->value));
    EXPECT_EQ(FORMAT(c->value, c->picture), c->want);
  }
}

}  // namespace

TEST_F(PictureTest, FormatsDates) { checkAll(std::begin(kDates), std::end(kDates)); }
TEST_F(PictureTest, FormatsTimes) { checkAll(std::begin(kTimes), std::end(kTimes)); }
TEST_F(PictureTest, FormatsNumbers) { checkAll(std::begin(kNumbers), std::end(kNumbers)); }
TEST_F(PictureTest, FormatsPatterns) { checkAll(std::begin(kPatterns), std::end(kPatterns)); }

// Files written for another program or locale carry four-digit years: a picture with two takes
// its four-digit twin, a system short date its "yy" as "yyyy" (a quoted "yy" stays as written).
TEST_F(PictureTest, FormatsDatesWithFourDigitYears) {
  const double day = DATE(3, 4, 2027);
  struct Case { const char* picture; const char* shortDate; const char* want; };
  const Case kCases[] = {
      {"@d1", "", " 3/04/2027"},         {"@d5", "", " 4/03/2027"},
      {"@d7", "", " 4 MAR 2027"},        {"@d9", "", "2027/03/04"},
      {"@d11", "", "20270304"},          {"@d2", "", " 3/04/2027"},
      {"@d3", "", "MAR  4,2027"},        {"@d17", "MM/dd/yy", "03/04/2027"},
      {"@d17", "dd.MM.yy", "04.03.2027"}, {"@d17", "yyyy-MM-dd", "2027-03-04"},
      {"@d17", "d 'yy' M yy", "4 yy 3 2027"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.picture) + " " + c.shortDate);
    // Rows with an empty shortDate keep the forms already in force. They come first in the table,
    // so they run under the fixture's forms; once a row has set its own, those last until the next
    // row that does.
    if (*c.shortDate) setSystemFormats({c.shortDate, "dddd, MMMM d, yyyy", "HH:mm", "HH:mm:ss"});
    EXPECT_EQ(formatFullYear(day, c.picture), c.want);
  }
  EXPECT_EQ(formatFullYear(0, "@d17b"), "") << "no date stays blank";
  // 360001 is 1:00 in the morning, a time picture with no year to widen.
  EXPECT_EQ(formatFullYear(360001, "@t3"), FORMAT(360001, "@t3")) << "other pictures as FORMAT";
}

TEST_F(PictureTest, FormatsStrings) {
  EXPECT_EQ(FORMAT("abc", "@s5"), "abc  ");
  EXPECT_EQ(FORMAT("abcdef", "@S3"), "abc");
  // The width of @s is counted in bytes: "abc" takes three of the four, and the two bytes of the
  // letter need one more than is left. The free byte is filled with a blank, so the result is
  // still four long and valid UTF-8.
  EXPECT_EQ(FORMAT("abc\xc3\xa9", "@s4"), "abc ");  // "é" does not fit whole: dropped
  EXPECT_EQ(FORMAT(12.5, "@s6"), "12.5  ");
  EXPECT_EQ(FORMAT("as is", "@s"), "as is");
  EXPECT_EQ(FORMAT(0, "@n3"), "  0");  // a literal 0 is a number, not a null text
  EXPECT_EQ(FORMAT(int32_t{58015}, "@d1"), "10/31/59");
  // A uint8_t is a character type in C++, so this pins that it is shown as the number 7 and not as
  // the character with that code.
  EXPECT_EQ(FORMAT(uint8_t{7}, "@n02"), "07");
  // A text given to other pictures is read as a number; a text of digits keeps its leading zeros
  // in a pattern.
  EXPECT_EQ(FORMAT("1234.5", "@N10.2"), "  1,234.50");
  EXPECT_EQ(FORMAT("0123456789", "@P(###)###-####P"), "(012)345-6789");
}

TEST_F(PictureTest, OtherSystemForms) {
  // Replaces the fixture's forms halfway through the test; TearDown still puts back the ones saved
  // in SetUp, however often they change here.
  setSystemFormats({"dd.MM.yyyy", "dddd, d. MMMM yyyy", "HH:mm", "HH:mm:ss"});
  EXPECT_EQ(FORMAT(kJan5, "@d17"), "05.01.2004");
  EXPECT_EQ(FORMAT(kJan5, "@d18"), "Monday, 5. January 2004");
  EXPECT_EQ(FORMAT(hms(17, 30, 5), "@t7"), "17:30");
  // DEFORMAT hands back the day number as text, deformatValue the same number as a double; 74152
  // is 5 January 2004.
  EXPECT_EQ(DEFORMAT("05.01.2004", "@d17"), "74152");
  EXPECT_EQ(deformatValue("5.1.04", "@d17"), kJan5);
  // Where the month shows by name, typed numbers follow the system's day-first order.
  EXPECT_EQ(deformatValue("5/1/04", "@d7"), kJan5);
  EXPECT_EQ(deformatValue("2004-01-05", "@d7"), kJan5);
  // Text in single quotes is copied as it stands, so the letters of 'Day' and 'of' are not taken
  // for date fields. "hh" with "tt" gives a zero-filled 12-hour clock, 07:03 AM.
  setSystemFormats({"yyyy-MM-dd", "'Day' d 'of' MMMM yyyy", "hh:mm tt", "hh:mm:ss tt"});
  EXPECT_EQ(FORMAT(kJan5, "@d17"), "2004-01-05");
  EXPECT_EQ(FORMAT(kJan5, "@d18"), "Day 5 of January 2004");
  EXPECT_EQ(FORMAT(hms(7, 3, 0), "@t7"), "07:03 AM");
  EXPECT_EQ(deformatValue("2004-01-05", "@d17"), kJan5);
}

TEST(SystemForms, FromTheCLocale) {
  SystemFormats c = systemFormatsFromLocale("C");
  EXPECT_EQ(c.shortDate, "MM/dd/yy");
  EXPECT_EQ(c.longDate, "dddd, MMMM d, yyyy");
  EXPECT_EQ(c.shortTime, "HH:mm");
  EXPECT_EQ(c.longTime, "HH:mm:ss");
  // An unknown locale does not fail but yields the C forms, so a caller can't tell the two apart
  // from the result. installedFormats below asks the C library first for this reason.
  SystemFormats missing = systemFormatsFromLocale("xx_NOWHERE.UTF-8");
  EXPECT_EQ(missing.shortDate, c.shortDate);
  EXPECT_EQ(missing.longTime, c.longTime);
}

struct Read {
  const char* text;
  const char* picture;
  double want;
};

// Text that is no valid date reads as 0, and so does an empty one. Day and month are never swapped
// to rescue a date: 13/01/2024 in a month-first picture is 0. The clock in 2025 puts "45" in 2045
// and "46" in 1946. A picture without a day gives the first of the month, so 10/1959 is 1 October.
const Read kReadDates[] = {
    {"10/31/59", "@d1", kOct31},                 {" 1/05/2004", "@d2", kJan5},
    {"1-5-2004", "@d2", kJan5},                  {"10/31/45", "@d1", day(10, 31, 2045)},
    {"10/31/46", "@d1", day(10, 31, 1946)},     {"OCT 31,1959", "@d3", kOct31},
    {"october 31, 1959", "@d4", kOct31},         {"31 Oct 1959", "@d8", kOct31},
    {"31/10/1959", "@d6", kOct31},               {"1959/10/31", "@d10", kOct31},
    {"591031", "@d11", kOct31},                  {"19591031", "@d12", kOct31},
    {"10/1959", "@d14", day(10, 1, 1959)},      {"Saturday, October 31, 1959", "@d18", kOct31},
    {"1/5/2004", "d17", kJan5},                  {"Jan 5 2004", "@d2", kJan5},
    {"", "@d2", 0},                              {"hello", "@d2", 0},
    {"2/30/2024", "@d2", 0},                     {"13/01/2024", "@d2", 0},
    {"10/31", "@d2", 0},                         {"1/1/1800", "@d2", 0},
    {"1/2/3/4", "@d2", 0},                       {"99999999999/1/1", "@d2", 0},
    {"12/31/9999", "@d2", kLastDate},            {"Foo 5, 2004", "@d3", 0},
    // Numbers typed where the month shows by name: in the system's order (here M/d/yyyy).
    {"12/11/2026", "@d7", day(12, 11, 2026)},    {"1/5/04", "@d8", kJan5},
    {"10/31/1959", "@d3", kOct31},               {"31/10/1959", "@d7", 0},
    {"31 OCT 59", "@d7", kOct31},                {"Oct 31 59", "@d7", kOct31},
    // ISO 8601 in every picture.
    {"2026-12-14", "@d7", day(12, 14, 2026)},    {"2026-12-14", "@d2", day(12, 14, 2026)},
    {"2026-12-14", "@d6", day(12, 14, 2026)},    {"2026-12-14", "@d17", day(12, 14, 2026)},
    {"2026-02-30", "@d7", 0},
};

// "0:00" must read as 1 and not 0, because 0 is also the answer for unreadable text such as
// "25:00" or "PM". A lone hour is accepted, "9" being 9:00, but an hour past 12 with PM is
// refused.
const Read kReadTimes[] = {
    {"17:30", "@t1", hms(17, 30, 0)},       {"5:30PM", "@t3", hms(17, 30, 0)},
    {"5:30 pm", "@t3", hms(17, 30, 0)},     {"12:00AM", "@t3", 1},
    {"12:00 PM", "@t3", hms(12, 0, 0)},     {"1730", "@t2", hms(17, 30, 0)},
    {"173005", "@t5", hms(17, 30, 5)},      {"17:30:05", "@t4", hms(17, 30, 5)},
    {"0:00", "@t1", 1},                     {"9", "@t1", hms(9, 0, 0)},
    {"5:30:05 p.m.", "@t8", hms(17, 30, 5)},
    {"25:00", "@t1", 0},                    {"17:60", "@t1", 0},
    {"13:00PM", "@t3", 0},                  {"abc", "@t1", 0},
    {"", "@t1", 0},                         {"1:2:3:4", "@t4", 0},
    {"PM", "@t3", 0},
};

// Reading is lenient here: a second decimal point is dropped, so "1.2.3" gives 1.23, and text
// without digits gives 0. readsAsNumber is the strict check that refuses such text. With "v" the
// last two digits are the decimals, so "  1234" is 12.34.
const Read kReadNumbers[] = {
    {"1,234.50", "@N10.2", 1234.5},          {"(1,234.50)", "@N(10.2)", -1234.5},
    {"1,234.50-", "@N10.2-", -1234.5},       {"1.234.567,89", "@N12.`2", 1234567.89},
    {"  1234", "@N6v2", 12.34},              {" $1,234.50", "@N$10.2", 1234.5},
    {"-5", "@n-2b", -5},                     {"abc", "@n6", 0},
    {"", "@N10.2", 0},                       {"1.2.3", "@N10.2", 1.23},
};

void checkReads(const Read* begin, const Read* end) {
  for (const Read* c = begin; c != end; ++c) {
    SCOPED_TRACE(std::string(c->text) + " as " + c->picture);
    // The doubles are compared exactly, so a read value has to be the very double the literal in
    // the table gives, not merely a close one.
    EXPECT_EQ(deformatValue(c->text, c->picture), c->want);
  }
}

TEST_F(PictureTest, DeformatsDates) { checkReads(std::begin(kReadDates), std::end(kReadDates)); }
TEST_F(PictureTest, DeformatsTimes) { checkReads(std::begin(kReadTimes), std::end(kReadTimes)); }
TEST_F(PictureTest, DeformatsNumbers) { checkReads(std::begin(kReadNumbers), std::end(kReadNumbers)); }

// Typed text is a number of the picture only when it reads whole: every number the picture shows
// (FORMAT's own output, padded and signed) and the plain forms a user types.
TEST_F(PictureTest, TypedTextReadsWholeAsNumber) {
  struct Case {
    const char* text;
    const char* picture;
    bool number;
  };
  // Grouping marks must stand where the picture puts them, so "1,500" passes and "1,5" and
  // "1,2345" do not. A decimal point is refused where the picture shows none: "1.5" in @n3, and
  // "12.5" in @N6v2, whose point is only implied. Brackets need both halves and a minus may stand
  // at one end only. The last row pair shows that string and date pictures do not judge the text
  // at all.
  const Case cases[] = {
      {"12", "@n3", true},           {" 7", "@n3", true},            {"  7  ", "@n3", true},
      {"-5", "@n-2b", true},         {"+5", "@n3", true},            {"1,500", "@n6", true},
      {"1,234.50", "@N10.2", true},  {"(1,234.50)", "@N(10.2)", true}, {"1,234.50-", "@N10.2-", true},
      {" $1,234.50", "@N$10.2", true}, {"$-12.00", "@N$10.2", true}, {"-$12.00", "@N$10.2", true},
      {"1.234.567,89", "@N12.`2", true}, {"1234,5", "@n_10`2", true}, {"1234", "@N6v2", true},
      {"0007", "@n04", true},        {"**12", "@n*4", true},         {".5", "@N10.2", true},
      {"12abc", "@n3", false},       {"9x", "@n3", false},           {"1,5", "@n3", false},
      {"1.5", "@n3", false},         {"1 2", "@n3", false},          {"12,", "@n6", false},
      {"1,2345", "@n6", false},      {",123", "@n6", false},         {"1.2.3", "@N10.2", false},
      {"1,5", "@N10.2", false},      {"12.5", "@N6v2", false},       {"(12", "@N(10.2)", false},
      {"12)", "@N(10.2)", false},    {"-12-", "@N10.2-", false},     {"--1", "@n3", false},
      {"-", "@n3", false},           {"", "@n3", false},             {"1e3", "@n6", false},
      {"abc", "@s20", true},         {"x", "@d2", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.text + "\" as " + c.picture);
    EXPECT_EQ(readsAsNumber(c.text, c.picture), c.number);
  }
  // Whatever FORMAT shows, the entry takes back.
  for (const char* pic : {"@n3", "@n-10.2", "@N(10.2)", "@N10.2-", "@N$(15.2)", "@n_10`2", "@N12.`2", "@n*8.2", "@N6v2"})
    for (double v : {0.0, 7.0, -42.5, 1234.56})
      if (std::string shown = FORMAT(v, pic); shown.find('#') == std::string::npos) {
        // Values too wide for the picture were shown as "#" and are passed over, as 1234.56 is in
        // @n3; such text holds no number to take back.
        EXPECT_TRUE(readsAsNumber(shown, pic)) << pic << " \"" << shown << "\"";
      }
}

TEST_F(PictureTest, DeformatAsText) {
  EXPECT_EQ(DEFORMAT("10/31/59", "@d1"), "58015");
  // Unreadable date and time text gives "0", while a pattern without digits gives an empty text
  // and a string picture returns its text with the blanks kept.
  EXPECT_EQ(DEFORMAT("hello", "@d2"), "0");
  EXPECT_EQ(DEFORMAT("nonsense", "@t3"), "0");
  EXPECT_EQ(DEFORMAT("1,234.50", "@N10.2"), "1234.5");
  EXPECT_EQ(DEFORMAT("(555)123-4567", "@P(###)###-####P"), "5551234567");
  EXPECT_EQ(DEFORMAT("Page   12", "@pPage <<<#p"), "12");
  EXPECT_EQ(DEFORMAT("no digits", "@P###P"), "");
  EXPECT_EQ(DEFORMAT("  text  ", "@s20"), "  text  ");
  EXPECT_EQ(deformatValue("Page   12", "@pPage <<<#p"), 12);
}

TEST_F(PictureTest, RoundTrips) {
  const int32_t dates[] = {kFirstDate, DATE(2, 29, 2000), DATE(10, 31, 1959), DATE(1, 5, 2004), DATE(12, 31, 2044), kLastDate};
  // Runs through all the numbered date pictures, @d18 being the last, as @d19 is invalid. @d17 and
  // @d18 follow the fixture's forms, both with four-digit years, so they are not among the
  // two-digit ones below.
  for (int n = 1; n <= 18; ++n) {
    for (int32_t d : dates) {
      std::string pic = "@d" + std::to_string(n);
      bool twoDigitYear = n == 1 || n == 5 || n == 7 || n == 9 || n == 11 || n == 13 || n == 15;
      int year = YEAR(d);
      // A two-digit year comes back in the right century only from 1946 to 2045, the window of the
      // fixed clock. 1801 and 9999 are therefore skipped for these pictures and still tested with
      // the others.
      if (twoDigitYear && (year <= 1945 || year > 2045)) continue;  // outside the window
      // Pictures 13 to 16 show only month and year, so the day is lost and the first of the month
      // comes back: 29 February 2000 returns as 1 February 2000.
      int32_t want = (n >= 13 && n <= 16) ? DATE(MONTH(d), 1, year) : d;
      SCOPED_TRACE(pic + " " + FORMAT(d, pic));
      EXPECT_EQ(deformatValue(FORMAT(d, pic), pic), want);
    }
  }
  const double times[] = {1, hms(0, 0, 59), hms(9, 5, 0), hms(12, 0, 0), hms(23, 59, 59)};
  for (int n = 1; n <= 8; ++n) {
    for (double t : times) {
      std::string pic = "@t" + std::to_string(n);
      bool minutes = n == 1 || n == 2 || n == 3 || n == 7;
      // Pictures without seconds come back as the whole minute. The 1 is taken off before the
      // division and added again after it: 23:59:59 is 8639901, 8639900 / 6000 is 1439 in whole
      // numbers, and 1439 * 6000 + 1 = 8634001 is 23:59:00.
      double want = minutes ? static_cast<int>(t - 1) / 6000 * 6000 + 1 : t;
      SCOPED_TRACE(pic + " " + FORMAT(t, pic));
      EXPECT_EQ(deformatValue(FORMAT(t, pic), pic), want);
    }
  }
  // Each of these keeps two decimals and is wide enough for 99999.99 and for -1234.56 with its
  // sign or brackets, so nothing is lost to rounding or to "#". A value added below needs to meet
  // both conditions.
  const char* numberPictures[] = {"@N12.2", "@N(12.2)", "@N12.2-", "@N14.`2", "@N$12.2", "@N012.2", "@N12v2"};
  for (const char* pic : numberPictures) {
    for (double v : {0.0, 1.25, -1234.56, 99999.99}) {
      SCOPED_TRACE(std::string(pic) + " " + FORMAT(v, pic));
      EXPECT_DOUBLE_EQ(deformatValue(FORMAT(v, pic), pic), v);
    }
  }
}

TEST(Picture, InvalidPicturesLoseNothing) {
  // Among the faults are numbers out of range, brackets or quotes with one half missing, a pattern
  // without its closing P, a minus at both ends, and no picture at all.
  const char* invalid[] = {"@x5", "@d19", "@d0", "@t9", "@N(5", "@N5)", "@P###", "", "@", "@s12a", "@N-5-",
                           "@N~abc", "@N9999"};
  for (const char* pic : invalid) {
    SCOPED_TRACE(pic);
    EXPECT_EQ(pictureKind(pic), PictureKind::Invalid);
  }
  // With an invalid picture the value still comes through as plain text, and DEFORMAT returns its
  // text unchanged, so a bad picture never blanks out data.
  EXPECT_EQ(FORMAT(12, "@d19"), "12");
  EXPECT_EQ(FORMAT("text", "@q"), "text");
  EXPECT_EQ(DEFORMAT("abc", "@q"), "abc");
  EXPECT_EQ(pictureKind("d17b"), PictureKind::Date);
  EXPECT_EQ(pictureKind("@T06B"), PictureKind::Time);
  EXPECT_EQ(pictureKind("@S1000"), PictureKind::String);
  EXPECT_EQ(pictureKind("@p#pb"), PictureKind::Pattern);
  EXPECT_EQ(pictureKind("n-_6"), PictureKind::Number);
}

namespace {

// The forms of an installed locale; a locale the machine lacks fails the test (scripts/setup.sh
// generates de_DE.UTF-8 and en_GB.UTF-8), rather than reading as C and hiding what is tested.
SystemFormats installedFormats(const char* name) {
  // Only asks whether the locale can be loaded; the handle is released at once, and only if there
  // is one, since freelocale must not be given a null handle. EXPECT is used because ASSERT can't
  // be placed in a function that returns a value.
  locale_t loc = newlocale(LC_TIME_MASK, name, static_cast<locale_t>(0));
  EXPECT_NE(loc, static_cast<locale_t>(0)) << "locale " << name << " is not installed: run scripts/setup.sh";
  if (loc) freelocale(loc);
  return systemFormatsFromLocale(name);
}

}  // namespace

// Dates and times of files from other programs and locales, read through the CSV import's
// pictures in three locales: what reads alike everywhere (ISO 8601, day.month.year, a named month
// in English or in the locale's language) is read so; a slashed date follows the locale's order;
// anything else is no date (nothing), never another day; blank is 0.
TEST(ForeignDates, TextsByLocale) {
  // No fixture here, so the forms are saved by hand and put back at the end. The loop uses EXPECT
  // only, so a failing row still reaches that clean-up; an ASSERT would return before it.
  const SystemFormats saved = systemFormats();
  setTestClock(DATE(6, 15, 2026), 1);
  const double dec31 = DATE(12, 31, 2026), feb1 = DATE(2, 1, 2027), jan2 = DATE(1, 2, 2027), mar4 = DATE(3, 4, 2027);
  // Stands in the table for an empty optional. It can't be 0, because 0 is the proper answer for a
  // blank text.
  constexpr double kNone = -1;  // no date
  struct Case { const char* text; const char* picture; double c, de, gb; };
  // The three numbers are the results under C, de_DE and en_GB. "01/02/27" is 2 January under C
  // and 1 February under the other two. "12/31/2026" is no date under the day-first locales,
  // rather than being turned round to fit. 6300001 is 17:30, that is 17 * 360000 + 30 * 6000 + 1.
  const Case kCases[] = {
      {"2026-12-31", "@d17b", dec31, dec31, dec31},
      {"31.12.26", "@d17b", dec31, dec31, dec31},  // the export's short date under de_DE
      {"31.12.2026", "@d17", dec31, dec31, dec31},
      {"01.02.27", "@d17b", feb1, feb1, feb1},
      {"1. 2. 2027", "@d17b", feb1, feb1, feb1},
      {"12/31/2026", "@d17b", dec31, kNone, kNone},
      {"31/12/2026", "@d17b", kNone, dec31, dec31},
      {"01/02/27", "@d17b", jan2, feb1, feb1},  // the locale's order, as typed dates read
      {"31 Dec 2026", "@d17b", dec31, dec31, dec31},
      {"Dec 31, 2026", "@d17b", dec31, dec31, dec31},
      {"Thursday, 31 December 2026", "@d17b", dec31, dec31, dec31},
      {"2026 Dec 31", "@d17b", dec31, dec31, dec31},
      {"31. Dezember 2026", "@d17b", kNone, dec31, kNone},
      {"Donnerstag, 31. Dezember 2026", "@d17b", kNone, dec31, kNone},
      {"4. M\xC3\xA4rz 2027", "@d17b", kNone, mar4, kNone},
      {"4 M\xC3\xA4r 27", "@d17b", kNone, mar4, kNone},
      {"31 Dez 2026", "@d17b", kNone, dec31, kNone},
      {"DEC 31,2026", "@d3", dec31, dec31, dec31},  // the holidays' export picture
      {"12.31.26", "@d1.", dec31, dec31, dec31},    // a picture that writes dots in its own order
      {"31.13.26", "@d17b", kNone, kNone, kNone},
      {"2026-02-30", "@d17b", kNone, kNone, kNone},
      {"30.02.2026", "@d17b", kNone, kNone, kNone},
      {"soon", "@d17b", kNone, kNone, kNone},
      {"31.12.26 17:30", "@d17b", kNone, kNone, kNone},
      {"", "@d17b", 0, 0, 0},
      {"   ", "@d17", 0, 0, 0},
      {"17:30", "@t7b", 6300001, 6300001, 6300001},
      {"5:30 PM", "@t7b", 6300001, 6300001, 6300001},
      {"00:00", "@t7", 1, 1, 1},  // midnight is a time
      {"25:00", "@t7b", kNone, kNone, kNone},
      {"", "@t7b", 0, 0, 0},
      {"31.12.26", "@s20", kNone, kNone, kNone},  // not a date or time picture
  };
  const char* const kLocales[] = {"C", "de_DE.UTF-8", "en_GB.UTF-8"};
  for (int l = 0; l < 3; ++l) {
    setSystemFormats(installedFormats(kLocales[l]));
    for (const Case& c : kCases) {
      SCOPED_TRACE(std::string(kLocales[l]) + ": \"" + c.text + "\" " + c.picture);
      // Picks the column by the locale's place in kLocales, so the order of that array and of the
      // fields c, de, gb must stay the same.
      const double want = l == 0 ? c.c : l == 1 ? c.de : c.gb;
      const std::optional<double> got = readForeignDateTime(c.text, c.picture);
      if (want == kNone) {
        // The message is built only when the check fails, which is just when there is a value, so
        // *got never reads an empty optional.
        EXPECT_FALSE(got.has_value()) << *got;
      } else {
        // Compares the optional itself with the number: an empty one is unequal to it and fails
        // the row without being dereferenced.
        EXPECT_EQ(got, want);
      }
    }
  }
  setSystemFormats(saved);
  clearTestClock();
}
