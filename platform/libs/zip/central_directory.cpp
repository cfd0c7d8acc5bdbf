/*
 * Finds a ZIP archive's end record by scanning backwards from the end of the file, loads the whole
 * central directory into memory and turns its records into entries with decoded names. The end
 * record gives the count, size and offset of the directory, a ZIP64 record replaces them when one
 * is saturated, and they are checked against the file size before anything is allocated from them.
 * Each record is then bounds-checked before its variable parts are read. Names and comments pass
 * through one decoding rule that picks between UTF-8 and code page 437.
 */
#include "platform/libs/zip/central_directory.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

namespace ov::zip::detail {
namespace {

uint16_t le16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
// Each byte is widened before its shift, since p[3] << 24 as a signed int could overflow.
uint32_t le32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
uint64_t le64(const unsigned char* p) { return le32(p) | (static_cast<uint64_t>(le32(p + 4)) << 32); }

// unique_ptr skips its deleter for a null pointer, so a failed fopen never reaches fclose.
struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

// A short read counts as failure, so callers may use all `n` bytes after true.
bool readAt(FILE* f, uint64_t offset, void* buffer, size_t n) {
  if (fseeko(f, static_cast<off_t>(offset), SEEK_SET) != 0) return false;
  return std::fread(buffer, 1, n, f) == n;
}

// Signatures are written as le32 reads them: the bytes 50 4B 05 06 in the file give 0x06054b50.
constexpr uint32_t kEndSignature = 0x06054b50;
constexpr uint32_t kEnd64Signature = 0x06064b50;
constexpr uint32_t kLocator64Signature = 0x07064b50;
constexpr uint32_t kCentralSignature = 0x02014b50;
constexpr size_t kEndSize = 22;
constexpr size_t kCentralSize = 46;
constexpr uint16_t kUtf8Flag = 0x800;

// The upper half of code page 437, as Unicode code points.
constexpr char16_t kCp437[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

bool isUtf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    // The lead byte's high bits give the sequence length: 0xC3 >> 5 is 6, so 2 bytes. A stray
    // continuation byte such as 0x82 gives 0.
    size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    // The length test must come before the loop below, which reads s[i + k]. Leads 0xC0 and 0xC1
    // could only spell ASCII in two bytes, so they are refused.
    if (n == 0 || i + n > s.size() || (n == 2 && c < 0xC2)) return false;
    for (size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += n;
  }
  return true;
}

bool isAscii(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

uint32_t crc32Of(std::string_view s) {
  uint32_t crc = 0xFFFFFFFFu;
  for (char ch : s) {
    crc ^= static_cast<unsigned char>(ch);
    // 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, so the polynomial is
    // applied without a branch.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// Hosts whose archivers write names in the DOS code page: MS-DOS/FAT, OS/2 HPFS, NTFS, VFAT.
bool dosHost(uint8_t host) { return host == 0 || host == 6 || host == 10 || host == 11 || host == 14; }

std::string decodeText(std::string_view raw, uint16_t flags, uint8_t host) {
  if ((flags & kUtf8Flag) || isAscii(raw)) return std::string(raw);
  // Only a non-DOS host gets the UTF-8 guess, because code page 437 text can happen to form valid
  // UTF-8. A lone 0x82 from a Unix host fails isUtf8 and becomes U+00E9 through the table.
  if (!dosHost(host) && isUtf8(raw)) return std::string(raw);
  return fromCp437(raw);
}

}  // namespace

std::string fromCp437(std::string_view raw) {
  std::string out;
  out.reserve(raw.size() * 2);
  for (char ch : raw) {
    const auto c = static_cast<unsigned char>(ch);
    const char32_t cp = c < 0x80 ? c : kCp437[c - 0x80];
    // The table holds nothing below 0xA0, so this branch takes ASCII alone. Its values are all
    // 16-bit, so three bytes suffice: 0xB0 maps to U+2591 and comes out as E2 96 91.
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

bool CentralEntry::isSymlink() const {
  // Unix archivers (and 7-Zip, which marks Unix attributes with bit 15 on any host) keep the
  // file type in the upper half.
  const bool unixBits = host() == 3 || host() == 19 || (externalAttributes & 0x8000);
  // The mask drops the permission bits: 0xA1FF0000 has 0120777 in its upper half, which leaves
  // 0120000, a link.
  return unixBits && ((externalAttributes >> 16) & 0170000) == 0120000;
}

bool isProgramFile(const std::string& path) {
  File f(std::fopen(path.c_str(), "rb"));
  if (!f) return false;
  unsigned char head[4] = {};
  size_t n = std::fread(head, 1, sizeof head, f.get());
  // The literal is split because \x would otherwise take the E of ELF as another hex digit.
  return (n >= 2 && head[0] == 'M' && head[1] == 'Z') ||
         (n == 4 && std::memcmp(head, "\x7f" "ELF", 4) == 0);
}

ReadResult readCentralDirectory(const std::string& path, CentralDirectory& out) {
  // Clears what an earlier call left. After Damaged, `out` may still hold the comment and the
  // entries read up to that point.
  out = {};
  File f(std::fopen(path.c_str(), "rb"));
  if (!f) return ReadResult::CannotOpen;
  if (fseeko(f.get(), 0, SEEK_END) != 0) return ReadResult::CannotOpen;
  const uint64_t fileSize = static_cast<uint64_t>(ftello(f.get()));
  if (fileSize < kEndSize) return ReadResult::NotZip;

  // The end record lies in the last 22 + 65,535 bytes (its comment is at most that long).
  const uint64_t tail = std::min<uint64_t>(fileSize, kEndSize + 65535);
  std::string buffer(tail, '\0');
  if (!readAt(f.get(), fileSize - tail, buffer.data(), tail)) return ReadResult::CannotOpen;
  const auto* b = reinterpret_cast<const unsigned char*>(buffer.data());
  int64_t at = -1;
  // Going backwards, the match nearest the end of the file wins. With 100 bytes the scan starts at
  // 78, the last place where 22 bytes fit.
  for (int64_t i = static_cast<int64_t>(tail - kEndSize); i >= 0; --i) {
    if (le32(b + i) != kEndSignature) continue;
    // The comment length must reach exactly to the end of the file, or nearly (some writers pad).
    uint16_t commentLength = le16(b + i + 20);
    // A comment that would run past the file marks a chance match, and the scan goes on. This also
    // keeps the comment read below inside the buffer.
    if (static_cast<uint64_t>(i) + kEndSize + commentLength <= tail) {
      at = i;
      break;
    }
  }
  if (at < 0) return ReadResult::NotZip;
  const unsigned char* end = b + at;
  // From buffer index to file offset: a 100,000-byte file has a tail of 65,557, so index 65,535 is
  // offset 99,978.
  const uint64_t endOffset = fileSize - tail + static_cast<uint64_t>(at);
  uint64_t count = le16(end + 10);
  uint64_t cdSize = le32(end + 12);
  uint64_t cdOffset = le32(end + 16);
  {
    const std::string raw(reinterpret_cast<const char*>(end + 22), le16(end + 20));
    out.comment = isUtf8(raw) ? raw : fromCp437(raw);
  }

  // A saturated field means the real value is in the ZIP64 end record, found through the 20-byte
  // locator directly before this record. All three values are then taken from there.
  if (count == 0xFFFF || cdSize == 0xFFFFFFFF || cdOffset == 0xFFFFFFFF) {
    if (endOffset < 20) return ReadResult::Damaged;
    unsigned char locator[20];
    if (!readAt(f.get(), endOffset - 20, locator, sizeof locator) || le32(locator) != kLocator64Signature)
      return ReadResult::Damaged;
    uint64_t end64Offset = le64(locator + 8);
    unsigned char end64[56];
    if (end64Offset + sizeof end64 > fileSize || !readAt(f.get(), end64Offset, end64, sizeof end64) ||
        le32(end64) != kEnd64Signature)
      return ReadResult::Damaged;
    count = le64(end64 + 32);
    cdSize = le64(end64 + 40);
    cdOffset = le64(end64 + 48);
  }
  // The offset is tested first so that the subtraction cannot wrap. Bounding the count by the
  // directory size keeps the reserve below in proportion to the file: 92 bytes allow at most 2
  // entries.
  if (cdOffset > fileSize || cdSize > fileSize - cdOffset || count > cdSize / kCentralSize)
    return ReadResult::Damaged;

  std::string cd(cdSize, '\0');
  if (cdSize > 0 && !readAt(f.get(), cdOffset, cd.data(), cdSize)) return ReadResult::Damaged;
  const auto* p = reinterpret_cast<const unsigned char*>(cd.data());
  uint64_t pos = 0;
  out.entries.reserve(count);
  for (uint64_t i = 0; i < count; ++i) {
    // `pos` never exceeds cdSize, as each record is checked before it is added, so the subtraction
    // cannot wrap. The fixed 46 bytes must be there before any field is read.
    if (cdSize - pos < kCentralSize || le32(p + pos) != kCentralSignature) return ReadResult::Damaged;
    const unsigned char* e = p + pos;
    CentralEntry entry;
    entry.versionMadeBy = le16(e + 4);
    entry.flags = le16(e + 8);
    entry.method = le16(e + 10);
    entry.dosTime = le16(e + 12);
    entry.dosDate = le16(e + 14);
    entry.crc = le32(e + 16);
    entry.packed = le32(e + 20);
    entry.size = le32(e + 24);
    const size_t nameLength = le16(e + 28), extraLength = le16(e + 30), commentLength = le16(e + 32);
    entry.externalAttributes = le32(e + 38);
    const uint64_t record = kCentralSize + nameLength + extraLength + commentLength;
    // Must precede the reads of name, extra field and comment, whose lengths come from the record
    // itself.
    if (cdSize - pos < record) return ReadResult::Damaged;
    entry.localHeaderOffset = le32(e + 42);
    entry.rawName.assign(reinterpret_cast<const char*>(e + kCentralSize), nameLength);
    const std::string rawComment(reinterpret_cast<const char*>(e + kCentralSize + nameLength + extraLength),
                                 commentLength);
    std::string unicodeName;
    const unsigned char* x = e + kCentralSize + nameLength;
    for (size_t xp = 0; xp + 4 <= extraLength;) {
      const uint16_t id = le16(x + xp), length = le16(x + xp + 2);
      // A field that overruns the extra data ends the walk but not the entry, which keeps what was
      // found so far.
      if (xp + 4 + length > extraLength) break;
      const unsigned char* v = x + xp + 4;
      if (id == 0x0001) {
        // ZIP64: the values that did not fit, in this order.
        size_t left = length;
        // Only saturated values are present, so `v` advances only past those taken. With size and
        // offset saturated but not packed, the first 8 bytes are the size and the next 8 the
        // offset. A value missing from a short field stays 0xFFFFFFFF.
        if (entry.size == 0xFFFFFFFF && left >= 8) { entry.size = le64(v); v += 8; left -= 8; }
        if (entry.packed == 0xFFFFFFFF && left >= 8) { entry.packed = le64(v); v += 8; left -= 8; }
        if (entry.localHeaderOffset == 0xFFFFFFFF && left >= 8) entry.localHeaderOffset = le64(v);
      } else if (id == 0x9901 && length >= 7) {
        // WinZip AES: version, vendor "AE", strength (1 128, 2 192, 3 256 bits), method.
        entry.aesVersion = le16(v);
        entry.aesBits = static_cast<uint16_t>(v[4] == 1 ? 128 : v[4] == 2 ? 192 : v[4] == 3 ? 256 : 0);
        entry.aesMethod = le16(v + 5);
      } else if (id == 0x7075 && length >= 5 && v[0] == 1) {
        // Info-ZIP's Unicode path: valid only while it belongs to the name stored beside it.
        if (le32(v + 1) == crc32Of(entry.rawName))
          unicodeName.assign(reinterpret_cast<const char*>(v + 5), length - 5);
      }
      xp += 4 + length;
    }
    const uint8_t host = static_cast<uint8_t>(entry.versionMadeBy >> 8);
    // An empty or malformed Unicode path falls back to the stored name.
    entry.name = !unicodeName.empty() && isUtf8(unicodeName) ? unicodeName
                                                               : decodeText(entry.rawName, entry.flags, host);
    entry.comment = decodeText(rawComment, entry.flags, host);
    out.entries.push_back(std::move(entry));
    // Steps over the whole record, variable parts included: a 5-byte name with no extra field or
    // comment makes 51 bytes.
    pos += record;
  }
  return ReadResult::Ok;
}

}  // namespace ov::zip::detail
