// The servers that offered encryption once. A client that saw a server offer TLS (STLS, STARTTLS,
// AUTH TLS) remembers it here; when the same server (host and port) later offers none, someone
// between the two may be taking the offer out to read the password, so the client refuses to log
// on in clear text, as SSH does with a changed host key.
//
// The list is the file `tls-servers` in configFolder(), one "host:port" a line. Any thread; every
// call reads or rewrites the file whole (it holds a line a server).
#pragma once

#include <string>
#include <string_view>

namespace ov::rt {

// True when the server was seen offering encryption. Host names compare without case.
bool TlsWasOffered(std::string_view host, unsigned port);

// Remembers that the server offers encryption; false only when the list could not be written.
bool RememberTlsOffered(std::string_view host, unsigned port);

// What a client says when it refuses: "<what> <host>:<port> offered encryption before and now
// offers none; someone between may be removing it. The password was not sent."
std::string TlsWithdrawnText(std::string_view what, std::string_view host, unsigned port);

// What a refusal of an untrusted certificate adds: the one way to trust a server's own
// certificate, and where the help tells it.
inline constexpr std::string_view kUntrustedCertificateHint =
    "To trust a server's own certificate, name a file holding it in SSL_CERT_FILE when the program "
    "starts: see \"Trusting a server's own certificate\" under Options in the help.";

}  // namespace ov::rt
