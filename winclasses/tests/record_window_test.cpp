// The records base's ending over a temporary data folder: the answer a window leaves when its Init
// stops it (none, cancelled, or left to the caller), the files it opened closed whichever way
// they were opened, and a form writing through a file of its own; buttons that take the
// controls' values before they act.
#include "winclasses/record_window.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "datalib/files.h"
#include "datalib/globals.h"
#include "datalib/requests.h"
#include "platform/ui/testing/driver.h"

namespace ov::winclasses {
namespace {

// Gives each test an empty data folder that is also the current directory, and clean global
// request and response values. TearDown undoes this even after a failed test, so an open file or a
// changed directory does not carry over into the next one.
class RecordBase : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::test::application();
    std::string tmpl = (std::filesystem::temp_directory_path() / "ov-recordbase-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    m_dir = tmpl;
    // Saved before the change below, because TearDown has to leave the folder before it removes
    // it.
    m_cwd = std::filesystem::current_path();
    std::filesystem::current_path(m_dir);
    // Comes before the values below are set, so that the clearing cannot undo them.
    files::clearGlobals();
    files::GLO.DATAPATH = m_dir.string() + "/";
    files::GLOBALREQUEST = 0;
    files::GLOBALRESPONSE = 0;
  }
  void TearDown() override {
    // Managers count their openings, so each is closed until the count is 0. The files under them
    // are closed next, and the folder goes last.
    for (db::FileManager* m : files::fileManagers())
      while (m->openCount() > 0) (void)m->Close();
    for (db::File* f : files::dataFiles()) (void)f->close();
    std::error_code ec;
    std::filesystem::current_path(m_cwd, ec);
    std::filesystem::remove_all(m_dir, ec);
  }

 private:
  std::filesystem::path m_dir, m_cwd;
};

// A window whose Init opens what `open` asks for and stops there.
class StoppedWindow : public RecordWindow {
 public:
  // NoAnswer and Answers are set here, before Run, since they decide what is left in
  // GLOBALRESPONSE when the window stops.
  StoppedWindow(int noAnswer, bool answers, std::function<bool(StoppedWindow&)> open = {})
      : RecordWindow("StoppedWindow"), m_open(std::move(open)) {
    NoAnswer = noAnswer;
    Answers = answers;
  }
  // Neither return value lets the window open: Notify ends it quietly and Fatal reports that the
  // files could not be opened. Without an open function it just stops.
  ui::Level Init() override {
    if (m_open && !m_open(*this)) return ui::Level::Fatal;
    return ui::Level::Notify;
  }
  using RecordWindow::OpenFiles;
  using RecordWindow::OpenRelations;

 private:
  std::function<bool(StoppedWindow&)> m_open;
};

TEST_F(RecordBase, AWindowStoppedByItsInitAnswersAsItSays) {
  struct Case {
    const char* name;
    int noAnswer;
    bool answers;
    int expected;
  };
  const Case cases[] = {
      {"a records list answers nothing", 0, true, 0},
      {"a window whose callers expect a cancel", ui::RequestCancelled, true, ui::RequestCancelled},
      {"a dialog leaves the caller's answer", ui::RequestCancelled, false, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // 9 is an answer that none of the windows gives. In the third case it must survive, which
    // shows that the window did not touch the caller's value, while the first two must replace it.
    files::GLOBALRESPONSE = 9;
    StoppedWindow w(c.noAnswer, c.answers);
    EXPECT_EQ(w.Run(), 0) << "the window's own response stays none";
    EXPECT_EQ(files::GLOBALRESPONSE, c.expected);
  }
}

TEST_F(RecordBase, FilesOpenedEitherWayAreClosedWithTheWindow) {
  // The relation is opened first, and the && skips the other files if that fails, which makes Init
  // return Fatal.
  StoppedWindow w(0, true, [](StoppedWindow& self) {
    return self.OpenRelations({&files::Relate_HOLIDAYS}) &&
           self.OpenFiles({&files::Access_CATEGORIES, &files::Access_USERS});
  });
  (void)w.Run();
  // The window object is still alive at this point, so the files were closed by the end of Run and
  // not by a destructor.
  EXPECT_EQ(files::Access_HOLIDAYS.openCount(), 0);
  EXPECT_EQ(files::Access_CATEGORIES.openCount(), 0);
  EXPECT_EQ(files::Access_USERS.openCount(), 0);
}

// Counts what the form asks of the file it writes through.
class CountingFile : public ui::UpdateFile {
 public:
  // Counts the calls and reports success. The other operations succeed without doing anything, so
  // the form needs no real data file.
  rt::Err PrimeRecord(bool) override {
    ++primed;
    return rt::Err::None;
  }
  rt::Err Insert() override { return rt::Err::None; }
  rt::Err Change() override { return rt::Err::None; }
  rt::Err Delete() override { return rt::Err::None; }
  int primed = 0;
};

class OwnFileForm : public RecordForm {
 public:
  // The base is given a reference to the file, so the file must outlive the form. The test
  // declares it first for that reason.
  explicit OwnFileForm(CountingFile& file) : RecordForm("OwnFileForm", file) {}
  ui::Level Init() override {
    // The argument is the request assumed when the caller set none: a GLOBALREQUEST of 0 is
    // treated as an insert. This has to come before PrimeInsert, which primes for an insert and
    // does nothing for a change or a view.
    TakeFormRequest(ui::InsertRecord);
    (void)PrimeInsert();
    return ui::Level::Notify;
  }
};

TEST_F(RecordBase, AFormWithAFileOfItsOwnPrimesThroughItForANewRecordOnly) {
  struct Case {
    int request;
    int primed;
  };
  for (const Case& c : {Case{0, 1}, Case{ui::InsertRecord, 1}, Case{ui::ChangeRecord, 0}, Case{ui::ViewRecord, 0}}) {
    SCOPED_TRACE(c.request);
    // A new file for each case, so the count starts from 0 and must end at 1 for a request of 0 or
    // an insert, and at 0 otherwise.
    CountingFile file;
    files::GLOBALREQUEST = static_cast<uint8_t>(c.request);
    OwnFileForm form(file);
    (void)form.Run();
    EXPECT_EQ(file.primed, c.primed);
  }
}

// Two buttons that act on the entry's text through the base, and one the window takes itself.
class ButtonsWindow : public RecordWindow {
 public:
  ButtonsWindow() : RecordWindow("ButtonsWindow") {}
  ui::Level Init() override {
    ui::Window& w = Place(200, 60, 200, 60);
    w.setTitle("Buttons");
    // The entry is bound to m_text, the member the button actions read. The control numbers are
    // kept because TakeAccepted recognises the buttons by them.
    w.entry("?Text", "@s20").at(4, 4, 100, 12).use(m_text);
    m_upper = w.button("?Upper", "Upper").at(4, 20, 40, 14).feq();
    m_lower = w.button("?Lower", "Lower").at(48, 20, 40, 14).feq();
    m_own = w.button("?Own", "Own").at(92, 20, 40, 14).feq();
    CancelControl = w.button("?Close", "Close").at(150, 20, 40, 14).feq();
    return OpenInPlace();
  }
  ui::Level TakeAccepted() override {
    const int feq = ui::ACCEPTED();
    // The base matches the accepted control against this table and makes sure the typed text is in
    // m_text before it runs the action. It returns true for a button in the table, and the event
    // is then finished.
    const bool taken = TakeUpdatingButton(feq, {
        {m_upper, [this] { seen.push_back("upper " + m_text); }},
        {m_lower, [this] { seen.push_back("lower " + m_text); }},
    });
    if (taken) return ui::Level::Notify;
    // This button is absent from the table, so the window handles it here and the event still goes
    // on to the window manager below.
    if (feq == m_own) seen.push_back("own");
    return ui::WindowManager::TakeAccepted();
  }
  std::vector<std::string> seen;

 private:
  std::string m_text;
  int m_upper = 0, m_lower = 0, m_own = 0;
};

TEST_F(RecordBase, AnUpdatingButtonActsOnTheValuesTypedAndOnlyItsOwn) {
  std::vector<std::string> seen;
  ui::test::runScript([&](ui::test::Driver& d) {
    // Run does not return until the window closes, so it is scheduled with later while the script
    // goes on to type and press. The list is copied out because the window object ends with the
    // lambda.
    d.later([&] {
      ButtonsWindow w;
      (void)w.Run();
      seen = w.seen;
    });
    ui::test::WindowDriver w = d.waitWindow("ButtonsWindow");
    w.type("?Text", "first");
    w.press("?Upper");
    w.type("?Text", "second");
    w.press("?Lower");
    w.press("?Own");
    w.press("?Close");
    d.waitClosed(w);
  });
  // "first" and "second" show that each action saw the text typed just before it, and the single
  // "own" that the third button ran neither action.
  EXPECT_EQ(seen, (std::vector<std::string>{"upper first", "lower second", "own"}));
}

}  // namespace
}  // namespace ov::winclasses
