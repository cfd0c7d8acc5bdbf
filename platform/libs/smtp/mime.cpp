/*
 * Builds the full text of a mail message and unpacks the recipient and attachment blocks that feed
 * it. composeMessage writes the header lines first, then makes the text part and one part per
 * file, and joins them with a boundary if there is any file. Header values pass through sanitize,
 * and text beyond ASCII becomes encoded words, so each header stays one logical line. Bodies get
 * CRLF line ends and go as they are when they fit 7-bit lines, else as base64. The caller's output
 * is set at the very end, so a file that cannot be read leaves it as it was.
 */
#include "platform/libs/smtp/mime.h"

#include "platform/libs/smtp/send_mail.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>

namespace ov::smtp {
namespace {

// 39 is a multiple of 3, so a full chunk needs no padding: 39 / 3 * 4 = 52. With the 12 characters
// around it a word is 64 long, inside the 75 that RFC 2047 allows.
constexpr size_t kEncodedChunk = 39;  // bytes of text per encoded word: 52 base64 characters
// The longest line mail allows, its CRLF not counted.
constexpr size_t kMaxLine = 998;
constexpr size_t kFoldAt = 76;

// Returns a view into the argument, so the result is good just as long as the caller's text lives.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool isAscii(std::string_view s) {
  // The cast matters where char is signed: a byte such as 0xC3 would be negative there and pass as
  // below 0x80.
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool isValidUtf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    // The number of continuation bytes, taken from the lead byte's top bits: 0xC3 >> 5 is 6 and
    // gives 1, 0xE2 >> 4 is 14 and gives 2, 0xF0 >> 3 is 30 and gives 3. 4 marks a byte that
    // cannot lead.
    const size_t n = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : 4;
    // Stops a sequence that would run past the end before the loop below reads it: for a lone
    // 0xC3, 0 + 1 >= 1 gives false. For an ASCII byte the test cannot hold, since i is below the
    // size.
    if (n == 4 || i + n >= s.size() + (n == 0)) return n == 0;
    for (size_t k = 1; k <= n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2) return false;
    i += n + 1;
  }
  return true;
}

// Control characters (line breaks above all) become blanks.
std::string sanitize(std::string_view s) {
  // A line break left inside a value would end the header and start another. Each byte is replaced
  // by one blank, so the length stays and a CRLF becomes two blanks.
  std::string out(s);
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
  return out;
}

// Where a cut at or before `limit` keeps UTF-8 characters whole.
size_t charBoundary(std::string_view s, size_t limit) {
  // The loop below steps back over continuation bytes (top bits 10). If a two-byte letter fills
  // bytes 38 and 39, a limit of 39 gives 38 and the letter goes whole into the next chunk.
  if (limit >= s.size()) return s.size();
  while (limit > 0 && (static_cast<unsigned char>(s[limit]) >> 6) == 2) --limit;
  return limit;
}

std::string encodedWords(std::string_view text) {
  std::string out;
  while (!text.empty()) {
    size_t cut = charBoundary(text, kEncodedChunk);
    if (cut == 0) cut = std::min(text.size(), kEncodedChunk);  // not UTF-8: cut anywhere
    // The blank after the break marks a continued header line. Readers drop the space between
    // neighbouring encoded words, so the text joins up again.
    if (!out.empty()) out += "\r\n ";
    out += "=?UTF-8?B?" + base64(text.substr(0, cut)) + "?=";
    text.remove_prefix(cut);
  }
  return out;
}

// A name in double quotes, a quote or backslash inside it escaped.
std::string quotedName(std::string_view name) {
  std::string quoted = "\"";
  for (char c : name) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

// A display name as a header shows it: as it is, quoted when it holds specials, or encoded.
std::string displayName(std::string_view name) {
  const std::string clean = sanitize(trim(name));
  // Decided before the quoting, because an encoded word is not recognised inside a quoted string.
  if (!isAscii(clean)) return encodedWords(clean);
  if (clean.find_first_of("()<>[]:;@\\,.\"") == std::string::npos) return clean;
  return quotedName(clean);
}

// "Name: a, b, c" folded before an item that would take the line past 76 characters.
std::string addressHeader(std::string_view name, const std::vector<std::string>& items) {
  std::string out(name);
  out += ": ";
  size_t lineStart = 0;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) {
      out += ",";
      // The comma is already counted; the 1 is for the blank to come. With 60 characters on the
      // line and an item of 20, 60 + 1 + 20 = 81 is over 76 and the item moves down.
      if (out.size() - lineStart + 1 + items[i].size() > kFoldAt) {
        out += "\r\n";
        lineStart = out.size();
      }
      // After a fold this same blank opens the new line and so marks it as a continuation.
      out += " ";
    }
    out += items[i];
  }
  return out + "\r\n";
}

std::string wrappedBase64(std::string_view data) {
  const std::string b = base64(data);
  std::string out;
  // Room for the two line-end characters after each 76 and after a shorter last line. Empty data
  // gives an empty text with no line at all.
  out.reserve(b.size() + b.size() / 76 * 2 + 2);
  for (size_t i = 0; i < b.size(); i += 76) out.append(b, i, 76).append("\r\n");
  return out;
}

std::string crlfLines(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 32);
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      out += "\r\n";
      // Steps over the LF of a CRLF pair, so the pair counts as one break while a lone CR or LF
      // also becomes a full one.
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else if (text[i] == '\n') {
      out += "\r\n";
    } else {
      out += text[i];
    }
  }
  // The text must end with a line break, because a boundary line may follow directly. An empty
  // text becomes a single CRLF.
  if (out.size() < 2 || out.compare(out.size() - 2, 2, "\r\n") != 0) out += "\r\n";
  return out;
}

// Expects line ends already made CRLF by crlfLines. A zero byte or one line over 998 characters is
// enough to send the text as base64.
bool fitsSevenBit(std::string_view crlfText) {
  if (!isAscii(crlfText) || crlfText.find('\0') != std::string_view::npos) return false;
  size_t start = 0;
  while (start < crlfText.size()) {
    size_t end = crlfText.find("\r\n", start);
    if (end == std::string_view::npos) end = crlfText.size();
    if (end - start > kMaxLine) return false;
    start = end + 2;
  }
  return true;
}

// The headers and content of one text part (or of a single-part message).
std::string textPart(std::string_view subtype, std::string_view text) {
  const std::string lines = crlfLines(text);
  // Bytes that do not form UTF-8 are labelled windows-1252 and not converted, so the label has to
  // be chosen from the bytes themselves.
  const char* charset = isValidUtf8(lines) ? "utf-8" : "windows-1252";
  std::string out = "Content-Type: text/" + std::string(subtype) + "; charset=" + charset + "\r\n";
  if (fitsSevenBit(lines)) return out + "Content-Transfer-Encoding: 7bit\r\n\r\n" + lines;
  return out + "Content-Transfer-Encoding: base64\r\n\r\n" + wrappedBase64(lines);
}

std::string baseName(std::string_view path) {
  // Either slash ends a directory, whatever the platform. A path that ends in one gives an empty
  // name.
  const size_t slash = path.find_last_of("/\\");
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string contentType(std::string_view fileName) {
  const size_t dot = fileName.rfind('.');
  // Taken after the last dot and lowered, so "report.PDF" looks up "pdf". A name without a dot
  // gives an empty extension, which matches no entry and ends as application/octet-stream.
  std::string ext = dot == std::string_view::npos ? "" : std::string(fileName.substr(dot + 1));
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  static const std::pair<const char*, const char*> kTypes[] = {
      {"txt", "text/plain"},       {"log", "text/plain"},         {"csv", "text/csv"},
      {"htm", "text/html"},        {"html", "text/html"},         {"pdf", "application/pdf"},
      {"zip", "application/zip"},  {"jpg", "image/jpeg"},         {"jpeg", "image/jpeg"},
      {"png", "image/png"},        {"gif", "image/gif"},          {"xml", "application/xml"},
  };
  for (const auto& [e, type] : kTypes)
    if (ext == e) return type;
  return "application/octet-stream";
}

// RFC 2231 form of a parameter value beyond ASCII.
std::string percentEncoded(std::string_view s) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    // strchr also matches the zero that ends its list. filePart passes a sanitized name, in which
    // a zero byte is already a blank.
    if (std::isalnum(c) || std::strchr("!#$&+-.^_`|~", c)) {
      out += char(c);
    } else {
      out += '%';
      // High half first, then the low: the bytes C3 A9 become %C3%A9.
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string quotedParameter(std::string_view value) {
  std::string out = "\"";
  for (char c : value) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

bool readFile(const std::string& path, std::string& out) {
  // A regular file only: opening a pipe would wait for a writer, a device might never end.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  // Collected apart from the result, so the caller's string changes just when the whole file was
  // read.
  std::string content;
  char buf[64 * 1024];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) content.append(buf, n);
  // A read that fails part-way is an error, never a shorter (or empty) file.
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) return false;
  out = std::move(content);
  return true;
}

std::string filePart(const std::string& path, const std::string& content) {
  const std::string name = sanitize(baseName(path));
  const std::string type = contentType(name);
  std::string out = "Content-Type: " + type;
  // A text names its character set, as the message's own text does, so that a mail reader shows
  // letters beyond ASCII as they were written.
  if (type.starts_with("text/") && !isAscii(content)) out += isValidUtf8(content) ? "; charset=utf-8" : "; charset=windows-1252";
  // An ASCII name goes quoted in both headers. Any other goes as encoded words in name and
  // percent-encoded in filename*, the form that states its character set.
  if (isAscii(name)) {
    out += "; name=" + quotedParameter(name) + "\r\nContent-Transfer-Encoding: base64\r\n" +
           "Content-Disposition: attachment; filename=" + quotedParameter(name) + "\r\n";
  } else {
    out += "; name=\"" + encodedWords(name) + "\"\r\nContent-Transfer-Encoding: base64\r\n" +
           "Content-Disposition: attachment; filename*=utf-8''" + percentEncoded(name) + "\r\n";
  }
  // The headers end with their own CRLF, so this one makes the blank line that separates them from
  // the content.
  return out + "\r\n" + wrappedBase64(content);
}

std::string randomHex(size_t digits) {
  // One generator per thread, seeded at first use there, so no lock is needed.
  static thread_local std::mt19937_64 gen{std::random_device{}()};
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < digits; ++i) out += kHex[gen() & 15];
  return out;
}

// The zero-terminated text at `at` of a block, and where the next one starts; a text that runs to
// the block's end without its zero is taken as it stands.
std::string_view nextText(std::span<const char> block, size_t& at) {
  const size_t start = std::min(at, block.size());
  const char* begin = block.data() + start;
  const size_t length = strnlen(begin, block.size() - start);
  // May end one past the block when the last text has no zero: in a block of 4 holding "ab", a
  // zero and "c", the calls leave 3 and then 5. Callers therefore test with >= or <, not for
  // equality.
  at = start + length + 1;
  return std::string_view(begin, length);
}

std::string clipped(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

}  // namespace

// Uses fixed English names because a mail date must not follow the locale, as strftime's names
// would.
std::string rfcDate(std::time_t t) {
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::tm tm{};
  localtime_r(&t, &tm);
  // In minutes, with the sign written separately from the digits: -12600 seconds is -210 minutes
  // and prints as -0330.
  const long offset = tm.tm_gmtoff / 60;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s, %d %s %d %02d:%02d:%02d %c%02ld%02ld", kDays[tm.tm_wday], tm.tm_mday,
                kMonths[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec, offset < 0 ? '-' : '+',
                std::labs(offset) / 60, std::labs(offset) % 60);
  return buf;
}

std::string base64(std::string_view data) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((data.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 2 < data.size(); i += 3) {
    // The bytes go through uint8_t first; a negative char would otherwise spread its sign bits
    // over the other two.
    const uint32_t v = uint32_t(uint8_t(data[i])) << 16 | uint32_t(uint8_t(data[i + 1])) << 8 | uint8_t(data[i + 2]);
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  // One or two bytes are left over. One gives two characters and "==", two give three and "=": "M"
  // becomes "TQ==" and "Ma" becomes "TWE=".
  if (i < data.size()) {
    uint32_t v = uint32_t(uint8_t(data[i])) << 16;
    if (i + 1 < data.size()) v |= uint32_t(uint8_t(data[i + 1])) << 8;
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += i + 1 < data.size() ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::string headerText(std::string_view text) {
  // The limit below is 998 - 76 = 922 characters, which leaves 76 on the line for the header's own
  // name.
  const std::string clean = sanitize(text);
  // A text too long for one header line goes as encoded words, which fold: never cut.
  return isAscii(clean) && clean.size() <= kMaxLine - kFoldAt ? clean : encodedWords(clean);
}

std::string formatRecipient(const Recipient& r) {
  const std::string address = sanitize(trim(r.address));
  const std::string_view name = trim(r.name);
  // A name that only repeats the address adds nothing, so the bare address is written without
  // angle brackets.
  if (name.empty() || name == address) return address;
  return displayName(name) + " <" + address + ">";
}

Recipient splitNameAddress(std::string_view name, std::string_view address);

// Differs from formatRecipient in leaving letters beyond ASCII unencoded. formatFrom can take such
// a text apart again and encode the name alone.
std::string mailbox(std::string_view name, std::string_view address) {
  const std::string a = sanitize(trim(address));
  const std::string n = sanitize(trim(name));
  if (n.empty() || n == a) return a;
  if (a.empty()) return n;
  const bool plain = n.find_first_of("()<>[]:;@\\,.\"") == std::string::npos;
  return (plain ? n : quotedName(n)) + " <" + a + ">";
}

std::string formatFrom(std::string_view from) {
  const std::string clean = sanitize(trim(from));
  if (isAscii(clean)) return clean;
  // A name beside an address: unquoted and unescaped, then written as a recipient's is.
  const Recipient r = splitNameAddress("", clean);
  // splitNameAddress returns the whole text as the address when it finds no bracketed one. A
  // difference therefore means that a name and an address were found, and only the name may be
  // encoded.
  if (r.address != clean) return formatRecipient(r);
  return encodedWords(clean);
}

std::string addressOf(std::string_view from) {
  // The last "<" counts, so one inside the name does no harm: "Name <x>" gives "x". Without a
  // closed pair the whole trimmed text is the address.
  const size_t lt = from.rfind('<');
  if (lt != std::string_view::npos) {
    const size_t gt = from.find('>', lt);
    if (gt != std::string_view::npos) return std::string(trim(from.substr(lt + 1, gt - lt - 1)));
  }
  return std::string(trim(from));
}

bool isUsableAddress(std::string_view address) {
  if (address.empty()) return false;
  return std::none_of(address.begin(), address.end(), [](char ch) {
    const auto c = static_cast<unsigned char>(ch);
    // The first comparison also catches the zero byte, which strchr would find as the end of its
    // list.
    return c <= 0x20 || c == 0x7f || std::strchr("<>,;\"()", c) != nullptr;
  });
}

Recipient splitNameAddress(std::string_view name, std::string_view address) {
  Recipient r{std::string(trim(name)), std::string(trim(address))};
  const std::string_view text = trim(address);
  // Nothing is split unless the text ends in ">"; otherwise name and address are returned as
  // given, trimmed.
  if (text.empty() || text.back() != '>') return r;
  // The last "<" that is not inside a quoted name opens the address.
  size_t lt = std::string_view::npos;
  bool quoted = false;
  for (size_t i = 0; i < text.size(); ++i) {
    // Inside quotes a backslash hides the next character, so an escaped quote does not end the
    // quoted name.
    if (text[i] == '\\' && quoted) ++i;
    else if (text[i] == '"') quoted = !quoted;
    else if (text[i] == '<' && !quoted) lt = i;
  }
  if (lt == std::string_view::npos) return r;
  std::string display(trim(text.substr(0, lt)));
  if (display.size() >= 2 && display.front() == '"' && display.back() == '"') {
    std::string unquoted;
    for (size_t i = 1; i + 1 < display.size(); ++i) {
      // The bound keeps the closing quote out: a backslash just before it is copied as a plain
      // character.
      if (display[i] == '\\' && i + 2 < display.size()) ++i;
      unquoted += display[i];
    }
    display = unquoted;
  }
  // Leaves out the two brackets: "Ann <x>" has 7 characters with "<" at 4, so 7 - 4 - 2 = 1
  // character is taken.
  r.address = std::string(trim(text.substr(lt + 1, text.size() - lt - 2)));
  // The entry's own name wins, unless it is only the address list repeated (as Bcc lists are).
  if (r.name.empty() || trim(name) == text) r.name = display;
  return r;
}

std::vector<Recipient> readRecipients(std::span<const char> block) {
  std::vector<Recipient> out;
  // The block holds name and address in turn, each ended by a zero; nextText moves the position,
  // so the loop has no step of its own.
  for (size_t at = 0; at < block.size();) {
    const std::string name = clipped(std::string(nextText(block, at)));
    if (at >= block.size()) break;  // a name without its address: a short tail
    Recipient r = splitNameAddress(name, clipped(std::string(nextText(block, at))));
    // An entry without an address is dropped, while one without a name is kept.
    if (!r.address.empty()) out.push_back(std::move(r));
  }
  return out;
}

std::vector<std::string> readAttachments(std::span<const char> block) {
  std::vector<std::string> out;
  for (size_t at = 0; at < block.size();) {
    std::string name = clipped(std::string(nextText(block, at)));
    if (at >= block.size()) break;  // a name without its kind byte: a short tail
    ++at;                           // the kind byte
    // Tested after the kind byte is passed, so a blank name is skipped without putting the next
    // one out of step.
    if (!std::string(trim(name)).empty()) out.push_back(std::move(name));
  }
  return out;
}

bool composeMessage(const MessageParts& parts, std::string& out, std::string& problem) {
  // A date of 0 means now, here and in the message id.
  std::string head = "Date: " + rfcDate(parts.date ? parts.date : std::time(nullptr)) + "\r\n";
  // No address, no From: the mail program that takes the message writes its user's own.
  if (!addressOf(parts.from).empty()) head += "From: " + formatFrom(parts.from) + "\r\n";
  std::vector<std::string> to, cc;
  for (const Recipient& r : parts.to) to.push_back(formatRecipient(r));
  for (const Recipient& r : parts.cc) cc.push_back(formatRecipient(r));
  if (!to.empty()) head += addressHeader("To", to);
  if (!cc.empty()) head += addressHeader("Cc", cc);
  // Keeps a recipient header in the message when there is nobody to show; the text is an empty
  // group in address syntax.
  if (to.empty() && cc.empty()) head += "To: undisclosed-recipients:;\r\n";
  head += "Subject: " + headerText(parts.subject) + "\r\n";
  if (!trim(parts.organization).empty()) head += "Organization: " + headerText(parts.organization) + "\r\n";
  if (!trim(parts.mailer).empty()) head += "X-Mailer: " + headerText(parts.mailer) + "\r\n";
  head += "Message-ID: <" + std::to_string(parts.date ? parts.date : std::time(nullptr)) + "." + randomHex(16) + "@" +
          (parts.messageIdDomain.empty() ? std::string("localhost") : sanitize(parts.messageIdDomain)) + ">\r\n";
  head += "MIME-Version: 1.0\r\n";

  // The first part: the text, or for a file body nothing of its own.
  std::string first;
  std::vector<std::string> files = parts.attachments;
  // The kind decides what body holds: for 4 it is HTML text, for 5 the path of an HTML file, for 8
  // the path of a file to attach, and otherwise plain text.
  switch (parts.bodyKind) {
    case 4: first = textPart("html", parts.body); break;
    case 5: {
      std::string html;
      if (!readFile(parts.body, html)) {
        problem = "cannot read " + parts.body;
        return false;
      }
      first = textPart("html", html);
      break;
    }
    // The file goes ahead of the other attachments, and first stays empty, so no text part is
    // written.
    case 8: files.insert(files.begin(), parts.body); break;
    default: first = textPart("plain", parts.body); break;
  }

  std::vector<std::string> fileParts;
  for (const std::string& path : files) {
    std::string content;
    if (!readFile(path, content)) {
      problem = "cannot read " + path;
      return false;
    }
    fileParts.push_back(filePart(path, content));
  }

  // A single part needs no boundary: first starts with its own content headers, which simply
  // continue the message's. It is not empty here, since kind 8 has at least one file.
  if (fileParts.empty()) {
    out = head + first;
    return true;
  }
  std::string boundary;
  // Drawn again if the text happens to contain it. The files' content is base64, which has no
  // underscore and so cannot match.
  do boundary = "=_ov_" + randomHex(24);
  while (first.find(boundary) != std::string::npos);
  out = head + "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n\r\n" +
        "This is a multi-part message in MIME format.\r\n";
  if (!first.empty()) out += "--" + boundary + "\r\n" + first;
  for (const std::string& part : fileParts) out += "--" + boundary + "\r\n" + part;
  // The two dashes at the end close the message; every part before ended with a line break, so
  // this stands on a line of its own.
  out += "--" + boundary + "--\r\n";
  return true;
}

}  // namespace ov::smtp
