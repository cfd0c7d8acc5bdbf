// Running one window through a test script: the window brought up by the script, the test's
// steps on it, a scripted host for the messages, and the window's response; and counting the
// events the windows posted to the frame.
#pragma once

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

#include "platform/ui/testing/driver.h"
#include "platform/ui/testing/scripted_host.h"

namespace ov::editors::fixtures {

using WindowSteps = std::function<void(ui::test::Driver&, ui::test::WindowDriver&)>;

// `open(driver, response)` starts the window, leaving its response in `response`, and answers its
// driver once it is open; then `steps` run on it. The window's response.
template <class Open>
int runWindow(Open&& open, const WindowSteps& steps) {
  ui::test::ScriptedHost host;
  int response = 0;
  ui::test::runScript([&](ui::test::Driver& d) {
    ui::test::WindowDriver window = open(d, response);
    steps(d, window);
  });
  return response;
}

// How many of the `posted` events (event, thread) went to the frame's thread (1) as `event`.
inline int postsToFrame(const std::vector<std::pair<int, int>>& posted, int event) {
  return static_cast<int>(std::count(posted.begin(), posted.end(), std::pair<int, int>{event, 1}));
}

}  // namespace ov::editors::fixtures
