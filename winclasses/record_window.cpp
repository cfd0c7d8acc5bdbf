/*
 * Passes a request from a list to a form, and the answer back, through two globals. The list
 * leaves its request in GLOBALREQUEST and calls the form; the form copies it into Request and
 * clears both globals at once, and Kill puts the answer in GLOBALRESPONSE. The globals hold one
 * request at a time, so a window must take its own before it runs another. Files opened on the way
 * are noted in two lists, which Kill empties.
 */
#include "winclasses/record_window.h"

#include <algorithm>

#include "datalib/requests.h"
#include "datalib/startup.h"
#include "platform/ui/browse_class.h"
#include "platform/ui/event.h"
#include "platform/ui/runtime.h"
#include "winclasses/style_window_controls.h"

namespace ov::winclasses {

// Both flags are read before GLOBALREQUEST is cleared. A view comes out as ChangeRecord, so from
// then on only viewOnly tells it from an edit; a delete keeps its request.
void takeFormRequest(int& request, bool& viewOnly, bool& deleting) {
  viewOnly = files::GLOBALREQUEST == ui::ViewRecord;
  deleting = files::GLOBALREQUEST == ui::DeleteRecord;
  request = viewOnly ? ui::ChangeRecord : files::GLOBALREQUEST;
  files::GLOBALREQUEST = 0;
  files::GLOBALRESPONSE = 0;
}

std::string formTitle(int request, bool viewOnly, std::string_view kind) {
  std::string title;
  if (request == ui::InsertRecord) title = "New " + std::string(kind);
  if (request == ui::ChangeRecord) title = "Edit " + std::string(kind);
  // "Edit Holiday" in a view: the first space is at 4, so " Holiday" is kept and the title becomes
  // "View Holiday". An unknown request leaves the title empty; find would then return npos and
  // substr would throw.
  if (viewOnly && !title.empty()) title = "View" + title.substr(title.find(' '));
  // A form opened to delete a record says so: its OK deletes what it shows.
  if (request == ui::DeleteRecord) title = "Delete " + std::string(kind);
  return title;
}

// ---- both kinds ---------------------------------------------------------------------------------

ui::Level RecordWindow::Kill() {
  // A second Kill must not answer again or close anything twice.
  if (Dead) return ui::Level::Notify;
  if (Answers) files::GLOBALRESPONSE = static_cast<uint8_t>(Response ? Response : NoAnswer);
  Tabs.Kill();
  KillParts();
  const ui::Level rv = ui::WindowManager::Kill();
  while (!m_openedFiles.empty()) {
    (void)m_openedFiles.back()->Close();
    m_openedFiles.pop_back();
  }
  while (!m_opened.empty()) {
    (void)m_opened.back()->Close();
    m_opened.pop_back();
  }
  return rv;
}

bool RecordWindow::OpenRelations(std::initializer_list<db::RelationManager*> relations) {
  for (db::RelationManager* relation : relations) {
    // A relation is noted only once it is open: when one fails, those before it stay noted for
    // Kill, and the failed one is not closed.
    if (relation->Open() != rt::Err::None) return false;
    m_opened.push_back(relation);
  }
  return true;
}

bool RecordWindow::OpenFiles(std::initializer_list<db::FileManager*> files) {
  for (db::FileManager* file : files) {
    if (file->Open() != rt::Err::None) return false;
    m_openedFiles.push_back(file);
  }
  return true;
}

ui::Window& RecordWindow::Place(int width, int height, int minWidth, int minHeight) {
  return window().at(-1, -1, width, height).minSize(minWidth, minHeight).resizable();
}

void RecordWindow::KeepPosition() { Position.Init(*this, files::globalIni(), true); }

void RecordWindow::InitTabs() {
  constexpr int32_t kSelectedTabColour = 10987431;
  Tabs.Init(kSelectedTabColour, -1, 0, -1, -1, 0, 0);
  Tabs.ColourTabs();
}

// ---- lists --------------------------------------------------------------------------------------

int RecordList::Run(int number, int request) {
  files::GLOBALREQUEST = static_cast<uint8_t>(request);
  return CallForm(number);
}

bool RecordList::TakeListRequest(const std::function<bool()>& allowed) {
  Request = files::GLOBALREQUEST;
  files::GLOBALREQUEST = 0;
  files::GLOBALRESPONSE = 0;
  // Asked after the globals are cleared, so a window that `allowed` opens does not find this
  // list's request, and before Single.Init, so a refused list does not register.
  if (allowed && !allowed()) return false;
  // A picker is never registered: every caller gets a window of its own.
  return Request == ui::SelectRecord || Single.Init(*this);
}

ui::Level RecordList::StartList(std::initializer_list<db::RelationManager*> relations, const ListLook& look,
                                 const std::function<bool()>& allowed) {
  if (!TakeListRequest(allowed)) return ui::Level::Notify;
  if (!OpenRelations(relations)) return ui::Level::Fatal;
  ui::Window& w = window();
  w.setTitle(look.title);
  const bool child = look.frame == ListFrame::Child ||
                     (look.frame == ListFrame::ChildUnlessSelecting && Request != ui::SelectRecord);
  if (child) w.kind(ui::WindowKind::Mdi);
  // Opened to pick a record, a list that is otherwise a child of the frame stands over the window
  // that asked for the pick, as every picker does.
  else if (look.frame == ListFrame::ChildUnlessSelecting) w.overCaller();
  Place(look.width, look.height, look.minWidth, look.minHeight);
  return ui::Level::Benign;
}

void RecordList::AddRecordButtons(ui::BrowseClass& browse, ButtonRow at, std::string_view insert,
                                  std::string_view change, std::string_view remove, int form) {
  ui::Window& w = window();
  // With {4, 150, 38, 14, 3} the step is 38 + 3 = 41, and the buttons stand at x 4, 45 and 86.
  const int step = at.width + at.gap;
  browse.InsertControl = w.button("?Insert", std::string(insert)).at(at.x, at.y, at.width, at.height).feq();
  browse.ChangeControl = w.button("?Change", std::string(change)).at(at.x + step, at.y, at.width, at.height).feq();
  browse.DeleteControl = w.button("?Delete", std::string(remove)).at(at.x + 2 * step, at.y, at.width, at.height).feq();
  browse.AskProcedure = form;
}

// ---- forms --------------------------------------------------------------------------------------

void RecordForm::TakeFormRequest(int none) {
  // Fills in for a missing request only, and must run before takeFormRequest sets GLOBALREQUEST to
  // 0.
  if (files::GLOBALREQUEST == 0) files::GLOBALREQUEST = static_cast<uint8_t>(none);
  takeFormRequest(Request, m_viewOnly, m_deleting);
  AddUpdateFile(*m_update);
}

rt::Err RecordForm::PrimeInsert() {
  return Request == ui::InsertRecord ? m_update->PrimeRecord(false) : rt::Err::None;
}

void RecordForm::FormOpened() {
  // Init scans the window's controls, so they must exist by now, and it starts with empty lists: a
  // form adds its own fields after FormOpened, not before.
  Required.Init("Missing Information", "@PROMPT must be entered.", false);
  KeepPosition();
  if (ReadOnly()) StyleReadOnly();
  if (m_deleting) FirstField = CancelControl;  // the focus as the window opens
}

void RecordForm::StyleReadOnly() { StyleWindowControls(*this, m_deleting); }

// The virtual StyleReadOnly runs after the base refresh, so the locks a derived form adds are put
// back too.
void RecordForm::Reset(bool force) {
  ui::WindowManager::Reset(force);
  if (ReadOnly()) StyleReadOnly();
}

ui::Level RecordForm::TakeAccepted() {
  // A delete is not checked, a view only with RequireInView, an edit always. Incomplete stands
  // last in the condition below because it moves the focus and shows a message itself; returning
  // Notify keeps the base from writing the record.
  const bool check = !m_deleting && (!m_viewOnly || RequireInView);
  if (ui::ACCEPTED() == OkControl && check && Required.Incomplete(false)) return ui::Level::Notify;
  return ui::WindowManager::TakeAccepted();
}

ui::Level RecordForm::Kill() {
  if (!Dead) Required.Kill();
  return RecordWindow::Kill();
}

void RecordList::EnableCopy(ui::BrowseClass& browse, int button, std::string_view popupItem) {
  CopyControl copy{&browse, button, std::string(popupItem)};
  auto same = [&](const CopyControl& c) { return c.browse == &browse && c.button == button; };
  // One entry per browse and button, however often this is called. The entry keeps a pointer, so
  // the browse must live as long as the window takes events.
  if (std::none_of(m_copies.begin(), m_copies.end(), same)) m_copies.push_back(copy);
  offerCopy(copy);
}

void RecordList::offerCopy(const CopyControl& copy) {
  const bool rows = copy.browse->Records() > 0;
  window().setProp(copy.button, ui::Prop::Disable, rows ? 0 : 1);
  if (!copy.popupItem.empty()) copy.browse->Popup.SetItemEnable(copy.popupItem, rows);
}

// The browse reads its rows in the window's own handling of an event (the first time as the
// window opens), after the parts that follow the event have had it: Copy follows the rows here.
ui::Level RecordList::TakeEvent() {
  const ui::Level rv = RecordWindow::TakeEvent();
  if (!Dead && window().isOpen())
    for (const CopyControl& copy : m_copies) offerCopy(copy);
  return rv;
}

ui::Level RecordWindow::OpenInPlace() {
  Open();
  KeepPosition();
  return ui::Level::Benign;
}

bool RecordWindow::TakeUpdatingButton(int feq, std::initializer_list<UpdatingButton> buttons) {
  for (const UpdatingButton& button : buttons) {
    if (button.control == feq) {
      // Update comes first so that the action sees what was typed. The first match ends the
      // search; an empty `act` would throw when called.
      Update();
      button.act();
      return true;
    }
  }
  return false;
}

// ---- list parts ---------------------------------------------------------------------------------

void CopyBrowse::AskCopy() {
  // UpdateBuffer brings the highlighted record into the file's buffer; if it fails, no form is
  // asked for and m_copy is left alone.
  if (!HasRecords() || UpdateBuffer() != rt::Err::None) return;
  m_copy = true;
  (void)Ask(ui::InsertRecord);
}

rt::Err CopyBrowse::PrimeRecord(bool suppressClear) {
  // The flag serves one priming and is cleared first, so a later ordinary insert is not taken for
  // a copy. For a copy the clearing is suppressed, which keeps the record AskCopy loaded.
  const bool copy = m_copy;
  m_copy = false;
  return ui::BrowseClass::PrimeRecord(suppressClear || copy);
}

int addLocatedOrder(ui::BrowseClass& browse, ui::StepClass& step, db::Key key, ui::LocatorClass& locator,
                    std::string_view field) {
  const int order = browse.AddSortOrder(&step, key);
  locator.Init(field);
  browse.AddLocator(locator);
  return order;
}

}  // namespace ov::winclasses
