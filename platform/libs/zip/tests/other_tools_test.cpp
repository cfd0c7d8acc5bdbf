// Archives that other programs make, made by them at test time (7-Zip's 7zz, Info-ZIP's zip,
// python's zipfile): what the unzip library lists, tests and extracts from each. The files put
// into an archive are the oracle for what comes out; python's zipfile is the oracle for names and
// ZIP64 sizes.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/libs/zip/tests/scratch.h"
#include "platform/libs/zip/zip_library.h"

namespace fs = std::filesystem;
using namespace ov::zip;

namespace {

using ov::zip::testing::readFile;
using ov::zip::testing::run;
using ov::zip::testing::writeFile;
// Runs a python program with the system's python (its zipfile is the one Debian ships).
void python(const std::string& program) {
  writeFile("make.py", program);
  int status = -1;
  const std::string out = run("/usr/bin/python3 make.py", &status);
  ASSERT_EQ(status, 0) << out;
}

using ov::zip::testing::Scratch;

std::vector<MemberRecord> listing(const std::string& archive) {
  LSUZ_RESET();
  EXPECT_EQ(LSUZ_ZIPNAME(archive), 1);
  std::vector<MemberRecord> out;
  const long n = LSUZ_EXECUTE(unzipaction::Count, 0);
  EXPECT_GE(n, 0) << archive;
  MemberRecord r;
  while (LSUZ_GETNEXT(r) == 0) out.push_back(r);
  return out;
}

long unzip(const std::string& archive, long action, const std::string& target, const std::string& password = {},
           unsigned long options = unzipopt::Overwrite) {
  LSUZ_RESET();
  LSUZ_ZIPNAME(archive);
  LSUZ_INCLUDE("*");
  LSUZ_EXTRACTTO(target);
  if (!password.empty()) LSUZ_PASSWORD(password);
  return LSUZ_EXECUTE(action, options);
}

std::string problems() {
  std::string all;
  for (const std::string& p : lastMemberProblems()) all += p + "\n";
  return all;
}

class OtherTools : public ::testing::Test {
 protected:
  void SetUp() override {
    LSUZ_INIT(nullptr);
    std::mt19937 random(7);
    std::string noise(100000, '\0');
    for (char& c : noise) c = static_cast<char>(random());
    std::string text;
    for (int i = 0; text.size() < 200000; ++i) text += "line " + std::to_string(i) + " of a text that packs well\n";
    m_files = {{"small.txt", "hello\n"}, {"one.txt", "A"}, {"text.txt", text}, {"noise.bin", noise}};
    for (const auto& [name, bytes] : m_files) writeFile(scratch.dir() / "src" / name, bytes);
  }
  Scratch scratch;
  std::map<std::string, std::string> m_files;
};

// Each archive is made by another program from the files in src/; what a test or extract gives,
// which files come out whole and what is said of the members that do not.
TEST_F(OtherTools, ArchivesOfOtherProgramsTestAndExtractOrNameWhatCannotBeRead) {
  struct Case {
    const char* name;
    const char* make;  // run in src/, writes ../a.zip
    const char* password;
    long result;                   // of test and of extract
    std::vector<std::string> out;  // files that come out as they went in
    std::vector<std::string> said; // texts the problems hold, one member each
  };
  const std::vector<Case> cases = {
      {"7-Zip WinZip AES-256, stored members", "7zz a -tzip -mx0 -mem=AES256 -pPASS ../a.zip small.txt one.txt text.txt noise.bin",
       "PASS", 0, {"small.txt", "one.txt", "text.txt", "noise.bin"}, {}},
      {"7-Zip WinZip AES-128, deflated members", "7zz a -tzip -mx9 -mem=AES128 -pPASS ../a.zip small.txt text.txt noise.bin",
       "PASS", 0, {"small.txt", "text.txt", "noise.bin"}, {}},
      {"7-Zip WinZip AES-256, wrong password", "7zz a -tzip -mem=AES256 -pPASS ../a.zip text.txt", "WRONG",
       code::BadPassword, {}, {"text.txt: the password is wrong"}},
      {"7-Zip Deflate64 beside a stored member", "7zz a -tzip -mm=Deflate64 ../a.zip small.txt text.txt", "",
       code::NotSupported, {"small.txt"}, {"text.txt: it is compressed with Deflate64 (method 9), which is not supported"}},
      {"Info-ZIP bzip2", "zip -q -Z bzip2 ../a.zip text.txt noise.bin", "", 0, {"text.txt", "noise.bin"}, {}},
      {"Info-ZIP traditional encryption", "zip -q -P PASS ../a.zip text.txt one.txt", "PASS", 0, {"text.txt", "one.txt"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove("a.zip");
    fs::remove_all("out");
    int status = -1;
    const std::string made = run(std::string("cd src && ") + c.make, &status);
    ASSERT_EQ(status, 0) << made;
    EXPECT_EQ(unzip("a.zip", unzipaction::Test, "", c.password), c.result) << problems();
    EXPECT_EQ(unzip("a.zip", unzipaction::Extract, "out", c.password), c.result) << problems();
    for (const std::string& f : c.out) EXPECT_EQ(readFile(scratch.dir() / "out" / f), m_files[f]) << f;
    const std::vector<std::string> said = lastMemberProblems();
    ASSERT_EQ(said.size(), c.said.size()) << problems();
    for (size_t i = 0; i < said.size(); ++i) EXPECT_NE(said[i].find(c.said[i]), std::string::npos) << said[i];
    // Nothing half-written is left of a member that did not come out.
    std::error_code ec;
    for (const fs::directory_entry& e : fs::directory_iterator("out", ec))
      EXPECT_NE(m_files.count(e.path().filename().string()), 0u) << e.path();
  }
}

TEST_F(OtherTools, AesMembersListAsEncryptedWithTheMethodUnderTheEncryption) {
  ASSERT_EQ(run("cd src && 7zz a -tzip -mx9 -mem=AES256 -pPASS ../a.zip text.txt > /dev/null; echo $?"), "0\n");
  const std::vector<MemberRecord> members = listing("a.zip");
  ASSERT_EQ(members.size(), 1u);
  EXPECT_TRUE(members[0].encrypted);
  EXPECT_EQ(members[0].method, 8);  // deflated, under method 99
  EXPECT_EQ(members[0].size, m_files["text.txt"].size());
}

// Symbolic links, made by python's zipfile (Unix mode in the external attributes, the target as
// the data) and by Info-ZIP's zip -y.
TEST_F(OtherTools, SymbolicLinksComeOutAsLinksOnlyInsideTheTarget) {
  python(R"(import zipfile, stat
def link(z, name, target):
    zi = zipfile.ZipInfo(name)
    zi.create_system = 3
    zi.external_attr = (stat.S_IFLNK | 0o777) << 16
    z.writestr(zi, target)
z = zipfile.ZipFile('links.zip', 'w')
z.writestr('dir/file.txt', 'in dir')
link(z, 'dir/same', 'file.txt')
link(z, 'top', 'dir/file.txt')
link(z, 'dir/sub/root', '../..')
link(z, 'escape', '../outside.txt')
link(z, 'absolute', '/etc/passwd')
link(z, 'dir/tricky', 'sub/../../..')
link(z, 'via', 'dir')
z.writestr('via/written.txt', 'must not go through the link')
link(z, 'up', '..')
z.writestr('up/pwned.txt', 'stays inside')
z.close()
)");
  fs::create_directories("t");
  EXPECT_EQ(unzip("links.zip", unzipaction::Extract, "t"), code::UnsafeLink);
  const fs::path t = scratch.dir() / "t";
  struct Want {
    const char* path;
    const char* link;  // "" = no link there
  };
  const Want made[] = {{"dir/same", "file.txt"}, {"top", "dir/file.txt"}, {"dir/sub/root", "../.."}, {"via", "dir"}};
  for (const Want& w : made) {
    SCOPED_TRACE(w.path);
    ASSERT_TRUE(fs::is_symlink(t / w.path));
    EXPECT_EQ(fs::read_symlink(t / w.path).string(), w.link);
  }
  EXPECT_EQ(readFile(t / "top"), "in dir");
  for (const char* refused : {"escape", "absolute", "dir/tricky", "up"}) EXPECT_FALSE(fs::is_symlink(t / refused)) << refused;
  EXPECT_FALSE(fs::exists(t / "dir" / "written.txt")) << "written through a link of the archive";
  EXPECT_EQ(readFile(t / "up" / "pwned.txt"), "stays inside");
  EXPECT_FALSE(fs::exists(scratch.dir() / "pwned.txt"));
  const std::string said = problems();
  for (const char* name : {"escape: a symbolic link to ../outside.txt", "absolute: a symbolic link to /etc/passwd",
                           "dir/tricky: a symbolic link", "via/written.txt: its folder via is a symbolic link",
                           "up: a symbolic link to .."})
    EXPECT_NE(said.find(name), std::string::npos) << name << " in\n" << said;

  // A link that Info-ZIP stored, and a link already in the target folder, which is not followed
  // either.
  ASSERT_EQ(run("cd src && ln -s small.txt lnk && zip -q -y ../iz.zip small.txt lnk; echo $?"), "0\n");
  fs::create_directories("t2");
  fs::create_directory_symlink(scratch.dir() / "src", scratch.dir() / "t2" / "sub");
  python(R"(import zipfile
z = zipfile.ZipFile('into.zip', 'w')
z.writestr('sub/small.txt', 'replaced through a link in the target')
z.close()
)");
  EXPECT_EQ(unzip("iz.zip", unzipaction::Extract, "t2"), 0) << problems();
  EXPECT_EQ(fs::read_symlink(scratch.dir() / "t2" / "lnk").string(), "small.txt");
  EXPECT_EQ(unzip("into.zip", unzipaction::Extract, "t2"), code::UnsafeLink);
  EXPECT_EQ(readFile(scratch.dir() / "src" / "small.txt"), "hello\n");
}

// Names without the UTF-8 flag: code page 437 from a DOS or Windows archiver, and from any
// archiver when the bytes are not UTF-8; Info-ZIP's zip on Linux keeps UTF-8 bytes unflagged.
TEST_F(OtherTools, NamesWithoutTheUtf8FlagReadAsCodePage437) {
  python(R"(import zipfile
class Dos(zipfile.ZipInfo):
    def _encodeFilenameFlags(self):
        return self.filename.encode('cp437'), self.flag_bits
z = zipfile.ZipFile('dos.zip', 'w')
zi = Dos('café.txt')
zi.create_system = 0
z.writestr(zi, 'dos')
z.writestr('日本.txt', 'flagged')
z.close()
)");
  fs::create_directories("bytes");
  writeFile(scratch.dir() / "bytes" / "caf\x82.txt", "raw byte");
  writeFile(scratch.dir() / "bytes" / "na\xc3\xafve.txt", "utf-8 bytes");
  ASSERT_EQ(run("cd bytes && zip -q ../iz.zip *; echo $?"), "0\n");

  struct Case {
    const char* archive;
    std::map<std::string, std::string> files;  // name as listed and extracted -> content
  };
  const Case cases[] = {
      {"dos.zip", {{"café.txt", "dos"}, {"日本.txt", "flagged"}}},
      {"iz.zip", {{"café.txt", "raw byte"}, {"naïve.txt", "utf-8 bytes"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.archive);
    std::map<std::string, std::string> listed;
    for (const MemberRecord& m : listing(c.archive)) listed[m.name] = "";
    std::map<std::string, std::string> want;
    for (const auto& [name, content] : c.files) want[name] = "";
    EXPECT_EQ(listed, want);
    // python reads the DOS names as code page 437 too.
    if (std::string(c.archive) == "dos.zip") {
      EXPECT_EQ(run("/usr/bin/python3 -c \"import zipfile; print(sorted(zipfile.ZipFile('dos.zip').namelist()))\""),
                "['café.txt', '日本.txt']\n");
    }
    fs::remove_all("out");
    ASSERT_EQ(unzip(c.archive, unzipaction::Extract, "out"), 0) << problems();
    for (const auto& [name, content] : c.files) EXPECT_EQ(readFile(scratch.dir() / "out" / name), content) << name;
  }
}

// A member over 4 GiB (python writes its sizes in a ZIP64 record): listed with its size, not
// with the 0xFFFFFFFF that stands in the plain field.
TEST_F(OtherTools, Zip64SizesAreListedAsTheyAre) {
  python(R"(import zipfile
z = zipfile.ZipFile('big.zip', 'w', zipfile.ZIP_DEFLATED, compresslevel=1)
with z.open('big.bin', 'w', force_zip64=True) as f:
    block = bytes(1 << 24)
    for i in range(256):
        f.write(block)
    f.write(b'end')
z.writestr('small.txt', 'small')
z.close()
i = zipfile.ZipFile('big.zip').getinfo('big.bin')
open('sizes.txt', 'w').write('%d %d' % (i.file_size, i.compress_size))
)");
  const std::string sizes = readFile(scratch.dir() / "sizes.txt");
  ASSERT_EQ(sizes.substr(0, sizes.find(' ')), "4294967299");
  const std::vector<MemberRecord> members = listing("big.zip");
  ASSERT_EQ(members.size(), 2u);
  EXPECT_EQ(members[0].name, "big.bin");
  EXPECT_EQ(std::to_string(members[0].size) + " " + std::to_string(members[0].packed), sizes);
  EXPECT_GE(members[0].ratio, 99);
  EXPECT_EQ(members[1].size, 5u);
}

}  // namespace
