/*
 * Runs a window procedure from start to finish: Run calls Init, Ask and Kill in that order and
 * returns Response, while events arrive through TakeEvent and are handed on to the Take* slots. A
 * called window waits in a nested event loop inside Ask; a started one returns from Ask at once
 * and ends through endAccept. The two paths share m_done, which marks the end of the accept loop,
 * and Response, where 0 means that nobody has answered yet. Request, HistoryKey and the update
 * file have to be set before Open, which reads them once.
 */
#include "platform/ui/window_manager.h"

#include <QEventLoop>

#include "platform/files/file.h"
#include "platform/files/transaction_owner.h"
#include "platform/ui/detail/runtime_impl.h"
#include "platform/ui/host.h"
#include "platform/ui/others_change.h"
#include "platform/ui/runtime.h"

namespace ov::ui {

using detail::Context;
using detail::Runtime;

// True means that the message was shown and the caller must store nothing; false lets the write go
// ahead.
bool refuseStoreWhileOthersChangeOpen() {
  if (!db::loggedOutByOther()) return false;
  (void)MESSAGE("Reschedule All (or another change of many records) is under way in another window, and what "
                "is saved meanwhile would be undone with it if that change did not finish.  Nothing was "
                "saved, and what you entered is kept: try again once that window has closed.",
                "Not Saved Yet", Icon::Exclamation);
  return true;
}

WindowManager::WindowManager(std::string procedureName) : m_procedure(std::move(procedureName)) {
  m_id = Runtime::get().registerManager(this);
}

WindowManager::~WindowManager() {
  if (m_window.isOpen()) m_window.destroy();
  Runtime::get().unregisterManager(m_id);
}

void WindowManager::AddItem(WindowComponent& component) { m_components.push_back(&component); }

void WindowManager::AddHistoryField(int feq, std::function<void()> restore) {
  m_history.emplace_back(feq, std::move(restore));
}

void WindowManager::endAccept() {
  // Set before quit(), because Ask tests it as soon as exec() returns and would otherwise enter
  // the loop again.
  m_done = true;
  if (m_loop) static_cast<QEventLoop*>(m_loop)->quit();
  // The frame's loop returns only once the called windows whose loops run above it (a list's
  // graph window, say) have returned: they are closed now, not left holding the program open.
  if (m_window.isOpen() && m_window.windowKind() == WindowKind::Frame) Runtime::get().frameEnding(m_window.thread());
  // A started procedure ends (Kill, then the thread is freed) once no handler of it runs any more.
  if (m_started) Runtime::get().scheduleReap();
}

int WindowManager::Run() {
  Runtime& r = Runtime::get();
  int thread = THREAD();
  r.pushContext(Context{thread, this});
  detail::ThreadSlot& s = r.slot(thread);
  Level rv = Level::Fatal;
  // The state is looked up by id here and again after Init and around Kill, so no pointer to it
  // has to stay valid while procedure code runs.
  if (detail::ManagerState* st = r.state(m_id)) {
    ++st->busy;
    st->initializing = true;
    ++s.initializing;
  }
  try {
    rv = Init();
  } catch (...) {
    // An exception in Init counts as Fatal: Ask is skipped, but Kill, popContext and schedule
    // below still run, so the context stack stays balanced.
    rv = Level::Fatal;
  }
  if (detail::ManagerState* st = r.state(m_id)) {
    --st->busy;
    st->initializing = false;
    --s.initializing;
  }
  // Anything but Benign from Init skips the accept loop, and so does a window that already ended
  // while Init ran.
  if (rv == Level::Benign && !m_done) Ask();
  // The frame's end is the program's: the other windows end before the frame's Kill closes it.
  if (m_window.isOpen() && m_window.windowKind() == WindowKind::Frame) r.endOthers(thread);
  if (detail::ManagerState* st = r.state(m_id)) ++st->busy;
  Kill();
  if (detail::ManagerState* st = r.state(m_id)) --st->busy;
  r.popContext();
  r.schedule();
  return Response;
}

int WindowManager::Run(int /*number*/, int /*request*/) {
  // A list's window manager overrides this to call its form or picker by number.
  return RequestCancelled;
}

void WindowManager::Ask() {
  if (m_started) {
    if (!m_window.isOpen()) endAccept();
    return;  // the application's event loop drives a started window
  }
  if (!m_window.isOpen() || m_done) return;
  QEventLoop loop;
  m_loop = &loop;
  m_inLoop = true;
  {
    // The inner block ends the modal scope as soon as the loop is over, before m_loop is cleared.
    ModalScope modal(m_window.thread());
    Runtime::get().schedule();
    while (!m_done) loop.exec();
  }
  m_inLoop = false;
  m_loop = nullptr;
}

Level WindowManager::Init() {
  Open();
  return Level::Benign;
}

Level WindowManager::Kill() {
  // A second call changes nothing and answers Notify, so cleanup runs once even if a procedure
  // calls Kill itself before Run does.
  if (Dead) return Level::Notify;
  Dead = true;
  if (m_updateFile && m_watching) m_updateFile->Watch(false);
  m_watching = false;
  // Components are killed while the window is still open, so they can still reach its controls.
  for (WindowComponent* c : m_components) c->Kill();
  if (m_window.isOpen()) m_window.destroy();
  return Level::Benign;
}

void WindowManager::Open() {
  if (m_window.isOpen()) return;
  m_window.open(this, THREAD());
  Opened = true;
  // Only a change request watches the record; m_watching remembers it so that Kill switches off
  // only what was switched on here.
  if (m_updateFile && Request == ChangeRecord) {
    m_updateFile->Watch(true);
    m_watching = true;
  }
  SetAlerts();
}

void WindowManager::PrimeFields() {}

void WindowManager::PrimeUpdate() { Update(); }

void WindowManager::Reset(bool force) {
  for (WindowComponent* c : m_components) c->Reset(force);
  if (m_window.isOpen()) m_window.display();
}

void WindowManager::RestoreField(int feq) {
  // The first entry for the field wins; a second one registered for the same field is never
  // reached.
  for (auto& [f, restore] : m_history) {
    if (f == feq) {
      restore();
      m_window.display(feq);
      return;
    }
  }
}

void WindowManager::SetAlerts() {
  if (HistoryKey) m_window.alert(HistoryKey);
  for (WindowComponent* c : m_components) c->SetAlerts();
}

void WindowManager::SetResponse(int response) {
  Response = response;
  // The close is posted, not carried out here, so the current handler finishes first.
  // TakeCloseEvent then finds Response set and leaves it alone.
  m_window.post(EVENT::CloseWindow);
}

bool WindowManager::acceptAll() {
  m_acceptAll = true;
  m_acceptAllStopped = false;
  bool ok = true;
  Runtime& r = Runtime::get();
  for (int feq : m_window.fields()) {
    Control* c = m_window.control(feq);
    // Fields the user cannot fill in at the moment are passed over, so a required field on a
    // hidden tab does not stop the pass.
    if (!c || !c->takesInput() || c->isReadOnly() || !m_window.isShown(feq) || !m_window.isEnabled(feq))
      continue;
    if (!c->update()) {
      host().beep(0);
      c->explainRefusal();
      m_window.select(feq);
      ok = false;
      break;
    }
    if (c->isRequired()) {
      // A bound numeric field counts as empty at 0, so a required quantity of 0 stops the pass
      // just as blank text does. An unbound field is judged by its clipped screen text.
      const Binding& b = c->binding();
      bool empty = b.isBound() ? (b.isNumeric() ? b.number() == 0 : b.text().empty())
                               : rt::clipView(c->screenText()).empty();
      if (empty) {
        host().beep(0);
        m_window.select(feq);
        ok = false;
        break;
      }
    }
    // The pushed context makes EVENT() answer Accepted and FIELD() this field, so TakeEvent runs
    // the same slots as for a real event, without the queue.
    r.pushContext(Context{m_window.thread(), this, EVENT::Accepted, feq, 0});
    try {
      TakeEvent();
    } catch (...) {
    }
    r.popContext();
    if (m_acceptAllStopped || m_done) {
      ok = false;
      break;
    }
  }
  m_acceptAll = false;
  return ok;
}

Level WindowManager::TakeAccepted() {
  int feq = ACCEPTED();
  if (!feq) return Level::Benign;
  if (feq == OkControl) {
    // Delete and view requests store nothing from the fields, so they go straight to Completed
    // without the pass.
    if (Request != DeleteRecord && Request != ViewRecord) {
      Update();
      if (!acceptAll()) return Level::Notify;
    }
    m_window.post(EVENT::Completed);
    return Level::Notify;
  }
  if (feq == CancelControl) {
    if (Request == InsertRecord && m_updateFile) m_updateFile->CancelAutoInc();
    SetResponse(RequestCancelled);
    return Level::Notify;
  }
  return Level::Benign;
}

// Without an update file, or for a request that is none of the three below, nothing is written and
// the answer is simply completed.
Level WindowManager::TakeCompleted() {
  if (m_updateFile) {
    rt::Err err = rt::Err::None;
    switch (Request) {
      case InsertRecord: err = m_updateFile->Insert(); break;
      case ChangeRecord: err = m_updateFile->Change(); break;
      case DeleteRecord: err = m_updateFile->Delete(); break;
      default: break;
    }
    if (err != rt::Err::None) return Level::Notify;  // the file reported it; the form stays open
  }
  SetResponse(RequestCompleted);
  return Level::Benign;
}

Level WindowManager::TakeCloseEvent() {
  // Reached with 0 when the window closes without OK or Cancel, for example from the title bar: it
  // then counts as cancelled, and an insert gives its number back.
  if (Response == 0) {
    if (Request == InsertRecord && m_updateFile) m_updateFile->CancelAutoInc();
    Response = RequestCancelled;
  }
  return Level::Benign;
}

Level WindowManager::TakeEvent() {
  // Components see each event first, in the order they were added; the first answer other than
  // Benign ends the handling, and the slots below are not called.
  for (WindowComponent* c : m_components) {
    Level rv = c->TakeEvent();
    if (rv != Level::Benign) return rv;
  }
  int event = EVENT();
  if (event == EVENT::AlertKey && HistoryKey && KEYCODE() == HistoryKey) {
    RestoreField(FIELD() ? FIELD() : FOCUS());
    return Level::Notify;
  }
  if (event == EVENT::Completed) {
    // A form's OK (insert, change, delete through its update file) while another window's change
    // of many records is open: nothing stored, the form stays open with what was entered.
    const bool stores = m_updateFile && (Request == InsertRecord || Request == ChangeRecord || Request == DeleteRecord);
    // Tested before TakeCompleted is called, so it also covers procedures that override that slot.
    if (stores && refuseStoreWhileOthersChangeOpen()) return Level::Notify;
    return TakeCompleted();
  }
  Level rv = Level::Benign;
  if (FIELD()) {
    switch (event) {
      case EVENT::Accepted: rv = TakeAccepted(); break;
      case EVENT::Rejected: rv = TakeRejected(); break;
      case EVENT::Selected: rv = TakeSelected(); break;
      case EVENT::NewSelection: rv = TakeNewSelection(); break;
      default: break;
    }
    // The general slot runs only if the specific one left the event alone.
    if (rv == Level::Benign) rv = TakeFieldEvent();
  } else {
    rv = TakeWindowEvent();
  }
  return rv;
}

Level WindowManager::TakeFieldEvent() { return Level::Benign; }
Level WindowManager::TakeNewSelection() { return Level::Benign; }
Level WindowManager::TakeSelected() { return Level::Benign; }

Level WindowManager::TakeRejected() {
  host().beep(0);
  m_window.select(FIELD());
  return Level::Benign;
}

Level WindowManager::TakeWindowEvent() {
  switch (EVENT()) {
    case EVENT::OpenWindow: {
      // Components and fields are refreshed before the focus is chosen, so the search below sees
      // which controls are shown and enabled after the reset.
      Reset(true);
      int first = FirstField;
      if (!first) {
        for (int feq : m_window.fields()) {
          Control* c = m_window.control(feq);
          if (c->takesInput() && m_window.isShown(feq) && m_window.isEnabled(feq)) {
            first = feq;
            break;
          }
        }
      }
      if (first) m_window.select(first);
      return Level::Benign;
    }
    case EVENT::CloseWindow:
    case EVENT::CloseDown: return TakeCloseEvent();
    default: return Level::Benign;
  }
}

void WindowManager::Update() {
  if (m_window.isOpen()) m_window.update();
  for (WindowComponent* c : m_components) c->Update();
}

bool WindowManager::UpdateOrExplain() {
  Update();
  if (!m_window.isOpen()) return true;
  for (int feq : m_window.fields()) {
    Control* c = m_window.control(feq);
    if (!c || !c->takesInput() || c->isReadOnly() || !m_window.isShown(feq) || !m_window.isEnabled(feq)) continue;
    // Update() above does not tell which field refused, so each one is tried again here, in field
    // order, to find the first.
    if (!c->update()) {
      host().beep(0);
      m_window.select(feq);
      c->explainRefusal();
      return false;
    }
  }
  return true;
}

}  // namespace ov::ui
