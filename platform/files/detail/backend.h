// What a driver does for a File: the storage-specific half of the file statements.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/files/file.h"

namespace ov::db::detail {

// A memo or BLOB of a file: a Memo/Blob field of the record descriptor (a std::string member of
// the record buffer) or one declared beside the record (MemoDecl).
struct MemoSlot {
  const char* name;
  uint32_t size;
  bool isBlob;
  const rt::FieldDesc* field;  // set for a descriptor field
  std::string* value;          // set for a MemoDecl
  std::string& ref(void* buffer) const {
    return field ? *reinterpret_cast<std::string*>(static_cast<char*>(buffer) + field->memberOffset) : *value;
  }
  const std::string& ref(const void* buffer) const { return ref(const_cast<void*>(buffer)); }
};
std::vector<MemoSlot> memoSlots(const FileDecl& decl);

// Copies the values of the record's fixed fields (not its memos) from `src` to `dst`; a record
// buffer holds std::string members, so it is never copied as a whole.
void copyFields(const rt::RecordDesc& record, void* dst, const void* src);

// A record as read: its position, the encoded value of the key it was read by, its image.
struct Row {
  int64_t rid = 0;
  std::string key;
  RecordImage image;
};

// Where a sequence stands, relative to which the next or previous record is found.
struct Anchor {
  enum Kind {
    Unset,  // after SET: NEXT reads the first record, PREVIOUS the last
    Begin,  // before the first record
    End,    // after the last record
    Value,  // SET(key, key) or SET(file, position): at `key` (or at `rid` in file order), inclusive
    Row,    // on a record that was read: the records strictly after or before it
  };
  Kind kind = Unset;
  std::string key;
  int64_t rid = 0;
};

class Backend {
 public:
  virtual ~Backend() = default;
  virtual rt::Err open(int mode, std::string& detail) = 0;
  virtual rt::Err create(std::string& detail) = 0;
  virtual void close() = 0;
  virtual rt::Err removeFile(std::string& detail) = 0;
  virtual std::string path() const = 0;
  // Up to `limit` records in `order` (-1 file order, else a key index) after (or, when not
  // `forward`, before) `from`.
  virtual rt::Err scan(int order, const Anchor& from, bool forward, int limit, std::vector<Row>& out,
                       std::string& detail) = 0;
  virtual rt::Err getByKey(int key, const std::string& value, Row& out, std::string& detail) = 0;
  virtual rt::Err getByRid(int64_t rid, Row& out, std::string& detail) = 0;
  // Store the record buffer (and memos): a new record, or over the record `rid`.
  virtual rt::Err insert(int64_t& rid, std::string& detail) = 0;
  // New records one after another, as `next` puts each in the record buffer (false: no more);
  // `added` counts those stored. By default one insert each.
  virtual rt::Err insertSeries(const std::function<bool()>& next, int64_t& added, int64_t& rid, std::string& detail) {
    added = 0;
    while (next()) {
      if (rt::Err err = insert(rid, detail); err != rt::Err::None) return err;
      ++added;
    }
    return rt::Err::None;
  }
  virtual rt::Err update(int64_t rid, std::string& detail) = 0;
  // As update, for a record the file holds as `stored` (what was read of it, still current):
  // only the columns in which the buffer differs from it need be written, and the keys over
  // none of them are left alone. By default the whole record is written.
  virtual rt::Err updateChanged(int64_t rid, const RecordImage& stored, std::string& detail) {
    (void)stored;
    return update(rid, detail);
  }
  // A mark of the reads that see what the file holds but for this process's own writes (of
  // which generation() counts those of this file): nonzero and unchanged while no other program
  // can commit in between. 0 when reads give no such promise.
  virtual uint64_t readMark() const { return 0; }
  virtual rt::Err erase(int64_t rid, std::string& detail) = 0;
  virtual rt::Err count(int64_t& n, std::string& detail) = 0;
  // The number of records to size a list by: count()'s, or one kept up to date without reading
  // the file again where the driver can (see Storage::keptCount).
  virtual rt::Err estimateCount(int64_t& n, std::string& detail) { return count(n, detail); }
  // The number of records whose encoded value of `key` lies at or after `low` and before `high`
  // (either end open when not given), counted in the key's index; 80 for drivers without indexes.
  virtual rt::Err countKeys(int key, const std::string* low, const std::string* high, int64_t& n, std::string& detail) {
    (void)key, (void)low, (void)high, (void)n, (void)detail;
    return rt::Err::NotSupported;
  }
  // Up to `limit` records in the order of `columns` (numbers by value, texts as a key of those
  // components compares them, ties by row id) after (or, when not `forward`, before) `from`: an
  // Unset anchor starts at the first (or last) record, a Row anchor at the key and row id of a
  // Row this gave. Each Row holds the row id and, as its key, the record's values of the columns
  // (the driver's own form); not the record. 80 for drivers that cannot order by columns.
  // A column is a field, or a text the caller makes from the record buffer (`computed`, with
  // `field` null): the driver puts each record it sorts in the file's record buffer in turn,
  // calls it, and restores the buffer. It reads the record's fields only, not its memos.
  struct SortColumn {
    const rt::FieldDesc* field;
    bool caseless;  // texts: compared with case ignored
    bool descending;
    std::shared_ptr<const std::function<std::string()>> computed = {};
    std::string computedName = {};  // the name the view knows it by
    bool byLocale = false;          // texts: by the user's language (encodeCollated)
  };
  // The records a sorted reading takes: those whose encoded value of `key` lies at or after `low`
  // and before `high` (no end when `high` is empty), found in the key's index as countKeys counts
  // them; every record when `key` is -1.
  struct KeyRange {
    int key = -1;
    std::string low, high;
  };
  virtual rt::Err sortedScan(const std::vector<SortColumn>& columns, const KeyRange& within, const Anchor& from,
                             bool forward, int limit, std::vector<Row>& out, std::string& detail) {
    (void)columns, (void)within, (void)from, (void)forward, (void)limit, (void)out, (void)detail;
    return rt::Err::NotSupported;
  }
  // The place of the record `rid` in the order of `columns`: its values of the columns (as
  // sortedScan gives them) and the number of records of `within` before it. 35 when it is gone.
  virtual rt::Err sortedPlace(const std::vector<SortColumn>& columns, const KeyRange& within, int64_t rid,
                              std::string& key, int64_t& before, std::string& detail) {
    (void)columns, (void)within, (void)rid, (void)key, (void)before, (void)detail;
    return rt::Err::NotSupported;
  }
  // sortedPlace and the first `limit` records after the record and before it (as sortedScan reads
  // them from the place, forward and backward), found in one reading of the records of `within`.
  virtual rt::Err sortedAround(const std::vector<SortColumn>& columns, const KeyRange& within, int64_t rid,
                               int limit, std::string& key, int64_t& before, std::vector<Row>& ahead,
                               std::vector<Row>& behind, std::string& detail) {
    (void)columns, (void)within, (void)rid, (void)limit, (void)key, (void)before, (void)ahead, (void)behind;
    (void)detail;
    return rt::Err::NotSupported;
  }
  // The records at `rids` that still exist, in any order.
  virtual rt::Err readRows(const std::vector<int64_t>& rids, std::vector<Row>& out, std::string& detail) {
    out.clear();
    for (int64_t rid : rids) {
      Row row;
      rt::Err err = getByRid(rid, row, detail);
      if (err == rt::Err::NotFound) continue;
      if (err != rt::Err::None) return err;
      out.push_back(std::move(row));
    }
    return rt::Err::None;
  }
  // Whether another record than `rid` has the buffer's value of unique key `key`.
  virtual bool duplicate(int key, int64_t rid) = 0;
  // Changes made through this process since open; read-ahead is valid while it stays the same.
  virtual uint64_t generation() const = 0;
  // File::changeStamp: by default the changes made through this process.
  virtual uint64_t changeStamp() { return generation(); }
  virtual std::string encodeKey(int key, const void* buffer) const = 0;
  virtual std::string encodeKeyPrefix(int key, const void* buffer, size_t parts) const = 0;
  // Holds for other processes: take one on `rid` (43 when another live process holds it) or
  // drop every hold of this File.
  virtual rt::Err hold(int64_t rid, std::string& detail) = 0;
  virtual void releaseHolds() = 0;
  // Whether a live process holds `rid`; dropHold removes any hold on it.
  virtual bool isHeld(int64_t rid) = 0;
  virtual void dropHold(int64_t rid) = 0;
  // New records reserved by a file manager (PrimeRecord), noted with the process that reserved
  // them until the record is finished or given up, in the same transaction as the record; the
  // noted ones whose process has ended were left half-made. Drivers without transactions note
  // nothing.
  virtual rt::Err noteReservation(int64_t rid, bool reserved, std::string& detail) {
    (void)rid, (void)reserved, (void)detail;
    return rt::Err::None;
  }
  virtual std::vector<int64_t> abandonedReservations() { return {}; }
  // PACK and BUILD.
  virtual rt::Err pack(std::string& detail) = 0;
  virtual rt::Err build(const std::function<void(std::string_view)>& onKey, std::string& detail) = 0;
  // The highest value of an auto-numbered key's numbered component among the records that
  // share the buffer's leading components (all records for a whole-key number).
  virtual rt::Err highestNumber(int key, double& value, std::string& detail) = 0;
  // Bulk changes (File::deferKeys): drop the indexes of the keys `keys` (their indexes in the
  // declaration) inside the active transaction, and build the missing ones again from the
  // records. Drivers without indexes have nothing to do.
  virtual rt::Err deferKeys(const std::vector<int>& keys, std::string& detail) {
    (void)keys, (void)detail;
    return rt::Err::None;
  }
  virtual rt::Err buildDeferredKeys(std::string& detail) { (void)detail; return rt::Err::None; }
  // Transactions: the storage this backend writes to, or null for drivers without them.
  virtual class Storage* storage() { return nullptr; }
};

std::unique_ptr<Backend> makeTableBackend(File& file);
std::unique_ptr<Backend> makeTextBackend(File& file);

}  // namespace ov::db::detail
