/*
 * Shows a running FTP operation in a small window and hands back the program's exit code. Init
 * sets a watch on the run that posts kRunChanged to the window's thread; that notice, the opening
 * of the window and a timer all lead to refresh, which takes one snapshot of the run and changes
 * the controls from it. Cancel asks the run to stop and leaves the window open until a snapshot
 * says the run has ended. Kill takes the watch away first, then cancels a run still going, and
 * FtpRunWindow waits for the run's end either way.
 */
#include "ftp/ftp_window.h"

#include <algorithm>
#include <cstdio>

#include "ftp/ftp_log.h"
#include "ftp/ftp_program.h"
#include "platform/rt/date_time.h"
#include "platform/rt/ini.h"
#include "platform/rt/picture.h"
#include "platform/rt/secret_file.h"
#include "platform/rt/text.h"
#include "platform/ui/event.h"
#include "platform/ui/host.h"
#include "platform/ui/prop.h"
#include "platform/ui/runtime.h"

namespace ov::ftp {
namespace {

constexpr int kTimerHundredths = 25;
// The run's notice that what its session shows has changed (or that it has ended), posted to the
// window's thread as the library's notifications were.
constexpr int kRunChanged = FtpEvent::NotifyMessage;

struct WindowFace : FtpProgramFace {
  void message(const std::string& text, const std::string& title) override { ui::MESSAGE(text, title); }
  int run(FtpCommand command, const std::string& folder) override {
    // The run lives in this stack frame: FtpRunWindow returns after run.wait(), so the run has
    // ended before the object goes.
    FtpRun run(std::move(command), folder);
    run.start();
    return FtpRunWindow(run);
  }
};

}  // namespace

FtpOperationWindow::FtpOperationWindow(FtpRun& run) : WindowManager("FTPAction"), m_run(run) {}

ui::Level FtpOperationWindow::Init() {
  ui::Window& w = window();
  w.setTitle("FTP");
  w.at(-1, -1, 220, 82).timer(kTimerHundredths);
  m_group = w.group("?Status", "Status").at(6, 4, 208, 56).feq();
  m_status = w.string("?StatusText", "No operation in progress.").at(14, 16, 192, 10).on(m_group).feq();
  m_progress = w.progress("?Progress").at(14, 30, 192, 10).on(m_group).feq();
  m_bytes = w.string("?Bytes", "").at(14, 44, 80, 10).on(m_group).feq();
  m_rate = w.string("?Rate", "").at(100, 44, 50, 10).on(m_group).feq();
  m_percent = w.string("?Percent", "").at(156, 44, 50, 10).on(m_group).feq();
  m_cancel = w.button("?Cancel", "Cancel").at(164, 64, 50, 14).feq();
  CancelControl = m_cancel;  // Esc asks as the button does before it stops the transfer
  Open();
  m_positions.Init("ovftp.INI");
  m_keeper.Init(*this, m_positions);
  m_thread = ui::THREAD();
  w.setTitle("FTP " + m_run.command().host);
  // The notice may come from the run's thread, so the callback holds the thread number by value
  // and only posts, touching neither the window nor its controls.
  m_run.watch([thread = m_thread] { ui::postFromWorker(kRunChanged, 0, thread); });
  return ui::Level::Benign;
}

ui::Level FtpOperationWindow::Kill() {
  m_run.watch({});
  // A window closed while the run goes on takes the run with it, as a Cancel.
  if (!m_run.ended()) m_run.cancel();
  if (m_busy) ui::host().setBusy(false);
  m_busy = false;
  return WindowManager::Kill();
}

ui::Level FtpOperationWindow::TakeEvent() {
  if (ui::EVENT() == kRunChanged) {
    // A notice that comes before the window has opened is dropped; nothing is lost, as OpenWindow
    // refreshes from a new snapshot.
    if (m_opened) refresh(false);
    return ui::Level::Notify;
  }
  return WindowManager::TakeEvent();
}

ui::Level FtpOperationWindow::TakeWindowEvent() {
  switch (ui::EVENT()) {
    case ui::EVENT::OpenWindow:
      m_opened = true;
      refresh(false);
      break;
    case ui::EVENT::Timer:
      refresh(true);
      break;
    default:
      break;
  }
  return WindowManager::TakeWindowEvent();
}

ui::Level FtpOperationWindow::TakeAccepted() {
  if (ui::FIELD() == m_cancel) {
    if (ui::MESSAGE("Do you want to cancel this operation?", "Cancel", ui::Icon::Question, "&Yes|&No") == 1) {
      m_run.cancel();  // the window closes as the run ends
    }
    return ui::Level::Notify;
  }
  return WindowManager::TakeAccepted();
}

void FtpOperationWindow::refresh(bool counts) {
  const FtpRun::Snapshot s = m_run.snapshot();
  ui::Window& w = window();
  if (!s.status.empty() && w.prop(m_status, ui::Prop::Text) != s.status) w.setProp(m_status, ui::Prop::Text, s.status);
  if (!s.caption.empty() && w.prop(m_group, ui::Prop::Text) != s.caption) w.setProp(m_group, ui::Prop::Text, s.caption);
  // The bar counts in steps that fit its range however large the file.
  const BarSteps steps = progressSteps(s.progress, s.progressMaximum);
  const int64_t maximum = steps.maximum;
  // A maximum of 0 leaves the bar's range as it was. The range is set before the value, which is
  // counted in the new steps.
  if (maximum != 0 && maximum != m_shownMaximum) {
    w.setProp(m_progress, ui::Prop::RangeLow, int64_t{0});
    w.setProp(m_progress, ui::Prop::RangeHigh, maximum);
    m_shownMaximum = maximum;
  }
  const int64_t value = steps.value;
  if (value != m_shownProgress) {
    w.setProp(m_progress, ui::Prop::Progress, value);
    m_shownProgress = value;
  }
  if (s.busy != m_busy) {
    ui::host().setBusy(s.busy);
    m_busy = s.busy;
  }
  if (counts && s.connected && s.loggedIn) showCounts(s);
  // m_closing lets one CloseWindow through, however many notices and timer ticks arrive before it
  // is handled.
  if (s.ended && !m_closing) {
    m_closing = true;
    w.post(ui::EVENT::CloseWindow);
  }
}

void FtpOperationWindow::showCounts(const FtpRun::Snapshot& s) {
  ui::Window& w = window();
  const int64_t copied = s.copied;
  const int64_t size = s.bytes;
  if (size > 0) {
    w.setProp(m_bytes, ui::Prop::Text, std::to_string(copied) + "/" + std::to_string(size));
    char percent[32];
    std::snprintf(percent, sizeof percent, "%.1f%%", double(copied) / double(size) * 100.0);
    w.setProp(m_percent, ui::Prop::Text, percent);
    const int32_t now = rt::CLOCK();
    int32_t start = s.startTime;
    // CLOCK counts hundredths of a second, 8640000 to a day: from 8639900 to 100 the start becomes
    // -100, and 200 hundredths, two seconds, have passed.
    if (now < start) start -= 8640000;  // past midnight
    const int64_t elapsed = now - start;
    char rate[32];
    // Bytes per hundredth of a second divided by 10 are thousands of bytes per second: 500000
    // bytes in 200 hundredths give 2500, shown as 250k/s. The first division is of whole numbers
    // and drops the remainder.
    if (elapsed > 0) std::snprintf(rate, sizeof rate, "%gk/s", double(copied / elapsed) / 10.0);
    else std::snprintf(rate, sizeof rate, "0k/s");  // no time has passed yet
    w.setProp(m_rate, ui::Prop::Text, rate);
  } else {
    w.setProp(m_bytes, ui::Prop::Text, std::to_string(copied) + "/???");
    w.setProp(m_percent, ui::Prop::Text, "???%");
    w.setProp(m_rate, ui::Prop::Text, "???k/s");
  }
}

BarSteps progressSteps(int64_t value, int64_t maximum) {
  constexpr int64_t kMost = 0x7fffffff;
  if (maximum <= kMost) return {std::min(value, kMost), maximum};
  // One more than the quotient keeps the end within kMost: 5000000000 gives a step of 3 and an end
  // of 1666666666, and a value of 2500000000 stands at 833333333, half way.
  const int64_t step = maximum / kMost + 1;
  return {std::min(value, maximum) / step, maximum / step};
}

int FtpRunWindow(FtpRun& run) {
  if (run.show()) {
    FtpOperationWindow window(run);
    window.Run();
  }
  // A window the user closed has only asked the run to stop, so its end is waited for here as
  // well.
  return run.wait();
}

int FtpProgram(const FtpStart& start, FtpRun* run, const std::string& /*programFolder*/) {
  WindowFace face;
  if (!start.ok()) return RefuseFtpRun(start, &face);
  if (run) return FtpRunWindow(*run);
  return face.run(start.command, ftpLogFolder());
}

int FtpProgram(const std::vector<std::string>& values, const std::string& programFolder) {
  WindowFace face;
  return RunFtpProgram(values, programFolder, &face);
}

}  // namespace ov::ftp
