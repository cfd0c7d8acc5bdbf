/*
 * Keeps the open archive's state: its member rows, totals, comment and marks. DisplayArchive fills
 * it by naming the archive to the unzip library, asking for the comment and the count, then
 * fetching records one by one, which makeRow turns into display values. The marking functions work
 * on those rows and finish with countMarked, so the selection totals follow the marks. Row numbers
 * passed in count from 1, while the vector counts from 0. The library keeps the named archive
 * between calls, so DisplayArchive resets it on each way out once the name was accepted.
 */
#include "backup/archive_state.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "backup/zip_error_text.h"
#include "platform/rt/date_time.h"
#include "platform/rt/fixed_string.h"
#include "platform/rt/ini.h"
#include "platform/rt/paths.h"
#include "platform/ui/host.h"

namespace ov::backup {

// No function in this file names this object; they work on the state they are given.
ArchiveState Archive;

namespace {

std::string clip(std::string_view s) {
  size_t end = s.find_last_not_of(' ');
  return end == std::string_view::npos ? std::string() : std::string(s.substr(0, end + 1));
}

// These figures describe LSZQ, so callers clear the rows along with them.
void zeroCounters(ArchiveState& s) {
  s.S_ZIPMEMBERS = 0;
  s.S_OSIZE = 0;
  s.S_CSIZE = 0;
  s.S_CRATIO = 0;
  s.SELECTEDFILES = 0;
  s.SELECTEDBYTES = 0;
}

}  // namespace

void ArchiveInit(ArchiveState& s, uint16_t release) {
  // The whole state is replaced first, so the release and the library versions have to be set
  // after it.
  s = ArchiveState{};
  s.INTERNALCLASSRELEASE = release;
  s.DLL_UNZIP_VERSION = zip::LSUZ_VER();
  s.DLL_ZIP_VERSION = zip::LSZIP_VER();
}

void ArchiveKill(ArchiveState& s) {
  s.LSZQ.clear();
  s.LSZQ.shrink_to_fit();
}

namespace {
// The file dialogs of New and Open start in the current folder (where the backup runner and the
// command line leave the archiver), offering the archives there.
std::string archivesHere() {
  // With the error code the call does not throw; if the current folder cannot be determined, the
  // dialog starts from the bare pattern.
  std::error_code ec;
  const std::filesystem::path here = std::filesystem::current_path(ec);
  return ec ? std::string("*.ZIP") : (here / "*.ZIP").string();
}
}  // namespace

// Cancelling returns the present archive name, so the caller can assign the result either way. The
// state is const here: storing the name and reading the archive are the caller's part.
std::string NewArchive(const ArchiveState& s) {
  std::string file = archivesHere();
  if (!ui::FILEDIALOG("New ZIP archive", file, "ZIP archives|*.ZIP|SFX archives|*.EXE",
                      ui::FILE_::Save | ui::FILE_::KeepDir | ui::FILE_::LongName))
    return s.ZIPARCHIVENAME;
  // Must precede the removal, so that the file removed is the one whose name is returned: "data"
  // becomes "data.ZIP" first.
  if (rt::splitPath(file).extension.empty()) file += ".ZIP";
  if (zip::LSZIP_REMOVEARCHIVE(file) == 0)
    ui::MESSAGE("The archive " + file + " cannot be replaced.", "Error", ui::Icon::Exclamation);
  return file;
}

std::string OpenArchive(const ArchiveState& s) {
  std::string file = archivesHere();
  if (!ui::FILEDIALOG("Open ZIP archive", file, "ZIP archives|*.ZIP|SFX archives|*.EXE|All Files|*.*",
                      ui::FILE_::KeepDir | ui::FILE_::LongName))
    return s.ZIPARCHIVENAME;
  return file;
}

// The password and wildcard go too, so neither carries over to the next archive opened.
void CloseArchive(ArchiveState& s) {
  s.LSZQ.clear();
  zeroCounters(s);
  s.ZIPWILDCARD.clear();
  s.ZIPPASSWORD.clear();
  s.ZIPARCHIVENAME.clear();
  s.ARCHIVECOMMENT.clear();
}

// The day is in bits 0-4, the month in bits 5-8 and the years since 1980 in bits 9-15. 0x5862
// gives day 2, month 3 and 44 + 1980, so 2 March 2024.
int32_t dosDateToDate(uint16_t dosDate) {
  return rt::DATE((dosDate >> 5) & 0x0F, dosDate & 0x1F, ((dosDate >> 9) & 0x7F) + 1980);
}

// Counts hundredths of a second plus one, so midnight is 1 and not 0. 0x6C50 holds 13 hours, 34
// minutes and 16 units, or 13:34:32: 4,680,000 + 204,000 + 3,200 + 1 = 4,887,201.
int32_t dosTimeToTime(uint16_t dosTime) {
  // Bits 0-4 count two-second units.
  return ((dosTime >> 11) & 0x1F) * 360000 + ((dosTime >> 5) & 0x3F) * 6000 + (dosTime & 0x1F) * 200 + 1;
}

std::string methodName(uint16_t method, uint16_t deflateVariant) {
  switch (method) {
    case 0: return "Stored";
    case 1: return "Shrunk";
    case 2: return "Reduced1";
    case 3: return "Reduced2";
    case 4: return "Reduced3";
    case 5: return "Reduced4";
    case 6: return "Imploded";
    case 7: return "Tokenized";
    case 8:
      // The variant is expected as an even number from 0 to 6, not as 0 to 3; any other value
      // gives an empty name. Other methods ignore it.
      switch (deflateVariant) {
        case 0: return "DeflatedN";
        case 2: return "DeflatedX";
        case 4: return "DeflatedF";
        case 6: return "DeflatedS";
        default: return "";
      }
    default: return "Undefined";
  }
}

// Each flag has a fixed column, so the texts line up: 0x21 gives "r  a" followed by three blanks.
// Volume and directory share a column, and volume wins when both bits are set.
std::string attributeText(uint32_t a) {
  std::string t(7, ' ');
  if (a & 0x01) t[0] = 'r';
  if (a & 0x02) t[1] = 'h';
  if (a & 0x04) t[2] = 's';
  if (a & 0x20) t[3] = 'a';
  if (a & 0x08)
    t[4] = 'V';
  else if (a & 0x10)
    t[4] = 'D';
  if (a & 0x4000) t[5] = '+';
  return t;
}

// Percentage saved, to two decimals: 3000 bytes packed to 1000 give 66.67. Both sizes become
// doubles before the arithmetic, so a member that grew gives a negative figure, 100 to 110 bytes
// being -10. An original size of 0 would divide by zero and returns 0.
double archiveRatio(uint64_t original, uint64_t compressed) {
  if (original == 0) return 0;
  double q = (1.0 - static_cast<double>(compressed) / static_cast<double>(original)) * 100.0;
  return std::round(q * 100.0) / 100.0;
}

MemberRow makeRow(const zip::MemberRecord& r) {
  MemberRow row;
  row.index = r.index;
  row.name = r.name;
  row.date = dosDateToDate(r.dosDate);
  row.time = dosTimeToTime(r.dosTime);
  row.size = r.size;
  row.ratio = r.ratio;
  row.packed = r.packed;
  row.method = methodName(r.method, r.deflateVariant);
  // Eight digits and the terminator. Leading zeros are kept, so 0x1a2b reads "00001a2b".
  char crc[9];
  std::snprintf(crc, sizeof crc, "%08x", r.crc);
  row.crc = crc;
  row.attributes = attributeText(r.attributes);
  row.comment = r.comment.substr(0, rt::utf8CutLength(r.comment, 127));  // shown to a whole letter
  row.extra = r.extra;
  return row;
}

// A blank name returns before anything is cleared, leaving the old rows in place. True means the
// archive could be opened: a failed count shows its error and still returns true, with an empty
// list.
bool DisplayArchive(ArchiveState& s) {
  if (clip(s.ZIPARCHIVENAME).empty()) return false;
  s.LSZQ.clear();
  zeroCounters(s);
  // No file of that name: a new archive, empty until something is added; nothing to say.
  if (zip::LSUZ_ZIPNAME(s.ZIPARCHIVENAME) == 0) return false;  // whole: "a.zip " is not a.zip
  // Three outcomes: negative is an error, zero means no comment, and positive means there is one
  // to fetch.
  long r = zip::LSUZ_EXECUTE(zip::unzipaction::HasComment, 0);
  if (r < 0) {
    zip::LSUZ_RESET();
    ui::MESSAGE(ZipErrorText(r), "Error " + std::to_string(r), ui::Icon::Exclamation);
    return false;
  }
  s.ARCHIVECOMMENT = r > 0 ? zip::LSUZ_GETCMT() : std::string();
  {
    ui::BusyCursor busy;
    long n = zip::LSUZ_EXECUTE(zip::unzipaction::Count, 0);  // a long count: archives may hold more than 32,767
    if (n > 0) {
      s.S_ZIPMEMBERS = n;
      zip::MemberRecord record;
      for (long i = 0; i < n; ++i) {
        // A record that cannot be read is passed over, but S_ZIPMEMBERS keeps the library's count.
        // LSZQ can therefore be shorter, so loops over the rows must use its own size.
        if (zip::LSUZ_GETNEXT(record) != 0) continue;
        MemberRow row = makeRow(record);
        s.S_OSIZE += row.size;
        s.S_CSIZE += row.packed;
        s.LSZQ.push_back(std::move(row));
      }
      // Taken from the summed sizes, so large members weigh more than they would in an average of
      // the row ratios.
      s.S_CRATIO = archiveRatio(s.S_OSIZE, s.S_CSIZE);
    } else if (n < 0) {
      ui::MESSAGE(ZipErrorText(n), "Error " + std::to_string(n), ui::Icon::Exclamation);
    }
  }
  zip::LSUZ_RESET();
  return true;
}

ArchiveInformation Information(const ArchiveState& s) {
  ArchiveInformation info;
  info.files = s.S_ZIPMEMBERS;
  info.archiveSize = s.S_OSIZE;
  info.compression = s.S_CRATIO;
  info.compressedSize = s.S_CSIZE;
  // A comment of blanks alone counts as none.
  info.comment = clip(s.ARCHIVECOMMENT).empty() ? "NO" : "YES";
  return info;
}

// Names come in the present row order, which sortMembers may have changed.
std::vector<std::string> markedMemberNames(const ArchiveState& s) {
  std::vector<std::string> names;
  for (const MemberRow& r : s.LSZQ)
    if (r.mark) names.push_back(r.name);
  return names;
}

void markAll(ArchiveState& s) {
  for (MemberRow& r : s.LSZQ) r.mark = true;
  s.MULTISELECT = 1;
  countMarked(s);
}

// Marks keepRow even if it was unmarked before. With 0, or a number past the end, no row matches
// and every mark goes.
void clearMarks(ArchiveState& s, int keepRow) {
  for (size_t i = 0; i < s.LSZQ.size(); ++i) s.LSZQ[i].mark = static_cast<int>(i) + 1 == keepRow;
  s.MULTISELECT = 0;
  countMarked(s);
}

void selectRow(ArchiveState& s, int row, bool ctrl, bool shift) {
  const int n = static_cast<int>(s.LSZQ.size());
  if (row < 1 || row > n) return;
  if (shift) {
    // The anchor is the last row clicked without Shift. It may be 0 or point past a list that has
    // since shrunk; then the clicked row serves as both ends.
    const int anchor = s.SHIFTMOUSELEFTPOS >= 1 && s.SHIFTMOUSELEFTPOS <= n ? static_cast<int>(s.SHIFTMOUSELEFTPOS) : row;
    const int from = std::min(anchor, row), to = std::max(anchor, row);
    // The range replaces earlier marks and the anchor stays put: from anchor 3, Shift on row 7
    // marks 3 to 7, and Shift on row 2 then marks 2 to 3.
    for (int i = 1; i <= n; ++i) s.LSZQ[static_cast<size_t>(i) - 1].mark = i >= from && i <= to;
    s.SHIFTMOUSELEFTNEWPOS = row;
  } else if (ctrl) {
    // Ctrl adds this row to the marks and leaves the others alone; a second Ctrl click does not
    // unmark it.
    s.LSZQ[static_cast<size_t>(row) - 1].mark = true;
    s.SHIFTMOUSELEFTPOS = row;
  } else {
    for (int i = 1; i <= n; ++i) s.LSZQ[static_cast<size_t>(i) - 1].mark = i == row;
    s.SHIFTMOUSELEFTPOS = row;
  }
  s.NEWSELECTPOINTER = row;
  s.MULTISELECT = 0;
  countMarked(s);
}

void sortMembers(ArchiveState& s, SortKey key, int keepRow) {
  auto by = [key](const MemberRow& a, const MemberRow& b) {
    switch (key) {
      case SortKey::Index: return a.index < b.index;
      // Compares character codes, so "Z" sorts before "a".
      case SortKey::Name: return a.name < b.name;
      case SortKey::Size: return a.size < b.size;
      case SortKey::Ratio: return a.ratio < b.ratio;
      case SortKey::Packed: return a.packed < b.packed;
      case SortKey::Date: return a.date != b.date ? a.date < b.date : a.time < b.time;
    }
    return false;
  };
  // Equal rows keep their previous order, so sorting by name and then by size leaves names in
  // order within each size.
  std::stable_sort(s.LSZQ.begin(), s.LSZQ.end(), by);
  // Comes after the sort, so keepRow is a position in the new order and the member marked there
  // may differ from the one before.
  clearMarks(s, keepRow);
}

bool recommendBackup(const std::string& fileList) {
  const std::string list = clip(fileList);
  if (list.empty()) return false;
  // Only the last list shown is remembered, and it is compared as text: the same files in another
  // order bring the message up again.
  if (rt::GETINI("QMTBackup", "LastWarning", "", ".\\QMTBACK.INI") == list) return false;
  ui::MESSAGE("We recommend that you back up the following file(s):|" + list +
                  "||TIP:  Create a new archive (File->New Archive) and then add the above file(s) (Actions->Add).",
              "QMT Backup Assistant", ui::Icon::None, ui::BUTTON::Ok);
  if (rt::PUTINI("QMTBackup", "LastWarning", list, ".\\QMTBACK.INI") != rt::Err::None)
    ui::MESSAGE("The recommendation could not be noted in QMTBACK.INI.", "Warning", ui::Icon::Exclamation);
  // True says the message was shown, even if it could not be noted.
  return true;
}

// Recounts from zero instead of adjusting, so it is right after any change of marks, but has to be
// called after each one.
void countMarked(ArchiveState& s) {
  s.SELECTEDFILES = 0;
  s.SELECTEDBYTES = 0;
  for (const MemberRow& r : s.LSZQ)
    if (r.mark) {
      ++s.SELECTEDFILES;
      s.SELECTEDBYTES += r.size;
    }
}

}  // namespace ov::backup
