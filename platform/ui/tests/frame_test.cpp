// The application frame: menus, toolbar, status zones and title; MDI children; the standard
// toolbar buttons acting on the active child; the resizer and the translator.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScrollBar>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/ui/event.h"
#include "platform/ui/runtime.h"
#include "platform/ui/testing/driver.h"
#include "platform/ui/testing/scripted_host.h"
#include "platform/ui/toolbar_class.h"
#include "platform/ui/translator_class.h"
#include "platform/ui/window_manager.h"
#include "platform/ui/window_resize_class.h"

using namespace ov::ui;
using ov::ui::test::Driver;
using ov::ui::test::runScript;
using ov::ui::test::ScriptedHost;
using ov::ui::test::WindowDriver;

namespace {

class Frame : public WindowManager {
 public:
  Frame() : WindowManager("Main") {}
  Level Init() override {
    Window& w = window();
    w.setTitle("Orvane 2003 3.42");
    w.kind(WindowKind::Frame).at(-1, -1, 400, 260);
    int file = w.menu("?FileMenu", "&File").feq();
    w.item("?Options", "&Options...", file, -114);
    w.separator(file);
    w.item("?Exit", "E&xit", file, -33);
    int tb = w.toolbar().feq();
    w.button("?TbInsert", "Insert", Toolbar::Insert).on(tb).tip("Insert a record");
    w.button("?TbDelete", "Delete", Toolbar::Delete).on(tb);
    w.button("?TbOptions", "Options", -135).on(tb);
    w.statusZones({-1, 90, 60});
    Open();
    w.setStatusText(3, "Tuesday, 3/17/26");
    return Level::Benign;
  }
  Level TakeAccepted() override {
    accepted.push_back(ACCEPTED());
    if (ACCEPTED() == -33) POST(EVENT::CloseWindow);
    return WindowManager::TakeAccepted();
  }
  std::vector<int> accepted;
};

// A list in the frame that takes the standard toolbar buttons.
class Child : public WindowManager, public ToolbarTarget {
 public:
  Child() : WindowManager("Child") {}
  Level Init() override {
    Window& w = window();
    w.setTitle("Child");
    w.kind(WindowKind::Mdi).at(4, 4, 160, 80);
    m_list = w.entry("?List", "@s20").at(4, 4, 100, 12).feq();
    Open();
    m_toolbar.Init(*this);
    m_toolbar.AddTarget(*this, m_list);
    AddItem(m_toolbar);
    return Level::Benign;
  }
  void TakeToolbar(int control) override { taken.push_back(control); }
  bool ToolbarEnabled(int control) const override { return control == Toolbar::Insert; }
  std::vector<int> taken;

 private:
  ToolbarClass m_toolbar;
  int m_list = 0;
};

// A child of a given size, fixed or resizable down to a minimum.
class Sized : public WindowManager {
 public:
  Sized(int w, int h, int minW, int minH) : WindowManager("Sized"), m_w(w), m_h(h), m_minW(minW), m_minH(minH) {}
  Level Init() override {
    Window& w = window();
    w.setTitle("Sized");
    w.kind(WindowKind::Mdi).at(-1, -1, m_w, m_h);
    if (m_minW > 0) w.minSize(m_minW, m_minH).resizable();
    // At the far corner of the least size it takes.
    const int right = m_minW > 0 ? m_minW : m_w, bottom = m_minW > 0 ? m_minH : m_h;
    w.button("?Far", "Far").at(right - 50, bottom - 18, 45, 14);
    Open();
    return Level::Benign;
  }

 private:
  int m_w, m_h, m_minW, m_minH;
};

class Frames : public ::testing::Test {
 protected:
  void SetUp() override { ov::ui::test::application(); }
};

TEST_F(Frames, TileCascadeAndArrangeIconsPlaceTheChildren) {
  ScriptedHost host;
  Frame frame;
  runScript([&](Driver& d) {
    d.later([&] { frame.Run(); });
    WindowDriver main = d.waitWindow("Main");
    std::vector<Child*> kids;
    for (int i = 0; i < 3; ++i) {
      d.start([&] {
        auto c = std::make_unique<Child>();
        kids.push_back(c.get());
        return c;
      });
      ASSERT_TRUE(d.waitUntil([&] { return kids.size() == size_t(i + 1) && kids.back()->window().isOpen(); }));
    }
    auto rects = [&] {
      std::vector<QRect> out;
      d.gui([&] {
        for (Child* c : kids) out.push_back(c->window().view()->geometry());
      });
      return out;
    };
    auto overlapping = [](const std::vector<QRect>& r) {
      int n = 0;
      for (size_t i = 0; i < r.size(); ++i)
        for (size_t j = i + 1; j < r.size(); ++j) n += r[i].intersects(r[j]);
      return n;
    };
    main.with([](Window& w) { w.tileChildren(); });
    std::vector<QRect> tiled = rects();
    EXPECT_EQ(overlapping(tiled), 0) << "tiled children lie side by side";
    main.with([](Window& w) { w.cascadeChildren(); });
    std::vector<QRect> stacked = rects();
    for (size_t i = 1; i < stacked.size(); ++i) {
      EXPECT_TRUE(stacked[i].intersects(stacked[i - 1])) << "cascaded children lie over each other";
      EXPECT_GT(stacked[i].top(), stacked[i - 1].top()) << "each one step lower";
    }

    d.gui([&] {
      for (Child* c : kids) c->window().view()->showMinimized();
    });
    main.with([](Window& w) { w.arrangeIcons(); });
    std::vector<QRect> icons = rects();
    EXPECT_EQ(overlapping(icons), 0) << "the minimised children lie in a row";
    d.gui([&] {
      const int bottom = frame.window().view()->findChild<QMdiArea*>()->viewport()->height();
      for (const QRect& r : icons) EXPECT_EQ(r.bottom() + 1, bottom) << "along the bottom";
    });
    main.press("?Exit");
    d.waitClosed(main);
  });
}

// A child that cannot be made as small as the frame's area opens at the area's top-left, and the
// area's scroll bars reach all of it; a resizable one is made as small as its minimum, no smaller.
TEST_F(Frames, AChildLargerThanTheAreaOpensAtItsTopLeftAndTheAreaScrollsToIt) {
  struct Case {
    const char* what;
    int w, h, minW, minH;
  };
  for (const Case& c : {Case{"fixed", 600, 400, 0, 0}, Case{"resizable above its minimum", 700, 500, 500, 330}}) {
    SCOPED_TRACE(c.what);
    ScriptedHost host;
    Frame frame;
    Sized* child = nullptr;
    runScript([&](Driver& d) {
      d.later([&] { frame.Run(); });
      WindowDriver main = d.waitWindow("Main");
      d.start([&] {
        auto k = std::make_unique<Sized>(c.w, c.h, c.minW, c.minH);
        child = k.get();
        return k;
      });
      WindowDriver kid = d.waitWindow("Sized");
      QMdiArea* area = nullptr;
      ASSERT_TRUE(d.waitUntil([&] {
        area = frame.window().view()->findChild<QMdiArea*>();
        return area && child->window().view()->isVisible() && area->horizontalScrollBar()->isVisible();
      })) << "the area shows its scroll bars";
      d.gui([&] {
        auto* sub = qobject_cast<QMdiSubWindow*>(child->window().view());
        ASSERT_NE(sub, nullptr);
        EXPECT_EQ(sub->pos(), QPoint(0, 0));
        const QSize view = area->viewport()->size();
        EXPECT_TRUE(sub->width() > view.width() && sub->height() > view.height());
        if (c.minW > 0) {
          const QSize least(child->window().dluToPxX(c.minW), child->window().dluToPxY(c.minH));
          EXPECT_EQ(child->window().clientView()->size(), least) << "sized down to its minimum";
        }
        // Scrolled to the ends, the child's far corner and its button there come into view.
        area->horizontalScrollBar()->setValue(area->horizontalScrollBar()->maximum());
        area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
        const QRect seen = sub->geometry();
        EXPECT_LE(seen.right(), view.width() - 1);
        EXPECT_LE(seen.bottom(), view.height() - 1);
        QWidget* far = child->window().control(child->window().feq("?Far"))->view();
        const QPoint corner = far->mapTo(area->viewport(), QPoint(far->width() - 1, far->height() - 1));
        EXPECT_TRUE(area->viewport()->rect().contains(corner)) << corner.x() << "," << corner.y();
      });
      kid.post(EVENT::CloseWindow);
      d.waitClosed(kid);
      main.press("?Exit");
      d.waitClosed(main);
    });
  }
}

TEST_F(Frames, MenusToolbarAndStatusOfTheFrameAndItsMdiChildren) {
  ScriptedHost host;
  Frame frame;
  Child* child = nullptr;
  runScript([&](Driver& d) {
    d.later([&] { frame.Run(); });
    WindowDriver main = d.waitWindow("Main");
    EXPECT_EQ(main.title(), "Orvane 2003 3.42");
    EXPECT_EQ(main.prop("", Prop::StatusText + 3), "Tuesday, 3/17/26");
    EXPECT_EQ(main.tip("?TbInsert"), "Insert a record");
    // The menu, toolbar and status bar come on top of the frame's declared size.
    EXPECT_TRUE(d.waitUntil([&] {
      const QSize want(frame.window().dluToPxX(400), frame.window().dluToPxY(260));
      return frame.window().clientView()->size() == want;
    })) << "the frame's client area is its 400x260 dialog units";

    main.press("?Options");
    main.press("?TbInsert");  // no child open: the frame takes it
    main.press("?TbOptions");
    d.gui([&] { EXPECT_EQ(frame.accepted, (std::vector<int>{-114, Toolbar::Insert, -135})); });

    d.start([&] {
      auto c = std::make_unique<Child>();
      child = c.get();
      return c;
    });
    WindowDriver kid = d.waitWindow("Child");
    kid.with([](Window& w) {
      EXPECT_NE(qobject_cast<QMdiSubWindow*>(w.view()), nullptr) << "an MDI child lies in the frame";
    });
    // The child's title bar and border come on top of its declared size, not out of it.
    EXPECT_TRUE(d.waitUntil([&] {
      const QSize want(child->window().dluToPxX(160), child->window().dluToPxY(80));
      return child->window().clientView()->size() == want;
    })) << "the child shows all of its 160x80 dialog units";
    EXPECT_TRUE(d.waitUntil([&] { return activeMdiThread() == child->window().thread(); }));
    main.press("?TbInsert");
    d.gui([&] {
      EXPECT_EQ(child->taken, (std::vector<int>{Toolbar::Insert})) << "the active child takes the button";
      EXPECT_EQ(frame.accepted.size(), 3u);
    });
    EXPECT_TRUE(main.enabled("?TbInsert"));
    EXPECT_FALSE(main.enabled("?TbDelete")) << "the target cannot delete";

    main.with([](Window& w) { w.setProp(w.feq("?Toolbar"), Prop::Hide, 1); });
    main.with([](Window& w) {
      EXPECT_FALSE(w.control(Toolbar::Insert)->view()->isVisible());
    });

    main.press("?Exit");
    d.waitClosed(main);
    EXPECT_TRUE(d.waitUntil([&] { return openWindows().empty(); })) << "closing the frame closes its children";
  });
}

// A click on a toolbar button of a frame that it makes active: the frame hands the focus on to
// its active child (a list selects itself as it gains the focus) while the button is still held
// down. The button takes no focus, so the child's focus neither cancels the press nor is taken
// by it: the click acts and the keys stay in the child.
TEST_F(Frames, AToolbarButtonKeepsItsClickWhileTheActiveChildTakesTheFocus) {
  ScriptedHost host;
  Frame frame;
  Child* child = nullptr;
  runScript([&](Driver& d) {
    d.later([&] { frame.Run(); });
    WindowDriver main = d.waitWindow("Main");
    d.start([&] {
      auto c = std::make_unique<Child>();
      child = c.get();
      return c;
    });
    WindowDriver kid = d.waitWindow("Child");
    d.gui([&] { frame.window().view()->activateWindow(); });
    ASSERT_TRUE(d.waitUntil([&] { return frame.window().view()->isActiveWindow(); })) << "the frame is active";
    d.gui([&] {
      QWidget* button = frame.window().control(-135)->view();
      QWidget* entry = child->window().control(child->window().feq("?List"))->view();
      const QPoint middle = button->rect().center();
      QTest::mousePress(button, Qt::LeftButton, Qt::NoModifier, middle);
      EXPECT_NE(QApplication::focusWidget(), button) << "the button takes no focus";
      child->window().select(child->window().feq("?List"));  // as its gain-focus handler does
      QTest::mouseRelease(button, Qt::LeftButton, Qt::NoModifier, middle);
      EXPECT_EQ(QApplication::focusWidget(), entry) << "the keys stay in the child";
    });
    EXPECT_TRUE(d.waitUntil([&] { return frame.accepted == std::vector<int>{-135}; })) << "the click acted";
    kid.post(EVENT::CloseWindow);
    d.waitClosed(kid);
    main.press("?Exit");
    d.waitClosed(main);
  });
}

// A list in the frame with buttons of its own; its list takes the keys whenever the window gains
// the focus, as the program's lists do.
class ListChild : public WindowManager {
 public:
  ListChild() : WindowManager("ListChild") {}
  Level Init() override {
    Window& w = window();
    w.setTitle("List");
    w.kind(WindowKind::Mdi).at(4, 4, 160, 80);
    list = w.entry("?List", "@s20").at(4, 4, 100, 12).feq();
    insert = w.button("?Insert", "&Insert").at(4, 40, 45, 14).feq();
    keep = w.check("?Keep", "Keep").at(60, 40, 45, 12).feq();
    Open();
    return Level::Benign;
  }
  Level TakeWindowEvent() override {
    if (EVENT() == EVENT::GainFocus) SELECT(list);
    return WindowManager::TakeWindowEvent();
  }
  Level TakeAccepted() override {
    accepted.push_back(ACCEPTED());
    return WindowManager::TakeAccepted();
  }
  std::vector<int> accepted;
  int list = 0, insert = 0, keep = 0;
};

// A click on a button of a list in the frame while another program's window is active: the press
// comes with the frame's activation, and the list takes the focus as the window gains it while the
// button is still held down. The button keeps its press: the click acts (a check box's too).
TEST_F(Frames, AListButtonKeepsItsClickWhileTheFrameIsMadeActive) {
  ScriptedHost host;
  Frame frame;
  ListChild* child = nullptr;
  runScript([&](Driver& d) {
    d.later([&] { frame.Run(); });
    WindowDriver main = d.waitWindow("Main");
    d.start([&] {
      auto c = std::make_unique<ListChild>();
      child = c.get();
      return c;
    });
    WindowDriver kid = d.waitWindow("ListChild");
    QWidget* other = nullptr;
    d.gui([&] {
      other = new QWidget;
      other->setWindowTitle("another program");
      other->show();
      other->activateWindow();
    });
    ASSERT_TRUE(d.waitUntil([&] { return other->isActiveWindow(); })) << "another window is active";
    for (const bool check : {false, true}) {
      SCOPED_TRACE(check ? "check box" : "button");
      QWidget* clicked = nullptr;
      QWidget* entry = nullptr;
      d.gui([&] {
        Window& w = child->window();
        clicked = w.control(check ? child->keep : child->insert)->view();
        entry = w.control(child->list)->view();
        // The frame made active as the press comes: the list's focus follows on the next pass.
        QApplication::setActiveWindow(frame.window().view());
        QTest::mousePress(clicked, Qt::LeftButton, Qt::NoModifier, clicked->rect().center());
      });
      ASSERT_TRUE(d.waitUntil([&] { return QApplication::focusWidget() == entry; })) << "the list took the focus";
      d.gui([&] { QTest::mouseRelease(clicked, Qt::LeftButton, Qt::NoModifier, clicked->rect().center()); });
      const std::vector<int> want = check ? std::vector<int>{child->insert, child->keep} : std::vector<int>{child->insert};
      EXPECT_TRUE(d.waitUntil([&] { return child->accepted == want; })) << "the click acted";
      d.gui([&] { other->activateWindow(); QApplication::setActiveWindow(other); });
      ASSERT_TRUE(d.waitUntil([&] { return other->isActiveWindow(); }));
    }
    d.gui([&] { delete other; });
    kid.post(EVENT::CloseWindow);
    d.waitClosed(kid);
    main.press("?Exit");
    d.waitClosed(main);
  });
}

// A child laid out by the window itself: its text box stretches, its Close button keeps to the
// bottom right corner, 6 units in from each edge.
class Laid : public WindowManager {
 public:
  Laid(const char* name, bool maximised) : WindowManager(name), m_name(name), m_maximised(maximised) {}
  Level Init() override {
    Window& w = window();
    w.setTitle(m_name);
    w.kind(WindowKind::Mdi).at(-1, -1, 200, 100).resizable();
    w.textBox("?Text").at(4, 4, 192, 70);
    close = w.button("?Close", "Close").at(150, 80, 44, 14).feq();
    if (m_maximised) w.setProp(0, Prop::Maximize, 1);
    Open();
    return Level::Benign;
  }
  // Close's gaps to the right and bottom edges, dialog units.
  std::pair<int, int> gaps() {
    const Rect r = window().control(close)->rect();
    return {int(window().propInt(0, Prop::Width)) - r.x - r.w, int(window().propInt(0, Prop::Height)) - r.y - r.h};
  }
  int close = 0;

 private:
  const char* m_name;
  bool m_maximised;
};

// A child that opens while the child in front is maximised is maximised by the area as it shows:
// its controls follow the area's size, as they follow a user's, and come back with its own size.
TEST_F(Frames, AChildMaximisedByTheAreaAsItOpensIsLaidOutForThatSize) {
  ScriptedHost host;
  Frame frame;
  runScript([&](Driver& d) {
    d.later([&] { frame.Run(); });
    WindowDriver main = d.waitWindow("Main");
    // Started together, as the start-up windows are: both are built before either shows.
    std::vector<Laid*> kids;
    d.gui([&] {
      for (auto [name, maximised] : {std::pair{"First", true}, std::pair{"Second", false}})
        START([&kids, name = name, maximised = maximised] {
          auto k = std::make_unique<Laid>(name, maximised);
          kids.push_back(k.get());
          return k;
        });
    });
    d.waitWindow("First");
    d.waitWindow("Second");
    Laid& second = *kids[1];
    QMdiSubWindow* sub = nullptr;
    d.gui([&] { sub = qobject_cast<QMdiSubWindow*>(second.window().view()); });
    ASSERT_NE(sub, nullptr);
    ASSERT_TRUE(d.waitUntil([&] { return sub->isVisible() && sub->isMaximized(); }))
        << "the area maximises the child that opens in front of a maximised one";
    d.settle();
    d.gui([&] {
      EXPECT_GT(second.window().propInt(0, Prop::Width), 300) << "it takes the area's size";
      const auto [right, bottom] = second.gaps();
      EXPECT_NEAR(right, 6, 1);
      EXPECT_NEAR(bottom, 6, 1);
      sub->showNormal();
    });
    d.settle();
    d.gui([&] {
      EXPECT_EQ(second.window().propInt(0, Prop::Width), 200) << "restored to its own size";
      EXPECT_EQ(second.window().control(second.close)->rect().x, 150) << "Close back at its own place";
      EXPECT_EQ(second.window().control(second.close)->rect().y, 80);
    });
    main.press("?Exit");
    d.waitClosed(main);
  });
}

// A form of its own that calls a list declared as a child of the frame (the task form's
// exceptions window opening the holiday list).
class CallsChild : public WindowManager {
 public:
  CallsChild() : WindowManager("CallsChild") {}
  Level Init() override {
    Window& w = window();
    w.setTitle("Form");
    w.at(-1, -1, 200, 120);
    open = w.button("?Open", "&Open").at(4, 4, 45, 14).feq();
    Open();
    return Level::Benign;
  }
  Level TakeAccepted() override {
    if (ACCEPTED() == open) {
      Child list;
      list.Run();
    }
    return WindowManager::TakeAccepted();
  }
  int open = 0;
};

// Called by a window of its own, a child of the frame opens as a window of its own above its
// caller: in the frame's area it stood behind the form that waits for it. Started from the frame,
// the same window opens in the area.
TEST_F(Frames, AChildCalledByAWindowOfItsOwnOpensAboveItsCaller) {
  ScriptedHost host;
  Frame frame;
  runScript([&](Driver& d) {
    d.later([&] { frame.Run(); });
    WindowDriver main = d.waitWindow("Main");
    CallsChild* form = nullptr;
    d.start([&] {
      auto f = std::make_unique<CallsChild>();
      form = f.get();
      return f;
    });
    WindowDriver caller = d.waitWindow("CallsChild");
    caller.press("?Open");
    WindowDriver called = d.waitWindow("Child");
    called.with([&](Window& w) {
      QWidget* view = w.view();
      EXPECT_EQ(qobject_cast<QMdiSubWindow*>(view), nullptr) << "not a sub-window of the frame's area";
      EXPECT_TRUE(view->isWindow());
      ASSERT_NE(view->windowHandle(), nullptr);
      EXPECT_EQ(view->windowHandle()->transientParent(), form->window().view()->windowHandle())
          << "owned by the form that called it";
      EXPECT_TRUE(frame.window().view()->findChild<QMdiArea*>()->subWindowList().isEmpty());
    });
    called.close();
    d.waitClosed(called);
    caller.close();
    d.waitClosed(caller);

    d.start([] { return std::make_unique<Child>(); });
    WindowDriver started = d.waitWindow("Child");
    started.with([](Window& w) { EXPECT_NE(qobject_cast<QMdiSubWindow*>(w.view()), nullptr) << "in the area"; });
    started.close();
    d.waitClosed(started);
    main.press("?Exit");
    d.waitClosed(main);
  });
}

TEST_F(Frames, TheResizerMovesButtonsAndStretchesTextBoxes) {
  ScriptedHost host;
  struct Sized : WindowManager {
    Sized() : WindowManager("Sized") {}
    Level Init() override {
      Window& w = window();
      w.at(-1, -1, 200, 120).resizable();
      text = w.textBox("?Text").at(4, 4, 150, 80).feq();
      ok = w.button("?OK", "OK").at(150, 100, 40, 14).feq();
      label = w.string("?Label", "Notes").at(4, 100, 40, 10).feq();
      Open();
      m_resizer.Init(*this, WindowResizeClass::AppStrategy::Surface);
      m_resizer.SetMinSize(180, 100);
      AddItem(m_resizer);
      return Level::Benign;
    }
    WindowResizeClass m_resizer;
    int text = 0, ok = 0, label = 0;
  };
  Sized* s = nullptr;
  runScript([&](Driver& d) {
    d.start([&] {
      auto p = std::make_unique<Sized>();
      s = p.get();
      return p;
    });
    d.waitWindow("Sized");
    d.gui([&] {
      s->window().setProp(0, Prop::Width, 240);
      s->window().setProp(0, Prop::Height, 150);
    });
    d.settle();
    d.gui([&] {
      Window& win = s->window();
      EXPECT_EQ(win.control(s->ok)->rect().x, 190);
      EXPECT_EQ(win.control(s->ok)->rect().y, 130);
      EXPECT_EQ(win.control(s->text)->rect().w, 190);
      EXPECT_EQ(win.control(s->text)->rect().h, 110);
      EXPECT_EQ(win.control(s->label)->rect().x, 4) << "other controls stay in place";
      EXPECT_EQ(win.propInt(0, Prop::MinWidth), 180);
    });
  });
}

TEST_F(Frames, TextBoxGivesBackTheLineBreaksItWasShownUnlessEdited) {
  ScriptedHost host;
  struct Notes : WindowManager {
    Notes() : WindowManager("Notes") {}
    Level Init() override {
      window().at(-1, -1, 200, 120);
      window().textBox("?Text").at(4, 4, 150, 80).use(text);
      window().button("?Other", "Other").at(4, 100, 40, 14);
      Open();
      return Level::Benign;
    }
    std::string text = "Hello\r\n\r\nAge: 42";
  };
  Notes* n = nullptr;
  runScript([&](Driver& d) {
    d.start([&] {
      auto p = std::make_unique<Notes>();
      n = p.get();
      return p;
    });
    WindowDriver w = d.waitWindow("Notes");
    d.gui([&] { n->Update(); });
    d.gui([&] { EXPECT_EQ(n->text, "Hello\r\n\r\nAge: 42") << "shown, not edited"; });
    w.type("?Text", "Bye\nnow");
    w.accept("?Text");
    d.gui([&] { EXPECT_EQ(n->text, "Bye\nnow"); });
    w.close();
    d.waitClosed(w);
  });
}

TEST_F(Frames, TheTranslatorReplacesCaptionsTipsAndTitle) {
  ScriptedHost host;
  TranslatorClass t;
  t.AddTranslation("Holidays", "Feiertage");
  t.AddTranslation("&Close", "&Schliessen");
  t.AddTranslation("Closes the list", "Schliesst die Liste");
  struct Plain : WindowManager {
    explicit Plain(TranslatorClass& t) : WindowManager("Plain"), tr(t) {}
    Level Init() override {
      window().setTitle("Holidays");
      window().button("?Close", "&Close").at(4, 4, 40, 14).tip("Closes the list");
      window().entry("?Date", "@d2").at(4, 20, 60, 12);
      window().button("?Help", "&Help").at(50, 4, 40, 14);
      Open();
      tr.TranslateWindow(window());
      return Level::Benign;
    }
    TranslatorClass& tr;
  };
  runScript([&](Driver& d) {
    d.start([&] { return std::make_unique<Plain>(t); });
    WindowDriver w = d.waitWindow("Plain");
    EXPECT_EQ(w.title(), "Feiertage");
    EXPECT_EQ(w.text("?Close"), "&Schliessen");
    EXPECT_EQ(w.tip("?Close"), "Schliesst die Liste");
    EXPECT_EQ(w.prop("?Date", Prop::Text), "@d2") << "an entry's picture is not a text to translate";
  });
  EXPECT_EQ(t.Untranslated(), (std::set<std::string>{"&Help"}));
}

}  // namespace
