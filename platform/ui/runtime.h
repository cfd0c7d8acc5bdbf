// Logical threads, posted events and the runtime's statements on the current window.
//
// The runtime ran every window procedure on a numbered thread of its own under one global lock.
// Here one Qt GUI thread runs them all; a logical thread is a number (1 is the application frame,
// 2..64 are started windows) with its own stack of open windows and its own event queue:
//
// - START(proc) takes the lowest free number from 2 to 64, creates the procedure object at once
//   (arguments captured by value in the factory are copies) and runs its set-up on the next pass of
//   the event loop. The thread ends when the procedure's window closes, and its record buffers
//   and file positions with it.
// - A procedure that is called (WindowManager::Run) opens its window on the caller's thread and runs
//   its accept loop in a nested event loop; the thread's modal depth counts such loops (message
//   boxes, dialogs and waits for workers count too). Nested loops unwind last-in-first-out, also
//   across logical threads.
// - POST(event, control, thread) queues an event. Without a thread, or to the poster's own thread,
//   it goes to the current window. To another thread: EVENT:CloseWindow and EVENT:CloseDown go to
//   its innermost window, any other event to the window the thread was started with, and waits
//   there while a called window of that thread is open (so a frame that sits in a modal call gets
//   no timer step). Events for a thread that has ended are dropped.
// - A window receives one event at a time: events for a window whose handler is still running (it
//   shows a message box, say) wait until the handler returns.
//
// Record buffers and file positions belong to a logical thread (doc/logical_threads.md). The
// globals hold those of the resident thread; whenever the runtime starts or stops running code
// for a thread (an event delivered, a set-up, a control's input, a nested loop entered or left)
// that thread becomes resident (rt::makeResident), which parks the others' record buffers and
// file positions. A called procedure runs on its caller's thread and shares its buffers; START
// gives the new thread a copy of the starter's record buffers. Code that a nested loop runs
// outside any handler, and code outside every window, runs as thread 1. A switch costs a copy of
// each file's record buffer; staying on one thread costs nothing.
//
// Long waits (a mail server, a program to end) run on a worker thread through waitForWorker; the
// GUI thread waits in a nested loop meanwhile. Worker code never touches windows, record buffers
// or the runtime's globals.
//
// Threading: every function here is for the GUI thread, except postFromWorker.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/ui/window_manager.h"

class QWidget;

namespace ov::ui {

constexpr int kFrameThread = 1;
constexpr int kMaxThreads = 64;

using ProcFactory = std::function<std::unique_ptr<WindowManager>()>;

// Starts a window procedure on a new logical thread; returns its number, or 0 when all of 2..64
// are taken (nothing is started then). `stack` is accepted for the callers' sake and not used.
int START(ProcFactory factory, int stack = 0);
int THREAD();
// Queues an event (see above). thread 0 = the current thread.
void POST(int event, int control = 0, int thread = 0);
// Queues an event from any OS thread (used by worker-side code); delivered as POST to `thread`.
void postFromWorker(int event, int control, int thread);

// Properties of the runtime itself (the SYSTEM object), by number (prop.h); "" when not set.
std::string systemProp(int p);
void setSystemProp(int p, std::string_view value);

bool isThreadRunning(int thread);
int modalDepth(int thread);
// The thread's windows, innermost last.
std::vector<Window*> threadWindows(int thread);
// Every open window of the process.
std::vector<Window*> openWindows();

// Where a called window holds the frame and its children (a password asked before the form of a
// command given in the frame opens), brings it in front with the keys and answers true: a command
// that reaches the frame other than through its windows (the tray icon's popup) is held by it, as
// a click on the frame is. False when no window holds the frame.
bool bringFrameHolderToUser();

// The current window: the one whose event or procedure is running; else the innermost window of
// the current thread; nullptr when there is none.
Window* currentWindow();

// The control of the event being handled (EVENT() in event.h gives the event) and its key code.
int FIELD();
int KEYCODE();
void SETKEYCODE(int code);
// The character of the last key (0 when it has none; Backspace, Tab, Enter and Esc give 8, 9, 13
// and 27) and the Shift, Ctrl and Alt bits (Key::Shift...) held with it.
int KEYCHAR();
int KEYSTATE();
// Where the mouse was at the last mouse or wheel event over the current window: client
// coordinates in dialog units (pixels while the window's Pixels property is on).
int MOUSEX();
int MOUSEY();
// The control of an Accepted, Selected or NewSelection event, 0 otherwise.
int ACCEPTED();
int SELECTED();
int FOCUS();
int CHOICE(int feq);
void SELECT(int feq);
void DISPLAY(int feq = 0);
bool UPDATE(int feq = 0);
// Puts a key into the current window's keyboard buffer: the control with the focus receives it as
// if typed (Enter and Tab complete an entry; other keys go to the widget).
void PRESSKEY(int keycode);

// Runs `work` on a worker thread and waits for it in a nested event loop on the current logical
// thread. `work` must not touch windows or runtime globals.
void waitForWorker(std::function<void()> work);

// Waits `ms` milliseconds in a nested event loop on the current logical thread, so that the
// program's windows keep answering meanwhile (other threads' events are delivered; the current
// window's wait). Without an application object it sleeps.
void pauseFor(int ms);

// Counts a nested event loop (a dialog's exec, a wait) in the modal depth of a logical thread
// for as long as it lives. thread 0 = the current thread. Code that the nested loop runs outside
// any handler (queued calls, Qt timers) sees THREAD() 1 and no current procedure, as at the top.
class ModalScope {
 public:
  explicit ModalScope(int thread = 0);
  ~ModalScope();
  ModalScope(const ModalScope&) = delete;
  ModalScope& operator=(const ModalScope&) = delete;

 private:
  int m_thread;
  int m_aboveUserWork;
  int m_boxesHoldNothing;
};

// While one lives, the boxes that MESSAGE shows come up as TOPMOSTMESSAGE's do: above every
// window as they show, without the keys until clicked. For the work the program does on its own (a task that
// fell due, a script's step, a warning about the clock), which the user, typing into another
// program meanwhile, did not ask for. A nested event loop (a ModalScope) leaves it aside while it
// runs: what the user does meanwhile asks as the user's own work.
class AboveUserWork {
 public:
  AboveUserWork();
  ~AboveUserWork();
  AboveUserWork(const AboveUserWork&) = delete;
  AboveUserWork& operator=(const AboveUserWork&) = delete;
  static bool active();
};

// While one lives, a message box with a single answer (MESSAGE, TOPMOSTMESSAGE, the error
// manager's notices) waits for nobody: it comes up as a window of its own, the statement returns
// that answer at once, and the box stays until the user closes it. For the scheduler's tick: a
// warning left unanswered overnight must not hold the tasks due meanwhile. A box that asks a
// question holds its caller still; a caller that must not wait asks with MESSAGELATER. A nested
// event loop (a ModalScope) leaves it aside while it runs, as it does AboveUserWork.
class BoxesHoldNothing {
 public:
  BoxesHoldNothing();
  ~BoxesHoldNothing();
  BoxesHoldNothing(const BoxesHoldNothing&) = delete;
  BoxesHoldNothing& operator=(const BoxesHoldNothing&) = delete;
  static bool active();
};

// Delivers every event that can be delivered now and runs queued set-ups (tests and waits use it).
void processEvents();

// Brings the top-level window `top` in front. While the user works in another program it comes up
// without the keys: raised under the pointer resting on the window the user types in, it would be
// handed them by a window manager whose focus follows the pointer (jwm). It takes them again once
// the pointer leaves it or the user clicks in it.
void raiseLeavingKeys(QWidget* top);

// Closes every window (innermost first on each thread) and ends every thread: for the end of a
// program or of a test. A called window whose Run() lies below the caller on the stack ends its
// loop here and closes once the stack unwinds to it.
void closeAllWindows();

}  // namespace ov::ui
