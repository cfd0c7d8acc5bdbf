// Posting a news article to a news server: the NNTP conversation (greeting, CAPABILITIES and
// STARTTLS where the server offers it, AUTHINFO when a user is given, POST, the article, QUIT)
// over one TCP connection. "nntps://host[:port]" speaks TLS from the first byte (port 563).
// Certificates are checked against the system's authorities (SSL_CERT_FILE, SSL_CERT_DIR) and the
// host. The password never goes out in clear text to a server that offers TLS, nor to one that
// offered it before (rt::TlsWasOffered) and offers it no more.
//
// Threading: any thread; the call blocks until the server answered, at most 60 seconds a reply
// (a whole reply: a server that sends endlessly is cut off too). A reply line longer than 512
// bytes fails the posting. The GUI thread runs it through ui::waitForWorker.
#pragma once

#include <string>

namespace ov::scheduler {

struct NewsArticle {
  std::string server;      // "host", "host:port" (119 when no port is given) or "nntps://host[:port]"
  std::string user, password;
  std::string from;        // "Name <address>" or an address
  std::string newsgroups;  // "comp.lang.misc,alt.test"
  std::string subject;
  std::string organization;
  std::string body;        // lines end with "\n" or "\r\n"
};

// Posts `article`; "" when the server took it, otherwise why not (the server's reply or the
// connection's failure, naming the server). Header values lose any line break, so a value cannot
// add headers of its own.
std::string PostNewsArticle(const NewsArticle& article);

}  // namespace ov::scheduler
