// The file dialogs: what they list, where they start, and that they never open the data files
// that the process holds open.
#include <gtest/gtest.h>

#include <QAbstractFileIconProvider>
#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "platform/files/tests/fixture.h"
#include "platform/files/tests/process.h"
#include "platform/ui/file_dialog.h"
#include "platform/ui/testing/driver.h"

namespace ov::ui {
namespace {

using db::testing::Child;
using db::testing::Person;
using db::testing::TempDir;
using rt::Err;

// The names a dialog shows once its folder has been read.
std::set<std::string> shownNames(QFileDialog& d) {
  auto* model = d.findChild<QFileSystemModel*>();
  bool loaded = false;
  QObject::connect(model, &QFileSystemModel::directoryLoaded, &d, [&] { loaded = true; });
  d.show();
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!loaded && std::chrono::steady_clock::now() < until) QApplication::processEvents(QEventLoop::AllEvents, 20);
  // Icons and types are fetched after the listing: give the gatherer its turn.
  for (int i = 0; i < 20; ++i) {
    QApplication::processEvents(QEventLoop::AllEvents, 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::set<std::string> names;
  auto* view = d.findChild<QAbstractItemView*>("listView");
  QAbstractItemModel* shown = view->model();
  QModelIndex root = view->rootIndex();
  for (int r = 0; r < shown->rowCount(root); ++r) names.insert(shown->index(r, 0, root).data().toString().toStdString());
  return names;
}

// The data files whose opening inotify reported in `fd`'s watch.
std::set<std::string> openedDataFiles(int fd) {
  std::set<std::string> opened;
  alignas(inotify_event) char buf[8192];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) {
    for (char* p = buf; p < buf + n;) {
      auto* e = reinterpret_cast<inotify_event*>(p);
      if (e->len > 0 && isDataFileName(e->name)) opened.insert(e->name);
      p += sizeof(inotify_event) + e->len;
    }
  }
  return opened;
}

TEST(FileDialog, ListsNoDataFileOpensNoneAndMatchesPatternsIgnoringCase) {
  TempDir dir;
  Person p;
  const std::string table = dir / "RO97.ZEZ\\!People";
  {
    db::File f(db::testing::personDecl(p, table));
    ASSERT_EQ(f.create(), Err::None);
  }
  for (const char* name : {"a.wav", "B.WAV", "notes.txt", "README", "OVCLPBRD.TPS", "MSGLINK", "OVTpl", "OVACTN"})
    std::ofstream(dir / name) << "not much";
  // Another program that writes while the dialog is open; started before anything is open here.
  Child writer([&](Child& c) {
    c.await();
    Person q;
    {
      db::File f(db::testing::personDecl(q, table));
      if (f.open() != Err::None) return 1;
      db::testing::setPerson(q, 2, "Bob", "Rome");
      if (f.add() != Err::None) return 2;
    }
    c.tell();
    return 0;
  });
  test::application();
  db::File f(db::testing::personDecl(p, table));
  ASSERT_EQ(f.open(), Err::None);
  db::testing::setPerson(p, 1, "Ann", "Oslo");
  ASSERT_EQ(f.add(), Err::None);

  int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, dir.path().c_str(), IN_OPEN), 0);

  auto all = makeFileDialog({.title = "Open", .file = dir.path() + "/", .filters = {{"All files", "*"}}}, nullptr);
  std::set<std::string> names = shownNames(*all);
  EXPECT_TRUE(names.count("a.wav") && names.count("notes.txt") && names.count("README")) << names.size();
  for (const char* hidden : {"RO97.ZEZ", "RO97.ZEZ-wal", "RO97.ZEZ-shm", "OVCLPBRD.TPS", "MSGLINK", "OVTpl", "OVACTN"})
    EXPECT_EQ(names.count(hidden), 0u) << hidden << " is listed";

  auto sounds = makeFileDialog({.title = "Sound", .file = dir.path() + "/", .filters = {{"Sounds", "*.WAV"}}}, nullptr);
  EXPECT_EQ(sounds->nameFilters(), QStringList{"Sounds (*.wav)"}) << "the pattern reads in lower case";
  EXPECT_EQ(shownNames(*sounds), (std::set<std::string>{"B.WAV", "a.wav"})) << "names match whatever their case";
  auto every = makeFileDialog({.title = "Open", .file = dir.path() + "/", .filters = {{"All Files", "*.*"}}}, nullptr);
  EXPECT_EQ(every->nameFilters(), QStringList{"All Files (*)"});
  EXPECT_EQ(shownNames(*every), names) << "every file, those without a dot too";
  EXPECT_EQ(openedDataFiles(watch), std::set<std::string>{}) << "a dialog looked inside a data file";
  ::close(watch);

  // With the dialogs open, another program writes and closes its last connection.
  writer.answer();
  ASSERT_EQ(writer.awaitChild(), '.');
  EXPECT_EQ(writer.wait(), 0);
  EXPECT_TRUE(std::filesystem::exists(dir / "RO97.ZEZ-wal"));
  EXPECT_EQ(f.records(), 2);
}

TEST(FileDialog, StartsWhereTheCallerSaysElseWhereItsPurposeLastEndedElseAtHome) {
  TempDir dir;
  test::application();
  const QString home = QDir::homePath(), folder = QString::fromStdString(dir.path());
  std::ofstream(dir / "log.txt") << "x";
  // The requests as the program's callers make them: a title, a starting name or folder.
  auto fileAsked = [](std::string title, std::string file = {}) {
    FileRequest r;
    r.title = std::move(title);
    r.file = std::move(file);
    return r;
  };
  auto folderAsked = [](std::string title, std::string start = {}) {
    FolderRequest r;
    r.title = std::move(title);
    r.start = std::move(start);
    return r;
  };
  EXPECT_EQ(makeFileDialog(fileAsked("Select LOG file"), nullptr)->directory().absolutePath(), home);
  EXPECT_EQ(makeFileDialog(fileAsked("Select LOG file", "OV_EVENT.LOG"), nullptr)->directory().absolutePath(), home)
      << "a bare file name is no folder";
  auto named = makeFileDialog(fileAsked("Select LOG file", dir / "log.txt"), nullptr);
  EXPECT_EQ(named->directory().absolutePath(), folder);
  EXPECT_EQ(makeFolderDialog(folderAsked("Folder", dir.path()), nullptr)->directory().absolutePath(), folder);
  EXPECT_EQ(makeFolderDialog(folderAsked("Folder"), nullptr)->findChild<QLabel*>("folderNote"), nullptr);
  auto noted = makeFolderDialog({.title = "Folder", .start = dir.path(), .note = "Your data lives here."}, nullptr);
  const auto* note = noted->findChild<QLabel*>("folderNote");
  ASSERT_NE(note, nullptr);
  EXPECT_EQ(note->text(), "Your data lives here.");

  rememberFolder("Select LOG file", folder);
  EXPECT_EQ(makeFileDialog(fileAsked("Select LOG file"), nullptr)->directory().absolutePath(), folder);
  EXPECT_EQ(makeFileDialog(fileAsked("Select sound file"), nullptr)->directory().absolutePath(), home)
      << "another purpose keeps its own folder";
}

// The name the user types into a dialog, as the dialog's OK takes it (Enter in the name).
QStringList typedAndTaken(QFileDialog& d, const QString& text) {
  d.show();
  d.activateWindow();
  EXPECT_TRUE(QTest::qWaitForWindowActive(&d));
  auto* edit = d.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
  EXPECT_NE(edit, nullptr);
  if (!edit) return {};
  edit->setFocus();
  EXPECT_TRUE(edit->hasFocus()) << "typed where the user types";
  edit->selectAll();
  QTest::keyClicks(edit, text);
  QTest::keyClick(edit, Qt::Key_Return);
  for (int i = 0; i < 20 && d.isVisible(); ++i) QApplication::processEvents(QEventLoop::AllEvents, 10);
  return d.result() == QDialog::Accepted ? chosenFiles(d) : QStringList();
}

// A double quote is a letter of a name: a name holding quotes, typed into a save dialog, is that
// name in the folder shown (not the file "q" of another folder), with the type's extension where it
// has none; a folder whose name holds quotes is taken by the folder dialog. Names in quotes still
// pick several files where the dialog takes several.
TEST(FileDialog, NamesHoldingDoubleQuotesAreTakenWhole) {
  TempDir dir;
  test::application();
  const QString folder = QString::fromStdString(dir.path());
  {
    FileRequest r{.title = "Export", .file = dir / "start.csv", .filters = {{"CSV files", "*.csv"}}, .save = true};
    auto d = makeFileDialog(r, nullptr);
    d->setDefaultSuffix("csv");
    EXPECT_EQ(typedAndTaken(*d, "my \"q\" list.csv"), QStringList{folder + "/my \"q\" list.csv"});
  }
  {
    FileRequest r{.title = "Export", .file = dir / "start.csv", .filters = {{"CSV files", "*.csv"}}, .save = true};
    auto d = makeFileDialog(r, nullptr);
    d->setDefaultSuffix("csv");
    EXPECT_EQ(typedAndTaken(*d, folder + "/\"q\""), QStringList{folder + "/\"q\".csv"}) << "a path typed whole";
  }
  std::filesystem::create_directory(dir / "my \"data\" folder");
  {
    auto d = makeFolderDialog({.title = "Select data directory", .start = dir.path()}, nullptr);
    EXPECT_EQ(typedAndTaken(*d, folder + "/my \"data\" folder"), QStringList{folder + "/my \"data\" folder"});
  }
  std::ofstream(dir / "a.txt") << "a";
  std::ofstream(dir / "b.txt") << "b";
  {
    FileRequest r{.title = "Open", .file = dir / "a.txt", .filters = {}, .multi = true};
    auto d = makeFileDialog(r, nullptr);
    QStringList got = typedAndTaken(*d, "\"a.txt\" \"b.txt\"");
    got.sort();
    EXPECT_EQ(got, (QStringList{folder + "/a.txt", folder + "/b.txt"}));
  }
}

TEST(FileDialog, NamesOfAKindShareOneIconMadeOnce) {
  // The style makes a standard icon by decoding its pictures: made anew for each name listed,
  // a folder of a few hundred names took the dialog's start half a second.
  TempDir dir;
  test::application();
  std::ofstream(dir / "a.csv") << "x";
  std::ofstream(dir / "b.txt") << "y";
  std::filesystem::create_directory(dir / "sub");
  auto d = makeFileDialog({.title = "Import File", .file = dir.path() + "/", .filters = {{"All files", "*"}}}, nullptr);
  const QAbstractFileIconProvider* icons = d->iconProvider();
  ASSERT_NE(icons, nullptr);
  const auto key = [&](const char* name) {
    return icons->icon(QFileInfo(QString::fromStdString(dir / name))).cacheKey();
  };
  EXPECT_EQ(key("a.csv"), key("b.txt"));
  EXPECT_EQ(key("a.csv"), key("a.csv"));
  EXPECT_EQ(key("sub"), key("sub"));
  EXPECT_NE(key("sub"), key("a.csv")) << "a folder has the folder icon";
  EXPECT_FALSE(icons->icon(QFileInfo(QString::fromStdString(dir / "a.csv"))).isNull());
}

TEST(FileDialog, DataFileNames) {
  for (const char* name : {"RO97.ZEZ", "ro97.zez-wal", "OVCLPBRD.TPS-shm", "x.tps", "OVTpl", "MsgLink-journal", "OVACTN"})
    EXPECT_TRUE(isDataFileName(name)) << name;
  for (const char* name : {"RO97.ZEZ.bak", ".TPS", "notes.txt", "OVTpl.txt", "-wal"}) EXPECT_FALSE(isDataFileName(name)) << name;
}

}  // namespace
}  // namespace ov::ui
