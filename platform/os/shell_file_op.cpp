#include "platform/os/shell_file_op.h"

#include "platform/os/win_msg.h"
#include "platform/rt/fixed_string.h"
#include "platform/rt/file_replacement.h"
#include "platform/rt/partial_file.h"
#include "platform/rt/paths.h"
#include "platform/rt/text.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QString>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <system_error>
#include <utility>

namespace ov::os {
namespace fs = std::filesystem;

namespace {

struct Failure {
  int code;
};

// The stop request of the operation running on this thread (nullptr: none can stop it).
thread_local const std::atomic<bool>* t_stop = nullptr;

int codeOf(const std::error_code& ec) {
  return ec.category() == std::system_category() || ec.category() == std::generic_category()
             ? winErrorFromErrno(ec.value())
             : winerr::kInvalidFunction;
}

void check(const std::error_code& ec) {
  if (ec) throw Failure{codeOf(ec)};
}

bool hasWildcard(const std::string& s) { return s.find_first_of("*?") != std::string::npos; }

// A name as the operation reads it: a name a user gave (kExactNames) is a Linux path, where "\"
// is a letter of a name; other names take "\" as a separator too.
std::string slashes(std::string_view s, unsigned flags) {
  return (flags & fof::kExactNames) ? std::string(s) : rt::normalizePath(s);
}

bool present(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec));
}

bool isDir(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(fs::symlink_status(p, ec));
}

// An absolute path, the name found exactly as written (case counting).
fs::path resolve(const std::string& name, unsigned flags) {
  fs::path p = (flags & fof::kExactNames) ? fs::path(name) : fs::path(rt::resolvePath(name));
  std::error_code ec;
  if (p.is_relative()) p = fs::current_path(ec) / p;
  return p.lexically_normal();
}


struct Source {
  fs::path path;
  bool fromWildcard;
};

std::vector<Source> expand(const std::vector<std::string>& from, unsigned flags) {
  std::vector<Source> out;
  for (const std::string& raw : from) {
    std::string name = slashes(raw, flags);
    while (name.size() > 1 && name.back() == '/') name.pop_back();
    if (name.empty()) throw Failure{winerr::kInvalidParameter};
    size_t slash = name.rfind('/');
    std::string last = slash == std::string::npos ? name : name.substr(slash + 1);
    if (!hasWildcard(last)) {
      // Wildcards only in the last part; in a name a user gave, "*" in a folder is a letter of it.
      if (hasWildcard(name) && !(flags & fof::kExactNames)) throw Failure{winerr::kInvalidParameter};
      fs::path p = resolve(name, flags);
      if (!present(p)) throw Failure{present(p.parent_path()) ? winerr::kFileNotFound : winerr::kPathNotFound};
      out.push_back({p, false});
      continue;
    }
    std::string folder = slash == std::string::npos ? "." : name.substr(0, slash + 1);
    if (hasWildcard(folder) && !(flags & fof::kExactNames)) throw Failure{winerr::kInvalidParameter};
    fs::path dir = resolve(folder, flags);
    if (!isDir(dir)) throw Failure{winerr::kPathNotFound};
    std::vector<fs::path> found;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
      if (!rt::nameMatch(it->path().filename().string(), last)) continue;
      if ((flags & fof::kFilesOnly) && isDir(it->path())) continue;
      found.push_back(it->path());
    }
    check(ec);
    std::sort(found.begin(), found.end());
    for (auto& p : found) out.push_back({p, true});
  }
  return out;
}

// "Copy of NAME", "Copy (2) of NAME", ... in the target's folder: the first that is free.
fs::path collisionName(const fs::path& target) {
  std::string name = target.filename().string();
  for (int n = 1;; ++n) {
    std::string candidate = n == 1 ? "Copy of " + name : "Copy (" + std::to_string(n) + ") of " + name;
    fs::path p = target.parent_path() / candidate;
    if (!present(p)) return p;
  }
}

bool inside(const fs::path& inner, const fs::path& outer) {
  auto i = inner.lexically_normal(), o = outer.lexically_normal();
  auto [oe, ie] = std::mismatch(o.begin(), o.end(), i.begin(), i.end());
  return oe == o.end() || (std::next(oe) == o.end() && oe->empty());
}

void copyFile(const fs::path& src, const fs::path& dst) {
  if (t_stop && t_stop->load()) throw Failure{winerr::kCancelled};  // stopped before this file
  std::error_code ec;
  if (fs::is_symlink(fs::symlink_status(src, ec))) {
    if (present(dst)) fs::remove(dst, ec), check(ec);
    fs::copy_symlink(src, dst, ec);
    check(ec);
    return;
  }
  // Copied beside the target and put in its place once whole: a copy that does not fit (a full
  // disk) leaves the file it would have replaced as it was, and no part of itself.
  // A copy killed before it ended leaves its partial behind; the next copy onto the same name
  // removes it.
  // A target that is a symbolic link to a file gets the copy where it leads (the link stays), as a
  // small copy of File Actions does; a named pipe or a device there is no place for a file put in
  // place once whole, and is refused.
  bool special = false;
  std::string why;
  std::string place = rt::writeDestination(dst.string(), special, why);
  if (place.empty()) throw Failure{winErrorFromErrno(ELOOP)};
  if (special) throw Failure{winerr::kAccessDenied};
  if (!fs::exists(place, ec)) place = dst.string();  // a link that leads nowhere is replaced
  ec.clear();
  std::string temp;
  const int fd = rt::makePartial(place, temp);
  if (fd < 0) throw Failure{winErrorFromErrno(errno)};
  ::close(fd);
  struct Guard {
    std::string path;
    ~Guard() {
      if (!path.empty()) (void)::unlink(path.c_str());
    }
  } guard{temp};
  fs::copy_file(src, temp, fs::copy_options::overwrite_existing, ec);
  check(ec);
  // A copy keeps the time of its last change, as the shell's copy does.
  auto when = fs::last_write_time(src, ec);
  if (!ec) fs::last_write_time(temp, when, ec);
  const int out = ::open(temp.c_str(), O_RDONLY | O_CLOEXEC);
  const bool synced = out >= 0 && ::fsync(out) == 0;
  const int err = errno;
  if (out >= 0) ::close(out);
  if (!synced) throw Failure{winErrorFromErrno(err)};
  if (::rename(temp.c_str(), place.c_str()) != 0) throw Failure{winErrorFromErrno(errno)};
  guard.path.clear();
}

// Copies a file or a whole folder; a folder onto an existing one merges into it.
void copyTree(const fs::path& src, const fs::path& dst) {
  std::error_code ec;
  if (!isDir(src)) {
    if (isDir(dst)) throw Failure{winerr::kAccessDenied};  // a folder is not replaced by a file
    copyFile(src, dst);
    return;
  }
  if (present(dst) && !isDir(dst)) throw Failure{winerr::kAlreadyExists};
  fs::create_directory(dst, ec);
  check(ec);
  for (fs::directory_iterator it(src, ec), end; !ec && it != end; it.increment(ec))
    copyTree(it->path(), dst / it->path().filename());
  check(ec);
}

void removeTree(const fs::path& p) {
  std::error_code ec;
  fs::remove_all(p, ec);
  check(ec);
}

void moveTree(const fs::path& src, const fs::path& dst) {
  std::error_code ec;
  if (isDir(src) && isDir(dst)) {  // merge, then the emptied source goes
    for (fs::directory_iterator it(src, ec), end; !ec && it != end; it.increment(ec))
      moveTree(it->path(), dst / it->path().filename());
    check(ec);
    fs::remove(src, ec);
    check(ec);
    return;
  }
  if (isDir(dst)) throw Failure{winerr::kAccessDenied};
  fs::rename(src, dst, ec);
  if (ec == std::errc::cross_device_link) {
    copyTree(src, dst);
    removeTree(src);
    return;
  }
  check(ec);
}

void transfer(ShellOp op, const std::vector<Source>& sources, const std::vector<std::string>& to, unsigned flags) {
  if (to.empty()) throw Failure{winerr::kInvalidParameter};
  bool multi = flags & fof::kMultiDestFiles;
  if (multi && to.size() != sources.size()) throw Failure{winerr::kInvalidParameter};
  fs::path folder;
  bool intoFolder = false;
  if (!multi) {
    std::string dest = slashes(to[0], flags);
    folder = resolve(dest, flags);
    bool wildcard = std::any_of(sources.begin(), sources.end(), [](const Source& s) { return s.fromWildcard; });
    intoFolder = isDir(folder) || (!dest.empty() && dest.back() == '/') || sources.size() > 1 || wildcard;
    if (intoFolder && !isDir(folder)) {
      if (!(flags & fof::kNoConfirmMkdir)) throw Failure{winerr::kPathNotFound};
      std::error_code ec;
      fs::create_directories(folder, ec);
      check(ec);
    }
  }
  for (size_t i = 0; i < sources.size(); ++i) {
    const fs::path& src = sources[i].path;
    fs::path target = multi ? resolve(to[i], flags) : intoFolder ? folder / src.filename() : folder;
    if (!isDir(target.parent_path())) {
      if (!(flags & fof::kNoConfirmMkdir)) throw Failure{winerr::kPathNotFound};
      std::error_code ec;
      fs::create_directories(target.parent_path(), ec);
      check(ec);
    }
    bool same = target == src;
    if (same && op == ShellOp::Move) continue;
    if (isDir(src) && !same && inside(target, src)) throw Failure{winerr::kInvalidParameter};  // into itself
    if (present(target)) {
      if (same || (flags & fof::kRenameOnCollision))
        target = collisionName(target);
      else if (!(flags & fof::kNoConfirmation))
        throw Failure{winerr::kAlreadyExists};
    }
    if (op == ShellOp::Copy)
      copyTree(src, target);
    else
      moveTree(src, target);
  }
}

void renameOne(const std::vector<Source>& sources, const std::vector<std::string>& to, unsigned flags) {
  if (sources.size() != 1 || to.size() != 1 || sources[0].fromWildcard || hasWildcard(to[0]))
    throw Failure{winerr::kInvalidParameter};
  const fs::path& src = sources[0].path;
  std::string name = slashes(to[0], flags);
  fs::path target = name.find('/') == std::string::npos ? src.parent_path() / name : resolve(name, flags);
  if (target == src) return;
  // Names are found exactly: "A.txt" beside "a.txt" is another file, a collision like any other.
  if (present(target)) {
    if (!(flags & fof::kRenameOnCollision)) throw Failure{winerr::kAlreadyExists};
    target = collisionName(target);
  }
  std::error_code ec;
  fs::rename(src, target, ec);
  check(ec);
}

void remove(const std::vector<Source>& sources, unsigned flags) {
  if (flags & fof::kAllowUndo) {
    // Qt makes the home trash only inside an existing data folder; without one it files the
    // "trashed" names under the current folder instead.
    QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (data.isEmpty() || !QDir().mkpath(data)) throw Failure{winerr::kAccessDenied};
  }
  for (const Source& s : sources) {
    if (flags & fof::kAllowUndo) {
      // Into the trash, or not at all: a name the user can get back is never deleted for good.
      if (!QFile::moveToTrash(QString::fromStdString(s.path.string()))) throw Failure{winerr::kAccessDenied};
    } else {
      removeTree(s.path);
    }
  }
}

}  // namespace

std::vector<std::string> splitNameList(std::string_view listIn, unsigned flags) {
  const std::string list = rt::CLIP(rt::LEFT(listIn));
  if (list.empty()) return {};
  if (present(resolve(list, flags))) return {list};
  std::vector<std::string> names;
  std::string part;
  auto flush = [&] {
    std::string name = rt::CLIP(rt::LEFT(part));  // blanks inside quotes stay
    name.erase(std::remove(name.begin(), name.end(), '"'), name.end());
    if (!rt::clipView(name).empty()) names.push_back(name);
    part.clear();
  };
  bool quoted = false;
  for (char c : list) {
    if (c == '"') quoted = !quoted;
    if (!quoted && (c == ';' || c == '|'))
      flush();
    else
      part += c;
  }
  flush();
  return names;
}

std::vector<std::string> namesMatchingNothing(const std::vector<std::string>& from, unsigned flags) {
  std::vector<std::string> unmatched;
  for (const std::string& name : from) {
    bool matched = false;
    try {
      matched = !expand({name}, flags).empty();
    } catch (const Failure&) {
    } catch (const std::exception&) {
    }
    if (!matched) unmatched.push_back(name);
  }
  return unmatched;
}

int shellFileOperation(ShellOp op, const std::vector<std::string>& from, const std::vector<std::string>& to,
                       unsigned flags, const std::atomic<bool>* stop) {
  struct StopScope {
    explicit StopScope(const std::atomic<bool>* s) : saved(std::exchange(t_stop, s)) {}
    ~StopScope() { t_stop = saved; }
    const std::atomic<bool>* saved;
  } stopScope(stop);
  try {
    if (from.empty()) return winerr::kInvalidParameter;
    std::vector<Source> sources = expand(from, flags);
    switch (op) {
      case ShellOp::Copy:
      case ShellOp::Move: transfer(op, sources, to, flags); break;
      case ShellOp::Rename: renameOne(sources, to, flags); break;
      case ShellOp::Delete: remove(sources, flags); break;
      default: return winerr::kInvalidParameter;
    }
    return winerr::kSuccess;
  } catch (const Failure& f) {
    return f.code;
  } catch (const std::bad_alloc&) {
    return winerr::kNotEnoughMemory;
  } catch (const std::exception&) {
    return winerr::kInvalidFunction;
  }
}

}  // namespace ov::os
