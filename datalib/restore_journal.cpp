#include "datalib/restore_journal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <thread>

namespace ov::files {
namespace {

namespace fs = std::filesystem;

constexpr const char* kStagePrefix = ".qmtback-";
constexpr const char* kJournal = "journal";
constexpr const char* kHeader = "OVRESTORE 1\n";
constexpr const char* kJournals[] = {"-wal", "-shm"};
// How long a start waits for the moves of a restore that runs.
constexpr auto kMovesWait = std::chrono::minutes(5);

std::string join(const std::string& folder, const std::string& rel) { return folder + "/" + rel; }

std::string parentOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : path.substr(0, slash);
}

// The inode at `path` (a link as itself), 0 when nothing is there.
uint64_t inodeAt(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_ino) : 0;
}

void syncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

// Everything written to the file system of `folder` so far reaches the disk: the restored files
// and their folders before the journal that moves them, the moves before the mark that says
// they are made. One call, whatever the number of files (a sync of each would take minutes for
// thousands). Which moves were made is read from the files themselves, so none needs a sync of
// its own: a power cut keeps any of them, and the next start finds which.
bool syncAll(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::syncfs(fd) == 0;
  ::close(fd);
  return ok;
}

bool exchange(const std::string& a, const std::string& b) {
  return ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0;
}

// Names in the journal: every byte that could end or split a line, and "%", as "%XX".
std::string encode(const std::string& s) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (c <= 0x20 || c == '%' || c >= 0x7F) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

bool decode(const std::string& s, std::string& out) {
  out.clear();
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out += s[i];
      continue;
    }
    if (i + 2 >= s.size()) return false;
    char* end = nullptr;
    const std::string hex = s.substr(i + 1, 2);
    const long v = std::strtol(hex.c_str(), &end, 16);
    if (*end != '\0') return false;
    out += static_cast<char>(v);
    i += 2;
  }
  return true;
}

uint64_t checksum(const std::string& s) {
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
  return h;
}

std::string render(const std::vector<RestoreStage::Step>& steps) {
  std::string body = kHeader;
  for (const RestoreStage::Step& s : steps) {
    switch (s.kind) {
      case 'F': body += "F " + encode(s.a) + "\n"; break;
      case 'M': body += "M " + std::to_string(s.ino) + " " + encode(s.a) + " " + encode(s.b) + "\n"; break;
      case 'X':
        body += "X " + std::to_string(s.ino) + " " + std::to_string(s.other) + " " + encode(s.a) + " " + encode(s.b) +
                "\n";
        break;
    }
  }
  return body + "END " + std::to_string(steps.size()) + " " + std::to_string(checksum(body)) + "\n";
}

bool parse(const std::string& text, std::vector<RestoreStage::Step>& steps) {
  steps.clear();
  const size_t end = text.rfind("END ");
  if (text.compare(0, std::strlen(kHeader), kHeader) != 0 || end == std::string::npos) return false;
  unsigned long long count = 0, sum = 0;
  if (std::sscanf(text.c_str() + end, "END %llu %llu", &count, &sum) != 2 || sum != checksum(text.substr(0, end)))
    return false;
  size_t pos = std::strlen(kHeader);
  while (pos < end) {
    const size_t nl = text.find('\n', pos);
    if (nl == std::string::npos || nl > end) return false;
    std::vector<std::string> words;
    for (size_t w = pos; w < nl;) {
      size_t sp = text.find(' ', w);
      if (sp == std::string::npos || sp > nl) sp = nl;
      words.push_back(text.substr(w, sp - w));
      w = sp + 1;
    }
    pos = nl + 1;
    RestoreStage::Step s;
    if (words.empty() || words[0].size() != 1) return false;
    s.kind = words[0][0];
    const size_t want = s.kind == 'F' ? 2 : s.kind == 'M' ? 4 : s.kind == 'X' ? 5 : 0;
    if (want == 0 || words.size() != want) return false;
    if (s.kind == 'F') {
      if (!decode(words[1], s.a)) return false;
    } else {
      s.ino = std::strtoull(words[1].c_str(), nullptr, 10);
      if (s.kind == 'X') s.other = std::strtoull(words[2].c_str(), nullptr, 10);
      if (!decode(words[want - 2], s.a) || !decode(words[want - 1], s.b)) return false;
    }
    steps.push_back(std::move(s));
  }
  // Every name stays inside the data folder.
  auto inside = [](const std::string& rel) {
    if (rel.empty() || rel[0] == '/') return false;
    for (size_t pos = 0; pos <= rel.size();) {
      size_t slash = rel.find('/', pos);
      if (slash == std::string::npos) slash = rel.size();
      if (rel.compare(pos, slash - pos, "..") == 0 && slash - pos == 2) return false;
      pos = slash + 1;
    }
    return true;
  };
  for (const RestoreStage::Step& s : steps)
    if (!inside(s.a) || (s.kind != 'F' && !inside(s.b))) return false;
  return steps.size() == count;
}

// A mark in the stage, synced with the stage's entry for it.
bool mark(const std::string& stage, const char* name) {
  const std::string path = join(stage, name);
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0;
  ::close(fd);
  syncFolder(stage);
  return ok;
}

bool marked(const std::string& stage, const char* name) { return ::access(join(stage, name).c_str(), F_OK) == 0; }

std::string why(const std::string& what) { return what + " (" + std::strerror(errno) + ")"; }

// The files at `a` and `b` exchanged so that `b` holds the file `wanted` (and `a` the one `b` held,
// `held`), or found exchanged already. Both ways of an exchange step.
bool exchangeTo(const std::string& a, const std::string& b, uint64_t wanted, uint64_t held, std::string& failed) {
  if (inodeAt(b) == wanted) return true;
  if (inodeAt(b) != held || inodeAt(a) != wanted) {
    failed = b + " or " + a + " is no longer the file it was";
    return false;
  }
  if (!exchange(a, b)) {
    failed = why(b);
    return false;
  }
  return true;
}

// One step made, or found made. False (with `failed` saying why) when it can be neither.
bool forward(const std::string& folder, const RestoreStage::Step& s, std::string& failed) {
  const std::string a = join(folder, s.a), b = s.b.empty() ? std::string() : join(folder, s.b);
  switch (s.kind) {
    case 'F': {
      struct stat st {};
      if (::lstat(a.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return true;
        failed = a + " is not a folder";
        return false;
      }
      if (::mkdir(a.c_str(), 0777) != 0) {
        failed = why(a);
        return false;
      }
      return true;
    }
    case 'M':
      if (inodeAt(b) == s.ino) return true;
      if (inodeAt(a) != s.ino) {
        failed = a + " is no longer the file to be moved to " + b;
        return false;
      }
      if (::rename(a.c_str(), b.c_str()) != 0) {
        failed = why(b);
        return false;
      }
      return true;
    case 'X':
      return exchangeTo(a, b, s.ino, s.other, failed);
  }
  failed = "a step of an unknown kind";
  return false;
}

// One step undone, or found not made.
bool backward(const std::string& folder, const RestoreStage::Step& s, std::string& failed) {
  const std::string a = join(folder, s.a), b = s.b.empty() ? std::string() : join(folder, s.b);
  switch (s.kind) {
    case 'F':
      (void)::rmdir(a.c_str());  // only when empty: a folder it made
      return true;
    case 'M':
      if (inodeAt(b) != s.ino) return true;
      if (::rename(b.c_str(), a.c_str()) != 0) {
        failed = why(b);
        return false;
      }
      return true;
    case 'X':
      return exchangeTo(a, b, s.other, s.ino, failed);
  }
  return true;
}

bool undoAll(const std::string& folder, const std::vector<RestoreStage::Step>& steps, std::string& failed) {
  bool ok = true;
  for (auto it = steps.rbegin(); it != steps.rend(); ++it) {
    std::string f;
    if (!backward(folder, *it, f)) {
      if (ok) failed = f;
      ok = false;  // the others are still put back
    }
  }
  return ok;
}

// The stage goes, its journal first: a stage without one is only a leftover.
void removeStage(const std::string& folder, const std::string& stage) {
  if (::unlink(join(stage, kJournal).c_str()) == 0) syncFolder(stage);
  std::error_code ec;
  fs::remove_all(stage, ec);
  syncFolder(folder);
}

enum class Outcome { Done, Undone, Stuck };

// Completes the moves of a journal (or undoes them when one cannot be made, or an undoing had
// begun), then removes the stage; Stuck keeps it.
Outcome settleSteps(const std::string& folder, const std::string& stage, const std::vector<RestoreStage::Step>& steps,
                    std::string& failed) {
  if (marked(stage, "done")) {
    removeStage(folder, stage);
    return Outcome::Done;
  }
  if (!marked(stage, "undone")) {
    if (!marked(stage, "undo")) {
      bool ok = true;
      for (const RestoreStage::Step& s : steps)
        if (!(ok = forward(folder, s, failed))) break;
      if (ok && syncAll(folder) && mark(stage, "done")) {
        removeStage(folder, stage);
        return Outcome::Done;
      }
      if (ok) failed = why(join(stage, "done"));
      if (!mark(stage, "undo")) return Outcome::Stuck;
    }
    std::string undoFailed;
    if (!undoAll(folder, steps, undoFailed) || !syncAll(folder) || !mark(stage, "undone")) {
      failed = undoFailed.empty() ? why(join(stage, "undone")) : undoFailed;
      return Outcome::Stuck;
    }
  }
  removeStage(folder, stage);
  return Outcome::Undone;
}

}  // namespace

// ---- the restore's side -------------------------------------------------------------------------

RestoreStage::RestoreStage(std::string folder) : m_folder(std::move(folder)) {
  while (m_folder.size() > 1 && m_folder.back() == '/') m_folder.pop_back();
}

RestoreStage::~RestoreStage() {
  if (!m_stage.empty() && !m_keep) removeStage(m_folder, m_stage);
  if (m_lock >= 0) ::close(m_lock);
}

bool RestoreStage::make() {
  std::error_code ec;
  fs::create_directories(m_folder, ec);
  std::string tmpl = join(m_folder, std::string(kStagePrefix) + "XXXXXX");
  if (!::mkdtemp(tmpl.data())) return false;
  m_stage = tmpl;
  m_stageName = fs::path(tmpl).filename().string();
  // Locked before anything is in it: a start that finds it leaves it to this restore.
  m_lock = ::open(m_stage.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (m_lock < 0 || ::flock(m_lock, LOCK_EX) != 0 || ::mkdir(incoming().c_str(), 0700) != 0 ||
      ::mkdir(join(m_stage, "old").c_str(), 0700) != 0) {
    const int e = errno;
    removeStage(m_folder, m_stage);
    m_stage.clear();
    errno = e;
    return false;
  }
  return true;
}

bool RestoreStage::plan(const std::vector<std::string>& files, std::string& why) {
  m_steps.clear();
  const std::set<std::string> staged(files.begin(), files.end());
  std::set<std::string> madeFolders;
  // Whether the file system trades two names in one step: the data folder then never lacks a
  // file, not even for a moment. Where it cannot, the old file moves aside first.
  bool exchanges = false;
  {
    const std::string x = join(m_stage, "x"), y = join(m_stage, "y");
    const int fx = ::open(x.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    const int fy = ::open(y.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    exchanges = fx >= 0 && fy >= 0 && exchange(x, y);
    if (fx >= 0) ::close(fx);
    if (fy >= 0) ::close(fy);
    ::unlink(x.c_str());
    ::unlink(y.c_str());
  }
  const std::string newRel = m_stageName + "/new/", oldRel = m_stageName + "/old/";
  auto aside = [&](const std::string& rel) {
    std::error_code ec;
    fs::create_directories(parentOf(join(m_stage, "old/" + rel)), ec);
    return oldRel + rel;
  };
  for (const std::string& rel : files) {
    // A stage of the archive's own would be taken for one of a restore cut short.
    if (rel.compare(0, std::strlen(kStagePrefix), kStagePrefix) == 0) {
      why = rel + ": a restore's own working folder cannot be restored";
      return false;
    }
    // Every folder on its way must be a folder, never a link (which would lead the file elsewhere).
    for (size_t slash = rel.find('/'); slash != std::string::npos; slash = rel.find('/', slash + 1)) {
      const std::string part = rel.substr(0, slash);
      struct stat st {};
      if (::lstat(join(m_folder, part).c_str(), &st) != 0) {
        if (madeFolders.insert(part).second) m_steps.push_back({'F', 0, 0, part, {}});
      } else if (S_ISLNK(st.st_mode)) {
        why = rel + ": its folder " + part + " is a symbolic link in the data folder, which a restore does not follow";
        return false;
      } else if (!S_ISDIR(st.st_mode)) {
        why = rel + ": " + part + " in the data folder is a file, not a folder";
        return false;
      }
    }
    const std::string target = join(m_folder, rel);
    struct stat st {};
    const bool exists = ::lstat(target.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) {
      why = rel + ": a folder of that name is in the way in the data folder";
      return false;
    }
    const uint64_t oldIno = exists ? static_cast<uint64_t>(st.st_ino) : 0;
    const uint64_t newIno = inodeAt(join(incoming(), rel));
    if (newIno == 0) {
      why = rel + ": it was not extracted";
      return false;
    }
    // The old file's journals go aside with it unless the archive brings its own.
    for (const char* j : kJournals) {
      struct stat js {};
      if (staged.count(rel + j) || ::lstat((target + j).c_str(), &js) != 0 || S_ISDIR(js.st_mode)) continue;
      m_steps.push_back({'M', static_cast<uint64_t>(js.st_ino), 0, rel + j, aside(rel + j)});
    }
    if (!exists) {
      m_steps.push_back({'M', newIno, 0, newRel + rel, rel});
    } else if (exchanges) {
      m_steps.push_back({'X', newIno, oldIno, newRel + rel, rel});
    } else {
      m_steps.push_back({'M', oldIno, 0, rel, aside(rel)});
      m_steps.push_back({'M', newIno, 0, newRel + rel, rel});
    }
  }
  return true;
}

RestoreStage::Result RestoreStage::swap(std::string& failed) {
  // The restored files reach the disk before the journal that moves them does.
  if (!syncAll(m_stage)) {
    failed = why(m_stage);
    return Result::Undone;
  }
  // The journal appears whole or not at all.
  const std::string temp = join(m_stage, "journal.new");
  const std::string text = render(m_steps);
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  bool written = fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ::fsync(fd) == 0;
  if (fd >= 0) ::close(fd);
  if (!written || ::rename(temp.c_str(), join(m_stage, kJournal).c_str()) != 0) {
    failed = why(join(m_stage, kJournal));
    ::unlink(temp.c_str());
    return Result::Undone;
  }
  syncFolder(m_stage);
  switch (settleSteps(m_folder, m_stage, m_steps, failed)) {
    case Outcome::Done: m_stage.clear(); return Result::Done;
    case Outcome::Undone: m_stage.clear(); return Result::Undone;
    case Outcome::Stuck: break;
  }
  m_keep = true;
  failed += " (the files set aside are kept in " + m_stage + ")";
  return Result::Stuck;
}

// ---- a later start's side -----------------------------------------------------------------------

std::vector<std::string> settleRestores(const std::string& folder, bool& usable) {
  usable = true;
  std::vector<std::string> texts;
  std::vector<std::string> stages;
  if (DIR* d = ::opendir(folder.c_str())) {
    while (dirent* e = ::readdir(d))
      if (std::strncmp(e->d_name, kStagePrefix, std::strlen(kStagePrefix)) == 0) stages.push_back(e->d_name);
    ::closedir(d);
  }
  const std::string told = "A restore into " + folder + " was cut short while it put the archive's files in place. ";
  for (const std::string& name : stages) {
    const std::string stage = join(folder, name);
    const int fd = ::open(stage.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;  // not a folder
    struct Closer {
      int fd;
      ~Closer() { ::close(fd); }
    } closer{fd};
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      // Its restore runs: while it extracts, the stage is its own; once its moves have begun,
      // nothing may open the data before they are through.
      if (::faccessat(fd, kJournal, F_OK, 0) != 0) continue;
      const auto until = std::chrono::steady_clock::now() + kMovesWait;
      while (::flock(fd, LOCK_EX | LOCK_NB) != 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        usable = false;
        texts.push_back("A restore is putting files in place in " + folder +
                        " and has not ended for minutes. Start the program again once it has ended.");
        continue;
      }
    }
    // Ours now: the restore that made it has ended (its own end may have removed it meanwhile).
    if (::faccessat(fd, kJournal, F_OK, 0) != 0) {
      struct stat held {}, named {};
      if (::fstat(fd, &held) == 0 && ::lstat(stage.c_str(), &named) == 0 && held.st_ino == named.st_ino)
        removeStage(folder, stage);  // a leftover: its moves had not begun
      continue;
    }
    std::string text;
    std::vector<RestoreStage::Step> steps;
    {
      const std::string path = join(stage, kJournal);
      std::FILE* f = std::fopen(path.c_str(), "rb");
      char buf[65536];
      size_t n;
      while (f && (n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
      if (f) std::fclose(f);
    }
    if (!parse(text, steps)) {
      usable = false;
      texts.push_back(told + "Its journal " + join(stage, kJournal) +
                      " cannot be read, so the data folder may hold files of two states; the files set aside are "
                      "kept in " + stage + ". Restore the archive again.");
      continue;
    }
    std::string failed;
    switch (settleSteps(folder, stage, steps, failed)) {
      case Outcome::Done: texts.push_back(told + "It has now been completed: the data folder holds the restored files."); break;
      case Outcome::Undone:
        texts.push_back(told + "It could not be completed (" + failed +
                        "), so it was undone: the data folder holds its files as they were before the restore.");
        break;
      case Outcome::Stuck:
        usable = false;
        texts.push_back(told + "It can neither be completed nor undone (" + failed +
                        "): the data folder holds files of two states. The files set aside are kept in " + stage +
                        ". Restore the archive again.");
        break;
    }
  }
  for (const std::string& t : texts) std::fprintf(stderr, "%s\n", t.c_str());
  return texts;
}

}  // namespace ov::files
