// The file manager: open counts with create-when-missing, primed records with reserved
// auto-numbers, field checks and errors reported under the file's label.
#include "platform/files/file_manager.h"

#include <gtest/gtest.h>

#include "platform/files/tests/fixture.h"

namespace ov::db {
namespace {

using rt::Err;
using testing::Person;
using testing::Step;
using testing::TempDir;

// Collects what the error manager would show.
struct Recorder {
  Recorder() {
    errors.setSink([this](const ErrorReport& r) {
      reports.push_back(r);
      return r.level;
    });
    setGlobalErrors(&errors);
  }
  ~Recorder() { setGlobalErrors(nullptr); }
  ErrorClass errors;
  std::vector<ErrorReport> reports;
};

class PersonManager : public FileManager {
 public:
  using FileManager::FileManager;
  void PrimeFields() override {
    Person& p = *static_cast<Person*>(file().buffer());
    p.city = "Oslo";
    p.flag = 1;
  }
  Level ValidateField(const rt::FieldDesc& field) override {
    if (std::string_view(field.name) == "PER:Flag")
      return ValidateRange("Flag", static_cast<Person*>(file().buffer())->flag, 1, 10, "1 and 10");
    return Level::Benign;
  }
};

TEST(FileManager, OpenCreatesAMissingFileAndCountsItsUsers) {
  TempDir dir;
  Person p;
  File f(testing::personDecl(p, dir / "RO97.ZEZ\\!People"));
  FileManager fm(f);
  ASSERT_EQ(fm.Open(), Err::None);
  ASSERT_EQ(fm.Open(), Err::None);
  EXPECT_EQ(fm.openCount(), 2);
  ASSERT_EQ(fm.Close(), Err::None);
  EXPECT_TRUE(f.isOpen());
  ASSERT_EQ(fm.Close(), Err::None);
  EXPECT_FALSE(f.isOpen());
  EXPECT_EQ(fm.Close(), Err::NotOpen);
  ASSERT_EQ(fm.UseFile(), Err::None);
  EXPECT_TRUE(f.isOpen());
}

TEST(FileManager, PrimedRecordsReserveTheirNumberUntilInsertedOrCancelled) {
  TempDir dir;
  Person p;
  File f(testing::personDecl(p, dir / "RO97.ZEZ\\!People"));
  PersonManager fm(f);
  ASSERT_EQ(fm.Open(), Err::None);
  ASSERT_EQ(fm.PrimeRecord(), Err::None);
  EXPECT_EQ(p.id, 1);
  EXPECT_EQ(p.city.str(), "Oslo");  // primed before anything else is set
  EXPECT_EQ(p.flag, 1);
  EXPECT_EQ(f.records(), 1) << "the number is reserved by storing the primed record";
  p.name = "Ann";
  ASSERT_EQ(fm.Insert(), Err::None);
  EXPECT_EQ(f.records(), 1);

  ASSERT_EQ(fm.PrimeRecord(), Err::None);
  EXPECT_EQ(p.id, 2);
  ASSERT_EQ(fm.CancelAutoInc(), Err::None);
  EXPECT_EQ(f.records(), 1);
  ASSERT_EQ(fm.PrimeRecord(), Err::None);
  EXPECT_EQ(p.id, 2) << "a cancelled number is given again";
  p.name = "Bea";
  ASSERT_EQ(fm.Insert(), Err::None);

  ASSERT_EQ(fm.PrimeRecord(), Err::None);
  ASSERT_EQ(fm.Close(), Err::None);  // closing drops the unfinished record
  ASSERT_EQ(fm.Open(), Err::None);
  EXPECT_EQ(f.records(), 2);
  p.id = 2;
  ASSERT_EQ(fm.Fetch(f.key("PER:KeyID")), Err::None);
  EXPECT_EQ(p.name.str(), "Bea");
}

TEST(FileManager, ARecordAddedApartLeavesThePrimedRecordItsNumber) {
  TempDir dir;
  Person p;
  File f(testing::personDecl(p, dir / "RO97.ZEZ\\!People"));
  PersonManager fm(f);
  ASSERT_EQ(fm.Open(), Err::None);
  ASSERT_EQ(fm.PrimeRecord(), Err::None);  // a form's new record: number 1 reserved
  const RecordImage primed = fm.SaveBuffer();
  p.id = 0;
  p.name = "Copy";
  ASSERT_EQ(fm.TryInsertApart(), Err::None);
  EXPECT_EQ(p.id, 2) << "numbered after the reserved one";
  EXPECT_TRUE(fm.hasReservation());
  fm.RestoreBuffer(primed);
  p.name = "Ann";
  ASSERT_EQ(fm.Insert(), Err::None);
  EXPECT_EQ(p.id, 1);
  EXPECT_EQ(f.records(), 2);
  for (auto [id, name] : {std::pair{1, "Ann"}, {2, "Copy"}}) {
    p.id = id;
    ASSERT_EQ(fm.Fetch(f.key("PER:KeyID")), Err::None);
    EXPECT_EQ(p.name.str(), name);
  }
}

// A form opened while another window's change was open reserved its number inside that change;
// the change undone took the reserved record with it, and its place may hold a record added
// since. The form's OK stores the record with the number it shows, and writes over no other;
// where another record has taken that number, the OK is refused as a duplicate. A change of
// another data file, undone, leaves the reservation as it was.
TEST(FileManager, ARecordReservedInsideAChangeThatIsUndoneIsStoredWithItsNumber) {
  TempDir dir;
  Person p;
  Step s;
  File f(testing::personDecl(p, dir / "RO97.ZEZ\\!People"));
  File sameFile(testing::stepDecl(s, dir / "RO97.ZEZ\\!Steps"));
  File otherFile(testing::stepDecl(s, dir / "OTHER.ZEZ\\!Steps"));
  PersonManager fm(f);
  Recorder recorder;
  ASSERT_EQ(fm.Open(), Err::None);
  for (File* other : {&sameFile, &otherFile}) {
    ASSERT_EQ(other->create(), Err::None);
    ASSERT_EQ(other->open(), Err::None);
  }
  struct Case {
    const char* name;
    File* change;  // the file of the change undone
    bool taken;    // another record added meanwhile takes the number
    Err insert;
    const char* stored;  // the name stored under the number
  };
  const Case cases[] = {
      {"its number free", &sameFile, false, Err::None, "Ann"},
      {"its number taken meanwhile", &sameFile, true, Err::DupKey, "Other"},
      {"another data file's change", &otherFile, false, Err::None, "Cy"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(LOGOUT(1, {c.change}), Err::None);
    ASSERT_EQ(fm.PrimeRecord(), Err::None);
    const int32_t number = p.id;
    const RecordImage primed = fm.SaveBuffer();
    ASSERT_EQ(ROLLBACK(), Err::None);
    const int64_t before = f.records();
    if (c.taken) {
      testing::setPerson(p, 0, "Other", "Rome");
      ASSERT_EQ(fm.TryInsertApart(), Err::None);
      ASSERT_EQ(p.id, number);
    }
    fm.RestoreBuffer(primed);
    p.name = c.taken ? "Bob" : c.stored;
    recorder.reports.clear();
    EXPECT_EQ(fm.Insert(), c.insert) << rt::FILEERROR();
    EXPECT_EQ(recorder.reports.size(), c.insert == Err::None ? 0u : 1u);
    EXPECT_FALSE(fm.hasReservation());
    EXPECT_EQ(f.records(), c.change == &otherFile ? before : before + 1);
    p.id = number;
    ASSERT_EQ(fm.Fetch(f.key("PER:KeyID")), Err::None);
    EXPECT_EQ(p.name.str(), c.stored);
  }
}

// A form opened before another window's change of many records began holds a number reserved
// outside it; cancelled while that change is open, its removal went into the change, and the
// change undone brought the blank record back: listed, reported and exported as a record of its
// own, its note kept until the program started again. Now it stays gone, whether the form's file
// is still open when the change is undone or was closed with the form, and also when the change
// is kept.
TEST(FileManager, ANumberGivenUpInsideAChangeThatIsUndoneStaysGiven) {
  TempDir dir;
  Person p;
  Step s;
  File f(testing::personDecl(p, dir / "RO97.ZEZ\\!People"));
  File change(testing::stepDecl(s, dir / "RO97.ZEZ\\!Steps"));
  ASSERT_EQ(change.create(), Err::None);
  ASSERT_EQ(change.open(), Err::None);
  PersonManager fm(f);
  ASSERT_EQ(fm.Open(), Err::None);
  testing::setPerson(p, 0, "Ann", "Oslo");
  ASSERT_EQ(fm.TryInsertApart(), Err::None);
  ASSERT_EQ(fm.Close(), Err::None);
  struct Case {
    const char* name;
    bool closedWithTheForm;  // the form's file closed before the change ends
    bool undone;
  };
  const Case cases[] = {
      {"undone, the file still open", false, true},
      {"undone, the file closed with the form", true, true},
      {"kept", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(fm.Open(), Err::None);
    ASSERT_EQ(fm.PrimeRecord(), Err::None);  // the form opens
    ASSERT_EQ(p.id, 2);
    ASSERT_EQ(LOGOUT(1, {&change}), Err::None);  // another window's change begins
    ASSERT_EQ(fm.CancelAutoInc(), Err::None);     // the form is cancelled
    EXPECT_EQ(f.records(), 1) << "gone while the change is open";
    if (c.closedWithTheForm) ASSERT_EQ(fm.Close(), Err::None);
    ASSERT_EQ(c.undone ? ROLLBACK() : COMMIT(), Err::None);
    if (c.closedWithTheForm) {
      EXPECT_FALSE(f.isOpen());
      ASSERT_EQ(fm.Open(), Err::None);
    }
    EXPECT_EQ(f.records(), 1) << "no blank record came back";
    ASSERT_EQ(fm.PrimeRecord(), Err::None);
    EXPECT_EQ(p.id, 2) << "the number is free";
    ASSERT_EQ(fm.CancelAutoInc(), Err::None);
    ASSERT_EQ(fm.Close(), Err::None);
  }
}

TEST(FileManager, LastNumbersCountWithinTheLeadingComponents) {
  TempDir dir;
  Step s;
  File f(testing::stepDecl(s, dir / "RO97.ZEZ\\!Steps"));
  FileManager fm(f);
  fm.LazyAutoInc = true;
  ASSERT_EQ(fm.Open(), Err::None);
  struct Add {
    int task;
    int wantSeq;
  };
  for (Add a : {Add{7, 1}, Add{7, 2}, Add{9, 1}, Add{7, 3}, Add{9, 2}}) {
    ASSERT_EQ(fm.PrimeRecord(), Err::None);
    s.task = a.task;
    s.action = "Wait";
    ASSERT_EQ(fm.Insert(), Err::None);
    EXPECT_EQ(s.seq, a.wantSeq) << "task " << a.task;
  }
  s.task = 7;
  s.seq = 2;
  ASSERT_EQ(fm.Fetch(f.key("STP:KeyID")), Err::None);
  ASSERT_EQ(fm.Delete(), Err::None);
  ASSERT_EQ(fm.PrimeRecord(), Err::None);
  s.task = 7;
  ASSERT_EQ(fm.Insert(), Err::None);
  EXPECT_EQ(s.seq, 4) << "one above the highest, gaps stay";
}

TEST(FileManager, AReservedLastNumberIsGivenAgainAfterCancel) {
  TempDir dir;
  Step s;
  File f(testing::stepDecl(s, dir / "RO97.ZEZ\\!Steps"));
  class StepManager : public FileManager {
   public:
    using FileManager::FileManager;
    void PrimeFields() override { static_cast<Step*>(file().buffer())->task = 4; }  // the current task
  } fm(f);
  ASSERT_EQ(fm.Open(), Err::None);
  ASSERT_EQ(fm.PrimeRecord(), Err::None);
  EXPECT_EQ(s.seq, 1);
  ASSERT_EQ(fm.Insert(), Err::None);
  ASSERT_EQ(fm.PrimeRecord(), Err::None);
  EXPECT_EQ(s.seq, 2);
  EXPECT_TRUE(fm.hasReservation());
  ASSERT_EQ(fm.CancelAutoInc(), Err::None);
  EXPECT_EQ(f.records(), 1);
  ASSERT_EQ(fm.PrimeRecord(), Err::None);
  EXPECT_EQ(s.seq, 2);
}

TEST(FileManager, FailuresAreReportedUnderTheFileLabelExceptByTryMembers) {
  TempDir dir;
  Recorder rec;
  Person p;
  File f(testing::personDecl(p, dir / "RO97.ZEZ\\!People"));
  PersonManager fm(f);
  ASSERT_EQ(fm.Open(), Err::None);
  p.id = 5;
  EXPECT_EQ(fm.TryFetch(f.key("PER:KeyID")), Err::NotFound);
  EXPECT_TRUE(rec.reports.empty());
  EXPECT_EQ(fm.Fetch(f.key("PER:KeyID")), Err::NotFound);
  ASSERT_EQ(rec.reports.size(), 1u);
  EXPECT_EQ(rec.reports[0].file, "People [Person]");
  EXPECT_EQ(rec.reports[0].text, "The record was not found in People [Person].");

  testing::setPerson(p, 5, "Ann", "Rome");
  ASSERT_EQ(fm.Insert(), Err::None);
  EXPECT_EQ(fm.Insert(), Err::DupKey);
  ASSERT_EQ(rec.reports.size(), 2u);
  EXPECT_EQ(rec.reports[1].id, Msg::DuplicateKey);
  EXPECT_NE(rec.reports[1].text.find("PER:KeyID"), std::string::npos) << rec.reports[1].text;
}

// Another window deletes the record this one read: its change and its delete say so in words.
TEST(FileManager, AChangeOrDeleteOfARecordDeletedElsewhereSaysItWasDeleted) {
  TempDir dir;
  Recorder rec;
  Person p, q;
  File f(testing::personDecl(p, dir / "RO97.ZEZ\\!People"));
  File other(testing::personDecl(q, dir / "RO97.ZEZ\\!People"));
  PersonManager fm(f), om(other);
  ASSERT_EQ(fm.Open(), Err::None);
  ASSERT_EQ(om.Open(), Err::None);
  testing::setPerson(p, 5, "Ann", "Rome");
  ASSERT_EQ(fm.Insert(), Err::None);
  for (bool change : {true, false}) {
    SCOPED_TRACE(change ? "change" : "delete");
    rec.reports.clear();
    p.id = 5;
    ASSERT_EQ(fm.Fetch(f.key("PER:KeyID")), Err::None);
    q.id = 5;
    ASSERT_EQ(om.Fetch(other.key("PER:KeyID")), Err::None);
    ASSERT_EQ(om.Delete(), Err::None);
    p.city = "Oslo";
    EXPECT_NE(change ? fm.Update() : fm.Delete(), Err::None);
    ASSERT_EQ(rec.reports.size(), 1u);
    EXPECT_EQ(rec.reports[0].id, change ? Msg::RecordGone : Msg::AlreadyDeleted);
    EXPECT_NE(rec.reports[0].text.find("deleted by another window or program"), std::string::npos) << rec.reports[0].text;
    EXPECT_EQ(other.records(), 0) << "nothing came back";
    testing::setPerson(p, 5, "Ann", "Rome");
    ASSERT_EQ(fm.Insert(), Err::None);
  }
}

TEST(FileManager, RangeCheckRefusesValuesOutsideItsBoundsWithTheRangeMessage) {
  TempDir dir;
  Recorder rec;
  Person p;
  File f(testing::personDecl(p, dir / "RO97.ZEZ\\!People"));
  PersonManager fm(f);
  struct Case {
    int flag;
    bool passes;
  };
  for (Case c : {Case{0, false}, Case{1, true}, Case{10, true}, Case{11, false}}) {
    SCOPED_TRACE(c.flag);
    p.flag = static_cast<uint8_t>(c.flag);
    rec.reports.clear();
    Level got = fm.ValidateByName("PER:Flag");
    EXPECT_EQ(got == Level::Benign, c.passes);
    EXPECT_EQ(fm.ValidateFields() == Level::Benign, c.passes);
    if (!c.passes) {
      ASSERT_FALSE(rec.reports.empty());
      EXPECT_EQ(rec.reports[0].title, "Range Error");
      EXPECT_EQ(rec.reports[0].text, "The value of Flag must be between 1 and 10.");
    }
  }
}

TEST(FileManager, BindFieldsNamesEachMemoWithItsSize) {
  TempDir dir;
  testing::Note n;
  File f(testing::noteDecl(n, dir / "NOTES"));
  FileManager fm(f);
  std::vector<std::pair<std::string, uint32_t>> bound;
  fm.BindFields([&](std::string_view name, const rt::FieldDesc& field, const void* base) {
    bound.emplace_back(std::string(name), field.width);
    EXPECT_EQ(base, &n);
  });
  EXPECT_EQ(bound, (std::vector<std::pair<std::string, uint32_t>>{{"NOT:Text", 12}, {"NOT:Data", 8}}));
}

}  // namespace
}  // namespace ov::db
