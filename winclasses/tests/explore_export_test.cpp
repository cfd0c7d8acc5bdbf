// The explorer list's exports: HTML and comma-separated files compared with the expected text
// (an empty list, escaping, quoting, long rows), the text file read back by Python's csv module
// and by ov_impex's reader, and the exports run from the list's events with the file dialog,
// the progress window and the shell.
#include "winclasses/explore_export.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <utility>
#include <fstream>
#include <sstream>

#include "impex/csv.h"
#include "platform/rt/testing/file_size_limit.h"
#include "platform/ui/testing/driver.h"
#include "platform/ui/testing/scripted_host.h"
#include "winclasses/tests/explore_fixture.h"

using namespace ov::winclasses;
using namespace ov::winclasses::test;
using ov::ui::test::ScriptedHost;

namespace {

// Reads the bytes unchanged, so \r\n line ends stay visible to the comparisons. A file that cannot
// be opened gives an empty string.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Makes a row source from a fixed table: each call hands out the next row, and false means the
// end. The position sits behind a shared pointer, so copies of the function go on from the same
// row. A source can be read only once, so each export needs a new one.
ExportRows rowsOf(std::vector<std::vector<std::string>> rows) {
  auto at = std::make_shared<size_t>(0);
  return [rows = std::move(rows), at](std::vector<std::string>& out) {
    // At the end the output row is left untouched; only the false result tells the caller to stop.
    if (*at >= rows.size()) return false;
    out = rows[(*at)++];
    return true;
  };
}

// The page frame for the title T, which appears both in the title tag and in the heading. It is
// compared byte for byte, so a change of any attribute in the writer has to be made here too.
const char* const kHtmlHead =
    "<html><head><meta charset=\"utf-8\"><title>T</title></head><body bgcolor=\"#FFFFFF\"><div align=\"left\"><font face=\"Arial\">\r\n"
    "<H1 align=\"center\">T</H1><P>\r\n"
    "<table border=\"1\" style=\"border-collapse: collapse\" bordercolor=\"#000080\" width=\"100\" id=\"AutoNumber1\" "
    "cellpadding=\"2\">\r\n";
const char* const kHtmlTail = "</table>\r\n</font></div></body></html>\r\n";

TEST(ExploreExport, EmptyListsGiveTheSkeletonAndZeroRecords) {
  TempDir dir;
  // Starts at -1 so that the 0 checked below must have been stored by the writer.
  int written = -1;
  ASSERT_EQ(writeHtmlExport(dir.file("x.htm"), "T", {"Name", ""}, true, rowsOf({}), written), ov::rt::Err::None);
  EXPECT_EQ(written, 0);
  // An empty column name still gets a cell, filled with &nbsp.
  EXPECT_EQ(readFile(dir.file("x.htm")),
            std::string(kHtmlHead) +
                "<tr><td bgcolor=\"#FFFF99\"><b><font face=\"Arial\" size=\"2\">Name</font></b></td> "
                "<td bgcolor=\"#FFFF99\"><b><font face=\"Arial\" size=\"2\">&nbsp</font></b></td> </tr>\r\n" +
                kHtmlTail);
  ASSERT_EQ(writeCsvExport(dir.file("x.csv"), ",", {"Name", "City"}, true, rowsOf({}), written), ov::rt::Err::None);
  // The count stands in front of the rows, padded to seven digits, although a row source tells its
  // length only by running out.
  EXPECT_EQ(readFile(dir.file("x.csv")), "# Records=0000000\r\nName,City\r\n");
  ASSERT_EQ(writeCsvExport(dir.file("y.csv"), ",", {"Name"}, false, rowsOf({}), written), ov::rt::Err::None);
  EXPECT_EQ(readFile(dir.file("y.csv")), "# Records=0000000\r\n") << "no header line";
}

// Values and title go through the same escaping of &, <, > and quotes. A value of blanks only
// counts as empty and is shown as &nbsp.
TEST(ExploreExport, HtmlEscapesTitleHeadersAndValues) {
  TempDir dir;
  int written = 0;
  ASSERT_EQ(writeHtmlExport(dir.file("x.htm"), "Mine & yours <b>", {"a<b"},
                            false, rowsOf({{"say \"hi\" & <b>bye</b>"}, {"   "}}), written),
            ov::rt::Err::None);
  EXPECT_EQ(written, 2);
  std::string html = readFile(dir.file("x.htm"));
  EXPECT_NE(html.find("<title>Mine &amp; yours &lt;b&gt;</title>"), std::string::npos);
  EXPECT_NE(html.find(">say &quot;hi&quot; &amp; &lt;b&gt;bye&lt;/b&gt;</font></td>"), std::string::npos);
  EXPECT_NE(html.find("size=\"2\">&nbsp</font></td></tr>"), std::string::npos) << "a blank cell";
  EXPECT_EQ(html.find("a&lt;b"), std::string::npos) << "no header line";
}

TEST(ExploreExport, LongHtmlRowsGoOnInANewLine) {
  TempDir dir;
  int written = 0;
  // Twelve values of 200 characters make 2400 before any tags.
  std::vector<std::string> row(12, std::string(200, 'x'));
  ASSERT_EQ(writeHtmlExport(dir.file("x.htm"), "T", {}, false, rowsOf({row}), written), ov::rt::Err::None);
  std::string html = readFile(dir.file("x.htm"));
  size_t lines = 0, longest = 0, at = 0;
  // Measures each line without its \r\n and steps over the two characters to the next one.
  for (size_t nl; (nl = html.find("\r\n", at)) != std::string::npos; at = nl + 2) {
    ++lines;
    longest = std::max(longest, nl - at);
  }
  // A line may pass the limit by one value, because a value that has been started is finished
  // before the break.
  EXPECT_LE(longest, kExportHtmlLineMax + 200);
  // The page takes six lines when the row fills just one: three of the head, the row, and two of
  // the tail. More than six therefore means that the row itself was broken.
  EXPECT_GT(lines, 6u) << "the row was broken into lines";
  std::string joined;
  for (char c : html)
    if (c != '\r' && c != '\n') joined += c;
  EXPECT_NE(joined.find("size=\"2\">" + std::string(200, 'x') + "</font></td><td"), std::string::npos)
      << "a value is never split";
}

// A field is quoted only when it has to be: for the separator, a double quote, a line break or a
// blank at the start. Inside the quotes each double quote is written twice, so 5\" disk becomes
// \"5\"\" disk\".
TEST(ExploreExport, CsvFieldsAreQuotedTheStandardWay) {
  struct Case {
    const char* name;
    const char* value;
    const char* want;
  };
  const Case kCases[] = {
      {"plain", "Lee", "Lee"},
      {"empty", "", ""},
      {"with the separator", "Lee, Ann", "\"Lee, Ann\""},
      {"with a quote", "5\" disk", "\"5\"\" disk\""},
      {"with both", "a,\"b\"", "\"a,\"\"b\"\"\""},
      {"single quotes are data", "'x'", "'x'"},
      {"a line break", "a\nb", "\"a\nb\""},
      {"a blank at the start", " x", "\" x\""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(csvField(c.value, ","), c.want);
  }
  // What needs quoting depends on the separator in use: with a semicolon, a comma is plain text.
  EXPECT_EQ(csvField("a;b", ";"), "\"a;b\"");
  EXPECT_EQ(csvField("a,b", ";"), "a,b");
}

// Shared by both read-back tests. Empty fields at the start and in the middle of a row show that
// positions are kept, and none of the values contains the | that the Python script prints between
// fields.
const std::vector<std::vector<std::string>> kTricky = {
    {"Lee, Ann", "5\" disk", "plain"},
    {"", "He said \"hi, there\"", "'quoted'"},
    {"x", "", "a & <b>"},
};

// Has a CSV reader from outside this code base parse the file, so that a mistake in the quoting
// rules cannot hide in a reader that shares it.
TEST(ExploreExport, CsvReadsBackWithPythonsReader) {
  TempDir dir;
  int written = 0;
  ASSERT_EQ(writeCsvExport(dir.file("x.csv"), ",", {"Name, full", "Size", "Note"}, true, rowsOf(kTricky), written),
            ov::rt::Err::None);
  EXPECT_EQ(written, 3);
  std::string script = dir.file("read.py");
  {
    // The inner block closes the stream, which puts the script on disk before Python is started.
    std::ofstream s(script);
    // newline='' keeps Python from changing the line ends. The count line is split off first, as
    // it is no CSV record; the rest goes to the reader with its line ends.
    s << "import csv, sys\n"
         "with open(sys.argv[1], newline='') as f:\n"
         "    lines = f.read().split('\\r\\n', 1)\n"
         "    print(lines[0])\n"
         "    for row in csv.reader(lines[1].splitlines(True)):\n"
         "        print('|'.join(row))\n";
  }
  std::string cmd = "/usr/bin/python3 " + script + " " + dir.file("x.csv");
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[512];
  while (fgets(buf, sizeof buf, p)) out += buf;
  // pclose waits for the script and returns its status. If it is not 0, the output read so far is
  // shown.
  ASSERT_EQ(pclose(p), 0) << out;
  EXPECT_EQ(out,
            "# Records=0000003\n"
            "Name, full|Size|Note\n"
            "Lee, Ann|5\" disk|plain\n"
            "|He said \"hi, there\"|'quoted'\n"
            "x||a & <b>\n");
}

// The same rows through the import side. The file has no header line here, so the data starts
// right after the count line, which the reader returns as a record of its own.
TEST(ExploreExport, CsvReadsBackWithTheImportReader) {
  TempDir dir;
  int written = 0;
  ASSERT_EQ(writeCsvExport(dir.file("x.csv"), ",", {"A", "B", "C"}, false, rowsOf(kTricky), written),
            ov::rt::Err::None);
  std::string text = readFile(dir.file("x.csv"));
  ov::impex::CsvReader reader(text);
  ov::impex::CsvRecord rec;
  ASSERT_EQ(reader.next(rec), ov::impex::CsvReader::Result::Record);  // the count line
  for (const auto& row : kTricky) {
    ASSERT_EQ(reader.next(rec), ov::impex::CsvReader::Result::Record) << reader.error();
    // Must stop the test on a mismatch, since the loop below indexes the fields by the row's size.
    ASSERT_EQ(rec.fields.size(), row.size());
    for (size_t i = 0; i < row.size(); ++i) EXPECT_EQ(rec.fields[i].text, row[i]);
  }
  // The line end after the last row must not be read as one more, empty record.
  EXPECT_EQ(reader.next(rec), ov::impex::CsvReader::Result::End);
}

TEST(ExploreExport, AFileThatCannotBeWrittenIsReportedAndLeftAlone) {
  TempDir dir;
  int written = 0;
  // The folders in this path do not exist, and the writer reports that instead of creating them.
  EXPECT_NE(writeCsvExport(dir.file("no/such/folder/x.csv"), ",", {}, true, rowsOf({}), written), ov::rt::Err::None);
  // A folder of that name cannot be replaced: the export fails and leaves no file behind.
  std::filesystem::create_directories(dir.file("taken.csv"));
  EXPECT_NE(writeCsvExport(dir.file("taken.csv"), ",", {}, true, rowsOf({{"a"}}), written), ov::rt::Err::None);
  EXPECT_TRUE(std::filesystem::is_directory(dir.file("taken.csv")));
  // Only the folder made above may be found. The check has to come before the next step, which
  // puts more files beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), std::filesystem::directory_iterator()), 1)
      << "no temporary file stays";
  // A file of the user's that only looks like a temporary beside the target is left alone.
  std::ofstream(dir.file("list.csv.tmp~")) << "mine";
  // This export succeeds, and the user's file next to it must still hold its own content
  // afterwards.
  ASSERT_EQ(writeCsvExport(dir.file("list.csv"), ",", {}, true, rowsOf({{"a"}}), written), ov::rt::Err::None);
  std::ifstream mine(dir.file("list.csv.tmp~"));
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(mine), {}), "mine");
}

// An export that does not fit (the file size limit stands in for a full disk) stops at the row
// that failed and says why; the file it would have replaced keeps its content and nothing is left
// beside it.
TEST(ExploreExport, AnExportThatDoesNotFitLeavesTheFileAsItWasAndSaysWhy) {
  TempDir dir;
  const std::string target = dir.file("list.out");
  std::ofstream(target) << "mine";
  // 5000 rows of 100 characters and a line end come to about 510,000 bytes. The limit of 65,536 is
  // reached after some 640 text rows, well before the end.
  std::vector<std::vector<std::string>> many(5000, std::vector<std::string>{std::string(100, 'x')});
  using Writer = std::function<ov::rt::Err(int&, std::string*)>;
  // Each lambda makes its row source anew from the same table. Both write to the same target, so
  // the second run also relies on the first having left it intact.
  const std::pair<const char*, Writer> writers[] = {
      {"text", [&](int& n, std::string* why) { return writeCsvExport(target, ",", {"A"}, true, rowsOf(many), n, {}, why); }},
      {"HTML", [&](int& n, std::string* why) { return writeHtmlExport(target, "T", {"A"}, true, rowsOf(many), n, {}, why); }},
  };
  for (const auto& [kind, write] : writers) {
    SCOPED_TRACE(kind);
    // Set only after the target has its first content, and lifted as soon as the writer returns,
    // so the limit covers nothing but the export.
    ov::testing::FileSizeLimit limit(64 * 1024);
    ASSERT_TRUE(limit.set());
    int written = 0;
    std::string why;
    const ov::rt::Err err = write(written, &why);
    limit.lift();
    EXPECT_NE(err, ov::rt::Err::None);
    EXPECT_LT(written, 5000) << "the rows after the failure are not written in vain";
    // EFBIG is the system's error for a write past the file size limit. The message has to pass on
    // that reason along with the path.
    EXPECT_EQ(why, "Cannot write " + target + ": " + std::strerror(EFBIG));
    EXPECT_EQ(readFile(target), "mine");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), std::filesystem::directory_iterator()), 1)
        << "no temporary file stays";
  }
}

// A value is exported whole, however long (a memo column, a long path).
TEST(ExploreExport, LongValuesAreExportedWhole) {
  TempDir dir;
  int written = 0;
  // The ü is more than one byte in UTF-8 and sits behind 300 characters, so a cut by length or in
  // the middle of a character would show.
  const std::string longValue = std::string(300, 'v') + "ü" + std::string(700, 'w');
  ASSERT_EQ(writeCsvExport(dir.file("x.csv"), ";", {}, false, rowsOf({{"a", longValue}}), written), ov::rt::Err::None);
  EXPECT_EQ(readFile(dir.file("x.csv")), "# Records=0000001\r\na;" + longValue + "\r\n");
  ASSERT_EQ(writeHtmlExport(dir.file("x.htm"), "T", {}, false, rowsOf({{longValue}}), written), ov::rt::Err::None);
  // The angle brackets on both sides make sure that the cell holds the value and nothing else.
  EXPECT_NE(readFile(dir.file("x.htm")).find(">" + longValue + "<"), std::string::npos);
}

// An export onto a symbolic link writes the file the link leads to, and the link stays; onto a
// named pipe it writes into the pipe, which stays a pipe; a pipe nobody reads is refused with
// the reason. Both writers, as the list's Export HTML and Export ASCII use them.
TEST(ExploreExport, ExportsWriteThroughLinksAndIntoNamedPipes) {
  TempDir dir;
  using Writer = std::function<ov::rt::Err(const std::string&, int&, std::string*)>;
  const std::pair<const char*, Writer> writers[] = {
      {"text", [](const std::string& path, int& n, std::string* why) { return writeCsvExport(path, ",", {"A"}, true, rowsOf({{"a"}}), n, {}, why); }},
      {"HTML", [](const std::string& path, int& n, std::string* why) { return writeHtmlExport(path, "T", {"A"}, true, rowsOf({{"a"}}), n, {}, why); }},
  };
  std::filesystem::create_directories(dir.file("real"));
  // Made once and used by both writers, so the first export must leave it a pipe for the second.
  ASSERT_EQ(::mkfifo(dir.file("pipe").c_str(), 0600), 0);
  for (const auto& [kind, write] : writers) {
    SCOPED_TRACE(kind);
    const std::string real = dir.file("real") + "/list." + kind;
    // The temporary stream closes at the end of the statement, so the old content is in the file
    // before the export starts.
    std::ofstream(real) << "old";
    const std::string link = dir.file("link");
    ASSERT_EQ(::symlink(real.c_str(), link.c_str()), 0);
    int written = 0;
    std::string why;
    ASSERT_EQ(write(link, written, &why), ov::rt::Err::None) << why;
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    const std::string exported = readFile(real);
    EXPECT_NE(exported.find('a'), std::string::npos) << exported;
    EXPECT_NE(exported, "old");
    // Removes the link, not the file it leads to. Without this, symlink would fail in the second
    // round because the name is taken.
    std::filesystem::remove(link);

    // O_NONBLOCK lets the open return although nobody writes yet, and keeps the reads below from
    // waiting.
    const int reader = ::open(dir.file("pipe").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    // Nothing is read until the writer has returned, so the export has to fit into the pipe's
    // buffer; one short row does.
    ASSERT_EQ(write(dir.file("pipe"), written, &why), ov::rt::Err::None) << why;
    std::string piped;
    char buf[4096];
    // Ends at 0, when the writer has closed its end and the pipe is empty, or at an error.
    for (ssize_t n; (n = ::read(reader, buf, sizeof buf)) > 0;) piped.append(buf, static_cast<size_t>(n));
    ::close(reader);
    EXPECT_EQ(piped, exported) << "the pipe gets what the file got";
    EXPECT_TRUE(std::filesystem::is_fifo(dir.file("pipe")));

    // The reader was closed just above, so the pipe now has no reader, and the writer must refuse
    // instead of waiting for one.
    EXPECT_NE(write(dir.file("pipe"), written, &why), ov::rt::Err::None);
    EXPECT_EQ(why, "Cannot write " + dir.file("pipe") + ": no program reads from this named pipe");
    EXPECT_TRUE(std::filesystem::is_fifo(dir.file("pipe")));
  }
  // The two entries are the folder real and the pipe; the links were removed in the loop.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), std::filesystem::directory_iterator()), 2)
      << "no temporary file stays";
}

// An export stopped by its progress (the user's Cancel) leaves the file of that name as it was,
// HTML and text alike, and no temporary beside it.
TEST(ExploreExport, AStoppedExportLeavesTheFileAsItWas) {
  TempDir dir;
  const std::string target = dir.file("list.out");
  std::ofstream(target) << "mine";
  using Writer = std::function<ov::rt::Err(const ExportRows&, int&, const ExportProgress&)>;
  const std::pair<const char*, Writer> writers[] = {
      {"text", [&](const ExportRows& r, int& n, const ExportProgress& p) { return writeCsvExport(target, ",", {"A"}, true, r, n, p); }},
      {"HTML", [&](const ExportRows& r, int& n, const ExportProgress& p) { return writeHtmlExport(target, "T", {"A"}, true, r, n, p); }},
  };
  for (const auto& [kind, write] : writers) {
    SCOPED_TRACE(kind);
    int written = 0;
    // The progress is asked after each row with the number written so far. It agrees after row 1
    // and refuses after row 2, so the third row is not written.
    EXPECT_NE(write(rowsOf({{"a"}, {"b"}, {"c"}}), written, [](int rows) { return rows < 2; }), ov::rt::Err::None);
    EXPECT_EQ(written, 2);
    std::ifstream in(target);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "mine");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), std::filesystem::directory_iterator()), 1)
        << "no temporary file stays";
  }
}

// The exports from the list's events: the file dialog, the rows in the list's present order and
// columns, and the shell opening the file.
TEST(ExploreExport, ExportsRunFromTheListEvents) {
  (void)ov::ui::test::application();
  TempDir dir;
  ScriptedHost host;
  // The moving bit is needed for the MoveRight below; without it the columns would stay in their
  // first order.
  ExploreWindow w(dir.file("POSITION.INI"), ExploreMask::Moving);
  w.setUp();
  w.explorer.BrowseHeader = true;
  w.explorer.ShellExecute = true;
  w.explorer.Separator = ",";
  std::vector<std::string> opened;
  // Stands in for the shell and records the file names. As with the Windows ShellExecute, a result
  // above 32 such as 42 means success.
  w.explorer.shellOpen = [&](const std::string& f) {
    opened.push_back(f);
    return 42;
  };
  w.people.GET(1);
  // The comma makes the text export quote this value, while the HTML export must show it unquoted.
  w.people.buf.City = "Berlin, Mitte";
  w.people.PUT();
  w.explorer.CurrentCol = 1;
  // With the columns moved, the files below show that an export follows the order on the screen
  // and not that of the record.
  w.explorer.HandleMyEvents(ExploreEvent::MoveRight);  // City, Name, Born

  // Answers the dialog that the next event opens, so it has to be registered first.
  host.expectFile("Select ASCII Export File", {dir.file("people.csv")});
  w.explorer.HandleMyEvents(ExploreEvent::ExportAscii);
  EXPECT_EQ(readFile(dir.file("people.csv")),
            "# Records=0000003\r\nCity,Name,Born\r\n\"Berlin, Mitte\",Carol,1970\r\nParis,alice,1985\r\n"
            "Berlin,Bob,1960\r\n");
  EXPECT_EQ(w.explorer.AsciiFileName, dir.file("people.csv")) << "kept for the next export";

  host.expectFile("Select HTML Export File", {dir.file("people.htm")});
  w.explorer.HandleMyEvents(ExploreEvent::ExportHtml);
  std::string html = readFile(dir.file("people.htm"));
  EXPECT_EQ(html.rfind("<html><head><meta charset=\"utf-8\"><title>People</title>", 0), 0u)
      << "a browser reads the names as the UTF-8 they are";
  EXPECT_NE(html.find(">Berlin, Mitte</font></td><td"), std::string::npos);
  EXPECT_EQ(opened, (std::vector<std::string>{dir.file("people.csv"), dir.file("people.htm")}));

  // A column whose picture shows less of a text than it holds exports the text whole; a number's
  // picture still makes its form.
  std::string format = w.list->formatString();
  int narrowed = 0;
  // Narrows both text columns from 20 characters to 4. City and Name hold longer texts, such as
  // the 13 characters of \"Berlin, Mitte\", so an export made from the displayed text would be
  // cut.
  for (size_t at = 0; (at = format.find("@s20", at)) != std::string::npos; ++narrowed) format.replace(at, 4, "@s4");
  // Makes sure that both columns were really narrowed; otherwise the comparison below would prove
  // nothing.
  ASSERT_EQ(narrowed, 2) << format;
  ASSERT_TRUE(w.list->setFormat(format));
  host.expectFile("Select ASCII Export File", {dir.file("narrow.csv")});
  w.explorer.HandleMyEvents(ExploreEvent::ExportAscii);
  EXPECT_EQ(readFile(dir.file("narrow.csv")),
            "# Records=0000003\r\nCity,Name,Born\r\n\"Berlin, Mitte\",Carol,1970\r\nParis,alice,1985\r\n"
            "Berlin,Bob,1960\r\n");
  host.expectFile("Select HTML Export File", {dir.file("narrow.htm")});
  w.explorer.HandleMyEvents(ExploreEvent::ExportHtml);
  EXPECT_NE(readFile(dir.file("narrow.htm")).find(">Berlin, Mitte</font></td><td"), std::string::npos);

  // Cancelling the dialog writes nothing; a shell failure is reported.
  host.expectFile("Select HTML Export File", {});
  w.explorer.HandleMyEvents(ExploreEvent::ExportHtml);
  // 31 is below the success range, so the explorer has to show the message expected below.
  w.explorer.shellOpen = [](const std::string&) { return 31; };
  host.expectFile("Select ASCII Export File", {dir.file("again.csv")});
  host.expectMessage("No program is set to open .csv files (xdg-mime).\nThe export is "
                     "saved as " + dir.file("again.csv") + ".",
                     ov::ui::BUTTON::Ok);
  w.explorer.HandleMyEvents(ExploreEvent::ExportAscii);
  // The failure concerns only the opening; the file was complete before and stays.
  EXPECT_TRUE(std::filesystem::exists(dir.file("again.csv")));
  // Two exports with the wide columns and two with the narrow ones. The cancelled one never
  // reached the shell, and the last went to the replacement that records nothing.
  EXPECT_EQ(opened.size(), 4u);
}

}  // namespace
