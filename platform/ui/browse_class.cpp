/*
 * Shows one page of a database view in a list control and turns the window's events into
 * scrolling, searching and record changes. The setters for orders, filters and ranges only store
 * their values and raise m_needOpen; openView hands them to the view, and loadPage then fills the
 * list's queue. m_top is the view index of the first row shown, m_wantRow a row to select at the
 * next load, and m_positions the file position behind each queue row. Init must come before
 * AddField. While m_editing is set, a row is edited in place and Reset, Locate and Ask do nothing.
 */
#include "platform/ui/browse_class.h"

#include <QCoreApplication>
#include <QTimer>
#include <QWidget>

#include <atomic>

#include <algorithm>
#include <cassert>
#include <climits>

#include "platform/files/changes.h"
#include "platform/files/outer_scan.h"
#include "platform/rt/fixed_string.h"
#include "platform/rt/picture.h"
#include "platform/rt/text.h"
#include "platform/ui/event.h"
#include "platform/ui/host.h"
#include "platform/ui/runtime.h"

namespace ov::ui {

using rt::Err;

namespace {

// Memos and blobs count as text too, so they are copied and compared as strings and not as
// numbers.
bool isText(rt::FieldType t) {
  return t == rt::FieldType::String || t == rt::FieldType::CString || t == rt::FieldType::Memo ||
         t == rt::FieldType::Blob;
}

// Strips blanks and tabs at both ends. A text of blanks alone becomes empty, which SetFilter takes
// as removing the filter.
std::string trim(std::string_view s) {
  size_t b = s.find_first_not_of(" \t"), e = s.find_last_not_of(" \t");
  return b == std::string_view::npos ? std::string() : std::string(s.substr(b, e - b + 1));
}

// The lists of the process, looked at for changes of their records.
std::vector<BrowseClass*>& liveBrowses() {
  // Built at the first call, so it does not depend on the order in which static objects are set
  // up. Init adds a list; Kill and the destructor take it out.
  static std::vector<BrowseClass*> browses;
  return browses;
}

// True from the first change of a burst until its look begins. Atomic because the change hook may
// run on any thread.
std::atomic<bool> g_lookPending{false};

// After a change made through this process (on any thread): one look a tenth of a second later,
// however many records the change writes meanwhile.
void onRecordsChanged() {
  // exchange gives the old value, so only the first caller of a burst goes on: 500 records written
  // within the delay cause one look.
  if (g_lookPending.exchange(true)) return;
  if (QCoreApplication* app = QCoreApplication::instance()) {
    // The queued call moves the work to the application object's thread, where an event loop can
    // serve the timer and the lists may be touched.
    QMetaObject::invokeMethod(
        app,
        [app] {
          // The flag falls before the look starts, so a change arriving during the look schedules
          // another one.
          QTimer::singleShot(100, app, [] {
            g_lookPending = false;
            BrowseClass::lookForChanges();
          });
        },
        Qt::QueuedConnection);
  } else {
    // Without an application no look can be scheduled; the flag is lowered again so that a later
    // change can still start one.
    g_lookPending = false;
  }
}

// Another program's commits are looked for once a second while a list is open.
void watchForChanges() {
  // One timer serves all lists of the process and belongs to the application object. If there is
  // no application yet, nothing is set up and the next Init tries again.
  static QTimer* timer = nullptr;
  if (timer || !QCoreApplication::instance()) return;
  timer = new QTimer(QCoreApplication::instance());
  timer->setInterval(1000);
  QObject::connect(timer, &QTimer::timeout, [] { BrowseClass::lookForChanges(); });
  timer->start();
  db::setChangeHook(&onRecordsChanged);
}

}  // namespace

BrowseClass::BrowseClass() = default;
// Covers a list destroyed without Kill; after Kill the erase finds nothing and does no harm.
BrowseClass::~BrowseClass() { std::erase(liveBrowses(), this); }

// Compares each open list's file stamp with the one openView noted. A difference only posts an
// event; the reading itself is done in TakeEvent, when the window handles it.
void BrowseClass::lookForChanges() {
  // A change of many records that holds its transaction between slices (Reschedule All) is read
  // once it has ended: until then it may still be undone.
  if (db::isLoggedOut()) return;
  for (BrowseClass* b : liveBrowses()) {
    // Passes over lists that already have a notice waiting, are not fully set up, or will be read
    // anew at their next Reset because m_needOpen is set.
    if (b->m_changePosted || !b->m_manager || !b->m_list || !b->m_view || b->m_needOpen) continue;
    const int request = b->m_manager->Request;
    // A window run to insert, change or delete a record is left alone: reloading ends in
    // UpdateBuffer, which replaces the contents of the file's record buffer.
    if (request == InsertRecord || request == ChangeRecord || request == DeleteRecord) continue;
    Window& w = b->m_manager->window();
    if (!w.isOpen()) continue;
    const uint64_t stamp = db::changeStamp(b->m_view->Primary.file());
    if (stamp == 0 || stamp == b->m_seenStamp) continue;
    // Raised before posting and lowered in TakeEvent, so at most one RecordsChanged per list is
    // under way.
    b->m_changePosted = true;
    w.post(RecordsChanged, b->m_listFeq);
  }
}

// Keeps pointers to the view, the manager and the relation, so all of them must outlive the
// browse's use. relation may be null; inserts, updates and deletes then go through the view's file
// manager.
void BrowseClass::Init(int listControl, db::ViewManager& view, WindowManager& manager, db::RelationManager* relation) {
  m_manager = &manager;
  m_view = &view;
  m_relation = relation;
  m_listFeq = listControl;
  m_list = manager.window().as<ListControl>(listControl);
  assert(m_list && m_list->queue() && "the browse's list must be declared and bound to its queue first");
  m_list->setProp(Prop::Immediate, "1");
  m_view->SetPaged(true);  // a page at a time: opening reads no more of the file than the page
  m_list->setPopup(&Popup);
  Popup.Init();
  // A second Init of the same browse does not enter it twice.
  if (std::find(liveBrowses().begin(), liveBrowses().end(), this) == liveBrowses().end()) liveBrowses().push_back(this);
  watchForChanges();
}

// Leaves the list of live browses first, so no look finds it any more. Cancelling an edit reloads
// the page, so the view and the window manager must still exist here. The popup is taken off the
// list control before it is killed.
void BrowseClass::Kill() {
  std::erase(liveBrowses(), this);
  if (m_editing) cancelEdit();
  if (m_list) m_list->setPopup(nullptr);
  Popup.Kill();
}

// ---- orders ------------------------------------------------------------------------------------

BrowseClass::Order* BrowseClass::current() {
  // The first setting made without AddSortOrder creates an order with no key. The pointer returned
  // goes into the vector and is invalid once another order is added.
  if (m_orders.empty()) {
    m_orders.emplace_back();
    m_current = 1;
  }
  // Orders are numbered from 1, so order 1 is element 0.
  return &m_orders[static_cast<size_t>(m_current - 1)];
}

// Here 0 stands for the current order. A number out of range gives null, from which GetFilter and
// GetOrder make an empty text.
const BrowseClass::Order* BrowseClass::order(int n) const {
  if (n == 0) n = m_current;
  return n >= 1 && n <= static_cast<int>(m_orders.size()) ? &m_orders[static_cast<size_t>(n - 1)] : nullptr;
}

// The new order becomes the current one, so the SetOrder, AddRange, SetFilter and AddLocator calls
// that follow belong to it. The number returned is the one SetSort takes.
int BrowseClass::AddSortOrder(StepClass* step, db::Key key) {
  Order o;
  o.key = key;
  o.step = step;
  m_orders.push_back(std::move(o));
  m_current = static_cast<int>(m_orders.size());
  m_needOpen = true;
  return m_current;
}

// Replaces the extra sort elements only. A key of the order stays, and the elements sort after its
// parts.
void BrowseClass::SetOrder(std::string_view elements) {
  current()->elements = trim(elements);
  m_needOpen = true;
}

void BrowseClass::AppendOrder(std::string_view elements) {
  std::string e = trim(elements);
  if (e.empty()) return;
  Order* o = current();
  // "NAME" followed by an appended "-DATE" gives "NAME,-DATE".
  o->elements = o->elements.empty() ? e : o->elements + "," + e;
  m_needOpen = true;
}

// Only the pointer is kept, so the locator must outlive the browse. For locators added before
// Init, when there is no list yet, SetAlerts turns type-ahead on later.
void BrowseClass::AddLocator(LocatorClass& locator) {
  current()->locators.push_back(&locator);
  if (m_list && locator.kind() != LocatorClass::Kind::Entry) m_list->setTypeAhead(true);
}

// A single value is a range whose two ends are the same variable.
void BrowseClass::AddRange(std::string_view field, Binding value) { AddRange(field, value, value); }

// The variables are bound, not read. openView takes their values, so a later change of a variable
// works only at the next opening; AddResetField on it makes Reset notice the change.
void BrowseClass::AddRange(std::string_view field, Binding low, Binding high) {
  current()->ranges.push_back(Range{std::string(field), low, high});
  m_needOpen = true;
}

void BrowseClass::AddResetField(Binding field) { m_resetFields.push_back(ResetField{field, field.text()}); }

// Filters are kept by name: the same name replaces the earlier expression, an empty expression
// removes it, and different names must all hold together.
void BrowseClass::SetFilter(std::string_view expression, std::string_view name) {
  Order* o = current();
  std::string n(name), e = trim(expression);
  auto it = std::find_if(o->filters.begin(), o->filters.end(), [&](const auto& f) { return f.first == n; });
  if (e.empty()) {
    if (it != o->filters.end()) o->filters.erase(it);
  } else if (it != o->filters.end()) {
    it->second = e;
  } else {
    o->filters.emplace_back(n, e);
  }
  m_needOpen = true;
}

std::string BrowseClass::GetFilter(int n) const {
  const Order* o = order(n);
  if (!o || o->filters.empty()) return {};
  if (o->filters.size() == 1) return o->filters.front().second;
  std::string out;
  // "A=1" and "B=2" become "(A=1) AND (B=2)". The brackets keep an OR inside one expression from
  // reaching into the next.
  for (const auto& [name, expr] : o->filters) out += (out.empty() ? "(" : " AND (") + expr + ")";
  return out;
}

// Writes the order as text: the key's parts first, then the extra elements. A caseless key on text
// NAME and descending number DATE gives "UPPER(NAME),-DATE".
std::string BrowseClass::orderText(const Order& o) const {
  std::string out;
  if (o.key.isValid()) {
    const db::KeyDecl& k = o.key.decl();
    const rt::RecordDesc& rec = m_view->Primary.file().record();
    for (const db::KeyPart& p : k.parts) {
      const rt::FieldDesc* f = rec.find(p.field);
      std::string e = f && isText(f->type) && !k.caseSensitive ? std::string("UPPER(") + p.field + ")" : p.field;
      out += (out.empty() ? "" : ",") + std::string(p.descending ? "-" : "") + e;
    }
  }
  if (!o.elements.empty()) out += (out.empty() ? "" : ",") + o.elements;
  return out;
}

std::string BrowseClass::GetOrder(int n) const {
  const Order* o = order(n);
  return o && m_view ? orderText(*o) : std::string();
}

// Finds the file field the view is sorted by first, which decides whether Locate may bisect. A key
// goes before the extra elements. False means that the first element is not a plain field of the
// file, an expression for example.
bool BrowseClass::leadingField(const Order& o, const rt::FieldDesc*& field, bool& descending) const {
  const rt::RecordDesc& rec = m_view->Primary.file().record();
  field = nullptr;
  descending = false;
  if (o.key.isValid()) {
    const db::KeyDecl& k = o.key.decl();
    if (k.parts.empty()) return false;
    field = rec.find(k.parts.front().field);
    descending = k.parts.front().descending;
    return field != nullptr;
  }
  std::string e = trim(db::splitOuter(o.elements).front());  // the first element
  if (!e.empty() && (e.front() == '-' || e.front() == '+')) {
    descending = e.front() == '-';
    e = trim(e.substr(1));
  }
  // "UPPER(NAME)" has 11 characters, so 4 are taken from offset 6: "NAME". More than 7 characters
  // are asked for so that something stands between the brackets.
  if (e.size() > 7 && rt::UPPER(e.substr(0, 6)) == "UPPER(" && e.back() == ')') e = trim(e.substr(6, e.size() - 7));
  field = rec.find(e);
  return field != nullptr;
}

// Only chooses the order and reads nothing; a Reset must follow to show it. False means that the
// number is out of range or already current.
bool BrowseClass::SetSort(int n) {
  if (n < 1 || n > static_cast<int>(m_orders.size())) return false;
  bool changed = n != m_current;
  m_current = n;
  if (changed) m_needOpen = true;
  return changed;
}

void BrowseClass::ResetSort(bool force) { Reset(force); }

// ---- fields ------------------------------------------------------------------------------------

void BrowseClass::AddField(std::string_view fileField, std::string_view queueField) {
  assert(m_list && "Init comes first");
  Pair p;
  p.file = m_view->Primary.file().record().find(fileField);
  p.queue = m_list->queue()->record().find(queueField);
  assert(p.file && p.queue && "unknown field in AddField");
  // Where asserts are compiled out, a pair with an unknown field is dropped, so SetQueueRecord
  // never meets a null queue field.
  if (p.file && p.queue) m_pairs.push_back(p);
}

bool BrowseClass::HasFileField(std::string_view fileField) const {
  return m_view && m_view->Primary.file().record().find(fileField) != nullptr;
}

// The source is read anew for every row in SetQueueRecord, not at the time it is added.
void BrowseClass::AddField(Binding source, std::string_view queueField) {
  assert(m_list && "Init comes first");
  Pair p;
  p.source = source;
  p.queue = m_list->queue()->record().find(queueField);
  assert(p.queue && "unknown queue field in AddField");
  if (p.queue) m_pairs.push_back(p);
}

// Fills the queue's buffer from the record now in the file's buffer, but adds no row; the caller
// does that.
void BrowseClass::SetQueueRecord() {
  void* q = m_list->queue()->buffer();
  const void* rec = m_view->Primary.file().buffer();
  for (const Pair& p : m_pairs) {
    bool numeric = !isText(p.queue->type);
    if (p.file) {
      // The number is copied directly only when both sides are numeric. Any mixed pair goes
      // through text.
      if (numeric && !isText(p.file->type))
        rt::setFieldNumber(q, *p.queue, rt::fieldNumber(rec, *p.file));
      else
        rt::setFieldText(q, *p.queue, rt::fieldText(rec, *p.file));
    } else if (numeric && p.source.isNumeric()) {
      rt::setFieldNumber(q, *p.queue, p.source.number());
    } else {
      rt::setFieldText(q, *p.queue, p.source.text());
    }
  }
}

// ---- reading -----------------------------------------------------------------------------------

bool BrowseClass::resetFieldsChanged() {
  // Only compares. The remembered values are renewed in openView, so a change keeps being reported
  // until the view has really been opened with it.
  bool changed = false;
  for (ResetField& r : m_resetFields) {
    std::string now = r.field.text();
    if (now != r.last) changed = true;
  }
  return changed;
}

// At least 1, so that a list too low for a whole row still reads one record.
int BrowseClass::pageSize() const { return std::max(1, m_list->items()); }
int64_t BrowseClass::Records() const { return m_view ? m_view->records() : 0; }
// Makes the view read on until it knows count records. Callers take a smaller result as the whole
// size of the view.
int64_t BrowseClass::reach(int64_t count) const { return m_view ? m_view->ensure(count) : 0; }
int BrowseClass::HasRecords() const { return m_list && m_list->queue() ? m_list->queue()->records() : 0; }

// Gives 0 when no row is selected and also for a new row still being typed; callers treat 0 as
// having no record.
int64_t BrowseClass::positionOf(int row) const {
  return row >= 1 && row <= static_cast<int>(m_positions.size()) ? m_positions[static_cast<size_t>(row - 1)] : 0;
}

void BrowseClass::openView() {
  followShift();  // m_top as the view read so far counts
  int row = m_list->selected();
  // The selection is remembered by file position, not by row number, so the same record can be
  // found after the order or filter has changed.
  int64_t keep = positionOf(row);
  Order* o = current();
  m_error = Err::None;
  // A key without extra elements is handed over as a key, not as text. seekValue asks for exactly
  // this case before it seeks by key.
  if (o->key.isValid() && o->elements.empty()) {
    m_view->SetOrder(o->key);
  } else if (Err err = m_view->SetOrder(orderText(*o)); err != Err::None) {
    m_error = err;
  }
  std::string filter = GetFilter();
  // The user's query narrows the program's filter and never replaces it.
  if (Query && Query->isActive()) {
    std::string q = Query->GetFilter();
    filter = filter.empty() ? q : "(" + filter + ") AND (" + q + ")";
  }
  if (Err err = m_view->SetFilter(filter); err != Err::None) {
    m_error = err;
    (void)m_view->SetFilter("0");  // a filter that cannot be read selects nothing rather than everything
  }
  m_view->ClearRanges();
  // The range variables are read here, at opening time.
  for (const Range& r : o->ranges) m_view->AddRange(r.field, r.low.text(), r.high.text());
  m_seenStamp = db::changeStamp(m_view->Primary.file());  // before the reading: a change meanwhile reads again
  // An earlier error from the order or the filter is kept, since it is the cause.
  if (Err err = m_view->Open(); err != Err::None && m_error == Err::None) m_error = err;
  m_needOpen = false;
  m_openedOrder = m_current;
  // From here on Reset compares the reset fields with the values this opening used.
  for (ResetField& r : m_resetFields) r.last = r.field.text();
  if (keep) {
    // The kept record is looked for near where it stood, not through the whole view; far from
    // the first record the view is placed at it instead.
    const int64_t near = 4 * static_cast<int64_t>(pageSize()) + 64;
    int64_t index = -1;
    // With 20 rows to a page near is 144: a record that stood among the first 144 is searched for
    // from the top, a farther one is sought directly. If seeking fails, the search runs up to 144
    // past its old place.
    if (m_top + row <= near || !m_view->SeekPosition(keep, index)) index = m_view->indexOf(keep, m_top + row + near);
    // The record returns to the row it stood on. If it is no longer in the view, m_top stays and
    // loadPage keeps the row number.
    if (index >= 0) placeIndex(index, row - 1);
  }
}

// The view's indexes move when records before its first known one are read. If the shift goes from
// 0 to 30, the page that began at 5 now begins at 35. Must run before m_top is used after such
// reading.
void BrowseClass::followShift() {
  const int64_t now = m_view->shift();
  m_top += now - m_seenShift;
  m_seenShift = now;
}

// Goes from cheap to costly: a search slightly past the records known, then a direct seek, then
// the whole view. The result is negative when the record is not in the view.
int64_t BrowseClass::findPosition(int64_t position, int64_t near) {
  int64_t index = m_view->indexOf(position, m_view->known() + near);
  if (index >= 0 || m_view->complete()) return index;
  if (m_view->SeekPosition(position, index)) return index;
  return m_view->indexOf(position);
}

// Places the view at the value by means of the key, or gives -1 when the key cannot answer, and
// Locate then bisects. The caller must have checked that the field leads the order.
int64_t BrowseClass::seekValue(const rt::FieldDesc& f, std::string_view value, bool caseless, const std::string& picture) {
  const Order* o = current();
  if (!o->key.isValid() || !o->elements.empty()) return -1;
  if (isText(f.type) && caseless == o->key.decl().caseSensitive) return -1;  // compared otherwise than the key orders
  db::File& file = m_view->Primary.file();
  // The seek takes its value from the file's record buffer, so the record there is put aside and
  // restored afterwards.
  db::RecordImage saved = file.saveBuffer();
  void* rec = file.buffer();
  bool fits;
  if (isText(f.type)) {
    rt::setFieldText(rec, f, value);
    // "ABCD" in a field of three characters would be sought as "ABC"; the comparison finds the
    // difference and the key is not used.
    fits = rt::compareText(rt::fieldText(rec, f), value, caseless) == 0;  // not cut by the field's width
  } else {
    const double want = picture.empty() ? rt::textToNumber(value) : rt::deformatValue(value, picture);
    rt::setFieldNumber(rec, f, want);
    // The same test for numbers: 2.5 does not survive in a whole-number field, so it is not sought
    // by key.
    fits = rt::fieldNumber(rec, f) == want;
  }
  const int64_t index = fits ? m_view->SeekKey(1) : -1;
  file.restoreBuffer(saved);
  return index;
}

// Chooses m_top so that the record lands rowOffset rows below the top, yet the last page stays
// full. With 10 rows, 100 records, index 95 and offset 3, the top is 90 and not 92, and row 6 is
// selected. loadPage must follow.
void BrowseClass::placeIndex(int64_t index, int rowOffset) {
  int64_t page = pageSize();
  int64_t total = reach(index + page);
  m_top = std::clamp<int64_t>(index - std::max(0, rowOffset), 0, std::max<int64_t>(0, total - page));
  m_wantRow = static_cast<int>(index - m_top + 1);
}

// The view is opened again only when something it depends on has changed, but the page is read
// every time. During an edit nothing happens, as loading would throw away the row being typed.
void BrowseClass::Reset(bool force) {
  if (!m_list || m_editing) return;
  if (force || m_needOpen || m_openedOrder != m_current || resetFieldsChanged()) openView();
  loadPage();
}

void BrowseClass::loadPage() {
  ListQueue& q = *m_list->queue();
  // m_wantRow counts for one load only; without it the selected row number is kept.
  int want = m_wantRow > 0 ? m_wantRow : m_list->selected();
  m_wantRow = 0;
  int page = pageSize();
  followShift();
  int64_t total = reach(m_top + page + 1);  // one past the page: whether it can move down
  // The last page stays full: with 25 records and 10 rows the top is at most 15.
  m_top = std::clamp<int64_t>(m_top, 0, std::max<int64_t>(0, total - page));
  // A view placed in the middle reads back to the page's first row (its indexes may move then).
  for (int i = 0; i < 4 && m_top < m_view->first(); ++i) {
    m_top = m_view->reachBack(m_top);
    // reachBack has already given the top in the new numbering. Without noting the shift here, the
    // next followShift would add it a second time.
    m_seenShift = m_view->shift();
    total = reach(m_top + page + 1);
    m_top = std::clamp<int64_t>(m_top, 0, std::max<int64_t>(0, total - page));
  }
  // Queue and positions are emptied and filled together: queue row n belongs to m_positions[n -
  // 1].
  q.free();
  m_positions.clear();
  db::File& file = m_view->Primary.file();
  // Each record passes through the file's buffer, which ends up on the last one read. UpdateBuffer
  // below brings back the selected row's record.
  m_view->ReadPage(static_cast<size_t>(m_top), static_cast<size_t>(page), [&] {
    SetQueueRecord();
    q.add();
    m_positions.push_back(file.position());
  });
  m_list->display();
  int rows = q.records();
  // INT_MAX as the wanted row therefore means the last row; an empty list selects 0.
  m_list->setSelected(rows == 0 ? 0 : std::clamp(want, 1, rows));
  // Until the view has read to its end, the thumb stands against a guess of its size.
  const int64_t size = m_view->complete() ? total : m_view->estimate();
  // With top 45, size 100 and 10 rows the thumb stands at 4500 / 90 = 50. The limit of 100 is
  // needed because a guessed size may be too small.
  m_list->setVScrollPos(size > page ? static_cast<int>(std::min<int64_t>(100, m_top * 100 / (size - page))) : 0);
  (void)UpdateBuffer();  // no rows: the buffer keeps what it held
  UpdateWindow();
}

// Loads the selected row's record into the file's buffer by its position. Without such a record it
// gives NotAvailable and leaves the buffer as it is.
rt::Err BrowseClass::UpdateBuffer() {
  int64_t pos = m_list ? positionOf(m_list->selected()) : 0;
  if (!pos) return Err::NotAvailable;
  return m_view->Primary.file().getPosition(pos);
}

void BrowseClass::ScrollOne(int direction) {
  followShift();
  int page = pageSize();
  // One record past the page is enough to know whether the page can move down.
  int64_t total = reach(m_top + page + 1);
  if (direction > 0) {
    if (m_top + page < total) {
      ++m_top;
    } else {
      // The page is at the end already, so the selection goes to the last row instead.
      m_wantRow = INT_MAX;
    }
  } else {
    if (m_top > 0) --m_top;
    else m_wantRow = 1;
  }
  loadPage();
}

// With 10 rows, top 0 and 14 records, a page down sets the top to 4, not 10, so the page stays
// full. At either end only the selection moves, to the outermost row.
void BrowseClass::ScrollPage(int direction) {
  followShift();
  int page = pageSize();
  int64_t total = reach(m_top + 2 * static_cast<int64_t>(page));
  if (direction > 0) {
    if (m_top + page >= total) m_wantRow = INT_MAX;
    else m_top = std::min<int64_t>(m_top + page, std::max<int64_t>(0, total - page));
  } else {
    if (m_top == 0) m_wantRow = 1;
    else m_top = std::max<int64_t>(0, m_top - page);
  }
  loadPage();
}

void BrowseClass::ScrollEnd(int direction) {
  if (direction > 0) {
    int64_t end = m_view->SeekEnd();  // placed at the end, the records before stay unread
    // A negative answer means the view could not be placed at its end, so all of it is read to
    // find its size.
    if (end < 0) end = reach(INT64_MAX);
    m_top = std::max<int64_t>(0, end - pageSize());
    m_wantRow = INT_MAX;
  } else {
    m_top = 0;
    m_wantRow = 1;
  }
  loadPage();
}

void BrowseClass::ScrollDrag(int percent) {
  // Against the guess while the view has not read to its end; loadPage keeps the page within it.
  int64_t room = std::max<int64_t>(0, (m_view->complete() ? Records() : m_view->estimate()) - pageSize());
  // With 200 records and 20 rows, 50 percent gives 180 * 50 / 100 = 90 as the top.
  m_top = room * std::clamp(percent, 0, 100) / 100;
  loadPage();
}

// Reads the record at index into the file's buffer and compares its field with the value: negative
// when the record's value is lower, 0 when equal, positive when higher.
int BrowseClass::compareAt(int64_t index, const rt::FieldDesc& f, std::string_view value, bool caseless,
                           const std::string& picture) {
  const void* rec = m_view->Primary.file().buffer();
  // A record that cannot be read counts as higher than the value.
  if (m_view->ReadPage(static_cast<size_t>(index), 1, [] {}) == 0) return 1;
  // Bisecting works only if this comparison agrees with the view's sorting, so names sorted by
  // locale are compared by locale as well; caseless has no part in that.
  if (isText(f.type) && m_view->NamesByLocale) return db::compareByLocale(rt::fieldText(rec, f), value);
  if (isText(f.type)) return rt::compareText(rt::fieldText(rec, f), value, caseless);
  double want = picture.empty() ? rt::textToNumber(value) : rt::deformatValue(value, picture);
  double have = rt::fieldNumber(rec, f);
  return have < want ? -1 : have > want ? 1 : 0;
}

// Tries three ways, the cheapest first: a seek by key, a bisection when the field leads the order,
// and otherwise a scan from the first record. The record found becomes the top row, unless it is
// too near the end of the view.
void BrowseClass::Locate(LocatorClass& locator, std::string_view value) {
  if (!m_list || m_editing) return;
  if (m_needOpen || m_openedOrder != m_current) openView();
  const rt::FieldDesc* f = m_view->Primary.file().record().find(locator.Field);
  if (!f || reach(1) == 0) return;
  bool caseless = !locator.CaseSensitive;
  const rt::FieldDesc* lead = nullptr;
  bool descending = false;
  int64_t total = INT64_MAX;
  int64_t index = total;
  const bool ordered = leadingField(*current(), lead, descending) && lead == f;
  const int64_t placed = ordered ? seekValue(*f, value, caseless, locator.Picture) : -1;
  if (placed >= 0) {
    // The view is in the key's order: placed at the value, it reads from there.
    index = placed;
    total = reach(index + 1);
  } else if (ordered) {
    // The view is ordered by the field: the first record at or after the value. The bracket
    // doubles from the top, so the view is read only as far as the value.
    int64_t lo = 0, hi = 1;
    // For a value at index 11 the records 0, 1, 3, 7 and 15 are tested. The search then goes on
    // between lo 8 and hi 16, with 16 records read at most.
    for (;;) {
      int64_t have = reach(hi);
      // The view ended inside the bracket: its size becomes the upper bound.
      if (have < hi) {
        hi = have;
        break;
      }
      int c = compareAt(hi - 1, *f, value, caseless, locator.Picture);
      if (descending ? c <= 0 : c >= 0) break;
      lo = hi;
      hi *= 2;
    }
    // Every record before lo comes before the value, and hi is a record at or after it or the end
    // of the view. A descending order turns the test round.
    while (lo < hi) {
      int64_t mid = lo + (hi - lo) / 2;
      int c = compareAt(mid, *f, value, caseless, locator.Picture);
      if (descending ? c <= 0 : c >= 0) hi = mid;
      else lo = mid + 1;
    }
    // Equals the size of the view when all records come before the value; the limit further down
    // then picks the last one.
    index = lo;
    total = reach(index + 1);
  } else {
    // Another order: the first record in it whose field starts with the value (texts) or equals it.
    const void* rec = m_view->Primary.file().buffer();
    std::string want = caseless ? rt::UPPER(value) : std::string(value);
    m_view->Reset();
    for (int64_t i = 0; m_view->Next() == Err::None; ++i) {
      bool hit;
      if (isText(f->type)) {
        std::string have = rt::fieldText(rec, *f);
        if (caseless) have = rt::UPPER(have);
        // Compares only as many characters as were typed, so "SMI" finds "SMITH". A shorter field
        // does not match.
        hit = have.compare(0, want.size(), want) == 0;
      } else {
        hit = compareAt(i, *f, value, caseless, locator.Picture) == 0;
      }
      if (hit) {
        index = i;
        break;
      }
    }
    // Both began as INT64_MAX, so they are still equal only if the scan found nothing.
    if (index == total) return;  // nothing starts with it: the list stays
    total = reach(index + 1);
  }
  // An empty view gives -1 here, and nothing is placed.
  index = std::min(index, total - 1);
  if (index < 0) return;
  placeIndex(index, 0);
  loadPage();
}

// Shows the record at the given file position as the selected row. False when it is not in the
// view, or when there is no list or a row is being edited.
bool BrowseClass::SelectPosition(int64_t position) {
  if (!m_list || m_editing || position <= 0) return false;
  if (m_needOpen || m_openedOrder != m_current) openView();
  const int64_t index = findPosition(position, 2 * static_cast<int64_t>(pageSize()));
  if (index < 0) return false;
  placeIndex(index, 0);
  loadPage();
  return true;
}

// ---- requests ----------------------------------------------------------------------------------

rt::Err BrowseClass::PrimeRecord(bool suppressClear) { return m_view->Primary.PrimeRecord(suppressClear); }

// Disables the controls that need a selected record while the list is empty. Insert is left out,
// since it works on an empty list. A control number of 0 means that there is none.
void BrowseClass::UpdateWindow() {
  if (!m_manager || !m_manager->window().isOpen()) return;
  bool rows = HasRecords() > 0;
  for (int feq : {ChangeControl, DeleteControl, SelectControl, ViewControl})
    if (feq) m_manager->window().setProp(feq, Prop::Disable, rows ? "" : "1");
  for (int feq : RowControls)
    if (feq) m_manager->window().setProp(feq, Prop::Disable, rows ? "" : "1");
}

// Puts the right record into the file's buffer first, a primed one for an insert and the selected
// one otherwise, then runs the update procedure or, without one, AskRecord.
int BrowseClass::Ask(int request) {
  if (!m_manager || m_editing) return RequestCancelled;
  if (request != InsertRecord && HasRecords() == 0) return RequestCancelled;
  db::FileManager& fm = m_view->Primary;
  int row = m_list->selected();
  if (request == InsertRecord) {
    if (PrimeRecord() != Err::None) return RequestCancelled;
  } else if (UpdateBuffer() != Err::None) {
    return RequestCancelled;
  }
  if (!AskProcedure) return AskRecord(request);
  int response = m_manager->Run(AskProcedure, request);
  // An insert that was not completed gives back the number reserved for it, if the reservation
  // still stands.
  if (request == InsertRecord && response != RequestCompleted && fm.hasReservation()) (void)fm.CancelAutoInc();
  if (response == RequestCompleted && request != ViewRecord) {
    // Taken before openView, whose reading can move the file's position. After an insert the file
    // stands at the new record; a changed record is still the one of its row.
    int64_t written = request == InsertRecord ? fm.file().position() : positionOf(row);
    openView();
    if (request != DeleteRecord) {
      int64_t index = written ? findPosition(written, 2 * static_cast<int64_t>(pageSize())) : -1;
      // A record that the filter or range no longer admits has no index; the list then stays where
      // openView left it.
      if (index >= 0) placeIndex(index, row - 1);
    } else {
      // The same row number now shows the record after the deleted one; loadPage limits it if the
      // last row went.
      m_wantRow = row;
    }
  }
  // Also runs after a cancelled request, so the buffer holds the selected row's record again.
  loadPage();
  return response;
}

// Serves requests when no update procedure is set: deletes after a question and edits inserts and
// changes in the list itself.
int BrowseClass::AskRecord(int request) {
  db::FileManager& fm = m_view->Primary;
  switch (request) {
    case DeleteRecord: {
      // No is the default button, so a hasty Enter deletes nothing.
      int answer = MESSAGE(DeleteText, "Confirm Delete", Icon::Question, BUTTON::Yes | BUTTON::No, BUTTON::No);
      if (answer != BUTTON::Yes) return RequestCancelled;
      Err err = m_relation ? m_relation->Delete() : fm.Delete();
      if (err != Err::None) return RequestCancelled;
      int row = m_list->selected();
      openView();
      m_wantRow = row;
      loadPage();
      return RequestCompleted;
    }
    case InsertRecord:
    case ChangeRecord:
      if (!startEdit(request)) {
        // No editor could be opened, so the number that priming reserved is given back.
        if (request == InsertRecord && fm.hasReservation()) (void)fm.CancelAutoInc();
        return RequestCancelled;
      }
      return 0;  // the edit completes or is cancelled by the user's keys
    default: return RequestCancelled;
  }
}

// Posts the event a real press would cause, so that keys, toolbar and mouse all take the same way
// through TakeEvent. A missing, hidden or disabled button is not pressed.
void BrowseClass::pressButton(int feq) {
  Window& w = m_manager->window();
  if (!w.control(feq) || !w.isShown(feq) || !w.isEnabled(feq)) return;
  w.post(EVENT::Accepted, feq, KEYCODE());
}

// Asks ToolbarEnabled again, since the list may have changed since the toolbar was last drawn.
void BrowseClass::TakeToolbar(int control) {
  if (!ToolbarEnabled(control)) return;
  switch (control) {
    case Toolbar::Insert: pressButton(InsertControl); break;
    case Toolbar::Change: pressButton(ChangeControl); break;
    case Toolbar::Delete: pressButton(DeleteControl); break;
    case Toolbar::Select: pressButton(SelectControl); break;
    // The moves are the list's own keys.
    case Toolbar::Top: m_list->userKey(Key::Home, {}); break;
    case Toolbar::PageUp: m_list->userKey(Key::PgUp, {}); break;
    case Toolbar::Up: m_list->userKey(Key::Up, {}); break;
    case Toolbar::Down: m_list->userKey(Key::Down, {}); break;
    case Toolbar::PageDown: m_list->userKey(Key::PgDn, {}); break;
    case Toolbar::Bottom: m_list->userKey(Key::End, {}); break;
    default: return;
  }
  if (m_manager) m_manager->window().select(m_listFeq);
}

// A button counts only if it exists, is shown and is enabled. Change, Delete and Select also need
// a row, and the moves need nothing else.
bool BrowseClass::ToolbarEnabled(int control) const {
  if (!m_manager || !m_list) return false;
  const Window& w = m_manager->window();
  auto usable = [&](int feq) { return feq && w.control(feq) && w.isShown(feq) && w.isEnabled(feq); };
  switch (control) {
    case Toolbar::Insert: return usable(InsertControl);
    case Toolbar::Change: return usable(ChangeControl) && HasRecords();
    case Toolbar::Delete: return usable(DeleteControl) && HasRecords();
    case Toolbar::Select: return usable(SelectControl) && HasRecords();
    case Toolbar::Top:
    case Toolbar::PageUp:
    case Toolbar::Up:
    case Toolbar::Down:
    case Toolbar::PageDown:
    case Toolbar::Bottom: return HasRecords() > 0;
    default: return false;
  }
}

// May be called more than once, but the popup is built the first time only. The button controls
// must be set by then, because the menu takes its texts from them.
void BrowseClass::SetAlerts() {
  if (!m_list) return;
  m_list->setProp(Prop::Alrt, std::to_string(Key::Insert));
  m_list->setProp(Prop::Alrt, std::to_string(Key::Delete));
  for (const Order& o : m_orders)
    for (LocatorClass* l : o.locators)
      if (l->kind() != LocatorClass::Kind::Entry) m_list->setTypeAhead(true);
  if (m_popupBuilt) return;
  m_popupBuilt = true;
  Window& w = m_manager->window();
  const std::pair<int, const char*> buttons[] = {
      {InsertControl, "Insert"}, {ChangeControl, "Change"}, {DeleteControl, "Delete"}, {ViewControl, "View"}};
  for (auto [feq, name] : buttons) {
    if (!feq || !w.control(feq)) continue;
    Popup.AddItem(w.control(feq)->textProp(), name);
    Popup.AddItemMimic(name, feq);
  }
  if (SelectControl && w.control(SelectControl)) {
    // The separator is added only when there are items above it.
    if (!Popup.ItemNames().empty()) Popup.AddItem("-", "SelectSeparator");
    Popup.AddItem(w.control(SelectControl)->textProp(), "Select");
    Popup.AddItemMimic("Select", SelectControl);
  }
}

// Handles in turn the change notice, the events of a row in edit, those of the list, and those of
// the buttons and entry locators.
Level BrowseClass::TakeEvent() {
  if (!m_manager || !m_list) return Level::Benign;
  int event = EVENT();
  int field = FIELD();
  if (event == RecordsChanged && field == m_listFeq) {
    // Lowered first so that the next change can be announced. The stamp is then compared again,
    // because the list may have been read since the notice was posted.
    m_changePosted = false;
    // Typing in a row is never read over: the list is read again once the edit has ended.
    if (!m_editing && !m_needOpen && db::changeStamp(m_view->Primary.file()) != m_seenStamp) ResetSort(true);
    return Level::Notify;
  }
  if (m_editing) {
    auto at = std::find(m_editors.begin(), m_editors.end(), field);
    if (at != m_editors.end()) {
      int key = KEYCODE();
      if (event == EVENT::Accepted) {
        // Tab goes to the next editor; on the last one Tab finishes like Enter. An editor accepted
        // by any other key leaves the edit as it is.
        if (key == Key::Tab && m_editAt + 1 < m_editors.size()) {
          ++m_editAt;
          showEditor();
        } else if (key == Key::Tab || key == Key::Enter) {
          finishEdit();
        }
        return Level::Notify;
      }
      if (event == EVENT::AlertKey) {
        if (key == Key::Esc) cancelEdit();
        // Shift+Tab steps back one editor and does nothing on the first.
        if (key == (Key::Tab | Key::Shift) && m_editAt > 0) {
          --m_editAt;
          showEditor();
        }
        return Level::Notify;
      }
      return Level::Benign;
    }
    return field == m_listFeq ? Level::Notify : Level::Benign;  // the list waits while a row is edited
  }
  if (field == m_listFeq) {
    switch (event) {
      case EVENT::NewSelection: TakeNewSelection(); break;
      case EVENT::ScrollUp:
      case EVENT::ScrollDown:
      case EVENT::PageUp:
      case EVENT::PageDown:
      case EVENT::ScrollTop:
      case EVENT::ScrollBottom:
      case EVENT::ScrollDrag: TakeScroll(event); break;
      case EVENT::Accepted:
      case EVENT::AlertKey: TakeKey(); break;
      default: break;
    }
    return Level::Benign;
  }
  if (event == EVENT::Accepted && field) {
    if (field == SelectControl) {
      // The response is set only once the selected record is in the file's buffer, where the
      // calling procedure finds it.
      if (HasRecords() && UpdateBuffer() == Err::None) m_manager->SetResponse(RequestCompleted);
    } else if (field == InsertControl) {
      Ask(InsertRecord);
    } else if (field == ChangeControl) {
      Ask(ChangeRecord);
    } else if (field == DeleteControl) {
      Ask(DeleteRecord);
    } else if (field == ViewControl) {
      Ask(ViewRecord);
    } else {
      // Any other accepted control may be the entry field of a locator. The text on the screen is
      // searched for and kept in Shadow.
      for (LocatorClass* l : current()->locators) {
        auto* e = dynamic_cast<EntryLocatorClass*>(l);
        if (!e || e->Control != field) continue;
        Control* c = m_manager->window().control(field);
        std::string text = c ? std::string(rt::clipView(c->screenText())) : std::string();
        e->Shadow = text;
        Locate(*e, text);
      }
    }
    return Level::Benign;
  }
  // Reads again only if the taller list could show more. With 10 rows loaded, room for 15 and 12
  // records from the top on, 12 is more than 10 and the page is loaded. A list made smaller is not
  // read again.
  if (!field && event == EVENT::Sized && m_list->queue()->records() < std::min<int64_t>(pageSize(), reach(m_top + pageSize()) - m_top))
    loadPage();
  return Level::Benign;
}

// The record is loaded before the popup opens, so its commands act on the row just clicked.
void BrowseClass::TakeNewSelection() {
  (void)UpdateBuffer();
  UpdateWindow();
  if (KEYCODE() == Key::MouseRight) {
    if (!Popup.ItemNames().empty()) (void)Popup.Ask();
    return;
  }
  // Moving the selection ends the text typed so far; the next key starts a new search.
  for (LocatorClass* l : current()->locators)
    if (l->kind() == LocatorClass::Kind::Incremental) l->Reset();
}

// True when the key was used. Double click and Enter press Select in a selecting list, otherwise
// Change, and View if there is no Change button.
bool BrowseClass::TakeKey() {
  int key = KEYCODE();
  int rows = HasRecords();
  if (key == Key::MouseLeft2 || key == Key::Enter) {
    if (key == Key::MouseLeft2 && m_list->propList(PROPLIST::MouseDownRow, 0) == "0") return false;  // the header
    if (!rows) return false;
    if (Selecting && SelectControl) pressButton(SelectControl);
    else if (ChangeControl) pressButton(ChangeControl);
    else if (ViewControl) pressButton(ViewControl);
    else return false;
    return true;
  }
  if (key == Key::Insert && InsertControl) {
    pressButton(InsertControl);
    return true;
  }
  if (key == Key::Delete && DeleteControl && rows) {
    pressButton(DeleteControl);
    return true;
  }
  // Only alerted keys are offered to the locators, in the order they were added; the first to take
  // the key does the search.
  if (EVENT() == EVENT::AlertKey) {
    for (LocatorClass* l : current()->locators) {
      std::string text;
      if (l->kind() != LocatorClass::Kind::Entry && l->TakeKey(key, m_list->lastChar(), text)) {
        Locate(*l, text);
        return true;
      }
    }
  }
  return false;
}

// Scrolling by any means also clears what was typed into the incremental locators.
void BrowseClass::TakeScroll(int event) {
  switch (event) {
    case EVENT::ScrollUp: ScrollOne(-1); break;
    case EVENT::ScrollDown: ScrollOne(1); break;
    case EVENT::PageUp: ScrollPage(-1); break;
    case EVENT::PageDown: ScrollPage(1); break;
    case EVENT::ScrollTop: ScrollEnd(-1); break;
    case EVENT::ScrollBottom: ScrollEnd(1); break;
    case EVENT::ScrollDrag: ScrollDrag(m_list->vscrollPos()); break;
    default: break;
  }
  for (LocatorClass* l : current()->locators)
    if (l->kind() == LocatorClass::Kind::Incremental) l->Reset();
}

// ---- edit in place -----------------------------------------------------------------------------

void BrowseClass::AddEditControl(int column) {
  // A column added twice is kept once. The order of adding is the order in which Tab visits the
  // columns.
  if (std::find(m_editColumns.begin(), m_editColumns.end(), column) == m_editColumns.end())
    m_editColumns.push_back(column);
}

// Goes from the column to its queue field and from there to the file field it was paired with. A
// column filled from a variable has no file field and gives null.
const rt::FieldDesc* BrowseClass::fileFieldOf(int column) const {
  if (column < 1 || column > m_list->columnCount()) return nullptr;
  const rt::FieldDesc* qf = m_list->queue()->field(m_list->columns()[static_cast<size_t>(column - 1)].field);
  for (const Pair& p : m_pairs)
    if (p.queue == qf && p.file) return p.file;
  return nullptr;
}

// Creates the entry controls at the first edit and keeps them hidden for later ones.
void BrowseClass::ensureEditors() {
  if (!m_editors.empty()) return;
  Window& w = m_manager->window();
  std::vector<int> columns;
  for (int column : m_editColumns) {
    const rt::FieldDesc* f = fileFieldOf(column);
    if (!f) continue;
    std::string picture = m_list->columns()[static_cast<size_t>(column - 1)].picture;
    // A column without a picture gets one from its field: a text of width 30 becomes "@s30".
    if (picture.empty()) picture = isText(f->type) ? "@s" + std::to_string(f->width) : "@n-15.4";
    Entry& e = w.entry(std::string("?EIP:") + f->name, picture);
    // The entry works on the file's record buffer itself, so what is typed there is what Insert or
    // Update writes.
    e.use(Binding(m_view->Primary.file().buffer(), *f));
    e.hidden(true);
    e.inPlaceEditor();
    e.setProp(Prop::Alrt, std::to_string(Key::Esc));
    e.setProp(Prop::Alrt, std::to_string(Key::Tab | Key::Shift));
    m_editors.push_back(e.feq());
    columns.push_back(column);
  }
  // Keeps both vectors in step: showEditor takes editor and column by the same index.
  m_editColumns = columns;  // columns without a file field are not edited
}

// Expects the record to be in the file's buffer already, as Ask arranges. False when no column can
// be edited or the window is not open.
bool BrowseClass::startEdit(int request) {
  ensureEditors();
  if (m_editors.empty() || !m_manager->window().isOpen()) return false;
  ListQueue& q = *m_list->queue();
  int row = m_list->selected();
  if (request == InsertRecord) {
    // The new row goes below the selected one, or becomes row 1 of an empty list.
    row = q.records() == 0 ? 1 : row + 1;
    SetQueueRecord();
    q.add(row);
    // Position 0 marks the row as having no record yet, so UpdateBuffer does not read over the
    // primed record while it is selected.
    m_positions.insert(m_positions.begin() + std::min<size_t>(static_cast<size_t>(row - 1), m_positions.size()), 0);
    m_list->display();
    m_list->setSelected(row);
  }
  m_editing = true;
  m_editRequest = request;
  m_editAt = 0;
  m_editRow = row;
  showEditor();
  return true;
}

// Shows the editor of the current column over its cell and hides the others.
void BrowseClass::showEditor() {
  Window& w = m_manager->window();
  for (size_t i = 0; i < m_editors.size(); ++i)
    if (i != m_editAt) w.control(m_editors[i])->hidden(true);
  int feq = m_editors[m_editAt];
  Control* c = w.control(feq);
  Rect cell;
  Rect list = m_list->rect();
  int frame = 0;
  // The cell is measured inside the list's frame and the control from outside it; half the
  // difference in width is the frame on one side.
  if (m_list->view()) frame = (m_list->view()->width() - m_list->view()->contentsRect().width()) / 2;
  if (m_list->cellRectPx(m_editRow, m_editColumns[m_editAt], cell)) {
    c->at(list.x + w.pxToDluX(cell.x + frame), list.y + w.pxToDluY(cell.y + frame), std::max(8, w.pxToDluX(cell.w)),
          std::max(8, w.pxToDluY(cell.h)));
  } else {
    // The cell is not visible, so the editor is put at the top left of the list to remain
    // reachable.
    c->at(list.x, list.y, list.w, 10);
  }
  c->display();
  c->hidden(false);
  w.select(feq);
}

void BrowseClass::hideEditors() {
  Window& w = m_manager->window();
  for (int feq : m_editors)
    if (Control* c = w.control(feq)) c->hidden(true);
}

// Takes over the current editor's text, writes the record and shows it in its place. On failure
// the row stays in edit, with the focus back in the editor.
bool BrowseClass::finishEdit() {
  Window& w = m_manager->window();
  Control* c = w.control(m_editors[m_editAt]);
  if (c && !c->update()) {
    host().beep(0);
    c->explainRefusal();
    w.select(c->feq());
    return false;
  }
  db::FileManager& fm = m_view->Primary;
  Err err = m_editRequest == InsertRecord ? (m_relation ? m_relation->Insert() : fm.Insert())
                                          : (m_relation ? m_relation->Update() : fm.Update());
  if (err != Err::None) {
    if (c) w.select(c->feq());  // the file reported it; the row stays in edit
    return false;
  }
  // Read before openView, whose reading can move the file away from the record just written.
  int64_t written = fm.file().position();
  int row = m_editRow;
  m_editing = false;
  hideEditors();
  openView();
  int64_t index = findPosition(written, 2 * static_cast<int64_t>(pageSize()));
  // The record returns to the row it was edited on, even if its new value sorts it elsewhere. If
  // the filter leaves it out, no row is sought for it.
  if (index >= 0) placeIndex(index, row - 1);
  loadPage();
  w.select(m_listFeq);
  return true;
}

// Hides the editors and gives back an insert's reserved number. The reload then removes the
// unfinished row and reads the selected record over the typed values.
void BrowseClass::cancelEdit() {
  m_editing = false;
  hideEditors();
  if (m_editRequest == InsertRecord && m_view->Primary.hasReservation()) (void)m_view->Primary.CancelAutoInc();
  // An insert begun on row 3 was typed in row 4, so the selection goes back to 3. It never goes
  // below 1.
  m_wantRow = std::max(1, m_editRequest == InsertRecord ? m_editRow - 1 : m_editRow);
  loadPage();
  // Kill may come here after the window has closed, when no control can be selected any more.
  if (m_manager->window().isOpen()) m_manager->window().select(m_listFeq);
}

}  // namespace ov::ui
