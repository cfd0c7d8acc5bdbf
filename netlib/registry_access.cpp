/*
 * Reads and writes single registry values for callers that pass and receive them as strings. Both
 * functions name the value by root, key path and value name, and use a registry object that lives
 * for one call. The caller's type number selects how the text is converted: binary bytes as they
 * are, numbers as decimal text, anything else as a string. Failures are logged with the store's
 * error number, except for a value that does not exist, which is an ordinary outcome of a read.
 */
#include "netlib/net_registry.h"

#include <cmath>
#include <string>

#include "netlib/detail/log.h"
#include "platform/os/registry.h"
#include "platform/os/win_msg.h"
#include "platform/rt/fixed_string.h"
#include "platform/rt/text.h"

namespace ov::net {
namespace {

// Key paths, value names and values are taken whole: the store has no room to cut them to, and a
// key path or name cut short would name another key or value. A key whose part the store cannot
// hold is refused by the store (-1 on a write, nothing found on a read).

os::RegType storeType(long type) {
  if (type == kRegBinary) return os::RegType::Binary;
  if (type == kRegNumber) return os::RegType::Dword;
  return os::RegType::String;
}

}  // namespace

std::string NetGetRegistry(std::uint32_t root, long type, bool& found, std::string_view keyPath,
                           std::string_view valueName) {
  // Cleared first, so every early return reports "not found"; it is set only where a usable value
  // is returned.
  found = false;
  const auto hkey = static_cast<os::RegRoot>(root);
  std::string path(rt::clipView(keyPath));
  std::string name(rt::clipView(valueName));
  os::Registry registry;
  if (int err = registry.openKey(hkey, path); err != os::winerr::kSuccess) {
    if (err == os::winerr::kFileNotFound)
      detail::logLine("Reg_OpenKey", "Registry Entry not found. loc:ret = 2. Returning hkey = 0 trying to open = " + path,
                      detail::kLevelError);
    else
      detail::logLine("Reg_OpenKey", "Error returned from RegGetValue = " + std::to_string(err) + " trying to open = " + path,
                      detail::kLevelError);
    return {};
  }
  os::RegValue value;
  if (int err = registry.queryValue(hkey, path, name, value); err != os::winerr::kSuccess) {
    if (err != os::winerr::kFileNotFound)
      detail::logLine("Reg_GetValue",
                      "Error returned from RegGetValue = " + std::to_string(err) + " HKEY = " + std::to_string(root) +
                          " value = " + name,
                      detail::kLevelError);
    return {};
  }
  // A value stored under another type counts as not found; no conversion between types is tried.
  if (value.type != storeType(type)) return {};
  std::string data(value.data);
  switch (value.type) {
    case os::RegType::Binary:
      // Binary data is found even when it is empty, unlike a string.
      found = true;
      return data;
    case os::RegType::Dword:
      found = true;
      return std::to_string(value.asDword());
    case os::RegType::String: {
      // The stored text ends at its first zero byte, and without one it is taken whole, since find
      // then returns npos. An empty result leaves found false, so a caller cannot tell an empty
      // string from a missing one.
      std::string text(rt::clipView(data.substr(0, data.find('\0'))));
      if (text.empty()) return {};
      found = true;
      return text;
    }
  }
  return {};
}

long NetSetRegistry(std::uint32_t root, long type, std::string_view keyPath, std::string_view valueName,
                    std::string_view value) {
  const auto hkey = static_cast<os::RegRoot>(root);
  std::string path(rt::clipView(keyPath));
  std::string name(rt::clipView(valueName));
  os::Registry registry;
  // The key has to exist before the value can be set. If setting the value fails afterwards, the
  // key is left in place and the result is -2, not -1.
  if (int err = registry.createKey(hkey, path); err != os::winerr::kSuccess) {
    detail::logLine("Reg_CreateKey", "Error returned from RegCreateKey = " + std::to_string(err), detail::kLevelError);
    return -1;
  }
  os::RegValue stored;
  if (type == kRegBinary) {
    stored = os::RegValue::binary(name, std::string(value));
  } else if (type == kRegNumber) {
    double n = rt::textToNumber(value);
    // The number is reduced modulo 2^32 and its fraction dropped. 4294967297 is stored as 1, 1.9
    // as 1, and -1 as 4294967295; the step through a signed 64-bit integer is what makes the
    // negative case well defined.
    auto number = static_cast<std::uint32_t>(static_cast<std::int64_t>(std::trunc(std::fmod(n, 4294967296.0))));
    stored = os::RegValue::dword(name, number);
  } else {
    stored = os::RegValue::text(name, std::string(rt::clipView(value)));
  }
  if (int err = registry.setValue(hkey, path, stored); err != os::winerr::kSuccess) {
    detail::logLine("Reg_SetValue",
                    "Error returned from RegSetValueEx.Error = " + std::to_string(err) + "p_HKey = " +
                        std::to_string(root) + "p_Entry = " + name + "p_Value = " + std::string(value),
                    detail::kLevelError);
    return -2;
  }
  return 0;
}

}  // namespace ov::net
