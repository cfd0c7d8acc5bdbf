// Controls: USE variables through pictures, the choice controls, properties by number, tabs and
// the layer's Hide and Disable up the parent chain.
#include <gtest/gtest.h>
#include <gtest/gtest-spi.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QImage>
#include <QLabel>
#include <QProgressBar>
#include <QWidget>

#include <clocale>
#include <filesystem>
#include <functional>
#include <map>
#include <vector>
#include <unistd.h>

#include <string>

#include "platform/rt/date_time.h"
#include "platform/rt/fixed_string.h"
#include "platform/ui/event.h"
#include "platform/ui/runtime.h"
#include "platform/ui/testing/driver.h"
#include "platform/ui/testing/scripted_host.h"
#include "platform/ui/window_manager.h"

using namespace ov::ui;
using ov::rt::DATE;
using ov::ui::test::Driver;
using ov::ui::test::runScript;
using ov::ui::test::ScriptedHost;
using ov::ui::test::WindowDriver;

namespace {

// A window procedure whose window the test declares; it records the events it gets.
class Declared : public WindowManager {
 public:
  explicit Declared(std::function<void(Window&)> declare) : WindowManager("Declared"), m_declare(std::move(declare)) {}
  Level Init() override {
    m_declare(window());
    Open();
    return Level::Benign;
  }
  Level TakeEvent() override {
    events.push_back({EVENT(), FIELD()});
    return WindowManager::TakeEvent();
  }
  int count(int event, int field) const {
    return static_cast<int>(std::count(events.begin(), events.end(), std::pair<int, int>{event, field}));
  }
  std::vector<std::pair<int, int>> events;

 private:
  std::function<void(Window&)> m_declare;
};

class Controls : public ::testing::Test {
 protected:
  void SetUp() override { ov::ui::test::application(); }
  // Starts a Declared window and waits for it.
  WindowDriver open(Driver& d, std::function<void(Window&)> declare, Declared** proc = nullptr) {
    d.start([&, declare] {
      auto p = std::make_unique<Declared>(declare);
      if (proc) *proc = p.get();
      return p;
    });
    return d.waitWindow("Declared");
  }
};

struct PictureCase {
  const char* name;
  const char* picture;
  const char* typed;
  bool rejected;
  double number;       // the variable afterwards (numeric cases)
  const char* text;    // the variable afterwards (text cases), nullptr for numeric ones
  const char* shown;   // what the entry shows once displayed again
};
const PictureCase kPictures[] = {
    {"date in M/DD/YYYY", "@d2", "3/15/2026", false, static_cast<double>(DATE(3, 15, 2026)), nullptr, " 3/15/2026"},
    {"impossible date is refused", "@d2", "4/31/2026", true, 77, nullptr, "4/31/2026"},
    {"time with seconds", "@t4", "17:30:05", false, 6300501, nullptr, "17:30:05"},
    {"signed number with grouping", "@n-10.2", "-1,234.5", false, -1234.5, nullptr, " -1,234.50"},
    {"letters in a number are refused", "@n3", "abc", true, 77, nullptr, "abc"},
    {"blank number is zero", "@n3", "", false, 0, nullptr, "  0"},
    {"string cut to its field", "@s20", "abcdefgh", false, 0, "abcde", "abcde"},
    {"pattern keeps its digits", "@p(###)###-####p", "(555)123-4567", false, 0, "5551234567", "(555)123-4567"},
};

TEST_F(Controls, EntriesReadAndShowTheirVariablesThroughPictures) {
  ScriptedHost host;
  for (const PictureCase& c : kPictures) {
    SCOPED_TRACE(c.name);
    double number = 77;
    ov::rt::String<5> shortText;
    ov::rt::String<12> digits;
    bool numeric = c.text == nullptr;
    runScript([&](Driver& d) {
      Declared* proc = nullptr;
      WindowDriver w = open(
          d,
          [&](Window& win) {
            Entry& e = win.entry("?Field", c.picture);
            e.at(4, 4, 100, 12);
            if (numeric)
              e.use(number);
            else if (std::string(c.picture).rfind("@p", 0) == 0)
              e.use(digits);
            else
              e.use(shortText);
          },
          &proc);
      w.enter("?Field", c.typed);
      int field = 0;
      w.with([&](Window& win) { field = win.feq("?Field"); });
      d.gui([&] {
        EXPECT_EQ(proc->count(EVENT::Rejected, field), c.rejected ? 1 : 0);
        EXPECT_EQ(proc->count(EVENT::Accepted, field), c.rejected ? 0 : 1);
      });
      if (numeric) {
        EXPECT_DOUBLE_EQ(number, c.number);
      } else if (std::string(c.picture).rfind("@p", 0) == 0) {
        EXPECT_EQ(digits.str(), c.text);
      } else {
        EXPECT_EQ(shortText.str(), c.text);
      }
      EXPECT_EQ(w.text("?Field"), c.shown);
    });
  }
  EXPECT_EQ(host.beeps(), 2) << "each refused text beeps";
}

// A number goes between a control's text and its variable in one form under every locale (the
// toolkit sets LC_NUMERIC from the user's): under de_DE "1.5" typed into a number's box once
// read as 0 and a number put into a text variable was written "1,5", which the runtime reads as 0.
TEST(Binding, NumbersKeepOneFormUnderEveryLocale) {
  struct Restore {
    std::string saved = std::setlocale(LC_ALL, nullptr);
    ~Restore() { std::setlocale(LC_ALL, saved.c_str()); }
  } restore;
  for (const char* locale : {"C", "de_DE.UTF-8"}) {
    ASSERT_NE(std::setlocale(LC_ALL, locale), nullptr) << locale << " is not installed: run scripts/setup.sh";
    SCOPED_TRACE(locale);
    double number = 0;
    Binding toNumber(number);
    toNumber.setText("1.5");
    EXPECT_EQ(number, 1.5);
    toNumber.setText(" -0.25 ");
    EXPECT_EQ(number, -0.25);
    number = 2.75;
    EXPECT_EQ(toNumber.text(), "2.75");
    number = 1234567;
    EXPECT_EQ(toNumber.text(), "1234567");

    std::string text;
    Binding toText(text);
    toText.setNumber(0.1 + 0.2);
    EXPECT_EQ(text, "0.3");
    text = "3.5";
    EXPECT_EQ(toText.number(), 3.5);

    int32_t whole = 0;
    Binding toWhole(whole);
    toWhole.setText("7.0");
    EXPECT_EQ(whole, 7);
  }
}

// A refused text is explained under its entry, in every window: the note names what was typed
// and goes once a text the field can take is accepted. Nothing is stored meanwhile.
TEST_F(Controls, RefusedTextIsExplainedUnderTheEntry) {
  ScriptedHost host;
  double day = 77;
  int32_t count = 5;
  auto note = [](Window& win, const char* field) -> QString {
    auto* n = win.control(win.feq(field))->view()->findChild<QLabel*>(QStringLiteral("ovHint"));
    return n != nullptr && n->isVisible() ? n->text() : QString();
  };
  runScript([&](Driver& d) {
    WindowDriver w = open(d, [&](Window& win) {
      win.entry("?Day", "@d2").use(day).at(4, 4, 100, 12);
      win.spin("?Count", "@n3").use(count).at(4, 20, 100, 12);
    });
    w.enter("?Day", "4/31/2026");
    w.with([&](Window& win) {
      EXPECT_TRUE(note(win, "?Day").startsWith(QStringLiteral("4/31/2026 is not a date: type it as ")))
          << note(win, "?Day").toStdString();
      EXPECT_TRUE(note(win, "?Count").isEmpty());
    });
    EXPECT_DOUBLE_EQ(day, 77) << "a refused date stores nothing";
    w.enter("?Day", "4/30/2026");
    w.with([&](Window& win) { EXPECT_TRUE(note(win, "?Day").isEmpty()) << note(win, "?Day").toStdString(); });
    EXPECT_DOUBLE_EQ(day, DATE(4, 30, 2026));
    // A spin box's entry says the same of a number, also of one with letters after its digits.
    for (const char* typed : {"abc", "12abc"}) {
      w.enter("?Count", typed);
      w.with([&](Window& win) {
        EXPECT_EQ(note(win, "?Count"), QString::fromUtf8(typed) + QStringLiteral(" is not a whole number: type it as 12"));
      });
      EXPECT_EQ(count, 5);
    }
  });
}

// Keys as a user types them, one event per character (a letter beyond Latin-1 too), and a paste
// by Ctrl+V of the clipboard's text, into whichever widget holds a field's keys.
QWidget* typingWidgetOf(Window& win, const char* field) {
  QWidget* v = win.control(win.feq(field))->view();
  if (auto* c = qobject_cast<QComboBox*>(v)) return c->lineEdit();
  return v;
}

void typeKeys(QWidget* w, const QString& text) {
  w->setFocus();
  for (QChar ch : text) {
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(ch));
    QApplication::sendEvent(w, &release);
  }
}

void paste(QWidget* w, const QString& text) {
  w->setFocus();
  QGuiApplication::clipboard()->setText(text);
  QKeyEvent press(QEvent::KeyPress, Qt::Key_V, Qt::ControlModifier);
  QApplication::sendEvent(w, &press);
}

QString shownText(QWidget* w) {
  if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text();
  if (auto* t = qobject_cast<QPlainTextEdit*>(w)) return t->toPlainText();
  return {};
}

// A text field holds a number of bytes (UTF-8). Typed or pasted past its room, an entry, an
// editable combo and a text box take what fits, at a whole character, beep, and say so under the
// field; what they show is what is stored. Each kind of variable gives its room: a String<N>, an
// entry's smaller picture, a memo field's declared size, a string with a room.
TEST_F(Controls, TextFieldsTakeNoMoreThanTheyHold) {
  struct Held {
    ov::rt::String<10> entry;
    ov::rt::String<20> pictured;  // shown through @s9
    ov::rt::String<10> combo;
    ov::rt::String<10> box;
    std::string memo;
    std::string roomed;
  } held;
  const ov::rt::FieldDesc memoField{"T:Memo", ov::rt::FieldType::Memo, 10, 0, offsetof(Held, memo)};
  struct Field {
    const char* name;
    size_t room;
    std::function<std::string()> stored;
  };
  const Field kFields[] = {
      {"?Entry", 10, [&] { return held.entry.str(); }},
      {"?Pictured", 9, [&] { return held.pictured.str(); }},
      {"?Combo", 10, [&] { return held.combo.str(); }},
      {"?Box", 10, [&] { return held.box.str(); }},
      {"?Memo", 10, [&] { return held.memo; }},
      {"?Roomed", 9, [&] { return held.roomed; }},
  };
  struct Case {
    const char* name;
    bool pasted;
    const char* before;  // the field's text, the caret after its first `at` characters
    int at;
    const char* input;
    bool full;
  };
  // Expected texts are cut by hand: a Cyrillic letter takes 2 bytes.
  const Case kCases[] = {
      {"ASCII typed to the room", false, "", 0, "abcdefghi", false},
      {"ASCII typed past the room", false, "", 0, "abcdefghijklmn", true},
      {"Cyrillic typed past the room", false, "", 0, "Совещание", true},
      {"ASCII pasted past the room", true, "", 0, "Meeting of the sales team", true},
      {"Cyrillic pasted past the room", true, "", 0, "Совещание отдела", true},
      {"pasted into the middle keeps the tail", true, "abcdef", 3, "XYZWV", true},
      {"Cyrillic pasted into the middle, whole letters only", true, "abc", 1, "ЖЖЖЖ", true},
  };
  // What each field shows and stores, per room (9 and 10), in case order.
  const std::map<size_t, std::vector<std::string>> kWant = {
      {10, {"abcdefghi", "abcdefghij", "Совещ", "Meeting of", "Совещ", "abcXYZWdef", "aЖЖЖbc"}},
      {9, {"abcdefghi", "abcdefghi", "Сове", "Meeting o", "Сове", "abcXYZdef", "aЖЖЖbc"}},
  };
  ScriptedHost host;
  runScript([&](Driver& d) {
    WindowDriver w = open(d, [&](Window& win) {
      win.entry("?Entry", "@s255").use(held.entry).at(4, 4, 100, 12);
      win.entry("?Pictured", "@s9").use(held.pictured).at(4, 20, 100, 12);
      win.dropCombo("?Combo", "One|Two").use(held.combo).at(4, 36, 100, 12);
      win.textBox("?Box").use(held.box).at(110, 4, 100, 30);
      win.textBox("?Memo").use(Binding(&held, memoField)).at(110, 40, 100, 30);
      win.textBox("?Roomed").use(Binding(held.roomed, 9)).at(110, 76, 100, 30);
    });
    for (const Field& f : kFields) {
      for (size_t i = 0; i < std::size(kCases); ++i) {
        const Case& c = kCases[i];
        SCOPED_TRACE(std::string(f.name) + ": " + c.name);
        const std::string want = kWant.at(f.room)[i];
        const int beeps = host.beeps();
        QString shown, hint;
        w.with([&](Window& win) {
          QWidget* v = typingWidgetOf(win, f.name);
          if (auto* e = qobject_cast<QLineEdit*>(v)) {
            e->setText(QString::fromUtf8(c.before));
            e->setCursorPosition(c.at);
          } else if (auto* t = qobject_cast<QPlainTextEdit*>(v)) {
            t->setPlainText(QString::fromUtf8(c.before));
            QTextCursor cur = t->textCursor();
            cur.setPosition(c.at);
            t->setTextCursor(cur);
          }
        });
        // `before` stands as if the user had typed it; then the input comes.
        w.with([&](Window& win) {
          QWidget* v = typingWidgetOf(win, f.name);
          if (auto* e = qobject_cast<QLineEdit*>(v)) emit e->textEdited(e->text());
        });
        w.with([&](Window& win) {
          QWidget* v = typingWidgetOf(win, f.name);
          if (c.pasted)
            paste(v, QString::fromUtf8(c.input));
          else
            typeKeys(v, QString::fromUtf8(c.input));
        });
        d.settle();
        w.with([&](Window& win) {
          shown = shownText(typingWidgetOf(win, f.name));
          auto* n = win.control(win.feq(f.name))->view()->findChild<QLabel*>(QStringLiteral("ovHint"));
          if (n == nullptr) n = typingWidgetOf(win, f.name)->findChild<QLabel*>(QStringLiteral("ovHint"));
          hint = n != nullptr && n->isVisible() ? n->text() : QString();
        });
        EXPECT_EQ(shown.toStdString(), want);
        if (c.full) {
          EXPECT_TRUE(hint.startsWith(QStringLiteral("The field is full: it holds %1 characters").arg(f.room)))
              << hint.toStdString();
          EXPECT_GT(host.beeps(), beeps);
        } else {
          EXPECT_TRUE(hint.isEmpty()) << hint.toStdString();
        }
        w.accept(f.name);
        EXPECT_EQ(f.stored(), want) << "the field stores what it shows";
      }
    }
  });
}

// A value longer than the entry's picture shows (stored by an import, or by another form whose
// entry has more room) is shown cut, and the accept-all pass of OK left it stored cut: a message's
// 255-byte attachment list lost its last letter in a form that shows 254. Untouched, it stays
// whole; typed over, the entry stores what was typed.
TEST_F(Controls, AValueLongerThanItsPictureIsKeptWholeWhereTheUserLeftIt) {
  struct Case {
    const char* name;
    const char* stored;
    const char* typed;  // nullptr: left as shown
    const char* shown;  // what the entry shows through @s9
    const char* kept;
  };
  const Case kCases[] = {
      {"ASCII at the room", "abcdefghi", nullptr, "abcdefghi", "abcdefghi"},
      {"ASCII one past the room", "abcdefghij", nullptr, "abcdefghi", "abcdefghij"},
      {"two-byte letter ending at the room", "abcdefgä", nullptr, "abcdefgä", "abcdefgä"},
      {"two-byte letter across the room", "abcdefghä", nullptr, "abcdefgh", "abcdefghä"},
      {"euro sign across the room", "abcdefgh€", nullptr, "abcdefgh", "abcdefgh€"},
      {"4-byte emoji across the room", "abcdefg\xF0\x9F\x98\x80", nullptr, "abcdefg", "abcdefg\xF0\x9F\x98\x80"},
      {"typed over", "abcdefghijklmn", "xyz", "xyz", "xyz"},
  };
  ScriptedHost host;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ov::rt::String<20> held = c.stored;
    runScript([&](Driver& d) {
      WindowDriver w = open(d, [&](Window& win) { win.entry("?Pictured", "@s9").use(held).at(4, 4, 100, 12); });
      if (c.typed) w.type("?Pictured", c.typed);
      bool ok = false;
      w.with([&](Window& win) { ok = win.update(); });
      EXPECT_TRUE(ok);
      EXPECT_EQ(w.text("?Pictured"), c.shown);
      EXPECT_EQ(held.str(), c.kept);
    });
  }
}

// A text variable of no fixed width (a path a file dialog returned) is no blank-padded field: the
// blank that ends it is a letter of it, shown and kept; a record field shows without its padding.
TEST_F(Controls, AVariableTextShowsTheBlanksThatEndIt) {
  ScriptedHost host;
  std::string path = "/tmp/unzip here ";
  std::string blanks = "   ";
  ov::rt::String<20> field = "stored";
  runScript([&](Driver& d) {
    WindowDriver w = open(d, [&](Window& win) {
      win.entry("?Path", "@s255").use(path).at(4, 4, 100, 12);
      win.entry("?Blanks", "@s255").use(blanks).at(4, 20, 100, 12);
      win.entry("?Field", "@s20").use(field).at(4, 36, 100, 12);
    });
    EXPECT_EQ(w.text("?Path"), "/tmp/unzip here ");
    EXPECT_EQ(w.text("?Field"), "stored");
    bool ok = false;
    w.with([&](Window& win) { ok = win.update(); });
    EXPECT_TRUE(ok);
    EXPECT_EQ(path, "/tmp/unzip here ");
    EXPECT_EQ(blanks, "   ");
    w.type("?Path", "/tmp/other  ");
    w.with([&](Window& win) { ok = win.update(); });
    EXPECT_EQ(path, "/tmp/other  ") << "typed, the blanks stay too";
  });
}

TEST_F(Controls, ChoiceControlsHoldTheValuesOfTheirEntries) {
  ScriptedHost host;
  ov::rt::String<1> rounding = "M";
  ov::rt::String<1> flag = "N";
  ov::rt::String<20> title;
  int32_t priority = 2;
  runScript([&](Driver& d) {
    WindowDriver w = open(d, [&](Window& win) {
      win.dropList("?Rounding", "Minute|#M|Second|#S").at(4, 4, 60, 12).use(rounding);
      win.check("?Flag", "&Keep").values("Y", "N").at(4, 20, 60, 10).use(flag);
      win.combo("?Title", "Untitled - Notepad|Calculator").at(4, 34, 100, 12).use(title);
      win.sstring("?Shown", "@n3").at(120, 4, 30, 10).use(priority);
      int opt = win.option("?Priority", "Priority").at(4, 50, 120, 30).use(priority).feq();
      win.radio("?Low", "&Low", opt).value("1").at(8, 60, 30, 10);
      win.radio("?Normal", "&Normal", opt).value("2").at(40, 60, 40, 10);
      win.radio("?High", "&High", opt).value("3").at(82, 60, 30, 10);
    });
    EXPECT_EQ(w.text("?Rounding"), "Minute") << "the variable's value picks the entry";
    EXPECT_EQ(w.choice("?Priority"), 2);
    w.choose("?Rounding", "Second");
    w.check("?Flag", true);
    w.choose("?Priority", "High");
    w.type("?Title", "Inbox - Mail");
    w.accept("?Title");
    EXPECT_EQ(rounding.str(), "S");
    EXPECT_EQ(flag.str(), "Y");
    EXPECT_EQ(priority, 3);
    EXPECT_EQ(title.str(), "Inbox - Mail");
    w.choose("?Title", "Calculator");
    EXPECT_EQ(title.str(), "Calculator");

    // The program changes the variables; the window shows them after the next event.
    d.gui([&] {
      rounding = "M";
      priority = 1;
      flag = "N";
    });
    w.post(EVENT::User);
    EXPECT_EQ(w.text("?Rounding"), "Minute");
    EXPECT_EQ(w.choice("?Priority"), 1);
    EXPECT_EQ(w.prop("?Flag", Prop::Checked), "");
    EXPECT_EQ(w.text("?Shown"), "  1") << "a string shows its variable through its picture";
  });
}

TEST_F(Controls, HiddenAndDisabledFollowTheParentChainAndTabs) {
  ScriptedHost host;
  runScript([&](Driver& d) {
    WindowDriver w = open(d, [](Window& win) {
      int sheet = win.sheet("?Sheet").at(2, 2, 200, 100).feq();
      int a = win.tab("?TabA", "&First", sheet).feq();
      int b = win.tab("?TabB", "&Second", sheet).feq();
      win.tab("?TabC", "&Third", sheet).hidden();
      int group = win.group("?Group", "Options", 0).at(6, 20, 120, 40).on(a).feq();
      win.check("?Inner", "Inner", 0).at(10, 30, 60, 10).on(group);
      win.entry("?OnB", "@s10").at(10, 20, 60, 12).on(b);
    });
    EXPECT_EQ(w.tabs("?Sheet"), (std::vector<std::string>{"&First", "&Second"})) << "a hidden tab is not shown";
    EXPECT_TRUE(w.shown("?Inner"));
    EXPECT_FALSE(w.shown("?OnB")) << "a control on a tab that is not chosen";
    w.selectTab("Second");
    EXPECT_TRUE(w.shown("?OnB"));
    EXPECT_FALSE(w.shown("?Inner"));
    EXPECT_EQ(w.choice("?Sheet"), 2);

    w.selectTab("First");
    w.with([](Window& win) {
      win.setProp(win.feq("?Group"), Prop::Hide, 1);
      win.setProp(win.feq("?Group"), Prop::Disable, 1);
    });
    EXPECT_FALSE(w.shown("?Inner"));
    EXPECT_FALSE(w.enabled("?Inner"));
    EXPECT_EQ(w.prop("?Inner", Prop::Hide), "") << "its own Hide is untouched";
    w.with([](Window& win) {
      QWidget* v = win.control(win.feq("?Inner"))->view();
      EXPECT_FALSE(v->isVisibleTo(win.clientView()));
      EXPECT_FALSE(v->isEnabled());
    });

    // Selecting a control on another tab brings its tab forward.
    w.with([](Window& win) { win.select(win.feq("?OnB")); });
    EXPECT_EQ(w.choice("?Sheet"), 2);

    // A wizard shows no tab row: the user cannot choose tabs, the program can.
    w.with([](Window& win) { win.setProp(win.feq("?Sheet"), Prop::Wizard, 1); });
    EXPECT_NONFATAL_FAILURE_ON_ALL_THREADS(w.selectTab("First"), "cannot be chosen by the user");
  });
}

TEST_F(Controls, ChoosingATabWhileAControlOnTheOldTabHasTheFocusKeepsTheNewTab) {
  ScriptedHost host;
  runScript([&](Driver& d) {
    WindowDriver w = open(d, [](Window& win) {
      int sheet = win.sheet("?Sheet").at(2, 2, 200, 100).feq();
      int a = win.tab("?TabA", "&First", sheet).feq();
      int b = win.tab("?TabB", "&Second", sheet).feq();
      win.entry("?A1", "@s10").at(10, 20, 60, 12).on(a);
      win.entry("?A2", "@s10").at(10, 36, 60, 12).on(a);
      win.entry("?B1", "@s10").at(10, 20, 60, 12).on(b);
    });
    w.with([](Window& win) { win.select(win.feq("?A1")); });
    d.settle();
    w.selectTab("Second");
    EXPECT_EQ(w.choice("?Sheet"), 2) << "the focus leaving the hidden controls chose nothing";
    EXPECT_TRUE(w.shown("?B1"));
    w.type("?B1", "typed");
    EXPECT_EQ(w.text("?B1"), "typed");
    w.selectTab("First");
    EXPECT_EQ(w.choice("?Sheet"), 1);
  });
}

TEST_F(Controls, WindowPropertiesByNumberInDialogUnitsOrPixels) {
  ScriptedHost host;
  runScript([&](Driver& d) {
    WindowDriver w = open(d, [](Window& win) {
      win.setTitle("Sizes");
      win.at(10, 10, 200, 100).resizable();
      win.button("?B", "B").at(20, 30, 40, 14);
    });
    w.with([](Window& win) {
      EXPECT_EQ(win.propInt(0, 0x7C04), 200);
      EXPECT_EQ(win.propInt(0, 0x7C05), 100);
      EXPECT_EQ(win.prop(0, 0x7C8A), "1");
      EXPECT_EQ(win.propInt(win.feq("?B"), 0x7C02), 20);
      win.setProp(0, 0x7C04, 240);
      EXPECT_EQ(win.propInt(0, 0x7C04), 240);
      EXPECT_EQ(win.clientView()->width(), win.dluToPxX(240));
      win.setProp(0, Prop::Pixels, 1);
      EXPECT_EQ(win.propInt(0, 0x7C04), win.dluToPxX(240));
      EXPECT_EQ(win.propInt(win.feq("?B"), 0x7C02), win.dluToPxX(20));
      win.setProp(0, Prop::Pixels, 0);
      win.setProp(0, 0x7C65, 1);
      EXPECT_FALSE(win.view()->isVisible());
      win.setProp(0, 0x7C65, 0);
      EXPECT_TRUE(win.view()->isVisible());
      EXPECT_EQ(win.prop(0, Prop::Text), "Sizes");
    });
  });
}

TEST_F(Controls, DialogUnitsComeFromTheFontAndWidenWhereATextWouldBeCut) {
  ScriptedHost host;
  const std::string letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  const std::string longText = "Longer prompt:";  // about a fifth more than its room
  const std::string note = "A note given two lines of room, longer than one line holds.";
  runScript([&](Driver& d) {
    // Short texts: a horizontal unit is a quarter of the font's average letter, a vertical one
    // an eighth of its height.
    WindowDriver plain = open(d, [](Window& win) {
      win.setTitle("Plain");
      win.at(10, 10, 200, 60);
      win.prompt("?P", "Name:").at(4, 4, 40, 10);
      win.entry("?E", "@s20").at(50, 2, 100, 12);
    });
    plain.with([&](Window& win) {
      const QFontMetrics fm(win.view()->font());
      EXPECT_NEAR(win.dluToPxX(4 * 52), fm.horizontalAdvance(QString::fromStdString(letters)), 1);
      EXPECT_EQ(win.dluToPxY(8), fm.height());
    });
    plain.close();
    d.waitClosed(plain);

    // A prompt that would run into its entry: the whole window's units widen, nothing overlaps;
    // a text with two lines of room wraps instead.
    WindowDriver tight = open(d, [&](Window& win) {
      win.setTitle("Tight");
      win.at(10, 10, 200, 60);
      win.prompt("?P", longText).at(4, 4, 40, 10);
      win.entry("?E", "@s20").at(46, 2, 100, 12);
      win.string("?S", note).at(4, 20, 150, 22);
    });
    tight.with([&](Window& win) {
      auto* prompt = qobject_cast<QLabel*>(win.control(win.feq("?P"))->view());
      auto* entry = win.control(win.feq("?E"))->view();
      auto* wrapped = qobject_cast<QLabel*>(win.control(win.feq("?S"))->view());
      ASSERT_TRUE(prompt && entry && wrapped);
      EXPECT_GE(prompt->width(), prompt->fontMetrics().horizontalAdvance(QString::fromStdString(longText)));
      EXPECT_LE(prompt->geometry().right(), entry->geometry().left());
      EXPECT_LE(entry->geometry().right(), win.clientView()->width());
      EXPECT_GT(win.dluToPxX(4 * 52), QFontMetrics(win.view()->font()).horizontalAdvance(QString::fromStdString(letters)));
      EXPECT_TRUE(wrapped->wordWrap());
      EXPECT_LE(wrapped->heightForWidth(wrapped->width()), wrapped->height());
    });
  });
}

TEST_F(Controls, ImagesRegionsAndProgressBars) {
  ScriptedHost host;
  namespace fs = std::filesystem;
  fs::path dir = fs::path(::testing::TempDir()) / ("images_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  QImage logo(16, 12, QImage::Format_RGB32);
  logo.fill(Qt::blue);
  ASSERT_TRUE(logo.save(QString::fromStdString((dir / "ovlogo.jpg").string()), "JPG"));
  addImageFolder(dir.string());
  int32_t done = 40;
  Declared* proc = nullptr;
  runScript([&](Driver& d) {
    WindowDriver w = open(
        d,
        [&](Window& win) {
          win.image("?Logo", "ovlogo.jpg").at(4, 4, 32, 24);
          win.region("?Hot").at(40, 4, 30, 20);
          win.progress("?Bar").range(0, 200).at(4, 32, 100, 10).use(done);
        },
        &proc);
    w.with([](Window& win) {
      auto* label = qobject_cast<QLabel*>(win.control(win.feq("?Logo"))->view());
      ASSERT_NE(label, nullptr);
      EXPECT_FALSE(label->pixmap().isNull()) << "found in the picture folder";
      win.setProp(win.feq("?Logo"), Prop::Text, "missing.jpg");
      EXPECT_TRUE(label->pixmap().isNull());
      // No such file, but a picture of the programs' own: drawn at the control's size, in its
      // proportions (the birthday wizard's is about twice as tall as it is wide).
      win.setProp(win.feq("?Logo"), Prop::Text, "~3HAND.JPG");
      ASSERT_FALSE(label->pixmap().isNull());
      const QSize drawn = label->pixmap().deviceIndependentSize().toSize();
      EXPECT_TRUE(drawn.width() == label->width() || drawn.height() == label->height()) << drawn.width();
      EXPECT_LE(drawn.width(), label->width());
      EXPECT_LE(drawn.height(), label->height());
      EXPECT_NEAR(double(drawn.height()) / drawn.width(), 300.0 / 160.0, 0.1);
      label->resize(label->width() * 2, label->height() * 2);
      EXPECT_GT(label->pixmap().deviceIndependentSize().width(), drawn.width()) << "drawn afresh at the new size";
      win.setProp(win.feq("?Logo"), Prop::Text, "ovlogo.jpg");
      EXPECT_TRUE(label->hasScaledContents()) << "a file is stretched over the control again";
      auto* bar = qobject_cast<QProgressBar*>(win.control(win.feq("?Bar"))->view());
      EXPECT_EQ(bar->value(), 40);
      EXPECT_EQ(bar->maximum(), 200);
    });
    w.press("?Hot");
    d.gui([&] { done = 150; });
    w.post(EVENT::User);
    EXPECT_EQ(w.prop("?Bar", Prop::Progress), "150");
    int hot = 0;
    w.with([&](Window& win) { hot = win.feq("?Hot"); });
    d.gui([&] { EXPECT_EQ(proc->count(EVENT::Accepted, hot), 1); });
  });
  fs::remove_all(dir);
}

}  // namespace
