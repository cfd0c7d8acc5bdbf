// The button icon manager: rules read from a comma-delimited file and applied to a window's
// buttons by caption: icons from the icon folder, standard icons by name in any case, captions
// replaced, removed or kept, and lines that name no button.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "winclasses/qv_btn_icn_mgr_class.h"
#include "winclasses/tests/support.h"

using namespace ov;
using namespace ov::winclasses;
using namespace ov::winclasses::test;
using ui::test::Driver;
using ui::test::runScript;
using ui::test::WindowDriver;
namespace fs = std::filesystem;

namespace {

// Owns a fresh directory for one test and removes it with everything in it at scope exit, which
// includes the early return of a failed ASSERT.
struct TempDir {
  fs::path path;
  TempDir() {
    // mkdtemp overwrites the six X characters in place, so the template lives in a std::string
    // whose buffer may be written.
    std::string tmpl = (fs::temp_directory_path() / "ov_btnicons_XXXXXX").string();
    path = ::mkdtemp(tmpl.data());
  }
  ~TempDir() {
    // The overload with an error code does not throw. A destructor is noexcept by default, so an
    // exception during cleanup would end the whole test program.
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

TEST(ButtonIcons, RulesFromTheFileChangeTheButtonsTheyName) {
  ui::test::application();
  TempDir dir;
  fs::create_directories(dir.path / "icons");
  std::ofstream(dir.path / "icons" / "disk.ico") << "not really an icon";
  const fs::path rules = dir.path / "buttons.csv";
  // The columns are the button's caption, the icon and the new caption. The quotes matter in the
  // fourth row: the comma in "New, caption" belongs to the value, and the check on ?Missing
  // expects it whole.
  std::ofstream(rules) << "\"&Save\",\"disk.ico\",\"?keep\"\n"
                          "\"Print\",\"icon:print\",\"\"\n"
                          "\"Help\",\"<BLANK>\",\"<blank>\"\n"
                          "\"Missing\",\"nothere.ico\",\"New, caption\"\n"
                          "\"Nobody\",\"x.ico\",\"Y\"\n";
  QVBtnIcnMgrClass mgr;
  TestWindow* win = nullptr;
  runScript([&](Driver& d) {
    WindowDriver w = openTestWindow(d, win, [&](TestWindow& t) {
      t.declare = [](ui::Window& wnd) {
        wnd.button("?Save", "&Save").at(4, 4, 40, 14);
        wnd.button("?Print", "Print").at(4, 20, 40, 14);
        wnd.button("?Help", "Help").icon("help.ico").at(4, 36, 40, 14);
        wnd.button("?Missing", "Missing").icon("old.ico").at(4, 52, 40, 14);
        wnd.button("?Other", "Other").at(4, 68, 40, 14);
      };
      t.afterOpen = [&] {
        // The rules and the icon folder are both in place before CheckButtons runs, because that
        // call looks up each rule and resolves a bare name such as disk.ico against the folder. It
        // runs after the window opens, when the declared buttons exist.
        mgr.Init(rules.string());
        mgr.SetPath((dir.path / "icons").string());
        mgr.CheckButtons();
      };
    });
    // An ASSERT, since front() on an empty queue would be undefined. All five rows count, the one
    // for "Nobody" included, although no button has that caption.
    ASSERT_EQ(mgr.BTNQ->size(), 5u);
    // The ampersand sorts before the letters, so "&Save" comes ahead of Help, Missing, Nobody and
    // Print.
    EXPECT_EQ(mgr.BTNQ->front().BTNTEXT, "&Save") << "kept in caption order";
    EXPECT_EQ(w.prop("?Save", ui::Prop::Icon), (dir.path / "icons" / "disk.ico").string()) << "from the icon folder";
    EXPECT_EQ(w.prop("?Save", ui::Prop::Text), "&Save") << "a caption beginning with ? keeps the caption";
    EXPECT_EQ(w.prop("?Print", ui::Prop::Icon), ui::standardIconCode("ICON:PRINT")) << "a standard icon in lower case";
    // Guards the check above: if the standard name gave an empty code, a button left without an
    // icon would match it too.
    EXPECT_NE(ui::standardIconCode("ICON:PRINT"), "");
    EXPECT_EQ(w.prop("?Print", ui::Prop::Text), "Print");
    // The marker is written in capitals for the icon and in small letters for the caption, and
    // both clear their value, help.ico as well as "Help".
    EXPECT_EQ(w.prop("?Help", ui::Prop::Icon), "");
    EXPECT_EQ(w.prop("?Help", ui::Prop::Text), "") << "an icon-only button";
    // Icon and caption are applied independently. The missing nothere.ico leaves old.ico in place,
    // while the new caption from the same row still takes effect.
    EXPECT_EQ(w.prop("?Missing", ui::Prop::Icon), "old.ico") << "an icon file found nowhere changes nothing";
    EXPECT_EQ(w.prop("?Missing", ui::Prop::Text), "New, caption");
    EXPECT_EQ(w.prop("?Other", ui::Prop::Icon), "");
    EXPECT_EQ(w.prop("?Other", ui::Prop::Text), "Other");
    d.gui([&] {
      mgr.Kill();
      EXPECT_EQ(mgr.ACTIVE, 0);
      EXPECT_FALSE(mgr.BTNQ);
    });
    w.close();
  });
}

// Icons are files named as Linux names them: a rule's "A.ICO" replaces a button's "a.ico" (they
// are two files), and the icon folder is found however long its path.
TEST(ButtonIcons, IconNamesCountTheirCaseAndTheFolderIsWhole) {
  ui::test::application();
  TempDir dir;
  // Adds components of 100 letters until the path has at least 300 bytes. Starting from 24 bytes
  // it grows to 125, 226 and 327, so each name stays under the usual 255-byte limit for one
  // component while the whole path passes 256.
  fs::path deep = dir.path;
  while (deep.string().size() < 300) deep /= std::string(100, 'f');
  fs::create_directories(deep);
  // a.ico and A.ICO must be separate files here, so the test needs a file system that tells case
  // apart.
  for (const char* name : {"a.ico", "A.ICO", "b.ico"}) std::ofstream(deep / name) << name;
  const std::string lower = (deep / "a.ico").string(), upper = (deep / "A.ICO").string();
  QVBtnIcnMgrClass mgr;
  TestWindow* win = nullptr;
  runScript([&](Driver& d) {
    WindowDriver w = openTestWindow(d, win, [&](TestWindow& t) {
      t.declare = [&](ui::Window& wnd) {
        wnd.button("?Full", "Full").icon(lower).at(4, 4, 40, 14);
        wnd.button("?Linked", "Linked").icon("~go.ico").at(4, 20, 40, 14);
        wnd.button("?Bare", "Bare").at(4, 36, 40, 14);
      };
      t.afterOpen = [&] {
        // The rules come straight from memory, with no Init from a file. The first two differ from
        // the button's present icon in case alone, so a comparison that ignored case would see
        // nothing to change. The empty third value leaves the caption out of it.
        mgr.CopyQ({{"Full", upper, ""}, {"Linked", "~GO.ICO", ""}, {"Bare", "b.ico", ""}});
        mgr.SetPath(deep.string());
        mgr.CheckButtons();
      };
    });
    EXPECT_EQ(w.prop("?Full", ui::Prop::Icon), upper);
    // A name beginning with ~ gets no folder in front, unlike b.ico below, and its case is still
    // taken as written.
    EXPECT_EQ(w.prop("?Linked", ui::Prop::Icon), "~GO.ICO");
    EXPECT_EQ(w.prop("?Bare", ui::Prop::Icon), (deep / "b.ico").string()) << "from a folder past 256 bytes";
    w.close();
  });
}

TEST(ButtonIcons, APreparedQueueAppliedToOneButton) {
  ui::test::application();
  QVBtnIcnMgrClass mgr;
  TestWindow* win = nullptr;
  constexpr int kApply = ui::EVENT::User + 1;
  runScript([&](Driver& d) {
    WindowDriver w = openTestWindow(d, win, [&](TestWindow& t) {
      t.declare = [](ui::Window& wnd) { wnd.button("?Go", "Go").at(4, 4, 40, 14); };
      t.onEvent = [&] {
        // CheckButton gets the control number and the caption to look up as separate arguments, so
        // one button is handled without a pass over the window. The handler runs inside the
        // window's event loop, where currentWindow() is the test window.
        if (ui::EVENT() == kApply) mgr.CheckButton(ui::currentWindow()->feq("?Go"), "Go");
        return ui::Level::Benign;
      };
    });
    w.post(kApply);
    EXPECT_EQ(w.prop("?Go", ui::Prop::Text), "Go") << "not set up yet: nothing changes";
    d.gui([&] {
      // The rule for "Stop" matches no button here. It makes the size check below able to show
      // that the whole queue survived the failed Init.
      mgr.CopyQ({{"Go", "~go.ico", "&Start"}, {"Stop", "", ""}});
      mgr.Init("/nonexistent/buttons.csv");  // no file: the rules stay
      EXPECT_EQ(mgr.BTNQ->size(), 2u);
    });
    // The same event as before now changes the button, so the difference comes from the queue
    // alone.
    w.post(kApply);
    EXPECT_EQ(w.prop("?Go", ui::Prop::Text), "&Start");
    EXPECT_EQ(w.prop("?Go", ui::Prop::Icon), "~go.ico") << "a linked icon is set as it is";
    w.close();
  });
}

}  // namespace
