/*
 * Builds a one-line description of a script step and hides passwords inside command lines.
 * SCRIPTSTATUS hands the step to describe, which picks the wording by action name and leaves the
 * longer cases to helpers; the result is then cut to length. For the actions that start a program
 * or script, or wait for a program's end, describe sends the command through maskPasswords. That
 * function also serves other callers: argumentSpans gives it byte ranges into the line, so it can
 * replace just the secret parts and copy the rest unchanged. The step itself is never written to.
 */
#include "datalib/script_status.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "datalib/date_string_functions.h"
#include "datalib/script_actions.h"
#include "platform/rt/fixed_string.h"
#include "platform/rt/text.h"

namespace ov::files {
namespace {

using Span = std::pair<size_t, size_t>;  // begin, end (exclusive)

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Where each argument of a command line lies, split as the program start splits it: white space
// outside double quotes separates; a double quote preceded by an odd run of backslashes is a
// literal quote and toggles nothing.
std::vector<Span> argumentSpans(std::string_view line) {
  std::vector<Span> spans;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && isSpace(line[i])) ++i;
    if (i >= line.size()) break;
    size_t begin = i;
    bool inQuotes = false;
    // A quote that is never closed keeps inQuotes true, so the argument then runs to the end of
    // the line, blanks included.
    while (i < line.size() && (inQuotes || !isSpace(line[i]))) {
      if (line[i] == '\\') {
        size_t run = 0;
        while (i < line.size() && line[i] == '\\') ++i, ++run;
        // After an odd run the quote is stepped over here; after an even run it is left for the
        // next pass of the loop, which toggles inQuotes. So \" is plain text, while \\" opens or
        // closes a quoted part.
        if (i < line.size() && line[i] == '"' && run % 2 == 1) ++i;
        continue;
      }
      if (line[i] == '"') inQuotes = !inQuotes;
      ++i;
    }
    spans.emplace_back(begin, i);
  }
  return spans;
}

// One asterisk per character of `s`; double quotes and backslashes are kept, so the text still
// splits where it did.
std::string asterisks(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c == '"' || c == '\\') {
      out += c;
    } else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
      // Bytes of the form 10xxxxxx continue a UTF-8 character and add nothing, so a two-byte "é"
      // gives one asterisk. A blank inside quotes is masked as well: "a b" becomes "***".
      out += '*';
    }
  }
  return out;
}

size_t charCount(std::string_view s) {
  size_t n = 0;
  // Counts the bytes that start a character, by the same test as asterisks, so both give one mark
  // per character.
  for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

bool startsWithNoCase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && rt::UPPER(s.substr(0, prefix.size())) == rt::UPPER(prefix);
}

std::string clip(const auto& field) { return std::string(field.clipped()); }

std::string number(int32_t n) { return std::to_string(n); }

// "90 seconds"; above 120 and a whole number of minutes, "3 minutes".
std::string secondsText(int32_t seconds) {
  // 120 stays "120 seconds" and 150 stays "150 seconds"; 180 is the first value told in minutes,
  // as "3 minutes".
  if (seconds > 120 && seconds % 60 == 0) return number(seconds / 60) + " minutes";
  return number(seconds) + " seconds";
}

// Only the first 64 bytes of the field are used; whatever it holds after them does not reach the
// description.
std::string first64(const String<255>& field) {
  return std::string(rt::clipView(field.view().substr(0, 64)));
}

// The command of a run-as step without its user, password and domain: the rest from the first
// double quote followed by a blank after "p=" or "PASSWORDFILE=" (or after "d=", when that comes
// later); empty when there is no such quote.
std::string withoutRunAsOptions(const std::string& command) {
  // A to Z alone lower-cased: every byte keeps its place in `command`.
  const std::string lower = rt::lowerAZ(command);
  if (lower.find("executeas") == std::string::npos) return command;
  // npos is the largest size_t, so min gives the earlier of the two matches, or the only one, and
  // is npos just when neither is there.
  size_t from = std::min(lower.find("p="), lower.find("passwordfile="));
  if (from == std::string::npos) return command;
  size_t d = lower.find("d=", from);
  if (d != std::string::npos) from = d;
  // For ExecuteAs u=bob p="x y" d="corp" notepad.exe the search starts at d=, finds the quote that
  // ends "corp", and the blanks after it are skipped, leaving notepad.exe. Starting at p= would
  // have stopped after "x y" and kept the domain.
  size_t quote = command.find("\" ", from);
  if (quote == std::string::npos) return {};
  size_t rest = quote + 1;
  while (rest < command.size() && command[rest] == ' ') ++rest;
  return command.substr(rest);
}

std::string fileActionText(const ScriptingRec& s) {
  static constexpr std::string_view kWithoutTarget[] = {
      "Delete", "Recycle", "Log Windows", "Make Directory", "Remove Directory", "Get File Size",
      "Get File Date"};
  // The kinds listed are described by Command alone; any other kind reads as "kind source to
  // target", with the target from Path.
  for (std::string_view kind : kWithoutTarget)
    if (s.DDEType == kind) return clip(s.DDEType) + " " + clip(s.Command);
  return clip(s.DDEType) + " " + clip(s.Command) + " to " + clip(s.Path);
}

std::string setValueText(const ScriptingRec& s) {
  std::string text = "[" + clip(s.Path) + "] =" + clip(s.Command);
  if (s.DDEType == "Set value from INI")
    return text + " under [" + clip(s.DDEApplicationTopic) + "] in " + clip(s.DDEApplicationName);
  if (s.DDEType == "Set INI from value")
    return clip(s.Path) + " under [" + clip(s.DDEApplicationTopic) + "] in " + clip(s.DDEApplicationName) +
           " = \"" + clip(s.Command) + "\"";
  return text;
}

std::string waitText(const ScriptingRec& s) {
  // A wait with a time shows the window only as an addition, with DDEApplicationName as the word
  // between them; with zero seconds the window text is the whole description.
  if (s.SecondsToWait != 0) {
    std::string text = secondsText(s.SecondsToWait);
    if (!s.WaitForWindow.isBlank())
      text += " " + clip(s.DDEApplicationName) + " " + clip(s.WaitForWindow);
    return text;
  }
  std::string text = clip(s.WaitForWindow);
  if (!s.FocusOnWindow.isBlank()) text += " (containing " + clip(s.FocusOnWindow) + ")";
  return text;
}

std::string startLoopText(const ScriptingRec& s) {
  // For a "Count" loop SecondsToWait holds the number of rounds, not a time.
  if (s.DDEType == "Count") return number(s.SecondsToWait) + " times";
  if (s.DDEType == "While" || s.DDEType == "Until")
    return clip(s.DDEType) + " " + clip(s.Command) + " " + clip(s.WindowTitleToCheckFor) + " " +
           clip(s.WaitForWindow);
  if (s.DDEType == "Files") return clip(s.DDEType) + " " + clip(s.Command);
  return clip(s.DDEType);
}

std::string getEmailText(const ScriptingRec& s) {
  String<255> password = s.DDECommand;
  QVENCRYPT(password);  // a scrambled password counts with its plain length
  // Only the length of the unscrambled copy is used, never its text. An empty password gives no
  // asterisks, but the blanks around it stay.
  std::string text = clip(s.Command) + " " + clip(s.Path) + " " + std::string(charCount(password.clipped()), '*') + " " +
                     clip(s.DDEApplicationName) + " " + clip(s.DDEApplicationTopic) + " " +
                     clip(s.WindowTitleToCheckFor) + " ";
  if (s.EmailID == 1) text += "/DELETE";
  return text;
}

std::string describe(const ScriptingRec& s) {
  namespace a = action;
  const auto is = [&](std::string_view name) { return s.Action == name; };

  if (is(a::kComment)) return clip(s.Command);
  // The run-as part is removed before masking because maskPasswords goes by the first argument:
  // the command that was wrapped must come first for its own rules, such as the OVFTP one, to
  // apply.
  if (is(a::kWaitForProgramEnd))
    return maskPasswords(withoutRunAsOptions(clip(s.Command))) + " " + clip(s.Path);
  if (is(a::kStartProgram) || is(a::kStartScript)) return maskPasswords(clip(s.Command)) + " " + clip(s.Path);
  if (is(a::kCloseProgram)) {
    if (s.Command.isBlank() && s.Path.isBlank()) return "Window with focus";
    return clip(s.Command) + " " + clip(s.Path);
  }
  if (is(a::kSystem)) {
    std::string type = clip(s.DDEType), text = type;
    if (type.find(" as") != std::string::npos) text += " " + first64(s.DDECommand);
    // Leaving out the first letter lets the test match both "Service" and "service".
    if (type.find("ervice") != std::string::npos || type == "Desktop") text += " " + first64(s.Command);
    return text;
  }
  if (is(a::kSetValue)) return setValueText(s);
  if (is(a::kIfValue))
    return clip(s.Command) + " " + clip(s.WindowTitleToCheckFor) + " " + clip(s.WaitForWindow);
  if (is(a::kFileActions)) return fileActionText(s);
  if (is(a::kSendKeystrokes) || is(a::kSendKeys)) return clip(s.Keystrokes);
  if (is(a::kDDELong) || is(a::kDDE))
    return clip(s.DDEType) + " " + clip(s.DDEApplicationName) + " " + clip(s.DDEApplicationTopic);
  if (is(a::kDisplayMessage) || is(a::kMessage) || is(a::kDisplay)) {
    std::string text = clip(s.DDEApplicationName) + " " + clip(s.DDEApplicationTopic);
    // FocusOnWindow is added only when the message also has a time set.
    if (s.SecondsToWait != 0 && !s.FocusOnWindow.isBlank()) text += " <" + clip(s.FocusOnWindow) + ">";
    return text;
  }
  if (is(a::kSetFocus)) {
    std::string text = clip(s.FocusOnWindow);
    if (!s.WaitForWindow.isBlank()) text += " (containing " + clip(s.WaitForWindow) + ")";
    return text;
  }
  if (is(a::kWait)) return waitText(s);
  if (is(a::kStartLoop)) return startLoopText(s);
  if (is(a::kEndLoop) || is(a::kExitLoop)) return {};
  if (is(a::kIfFileExists)) return clip(s.Command) + " (" + clip(s.WindowExistance) + ")";
  if (is(a::kIfWindow)) {
    if (s.FocusOnWindow.isBlank()) return clip(s.WindowTitleToCheckFor) + " " + clip(s.WindowExistance);
    return clip(s.WindowTitleToCheckFor) + " (containing " + clip(s.FocusOnWindow) + ") " +
           clip(s.WindowExistance);
  }
  if (is(a::kIfTimeElapsed)) return secondsText(s.TimeElapsed);
  if (is(a::kSendEmail) || is(a::kSendEMail)) {
    std::string text = "Message #" + number(s.EmailID);
    if (!s.WindowTitleToCheckFor.isBlank()) text = clip(s.WindowTitleToCheckFor) + " - " + text;
    return text;
  }
  if (is(a::kGetEmail)) return getEmailText(s);
  return {};
}

}  // namespace

std::string maskPasswords(std::string_view commandLine) {
  std::vector<Span> spans = argumentSpans(commandLine);
  // An empty or all-blank line has no program argument, and spans[0] below needs one.
  if (spans.empty()) return std::string(commandLine);

  std::vector<Span> secrets;  // in order, never overlapping: one per argument at most
  std::string program = rt::UPPER(EXTRACTFILENAME(commandLine.substr(0, spans[0].second)));
  // Starting as true for other programs leaves their p= arguments readable. For EXECUTEAS only the
  // first p= is masked, since a later one can belong to the command being started.
  bool runAsPasswordSeen = program != "EXECUTEAS";
  for (size_t i = 1; i < spans.size(); ++i) {
    auto [begin, end] = spans[i];
    std::string_view arg = commandLine.substr(begin, end - begin);
    if (startsWithNoCase(arg, "PASSWORD=")) {
      secrets.emplace_back(begin + 9, end);
    } else if (!runAsPasswordSeen && startsWithNoCase(arg, "p=")) {
      secrets.emplace_back(begin + 2, end);
      runAsPasswordSeen = true;
    } else if (program == "OVFTP" && i == 6) {
      // Argument 0 is the program, so index 6 is the sixth argument after it: in ovftp a b c d e
      // secret, the last word becomes ******. The whole argument is masked, as it has no name in
      // front.
      secrets.push_back(spans[i]);
    }
  }

  std::string out;
  size_t at = 0;
  // Copies the text between secrets as it stands; this relies on the ranges being in ascending
  // order, which the single pass over the arguments ensures.
  for (auto [begin, end] : secrets) {
    out += commandLine.substr(at, begin - at);
    out += asterisks(commandLine.substr(begin, end - begin));
    at = end;
  }
  out += commandLine.substr(at);
  return out;
}

std::string SCRIPTSTATUS(const ScriptingRec& step) {
  const ScriptingRec copy = step;
  std::string text = describe(copy);
  // The cut comes before the trimming, because cutting can leave a blank at the new end.
  text.resize(rt::utf8CutLength(text, kScriptStatusWidth));
  return std::string(rt::clipView(text));
}

}  // namespace ov::files
