// Fetching 1,000 messages of 50 KB from dovecot's POP3 service on 127.0.0.1, the messages kept on
// the server: the ov_pop program run as it is (a process of its own, offscreen, its text parts
// saved), and beside it python's poplib fetching the same mailbox (USER, PASS, STAT, RETR of each
// message, QUIT; each message written to a file). Both are timed from here as separate processes,
// from their start to their end, by turns. Needs dovecot (package dovecot-pop3d).
//
//   build/bench/pop_bench
//
// Counters: ours_s, peer_s, ratio (ours over the peer), load (the last minute's, at the end). bench/pop_program.py runs the same
// comparison from python with medians and the load beside each figure.
//
// For a comparison with Debian's fetchmail on the same mailbox (the messages kept, all of them
// fetched, written to one batch file), its rc file was:
//   poll 127.0.0.1 protocol pop3 port PORT user "alice" password "alicepw" keep fetchall
//     bsmtp OUT sslproto ''

#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "popmail/tests/support.h"

namespace {

constexpr int kMessages = 1000;
constexpr size_t kMessageSize = 50 * 1024;

std::string message(int n) {
  std::string m = "From: sender" + std::to_string(n) + "@example.org\r\nTo: alice@example.org\r\nSubject: Message " +
                  std::to_string(n) + "\r\nMessage-ID: <" + std::to_string(n) + "@bench>\r\n\r\n";
  std::string line = std::string(74, static_cast<char>('a' + n % 26)) + "\r\n";
  while (m.size() + line.size() <= kMessageSize) m += line;
  m.append(kMessageSize - m.size() - 2, 'z');
  m += "\r\n";
  return m;
}

// The peer: poplib's own fetch, each message written to a file of its own in the folder.
constexpr const char* kPeer = R"(
import os, poplib, sys
port, out = int(sys.argv[1]), sys.argv[2]
os.makedirs(out)
box = poplib.POP3('127.0.0.1', port)
box.user('alice')
box.pass_('alicepw')
count, size = box.stat()
for n in range(1, count + 1):
    resp, lines, octets = box.retr(n)
    with open(os.path.join(out, '%d.eml' % n), 'wb') as f:
        f.write(b'\r\n'.join(lines) + b'\r\n')
box.quit()
)";

// Runs /usr/bin/python3 with `script` and `args`; its exit status, or -1.
int python(const char* script, const std::vector<std::string>& args) {
  pid_t pid = ::fork();
  if (pid == 0) {
    std::vector<const char*> argv{"python3", "-c", script};
    for (const std::string& a : args) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    ::execv("/usr/bin/python3", const_cast<char* const*>(argv.data()));
    ::_exit(127);
  }
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

std::vector<std::string> ourArguments(int port, const std::string& saveText) {
  return {"SERVER=127.0.0.1", "PORT=" + std::to_string(port), "USER=alice", "PASSWORD=alicepw",
          "SAVETEXT=" + saveText};
}

// The load average of the last minute.
double load() {
  double v = 0;
  if (FILE* f = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(f, "%lf", &v) != 1) v = 0;
    std::fclose(f);
  }
  return v;
}

double since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_FetchFromDovecot(benchmark::State& state) {
  if (std::string why = ov::pop::test::Dovecot::unavailable(); !why.empty()) {
    state.SkipWithError(why.c_str());
    return;
  }
  ov::pop::test::Scratch scratch;
  auto server = std::make_unique<ov::pop::test::Dovecot>();
  if (!server->running()) {
    state.SkipWithError(server->error().c_str());
    return;
  }
  for (int i = 0; i < kMessages; ++i) server->deliver(message(i));
  if (ov::pop::test::runProgram(ourArguments(server->port(), "checked/"), 600000) != 0 ||
      python(kPeer, {std::to_string(server->port()), scratch.path("checked_peer")}) != 0) {
    state.SkipWithError("the first fetch failed");
    return;
  }
  if (scratch.list("checked").size() != kMessages || scratch.list("checked_peer").size() != kMessages) {
    state.SkipWithError("not every message was saved");
    return;
  }
  int run = 0;
  double ours = 0, peer = 0;
  for (auto _ : state) {
    const std::string folder = "run" + std::to_string(++run);
    auto start = std::chrono::steady_clock::now();
    if (ov::pop::test::runProgram(ourArguments(server->port(), folder + "/"), 600000) != 0) {
      state.SkipWithError("ov_pop did not complete");
      break;
    }
    const double took = since(start);
    if (scratch.list(folder).size() != kMessages) {
      state.SkipWithError("not every message was saved");
      break;
    }
    start = std::chrono::steady_clock::now();
    if (python(kPeer, {std::to_string(server->port()), scratch.path("peer" + std::to_string(run))}) != 0) {
      state.SkipWithError("the peer's fetch failed");
      break;
    }
    peer += since(start);
    ours += took;
    state.SetIterationTime(took);
  }
  if (peer > 0) {
    state.counters["ours_s"] = ours / double(state.iterations());
    state.counters["peer_s"] = peer / double(state.iterations());
    state.counters["ratio"] = ours / peer;
  }
  state.counters["load"] = load();
  state.counters["messages/s"] = benchmark::Counter(kMessages, benchmark::Counter::kIsIterationInvariantRate);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kMessages * static_cast<int64_t>(kMessageSize));
}
BENCHMARK(BM_FetchFromDovecot)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

}  // namespace
