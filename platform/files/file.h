// A data file and its keys, with the runtime's file statements.
//
// A File is the file block of one declared data file (decl.h). Its operations act on the record
// buffer that the declaration names, as the runtime's statements do: SET/NEXT/PREVIOUS read
// records into the buffer in key order or file order, GET reads by key or position, ADD/PUT/
// DELETE write the buffer. Each operation returns its error code and leaves it for ERRORCODE()/
// ERROR()/ERRORFILE()/FILEERROR() (platform/rt/err.h); rt::Err::None is success.
//
// Storage: a Tps file is a table of a SQLCipher database (one per storage file, shared by every
// table in it); text drivers read and write plain files. File order is the hidden row id (the
// order records were added in) and breaks ties between equal key values.
//
// Logical threads: each logical thread of the windows layer has its own record buffer and its own
// sequence, current record, pending HOLD and watch for every File (rt::ThreadData): the buffer
// global and the File's state are those of the resident thread, and the others' are parked until
// their thread runs again. A thread started from another begins with a copy of the starter's
// record and no sequence. OS threads: the operations serialise on one process-wide lock, so any
// OS thread may call them, but only the GUI thread switches logical threads.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/files/decl.h"
#include "platform/rt/err.h"

namespace ov::db {

class File;

// A key of a file: a cheap handle, valid as long as its File lives.
class Key {
 public:
  Key() = default;
  Key(File* file, int index) : m_file(file), m_index(index) {}
  bool isValid() const { return m_file != nullptr && m_index >= 0; }
  File* file() const { return m_file; }
  int index() const { return m_index; }
  const KeyDecl& decl() const;
  friend bool operator==(const Key&, const Key&) = default;

 private:
  File* m_file = nullptr;
  int m_index = -1;
};

// A copy of the record buffer and its memos (the class library's SaveBuffer/RestoreBuffer).
struct RecordImage {
  std::string bytes;
  std::vector<std::string> memos;
};

class File {
 public:
  explicit File(FileDecl decl);
  ~File();
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  const FileDecl& decl() const { return m_decl; }
  const char* label() const { return m_decl.label; }
  const rt::RecordDesc& record() const { return *m_decl.record; }
  void* buffer() const { return m_decl.buffer; }
  // The key named `name` ("SCH:KeyID", case ignored, prefix optional); invalid when none is.
  Key key(std::string_view name);
  Key key(int index) { return Key(this, index); }
  int keyCount() const { return static_cast<int>(m_decl.keys.size()); }
  Key primaryKey();
  // The storage name the next open uses, as declared ("RO97.ZEZ\!s").
  std::string name() const;
  // Whether that name is the declared one, the program's own: a name read from `nameFrom` (one a
  // user may have given) is found exactly as written, the declared one also in another case.
  bool hasOwnName() const;
  // The storage file on disk that the name resolves to in the current folder.
  std::string path() const;

  // OPEN: 2 when the file (or its table) does not exist, 52 when this File is already open,
  // 5 for a wrong owner password, 90 when the storage is not a data file, 47 when the stored
  // layout is newer than the declaration. A table of an older layout version is upgraded.
  [[nodiscard]] rt::Err open(int mode = kSharedReadWrite);
  // CREATE: makes the file (or its table) empty, replacing one that exists; the File stays closed.
  [[nodiscard]] rt::Err create();
  rt::Err close();
  bool isOpen() const;
  int openMode() const;
  // REMOVE: deletes the table (or the text file); the File must be closed.
  [[nodiscard]] rt::Err removeFile();

  // SET(file): file order from the first record.
  rt::Err set();
  // SET(key): key order from the first record.
  rt::Err set(Key key);
  // SET(key, key): key order from the first record whose key is at or after the key values in the
  // buffer (NEXT), or at or before them (PREVIOUS).
  rt::Err setFrom(Key key);
  // SET(file, position): file order from the record at `position` (see position()).
  rt::Err setPosition(int64_t position);
  // Read the next or previous record of the sequence into the buffer; 33 past either end.
  rt::Err next();
  rt::Err previous();

  // GET(file, key): the first record whose key equals the key values in the buffer; 35 when none.
  // GET leaves the sequence where it was.
  rt::Err get(Key key);
  // GET(file, position): the record at a position that position() gave; 35 when it is gone.
  rt::Err getPosition(int64_t position);
  // Reads the current record again (REGET); 33 when there is none.
  rt::Err reget();

  // ADD: stores the buffer as a new record; 40 when a unique key would be duplicated. The new
  // record becomes the current one.
  rt::Err add();
  // PUT: writes the buffer over the current record; 33 without one, 40 on a duplicate.
  rt::Err put();
  // DELETE: removes the current record; the sequence goes on after it. 33 without one.
  rt::Err deleteRecord();
  // PUT and DELETE of the record at `position` (one a file manager reserved), whatever record is
  // current; the record written becomes the current one.
  rt::Err putAt(int64_t position);
  rt::Err deleteAt(int64_t position);
  // WATCH: remembers the current record as this thread last read it (as it is stored now when
  // the last read was of another record; watchStored() takes it as stored now in any case). A
  // PUT of that record (put or putAt) then fails with 89 (Changed) and writes nothing when the
  // stored record differs by then: another thread, window or program changed it meanwhile. A
  // write or delete of it, unwatch() and close end the watch.
  rt::Err watch();
  rt::Err watchStored();
  void unwatch();
  bool watching() const;
  // After a PUT refused with 89: makes the buffer the record as stored now with the fields this
  // thread changed since its watch began (the buffer against the watched image) put over it, and
  // watches the stored record, so the next PUT writes the merge. `clash` gets the names of the
  // fields (and memos) both this thread and the other writer changed, to different values: the
  // buffer keeps this thread's value of those, except of the fields named in `keepStored`, whose
  // stored value stays whenever the other writer changed it.
  rt::Err mergeWatched(const std::vector<std::string>& keepStored, std::vector<std::string>& clash);
  // Reads the record at `position` into `image`, leaving the buffer and the sequence as they are.
  rt::Err readAt(int64_t position, RecordImage& image);
  // RECORDS: the number of records; -1 when the file is not open (error 37).
  int64_t records();
  // As records(), for sizing a list: kept up to date with this program's own adds and deletes
  // rather than counted afresh while no other program changes the file.
  int64_t estimatedRecords();

  // CLEAR(record): 0 blanks every field, -1 puts the lowest and 1 the highest values in
  // (for SET(key, key) from either end of a key).
  void clear(int how = 0);

  // HOLD: the next record read is held for this process until RELEASE, the next HOLD or close;
  // reading a record that another live process holds fails with 43.
  rt::Err hold();
  void release();

  // HELD: whether the current record is held by this or another live process.
  bool held();
  // PACK: gives the storage file's free space back to the disk. BUILD: rebuilds every key from
  // the records, calling `onKey` with each key's name first. Neither runs inside a LOGOUT.
  rt::Err pack();
  rt::Err build(const std::function<void(std::string_view key)>& onKey = {});

  // Bulk ADD inside a LOGOUT. deferKeys drops the keys' indexes, so each ADD stores the record
  // alone; buildDeferredKeys builds them again from all the records, sorted once, which costs a
  // fraction of keeping them record by record when many records are added to few. Meanwhile
  // reads in key order still give the right records, only slowly (each sorts the table). The
  // stored keys end up as before; a ROLLBACK brings the old indexes back by itself. Files with
  // a unique key are refused (78): their duplicates must be found at the ADD that makes them.
  // 91 outside a LOGOUT.
  rt::Err deferKeys();
  rt::Err buildDeferredKeys();
  // A change of many records that rewrites the fields of a few keys: those keys' indexes are
  // dropped (inside a LOGOUT) and buildDeferredKeys builds them again, once, at the end. The page
  // cache stays as it is. Unique keys are refused (78), as above. Called beside the window, as
  // buildDeferredKeys, the windows' switches between logical threads go on meanwhile.
  rt::Err deferKeys(std::span<const Key> keys);
  // ADD of records one after another: `next` puts each in the record buffer and answers true,
  // or false when there are no more; `added` counts the records stored. One statement stores
  // them all, rather than one each, which spares the table's numbering its write per record.
  // The current record is the last one added. A record that cannot be stored (a duplicate of a
  // unique key) ends the series with its error and the buffer still holding it: the records
  // before it stay stored, as after ADDs one at a time, and no more are asked for.
  rt::Err addSeries(const std::function<bool()>& next, int64_t& added);
  // Inside a LOGOUT: the page cache held to `kib` KiB until the transaction ends, so that a change
  // of many records writes its pages to the journal as it goes (uncommitted) rather than all of
  // them at its COMMIT, which then takes as long as any other step of the change. Outside a
  // LOGOUT, or for a file without one, nothing.
  rt::Err boundCache(int kib);
  // Inside a LOGOUT: the pages the change has written so far go to the journal now, uncommitted,
  // so that a change made in slices writes its pages slice by slice and its COMMIT is as short
  // as a slice. Outside a LOGOUT, or for a file without one, nothing.
  rt::Err writeAhead();

  // Position of the current record (its row id, or the byte offset of a text record); 0 none.
  int64_t position() const;
  // DUPLICATE(key): true when storing the buffer would duplicate `key` (a unique key) in
  // another record than the current one. DUPLICATE(): the same for any unique key.
  bool duplicate(Key key);
  bool duplicate();
  // SEND: driver options. "HELD" answers "ON" or "OFF" for the current record; "RECOVER=1" makes
  // the next reads drop any hold on the records they read ("RECOVER=0" ends it); the quick-scan,
  // build and status switches are accepted and change nothing.
  std::string send(std::string_view option);

  RecordImage saveBuffer() const;
  void restoreBuffer(const RecordImage& image);

  // How many records have been read into the buffer (NEXT, PREVIOUS, GET, REGET, by any thread
  // and any view reading through the file) since the File was made: what a look-up costs.
  int64_t recordsRead() const { return m_recordsRead.load(std::memory_order_relaxed); }

  struct Impl;
  Impl& impl() { return *m_impl; }

 private:
  rt::Err watchStoredLocked();
  int64_t counted(bool estimate);  // records() and estimatedRecords()

  FileDecl m_decl;
  std::unique_ptr<Impl> m_impl;
  std::atomic<int64_t> m_recordsRead{0};
};

// Transactions over one or more files (of one or more storage files). LOGOUT waits up to
// `timeoutSeconds` for the storages to become free and fails with 32 when they don't; 56 while
// one is active, 37 when a file is not open. COMMIT makes every change since LOGOUT permanent;
// ROLLBACK undoes it; both give 91 without an active LOGOUT.
rt::Err LOGOUT(int timeoutSeconds, std::initializer_list<File*> files);
rt::Err LOGOUT(int timeoutSeconds, const std::vector<File*>& files);
rt::Err COMMIT();
rt::Err ROLLBACK();
bool isLoggedOut();

// Whether the storage file at `path` opens as a data file with owner `password` (a file name, as
// the programs' data files name it, no table part): opened as every program opens it, without
// creating anything, and its pages read through. On failure the error code and, in `detail`, a
// text naming the file and the cause; `repairable` says whether rebuilding it from what is still
// readable can help (a damaged file, not a foreign one or a wrong password). An empty file is no
// data file. Nothing is written to a file that fails.
// With `whole` false its pages are not read through: the file opens, its key and catalogue are
// right (a check whose time does not grow with the file; startStorageCheck reads the rest).
rt::Err checkStorageFile(const std::string& path, const std::string& password, std::string& detail,
                         bool& repairable, bool whole = true);

// The key that the owner `password` gives the data files, derived on a thread of its own while
// the program goes on (starts its toolkit): a file opened with that password meanwhile waits for
// the key, later ones find it ready. The object waits for the thread when it ends.
class OwnerKeyAhead {
 public:
  explicit OwnerKeyAhead(std::string password);
  ~OwnerKeyAhead();
  OwnerKeyAhead(const OwnerKeyAhead&) = delete;
  OwnerKeyAhead& operator=(const OwnerKeyAhead&) = delete;

 private:
  std::thread m_thread;
};

// The pages of the storage file at `path` read through as checkStorageFile reads them, on a
// thread of its own with a read-only connection of its own, while the program works on the file.
// storageCheckFinding() answers once when it has ended: an empty text when the file is sound (or
// it could not be read through), else the damage, naming the file; std::nullopt before that and
// afterwards. stopStorageCheck() cuts a running check short and waits for its thread (at the end
// of the program). One check at a time: a start ends the one before.
void startStorageCheck(const std::string& path, const std::string& password);
std::optional<std::string> storageCheckFinding();
void stopStorageCheck();

// The data files of this process that another file has taken the place of (renamed over them)
// or that were deleted since they were opened, found since the last call: one text for each,
// naming the file. Writes to such a file fail from then on (error 90, the same text).
std::vector<std::string> lostStorageFiles();

// Whether the storage file at `path` is one of this layer's data files and whole, as a restore
// looks at a file before it puts it in place: opened with the owner `password` on a connection that
// writes nothing to it (a journal beside it is read as part of it), the layer's catalogue in it and
// every page read through. NotDataFile for a file that does not open so or holds no catalogue (a
// text, another program's database, an empty file, one too damaged to tell); Damaged for one of
// the layer's files whose pages are not whole.
// `detail` says why, without the file's name.
enum class StorageVerdict { Sound, NotDataFile, Damaged };
StorageVerdict inspectStorageFile(const std::string& path, const std::string& password, std::string& detail);

// The text of `columns` (stored names: the field names without their prefix) of every row of the
// table `table` (the part of a storage name after "\!") in the storage file at `path`, in file
// order, read as inspectStorageFile reads: with the owner `password`, on a connection that writes
// nothing to the file. A NULL reads as "". False, with `detail` saying why (without the file's
// name), when the file or the table cannot be read so; `rows` is then empty.
bool readStorageTable(const std::string& path, const std::string& password, const std::string& table,
                      const std::vector<std::string>& columns, std::vector<std::vector<std::string>>& rows,
                      std::string& detail);

// A copy of the storage file at `path` as one commit left it, made while other programs may be
// writing it, for a backup: `target` is created anew (mode 0600, or emptied keeping its mode when
// it is there) with the same owner `password` and holds
// every committed change up to one moment and none after it (the file's journal is part of what
// is read; a copy of the file itself beside a copy of its journal taken a moment later would not
// be one state). Made; NotDataFile when `path` does not read as a data file with that password
// (a foreign or a damaged file too: nothing is written, copy its bytes as they are); Failed with `detail` naming the file and the cause.
enum class StorageCopy { Made, NotDataFile, Failed };
StorageCopy copyStorageFile(const std::string& path, const std::string& password, const std::string& target,
                            std::string& detail);

}  // namespace ov::db
