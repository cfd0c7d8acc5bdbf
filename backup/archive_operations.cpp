/*
 * Turns the choices left in the archive state into calls on the zip and unzip libraries. Adding
 * and deleting first hand the library its names, then run LSZIP_EXECUTE through the runner and
 * reread the member list with DisplayArchive; an add rereads it only on success. Testing and
 * extracting share one path, which ends by resetting the unzip library and the selection. The
 * library takes names, password and folders in separate calls, so these come before the execute
 * call. The add, delete, test and extract functions return whether that call was made, not whether
 * it succeeded; errors are shown to the user here.
 */
#include "backup/archive_operations.h"

#include "backup/zip_error_text.h"
#include "platform/rt/picture.h"
#include "platform/ui/host.h"

namespace ov::backup {
namespace {

// Only trailing blanks go; leading ones stay, and a text of nothing but blanks becomes empty.
std::string clip(std::string_view s) {
  size_t end = s.find_last_not_of(' ');
  return end == std::string_view::npos ? std::string() : std::string(s.substr(0, end + 1));
}

// What the Wildcard box holds, as the library's list: one name or pattern, blanks and all ("my
// notes.txt" is one member, not "my" and "notes.txt"); a text that quotes its names is the list
// it writes ("\"a b.txt\" *.log").
std::string wildcardList(const std::string& typed) {
  const size_t start = typed.find_first_not_of(' ');
  if (start == std::string::npos) return {};
  const std::string text = clip(typed.substr(start));
  // One quote anywhere marks the text as a finished list, which passes as typed. Otherwise "  my
  // notes.txt " loses its outer blanks and is wrapped in quotes as a single name.
  return text.find('"') != std::string::npos ? text : "\"" + text + "\"";
}

void showResult(long r) { ui::MESSAGE(ZipErrorText(r), "Error " + std::to_string(r), ui::Icon::Exclamation); }

// The flag picks between two wordings only; unzipMembers sets it when a typed wildcard is refused
// during an extract.
void wildcardError(bool plainError = false) {
  if (plainError)
    ui::MESSAGE("Wildcard specification error", "Error", ui::Icon::Exclamation);
  else
    ui::MESSAGE("Wildcard specification error.", "Application Error", ui::Icon::Exclamation);
}

// Does more than compute a bit: it also hands the folder to the library. The bit is returned only
// if the library took the folder; otherwise the result is 0 and the operation runs without it.
unsigned long tempOption(const ArchiveState& s) {
  if (s.USETEMPDIR && !clip(s.TEMPDIR).empty() && zip::LSZIP_SETTEMPATH(clip(s.TEMPDIR)) != 0)
    return zip::zipopt::UseTempPath;
  return 0;
}

// The archive comment to the library; a comment the zip format has no room for is refused with
// its size, never cut.
bool takeComment(const ArchiveState& s) {
  // Trailing blanks are dropped first, so they count neither towards the limit nor in the size
  // shown.
  const std::string comment = clip(s.ARCHIVECOMMENT);
  if (zip::LSZIP_SETARCHIVECMT(comment) != 0) return true;
  ui::MESSAGE("An archive comment holds 65,535 bytes; this one has " + rt::FORMAT(static_cast<double>(comment.size()), "@N") +
                  ". The comment was not saved.",
              "Comment", ui::Icon::Exclamation);
  return false;
}

// Common end of a test or extract, also after a refused wildcard. The row numbers go back to 0,
// which selectRow treats as no anchor. A currentRow of 0 leaves no row marked.
void afterUnzip(ArchiveState& s, int currentRow) {
  s.FILESPEC.clear();
  s.ZIPWILDCARD.clear();
  zip::LSUZ_RESET();
  clearMarks(s, currentRow);
  s.SHIFTMOUSELEFTPOS = s.SHIFTMOUSELEFTNEWPOS = s.SHIFTMOUSELEFTOLDPOS = 0;
  s.NEWSELECTPOINTER = s.OLDSELECTPOINTER = s.LASTACTION = s.BYVAR = 0;
  s.MULTISELECT = 0;
}

bool unzipMembers(ArchiveState& s, long action, const CallRunner& runner, int currentRow) {
  // Leaves before afterUnzip, so the wildcard and the marks survive a call that had nothing to
  // work on.
  if (s.S_ZIPMEMBERS <= 0 || s.LSZQ.empty()) return false;
  const bool extract = action == zip::unzipaction::Extract;
  const std::string archive = s.ZIPARCHIVENAME;  // whole: "a.zip " is not a.zip
  const std::string pattern = wildcardList(s.ZIPWILDCARD);
  // A typed wildcard outranks the marks: marked members are used only when the box is blank.
  if (!pattern.empty()) {
    if (zip::LSUZ_INCLUDE(pattern) == 0) {
      wildcardError(extract);
      afterUnzip(s, currentRow);
      return false;
    }
    if (extract) zip::LSUZ_EXTRACTTO(s.ZIPDESTDIR);
    zip::LSUZ_ZIPNAME(archive);
  } else {
    zip::LSUZ_ZIPNAME(archive);
    if (extract) zip::LSUZ_EXTRACTTO(s.ZIPDESTDIR);
    if (zip::LSUZ_INCLUDENAMES(markedMemberNames(s)) == 0) {
      wildcardError();
      afterUnzip(s, currentRow);
      return false;
    }
  }
  if (!s.ZIPPASSWORD.empty()) zip::LSUZ_PASSWORD(s.ZIPPASSWORD);  // whole: "pw " is not "pw"
  unsigned long options = 0;
  // The bit is the reverse of the preference: it is set when folder names are not wanted.
  // Overwrite, in contrast, is passed only for an extract.
  if (!s.USEFOLDERNAMES) options |= zip::unzipopt::NoPaths;
  if (extract && s.OVERWRITEEXISTINGFILES) options |= zip::unzipopt::Overwrite;
  long r = runner([action, options] { return zip::LSUZ_EXECUTE(action, options); });
  // Only negative results are errors here, and the problem lines are fetched before afterUnzip
  // resets the library. A successful extract shows no message.
  if (r < 0)
    ui::MESSAGE(ZipErrorText(r) + memberProblemLines(), "Error " + std::to_string(r), ui::Icon::Exclamation);
  else if (!extract)
    ui::MESSAGE("No errors were found in the tested files.", "Test", ui::Icon::Information);
  afterUnzip(s, currentRow);
  return true;
}

}  // namespace

long runDirectly(const std::function<long()>& call) { return call(); }

// The switch value is a choice number, not a level: 3 gives level 9 and 4 gives level 0. The value
// 2, and any value not listed, gives 6.
long compressionLevel(const ArchiveState& s) {
  switch (s.COMPRESSIONLEVELSWITCH) {
    case 1: return 1;
    case 3: return 9;
    case 4: return 0;
    default: return 6;
  }
}

long addAction(const ArchiveState& s) {
  switch (s.ACTION) {
    case 2: return zip::zipaction::Freshen;
    case 3: return zip::zipaction::Update;
    default: return zip::zipaction::Add;
  }
}

unsigned long addOptions(const ArchiveState& s) {
  unsigned long o = 0;
  // Of the path settings only 3 sets a bit; every other value leaves it off.
  if (s.PATHINFORMATIONSWITCH == 3) o |= zip::zipopt::FullPath;
  if (s.RECURSESUBDIRECTORIESSWITCH) o |= zip::zipopt::Recurse;
  if (s.SYSTEMANDHIDDEN) o |= zip::zipopt::SystemHidden;
  if (s.MOVEFILES) o |= zip::zipopt::MoveFiles;
  if (s.LATESTDATE) o |= zip::zipopt::LatestDate;
  if (s.CREATEMULTIPLEVOLUME) o |= zip::zipopt::MultiVolume;
  if (s.ADDARCHIVECOMMENT) o |= zip::zipopt::ArchiveComment;
  o |= tempOption(s);
  return o;
}

bool AddFiles(ArchiveState& s, bool fileCommentConfirmed, bool passwordConfirmed, const CallRunner& runner) {
  if (s.FILESPEC.empty()) return false;
  const long action = addAction(s), level = compressionLevel(s);
  unsigned long options = addOptions(s);
  // Preference and confirmation must both hold. A dialog that was cancelled leaves its bit off,
  // and the add still runs.
  if (s.ADDFILECOMMENT && fileCommentConfirmed) options |= zip::zipopt::FileComment;
  if (s.ENCRYPTDATA && passwordConfirmed) options |= zip::zipopt::Encrypt;
  // Every exit from here on calls this, so the chosen files are not added again by the next call.
  auto done = [&s] {
    s.FILESPEC.clear();
    s.ZIPWILDCARD.clear();
  };
  // The files chosen in the dialog are names: a file called a*b.txt is that file alone.
  if (zip::LSZIP_INCLUDENAMES(s.FILESPEC) == 0) {
    wildcardError();
    done();
    return false;
  }
  // BEFOREDATE alone decides whether the limits are sent.
  if (!s.BEFOREDATE.empty()) {
    long accepted = zip::LSZIP_SETDATE(s.BEFOREDATE, s.AFTERDATE);
    s.BEFOREDATE.clear();  // the limit serves one add
    // The question appears only when the library refused the dates. Yes carries on with the add;
    // No drops the chosen files as well.
    if (accepted == 0 &&
        ui::MESSAGE("Date specification error. Process anyway?", "Warning", ui::Icon::Question,
                    ui::BUTTON::Yes | ui::BUTTON::No) == ui::BUTTON::No) {
      done();
      return false;
    }
  }
  const std::string archive = s.ZIPARCHIVENAME;  // whole: "a.zip " is not a.zip
  long r = runner([&] { return zip::LSZIP_EXECUTE(archive, action, level, options); });
  // For the zip library any result other than 0 is an error, whereas unzipMembers treats only
  // negative ones so.
  if (r != 0)
    showResult(r);
  else
    DisplayArchive(s);
  done();
  return true;
}

bool DeleteMembers(ArchiveState& s, const CallRunner& runner) {
  if (s.S_ZIPMEMBERS <= 0 || s.LSZQ.empty()) return false;
  const unsigned long options = tempOption(s);
  // A typed wildcard is a pattern (or a name); marked members go as their exact names.
  const std::string pattern = wildcardList(s.ZIPWILDCARD);
  bool called = false;
  if ((!pattern.empty() ? zip::LSZIP_INCLUDE(pattern) : zip::LSZIP_INCLUDENAMES(markedMemberNames(s))) == 0) {
    wildcardError();
  } else {
    const std::string archive = s.ZIPARCHIVENAME;  // whole: "a.zip " is not a.zip
    long r = runner([&] { return zip::LSZIP_EXECUTE(archive, zip::zipaction::Delete, 0, options); });
    if (r != 0) showResult(r);
    called = true;
  }
  s.FILESPEC.clear();
  s.ZIPWILDCARD.clear();
  // Runs after a failure or a refused wildcard too, so the rows are rebuilt from the archive as it
  // now is.
  DisplayArchive(s);
  return called;
}

// Row 0 matches no row, so a test ends with all marks cleared, while an extract can keep the
// caller's current row marked.
bool TestMembers(ArchiveState& s, const CallRunner& runner) {
  return unzipMembers(s, zip::unzipaction::Test, runner, 0);
}

bool ExtractMembers(ArchiveState& s, const CallRunner& runner, int currentRow) {
  return unzipMembers(s, zip::unzipaction::Extract, runner, currentRow);
}

bool SaveCommentNow(ArchiveState& s) {
  // The clipped name serves only to detect a blank one; the library gets the name unaltered.
  if (clip(s.ZIPARCHIVENAME).empty()) return false;
  if (!takeComment(s)) return false;
  long r = zip::LSZIP_EXECUTE(s.ZIPARCHIVENAME, zip::zipaction::Comment, 0, zip::zipopt::ArchiveComment);
  if (r != 0) {
    showResult(r);
    return false;
  }
  return true;
}

void SaveCommentLater(ArchiveState& s) {
  // The flag makes addOptions request the comment. A refused comment leaves the flag as it was.
  if (takeComment(s)) s.ADDARCHIVECOMMENT = true;
}

PasswordCheck checkPasswords(const std::string& first, const std::string& second) {
  // Tested before the comparison, so an empty first entry reports Empty even if the second is
  // filled. The comparison itself is exact, blanks and case included.
  if (first.empty()) return PasswordCheck::Empty;
  if (first != second) return PasswordCheck::Different;
  return PasswordCheck::Accepted;
}

// All uses the counters DisplayArchive stored, Selected adds up the rows: two marked members of
// 100 and 250 bytes give 2 files and 350 bytes. A wildcard is not matched here, so its totals are
// zero.
SelectionTotals selectionTotals(const ArchiveState& s, SelectionChoice choice) {
  switch (choice) {
    case SelectionChoice::All: return {s.S_ZIPMEMBERS, s.S_OSIZE};
    case SelectionChoice::Selected: {
      SelectionTotals t;
      for (const MemberRow& r : s.LSZQ)
        if (r.mark) {
          ++t.files;
          t.bytes += r.size;
        }
      return t;
    }
    case SelectionChoice::Wildcard: return {};
  }
  return {};
}

SelectionChoice initialSelection(const ArchiveState& s) {
  for (const MemberRow& r : s.LSZQ)
    if (r.mark) return SelectionChoice::Selected;
  return SelectionChoice::All;
}

// Selected relies on ZIPWILDCARD being empty already, as each finished operation leaves it,
// because a wildcard would outrank the marks. A blank pattern also leaves the marks to decide.
void confirmSelection(ArchiveState& s, SelectionChoice choice, const std::string& pattern) {
  if (choice == SelectionChoice::All)
    s.ZIPWILDCARD = "*";
  else if (choice == SelectionChoice::Wildcard)
    s.ZIPWILDCARD = clip(pattern);
}

}  // namespace ov::backup
