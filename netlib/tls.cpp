/*
 * Runs the client side of TLS over a socket the caller has already connected. tlsHandshake builds
 * a session from one process-wide context, drives it to completion within a time limit and hands
 * it over only on success. tlsRead, tlsWrite and tlsShutdown then work on that session and report
 * through return values and errno as plain socket calls do. OpenSSL's per-thread error queue is
 * shared by them all, so it is emptied before each operation whose outcome is judged from it.
 */
#include "netlib/detail/tls.h"

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "netlib/net_error.h"

namespace ov::net::detail {
namespace {

// Built once, on first use; a null from a failed creation is kept too, so every later handshake
// then fails.
SSL_CTX* clientContext() {
  static SSL_CTX* ctx = [] {
    SSL_CTX* c = SSL_CTX_new(TLS_client_method());
    if (!c) return c;
    SSL_CTX_set_min_proto_version(c, TLS1_2_VERSION);
    SSL_CTX_set_verify(c, SSL_VERIFY_PEER, nullptr);
    SSL_CTX_set_default_verify_paths(c);  // honours SSL_CERT_FILE and SSL_CERT_DIR
    // A write may stop after part of the data, and a retry may pass the same bytes from another
    // address.
    SSL_CTX_set_mode(c, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    return c;
  }();
  return ctx;
}

std::string openSslError() {
  unsigned long e = ERR_peek_last_error();
  if (e == 0) return "no further detail";
  char text[256];
  ERR_error_string_n(e, text, sizeof text);
  return text;
}

// The server answered the hello with something that is not TLS (a plain greeting, say).
bool notTls(unsigned long e) {
  // Reason codes are numbered per library, so the library must match before the reason means
  // anything.
  if (ERR_GET_LIB(e) != ERR_LIB_SSL) return false;
  const int reason = ERR_GET_REASON(e);
  return reason == SSL_R_WRONG_VERSION_NUMBER || reason == SSL_R_PACKET_LENGTH_TOO_LONG ||
         reason == SSL_R_UNKNOWN_PROTOCOL || reason == SSL_R_HTTP_REQUEST;
}

}  // namespace

long tlsHandshake(int fd, const std::string& host, int timeoutMs, TlsSession& session, std::string& detail) {
  session.reset();
  detail.clear();
  SSL_CTX* ctx = clientContext();
  if (!ctx) {
    detail = openSslError();
    return kNetTlsFailed;
  }
  ERR_clear_error();
  TlsSession ssl(SSL_new(ctx), SSL_free);
  if (!ssl || SSL_set_fd(ssl.get(), fd) != 1) {
    detail = openSslError();
    return kNetTlsFailed;
  }
  X509_VERIFY_PARAM* param = SSL_get0_param(ssl.get());
  in_addr a4{};
  in6_addr a6{};
  // A literal address is matched against the certificate's IP entries and sends no server name,
  // since SNI carries host names only.
  const bool isAddress = ::inet_pton(AF_INET, host.c_str(), &a4) == 1 || ::inet_pton(AF_INET6, host.c_str(), &a6) == 1;
  if (isAddress) {
    X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str());
  } else {
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    X509_VERIFY_PARAM_set1_host(param, host.c_str(), host.size());
    SSL_set_tlsext_host_name(ssl.get(), host.c_str());
  }
  SSL_set_connect_state(ssl.get());
  // Fixed once, so all waits share one budget: with 5000 ms given and 1200 used, the next poll
  // gets at most 3800. This needs a non-blocking fd; on a blocking one the handshake call itself
  // would wait.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    const int rc = SSL_do_handshake(ssl.get());
    if (rc == 1) break;
    const int err = SSL_get_error(ssl.get(), rc);
    if (err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      // Also keeps a negative count from poll, which would wait without end.
      if (left.count() <= 0) {
        detail = "the server did not finish the handshake in time";
        return kWsaTimedOut;
      }
      pollfd p{fd, static_cast<short>(err == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT), 0};
      const int n = ::poll(&p, 1, static_cast<int>(left.count()));
      // An interrupted or expired wait goes round again; the check above ends the loop once time
      // is up.
      if (n < 0 && errno != EINTR) {
        detail = std::strerror(errno);
        return kNetTlsFailed;
      }
      continue;
    }
    // Looked at before the error queue, where a rejected certificate would show only as a general
    // TLS failure.
    const long verify = SSL_get_verify_result(ssl.get());
    if (verify != X509_V_OK) {
      detail = X509_verify_cert_error_string(verify);
      return verify == X509_V_ERR_HOSTNAME_MISMATCH || verify == X509_V_ERR_IP_ADDRESS_MISMATCH ? kNetTlsNameMismatch
                                                                                                 : kNetTlsNotTrusted;
    }
    const unsigned long e = ERR_peek_last_error();
    if (notTls(e)) {
      detail = openSslError();
      return kNetTlsNotOffered;
    }
    if (err == SSL_ERROR_SYSCALL && e == 0) {
      detail = errno != 0 ? std::strerror(errno) : "the server closed the connection";
      return kNetTlsFailed;
    }
    detail = openSslError();
    return kNetTlsFailed;
  }
  // Every earlier return frees the SSL object and leaves session empty; the fd stays open for the
  // caller.
  session = std::move(ssl);
  return 0;
}

ssize_t tlsRead(ssl_st* ssl, char* buffer, size_t size) {
  ERR_clear_error();
  const int n = SSL_read(ssl, buffer, static_cast<int>(size));
  if (n > 0) return n;
  switch (SSL_get_error(ssl, n)) {
    case SSL_ERROR_WANT_READ:
    case SSL_ERROR_WANT_WRITE: errno = EAGAIN; return -1;
    case SSL_ERROR_ZERO_RETURN: return 0;
    default: errno = ECONNRESET; return -1;
  }
}

ssize_t tlsWrite(ssl_st* ssl, const char* data, size_t size) {
  ERR_clear_error();
  // SSL_write takes an int, so a 3 GiB request offers 1 GiB at most; the caller advances by the
  // count returned.
  const int n = SSL_write(ssl, data, static_cast<int>(std::min<size_t>(size, 1 << 30)));
  if (n > 0) return n;
  switch (SSL_get_error(ssl, n)) {
    case SSL_ERROR_WANT_READ:
    case SSL_ERROR_WANT_WRITE: errno = EAGAIN; return -1;
    default: errno = ECONNRESET; return -1;
  }
}

void tlsShutdown(ssl_st* ssl) {
  ERR_clear_error();
  (void)SSL_shutdown(ssl);  // best effort: the socket is closed either way
}

}  // namespace ov::net::detail
