// The inspection channel as the end-to-end harness reads it: a program of its own, as the channel
// starts with the application object when OV_INSPECT names a folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMainWindow>
#include <QTemporaryDir>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

// One request on the channel's socket, answered while this thread runs the application's events.
QByteArray ask(const QString& socketPath, const std::string& line) {
  std::string answer;
  std::atomic<bool> done{false};
  std::thread client([&] {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray path = socketPath.toLocal8Bit();
    std::memcpy(address.sun_path, path.constData(), static_cast<size_t>(path.size()) + 1);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
      const std::string request = line + "\n";
      if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
        char buf[65536];
        for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) answer.append(buf, static_cast<size_t>(n));
      }
    }
    if (fd >= 0) ::close(fd);
    done = true;
  });
  while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  client.join();
  return QByteArray::fromStdString(answer);
}

QJsonArray windowsOf(const QByteArray& answer) {
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(answer, &error);
  EXPECT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString() << ": " << answer.toStdString();
  return doc.object().value("windows").toArray();
}

QStringList titles(const QJsonArray& windows) {
  QStringList out;
  for (const QJsonValue& w : windows) out << w.toObject().value("title").toString();
  out.sort();
  return out;
}

TEST(InspectionChannel, DescribesTheWindowsAskedForWithTheirTextsWhole) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  setenv("OV_INSPECT", folder.path().toLocal8Bit().constData(), 1);
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  int argc = 1;
  char name[] = "inspect_test";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  const QStringList sockets = QDir(folder.path()).entryList({"*.sock"}, QDir::System);
  ASSERT_EQ(sockets.size(), 1) << "the channel listens once the application object exists";
  const QString socketPath = folder.filePath(sockets.first());

  // A title with every character JSON must escape, and letters beyond ASCII.
  const QString awkward = QString::fromUtf8("Say \"hi\" \\ back\ttab\nline \x01 Grüße ☺");
  QDialog dialog;
  dialog.setWindowTitle(awkward);
  dialog.show();
  QMainWindow main;
  main.setWindowTitle("Settings");
  main.show();
  QDialog second;
  second.setWindowTitle("Setup");
  second.show();
  QDialog hidden;
  hidden.setWindowTitle("Hidden");

  struct Case {
    const char* name;
    std::string request;
    QStringList want;  // titles, sorted
  };
  const Case cases[] = {
      {"every window", "windows", {awkward, "Settings", "Setup"}},
      {"shown ones", "windows\tvisible", {awkward, "Settings", "Setup"}},
      {"a title's start, case counting", "windows\ttitle=Set", {"Settings", "Setup"}},
      {"a lower-case start names none", "windows\ttitle=set", {}},
      {"a Qt class", "windows\tclass=QDialog", {awkward, "Setup"}},
      {"class and title together", "windows\tclass=QDialog\ttitle=Set", {"Setup"}},
      {"the awkward title by its start", "windows\ttitle=Say \"hi\" \\", {awkward}},
      {"a procedure: the toolkit's own windows have none", "windows\tprocedure=Settings", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(titles(windowsOf(ask(socketPath, c.request))), c.want);
  }

  // What the description gives of the window, beside its title, comes through as the same types.
  const QJsonArray found = windowsOf(ask(socketPath, "windows\tclass=QMainWindow"));
  ASSERT_EQ(found.size(), 1);
  const QJsonObject w = found.first().toObject();
  EXPECT_TRUE(w.value("visible").isBool());
  EXPECT_TRUE(w.value("x").isDouble());
  EXPECT_TRUE(w.value("winid").isString());
  EXPECT_TRUE(w.value("controls").isArray());
  EXPECT_EQ(w.value("procedure").toString(), "");

  // A word the channel does not know is refused, not taken as no filter.
  EXPECT_EQ(ask(socketPath, "windows\tsize=big"), "{\"error\":\"unknown request\"}\n");
  EXPECT_EQ(ask(socketPath, "window"), "{\"error\":\"unknown request\"}\n");
}

}  // namespace
