// How a zip archive lies in its files, and the two layouts besides the plain one:
//
// - Self-extracting: a program (the stub: an ELF or Windows program, or a script) in front of
//   the zip. A new one gets Info-ZIP's unzipsfx where it is installed, else a short shell script
//   of ours that unpacks the archive with unzip; the offsets of the zip are counted from the start of the whole file (as `zip -A` leaves
//   them), so unzip, python's zipfile and 7-Zip read the file as a zip. Archives whose offsets
//   count from the end of the stub (a stub and a zip simply put together) are read as well.
// - Multiple volumes (split): Info-ZIP's split format. The volumes are <name>.z01, <name>.z02, ...
//   and the last one is <name>.zip itself, which holds the end of the central directory; the
//   first volume starts with the split marker "PK\7\8", and each offset counts from the start of
//   the volume that holds it. No header is cut between two volumes.
//
// The library works on a plain zip: an archive of another layout is joined into one plain file
// first (joinArchive), and written back in its layout afterwards.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ov::zip::detail {

struct ArchiveLayout {
  enum Kind { Plain, SelfExtracting, Split } kind = Plain;
  uint64_t stubLength = 0;           // SelfExtracting: the bytes in front of the zip
  std::vector<std::string> volumes;  // Split: every volume, the first first, the archive itself last
};

// The result codes below are the library's (zip_library.h); 0 = done.

// The layout of the archive at `path`: 0, or OpenArchive / FormatError / StructureError.
long inspectArchive(const std::string& path, ArchiveLayout& out);

// Writes the archive as one plain zip to `out`; `stub` (when given) receives the stub's bytes of a
// self-extracting archive. 0, or OpenArchive (a volume is missing), StructureError, WriteError.
long joinArchive(const std::string& path, const ArchiveLayout& layout, const std::string& out,
                 std::string* stub = nullptr);

// The stub a new self-extracting archive gets: the file named by OV_SFX_STUB when set (a test's
// choice; "" when it names no file), else unzipsfx from PATH, else our own script. False when
// OV_SFX_STUB names a file that cannot be read.
bool selfExtractingStub(std::string& stub);

// Writes the plain zip `zip` with `stub` in front of it to `out`, its offsets moved by the stub's
// length. 0, SfxConvert (the zip's offsets cannot be moved: ZIP64 or damaged) or SfxAppend.
long writeSelfExtracting(const std::string& zip, const std::string& stub, const std::string& out);

// The name of volume `number` (1-based) of the split archive `archive`: "x.zip" gives "x.z01";
// "X.ZIP" gives "X.Z01"; a name without ".zip" gets ".z01" added.
std::string volumeName(const std::string& archive, int number);

// Splits the plain zip `zip` into volumes of at most `volumeSize` bytes, written under partial
// names and then put in place as `archive`'s volumes; volumes an earlier split left beyond the new
// last one are removed. 0, or SpanningError (ZIP64, damaged, or a volume that cannot be written).
long writeVolumes(const std::string& zip, const std::string& archive, uint64_t volumeSize);

// Removes the volumes of a split archive `archive` (not the archive itself).
void removeVolumes(const std::string& archive);

}  // namespace ov::zip::detail
