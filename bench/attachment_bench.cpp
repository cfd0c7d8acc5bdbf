// Messages received into one attachment folder, each bringing a file of the same name (the
// daily "report.pdf"): 1,000 / 3,000 / 9,000 messages split into a folder that starts empty. Each
// message's file takes the first name of "report.pdf", "Copy (1) report.pdf", ... that is free.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "popmail/net_email_receive.h"

namespace {

namespace fs = std::filesystem;

class Receiver : public ov::pop::NetEmailReceive {
 public:
  using NetEmailReceive::ProcessClearMessage;
  void ErrorTrap(std::string_view, std::string_view) override { ++errors; }
  int errors = 0;
};

const std::string kMessage =
    "MIME-Version: 1.0\r\n"
    "Content-Type: multipart/mixed; boundary=\"xyz\"\r\n"
    "\r\n"
    "--xyz\r\n"
    "Content-Type: text/plain\r\n"
    "\r\n"
    "The daily report.\r\n"
    "--xyz\r\n"
    "Content-Type: application/pdf; name=\"report.pdf\"\r\n"
    "Content-Transfer-Encoding: base64\r\n"
    "Content-Disposition: attachment; filename=\"report.pdf\"\r\n"
    "\r\n"
    "JVBERi0xLjQgdGVzdAo=\r\n"
    "--xyz--\r\n"
    ".\r\n";

void BM_SameAttachmentNameInOneFolder(benchmark::State& state) {
  const fs::path folder = fs::temp_directory_path() / ("ov_attachment_bench_" + std::to_string(::getpid()));
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(folder);
    fs::create_directories(folder);
    state.ResumeTiming();
    // One receiver for the run, a message after another, as a run takes them.
    Receiver r;
    r.AttachmentPath = folder.string() + "/";
    r.OptionsDontSaveEmbeds = true;
    for (int64_t i = 0; i < state.range(0); ++i) {
      r.ProcessClearMessage();
      r.WholeMessage = kMessage;
      (void)r.ProcessSplitWholeMessage();
    }
    if (r.errors) state.SkipWithError("a message's file was not written");
  }
  fs::remove_all(folder);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SameAttachmentNameInOneFolder)->Arg(1000)->Arg(3000)->Arg(9000)->Unit(benchmark::kMillisecond);

}  // namespace
