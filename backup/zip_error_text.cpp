/*
 * Turns the results of the zip and unzip libraries into text that can be shown to the user. One
 * function looks a numeric code up in a fixed table and depends on nothing but its argument. The
 * other reads the list of problem members that the zip library holds at that moment, so it has to
 * be called before a further unzip call changes that list. Neither calls the other.
 */
#include "backup/zip_error_text.h"

#include <map>

#include "platform/libs/zip/zip_library.h"

namespace ov::backup {

std::string memberProblemLines() {
  constexpr size_t kShown = 10;
  // Kept in a local so that the loop and the count below work on the same list.
  const std::vector<std::string> problems = zip::lastMemberProblems();
  std::string out;
  for (size_t i = 0; i < problems.size() && i < kShown; ++i) out += "|" + problems[i];
  // Strictly greater, so ten problems get no closing line, and the unsigned subtraction cannot
  // wrap. With 12 problems, ten are listed and the text ends in "|... and 2 more."
  if (problems.size() > kShown) out += "|... and " + std::to_string(problems.size() - kShown) + " more.";
  return out;
}

// Zip and unzip codes share one table, so a number can have one meaning only. A code entered twice
// would still compile, but the map would keep just one of the two texts. Several codes share a
// text (-153 to -156 all give "Out of memory."), so the text alone does not tell which code came
// in. The table is built on the first call and kept for later ones.
std::string ZipErrorText(long code) {
  // The texts stand as the libraries' users have always seen them, spelling included.
  static const std::map<long, const char*> kTexts = {
      {-30, "Application cancelled operation."},
      // Zip and general codes.
      {-151, "Invalid ZIP archive name."},
      {-152, "Invalid file specification."},
      {-153, "Out of memory."},
      {-154, "Out of memory."},
      {-155, "Out of memory."},
      {-156, "Out of memory."},
      {-157, "Cannot support multiple volumes on this device."},
      {-158, "Internal error."},
      {-159, "Filename not matched."},
      {-162, "Cannot repeat names in ZIP archive."},
      {-163, "List processing error."},
      {-164, "ZIP archive is empty."},
      {-165, "Out of memory."},
      {-166, "ZIP archive is empty."},
      {-167, "Nothing to do."},
      {-168, "Nothing to do."},
      {-169, "Create archive error."},
      {-170, "Memory error."},
      {-171, "ZIP archive is empty."},
      {-172, "Internal error."},
      {-173, "ZIP archive is empty."},
      {-174, "Out of memory."},
      {-175, "Temporary file error."},
      {-176, "Out of memory."},
      {-177, "Internal error."},
      {-178, "Zipping error."},
      {-179, "Copying error."},
      {-180, "Copying error."},
      {-181, "Out of memory."},
      {-182, "Zipping error."},
      {-183, "Write central directory error."},
      {-184, "Write end of central directory error."},
      {-185, "Disk spanning error."},
      {-186, "Temporary file error."},
      {-187, "Disk spanning error."},
      {-188, "Internal error."},
      {-189, "Replave archive error."},
      {-190, "Floppy disk not accessible or media error."},
      {-191, "Fatal error: Write error."},
      {-200, "Fatal error: Target buffer too small."},
      {-201, "Fatal error: Output buffer too small for in-memory compression."},
      {-203, "Create file error."},
      {-206, "Memory compression error (original size)."},
      {-207, "Memory compression error (global lock)."},
      {-208, "Memory compression error (write object)."},
      {-209, "Memory compression error (write)."},
      {-300, "Can't rewrite method."},
      {-301, "Incorrect compressed size."},
      {-400, "Uuencode - Open source file error"},
      {-401, "Uuencode - Create output file error"},
      // Self-extracting archives.
      {-800, "SFX binary not found"},
      {-801, "Can\u00b4t append Zip archive"},
      {-802, "Can\u00b4t convert Zip archive"},
      {-803, "Can\u00b4t modify Self-Extracting archive"},
      {-804, "Can\u00b4t modify Self-Extracting archive"},
      {-805, "Can\u00b4t modify elf-Extracting archive"},
      // Unzip codes.
      {-1, "Filename not matched."},
      {-2, "ZIP format error."},
      {-3, "Error in ZIP archive."},
      {-4, "Out of memory."},
      {-7, "Create directory error."},
      {-9, "Open archive error."},
      {-11, "Internal error."},
      {-13, "Create output file error."},
      {-15, "CRC-32 error."},
      {-17, "Cannot handle a Volume ID."},
      {-20, "Compression method or encryption not supported."},
      {-21, "Symbolic link leads outside the destination folder."},
      {-50, "Disk full error."},
      {-51, "ZIP archive structure error."},
      {-60, "Internal error."},
      {-61, "Bad or missing decryption key."},
      {-62, "Fatal internal error."},
      {-63, "Fatal read error."},
      {-64, "Fatal write error."},
      {-80, "Uudecode - Open source file error"},
      {-81, "Uudecode - No begin line"},
      {-82, "Uudecode - Create output file error"},
      {-83, "Uudecode - No end line"},
      {-84, "Uudecode - Decode error"},
  };
  // Zero has no entry in the table; without this line it would come out as "Unknown error code
  // #0".
  if (code == 0) return {};
  auto it = kTexts.find(code);
  // The sign stays in the text: -999 gives "Unknown error code #-999". Positive codes end here
  // too, as the table holds negative ones only.
  if (it == kTexts.end()) return "Unknown error code #" + std::to_string(code);
  return it->second;
}

}  // namespace ov::backup
