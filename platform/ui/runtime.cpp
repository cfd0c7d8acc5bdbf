/*
 * Runs the windows of many logical threads on the Qt GUI thread. POST puts an event in a thread's
 * queue, schedule() asks Qt for one dispatch() pass, and deliverOne() hands an event to a manager
 * whose window is innermost and idle. START, startPending and finishStarted take a started window
 * from its factory through set-up to Kill and the freeing of its number. A stack of contexts says
 * whose code is running, and THREAD, FIELD and currentWindow read it, so pushes and pops must
 * pair. A manager's busy count holds back events and its destruction while its code runs.
 */
#include "platform/ui/runtime.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMetaObject>
#include <QTimer>
#include <QWidget>

#include <cassert>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <exception>
#include <map>
#include <thread>

#include "platform/ui/detail/runtime_impl.h"
#include "platform/ui/detail/view_util.h"

namespace ov::ui {
namespace detail {

namespace {
// One entry per SendMessage in progress: set when the message reached the layer's own procedure.
std::vector<bool> g_reachedRoot;

// Call it from a catch block only: the bare throw raises the current exception again to learn its
// type, and with none in flight it would end the program.
void reportException(const char* where) {
  try {
    throw;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "ov_ui: exception in %s: %s\n", where, e.what());
  } catch (...) {
    std::fprintf(stderr, "ov_ui: unknown exception in %s\n", where);
  }
}
}  // namespace

// The instance is allocated once and not deleted, so it outlives static destructors. The frame
// thread is marked used here because START hands out numbers from 2 up and post() drops events for
// unused slots.
Runtime& Runtime::get() {
  static Runtime* r = [] {
    auto* rt = new Runtime;
    rt->m_slots[kFrameThread].used = true;
    return rt;
  }();
  return *r;
}

ThreadSlot& Runtime::slot(int thread) {
  assert(thread >= 1 && thread <= kMaxThreads);
  return m_slots[thread];
}

int Runtime::currentThread() const { return m_contexts.empty() ? kFrameThread : m_contexts.back().thread; }

uint64_t Runtime::registerManager(WindowManager* m) {
  uint64_t id = m_nextManager++;
  m_managers[id] = ManagerState{m, 0, false};
  return id;
}

void Runtime::unregisterManager(uint64_t id) { m_managers.erase(id); }

WindowManager* Runtime::manager(uint64_t id) const {
  auto it = m_managers.find(id);
  return it == m_managers.end() ? nullptr : it->second.manager;
}

// The pointer is good only while the manager stays registered. Callers that run window code in
// between look the state up again by id instead of keeping the pointer.
ManagerState* Runtime::state(uint64_t id) {
  auto it = m_managers.find(id);
  return it == m_managers.end() ? nullptr : &it->second;
}

// feq 0 makes a handle for the window itself, any other value one for that control. Values advance
// by 4 and released ones are not put back, so an old handle fails to resolve instead of naming
// something new.
Handle Runtime::newHandle(Window* w, int feq) {
  Handle h = m_nextHandle;
  m_nextHandle += 4;
  m_handles[h] = {w, feq};
  return h;
}

void Runtime::releaseHandle(Handle h) { m_handles.erase(h); }

bool Runtime::resolveHandle(Handle h, Window*& w, int& feq) const {
  auto it = m_handles.find(h);
  if (it == m_handles.end()) return false;
  w = it->second.first;
  feq = it->second.second;
  return true;
}

ProcNumber Runtime::registerProc(WindowProcFn fn) {
  ProcNumber p = m_nextProc++;
  m_procs[p] = std::move(fn);
  return p;
}

void Runtime::unregisterProc(ProcNumber p) { m_procs.erase(p); }

// The same function pointer gets the same number on each call, through m_procPtrs; registerProc by
// itself would hand out a new number every time.
ProcNumber Runtime::procNumber(WindowProcPtr fn) {
  auto it = m_procPtrs.find(fn);
  if (it != m_procPtrs.end()) return it->second;
  ProcNumber p = registerProc(fn);
  m_procPtrs[fn] = p;
  return p;
}

const WindowProcFn* Runtime::proc(ProcNumber p) const {
  auto it = m_procs.find(p);
  return it == m_procs.end() ? nullptr : &it->second;
}

// An event for a number out of range or a thread not in use vanishes here without notice to the
// poster. One for a thread whose set-up is still pending is kept, since START has already marked
// the slot used.
void Runtime::post(Posted p, int thread) {
  if (thread < 1 || thread > kMaxThreads || !slot(thread).used) return;
  slot(thread).queue.push_back(p);
  schedule();
}

// Only the list under the mutex is touched on the calling thread; the queue and contexts are
// reached later, on the GUI thread. Without an application object the entry stays in the list
// until a later call can queue the hand-over.
void Runtime::postFromWorker(int event, int control, int thread) {
  {
    std::lock_guard<std::mutex> lock(m_workerMutex);
    m_workerPosts.emplace_back(event, control, thread);
  }
  if (QCoreApplication* app = QCoreApplication::instance()) {
    QMetaObject::invokeMethod(
        app,
        [this] {
          std::vector<std::tuple<int, int, int>> posts;
          {
            std::lock_guard<std::mutex> lock(m_workerMutex);
            // Swapping empties the list in one step and frees the lock before POST runs. When
            // three posts arrive before the first queued call, that call delivers all three in
            // order and the other two find nothing.
            posts.swap(m_workerPosts);
          }
          for (auto& [e, c, t] : posts) POST(e, c, t);
        },
        Qt::QueuedConnection);
  }
}

// Merges requests: while a pass is queued, further calls do nothing. The flag is set only once an
// application object exists, or a request made before that would block all later ones.
void Runtime::schedule() {
  if (m_scheduled) return;
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return;
  m_scheduled = true;
  QMetaObject::invokeMethod(app, [this] { dispatch(); }, Qt::QueuedConnection);
}

namespace {

// OV_SLOW_EVENTS=MS: every event whose handling takes longer is written to standard error with
// its window's procedure, for finding what holds a window up (bench/frame_gaps.py).
int slowEventsMs() {
  // Read once, at first use, so changing the variable later has no effect. Unset or non-numeric
  // text gives 0, which turns the reports off.
  static const int ms = [] {
    const char* v = std::getenv("OV_SLOW_EVENTS");
    return v ? std::atoi(v) : 0;
  }();
  return ms;
}

}  // namespace

bool Runtime::slowEventsNoted() { return slowEventsMs() > 0; }

void Runtime::noteSlowEvent(const std::string& procedure, int event, std::chrono::steady_clock::time_point began) {
  if (slowEventsMs() <= 0) return;
  // The time is cut to whole milliseconds and compared with the limit inclusively: with a limit of
  // 50, 49.9 ms counts as 49 and is skipped, while 50 ms is written.
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began).count();
  if (ms < slowEventsMs()) return;
  // startPending passes event 0 to mean a window's set-up.
  if (event == 0)
    std::fprintf(stderr, "slow set-up: %s took %lld ms\n", procedure.c_str(), static_cast<long long>(ms));
  else
    std::fprintf(stderr, "slow event: %s event %d took %lld ms\n", procedure.c_str(), event, static_cast<long long>(ms));
}

void Runtime::dispatch() {
  // Cleared before anything is delivered, so that a handler which enters a nested loop can have
  // another pass queued there. Left set, schedule() would return early and the nested loop would
  // deliver nothing.
  m_scheduled = false;
  // Deliver what can be delivered now; a long run yields to Qt so painting and input go on: after
  // 200 events, or after 20 ms, whichever comes first. Long work posts itself in slices (Reschedule
  // All, the holidays of a new folder): without the time limit 200 slices in a row would be
  // taken before the window answered again.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(20);
  for (int n = 0; n < 200; ++n) {
    // Nothing deliverable ends the pass without queuing another, even if events still wait.
    // Whatever unblocks them must call schedule(), as windowClosed, startPending and sendMessage
    // do.
    if (!deliverOne()) return;
    if (std::chrono::steady_clock::now() >= until) break;
  }
  schedule();
}

// Finds the window an event is meant for. There are three outcomes: a window, nullptr with drop
// false (keep the event, the window may still open), or nullptr with drop true (nobody will ever
// take it).
Window* Runtime::resolve(const Posted& p, int thread, bool& drop) {
  ThreadSlot& s = slot(thread);
  drop = false;
  if (p.kind == TargetKind::Manager) {
    ManagerState* st = state(p.manager);
    if (!st || st->manager->isDone()) {
      drop = true;
      return nullptr;
    }
    Window& w = st->manager->window();
    if (w.isOpen()) return &w;
    if (!st->initializing) drop = true;  // it never opened: nobody will take the event
    return nullptr;
  }
  if (s.stack.empty()) {
    // With no open window the event is kept only while a set-up is queued or running on the
    // thread. This lets a starter POST to a new thread right after START, before its window
    // exists.
    if (!s.initPending && s.initializing == 0) drop = true;  // nobody is opening a window there
    return nullptr;
  }
  return p.kind == TargetKind::Innermost ? s.stack.back() : s.stack.front();
}

// Delivers at most one event and returns whether it did. Events that cannot go yet are stepped
// over, so a later event in the queue for another, idle window may overtake them.
bool Runtime::deliverOne() {
  // The threads in turn, from the one after the thread that had the last event: each thread's own
  // events keep their order, and none waits behind another's stream of events.
  for (int n = 0; n < kMaxThreads; ++n) {
    // With thread 1 served last, n = 0 gives 1 % 64 + 1 = 2 and n = 63 gives 64 % 64 + 1 = 1, so
    // the thread served last is tried last. After thread 64 the search starts at 1.
    const int t = (m_lastDelivered + n) % kMaxThreads + 1;
    ThreadSlot& s = m_slots[t];
    for (auto it = s.queue.begin(); it != s.queue.end();) {
      bool drop = false;
      Window* w = resolve(*it, t, drop);
      if (drop) {
        it = s.queue.erase(it);
        continue;
      }
      if (!w || s.stack.empty() || w != s.stack.back()) {
        ++it;  // waits: not open yet, or a called window of the thread lies above it
        continue;
      }
      WindowManager* m = w->manager();
      uint64_t id = WindowAccess::id(*m);
      ManagerState* st = state(id);
      if (!st || st->busy > 0) {
        ++it;  // one event at a time per window
        continue;
      }
      // Copied and erased before the handler runs, because the handler may post or enter a nested
      // loop that changes this queue and makes the iterator invalid. For the same reason the
      // function returns after one event instead of walking on.
      Posted p = *it;
      s.queue.erase(it);
      m_lastDelivered = t;
      if (p.keycode) s.lastKeycode = p.keycode;
      // An event without a key code of its own sees the thread's last one, so KEYCODE() still
      // answers in its handler.
      pushContext(Context{t, m, p.event, p.control, p.keycode ? p.keycode : s.lastKeycode});
      ++st->busy;
      Level rv = Level::Benign;
      const auto began = std::chrono::steady_clock::now();
      // Taken before the handler runs, since the manager may be gone afterwards; the name is built
      // only when reports are on.
      const std::string procedure = slowEventsNoted() ? m->procedureName() : std::string();
      try {
        rv = m->TakeEvent();
      } catch (...) {
        reportException("an event handler");
      }
      noteSlowEvent(procedure, p.event, began);
      // The handler may have unregistered the manager, so the state is looked up afresh. If it is
      // gone, m and w must not be touched any more and only the context is popped.
      st = state(id);
      if (st) --st->busy;
      if (!st) {
        popContext();
        return true;
      }
      bool closing = p.event == EVENT::CloseWindow || p.event == EVENT::CloseDown;
      // Fatal ends the window on any event. A close event ends it on any answer but Notify, with
      // which a handler refuses to close; while closeAll() is forcing, Notify no longer holds the
      // window open.
      if (!m->isDone() && (rv == Level::Fatal || (closing && (rv != Level::Notify || m_forcing))))
        WindowAccess::endAccept(*m);
      // The window shows its variables from its own thread's buffers.
      if (!m->isDone() && w->isOpen()) WindowAccess::autoDisplay(*w);
      popContext();
      // Only now is busy back at 0 and the context popped, so a started procedure can be
      // destroyed. Nothing may use m or w after this call.
      if (m->isDone() && m->isStarted() && st->busy == 0) finishStarted(t);
      return true;
    }
  }
  return false;
}

// Applies the same tests as deliverOne without delivering or erasing, so the two must be changed
// together. An event that merely waits for a busy or covered window does not count as work.
bool Runtime::hasPendingWork() {
  for (int t = 1; t <= kMaxThreads; ++t) {
    ThreadSlot& s = m_slots[t];
    if (s.initPending && s.started) return true;
    for (const Posted& p : s.queue) {
      bool drop = false;
      Window* w = resolve(p, t, drop);
      if (drop) return true;  // the next pass drops it
      if (!w || s.stack.empty() || w != s.stack.back()) continue;
      ManagerState* st = state(WindowAccess::id(*w->manager()));
      if (st && st->busy == 0) return true;
    }
  }
  return false;
}

// Runs a started procedure's Init and then Ask. It may be called twice for one start, by START's
// queued call and by processEvents; the first call clears initPending and the second returns at
// once.
void Runtime::startPending(int thread) {
  ThreadSlot& s = slot(thread);
  if (!s.used || !s.started || !s.initPending) return;
  s.initPending = false;
  WindowManager& m = *s.started;
  uint64_t id = WindowAccess::id(m);
  ManagerState* st = state(id);
  pushContext(Context{thread, &m});
  ++st->busy;
  st->initializing = true;
  ++s.initializing;
  // Stays Fatal if Init throws, so a failed set-up ends the window below just as a refused one
  // does.
  Level rv = Level::Fatal;
  const auto began = std::chrono::steady_clock::now();
  try {
    rv = m.Init();
    noteSlowEvent(slowEventsNoted() ? m.procedureName() : std::string(), 0, began);
    st = state(id);
    st->initializing = false;
    --s.initializing;
    if (rv == Level::Benign && !m.isDone()) m.Ask();
  } catch (...) {
    reportException("a window set-up");
  }
  st = state(id);
  // Undoes the count only if Init threw before the decrement above. If Ask threw, initializing is
  // already false and the count is not lowered twice.
  if (st->initializing) --s.initializing;
  st->initializing = false;
  --st->busy;
  popContext();
  if (rv != Level::Benign && !m.isDone()) WindowAccess::endAccept(m);
  if (m.isDone()) finishStarted(thread);
  schedule();
}

// Kills and destroys a thread's started procedure, then frees the number. It does nothing while
// the procedure is busy, so a caller inside one of its handlers leaves the job to deliverOne or
// reap.
void Runtime::finishStarted(int thread) {
  ThreadSlot& s = slot(thread);
  if (!s.started) return;
  WindowManager& m = *s.started;
  uint64_t id = WindowAccess::id(m);
  ManagerState* st = state(id);
  if (!st || st->busy > 0) return;
  pushContext(Context{thread, &m});
  // Held during Kill so that no event reaches the procedure and a nested finishStarted call
  // returns early instead of killing it twice.
  ++st->busy;
  try {
    m.Kill();
  } catch (...) {
    reportException("a window's Kill");
  }
  --st->busy;
  popContext();
  // The slot is emptied first, so code run by the destructor already finds no started procedure
  // there.
  std::unique_ptr<WindowManager> gone = std::move(s.started);
  gone.reset();
  s.initPending = false;
  // The number becomes free only when no window is left on the thread. Queue, modal depth and last
  // key are cleared so that the next START on this number inherits none of them.
  if (s.stack.empty()) {
    s.used = false;
    rt::endThread(thread);
    s.queue.clear();
    s.modal = 0;
    s.lastKeycode = 0;
    s.lastKeychar = 0;
  }
}

void Runtime::reap() {
  for (int t = 2; t <= kMaxThreads; ++t) {
    ThreadSlot& s = m_slots[t];
    if (s.started && s.started->isDone() && !s.initPending) finishStarted(t);
  }
}

// Queued rather than run directly, because the caller may still be inside code of the window that
// would be destroyed.
void Runtime::scheduleReap() {
  if (QCoreApplication* app = QCoreApplication::instance())
    QMetaObject::invokeMethod(app, [this] { reap(); }, Qt::QueuedConnection);
}

void Runtime::windowOpened(Window& w) { slot(w.thread()).stack.push_back(&w); }

// Takes the window out wherever it lies in the stack, not just from the top. During a frame ending
// the closing travels down a thread: with A below B, CloseDown goes to B first, and B's closing
// posts one to A.
void Runtime::windowClosed(Window& w) {
  ThreadSlot& s = slot(w.thread());
  for (auto it = s.stack.begin(); it != s.stack.end(); ++it) {
    if (*it == &w) {
      s.stack.erase(it);
      break;
    }
  }
  if (w.windowKind() == WindowKind::Frame) {
    // The application frame ends the program: every other thread is told to close down.
    m_frameEnding = false;
    for (int t = 1; t <= kMaxThreads; ++t)
      if (t != w.thread() && !m_slots[t].stack.empty())
        post(Posted{EVENT::CloseDown, 0, 0, TargetKind::Innermost, 0}, t);
  } else if (m_frameEnding && !s.stack.empty() && s.stack.back()->windowKind() != WindowKind::Frame) {
    // While the frame ends, the window below the one that closed is next.
    post(Posted{EVENT::CloseDown, 0, 0, TargetKind::Innermost, 0}, w.thread());
  }
  schedule();
}

// Starts the closing of the other threads from their innermost windows. The flag makes
// windowClosed carry it on to the windows below.
void Runtime::frameEnding(int frameThread) {
  m_frameEnding = true;
  for (int t = 1; t <= kMaxThreads; ++t)
    if (t != frameThread && !m_slots[t].stack.empty())
      post(Posted{EVENT::CloseDown, 0, 0, TargetKind::Innermost, 0}, t);
  schedule();
}

// Ends the other started threads at once instead of by posted events. Queued events are discarded,
// the window gets its close event, and endAccept follows whatever it answers, so Notify cannot
// keep it open here.
void Runtime::endOthers(int frameThread) {
  for (int t = 1; t <= kMaxThreads; ++t) {
    ThreadSlot& s = m_slots[t];
    if (t == frameThread || !s.started || s.initPending) continue;
    WindowManager& m = *s.started;
    ManagerState* st = state(WindowAccess::id(m));
    if (!st || st->busy > 0) continue;  // a handler of it runs below us: it ends as that returns
    s.queue.clear();
    if (!m.isDone()) {
      pushContext(Context{t, &m, EVENT::CloseDown});
      ++st->busy;
      try {
        (void)WindowAccess::takeCloseEvent(m);
      } catch (...) {
        reportException("a window's close");
      }
      --st->busy;
      popContext();
      WindowAccess::endAccept(m);
    }
    finishStarted(t);
  }
}

// Each round ends the innermost window of every thread and lets Qt run for up to 10 ms so that
// nested loops can unwind. It stops when nothing is open or a round changes nothing, which happens
// when the remaining windows wait for code below this call.
void Runtime::closeAll() {
  m_forcing = true;
  auto openCount = [this] {
    size_t n = 0;
    for (int t = 1; t <= kMaxThreads; ++t) n += m_slots[t].stack.size() + (m_slots[t].started ? 1 : 0);
    return n;
  };
  for (int round = 0; round < 1000; ++round) {
    size_t before = openCount();
    if (before == 0) break;
    for (int t = 1; t <= kMaxThreads; ++t) {
      ThreadSlot& s = m_slots[t];
      WindowManager* m = s.stack.empty() ? s.started.get() : s.stack.back()->manager();
      if (!m) continue;
      if (!m->isDone()) WindowAccess::endAccept(*m);
      if (m->isStarted()) finishStarted(t);
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // A called window whose loop has ended closes once the code below it on the stack returns.
    if (openCount() == before) break;
  }
  m_forcing = false;
}

uint64_t WindowAccess::id(const WindowManager& m) { return m.m_id; }

ThreadScope::ThreadScope(int thread) {
  Runtime& r = Runtime::get();
  // A number outside 1..64 falls back to the frame thread instead of failing.
  int t = thread >= 1 && thread <= kMaxThreads ? thread : kFrameThread;
  r.pushContext(Context{t, nullptr, 0, 0, r.slot(t).lastKeycode});
}

ThreadScope::~ThreadScope() { Runtime::get().popContext(); }

}  // namespace detail

using detail::Posted;
using detail::Runtime;
using detail::TargetKind;

// ---- window procedures -------------------------------------------------------------------------

ProcNumber registerWindowProc(WindowProcFn fn) { return Runtime::get().registerProc(std::move(fn)); }
void unregisterWindowProc(ProcNumber proc) { Runtime::get().unregisterProc(proc); }
ProcNumber windowProcNumber(WindowProcPtr fn) { return Runtime::get().procNumber(fn); }

LRESULT CallWindowProc(ProcNumber proc, Handle hwnd, uint32_t msg, WPARAM wParam, LPARAM lParam) {
  const WindowProcFn* fn = Runtime::get().proc(proc);
  if (!fn) return 0;
  WindowProcFn copy = *fn;  // the procedure may unregister itself while it runs
  return copy(hwnd, msg, wParam, lParam);
}

namespace detail {
// Marks that the message in progress reached the layer's own procedure.
void markRootReached() {
  if (!g_reachedRoot.empty()) g_reachedRoot.back() = true;
}

// Runs the procedure of a window or control with its manager marked busy, so posted events wait
// until it returns. An unknown handle gives 0 and reports the root as reached. Exceptions stop
// here and also give 0.
LRESULT sendMessage(Handle hwnd, uint32_t msg, WPARAM wParam, LPARAM lParam, bool* reachedRoot) {
  Runtime& r = Runtime::get();
  Window* w = nullptr;
  int feq = 0;
  if (!r.resolveHandle(hwnd, w, feq)) {
    if (reachedRoot) *reachedRoot = true;
    return 0;
  }
  ProcNumber proc = feq ? w->control(feq)->wndProc() : w->wndProc();
  WindowManager* m = w->manager();
  uint64_t id = WindowAccess::id(*m);
  r.pushContext(Context{w->thread(), m, 0, 0, r.slot(w->thread()).lastKeycode});
  if (ManagerState* st = r.state(id)) ++st->busy;
  // One flag per nested send: a message sent from within a procedure marks only its own entry, and
  // the outer message keeps its own answer.
  g_reachedRoot.push_back(false);
  LRESULT result = 0;
  try {
    result = CallWindowProc(proc, hwnd, msg, wParam, lParam);
  } catch (...) {
    reportException("a window procedure");
  }
  bool reached = g_reachedRoot.back();
  g_reachedRoot.pop_back();
  // Looked up again because the procedure may have removed its manager.
  if (ManagerState* st = r.state(id)) --st->busy;
  r.popContext();
  if (reachedRoot) *reachedRoot = reached;
  r.scheduleReap();
  r.schedule();
  return result;
}
}  // namespace detail

LRESULT SendMessage(Handle hwnd, uint32_t msg, WPARAM wParam, LPARAM lParam) {
  return detail::sendMessage(hwnd, msg, wParam, lParam, nullptr);
}

// The handle is resolved when the message is sent, not now, so one released in the meantime is
// ignored by SendMessage.
void PostMessage(Handle hwnd, uint32_t msg, WPARAM wParam, LPARAM lParam) {
  if (QCoreApplication* app = QCoreApplication::instance())
    QMetaObject::invokeMethod(app, [=] { SendMessage(hwnd, msg, wParam, lParam); }, Qt::QueuedConnection);
}

// ---- threads and events ------------------------------------------------------------------------

int START(ProcFactory factory, int /*stack*/) {
  Runtime& r = Runtime::get();
  int thread = 0;
  for (int t = 2; t <= kMaxThreads; ++t) {
    if (!r.slot(t).used) {
      thread = t;
      break;
    }
  }
  if (!thread) return 0;
  std::unique_ptr<WindowManager> proc;
  try {
    proc = factory();
  } catch (...) {
    detail::reportException("START");
  }
  if (!proc) return 0;
  detail::ThreadSlot& s = r.slot(thread);
  s.used = true;
  // The new thread's record buffers start as a copy of the starter's.
  rt::beginThread(thread, r.currentThread());
  s.initPending = true;
  s.started = std::move(proc);
  detail::WindowAccess::setStarted(*s.started);
  if (QCoreApplication* app = QCoreApplication::instance())
    QMetaObject::invokeMethod(app, [thread] { Runtime::get().startPending(thread); }, Qt::QueuedConnection);
  return thread;
}

int THREAD() { return Runtime::get().currentThread(); }

void POST(int event, int control, int thread) {
  Runtime& r = Runtime::get();
  int current = r.currentThread();
  Posted p{event, control, 0, TargetKind::Innermost, 0};
  if (thread == 0 || thread == current) {
    thread = current;
    const detail::Context* c = r.context();
    // Bound to the manager's id rather than to the innermost window: if the handler opens another
    // window after posting, the event waits for the poster's own window instead of going to the
    // new one.
    if (c && c->manager) {
      p.kind = TargetKind::Manager;
      p.manager = detail::WindowAccess::id(*c->manager);
    }
  } else if (event != EVENT::CloseWindow && event != EVENT::CloseDown) {
    p.kind = TargetKind::Base;
  }
  r.post(p, thread);
}

void postFromWorker(int event, int control, int thread) { Runtime::get().postFromWorker(event, control, thread); }

bool isThreadRunning(int thread) {
  return thread >= 1 && thread <= kMaxThreads && Runtime::get().slot(thread).used;
}

int modalDepth(int thread) {
  if (thread < 1 || thread > kMaxThreads) return 0;
  return Runtime::get().slot(thread).modal;
}

std::vector<Window*> threadWindows(int thread) {
  if (thread < 1 || thread > kMaxThreads) return {};
  return Runtime::get().slot(thread).stack;
}

std::vector<Window*> openWindows() {
  std::vector<Window*> all;
  for (int t = 1; t <= kMaxThreads; ++t)
    for (Window* w : Runtime::get().slot(t).stack) all.push_back(w);
  return all;
}

// While a procedure is still in its set-up its own window is not open, so the innermost window
// already open on the thread is the answer.
Window* currentWindow() {
  Runtime& r = Runtime::get();
  const detail::Context* c = r.context();
  if (c && c->manager && c->manager->window().isOpen()) return &c->manager->window();
  auto& stack = r.slot(r.currentThread()).stack;
  return stack.empty() ? nullptr : stack.back();
}

EVENT::operator int() const {
  const detail::Context* c = Runtime::get().context();
  return c ? c->event : 0;
}

int FIELD() {
  const detail::Context* c = Runtime::get().context();
  return c ? c->field : 0;
}

int KEYCODE() {
  Runtime& r = Runtime::get();
  const detail::Context* c = r.context();
  if (c && c->keycode) return c->keycode;
  return r.slot(r.currentThread()).lastKeycode;
}

// Both places are set because KEYCODE() reads the context first, while later events without a key
// take the thread's last code.
void SETKEYCODE(int code) {
  Runtime& r = Runtime::get();
  if (detail::Context* c = r.context()) c->keycode = code;
  r.slot(r.currentThread()).lastKeycode = code;
}

int KEYCHAR() {
  Runtime& r = Runtime::get();
  return r.slot(r.currentThread()).lastKeychar;
}

int KEYSTATE() { return KEYCODE() & Key::ModifierMask; }

namespace {
int mouseCoordinate(bool horizontal) {
  Window* w = currentWindow();
  if (!w) return 0;
  auto [x, y] = detail::WindowAccess::mouse(*w);
  int px = horizontal ? x : y;
  if (w->propInt(0, Prop::Pixels)) return px;
  return horizontal ? w->pxToDluX(px) : w->pxToDluY(px);
}
std::map<int, std::string>& systemProps() {
  static std::map<int, std::string> props;
  return props;
}
}  // namespace

int MOUSEX() { return mouseCoordinate(true); }
int MOUSEY() { return mouseCoordinate(false); }

std::string systemProp(int p) {
  auto it = systemProps().find(p);
  return it == systemProps().end() ? std::string() : it->second;
}

// Whichever property is set, each Sheet control in an open window is told of a change; controls of
// other kinds are not.
void setSystemProp(int p, std::string_view value) {
  systemProps()[p] = std::string(value);
  // Properties that change how windows draw take effect on the open ones.
  for (Window* w : openWindows())
    for (int feq : w->allControls())
      if (Control* c = w->control(feq); c && c->kind() == Kind::Sheet) w->controlChanged(*c);
}

// Each of the two answers only during its own event and gives 0 in the other's.
int ACCEPTED() { return EVENT() == EVENT::Accepted ? FIELD() : 0; }
int SELECTED() { return EVENT() == EVENT::Selected ? FIELD() : 0; }

int FOCUS() {
  Window* w = currentWindow();
  return w ? w->focus() : 0;
}

int CHOICE(int feq) {
  Window* w = currentWindow();
  return w ? w->choice(feq) : 0;
}

void SELECT(int feq) {
  if (Window* w = currentWindow()) w->select(feq);
}

void DISPLAY(int feq) {
  if (Window* w = currentWindow()) w->display(feq);
}

// Without a current window it answers true, while FOCUS and CHOICE give 0 and SELECT and DISPLAY
// do nothing.
bool UPDATE(int feq) {
  Window* w = currentWindow();
  return w ? w->update(feq) : true;
}

void PRESSKEY(int keycode) {
  Window* w = currentWindow();
  if (!w || !w->isOpen()) return;
  auto [key, mods] = detail::qtKeyOf(keycode);
  if (!key) return;
  Control* c = w->control(w->focus());
  // The key goes to the focused control's widget, or to the client area when there is none. A
  // focus proxy and then an inner line edit are preferred, since in a composite widget those take
  // the typing.
  QWidget* target = c && c->view() ? c->view() : w->clientView();
  if (!target) return;
  if (QWidget* proxy = target->focusProxy()) target = proxy;
  if (!qobject_cast<QLineEdit*>(target))
    if (QLineEdit* inner = target->findChild<QLineEdit*>()) target = inner;
  // Queued like typed keys: the key arrives once the running handler has returned.
  QString text;
  // Qt's codes for printable keys match ASCII with capital letters: Key_A is 65, so it types "a",
  // or "A" with Shift. With Ctrl or Alt the key carries no text, or the widget might insert a
  // letter for a shortcut.
  if (key >= Qt::Key_Space && key <= Qt::Key_AsciiTilde && !(mods & (Qt::ControlModifier | Qt::AltModifier))) {
    QChar ch(key);
    text = (mods & Qt::ShiftModifier) ? QString(ch) : QString(ch).toLower();
  }
  if (key == Qt::Key_Return) text = "\r";
  // Qt owns posted events and deletes them, also when the target is destroyed before they arrive.
  QCoreApplication::postEvent(target, new QKeyEvent(QEvent::KeyPress, key, mods, text));
  QCoreApplication::postEvent(target, new QKeyEvent(QEvent::KeyRelease, key, mods, text));
}

namespace {
int g_aboveUserWork = 0;  // AboveUserWork objects alive outside the nested loops begun since
int g_boxesHoldNothing = 0;  // BoxesHoldNothing objects alive outside the nested loops begun since
}  // namespace

BoxesHoldNothing::BoxesHoldNothing() { ++g_boxesHoldNothing; }
BoxesHoldNothing::~BoxesHoldNothing() {
  // The check keeps the count from going below zero when an object outside a ModalScope dies while
  // that scope has set the count to 0.
  if (g_boxesHoldNothing > 0) --g_boxesHoldNothing;
}
bool BoxesHoldNothing::active() { return g_boxesHoldNothing > 0; }

AboveUserWork::AboveUserWork() { ++g_aboveUserWork; }
AboveUserWork::~AboveUserWork() {
  if (g_aboveUserWork > 0) --g_aboveUserWork;
}
bool AboveUserWork::active() { return g_aboveUserWork > 0; }

// THREAD() is read before the frame context is pushed; afterwards it would give 1. The two counts
// are saved and zeroed: with 2 outside, an object made in the nested loop counts 0 to 1 and back,
// and the destructor restores 2. Scopes must therefore end in reverse order.
ModalScope::ModalScope(int thread)
    : m_thread(thread ? thread : THREAD()), m_aboveUserWork(g_aboveUserWork), m_boxesHoldNothing(g_boxesHoldNothing) {
  g_aboveUserWork = 0;
  g_boxesHoldNothing = 0;
  Runtime& r = Runtime::get();
  ++r.slot(m_thread).modal;
  // Whatever the nested loop runs (other threads' events, timers, queued calls) does not run on
  // behalf of the handler that waits below it.
  r.pushContext(detail::Context{kFrameThread, nullptr});
}

ModalScope::~ModalScope() {
  Runtime& r = Runtime::get();
  r.popContext();
  auto& s = r.slot(m_thread);
  // finishStarted may have reset the depth to 0 in the meantime.
  if (s.modal > 0) --s.modal;
  g_aboveUserWork = m_aboveUserWork;
  g_boxesHoldNothing = m_boxesHoldNothing;
}

// An exception in the work is written to standard error and swallowed, so the caller cannot tell
// it from success.
void waitForWorker(std::function<void()> work) {
  ModalScope modal(THREAD());
  QEventLoop loop;
  bool done = false;
  std::thread worker([&] {
    try {
      work();
    } catch (...) {
      detail::reportException("a worker");
    }
    // Queued to the loop's own thread, so done is written and read only on the waiting thread and
    // needs no lock.
    QMetaObject::invokeMethod(
        &loop,
        [&] {
          done = true;
          loop.quit();
        },
        Qt::QueuedConnection);
  });
  while (!done) loop.exec();
  worker.join();
}

// Zero or a negative time returns at once, without running any events.
void pauseFor(int ms) {
  if (ms <= 0) return;
  if (!QCoreApplication::instance()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return;
  }
  ModalScope modal(THREAD());
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

// Set-ups run first, directly, so that windows started just before are open when the events are
// delivered. One call makes a single dispatch pass, which keeps its limits of 200 events and 20
// ms.
void processEvents() {
  Runtime& r = Runtime::get();
  for (int t = 2; t <= kMaxThreads; ++t)
    if (r.slot(t).initPending) r.startPending(t);
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  r.dispatch();
}

void closeAllWindows() { Runtime::get().closeAll(); }

}  // namespace ov::ui
