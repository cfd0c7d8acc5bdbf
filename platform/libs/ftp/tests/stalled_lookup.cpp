// A resolver that never answers, for tests that cancel a connection while its name is being
// looked up. Linked into a test program (or preloaded into a program a test starts), it takes the
// place of getaddrinfo: names ending in ".stalled.invalid" wait for two minutes before they fail;
// every other name goes to the system's own lookup.
#include <dlfcn.h>
#include <netdb.h>

#include <chrono>
#include <string_view>
#include <thread>

extern "C" int getaddrinfo(const char* node, const char* service, const struct addrinfo* hints,
                           struct addrinfo** res) {
  constexpr std::string_view kStalled = ".stalled.invalid";
  const std::string_view name = node ? node : "";
  if (name.size() >= kStalled.size() && name.substr(name.size() - kStalled.size()) == kStalled) {
    std::this_thread::sleep_for(std::chrono::minutes(2));
    return EAI_AGAIN;
  }
  using Lookup = int (*)(const char*, const char*, const struct addrinfo*, struct addrinfo**);
  static const auto next = reinterpret_cast<Lookup>(::dlsym(RTLD_NEXT, "getaddrinfo"));
  return next ? next(node, service, hints, res) : EAI_SYSTEM;
}
