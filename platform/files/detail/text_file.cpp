// The drivers over plain files, read and written in file order; a record's position is its
// byte offset in the file plus one.
//
// ASCII: one record per line; the line holds the record's fields side by side at their declared
//   offsets (text as it is, numbers as decimal text in their width); written without trailing
//   blanks. A line longer than the record is cut.
// BASIC: one record per line, one value per field in declaration order, separated by commas;
//   text values in double quotes (a quote inside doubled), numbers as decimal text. A line with
//   fewer values leaves the remaining fields blank.
// DOS: fixed-length records in the declared layout, binary (numbers little-endian).
// Lines end in "\n"; "\r\n" is read as well.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/files/detail/backend.h"
#include "platform/files/detail/storage.h"
#include "platform/rt/file_replacement.h"
#include "platform/rt/fixed_string.h"
#include "platform/rt/partial_file.h"

namespace ov::db::detail {
namespace {

using rt::Err;
using rt::FieldType;

// Gives the caller the error code and a message that starts with the path. The code comes in as a
// parameter because a later system call may overwrite errno, so callers with cleanup to do save it
// first.
Err errnoError(int e, const std::string& path, std::string& detail) {
  detail = path + ": " + std::strerror(e);
  switch (e) {
    case ENOENT: return Err::NoFile;
    case ENOTDIR: return Err::NoPath;
    case EACCES:
    case EPERM:
    case EROFS: return Err::NoAccess;
    case EMFILE:
    case ENFILE: return Err::TooManyFiles;
    case ENOSPC:
      detail = path + ": the disk is full";
      return Err::FileSystem;
    default: return Err::FileSystem;
  }
}

// Repeats until all n bytes are out, since one write may take only part of them. With `at`
// negative it writes at the descriptor's own position and moves it; otherwise it writes at that
// offset and leaves the position alone.
bool writeAll(int fd, const char* p, size_t n, off_t at = -1) {
  while (n > 0) {
    ssize_t w = at < 0 ? ::write(fd, p, n) : ::pwrite(fd, p, n, at);
    if (w < 0) {
      // A signal cut the call short before anything was written, so the same piece is tried again.
      if (errno == EINTR) continue;
      return false;
    }
    p += w;
    n -= static_cast<size_t>(w);
    if (at >= 0) at += w;
  }
  return true;
}

// Memo and Blob fields are left out, so neither decode() nor encode() touches their contents. The
// pointers lead into rec.fields, which must stay in place as long as the result is used.
std::vector<const rt::FieldDesc*> layoutOrder(const rt::RecordDesc& rec) {
  std::vector<const rt::FieldDesc*> out;
  for (const rt::FieldDesc& f : rec.fields)
    if (f.type != FieldType::Memo && f.type != FieldType::Blob) out.push_back(&f);
  // The stable sort keeps fields that share an offset in their declared order, so the order of
  // BASIC values is the same on every run.
  std::stable_sort(out.begin(), out.end(), [](auto* a, auto* b) { return a->layoutOffset < b->layoutOffset; });
  return out;
}

bool isTextField(FieldType t) { return t == FieldType::String || t == FieldType::CString; }

// One class serves all three drivers: scan() and getByRid() read through readRecord() and
// decode(), insert() and update() write what encode() makes. Only recordEnd(), recordStartBefore()
// and those helpers know how a record is delimited and laid out.
class TextBackend final : public Backend {
 public:
  explicit TextBackend(File& file) : m_file(file), m_decl(file.decl()), m_fields(layoutOrder(*file.decl().record)) {
    m_recordSize = rt::layoutWidth(*m_decl.record);
  }
  ~TextBackend() override { close(); }

  // After open() this is the name that was opened, even if the name in m_file has changed since;
  // before it, the name is worked out on each call.
  std::string path() const override { return m_path.empty() ? resolve() : m_path; }

  Err open(int mode, std::string& detail) override {
    m_path = resolve();
    // The low four bits of the mode carry the access, the next four the sharing.
    int access = mode & 0x0F, share = mode & 0xF0;
    int flags = (access == kReadOnly ? O_RDONLY : access == kWriteOnly ? O_WRONLY : O_RDWR) | O_CLOEXEC;
    m_fd = ::open(m_path.c_str(), flags);
    if (m_fd < 0) return errnoError(errno, m_path, detail);
    // Sharing between programs: every open takes a lock on the file, shared unless others are
    // denied writing or everything, which asks for it alone.
    int lock = share == kDenyNone || (share == kDenyWrite && access == kReadOnly) ? LOCK_SH : LOCK_EX;
    // LOCK_NB makes a conflicting lock fail at once instead of waiting for the other program. The
    // lock belongs to the open descriptor and goes when that is closed.
    if (::flock(m_fd, lock | LOCK_NB) != 0) {
      ::close(m_fd);
      m_fd = -1;
      detail = m_path + ": in use by another program";
      return Err::NoAccess;
    }
    m_access = access;
    return Err::None;
  }

  // Leaves nothing open, so open() has to follow before records can be read or written. A file
  // already there is emptied but keeps its mode, because the mode given here counts only for a new
  // file.
  Err create(std::string& detail) override {
    std::string p = resolve();
    // The user's own, as the data files: the event log holds task descriptions, an export the
    // records of a script or a mail merge.
    int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return errnoError(errno, p, detail);
    ::close(fd);
    return Err::None;
  }

  // May be called again without harm, as the destructor does after an explicit close: the
  // descriptor is set to -1 the first time.
  void close() override {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
  }

  Err removeFile(std::string& detail) override {
    std::string p = resolve();
    if (::unlink(p.c_str()) != 0) return errnoError(errno, p, detail);
    return Err::None;
  }

  // Appends up to `limit` rows to the emptied `out`, in file order or backwards. Going forward
  // `at` is the start of the next record to read, going backward it is the end of it. Reaching
  // either end of the file is no error; the list is just shorter.
  Err scan(int order, const Anchor& from, bool forward, int limit, std::vector<Row>& out,
           std::string& detail) override {
    out.clear();
    if (order >= 0) {
      detail = m_path + ": the file has no keys";
      return Err::NotSupported;
    }
    if (m_access == kWriteOnly) return denied(detail);
    off_t at = 0;
    switch (from.kind) {
      case Anchor::Unset: at = forward ? 0 : fileSize(); break;
      case Anchor::Begin: if (!forward) return Err::None; at = 0; break;
      case Anchor::End: if (forward) return Err::None; at = fileSize(); break;
      // Value includes the record at from.rid, Row leaves it out. With the lines "ab" and "cd" at
      // positions 1 and 4, going forward from Value 4 starts at offset 3 and reads "cd"; going
      // backward from Row 4 also starts at 3, but as an end, and reads "ab".
      case Anchor::Value: at = std::max<off_t>(0, from.rid - 1); if (!forward) at = recordEnd(at); break;
      case Anchor::Row: at = forward ? recordEnd(from.rid - 1) : from.rid - 1; break;
    }
    while (static_cast<int>(out.size()) < limit) {
      off_t start;
      if (forward) {
        start = at;
        // The size is asked for again on each turn, so records appended while the scan runs are
        // still reached.
        if (start >= fileSize()) break;
      } else {
        if (at <= 0) break;
        start = recordStartBefore(at);
      }
      std::string raw;
      if (!readRecord(start, raw)) return errnoError(errno, m_path, detail);
      Row& row = out.emplace_back();
      row.rid = start + 1;
      decode(raw, row.image);
      // Records lie without gaps, so the start of this one is the end of the one before it.
      at = forward ? recordEnd(start) : start;
    }
    return Err::None;
  }

  Err getByKey(int, const std::string&, Row&, std::string& detail) override {
    detail = m_path + ": the file has no keys";
    return Err::NotSupported;
  }

  // The position must be one that scan() or insert() gave out and that still holds: only its range
  // is checked, not that a record starts there.
  Err getByRid(int64_t rid, Row& out, std::string& detail) override {
    if (m_access == kWriteOnly) return denied(detail);
    if (rid < 1 || rid - 1 >= fileSize()) return Err::NotFound;
    std::string raw;
    if (!readRecord(rid - 1, raw)) return errnoError(errno, m_path, detail);
    out.rid = rid;
    decode(raw, out.image);
    return Err::None;
  }

  Err insert(int64_t& rid, std::string& detail) override {
    if (m_access == kReadOnly) return denied(detail);
    std::string line = encode();
    // Besides giving the new record's offset, this moves the descriptor's position to the end,
    // which is where writeAll() without an offset writes. An empty file gives offset 0 and so
    // position 1.
    off_t end = ::lseek(m_fd, 0, SEEK_END);
    if (end < 0 || !writeAll(m_fd, line.data(), line.size())) {
      // Kept before ftruncate, which may set errno itself, so that the message names the failed
      // write.
      int e = errno;
      if (end >= 0 && ::ftruncate(m_fd, end) != 0) {}  // drop a part-written record
      return errnoError(e, m_path, detail);
    }
    ++m_generation;
    rid = end + 1;
    return Err::None;
  }

  // Writes the buffer over the record at `rid`. When a text line changes length, all records
  // behind it move: if "ab" at position 1 becomes "abc", the line that was at 4 is then at 5, and
  // positions taken earlier no longer hold.
  Err update(int64_t rid, std::string& detail) override {
    if (m_access == kReadOnly) return denied(detail);
    off_t start = rid - 1, end = recordEnd(start);
    std::string line = encode();
    // end - start includes the line end, as line.size() does, so an equal length means the new
    // bytes cover the old line exactly and no neighbour is touched.
    if (m_decl.driver == Driver::Dos || static_cast<off_t>(line.size()) == end - start) {
      if (!writeAll(m_fd, line.data(), line.size(), start)) return errnoError(errno, m_path, detail);
    } else {
      // A line of another length: write the whole file anew beside it, then put it in place.
      std::string all;
      off_t size = fileSize();
      all.resize(static_cast<size_t>(size));
      if (::pread(m_fd, all.data(), all.size(), 0) != size) return errnoError(errno, m_path, detail);
      all.replace(static_cast<size_t>(start), static_cast<size_t>(end - start), line);
      // Beside the file itself (through a symbolic link, beside the file it leads to; the link
      // stays) under a name of its own, so that no other file is touched.
      bool special = false;
      std::string why;
      const std::string dest = rt::writeDestination(m_path, special, why);
      if (dest.empty()) return errnoError(ELOOP, m_path, detail);
      std::string tmp;
      int fd = rt::makePartial(dest, tmp);
      if (fd < 0) return errnoError(errno, dest, detail);
      // The file in its place keeps the mode the old one had.
      if (struct stat old; ::fstat(m_fd, &old) == 0) (void)::fchmod(fd, old.st_mode & 07777);
      // The contents must be on the disk before the rename; otherwise a crash could leave the
      // file's name on data that was not yet stored.
      bool ok = writeAll(fd, all.data(), all.size()) && ::fsync(fd) == 0;
      // Saved here because close() below may overwrite it.
      int e = errno;
      ::close(fd);
      // The rename swaps the file in one step, so another program opening it finds the old
      // contents or the new, not a mixture. If it fails, the old file is still in place and m_fd
      // still refers to it.
      if (!ok || ::rename(tmp.c_str(), dest.c_str()) != 0) {
        ::unlink(tmp.c_str());
        return errnoError(ok ? errno : e, m_path, detail);
      }
      ::close(m_fd);
      // The old descriptor still led to the replaced file, so later reads and writes would have
      // missed the new one. Read-only access needs no case, being refused at the top.
      m_fd = ::open(m_path.c_str(), (m_access == kWriteOnly ? O_WRONLY : O_RDWR) | O_CLOEXEC);
      if (m_fd < 0) return errnoError(errno, m_path, detail);
      (void)::flock(m_fd, LOCK_SH | LOCK_NB);  // best effort: the old lock went with the old file
    }
    ++m_generation;
    return Err::None;
  }

  Err erase(int64_t, std::string& detail) override {
    detail = m_path + ": records of this file cannot be deleted";
    return Err::NotSupported;
  }

  Err count(int64_t& n, std::string& detail) override {
    if (m_decl.driver == Driver::Dos) {
      // The division drops an incomplete record at the end; a record without any width counts as
      // none.
      n = m_recordSize ? fileSize() / m_recordSize : 0;
      return Err::None;
    }
    if (m_access == kWriteOnly) return denied(detail);
    n = 0;
    char buf[65536];
    off_t at = 0;
    // Starting as a line end makes an empty file count 0. For "ab\ncd" one line end is found and
    // the last byte is "d", which gives 2.
    char last = '\n';
    for (;;) {
      ssize_t got = ::pread(m_fd, buf, sizeof buf, at);
      if (got < 0) return errnoError(errno, m_path, detail);
      if (got == 0) break;
      n += std::count(buf, buf + got, '\n');
      last = buf[got - 1];
      at += got;
    }
    if (last != '\n') ++n;  // a last line without its end
    return Err::None;
  }

  // Without keys no value can be a duplicate and encoded keys are empty. Holds are accepted but
  // not recorded, so isHeld() stays false even after hold() has succeeded.
  bool duplicate(int, int64_t) override { return false; }
  uint64_t generation() const override { return m_generation; }
  std::string encodeKey(int, const void*) const override { return {}; }
  std::string encodeKeyPrefix(int, const void*, size_t) const override { return {}; }
  Err hold(int64_t, std::string&) override { return Err::None; }
  void releaseHolds() override {}
  bool isHeld(int64_t) override { return false; }
  void dropHold(int64_t) override {}
  Err pack(std::string&) override { return Err::None; }  // nothing to give back
  Err build(const std::function<void(std::string_view)>&, std::string&) override { return Err::None; }
  Err highestNumber(int, double& value, std::string&) override {
    value = 0;
    return Err::NotSupported;
  }

 private:
  std::string resolve() const { return resolveStorageName(m_file.name(), m_decl.label, m_file.hasOwnName()).path; }

  Err denied(std::string& detail) {
    detail = m_path + ": not opened for this access";
    return Err::NoAccess;
  }

  // A size that cannot be had reads as 0, which scan() and getByRid() treat like an empty file.
  off_t fileSize() const {
    struct stat st;
    return ::fstat(m_fd, &st) == 0 ? st.st_size : 0;
  }

  // The offset just after the record that starts at `start`.
  off_t recordEnd(off_t start) const {
    // Plain arithmetic, so the result may lie beyond the end of the file when the last record is
    // short; readRecord() deals with that.
    if (m_decl.driver == Driver::Dos) return start + static_cast<off_t>(m_recordSize);
    char buf[4096];
    off_t at = start;
    for (;;) {
      ssize_t got = ::pread(m_fd, buf, sizeof buf, at);
      // The end of the file also ends a record, so a last line without "\n" is still found.
      if (got <= 0) return at;
      if (const void* nl = std::memchr(buf, '\n', static_cast<size_t>(got)))
        return at + (static_cast<const char*>(nl) - buf) + 1;
      at += got;
    }
  }

  // The start of the record that ends at `end`.
  off_t recordStartBefore(off_t end) const {
    if (m_decl.driver == Driver::Dos) return std::max<off_t>(0, end - static_cast<off_t>(m_recordSize));
    // The search must begin before the record's own line end, or it would stop there at once. For
    // "ab\ncd\n" and end 6, `at` is 5, the line end found is at 2, and the record starts at 3.
    off_t at = end - 1;  // the line end of that record (or its last byte)
    char buf[4096];
    while (at > 0) {
      // Reads backwards in blocks; when a block has no line end, the next one ends where this one
      // began.
      off_t from = std::max<off_t>(0, at - static_cast<off_t>(sizeof buf));
      ssize_t got = ::pread(m_fd, buf, static_cast<size_t>(at - from), from);
      if (got <= 0) return 0;
      for (ssize_t i = got - 1; i >= 0; --i)
        if (buf[i] == '\n') return from + i + 1;
      at = from;
    }
    return 0;
  }

  bool readRecord(off_t start, std::string& raw) const {
    off_t end = recordEnd(start);
    // Resizing fills the string with zero bytes, and these remain wherever the read below does not
    // reach.
    raw.resize(static_cast<size_t>(end - start));
    if (::pread(m_fd, raw.data(), raw.size(), start) != static_cast<ssize_t>(raw.size())) {
      if (m_decl.driver != Driver::Dos) return false;
      raw.resize(m_recordSize, '\0');  // a short last record reads as zeros
    }
    if (m_decl.driver != Driver::Dos) {
      // The "\n" has to go first, since a "\r" counts as part of the line end only directly before
      // it.
      if (!raw.empty() && raw.back() == '\n') raw.pop_back();
      if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    }
    return true;
  }

  // Element `e`, counted from 0, of a field in memory. memberOffset is the place in the program's
  // buffer, layoutOffset the one in the file's record; the two may differ.
  char* slot(char* base, const rt::FieldDesc& f, int e) const {
    return base + f.memberOffset + static_cast<size_t>(e) * f.width;
  }

  // Turns the raw bytes of a record into an image and leaves the program's buffer as it is. The
  // image starts as a copy of that buffer, so bytes that belong to no field in m_fields keep the
  // buffer's contents.
  void decode(const std::string& raw, RecordImage& image) const {
    image.bytes.assign(static_cast<const char*>(m_decl.buffer), m_decl.bufferSize);
    image.memos.assign(memoSlots(m_decl).size(), std::string());
    char* base = image.bytes.data();
    if (m_decl.driver == Driver::Basic) {
      std::vector<std::string> values = splitCsv(raw);
      // Runs on over fields and array elements alike: a field of dimension 3 takes three values of
      // the line. Once the values run out, the rest are set from empty text.
      size_t v = 0;
      for (const rt::FieldDesc* f : m_fields)
        for (int e = 0; e < f->dim; ++e, ++v) rt::setFieldText(base, *f, v < values.size() ? values[v] : std::string(), e);
      return;
    }
    for (const rt::FieldDesc* f : m_fields) {
      for (int e = 0; e < f->dim; ++e) {
        size_t off = f->layoutOffset + static_cast<size_t>(e) * f->width;
        // The test keeps substr from throwing when the line ends before the field. A field the
        // line reaches only partly gets what is there: at offset 10 with width 5, a line of 12
        // characters gives 2.
        std::string_view part = off < raw.size() ? std::string_view(raw).substr(off, f->width) : std::string_view();
        if (m_decl.driver == Driver::Ascii || isTextField(f->type)) {
          if (f->type == FieldType::String) {
            std::string padded(part);
            // Lines are stored without trailing blanks, so the blanks are put back here to fill
            // the field's full width.
            padded.resize(f->width, ' ');
            std::memcpy(slot(base, *f, e), padded.data(), f->width);
          } else {
            rt::setFieldText(base, *f, part, e);
          }
        } else {
          // Eight bytes hold the widest number read by binaryNumber(); the zeros stand in for
          // bytes a narrower field does not supply.
          char bytes[8] = {};
          std::memcpy(bytes, part.data(), std::min<size_t>(part.size(), sizeof bytes));
          rt::setFieldNumber(base, *f, binaryNumber(*f, bytes), e);
        }
      }
    }
  }

  // Builds the record from the program's own buffer, so insert() and update() store whatever it
  // holds at the time of the call. The text drivers' result includes the line end.
  std::string encode() const {
    const char* base = static_cast<const char*>(m_decl.buffer);
    if (m_decl.driver == Driver::Basic) {
      std::string line;
      bool first = true;
      for (const rt::FieldDesc* f : m_fields) {
        for (int e = 0; e < f->dim; ++e) {
          if (!first) line += ',';
          first = false;
          std::string v = rt::fieldText(base, *f, e);
          if (isTextField(f->type)) {
            line += '"';
            // A quote inside is doubled so that splitCsv() can tell it from the closing one: say
            // "hi" is written as "say ""hi""".
            for (char c : v) line += c == '"' ? std::string("\"\"") : std::string(1, c);
            line += '"';
          } else {
            line += v;
          }
        }
      }
      return line + "\n";
    }
    // The filler is what remains between fields and behind short values: zeros in a binary record,
    // blanks in a line.
    std::string rec(m_recordSize, m_decl.driver == Driver::Dos ? '\0' : ' ');
    for (const rt::FieldDesc* f : m_fields) {
      for (int e = 0; e < f->dim; ++e) {
        size_t off = f->layoutOffset + static_cast<size_t>(e) * f->width;
        // An element that would reach past the record is left out, which keeps the copies below
        // inside the string.
        if (off + f->width > rec.size()) continue;
        const char* p = slot(const_cast<char*>(base), *f, e);
        if (f->type == FieldType::String || (f->type == FieldType::CString && m_decl.driver == Driver::Dos)) {
          std::memcpy(&rec[off], p, f->width);
        } else if (m_decl.driver == Driver::Ascii) {
          std::string v = rt::fieldText(base, *f, e);
          // Number text shorter than the field is followed by the blanks already there; longer
          // text is cut at the field's width so it cannot run into the next field.
          std::memcpy(&rec[off], v.data(), std::min<size_t>(v.size(), f->width));
        } else {
          putBinaryNumber(*f, rt::fieldNumber(base, *f, e), &rec[off]);
        }
      }
    }
    if (m_decl.driver == Driver::Dos) return rec;
    std::string_view clipped = rt::clipView(rec);
    return std::string(clipped) + "\n";
  }

  // Puts the value together byte by byte, so the result does not depend on the byte order of the
  // machine. `b` must have 8 readable bytes, whatever the field's width.
  static double binaryNumber(const rt::FieldDesc& f, const char* b) {
    auto le = [&](int n) {
      uint64_t v = 0;
      for (int i = n - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[i]);
      return v;
    };
    switch (f.type) {
      case FieldType::Byte: return static_cast<double>(le(1));
      // The cast to a signed type brings back the sign: the bytes FE FF give 65534 as UShort but
      // -2 here.
      case FieldType::Short: return static_cast<int16_t>(le(2));
      case FieldType::UShort: return static_cast<double>(le(2));
      case FieldType::ULong: return static_cast<double>(le(4));
      case FieldType::Real:
      case FieldType::Decimal: {
        uint64_t v = le(8);
        double d;
        // Copies the bit pattern; a cast would convert the integer's value instead.
        std::memcpy(&d, &v, 8);
        return d;
      }
      case FieldType::SReal: {
        uint32_t v = static_cast<uint32_t>(le(4));
        float d;
        std::memcpy(&d, &v, 4);
        return d;
      }
      default: return static_cast<int32_t>(le(4));
    }
  }

  // The reverse of binaryNumber(): the value becomes a bit pattern in `bits`, of which the lowest
  // n bytes go out, lowest first. A Short of -2 becomes FFFE and is written as FE FF.
  static void putBinaryNumber(const rt::FieldDesc& f, double v, char* out) {
    uint64_t bits = 0;
    int n = 4;
    switch (f.type) {
      case FieldType::Byte: n = 1; bits = static_cast<uint8_t>(v); break;
      case FieldType::Short: n = 2; bits = static_cast<uint16_t>(static_cast<int16_t>(v)); break;
      case FieldType::UShort: n = 2; bits = static_cast<uint16_t>(v); break;
      case FieldType::ULong: bits = static_cast<uint32_t>(v); break;
      case FieldType::Real:
      case FieldType::Decimal: n = 8; std::memcpy(&bits, &v, 8); break;
      case FieldType::SReal: {
        float fl = static_cast<float>(v);
        uint32_t b;
        std::memcpy(&b, &fl, 4);
        bits = b;
        break;
      }
      default: bits = static_cast<uint32_t>(static_cast<int32_t>(v)); break;
    }
    // A field declared narrower than its type gets only the low bytes, so the one behind it is not
    // overwritten.
    n = std::min<int>(n, static_cast<int>(f.width));
    for (int i = 0; i < n; ++i) out[i] = static_cast<char>((bits >> (8 * i)) & 0xFF);
  }

  // Splits one line without its line end. An empty line gives no values, while a comma at the end
  // gives an empty last one: 1,"a,b", becomes 1 then a,b then an empty text.
  static std::vector<std::string> splitCsv(const std::string& line) {
    std::vector<std::string> out;
    size_t i = 0, n = line.size();
    if (n == 0) return out;
    for (;;) {
      std::string v;
      while (i < n && line[i] == ' ') ++i;
      if (i < n && line[i] == '"') {
        ++i;
        for (; i < n; ++i) {
          if (line[i] == '"') {
            // Two quotes in a row stand for one in the value; a single one closes it.
            if (i + 1 < n && line[i + 1] == '"') {
              v += '"';
              ++i;
            } else {
              ++i;
              break;
            }
          } else {
            v += line[i];
          }
        }
        while (i < n && line[i] != ',') ++i;  // anything after the closing quote is dropped
      } else {
        // Without quotes, blanks around the value are dropped; text that needs them has to be
        // quoted.
        size_t start = i;
        while (i < n && line[i] != ',') ++i;
        v = line.substr(start, i - start);
        while (!v.empty() && v.back() == ' ') v.pop_back();
      }
      out.push_back(std::move(v));
      // Tested before the comma is skipped, so that a line ending in a comma goes round once more
      // for its empty last value.
      if (i >= n) break;
      ++i;  // the comma
    }
    return out;
  }

  File& m_file;
  // Refers to the declaration of m_file, as the pointers in m_fields do, so the File must outlive
  // this object.
  const FileDecl& m_decl;
  std::vector<const rt::FieldDesc*> m_fields;
  size_t m_recordSize = 0;
  std::string m_path;
  int m_fd = -1;
  int m_access = kReadWrite;
  // Raised by each insert() and update() that succeeds here; changes made by other programs do not
  // show in it.
  uint64_t m_generation = 0;
};

}  // namespace

// The backend keeps a reference to `file` and does not own it.
std::unique_ptr<Backend> makeTextBackend(File& file) { return std::make_unique<TextBackend>(file); }

}  // namespace ov::db::detail
