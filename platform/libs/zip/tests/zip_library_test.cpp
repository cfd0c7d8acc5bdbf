// The zip layer against Info-ZIP's zip and unzip as oracles: archives we write must test clean and
// list the names we meant; archives Info-ZIP writes must list as it says and extract byte for byte.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>

#include "platform/libs/zip/tests/scratch.h"
#include "platform/libs/zip/zip_library.h"
#include "platform/rt/testing/file_size_limit.h"

namespace fs = std::filesystem;
using namespace ov::zip;

namespace {

using ov::zip::testing::readFile;
using ov::zip::testing::run;
using ov::zip::testing::writeFile;
// Info-ZIP's list of member names (zipinfo -1), as a set.
std::set<std::string> names(const fs::path& archive) {
  std::set<std::string> out;
  std::istringstream in(run("zipinfo -1 '" + archive.string() + "'"));
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) out.insert(line);
  return out;
}

using ov::zip::testing::Scratch;

struct Recorder : ProgressSink {
  std::vector<std::string> files;
  std::vector<std::pair<long, long>> values;
  int abortAfterFiles = -1;
  void progress(long a, long b) override { values.emplace_back(a, b); }
  void file(std::string_view name) override {
    files.emplace_back(name);
    if (abortAfterFiles >= 0 && static_cast<int>(files.size()) > abortAfterFiles) AbortAll();
  }
};

class ZipLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    LSZIP_INIT(&sink);
    LSUZ_INIT(&sink);
    writeFile(scratch.dir() / "DATA.TPS", std::string(5000, 'a') + "end");
    writeFile(scratch.dir() / "notes.tps", "short");
    writeFile(scratch.dir() / "readme.txt", "read me");
    writeFile(scratch.dir() / "sub" / "deep.tps", std::string(70000, 'z'));
    writeFile(scratch.dir() / "sub" / "skip.log", "log");
    writeFile(scratch.dir() / ".hidden.tps", "hidden");
  }
  Scratch scratch;
  Recorder sink;
};

TEST_F(ZipLibrary, BackupOfPatternsTestsCleanWithUnzipAndExtractsByteForByte) {
  ASSERT_EQ(LSZIP_INCLUDE("*.tps DATA.TPS"), 2);
  ASSERT_EQ(LSZIP_EXECUTE("b.zip", zipaction::Add, 6, zipopt::FullPath | zipopt::Recurse), 0);
  int status = -1;
  std::string out = run("unzip -t b.zip", &status);
  EXPECT_EQ(status, 0) << out;
  // Dot files stay out without option 512.
  EXPECT_EQ(names("b.zip"), (std::set<std::string>{"DATA.TPS", "notes.tps", "sub/deep.tps"}));
  EXPECT_FALSE(sink.files.empty());
  EXPECT_EQ(sink.values.back(), (std::pair<long, long>(100, 100)));

  ASSERT_EQ(LSUZ_ZIPNAME("b.zip"), 1);
  ASSERT_EQ(LSUZ_INCLUDE("*"), 1);
  LSUZ_EXTRACTTO("out");
  ASSERT_EQ(LSUZ_EXECUTE(unzipaction::Extract, unzipopt::Overwrite), 0);
  for (const char* f : {"DATA.TPS", "notes.tps", "sub/deep.tps"})
    EXPECT_EQ(readFile(scratch.dir() / "out" / f), readFile(scratch.dir() / f)) << f;

  // No paths: every member lands in the target folder itself.
  LSUZ_RESET();
  LSUZ_ZIPNAME("b.zip");
  LSUZ_INCLUDE("*");
  LSUZ_EXTRACTTO("flat");
  ASSERT_EQ(LSUZ_EXECUTE(unzipaction::Extract, unzipopt::Overwrite | unzipopt::NoPaths), 0);
  EXPECT_TRUE(fs::exists(scratch.dir() / "flat" / "deep.tps"));
  EXPECT_FALSE(fs::exists(scratch.dir() / "flat" / "sub"));
}

TEST_F(ZipLibrary, ExcludePatternsWithoutPathsHiddenFilesAndRepeatedNames) {
  LSZIP_INCLUDE("*.*");
  LSZIP_EXCLUDE("*.log readme.txt");
  ASSERT_EQ(LSZIP_EXECUTE("a.zip", zipaction::Add, 9, zipopt::FullPath | zipopt::Recurse | zipopt::SystemHidden), 0);
  EXPECT_EQ(names("a.zip"), (std::set<std::string>{".hidden.tps", "DATA.TPS", "notes.tps", "sub/deep.tps"}));

  // Without the path bit two files of one name would become one member: refused, nothing written.
  writeFile(scratch.dir() / "sub" / "notes.tps", "other");
  LSZIP_INCLUDE("*.tps");
  EXPECT_EQ(LSZIP_EXECUTE("c.zip", zipaction::Add, 6, zipopt::Recurse), code::RepeatedName);
  EXPECT_FALSE(fs::exists(scratch.dir() / "c.zip"));

  // A link back up the tree is followed once, not forever.
  fs::create_directory_symlink(scratch.dir(), scratch.dir() / "sub" / "loop");
  LSZIP_INCLUDE("deep.* skip.*");
  ASSERT_EQ(LSZIP_EXECUTE("l.zip", zipaction::Add, 6, zipopt::Recurse | zipopt::FullPath), 0);
  EXPECT_EQ(names("l.zip"), (std::set<std::string>{"sub/deep.tps", "sub/skip.log"}));

  LSZIP_INCLUDE("*.nothing");
  EXPECT_EQ(LSZIP_EXECUTE("c.zip", zipaction::Add, 6, 0), code::NothingToDo);
}

TEST_F(ZipLibrary, UpdateAndFreshenReplaceOnlyByNewerFilesAndDeleteRemovesMembers) {
  LSZIP_INCLUDE("notes.tps readme.txt");
  ASSERT_EQ(LSZIP_EXECUTE("u.zip", zipaction::Add, 6, 0), 0);
  auto older = fs::last_write_time(scratch.dir() / "notes.tps") - std::chrono::hours(1);
  writeFile(scratch.dir() / "notes.tps", "changed but older");
  fs::last_write_time(scratch.dir() / "notes.tps", older);
  writeFile(scratch.dir() / "readme.txt", "newer text");
  fs::last_write_time(scratch.dir() / "readme.txt", fs::file_time_type::clock::now() + std::chrono::hours(1));

  LSZIP_INCLUDE("notes.tps readme.txt DATA.TPS");
  ASSERT_EQ(LSZIP_EXECUTE("u.zip", zipaction::Freshen, 6, 0), 0);
  EXPECT_EQ(names("u.zip"), (std::set<std::string>{"notes.tps", "readme.txt"})) << "freshen adds nothing";
  EXPECT_EQ(run("unzip -p u.zip readme.txt"), "newer text");
  EXPECT_EQ(run("unzip -p u.zip notes.tps"), "short") << "an older file does not replace a member";

  LSZIP_INCLUDE("notes.tps DATA.TPS");
  ASSERT_EQ(LSZIP_EXECUTE("u.zip", zipaction::Update, 6, 0), 0);
  EXPECT_EQ(names("u.zip"), (std::set<std::string>{"DATA.TPS", "notes.tps", "readme.txt"}));
  EXPECT_EQ(run("unzip -p u.zip notes.tps"), "short");

  LSZIP_INCLUDE("notes.tps");
  ASSERT_EQ(LSZIP_EXECUTE("u.zip", zipaction::Delete, 0, 0), 0);
  EXPECT_EQ(names("u.zip"), (std::set<std::string>{"DATA.TPS", "readme.txt"}));
  LSZIP_INCLUDE("gone.txt");
  EXPECT_EQ(LSZIP_EXECUTE("u.zip", zipaction::Delete, 0, 0), code::NotMatched);
}

// A list of names finds exactly those members: "*" and "?" are letters of theirs.
TEST_F(ZipLibrary, NamesFindOnlyThemselves) {
  writeFile(scratch.dir() / "in" / "notes.txt", "lower");
  writeFile(scratch.dir() / "in" / "NOTES.TXT", "upper");
  writeFile(scratch.dir() / "in" / "sub" / "notes.txt", "in a folder");
  writeFile(scratch.dir() / "in" / "a*b.txt", "star");
  writeFile(scratch.dir() / "in" / "axb.txt", "x");
  fs::current_path(scratch.dir() / "in");
  LSZIP_INCLUDE("*");
  ASSERT_EQ(LSZIP_EXECUTE("../n.zip", zipaction::Add, 6, zipopt::FullPath | zipopt::Recurse), 0);
  fs::current_path(scratch.dir());
  auto count = [](const std::vector<std::string>& words) {
    LSUZ_ZIPNAME("n.zip");
    LSUZ_INCLUDENAMES(words);
    const long n = LSUZ_EXECUTE(unzipaction::Count, 0);
    std::set<std::string> found;
    MemberRecord r;
    while (LSUZ_GETNEXT(r) == 0) found.insert(r.name);
    LSUZ_RESET();
    EXPECT_EQ(n, static_cast<long>(found.size()));
    return found;
  };
  EXPECT_EQ(count({"notes.txt"}), std::set<std::string>{"notes.txt"});
  EXPECT_EQ(count({"a*b.txt"}), std::set<std::string>{"a*b.txt"});
  EXPECT_EQ(count({"sub/notes.txt", "NOTES.TXT"}), (std::set<std::string>{"sub/notes.txt", "NOTES.TXT"}));
  EXPECT_EQ(count({"Notes.txt"}), std::set<std::string>{});

  LSZIP_INCLUDENAMES({"a*b.txt", "NOTES.TXT"});
  ASSERT_EQ(LSZIP_EXECUTE("n.zip", zipaction::Delete, 0, 0), 0);
  EXPECT_EQ(names("n.zip"), (std::set<std::string>{"notes.txt", "sub/notes.txt", "axb.txt"}));
  LSZIP_INCLUDENAMES({"NOTES.TXT"});
  EXPECT_EQ(LSZIP_EXECUTE("n.zip", zipaction::Delete, 0, 0), code::NotMatched);
}

// A pattern list as a user types it, through each list of the library: the files an add takes
// (with Recurse and paths), the members a count lists (what a restore or a test takes), what an
// exclusion leaves out of an add of everything, and what a delete removes. A name without "*" or
// "?" is that one file, folder and case included; a typed pattern matches with case, and one
// without a folder applies in every folder.
TEST_F(ZipLibrary, TypedListsFindNamesExactlyAndPatternsWithCase) {
  const std::set<std::string> all = {"notes.txt", "NOTES.TXT", "sub/notes.txt", "a*b.txt", "axb.txt",
                                     "my notes.txt", "x[1].txt", "in:box.txt", "OVTpl", "Report.txt"};
  for (const std::string& n : all) writeFile(scratch.dir() / "in" / n, "file " + n);
  fs::current_path(scratch.dir() / "in");
  LSZIP_INCLUDE("*");
  ASSERT_EQ(LSZIP_EXECUTE("../all.zip", zipaction::Add, 6, zipopt::FullPath | zipopt::Recurse), 0);
  ASSERT_EQ(names(scratch.dir() / "all.zip"), all);

  struct Case {
    const char* typed;
    std::set<std::string> found;
  };
  const Case cases[] = {
      {"notes.txt", {"notes.txt"}},
      {"NOTES.TXT", {"NOTES.TXT"}},
      {"Notes.txt", {}},
      {"sub/notes.txt", {"sub/notes.txt"}},
      {"sub\\notes.txt", {"sub/notes.txt"}},
      {"report.txt", {}},
      {"\"my notes.txt\"", {"my notes.txt"}},
      {"x[1].txt", {"x[1].txt"}},
      {"x[1]*", {"x[1].txt"}},
      {"in:box.txt", {"in:box.txt"}},
      {"*.txt", {"notes.txt", "sub/notes.txt", "a*b.txt", "axb.txt", "my notes.txt", "x[1].txt", "in:box.txt", "Report.txt"}},
      {"*.TXT", {"NOTES.TXT"}},
      {"notes.*", {"notes.txt", "sub/notes.txt"}},
      {"?otes.txt", {"notes.txt", "sub/notes.txt"}},
      {"sub/*", {"sub/notes.txt"}},
      {"a*b.txt", {"a*b.txt", "axb.txt"}},
      {"OVTPL.*", {}},
      {"OVTpl.*", {}},
      {"OVTpl", {"OVTpl"}},
      {"*.*", all},
      {"notes.txt NOTES.TXT", {"notes.txt", "NOTES.TXT"}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    std::set<std::string> rest;
    std::set_difference(all.begin(), all.end(), c.found.begin(), c.found.end(), std::inserter(rest, rest.end()));
    const std::string archive = (scratch.dir() / ("t" + std::to_string(++n) + ".zip")).string();

    // The add, in the folder of the files.
    LSZIP_INCLUDE(c.typed);
    EXPECT_EQ(LSZIP_EXECUTE(archive, zipaction::Add, 6, zipopt::FullPath | zipopt::Recurse),
              c.found.empty() ? code::NothingToDo : 0);
    EXPECT_EQ(fs::exists(archive) ? names(archive) : std::set<std::string>{}, c.found);
    fs::remove(archive);

    // An add of everything but the list.
    LSZIP_INCLUDE("*");
    LSZIP_EXCLUDE(c.typed);
    EXPECT_EQ(LSZIP_EXECUTE(archive, zipaction::Add, 6, zipopt::FullPath | zipopt::Recurse),
              rest.empty() ? code::NothingToDo : 0);
    EXPECT_EQ(fs::exists(archive) ? names(archive) : std::set<std::string>{}, rest);
    fs::remove(archive);

    // The members a count lists.
    LSUZ_ZIPNAME((scratch.dir() / "all.zip").string());
    LSUZ_INCLUDE(c.typed);
    const long counted = LSUZ_EXECUTE(unzipaction::Count, 0);
    std::set<std::string> listed;
    MemberRecord r;
    while (LSUZ_GETNEXT(r) == 0) listed.insert(r.name);
    LSUZ_RESET();
    EXPECT_EQ(listed, c.found);
    EXPECT_EQ(counted, static_cast<long>(c.found.size()));

    // The members a delete removes.
    fs::copy_file(scratch.dir() / "all.zip", archive);
    LSZIP_INCLUDE(c.typed);
    EXPECT_EQ(LSZIP_EXECUTE(archive, zipaction::Delete, 0, 0), c.found.empty() ? code::NotMatched : 0);
    EXPECT_EQ(fs::exists(archive) ? names(archive) : std::set<std::string>{}, rest);
    fs::remove(archive);
  }
  fs::current_path(scratch.dir());
}

// An archive named through a symbolic link is written where the link leads; the link stays. A
// named pipe is no archive: the add is refused and the pipe stays.
TEST_F(ZipLibrary, AnArchiveThroughALinkIsWrittenWhereItLeads) {
  fs::create_directories(scratch.dir() / "store");
  fs::create_symlink("store/real.zip", scratch.dir() / "link.zip");
  LSZIP_INCLUDE("notes.tps");
  ASSERT_EQ(LSZIP_EXECUTE("link.zip", zipaction::Add, 6, 0), 0);
  LSZIP_INCLUDE("readme.txt");
  ASSERT_EQ(LSZIP_EXECUTE("link.zip", zipaction::Add, 6, 0), 0);
  EXPECT_TRUE(fs::is_symlink(scratch.dir() / "link.zip"));
  EXPECT_EQ(names("store/real.zip"), (std::set<std::string>{"notes.tps", "readme.txt"}));
  ASSERT_EQ(::mkfifo((scratch.dir() / "pipe.zip").c_str(), 0600), 0);
  LSZIP_INCLUDE("notes.tps");
  EXPECT_EQ(LSZIP_EXECUTE("pipe.zip", zipaction::Add, 6, 0), code::CreateArchive);
  EXPECT_TRUE(fs::is_fifo(scratch.dir() / "pipe.zip"));
}

// An archive and a target folder are those of exactly their names: beside OLD.ZIP, "old.zip" is
// another archive (replacing or writing it leaves OLD.ZIP alone), and "Out" is not the folder out.
TEST_F(ZipLibrary, AnArchiveOrFolderIsTheOneOfExactlyItsName) {
  writeFile(scratch.dir() / "OLD.ZIP", "the user's own file");
  EXPECT_EQ(LSZIP_REMOVEARCHIVE("old.zip"), 1);
  LSZIP_INCLUDE("notes.tps");
  ASSERT_EQ(LSZIP_EXECUTE("old.zip", zipaction::Add, 6, 0), 0);
  EXPECT_EQ(readFile(scratch.dir() / "OLD.ZIP"), "the user's own file");
  EXPECT_EQ(names("old.zip"), (std::set<std::string>{"notes.tps"}));

  writeFile(scratch.dir() / "out" / "notes.tps", "kept");
  ASSERT_EQ(LSUZ_ZIPNAME("old.zip"), 1);
  ASSERT_EQ(LSUZ_INCLUDE("*"), 1);
  LSUZ_EXTRACTTO("Out");
  ASSERT_EQ(LSUZ_EXECUTE(unzipaction::Extract, unzipopt::Overwrite), 0);
  EXPECT_EQ(readFile(scratch.dir() / "Out" / "notes.tps"), "short");
  EXPECT_EQ(readFile(scratch.dir() / "out" / "notes.tps"), "kept");
  LSUZ_RESET();
}

TEST_F(ZipLibrary, CommentsAndPasswordsAreReadByUnzip) {
  ASSERT_EQ(LSZIP_SETARCHIVECMT("Backup made 12/10/26"), 1);
  LSZIP_SETFILECMT("the data");
  LSZIP_PASSWORD("secret");
  LSZIP_INCLUDE("DATA.TPS");
  ASSERT_EQ(LSZIP_EXECUTE("p.zip", zipaction::Add, 6,
                          zipopt::ArchiveComment | zipopt::FileComment | zipopt::Encrypt), 0);
  int status = -1;
  std::string out = run("unzip -t -P secret p.zip", &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("Backup made 12/10/26"), std::string::npos) << out;
  EXPECT_NE(run("zipinfo -v p.zip").find("the data"), std::string::npos);

  LSUZ_ZIPNAME("p.zip");
  EXPECT_EQ(LSUZ_EXECUTE(unzipaction::HasComment, 0), 1);
  EXPECT_EQ(LSUZ_GETCMT(), "Backup made 12/10/26");
  LSUZ_INCLUDE("*");
  LSUZ_EXTRACTTO("x");
  EXPECT_EQ(LSUZ_EXECUTE(unzipaction::Extract, unzipopt::Overwrite), code::BadPassword) << "no password";
  // The old encryption checks a password against one byte, so about one wrong password in 256
  // gets past the check: those too are told as a bad key, never as a damaged archive.
  for (int i = 0; i < 1500; ++i) {
    LSUZ_PASSWORD("wrong " + std::to_string(i));
    ASSERT_EQ(LSUZ_EXECUTE(unzipaction::Test, 0), code::BadPassword) << "wrong " << i;
  }
  LSUZ_PASSWORD("secret");
  EXPECT_EQ(LSUZ_EXECUTE(unzipaction::Extract, unzipopt::Overwrite), 0);
  EXPECT_EQ(readFile(scratch.dir() / "x" / "DATA.TPS"), readFile(scratch.dir() / "DATA.TPS"));

  // Comment alone (action 0) on an existing archive.
  LSZIP_SETARCHIVECMT("second");
  ASSERT_EQ(LSZIP_EXECUTE("p.zip", zipaction::Comment, 0, zipopt::ArchiveComment), 0);
  EXPECT_NE(run("unzip -z p.zip").find("second"), std::string::npos);
}

// A comment past the 65,535 bytes an archive keeps for it is refused whole, for a member as for the
// archive; the one set before is the one written, never the first 65,535 bytes of the long one.
TEST_F(ZipLibrary, CommentsPastTheFormatsRoomAreRefusedWhole) {
  const std::string past = std::string(65535, 'c') + "d";
  ASSERT_EQ(LSZIP_SETFILECMT("kept for the member"), 1);
  EXPECT_EQ(LSZIP_SETFILECMT(past), 0);
  EXPECT_EQ(LSZIP_SETARCHIVECMT(past), 0);
  LSZIP_INCLUDE("DATA.TPS");
  ASSERT_EQ(LSZIP_EXECUTE("c.zip", zipaction::Add, 6, zipopt::FileComment), 0);
  const std::string info = run("zipinfo -v c.zip");
  EXPECT_NE(info.find("kept for the member"), std::string::npos);
  EXPECT_EQ(info.find("ccccc"), std::string::npos);
}

TEST_F(ZipLibrary, InfoZipArchivesListWithTheirMethodsCrcAttributesAndComments) {
  std::string mk = "zip -q -0 s.zip readme.txt && zip -q -1 f.zip DATA.TPS && zip -q -9 x.zip DATA.TPS && "
                   "zip -q n.zip DATA.TPS notes.tps && touch empty.txt && zip -q -0 e.zip empty.txt && "
                   "printf 'An archive comment' | zip -q -z n.zip";
  int status = -1;
  ASSERT_EQ((run(mk, &status), status), 0);

  struct Row {
    const char* archive;
    const char* member;
    uint16_t method;
    uint16_t variant;
  };
  const Row rows[] = {{"s.zip", "readme.txt", 0, 0},
                      {"f.zip", "DATA.TPS", 8, 4},
                      {"x.zip", "DATA.TPS", 8, 2},
                      {"n.zip", "DATA.TPS", 8, 0}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.archive);
    LSUZ_RESET();
    ASSERT_EQ(LSUZ_ZIPNAME(r.archive), 1);
    ASSERT_GE(LSUZ_EXECUTE(unzipaction::Count, 0), 1);
    MemberRecord m;
    ASSERT_EQ(LSUZ_GETNEXT(m), 0);
    EXPECT_EQ(m.name, r.member);
    EXPECT_EQ(m.method, r.method);
    EXPECT_EQ(m.deflateVariant, r.variant);
    // CRC and sizes as zipinfo reports them.
    std::string v = run(std::string("zipinfo -v ") + r.archive + " " + r.member);
    char crc[16];
    std::snprintf(crc, sizeof crc, "%08x", m.crc);
    EXPECT_NE(v.find(std::string("32-bit CRC value (hex):                         ") + crc), std::string::npos) << v;
    EXPECT_NE(v.find("uncompressed size:                              " + std::to_string(m.size) + " bytes"),
              std::string::npos) << v;
    EXPECT_NE(v.find("compressed size:                                " + std::to_string(m.packed) + " bytes"),
              std::string::npos) << v;
  }
  LSUZ_RESET();
  LSUZ_ZIPNAME("n.zip");
  EXPECT_EQ(LSUZ_EXECUTE(unzipaction::HasComment, 0), 1);
  EXPECT_EQ(LSUZ_GETCMT(), "An archive comment");
  EXPECT_EQ(LSUZ_EXECUTE(unzipaction::Count, 0), 2);

  LSUZ_RESET();
  LSUZ_ZIPNAME("e.zip");
  ASSERT_EQ(LSUZ_EXECUTE(unzipaction::Count, 0), 1);
  MemberRecord empty;
  ASSERT_EQ(LSUZ_GETNEXT(empty), 0);
  EXPECT_EQ(empty.size, 0u);
  EXPECT_EQ(empty.ratio, 0) << "an empty member saved nothing";
  EXPECT_EQ(LSUZ_EXECUTE(unzipaction::HasComment, 0), 0);
}

TEST_F(ZipLibrary, DamagedArchivesGiveClearErrors) {
  LSZIP_INCLUDE("*.tps");
  ASSERT_EQ(LSZIP_EXECUTE("good.zip", zipaction::Add, 6, zipopt::Recurse | zipopt::FullPath), 0);
  std::string bytes = readFile(scratch.dir() / "good.zip");

  writeFile(scratch.dir() / "cut.zip", bytes.substr(0, bytes.size() - 30));     // end record cut
  writeFile(scratch.dir() / "junk.zip", std::string(400, 'j'));
  std::string blob;
  for (int i = 0; i < 2000; ++i) blob += static_cast<char>('A' + (i * 7) % 26);
  writeFile(scratch.dir() / "blob.bin", blob);
  LSZIP_INCLUDE("blob.bin");
  ASSERT_EQ(LSZIP_EXECUTE("stored.zip", zipaction::Add, 0, 0), 0);
  std::string flipped = readFile(scratch.dir() / "stored.zip");
  flipped[1000] ^= 0x55;  // inside the stored member's data: the CRC no longer fits
  writeFile(scratch.dir() / "flip.zip", flipped);
  std::string wrongOffset = bytes;
  wrongOffset[wrongOffset.size() - 6] = '\x7f';  // central directory offset far past the end
  writeFile(scratch.dir() / "offset.zip", wrongOffset);

  struct Case {
    const char* archive;
    long action;
    long want;
  };
  const Case cases[] = {{"missing.zip", unzipaction::Count, code::OpenArchive},
                        {"junk.zip", unzipaction::Count, code::FormatError},
                        {"cut.zip", unzipaction::Count, code::FormatError},
                        {"offset.zip", unzipaction::Count, code::StructureError},
                        {"flip.zip", unzipaction::Test, code::CrcError}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.archive);
    LSUZ_RESET();
    LSUZ_ZIPNAME(c.archive);
    LSUZ_INCLUDE("*");
    long r = LSUZ_EXECUTE(c.action, 0);
    EXPECT_EQ(r, c.want);
  }
  // Adding to an archive that is not one leaves the file alone.
  LSZIP_INCLUDE("readme.txt");
  EXPECT_LT(LSZIP_EXECUTE("junk.zip", zipaction::Add, 6, 0), 0);
  EXPECT_EQ(readFile(scratch.dir() / "junk.zip"), std::string(400, 'j'));
}

TEST_F(ZipLibrary, AbortMidRunEndsWithMinus30AndLeavesTheArchiveAsItWas) {
  LSZIP_INCLUDE("readme.txt");
  ASSERT_EQ(LSZIP_EXECUTE("k.zip", zipaction::Add, 6, 0), 0);
  const std::string before = readFile(scratch.dir() / "k.zip");

  sink.abortAfterFiles = 1;  // the second file's start broadcasts the abort
  LSZIP_INCLUDE("*.tps");
  EXPECT_EQ(LSZIP_EXECUTE("k.zip", zipaction::Add, 6, zipopt::Recurse | zipopt::FullPath), code::Cancelled);
  EXPECT_EQ(readFile(scratch.dir() / "k.zip"), before);

  // The flag served one call: the next runs.
  sink.abortAfterFiles = -1;
  LSZIP_INCLUDE("*.tps");
  ASSERT_EQ(LSZIP_EXECUTE("k.zip", zipaction::Add, 6, zipopt::Recurse | zipopt::FullPath), 0);

  sink.files.clear();
  sink.abortAfterFiles = 1;
  LSUZ_ZIPNAME("k.zip");
  LSUZ_INCLUDE("*");
  LSUZ_EXTRACTTO("ab");
  EXPECT_EQ(LSUZ_EXECUTE(unzipaction::Extract, unzipopt::Overwrite), code::Cancelled);
  EXPECT_EQ(sink.files.size(), 2u);
}

// Names in the folder other than the test's own files.
std::set<std::string> leftBeside(const fs::path& dir) {
  static const std::set<std::string> own = {"DATA.TPS", "notes.tps", "readme.txt", "sub", ".hidden.tps", "k.zip"};
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(dir))
    if (!own.count(e.path().filename().string())) out.insert(e.path().filename().string());
  return out;
}

TEST_F(ZipLibrary, ABackupKilledWhileWritingLeavesTheArchiveAndTheNextRunClearsWhatItLeft) {
  LSZIP_INCLUDE("readme.txt");
  ASSERT_EQ(LSZIP_EXECUTE("k.zip", zipaction::Add, 6, 0), 0);
  const std::string before = readFile(scratch.dir() / "k.zip");
  writeFile(scratch.dir() / "k.zip.backup", "the user's");  // a name like a temporary one

  const pid_t child = fork();
  if (child == 0) {
    // Killed as the second file goes into the archive being written.
    struct Killer : ProgressSink {
      int seen = 0;
      void progress(long, long) override {}
      void file(std::string_view) override {
        if (++seen == 2) ::kill(::getpid(), SIGKILL);
      }
    } killer;
    LSZIP_INIT(&killer);
    LSZIP_INCLUDE("*.tps *.TPS");
    LSZIP_EXECUTE("k.zip", zipaction::Add, 6, zipopt::Recurse | zipopt::FullPath);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the run was killed while writing";
  EXPECT_EQ(readFile(scratch.dir() / "k.zip"), before);
  EXPECT_GT(leftBeside(scratch.dir()).size(), 1u) << "the killed run left its partial archive";

  LSZIP_INCLUDE("*.tps *.TPS");
  ASSERT_EQ(LSZIP_EXECUTE("k.zip", zipaction::Add, 6, zipopt::Recurse | zipopt::FullPath), 0);
  EXPECT_EQ(leftBeside(scratch.dir()), std::set<std::string>{"k.zip.backup"});
  EXPECT_EQ(names("k.zip"), (std::set<std::string>{"readme.txt", "DATA.TPS", "notes.tps", "sub/deep.tps"}));
}

// A disk that fills while the archive is written (the file size limit stands in for it).
TEST_F(ZipLibrary, ABackupThatDoesNotFitFailsAndLeavesTheArchiveAsItWas) {
  LSZIP_INCLUDE("readme.txt");
  ASSERT_EQ(LSZIP_EXECUTE("k.zip", zipaction::Add, 6, 0), 0);
  const std::string before = readFile(scratch.dir() / "k.zip");
  ov::testing::FileSizeLimit limit(40000);
  ASSERT_TRUE(limit.set());
  LSZIP_INCLUDE("*.tps");
  const long rc = LSZIP_EXECUTE("k.zip", zipaction::Add, 0, zipopt::Recurse | zipopt::FullPath);
  limit.lift();
  EXPECT_NE(rc, 0) << "an archive cut short is reported written";
  EXPECT_NE(lastSourceFailure().find("File too large"), std::string::npos) << lastSourceFailure();
  EXPECT_EQ(readFile(scratch.dir() / "k.zip"), before);
  EXPECT_EQ(leftBeside(scratch.dir()), std::set<std::string>{});
}

// A self-extracting archive is one file; a program with no zip behind it is no archive to change.
TEST_F(ZipLibrary, SelfExtractingArchivesRefuseVolumesAndProgramsWithoutAZip) {
  LSZIP_INCLUDE("readme.txt");
  EXPECT_EQ(LSZIP_EXECUTE("v.exe", zipaction::Add, 6, zipopt::MultiVolume), code::NoMultipleVolumes);
  EXPECT_FALSE(fs::exists(scratch.dir() / "v.exe"));
  const std::string program = std::string("MZ\x90", 3) + std::string(1, '\0') + " a program with no archive behind it";
  writeFile(scratch.dir() / "setup.exe", program);
  LSZIP_INCLUDE("readme.txt");
  EXPECT_EQ(LSZIP_EXECUTE("setup.exe", zipaction::Add, 6, 0), code::SfxNotModifiable);
  EXPECT_EQ(readFile(scratch.dir() / "setup.exe"), program);
}

TEST_F(ZipLibrary, HostileMemberNamesStayInsideTheTargetFolder) {
  int status = -1;
  run("python3 -c \"import zipfile; z=zipfile.ZipFile('evil.zip','w'); "
      "z.writestr('../../escape.txt','x'); z.writestr('/abs.txt','y'); z.close()\"", &status);
  ASSERT_EQ(status, 0);
  LSUZ_ZIPNAME("evil.zip");
  LSUZ_INCLUDE("*");
  LSUZ_EXTRACTTO("in");
  ASSERT_EQ(LSUZ_EXECUTE(unzipaction::Extract, unzipopt::Overwrite), 0);
  EXPECT_TRUE(fs::exists(scratch.dir() / "in" / "escape.txt"));
  EXPECT_TRUE(fs::exists(scratch.dir() / "in" / "abs.txt"));
  EXPECT_FALSE(fs::exists(scratch.dir().parent_path() / "escape.txt"));
}

// On Linux "\" and ":" are letters of a name: our own archive brings a\b.txt and C:notes back
// under their names, as unzip lists them. An archive made on a DOS host keeps "\" as a separator
// and loses its drive; neither way climbs out of the target folder.
TEST_F(ZipLibrary, BackslashesAndColonsAreLettersUnlessTheArchiveWasMadeOnDos) {
  const std::set<std::string> linuxNames = {"a\\b.txt", "C:notes", "sub/x\\..\\..\\y.txt"};
  for (const std::string& n : linuxNames) writeFile(scratch.dir() / "src" / n, "file " + n);
  fs::current_path(scratch.dir() / "src");
  LSZIP_INCLUDE("*");
  ASSERT_EQ(LSZIP_EXECUTE("../ours.zip", zipaction::Add, 6, zipopt::FullPath | zipopt::Recurse), 0);
  fs::current_path(scratch.dir());
  EXPECT_EQ(names(scratch.dir() / "ours.zip"), linuxNames) << "as unzip lists them";

  LSUZ_ZIPNAME("ours.zip");
  LSUZ_INCLUDE("*");
  LSUZ_EXTRACTTO("back");
  ASSERT_EQ(LSUZ_EXECUTE(unzipaction::Extract, unzipopt::Overwrite), 0);
  for (const std::string& n : linuxNames) EXPECT_EQ(readFile(scratch.dir() / "back" / n), "file " + n) << n;
  EXPECT_FALSE(fs::exists(scratch.dir() / "back" / "a"));

  int status = -1;
  run("python3 -c \"import zipfile\nz=zipfile.ZipFile('dos.zip','w')\n"
      "for n in ('a\\\\\\\\b.txt','C:notes','sub\\\\\\\\..\\\\\\\\..\\\\\\\\up.txt','D:\\\\\\\\..\\\\\\\\d.txt'):\n"
      " i=zipfile.ZipInfo(n); i.create_system=0; z.writestr(i,n)\nz.close()\"",
      &status);
  ASSERT_EQ(status, 0);
  LSUZ_ZIPNAME("dos.zip");
  LSUZ_INCLUDE("*");
  LSUZ_EXTRACTTO("dos");
  ASSERT_EQ(LSUZ_EXECUTE(unzipaction::Extract, unzipopt::Overwrite), 0);
  EXPECT_EQ(readFile(scratch.dir() / "dos" / "a" / "b.txt"), "a\\b.txt");
  EXPECT_EQ(readFile(scratch.dir() / "dos" / "notes"), "C:notes");
  EXPECT_EQ(readFile(scratch.dir() / "dos" / "sub" / "up.txt"), "sub\\..\\..\\up.txt");
  EXPECT_EQ(readFile(scratch.dir() / "dos" / "d.txt"), "D:\\..\\d.txt");
  EXPECT_FALSE(fs::exists(scratch.dir() / "up.txt"));
  EXPECT_FALSE(fs::exists(scratch.dir() / "d.txt"));
}

}  // namespace

namespace {

// A source filter answers per file: another file's bytes (deleted once written), an empty
// member, the file as it is, or a refusal that fails the add and leaves the archive as it was.
TEST_F(ZipLibrary, ASourceFilterReplacesEmptiesOrRefusesFilesAsItAnswers) {
  const std::string replacement = (scratch.dir() / "snapshot.tmp").string();
  auto filter = [&](const std::string& path) {
    SourceAnswer a;
    const std::string name = fs::path(path).filename().string();
    if (name == "DATA.TPS") {
      writeFile(replacement, "the copy of one moment");
      a.kind = SourceAnswer::Replaced;
      a.path = replacement;
    } else if (name == "notes.tps") {
      a.kind = SourceAnswer::Empty;
    }
    return a;
  };
  setSourceFilter(filter);
  LSZIP_INCLUDE("DATA.TPS notes.tps readme.txt");
  ASSERT_EQ(LSZIP_EXECUTE("f.zip", zipaction::Add, 6, 0), 0);
  EXPECT_EQ(run("unzip -p f.zip DATA.TPS"), "the copy of one moment");
  EXPECT_EQ(run("unzip -p f.zip notes.tps"), "");
  EXPECT_EQ(run("unzip -p f.zip readme.txt"), "read me");
  EXPECT_FALSE(fs::exists(replacement)) << "the replacement is gone once written";
  EXPECT_EQ(lastSourceFailure(), "");

  setSourceFilter([](const std::string& path) {
    SourceAnswer a;
    if (fs::path(path).filename() == "readme.txt") {
      a.kind = SourceAnswer::Failed;
      a.detail = "readme.txt: could not be copied";
    }
    return a;
  });
  const std::string before = readFile(scratch.dir() / "f.zip");
  writeFile(scratch.dir() / "notes.tps", "changed");
  LSZIP_INCLUDE("notes.tps readme.txt");
  EXPECT_EQ(LSZIP_EXECUTE("f.zip", zipaction::Add, 6, 0), code::ZippingError);
  EXPECT_EQ(lastSourceFailure(), "readme.txt: could not be copied");
  EXPECT_EQ(readFile(scratch.dir() / "f.zip"), before) << "a refused file leaves the archive as it was";

  setSourceFilter({});
  LSZIP_INCLUDE("notes.tps");
  ASSERT_EQ(LSZIP_EXECUTE("f.zip", zipaction::Add, 6, 0), 0);
  EXPECT_EQ(run("unzip -p f.zip notes.tps"), "changed") << "the default source reads the file itself";
}

}  // namespace

namespace {

// Puts another file in the place of `name` once its member is being written: the member holds
// what was read, and the file holds something else by the end.
struct Swapper : ProgressSink {
  std::string name, replacement;
  void progress(long, long) override {}
  void file(std::string_view n) override {
    if (n != name) return;
    writeFile(replacement, "a different and longer content");
    fs::rename(replacement, name);
  }
};

}  // namespace

TEST_F(ZipLibrary, AMemberThatDoesNotHoldWhatItsFileHoldsFailsTheAddAndLeavesTheArchive) {
  ASSERT_EQ(LSZIP_INCLUDE("readme.txt"), 1);
  ASSERT_EQ(LSZIP_EXECUTE("v.zip", zipaction::Add, 6, 0), 0);
  const std::string before = readFile(scratch.dir() / "v.zip");
  Swapper swapper;
  swapper.name = "notes.tps";
  swapper.replacement = (scratch.dir() / "swap.tmp").string();
  LSZIP_INIT(&swapper);
  LSZIP_INCLUDE("notes.tps readme.txt");
  EXPECT_EQ(LSZIP_EXECUTE("v.zip", zipaction::Add, 6, 0), code::ZippingError);
  EXPECT_NE(lastSourceFailure().find("notes.tps: the archive holds 5 bytes"), std::string::npos) << lastSourceFailure();
  EXPECT_EQ(readFile(scratch.dir() / "v.zip"), before) << "the archive stays as it was";
  int status = -1;
  run("unzip -t v.zip", &status);
  EXPECT_EQ(status, 0);
  for (const auto& e : fs::directory_iterator(scratch.dir()))
    EXPECT_EQ(e.path().filename().string().find(".ov-partial-"), std::string::npos) << e.path();
}
