// A backup by the qmtback program, and its restore, of a folder of files that other programs
// wrote: every file that is not one of the data library's own data files comes back byte for
// byte, whatever the database engine would make of it (a one-byte file, a user's SQLite
// database, a SQLCipher database of another key); a data file comes back whole. Info-ZIP's unzip
// and python's zipfile check the archive in between.
#include <gtest/gtest.h>

#define SQLITE_HAS_CODEC
#include <sqlcipher/sqlite3.h>

#include <random>
#include <string>
#include <vector>

#include "backup/tests/test_util.h"
#include "datalib/globals.h"
#include "platform/files/file.h"
#include "platform/files/tests/fixture.h"

using namespace ov::backup::test;
using ov::db::File;
using ov::db::testing::Person;
using ov::db::testing::personDecl;
using ov::rt::Err;

namespace {

const std::string kOwner(ov::files::kMasterFileOwner);

int qmtback(const Scratch& scratch, const std::string& args, std::string& out) {
  const std::string env = "cd '" + scratch.work().string() + "' && XDG_CONFIG_HOME='" +
                          (scratch.root() / "config").string() + "' QT_QPA_PLATFORM=offscreen timeout 300 ";
  int status = -1;
  out = run(env + std::string(OV_BIN_DIR) + "/qmtback " + args, &status);
  return status;
}

// A database written by the SQLCipher library itself under a key of its own.
bool writeForeignCipherDatabase(const std::string& path) {
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) return false;
  const std::string key = "a key of another program";
  sqlite3_key(db, key.data(), static_cast<int>(key.size()));
  const int rc = sqlite3_exec(db, "CREATE TABLE t(a); INSERT INTO t VALUES('theirs');", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  return rc == SQLITE_OK;
}

TEST(ByteExactBackup, EveryOtherFileComesBackByteForByteAndDataFilesWhole) {
  Scratch scratch;
  const fs::path data = scratch.work() / "d";
  std::vector<std::string> plain;  // files that must come back as they are
  std::mt19937 random(11);
  for (int size = 0; size <= 9000; ++size) {
    std::string bytes(static_cast<size_t>(size), '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    const std::string name = "f" + std::to_string(size) + ".bin";
    writeFile(data / name, bytes);
    plain.push_back(name);
  }
  struct Made {
    const char* name;
    std::string command;  // "" = written by the test
    const char* content;
  };
  const Made made[] = {
      {"one.txt", "", "A"},
      {"two.txt", "", "AB"},
      {"user.sqlite", "sqlite3 d/user.sqlite \"CREATE TABLE t(a); INSERT INTO t VALUES('mine');\"", nullptr},
      {"user.TPS", "sqlite3 d/user.TPS \"PRAGMA page_size=8192; CREATE TABLE t(a); INSERT INTO t VALUES(1);\"", nullptr},
  };
  for (const Made& m : made) {
    SCOPED_TRACE(m.name);
    if (m.command.empty()) {
      writeFile(data / m.name, m.content);
    } else {
      int status = -1;
      const std::string out = run("cd '" + scratch.work().string() + "' && " + m.command, &status);
      ASSERT_EQ(status, 0) << out;
    }
    plain.push_back(m.name);
  }
  ASSERT_TRUE(writeForeignCipherDatabase((data / "other.db").string()));
  plain.push_back("other.db");
  {
    // A data file of the program, written through the table layer with the owner password.
    Person buf;
    File f(personDecl(buf, (data / "RO97.ZEZ").string(), kOwner));
    ASSERT_EQ(f.create(), Err::None);
    ASSERT_EQ(f.open(), Err::None);
    f.clear();
    buf.id = 1;
    buf.name = "kept";
    ASSERT_EQ(f.add(), Err::None);
    f.close();
  }

  std::string out;
  ASSERT_EQ(qmtback(scratch, "BACKUP=b.zip PATH=d", out), 0) << out;
  int status = -1;
  out = run("cd '" + scratch.work().string() + "' && unzip -tq b.zip", &status);
  EXPECT_EQ(status, 0) << out;
  out = run("cd '" + scratch.work().string() +
            "' && /usr/bin/python3 -c \"import zipfile; print(zipfile.ZipFile('b.zip').testzip())\"");
  EXPECT_EQ(out, "None\n");
  EXPECT_EQ(run("cd '" + scratch.work().string() + "' && unzip -p b.zip one.txt"), "A");

  ASSERT_EQ(qmtback(scratch, "RESTORE=b.zip PATH=r", out), 0) << out;
  const fs::path restored = scratch.work() / "r";
  int differing = 0;
  for (const std::string& name : plain)
    if (readFile(restored / name) != readFile(data / name) && ++differing <= 10) ADD_FAILURE() << name << " differs";
  EXPECT_EQ(differing, 0);

  Person buf;
  File f(personDecl(buf, (restored / "RO97.ZEZ").string(), kOwner));
  ASSERT_EQ(f.open(), Err::None);
  f.set();
  ASSERT_EQ(f.next(), Err::None);
  EXPECT_EQ(buf.id, 1);
  EXPECT_EQ(std::string(buf.name.clipped()), "kept");
  f.close();
}

// Symbolic links in an archive python's zipfile made: the program restores one that leads to a
// file beside it as a link, and refuses an archive with one that leads out of the folder, naming
// it, with nothing restored.
TEST(ByteExactBackup, TheProgramRestoresLinksAsLinksOnlyInsideTheFolder) {
  Scratch scratch;
  int status = -1;
  const std::string made = run("cd '" + scratch.work().string() + "' && /usr/bin/python3 -c \"\n"
                               "import zipfile, stat\n"
                               "def link(z, name, target):\n"
                               "    zi = zipfile.ZipInfo(name)\n"
                               "    zi.create_system = 3\n"
                               "    zi.external_attr = (stat.S_IFLNK | 0o777) << 16\n"
                               "    z.writestr(zi, target)\n"
                               "for archive, target in (('in.zip', 'notes.txt'), ('out.zip', '../../etc/passwd')):\n"
                               "    z = zipfile.ZipFile(archive, 'w')\n"
                               "    z.writestr('notes.txt', 'notes')\n"
                               "    link(z, 'latest', target)\n"
                               "    z.close()\n\"",
                               &status);
  ASSERT_EQ(status, 0) << made;
  std::string out;
  ASSERT_EQ(qmtback(scratch, "RESTORE=in.zip PATH=r", out), 0) << out;
  const fs::path r = scratch.work() / "r";
  ASSERT_TRUE(fs::is_symlink(r / "latest"));
  EXPECT_EQ(fs::read_symlink(r / "latest").string(), "notes.txt");
  EXPECT_EQ(readFile(r / "notes.txt"), "notes");

  EXPECT_EQ(qmtback(scratch, "RESTORE=out.zip PATH=r2", out), 1) << out;
  EXPECT_NE(out.find("latest: a symbolic link to ../../etc/passwd, which leads outside the destination folder"),
            std::string::npos)
      << out;
  EXPECT_FALSE(fs::exists(scratch.work() / "r2" / "notes.txt")) << "nothing is restored from a refused archive";
}

}  // namespace
