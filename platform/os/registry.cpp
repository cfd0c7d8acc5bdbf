/*
 * Keeps registry keys and values in one text file, a bracketed section per key and a line per
 * value. Nothing is cached: a call on a key checks its path with keyPath, loads the file into a
 * fresh Store and looks the key up by its folded path. Reads take no lock and rely on save()
 * replacing the file in one step. Writes go through change(), which holds a lock file across load,
 * edit and save and writes only when the edit reports a change. Lines the parser cannot read are
 * carried through a rewrite.
 */
#include "platform/os/registry.h"

#include "platform/os/win_msg.h"
#include "platform/rt/partial_file.h"
#include "platform/rt/text.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace ov::os {
namespace {

// One line of a section. When raw is set only text counts; otherwise only value does, and save()
// formats the line anew from it.
struct Line {
  bool raw = false;
  std::string text;  // a line the store could not read, kept as it was
  RegValue value;
};

struct Section {
  std::string path;  // as written: "HKEY_CURRENT_USER\Software\..."
  // The path without empty components and with case folded. Lookups compare this field alone, so
  // it must match what fold() gives for a keyPath() result.
  std::string folded;
  std::vector<Line> lines;
};

struct Store {
  // Non-blank lines found before the first section header, such as a comment at the top; save()
  // writes them back first.
  std::vector<std::string> preamble;
  std::vector<Section> sections;
};

std::string fold(std::string_view s) { return rt::UPPER(s); }

// "HKEY_CURRENT_USER" + the key's components, without empty ones; false for a name the
// registry would refuse.
bool keyPath(RegRoot root, std::string_view key, std::string& path) {
  // An empty key leaves just the root name. Doubled, leading or closing backslashes vanish, so
  // "Software\\Orvane\" under CurrentUser gives "HKEY_CURRENT_USER\Software\Orvane".
  path = Registry::rootName(root);
  if (path.empty()) return false;
  size_t start = 0;
  while (start <= key.size()) {
    size_t end = key.find('\\', start);
    if (end == std::string_view::npos) end = key.size();
    std::string_view part = key.substr(start, end - start);
    // The limit is per component and counts bytes, not characters. Control characters are refused
    // because a line break inside a path would split its section header when the file is written.
    if (part.size() > 255) return false;
    for (unsigned char c : part)
      if (c < 0x20) return false;
    if (!part.empty()) {
      path += '\\';
      path += part;
    }
    start = end + 1;
  }
  return true;
}

// Applies the same dropping of empty components as keyPath() to a header read from the file, so a
// hand-written "[HKEY_CURRENT_USER\\Software\]" is still found under the path a caller's key leads
// to.
std::string foldedPath(std::string_view written) {
  std::string out;
  size_t start = 0;
  while (start <= written.size()) {
    size_t end = written.find('\\', start);
    if (end == std::string_view::npos) end = written.size();
    std::string_view part = written.substr(start, end - start);
    if (!part.empty()) {
      if (!out.empty()) out += '\\';
      out += part;
    }
    start = end + 1;
  }
  return fold(out);
}

// Makes a text fit on one line between quotes; unquote() undoes it. Bytes from 0x80 up pass
// unchanged, so UTF-8 stays readable in the file.
std::string escape(std::string_view s) {
  std::string out;
  for (unsigned char c : s) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          // Room for the four characters of an escape such as "\x1f" and the closing NUL.
          char buf[5];
          std::snprintf(buf, sizeof buf, "\\x%02x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out;
}

// Reads a quoted text at s[i] (at the opening quote); i ends after the closing quote.
bool unquote(std::string_view s, size_t& i, std::string& out) {
  if (i >= s.size() || s[i] != '"') return false;
  ++i;
  out.clear();
  while (i < s.size()) {
    char c = s[i++];
    if (c == '"') return true;
    if (c != '\\') {
      out += c;
      continue;
    }
    if (i >= s.size()) return false;
    char e = s[i++];
    switch (e) {
      case '\\': out += '\\'; break;
      case '"': out += '"'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'x': {
        if (i + 2 > s.size()) return false;
        char* end = nullptr;
        std::string hex(s.substr(i, 2));
        long v = std::strtol(hex.c_str(), &end, 16);
        if (*end != '\0') return false;
        out += static_cast<char>(v);
        i += 2;
        break;
      }
      // An unknown escape fails the whole line, which load() then keeps raw instead of storing a
      // guessed text.
      default: return false;
    }
  }
  return false;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads one line of the form name=data, where the data is a quoted text, "dword:" or "hex:". On
// false v may be half filled; load() then marks the line raw and its value is not used.
bool parseValue(std::string_view line, RegValue& v) {
  size_t i = 0;
  if (line.rfind("@=", 0) == 0) {
    v.name.clear();
    // Leaves i on the '=' just as the quoted branch does, so the step below serves both. "@"
    // stands for the value with the empty name.
    i = 1;
  } else {
    if (!unquote(line, i, v.name) || i >= line.size() || line[i] != '=') return false;
  }
  ++i;  // '='
  std::string_view rest = line.substr(i);
  if (!rest.empty() && rest[0] == '"') {
    size_t j = 0;
    v.type = RegType::String;
    // Nothing may follow the closing quote: a line with more after it is refused, and so kept as
    // written.
    return unquote(rest, j, v.data) && j == rest.size();
  }
  if (rest.rfind("dword:", 0) == 0) {
    std::string_view hex = rest.substr(6);
    // Exactly the eight digits formatValue() writes, so n cannot overflow. "dword:0000001f" gives
    // 31, with the digits shifted in from the highest.
    if (hex.size() != 8) return false;
    std::uint32_t n = 0;
    for (char c : hex) {
      int d = hexDigit(c);
      if (d < 0) return false;
      n = n << 4 | static_cast<std::uint32_t>(d);
    }
    v = RegValue::dword(v.name, n);
    return true;
  }
  if (rest.rfind("hex:", 0) == 0) {
    std::string_view hex = rest.substr(4);
    std::string bytes;
    size_t k = 0;
    // Takes two digits and then a comma when more text follows: "0a,ff" becomes the bytes 0A FF.
    // No digits at all give an empty binary value.
    while (k < hex.size()) {
      if (k + 2 > hex.size()) return false;
      int hi = hexDigit(hex[k]), lo = hexDigit(hex[k + 1]);
      if (hi < 0 || lo < 0) return false;
      bytes += static_cast<char>(hi << 4 | lo);
      k += 2;
      if (k < hex.size()) {
        if (hex[k] != ',') return false;
        ++k;
      }
    }
    v.type = RegType::Binary;
    v.data = bytes;
    return true;
  }
  return false;
}

// The inverse of parseValue(). A Dword whose data is not four bytes long is written as 0, since
// asDword() answers 0 for it.
std::string formatValue(const RegValue& v) {
  std::string out = v.name.empty() ? "@=" : "\"" + escape(v.name) + "\"=";
  char buf[16];
  switch (v.type) {
    case RegType::String: out += "\"" + escape(v.data) + "\""; break;
    case RegType::Dword:
      std::snprintf(buf, sizeof buf, "dword:%08x", v.asDword());
      out += buf;
      break;
    case RegType::Binary:
      out += "hex:";
      for (size_t k = 0; k < v.data.size(); ++k) {
        std::snprintf(buf, sizeof buf, k ? ",%02x" : "%02x", static_cast<unsigned char>(v.data[k]));
        out += buf;
      }
      break;
  }
  return out;
}

// The store's text; kSuccess with an empty store when the file does not exist.
int load(const std::filesystem::path& file, Store& store) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) return winerr::kSuccess;
    // A file that is there but cannot be opened must be an error: taken for an empty store, the
    // next change would overwrite its content.
    return winerr::kAccessDenied;
  }
  std::string line;
  Section* current = nullptr;
  while (std::getline(in, line)) {
    // Accepts files with CR LF line ends; save() writes LF alone.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::string trimmed = line;
    while (!trimmed.empty() && (trimmed.back() == ' ' || trimmed.back() == '\t')) trimmed.pop_back();
    if (trimmed.size() >= 2 && trimmed.front() == '[' && trimmed.back() == ']') {
      std::string path = trimmed.substr(1, trimmed.size() - 2);
      store.sections.push_back({path, foldedPath(path), {}});
      // Set anew after every push_back, because growing the vector may move the sections and leave
      // the old pointer dangling.
      current = &store.sections.back();
      continue;
    }
    // Blank lines are not kept; save() puts one before each section.
    if (trimmed.empty()) continue;
    if (!current) {
      store.preamble.push_back(line);
      continue;
    }
    Line l;
    if (!parseValue(line, l.value)) {
      // Comments and unknown value forms inside a section end up here, at their place among the
      // values, and survive the next save.
      l.raw = true;
      l.text = line;
    }
    current->lines.push_back(std::move(l));
  }
  // getline also stops on a read error. Reporting it keeps change() from saving a store that was
  // cut short.
  return in.bad() ? winerr::kAccessDenied : winerr::kSuccess;
}

int save(const std::filesystem::path& file, const Store& store) {
  std::ostringstream out;
  // On the next load this line is itself the preamble, so it is not added twice.
  if (store.preamble.empty()) out << "; Orvane registry store\n";
  for (auto& p : store.preamble) out << p << "\n";
  for (auto& s : store.sections) {
    out << "\n[" << s.path << "]\n";
    for (auto& l : s.lines) out << (l.raw ? l.text : formatValue(l.value)) << "\n";
  }
  std::string text = out.str();
  std::string tmp;
  int fd = rt::makePartial(file.string(), tmp);
  if (fd < 0) return winErrorFromErrno(errno);
  const char* p = text.data();
  size_t left = text.size();
  // write() may take only part of the text, so p and left advance by what it took. A call
  // interrupted by a signal is repeated.
  while (left > 0) {
    ssize_t n = write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      // errno is saved first, since close() and unlink() may change it.
      int err = errno;
      close(fd);
      unlink(tmp.c_str());
      return winErrorFromErrno(err);
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  // The data must reach the disk before the rename; otherwise a crash could leave the store's name
  // on an incomplete file.
  if (fsync(fd) != 0 || close(fd) != 0) {
    int err = errno;
    unlink(tmp.c_str());
    return winErrorFromErrno(err);
  }
  // Replaces the store in one step: a reader, which holds no lock, opens either the old file or
  // the new one, each whole.
  if (rename(tmp.c_str(), file.c_str()) != 0) {
    int err = errno;
    unlink(tmp.c_str());
    return winErrorFromErrno(err);
  }
  return winerr::kSuccess;
}

// Holds the store's write lock for the life of a change.
class WriteLock {
 public:
  explicit WriteLock(const std::filesystem::path& file) {
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    // The lock sits on a file of its own because save() renames a new file over the store: a lock
    // on the store would stay with the replaced file, and the next writer would lock another one.
    // A folder that could not be made shows up here as a failed open.
    m_fd = open((file.string() + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (m_fd < 0) {
      m_err = winErrorFromErrno(errno);
      return;
    }
    // Waits without limit until the other writer is done; only an interrupting signal leads to
    // another try.
    while (flock(m_fd, LOCK_EX) != 0) {
      if (errno != EINTR) {
        m_err = winErrorFromErrno(errno);
        break;
      }
    }
  }
  ~WriteLock() {
    // Closing the only descriptor drops the lock.
    if (m_fd >= 0) close(m_fd);
  }
  int error() const { return m_err; }

 private:
  int m_fd = -1;
  int m_err = winerr::kSuccess;
};

// Expects an already folded path. Should the file hold two sections for one key, the first is
// used. The pointer lasts until sections are added or removed.
Section* find(Store& store, const std::string& folded) {
  for (auto& s : store.sections)
    if (s.folded == folded) return &s;
  return nullptr;
}

bool hasSubkeys(const Store& store, const std::string& folded) {
  // The closing backslash keeps a sibling out: "...\SOFT" must not count "...\SOFTWARE" as its
  // subkey.
  std::string prefix = folded + "\\";
  for (auto& s : store.sections)
    if (s.folded.rfind(prefix, 0) == 0) return true;
  return false;
}

bool keyExists(Store& store, const std::string& folded) {
  // A key exists with a section of its own, as the parent of one, or as a root, which needs no
  // entry in the file.
  return find(store, folded) || hasSubkeys(store, folded) || folded.find('\\') == std::string::npos;
}

// The key's section, made with those of its parents when missing.
Section& make(Store& store, const std::string& path) {
  // Walks the backslashes from the left: for "HKEY_CURRENT_USER\Software\Orvane" it adds
  // "HKEY_CURRENT_USER", then "HKEY_CURRENT_USER\Software", where missing. The returned reference
  // is good only until the next section is added.
  size_t pos = path.find('\\');
  while (pos != std::string::npos) {
    std::string parent = path.substr(0, pos);
    if (!find(store, fold(parent))) store.sections.push_back({parent, fold(parent), {}});
    pos = path.find('\\', pos + 1);
  }
  if (Section* s = find(store, fold(path))) return *s;
  store.sections.push_back({path, fold(path), {}});
  return store.sections.back();
}

// Runs one edit under the write lock. The lock comes before the load and lasts until save() has
// returned, so two writers cannot both start from the same old content and lose one change. An
// error from apply, or changed left false, leaves the file untouched.
template <typename Change>
int change(const std::filesystem::path& file, Change&& apply) {
  WriteLock lock(file);
  if (lock.error() != winerr::kSuccess) return lock.error();
  Store store;
  if (int err = load(file, store); err != winerr::kSuccess) return err;
  bool changed = false;
  if (int err = apply(store, changed); err != winerr::kSuccess) return err;
  return changed ? save(file, store) : winerr::kSuccess;
}

}  // namespace

RegValue RegValue::text(std::string name, std::string text) {
  return {std::move(name), RegType::String, std::move(text)};
}

RegValue RegValue::dword(std::string name, std::uint32_t value) {
  // Lowest byte first whatever the machine's byte order: 0x12345678 is stored as 78 56 34 12, and
  // asDword() reads it back from the last byte.
  std::string bytes(4, '\0');
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
  return {std::move(name), RegType::Dword, bytes};
}

RegValue RegValue::binary(std::string name, std::string bytes) {
  return {std::move(name), RegType::Binary, std::move(bytes)};
}

std::uint32_t RegValue::asDword() const {
  if (data.size() != 4) return 0;
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(data[i]);
  return v;
}

Registry::Registry() {
  std::filesystem::path config;
  // An empty XDG_CONFIG_HOME counts as unset, and ".config" in the home folder is used instead.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg)
    config = xdg;
  else if (const char* home = std::getenv("HOME"))
    config = std::filesystem::path(home) / ".config";
  else
    config = "/tmp";
  m_file = config / "orvane" / "registry.ini";
}

Registry::Registry(std::filesystem::path file) : m_file(std::move(file)) {}

std::string Registry::rootName(RegRoot root) {
  switch (root) {
    case RegRoot::ClassesRoot: return "HKEY_CLASSES_ROOT";
    case RegRoot::CurrentUser: return "HKEY_CURRENT_USER";
    case RegRoot::LocalMachine: return "HKEY_LOCAL_MACHINE";
    case RegRoot::Users: return "HKEY_USERS";
    case RegRoot::CurrentConfig: return "HKEY_CURRENT_CONFIG";
  }
  // Reached only for a number outside the enum; keyPath() turns the empty name into a refusal.
  return {};
}

// Accepts the full or the short name in any case, such as "hkcu". On false, root keeps its old
// value.
bool Registry::rootFromName(std::string_view name, RegRoot& root) {
  struct Name {
    const char* full;
    const char* brief;
    RegRoot root;
  };
  static const Name kNames[] = {
      {"HKEY_CLASSES_ROOT", "HKCR", RegRoot::ClassesRoot},  {"HKEY_CURRENT_USER", "HKCU", RegRoot::CurrentUser},
      {"HKEY_LOCAL_MACHINE", "HKLM", RegRoot::LocalMachine}, {"HKEY_USERS", "HKU", RegRoot::Users},
      {"HKEY_CURRENT_CONFIG", "HKCC", RegRoot::CurrentConfig},
  };
  std::string upper = fold(name);
  for (const Name& n : kNames) {
    if (upper == n.full || upper == n.brief) {
      root = n.root;
      return true;
    }
  }
  return false;
}

int Registry::openKey(RegRoot root, std::string_view key) const {
  std::string path;
  if (!keyPath(root, key, path)) return winerr::kInvalidParameter;
  Store store;
  if (int err = load(m_file, store); err != winerr::kSuccess) return err;
  return keyExists(store, fold(path)) ? winerr::kSuccess : winerr::kFileNotFound;
}

int Registry::createKey(RegRoot root, std::string_view key) {
  std::string path;
  if (!keyPath(root, key, path)) return winerr::kInvalidParameter;
  return change(m_file, [&](Store& store, bool& changed) {
    // A key known only as the parent of others gets its own section here. A root is left out, as
    // it exists anyway, and the call still succeeds.
    if (!find(store, fold(path)) && path.find('\\') != std::string::npos) {
      make(store, path);
      changed = true;
    }
    return winerr::kSuccess;
  });
}

int Registry::queryValue(RegRoot root, std::string_view key, std::string_view name, RegValue& value) const {
  std::string path;
  if (!keyPath(root, key, path)) return winerr::kInvalidParameter;
  Store store;
  if (int err = load(m_file, store); err != winerr::kSuccess) return err;
  Section* s = find(store, fold(path));
  // A key without a section holds no values, so even an existing parent or root gives
  // kFileNotFound here.
  if (!s) return winerr::kFileNotFound;
  std::string wanted = fold(name);
  for (auto& l : s->lines) {
    if (!l.raw && fold(l.value.name) == wanted) {
      value = l.value;
      return winerr::kSuccess;
    }
  }
  return winerr::kFileNotFound;
}

int Registry::enumValues(RegRoot root, std::string_view key, std::vector<RegValue>& values) const {
  values.clear();
  std::string path;
  if (!keyPath(root, key, path)) return winerr::kInvalidParameter;
  Store store;
  if (int err = load(m_file, store); err != winerr::kSuccess) return err;
  Section* s = find(store, fold(path));
  // Unlike queryValue(), this succeeds with an empty list for a key that exists only through its
  // subkeys or as a root.
  if (!s) return keyExists(store, fold(path)) ? winerr::kSuccess : winerr::kFileNotFound;
  for (auto& l : s->lines)
    if (!l.raw) values.push_back(l.value);
  return winerr::kSuccess;
}

int Registry::setValue(RegRoot root, std::string_view key, const RegValue& value) {
  std::string path;
  if (!keyPath(root, key, path)) return winerr::kInvalidParameter;
  return change(m_file, [&](Store& store, bool& changed) {
    // Setting a value creates the key and its parents when missing. The file is rewritten even if
    // the value is the same as before.
    Section& s = make(store, path);
    changed = true;
    std::string wanted = fold(value.name);
    for (auto& l : s.lines) {
      if (!l.raw && fold(l.value.name) == wanted) {
        std::string keptName = l.value.name;  // the registry keeps the first spelling of a name
        l.value = value;
        l.value.name = keptName;
        return winerr::kSuccess;
      }
    }
    // Also reached when the name occurs only on an unreadable line; that line stays and the new
    // value goes after it.
    s.lines.push_back({false, {}, value});
    return winerr::kSuccess;
  });
}

int Registry::deleteValue(RegRoot root, std::string_view key, std::string_view name) {
  std::string path;
  if (!keyPath(root, key, path)) return winerr::kInvalidParameter;
  return change(m_file, [&](Store& store, bool& changed) {
    Section* s = find(store, fold(path));
    if (!s) return winerr::kFileNotFound;
    std::string wanted = fold(name);
    for (auto it = s->lines.begin(); it != s->lines.end(); ++it) {
      if (!it->raw && fold(it->value.name) == wanted) {
        s->lines.erase(it);
        changed = true;
        // Must leave at once: erase() made the iterator invalid.
        return winerr::kSuccess;
      }
    }
    return winerr::kFileNotFound;
  });
}

int Registry::deleteKey(RegRoot root, std::string_view key) {
  std::string path;
  if (!keyPath(root, key, path)) return winerr::kInvalidParameter;
  if (path.find('\\') == std::string::npos) return winerr::kAccessDenied;  // a root stays
  return change(m_file, [&](Store& store, bool& changed) {
    std::string folded = fold(path);
    // Checked before the search, so a key is removed only once its subkeys are gone. Its values
    // and unreadable lines go with its section.
    if (hasSubkeys(store, folded)) return winerr::kAccessDenied;
    for (auto it = store.sections.begin(); it != store.sections.end(); ++it) {
      if (it->folded == folded) {
        store.sections.erase(it);
        changed = true;
        return winerr::kSuccess;
      }
    }
    return winerr::kFileNotFound;
  });
}

}  // namespace ov::os
