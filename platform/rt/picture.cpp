/*
 * Turns numbers, dates, times and strings into text and back under pictures such as "@d6" or
 * "@n10.2". The functions that take a picture first run it through parse(), which fills a Parsed,
 * and then branch on its kind to a format or read helper. Dates travel as day numbers and times as
 * hundredths of a second since midnight plus one, so 0 stands for neither. The system's own date
 * and time forms are shared by the threads behind a mutex, with a counter that tells a thread when
 * its kept copy is out of date.
 */
#include "picture.h"

#include <langinfo.h>
#include <locale.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "date_time.h"
#include "detail/number_text.h"
#include "fixed_string.h"
#include "text.h"

namespace ov::rt {
namespace {

constexpr const char* kMonthNames[] = {"January", "February", "March",     "April",   "May",      "June",
                                       "July",    "August",   "September", "October", "November", "December"};
constexpr const char* kDayNames[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                     "Thursday", "Friday", "Saturday"};
// The three limits below are tighter than the digit counts parse() accepts: three digits could
// give a size of 999, two digits 99 places and five digits a width of 99999.
constexpr int kMaxNumberSize = 255;
constexpr int kMaxPlaces = 30;
constexpr int kMaxStringWidth = 65535;

// Plain byte comparisons, independent of the C locale; a byte above 0x7F, negative where char is
// signed, is simply no digit, while std::isdigit has no defined result for it.
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
// Lower case ASCII lies 32 above upper case. Other bytes, UTF-8 ones included, come back
// unchanged, so case is folded for ASCII alone.
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

bool equalsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (upper(a[i]) != upper(b[i])) return false;
  return true;
}

// Reads up to `maxDigits` digits at s[i]; false when there are none or too many.
bool readNumber(std::string_view s, size_t& i, int& value, size_t maxDigits) {
  size_t b = i;
  value = 0;
  while (i < s.size() && isDigit(s[i])) {
    // The limit also keeps `value` from overflowing. On this failure `i` stays at the first digit
    // too many, so a caller that ignores the result still meets a leftover character.
    if (i - b >= maxDigits) return false;
    value = value * 10 + (s[i] - '0');
    ++i;
  }
  // With no digits at all `i` has not moved and `value` is 0, which lets a caller treat the number
  // as optional.
  return i > b;
}

// The width is a minimum: 5 gives "05", while 123 would keep its three digits.
std::string twoDigits(int v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d", v);
  return buf;
}

// Two columns either way: 5 gives "05" with `zero` and " 5" without, so columns of dates line up.
std::string padded(int v, bool zero) {
  char buf[16];
  std::snprintf(buf, sizeof buf, zero ? "%02d" : "%2d", v);
  return buf;
}

// ---- Parsing pictures -------------------------------------------------------------------------

struct Parsed {
  PictureKind kind = PictureKind::Invalid;
  // 1 to 18 for a date, 1 to 8 for a time; for a string, -1 means that the picture gives no width.
  int n = 0;             // date/time picture number, string width
  bool zero = false;     // date/time: zero-fill the first number
  char sep = 0;          // date/time separator, 0 for the picture's own
  // A zero value is shown as empty text.
  bool blank = false;    // B
  // numbers
  std::string before, after;
  char leadSign = 0;     // '-', '(' or 0
  char trailSign = 0;    // '-', ')' or 0
  char fill = 0;         // '0', '_', '*' or 0
  // Width of the whole result, with signs and the texts before and after; 0 leaves it open.
  int size = 0;
  char group = 0;        // grouping character, 0 for none
  char decimal = '.';    // '.', ',' or 0 for implied
  // Digits after the decimal mark. With an implied mark (`decimal` 0) they are still written,
  // straight after the whole part.
  int places = 0;
  // patterns
  std::string pattern;
};

// Maps a separator as written in a picture to the character shown: '_' shows a blank and '`' a
// comma. The result 0 also serves callers as the test for "no separator here".
char separatorOf(char c) {
  switch (c) {
    case '.': return '.';
    case '-': return '-';
    case '_': return ' ';
    case '`': return ',';
    default: return 0;
  }
}

// Reads in fixed order an optional 0, the picture number, a separator, a range for dates, and B; a
// character left over makes the picture invalid. The caller must have set p.kind before, since the
// range is accepted for dates alone. "06-B" gives zero fill, picture 6, '-' and blank.
bool parseDateTime(std::string_view s, Parsed& p, int maxN) {
  size_t i = 0;
  // A 0 means zero fill only before another digit: "010" is picture 10 zero-filled, while "0"
  // alone reads as picture 0 and is refused below.
  if (i + 1 < s.size() && s[i] == '0' && isDigit(s[i + 1])) {
    p.zero = true;
    ++i;
  }
  if (!readNumber(s, i, p.n, 2) || p.n < 1 || p.n > maxN) return false;
  if (i < s.size() && separatorOf(s[i])) p.sep = separatorOf(s[i++]);
  // The range is read past and not kept. With a fourth digit readNumber() stops in front of it,
  // and the final test then refuses the picture.
  if (p.kind == PictureKind::Date && i < s.size() && (s[i] == '<' || s[i] == '>')) {
    ++i;
    int range;
    (void)readNumber(s, i, range, 3);  // optional
  }
  if (i < s.size() && upper(s[i]) == 'B') {
    p.blank = true;
    ++i;
  }
  return i == s.size();
}

// Reads a '$' or a text between tildes. Finding neither is a success that leaves `out` and `i` as
// they were; an unclosed '~' is the one failure.
bool readText(std::string_view s, size_t& i, std::string& out) {
  if (i < s.size() && s[i] == '$') {
    out = "$";
    ++i;
    return true;
  }
  if (i < s.size() && s[i] == '~') {
    size_t e = s.find('~', i + 1);
    if (e == std::string_view::npos) return false;
    out.assign(s.substr(i + 1, e - i - 1));
    i = e + 1;
  }
  return true;
}

// Walks the parts in order: text, sign, fill, size, grouping, places, closing sign, text, B.
// "-10.2" gives a leading '-', size 10, '.' with two places and, by default, ',' between groups.
bool parseNumber(std::string_view s, Parsed& p) {
  size_t i = 0;
  if (!readText(s, i, p.before)) return false;
  if (i < s.size() && (s[i] == '-' || s[i] == '(')) p.leadSign = s[i++];
  if (p.before.empty() && !readText(s, i, p.before)) return false;  // "-$" as well as "$-"
  bool hasFill = false;
  // As with dates, a 0 is a fill only before another digit: "010" is size 10 filled with zeros.
  if (i < s.size() && (s[i] == '_' || s[i] == '*' || (s[i] == '0' && i + 1 < s.size() && isDigit(s[i + 1])))) {
    p.fill = s[i++];
    hasFill = true;
  }
  if (i < s.size() && isDigit(s[i]) && (!readNumber(s, i, p.size, 3) || p.size > kMaxNumberSize)) return false;
  // A decimal mark counts as one only with a digit behind it. This is what tells "10.2" (two
  // places) from "10.`2" (groups by '.', then a decimal comma with two places).
  auto placesFollow = [&](size_t k) {
    return k + 1 < s.size() && (s[k] == '.' || s[k] == '`' || s[k] == 'v' || s[k] == 'V') && isDigit(s[k + 1]);
  };
  bool explicitGroup = false;
  if (i < s.size()) {
    char c = s[i];
    // '-' is ambiguous here: in "10-.2" it is the group character because places follow it, in
    // "10-" it is the closing sign and is left for the test further down.
    if ((c == '.' && !placesFollow(i)) || c == '_' || (c == '-' && placesFollow(i + 1))) {
      p.group = separatorOf(c);
      explicitGroup = true;
      ++i;
    }
  }
  if (placesFollow(i)) {
    char c = s[i++];
    // 'v' or 'V' gives 0, the implied mark.
    p.decimal = c == '.' ? '.' : c == '`' ? ',' : 0;
    if (!readNumber(s, i, p.places, 2) || p.places > kMaxPlaces) return false;
  }
  // Without a group character of its own the picture groups by ',' or, beside a decimal comma, by
  // '.', so that the two marks differ. A fill of '0' or '_' turns this default off; the next line
  // turns it on again for '*'.
  if (!explicitGroup && !hasFill) p.group = p.decimal == ',' ? '.' : ',';
  if (!explicitGroup && p.fill == '*') p.group = p.decimal == ',' ? '.' : ',';
  if (i < s.size() && (s[i] == '-' || s[i] == ')')) {
    // ')' and '(' must come as a pair, so "(10-" and "10)" are refused here; the next line refuses
    // a '-' at both ends.
    if ((s[i] == ')') != (p.leadSign == '(')) return false;
    if (s[i] == '-' && p.leadSign) return false;
    p.trailSign = s[i++];
  }
  // An opening parenthesis that met no closing sign at all.
  if (p.leadSign == '(' && p.trailSign != ')') return false;
  if (!readText(s, i, p.after)) return false;
  if (i < s.size() && upper(s[i]) == 'B') {
    p.blank = true;
    ++i;
  }
  return i == s.size();
}

// The pattern runs up to a closing P, or PB for blank when zero, in either case of letter:
// "###-##-####pb" leaves "###-##-####" with `blank` set. PB is looked for first, as the last
// letter would otherwise be taken for a missing P.
bool parsePattern(std::string_view s, Parsed& p) {
  if (!s.empty() && upper(s.back()) == 'B' && s.size() >= 2 && upper(s[s.size() - 2]) == 'P') {
    p.blank = true;
    s.remove_suffix(1);
  }
  if (s.empty() || upper(s.back()) != 'P') return false;
  s.remove_suffix(1);
  p.pattern.assign(s);
  return true;
}

// Blanks in front and the '@' may be left out or given. An empty picture, an unknown letter or a
// failed part all give PictureKind::Invalid, which the callers handle as "no picture" rather than
// as an error.
Parsed parse(std::string_view picture) {
  Parsed p;
  std::string_view s = clipView(picture);
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  if (!s.empty() && s.front() == '@') s.remove_prefix(1);
  if (s.empty()) return p;
  char kind = upper(s.front());
  s.remove_prefix(1);
  bool ok = false;
  switch (kind) {
    case 'D':
      // The kind is set before the parts are read because parseDateTime() looks at it.
      p.kind = PictureKind::Date;
      ok = parseDateTime(s, p, 18);
      break;
    case 'T':
      p.kind = PictureKind::Time;
      ok = parseDateTime(s, p, 8);
      break;
    case 'N':
      p.kind = PictureKind::Number;
      ok = parseNumber(s, p);
      break;
    case 'S': {
      p.kind = PictureKind::String;
      size_t i = 0;
      // "S" alone means no width, kept as -1 because 0 is a width one can write.
      ok = s.empty() || (readNumber(s, i, p.n, 5) && i == s.size() && p.n <= kMaxStringWidth);
      if (s.empty()) p.n = -1;
      break;
    }
    case 'P':
      p.kind = PictureKind::Pattern;
      ok = parsePattern(s, p);
      break;
    default: break;
  }
  // The kind alone is reset; the other fields may hold what was read up to the failure.
  if (!ok) p.kind = PictureKind::Invalid;
  return p;
}

// ---- System forms -----------------------------------------------------------------------------

struct SystemFormatsHolder {
  // Guards the pointer, not the forms. The forms are const and are replaced as a whole, so a
  // reader that has copied the pointer goes on without the lock.
  std::mutex mutex;
  std::shared_ptr<const SystemFormats> formats;
};
SystemFormatsHolder& holder() {
  // Built on the first call, which C++ does once even when several threads arrive together.
  static SystemFormatsHolder h;
  return h;
}

// Counts the forms set: a thread's kept forms (keptFormats()) are taken again once it moves.
std::atomic<uint64_t> g_formatsSet{0};

std::shared_ptr<const SystemFormats> currentFormats() {
  SystemFormatsHolder& h = holder();
  std::lock_guard lock(h.mutex);
  // The locale is read on first use unless forms were set earlier. This runs under the lock, so
  // systemFormatsFromLocale() must not come back to currentFormats(): std::mutex cannot be locked
  // twice by one thread.
  if (!h.formats) h.formats = std::make_shared<const SystemFormats>(systemFormatsFromLocale(""));
  return h.formats;
}

// Converts a strftime format of LC_TIME into our pattern syntax.
std::string fromStrftime(std::string_view f, locale_t loc, int depth = 0) {
  std::string out;
  for (size_t i = 0; i < f.size(); ++i) {
    char c = f[i];
    if (c != '%') {
      // A literal letter would read as a field in our syntax, so it is quoted: "de" becomes
      // 'd''e', which formatPattern() reads as two quoted passages and prints as "de".
      if (isLetter(c)) {
        out += '\'';
        out += c;
        out += '\'';
      } else if (c == '\'') {
        out += "''";
      } else {
        out += c;
      }
      continue;
    }
    // A '%' at the very end has no conversion and is dropped.
    if (++i >= f.size()) break;
    c = f[i];
    // Modifiers and padding flags before the conversion letter change nothing in our forms and are
    // skipped, so "%-d" reads as "%d".
    while ((c == 'E' || c == 'O' || c == '-' || c == '_' || c == '0' || c == '^' || c == '#') && i + 1 < f.size())
      c = f[++i];
    // The depth limit ends the recursion even if a locale's date format refers to itself through
    // %x.
    auto nested = [&](const char* sub) { return depth < 3 ? fromStrftime(sub, loc, depth + 1) : std::string(); };
    switch (c) {
      case 'd': out += "dd"; break;
      case 'e': out += "d"; break;
      case 'm': out += "MM"; break;
      case 'y': out += "yy"; break;
      // "%C%y" becomes "yyyyyy", one run of y, which formatPattern() prints as a single four-digit
      // year.
      case 'Y': case 'C': case 'G': out += "yyyy"; break;
      case 'b': case 'h': out += "MMM"; break;
      case 'B': out += "MMMM"; break;
      case 'a': out += "ddd"; break;
      case 'A': out += "dddd"; break;
      case 'H': out += "HH"; break;
      case 'k': out += "H"; break;
      case 'I': out += "hh"; break;
      case 'l': out += "h"; break;
      case 'M': out += "mm"; break;
      case 'S': out += "ss"; break;
      case 'p': out += "AP"; break;
      case 'P': out += "ap"; break;
      case 'D': out += nested("%m/%d/%y"); break;
      case 'F': out += nested("%Y-%m-%d"); break;
      case 'T': out += nested("%H:%M:%S"); break;
      case 'R': out += nested("%H:%M"); break;
      case 'r': out += nested(nl_langinfo_l(T_FMT_AMPM, loc)); break;
      case 'x': out += nested(nl_langinfo_l(D_FMT, loc)); break;
      case 'X': out += nested(nl_langinfo_l(T_FMT, loc)); break;
      case 'n': case 't': out += ' '; break;
      case '%': out += '%'; break;
      default: break;  // zone names and the like have no place in our forms
    }
  }
  return out;
}

// The order of day, month and year fields in a pattern ("MM/dd/yy" gives "Mdy").
std::string fieldOrder(std::string_view pat) {
  std::string order;
  for (size_t i = 0; i < pat.size();) {
    char c = pat[i];
    // Quoted passages hold no fields; an unclosed quote takes the rest of the pattern.
    if (c == '\'') {
      size_t e = pat.find('\'', i + 1);
      i = e == std::string_view::npos ? pat.size() : e + 1;
      continue;
    }
    size_t n = 1;
    while (i + n < pat.size() && pat[i + n] == c) ++n;
    // Three or more d name the weekday, which says nothing about where the day number stands. A
    // field written twice counts at its first place.
    if ((c == 'd' && n <= 2) || c == 'M' || c == 'y')
      if (order.find(c) == std::string::npos) order += c;
    i += n;
  }
  return order;
}

// ---- Dates and times --------------------------------------------------------------------------

struct Moment {
  // `month` runs from 1 and `weekday` from 0 for Sunday, as the name tables are indexed by them.
  int year = 0, month = 0, day = 0, weekday = 0;
  int hour = 0, minute = 0, second = 0;
};

// The time fields stay 0, so a system date pattern with hours in it would show midnight.
Moment dateMoment(int32_t date) {
  Moment m;
  m.year = YEAR(date);
  m.month = MONTH(date);
  m.day = DAY(date);
  m.weekday = weekday(date);
  return m;
}

Moment timeMoment(double value) {
  Moment m;
  // The 1 that sets midnight apart from "no time" comes off here, and more than a day wraps round.
  // 0, negative values, NaN and infinity show as midnight. Wrapping happens in double, before the
  // cast, so a huge value cannot overflow the integer. For 4860001 the rest is 4860000, which is
  // 13:30:00.
  double wrapped = value > 0 && std::isfinite(value) ? std::fmod(std::floor(value) - 1, kCentisecondsPerDay) : 0;
  int64_t c = static_cast<int64_t>(wrapped);
  m.hour = static_cast<int>(c / 360000);
  m.minute = static_cast<int>(c / 6000 % 60);
  m.second = static_cast<int>(c / 100 % 60);
  return m;
}

// Looks over the whole pattern because the hour usually stands before its AM/PM mark, and
// formatPattern() must know how to write it by then. Marks within quotes do not count.
bool hasAmPm(std::string_view pat) {
  bool quoted = false;
  for (size_t i = 0; i < pat.size(); ++i) {
    if (pat[i] == '\'') quoted = !quoted;
    if (quoted) continue;
    if (pat[i] == 't') return true;
    if ((pat[i] == 'A' || pat[i] == 'a') && i + 1 < pat.size() && (pat[i + 1] == 'P' || pat[i + 1] == 'p')) return true;
  }
  return false;
}

std::string formatPattern(std::string_view pat, const Moment& m) {
  std::string out;
  // A run of one letter is one field and its length picks the form: "dddd, d MMMM yyyy" for 14
  // December 2026 gives "Monday, 14 December 2026". Characters that are no field are copied.
  bool twelve = hasAmPm(pat);
  for (size_t i = 0; i < pat.size();) {
    char c = pat[i];
    if (c == '\'') {
      size_t j = i + 1;
      if (j < pat.size() && pat[j] == '\'') {  // '' is a quote
        out += '\'';
        i = j + 1;
        continue;
      }
      while (j < pat.size() && pat[j] != '\'') out += pat[j++];
      // Steps over the closing quote; with none, the rest of the pattern has been copied and the
      // loop ends.
      i = j + 1;
      continue;
    }
    size_t n = 1;
    while (i + n < pat.size() && pat[i + n] == c) ++n;
    // A run of two or more pads to two digits, a single letter does not: minute 5 is "05" for mm
    // and "5" for m.
    auto num = [&](int v) { out += n >= 2 ? twoDigits(v) : std::to_string(v); };
    switch (c) {
      case 'd':
        // Names come from the English tables whatever the system's language.
        if (n >= 4) out += kDayNames[m.weekday];
        else if (n == 3) out += std::string_view(kDayNames[m.weekday], 3);
        else num(m.day);
        break;
      case 'M':
        if (n >= 4) out += kMonthNames[m.month - 1];
        else if (n == 3) out += std::string_view(kMonthNames[m.month - 1], 3);
        else num(m.month);
        break;
      case 'y':
        if (n >= 3) {
          char buf[16];
          std::snprintf(buf, sizeof buf, "%04d", m.year);
          out += buf;
        } else {
          out += twoDigits(m.year % 100);
        }
        break;
      case 'H': num(m.hour); break;
      // Twelve-hour counting needs an AM/PM mark in the pattern: hour 0 then shows as 12 and 13 as
      // 1. Without a mark 'h' shows 0 to 23 like 'H', as the half of the day would otherwise be
      // lost.
      case 'h': num(twelve ? (m.hour % 12 == 0 ? 12 : m.hour % 12) : m.hour); break;
      case 'm': num(m.minute); break;
      case 's': num(m.second); break;
      case 't': out += n >= 2 ? (m.hour < 12 ? "AM" : "PM") : (m.hour < 12 ? "A" : "P"); break;
      case 'A':
      case 'a':
        // The mark is two different letters, so the run length does not fit it: it moves on by 2
        // itself and skips the step at the loop's end. The case of the A decides between "PM" and
        // "pm".
        if (i + 1 < pat.size() && (pat[i + 1] == 'P' || pat[i + 1] == 'p')) {
          out += c == 'A' ? (m.hour < 12 ? "AM" : "PM") : (m.hour < 12 ? "am" : "pm");
          i += 2;
          continue;
        }
        out.append(n, c);
        break;
      default: out.append(n, c); break;
    }
    i += n;
  }
  return out;
}

std::string formatDate(double value, const Parsed& p) {
  // Written as a negation so that NaN, for which every comparison is false, also gives empty text.
  // The range must hold before the cast and before the month indexes a table.
  if (!(value >= kFirstDate && value <= kLastDate)) return {};
  int32_t date = static_cast<int32_t>(value);
  Moment m = dateMoment(date);
  if (p.n == 17 || p.n == 18) {
    // The local pointer keeps these forms alive while the pattern is read, even if another thread
    // sets new ones.
    auto f = currentFormats();
    return formatPattern(p.n == 17 ? f->shortDate : f->longDate, m);
  }
  char sep = p.sep ? p.sep : '/';
  std::string yy = twoDigits(m.year % 100), yyyy = std::to_string(m.year);
  std::string mm = twoDigits(m.month), dd = twoDigits(m.day);
  std::string mon = UPPER(std::string_view(kMonthNames[m.month - 1], 3));
  switch (p.n) {
    // In the pictures below `zero` affects the first number alone; later ones have two digits in
    // any case.
    case 1: return padded(m.month, p.zero) + sep + dd + sep + yy;
    case 2: return padded(m.month, p.zero) + sep + dd + sep + yyyy;
    case 3: return mon + ' ' + padded(m.day, p.zero) + ',' + yyyy;
    // The day follows a name here, so without zero fill it takes no leading blank: "December 5,
    // 2026", where picture 3 gives "DEC  5,2026".
    case 4: return std::string(kMonthNames[m.month - 1]) + ' ' + (p.zero ? dd : std::to_string(m.day)) + ", " + yyyy;
    case 5: return padded(m.day, p.zero) + sep + mm + sep + yy;
    case 6: return padded(m.day, p.zero) + sep + mm + sep + yyyy;
    case 7:
    case 8: {
      // These two separate by a blank rather than '/' when the picture names no separator: "14 DEC
      // 2026".
      char s = p.sep ? p.sep : ' ';
      return padded(m.day, p.zero) + s + mon + s + (p.n == 7 ? yy : yyyy);
    }
    case 9: return yy + sep + mm + sep + dd;
    case 10: return yyyy + sep + mm + sep + dd;
    case 11: return yy + mm + dd;
    case 12: return yyyy + mm + dd;
    case 13: return padded(m.month, p.zero) + sep + yy;
    case 14: return padded(m.month, p.zero) + sep + yyyy;
    case 15: return yy + sep + mm;
    case 16: return yyyy + sep + mm;
  }
  return {};
}

std::string formatTime(double value, const Parsed& p) {
  Moment m = timeMoment(value);
  if (p.n == 7 || p.n == 8) {
    auto f = currentFormats();
    return formatPattern(p.n == 7 ? f->shortTime : f->longTime, m);
  }
  char sep = p.sep ? p.sep : ':';
  // Hours 0 and 12 both show as 12; `xm` tells them apart.
  int h12 = m.hour % 12 == 0 ? 12 : m.hour % 12;
  std::string xm = m.hour < 12 ? "AM" : "PM";
  std::string mi = twoDigits(m.minute), ss = twoDigits(m.second);
  switch (p.n) {
    case 1: return padded(m.hour, p.zero) + sep + mi;
    case 2: return padded(m.hour, p.zero) + mi;
    case 3: return padded(h12, p.zero) + sep + mi + xm;
    case 4: return padded(m.hour, p.zero) + sep + mi + sep + ss;
    case 5: return padded(m.hour, p.zero) + mi + ss;
    case 6: return padded(h12, p.zero) + sep + mi + sep + ss + xm;
  }
  return {};
}

// This year. An import reads a date on every line and the local time takes the time zone's lock:
// the year read from the system clock is kept for the rest of its second (and time zone); the
// test clock is read as it stands.
int thisYear() {
  if (hasTestClock()) return YEAR(TODAY());
  // The coarse clock (the last tick's time) is read without asking the hardware; a year turns at
  // a whole second, which the tick reaches a few milliseconds late at most.
  timespec now{};
  (void)::clock_gettime(CLOCK_REALTIME_COARSE, &now);
  const int64_t second = now.tv_sec;
  const char* tz = std::getenv("TZ");
  // Kept per thread, so no lock is needed; -1 makes a thread's first call miss.
  thread_local int64_t keptSecond = -1;
  thread_local int keptYear = 0;
  thread_local std::string keptZone;
  thread_local bool keptHasZone = false;
  // The year is taken again in a new second, and when TZ was set, removed or changed, since around
  // New Year another zone can be in another year.
  if (second != keptSecond || keptHasZone != (tz != nullptr) || (tz && keptZone != tz)) {
    keptYear = YEAR(TODAY());
    keptSecond = second;
    keptHasZone = tz != nullptr;
    keptZone = tz ? tz : "";
  }
  return keptYear;
}

// Two-digit years fall within the hundred years that end 20 years after this year.
int fullYear(int yy) {
  // With 2026 as this year, 46 gives 2046 and 47, being more than 20 years ahead, gives 1947. Late
  // in a century it goes the other way: in 2085, 05 first gives 2005, which is 80 years back, and
  // so becomes 2105.
  int now = thisYear();
  if (now == 0) now = 2000;
  int y = now - now % 100 + yy;
  if (y > now + 20) y -= 100;
  else if (y <= now - 80) y += 100;
  return y;
}

// Accepts a name shortened to three letters or more, such as "Sept", and gives 1 to 12, or 0 for
// no month. Three letters are the least that tell the English months apart: "Ju" fits two.
int monthByName(std::string_view word) {
  if (word.size() < 3) return 0;
  for (int i = 0; i < 12; ++i) {
    std::string_view name = kMonthNames[i];
    if (word.size() <= name.size() && equalsNoCase(word, name.substr(0, word.size()))) return i + 1;
  }
  return 0;
}

// Same rule as for months. Callers use it to pass over a weekday, which is not checked against the
// date.
bool isDayName(std::string_view word) {
  if (word.size() < 3) return false;
  for (const char* d : kDayNames) {
    std::string_view name = d;
    if (word.size() <= name.size() && equalsNoCase(word, name.substr(0, word.size()))) return true;
  }
  return false;
}

// The digit count is kept beside the value because it decides meaning: "26" is a year to complete,
// "0026" is not, though both have the value 26.
struct NumberToken {
  int value;
  size_t digits;
};

// Up to four numbers of a date or a time, without a heap allocation.
class NumberTokens {
 public:
  bool push_back(NumberToken t) {
    // A full list refuses the number, and the readers then give up on the text. Four numbers still
    // fit; the readers turn those down by the count.
    if (m_size == m_items.size()) return false;
    m_items[m_size++] = t;
    return true;
  }
  size_t size() const { return m_size; }
  bool empty() const { return m_size == 0; }
  void clear() { m_size = 0; }
  const NumberToken& operator[](size_t i) const { return m_items[i]; }

 private:
  std::array<NumberToken, 4> m_items{};
  size_t m_size = 0;
};

// The value of a run of at most 9 decimal digits.
int digitsValue(std::string_view digits) {
  // Nine digits reach 999999999, which fits a 32-bit int; ten may not. The callers stop at 8 and 6
  // digits.
  int v = 0;
  for (char c : digits) v = v * 10 + (c - '0');
  return v;
}

// A word of a date written in the system's language: its months and weekdays, full or short, as
// LC_TIME names them (ASCII letters compared without regard to case).
bool startsNoCase(std::string_view name, std::string_view word) {
  return word.size() <= name.size() && equalsNoCase(word, name.substr(0, word.size()));
}

int localMonthByName(std::string_view word, const SystemFormats& f) {
  // The list holds twelve full names and then twelve short ones, so index 13 is 13 % 12 + 1 = 2,
  // February. Full names may be shortened to three bytes or more; short names must match as a
  // whole.
  for (size_t i = 0; i < f.monthNames.size() && i < 24; ++i) {
    const std::string_view name = f.monthNames[i];
    if (name.empty()) continue;
    if (equalsNoCase(word, name) || (i < 12 && word.size() >= 3 && startsNoCase(name, word))) return static_cast<int>(i % 12) + 1;
  }
  return 0;
}

bool isLocalDayName(std::string_view word, const SystemFormats& f) {
  // Seven full names come first, then the short ones, with the same rule for shortened words as
  // for months.
  for (size_t i = 0; i < f.dayNames.size(); ++i) {
    const std::string_view name = f.dayNames[i];
    if (!name.empty() && (equalsNoCase(word, name) || (i < 7 && word.size() >= 3 && startsNoCase(name, word)))) return true;
  }
  return false;
}

// Whether a date pattern of the system ("dd.MM.yy") separates its numbers by dots.
bool dotted(std::string_view pat) {
  // Dots within quotes are text and do not separate numbers.
  bool quoted = false;
  for (char c : pat) {
    if (c == '\'') quoted = !quoted;
    else if (!quoted && c == '.') return true;
  }
  return false;
}

// The system's forms as this thread last took them, with the orders and dots of its dates: an
// import reads a date or two on every line, and the forms' lock and the patterns' reading are
// then most of a date's work.
struct KeptFormats {
  // Starts at a value the counter does not begin with, so that a thread's first call takes the
  // forms.
  uint64_t set = ~uint64_t{0};
  std::shared_ptr<const SystemFormats> formats;
  std::string shortOrder, longOrder;
  bool shortDots = false, longDots = false;
};

// The reference is to the calling thread's own copy, which a later call may overwrite.
const KeptFormats& keptFormats() {
  thread_local KeptFormats kept;
  // The count is read before the forms. If new forms are set in between, newer forms are kept
  // under the older count and merely taken again next time; the other order could keep old forms
  // under the new count for good.
  if (const uint64_t set = g_formatsSet.load(); set != kept.set) {
    kept.formats = currentFormats();
    kept.shortOrder = fieldOrder(kept.formats->shortDate);
    kept.longOrder = fieldOrder(kept.formats->longDate);
    kept.shortDots = dotted(kept.formats->shortDate);
    kept.longDots = dotted(kept.formats->longDate);
    kept.set = set;
  }
  return kept;
}

// `foreign`: the text comes from another program or locale (an import file), and what reads the
// same in every locale is read so: a date of three numbers separated by dots alone is day.month.year
// (unless the picture itself writes dots in another order), a month or weekday may be named in the
// system's language as well as in English, and a month named beside two numbers takes the one of
// three or four digits as its year.
int32_t readDate(std::string_view text, const Parsed& p, bool foreign = false) {
  const SystemFormats* formats = nullptr;
  // keptFormats() is called at most once for each date read: a second call could replace the forms
  // that `formats` points into.
  const KeptFormats* kept = nullptr;
  std::string order;  // of 'M', 'd', 'y'
  bool pictureDots = p.sep == '.';
  // `order` says which field each number fills, first to last. Later steps may replace it by what
  // the text itself shows, before the numbers are matched against it.
  switch (p.n) {
    case 1: case 2: case 3: case 4: order = "Mdy"; break;
    case 5: case 6: case 7: case 8: order = "dMy"; break;
    case 9: case 10: case 11: case 12: order = "yMd"; break;
    case 13: case 14: order = "My"; break;
    case 15: case 16: order = "yM"; break;
    case 17:
    case 18:
      kept = &keptFormats();
      formats = kept->formats.get();
      order = p.n == 17 ? kept->shortOrder : kept->longOrder;
      pictureDots = p.n == 17 ? kept->shortDots : kept->longDots;
      break;
  }
  // A system pattern that shows fewer than two fields gives no usable order.
  if (order.size() < 2) order = "Mdy";
  // Read for every date of an import: the numbers are kept on the stack. A date has at most
  // three; a text with more reads as no date.
  NumberTokens numbers;
  int month = 0;
  bool onlyDots = true;  // between the numbers
  // In foreign text the bytes of UTF-8 letters count as letters, so that a name such as "März"
  // stays one word.
  const auto letter = [&](char c) { return isLetter(c) || (foreign && static_cast<unsigned char>(c) >= 0x80); };
  for (size_t i = 0; i < text.size();) {
    char c = text[i];
    if (isDigit(c)) {
      size_t b = i;
      while (i < text.size() && isDigit(text[i])) ++i;
      // Eight digits are enough for a full date run together. More, or a fifth number, means no
      // date.
      if (i - b > 8 || !numbers.push_back({digitsValue(text.substr(b, i - b)), i - b})) return 0;
    } else if (letter(c)) {
      size_t b = i;
      while (i < text.size() && letter(text[i])) ++i;
      std::string_view word = text.substr(b, i - b);
      if (foreign && !formats) kept = &keptFormats(), formats = kept->formats.get();
      int mo = monthByName(word);
      if (!mo && foreign) mo = localMonthByName(word, *formats);
      // The first month name counts. A second one, like any other word, must pass as a weekday or
      // the text is no date.
      if (mo && !month) {
        month = mo;
      } else if (!isDayName(word) && !(foreign && isLocalDayName(word, *formats))) {
        return 0;
      }
    } else {
      // Looks at what stands between the first and the third number. Blanks do not matter, so "14.
      // 12. 2026" still counts as dotted.
      if (c != '.' && c != ' ' && !numbers.empty() && numbers.size() < 3) onlyDots = false;
      ++i;
    }
  }
  if (!month && numbers.size() == 3) {
    // A year written first (ISO 8601, "2026-12-14") is read so in every picture: neither a day
    // nor a month has four digits. A picture that shows the month by name leaves the order of
    // typed numbers open: they read in the order the system's short date shows them, as the
    // status bar and the messages do.
    bool named = p.n == 3 || p.n == 4 || p.n == 7 || p.n == 8;
    if (numbers[0].digits == 4) {
      order = "yMd";
    } else if (foreign && onlyDots && (!pictureDots || order == "dMy")) {
      // "04.05.26" in foreign text is 4 May under picture 2, but 5 April when that picture itself
      // separates by '.'.
      order = "dMy";
    } else if (named) {
      if (!kept) kept = &keptFormats();
      // Taken only when the system's short date shows all three fields; otherwise the picture's
      // own order stays.
      if (kept->shortOrder.size() == 3) order = kept->shortOrder;
    }
  }
  if (month) {
    // The name has filled the month, so its place goes and the numbers fill what is left: picture
    // 1 then expects day and year. In foreign text "2026 Dec 14" turns that round to year and day.
    size_t at = order.find('M');
    if (at == std::string::npos) return 0;
    order.erase(at, 1);
    // Beside a named month, a number of three or more digits can only be the year.
    if (foreign && numbers.size() == 2 && order.size() == 2 && (numbers[0].digits > 2) != (numbers[1].digits > 2))
      order = numbers[0].digits > 2 ? "yd" : "dy";
  }
  // Digits run together ("591031", "19591031"): split them by the order, the year taking the rest.
  if (numbers.size() == 1 && order.size() >= 2) {
    // `rest` is two digits for each field but the year. For "19591031" under yMd the total is 8
    // and rest is 4, so the year takes four digits; for "591031" it takes two. Another length is
    // not split and fails the count below.
    size_t total = numbers[0].digits, rest = 2 * (order.size() - 1);
    if (total == rest + 2 || total == rest + 4) {
      // Puts back the zeros lost in the value: "010226" was kept as 10226 with six digits.
      std::string digits = std::string(total - std::to_string(numbers[0].value).size(), '0') + std::to_string(numbers[0].value);
      numbers.clear();
      size_t at = 0;
      for (char f : order) {
        size_t len = f == 'y' ? total - rest : 2;
        // The length goes along as the digit count, so that a two-digit year is still completed by
        // fullYear() below.
        numbers.push_back({std::stoi(digits.substr(at, len)), len});
        at += len;
      }
    }
  }
  // A number missing or left over means no date.
  if (numbers.size() != order.size()) return 0;
  // Pictures of month and year alone give the first of the month: "12/2026" is 1 December 2026.
  int day = 1, year = 0;
  for (size_t k = 0; k < order.size(); ++k) {
    const NumberToken& t = numbers[k];
    switch (order[k]) {
      case 'M': month = t.value; break;
      case 'd': day = t.value; break;
      case 'y': year = t.digits <= 2 ? fullYear(t.value) : t.value; break;
    }
  }
  // The month is checked before daysInMonth() is asked about it. The year's start of 0 fails here
  // too, should the order have had no year.
  if (year < 1801 || year > 9999 || month < 1 || month > 12 || day < 1 || day > daysInMonth(month, year)) return 0;
  return DATE(month, day, year);
}

// Returns 0 for text that is no time. A valid time is at least 1, and callers rely on that
// difference.
int32_t readTime(std::string_view text) {
  NumberTokens numbers;  // a time has at most three
  int half = 0;  // 1 am, 2 pm
  for (size_t i = 0; i < text.size();) {
    char c = text[i];
    if (isDigit(c)) {
      size_t b = i;
      while (i < text.size() && isDigit(text[i])) ++i;
      if (i - b > 6 || !numbers.push_back({digitsValue(text.substr(b, i - b)), i - b})) return 0;
    } else if (isLetter(c)) {
      size_t b = i;
      while (i < text.size() && (isLetter(text[i]) || text[i] == '.')) ++i;
      // Dots are dropped from the mark, so "p.m." reads as "PM".
      std::string word;
      for (char ch : text.substr(b, i - b))
        if (ch != '.') word += upper(ch);
      // The mark must come after a number and may come once.
      if (half || numbers.empty()) return 0;
      if (word == "A" || word == "AM") half = 1;
      else if (word == "P" || word == "PM") half = 2;
      else return 0;
    } else {
      // Any other character just separates the numbers; which one it is does not matter.
      ++i;
    }
  }
  int h = 0, m = 0, s = 0;
  if (numbers.size() == 1) {
    const NumberToken& t = numbers[0];
    // A single number is split by its length, the hour taking what is left: "9" is 9:00, "930" is
    // 9:30 and "93015" is 9:30:15.
    if (t.digits <= 2) h = t.value;
    else if (t.digits <= 4) h = t.value / 100, m = t.value % 100;
    else h = t.value / 10000, m = t.value / 100 % 100, s = t.value % 100;
  } else if (numbers.size() == 2 || numbers.size() == 3) {
    h = numbers[0].value;
    m = numbers[1].value;
    if (numbers.size() == 3) s = numbers[2].value;
  } else {
    // No number at all, or four.
    return 0;
  }
  if (half) {
    // A twelve-hour mark needs an hour of 1 to 12. 12 AM becomes 0, 12 PM stays 12 and 1 PM
    // becomes 13.
    if (h < 1 || h > 12) return 0;
    if (half == 2 && h < 12) h += 12;
    if (half == 1 && h == 12) h = 0;
  }
  if (h > 23 || m > 59 || s > 59) return 0;
  // 13:30 gives 13 * 360000 + 30 * 6000 + 1 = 4860001; timeMoment() takes the 1 off again.
  return h * 360000 + m * 6000 + s * 100 + 1;
}

// ---- Numbers and patterns ---------------------------------------------------------------------

std::string formatNumber(double value, const Parsed& p) {
  std::string whole, frac;
  // When no digits can be given, '#' fills the size, the same sign as for a number too wide.
  if (!detail::decimalDigits(value, p.places, whole, frac)) return p.size > 0 ? std::string(p.size, '#') : "#";
  // Judged by the digits shown, not by the value: -0.001 with two places shows zeros, so it gets
  // no minus sign and is empty under B.
  bool zero = whole.find_first_not_of('0') == std::string::npos && frac.find_first_not_of('0') == std::string::npos;
  if (zero && p.blank) return {};
  bool negative = value < 0 && !zero;
  std::string body;
  if (p.group) {
    // The first group has one to three digits so that the rest divides by three: "1234567" starts
    // with "1" and goes on with ",234" and ",567".
    size_t lead = whole.size() % 3 == 0 ? 3 : whole.size() % 3;
    body = whole.substr(0, lead);
    for (size_t i = lead; i < whole.size(); i += 3) {
      body += p.group;
      body.append(whole, i, 3);
    }
  } else {
    body = whole;
  }
  if (p.places > 0) {
    // An implied mark is not written: 12.34 with two places shows as "1234", and readAmount()
    // divides it back.
    if (p.decimal) body += p.decimal;
    body += frac;
  }
  std::string head, tail;
  // A negative number shows a sign even if the picture names none; the leading '-' is the
  // fallback.
  if (negative) {
    if (p.leadSign == '(') head = "(", tail = ")";
    else if (p.trailSign == '-') tail = "-";
    else head = "-";
  }
  size_t len = p.before.size() + head.size() + body.size() + tail.size() + p.after.size();
  // A number that does not fit is replaced as a whole, since cutting digits would show a wrong
  // amount.
  if (p.size > 0 && len > static_cast<size_t>(p.size)) return std::string(static_cast<size_t>(p.size), '#');
  size_t pad = p.size > 0 ? static_cast<size_t>(p.size) - len : 0;
  // Zeros go between the sign and the digits, other fills in front of everything: -5 in six
  // columns is "-00005" with zero fill and "    -5" without.
  if (p.fill == '0') return p.before + head + std::string(pad, '0') + body + tail + p.after;
  return std::string(pad, p.fill == '*' ? '*' : ' ') + p.before + head + body + tail + p.after;
}

std::string formatPatternPicture(std::string digits, const Parsed& p) {
  size_t first = digits.find_first_not_of('0');
  // Leading zeros go first, so that the length is the number of positions really needed. A value
  // of zero leaves no digits.
  digits = first == std::string::npos ? std::string() : digits.substr(first);
  if (digits.empty() && p.blank) return {};
  size_t positions = 0;
  for (char c : p.pattern)
    if (c == '#' || c == '<') ++positions;
  bool overflow = digits.size() > positions;
  std::string out;
  size_t k = 0;
  bool placed = false;
  for (char c : p.pattern) {
    // Digits are placed from the right: "12345678" in "###-##-####" leaves one position over and
    // gives "012-34-5678". Characters other than '#' and '<' are copied without using up a digit.
    if (c != '#' && c != '<') {
      out += c;
      continue;
    }
    // Used only when the digits fit; with more digits than positions the unsigned difference would
    // wrap, which is why `overflow` is tested first.
    size_t lead = positions - digits.size();  // positions left of the first digit
    if (overflow) {
      out += '#';
    } else if (k >= lead) {
      out += digits[k - lead];
      placed = true;
    } else {
      // '<' stays blank until a digit has been placed, '#' shows a zero: 5 in "<#:##" gives "
      // 0:05".
      out += (c == '#' || placed) ? '0' : ' ';
      if (c == '#') placed = true;
    }
    ++k;
  }
  return out;
}

std::string wholeDigits(double value) {
  std::string whole, frac;
  // On failure the text is empty, which formatPatternPicture() treats like zero.
  if (!detail::decimalDigits(value, 0, whole, frac)) return {};
  return whole;
}

// Lenient reading: characters that are neither digit, sign nor decimal mark are passed over, group
// characters among them. With a decimal comma "1.234,50-" gives -1234.5. amountReadable() is the
// strict test of the same text.
double readAmount(std::string_view text, const Parsed& p) {
  char decimal = p.decimal == ',' ? ',' : '.';
  bool negative = false, seenDecimal = false;
  std::string digits;
  for (char c : text) {
    if (isDigit(c)) {
      digits += c;
    } else if (c == decimal && p.decimal && !seenDecimal) {
      // The number is rebuilt with '.', whatever mark the picture uses, for textToNumber().
      digits += '.';
      seenDecimal = true;
    } else if (c == '-' || c == '(') {
      // A '-' or '(' counts wherever it stands, as the sign may lead or trail.
      negative = true;
    }
  }
  if (digits.find_first_of("0123456789") == std::string::npos) return 0;
  double v = textToNumber(digits);
  // With an implied mark the last digits are the places: "1234" with two places is 12.34.
  if (!p.decimal && p.places > 0) v /= std::pow(10.0, p.places);
  return negative ? -v : v;
}

// Whether text is a whole number as the picture shows one: blanks around it, the picture's own
// text and sign marks (a leading "-" or "+" always), digits grouped in threes by the picture's
// group character or not at all, and a fraction only where the picture has places.
bool amountReadable(std::string_view t, const Parsed& p) {
  auto trim = [&] {
    while (!t.empty() && (t.front() == ' ' || (p.fill == '*' && t.front() == '*'))) t.remove_prefix(1);
    while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
  };
  auto dropFront = [&](std::string_view s) {
    // An empty text never counts as found; otherwise a picture without one would mark it as seen.
    if (s.empty() || t.substr(0, s.size()) != s) return false;
    t.remove_prefix(s.size());
    return true;
  };
  auto dropBack = [&](std::string_view s) {
    if (s.empty() || t.size() < s.size() || t.substr(t.size() - s.size()) != s) return false;
    t.remove_suffix(s.size());
    return true;
  };
  trim();
  bool before = false, after = false, lead = false, trail = false, paren = false;
  // Goes round until nothing more comes off, because sign and text may stand in either order:
  // "$-12" and "-$12" both work. Each part comes off at most once, which ends the loop.
  for (bool more = true; more;) {
    more = false;
    if (!before && dropFront(p.before)) more = before = true;
    if (!after && dropBack(p.after)) more = after = true;
    if (!lead && !t.empty() && (t.front() == '-' || t.front() == '+' || t.front() == '(')) {
      paren = t.front() == '(';
      t.remove_prefix(1);
      more = lead = true;
    }
    if (!trail && !t.empty() && (t.back() == '-' || t.back() == ')')) {
      // ')' needs an opening '(' taken off before it, and after '(' a '-' does not close.
      if ((t.back() == ')') != paren) return false;
      t.remove_suffix(1);
      more = trail = true;
    }
    trim();
  }
  if (paren && !trail) return false;
  if (lead && trail && !paren) return false;  // "-12-"
  std::string_view whole = t, frac;
  // Without places, or with an implied mark, no decimal mark is looked for, and one in the text
  // then fails as a stray character.
  size_t dot = p.decimal && p.places > 0 ? t.find(p.decimal) : std::string_view::npos;
  if (dot != std::string_view::npos) {
    whole = t.substr(0, dot);
    frac = t.substr(dot + 1);
    if (!std::all_of(frac.begin(), frac.end(), isDigit)) return false;
  }
  // ".50" is a number; empty text or a mark alone is not.
  if (whole.empty()) return !frac.empty();
  // The whole part: digits, or groups of three after a first group of one to three.
  size_t digitsInGroup = 0;
  bool grouped = false;
  for (char c : whole) {
    if (isDigit(c)) {
      ++digitsInGroup;
    } else if (p.group && c == p.group) {
      // Checks the group that ends here: "1,234,567" passes, "1234,567" fails on its four digits
      // in front. The last group has no character behind it and is checked at the return, where
      // "12,34" fails.
      if (digitsInGroup == 0 || digitsInGroup > 3 || (grouped && digitsInGroup != 3)) return false;
      grouped = true;
      digitsInGroup = 0;
    } else {
      return false;
    }
  }
  return !grouped || digitsInGroup == 3;
}

std::string patternDigits(std::string_view text, const Parsed& p) {
  std::string digits;
  // At the pattern's own length the text is read place by place, so digits that belong to the
  // pattern are left out: "1-234" under "1-###" gives "234". At another length all digits are
  // taken.
  if (text.size() == p.pattern.size()) {
    for (size_t i = 0; i < text.size(); ++i)
      if ((p.pattern[i] == '#' || p.pattern[i] == '<') && isDigit(text[i])) digits += text[i];
    return digits;
  }
  for (char c : text)
    if (isDigit(c)) digits += c;
  return digits;
}

std::string formatString(std::string_view text, const Parsed& p) {
  if (p.n < 0) return std::string(text);
  size_t width = static_cast<size_t>(p.n);
  // The width counts bytes, and the cut must not be longer than it, or the unsigned subtraction on
  // the next line would wrap.
  std::string out(text.substr(0, utf8CutLength(text, width)));
  out.append(width - out.size(), ' ');
  return out;
}

bool allDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!isDigit(c)) return false;
  return true;
}

}  // namespace

PictureKind pictureKind(std::string_view picture) { return parse(picture).kind; }

std::string FORMAT(double value, std::string_view picture) {
  Parsed p = parse(picture);
  // Numbers are left to formatNumber(), which decides on blank by the digits shown and so catches
  // small values too.
  if (p.blank && value == 0 && p.kind != PictureKind::Number) return {};
  switch (p.kind) {
    case PictureKind::Date: return formatDate(value, p);
    case PictureKind::Time: return formatTime(value, p);
    case PictureKind::Number: return formatNumber(value, p);
    case PictureKind::String: return formatString(numberToText(value), p);
    case PictureKind::Pattern: return formatPatternPicture(wholeDigits(value), p);
    case PictureKind::Invalid: break;
  }
  // An invalid picture shows the plain number.
  return numberToText(value);
}

namespace {

// A system date pattern with its year in four digits ("MM/dd/yy" gives "MM/dd/yyyy").
std::string fullYearPattern(std::string_view pat) {
  std::string out;
  bool quoted = false;
  for (size_t i = 0; i < pat.size();) {
    const char c = pat[i];
    // The quotes are copied along and letters between them left alone, so a quoted y is not
    // widened.
    if (c == '\'') quoted = !quoted;
    if (quoted || c != 'y') {
      out += c;
      ++i;
      continue;
    }
    size_t n = 0;
    while (i + n < pat.size() && pat[i + n] == 'y') ++n;
    out += n >= 3 ? std::string(n, 'y') : std::string("yyyy");
    i += n;
  }
  return out;
}

}  // namespace

std::string formatFullYear(double value, std::string_view picture) {
  Parsed p = parse(picture);
  if (p.kind != PictureKind::Date) return FORMAT(value, picture);
  if (p.blank && value == 0) return {};
  if (p.n == 17 || p.n == 18) {
    // The same limits as in formatDate(), which this branch does not pass through.
    if (!(value >= kFirstDate && value <= kLastDate)) return {};
    auto f = currentFormats();
    return formatPattern(fullYearPattern(p.n == 17 ? f->shortDate : f->longDate), dateMoment(static_cast<int32_t>(value)));
  }
  // The pictures with a two-digit year are each followed by their four-digit twin.
  if (p.n == 1 || p.n == 5 || p.n == 7 || p.n == 9 || p.n == 11 || p.n == 13 || p.n == 15) ++p.n;
  // Picture 1 has become 2, 5 has become 6 and so on; pictures 3 and 4 show four digits already.
  return formatDate(value, p);
}

std::string FORMAT(std::string_view value, std::string_view picture) {
  Parsed p = parse(picture);
  switch (p.kind) {
    case PictureKind::String: return formatString(value, p);
    case PictureKind::Pattern: {
      std::string_view t = value;
      while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
      t = clipView(t);
      // Text of digits alone goes in as text, so a code with more digits than a double can hold
      // exactly keeps them all. Other text goes through a number.
      return formatPatternPicture(allDigits(t) ? std::string(t) : wholeDigits(textToNumber(value)), p);
    }
    case PictureKind::Invalid: return std::string(value);
    // The text must hold the value itself, such as a day number; text already formatted as a date
    // is for deformatValue().
    default: return FORMAT(textToNumber(value), picture);
  }
}

namespace {

// Tells apart two cases that the readers both give as 0: blank text is a valid "no date" and
// returns 0, text that cannot be read returns nothing.
std::optional<double> readForeign(std::string_view text, const Parsed& p) {
  if (p.kind != PictureKind::Date && p.kind != PictureKind::Time) return std::nullopt;
  if (text.find_first_not_of(' ') == std::string_view::npos) return 0.0;  // no date, no time
  const int32_t value = p.kind == PictureKind::Date ? readDate(text, p, true) : readTime(text);
  if (value == 0) return std::nullopt;
  return value;
}

}  // namespace

std::optional<double> readForeignDateTime(std::string_view text, std::string_view picture) {
  return readForeign(text, parse(picture));
}

// Wraps Parsed, which is local to this source, so that the class can hold it by pointer.
struct ForeignDateTimeReader::Picture {
  Parsed parsed;
};

// Parses the picture once for many texts, where readForeignDateTime() parses it on every call.
// Copies of the reader can share the result, as it is const.
ForeignDateTimeReader::ForeignDateTimeReader(std::string_view picture)
    : m_picture(std::make_shared<const Picture>(Picture{parse(picture)})) {}

std::optional<double> ForeignDateTimeReader::operator()(std::string_view text) const {
  return readForeign(text, m_picture->parsed);
}

double deformatValue(std::string_view text, std::string_view picture) {
  Parsed p = parse(picture);
  switch (p.kind) {
    // Read without `foreign`: months by their English names and numbers in the picture's order.
    // Unreadable text gives 0, the same as no date.
    case PictureKind::Date: return readDate(text, p);
    case PictureKind::Time: return readTime(text);
    case PictureKind::Number: return readAmount(text, p);
    case PictureKind::Pattern: return textToNumber(patternDigits(text, p));
    case PictureKind::String:
    case PictureKind::Invalid: break;
  }
  return textToNumber(text);
}

bool readsAsNumber(std::string_view text, std::string_view picture) {
  Parsed p = parse(picture);
  // Pictures of another kind have nothing to check here and pass.
  return p.kind != PictureKind::Number || amountReadable(clipView(text), p);
}

bool wholeNumberPicture(std::string_view picture) {
  Parsed p = parse(picture);
  // A picture that asks for zero places, such as "@n10.0", counts as whole too; an invalid one
  // does not.
  return p.kind == PictureKind::Number && p.places == 0;
}

std::string DEFORMAT(std::string_view text, std::string_view picture) {
  Parsed p = parse(picture);
  switch (p.kind) {
    case PictureKind::Date: return std::to_string(readDate(text, p));
    case PictureKind::Time: return std::to_string(readTime(text));
    case PictureKind::Number: return numberToText(readAmount(text, p));
    // Digits stay text, so leading zeros survive: "012-34-5678" gives "012345678", where
    // deformatValue() returns a number.
    case PictureKind::Pattern: return patternDigits(text, p);
    case PictureKind::String:
    case PictureKind::Invalid: break;
  }
  return std::string(text);
}

SystemFormats systemFormatsFromLocale(const char* localeName) {
  // A null name means the same as the environment's locale. If the locale is not installed, "C"
  // stands in on the next line.
  locale_t loc = newlocale(LC_TIME_MASK, localeName ? localeName : "", static_cast<locale_t>(0));
  if (!loc) loc = newlocale(LC_TIME_MASK, "C", static_cast<locale_t>(0));
  SystemFormats f;
  f.shortDate = fromStrftime(nl_langinfo_l(D_FMT, loc), loc);
  f.longTime = fromStrftime(nl_langinfo_l(T_FMT, loc), loc);
  // Full names go in before short ones, and Sunday comes first among the days: localMonthByName(),
  // isLocalDayName() and weekdayName() find names by these positions.
  for (nl_item item = MON_1; item <= MON_12; ++item) f.monthNames.emplace_back(nl_langinfo_l(item, loc));
  for (nl_item item = ABMON_1; item <= ABMON_12; ++item) f.monthNames.emplace_back(nl_langinfo_l(item, loc));
  for (nl_item item = DAY_1; item <= DAY_7; ++item) f.dayNames.emplace_back(nl_langinfo_l(item, loc));
  for (nl_item item = ABDAY_1; item <= ABDAY_7; ++item) f.dayNames.emplace_back(nl_langinfo_l(item, loc));
  // The texts from nl_langinfo_l() belong to the locale, so it is released after the last one has
  // been read.
  freelocale(loc);
  // The long date is picked by the first field of the short one: "dd.MM.yy" starts with the day
  // and gives "dddd, d MMMM yyyy".
  std::string order = fieldOrder(f.shortDate);
  if (order.rfind("d", 0) == 0) f.longDate = "dddd, d MMMM yyyy";
  else if (order.rfind("y", 0) == 0) f.longDate = "dddd, yyyy MMMM d";
  else f.longDate = "dddd, MMMM d, yyyy";
  // The short time is the long one without its seconds and the separator before them.
  f.shortTime = f.longTime;
  if (size_t at = f.shortTime.find("ss"); at != std::string::npos) {
    size_t b = at;
    // A letter or a quote before the seconds is no separator and stays. "hh:mm:ss AP" loses ":ss"
    // and becomes "hh:mm AP".
    if (b > 0 && !isLetter(f.shortTime[b - 1]) && f.shortTime[b - 1] != '\'') --b;
    f.shortTime.erase(b, at + 2 - b);
  }
  // The fallbacks come last, for a locale whose formats turn out empty. The long date chosen above
  // for an empty order starts with the month, as this one does.
  if (f.shortDate.empty()) f.shortDate = "MM/dd/yy";
  if (f.longTime.empty()) f.longTime = "HH:mm:ss", f.shortTime = "HH:mm";
  return f;
}

// Hands out a copy, which later calls of setSystemFormats() do not change.
SystemFormats systemFormats() { return *currentFormats(); }

void setSystemFormats(const SystemFormats& formats) {
  SystemFormatsHolder& h = holder();
  std::lock_guard lock(h.mutex);
  // A new object takes the old one's place, so threads still formatting with the old forms finish
  // with them undisturbed.
  h.formats = std::make_shared<const SystemFormats>(formats);
  // Counted after the swap, to match keptFormats(), which reads the count before it takes the
  // forms.
  g_formatsSet.fetch_add(1);
}

std::string weekdayName(int32_t date) {
  // Day numbers divisible by 7 are Sundays. The second % brings negative dates into 0 to 6: -1
  // gives 6, Saturday.
  const size_t day = size_t(((date % 7) + 7) % 7);
  const SystemFormats forms = systemFormats();
  // Forms set by a caller may lack names; the English one then stands in.
  if (forms.dayNames.size() >= 7 && !forms.dayNames[day].empty()) return forms.dayNames[day];
  return kDayNames[day];
}

}  // namespace ov::rt
