/*
 * Builds the library's debug lines, hides password values in them and hands them to an installed
 * sink or to standard error. Text from logLine, startupLine and the banner goes through
 * NetDebugTrace, which masks, clips and ends the line before emit delivers it. The atomic flags
 * decide what logLine lets through, while NetDebugTrace itself tests none of them. The sink and
 * the kept start-up lines share one mutex, which must be free when NetDebugTrace is called,
 * because emit takes it.
 */
#include "netlib/net_log.h"

#include <unistd.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "netlib/detail/log.h"
#include "platform/rt/command_line.h"
#include "platform/rt/fixed_string.h"
#include "platform/rt/text.h"

namespace ov::net {
namespace {

// The mutex guards both the sink and startupLog; the on/off flags are atomics outside it, so they
// can be tested without locking.
struct LogState {
  std::mutex mutex;
  DebugSink sink;
  std::deque<std::string> startupLog;  // qStartupLog
};

LogState& logState() {
  static LogState* state = new LogState;  // lives to the very end: the library logs at exit
  return *state;
}

std::atomic<bool> g_logOn{false};
std::atomic<bool> g_logErrorsOnly{false};
std::atomic<bool> g_logAll{false};

// A clipped line is 1012 characters plus the 10 of " <clipped>", so 1022 again, and 1024 with its
// CR LF.
constexpr size_t kLongLine = 1022;   // from this passed length on, a line is clipped
constexpr size_t kClippedTo = 1012;
constexpr size_t kStartupLineMax = 1024;

void writeToStderr(std::string_view line) {
  std::string out(line);
  if (out.size() >= 2 && out.compare(out.size() - 2, 2, "\r\n") == 0) out.replace(out.size() - 2, 2, "\n");
  size_t done = 0;
  while (done < out.size()) {
    // write may accept only part of the line, so the loop goes on from the first unsent byte.
    ssize_t n = ::write(STDERR_FILENO, out.data() + done, out.size() - done);
    if (n <= 0) return;  // nowhere to write: logging never fails the caller
    done += static_cast<size_t>(n);
  }
}

void emit(std::string_view line) {
  LogState& s = logState();
  std::lock_guard lock(s.mutex);
  // The sink runs with the mutex held, which keeps lines from interleaving; a sink must therefore
  // not trace or call setDebugSink itself, as the mutex is not recursive.
  if (s.sink) s.sink(line);
  else writeToStderr(line);
}

const std::string kRule = "[NetDLL] ===== [WIRELET] " + std::string(79, '=');

void writeBanner() {
  NetDebugTrace(kRule);
  NetDebugTrace("[NetDLL] Using Wirelet DLL version = 2.5c in application " + detail::programNameLower() +
                " : Wirelet DLL Logging turned On ");
  NetDebugTrace(
      "[NetDLL] NetDLL Info: NetDLL:CompatableVersion = 12 Net:MaxBinData = 16384 MaxDataPacketSize = 16735"
      " MaxICanDoPacketSize = 1254 MaxAckPacketSize = 9060 PacketInfoLen = 24 ICanDoHeaderLen = 68"
      " DataHeaderLen = 108 AckHeaderLen = 60 AckDataLen = 9 MaxAcksInPackets = 1000"
      " Size(Net:PacketType) = 17687 Size(Net:PublicServicesQType) = 599 Size(Net:ServiceType) = 1117"
      " Size(Net:RemoteType) = 149");
  NetDebugTrace("[NetDLL] Built with GCC " __VERSION__ " (C++20) over POSIX sockets and one event thread");
  std::deque<std::string> past;
  {
    LogState& s = logState();
    std::lock_guard lock(s.mutex);
    // Swapping the lines out lets the lock end before the replay, whose NetDebugTrace calls lock
    // the same mutex again.
    past.swap(s.startupLog);  // each replayed line is gone: a second banner has none
  }
  for (const std::string& line : past) NetDebugTrace("[NetDLL]  [Past Info] " + std::string(rt::clipView(line)));
}

}  // namespace

// Offsets found in the upper-case copy are used on the original, so the key keeps its own case. In
// "/u password=ab cd" the key is at 3, the value runs from 12 to 14, and the result is "/u
// password=*** cd".
std::string maskPasswords(std::string_view text) {
  static constexpr std::string_view kKey = "PASSWORD=";
  std::string upper(text);  // ASCII only: the key is ASCII, and every byte keeps its place
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  std::string out;
  size_t from = 0;
  for (size_t at; (at = upper.find(kKey, from)) != std::string::npos;) {
    const size_t value = at + kKey.size();
    const size_t blank = text.find_last_of(" \t", at);
    const size_t wordStart = blank == std::string_view::npos ? 0 : blank + 1;
    size_t end;
    if (value < text.size() && text[value] == '"') {  // PASSWORD="a b"
      // Both quotes go with the value; without a closing quote, everything to the end of the text
      // is masked.
      end = text.find('"', value + 1);
      end = end == std::string_view::npos ? text.size() : end + 1;
    } else if (text[wordStart] == '"') {  // "PASSWORD=a b": the value runs to the word's end
      // The closing quote belongs to the whole word, so it stays: "PASSWORD=a b" in quotes becomes
      // "PASSWORD=***" in quotes.
      end = text.find('"', value);
      if (end == std::string_view::npos) end = text.size();
    } else {
      end = text.find_first_of(" \t\r\n", value);
      if (end == std::string_view::npos) end = text.size();
    }
    out.append(text.substr(from, value - from));
    out += "***";
    from = end;
  }
  out.append(text.substr(from));
  return out;
}

std::string maskedCommandLine() {
  static constexpr std::string_view kKey = "PASSWORD=";
  const std::vector<std::string> words = rt::commandWords();
  std::string out;
  for (size_t i = 1; i < words.size(); ++i) {
    std::string word = words[i];
    const size_t key = rt::UPPER(word).find(kKey);
    // The word boundaries are already known here, so all that follows the key is dropped, whatever
    // quotes or blanks it holds.
    if (key != std::string::npos) word = word.substr(0, key + kKey.size()) + "***";
    if (i > 1) out += ' ';
    // Quoting is decided on the masked word, so a blank inside a hidden value adds no quotes.
    out += word.find_first_of(" \t") != std::string::npos ? "\"" + word + "\"" : word;
  }
  return out;
}

long NetDebugTrace(std::string_view passed) {
  const std::string text = maskPasswords(passed);
  std::string line;
  if (text.size() >= kLongLine) {
    line.assign(text.substr(0, kClippedTo));
    line += " <clipped>";
  } else {
    line.assign(rt::clipView(text));
  }
  line += "\r\n";
  emit(line);
  return 0;
}

long NetTurnOnLogging() {
  if (detail::hasSwitch("/netdlllog")) g_logOn = true;
  if (detail::hasSwitch("/netdlllogerrors")) {
    // Errors-only overrides plain logging: with both switches given, g_logOn ends false and no
    // banner is written. The flag must be set before logLine, which would otherwise drop the
    // notice.
    g_logErrorsOnly = true;
    g_logAll = false;
    g_logOn = false;
    detail::logLine("NetTurnOnLogging", "======== DLL Logging : Errors only (/netdlllogerrors) option on ========",
                    detail::kLevelError);
  }
  if (detail::hasSwitch("/netdlllogall")) {
    g_logAll = true;
    detail::logLine("NetTurnOnLogging", "Log All (/netdlllogall) option on", detail::kLevelError);
  }
  if (g_logOn) writeBanner();
  return 0;
}

// Waits for a line in delivery, so the old sink is no longer called once this returns.
void setDebugSink(DebugSink sink) {
  LogState& s = logState();
  std::lock_guard lock(s.mutex);
  s.sink = std::move(sink);
}

namespace detail {

void logLine(std::string_view procedure, std::string_view text, int level) {
  // The level counts only in errors-only mode; with plain logging on, lines of any level pass.
  if (!g_logOn && !(g_logErrorsOnly && level == kLevelError)) return;
  std::string line = "[NetDLL]  ";
  line += rt::clipView(procedure);
  line += "() : ";
  line += rt::clipView(text);
  NetDebugTrace(line);
}

bool logAll() { return g_logAll; }
bool logOn() { return g_logOn; }
bool logErrorsOnly() { return g_logErrorsOnly; }
void setLogOn(bool on) { g_logOn = on; }
void setLogAll(bool on) { g_logAll = on; }
void setLogErrorsOnly(bool on) { g_logErrorsOnly = on; }

void startupLine(std::string_view line) {
  std::string kept(line.substr(0, rt::utf8CutLength(line, kStartupLineMax)));
  {
    LogState& s = logState();
    std::lock_guard lock(s.mutex);
    // Kept even when logging is on and the line is also written at once, so the next banner
    // replays it.
    s.startupLog.push_back(kept);
  }
  if (g_logOn) NetDebugTrace("[NetDLL] " + kept);
}

// Clears flags and kept lines but leaves an installed sink in place.
void resetLogging() {
  g_logOn = g_logErrorsOnly = g_logAll = false;
  LogState& s = logState();
  std::lock_guard lock(s.mutex);
  s.startupLog.clear();
}

bool hasSwitch(std::string_view word) { return !rt::COMMAND(word).empty(); }

std::string programNameLower() { return rt::LOWER(rt::clipView(rt::COMMAND("0"))); }

}  // namespace detail
}  // namespace ov::net
