// Reads the central directory of a ZIP archive as it is stored: the raw DOS date and time, the
// general-purpose flags, the external attributes and the comments, which the listing shows as
// they are. ZIP64 sizes, offsets and counts are understood, and so is the WinZip AES record that
// names the method of an AES member.
//
// Names come out in UTF-8. A name with the UTF-8 flag (or with Info-ZIP's Unicode path record
// that fits it) is UTF-8. Without either, a name is code page 437, the format's default, unless
// it came from a system other than DOS or Windows and reads as UTF-8: Info-ZIP's zip on Linux
// writes names as the file system spells them, without the flag.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ov::zip::detail {

struct CentralEntry {
  std::string name;     // UTF-8
  std::string rawName;  // as stored
  std::string comment;  // UTF-8, by the rules of the name
  uint16_t versionMadeBy = 0;
  uint16_t flags = 0;
  uint16_t method = 0;
  uint16_t dosTime = 0;
  uint16_t dosDate = 0;
  uint32_t crc = 0;
  uint64_t packed = 0;
  uint64_t size = 0;
  uint32_t externalAttributes = 0;
  uint64_t localHeaderOffset = 0;
  // WinZip AES (method 99): the method of the data under the encryption, the record's version
  // (1: the CRC is stored, 2: it is not) and the key length in bits; 0 for other members.
  uint16_t aesMethod = 0;
  uint16_t aesVersion = 0;
  uint16_t aesBits = 0;

  bool isAes() const { return method == 99; }
  // The compression method of the data, under any AES encryption.
  uint16_t dataMethod() const { return isAes() ? aesMethod : method; }
  uint8_t host() const { return static_cast<uint8_t>(versionMadeBy >> 8); }
  // A symbolic link: Unix file type bits in the high half of the external attributes.
  bool isSymlink() const;
};

// `raw` read as code page 437.
std::string fromCp437(std::string_view raw);

struct CentralDirectory {
  std::vector<CentralEntry> entries;
  std::string comment;
};

enum class ReadResult { Ok, CannotOpen, NotZip, Damaged };

// Reads `path`. NotZip: no end record at all; Damaged: an end record whose directory does not fit
// the file or does not parse.
ReadResult readCentralDirectory(const std::string& path, CentralDirectory& out);

// True when the file starts like a program ("MZ", "\x7fELF"): a self-extracting archive.
bool isProgramFile(const std::string& path);

}  // namespace ov::zip::detail
