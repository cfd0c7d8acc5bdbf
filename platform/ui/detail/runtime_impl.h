// Internal: the thread table, event queues, handle and procedure registries. Other folders never
// include it.
#pragma once

#include <QPoint>
#include <QRect>

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/rt/thread_data.h"
#include "platform/ui/runtime.h"

class QPoint;
class QRect;
class QSize;
class QWidget;
class QObject;

namespace ov::ui::detail {

enum class TargetKind { Manager, Innermost, Base };

struct Posted {
  int event = 0;
  int control = 0;
  int keycode = 0;
  TargetKind kind = TargetKind::Manager;
  uint64_t manager = 0;  // id of the target procedure (TargetKind::Manager)
};

struct ThreadSlot {
  bool used = false;
  bool initPending = false;
  int initializing = 0;                       // procedures of this thread inside Init
  std::vector<Window*> stack;                 // open windows, innermost last
  std::unique_ptr<WindowManager> started;     // the procedure START created
  std::deque<Posted> queue;
  int modal = 0;
  int lastKeycode = 0;
  int lastKeychar = 0;
};

struct Context {
  int thread = kFrameThread;
  WindowManager* manager = nullptr;
  int event = 0;
  int field = 0;
  int keycode = 0;
};

// Runs a Qt callback of a window's control (an entry accepted, a box checked, a tab changed) on the
// window's logical thread, so that what it writes to its USE variable lands in that thread's
// record buffer.
class ThreadScope {
 public:
  explicit ThreadScope(int thread);
  ~ThreadScope();
  ThreadScope(const ThreadScope&) = delete;
  ThreadScope& operator=(const ThreadScope&) = delete;
};

// What the runtime keeps of a procedure besides the procedure itself.
struct ManagerState {
  WindowManager* manager = nullptr;
  int busy = 0;          // handlers of it are running
  bool initializing = false;
};

class Runtime {
 public:
  static Runtime& get();

  ThreadSlot& slot(int thread);
  int currentThread() const;
  const Context* context() const { return m_contexts.empty() ? nullptr : &m_contexts.back(); }
  Context* context() { return m_contexts.empty() ? nullptr : &m_contexts.back(); }
  // Entering and leaving code run for a logical thread: the thread's record buffers and file
  // positions become the resident ones (rt::makeResident; nothing when they already are).
  void pushContext(Context c) {
    m_contexts.push_back(c);
    rt::makeResident(c.thread);
  }
  void popContext() {
    m_contexts.pop_back();
    rt::makeResident(currentThread());
  }

  // Procedures.
  uint64_t registerManager(WindowManager* m);
  void unregisterManager(uint64_t id);
  WindowManager* manager(uint64_t id) const;
  ManagerState* state(uint64_t id);

  // Handles.
  Handle newHandle(Window* w, int feq);
  void releaseHandle(Handle h);
  bool resolveHandle(Handle h, Window*& w, int& feq) const;

  // Procedures of the message chains.
  ProcNumber registerProc(WindowProcFn fn);
  void unregisterProc(ProcNumber p);
  ProcNumber procNumber(WindowProcPtr fn);
  const WindowProcFn* proc(ProcNumber p) const;

  // Events.
  void post(Posted p, int thread);
  void postFromWorker(int event, int control, int thread);
  void schedule();
  void dispatch();
  void startPending(int thread);
  void finishStarted(int thread);
  // Ends every started procedure whose accept loop has ended and whose handlers have returned.
  void reap();
  void scheduleReap();
  void windowOpened(Window& w);
  void windowClosed(Window& w);
  // The application frame's accept loop has ended: the program ends once every called window
  // whose loop runs above the frame's has closed, so every window of the other threads is told to
  // close down, one after the other, innermost first.
  void frameEnding(int frameThread);
  // The frame's accept loop has returned and its procedure is about to end: every other started
  // procedure ends now, before the frame's window (and the MDI children in it) goes. Each takes
  // its close as it would from a CloseDown (an insert cancels its number) and runs its Kill (a list
  // keeps its place and size), innermost first; nothing still queued for it is delivered, so no
  // window can ask a question and hold the program open. On a busy machine the CloseDowns posted
  // as the frame's loop ended were not all delivered before the program ended.
  void endOthers(int frameThread);
  void closeAll();

  bool forcingClose() const { return m_forcing; }
  // An event could be delivered now, or a started procedure waits for its set-up.
  bool hasPendingWork();

 private:
  Runtime() = default;
  bool deliverOne();
  static bool slowEventsNoted();
  static void noteSlowEvent(const std::string& procedure, int event, std::chrono::steady_clock::time_point began);
  Window* resolve(const Posted& p, int thread, bool& drop);

  ThreadSlot m_slots[kMaxThreads + 1];
  std::vector<Context> m_contexts;
  std::map<uint64_t, ManagerState> m_managers;
  uint64_t m_nextManager = 1;
  std::map<Handle, std::pair<Window*, int>> m_handles;
  Handle m_nextHandle = 0x1000;
  std::map<ProcNumber, WindowProcFn> m_procs;
  std::map<WindowProcPtr, ProcNumber> m_procPtrs;
  ProcNumber m_nextProc = 0x2000;
  bool m_scheduled = false;
  // The thread that had the last event: the next look for one starts after it, so that a thread
  // whose work posts itself again and again (a long change in slices) takes its turn with the
  // others rather than ahead of every thread numbered above it.
  int m_lastDelivered = 0;
  bool m_forcing = false;
  bool m_frameEnding = false;
  std::mutex m_workerMutex;
  std::vector<std::tuple<int, int, int>> m_workerPosts;
};

// Access to the private parts of windows and procedures for the layer's own units.
struct WindowAccess {
  static uint64_t id(const WindowManager& m);
  static void setStarted(WindowManager& m) { m.m_started = true; }
  static void endAccept(WindowManager& m) { m.endAccept(); }
  static Level takeCloseEvent(WindowManager& m) { return m.TakeCloseEvent(); }
  static bool& acceptAllStopped(WindowManager& m) { return m.m_acceptAllStopped; }
  static bool acceptAllRunning(const WindowManager& m) { return m.m_acceptAll; }
  static void open(Window& w, WindowManager* m, int thread) { w.open(m, thread); }
  static void destroy(Window& w) { w.destroy(); }
  static ProcNumber rootProc(const Window& w) { return w.m_rootProc; }
  static ProcNumber rootProc(const Control& c) { return c.m_rootProc; }
  static void setWndProc(Control& c, ProcNumber p) { c.m_wndProc = p; }
  static const std::vector<int>& alerts(const Window& w) { return w.m_alerts; }
  static const std::vector<int>& alerts(const Control& c) { return c.m_alerts; }
  static int callEventHandlers(Window& w, int event) { return w.callEventHandlers(event); }
  static void autoDisplay(Window& w);
  static void setMouse(Window& w, int x, int y) { w.m_mouseX = x; w.m_mouseY = y; }
  static std::pair<int, int> mouse(const Window& w) { return {w.m_mouseX, w.m_mouseY}; }
  static bool autoOn(const Window& w) { return w.m_auto; }
  static bool holdsFrame(const Window& w) { return w.m_holdsFrame; }
  // The window's view changed size: by the user or the window manager, or by the program.
  static void resized(Window& w);
  static void moved(Window& w);
};

// The window that owns a widget (the widget itself or one of its ancestors is a window's view),
// and the control whose view holds it (0 when none).
Window* windowOfWidget(const QWidget* widget, int* feq = nullptr);

// Called when a widget gets the focus: posts EVENT:Selected to its control.
void installInputFilter();

// The application frame, when one is open.
Window* frameWindow();

// Where a top-level window's frame lies on the screen. The toolkit keeps the frame's margins it
// read while the window manager was still framing the window (seen: a frame of 1 x 1 around a
// whole window), and goes on placing the window by them; this reads them again from the window
// manager once the window is shown, and sets the toolkit right when they differ. A window not
// shown yet has no frame: its own rectangle.
QRect frameRect(QWidget* top);

// A window that must stay seen whatever the user does (a modal reminder) maps above every window
// and stays there, without taking the keyboard: some window managers give a window they map the
// keys whatever its user time says, and a key the user meant for another program would land on
// one of its buttons. It refuses the keys until the window manager has framed and shown it (after
// two seconds where nothing frames it), then takes them when clicked or brought forward. Call
// before it shows.
void showAboveWithoutKeys(QWidget* top);
// A window or box of the program's own work (a reminder, a notice of the tick) comes up above
// the user's work as it shows, without the keys as above, and stays above the other programs'
// windows until it closes, as desktop alarms do. The program's own windows give way to it but
// for the user's modal boxes (one open as it comes stays in front of it with the keys) and the
// windows the user opens after it, which come into its layer while the user works in the program.
// Call before it shows.
void showOverUserWork(QWidget* top);
// As showOverUserWork, for a question the program cannot go on without (its data file replaced
// from outside): it stays in front of the program's windows until it is answered, the user's
// modal boxes and dialogs open as it comes and the windows the user opens after it among them,
// and a click on it answers it at once. Only a box or dialog the user opens after it (the answer to
// what the user just did) comes in front of it while it is open. It takes no keys as it shows: a
// key meant for the box the user types in does not answer it. It comes up clear of the frame's
// menu bar where the screen allows (placeClearOfBar): the user reaches File without moving it.
// Call before it shows, its contents set.
void showInFrontUntilAnswered(QWidget* top);
// Where a window over the user's work of the frame `box` stands clear of the buttons of the
// window the user works in (`buttons`, on the screen's area `screen`): the top-left corner nearest
// to its own (the straight distance) at which it lies whole on that area and covers none of them.
// Its own corner where it covers none already, or where the area leaves it no such place.
QPoint clearOfButtons(const QRect& box, const QRect& screen, const std::vector<QRect>& buttons);
// Where a window of `size` (with its window manager's frame) that comes up over the program's frame
// (`frame`, whose menu bar lies at `bar`; screen coordinates) leaves the menu bar free, on the
// screen's free part `area`: below the bar, over the middle of the frame's part under it, where
// the screen holds it whole there; else beside the frame, right or left of it. False where the
// screen allows neither (the window manager places it). Sets `at` to its frame's top-left corner.
bool placeClearOfBar(const QRect& area, const QRect& frame, const QRect& bar, const QSize& size, QPoint* at);

// The keys refused to a window that is about to show (or show again) until the window manager
// has framed and shown it; it takes them when clicked or brought forward after that.
void refuseKeysUntilShown(QWidget* top);

// Pictures for the USE variables of controls.
std::string formatValue(const Binding& b, std::string_view picture);
bool deformatValue(Binding& b, std::string_view text, std::string_view picture);
// Why typed text cannot be read with a picture, with an example of what can ("31.02.2026 is not
// a date: type it as 11.12.2026", today in the picture's form); empty when the text can be read.
std::string rejectionHint(std::string_view text, std::string_view picture);

}  // namespace ov::ui::detail
