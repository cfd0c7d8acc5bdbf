// Export and import runs against real tables in a temporary data folder.
#include <gtest/gtest.h>

#include <locale.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "datalib/files.h"
#include "datalib/startup.h"
#include "datalib/tests/data_folder.h"
#include "impex/export_run.h"
#include "impex/import_run.h"
#include "platform/files/detail/sealed_temp.h"
#include "platform/files/detail/storage.h"
#include "platform/files/tests/process.h"
#include "platform/rt/date_time.h"
#include "platform/rt/picture.h"
#include "platform/rt/process.h"
#include "platform/rt/testing/file_size_limit.h"
#include "platform/rt/text.h"

namespace ov::impex {
namespace {

using files::testing::DataFolder;
using files::testing::openOrCreate;
using Rows = std::vector<std::vector<std::string>>;

// Fixed short forms, as a desktop with a two-digit-year short date has them.
class ImpexRun : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = rt::systemFormats();
    rt::setSystemFormats({"MM/dd/yy", "dddd, MMMM d, yyyy", "HH:mm", "HH:mm:ss"});
    rt::setTestClock(rt::DATE(12, 10, 2026), 1);
  }
  void TearDown() override {
    rt::setSystemFormats(saved_);
    rt::clearTestClock();
  }
  rt::SystemFormats saved_;
};

// Every field of the record (listed or not), as text, in file order.
Rows rowsOf(const ImpexTable& t) {
  Rows rows;
  EXPECT_EQ(t.file->set(), rt::Err::None);
  while (t.file->next() == rt::Err::None) {
    std::vector<std::string> row;
    for (const rt::FieldDesc& f : t.file->record().fields) row.push_back(std::string(f.name) + "=" + rt::fieldText(t.buffer(), f));
    rows.push_back(row);
  }
  return rows;
}

std::string readAll(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<ExportField> allFields(const ImpexTable& t) {
  std::vector<ExportField> out;
  for (const ImpexField& f : t.fields) out.push_back({f.name, f.picture});
  return out;
}

bool exportAll(const ImpexTable& t, const std::string& path) {
  ExportRun run(t, allFields(t), true);
  if (!run.begin(path)) {
    ADD_FAILURE() << run.error();
    return false;
  }
  ExportRun::Step s;
  while ((s = run.step(25)) == ExportRun::Step::More) {
  }
  EXPECT_EQ(s, ExportRun::Step::Done) << run.error();
  EXPECT_EQ(run.done(), t.file->records());
  return run.finish();
}

// What a run said of the dates and times it could not read.
struct Unread {
  int64_t count = 0;
  std::vector<std::string> first;  // "line:column:text"
  std::vector<size_t> otherOrder;
  std::vector<size_t> doubts;  // the date columns the run would ask about
};

// The layout the import window offers for a file beginning with `text`, its targets assigned
// automatically; `assigned` says how many were. The text holds two records unless `oneWillDo`.
ImportLayout autoLayout(const ImpexTable& t, const std::string& text, int& assigned, bool oneWillDo = false) {
  CsvReader r(text);
  CsvRecord first, second;
  EXPECT_EQ(r.next(first), CsvReader::Result::Record);
  const bool hasSecond = r.next(second) == CsvReader::Result::Record;
  EXPECT_TRUE(hasSecond || oneWillDo);
  ImportLayout layout = ImportLayout::fromSample(t, first, hasSecond ? &second : nullptr);
  assigned = layout.autoAssign(t);
  return layout;
}

// Imports `data` with the automatic assignment; returns the run's error ("" on success).
std::string importAuto(const ImpexTable& t, const std::string& data, int* assigned = nullptr, Unread* unread = nullptr) {
  int n = 0;
  ImportLayout layout = autoLayout(t, data, n, true);
  if (assigned) *assigned = n;
  // Through a file on disk, as the program reads one.
  const std::string path = (std::filesystem::current_path() / "import.csv").string();
  std::ofstream(path, std::ios::binary | std::ios::trunc) << data;
  ImportRun run(t, CsvFile{path}, layout);
  if (!run.begin()) return run.error();
  if (unread)
    for (const ImportRun::DateOrderDoubt& d : run.dateOrderDoubts()) unread->doubts.push_back(d.column);
  ImportRun::Step s;
  while ((s = run.step(25)) == ImportRun::Step::More) {
  }
  if (s == ImportRun::Step::Failed) return run.error();
  if (unread) {
    unread->count = run.unreadCount();
    for (const ImportRun::Unread& u : run.firstUnread())
      unread->first.push_back(std::to_string(u.line) + ":" + std::to_string(u.column) + ":" + u.text);
    unread->otherOrder = run.otherOrderColumns();
  }
  return run.finish() ? "" : run.error();
}

// The forms of an installed locale (scripts/setup.sh generates de_DE and en_GB); one the machine
// lacks fails the test rather than reading as C.
rt::SystemFormats installedFormats(const char* name) {
  locale_t loc = newlocale(LC_TIME_MASK, name, static_cast<locale_t>(0));
  EXPECT_NE(loc, static_cast<locale_t>(0)) << "locale " << name << " is not installed: run scripts/setup.sh";
  if (loc) freelocale(loc);
  return rt::systemFormatsFromLocale(name);
}

// Round trip: records made by `fill`, exported, the data file removed, imported into an empty
// one; every field must come back, ids renumbered from 1 where the import numbers them.
void roundTrip(const ImpexTable& t, int count, const std::function<void(int)>& fill) {
  DataFolder dir;
  ASSERT_EQ(openOrCreate(*t.file), rt::Err::None);
  for (int i = 0; i < count; ++i) {
    t.file->clear();
    fill(i);
    ASSERT_EQ(t.file->add(), rt::Err::None) << rt::ERROR();
  }
  // Stored in key order by the export, so compare with the rows in that order.
  Rows before;
  ASSERT_EQ(t.file->set(t.readKey), rt::Err::None);
  while (t.file->next() == rt::Err::None) {
    std::vector<std::string> row;
    for (const rt::FieldDesc& f : t.file->record().fields) row.push_back(std::string(f.name) + "=" + rt::fieldText(t.buffer(), f));
    before.push_back(row);
  }
  const std::string csv = (dir.root() / "out.csv").string();
  ASSERT_TRUE(exportAll(t, csv));
  ASSERT_EQ(t.file->close(), rt::Err::None);
  std::filesystem::remove(dir.data() / "RO97.ZEZ");
  ASSERT_EQ(openOrCreate(*t.file), rt::Err::None);
  ASSERT_EQ(t.file->records(), 0);

  int assigned = 0;
  EXPECT_EQ(importAuto(t, readAll(csv), &assigned), "");
  EXPECT_EQ(assigned, static_cast<int>(t.fields.size()));
  if (t.idField != nullptr) {  // the import numbers new records itself
    for (size_t i = 0; i < before.size(); ++i)
      for (std::string& cell : before[i])
        if (cell.rfind(std::string(t.idField->name) + "=", 0) == 0)
          cell = std::string(t.idField->name) + "=" + std::to_string(i + 1);
  }
  const Rows after = rowsOf(t);
  ASSERT_EQ(after.size(), before.size());
  for (size_t i = 0; i < after.size(); ++i)  // cell by cell, so a failure shows the field
    for (size_t j = 0; j < after[i].size(); ++j) EXPECT_EQ(after[i][j], before[i][j]) << "record " << i;
  (void)t.file->close();
}

TEST_F(ImpexRun, TodoRoundTripKeepsEveryField) {
  roundTrip(*findImpexTable("TODO"), 60, [](int i) {
    files::TDO.Done = static_cast<uint8_t>(i % 2);
    files::TDO.Priority = static_cast<uint8_t>(1 + i % 10);
    files::TDO.Category = "Cat " + std::to_string(i % 3);
    files::TDO.ToDo = "Call \"Bob\", then write";
    files::TDO.CompletionDate = i % 4 == 0 ? 0 : rt::DATE(1 + i % 12, 1 + i % 28, 1990 + i % 30);
    files::TDO.CompletionTime = i % 5 == 0 ? 0 : (i % 24) * 360000 + (i % 60) * 6000 + 1;
    files::TDO.Notes = i == 7 ? std::string(4096, 'n') : "first line\r\nsecond, \"quoted\"\nthird";
    files::TDO.Resolution = i % 3 == 0 ? "" : "done";
  });
}

TEST_F(ImpexRun, HolidaysRoundTripKeepsDates) {
  roundTrip(*findImpexTable("HOLIDAYS"), 5, [](int i) {
    files::HOL.HolidayDate = rt::DATE(12, 25, 1850 + 40 * i);  // years beyond any two-digit window
    files::HOL.Holiday = "Day " + std::to_string(i);
    files::HOL.HolidayType = i % 2 ? "Bank" : "";
  });
}

TEST_F(ImpexRun, ContactRoundTripNumbersFromOne) {
  roundTrip(*findImpexTable("CONTACTS"), 30, [](int i) {
    files::C_.ClientID = 100 + i * 3;
    files::C_.LastName = "Name" + std::to_string(i);
    files::C_.FirstName = "A, B";
    files::C_.Company = "\"Quoted\" Co";
    files::C_.AddressLine1 = "1 Road";
    files::C_.AddressLine3 = "Town";
    files::C_.PostalCode = "12345";
    files::C_.WorkDayPhone = "555-0100";
    files::C_.Fax = "555-0199";
    files::C_.ContactCategory = "Work";
    files::C_.Email = "n@example.org";
    files::C_.WebSite = "https://example.org/";
    files::C_.DefaultContact = "E-mail";
    files::C_.Notes = std::string(1024, 'x').replace(10, 2, "\r\n");
  });
}

TEST_F(ImpexRun, ScheduleRoundTripKeepsAllListedFields) {
  const ImpexTable& t = *findImpexTable("SCHEDULE");
  roundTrip(t, 30, [&](int i) {
    // Every listed number field gets a value of its own; every text field a text with a comma.
    int k = 0;
    for (const ImpexField& f : t.fields) {
      ++k;
      const std::string pic = f.picture;
      if (pic[1] == 's') {
        std::string v = "v" + std::to_string(i) + "," + std::to_string(k);
        if (std::string(f.name) == "SCH:Message") v += "\r\nmore";
        rt::setFieldText(t.buffer(), *f.desc, v);
      } else if (pic[1] == 'n') {
        rt::setFieldNumber(t.buffer(), *f.desc, pic == "@n-2b" ? -(i % 5) : (i + k) % 7);
      } else if (pic[1] == 'd') {
        rt::setFieldNumber(t.buffer(), *f.desc, (i + k) % 3 == 0 && pic != "@d17" ? 0 : rt::DATE(1 + k % 12, 1 + i % 28, 2001 + k));
      } else {
        rt::setFieldNumber(t.buffer(), *f.desc, (i % 3 == 0 ? 0 : ((i + k) % 24) * 360000 + (k % 60) * 6000 + 1));
      }
    }
    files::SCH.ID = 500 + i;
    if (files::SCH.AdvanceWarnDate == 0) files::SCH.AdvanceWarnTime = 0;
  });
}

TEST_F(ImpexRun, MalformedFileNamesItsLineAndImportsNothing) {
  DataFolder dir;
  const ImpexTable& t = *findImpexTable("TODO");
  ASSERT_EQ(openOrCreate(*t.file), rt::Err::None);
  const std::string head = "\"TDO:Category\",\"TDO:Priority\",\"TDO:ToDo\"\r\n\"Home\",5,\"Mow\"\r\n";
  auto repeated = [](size_t n, const std::string& field) {
    std::string fields;
    for (size_t i = 0; i < n; ++i) fields += "," + field;
    return fields;
  };
  struct Case {
    const char* name;
    std::string data;
    const char* error;
  };
  const Case kCases[] = {
      {"a last line cut inside a quote", head + "\"Work\",2,\"Call\"\r\n\"Wo", "Line 4: a quoted field is not closed"},
      {"a NUL byte", head + std::string("\"Wo\0rk\",1,\"x\"\r\n", 16), "Line 3: field 1 holds a NUL byte, so the file is not UTF-8 text (save the file as CSV UTF-8 and import that)"},
      {"Latin-1, not UTF-8", head + "\"Caf\xE9\",1,\"x\"\r\n", "Line 3: field 1 is not UTF-8 text (save the file as CSV UTF-8 and import that)"},
      {"a surrogate written as UTF-8", head + "\"\xED\xA0\x80\",1,\"x\"\r\n",
       "Line 3: field 1 is not UTF-8 text (save the file as CSV UTF-8 and import that)"},
      {"a UTF-8 sequence cut at the end of the field", head + "\"ab\xC3\",1,\"x\"\r\n",
       "Line 3: field 1 is not UTF-8 text (save the file as CSV UTF-8 and import that)"},
      {"a quoted field too long", head + "\"Work\",1,\"" + std::string(kCsvFieldMax + 1, 'a') + "\"\r\n",
       "Line 3: a field is longer than 65536 bytes"},
      {"a bare field too long", head + "\"Work\",1," + std::string(kCsvFieldMax + 1, '7') + "\r\n",
       "Line 3: a field is longer than 65536 bytes"},
      {"a line too long", head + "\"W\",1" + repeated(20, "\"" + std::string(60000, 'a') + "\"") + "\r\n",
       "Line 3: a line is longer than 1048576 bytes"},
      {"too many fields", head + "\"W\",1,\"x\"" + repeated(kCsvFieldsMax, "1") + "\r\n", "Line 3: more than 1000 fields"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(importAuto(t, c.data), std::string(c.error) + ".  Nothing was imported.");
    EXPECT_EQ(t.file->records(), 0);
  }
  // The same kind of file whole and in UTF-8, with the byte order mark some editors put first.
  EXPECT_EQ(importAuto(t, "\xEF\xBB\xBF" + head + "\"Caf\xC3\xA9 \xF0\x9F\x98\x80\",2,\"Call\"\r\n"), "");
  ASSERT_EQ(t.file->records(), 2);
  ASSERT_EQ(t.file->set(t.readKey), rt::Err::None);
  std::vector<std::string> categories;
  while (t.file->next() == rt::Err::None) categories.push_back(files::TDO.Category.str());
  std::sort(categories.begin(), categories.end());
  EXPECT_EQ(categories, (std::vector<std::string>{"Caf\xC3\xA9 \xF0\x9F\x98\x80", "Home"}));
}

// The check of a large file goes in steps that a window can show and cancel: the bytes read grow
// towards the file's size, nothing is begun before the whole file is sound, a bad last line fails
// the check, and a run given up during the check leaves the table as it was and writable.
// The sample a column shows of a long value ends at a whole letter: a two-byte letter across its
// hundredth byte is left out, not split.
TEST_F(ImpexRun, SampleValuesEndAtAWholeLetter) {
  DataFolder dir;
  const ImpexTable& t = *findImpexTable("TODO");
  const std::string value = std::string(99, 'a') + "\xC3\xA9" + "tail";
  int assigned = 0;
  const ImportLayout layout = autoLayout(t, "\"" + value + "\",1\r\n\"b\",2\r\n", assigned);
  ASSERT_EQ(layout.columns.size(), 2u);
  EXPECT_EQ(layout.columns[0].value, std::string(99, 'a'));
  EXPECT_EQ(layout.columns[1].value, "1");
}

TEST_F(ImpexRun, CheckInStepsShowsHowFarItCameAndStoresNothingBeforeItsEnd) {
  DataFolder dir;
  const ImpexTable& t = *findImpexTable("TODO");
  ASSERT_EQ(openOrCreate(*t.file), rt::Err::None);
  std::string good = "\"TDO:ToDo\",\"TDO:Priority\"\r\n";
  for (int i = 0; i < 1000; ++i) good += "\"item " + std::to_string(i) + "\",1\r\n";
  const std::string path = (dir.root() / "big.csv").string();
  int assigned = 0;
  ImportLayout layout = autoLayout(t, good, assigned);
  ASSERT_EQ(assigned, 2);

  for (const bool badEnd : {true, false}) {
    SCOPED_TRACE(badEnd ? "a bad last line" : "a sound file");
    std::ofstream(path, std::ios::binary | std::ios::trunc) << good << (badEnd ? "\"cut\r\n" : "");
    ImportRun run(t, CsvFile{path}, layout);
    int64_t lastDone = -1;
    int steps = 0;
    ImportRun::Step s;
    while ((s = run.check(100)) == ImportRun::Step::More) {
      ++steps;
      EXPECT_FALSE(run.checked());
      EXPECT_EQ(run.bytesTotal(), static_cast<int64_t>(std::filesystem::file_size(path)));
      EXPECT_GT(run.bytesDone(), lastDone);
      lastDone = run.bytesDone();
    }
    EXPECT_GE(steps, 9);
    if (badEnd) {
      EXPECT_EQ(s, ImportRun::Step::Failed);
      EXPECT_EQ(run.error(), "Line 1002: a quoted field is not closed.  Nothing was imported.");
      EXPECT_EQ(run.step(25), ImportRun::Step::Failed);  // nothing to store after a failed check
      continue;
    }
    ASSERT_EQ(s, ImportRun::Step::Done) << run.error();
    EXPECT_EQ(run.total(), 1000);
    while ((s = run.step(250)) == ImportRun::Step::More) {
    }
    ASSERT_EQ(s, ImportRun::Step::Done) << run.error();
    ASSERT_TRUE(run.finish()) << run.error();
  }
  EXPECT_EQ(t.file->records(), 1000);

  {  // given up half-way through the check, as Cancel does
    ImportRun run(t, CsvFile{path}, layout);
    EXPECT_EQ(run.check(300), ImportRun::Step::More);
  }
  EXPECT_EQ(t.file->records(), 1000);
  t.file->clear();
  files::TDO.ToDo = "after the cancel";
  EXPECT_EQ(t.file->add(), rt::Err::None) << rt::ERROR();
  EXPECT_EQ(t.file->records(), 1001);
}

// What a run knows once its check has ended, as one line.
std::string checkedSummary(const ImportRun& run, ImportRun::Step s) {
  std::string out = s == ImportRun::Step::Done ? "done" : s == ImportRun::Step::Failed ? "failed" : "more";
  out += " total " + std::to_string(run.total()) + " short " + std::to_string(run.shortLines()) + " left out " +
         std::to_string(run.leftOutCount()) + " first left out " + std::to_string(run.firstLeftOut().line) +
         " stopped " + std::to_string(run.stoppedAt()) + " after " + std::to_string(run.linesLeft()) + " doubts " +
         std::to_string(run.dateOrderDoubts().size()) + " error " + run.error();
  return out;
}

// The check begun while the assignment window waits (checkAhead) ends as the check the window
// asks for step by step does, whether it is taken by steps or by begin(); its records are stored.
TEST_F(ImpexRun, ACheckAheadEndsAsTheCheckItStandsForAndStoresTheSame) {
  rt::setSystemFormats(installedFormats("C"));
  const std::string head = "\"TDO:ToDo\",\"TDO:Priority\",\"TDO:CompletionDate\",\"TDO:Notes\"\r\n";
  std::string many;
  for (int i = 0; i < 3000; ++i) many += "\"item " + std::to_string(i) + "\"," + std::to_string(i % 5) + ",\"2027-01-0" + std::to_string(1 + i % 9) + "\",\"n\"\r\n";
  struct Case {
    const char* name;
    std::string text;
    const char* want;  // by the check asked for in steps, worked out by hand
  };
  const Case kCases[] = {
      {"a sound file of some thousand lines", head + many, "done total 3000 short 0 left out 0 first left out 0 stopped 0 after 0 doubts 0 error "},
      {"short lines, a row left out, an empty line that ends the reading",
       head + "\"a\",1\r\n\"b\",2,\"2027-01-01\",\"" + std::string(5000, 'n') + "\"\r\n\"c\",3,\"\",\"x\"\r\n\r\n\"d\",4\r\n",
       "done total 2 short 1 left out 1 first left out 3 stopped 5 after 1 doubts 0 error "},
      {"a bad line at the end", head + many + "\"cut\r\n",
       "failed total 3000 short 0 left out 0 first left out 0 stopped 0 after 0 doubts 0 error Line 3002: a quoted field "
       "is not closed.  Nothing was imported."},
      {"a date read only day first", head + "\"a\",1,\"31/12/2026\",\"\"\r\n\"b\",1,\"01/03/2027\",\"\"\r\n",
       "done total 2 short 0 left out 0 first left out 0 stopped 0 after 0 doubts 1 error "},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    DataFolder dir;
    const ImpexTable& t = *findImpexTable("TODO");
    ASSERT_EQ(openOrCreate(*t.file), rt::Err::None);
    const std::string path = (dir.root() / "ahead.csv").string();
    std::ofstream(path, std::ios::binary | std::ios::trunc) << c.text;
    int assigned = 0;
    const ImportLayout layout = autoLayout(t, c.text, assigned);
    ASSERT_EQ(assigned, 4);
    std::string byHand;
    {
      ImportRun run(t, CsvFile{path}, layout);
      ImportRun::Step s;
      while ((s = run.check(500)) == ImportRun::Step::More) {
      }
      byHand = checkedSummary(run, s);
    }
    EXPECT_EQ(byHand, c.want);
    for (const bool bySteps : {true, false}) {
      SCOPED_TRACE(bySteps ? "taken by steps" : "taken by begin()");
      ImportRun run(t, CsvFile{path}, layout);
      run.checkAhead();
      ImportRun::Step s = ImportRun::Step::More;
      if (bySteps) {
        while ((s = run.check(500)) == ImportRun::Step::More) {
          EXPECT_FALSE(run.checked());
          EXPECT_LE(run.bytesDone(), run.bytesTotal());
        }
      } else {
        s = run.begin() ? ImportRun::Step::Done : ImportRun::Step::Failed;
      }
      EXPECT_EQ(checkedSummary(run, s), byHand);
      if (s != ImportRun::Step::Done) continue;
      while ((s = run.step(250)) == ImportRun::Step::More) {
      }
      ASSERT_EQ(s, ImportRun::Step::Done) << run.error();
      ASSERT_TRUE(run.finish()) << run.error();
      EXPECT_EQ(t.file->records(), run.total());
      std::set<std::string> names;
      ASSERT_EQ(t.file->set(), rt::Err::None);
      while (t.file->next() == rt::Err::None) names.insert(files::TDO.ToDo.str());
      EXPECT_EQ(names.size(), static_cast<size_t>(run.total()));
      ASSERT_EQ(t.file->set(), rt::Err::None);
      while (t.file->next() == rt::Err::None) ASSERT_EQ(t.file->deleteRecord(), rt::Err::None);
    }
    // Dropped before it is taken (the window closed, or its assignment changed): nothing stored.
    {
      ImportRun run(t, CsvFile{path}, layout);
      run.checkAhead();
    }
    EXPECT_EQ(t.file->records(), 0);
    (void)t.file->close();
  }
}

// The assignment window may stand open for minutes after the check ahead began: a file changed
// meanwhile is checked again as it is when the run is asked for, so that its new dates in doubt
// are asked about and its new bad line stops the run.
TEST_F(ImpexRun, AFileChangedAfterItsCheckAheadBeganIsCheckedAgain) {
  rt::setSystemFormats(installedFormats("C"));
  DataFolder dir;
  const ImpexTable& t = *findImpexTable("TODO");
  ASSERT_EQ(openOrCreate(*t.file), rt::Err::None);
  const std::string head = "\"TDO:ToDo\",\"TDO:CompletionDate\"\r\n";
  const std::string before = head + "\"a\",\"2027-01-03\"\r\n\"b\",\"2027-02-04\"\r\n";
  struct Case {
    const char* name;
    std::string after;
    bool replaced;  // another file of the same size and time of change put in its place
    const char* want;
  };
  const Case kCases[] = {
      {"a date read only day first put in", head + "\"a\",\"31/12/2026\"\r\n\"b\",\"2027-02-04\"\r\n\"c\",\"\"\r\n", false,
       "done total 3 short 0 left out 0 first left out 0 stopped 0 after 0 doubts 1 error "},
      {"a bad line put in", before + "\"cut\r\n", false,
       "failed total 2 short 0 left out 0 first left out 0 stopped 0 after 0 doubts 0 error Line 4: a quoted field is not "
       "closed.  Nothing was imported."},
      {"replaced by a file of the same size and time", head + "\"a\",\"31/12/2026\"\r\n\"b\",\"2027-02-04\"\r\n", true,
       "done total 2 short 0 left out 0 first left out 0 stopped 0 after 0 doubts 1 error "},
  };
  const std::string path = (dir.root() / "changed.csv").string();
  int assigned = 0;
  const ImportLayout layout = autoLayout(t, before, assigned);
  ASSERT_EQ(assigned, 2);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << before;
    ImportRun run(t, CsvFile{path}, layout);
    run.checkAhead();
    while (!run.checkedAhead()) std::this_thread::yield();  // read whole before the change
    if (c.replaced) {
      ASSERT_EQ(c.after.size(), before.size());
      const std::string other = path + ".new";
      std::ofstream(other, std::ios::binary | std::ios::trunc) << c.after;
      struct stat st;
      ASSERT_EQ(::stat(path.c_str(), &st), 0);
      const struct timespec times[2] = {st.st_atim, st.st_mtim};
      ASSERT_EQ(::utimensat(AT_FDCWD, other.c_str(), times, 0), 0);
      ASSERT_EQ(::rename(other.c_str(), path.c_str()), 0);
    } else {
      std::ofstream(path, std::ios::binary | std::ios::trunc) << c.after;
    }
    ImportRun::Step s;
    while ((s = run.check(500)) == ImportRun::Step::More) {
    }
    EXPECT_EQ(checkedSummary(run, s), c.want);
    run.abandon();
    EXPECT_EQ(t.file->records(), 0);
  }
}

// A full disk while the records go in: the message names the data file and says why, and the
// table is as it was.
TEST_F(ImpexRun, FullDiskNamesTheFileAndKeepsTheTable) {
  DataFolder dir;
  const ImpexTable& t = *findImpexTable("TODO");
  ASSERT_EQ(openOrCreate(*t.file), rt::Err::None);
  ASSERT_EQ(t.file->close(), rt::Err::None);
  std::string data = "\"TDO:ToDo\",\"TDO:Notes\"\r\n";
  for (int i = 0; i < 400; ++i) data += "\"task " + std::to_string(i) + "\",\"" + std::string(500, 'n') + "\"\r\n";
  db::detail::setWriteBudget(20000);
  ASSERT_EQ(openOrCreate(*t.file), rt::Err::None);
  const std::string err = importAuto(t, data);
  db::detail::setWriteBudget(-1);
  EXPECT_NE(err.find("Error #90"), std::string::npos) << err;
  EXPECT_NE(err.find("RO97.ZEZ: the disk is full"), std::string::npos) << err;
  EXPECT_NE(err.find("Nothing was imported"), std::string::npos) << err;
  EXPECT_EQ(t.file->records(), 0);
}

TEST_F(ImpexRun, DuplicateKeyStopsAndLeavesTheTableAsItWas) {
  DataFolder dir;
  const ImpexTable& t = *findImpexTable("HOLIDAYS");
  ASSERT_EQ(openOrCreate(*t.file), rt::Err::None);
  files::HOL.HolidayDate = rt::DATE(7, 4, 2027);
  files::HOL.Holiday = "Old";
  ASSERT_EQ(t.file->add(), rt::Err::None);
  const std::string data =
      "\"HOL:HolidayDate\",\"HOL:Holiday\"\r\n\"JAN 1,2027\",\"A\"\r\n\"JAN 2,2027\",\"B\"\r\n\"JUL 4,2027\",\"C\"\r\n";
  const std::string err = importAuto(t, data);
  EXPECT_NE(err.find("Error #40"), std::string::npos) << err;
  EXPECT_NE(err.find("(line 4)"), std::string::npos) << err;
  EXPECT_EQ(t.file->records(), 1);
}

TEST_F(ImpexRun, ImportedContactsFollowTheHighestId) {
  DataFolder dir;
  const ImpexTable& t = *findImpexTable("CONTACT");
  ASSERT_EQ(openOrCreate(*t.file), rt::Err::None);
  files::C_.ClientID = 41;
  files::C_.LastName = "Existing";
  ASSERT_EQ(t.file->add(), rt::Err::None);
  EXPECT_EQ(importAuto(t, "\"C_:LastName\"\r\n\"X\"\r\n\"Y\"\r\n"), "");
  Rows rows = rowsOf(t);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[1][0], "C_:ClientID=42");
  EXPECT_EQ(rows[2][0], "C_:ClientID=43");
}

// The last id is the highest a contact id holds, so every new id collides with it: after three
// tries the user is asked; Retry gives three more tries, Cancel fails the run with nothing stored.
TEST_F(ImpexRun, NumberingThatKeepsCollidingAsksBeforeGivingUp) {
  DataFolder dir;
  const ImpexTable& t = *findImpexTable("CONTACT");
  ASSERT_EQ(openOrCreate(*t.file), rt::Err::None);
  files::C_.ClientID = 2147483647;
  files::C_.LastName = "Last";
  ASSERT_EQ(t.file->add(), rt::Err::None);
  const std::string data = "\"C_:LastName\"\r\n\"X\"\r\n";
  int assigned = 0;
  ImportLayout layout = autoLayout(t, data, assigned);
  ASSERT_EQ(assigned, 1);

  std::vector<std::string> asked;
  ImportRun run(t, data, layout, [&](const std::string& text) {
    asked.push_back(text);
    return asked.size() < 2;  // Retry once, then Cancel
  });
  ASSERT_TRUE(run.begin()) << run.error();
  EXPECT_EQ(run.step(25), ImportRun::Step::Failed);
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].rfind("Attempts to automatically number this record have failed.  Error: ", 0), 0u) << asked[0];
  EXPECT_EQ(asked[0].back(), '.');
  EXPECT_EQ(run.errorCaption(), "Cannot ADD to Contact!");
  EXPECT_NE(run.error().find("Error #40"), std::string::npos) << run.error();
  EXPECT_EQ(t.file->records(), 1);

  // Without anyone to ask, numbering gives up after its three tries.
  ImportRun unattended(t, data, layout);
  ASSERT_TRUE(unattended.begin());
  EXPECT_EQ(unattended.step(25), ImportRun::Step::Failed);
  EXPECT_EQ(t.file->records(), 1);
}

// Whether the storage at `path` has the index `name`: dropping it inside a transaction that is
// then rolled back succeeds only when it is there, and changes nothing.
bool hasIndex(const std::string& path, const std::string& name) {
  std::shared_ptr<db::detail::Storage> s = db::detail::Storage::find(path);
  if (!s || s->begin(1000) != rt::Err::None) return false;
  const bool present = s->exec("DROP INDEX \"" + name + "\"") == rt::Err::None;
  (void)s->end(false);
  return present;
}

// Whether the run builds the table's keys at the end (an import at least as large as the table)
// or keeps them record by record, and whether it runs to the end or is cancelled and kept, the
// stored records read back in every key's order, and an abandoned run leaves the keys as they were.
TEST_F(ImpexRun, ImportedTodosReadBackInKeyOrderHoweverTheKeysWereKept) {
  struct Case {
    const char* name;
    int existing;  // records in the table before the run
    int steps;     // steps of 2 records taken before finish() (-1: to the end)
    bool keep;
    bool keysBeforeFinish = false;  // the keys exist before finish()
  };
  const Case cases[] = {
      {"keys built at the end", 0, -1, true},
      {"cancelled, keys built for what was stored", 1, 2, true},
      {"keys kept record by record", 9, -1, true, true},
      {"abandoned after deferring", 0, 2, false},
  };
  const std::string data =
      "\"TDO:Category\",\"TDO:Priority\",\"TDO:ToDo\"\r\n\"work\",3,\"b\"\r\n\"Home\",1,\"c\"\r\n"
      "\"work\",2,\"a\"\r\n\"Away\",9,\"d\"\r\n\"home\",1,\"a\"\r\n\"Zoo\",5,\"e\"\r\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DataFolder dir;
    const ImpexTable& t = *findImpexTable("TODO");
    ASSERT_EQ(openOrCreate(*t.file), rt::Err::None);
    for (int i = 0; i < c.existing; ++i) {
      t.file->clear();
      files::TDO.Category = "Mid";
      files::TDO.Priority = 4;
      files::TDO.ToDo = "old " + std::to_string(i);
      ASSERT_EQ(t.file->add(), rt::Err::None);
    }
    int assigned = 0;
    ImportLayout layout = autoLayout(t, data, assigned);
    ASSERT_EQ(assigned, 3);
    {
      ImportRun run(t, data, layout);
      ASSERT_TRUE(run.begin()) << run.error();
      ImportRun::Step s = ImportRun::Step::More;
      for (int n = 0; s == ImportRun::Step::More && n != c.steps; ++n) s = run.step(2);
      ASSERT_NE(s, ImportRun::Step::Failed) << run.error();
      EXPECT_EQ(hasIndex(t.file->path(), "ix_ToDo_KeyToDo"), c.keysBeforeFinish);
      if (c.keep) {
        ASSERT_TRUE(run.finish()) << run.error();
      }
    }  // a run not finished is abandoned
    for (const char* key : {"KeyDone", "KeyPriority", "KeyToDo", "KeyCategory"})
      EXPECT_TRUE(hasIndex(t.file->path(), std::string("ix_ToDo_") + key)) << key;
    const int added = !c.keep ? 0 : c.steps < 0 ? 6 : 2 * c.steps;
    EXPECT_EQ(t.file->records(), c.existing + added);
    // Expected orders: every stored record as "category/priority/to-do", sorted as each key sorts.
    std::vector<std::array<std::string, 3>> recs;
    for (int i = 0; i < c.existing; ++i) recs.push_back({"MID", "4", "OLD " + std::to_string(i)});
    const std::array<std::string, 3> imported[] = {{"WORK", "3", "B"}, {"HOME", "1", "C"}, {"WORK", "2", "A"},
                                                   {"AWAY", "9", "D"}, {"HOME", "1", "A"}, {"ZOO", "5", "E"}};
    for (int i = 0; i < added; ++i) recs.push_back(imported[i]);
    auto readBy = [&](db::Key key) {
      std::vector<std::string> out;
      EXPECT_EQ(t.file->set(key), rt::Err::None);
      while (t.file->next() == rt::Err::None)
        out.push_back(rt::UPPER(files::TDO.Category.str()) + "/" + std::to_string(files::TDO.Priority) + "/" +
                      rt::UPPER(files::TDO.ToDo.str()));
      return out;
    };
    auto sortedBy = [&](std::vector<int> order) {  // stable: ties stay in file order, as keys keep them
      std::vector<std::array<std::string, 3>> v = recs;
      std::stable_sort(v.begin(), v.end(), [&](const auto& a, const auto& b) {
        for (int part : order)
          if (a[part] != b[part]) return part == 1 ? std::stoi(a[part]) < std::stoi(b[part]) : a[part] < b[part];
        return false;
      });
      std::vector<std::string> out;
      for (const auto& r : v) out.push_back(r[0] + "/" + r[1] + "/" + r[2]);
      return out;
    };
    EXPECT_EQ(readBy(files::TDO_KeyCategory), sortedBy({0, 1, 2}));
    EXPECT_EQ(readBy(files::TDO_KeyPriority), sortedBy({1, 2}));
    EXPECT_EQ(readBy(files::TDO_KeyToDo), sortedBy({2}));
    (void)t.file->close();
  }
}

// Another program reading the table while a large import runs (its keys dropped until the run
// is kept) sees the records and keys as they were, until the run is kept.
TEST_F(ImpexRun, AnotherProgramSeesTheOldRecordsUntilTheImportIsKept) {
  DataFolder dir;
  const ImpexTable& t = *findImpexTable("TODO");
  ASSERT_EQ(openOrCreate(*t.file), rt::Err::None);
  for (const char* old : {"old b", "old a"}) {
    t.file->clear();
    files::TDO.ToDo = old;
    ASSERT_EQ(t.file->add(), rt::Err::None);
  }
  ASSERT_EQ(t.file->close(), rt::Err::None);  // the reader starts with no storage of ours
  // On each word the reader answers with the to-dos it reads in the order of the to-do key,
  // as one letter a record ('.' when the count of records disagrees).
  db::testing::Child reader([](db::testing::Child& c) {
    if (files::TODO.open() != rt::Err::None) return 1;
    while (c.await() == '?') {
      std::string seen;
      if (files::TODO.set(files::TDO_KeyToDo) != rt::Err::None) return 2;
      while (files::TODO.next() == rt::Err::None) seen += files::TDO.ToDo.str().back();
      if (static_cast<int64_t>(seen.size()) != files::TODO.records()) seen = ".";
      for (char ch : seen) c.tell(ch);
      c.tell('|');
    }
    return 0;
  });
  ASSERT_TRUE(reader.started());
  auto ask = [&] {
    reader.answer('?');
    std::string got;
    for (char ch; (ch = reader.awaitChild()) != '|' && ch != 0;) got += ch;
    return got;
  };
  ASSERT_EQ(t.file->open(), rt::Err::None);
  const std::string data =
      "\"TDO:ToDo\",\"TDO:Priority\"\r\n\"new f\",1\r\n\"new e\",1\r\n\"new d\",1\r\n\"new c\",1\r\n";
  int assigned = 0;
  ImportLayout layout = autoLayout(t, data, assigned);
  ASSERT_EQ(assigned, 2);
  ImportRun run(t, data, layout);
  ASSERT_TRUE(run.begin()) << run.error();
  EXPECT_EQ(run.step(1), ImportRun::Step::More);  // keys dropped, one record stored
  EXPECT_EQ(ask(), "ab");
  EXPECT_EQ(run.step(3), ImportRun::Step::Done);
  EXPECT_EQ(ask(), "ab");
  ASSERT_TRUE(run.finish()) << run.error();  // keys built, then kept
  EXPECT_EQ(ask(), "cdefab");
  reader.answer('q');
  EXPECT_EQ(reader.wait(), 0);
}

// A figure of /proc/self/status in KiB (VmRSS now, VmHWM the peak since resetPeak()).
int64_t statusKib(const std::string& name) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(name + ":", 0) == 0) return std::stoll(line.substr(name.size() + 1));
  return -1;
}
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kUnderAddressSanitizer = true;
#else
constexpr bool kUnderAddressSanitizer = false;
#endif

// An import much larger than the memory a key's sort may take still builds every key once, at
// the end: each sort goes on in sealed temporary files, and the records read back whole and in
// key order. The memory it takes meanwhile is the bounded cache and sort, not its records'.
TEST_F(ImpexRun, LargeImportBuildsEveryKeyOnceThroughSealedSorts) {
  DataFolder dir;
  const ImpexTable& t = *findImpexTable("TODO");
  ASSERT_EQ(openOrCreate(*t.file), rt::Err::None);
  constexpr int kRows = 500001;  // 7919 is prime to it: the to-dos are t000000 to t500000 shuffled
  std::string data = "\"TDO:ToDo\",\"TDO:Priority\",\"TDO:Category\"\r\n";
  data.reserve(30 * static_cast<size_t>(kRows));
  for (int i = 0; i < kRows; ++i) {
    char line[64];
    std::snprintf(line, sizeof line, "\"t%06d\",%d,\"c%d\"\r\n", static_cast<int>(int64_t{i} * 7919 % kRows),
                  1 + i % 9, i % 7);
    data += line;
  }
  int assigned = 0;
  ImportLayout layout = autoLayout(t, data, assigned);
  ASSERT_EQ(assigned, 3);
  resetPeak();
  const int64_t before = statusKib("VmRSS");
  {
    ImportRun run(t, data, layout);
    ASSERT_TRUE(run.begin()) << run.error();
    while (run.step(50000) == ImportRun::Step::More) {
    }
    EXPECT_EQ(run.done(), kRows);
    EXPECT_FALSE(hasIndex(t.file->path(), "ix_ToDo_KeyToDo"));
    const int64_t sealed = db::detail::sealedTempBytesWritten();
    ASSERT_TRUE(run.finish()) << run.error();
    EXPECT_GT(db::detail::sealedTempBytesWritten() - sealed, 8 << 20);
  }
  // Held whole, the table's pages and a key's sort take some 90 MiB. Under AddressSanitizer freed
  // blocks wait in its quarantine and the resident size says nothing of the import's own needs.
  const int64_t grew = statusKib("VmHWM") - before;
  if (!kUnderAddressSanitizer) {
    EXPECT_LT(grew, 48 * 1024) << "the import's resident memory grew by " << grew << " KiB";
  }
  EXPECT_EQ(t.file->records(), kRows);
  for (const char* key : {"KeyDone", "KeyPriority", "KeyToDo", "KeyCategory"})
    EXPECT_TRUE(hasIndex(t.file->path(), std::string("ix_ToDo_") + key)) << key;
  ASSERT_EQ(t.file->set(files::TDO_KeyToDo), rt::Err::None);
  int n = 0, outOfPlace = 0;
  char want[16];
  for (; t.file->next() == rt::Err::None; ++n) {
    std::snprintf(want, sizeof want, "t%06d", n);
    outOfPlace += files::TDO.ToDo.str() != want;
  }
  EXPECT_EQ(n, kRows);
  EXPECT_EQ(outOfPlace, 0);
}

// To-dos exported under de_DE (dates as "31.12.26") import with the same dates and times under C
// and en_GB, whose short dates put the month first or use slashes. The other way round, an
// en_GB export imported under C names the date it cannot read and the column whose dates read
// only with day and month swapped, rather than storing nothing or another day without a word.
TEST_F(ImpexRun, DatesExportedInOneLocaleImportInAnother) {
  DataFolder dir;
  const ImpexTable& t = *findImpexTable("TODO");
  ASSERT_EQ(openOrCreate(*t.file), rt::Err::None);
  struct Todo { const char* category; int32_t date; int32_t time; };
  const Todo kTodos[] = {{"a", rt::DATE(12, 31, 2026), 17 * 360000 + 30 * 6000 + 1},
                         {"b", rt::DATE(2, 1, 2027), 0},
                         {"c", rt::DATE(3, 4, 2027), 9 * 360000 + 5 * 6000 + 1},
                         {"d", 0, 0}};
  for (const Todo& todo : kTodos) {
    t.file->clear();
    files::TDO.Category = todo.category;
    files::TDO.ToDo = std::string("due ") + todo.category;
    files::TDO.CompletionDate = todo.date;
    files::TDO.CompletionTime = todo.time;
    ASSERT_EQ(t.file->add(), rt::Err::None);
  }
  auto exportIn = [&](const char* locale) {
    rt::setSystemFormats(installedFormats(locale));
    const std::string csv = (dir.root() / (std::string(locale) + ".csv")).string();
    EXPECT_TRUE(exportAll(t, csv));
    return readAll(csv);
  };
  // Each import adds the four again: every copy of a to-do must hold its dates.
  auto datesKept = [&] {
    ASSERT_EQ(t.file->set(), rt::Err::None);
    int n = 0;
    while (t.file->next() == rt::Err::None) {
      const Todo& want = kTodos[files::TDO.Category.str()[0] - 'a'];
      EXPECT_EQ(files::TDO.CompletionDate, want.date) << files::TDO.ToDo.str() << " #" << n;
      EXPECT_EQ(files::TDO.CompletionTime, want.time) << files::TDO.ToDo.str() << " #" << n;
      ++n;
    }
  };
  const std::string german = exportIn("de_DE.UTF-8");
  const std::string newYearsEve = rt::formatFullYear(kTodos[0].date, "@d17");
  EXPECT_EQ(newYearsEve, "31.12.2026") << "the year in four digits";
  EXPECT_NE(german.find("\"" + newYearsEve + "\",\"17:30\""), std::string::npos) << german;
  for (const char* locale : {"C", "en_GB.UTF-8"}) {
    SCOPED_TRACE(std::string("imported under ") + locale);
    rt::setSystemFormats(installedFormats(locale));
    Unread unread;
    EXPECT_EQ(importAuto(t, german, nullptr, &unread), "");
    EXPECT_EQ(unread.count, 0) << (unread.first.empty() ? "" : unread.first[0]);
    EXPECT_TRUE(unread.doubts.empty()) << "day.month.year reads one way only";
    datesKept();
  }
  EXPECT_EQ(t.file->records(), 12);

  const std::string british = exportIn("en_GB.UTF-8");
  EXPECT_NE(british.find("\"31/12/2026\""), std::string::npos) << british;
  rt::setSystemFormats(installedFormats("C"));
  Unread unread;
  EXPECT_EQ(importAuto(t, british, nullptr, &unread), "");
  // The export's lines: the header, then the to-dos by category (three copies of a, of b...); the
  // date is column 7. Taken in the column's order when the user is not asked, the dates that read
  // only day first are named.
  EXPECT_EQ(unread.doubts, (std::vector<size_t>{7})) << "the window asks about the column first";
  EXPECT_EQ(unread.count, 3);
  EXPECT_EQ(unread.first, (std::vector<std::string>{"2:7:31/12/2026", "3:7:31/12/2026", "4:7:31/12/2026"}));
  EXPECT_EQ(unread.otherOrder, (std::vector<size_t>{7}));
}

// A date column whose dates read either way round (day and month both 12 or less) or only the
// other way from the column's picture is asked about before anything is stored; the answer reads
// the whole column in that order. A column in the system's own writing, one whose dates prove the
// picture's order, or dates that read alike either way (ISO, day.month.year) ask nothing.
TEST_F(ImpexRun, DateColumnsInDoubtAreAskedAboutBeforeStoring) {
  DataFolder dir;
  const ImpexTable& t = *findImpexTable("TODO");
  ASSERT_EQ(openOrCreate(*t.file), rt::Err::None);
  struct Case {
    const char* name;
    const char* locale;
    std::vector<const char*> dates;
    bool doubt;
    int proven;        // 1 month first, -1 day first
    int monthOnly, dayOnly, either;
  };
  const Case kCases[] = {
      {"exported under C, read under de_DE", "de_DE.UTF-8", {"01/03/2027", "12/25/2026", "11/30/2026"}, true, 1, 2, 0, 1},
      {"only dates that read either way, not de_DE's writing", "de_DE.UTF-8", {"01/03/2027", "02/04/2027"}, true, 0, 0, 0, 2},
      {"both orders in one column", "de_DE.UTF-8", {"25/12/2026", "12/25/2026"}, true, 0, 1, 1, 0},
      {"de_DE's own writing", "de_DE.UTF-8", {"01.03.2027", "25.12.2026"}, false, 0, 0, 0, 0},
      {"ISO dates", "de_DE.UTF-8", {"2027-01-03", "2026-12-25"}, false, 0, 0, 0, 0},
      {"day first, as de_DE reads", "de_DE.UTF-8", {"25/12/2026", "01/03/2027"}, false, 0, 0, 1, 1},
      {"C's own writing, two or four digits of year", "C", {"01/03/2027", "02/04/27"}, false, 0, 0, 0, 2},
      {"day first under C", "C", {"31/12/2026", "01/03/2027"}, true, -1, 0, 1, 1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    rt::setSystemFormats(installedFormats(c.locale));
    std::string data = "\"TDO:ToDo\",\"TDO:CompletionDate\"\r\n";
    for (const char* d : c.dates) data += std::string("\"on ") + d + "\",\"" + d + "\"\r\n";
    int assigned = 0;
    ImportLayout layout = autoLayout(t, data, assigned);
    ASSERT_EQ(assigned, 2);
    ImportRun run(t, data, layout);
    ASSERT_TRUE(run.begin()) << run.error();
    ASSERT_EQ(run.dateOrderDoubts().size(), c.doubt ? 1u : 0u);
    if (c.doubt) {
      const ImportRun::DateOrderDoubt& d = run.dateOrderDoubts()[0];
      EXPECT_EQ(d.column, 2u);
      EXPECT_EQ(d.target, "TDO:CompletionDate");
      EXPECT_EQ(d.proven(), c.proven);
      EXPECT_EQ(d.monthFirstOnly, c.monthOnly);
      EXPECT_EQ(d.dayFirstOnly, c.dayOnly);
      EXPECT_EQ(d.either, c.either);
    }
    run.abandon();  // Cancel: nothing stored
    EXPECT_EQ(t.file->records(), 0);
  }

  // The C export read under de_DE, month first as the user answers: every date as written.
  rt::setSystemFormats(installedFormats("de_DE.UTF-8"));
  const std::string data = "\"TDO:ToDo\",\"TDO:CompletionDate\"\r\n\"a\",\"01/03/2027\"\r\n\"b\",\"12/25/2026\"\r\n";
  int assigned = 0;
  ImportRun run(t, data, autoLayout(t, data, assigned));
  ASSERT_TRUE(run.begin());
  ASSERT_EQ(run.dateOrderDoubts().size(), 1u);
  run.readDatesInOrder(2, true);
  while (run.step(25) == ImportRun::Step::More) {
  }
  ASSERT_TRUE(run.finish()) << run.error();
  EXPECT_EQ(run.unreadCount(), 0);
  std::map<std::string, int32_t> dates;
  ASSERT_EQ(t.file->set(), rt::Err::None);
  while (t.file->next() == rt::Err::None) dates[files::TDO.ToDo.str()] = files::TDO.CompletionDate;
  EXPECT_EQ(dates, (std::map<std::string, int32_t>{{"a", rt::DATE(1, 3, 2027)}, {"b", rt::DATE(12, 25, 2026)}}));
  rt::setSystemFormats(installedFormats("C"));
}

// Files as spreadsheets and python's csv module write them import whole: rows whose last cells
// are empty are whole and store those fields empty, rows that really hold fewer cells are
// counted; a byte order mark, UTF-16 (either byte order, with its mark), CR LF or LF, quoted line
// breaks and doubled quotes read as python reads them; reading ends at an empty line, which the
// run names with the lines after it; a file separated by semicolons or tabs reads as one column
// and says why.
TEST_F(ImpexRun, SpreadsheetFilesImportAsPythonReadsThem) {
  DataFolder dir;
  const ImpexTable& t = *findImpexTable("TODO");
  ASSERT_EQ(openOrCreate(*t.file), rt::Err::None);
  const std::filesystem::path out = dir.root() / "made";
  int code = -1;
  ASSERT_EQ(rt::runProgram(std::string("/usr/bin/python3 \"") + OV_SPREADSHEET_CSV + "\" \"" + out.string() + "\"", code),
            0);
  ASSERT_EQ(code, 0);
  auto split = [](const std::string& text, char sep) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t at; (at = text.find(sep, start)) != std::string::npos; start = at + 1) parts.push_back(text.substr(start, at - start));
    parts.push_back(text.substr(start));
    return parts;
  };
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(out)) {
    if (entry.path().extension() != ".csv") continue;
    ++files;
    SCOPED_TRACE(entry.path().filename().string());
    const std::string want = readAll(std::filesystem::path(entry.path()).replace_extension(".want"));
    const size_t eol = want.find('\n');
    std::istringstream head(want.substr(0, eol));
    int64_t shortLines = -1, linesLeft = -1, cuts = -1;
    int stop = -1, hint = -1;
    head >> shortLines >> stop >> linesLeft >> hint >> cuts;
    Rows expected;
    for (const std::string& r : split(want.substr(eol + 1), '\x1e')) expected.push_back(split(r, '\x1f'));

    const int64_t before = t.file->records();
    CsvFileInput sample(entry.path().string());
    CsvReader r(sample.stream());
    CsvRecord first, second;
    ASSERT_EQ(r.next(first), CsvReader::Result::Record);
    const bool hasSecond = r.next(second) == CsvReader::Result::Record;
    ImportLayout layout = ImportLayout::fromSample(t, first, hasSecond ? &second : nullptr);
    EXPECT_EQ(!separatorHint(first).empty(), hint == 1) << separatorHint(first);
    if (hint == 1) {
      EXPECT_EQ(layout.columns.size(), 1u);
      EXPECT_EQ(layout.autoAssign(t), 0);  // the header names sit in one value
      layout.source[5] = 0;                // Field_1 to TDO:ToDo, as the user assigns it
      layout.stripHeader = true;
    } else {
      EXPECT_EQ(layout.autoAssign(t), static_cast<int>(expected.front().size()));
    }
    ImportRun run(t, CsvFile{entry.path().string()}, layout);
    ASSERT_TRUE(run.begin()) << run.error();
    ImportRun::Step s;
    while ((s = run.step(2)) == ImportRun::Step::More) {
    }
    ASSERT_EQ(s, ImportRun::Step::Done) << run.error();
    ASSERT_TRUE(run.finish()) << run.error();
    EXPECT_EQ(run.shortLines(), shortLines);
    EXPECT_EQ(run.stoppedAt(), stop);
    EXPECT_EQ(run.linesLeft(), linesLeft);
    EXPECT_EQ(run.leftOutCount(), cuts);

    Rows stored;  // the records this file added, in file order
    EXPECT_EQ(t.file->set(), rt::Err::None);
    for (int64_t n = 0; t.file->next() == rt::Err::None; ++n) {
      if (n < before) continue;
      std::vector<std::string> row;
      for (const std::string& field : expected.front()) {
        const std::string name = field.substr(0, field.find('='));
        row.push_back(name + "=" + rt::fieldText(t.buffer(), *t.file->record().find(name.c_str())));
      }
      stored.push_back(row);
    }
    EXPECT_EQ(stored, expected);
  }
  EXPECT_EQ(files, 14);
}

// The file is read twice, checked whole and then stored: a file changed in between stores
// nothing, whether it grew, shrank or went bad.
// A run cancelled part-way keeps the records stored, each whole (its memo too), and counts the
// dates it could not read in those records only, however far the file was read ahead of them. A
// run to the end stores every record with its own memo, through all the batches read ahead.
TEST_F(ImpexRun, EachRecordStoredKeepsItsOwnMemoAndOnlyTheRecordsStoredAreCounted) {
  const ImpexTable& t = *findImpexTable("TODO");
  struct Case { const char* name; int steps; int stored; };
  for (const Case& c : {Case{"cancelled after 100", 4, 100}, Case{"run to the end", 1000, 3000}}) {
    SCOPED_TRACE(c.name);
    DataFolder dir;
    ASSERT_EQ(openOrCreate(*t.file), rt::Err::None);
    const std::string path = (std::filesystem::current_path() / "memos.csv").string();
    std::string text = "\"TDO:ToDo\",\"TDO:CompletionDate\",\"TDO:Notes\"\r\n";
    for (int i = 0; i < 3000; ++i)
      text += "\"item " + std::to_string(i) + "\",\"soon\",\"note " + std::to_string(i) +
              " with a text longer than a short string\"\r\n";
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    int assigned = 0;
    ImportLayout layout = autoLayout(t, text, assigned);
    ASSERT_EQ(assigned, 3);
    ImportRun run(t, CsvFile{path}, layout);
    ASSERT_TRUE(run.begin()) << run.error();
    for (int i = 0; i < c.steps && run.step(25) == ImportRun::Step::More; ++i) {
    }
    ASSERT_TRUE(run.finish()) << run.error();
    EXPECT_EQ(run.done(), c.stored);
    EXPECT_EQ(run.unreadCount(), c.stored);
    ASSERT_EQ(t.file->records(), c.stored);
    std::set<std::string> notes;
    ASSERT_EQ(t.file->set(), rt::Err::None);
    while (t.file->next() == rt::Err::None) {
      const std::string todo(rt::clipView(files::TDO.ToDo.str()));
      EXPECT_EQ(files::TDO.Notes, "note " + todo.substr(5) + " with a text longer than a short string");
      notes.insert(files::TDO.Notes);
    }
    EXPECT_EQ(notes.size(), static_cast<size_t>(c.stored));
    (void)t.file->close();
  }
}

// A row holding a value longer than its field's room in bytes (or a number past the field's
// range) is left out whole: none of its values is stored, the other rows are, and the run counts
// the rows left out and names the first (line, field, sizes), in every table, whether its records
// are numbered one by one or added as a series. Trailing blanks, which a text field does not keep,
// leave nothing out.
TEST_F(ImpexRun, RowsWithAValueLongerThanItsFieldAreLeftOutWhole) {
  // 4095 letters, then a character of two bytes across the 4096th byte, then more: 5004 bytes.
  const std::string longNote = std::string(4095, 'a') + "\xC3\xA9" + std::string(907, 'b');
  struct Case {
    const char* table;
    std::string text;
    int64_t leftOut;
    std::string first;  // "line field how"
    const char* field;  // a field that tells the records stored apart, and its values in file order
    std::vector<std::string> stored;
  };
  const Case cases[] = {
      {"TODO",
       "\"TDO:ToDo\",\"TDO:Category\",\"TDO:Priority\",\"TDO:Notes\"\r\n"
       "\"short\",\"Home    \",2,\"fits\"\r\n"
       "\"long note\",\"Home\",300,\"" + longNote + "\"\r\n" +
       "\"" + std::string(81, 'x') + "\",\"Work\",1,\"x\"\r\n" +
       "\"last\",\"Garden\",1,\"" + longNote + "\"\r\n" +
       "\"after\",\"Work\",1,\"" + std::string(4096, 'n') + "\"\r\n",
       3, "3 TDO:Notes 5004 bytes, room 4096", "TDO:ToDo", {"short", "after"}},
      {"CONTACT",
       "\"C_:LastName\",\"C_:FirstName\"\r\n\"Smith\",\"Ann\"\r\n\"" + std::string(39, 'x') + "\xC3\xA9\",\"Bob\"\r\n"
       "\"" + std::string(38, 'y') + "\xC3\xA9\",\"Cy\"\r\n",
       1, "3 C_:LastName 41 bytes, room 40", "C_:FirstName", {"Ann", "Cy"}},
      {"HOLIDAYS",
       "\"HOL:HolidayDate\",\"HOL:Holiday\",\"HOL:HolidayType\"\r\n\"2027-01-01\",\"New Year\",\"Public\"\r\n"
       "\"2027-05-01\",\"May Day\",\"Public holiday, bank\"\r\n",
       1, "3 HOL:HolidayType 20 bytes, room 12", "HOL:Holiday", {"New Year"}},
      {"SCHEDULE", "\"SCH:Description\",\"SCH:Every\"\r\n\"Backup\",2\r\n\"" + std::string(45, 'd') + "\",99999999999\r\n",
       1, "3 SCH:Description 45 bytes, room 40", "SCH:Description", {"Backup"}},
      {"SCHEDULE", "\"SCH:Description\",\"SCH:Every\"\r\n\"Backup\",2\r\n\"Weekly\",99999999999\r\n\"Daily\",-99999999999\r\n",
       2, "3 SCH:Every 99999999999, the field holds 2147483647 at most", "SCH:Description", {"Backup"}},
      {"TODO", "\"TDO:ToDo\",\"TDO:Category\"\r\n\"Mow the lawn\",\"Home                          \"\r\n", 0, "",
       "TDO:Category", {"Home"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table + std::string(" ") + c.first);
    DataFolder dir;
    const ImpexTable& t = *findImpexTable(c.table);
    ASSERT_EQ(openOrCreate(*t.file), rt::Err::None);
    const std::string path = (std::filesystem::current_path() / "long.csv").string();
    std::ofstream(path, std::ios::binary | std::ios::trunc) << c.text;
    int assigned = 0;
    ImportLayout layout = autoLayout(t, c.text, assigned, true);
    ImportRun run(t, CsvFile{path}, layout);
    ASSERT_TRUE(run.begin()) << run.error();
    // Known before anything is stored.
    EXPECT_EQ(run.leftOutCount(), c.leftOut);
    EXPECT_EQ(run.total(), static_cast<int64_t>(c.stored.size()));
    ImportRun::Step s;
    while ((s = run.step(1)) == ImportRun::Step::More) {
    }
    ASSERT_EQ(s, ImportRun::Step::Done) << run.error();
    ASSERT_TRUE(run.finish()) << run.error();
    EXPECT_EQ(run.leftOutCount(), c.leftOut);
    EXPECT_EQ(run.done(), static_cast<int64_t>(c.stored.size()));
    if (c.leftOut > 0) {
      EXPECT_EQ(std::to_string(run.firstLeftOut().line) + " " + run.firstLeftOut().field + " " + run.firstLeftOut().how,
                c.first);
    }
    ASSERT_EQ(t.file->set(), rt::Err::None);
    std::vector<std::string> stored;
    while (t.file->next() == rt::Err::None) stored.push_back(rt::fieldText(t.buffer(), *t.file->record().find(c.field)));
    EXPECT_EQ(stored, c.stored);
    (void)t.file->close();
  }
}

TEST_F(ImpexRun, FileChangedWhileImportedStoresNothing) {
  DataFolder dir;
  const ImpexTable& t = *findImpexTable("TODO");
  ASSERT_EQ(openOrCreate(*t.file), rt::Err::None);
  const std::string path = (std::filesystem::current_path() / "changing.csv").string();
  const std::string head = "\"TDO:ToDo\",\"TDO:Priority\"\r\n";
  std::string lines;
  for (int i = 0; i < 10; ++i) lines += "\"item " + std::to_string(i) + "\"," + std::to_string(i) + "\r\n";
  struct Case { const char* name; std::string after; int steps; std::string error; };
  const Case kCases[] = {
      {"a line added", head + lines + "\"more\",1\r\n", 100, "The file changed while it was imported"},
      {"lines taken away", head + lines.substr(0, lines.size() / 2), 100, "The file changed while it was imported"},
      {"a line spoilt before it is stored", head + std::string("\"x\0\",1\r\n", 8) + lines, 1,
       "Line 2: field 1 holds a NUL byte, so the file is not UTF-8 text (save the file as CSV UTF-8 and import that)"},
      {"an empty line put in", head + lines.substr(0, 20) + "\r\n" + lines.substr(20), 100,
       "The file changed while it was imported"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << head << lines;
    int assigned = 0;
    ImportLayout layout = autoLayout(t, head + lines, assigned);
    ASSERT_EQ(assigned, 2);
    ImportRun run(t, CsvFile{path}, layout);
    ASSERT_TRUE(run.begin()) << run.error();
    EXPECT_EQ(run.total(), 10);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << c.after;
    ImportRun::Step s = ImportRun::Step::More;
    while (s == ImportRun::Step::More) s = run.step(c.steps);
    const bool kept = s == ImportRun::Step::Done && run.finish();
    EXPECT_FALSE(kept);
    EXPECT_EQ(run.error(), c.error + ".  Nothing was imported.");
    EXPECT_EQ(t.file->records(), 0);
  }
  // A file that is gone when the run starts.
  std::filesystem::remove(path);
  ImportRun gone(t, CsvFile{path}, ImportLayout{});
  EXPECT_FALSE(gone.begin());
  EXPECT_EQ(gone.errorCaption(), "Cannot OPEN " + path);
  EXPECT_EQ(gone.error(), "Error #2 - No such file or directory");
}

TEST_F(ImpexRun, FailedExportLeavesTheOldFile) {
  DataFolder dir;
  const ImpexTable& t = *findImpexTable("TODO");
  ASSERT_EQ(openOrCreate(*t.file), rt::Err::None);
  ExportRun bad(t, allFields(t), true);
  EXPECT_FALSE(bad.begin((dir.root() / "no-such-folder" / "x.csv").string()));
  EXPECT_EQ(bad.error().rfind("Cannot CREATE ", 0), 0u) << bad.error();

  // A path longer than 80 characters works.
  const std::filesystem::path deep = dir.root() / std::string(60, 'd') / std::string(60, 'e');
  std::filesystem::create_directories(deep);
  const std::string path = (deep / "todo.csv").string();
  { std::ofstream(path) << "old"; }
  {
    ExportRun run(t, allFields(t), true);
    ASSERT_TRUE(run.begin(path));
    run.abandon();  // as after a failed write
  }
  EXPECT_EQ(readAll(path), "old");
  ASSERT_TRUE(exportAll(t, path));
  EXPECT_EQ(readAll(path).rfind("\"TDO:Notes\",\"TDO:Resolution\",\"TDO:Done\"", 0), 0u);
}

// An export onto a symbolic link writes the file it leads to (the link stays); onto a named pipe
// it writes into the pipe (a reader gets the lines; the pipe stays); a pipe nobody reads is
// refused with the reason before anything is read.
TEST_F(ImpexRun, ExportWritesThroughALinkAndIntoANamedPipe) {
  DataFolder dir;
  const ImpexTable& t = *findImpexTable("TODO");
  ASSERT_EQ(openOrCreate(*t.file), rt::Err::None);
  files::TODO.clear();
  files::TDO.ToDo = "through the link";
  ASSERT_EQ(files::TODO.add(), rt::Err::None);
  const std::filesystem::path real = dir.root() / "real.csv", link = dir.root() / "link.csv",
                              pipe = dir.root() / "pipe.csv";
  { std::ofstream(real) << "old"; }
  std::filesystem::create_symlink(real, link);
  ASSERT_TRUE(exportAll(t, link.string()));
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  const std::string exported = readAll(real.string());
  EXPECT_NE(exported.find("through the link"), std::string::npos) << exported;

  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  ASSERT_TRUE(exportAll(t, pipe.string()));
  std::string piped;
  char buf[4096];
  for (ssize_t n; (n = ::read(reader, buf, sizeof buf)) > 0;) piped.append(buf, static_cast<size_t>(n));
  ::close(reader);
  EXPECT_EQ(piped, exported);
  EXPECT_TRUE(std::filesystem::is_fifo(pipe));

  ExportRun run(t, allFields(t), true);
  EXPECT_FALSE(run.begin(pipe.string()));
  EXPECT_EQ(run.error(), "Cannot CREATE " + pipe.string() + ": no program reads from this named pipe");
  EXPECT_TRUE(std::filesystem::is_fifo(pipe));
  for (const auto& e : std::filesystem::directory_iterator(dir.root()))
    EXPECT_EQ(e.path().filename().string().find(".ov-partial-"), std::string::npos) << e.path();
}

// A record that cannot be read (here: the data file overwritten in place by another program while
// the export reads it) ends the table there: the error names the table, and the lines written so
// far are kept in a whole file.
TEST_F(ImpexRun, ReadErrorEndsTheExportAndKeepsWhatWasWritten) {
  DataFolder dir;
  const ImpexTable& t = *findImpexTable("TODO");
  ASSERT_EQ(openOrCreate(*t.file), rt::Err::None);
  for (int i = 0; i < 400; ++i) {
    files::TODO.clear();
    files::TDO.ToDo = "todo " + std::to_string(i);
    files::TDO.Notes = std::string(4000, static_cast<char>('a' + i % 26));  // a page of its own
    ASSERT_EQ(files::TODO.add(), rt::Err::None);
  }
  // Opened afresh: the records are read from the file as the export goes.
  ASSERT_EQ(t.file->close(), rt::Err::None);
  ASSERT_EQ(openOrCreate(*t.file), rt::Err::None);
  const std::string path = (dir.root() / "todo.csv").string();
  ExportRun run(t, {{"TDO:ToDo", "@s60"}}, true);
  ASSERT_TRUE(run.begin(path));
  ASSERT_EQ(run.step(25), ExportRun::Step::More);
  const std::filesystem::path data = dir.data() / files::kDataFileName;
  const auto size = std::filesystem::file_size(data);
  {
    std::fstream f(data, std::ios::in | std::ios::out | std::ios::binary);
    f.write(std::string(size, '\x5a').data(), static_cast<std::streamsize>(size));
  }
  ExportRun::Step s = ExportRun::Step::More;
  for (int i = 0; i < 100 && s == ExportRun::Step::More; ++i) s = run.step(25);
  ASSERT_EQ(s, ExportRun::Step::Failed);
  EXPECT_TRUE(run.readFailed());
  EXPECT_FALSE(run.writeFailed());
  EXPECT_EQ(run.error().rfind("Error: (", 0), 0u) << run.error();
  EXPECT_NE(run.error().find(") attempting to access a record from the Todo file.  Returning to previous window."),
            std::string::npos)
      << run.error();
  EXPECT_EQ(run.step(25), ExportRun::Step::Done) << "the table ends there";
  ASSERT_TRUE(run.finish()) << run.error();
  const std::string text = readAll(path);
  std::vector<std::string> lines;
  for (size_t at = 0, end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2)
    lines.push_back(text.substr(at, end - at));
  EXPECT_EQ(text.size(), text.rfind("\r\n") + 2) << "the file ends with a whole line";
  ASSERT_EQ(lines.size(), static_cast<size_t>(run.done()) + 1);
  EXPECT_GE(run.done(), 25);
  EXPECT_LT(run.done(), 400);
  EXPECT_EQ(lines[0], "\"TDO:ToDo\"");
  (void)t.file->close();
}

// A write that fails (here the file size limit, as a full disk would) stops the run with the
// path and the system's error; Retry writes the same lines again at the same place and the run
// goes on to a whole file; giving up leaves the old file as it was.
TEST_F(ImpexRun, FailedExportWriteIsRetriedOrLeavesTheOldFile) {
  DataFolder dir;
  const ImpexTable& t = *findImpexTable("TODO");
  ASSERT_EQ(openOrCreate(*t.file), rt::Err::None);
  for (int i = 0; i < 300; ++i) {
    t.file->clear();
    files::TDO.ToDo = "task " + std::to_string(i);
    files::TDO.Notes = std::string(400, 'n');
    ASSERT_EQ(t.file->add(), rt::Err::None);
  }
  const std::string whole = (dir.root() / "whole.csv").string(), path = (dir.root() / "todo.csv").string();
  ASSERT_TRUE(exportAll(t, whole));
  ASSERT_GT(readAll(whole).size(), 100000u);

  for (const bool retry : {true, false}) {
    SCOPED_TRACE(retry ? "retried" : "given up");
    { std::ofstream(path) << "old"; }
    ExportRun run(t, allFields(t), true);
    ASSERT_TRUE(run.begin(path));
    ExportRun::Step s;
    {
      ov::testing::FileSizeLimit limit(32 * 1024);
      ASSERT_TRUE(limit.set());
      while ((s = run.step(25)) == ExportRun::Step::More) {
      }
    }
    ASSERT_EQ(s, ExportRun::Step::Failed);
    EXPECT_TRUE(run.writeFailed());
    EXPECT_FALSE(run.readFailed());
    EXPECT_EQ(run.error().rfind("Cannot ADD to " + path + ": Error #" + std::to_string(EFBIG) + " - ", 0), 0u) << run.error();
    if (retry) {
      ASSERT_TRUE(run.retryWrite()) << run.error();
      while ((s = run.step(25)) == ExportRun::Step::More) {
      }
      EXPECT_EQ(s, ExportRun::Step::Done);
      ASSERT_TRUE(run.finish()) << run.error();
      EXPECT_EQ(readAll(path), readAll(whole));
    } else {
      run.abandon();
      EXPECT_EQ(readAll(path), "old");
      for (const auto& e : std::filesystem::directory_iterator(dir.root()))
        EXPECT_EQ(e.path().filename().string().rfind("todo.csv.", 0), std::string::npos) << "left: " << e.path();
    }
  }
}

// The export is written under a name of its own beside the target: a file of the user's that
// happens to be called like a temporary next to it is neither overwritten nor removed.
TEST_F(ImpexRun, AnExportLeavesFilesBesideItsTargetAlone) {
  DataFolder dir;
  const ImpexTable& t = *findImpexTable("TODO");
  ASSERT_EQ(openOrCreate(*t.file), rt::Err::None);
  const std::string path = (dir.root() / "todo list.csv").string();
  for (const char* suffix : {".part", ".tmp", ".tmp~"}) std::ofstream(path + suffix) << "mine";
  ASSERT_TRUE(exportAll(t, path));
  for (const char* suffix : {".part", ".tmp", ".tmp~"}) EXPECT_EQ(readAll(path + suffix), "mine") << suffix;
}

}  // namespace
}  // namespace ov::impex
