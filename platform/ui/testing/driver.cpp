/*
 * Drives windows from a script thread while the GUI runs on the main thread. Driver::gui carries a
 * closure to the GUI thread and blocks until it has run. WindowDriver builds on it: an action
 * looks up its window and control afresh, goes through the Qt widget where there is one or else
 * the control's own user method, and then calls settle to let the resulting events drain. Reads
 * use the same path without settling. Failures are recorded with gtest and not thrown, so a script
 * carries on. runScript ties this together by starting the thread, running the event loop,
 * enforcing the time limit and closing what is left open.
 */
#include "platform/ui/testing/driver.h"
#include "platform/ui/testing/machine_scale.h"

#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEventLoop>
#include <QLineEdit>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTimer>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <thread>

#include "platform/rt/fixed_string.h"
#include "platform/ui/detail/runtime_impl.h"
#include "platform/ui/detail/view_util.h"
#include "platform/ui/event.h"
#include "platform/ui/window.h"
#include "platform/ui/window_manager.h"

namespace ov::ui::test {

// Counts the processors this process may run on, which can be fewer than the machine has when its
// affinity is restricted. The call fails where the kernel's mask is larger than cpu_set_t; then
// the online count is used, and 1 if that is unknown too, so the result can serve as a divisor.
int usableProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
  const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? int(online) : 1;
}

// Divides the one-minute load average by the usable processors and keeps the result within 1 to 4.
// A load of 12 on 8 processors gives 1.5, a load of 2 gives 1, and a load of 80 gives 4. Without a
// load figure the scale is 1, so waits are not stretched.
double machineScale() {
  double load[1] = {0};
  if (::getloadavg(load, 1) != 1) return 1.0;
  return std::clamp(load[0] / double(usableProcessors()), 1.0, 4.0);
}

namespace {

QString q(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// Drops every ampersand, a doubled one as well: "&Save" becomes "Save" and "A && B" becomes "A  B"
// with two spaces.
std::string plain(std::string_view s) {
  std::string out;
  for (char c : s)
    if (c != '&') out += c;
  return out;
}

// Resolves the handle anew on each call, so callers keep handles across waits and not Window
// pointers, which may be gone by then. A handle that resolves with a nonzero feq is refused, as it
// does not stand for the window itself.
Window* windowOf(Handle h) {
  Window* w = nullptr;
  int feq = 0;
  if (!detail::Runtime::get().resolveHandle(h, w, feq) || feq != 0) return nullptr;
  return w;
}

// The declared name wins over a caption. Captions are compared with ampersands removed on both
// sides, so "OK" and "&OK" find the same control; among equal captions the first in allControls
// order is taken. Hidden controls are found too, and target decides whether that matters.
Control* findControl(const Window& w, std::string_view name) {
  if (Control* c = w.control(name)) return c;
  for (int feq : w.allControls()) {
    Control* c = w.control(feq);
    if (!c->textProp().empty() && plain(c->textProp()) == plain(name)) return c;
  }
  return nullptr;
}

}  // namespace

QApplication& application() {
  static QApplication* app = [] {
    // The platform plugin is chosen while QApplication is constructed, so the variable has to be
    // set before that.
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // QApplication keeps references to argc and argv for its whole life, which is why they are
    // static and not locals of the lambda.
    static int argc = 1;
    static char name[] = "ov_ui_test";
    static char* argv[] = {name, nullptr};
    return new QApplication(argc, argv);
  }();
  return *app;
}

// ---- Driver ------------------------------------------------------------------------------------

void Driver::gui(const std::function<void()>& fn) {
  // The blocking queued call returns only after the closure has run, so closures may capture the
  // caller's locals by reference and write results into them. It must come from a thread other
  // than the GUI thread: Qt deadlocks when both are the same.
  QMetaObject::invokeMethod(
      qApp,
      [&fn] {
        // An exception must not travel through Qt's event dispatch, so it ends here as a test
        // failure. The caller then goes on with whatever its result variable held before.
        try {
          fn();
        } catch (...) {
          ADD_FAILURE() << "exception in a driver call";
        }
      },
      Qt::BlockingQueuedConnection);
}

// Nothing waits for the closure, so anything it captures by reference has to outlive its run on
// the GUI thread.
void Driver::later(std::function<void()> fn) { QMetaObject::invokeMethod(qApp, std::move(fn), Qt::QueuedConnection); }

int Driver::start(ProcFactory factory) {
  int t = 0;
  gui([&] { t = START(std::move(factory)); });
  settle();
  return t;
}

// Polls about every 2 ms, asking the condition before looking at the clock, so even a zero timeout
// gets one try. When the time first runs out, the deadline is extended once by the load measured
// at that moment: 5 s at a scale of 1.5 gains 2.5 s. At a scale of 1 the extension is zero and the
// wait ends after one more try.
bool Driver::waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  bool stretched = false;
  while (true) {
    bool ok = false;
    gui([&] { ok = condition(); });
    if (ok) return true;
    if (std::chrono::steady_clock::now() > deadline) {
      if (stretched) return false;
      stretched = true;
      deadline += std::chrono::duration_cast<std::chrono::steady_clock::duration>(timeout * (machineScale() - 1));
    }
    std::this_thread::sleep_for(2ms);
  }
}

// Reports a timeout as a failure and returns normally, so actions that end with it need no check
// of their own.
void Driver::settle() {
  if (!waitUntil([] { return !detail::Runtime::get().hasPendingWork(); }, 10s))
    ADD_FAILURE() << "events were still pending after 10 s";
}

WindowDriver Driver::waitWindow(std::string_view procedure, std::chrono::milliseconds timeout) {
  Handle found = 0;
  std::string want(procedure);
  bool ok = waitUntil(
      [&] {
        for (Window* w : openWindows())
          if (w->manager() && w->manager()->procedureName() == want && w->handle() > found) found = w->handle();
        return found != 0;
      },
      timeout);
  if (!ok) {
    std::string open;
    gui([&] {
      for (Window* w : openWindows()) open += " " + (w->manager() ? w->manager()->procedureName() : "?");
    });
    // The names of the windows that are open go into the message, with "?" for one that has no
    // manager, to show what came up instead.
    ADD_FAILURE() << "window " << want << " did not open; open:" << open;
    return {};
  }
  // Being listed as open does not mean the window's set-up events are done, so they are drained
  // before the script gets to use it.
  settle();
  return WindowDriver(this, found);
}

void Driver::waitClosed(const WindowDriver& w, std::chrono::milliseconds timeout) {
  // Only the handle goes into the condition. A window that has already closed satisfies it on the
  // first try.
  Handle h = w.handle();
  if (!waitUntil([h] { return windowOf(h) == nullptr; }, timeout)) ADD_FAILURE() << "window did not close";
  settle();
}

// ---- WindowDriver ------------------------------------------------------------------------------

namespace {
// Runs `fn` on the control of an open window, failing the test when there is none.
struct Target {
  Window* window = nullptr;
  Control* control = nullptr;
};

// Has to run on the GUI thread, inside a gui closure. A failure is reported here and yields an
// empty Target, so callers just return when the pointer they need is null. An empty name is no
// failure: it gives the window with a null control. With mustAct the control must also be usable
// by a user at this moment; reads pass false and so can inspect hidden or disabled controls.
Target target(Handle h, std::string_view name, bool mustAct) {
  Target t;
  t.window = windowOf(h);
  if (!t.window) {
    ADD_FAILURE() << "the window is not open (control " << name << ")";
    return {};
  }
  if (name.empty()) return t;
  t.control = findControl(*t.window, name);
  if (!t.control) {
    ADD_FAILURE() << "no control " << name << " on \"" << t.window->title() << "\"";
    return {};
  }
  if (mustAct) {
    // Of the windows on one thread's stack only the last takes input. A window of another thread
    // does not count as covering this one, since each thread has its own stack.
    auto& stack = detail::Runtime::get().slot(t.window->thread()).stack;
    if (!stack.empty() && stack.back() != t.window) {
      ADD_FAILURE() << "\"" << t.window->title() << "\" lies behind a called window: " << name << " cannot be used";
      return {};
    }
    if (!t.window->isShown(t.control->feq())) {
      ADD_FAILURE() << name << " is hidden";
      return {};
    }
    if (!t.window->isEnabled(t.control->feq())) {
      ADD_FAILURE() << name << " is disabled";
      return {};
    }
  }
  return t;
}
}  // namespace

void WindowDriver::press(std::string_view name) {
  m_driver->gui([&] {
    Target t = target(m_handle, name, true);
    if (!t.control) return;
    Control* c = t.control;
    switch (c->kind()) {
      case Kind::Button:
        // With a real button the click takes Qt's own route through its signals. Without one the
        // control's user method is called directly; the menu item below follows the same pattern.
        if (auto* b = qobject_cast<QPushButton*>(c->view()))
          b->click();
        else
          static_cast<Button*>(c)->userPress(Key::MouseLeft);
        break;
      case Kind::Region: static_cast<Region*>(c)->userClick(Key::MouseLeft); break;
      case Kind::Item: {
        auto* m = static_cast<MenuControl*>(c);
        if (auto* a = static_cast<QAction*>(m->actionHandle()))
          a->trigger();
        else
          m->userChoose();
        break;
      }
      case Kind::Radio:
      case Kind::Check:
        if (auto* b = qobject_cast<QAbstractButton*>(c->view())) b->click();
        break;
      default: ADD_FAILURE() << name << " cannot be pressed";
    }
  });
  m_driver->settle();
}

void WindowDriver::type(std::string_view name, std::string_view text) {
  m_driver->gui([&] {
    Target t = target(m_handle, name, true);
    if (!t.control) return;
    Control* c = t.control;
    std::string s(text);
    if (auto* e = dynamic_cast<Entry*>(c)) {
      QLineEdit* le = qobject_cast<QLineEdit*>(c->view());
      // A composite widget, such as a spin box, holds its line edit as a child.
      if (!le && c->view()) le = c->view()->findChild<QLineEdit*>();
      if (e->isReadOnly()) {
        ADD_FAILURE() << name << " is read-only";
        return;
      }
      if (le) {
        le->setFocus();
        le->setText(q(s));
      }
      // QLineEdit::setText does not emit textEdited, the signal for a user's typing, so the edit
      // is reported to the control explicitly. This also covers an entry without a line edit.
      e->userEdit(s);
    } else if (auto* tb = dynamic_cast<TextBox*>(c)) {
      // QPlainTextEdit emits textChanged for setPlainText, and userEdit is called only when there
      // is no such widget.
      if (auto* pt = qobject_cast<QPlainTextEdit*>(c->view())) {
        pt->setFocus();
        pt->setPlainText(q(s));
      } else {
        tb->userEdit(s);
      }
    } else if (auto* lc = dynamic_cast<ListChoice*>(c); lc && lc->isEditable()) {
      if (auto* cb = qobject_cast<QComboBox*>(c->view()); cb && cb->lineEdit()) cb->lineEdit()->setText(q(s));
      lc->userEdit(s);
    } else {
      ADD_FAILURE() << name << " takes no typing";
    }
  });
  m_driver->settle();
}

void WindowDriver::accept(std::string_view name) {
  m_driver->gui([&] {
    Target t = target(m_handle, name, true);
    if (!t.control) return;
    Control* c = t.control;
    if (dynamic_cast<Entry*>(c)) {
      // The field's own completion with Enter, without the window's default button that a real
      // Enter key also presses.
      static_cast<Entry*>(c)->userAccept(Key::Enter);
    } else if (auto* tb = dynamic_cast<TextBox*>(c)) {
      tb->userAccept();
    } else if (auto* lc = dynamic_cast<ListChoice*>(c)) {
      lc->userAccept();
    } else {
      ADD_FAILURE() << name << " cannot be accepted";
    }
  });
  m_driver->settle();
}

void WindowDriver::choose(std::string_view name, std::string_view item) {
  m_driver->gui([&] {
    Target t = target(m_handle, name, true);
    if (!t.control) return;
    Control* c = t.control;
    std::string want(item);
    if (auto* lc = dynamic_cast<ListChoice*>(c)) {
      const auto& items = lc->items();
      for (size_t i = 0; i < items.size(); ++i) {
        // An item can be given with or without its ampersand. The first match is taken when
        // several items read alike.
        if (plain(items[i]) == want || items[i] == want) {
          if (auto* cb = qobject_cast<QComboBox*>(c->view())) cb->setCurrentIndex(static_cast<int>(i));
          // Qt counts combo entries from 0 and userChoose from 1: the third item is index 2 for
          // the combo box and 3 here. Setting the index in code does not emit activated, so the
          // choice is reported separately.
          lc->userChoose(static_cast<int>(i + 1));
          return;
        }
      }
      ADD_FAILURE() << name << " has no entry \"" << want << "\"";
    } else if (auto* o = dynamic_cast<Option*>(c)) {
      for (int feq : o->radios()) {
        auto* r = static_cast<Radio*>(t.window->control(feq));
        if (plain(r->textProp()) == want || r->radioValue() == want) {
          // target checked only the option group, so the radio itself needs its own check for
          // being shown and enabled.
          if (!t.window->isShown(feq) || !t.window->isEnabled(feq)) {
            ADD_FAILURE() << "radio " << want << " is hidden or disabled";
            return;
          }
          if (auto* b = qobject_cast<QRadioButton*>(r->view()))
            b->click();
          else
            o->userChoose(feq);
          return;
        }
      }
      ADD_FAILURE() << name << " has no radio \"" << want << "\"";
    } else {
      ADD_FAILURE() << name << " offers no choice";
    }
  });
  m_driver->settle();
}

void WindowDriver::check(std::string_view name, bool on) {
  m_driver->gui([&] {
    Target t = target(m_handle, name, true);
    if (!t.control) return;
    auto* c = dynamic_cast<Check*>(t.control);
    if (!c) {
      ADD_FAILURE() << name << " is not a check box";
      return;
    }
    // A click toggles, so clicking a box that is already in the wanted state would undo it.
    // Leaving early makes repeated calls harmless.
    if (c->isChecked() == on) return;
    if (auto* b = qobject_cast<QCheckBox*>(c->view()))
      b->click();
    else
      c->userToggle(on);
  });
  m_driver->settle();
}

void WindowDriver::selectTab(std::string_view tab) {
  m_driver->gui([&] {
    Target t = target(m_handle, tab, true);
    if (!t.control) return;
    if (t.control->kind() != Kind::Tab) {
      ADD_FAILURE() << tab << " is not a tab";
      return;
    }
    auto* sheet = dynamic_cast<Sheet*>(t.window->control(t.control->parentFeq()));
    if (!sheet) return;
    if (sheet->isWizard()) {
      ADD_FAILURE() << "the tabs of a wizard cannot be chosen by the user";
      return;
    }
    std::vector<int> tabs = sheet->tabs();
    for (size_t i = 0; i < tabs.size(); ++i) {
      if (tabs[i] != t.control->feq()) continue;
      // The position in the sheet's tab list is used as the page index of the QTabWidget, so the
      // two must stay in the same order. The second entry of tabs is page 1.
      if (auto* tw = qobject_cast<QTabWidget*>(sheet->view()))
        tw->setCurrentIndex(static_cast<int>(i));
      else
        sheet->userSelectTab(tabs[i]);
    }
  });
  m_driver->settle();
}

void WindowDriver::key(std::string_view name, int keycode) {
  m_driver->gui([&] {
    // The checks for a usable control apply only when one is named; with an empty name the key
    // goes to the window.
    Target t = target(m_handle, name, !name.empty());
    if (!t.window) return;
    QWidget* w = t.control && t.control->view() ? t.control->view() : t.window->clientView();
    // Keys for a composite widget go to the line edit inside it, while a widget that is itself a
    // line edit is kept.
    if (QLineEdit* le = w ? w->findChild<QLineEdit*>() : nullptr; le && !qobject_cast<QLineEdit*>(w)) w = le;
    auto [k, mods] = detail::qtKeyOf(keycode);
    if (!k || !w) {
      ADD_FAILURE() << "key code " << keycode << " cannot be pressed";
      return;
    }
    QTest::keyClick(w, static_cast<Qt::Key>(k), mods);
  });
  m_driver->settle();
}

// Skips the usability checks, so an event can reach a hidden or disabled control or a window
// behind another. Without a control name the event carries field 0. A name that is not found fails
// the test and posts nothing.
void WindowDriver::post(int event, std::string_view control) {
  m_driver->gui([&] {
    Target t = target(m_handle, control, false);
    if (!t.window) return;
    t.window->post(event, t.control ? t.control->feq() : 0);
  });
  m_driver->settle();
}

void WindowDriver::tick(int n) {
  // Each timer event is handled to the end before the next is posted, so n ticks cannot pile up.
  // If a tick closes the window, the remaining ones do nothing.
  for (int i = 0; i < n; ++i) {
    m_driver->gui([&] {
      if (Window* w = windowOf(m_handle)) w->post(EVENT::Timer);
    });
    m_driver->settle();
  }
}

void WindowDriver::close() {
  m_driver->gui([&] {
    // QWidget::close sends a close event, which the window may refuse, so a script that needs the
    // window gone should still use waitClosed.
    if (Window* w = windowOf(m_handle); w && w->view()) w->view()->close();
  });
  m_driver->settle();
}

void WindowDriver::spin(std::string_view name, int steps) {
  m_driver->gui([&] {
    Target t = target(m_handle, name, true);
    if (!t.control) return;
    // Negative steps count down. The spin box's own stepBy is preferred over the control's user
    // method.
    if (auto* s = qobject_cast<QAbstractSpinBox*>(t.control->view()))
      s->stepBy(steps);
    else if (auto* sp = dynamic_cast<Spin*>(t.control))
      sp->userStep(steps);
  });
  m_driver->settle();
}

bool WindowDriver::isOpen() const {
  bool open = false;
  m_driver->gui([&] { open = windowOf(m_handle) != nullptr; });
  return open;
}

// Gives an empty string for a closed window without failing the test, unlike the reads that go
// through target.
std::string WindowDriver::title() const {
  std::string s;
  m_driver->gui([&] {
    if (Window* w = windowOf(m_handle)) s = w->title();
  });
  return s;
}

std::string WindowDriver::text(std::string_view name) const {
  std::string s;
  m_driver->gui([&] {
    Target t = target(m_handle, name, false);
    if (t.control) s = t.control->screenText();
  });
  return s;
}

bool WindowDriver::shown(std::string_view name) const {
  bool v = false;
  m_driver->gui([&] {
    Target t = target(m_handle, name, false);
    if (t.control) v = t.window->isShown(t.control->feq());
  });
  return v;
}

bool WindowDriver::enabled(std::string_view name) const {
  bool v = false;
  m_driver->gui([&] {
    Target t = target(m_handle, name, false);
    if (t.control) v = t.window->isEnabled(t.control->feq());
  });
  return v;
}

std::string WindowDriver::tip(std::string_view name) const { return prop(name, Prop::Tip); }

// An empty name reads the property of the window itself, as field 0.
std::string WindowDriver::prop(std::string_view name, int p) const {
  std::string s;
  m_driver->gui([&] {
    Target t = target(m_handle, name, false);
    if (t.window) s = t.window->prop(t.control ? t.control->feq() : 0, p);
  });
  return s;
}

int WindowDriver::choice(std::string_view name) const {
  int v = 0;
  m_driver->gui([&] {
    Target t = target(m_handle, name, false);
    if (t.control) v = t.window->choice(t.control->feq());
  });
  return v;
}

int WindowDriver::focus() const {
  int v = 0;
  m_driver->gui([&] {
    if (Window* w = windowOf(m_handle)) v = w->focus();
  });
  return v;
}

std::vector<std::string> WindowDriver::tabs(std::string_view name) const {
  std::vector<std::string> out;
  m_driver->gui([&] {
    Target t = target(m_handle, name, false);
    auto* s = t.control ? dynamic_cast<Sheet*>(t.control) : nullptr;
    if (!s) return;
    for (int feq : s->tabs())
      if (!t.window->control(feq)->isHidden()) out.push_back(t.window->control(feq)->textProp());
  });
  return out;
}

// The Window reference is valid only during the call and must not be kept. Since fn runs inside
// gui, it must not call the driver again, which would block the GUI thread on itself.
void WindowDriver::with(const std::function<void(Window&)>& fn) const {
  m_driver->gui([&] {
    if (Window* w = windowOf(m_handle)) {
      detail::ThreadScope onThread(w->thread());  // sees the window's record buffers
      fn(*w);
    } else
      ADD_FAILURE() << "the window is not open";
  });
}

// ---- runScript ---------------------------------------------------------------------------------

void runScript(const std::function<void(Driver&)>& script, std::chrono::milliseconds timeout) {
  application();
  QEventLoop loop;
  std::atomic<bool> finished{false};
  std::thread t([&] {
    Driver d;
    try {
      script(d);
    } catch (const std::exception& e) {
      ADD_FAILURE() << "the script threw: " << e.what();
    } catch (...) {
      ADD_FAILURE() << "the script threw";
    }
    // Set before the quit is queued: the loop below starts again whenever exec returns while this
    // is still false, so the opposite order could leave it waiting for a quit already spent.
    finished = true;
    // Whatever the script left open is closed; nested loops unwind, then the outer one ends.
    QMetaObject::invokeMethod(
        qApp,
        [&loop] {
          closeAllWindows();
          loop.quit();
        },
        Qt::QueuedConnection);
  });
  QTimer deadline;
  deadline.setSingleShot(true);
  // On a busy machine the script goes on for as many times longer as the machine is busier.
  const auto stretched = std::chrono::duration_cast<std::chrono::milliseconds>(timeout * machineScale());
  // The script thread is not stopped. Closing the windows ends the modal loops they hold, and the
  // script's later calls then fail and let it run out, which the join below still waits for.
  QObject::connect(&deadline, &QTimer::timeout, &loop, [&] {
    ADD_FAILURE() << "the script ran longer than " << stretched.count() << " ms";
    closeAllWindows();
  });
  deadline.start(static_cast<int>(stretched.count()));
  while (!finished) loop.exec();
  deadline.stop();
  // The thread uses locals of this function by reference, so it must have ended before they go out
  // of scope.
  t.join();
  closeAllWindows();
  // deleteLater takes effect in an event loop, and this one has ended, so pending deletions are
  // carried out here and do not leak into the next test.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace ov::ui::test
