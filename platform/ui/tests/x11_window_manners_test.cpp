// Windows under a real X server and window manager (frame decoration, focus, screens): they come
// back where they were left, follow a resize with their controls, answer Esc and Enter as
// dialogs do, and stand over the window they serve.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/rt/command_line.h"
#include "platform/rt/fixed_string.h"
#include "platform/rt/ini.h"
#include "platform/ui/detail/runtime_impl.h"
#include "platform/ui/event.h"
#include "platform/ui/prop.h"
#include "platform/ui/runtime.h"
#include "platform/ui/testing/driver.h"
#include "platform/ui/window_manager.h"
#include "platform/ui/window_position.h"
#include "platform/ui/window_resize_class.h"

using namespace ov::ui;
using ov::ui::test::Driver;
using ov::ui::test::runScript;
using ov::ui::test::WindowDriver;

namespace {

class X11Windows : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    ov::ui::test::application();
    std::string tmpl = (std::filesystem::temp_directory_path() / "ov-x11win-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    m_dir = tmpl;
  }
  void TearDown() override {
    std::error_code ec;
    if (!m_dir.empty()) std::filesystem::remove_all(m_dir, ec);
  }
  std::string iniFile() const { return (m_dir / "POSITION.INI").string(); }
  std::filesystem::path m_dir;
};

// The window manager has put its frame around the window (the frame's size is known).
bool framed(Window& w) {
  QWidget* top = w.view();
  return top && top->isVisible() && top->windowHandle() && top->windowHandle()->frameMargins().top() > 0;
}

// Waits until the window manager has framed the window.
bool waitFramed(Driver& d, WindowDriver& w) {
  Window* win = nullptr;
  w.with([&](Window& x) { win = &x; });
  bool ok = d.waitUntil([&] { return win && win->isOpen() && framed(*win); });
  d.settle();
  return ok;
}

// ---- positions -----------------------------------------------------------------------------------

class Kept : public WindowManager {
 public:
  explicit Kept(ov::rt::INIClass& ini) : WindowManager("Kept"), m_ini(ini) {}
  Level Init() override {
    Window& w = window();
    w.setTitle("Kept");
    w.at(30, 40, 180, 100).resizable();
    w.entry("?Name", "@s20").at(6, 6, 100, 12);
    w.button("?Close", "Close").at(130, 80, 44, 14);
    Open();
    m_position.Init(*this, m_ini);
    return Level::Benign;
  }

 private:
  ov::rt::INIClass& m_ini;
  WindowPositionKeeper m_position;
};

struct Place {
  QRect frame;   // on the screen, pixels
  QSize client;
  std::string section;
};

Place openAndClose(Driver& d, ov::rt::INIClass& ini, const std::function<void(Window&)>& meanwhile = {}) {
  Place p;
  d.later([&] { Kept(ini).Run(); });
  WindowDriver w = d.waitWindow("Kept");
  EXPECT_TRUE(waitFramed(d, w)) << "the window manager frames the window";
  w.with([&](Window& win) {
    if (meanwhile) meanwhile(win);
  });
  d.settle();
  // A move or resize reaches the toolkit only when the window manager has carried it out, later
  // still on a loaded machine: read the place once it has held still over a few polls.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (int still = 0; still < 6;) {
    Place now;
    w.with([&](Window& win) {
      now.frame = win.view()->frameGeometry();
      now.client = win.clientView()->size();
    });
    still = now.frame == p.frame && now.client == p.client ? still + 1 : 0;
    p.frame = now.frame;
    p.client = now.client;
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "the window's place did not hold still in 10 s";
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  w.close();
  d.waitClosed(w);
  for (const char* key : {"XPos", "YPos", "Width", "Height", "Maximize"})
    p.section += std::string(key) + "=" + ini.TryFetch("Kept", key) + " ";
  return p;
}

TEST_F(X11Windows, APlaceRoundTripsOverTenOpeningsAndARestart) {
  Place first, restarted;
  std::vector<Place> cycles;
  {
    ov::rt::INIClass ini;
    ini.Init(iniFile());
    runScript([&](Driver& d) {
      // The user moves and sizes the window once; from then on it comes back as it was left.
      first = openAndClose(d, ini, [](Window& win) {
        win.setProp(0, Prop::Xpos, 60);
        win.setProp(0, Prop::Ypos, 50);
        win.setProp(0, Prop::Width, 210);
        win.setProp(0, Prop::Height, 130);
      });
      for (int i = 0; i < 10; ++i) cycles.push_back(openAndClose(d, ini));
    }, std::chrono::seconds(90));
  }
  {
    ov::rt::INIClass ini;  // the program started again
    ini.Init(iniFile());
    runScript([&](Driver& d) { restarted = openAndClose(d, ini); });
  }
  ASSERT_FALSE(first.section.empty());
  EXPECT_NE(first.section.find("Width=210"), std::string::npos) << first.section;
  cycles.push_back(restarted);
  // On the screen: the same frame and client every time (the first reading of the user's own
  // move may come before the window manager carried it out).
  for (size_t i = 0; i < cycles.size(); ++i) {
    EXPECT_EQ(cycles[i].section, first.section) << "opening " << i + 1;
    EXPECT_EQ(cycles[i].frame, cycles[0].frame) << "opening " << i + 1;
    EXPECT_EQ(cycles[i].client, cycles[0].client) << "opening " << i + 1;
  }
  EXPECT_EQ(cycles[0].client, first.client);
}

TEST_F(X11Windows, APlaceOffEveryScreenIsBroughtBack) {
  {
    std::ofstream out(iniFile());
    out << "[Kept]\nXPos=9000\nYPos=-4000\nWidth=180\nHeight=100\nMaximize=No\n";
  }
  ov::rt::INIClass ini;
  ini.Init(iniFile());
  ov::rt::setCommandLine("ov98 /NEGXY");  // not even the negative-position rule helps here
  QRect frame, screen;
  runScript([&](Driver& d) {
    d.later([&] { Kept(ini).Run(); });
    WindowDriver w = d.waitWindow("Kept");
    EXPECT_TRUE(waitFramed(d, w));
    w.with([&](Window& win) {
      frame = win.view()->frameGeometry();
      screen = win.view()->screen()->availableGeometry();
    });
    w.close();
    d.waitClosed(w);
  });
  ov::rt::setCommandLine("ov98");
  // Whole on the screen, give or take the frame the window manager added after it was placed.
  const QRect on = screen.intersected(frame);
  EXPECT_TRUE(on.width() >= frame.width() - 8 && on.height() >= frame.height() - 40) << "frame " << frame.x() << "," << frame.y() << " " << frame.width() << "x"
                                      << frame.height();
}

// ---- resizing ------------------------------------------------------------------------------------

// Three windows: a list with buttons right of it and a row below it; a form whose text box grows
// under entries that stretch with it; one with its own WindowResizeClass strategies.
class Sized : public WindowManager {
 public:
  Sized(std::string name, int layout) : WindowManager(std::move(name)), m_layout(layout) {}
  Level Init() override {
    Window& w = window();
    w.setTitle(procedureName());
    w.at(20, 20, 200, 120).resizable();
    if (m_layout == 0) {
      w.textBox("?List").at(6, 6, 140, 90);
      w.button("?Insert", "&Insert").at(152, 6, 42, 14);
      w.button("?Change", "&Change").at(152, 24, 42, 14);
      w.string("?Count", "3 rows").at(6, 102, 60, 10);
      w.button("?Close", "Close").at(152, 100, 42, 14);
    } else if (m_layout == 1) {
      w.prompt("?Prompt", "&Subject:").at(6, 8, 40, 10);
      w.entry("?Subject", "@s60").at(50, 6, 144, 12);
      w.textBox("?Message").at(6, 24, 188, 70);
      w.button("?OK", "&OK").at(104, 100, 42, 14);
      w.button("?Cancel", "Cancel").at(152, 100, 42, 14);
    } else {
      w.textBox("?Notes").at(6, 6, 188, 70);
      w.button("?OK", "&OK").at(6, 100, 42, 14);
      Open();
      m_resizer.Init(*this, WindowResizeClass::AppStrategy::KeepControls);
      m_resizer.SetStrategy(w.feq("?Notes"), WindowResizeClass::Horizontal::Resize, WindowResizeClass::Vertical::Lock);
      m_resizer.SetStrategy(w.feq("?OK"), WindowResizeClass::Horizontal::FixRight, WindowResizeClass::Vertical::FixBottom);
      AddItem(m_resizer);
      return Level::Benign;
    }
    Open();
    return Level::Benign;
  }

 private:
  int m_layout;
  WindowResizeClass m_resizer;
};

struct Moved {
  const char* control;
  int dx, dy, dw, dh;  // how much the control moves and grows when the window grows by 40 x 30
};

TEST_F(X11Windows, ControlsFollowAResizeAsTheirWindowSays) {
  const std::vector<Moved> expected[3] = {
      {{"?List", 0, 0, 40, 30}, {"?Insert", 40, 0, 0, 0}, {"?Change", 40, 0, 0, 0},
       {"?Count", 0, 30, 0, 0}, {"?Close", 40, 30, 0, 0}},
      {{"?Prompt", 0, 0, 0, 0}, {"?Subject", 0, 0, 40, 0}, {"?Message", 0, 0, 40, 30},
       {"?OK", 40, 30, 0, 0}, {"?Cancel", 40, 30, 0, 0}},
      {{"?Notes", 0, 0, 40, 0}, {"?OK", 40, 30, 0, 0}},
  };
  for (int layout = 0; layout < 3; ++layout) {
    const std::string name = "Sized" + std::to_string(layout);
    runScript([&](Driver& d) {
      d.later([&] { Sized(name, layout).Run(); });
      WindowDriver w = d.waitWindow(name);
      EXPECT_TRUE(waitFramed(d, w));
      std::map<std::string, Rect> before;
      QSize grown;
      w.with([&](Window& win) {
        for (const Moved& m : expected[layout]) {
          Control* c = win.control(m.control);
          before[m.control] = {int(win.propInt(c->feq(), Prop::Xpos)), int(win.propInt(c->feq(), Prop::Ypos)),
                               int(win.propInt(c->feq(), Prop::Width)), int(win.propInt(c->feq(), Prop::Height))};
        }
        // As the user drags the corner: the window manager resizes the frame.
        QWidget* top = win.view();
        grown = top->size() + QSize(win.dluToPxX(40), win.dluToPxY(30));
        top->windowHandle()->resize(grown);
      });
      QWidget* top = nullptr;
      w.with([&](Window& win) { top = win.view(); });
      EXPECT_TRUE(d.waitUntil([&] { return top->size() == grown; }));
      d.settle();
      w.with([&](Window& win) {
        for (const Moved& m : expected[layout]) {
          const int feq = win.feq(m.control);
          const Rect& b = before[m.control];
          // One dialog unit of rounding between pixels and units.
          EXPECT_NEAR(win.propInt(feq, Prop::Xpos) - b.x, m.dx, 1) << name << " " << m.control;
          EXPECT_NEAR(win.propInt(feq, Prop::Ypos) - b.y, m.dy, 1) << name << " " << m.control;
          EXPECT_NEAR(win.propInt(feq, Prop::Width) - b.w, m.dw, 1) << name << " " << m.control;
          EXPECT_NEAR(win.propInt(feq, Prop::Height) - b.h, m.dh, 1) << name << " " << m.control;
        }
      });
      w.close();
      d.waitClosed(w);
    });
  }
}

// ---- keys ----------------------------------------------------------------------------------------

class Asked : public WindowManager {
 public:
  Asked() : WindowManager("Asked") {}
  Level Init() override {
    Window& w = window();
    w.setTitle("Asked");
    w.prompt("?Prompt", "&Name:").at(6, 8, 30, 10);
    m_nameFeq = w.entry("?Name", "@s10").at(40, 6, 100, 12).use(name).feq();
    w.textBox("?Notes").at(6, 22, 134, 30).use(notes);
    m_other = w.button("?Other", "O&ther").at(6, 58, 40, 14).feq();
    OkControl = w.button("?OK", "&OK").setDefault().at(50, 58, 40, 14).feq();
    CancelControl = w.button("?Cancel", "Cancel").at(96, 58, 40, 14).feq();
    Open();
    return Level::Benign;
  }
  Level TakeAccepted() override {
    if (ACCEPTED() == m_other) {
      ++otherPressed;
      return Level::Notify;
    }
    if (ACCEPTED() == CancelControl) ++cancelPressed;
    return WindowManager::TakeAccepted();
  }
  ov::rt::String<30> name;
  std::string notes;
  int otherPressed = 0, cancelPressed = 0;

 private:
  int m_nameFeq = 0, m_other = 0;
};

// The user clicks the window to work in it: it becomes the active window.
void activate(Driver& d, WindowDriver& w) {
  QWidget* top = nullptr;
  w.with([&](Window& win) { top = win.view(); });
  EXPECT_TRUE(d.waitUntil([&] {
    if (!top->isActiveWindow()) top->activateWindow();
    return top->isActiveWindow();
  }));
  d.settle();
}

// Types on the widget that has the keyboard focus, as a user would.
void typeKeys(Driver& d, std::function<void(QWidget*)> keys) {
  d.gui([&] {
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    keys(focus);
  });
  d.settle();
}

TEST_F(X11Windows, EscCancelsEnterPressesTheDefaultAndEntriesSelectOnFocus) {
  // Esc: the Cancel button.
  {
    Asked form;
    form.name = "Old text";
    int response = 0;
    runScript([&](Driver& d) {
      d.later([&] { response = form.Run(); });
      WindowDriver w = d.waitWindow("Asked");
      activate(d, w);
      w.with([](Window& win) { win.select(win.feq("?Name")); });
      d.settle();
      typeKeys(d, [](QWidget* f) { QTest::keyClicks(f, "xyz"); });
      typeKeys(d, [](QWidget* f) { QTest::keyClick(f, Qt::Key_Escape); });
      d.waitClosed(w);
    });
    EXPECT_EQ(response, RequestCancelled);
    EXPECT_EQ(form.cancelPressed, 1);
  }
  // Enter in the entry: the entry takes its text and the default button completes the form;
  // the entry's pre-filled text was selected, so typing replaced it.
  {
    Asked form;
    form.name = "Old text";
    int response = 0;
    std::string selected;
    runScript([&](Driver& d) {
      d.later([&] { response = form.Run(); });
      WindowDriver w = d.waitWindow("Asked");
      activate(d, w);
      w.with([](Window& win) { win.select(win.feq("?Name")); });
      d.settle();
      d.gui([&] {
        if (auto* e = qobject_cast<QLineEdit*>(QApplication::focusWidget())) selected = e->selectedText().toStdString();
      });
      typeKeys(d, [](QWidget* f) { QTest::keyClicks(f, "New"); });
      typeKeys(d, [](QWidget* f) { QTest::keyClick(f, Qt::Key_Return); });
      d.waitClosed(w);
    });
    EXPECT_EQ(selected, "Old text");
    EXPECT_EQ(response, RequestCompleted);
    EXPECT_EQ(form.name.str(), "New");
  }
  // Enter in a text box is a new line; on a button that is not the default, it presses that one.
  {
    Asked form;
    int response = 0;
    runScript([&](Driver& d) {
      d.later([&] { response = form.Run(); });
      WindowDriver w = d.waitWindow("Asked");
      activate(d, w);
      w.with([](Window& win) { win.select(win.feq("?Notes")); });
      d.settle();
      typeKeys(d, [](QWidget* f) {
        QTest::keyClicks(f, "a");
        QTest::keyClick(f, Qt::Key_Return);
        QTest::keyClicks(f, "b");
      });
      EXPECT_TRUE(w.isOpen());
      w.with([](Window& win) { win.select(win.feq("?Other")); });
      d.settle();
      typeKeys(d, [](QWidget* f) { QTest::keyClick(f, Qt::Key_Return); });
      EXPECT_TRUE(w.isOpen());
      EXPECT_EQ(form.otherPressed, 1);
      EXPECT_EQ(w.text("?Notes"), "a\nb");
      w.press("?Cancel");
      d.waitClosed(w);
    });
    EXPECT_EQ(response, RequestCancelled);
  }
  // Enter on a focused Cancel (where a delete form puts the focus) presses Cancel, the button it
  // is on, never the default the window shows: nothing is stored.
  {
    Asked form;
    int response = 0;
    runScript([&](Driver& d) {
      d.later([&] { response = form.Run(); });
      WindowDriver w = d.waitWindow("Asked");
      activate(d, w);
      w.with([](Window& win) { win.select(win.feq("?Cancel")); });
      d.settle();
      typeKeys(d, [](QWidget* f) { QTest::keyClick(f, Qt::Key_Return); });
      d.waitClosed(w);
    });
    EXPECT_EQ(response, RequestCancelled);
    EXPECT_EQ(form.cancelPressed, 1);
  }
}

TEST_F(X11Windows, AnEntryTakesNoMoreThanItsPictureOrVariableHolds) {
  Asked form;
  runScript([&](Driver& d) {
    d.later([&] { form.Run(); });
    WindowDriver w = d.waitWindow("Asked");
    activate(d, w);
    w.with([](Window& win) { win.select(win.feq("?Name")); });
    d.settle();
    typeKeys(d, [](QWidget* f) { QTest::keyClicks(f, "abcdefghijklmnop"); });
    EXPECT_EQ(w.text("?Name"), "abcdefghij") << "the picture @s10 shows ten characters";
    w.press("?Cancel");
    d.waitClosed(w);
  });
}

// The window manager may hand the focus to the window under a box rather than to the box (it
// does so for a box shown right after its window, before it has seen that window take the
// focus): the window passes the focus on to the box, and the user's keys reach the box.
TEST_F(X11Windows, AWindowHeldByABoxPassesTheFocusToTheBox) {
  runScript([&](Driver& d) {
    QWidget* top = nullptr;
    QPointer<QMessageBox> box;
    bool topHadFocus = false;
    d.gui([&] {
      detail::installInputFilter();
      top = new QWidget;
      top->setWindowTitle("Owner");
      top->resize(300, 200);
      top->show();
    });
    ASSERT_TRUE(d.waitUntil([&] {
      if (!top->isActiveWindow()) top->activateWindow();
      return top->isActiveWindow();
    }));
    d.gui([&] {
      box = new QMessageBox(QMessageBox::Information, "Box", "Nothing to print.", QMessageBox::Ok, top);
      box->setWindowModality(Qt::WindowModal);
      box->show();
    });
    ASSERT_TRUE(d.waitUntil([&] { return box->isActiveWindow(); })) << "the box shows with the focus";
    d.settle();
    // The focus moved to the owner behind the window manager's back, as its own focus change
    // would move it.
    auto focusOwner = [&] {
      auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
      xcb_set_input_focus(x11->connection(), XCB_INPUT_FOCUS_PARENT, static_cast<xcb_window_t>(top->winId()),
                          XCB_CURRENT_TIME);
      xcb_flush(x11->connection());
    };
    d.gui([&] {
      QObject::connect(qApp, &QGuiApplication::focusWindowChanged, box, [&](QWindow* w) {
        if (w == top->windowHandle()) topHadFocus = true;
      });
      focusOwner();
    });
    // Asked again now and then: on a loaded machine the focus change can be overtaken by the
    // window manager's own before the toolkit has seen it.
    QElapsedTimer asked;
    asked.start();
    EXPECT_TRUE(d.waitUntil([&] {
      if (!topHadFocus && asked.elapsed() > 500) {
        focusOwner();
        asked.restart();
      }
      return topHadFocus;
    }, std::chrono::seconds(15))) << "the owner got the focus";
    EXPECT_TRUE(d.waitUntil([&] { return box->isActiveWindow() && QApplication::focusWidget() &&
                                         box->isAncestorOf(QApplication::focusWidget()); }))
        << "the box has the focus again";
    d.gui([&] {
      delete box;
      delete top;
    });
  });
}


// ---- stacking ------------------------------------------------------------------------------------

// A 32-bit property of an X window: its values, none when it has none.
std::vector<uint32_t> xProperty(uint32_t window, const char* name) {
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  xcb_connection_t* c = x11->connection();
  xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(name), name), nullptr);
  std::vector<uint32_t> values;
  if (!atom) return values;
  xcb_get_property_reply_t* reply = xcb_get_property_reply(
      c, xcb_get_property(c, 0, window, atom->atom, XCB_GET_PROPERTY_TYPE_ANY, 0, 64), nullptr);
  free(atom);
  if (reply && reply->format == 32) {
    auto* data = static_cast<uint32_t*>(xcb_get_property_value(reply));
    values.assign(data, data + xcb_get_property_value_length(reply) / 4);
  }
  free(reply);
  return values;
}

std::vector<uint32_t> xProperty(QWidget* top, const char* name) {
  return xProperty(static_cast<uint32_t>(top->winId()), name);
}

// The time of the user's last input that a window tells the window manager (on the window that
// the toolkit keeps for it, where the window manager takes one).
std::vector<uint32_t> userTime(QWidget* top) {
  const std::vector<uint32_t> holder = xProperty(top, "_NET_WM_USER_TIME_WINDOW");
  return holder.empty() ? xProperty(top, "_NET_WM_USER_TIME") : xProperty(holder[0], "_NET_WM_USER_TIME");
}

uint32_t xAtom(const char* name) {
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  xcb_intern_atom_reply_t* atom =
      xcb_intern_atom_reply(x11->connection(), xcb_intern_atom(x11->connection(), 0, std::strlen(name), name), nullptr);
  const uint32_t found = atom ? atom->atom : 0;
  free(atom);
  return found;
}

class CommandFrame : public WindowManager {
 public:
  explicit CommandFrame(std::function<void()> command) : WindowManager("Main"), m_command(std::move(command)) {}
  Level Init() override {
    Window& w = window();
    w.setTitle("Frame");
    w.kind(WindowKind::Frame).at(-1, -1, 300, 160);
    w.button("?Command", "Command", 1).at(4, 4, 60, 14);
    Open();
    return Level::Benign;
  }
  Level TakeAccepted() override {
    if (ACCEPTED() == 1) m_command();
    return WindowManager::TakeAccepted();
  }

 private:
  std::function<void()> m_command;
};

// How a window of the program's own work stands: as any window, above every window for good (a
// modal reminder), or above every other program's window, under the user's boxes (a reminder).
enum class Standing { Plain, Topmost, OverUserWork };

class Plain : public WindowManager {
 public:
  Plain(std::string name, Standing standing = Standing::Plain)
      : WindowManager(std::move(name)), m_standing(standing) {}
  Level Init() override {
    Window& w = window();
    w.setTitle(procedureName());
    w.at(-1, -1, 120, 50).topmost(m_standing == Standing::Topmost).overUserWork(m_standing == Standing::OverUserWork);
    w.button("?Close", "Close", 1).at(4, 4, 40, 14);
    Open();
    return Level::Benign;
  }
  Level TakeAccepted() override {
    if (ACCEPTED() == 1) POST(EVENT::CloseWindow);
    return WindowManager::TakeAccepted();
  }

 private:
  Standing m_standing;
};

// A command that asks before its window opens (a password, on a thread of its own): the box
// holds the frame, so a second click on the command opens no second box, and it is marked
// transient for the frame before the window manager has it. The form then let through is marked
// too; a reminder is above every window and does not ask for the keys as it maps.
class Asking : public WindowManager {
 public:
  Asking() : WindowManager("Asking") {}
  Level Init() override {
    ++started;
    Plain prompt("Prompt");
    (void)prompt.Run();
    Window& w = window();
    w.setTitle("Form");
    w.at(-1, -1, 160, 60);
    w.button("?Close", "Close", 1).at(4, 4, 40, 14);
    Open();
    return Level::Benign;
  }
  Level TakeAccepted() override {
    if (ACCEPTED() == 1) POST(EVENT::CloseWindow);
    return WindowManager::TakeAccepted();
  }
  static inline int started = 0;
};

TEST_F(X11Windows, ABoxAskedBeforeAFormHoldsTheFrameAndWindowsStandOverTheirOwner) {
  Asking::started = 0;
  CommandFrame frame([] { START([] { return std::make_unique<Asking>(); }, 25000); });
  runScript([&](Driver& d) {
    d.later([&] { frame.Run(); });
    WindowDriver main = d.waitWindow("Main");
    ASSERT_TRUE(waitFramed(d, main));
    main.press("?Command");
    WindowDriver prompt = d.waitWindow("Prompt");
    ASSERT_TRUE(waitFramed(d, prompt));
    QWidget* frameView = nullptr;
    QWidget* promptView = nullptr;
    QWidget* button = nullptr;
    main.with([&](Window& w) {
      frameView = w.view();
      button = w.control("?Command")->view();
    });
    prompt.with([&](Window& w) { promptView = w.view(); });
    d.gui([&] {
      EXPECT_EQ(xProperty(promptView, "WM_TRANSIENT_FOR"), std::vector<uint32_t>{uint32_t(frameView->winId())})
          << "the box is transient for the frame";
      // A click on the frame's command while the box waits goes to the box, not to the frame.
      QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, QPoint(5, 6));
    });
    d.settle();
    EXPECT_EQ(Asking::started, 1) << "the held frame started the command once";
    d.gui([&] { EXPECT_TRUE(bringFrameHolderToUser()) << "the box holds what comes to the frame by the tray"; });
    prompt.press("?Close");
    d.waitClosed(prompt);
    d.gui([&] { EXPECT_FALSE(bringFrameHolderToUser()) << "the box gone, nothing holds the frame"; });
    WindowDriver form = d.waitWindow("Asking");
    ASSERT_TRUE(waitFramed(d, form));
    form.with([&](Window& w) {
      EXPECT_EQ(xProperty(w.view(), "WM_TRANSIENT_FOR"), std::vector<uint32_t>{uint32_t(frameView->winId())})
          << "the form is transient for the frame";
    });
    d.start([] { return std::make_unique<Plain>("Reminder", Standing::Topmost); });
    WindowDriver reminder = d.waitWindow("Reminder");
    ASSERT_TRUE(waitFramed(d, reminder));
    reminder.with([&](Window& w) {
      EXPECT_TRUE(xProperty(w.view(), "WM_TRANSIENT_FOR").empty()) << "a reminder is owned by no window";
      const std::vector<uint32_t> states = xProperty(w.view(), "_NET_WM_STATE");
      EXPECT_NE(std::find(states.begin(), states.end(), xAtom("_NET_WM_STATE_ABOVE")), states.end())
          << "a reminder is above the other windows";
      EXPECT_EQ(userTime(w.view()), std::vector<uint32_t>{0u})
          << "a reminder does not ask for the keys as it maps";
      EXPECT_FALSE(w.view()->isActiveWindow());
    });
    reminder.press("?Close");
    d.waitClosed(reminder);
    // A reminder over the user's work maps as the topmost one does, and stays above every other
    // program's window, owned by none; the frame and the form open before it stay under it.
    d.start([] { return std::make_unique<Plain>("Notice", Standing::OverUserWork); });
    WindowDriver notice = d.waitWindow("Notice");
    ASSERT_TRUE(waitFramed(d, notice));
    QWidget* noticeView = nullptr;
    QWidget* formView = nullptr;
    notice.with([&](Window& w) { noticeView = w.view(); });
    form.with([&](Window& w) { formView = w.view(); });
    d.gui([&] {
      EXPECT_EQ(userTime(noticeView), std::vector<uint32_t>{0u}) << "the notice does not ask for the keys as it maps";
      EXPECT_FALSE(noticeView->isActiveWindow());
    });
    d.settle();
    auto above = [&](QWidget* top) {
      const std::vector<uint32_t> states = xProperty(top, "_NET_WM_STATE");
      return std::find(states.begin(), states.end(), xAtom("_NET_WM_STATE_ABOVE")) != states.end();
    };
    d.gui([&] {
      EXPECT_TRUE(above(noticeView)) << "shown, the notice stays above the other programs' windows";
      EXPECT_TRUE(xProperty(noticeView, "WM_TRANSIENT_FOR").empty()) << "the notice is owned by no window";
      EXPECT_EQ(noticeView->windowHandle()->transientParent(), nullptr);
      EXPECT_FALSE(above(frameView)) << "the frame stays under the notice";
      EXPECT_FALSE(above(formView)) << "the form opened before the notice stays under it";
    });
    // A modal box of the user's comes in front of the notice, into its layer, with the keys; the
    // notice answered meanwhile, the box leaves that layer; answered, it gives the keys back to
    // the form it held, not to a window of the program's work.
    activate(d, form);
    QPointer<QMessageBox> box;
    d.gui([&] {
      box = new QMessageBox(QMessageBox::Information, "Box", "Something is missing.", QMessageBox::Ok, formView);
      box->setWindowModality(Qt::WindowModal);
      box->show();
    });
    EXPECT_TRUE(d.waitUntil([&] { return box->isActiveWindow(); })) << "the user's box has the keys";
    EXPECT_TRUE(d.waitUntil([&] { return above(box); })) << "the user's box stands in front of the notice";
    notice.press("?Close");
    d.waitClosed(notice);
    EXPECT_TRUE(d.waitUntil([&] { return !above(box); })) << "the notice gone, the box is a window as any";
    d.gui([&] { EXPECT_FALSE(above(formView)); });
    d.start([] { return std::make_unique<Plain>("Second", Standing::OverUserWork); });
    WindowDriver second = d.waitWindow("Second");
    ASSERT_TRUE(waitFramed(d, second));
    EXPECT_TRUE(d.waitUntil([&] { return above(box); })) << "a box open as a notice comes stands in front of it";
    EXPECT_TRUE(box->isActiveWindow()) << "the box keeps the keys as the notice comes";
    d.gui([&] { QTest::keyClick(box, Qt::Key_Return); });
    EXPECT_TRUE(d.waitUntil([&] { return !box->isVisible(); })) << "Return answers the box";
    EXPECT_TRUE(d.waitUntil([&] { return formView->isActiveWindow(); })) << "the box answered, the form has the keys";
    d.gui([&] { delete box; });
    second.press("?Close");
    d.waitClosed(second);
    form.press("?Close");
    d.waitClosed(form);
    main.close();
    d.waitClosed(main);
  });
}


// Where the server stacks the window manager's frame of `top` among the root's children (the
// bottom one is 0); -1 when it is not there.
int stackedAt(QWidget* top) {
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  xcb_connection_t* c = x11->connection();
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  xcb_window_t w = static_cast<xcb_window_t>(top->winId());
  for (int depth = 0; depth < 16; ++depth) {
    xcb_query_tree_reply_t* t = xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr);
    if (!t) return -1;
    const xcb_window_t parent = t->parent;
    free(t);
    if (parent == root) break;
    w = parent;
  }
  xcb_query_tree_reply_t* t = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr);
  if (!t) return -1;
  const xcb_window_t* children = xcb_query_tree_children(t);
  int at = -1;
  for (int i = 0, n = xcb_query_tree_children_length(t); i < n; ++i)
    if (children[i] == w) at = i;
  free(t);
  return at;
}

// Two windows come up over the user's work one after the other, the older framed last: one the
// window manager gives no frame is taken as shown only once the wait for its frame gives up,
// long after the newer one was framed and raised (as on a busy machine the older of two boxes of
// one tick can be framed after the newer). The newer stays above it.
TEST_F(X11Windows, TheNewerOfTwoWindowsOverTheWorkStaysOnTopWhenTheOlderIsFramedLast) {
  runScript([&](Driver& d) {
    QWidget* older = nullptr;
    QWidget* newer = nullptr;
    d.gui([&] {
      detail::installInputFilter();
      older = new QWidget(nullptr, Qt::FramelessWindowHint);
      older->setWindowTitle("Older");
      older->setGeometry(60, 80, 240, 160);
      detail::showOverUserWork(older);
      older->show();
      newer = new QWidget;
      newer->setWindowTitle("Newer");
      newer->setGeometry(100, 120, 240, 160);
      detail::showOverUserWork(newer);
      newer->show();
    });
    auto takesKeys = [](QWidget* w) {
      return w->windowHandle() && !(w->windowHandle()->flags() & Qt::WindowDoesNotAcceptFocus);
    };
    ASSERT_TRUE(d.waitUntil([&] { return takesKeys(newer) && newer->windowHandle()->frameMargins().top() > 0; }))
        << "the newer window is framed";
    ASSERT_TRUE(d.waitUntil([&] { return takesKeys(older); })) << "the older one is taken as shown";
    // Raised by then, or never: what the server stacks a moment on is where it stays.
    d.waitUntil([&] { return false; }, std::chrono::milliseconds(500));
    d.gui([&] {
      const int olderAt = stackedAt(older), newerAt = stackedAt(newer);
      ASSERT_GE(olderAt, 0);
      ASSERT_GE(newerAt, 0);
      EXPECT_GT(newerAt, olderAt) << "the window shown last stands above the one shown before it";
      delete older;
      delete newer;
    });
  });
}

}  // namespace
