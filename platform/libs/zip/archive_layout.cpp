/*
 * Finds out how a zip archive lies on disk, turns a self-extracting or split archive into one
 * plain zip, and builds both layouts again from a plain zip. inspectArchive fills the layout that
 * joinArchive works from, so it has to run first; writeSelfExtracting and writeVolumes go the
 * opposite way. The conversions share one path: findEnd locates the end record, splitRecords cuts
 * the central directory into records, offsets are patched in memory, and the entries' data is
 * copied unchanged. Only the 16-bit and 32-bit fields are patched, so an end record that marks
 * ZIP64 is refused wherever offsets have to move.
 */
#include "platform/libs/zip/archive_layout.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/libs/zip/zip_library.h"
#include "platform/rt/partial_file.h"

namespace ov::zip::detail {
namespace {

// Signatures are written as le32 returns them: the file bytes "PK\3\4" read as 0x04034b50.
constexpr uint32_t kLocalSignature = 0x04034b50;
constexpr uint32_t kCentralSignature = 0x02014b50;
constexpr uint32_t kEndSignature = 0x06054b50;
constexpr uint32_t kSplitMarker = 0x08074b50;
constexpr uint32_t kSpanMarker = 0x30304b50;  // "PK00": a split archive that fitted one volume
// The sizes cover only the fixed part of each record; names, extra fields and comments come on
// top.
constexpr size_t kEndSize = 22;
constexpr size_t kCentralSize = 46;
constexpr size_t kLocalSize = 30;
// In a 32-bit field this value means that the real one is in a ZIP64 record, so a patched offset
// has to stay below it.
constexpr uint64_t kMax32 = 0xFFFFFFFF;

// Our own stub: unpacks the archive it heads with unzip, into the current folder or as the
// arguments say (unzip's own options: -d folder, -l, -t, ...).
constexpr const char* kScriptStub =
    "#!/bin/sh\n"
    "# A self-extracting zip archive: run it to unpack into the current folder; unzip's options\n"
    "# (-d FOLDER, -l, -t, -o) are passed on. The zip follows this script.\n"
    "exec unzip \"$@\" \"$0\"\n"
    "exit 1\n";

// Values are put together byte by byte, which works at unaligned positions and with either byte
// order of the host: 50 4b gives 0x4b50.
uint16_t le16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t le32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
void put16(unsigned char* p, uint16_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
}
void put32(unsigned char* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

// Sole owner of a descriptor: it is closed on every return path, and copying is disabled because
// two owners would close it twice.
class Fd {
 public:
  explicit Fd(int fd = -1) : m_fd(fd) {}
  ~Fd() {
    if (m_fd >= 0) ::close(m_fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return m_fd; }
  void reset(int fd) {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = fd;
  }
  // Closes early and reports the result, which the destructor drops. The member is cleared first
  // so that the destructor does not close the same number again; an empty Fd counts as success.
  bool close() {
    const int fd = m_fd;
    m_fd = -1;
    return fd < 0 || ::close(fd) == 0;
  }

 private:
  int m_fd;
};

// Reads exactly `n` bytes or fails: short reads are continued, and reaching the end of the file
// early is a failure. pread leaves the file position alone, so reads can be mixed with writeAll on
// the same descriptor.
bool readAt(int fd, uint64_t at, void* into, size_t n) {
  auto* p = static_cast<char*>(into);
  while (n > 0) {
    const ssize_t r = ::pread(fd, p, n, static_cast<off_t>(at));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    p += r, at += static_cast<uint64_t>(r), n -= static_cast<size_t>(r);
  }
  return true;
}

// Writes at the current file position and advances it, so successive calls append; writeAt below
// leaves the position where it is.
bool writeAll(int fd, const void* from, size_t n) {
  const auto* p = static_cast<const char*>(from);
  while (n > 0) {
    const ssize_t r = ::write(fd, p, n);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    p += r, n -= static_cast<size_t>(r);
  }
  return true;
}

bool writeAt(int fd, uint64_t at, const void* from, size_t n) {
  const auto* p = static_cast<const char*>(from);
  while (n > 0) {
    const ssize_t r = ::pwrite(fd, p, n, static_cast<off_t>(at));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    p += r, at += static_cast<uint64_t>(r), n -= static_cast<size_t>(r);
  }
  return true;
}

// Copies `n` bytes of `in` from `at` to the end of `out`.
bool copyRange(int in, uint64_t at, uint64_t n, int out) {
  std::string buffer(1 << 16, '\0');
  while (n > 0) {
    // The last chunk is cut to what remains; with `n` of 0 nothing is read and the copy succeeds.
    const size_t chunk = static_cast<size_t>(std::min<uint64_t>(n, buffer.size()));
    if (!readAt(in, at, buffer.data(), chunk) || !writeAll(out, buffer.data(), chunk)) return false;
    at += chunk, n -= chunk;
  }
  return true;
}

// A failed fstat gives 0, which findEnd then rejects as too short for an end record.
uint64_t sizeOf(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

// True for regular files only, so a folder of the same name does not count as a volume or a stub.
bool exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The end record of the file: where it starts and its 22 bytes plus comment.
struct End {
  // Counted from the start of the file that was searched; for a split archive that is the last
  // volume, not the whole.
  uint64_t at = 0;
  std::string bytes;  // the record with its comment
  // The accessors read at fixed positions in `bytes`, so they may be used only after findEnd has
  // returned true.
  uint16_t disk() const { return le16(u() + 4); }
  uint16_t cdDisk() const { return le16(u() + 6); }
  uint16_t entriesHere() const { return le16(u() + 8); }
  uint16_t entries() const { return le16(u() + 10); }
  uint32_t cdSize() const { return le32(u() + 12); }
  uint32_t cdOffset() const { return le32(u() + 16); }
  // A field filled with ones says that the real value is in the ZIP64 records. An archive of
  // exactly 65535 entries is therefore taken for ZIP64 as well.
  bool zip64() const { return entries() == 0xFFFF || cdSize() == kMax32 || cdOffset() == kMax32 || disk() == 0xFFFF; }
  const unsigned char* u() const { return reinterpret_cast<const unsigned char*>(bytes.data()); }
  unsigned char* w() { return reinterpret_cast<unsigned char*>(bytes.data()); }
};

// Searches backwards from the last place where a record fits, as a comment of unknown length may
// follow it. In a file of 100 bytes the search starts at 78; the comment is at most 65535 bytes
// long, so a tail of 65557 bytes is enough.
bool findEnd(int fd, End& out) {
  const uint64_t size = sizeOf(fd);
  if (size < kEndSize) return false;
  const uint64_t tail = std::min<uint64_t>(size, kEndSize + 65535);
  std::string buffer(tail, '\0');
  if (!readAt(fd, size - tail, buffer.data(), tail)) return false;
  const auto* b = reinterpret_cast<const unsigned char*>(buffer.data());
  // The index is signed so that the loop can step below 0 and end.
  for (int64_t i = static_cast<int64_t>(tail - kEndSize); i >= 0; --i) {
    if (le32(b + i) != kEndSignature) continue;
    const uint16_t comment = le16(b + i + 20);
    // A signature whose comment would run past the end of the file is a chance match, and the
    // search goes on. Bytes left over behind the comment are accepted.
    if (static_cast<uint64_t>(i) + kEndSize + comment <= tail) {
      out.at = size - tail + static_cast<uint64_t>(i);
      out.bytes = buffer.substr(static_cast<size_t>(i), kEndSize + comment);
      return true;
    }
  }
  return false;
}

// The central directory's records, each as stored; false when they do not parse.
bool splitRecords(const std::string& cd, size_t count, std::vector<std::string>& out) {
  // `pos` never passes cd.size(), which keeps the subtractions below from wrapping around.
  size_t pos = 0;
  for (size_t i = 0; i < count; ++i) {
    if (cd.size() - pos < kCentralSize) return false;
    const auto* e = reinterpret_cast<const unsigned char*>(cd.data() + pos);
    if (le32(e) != kCentralSignature) return false;
    // Name, extra field and comment follow the fixed part: a name of 5 bytes and nothing else
    // makes a record of 51 bytes.
    const size_t length = kCentralSize + le16(e + 28) + le16(e + 30) + le16(e + 32);
    if (cd.size() - pos < length) return false;
    out.push_back(cd.substr(pos, length));
    pos += length;
  }
  return true;
}

unsigned char* bytesOf(std::string& s) { return reinterpret_cast<unsigned char*>(s.data()); }

}  // namespace

std::string volumeName(const std::string& archive, int number) {
  char digits[8];
  std::snprintf(digits, sizeof digits, "%02d", number);
  const size_t slash = archive.find_last_of('/');
  const size_t dot = archive.rfind('.');
  // A dot counts only behind the last slash; otherwise the dot in "dir.d/archive" would be taken
  // for the start of an extension.
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
    const std::string ext = archive.substr(dot + 1);
    if (ext == "zip" || ext == "ZIP" || ext == "Zip")
      return archive.substr(0, dot + 1) + (ext == "ZIP" ? "Z" : "z") + digits;
  }
  return archive + ".z" + digits;
}

void removeVolumes(const std::string& archive) {
  // Volumes are numbered without gaps, so the first missing number ends the removal.
  for (int n = 1; n < 10000; ++n) {
    const std::string v = volumeName(archive, n);
    if (!exists(v)) break;
    (void)::unlink(v.c_str());
  }
}

long inspectArchive(const std::string& path, ArchiveLayout& out) {
  // Resets the result to Plain first. The early returns of 0 below rely on this: whatever is not
  // clearly another layout is left to the reader as it is.
  out = {};
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return code::OpenArchive;
  End end;
  if (!findEnd(fd.get(), end)) return code::FormatError;
  if (end.zip64()) return 0;  // as it is: the reader takes ZIP64 archives whole
  if (end.disk() > 0) {
    out.kind = ArchiveLayout::Split;
    // The end record numbers volumes from 0, so its own number equals the count of the volumes
    // before it: 2 means .z01, .z02 and then the archive itself.
    for (int n = 1; n <= end.disk(); ++n) {
      const std::string v = volumeName(path, n);
      if (!exists(v)) return code::OpenArchive;
      out.volumes.push_back(v);
    }
    out.volumes.push_back(path);
    return 0;
  }
  if (end.at < uint64_t(end.cdSize()) + end.cdOffset()) return 0;  // damaged: the reader says so
  // The bytes in front that the stored offsets do not count. Take a stub of 1000 bytes and a zip
  // with its directory at 5000, 200 bytes long, so that the end record lies at 6200. Offsets
  // counted from the file start say 6000 and give 0; a stub and zip simply put together say 5000
  // and give 1000.
  const uint64_t shift = end.at - end.cdSize() - end.cdOffset();
  std::string cd(end.cdSize(), '\0');
  std::vector<std::string> records;
  if (!readAt(fd.get(), shift + end.cdOffset(), cd.data(), cd.size()) || !splitRecords(cd, end.entries(), records))
    return 0;
  // Starting from the directory's offset gives an archive without entries a stub that reaches up
  // to its directory.
  uint64_t first = end.cdOffset();
  for (const std::string& r : records) {
    const uint32_t local = le32(reinterpret_cast<const unsigned char*>(r.data()) + 42);
    if (local == kMax32) return 0;
    first = std::min<uint64_t>(first, local);
  }
  // Both ways of counting give the same length: 0 + 1000 when offsets include the stub, 1000 + 0
  // when they do not.
  const uint64_t stub = shift + first;
  if (stub == 0) return 0;
  unsigned char sig[4];
  // The lowest offset has to lead to a local header, or the computed stub length means nothing.
  if (!records.empty() && (!readAt(fd.get(), stub, sig, 4) || le32(sig) != kLocalSignature)) return 0;
  // What lies in front is a program (Windows, ELF) or a script; anything else is a damaged zip.
  unsigned char head[4] = {};
  // One byte cannot hold even the two-byte marks; for a stub shorter than four bytes the rest of
  // `head` stays zero.
  if (stub < 2 || !readAt(fd.get(), 0, head, std::min<uint64_t>(stub, 4))) return 0;
  const bool program = (head[0] == 'M' && head[1] == 'Z') || (head[0] == '#' && head[1] == '!') ||
                       (stub >= 4 && std::memcmp(head, "\x7f" "ELF", 4) == 0);
  if (!program) return 0;
  out.kind = ArchiveLayout::SelfExtracting;
  out.stubLength = stub;
  return 0;
}

// Needs the layout inspectArchive found for the same path. The output is truncated at once and is
// left behind on failure, so removing it is up to the caller.
long joinArchive(const std::string& path, const ArchiveLayout& layout, const std::string& outPath, std::string* stub) {
  // Opened for reading too, because the directory is read back from the joined file before it is
  // patched.
  Fd out(::open(outPath.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (out.get() < 0) return code::FatalWrite;
  if (layout.kind == ArchiveLayout::Split) {
    // Each volume's byte 0 lands at base[d] of the joined file; the split marker is left out.
    std::vector<int64_t> base;
    int64_t written = 0;
    End end;
    for (size_t d = 0; d < layout.volumes.size(); ++d) {
      Fd in(::open(layout.volumes[d].c_str(), O_RDONLY | O_CLOEXEC));
      if (in.get() < 0) return code::OpenArchive;
      const uint64_t size = sizeOf(in.get());
      uint64_t skip = 0;
      if (d == 0 && size >= 4) {
        unsigned char sig[4];
        if (readAt(in.get(), 0, sig, 4) && (le32(sig) == kSplitMarker || le32(sig) == kSpanMarker)) skip = 4;
      }
      // Added to an offset within volume d, this gives the offset in the joined file. With a first
      // volume of 1000 bytes and a marker, base[0] is -4 and base[1] is 996: offset 4 in the first
      // becomes 0, offset 10 in the second becomes 1006.
      base.push_back(written - static_cast<int64_t>(skip));
      // Only the last volume holds the end record, so end.at has to be taken relative to
      // base.back().
      if (d + 1 == layout.volumes.size() && !findEnd(in.get(), end)) return code::StructureError;
      if (!copyRange(in.get(), skip, size - skip, out.get())) return code::FatalWrite;
      written += static_cast<int64_t>(size - skip);
    }
    if (end.zip64() || end.cdDisk() >= base.size()) return code::StructureError;
    const int64_t cdStart = base[end.cdDisk()] + end.cdOffset();
    const int64_t endAt = base.back() + static_cast<int64_t>(end.at);
    // The directory has to lie wholly in front of the end record; this also bounds the buffer
    // allocated next by the joined data.
    if (cdStart < 0 || cdStart + int64_t(end.cdSize()) > endAt) return code::StructureError;
    std::string cd(end.cdSize(), '\0');
    std::vector<std::string> records;
    // Read from the joined file, where a directory that ran over several volumes is in one piece.
    if (!readAt(out.get(), uint64_t(cdStart), cd.data(), cd.size()) || !splitRecords(cd, end.entries(), records))
      return code::StructureError;
    std::string patched;
    for (std::string& r : records) {
      unsigned char* e = bytesOf(r);
      const uint16_t disk = le16(e + 34);
      const uint32_t local = le32(e + 42);
      // The volume number comes from the archive and is checked before it indexes `base`.
      if (local == kMax32 || disk >= base.size()) return code::StructureError;
      const int64_t at = base[disk] + local;
      if (at < 0 || uint64_t(at) >= kMax32) return code::StructureError;
      put16(e + 34, 0);
      put32(e + 42, static_cast<uint32_t>(at));
      patched += r;
    }
    if (uint64_t(cdStart) >= kMax32) return code::StructureError;
    unsigned char* w = end.w();
    put16(w + 4, 0);
    put16(w + 6, 0);
    // With everything on one disk, the count for this disk has to equal the total.
    put16(w + 8, end.entries());
    put32(w + 16, static_cast<uint32_t>(cdStart));
    // Patching changes only fixed fields, so the new directory is exactly as long as the old one
    // and can be written over it. Cutting the file behind the end record drops bytes that followed
    // it.
    if (!writeAt(out.get(), uint64_t(cdStart), patched.data(), patched.size()) ||
        !writeAt(out.get(), uint64_t(endAt), end.bytes.data(), end.bytes.size()) ||
        ::ftruncate(out.get(), endAt + static_cast<off_t>(end.bytes.size())) != 0)
      return code::FatalWrite;
    // A write error may show up only on closing, so the result of close decides.
    return out.close() ? 0 : code::FatalWrite;
  }

  Fd in(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.get() < 0) return code::OpenArchive;
  const uint64_t size = sizeOf(in.get());
  // For a plain archive this is 0: the file is copied whole, ZIP64 included, and `stub` is left
  // empty.
  const uint64_t cut = layout.kind == ArchiveLayout::SelfExtracting ? layout.stubLength : 0;
  if (stub) {
    stub->assign(cut, '\0');
    if (cut > 0 && !readAt(in.get(), 0, stub->data(), cut)) return code::OpenArchive;
  }
  if (!copyRange(in.get(), cut, size - cut, out.get())) return code::FatalWrite;
  if (cut > 0) {
    // Offsets counted from the start of the zip: as far as the stub reached into them.
    End end;
    if (!findEnd(out.get(), end) || end.zip64()) return code::StructureError;
    const uint64_t shift = end.at + cut - end.cdSize() - end.cdOffset();  // where offset 0 lay in the whole file
    // What to add to each stored offset now that the stub is gone. In the example of 1000 stub
    // bytes, offsets that counted the stub have shift 0 and move by -1000, so 6000 becomes 5000;
    // offsets that did not have shift 1000 and stay as they are.
    const int64_t move = static_cast<int64_t>(shift) - static_cast<int64_t>(cut);
    const int64_t cdStart = static_cast<int64_t>(end.cdOffset()) + move;
    if (cdStart < 0) return code::StructureError;
    std::string cd(end.cdSize(), '\0');
    std::vector<std::string> records;
    if (!readAt(out.get(), uint64_t(cdStart), cd.data(), cd.size()) || !splitRecords(cd, end.entries(), records))
      return code::StructureError;
    std::string patched;
    for (std::string& r : records) {
      unsigned char* e = bytesOf(r);
      const int64_t at = static_cast<int64_t>(le32(e + 42)) + move;
      if (at < 0) return code::StructureError;
      put32(e + 42, static_cast<uint32_t>(at));
      patched += r;
    }
    put32(end.w() + 16, static_cast<uint32_t>(cdStart));
    if (!writeAt(out.get(), uint64_t(cdStart), patched.data(), patched.size()) ||
        !writeAt(out.get(), end.at, end.bytes.data(), end.bytes.size()))
      return code::FatalWrite;
  }
  return out.close() ? 0 : code::FatalWrite;
}

bool selfExtractingStub(std::string& stub) {
  std::string path;
  // Once set, even to an empty value, the variable ends the choice: PATH is not searched, and an
  // empty value leads to the script.
  if (const char* chosen = std::getenv("OV_SFX_STUB")) {
    path = chosen;
  } else if (const char* dirs = std::getenv("PATH")) {
    std::stringstream list(dirs);
    for (std::string dir; std::getline(list, dir, ':');) {
      if (dir.empty()) continue;
      const std::string candidate = dir + "/unzipsfx";
      // access also succeeds for a folder that may be entered, hence the second test for a regular
      // file.
      if (::access(candidate.c_str(), X_OK) == 0 && exists(candidate)) {
        path = candidate;
        break;
      }
    }
  }
  if (path.empty()) {
    stub = kScriptStub;
    return true;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::stringstream s;
  s << in.rdbuf();
  stub = s.str();
  // An empty file is refused, as it would leave the archive without a program in front.
  return !stub.empty();
}

long writeSelfExtracting(const std::string& zip, const std::string& stub, const std::string& outPath) {
  Fd in(::open(zip.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.get() < 0) return code::SfxAppend;
  End end;
  // The zip has to start at byte 0 with its end record directly behind the directory; otherwise
  // adding the stub's length would not give the right positions.
  if (!findEnd(in.get(), end) || end.zip64() || end.disk() != 0 || end.at != uint64_t(end.cdSize()) + end.cdOffset())
    return code::SfxConvert;
  const uint64_t move = stub.size();
  std::string cd(end.cdSize(), '\0');
  std::vector<std::string> records;
  if (!readAt(in.get(), end.cdOffset(), cd.data(), cd.size()) || !splitRecords(cd, end.entries(), records))
    return code::SfxConvert;
  std::string patched;
  for (std::string& r : records) {
    unsigned char* e = bytesOf(r);
    // With a stub of 1000 bytes, a header at 0 moves to 1000. The sum is made in 64 bits, so an
    // overflow is seen rather than wrapped.
    const uint64_t at = le32(e + 42) + move;
    if (le32(e + 42) == kMax32 || at >= kMax32) return code::SfxConvert;
    put32(e + 42, static_cast<uint32_t>(at));
    patched += r;
  }
  const uint64_t cdOffset = end.cdOffset();
  if (cdOffset + move >= kMax32) return code::SfxConvert;
  put32(end.w() + 16, static_cast<uint32_t>(cdOffset + move));
  // Opened only after all offsets have been checked, so a zip that cannot be converted leaves an
  // existing file at outPath untouched.
  Fd out(::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (out.get() < 0 || !writeAll(out.get(), stub.data(), stub.size()) ||
      !copyRange(in.get(), 0, cdOffset, out.get()) || !writeAll(out.get(), patched.data(), patched.size()) ||
      !writeAll(out.get(), end.bytes.data(), end.bytes.size()))
    return code::SfxAppend;
  // A program: runnable by whoever may read it, as the umask allows.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  // The file starts as 0600 and becomes runnable only once its content is written; a umask of 022
  // gives 0755.
  if (::fchmod(out.get(), 0777 & ~mask) != 0 || !out.close()) return code::SfxAppend;
  return 0;
}

// Lays the entries out in file order, noting where each header lands, then writes the patched
// directory and end record, and renames the finished volumes at the end. The input has to be a
// plain zip whose offsets count from byte 0.
long writeVolumes(const std::string& zip, const std::string& archive, uint64_t volumeSize) {
  Fd in(::open(zip.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.get() < 0) return code::SpanningError;
  End end;
  if (!findEnd(in.get(), end) || end.zip64() || end.disk() != 0 || end.at != uint64_t(end.cdSize()) + end.cdOffset())
    return code::SpanningError;
  std::string cd(end.cdSize(), '\0');
  std::vector<std::string> records;
  if (!readAt(in.get(), end.cdOffset(), cd.data(), cd.size()) || !splitRecords(cd, end.entries(), records))
    return code::SpanningError;

  // The local headers in file order, each with the length that may not be cut.
  struct Local {
    uint64_t at;
    uint64_t headerLength;
    // Index into `records`: the locals are sorted by position, while the directory keeps its own
    // order.
    size_t record;
    uint16_t disk = 0;
    uint32_t offset = 0;
  };
  std::vector<Local> locals;
  for (size_t i = 0; i < records.size(); ++i) {
    const uint32_t at = le32(reinterpret_cast<const unsigned char*>(records[i].data()) + 42);
    unsigned char h[kLocalSize];
    if (at == kMax32 || !readAt(in.get(), at, h, sizeof h) || le32(h) != kLocalSignature) return code::SpanningError;
    // The lengths come from the local header itself, as its extra field may differ from the one in
    // the central directory.
    locals.push_back({at, kLocalSize + le16(h + 26) + le16(h + 28), i});
  }
  // In file order, the start of the next header marks where an entry's bytes end.
  std::sort(locals.begin(), locals.end(), [](const Local& a, const Local& b) { return a.at < b.at; });

  // The 4 bytes are the split marker: with volumes of 1000 bytes, a zip of 996 stays whole and one
  // of 997 is split.
  if (sizeOf(in.get()) + 4 <= volumeSize) {
    // It fits one volume: a plain archive, and no volumes beside it.
    std::string path;
    Fd whole(rt::makePartialUnswept(archive, path));
    if (whole.get() < 0) return code::SpanningError;
    if (!copyRange(in.get(), 0, sizeOf(in.get()), whole.get()) || !whole.close() ||
        std::rename(path.c_str(), archive.c_str()) != 0) {
      (void)::unlink(path.c_str());
      return code::SpanningError;
    }
    // Old volumes go only after the new archive has taken its name, so a failure before that
    // leaves the earlier split as it was.
    removeVolumes(archive);
    return 0;
  }

  // The volumes are written under partial names and put in place once all are whole.
  std::vector<std::string> partials;
  struct Cleanup {
    std::vector<std::string>& paths;
    bool keep = false;
    // Runs on every early return, so a failed split leaves no partial files behind.
    ~Cleanup() {
      if (!keep)
        for (const std::string& p : paths) (void)::unlink(p.c_str());
    }
  } cleanup{partials};
  Fd volume;
  uint64_t used = 0;
  auto next = [&]() -> bool {
    // The finished volume is closed with its result checked before another begins; a late write
    // error ends the split.
    if (volume.get() >= 0 && !volume.close()) return false;
    if (partials.size() >= 0xFFFE) return false;  // the format counts volumes in 16 bits
    std::string path;
    const int fd = rt::makePartialUnswept(archive, path);
    if (fd < 0) return false;
    partials.push_back(path);
    volume.reset(fd);
    used = 0;
    return true;
  };
  // Room for `n` bytes that may not be cut: a new volume when this one has too little left.
  auto room = [&](uint64_t n) -> bool {
    if (n > volumeSize) return false;
    // With volumes of 1000 bytes and 980 used, a header of 35 bytes starts a new volume, and the
    // old one stays 980 bytes long.
    return used + n <= volumeSize || next();
  };
  auto put = [&](const void* data, size_t n) -> bool {
    if (!writeAll(volume.get(), data, n)) return false;
    used += n;
    return true;
  };
  // Copies file bytes, cut wherever a volume is full.
  auto copy = [&](uint64_t at, uint64_t n) -> bool {
    while (n > 0) {
      if (used == volumeSize && !next()) return false;
      // room has succeeded before each copy, so `used` is at most volumeSize and the subtraction
      // cannot wrap.
      const uint64_t chunk = std::min(n, volumeSize - used);
      if (!copyRange(in.get(), at, chunk, volume.get())) return false;
      used += chunk, at += chunk, n -= chunk;
    }
    return true;
  };

  if (!next()) return code::SpanningError;
  unsigned char marker[4];
  put32(marker, kSplitMarker);
  // The marker counts as used space, so the first local header gets offset 4.
  if (!put(marker, 4)) return code::SpanningError;
  for (size_t i = 0; i < locals.size(); ++i) {
    Local& l = locals[i];
    // Everything up to the next header goes along, including a data descriptor behind the
    // compressed data.
    const uint64_t upTo = i + 1 < locals.size() ? locals[i + 1].at : end.cdOffset();
    if (upTo < l.at + l.headerLength || !room(l.headerLength)) return code::SpanningError;
    // Volume and offset are noted after room, which may just have opened a new volume.
    l.disk = static_cast<uint16_t>(partials.size() - 1);
    l.offset = static_cast<uint32_t>(used);
    // The header fits, so the first copy does not cut it; the data in the second may run over
    // several volumes.
    if (!copy(l.at, l.headerLength) || !copy(l.at + l.headerLength, upTo - l.at - l.headerLength))
      return code::SpanningError;
  }
  for (const Local& l : locals) {
    unsigned char* e = bytesOf(records[l.record]);
    put16(e + 34, l.disk);
    put32(e + 42, l.offset);
  }
  uint16_t cdDisk = 0;
  uint64_t cdOffset = 0;
  std::vector<size_t> diskOf(records.size());  // the volume each record lies on
  for (size_t i = 0; i < records.size(); ++i) {
    if (!room(records[i].size())) return code::SpanningError;
    // The directory starts where its first record really lands, which is known only after room.
    if (i == 0) {
      cdDisk = static_cast<uint16_t>(partials.size() - 1);
      cdOffset = used;
    }
    diskOf[i] = partials.size() - 1;
    if (!put(records[i].data(), records[i].size())) return code::SpanningError;
  }
  // The end record must not be cut either. It may open a volume of its own, and then no directory
  // record lies on the last one; that is why the last volume is determined after this call.
  if (!room(end.bytes.size())) return code::SpanningError;
  // Without records the directory is empty and is taken to start where the end record does.
  if (records.empty()) {
    cdDisk = static_cast<uint16_t>(partials.size() - 1);
    cdOffset = used;
  }
  const uint16_t lastDisk = static_cast<uint16_t>(partials.size() - 1);
  const auto onLast = static_cast<uint16_t>(std::count(diskOf.begin(), diskOf.end(), size_t(lastDisk)));
  unsigned char* w = end.w();
  put16(w + 4, lastDisk);
  put16(w + 6, cdDisk);
  // The count for this disk covers only the directory records on the last volume; the total and
  // the directory's size stay valid unchanged.
  put16(w + 8, onLast);
  put32(w + 16, static_cast<uint32_t>(cdOffset));
  if (!put(end.bytes.data(), end.bytes.size()) || !volume.close()) return code::SpanningError;

  for (size_t i = 0; i < partials.size(); ++i) {
    // The archive's own name goes to the last partial: three files become x.z01, x.z02 and x.zip,
    // in that order.
    const std::string target = i + 1 == partials.size() ? archive : volumeName(archive, static_cast<int>(i + 1));
    if (std::rename(partials[i].c_str(), target.c_str()) != 0) return code::SpanningError;
    // A renamed file no longer has its partial name; emptying the entry keeps the cleanup away
    // from it if a later rename fails.
    partials[i].clear();
  }
  cleanup.keep = true;
  // Volumes of an earlier, longer split beyond the new last one.
  for (int n = static_cast<int>(partials.size()); n < 10000; ++n) {
    // Three files use volume numbers 1 and 2, so the first possible leftover is number 3.
    const std::string v = volumeName(archive, n);
    if (!exists(v)) break;
    (void)::unlink(v.c_str());
  }
  return 0;
}

}  // namespace ov::zip::detail
