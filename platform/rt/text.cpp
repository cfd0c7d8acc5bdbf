/*
 * Changes case, cuts, searches, matches and converts numbers on UTF-8 text held in plain byte
 * strings. Positions and widths are bytes, positions counted from 1, and a cut drops a character
 * it would split. Case mapping and patterns work on code points, where a byte that does not decode
 * stands for itself. NUMERIC and textToNumber share isDecimal, so they agree on what a number is.
 * The only lasting state is two locale objects, each built on first use, which keep results
 * independent of the locale the program has set.
 */
#include "text.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <clocale>
#include <cwctype>
#include <locale.h>

#include "c_number.h"
#include "detail/number_text.h"
#include "detail/utf8.h"
#include "fixed_string.h"

namespace ov::rt {
namespace {

// Built once and kept for the life of the program. Where "C.UTF-8" is not installed the plain "C"
// locale stands in; ASCII letters never reach it, as UPPER and LOWER map those themselves.
locale_t utf8Locale() {
  static locale_t loc = [] {
    locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    return l ? l : newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(0));
  }();
  return loc;
}

// `map` gets the character and whether it is ASCII. Mapped characters are encoded anew, so the
// result can differ from `s` in byte length.
template <typename Map>
std::string mapCase(std::string_view s, Map map) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {  // fast path for ASCII
      out += static_cast<char>(map(c, true));
      ++i;
      continue;
    }
    char32_t cp;
    size_t len = detail::utf8Decode(s, i, cp);
    // Not valid UTF-8: the byte is copied as it is, and the loop still moves on.
    if (len == 0) {
      out += s[i++];
      continue;
    }
    detail::utf8Encode(map(cp, false), out);
    i += len;
  }
  return out;
}

}  // namespace

std::string UPPER(std::string_view s) {
  return mapCase(s, [](char32_t c, bool ascii) -> char32_t {
    if (ascii) return (c >= 'a' && c <= 'z') ? c - 32 : c;
    return static_cast<char32_t>(towupper_l(static_cast<wint_t>(c), utf8Locale()));
  });
}

// Changes only the letters a to z. Bytes of longer UTF-8 characters lie outside that range, so
// they pass through and the length stays the same.
std::string upperAZ(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

std::string lowerAZ(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string LOWER(std::string_view s) {
  return mapCase(s, [](char32_t c, bool ascii) -> char32_t {
    if (ascii) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
    return static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), utf8Locale()));
  });
}

}  // namespace ov::rt

namespace ov::rt {

namespace detail {

// Splits the size of `value` into digits before and after the point, rounded to `places`. The sign
// is dropped, so the caller must put it back. Returns false for infinity and NaN, leaving both
// strings as they were.
bool decimalDigits(double value, int places, std::string& whole, std::string& fraction) {
  if (!std::isfinite(value)) return false;
  if (places < 0) places = 0;
  char buf[400];
  // Without a precision, to_chars writes the shortest text that reads back as the same number.
  // Rounding that text is what makes 1.005 to two places 1.01, although the stored value is a
  // little smaller.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::fixed);
  if (ec != std::errc()) return false;
  std::string_view text(buf, static_cast<size_t>(end - buf));
  size_t dot = text.find('.');
  whole.assign(text.substr(0, dot));
  std::string frac(dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1));
  // Decided before the resize below, which cuts the deciding digit off. For 1.005 the digits are
  // "005" and the third one, 5, rounds up.
  bool roundUp = frac.size() > static_cast<size_t>(places) && frac[static_cast<size_t>(places)] >= '5';
  frac.resize(static_cast<size_t>(places), '0');
  if (roundUp) {
    // Carry through the fraction, then the whole part.
    int i = places - 1;
    for (; i >= 0; --i) {
      if (frac[static_cast<size_t>(i)] == '9') {
        frac[static_cast<size_t>(i)] = '0';
      } else {
        ++frac[static_cast<size_t>(i)];
        break;
      }
    }
    // No digit of the fraction took the carry. For 9.995 to two places "99" became "00", the 9
    // before the point becomes 0, and a 1 goes in front: 10 and "00". With no places the carry
    // starts here, so 99.5 gives 100.
    if (i < 0) {
      int j = static_cast<int>(whole.size()) - 1;
      for (; j >= 0; --j) {
        if (whole[static_cast<size_t>(j)] == '9') {
          whole[static_cast<size_t>(j)] = '0';
        } else {
          ++whole[static_cast<size_t>(j)];
          break;
        }
      }
      if (j < 0) whole.insert(whole.begin(), '1');
    }
  }
  if (whole.empty()) whole = "0";
  fraction = std::move(frac);
  return true;
}

}  // namespace detail

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view trimBlanks(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && (isBlank(s[b]) || s[b] == '\0')) ++b;
  while (e > b && (isBlank(s[e - 1]) || s[e - 1] == '\0')) --e;
  return s.substr(b, e - b);
}

// A decimal number as NUMERIC accepts it, without surrounding blanks.
bool isDecimal(std::string_view s) {
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  // Counts digits on both sides of the point together, so "5." and ".5" pass and "." does not.
  size_t digits = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t expDigits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++expDigits;
    if (expDigits == 0) return false;
  }
  // Anything left over fails the whole text: "12a" stops at 2 of 3.
  return i == s.size();
}

// Byte range [b, e) of `s` adjusted so that it neither starts nor ends inside a character.
std::string cleanSlice(std::string_view s, size_t b, size_t e) {
  if (b >= e || b >= s.size()) return {};
  e = std::min(e, s.size());
  while (b < e && detail::isContinuation(s[b])) ++b;
  if (b >= e) return {};
  // The start has moved forward to a whole character; the end now moves back to one, so a range
  // that covers only part of a character gives nothing.
  size_t n = utf8CutLength(s.substr(b), e - b);
  return std::string(s.substr(b, n));
}

std::u32string codePoints(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    char32_t cp;
    size_t len = detail::utf8Decode(s, i, cp);
    if (len == 0) {
      // A stray byte becomes the code point of the same number, so it can still be compared and
      // counts as one letter.
      cp = static_cast<unsigned char>(s[i]);
      len = 1;
    }
    out += cp;
    i += len;
  }
  return out;
}

std::u32string upperCodePoints(std::string_view s) { return codePoints(UPPER(s)); }

// "*" takes any run of letters (none included), "?" exactly one; every other letter stands for itself.
bool starMatch(const std::u32string& t, const std::u32string& p) {
  // Only the latest star is remembered, with the text position where its run ended. On a mismatch
  // that run grows by one and the rest is tried again: "abcbd" against "a*bd" fails at "c", the
  // star takes "b" and then "c", and "bd" fits.
  size_t ti = 0, pi = 0;
  size_t starP = std::u32string::npos, starT = 0;
  while (ti < t.size()) {
    if (pi < p.size() && (p[pi] == U'?' || p[pi] == t[ti])) {
      ++ti;
      ++pi;
    } else if (pi < p.size() && p[pi] == U'*') {
      starP = pi++;
      starT = ti;
    } else if (starP != std::u32string::npos) {
      // Let the last star take one more character and try again from there.
      pi = starP + 1;
      ti = ++starT;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == U'*') ++pi;
  // The text is used up, so the pattern must be too: "ab" does not match "abc".
  return pi == p.size();
}

}  // namespace

std::string CLIP(std::string_view s) { return std::string(clipView(s)); }

// Leading blanks move to the end, so the length stays the same.
std::string LEFT(std::string_view s) {
  size_t lead = 0;
  while (lead < s.size() && s[lead] == ' ') ++lead;
  std::string out(s.substr(lead));
  out.append(lead, ' ');
  return out;
}

std::string LEFT(std::string_view s, size_t width) {
  size_t lead = 0;
  while (lead < s.size() && s[lead] == ' ') ++lead;
  std::string_view rest = s.substr(lead);
  std::string out(rest.substr(0, utf8CutLength(rest, width)));
  // Relies on the cut being no longer than `width`; otherwise this unsigned subtraction would
  // wrap. "abcdé" at width 5 is cut to 4 bytes and gets one blank.
  out.append(width - out.size(), ' ');
  return out;
}

std::string SUB(std::string_view s, int start, int length) {
  if (length <= 0 || start == 0) return {};
  int64_t size = static_cast<int64_t>(s.size());
  // A negative start counts from the end: -2 in "abcdef" gives offset 4, the "e". The sums are
  // 64-bit so that a large start and length cannot overflow.
  int64_t b = start > 0 ? start - 1 : size + start;
  int64_t e = b + length;
  // Comes after `e` is set, so the part before the text uses up length: start -5 and length 4 on
  // "abc" give "ab".
  if (b < 0) b = 0;
  if (b >= size || e <= b) return {};
  return cleanSlice(s, static_cast<size_t>(b), static_cast<size_t>(std::min(e, size)));
}

std::string slice(std::string_view s, int from, int to) {
  if (from < 1) from = 1;
  // With `from` at least 1, this also stops a zero or negative `to` before it is cast to an
  // unsigned size.
  if (to < from) return {};
  return cleanSlice(s, static_cast<size_t>(from - 1), static_cast<size_t>(to));
}

int INSTRING(std::string_view part, std::string_view s, int step, int start) {
  // The size check also keeps the unsigned subtraction below from wrapping.
  if (part.empty() || step == 0 || part.size() > s.size()) return 0;
  int64_t last = static_cast<int64_t>(s.size() - part.size()) + 1;  // last 1-based position that fits
  int64_t pos = start;
  if (pos == 0) pos = step > 0 ? 1 : last;
  int64_t stride = step < 0 ? -static_cast<int64_t>(step) : step;
  for (; step > 0 ? pos <= last : pos >= 1; pos += step) {
    // A start outside the text is not an error: the steps go on until they come into range.
    if (pos < 1 || pos > last) continue;
    // The result counts strides from the front of the text, whatever the start: position 5 with
    // step 2 gives (5 - 1) / 2 + 1 = 3.
    if (s.compare(static_cast<size_t>(pos - 1), part.size(), part) == 0)
      return static_cast<int>((pos - 1) / stride + 1);
  }
  return 0;
}

bool NUMERIC(std::string_view s) { return isDecimal(trimBlanks(s)); }

double textToNumber(std::string_view s) {
  std::string_view t = trimBlanks(s);
  if (!isDecimal(t)) return 0;
  // from_chars takes a leading minus but no plus.
  if (t.front() == '+') t.remove_prefix(1);
  double v = 0;
  auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (ec == std::errc::result_out_of_range) {
    // Too large or too small for a double: saturate rather than give an arbitrary value.
    bool negative = t.front() == '-';
    size_t e = t.find_first_of("eE");
    // isDecimal made sure that something follows the "e", so t[e + 1] exists. "1e-400" gives 0 and
    // "-1e400" minus infinity.
    bool tiny = e != std::string_view::npos && t[e + 1] == '-';
    return tiny ? 0.0 : (negative ? -HUGE_VAL : HUGE_VAL);
  }
  (void)ptr;
  return ec == std::errc() ? v : 0;
}

std::string numberToText(double value, int decimals) {
  if (std::isnan(value)) return "0";
  if (decimals >= 0) {
    std::string whole, frac;
    if (!detail::decimalDigits(value, decimals, whole, frac)) return "0";
    // Looks at the rounded digits, so -0.004 with two decimals is "0.00" and not "-0.00".
    bool isZero = whole.find_first_not_of('0') == std::string::npos &&
                  frac.find_first_not_of('0') == std::string::npos;
    std::string out = value < 0 && !isZero ? "-" : "";
    out += whole;
    if (decimals > 0) out += "." + frac;
    return out;
  }
  if (value == 0) return "0";  // also -0
  char buf[400];
  std::to_chars_result r;
  // In this range the number is written out in full, 1e15 as "1000000000000000"; outside it
  // to_chars picks the shorter form, which may have an exponent.
  if (std::fabs(value) < 1e21 && std::fabs(value) >= 1e-7)
    r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  else
    r = std::to_chars(buf, buf + sizeof buf, value);
  if (r.ec != std::errc()) return "0";
  return std::string(buf, r.ptr);
}

// Reads with "." as the decimal point whatever locale the program has set. The locale object is
// made once and kept.
double strtodC(const char* text, char** end) {
  static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return ::strtod_l(text, end, c);
}

// Counts significant digits as printf's %g does: 1234.5 with 2 gives "1.2e+03". Text too long for
// the buffer comes out as "0".
std::string formatNumberC(double value, int significant) {
  char buf[400];
  const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, significant);
  return r.ec == std::errc() ? std::string(buf, r.ptr) : std::string("0");
}

std::string CHR(long code) {
  // Surrogates and numbers above 0x10FFFF are no characters and have no valid UTF-8 form.
  if (code < 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return {};
  std::string out;
  detail::utf8Encode(static_cast<char32_t>(code), out);
  return out;
}

long VAL(std::string_view s) {
  if (s.empty()) return 0;
  char32_t cp;
  if (detail::utf8Decode(s, 0, cp) == 0) return static_cast<unsigned char>(s[0]);
  return static_cast<long>(cp);
}

// Both sides are put in upper case, so case does not count, and compared by code points, so "?"
// takes a whole letter.
bool wildcardMatch(std::string_view text, std::string_view pattern) {
  return starMatch(upperCodePoints(text), upperCodePoints(pattern));
}

bool isNamePattern(std::string_view typed) { return typed.find_first_of("*?") != std::string_view::npos; }

bool nameMatch(std::string_view name, std::string_view typed) {
  // Without "*" or "?" the names are compared byte for byte.
  if (!isNamePattern(typed)) return name == typed;
  // Needed because starMatch would insist on a dot, and "noext" has none.
  if (typed == "*.*") return true;
  return starMatch(codePoints(name), codePoints(typed));
}

}  // namespace ov::rt
