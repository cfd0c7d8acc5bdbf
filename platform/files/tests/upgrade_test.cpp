// Tables of an older layout are brought up to the declaration on open: new columns with their
// blank values, keys rebuilt, the version recorded; a newer or mismatching table is refused.
#include <gtest/gtest.h>

#include <functional>

#include "platform/files/file.h"
#include "platform/files/file_manager.h"
#include "platform/files/tests/fixture.h"

namespace ov::db {
namespace {

using rt::Err;
using testing::Person;
using testing::Step;
using testing::TempDir;

// The first layout of the person file: an id and a name, keyed by id only.
const rt::FieldDesc kV1Fields[] = {
    {"PER:ID", rt::FieldType::Long, 4, 0, offsetof(Person, id)},
    {"PER:Name", rt::FieldType::String, 20, 4, offsetof(Person, name)},
};
const rt::RecordDesc kV1Record{"PER", kV1Fields, 24};

FileDecl version1(Person& p, const std::string& name) {
  FileDecl d = testing::personDecl(p, name);
  d.record = &kV1Record;
  d.keys = {{.name = "PER:KeyID", .description = "By ID", .parts = {{"PER:ID"}}, .unique = true, .primary = true}};
  d.version = 1;
  return d;
}

FileDecl version2(Person& p, const std::string& name) {
  FileDecl d = testing::personDecl(p, name);
  d.version = 2;
  return d;
}

TEST(Upgrade, AnOlderTableGainsTheNewColumnsAndKeysAndKeepsItsRecords) {
  TempDir dir;
  Person p;
  std::string name = dir / "RO97.ZEZ\\!People";
  {
    File old(version1(p, name));
    ASSERT_EQ(old.create(), Err::None);
    ASSERT_EQ(old.open(), Err::None);
    for (auto [id, who] : {std::pair{1, "carl"}, std::pair{2, "Ann"}, std::pair{3, "bob"}}) {
      p.id = id;
      p.name = who;
      ASSERT_EQ(old.add(), Err::None);
    }
  }
  File now(version2(p, name));
  ASSERT_EQ(now.open(), Err::None);
  EXPECT_EQ(now.records(), 3);
  testing::setPerson(p, 9, "junk", "junk", 7, 7);
  p.id = 1;
  ASSERT_EQ(now.get(now.key("PER:KeyID")), Err::None);
  EXPECT_EQ(p.name.str(), "carl");
  EXPECT_EQ(p.city.view(), std::string(12, ' ')) << "a new text column starts blank";
  EXPECT_EQ(p.date, 0) << "a new number column starts at 0";
  std::vector<int> byName;
  ASSERT_EQ(now.set(now.key("PER:KeyName")), Err::None);
  while (now.next() == Err::None) byName.push_back(p.id);
  EXPECT_EQ(byName, (std::vector<int>{2, 3, 1})) << "the new key holds the old records";
  p.id = 3;
  ASSERT_EQ(now.get(now.key("PER:KeyID")), Err::None);
  p.city = "Oslo";
  ASSERT_EQ(now.put(), Err::None);
  ASSERT_EQ(now.close(), Err::None);

  File older(version1(p, name));
  EXPECT_EQ(older.open(), Err::BadRecordDecl) << "a program of the older layout is refused";
  EXPECT_NE(rt::FILEERROR().find("newer"), std::string::npos) << rt::FILEERROR();
  ASSERT_EQ(now.open(), Err::None);
  p.id = 3;
  ASSERT_EQ(now.get(now.key("PER:KeyID")), Err::None);
  EXPECT_EQ(p.city.str(), "Oslo");
}

TEST(Upgrade, AMissingColumnWithoutANewVersionIsRefused) {
  TempDir dir;
  Person p;
  std::string name = dir / "RO97.ZEZ\\!People";
  ASSERT_EQ(File(version1(p, name)).create(), Err::None);
  FileDecl same = version2(p, name);
  same.version = 1;
  File f(std::move(same));
  EXPECT_EQ(f.open(), Err::BadRecordDecl);
  EXPECT_EQ(rt::ERRORCODE(), 47);
}

TEST(Upgrade, AKeyThatBecameUniqueOverDuplicatesAsksForARebuild) {
  TempDir dir;
  Person p;
  std::string name = dir / "RO97.ZEZ\\!People";
  {
    File f(version2(p, name));
    ASSERT_EQ(f.create(), Err::None);
    ASSERT_EQ(f.open(), Err::None);
    testing::setPerson(p, 1, "Ann", "Oslo");
    ASSERT_EQ(f.add(), Err::None);
    testing::setPerson(p, 2, "ANN", "Rome");
    ASSERT_EQ(f.add(), Err::None);
  }
  FileDecl d = version2(p, name);
  d.version = 3;
  d.keys[1].unique = true;  // names become unique, ignoring case
  File f(std::move(d));
  EXPECT_EQ(f.open(), Err::RebuildKey);
  EXPECT_NE(rt::FILEERROR().find("PER:KeyName"), std::string::npos) << rt::FILEERROR();
  File back(version2(p, name));
  ASSERT_EQ(back.open(), Err::None) << "the failed upgrade changed nothing";
  EXPECT_EQ(back.records(), 2);
}

TEST(Upgrade, ATableFoundUnderAnEarlierNameMovesToItsNewName) {
  TempDir dir;
  Person p;
  struct Case {
    const char* name;
    std::string earlier;
  };
  const Case cases[] = {
      {"same storage file", dir / "RO97.ZEZ\\!Folk"},
      {"a storage file of its own", dir / "FOLK.TPS"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string now = dir / ("NEW" + std::to_string(++n) + ".ZEZ\\!People");
    if (c.earlier.find("RO97") != std::string::npos) now = dir / "RO97.ZEZ\\!People";
    {
      File old(version1(p, c.earlier));
      ASSERT_EQ(old.create(), Err::None);
      ASSERT_EQ(old.open(), Err::None);
      p.id = 5;
      p.name = "Eve";
      ASSERT_EQ(old.add(), Err::None);
    }
    FileDecl d = version2(p, now);
    d.create = true;
    std::string earlier = c.earlier;
    d.earlierNames = {earlier.c_str()};
    File f(std::move(d));
    ASSERT_EQ(f.open(), Err::None) << rt::FILEERROR();
    p.id = 5;
    ASSERT_EQ(f.get(f.key("PER:KeyID")), Err::None);
    EXPECT_EQ(p.name.str(), "Eve");
  }
}

// A table made, upgraded or moved by its first open while another change of the same data file
// is open goes into that change: undone, the change takes it back. The file stays open, and its
// next read or write finds the table as an open would now (made again, empty, where it was made)
// rather than failing on a table that is not there, or on columns that are not.
TEST(Upgrade, ATableMadeInsideAChangeThatIsUndoneIsThereForTheNextRead) {
  Person p;
  struct Case {
    const char* name;
    bool earlierName;                                   // the table stands under an earlier name
    std::function<void(const std::string&)> before;     // what the data file holds beforehand
    int64_t records;                                    // the table's records once the change is undone
  };
  const auto eve = [&](const std::string& at) {
    File old(version1(p, at));
    ASSERT_EQ(old.create(), Err::None);
    ASSERT_EQ(old.open(), Err::None);
    p.id = 5;
    p.name = "Eve";
    ASSERT_EQ(old.add(), Err::None);
  };
  const Case cases[] = {
      {"made", false, [](const std::string&) {}, 0},
      {"upgraded", false, eve, 1},
      {"moved from an earlier name", true, eve, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string name = dir / "RO97.ZEZ\\!People", earlier = dir / "RO97.ZEZ\\!Folk";
    c.before(c.earlierName ? earlier : name);
    Step s;
    File other(testing::stepDecl(s, dir / "RO97.ZEZ\\!Steps"));
    ASSERT_EQ(other.create(), Err::None);
    ASSERT_EQ(other.open(), Err::None);
    FileDecl d = version2(p, name);
    d.create = true;
    if (c.earlierName) d.earlierNames = {earlier.c_str()};
    File f(std::move(d));
    FileManager people(f);

    ASSERT_EQ(LOGOUT(1, {&other}), Err::None);
    s.task = 1, s.seq = 1, s.action = "undone";
    ASSERT_EQ(other.add(), Err::None);
    ASSERT_EQ(people.TryOpen(), Err::None) << rt::FILEERROR();
    EXPECT_EQ(f.records(), c.records);
    ASSERT_EQ(ROLLBACK(), Err::None);

    EXPECT_EQ(f.records(), c.records) << rt::FILEERROR();
    testing::setPerson(p, 7, "Ann", "Oslo");
    ASSERT_EQ(f.add(), Err::None) << rt::FILEERROR();
    p.id = 5;
    EXPECT_EQ(f.get(f.key("PER:KeyID")), c.records == 1 ? Err::None : Err::NotFound) << rt::FILEERROR();
    ASSERT_EQ(people.Close(), Err::None);

    File again(version2(p, name));
    ASSERT_EQ(again.open(), Err::None) << rt::FILEERROR();
    EXPECT_EQ(again.records(), c.records + 1);
    p.id = 7;
    ASSERT_EQ(again.get(again.key("PER:KeyID")), Err::None);
    EXPECT_EQ(p.city.str(), "Oslo") << "the column the upgrade adds holds what was stored";
    EXPECT_EQ(other.records(), 0) << "the change itself stays undone";
  }
}

}  // namespace
}  // namespace ov::db
