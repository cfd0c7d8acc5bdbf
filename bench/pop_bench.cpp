// Fetching 1,000 messages of 50 KB from dovecot's POP3 service on 127.0.0.1, the messages kept on
// the server: the ov_pop program run as it is (a process of its own, offscreen, its text parts
// saved), and beside it a python3 peer that sends the server exactly the commands ov_pop sent, in
// the same batches, and reads every reply. Both are timed from here as separate processes, from
// their start to their end. Needs dovecot (package dovecot-pop3d).
//
//   build/bench/pop_bench
//
// The commands are taken before the timed runs: ov_pop fetches the mailbox once through a python
// relay that records what it sends (one write of ov_pop a batch). The peer sends each batch at
// once and reads the replies to all of its commands (RETR, TOP, CAPA and LIST or UIDL without a
// number answer with several lines) before the next, as ov_pop does. Counters: ours_s, peer_s,
// ratio (ours over the peer), commands (what each sends).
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
#include <fstream>
#include <memory>
#include <sstream>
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

// The relay: listens on a free port (printed first), takes one client, passes everything between
// it and the server, and writes each piece the client sent as a length line and the bytes.
constexpr const char* kRelay = R"(
import socket, sys, threading
server_port, record = int(sys.argv[1]), sys.argv[2]
listener = socket.socket()
listener.bind(('127.0.0.1', 0))
listener.listen(1)
print(listener.getsockname()[1], flush=True)
client, _ = listener.accept()
upstream = socket.create_connection(('127.0.0.1', server_port))
def down():
    while True:
        data = upstream.recv(1 << 16)
        if not data:
            break
        client.sendall(data)
    try:
        client.shutdown(socket.SHUT_WR)
    except OSError:
        pass
t = threading.Thread(target=down)
t.start()
with open(record, 'wb') as out:
    while True:
        data = client.recv(1 << 16)
        if not data:
            break
        out.write(b'%d\n' % len(data) + data)
        upstream.sendall(data)
upstream.shutdown(socket.SHUT_WR)
t.join()
)";

// The peer: sends the recorded batches and reads the replies to their commands.
constexpr const char* kPeer = R"(
import socket, sys
port, record = int(sys.argv[1]), sys.argv[2]
batches = []
with open(record, 'rb') as f:
    data = f.read()
pending = b''
at = 0
while at < len(data):
    nl = data.index(b'\n', at)
    n = int(data[at:nl])
    pending += data[nl + 1:nl + 1 + n]
    at = nl + 1 + n
    # A piece may end inside a command: a batch ends with a whole line.
    if pending.endswith(b'\r\n'):
        batches.append(pending)
        pending = b''
s = socket.create_connection(('127.0.0.1', port))
f = s.makefile('rb')
def reply(multi):
    line = f.readline()
    if not line.startswith(b'+OK'):
        return line.startswith(b'-ERR')
    if multi:
        while f.readline() != b'.\r\n':
            pass
    return True
if not reply(False):
    sys.exit(3)
for batch in batches:
    s.sendall(batch)
    for command in batch.split(b'\r\n')[:-1]:
        words = command.split()
        verb = words[0].upper() if words else b''
        multi = verb in (b'RETR', b'TOP', b'CAPA') or (verb in (b'LIST', b'UIDL') and len(words) == 1)
        if not reply(multi):
            sys.exit(4)
s.close()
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

// What ov_pop sends fetching the mailbox, recorded through the relay into `record`; the number of
// commands, or -1 when the fetch or the relay failed.
int recordCommands(int serverPort, const std::string& record, const std::string& saveText) {
  const std::string cmd = "/usr/bin/python3 -c \"$OV_RELAY\" " + std::to_string(serverPort) + " " + record;
  ::setenv("OV_RELAY", kRelay, 1);
  FILE* relay = ::popen(cmd.c_str(), "r");
  if (!relay) return -1;
  int port = 0;
  const bool listening = std::fscanf(relay, "%d", &port) == 1;
  const int exit = listening ? ov::pop::test::runProgram(ourArguments(port, saveText), 600000) : -1;
  const bool relayed = ::pclose(relay) == 0;
  if (exit != 0 || !relayed) return -1;
  std::ifstream in(record, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  int commands = 0;
  for (size_t at = all.str().find("\r\n"); at != std::string::npos; at = all.str().find("\r\n", at + 2)) ++commands;
  return commands;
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
  const std::string record = scratch.path("commands.rec");
  const int commands = recordCommands(server->port(), record, "recorded/");
  if (commands < 0) {
    state.SkipWithError("recording ov_pop's commands failed");
    return;
  }
  if (scratch.list("recorded").size() != kMessages) {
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
    if (python(kPeer, {std::to_string(server->port()), record}) != 0) {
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
  state.counters["commands"] = commands;
  state.counters["messages/s"] = benchmark::Counter(kMessages, benchmark::Counter::kIsIterationInvariantRate);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kMessages * static_cast<int64_t>(kMessageSize));
}
BENCHMARK(BM_FetchFromDovecot)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

}  // namespace
