// The FTP client library against a pyftpdlib server on 127.0.0.1.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "platform/libs/ftp/ftp_library.h"
#include "platform/libs/ftp/tests/ftp_server.h"

namespace ov::ftplib {
namespace {

using test::FtpServer;
using test::TempFolder;

// Expands to several statements, two of which can return from the test: the skip when no server
// can run, and the ASSERT. Use it directly in a test body, since both need a function returning
// void, and at block level, because it declares the reference the rest of the test uses. The last
// statement leaves its semicolon to the caller. The server is shared between tests, so each works
// in a folder of its own from freshFolder().
#define NEED_SERVER(server)                                                          \
  if (std::string why = FtpServer::unavailable(); !why.empty()) GTEST_SKIP() << why; \
  FtpServer& server = FtpServer::shared();                                           \
  ASSERT_TRUE(server.running()) << server.error()

// Notifications as they come from the library's thread.
class Notifications {
 public:
  // The returned function holds a bare pointer to this object, so the object must outlive its
  // registration. FtpAsyncNotify(h, nullptr) ends that: once it has returned, the library's thread
  // calls no more.
  Notify callback() {
    return [this](int event) {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_events.push_back(event);
      m_cv.notify_all();
    };
  }
  // The next notification, 0 after 10 s without one.
  int next() {
    std::unique_lock<std::mutex> lock(m_mutex);
    // The predicate also catches an event queued before the wait began and ignores spurious
    // wake-ups. 0 can stand for the time-out because the events are 1 and 2.
    if (!m_cv.wait_for(lock, std::chrono::seconds(10), [&] { return !m_events.empty(); })) return 0;
    int e = m_events.front();
    m_events.pop_front();
    return e;
  }

 private:
  // Guards m_events, which is filled on the library's transfer thread and emptied on the test's
  // thread.
  std::mutex m_mutex;
  std::condition_variable m_cv;
  std::deque<int> m_events;
};

// Test content made of the letters a to z. The step of 7 visits all 26 letters, and i / 1000 moves
// the sequence on by one letter every 1000 bytes: index 999 gives 'z' (6993 % 26 = 25) and index
// 1000 gives 'h' (7001 % 26 = 7), where 'g' would follow without the shift. Plain repetition every
// 26 bytes would hide blocks that changed places. There are no line ends in it, so a text mode
// transfer leaves it unchanged.
std::string pattern(size_t size) {
  std::string s(size, '\0');
  for (size_t i = 0; i < size; ++i) s[i] = char('a' + (i * 7 + i / 1000) % 26);
  return s;
}

// Sets the library up for each test and ends the connection kept in m_handle afterwards, even when
// an ASSERT left the test early. A test that disconnects that handle itself must set m_handle back
// to -1, or TearDown disconnects it a second time.
class FtpLibrary : public ::testing::Test {
 protected:
  // Runs before every test with no FtpUninitialize to match it, so FtpInitialize has to succeed
  // when called again in the same process.
  void SetUp() override { ASSERT_NE(FtpInitialize(), 0); }
  void TearDown() override {
    if (m_handle > 0) FtpDisconnect(m_handle);
  }
  // Connects and logs on; the handle.
  Handle logOn(const FtpServer& server, bool passive = false) {
    // Stored before any check so that TearDown closes the connection when the log-on fails. The
    // checks are EXPECTs because ASSERT cannot be used in a function that returns a value. A
    // second call overwrites m_handle, so the earlier connection must be ended first.
    m_handle = FtpConnect("127.0.0.1", server.port(), 10);
    EXPECT_GT(m_handle, 0) << FtpGetErrorString(FtpGetLastError());
    EXPECT_EQ(FtpLogin(m_handle, "probe", "pw", ""), 0) << FtpGetErrorString(FtpGetLastError());
    FtpSetPassiveMode(m_handle, passive);
    return m_handle;
  }
  // Reads the open file to its end as notifications come; the bytes, or the error code after "!".
  std::string readAll(Handle h, Notifications& n) {
    // Reads until the library has nothing more and only then waits, so one notification may stand
    // for any number of bytes, and a leftover one costs just another FtpRead. On failure the bytes
    // read so far are dropped and only the code comes back. The "!" cannot be mistaken for
    // content, as pattern() yields letters only.
    std::string got;
    char buf[1024];
    for (;;) {
      int r = FtpRead(h, buf, sizeof buf);
      if (r > 0) {
        got.append(buf, size_t(r));
        continue;
      }
      if (r == 0) return got;
      if (FtpGetLastError() != err::WouldBlock) return "!" + std::to_string(FtpGetLastError());
      if (n.next() == 0) return "!stalled";
    }
  }
  Handle m_handle = -1;
};

TEST_F(FtpLibrary, LogsOnAndChangesFoldersOnlyToThoseThatExist) {
  NEED_SERVER(server);
  std::string mine = server.freshFolder();
  server.makeFolder(mine + "/in");
  Handle h = logOn(server);
  std::string folder;
  ASSERT_EQ(FtpGetDirectory(h, folder), 0);
  // The log-on alone must set the current folder; nothing has changed it yet.
  EXPECT_EQ(folder, "/");
  EXPECT_EQ(FtpChangeDirectory(h, mine + "/in"), 0);
  FtpGetDirectory(h, folder);
  EXPECT_EQ(folder, "/" + mine + "/in");
  EXPECT_EQ(FtpChangeDirectory(h, "missing"), -1);
  EXPECT_EQ(FtpGetLastError(), err::FolderNotFound);
  FtpGetDirectory(h, folder);
  EXPECT_EQ(folder, "/" + mine + "/in") << "a failed change stays where it was";
  // Goes up from the folder that was current before the failed change, so landing in the parent
  // shows that the failure left no trace in later relative paths.
  EXPECT_EQ(FtpChangeDirectory(h, ".."), 0);
  FtpGetDirectory(h, folder);
  EXPECT_EQ(folder, "/" + mine);
}

TEST_F(FtpLibrary, WholeFilesBothWaysAndTheirLengths) {
  NEED_SERVER(server);
  std::string mine = server.freshFolder();
  TempFolder local;
  const std::string bytes = pattern(100000);
  local.write("up.bin", bytes);
  local.write("empty.bin", "");
  Handle h = logOn(server, true);
  ASSERT_EQ(FtpChangeDirectory(h, "/" + mine), 0);
  ASSERT_EQ(FtpPutFile(h, local.file("up.bin"), "up.bin", 0), 0) << FtpGetErrorString(FtpGetLastError());
  EXPECT_EQ(server.read(mine + "/up.bin"), bytes);
  ASSERT_EQ(FtpPutFile(h, local.file("empty.bin"), "empty.bin", 0), 0);
  EXPECT_TRUE(server.exists(mine + "/empty.bin"));

  // Neither a valid length nor the -1 of a failure, so the check after the first call proves that
  // the output argument was really written.
  int64_t length = -5;
  EXPECT_EQ(FtpGetFileLength(h, "up.bin", length), 100000);
  EXPECT_EQ(length, 100000);
  // An empty file answers 0 and a missing one -1; a caller must not treat the two alike.
  EXPECT_EQ(FtpGetFileLength(h, "empty.bin", length), 0);
  EXPECT_EQ(FtpGetFileLength(h, "nothing.bin", length), -1);
  EXPECT_EQ(FtpGetLastError(), err::FileNotFound);

  local.write("down.bin.part", "mine");  // a file of the user's that only looks like a temporary
  ASSERT_EQ(FtpGetFile(h, local.file("down.bin"), "up.bin", 0), 0);
  EXPECT_EQ(local.read("down.bin"), bytes);
  // A download that fails keeps the local file it would have replaced, and leaves no part behind.
  EXPECT_EQ(FtpGetFile(h, local.file("down.bin"), "nothing.bin", 0), -1);
  EXPECT_EQ(FtpGetLastError(), err::FileNotFound);
  EXPECT_EQ(local.read("down.bin"), bytes);
  EXPECT_EQ(local.read("down.bin.part"), "mine");
  // Comparing the complete list, not single names, is what shows that neither the successful
  // download nor the failed one left a temporary file behind.
  EXPECT_EQ(local.list(), (std::vector<std::string>{"down.bin", "down.bin.part", "empty.bin", "up.bin"}));
  EXPECT_EQ(FtpPutFile(h, local.file("absent.bin"), "x.bin", 0), -1);
  EXPECT_EQ(FtpGetLastError(), err::LocalFile);
}

TEST_F(FtpLibrary, OpenFilesMoveChunkByChunkAsNotified) {
  NEED_SERVER(server);
  std::string mine = server.freshFolder();
  const std::string bytes = pattern(2500000);  // beyond the upload buffer: writes must wait
  // Each round makes its own connection, because the mode is set once in logOn. The round ends by
  // disconnecting and resetting m_handle, so that the next logOn does not lose a live handle.
  for (bool passive : {false, true}) {
    SCOPED_TRACE(passive ? "passive" : "active");
    Handle h = logOn(server, passive);
    ASSERT_EQ(FtpChangeDirectory(h, mine), 0);
    Notifications n;
    ASSERT_EQ(FtpAsyncNotify(h, n.callback()), 0);

    ASSERT_EQ(FtpOpenFile(h, "stream.bin", kOpenWrite), 0);
    size_t sent = 0;
    bool partial = false;
    while (sent < bytes.size()) {
      // Offers at most 1500000 bytes at a time. If the library took 1000000 of the first offer,
      // the next would again be 1500000, the remainder of the 2500000. Whatever was not taken is
      // offered again from the new position.
      int chunk = int(std::min<size_t>(1500000, bytes.size() - sent));
      int w = FtpWrite(h, bytes.data() + sent, chunk);
      if (w > 0) {
        partial = partial || w < chunk;
        sent += size_t(w);
        continue;
      }
      // WouldBlock is the one refusal that allows another try; with any other code the transfer is
      // over and waiting would be pointless. A notification is only a hint here: the loop tries
      // the write again and may be told to wait once more.
      ASSERT_EQ(FtpGetLastError(), err::WouldBlock);
      ASSERT_NE(n.next(), 0) << "no notification while waiting to write";
    }
    EXPECT_TRUE(partial) << "a write beyond the buffer is taken in part";
    // Closing waits for the server's confirmation, so the file on the server can be compared
    // straight afterwards.
    ASSERT_EQ(FtpCloseFile(h), 0) << FtpGetErrorString(FtpGetLastError());
    EXPECT_EQ(server.read(mine + "/stream.bin"), bytes);

    // The queue may still hold write events from the upload. readAll copes, because it ignores
    // which event woke it and simply tries to read.
    ASSERT_EQ(FtpOpenFile(h, "stream.bin", kOpenRead), 0);
    EXPECT_EQ(readAll(h, n), bytes);
    EXPECT_EQ(FtpCloseFile(h), 0);

    // An upload closed without a byte still makes the (empty) file.
    ASSERT_EQ(FtpOpenFile(h, "zero.bin", kOpenWrite), 0);
    EXPECT_EQ(FtpCloseFile(h), 0);
    EXPECT_TRUE(server.exists(mine + "/zero.bin"));
    EXPECT_EQ(server.read(mine + "/zero.bin"), "");

    // A missing file fails through the read, not by silence.
    ASSERT_EQ(FtpOpenFile(h, "missing.bin", kOpenRead), 0);
    EXPECT_EQ(readAll(h, n), "!" + std::to_string(err::FileNotFound));
    FtpCloseFile(h);
    // Must come before the end of the round, where n is destroyed while the callback still points
    // to it.
    FtpAsyncNotify(h, nullptr);
    FtpDisconnect(h);
    m_handle = -1;
  }
}

// An upload that takes its bytes from a file, after any written ones, over active and passive data
// connections and in text mode; progress comes by notification, and a file shorter than named
// fails the upload as a local error.
TEST_F(FtpLibrary, AnUploadTakesItsBytesFromAFile) {
  NEED_SERVER(server);
  std::string mine = server.freshFolder();
  TempFolder local;
  const std::string bytes = pattern(3000000);
  local.write("source.bin", bytes);
  // One descriptor serves all three cases and both uploads in each. FtpSendFile is given an
  // explicit offset each time and keeps its own copy of the descriptor, so it stays open here
  // until the loop is done.
  const int fd = ::open(local.file("source.bin").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  struct Case {
    const char* name;
    bool passive;
    int type;
  };
  for (const Case& k : {Case{"active", false, kTypeImage}, Case{"passive", true, kTypeImage},
                        Case{"text", true, kTypeAscii}}) {
    SCOPED_TRACE(k.name);
    Handle h = logOn(server, k.passive);
    ASSERT_EQ(FtpChangeDirectory(h, mine), 0);
    ASSERT_NE(FtpSetFileType(h, k.type), 0);
    Notifications n;
    ASSERT_EQ(FtpAsyncNotify(h, n.callback()), 0);
    ASSERT_EQ(FtpOpenFile(h, "from-file.bin", kOpenWrite), 0);
    ASSERT_EQ(FtpWrite(h, "head:", 5), 5);
    // Starting at offset 100, this count ends exactly at the end of the file: 3000000 - 100 =
    // 2999900 bytes. With the five bytes of "head:" in front, the server's file must have 2999905.
    const int64_t count = int64_t(bytes.size()) - 100;
    ASSERT_EQ(FtpSendFile(h, fd, 100, count), 0);
    // The refused second call must not disturb the first: the upload below still has to finish
    // with the right content.
    EXPECT_EQ(FtpSendFile(h, fd, 0, 1), -1) << "one file per upload";
    EXPECT_EQ(FtpGetLastError(), err::Busy);
    int64_t sent = 0;
    // FtpBytesSent counts only the bytes from the file, not the five written before them, so it
    // ends at exactly count. Progress may jump by any amount between two notifications, hence the
    // loop checks the total and not the steps.
    while (sent < count) {
      ASSERT_NE(n.next(), 0) << "no notification while the file goes out";
      sent = FtpBytesSent(h);
      ASSERT_GE(sent, 0) << FtpGetErrorString(FtpGetLastError());
    }
    EXPECT_EQ(sent, count);
    ASSERT_EQ(FtpCloseFile(h), 0) << FtpGetErrorString(FtpGetLastError());
    EXPECT_EQ(server.read(mine + "/from-file.bin"), "head:" + bytes.substr(100));

    // A file that ends before the bytes named: the upload fails, saying it was the local file.
    ASSERT_EQ(FtpOpenFile(h, "short.bin", kOpenWrite), 0);
    // Names 3001000 bytes of a file that holds 3000000. The call itself succeeds; the shortage
    // shows only when the library reaches the end of the file, so the loop below polls until
    // FtpBytesSent turns negative.
    ASSERT_EQ(FtpSendFile(h, fd, 0, int64_t(bytes.size()) + 1000), 0);
    int64_t got = 0;
    while ((got = FtpBytesSent(h)) >= 0) ASSERT_NE(n.next(), 0) << "no end to a short file";
    EXPECT_EQ(FtpGetLastError(), err::LocalFile);
    // The failure has to be reported by the close as well, so a caller that never asked for
    // progress still learns that the upload failed.
    EXPECT_EQ(FtpCloseFile(h), -1);
    FtpAsyncNotify(h, nullptr);
    FtpDisconnect(h);
    m_handle = -1;
  }
  ::close(fd);
}

TEST_F(FtpLibrary, AStalledReaderOrWriterEndsTheTransferAfterTheTimeout) {
  NEED_SERVER(server);
  std::string mine = server.freshFolder();
  server.write(mine + "/big.bin", pattern(3 << 20));  // more than the download buffer holds
  Handle h = logOn(server, true);
  ASSERT_EQ(FtpChangeDirectory(h, mine), 0);
  // One second, against pauses of 2.5 s below, leaves room for a slow machine to notice the
  // time-out before the result is checked.
  FtpSetTimeout(h, 1);
  Notifications n;
  FtpAsyncNotify(h, n.callback());

  // The writer opens and then gives nothing: the upload fails instead of waiting for ever.
  ASSERT_EQ(FtpOpenFile(h, "never.bin", kOpenWrite), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  EXPECT_EQ(FtpWrite(h, "x", 1), -1);
  EXPECT_EQ(FtpGetLastError(), err::Timeout);
  // The failed upload still counts as the handle's open file until it is closed, and only one may
  // be open at a time, so this close is needed before the download.
  EXPECT_EQ(FtpCloseFile(h), -1);

  // The reader takes nothing: the download ends with a time-out after the buffered part.
  ASSERT_EQ(FtpOpenFile(h, "big.bin", kOpenRead), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  std::string got = readAll(h, n);
  // Cuts the result down to the "!" and its code. When there is no "!" the substring is empty, so
  // a download that wrongly completes fails with a short message instead of printing 3 MiB.
  EXPECT_EQ(got.substr(got.find('!') == std::string::npos ? got.size() : got.find('!')),
            "!" + std::to_string(err::Timeout));
  FtpCloseFile(h);
  FtpAsyncNotify(h, nullptr);
}

TEST_F(FtpLibrary, ListsFoldersAndRunsFolderCommands) {
  NEED_SERVER(server);
  std::string mine = server.freshFolder();
  server.write(mine + "/a.txt", "hello\n");
  server.write(mine + "/B.TXT", "");
  server.makeFolder(mine + "/sub");
  Handle h = logOn(server);
  ASSERT_EQ(FtpOpenDirectory(h, "/" + mine), 0) << FtpGetErrorString(FtpGetLastError());
  std::map<std::string, DirEntry> seen;
  DirEntry e;
  // Entries are keyed by name because the order of a listing is up to the server. Both iterators
  // return non-zero while they deliver an entry, so an empty folder would skip the body
  // altogether.
  for (int more = FtpGetFirstFile(h, e); more; more = FtpGetNextFile(h, e)) seen[e.name] = e;
  FtpCloseDirectory(h);
  // Has to precede the lookups below: operator[] on a map adds a default entry for a missing name,
  // which would turn a missing file into a misleading size or type.
  ASSERT_TRUE(seen.count("a.txt") && seen.count("B.TXT") && seen.count("sub"));
  EXPECT_EQ(seen["a.txt"].size, 6);
  EXPECT_FALSE(seen["a.txt"].isDirectory);
  EXPECT_TRUE(seen["sub"].isDirectory);
  // A year left unset by the parser would be 0, so this shows that the listing's date was
  // understood without depending on the current date.
  EXPECT_GT(seen["a.txt"].year, 2000);
  EXPECT_EQ(FtpOpenDirectory(h, "/nowhere"), -1);

  ASSERT_EQ(FtpChangeDirectory(h, mine), 0);
  EXPECT_EQ(FtpMakeDirectory(h, "made"), 0) << FtpGetErrorString(FtpGetLastError());
  EXPECT_TRUE(server.exists(mine + "/made"));
  EXPECT_EQ(FtpMakeDirectory(h, "made"), -1);
  EXPECT_EQ(FtpRemoveDirectory(h, "made"), 0) << FtpGetErrorString(FtpGetLastError());
  EXPECT_FALSE(server.exists(mine + "/made"));
  EXPECT_EQ(FtpDeleteFile(h, "a.txt"), 0);
  EXPECT_FALSE(server.exists(mine + "/a.txt"));
  EXPECT_EQ(FtpDeleteFile(h, "a.txt"), -1);
  EXPECT_EQ(FtpGetLastError(), err::FileNotFound);
}

TEST_F(FtpLibrary, ConnectionFailuresAreReportedWithTheirCause) {
  NEED_SERVER(server);
  EXPECT_EQ(FtpConnect("127.0.0.1", test::deadPort(), 5), -1);
  EXPECT_EQ(FtpGetLastError(), err::ConnectFailed);
  EXPECT_EQ(FtpConnect("", 21, 5), -1);
  EXPECT_EQ(FtpGetLastError(), err::BadArgument);

  Handle h = FtpConnect("127.0.0.1", server.port(), 10);
  ASSERT_GT(h, 0);
  // Kept for TearDown, since this test connects without logOn; the handle stays valid after the
  // refused log-on.
  m_handle = h;
  EXPECT_EQ(FtpLogin(h, "probe", "wrong", ""), -1);
  EXPECT_EQ(FtpGetLastError(), err::LoginDenied);
  // Taken while LoginDenied is still the last error, because only then does the text include the
  // server's own words, the place where an echoed password could appear. The folder change below
  // replaces the last error.
  const std::string text = FtpGetErrorString(err::LoginDenied);
  EXPECT_EQ(text.find("wrong"), std::string::npos) << "the password never shows: " << text;
  std::string folder;
  EXPECT_EQ(FtpChangeDirectory(h, "/"), -1);
  EXPECT_EQ(FtpGetLastError(), err::NotLoggedIn);
}

// A server that takes the connection and never greets: FtpCancelConnect ends the wait at once,
// not after the connection's time-out.
TEST_F(FtpLibrary, CancelConnectStopsAConnectionThatWaitsForItsGreeting) {
  test::SilentPort silent;
  ASSERT_NE(silent.port(), 0);
  const uint32_t port = silent.port();
  EXPECT_EQ(FtpCancelConnect(), 0) << "nothing to stop";
  std::atomic<bool> returned{false};
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Guards against a false success: had FtpConnect failed at once, the test would otherwise
    // prove nothing about cancelling.
    EXPECT_FALSE(returned) << "the connection did not wait for the greeting";
    EXPECT_NE(FtpCancelConnect(), 0);
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(FtpConnect("127.0.0.1", port, 30), -1);
  returned = true;
  // Measured before the join, so the time covers FtpConnect alone and not the end of the other
  // thread.
  const auto waited = std::chrono::steady_clock::now() - start;
  canceller.join();
  EXPECT_EQ(FtpGetLastError(), err::Cancelled);
  EXPECT_LT(waited, std::chrono::seconds(10)) << "ended by the cancel, not by the 30 s time-out";
  EXPECT_EQ(FtpCancelConnect(), 0);
}

// Names under ".stalled.invalid" are never answered by the test's resolver (stalled_lookup.cpp):
// the lookup is stopped by FtpCancelConnect at once, and by the connection's time-out at the latest.
TEST_F(FtpLibrary, ALookupThatNeverAnswersEndsWithTheCancelOrTheTimeout) {
  std::thread canceller([] {
    bool stopped = false;
    // There is no handle to ask before FtpConnect returns, so the only way to know that it is
    // waiting is to try: FtpCancelConnect answers 0 until there is something to stop. The tries
    // span about 5 s (100 times 50 ms), well inside the 30 s time-out.
    for (int i = 0; i < 100 && !stopped; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      stopped = FtpCancelConnect() != 0;
    }
    EXPECT_TRUE(stopped) << "the connection was waiting for its lookup";
  });
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(FtpConnect("ftp.stalled.invalid", 21, 30), -1);
  auto waited = std::chrono::steady_clock::now() - start;
  canceller.join();
  EXPECT_EQ(FtpGetLastError(), err::Cancelled);
  EXPECT_LT(waited, std::chrono::seconds(10)) << "ended by the cancel, not by the lookup";

  start = std::chrono::steady_clock::now();
  EXPECT_EQ(FtpConnect("other.stalled.invalid", 21, 1), -1);
  waited = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(FtpGetLastError(), err::Timeout);
  EXPECT_LT(waited, std::chrono::seconds(10)) << "the 1 s time-out covers the lookup";
}

// A server that greets and then never answers USER: FtpCancel ends the log-on at once.
TEST_F(FtpLibrary, CancelStopsALogOnThatTheServerNeverAnswers) {
  test::GreetingOnlyPort mute;
  ASSERT_NE(mute.port(), 0);
  // FtpConnect succeeds because the greeting does arrive; the silence starts with the log-on. The
  // check of the handle comes before the thread is started, since returning with a joinable
  // std::thread would end the process.
  const Handle h = FtpConnect("127.0.0.1", mute.port(), 30);
  ASSERT_NE(h, -1) << FtpGetErrorString(FtpGetLastError());
  std::thread canceller([h] {
    // Waits up to a second for the log-on to begin, as a cancel sent too early would find nothing
    // to stop. FtpIsBlocking and FtpCancel are the calls on a handle that another thread may make
    // while it is in use.
    for (int i = 0; i < 500 && !FtpIsBlocking(h); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_NE(FtpCancel(h), 0) << "the log-on was still waiting";
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(FtpLogin(h, "probe", "pw", ""), -1);
  const auto waited = std::chrono::steady_clock::now() - start;
  canceller.join();
  EXPECT_EQ(FtpGetLastError(), err::Cancelled);
  EXPECT_LT(waited, std::chrono::seconds(10)) << "ended by the cancel, not by the 30 s time-out";
  FtpDisconnect(h);
}

// A file in the root is reached from the root without changing to it again: each CWD is a round
// trip, and a client that lost track of the root's URL sent one before every transfer there.
TEST_F(FtpLibrary, AFileInTheRootIsReachedWithoutChangingToTheRootAgain) {
  test::SilentPort listener;
  ASSERT_NE(listener.port(), 0);
  std::vector<std::string> heard;
  std::thread server([&] {
    // The 10 s limit lets the thread end when no client ever connects, so that the join cannot
    // hang.
    pollfd p{listener.fd(), POLLIN, 0};
    if (::poll(&p, 1, 10000) != 1) return;
    const int client = ::accept4(listener.fd(), nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) return;
    // MSG_NOSIGNAL keeps a reply to a client that has already closed from raising SIGPIPE, which
    // would kill the test process.
    auto say = [client](const char* line) { (void)!::send(client, line, std::strlen(line), MSG_NOSIGNAL); };
    say("220 ready\r\n");
    std::string in;
    char chunk[256];
    for (bool open = true; open;) {
      const ssize_t n = ::recv(client, chunk, sizeof chunk, 0);
      if (n <= 0) break;
      in.append(chunk, size_t(n));
      // One recv may bring part of a command or several at once, so complete lines are taken off
      // the front and the rest stays in the buffer for the next round.
      for (size_t end; open && (end = in.find("\r\n")) != std::string::npos; in.erase(0, end + 2)) {
        // The verb is the first four characters of the line: "CWD /" gives "CWD " with its blank,
        // while "PWD" is shorter and stays at three. The comparisons below are written to match.
        const std::string line = in.substr(0, end), verb = line.substr(0, 4);
        heard.push_back(line);
        // Anything not listed gets 502. That includes AUTH, so the client finds no TLS here and
        // logs on in clear text.
        say(verb == "USER"   ? "331 password please\r\n"
            : verb == "PASS" ? "230 logged on\r\n"
            : verb == "PWD"  ? "257 \"/\" is the folder\r\n"
            : verb == "CWD " ? "250 done\r\n"
            : verb == "TYPE" ? "200 type set\r\n"
            : verb == "SIZE" ? "213 5\r\n"
            : verb == "QUIT" ? "221 bye\r\n"
                             : "502 not here\r\n");
        open = verb != "QUIT";
      }
    }
    ::close(client);
  });
  const Handle h = FtpConnect("127.0.0.1", listener.port(), 10);
  ASSERT_NE(h, -1) << FtpGetErrorString(FtpGetLastError());
  EXPECT_EQ(FtpLogin(h, "probe", "pw", ""), 0) << FtpGetErrorString(FtpGetLastError());
  EXPECT_EQ(FtpChangeDirectory(h, "/"), 0);
  int64_t bytes = 0;
  EXPECT_EQ(FtpGetFileLength(h, "/five.txt", bytes), 5) << FtpGetErrorString(FtpGetLastError());
  EXPECT_EQ(bytes, 5);
  FtpDisconnect(h);
  // The commands heard are read without a lock, which is sound only after this join.
  server.join();
  std::string said;
  for (const std::string& line : heard) said += line + "; ";
  // The single CWD is the one from FtpChangeDirectory. The length request must then name the file
  // relative to that folder, as "SIZE five.txt", with no further CWD.
  EXPECT_EQ(std::count(heard.begin(), heard.end(), "CWD /"), 1) << said;
  EXPECT_EQ(std::count(heard.begin(), heard.end(), "SIZE five.txt"), 1) << said;
}

// A server that serves one connection per client, as those limiting connections per address do:
// later connections are turned away with 421. The log-on goes over the connection FtpConnect
// opened and heard greet, so it is served. The server is told QUIT at the end, but its goodbye,
// slow in coming, is not waited for.
TEST_F(FtpLibrary, TheLogOnGoesOverTheConnectionThatWasGreeted) {
  test::SilentPort listener;
  ASSERT_NE(listener.port(), 0);
  std::atomic<int> connections{0};
  std::atomic<bool> toldQuit{false};
  std::thread server([&] {
    std::vector<int> turnedAway;
    for (;;) {
      pollfd p{listener.fd(), POLLIN, 0};
      if (::poll(&p, 1, 10000) != 1) break;
      const int client = ::accept4(listener.fd(), nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) break;
      auto say = [client](const char* line) { (void)!::send(client, line, std::strlen(line), MSG_NOSIGNAL); };
      if (++connections > 1) {
        say("421 Too many connections from this address\r\n");
        turnedAway.push_back(client);
        continue;
      }
      say("220 one at a time\r\n");
      std::string in;
      char chunk[256];
      bool open = true;
      while (open) {
        const ssize_t n = ::recv(client, chunk, sizeof chunk, 0);
        if (n <= 0) break;
        in.append(chunk, size_t(n));
        for (size_t end; open && (end = in.find("\r\n")) != std::string::npos; in.erase(0, end + 2)) {
          const std::string verb = in.substr(0, 4);
          const char* reply = verb == "USER" ? "331 password please\r\n"
                              : verb == "PASS" ? "230 logged on\r\n"
                              : verb == "PWD"  ? "257 \"/\" is the folder\r\n"
                              : verb == "QUIT" ? "221 bye\r\n"
                                               : "502 not here\r\n";
          if (verb == "QUIT") {
            // Set before the pause, so it records that QUIT arrived however long the reply takes.
            // The 3 s pause exceeds the 2 s allowed to FtpDisconnect below; a client waiting for
            // the 221 would fail that check.
            toldQuit = true;
            std::this_thread::sleep_for(std::chrono::seconds(3));
          }
          say(reply);
          open = verb != "QUIT";
        }
      }
      ::close(client);
      break;
    }
    for (int fd : turnedAway) ::close(fd);
  });
  const Handle h = FtpConnect("127.0.0.1", listener.port(), 10);
  ASSERT_NE(h, -1) << FtpGetErrorString(FtpGetLastError());
  EXPECT_EQ(FtpLogin(h, "probe", "pw", ""), 0) << FtpGetErrorString(FtpGetLastError());
  std::string folder;
  EXPECT_EQ(FtpGetDirectory(h, folder), 0);
  EXPECT_EQ(folder, "/");
  const auto start = std::chrono::steady_clock::now();
  FtpDisconnect(h);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << "waited for the goodbye";
  // FtpDisconnect may return before the server thread has read QUIT, so toldQuit means something
  // only once the thread has ended.
  server.join();
  EXPECT_TRUE(toldQuit);
  EXPECT_EQ(connections, 1);
}

TEST_F(FtpLibrary, CancelStopsABlockingCallAndAnUploadWithoutFinishingIt) {
  if (std::string why = FtpServer::unavailable(); !why.empty()) GTEST_SKIP() << why;
  // A private server limited to 4096 bytes a second: 200000 bytes take about 49 s, so the transfer
  // is certain to be running when the cancel arrives. The shared server has no such limit to rely
  // on.
  FtpServer slow(4096);
  ASSERT_TRUE(slow.running()) << slow.error();
  slow.write("big.bin", pattern(200000));  // almost a minute at that speed
  TempFolder local;
  local.write("big.bin", "old");
  Handle h = logOn(slow, true);
  std::thread canceller([h] {
    for (int i = 0; i < 500 && !FtpIsBlocking(h); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_NE(FtpCancel(h), 0);
  });
  EXPECT_EQ(FtpGetFile(h, local.file("big.bin"), "big.bin", 0), -1);
  canceller.join();
  EXPECT_EQ(FtpGetLastError(), err::Cancelled);
  EXPECT_EQ(local.read("big.bin"), "old");
  EXPECT_EQ(local.list(), std::vector<std::string>{"big.bin"});

  // An upload stopped half-way is not closed as a complete one.
  ASSERT_EQ(FtpOpenFile(h, "half.bin", kOpenWrite), 0);
  const std::string bytes = pattern(50000);
  int taken = 0;
  // Right after the open the library may not be ready to take bytes, so the write is tried for
  // about a second. max() turns the -1 of a refusal into 0, which keeps the loop going.
  for (int i = 0; i < 100 && taken == 0; ++i) {
    taken = std::max(0, FtpWrite(h, bytes.data(), int(bytes.size())));
    if (taken == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_GT(taken, 0);
  // No blocking call is running now; what the cancel stops is the open file. The close must then
  // report Cancelled, or a caller would take the half file for a finished upload.
  EXPECT_NE(FtpCancel(h), 0);
  EXPECT_EQ(FtpCloseFile(h), -1);
  EXPECT_EQ(FtpGetLastError(), err::Cancelled);
  EXPECT_EQ(FtpCancel(h), 0) << "nothing left to stop";
}

// One listing line and the entry expected from it. When parsed is false the fields after it are
// not compared.
struct ListLine {
  const char* name;
  const char* line;
  bool parsed;
  const char* file;
  bool isDirectory;
  int64_t size;
  int year, month, day, hour, minute;
};

// The dates show the rules: "12-10-26" is month, day, year and gives 10 December 2026, 11:35PM
// becomes 23:35 and 12:05AM becomes 0:05. Unix lines with a year carry no time, so hour and minute
// stay 0. Exactly one blank separates the year from the name, so further blanks belong to the
// name. " -> " is cut off only for a link: the regular file "a -> b.txt" keeps its full name.
// 5368709120 does not fit in 32 bits.
const ListLine kLines[] = {
    {"Unix file with a year", "-rw-r--r--   1 owner group  1234 Mar  5  2024 report 2024.txt", true,
     "report 2024.txt", false, 1234, 2024, 3, 5, 0, 0},
    {"Unix folder", "drwxr-xr-x   2 ftp ftp  4096 Jan 01  1999 pub", true, "pub", true, 4096, 1999, 1, 1, 0, 0},
    {"Unix link without group", "lrwxrwxrwx 1 root 7 Feb  2  2020 latest -> v2.0", true, "latest", false, 7, 2020, 2, 2, 0, 0},
    {"Unix name starting with blanks", "-rw-r--r--    1 0        0         4 Dec 17  2025   lead.txt", true, "  lead.txt",
     false, 4, 2025, 12, 17, 0, 0},
    {"Unix file past 4 GiB", "-rw-r--r--    1 0        0        5368709120 Dec 17  2025 a -> b.txt", true, "a -> b.txt",
     false, 5368709120, 2025, 12, 17, 0, 0},
    {"DOS folder", "12-10-26  11:35PM       <DIR>          sub dir", true, "sub dir", true, 0, 2026, 12, 10, 23, 35},
    {"DOS file, morning", "01-02-1998  12:05AM                 6 a.txt", true, "a.txt", false, 6, 1998, 1, 2, 0, 5},
    {"total line", "total 12", false, "", false, 0, 0, 0, 0, 0, 0},
    {"empty line", "", false, "", false, 0, 0, 0, 0, 0, 0},
    {"Unix line cut short", "-rw-r--r--   1 owner group  1234 Mar", false, "", false, 0, 0, 0, 0, 0, 0},
    {"DOS line with a bad time", "12-10-26  xx:35PM 6 a.txt", false, "", false, 0, 0, 0, 0, 0, 0},
};

TEST(FtpListLine, ParsesUnixAndDosLinesAndRefusesOthers) {
  for (const ListLine& c : kLines) {
    SCOPED_TRACE(c.name);
    DirEntry e;
    // An ASSERT, because the fields of an entry that was wrongly refused would only add misleading
    // failures.
    ASSERT_EQ(parseListLine(c.line, e), c.parsed);
    if (!c.parsed) continue;
    EXPECT_EQ(e.name, c.file);
    EXPECT_EQ(e.isDirectory, c.isDirectory);
    EXPECT_EQ(e.size, c.size);
    EXPECT_EQ(e.year, c.year);
    EXPECT_EQ(e.month, c.month);
    EXPECT_EQ(e.day, c.day);
    EXPECT_EQ(e.hour, c.hour);
    EXPECT_EQ(e.minute, c.minute);
  }
}

TEST(FtpListLine, MlsdFactsGiveTypeSizeAndName) {
  DirEntry e;
  // The facts end at the blank after the last semicolon, and everything behind it is the name,
  // including its own blanks. The modify value starts with the four digits of the year.
  ASSERT_TRUE(parseListLine("modify=20240305101500;perm=r;size=42;type=file;unique=1; my file.txt", e));
  EXPECT_EQ(e.name, "my file.txt");
  EXPECT_EQ(e.size, 42);
  EXPECT_FALSE(e.isDirectory);
  EXPECT_EQ(e.year, 2024);
  // The parent folder's entry is named ".." whatever name the line gives. Using the same entry
  // again also shows that the values of the previous line are replaced.
  ASSERT_TRUE(parseListLine("type=pdir;modify=20240305101500; whatever", e));
  EXPECT_EQ(e.name, "..");
  EXPECT_TRUE(e.isDirectory);
}

}  // namespace
}  // namespace ov::ftplib
