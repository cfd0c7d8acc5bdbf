/*
 * Delivers mail through the local sendmail program behind the MAPI calls. MAPILogon checks that a
 * runnable program exists and hands out a session number. MAPISendMail needs that number: it
 * resolves the recipient texts, has the smtp library compose the message, adds the Bcc header
 * itself and feeds the result to a child process, whose exit code decides the MAPI result. Session
 * numbers are shared by the process under a mutex, while the error text, recipients and subject of
 * the last send belong to the calling thread.
 */
#include "platform/libs/mapi/simple_mapi.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <set>

#include "platform/libs/smtp/mime.h"
#include "platform/libs/smtp/send_mail.h"
#include "platform/rt/user_session.h"

namespace ov::mapi {
namespace {

constexpr const char* kStandardPlaces[] = {"/usr/sbin/sendmail", "/usr/lib/sendmail"};
constexpr int kExNoUser = 67;
constexpr int kExNoHost = 68;
constexpr size_t kFoldAt = 76;
constexpr size_t kLongestError = 400;

thread_local std::string t_lastError;
thread_local std::vector<MapiRecipDesc> t_lastRecipients;
thread_local std::string t_lastSubject;

std::mutex g_sessionMutex;
std::set<uint32_t> g_sessions;
uint32_t g_nextSession = 1;

ComposeDialog g_composeDialog;  // set and used on the program's one thread

// Empties recipients and subject along with setting the error, so that after a failure nobody
// takes the addresses of an earlier success for those of this call.
uint32_t fail(uint32_t code, std::string why) {
  t_lastError = std::move(why);
  t_lastRecipients.clear();
  t_lastSubject.clear();
  return code;
}

// The regular-file test is needed because X_OK also succeeds for a directory that can be entered.
bool isRunnable(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The pieces of a recipient text between ";" or "," outside double quotes and angle brackets.
std::vector<std::string_view> splitList(std::string_view text) {
  std::vector<std::string_view> out;
  bool quoted = false;
  int angle = 0;
  size_t start = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    const char c = i < text.size() ? text[i] : ';';
    if (quoted && c == '\\' && i + 1 < text.size()) ++i;  // an escaped quote or backslash inside a quoted name
    else if (c == '"') quoted = !quoted;
    else if (!quoted && c == '<') ++angle;
    else if (!quoted && c == '>' && angle > 0) --angle;
    else if (!quoted && angle == 0 && (c == ';' || c == ',')) {
      out.push_back(trim(text.substr(start, i - start)));
      start = i + 1;
    }
  }
  return out;
}

bool hasLineBreak(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) { return c == '\n' || c == '\r'; });
}

// Writes all of `data` to a socket; no SIGPIPE when the reader has gone.
bool sendAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(size_t(n));
  }
  return true;
}

std::string readAllFrom(std::FILE* f) {
  std::string out;
  // The child wrote through the same open file and left the shared position at the end; without
  // the rewind nothing would be read.
  std::rewind(f);
  char buf[512];
  size_t n, total = 0;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
    total += n;
    // Reading goes on for the count after enough is kept. Of 1000 plain letters the first 512 are
    // kept and the other 488 only counted; the result is 400 bytes and a note of 600 more.
    if (out.size() < kLongestError) out.append(buf, n);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ')) out.pop_back();
  for (char& c : out)
    if (c == '\n' || c == '\r') c = ' ';
  if (out.size() <= kLongestError) return out;
  // A longer output is named as such: its beginning, at a whole letter, and how much more it said.
  size_t keep = kLongestError;
  while (keep > 0 && (static_cast<unsigned char>(out[keep]) & 0xC0) == 0x80) --keep;
  out.resize(keep);
  return out + " [... " + std::to_string(total - out.size()) + " more bytes of its error output]";
}

// Runs `program -t -i` with `message` on its standard input: the exit code, or -1 with `why` set
// when it could not be started or did not end normally.
int runSendmail(const std::string& program, std::string_view message, std::string& why) {
  int sv[2];
  // A socket pair instead of a pipe, because MSG_NOSIGNAL works only on sockets. SOCK_CLOEXEC
  // leaves the child just the copy made as its standard input.
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) {
    why = std::string("cannot make a pipe to the mail client: ") + std::strerror(errno);
    return -1;
  }
  // Error output goes to a file, not a second pipe, so the child can write a lot while this side
  // is still sending without both waiting on each other. Without the file the send goes on, and
  // only the exit code is reported.
  std::FILE* errors = std::tmpfile();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, sv[1], 0);
  if (errors) posix_spawn_file_actions_adddup2(&actions, fileno(errors), 2);
  std::string a0 = program, a1 = "-t", a2 = "-i";
  char* argv[] = {a0.data(), a1.data(), a2.data(), nullptr};
  pid_t pid = 0;
  // The mail client gets the signals and environment the user's session gave this program.
  posix_spawnattr_t attr;
  int rc = posix_spawnattr_init(&attr);
  if (rc == 0) {
    rc = rt::setUserSignals(attr);
    rt::UserEnvironment environment;
    // posix_spawn returns its error number instead of setting errno, so rc is what strerror gets
    // below.
    if (rc == 0) rc = ::posix_spawn(&pid, program.c_str(), &actions, &attr, argv, environment.data());
    posix_spawnattr_destroy(&attr);
  }
  posix_spawn_file_actions_destroy(&actions);
  ::close(sv[1]);
  if (rc != 0) {
    ::close(sv[0]);
    if (errors) std::fclose(errors);
    why = "cannot start the mail client " + program + ": " + std::strerror(rc);
    return -1;
  }
  // This side's copy of sv[1] is closed by now, so a child that exits early makes send fail
  // instead of block. Ending the write side afterwards gives the child its end of input; otherwise
  // waitpid could wait for a program that is still reading.
  const bool written = sendAll(sv[0], message);
  ::shutdown(sv[0], SHUT_WR);
  ::close(sv[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  const std::string said = errors ? readAllFrom(errors) : std::string();
  if (errors) std::fclose(errors);
  if (!WIFEXITED(status)) {
    why = "the mail client " + program + " was ended by signal " + std::to_string(WTERMSIG(status));
    return -1;
  }
  const int code = WEXITSTATUS(status);
  // The exit code outranks a broken write, since a program that refuses the message may stop
  // reading early. An incomplete write decides the result only when the code is 0.
  if (code != 0) {
    why = "the mail client " + program + " ended with exit code " + std::to_string(code) + (said.empty() ? "" : ": " + said);
  } else if (!written) {
    why = "the mail client " + program + " did not read the whole message";
    return -1;
  }
  return code;
}

std::string bccHeader(const std::vector<std::string>& items) {
  std::string out = "Bcc: ";
  size_t lineStart = 0;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) {
      out += ",";
      // Counts the comma just added, the blank to come and the item. With items of 30 characters
      // the first line is 35 long, the second item brings it to 67, and the third would make 99,
      // so it starts a new line. The blank after the break marks that line as a continuation.
      if (out.size() - lineStart + 1 + items[i].size() > kFoldAt) {
        out += "\r\n";
        lineStart = out.size();
      }
      out += " ";
    }
    out += items[i];
  }
  return out + "\r\n";
}

// CR LF line ends become the local "\n" that the sendmail interface expects.
std::string localLineEnds(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out += text[i];
  }
  return out;
}

}  // namespace

namespace detail {

// All or nothing: addresses gather in `found` and reach `out` only when each nonempty piece is
// usable, so one bad address rejects the whole text and leaves `out` unchanged.
bool resolveRecipient(std::string_view text, std::vector<Address>& out) {
  if (hasLineBreak(text)) return false;
  std::vector<Address> found;
  for (std::string_view piece : splitList(text)) {
    if (piece.empty()) continue;
    Address a;
    const size_t lt = piece.rfind('<');
    if (lt != std::string_view::npos && piece.back() == '>') {
      a.address = std::string(trim(piece.substr(lt + 1, piece.size() - lt - 2)));
      std::string_view name = trim(piece.substr(0, lt));
      if (name.size() >= 2 && name.front() == '"' && name.back() == '"') {
        // A quoted name: a quote or backslash inside it stands behind a backslash.
        for (size_t i = 1; i + 1 < name.size(); ++i) {
          if (name[i] == '\\' && i + 2 < name.size()) ++i;
          a.name += name[i];
        }
      } else {
        a.name = std::string(name);
      }
    } else {
      a.address = std::string(piece);
    }
    if (!smtp::isUsableAddress(a.address)) return false;
    found.push_back(std::move(a));
  }
  if (found.empty()) return false;
  out.insert(out.end(), found.begin(), found.end());
  return true;
}

std::string noteTextWithoutPositions(std::string_view text, const std::vector<MapiFileDesc>& files) {
  int32_t last = -1;
  for (const MapiFileDesc& f : files) last = std::max(last, f.nPosition);
  if (last < 0) return std::string(text);
  const size_t padding = size_t(last) + 2;  // one blank past the last position
  size_t blanks = 0;
  while (blanks < text.size() && text[blanks] == ' ') ++blanks;
  // With files at positions 0 and 1 the padding is 3, so three blanks before "Hello" are cut. With
  // only two blanks the text stays whole, because cutting three characters would lose the H.
  if (blanks < std::min(padding, text.size())) return std::string(text);
  return std::string(text.substr(std::min(padding, text.size())));
}

}  // namespace detail

std::string sendmailProgram() {
  // Returned untested, so a wrong path in the variable is reported as an error instead of being
  // replaced by a standard place.
  if (const char* set = std::getenv(kSendmailVariable); set && *set) return set;
  for (const char* place : kStandardPlaces)
    if (isRunnable(place)) return place;
  return {};
}

std::string lastMapiError() { return t_lastError; }

std::vector<MapiRecipDesc> lastMapiRecipients() { return t_lastRecipients; }
std::string lastMapiSubject() { return t_lastSubject; }

void setComposeDialog(ComposeDialog dialog) { g_composeDialog = std::move(dialog); }

uint32_t MAPILogon(std::string_view /*profile*/, std::string_view /*password*/, uint32_t /*flags*/, uint32_t& session) {
  session = 0;
  const std::string program = sendmailProgram();
  if (program.empty())
    return fail(MAPI_E_FAILURE, std::string("No mail client: there is no sendmail program (looked for /usr/sbin/sendmail "
                                            "and /usr/lib/sendmail; ") + kSendmailVariable + " can name another).");
  // The standard places have passed this test already; it is here for a path from the environment
  // variable.
  if (!isRunnable(program))
    return fail(MAPI_E_FAILURE, "No mail client: the sendmail program " + program + " does not exist or cannot be run.");
  std::lock_guard lock(g_sessionMutex);
  session = g_nextSession++;
  g_sessions.insert(session);
  t_lastError.clear();
  return SUCCESS_SUCCESS;
}

uint32_t MAPILogoff(uint32_t session) {
  std::lock_guard lock(g_sessionMutex);
  if (g_sessions.erase(session) == 0) return fail(MAPI_E_INVALID_SESSION, "session " + std::to_string(session) + " is not open");
  t_lastError.clear();
  return SUCCESS_SUCCESS;
}

uint32_t MAPISendMail(uint32_t session, const MapiMessage& handed, uint32_t flags) {
  {
    // The lock ends with this block, before the dialog and the child process run, so a long send
    // does not hold up other threads' logons.
    std::lock_guard lock(g_sessionMutex);
    if (!g_sessions.contains(session))
      return fail(MAPI_E_INVALID_SESSION, "session " + std::to_string(session) + " is not open");
  }
  // With MAPI_DIALOG the user completes the message: blank recipients are left for the user to fill.
  MapiMessage edited;
  const bool completing = (flags & MAPI_DIALOG) != 0;
  if (completing) {
    edited = handed;
    std::erase_if(edited.recips, [](const MapiRecipDesc& r) {
      return trim(r.lpszAddress.empty() ? r.lpszName : r.lpszAddress).empty();
    });
    // With no dialog installed the message goes on as it is, and fails for want of recipients only
    // if none are left.
    if (g_composeDialog && !g_composeDialog(edited)) return fail(MAPI_USER_ABORT, "the user cancelled the message");
  }
  const MapiMessage& message = completing ? edited : handed;
  smtp::MessageParts parts;
  std::vector<std::string> bcc;
  for (const MapiRecipDesc& r : message.recips) {
    if (r.ulRecipClass < MAPI_TO || r.ulRecipClass > MAPI_BCC)
      return fail(MAPI_E_BAD_RECIPTYPE, "recipient class " + std::to_string(r.ulRecipClass) + " of " + r.lpszName);
    const std::string& text = r.lpszAddress.empty() ? r.lpszName : r.lpszAddress;
    std::vector<detail::Address> addresses;
    if (!detail::resolveRecipient(text, addresses))
      return fail(MAPI_E_UNKNOWN_RECIPIENT, "unknown recipient \"" + text + "\": no usable address");
    // One text can yield several addresses, all of the entry's class. Bcc addresses stay out of
    // `parts` and are formatted here for the header that is added after composing.
    for (const detail::Address& a : addresses) {
      smtp::Recipient rec{a.name, a.address};
      if (r.ulRecipClass == MAPI_TO) parts.to.push_back(rec);
      else if (r.ulRecipClass == MAPI_CC) parts.cc.push_back(rec);
      else bcc.push_back(smtp::formatRecipient(rec));
    }
  }
  if (parts.to.empty() && parts.cc.empty() && bcc.empty()) {
    return fail(MAPI_E_FAILURE, (flags & MAPI_DIALOG)
                                    ? "the message has no recipients, and the mail client has no compose dialog to ask for them"
                                    : "the message has no recipients");
  }
  for (const MapiFileDesc& f : message.files) {
    // Opened only to report a missing file before anything is composed; composeMessage gets the
    // path, not this handle.
    std::FILE* in = std::fopen(f.lpszPathName.c_str(), "rb");
    if (!in) return fail(MAPI_E_ATTACHMENT_NOT_FOUND, "attachment not found: " + f.lpszPathName);
    std::fclose(in);
    parts.attachments.push_back(f.lpszPathName);
  }
  // Without an address of its own the message goes without a From header: the mail program
  // writes the user's (a From of a bare name, or of "<>", is refused or filed as spam).
  parts.from = message.originator.lpszAddress.empty() ? message.originator.lpszName : message.originator.lpszAddress;
  if (smtp::addressOf(parts.from).empty()) parts.from.clear();
  parts.subject = message.lpszSubject;
  parts.body = detail::noteTextWithoutPositions(message.lpszNoteText, message.files);
  parts.bodyKind = smtp::kPlainText;
  parts.date = std::time(nullptr);
  if (const std::string from = smtp::addressOf(parts.from); from.find('@') != std::string::npos)
    parts.messageIdDomain = from.substr(from.rfind('@') + 1);

  std::string composed, problem;
  // The result code depends on the wording of `problem`, so a change to that text in the smtp
  // library can change what callers get.
  if (!smtp::composeMessage(parts, composed, problem))
    return fail(problem.starts_with("cannot read") ? MAPI_E_ATTACHMENT_NOT_FOUND : MAPI_E_FAILURE, problem);
  if (!bcc.empty()) {
    // Beside the other address headers; sendmail -t delivers to it and removes it.
    const size_t subject = composed.find("\r\nSubject: ");
    // Adding 2 steps over the CR LF, so the Bcc header begins where the Subject line stood. This
    // must precede localLineEnds, after which the search would find no CR LF.
    composed.insert(subject == std::string::npos ? 0 : subject + 2, bccHeader(bcc));
  }

  // Looked up again, not kept with the session, so a variable changed after the logon takes
  // effect.
  const std::string program = sendmailProgram();
  std::string why;
  const int code = runSendmail(program, localLineEnds(composed), why);
  if (code == 0) {
    t_lastError.clear();
    t_lastRecipients.clear();
    for (const auto& [cls, list] : {std::pair{MAPI_TO, &parts.to}, std::pair{MAPI_CC, &parts.cc}})
      for (const smtp::Recipient& r : *list) t_lastRecipients.push_back({cls, smtp::formatRecipient(r), {}});
    for (const std::string& r : bcc) t_lastRecipients.push_back({MAPI_BCC, r, {}});
    t_lastSubject = message.lpszSubject;
    return SUCCESS_SUCCESS;
  }
  // runSendmail has set `why` for each result other than 0, including its own -1, which ends as
  // MAPI_E_FAILURE.
  if (code == kExNoUser || code == kExNoHost) return fail(MAPI_E_UNKNOWN_RECIPIENT, why);
  return fail(MAPI_E_FAILURE, why);
}

}  // namespace ov::mapi
