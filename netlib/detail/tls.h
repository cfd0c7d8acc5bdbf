// TLS on a client connection (internal): one client context for the process, verified against
// the system's trusted authorities (OpenSSL's default paths, so SSL_CERT_FILE and SSL_CERT_DIR
// name others) and the host name the caller connected to.
#pragma once

#include <memory>
#include <string>
#include <sys/types.h>

struct ssl_st;

namespace ov::net::detail {

using TlsSession = std::shared_ptr<ssl_st>;

// Runs the client's side of the handshake on the connected, non-blocking socket `fd`, waiting at
// most `timeoutMs`. `host` is checked against the certificate (as an address when it is one).
// 0 with `session` set, or kNetTlsNotTrusted, kNetTlsNameMismatch, kNetTlsNotOffered,
// kNetTlsFailed or kWsaTimedOut with `detail` saying what went wrong in OpenSSL's words.
long tlsHandshake(int fd, const std::string& host, int timeoutMs, TlsSession& session, std::string& detail);

// Reads or writes through the session: the bytes moved, or -1 with errno EAGAIN when the socket
// must become ready first, ECONNRESET when the session failed; a read answers 0 once the server
// ended the session.
ssize_t tlsRead(ssl_st* ssl, char* buffer, size_t size);
ssize_t tlsWrite(ssl_st* ssl, const char* data, size_t size);
// Sends the end-of-session alert without waiting for the socket (best effort).
void tlsShutdown(ssl_st* ssl);

}  // namespace ov::net::detail
