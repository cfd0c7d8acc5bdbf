/*
 * Runs a long job in slices on the window's timer events, so that the GUI thread returns to its
 * event loop between them. Steps only record their progress, and the controls are updated once the
 * slice is over. Finishing and cancelling both switch the timer off and set the response, and
 * their two flags keep a late timer event from calling the step again.
 */
#include "platform/ui/progress_window.h"

#include <chrono>

#include "platform/ui/runtime.h"

namespace ov::ui {

ProgressWindow::ProgressWindow(std::string title, StepFn step, std::string procedureName)
    : WindowManager(std::move(procedureName)), m_title(std::move(title)), m_step(std::move(step)) {}

Level ProgressWindow::Init() {
  Window& w = window();
  w.setTitle(m_title);
  w.at(-1, -1, 180, 66);
  // The lines above and below the bar stand in its middle, as the bar's own percent would.
  m_text = w.string("?Progress:UserString", "").centred().at(6, 6, 168, 10).feq();
  m_bar = w.progress("?Progress:Thermometer").range(0, 100).at(6, 20, 168, 12).feq();
  m_pct = w.string("?Progress:PctText", "  0% Completed").centred().at(6, 35, 168, 10).feq();
  m_cancel = w.button("?Progress:Cancel", "Cancel").at(65, 48, 50, 14).feq();
  CancelControl = m_cancel;
  w.timer(1);
  Open();
  return Level::Benign;
}

void ProgressWindow::setText(std::string_view text) {
  if (window().prop(m_text, Prop::Text) != text) window().setProp(m_text, Prop::Text, text);
}

// Only stores the percent, rounded down: 1 of 3 gives 33. A total of zero or less counts as 0, and
// 150 of 100 is held at 100.
void ProgressWindow::setProgress(int64_t done, int64_t total) {
  int pct = total > 0 ? static_cast<int>(done * 100 / total) : 0;
  m_percent = std::min(std::max(pct, 0), 100);
}

void ProgressWindow::showProgress() {
  if (m_percent == m_shownPercent && window().propInt(m_bar, Prop::Progress) == m_percent) return;
  // A finished job skips the wait, as no later timer event would draw the final 100.
  if (!m_finished && std::chrono::steady_clock::now() - m_shownAt < std::chrono::milliseconds(100)) return;
  m_shownPercent = m_percent;
  window().setProp(m_bar, Prop::Progress, m_percent);
  // The percent in three places, right-aligned, as in "  7% Completed".
  std::string text = std::to_string(m_percent);
  window().setProp(m_pct, Prop::Text, std::string(text.size() < 3 ? 3 - text.size() : 0, ' ') + text + "% Completed");
  // The next showing waits a tenth of a second from the end of this one, however long this took.
  m_shownAt = std::chrono::steady_clock::now();
}

Level ProgressWindow::TakeAccepted() {
  if (ACCEPTED() == m_cancel) {
    m_cancelled = true;
    window().setProp(0, Prop::Timer, 0);
    SetResponse(RequestCancelled);
    return Level::Notify;
  }
  return WindowManager::TakeAccepted();
}

Level ProgressWindow::TakeWindowEvent() {
  if (EVENT() == EVENT::Timer && !m_cancelled && !m_finished) {
    // The deadline is tested after a step, so each slice runs at least one, and a long step is
    // never cut short.
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
    while (!m_finished && !m_cancelled && !isDone()) {
      const Step step = m_step(*this);
      if (step == Step::Done) {
        m_finished = true;
        window().setProp(0, Prop::Timer, 0);
        // Forces 100 percent even when the last step reported less or nothing.
        setProgress(1, 1);
        SetResponse(RequestCompleted);
        break;
      }
      if (step == Step::Idle) break;
      if (std::chrono::steady_clock::now() > until) break;
    }
    showProgress();
    return Level::Benign;
  }
  return WindowManager::TakeWindowEvent();
}

}  // namespace ov::ui
