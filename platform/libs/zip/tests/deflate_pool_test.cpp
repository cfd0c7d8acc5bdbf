// The pool that deflates members ahead of the writer: what it hands out, chunk by chunk in order,
// must inflate (as one raw deflate stream, the way every reader sees a member) to the file's bytes
// with the file's CRC, whatever the sizes around the chunk boundaries, a small window and members
// that are not the pool's in between. zlib's inflate is the oracle. An archive of several chunks
// per member is then read by the other programs users have.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <zlib.h>

#include "platform/libs/zip/deflate_pool.h"
#include "platform/libs/zip/tests/scratch.h"
#include "platform/libs/zip/zip_library.h"

namespace fs = std::filesystem;
using ov::zip::detail::DeflatePool;
using ov::zip::testing::readFile;
using ov::zip::testing::run;
using ov::zip::testing::Scratch;
using ov::zip::testing::writeFile;

namespace {

constexpr uint64_t kChunk = DeflatePool::kChunkSize;

// Text that compresses, with stretches of noise that does not, so that matches reach back over
// chunk boundaries and some blocks are stored.
std::string mixed(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s;
  s.reserve(n);
  while (s.size() < n) {
    if (rng() % 4 == 0) {
      for (int i = 0; i < 3000 && s.size() < n; ++i) s += static_cast<char>(rng());
    } else {
      s += "Task " + std::to_string(rng() % 500) + " copied the reports of department " + std::to_string(rng() % 97) + "\n";
    }
  }
  s.resize(n);
  return s;
}

// Raw inflate of `deflated`; empty with `ok` false when it is not one whole stream.
std::string inflateRaw(const std::string& deflated, bool& ok) {
  z_stream z{};
  ok = inflateInit2(&z, -MAX_WBITS) == Z_OK;
  std::string out;
  if (!ok) return out;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(deflated.data()));
  z.avail_in = static_cast<uInt>(deflated.size());
  char buf[65536];
  int r = Z_OK;
  while (r == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(buf);
    z.avail_out = sizeof buf;
    r = inflate(&z, Z_NO_FLUSH);
    out.append(buf, sizeof buf - z.avail_out);
  }
  ok = r == Z_STREAM_END && z.avail_in == 0;  // the final block ends it, with nothing after
  inflateEnd(&z);
  return out;
}

TEST(DeflatePool, ChunksInOrderInflateToEachFileWithItsCrc) {
  Scratch scratch;
  // Sizes around the chunk boundaries; the empty name stands for a member that is not the pool's.
  const std::vector<size_t> sizes = {1, kChunk - 1, 0, kChunk, kChunk + 1, 3 * kChunk + 12345, 100};
  std::vector<std::string> contents;
  std::vector<DeflatePool::Prepare> prepares;
  for (size_t i = 0; i < sizes.size(); ++i) {
    contents.push_back(mixed(sizes[i], static_cast<unsigned>(i)));
    const std::string name = "f" + std::to_string(i);
    writeFile(scratch.dir() / name, contents.back());
    const size_t size = sizes[i];
    prepares.push_back([name, size]() -> DeflatePool::Prepared {
      if (size == 0) return {};
      return {::open(name.c_str(), O_RDONLY | O_CLOEXEC), size};
    });
  }
  for (int level : {1, 6, 9}) {
    // A window of one chunk: the writer's own member must go past chunks of later ones.
    DeflatePool pool(level, 3, 1, prepares);
    for (size_t m = 0; m < sizes.size(); ++m) {
      SCOPED_TRACE("level " + std::to_string(level) + ", member " + std::to_string(m));
      const uint64_t size = pool.prepared(m);
      ASSERT_EQ(size, sizes[m]);
      if (size == 0) continue;
      std::string deflated;
      uLong crc = crc32(0, nullptr, 0);
      ASSERT_EQ(DeflatePool::chunksFor(size), (size + kChunk - 1) / kChunk);
      for (size_t c = 0; c < DeflatePool::chunksFor(size); ++c) {
        const DeflatePool::Chunk& chunk = pool.chunk(m, c);
        ASSERT_EQ(chunk.error, 0);
        deflated.append(reinterpret_cast<const char*>(chunk.buffer.get()), chunk.size);
        crc = crc32_combine(crc, chunk.crc, static_cast<z_off_t>(chunk.length));
        pool.release(m, c);
      }
      bool ok = false;
      const std::string back = inflateRaw(deflated, ok);
      EXPECT_TRUE(ok);
      EXPECT_TRUE(back == contents[m]) << back.size() << " bytes back of " << contents[m].size();
      EXPECT_EQ(crc, crc32(0, reinterpret_cast<const Bytef*>(contents[m].data()), static_cast<uInt>(contents[m].size())));
    }
  }
}

TEST(DeflatePool, AFileShorterThanPreparedFailsItsChunkAndPassedMembersAreGivenUp) {
  Scratch scratch;
  writeFile(scratch.dir() / "a", mixed(2 * kChunk, 1));
  writeFile(scratch.dir() / "b", mixed(10, 2));
  std::vector<DeflatePool::Prepare> prepares = {
      [] { return DeflatePool::Prepared{::open("a", O_RDONLY | O_CLOEXEC), 2 * kChunk}; },
      // It says more bytes than the file holds (a file cut while it is read).
      [] { return DeflatePool::Prepared{::open("b", O_RDONLY | O_CLOEXEC), 5000}; },
  };
  DeflatePool pool(6, 2, 4, prepares);
  // The writer passes member 0 by without reading it, and nothing waits for it.
  ASSERT_EQ(pool.prepared(1), 5000u);
  EXPECT_EQ(pool.chunk(1, 0).error, EIO);
}

std::string noise(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(rng());
  return s;
}

std::string text(size_t n) {
  std::string s;
  for (int i = 0; s.size() < n; ++i) s += "Task " + std::to_string(i % 500) + " copied the reports of department " + std::to_string(i % 97) + "\n";
  s.resize(n);
  return s;
}

TEST(DeflatePool, OnlyBytesAsEvenAsNoiseLookLikeNoise) {
  const size_t piece = DeflatePool::kPieceSize;
  const std::string half = noise(piece / 2, 3), quarter = noise(piece / 4, 4);
  std::string sevenBits = noise(piece, 5);
  for (char& c : sevenBits) c = static_cast<char>(c & 0x7f);
  const struct {
    const char* what;
    std::string bytes;
    bool noise;
  } cases[] = {
      {"noise", noise(piece, 1), true},
      {"a short last piece of noise", noise(20000, 2), true},
      {"text", text(piece), false},
      {"noise twice over", half + half, false},
      {"noise four times over", quarter + quarter + quarter + quarter, false},
      {"seven-bit noise", sevenBits, false},
      {"noise with a line of text", noise(piece - 2000, 6) + text(2000), false},
      {"too little to tell", noise(4000, 7), false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(DeflatePool::looksLikeNoise(reinterpret_cast<const unsigned char*>(c.bytes.data()), c.bytes.size()),
              c.noise)
        << c.what;
}

// Noise goes in stored pieces and text deflated, in one stream, across pieces and chunks: a chunk
// that ends on noise is followed by one of text on the same worker, which deflates it at the level.
TEST(DeflatePool, NoiseStoredAndTextDeflatedInOneStream) {
  Scratch scratch;
  const size_t piece = DeflatePool::kPieceSize;
  const std::string content = text(kChunk - piece) + noise(piece, 11) + text(kChunk) + noise(100000, 12) +
                              text(3 * piece + 17) + noise(piece + 5, 13) + text(999);
  const size_t noiseBytes = piece + 100000 + piece + 5;
  writeFile(scratch.dir() / "m", content);
  std::vector<DeflatePool::Prepare> prepares = {
      [&] { return DeflatePool::Prepared{::open("m", O_RDONLY | O_CLOEXEC), content.size()}; }};
  for (int level : {1, 6, 9}) {
    SCOPED_TRACE("level " + std::to_string(level));
    DeflatePool pool(level, 1, 1, prepares);
    ASSERT_EQ(pool.prepared(0), content.size());
    std::string deflated;
    for (size_t c = 0; c < DeflatePool::chunksFor(content.size()); ++c) {
      const DeflatePool::Chunk& chunk = pool.chunk(0, c);
      ASSERT_EQ(chunk.error, 0);
      deflated.append(reinterpret_cast<const char*>(chunk.buffer.get()), chunk.size);
      pool.release(0, c);
    }
    bool ok = false;
    EXPECT_TRUE(inflateRaw(deflated, ok) == content);
    EXPECT_TRUE(ok);
    // The noise as it is (a few bytes of block headers), the text shrunk to a tenth or less.
    EXPECT_LT(deflated.size(), noiseBytes + (content.size() - noiseBytes) / 10);
  }
}

// Members of several chunks, deflated on the pool (the cores of this process), read by the other
// programs; the general-purpose bits name the deflate level as Info-ZIP reads them.
TEST(DeflatePool, ArchivesOfManyChunksReadInOtherProgramsWithTheLevelsBits) {
  if (ov::zip::detail::DeflatePool::usableCores() < 2) GTEST_SKIP() << "one core: members are deflated by libzip";
  Scratch scratch;
  writeFile(scratch.dir() / "in" / "big.log", mixed(5 * kChunk + 777, 7));
  writeFile(scratch.dir() / "in" / "small.txt", mixed(3000, 8));
  writeFile(scratch.dir() / "in" / "empty.txt", "");
  ov::zip::LSZIP_INIT(nullptr);
  for (int level : {1, 6, 9}) {
    SCOPED_TRACE("level " + std::to_string(level));
    const std::string archive = "l" + std::to_string(level) + ".zip";
    ASSERT_EQ(ov::zip::LSZIP_INCLUDE("in"), 1);
    ASSERT_EQ(ov::zip::LSZIP_EXECUTE(archive, ov::zip::zipaction::Add, level,
                                     ov::zip::zipopt::FullPath | ov::zip::zipopt::Recurse),
              0);
    int status = -1;
    std::string out = run("unzip -tqq " + archive, &status);
    EXPECT_EQ(status, 0) << out;
    if (::access("/usr/bin/7zz", X_OK) == 0) {
      out = run("/usr/bin/7zz t " + archive, &status);
      EXPECT_EQ(status, 0) << out;
    }
    const int bits = level == 1 ? 4 : level == 9 ? 2 : 0;
    writeFile(scratch.dir() / "check.py",
              "import sys, zipfile\n"
              "z = zipfile.ZipFile(sys.argv[1])\n"
              "for i in z.infolist():\n"
              "    data = z.read(i)\n"
              "    if data != open(i.filename, 'rb').read(): sys.exit(i.filename + ' differs')\n"
              "    if i.filename.endswith('empty.txt'): continue\n"
              "    if i.compress_type != 8 or (i.flag_bits & 6) != " + std::to_string(bits) +
                  " or i.extract_version != 20:\n"
              "        sys.exit('%s: method %d flags %d version %d' % (i.filename, i.compress_type, i.flag_bits,"
              " i.extract_version))\n"
              "print(len(z.infolist()))\n");
    out = run("/usr/bin/python3 check.py " + archive, &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(out, "3\n");
  }
}

}  // namespace
