// A window's own reaction to every event, taken as one of its components: it sees each event
// after the components added before it (a browse has read its rows again by then).
//
// Threading: GUI thread only.
#pragma once

#include "platform/ui/window_manager.h"

namespace ov::winclasses {

// `W` has a public takeEvent(); the component never stops an event.
template <class W>
class OwnEvents : public ui::WindowComponent {
 public:
  explicit OwnEvents(W& window) : m_window(window) {}
  ui::Level TakeEvent() override {
    m_window.takeEvent();
    return ui::Level::Benign;
  }

 private:
  W& m_window;
};

}  // namespace ov::winclasses
