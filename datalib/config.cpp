#include "config.h"

#include <algorithm>
#include <mutex>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include "datalib/files.h"
#include "datalib/globals.h"
#include "datalib/records.h"
#include "platform/files/transaction_owner.h"
#include "platform/rt/ini.h"
#include "platform/rt/text.h"
#include "platform/ui/host.h"

namespace ov::files {
namespace {

constexpr const char* kNone = nullptr;  // default omitted

const Setting kSettings[] = {
    {"DEBUG:ACTIVE", nullptr, kNone, IniSource::Main},
    {"CLIP:DEFAULTACTION", "CM:Mode", "Normal", IniSource::Default},
    {"CLIP:ONTOP", "CM:OnTop", "1", IniSource::Default},
    {"CLIP:USEEXTERNAL", "CM:UseEx", "0", IniSource::Default},
    {"CLIP:MAXENTRIES", "MaxClipboardEntries", "50", IniSource::Default},
    {"CLIP:MONITOR", "MonitorClipboard", "", IniSource::Main},
    {"EMAIL:SENDER", "Sender", kNone, IniSource::Main},
    {"EMAIL:SENDERNAME", "SenderName", kNone, IniSource::Main},
    {"EMAIL:SMTPNAME", "SMTPName", kNone, IniSource::Main},
    {"EMAIL:SMTPPASSWORD", "SMTPPassword", kNone, IniSource::Main},
    {"EMAIL:HOST", "Host", kNone, IniSource::Main},
    {"EMAIL:ORGANIZATION", "Org", kNone, IniSource::Main},
    {"EMAIL:USEMAPI", "UseMAPI", "0", IniSource::Default},
    {"EMAIL:USEMAPINOBCC", "UseMAPINoBCC", "0", IniSource::Default},
    {"EMAIL:MAPINAME", "MAPIName", "", IniSource::Default},
    {"EMAIL:MAPIPASSWORD", "MAPIPassword", "", IniSource::Default},
    {"NEWS:USER", "NUser", kNone, IniSource::Main},
    {"NEWS:PASSWORD", "NPassword", kNone, IniSource::Main},
    {"NEWS:SENDER", "NSender", kNone, IniSource::Main},
    {"NEWS:SENDERNAME", "NSenderName", kNone, IniSource::Main},
    {"NEWS:HOST", "NHost", kNone, IniSource::Main},
    {"NEWS:ORGANIZATION", "NOrg", kNone, IniSource::Main},
    {"FORMAT:DATE", "DateFormat", "d7", IniSource::Default},
    {"FORMAT:TIME", "TimeFormat", "t7b", IniSource::Default},
    {"GLO:HIDETOOLBAR", "HideToolbar", kNone, IniSource::Main},
    {"GLO:NOTRAY", "NoTray", kNone, IniSource::Main},
    {"GLO:TRAYONCLOSE", "MinimizeOnCloseRequest", kNone, IniSource::Main},
    {"KEYS:MAXCHARSPERSEND", "BurstSize", kNone, IniSource::Main},
    {"LOG:ACTIVE", "LogEvents", "", IniSource::Main},
    {"LOG:ALLEXITCODES", "LogExitCodes", "0", IniSource::Default},
    {"LOG:MAXSIZE", "MaxLogSize", "0", IniSource::Default},
    {"LOG:USENTEVENT", "UseNTEventLog", "0", IniSource::Default},
    {"MSG:MAXALARMTIME", "MaxAlarmTime", kNone, IniSource::Main},
    {"MSG:REPEATALARMINTERVAL", "RepeatAlarmInterval", kNone, IniSource::Main},
    {"MSG:SNOOZEINTERVAL", "SnoozeInterval", kNone, IniSource::Main},
    {"MSG:USEEXTERNAL", "UseOVMsg", "1", IniSource::Main},
    {"MSG:USEMODAL", "UseModalMessage", "", IniSource::Main},
    {"MSG:USEWIN", "UseWinMessage", kNone, IniSource::Main},
    {"REPORT:IncludeFutureOccurances", "RIFO", kNone, IniSource::Main},
    {"SCRIPT:DELAYLEN", "ScriptingDelay", kNone, IniSource::Main},
    {"SCRIPT:EXCLUDEHIDDENWINDOWS", "ExclHidden", "", IniSource::Main},
    {"SCRIPT:SAVEONCOMPLETION", "SaveScripts", kNone, IniSource::Main},
    {"SCRIPT:TRANSLATEFILENAMES", "TranslateFilenames", kNone, IniSource::Main},
    {"START:ACTIVEONLY", "ActiveOnly", kNone, IniSource::Main},
    {"START:ALLDAYS", "FullSchedule", kNone, IniSource::Main},
    {"START:CLIPBOARD", "StartUpClipboardSaver", kNone, IniSource::Main},
    {"START:CONTACTS", "StartUpContacts", kNone, IniSource::Main},
    {"START:MINIMIZED", "StartUpMinimized", kNone, IniSource::Main},
    {"START:NOSPLASH", "NoSplash", kNone, IniSource::Default},
    {"START:SCHEDULE", "StartUpSchedule", kNone, IniSource::Main, true},
    {"START:TODO", "StartUpToDo", kNone, IniSource::Main},
    {"TASK:HISTORYEXPIRES", "HistoryExpires", kNone, IniSource::Main},
    {"TASK:NEWPROC16", "NewProc16", kNone, IniSource::Main},
    {"TASK:REMOVEUNCOMPLETED", "RemoveUncompleted", kNone, IniSource::Main},
    {"TASK:RESTOREONRUNPROGRAM", "MaximizeOnRun", kNone, IniSource::Main},
    {"TASK:SKIPIFDAYSPASSED", "SkipIfDaysPassed", kNone, IniSource::Main},
    {"TASK:ROUNDING", "Rounding", "Minute", IniSource::Main},
};

std::mutex g_mutex;  // the CF buffer is one per process

// The writes that failed within the open ConfigWrites batches (see config.h).
struct FailedWrites {
  int depth = 0;
  std::vector<std::string> keys;
  std::vector<std::string> unread;  // keys whose read failed (their callers got the default)
  std::vector<std::string> refused;  // values too long for their setting, each told in full
  rt::Err err = rt::Err::None;  // the first failure's, with the data layer's word on it
  std::string detail;
};
FailedWrites g_failed;

// How many keys a message names before it counts the rest.
constexpr size_t kKeysNamed = 5;

std::string g_replacedAdvice =
    "Close the program and start it again to work with the file now there; the settings can then be made again.";

// The data layer's word on a data file replaced from outside ("<path>: the file was overwritten
// by another program while this program had it open; ..."): the file's path and what became of
// it; nothing for any other cause.
std::optional<std::pair<std::string, std::string>> replacedFile(const std::string& detail) {
  constexpr std::string_view kFile = ": the file ", kWhile = " while this program had it open";
  const size_t at = detail.find(kFile);
  const size_t end = at == std::string::npos ? at : detail.find(kWhile, at);
  if (end == std::string::npos) return std::nullopt;
  return std::pair{detail.substr(0, at), detail.substr(at + kFile.size(), end - at - kFile.size())};
}

std::string writeErrorText(const std::vector<std::string>& keys, rt::Err err, const std::string& detail) {
  if (err == rt::Err::FileSystem)
    if (const auto replaced = replacedFile(detail)) {
      const std::string product = rt::CLIP(PRODUCTNAME.str());
      return "The settings were not saved: the data file " + replaced->first + " " + replaced->second + " while " +
             (product.empty() ? std::string("this program") : product) +
             " had it open, and nothing more is saved into it.||" + g_replacedAdvice;
    }
  std::string text = "Error writing configuration information.  Code";
  if (keys.size() > 1) text += "s";
  for (size_t i = 0; i < keys.size() && i < kKeysNamed; ++i) text += (i == 0 ? " " : ", ") + keys[i];
  if (keys.size() > kKeysNamed) text += " and " + std::to_string(keys.size() - kKeysNamed) + " more";
  text += " - " + std::string(rt::errorText(err));
  if (!detail.empty()) text += "||" + detail;
  return text;
}

// What a call outside any batch has to tell, shown by that call once it has let go of the lock
// (tellOutsideTheLock): the box's event loop may run a tick that reads a setting.
thread_local std::vector<std::string> t_toTell;

void tellOutsideTheLock() {
  std::vector<std::string> texts;
  texts.swap(t_toTell);
  for (const std::string& text : texts) ui::MESSAGE(text, "Error!");
}

// A write of `key` failed with `err`: told as the call ends, or gathered by the batch open.
void writeFailed(std::string_view key, rt::Err err) {
  if (g_failed.depth == 0) {
    t_toTell.push_back("Error writing configuration information.  Code " + std::string(key) + " - " +
                       std::string(rt::errorText(err)));
    return;
  }
  if (g_failed.keys.empty()) {
    g_failed.err = err;
    // The driver's word on the cause (a data file replaced by another program names itself).
    if (err == rt::Err::FileSystem) g_failed.detail = rt::FILEERROR();
  }
  if (std::find(g_failed.keys.begin(), g_failed.keys.end(), key) == g_failed.keys.end())
    g_failed.keys.emplace_back(key);
}

class TableConfigFile : public detail::ConfigFile {
 public:
  rt::Err get() override { return CONFIGURATION.get(CF_KeyDataType); }
  // The file manager opens shared (42h) and creates the table when it is missing.
  rt::Err open() override { return Access_CONFIGURATION.TryOpen(); }
  rt::Err add() override { return CONFIGURATION.add(); }
  rt::Err put() override { return CONFIGURATION.put(); }
};

TableConfigFile g_table;
detail::ConfigFile* g_file = &g_table;

// GET by key; a file that isn't open is opened shared once and the GET repeated.
rt::Err fetch(std::string_view key) {
  CF.DataType = key;
  rt::Err err = g_file->get();
  if (err == rt::Err::NotOpen) {
    (void)g_file->open();  // a failed open shows as the repeated GET's error
    CF.DataType = key;
    err = g_file->get();
  }
  return err;
}

// The blank INI name is the runtime's default INI file.
std::string iniValue(std::string_view key, std::string_view deflt, std::optional<std::string_view> iniFile) {
  return rt::GETINI("Settings", key, deflt, iniFile.value_or(std::string_view()));
}

// The room of a stored value (CONFIGURATION:DataValue), in bytes.
constexpr size_t kValueRoom = decltype(ConfigurationRec::DataValue)::size();

// A value longer than its setting holds is never cut: it is told (now, or by the open batch) and
// the setting keeps what it had.
void valueRefused(std::string text) {
  if (g_failed.depth == 0)
    t_toTell.push_back(std::move(text));
  else
    g_failed.refused.push_back(std::move(text));
}

std::string tooLongText(std::string_view key, size_t size, size_t room, std::string_view where,
                        std::string_view outcome) {
  return "The setting " + std::string(key) + " " + std::string(where) + " is " + std::to_string(size) +
         " bytes long; it has room for " + std::to_string(room) + " bytes. " + std::string(outcome);
}

// The value of `key` as GETCONFIG reads it, a value carried over from the INI file only when it
// fits `room` bytes; a longer one is refused and `deflt` returned, with nothing stored.
std::string readSetting(std::string_view key, std::string_view deflt, std::optional<std::string_view> iniFile,
                        size_t room) {
  std::lock_guard lock(g_mutex);
  rt::Err err = fetch(key);
  if (err == rt::Err::NotFound) {
    CF = ConfigurationRec{};
    const std::string value = iniValue(key, deflt, iniFile);
    const size_t size = rt::clipView(value).size();
    if (size > room) {
      const std::string file(iniFile.value_or(std::string_view()));
      valueRefused(tooLongText(key, size, room, file.empty() ? "in the INI file" : "in " + file,
                               "It was not carried over; the setting is as it was."));
      return std::string(rt::clipView(deflt));
    }
    CF.DataValue = value;
    if (!CF.DataValue.isBlank()) {
      CF.DataType = key;
      if (rt::Err added = g_file->add(); added != rt::Err::None) writeFailed(key, added);
    }
  } else if (err != rt::Err::None) {
    // The buffer may hold another key's value here: the caller gets its own default instead.
    const std::string text = "Error retrieving configuration information code " +
                             std::string(String<40>(key).view()) + " - " + std::string(rt::errorText(err));
    if (g_failed.depth == 0)
      t_toTell.push_back(text);
    else if (g_failed.unread.empty())
      g_failed.unread.push_back(text);
    return std::string(rt::clipView(deflt));
  }
  return CF.DataValue.str();
}

// Whether the value was stored.
bool putSetting(std::string_view key, std::string_view value, std::optional<std::string_view>) {
  std::lock_guard lock(g_mutex);
  if (const size_t size = rt::clipView(value).size(); size > kValueRoom) {
    valueRefused(tooLongText(key, size, kValueRoom, "given", "It was not saved; the setting is as it was."));
    return false;
  }
  rt::Err err = fetch(key);
  if (err == rt::Err::NotFound) {
    CF = ConfigurationRec{};
    CF.DataType = key;
    CF.DataValue = value;
    err = g_file->add();
  } else if (err == rt::Err::None) {
    CF.DataValue = value;
    err = g_file->put();
  }
  if (err != rt::Err::None) writeFailed(key, err);
  return err == rt::Err::None;
}

}  // namespace

std::string GETCONFIG(std::string_view key, std::string_view deflt, std::optional<std::string_view> iniFile) {
  std::string value = readSetting(key, deflt, iniFile, kValueRoom);
  tellOutsideTheLock();
  return value;
}

void PUTCONFIG(std::string_view key, std::string_view value, std::optional<std::string_view> iniFile) {
  // Stored while another window holds its change of many records open (Reschedule All), the
  // setting goes into that change: undone, it would take the setting back with it, a window's
  // place, a choice remembered or an option saved lost without a word. It is stored again then.
  if (putSetting(key, value, iniFile) && db::loggedOutByOther())
    db::redoIfUndone([key = std::string(key), value = std::string(value)] { PUTCONFIG(key, value); });
  tellOutsideTheLock();
}


ConfigWrites::ConfigWrites() {
  std::lock_guard lock(g_mutex);
  ++g_failed.depth;
}

ConfigWrites::~ConfigWrites() {
  FailedWrites told;
  {
    std::lock_guard lock(g_mutex);
    if (--g_failed.depth > 0) return;
    told = std::move(g_failed);
    g_failed = FailedWrites{};
  }
  // Shown outside the lock: the box's event loop may run a tick that reads a setting.
  std::string text = told.keys.empty() ? std::string() : writeErrorText(told.keys, told.err, told.detail);
  if (!told.unread.empty()) text += (text.empty() ? "" : "||") + told.unread.front();
  for (const std::string& refused : told.refused) text += (text.empty() ? "" : "||") + refused;
  if (!text.empty()) ui::MESSAGE(text, "Error!");
}

void setReplacedFileAdvice(std::string advice) {
  std::lock_guard lock(g_mutex);
  g_replacedAdvice = std::move(advice);
}

std::span<const Setting> settingsTable() { return kSettings; }

void STANDARDCONFIGURATION() {
  ConfigWrites batch;  // the defaults copied in from INI files: one message at most
  for (const Setting& s : kSettings) {
    const GlobalEntry* g = findGlobal(s.global);
    if (g == nullptr) continue;  // every row names a global; the table test holds it to that
    std::string text;
    if (s.key == nullptr) {
      text = rt::GETINI("Debug", "Debug", "", INI.FILENAME.str());
    } else {
      std::optional<std::string_view> ini;
      std::string mainIni = INI.FILENAME.str();
      if (s.source == IniSource::Main) ini = mainIni;
      // A text setting takes what its global holds: a longer value is refused, never cut.
      const bool isText = g->desc.type == rt::FieldType::String;
      const size_t room = isText ? std::min<size_t>(g->desc.width, kValueRoom) : kValueRoom;
      text = readSetting(s.key, s.deflt ? s.deflt : "", ini, room);
      if (isText && rt::clipView(text).size() > room) {  // stored longer than its global holds
        std::lock_guard lock(g_mutex);
        valueRefused(tooLongText(s.key, rt::clipView(text).size(), room, "as stored",
                                 "It was not loaded; its default is used."));
        text = s.deflt ? s.deflt : "";
      }
    }
    if (g->desc.type == rt::FieldType::String) {
      rt::setFieldText(g->address, g->desc, text);  // fits: longer values were refused above
    } else {
      // Flags and numbers take the text's numeric value (0 when it is no number), clamped to
      // what the global holds: "BurstSize" = 300 loads 255, never 44.
      double n = rt::textToNumber(text);
      rt::setFieldNumber(g->address, g->desc, s.inverted ? 1 - n : n);
    }
  }
  if (KEYS.MAXCHARSPERSEND == 0) KEYS.MAXCHARSPERSEND = 7;
  if (SCRIPT.DELAYLEN < 10) SCRIPT.DELAYLEN = 10;
}

namespace detail {

ConfigFile* setConfigFile(ConfigFile* file) {
  std::lock_guard lock(g_mutex);
  ConfigFile* old = g_file == &g_table ? nullptr : g_file;
  g_file = file ? file : &g_table;
  return old;
}

}  // namespace detail
}  // namespace ov::files
