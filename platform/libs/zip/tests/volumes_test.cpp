// Self-extracting and multiple-volume archives: those that Info-ZIP's zip makes (`zip -s`, a stub
// put in front of a zip with and without `zip -A`) are listed, tested and extracted; those that
// the zip library writes are read by unzip, 7-Zip and python's zipfile, and a self-extracting one
// unpacks itself.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/libs/zip/archive_layout.h"
#include "platform/libs/zip/tests/scratch.h"
#include "platform/libs/zip/zip_library.h"

namespace fs = std::filesystem;
using namespace ov::zip;

namespace {

using ov::zip::testing::readFile;
using ov::zip::testing::run;
using ov::zip::testing::writeFile;
using ov::zip::testing::Scratch;

// Bytes that do not compress, so that an archive of them is as large as they are.
std::string noise(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string out(n, '\0');
  for (char& c : out) c = static_cast<char>(rng());
  return out;
}

// The source files: three of noise (about 520 KB in all) and a small text, in a sub-folder.
void makeSources() {
  writeFile("src/one.bin", noise(200000, 1));
  writeFile("src/two.bin", noise(250000, 2));
  writeFile("src/sub/three.bin", noise(70000, 3));
  writeFile("src/sub/note.txt", "a note\n");
}
const std::vector<std::string> kSources = {"one.bin", "two.bin", "sub/three.bin", "sub/note.txt"};

// Every source came out under `folder` byte for byte.
void expectExtracted(const fs::path& folder) {
  for (const std::string& name : kSources) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(fs::exists(folder / name));
    EXPECT_EQ(readFile(folder / name), readFile(fs::path("src") / name));
  }
}

// Lists, tests and extracts `archive` through the unzip library.
void readWithLibrary(const std::string& archive, const fs::path& target) {
  LSUZ_RESET();
  ASSERT_EQ(LSUZ_ZIPNAME(archive), 1);
  ASSERT_EQ(LSUZ_EXECUTE(unzipaction::Count, 0), static_cast<long>(kSources.size())) << archive;
  LSUZ_RESET();
  LSUZ_ZIPNAME(archive);
  LSUZ_INCLUDE("*");
  EXPECT_EQ(LSUZ_EXECUTE(unzipaction::Test, 0), 0) << archive;
  LSUZ_RESET();
  LSUZ_ZIPNAME(archive);
  LSUZ_INCLUDE("*");
  LSUZ_EXTRACTTO(target.string());
  ASSERT_EQ(LSUZ_EXECUTE(unzipaction::Extract, unzipopt::Overwrite), 0) << archive;
  expectExtracted(target);
}

// Adds the sources (relative paths) to `archive` with `options`.
long zipSources(const std::string& archive, unsigned long options) {
  fs::current_path("src");
  LSZIP_INCLUDE("*.*");
  const long r = LSZIP_EXECUTE("../" + archive, zipaction::Add, 6, options | zipopt::Recurse | zipopt::FullPath);
  fs::current_path("..");
  return r;
}

class Volumes : public ::testing::Test {
 protected:
  void SetUp() override {
    LSZIP_INIT(nullptr);
    LSUZ_INIT(nullptr);
    makeSources();
  }
  void TearDown() override {
    setVolumeSize(kDefaultVolumeSize);
    ::unsetenv("OV_SFX_STUB");
  }
  Scratch m_scratch;
};

TEST_F(Volumes, SplitArchivesOfInfoZipAreRead) {
  int status = -1;
  // 64 KB volumes (zip's smallest), with the central directory cut over two of them as well.
  const std::string out = run("cd src && zip -q -r -D -s 64k ../split.zip . && cd .. && ls split.*", &status);
  ASSERT_EQ(status, 0) << out;
  ASSERT_TRUE(fs::exists("split.z05")) << out;
  readWithLibrary("split.zip", "out");

  // A missing volume: the archive cannot be opened, and nothing is extracted.
  fs::rename("split.z03", "away.z03");
  LSUZ_RESET();
  LSUZ_ZIPNAME("split.zip");
  EXPECT_EQ(LSUZ_EXECUTE(unzipaction::Count, 0), code::OpenArchive);
}

TEST_F(Volumes, SplitArchivesWrittenHereAreReadByOtherPrograms) {
  setVolumeSize(100000);
  ASSERT_EQ(zipSources("backup.zip", zipopt::MultiVolume), 0);
  ASSERT_TRUE(fs::exists("backup.z05"));
  EXPECT_FALSE(fs::exists("backup.z06"));
  for (int n = 1; n <= 5; ++n) EXPECT_LE(fs::file_size(detail::volumeName("backup.zip", n)), 100000u);
  EXPECT_EQ(readFile("backup.z01").substr(0, 4), std::string("PK\x07\x08", 4));

  int status = -1;
  std::string out = run("zip -q -s 0 backup.zip --out whole.zip && unzip -q -o whole.zip -d by-unzip", &status);
  ASSERT_EQ(status, 0) << out;
  expectExtracted("by-unzip");
  out = run("7zz x -y -oby-7zip backup.zip", &status);
  ASSERT_EQ(status, 0) << out;
  expectExtracted("by-7zip");
  readWithLibrary("backup.zip", "by-library");

  // A change keeps it split; once it fits one volume it is one plain file again.
  LSZIP_INCLUDE("two.bin");
  ASSERT_EQ(LSZIP_EXECUTE("backup.zip", zipaction::Delete, 0, 0), 0);
  EXPECT_TRUE(fs::exists("backup.z02"));
  EXPECT_FALSE(fs::exists("backup.z03")) << "a volume of the longer split is left";
  out = run("zip -q -s 0 backup.zip --out smaller.zip && unzip -t smaller.zip", &status);
  ASSERT_EQ(status, 0) << out;
  EXPECT_EQ(out.find("two.bin"), std::string::npos);
  setVolumeSize(kDefaultVolumeSize);
  LSZIP_INCLUDE("one.bin sub/three.bin");
  ASSERT_EQ(LSZIP_EXECUTE("backup.zip", zipaction::Delete, 0, 0), 0);
  EXPECT_FALSE(fs::exists("backup.z01"));
  out = run("unzip -Z1 backup.zip", &status);
  ASSERT_EQ(status, 0) << out;
  EXPECT_EQ(out, "sub/note.txt\n");
}

TEST_F(Volumes, SelfExtractingArchivesWrittenHere) {
  // With Info-ZIP's stub, and with our own script where it is not installed.
  struct Case {
    const char* what;
    const char* stub;  // OV_SFX_STUB; nullptr: the search of PATH
    const char* run;   // unpacks the archive into "self"
  };
  const bool haveUnzipsfx = fs::exists("/usr/bin/unzipsfx");
  std::vector<Case> cases = {{"our script", "script.sh", "mkdir self && ./setup.exe -q -d self"}};
  if (haveUnzipsfx) cases.push_back({"unzipsfx", nullptr, "mkdir self && cd self && ../setup.exe -q"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all("self");
    fs::remove_all("by-python");
    fs::remove("setup.exe");
    if (c.stub) {
      // Our script is what the search gives where unzipsfx is missing: a PATH without it.
      ::setenv("OV_SFX_STUB", "none-such", 1);
      ASSERT_EQ(zipSources("setup.exe", 0), code::SfxNotFound);
      ::unsetenv("OV_SFX_STUB");
      const std::string oldPath = std::getenv("PATH");
      ::setenv("PATH", "/nowhere", 1);
      const long r = zipSources("setup.exe", 0);
      ::setenv("PATH", oldPath.c_str(), 1);
      ASSERT_EQ(r, 0);
      EXPECT_EQ(readFile("setup.exe").substr(0, 10), "#!/bin/sh\n");
    } else {
      ASSERT_EQ(zipSources("setup.exe", 0), 0);
      EXPECT_EQ(readFile("setup.exe").substr(0, 4), "\x7f" "ELF");
    }
    EXPECT_TRUE(fs::status("setup.exe").permissions() != fs::perms::none &&
                (fs::status("setup.exe").permissions() & fs::perms::owner_exec) != fs::perms::none);
    int status = -1;
    std::string out = run(c.run, &status);
    ASSERT_EQ(status, 0) << out;
    expectExtracted("self");
    // The zip after the stub, for the other readers: no complaint about bytes in front.
    out = run("unzip -t setup.exe", &status);
    EXPECT_EQ(status, 0) << out;
    out = run("/usr/bin/python3 -c \"import zipfile; z = zipfile.ZipFile('setup.exe'); "
              "assert z.testzip() is None; z.extractall('by-python')\"", &status);
    ASSERT_EQ(status, 0) << out;
    expectExtracted("by-python");
    out = run("7zz t setup.exe", &status);
    EXPECT_EQ(status, 0) << out;

    // A change keeps the stub, and the archive stays self-extracting.
    const std::string stubBefore = readFile("setup.exe").substr(0, 10);
    writeFile("src/later.txt", "added later\n");
    fs::current_path("src");
    LSZIP_INCLUDE("later.txt");
    ASSERT_EQ(LSZIP_EXECUTE("../setup.exe", zipaction::Add, 6, 0), 0);
    fs::current_path("..");
    EXPECT_EQ(readFile("setup.exe").substr(0, 10), stubBefore);
    out = run("unzip -p setup.exe later.txt", &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out, "added later\n");
    fs::remove("src/later.txt");
    LSZIP_INCLUDE("later.txt");
    ASSERT_EQ(LSZIP_EXECUTE("setup.exe", zipaction::Delete, 0, 0), 0);
    EXPECT_EQ(readFile("setup.exe").substr(0, 10), stubBefore);
    readWithLibrary("setup.exe", "by-library-" + std::string(c.stub ? "script" : "sfx"));
    // One file only: no volumes of a self-extracting archive.
    LSZIP_INCLUDE("note.txt");
    EXPECT_EQ(LSZIP_EXECUTE("setup.exe", zipaction::Add, 6, zipopt::MultiVolume), code::NoMultipleVolumes);
  }
}

TEST_F(Volumes, SelfExtractingArchivesOfInfoZipAreRead) {
  if (!fs::exists("/usr/bin/unzipsfx")) GTEST_SKIP() << "unzipsfx is not installed";
  int status = -1;
  std::string out = run("cd src && zip -q -r -D ../plain.zip . && cd .. && cat /usr/bin/unzipsfx plain.zip > put.exe && "
                        "cp put.exe adjusted.exe && zip -q -A adjusted.exe",
                        &status);
  ASSERT_EQ(status, 0) << out;
  // Put together only (offsets from the zip's start) and adjusted by zip -A (from the file's).
  readWithLibrary("put.exe", "from-put");
  readWithLibrary("adjusted.exe", "from-adjusted");

  // A program with no zip in it is refused as a self-extracting archive that cannot be changed.
  fs::copy_file("/usr/bin/unzipsfx", "program.exe");
  fs::current_path("src");
  LSZIP_INCLUDE("one.bin");
  EXPECT_EQ(LSZIP_EXECUTE("../program.exe", zipaction::Add, 6, 0), code::SfxNotModifiable);
  fs::current_path("..");
  EXPECT_EQ(readFile("program.exe"), readFile("/usr/bin/unzipsfx"));
}

}  // namespace
