// Runs a job that adds or reads records one step at a time under the "Processing Records"
// window, which shows its text and how far the job is; Cancel stops it between two steps.
//
// Threading: GUI thread only.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "platform/ui/progress_window.h"

namespace ov::editors {

// `Job` has step() (false once there is nothing more to do), done() and total().
template <class Job>
void RunStepsWithProgress(Job& job, std::string text, std::string procedure) {
  ui::ProgressWindow progress(
      "Processing Records",
      [&](ui::ProgressWindow& p) {
        p.setText(text);
        const bool more = job.step();
        p.setProgress(static_cast<int64_t>(job.done()), static_cast<int64_t>(job.total()));
        return more ? ui::ProgressWindow::Step::More : ui::ProgressWindow::Step::Done;
      },
      std::move(procedure));
  (void)progress.Run();
}

}  // namespace ov::editors
