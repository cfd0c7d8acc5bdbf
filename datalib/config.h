// The configuration store: settings as key and value records of CONFIGURATION, read with
// GETCONFIG, written with PUTCONFIG and loaded into the settings globals (globals.h) by
// STANDARDCONFIGURATION.
//
// A key missing from the table is read from section "Settings" of an INI file and copied into the
// table when that value is not empty, so settings kept in INI files are carried over on first
// read. Keys ignore case. The calls serialise on one lock, since they share the CONFIGURATION
// record buffer.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/rt/err.h"

namespace ov::files {

// The value of setting `key`, without trailing blanks. Missing from the table: the INI value of
// `key` in section "Settings" of `iniFile` (the runtime's default INI file when omitted), with
// `deflt` as the INI default; a non-empty result is stored. An INI value longer than a stored value
// holds (255 bytes) is refused: "Error!" names the setting and its room, nothing is stored and
// `deflt` is returned. Any other read error shows "Error!" and returns `deflt`.
std::string GETCONFIG(std::string_view key, std::string_view deflt = {},
                      std::optional<std::string_view> iniFile = std::nullopt);

// Stores `value` under `key`, adding the record when it is missing; a failure shows "Error!" and
// stores nothing. `iniFile` is accepted for callers that pass one and not used.
void PUTCONFIG(std::string_view key, std::string_view value,
               std::optional<std::string_view> iniFile = std::nullopt);

// A save of many settings at once (the settings dialog's OK). While one lives, a write of the
// store that fails (PUTCONFIG, or the value GETCONFIG copies in from an INI file) shows no box of
// its own: the keys not stored are gathered, and the outermost batch shows one message for all of
// them as it ends, naming the keys and why. A data file that takes no more writes (replaced by
// another program) then says so once, not once per setting, in the user's words: that the settings
// were not saved, into which file, and what to do (setReplacedFileAdvice), naming no keys. The GUI thread's, like the store.
class ConfigWrites {
 public:
  ConfigWrites();
  ~ConfigWrites();
  ConfigWrites(const ConfigWrites&) = delete;
  ConfigWrites& operator=(const ConfigWrites&) = delete;
};

// What the one message of a batch whose writes failed on a data file replaced from outside tells
// the user to do, after saying which file and that the settings were not saved. A program that
// asks the user about such a file sets it to point to that question; by default the user is told to
// close the program and start it again.
void setReplacedFileAdvice(std::string advice);

// Loads every setting of settingsTable() into its global, then applies the floors
// (KEYS:MAXCHARSPERSEND 0 becomes 7, SCRIPT:DELAYLEN below 10 becomes 10). A text longer than its
// global holds is never cut: one message names each such setting and its room in bytes; one from
// an INI file is not carried over, and one stored so leaves its global at the default.
void STANDARDCONFIGURATION();

// Where a missing setting is looked up.
enum class IniSource : uint8_t {
  Main,     // the main INI file, INI:FILENAME
  Default,  // the runtime's default INI file
};

// One row of the settings that STANDARDCONFIGURATION loads, in load order.
struct Setting {
  const char* global;   // "EMAIL:HOST", a name of globalEntries()
  const char* key;      // "Host"; null for DEBUG:ACTIVE, read from the main INI only
  const char* deflt;    // null when the default is omitted; "" when it is given empty
  IniSource source;
  bool inverted = false;  // the global is 1 minus the stored number
};
std::span<const Setting> settingsTable();

namespace detail {

// The statements the store runs on CONFIGURATION, with the record in the CF buffer. The real
// file is used unless a test installs a replacement to provoke errors the table never gives.
struct ConfigFile {
  virtual ~ConfigFile() = default;
  virtual rt::Err get() = 0;   // GET by CF:KeyDataType
  virtual rt::Err open() = 0;  // OPEN shared for reading and writing
  virtual rt::Err add() = 0;
  virtual rt::Err put() = 0;
};
// Installs `file` (nullptr: the real file) and returns the previous one.
ConfigFile* setConfigFile(ConfigFile* file);

}  // namespace detail
}  // namespace ov::files
