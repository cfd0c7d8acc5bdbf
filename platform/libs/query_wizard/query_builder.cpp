// Conditions as expression text and back. Each form is a prefix, the value's literal and a
// suffix (conditionParts), so a condition reads back by matching the same parts: whatever
// buildQuery writes, readQuery recognises, and nothing else.
#include <charconv>
#include <cmath>

#include "platform/libs/query_wizard/query_wizard.h"
#include "platform/rt/picture.h"

namespace ov::qwizard {

namespace {

// Strips blanks only, not tabs or line ends, and returns a view into the caller's text, which must
// outlive it.
std::string_view trim(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// Null marks an operation without a comparison sign. For texts that selects the INSTRING form; for
// numbers conditionParts joins the result unchecked, so only operations the field offers may get
// there.
const char* comparison(Op op) {
  switch (op) {
    case Op::Equal: return "=";
    case Op::NotEqual: return "<>";
    case Op::Greater: return ">";
    case Op::Less: return "<";
    case Op::GreaterEqual: return ">=";
    case Op::LessEqual: return "<=";
    default: return nullptr;
  }
}

bool offers(const QueryField& f, Op op) {
  for (Op o : operationsFor(f))
    if (o == op) return true;
  return false;
}

// The value kind decides, not the way of entry: a choice field holding text is quoted like any
// other text.
bool comparesAsText(const QueryField& f) { return f.value == ValueKind::Text; }

struct Parts {
  std::string prefix, suffix;
  bool literal = true;  // a value stands between them
};

// Absolute values apply to plain numbers: a date or a time has no sign.
bool takesAbsolute(const QueryField& f) { return !comparesAsText(f) && !f.isDate() && !f.isTime(); }

// Builds the fixed text around a value, for writing and reading alike, so a form changed here
// changes in both directions. A caseless Contains on CITY with the literal 'x' gives
// INSTRING(UPPER('x'),UPPER(CITY),1,1)>0.
Parts conditionParts(const QueryField& f, Op op, bool caseSensitive, bool absolute = false) {
  const std::string& name = f.name;
  if (op == Op::Checked) return {name + "<>0", "", false};
  if (op == Op::NotChecked) return {name + "=0", "", false};
  if (!comparesAsText(f)) {
    if (absolute) return {"ABS(" + name + ")" + comparison(op) + "ABS(", ")", true};
    return {name + comparison(op), "", true};
  }
  const bool caseless = !caseSensitive;
  // A text operation with a sign compares directly; the four without one fall through to INSTRING.
  if (const char* cmp = comparison(op)) {
    if (caseless) return {"UPPER(" + name + ")" + cmp + "UPPER(", ")", true};
    return {name + cmp, "", true};
  }
  // The value found at the first position begins the field; found anywhere, the field holds it.
  const char* found = op == Op::BeginsWith     ? "=1"
                      : op == Op::NotBeginWith ? "<>1"
                      : op == Op::Contains     ? ">0"
                                               : "=0";
  if (caseless) return {"INSTRING(UPPER(", "),UPPER(" + name + "),1,1)" + found, true};
  return {"INSTRING(", "," + name + ",1,1)" + found, true};
}

// Doubles each quote inside, so O'Neil becomes 'O''Neil'.
std::string quoted(std::string_view s) {
  std::string out = "'";
  for (char c : s) {
    out += c;
    if (c == '\'') out += '\'';
  }
  out += '\'';
  return out;
}

// The strict inverse of quoted. On failure `out` may hold part of the text.
bool unquoted(std::string_view s, std::string& out) {
  if (s.size() < 2 || s.front() != '\'' || s.back() != '\'') return false;
  s = s.substr(1, s.size() - 2);
  out.clear();
  for (size_t i = 0; i < s.size(); ++i) {
    out += s[i];
    if (s[i] == '\'') {
      // A single quote inside means that the text is more than one literal: in 'a' & 'b' the quote
      // after a is followed by a blank, so it is refused.
      if (i + 1 >= s.size() || s[i + 1] != '\'') return false;
      ++i;
    }
  }
  return true;
}

// Plain decimal form, as the evaluator reads numbers (it has no exponent form).
std::string numberText(double v) {
  // Also catches negative zero, which to_chars would write as -0.
  if (v == 0) return "0";
  // In fixed form the largest double has 309 digits and the tiniest run to well over 300
  // characters, so 400 holds them. The string is built from the range, so no terminator is needed.
  char buf[400];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  return ec == std::errc() ? std::string(buf, end) : "0";
}

// Accepts a text only when all of it is a number within range, so 12abc fails.
bool plainNumber(std::string_view s, double& out) {
  if (s.empty()) return false;
  const char* first = s.data();
  // from_chars does not accept a leading plus sign, so it is skipped here.
  if (*first == '+') ++first;
  const auto [end, ec] = std::from_chars(first, s.data() + s.size(), out, std::chars_format::fixed);
  // from_chars reads inf and nan as numbers; isfinite turns them away.
  return ec == std::errc() && end == s.data() + s.size() && std::isfinite(out);
}

bool hasDigit(std::string_view s) {
  for (char c : s)
    if (c >= '0' && c <= '9') return true;
  return false;
}

// The literal of a condition's value, or false with the reason.
bool literalOf(const QueryField& f, const Condition& c, std::string& out, std::string* error) {
  // The trimmed form serves the tests and the numbers; a text value is quoted as typed, blanks
  // included.
  const std::string_view typed = trim(c.value);
  auto fail = [&](std::string why) {
    if (error) *error = std::move(why);
    return false;
  };
  if (comparesAsText(f)) {
    // Every text begins with and contains the empty one: such a condition would test nothing.
    if (typed.empty() && comparison(c.op) == nullptr) return fail(displayText(157));
    out = quoted(c.value);
    return true;
  }
  if (f.isDate() || f.isTime()) {
    // An empty value stands for no date or time, which is stored as 0.
    const double v = typed.empty() ? 0 : rt::deformatValue(typed, f.picture);
    // Since an empty value was dealt with above, a 0 here is taken to mean that the picture could
    // not read the text.
    if (!typed.empty() && v == 0)
      return fail("\"" + std::string(typed) + "\" is not a " + (f.isDate() ? "date" : "time") + " for " + f.label + ".");
    out = numberText(v);
    return true;
  }
  if (typed.empty()) return fail(displayText(157));
  double v = 0;
  // A plain number such as 1234.5 is read without the picture. Other input, such as $1,234.50,
  // goes through the field's number picture, and needs a digit so that mere words are refused
  // instead of being turned into some number.
  if (!plainNumber(typed, v)) {
    if (!hasDigit(typed) || rt::pictureKind(f.picture) != rt::PictureKind::Number)
      return fail("\"" + std::string(typed) + "\" is not a number for " + f.label + ".");
    v = rt::deformatValue(typed, f.picture);
  }
  // Writing the number anew gives one spelling per value: +5.0 and 05 both become 5. readCondition
  // relies on this when it compares texts.
  out = numberText(v);
  return true;
}

// Another field as a value: a text without its trailing blanks (which INSTRING would see).
std::string fieldLiteral(const QueryField& other) {
  return comparesAsText(other) ? "CLIP(" + other.name + ")" : other.name;
}

bool isComparable(const QueryFields& fields, int field, int other) {
  for (int i : comparableFields(fields, field))
    if (i == other) return true;
  return false;
}

// The literal of any value source; the fields are needed for another field only.
bool sourceLiteral(const QueryFields* fields, const QueryField& f, const Condition& c, std::string& out,
                   std::string* error) {
  switch (c.source) {
    case ValueSource::Constant: return literalOf(f, c, out, error);
    case ValueSource::Expression:
      // In parentheses, so that it is one operand whatever it holds, and reads back as itself.
      if (trim(c.value).empty()) {
        if (error) *error = displayText(157);
        return false;
      }
      out = "(" + std::string(trim(c.value)) + ")";
      return true;
    case ValueSource::Field:
      // `fields` is null when the condition was given with a single field, so another field is
      // refused then. The index is checked against the list before anything is looked up with it.
      if (!fields || c.otherField < 0 || static_cast<size_t>(c.otherField) >= fields->fields.size() ||
          !isComparable(*fields, c.field, c.otherField)) {
        if (error) *error = "Choose another field of the same kind to compare " + f.label + " with.";
        return false;
      }
      out = fieldLiteral(fields->fields[c.otherField]);
      return true;
  }
  return false;
}

// Shared by both conditionText overloads and by readCondition's check. `out` is written only on
// success. The offer test comes first because conditionParts expects an operation that suits the
// field.
bool buildCondition(const QueryFields* fields, const QueryField& f, const Condition& c, std::string& out,
                    std::string* error) {
  if (!offers(f, c.op)) {
    if (error) *error = displayText(static_cast<int>(c.op)) + " does not apply to " + f.label + ".";
    return false;
  }
  // A flag that does not suit the field is dropped here, so a case setting left on a number or an
  // absolute setting left on a date does not alter the text.
  const Parts parts = conditionParts(f, c.op, c.caseSensitive && comparesAsText(f), c.absolute && takesAbsolute(f));
  std::string literal;
  // Checked and NotChecked have no literal, so whatever value the condition still carries is not
  // looked at.
  if (parts.literal && !sourceLiteral(fields, f, c, literal, error)) return false;
  out = parts.prefix + literal + parts.suffix;
  return true;
}

// The value as the wizard shows it, from a literal that readQuery found.
bool valueOf(const QueryField& f, std::string_view literal, std::string& out) {
  // Undoes the quoting; a literal that is not one whole quoted text is refused, which lets
  // readCondition try the next form.
  if (comparesAsText(f)) return unquoted(literal, out);
  double v = 0;
  if (!plainNumber(literal, v)) return false;
  // Mirrors literalOf: 0 is shown as an empty value, other numbers through the field's picture.
  if (f.isDate() || f.isTime())
    out = v == 0 ? std::string() : std::string(trim(rt::FORMAT(v, f.picture)));
  else
    out = std::string(literal);
  return true;
}

// The end of the parenthesised group opening at `open`, quotes respected; npos when unbalanced.
size_t groupEnd(std::string_view s, size_t open) {
  int depth = 0;
  bool inQuote = false;
  for (size_t i = open; i < s.size(); ++i) {
    const char ch = s[i];
    if (inQuote) {
      if (ch == '\'') inQuote = false;  // a doubled quote closes and opens again
    } else if (ch == '\'') {
      inQuote = true;
    } else if (ch == '(') {
      ++depth;
    } else if (ch == ')' && --depth == 0) {
      return i;
    }
  }
  return std::string_view::npos;
}

// The value source and value of a literal readCondition found.
bool sourceOf(const QueryFields& fields, int field, std::string_view literal, Condition& c) {
  // The first parenthesis must close at the very end: in (A)+(B) it closes at 2, so that text is
  // not taken for one expression.
  if (literal.size() >= 2 && literal.front() == '(' && groupEnd(literal, 0) == literal.size() - 1) {
    c.source = ValueSource::Expression;
    c.value = std::string(literal.substr(1, literal.size() - 2));
    return true;
  }
  // Field names are tried before constants, in the spelling fieldLiteral writes, which for a text
  // includes CLIP.
  for (int other : comparableFields(fields, field))
    if (literal == fieldLiteral(fields.fields[other])) {
      c.source = ValueSource::Field;
      c.otherField = other;
      return true;
    }
  return valueOf(fields.fields[field], literal, c.value);
}

// Tries the fields, their operations and the forms in turn until one rebuilds to the given text.
// AGE>=5 first matches Greater with the literal =5, which is no number, and is then read as
// GreaterEqual with 5.
bool readCondition(const QueryFields& fields, std::string_view text, Condition& out) {
  for (size_t i = 0; i < fields.fields.size(); ++i) {
    const QueryField& f = fields.fields[i];
    for (Op op : operationsFor(f)) {
      // Form 0 is the plain one, 1 is case sensitive and 2 uses absolute values; the last two are
      // skipped for fields they do not apply to.
      for (int form = 0; form < 3; ++form) {
        const bool caseSensitive = form == 1, absolute = form == 2;
        if (caseSensitive && !comparesAsText(f)) continue;
        if (absolute && (!takesAbsolute(f) || !takesValue(op))) continue;
        const Parts parts = conditionParts(f, op, caseSensitive, absolute);
        // The length test keeps the prefix and suffix from overlapping in a short text, which
        // would make the literal's length below wrap around.
        if (text.size() < parts.prefix.size() + parts.suffix.size() || !text.starts_with(parts.prefix) ||
            !text.ends_with(parts.suffix))
          continue;
        // A fresh condition for each attempt, so a rejected one leaves nothing behind.
        Condition c;
        c.field = static_cast<int>(i);
        c.op = op;
        c.caseSensitive = caseSensitive;
        c.absolute = absolute;
        if (parts.literal) {
          const std::string_view literal =
              text.substr(parts.prefix.size(), text.size() - parts.prefix.size() - parts.suffix.size());
          if (!sourceOf(fields, c.field, literal, c)) continue;
        } else if (text.size() != parts.prefix.size() + parts.suffix.size()) {
          continue;
        }
        // Only a condition that builds to the very same text is taken.
        std::string again;
        // AGE=05 parses as a number but builds to AGE=5, so it is refused rather than silently
        // rewritten.
        if (!buildCondition(&fields, f, c, again, nullptr) || again != text) continue;
        out = std::move(c);
        return true;
      }
    }
  }
  return false;
}

}  // namespace

// The way of entry is tested before the value kind, so a flag or a choice gets its two operations
// whatever it stores. readCondition tries the operations in this order.
std::vector<Op> operationsFor(const QueryField& f) {
  if (f.entry == EntryKind::Flag) return {Op::Checked, Op::NotChecked};
  if (f.entry == EntryKind::Choice) return {Op::Equal, Op::NotEqual};
  if (!comparesAsText(f))
    return {Op::Equal, Op::NotEqual, Op::Greater, Op::Less, Op::GreaterEqual, Op::LessEqual};
  return {Op::Equal,        Op::NotEqual,     Op::Greater,  Op::Less,         Op::GreaterEqual,
          Op::LessEqual,    Op::BeginsWith,   Op::Contains, Op::NotBeginWith, Op::NotContain};
}

bool takesValue(Op op) { return op != Op::Checked && op != Op::NotChecked; }

// Gives indexes into the list, leaving out the field itself, flags and fields of the other value
// kind. An index out of range gives an empty list.
std::vector<int> comparableFields(const QueryFields& fields, int field) {
  std::vector<int> out;
  if (field < 0 || static_cast<size_t>(field) >= fields.fields.size()) return out;
  const QueryField& f = fields.fields[field];
  for (size_t i = 0; i < fields.fields.size(); ++i) {
    const QueryField& o = fields.fields[i];
    if (static_cast<int>(i) != field && o.entry != EntryKind::Flag && o.value == f.value) out.push_back(static_cast<int>(i));
  }
  return out;
}

// Without the list no other field can be looked up, so a condition whose value is another field
// fails here.
bool conditionText(const QueryField& f, const Condition& c, std::string& out, std::string* error) {
  return buildCondition(nullptr, f, c, out, error);
}

bool conditionText(const QueryFields& fields, const Condition& c, std::string& out, std::string* error) {
  if (c.field < 0 || static_cast<size_t>(c.field) >= fields.fields.size()) {
    if (error) *error = "The query names a field that is not listed.";
    return false;
  }
  return buildCondition(&fields, fields.fields[c.field], c, out, error);
}

// Each condition stands in its own parentheses, as in (A=1) OR (B=2), which is what readQuery
// splits on. An empty list gives an empty text and succeeds.
bool buildQuery(const QueryFields& fields, const std::vector<Condition>& conditions, std::string& out,
                std::string* error) {
  std::string text;
  for (size_t i = 0; i < conditions.size(); ++i) {
    const Condition& c = conditions[i];
    if (c.field < 0 || static_cast<size_t>(c.field) >= fields.fields.size()) {
      if (error) *error = "The query names a field that is not listed.";
      return false;
    }
    std::string one;
    if (!conditionText(fields, c, one, error)) return false;
    // The link belongs to the condition it precedes, so that of the first one has no effect.
    if (i > 0) text += c.link == Link::Or ? " OR " : " AND ";
    text += "(" + one + ")";
  }
  // Assigned only once all conditions are built, so a failure leaves the caller's text as it was.
  out = std::move(text);
  return true;
}

// Splits the text at its outer parentheses and hands the inside of each group to readCondition.
// One group that does not read back fails the whole query and leaves `out` untouched; an empty
// text gives an empty list.
bool readQuery(const QueryFields& fields, std::string_view text, std::vector<Condition>& out) {
  std::vector<Condition> conditions;
  size_t pos = 0;
  Link link = Link::And;
  while (pos < text.size()) {
    if (text[pos] != '(') return false;
    const size_t end = groupEnd(text, pos);
    if (end == std::string_view::npos) return false;
    Condition c;
    if (!readCondition(fields, text.substr(pos + 1, end - pos - 1), c)) return false;
    c.link = link;
    conditions.push_back(std::move(c));
    pos = end + 1;
    // Without this the empty rest would match neither connective and a complete query would be
    // refused.
    if (pos == text.size()) break;
    const std::string_view rest = text.substr(pos);
    // The pattern includes the next parenthesis, so a query ending in a connective is refused.
    // Moving on 5 characters, or 4 for OR, lands on that parenthesis.
    if (rest.starts_with(" AND (")) {
      link = Link::And;
      pos += 5;
    } else if (rest.starts_with(" OR (")) {
      link = Link::Or;
      pos += 4;
    } else {
      return false;
    }
  }
  if (!conditions.empty()) conditions.front().link = Link::And;
  out = std::move(conditions);
  return true;
}

// Made for display, so it accepts what buildCondition refuses: an unlisted field gives an empty
// text and an unlisted other field shows as [?]. The operation's enum value doubles as its display
// text number.
std::string describe(const QueryFields& fields, const Condition& c) {
  if (c.field < 0 || static_cast<size_t>(c.field) >= fields.fields.size()) return {};
  const QueryField& f = fields.fields[c.field];
  std::string s = f.label + " " + displayText(static_cast<int>(c.op));
  if (takesValue(c.op)) {
    if (c.source == ValueSource::Expression)
      s += " =" + std::string(trim(c.value));
    else if (c.source == ValueSource::Field)
      s += c.otherField >= 0 && static_cast<size_t>(c.otherField) < fields.fields.size()
               ? " [" + fields.fields[c.otherField].label + "]"
               : std::string(" [?]");
    else
      s += comparesAsText(f) ? " \"" + c.value + "\"" : " " + std::string(trim(c.value));
  }
  // The same tests as in buildCondition, so a flag without effect on the query is not shown.
  if (c.caseSensitive && comparesAsText(f)) s += " (case sensitive)";
  if (c.absolute && takesAbsolute(f) && takesValue(c.op)) s += " (absolute values)";
  return s;
}

}  // namespace ov::qwizard
