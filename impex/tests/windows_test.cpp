// The program's windows driven as a user would: export with OK at once, import of that file.
#include "impex/windows.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QListWidget>
#include <QTimer>
#include <QtTest/QTest>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>

#include "datalib/files.h"
#include "datalib/tests/data_folder.h"
#include "platform/rt/command_line.h"
#include "platform/rt/date_time.h"
#include "platform/rt/picture.h"
#include "platform/rt/process.h"
#include "platform/rt/testing/file_size_limit.h"
#include "platform/ui/event.h"
#include "platform/ui/host.h"
#include "platform/ui/window.h"
#include "platform/ui/list_control.h"
#include "platform/ui/testing/driver.h"
#include "platform/ui/testing/list_driver.h"
#include "platform/ui/testing/scripted_host.h"

namespace ov::impex {
namespace {

using files::testing::DataFolder;
using files::testing::openOrCreate;
using ui::test::Driver;
using ui::test::runScript;
using ui::test::ScriptedHost;

std::string readAll(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// To-do items "task 0" ... "task <count - 1>", each with `notes` bytes of notes.
void addTodos(int count, size_t notes) {
  ASSERT_EQ(openOrCreate(files::TODO), rt::Err::None);
  for (int i = 0; i < count; ++i) {
    files::TODO.clear();
    files::TDO.ToDo = "task " + std::to_string(i);
    files::TDO.Notes = std::string(notes, 'n');
    ASSERT_EQ(files::TODO.add(), rt::Err::None) << "record " << i << ": " << rt::FILEERROR();
  }
  ASSERT_EQ(files::TODO.close(), rt::Err::None);
}

// The stored to-do items in file order, each as `row` makes it from the record buffer.
std::vector<std::string> storedTodos(const std::function<std::string()>& row) {
  std::vector<std::string> stored;
  EXPECT_EQ(openOrCreate(files::TODO), rt::Err::None);
  EXPECT_EQ(files::TODO.set(), rt::Err::None);
  while (files::TODO.next() == rt::Err::None) stored.push_back(row());
  return stored;
}

// ov_impex started with the command line `line` ("ov_impex E TODO"): the file dialog is answered
// with `file`, the window `procedure` with OK, and the closing box, which begins with `closing`,
// with OK.
void confirmWindow(Driver& d, ScriptedHost& host, const char* line, const char* procedure, const std::string& file,
                   const std::string& closing) {
  rt::setCommandLine(line);
  host.expectFile(std::string(line).find(" E ") != std::string::npos ? "Export File" : "Import File", {file});
  host.expectMessage(closing, ui::BUTTON::Ok);
  d.later([] { EXPECT_TRUE(ImpExDispatch()); });
  ui::test::WindowDriver w = d.waitWindow(procedure);
  w.press("?OK");
  d.waitClosed(w);
}

// The export window of `table` run as the program runs it, `win` pointing at it while it is open.
void startExportWindow(Driver& d, const char* table, ExportWindow*& win) {
  d.later([table, &win] {
    const ImpexTable& t = *findImpexTable(table);
    ASSERT_TRUE(openImpexTable(t));
    ExportWindow w(t);
    win = &w;
    w.Run();
    win = nullptr;
    (void)t.file->close();
  });
}

TEST(ImpexWindows, ExportEverythingThenImportIt) {
  ui::test::application();
  DataFolder dir;
  ASSERT_EQ(openOrCreate(files::TODO), rt::Err::None);
  for (const char* todo : {"Buy milk", "Call, \"Ann\""}) {
    files::TODO.clear();
    files::TDO.ToDo = todo;
    files::TDO.Priority = 3;
    ASSERT_EQ(files::TODO.add(), rt::Err::None);
  }
  ASSERT_EQ(files::TODO.close(), rt::Err::None);
  const std::string csv = (dir.root() / "todo.csv").string();

  ScriptedHost host;
  runScript([&](Driver& d) {
    confirmWindow(d, host, "ov_impex E TODO", "ExportTodo", csv, "Process Completed\n2 records written to " + csv);
  });
  EXPECT_FALSE(host.pending());
  const std::string text = readAll(csv);
  EXPECT_EQ(text.substr(0, text.find("\r\n")),
            "\"TDO:Notes\",\"TDO:Resolution\",\"TDO:Done\",\"TDO:Priority\",\"TDO:Category\",\"TDO:ToDo\","
            "\"TDO:CompletionDate\",\"TDO:CompletionTime\"");
  EXPECT_NE(text.find("\"\",\"\",0,3,\"\",\"Call, \"\"Ann\"\"\",\"\",\"\"\r\n"), std::string::npos) << text;

  runScript([&](Driver& d) {
    confirmWindow(d, host, "ov_impex I TODO", "ImportTodo", csv, "Process Completed\n2 records imported into");
  });
  EXPECT_FALSE(host.pending());
  ASSERT_EQ(openOrCreate(files::TODO), rt::Err::None);
  EXPECT_EQ(files::TODO.records(), 4);  // the two exported ones came back beside the originals
}

// A write that fails offers Retry and Abort: Retry writes again (and here fails again), Abort
// ends the export with a box saying so, the old file as it was and no "Process Completed".
TEST(ImpexWindows, FailedWriteOffersRetryAndAbort) {
  ui::test::application();
  DataFolder dir;
  ASSERT_NO_FATAL_FAILURE(addTodos(200, 400));
  const std::string csv = (dir.root() / "todo.csv").string();
  { std::ofstream(csv) << "old"; }

  std::optional<ov::testing::FileSizeLimit> limit;
  ScriptedHost host;
  runScript([&](Driver& d) {
    rt::setCommandLine("ov_impex E TODO");
    d.later([] { EXPECT_TRUE(ImpExDispatch()); });
    ui::test::WindowDriver w = d.waitWindow("ExportTodo");
    host.expectFile("Export File", {csv});
    host.expectMessage("Cannot ADD to " + csv, ui::BUTTON::Retry);
    host.expectMessage("Cannot ADD to " + csv, ui::BUTTON::Abort);
    host.expectMessage("The export was aborted.", ui::BUTTON::Ok);
    limit.emplace(16 * 1024);  // a file larger than this cannot be written: the export's is
    ASSERT_TRUE(limit->set());
    w.press("?OK");
    d.waitClosed(w);
  });
  limit.reset();
  EXPECT_FALSE(host.pending());
  const std::vector<ui::MessageRequest> shown = host.messages();
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[0].title, "Cannot ADD to " + csv);
  EXPECT_EQ(shown[0].buttons, ui::BUTTON::Retry | ui::BUTTON::Abort);
  EXPECT_EQ(shown[0].defaultButton, ui::BUTTON::Abort);
  EXPECT_EQ(shown[0].text.rfind("Cannot ADD to " + csv + ": Error #" + std::to_string(EFBIG), 0), 0u) << shown[0].text;
  EXPECT_EQ(shown[2].title, "Export Failed");
  EXPECT_EQ(readAll(csv), "old");
  for (const auto& e : std::filesystem::directory_iterator(dir.root()))
    EXPECT_EQ(e.path().filename().string().rfind("todo.csv.", 0), std::string::npos) << "left: " << e.path();
}

// Cancel in the progress window: the lines written so far stay, in a whole file at the chosen name
// (no partial file left beside it), and no "Process Completed".
TEST(ImpexWindows, CancelWhileExportingKeepsTheLinesWritten) {
  ui::test::application();
  DataFolder dir;
  constexpr int kRecords = 3000;
  ASSERT_NO_FATAL_FAILURE(addTodos(kRecords, 2000));
  const std::string csv = (dir.root() / "todo.csv").string();

  ScriptedHost host;
  runScript([&](Driver& d) {
    rt::setCommandLine("ov_impex E TODO");
    d.later([] { EXPECT_TRUE(ImpExDispatch()); });
    ui::test::WindowDriver w = d.waitWindow("ExportTodo");
    host.expectFile("Export File", {csv});
    // Cancel is clicked on the GUI thread as soon as the progress window shows, so that the
    // export has not run to its end by then however fast the machine is.
    d.gui([] {
      auto* watch = new QTimer;
      watch->setInterval(0);
      QObject::connect(watch, &QTimer::timeout, [watch] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
          if (!top->isVisible() || top->windowTitle() != "Exporting Records") continue;
          for (QAbstractButton* b : top->findChildren<QAbstractButton*>())
            if (b->text() == "Cancel") {
              watch->stop();
              watch->deleteLater();
              b->click();
              return;
            }
        }
      });
      watch->start();
    });
    w.press("?OK");
    d.waitClosed(w, std::chrono::seconds(30));
  });
  EXPECT_FALSE(host.pending());
  EXPECT_TRUE(host.messages().empty()) << host.messages().front().text;
  const std::string text = readAll(csv);
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.size(), text.rfind("\r\n") + 2) << "the file ends with a whole line";
  size_t lines = 0;
  for (size_t at = 0; (at = text.find("\r\n", at)) != std::string::npos; at += 2) ++lines;
  EXPECT_EQ(text.rfind("\"TDO:Notes\"", 0), 0u) << "the header line";
  EXPECT_LT(lines, static_cast<size_t>(kRecords) + 1) << "the export stopped before its end";
  for (const auto& e : std::filesystem::directory_iterator(dir.root()))
    EXPECT_EQ(e.path().filename().string().rfind("todo.csv.", 0), std::string::npos) << "left: " << e.path();
}

TEST(ImpexWindows, NoFieldsChosenKeepsTheWindow) {
  ui::test::application();
  DataFolder dir;
  ScriptedHost host;
  runScript([&](Driver& d) {
    ExportWindow* win = nullptr;
    startExportWindow(d, "HOLIDAYS", win);
    ui::test::WindowDriver w = d.waitWindow("ExportHolidays");
    w.key("?ExportFields", ui::Key::shift(ui::Key::End));  // every chosen field marked
    w.press("?Remove");
    host.expectMessage("You must select one or more fields to export.", ui::BUTTON::Ok);
    w.press("?OK");
    EXPECT_TRUE(w.isOpen());
    w.press("?Cancel");
    d.waitClosed(w);
  });
}

// The import window offers a button only where it would change the assignment: with no rows
// chosen Picture, Assign and Unassign are greyed. Auto is offered, until Next shows another line,
// while it would assign a field again or tick the header box for a first line that names fields.
TEST(ImpexWindows, ImportButtonsGreyedWhileTheyCannotAct) {
  ui::test::application();
  DataFolder dir;
  const std::string csv = (dir.root() / "todo.csv").string();
  {
    std::ofstream out(csv);
    out << "\"TDO:ToDo\",\"Rank\"\r\n\"Buy milk\",\"3\"\r\n";
  }
  ScriptedHost host;
  runScript([&](Driver& d) {
    rt::setCommandLine("ov_impex I TODO");
    host.expectFile("Import File", {csv});
    d.later([] { EXPECT_TRUE(ImpExDispatch()); });
    ui::test::WindowDriver w = d.waitWindow("ImportTodo");
    for (const char* button : {"?Picture", "?Assign", "?Unassign", "?Auto"})
      EXPECT_FALSE(w.enabled(button)) << button;
    ui::test::ListDriver sources(d, w, "?ImportFields"), targets(d, w, "?TargetFields");
    EXPECT_EQ(sources.propList(ui::PROPLIST::Header, 1), "Import Field");
    EXPECT_EQ(sources.propList(ui::PROPLIST::Header, 3), "Value");
    EXPECT_EQ(targets.propList(ui::PROPLIST::Header, 1), "Target Field");
    EXPECT_EQ(sources.texts(3), (std::vector<std::string>{"TDO:ToDo", "Rank"}));
    ASSERT_GE(targets.texts(1).size(), 6u);
    EXPECT_EQ(targets.texts(1)[5], "TDO:ToDo");
    EXPECT_EQ(targets.texts(3)[5], "Field_1") << "Auto assigned it from the header";
    targets.select(6);  // a click on TDO:ToDo
    d.settle();
    EXPECT_TRUE(w.enabled("?Unassign"));
    EXPECT_FALSE(w.enabled("?Assign")) << "the field takes the chosen column already";
    w.check("?Strip", false);
    EXPECT_TRUE(w.enabled("?Auto")) << "the first line names a field: Auto would tick the box";
    w.check("?Strip", true);
    EXPECT_FALSE(w.enabled("?Auto"));
    w.press("?Unassign");
    EXPECT_EQ(targets.texts(3)[5], "");
    EXPECT_FALSE(w.enabled("?Unassign"));
    EXPECT_TRUE(w.enabled("?Auto")) << "Auto would assign it again";
    w.check("?Strip", false);
    w.press("?Auto");
    EXPECT_EQ(targets.texts(3)[5], "Field_1") << "Auto assigned it again";
    EXPECT_EQ(w.prop("?Strip", ui::Prop::Checked), "1") << "the first line is a header";
    EXPECT_FALSE(w.enabled("?Auto"));
    w.press("?Unassign");
    w.press("?Next");
    EXPECT_FALSE(w.enabled("?Auto")) << "the sample is no longer the first line";
    w.press("?Cancel");
    d.waitClosed(w);
  });
}

// The window checks the file while it waits for the user: what is stored follows the assignment
// and the header box as they stand at OK, however they changed after the check began.
TEST(ImpexWindows, ImportStoresByTheAssignmentAsItStandsAtOk) {
  ui::test::application();
  DataFolder dir;
  const std::string csv = (dir.root() / "todo.csv").string();
  std::ofstream(csv, std::ios::binary) << "\"TDO:ToDo\",\"TDO:Category\"\r\n\"Buy milk\",\"Home\"\r\n\"Mow\",\"Garden\"\r\n";
  struct Case {
    const char* name;
    std::function<void(ui::test::WindowDriver&, ui::test::ListDriver&)> change;
    const char* closing;
    std::vector<std::string> stored;  // ToDo|Category in file order
  };
  const Case kCases[] = {
      {"as assigned", [](ui::test::WindowDriver&, ui::test::ListDriver&) {}, "Process Completed\n2 records imported",
       {"Buy milk|Home", "Mow|Garden"}},
      {"the header box cleared", [](ui::test::WindowDriver& w, ui::test::ListDriver&) { w.check("?Strip", false); },
       "Process Completed\n3 records imported", {"TDO:ToDo|TDO:Category", "Buy milk|Home", "Mow|Garden"}},
      {"the category unassigned",
       [](ui::test::WindowDriver& w, ui::test::ListDriver& targets) {
         const std::vector<std::string> names = targets.texts(1);
         const auto at = std::find(names.begin(), names.end(), "TDO:Category");
         ASSERT_NE(at, names.end());
         targets.select(static_cast<int>(at - names.begin()) + 1);
         w.press("?Unassign");
       },
       "Process Completed\n2 records imported", {"Buy milk|", "Mow|"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ScriptedHost host;
    runScript([&](Driver& d) {
      rt::setCommandLine("ov_impex I TODO");
      host.expectFile("Import File", {csv});
      host.expectMessage(c.closing, ui::BUTTON::Ok);
      d.later([] { EXPECT_TRUE(ImpExDispatch()); });
      ui::test::WindowDriver w = d.waitWindow("ImportTodo");
      ui::test::ListDriver targets(d, w, "?TargetFields");
      c.change(w, targets);
      d.settle();
      w.press("?OK");
      d.waitClosed(w);
    });
    EXPECT_FALSE(host.pending());
    EXPECT_EQ(storedTodos([] { return files::TDO.ToDo.str() + "|" + files::TDO.Category.str(); }), c.stored);
    ASSERT_EQ(files::TODO.set(), rt::Err::None);
    while (files::TODO.next() == rt::Err::None) ASSERT_EQ(files::TODO.deleteRecord(), rt::Err::None);
    ASSERT_EQ(files::TODO.close(), rt::Err::None);
  }
}

// Real keys and clicks on the views: the marks follow the list's own rules, not the view's.
TEST(ImpexWindows, FieldListsMarkByClicksAndKeys) {
  ui::test::application();
  DataFolder dir;
  ScriptedHost host;
  std::vector<std::string> chosen;
  runScript([&](Driver& d) {
    ExportWindow* win = nullptr;
    startExportWindow(d, "TODO", win);
    ui::test::WindowDriver w = d.waitWindow("ExportTodo");
    w.key("?ExportFields", ui::Key::shift(ui::Key::End));
    w.press("?Remove");
    w.key("?AllFields", ui::Key::Down);                  // TDO:Resolution current, Notes marked
    w.key("?AllFields", ui::Key::shift(ui::Key::Down));  // Notes..Done
    w.with([](ui::Window& win) {                         // Ctrl-click on TDO:ToDo
      auto* view = qobject_cast<QListWidget*>(win.control("?AllFields")->view());
      ASSERT_NE(view, nullptr);
      QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ControlModifier,
                        view->visualItemRect(view->item(5)).center());
    });
    d.settle();
    w.key("?AllFields", ui::Key::Space);  // and off again with the key, back on with it
    w.key("?AllFields", ui::Key::Space);
    w.press("?Add");
    d.gui([&] {
      for (const ExportField& f : win->chooser().chosen()) chosen.push_back(f.name);
    });
    w.press("?Cancel");
    d.waitClosed(w);
  });
  EXPECT_EQ(chosen, (std::vector<std::string>{"TDO:Notes", "TDO:Resolution", "TDO:Done", "TDO:ToDo"}));
}

// A file too large for an import is refused before it is read, and the table is closed again.
TEST(ImpexWindows, ImportFileBeyondTheLimitIsRefusedUnread) {
  ui::test::application();
  DataFolder dir;
  const std::string big = (dir.root() / "big.csv").string();
  { std::ofstream create(big); }
  std::filesystem::resize_file(big, kCsvFileMax + 1);  // sparse: no disk taken
  ScriptedHost host;
  host.expectFile("Import File", {big});
  host.expectMessage("an import file may hold at most 268435456", ui::BUTTON::Ok);
  rt::setCommandLine("ov_impex I TODO");
  EXPECT_TRUE(ImpExDispatch());
  EXPECT_FALSE(host.pending());
  ASSERT_EQ(host.messages().size(), 1u);
  EXPECT_EQ(host.messages()[0].title, "Cannot OPEN " + big);
  EXPECT_FALSE(files::TODO.isOpen());
}

// A file that cannot be opened names the system's own reason, not an unrelated runtime error.
TEST(ImpexWindows, ImportFileThatCannotBeOpenedGivesItsRealError) {
  ui::test::application();
  DataFolder dir;
  const std::string plain = (dir.root() / "plain.csv").string();
  { std::ofstream create(plain); }
  struct Case { const char* name; std::string path; const char* text; };
  const Case cases[] = {
      {"missing file", (dir.root() / "gone.csv").string(), "Error #2 - No such file or directory"},
      {"a file used as a folder", plain + "/inner.csv", "Error #20 - Not a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedHost host;
    host.expectFile("Import File", {c.path});
    host.expectMessage(c.text, ui::BUTTON::Ok);
    rt::setCommandLine("ov_impex I TODO");
    EXPECT_TRUE(ImpExDispatch());
    EXPECT_FALSE(host.pending());
    ASSERT_EQ(host.messages().size(), 1u);
    EXPECT_EQ(host.messages()[0].text, c.text);
    EXPECT_EQ(host.messages()[0].title, "Cannot OPEN " + c.path);
    EXPECT_FALSE(files::TODO.isOpen());
  }
}

// A file with a row whose last cells are empty, a row holding a value longer than its field and an
// empty line before two more lines: the short row is stored, the long one left out whole (none of
// its values anywhere), and the closing message counts both, names the value that did not fit
// with its sizes and says where the reading stopped. A file
// separated by semicolons opens the window with a word on why its values sit in one column.
TEST(ImpexWindows, ClosingMessageSaysWhatWasShortAndWhereReadingStopped) {
  ui::test::application();
  DataFolder dir;
  ASSERT_EQ(openOrCreate(files::TODO), rt::Err::None);
  ASSERT_EQ(files::TODO.close(), rt::Err::None);
  const std::string csv = (dir.root() / "sheet.csv").string();
  std::ofstream(csv, std::ios::binary) << "TDO:ToDo,TDO:Category,TDO:Priority\n"
                                          "Mow the lawn,Home and garden outside,2\n"
                                          "Pay the rent\n"
                                          "Water the plants,Garden,\n"  // whole: its last cell is empty
                                          "\n"
                                          "Left out,Work,1\n"
                                          "Left out too,,\n";
  const std::string semicolons = (dir.root() / "semicolons.csv").string();
  std::ofstream(semicolons, std::ios::binary) << "Category;ToDo;Priority\nHome;Mow the lawn;2\n";

  ScriptedHost host;
  runScript([&](Driver& d) {
    confirmWindow(d, host, "ov_impex I TODO", "ImportTodo", csv,
                  "Process Completed\n2 records imported into Todo.\n"
                  "1 line holds fewer fields than the first line: the fields missing from it were left empty.\n"
                  "1 row was left out: a value was longer than its field: line 2, TDO:Category (23 bytes, "
                  "room 20).\n"
                  "Reading stopped at line 5, which is empty: the 2 lines after it were not imported.");
  });
  runScript([&](Driver& d) {
    host.expectFile("Import File", {semicolons});
    d.later([] { EXPECT_TRUE(ImpExDispatch()); });
    ui::test::WindowDriver w = d.waitWindow("ImportTodo");
    EXPECT_TRUE(w.shown("?SeparatorHint"));
    EXPECT_EQ(w.text("?SeparatorHint"),
              "The first line holds 2 semicolons (;) and no comma between fields: only a comma separates fields in an "
              "import file, so each line is one column (Field_1) that holds all its values. Save the file with "
              "commas between its fields to import its values into fields of their own.");
    w.press("?Cancel");
    d.waitClosed(w);
  });
  // A file whose first line is empty holds nothing to import, and says so.
  const std::string emptyFirst = (dir.root() / "empty-first.csv").string();
  std::ofstream(emptyFirst, std::ios::binary) << "\xEF\xBB\xBF\r\nTDO:ToDo\r\nx\r\n";
  runScript([&](Driver& d) {
    host.expectFile("Import File", {emptyFirst});
    host.expectMessage("The first line of " + emptyFirst + " is empty.", ui::BUTTON::Ok);
    d.later([] { EXPECT_TRUE(ImpExDispatch()); });
    d.waitUntil([&] { return !host.pending(); });
  });
  EXPECT_FALSE(host.pending());
  const std::vector<std::string> stored = storedTodos([] {
    return files::TDO.ToDo.str() + "|" + files::TDO.Category.str() + "|" + std::to_string(files::TDO.Priority);
  });
  EXPECT_EQ(stored, (std::vector<std::string>{"Pay the rent||0", "Water the plants|Garden|0"}));
}

// A date the import cannot read in its column's picture is stored as no date and named in the
// closing message, with its line and column; a column whose dates read only with day and month
// the other way round is asked about first, and named in the message when it was read in the
// picture's order all the same. Dates that read alike everywhere (ISO 8601, day.month.year, a
// named month) are read.
TEST(ImpexWindows, DatesNotReadAreCountedAndNamed) {
  ui::test::application();
  DataFolder dir;
  const rt::SystemFormats saved = rt::systemFormats();
  rt::setSystemFormats({"MM/dd/yy", "dddd, MMMM d, yyyy", "HH:mm", "HH:mm:ss"});
  const std::string csv = (dir.root() / "dates.csv").string();
  std::ofstream(csv, std::ios::binary) << "\"TDO:ToDo\",\"TDO:CompletionDate\",\"TDO:CompletionTime\"\r\n"
                                          "\"iso\",\"2026-12-31\",\"17:30\"\r\n"
                                          "\"day first\",\"31/12/2026\",\"\"\r\n"
                                          "\"dotted\",\"01.02.27\",\"\"\r\n"
                                          "\"named\",\"4 March 2027\",\"\"\r\n"
                                          "\"no date\",\"soon\",\"25:61\"\r\n"
                                          "\"none\",\"\",\"\"\r\n";
  // The column's own "31/12/2026" reads only day first: before anything is stored the import asks
  // how to read it, offering day/month/year. Each answer is one run of the program.
  const auto day = [](int m, int d, int y) { return std::to_string(rt::DATE(m, d, y)); };
  struct Case {
    const char* name;
    int answer;  // 1 Month/Day/Year, 2 Day/Month/Year, 3 Cancel
    std::string closing;
    std::vector<std::string> stored;
  };
  const Case kCases[] = {
      {"Cancel stores nothing", 3, "Import cancelled: nothing was imported.", {}},
      {"month first, as this system reads", 1,
       "Process Completed\n6 records imported into Todo.\n"
       "3 dates or times could not be read and were stored empty: line 3, column 2 \"31/12/2026\"; "
       "line 6, column 2 \"soon\"; line 6, column 3 \"25:61\". Column 2 holds dates that read only "
       "with day and month the other way round",
       {"iso|" + day(12, 31, 2026) + "|6300001", "day first|0|0", "dotted|" + day(2, 1, 2027) + "|0",
        "named|" + day(3, 4, 2027) + "|0", "no date|0|0", "none|0|0"}},
      {"day first, as the file proves", 2,
       "Process Completed\n6 records imported into Todo.\n"
       "2 dates or times could not be read and were stored empty: line 6, column 2 \"soon\"; line 6, column 3 "
       "\"25:61\".",
       {"iso|" + day(12, 31, 2026) + "|6300001", "day first|" + day(12, 31, 2026) + "|0",
        "dotted|" + day(2, 1, 2027) + "|0", "named|" + day(3, 4, 2027) + "|0", "no date|0|0", "none|0|0"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ScriptedHost host;
    runScript([&](Driver& d) {
      rt::setCommandLine("ov_impex I TODO");
      host.expectFile("Import File", {csv});
      host.expectMessage("Column 2 (TDO:CompletionDate) holds dates whose day and month can be taken either way round: "
                         "1 date read only day first (31/12/2026).\nThe file's own dates show day/month/year.",
                         c.answer);
      host.expectMessage(c.closing, ui::BUTTON::Ok);
      d.later([] { EXPECT_TRUE(ImpExDispatch()); });
      ui::test::WindowDriver w = d.waitWindow("ImportTodo");
      w.press("?OK");
      d.waitClosed(w);
    });
    EXPECT_FALSE(host.pending());
    const std::vector<std::string> stored = storedTodos([] {
      return files::TDO.ToDo.str() + "|" + std::to_string(files::TDO.CompletionDate) + "|" +
             std::to_string(files::TDO.CompletionTime);
    });
    EXPECT_EQ(stored, c.stored);
    // The next run starts on an empty list (storedTodos left the file open).
    ASSERT_EQ(files::TODO.set(), rt::Err::None);
    while (files::TODO.next() == rt::Err::None) ASSERT_EQ(files::TODO.deleteRecord(), rt::Err::None);
    ASSERT_EQ(files::TODO.close(), rt::Err::None);
  }
  rt::setSystemFormats(saved);
}

// The file dialogs of an import and an export start in the folder of the last file imported or
// exported, by another run of the program as well: the folder is kept in the data folder.
TEST(ImpexWindows, FileDialogsStartWhereTheLastFileWent) {
  ui::test::application();
  DataFolder dir;
  std::filesystem::create_directories(dir.root() / "exports");
  std::filesystem::create_directories(dir.root() / "sheets");
  const std::string exported = (dir.root() / "exports" / "todo.csv").string();
  const std::string sheet = (dir.root() / "sheets" / "list.csv").string();
  std::ofstream(sheet, std::ios::binary) << "\"TDO:ToDo\"\r\n\"Mow\"\r\n";
  ASSERT_EQ(openOrCreate(files::TODO), rt::Err::None);
  files::TODO.clear();
  files::TDO.ToDo = "Buy milk";
  ASSERT_EQ(files::TODO.add(), rt::Err::None);
  ASSERT_EQ(files::TODO.close(), rt::Err::None);
  ScriptedHost host;
  runScript([&](Driver& d) { confirmWindow(d, host, "ov_impex E TODO", "ExportTodo", exported, "Process Completed"); });
  runScript([&](Driver& d) { confirmWindow(d, host, "ov_impex I TODO", "ImportTodo", sheet, "Process Completed"); });
  runScript([&](Driver& d) {
    rt::setCommandLine("ov_impex E TODO");
    d.later([] { EXPECT_TRUE(ImpExDispatch()); });
    ui::test::WindowDriver w = d.waitWindow("ExportTodo");
    host.expectFile("Export File", {});  // cancelled: remembers nothing
    w.press("?OK");
    d.waitClosed(w);
  });
  runScript([&](Driver& d) {
    rt::setCommandLine("ov_impex I TODO");
    host.expectFile("Import File", {});
    d.later([] { EXPECT_TRUE(ImpExDispatch()); });
    d.waitUntil([&] { return !host.pending(); });
  });
  EXPECT_FALSE(host.pending());
  const std::vector<ui::FileRequest> asked = host.fileRequests();
  ASSERT_EQ(asked.size(), 4u);
  EXPECT_EQ(asked[0].file, "") << "the first dialog starts where the toolkit starts it (the home folder)";
  EXPECT_EQ(asked[1].file, (dir.root() / "exports").string() + "/");
  EXPECT_EQ(asked[2].file, (dir.root() / "sheets").string() + "/");
  EXPECT_EQ(asked[3].file, (dir.root() / "sheets").string() + "/");
}

// The picture dialog offers pictures to pick, ISO 8601 dates among them; the one picked is the
// field's picture.
TEST(ImpexWindows, PictureDialogOffersAnIsoDate) {
  ui::test::application();
  DataFolder dir;
  ScriptedHost host;
  runScript([&](Driver& d) {
    rt::setCommandLine("ov_impex E HOLIDAYS");
    d.later([] { EXPECT_TRUE(ImpExDispatch()); });
    ui::test::WindowDriver w = d.waitWindow("ExportHolidays");
    host.expectAsk("Value format:", "@d10-  2026-12-31 (ISO 8601)");
    w.press("?Picture");
    EXPECT_EQ(w.text("?PictureDisplay"), "@d10-");
    w.press("?Cancel");
    d.waitClosed(w);
  });
  EXPECT_FALSE(host.pending());
  ASSERT_EQ(host.offers().size(), 1u);
  const std::vector<std::string> offered = host.offers()[0];
  EXPECT_NE(std::find(offered.begin(), offered.end(), "@d10-  2026-12-31 (ISO 8601)"), offered.end());
}

#ifdef OV_IMPEX_PROGRAM
// The program checks its command line before it looks for the data folder: started outside any
// data folder with a bad table word it ends at once (2), without asking for a folder, which the
// test run's OV_UNATTENDED would have turned into an abort.
TEST(ImpexProgram, BadCommandLineEndsBeforeTheDataFolderIsSought) {
  const std::filesystem::path home = std::filesystem::temp_directory_path() / ("ov_impex_home_" + std::to_string(::getpid()));
  std::filesystem::create_directories(home);
  for (const char* words : {"E TODOS", "X TODO", "E", ""}) {
    SCOPED_TRACE(words);
    int code = -1;
    const std::string line = "env -i HOME=" + home.string() + " XDG_DATA_HOME=" + home.string() +
                             " XDG_CONFIG_HOME=" + home.string() + " OV_UNATTENDED=1 QT_QPA_PLATFORM=offscreen " +
                             "\"" + OV_IMPEX_PROGRAM + "\" " + words;
    ASSERT_EQ(rt::runProgram(line, code, {}, 30000), 0);
    EXPECT_EQ(code, 2);
  }
  std::filesystem::remove_all(home);
}
#endif

TEST(ImpexWindows, UnknownWordsDoNothing) {
  for (const char* line : {"ov_impex X TODO", "ov_impex E", "ov_impex E TODOS", "ov_impex"}) {
    SCOPED_TRACE(line);
    rt::setCommandLine(line);
    EXPECT_FALSE(ImpExDispatch());  // no window, no prompt
  }
  EXPECT_EQ(findImpexTable("CONTACTS"), findImpexTable("CONTACT"));
}

}  // namespace
}  // namespace ov::impex
