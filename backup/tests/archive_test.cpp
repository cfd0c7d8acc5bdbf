// The archiver's archive state without windows: listings of archives made by Info-ZIP (methods,
// times, CRC, attributes, comments, counts), new and open, and the operations on marked members,
// wildcards and preferences, checked with unzip.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

#include "backup/archive_operations.h"
#include "backup/archive_state.h"
#include "backup/tests/test_util.h"
#include "platform/rt/date_time.h"
#include "platform/ui/host.h"
#include "platform/ui/testing/driver.h"
#include "platform/ui/testing/scripted_host.h"

using namespace ov::backup;
using namespace ov::backup::test;
using ov::ui::test::ScriptedHost;
namespace zip = ov::zip;

namespace {

// Each test gets its own scratch folder and a freshly initialised state. The tests rely on the
// scratch work folder being the current one: a bare name such as "z.zip" means the same file to
// the state and to the shell commands given to run().
class ArchiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ov::ui::test::application();
    zip::LSZIP_INIT(nullptr);
    zip::LSUZ_INIT(nullptr);
    ArchiveInit(s);
  }
  // Null when no member has exactly this name, so a test asserts on it first where the member may
  // be missing. The pointer leads into LSZQ and must not be kept across a call that reads the list
  // again.
  const MemberRow* row(const std::string& name) const {
    for (const MemberRow& r : s.LSZQ)
      if (r.name == name) return &r;
    return nullptr;
  }
  Scratch scratch;
  ArchiveState s;
};

TEST_F(ArchiveTest, InfoZipArchiveListsMethodsTimesCrcAndComment) {
  ScriptedHost host;
  writeFile(scratch.work() / "a.txt", std::string(4000, 'a'));
  writeFile(scratch.work() / "b.txt", "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb");
  writeFile(scratch.work() / "c.txt", "plain");
  // The empty member shows that a ratio over zero bytes is given as 0 rather than divided.
  writeFile(scratch.work() / "e.txt", "");
  // Starts at -1, so the check for 0 fails too if the command never set it.
  int status = -1;
  // 30 seconds past ten o'clock: two-second units of 15.
  run("touch -t 202612101000.30 a.txt b.txt c.txt e.txt && zip -q -9 z.zip a.txt && zip -q -1 z.zip b.txt && "
      "zip -q -0 z.zip c.txt e.txt && printf 'Weekly set' | zip -q -z z.zip",
      &status);
  ASSERT_EQ(status, 0);
  s.ZIPARCHIVENAME = "z.zip";
  ASSERT_TRUE(DisplayArchive(s));
  ASSERT_EQ(s.LSZQ.size(), 4u);
  EXPECT_EQ(s.S_ZIPMEMBERS, 4);
  EXPECT_EQ(s.ARCHIVECOMMENT, "Weekly set");
  EXPECT_EQ(Information(s).comment, "YES");

  const MemberRow* a = row("a.txt");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->method, "DeflatedX");
  EXPECT_EQ(row("b.txt")->method, "DeflatedF");
  EXPECT_EQ(row("c.txt")->method, "Stored");
  EXPECT_EQ(a->date, ov::rt::DATE(12, 10, 2026));
  // Times count hundredths of a second from 1 at midnight: 3600000 for ten hours, 3000 for thirty
  // seconds, plus 1 is 3603001. The archive stores 15 for the seconds; doubling it once too often
  // would give 10:01:00.
  EXPECT_EQ(a->time, 10 * 360000 + 30 * 100 + 1) << "10:00:30, not 10:01:00";
  // CRC as zipinfo gives it: eight lower-case digits.
  std::string v = run("zipinfo -v z.zip a.txt");
  // Searching for the label together with the digits ties them to zipinfo's CRC field; the digits
  // alone might turn up elsewhere in its output.
  EXPECT_NE(v.find("32-bit CRC value (hex):                         " + a->crc), std::string::npos) << a->crc;
  EXPECT_EQ(a->crc.size(), 8u);
  EXPECT_EQ(row("e.txt")->ratio, 0);
  // 4049 bytes in all; e.txt adds none.
  EXPECT_EQ(s.S_OSIZE, 4000u + 44 + 5);
  EXPECT_DOUBLE_EQ(s.S_CRATIO, archiveRatio(s.S_OSIZE, s.S_CSIZE));
  EXPECT_GT(s.S_CRATIO, 90.0);

  CloseArchive(s);
  EXPECT_TRUE(s.LSZQ.empty());
  EXPECT_EQ(s.ZIPARCHIVENAME, "");
  EXPECT_EQ(s.S_ZIPMEMBERS, 0);
}

// The listing shows 127 bytes of a member's comment, ending on a whole letter.
TEST_F(ArchiveTest, ALongMemberCommentIsShownToAWholeLetter) {
  ScriptedHost host;
  int status = -1;
  // The letter outside ASCII in the name makes Python's zipfile mark the entry as UTF-8.
  run("python3 -c \"import zipfile\n"
      "z=zipfile.ZipFile('c.zip','w')\n"
      "i=zipfile.ZipInfo('\u00fc.txt'); i.comment=('c'*126+'\u00e9 and more').encode(); z.writestr(i,'x')\n"
      "z.close()\"",
      &status);
  ASSERT_EQ(status, 0);
  s.ZIPARCHIVENAME = "c.zip";
  ASSERT_TRUE(DisplayArchive(s));
  ASSERT_EQ(s.LSZQ.size(), 1u);
  // The comment is 126 one-byte letters followed by a letter of two bytes, numbers 127 and 128. A
  // plain cut at 127 would keep half of that letter, so the listing stops at 126.
  EXPECT_EQ(s.LSZQ.front().comment, std::string(126, 'c'));
}

TEST(ArchiveRows, AttributesMethodsAndRatios) {
  struct Attr {
    uint32_t bits;
    const char* text;
  };
  // The text has seven places. Bits 0x10 and 0x08 share the fifth: 0x10 alone shows D, and with
  // 0x08 added (0x18) the place shows V.
  const Attr attrs[] = {{0x03, "rh     "}, {0x04 | 0x20, "  sa   "}, {0x10, "    D  "},
                        {0x18, "    V  "}, {0x4000, "     + "}, {0, "       "}};
  for (const Attr& a : attrs) EXPECT_EQ(attributeText(a.bits), a.text) << a.bits;
  EXPECT_EQ(methodName(8, 6), "DeflatedS");
  EXPECT_EQ(methodName(8, 1), "") << "an unknown deflate variant leaves the name blank";
  EXPECT_EQ(methodName(6, 0), "Imploded");
  EXPECT_EQ(methodName(12, 0), "Undefined");
  // The ratio is the percentage saved: 200 bytes packed into 50 save 75, and 100 grown to 112 save
  // -12. Zero bytes give 0, so nothing is divided by zero.
  EXPECT_EQ(archiveRatio(0, 0), 0.0);
  EXPECT_EQ(archiveRatio(200, 50), 75.0);
  EXPECT_EQ(archiveRatio(100, 112), -12.0) << "grown archives are a negative percent too";
  // A DOS date holds the years since 1980 from bit 9, the month from bit 5 and the day below it:
  // 46 is 2026.
  EXPECT_EQ(dosDateToDate((46 << 9) | (12 << 5) | 10), ov::rt::DATE(12, 10, 2026));
  // DOS seconds come in steps of two, so 29 is 58 seconds: 8280000 + 354000 + 5800 + 1 = 8639801.
  EXPECT_EQ(dosTimeToTime((23 << 11) | (59 << 5) | 29), 23 * 360000 + 59 * 6000 + 58 * 100 + 1);
}

TEST_F(ArchiveTest, AttributesAndMoreThan32767MembersAsStored) {
  ScriptedHost host;
  int status = -1;
  // Two members with attributes and 40000 empty ones make 40002: too many for a signed 16-bit
  // count, yet within the 65535 that the zip format's plain count field can hold.
  run("python3 -c \"import zipfile\n"
      "z=zipfile.ZipFile('many.zip','w')\n"
      "i=zipfile.ZipInfo('ro-hidden.txt'); i.external_attr=0x03; z.writestr(i,'x')\n"
      "i=zipfile.ZipInfo('dir/'); i.external_attr=0x10; z.writestr(i,'')\n"
      "[z.writestr('f%05d' % n, '') for n in range(40000)]\n"
      "z.close()\"",
      &status);
  ASSERT_EQ(status, 0);
  s.ZIPARCHIVENAME = "many.zip";
  ASSERT_TRUE(DisplayArchive(s));
  EXPECT_EQ(s.S_ZIPMEMBERS, 40002);
  EXPECT_EQ(s.LSZQ.size(), 40002u);
  EXPECT_EQ(row("ro-hidden.txt")->attributes, "rh     ");
  EXPECT_EQ(row("dir/")->attributes, "    D  ");
  EXPECT_EQ(Information(s).comment, "NO");
}

TEST(ArchiveMarks, PlainCtrlAndShiftSelections) {
  ArchiveState s;
  s.LSZQ.resize(6);
  // The sizes are 10, 20 and so on to 60, so with one row marked the byte total tells which row it
  // is: 50 is row 5.
  for (size_t i = 0; i < s.LSZQ.size(); ++i) s.LSZQ[i].size = 10 * static_cast<uint32_t>(i + 1);
  auto marks = [&] {
    std::string m;
    for (const MemberRow& r : s.LSZQ) m += r.mark ? 'x' : '.';
    return m;
  };
  struct Step {
    int row;
    bool ctrl, shift;
    const char* want;
  };
  // The steps run on one state, so each expected picture depends on the clicks before it. Rows
  // count from 1. Both Shift clicks measure from row 4: to row 6 gives 4 to 6, to row 1 gives 1 to
  // 4.
  const Step steps[] = {{2, false, false, ".x...."},  // a plain click marks only its row
                        {4, true, false, ".x.x.."},   // Ctrl adds
                        {6, false, true, "...xxx"},   // Shift: from the anchor (4), earlier marks cleared
                        {1, false, true, "xxxx.."},   // the anchor stays
                        {5, false, false, "....x."}};
  for (const Step& st : steps) {
    selectRow(s, st.row, st.ctrl, st.shift);
    EXPECT_EQ(marks(), st.want) << st.row;
  }
  EXPECT_EQ(s.SELECTEDFILES, 1);
  EXPECT_EQ(s.SELECTEDBYTES, 50u);
  markAll(s);
  EXPECT_EQ(s.MULTISELECT, 1);
  EXPECT_EQ(s.SELECTEDFILES, 6);
  // The row passed in stays marked, so the result is a single selection, not an empty one, and
  // MULTISELECT goes back to 0.
  clearMarks(s, 3);
  EXPECT_EQ(marks(), "..x...");
  EXPECT_EQ(s.MULTISELECT, 0);
}

TEST_F(ArchiveTest, NewArchiveGetsZipAndReplacesAnOldFile) {
  ScriptedHost host;
  // The dialog below answers "week" without an extension, and NewArchive adds ".ZIP" in capitals.
  // The old file is spelled the same way because case counts in file names here.
  writeFile(scratch.work() / "week.ZIP", "old archive");
  host.expectFile("New ZIP archive", {(scratch.work() / "week").string()});
  EXPECT_EQ(NewArchive(s), (scratch.work() / "week.ZIP").string());
  // The old file goes as soon as the name is chosen; no new archive stands in its place until
  // something is added.
  EXPECT_FALSE(fs::exists(scratch.work() / "week.ZIP"));
  // An empty answer stands for the user cancelling the dialog.
  host.expectFile("New ZIP archive", {});
  s.ZIPARCHIVENAME = "current.zip";
  EXPECT_EQ(NewArchive(s), "current.zip") << "cancel keeps the current archive";
  host.expectFile("Open ZIP archive", {"/x/y.zip"});
  EXPECT_EQ(OpenArchive(s), "/x/y.zip");
  // Both dialogs start in the current folder, offering its archives.
  const std::string here = (fs::current_path() / "*.ZIP").string();
  const std::vector<ov::ui::FileRequest> asked = host.fileRequests();
  ASSERT_EQ(asked.size(), 3u);
  for (const ov::ui::FileRequest& r : asked) EXPECT_EQ(r.file, here) << r.title;
}

TEST_F(ArchiveTest, AddWithPreferencesDeleteMarkedExtractByWildcardAndTest) {
  ScriptedHost host;
  writeFile(scratch.work() / "in" / "one file.txt", std::string(3000, '1'));
  writeFile(scratch.work() / "in" / "two.txt", std::string(3000, '2'));
  writeFile(scratch.work() / "in" / "old.log", "old");
  // Dated 2020, so it lies before the limit set below, while the other two files carry the time of
  // the test run and fall outside it.
  run("touch -t 202001010000 in/old.log");
  s.ZIPARCHIVENAME = (scratch.work() / "a.zip").string();

  // Store, no path; the date limit takes only files older than 1 January 2021, for one add.
  s.COMPRESSIONLEVELSWITCH = 4;
  s.PATHINFORMATIONSWITCH = 1;
  s.BEFOREDATE = "01012021";
  const std::filesystem::path in = scratch.work() / "in";
  s.FILESPEC = {(in / "one file.txt").string(), (in / "two.txt").string(), (in / "old.log").string()};
  ASSERT_TRUE(AddFiles(s, false, false));
  EXPECT_EQ(zipNames("a.zip"), (std::set<std::string>{"old.log"}));
  // An add uses up both the date limit and the file list. That is why the second add must name its
  // files again, and why it takes the two newer files with no other setting changed.
  EXPECT_EQ(s.BEFOREDATE, "");
  EXPECT_TRUE(s.FILESPEC.empty());

  s.FILESPEC = {(in / "one file.txt").string(), (in / "two.txt").string()};
  ASSERT_TRUE(AddFiles(s, false, false));
  EXPECT_EQ(zipNames("a.zip"), (std::set<std::string>{"old.log", "one file.txt", "two.txt"}));
  ASSERT_EQ(s.LSZQ.size(), 3u) << "the list is read again after an add";
  EXPECT_EQ(row("two.txt")->method, "Stored");

  // Delete the marked member whose name holds a blank.
  for (MemberRow& r : s.LSZQ) r.mark = r.name == "one file.txt";
  // The marks were set straight on the rows, without countMarked, so the choice, the totals and
  // the names below have to be worked out from the rows themselves.
  EXPECT_EQ(initialSelection(s), SelectionChoice::Selected);
  EXPECT_EQ(selectionTotals(s, SelectionChoice::Selected).files, 1);
  EXPECT_EQ(selectionTotals(s, SelectionChoice::Selected).bytes, 3000u);
  EXPECT_EQ(markedMemberNames(s), std::vector<std::string>{"one file.txt"});
  confirmSelection(s, SelectionChoice::Selected, "");
  ASSERT_TRUE(DeleteMembers(s));
  EXPECT_EQ(zipNames("a.zip"), (std::set<std::string>{"old.log", "two.txt"}));
  EXPECT_EQ(s.LSZQ.size(), 2u);

  // Extract by wildcard into a folder, without overwriting a file that is there.
  writeFile(scratch.work() / "out" / "old.log", "mine");
  // Both remaining members have a dot in their names, so "*.*" takes old.log and two.txt.
  confirmSelection(s, SelectionChoice::Wildcard, "*.*");
  s.ZIPDESTDIR = (scratch.work() / "out").string();
  // The file in the way is passed over without making the extraction fail: old.log keeps "mine"
  // and two.txt is still written.
  s.OVERWRITEEXISTINGFILES = false;
  ASSERT_TRUE(ExtractMembers(s));
  EXPECT_EQ(readFile(scratch.work() / "out" / "two.txt"), std::string(3000, '2'));
  EXPECT_EQ(readFile(scratch.work() / "out" / "old.log"), "mine");
  // The wildcard serves one operation only, so the test that follows confirms a selection of its
  // own.
  EXPECT_EQ(s.ZIPWILDCARD, "");

  // An expected box is queued before the call that shows it, together with the button to press.
  host.expectMessage("No errors were found", ov::ui::BUTTON::Ok);
  confirmSelection(s, SelectionChoice::All, "");
  EXPECT_TRUE(TestMembers(s));
}

// An archive named with a blank at its end is that archive: files go into "a.zip ", never into
// the a.zip beside it, and its members are the ones listed, tested and extracted.
TEST_F(ArchiveTest, AnArchiveNameEndingInABlankIsThatArchive) {
  ScriptedHost host;
  // This neighbour is plain text, not an archive. If the blank were dropped on the way, the add
  // would go to this file, and the comparison further down would show it.
  writeFile(scratch.work() / "a.zip", "another file");
  writeFile(scratch.work() / "in" / "one.txt", "one");
  s.ZIPARCHIVENAME = (scratch.work() / "a.zip ").string();
  s.PATHINFORMATIONSWITCH = 1;  // no path
  s.FILESPEC = {(scratch.work() / "in" / "one.txt").string()};
  ASSERT_TRUE(AddFiles(s, false, false));
  EXPECT_EQ(zipNames(scratch.work() / "a.zip "), (std::set<std::string>{"one.txt"}));
  EXPECT_EQ(readFile(scratch.work() / "a.zip"), "another file");
  ASSERT_EQ(s.LSZQ.size(), 1u) << "the archive named is listed";
  confirmSelection(s, SelectionChoice::All, "");
  s.ZIPDESTDIR = (scratch.work() / "out").string();
  ASSERT_TRUE(ExtractMembers(s));
  EXPECT_EQ(readFile(scratch.work() / "out" / "one.txt"), "one");
}

// The archive's password is taken whole: "pw " (zip made it) is not "pw".
TEST_F(ArchiveTest, APasswordEndingInABlankOpensTheArchive) {
  ScriptedHost host;
  writeFile(scratch.work() / "src" / "one.txt", "one");
  int status = -1;
  // The single quotes carry the blank through the shell, so zip encrypts with three characters.
  const std::string out = run("cd src && zip -P 'pw ' ../p.zip one.txt", &status);
  ASSERT_EQ(status, 0) << out;
  s.ZIPARCHIVENAME = "p.zip";
  ASSERT_TRUE(DisplayArchive(s));
  s.OVERWRITEEXISTINGFILES = 1;
  s.ZIPPASSWORD = "pw ";
  s.ZIPDESTDIR = (scratch.work() / "right").string();
  confirmSelection(s, SelectionChoice::All, "");
  EXPECT_TRUE(ExtractMembers(s));
  EXPECT_EQ(readFile(scratch.work() / "right" / "one.txt"), "one");

  s.ZIPPASSWORD = "pw";
  s.ZIPDESTDIR = (scratch.work() / "wrong").string();
  confirmSelection(s, SelectionChoice::All, "");
  host.expectMessage("", ov::ui::BUTTON::Ok);
  // True although the member could not be decrypted: the return value says that the operation was
  // carried out, while the failure shows in the box and in the file that is not there.
  EXPECT_TRUE(ExtractMembers(s));
  EXPECT_FALSE(fs::exists(scratch.work() / "wrong" / "one.txt"));
}

// Marked members are names, not patterns: notes.txt is not NOTES.TXT nor sub/notes.txt, and a
// member whose own name holds "*" or "?" is only itself. Python's zipfile writes the archive and
// unzip reads what is left; Extract and Test see only what was marked.
TEST_F(ArchiveTest, DeleteExtractAndTestActOnExactlyTheMarkedMembers) {
  // Each name has neighbours that a looser match would catch: ignoring case joins notes.txt and
  // NOTES.TXT, comparing base names adds sub/notes.txt, and a*b.txt read as a pattern also takes
  // axb.txt, a?b.txt and ayb.txt.
  const std::vector<std::string> all = {"notes.txt", "NOTES.TXT", "sub/notes.txt", "a*b.txt",
                                        "axb.txt",   "a?b.txt",   "ayb.txt",       "bad.txt"};
  // Every member holds its own name; bad.txt's stored data no longer match its CRC.
  auto makeArchive = [&] {
    fs::remove(scratch.work() / "m.zip");
    // Members are stored uncompressed so that their text stands in the archive byte for byte and
    // can be found by the replacement below.
    std::string py = "import zipfile\nz = zipfile.ZipFile('m.zip', 'w', zipfile.ZIP_STORED)\n";
    for (const std::string& n : all) py += "z.writestr('" + n + "', 'member " + n + "')\n";
    // The new text is as long as the old one, so every offset in the archive stays right and only
    // the CRC of bad.txt is off. The member's name is not touched, since the text searched for
    // begins with "member ".
    py += "z.close()\nb = open('m.zip', 'rb').read()\n"
          "open('m.zip', 'wb').write(b.replace(b'member bad.txt', b'MEMBER bad.txt'))\n";
    writeFile(scratch.work() / "make.py", py);
    int status = -1;
    // An ASSERT leaves only the function it stands in, here the lambda: a failure marks the test
    // as failed, but the caller goes on.
    ASSERT_EQ(run("/usr/bin/python3 make.py", &status), "");
    ASSERT_EQ(status, 0);
    s.ZIPARCHIVENAME = (scratch.work() / "m.zip").string();
    ASSERT_TRUE(DisplayArchive(s));
    ASSERT_EQ(s.LSZQ.size(), all.size());
  };
  auto mark = [&](const std::vector<std::string>& names) {
    for (MemberRow& r : s.LSZQ) r.mark = std::find(names.begin(), names.end(), r.name) != names.end();
    // The marks are set by hand, so the counts have to be brought into line with them; the loop
    // below checks SELECTEDFILES.
    countMarked(s);
    confirmSelection(s, SelectionChoice::Selected, "");
  };
  struct Case {
    const char* name;
    std::vector<std::string> marked;
  };
  const Case kCases[] = {
      {"lower case only", {"notes.txt"}},
      {"upper case only", {"NOTES.TXT"}},
      {"the one in a folder", {"sub/notes.txt"}},
      {"a star in the name", {"a*b.txt"}},
      {"a question mark in the name", {"a?b.txt"}},
      {"two of the same base name", {"notes.txt", "sub/notes.txt"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ScriptedHost host;
    std::set<std::string> kept(all.begin(), all.end());
    for (const std::string& m : c.marked) kept.erase(m);

    makeArchive();
    mark(c.marked);
    EXPECT_EQ(s.SELECTEDFILES, static_cast<long>(c.marked.size()));
    ASSERT_TRUE(DeleteMembers(s));
    EXPECT_EQ(zipNames("m.zip"), kept);

    // The delete has changed the archive, so extraction starts from a new one with all eight
    // members.
    makeArchive();
    // The pointer difference is the number of the case, 0 to 5. A folder for each case keeps files
    // written by an earlier one out of the comparison.
    const fs::path out = scratch.work() / ("out-" + std::to_string(&c - kCases));
    mark(c.marked);
    s.ZIPDESTDIR = out.string();
    // Folders are kept so that notes.txt and sub/notes.txt land apart; by base name alone they
    // would be one file.
    s.USEFOLDERNAMES = true;
    ASSERT_TRUE(ExtractMembers(s));
    std::set<std::string> written;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(out))
      if (e.is_regular_file()) written.insert(fs::relative(e.path(), out).string());
    EXPECT_EQ(written, std::set<std::string>(c.marked.begin(), c.marked.end()));
    // Each member holds its own name, so a file with the right name but another member's data is
    // caught as well.
    for (const std::string& m : c.marked) EXPECT_EQ(readFile(out / m), "member " + m);

    // The damaged member is never among the tested ones unless it is marked.
    mark(c.marked);
    host.expectMessage("No errors were found in the tested files.", ov::ui::BUTTON::Ok);
    EXPECT_TRUE(TestMembers(s));
  }

  // Marked with it, the damaged member fails the test; a typed wildcard is still a pattern.
  ScriptedHost host;
  makeArchive();
  mark({"notes.txt", "bad.txt"});
  host.expectMessage("", ov::ui::BUTTON::Ok);
  EXPECT_TRUE(TestMembers(s));
  // The first case showed that notes.txt alone tests without error, so the CRC error comes from
  // bad.txt.
  EXPECT_EQ(host.messages().back().title, "Error " + std::to_string(zip::code::CrcError));
  // Typed, the same text is a pattern and takes a*b.txt, axb.txt, a?b.txt and ayb.txt, four of the
  // eight members; marked, it took only itself.
  confirmSelection(s, SelectionChoice::Wildcard, "a?b.txt");
  ASSERT_TRUE(DeleteMembers(s));
  EXPECT_EQ(zipNames("m.zip"),
            (std::set<std::string>{"notes.txt", "NOTES.TXT", "sub/notes.txt", "bad.txt"}));
}

// What the Wildcard box holds: a name without "*" or "?" is the one member of exactly that name
// (notes.txt is neither NOTES.TXT nor sub/notes.txt), blanks included; a typed pattern matches
// with case. Delete removes, and Extract writes, exactly those members.
TEST_F(ArchiveTest, TheWildcardBoxTakesANameAsOneMemberAndAPatternWithCase) {
  const std::set<std::string> all = {"notes.txt", "NOTES.TXT", "sub/notes.txt", "a*b.txt", "axb.txt",
                                     "my notes.txt", "notes", "x[1].txt", "in:box.txt"};
  struct Case {
    const char* typed;
    std::set<std::string> found;
  };
  // Blanks around a name are dropped and blanks inside it kept; quotes allow several names in one
  // entry. Brackets and a colon stand for themselves. A pattern without a folder also reaches into
  // folders, so notes.* finds sub/notes.txt, though the plain name notes.txt does not. A typed
  // a*b.txt is a pattern even though a member has that very name.
  const Case kCases[] = {
      {"notes.txt", {"notes.txt"}},
      {"NOTES.TXT", {"NOTES.TXT"}},
      {"sub/notes.txt", {"sub/notes.txt"}},
      {"my notes.txt", {"my notes.txt"}},
      {"  my notes.txt  ", {"my notes.txt"}},
      {"\"my notes.txt\" notes", {"my notes.txt", "notes"}},
      {"x[1].txt", {"x[1].txt"}},
      {"in:box.txt", {"in:box.txt"}},
      {"*.TXT", {"NOTES.TXT"}},
      {"notes.*", {"notes.txt", "sub/notes.txt"}},
      {"a*b.txt", {"a*b.txt", "axb.txt"}},
      {"Notes.txt", {}},
  };
  int n = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.typed);
    ScriptedHost host;
    if (c.found.empty()) host.expectMessage("", ov::ui::BUTTON::Ok);
    std::set<std::string> kept;
    // set_difference needs both ranges in the same sorted order, which std::set provides.
    std::set_difference(all.begin(), all.end(), c.found.begin(), c.found.end(), std::inserter(kept, kept.end()));
    const fs::path archive = scratch.work() / ("w" + std::to_string(++n) + ".zip");
    std::string py = "import zipfile\nz = zipfile.ZipFile('" + archive.string() + "', 'w')\n";
    for (const std::string& m : all) py += "z.writestr('" + m + "', 'member " + m + "')\n";
    writeFile(scratch.work() / "make.py", py + "z.close()\n");
    int status = -1;
    ASSERT_EQ(run("/usr/bin/python3 make.py", &status), "");
    ASSERT_EQ(status, 0);
    s.ZIPARCHIVENAME = archive.string();
    ASSERT_TRUE(DisplayArchive(s));

    const fs::path out = scratch.work() / ("out-w" + std::to_string(n));
    confirmSelection(s, SelectionChoice::Wildcard, c.typed);
    s.ZIPDESTDIR = out.string();
    s.USEFOLDERNAMES = true;
    ASSERT_TRUE(ExtractMembers(s));
    std::set<std::string> written;
    // When nothing matched, the folder may not have been made, and a directory iterator throws on
    // a missing one.
    if (fs::exists(out))
      for (const fs::directory_entry& e : fs::recursive_directory_iterator(out))
        if (e.is_regular_file()) written.insert(fs::relative(e.path(), out).string());
    EXPECT_EQ(written, c.found);

    // Extract and Delete each show a box of their own when nothing matches, so a second one is
    // queued here.
    if (c.found.empty()) host.expectMessage("", ov::ui::BUTTON::Ok);
    confirmSelection(s, SelectionChoice::Wildcard, c.typed);
    // The answer is true even for the entry that matches nothing; the archive then keeps all its
    // members.
    EXPECT_TRUE(DeleteMembers(s));
    EXPECT_EQ(zipNames(archive), kept);
  }
}

// Files chosen in the Add dialog are names too: a*b.txt adds that file, not axb.txt or AXB.TXT
// beside it.
TEST_F(ArchiveTest, AddTakesTheChosenFilesByName) {
  ScriptedHost host;
  for (const char* n : {"a*b.txt", "axb.txt", "AXB.TXT", "a?b.txt"}) writeFile(scratch.work() / "in" / n, n);
  s.ZIPARCHIVENAME = (scratch.work() / "c.zip").string();
  s.PATHINFORMATIONSWITCH = 1;
  // Read as a pattern, either name would also take axb.txt, so the exact pair in the archive shows
  // that they were taken literally.
  s.FILESPEC = {(scratch.work() / "in" / "a*b.txt").string(), (scratch.work() / "in" / "a?b.txt").string()};
  ASSERT_TRUE(AddFiles(s, false, false));
  EXPECT_EQ(zipNames("c.zip"), (std::set<std::string>{"a*b.txt", "a?b.txt"}));
  // The backslash keeps unzip from treating the star as a pattern. Each file was written with its
  // own name as its text, so the output shows whose data was added.
  EXPECT_EQ(run("unzip -p c.zip 'a\\*b.txt'"), "a*b.txt");
}

TEST_F(ArchiveTest, FailuresShowTheErrorTextAndEmptyArchivesDoNothing) {
  ScriptedHost host;
  writeFile(scratch.work() / "f.txt", "some text");
  s.ZIPARCHIVENAME = "e.zip";
  // The archive does not exist yet and the list is empty, so the three operations have nothing to
  // work on: they answer false, and no box is expected.
  EXPECT_FALSE(DeleteMembers(s));
  EXPECT_FALSE(TestMembers(s));
  EXPECT_FALSE(ExtractMembers(s));

  // Multiple volumes of a self-extracting archive are refused with their text under "Error -157".
  s.ZIPARCHIVENAME = "e.exe";
  s.CREATEMULTIPLEVOLUME = true;
  s.FILESPEC = {"f.txt"};
  host.expectMessage("Cannot support multiple volumes on this device.", ov::ui::BUTTON::Ok);
  // True although the add was refused: the refusal is told by the box, whose title carries the
  // error number.
  EXPECT_TRUE(AddFiles(s, false, false));
  EXPECT_EQ(host.messages().back().title, "Error -157");
  // The state lasts for the whole test, so the setting is taken back before the adds that follow.
  s.CREATEMULTIPLEVOLUME = false;
  s.ZIPARCHIVENAME = "e.zip";

  // A bad date limit asks; No leaves the archive alone.
  s.FILESPEC = {"f.txt"};
  // Neither 13 and 45 nor 45 and 13 can be a month and a day, so the date is wrong in whatever
  // order it is read.
  s.BEFOREDATE = "13452021";
  host.expectMessage("Date specification error. Process anyway?", ov::ui::BUTTON::No);
  EXPECT_FALSE(AddFiles(s, false, false));
  EXPECT_FALSE(fs::exists(scratch.work() / "e.zip"));

  // Encrypted add with the password confirmed; a test with the wrong password shows -61.
  s.ENCRYPTDATA = true;
  // The add encrypts with the password given to the library here, while the test further down is
  // given its password in ZIPPASSWORD.
  zip::LSZIP_PASSWORD("pw");
  s.FILESPEC = {"f.txt"};
  ASSERT_TRUE(AddFiles(s, false, true));
  int status = -1;
  // A separate program opens the archive, so the encryption is not judged by the same code that
  // wrote it.
  run("unzip -t -P pw e.zip", &status);
  EXPECT_EQ(status, 0);
  s.ZIPPASSWORD = "wrong";
  confirmSelection(s, SelectionChoice::All, "");
  host.expectMessage("Bad or missing decryption key.", ov::ui::BUTTON::Ok);
  EXPECT_TRUE(TestMembers(s));

  // Two empty entries are equal, yet they count as Empty: equality alone does not make a password
  // accepted.
  EXPECT_EQ(checkPasswords("", ""), PasswordCheck::Empty);
  EXPECT_EQ(checkPasswords("a", "b"), PasswordCheck::Different);
  EXPECT_EQ(checkPasswords("a", "a"), PasswordCheck::Accepted);
}

TEST_F(ArchiveTest, ArchiveCommentNowOrWithTheNextAdd) {
  ScriptedHost host;
  writeFile(scratch.work() / "f.txt", "x");
  s.ZIPARCHIVENAME = "c.zip";
  s.FILESPEC = {"f.txt"};
  ASSERT_TRUE(AddFiles(s, false, false));
  s.ARCHIVECOMMENT = "written now";
  ASSERT_TRUE(SaveCommentNow(s));
  EXPECT_NE(run("unzip -z c.zip").find("written now"), std::string::npos);

  s.ARCHIVECOMMENT = "written later";
  SaveCommentLater(s);
  // SaveCommentLater leaves the archive alone, so the comment on disk is still the earlier one.
  EXPECT_NE(run("unzip -z c.zip").find("written now"), std::string::npos);
  // The file is already in the archive; it is added again only so that there is an add to carry
  // the waiting comment.
  s.FILESPEC = {"f.txt"};
  ASSERT_TRUE(AddFiles(s, false, false));
  EXPECT_NE(run("unzip -z c.zip").find("written later"), std::string::npos);
  // The comment is still in the state after the add, so it can be shown or edited further.
  EXPECT_EQ(s.ARCHIVECOMMENT, "written later");
}

}  // namespace

namespace {

// Archives 7-Zip made: AES members list with their method and extract with the password; a
// Deflate64 member is named in the error box, and the others still come out.
TEST_F(ArchiveTest, SevenZipArchivesExtractOrNameTheMemberThatCannotBeRead) {
  ScriptedHost host;
  std::string text;
  // Numbered lines up to 100000 bytes are long and regular enough to be worth compressing; the
  // four bytes of tiny.txt are not, which gives the second archive a member that can be read.
  for (int i = 0; text.size() < 100000; ++i) text += "line " + std::to_string(i) + "\n";
  writeFile(scratch.work() / "src" / "text.txt", text);
  writeFile(scratch.work() / "src" / "tiny.txt", "tiny");
  int status = -1;
  std::string out = run("cd src && 7zz a -tzip -mem=AES256 -pPASS ../aes.zip text.txt tiny.txt && "
                        "7zz a -tzip -mm=Deflate64 ../d64.zip text.txt tiny.txt", &status);
  ASSERT_EQ(status, 0) << out;

  s.ZIPARCHIVENAME = "aes.zip";
  ASSERT_TRUE(DisplayArchive(s));
  ASSERT_NE(row("text.txt"), nullptr);
  // An AES member carries method 99 in its header and its real method in an extra field; the list
  // shows the real one.
  EXPECT_EQ(row("text.txt")->method, "DeflatedN");
  s.ZIPPASSWORD = "PASS";
  s.ZIPDESTDIR = (scratch.work() / "aes").string();
  s.OVERWRITEEXISTINGFILES = 1;
  confirmSelection(s, SelectionChoice::All, "");
  EXPECT_TRUE(ExtractMembers(s));
  EXPECT_EQ(readFile(scratch.work() / "aes" / "text.txt"), text);
  EXPECT_EQ(readFile(scratch.work() / "aes" / "tiny.txt"), "tiny");

  s.ZIPARCHIVENAME = "d64.zip";
  ASSERT_TRUE(DisplayArchive(s));
  // The list has no name for method 9, so the member's method is told only by the error box on
  // extraction.
  EXPECT_EQ(row("text.txt")->method, "Undefined");
  s.ZIPDESTDIR = (scratch.work() / "d64").string();
  confirmSelection(s, SelectionChoice::All, "");
  host.expectMessage("text.txt: it is compressed with Deflate64 (method 9), which is not supported", ov::ui::BUTTON::Ok);
  EXPECT_TRUE(ExtractMembers(s));
  EXPECT_EQ(host.messages().back().title, "Error -20");
  // The same box holds the line naming the member and the general text for error -20.
  EXPECT_NE(host.messages().back().text.find("Compression method or encryption not supported."), std::string::npos);
  // One unreadable member does not stop the others, and no partial file is left in its place.
  EXPECT_EQ(readFile(scratch.work() / "d64" / "tiny.txt"), "tiny");
  EXPECT_FALSE(fs::exists(scratch.work() / "d64" / "text.txt"));
}

}  // namespace
