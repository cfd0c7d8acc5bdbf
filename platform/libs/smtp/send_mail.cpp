/*
 * Composes a message, delivers it over SMTP with libcurl and answers with a result code and a text
 * for the user. SendMail wraps send, which checks the block, builds the envelope, has the message
 * composed and then runs one transfer on the calling thread until it ends. Meanwhile libcurl calls
 * back: onRead hands out the message, onDebug feeds the Conversation and onProgress may cancel.
 * What the Conversation gathered then decides the result, the reply and whether the server is
 * remembered as offering STARTTLS. The append functions build the recipient and attachment blocks.
 */
#include "platform/libs/smtp/send_mail.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <new>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/libs/smtp/mime.h"
#include "platform/rt/tls_memory.h"

namespace ov::smtp {
namespace {

constexpr long kConnectTimeoutS = 30;
constexpr long kResponseTimeoutS = 120;
// 1,048,576 bytes. The size is looked at only when the log is opened, so a single conversation may
// run past it.
constexpr off_t kLogRestartBytes = 1 << 20;  // a log beyond this starts afresh

std::string upper(std::string_view s) {
  std::string out(s);
  // The parameter is unsigned char because std::toupper is undefined for negative values, which
  // bytes beyond ASCII are where char is signed.
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return char(std::toupper(c)); });
  return out;
}

// The conversation as libcurl reports it: the last reply for the result, the lines for the log.
struct Conversation {
  std::FILE* log = nullptr;
  // Set by an AUTH command and cleared by the reply that ends the log-on; while it is set, sent()
  // masks whole lines.
  bool authenticating = false;
  std::string lastReply;
  // 0 until a reply arrives; failureCode uses that to tell a server that never answered from one
  // that fell silent later.
  int lastCode = 0;
  std::string refusal;  // the last reply of 400 or above: after it the client only says QUIT
  int refusalCode = 0;
  bool offersStartTls = false;  // a reply to EHLO listed STARTTLS

  void write(const char* prefix, std::string_view line) {
    // The view is not null-terminated, hence the explicit length.
    if (log) std::fprintf(log, "%s%.*s\n", prefix, int(line.size()), line.data());
  }

  void received(std::string_view line) {
    lastReply = std::string(line);
    if (line.size() >= 3 && std::isdigit(static_cast<unsigned char>(line[0]))) {
      lastCode = (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
      // Kept apart from lastReply because later replies overwrite that one: after "550 no such
      // user" and "221 bye", lastCode is 221 but refusalCode is still 550.
      if (lastCode >= 400) {
        refusal = lastReply;
        refusalCode = lastCode;
      }
      // 334 asks for the next log-on line, so masking must go on. Any other code ends it, but only
      // on the reply's final line: "250-" announces more lines, "250 " does not.
      if (lastCode != 334 && (line.size() == 3 || line[3] != '-')) authenticating = false;
      // "250-STARTTLS" is exactly 12 characters, with the keyword at 4 to 11. The test on the next
      // character keeps a longer word that merely starts the same from counting as the offer.
      if (lastCode == 250 && line.size() >= 12) {
        const std::string keyword = upper(line.substr(4, 8));
        if (keyword == "STARTTLS" && (line.size() == 12 || line[12] == ' ')) offersStartTls = true;
      }
    }
    write("S: ", line);
  }

  // What the client sends while it logs on is the log-on itself (in base64): never written.
  void sent(std::string_view line) {
    const std::string head = upper(line.substr(0, 5));
    if (head == "AUTH ") {
      authenticating = true;
      // Searching from 5 skips the blank after AUTH. "AUTH PLAIN abc" has its next blank at 10 and
      // is logged as "AUTH PLAIN ****"; a bare "AUTH LOGIN" carries no data and is logged whole.
      const size_t mechanismEnd = line.find(' ', 5);
      const std::string_view command = line.substr(0, mechanismEnd);
      write("C: ", std::string(command) + (mechanismEnd == std::string_view::npos ? "" : " ****"));
    } else if (authenticating) {
      write("C: ", "****");
    } else {
      write("C: ", line);
    }
  }
};

// Works by length, as libcurl's debug data is not null-terminated. The line end, CRLF or LF, is
// taken off, empty lines are skipped and a last line without a line end still counts.
void forEachLine(const char* data, size_t size, auto&& fn) {
  std::string_view text(data, size);
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty()) fn(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
}

int onDebug(CURL*, curl_infotype type, char* data, size_t size, void* user) {
  auto* c = static_cast<Conversation*>(user);
  switch (type) {
    case CURLINFO_TEXT: forEachLine(data, size, [&](std::string_view l) { c->write("* ", l); }); break;
    case CURLINFO_HEADER_IN: forEachLine(data, size, [&](std::string_view l) { c->received(l); }); break;
    case CURLINFO_HEADER_OUT: forEachLine(data, size, [&](std::string_view l) { c->sent(l); }); break;
    default: break;  // the message text and TLS records stay out of the log
  }
  // libcurl requires 0 from a debug callback.
  return 0;
}

// Borrows the message text, which must stay alive and unchanged until the transfer is over.
struct Upload {
  const std::string* text;
  size_t at = 0;
};

size_t onRead(char* buffer, size_t size, size_t count, void* user) {
  auto* u = static_cast<Upload*>(user);
  // size * count is the room in the buffer. With 65,536 bytes of room, a message of 100,000 goes
  // out as 65,536, then 34,464, then 0, which tells libcurl that the upload is complete.
  const size_t n = std::min(size * count, u->text->size() - u->at);
  std::memcpy(buffer, u->text->data() + u->at, n);
  u->at += n;
  return n;
}

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t ultotal, curl_off_t ulnow) {
  const Progress& progress = *static_cast<const Progress*>(user);
  // A non-zero return makes libcurl stop with CURLE_ABORTED_BY_CALLBACK, which failureCode turns
  // into Cancelled; so a callback that returns false cancels the sending.
  return progress(int64_t(ulnow), int64_t(ultotal)) ? 0 : 1;
}

// Null means no log, whether none was asked for or the file would not open. Conversation::write
// accepts that, so a log that fails does not stop the mail.
std::FILE* openLog(const char* name) {
  if (!name || !*name) return nullptr;
  struct stat st {};
  const bool restart = ::stat(name, &st) == 0 && st.st_size > kLogRestartBytes;
  // A new log is the user's alone: it holds the addressees and what the server was told.
  const int fd = ::open(name, O_WRONLY | O_CREAT | O_CLOEXEC | (restart ? O_TRUNC : O_APPEND), 0600);
  if (fd < 0) return nullptr;
  std::FILE* f = ::fdopen(fd, restart ? "w" : "a");
  // fdopen takes over the descriptor only when it succeeds.
  if (!f) ::close(fd);
  return f;
}

std::string serverUrl(std::string_view server) {
  if (server.find("://") != std::string_view::npos) return std::string(server);
  return "smtp://" + std::string(server);
}

// The host and port a URL names (the scheme's port when it names none); false when it names none.
bool hostAndPort(const std::string& url, std::string& host, unsigned& port) {
  CURLU* u = curl_url();
  if (!u) return false;
  char* h = nullptr;
  char* p = nullptr;
  const bool ok = curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
                  curl_url_get(u, CURLUPART_HOST, &h, 0) == CURLUE_OK &&
                  curl_url_get(u, CURLUPART_PORT, &p, CURLU_DEFAULT_PORT) == CURLUE_OK;
  if (ok) {
    host = h;
    // An IPv6 host comes in brackets: "[::1]" is stored as "::1".
    if (host.size() > 1 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    port = unsigned(std::strtoul(p, nullptr, 10));
  }
  curl_free(h);
  curl_free(p);
  curl_url_cleanup(u);
  return ok && !host.empty();
}

// How the log-on may travel. A password goes only over an encrypted connection: "smtps://" is
// one from the first byte, any other server must switch with STARTTLS, unless the user wrote
// "smtp://" for it (a clear connection chosen in the settings). A server seen offering STARTTLS
// (tls_memory.h) never gets a clear log-on again, whatever its name says: someone between may be
// taking the offer out.
struct LogOnRule {
  // Stays empty when the URL could not be parsed; send checks this before it remembers an offer.
  std::string host;
  unsigned port = 0;
  bool requireTls = false;
  bool offeredBefore = false;
};

LogOnRule logOnRule(const std::string& server, const std::string& url, bool hasLogOn) {
  LogOnRule r;
  if (!hostAndPort(url, r.host, r.port)) return r;  // libcurl says what is wrong with the name
  const std::string scheme = upper(url.substr(0, url.find("://")));
  // Host and port are already filled in here, so an offer of STARTTLS is remembered even from a
  // sending without a log-on.
  if (scheme == "SMTPS" || !hasLogOn) return r;
  r.offeredBefore = rt::TlsWasOffered(r.host, r.port);
  const bool clearChosen = upper(std::string_view(server).substr(0, 7)) == "SMTP://";
  r.requireTls = r.offeredBefore || !clearChosen;
  return r;
}

// Why nothing was sent when the connection could not be encrypted for the log-on.
std::string noEncryptionText(const LogOnRule& r, const Conversation& c) {
  const std::string where = r.host + ":" + std::to_string(r.port);
  // An offer in this very conversation comes first: the server does have STARTTLS, so neither text
  // below would be true.
  if (c.offersStartTls)
    return "The mail server " + where + " offered STARTTLS and then refused it" +
           (c.refusal.empty() ? std::string() : " (" + c.refusal + ")") + ". The password was not sent.";
  if (r.offeredBefore) return rt::TlsWithdrawnText("The mail server", r.host, r.port);
  return "The mail server " + where + " offers no encryption (no STARTTLS). The password was not sent. To log on "
         "in clear text to this server anyway, enter it as smtp://" + where + " in the settings.";
}

// The result code of a failed transfer. A refusal of the server counts first, whatever libcurl
// made of it; then what happened to the connection.
int32_t failureCode(CURLcode rc, const Conversation& c) {
  // Cancelling and lack of memory are tested before the refusal, so an earlier reply of 400 or
  // above cannot hide them.
  if (rc == CURLE_ABORTED_BY_CALLBACK) return code::Cancelled;
  if (rc == CURLE_OUT_OF_MEMORY) return code::OutOfMemory;
  if (c.refusalCode >= 400) return code::ServerError;
  switch (rc) {
    case CURLE_URL_MALFORMAT:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return code::ResolveFailed;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH: return code::CertificateFailed;
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_USE_SSL_FAILED: return code::ConnectFailed;
    // Without any reply the connection never got going; after one, the server stopped answering.
    case CURLE_OPERATION_TIMEDOUT: return c.lastCode == 0 ? code::ConnectFailed : code::ReceiveFailed;
    case CURLE_SEND_ERROR:
    case CURLE_READ_ERROR:
    case CURLE_UPLOAD_FAILED: return code::SendFailed;
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_WEIRD_SERVER_REPLY: return code::ReceiveFailed;
    case CURLE_LOGIN_DENIED: return code::ServerError;
    case CURLE_FAILED_INIT: return code::SocketsFailed;
    default: return code::Unknown;
  }
}

// Owns the list. It must outlive the transfer, because libcurl keeps the pointer given as
// CURLOPT_MAIL_RCPT and does not copy the entries.
struct CurlList {
  curl_slist* list = nullptr;
  ~CurlList() { curl_slist_free_all(list); }
  bool add(const std::string& s) {
    curl_slist* next = curl_slist_append(list, s.c_str());
    // On failure curl_slist_append returns null and leaves the old list intact, so `list` is
    // replaced only after the check and the destructor still frees it.
    if (!next) return false;
    list = next;
    return true;
  }
};

void setReply(const SendMailBlock& b, std::string_view text) {
  if (b.reply) b.reply->assign(text);
}

int32_t send(const SendMailBlock& b) {
  // Reply and results are cleared first, so an early return leaves nothing from a previous call in
  // them.
  setReply(b, "");
  for (int32_t* r : {b.result1, b.result2, b.result3})
    if (r) *r = 0;

  // The envelope: each address once, in the order To, Cc, Bcc.
  const std::vector<Recipient> to = readRecipients(b.to), cc = readRecipients(b.cc), bcc = readRecipients(b.bcc);
  std::vector<std::string> envelope;
  for (const auto* list : {&to, &cc, &bcc})
    for (const Recipient& r : *list) {
      const std::string key = upper(r.address);
      if (std::none_of(envelope.begin(), envelope.end(), [&](const std::string& e) { return upper(e) == key; }))
        envelope.push_back(r.address);
    }
  if (envelope.empty()) return code::NoRecipients;
  // One unusable address stops the whole message before any connection is made.
  for (const std::string& address : envelope)
    if (!isUsableAddress(address)) {
      setReply(b, "unusable recipient address \"" + address + "\"");
      return code::BadArguments;
    }
  const std::string server = b.server ? std::string(b.server) : std::string();
  if (server.find_first_not_of(' ') == std::string::npos) {
    setReply(b, "no mail server");
    return code::BadArguments;
  }
  // The return path, when given, is only the envelope's sender; the From header below still comes
  // from b.from.
  const std::string sender = addressOf(b.returnPath && *b.returnPath ? b.returnPath : (b.from ? b.from : ""));
  if (!isUsableAddress(sender)) {
    setReply(b, "unusable sender address \"" + sender + "\"");
    return code::BadArguments;
  }

  MessageParts parts;
  parts.from = b.from ? b.from : "";
  // Only To and Cc are handed on. The Bcc addresses exist in the envelope alone, so the message
  // text does not reveal them.
  parts.to = to;
  parts.cc = cc;
  parts.subject = b.subject ? b.subject : "";
  parts.organization = b.organization ? b.organization : "";
  parts.mailer = b.mailer ? b.mailer : "";
  parts.bodyKind = b.bodyKind;
  // The text ends at the first NUL or at the end of the block, whichever comes first, so the block
  // needs no terminator.
  parts.body = b.body.empty() ? std::string() : std::string(b.body.data(), strnlen(b.body.data(), b.body.size()));
  parts.attachments = readAttachments(b.attachments);
  parts.messageIdDomain = sender.substr(sender.find('@') == std::string::npos ? sender.size() : sender.find('@') + 1);
  parts.date = std::time(nullptr);
  std::string message, problem;
  // Composed before connecting, so an unreadable file ends the call without the server being
  // contacted.
  if (!composeMessage(parts, message, problem)) {
    setReply(b, problem);
    return code::CannotReadFile;
  }
  // Set before the transfer: after a failed one, result2 and result3 still hold the number of
  // addresses and the message size, the latter capped at INT32_MAX.
  if (b.result2) *b.result2 = int32_t(envelope.size());
  if (b.result3) *b.result3 = int32_t(std::min<size_t>(message.size(), INT32_MAX));

  static std::once_flag init;
  // libcurl's global setup must run once per process; call_once also holds when several threads
  // send at the same time.
  std::call_once(init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  CURL* curl = curl_easy_init();
  if (!curl) {
    setReply(b, "the transfer could not be set up");
    return code::SocketsFailed;
  }

  Conversation conversation;
  conversation.log = openLog(b.logFile);
  conversation.write("--- ", "to " + server);

  CurlList rcpt;
  for (const std::string& address : envelope)
    if (!rcpt.add("<" + address + ">")) {
      curl_easy_cleanup(curl);
      if (conversation.log) std::fclose(conversation.log);
      return code::OutOfMemory;
    }
  Upload upload{&message};
  // Stays an empty string if libcurl writes no text of its own, which the choice of the reply
  // below relies on.
  char error[CURL_ERROR_SIZE] = "";
  const std::string url = serverUrl(server);
  const std::string mailFrom = "<" + sender + ">";

  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_MAIL_FROM, mailFrom.c_str());
  curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, rcpt.list);
  curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(curl, CURLOPT_READFUNCTION, onRead);
  curl_easy_setopt(curl, CURLOPT_READDATA, &upload);
  curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, curl_off_t(message.size()));
  // Needed even without a log file: libcurl calls onDebug only in verbose mode, and the replies,
  // the refusal and the STARTTLS offer are all learnt there.
  curl_easy_setopt(curl, CURLOPT_VERBOSE, 1L);
  curl_easy_setopt(curl, CURLOPT_DEBUGFUNCTION, onDebug);
  curl_easy_setopt(curl, CURLOPT_DEBUGDATA, &conversation);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
  // Keeps libcurl from using signals for its timeouts, which would disturb a program with several
  // threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutS);
  curl_easy_setopt(curl, CURLOPT_SERVER_RESPONSE_TIMEOUT, kResponseTimeoutS);
  // Gives up when less than 1 byte per second moves for 120 seconds. There is no limit on the
  // total time, so a large message on a slow line can finish.
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, kResponseTimeoutS);
  const bool hasLogOn = b.user && *b.user;
  const LogOnRule rule = logOnRule(server, url, hasLogOn);
  // CURLUSESSL_ALL ends the transfer before the log-on if the connection cannot be encrypted;
  // CURLUSESSL_TRY goes on in clear text.
  if (rule.requireTls) curl_easy_setopt(curl, CURLOPT_USE_SSL, long(CURLUSESSL_ALL));
  else if (b.option2) curl_easy_setopt(curl, CURLOPT_USE_SSL, long(CURLUSESSL_TRY));
  // The system's authorities; SSL_CERT_FILE and SSL_CERT_DIR name others, as for the POP3 and FTP
  // clients (libcurl itself reads only its built-in bundle).
  if (const char* file = std::getenv("SSL_CERT_FILE"); file && *file) curl_easy_setopt(curl, CURLOPT_CAINFO, file);
  if (const char* dir = std::getenv("SSL_CERT_DIR"); dir && *dir) curl_easy_setopt(curl, CURLOPT_CAPATH, dir);
  if (hasLogOn) {
    curl_easy_setopt(curl, CURLOPT_USERNAME, b.user);
    curl_easy_setopt(curl, CURLOPT_PASSWORD, b.password ? b.password : "");
  }
  if (b.callback) {
    // libcurl leaves progress reports off by default and would not call onProgress without this.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &b.callback);
  }

  const CURLcode rc = curl_easy_perform(curl);
  // The handle goes before the log is closed, as libcurl may still call onDebug while it shuts the
  // connection.
  curl_easy_cleanup(curl);
  if (conversation.offersStartTls && !rule.host.empty())
    (void)rt::RememberTlsOffered(rule.host, rule.port);  // a list we cannot write only weakens the check

  int32_t result = code::Ok;
  // Must come before failureCode: a server that refuses STARTTLS with 454 would otherwise be
  // reported as a plain ServerError, without saying that the password stayed here.
  if (rc == CURLE_USE_SSL_FAILED && rule.requireTls) {
    result = code::NoEncryption;
    setReply(b, noEncryptionText(rule, conversation));
  } else if (rc == CURLE_LOGIN_DENIED) {
    // Said plainly first; the server's own line after it tells a locked account from a typo.
    result = code::ServerError;
    setReply(b, "The server refused the user name or password." +
                    (conversation.refusal.empty() ? std::string() : " " + conversation.refusal));
  } else if (rc != CURLE_OK) {
    result = failureCode(rc, conversation);
    // The server's own words come first, then libcurl's detailed text, then its general text for
    // the code.
    setReply(b, result == code::ServerError && !conversation.refusal.empty()
                    ? conversation.refusal
                    : std::string(*error ? error : curl_easy_strerror(rc)));
  } else {
    setReply(b, conversation.lastReply);
  }
  // A refusal wins over the later reply to QUIT; 0 means that no reply came at all.
  if (b.result1) *b.result1 = conversation.refusalCode ? conversation.refusalCode : conversation.lastCode;
  conversation.write("--- ", result == code::Ok ? std::string("sent") : "failed: " + (b.reply ? *b.reply : std::string()));
  if (conversation.log) std::fclose(conversation.log);
  return result;
}

}  // namespace

// An entry is the name and the address, each closed by a NUL: "Ann" and "a@b" take 4 + 4 = 8
// bytes. A NUL inside either would shift every entry after it, so such input is refused before the
// block is touched.
bool appendRecipientEntry(std::vector<char>& block, std::string_view name, std::string_view address) {
  if (name.find('\0') != std::string_view::npos || address.find('\0') != std::string_view::npos) return false;
  block.insert(block.end(), name.begin(), name.end());
  block.push_back('\0');
  block.insert(block.end(), address.begin(), address.end());
  block.push_back('\0');
  return true;
}

// The kind is a single raw byte after the name's NUL, without a terminator of its own: "a.txt"
// takes 5 + 1 + 1 = 7 bytes. A refused name leaves the block as it was.
bool appendAttachmentEntry(std::vector<char>& block, std::string_view fileName, uint8_t kind) {
  if (fileName.find('\0') != std::string_view::npos) return false;
  block.insert(block.end(), fileName.begin(), fileName.end());
  block.push_back('\0');
  block.push_back(char(kind));
  return true;
}

// Turns exceptions into result codes, so callers have only the return value to check.
int32_t SendMail(const SendMailBlock& block) {
  try {
    return send(block);
  } catch (const std::bad_alloc&) {
    return code::OutOfMemory;
  } catch (...) {
    return code::Unknown;
  }
}

}  // namespace ov::smtp
