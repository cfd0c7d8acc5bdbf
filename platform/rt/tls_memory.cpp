/*
 * Looks up and adds "host:port" lines in a text file. Query and store build the line with the same
 * entry(), so a lookup is one whole-line compare. A store rereads the old text, appends its line
 * and writes the result through a FileReplacement, all under one mutex.
 */
#include "platform/rt/tls_memory.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <mutex>

#include "platform/rt/file_replacement.h"
#include "platform/rt/paths.h"

namespace ov::rt {
namespace {

std::mutex g_mutex;  // one rewrite at a time within the process

std::string listPath() { return configFolder() + "/tls-servers"; }

std::string entry(std::string_view host, unsigned port) {
  std::string out(host);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return out + ":" + std::to_string(port);
}

// Callers already hold g_mutex, which is not recursive, so this must not lock it. A file that does
// not open yields no lines, hence false.
bool listed(const std::string& wanted) {
  std::ifstream in(listPath());
  for (std::string line; std::getline(in, line);)
    if (line == wanted) return true;
  return false;
}

}  // namespace

bool TlsWasOffered(std::string_view host, unsigned port) {
  if (host.empty()) return false;
  std::lock_guard lock(g_mutex);
  return listed(entry(host, port));
}

bool RememberTlsOffered(std::string_view host, unsigned port) {
  if (host.empty()) return true;
  std::lock_guard lock(g_mutex);
  const std::string wanted = entry(host, port);
  // A server listed already costs no rewrite and gets no second line.
  if (listed(wanted)) return true;
  std::string text;
  {
    std::ifstream in(listPath(), std::ios::binary);
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // Without this, a last line lacking its line feed would run together with the new entry.
  if (!text.empty() && text.back() != '\n') text += '\n';
  text += wanted + "\n";
  if (makeFolders(configFolder()) != Err::None) return false;
  FileReplacement out(listPath());
  if (!out.open()) return false;
  return out.write(text.data(), text.size()) && out.commit();
}

std::string TlsWithdrawnText(std::string_view what, std::string_view host, unsigned port) {
  return std::string(what) + " " + std::string(host) + ":" + std::to_string(port) +
         " offered encryption before and now offers none; someone between may be removing it. "
         "The password was not sent.";
}

}  // namespace ov::rt
