// Logical threads, posted events, modal calls and waits for workers.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QPointer>
#include <QWidget>
#include <QTimer>

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/ui/event.h"
#include "platform/ui/runtime.h"
#include "platform/ui/testing/driver.h"
#include "platform/ui/testing/machine_scale.h"
#include "platform/ui/testing/scripted_host.h"
#include "platform/ui/window_manager.h"

using namespace ov::ui;
using ov::ui::test::Driver;
using ov::ui::test::runScript;
using ov::ui::test::WindowDriver;

namespace {

// A window procedure that records every event it gets as "event" or "event:control".
class Probe : public WindowManager {
 public:
  explicit Probe(std::string name, std::vector<std::string>* log = nullptr)
      : WindowManager(std::move(name)), m_log(log) {}
  Level Init() override {
    window().setTitle(procedureName());
    m_ok = window().button("?OK", "OK").at(4, 4, 40, 14).feq();
    Open();
    if (m_postInInit) POST(EVENT::User + 7);
    return Level::Benign;
  }
  Level TakeEvent() override {
    int e = EVENT();
    events.push_back(FIELD() ? std::to_string(e) + ":" + std::to_string(FIELD()) : std::to_string(e));
    if (m_log) m_log->push_back(procedureName() + " " + events.back());
    if (onEvent) onEvent(e);
    return WindowManager::TakeEvent();
  }
  std::vector<std::string> events;
  std::function<void(int)> onEvent;
  bool m_postInInit = false;
  int m_ok = 0;

 private:
  std::vector<std::string>* m_log;
};

bool has(const std::vector<std::string>& v, const std::string& s) {
  return std::find(v.begin(), v.end(), s) != v.end();
}

class Runtime : public ::testing::Test {
 protected:
  void SetUp() override { ov::ui::test::application(); }
  void TearDown() override {
    closeAllWindows();
    processEvents();
  }
};

TEST_F(Runtime, StartTakesTheLowestFreeNumberAndRunsSetUpOnTheNextPass) {
  bool initRan = false;
  struct Flagged : Probe {
    Flagged(bool* f) : Probe("Flagged"), flag(f) {}
    Level Init() override {
      *flag = true;
      return Probe::Init();
    }
    bool* flag;
  };
  int first = START([&] { return std::make_unique<Flagged>(&initRan); });
  EXPECT_EQ(first, 2);
  EXPECT_FALSE(initRan) << "set-up must wait for the next pass of the event loop";
  processEvents();
  EXPECT_TRUE(initRan);

  std::vector<int> numbers{first};
  for (int i = 3; i <= kMaxThreads; ++i) numbers.push_back(START([] { return std::make_unique<Probe>("P"); }));
  EXPECT_EQ(numbers.back(), kMaxThreads);
  EXPECT_EQ(START([] { return std::make_unique<Probe>("P"); }), 0) << "all of 2..64 are taken";
  processEvents();

  // Closing thread 5 frees its number for the next START.
  POST(EVENT::CloseWindow, 0, 5);
  processEvents();
  EXPECT_FALSE(isThreadRunning(5));
  EXPECT_EQ(START([] { return std::make_unique<Probe>("P"); }), 5);
}

TEST_F(Runtime, StartCopiesItsArgumentsAtOnce) {
  std::string text = "before";
  struct Titled : Probe {
    explicit Titled(std::string t) : Probe("Titled"), title(std::move(t)) {}
    std::string title;
  };
  Titled* made = nullptr;
  int t = START([&] {
    auto p = std::make_unique<Titled>(text);
    made = p.get();
    return p;
  });
  text = "after";
  processEvents();
  ASSERT_NE(t, 0);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->title, "before");
}

// A closed window's widget is deleted later, after its Window is gone: what still reaches the
// widget meanwhile (activation, a close from the window manager) must not touch the Window.
TEST_F(Runtime, AClosedWindowsWidgetOutlivesItsWindowHarmlessly) {
  struct LateEvents : QObject {
    bool sent = false;
    bool eventFilter(QObject* widget, QEvent* e) override {
      if (e->type() != QEvent::DeferredDelete || sent) return false;
      sent = true;
      QEvent activate(QEvent::WindowActivate);
      QCoreApplication::sendEvent(widget, &activate);
      QCloseEvent close;
      QCoreApplication::sendEvent(widget, &close);
      return false;
    }
  } late;
  Probe* made = nullptr;
  int t = START([&] {
    auto p = std::make_unique<Probe>("Gone");
    made = p.get();
    return p;
  });
  processEvents();
  ASSERT_NE(made, nullptr);
  QPointer<QWidget> view = made->window().view();
  ASSERT_TRUE(view);
  view->installEventFilter(&late);
  POST(EVENT::CloseWindow, 0, t);
  processEvents();
  processEvents();
  EXPECT_FALSE(isThreadRunning(t));
  EXPECT_TRUE(late.sent);
  EXPECT_FALSE(view);
}

TEST_F(Runtime, PostRoutesByThreadAndDropsEventsOfEndedThreads) {
  std::vector<std::string> log;
  Probe* a = nullptr;
  int ta = START([&] {
    auto p = std::make_unique<Probe>("A", &log);
    a = p.get();
    p->m_postInInit = true;  // posted before anyone could deliver it: the window gets it
    return p;
  });
  int tb = START([&] { return std::make_unique<Probe>("B", &log); });
  processEvents();
  EXPECT_TRUE(has(log, "A 1031")) << "an event posted during set-up reaches the window";

  POST(EVENT::User + 1, 0, ta);
  POST(EVENT::User + 2, 0, tb);
  processEvents();
  EXPECT_TRUE(has(log, "A 1025"));
  EXPECT_TRUE(has(log, "B 1026"));
  EXPECT_FALSE(has(log, "A 1026"));

  // A's own handler posting without a thread reaches A itself.
  a->onEvent = [](int e) {
    if (e == EVENT::User + 3) POST(EVENT::User + 4);
  };
  POST(EVENT::User + 3, 0, ta);
  processEvents();
  EXPECT_TRUE(has(log, "A 1028"));

  POST(EVENT::CloseWindow, 0, tb);
  processEvents();
  EXPECT_FALSE(isThreadRunning(tb));
  size_t before = log.size();
  POST(EVENT::User + 5, 0, tb);
  processEvents();
  EXPECT_EQ(log.size(), before) << "an event for an ended thread is dropped";
}

// Work that posts itself in slices of some milliseconds lets Qt's own events in between: a run
// of such slices is broken off after a short while, not only after many events.
TEST_F(Runtime, SlicesPostedOneAfterAnotherLetQtsEventsInBetween) {
  Probe* a = nullptr;
  int ta = START([&] {
    auto p = std::make_unique<Probe>("A");
    a = p.get();
    return p;
  });
  processEvents();
  ASSERT_NE(a, nullptr);
  int slices = 0, slicesWhenQtCameIn = -1;
  a->onEvent = [&](int e) {
    if (e != EVENT::User + 9) return;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(5);
    while (std::chrono::steady_clock::now() < until) {
    }
    if (++slices == 1) QTimer::singleShot(0, [&] { slicesWhenQtCameIn = slices; });
    if (slices < 60) POST(EVENT::User + 9);  // 60 slices of 5 ms: 0.3 s of work
  };
  POST(EVENT::User + 9, 0, ta);
  for (int i = 0; i < 200 && slices < 60; ++i) processEvents();
  EXPECT_EQ(slices, 60);
  EXPECT_GE(slicesWhenQtCameIn, 1);
  EXPECT_LT(slicesWhenQtCameIn, 30) << "Qt's timer waited for most of the work";
}

// A thread whose work posts itself slice after slice (a long change worked off behind the tick)
// takes turns with the other threads: an event posted meanwhile to a thread numbered above it is
// taken after a slice or so, not after the whole work.
TEST_F(Runtime, SlicesOfOneThreadDoNotHoldBackTheOtherThreadsEvents) {
  std::vector<std::string> log;
  Probe* a = nullptr;
  int ta = START([&] {
    auto p = std::make_unique<Probe>("A");
    a = p.get();
    return p;
  });
  int tb = START([&] { return std::make_unique<Probe>("B", &log); });
  processEvents();
  ASSERT_NE(a, nullptr);
  ASSERT_LT(ta, tb);
  int slices = 0, slicesWhenBCameIn = -1;
  a->onEvent = [&](int e) {
    if (e != EVENT::User + 9) return;
    if (++slices == 2) POST(EVENT::User + 1, 0, tb);
    if (has(log, "B 1025") && slicesWhenBCameIn < 0) slicesWhenBCameIn = slices;
    if (slices < 400) POST(EVENT::User + 9);
  };
  POST(EVENT::User + 9, 0, ta);
  for (int i = 0; i < 400 && slices < 400; ++i) processEvents();
  EXPECT_EQ(slices, 400);
  EXPECT_TRUE(has(log, "B 1025"));
  EXPECT_GE(slicesWhenBCameIn, 2);
  EXPECT_LE(slicesWhenBCameIn, 4) << "B's event waited for A's slices";
}

TEST_F(Runtime, CalledWindowHoldsBackTheThreadsEventsButTakesCloseEvents) {
  std::vector<std::string> log;
  int depthInChild = -1;
  runScript([&](Driver& d) {
    int tb = 0;
    Probe* base = nullptr;
    tb = d.start([&] {
      auto p = std::make_unique<Probe>("Base", &log);
      base = p.get();
      return p;
    });
    ASSERT_NE(tb, 0);
    // The base window calls a child on its own thread when asked.
    d.gui([&] {
      base->onEvent = [&](int e) {
        if (e != EVENT::User) return;
        Probe child("Child", &log);
        child.onEvent = [&](int ce) {
          if (ce == EVENT::OpenWindow) depthInChild = modalDepth(THREAD());
        };
        child.Run();
      };
      POST(EVENT::User, 0, tb);
    });
    WindowDriver child = d.waitWindow("Child");
    // From the frame's thread: an ordinary event waits for the base window, a close event
    // goes to the innermost (the called child).
    d.gui([&] { POST(EVENT::User + 9, 0, tb); });
    d.settle();
    EXPECT_FALSE(has(log, "Base 1033")) << "the base window's loop does not run while its child is open";
    EXPECT_FALSE(has(log, "Child 1033"));
    d.gui([&] { POST(EVENT::CloseWindow, 0, tb); });
    d.waitClosed(child);
    d.settle();
    EXPECT_TRUE(has(log, "Base 1033")) << "the held event arrives once the child closed";
    EXPECT_TRUE(d.waitUntil([&] { return isThreadRunning(tb) && modalDepth(tb) == 0; }));
  });
  EXPECT_EQ(depthInChild, 1);
}

// The frame's loop lies below every called window's. When the frame ends while a window of
// another thread sits in called windows (a list showing its graph, which shows a box of its own),
// those close, innermost first, and the frame's Run returns: the program is not left running.
TEST_F(Runtime, FrameEndingClosesTheCalledWindowsAboveItsLoop) {
  std::vector<std::string> log;
  struct FrameProbe : Probe {
    FrameProbe(std::vector<std::string>* log) : Probe("Frame", log) {}
    Level Init() override {
      window().kind(WindowKind::Frame).at(-1, -1, 300, 200);
      return Probe::Init();
    }
  };
  // Each called window calls the next one once it is open; the last one tells the frame to close.
  std::function<void(int)> callNext = [&](int depth) {
    Probe called("Called" + std::to_string(depth), &log);
    called.onEvent = [&, depth](int e) {
      if (e != EVENT::OpenWindow) return;
      if (depth < 2)
        callNext(depth + 1);
      else
        POST(EVENT::CloseWindow, 0, kFrameThread);
    };
    called.Run();
  };
  int listThread = 0;
  bool timedOut = false;
  FrameProbe frame(&log);
  frame.onEvent = [&](int e) {
    if (e != EVENT::OpenWindow) return;
    listThread = START([&] {
      auto list = std::make_unique<Probe>("List", &log);
      list->onEvent = [&](int le) {
        if (le == EVENT::OpenWindow) callNext(1);
      };
      return list;
    });
  };
  // Should the frame's loop never return, the watchdog ends the loops, one a round, so that the
  // test reports it.
  QTimer watchdog;
  watchdog.setInterval(3000);
  QObject::connect(&watchdog, &QTimer::timeout, [&] {
    timedOut = true;
    closeAllWindows();
  });
  watchdog.start();
  (void)frame.Run();
  watchdog.stop();
  EXPECT_FALSE(timedOut) << "the frame's Run did not return";
  processEvents();
  EXPECT_TRUE(has(log, "Called2 " + std::to_string(EVENT::CloseDown)));
  EXPECT_TRUE(has(log, "Called1 " + std::to_string(EVENT::CloseDown)));
  const auto closedAt = [&](const std::string& entry) { return std::find(log.begin(), log.end(), entry) - log.begin(); };
  EXPECT_LT(closedAt("Called2 " + std::to_string(EVENT::CloseDown)),
            closedAt("Called1 " + std::to_string(EVENT::CloseDown)))
      << "the innermost closes first";
  ASSERT_NE(listThread, 0);
  EXPECT_FALSE(isThreadRunning(listThread)) << "the list that called them closed as well";
}

// The program ends when the frame's Run returns. The windows of the other threads end before the
// frame's own Kill (its window holds theirs): each takes its close and runs its Kill (where a list
// keeps its place), also when the CloseDowns posted as the frame's loop ended were not delivered.
TEST_F(Runtime, TheOtherWindowsEndBeforeTheFramesKill) {
  std::vector<std::string> log;
  struct Ending : Probe {
    Ending(std::string name, std::vector<std::string>* log) : Probe(std::move(name), log), m_kills(*log) {}
    Level Kill() override {
      m_kills.push_back(procedureName() + " kill " + std::to_string(Response));
      return Probe::Kill();
    }
    std::vector<std::string>& m_kills;
  };
  struct FrameProbe : Ending {
    using Ending::Ending;
    Level Init() override {
      window().kind(WindowKind::Frame).at(-1, -1, 300, 200);
      return Ending::Init();
    }
  };
  int lists[2] = {0, 0};
  FrameProbe frame("Frame", &log);
  frame.onEvent = [&](int e) {
    // A busy machine: the frame's close takes longer than a pass of the runtime's delivery, so the
    // CloseDowns it posts wait for a pass that the frame's ended loop never makes.
    if (e == EVENT::CloseWindow) std::this_thread::sleep_for(std::chrono::milliseconds(40));
    if (e != EVENT::OpenWindow) return;
    for (int i = 0; i < 2; ++i)
      lists[i] = START([&, i] {
        auto list = std::make_unique<Ending>("List" + std::to_string(i), &log);
        // The last list to open ends the frame.
        if (i == 1) list->onEvent = [](int le) {
          if (le == EVENT::OpenWindow) POST(EVENT::CloseWindow, 0, kFrameThread);
        };
        return list;
      });
  };
  (void)frame.Run();
  const auto at = [&](const std::string& prefix) {
    return std::find_if(log.begin(), log.end(), [&](const std::string& e) { return e.rfind(prefix, 0) == 0; }) - log.begin();
  };
  ASSERT_LT(at("Frame kill"), static_cast<long>(log.size()));
  for (int i = 0; i < 2; ++i) {
    const std::string name = "List" + std::to_string(i);
    EXPECT_LT(at(name + " kill " + std::to_string(RequestCancelled)), at("Frame kill"))
        << name << " took its close and ended before the frame's Kill";
    EXPECT_FALSE(isThreadRunning(lists[i])) << name;
  }
}

TEST_F(Runtime, TimerEventsDoNotPileUpWhileAHandlerIsBusy) {
  // A window whose handler sits in a worker wait receives none of its events meanwhile; the
  // window's own timer queues one Timer event at most.
  std::vector<std::string> log;
  Probe* p = nullptr;
  std::thread::id workerId;
  int ticksDuringWait = -1;
  runScript([&](Driver& d) {
    d.start([&] {
      auto pr = std::make_unique<Probe>("Timed", &log);
      p = pr.get();
      return pr;
    });
    d.waitWindow("Timed");
    d.gui([&] {
      p->window().timer(1);  // 10 ms
      p->onEvent = [&](int e) {
        if (e != EVENT::User) return;
        int thread = THREAD();
        waitForWorker([&, thread] {
          workerId = std::this_thread::get_id();
          postFromWorker(EVENT::User + 5, 0, thread);  // what a worker may do: post
          std::this_thread::sleep_for(std::chrono::milliseconds(150));
        });
        p->window().timer(0);
        ticksDuringWait = static_cast<int>(std::count(p->events.begin(), p->events.end(), "523"));
      };
    });
    d.gui([&] { p->window().post(EVENT::User); });
    EXPECT_TRUE(d.waitUntil([&] { return ticksDuringWait >= 0; }));
    d.settle();
    int ticksAfter = 0;
    d.gui([&] { ticksAfter = static_cast<int>(std::count(p->events.begin(), p->events.end(), "523")); });
    EXPECT_EQ(ticksAfter - ticksDuringWait, 1) << "150 ms of 10 ms ticks collapse into one held event";
    d.gui([&] { EXPECT_TRUE(has(p->events, "1029")) << "the worker's event arrived"; });
  });
  EXPECT_NE(workerId, std::this_thread::get_id());
}

TEST_F(Runtime, PressKeyTypesIntoTheFocusedControlOnceTheHandlerReturns) {
  struct Typing : WindowManager {
    Typing() : WindowManager("Typing") {}
    Level Init() override {
      entry = window().entry("?E", "@s10").at(4, 4, 60, 12).feq();
      Open();
      return Level::Benign;
    }
    Level TakeEvent() override {
      if (EVENT() == EVENT::User) {
        SELECT(entry);
        PRESSKEY('X');
        PRESSKEY(Key::Enter);
        typedDuringHandler = window().control(entry)->screenText();
      }
      if (EVENT() == EVENT::Accepted) acceptedKey = KEYCODE();
      return WindowManager::TakeEvent();
    }
    int entry = 0, acceptedKey = 0;
    std::string typedDuringHandler = "?";
  };
  Typing* t = nullptr;
  runScript([&](Driver& d) {
    d.start([&] {
      auto p = std::make_unique<Typing>();
      t = p.get();
      return p;
    });
    WindowDriver w = d.waitWindow("Typing");
    w.post(EVENT::User);
    EXPECT_TRUE(d.waitUntil([&] { return t->acceptedKey != 0; }));
    EXPECT_EQ(t->typedDuringHandler, "");
    EXPECT_EQ(w.text("?E"), "x");
    EXPECT_EQ(t->acceptedKey, Key::Enter);
  });
}

// A test held to some of the machine's processors (taskset, a container) waits by their load: the
// processors counted are the ones it may run on, whatever the machine has.
TEST(DriverWaits, CountTheProcessorsTheTestMayRunOn) {
  cpu_set_t held;
  CPU_ZERO(&held);
  ASSERT_EQ(::sched_getaffinity(0, sizeof held, &held), 0);
  std::vector<int> cpus;
  for (int c = 0; c < CPU_SETSIZE; ++c)
    if (CPU_ISSET(c, &held)) cpus.push_back(c);
  EXPECT_EQ(ov::ui::test::usableProcessors(), int(cpus.size()));
  for (size_t n : {size_t(1), size_t(2)}) {
    if (n > cpus.size()) continue;
    cpu_set_t some;
    CPU_ZERO(&some);
    for (size_t i = 0; i < n; ++i) CPU_SET(cpus[i], &some);
    ASSERT_EQ(::sched_setaffinity(0, sizeof some, &some), 0);
    const int counted = ov::ui::test::usableProcessors();
    double load[1] = {0};
    const bool read = ::getloadavg(load, 1) == 1;
    const double scale = ov::ui::test::machineScale();
    ASSERT_EQ(::sched_setaffinity(0, sizeof held, &held), 0);
    EXPECT_EQ(counted, int(n));
    // The load read again a moment later may have moved by a little.
    if (read) {
      EXPECT_NEAR(scale, std::clamp(load[0] / double(n), 1.0, 4.0), 0.5) << "held to " << n;
    }
  }
}

}  // namespace
