/*
 * Turns script items into lines of text and such lines back into items, and loads or replaces a
 * task's stored script in that form. ScriptItemLine and ParseScriptLine are the two directions for
 * a single step, so the order of values in one has to match the other. Values pass through
 * QuoteScriptValue on the way out and SplitScriptArguments on the way in, while Filler checks that
 * they fit their fields. ScriptToText and TextToScript add the database work around this; they use
 * the shared SCR buffer and restore it before returning.
 */
#include "editors/script_text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cctype>
#include <cstring>
#include <deque>
#include <map>

#include "datalib/date_string_functions.h"
#include "datalib/files.h"
#include "datalib/globals.h"
#include "datalib/script_actions.h"
#include "platform/files/file.h"
#include "platform/rt/date_time.h"
#include "platform/rt/fixed_string.h"

namespace ov::editors {
namespace act = files::action;
using files::ScriptingRec;

namespace {

constexpr std::string_view kCRLF = "\r\n";
// Nested steps move in by 3 blanks a level, and 24 blanks, the eighth level, is as far as a line
// is moved.
constexpr int kIndentStep = 3, kIndentMax = 24;

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}
bool equalsNoCase(std::string_view a, std::string_view b) { return upper(a) == upper(b); }
std::string_view skipBlanks(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  return s;
}
// Brings a typed word into the spelling of the stored one-word kinds, so "FILES" and "files" both
// become "Files".
std::string capitalised(std::string_view s) {
  std::string out = lower(s);
  if (!out.empty()) out[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(out[0])));
  return out;
}

// The escapes of the text form: the character and its written form.
constexpr std::array<std::pair<char, std::string_view>, 5> kEscapes = {{
    {'"', "<34>"}, {'\r', "<13>"}, {'\n', "<10>"}, {'\t', "<9>"}, {'<', "<60>"}}};

bool startsWithEscape(std::string_view s) {
  return std::any_of(kEscapes.begin(), kEscapes.end(), [&](const auto& e) { return s.starts_with(e.second); });
}

// A bare "<" is left alone unless the text from there on looks like an escape. So "a<b" stays as
// it is, while a literal "<34>" is written "<60>34>", which unescape turns back into "<34>" and
// not into a quote mark.
std::string escape(std::string_view v) {
  std::string out;
  for (size_t i = 0; i < v.size(); ++i) {
    const char c = v[i];
    if (c == '<' && !startsWithEscape(v.substr(i))) {
      out += c;
      continue;
    }
    auto e = std::find_if(kEscapes.begin(), kEscapes.end(), [&](const auto& x) { return x.first == c; });
    if (e != kEscapes.end())
      out += e->second;
    else
      out += c;
  }
  return out;
}

// Reads in one pass and does not look again at what it has produced: in "<60>34>" the first four
// characters give "<", and "34>" then follows as plain text. A "<" that starts no known escape is
// copied.
std::string unescape(std::string_view v) {
  std::string out;
  for (size_t i = 0; i < v.size();) {
    bool done = false;
    if (v[i] == '<')
      for (const auto& e : kEscapes)
        if (v.substr(i).starts_with(e.second)) {
          out += e.first;
          i += e.second.size();
          done = true;
          break;
        }
    if (!done) out += v[i++];
  }
  return out;
}

// The run-as, Get Email and FTP passwords travel scrambled. The data library's two routines are
// named the other way round from what they do: QVDECRYPT scrambles, QVENCRYPT unscrambles.
std::string scrambled(std::string_view plain, size_t width) {
  // The cut falls between characters, not inside a multi-byte one. The field is filled with blanks
  // to its full width before scrambling, because unscrambled works on the same full width, and the
  // two have to cover the same bytes to undo each other.
  std::string field(plain.substr(0, rt::utf8CutLength(plain, width)));
  field.resize(width, ' ');
  files::QVDECRYPT(std::span<char>(field.data(), field.size()));
  return std::string(rt::clipView(field));
}
// A text longer than the slice is given back as it is, for the slice's check to refuse.
std::string unscrambled(std::string_view text, size_t width) {
  if (text.size() > width) return std::string(text);
  std::string field(text);
  // Puts back the trailing blanks that were clipped when the scrambled text was written, so the
  // routine sees the whole field again.
  field.resize(width, ' ');
  files::QVENCRYPT(std::span<char>(field.data(), field.size()));
  return std::string(rt::clipView(field));
}

// Characters from..from+len-1 (1-based) of a field, clipped.
std::string slice(std::string_view field, size_t from, size_t len) {
  // Guards substr, which throws when the start lies beyond the end of the field.
  if (from - 1 >= field.size()) return {};
  return std::string(rt::clipView(field.substr(from - 1, len)));
}

// The System kinds that name a desktop or a service (in Command).
bool systemKindTakesName(std::string_view kind) {
  // ScriptItemLine and ParseScriptLine both ask this to decide where the name stands, so a kind
  // added here moves the name in writing and reading together.
  return kind == "Desktop" || kind == "Stop Service" || kind == "Start Service";
}

// The stored name of a System kind as typed, in any case ("desktop", "STOP SERVICE"); a kind the
// steps do not know stays as typed.
std::string systemKind(std::string_view typed) {
  static constexpr std::string_view kKinds[] = {"Reboot",   "Logoff",       "Shutdown",     "Desktop",
                                                "Reboot as", "Logon as", "Stop Service", "Start Service"};
  for (std::string_view kind : kKinds)
    if (equalsNoCase(kind, typed)) return std::string(kind);
  return std::string(typed);
}

}  // namespace

// Trailing blanks are dropped first. An empty value becomes "" so that it still holds its place in
// the line, and a value with a blank, slash, backslash, comma or square bracket is quoted so that
// it reads back as one token.
std::string QuoteScriptValue(std::string_view value) {
  const std::string_view v = rt::clipView(value);
  const std::string body = escape(v);
  if (v.empty() || v.find_first_of(" /\\,[]") != std::string_view::npos) return "\"" + body + "\"";
  return body;
}

// Values are found by position when the line is read, so an empty value between others is written
// as "". The values "a", "", "c", "" give: KEY a "" c. A value marked leaveOut takes no place at
// all, which suits flags at the end such as /WAIT.
std::string BuildScriptLine(std::string_view keyword, std::span<const ScriptValue> values) {
  // Empty values at the end are not written.
  size_t last = values.size();
  while (last > 0 && (values[last - 1].leaveOut || rt::clipView(values[last - 1].text).empty())) --last;
  std::string line(keyword);
  for (size_t i = 0; i < last; ++i)
    if (!values[i].leaveOut) line += " " + QuoteScriptValue(values[i].text);
  return std::string(rt::clipView(line));
}

// Cuts the text at blanks and commas that stand outside quotes and square brackets. The text: a "b
// c" [d e], f gives the four tokens a, b c, [d e], with its comma, and f. An unclosed quote or
// bracket runs on to the end of the text.
std::vector<std::string> SplitScriptArguments(std::string_view arguments) {
  std::vector<std::string> raw;
  std::string_view rest = skipBlanks(arguments);
  while (!rest.empty()) {
    bool quoted = false;
    int brackets = 0;
    size_t i = 0;
    for (; i < rest.size(); ++i) {
      const char c = rest[i];
      if (c == '"') {
        quoted = !quoted;
      } else if (!quoted && c == '[') {
        ++brackets;
      } else if (!quoted && c == ']') {
        // Held at 0, so a stray closing bracket does not stop the following blanks from separating
        // tokens.
        brackets = std::max(0, brackets - 1);
      } else if (!quoted && brackets == 0 && (c == ' ' || c == ',')) {
        break;
      }
    }
    // The token keeps a comma that ends it; a blank that ends it is dropped.
    const size_t end = i < rest.size() && rest[i] == ',' ? i + 1 : i;
    raw.emplace_back(rest.substr(0, end));
    // Steps over the separator as well. The min covers the last token, where i already equals the
    // size and i + 1 would lie outside the text.
    rest = skipBlanks(rest.substr(std::min(rest.size(), i + 1)));
  }
  std::vector<std::string> tokens;
  for (std::string_view t : raw) {
    t = rt::clipView(t);
    // The quotes come off before the escapes are resolved, so a quote mark written as <34> at
    // either end of the value is not taken for an enclosing one.
    if (t.size() >= 2 && t.front() == '"' && t.back() == '"') t = t.substr(1, t.size() - 2);
    tokens.push_back(unescape(t));
  }
  return tokens;
}

// Counts from 1. A missing argument reads as empty, which lets the parser ask for optional values
// without checking the token count.
std::string ScriptArgument(const std::vector<std::string>& tokens, size_t n) {
  return n >= 1 && n <= tokens.size() ? tokens[n - 1] : std::string();
}

// ---------------------------------------------------------------------------------------------
// Writing

namespace {

std::string line(std::string_view keyword, std::initializer_list<ScriptValue> values) {
  return BuildScriptLine(keyword, std::span<const ScriptValue>(values.begin(), values.size()));
}

// The options of a Start Program item, after its command and folder.
std::string startOptions(ScriptingRec& item) {
  const std::string_view flags = item.DDEApplicationName.view();
  // The options sit at fixed places counted from 1: wait, priority, window mode, translate, run
  // as. With "13H01" and a TimeElapsed of 10 the result begins: WAIT=10 PRIORITY=3 MODE=H /AS.
  // readStart fills the same places, counted from 0.
  auto flag = [&](size_t i) { return flags[i - 1]; };
  auto digit = [](char c) { return c >= '0' && c <= '9' ? c - '0' : 0; };
  std::string out;
  if (digit(flag(1)) > 0) out += " WAIT=" + std::to_string(item.TimeElapsed);
  // Priority 2 is left out like 0 and a blank, so the line names a priority just when it differs
  // from these.
  if (digit(flag(2)) > 0 && flag(2) != '2') out += std::string(" PRIORITY=") + flag(2);
  // Window modes "0" and "1" are the default; other modes are letters or digits ("H", "2" ...).
  if (flag(3) != ' ' && flag(3) != '0' && flag(3) != '1') out += std::string(" MODE=") + flag(3);
  // A verb is written if it is a single word. One that contains a blank is left out of the line.
  const std::string verb = item.DDEApplicationTopic.str();
  if (!verb.empty() && verb.find(' ') == std::string::npos)
    out += " ACTION=" + QuoteScriptValue(verb);
  else
    item.DDEApplicationTopic.clear();
  if (digit(flag(4)) > 0) out += " /TRANSLATE";
  if (digit(flag(5)) > 0) {
    // The account field holds three slices of 64 characters: user at 1, password at 65 and domain
    // at 129. The password is scrambled before it goes into the text.
    const std::string_view account = item.DDECommand.view();
    out += " /AS USER=" + QuoteScriptValue(slice(account, 1, 64));
    out += " PASSWORD=" + QuoteScriptValue(scrambled(slice(account, 65, 64), 64));
    out += " DOMAIN=" + QuoteScriptValue(slice(account, 129, 64));
  }
  return out;
}

}  // namespace

// Works on a copy, so the stored record is not changed. The action picks the keyword and the
// fields to write, and an action that matches no branch gives an empty line, which callers treat
// as a step the text form cannot show. The two flags tell ScriptItemsText how to indent, and
// either pointer may be null.
std::string ScriptItemLine(const ScriptingRec& stored, bool* opensBlock, bool* closesBlock) {
  ScriptingRec item = stored;
  bool opens = false, closes = false;
  std::string out;
  const std::string_view a = item.Action.clipped();
  const std::string kind = item.DDEType.str();
  auto num = [](int32_t n) { return std::to_string(n); };

  // The older names of Display Message and Send Email read and run as the new ones.
  if (a == act::kDisplayMessage || a == act::kMessage || a == act::kDisplay) {
    // The wait flag is written when SecondsToWait is not 0. It follows two values that may be
    // empty, so a waiting message without title or button text reads: DISPLAY Hello "" "" "/WAIT".
    out = line("DISPLAY", {{item.DDEApplicationName.clipped()}, {item.DDEApplicationTopic.clipped()},
                           {item.FocusOnWindow.clipped()}, {"/WAIT", item.SecondsToWait == 0}});
  } else if (a == act::kExitScript) {
    out = "EXIT";
  } else if (a == act::kCloseProgram) {
    out = line("CLOSE", {{item.Command.clipped()}, {item.Path.clipped()}});
  } else if (a == act::kStartProgram) {
    // The two arguments always stand before the options, so an empty folder is written as "".
    out = "START " + QuoteScriptValue(item.Command.clipped()) + " " + QuoteScriptValue(item.Path.clipped());
    const std::string options = startOptions(item);
    // Without options the trailing empty folder can be dropped, giving START notepad. With a wait
    // of 5 seconds the folder has to hold its place: START notepad "" WAIT=5.
    if (options.empty()) out = line("START", {{item.Command.clipped()}, {item.Path.clipped()}});
    out += options;
  } else if (a == act::kSendKeys || a == act::kSendKeystrokes) {
    // Keystrokes are written as they are, without quoting or escapes, and ParseScriptLine takes
    // the rest of the line in the same way.
    out = std::string(rt::clipView("KEYS " + item.Keystrokes.str()));
  } else if (a == act::kDDELong || a == act::kDDE) {
    out = line("DDE", {{item.DDEApplicationName.clipped()}, {item.DDEApplicationTopic.clipped()},
                       {item.DDECommand.clipped()}});
  } else if (a == act::kSetFocus) {
    out = line("FOCUS", {{item.FocusOnWindow.clipped()}, {item.WaitForWindow.clipped()}});
  } else if (a == act::kSystem) {
    const std::string_view account = item.DDECommand.view();
    const std::string user = slice(account, 1, 64), password = scrambled(slice(account, 65, 64), 64),
                      domain = slice(account, 129, 64);
    // A desktop or a service is named right after the kind; any other kind keeps the name (when
    // it holds one at all) after the log-on values.
    const std::string name = item.Command.str();
    if (systemKindTakesName(kind))
      out = line("SYSTEM", {{kind}, {name}, {user}, {password}, {domain}});
    else
      out = line("SYSTEM", {{kind}, {user}, {password}, {domain}, {name}});
  } else if (a == act::kStartLoop) {
    opens = true;
    // The kind decides which fields belong to the loop: a pattern for Files, a comparison for
    // While and Until, a number for Count. Another kind, such as Forever, is written alone.
    if (kind == "Files")
      out = line("LOOP", {{kind}, {item.Command.clipped()}});
    else if (kind == "While" || kind == "Until")
      out = line("LOOP", {{kind}, {item.Command.clipped()}, {item.WindowTitleToCheckFor.clipped()},
                          {item.WaitForWindow.clipped()}});
    else if (kind == "Count") {
      const std::string n = num(item.SecondsToWait);
      out = line("LOOP", {{kind}, {n}});
    } else
      out = line("LOOP", {{kind}});
  } else if (a == act::kEndLoop) {
    out = "ENDLOOP";
    closes = true;
  } else if (a == act::kExitLoop) {
    out = "EXITLOOP";
  } else if (a == act::kIfFileExists) {
    opens = true;
    // The stored wording is free text, so it is searched and not compared whole: it needs EXISTS
    // and must not contain NOT. "Does not exist" fails both tests and gives IFNOTFILE.
    const bool exists = upper(item.WindowExistance.clipped()).find("EXISTS") != std::string::npos &&
                        upper(item.WindowExistance.clipped()).find("NOT") == std::string::npos;
    out = line(exists ? "IFFILE" : "IFNOTFILE", {{item.Command.clipped()}});
  } else if (a == act::kFileActions) {
    const std::string_view topic = item.DDEApplicationTopic.view();
    // The operations differ in how many values they use, and values that an operation does not use
    // are left out of its line even if the record holds some. The kinds are compared in their
    // stored spelling, which fileOperation produces when a line is read.
    if (kind == "Delete" || kind == "Recycle")
      out = line("FILE", {{kind}, {item.Command.clipped()}});
    else if (kind == "FTP Upload" || kind == "FTP Download") {
      // For FTP the topic field is shared: the user name takes characters 1 to 128 and the
      // password 129 to 255.
      const std::string user = slice(topic, 1, 128), password = scrambled(slice(topic, 129, 127), 127);
      out = line("FILE", {{kind}, {item.Command.clipped()}, {item.Path.clipped()},
                          {item.DDEApplicationName.clipped()}, {user}, {password}});
    } else if (kind == "HTTP Download")
      out = line("FILE", {{kind}, {item.Command.clipped()}, {item.Path.clipped()}, {item.DDEApplicationName.clipped()}});
    else if (kind == "Copy" || kind == "Move" || kind == "Zip" || kind == "Unzip")
      out = line("FILE", {{kind}, {item.Command.clipped()}, {item.Path.clipped()},
                          {item.DDEApplicationName.clipped()}, {item.DDEApplicationTopic.clipped()}});
    else
      out = line("FILE", {{kind}, {item.Command.clipped()}, {item.Path.clipped()}});
  } else if (a == act::kSendEmail || a == act::kSendEMail) {
    const std::string n = num(item.EmailID);
    out = line("EMAIL", {{n}});
  } else if (a == act::kGetEmail) {
    const std::string password = scrambled(item.DDECommand.clipped(), 64);
    // EmailID serves as the delete flag in this action, and /DELETE is written when it is 1.
    out = line("GETEMAIL", {{item.Command.clipped()}, {item.Path.clipped()}, {password},
                            {item.DDEApplicationName.clipped()}, {item.DDEApplicationTopic.clipped()},
                            {item.WindowTitleToCheckFor.clipped()}, {"/DELETE", item.EmailID != 1}});
  } else if (a == act::kSetValue) {
    // Four actions share one stored action name and are told apart by their kind. A kind other
    // than the two INI ones is written as SET.
    if (kind == "Set value from INI" || kind == "Set INI from value")
      out = line(kind == "Set value from INI" ? "GETINI" : "SETINI",
                 {{item.Path.clipped()}, {item.Command.clipped()}, {item.DDEApplicationName.clipped()},
                  {item.DDEApplicationTopic.clipped()}});
    else
      out = line("SET", {{item.Path.clipped()}, {item.Command.clipped()}});
  } else if (a == act::kIfValue) {
    opens = true;
    out = line("IF", {{item.Command.clipped()}, {item.WindowTitleToCheckFor.clipped()}, {item.WaitForWindow.clipped()}});
  } else if (a == act::kStartScript) {
    out = line("SCRIPT", {{item.Command.clipped()}, {item.Path.clipped()}});
  } else if (a == act::kWait) {
    const std::string seconds = num(item.SecondsToWait);
    // The first value shows the reader which form it has. Seconds alone give WAIT 5, a window
    // alone gives WAIT Notepad, and both together put the seconds first. A stored combination word
    // goes in front of those, as in WAIT Either 10 Notepad.
    if (item.WaitForWindow.isBlank())
      out = line("WAIT", {{seconds}});
    else if (item.SecondsToWait == 0)
      out = line("WAIT", {{item.WaitForWindow.clipped()}, {item.FocusOnWindow.clipped()}});
    else if (item.DDEApplicationName.isBlank())
      out = line("WAIT", {{seconds}, {item.WaitForWindow.clipped()}, {item.FocusOnWindow.clipped()}});
    else
      out = line("WAIT", {{item.DDEApplicationName.clipped()}, {seconds}, {item.WaitForWindow.clipped()},
                          {item.FocusOnWindow.clipped()}});
  } else if (a == act::kIfWindow) {
    opens = true;
    const std::string e = upper(item.WindowExistance.clipped());
    const bool exists = e.find("EXISTS") != std::string::npos && e.find("NOT") == std::string::npos;
    out = line(exists ? "IFWINDOW" : "IFNOTWINDOW", {{item.WindowTitleToCheckFor.clipped()}, {item.FocusOnWindow.clipped()}});
  } else if (a == act::kIfTimeElapsed) {
    opens = true;
    const bool less = upper(item.IfTimeElapsed.clipped()).find("LESS") != std::string::npos;
    const std::string n = num(item.TimeElapsed);
    out = line(less ? "IFTIMELESS" : "IFTIME", {{n}});
  } else if (a == act::kEndIf) {
    out = "END";
    closes = true;
  } else if (a == act::kComment) {
    out = "COMMENT " + QuoteScriptValue(item.Command.clipped());
  }
  // A step without a line must not shift the indentation of the steps that follow it.
  if (out.empty()) opens = false;
  if (opensBlock) *opensBlock = opens;
  if (closesBlock) *closesBlock = closes && !out.empty();
  return out;
}

// A closing step moves out before it is written and an opening step moves in afterwards, so LOOP
// and ENDLOOP stand at the same column with the steps between them 3 blanks further in. Steps that
// have no line are skipped.
std::string ScriptItemsText(std::span<const ScriptingRec> items) {
  std::string text;
  int indent = 0;
  for (const ScriptingRec& item : items) {
    bool opens = false, closes = false;
    const std::string l = ScriptItemLine(item, &opens, &closes);
    if (l.empty()) continue;
    if (closes) indent = std::max(0, indent - kIndentStep);
    // The limit applies to the blanks written and not to the count. Ten nested levels therefore
    // still unwind one by one to the left edge.
    text += std::string(std::min(indent, kIndentMax), ' ') + l + std::string(kCRLF);
    if (opens) indent += kIndentStep;
  }
  return text;
}

// ---------------------------------------------------------------------------------------------
// Reading

namespace {

// Fills the fields of one item, and notes the first value that does not fit its field.
class Filler {
 public:
  // The problem pointer may be null. The failure is then still noted and can be asked for with
  // failed().
  explicit Filler(std::string* problem) : m_problem(problem) {}

  template <size_t N>
  void put(rt::String<N>& field, std::string_view value, std::string_view name) {
    if (value.size() > N) fail(tooLong(name, value, N));
    field = value;
  }
  // A slice of `width` characters at `from` (1-based) inside a wider field.
  template <size_t N>
  void putSlice(rt::String<N>& field, size_t from, size_t width, std::string_view value, std::string_view name) {
    if (value.size() > width) fail(tooLong(name, value, width));
    // The value is filled up to exactly width bytes, so the copy below overwrites the whole slice
    // and leaves the neighbouring slices alone. The caller has to choose from and width so that
    // the slice ends inside the field, as 129 with 127 does in one of 255.
    std::string v(value.substr(0, rt::utf8CutLength(value, width)));
    v.resize(width, ' ');
    std::memcpy(field.data() + from - 1, v.data(), width);
  }
  void number(int32_t& field, std::string_view value, std::string_view name) {
    const std::string_view v = rt::clipView(skipBlanks(value));
    // An empty value counts as 0 and is no failure, so optional numbers may be left out of a line.
    field = 0;
    if (v.empty()) return;
    // from_chars does not accept a leading plus sign, so it is taken off first. A number too large
    // for 32 bits, or one followed by other characters such as "12x", is refused below.
    const std::string_view digits = v.front() == '+' ? v.substr(1) : v;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), field);
    if (ec != std::errc() || end != digits.data() + digits.size() || digits.empty())
      fail("The " + std::string(name) + " must be a whole number, not \"" + std::string(v) + "\"");
  }
  void fail(std::string message) {
    // The first message is kept, so the user is told about the leftmost problem the parser met.
    // Later values are still read, but the line stays failed.
    if (m_problem && m_problem->empty()) *m_problem = std::move(message);
    m_failed = true;
  }
  bool failed() const { return m_failed; }

 private:
  // The room is counted in bytes: a text with letters beyond A to Z is told so, as it is refused
  // short of the room in letters.
  static std::string tooLong(std::string_view name, std::string_view value, size_t room) {
    std::string text = "The " + std::string(name) + " is longer than " + std::to_string(room) + " characters";
    if (std::any_of(value.begin(), value.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
      text += " of A to Z; a letter beyond them takes two or more";
    return text;
  }

  std::string* m_problem;
  bool m_failed = false;
};

bool isNumberAboveZero(std::string_view s) {
  s = rt::clipView(s);
  // Looks at the digits without converting them, so a long number cannot overflow here. "007"
  // counts as above zero, while "000", "-5" and an empty text do not.
  if (s.empty() || !std::all_of(s.begin(), s.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
    return false;
  return std::any_of(s.begin(), s.end(), [](char c) { return c != '0'; });
}

// The stored name of a FILE operation as typed; empty when it is none.
std::string fileOperation(std::string_view typed) {
  static constexpr std::pair<std::string_view, std::string_view> kNames[] = {
      {"COPY", "Copy"}, {"RENAME", "Rename"}, {"RECYCLE", "Recycle"}, {"MOVE", "Move"}, {"DELETE", "Delete"},
      {"MAKE DIRECTORY", "Make Directory"}, {"MAKE", "Make Directory"},
      {"REMOVE DIRECTORY", "Remove Directory"}, {"REMOVE", "Remove Directory"},
      {"GET FILE DATE", "Get File Date"}, {"FILE DATE", "Get File Date"}, {"DATE", "Get File Date"},
      {"GET FILE TIME", "Get File Time"}, {"FILE TIME", "Get File Time"}, {"TIME", "Get File Time"},
      {"GET FILE SIZE", "Get File Size"}, {"FILE SIZE", "Get File Size"}, {"SIZE", "Get File Size"},
      {"LOG WINDOWS", "Log Windows"}, {"IF FILE EXISTS", "If File Exists"}, {"FILE EXISTS", "If File Exists"},
      {"EXISTS", "If File Exists"}, {"FTPUPLOAD", "FTP Upload"}, {"FTP UPLOAD", "FTP Upload"},
      {"FTPDOWNLOAD", "FTP Download"}, {"FTP DOWNLOAD", "FTP Download"}, {"FTP", "FTP Download"},
      {"HTTPDOWNLOAD", "HTTP Download"}, {"HTTP DOWNLOAD", "HTTP Download"}, {"HTTP", "HTTP Download"},
      {"ZIP", "Zip"}, {"UNZIP", "Unzip"}};
  const std::string u = upper(rt::clipView(typed));
  // The whole name has to match, though several names may lead to one operation: "DATE", "file
  // date" and "Get File Date" all give "Get File Date".
  for (const auto& [name, stored] : kNames)
    if (u == name) return std::string(stored);
  return {};
}

// The verb of "ACTION=": a known verb or its abbreviation ("PR", "Op") by its full name, any
// other verb as typed.
std::string startVerb(std::string_view typed) {
  static constexpr std::string_view kVerbs[] = {"Open", "View", "Print", "Play", "Explore", "Find", "Edit"};
  const std::string u = upper(typed);
  // One letter is not enough to choose, since "P" could be Print or Play and "E" Explore or Edit.
  // Two letters tell the verbs in the table apart.
  if (u.size() >= 2)
    for (std::string_view verb : kVerbs)
      if (upper(verb).starts_with(u)) return std::string(verb);
  return std::string(typed);
}

bool readStart(const std::vector<std::string>& t, ScriptingRec& item, Filler& f) {
  f.put(item.Command, ScriptArgument(t, 1), "command");
  // Every option has its place and its value, the ones the line leaves out their default.
  std::string flags(act::kStartProgramOptionDefaults);
  // The account values are gathered first and stored after the loop, so /AS may stand before or
  // after them in the line.
  std::string user, password, domain;
  bool runAs = false;
  auto optionValue = [](const std::string& token, std::string_view key, std::string& value) {
    // The key is compared in upper case while the value keeps its own case. Splitting takes quotes
    // off a whole token only, so in USER="a b" they are still around the value and are removed
    // here.
    if (token.size() < key.size() || upper(token.substr(0, key.size())) != key) return false;
    value = token.substr(key.size());
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    value = unescape(value);
    return true;
  };
  auto isOption = [&](const std::string& token) {
    static constexpr std::string_view kKeys[] = {"WAIT=", "PRIORITY=", "MODE=", "ACTION=", "USER=", "PASSWORD=", "DOMAIN="};
    const std::string u = upper(token);
    if (u == "/AS" || u == "/TRANSLATE") return true;
    return std::any_of(std::begin(kKeys), std::end(kKeys), [&](std::string_view k) { return u.starts_with(k); });
  };
  size_t first = 2;
  // The folder may be missing. In START notepad WAIT=5 the second token is already an option, so
  // reading of options begins there, while in START notepad "" WAIT=5 the empty token is the
  // folder and options begin at the third.
  if (t.size() >= 2 && !isOption(t[1])) {
    f.put(item.Path, t[1], "start folder");
    first = 3;
  }
  // The options are read from the raw tokens, so a quoted value after "=" keeps its blanks.
  for (size_t i = first; i <= t.size(); ++i) {
    const std::string& token = t[i - 1];
    std::string v;
    if (equalsNoCase(token, "/AS")) {
      runAs = true;
    } else if (equalsNoCase(token, "/TRANSLATE")) {
      flags[3] = '1';
    } else if (optionValue(token, "WAIT=", v)) {
      f.number(item.TimeElapsed, v, "WAIT= time");
      flags[0] = '1';
    } else if (optionValue(token, "PRIORITY=", v)) {
      // An empty value fails this test as well, which is why the size is checked again before the
      // first character is taken.
      if (v.size() != 1) f.fail("PRIORITY= takes one character, not \"" + v + "\"");
      if (!v.empty()) flags[1] = v[0];
    } else if (optionValue(token, "MODE=", v)) {
      if (v.size() != 1) f.fail("MODE= takes one character, not \"" + v + "\"");
      if (!v.empty()) flags[2] = v[0];
    } else if (optionValue(token, "ACTION=", v)) {
      f.put(item.DDEApplicationTopic, startVerb(v), "ACTION= verb");
    } else if (optionValue(token, "USER=", v)) {
      user = v;
    } else if (optionValue(token, "PASSWORD=", v)) {
      password = v;
    } else if (optionValue(token, "DOMAIN=", v)) {
      domain = v;
    } else {
      f.fail("Unknown START option \"" + token + "\"");
    }
  }
  if (runAs) {
    // The account slices are filled just for a run-as start. Without /AS, account values are
    // reported as a mistake instead of being dropped silently.
    flags[4] = '1';
    f.putSlice(item.DDECommand, 1, 64, user, "user name");
    f.putSlice(item.DDECommand, 65, 64, unscrambled(password, 64), "password");
    f.putSlice(item.DDECommand, 129, 64, domain, "domain");
  } else if (!user.empty() || !password.empty() || !domain.empty()) {
    f.fail("USER=, PASSWORD= and DOMAIN= need /AS");
  }
  f.put(item.DDEApplicationName, flags, "options");
  return true;
}

}  // namespace

// Rebuilds the item from one line, keeping nothing but the ID and Sequence the caller has set. The
// keyword is read in any case, and the branch for it has to fill the same fields that
// ScriptItemLine reads for that action. A false result with an empty problem means a blank line,
// and one with a text means a line that cannot be stored.
bool ParseScriptLine(std::string_view text, ScriptingRec& item, std::string* problem) {
  const int32_t id = item.ID, sequence = item.Sequence;
  item = ScriptingRec{};
  item.ID = id;
  item.Sequence = sequence;
  // Filler keeps a message that is already there, so an old one has to be cleared before the line
  // is read.
  if (problem) problem->clear();
  text = skipBlanks(text);
  const size_t blank = text.find(' ');
  const std::string_view keyword = text.substr(0, blank);
  const std::string_view rest = blank == std::string_view::npos ? std::string_view() : text.substr(blank + 1);
  if (keyword.empty()) return false;
  const std::string k = upper(keyword);
  const std::vector<std::string> t = SplitScriptArguments(rest);
  auto arg = [&](size_t n) { return ScriptArgument(t, n); };
  Filler f(problem);
  auto has = [&](std::string_view flag) {
    return std::any_of(t.begin(), t.end(), [&](const std::string& s) { return equalsNoCase(s, flag); });
  };

  if (k == "DISPLAY") {
    item.Action = act::kDisplayMessage;
    f.put(item.DDEApplicationName, arg(1), "message");
    // Allows the short form DISPLAY Hello /WAIT, where the flag stands in the title's place and
    // must not be taken for the title.
    auto flagWord = [](const std::string& s) { return equalsNoCase(s, "/MODAL") || equalsNoCase(s, "/WAIT"); };
    if (!flagWord(arg(2))) f.put(item.DDEApplicationTopic, arg(2), "title");
    if (!flagWord(arg(3))) f.put(item.FocusOnWindow, arg(3), "button text");
    // The search begins at the second token, so a message that is itself "/WAIT" does not set the
    // flag. The min keeps the start within an empty token list.
    item.SecondsToWait = std::any_of(t.begin() + std::min<size_t>(1, t.size()), t.end(),
                                     [](const std::string& s) { return equalsNoCase(s, "/WAIT"); }) ? 1 : 0;
  } else if (k == "EXIT") {
    item.Action = act::kExitScript;
  } else if (k == "CLOSE") {
    item.Action = act::kCloseProgram;
    f.put(item.Command, arg(1), "program");
    f.put(item.Path, arg(2), "window text");
  } else if (k == "START") {
    item.Action = act::kStartProgram;
    readStart(t, item, f);
  } else if (k == "KEYS") {
    item.Action = act::kSendKeys;
    // The keystrokes are the untouched rest of the line and not the split tokens, because quotes,
    // commas and brackets in them belong to the keys.
    f.put(item.Keystrokes, rt::clipView(rest), "keystrokes");
  } else if (k == "DDE") {
    item.Action = act::kDDELong;
    f.put(item.DDEApplicationName, arg(1), "application name");
    f.put(item.DDEApplicationTopic, arg(2), "application topic");
    f.put(item.DDECommand, arg(3), "command");
  } else if (k == "FOCUS") {
    item.Action = act::kSetFocus;
    f.put(item.FocusOnWindow, arg(1), "window");
    f.put(item.WaitForWindow, arg(2), "containing text");
  } else if (k == "SYSTEM") {
    item.Action = act::kSystem;
    const std::string kind = systemKind(arg(1));
    f.put(item.DDEType, kind, "system action");
    // The desktop or service name right after its kind; for the other kinds after the domain.
    // Lines written before the name had a place end after the domain and read as they did.
    const bool named = systemKindTakesName(kind);
    // For a kind with a name the order is kind, name, user, password, domain, so the log-on values
    // start at 3. For the others they start at 2 and the name comes fifth.
    const size_t logon = named ? 3 : 2;
    f.put(item.Command, arg(named ? 2 : 5), "desktop or service name");
    f.putSlice(item.DDECommand, 1, 64, arg(logon), "user name");
    f.putSlice(item.DDECommand, 65, 64, unscrambled(arg(logon + 1), 64), "password");
    f.putSlice(item.DDECommand, 129, 64, arg(logon + 2), "domain");
  } else if (k == "LOOP") {
    item.Action = act::kStartLoop;
    // The kind is stored in the spelling that ScriptItemLine compares with, whatever case was
    // typed.
    const std::string kind = capitalised(arg(1));
    if (kind == "Files") {
      item.DDEType = kind;
      f.put(item.Command, arg(2), "file pattern");
    } else if (kind == "While" || kind == "Until") {
      item.DDEType = kind;
      f.put(item.Command, arg(2), "value name");
      f.put(item.WindowTitleToCheckFor, arg(3), "comparison");
      f.put(item.WaitForWindow, arg(4), "value to compare with");
    } else if (kind == "Count") {
      item.DDEType = kind;
      f.number(item.SecondsToWait, arg(2), "repetition count");
    } else if (kind == "Forever") {
      item.DDEType = kind;
    } else {
      // A missing or unknown kind is not refused: it becomes a Count loop with a count of 1.
      item.DDEType = "Count";
      item.SecondsToWait = 1;
    }
  } else if (k == "ENDLOOP") {
    item.Action = act::kEndLoop;
  } else if (k == "EXITLOOP") {
    item.Action = act::kExitLoop;
  } else if (k == "IFFILE" || k == "IFNOTFILE") {
    item.Action = act::kIfFileExists;
    // These wordings are what ScriptItemLine searches for EXISTS and NOT, so changing them can
    // swap the condition when the step is written again.
    item.WindowExistance = k == "IFFILE" ? "Exists" : "Does not exist";
    f.put(item.Command, arg(1), "file");
  } else if (k == "FILE") {
    item.Action = act::kFileActions;
    const std::string op = fileOperation(arg(1));
    if (op.empty()) {
      f.fail("Unknown file operation \"" + arg(1) + "\"");
    } else {
      item.DDEType = op;
      f.put(item.Command, arg(2), "first file");
      f.put(item.Path, arg(3), "second file");
      // Tests the typed word for the letters TP, which among the known names occur just in the FTP
      // and HTTP ones. Those place a host or destination fourth and the log-on values after it.
      if (upper(arg(1)).find("TP") != std::string::npos) {
        f.put(item.DDEApplicationName, arg(4), "host or destination");
        f.putSlice(item.DDEApplicationTopic, 1, 128, arg(5), "FTP user name");
        f.putSlice(item.DDEApplicationTopic, 129, 127, unscrambled(arg(6), 127), "FTP password");
      } else if (op == "Copy" || op == "Move" || op == "Zip" || op == "Unzip") {
        std::string name = arg(4), topic = arg(5);
        // Accepts the short form FILE Copy a b /S. The switch belongs in the topic field, so it
        // changes places with the empty fifth value, and the line reads like FILE Copy a b "" /S.
        if (name == "/S") std::swap(name, topic);
        f.put(item.DDEApplicationName, name, "third value");
        f.put(item.DDEApplicationTopic, topic, "fourth value");
      }
    }
  } else if (k == "EMAIL") {
    item.Action = act::kSendEmail;
    f.number(item.EmailID, arg(1), "message number");
  } else if (k == "GETEMAIL") {
    item.Action = act::kGetEmail;
    // /DELETE may stand in the place of a left-out value, where it counts as empty. The flag
    // itself is looked for in the whole line further down.
    auto value = [&](size_t n) { return equalsNoCase(arg(n), "/DELETE") ? std::string() : arg(n); };
    f.put(item.Command, value(1), "server");
    f.put(item.Path, value(2), "user");
    // This check is needed because the command field is wider than 64 characters, so put alone
    // would accept a longer password.
    if (value(3).size() > 64) f.fail("The password is longer than 64 characters");
    f.put(item.DDECommand, unscrambled(value(3), 64), "password");
    f.put(item.DDEApplicationName, value(4), "attachments folder");
    f.put(item.DDEApplicationTopic, value(5), "message folder");
    f.put(item.WindowTitleToCheckFor, value(6), "additional parameters");
    item.EmailID = has("/DELETE") ? 1 : 0;
  } else if (k == "SET" || k == "GETINI" || k == "SETINI") {
    item.Action = act::kSetValue;
    f.put(item.Path, arg(1), "value name");
    f.put(item.Command, arg(2), "value");
    if (k == "SET") {
      static constexpr std::string_view kReserved[] = {
          "TODAY", "DATE", "NOW", "TIME", "FOCUS", "EXITCODE", "FILECOPY", "FILEMOVE", "FILEDELETE", "DIRCREATE",
          "DIRREMOVE", "FILEDATE", "FILETIME", "FILESIZE", "FILEEXISTS", "ERRORCODE", "MAIL", "MAILERROR", "CLIPBOARD"};
      const bool reserved = std::find(std::begin(kReserved), std::end(kReserved), arg(1)) != std::end(kReserved);
      // The line does not carry this kind, since ScriptItemLine writes both as SET. It is worked
      // out again from the value's name.
      item.DDEType = reserved ? "Set reserved value" : "Set value";
    } else {
      item.DDEType = k == "GETINI" ? "Set value from INI" : "Set INI from value";
      f.put(item.DDEApplicationName, arg(3), "INI file name");
      f.put(item.DDEApplicationTopic, arg(4), "INI section");
    }
  } else if (k == "IF") {
    item.Action = act::kIfValue;
    f.put(item.Command, arg(1), "value name");
    f.put(item.WindowTitleToCheckFor, arg(2), "comparison");
    f.put(item.WaitForWindow, arg(3), "value to compare with");
  } else if (k == "SCRIPT") {
    item.Action = act::kStartScript;
    f.put(item.Command, arg(1), "script file");
    const std::string mode = arg(2);
    // The first letter decides, in either case, so "i", "Insert" and the full stored wording give
    // the same start method. An empty mode becomes a blank and leaves the field empty.
    const char first = mode.empty() ? ' ' : static_cast<char>(std::toupper(static_cast<unsigned char>(mode[0])));
    if (first == 'I')
      item.Path = "Insert (Execute and continue)";
    else if (first == 'J')
      item.Path = "Jump to (Execute and skip)";
    else if (first == 'A')
      item.Path = "Append";
    else
      f.put(item.Path, mode, "start method");
  } else if (k == "WAIT") {
    item.Action = act::kWait;
    const std::string w = upper(arg(1));
    // A combination word in front settles the form: WAIT Either 10 Notepad has its seconds second
    // and its window third. Without one, the first value has to be examined.
    if (w == "AND" || w == "OR" || w == "EITHER" || w == "BOTH") {
      f.put(item.DDEApplicationName, arg(1), "combination");
      f.number(item.SecondsToWait, arg(2), "seconds");
      f.put(item.WaitForWindow, arg(3), "window");
      f.put(item.FocusOnWindow, arg(4), "containing text");
    } else {
      // A first value that is not a number above zero is taken as the window, so WAIT Notepad "" 5
      // has its seconds last.
      if (!isNumberAboveZero(arg(1))) {
        f.put(item.WaitForWindow, arg(1), "window");
        f.put(item.FocusOnWindow, arg(2), "containing text");
        f.number(item.SecondsToWait, arg(3), "seconds");
      } else {
        f.number(item.SecondsToWait, arg(1), "seconds");
        f.put(item.WaitForWindow, arg(2), "window");
        f.put(item.FocusOnWindow, arg(3), "containing text");
      }
      // Seconds and a window without a combination word mean Both. WAIT 10 Notepad is therefore
      // written back as WAIT Both 10 Notepad, which reads as the same item.
      if (item.SecondsToWait > 0 && !item.WaitForWindow.isBlank()) item.DDEApplicationName = "Both";
    }
    // "WAIT 0" waits no time for no window: the seconds alone.
    if (item.WaitForWindow == "0" && item.SecondsToWait == 0 && t.size() == 1) item.WaitForWindow.clear();
  } else if (k == "IFWINDOW" || k == "IFNOTWINDOW") {
    item.Action = act::kIfWindow;
    item.WindowExistance = k == "IFWINDOW" ? "Exists" : "Does not exist";
    f.put(item.WindowTitleToCheckFor, arg(1), "window");
    f.put(item.FocusOnWindow, arg(2), "containing text");
  } else if (k == "IFTIME" || k == "IFTIMELESS") {
    item.Action = act::kIfTimeElapsed;
    item.IfTimeElapsed = k == "IFTIME" ? "Greater than" : "Less than";
    f.number(item.TimeElapsed, arg(1), "seconds");
  } else if (k == "END") {
    item.Action = act::kEndIf;
  } else if (k == "COMMENT" || keyword == "!") {
    item.Action = act::kComment;
    // A comment of several bare words is kept whole rather than cut to its first word.
    f.put(item.Command, t.size() <= 1 ? arg(1) : std::string(rt::clipView(skipBlanks(rest))), "comment");
  } else {
    f.fail("Unknown script action: " + std::string(keyword));
  }
  return !f.failed();
}

bool ParseScriptText(std::string_view text, int32_t task, std::vector<ScriptingRec>& items,
                     ScriptTextProblem* problem) {
  // The result starts empty and is emptied again at the first bad line, so the caller gets the
  // steps of the whole text or none.
  items.clear();
  int number = 0;
  while (!text.empty()) {
    // A line ends at CR (CR LF counts as one end); a lone LF ends a line too, so text pasted with
    // Linux line ends reads as it looks.
    const size_t end = text.find_first_of("\r\n");
    std::string_view l = text.substr(0, end);
    if (end == std::string_view::npos)
      text = {};
    else
      text.remove_prefix(end + (text.substr(end).starts_with(kCRLF) ? 2 : 1));
    ++number;
    ScriptingRec item;
    item.ID = task;
    item.Sequence = number;
    std::string why;
    if (ParseScriptLine(l, item, &why)) {
      items.push_back(item);
    } else if (!why.empty()) {
      // A blank line also returns false but leaves no reason, and it is passed over without ending
      // the loop.
      items.clear();
      if (problem) *problem = {number, why};
      return false;
    }
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// Stored scripts

namespace {

// Opens SCRIPTING for the length of a call.
class ScriptingOpen {
 public:
  ScriptingOpen() : m_err(files::Access_SCRIPTING.Open()) {}
  ~ScriptingOpen() {
    // Close is called only after an Open that succeeded, so the two calls stay paired on every
    // return path of the caller.
    if (m_err == rt::Err::None) (void)files::Access_SCRIPTING.Close();
  }
  rt::Err error() const { return m_err; }

 private:
  rt::Err m_err;
};

// The stored items of `task` in sequence order.
rt::Err readItems(int32_t task, std::vector<ScriptingRec>& items) {
  items.clear();
  files::SCRIPTING.clear();
  files::SCR.ID = task;
  // Starting from the lowest sequence finds the task's first item whatever its number. The walk
  // overwrites SCR, so callers save that buffer beforehand.
  files::SCR.Sequence = INT32_MIN;
  rt::Err err = files::SCRIPTING.setFrom(files::SCR_KeyID);
  while (err == rt::Err::None && (err = files::SCRIPTING.next()) == rt::Err::None && files::SCR.ID == task)
    items.push_back(files::SCR);
  // Running off the end of the file is the normal finish when the task's items are the last ones,
  // so NotAvailable is reported as success.
  return err == rt::Err::NotAvailable || err == rt::Err::None ? rt::Err::None : err;
}

// The items read from a text take the place of the stored ones. A step whose line reads as one
// of the stored steps' lines is that step unchanged: it keeps its record whole (its change stamps,
// its original task, the fields the text form does not show), only its place in the run order
// follows the text. Every other step is stamped as the item form stamps a step it stores.
void keepUnchanged(std::vector<ScriptingRec>& items, const std::vector<ScriptingRec>& stored, int32_t task) {
  // Steps with equal lines wait in a queue and are handed out in their stored order. If WAIT 5 is
  // stored twice and the text has it three times, the first two keep their records and the third
  // is stamped as new. The pointers refer into stored, which must not change while they are in
  // use.
  std::map<std::string, std::deque<const ScriptingRec*>> byLine;
  for (const ScriptingRec& s : stored) {
    std::string l = ScriptItemLine(s);
    if (!l.empty()) byLine[std::move(l)].push_back(&s);
  }
  for (ScriptingRec& item : items) {
    // The comparison uses the line written from the parsed item and not the typed text, so a
    // change of case in a keyword or of optional quotes does not count as a change of the step.
    auto it = byLine.find(ScriptItemLine(item));
    if (it != byLine.end() && !it->second.empty()) {
      const int32_t sequence = item.Sequence;
      item = *it->second.front();
      it->second.pop_front();
      item.ID = task;
      item.Sequence = sequence;
      continue;
    }
    item.NetworkUser = files::APP.USERID.view();
    item.LastChangeDate = rt::TODAY();
    item.LastChangeTime = rt::CLOCK();
    item.OriginalID = task;
  }
}

}  // namespace

rt::Err ScriptToText(int32_t task, std::string& text, std::string* problem, std::vector<std::string>* unshown) {
  text.clear();
  if (unshown) unshown->clear();
  if (task == 0) {
    if (problem) *problem = "No task ID";
    return rt::Err::BadParameters;
  }
  ScriptingOpen open;
  if (open.error() != rt::Err::None) {
    if (problem) *problem = "Next script:  " + std::string(rt::errorText(open.error()));
    return open.error();
  }
  // readItems works through the global SCR buffer, so the caller's record is set aside and put
  // back right after the read.
  const ScriptingRec saved = files::SCR;
  std::vector<ScriptingRec> items;
  const rt::Err err = readItems(task, items);
  files::SCR = saved;
  // If the read broke off, the text holds the steps read up to then, and the error is returned
  // with it.
  text = ScriptItemsText(items);
  // Steps without a text form are listed by action. This matters before saving, because
  // TextToScript deletes the task's stored steps and adds just those that the text contains.
  if (unshown)
    for (const ScriptingRec& item : items)
      if (ScriptItemLine(item).empty()) unshown->push_back(item.Action.str());
  if (err != rt::Err::None && problem) *problem = "Next script:  " + rt::ERROR();
  return err;
}

// When set, this is called before each new item is added, and a result other than None stops the
// save and takes the same rollback as a failed add.
std::function<rt::Err(const ScriptingRec&)> textToScriptBeforeAdd;

rt::Err TextToScript(int32_t task, std::string_view text, ScriptTextProblem* problem) {
  auto fail = [&](int line, std::string message, rt::Err err) {
    if (problem) *problem = {line, std::move(message)};
    return err;
  };
  if (task == 0) return fail(0, "No task ID", rt::Err::BadParameters);
  // Blank lines would parse without a problem into an empty script, and saving that would delete
  // the stored one.
  if (rt::clipView(text).find_first_not_of(" \r\n\t") == std::string_view::npos)
    return fail(0, "Nothing to save.", rt::Err::BadParameters);
  std::vector<ScriptingRec> items;
  ScriptTextProblem bad;
  // Parsed before the file is opened, so a mistake in the text leaves the database untouched.
  if (!ParseScriptText(text, task, items, &bad)) return fail(bad.line, bad.message, rt::Err::BadParameters);

  ScriptingOpen open;
  if (open.error() != rt::Err::None)
    return fail(0, "Error adding scripting:\r\n" + std::string(rt::errorText(open.error())), open.error());
  const ScriptingRec saved = files::SCR;
  // The old items go and the new ones come in one transaction: either the whole new script is
  // stored or the old one stays.
  rt::Err err = db::LOGOUT(1, {&files::SCRIPTING});
  if (err != rt::Err::None)
    return fail(0, "The script is in use elsewhere; nothing was changed.\r\n" + std::string(rt::errorText(err)), err);
  std::vector<ScriptingRec> old;
  // The old items are read inside the transaction, and keepUnchanged copies what it needs from
  // them before the deletes begin.
  err = readItems(task, old);
  if (err == rt::Err::None) keepUnchanged(items, old, task);
  // The old items go first because the new ones reuse the same task ID and often the same
  // sequences. The get makes the item the current record for deleteRecord, and the first error
  // ends the loop.
  for (size_t i = 0; err == rt::Err::None && i < old.size(); ++i) {
    files::SCR = old[i];
    err = files::SCRIPTING.get(files::SCR_KeyID);
    if (err == rt::Err::None) err = files::SCRIPTING.deleteRecord();
  }
  std::string message = "Error deleting scripting:\r\n";
  if (err == rt::Err::None) {
    // From here on a failure is reported as one of adding, and that includes a failed commit.
    message = "Error adding scripting:\r\n";
    for (size_t i = 0; err == rt::Err::None && i < items.size(); ++i) {
      files::SCR = items[i];
      if (textToScriptBeforeAdd && (err = textToScriptBeforeAdd(items[i])) != rt::Err::None)
        rt::setError(err, files::SCRIPTING.label());
      else
        err = files::SCRIPTING.add();
    }
  }
  if (err == rt::Err::None) err = db::COMMIT();
  if (err != rt::Err::None) {
    // The error text is taken before the rollback, which is a database call of its own and could
    // replace it.
    const std::string why = rt::ERROR();
    (void)db::ROLLBACK();
    files::SCR = saved;
    return fail(0, message + why + "\r\nNothing was changed.", err);
  }
  files::SCR = saved;
  return rt::Err::None;
}

}  // namespace ov::editors
