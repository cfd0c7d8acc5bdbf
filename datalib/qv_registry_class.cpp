/*
 * Reads, writes and deletes registry values through one os::Registry that is created on first use.
 * A typical operation clips the key text, opens or creates the key and does its one step; at a
 * return code other than kSuccess it saves the code in m_lastCode, calls ThrowError and stops. A
 * later success does not clear the LAST fields, so they describe the latest failure, not the
 * latest call. The mail and owner getters are reads through Fetch at fixed places.
 */
#include "datalib/qv_registry_class.h"

#include <vector>

#include "platform/os/registry.h"
#include "platform/os/win_msg.h"
#include "platform/rt/text.h"
#include "platform/ui/host.h"

namespace ov::files {
namespace {

constexpr std::string_view kAccountManager = "Software\\Microsoft\\Internet Account Manager";

// A plain cast without a range check, so the HKEY_ constants and os::RegRoot must keep the same
// numbers.
os::RegRoot toRoot(uint32_t root) { return static_cast<os::RegRoot>(root); }

// A value name as the registry class compares it: leading blanks removed, clipped, upper case.
std::string nameKey(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  return rt::UPPER(rt::clipView(s));
}

// Registry data as text: up to its first NUL, whole (the store keeps any length, and a value read
// back cut would be another value).
std::string dataText(const std::string& data) {
  std::string_view v(data);
  return std::string(v.substr(0, v.find('\0')));
}

std::string clipped(std::string_view s) { return std::string(rt::clipView(s)); }

}  // namespace

// Defined here, where os::Registry is complete: the header only declares it, and unique_ptr needs
// the full type to delete it.
QVRegistryClass::QVRegistryClass() = default;
QVRegistryClass::~QVRegistryClass() = default;

void QVRegistryClass::Init(uint8_t quietMode) {
  QUIETMODE = quietMode;
  // A second Init frees the previous queue, so a kept copy of the old Q pointer must not be used
  // afterwards.
  m_ownQ = std::make_unique<RegistryValueQueue>();
  Q = m_ownQ.get();
}

void QVRegistryClass::Kill() {
  m_ownQ.reset();
  Q = nullptr;
}

void QVRegistryClass::useStore(std::unique_ptr<os::Registry> s) { m_store = std::move(s); }

os::Registry& QVRegistryClass::store() {
  // Made on first access, so useStore has to come earlier if the default store is not to be
  // created. After useStore with null, the next call makes the default one again.
  if (!m_store) m_store = std::make_unique<os::Registry>();
  return *m_store;
}

// Only records and shows the failure, so the caller must still return by itself. It must also set
// m_lastCode first, because LASTERROR is made from it. The name may be a key or a value name, and
// 1 is the only QUIETMODE that suppresses the box.
void QVRegistryClass::ThrowError(std::string_view name, std::string_view action) {
  LASTOP = std::string(action);
  LASTKEYNAME = std::string(name);
  LASTERROR = std::to_string(m_lastCode);
  if (QUIETMODE != 1) {
    ui::MESSAGE("Error " + LASTOP + " " + clipped(name) + ":|" + LASTERROR, "Error");
  }
}

std::string QVRegistryClass::Fetch(uint32_t root, std::string_view key, std::string_view valueName,
                                   std::string_view def) {
  std::string result(def);
  std::string k = clipped(key);
  if (int rc = store().openKey(toRoot(root), k); rc != os::winerr::kSuccess) {
    m_lastCode = rc;
    ThrowError(k, "opening");
    return clipped(result);
  }
  std::vector<os::RegValue> values;
  if (int rc = store().enumValues(toRoot(root), k, values); rc != os::winerr::kSuccess) {
    m_lastCode = rc;
    ThrowError(k, "retrieving");
    return clipped(result);
  }
  std::string want = nameKey(valueName);
  // The first match wins. Both names go through nameKey, so " smtp server" finds "SMTP Server". A
  // value that exists with empty data yields empty text, not the default; a key without the value
  // yields the default and records no error.
  for (const os::RegValue& v : values) {
    if (nameKey(v.name) == want) {
      result = dataText(v.data);
      break;
    }
  }
  return clipped(result);
}

std::string QVRegistryClass::GetValue(std::string_view key, std::string_view valueName, std::string_view def,
                                      uint32_t root) {
  return Fetch(root, key, valueName, def);
}

std::string QVRegistryClass::GetValue(std::string_view key, std::string_view valueName, uint32_t root) {
  return Fetch(root, key, valueName, {});
}

void QVRegistryClass::Update(uint32_t root, std::string_view key, std::string_view valueName,
                             std::string_view value) {
  std::string k = clipped(key);
  // Runs on every write, so the caller need not create the key beforehand. A failure here is
  // reported under the key, a failure to set under the value name.
  if (int rc = store().createKey(toRoot(root), k); rc != os::winerr::kSuccess) {
    m_lastCode = rc;
    ThrowError(k, "opening");
    return;
  }
  const std::string_view v = rt::clipView(value);  // whole: the store keeps any length
  std::string name = clipped(valueName);
  if (int rc = store().setValue(toRoot(root), k, os::RegValue::text(name, std::string(v)));
      rc != os::winerr::kSuccess) {
    m_lastCode = rc;
    ThrowError(name, "setting");
  }
}

void QVRegistryClass::PutValue(std::string_view key, std::string_view valueName, std::string_view value,
                               uint32_t root) {
  Update(root, key, valueName, value);
}

void QVRegistryClass::Remove(uint32_t root, std::string_view key) {
  std::string k = clipped(key);
  // The parent must exist (a key without "\" lies directly under the root).
  size_t slash = k.rfind('\\');
  // For "A\B\C" the parent opened is "A\B". A missing parent is reported as "opening" and a failed
  // delete as "deleting", both with the full key.
  if (slash != std::string::npos) {
    std::string parent = k.substr(0, slash);
    if (int rc = store().openKey(toRoot(root), parent); rc != os::winerr::kSuccess) {
      m_lastCode = rc;
      ThrowError(k, "opening");
      return;
    }
  }
  if (int rc = store().deleteKey(toRoot(root), k); rc != os::winerr::kSuccess) {
    m_lastCode = rc;
    ThrowError(k, "deleting");
  }
}

void QVRegistryClass::Remove(uint32_t root, std::string_view key, std::string_view valueName) {
  // A blank value name means the key itself: the call goes to the overload that deletes the key,
  // not a single value.
  if (rt::clipView(valueName).empty()) {
    Remove(root, key);
    return;
  }
  std::string k = clipped(key);
  if (int rc = store().openKey(toRoot(root), k); rc != os::winerr::kSuccess) {
    m_lastCode = rc;
    ThrowError(k, "opening");
    return;
  }
  std::string name = clipped(valueName);
  if (int rc = store().deleteValue(toRoot(root), k, name); rc != os::winerr::kSuccess) {
    m_lastCode = rc;
    ThrowError(name, "deleting");
  }
}

void QVRegistryClass::DeleteValue(std::string_view key, std::string_view valueName, uint32_t root) {
  Remove(root, key, valueName);
}

void QVRegistryClass::DeleteValue(std::string_view key, uint32_t root) { Remove(root, key, ""); }

void QVRegistryClass::LoadQ(RegistryValueQueue& queue, uint32_t root, std::string_view key) {
  // Emptied before the key is opened, so a failure leaves no values of another key behind.
  queue.FREE();
  std::string k = clipped(key);
  if (int rc = store().openKey(toRoot(root), k); rc != os::winerr::kSuccess) {
    m_lastCode = rc;
    ThrowError(k, "opening");
    return;
  }
  std::vector<os::RegValue> values;
  if (int rc = store().enumValues(toRoot(root), k, values); rc != os::winerr::kSuccess) {
    m_lastCode = rc;
    ThrowError(k, "retrieving");
    return;
  }
  static const rt::QueueOrder<RegistryValueEntry> byName{rt::ascending(&RegistryValueEntry::VALUENAME)};
  for (const os::RegValue& v : values) {
    std::string_view n(v.name);
    while (!n.empty() && n.front() == ' ') n.remove_prefix(1);
    queue.buf.VALUENAME = clipped(n);
    queue.buf.VALUE = clipped(dataText(v.data));
    queue.ADD(byName);
  }
}

void QVRegistryClass::LoadQ(uint32_t root, std::string_view key) {
  // Handing QUIETMODE back to Init creates the queue without changing the mode.
  if (!Q) Init(QUIETMODE);
  LoadQ(*Q, root, key);
}

uint32_t QVRegistryClass::StringToHKey(std::string_view name) {
  // The registry's own short names (HKLM, HKCU, HKCR, HKU) mean what they say.
  os::RegRoot exact;
  if (os::Registry::rootFromName(rt::clipView(name), exact) && exact != os::RegRoot::CurrentConfig)
    return static_cast<uint32_t>(exact);
  // Looks for words inside the text, in this order. "HKEY_CURRENT_USER" holds no "USERS" and so
  // reaches the last line, as does any text without a known word.
  std::string up = rt::UPPER(name);
  if (up.find("ROOT") != std::string::npos) return HKEY_CLASSES_ROOT;
  if (up.find("LOCAL") != std::string::npos || up.find("MACHINE") != std::string::npos) return HKEY_LOCAL_MACHINE;
  if (up.find("USERS") != std::string::npos) return HKEY_USERS;
  return HKEY_CURRENT_USER;
}

std::string QVRegistryClass::GetEmailRoot() {
  std::string n = Fetch(HKEY_CURRENT_USER, kAccountManager, "Default Mail Account", {});
  // The account name is cut to a limit of 8 before it is added to the path: "00000001" gives a key
  // ending in "\Accounts\00000001".
  n = n.substr(0, rt::utf8CutLength(n, 8));
  if (rt::clipView(n).empty()) return {};
  return std::string(kAccountManager) + "\\Accounts\\" + clipped(n);
}

// Looks up the default account again on each call, so a changed account is seen at once. Outside
// quiet mode, a failed lookup shows a box.
std::string QVRegistryClass::emailValue(std::string_view name) {
  return clipped(Fetch(HKEY_CURRENT_USER, GetEmailRoot(), name, {}));
}

std::string QVRegistryClass::GetEmailServer() { return emailValue("SMTP Server"); }
std::string QVRegistryClass::GetEmailAddress() { return emailValue("SMTP Email Address"); }
std::string QVRegistryClass::GetEmailReplyToAddress() { return emailValue("SMTP Reply To Email Address"); }
std::string QVRegistryClass::GetEmailName() { return emailValue("SMTP Display Name"); }

std::string QVRegistryClass::GetRegUserName() {
  return Fetch(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion", "RegisteredOwner", {});
}

}  // namespace ov::files
