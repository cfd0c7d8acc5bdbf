#include "scheduler/variables.h"

#include <algorithm>
#include <cmath>

#include "datalib/date_string_functions.h"
#include "datalib/files.h"
#include "datalib/queues.h"
#include "datalib/records.h"
#include "datalib/reserved_words.h"
#include "platform/rt/date_time.h"
#include "platform/rt/err.h"
#include "platform/rt/expr.h"
#include "platform/rt/text.h"
#include "platform/ui/host.h"
#include "scheduler/detail/script_util.h"
#include "scheduler/event_log.h"

namespace ov::scheduler {
namespace {

using detail::debugLog;

// A value that counts as a number for adding an offset: its numeric value is not 0, or it is "0".
bool isNumberText(std::string_view text, double& value) {
  value = rt::textToNumber(text);
  return value != 0 || rt::clipView(text) == "0";
}

// A whole number (a day number or a record id) from a number text's value. Any text may stand here
// ("+1111e111" as a day offset), so the value is held to some 270,000 years either side of the
// epoch before it becomes an integer: far beyond any date the pictures show, and the sum of two
// stays inside 32 bits.
int32_t boundedWhole(double value) {
  constexpr double kLimit = 100'000'000;
  if (std::isnan(value)) return 0;
  return int32_t(std::clamp(value, -kLimit, kLimit));
}

// "Ann Lee, Acme - 555 1234": the contact's name, company and preferred number; nothing when no
// contact has that number.
bool contactText(int32_t id, std::string& out) {
  if (files::Access_CONTACT.Open() != rt::Err::None) return false;
  files::C_.ClientID = id;
  const bool found = files::Access_CONTACT.TryFetch(files::C_KeyClientID) == rt::Err::None;
  (void)files::Access_CONTACT.Close();  // read-only use; nothing to lose
  if (!found) return false;
  const files::ContactRec& c = files::C_;
  std::string text = std::string(c.FirstName.clipped()) + " " + std::string(c.LastName.clipped());
  if (!c.Company.isBlank()) text += ", " + std::string(c.Company.clipped());
  text += " - ";
  const std::string_view preferred = c.DefaultContact.clipped();
  if (preferred == "Business") {
    text += c.WorkDayPhone.clipped();
  } else if (preferred == "Home") {
    text += c.HomeEveningPhone.clipped();
  } else if (preferred == "Other") {
    text += c.OtherPhone.clipped();
  } else if (preferred == "Fax") {
    text += c.Fax.clipped();
  } else if (preferred == "E-mail") {
    text += c.Email.clipped();
  } else {
    text += "Bus:" + std::string(c.WorkDayPhone.clipped()) + "/Res:" + std::string(c.HomeEveningPhone.clipped());
  }
  size_t first = text.find_first_not_of(' ');
  out = first == std::string::npos ? std::string() : text.substr(first);
  return true;
}

size_t clippedLength(const std::string& s) { return rt::clipView(s).size(); }

bool isBlankOrTab(char c) { return c == ' ' || c == '\t'; }

// Whether position `at` of a command line lies inside double quotes, by the rules the program
// start splits it with: in the program's name a double quote always opens or closes; in the
// arguments a double quote after an odd run of backslashes is a plain character, and two double
// quotes inside a quoted part give one and leave it open.
bool insideQuotes(std::string_view line, size_t at) {
  size_t p = 0;
  while (p < at && isBlankOrTab(line[p])) ++p;
  bool quoted = false;
  for (; p < at; ++p) {  // the program's name
    if (line[p] == '"') quoted = !quoted;
    else if (!quoted && isBlankOrTab(line[p])) break;
  }
  if (p >= at) return quoted;
  quoted = false;
  size_t backslashes = 0;
  for (; p < at; ++p) {
    const char c = line[p];
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"' && backslashes % 2 == 0) {
      if (quoted && p + 1 < at && line[p + 1] == '"') ++p;  // "" inside quotes: one quote
      else quoted = !quoted;
    }
    backslashes = 0;
  }
  return quoted;
}

// `value` written so that the program start reads it back as it is: its double quotes escaped,
// with the backslashes in front of each doubled, and, when `endsBeforeQuote`, its trailing
// backslashes doubled so that they do not escape the double quote after them.
std::string escapedForQuotes(std::string_view value, bool endsBeforeQuote) {
  std::string out;
  size_t backslashes = 0;
  for (char c : value) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    out.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
    backslashes = 0;
    out += c;
  }
  out.append(endsBeforeQuote ? 2 * backslashes : backslashes, '\\');
  return out;
}

// The text that stands for `value` at `start` of a command line, the group it replaces ending
// before `after`; `lead` receives the number of characters put in front of the value.
std::string commandLineValue(const std::string& line, size_t start, size_t after, std::string value, size_t& lead) {
  if (value.empty()) return value;
  if (insideQuotes(line, start)) return escapedForQuotes(value, after < line.size() && line[after] == '"');
  if (value.find_first_of(" \t\"") == std::string::npos) return value;
  lead = 1;
  return "\"" + escapedForQuotes(value, true) + "\"";
}

// The bounds of one expansion (kMaxResolutions, kExpandLimit): once reached, nothing more of the
// text is resolved.
struct Budget {
  int resolutions = 0;
  bool spent = false;
};

// Resolves the bracketed group that starts at `s` (a "[") in place and returns the length of the
// value that replaced it. Leaves the text as it is from where the walk stops, at the end of the
// text or after kGroupWalkLimit positions, or where the budget runs out, and then returns npos.
// With `commandLine`, the value of the whole group is put in as one argument (commandLineValue)
// and `lead` is set.
size_t resolveGroup(std::string& work, size_t s, Budget& budget, bool commandLine = false, size_t* lead = nullptr) {
  int depth = 1;
  size_t start = s;
  size_t p = s + 1;
  for (int steps = 0; steps <= kGroupWalkLimit; ++steps) {
    if (p >= clippedLength(work)) return std::string::npos;
    const char c = work[p];
    if (c == '[') {
      ++depth;
      start = p++;
    } else if (c == ']') {
      if (budget.resolutions >= kMaxResolutions) {
        budget.spent = true;
        return std::string::npos;
      }
      ++budget.resolutions;
      const std::string name = work.substr(start + 1, p - start - 1);
      std::string value = rt::CLIP(TranslateVariable(name));
      if (commandLine && depth == 1) value = commandLineValue(work, start, p + 1, std::move(value), *lead);
      if (work.size() - (p - start + 1) + value.size() > kExpandLimit) {
        budget.spent = true;
        return std::string::npos;
      }
      work.replace(start, p - start + 1, value);
      if (depth-- == 1) return value.size();
      p = start;
      start = work.rfind('[', start == 0 ? 0 : start - 1);
      if (start == std::string::npos) return std::string::npos;  // cannot happen while depth > 0
    } else {
      ++p;
    }
  }
  return std::string::npos;
}

std::string expand(std::string_view text, bool commandLine) {
  std::string work(text);
  Budget budget;
  for (size_t pos = 0; pos < clippedLength(work) && !budget.spent;) {
    if (work[pos] != '[') {
      ++pos;
      continue;
    }
    if (pos + 1 < work.size() && (work[pos + 1] == '[' || work[pos + 1] == ']')) {
      work.erase(pos, 1);
      ++pos;  // over the literal bracket
      continue;
    }
    // On from the value's second character, so that its own brackets from there on expand; an
    // empty value leaves the walk where it is, so that a name right behind it still expands.
    size_t lead = 0;
    if (resolveGroup(work, pos, budget, commandLine, &lead) != 0) pos += 1 + lead;
  }
  if (budget.spent)
    WriteLog("The names of a text expand past " + std::to_string(kMaxResolutions) + " values or " +
                 std::to_string(kExpandLimit) + " bytes (a value that names itself?): the rest was left as written",
             "Variables");
  return rt::CLIP(work);
}

}  // namespace

std::string ExpandVariables(std::string_view text, std::string_view /*label*/) { return expand(text, false); }

std::string ExpandCommandLine(std::string_view text) { return expand(text, true); }

std::string ExpandText(std::string_view text) { return ExpandVariables(text, {}); }

std::string TranslateVariable(std::string_view nameIn) {
  std::string name(nameIn);
  if (name.size() >= 2 && name.front() == '[' && name.back() == ']') name = name.substr(1, name.size() - 2);
  debugLog(name, "TranslateVariable");

  // The day offset: "+" (or, when the name has no "+" before its last character, "-") followed by
  // a number that is not 0.
  double offset = 0;
  if (!name.starts_with('=')) {
    auto takeOffset = [&](size_t at) {
      if (rt::textToNumber(std::string_view(name).substr(at + 1, 2)) == 0) return;
      offset = rt::textToNumber(std::string_view(name).substr(at, 9));
      if (offset != 0) name.resize(at);
    };
    const size_t plus = name.find('+');
    if (plus != std::string::npos && plus + 1 < name.size()) {
      takeOffset(plus);
    } else if (const size_t minus = name.find('-'); minus != std::string::npos && minus + 1 < name.size()) {
      takeOffset(minus);
    }
  }
  const double wholeOffset = std::trunc(offset);

  int32_t base = rt::TODAY();
  if (const size_t sep = name.find("::"); sep != std::string::npos && sep >= 1) {
    base = boundedWhole(rt::textToNumber(TranslateVariable(name.substr(0, sep))));
    name = name.substr(sep + 2);
  }
  const int32_t d = base + boundedWhole(wholeOffset);

  std::string value;
  if (files::ReservedWordValue(rt::UPPER(rt::clipView(name)), d, value)) return value;

  if (name.starts_with('=')) {
    value = EvaluateExpression(std::string_view(name).substr(1));
    double number = 0;
    if (wholeOffset != 0 && isNumberText(value, number)) value = rt::numberToText(number + offset);
    if (!rt::clipView(value).empty()) return value;
  }

  if (detail::startsWithCaseless(name, "CONTACT ")) {
    const int32_t id = boundedWhole(rt::textToNumber(std::string_view(name).substr(8, 32)));
    if (contactText(id, value)) return value;
  }

  files::VARQ.buf.NAME = rt::UPPER(name);
  if (files::VARQ.GET(files::VAR_ByName) != rt::Err::None)
    return offset != 0 ? rt::numberToText(offset) : std::string();
  value = files::VARQ.buf.STRINGVALUE;
  double number = 0;
  if (wholeOffset != 0 && isNumberText(value, number)) value = rt::numberToText(number + offset);
  return rt::CLIP(value);
}

std::string EvaluateExpression(std::string_view expression) {
  debugLog(expression, "Evaluation");
  std::string result = rt::EVALUATE(expression);
  debugLog("Result:  " + result, "Evaluation");
  return result;
}

void SetVariable(std::string_view valueIn, std::string_view nameIn) {
  std::string value = ExpandVariables(valueIn);
  if (value.starts_with('=')) {
    std::string result = rt::EVALUATE(std::string_view(value).substr(1));
    if (rt::ERRORCODE() == 0) value = std::move(result);
  }
  const std::string name = rt::UPPER(rt::clipView(nameIn));
  if (value.size() > kExpandLimit) {
    WriteLog("[" + name + "] is left as it was: its value would hold " + std::to_string(value.size()) +
                 " bytes, a variable holds at most " + std::to_string(kExpandLimit),
             "Set Value");
    return;
  }
  if (name == "CLIPBOARD") {
    ui::SETCLIPBOARD(rt::CLIP(value));
    return;
  }
  const double number = std::round(rt::textToNumber(value) * 100) / 100;
  files::VARQ.buf.NAME = name;
  if (files::VARQ.GET(files::VAR_ByName) == rt::Err::None) {
    files::VARQ.buf.STRINGVALUE = value;
    files::VARQ.buf.VALUE = number;
    (void)files::VARQ.PUT();  // the entry was just read: PUT cannot miss it
  } else {
    files::VARQ.buf.NAME = name;
    files::VARQ.buf.STRINGVALUE = value;
    files::VARQ.buf.VALUE = number;
    files::VARQ.ADD(files::VAR_ByName);
  }
}

std::string VariableLiteral(std::string_view text) {
  // SetVariable expands once ("[[[[" is stored as "[["), the use expands again ("[[" gives "[").
  std::string out;
  for (char c : text) out += c == '[' ? std::string_view("[[[[") : std::string_view(&c, 1);
  return out;
}

std::string variableText(std::string_view name) {
  files::VARQ.buf.NAME = rt::UPPER(rt::clipView(name));
  if (files::VARQ.GET(files::VAR_ByName) != rt::Err::None) return {};
  return files::VARQ.buf.STRINGVALUE;
}

}  // namespace ov::scheduler
