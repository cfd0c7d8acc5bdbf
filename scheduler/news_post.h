// Posting a news article to a news server: the NNTP conversation (greeting, AUTHINFO when a user
// is given, POST, the article, QUIT) over one TCP connection.
//
// Threading: any thread; the call blocks until the server answered or 60 seconds passed without
// a reply. The GUI thread runs it through ui::waitForWorker.
#pragma once

#include <string>

namespace ov::scheduler {

struct NewsArticle {
  std::string server;      // "host" or "host:port" (119 when no port is given)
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
