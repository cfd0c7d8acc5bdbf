/*
 * Carries out the record operations of a File: sequences, reads, holds, writes, watches that
 * notice a change made elsewhere, and transactions over several files. A typical call takes the
 * process's file lock, checks that the file is open, lets the file's Backend do the storage work
 * and ends in done, which sets the runtime's error. The cursor in Impl and the record buffer
 * belong to the resident logical thread; park and resume exchange them with a slot per thread.
 * LOGOUT opens one transaction for the process through a WriteScope, and COMMIT or ROLLBACK ends
 * it. Checks and copies of storage files follow at the end.
 */
#include "platform/files/file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cfloat>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/files/changes.h"
#include "platform/files/detail/backend.h"
#include "platform/files/detail/page_memory.h"
#include "platform/files/detail/storage.h"
#include "platform/files/detail/txn.h"
#include "platform/files/transaction_owner.h"
#include "platform/files/write_ahead.h"
#include "platform/rt/text.h"
#include "platform/rt/thread_data.h"

namespace ov::db {

using rt::Err;
using detail::Anchor;
using detail::Row;

namespace {
// The most rows one scan of step asks for. Batches grow 1, 4, 16, 64 and then stay at 64.
constexpr int kMaxReadAhead = 64;

// Whether two images of a record hold the same values (memo members of the record compare by
// their text, not by the bytes of the string object).
bool sameRecord(const rt::RecordDesc& record, const RecordImage& a, const RecordImage& b) {
  // The memo texts are compared here as a whole, which is why the loop below can pass over the
  // memo members.
  if (a.bytes.size() != b.bytes.size() || a.memos != b.memos) return false;
  for (const rt::FieldDesc& f : record.fields) {
    if (f.type == rt::FieldType::Memo || f.type == rt::FieldType::Blob) continue;
    size_t span = static_cast<size_t>(f.width) * static_cast<size_t>(f.dim);
    // Compared field by field, with the elements of an array in one span, so bytes between the
    // members, which belong to no field, cannot make equal records look different.
    if (a.bytes.compare(f.memberOffset, span, b.bytes, f.memberOffset, span) != 0) return false;
  }
  return true;
}

// While the file lock's holder drops or builds keys or commits beside the window (deferKeys of a
// few keys, buildDeferredKeys, commitBeside: long, and they touch no logical thread's state of any
// file), switches between logical threads go on beside it rather than wait for it, so that the
// windows answer meanwhile. Anyone else still waits for the lock: the holder is the only other
// party, and once it is done it waits for a switch begun beside it to end before the lock goes to
// anyone.
std::atomic<bool> g_workingApart{false};
// The number of switches now running without the file lock. WorkingApart waits for it to reach
// zero before its holder can give up the lock.
std::atomic<int> g_switchesBeside{0};
// Called, when set, at the start of key work, after WorkingApart has taken effect; null means no
// call. See setKeyBuildSeam.
std::atomic<void (*)()> g_keyBuildSeam{nullptr};

// What a switch of logical threads holds while it parks or resumes a file's state.
class SwitchLock {
 public:
  // Ends in one of two states: the lock is held, or the switch is counted as running beside the
  // holder. The second is open only while a WorkingApart exists; otherwise the constructor waits
  // for the lock like anyone else.
  SwitchLock() {
    if (detail::fileLock().try_lock()) {
      m_locked = true;
      return;
    }
    // Counted before the flag is read, while WorkingApart clears the flag before it reads the
    // count. So one side always sees the other: a switch that still finds the flag set is already
    // counted, and the holder waits for it.
    ++g_switchesBeside;
    if (g_workingApart.load()) return;
    // The holder is not working apart, so the count is taken back and the switch waits its turn.
    --g_switchesBeside;
    detail::fileLock().lock();
    m_locked = true;
  }
  ~SwitchLock() {
    if (m_locked) detail::fileLock().unlock();
    else --g_switchesBeside;
  }
  SwitchLock(const SwitchLock&) = delete;
  SwitchLock& operator=(const SwitchLock&) = delete;

 private:
  // False means that this switch is counted in g_switchesBeside instead, which the destructor then
  // lowers.
  bool m_locked = false;
};

// Held by whoever works beside the window with the file lock (a key's dropper or builder, a COMMIT),
// for that work.
class WorkingApart {
 public:
  // To be built with the file lock held and destroyed before it is released. In the functions
  // below it is declared after the lock guard, so the language destroys it first.
  WorkingApart() { g_workingApart = true; }
  ~WorkingApart() {
    // Cleared before the wait, so that no further switch can join while the ones already begun run
    // out.
    g_workingApart = false;
    while (g_switchesBeside.load() > 0) std::this_thread::yield();
  }
  WorkingApart(const WorkingApart&) = delete;
  WorkingApart& operator=(const WorkingApart&) = delete;
};
}  // namespace

// What one logical thread holds of a file while another thread is resident: its sequence, its
// current record, the record it watches and its record buffer.
struct ThreadFileState {
  // These defaults are the state of a thread that has not used the file yet: file order, no
  // current record, no watch, nothing read ahead and a first batch of one row.
  int order = -1;
  Anchor anchor;
  std::vector<Row> ahead;
  size_t aheadPos = 0;
  bool aheadForward = true;
  uint64_t aheadGeneration = 0;
  uint64_t aheadMark = 0;
  int aheadSize = 1;
  int64_t current = 0;
  bool holdNext = false;
  bool recover = false;
  int64_t watchRid = 0;
  RecordImage watched;
  int64_t lastRid = 0;
  RecordImage lastRead;
  uint64_t lastReadMark = 0, lastReadGeneration = 0;
  bool hasBuffer = false;  // false: the thread starts with a cleared buffer
  RecordImage buffer;
};

// The members hold the state of the resident logical thread. A new member that belongs to a
// logical thread must also go into ThreadFileState, park and resume; otherwise the threads would
// share one value.
struct File::Impl : rt::ThreadData {
  explicit Impl(File& f) : self(f) {}

  File& self;
  // Made by drv at its first use, not by opening the file.
  std::unique_ptr<detail::Backend> backend;
  bool isOpen = false;
  int mode = 0;
  uint64_t opening = 0;  // which opening of a file in this process (openingOf)
  // The sequence: its order (-1 file order, else a key) and where it stands.
  int order = -1;
  // Where the next scan of step begins: a default anchor, a value to start from, the row last
  // delivered, or the end that was run off.
  Anchor anchor;
  // Records read ahead in the sequence's direction; valid while nothing was written through
  // this process (the backend's generation) and the direction holds.
  std::vector<Row> ahead;
  size_t aheadPos = 0;
  bool aheadForward = true;
  uint64_t aheadGeneration = 0;
  uint64_t aheadMark = 0;  // the backend's readMark when they were read
  // Rows the next scan asks for. It starts at one, so a single read after a SET stays cheap, and
  // grows while the reading goes on in one direction.
  int aheadSize = 1;
  int64_t current = 0;  // row id of the current record, 0 none
  bool holdNext = false;
  bool recover = false;  // reads drop holds (SEND "RECOVER=1")
  // WATCH: the record at watchRid as it was stored when watched; 0 none.
  int64_t watchRid = 0;
  RecordImage watched;
  // The record this thread read last, as it was stored then (what a watch starts from).
  int64_t lastRid = 0;
  RecordImage lastRead;
  // The backend's readMark and generation as lastRead was read: while both are the same (the
  // mark nonzero), lastRead is what the file holds.
  uint64_t lastReadMark = 0, lastReadGeneration = 0;
  // Where the memo texts live, in the order memoSlots gives. RecordImage::memos follows the same
  // order, so an index means the same memo in both.
  std::vector<detail::MemoSlot> memos;
  // The state of the logical threads that are not resident, by thread number.
  std::unique_ptr<ThreadFileState> parked[rt::kMaxThreadData + 1];

  // Makes the slot at its first use. `thread` is used as an index without a check and has to lie
  // between 0 and rt::kMaxThreadData.
  ThreadFileState& slot(int thread) {
    auto& p = parked[thread];
    if (!p) p = std::make_unique<ThreadFileState>();
    return *p;
  }

  // The larger values are moved and not copied, so what stays behind in the members is of no use
  // until a resume has filled them again.
  void park(int thread) override {
    SwitchLock lock;
    ThreadFileState& p = slot(thread);
    p.order = order;
    p.anchor = std::move(anchor);
    p.ahead = std::move(ahead);
    p.aheadPos = aheadPos;
    p.aheadForward = aheadForward;
    p.aheadGeneration = aheadGeneration;
    p.aheadMark = aheadMark;
    p.aheadSize = aheadSize;
    p.current = current;
    p.holdNext = holdNext;
    p.recover = recover;
    p.watchRid = watchRid;
    p.watched = std::move(watched);
    p.lastRid = lastRid;
    p.lastRead = std::move(lastRead);
    p.lastReadMark = lastReadMark;
    p.lastReadGeneration = lastReadGeneration;
    // The buffer's bytes are copied; its memos are moved, the resumed thread sets them anew.
    p.buffer.bytes.assign(static_cast<const char*>(self.m_decl.buffer), self.m_decl.bufferSize);
    // Sized first because the loop writes by index. The slots of `memos` set the count, whether a
    // memo is a member of the record or stands outside it.
    p.buffer.memos.resize(memos.size());
    for (size_t m = 0; m < memos.size(); ++m) p.buffer.memos[m] = std::move(memos[m].ref(self.m_decl.buffer));
    p.hasBuffer = true;
  }

  void resume(int thread) override {
    SwitchLock lock;
    // Stands in for a thread without a slot, so that it starts from the defaults without a slot
    // being made for it.
    ThreadFileState fresh;
    ThreadFileState& p = parked[thread] ? *parked[thread] : fresh;
    order = p.order;
    anchor = std::move(p.anchor);
    ahead = std::move(p.ahead);
    aheadPos = p.aheadPos;
    aheadForward = p.aheadForward;
    aheadGeneration = p.aheadGeneration;
    aheadMark = p.aheadMark;
    aheadSize = p.aheadSize;
    current = p.current;
    holdNext = p.holdNext;
    recover = p.recover;
    watchRid = p.watchRid;
    watched = std::move(p.watched);
    lastRid = p.lastRid;
    lastRead = std::move(p.lastRead);
    lastReadMark = p.lastReadMark;
    lastReadGeneration = p.lastReadGeneration;
    if (p.hasBuffer) {
      // Copies the plain fields alone. Memo members are live string objects whose raw bytes must
      // not be written over; the loop after it gives them their texts by assignment.
      detail::copyFields(*self.m_decl.record, self.m_decl.buffer, p.buffer.bytes.data());
      for (size_t m = 0; m < memos.size() && m < p.buffer.memos.size(); ++m)
        memos[m].ref(self.m_decl.buffer) = std::move(p.buffer.memos[m]);
    } else {
      // A thread with no saved record must not see the one the thread before it left in the shared
      // buffer.
      clearBuffer(0);
    }
    // The memo texts have just been moved out, so the saved image no longer counts until the next
    // park or begin fills it.
    p.hasBuffer = false;
  }

  void begin(int thread, int from) override {
    SwitchLock lock;
    ThreadFileState& p = slot(thread);
    // The slot may hold what an earlier thread of the same number left there, so it is set back to
    // the defaults first.
    p = ThreadFileState{};
    // The new thread gets a copy of the starter's record; its sequence starts afresh.
    if (from == rt::residentThread()) {
      // The resident thread's record is in the live buffer and not in its slot, so it has to be
      // taken from there.
      p.buffer = self.saveBuffer();
      p.hasBuffer = true;
    } else if (parked[from] && parked[from]->hasBuffer) {
      // Copied and not moved, since the parked starter needs its own record again when it is
      // resumed. When the starter has no saved buffer either, the new thread starts with a cleared
      // one.
      p.buffer = parked[from]->buffer;
      p.hasBuffer = true;
    }
  }

  void end(int thread) override {
    SwitchLock lock;
    // A later thread of this number then starts from the defaults.
    parked[thread].reset();
  }

  void clearBuffer(int how);

  // Before a write of the record at `rid`: 89 when this thread watches it and the stored record
  // is no longer the one it watched.
  Err checkWatch(int64_t rid, std::string& detail) {
    // A write of a record that is not the watched one goes unchecked.
    if (watchRid == 0 || watchRid != rid) return Err::None;
    Row row;
    // A record that can no longer be read, for example because it was deleted, gives the backend's
    // own error and not Changed.
    if (Err err = drv().getByRid(rid, row, detail); err != Err::None) return err;
    if (sameRecord(*self.m_decl.record, row.image, watched)) return Err::None;
    // The watch stays in place, so mergeWatched can still compare the two versions.
    detail = "the record was changed after it was read";
    return Err::Changed;
  }
  void endWatch(int64_t rid) {
    // lastRead goes as well: after a write it shows the record as it was before. A watch begun
    // afterwards then reads the stored record instead of starting from an old image.
    if (lastRid == rid) {
      lastRid = 0;
      lastRead = RecordImage{};
    }
    if (watchRid == rid) {
      watchRid = 0;
      watched = RecordImage{};
    }
  }

  // Makes the backend at its first use and keeps it as long as Impl lives. It exists apart from an
  // open file, which is how path, create and removeFile work on a closed one.
  detail::Backend& drv() {
    if (!backend)
      backend = self.m_decl.driver == Driver::Tps ? detail::makeTableBackend(self) : detail::makeTextBackend(self);
    return *backend;
  }

  // Sets the runtime's error and gives `err` back, so a method can end in one statement. Success
  // also clears the error and the file name that an earlier failure left.
  Err done(Err err, const std::string& detail = {}) {
    rt::setError(err, err == Err::None ? std::string() : self.name(), detail);
    return err;
  }

  // Starts a sequence anew. Emptying the batch makes the next step scan from the new anchor with
  // one row. `current` is not touched, so a PUT after a SET still means the record read before.
  void resetSequence(int newOrder, Anchor a) {
    order = newOrder;
    anchor = std::move(a);
    ahead.clear();
    aheadPos = 0;
    aheadSize = 1;
  }

  // Whether the current record is the one the sequence stands on, with the buffer's value of
  // the sequence's key (file order: its position) equal to the one it was read with. Tables
  // only: a record of a text file written over may move the records after it.
  bool keepsPlace() {
    if (self.m_decl.driver != Driver::Tps) return false;
    if (anchor.kind != Anchor::Row || anchor.rid != current) return false;
    // File order has no key value that could change. In a key's sequence, a record whose key part
    // was edited encodes differently from anchor.key, so it has moved and the answer is false.
    return order < 0 || drv().encodeKey(order, self.m_decl.buffer) == anchor.key;
  }

  // `mark`: the backend's readMark when the row was read.
  void load(const Row& row, uint64_t mark) {
    // A mere count that orders nothing else, so relaxed ordering is enough.
    self.m_recordsRead.fetch_add(1, std::memory_order_relaxed);
    self.restoreBuffer(row.image);
    current = row.rid;
    // Kept together with the image so that watch can start from what this thread saw, and put can
    // tell which fields were edited.
    lastRid = row.rid;
    lastRead = row.image;
    lastReadMark = mark;
    lastReadGeneration = drv().generation();
  }

  // Whether lastRead is the current record as the file holds it now.
  bool lastReadCurrent() {
    // After add or putAt the current record can be another than the one last read, which the
    // comparison of the two ids catches. A mark of zero counts as not knowing.
    if (lastRid == 0 || lastRid != current || lastReadMark == 0) return false;
    detail::Backend& b = drv();
    return b.readMark() == lastReadMark && b.generation() == lastReadGeneration;
  }

  // Takes a hold on the record about to be read when HOLD asked for one, and reads it afresh.
  Err holdIfAsked(Row& row, std::string& detail) {
    if (recover) drv().dropHold(row.rid);
    if (!holdNext) return Err::None;
    holdNext = false;  // HOLD asks for the next read only, whether it gets the hold or not
    // The hold comes before the second reading. The row may come from a batch read some time ago;
    // read again under the hold, it is what the others can no longer change.
    if (Err err = drv().hold(row.rid, detail); err != Err::None) return err;
    // The key is the one the scan found the row under, and step builds its anchor from it, so it
    // is carried over the second reading.
    std::string key = std::move(row.key);
    Err err = drv().getByRid(row.rid, row, detail);
    row.key = std::move(key);
    return err;
  }

  // Delivers the next row of the sequence, from the batch if it still holds and from a new scan
  // otherwise. The anchor follows the rows delivered and not the rows read ahead, so throwing a
  // batch away loses no place.
  Err step(bool forward) {
    if (!isOpen) return done(Err::NotOpen);
    std::string detail;
    detail::Backend& b = drv();
    // A batch serves as long as the direction is the same, nothing was written through this
    // process since, and rows are left in it.
    bool valid = aheadForward == forward && aheadGeneration == b.generation() && aheadPos < ahead.size();
    if (!valid) {
      ahead.clear();
      aheadPos = 0;
      // A turn back starts with one row again, since it may be a single step.
      if (aheadForward != forward) aheadSize = 1;
      aheadForward = forward;
      aheadGeneration = b.generation();
      aheadMark = b.readMark();
      // Scans from the last row delivered, so a new batch goes on where the old one was used up.
      if (Err err = b.scan(order, anchor, forward, aheadSize, ahead, detail); err != Err::None) return done(err, detail);
      // The size for the scan after this one. Reading 100 records in one direction without a write
      // takes batches of 1, 4, 16, 64 and 64 rows.
      aheadSize = std::min(aheadSize * 4, kMaxReadAhead);
      if (ahead.empty()) {
        // The sequence now stands at the end it ran off, from where a step in the other direction
        // can set out.
        anchor = Anchor{forward ? Anchor::End : Anchor::Begin, {}, 0};
        current = 0;  // a PUT or DELETE now must not hit the record read before
        return done(Err::NotAvailable);
      }
    }
    Row& row = ahead[aheadPos];
    // On failure neither the batch position nor the anchor has moved, so the sequence still stands
    // before this row.
    if (Err err = holdIfAsked(row, detail); err != Err::None) return done(err, detail);
    ++aheadPos;
    load(row, aheadMark);
    anchor = Anchor{Anchor::Row, row.key, row.rid};
    return done(Err::None);
  }
};

// m_file is followed without a check, so the key has to be one taken from a file.
const KeyDecl& Key::decl() const { return m_file->decl().keys[static_cast<size_t>(m_index)]; }

File::File(FileDecl decl) : m_decl(std::move(decl)), m_impl(std::make_unique<Impl>(*this)) {
  // Worked out once from the declaration. The slots point to the record's field descriptions and
  // to the memo values, which therefore have to outlive the File.
  m_impl->memos = detail::memoSlots(m_decl);
}

File::~File() {
  // The backend goes with Impl, so this waits until no other thread is at work under the lock.
  std::lock_guard lock(detail::fileLock());
  m_impl.reset();
}

// Finds a key by its full name or by the part behind the first colon, in either case of letters:
// "CUS:ByName" answers to "cus:byname" and to "BYNAME". The first match in the order of
// declaration wins, and an unknown name gives an empty Key.
Key File::key(std::string_view name) {
  std::string want = rt::UPPER(name);
  for (size_t i = 0; i < m_decl.keys.size(); ++i) {
    std::string full = rt::UPPER(m_decl.keys[i].name);
    size_t colon = full.find(':');
    if (full == want || (colon != std::string::npos && full.compare(colon + 1, std::string::npos, want) == 0))
      return Key(this, static_cast<int>(i));
  }
  return Key();
}

Key File::primaryKey() {
  for (size_t i = 0; i < m_decl.keys.size(); ++i)
    if (m_decl.keys[i].primary) return Key(this, static_cast<int>(i));
  return Key();
}

// Asked anew at each call, since nameFrom may give another name later. Blanks at its end are
// dropped; when nothing is left, the declared name serves, and without one the label.
std::string File::name() const {
  if (m_decl.nameFrom) {
    std::string n = m_decl.nameFrom();
    while (!n.empty() && n.back() == ' ') n.pop_back();
    if (!n.empty()) return n;
  }
  return m_decl.name ? m_decl.name : m_decl.label;
}

// False only when nameFrom supplies the name, is not marked as the file's own, and gives something
// other than blanks. With blanks alone name() falls back on the declaration, which counts as its
// own.
bool File::hasOwnName() const {
  if (!m_decl.nameFrom || m_decl.nameFromIsOwn) return true;
  std::string n = m_decl.nameFrom();
  return n.find_first_not_of(' ') == std::string::npos;
}

std::string File::path() const {
  std::lock_guard lock(detail::fileLock());
  return m_impl->drv().path();
}

Err File::open(int mode) {
  std::lock_guard lock(detail::fileLock());
  if (m_impl->isOpen) return m_impl->done(Err::AlreadyOpen);
  std::string detail;
  if (Err err = m_impl->drv().open(mode, detail); err != Err::None) return m_impl->done(err, detail);
  // Set after the backend has succeeded, so a failed open leaves the file closed and it can be
  // tried again.
  m_impl->isOpen = true;
  static std::atomic<uint64_t> openings{0};
  // Counted over all files of the process and starting at 1, so 0 is free to mean a closed file in
  // openingOf, and a file closed and opened again gets a new number.
  m_impl->opening = ++openings;
  m_impl->mode = mode;
  m_impl->current = 0;
  m_impl->holdNext = false;
  m_impl->resetSequence(-1, Anchor{});
  return m_impl->done(Err::None);
}

// A caller that kept the number of an earlier opening can tell from it that the file was closed in
// between.
uint64_t openingOf(File& file) {
  std::lock_guard lock(detail::fileLock());
  File::Impl& impl = file.impl();
  return impl.isOpen ? impl.opening : 0;
}

uint64_t changeStamp(File& file) {
  std::lock_guard lock(detail::fileLock());
  File::Impl& impl = file.impl();
  return impl.isOpen ? impl.drv().changeStamp() : 0;
}

Err File::create() {
  std::lock_guard lock(detail::fileLock());
  if (m_impl->isOpen) return m_impl->done(Err::AlreadyOpen);
  std::string detail;
  return m_impl->done(m_impl->drv().create(detail), detail);
}

Err File::close() {
  std::lock_guard lock(detail::fileLock());
  if (!m_impl->isOpen) return m_impl->done(Err::NotOpen);
  m_impl->drv().close();
  m_impl->isOpen = false;
  m_impl->current = 0;
  // Ends the watch and forgets the last image if it was of the same record; with the file closed
  // there is nothing to compare them with.
  m_impl->endWatch(m_impl->watchRid);
  m_impl->resetSequence(-1, Anchor{});
  return m_impl->done(Err::None);
}

bool File::isOpen() const {
  std::lock_guard lock(detail::fileLock());
  return m_impl->isOpen;
}

// Read without the lock. It keeps the mode of the last open after the file is closed.
int File::openMode() const { return m_impl->mode; }

Err File::removeFile() {
  std::lock_guard lock(detail::fileLock());
  if (m_impl->isOpen) return m_impl->done(Err::AlreadyOpen);
  std::string detail;
  return m_impl->done(m_impl->drv().removeFile(detail), detail);
}

Err File::set() {
  std::lock_guard lock(detail::fileLock());
  if (!m_impl->isOpen) return m_impl->done(Err::NotOpen);
  m_impl->resetSequence(-1, Anchor{});
  return m_impl->done(Err::None);
}

Err File::set(Key key) {
  std::lock_guard lock(detail::fileLock());
  if (!m_impl->isOpen) return m_impl->done(Err::NotOpen);
  // A key of another file would have an index that means something else here, so it is refused
  // before the index is used.
  if (key.file() != this || key.index() >= keyCount()) return m_impl->done(Err::BadParameters);
  m_impl->resetSequence(key.index(), Anchor{});
  return m_impl->done(Err::None);
}

Err File::setFrom(Key key) {
  std::lock_guard lock(detail::fileLock());
  if (!m_impl->isOpen) return m_impl->done(Err::NotOpen);
  if (key.file() != this || key.index() >= keyCount()) return m_impl->done(Err::BadParameters);
  // The buffer's value is encoded now, so changes to the buffer after this call do not move the
  // starting place.
  m_impl->resetSequence(key.index(), Anchor{Anchor::Value, m_impl->drv().encodeKey(key.index(), m_decl.buffer), 0});
  return m_impl->done(Err::None);
}

Err File::setPosition(int64_t position) {
  std::lock_guard lock(detail::fileLock());
  if (!m_impl->isOpen) return m_impl->done(Err::NotOpen);
  // In file order the row id is the value to start from, so the key part of the anchor stays
  // empty.
  m_impl->resetSequence(-1, Anchor{Anchor::Value, {}, position});
  return m_impl->done(Err::None);
}

Err File::next() {
  std::lock_guard lock(detail::fileLock());
  return m_impl->step(true);
}

Err File::previous() {
  std::lock_guard lock(detail::fileLock());
  return m_impl->step(false);
}

// Reads one record by the key value in the buffer. The sequence is left alone: order, anchor and
// batch stay, and a later next goes on from where it stood.
Err File::get(Key key) {
  std::lock_guard lock(detail::fileLock());
  if (!m_impl->isOpen) return m_impl->done(Err::NotOpen);
  if (key.file() != this || key.index() >= keyCount()) return m_impl->done(Err::BadParameters);
  std::string detail;
  Row row;
  detail::Backend& b = m_impl->drv();
  if (Err err = b.getByKey(key.index(), b.encodeKey(key.index(), m_decl.buffer), row, detail); err != Err::None) {
    // After a failed read, a PUT or DELETE must not hit the record that was read before.
    m_impl->current = 0;
    return m_impl->done(err, detail);
  }
  if (Err err = m_impl->holdIfAsked(row, detail); err != Err::None) return m_impl->done(err, detail);
  m_impl->load(row, m_impl->drv().readMark());
  return m_impl->done(Err::None);
}

// Works like get, but by row id, and the sequence stays where it was here as well.
Err File::getPosition(int64_t position) {
  std::lock_guard lock(detail::fileLock());
  if (!m_impl->isOpen) return m_impl->done(Err::NotOpen);
  std::string detail;
  Row row;
  if (Err err = m_impl->drv().getByRid(position, row, detail); err != Err::None) {
    m_impl->current = 0;
    return m_impl->done(err, detail);
  }
  if (Err err = m_impl->holdIfAsked(row, detail); err != Err::None) return m_impl->done(err, detail);
  m_impl->load(row, m_impl->drv().readMark());
  return m_impl->done(Err::None);
}

// Reads the current record again. It does not go through holdIfAsked, so a HOLD that was asked for
// still waits for the next read.
Err File::reget() {
  std::lock_guard lock(detail::fileLock());
  if (!m_impl->isOpen) return m_impl->done(Err::NotOpen);
  if (m_impl->current == 0) return m_impl->done(Err::NotAvailable);
  std::string detail;
  Row row;
  if (Err err = m_impl->drv().getByRid(m_impl->current, row, detail); err != Err::None)
    return m_impl->done(err == Err::NotFound ? Err::NotAvailable : err, detail);
  m_impl->load(row, m_impl->drv().readMark());
  return m_impl->done(Err::None);
}

Err File::add() {
  std::lock_guard lock(detail::fileLock());
  if (!m_impl->isOpen) return m_impl->done(Err::NotOpen);
  std::string detail;
  int64_t rid = 0;
  if (Err err = m_impl->drv().insert(rid, detail); err != Err::None) return m_impl->done(err, detail);
  // The new record becomes the current one, so a PUT right after it changes that record. Nothing
  // was read, so lastRead is not filled here, and the sequence stays where it was.
  m_impl->current = rid;
  return m_impl->done(Err::None);
}

// `next` is handed to the backend within the file lock, which is held for the whole series and
// saves taking it per record.
Err File::addSeries(const std::function<bool()>& next, int64_t& added) {
  std::lock_guard lock(detail::fileLock());
  added = 0;
  if (!m_impl->isOpen) return m_impl->done(Err::NotOpen);
  std::string detail;
  int64_t rid = 0;
  const Err err = m_impl->drv().insertSeries(next, added, rid, detail);
  // The backend may report an error after some records are stored. `added` then tells how many,
  // and the current record moves even though an error is returned.
  if (added > 0) m_impl->current = rid;
  return m_impl->done(err, detail);
}

Err File::deferKeys() {
  std::lock_guard lock(detail::fileLock());
  if (!m_impl->isOpen) return m_impl->done(Err::NotOpen);
  // A unique key is needed at each add to refuse a duplicate, so it cannot be put off. One such
  // key refuses the whole call before anything is changed.
  for (const KeyDecl& k : m_decl.keys)
    if (k.unique) return m_impl->done(Err::BadParameters, std::string(k.name) + " is a unique key");
  std::vector<int> all(m_decl.keys.size());
  for (size_t k = 0; k < all.size(); ++k) all[k] = static_cast<int>(k);
  std::string why;
  Err err = m_impl->drv().deferKeys(all, why);
  // Records added in bulk, and the sort of each key when they are built: past the cache, pages
  // go to the WAL (uncommitted) and sorts to sealed temporary files, so the memory stays the same
  // whatever the number of records.
  if (detail::Storage* s = m_impl->drv().storage(); err == Err::None && s)
    err = s->boundCache(detail::bulkCacheKib(), &why);
  return m_impl->done(err, why);
}

Err File::deferKeys(std::span<const Key> keys) {
  std::lock_guard lock(detail::fileLock());
  if (!m_impl->isOpen) return m_impl->done(Err::NotOpen);
  std::vector<int> indexes;
  for (const Key& k : keys) {
    // The whole list is checked before the backend is called, so a wrong key anywhere in it leaves
    // the others as they are.
    if (k.file() != this || k.index() >= keyCount()) return m_impl->done(Err::BadParameters, "not a key of this file");
    if (m_decl.keys[static_cast<size_t>(k.index())].unique)
      return m_impl->done(Err::BadParameters, std::string(m_decl.keys[static_cast<size_t>(k.index())].name) + " is a unique key");
    indexes.push_back(k.index());
  }
  // An empty list is a success with nothing to do, and the work beside the window is not begun for
  // it.
  if (indexes.empty()) return m_impl->done(Err::None);
  std::string detail;
  Err err;
  {
    // A key of a large file gives its pages back one by one (a third of a second at a million
    // records): the windows switch meanwhile, as while keys are built.
    const WorkingApart apart;
    if (auto seam = g_keyBuildSeam.load()) seam();
    err = m_impl->drv().deferKeys(indexes, detail);
  }
  return m_impl->done(err, detail);
}

Err File::boundCache(int kib) {
  std::lock_guard lock(detail::fileLock());
  if (!m_impl->isOpen) return m_impl->done(Err::NotOpen);
  detail::Storage* s = m_impl->drv().storage();
  // A file without a Storage has no cache to bound, which counts as done and not as an error. The
  // calls below treat such a file the same way.
  if (!s) return m_impl->done(Err::None);
  std::string detail;
  return m_impl->done(s->boundCache(kib, &detail), detail);
}

Err File::writeAhead() {
  std::lock_guard lock(detail::fileLock());
  if (!m_impl->isOpen) return m_impl->done(Err::NotOpen);
  detail::Storage* s = m_impl->drv().storage();
  if (!s) return m_impl->done(Err::None);
  std::string detail;
  return m_impl->done(s->writeAhead(&detail), detail);
}

Err keepChangesCached(File& file) {
  std::lock_guard lock(detail::fileLock());
  File::Impl& impl = file.impl();
  if (!impl.isOpen) return impl.done(Err::NotOpen);
  detail::Storage* s = impl.drv().storage();
  if (!s) return impl.done(Err::None);
  std::string detail;
  return impl.done(s->keepChangesCached(&detail), detail);
}

Err writeAheadUntil(File& file, std::chrono::steady_clock::time_point until, bool& left) {
  std::lock_guard lock(detail::fileLock());
  // Set before the checks, so a closed file or one without a Storage leaves it at false: nothing
  // remains to be called for again.
  left = false;
  File::Impl& impl = file.impl();
  if (!impl.isOpen) return impl.done(Err::NotOpen);
  detail::Storage* s = impl.drv().storage();
  if (!s) return impl.done(Err::None);
  std::string detail;
  return impl.done(s->writeAheadUntil(until, left, &detail), detail);
}

Err syncWrittenAheadUntil(File& file, std::chrono::steady_clock::time_point until, bool& left) {
  std::lock_guard lock(detail::fileLock());
  left = false;
  File::Impl& impl = file.impl();
  if (!impl.isOpen) return impl.done(Err::NotOpen);
  detail::Storage* s = impl.drv().storage();
  if (!s) return impl.done(Err::None);
  return impl.done(s->syncWalUntil(until, left));
}

void releaseCache(File& file) {
  std::lock_guard lock(detail::fileLock());
  File::Impl& impl = file.impl();
  if (!impl.isOpen) return;
  if (detail::Storage* s = impl.drv().storage()) s->releaseMemory();
}

// The bound is in KiB and `bytes` is not, hence the factor. With a bound of 1024 KiB, 5,000,000
// bytes are cut to 1,048,576, while 300,000 stay as they are. Zero or less does nothing.
void warmBulkCache(int64_t bytes) {
  const int64_t bound = int64_t{detail::bulkCacheKib()} * 1024;
  if (bytes > 0) detail::pageMemoryWarm(static_cast<size_t>(std::min(bytes, bound)));
}

void emptyJournalOnceCopied(File& file) {
  std::lock_guard lock(detail::fileLock());
  File::Impl& impl = file.impl();
  if (!impl.isOpen) return;
  if (detail::Storage* s = impl.drv().storage()) s->emptyWalOnceCopied();
}

int releaseQuietCaches() {
  std::lock_guard lock(detail::fileLock());
  return detail::Storage::releaseQuietCaches();
}

Err File::buildDeferredKeys() {
  std::lock_guard lock(detail::fileLock());
  if (!m_impl->isOpen) return m_impl->done(Err::NotOpen);
  std::string detail;
  Err err;
  {
    // Lives for the build alone. At the end of the block it waits for the switches begun beside
    // it, while the file lock is still held.
    const WorkingApart apart;
    if (auto seam = g_keyBuildSeam.load()) seam();
    err = m_impl->drv().buildDeferredKeys(detail);
  }
  return m_impl->done(err, detail);
}

Err File::put() {
  std::lock_guard lock(detail::fileLock());
  if (!m_impl->isOpen) return m_impl->done(Err::NotOpen);
  if (m_impl->current == 0) return m_impl->done(Err::NotAvailable);
  std::string detail;
  // Checked before anything is written. On Changed the buffer, the current record and the watch
  // stay as they are, so the caller can merge and call put again.
  if (Err err = m_impl->checkWatch(m_impl->current, detail); err != Err::None) return m_impl->done(err, detail);
  detail::Backend& b = m_impl->drv();
  // Taken before the write, because the write itself moves the generation and the answer would
  // then be false for every batch.
  const bool aheadFresh = m_impl->aheadGeneration == b.generation();
  // A record read since nothing else can have changed it: only what the buffer changes of it is
  // written, and the keys over none of that are left as they are.
  Err err = m_impl->lastReadCurrent() ? b.updateChanged(m_impl->current, m_impl->lastRead, detail)
                                      : b.update(m_impl->current, detail);
  // The watch has done its work, and lastRead no longer shows what is stored.
  if (err == Err::None) m_impl->endWatch(m_impl->current);
  // The records read ahead lie after the one written, which is the only one changed: they stay
  // valid when nothing else was written since they were read and the record keeps its place
  // in the sequence. A loop that reads and writes each record in turn then reads in batches.
  if (err == Err::None && aheadFresh && m_impl->keepsPlace()) m_impl->aheadGeneration = b.generation();
  return m_impl->done(err, detail);
}

Err File::deleteRecord() {
  std::lock_guard lock(detail::fileLock());
  if (!m_impl->isOpen) return m_impl->done(Err::NotOpen);
  if (m_impl->current == 0) return m_impl->done(Err::NotAvailable);
  std::string detail;
  // Kept apart because `current` is cleared before endWatch needs the id.
  int64_t rid = m_impl->current;
  // No watch is compared here: a delete goes ahead even if the record was changed after it was
  // read. The anchor stays, so a later next goes on from the deleted record's place.
  Err err = m_impl->drv().erase(rid, detail);
  if (err == Err::None) {
    m_impl->current = 0;
    m_impl->endWatch(rid);
  }
  return m_impl->done(err, detail);
}

Err File::putAt(int64_t position) {
  std::lock_guard lock(detail::fileLock());
  if (!m_impl->isOpen) return m_impl->done(Err::NotOpen);
  std::string detail;
  if (Err err = m_impl->checkWatch(position, detail); err != Err::None) return m_impl->done(err, detail);
  // Writes the whole buffer and not just the edited fields, since the record at `position` need
  // not be the one read last.
  Err err = m_impl->drv().update(position, detail);
  if (err == Err::None) {
    m_impl->current = position;
    m_impl->endWatch(position);
  }
  return m_impl->done(err, detail);
}

Err File::deleteAt(int64_t position) {
  std::lock_guard lock(detail::fileLock());
  if (!m_impl->isOpen) return m_impl->done(Err::NotOpen);
  std::string detail;
  Err err = m_impl->drv().erase(position, detail);
  // Deleting another record leaves the current one usable.
  if (err == Err::None && m_impl->current == position) m_impl->current = 0;
  return m_impl->done(err, detail);
}

Err File::watch() {
  std::lock_guard lock(detail::fileLock());
  if (!m_impl->isOpen) return m_impl->done(Err::NotOpen);
  if (m_impl->current == 0) return m_impl->done(Err::NotAvailable);
  // Starts from the image this thread read and not from the file. A change stored between the read
  // and this call is thus noticed by the next put.
  if (m_impl->lastRid == m_impl->current) {
    m_impl->watchRid = m_impl->current;
    m_impl->watched = m_impl->lastRead;
    return m_impl->done(Err::None);
  }
  // Reached when lastRead is of another record or was dropped, for example after a put. What is
  // stored now is then the best starting point.
  return watchStoredLocked();
}

Err File::watchStored() {
  std::lock_guard lock(detail::fileLock());
  return watchStoredLocked();
}

// Expects the file lock to be held by the caller. If the reading fails, an earlier watch stays as
// it was.
Err File::watchStoredLocked() {
  if (!m_impl->isOpen) return m_impl->done(Err::NotOpen);
  if (m_impl->current == 0) return m_impl->done(Err::NotAvailable);
  std::string detail;
  Row row;
  if (Err err = m_impl->drv().getByRid(m_impl->current, row, detail); err != Err::None)
    return m_impl->done(err == Err::NotFound ? Err::NotAvailable : err, detail);
  m_impl->watchRid = m_impl->current;
  m_impl->watched = std::move(row.image);
  return m_impl->done(Err::None);
}

void File::unwatch() {
  std::lock_guard lock(detail::fileLock());
  // Also forgets lastRead when it is the same record, so a watch begun afterwards starts from the
  // stored version.
  m_impl->endWatch(m_impl->watchRid);
}

bool File::watching() const {
  std::lock_guard lock(detail::fileLock());
  return m_impl->watchRid != 0;
}

// Merges three versions: the one watched, the stored one and the buffer. With phone 1 and city A
// watched, phone 2 in the buffer and city B stored, the buffer ends with phone 2 and city B, and
// `clash` stays empty. Nothing is written to the file; a put has to follow.
Err File::mergeWatched(const std::vector<std::string>& keepStored, std::vector<std::string>& clash) {
  std::lock_guard lock(detail::fileLock());
  clash.clear();
  if (!m_impl->isOpen) return m_impl->done(Err::NotOpen);
  const int64_t rid = m_impl->watchRid;
  if (rid == 0) return m_impl->done(Err::NotAvailable);
  std::string detail;
  Row row;
  if (Err err = m_impl->drv().getByRid(rid, row, detail); err != Err::None)
    return m_impl->done(err == Err::NotFound ? Err::NotAvailable : err, detail);
  const RecordImage mine = saveBuffer();
  const RecordImage& base = m_impl->watched;
  // Starting from the stored version brings in the changes made elsewhere without further work;
  // the loops then lay the user's own changes over it.
  RecordImage merged = row.image;
  auto kept = [&](std::string_view field) {
    return std::find(keepStored.begin(), keepStored.end(), field) != keepStored.end();
  };
  // Images of different length cannot be compared field by field, so this counts as a change that
  // cannot be merged.
  if (mine.bytes.size() != base.bytes.size() || merged.bytes.size() != base.bytes.size())
    return m_impl->done(Err::Changed, "the record was changed after it was read");
  for (const rt::FieldDesc& f : record().fields) {
    if (f.type == rt::FieldType::Memo || f.type == rt::FieldType::Blob) continue;
    const size_t at = f.memberOffset, span = static_cast<size_t>(f.width) * static_cast<size_t>(f.dim);
    const bool mineChanged = mine.bytes.compare(at, span, base.bytes, at, span) != 0;
    if (!mineChanged) continue;
    const bool theirsChanged = merged.bytes.compare(at, span, base.bytes, at, span) != 0;
    // Where both sides changed a field named in keepStored, the stored value stays and no clash is
    // told. A field the user alone changed is taken over even if it is named there.
    if (theirsChanged && kept(f.name)) continue;
    // A clash needs two different results. With 5 watched, 7 on both sides is none; 7 here and 8
    // stored is one, and 7 still goes into the buffer. The comparison has to come before the
    // replace, which overwrites the stored value.
    if (theirsChanged && merged.bytes.compare(at, span, mine.bytes, at, span) != 0) clash.emplace_back(f.name);
    merged.bytes.replace(at, span, mine.bytes, at, span);
  }
  for (size_t m = 0; m < m_impl->memos.size() && m < mine.memos.size() && m < base.memos.size() &&
                     m < merged.memos.size();
       ++m) {
    // The memos follow the same rules as the fields, by slot index and up to the shortest of the
    // lists.
    if (mine.memos[m] == base.memos[m]) continue;
    const bool theirsChanged = merged.memos[m] != base.memos[m];
    if (theirsChanged && kept(m_impl->memos[m].name)) continue;
    if (theirsChanged && merged.memos[m] != mine.memos[m]) clash.emplace_back(m_impl->memos[m].name);
    merged.memos[m] = mine.memos[m];
  }
  restoreBuffer(merged);
  // The version just merged becomes the one watched, so a put passes unless the record is changed
  // yet again. This comes after the loops because `base` refers to the same image.
  m_impl->watched = std::move(row.image);
  return m_impl->done(Err::None);
}

// Reads a record without touching the buffer, the current record or the sequence. `image` keeps
// its old content when the reading fails.
Err File::readAt(int64_t position, RecordImage& image) {
  std::lock_guard lock(detail::fileLock());
  if (!m_impl->isOpen) return m_impl->done(Err::NotOpen);
  std::string detail;
  Row row;
  Err err = m_impl->drv().getByRid(position, row, detail);
  if (err == Err::None) image = std::move(row.image);
  return m_impl->done(err, detail);
}

int64_t File::records() { return counted(false); }

int64_t File::estimatedRecords() { return counted(true); }

// Gives -1 on an error, which is then set in the runtime, so 0 can only mean a count of none.
int64_t File::counted(bool estimate) {
  std::lock_guard lock(detail::fileLock());
  if (!m_impl->isOpen) {
    m_impl->done(Err::NotOpen);
    return -1;
  }
  std::string detail;
  int64_t n = 0;
  if (Err err = estimate ? m_impl->drv().estimateCount(n, detail) : m_impl->drv().count(n, detail); err != Err::None) {
    m_impl->done(err, detail);
    return -1;
  }
  m_impl->done(Err::None);
  return n;
}

void File::clear(int how) {
  std::lock_guard lock(detail::fileLock());
  m_impl->clearBuffer(how);
}

// Fills the buffer with blanks and zeros for `how` 0, with the lowest values below 0 and the
// highest above, the two ends being useful as the start of a key's sequence. Neither the current
// record nor the sequence changes.
void File::Impl::clearBuffer(int how) {
  const FileDecl& m_decl = self.m_decl;
  char* base = static_cast<char*>(m_decl.buffer);
  for (const rt::FieldDesc& f : m_decl.record->fields) {
    for (int e = 0; e < f.dim; ++e) {
      // The address of one array element: with an offset of 8 and a width of 4, element 2 lies at
      // byte 16.
      char* p = base + f.memberOffset + static_cast<size_t>(e) * f.width;
      // Zero is all zero bytes in each numeric type: written as such (a record is cleared for
      // every one an import stores).
      if (how == 0) {
        // The `continue` in these cases goes on to the next element and passes by the second
        // switch. Types not listed here leave by `break` and are handled there.
        switch (f.type) {
          case rt::FieldType::Byte: *reinterpret_cast<uint8_t*>(p) = 0; continue;
          case rt::FieldType::Short:
          case rt::FieldType::UShort: std::memset(p, 0, sizeof(int16_t)); continue;
          case rt::FieldType::Long:
          case rt::FieldType::ULong:
          case rt::FieldType::Date:
          case rt::FieldType::Time: std::memset(p, 0, sizeof(int32_t)); continue;
          default: break;
        }
      }
      switch (f.type) {
        case rt::FieldType::String: std::memset(p, how == 0 ? ' ' : how < 0 ? '\0' : '\xFF', f.width); break;
        case rt::FieldType::CString:
          std::memset(p, how > 0 ? '\xFF' : '\0', f.width);
          // The last byte stays zero so that the text ends within the field: a width of 10 gives
          // nine bytes of 0xFF and the terminator.
          if (how > 0) p[f.width - 1] = '\0';
          break;
        case rt::FieldType::Memo:
        // The member is a live string object, so it is emptied by its own method. Filling its
        // bytes would destroy it.
        case rt::FieldType::Blob: reinterpret_cast<std::string*>(p)->clear(); break;
        case rt::FieldType::Real:
        case rt::FieldType::Decimal:
        // These types take the full range of a double as their ends.
        case rt::FieldType::SReal: rt::setFieldNumber(base, f, how == 0 ? 0 : how < 0 ? -DBL_MAX : DBL_MAX, e); break;
        default: rt::setFieldNumber(base, f, how == 0 ? 0 : how < 0 ? -1e300 : 1e300, e); break;  // clamped
      }
    }
  }
  // The memos declared apart from the record are not among its fields. They become empty whatever
  // `how` is.
  for (const MemoDecl& m : m_decl.memos) m.value->clear();
}

namespace detail {

Err highestNumber(File& file, Key key, double& value) {
  std::lock_guard lock(fileLock());
  if (!file.isOpen()) return Err::NotOpen;
  std::string detail;
  Err err = file.impl().drv().highestNumber(key.index(), value, detail);
  // Sets the runtime's error on success too, which clears an earlier one. Several of the functions
  // below leave it alone unless something failed.
  rt::setError(err, err == Err::None ? std::string() : file.name(), detail);
  return err;
}

Err noteReservation(File& file, int64_t rid, bool reserved) {
  std::lock_guard lock(fileLock());
  if (!file.isOpen()) return Err::NotOpen;
  std::string detail;
  Err err = file.impl().drv().noteReservation(rid, reserved, detail);
  if (err != Err::None) rt::setError(err, file.name(), detail);
  return err;
}

std::vector<int64_t> abandonedReservations(File& file) {
  std::lock_guard lock(fileLock());
  return file.isOpen() ? file.impl().drv().abandonedReservations() : std::vector<int64_t>();
}

// Unlike File::duplicate, this asks about a key whether or not it is unique, and the caller names
// the row to leave out.
bool duplicateAny(File& file, Key key, int64_t besides) {
  std::lock_guard lock(fileLock());
  return file.isOpen() && file.impl().drv().duplicate(key.index(), besides);
}

// Does not ask whether the file is open, and neither does encodeKeyOf.
std::string encodeKeyPrefixOf(File& file, Key key, const void* buffer, size_t parts) {
  std::lock_guard lock(fileLock());
  return file.impl().drv().encodeKeyPrefix(key.index(), buffer, parts);
}

Err countKeyRange(File& file, Key key, const std::string* low, const std::string* high, int64_t& n) {
  std::lock_guard lock(fileLock());
  if (!file.isOpen()) return Err::NotOpen;
  std::string detail;
  // The error is returned without being set in the runtime, so the one the program saw last stays.
  return file.impl().drv().countKeys(key.index(), low, high, n, detail);
}

Err sortedRows(File& file, const std::vector<Backend::SortColumn>& columns, const Backend::KeyRange& within,
               const Anchor& from, bool forward, int limit, std::vector<Row>& out) {
  std::lock_guard lock(fileLock());
  if (!file.isOpen()) return Err::NotOpen;
  std::string detail;
  Err err = file.impl().drv().sortedScan(columns, within, from, forward, limit, out, detail);
  // NotSupported is an answer and not a failure: the caller can read the rows in another way, and
  // the runtime's error stays as it was.
  if (err != Err::None && err != Err::NotSupported) rt::setError(err, file.name(), detail);
  return err;
}

Err sortedPlace(File& file, const std::vector<Backend::SortColumn>& columns, const Backend::KeyRange& within,
                int64_t rid, std::string& key, int64_t& before) {
  std::lock_guard lock(fileLock());
  if (!file.isOpen()) return Err::NotOpen;
  std::string detail;
  Err err = file.impl().drv().sortedPlace(columns, within, rid, key, before, detail);
  // NotFound is an ordinary answer here as well, namely that the record has no place in these
  // rows.
  if (err != Err::None && err != Err::NotSupported && err != Err::NotFound) rt::setError(err, file.name(), detail);
  return err;
}

Err sortedAround(File& file, const std::vector<Backend::SortColumn>& columns, const Backend::KeyRange& within,
                 int64_t rid, int limit, std::string& key, int64_t& before, std::vector<Row>& ahead,
                 std::vector<Row>& behind) {
  std::lock_guard lock(fileLock());
  if (!file.isOpen()) return Err::NotOpen;
  std::string detail;
  Err err = file.impl().drv().sortedAround(columns, within, rid, limit, key, before, ahead, behind, detail);
  if (err != Err::None && err != Err::NotSupported && err != Err::NotFound) rt::setError(err, file.name(), detail);
  return err;
}

Err readRows(File& file, const std::vector<int64_t>& rids, std::vector<Row>& out) {
  std::lock_guard lock(fileLock());
  if (!file.isOpen()) return Err::NotOpen;
  std::string detail;
  Err err = file.impl().drv().readRows(rids, out, detail);
  if (err != Err::None) rt::setError(err, file.name(), detail);
  return err;
}

// Keeps the order, the anchor and the current record. The batch read ahead and the record buffer
// are not part of it; whoever needs the buffer back has to save it separately.
CursorState saveCursor(File& file) {
  std::lock_guard lock(fileLock());
  File::Impl& i = file.impl();
  return CursorState{i.order, i.anchor, i.current};
}

void restoreCursor(File& file, const CursorState& state) {
  std::lock_guard lock(fileLock());
  File::Impl& i = file.impl();
  // Drops the batch, so the next step scans again from the restored anchor. resetSequence leaves
  // `current` alone, so it is set on its own.
  i.resetSequence(state.order, state.anchor);
  i.current = state.current;
}

std::string encodeKeyOf(File& file, Key key, const void* buffer) {
  std::lock_guard lock(fileLock());
  return file.impl().drv().encodeKey(key.index(), buffer);
}

// Lists the record's own memo members first and the separately declared ones after them. Images
// and park rely on this order. Of the two pointers at the end of a slot one is set: the field for
// a member, the value for a declared memo.
std::vector<MemoSlot> memoSlots(const FileDecl& decl) {
  std::vector<MemoSlot> out;
  if (decl.record)
    for (const rt::FieldDesc& f : decl.record->fields)
      if (f.type == rt::FieldType::Memo || f.type == rt::FieldType::Blob)
        out.push_back({f.name, f.width, f.type == rt::FieldType::Blob, &f, nullptr});
  for (const MemoDecl& m : decl.memos) out.push_back({m.name, m.size, m.isBlob, nullptr, m.value});
  return out;
}

void copyFields(const rt::RecordDesc& record, void* dst, const void* src) {
  for (const rt::FieldDesc& f : record.fields) {
    // A memo member is a string object. Copying its bytes would leave two objects that own the
    // same text, so callers move or assign these apart.
    if (f.type == rt::FieldType::Memo || f.type == rt::FieldType::Blob) continue;
    std::memcpy(static_cast<char*>(dst) + f.memberOffset, static_cast<const char*>(src) + f.memberOffset,
                static_cast<size_t>(f.width) * f.dim);
  }
}

}  // namespace detail

Err File::hold() {
  std::lock_guard lock(detail::fileLock());
  if (!m_impl->isOpen) return m_impl->done(Err::NotOpen);
  // Earlier holds are given up before a new one is asked for. The new one is taken by the next
  // read, in holdIfAsked.
  m_impl->drv().releaseHolds();
  m_impl->holdNext = true;
  return m_impl->done(Err::None);
}

void File::release() {
  std::lock_guard lock(detail::fileLock());
  // Withdraws a HOLD that no read has used yet, also on a closed file.
  m_impl->holdNext = false;
  if (m_impl->isOpen) m_impl->drv().releaseHolds();
}

int64_t File::position() const {
  std::lock_guard lock(detail::fileLock());
  return m_impl->current;
}

bool File::duplicate(Key key) {
  std::lock_guard lock(detail::fileLock());
  // The file and the index are tested before decl() uses the index. A key that is not unique
  // cannot be violated and gives false.
  if (!m_impl->isOpen || key.file() != this || key.index() >= keyCount() || !key.decl().unique) return false;
  // The current record is left out, so a record being changed is not reported as a duplicate of
  // itself.
  return m_impl->drv().duplicate(key.index(), m_impl->current);
}

bool File::duplicate() {
  // Takes the lock key by key and stops at the first unique key that would be violated.
  for (int k = 0; k < keyCount(); ++k)
    if (m_decl.keys[static_cast<size_t>(k)].unique && duplicate(Key(this, k))) return true;
  return false;
}

std::string File::send(std::string_view option) {
  std::lock_guard lock(detail::fileLock());
  std::string o = rt::UPPER(option);
  // Case and blanks do not matter: "recover = 1" is read as "RECOVER=1". An option not known here
  // does nothing and gives an empty string.
  o.erase(std::remove(o.begin(), o.end(), ' '), o.end());
  // held() takes the file lock again on the same thread, so that lock has to be one that allows
  // it.
  if (o == "HELD") return held() ? "ON" : "OFF";
  if (o == "RECOVER=1") m_impl->recover = true;
  if (o == "RECOVER=0") m_impl->recover = false;
  return {};
}

bool File::held() {
  std::lock_guard lock(detail::fileLock());
  return m_impl->isOpen && m_impl->current != 0 && m_impl->drv().isHeld(m_impl->current);
}

Err File::pack() {
  std::lock_guard lock(detail::fileLock());
  if (!m_impl->isOpen) return m_impl->done(Err::NotOpen);
  std::string detail;
  return m_impl->done(m_impl->drv().pack(detail), detail);
}

Err File::build(const std::function<void(std::string_view)>& onKey) {
  std::lock_guard lock(detail::fileLock());
  if (!m_impl->isOpen) return m_impl->done(Err::NotOpen);
  std::string detail;
  // `onKey` is passed to the backend within the file lock, so it should be quick and must not wait
  // for a thread that needs the lock.
  return m_impl->done(m_impl->drv().build(onKey, detail), detail);
}

RecordImage File::saveBuffer() const {
  RecordImage image;
  // Copies the bytes of memo members too, but they mean nothing in the image: the texts are in
  // `memos`, and copyFields passes over those bytes on the way back.
  image.bytes.assign(static_cast<const char*>(m_decl.buffer), m_decl.bufferSize);
  for (const detail::MemoSlot& m : m_impl->memos) image.memos.push_back(m.ref(m_decl.buffer));
  return image;
}

void File::restoreBuffer(const RecordImage& image) {
  // An image of another length belongs to another record layout. It is ignored without an error
  // and the buffer stays as it was.
  if (image.bytes.size() != m_decl.bufferSize) return;
  detail::copyFields(*m_decl.record, m_decl.buffer, image.bytes.data());
  for (size_t m = 0; m < m_impl->memos.size() && m < image.memos.size(); ++m)
    m_impl->memos[m].ref(m_decl.buffer) = image.memos[m];
}

// ---- transactions ----

namespace detail {

std::shared_ptr<Storage> storageOf(File& file) {
  if (!file.isOpen() || file.decl().driver != Driver::Tps) return nullptr;
  Storage* s = file.impl().drv().storage();
  // Looked up by path to get shared ownership, so the Storage outlives a close of the file while a
  // scope still uses it.
  return s ? Storage::find(s->path()) : nullptr;
}

// A scope left without a finish undoes its writes. After a finish the lists are empty and this
// does nothing.
WriteScope::~WriteScope() { (void)finish(false); }

Err WriteScope::begin(const std::vector<File*>& files, int timeoutMs, std::string* detail, Savepoints savepoints) {
  m_timeoutMs = timeoutMs;
  m_savepoints = savepoints;
  for (File* f : files) {
    // If one file cannot join, the transactions begun for those before it are undone, so the
    // caller gets all of them or none.
    if (Err err = join(*f, detail); err != Err::None) {
      (void)finish(false);
      return err;
    }
  }
  return Err::None;
}

Err WriteScope::join(File& file, std::string* detail) {
  std::shared_ptr<Storage> s = storageOf(file);
  // An open file without a Storage, such as a text file, is accepted but takes no part: its writes
  // are not undone by a rollback.
  if (!s) return file.isOpen() ? Err::None : Err::NotOpen;
  // Files in the same storage file share one Storage, which is begun once however many of them
  // join.
  for (const auto* list : {&m_storages, &m_deferred})
    for (const auto& have : *list)
      if (have == s) return Err::None;
  // Inside an outer transaction the savepoint is put off until beforeWrite finds that it is
  // needed.
  if (m_savepoints == Savepoints::WhenNeeded && s->depth() > 0) {
    // The transaction's own checks come at the write.
    m_deferred.push_back(std::move(s));
    return Err::None;
  }
  // Begins a transaction when none is open on this Storage, otherwise a savepoint within it.
  if (Err err = s->begin(m_timeoutMs, detail); err != Err::None) return err;
  m_storages.push_back(std::move(s));
  return Err::None;
}

Err WriteScope::beforeWrite(bool last, std::string* detail) {
  // The scope's last write needs no savepoint: nothing comes after it whose failure would have to
  // undo it. A scope with a single write thus does without one.
  if (last) return Err::None;
  while (!m_deferred.empty()) {
    // A Storage leaves m_deferred only after its savepoint was set, so after a failure it is still
    // listed there.
    if (Err err = m_deferred.front()->begin(m_timeoutMs, detail); err != Err::None) return err;
    m_storages.push_back(std::move(m_deferred.front()));
    m_deferred.erase(m_deferred.begin());
  }
  return Err::None;
}

// Ends what the scope began, kept with `commit` and undone without. The first error is returned,
// and from then on the rest is undone instead of kept.
Err WriteScope::finish(bool commit, std::string* detail) {
  Err result = Err::None;
  // Savepoints inside an outer transaction first; the transactions this scope began end
  // together, in reverse order of joining.
  std::vector<std::shared_ptr<Storage>> outermost;
  for (auto it = m_storages.rbegin(); it != m_storages.rend(); ++it) {
    // Depth 1 means that this scope began the transaction itself. These are gathered and ended in
    // one go below; deeper ones are savepoints whose outer transaction goes on.
    if ((*it)->depth() == 1) {
      outermost.push_back(*it);
      continue;
    }
    Err err = (*it)->end(commit && result == Err::None, detail);
    if (err != Err::None && result == Err::None) result = err;
    (*it)->touchAll();
  }
  if (!outermost.empty()) {
    Err err = Err::None;
    if (commit && result == Err::None) {
      // The transactions of several storage files go to one call, so that they are not committed
      // one by one with a failure in between.
      err = commitTogether(outermost, detail);
    } else {
      for (const auto& s : outermost) (void)s->end(false);
    }
    if (err != Err::None && result == Err::None) result = err;
    for (const auto& s : outermost) s->touchAll();
  }
  // A failed write without a savepoint may have taken the whole transaction with it.
  if (!commit)
    for (const auto& s : m_deferred) s->touchAll();
  // With both lists empty, a second finish, such as the destructor's, finds nothing to do.
  m_storages.clear();
  m_deferred.clear();
  return result;
}

}  // namespace detail

namespace {

struct LogoutState {
  std::unique_ptr<detail::WriteScope> scope;
  // Whether `scope` is set, read without the file lock: a thread that only asks must not wait
  // for a long operation of another (a pass's keys being built) to end.
  std::atomic<bool> open{false};
  // The logical thread that began it (the window whose change it is).
  std::atomic<int> thread{0};
  // The first transaction gets 1, so 0 is free to mean none in logoutSerial and logoutUndone.
  uint64_t serial = 0;                // of the active one (or the last)
  std::vector<uint64_t> undoneSerials;  // those whose writes were undone: a rollback is rare
  std::vector<std::function<void()>> redos;  // the active one's (redoIfUndone)
  std::vector<std::function<void()>> due;    // an undone one's, not run yet
};
LogoutState& logoutState() {
  static auto* s = new LogoutState;  // outlives the files declared as globals
  return *s;
}

}  // namespace

Err LOGOUT(int timeoutSeconds, std::initializer_list<File*> files) {
  return LOGOUT(timeoutSeconds, std::vector<File*>(files));
}

Err LOGOUT(int timeoutSeconds, const std::vector<File*>& files) {
  std::lock_guard lock(detail::fileLock());
  LogoutState& st = logoutState();
  // There is one transaction for the whole process, whichever logical thread asks for it.
  if (st.scope) {
    rt::setError(Err::LogoutActive);
    return Err::LogoutActive;
  }
  // The files are checked before the scope begins, so a closed one is reported by its own name and
  // nothing has to be undone.
  for (File* f : files) {
    if (!f->isOpen()) {
      rt::setError(Err::NotOpen, f->name());
      return Err::NotOpen;
    }
  }
  auto scope = std::make_unique<detail::WriteScope>();
  std::string detail;
  // Seconds become milliseconds, and a negative timeout counts as zero: 3 gives 3000, -1 gives 0.
  Err err = scope->begin(files, std::max(0, timeoutSeconds) * 1000, &detail);
  if (err != Err::None) {
    rt::setError(err, files.empty() ? std::string() : files.front()->name(), detail);
    return err;
  }
  st.scope = std::move(scope);
  st.thread = rt::residentThread();
  ++st.serial;
  // Set after `thread`, because other threads read the two without the lock: whoever sees `open`
  // already finds the owner.
  st.open = true;
  rt::setError(Err::None);
  return Err::None;
}

namespace {

// Ends the thread's transaction: its writes kept (`commit`) or undone.
Err endLogout(bool commit) {
  std::lock_guard lock(detail::fileLock());
  LogoutState& st = logoutState();
  if (!st.scope) {
    rt::setError(Err::NoLogout);
    return Err::NoLogout;
  }
  std::string detail;
  Err err = st.scope->finish(commit, &detail);
  // A COMMIT that failed counts as undone as well, so its redos become due just like after a
  // ROLLBACK.
  if (!commit || err != Err::None) {
    st.undoneSerials.push_back(st.serial);
    for (auto& redo : st.redos) st.due.push_back(std::move(redo));
  }
  // After a successful commit the redos are dropped here unused; otherwise they have already moved
  // to `due`.
  st.redos.clear();
  st.scope.reset();
  // Cleared before `thread`. A reader in between can find it open with thread 0, which
  // loggedOutByOther takes into account.
  st.open = false;
  st.thread = 0;
  rt::setError(err, {}, detail);
  return err;
}

}  // namespace

Err COMMIT() {
  const Err err = endLogout(true);
  // Outside endLogout and its lock, since a redo may begin work on files of its own.
  runRedosDue();
  return err;
}

// A COMMIT beside which the windows can switch. It does not run the redos: after a failure they
// stay due until runRedosDue is called.
Err commitBeside() {
  std::lock_guard lock(detail::fileLock());
  const WorkingApart apart;
  return endLogout(true);
}

Err ROLLBACK() {
  const Err err = endLogout(false);
  runRedosDue();
  return err;
}

void redoIfUndone(std::function<void()> redo) {
  std::lock_guard lock(detail::fileLock());
  LogoutState& st = logoutState();
  // Without an active transaction there is nothing that could be undone, so `redo` is dropped; an
  // empty function is dropped too.
  if (st.scope && redo) st.redos.push_back(std::move(redo));
}

void runRedosDue() {
  for (;;) {
    std::function<void()> redo;
    {
      std::lock_guard lock(detail::fileLock());
      LogoutState& st = logoutState();
      // Asked again in each round. If a redo leaves a transaction of its own open, the rest stay
      // due until that one has ended.
      if (st.scope || st.due.empty()) return;
      redo = std::move(st.due.front());
      // Taken out before it runs, so a redo that gets back here does not run itself a second time.
      st.due.erase(st.due.begin());
    }
    // Outside the lock, with the error of the ROLLBACK or COMMIT kept for its caller.
    const Err code = static_cast<Err>(rt::ERRORCODE());
    const std::string file = rt::ERRORFILE(), detail = rt::FILEERROR();
    redo();
    // The redo may have set or cleared the error through its own file work.
    rt::setError(code, file, detail);
  }
}

// Tests in steps from cheap to costly: the file exists, is not empty, can be written, can be read
// through, and can be opened. `repairable` becomes true only when the reading finds damage, not
// for a missing, empty or read-only file. `whole` is passed on to the reading and also decides
// whether the last check runs.
Err checkStorageFile(const std::string& path, const std::string& password, std::string& detail, bool& repairable,
                     bool whole) {
  std::lock_guard lock(detail::fileLock());
  repairable = false;
  std::string where = detail::resolveStorageName(path, "", true).path;
  struct stat st;
  if (::stat(where.c_str(), &st) != 0) {
    detail = where + ": no such file";
    return Err::NoFile;
  }
  if (S_ISREG(st.st_mode) && st.st_size == 0) {
    detail = where + ": the file is empty (0 bytes); it holds no data";
    return Err::FileSystem;
  }
  // Marked read-only (no write permission for anyone) counts even for a user who could write it.
  if (S_ISREG(st.st_mode) && ((st.st_mode & 0222) == 0 || ::access(where.c_str(), W_OK) != 0)) {
    // errno comes from access(), which is called only when some write bit is set. Testing the bits
    // first keeps an old errno from being taken for its answer.
    const bool mounted = (st.st_mode & 0222) != 0 && errno == EROFS;
    detail = where + (mounted ? ": the disk it is on is read-only" : ": the file is read-only for this user");
    return Err::NoAccess;
  }
  // Read through on a read-only connection first: the open of a file in rollback mode would
  // switch it to WAL, writing to a file that may be damaged before anyone chose to repair it.
  bool readThrough = false;
  // A file this process already has open is not read through here; the check at the end does that
  // on the open Storage.
  if (!detail::Storage::find(where)) {
    switch (detail::quickCheckReadOnly(where, password, detail, whole)) {
      case detail::SnapshotResult::Made: readThrough = true; break;
      case detail::SnapshotResult::Failed: repairable = true; return Err::FileSystem;
      case detail::SnapshotResult::NotDataFile: break;  // the open below says why, writing nothing
    }
  }
  std::shared_ptr<detail::Storage> s;
  if (Err err = detail::Storage::acquire(where, password, false, false, s, detail); err != Err::None) {
    // A damaged first page can look like a wrong password, so the message names both.
    if (detail.find("wrong owner password") != std::string::npos)
      detail += " (or its first page is damaged)";
    return err;
  }
  // Read through once: a second reading of every page finds nothing the first did not.
  if (readThrough || !whole) return Err::None;
  // Reached for a whole check when the reading above was passed over or could not judge the file.
  return s->quickCheck(detail, repairable);
}

// Works the key out on a thread of its own while the caller goes on; the result is not used here.
// The password is moved into the thread's function, so the caller's string may go away meanwhile.
OwnerKeyAhead::OwnerKeyAhead(std::string password)
    : m_thread([password = std::move(password)] { (void)detail::rawKey(password); }) {}

// Waits for the thread, since a std::thread destroyed while joinable ends the program.
OwnerKeyAhead::~OwnerKeyAhead() { m_thread.join(); }

namespace {

// One check runs at a time. `finding` tells three cases apart: no value while there is nothing to
// report yet, an empty string for a check that found no damage, and the text when it did. The
// mutex guards the other members.
struct BackgroundCheck {
  std::mutex mutex;
  std::thread thread;
  std::shared_ptr<detail::CheckCut> cut;
  std::optional<std::string> finding;
};

BackgroundCheck& backgroundCheck() {
  static BackgroundCheck check;
  return check;
}

}  // namespace

void startStorageCheck(const std::string& path, const std::string& password) {
  // Waits for an earlier check to end, so its thread object is free for the new one.
  stopStorageCheck();
  BackgroundCheck& b = backgroundCheck();
  auto cut = std::make_shared<detail::CheckCut>();
  std::lock_guard lock(b.mutex);
  b.cut = cut;
  b.finding.reset();
  const std::string where = detail::resolveStorageName(path, "", true).path;
  // Path, password and `cut` are captured by value, as the thread outlives this call. `b` is a
  // static object and can be referred to.
  b.thread = std::thread([&b, cut, where, password] {
    std::string detail;
    const bool damaged = detail::quickCheckReadOnly(where, password, detail, true, cut.get()) ==
                         detail::SnapshotResult::Failed;
    std::lock_guard lock(b.mutex);
    // The result counts only if this is still the current run and its `cut` is not marked done, so
    // an earlier check cannot report in place of a later one. NotDataFile is no damage and gives
    // the empty string.
    if (b.cut == cut && !cut->done) b.finding = damaged ? detail : std::string();
  });
}

std::optional<std::string> storageCheckFinding() {
  BackgroundCheck& b = backgroundCheck();
  std::lock_guard lock(b.mutex);
  std::optional<std::string> found = std::move(b.finding);
  // Moving out of an optional leaves it with a value, so it is reset by hand. A finding is thus
  // given out once.
  b.finding.reset();
  return found;
}

void stopStorageCheck() {
  BackgroundCheck& b = backgroundCheck();
  std::thread running;
  {
    std::lock_guard lock(b.mutex);
    if (b.cut) b.cut->cut();
    running = std::move(b.thread);
  }
  // Joined after the mutex is released: the checking thread takes the same mutex to store its
  // result, and both would wait forever otherwise.
  if (running.joinable()) running.join();
}

std::vector<std::string> lostStorageFiles() {
  std::lock_guard lock(detail::fileLock());
  return detail::Storage::findLost();
}

StorageCopy copyStorageFile(const std::string& path, const std::string& password, const std::string& target,
                            std::string& detail) {
  // Not under the file lock: a long copy must not hold up the process's own file work, and the
  // copy uses a connection of its own.
  switch (detail::snapshotStorage(path, password, target, 10000, detail)) {
    case detail::SnapshotResult::Made: return StorageCopy::Made;
    case detail::SnapshotResult::NotDataFile: return StorageCopy::NotDataFile;
    case detail::SnapshotResult::Failed: break;
  }
  return StorageCopy::Failed;
}

// Translates the reading's result and takes no file lock. Anything other than Made or NotDataFile
// counts as Damaged.
StorageVerdict inspectStorageFile(const std::string& path, const std::string& password, std::string& detail) {
  switch (detail::inspectReadOnly(path, password, detail)) {
    case detail::SnapshotResult::Made: return StorageVerdict::Sound;
    case detail::SnapshotResult::NotDataFile: return StorageVerdict::NotDataFile;
    case detail::SnapshotResult::Failed: break;
  }
  return StorageVerdict::Damaged;
}

bool readStorageTable(const std::string& path, const std::string& password, const std::string& table,
                      const std::vector<std::string>& columns, std::vector<std::vector<std::string>>& rows,
                      std::string& detail) {
  return detail::readTableReadOnly(path, password, table, columns, rows, detail);
}

// Reads the atomic flag alone, so it answers at once even while another thread holds the file lock
// for long.
bool isLoggedOut() { return logoutState().open.load(); }

int loggedOutThread() {
  const LogoutState& st = logoutState();
  return st.open.load() ? st.thread.load() : 0;
}

uint64_t logoutSerial() {
  std::lock_guard lock(detail::fileLock());
  const LogoutState& st = logoutState();
  // The serial stays on after a transaction has ended, so the scope decides whether it still
  // counts.
  return st.scope ? st.serial : 0;
}

bool logoutUndone(uint64_t serial) {
  std::lock_guard lock(detail::fileLock());
  const std::vector<uint64_t>& undone = logoutState().undoneSerials;
  // A caller that took its serial outside a transaction holds 0, which is not counted as undone.
  return serial != 0 && std::find(undone.begin(), undone.end(), serial) != undone.end();
}

bool loggedOutByOther() {
  if (!isLoggedOut()) return false;
  const int owner = loggedOutThread();
  // Owner 0 means that the transaction ended between the two readings, or is just ending. It
  // counts as another's, which errs on the side of waiting.
  return owner == 0 || owner != rt::residentThread();
}

void detail::setKeyBuildSeam(void (*seam)()) { g_keyBuildSeam.store(seam); }

}  // namespace ov::db
