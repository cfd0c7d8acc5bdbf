/*
 * Collects one e-mail in an object and sends it through the SMTP library in one call. The setters
 * store clipped texts, and the Add methods cut address lists into entries with
 * FindAddressSeparator. SendEmailMessage checks the entries, packs them with CopyQueueToMemory,
 * fills a SendMailBlock and waits for the library. The server's reply stays in the object, where
 * EmailResultText takes it for some codes, so ask for the text before Kill or another send.
 */
#include "scheduler/smtp_mail.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <filesystem>
#include <cstring>
#include <new>

#include "platform/libs/smtp/mime.h"
#include "platform/rt/tls_memory.h"
#include "platform/ui/host.h"
#include "platform/ui/runtime.h"

namespace ov::scheduler {
namespace {

// Cuts trailing spaces only; tabs, line breaks and leading spaces stay.
std::string clip(std::string_view s) {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return std::string(s);
}

// The result is a view into the caller's text and lives no longer than that text.
std::string_view leftAligned(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  return s;
}

// Pairs by position: "a@x;b@y" with "Ann" gives (Ann, a@x) and an unnamed b@y, and surplus names
// are dropped. An empty place in the middle, as in "a@x,,b@y", still makes an entry and uses up a
// name.
void addEntries(std::vector<EmailRecipient>& queue, std::string_view addresses, std::string_view names) {
  while (!clip(addresses).empty()) {
    addresses = leftAligned(addresses);
    names = leftAligned(names);
    // The loop condition rules out a blank address list, so a is a real position here; n is npos
    // once the names have run out.
    const size_t a = FindAddressSeparator(addresses);
    const size_t n = FindAddressSeparator(names);
    EmailRecipient r;
    r.address = clip(addresses.substr(0, a));
    r.name = n == std::string_view::npos ? std::string() : clip(names.substr(0, n));
    // Without a separator, a is the clipped length, which can lie before the end: for "a@x  " it
    // is 3, and the one blank left after position 3 ends the loop.
    addresses = a >= addresses.size() ? std::string_view() : addresses.substr(a + 1);
    names = n == std::string_view::npos || n >= names.size() ? std::string_view() : names.substr(n + 1);
    queue.push_back(std::move(r));
  }
}

// SetBody reports through this too, so a body that found no memory shows the same box.
void allocationFailed() { (void)ui::MESSAGE("CopyQueueToMemory: GlobalAlloc failed!"); }

}  // namespace

// Scans once, tracking quotes and angle brackets: in `"B, A" <a@b>; c@d` the comma at 2 is passed
// over and the semicolon at 12 returned. A quote or "<" that is never closed makes the rest of the
// list one entry.
size_t FindAddressSeparator(std::string_view list) {
  const std::string clipped = clip(list);
  if (leftAligned(clipped).empty()) return std::string_view::npos;
  // A comma or semicolon inside a quoted name or between "<" and ">" belongs to the entry
  // (`"Müller, Jürgen" <a@b>`); either one outside them ends it, whichever comes first.
  bool quoted = false, angled = false;
  for (size_t i = 0; i < list.size(); ++i) {
    const char c = list[i];
    if (quoted) {
      // A backslash inside quotes takes the next character with it, so an escaped quote does not
      // close the name.
      if (c == '\\') ++i;
      else if (c == '"') quoted = false;
    } else if (c == '"') {
      quoted = true;
    } else if (c == '<') {
      angled = true;
    } else if (c == '>') {
      angled = false;
    } else if ((c == ',' || c == ';') && !angled) {
      return i;
    }
  }
  return clipped.size();
}

std::vector<char> CopyQueueToMemory(const std::vector<EmailRecipient>& queue) {
  try {
    std::vector<char> block;
    for (const EmailRecipient& r : queue) (void)smtp::appendRecipientEntry(block, r.name, r.address);  // checked before
    return block;
  } catch (const std::bad_alloc&) {
    allocationFailed();
    return {};
  }
}

std::vector<char> CopyQueueToMemory(const std::vector<EmailAttachment>& queue) {
  try {
    std::vector<char> block;
    for (const EmailAttachment& a : queue) (void)smtp::appendAttachmentEntry(block, a.fileName, a.kind);  // checked before
    return block;
  } catch (const std::bad_alloc&) {
    allocationFailed();
    return {};
  }
}

// Assigning a fresh object brings back the defaults given at the member declarations, such as 3
// and 1 for the two option bytes.
void EmailMessageClass::Init() { *this = EmailMessageClass(); }

void EmailMessageClass::Kill() {
  // The password goes first, so no copy of it outlives the message.
  std::fill(m_password.begin(), m_password.end(), '\0');
  *this = EmailMessageClass();
}

void EmailMessageClass::SetServer(std::string_view text) { m_server = clip(text); }
void EmailMessageClass::SetMailer(std::string_view text) { m_mailer = clip(text); }
void EmailMessageClass::SetReturnPath(std::string_view text) { m_returnPath = clip(text); }
void EmailMessageClass::SetOrganization(std::string_view text) { m_organization = clip(text); }
void EmailMessageClass::SetSubject(std::string_view text) { m_subject = clip(text); }
void EmailMessageClass::SetLogFile(std::string_view text) { m_logFile = clip(text); }

void EmailMessageClass::SetFrom(std::string_view name, std::string_view address, bool asIs) {
  if (asIs)
    m_from = clip(name);
  else if (!clip(address).empty())
    m_from = smtp::mailbox(clip(name), clip(address));
  else
    m_from = clip(name);
}

void EmailMessageClass::SetAuthentication(std::string_view user, std::string_view password) {
  m_user = clip(user);
  m_password = clip(password);
}

// Sets the second option byte; the first has no setter and goes out with its default.
void EmailMessageClass::SetOptionFlag(uint8_t flag) { m_option2 = flag; }
void EmailMessageClass::SetCallback(smtp::Progress callback) { m_callback = std::move(callback); }

void EmailMessageClass::SetBody(std::string_view text, uint8_t kind) {
  const std::string clipped = clip(text);
  try {
    // One byte more than the text, so the block ends in a zero: "Hi  " becomes three bytes, and a
    // blank text still gives a block of one.
    m_body.assign(clipped.size() + 1, '\0');
    std::memcpy(m_body.data(), clipped.data(), clipped.size());
  } catch (const std::bad_alloc&) {
    allocationFailed();
    m_body.clear();
  }
  // The block is empty here only after a failed allocation; the kind set earlier then stays.
  m_bodyOwned = !m_body.empty();
  if (m_bodyOwned) m_bodyKind = kind;
}

void EmailMessageClass::AddTo(std::string_view addresses, std::string_view names) { addEntries(m_to, addresses, names); }
void EmailMessageClass::AddCc(std::string_view addresses, std::string_view names) { addEntries(m_cc, addresses, names); }
void EmailMessageClass::AddBccNamed(std::string_view addresses, std::string_view names) {
  addEntries(m_bcc, addresses, names);
}
// The same list is passed twice, so both are cut at the same places and the pairs match.
void EmailMessageClass::AddBcc(std::string_view addresses) { addEntries(m_bcc, addresses, addresses); }

void EmailMessageClass::AddAttachment(std::string_view fileName, uint8_t kind) {
  if (clip(fileName).empty()) return;
  m_attachments.push_back({clip(fileName), kind});
}

int32_t EmailMessageClass::SendEmailMessage() {
  // Cc and Bcc recipients are recipients too: a message for them alone goes out.
  if (m_to.empty() && m_cc.empty() && m_bcc.empty()) return smtp::code::NoRecipients;
  // Every text goes to the library whole; one with a zero byte in it would end there, so it is
  // refused rather than sent in part (to part of an address, or with another file attached).
  const auto hasZero = [](const std::string& s) { return s.find('\0') != std::string::npos; };
  for (const auto* list : {&m_to, &m_cc, &m_bcc})
    for (const EmailRecipient& r : *list)
      if (hasZero(r.name) || hasZero(r.address)) {
        m_serverReply = "a recipient holds a zero byte, which no address may hold";
        return smtp::code::BadArguments;
      }
  for (const EmailAttachment& a : m_attachments)
    if (hasZero(a.fileName)) {
      m_serverReply = "an attachment's file name holds a zero byte, which no file name may hold";
      return smtp::code::BadArguments;
    }

  const std::vector<char> to = CopyQueueToMemory(m_to), cc = CopyQueueToMemory(m_cc), bcc = CopyQueueToMemory(m_bcc),
                          attachments = CopyQueueToMemory(m_attachments);
  std::string reply;
  // The block points at members and at locals such as reply. None of them may change before
  // SendMail returns, although the nested event loop can run other GUI code meanwhile.
  smtp::SendMailBlock b;
  b.server = m_server.c_str();
  b.mailer = m_mailer.c_str();
  b.from = m_from.c_str();
  b.returnPath = m_returnPath.c_str();
  b.organization = m_organization.c_str();
  b.subject = m_subject.c_str();
  b.reserved = m_reserved.c_str();
  b.to = to;
  b.cc = cc;
  b.bcc = bcc;
  b.option1 = m_option1;
  b.option2 = m_option2;
  b.user = m_user.c_str();
  b.password = m_password.c_str();
  b.reservedLong = m_reservedLong;
  b.body = m_body;
  b.bodyKind = m_bodyKind;
  b.attachments = attachments;
  b.callback = m_callback;
  b.reservedByte = m_reservedByte;
  // The log file is named now: the current folder may change while the worker runs.
  std::string logFile = m_logFile;
  // An empty name stays empty rather than being resolved against the current folder; one that
  // cannot be resolved is used as given.
  if (!logFile.empty()) {
    std::error_code ec;
    const std::filesystem::path p = std::filesystem::absolute(logFile, ec);
    if (!ec) logFile = p.string();
  }
  // Taken after the last assignment to logFile, which may move its buffer.
  b.logFile = logFile.c_str();
  b.result1 = &m_result1;
  b.result2 = &m_result2;
  b.result3 = &m_result3;
  b.reply = &reply;

  int32_t result = smtp::code::Unknown;
  // The conversation may take minutes; the frame's window keeps being drawn meanwhile.
  QCoreApplication* app = QCoreApplication::instance();
  // Only the GUI thread has a window to keep alive; on another thread, or without an application,
  // the call simply blocks.
  if (app && QThread::currentThread() == app->thread())
    ui::waitForWorker([&] { result = smtp::SendMail(b); });
  else
    result = smtp::SendMail(b);

  // Replaced after a successful send too, so an old reply does not linger.
  m_serverReply = std::move(reply);
  m_result1 = m_result2 = m_result3 = 0;
  // 1001 becomes 0, while 1000 itself is returned unchanged.
  return result > 1000 ? 0 : result;
}

std::string EmailMessageClass::EmailResultText(int32_t code) const {
  switch (code) {
    case 1: return "Bad arguments from form";
    case 2: return "Unable to open temporary mailfile for read";
    case 3: return "Failed to start sockets";
    case 4: return "Failed to resolve host";
    case 5: return "Failed to obtain socket handle";
    case 6: return "Failed to connect. Mail Server not found!";
    case 7: return "Failed to send";
    case 8: return "Failed to receive";
    case 9: return "Mail Server Error:\r" + clip(m_serverReply);
    case 10: return "Failed to resolve the host IP name";
    case 11: return "Out of memory";
    case 12: return "Failed to open temporary file";
    case 13: return "Unknown error";
    case 14: return "User Cancel";
    case 15: return "No recipiens specified";
    case smtp::code::CertificateFailed:
      return "The mail server's certificate is not trusted, so nothing was sent:\r" + clip(m_serverReply) + "\r" +
             std::string(rt::kUntrustedCertificateHint);
    case smtp::code::NoEncryption: return "No secure connection to the mail server, so nothing was sent:\r" + clip(m_serverReply);
    // Codes without a case of their own land here, 0 for success among them, so ask for a text
    // only after a failure.
    default: return "Unknown error";
  }
}

}  // namespace ov::scheduler
