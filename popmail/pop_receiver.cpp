#include "popmail/pop_receiver.h"
#include "popmail/new_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <regex>
#include <utility>

#include "datalib/date_string_functions.h"
#include "netlib/net_codec.h"
#include "netlib/net_simple.h"
#include "platform/rt/command_line.h"
#include "platform/rt/fixed_string.h"
#include "platform/rt/ini.h"
#include "platform/rt/paths.h"
#include "platform/rt/process.h"
#include "platform/rt/secret_file.h"
#include "platform/rt/text.h"

namespace ov::pop {
namespace {

constexpr size_t kSafeNameMax = 200;  // leaves room for " XXXXXXXX (n).txt" in a 255-byte name

std::string cut(std::string_view s, size_t n) { return std::string(s.substr(0, rt::utf8CutLength(s, n))); }

std::string leftTrim(std::string_view s) {
  size_t b = s.find_first_not_of(' ');
  return b == std::string_view::npos ? std::string() : std::string(s.substr(b));
}

std::string count(long long v) { return std::to_string(v); }

// A term of a filter against the upper-cased text.
bool termMatches(const std::string& upperText, std::string term) {
  if (term.rfind("REGEX:", 0) == 0) {
    try {
      return std::regex_search(upperText, std::regex(term.substr(6), std::regex::ECMAScript));
    } catch (const std::regex_error&) {
      return false;  // an invalid expression matches nothing
    }
  }
  return upperText.find(rt::clipView(term)) != std::string::npos;
}

}  // namespace

std::string ReadPopOption(std::string_view name) {
  std::string value = rt::COMMAND(std::string(name) + "=");
  if (rt::clipView(value).empty()) value = rt::GETINI("Pop", name, "", kPopIni);
  return value;  // whole: a cut filter, folder, user or password would be another one
}

namespace {

// A setting that is a number, a host, a date or a flag, where a blank closing it means nothing.
std::string popSetting(std::string_view name) { return std::string(rt::clipView(ReadPopOption(name))); }

}  // namespace

std::string folderOption(std::string_view value) {
  std::string folder = rt::givenPath(value);  // as the user gave it: "out " is not out
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

bool readPopOptions(PopOptions& o, std::string& missing) {
  o.Server = popSetting("SERVER");
  std::string portText = popSetting("PORT");
  // "host:port" as the mail settings take it (a script step has no port of its own); a PORT
  // given apart wins, and an IPv6 address (more than one colon) stays whole.
  {
    const size_t scheme = o.Server.find("://");
    const size_t hostAt = scheme == std::string::npos ? 0 : scheme + 3;
    const size_t colon = o.Server.rfind(':');
    if (colon != std::string::npos && colon >= hostAt && o.Server.find(':', hostAt) == colon) {
      std::string digits = o.Server.substr(colon + 1);
      while (!digits.empty() && digits.back() == '/') digits.pop_back();
      if (!digits.empty() && digits.find_first_not_of("0123456789") == std::string::npos) {
        if (rt::clipView(portText).empty()) portText = digits;
        o.Server.resize(colon);
      }
    }
  }
  long port = static_cast<long>(rt::textToNumber(portText));
  o.Port = static_cast<std::uint16_t>(port <= 0 || port > 65535 ? 110 : port);
  o.User = ReadPopOption("USER");
  // The main program hands the password over in a private file that PASSWORDFILE names (never on
  // the command line, which every local user can read); PASSWORD= still works from a user's own
  // command line or POP.INI.
  // Whole, whatever its length: the server judges the password, not a width of ours.
  std::string passwordError;
  std::string password;
  if (const std::string file = rt::COMMAND("PASSWORDFILE="); !rt::clipView(file).empty()) {
    if (!rt::takeSecretFile(file, password, &passwordError)) password.clear();
  } else {
    password = ReadPopOption("PASSWORD");
  }
  // The stored (scrambled) form back to clear; a clear password is taken whole, its closing blanks
  // included.
  if (password.starts_with(files::kScrambleMark)) password = files::plainPassword(password);
  o.Password = password;
  o.SaveText = folderOption(ReadPopOption("SAVETEXT"));
  o.SaveHTML = folderOption(ReadPopOption("SAVEHTML"));
  o.SaveAttach = folderOption(ReadPopOption("SAVEATTACH"));
  o.Delete = popSetting("DELETE").starts_with('Y') || !rt::COMMAND("/DELETE").empty();
  o.Message = ReadPopOption("MESSAGE");
  o.Subject = ReadPopOption("SUBJECT");
  o.From = ReadPopOption("FROM");
  o.ReplyTo = ReadPopOption("REPLYTO");
  o.To = ReadPopOption("TO");
  o.CC = ReadPopOption("CC");
  o.MinDate = popSetting("MINDATE");
  o.MaxDate = popSetting("MAXDATE");
  o.InAttachment = ReadPopOption("INATTACHMENT");
  o.IsHtml = popSetting("ISHTML");
  o.MinSize = static_cast<unsigned long>(std::max(0.0, rt::textToNumber(popSetting("MINSIZE"))));
  o.MaxSize = static_cast<unsigned long>(std::max(0.0, rt::textToNumber(popSetting("MAXSIZE"))));
  long timeout = static_cast<long>(rt::textToNumber(popSetting("TIMEOUT")));
  o.TimeOut = timeout > 0 ? static_cast<int>(std::min(timeout, 86400L)) : 60;
  missing.clear();
  if (o.Server.empty()) missing += "SERVER ";
  // The connection holds a server's name of 80 bytes: a longer one is refused, never cut to
  // another host's.
  constexpr size_t kServerNameRoom = sizeof(net::NetSimpleConnection{}.Server) - 1;
  bool tls = false;
  if (const std::string host = ServerHost(o.Server, o.Port, tls); host.size() > kServerNameRoom)
    missing += "SERVER (" + host + " is " + std::to_string(host.size()) + " bytes long; a server's name holds at most " +
               std::to_string(kServerNameRoom) + " bytes) ";
  if (o.User.empty()) missing += "USER ";
  if (!passwordError.empty()) missing += "PASSWORD (" + passwordError + ") ";
  missing = std::string(rt::clipView(missing));
  return missing.empty();
}

std::string ServerHost(std::string_view server, std::uint16_t port, bool& tlsFromStart) {
  std::string host(server);
  tlsFromStart = port == 995;
  for (const char* scheme : {"pop3s://", "pops://", "pop3://"}) {
    const size_t n = std::strlen(scheme);
    if (host.size() < n || rt::UPPER(std::string_view(host).substr(0, n)) != rt::UPPER(scheme)) continue;
    host.erase(0, n);
    if (std::string_view(scheme) != "pop3://") tlsFromStart = true;
    break;
  }
  while (!host.empty() && host.back() == '/') host.pop_back();
  return host;
}

bool MatchFilter(std::string_view text, std::string_view filter) {
  bool result = true;
  if (rt::clipView(text).empty() || rt::clipView(filter).empty()) return true;
  const std::string upperText = rt::UPPER(text);
  const std::string upperFilter = rt::UPPER(filter);
  size_t pos = 0;
  bool isAnd = true;  // the first term carries "&&"
  while (pos <= upperFilter.size()) {
    size_t orAt = upperFilter.find("||", pos);
    size_t andAt = upperFilter.find("&&", pos);
    size_t next = std::min(orAt, andAt);
    std::string term = upperFilter.substr(pos, next == std::string::npos ? std::string::npos : next - pos);
    if (!term.empty()) {
      bool negate = term.rfind("~~", 0) == 0;
      if (negate) term.erase(0, 2);
      bool value = termMatches(upperText, term) != negate;
      result = isAnd ? (result && value) : (result || value);
    }
    if (next == std::string::npos) break;
    isAnd = next == andAt;
    pos = next + 2;
  }
  return result;
}

void ReplaceText(std::string& target, std::string_view from, std::string_view to, bool ignoreCase) {
  if (from.empty()) {
    if (rt::clipView(target).empty()) target = std::string(to);
    return;
  }
  std::string folded = ignoreCase ? rt::UPPER(target) : target;
  std::string key = ignoreCase ? rt::UPPER(from) : std::string(from);
  if (folded.size() != target.size()) {  // case mapping changed lengths: compare byte for byte instead
    folded = target;
    key = std::string(from);
  }
  std::string out;
  size_t pos = 0;
  for (size_t p; (p = folded.find(key, pos)) != std::string::npos; pos = p + key.size()) {
    out.append(target, pos, p - pos);
    out += to;
  }
  out.append(target, pos, std::string::npos);
  target.swap(out);
}

std::string MakeSafeName(std::string_view text) {
  std::string s = cut(text, 255);
  for (char& c : s)
    if (static_cast<unsigned char>(c) < 0x20) c = ' ';
  const std::pair<const char*, const char*> kMap[] = {
      {"\\", "{S}"}, {"/", "{S}"}, {"|", "{S}"}, {":", ";"}, {"[", "("}, {"<", "("},
      {"]", ")"},    {">", ")"},   {"?", "{Q}"}, {"\"", "`"}, {"*", "{Star}"},
  };
  for (auto [from, to] : kMap) ReplaceText(s, from, to, false);
  return std::string(rt::clipView(s));
}

std::string HexString(unsigned long value, int digits, bool eight) {
  char text[32];
  std::snprintf(text, sizeof text, "%0*lX", eight ? 8 : std::max(digits, 0), value);
  return text;
}

std::string MessageFileName(std::string_view subject, std::string_view messageId) {
  std::uint32_t h = 2166136261u;  // FNV-1a over the whole id: different messages, different names
  for (unsigned char c : rt::clipView(messageId)) {
    h ^= c;
    h *= 16777619u;
  }
  std::string safe = cut(leftTrim(MakeSafeName(subject)), kSafeNameMax);
  safe = std::string(rt::clipView(safe));
  return leftTrim(safe + " " + HexString(h, 0, true));
}

PopReceiver::PopReceiver(PopOptions options) : m_options(std::move(options)) {}

void PopReceiver::status(const std::string& text) {
  if (onStatus) onStatus(text);
}

void PopReceiver::requestClose() {
  writeLaterFiles();
  flushLog();
  if (m_closeRequested) return;
  m_closeRequested = true;
  if (onClose) onClose();
}

// The log names the last file saved. It is written when the run ends rather than after every
// file: each write of the log is a synced replacement of the whole file.
void PopReceiver::flushLog() {
  if (m_lastFile.empty()) return;
  (void)rt::putIniValues("POP", {{"Path", rt::SHORTPATH(m_lastPath)}, {"File", m_lastFile}}, kPopLog);  // best effort
  m_lastPath.clear();
  m_lastFile.clear();
}

void PopReceiver::Kill() {
  writeLaterFiles();
  flushLog();
  NetEmailReceive::Kill();
}

void PopReceiver::Process() {
  NetEmailReceive::Process();
  writeLaterFiles();
}

void PopReceiver::writeLaterFiles() {
  std::vector<LaterFile> files;
  files.swap(m_later);  // a failure below closes the run, which comes back here: nothing is written twice
  for (LaterFile& f : files) (void)SaveMessageFile(f.folder, f.text, std::move(f.name));  // failures are reported
}

void PopReceiver::ShowProgress(bool visible, long value) {
  if (onProgress) onProgress(visible, value);
}

void PopReceiver::StartFetch() {
  m_firstProgress = true;
  Port = m_options.Port;
  Server = ServerHost(m_options.Server, Port, TlsFromStart);
  User = m_options.User;
  Password = m_options.Password;
  OptionsDontSaveAttachments = m_options.SaveAttach.empty();
  // Embedded parts (pictures of an HTML body) are files like any other: with a folder for files
  // they are written there, else a message holding one is never deleted unread.
  OptionsDontSaveEmbeds = m_options.SaveAttach.empty();
  AttachmentPath = m_options.SaveAttach;
  ReplyTimeoutSeconds = m_options.TimeOut;
  // The server's name is looked up and the connection made by the library's own thread, within
  // the time-out: the window answers and takes its Cancel meanwhile.
  UseAsyncOpen = true;
  AsyncOpenTimeout = static_cast<std::int32_t>(m_options.TimeOut) * 100;  // hundredths of a second
  // Each folder exactly as named (a "Mail" beside "mail" is made); one that cannot be made fails at
  // its first save.
  for (const std::string* folder : {&m_options.SaveText, &m_options.SaveHTML, &m_options.SaveAttach}) {
    std::error_code ec;
    if (!folder->empty()) std::filesystem::create_directories(*folder, ec);
  }
  status("Connecting...");
  Ask(kAskFetch);
}

void PopReceiver::ErrorTrap(std::string_view text, std::string_view procedure) {
  m_failed = true;
  requestClose();
  ErrorString = std::string(text);
  Log(std::string(text), procedure, kLogError);
  // The user's log gets the text alone; the procedure is in the trace above.
  (void)rt::PUTINI("Pop", "Error", std::string(rt::clipView(text)), kPopLog);  // best effort
}

void PopReceiver::ConnectionClosed() {
  requestClose();
  NetEmailReceive::ConnectionClosed();
}

void PopReceiver::Decide(int when) {
  const std::string total = count(TotalMessagesCount);
  status("Examining " + count(MsgNumber) + "/" + total + " message(s).");
  const auto bytes = static_cast<unsigned long long>(std::max<long long>(Bytes, 0));
  const bool outOfLimits = (m_options.MaxSize != 0 && bytes > m_options.MaxSize) ||
                           (m_options.MinSize != 0 && bytes < m_options.MinSize);
  if (when == kDecideAfterList) {
    DecideAction = outOfLimits ? kDecideSkip : kDecideFetchHeaders;  // headers are always looked at first
    OptionsDelete = m_options.Delete;
    if (m_firstProgress) {
      status("Received 0/" + total + " message(s).");
      m_firstProgress = false;
    }
  } else if (when == kDecideAfterHeaders) {
    if (outOfLimits) {
      DecideAction = kDecideSkip;
      return;
    }
    DecideAction = kDecideDownload;
    // The texts as split (transfer encodings undone), in UTF-8 as the filters are written.
    const std::string text = net::toUtf8(TextCharset, MessageText), html = net::toUtf8(HTMLCharset, MessageHTML);
    const std::pair<const std::string*, const std::string*> filters[] = {
        {&Subject, &m_options.Subject}, {&text, &m_options.Message}, {&html, &m_options.Message},
        {&From, &m_options.From},       {&ReplyTo, &m_options.ReplyTo},     {&ToList, &m_options.To},
    };
    for (auto [text, filter] : filters) {
      if (!MatchFilter(*text, *filter)) {
        DecideAction = kDecideSkip;
        return;
      }
    }
    if (m_options.nothingToSave() && m_options.Delete) DecideAction = kDecideDeleteUnread;
  }
  NetEmailReceive::Decide(when);
}

bool PopReceiver::DownloadsEveryMessage() const {
  // Decide skips only for a size limit or a filter (the text filter too: a server may send some
  // of the body with the headers), and deletes unread only when nothing is to be saved.
  const PopOptions& o = m_options;
  return o.MinSize == 0 && o.MaxSize == 0 && o.Subject.empty() && o.Message.empty() && o.From.empty() &&
         o.ReplyTo.empty() && o.To.empty() && !(o.nothingToSave() && o.Delete);
}

void PopReceiver::Done(long command, bool finished) {
  status("Received " + count(MsgNumber) + "/" + count(TotalMessagesCount) + " message(s).");
  if (finished) {
    m_finished = true;
    NetEmailReceive::Done(command, finished);
    requestClose();  // the run is complete; the connection closes with the window
    return;
  }
  // The filter reads the message as its reader does: a quoted-printable or base64 body, or an
  // encoded header, matches by its text, not by its encoding.
  if (!MatchFilter(DecodedText(), m_options.Message)) {
    Log("Kept on the server: the message filter does not match it", "SaveReceivedMessage");
    KeepOnServer = true;  // refused by the filter: neither saved nor deleted
  } else {
    const std::string name = MessageFileName(Subject, MessageID);
    if (!OptionsDelete) {
      // Kept on the server whatever becomes of its files: they can be written a little later. The
      // texts are handed over, not copied: the message is cleared once Done returns.
      if (!m_options.SaveText.empty() && !MessageText.empty())
        m_later.push_back({m_options.SaveText, std::move(MessageText), name + ".txt"});
      if (!m_options.SaveHTML.empty() && !MessageHTML.empty())
        m_later.push_back({m_options.SaveHTML, std::move(MessageHTML), name + ".htm"});
      NetEmailReceive::Done(command, finished);
      return;
    }
    bool textSaved = false, htmlSaved = false;
    if (!m_options.SaveText.empty() && !MessageText.empty()) {
      textSaved = SaveMessageFile(m_options.SaveText, MessageText, name + ".txt");
      if (!textSaved) KeepOnServer = true;
    }
    if (!m_options.SaveHTML.empty() && !MessageHTML.empty()) {
      htmlSaved = SaveMessageFile(m_options.SaveHTML, MessageHTML, name + ".htm");
      if (!htmlSaved) KeepOnServer = true;
    }
    // Deleted only when nothing of it is lost: its body saved in one of its forms (text and HTML
    // are two forms of one body), and every file it carries written.
    const bool bodyKept = (MessageText.empty() && MessageHTML.empty()) || textSaved || htmlSaved;
    if (!bodyKept || PartsNotWritten > 0) {
      if (OptionsDelete)
        Log("Kept on the server: " + std::string(!bodyKept ? "its text is not saved" : "a file of it is not saved"),
            "SaveReceivedMessage");
      KeepOnServer = true;
    }
  }
  NetEmailReceive::Done(command, finished);
}

bool PopReceiver::SaveMessageFile(const std::string& folder, std::string_view text, std::string name) {
  name = std::string(rt::clipView(name));
  std::erase_if(name, [](char c) { return std::strchr("<>:?*", c) != nullptr; });
  const size_t dot = name.rfind('.');
  const std::string stem = name.substr(0, dot), ext = dot == std::string::npos ? std::string() : name.substr(dot);
  // An existing file is never replaced: the next free "name (n).ext" is taken instead. The file
  // has its name only once it is whole.
  NewFile file(folder);
  int err = file.write(text);
  for (int n = 0; err == 0 && n < 10000; ++n) {
    std::string candidate = n == 0 ? name : stem + " (" + std::to_string(n) + ")" + ext;
    err = file.place(candidate);
    if (err == EEXIST) {
      err = 0;
      continue;
    }
    if (err != 0) {
      name = candidate;
      break;
    }
    m_lastPath = folder;
    m_lastFile = candidate;
    return true;
  }
  if (err != 0) {
    Error = -35;
    ErrorTrap("Error writing the message file (" + folder + name + "). Error = " + std::to_string(rt::windowsError(err)) +
                  " " + std::strerror(err),
              "SaveMessageFile");
    return false;
  }
  ErrorTrap("Error writing the message file (" + folder + name + "). Every copy name is taken.", "SaveMessageFile");
  return false;
}

}  // namespace ov::pop
